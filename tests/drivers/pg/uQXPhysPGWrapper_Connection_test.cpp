// The PostgreSQL connection wrapper on the test server: connecting and its failures, results and
// notices, the client encoding, the fallbacks of a client without some entries, cancelling,
// notifications, and large objects.
#include <chrono>
#include <thread>

#include "../../stan/uQXStanErrorCode_fixture.h"
#include "uQXPhysPG_fixture.h"

namespace QuonixTest {
namespace {

using K = TQXCommandExceptionKind;

// The kind and first item of the native error AProc raises; fails when it raises none.
struct TRaised {
  K Kind = K::ekOther;
  String SQLState, Severity, Message;
};
TRaised Raised(const std::function<void()>& AProc) {
  TRaised result;
  try {
    AProc();
    ADD_FAILURE() << "nothing raised";
  } catch (const EPgNativeException& e) {
    result.Kind = e.GetKind();
    if (e.GetErrorCount() > 0) {
      result.SQLState = e.GetPgErrors(0)->GetSQLState();
      result.Severity = e.GetPgErrors(0)->GetSeverity();
      result.Message = e.GetPgErrors(0)->GetMessage();
    }
  }
  return result;
}

using PgConnection = PgWrapperTest;

TEST_F(PgConnection, ConnectsWithEverySecretMaskedAndAnswersAboutTheServer) {
  TPgEnv env(&PgLib(), nullptr);
  IPtr<TRecordingMonitor> monitor(new TRecordingMonitor());
  env.SetMonitor(monitor.Get());
  env.SetTracing(true);
  TPgConnection connection(&env, nullptr);
  // sslpassword is a secret too; without a client key the client ignores it.
  connection.Connect(Utf8ToString(PgConnInfo(Params, Params.User, Params.Password) + " sslpassword='ssl-secret'"));
  ASSERT_NE(connection.GetHandle(), nullptr);
  bool sawConnect = false;
  for (const auto& event : monitor->Events()) {
    for (const std::string& item : event.Items) {
      EXPECT_EQ(item.find(Params.Password), std::string::npos) << event.Msg;
      EXPECT_EQ(item.find("ssl-secret"), std::string::npos) << event.Msg;
    }
    if (event.Msg == "PQconnectdb") {
      sawConnect = true;
      EXPECT_NE(event.Item("@ConnInfo").find("password=***"), std::string::npos);
      EXPECT_NE(event.Item("@ConnInfo").find("sslpassword=***"), std::string::npos);
    }
  }
  EXPECT_TRUE(sawConnect);
  // 15.x reads as 15.0.x on the house scale: the major version is what gates compare.
  EXPECT_EQ(connection.GetServerVersion() / 100000000, 15);
  EXPECT_EQ(connection.GetSERVER_VERSION().substr(0, 3), u"15.");
  EXPECT_TRUE(connection.GetIntegerDateTimes());
  EXPECT_EQ(connection.GetSESSION_AUTHORIZATION(), Utf8ToString(Params.User));
  EXPECT_EQ(connection.GetTransactionStatus(), PQTRANS_IDLE);
  EXPECT_EQ(connection.GenerateName(), u"1STM");
  EXPECT_EQ(connection.GenerateName(), u"2STM");
  // Connecting told the catalogue the server's version: built-ins this server lacks are gone.
  EXPECT_EQ(connection.GetTypesManager()->FindType(702, true), -1);
  connection.Disconnect();
  EXPECT_EQ(connection.GetHandle(), nullptr);
  // Statement names are per connection.
  EXPECT_EQ(Connect(env)->GenerateName(), u"1STM");
}

TEST_F(PgConnection, FailedConnectsRaiseTheirKindsAndKeepNoHandle) {
  struct TCase {
    const char* Name;
    std::string User, Password;
    int Port;
    K Kind;
  };
  const TCase cases[] = {
      {"wrong password", Params.User, "not-" + Params.Password, 0, K::ekUserPwdInvalid},
      {"unknown role", "qx_nobody", Params.Password, 0, K::ekUserPwdInvalid},
      {"closed port", Params.User, Params.Password, ClosedPort(), K::ekServerGone},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TPgConnection connection(&Env, nullptr);
    const TRaised raised =
        Raised([&] { connection.Connect(Utf8ToString(PgConnInfo(Params, c.User, c.Password, c.Port))); });
    EXPECT_EQ(raised.Kind, c.Kind) << Utf8Encode(raised.Message);
    EXPECT_EQ(Utf8Encode(raised.Message).find(Params.Password), std::string::npos);
    EXPECT_EQ(connection.GetHandle(), nullptr);
  }
}

TEST_F(PgConnection, FailedResultsRaiseAndNoticesAreKeptApart) {
  struct TCase {
    const char16_t* Sql;
    const char16_t* SQLState;
  };
  // An empty text is a failed result too, not a command done.
  for (const TCase& c : {TCase{u"", u""}, TCase{u"SELEC 1", u"42601"}, TCase{u"SELECT 1/0", u"22012"}}) {
    SCOPED_TRACE(Utf8Encode(c.Sql));
    EXPECT_EQ(Raised([&] { Connection->ExecuteQuery(c.Sql); }).SQLState, c.SQLState);
  }
  Connection->ExecuteQuery(u"DO $$BEGIN RAISE NOTICE 'n1 %', 'é'; RAISE NOTICE 'n2'; END$$");
  EPgNativeException* notices = Connection->GetNotices();
  ASSERT_NE(notices, nullptr);
  ASSERT_EQ(notices->GetErrorCount(), 2);
  EXPECT_EQ(notices->GetPgErrors(0)->GetMessage(), u"n1 é");
  EXPECT_EQ(notices->GetPgErrors(0)->GetSeverity(), u"NOTICE");
  EXPECT_EQ(notices->GetPgErrors(0)->GetSQLState(), u"00000");
  EXPECT_EQ(notices->GetPgErrors(1)->GetMessage(), u"n2");
  // Notices belong to the operation that raised them.
  Connection->ExecuteQuery(u"SELECT 1");
  EXPECT_EQ(Connection->GetNotices(), nullptr);
}

TEST_F(PgConnection, AClientEncodingIsTakenOrItsRefusalRaised) {
  Connection->SetClientEncoding(u"LATIN1");
  EXPECT_EQ(Connection->GetClientEncoding(), u"LATIN1");
  EXPECT_EQ(Connection->GetCLIENT_ENCODING(), u"LATIN1");
  EXPECT_NE(Raised([&] { Connection->SetClientEncoding(u"NO_SUCH_ENCODING"); }).Message, u"");
  // The refusal changed nothing and the connection still works.
  EXPECT_EQ(Connection->GetClientEncoding(), u"LATIN1");
  Connection->ExecuteQuery(u"SELECT 1");
}

TEST_F(PgConnection, AClientWithoutSomeEntriesTakesTheFallbacks) {
  TPgLib lib(nullptr);
  lib.Load(String(), String());
  lib.FPQserverVersion = nullptr;
  lib.FPQgetCancel = nullptr;
  lib.FPQexecParams = nullptr;
  TPgEnv env(&lib, nullptr);
  const auto connection = Connect(env);
  // The version from "server_version" (a 15.x server: 15.x.0 there).
  EXPECT_EQ(connection->GetServerVersion(), QXVerStr2Int(connection->GetSERVER_VERSION()));
  EXPECT_EQ(connection->GetServerVersion() / 100000000, 15);
  connection->Abort();  // no cancel entry: nothing happens
  // Direct execution without parameterised execution: plain for no parameters (text results),
  // refused with parameters.
  TPgStatement stmt(connection.get(), nullptr);
  stmt.ExecuteDirect(u"SELECT 42, 'x'::text");
  stmt.DescribeFields();
  EXPECT_EQ(stmt.GetResultFormat(), 0);
  ASSERT_TRUE(stmt.Fetch());
  int32_t value = 0;
  ASSERT_TRUE(stmt.GetFields()->GetItems(0)->GetData(&value));
  EXPECT_EQ(value, 42);
  EXPECT_EQ(stmt.GetFields()->GetItems(1)->GetAsString(), u"x");
  stmt.Close();
  stmt.GetParams()->SetCount(1);
  stmt.GetParams()->GetItems(0)->SetTypeOid(23);
  EXPECT_EQ(ErrorCode([&] { stmt.ExecuteDirect(u"SELECT $1"); }), 303);
}

TEST_F(PgConnection, ACancelFromAnotherThreadAbortsTheRunningQuery) {
  const int pid = BackendPid(*Connection);
  std::thread canceller([&] {
    // Cancel once the query runs; a cancel before it would be no error and miss it.
    for (int i = 0; i < 3000; ++i) {
      if (!Rows("SELECT 1 FROM pg_stat_activity WHERE pid = " + std::to_string(pid) +
                " AND state = 'active' AND query LIKE '%pg_sleep%'")
               .empty()) {
        Connection->Abort();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  const TRaised raised = Raised([&] { Connection->ExecuteQuery(u"SELECT pg_sleep(120)"); });
  canceller.join();
  EXPECT_EQ(raised.Kind, K::ekCmdAborted);
  EXPECT_EQ(raised.SQLState, u"57014");
  // A cancel with nothing running is no error.
  Connection->Abort();
  Connection->ExecuteQuery(u"SELECT 1");
}

TEST_F(PgConnection, NotificationsComeWithChannelProcessAndPayload) {
  const String channel = Utf8ToString(Schema);
  Connection->ExecuteQuery(u"LISTEN " + channel);
  String name = u"x", payload = u"x";
  int pid = -1;
  EXPECT_FALSE(Connection->CheckForInput());  // nothing sent yet: the wait ends empty
  EXPECT_FALSE(Connection->ReadNotifies(name, pid, payload));
  EXPECT_EQ(name, u"");
  EXPECT_EQ(payload, u"");
  const auto sender = Connect(Env);
  const int senderPid = BackendPid(*sender);
  sender->ExecuteQuery(u"NOTIFY " + channel + u", 'grüße ✓'");
  bool arrived = false;
  for (int i = 0; i < 300 && !arrived; ++i) arrived = Connection->CheckForInput();
  ASSERT_TRUE(arrived);
  ASSERT_TRUE(Connection->ReadNotifies(name, pid, payload));
  EXPECT_EQ(name, channel);
  EXPECT_EQ(pid, senderPid);
  EXPECT_EQ(payload, u"grüße ✓");
  EXPECT_FALSE(Connection->ReadNotifies(name, pid, payload));
}

TEST_F(PgConnection, LargeObjectsInAndOutOfATransactionBlock) {
  for (bool inBlock : {false, true}) {
    SCOPED_TRACE(inBlock ? "in a block" : "autocommit");
    if (inBlock) Connection->ExecuteQuery(u"BEGIN");
    TPgLargeObject object(Connection.get(), false, nullptr);
    object.CreateObj();
    ASSERT_NE(object.GetObjOid(), 0u);
    object.Open();
    EXPECT_EQ(object.Write("abcdef", 6), 6);
    EXPECT_EQ(object.Seek(2, SEEK_SET), 2);
    char buffer[8] = {};
    EXPECT_EQ(object.Read(buffer, 3), 3);
    EXPECT_EQ(std::string(buffer, 3), "cde");
    EXPECT_EQ(object.GetPosition(), 5);
    EXPECT_EQ(object.GetLen(), 6);
    EXPECT_EQ(object.GetPosition(), 5);  // the length leaves the position where it was
    object.Close();
    EXPECT_EQ(object.GetPosition(), 0);
    EXPECT_EQ(Connection->GetTransactionStatus(), inBlock ? PQTRANS_INTRANS : PQTRANS_IDLE);

    // Read-only: reading works, writing and unlinking are refused before the client is asked.
    TPgLargeObject reader(Connection.get(), true, nullptr, object.GetObjOid());
    reader.Open();
    EXPECT_EQ(reader.Read(buffer, 8), 6);
    EXPECT_EQ(std::string(buffer, 6), "abcdef");
    EXPECT_EQ(Raised([&] { reader.Write("x", 1); }).Message, u"could not write read-only large object");
    reader.Close();
    EXPECT_EQ(Raised([&] { reader.UnLink(); }).Message, u"could not write read-only large object");

    object.UnLink();
    EXPECT_NE(Raised([&] { object.Open(); }).Message, u"");
    if (inBlock) Connection->ExecuteQuery(u"ROLLBACK");
    EXPECT_EQ(Connection->GetTransactionStatus(), PQTRANS_IDLE);
  }
}

}  // namespace
}  // namespace QuonixTest
