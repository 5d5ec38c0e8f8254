// The MySQL driver through the driver manager on the test server: its parameter list, what the
// connection parameters leave in the session, SSL against the service's throw-away authority,
// the password change, name modes and monitor items, a second driver object of the class, and
// the driver link.
#include <gtest/gtest.h>

#include "../../stan/uQXStanTestDoubles_fixture.h"
#include "RtlOS.h"
#include "RtlString.h"
#include "uQXPhysMySQL.h"
#include "uQXPhysMySQL_fixture.h"
#include "uQXPhysTestDriver.h"

namespace QuonixTest {
namespace {

using Nm = TQXPhysMySQLNameMode;

// Each test gets a new fixture object, so driver definitions changed or connections opened in one
// test are not carried into the next through Scope. Most tests follow one path: Make creates and
// fills a connection, Connect also opens it, and Phys reaches the driver's own class behind the
// interface.
class MySQLConnectionTest : public testing::Test {
 protected:
  void SetUp() override { Params = QXTestServiceParams("mariadb"); }

  // A connection of the test account to the test server ("<LOCAL>" and the service's port), the
  // definition's keys AKeys ("Name=Value" each) added.
  IPtr<IQXPhysConnection> Make(std::initializer_list<String> AKeys = {}, const String& ADriverID = u"MySQL") {
    // The connection is created closed and its definition is filled in before anyone opens it.
    // AKeys is applied last, so a test can replace a default such as User_Name or Database as well
    // as add a key.
    IPtr<IQXPhysConnection> conn;
    (*Scope)->CreateConnection(u"DriverID=" + ADriverID, conn, true);
    IPtr<IQXStanConnectionDef> def = conn->GetConnectionDef();
    def->SetAsString(u"Server", u"<LOCAL>");
    def->SetAsString(u"Port", IntToStr(Params.Port));
    def->SetAsString(u"User_Name", Utf8Decode(Params.User));
    def->SetAsString(u"Password", Utf8Decode(Params.Password));
    def->SetAsString(u"Database", Utf8Decode(Params.Database));
    for (const String& key : AKeys) {
      // Only the first equals sign splits, so a value may contain more of them. "Database=" gives
      // the name Database and an empty value.
      const size_t eq = key.find(u'=');
      def->SetAsString(key.substr(0, eq), key.substr(eq + 1));
    }
    return conn;
  }
  IPtr<IQXPhysConnection> Connect(std::initializer_list<String> AKeys = {}) {
    IPtr<IQXPhysConnection> conn = Make(AKeys);
    conn->Open();
    return conn;
  }
  // The cast gives null for a connection of another class, and the callers use the result
  // unchecked, so pass only connections made by the MySQL driver or a driver based on it.
  static TQXPhysMySQLConnection* Phys(const IPtr<IQXPhysConnection>& AConn) {
    return dynamic_cast<TQXPhysMySQLConnection*>(AConn.Get());
  }
  static std::string Value(const IPtr<IQXPhysConnection>& AConn, const char16_t* ASQL, unsigned AColumn = 0) {
    return Utf8Encode(Phys(AConn)->QueryValue(ASQL, AColumn));
  }
  // The monitor item AName of the connection; "<none>" when it has none.
  static std::string Item(const IPtr<IQXPhysConnection>& AConn, const String& AName) {
    // The two marker texts differ on purpose: a connection without the adapter interface is told
    // apart from one whose adapter merely lacks the item.
    IPtr<IQXMoniAdapter> adapter;
    if (!Supports(AConn.Get(), adapter)) return "<no adapter>";
    for (int i = 0; i < adapter->GetItemCount(); ++i) {
      String name;
      Variant value;
      TQXMoniAdapterItemKind kind;
      adapter->GetItem(i, name, value, kind);
      if (name == AName) return Utf8Encode(VarToStr(value));
    }
    return "<none>";
  }
  // Runs AAction and returns the message of the exception it throws, or an empty string when it
  // succeeds. Exceptions not derived from Exception pass through and fail the test.
  template <class F>
  static String Failure(F AAction) {
    try {
      AAction();
    } catch (const Exception& e) {
      return e.GetMessage();
    }
    return String();
  }

  TTestServiceParams Params;
  // Besides the base driver, the manager knows MySQL_2, a virtual driver defined on top of MySQL.
  std::unique_ptr<TTestManagerScope> Scope =
      std::make_unique<TTestManagerScope>(u"[MySQL_2]\r\nBaseDriverID=MySQL\r\n");
};

TEST_F(MySQLConnectionTest, ParameterListHasTheSSLRowsOnlyWithUseSSL) {
  IPtr<IQXPhysConnection> conn = Make();
  auto* driver = dynamic_cast<TQXPhysDriver*>(conn->GetDriver().Get());
  ASSERT_NE(driver, nullptr);
  TStringList plain, ssl;
  ssl.Add(u"UseSSL=true");
  // The last 12 rows of the plain list are the ones checked for caption and name below; base
  // counts the rows before them. With UseSSL the same base is followed by 17, so SSL adds five.
  const int base = driver->GetConnParamCount(&plain) - 12;
  EXPECT_EQ(driver->GetConnParamCount(&ssl), base + 17);
  std::map<String, std::pair<String, int>> rows;
  for (int i = 0; i < driver->GetConnParamCount(&ssl); ++i) {
    String name, type, def, caption;
    int login;
    driver->GetConnParams(&ssl, i, name, type, def, caption, login);
    if (i >= base) {
      EXPECT_EQ(caption, name);
    }
    rows[name] = {type, login};
  }
  // The second member is the login value reported for the row. A missing row would be inserted
  // here as an empty type and 0, and so fail the comparison.
  EXPECT_EQ(rows[u"Database"].second, 4);
  EXPECT_EQ(rows[u"Server"].second, 2);
  EXPECT_EQ(rows[u"Port"], std::make_pair(String(u"@I"), 3));
  // The leading semicolon makes this match an entry after the first one in the list of character
  // sets.
  EXPECT_NE(rows[u"CharacterSet"].first.find(u";utf8mb4"), String::npos);
  // count is used because indexing would create the row it is looking for.
  EXPECT_EQ(rows.count(u"SSL_capath"), 1u);
}

TEST_F(MySQLConnectionTest, ParametersReachTheSession) {
  struct TCase {
    // The list only refers to its elements; they live as long as the cases array because that is
    // initialised with braces.
    std::initializer_list<String> Keys;
    const char16_t* Query;
    // SHOW STATUS returns the variable's name in column 0 and its value in column 1.
    unsigned Column;
    std::string Expected;
  };
  const TCase cases[] = {
      {{}, u"SHOW SESSION STATUS LIKE 'Compression'", 1, "ON"},
      {{u"Compress=False"}, u"SHOW SESSION STATUS LIKE 'Compression'", 1, "OFF"},
      {{}, u"SELECT @@SQL_AUTO_IS_NULL", 0, "0"},
      {{u"CharacterSet=latin1"}, u"SELECT @@character_set_client", 0, "latin1"},
      {{u"CharacterSet=utf8mb4"}, u"SELECT CONCAT(@@character_set_client, ' ', @@character_set_results)", 0,
       "utf8mb4 utf8mb4"},
      {{}, u"SELECT USER()", 0, Params.User + "@127.0.0.1"},
      {{}, u"SELECT DATABASE()", 0, Params.Database},
      // A console program's session waits as long as a batch client's; a GUI's as an interactive one's.
      {{}, u"SELECT @@wait_timeout", 0, "28800"},
  };
  for (const TCase& c : cases) {
    IPtr<IQXPhysConnection> conn = Connect(c.Keys);
    EXPECT_EQ(Value(conn, c.Query, c.Column), c.Expected) << Utf8Encode(c.Query);
  }
  // The flag has to be changed before connecting, since the server chooses the session's
  // wait_timeout at login. It is set back before the remaining connections are made.
  SetIsConsole(false);
  const std::string interactive = Value(Connect(), u"SELECT @@wait_timeout");
  SetIsConsole(true);
  EXPECT_EQ(interactive, "7777");

  // utf8mb4 makes the session's texts UTF-8, and the dialect Unicode.
  IPtr<IQXPhysConnection> conn = Connect({u"CharacterSet=utf8mb4", u"ResultMode=use", u"TinyIntFormat=integer"});
  EXPECT_EQ(Phys(conn)->GetSession()->GetEncoder().GetEncoding(), TQXEncoding::ecUTF8);
  EXPECT_EQ(Phys(conn)->GetResultMode(), TQXPhysMySQLResultMode::hrUse);
  EXPECT_EQ(Phys(conn)->GetTinyIntFormat(), TQXDataType::dtSByte);
  // The mode names are given in mixed case here, and Fast is another name for the store mode.
  EXPECT_EQ(Phys(Connect({u"ResultMode=Fast"}))->GetResultMode(), TQXPhysMySQLResultMode::hrStore);
  EXPECT_EQ(Phys(Connect({u"ResultMode=CHOOSE"}))->GetResultMode(), TQXPhysMySQLResultMode::hrChoose);
}

TEST_F(MySQLConnectionTest, NameModesMonitorItemsAndTheDialect) {
  IPtr<IQXPhysConnection> conn = Connect();
  EXPECT_EQ(Phys(conn)->GetNameModes(), TQXPhysMySQLNameModes({Nm::nmCaseSens, Nm::nmDBApply}));
  EXPECT_EQ(Item(conn, u"Name modes"), "CSAITD");
  EXPECT_NE(Item(conn, u"DLL").find("libmariadb"), std::string::npos);
  EXPECT_EQ(Item(conn, u"Client version"), std::to_string(Phys(conn)->GetClientVersion()));
  EXPECT_NE(Item(conn, u"Host info").find("127.0.0.1"), std::string::npos);
  EXPECT_EQ(Item(conn, u"Server info"), Utf8Encode(Phys(conn)->GetSession()->GetServerInfo()));
  EXPECT_EQ(Item(conn, u"SSL Cipher"), "");
  EXPECT_GE(Phys(conn)->GetServerVersion(), 1000000000);
  EXPECT_EQ(Utf8Encode(conn->GetCurrentCatalog()), Params.Database);
  IPtr<IQXPhysConnectionMetadata> meta;
  conn->CreateMetadata(meta);
  EXPECT_EQ(meta->GetKind(), TQXRDBMSKind::mkMySQL);
  conn->Close();
  // The closed connection still offers the adapter, otherwise the result would be "<no adapter>";
  // just the item is gone.
  EXPECT_EQ(Item(conn, u"Name modes"), "<none>");
  // A closed connection refuses statements (a forced disconnect freed the session).
  for (auto run : {+[](TQXPhysMySQLConnection* A) { A->ExecuteDirect(u"SELECT 1"); },
                   +[](TQXPhysMySQLConnection* A) { A->QueryValue(u"SELECT 1", 0); }}) {
    try {
      // The unary plus turns both lambdas into plain function pointers, giving the braced list one
      // element type.
      run(Phys(conn));
      ADD_FAILURE() << "no error";
    } catch (const EQXException& e) {
      EXPECT_EQ(e.GetQXCode(), 302);
    }
  }
}

TEST_F(MySQLConnectionTest, SSLChecksTheServersCertificateAgainstTheGivenAuthority) {
  const String ca = Utf8Decode(Params.Values["SSL_CA"]);
  IPtr<IQXPhysConnection> conn = Connect({u"UseSSL=True", u"SSL_ca=" + ca});
  // Encryption is confirmed from both sides: by the server's session status and by the driver's
  // monitor item.
  EXPECT_NE(Value(conn, u"SHOW SESSION STATUS LIKE 'Ssl_cipher'", 1), "");
  EXPECT_NE(Item(conn, u"SSL Cipher"), "");
  IPtr<IQXPhysConnection> wrong = Make({u"UseSSL=True", u"SSL_ca=" + Utf8Decode(Params.Values["SSL_WRONG_CA"])});
  // Make is used instead of Connect so that the connection object survives the failed Open and its
  // state can be checked.
  EXPECT_NE(Failure([&] { wrong->Open(); }), u"");
  EXPECT_EQ(wrong->GetState(), TQXPhysConnectionState::csDisconnected);
}

TEST_F(MySQLConnectionTest, APasswordWithQuoteAndBackslashIsChangedForTheAccountOfAnyHost) {
  const String user = Utf8Decode(Params.Values["ANY_USER"]);
  const String original = Utf8Decode(Params.Values["ANY_PASSWORD"]);
  const String changed = u"it's \\ new " + original.substr(0, 6);
  // The empty Database replaces the fixture's default, so this account logs in without selecting
  // one.
  auto connectAs = [&](const String& APassword) {
    return Connect({u"User_Name=" + user, u"Password=" + APassword, u"Database="});
  };
  IPtr<TRecordingMonitor> monitor(new TRecordingMonitor());
  {
    IPtr<IQXPhysConnection> conn = connectAs(original);
    TMySQLSession* session = Phys(conn)->GetSession();
    session->SetMonitor(monitor.Get());
    // Tracing is on only around the password change, so the login is not among the traced calls.
    session->SetTracing(true);
    conn->ChangePassword(changed);
    session->SetTracing(false);
  }
  // A new login with the old password shows that the server really took the change. The check must
  // not end the test, because the block below still has to restore the account's password on the
  // server.
  String refused = Failure([&] { connectAs(original); });
  EXPECT_NE(refused, u"");
  {
    IPtr<IQXPhysConnection> conn = connectAs(changed);
    conn->ChangePassword(original);
  }
  // Throws, and so fails the test, if the original password was not restored.
  connectAs(original);
  bool sent = false;
  for (const auto& event : monitor->Events())
    for (const std::string& item : event.Items) {
      EXPECT_EQ(item.find(Utf8Encode(changed.substr(0, 4))), std::string::npos) << item;
      // Escaping could split "it's" and hide it from the check above; "new" has no special
      // characters and would show up in any escaped form.
      EXPECT_EQ(item.find("new"), std::string::npos) << item;
      // The account is named with the host '%' it was created for, not with the address the client
      // connects from, and the password is masked in the trace.
      sent = sent || item.find("SET PASSWORD FOR 'qx_any'@'%' = PASSWORD(***)") != std::string::npos;
    }
  EXPECT_TRUE(sent);
}

TEST_F(MySQLConnectionTest, ASecondDriverObjectOfTheClassConnectsAfterTheFirstIsGone) {
  TQXPhysMySQLDriverLink link;
  link.SetDriverID(u"MySQL_2");
  {
    // The inner block drops the first connection before the link is released.
    IPtr<IQXPhysConnection> first = Make({}, u"MySQL_2");
    first->Open();
    EXPECT_EQ(first->GetDriver()->GetDriverID(), u"MySQL_2");
  }
  // The manager lets the virtual driver go; the base's object connects and disconnects after it.
  link.Release();
  IPtr<IQXPhysConnection> second = Connect();
  EXPECT_EQ(Value(second, u"SELECT 1"), "1");
  second->Close();
}

TEST_F(MySQLConnectionTest, TheLinkWritesTheEmbeddedServersListsIntoTheDriverDefinition) {
  TQXPhysMySQLDriverLink link;
  EXPECT_FALSE(link.IsConfigured());
  link.GetEmbeddedGroups()->Add(u"server");
  link.GetEmbeddedGroups()->Add(u"embedded");
  EXPECT_TRUE(link.IsConfigured());
  // The definition belongs to this test's manager, so writing to it does not affect other tests.
  IPtr<IQXStanDefinition> def = (*Scope)->GetDriverDefs()->FindDefinition(u"MySQL_2");
  link.ApplyTo(def.Get());
  EXPECT_EQ(def->GetAsString(u"EmbeddedGroups"), u"server;embedded");
  // An empty list leaves its key unset instead of writing an empty value.
  EXPECT_FALSE(def->HasValue(u"EmbeddedArgs"));
  link.GetEmbeddedArgs()->Add(u"--datadir=/x");
  link.GetEmbeddedArgs()->Add(u"--skip-grant-tables");
  link.ApplyTo(def.Get());
  EXPECT_EQ(def->GetAsString(u"EmbeddedArgs"), u"--datadir=/x;--skip-grant-tables");
  // The list is also reachable by property name, and it is the same object, not a copy.
  EXPECT_EQ(GetObjectProp(&link, u"EmbeddedArgs"), link.GetEmbeddedArgs());
}

}  // namespace
}  // namespace QuonixTest
