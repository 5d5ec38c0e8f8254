// The InterBase/Firebird driver when its server dies under a running statement: a server of the
// test's own is killed while a fetch, an execution or a post runs; the statement fails with the
// lost connection's coded error soon after, and the failed command and its connection are freed
// cleanly.
#include <gtest/gtest.h>

#include <functional>

#include "uQXPhysIB_Command_fixture.h"
#include "uQXTestServerLoss_fixture.h"

namespace QuonixTest {
namespace {

class IBServerLossTest : public IBDriverTest {
 protected:
  void SetUp() override {
    IBDriverTest::SetUp();
    if (HasFatalFailure()) return;
    Restart();
  }
  // The server (again), a new database on it, and a connection to that.
  void Restart() {
    Conn = nullptr;
    Params = Server.Start();
    FPath = String();
    FMade = false;
    Conn = Connect(String(), true);
    // An update of T runs until the server is killed under it.
    QXRun(Conn.Get(), u"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20))");
    QXRun(Conn.Get(),
          u"CREATE TRIGGER T_SLOW FOR T BEFORE UPDATE AS DECLARE I INTEGER = 0; "
          u"BEGIN WHILE (I < 2000000000) DO I = I + 1; END");
    QXRun(Conn.Get(), u"INSERT INTO T VALUES (1, 'one')");
  }
  void TearDown() override {
    Conn = nullptr;
    IBDriverTest::TearDown();
  }

  TTestLocalServer Server{"firebird", "server.pid"};
  IPtr<IQXPhysConnection> Conn;
};

// What ends under the killed server, each its own statement of the killed connection.
TEST_F(IBServerLossTest, AStatementOfAKilledServerFailsCodedAndIsFreedCleanly) {
  struct TCase {
    const char* Name;
    std::function<void(IQXPhysCommand*)> Run;
  };
  const char16_t* slowSelect = u"SELECT COUNT(*) FROM RDB$TYPES A, RDB$TYPES B, RDB$TYPES C, RDB$TYPES D, RDB$TYPES E";
  const char16_t* slowBlock =
      u"EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 2000000000) DO I = I + 1; END";
  const TCase cases[] = {
      {"fetch",
       [&](IQXPhysCommand* ACmd) {
         ACmd->SetCommandText(slowSelect);
         QXFetch(ACmd);
       }},
      {"execution",
       [&](IQXPhysCommand* ACmd) {
         ACmd->SetCommandText(slowBlock);
         ACmd->Execute(1, 0, true);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.Name != cases[0].Name) Restart();
    QXExpectStatementLost(Server, Conn, c.Run);
    if (HasFatalFailure()) return;
  }
}

// A post that runs (its trigger loops) when the server dies: it fails with the lost connection's
// coded error and the row keeps its change.
TEST_F(IBServerLossTest, APostOfAKilledServerFailsCodedAndTheRowKeepsItsChange) { QXExpectPostLost(Server, Conn); }

}  // namespace
}  // namespace QuonixTest
