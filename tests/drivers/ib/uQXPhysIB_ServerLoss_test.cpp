// The InterBase/Firebird driver when its server dies under a running statement: a server of the
// test's own is killed while a fetch, an execution or a post runs; the statement fails with the
// lost connection's coded error soon after, and the failed command and its connection are freed
// cleanly.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "uQXDAptManager.h"
#include "uQXPhysIB_Command_fixture.h"
#include "uQXTestLocalServer_fixture.h"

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

  // Closes the connection of the killed server and frees it.
  void CloseLost() {
    try {
      Conn->Close();
    } catch (const EQXException& e) {
      EXPECT_NE(e.GetQXCode(), 0) << e.what();
    }
    EXPECT_NO_THROW(Conn = nullptr);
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
    IPtr<IQXPhysCommand> cmd = QXCommand(Conn.Get(), String());
    const TTestServerLoss loss = QXRunKilled(
        Server,
        [&] {
          const TQXPhysCommandState state = cmd->GetState();
          return state == TQXPhysCommandState::csExecuting || state == TQXPhysCommandState::csFetching;
        },
        [&] { c.Run(cmd.Get()); });
    ASSERT_TRUE(loss.Killed) << "the statement ended before the server was killed";
    EXPECT_NE(loss.Code, 0);
    EXPECT_EQ(loss.Kind, TQXCommandExceptionKind::ekServerGone);
    EXPECT_LT(loss.AfterKill, std::chrono::seconds(10));
    // The failed command goes without a crash or an error; its connection closes, telling at most
    // with a coded error that its transaction's end never reached the server.
    EXPECT_NO_THROW(cmd = nullptr);
    CloseLost();
  }
}

// A post that runs (its trigger loops) when the server dies: it fails with the lost connection's
// coded error and the row keeps its change.
TEST_F(IBServerLossTest, APostOfAKilledServerFailsCodedAndTheRowKeepsItsChange) {
  IPtr<IQXDAptTableAdapter> adapter;
  QXCreateInterface(adapter);
  IPtr<IQXPhysCommand> select = QXCommand(Conn.Get(), u"SELECT ID, NAME FROM T");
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
  CloseLost();
}

}  // namespace
}  // namespace QuonixTest
