// The MySQL driver when its server dies under a running statement: a server of the test's own is
// killed while a fetch, an execution or a post runs; the statement fails with the lost
// connection's coded error soon after, and the failed command and its connection are freed
// cleanly.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "uQXPhysMySQLCommand_fixture.h"
#include "uQXTestServerLoss_fixture.h"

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
  // Runs ARun on a new command of a new connection (AResultMode: its result mode) and kills the
  // server under it.
  void ExpectStatementLost(const char16_t* AResultMode, const std::function<void(IQXPhysCommand*)>& ARun) {
    IPtr<IQXPhysConnection> conn = Connect({AResultMode});
    QXExpectStatementLost(Server, conn, ARun, std::chrono::milliseconds(500));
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
TEST_F(MySQLServerLossTest, APostOfAKilledServerFailsCodedAndTheRowKeepsItsChange) { QXExpectPostLost(Server, Conn); }

}  // namespace
}  // namespace QuonixTest
