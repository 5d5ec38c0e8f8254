// Posting and reconciling cached changes: the journal walk of a table adapter and of a schema
// adapter (master and detail tables in one manager), the locked-post sequence, error limits,
// reconcile actions, the wait cursor, and the table adapters list with its reference counts.
#include "uQXDAptManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <algorithm>
#include <map>

#include "uQXGUIxIntf.h"
#include "uQXPhysTestDriver.h"
#include "uQXStanGUIHook.h"
#include "../stan/uQXStanAsync_fixture.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

using EA = TQXErrorAction;
using AR = TQXActionRequest;
using UO = TQXUpdateRowOption;
using RA = TQXDAptReconcileAction;
using RS = TQXDatSRowState;
using NK = TQXPhysNameKind;
using Lines = std::vector<String>;

// A row as "O1": the table's first letter and the row's ID.
String Key(TQXDatSRow* ARow) { return ARow->GetTable()->GetName().substr(0, 1) + VarToStr(ARow->GetData(0)); }

String OptionText(TQXUpdateRowOptions AOptions) {
  String s;
  if (AOptions.Contains(UO::uoDeferredLock)) s += u"D";
  if (AOptions.Contains(UO::uoCancelUnlock)) s += u"C";
  if (AOptions.Contains(UO::uoNoSrvRecord)) s += u"N";
  return s;
}

// Answers the requests of chosen rows (eaFail raises, as a failing statement does; everything
// else is applied without SQL) and reconciles rows from a script; records each call as
// "O1 Lock D" or "O1 reconcile".
class TScriptHandler : public TInterfacedObject, public IQXDAptUpdateHandler {
  QX_CLASS(TScriptHandler, TInterfacedObject)
  QX_INTERFACES(TInterfacedObject, IQXDAptUpdateHandler)
 public:
  std::map<String, EA> Answers;  // "O1 Lock" -> action
  std::map<String, RA> Reconciles;
  std::function<void(TQXDatSRow*, AR)> OnUpdate;
  bool ThrowInReconcile = false;
  Lines Calls;

  void UpdateRow(TQXDatSRow* ARow, TQXActionRequest ARequest, TQXUpdateRowOptions AOptions,
                 TQXErrorAction& AAction) override {
    const String call = Key(ARow) + u" " + TQXDAptTableAdapter::GetRequestName(ARequest);
    const String options = OptionText(AOptions);
    Calls.push_back(options.empty() ? call : call + u" " + options);
    if (OnUpdate) OnUpdate(ARow, ARequest);
    const auto it = Answers.find(call);
    AAction = it == Answers.end() ? EA::eaApplied : it->second;
    if (AAction == EA::eaFail) throw EQXException(1, u"row failed");
  }
  void ReconcileRow(TQXDatSRow* ARow, TQXDAptReconcileAction& AAction) override {
    Calls.push_back(Key(ARow) + u" reconcile");
    if (ThrowInReconcile) throw EQXException(1, u"handler failed");
    const auto it = Reconciles.find(Key(ARow));
    if (it != Reconciles.end()) AAction = it->second;
  }
};

// A schema adapter from the factory over an open fake connection, with the master ORDERS and
// the detail ITEMS (ID key, NAME), each with the fetched rows 1..3 and its table adapter, plus
// LOOSE, a table of the manager that no adapter knows. Locks are requested at posting time.
struct TSchemaEnv {
  TTestManagerScope Scope;
  IPtr<IQXPhysConnection> Conn;
  IPtr<IQXDAptSchemaAdapter> Schema;
  IPtr<IQXDAptTableAdapter> Orders, Items;
  IPtr<IQXDAptUpdateHandler> HandlerIntf = MakeIntf<TScriptHandler, IQXDAptUpdateHandler>();
  TScriptHandler& Handler = *static_cast<TScriptHandler*>(HandlerIntf.Get());
  TQXDatSManager* Manager = nullptr;

  explicit TSchemaEnv(const String& AConnText = u"DriverID=Test") {
    Conn = MakeConnection(Scope, AConnText);
    TopOptions(Conn)->SetSilentMode(false);
    Conn->Open();
    QXCreateInterface(Schema);
    Manager = Schema->GetDatSManager();
    Orders = AddTable(u"ORDERS");
    Items = AddTable(u"ITEMS");
    AddTable(u"LOOSE", false);
    Schema->SetUpdateHandler(HandlerIntf.Get());
    GStarts = GStops = GPushes = GPops = 0;
  }
  ~TSchemaEnv() {
    Orders = nullptr;
    Items = nullptr;
    Schema = nullptr;
  }

  IPtr<IQXDAptTableAdapter> AddTable(const String& AName, bool AWithAdapter = true) {
    TQXDatSTable* table = Manager->GetTables()->Add(AName);
    table->SetSourceName(AName);
    table->SetCheckNotNull(false);
    table->GetColumns()->Add(u"ID", TQXDataType::dtInt32);
    table->GetColumns()->Add(u"NAME", TQXDataType::dtWideString)->SetSize(20);
    TQXDatSLoadState state;
    table->BeginLoadData(state, TQXDatSHandleMode::lmFetching);
    for (int id = 1; id <= 3; ++id) {
      TQXDatSRow* row = table->NewRow(false);
      row->SetData(0, id);
      row->SetData(1, u"x");
      table->GetRows()->Add(row);
    }
    table->EndLoadData(state);
    if (!AWithAdapter) return nullptr;
    IPtr<IQXDAptTableAdapter> adapter = Schema->GetTableAdapters()->Add(AName, AName, AName);
    IPtr<IQXPhysCommand> select;
    Conn->CreateCommand(select);
    select->SetCommandText(u"SELECT * FROM " + AName);
    select->GetOptions()->GetUpdateOptions()->SetLockPoint(TQXLockPoint::lpDeferred);
    adapter->SetSelectCommand(select.Get());
    return adapter;
  }
  TQXDatSRow* Row(const String& AKey) {
    TQXDatSTable* table = nullptr;
    for (int i = 0; i < Manager->GetTables()->GetCount(); ++i)
      if (Manager->GetTables()->GetItemsI(i)->GetName()[0] == AKey[0]) table = Manager->GetTables()->GetItemsI(i);
    const int id = StrToInt(AKey.substr(1));
    for (int i = 0; i < table->GetRows()->GetCount(); ++i)
      if (table->GetRows()->GetItemsI(i)->GetData(0).AsInteger() == id) return table->GetRows()->GetItemsI(i);
    return nullptr;
  }
  void Edit(const String& AKey, const String& AName = u"y") {
    TQXDatSRow* row = Row(AKey);
    row->BeginEdit();
    row->SetData(1, AName);
    row->EndEdit();
  }
  void Delete(const String& AKey) { Row(AKey)->Delete(); }
  void Insert(const String& ATable, int AID) {
    TQXDatSTable* table = Manager->GetTables()->TableByName(ATable);
    TQXDatSRow* row = table->NewRow(false);
    row->SetData(0, AID);
    table->GetRows()->Add(row);
  }
  void Fail(const String& AKey) {
    EQXException e(1, u"failed before");
    Row(AKey)->SetRowError(&e);
  }
  // The rows in the journal, in change order.
  Lines Journal() {
    Lines rows;
    TQXDatSUpdatesJournal* journal = Manager->GetUpdates();
    for (TQXDatSRow* r = journal->FirstChange(nullptr); r; r = journal->NextChange(r, nullptr)) rows.push_back(Key(r));
    return rows;
  }
};

// A GUI in the test's thread with a counting wait cursor: the processor is not silent unless told so.
class DAptJournal : public ::testing::Test {
 protected:
  TTestGUIScope FGUI;
};

// =============================================================================================
// Process

TEST_F(DAptJournal, OneWalkInChangeOrderAcrossMasterAndDetail) {
  TSchemaEnv env;
  env.Edit(u"O1");
  env.Edit(u"I1");
  env.Edit(u"L1");
  env.Delete(u"O3");
  env.Insert(u"ITEMS", 4);
  // Posting O1 changes I1 again: it keeps its place and is met once.
  env.Handler.OnUpdate = [&](TQXDatSRow* ARow, AR ARequest) {
    if (Key(ARow) == u"O1" && ARequest == AR::arUpdate) env.Edit(u"I1", u"again");
  };
  EXPECT_EQ(env.Schema->Update(-1), 1) << "L1 fails: no adapter posts it";
  EXPECT_EQ(env.Handler.Calls,
            (Lines{u"O1 Lock D", u"O1 Update", u"O1 UnLock", u"I1 Lock D", u"I1 Update", u"I1 UnLock", u"O3 Lock D",
                   u"O3 Delete", u"O3 UnLock N", u"I4 Insert N"}));
  EXPECT_EQ(VarToStr(env.Row(u"I1")->GetData(1)), u"again");
  EXPECT_FALSE(env.Manager->GetUpdates()->GetLocked());
}

// A change of a table no adapter serves is no posted change: it fails with 408 naming the table,
// stays pending with that error, and counts against the limit like any failed row.
TEST_F(DAptJournal, AChangeNoAdapterServesFailsAndStaysPending) {
  struct Case {
    int MaxErrors;
    int Result;
    bool OrdersPosted;
  };
  const Case cases[] = {{-1, 2, true}, {0, 1, false}, {1, 2, false}, {2, 2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.MaxErrors);
    TSchemaEnv env;
    env.Edit(u"L1");
    env.Delete(u"L2");
    env.Edit(u"O1");
    EXPECT_EQ(env.Schema->Update(c.MaxErrors), c.Result);
    EXPECT_EQ(env.Handler.Calls.empty(), !c.OrdersPosted);
    TQXDatSRow* loose = env.Row(u"L1");
    ASSERT_NE(loose->GetRowError(), nullptr);
    EXPECT_EQ(loose->GetRowError()->GetQXCode(), 408);
    EXPECT_NE(loose->GetRowError()->GetMessage().find(u"[LOOSE]"), String::npos);
    EXPECT_EQ(loose->GetRowState(), TQXDatSRowState::rsModified);
    EXPECT_EQ(env.Journal(), (Lines{u"L1", u"L2", u"O1"})) << "nothing taken as posted";
  }
}

TEST_F(DAptJournal, FailedRowsCountAgainstTheLimit) {
  struct Case {
    int MaxErrors;
    int Result;
    size_t Posted;  // rows whose update was sent
  };
  // Four changes; the updates of O1, I1 and O2 fail.
  const Case cases[] = {{-1, 3, 4}, {0, 1, 1}, {2, 3, 3}, {3, 3, 4}};
  for (const Case& c : cases) {
    TSchemaEnv env;
    for (const char16_t* key : {u"O1", u"I1", u"O2", u"I2"}) env.Edit(key);
    for (const char16_t* call : {u"O1 Update", u"I1 Update", u"O2 Update"}) env.Handler.Answers[call] = EA::eaFail;
    EXPECT_EQ(env.Schema->Update(c.MaxErrors), c.Result) << c.MaxErrors;
    const auto posted = std::count_if(env.Handler.Calls.begin(), env.Handler.Calls.end(),
                                      [](const String& ACall) { return ACall.ends_with(u" Update"); });
    EXPECT_EQ(static_cast<size_t>(posted), c.Posted) << c.MaxErrors;
  }
}

TEST_F(DAptJournal, LockedPostSequence) {
  struct Case {
    const char* Name;
    std::function<void(TSchemaEnv&)> Change;
    const char16_t* Failing;
    Lines Calls;
  };
  const Case cases[] = {
      {"failing lock: no update, the lock cancelled", [](TSchemaEnv& e) { e.Edit(u"O1"); }, u"O1 Lock",
       {u"O1 Lock D", u"O1 UnLock C"}},
      {"failing update", [](TSchemaEnv& e) { e.Edit(u"O1"); }, u"O1 Update",
       {u"O1 Lock D", u"O1 Update", u"O1 UnLock C"}},
      {"failing delete keeps the server record", [](TSchemaEnv& e) { e.Delete(u"O1"); }, u"O1 Delete",
       {u"O1 Lock D", u"O1 Delete", u"O1 UnLock C"}},
      {"failing insert: no lock", [](TSchemaEnv& e) { e.Insert(u"ORDERS", 9); }, u"O9 Insert", {u"O9 Insert N"}},
  };
  for (const Case& c : cases) {
    TSchemaEnv env;
    c.Change(env);
    env.Edit(u"I2");
    env.Handler.Answers[c.Failing] = EA::eaFail;
    EXPECT_EQ(env.Schema->Update(-1), 1) << c.Name;
    Lines expected = c.Calls;
    for (const char16_t* call : {u"I2 Lock D", u"I2 Update", u"I2 UnLock"}) expected.push_back(call);
    EXPECT_EQ(env.Handler.Calls, expected) << c.Name << ": the walk goes on";
  }
}

TEST_F(DAptJournal, TableAdapterWalksItsOwnTableUnderTheWaitCursor) {
  TSchemaEnv env;
  env.Edit(u"O1");
  env.Edit(u"I1");
  env.Edit(u"O2");
  EXPECT_EQ(env.Orders->Update(-1), 0);
  EXPECT_EQ(env.Handler.Calls, (Lines{u"O1 Lock D", u"O1 Update", u"O1 UnLock", u"O2 Lock D", u"O2 Update", u"O2 UnLock"}));
  EXPECT_EQ(GStarts, 1);
  EXPECT_EQ(GStops, 1);
}

TEST_F(DAptJournal, RunsAreTracedWithTheTableTheyAreLimitedTo) {
  TTestMoniFactories factories;
  TSchemaEnv env(u"DriverID=Test;MonitorBy=Custom");
  env.Conn->SetTracing(true);
  TTestMoniClient* monitor = MonitorOf(env.Conn.Get());
  ASSERT_NE(monitor, nullptr);
  EXPECT_EQ(env.Orders->Update(-1), 0);
  EXPECT_TRUE(env.Schema->Reconcile());
  EXPECT_EQ(monitor->Lines(TQXMoniEventKind::ekAdaptUpdate),
            (Lines{u"ekAdaptUpdate esStart Process LimitToTable=ORDERS", u"ekAdaptUpdate esEnd Process LimitToTable=ORDERS",
                   u"ekAdaptUpdate esStart Reconcile", u"ekAdaptUpdate esEnd Reconcile"}));
}

// =============================================================================================
// Reconcile

TEST_F(DAptJournal, ReconcileActions) {
  struct Case {
    RA Action;
    RS State;  // O1's state afterwards
    bool Errors;
    bool Result;  // no changes remain
    const char16_t* LastCall;
  };
  const Case cases[] = {
      {RA::raSkip, RS::rsModified, true, false, u"O1 reconcile"},
      {RA::raMerge, RS::rsUnchanged, false, true, u"O1 reconcile"},
      {RA::raCorrect, RS::rsModified, false, false, u"O1 reconcile"},
      {RA::raCancel, RS::rsUnchanged, false, true, u"O1 reconcile"},
      {RA::raRefresh, RS::rsModified, false, false, u"O1 FetchRow"},
  };
  for (const Case& c : cases) {
    TSchemaEnv env;
    env.Edit(u"O1", u"mine");
    env.Fail(u"O1");
    env.Handler.Reconciles[u"O1"] = c.Action;
    env.Handler.Answers[u"O1 FetchRow"] = EA::eaApplied;
    EXPECT_EQ(env.Orders->Reconcile(), c.Result) << static_cast<int>(c.Action);
    TQXDatSRow* row = env.Row(u"O1");
    EXPECT_EQ(row->GetRowState(), c.State) << static_cast<int>(c.Action);
    EXPECT_EQ(row->GetHasErrors(), c.Errors) << static_cast<int>(c.Action);
    EXPECT_EQ(env.Handler.Calls.back(), c.LastCall) << static_cast<int>(c.Action);
    EXPECT_EQ(VarToStr(row->GetData(1)), c.Action == RA::raCancel ? u"x" : u"mine");
    EXPECT_EQ(GPushes, 1);
    EXPECT_EQ(GPops, 1);
  }
}

TEST_F(DAptJournal, ReconcileAbortLeavesLaterRowsAndRowsWithoutErrorsAlone) {
  TSchemaEnv env;
  env.Edit(u"I1");
  env.Edit(u"O1");
  env.Edit(u"O2");
  env.Fail(u"O1");
  env.Fail(u"O2");
  env.Handler.Reconciles = {{u"O1", RA::raAbort}, {u"O2", RA::raMerge}};
  EXPECT_FALSE(env.Schema->Reconcile());
  EXPECT_EQ(env.Handler.Calls, (Lines{u"O1 reconcile"}));
  EXPECT_TRUE(env.Row(u"O2")->GetHasErrors());
  EXPECT_EQ(env.Journal(), (Lines{u"I1", u"O1", u"O2"}));
}

TEST_F(DAptJournal, ReconcileWithoutAHandlerTouchesNothingAndTellsWhetherChangesRemain) {
  TSchemaEnv env;
  env.Schema->SetUpdateHandler(nullptr);
  EXPECT_TRUE(env.Schema->Reconcile()) << "nothing to post";
  env.Edit(u"I1");
  env.Fail(u"I1");
  EXPECT_FALSE(env.Schema->Reconcile()) << "a failed row is still waiting";
  EXPECT_TRUE(env.Orders->Reconcile()) << "limited to a table without changes";
  EXPECT_FALSE(env.Items->Reconcile());
  EXPECT_TRUE(env.Row(u"I1")->GetHasErrors());
}

TEST_F(DAptJournal, AHandlerExceptionPassesWithJournalUnlockedAndCursorStopped) {
  TSchemaEnv env;
  env.Edit(u"O1");
  env.Fail(u"O1");
  env.Handler.ThrowInReconcile = true;
  EXPECT_EQ(CatchQX([&] { env.Orders->Reconcile(); }).Message, u"handler failed");
  EXPECT_FALSE(env.Manager->GetUpdates()->GetLocked());
  EXPECT_EQ(GPushes, GPops);
  EXPECT_EQ(GStarts, 1);
  EXPECT_EQ(GStops, 1);
}

TEST_F(DAptJournal, ASilentConnectionShowsNoCursor) {
  TSchemaEnv env;
  TopOptions(env.Conn)->SetSilentMode(true);
  env.Edit(u"O1");
  env.Fail(u"O1");
  env.Handler.Reconciles[u"O1"] = RA::raMerge;
  EXPECT_TRUE(env.Orders->Reconcile());
  EXPECT_EQ(env.Orders->Update(-1), 0);
  EXPECT_EQ(GStarts + GPushes, 0);
}

// =============================================================================================
// The list and the schema adapter

TEST_F(DAptJournal, LookupTakesTheFirstMatchAndRemoveOfAStrangerChangesNothing) {
  TSchemaEnv env;
  IPtr<IQXDAptTableAdapters> list = env.Schema->GetTableAdapters();
  IPtr<IQXDAptTableAdapter> twin = list->Add(u"OTHER", u"ORDERS", u"OTHER");
  EXPECT_EQ(list->Lookup(u"orders", NK::nkDatS).Get(), env.Orders.Get());
  EXPECT_EQ(list->Lookup(u"other", NK::nkSource).Get(), twin.Get());
  EXPECT_EQ(list->Lookup(u"NONE", NK::nkSource).Get(), nullptr);
  IPtr<IQXDAptTableAdapter> stranger;
  QXCreateInterface(stranger);
  list->Remove(stranger.Get());
  EXPECT_EQ(list->GetCount(), 3);
  list->Remove(u"OTHER", NK::nkSource);
  EXPECT_EQ(list->GetCount(), 2);
  EXPECT_EQ(twin->GetTableMappings().Get(), nullptr);
  EXPECT_NE(env.Orders->GetDatSTable(), nullptr) << "a table found by name stays with the manager";
}

TEST_F(DAptJournal, ReferencesMoveWithAnAdapterBetweenSchemaAdapters) {
  TTestManagerScope scope;
  IPtr<IQXDAptSchemaAdapter> first, second;
  QXCreateInterface(first);
  QXCreateInterface(second);
  auto* firstObj = static_cast<TQXDAptSchemaAdapter*>(first.Get());
  auto* secondObj = static_cast<TQXDAptSchemaAdapter*>(second.Get());
  TQXDatSTable* table = first->GetDatSManager()->GetTables()->Add(u"T");
  table->CountRef(0);  // the adapter's reference will be the only one
  second->GetDatSManager();
  const int32_t firstBase = firstObj->RefCount(), secondBase = secondObj->RefCount();

  IPtr<IQXDAptTableAdapter> adapter = first->GetTableAdapters()->Add(u"T", u"T", u"T");
  IPtr<IQXDAptTableAdapter> more = adapter;
  adapter->SetDatSTable(table);
  EXPECT_EQ(firstObj->RefCount(), firstBase + 2);

  second->GetTableAdapters()->Add(adapter.Get());
  EXPECT_EQ(firstObj->RefCount(), firstBase);
  EXPECT_EQ(secondObj->RefCount(), secondBase + 2);
  EXPECT_EQ(first->GetTableAdapters()->GetCount(), 0);
  EXPECT_EQ(adapter->GetTableMappings()->GetCount(), 1);
  EXPECT_EQ(table->GetManager(), second->GetDatSManager()) << "the bound table moved along";

  second->GetTableAdapters()->Remove(adapter.Get());
  EXPECT_EQ(secondObj->RefCount(), secondBase);
  EXPECT_EQ(table->GetManager(), nullptr);
  more = nullptr;
  adapter = nullptr;  // the last reference frees the adapter, and it the table
  first = nullptr;
  second = nullptr;
}

// A filled table moves with its adapter to another schema adapter, or with the schema adapter to
// another manager: its rows and pending changes go along, and an update there still finds them.
TEST_F(DAptJournal, ABoundTableMovesWithItsRowsAndChanges) {
  TTestManagerScope scope;
  for (const bool attach : {false, true}) {
    SCOPED_TRACE(attach ? "another manager attached" : "the adapter moved");
    IPtr<IQXDAptSchemaAdapter> first, second;
    QXCreateInterface(first);
    QXCreateInterface(second);
    TQXDatSTable* table = first->GetDatSManager()->GetTables()->Add(u"T");
    table->GetColumns()->Add(u"ID", TQXDataType::dtInt32);
    for (int id = 1; id <= 3; ++id) table->GetRows()->Add(TQXVariantArray{id});
    table->AcceptChanges();
    TQXDatSRow* row = table->GetRows()->GetItemsI(1);
    row->BeginEdit();
    row->SetData(0, Variant(20));
    row->EndEdit();
    IPtr<IQXDAptTableAdapter> adapter = first->GetTableAdapters()->Add(u"T", u"T", u"T");
    adapter->SetDatSTable(table);

    TQXDatSManager* target = second->GetDatSManager();
    if (attach)
      first->SetDatSManager(target);
    else
      second->GetTableAdapters()->Add(adapter.Get());
    EXPECT_EQ(table->GetManager(), target);
    ASSERT_EQ(table->GetRows()->GetCount(), 3);
    EXPECT_EQ(table->GetRows()->GetItemsI(1)->GetData(0).AsInteger(), 20);
    TQXDatSUpdatesJournal* journal = target->GetUpdates();
    EXPECT_EQ(journal->FirstChange(nullptr), row) << "the change is in the journal in force";
    EXPECT_EQ(journal->GetCount(nullptr), 1);
    adapter = nullptr;
    first = nullptr;
    second = nullptr;
  }
}

TEST_F(DAptJournal, AReferenceOnAListedAdapterKeepsTheSchemaAdapterAlive) {
  TTestManagerScope scope;
  IPtr<IQXDAptSchemaAdapter> schema;
  QXCreateInterface(schema);
  IPtr<IQXDAptTableAdapter> adapter = schema->GetTableAdapters()->Add(u"T", u"T", u"T");
  schema->GetDatSManager()->GetTables()->Add(u"T");
  schema = nullptr;
  ASSERT_NE(adapter->GetDatSTable(), nullptr) << "the schema's manager is still there";
  EXPECT_EQ(adapter->GetTableMappings()->GetCount(), 1);
  adapter = nullptr;  // frees the schema adapter, its list and the adapter
}

// Drivers number their result sets, and a command asks its mapping handler by that number before
// it asks by name. Adapters known by name only leave the number undecided, so the table of each
// is defined, named after it and bound; an adapter given the number is found by it.
TEST_F(DAptJournal, SchemaAdaptersDefineTablesOfNumberedResultSets) {
  TTestManagerScope scope;
  TTestResultSet orders;
  orders.Columns = {{u"ID", TQXDataType::dtInt32}, {u"NAME", TQXDataType::dtWideString}};
  TestDriverScript().ResultSets = {orders};
  IPtr<IQXPhysConnection> conn = MakeConnection(scope, u"DriverID=Test");
  conn->Open();
  IPtr<IQXDAptSchemaAdapter> schema;
  QXCreateInterface(schema);
  IPtr<IQXDAptTableAdapter> other = schema->GetTableAdapters()->Add(u"OTHER", u"OTHER", u"OTHER");
  IPtr<IQXDAptTableAdapter> adapter = schema->GetTableAdapters()->Add(u"ORDERS", u"ORDERS", u"ORDERS");
  IPtr<IQXPhysCommand> select;
  conn->CreateCommand(select);
  select->SetCommandText(u"SELECT * FROM ORDERS");
  adapter->SetSelectCommand(select.Get());

  TQXDatSTable* table = adapter->Define();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->GetName(), u"ORDERS");
  EXPECT_EQ(table->GetColumns()->GetCount(), 2);
  EXPECT_EQ(adapter->GetDatSTable(), table);
  EXPECT_EQ(table->GetManager(), schema->GetDatSManager());
  EXPECT_EQ(other->GetDatSTable(), nullptr);

  // By ID the list decides only for an ID one of its adapters carries; a name decides either way.
  auto map = IPtr<IQXPhysMappingHandler>::Query(schema);
  other->SetSourceRecordSetID(1);
  struct Case {
    Variant Name;
    NK Kind;
    TQXPhysMappingResult Result;
    const char16_t* Local;
  };
  const Case cases[] = {{Variant(-1), NK::nkID, TQXPhysMappingResult::mrDefault, u""},  // no adapter is known by -1
                        {Variant(1), NK::nkID, TQXPhysMappingResult::mrMapped, u"OTHER"},
                        {Variant(2), NK::nkID, TQXPhysMappingResult::mrDefault, u""},
                        {Variant(u"orders"), NK::nkSource, TQXPhysMappingResult::mrMapped, u"ORDERS"},
                        {Variant(u"NONE"), NK::nkSource, TQXPhysMappingResult::mrNotMapped, u""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8Encode(VarToStr(c.Name)));
    int id = -1;
    String source, local, update;
    TQXDatSTable* found = nullptr;
    TQXDatSColumn* column = nullptr;
    EXPECT_EQ(map->MapRecordSet(c.Name, c.Kind, id, source, local, update, found), c.Result);
    EXPECT_EQ(local, String(c.Local));
    // A column of a mapped record set without column mappings is left to its name.
    const TQXPhysMappingResult columnResult =
        c.Result == TQXPhysMappingResult::mrMapped ? TQXPhysMappingResult::mrDefault : c.Result;
    EXPECT_EQ(map->MapRecordSetColumn(c.Name, c.Kind, Variant(u"ID"), NK::nkSource, id, source, local, update, column),
              columnResult);
  }
  select = nullptr;
  adapter = nullptr;
  other = nullptr;
  schema = nullptr;
  TestDriverScript().Reset();
}

}  // namespace
