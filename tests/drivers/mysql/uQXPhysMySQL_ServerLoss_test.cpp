// The MySQL driver when its server dies under a running statement: a server of the test's own is
// killed while a fetch, an execution or a post runs; the statement fails with the lost
// connection's coded error soon after, and the failed command and its connection are freed
// cleanly.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "uQXDAptManager.h"
#include "uQXPhysMySQLCommand_fixture.h"
#include "uQXTestLocalServer_fixture.h"

namespace QuonixTest {
namespace {

class MySQLServerLossTest : public MySQLCommandTest {
 protected:
  TTestServiceParams ServerParams() override { return Server.Start(); }
  void SetUp() override {
    MySQLCommandTest::SetUp();
    if (HasFatalFailure()) return;
    Direct(u"CREATE TABLE T (ID INT PRIMARY KEY, NAME VARCHAR(20)) ENGINE=InnoDB");
    // An update of T runs until the server is killed under it.
    Direct(u"CREATE TRIGGER T_SLOW BEFORE UPDATE ON T FOR EACH ROW SET @slept = SLEEP(120)");
    Direct(u"INSERT INTO T VALUES (1, 'one')");
  }
  void TearDown() override { Conn = nullptr; }
  // Closes the connection of the killed server and frees it.
  void CloseLost(IPtr<IQXPhysConnection>& AConn) {
    try {
      AConn->Close();
    } catch (const EQXException& e) {
      EXPECT_NE(e.GetQXCode(), 0) << e.what();
    }
    EXPECT_NO_THROW(AConn = nullptr);
  }

  // Runs ARun on a new command of a new connection (AResultMode: its result mode) and kills the
  // server under it.
  void ExpectStatementLost(const char16_t* AResultMode, const std::function<void(IQXPhysCommand*)>& ARun) {
    IPtr<IQXPhysConnection> conn = Connect({AResultMode});
    IPtr<IQXPhysCommand> cmd = Command(String(), conn);
    const TTestServerLoss loss = QXRunKilled(
        Server,
        [&] {
          const TQXPhysCommandState state = cmd->GetState();
          return state == TQXPhysCommandState::csExecuting || state == TQXPhysCommandState::csFetching;
        },
        [&] { ARun(cmd.Get()); }, std::chrono::milliseconds(500));
    ASSERT_TRUE(loss.Killed) << "the statement ended before the server was killed";
    EXPECT_NE(loss.Code, 0);
    EXPECT_EQ(loss.Kind, TQXCommandExceptionKind::ekServerGone);
    EXPECT_LT(loss.AfterKill, std::chrono::seconds(10));
    EXPECT_NO_THROW(cmd = nullptr);
    CloseLost(conn);
  }

  TTestLocalServer Server{"mariadb", "mysqld.pid"};
};

// Rows a tenth of a second apart, read as they come.
TEST_F(MySQLServerLossTest, AFetchOfAKilledServerFailsCodedAndIsFreedCleanly) {
  ExpectStatementLost(u"ResultMode=Use", [](IQXPhysCommand* ACmd) {
    ACmd->SetCommandText(u"SELECT seq, SLEEP(0.1) FROM seq_1_to_1200");
    QXFetch(ACmd);
  });
}

TEST_F(MySQLServerLossTest, AnExecutionOfAKilledServerFailsCodedAndIsFreedCleanly) {
  ExpectStatementLost(u"ResultMode=Store", [](IQXPhysCommand* ACmd) {
    ACmd->SetCommandText(u"DO SLEEP(120)");
    ACmd->Execute(1, 0, true);
  });
}

// A post that runs (its trigger sleeps) when the server dies: it fails with the lost connection's
// coded error and the row keeps its change.
TEST_F(MySQLServerLossTest, APostOfAKilledServerFailsCodedAndTheRowKeepsItsChange) {
  IPtr<IQXDAptTableAdapter> adapter;
  QXCreateInterface(adapter);
  IPtr<IQXPhysCommand> select = Command(u"SELECT ID, NAME FROM T");
  adapter->SetSelectCommand(select.Get());
  TQXDatSTable* table = adapter->Define();
  adapter->Fetch(true, true);
  ASSERT_EQ(table->GetRows()->GetCount(), 1);
  TQXDatSRow* row = table->GetRows()->GetItemsI(0);
  row->BeginEdit();
  row->SetData(1, Variant(String(u"posted")));
  row->EndEdit();

  // Killed before the post reached the server, it would fail the same way.
  const TTestServerLoss loss = QXRunKilled(
      Server, [] { return true; },
      [&] {
        // Raised, or given to the row.
        adapter->Update(-1);
        if (const EQXException* e = row->GetRowError()) e->Raise();
      },
      std::chrono::seconds(1));
  ASSERT_TRUE(loss.Killed);
  EXPECT_NE(loss.Code, 0);
  EXPECT_EQ(loss.Kind, TQXCommandExceptionKind::ekServerGone);
  EXPECT_LT(loss.AfterKill, std::chrono::seconds(10));
  EXPECT_EQ(VarToStr(row->GetData(1)), u"posted");
  EXPECT_NO_THROW(adapter = nullptr);
  EXPECT_NO_THROW(select = nullptr);
  CloseLost(Conn);
}

}  // namespace
}  // namespace QuonixTest
