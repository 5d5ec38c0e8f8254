// The physical command: its states and the refusals of each, preprocessing and text changes,
// the fetch arithmetic (rowsets, skip, limits, exact fetch), MaxCursors, lost sessions, traces and
// the executor's modes.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "uQXDatSManager.h"
#include "uQXPhysManager.h"
#include "uQXPhysTestDriver.h"
#include "uQXStanUtil.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

using CS = TQXPhysCommandState;
using FM = TQXFetchMode;
using Kind = TQXCommandExceptionKind;

// Result set of one integer column "ID" holding 1..ACount.
TTestResultSet Numbers(int ACount) {
  TTestResultSet set;
  set.Columns = {{u"ID", TQXDataType::dtInt32}};
  for (int i = 1; i <= ACount; ++i) set.Rows.push_back({Variant(i)});
  return set;
}

// A table shaped like Numbers.
std::unique_ptr<TQXDatSTable> NumbersTable() {
  auto table = std::make_unique<TQXDatSTable>(u"T");
  table->GetColumns()->Add(u"ID", TQXDataType::dtInt32);
  return table;
}

int IntAt(TQXDatSTable* ATable, int ARow) {
  return ATable->GetRows()->GetItemsI(ARow)->GetData(0).AsInteger();
}

std::vector<String> Lines(std::initializer_list<const char16_t*> ALines) {
  std::vector<String> result;
  for (const char16_t* s : ALines) result.emplace_back(s);
  return result;
}

// An open connection of the fake driver, running silent (the tests show no wait cursor).
struct TCmdEnv {
  TTestManagerScope Scope;
  IPtr<IQXPhysConnection> Conn;

  explicit TCmdEnv(std::function<void(TStubDialect&)> ASetUpDialect = nullptr) {
    TestDriverScript().SetUpDialect = std::move(ASetUpDialect);
    Conn = MakeConnection(Scope, u"DriverID=Test");
    TopOptions(Conn)->SetSilentMode(true);
    AsTestConnection(Conn)->SetAutoReconnectWait(0);
    Conn->Open();
    TestDriverScript().TakeLog();
  }
  IPtr<IQXPhysCommand> Command(const String& AText) {
    IPtr<IQXPhysCommand> cmd;
    Conn->CreateCommand(cmd);
    cmd->SetCommandText(AText);
    return cmd;
  }
  static std::vector<String> Log() { return TestDriverScript().TakeLog(); }
};

// The lines of ALog that a command slot wrote (no transaction notifications).
std::vector<String> SlotLines(const std::vector<String>& ALog) {
  std::vector<String> result;
  for (const String& s : ALog)
    if (s.rfind(u"tx ", 0) != 0) result.push_back(s);
  return result;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// States

// Every row of the state table, with the refusals: 305 (wrong state), 311 (fetch needs a cursor),
// 326 (an execute or fetch runs), 306 (empty text).
TEST(PhysCommand, StateTable) {
  TCmdEnv env([](TStubDialect& ADialect) { ADialect.TxMultiple = true; });
  TestDriverScript().ResultSets = {Numbers(3)};
  TestDriverScript().NoResultSet = {u"UPDATE T SET X = 1"};
  auto table = NumbersTable();
  enum class From { Inactive, Prepared, Open };
  struct Case {
    const char* What;
    From Start;
    std::function<void(IQXPhysCommand*)> Op;
    CS Expected;
    int Error;
  };
  const Case cases[] = {
      {"prepare", From::Inactive, [](IQXPhysCommand* c) { c->Prepare(String(), true); }, CS::csPrepared, 0},
      {"open prepares itself", From::Inactive, [](IQXPhysCommand* c) { c->Open(true); }, CS::csOpen, 0},
      {"unprepare", From::Prepared, [](IQXPhysCommand* c) { c->Unprepare(); }, CS::csInactive, 0},
      {"disconnect", From::Prepared, [](IQXPhysCommand* c) { c->Disconnect(); }, CS::csInactive, 0},
      {"another text", From::Prepared, [](IQXPhysCommand* c) { c->SetCommandText(u"SELECT 2 FROM T"); },
       CS::csInactive, 0},
      {"the same text", From::Prepared, [](IQXPhysCommand* c) { c->SetCommandText(u"SELECT * FROM T"); },
       CS::csPrepared, 0},
      {"another schema", From::Prepared, [](IQXPhysCommand* c) { c->SetSchemaName(u"S"); }, CS::csInactive, 0},
      {"the same schema", From::Prepared, [](IQXPhysCommand* c) { c->SetSchemaName(u""); }, CS::csPrepared, 0},
      {"open", From::Prepared, [](IQXPhysCommand* c) { c->Open(true); }, CS::csOpen, 0},
      {"open without result set", From::Prepared,
       [](IQXPhysCommand* c) {
         c->SetCommandText(u"UPDATE T SET X = 1");
         c->Open(true);
       },
       CS::csPrepared, 0},
      {"open when open", From::Open, [](IQXPhysCommand* c) { c->Open(true); }, CS::csOpen, 0},
      {"fetch to the end closes (AutoClose)", From::Open, [&](IQXPhysCommand* c) { c->Fetch(table.get(), false, true); },
       CS::csPrepared, 0},
      {"close", From::Open, [](IQXPhysCommand* c) { c->Close(); }, CS::csPrepared, 0},
      {"fetch into a table without columns", From::Open,
       [](IQXPhysCommand* c) {
         TQXDatSTable bare(u"T");
         c->Fetch(&bare, false, true);
       },
       CS::csOpen, 4},
      {"unprepare closes", From::Open, [](IQXPhysCommand* c) { c->Unprepare(); }, CS::csInactive, 0},
      {"fetch when prepared", From::Prepared, [&](IQXPhysCommand* c) { c->Fetch(table.get(), false, true); },
       CS::csPrepared, 311},
      {"fetch when inactive", From::Inactive, [&](IQXPhysCommand* c) { c->Fetch(table.get(), false, true); },
       CS::csInactive, 311},
      {"transaction when prepared", From::Prepared,
       [](IQXPhysCommand* c) {
         IPtr<IQXPhysTransaction> tx;
         c->GetConnection()->CreateTransaction(tx);
         c->SetTransaction(tx.Get());
       },
       CS::csPrepared, 305},
  };
  for (const Case& c : cases) {
    IPtr<IQXPhysCommand> cmd = env.Command(u"SELECT * FROM T");
    if (c.Start != From::Inactive) cmd->Prepare(String(), true);
    if (c.Start == From::Open) cmd->Open(true);
    EXPECT_EQ(CatchQX([&] { c.Op(cmd.Get()); }).Code, c.Error) << c.What;
    EXPECT_EQ(cmd->GetState(), c.Expected) << c.What;
    table->Clear();
  }

  IPtr<IQXPhysCommand> empty = env.Command(u"");
  EXPECT_EQ(CatchQX([&] { empty->Prepare(String(), true); }).Code, 306);
  EXPECT_EQ(empty->GetState(), CS::csInactive);
  EXPECT_EQ(AsTestConnection(env.Conn)->GetPreparedCommands(), 0) << "a failed prepare counts no cursor";

  // While a fetch runs, everything that changes the command refuses with 326.
  IPtr<IQXPhysCommand> cmd = env.Command(u"SELECT * FROM T");
  cmd->Open(true);
  std::vector<int> codes;
  TestDriverScript().OnFetch = [&](IQXPhysCommand* ACmd) {
    EXPECT_EQ(ACmd->GetState(), CS::csFetching);
    for (auto op : std::initializer_list<std::function<void()>>{
             [&] { ACmd->Close(); }, [&] { ACmd->Disconnect(); }, [&] { ACmd->Unprepare(); },
             [&] { ACmd->SetCommandText(u"SELECT 3 FROM T"); }, [&] { ACmd->Fetch(table.get(), false, true); },
             [&] { ACmd->Prepare(u"SELECT 4 FROM T", true); }})
      codes.push_back(CatchQX(op).Code);
  };
  cmd->Fetch(table.get(), false, true);
  TestDriverScript().OnFetch = nullptr;
  EXPECT_EQ(codes, (std::vector<int>{326, 326, 326, 326, 326, 326}));
  EXPECT_EQ(cmd->GetState(), CS::csPrepared) << "AutoClose at the end of data";
}

// Each run of a text whose update is followed by a query executes it and moves on to the query's
// result set: every run reads that set under the same name (the name given, as the first set
// of a run carries it), whether its fetch closed the set at its end or left it open.
TEST(PhysCommand, AnExecuteStartsTheCountOfResultSetsAnew) {
  TCmdEnv env;
  TestDriverScript().ResultSets = {Numbers(0), Numbers(1)};
  for (const bool autoClose : {true, false}) {
    SCOPED_TRACE(autoClose ? "closed at the end of data" : "left open");
    IPtr<IQXPhysCommand> cmd = env.Command(u"UPDATE T SET X = 1; SELECT * FROM T");
    cmd->GetOptions()->GetFetchOptions()->SetAutoClose(autoClose);
    cmd->SetSourceRecordSetName(u"T");
    for (int run = 0; run < 3; ++run) {
      cmd->CloseAll();
      cmd->Execute(1, 0, true);
      cmd->SetNextRecordSet(true);
      cmd->Open(true);
      ASSERT_EQ(cmd->GetState(), CS::csOpen) << "run " << run;
      EXPECT_EQ(cmd->GetSourceRecordSetName(), u"T") << "run " << run;
      auto table = NumbersTable();
      cmd->Fetch(table.get(), true, true);
      EXPECT_EQ(table->GetRows()->GetCount(), 1) << "run " << run;
    }
  }
}

// The transaction hears of prepare, execution and unprepare; an open cursor reports success when
// it closes.
TEST(PhysCommand, TheTransactionHearsTheSteps) {
  TCmdEnv env;
  TestDriverScript().ResultSets = {Numbers(2)};
  IPtr<IQXPhysCommand> cmd = env.Command(u"SELECT * FROM T");
  cmd->Open(true);
  cmd->Close();
  cmd->Unprepare();
  EXPECT_EQ(env.Log(), Lines({u"tx cpBeforeCmdPrepare", u"prepare SELECT * FROM T", u"tx cpAfterCmdPrepareSuccess",
                              u"tx cpBeforeCmdExecute", u"open", u"close", u"tx cpAfterCmdExecuteSuccess",
                              u"unprepare", u"tx cpAfterCmdUnprepare"}));
}

// Text changes: parameters follow the text and keep their values; the kind found by the
// preprocessor goes with unprepare, a fixed one stays.
TEST(PhysCommand, TextChangesAndCommandKinds) {
  TCmdEnv env;
  IPtr<IQXPhysCommand> cmd = env.Command(u"SELECT * FROM T WHERE A = :A AND B = :B");
  ASSERT_EQ(cmd->GetParams()->GetCount(), 2);
  cmd->GetParams()->FindParam(u"A")->SetAsVariant(Variant(7));
  cmd->GetParams()->FindParam(u"B")->SetAsVariant(Variant(8));
  cmd->Prepare(String(), true);
  EXPECT_EQ(cmd->GetCommandKind(), TQXPhysCommandKind::skSelect);
  EXPECT_EQ(cmd->GetSourceObjectName(), u"T");

  cmd->SetCommandText(u"SELECT * FROM U WHERE C = :C AND A = :A");
  EXPECT_EQ(cmd->GetState(), CS::csInactive);
  ASSERT_EQ(cmd->GetParams()->GetCount(), 2);
  EXPECT_EQ(cmd->GetParams()->FindParam(u"B"), nullptr);
  EXPECT_EQ(cmd->GetParams()->FindParam(u"A")->GetAsVariant().AsInteger(), 7) << "a kept name keeps its value";
  EXPECT_TRUE(VarIsNull(cmd->GetParams()->FindParam(u"C")->GetAsVariant()) ||
              VarIsEmpty(cmd->GetParams()->FindParam(u"C")->GetAsVariant()));

  struct Case {
    TQXPhysCommandKind Set;
    TQXPhysCommandKind AfterPrepare;
    TQXPhysCommandKind AfterUnprepare;
  };
  using SK = TQXPhysCommandKind;
  for (const Case& c : {Case{SK::skUnknown, SK::skSelect, SK::skUnknown}, Case{SK::skOther, SK::skOther, SK::skOther}}) {
    IPtr<IQXPhysCommand> k = env.Command(u"SELECT 1 FROM T");
    k->SetCommandKind(c.Set);
    k->Prepare(String(), true);
    EXPECT_EQ(k->GetCommandKind(), c.AfterPrepare);
    k->Unprepare();
    EXPECT_EQ(k->GetCommandKind(), c.AfterUnprepare);
  }

  // A new text is judged by itself, also on a command that was never prepared; a kind the caller
  // set survives the change.
  IPtr<IQXPhysCommand> r = env.Command(u"SELECT 1 FROM T");
  EXPECT_EQ(r->GetCommandKind(), SK::skSelect);
  r->SetCommandText(u"DELETE FROM T");
  EXPECT_EQ(r->GetCommandKind(), SK::skDelete);
  r->SetCommandKind(SK::skOther);
  r->SetCommandText(u"SELECT 2 FROM T");
  EXPECT_EQ(r->GetCommandKind(), SK::skOther);
}

// The Prepare that follows SetCommandText uses its preprocessing; a macro value changed in
// between, and every Prepare after the first, preprocess the text again.
// A prepare that makes the parameters from the text again (as an execution's does) keeps the
// parameter objects when the text names the same ones, in the same order: a caller holding one
// across it still holds it, with its value. Other names replace them, values kept by name.
TEST(PhysCommand, APrepareKeepsTheParametersACallerHolds) {
  TTestManagerScope scope;
  IPtr<IQXPhysConnection> conn = MakeConnection(scope, u"DriverID=Test");
  conn->Open();
  IPtr<IQXPhysCommand> cmd;
  conn->CreateCommand(cmd);
  cmd->SetCommandText(u"INSERT INTO T VALUES (:A, :B)");
  TQXParam* a = cmd->GetParams()->ParamByName(u"A");
  a->SetAsVariant(Variant(7));
  // A new item has a new ID, even where it takes a freed one's place.
  const int id = a->GetID();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    cmd->Prepare(String(), true);
    ASSERT_EQ(cmd->GetParams()->GetCount(), 2);
    ASSERT_EQ(cmd->GetParams()->GetItems(0)->GetID(), id);
    EXPECT_EQ(VarToStr(a->GetAsVariant()), u"7");
    cmd->Unprepare();
  }
  cmd->SetCommandText(u"INSERT INTO T VALUES (:B, :A)");
  cmd->Prepare(String(), true);
  ASSERT_EQ(cmd->GetParams()->GetCount(), 2);
  EXPECT_EQ(cmd->GetParams()->GetItems(0)->GetName(), u"B");
  EXPECT_EQ(VarToStr(cmd->GetParams()->ParamByName(u"A")->GetAsVariant()), u"7") << "the value goes by name";
}

TEST(PhysCommand, TextIsPreprocessedOnceForSetCommandTextAndPrepare) {
  TTestManagerScope scope;
  TTestMoniFactories factories;
  IPtr<IQXPhysConnection> conn = MakeConnection(scope, u"DriverID=Test;MonitorBy=Custom");
  TopOptions(conn)->SetSilentMode(true);
  conn->Open();
  const auto preprocessings = [&] {
    int n = 0;
    for (const String& line : MonitorOf(conn.Get())->Lines(TQXMoniEventKind::ekCmdPrepare))
      if (line.find(u"Preprocessed") != String::npos) ++n;
    return n;
  };
  IPtr<IQXPhysCommand> cmd;
  conn->CreateCommand(cmd);
  TQXMacro* macro = cmd->GetMacros()->Add();
  macro->SetName(u"T");
  macro->SetAsRaw(u"A");
  cmd->SetCommandText(u"SELECT * FROM !T WHERE X = :X");
  cmd->Prepare(String(), false);
  EXPECT_EQ(preprocessings(), 1);
  EXPECT_EQ(cmd->GetCommandKind(), TQXPhysCommandKind::skSelect);

  cmd->Unprepare();
  cmd->Prepare(String(), false);
  EXPECT_EQ(preprocessings(), 2) << "a prepare after an unprepare preprocesses again";
  EXPECT_EQ(cmd->GetCommandKind(), TQXPhysCommandKind::skSelect);

  cmd->Unprepare();
  cmd->SetCommandText(u"SELECT * FROM !T");
  cmd->GetMacros()->FindMacro(u"T")->SetAsRaw(u"B");
  cmd->Prepare(String(), false);
  EXPECT_EQ(preprocessings(), 4) << "the changed macro is expanded anew";
  EXPECT_NE(cmd->GetSQLText().find(u"FROM B"), String::npos) << Utf8Encode(cmd->GetSQLText());

  // A text handed to Prepare takes the place of the one set before, over the same inputs, and
  // its kind that of the text before.
  cmd->Unprepare();
  cmd->SetCommandText(u"SELECT X FROM !T");
  cmd->Prepare(u"DELETE FROM !T", false);
  EXPECT_EQ(cmd->GetCommandKind(), TQXPhysCommandKind::skDelete);
  EXPECT_NE(cmd->GetSQLText().find(u"DELETE FROM B"), String::npos) << Utf8Encode(cmd->GetSQLText());
}

// Parameter and macro collections are shared by reference count with their owner.
TEST(PhysCommand, SharedCollectionsOutliveTheCommand) {
  TCmdEnv env;
  auto* params = new TQXParams([] { return static_cast<TPersistent*>(nullptr); });
  params->Add(u"P", Variant(1));
  {
    IPtr<IQXPhysCommand> cmd = env.Command(u"");
    cmd->SetParams(params);
    EXPECT_EQ(cmd->GetParams(), params);
    cmd->SetParams(nullptr);
    EXPECT_NE(cmd->GetParams(), params) << "nil makes a fresh own collection";
    cmd->SetParams(params);
  }
  EXPECT_EQ(params->GetCount(), 1) << "the command dropped its reference only";
  params->RemRef();
}

// ---------------------------------------------------------------------------------------------
// Fetch arithmetic

TEST(PhysCommand, FetchArithmetic) {
  struct Case {
    const char* What;
    int Rows;
    int RowsetSize;
    FM Mode;
    int RecsSkip;
    int RecsMax;
    bool All;
    std::vector<int> Kept;  // rows kept by each fetch
    std::vector<bool> Eof;  // end of data after each fetch
    int FirstID;            // the first row kept
  };
  const Case cases[] = {
      {"on demand", 120, 50, FM::fmOnDemand, -1, -1, false, {50, 50, 20, 0}, {false, false, true, true}, 1},
      {"rowsets end exactly", 100, 50, FM::fmOnDemand, -1, -1, false, {50, 50, 0}, {false, false, true}, 1},
      {"client-side skip", 120, 50, FM::fmOnDemand, 10, -1, false, {50, 50, 10}, {false, false, true}, 11},
      {"skip past the end", 5, 50, FM::fmOnDemand, 10, -1, false, {0}, {true}, 0},
      // The rowset shrinks to RecsMax; the limit is seen on the next fetch.
      {"RecsMax below the rowset", 120, 50, FM::fmOnDemand, -1, 30, false, {30, 0}, {false, true}, 1},
      {"RecsMax over two rowsets", 120, 50, FM::fmOnDemand, -1, 70, false, {50, 20}, {false, true}, 1},
      {"all", 120, 50, FM::fmOnDemand, -1, -1, true, {120}, {true}, 1},
      {"all up to RecsMax", 120, 50, FM::fmAll, -1, 70, false, {70}, {true}, 1},
      {"manual", 120, 50, FM::fmManual, -1, -1, false, {50, 50}, {false, false}, 1},
      {"exact", 3, 50, FM::fmExactRecsMax, -1, 3, false, {3}, {true}, 1},
  };
  for (const Case& c : cases) {
    TCmdEnv env;
    TestDriverScript().ResultSets = {Numbers(c.Rows)};
    IPtr<IQXPhysCommand> cmd = env.Command(u"SELECT * FROM T");
    TQXFetchOptions* fo = cmd->GetOptions()->GetFetchOptions();
    fo->SetRowsetSize(c.RowsetSize);
    fo->SetMode(c.Mode);
    fo->SetRecsSkip(c.RecsSkip);
    fo->SetRecsMax(c.RecsMax);
    fo->SetAutoClose(false);
    auto table = NumbersTable();
    cmd->Open(true);
    int total = 0;
    for (size_t i = 0; i < c.Kept.size(); ++i) {
      cmd->Fetch(table.get(), c.All, true);
      total += c.Kept[i];
      EXPECT_EQ(cmd->GetRowsAffected(), c.Kept[i]) << c.What << " fetch " << i;
      EXPECT_EQ(table->GetRows()->GetCount(), total) << c.What << " fetch " << i;
      auto* obj = dynamic_cast<TQXPhysCommand*>(cmd.Get());
      EXPECT_EQ(obj->GetEOF(), c.Eof[i]) << c.What << " fetch " << i;
    }
    if (total > 0) {
      EXPECT_EQ(IntAt(table.get(), 0), c.FirstID) << c.What;
    }
  }
}

// The rowsets the driver is asked for: a fetch after the end of data asks nothing.
TEST(PhysCommand, RowsetsAskedOfTheDriver) {
  TCmdEnv env;
  TestDriverScript().ResultSets = {Numbers(120)};
  IPtr<IQXPhysCommand> cmd = env.Command(u"SELECT * FROM T");
  cmd->GetOptions()->GetFetchOptions()->SetRowsetSize(50);
  cmd->GetOptions()->GetFetchOptions()->SetAutoClose(false);
  auto table = NumbersTable();
  cmd->Open(true);
  env.Log();
  for (int i = 0; i < 4; ++i) cmd->Fetch(table.get(), false, true);
  EXPECT_EQ(env.Log(), Lines({u"fetch 50 50", u"fetch 50 50", u"fetch 50 20"}));

}

// A database that skips on the server gets no client-side skip for a plain SELECT; other kinds do.
TEST(PhysCommand, ServerSideSkip) {
  TCmdEnv env([](TStubDialect& ADialect) {
    ADialect.LimitOptions = {TQXPhysLimitOption::loSkip, TQXPhysLimitOption::loRows};
  });
  for (TQXPhysCommandKind kind : {TQXPhysCommandKind::skUnknown, TQXPhysCommandKind::skOther}) {
    TestDriverScript().ResultSets = {Numbers(5)};
    IPtr<IQXPhysCommand> cmd = env.Command(u"SELECT * FROM T");
    cmd->SetCommandKind(kind);
    cmd->GetOptions()->GetFetchOptions()->SetRecsSkip(2);
    auto table = NumbersTable();
    cmd->Open(true);
    cmd->Fetch(table.get(), true, true);
    EXPECT_EQ(table->GetRows()->GetCount(), kind == TQXPhysCommandKind::skUnknown ? 5 : 3);
  }
}

// Exact fetch: a count other than the one asked raises 312 and leaves a table that was empty
// empty again; rows that were there before stay.
TEST(PhysCommand, ExactFetchMismatch) {
  for (bool prefilled : {false, true}) {
    TCmdEnv env;
    TestDriverScript().ResultSets = {Numbers(2)};
    IPtr<IQXPhysCommand> cmd = env.Command(u"SELECT * FROM T");
    cmd->GetOptions()->GetFetchOptions()->SetMode(FM::fmExactRecsMax);
    cmd->GetOptions()->GetFetchOptions()->SetRecsMax(1);
    auto table = NumbersTable();
    if (prefilled) table->GetRows()->Add(TQXVariantArray{Variant(99)});
    cmd->Open(true);
    const TCaughtError e = CatchQX([&] { cmd->Fetch(table.get(), false, true); });
    EXPECT_EQ(e.Code, 312);
    EXPECT_NE(e.Message.find(u"Exact fetch returned [2] of rows, while [1] was requested"), String::npos)
        << Utf8Encode(e.Message);
    EXPECT_EQ(table->GetRows()->GetCount(), prefilled ? 3 : 0);
    EXPECT_EQ(cmd->GetState(), CS::csOpen);
  }
}

// An abort from the fetching thread stops after the current rowset with the command open.
TEST(PhysCommand, AbortFromTheFetchingThreadStopsAfterTheRowset) {
  TCmdEnv env;
  TestDriverScript().ResultSets = {Numbers(120)};
  IPtr<IQXPhysCommand> cmd = env.Command(u"SELECT * FROM T");
  cmd->GetOptions()->GetFetchOptions()->SetRowsetSize(10);
  auto table = NumbersTable();
  cmd->Open(true);
  TestDriverScript().OnFetch = [](IQXPhysCommand* ACmd) { ACmd->AbortJob(true); };
  cmd->Fetch(table.get(), true, true);
  TestDriverScript().OnFetch = nullptr;
  EXPECT_EQ(table->GetRows()->GetCount(), 10);
  EXPECT_EQ(cmd->GetState(), CS::csOpen);
  cmd->Fetch(table.get(), true, true);
  EXPECT_EQ(table->GetRows()->GetCount(), 120) << "the cursor goes on where it stopped";
}

// ---------------------------------------------------------------------------------------------
// Cursors and lost sessions

// Over MaxCursors the least executed other commands go first: 80% of MaxCursors, at least one.
TEST(PhysCommand, MaxCursorsDisconnectsTheLeastExecuted) {
  TCmdEnv env;
  TestDriverScript().ResultSets = {Numbers(1)};
  TopOptions(env.Conn)->SetMaxCursors(7);
  std::vector<IPtr<IQXPhysCommand>> cmds;
  const int opens[] = {3, 0, 5, 2, 1, 6, 4};
  for (int n : opens) {
    cmds.push_back(env.Command(u"SELECT " + IntToStr(n) + u" FROM T"));
    cmds.back()->Prepare(String(), true);
    for (int i = 0; i < n; ++i) {
      cmds.back()->Open(true);
      cmds.back()->Close();
    }
  }
  EXPECT_EQ(AsTestConnection(env.Conn)->GetPreparedCommands(), 7);
  // The eighth: 80% of 7 is 5 to go, those executed 0, 1, 2, 3 and 4 times.
  IPtr<IQXPhysCommand> eighth = env.Command(u"SELECT 8 FROM T");
  eighth->Prepare(String(), true);
  std::vector<CS> states;
  for (auto& c : cmds) states.push_back(c->GetState());
  EXPECT_EQ(states, (std::vector<CS>{CS::csInactive, CS::csInactive, CS::csPrepared, CS::csInactive, CS::csInactive,
                                     CS::csPrepared, CS::csInactive}));
  EXPECT_EQ(AsTestConnection(env.Conn)->GetPreparedCommands(), 3);
}

// A recovered session gets the statements of the prepared commands again; inactive ones stay.
TEST(PhysCommand, RecoveryPreparesThePreparedCommandsAgain) {
  TCmdEnv env;
  TopOptions(env.Conn)->SetAutoReconnect(true);
  IPtr<IQXPhysCommand> a = env.Command(u"SELECT A FROM T");
  IPtr<IQXPhysCommand> b = env.Command(u"SELECT B FROM T");
  IPtr<IQXPhysCommand> c = env.Command(u"SELECT C FROM T");
  a->Prepare(String(), true);
  c->Prepare(String(), true);
  env.Log();
  TestDriverScript().FailPings = 1;
  EXPECT_TRUE(env.Conn->Ping());
  const std::vector<String> log = SlotLines(env.Log());
  EXPECT_EQ(std::count(log.begin(), log.end(), u"prepare SELECT A FROM T"), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), u"prepare SELECT C FROM T"), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), u"prepare SELECT B FROM T"), 0);
  EXPECT_EQ(a->GetState(), CS::csPrepared);
  EXPECT_EQ(b->GetState(), CS::csInactive);
}

// A lost session: prepare and an open outside a transaction try again on the new session; an
// open inside an active transaction, a fetch and a move to the next result set raise the loss
// after the recovery (their work cannot go on in a new session), and the command is prepared.
TEST(PhysCommand, LostSessions) {
  struct Case {
    const char* What;
    const char16_t* Slot;
    bool InTransaction;
    bool Raises;
    int Fetched;  // rows in the table afterwards
  };
  const Case cases[] = {
      {"prepare", u"prepare", false, false, 0},
      {"open", u"open", false, false, 0},
      {"open in a transaction", u"open", true, true, 0},
      {"fetch", u"fetch", false, true, 10},
      {"next result set", u"next", false, true, 30},
  };
  for (const Case& c : cases) {
    TCmdEnv env;
    TopOptions(env.Conn)->SetAutoReconnect(true);
    TestDriverScript().ResultSets = {Numbers(30), Numbers(5)};
    IPtr<IQXPhysCommand> cmd = env.Command(u"SELECT * FROM T");
    cmd->GetOptions()->GetFetchOptions()->SetRowsetSize(10);
    cmd->GetOptions()->GetFetchOptions()->SetAutoClose(false);
    auto table = NumbersTable();
    if (c.InTransaction) env.Conn->GetTransaction()->StartTransaction();
    TestDriverScript().CommandFailures[c.Slot] = TTestFailure{String(c.Slot) == u"fetch" ? 1 : 0, 1};
    bool raised = false;
    try {
      cmd->Open(true);
      cmd->Fetch(table.get(), true, true);
      if (String(c.Slot) == u"next") {
        cmd->SetNextRecordSet(true);
        cmd->Close();
        cmd->Open(true);
      }
    } catch (const EQXDBEngineException& e) {
      raised = true;
      EXPECT_EQ(e.GetKind(), Kind::ekServerGone) << c.What;
    }
    EXPECT_EQ(raised, c.Raises) << c.What;
    EXPECT_EQ(table->GetRows()->GetCount(), c.Raises ? c.Fetched : 30) << c.What;
    if (c.Raises) {
      EXPECT_EQ(cmd->GetState(), CS::csPrepared) << c.What;
    }
    EXPECT_EQ(env.Conn->GetState(), TQXPhysConnectionState::csConnected) << c.What;
    if (c.InTransaction) {
      auto* tx = dynamic_cast<TQXPhysTransaction*>(env.Conn->GetTransaction().Get());
      EXPECT_TRUE(tx->GetLost()) << c.What;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Traces

TEST(PhysCommand, TraceTextPerKind) {
  TTestManagerScope scope;
  TTestMoniFactories factories;
  IPtr<IQXPhysConnection> conn = MakeConnection(scope, u"DriverID=Test;MonitorBy=Custom");
  TopOptions(conn)->SetSilentMode(true);
  conn->Open();
  using M = TQXPhysMetaInfoKind;
  using SK = TQXPhysCommandKind;
  struct Case {
    M Meta;
    SK Kind;
    uint16_t Overload;
    const char16_t* Expected;
  };
  const Case cases[] = {
      {M::mkCatalogs, SK::skUnknown, 0, u"Catalog List"},
      {M::mkTables, SK::skUnknown, 0, u"Table List"},
      {M::mkTableFields, SK::skUnknown, 0, u"Table Fields (C.S.B.EMP)"},
      {M::mkIndexFields, SK::skUnknown, 0, u"Table Index Fields (C.S.B.B, EMP)"},
      {M::mkPrimaryKeyFields, SK::skUnknown, 0, u"Table PKey Fields (C.S.B.B)"},
      {M::mkForeignKeyFields, SK::skUnknown, 0, u"Table FKey Fields (C.S.B.B, EMP)"},
      {M::mkPackages, SK::skUnknown, 0, u"Packages(C.S.B.)"},
      {M::mkProcArgs, SK::skUnknown, 0, u"Procedure Args (C.S.B.B, EMP)"},
      {M::mkResultSetFields, SK::skUnknown, 0, u"ResultSet Fields (EMP)"},
      {M::mkNone, SK::skStoredProc, 2, u"C.S.B.EMP  ;2"},
      {M::mkNone, SK::skStoredProcNoCrs, 0, u"C.S.B.EMP  "},
  };
  for (const Case& c : cases) {
    IPtr<IQXPhysCommand> cmd;
    conn->CreateCommand(cmd);
    auto meta = IPtr<IQXPhysMetaInfoCommand>::Query(cmd);
    meta->SetMetaInfoKind(c.Meta);
    cmd->SetCommandKind(c.Kind);
    cmd->SetCatalogName(u"C");
    cmd->SetSchemaName(u"S");
    cmd->SetBaseObjectName(u"B");
    cmd->SetOverload(c.Overload);
    cmd->SetCommandText(u"EMP  ");
    MonitorOf(conn.Get())->Lines();
    cmd->Prepare(String(), true);
    const std::vector<String> lines = MonitorOf(conn.Get())->Lines(TQXMoniEventKind::ekCmdPrepare);
    const String expected = u"ekCmdPrepare esStart Prepare Command=" + String(c.Expected);
    EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << Utf8Encode(expected);
  }
}

// A fetch given no table fails its assertion, traced too: the traces of its start and of its end,
// which runs while the failure passes, never read the missing table.
TEST(PhysCommand, ATracedFetchWithoutATableFailsItsAssertion) {
  TTestManagerScope scope;
  TTestMoniFactories factories;
  TestDriverScript().ResultSets = {Numbers(2)};
  IPtr<IQXPhysConnection> conn = MakeConnection(scope, u"DriverID=Test;MonitorBy=Custom");
  TopOptions(conn)->SetSilentMode(true);
  conn->Open();
  IPtr<IQXPhysCommand> cmd;
  conn->CreateCommand(cmd);
  cmd->SetCommandText(u"SELECT * FROM T");
  cmd->Open(true);
  EXPECT_THROW(cmd->Fetch(nullptr, true, true), EAssertionFailed);
  const std::vector<String> lines = MonitorOf(conn.Get())->Lines(TQXMoniEventKind::ekCmdExecute);
  EXPECT_NE(std::find(lines.begin(), lines.end(), u"ekCmdExecute esEnd Fetch ATable= Command=SELECT * FROM T RowsAffected=0"),
            lines.end());
  cmd = nullptr;
  TestDriverScript().Reset();
}

namespace {
// An owner that lets its command go from the error handler.
class TReleasingOwner : public TInterfacedObject, public IQXStanErrorHandler {
  QX_CLASS(TReleasingOwner, TInterfacedObject)
  QX_INTERFACES(TInterfacedObject, IQXStanErrorHandler)
 public:
  IPtr<IQXPhysCommand> Command;
  void HandleException(IQXStanObject*, std::unique_ptr<Exception>&) override { Command = nullptr; }
};
}  // namespace

// The traced operation keeps the command alive while the owner lets it go from a handler; the
// command goes at the operation's end without an end report.
TEST(PhysCommand, AnOwnerReleasingFromAHandlerDuringATracedOperation) {
  TTestManagerScope scope;
  TTestMoniFactories factories;
  IPtr<IQXPhysConnection> conn = MakeConnection(scope, u"DriverID=Test;MonitorBy=Custom");
  conn->Open();
  IPtr<TReleasingOwner> owner(new TReleasingOwner());
  conn->CreateCommand(owner->Command);
  IQXPhysCommand* cmd = owner->Command.Get();
  cmd->SetErrorHandler(owner.Get());
  EXPECT_EQ(CatchQX([&] { cmd->Prepare(String(), true); }).Code, 306);
  EXPECT_EQ(owner->Command, nullptr);
  const std::vector<String> lines = MonitorOf(conn.Get())->Lines(TQXMoniEventKind::ekCmdPrepare);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), u"ekCmdPrepare esStart Prepare Command="), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), u"ekCmdPrepare esEnd Prepare Command="), 0);
  EXPECT_EQ(conn->GetCommandCount(), 0);
}

// ---------------------------------------------------------------------------------------------
// The executor

TEST(PhysCommand, OpenAndFetchInEveryExecMode) {
  using AM = TQXStanAsyncMode;
  using AS = TQXStanAsyncState;
  for (AM mode : {AM::amBlocking, AM::amNonBlocking, AM::amCancelDialog, AM::amAsync}) {
    TCmdEnv env;
    TestDriverScript().ResultSets = {Numbers(25)};
    IPtr<IQXPhysCommand> cmd = env.Command(u"SELECT * FROM T");
    IPtr<TTestStateHandler> handler(new TTestStateHandler());
    cmd->SetStateHandler(handler.Get());
    cmd->GetOptions()->GetResourceOptions()->SetCmdExecMode(mode);
    cmd->GetOptions()->GetFetchOptions()->SetAutoClose(true);
    auto table = NumbersTable();
    cmd->Open(false);
    EXPECT_EQ(handler->Wait(1), (std::vector<AS>{AS::asFinished})) << Utf8Encode(GetEnumName(mode));
    EXPECT_EQ(cmd->GetState(), CS::csOpen) << Utf8Encode(GetEnumName(mode));
    cmd->Fetch(table.get(), true, false);
    EXPECT_EQ(handler->Wait(2), (std::vector<AS>{AS::asFinished, AS::asFinished})) << Utf8Encode(GetEnumName(mode));
    EXPECT_EQ(table->GetRows()->GetCount(), 25) << Utf8Encode(GetEnumName(mode));
    EXPECT_EQ(cmd->GetState(), CS::csPrepared) << "AutoClose at the end of data, " << Utf8Encode(GetEnumName(mode));
  }
}
