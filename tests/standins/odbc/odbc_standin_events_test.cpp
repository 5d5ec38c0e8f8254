// Server messages through the message callback (attribute 1904) and query notifications through
// the message queues of the stand-in driver.
#include <mutex>

#include "odbc_standin_fixture.h"

namespace QuonixTest {
namespace {

// What the callbacks received: (code, text, whether on the thread that ran the statement).
struct TReceived {
  int FCode;
  std::string FText;
  bool FSameThread;
  bool operator==(const TReceived&) const = default;
};
std::mutex GLock;
std::thread::id GRunner;
std::vector<TReceived> GFirst, GSecond;

void Record(std::vector<TReceived>& AList, SQLINTEGER ACode, SQLINTEGER ALength, const SQLWCHAR* AText) {
  std::lock_guard lock(GLock);
  AList.push_back({ACode, N(AText, ALength), std::this_thread::get_id() == GRunner});
}
void First(SQLINTEGER ACode, SQLINTEGER ALength, const SQLWCHAR* AText) { Record(GFirst, ACode, ALength, AText); }
void Second(SQLINTEGER ACode, SQLINTEGER ALength, const SQLWCHAR* AText) { Record(GSecond, ACode, ALength, AText); }

class StandinEvents : public StandinTest {
 protected:
  void SetUp() override {
    StandinTest::SetUp();
    GFirst.clear();
    GSecond.clear();
    GRunner = std::this_thread::get_id();
  }
  static SQLRETURN Exec(SQLHSTMT AStmt, const std::string& AText) {
    std::u16string text = W(AText);
    const SQLRETURN rc = SQLExecDirectW(AStmt, WP(text), SQL_NTS);
    return rc;
  }
  static void Register(TConn& AConn, void (*ACallback)(SQLINTEGER, SQLINTEGER, const SQLWCHAR*)) {
    ASSERT_EQ(SQLSetConnectAttrW(AConn.FDbc, 1904, reinterpret_cast<SQLPOINTER>(ACallback), SQL_IS_POINTER),
              SQL_SUCCESS)
        << AConn.Diags();
  }
  // The message bodies a receive returned.
  static std::vector<std::string> Bodies(SQLHSTMT AStmt) {
    std::vector<std::string> out;
    while (SQL_SUCCEEDED(SQLFetch(AStmt))) {
      SQLWCHAR body[256] = {};
      SQLGetData(AStmt, 1, SQL_C_WCHAR, body, sizeof body, nullptr);
      out.push_back(N(body));
    }
    SQLCloseCursor(AStmt);
    return out;
  }
};

// MESSAGE ... TO CLIENT reaches its own connection's callback; FOR ALL and the control call reach
// every connection of the database that registered one; one unregistered no longer hears.
TEST_F(StandinEvents, MessagesReachTheRegisteredCallbacks) {
  TConn a, b, quiet;
  a.Open("asa12");
  ASSERT_TRUE(SQL_SUCCEEDED(b.Connect("DSN=qx_standin_asa12;DATABASE=" + a.FFile, "")));
  ASSERT_TRUE(SQL_SUCCEEDED(quiet.Connect("DSN=qx_standin_asa12;DATABASE=" + a.FFile, "")));
  Register(a, First);
  Register(b, Second);
  SQLHSTMT s = a.Stmt();
  ASSERT_EQ(Exec(s, "MESSAGE 'it''s mine' TYPE INFO TO CLIENT"), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, s);
  ASSERT_EQ(Exec(s, "MESSAGE '_QX_$$ev$$1' TYPE WARNING TO CLIENT FOR ALL"), SQL_SUCCESS);
  ASSERT_EQ(Standin().SendMessage(a.FFile.c_str(), 7, "from the control"), 0);
  ASSERT_EQ(SQLSetConnectAttrW(b.FDbc, 1904, nullptr, SQL_IS_POINTER), SQL_SUCCESS);
  ASSERT_EQ(Exec(s, "MESSAGE 'late' TO CLIENT FOR ALL"), SQL_SUCCESS);
  const std::vector<TReceived> first = {
      {0, "it's mine", true}, {1, "_QX_$$ev$$1", true}, {7, "from the control", true}, {0, "late", true}};
  const std::vector<TReceived> second = {{1, "_QX_$$ev$$1", true}, {7, "from the control", true}};
  EXPECT_EQ(GFirst, first);
  EXPECT_EQ(GSecond, second);
  EXPECT_EQ(Standin().SendMessage("/no/such/file.db", 0, "x"), -1);
}

// The bad habit of calling back from a thread of the driver's own.
TEST_F(StandinEvents, CallbacksFromAnotherThreadOnRequest) {
  TConn conn;
  conn.Open("asa12", ";QX_HABIT_FOREIGN_THREAD_CALLBACKS=1");
  Register(conn, First);
  ASSERT_EQ(Exec(conn.Stmt(), "MESSAGE 'hi' TO CLIENT"), SQL_SUCCESS);
  ASSERT_EQ(GFirst.size(), 1u);
  EXPECT_FALSE(GFirst[0].FSameThread);
}

// A query run with the notification attributes subscribes when it names its table with the owner
// (as the server wants); a change of its table by another connection queues the message once for
// the service's queue, which a receive returns.
TEST_F(StandinEvents, QueryNotificationsReachTheServiceQueue) {
  TConn waiter, writer;
  waiter.Open("mssql11");
  ASSERT_TRUE(SQL_SUCCEEDED(writer.Connect("DSN=qx_standin_mssql11;DATABASE=" + waiter.FFile, "")));
  SQLHSTMT w = waiter.Stmt();
  ASSERT_EQ(Exec(w, "IF OBJECT_ID('[q]') IS NULL CREATE QUEUE [q]; "
                    "IF NOT EXISTS (SELECT * FROM sys.services WHERE name = 's') CREATE SERVICE [s] ON QUEUE [q] "
                    "([http://schemas.microsoft.com/SQL/Notifications/PostQueryNotification])"),
            SQL_SUCCESS)
      << Diags(SQL_HANDLE_STMT, w);
  ASSERT_EQ(Exec(w, "CREATE TABLE watched (x INTEGER)"), SQL_SUCCESS);
  SQLHSTMT q = waiter.Stmt();
  std::u16string message = W("changed"), options = W("SERVICE=s;LOCAL DATABASE=main");
  ASSERT_EQ(SQLSetStmtAttrW(q, 1233, reinterpret_cast<SQLPOINTER>(5), SQL_IS_UINTEGER), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttrW(q, 1234, WP(message), SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttrW(q, 1235, WP(options), SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(Exec(q, "SELECT x FROM watched"), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, q);
  SQLCloseCursor(q);
  EXPECT_EQ(Standin().Subscriptions(waiter.FFile.c_str()), 0) << "a one-part name is never notified";
  ASSERT_EQ(Exec(q, "SELECT x FROM dbo.watched"), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, q);
  SQLCloseCursor(q);
  EXPECT_EQ(Standin().Subscriptions(waiter.FFile.c_str()), 1);

  SQLHSTMT c = writer.Stmt();
  ASSERT_EQ(Exec(c, "INSERT INTO watched VALUES (1)"), SQL_SUCCESS);
  ASSERT_EQ(Exec(c, "INSERT INTO watched VALUES (2)"), SQL_SUCCESS);  // the subscription has fired
  EXPECT_EQ(Standin().Subscriptions(waiter.FFile.c_str()), 0);
  EXPECT_EQ(Standin().QueueLength(waiter.FFile.c_str(), "q"), 1);

  ASSERT_EQ(Exec(w, "WAITFOR (RECEIVE message_body FROM [q]), TIMEOUT 60000"), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, w);
  EXPECT_EQ(Bodies(w), std::vector<std::string>{"<qn:Message>changed</qn:Message>"});
  ASSERT_EQ(Exec(w, "WAITFOR (RECEIVE message_body FROM [dbo].[q]), TIMEOUT 1"), SQL_SUCCESS);
  EXPECT_TRUE(Bodies(w).empty()) << "the time-out passes with no message";
}

// A receive without a time-out waits for a message queued by another thread, or for SQLCancel.
TEST_F(StandinEvents, ReceiveWaitsForAMessageOrACancel) {
  TConn conn;
  conn.Open("mssql11");
  SQLHSTMT s = conn.Stmt();
  const std::string file = conn.FFile;
  ASSERT_EQ(Exec(s, "CREATE QUEUE [q2]"), SQL_SUCCESS);
  const int before = Standin().CallsOf("SQLExecDirectW");
  std::thread sender([&] {
    WaitUntil([&] { return Standin().CallsOf("SQLExecDirectW") > before; });
    Standin().Notify(file.c_str(), "q2", "ping");
  });
  ASSERT_EQ(Exec(s, "WAITFOR (RECEIVE message_body FROM q2)"), SQL_SUCCESS);
  sender.join();
  EXPECT_EQ(Bodies(s), std::vector<std::string>{"<qn:Message>ping</qn:Message>"});

  const int started = Standin().CallsOf("SQLExecDirectW");
  TCanceller canceller(s, [&] { return Standin().CallsOf("SQLExecDirectW") > started; });
  const SQLRETURN rc = Exec(s, "WAITFOR (RECEIVE message_body FROM [q2])");
  canceller.Stop();
  EXPECT_EQ(rc, SQL_ERROR);
  EXPECT_EQ(Diags(SQL_HANDLE_STMT, s).substr(0, 5), "HY008");
}

}  // namespace
}  // namespace QuonixTest
