// The physical transaction: levels on dialects with and without nesting and savepoints, state
// handlers, automatic start and stop around real commands, auto-stop locks, disconnecting
// commands, lost sessions and failing commits.
#include <gtest/gtest.h>

#include <functional>

#include "uQXPhysManager.h"
#include "uQXPhysTestDriver.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

using TS = TQXPhysTransactionState;
using CS = TQXPhysCommandState;
using Kind = TQXCommandExceptionKind;
using Lines = std::vector<String>;

// An open connection of the fake driver on a dialect set up by the test; lost sessions come back
// at once (AutoReconnect without waits).
struct TTxEnv {
  // Members are destroyed in reverse order: the held commands first, then the transaction and the
  // connection, and the manager's scope last. Moving Scope down would close the manager while
  // these references still exist.
  TTestManagerScope Scope;
  IPtr<IQXPhysConnection> Conn;
  IPtr<IQXPhysTransaction> Tx;
  // The commands made, held until the end (a released command closes and unprepares).
  std::vector<IPtr<IQXPhysCommand>> Held;

  explicit TTxEnv(std::function<void(TStubDialect&)> ASetUpDialect = nullptr) {
    // The hook is stored before the connection is made, so that it is in place when the dialect is
    // set up. Without an argument an empty function replaces whatever an earlier test left.
    TestDriverScript().SetUpDialect = std::move(ASetUpDialect);
    Conn = MakeConnection(Scope, u"DriverID=Test");
    TopOptions(Conn)->SetSilentMode(true);
    TopOptions(Conn)->SetAutoReconnect(true);
    AsTestConnection(Conn)->SetAutoReconnectWait(0);
    Conn->Open();
    Tx = Conn->GetTransaction();
    // Drops the lines of connecting, so that a test's first Log holds only what the test itself
    // caused.
    TestDriverScript().TakeLog();
  }
  // Gives access to methods the tests call on the class, such as CheckStoping and GetLost. The
  // cast relies on the driver making TQXPhysTransaction objects; the pointer owns nothing and
  // lives as long as Tx.
  TQXPhysTransaction* TxObj() const { return static_cast<TQXPhysTransaction*>(Tx.Get()); }
  // A command whose statement opens a cursor of one row, or none when ACursor is false.
  IPtr<IQXPhysCommand> Command(const String& AText, bool ACursor = true) {
    // The row set replaces the script's earlier one, whereas the texts without a cursor add up: a
    // text once passed with ACursor false stays without one, also for a later command with the
    // same text.
    TTestResultSet rows;
    rows.Columns = {{u"ID", TQXDataType::dtInt32}};
    rows.Rows = {{Variant(1)}};
    TestDriverScript().ResultSets = {rows};
    if (!ACursor) TestDriverScript().NoResultSet.push_back(AText);
    IPtr<IQXPhysCommand> cmd;
    Conn->CreateCommand(cmd);
    cmd->SetCommandText(AText);
    Held.push_back(cmd);
    return cmd;
  }
  // The slot lines since the last call, without the notifications.
  static Lines Log() {
    Lines result;
    for (const String& s : TestDriverScript().TakeLog())
      if (s.rfind(u"tx ", 0) != 0) result.push_back(s);
    return result;
  }
};

// For tests in which commands must start transactions themselves. With the stub's default, the
// session commits on its own and a command runs without any start.
void NoAutoCommit(TStubDialect& ADialect) { ADialect.TxAutoCommit = false; }

// Records the handler calls into a shared list: "<tag> <operation> before|after <State item>".
class TTestTxHandler : public TInterfacedObject, public IQXPhysTransactionStateHandler {
  QX_CLASS(TTestTxHandler, TInterfacedObject)
  QX_INTERFACES(TInterfacedObject, IQXPhysTransactionStateHandler)
 public:
  // ACalls is kept by reference and ATx as a bare pointer, so both must outlive the handler, or at
  // least its registration with the transaction.
  TTestTxHandler(String ATag, Lines& ACalls, IQXMoniAdapter* ATx) : FTag(std::move(ATag)), FCalls(ACalls), FTx(ATx) {}
  void HandleTxOperation(TS AOperation, bool ABefore) override {
    String name;
    Variant state;
    TQXMoniAdapterItemKind kind;
    // Item 2 is the transaction's State, read at the moment of the call. This is how a line shows
    // that "before" still sees the old state and "after" the new one; name and kind are only
    // needed for the call.
    FTx->GetItem(2, name, state, kind);
    FCalls.push_back(FTag + u" " + GetEnumName(AOperation) + (ABefore ? u" before " : u" after ") + VarToStr(state));
  }
  void HandleDisconnectCommands(TQXPhysDisconnectFilter, TQXPhysDisconnectMode AMode) override {
    FCalls.push_back(FTag + u" disconnect " + GetEnumName(AMode));
  }

 private:
  String FTag;
  Lines& FCalls;
  IQXMoniAdapter* FTx;
};

// Turns the outcome of a call into one number for the tables: 0 when nothing was raised, -1 for a
// database error, otherwise the library's code. Exceptions of other kinds pass through and fail
// the test.
template <class F>
int CodeOf(F&& AFn) {
  try {
    AFn();
  } catch (const EQXDBEngineException&) {
    return -1;  // a database error, not the library's own
  } catch (const EQXException& e) {
    return e.GetQXCode();
  }
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Levels

TEST(PhysTransaction, LevelsFollowTheDialect) {
  // Flat has transactions but neither nesting nor savepoints; None has no transactions at all.
  // Each of the other two switches on just its own feature.
  enum class D { Flat, Savepoints, Nested, None };
  struct Case {
    const char* What;
    D Dialect;
    std::function<void(IQXPhysTransaction*)> Ops;
    Lines Log;
    int Levels;
    TS State;
    int Error;
  };
  auto start2 = [](IQXPhysTransaction* t) {
    t->StartTransaction();
    t->StartTransaction();
  };
  // The number after start, commit and rollback is the transaction's serial ID, not its level.
  // With savepoints only the outermost level is a real transaction: two starts and two commits
  // give start 1, savepoint SP_2, release SP_2, commit 1, and the level goes 1, 2, 1, 0.
  const Case cases[] = {
      {"a second start makes a savepoint", D::Savepoints, start2, {u"start 1", u"savepoint SP_2"}, 2, TS::tsActive, 0},
      {"commits release the savepoint, then commit", D::Savepoints,
       [&](IQXPhysTransaction* t) {
         start2(t);
         t->Commit();
         t->Commit();
       },
       {u"start 1", u"savepoint SP_2", u"release SP_2", u"commit 1"}, 0, TS::tsInactive, 0},
      {"rollbacks go back to the savepoint, then roll back", D::Savepoints,
       [&](IQXPhysTransaction* t) {
         start2(t);
         t->Rollback();
         t->Rollback();
       },
       {u"start 1", u"savepoint SP_2", u"rollback to SP_2", u"rollback 1"}, 0, TS::tsInactive, 0},
      {"a retaining commit of a savepoint sets it again", D::Savepoints,
       [&](IQXPhysTransaction* t) {
         start2(t);
         t->CommitRetaining();
       },
       {u"start 1", u"savepoint SP_2", u"release SP_2", u"savepoint SP_2"}, 2, TS::tsActive, 0},
      {"nested transactions are real ones", D::Nested,
       [&](IQXPhysTransaction* t) {
         start2(t);
         t->Rollback();
       },
       {u"start 1", u"start 2", u"rollback 2"}, 1, TS::tsActive, 0},
      {"a retaining commit keeps the one level", D::Flat,
       [](IQXPhysTransaction* t) {
         // The log holds a single commit and no second start, yet the level remains 1: on this
         // driver the retaining commit itself keeps the transaction open.
         t->StartTransaction();
         t->CommitRetaining();
       },
       {u"start 1", u"commit 1"}, 1, TS::tsActive, 0},
      {"no nesting and no savepoints: 303", D::Flat, start2, {u"start 1"}, 1, TS::tsActive, 303},
      {"no transactions: 303", D::None, [](IQXPhysTransaction* t) { t->StartTransaction(); }, {}, 0, TS::tsInactive,
       303},
      {"commit and rollback of an inactive transaction do nothing", D::Flat,
       [](IQXPhysTransaction* t) {
         t->Commit();
         t->Rollback();
         t->CommitRetaining();
       },
       {}, 0, TS::tsInactive, 0},
      {"serial IDs never repeat", D::Flat,
       [](IQXPhysTransaction* t) {
         t->StartTransaction();
         t->Commit();
         // The level is 1 again but the ID is 2, as the ID counts starts and is not reset when the
         // transaction ends.
         EXPECT_EQ(t->StartTransaction(), 2u);
       },
       {u"start 1", u"commit 1", u"start 2"}, 1, TS::tsActive, 0},
  };
  for (const Case& c : cases) {
    // A new environment for each row makes IDs begin at 1 and keeps a failed row's open level away
    // from the next one.
    TTxEnv env([&](TStubDialect& ADialect) {
      ADialect.TxSavepoints = c.Dialect == D::Savepoints;
      ADialect.TxNested = c.Dialect == D::Nested;
      ADialect.TxSupported = c.Dialect != D::None;
    });
    // The error is caught here so that the state after it can be checked too: on Flat the second
    // start raises 303 and the first level stays active at level 1.
    EXPECT_EQ(CodeOf([&] { c.Ops(env.Tx.Get()); }), c.Error) << c.What;
    EXPECT_EQ(env.Log(), c.Log) << c.What;
    EXPECT_EQ(env.Tx->GetNestingLevel(), c.Levels) << c.What;
    EXPECT_EQ(env.Tx->GetState(), c.State) << c.What;
  }
}

TEST(PhysTransaction, HandlersHearEachOperationBeforeAndAfterInReverseOrder) {
  TTxEnv env;
  Lines calls;
  IPtr<IQXMoniAdapter> items = IPtr<IQXMoniAdapter>::Query(env.Tx);
  IPtr<IQXPhysTransactionStateHandler> first(new TTestTxHandler(u"1", calls, items.Get()));
  IPtr<IQXPhysTransactionStateHandler> second(new TTestTxHandler(u"2", calls, items.Get()));
  env.Tx->AddStateHandler(first.Get());
  env.Tx->AddStateHandler(second.Get());
  env.Tx->StartTransaction();
  env.Tx->Commit();
  // The handler added last is called first, for "before" and "after" alike. A start reads Inactive
  // and then Active, a commit Active and then Inactive.
  EXPECT_EQ(calls, (Lines{u"2 tsActive before Inactive", u"1 tsActive before Inactive", u"2 tsActive after Active",
                          u"1 tsActive after Active", u"2 tsCommiting before Active", u"1 tsCommiting before Active",
                          u"2 tsCommiting after Inactive", u"1 tsCommiting after Inactive"}));

  // A failing operation tells no "after"; a removed handler hears nothing more.
  calls.clear();
  env.Tx->RemoveStateHandler(second.Get());
  env.Tx->StartTransaction();
  // The failure is a plain database error, not a lost session, so the session and the level
  // survive it and CodeOf gives -1.
  TestDriverScript().CommandFailures[u"rollback"] = TTestFailure{0, 1, Kind::ekOther};
  EXPECT_EQ(CodeOf([&] { env.Tx->Rollback(); }), -1);
  EXPECT_EQ(calls, (Lines{u"1 tsActive before Inactive", u"1 tsActive after Active", u"1 tsRollingback before Active"}));
  EXPECT_EQ(env.Tx->GetState(), TS::tsActive) << "the level is still there";
  // The transaction is still active, and env, declared first, outlives calls and the handlers.
  // Unregistering here keeps the closing connection from reporting to a handler whose list is
  // already gone.
  env.Tx->RemoveStateHandler(first.Get());
}

// ---------------------------------------------------------------------------------------------
// Automatic start and stop

TEST(PhysTransaction, CommandsStartAndStopTheTransaction) {
  using K = TQXPhysCommandKind;
  struct Case {
    const char* What;
    std::function<void(TTxEnv&)> Run;
    Lines Log;
    bool ActiveAfter;
  };
  // Drains the log between open and close, so a case using it sees only the lines of the close,
  // although the open had its own.
  auto query = [](TTxEnv& AEnv) {
    IPtr<IQXPhysCommand> cmd = AEnv.Command(u"SELECT ID FROM T");
    cmd->Open(true);
    AEnv.Log();  // what the open did is the next case's
    cmd->Close();
  };
  auto failingOpen = [](TTxEnv& AEnv) {
    TestDriverScript().CommandFailures[u"open"] = TTestFailure{0, 1, Kind::ekOther};
    EXPECT_EQ(CodeOf([&] { AEnv.Command(u"SELECT ID FROM T")->Open(true); }), -1);
  };
  // The kind is set explicitly before the open, since it is what tells the transaction that the
  // statement starts or ends it.
  auto textCommand = [](TTxEnv& AEnv, const char16_t* AText, K AKind) {
    IPtr<IQXPhysCommand> cmd = AEnv.Command(AText, false);
    cmd->SetCommandKind(AKind);
    cmd->Open(true);
  };
  // The automatic start comes after prepare and right before open. An open cursor keeps the
  // transaction alive: the query commits at its close, whereas the UPDATE has no cursor and
  // commits right after its open.
  const Case cases[] = {
      {"a query's transaction starts at open",
       [](TTxEnv& e) { e.Command(u"SELECT ID FROM T")->Open(true); },
       {u"prepare SELECT ID FROM T", u"start 1", u"open"}, true},
      {"and commits when the cursor closes", query, {u"close", u"commit 1"}, false},
      {"a statement without cursor commits at once",
       [](TTxEnv& e) { e.Command(u"UPDATE T SET ID = 2", false)->Open(true); },
       {u"prepare UPDATE T SET ID = 2", u"start 1", u"open", u"commit 1"}, false},
      {"a failing command rolls back", failingOpen,
       {u"prepare SELECT ID FROM T", u"start 1", u"open", u"rollback 1"}, false},
      {"an explicit start is not stopped",
       [&](TTxEnv& e) {
         e.Tx->StartTransaction();
         query(e);
       },
       {u"close"}, true},
      {"without xoIfAutoStarted an explicit start is stopped too",
       [&](TTxEnv& e) {
         // With only xoIfCmdsInactive left it no longer matters who started the transaction: once
         // the query closes no command is active, and commit 1 follows.
         e.Tx->GetOptions()->SetStopOptions({TQXTxStopOption::xoIfCmdsInactive});
         e.Tx->StartTransaction();
         query(e);
       },
       {u"close", u"commit 1"}, false},
      {"without AutoStart nothing starts",
       [](TTxEnv& e) {
         // No start also means no commit: an automatic stop needs an active transaction.
         e.Tx->GetOptions()->SetAutoStart(false);
         e.Command(u"UPDATE T SET ID = 2", false)->Open(true);
       },
       {u"prepare UPDATE T SET ID = 2", u"open"}, false},
      {"a start in SQL text is followed",
       [&](TTxEnv& e) { textCommand(e, u"BEGIN", K::skStartTransaction); },
       {u"prepare BEGIN", u"open"}, true},
      {"and so is a commit",
       [&](TTxEnv& e) {
         // No start or commit slot appears in the log, because the SQL text did that work on the
         // server. Only the transaction's own state follows, to active and back.
         textCommand(e, u"BEGIN", K::skStartTransaction);
         textCommand(e, u"COMMIT", K::skCommit);
       },
       {u"prepare BEGIN", u"open", u"prepare COMMIT", u"open"}, false},
      {"a rollback in SQL text that fails changes nothing",
       [&](TTxEnv& e) {
         e.Tx->StartTransaction();
         // The state may change only after the statement succeeded. Here ROLLBACK fails in its
         // open slot, so the transaction started explicitly remains active.
         TestDriverScript().CommandFailures[u"open"] = TTestFailure{0, 1, Kind::ekOther};
         EXPECT_EQ(CodeOf([&] { textCommand(e, u"ROLLBACK", K::skRollback); }), -1);
       },
       {u"start 1", u"prepare ROLLBACK", u"open"}, true},
  };
  for (const Case& c : cases) {
    TTxEnv env(NoAutoCommit);
    c.Run(env);
    EXPECT_EQ(env.Log(), c.Log) << c.What;
    EXPECT_EQ(env.Tx->GetActive(), c.ActiveAfter) << c.What;
  }
}

TEST(PhysTransaction, ASessionInItsOwnAutocommitModeOnlyGetsChangedOptions) {
  TTxEnv env;  // TxAutoCommit
  // The changed isolation is sent through the changed slot before the command opens, with no start
  // and no commit. Once sent, the set of changed options is empty again.
  env.Tx->GetOptions()->SetIsolation(TQXTxIsolation::xiSerializible);
  env.Command(u"UPDATE T SET ID = 2", false)->Open(true);
  EXPECT_EQ(env.Log(), (Lines{u"prepare UPDATE T SET ID = 2", u"changed", u"open"}));
  EXPECT_FALSE(env.Tx->GetActive());
  EXPECT_TRUE(env.Tx->GetOptions()->GetChanged().Empty());
}

TEST(PhysTransaction, LockedAutoStopWaitsForTheLastUnlock) {
  TTxEnv env(NoAutoCommit);
  TQXPhysTransaction* tx = env.TxObj();
  // Remembered before locking: the lock switches the AutoStop option off, but must neither mark
  // xoAutoCommit as changed nor alter the client's mode.
  const bool autoCommit = tx->GetCLIAutoCommit();
  env.Tx->LockAutoStop();
  env.Tx->LockAutoStop();
  EXPECT_FALSE(env.Tx->GetOptions()->GetAutoStop());
  EXPECT_FALSE(env.Tx->GetOptions()->GetChanged().Contains(TQXTxValue::xoAutoCommit));
  EXPECT_EQ(tx->GetCLIAutoCommit(), autoCommit) << "the client's mode does not change";
  // The command starts the transaction as usual, but the lock keeps it from committing when the
  // statement is done.
  env.Command(u"UPDATE T SET ID = 2", false)->Open(true);
  env.Tx->UnlockAutoStop(true, true);
  // AutoStop itself counts as changed, and the start applies it.
  EXPECT_EQ(env.Log(), (Lines{u"prepare UPDATE T SET ID = 2", u"changed", u"start 1", u"open"}));
  // Locks are counted. Of the two, the first unlock left one in force and logged no commit; this
  // one releases the last and makes up for the stop that was held back.
  env.Tx->UnlockAutoStop(true, true);
  EXPECT_EQ(env.Log(), (Lines{u"commit 1"}));
  EXPECT_TRUE(env.Tx->GetOptions()->GetAutoStop());
  env.Tx->UnlockAutoStop(true, true);  // one too many: harmless

  // An explicitly started transaction outlives the unlock; a refused stop too.
  env.Tx->StartTransaction();
  // A lock does not turn an explicitly started transaction into an automatic one: xoIfAutoStarted
  // still protects it when the lock goes.
  env.Tx->LockAutoStop();
  env.Tx->UnlockAutoStop(true, true);
  EXPECT_TRUE(env.Tx->GetActive());
  // Ends the explicit transaction, so that the UPDATE below starts one automatically. That one
  // would be stopped by an unlock with true, true, but stays active with both arguments false.
  env.Tx->Rollback();
  env.Tx->LockAutoStop();
  env.Command(u"UPDATE T SET ID = 3", false)->Open(true);
  env.Tx->UnlockAutoStop(false, false);
  EXPECT_TRUE(env.Tx->GetActive());
}

TEST(PhysTransaction, CheckStopingWaitsForBusyCommands) {
  struct Case {
    const char* What;
    bool Open;  // else prepared
    TQXAutoFetchAll AutoFetchAll;
    bool PreparedAllowed;
    bool Force;
    bool Stops;
  };
  // The last two rows differ only in AutoFetchAll: a prepared command that is allowed lets the
  // transaction stop with afAll, but holds it with afDisable. Force overrides even an open cursor.
  const Case cases[] = {
      {"an open cursor prevents it", true, TQXAutoFetchAll::afAll, true, false, false},
      {"unless forced", true, TQXAutoFetchAll::afAll, true, true, true},
      {"a prepared command prevents it", false, TQXAutoFetchAll::afAll, false, false, false},
      {"unless prepared ones are allowed", false, TQXAutoFetchAll::afAll, true, false, true},
      {"and it fetches all on demand", false, TQXAutoFetchAll::afDisable, true, false, false},
  };
  for (const Case& c : cases) {
    TTxEnv env;
    IPtr<IQXPhysCommand> cmd = env.Command(u"SELECT ID FROM T");
    // Set before the command is opened or prepared, so that the option is in force by the time
    // CheckStoping looks at the command.
    cmd->GetOptions()->GetFetchOptions()->SetAutoFetchAll(c.AutoFetchAll);
    if (c.Open)
      cmd->Open(true);
    else
      cmd->Prepare(String(), true);
    // Started explicitly and only after the command is busy. On this self-committing dialect the
    // command starts none, so whether one is active at the end depends on CheckStoping alone.
    env.Tx->StartTransaction();
    env.TxObj()->CheckStoping(c.PreparedAllowed, c.Force, true);
    EXPECT_EQ(env.Tx->GetActive(), !c.Stops) << c.What;
  }
}

TEST(PhysTransaction, DisconnectCommandsHonoursFilterAndMode) {
  for (TQXPhysDisconnectMode mode : {TQXPhysDisconnectMode::dmOffline, TQXPhysDisconnectMode::dmRelease}) {
    TTxEnv env([](TStubDialect& ADialect) { ADialect.TxMultiple = true; });
    Lines calls;
    IPtr<IQXMoniAdapter> items = IPtr<IQXMoniAdapter>::Query(env.Tx);
    IPtr<IQXPhysTransactionStateHandler> handler(new TTestTxHandler(u"h", calls, items.Get()));
    env.Tx->AddStateHandler(handler.Get());
    IPtr<IQXPhysCommand> kept = env.Command(u"SELECT ID FROM T");
    IPtr<IQXPhysCommand> hit = env.Command(u"SELECT ID FROM T");
    IPtr<IQXPhysTransaction> other;
    env.Conn->CreateTransaction(other);
    IPtr<IQXPhysCommand> elsewhere = env.Command(u"SELECT ID FROM T");
    // Moved to the second transaction before it opens. It would pass the filter below, so its
    // staying open shows that only the transaction's own commands are considered.
    elsewhere->SetTransaction(other.Get());
    for (IQXPhysCommand* c : {kept.Get(), hit.Get(), elsewhere.Get()}) c->Open(true);
    TObject* keptObj = kept->GetCliObj();
    env.Log();
    // The filter compares the commands' client objects and accepts all but kept. The handlers hear
    // of the whole call once, not once for each command.
    env.TxObj()->DisconnectCommands([&](TObject* AObj) { return AObj != keptObj; }, mode);
    // dmOffline unprepares the command as well, dmRelease only closes its cursor and leaves it
    // prepared for another open.
    const CS expected = mode == TQXPhysDisconnectMode::dmOffline ? CS::csInactive : CS::csPrepared;
    EXPECT_EQ(hit->GetState(), expected) << Utf8Encode(GetEnumName(mode));
    EXPECT_EQ(kept->GetState(), CS::csOpen) << Utf8Encode(GetEnumName(mode));
    EXPECT_EQ(elsewhere->GetState(), CS::csOpen) << "another transaction's command";
    EXPECT_EQ(calls, (Lines{u"h disconnect " + GetEnumName(mode)}));
    env.Tx->RemoveStateHandler(handler.Get());
  }
}

// ---------------------------------------------------------------------------------------------
// Failing commits and lost sessions

// A commit that fails where nothing else does: the remaining levels are rolled back and the
// caller hears of the failure (it must not believe the work was kept).
TEST(PhysTransaction, AFailingCommitRollsBackAndIsRaised) {
  // Prepare brings the transaction to the point before its commit, empties the log and arms the
  // failure; Trigger then runs the commit. The log thus starts with the trigger's lines.
  struct Case {
    const char* What;
    std::function<void(TTxEnv&)> Prepare;
    std::function<void(TTxEnv&)> Trigger;
    Lines Log;
  };
  const Case cases[] = {
      {"automatic stop when a query closes",
       [](TTxEnv& e) {
         e.Command(u"SELECT ID FROM T")->Open(true);
         e.Log();
         TestDriverScript().CommandFailures[u"commit"] = TTestFailure{0, 1, Kind::ekOther};
       },
       [](TTxEnv& e) { e.Held.back()->Close(); }, {u"close", u"commit 1", u"rollback 1"}},
      {"the last unlock of auto-stop",
       [](TTxEnv& e) {
         e.Tx->LockAutoStop();
         e.Command(u"UPDATE T SET ID = 2", false)->Open(true);
         e.Log();
         TestDriverScript().CommandFailures[u"commit"] = TTestFailure{0, 1, Kind::ekOther};
       },
       [](TTxEnv& e) { e.Tx->UnlockAutoStop(true, true); }, {u"commit 1", u"rollback 1"}},
      {"closing the connection (xdCommit) with nested levels",
       [](TTxEnv& e) {
         // Two real levels with IDs 1 and 2. Closing commits the inner one first; when commit 2
         // fails, 2 and then 1 are rolled back, and the session is disconnected although the error
         // is raised.
         e.Tx->StartTransaction();
         e.Tx->StartTransaction();
         e.Log();
         TestDriverScript().CommandFailures[u"commit"] = TTestFailure{0, 1, Kind::ekOther};
       },
       [](TTxEnv& e) { e.Conn->Close(); }, {u"commit 2", u"rollback 2", u"rollback 1", u"disconnect"}},
  };
  for (const Case& c : cases) {
    TTxEnv env([](TStubDialect& ADialect) {
      ADialect.TxAutoCommit = false;
      ADialect.TxNested = true;
    });
    c.Prepare(env);
    EXPECT_EQ(CodeOf([&] { c.Trigger(env); }), -1) << c.What;
    EXPECT_EQ(env.Log(), c.Log) << c.What;
    EXPECT_FALSE(env.Tx->GetActive()) << c.What;
  }
}

// The server rolls back the work of a session it lost: a commit must not report success.
TEST(PhysTransaction, ALostTransactionCommitsNothing) {
  struct Case {
    const char* What;
    const char16_t* FailingSlot;  // lost during this slot; none: lost earlier, by a ping
    bool Commit;
    int Error;
  };
  // Both commits raise 342, no matter when the session was lost. Both rollbacks succeed, since the
  // work is gone, which is what a rollback asks for.
  const Case cases[] = {
      {"lost during commit", u"commit", true, 342},
      {"lost during rollback", u"rollback", false, 0},
      {"lost earlier, then commit", nullptr, true, 342},
      {"lost earlier, then rollback", nullptr, false, 0},
  };
  for (const Case& c : cases) {
    TTxEnv env;
    env.Tx->StartTransaction();
    if (c.FailingSlot) {
      TestDriverScript().CommandFailures[c.FailingSlot] = TTestFailure{0, 1, Kind::ekServerGone};
    } else {
      // One failing ping loses the session and reconnects at once, so Ping answers true. The
      // connection looks healthy again, and only GetLost still tells that the transaction's work
      // is gone.
      TestDriverScript().FailPings = 1;
      EXPECT_TRUE(env.Conn->Ping()) << c.What;
      EXPECT_TRUE(env.TxObj()->GetLost()) << c.What;
    }
    EXPECT_EQ(CodeOf([&] { c.Commit ? env.Tx->Commit() : env.Tx->Rollback(); }), c.Error) << c.What;
    EXPECT_FALSE(env.Tx->GetActive()) << c.What;
    EXPECT_EQ(env.Conn->GetState(), TQXPhysConnectionState::csConnected) << c.What;
    // Told once: the transaction then starts afresh on the new session.
    EXPECT_EQ(CodeOf([&] { env.Tx->Commit(); }), 0) << c.What;
    env.Log();
    env.Tx->StartTransaction();
    env.Tx->Commit();
    // The lost transaction used up ID 1, so the new one is 2. No connect line appears, as the
    // session was already restored before the log was emptied.
    EXPECT_EQ(env.Log(), (Lines{u"start 2", u"commit 2"})) << c.What;
  }
}

TEST(PhysTransaction, AStartLostWithTheSessionIsRetriedUnlessNested) {
  TTxEnv env([](TStubDialect& ADialect) { ADialect.TxNested = true; });
  TestDriverScript().CommandFailures[u"start"] = TTestFailure{0, 1, Kind::ekServerGone};
  // The outermost start can be repeated because no work had been done in it. The retry keeps its
  // ID, so start 1 is logged twice around the reconnect and the call returns 1.
  EXPECT_EQ(env.Tx->StartTransaction(), 1u);
  EXPECT_EQ(env.Log(), (Lines{u"start 1", u"connect", u"select", u"start 1"}));

  // The level a nested start would nest in died with the session.
  TestDriverScript().CommandFailures[u"start"] = TTestFailure{0, 1, Kind::ekServerGone};
  // Level 1 is active from above, so this start is nested. Repeating it on the new session would
  // silently lose the outer level's work; 342 is raised instead and no level remains.
  EXPECT_EQ(CodeOf([&] { env.Tx->StartTransaction(); }), 342);
  EXPECT_FALSE(env.Tx->GetActive());
}

// ---------------------------------------------------------------------------------------------
// Monitor

TEST(PhysTransaction, TracesAndTheCommandsMonitorParent) {
  TTestManagerScope scope;
  TTestMoniFactories factories;
  TestDriverScript().SetUpDialect = [](TStubDialect& ADialect) { ADialect.TxMultiple = true; };
  IPtr<IQXPhysConnection> conn = MakeConnection(scope, u"DriverID=Test;MonitorBy=Custom");
  conn->Open();
  IPtr<IQXPhysTransaction> tx = conn->GetTransaction();
  tx->StartTransaction();
  tx->CommitRetaining();
  // A retaining commit is traced as Commit with Retaining=True, not under a name of its own.
  // ConnectionDef is empty because the connection was made from parameters, not from a named
  // definition.
  EXPECT_EQ(MonitorOf(conn.Get())->Lines(TQXMoniEventKind::ekConnTransact),
            (Lines{u"ekConnTransact esStart StartTransaction ConnectionDef=", u"ekConnTransact esEnd StartTransaction ConnectionDef=",
                   u"ekConnTransact esStart Commit ConnectionDef= Retaining=True",
                   u"ekConnTransact esEnd Commit ConnectionDef= Retaining=True"}));

  // A command is shown under its transaction; without one, or under an owner, as before.
  IPtr<IQXStanObject> connObj = IPtr<IQXStanObject>::Query(conn);
  IPtr<IQXStanObject> txObj = IPtr<IQXStanObject>::Query(tx);
  IPtr<IQXPhysTransaction> other;
  conn->CreateTransaction(other);
  IPtr<IQXStanObject> otherObj = IPtr<IQXStanObject>::Query(other);
  IPtr<IQXPhysCommand> cmd;
  conn->CreateCommand(cmd);
  IPtr<IQXStanObject> cmdObj = IPtr<IQXStanObject>::Query(cmd);
  // The parent is worked out from the current transaction: the connection at first, then tx, then
  // other, and the connection again after SetTransaction(nullptr).
  EXPECT_EQ(cmdObj->GetParent(), connObj);
  cmd->SetTransaction(tx.Get());
  EXPECT_EQ(cmdObj->GetParent(), txObj);
  cmd->SetTransaction(other.Get());
  EXPECT_EQ(cmdObj->GetParent(), otherObj);
  cmd->SetTransaction(nullptr);
  EXPECT_EQ(cmdObj->GetParent(), connObj);
  TStringList owner;  // any object that is no monitor object
  cmdObj->SetOwner(&owner, u"Owner");
  // The owner takes precedence over the transaction. As a string list is no monitor object, the
  // parent is null and does not fall back to tx.
  cmd->SetTransaction(tx.Get());
  EXPECT_EQ(cmdObj->GetParent(), nullptr) << "an owner that is no monitor object";
}
