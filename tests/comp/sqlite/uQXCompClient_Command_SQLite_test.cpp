// The command, transaction and event alerter components over real SQLite files: the command's
// whole life (prepare, open, fetch, execute, DDL, several result sets, define), the values-by-index
// execute, a temporary connection by name, the error chain, an abort from another thread and an
// asynchronous open; transactions with their nesting and manager references; database events.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "RtlThread.h"
#include "uQXCompClient_SQLite_fixture.h"

namespace QuonixTest {
namespace {

using CS = TQXPhysCommandState;
using SK = TQXPhysCommandKind;

// Helpers on top of the SQLite fixture: one fills a table through a connection, the other reads a
// fetched cell as text, so results of different types can be compared with plain string literals.
class CompCommandSQLite : public CompSQLite {
 protected:
  // A table T(ID, NAME) with the rows 1..ACount.
  void MakeTable(TQXCustomConnection& AConn, int ACount) {
    // There is no IF NOT EXISTS, so a second call on the same database fails. ACount 0 leaves the
    // table empty: the loop starts at 1 and does not run.
    RunSQL(AConn, u"CREATE TABLE T (ID INTEGER, NAME VARCHAR(10))");
    for (int i = 1; i <= ACount; ++i) RunSQL(AConn, u"INSERT INTO T VALUES (" + IntToStr(i) + u", 'n')");
  }
  // Row and column count from 0. The row index is not checked here, so callers that depend on a
  // row assert the row count first or know that the query yields it.
  static String Cell(TQXDatSTable& ATable, int ARow, int ACol = 0) {
    return VarToStr(ATable.GetRows()->GetItemsI(ARow)->GetData(ACol));
  }
};

// Turns a call into its error code: 0 when nothing is raised, otherwise the code of the
// EQXException. An exception of another type is not caught and fails the test, so a 0 really means
// that the call returned.
int Code(const std::function<void()>& AFn) {
  try {
    AFn();
  } catch (const EQXException& e) {
    return e.GetQXCode();
  }
  return 0;
}

// A statement the engine needs a while for: long enough for another thread to find it running.
const char16_t* const C_LongCount =
    u"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c";

}  // namespace

// One command object goes through the whole sequence, so each step also checks that the state left
// by the previous text (parameters, open result set, prepared statement) does not disturb the
// next.
TEST_F(CompCommandSQLite, ACommandRunsItsWholeLifeOnAFile) {
  auto conn = Connect();
  TQXCommand cmd;
  cmd.SetConnection(conn.get());

  cmd.SetCommandText(u"CREATE TABLE T (ID INTEGER, NAME VARCHAR(10))", false);
  EXPECT_EQ(cmd.GetCommandKind(), SK::skCreate);
  cmd.Execute();
  EXPECT_FALSE(cmd.GetPrepared()) << "DDL changes what a prepared statement sees: unprepared after it ran";

  cmd.SetCommandText(u"INSERT INTO T VALUES (:ID, :NAME)", false);
  // Nothing has been prepared for this text yet: the two parameters come from the markers in the
  // text itself.
  ASSERT_EQ(cmd.GetParams()->GetCount(), 2);
  // No Prepare is called. The first Execute prepares the statement and the other rounds only bind
  // new values, which is why the command is still prepared after the loop.
  for (int i = 1; i <= 5; ++i) {
    cmd.ParamByName(u"ID")->SetAsInteger(i);
    cmd.ParamByName(u"NAME")->SetAsString(u"n" + IntToStr(i));
    cmd.Execute();
    EXPECT_EQ(cmd.GetRowsAffected(), 1);
  }
  EXPECT_TRUE(cmd.GetPrepared()) << "an INSERT stays prepared for the next execution";
  // The loop left the IDs 1 to 5, so ID > 2 matches 3, 4 and 5: three rows.
  EXPECT_EQ(cmd.Execute(u"UPDATE T SET NAME = 'x' WHERE ID > 2"), 3);

  cmd.SetCommandText(u"SELECT ID, NAME FROM T ORDER BY ID", false);
  EXPECT_EQ(cmd.GetCommandKind(), SK::skSelect);
  // With a rowset of 2 and five rows, the Fetch with false stops after 2 rows, and the Fetch with
  // true appends the other 3 to the same table, giving 5.
  cmd.GetFetchOptions()->SetRowsetSize(2);
  TQXDatSTable table;
  cmd.Define(&table);
  cmd.Open();
  ASSERT_TRUE(cmd.GetActive());
  cmd.Fetch(&table, false);
  EXPECT_EQ(table.GetRows()->GetCount(), 2) << "one rowset";
  cmd.Fetch(&table, true);
  ASSERT_EQ(table.GetRows()->GetCount(), 5) << "then the rest";
  // Row index 4 is the row with ID 5, one of the three the UPDATE renamed to 'x'; column 1 is
  // NAME.
  EXPECT_EQ(Cell(table, 4, 1), u"x");
  cmd.Close();
  EXPECT_FALSE(cmd.GetActive());
  EXPECT_TRUE(cmd.GetPrepared());

  // The command is prepared for the SELECT here; setting another text replaces that statement
  // without an explicit Unprepare.
  cmd.SetCommandText(u"DELETE FROM T WHERE ID = 5", false);
  EXPECT_FALSE(cmd.OpenOrExecute()) << "no result set: false, not error 308";
  EXPECT_EQ(Value(*conn, u"SELECT count(*) FROM T"), u"4");

  // Two statements in one text give two result sets with different columns, A and B. The first has
  // to be fetched before NextRecordSet moves on, and each needs a Define of its own, since a table
  // takes its columns from the result set that is current at that moment.
  cmd.SetCommandText(u"SELECT 1 AS A; SELECT 'two' AS B", false);
  cmd.Open();
  TQXDatSTable first, second;
  cmd.Define(&first);
  cmd.Fetch(&first);
  cmd.NextRecordSet();
  ASSERT_TRUE(cmd.GetActive()) << "the second result set is open";
  cmd.Define(&second);
  cmd.Fetch(&second);
  ASSERT_EQ(first.GetRows()->GetCount(), 1);
  ASSERT_EQ(second.GetRows()->GetCount(), 1);
  EXPECT_EQ(Cell(first, 0), u"1");
  EXPECT_EQ(Cell(second, 0), u"two");
  EXPECT_EQ(second.GetColumns()->GetItemsI(0)->GetName(), u"B");

  cmd.Unprepare();
  EXPECT_EQ(conn->GetCommandCount(), 0) << "an unprepared command leaves the connection's list";
}

// A command keeping statements switches texts without preparing a kept one again: the statement
// comes back with its own parameters; past the limit the oldest is unprepared; a text that fails
// to prepare, and any unprepare, leave nothing prepared.
TEST_F(CompCommandSQLite, SwitchTextKeepsPreparedStatements) {
  auto conn = Connect();
  MakeTable(*conn, 5);
  TQXCommand cmd;
  cmd.SetConnection(conn.get());
  // The limit counts the statements kept beside the current one: with 1, the command has at most
  // two prepared, the one in use and the one used before it.
  cmd.SetKeepStatements(1);
  const String byId = u"SELECT ID FROM T WHERE ID = :A", after = u"SELECT ID FROM T WHERE ID > :B ORDER BY ID",
               below = u"SELECT count(*) FROM T WHERE ID < :C";
  // A refused switch returns false and does not take the text over, so the text is set and
  // prepared the ordinary way below.
  EXPECT_FALSE(cmd.SwitchText(byId)) << "not prepared: nothing to keep";
  cmd.SetCommandText(byId, false);
  cmd.ParamByName(u"A")->SetAsInteger(2);
  cmd.Prepare();
  // Each text's first value of its rows, read through the statement the command has now.
  const auto run = [&] {
    // Define runs on each call because the columns belong to the statement the command has at that
    // moment. No Close follows, so the next switch may find the result set still open and must
    // nevertheless leave the old statement prepared.
    TQXDatSTable table;
    cmd.Define(&table);
    cmd.Open();
    cmd.Fetch(&table, true);
    String rows;
    for (int i = 0; i < table.GetRows()->GetCount(); ++i) rows += (i ? u"," : u"") + Cell(table, i);
    return rows;
  };
  // The name and the value are captured by copy, because the returned callable runs later, inside
  // SwitchText, when the arguments of bindTo are gone. The command is captured by reference and
  // outlives the callable.
  const auto bindTo = [&](const char16_t* AName, int AValue) {
    return [&cmd, AName, AValue] { cmd.ParamByName(AName)->SetAsInteger(AValue); };
  };
  EXPECT_EQ(run(), u"2");
  // Holding the reference also keeps the address from being used again, so the pointer comparisons
  // below tell one physical command from another reliably.
  IPtr<IQXPhysCommand> first(cmd.GetCommandIntf());

  // The parameter of a new text has its type before the prepare learns it.
  ASSERT_TRUE(cmd.SwitchText(after, bindTo(u"B", 3)));
  // The parameters belong to the statement: with the switch A is gone and B has taken its place.
  // IDs above 3 out of 1 to 5 give "4,5".
  EXPECT_EQ(cmd.FindParam(u"A"), nullptr);
  EXPECT_EQ(run(), u"4,5");
  IPtr<IQXPhysCommand> second(cmd.GetCommandIntf());
  EXPECT_NE(second.Get(), first.Get());
  EXPECT_EQ(first->GetState(), CS::csPrepared) << "kept";

  // No binding is passed here: the kept statement must bring back A with its value 2, which the
  // run below then uses.
  ASSERT_TRUE(cmd.SwitchText(byId));
  EXPECT_EQ(cmd.GetCommandIntf(), first.Get()) << "taken back, not prepared again";
  ASSERT_NE(cmd.FindParam(u"A"), nullptr);
  EXPECT_EQ(cmd.FindParam(u"B"), nullptr);
  EXPECT_EQ(cmd.ParamByName(u"A")->GetAsInteger(), 2) << "its parameters come back as they were";
  EXPECT_EQ(run(), u"2");

  // At this point byId is current and after is kept. The switch to below puts byId among the kept
  // ones, which makes two, so after, the older, is unprepared. IDs below 4 are 1, 2 and 3, hence
  // the count of 3.
  ASSERT_TRUE(cmd.SwitchText(below, bindTo(u"C", 4)));
  EXPECT_EQ(run(), u"3");
  EXPECT_EQ(second->GetState(), CS::csInactive) << "past the limit of one the oldest goes";
  EXPECT_EQ(first->GetState(), CS::csPrepared);
  ASSERT_TRUE(cmd.SwitchText(after, bindTo(u"B", 1)));
  // The old physical command is still held by second, so a new one cannot get the same address and
  // the inequality is conclusive.
  EXPECT_NE(cmd.GetCommandIntf(), second.Get()) << "prepared anew";
  EXPECT_EQ(run(), u"2,3,4,5");

  // Holds the statement in use before the failing switch, to see that it is unprepared as well and
  // not left behind as the current one.
  IPtr<IQXPhysCommand> third(cmd.GetCommandIntf());
  // SQLite looks the table up while it prepares, so the failure comes from the prepare inside the
  // switch and not from a later execution.
  EXPECT_NE(Code([&] { cmd.SwitchText(u"SELECT ID FROM NO_SUCH_TABLE"); }), 0);
  EXPECT_FALSE(cmd.GetPrepared());
  EXPECT_EQ(third->GetState(), CS::csInactive);
  EXPECT_EQ(first->GetState(), CS::csInactive) << "a failed switch keeps nothing";
  EXPECT_EQ(conn->GetCommandCount(), 0);

  // After a failed switch the command has no prepared statement to switch from, so it starts again
  // with a text and a Prepare.
  cmd.SetCommandText(byId, false);
  cmd.ParamByName(u"A")->SetAsInteger(5);
  cmd.Prepare();
  // The earlier physical command is let go and the new one held, so that the state after the
  // Unprepare can be read from the kept statement itself.
  first = cmd.GetCommandIntf();
  ASSERT_TRUE(cmd.SwitchText(after, bindTo(u"B", 4)));
  EXPECT_EQ(run(), u"5");
  cmd.Unprepare();
  EXPECT_EQ(first->GetState(), CS::csInactive) << "an unprepare lets the kept statements go";
  EXPECT_EQ(conn->GetCommandCount(), 0);
}

// The number of values and types is compared with the parameters of the text to be run before
// anything in the command changes. A refused call therefore leaves the text, the values, the types
// and the prepared state as they were.
TEST_F(CompCommandSQLite, ValuesByIndexBeyondTheParametersAreRefusedBeforeAnythingRuns) {
  auto conn = Connect();
  MakeTable(*conn, 0);
  TQXCommand cmd;
  cmd.SetConnection(conn.get());
  const String insert = u"INSERT INTO T VALUES (:ID, :NAME)";
  // The successful run sets the starting point for the cases: the text stays in the command, ID
  // has the type ftInteger, and one row with ID 1 is in the table.
  EXPECT_EQ(cmd.Execute(insert, {Variant(1), Variant(u"one")}, {TFieldType::ftInteger, TFieldType::ftUnknown}), 1);
  struct Case {
    const char* What;
    const char16_t* SQL;
    TQXVariantArray Values;
    std::vector<TFieldType> Types;
  };
  // The insert has two parameters, so three values or three types are one too many. The last case
  // passes two values, which would suit the text the command has now but not the new one with its
  // single parameter: the new text is what counts.
  const Case cases[] = {
      {"one value too many", insert.c_str(), {Variant(2), Variant(u"two"), Variant(3)}, {}},
      {"one type too many", insert.c_str(), {Variant(2)}, {TFieldType::ftInteger, TFieldType::ftString, TFieldType::ftFloat}},
      {"more values than the new text has parameters", u"INSERT INTO T (ID) VALUES (:ID)", {Variant(2), Variant(u"x")},
       {}},
  };
  for (const Case& c : cases) {
    // Starts unprepared and with a known value in NAME, so that a prepare or an assignment made by
    // the refused call would show in the checks below.
    cmd.Unprepare();
    cmd.ParamByName(u"NAME")->SetAsString(u"kept");
    EXPECT_EQ(Code([&] { cmd.Execute(c.SQL, c.Values, c.Types); }), 522) << c.What;
    EXPECT_FALSE(cmd.GetPrepared()) << c.What;
    EXPECT_EQ(cmd.GetCommandText()->GetStrings(0), insert) << c.What << ": the text stays";
    EXPECT_EQ(cmd.ParamByName(u"NAME")->GetAsString(), u"kept") << c.What << ": no value assigned";
    EXPECT_EQ(cmd.ParamByName(u"ID")->GetDataType(), TFieldType::ftInteger) << c.What << ": no type changed";
  }
  // Just the row of the first Execute is there; a refused case that had run would have added a 2
  // to the list.
  EXPECT_EQ(Value(*conn, u"SELECT group_concat(ID) FROM T"), u"1") << "nothing ran";
}

// The command has a connection name but no connection component bears it. Opening the command
// makes the manager create a temporary connection from the definition, and unpreparing the command
// releases it again.
TEST_F(CompCommandSQLite, ANameNoComponentBearsWorksThroughATemporaryConnection) {
  // The definition is written first and the file read again afterwards, so that the manager knows
  // the name when the command asks for it.
  SaveDefinition(u"Stock", {});
  FManager->RefreshConnectionDefFile();
  // SetKeepConnection is reached through the derived options class. The cast is not checked at run
  // time and relies on the manager's options being of that class.
  static_cast<TQXTopResourceOptions*>(FManager->GetResourceOptions())->SetKeepConnection(false);
  TQXCommand cmd;
  cmd.SetConnectionName(u"Stock");
  cmd.SetCommandText(u"SELECT 42 AS V", false);
  TQXDatSTable table;
  cmd.Define(&table);
  cmd.Open();
  cmd.Fetch(&table);
  EXPECT_EQ(Cell(table, 0), u"42");
  TQXCustomConnection* temporary = FManager->FindConnection(u"Stock");
  ASSERT_NE(temporary, nullptr);
  EXPECT_TRUE(temporary->GetTemporary());
  EXPECT_EQ(cmd.GetConnection(), temporary);
  // The temporary connection goes with this call, so the raw pointer above must not be used from
  // here on.
  cmd.Unprepare();
  EXPECT_EQ(FManager->FindConnection(u"Stock"), nullptr) << "released with the unprepare";
  EXPECT_EQ(cmd.GetConnection(), nullptr);
  // The command stays bound by name although its connection is gone, so a later use can look the
  // name up again.
  EXPECT_EQ(cmd.GetBindedBy(), TQXBindedBy::bbName);

  // Setting an unknown name raises nothing; the error 508 comes when the connection is demanded,
  // which is what the argument true does here.
  cmd.SetConnectionName(u"Nowhere");
  EXPECT_EQ(Code([&] { cmd.GetConnection(true); }), 508);
}

// The error travels from the command's handler to the connection's and then to the caller. It is
// passed as a reference to the owning pointer, so a handler can put another exception in its place
// or reset it, and the later stations see the result.
TEST_F(CompCommandSQLite, OnErrorSeesTheErrorBeforeTheConnectionAndMayReplaceOrClearIt) {
  auto conn = Connect();
  std::vector<std::string> heard;
  // Attached once for both cases. It records the message it gets, which shows that it hears the
  // error after the command's handler has changed it.
  conn->OnError = [&](TObject*, IQXStanObject*, std::unique_ptr<Exception>& AError) {
    heard.push_back("connection: " + Utf8Encode(AError->GetMessage()));
  };
  TQXCommand cmd;
  cmd.SetConnection(conn.get());
  cmd.SetCommandText(u"SELECT * FROM NoSuchTable", false);
  struct Case {
    const char* What;
    std::function<void(std::unique_ptr<Exception>&)> Handler;
    std::vector<std::string> Heard;
    const char* Raised;  // nullptr: nothing raised
  };
  // Replaced: the connection hears the new message and the caller catches it. Cleared: the chain
  // ends at the command, the connection hears nothing and Open returns without an exception.
  const Case cases[] = {
      {"replaced", [](std::unique_ptr<Exception>& E) { E = std::make_unique<Exception>(u"replaced"); },
       {"command", "connection: replaced"}, "replaced"},
      {"cleared", [](std::unique_ptr<Exception>& E) { E.reset(); }, {"command"}, nullptr},
  };
  for (const Case& c : cases) {
    heard.clear();
    cmd.OnError = [&](TObject* ASender, IQXStanObject*, std::unique_ptr<Exception>& AError) {
      EXPECT_EQ(ASender, &cmd);
      heard.push_back("command");
      c.Handler(AError);
    };
    // Stays empty when Open returns normally, which matches the case whose Raised is nullptr.
    std::string raised;
    try {
      cmd.Open();
    } catch (const Exception& e) {
      raised = Utf8Encode(e.GetMessage());
    }
    EXPECT_EQ(heard, c.Heard) << c.What;
    EXPECT_EQ(raised, c.Raised ? c.Raised : "") << c.What;
    // A cleared error does not turn the failed open into a success: the call returns, but the
    // command is not active.
    EXPECT_FALSE(cmd.GetActive()) << c.What;
  }
}

TEST_F(CompCommandSQLite, AbortJobFromAnotherThreadStopsARunningExecution) {
  auto conn = Connect();
  TQXCommand cmd;
  cmd.SetConnection(conn.get());
  cmd.SetCommandText(C_LongCount, false);
  // Preparing first leaves just the execution to the Open below, which is the state the other
  // thread waits for.
  cmd.Prepare();
  std::atomic<bool> done{false};
  std::thread aborter([&] {
    // Waits until the statement runs, then stops it (patience bounded, never asserted on).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The loop ends when the statement runs, when the Open has already returned, or after 30
    // seconds, so a run that goes wrong cannot leave this thread waiting for ever.
    while (!done && cmd.GetState() != CS::csExecuting && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    cmd.AbortJob(true);
  });
  // Becomes true for the aborted kind alone. Other exceptions are swallowed so that the join below
  // is reached: destroying a std::thread that is still joinable ends the whole program.
  bool aborted = false;
  try {
    cmd.Open();
  } catch (const EQXDBEngineException& e) {
    aborted = e.GetKind() == TQXCommandExceptionKind::ekCmdAborted;
  } catch (...) {
  }
  // Set before the join, since it releases the other thread from its loop if the Open ended
  // without having been seen running.
  done = true;
  aborter.join();
  EXPECT_TRUE(aborted);
  EXPECT_TRUE(cmd.GetPrepared()) << "the command is usable again";
  cmd.SetCommandText(u"SELECT 7", false);
  TQXDatSTable table;
  cmd.Define(&table);
  cmd.Open();
  cmd.Fetch(&table);
  EXPECT_EQ(Cell(table, 0), u"7");
}

TEST_F(CompCommandSQLite, AnAsynchronousOpenCompletesThroughTheExecutorAndRefusesASecondOperation) {
  auto conn = Connect();
  MakeTable(*conn, 3);
  TQXCommand cmd;
  cmd.SetConnection(conn.get());
  // In this mode Open returns while the statement is still running, and its end is reported
  // through AfterOpen.
  cmd.GetResourceOptions()->SetCmdExecMode(TQXStanAsyncMode::amAsync);
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> ends;
  // Called on a worker thread, so the list is changed under the mutex and the waiting main thread
  // is woken. Each entry records the kind of thread it ran on.
  cmd.AfterOpen = [&](TObject*) {
    std::lock_guard guard(lock);
    ends.push_back(IsMainThread() ? "opened main" : "opened worker");
    changed.notify_all();
  };
  // Waits until enough ends are recorded and the extra condition holds, for at most 30 seconds. A
  // timeout is not reported here: the assertions after the call show what is lacking.
  const auto waitFor = [&](size_t ACount, const std::function<bool()>& ADone) {
    std::unique_lock guard(lock);
    changed.wait_for(guard, std::chrono::seconds(30), [&] { return ends.size() >= ACount && ADone(); });
  };

  // A statement that never ends by itself: the open is still running for as long as we look.
  cmd.SetCommandText(C_LongCount, false);
  cmd.Open();
  // The open is certain to be running still, because the recursion has no end condition. Both
  // attempts are refused with 326 and leave the running operation alone.
  EXPECT_EQ(Code([&] { cmd.Execute(); }), 326) << "a second operation while the open runs";
  EXPECT_EQ(Code([&] { cmd.SetCommandText(u"SELECT 1", false); }), 326) << "nor a new text";
  cmd.AbortJob(true);
  EXPECT_FALSE(cmd.GetActive());
  EXPECT_TRUE(ends.empty()) << "an aborted open does not report an open";

  // The text is accepted now, which shows that the abort has ended the operation that blocked it
  // before.
  cmd.SetCommandText(u"SELECT count(*) FROM T", false);
  cmd.Open();
  waitFor(1, [&] { return cmd.GetActive(); });
  ASSERT_EQ(ends, std::vector<std::string>{"opened worker"}) << "completed by the executor's worker";
  ASSERT_TRUE(cmd.GetActive());
  // Back to blocking mode, so that the Fetch below has its row by the time it returns.
  cmd.GetResourceOptions()->SetCmdExecMode(TQXStanAsyncMode::amBlocking);
  TQXDatSTable table;
  cmd.Define(&table);
  cmd.Fetch(&table);
  EXPECT_EQ(Cell(table, 0), u"3");
}

// ---------------------------------------------------------------------------------------------
// Transactions

TEST_F(CompCommandSQLite, NestedStartsHoldOneManagerReferenceUntilTheLastEnd) {
  auto conn = Connect();
  MakeTable(*conn, 0);
  // Keeps the connection open when references are returned, so the counts can go down to the base
  // without closing it.
  conn->GetTopResourceOptions()->SetKeepConnection(true);
  TQXTransaction tx;
  tx.SetName(u"Tx");
  tx.SetConnection(conn.get());
  TQXCommand cmd;
  cmd.SetConnection(conn.get());
  cmd.SetTransaction(&tx);
  cmd.SetCommandText(u"INSERT INTO T VALUES (:ID, 'n')", false);
  // The value 0 is not inserted: it gives the parameter its integer type before the Prepare.
  cmd.ParamByName(u"ID")->SetAsInteger(0);
  cmd.Prepare();
  // Read after the Prepare, so whatever the prepared command holds is already in the base and the
  // differences below come from the transaction.
  const int base = conn->GetRefCount();

  tx.StartTransaction();
  EXPECT_EQ(conn->GetRefCount(), base + 1);
  tx.StartTransaction();
  EXPECT_EQ(conn->GetRefCount(), base + 1) << "one reference for every level";
  cmd.ParamByName(u"ID")->SetAsInteger(1);
  cmd.Execute();
  // Undoes the row with ID 1, inserted in the inner level, and leaves the outer level open. The
  // row with ID 2 follows in the outer level and is committed with it, so the table ends up with 2
  // alone.
  tx.Rollback();  // the inner level only
  EXPECT_TRUE(tx.GetActive());
  EXPECT_EQ(conn->GetRefCount(), base + 1);
  cmd.ParamByName(u"ID")->SetAsInteger(2);
  cmd.Execute();
  tx.Commit();
  EXPECT_FALSE(tx.GetActive());
  EXPECT_EQ(conn->GetRefCount(), base) << "returned after the last end";
  EXPECT_EQ(Value(*conn, u"SELECT group_concat(ID) FROM T"), u"2") << "the command ran inside the transaction";

  // Retaining forms keep the level, the transaction and the reference.
  tx.StartTransaction();
  tx.StartTransaction();
  tx.CommitRetaining();
  EXPECT_EQ(tx.GetNestingLevel(), 2);
  tx.RollbackRetaining();
  EXPECT_EQ(tx.GetNestingLevel(), 2);
  EXPECT_EQ(conn->GetRefCount(), base + 1);
  // Two starts need two ends: the first takes the level from 2 to 1 and keeps the reference, the
  // second takes it to 0 and returns it.
  tx.Commit();
  EXPECT_EQ(conn->GetRefCount(), base + 1);
  tx.Commit();
  EXPECT_FALSE(tx.GetActive());
  EXPECT_EQ(conn->GetRefCount(), base);
}

// Taking the connection away from the component stands for its going. In both cases a transaction
// is open and a row inserted; whether that row survives depends on who started the transaction.
TEST_F(CompCommandSQLite, OnlyTheComponentThatStartedAPhysicalTransactionEndsItWhenItGoes) {
  auto conn = Connect();
  MakeTable(*conn, 0);
  conn->GetTopResourceOptions()->SetKeepConnection(true);
  struct Case {
    const char* What;
    bool Started;
    const char16_t* Rows;
  };
  // The transaction's DisconnectAction (commit) applies only to what the component started.
  const Case cases[] = {{"started by the component", true, u"1"}, {"not started by it", false, u""}};
  for (const Case& c : cases) {
    // Removes the row the case before may have committed, so each case starts with an empty table.
    RunSQL(*conn, u"DELETE FROM T");
    auto tx = std::make_unique<TQXTransaction>();
    tx->GetOptions()->SetDisconnectAction(TQXTxAction::xdCommit);
    tx->SetConnection(conn.get());
    // Read after the component is attached, so the comparison below covers just the reference
    // taken by the start.
    const int base = conn->GetRefCount();
    if (c.Started)
      tx->StartTransaction();
    else
      conn->StartTransaction();
    RunSQL(*conn, u"INSERT INTO T VALUES (1, 'n')");
    tx->SetConnection(nullptr);
    EXPECT_EQ(conn->GetRefCount(), base) << c.What << ": a level left open gives its reference back";
    // The component left the transaction alone, so it is still open on the connection and is
    // rolled back by hand. That also removes the row, hence the empty result of this case.
    if (!c.Started) {
      EXPECT_TRUE(conn->GetInTransaction()) << c.What;
      conn->Rollback();
    }
    // group_concat over no rows yields NULL; ifnull makes it an empty string, which the second
    // case expects.
    EXPECT_EQ(Value(*conn, u"SELECT ifnull(group_concat(ID), '') FROM T"), c.Rows) << c.What;
  }
}

TEST_F(CompCommandSQLite, TransactionErrorsNameTheTransactionComponentAndOptionsFollowTheConnection) {
  TQXTransaction tx;
  tx.SetName(u"Orders");
  struct Case {
    const char* What;
    std::function<void()> Call;
    int Code;
  };
  // Built by hand because the test needs a connection that is still closed: the first of the bound
  // cases expects the error for a disconnected one.
  auto conn = std::make_unique<TQXConnection>();
  conn->SetDriverName(u"SQLite");
  conn->GetParams()->SetValues(u"Database", FDatabase);
  conn->SetLoginPrompt(false);
  const Case unbound[] = {
      {"commit without a connection", [&] { tx.Commit(); }, 512},
      {"start without a connection", [&] { tx.StartTransaction(); }, 512},
  };
  for (const Case& c : unbound) {
    try {
      c.Call();
      // Reached when the call raises nothing, which is a failure of the case.
      ADD_FAILURE() << c.What;
    } catch (const EQXException& e) {
      EXPECT_EQ(e.GetQXCode(), c.Code) << c.What;
      EXPECT_NE(e.GetMessage().find(u"Orders"), String::npos) << c.What;
    }
  }
  tx.SetConnection(conn.get());
  // Set while the connection is closed, so the component itself has to keep the value until there
  // is a physical transaction to hand it to.
  tx.GetOptions()->SetIsolation(TQXTxIsolation::xiSnapshot);
  // The order of the cases is fixed: the first needs the closed connection, the second opens it,
  // and the checks after the loop depend on it being open.
  const Case bound[] = {
      {"commit on a disconnected connection", [&] { tx.Commit(); }, 505},
      {"rollback of a transaction not started", [&] { conn->Open(); tx.Rollback(); }, 514},
  };
  for (const Case& c : bound) {
    try {
      c.Call();
      ADD_FAILURE() << c.What;
    } catch (const EQXException& e) {
      EXPECT_EQ(e.GetQXCode(), c.Code) << c.What;
      EXPECT_NE(e.GetMessage().find(u"Orders"), String::npos) << c.What;
    }
  }
  ASSERT_TRUE(conn->GetConnected());
  ASSERT_NE(tx.GetTransactionIntf(), nullptr);
  EXPECT_EQ(tx.GetOptions(), tx.GetTransactionIntf()->GetOptions()) << "while connected: the physical options";
  EXPECT_EQ(tx.GetOptions()->GetIsolation(), TQXTxIsolation::xiSnapshot) << "taken over at connect";
  // Written to the physical transaction's options, as the pointer comparison has shown. Closing
  // the connection removes that object, so the value must have been copied back for the last check
  // to hold.
  tx.GetOptions()->SetReadOnly(true);
  conn->Close();
  EXPECT_EQ(tx.GetTransactionIntf(), nullptr);
  EXPECT_TRUE(tx.GetOptions()->GetReadOnly()) << "a copy of the last values stays";
}

TEST_F(CompCommandSQLite, TheConnectionForwardsItsTransactionCallsToTheUpdateTransaction) {
  auto conn = Connect();
  conn->GetTopResourceOptions()->SetKeepConnection(true);
  TQXTransaction update;
  update.SetConnection(conn.get());
  // The update transaction is a component apart from the connection's own, yet it is started and
  // ended by calls made on the connection alone.
  conn->SetUpdateTransaction(&update);
  conn->StartTransaction();
  EXPECT_TRUE(conn->GetInTransaction());
  EXPECT_TRUE(update.GetActive()) << "started with the connection's";
  conn->Commit();
  EXPECT_FALSE(conn->GetInTransaction());
  EXPECT_FALSE(update.GetActive());

  // As the connection's Transaction its physical transaction is the current one: once only.
  conn->SetUpdateTransaction(nullptr);
  TQXTransaction current;
  current.SetConnection(conn.get());
  conn->SetTransaction(&current);
  conn->SetUpdateTransaction(&current);
  // One component now fills both roles. If the connection started each role separately, the same
  // transaction would be started twice and its level would be 2 instead of 1.
  conn->StartTransaction();
  EXPECT_TRUE(current.GetActive());
  EXPECT_EQ(current.GetTransactionIntf()->GetNestingLevel(), 1);
  conn->Rollback();
  EXPECT_FALSE(current.GetActive());
  // The component is declared after the connection and so destroyed before it; the connection lets
  // go of it first.
  conn->SetTransaction(nullptr);
  conn->SetUpdateTransaction(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Event alerter

namespace {

// Declares that this (main) thread pumps the queue of synchronised calls, for the life of the object.
struct TPumpScope {
  TPumpScope() { SetMainThreadPump(true); }
  // Runs the calls still queued, until CheckSynchronize reports none, and only then withdraws the
  // pump, so no thread is left waiting for a call that nobody would serve.
  ~TPumpScope() {
    while (CheckSynchronize(0)) {
    }
    SetMainThreadPump(false);
  }
};

// The alerts heard, as "name(argument) main|worker", and the timeouts.
struct TAlerts {
  // Guards Heard, which is filled by the event thread or the main thread and read by the test. The
  // timeouts need no lock, as the counter is atomic.
  std::mutex Lock;
  std::vector<std::string> Heard;
  std::atomic<int> Timeouts{0};
  // The elements of an array argument are joined without a separator, so an event Ping with the
  // single value 1 on the main thread gives "Ping(1) main". An argument that is not an array
  // leaves the brackets empty.
  void Attach(TQXEventAlerter& AAlerter) {
    AAlerter.OnAlert = [this](TObject*, const String& AName, const Variant& AArgument) {
      std::string arg;
      if (VarIsArray(AArgument))
        for (int i = VarArrayLowBound(AArgument, 1); i <= VarArrayHighBound(AArgument, 1); ++i)
          arg += Utf8Encode(VarToStr(VarArrayGet(AArgument, i)));
      std::lock_guard guard(Lock);
      Heard.push_back(Utf8Encode(AName) + "(" + arg + ") " + (IsMainThread() ? "main" : "worker"));
    };
    AAlerter.OnTimeout = [this](TObject*) { ++Timeouts; };
  }
  // The alerts once there are ACount, pumping the main thread's queue meanwhile (bounded).
  std::vector<std::string> Wait(size_t ACount) {
    // After the deadline the alerts heard so far are returned, however few, and the caller's
    // comparison fails instead of the test hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      {
        // Held for the check and the copy alone. The CheckSynchronize below can run the alert
        // handler on this very thread, and the handler takes the same mutex, so holding it across
        // that call would deadlock.
        std::lock_guard guard(Lock);
        if (Heard.size() >= ACount || std::chrono::steady_clock::now() > deadline) return Heard;
      }
      CheckSynchronize(1);
    }
  }
};

}  // namespace

TEST_F(CompCommandSQLite, AnEventAlerterRegistersFollowsItsNamesAndHearsPostedEvents) {
  // Declared first and so destroyed last: the alerter and the connection go while the main thread
  // still serves synchronised calls.
  TPumpScope pump;
  auto conn = std::make_unique<TQXConnection>();
  conn->SetDriverName(u"SQLite");
  conn->GetParams()->SetValues(u"Database", FDatabase);
  conn->SetLoginPrompt(false);
  TQXEventAlerter alerter;
  TAlerts alerts;
  alerts.Attach(alerter);
  // With this option the alerter follows the connection: it is inactive while the connection is
  // closed and registers by itself when the connection opens.
  alerter.GetOptions()->SetAutoRegister(true);
  alerter.GetNames()->SetCommaText(u"Ping");
  alerter.SetConnection(conn.get());
  EXPECT_FALSE(alerter.GetActive());
  conn->Open();
  EXPECT_TRUE(alerter.GetActive()) << "registered when the connection connects";
  Value(*conn, u"SELECT POST_EVENT('Ping', 1)");
  EXPECT_EQ(alerts.Wait(1), std::vector<std::string>{"Ping(1) main"}) << "synchronised: on the main thread";

  alerter.GetNames()->SetCommaText(u"Pong");
  EXPECT_TRUE(alerter.GetActive()) << "registered again for the new names";
  // Posted before Pong on purpose: if the old name were still registered, Ping(2) would stand
  // ahead of Pong(3) in the list and the comparison would fail.
  Value(*conn, u"SELECT POST_EVENT('Ping', 2)");
  Value(*conn, u"SELECT POST_EVENT('Pong', 3)");
  EXPECT_EQ(alerts.Wait(2), (std::vector<std::string>{"Ping(1) main", "Pong(3) main"}));

  conn->Close();
  EXPECT_FALSE(alerter.GetActive()) << "unregistered at disconnect";
  // Switched off before the connection opens again, so that the alerter is still inactive when
  // Signal is called and the registration can be put down to Signal.
  alerter.GetOptions()->SetAutoRegister(false);
  conn->Open();
  EXPECT_FALSE(alerter.GetActive());
  alerter.Signal(u"Pong", Variant(4));
  EXPECT_TRUE(alerter.GetActive()) << "Signal registers first";
  EXPECT_EQ(alerts.Wait(3).back(), "Pong(4) main");
}

TEST_F(CompCommandSQLite, AnEventAlerterGivesBackEveryReferenceItTakes) {
  // Without KeepConnection the connection closes when its last reference goes: a reference kept
  // by an alerter would keep it open for ever.
  auto conn = std::make_unique<TQXConnection>();
  conn->SetDriverName(u"SQLite");
  conn->GetParams()->SetValues(u"Database", FDatabase);
  conn->SetLoginPrompt(false);
  conn->GetTopResourceOptions()->SetKeepConnection(false);
  // Register finds the connection closed and relies on this option to have it opened.
  conn->GetTopResourceOptions()->SetAutoConnect(true);
  const int base = conn->GetRefCount();
  int disconnects = 0;
  conn->AfterDisconnect = [&](TObject*) { ++disconnects; };
  struct Case {
    const char* What;
    std::function<void(TQXEventAlerter&)> End;
  };
  // Five ways to end a registration, with the same expected result. The name change leaves the
  // alerter inactive because this test does not switch AutoRegister on; where that is done, the
  // alerter registers again for the new names.
  const Case cases[] = {
      {"Unregister", [](TQXEventAlerter& A) { A.Unregister(); }},
      {"Active false", [](TQXEventAlerter& A) { A.SetActive(false); }},
      {"a name change", [](TQXEventAlerter& A) { A.GetNames()->SetCommaText(u"Other"); }},
      {"a connection change", [](TQXEventAlerter& A) { A.SetConnection(nullptr); }},
      {"a disconnect", [&conn](TQXEventAlerter&) { conn->Close(); }},
  };
  for (const Case& c : cases) {
    // The second round starts from the state the first one left: it registers with the same
    // connection, closed in the meantime, and would also show a reference that had stayed behind.
    for (int round = 0; round < 2; ++round) {
      TQXEventAlerter alerter;
      alerter.GetOptions()->SetTimeout(10);
      alerter.GetNames()->SetCommaText(u"E");
      alerter.SetConnection(conn.get());
      alerter.Register();
      EXPECT_EQ(conn->GetRefCount(), base + 1) << c.What;
      EXPECT_TRUE(conn->GetConnected()) << c.What;
      // Set back just before the end of the registration, so the count covers that step alone.
      disconnects = 0;
      c.End(alerter);
      // In the case of Close the alerter returns its reference while the connection is already
      // disconnecting. That brings the count down to the base, which by itself would close the
      // connection, and must not start a second disconnect.
      EXPECT_EQ(disconnects, 1) << c.What << ": one disconnect, also when the reference goes back during it";
      EXPECT_FALSE(alerter.GetActive()) << c.What;
      EXPECT_EQ(conn->GetRefCount(), base) << c.What << ", round " << round;
      EXPECT_FALSE(conn->GetConnected()) << c.What << ": closed with its last reference";
    }
  }
  {
    // No explicit end here: leaving the block destroys a registered alerter, and its destructor
    // has to return the reference.
    TQXEventAlerter alerter;
    alerter.GetNames()->SetCommaText(u"E");
    alerter.SetConnection(conn.get());
    alerter.Register();
  }
  EXPECT_EQ(conn->GetRefCount(), base) << "destruction";
  EXPECT_FALSE(conn->GetConnected());

  // A failing registration gives its reference back too.
  conn->GetParams()->SetValues(u"Database", FDatabase + u".missing/none.db");
  TQXEventAlerter failing;
  failing.GetNames()->SetCommaText(u"E");
  failing.SetConnection(conn.get());
  EXPECT_THROW(failing.Register(), Exception);
  EXPECT_EQ(conn->GetRefCount(), base) << "failed registration";
}

TEST_F(CompCommandSQLite, AnEventAlerterReportsTimeoutsAndDeliversInTheEventThreadUnsynchronised) {
  auto conn = Connect();
  TQXEventAlerter alerter;
  TAlerts alerts;
  alerts.Attach(alerter);
  // The alert is delivered in the event thread itself, so the expected text ends in "worker" and
  // the main thread need not pump for it.
  alerter.GetOptions()->SetSynchronize(false);
  alerter.GetOptions()->SetTimeout(5);
  alerter.GetNames()->SetCommaText(u"Tick");
  alerter.SetConnection(conn.get());
  alerter.Register();
  Value(*conn, u"SELECT POST_EVENT('Tick', 9)");
  EXPECT_EQ(alerts.Wait(1), std::vector<std::string>{"Tick(9) worker"});
  // The alert has been heard, so the thread has nothing more to deliver and must report a timeout
  // sooner or later; the wait is bounded all the same.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (alerts.Timeouts == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GT(alerts.Timeouts.load(), 0);
  alerter.Unregister();
}

// An alerter freed while it is registered and its event thread delivers: the destruction stops
// the deliveries before anything of the alerter goes (run under the thread sanitizer too).
TEST_F(CompCommandSQLite, AnEventAlerterFreedWhileItDeliversStopsItsThreadFirst) {
  auto conn = Connect();
  const int base = conn->GetRefCount();
  TAlerts alerts;
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    auto alerter = std::make_unique<TQXEventAlerter>();
    alerts.Attach(*alerter);
    alerter->GetOptions()->SetSynchronize(false);
    alerter->GetOptions()->SetTimeout(1);
    alerter->GetNames()->SetCommaText(u"Tick");
    alerter->SetConnection(conn.get());
    alerter->Register();
    // The counter runs on through all the rounds, so this round's first timeout is recognised by
    // comparison with the value at its start.
    const int before = alerts.Timeouts;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (alerts.Timeouts == before && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Posted immediately before the alerter is freed, so the destruction may meet an alert that is
    // just being delivered.
    Value(*conn, u"SELECT POST_EVENT('Tick', 1)");
    alerter.reset();
    // Read after the destruction has returned. The pause that follows is long compared with the
    // timeout of 1, so a thread still running would have had time to raise the counter.
    const int after = alerts.Timeouts;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(alerts.Timeouts.load(), after) << "no delivery after the alerter went";
  }
  // Makes sure the rounds did observe deliveries and did not all just run into their deadlines.
  EXPECT_GT(alerts.Timeouts.load(), 0);
  EXPECT_EQ(conn->GetRefCount(), base) << "every reference given back";
}

// An alerter freed by another thread while its handler runs, in the event thread and in the main
// thread (Synchronize): the freeing waits for the delivery, and nothing is delivered afterwards
// (run under the thread sanitizer too).
TEST_F(CompCommandSQLite, AnEventAlerterFreedByAnotherThreadWhileItDeliversWaitsForTheDelivery) {
  auto conn = Connect();
  const int base = conn->GetRefCount();
  for (bool synchronize : {false, true}) {
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(testing::Message() << synchronize << " " << round);
      auto alerter = std::make_unique<TQXEventAlerter>();
      // inside counts the handler calls begun, delivered those that ran to their end, and after
      // those begun when the alerter was already gone.
      std::atomic<int> inside{0}, delivered{0}, after{0};
      std::atomic<bool> freed{false};
      alerter->OnAlert = [&](TObject* ASender, const String& AName, const Variant&) {
        if (freed) ++after;
        ++inside;
        // Long enough for the other thread to begin freeing the alerter meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Reads the sender after the pause, so the names must still be intact while another thread
        // is already waiting to destroy the alerter.
        EXPECT_EQ(static_cast<TQXEventAlerter*>(ASender)->GetNames()->GetCommaText(), u"Tick");
        EXPECT_EQ(AName, u"Tick");
        ++delivered;
      };
      alerter->GetOptions()->SetSynchronize(synchronize);
      alerter->GetNames()->SetCommaText(u"Tick");
      alerter->SetConnection(conn.get());
      alerter->Register();
      Value(*conn, u"SELECT POST_EVENT('Tick', 1)");
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (inside == 0 && std::chrono::steady_clock::now() < deadline) CheckSynchronize(1);
      // An assertion that stops the test, since without a delivery the rest of the round would
      // prove nothing. It stands before the thread is created, so none is left unjoined when it
      // fails.
      ASSERT_EQ(inside.load(), 1);
      std::atomic<bool> done{false};
      // In the unsynchronised rounds the handler is normally still in its pause at this point, and
      // reset may not return before it has finished. freed is set after the reset, so a handler
      // that sees it began too late.
      std::thread freeing([&] {
        alerter.reset();
        freed = true;
        done = true;
      });
      // A synchronised delivery runs here: the main thread serves it while the other one frees.
      while (!done && std::chrono::steady_clock::now() < deadline + std::chrono::seconds(10)) CheckSynchronize(1);
      freeing.join();
      EXPECT_EQ(delivered.load(), 1) << "the delivery under way ended before the alerter went";
      // No alerter is left to hear this event. The pause and the CheckSynchronize give a stray
      // delivery its chance, in the event thread or on the main thread, before after is read.
      Value(*conn, u"SELECT POST_EVENT('Tick', 2)");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      CheckSynchronize(1);
      EXPECT_EQ(after.load(), 0);
    }
  }
  EXPECT_EQ(conn->GetRefCount(), base) << "every reference given back";
}

}  // namespace QuonixTest
