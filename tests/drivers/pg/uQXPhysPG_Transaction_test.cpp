// The PostgreSQL transaction on the test server: start, commit, rollback and their retaining
// forms, the session characteristics the options ask for, and transaction control run as SQL
// followed through the server's transaction status.
#include <gtest/gtest.h>

#include "uQXPhysPG_Driver_fixture.h"

namespace QuonixTest {
namespace {

// Records what a transaction tells before it disconnects its commands, and the connection's
// state at that moment.
class TDisconnectLog : public TInterfacedObject, public IQXPhysTransactionStateHandler {
  QX_CLASS(TDisconnectLog, TInterfacedObject)
  QX_INTERFACES(TInterfacedObject, IQXPhysTransactionStateHandler)
 public:
  // AConn is kept as a plain pointer without a reference, so the connection must outlive the log;
  // here the fixture's Conn does.
  explicit TDisconnectLog(IQXPhysConnection* AConn) : FConn(AConn) {}
  void HandleDisconnectCommands(TQXPhysDisconnectFilter, TQXPhysDisconnectMode AMode) override {
    // The state is read during the call because it is only passing: by the time FollowServerState
    // returns, the connection is csConnected again.
    Calls.push_back({AMode, FConn->GetState()});
  }
  void HandleTxOperation(TQXPhysTransactionState, bool) override {}
  std::vector<std::pair<TQXPhysDisconnectMode, TQXPhysConnectionState>> Calls;

 private:
  IQXPhysConnection* FConn;
};

class PgTransactionTest : public PgDriverTest {
 protected:
  void SetUp() override {
    PgDriverTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so without this check the
    // set-up would go on regardless.
    if (HasFatalFailure()) return;
    Exec("CREATE TABLE t (x int)");
    Conn = Connect();
    Tx = Conn->GetTransaction();
  }
  void TearDown() override {
    // Both references go before the base teardown: a session still inside a block would keep its
    // lock on t, and dropping the table would wait for it.
    Tx = nullptr;
    Conn = nullptr;
    PgDriverTest::TearDown();
  }
  // This is the client library's own view of the block, so it can be checked against what Tx
  // reports of itself.
  int Status() { return Pg(Conn)->GetPgConnection()->GetTransactionStatus(); }
  size_t Count() { return Rows("SELECT x FROM t").size(); }
  void Insert() { Pg(Conn)->ExecuteDirect(u"INSERT INTO t VALUES (1)"); }

  IPtr<IQXPhysConnection> Conn;
  IPtr<IQXPhysTransaction> Tx;
};

TEST_F(PgTransactionTest, StartCommitRollbackAndTheRetainingForms) {
  struct TStep {
    void (IQXPhysTransaction::*Finish)();
    size_t RowsAfter;   // seen from another session
    bool StillActive;   // on the server and in the transaction
  };
  // Each step inserts one row into the same table, so the totals carry over: the rollback leaves
  // 0, the commit 1, the retaining commit 2, the retaining rollback loses only its own row and
  // stays at 2, and the last commit makes 3.
  const TStep steps[] = {
      {&IQXPhysTransaction::Rollback, 0, false},
      {&IQXPhysTransaction::Commit, 1, false},
      {&IQXPhysTransaction::CommitRetaining, 2, true},
      {&IQXPhysTransaction::RollbackRetaining, 2, true},
      {&IQXPhysTransaction::Commit, 3, false},
  };
  size_t committed = 0;
  for (const TStep& step : steps) {
    SCOPED_TRACE(testing::Message() << step.RowsAfter << " " << step.StillActive);
    // After a retaining form the block is still open, so the next step works in it without a new
    // start.
    if (!Tx->GetActive()) Tx->StartTransaction();
    EXPECT_EQ(Status(), PQTRANS_INTRANS);
    Insert();
    EXPECT_EQ(Count(), committed) << "nothing is seen before the end";
    ((*Tx).*step.Finish)();
    committed = step.RowsAfter;
    EXPECT_EQ(Count(), committed);
    EXPECT_EQ(Tx->GetActive(), step.StillActive);
    EXPECT_EQ(Status(), step.StillActive ? PQTRANS_INTRANS : PQTRANS_IDLE);
  }
}

TEST_F(PgTransactionTest, IsolationAndReadOnlyReachTheSession) {
  struct TCase {
    TQXTxIsolation Isolation;
    bool ReadOnly;
    const char* Shown;
    const char16_t* SQL;
  };
  // In this order: a read-only session becomes writable again only when told so.
  const TCase cases[] = {
      {TQXTxIsolation::xiReadCommitted, true, "read committed",
       u"SET SESSION CHARACTERISTICS AS TRANSACTION ISOLATION LEVEL READ COMMITTED READ ONLY"},
      {TQXTxIsolation::xiSnapshot, false, "repeatable read",
       u"SET SESSION CHARACTERISTICS AS TRANSACTION ISOLATION LEVEL REPEATABLE READ READ WRITE"},
      {TQXTxIsolation::xiRepeatableRead, false, "repeatable read",
       u"SET SESSION CHARACTERISTICS AS TRANSACTION ISOLATION LEVEL REPEATABLE READ"},
      {TQXTxIsolation::xiSerializible, true, "serializable",
       u"SET SESSION CHARACTERISTICS AS TRANSACTION ISOLATION LEVEL SERIALIZABLE READ ONLY"},
      {TQXTxIsolation::xiDirtyRead, false, "read uncommitted",
       u"SET SESSION CHARACTERISTICS AS TRANSACTION ISOLATION LEVEL READ UNCOMMITTED READ WRITE"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Shown);
    Tx->GetOptions()->SetIsolation(c.Isolation);
    Tx->GetOptions()->SetReadOnly(c.ReadOnly);
    // The text depends on the earlier rounds as well as on the options: the second case follows
    // READ ONLY and so asks for READ WRITE, while the third, with the same false, leaves it out.
    EXPECT_EQ(TQXPhysPgTransaction::CharacteristicsSQL(Tx->GetOptions()), c.SQL);
    Tx->StartTransaction();
    // Session characteristics apply to later transactions only, so the settings are read inside a
    // block started after they were set.
    EXPECT_EQ(Value(Conn, u"SHOW transaction_isolation"), c.Shown);
    EXPECT_EQ(Value(Conn, u"SHOW transaction_read_only"), c.ReadOnly ? "on" : "off");
    Tx->Commit();
  }
  Tx->GetOptions()->SetIsolation(TQXTxIsolation::xiUnspecified);
  // The last case already left the session writable, so false adds no READ WRITE and the text
  // stays empty.
  Tx->GetOptions()->SetReadOnly(false);
  EXPECT_EQ(TQXPhysPgTransaction::CharacteristicsSQL(Tx->GetOptions()), u"") << "nothing asked, nothing sent";
}

// BEGIN, COMMIT and a failure inside the block run as SQL: the transaction follows the server.
TEST_F(PgTransactionTest, TransactionControlAsSQLFollowsTheServer) {
  // FollowServerState is called on the driver's class, reached by casting down in two steps; Tx
  // keeps the object alive.
  auto* tx = static_cast<TQXPhysPgTransaction*>(static_cast<TQXPhysTransaction*>(Tx.Get()));
  IPtr<TDisconnectLog> log(new TDisconnectLog(Conn.Get()));
  Tx->AddStateHandler(log.Get());
  Pg(Conn)->ExecuteDirect(u"BEGIN");
  // The SQL goes straight to the wrapper connection, so the test asks the transaction to catch up
  // before checking it.
  tx->FollowServerState();
  EXPECT_TRUE(Tx->GetActive());
  EXPECT_EQ(Tx->GetNestingLevel(), 1);
  Pg(Conn)->ExecuteDirect(u"COMMIT");
  tx->FollowServerState();
  EXPECT_FALSE(Tx->GetActive());

  Pg(Conn)->ExecuteDirect(u"BEGIN");
  tx->FollowServerState();
  EXPECT_THROW(Pg(Conn)->ExecuteDirect(u"SELECT 1 / 0"), EQXDBEngineException);
  // The error does not close the block: the server keeps it open as failed until it is rolled
  // back.
  EXPECT_EQ(Status(), PQTRANS_INERROR);
  tx->FollowServerState();
  // A single call also shows that the earlier BEGIN and COMMIT disconnected nothing; the assertion
  // is fatal because the next lines index the first entry.
  ASSERT_EQ(log->Calls.size(), 1u);
  EXPECT_EQ(log->Calls[0].first, TQXPhysDisconnectMode::dmOffline);
  EXPECT_EQ(log->Calls[0].second, TQXPhysConnectionState::csRecovering) << "the commands go while recovering";
  EXPECT_EQ(Conn->GetState(), TQXPhysConnectionState::csConnected);
  Tx->Rollback();
  EXPECT_EQ(Status(), PQTRANS_IDLE);
  EXPECT_FALSE(Tx->GetActive());
  // Tx lives on until TearDown, so the handler is taken off before the local reference to the log
  // goes.
  Tx->RemoveStateHandler(log.Get());
}

}  // namespace
}  // namespace QuonixTest
