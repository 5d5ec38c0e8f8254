// The table adapter: its names, slots, handlers and transactions, Define and the journal runs,
// and posting single rows through the fake driver (built and application commands, handlers,
// locks, refreshes, row counts, parameters, traces, failures while the transaction stops).
#include "uQXDAptManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "uQXDatSManager.h"
#include "uQXPhysTestDriver.h"
#include "uQXStanAsync.h"
#include "uQXStanParam.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

using enum TQXDataType;
using enum TQXDataAttribute;
using enum TQXDataOption;
using EA = TQXErrorAction;
using AR = TQXActionRequest;
using UO = TQXUpdateRowOption;
using FO = TQXPhysFillRowOption;
using NK = TQXPhysNameKind;
using MR = TQXPhysMappingResult;
using RS = TQXDatSRowState;
using Col = TTestResultSet::TColumn;
using Lines = std::vector<String>;

// CKey is the one set here with coInKey and without coAllowNull. Statements with a key-only WHERE
// therefore compare ID alone, while the CPlain columns join the WHERE only in the modes that
// compare old values. With CPlain, NAME and QTY are both written and compared; a test that wants a
// column left out replaces its options with a set lacking coInUpdate.
const TQXDataAttributes CData{caBase, caSearchable, caAllowNull};
const TQXDataOptions CPlain{coAllowNull, coInUpdate, coInWhere};
const TQXDataOptions CKey{coInUpdate, coInWhere, coInKey};

// Answers the update handler's calls from a script (eaDefault once it is used up) and counts
// them.
class TTestUpdateHandler : public TInterfacedObject, public IQXDAptUpdateHandler {
  QX_CLASS(TTestUpdateHandler, TInterfacedObject)
  QX_INTERFACES(TInterfacedObject, IQXDAptUpdateHandler)
 public:
  std::vector<EA> Answers;
  // Lock and unlock requests count here as well as inserts, updates and deletes, so in a journal
  // run this is not a count of rows.
  int Calls = 0;
  // Runs before each answer with the call's number (from 0).
  std::function<void(int)> OnCall;
  void ReconcileRow(TQXDatSRow*, TQXDAptReconcileAction&) override {}
  void UpdateRow(TQXDatSRow*, TQXActionRequest, TQXUpdateRowOptions, TQXErrorAction& AAction) override {
    // Calls is raised last, so the hook and the lookup below see the same number: the first
    // request has 0 and takes Answers[0]. A hook that changes the adapter does so before the
    // answer of that same request is given.
    if (OnCall) OnCall(Calls);
    // Past the end of the script AAction stays as the caller passed it in, which lets the request
    // go its normal way.
    if (static_cast<size_t>(Calls) < Answers.size()) AAction = Answers[static_cast<size_t>(Calls)];
    ++Calls;
  }
};

// Sets the action of a row's failure from a script (the wrapper's own action once it is used
// up) and records the failures' messages.
class TTestRowErrorHandler : public TInterfacedObject, public IQXStanErrorHandler {
  QX_CLASS(TTestRowErrorHandler, TInterfacedObject)
  QX_INTERFACES(TInterfacedObject, IQXStanErrorHandler)
 public:
  std::vector<EA> Answers;
  Lines Messages;
  // Runs on each failure before its answer.
  std::function<void()> OnError;
  void HandleException(IQXStanObject*, std::unique_ptr<Exception>& AException) override {
    // Exceptions other than a row's update failure pass through untouched and uncounted, so
    // Messages holds row failures alone and its size can serve as the index into Answers.
    auto* e = dynamic_cast<EQXDAptRowUpdateException*>(AException.get());
    if (!e) return;
    if (OnError) OnError();
    // The wrapper carries the row and the action; the message compared by the tests is that of the
    // exception inside it. It is recorded before the answer is looked up, so with one answer the
    // first failure finds size 1 <= 1 and takes Answers[0], and the second finds 2 <= 1 false and
    // keeps the wrapper's own action.
    Messages.push_back(e->GetException()->GetMessage());
    if (Messages.size() <= Answers.size()) e->SetAction(Answers[Messages.size() - 1]);
  }
};

// A table's user adjusting what its columns report: while Hidden names a column, that column is
// left out of updates. Its answers count no versions, as a dataset's fields do not.
class TTestMetadataCallback : public TInterfacedObject, public IQXDatSTableMetadataCallback {
  QX_CLASS(TTestMetadataCallback, TInterfacedObject)
  QX_INTERFACES(TInterfacedObject, IQXDatSTableMetadataCallback)
 public:
  String Hidden;
  void GetColumnOptions(TQXDatSColumn* AColumn, TQXDataOptions& AOptions) override {
    // The change goes into the set handed in, on each call anew, so the answer follows Hidden at
    // the moment of asking. With Hidden = QTY an UPDATE of every column shrinks from ID, NAME, QTY
    // to ID, NAME.
    if (AColumn->GetName() == Hidden) AOptions.Exclude(coInUpdate);
  }
  void GetColumnAttributes(TQXDatSColumn*, TQXDataAttributes&) override {}
  void GetColumnOriginName(TQXDatSColumn*, String&) override {}
  void GetColumnGenerator(TQXDatSColumn*, String&) override {}
  void GetColumnCaption(TQXDatSColumn*, String&) override {}
  void GetTableOriginName(String&) override {}
  TObject* GetOwnerObject() override { return nullptr; }
};

// The same with a version: the adapter keeps what it built from the answers while Version stands
// still.
class TVersionedMetadataCallback : public TTestMetadataCallback {
  QX_CLASS(TVersionedMetadataCallback, TTestMetadataCallback)
 public:
  // Changing Hidden does not move this number; a test that wants the new answer seen has to raise
  // it as well.
  uint64_t Version = 1;
  uint64_t GetVersion() override { return Version; }
};

// The dialect's generator with sequences: "NEXTVAL(<name>)".
class TSequenceGenerator : public TQXPhysCommandGenerator {
  QX_CLASS(TSequenceGenerator, TQXPhysCommandGenerator)
 public:
  using TQXPhysCommandGenerator::TQXPhysCommandGenerator;
  // Gives the expression only, and ignores both flags. GEN_ID with the alias ID becomes
  // "NEXTVAL(GEN_ID) AS ID", around which the caller puts the SELECT that the insert test expects
  // as a prepared statement.
  String GetReadGenerator(const String& AName, const String& AAlias, bool, bool) override {
    return u"NEXTVAL(" + AName + u") AS " + AAlias;
  }
};

// An adapter from the factory over an open fake connection: the select command "SELECT * FROM
// ORDERS" (never opened) and the bound local table ORDERS: ID (key), NAME (wide string 20), QTY,
// with the rows (1, 'a', 5) and (2, 'b', 6) as a fetch leaves them. Posting defaults: key-only
// WHERE, all columns written, no refresh.
struct TAdaptEnv {
  // Declared first and so destroyed last: the connection, the select command and the adapter are
  // all released while the manager scope still stands.
  TTestManagerScope Scope;
  IPtr<IQXPhysConnection> Conn;
  IPtr<IQXPhysCommand> Select;
  IPtr<IQXDAptTableAdapter> Adapter;
  // Not owned here. The adapter holds the one counted reference, so this pointer and the two row
  // pointers are good only while the adapter keeps the table bound; a test that binds another
  // table or none must not use them afterwards.
  TQXDatSTable* Table = nullptr;
  TQXDatSRow* Row1 = nullptr;
  TQXDatSRow* Row2 = nullptr;

  explicit TAdaptEnv(std::function<void(TStubDialect&)> ADialect = nullptr, const String& AConnText = u"DriverID=Test",
                     const std::function<void(TAdaptEnv&)>& AColumns = nullptr) {
    // The hook has to be in the script before the connection is made and opened below. It is
    // assigned even when null, which clears one set earlier.
    TestDriverScript().SetUpDialect = std::move(ADialect);
    Conn = MakeConnection(Scope, AConnText);
    // The execution options test takes silent mode as its starting point and expects the first
    // statement to see it on.
    TopOptions(Conn)->SetSilentMode(true);
    Conn->Open();
    Conn->CreateCommand(Select);
    Select->SetCommandText(u"SELECT * FROM ORDERS");
    // These three go to the select command's options, the same object that Update() returns, and
    // the commands the adapter builds follow them. Every case starts from here: one UPDATE text
    // for all rows, and no SELECT after a post.
    Update()->SetUpdateMode(TUpdateMode::upWhereKeyOnly);
    Update()->SetUpdateChangedFields(false);
    Update()->SetRefreshMode(TQXRefreshMode::rmManual);
    QXCreateInterface(Adapter);
    Adapter->SetSelectCommand(Select.Get());
    Table = new TQXDatSTable(u"ORDERS");
    Table->SetSourceName(u"ORDERS");
    // With the null and read-only checks off, rows can be added with columns missing, such as an
    // insert that gives the ID alone or one that leaves the ID to a generator.
    Table->SetCheckNotNull(false);
    Table->SetCheckReadOnly(false);
    AddColumn(u"ID", dtInt32, {caBase, caSearchable}, CKey);
    AddColumn(u"NAME", dtWideString, CData, CPlain)->SetSize(20);
    AddColumn(u"QTY", dtInt32, CData, CPlain);
    // Extra columns have to be there before the table is bound and the two rows are made. Those
    // rows still get three values only, so a fourth column starts out unassigned in both.
    if (AColumns) AColumns(*this);
    // The adapter's reference is the only one.
    Table->CountRef(0);
    Adapter->SetDatSTable(Table);
    Row1 = Fetch({1, u"a", 5});
    Row2 = Fetch({2, u"b", 6});
    // Drops what opening and setting up logged, so the first Log() or Prepares() of a test shows
    // the test's own statements.
    TestDriverScript().TakeLog();
  }
  // Lets the adapter go, and with it the table, while every other member is still intact.
  ~TAdaptEnv() { Adapter = nullptr; }

  // The source name equals the local name, so SQL built without mappings uses AName as it stands.
  // The column is returned to let the caller add a size.
  TQXDatSColumn* AddColumn(const String& AName, TQXDataType AType, TQXDataAttributes AAttrs, TQXDataOptions AOpts) {
    TQXDatSColumn* col = Table->GetColumns()->Add(AName, AType);
    col->SetSourceName(AName);
    col->SetAttributes(AAttrs);
    col->SetOptions(AOpts);
    return col;
  }
  TQXDatSRow* Fetch(std::vector<Variant> AValues) {
    TQXDatSLoadState state;
    // Between BeginLoadData and EndLoadData the row enters the table as data already on the
    // server: it is not a change to post, and a later edit makes it an UPDATE. Insert below adds
    // its row without this bracket, which is what makes that one an INSERT.
    Table->BeginLoadData(state, TQXDatSHandleMode::lmFetching);
    TQXDatSRow* row = Table->NewRow(false);
    // Values go in by position, and a shorter list leaves the remaining columns unassigned.
    for (size_t i = 0; i < AValues.size(); ++i) row->SetData(static_cast<int>(i), AValues[i]);
    Table->GetRows()->Add(row);
    Table->EndLoadData(state);
    return row;
  }
  static void Edit(TQXDatSRow* ARow, int AColumn, const Variant& AValue) {
    // Each call is an edit of its own and counts as the row's latest change, which decides its
    // place in a journal run. The original version stays as it was until AcceptChanges, and the
    // OLD_ parameters are filled from it.
    ARow->BeginEdit();
    ARow->SetData(AColumn, AValue);
    ARow->EndEdit();
  }
  TQXDatSRow* Insert(std::vector<Variant> AValues) {
    TQXDatSRow* row = Table->NewRow(false);
    for (size_t i = 0; i < AValues.size(); ++i) row->SetData(static_cast<int>(i), AValues[i]);
    Table->GetRows()->Add(row);
    return row;
  }
  TQXUpdateOptions* Update() { return Select->GetOptions()->GetUpdateOptions(); }
  // Posts a row by its state; answers the action.
  EA Post(TQXDatSRow* ARow, TQXUpdateRowOptions AOptions = {}) {
    EA action = EA::eaDefault;
    // With arFromRow the row's state picks the statement: a deleted row gives DELETE, an added one
    // INSERT, an edited one UPDATE. A failure leaves through the exception and its action is lost,
    // so tests that need the action of a failing post call Adapter->Update themselves with their
    // own variable.
    Adapter->Update(ARow, action, AOptions, AR::arFromRow);
    return action;
  }
  // The slot lines since the last call, without transaction notifications.
  static Lines Log() {
    Lines result;
    // TakeLog empties the driver's log, so a bare call to Log() serves to forget everything up to
    // that point. The test rfind(text, 0) == 0 asks whether the line starts with the text.
    for (const String& s : TestDriverScript().TakeLog())
      if (s.rfind(u"tx ", 0) != 0) result.push_back(s);
    return result;
  }
  // The statements prepared since the last call, line breaks as blanks (metadata queries, which
  // have no text, left out).
  static Lines Prepares() {
    Lines result;
    // This goes through Log() and so empties the log too: starts, commits and other lines since
    // the last call are gone after it. "prepare " has 8 characters, so a line no longer than that
    // carries no statement and is skipped.
    for (const String& s : Log())
      if (s.rfind(u"prepare ", 0) == 0 && s.size() > 8) result.push_back(StringReplace(s.substr(8), u"\r\n", u" ", {TReplaceFlag::rfReplaceAll}));
    return result;
  }
  // An application command on the connection with its parameters given by name.
  IPtr<IQXPhysCommand> AppCommand(const String& AText, const std::vector<String>& AParams = {}) {
    IPtr<IQXPhysCommand> cmd;
    Conn->CreateCommand(cmd);
    // Must come before the text is set. With it off the parameters are not made from the text, and
    // the command has just those listed in AParams; the names may then differ from the markers in
    // the SQL, as with ":N" beside a parameter NEW_NAME.
    cmd->GetOptions()->GetResourceOptions()->SetParamCreate(false);
    cmd->SetCommandText(AText);
    for (const String& name : AParams) cmd->GetParams()->Add(name, Variant(), TParamType::ptInput);
    return cmd;
  }
};

// The values of every execution's parameters, "name=value" joined by ";", one entry per execute.
struct TParamCapture {
  Lines Runs;
  // Takes the place of any OnExecute hook set before. The hook keeps this object's address, so the
  // object has to stay where it is while statements run. Values are read at execution, after the
  // row was bound, and a null shows as nothing after the sign: "NEW_NAME=;OLD_ID=1". Statements
  // that are opened rather than executed leave no entry.
  TParamCapture() {
    TestDriverScript().OnExecute = [this](IQXPhysCommand* ACmd) {
      String run;
      TQXParams* params = ACmd->GetParams();
      for (int i = 0; i < params->GetCount(); ++i)
        run += (i ? u";" : u"") + params->GetItems(i)->GetName() + u"=" + VarToStr(params->GetItems(i)->GetAsVariant());
      Runs.push_back(run);
    };
  }
};

std::string U8(const String& AText) { return std::string(Utf8Encode(AText)); }

// Without auto-commit the adapter has to start and stop a transaction around its work, and the
// tests can read how a post ended from lines such as "start 1" and "commit 1".
void NoAutoCommit(TStubDialect& ADialect) { ADialect.TxAutoCommit = false; }

// =============================================================================================
// The adapter object

TEST(DAptTableAdapter, OperationsNeedASelectCommand) {
  TAdaptEnv env;
  // Only the slot is emptied; env.Select still holds the command, and the table stays bound.
  env.Adapter->SetSelectCommand(nullptr);
  EA action = EA::eaDefault;
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"Define", [&] { env.Adapter->Define(); }},
      {"Fetch", [&] { env.Adapter->Fetch(true, true); }},
      {"Update(AMaxErrors)", [&] { env.Adapter->Update(-1); }},
      {"Reconcile", [&] { env.Adapter->Reconcile(); }},
      {"Update(row)", [&] { env.Adapter->Update(env.Row1, action, {}, AR::arUpdate); }},
  };
  for (const auto& [name, run] : cases) {
    const TCaughtError e = CatchQX(run);
    EXPECT_EQ(e.Code, 402) << name;
    EXPECT_NE(e.Message.find(u"[DApt]"), String::npos) << name;
    EXPECT_NE(e.Message.find(u"Operation cannot be performed without assigned SelectCommand"), String::npos) << name;
  }
  // Of the five calls only the last has an action to set. It comes back through the reference
  // although the call left by an exception.
  EXPECT_EQ(action, EA::eaExitFailure);
  EXPECT_EQ(env.Adapter->GetDatSTable(), env.Table) << "a failed Define binds nothing else";
  EXPECT_TRUE(env.Log().empty());
}

// The local, source and update names fall back on one another, so the order of the steps matters:
// each expectation depends on which names, ID and table the lines before it have left set.
TEST(DAptTableAdapter, NamesAndTheBoundTable) {
  TAdaptEnv env;
  IQXDAptTableAdapter* a = env.Adapter.Get();
  a->SetSourceRecordSetName(u"SRC");
  a->SetSourceRecordSetID(0);
  EXPECT_EQ(a->GetSourceRecordSetName(), u"ORDERS") << "an ID clears the name: the select command's object answers";
  a->SetSourceRecordSetName(u"SRC");
  EXPECT_EQ(a->GetSourceRecordSetID(), -1) << "a name clears the ID";
  EXPECT_EQ(a->GetDatSTableName(), u"ORDERS") << "the bound table's name is the local name";
  // This releases the only reference to the fixture's table, so env.Table and its rows are not
  // used from here on.
  a->SetDatSTable(nullptr);
  EXPECT_EQ(a->GetDatSTableName(), u"SRC") << "without a table the local name follows the source name";
  EXPECT_EQ(a->GetUpdateTableName(), u"SRC") << "without a table the source name answers";
  a->SetUpdateTableName(u"UPD");
  EXPECT_EQ(a->GetUpdateTableName(), u"UPD");

  // Another local name drops the table; the adapter held the only reference.
  TQXDatSTable* kept = new TQXDatSTable(u"KEPT");
  // The test takes a reference of its own, so binding makes the count 2 and the drop by another
  // name brings it back to 1. Without it the table would be gone by the time its count is read;
  // RemRef below gives this last reference back.
  kept->CountRef(1);
  a->SetDatSTable(kept);
  EXPECT_EQ(kept->GetRefCount(), 2);
  a->SetDatSTableName(u"");
  EXPECT_EQ(a->GetDatSTable(), kept) << "the same (empty) name keeps the table";
  a->SetDatSTableName(u"OTHER");
  EXPECT_EQ(a->GetDatSTable(), nullptr);
  EXPECT_EQ(kept->GetRefCount(), 1);
  kept->RemRef();

  // The pattern is the source name, the class and eight hexadecimal digits, as in "SRC:
  // TQXDAptTableAdapter($0012ABCD)". std::regex works on narrow text here, hence the conversion.
  const String name = IPtr<IQXStanObject>::Query(a)->GetName();
  EXPECT_TRUE(std::regex_match(U8(name), std::regex("SRC: TQXDAptTableAdapter\\(\\$[0-9A-F]{8}\\)"))) << U8(name);
}

// Each case asks whether one record set, given by name, ID or table object, belongs to this
// adapter. mrMapped fills the outputs, mrNotMapped refuses, and mrDefault leaves the choice to the
// asking command. Names compare without regard to case ("src" finds SRC), and a nested name needs
// something after the dot, so "SRC." is refused while "src.ints" gets the default.
TEST(DAptTableAdapter, MappingHandlerAnswersByNameKind) {
  TAdaptEnv env;
  IQXDAptTableAdapter* a = env.Adapter.Get();
  a->SetSourceRecordSetName(u"SRC");
  a->SetUpdateTableName(u"UPD");
  auto map = IPtr<IQXPhysMappingHandler>::Query(a);
  // Has the local name of the bound table but is another object; it is asked about further down,
  // once that local name has been set on the adapter. The table X matches neither by object nor by
  // name.
  TQXDatSTable other(u"ORDERS");
  TQXDatSTable stranger(u"X");
  struct Case {
    Variant Name;
    NK Kind;
    MR Result;
  };
  const Case cases[] = {
      {Variant(u"anything"), NK::nkDefault, MR::mrMapped}, {Variant(u"src"), NK::nkSource, MR::mrMapped},
      {Variant(u"other"), NK::nkSource, MR::mrNotMapped},   {Variant(u"Orders"), NK::nkDatS, MR::mrMapped},
      {Variant(u"SRC"), NK::nkDatS, MR::mrNotMapped},
      {Variant(0), NK::nkID, MR::mrDefault},                {QXDAptTableToVar(env.Table), NK::nkObj, MR::mrMapped},
      {QXDAptTableToVar(&stranger), NK::nkObj, MR::mrNotMapped},
      // The record sets nested in the adapter's own are the command's to define.
      {Variant(u"src.ints"), NK::nkSource, MR::mrDefault},   {Variant(u"SRC.p.home"), NK::nkSource, MR::mrDefault},
      {Variant(u"SRCX.ints"), NK::nkSource, MR::mrNotMapped}, {Variant(u"SRC."), NK::nkSource, MR::mrNotMapped},
  };
  for (const Case& c : cases) {
    // A value the adapter does not have, so that finding it unchanged after a mapped answer proves
    // the ID was left alone.
    int id = 7;
    String source, local, update;
    TQXDatSTable* table = nullptr;
    EXPECT_EQ(map->MapRecordSet(c.Name, c.Kind, id, source, local, update, table), c.Result) << U8(VarToStr(c.Name));
    if (c.Result != MR::mrMapped) continue;
    EXPECT_EQ(id, 7) << "an ID of -1 is not reported";
    EXPECT_EQ(source, u"SRC");
    EXPECT_EQ(local, u"ORDERS") << "the bound table's name, not the source name";
    EXPECT_EQ(update, u"UPD");
    EXPECT_EQ(table, env.Table);
  }
  // From here the adapter is known by a local name instead of by the fixture's table, and a
  // different table object called ORDERS is accepted.
  a->SetDatSTableName(u"ORDERS");
  int id = -1;
  String source, local, update;
  TQXDatSTable* table = nullptr;
  EXPECT_EQ(map->MapRecordSet(QXDAptTableToVar(&other), NK::nkObj, id, source, local, update, table), MR::mrMapped)
      << "a table of the local name";

  // Columns: no mappings answer default; a mapping maps its column and refuses the others.
  TQXDatSColumn* column = nullptr;
  EXPECT_EQ(map->MapRecordSetColumn(Variant(u"SRC"), NK::nkSource, Variant(u"A"), NK::nkSource, id, source, local,
                                    update, column),
            MR::mrDefault);
  // One mapping turns the list from no opinion into a closed one: A is mapped, B is refused, and
  // so is A itself when asked about under another record set. A caller that maps one column must
  // therefore map every column it wants written.
  a->GetColumnMappings()->Add(u"A", u"LOCAL_A", u"DB_A");
  // Emptied so that the names found below can only come from the next call.
  source = local = update = String();
  EXPECT_EQ(map->MapRecordSetColumn(Variant(u"SRC"), NK::nkSource, Variant(u"a"), NK::nkSource, id, source, local,
                                    update, column),
            MR::mrMapped);
  EXPECT_EQ(local, u"LOCAL_A");
  EXPECT_EQ(update, u"DB_A");
  EXPECT_EQ(map->MapRecordSetColumn(Variant(u"SRC"), NK::nkSource, Variant(u"B"), NK::nkSource, id, source, local,
                                    update, column),
            MR::mrNotMapped);
  EXPECT_EQ(map->MapRecordSetColumn(Variant(u"OTHER"), NK::nkSource, Variant(u"A"), NK::nkSource, id, source, local,
                                    update, column),
            MR::mrNotMapped);
}

TEST(DAptTableAdapter, CommandsGetHandlersAndTransactionsWithoutHoldingTheAdapter) {
  TAdaptEnv env;
  IQXDAptTableAdapter* a = env.Adapter.Get();
  auto* obj = static_cast<TQXDAptTableAdapter*>(a->GetObj());
  // Read before any further command is attached. If a command counted a reference on the adapter,
  // which itself holds the command, the two would keep each other alive and neither would be
  // freed.
  const int32_t refs = obj->RefCount();
  IPtr<IQXPhysCommand> insert = env.AppCommand(u"INSERT INTO ORDERS VALUES (1)");
  a->SetInsertCommand(insert.Get());
  EXPECT_EQ(obj->RefCount(), refs) << "a command holds a forwarding handler, not the adapter";
  EXPECT_TRUE(insert->GetMappingHandler());
  auto handler = MakeIntf<TTestRowErrorHandler, IQXStanErrorHandler>();
  a->SetErrorHandler(handler.Get());
  EXPECT_EQ(insert->GetErrorHandler().Get(), handler.Get());
  EXPECT_EQ(env.Select->GetErrorHandler().Get(), handler.Get());

  IPtr<IQXPhysTransaction> tx1, tx2;
  env.Conn->CreateTransaction(tx1);
  env.Conn->CreateTransaction(tx2);
  // With one transaction set, both reading and posting use it. Once an update transaction is given
  // as well, the insert command moves to tx2 and the select command stays with tx1.
  a->SetTransaction(tx1.Get());
  EXPECT_EQ(env.Select->GetTransaction().Get(), tx1.Get());
  EXPECT_EQ(obj->GetActualUpdateTransaction().Get(), tx1.Get()) << "posting follows the select transaction";
  a->SetUpdateTransaction(tx2.Get());
  EXPECT_EQ(insert->GetTransaction().Get(), tx2.Get());
  EXPECT_EQ(env.Select->GetTransaction().Get(), tx1.Get());
  EXPECT_EQ(obj->GetActualUpdateTransaction().Get(), tx2.Get());

  a->SetInsertCommand(nullptr);
  EXPECT_FALSE(insert->GetMappingHandler()) << "a command leaving its slot loses the handlers";
  EXPECT_FALSE(insert->GetErrorHandler());
}

TEST(DAptTableAdapter, ClearedSlotsAndResetHandBuiltCommands) {
  TAdaptEnv env;
  IQXDAptTableAdapter* a = env.Adapter.Get();
  auto* obj = static_cast<TQXDAptTableAdapter*>(a->GetObj());
  // The application's own command names its parameter OLD_ID, and the adapter fills it from the
  // row's original key just as it does for a command it built. That is why both deletes in this
  // test prepare the same text.
  IPtr<IQXPhysCommand> app = env.AppCommand(u"DELETE FROM ORDERS WHERE ID = :OLD_ID", {u"OLD_ID"});
  a->SetDeleteCommand(app.Get());
  env.Row1->Delete();
  EXPECT_EQ(env.Post(env.Row1), EA::eaApplied);
  EXPECT_EQ(env.Prepares(), (Lines{u"DELETE FROM ORDERS WHERE ID = ?"}));

  // Without the application's command the adapter builds one, kept for the next rows.
  a->SetDeleteCommand(nullptr);
  env.Row2->Delete();
  EXPECT_EQ(env.Post(env.Row2), EA::eaApplied);
  EXPECT_EQ(env.Prepares(), (Lines{u"DELETE FROM ORDERS WHERE ID = ?"}));
  EXPECT_TRUE(obj->GetGeneratedCommands().Contains(AR::arDelete));
  IPtr<IQXPhysCommand> built = a->GetDeleteCommand();
  ASSERT_TRUE(built);

  IPtr<IQXPhysCommand> insert = env.AppCommand(u"INSERT INTO ORDERS VALUES (1)");
  a->SetInsertCommand(insert.Get());
  // Prepared here so that Reset has something to undo: the application's command has to end
  // inactive but still in its slot, while the built delete command leaves its slot altogether.
  insert->Prepare(String(), true);
  a->Reset();
  EXPECT_FALSE(a->GetDeleteCommand()) << "built commands go";
  EXPECT_TRUE(obj->GetGeneratedCommands().Empty());
  EXPECT_EQ(a->GetInsertCommand().Get(), insert.Get()) << "the application's stay";
  EXPECT_EQ(insert->GetState(), TQXPhysCommandState::csInactive) << "and are disconnected";
}

// A schema adapter standing in for the real one: its manager, transaction and handlers, and the
// list hook that holds one table adapter.
class TTestSchema : public TInterfacedObject, public IQXDAptSchemaAdapter, public TQXDAptTableAdapterOwner {
  QX_CLASS(TTestSchema, TInterfacedObject)
  QX_INTERFACES(TInterfacedObject, IQXDAptSchemaAdapter)
 public:
  // Held by value, so the tables added to it live as long as the schema object and need no
  // reference from the test.
  TQXDatSManager Manager;
  IPtr<IQXPhysTransaction> Tx;
  IPtr<IQXStanErrorHandler> Errors;
  // Set by ForgetAdapter from the adapter's destructor. By the time it is looked at the adapter is
  // gone, so it serves for comparing addresses only.
  TQXDAptTableAdapter* Forgotten = nullptr;

  IPtr<IQXStanErrorHandler> GetErrorHandler() override { return Errors; }
  void SetErrorHandler(IQXStanErrorHandler*) override {}
  TQXDatSManager* GetDatSManager() override { return &Manager; }
  void SetDatSManager(TQXDatSManager*) override {}
  IPtr<IQXDAptTableAdapters> GetTableAdapters() override { return nullptr; }
  IPtr<IQXDAptUpdateHandler> GetUpdateHandler() override { return nullptr; }
  void SetUpdateHandler(IQXDAptUpdateHandler*) override {}
  IPtr<IQXPhysTransaction> GetTransaction() override { return Tx; }
  void SetTransaction(IQXPhysTransaction*) override {}
  // Null on purpose of the fixture's shape: with no update transaction offered, the one
  // transaction this schema can lend is Tx.
  IPtr<IQXPhysTransaction> GetUpdateTransaction() override { return nullptr; }
  void SetUpdateTransaction(IQXPhysTransaction*) override {}
  int Update(int) override { return 0; }
  bool Reconcile() override { return true; }
  IQXDAptSchemaAdapter* GetSchemaAdapter() override { return this; }
  IPtr<IQXDAptTableAdapters> GetTableAdaptersIntf() override { return nullptr; }
  void ForgetAdapter(TQXDAptTableAdapter* AAdapter) override { Forgotten = AAdapter; }
};

// A listed adapter changes two habits. What was not set on it, here the transaction, the error
// handler and the table manager, is answered by the schema adapter, and references to it are
// counted on the schema adapter instead of on itself.
TEST(DAptTableAdapter, InsideASchemaAdapterCountsAndDefaultsComeFromIt) {
  TAdaptEnv env;
  auto schemaIntf = MakeIntf<TTestSchema, IQXDAptSchemaAdapter>();
  auto* schema = static_cast<TTestSchema*>(schemaIntf.Get());
  env.Conn->CreateTransaction(schema->Tx);
  schema->Errors = MakeIntf<TTestRowErrorHandler, IQXStanErrorHandler>();
  auto* listed = new TQXDatSTable(u"LISTED");
  schema->Manager.GetTables()->Add(listed);

  auto* obj = static_cast<TQXDAptTableAdapter*>(env.Adapter->GetObj());
  // Taken before the adapter joins the list. Joining moves the one reference held by env.Adapter
  // over, giving +1; a second interface gives +2; releasing both returns to this number.
  const int32_t schemaRefs = schema->RefCount();
  obj->SetOwnerList(schema);
  EXPECT_EQ(schema->RefCount(), schemaRefs + 1) << "the test's reference moved along";
  EXPECT_EQ(env.Adapter->GetTransaction().Get(), schema->Tx.Get());
  EXPECT_EQ(env.Adapter->GetErrorHandler().Get(), schema->Errors.Get());
  EXPECT_EQ(env.Adapter->GetDatSManager(), &schema->Manager);
  // In a schema adapter a local name is looked up among the manager's tables at once, so LISTED
  // binds the table added above and a name without a table binds none.
  env.Adapter->SetDatSTableName(u"LISTED");
  EXPECT_EQ(env.Adapter->GetDatSTable(), listed) << "the schema's table of that name";
  env.Adapter->SetDatSTableName(u"ABSENT");
  EXPECT_EQ(env.Adapter->GetDatSTable(), nullptr);

  // References reach the schema adapter; the list, not the count, ends a listed adapter.
  IPtr<IQXDAptTableAdapter> second = env.Adapter;
  EXPECT_EQ(schema->RefCount(), schemaRefs + 2);
  second = nullptr;
  // The last interface goes, yet the object stays alive with a count of 0, since its life belongs
  // to the list. The test plays the list's part and deletes it below.
  env.Adapter = nullptr;
  EXPECT_EQ(schema->RefCount(), schemaRefs);
  EXPECT_EQ(obj->RefCount(), 0);
  delete obj;
  EXPECT_EQ(schema->Forgotten, obj);
}

// Runs the same Define twice, once with an open that works and once with one scripted to fail, to
// compare what stays bound. After a failure the adapter must be as it was before, with no table,
// so that a later Define can start afresh.
TEST(DAptTableAdapter, DefineBindsTheTableAndUnbindsItWhenTheOpenFails) {
  for (const bool failOpen : {false, true}) {
    TAdaptEnv env;
    // Without a bound table Define has to make one from the result set, whose single column ID
    // tells it apart from the fixture's table of three.
    env.Adapter->SetDatSTable(nullptr);
    TTestResultSet set;
    set.Columns = {Col(u"ID", dtInt32, u"ORDERS", u"ID")};
    set.Rows = {{Variant(1)}};
    TestDriverScript().ResultSets = {set};
    if (failOpen) TestDriverScript().CommandFailures[u"open"] = TTestFailure{0, 1, TQXCommandExceptionKind::ekOther};
    TQXDatSTable* table = nullptr;
    const TCaughtError e = CatchQX([&] { table = env.Adapter->Define(); });
    if (failOpen) {
      EXPECT_NE(e.Code, 0);
      EXPECT_EQ(env.Adapter->GetDatSTable(), nullptr);
    } else {
      EXPECT_EQ(e.Code, 0) << U8(e.Message);
      ASSERT_NE(table, nullptr) << "an adapter without a position still owns its select's result set";
      EXPECT_EQ(env.Adapter->GetDatSTable(), table);
      EXPECT_EQ(table->GetColumns()->GetCount(), 1);
      // Define leaves the select command open, so its rows can still be fetched.
      EXPECT_EQ(env.Select->GetState(), TQXPhysCommandState::csOpen);
    }
  }
}

// The limit decides between commit and rollback, not the presence of errors. With -1 three
// failures of three still commit. With 0 the first failure is one too many: the run stops after
// it, reports 1 and rolls back. With 1 the same single failure is within the limit and the work is
// committed.
TEST(DAptTableAdapter, UpdateAllReportsSuccessToTheTransactionByTheErrorLimit) {
  struct Case {
    int MaxErrors;
    int Failing;  // statements that fail, from the first change on
    int Errors;
    const char16_t* Stop;
  };
  const Case cases[] = {{-1, 3, 3, u"commit 1"}, {0, 1, 1, u"rollback 1"}, {1, 1, 1, u"commit 1"}, {0, 0, 0, u"commit 1"}};
  for (const Case& c : cases) {
    // Needed for the commit and rollback lines to show up; the last line of the log is then how
    // the run's transaction ended.
    TAdaptEnv env(NoAutoCommit);
    TAdaptEnv::Edit(env.Row1, 1, u"y");
    TAdaptEnv::Edit(env.Row2, 1, u"z");
    env.Insert({3, u"c", 7});
    // The three changes are two updates and an insert; this makes the first Failing statements
    // fail, counted from row 0.
    if (c.Failing) TestDriverScript().FailingRows = {{0, c.Failing}};
    env.Log();
    EXPECT_EQ(env.Adapter->Update(c.MaxErrors), c.Errors);
    const Lines log = env.Log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), c.Stop) << c.MaxErrors << " " << c.Errors;
  }
}

// =============================================================================================
// Posting rows

TEST(DAptPost, BuiltCommandsAreKeptOnlyWhereTheirSQLCannotDependOnTheRow) {
  struct Case {
    const char* Name;
    TUpdateMode Mode;
    bool ChangedOnly;
    TQXLockMode Lock;
    AR Request;
    bool Kept;  // in the request's slot
    size_t Prepares;
  };
  using UM = TUpdateMode;
  using LM = TQXLockMode;
  // Kept says whether the command sits in the request's slot, and Prepares how many statements two
  // rows needed. The two are separate: a delete with a lock mode is not kept in the slot, yet both
  // rows give the same text and one prepare is enough. Deleting by all columns takes two, because
  // the second row's null NAME cannot be compared by a parameter.
  const Case cases[] = {
      {"delete by key", UM::upWhereKeyOnly, false, LM::lmNone, AR::arDelete, true, 1},
      {"delete by all", UM::upWhereAll, false, LM::lmNone, AR::arDelete, false, 2},
      {"delete with a lock mode", UM::upWhereKeyOnly, false, LM::lmOptimistic, AR::arDelete, false, 1},
      {"update by key, all columns", UM::upWhereKeyOnly, false, LM::lmNone, AR::arUpdate, true, 1},
      {"update by key, changed columns", UM::upWhereKeyOnly, true, LM::lmNone, AR::arUpdate, false, 2},
      {"update by changed", UM::upWhereChanged, false, LM::lmNone, AR::arUpdate, false, 2},
      {"insert, all columns", UM::upWhereKeyOnly, false, LM::lmNone, AR::arInsert, true, 1},
      {"insert, changed columns", UM::upWhereKeyOnly, true, LM::lmNone, AR::arInsert, false, 2},
  };
  // The second row differs where a row-dependent statement would show it: an old NULL, another
  // changed column, an unassigned column. A command not kept is still shared by rows whose
  // statements are the same (one prepare where they are).
  for (const Case& c : cases) {
    TAdaptEnv env;
    env.Update()->SetUpdateMode(c.Mode);
    env.Update()->SetUpdateChangedFields(c.ChangedOnly);
    env.Update()->SetLockMode(c.Lock);
    // The second row has no NAME, which shows in any statement that compares old values.
    TQXDatSRow* rows[2] = {env.Row1, env.Fetch({3, Variant::Null(), 7})};
    for (int i = 0; i < 2; ++i) {
      TQXDatSRow* row = rows[i];
      if (c.Request == AR::arDelete) row->Delete();
      // Column 1 + i: the first row changes NAME and the second QTY, so a statement holding
      // changed columns only must differ between them, and one holding every column must not.
      if (c.Request == AR::arUpdate) TAdaptEnv::Edit(row, 1 + i, i ? Variant(9) : Variant(u"z"));
      // The first insert gives all three values, the second the ID alone, which leaves NAME and
      // QTY out of an INSERT of assigned columns.
      if (c.Request == AR::arInsert) row = i ? env.Insert({11}) : env.Insert({10, u"n", 1});
      EXPECT_EQ(env.Post(row), EA::eaApplied) << c.Name;
    }
    IQXDAptTableAdapter* a = env.Adapter.Get();
    const IPtr<IQXPhysCommand> slot = c.Request == AR::arDelete   ? a->GetDeleteCommand()
                                      : c.Request == AR::arUpdate ? a->GetUpdateCommand()
                                                                  : a->GetInsertCommand();
    EXPECT_EQ(static_cast<bool>(slot), c.Kept) << c.Name;
    const Lines prepares = env.Prepares();
    EXPECT_EQ(prepares.size(), c.Prepares) << c.Name;
    // Two equal texts would mean a needless second prepare rather than a statement that depends on
    // the row.
    if (prepares.size() == 2) {
      EXPECT_NE(prepares[0], prepares[1]) << c.Name;
    }
  }
}

// A statement that may depend on the row is prepared only when a row generates one not met before
// (the statements of the shapes met are kept across posts); each run binds its own row's values.
TEST(DAptPost, RowsGeneratingTheSameStatementShareOnePreparedCommand) {
  struct Step {
    int Row;  // 1..3; row 3 has no NAME
    int Column;
    Variant Value;
    const char16_t* Prepared;  // nil: a command prepared before runs again
    const char16_t* Run;
  };
  using UM = TUpdateMode;
  // In the second group the text depends on the old value too. Row 3 has a null NAME, so its WHERE
  // tests for null and binds no OLD_NAME, while rows 1 and 2 share the form with a parameter. The
  // last step is row 1 again: its first change was accepted, so it now binds OLD_NAME=x and not a.
  const struct {
    const char* Name;
    UM Mode;
    std::vector<Step> Steps;
  } cases[] = {
      {"changed columns by key",
       UM::upWhereKeyOnly,
       {{1, 1, u"x", u"UPDATE ORDERS SET NAME = ? WHERE ID = ?", u"NEW_NAME=x;OLD_ID=1"},
        {2, 1, u"y", nullptr, u"NEW_NAME=y;OLD_ID=2"},
        {1, 2, 8, u"UPDATE ORDERS SET QTY = ? WHERE ID = ?", u"NEW_QTY=8;OLD_ID=1"},
        {2, 2, 9, nullptr, u"NEW_QTY=9;OLD_ID=2"}}},
      {"old values of the changed columns",
       UM::upWhereChanged,
       {{1, 1, u"x", u"UPDATE ORDERS SET NAME = ? WHERE ID = ? AND NAME = ?", u"NEW_NAME=x;OLD_ID=1;OLD_NAME=a"},
        {3, 1, u"z", u"UPDATE ORDERS SET NAME = ? WHERE ID = ? AND (NAME IS NULL OR NAME = '')", u"NEW_NAME=z;OLD_ID=3"},
        {2, 1, u"y", nullptr, u"NEW_NAME=y;OLD_ID=2;OLD_NAME=b"},
        {1, 1, u"w", nullptr, u"NEW_NAME=w;OLD_ID=1;OLD_NAME=x"}}},
  };
  for (const auto& c : cases) {
    TAdaptEnv env;
    env.Update()->SetUpdateMode(c.Mode);
    env.Update()->SetUpdateChangedFields(true);
    TQXDatSRow* rows[] = {env.Row1, env.Row2, env.Fetch({3, Variant::Null(), 7})};
    TParamCapture capture;
    Lines prepared, runs;
    for (const Step& step : c.Steps) {
      TQXDatSRow* row = rows[step.Row - 1];
      TAdaptEnv::Edit(row, step.Column, step.Value);
      EXPECT_EQ(env.Post(row), EA::eaApplied) << c.Name;
      // Makes the posted values the originals, as a caller does after a successful post. Without
      // it the second edit of row 1 would still count the first as unposted and compare against
      // the old value.
      row->AcceptChanges();
      if (step.Prepared) prepared.push_back(step.Prepared);
      runs.push_back(step.Run);
    }
    EXPECT_EQ(env.Prepares(), prepared) << c.Name;
    EXPECT_EQ(capture.Runs, runs) << c.Name;
  }
}

// Between two rows generating the same statement: whatever the built command depends on beyond
// its text makes the second row build and prepare its own.
TEST(DAptPost, ASharedCommandIsBuiltAgainWhenWhatItWasBuiltFromChanges) {
  // Prepares counts the whole case, both posts together: 1 means the second row ran the first
  // row's command, 2 that it built its own. The text is the same each time, so only the count
  // shows a rebuild. In the failing case row 2 runs the shared command and fails, which discards
  // it, and row 3 then prepares the second.
  const struct {
    const char* Name;
    size_t Prepares;
    std::function<void(TAdaptEnv&)> Between;
  } cases[] = {
      {"nothing", 1, [](TAdaptEnv&) {}},
      {"an option of the select command", 2, [](TAdaptEnv& AEnv) { AEnv.Update()->SetCountUpdatedRecords(false); }},
      {"an option the select command inherits", 2,
       [](TAdaptEnv& AEnv) { AEnv.Conn->GetOptions()->GetResourceOptions()->SetCmdExecTimeout(5000); }},
      {"the transaction posting runs in", 2,
       [](TAdaptEnv& AEnv) {
         IPtr<IQXPhysTransaction> tx;
         AEnv.Conn->CreateTransaction(tx);
         AEnv.Select->SetTransaction(tx.Get());
       }},
      {"a reset of the adapter", 2, [](TAdaptEnv& AEnv) { AEnv.Adapter->Reset(); }},
      {"an application command set and cleared", 2,
       [](TAdaptEnv& AEnv) {
         // Setting an application command replaces what the adapter built for updates, and
         // clearing it does not bring that back.
         AEnv.Adapter->SetUpdateCommand(AEnv.AppCommand(u"UPDATE ORDERS SET NAME = 'q'").Get());
         AEnv.Adapter->SetUpdateCommand(nullptr);
       }},
      {"a failed run", 2,
       [](TAdaptEnv& AEnv) {
         TestDriverScript().FailingRows = {{0, 1}};
         TAdaptEnv::Edit(AEnv.Row2, 1, u"y");
         EXPECT_NE(CatchQX([&] { AEnv.Post(AEnv.Row2); }).Code, 0);
       }},
  };
  for (const auto& c : cases) {
    // Lets the connection have a second transaction, which one of the cases creates.
    TAdaptEnv env([](TStubDialect& ADialect) { ADialect.TxMultiple = true; });
    env.Update()->SetUpdateChangedFields(true);
    TQXDatSRow* last = env.Fetch({3, u"c", 7});
    TAdaptEnv::Edit(env.Row1, 1, u"x");
    EXPECT_EQ(env.Post(env.Row1), EA::eaApplied) << c.Name;
    c.Between(env);
    TAdaptEnv::Edit(last, 1, u"z");
    EXPECT_EQ(env.Post(last), EA::eaApplied) << c.Name;
    const Lines prepares = env.Prepares();
    EXPECT_EQ(prepares.size(), c.Prepares) << c.Name;
    for (const String& sql : prepares) EXPECT_EQ(sql, u"UPDATE ORDERS SET NAME = ? WHERE ID = ?") << c.Name;
  }
}

// A journal run keeps the statement of every row shape it met: rows alternating between shapes
// prepare each statement once, and each execution binds its own row's values, nulls included.
TEST(DAptPost, AJournalRunPreparesEachRowShapeOnce) {
  struct Change {
    int Row;  // 1..4; row 3 has no NAME
    int Column;  // -1 deletes the row
    Variant Value;
  };
  using UM = TUpdateMode;
  // A new null and an old null act differently. Setting NAME to null still binds NEW_NAME, so the
  // text stays the same, but an old null in the WHERE becomes an IS NULL test and a text of its
  // own. In the failing case the first row's command is discarded, so the same text is prepared
  // twice for three rows, with rows 2 and 3 sharing the second.
  const struct {
    const char* Name;
    UM Mode;
    std::vector<Change> Changes;
    Lines Prepared;
    Lines Runs;
    int Failing = 0;  // statements that fail, from the first on
  } cases[] = {
      {"changed columns alternating",
       UM::upWhereKeyOnly,
       {{1, 1, u"x"}, {2, 2, 9}, {3, 1, u"z"}, {4, 2, 10}},
       {u"UPDATE ORDERS SET NAME = ? WHERE ID = ?", u"UPDATE ORDERS SET QTY = ? WHERE ID = ?"},
       {u"NEW_NAME=x;OLD_ID=1", u"NEW_QTY=9;OLD_ID=2", u"NEW_NAME=z;OLD_ID=3", u"NEW_QTY=10;OLD_ID=4"}},
      {"a value set to null keeps its statement",
       UM::upWhereKeyOnly,
       {{1, 1, Variant::Null()}, {2, 1, u"y"}},
       {u"UPDATE ORDERS SET NAME = ? WHERE ID = ?"},
       {u"NEW_NAME=;OLD_ID=1", u"NEW_NAME=y;OLD_ID=2"}},
      {"old nulls compare as null",
       UM::upWhereChanged,
       {{1, 1, u"x"}, {3, 1, u"z"}, {2, 1, u"y"}, {4, 1, u"w"}},
       {u"UPDATE ORDERS SET NAME = ? WHERE ID = ? AND NAME = ?",
        u"UPDATE ORDERS SET NAME = ? WHERE ID = ? AND (NAME IS NULL OR NAME = '')"},
       {u"NEW_NAME=x;OLD_ID=1;OLD_NAME=a", u"NEW_NAME=z;OLD_ID=3", u"NEW_NAME=y;OLD_ID=2;OLD_NAME=b",
        u"NEW_NAME=w;OLD_ID=4;OLD_NAME=d"}},
      {"deletes between updates",
       UM::upWhereKeyOnly,
       {{1, 1, u"x"}, {2, -1, Variant()}, {3, 1, u"z"}, {4, -1, Variant()}},
       {u"UPDATE ORDERS SET NAME = ? WHERE ID = ?", u"DELETE FROM ORDERS WHERE ID = ?"},
       {u"NEW_NAME=x;OLD_ID=1", u"OLD_ID=2", u"NEW_NAME=z;OLD_ID=3", u"OLD_ID=4"}},
      {"a failed row's statement is built again",
       UM::upWhereKeyOnly,
       {{1, 1, u"x"}, {2, 1, u"y"}, {3, 1, u"z"}},
       {u"UPDATE ORDERS SET NAME = ? WHERE ID = ?", u"UPDATE ORDERS SET NAME = ? WHERE ID = ?"},
       {u"NEW_NAME=x;OLD_ID=1", u"NEW_NAME=y;OLD_ID=2", u"NEW_NAME=z;OLD_ID=3"},
       1},
  };
  for (const auto& c : cases) {
    TAdaptEnv env;
    env.Update()->SetUpdateMode(c.Mode);
    env.Update()->SetUpdateChangedFields(true);
    TQXDatSRow* rows[] = {env.Row1, env.Row2, env.Fetch({3, Variant::Null(), 7}), env.Fetch({4, u"d", 8})};
    for (const Change& change : c.Changes) {
      TQXDatSRow* row = rows[change.Row - 1];
      if (change.Column < 0)
        row->Delete();
      else
        TAdaptEnv::Edit(row, change.Column, change.Value);
    }
    // The edits are all in place and nothing has been posted yet; the log starts empty for the run
    // itself.
    env.Log();
    if (c.Failing) TestDriverScript().FailingRows = {{0, c.Failing}};
    TParamCapture capture;
    EXPECT_EQ(env.Adapter->Update(-1), c.Failing) << c.Name;
    EXPECT_EQ(env.Prepares(), c.Prepared) << c.Name;
    // The failed execution is in the list as well, because the hook sees the bound parameters
    // whether or not the statement then fails.
    EXPECT_EQ(capture.Runs, c.Runs) << c.Name;
  }
}

// Which columns a row changed, as a run with changed columns only tells it for each row: as the
// row's own comparison of its versions tells it, for inline and out-of-line values alike, whatever
// the rows before it changed.
TEST(DAptPost, AJournalRunWritesTheColumnsEachRowChanged) {
  // Columns 3.. : PRICE (double), CODE (inline ANSI text of 8), NOTE (out-of-line wide text). The
  // journal holds the rows in the order of their last changes.
  struct Change {
    int Row;  // 1..3
    int Column;
    Variant Value;
  };
  // In the first case row 1 is edited first and again last, so it is posted after rows 2 and 3,
  // with both its columns in one statement. In the tolerance case 1.5 + 1e-15 counts as 1.5, so
  // row 1 writes QTY alone. In the case of values edited back NAME goes a, x, a and is left out.
  // An empty NOTE is unchanged for row 3, where it was null, but a change for row 1, where it was
  // n1.
  const struct {
    const char* Name;
    std::vector<Change> Changes;
    Lines Runs;
  } cases[] = {
      {"texts of the same length",
       {{1, 4, u"xy"}, {2, 1, u"c"}, {3, 4, u"zz"}, {1, 5, u"m1"}},
       {u"NEW_NAME=c;OLD_ID=2", u"NEW_CODE=zz;OLD_ID=3", u"NEW_CODE=xy;NEW_NOTE=m1;OLD_ID=1"}},
      {"an out-of-line text rewritten at its length after a row that left it",
       {{1, 4, u"xy"}, {2, 4, u"zz"}, {2, 5, u"m2"}},
       {u"NEW_CODE=xy;OLD_ID=1", u"NEW_CODE=zz;NEW_NOTE=m2;OLD_ID=2"}},
      {"texts of another length",
       {{1, 1, u"ab"}, {2, 4, u"c"}, {3, 5, u"longer note"}},
       {u"NEW_NAME=ab;OLD_ID=1", u"NEW_CODE=c;OLD_ID=2", u"NEW_NOTE=longer note;OLD_ID=3"}},
      {"a number within the comparison's tolerance is unchanged",
       {{1, 3, 1.5 + 1e-15}, {1, 2, 7}, {2, 3, 3.5}, {3, 3, 2.0 + 1e-15}, {3, 1, u"q"}},
       {u"NEW_QTY=7;OLD_ID=1", u"NEW_PRICE=3.5;OLD_ID=2", u"NEW_NAME=q;OLD_ID=3"}},
      {"values edited back are unchanged",
       {{1, 1, u"x"}, {1, 1, u"a"}, {1, 2, 9}, {2, 5, u"other"}, {2, 5, u"n2"}, {2, 4, u"cc"}, {3, 3, 8.0}},
       {u"NEW_QTY=9;OLD_ID=1", u"NEW_CODE=cc;OLD_ID=2", u"NEW_PRICE=8;OLD_ID=3"}},
      {"nulls",
       {{1, 5, Variant::Null()}, {2, 3, Variant::Null()}, {3, 5, u"set"}, {3, 4, Variant::Null()}},
       {u"NEW_NOTE=;OLD_ID=1", u"NEW_PRICE=;OLD_ID=2", u"NEW_CODE=;NEW_NOTE=set;OLD_ID=3"}},
      {"an empty out-of-line text where null was reads as unchanged",
       {{3, 5, u""}, {3, 2, 1}, {1, 5, u""}},
       {u"NEW_QTY=1;OLD_ID=3", u"NEW_NOTE=;OLD_ID=1"}},
  };
  for (const auto& c : cases) {
    // The columns become numbers 3, 4 and 5, in this order; the changes above and the fetched
    // third row refer to them by position.
    TAdaptEnv env(nullptr, u"DriverID=Test", [](TAdaptEnv& AEnv) {
      AEnv.AddColumn(u"PRICE", dtDouble, CData, CPlain);
      AEnv.AddColumn(u"CODE", dtAnsiString, CData, CPlain)->SetSize(8);
      AEnv.AddColumn(u"NOTE", dtWideMemo, CData, CPlain);
    });
    env.Update()->SetUpdateChangedFields(true);
    TQXDatSRow* rows[] = {env.Table->GetRows()->GetItemsI(0), env.Table->GetRows()->GetItemsI(1),
                          env.Fetch({3, u"c", 7, 2.0, u"ef", Variant::Null()})};
    // The fixture's two rows were made with three values, so the new columns are filled here and
    // then accepted. Only after AcceptChanges are 1.5, ab and n1 the originals that the case's
    // edits are compared with.
    rows[0]->BeginEdit();
    rows[0]->SetData(3, Variant(1.5));
    rows[0]->SetData(4, Variant(u"ab"));
    rows[0]->SetData(5, Variant(u"n1"));
    rows[0]->EndEdit();
    rows[0]->AcceptChanges();
    rows[1]->BeginEdit();
    rows[1]->SetData(3, Variant(2.5));
    rows[1]->SetData(4, Variant(u"cd"));
    rows[1]->SetData(5, Variant(u"n2"));
    rows[1]->EndEdit();
    rows[1]->AcceptChanges();
    for (const Change& change : c.Changes) TAdaptEnv::Edit(rows[change.Row - 1], change.Column, change.Value);
    env.Log();
    TParamCapture capture;
    EXPECT_EQ(env.Adapter->Update(-1), 0) << c.Name;
    EXPECT_EQ(capture.Runs, c.Runs) << c.Name;
  }
}

// The statements a run kept serve that run only: what changes between two runs shapes the next
// run's statements, also for rows of the same shape.
TEST(DAptPost, AJournalRunsKeptStatementsEndWithIt) {
  // With nothing changed the second run prepares nothing and runs the statement already prepared.
  // Once NAME is left out of updates, the second row's only change is to a column that may not be
  // written: no statement is built, none is run, and the run still reports no errors.
  const struct {
    const char* Name;
    std::function<void(TAdaptEnv&)> Between;
    Lines Prepared;  // by the second run
    Lines Runs;
  } cases[] = {
      {"nothing", [](TAdaptEnv&) {}, {}, {u"NEW_NAME=y;OLD_ID=2"}},
      {"a column left out of updates",
       [](TAdaptEnv& AEnv) { AEnv.Table->GetColumns()->GetItemsI(1)->SetOptions({coAllowNull, coInWhere}); },
       {},
       {}},
      {"the table's update name",
       [](TAdaptEnv& AEnv) { AEnv.Adapter->SetUpdateTableName(u"ORDERS2"); },
       {u"UPDATE ORDERS2 SET NAME = ? WHERE ID = ?"},
       {u"NEW_NAME=y;OLD_ID=2"}},
      {"a column's database name",
       [](TAdaptEnv& AEnv) { AEnv.Table->GetColumns()->GetItemsI(1)->SetOriginColName(u"TITLE"); },
       {u"UPDATE ORDERS SET TITLE = ? WHERE ID = ?"},
       {u"NEW_NAME=y;OLD_ID=2"}},
  };
  for (const auto& c : cases) {
    TAdaptEnv env;
    env.Update()->SetUpdateChangedFields(true);
    TAdaptEnv::Edit(env.Row1, 1, u"x");
    EXPECT_EQ(env.Adapter->Update(-1), 0) << c.Name;
    // Takes the posted row out of the journal, so the second run deals with row 2 alone.
    env.Row1->AcceptChanges();
    c.Between(env);
    env.Log();
    TAdaptEnv::Edit(env.Row2, 1, u"y");
    TParamCapture capture;
    EXPECT_EQ(env.Adapter->Update(-1), 0) << c.Name;
    EXPECT_EQ(env.Prepares(), c.Prepared) << c.Name;
    EXPECT_EQ(capture.Runs, c.Runs) << c.Name;
  }
}

// A journal run answers lock and unlock requests without locking at once, and knows that for its
// later rows too; what a handler or a trace may change in the middle of the run reaches the rows
// after it: an error handler turning locking on or installing an update handler, a trace switched
// on.
TEST(DAptPost, AJournalRunAsksAgainWhetherRowsLockAfterWhatMayChangeIt) {
  const String update = u"UPDATE ORDERS SET ID = ?, NAME = ?, QTY = ? WHERE ID = ?";
  // The UPDATE writes every column and sits in its slot, so a failure alone does not make it be
  // prepared again, as the update handler case shows with its single text. In the locking case the
  // changed option does: row 3 is first read by the locking SELECT, which compares all three
  // values, and is then written by a newly prepared UPDATE.
  const struct {
    const char* Name;
    bool Fails;  // the second row's statement fails
    std::function<void(TAdaptEnv&, TTestUpdateHandler&)> OnError;
    bool Traced;  // a trace switched on by the second row's execution
    int HandlerCalls;
    Lines Prepared;
  } cases[] = {
      {"nothing changes", false, nullptr, false, 0, {update}},
      {"an error handler turns pessimistic locking on", true,
       [](TAdaptEnv& AEnv, TTestUpdateHandler&) { AEnv.Update()->SetLockMode(TQXLockMode::lmPessimistic); }, false,
       0,
       {update,
        u"SELECT A.ID, A.NAME, A.QTY FROM ORDERS A WHERE A.ID = ? AND A.NAME = ? AND A.QTY = ?", update}},
      {"an error handler installs an update handler", true,
       [](TAdaptEnv& AEnv, TTestUpdateHandler& AHandler) { AEnv.Adapter->SetUpdateHandler(&AHandler); }, false,
       // The failed row's unlock, the next row's lock, update and unlock.
       4,
       {update}},
      {"a trace switched on", false, nullptr, true, 0, {update}},
  };
  for (const auto& c : cases) {
    // Declared ahead of the environment, whose connection text asks for a custom monitor, and so
    // also destroyed after it.
    TTestMoniFactories factories;
    TAdaptEnv env(NoAutoCommit, u"DriverID=Test;MonitorBy=Custom");
    // Off at the start, so that a run which meets no trace can settle that its rows need no lock
    // requests; the traced case turns it on in the middle.
    env.Conn->SetTracing(false);
    auto handler = MakeIntf<TTestUpdateHandler, IQXDAptUpdateHandler>();
    auto* updates = static_cast<TTestUpdateHandler*>(handler.Get());
    auto errors = MakeIntf<TTestRowErrorHandler, IQXStanErrorHandler>();
    static_cast<TTestRowErrorHandler*>(errors.Get())->OnError = [&] {
      if (c.OnError) c.OnError(env, *updates);
    };
    env.Adapter->SetErrorHandler(errors.Get());
    for (TQXDatSRow* row : {env.Row1, env.Row2, env.Fetch({3, u"c", 7})}) TAdaptEnv::Edit(row, 1, u"x");
    env.Log();
    // The first row leaves the run knowing that rows need no lock.
    int executes = 0;
    TestDriverScript().OnExecute = [&](IQXPhysCommand*) {
      // Acts in the second execution only, that is, while row 2 is being posted and after row 1
      // has gone through. A failure scripted here still hits the statement now running.
      if (++executes != 2) return;
      if (c.Fails) TestDriverScript().FailingRows = {{0, 1}};
      if (c.Traced) env.Conn->SetTracing(true);
    };
    EXPECT_EQ(env.Adapter->Update(-1), c.Fails ? 1 : 0) << c.Name;
    // The hook refers to the counter and other locals of this pass, and is taken out before they
    // go.
    TestDriverScript().OnExecute = nullptr;
    env.Conn->SetTracing(false);
    EXPECT_EQ(updates->Calls, c.HandlerCalls) << c.Name;
    EXPECT_EQ(env.Prepares(), c.Prepared) << c.Name;
    // The text "Lock " also occurs in "UnLock ", so both kinds of request are gathered. With the
    // trace on from row 2's execution, the first pair is that row's unlock, followed by the lock
    // and unlock of row 3; row 1 left no line.
    Lines locks;
    for (const String& line : MonitorOf(env.Conn.Get())->Lines(TQXMoniEventKind::ekAdaptUpdate))
      if (line.find(u"Lock ") != String::npos) locks.push_back(line);
    EXPECT_EQ(locks, c.Traced ? (Lines{u"ekAdaptUpdate esStart UnLock ARow.Table.Name=ORDERS",
                                       u"ekAdaptUpdate esEnd UnLock ARow.Table.Name=ORDERS",
                                       u"ekAdaptUpdate esStart Lock ARow.Table.Name=ORDERS",
                                       u"ekAdaptUpdate esEnd Lock ARow.Table.Name=ORDERS",
                                       u"ekAdaptUpdate esStart UnLock ARow.Table.Name=ORDERS",
                                       u"ekAdaptUpdate esEnd UnLock ARow.Table.Name=ORDERS"})
                              : Lines{})
        << c.Name;
  }
}

// An update handler runs before every row of a journal run and may change what the statements
// are built from: the rows after the change get statements of their own, rows of one shape still
// share one.
TEST(DAptPost, AJournalRunFollowsAnUpdateHandlersChanges) {
  TAdaptEnv env;
  env.Update()->SetUpdateChangedFields(true);
  auto handler = MakeIntf<TTestUpdateHandler, IQXDAptUpdateHandler>();
  static_cast<TTestUpdateHandler*>(handler.Get())->OnCall = [&](int ACall) {
    // Lock and unlock requests are counted as calls too, so this number is not the position of a
    // row. The name changes once, partway through the run, and the rows after it need a second
    // statement.
    if (ACall == 2) env.Adapter->SetUpdateTableName(u"ORDERS2");
  };
  env.Adapter->SetUpdateHandler(handler.Get());
  TQXDatSRow* rows[] = {env.Row1, env.Row2, env.Fetch({3, u"c", 7}), env.Fetch({4, u"d", 8})};
  const char16_t* names[] = {u"w", u"x", u"y", u"z"};
  // All four rows change NAME and nothing else. Having one shape, they would share one statement;
  // the second prepare can only come from the changed table name.
  for (int i = 0; i < 4; ++i) TAdaptEnv::Edit(rows[i], 1, names[i]);
  env.Log();
  TParamCapture capture;
  EXPECT_EQ(env.Adapter->Update(-1), 0);
  EXPECT_EQ(env.Prepares(),
            (Lines{u"UPDATE ORDERS SET NAME = ? WHERE ID = ?", u"UPDATE ORDERS2 SET NAME = ? WHERE ID = ?"}));
  EXPECT_EQ(capture.Runs, (Lines{u"NEW_NAME=w;OLD_ID=1", u"NEW_NAME=x;OLD_ID=2", u"NEW_NAME=y;OLD_ID=3",
                                 u"NEW_NAME=z;OLD_ID=4"}));
}

// Posted one at a time, rows keep the statement of every shape they met: rows alternating between
// shapes prepare each statement once, inserts included, and each execution binds its own row's
// values.
TEST(DAptPost, ImmediatePostsPrepareEachRowShapeOnce) {
  struct Change {
    int Row;  // 1..4 edit a row (row 3 has no NAME); 0 inserts Values
    int Column;  // -1 deletes the row
    Variant Value;
    std::vector<Variant> Values = {};
  };
  // With changed columns only, an INSERT leaves out a column that is null. Rows 5 and 7 therefore
  // use three columns, rows 6 and 8 two, and the four inserts prepare two statements however they
  // alternate.
  const struct {
    const char* Name;
    std::vector<Change> Changes;
    Lines Prepared;
    Lines Runs;
  } cases[] = {
      {"updates alternating between columns",
       {{1, 1, u"x"}, {2, 2, 9}, {3, 1, u"z"}, {4, 2, 10}},
       {u"UPDATE ORDERS SET NAME = ? WHERE ID = ?", u"UPDATE ORDERS SET QTY = ? WHERE ID = ?"},
       {u"NEW_NAME=x;OLD_ID=1", u"NEW_QTY=9;OLD_ID=2", u"NEW_NAME=z;OLD_ID=3", u"NEW_QTY=10;OLD_ID=4"}},
      {"deletes between updates",
       {{1, 1, u"x"}, {2, -1, Variant()}, {3, 1, u"z"}, {4, -1, Variant()}},
       {u"UPDATE ORDERS SET NAME = ? WHERE ID = ?", u"DELETE FROM ORDERS WHERE ID = ?"},
       {u"NEW_NAME=x;OLD_ID=1", u"OLD_ID=2", u"NEW_NAME=z;OLD_ID=3", u"OLD_ID=4"}},
      {"inserts with and without a null",
       {{0, 0, Variant(), {5, u"e", 9}}, {0, 0, Variant(), {6, Variant::Null(), 10}}, {0, 0, Variant(), {7, u"g", 11}},
        {0, 0, Variant(), {8, Variant::Null(), 12}}},
       {u"INSERT INTO ORDERS (ID, NAME, QTY) VALUES (?, ?, ?)", u"INSERT INTO ORDERS (ID, QTY) VALUES (?, ?)"},
       {u"NEW_ID=5;NEW_NAME=e;NEW_QTY=9", u"NEW_ID=6;NEW_QTY=10", u"NEW_ID=7;NEW_NAME=g;NEW_QTY=11",
        u"NEW_ID=8;NEW_QTY=12"}},
  };
  for (const auto& c : cases) {
    TAdaptEnv env;
    env.Update()->SetUpdateChangedFields(true);
    TQXDatSRow* rows[] = {env.Row1, env.Row2, env.Fetch({3, Variant::Null(), 7}), env.Fetch({4, u"d", 8})};
    env.Log();
    TParamCapture capture;
    for (const Change& change : c.Changes) {
      // Row 0 makes a new row at this point, just before it is posted, so the inserts are not all
      // waiting in the table together.
      TQXDatSRow* row = change.Row == 0 ? env.Insert(change.Values) : rows[change.Row - 1];
      if (change.Row == 0) {
      } else if (change.Column < 0) {
        row->Delete();
      } else {
        TAdaptEnv::Edit(row, change.Column, change.Value);
      }
      EXPECT_EQ(env.Post(row), EA::eaApplied) << c.Name;
    }
    EXPECT_EQ(env.Prepares(), c.Prepared) << c.Name;
    EXPECT_EQ(capture.Runs, c.Runs) << c.Name;
  }
}

// Between two posted rows of the same shape, whatever the statement was generated from beyond the
// row makes the second row build and prepare its own, bound to its own values; the rest leaves the
// kept one. Both for a statement that depends on the row (changed columns only) and one the
// update slot keeps (every column).
TEST(DAptPost, AKeptStatementIsBuiltAgainWhenWhatItWasBuiltFromChanges) {
  const String changed = u"UPDATE ORDERS SET NAME = ? WHERE ID = ?";
  const String all = u"UPDATE ORDERS SET ID = ?, NAME = ?, QTY = ? WHERE ID = ?";
  // Maps all three columns, although only NAME gets another database name: once a mapping exists,
  // columns without one are refused and would drop out of the statement.
  const auto mapped = [](TAdaptEnv& AEnv) {
    TQXDAptColumnMappings* maps = AEnv.Adapter->GetColumnMappings();
    maps->Add(u"ID", u"ID");
    maps->Add(u"NAME", u"NAME", u"TITLE");
    maps->Add(u"QTY", u"QTY");
  };
  // Each case gives the statements that the second row prepares, first for changed columns only
  // and then for every column. An empty list means the kept statement ran again. The text may be
  // the same and still be prepared anew: leaving QTY out of updates does not touch a statement
  // that writes NAME, but the column definitions changed and it is built again.
  const struct {
    const char* Name;
    std::function<void(TAdaptEnv&)> Between;
    Lines Changed;  // prepared for the second row, changed columns only
    Lines All;      // the same, every column
    std::function<void(TAdaptEnv&)> Before = nullptr;
  } cases[] = {
      {"nothing", [](TAdaptEnv&) {}, {}, {}},
      {"the update transaction set again as it was",
       [](TAdaptEnv& AEnv) { AEnv.Adapter->SetUpdateTransaction(AEnv.Adapter->GetUpdateTransaction().Get()); }, {},
       {}},
      {"another update transaction",
       [](TAdaptEnv& AEnv) {
         IPtr<IQXPhysTransaction> tx;
         AEnv.Conn->CreateTransaction(tx);
         AEnv.Adapter->SetUpdateTransaction(tx.Get());
       },
       {changed}, {all}},
      {"the select command's transaction",
       [](TAdaptEnv& AEnv) {
         IPtr<IQXPhysTransaction> tx;
         AEnv.Conn->CreateTransaction(tx);
         AEnv.Select->SetTransaction(tx.Get());
       },
       {changed}, {all}},
      {"the table's update name", [](TAdaptEnv& AEnv) { AEnv.Adapter->SetUpdateTableName(u"ORDERS2"); },
       {u"UPDATE ORDERS2 SET NAME = ? WHERE ID = ?"}, {u"UPDATE ORDERS2 SET ID = ?, NAME = ?, QTY = ? WHERE ID = ?"}},
      {"a column's database name",
       [](TAdaptEnv& AEnv) { AEnv.Table->GetColumns()->GetItemsI(1)->SetOriginColName(u"TITLE"); },
       {u"UPDATE ORDERS SET TITLE = ? WHERE ID = ?"}, {u"UPDATE ORDERS SET ID = ?, TITLE = ?, QTY = ? WHERE ID = ?"}},
      {"another column left out of updates",
       [](TAdaptEnv& AEnv) { AEnv.Table->GetColumns()->GetItemsI(2)->SetOptions({coAllowNull, coInWhere}); },
       {changed}, {u"UPDATE ORDERS SET ID = ?, NAME = ? WHERE ID = ?"}},
      {"column mappings made", mapped, {u"UPDATE ORDERS SET TITLE = ? WHERE ID = ?"},
       {u"UPDATE ORDERS SET ID = ?, TITLE = ?, QTY = ? WHERE ID = ?"}},
      {"a column mapping's update name",
       [](TAdaptEnv& AEnv) { AEnv.Adapter->GetColumnMappings()->GetItems(1)->SetUpdateColumnName(u"LABEL"); },
       {u"UPDATE ORDERS SET LABEL = ? WHERE ID = ?"}, {u"UPDATE ORDERS SET ID = ?, LABEL = ?, QTY = ? WHERE ID = ?"},
       mapped},
      {"the update mode", [](TAdaptEnv& AEnv) { AEnv.Update()->SetUpdateMode(TUpdateMode::upWhereChanged); },
       {u"UPDATE ORDERS SET NAME = ? WHERE ID = ? AND NAME = ?"},
       {u"UPDATE ORDERS SET ID = ?, NAME = ?, QTY = ? WHERE ID = ? AND NAME = ?"}},
      {"an error handler",
       [](TAdaptEnv& AEnv) {
         AEnv.Adapter->SetErrorHandler(MakeIntf<TTestRowErrorHandler, IQXStanErrorHandler>().Get());
       },
       {changed}, {all}},
      {"a column's source name", [](TAdaptEnv& AEnv) { AEnv.Table->GetColumns()->GetItemsI(1)->SetSourceName(u"TITLE"); },
       {u"UPDATE ORDERS SET TITLE = ? WHERE ID = ?"}, {u"UPDATE ORDERS SET ID = ?, TITLE = ?, QTY = ? WHERE ID = ?"}},
      {"the table's source name", [](TAdaptEnv& AEnv) { AEnv.Table->SetSourceName(u"ORDERS2"); },
       {u"UPDATE ORDERS2 SET NAME = ? WHERE ID = ?"}, {u"UPDATE ORDERS2 SET ID = ?, NAME = ?, QTY = ? WHERE ID = ?"}},
      {"column mappings cleared", [](TAdaptEnv& AEnv) { AEnv.Adapter->GetColumnMappings()->Clear(); }, {changed}, {all},
       mapped},
      {"a column mapping's source column",
       [](TAdaptEnv& AEnv) { AEnv.Adapter->GetColumnMappings()->GetItems(2)->SetSourceColumnName(u"AMOUNT"); },
       {u"UPDATE ORDERS SET TITLE = ? WHERE ID = ?"}, {u"UPDATE ORDERS SET ID = ?, TITLE = ?, AMOUNT = ? WHERE ID = ?"},
       mapped},
      {"a metadata callback installed",
       [](TAdaptEnv& AEnv) {
         auto callback = MakeIntf<TTestMetadataCallback, IQXDatSTableMetadataCallback>();
         dynamic_cast<TTestMetadataCallback*>(callback.Get())->Hidden = u"QTY";
         AEnv.Table->SetMetadataCallback(callback.Get());
       },
       {changed}, {u"UPDATE ORDERS SET ID = ?, NAME = ? WHERE ID = ?"}},
      // The callback's answers change without any version moving.
      {"what a metadata callback answers",
       [](TAdaptEnv& AEnv) {
         // Nothing is told to the table or the adapter here. A callback without a version has to
         // be asked again for each post, or this change would be missed.
         dynamic_cast<TTestMetadataCallback*>(AEnv.Table->GetMetadataCallback())->Hidden = u"QTY";
       },
       {changed}, {u"UPDATE ORDERS SET ID = ?, NAME = ? WHERE ID = ?"},
       [](TAdaptEnv& AEnv) {
         AEnv.Table->SetMetadataCallback(MakeIntf<TTestMetadataCallback, IQXDatSTableMetadataCallback>().Get());
       }},
      // A versioned callback's answers: seen once the version moved, and only then read again.
      {"what a versioned metadata callback answers, its version moved",
       [](TAdaptEnv& AEnv) {
         auto* callback = dynamic_cast<TVersionedMetadataCallback*>(AEnv.Table->GetMetadataCallback());
         callback->Hidden = u"QTY";
         // The new answer is seen because this moved. The next case moves it with the same answers
         // and expects no prepare: the answers are read again, found equal, and the kept statement
         // stays.
         ++callback->Version;
       },
       {changed}, {u"UPDATE ORDERS SET ID = ?, NAME = ? WHERE ID = ?"},
       [](TAdaptEnv& AEnv) {
         AEnv.Table->SetMetadataCallback(MakeIntf<TVersionedMetadataCallback, IQXDatSTableMetadataCallback>().Get());
       }},
      {"a versioned metadata callback's version, its answers as they were",
       [](TAdaptEnv& AEnv) { ++dynamic_cast<TVersionedMetadataCallback*>(AEnv.Table->GetMetadataCallback())->Version; },
       {}, {},
       [](TAdaptEnv& AEnv) {
         AEnv.Table->SetMetadataCallback(MakeIntf<TVersionedMetadataCallback, IQXDatSTableMetadataCallback>().Get());
       }},
  };
  for (const bool changedOnly : {true, false}) {
    for (const auto& c : cases) {
      const std::string name = std::string(c.Name) + (changedOnly ? ", changed columns" : ", every column");
      TAdaptEnv env([](TStubDialect& ADialect) { ADialect.TxMultiple = true; });
      env.Update()->SetUpdateChangedFields(changedOnly);
      // Part of the first statement's setting. What it causes to be prepared is dropped with the
      // log below, leaving only the effect of Between to be counted.
      if (c.Before) c.Before(env);
      TAdaptEnv::Edit(env.Row1, 1, u"x");
      EXPECT_EQ(env.Post(env.Row1), EA::eaApplied) << name;
      env.Log();
      c.Between(env);
      TAdaptEnv::Edit(env.Row2, 1, u"y");
      TParamCapture capture;
      EXPECT_EQ(env.Post(env.Row2), EA::eaApplied) << name;
      EXPECT_EQ(env.Prepares(), changedOnly ? c.Changed : c.All) << name;
      ASSERT_EQ(capture.Runs.size(), 1u) << name;
      // A reused statement must carry the second row's values; the name and the original key show
      // that none were left over from row 1.
      EXPECT_NE(capture.Runs[0].find(u"NEW_NAME=y"), String::npos) << name << ": " << U8(capture.Runs[0]);
      EXPECT_NE(capture.Runs[0].find(u"OLD_ID=2"), String::npos) << name << ": " << U8(capture.Runs[0]);
    }
  }
}

// A statement kept for a row shape binds every later row of the shape to that row's own values,
// with the parameter types the column definitions map to now: also after something retyped the
// kept statement's parameters, and when the format options map a column to another type between
// rows. Both for a statement that depends on the row (changed columns only) and one the update
// slot keeps (every column).
TEST(DAptPost, KeptStatementsBindEachRowsOwnValuesAndTypes) {
  // The second run is given in full and the third is derived from it. NAME has a size of 20, so a
  // largest string size of 10 makes it a memo, and its parameter turns from ftWideString into
  // ftWideMemo without the column itself being touched.
  const struct {
    const char* Name;
    std::function<void(TAdaptEnv&)> Between;
    const char16_t* SecondRun;  // changed columns only; every column adds NEW_ID and NEW_QTY
  } cases[] = {
      {"nothing", [](TAdaptEnv&) {}, u"NEW_NAME=y:ftWideString;OLD_ID=2:ftInteger"},
      {"the parameters retyped",
       [](TAdaptEnv&) {
         TestDriverScript().OnExecute = [](IQXPhysCommand* ACmd) {
           for (int i = 0; i < ACmd->GetParams()->GetCount(); ++i)
             ACmd->GetParams()->GetItems(i)->SetDataType(TFieldType::ftString);
         };
       },
       u"NEW_NAME=y:ftWideString;OLD_ID=2:ftInteger"},
      {"longer strings mapped to memos",
       [](TAdaptEnv& AEnv) { AEnv.Select->GetOptions()->GetFormatOptions()->SetMaxStringSize(10); },
       u"NEW_NAME=y:ftWideMemo;OLD_ID=2:ftInteger"},
  };
  for (const bool changedOnly : {true, false}) {
    for (const auto& c : cases) {
      const std::string name = std::string(c.Name) + (changedOnly ? ", changed columns" : ", every column");
      TAdaptEnv env;
      env.Update()->SetUpdateChangedFields(changedOnly);
      TAdaptEnv::Edit(env.Row1, 1, u"x");
      EXPECT_EQ(env.Post(env.Row1), EA::eaApplied) << name;
      // Set by the case's hook after the first row ran, read before the second row's hook runs.
      Lines runs;
      auto capture = [&](IQXPhysCommand* ACmd) {
        String run;
        TQXParams* params = ACmd->GetParams();
        for (int i = 0; i < params->GetCount(); ++i) {
          TQXParam* p = params->GetItems(i);
          // For statements with every column these two are left out, so that one expected text
          // serves both kinds of statement.
          if (!changedOnly && (p->GetName() == u"NEW_ID" || p->GetName() == u"NEW_QTY")) continue;
          run += (run.empty() ? u"" : u";") + p->GetName() + u"=" + VarToStr(p->GetAsVariant()) + u":" +
                 GetEnumName(p->GetDataType());
        }
        runs.push_back(run);
      };
      // Cleared so that whatever is found after Between was put there by the case.
      TestDriverScript().OnExecute = nullptr;
      c.Between(env);
      // The case's hook retypes after the statement ran; the capture sees what the row bound.
      auto hook = TestDriverScript().OnExecute;
      TestDriverScript().OnExecute = [&](IQXPhysCommand* ACmd) {
        // Order matters: the types are noted as the row bound them, and only then does the case's
        // hook spoil them. The damage done in one run would thus show in the next, which is why
        // two more rows are posted.
        capture(ACmd);
        if (hook) hook(ACmd);
      };
      for (int i = 0; i < 2; ++i) {
        TQXDatSRow* row = i == 0 ? env.Row2 : env.Row1;
        TAdaptEnv::Edit(row, 1, i == 0 ? u"y" : u"z");
        EXPECT_EQ(env.Post(row), EA::eaApplied) << name;
      }
      TestDriverScript().OnExecute = nullptr;
      ASSERT_EQ(runs.size(), 2u) << name;
      EXPECT_EQ(U8(runs[0]), U8(c.SecondRun)) << name;
      String third = c.SecondRun;
      // Turns the second run's text into the third's: "NEW_NAME=y:ftWideString;OLD_ID=2:ftInteger"
      // becomes "NEW_NAME=z:ftWideString;OLD_ID=1:ftInteger". Row 1 is posted twice in this test,
      // and its key is still the original 1.
      third = StringReplace(StringReplace(third, u"=y", u"=z", {}), u"OLD_ID=2", u"OLD_ID=1", {});
      EXPECT_EQ(U8(runs[1]), U8(third)) << name;
    }
  }
}

// An option a post reads (which requests are enabled, whether row counts are checked) counts from
// the next post on when it changes in between, set on the select command or inherited from the
// connection.
TEST(DAptPost, AnOptionChangedBetweenPostsCountsForTheNext) {
  // The second post's statement changes no row, so each code tells how far it got: 400 when the
  // row count was checked, 405 when the request was refused before any statement, and 0 when
  // neither the request nor the count was objected to.
  const struct {
    const char* Name;
    std::function<void(TAdaptEnv&)> Between;
    int Code;  // of the second post
  } cases[] = {
      {"nothing (rows counted)", [](TAdaptEnv&) {}, 400},
      {"updates disabled on the select command", [](TAdaptEnv& AEnv) { AEnv.Update()->SetEnableUpdate(false); }, 405},
      {"updates disabled on the connection",
       [](TAdaptEnv& AEnv) { AEnv.Conn->GetOptions()->GetUpdateOptions()->SetEnableUpdate(false); }, 405},
      {"row counts off on the connection",
       [](TAdaptEnv& AEnv) { AEnv.Conn->GetOptions()->GetUpdateOptions()->SetCountUpdatedRecords(false); }, 0},
  };
  for (const auto& c : cases) {
    TAdaptEnv env;
    TAdaptEnv::Edit(env.Row1, 1, u"x");
    EXPECT_EQ(env.Post(env.Row1), EA::eaApplied) << c.Name;
    c.Between(env);
    // A statement that changes no row: counted, the post fails.
    TestDriverScript().RowsAffected = 0;
    TAdaptEnv::Edit(env.Row2, 1, u"y");
    EA action = EA::eaDefault;
    // Called directly rather than through Post, since the action is wanted after the exception
    // too.
    const TCaughtError e = CatchQX([&] { env.Adapter->Update(env.Row2, action, {}, AR::arFromRow); });
    EXPECT_EQ(e.Code, c.Code) << c.Name << ": " << U8(e.Message);
    EXPECT_EQ(action, c.Code == 0 ? EA::eaApplied : EA::eaFail) << c.Name;
  }
}

// What an execution reads of the options (its time limit, whether it waits for locks, whether it
// may show a dialog) follows a change made between two posts of one statement, at any level of the
// chain, in immediate posts and between journal runs.
TEST(DAptPost, ExecutionOptionsChangedBetweenPostsReachTheKeptStatement) {
  struct Seen {
    uint32_t Timeout;
    bool LockWait;
    bool Silent;
    bool operator==(const Seen&) const = default;
  };
  // Second is what the second execution must see; the first always has to see no time limit, no
  // lock waits and silent mode. A value set on the connection gets through because the select
  // command has none of its own in its way.
  const struct {
    const char* Name;
    std::function<void(TAdaptEnv&)> Between;
    Seen Second;
  } cases[] = {
      {"nothing", [](TAdaptEnv&) {}, {TQXStanAsyncExecutor::CInfinite, false, true}},
      {"a time limit on the select command",
       [](TAdaptEnv& AEnv) { AEnv.Select->GetOptions()->GetResourceOptions()->SetCmdExecTimeout(60000); },
       {60000, false, true}},
      {"a time limit on the connection",
       [](TAdaptEnv& AEnv) { AEnv.Conn->GetOptions()->GetResourceOptions()->SetCmdExecTimeout(50000); },
       {50000, false, true}},
      {"lock waits on the connection",
       [](TAdaptEnv& AEnv) { AEnv.Conn->GetOptions()->GetUpdateOptions()->SetLockWait(true); },
       {TQXStanAsyncExecutor::CInfinite, true, true}},
      {"dialogs allowed on the select command",
       [](TAdaptEnv& AEnv) { AEnv.Select->GetOptions()->GetResourceOptions()->SetSilentMode(false); },
       {TQXStanAsyncExecutor::CInfinite, false, false}},
  };
  for (const bool journal : {false, true}) {
    for (const auto& c : cases) {
      const std::string name = std::string(c.Name) + (journal ? " (journal)" : " (immediate)");
      TAdaptEnv env;
      std::vector<Seen> seen;
      TestDriverScript().OnExecute = [&seen](IQXPhysCommand* ACmd) {
        // The options are read from the executing command itself, at the moment of execution, so a
        // command kept from the first post shows whether the change has reached it.
        const IPtr<IQXStanOptions> options = ACmd->GetOptions();
        seen.push_back({options->GetResourceOptions()->GetCmdExecTimeout(),
                        options->GetUpdateOptions()->GetLockWait(), options->GetResourceOptions()->GetSilentMode()});
      };
      auto post = [&](TQXDatSRow* ARow, const Variant& AValue) {
        TAdaptEnv::Edit(ARow, 1, AValue);
        if (journal) {
          EXPECT_EQ(env.Adapter->Update(-1), 0) << name;
          // Posted, the row leaves the journal before the next run.
          ARow->AcceptChanges();
        } else
          EXPECT_EQ(env.Post(ARow), EA::eaApplied) << name;
      };
      post(env.Row1, u"x");
      c.Between(env);
      post(env.Row2, u"y");
      ASSERT_EQ(seen.size(), 2u) << name;
      EXPECT_EQ(seen[0], (Seen{TQXStanAsyncExecutor::CInfinite, false, true})) << name;
      EXPECT_EQ(seen[1], c.Second) << name;
      TestDriverScript().OnExecute = nullptr;
    }
  }
}

// The key itself is edited here. The SET part takes the current values, 7 for the ID and the
// untouched 5 for QTY, while the WHERE must look for the key the server still has, 1; with the new
// key it would find no row.
TEST(DAptPost, BuiltUpdateBindsOriginalKeyAndCurrentValues) {
  TAdaptEnv env;
  TParamCapture capture;
  env.Row1->BeginEdit();
  env.Row1->SetData(0, Variant(7));
  env.Row1->SetData(1, Variant(u"new"));
  env.Row1->EndEdit();
  EXPECT_EQ(env.Post(env.Row1), EA::eaApplied);
  EXPECT_EQ(env.Prepares(), (Lines{u"UPDATE ORDERS SET ID = ?, NAME = ?, QTY = ? WHERE ID = ?"}));
  EXPECT_EQ(capture.Runs, (Lines{u"NEW_ID=7;NEW_NAME=new;NEW_QTY=5;OLD_ID=1"}));
  EXPECT_EQ(env.Row1->GetRowState(), RS::rsModified) << "accepting is the caller's";
}

// A name is read in parts: OLD_ or NEW_ picks the version and no prefix gives the default one,
// "P$_" with a number picks a column by position, and a suffix from "#" on is ignored. Letters
// compare without regard to case. A number past the columns, negative, missing or too large names
// no column, and the answer is then -1 with no row.
TEST(DAptPost, ParameterNamesResolveAgainstTheRow) {
  TAdaptEnv env;
  TAdaptEnv::Edit(env.Row1, 1, u"new");
  using V = TQXDatSRowVersion;
  struct Case {
    const char16_t* Name;
    int Column;
    V Version;
  };
  const Case cases[] = {
      {u"OLD_NAME", 1, V::rvOriginal},
      {u"NEW_NAME$#1", 1, V::rvCurrent},
      {u"name", 1, V::rvDefault},
      {u"new_p$_2", 2, V::rvCurrent},
      {u"OLD_P$_0", 0, V::rvOriginal},
      {u"NEW_P$_1#x", 1, V::rvCurrent},
      {u"NEW_UNKNOWN", -1, V::rvCurrent},
      {u"NEW_P$_3", -1, V::rvCurrent},                 // past the columns
      {u"NEW_P$_99999999999999999999", -1, V::rvCurrent},
      {u"NEW_P$_-1", -1, V::rvCurrent},
      {u"NEW_P$_1$_0", -1, V::rvCurrent},              // NAME holds no nested table
      {u"NEW_P$_", -1, V::rvCurrent},
  };
  for (const Case& c : cases) {
    const TQXDAptParamTarget t = QXDAptParseParamName(c.Name, env.Row1);
    EXPECT_EQ(t.FColumn, c.Column) << U8(c.Name);
    EXPECT_EQ(t.FVersion, c.Version) << U8(c.Name);
    EXPECT_EQ(t.FRow, c.Column < 0 ? nullptr : env.Row1) << U8(c.Name);
  }

  // Bound through an application command: names that name no column keep their values.
  IPtr<IQXPhysCommand> cmd = env.AppCommand(u"UPDATE ORDERS SET NAME = :N WHERE NAME = :O",
                                            {u"NEW_NAME", u"NEW_NAME$#1", u"OLD_NAME", u"NEW_P$_9", u"NEW_P$_1$_0"});
  // Values given by the application for names that resolve to nothing. They have to reach the
  // statement as they are, not emptied by the binding.
  cmd->GetParams()->FindParam(u"NEW_P$_9")->SetAsVariant(u"own");
  cmd->GetParams()->FindParam(u"NEW_P$_1$_0")->SetAsVariant(u"own");
  // Output parameters come back into the row's current values, "OLD_" ones nowhere.
  cmd->GetParams()->Add(u"NEW_QTY", Variant(77), TParamType::ptOutput);
  cmd->GetParams()->Add(u"OLD_ID", Variant(99), TParamType::ptOutput);
  env.Adapter->SetUpdateCommand(cmd.Get());
  TParamCapture capture;
  EXPECT_EQ(env.Post(env.Row1), EA::eaApplied);
  EXPECT_EQ(capture.Runs,
            (Lines{u"NEW_NAME=new;NEW_NAME$#1=new;OLD_NAME=a;NEW_P$_9=own;NEW_P$_1$_0=own;NEW_QTY=77;OLD_ID=99"}));
  // The output NEW_QTY=77 lands in the row, while the output OLD_ID=99 is not written back and the
  // key stays 1. Output parameters are not filled from the row beforehand either, as the capture
  // above shows 77 and 99.
  EXPECT_EQ(VarToStr(env.Row1->GetData(2)), u"77");
  EXPECT_EQ(VarToStr(env.Row1->GetData(0)), u"1");
  EXPECT_EQ(env.Row1->GetRowState(), RS::rsModified);
}

// A "P$_" path goes on into the row that a row column refers to. A path past the nested row's
// columns, into a missing nested row, or through a row-set column (a list, not one row) names no
// column.
TEST(DAptPost, ParameterPathsReachIntoNestedRows) {
  TQXDatSManager manager;  // outlives the adapter that binds its table
  TAdaptEnv env;
  // ORDERS (ID, NAME, HEAD row, LINES row set) over HEAD (NOTE, PARENT) and LINES (QTY, PARENT).
  auto make = [&](const String& AName, std::initializer_list<std::pair<const char16_t*, TQXDataType>> AColumns) {
    TQXDatSTable* table = manager.GetTables()->Add(AName);
    for (const auto& [name, type] : AColumns) table->GetColumns()->Add(name, type);
    return table;
  };
  TQXDatSTable* orders =
      make(u"ORDERS", {{u"ID", dtInt32}, {u"NAME", dtWideString}, {u"HEAD", dtRowRef}, {u"LINES", dtRowSetRef}});
  TQXDatSTable* head = make(u"HEAD", {{u"NOTE", dtWideString}, {u"PARENT", dtParentRowRef}});
  TQXDatSTable* lines = make(u"LINES", {{u"QTY", dtInt32}, {u"PARENT", dtParentRowRef}});
  manager.GetRelations()->Add(u"Head", u"HEAD", u"PARENT", orders, head, true, false);
  manager.GetRelations()->Add(u"Lines", u"LINES", u"PARENT", orders, lines, true, false);
  // Sets column 0 and, for a nested row, its parent before the row enters the table, which is what
  // ties it to its order.
  auto add = [](TQXDatSTable* ATable, const Variant& AValue, TQXDatSRow* AParent) {
    TQXDatSRow* row = ATable->NewRow();
    row->SetData(0, AValue);
    if (AParent) row->SetParentRow(AParent);
    ATable->GetRows()->Add(row);
    return row;
  };
  TQXDatSRow* order = add(orders, 1, nullptr);
  TQXDatSRow* note = add(head, u"n1", order);
  add(lines, 5, order);
  // An order without a HEAD row, so a path through column 2 finds nothing to go on into.
  TQXDatSRow* bare = add(orders, 2, nullptr);
  manager.AcceptChanges();
  // The accepted n1 becomes the nested row's original and n2 its current value, so OLD_ and NEW_
  // can be told apart.
  TAdaptEnv::Edit(note, 0, u"n2");

  struct Case {
    const char16_t* Name;
    TQXDatSRow* Row;
    TQXDatSRow* Holder;
    int Column;
  };
  const Case cases[] = {
      {u"NEW_P$_2$_0", order, note, 0},
      {u"old_p$_2$_0", order, note, 0},
      {u"NEW_P$_2$_2", order, nullptr, -1},  // past HEAD's columns
      {u"NEW_P$_2$_0", bare, nullptr, -1},   // no nested row
      {u"NEW_P$_3$_0", order, nullptr, -1},  // LINES holds a list
      {u"NEW_P$_2$_0$_0", order, nullptr, -1},
  };
  for (const Case& c : cases) {
    const TQXDAptParamTarget t = QXDAptParseParamName(c.Name, c.Row);
    EXPECT_EQ(t.FColumn, c.Column) << U8(c.Name);
    EXPECT_EQ(t.FRow, c.Holder) << U8(c.Name);
  }

  // Bound through an application command: each version of the nested row's value.
  env.Adapter->SetDatSTable(orders);
  IPtr<IQXPhysCommand> cmd = env.AppCommand(u"UPDATE HEAD SET NOTE = :N WHERE NOTE = :O",
                                            {u"NEW_P$_2$_0", u"OLD_P$_2$_0", u"NEW_P$_2$_9"});
  cmd->GetParams()->FindParam(u"NEW_P$_2$_9")->SetAsVariant(u"own");
  env.Adapter->SetUpdateCommand(cmd.Get());
  TParamCapture capture;
  EA action = EA::eaDefault;
  // The request is named outright, because the edit was made to the nested HEAD row and not to the
  // order being posted.
  env.Adapter->Update(order, action, {}, AR::arUpdate);
  EXPECT_EQ(action, EA::eaApplied);
  EXPECT_EQ(capture.Runs, (Lines{u"NEW_P$_2$_0=n2;OLD_P$_2$_0=n1;NEW_P$_2$_9=own"}));
  // The manager owns these tables, so the adapter lets go of ORDERS here.
  env.Adapter->SetDatSTable(nullptr);
}

TEST(DAptPost, ARequestTheOptionsRejectTouchesNothing) {
  TAdaptEnv env;
  env.Update()->SetLockMode(TQXLockMode::lmPessimistic);
  env.Update()->SetLockPoint(TQXLockPoint::lpImmediate);
  // Starts as a failure so that eaApplied can only have been set by the call. A deferred lock
  // request does not fit a lock point of lpImmediate: it counts as done, but the row has no lock
  // ID and the driver was not called.
  EA action = EA::eaFail;
  env.Adapter->Lock(env.Row1, action, {UO::uoDeferredLock});
  EXPECT_EQ(action, EA::eaApplied);
  EXPECT_EQ(env.Row1->GetDBLockID(), 0u);
  EXPECT_TRUE(TestDriverScript().TakeLog().empty());
}

TEST(DAptPost, TheUpdateHandlerDecides) {
  {  // eaApplied: no SQL at all
    TAdaptEnv env;
    auto handler = MakeIntf<TTestUpdateHandler, IQXDAptUpdateHandler>();
    static_cast<TTestUpdateHandler*>(handler.Get())->Answers = {EA::eaApplied};
    env.Adapter->SetUpdateHandler(handler.Get());
    TAdaptEnv::Edit(env.Row1, 1, u"z");
    EXPECT_EQ(env.Post(env.Row1), EA::eaApplied);
    EXPECT_TRUE(env.Log().empty());
  }
  {  // eaRetry from the error handler: the request runs again, the update handler with it
    TAdaptEnv env;
    auto update = MakeIntf<TTestUpdateHandler, IQXDAptUpdateHandler>();
    auto errors = MakeIntf<TTestRowErrorHandler, IQXStanErrorHandler>();
    static_cast<TTestRowErrorHandler*>(errors.Get())->Answers = {EA::eaRetry};
    env.Adapter->SetUpdateHandler(update.Get());
    env.Adapter->SetErrorHandler(errors.Get());
    // One failure only: the first attempt fails, the error handler answers eaRetry, and the second
    // succeeds. The update handler is asked again for the second attempt, giving two calls, two
    // executed statements and one message.
    TestDriverScript().FailingRows = {{0, 1}};
    TAdaptEnv::Edit(env.Row1, 1, u"z");
    EXPECT_EQ(env.Post(env.Row1), EA::eaApplied);
    EXPECT_EQ(static_cast<TTestUpdateHandler*>(update.Get())->Calls, 2);
    EXPECT_EQ(static_cast<TTestRowErrorHandler*>(errors.Get())->Messages, (Lines{u"row 0 failed"}));
    EXPECT_EQ(TestDriverScript().ExecutedRows, 2);
  }
}

TEST(DAptPost, DisabledRequestsRaise) {
  struct Case {
    AR Request;
    // The setter for the option of this request, kept as a member pointer so that one loop can
    // switch off a different option each time.
    void (TQXUpdateOptions::*Disable)(bool);
    int Code;
    const char16_t* Text;
  };
  const Case cases[] = {
      {AR::arInsert, &TQXUpdateOptions::SetEnableInsert, 406, u"Row inserting disabled"},
      {AR::arUpdate, &TQXUpdateOptions::SetEnableUpdate, 405, u"Row editing disabled"},
      {AR::arDelete, &TQXUpdateOptions::SetEnableDelete, 407, u"Row deleting disabled"},
  };
  for (const Case& c : cases) {
    TAdaptEnv env;
    (env.Update()->*c.Disable)(false);
    EA action = EA::eaDefault;
    // The request is named rather than taken from the row, so the unchanged row 1 can stand for
    // all three. The option is checked before anything is built, hence no prepared statement
    // below.
    const TCaughtError e = CatchQX([&] { env.Adapter->Update(env.Row1, action, {}, c.Request); });
    EXPECT_EQ(e.Code, c.Code);
    EXPECT_NE(e.Message.find(c.Text), String::npos) << U8(e.Message);
    EXPECT_EQ(action, EA::eaFail);
    EXPECT_TRUE(env.Prepares().empty());
  }
}

// A statement that changed no row is a failure only if counting is on. The message gives the count
// found against the one expected, the row keeps the error, and an error handler may still turn it
// into eaSkip, in which case nothing is raised.
TEST(DAptPost, RowCountsAreCheckedWhenAsked) {
  const String reasons =
      u"update table does not have PK or row identifier,\r\nrecord has been changed/deleted by another user";
  struct Case {
    const char* Name;
    AR Request;
    bool Count;
    std::vector<EA> HandlerAnswers;
    EA Action;
    String Message;  // empty: no error
  };
  const Case cases[] = {
      {"delete", AR::arDelete, true, {}, EA::eaFail,
       u"Delete command deleted [0] instead of [1] record.\r\nPossible reasons: " + reasons},
      {"update", AR::arUpdate, true, {}, EA::eaFail, u"Update command updated [0] instead of [1] record."},
      {"counting off", AR::arDelete, false, {}, EA::eaApplied, u""},
      {"skipped by the error handler", AR::arDelete, true, {EA::eaSkip}, EA::eaSkip, u""},
  };
  for (const Case& c : cases) {
    TAdaptEnv env;
    env.Update()->SetCountUpdatedRecords(c.Count);
    if (!c.HandlerAnswers.empty()) {
      auto errors = MakeIntf<TTestRowErrorHandler, IQXStanErrorHandler>();
      static_cast<TTestRowErrorHandler*>(errors.Get())->Answers = c.HandlerAnswers;
      env.Adapter->SetErrorHandler(errors.Get());
    }
    TestDriverScript().RowsAffected = 0;
    EA action = EA::eaDefault;
    const TCaughtError e = CatchQX([&] { env.Adapter->Update(env.Row1, action, {}, c.Request); });
    EXPECT_EQ(action, c.Action) << c.Name;
    if (c.Message.empty()) {
      EXPECT_EQ(e.Code, 0) << c.Name;
      // Without an expected message there is no exception and no row error to look at.
      continue;
    }
    EXPECT_EQ(e.Code, 400) << c.Name;
    EXPECT_NE(e.Message.find(c.Message), String::npos) << U8(e.Message);
    ASSERT_NE(env.Row1->GetRowError(), nullptr) << "the row keeps its error";
    EXPECT_EQ(env.Row1->GetRowError()->GetQXCode(), 400);
  }
}

TEST(DAptPost, AFailedStatementLeavesItsErrorOnTheRowAndTheKeptCommandInItsSlot) {
  TAdaptEnv env;
  TAdaptEnv::Edit(env.Row1, 1, u"y");
  EXPECT_EQ(env.Post(env.Row1), EA::eaApplied);
  // This statement writes every column and so lives in the update slot. There it survives another
  // row's failure, unlike a statement that depends on the row, which is built again after a failed
  // run.
  IPtr<IQXPhysCommand> kept = env.Adapter->GetUpdateCommand();
  ASSERT_TRUE(kept);
  TestDriverScript().FailingRows = {{0, 1}};
  TAdaptEnv::Edit(env.Row2, 1, u"z");
  EXPECT_NE(CatchQX([&] { env.Post(env.Row2); }).Code, 0);
  ASSERT_NE(env.Row2->GetRowError(), nullptr);
  EXPECT_EQ(env.Row2->GetRowError()->GetMessage(), u"row 0 failed");
  EXPECT_EQ(env.Adapter->GetUpdateCommand().Get(), kept.Get());
  EXPECT_EQ(env.Row1->GetRowError(), nullptr);
}

// What the server sends for a row read again: the three columns in the table's order, each with
// its origin in ORDERS so that it finds its local column. No rows at all stands for a row that is
// gone from the server.
TTestResultSet RefreshSet(std::vector<TQXVariantArray> ARows) {
  TTestResultSet set;
  set.Columns = {Col(u"ID", dtInt32, u"ORDERS", u"ID"), Col(u"NAME", dtWideString, u"ORDERS", u"NAME", {}, 20),
                 Col(u"QTY", dtInt32, u"ORDERS", u"QTY")};
  set.Rows = std::move(ARows);
  return set;
}

// The same empty answer has two outcomes. With RefreshDelete on, the local row is removed without
// an error, the action is eaExitFailure and row 1 must not be used any more. With it off, a count
// of 0 instead of 1 raises error 400 and both rows stay.
TEST(DAptPost, ARefreshOfARowGoneOnTheServerRemovesItWhenAsked) {
  for (const bool refreshDelete : {true, false}) {
    TAdaptEnv env;
    env.Update()->SetRefreshDelete(refreshDelete);
    TestDriverScript().ResultSets = {RefreshSet({})};
    EA action = EA::eaDefault;
    const TCaughtError e = CatchQX([&] { env.Adapter->FetchRow(env.Row1, action, -1, {FO::foData, FO::foClear}); });
    if (refreshDelete) {
      EXPECT_EQ(e.Code, 0);
      EXPECT_EQ(action, EA::eaExitFailure);
      EXPECT_EQ(env.Table->GetRows()->GetCount(), 1);
    } else {
      EXPECT_EQ(e.Code, 400);
      EXPECT_NE(e.Message.find(u"Fetch command fetched [0]"), String::npos) << U8(e.Message);
      EXPECT_EQ(env.Table->GetRows()->GetCount(), 2);
    }
  }
}

TEST(DAptPost, RefreshAfterPostingFollowsTheRefreshMode) {
  using RM = TQXRefreshMode;
  struct Case {
    const char* Name;
    RM Mode;
    bool InlineRefresh;
    bool AppFetch;
    bool Refreshed;
  };
  // On demand means only if there is something left to read: values that came back with the
  // statement itself, or an application fetch command, make the adapter leave the refresh out. The
  // mode for all columns refreshes even with the application's command.
  const Case cases[] = {
      {"manual", RM::rmManual, false, false, false},
      {"on demand", RM::rmOnDemand, false, false, true},
      {"on demand, refreshed inline", RM::rmOnDemand, true, false, false},
      {"on demand, application fetch command", RM::rmOnDemand, false, true, false},
      {"all, application fetch command", RM::rmAll, false, true, true},
  };
  for (const bool insert : {false, true}) {
    for (const Case& c : cases) {
      // QTY is one the server changes (a trigger's work): refreshed after posting.
      TAdaptEnv env([&](TStubDialect& d) { d.InlineRefresh = c.InlineRefresh; }, u"DriverID=Test", [](TAdaptEnv& e) {
        e.Table->GetColumns()->GetItemsI(2)->SetOptions(CPlain + coAfterInsChanged + coAfterUpdChanged);
      });
      env.Update()->SetRefreshMode(c.Mode);
      if (c.AppFetch) env.Adapter->SetFetchRowCommand(env.AppCommand(u"SELECT * FROM ORDERS WHERE ID = :ID", {u"ID"}).Get());
      // The ID has to be that of the posted row, 3 for the insert and 1 for the update; the QTY of
      // 9 appears nowhere else, so finding it proves the refresh.
      TestDriverScript().ResultSets = {RefreshSet({{Variant(insert ? 3 : 1), Variant(u"server"), Variant(9)}})};
      TQXDatSRow* row = env.Row1;
      if (insert)
        row = env.Insert({3, u"n", 1});
      else
        TAdaptEnv::Edit(row, 1, u"z");
      EXPECT_EQ(env.Post(row), EA::eaApplied) << c.Name;
      const Lines prepares = env.Prepares();
      EXPECT_EQ(prepares.size(), c.Refreshed ? 2u : 1u) << c.Name << (insert ? " insert" : " update");
      // Without a refresh the row keeps its own quantity: 1 as inserted, or the fetched 5 that the
      // update did not touch.
      EXPECT_EQ(VarToStr(row->GetData(2)), c.Refreshed ? u"9" : insert ? u"1" : u"5") << c.Name;
    }
  }
}

TEST(DAptPost, MergingKeepsAnUnchangedRowUnchangedAndReportsIdentities) {
  TAdaptEnv env(nullptr, u"DriverID=Test",
                [](TAdaptEnv& e) { e.Table->GetColumns()->GetItemsI(0)->SetAttributes({caBase, caAutoInc}); });
  TestDriverScript().ResultSets = {RefreshSet({{Variant(42), Variant(u"server"), Variant(9)}})};
  EA action = EA::eaDefault;
  // The row has no changes of its own, so merging must write the server's values to both versions;
  // with only the current one written it would turn into a modified row. The ID is an
  // auto-increment column here, and the 42 read for it is also what the connection then gives as
  // its last generated value.
  env.Adapter->FetchRow(env.Row1, action, -1, {FO::foData});
  EXPECT_EQ(action, EA::eaApplied);
  EXPECT_EQ(env.Row1->GetRowState(), RS::rsUnchanged);
  EXPECT_EQ(VarToStr(env.Row1->GetData(1)), u"server");
  EXPECT_EQ(VarToStr(env.Row1->GetData(1, TQXDatSRowVersion::rvOriginal)), u"server");
  EXPECT_EQ(VarToStr(env.Conn->GetLastAutoGenValue(String())), u"42");
}

// An application update command that reads the row back after its update, posted for one row
// after another: each row gets the values of the result set that follows its own update.
TEST(DAptPost, AnUpdateCommandsResultSetReachesEachRowPostedWithIt) {
  TAdaptEnv env;
  // The execute stands for the first set; the move after it reads the second.
  TTestResultSet readBack;
  // Holds NAME and QTY but no ID, so the key is not part of what is merged into the row.
  readBack.Columns = {Col(u"NAME", dtWideString, u"ORDERS", u"NAME", {}, 20), Col(u"QTY", dtInt32, u"ORDERS", u"QTY")};
  readBack.Rows = {{Variant(u"server"), Variant(9)}};
  TestDriverScript().ResultSets = {RefreshSet({}), readBack};
  IPtr<IQXPhysCommand> update = env.AppCommand(
      u"UPDATE ORDERS SET QTY = :NEW_QTY WHERE ID = :OLD_ID; SELECT NAME, QTY FROM ORDERS WHERE ID = :OLD_ID",
      {u"NEW_QTY", u"OLD_ID"});
  env.Adapter->SetUpdateCommand(update.Get());
  // Row 1 comes twice, after the command has already been run and read to its end for two rows;
  // each post has to start from the first result set again.
  for (TQXDatSRow* row : {env.Row1, env.Row2, env.Row1}) {
    // Writes 1, so the 9 found after the post must be the server's and not what was sent.
    TAdaptEnv::Edit(row, 2, 1);
    const std::string id = U8(VarToStr(row->GetData(0)));
    EXPECT_EQ(env.Post(row), EA::eaApplied) << id;
    EXPECT_EQ(VarToStr(row->GetData(1)), u"server") << id;
    EXPECT_EQ(VarToStr(row->GetData(2)), u"9") << id;
    row->AcceptChanges();
  }
}

TEST(DAptPost, InsertsFetchGeneratorsAndWriteServerBlobsAfterwards) {
  {  // generator values are read before the INSERT runs
    TAdaptEnv env([](TStubDialect& d) { d.GeneratorSupported = true; }, u"DriverID=Test",
                  [](TAdaptEnv& e) { e.Table->GetColumns()->GetItemsI(0)->SetAttributes({caBase, caAutoInc}); });
    // The driver is asked for a generator with or without a command, and both ways have to give
    // the one that knows sequences.
    TestDriverScript().MakeGenerator = [](IQXPhysConnection* AConn, IQXPhysCommand* ACmd) {
      return ACmd ? IPtr<IQXPhysCommandGenerator>(new TSequenceGenerator(ACmd))
                  : IPtr<IQXPhysCommandGenerator>(new TSequenceGenerator(AConn));
    };
    env.Update()->SetGeneratorName(u"GEN_ID");
    // Deferred leaves the ID empty when the row is made and fetches it when the row is posted, so
    // the SELECT for it is the first statement prepared in the log.
    env.Update()->SetFetchGeneratorsPoint(TQXFetchGeneratorsPoint::gpDeferred);
    TTestResultSet set;
    set.Columns = {Col(u"ID", dtInt32)};
    set.Rows = {{Variant(42)}};
    TestDriverScript().ResultSets = {set};
    TQXDatSRow* row = env.Insert({Variant(), u"n", 1});
    TParamCapture capture;
    EXPECT_EQ(env.Post(row), EA::eaApplied);
    const Lines prepares = env.Prepares();
    ASSERT_EQ(prepares.size(), 2u);
    EXPECT_EQ(prepares[0], u"SELECT NEXTVAL(GEN_ID) AS ID");
    EXPECT_EQ(prepares[1].rfind(u"INSERT INTO ORDERS", 0), 0u) << U8(prepares[1]);
    EXPECT_EQ(VarToStr(row->GetData(0)), u"42");
    // One entry although two statements were prepared: the SELECT of the generator is opened, not
    // executed. The INSERT then already binds the 42 it returned.
    ASSERT_EQ(capture.Runs.size(), 1u);
    EXPECT_NE(capture.Runs[0].find(u"=42"), String::npos) << U8(capture.Runs[0]);
  }
  {  // server blobs are written by an UPDATE after the INSERT
    // In this mode the INSERT cannot carry the blob, so one posted row takes two statements, and
    // the UPDATE has to follow the INSERT because it needs the row to exist.
    TAdaptEnv env([](TStubDialect& d) { d.InsertHBlobMode = TQXPhysInsertHBlobMode::hmUpdateAfterInsert; },
                  u"DriverID=Test", [](TAdaptEnv& e) { e.AddColumn(u"DOC", dtHBlob, CData, CPlain); });
    TQXDatSRow* row = env.Insert({4, u"n", 1, u"blob"});
    EXPECT_EQ(env.Post(row), EA::eaApplied);
    const Lines prepares = env.Prepares();
    ASSERT_EQ(prepares.size(), 2u);
    EXPECT_EQ(prepares[0].rfind(u"INSERT INTO ORDERS", 0), 0u) << U8(prepares[0]);
    EXPECT_EQ(prepares[1].rfind(u"UPDATE ORDERS SET DOC = ?", 0), 0u) << U8(prepares[1]);
  }
}

TEST(DAptPost, APessimisticLockLivesInItsOwnTransaction) {
  struct Case {
    TQXUpdateRowOptions UnlockOptions;
    const char16_t* End;
    const char16_t* Name;
  };
  // An unlock normally commits and keeps the edit, so NAME stays z. Cancelling rolls the
  // transaction back, and together with uoImmediateUpd it also undoes the local edit, so NAME is a
  // again.
  const Case cases[] = {{{}, u"commit 1", u"z"}, {{UO::uoCancelUnlock, UO::uoImmediateUpd}, u"rollback 1", u"a"}};
  for (const Case& c : cases) {
    TAdaptEnv env(NoAutoCommit);
    env.Update()->SetLockMode(TQXLockMode::lmPessimistic);
    env.Update()->SetLockPoint(TQXLockPoint::lpImmediate);
    EA action = EA::eaDefault;
    env.Adapter->Lock(env.Row1, action, {});
    EXPECT_EQ(action, EA::eaApplied);
    EXPECT_NE(env.Row1->GetDBLockID(), 0u);
    const Lines locking = env.Log();
    ASSERT_GE(locking.size(), 2u);
    EXPECT_EQ(locking[1], u"start 1");
    EXPECT_EQ(locking[2].rfind(u"prepare SELECT", 0), 0u) << "the row is read again under the lock";
    EXPECT_TRUE(env.Conn->GetTransaction()->GetActive()) << "the lock outlives the request";

    // Edited while the lock is held and not posted, which leaves the unlock to decide what becomes
    // of the change.
    TAdaptEnv::Edit(env.Row1, 1, u"z");
    env.Adapter->UnLock(env.Row1, action, c.UnlockOptions);
    EXPECT_EQ(action, EA::eaApplied);
    EXPECT_EQ(env.Row1->GetDBLockID(), 0u);
    // A server database ends the lock with its transaction: no unlock statement.
    EXPECT_EQ(env.Log(), (Lines{c.End}));
    EXPECT_EQ(VarToStr(env.Row1->GetData(1)), c.Name) << "uoImmediateUpd with uoCancelUnlock rejects";
  }
}

TEST(DAptPost, AFailingStatementRollsBackItsNestedLevelOnAtomicDatabases) {
  for (const bool atomic : {true, false}) {
    TAdaptEnv env([&](TStubDialect& d) {
      d.TxAutoCommit = false;
      d.TxNested = true;
      d.TxAtomic = atomic;
    });
    IPtr<IQXPhysTransaction> tx = env.Conn->GetTransaction();
    // The application's own transaction takes level 1, so the levels the posting opens start at 2.
    tx->StartTransaction();
    env.Log();
    TestDriverScript().FailingRows = {{0, 1}};
    TAdaptEnv::Edit(env.Row1, 1, u"z");
    // On an atomic database, where one failed statement would spoil the whole transaction, the
    // post works in levels of its own and rolls back just those. Otherwise no level is opened and
    // none has to be undone.
    EXPECT_NE(CatchQX([&] { env.Post(env.Row1); }).Code, 0);
    Lines stops;
    for (const String& s : env.Log())
      if (s.rfind(u"start", 0) == 0 || s.rfind(u"rollback", 0) == 0 || s.rfind(u"commit", 0) == 0) stops.push_back(s);
    // The statement's own level (its batch) sits inside the posting's.
    EXPECT_EQ(stops, atomic ? (Lines{u"start 2", u"start 3", u"rollback 3", u"rollback 2"}) : Lines{}) << atomic;
    // In both cases the application's transaction is still open at its own level, and its earlier
    // work is still there to commit.
    EXPECT_TRUE(tx->GetActive());
    EXPECT_EQ(tx->GetNestingLevel(), 1);
  }
}

TEST(DAptPost, AFailingTransactionStopNeverHidesTheFirstError) {
  struct Case {
    const char* Name;
    bool FailStatement;
    const char16_t* FailingSlot;
    String Message;
  };
  // When both fail, the statement's error is the cause and has to come through, not that of the
  // rollback which followed it. When the statement worked, the failing commit is the first error
  // and must not be swallowed.
  const Case cases[] = {
      {"statement and rollback fail", true, u"rollback", u"row 0 failed"},
      {"only the commit fails", false, u"commit", u"commit"},
  };
  for (const Case& c : cases) {
    TAdaptEnv env(NoAutoCommit);
    if (c.FailStatement) TestDriverScript().FailingRows = {{0, 1}};
    TestDriverScript().CommandFailures[c.FailingSlot] = TTestFailure{0, 1, TQXCommandExceptionKind::ekOther};
    TAdaptEnv::Edit(env.Row1, 1, u"z");
    // Stays empty if nothing is raised, and the search below then fails the case.
    String message;
    try {
      env.Post(env.Row1);
    } catch (const Exception& e) {
      message = e.GetMessage();
    }
    EXPECT_NE(message.find(c.Message), String::npos) << c.Name << ": " << U8(message);
  }
}

TEST(DAptPost, TracesNestInOrder) {
  TTestMoniFactories factories;
  TAdaptEnv env(nullptr, u"DriverID=Test;MonitorBy=Custom");
  // Turned on only after the environment is complete, so the events compared below start with the
  // post.
  env.Conn->SetTracing(true);
  TTestMoniClient* monitor = MonitorOf(env.Conn.Get());
  ASSERT_NE(monitor, nullptr);
  TAdaptEnv::Edit(env.Row1, 1, u"z");
  EXPECT_EQ(env.Post(env.Row1), EA::eaApplied);
  // The request's own trace lies wholly inside that of Update, so a start without its end, or an
  // end out of turn, changes the list.
  EXPECT_EQ(monitor->Lines(TQXMoniEventKind::ekAdaptUpdate),
            (Lines{u"ekAdaptUpdate esStart Update ARow.Table.Name=ORDERS",
                   u"ekAdaptUpdate esStart ProcessRequest ARow.Table.Name=ORDERS",
                   u"ekAdaptUpdate esEnd ProcessRequest ARow.Table.Name=ORDERS",
                   u"ekAdaptUpdate esEnd Update ARow.Table.Name=ORDERS"}));
  // The adapter's own errors are reported as they pass its error handler; the database's are
  // the command's to report.
  env.Update()->SetEnableUpdate(false);
  // Drops the command the first post left in the slot, so the second post starts afresh and meets
  // the disabled option. Exactly one error event is expected for it, though the exception passes
  // through several calls.
  env.Adapter->Reset();
  EXPECT_EQ(CatchQX([&] { env.Post(env.Row1); }).Code, 405);
  const Lines errors = monitor->Lines(TQXMoniEventKind::ekError);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find(u"ekError esProgress [Quonix][DApt]-405"), String::npos) << U8(errors[0]);
}

}  // namespace
