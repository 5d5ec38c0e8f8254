// The driver and its connection over both stand-in builds: the parameter list and its choices, the
// engine settings of the driver definition, connection strings and paths as the engine got them,
// password changes, session information and warnings.
#include "RtlString.h"
#include "uQXPhysADS_Driver_fixture.h"

namespace QuonixTest {
namespace {

IPtr<IQXStanConnectionDef> Def(std::initializer_list<std::pair<const char16_t*, String>> AValues) {
  IPtr<IQXStanConnectionDef> def;
  QXCreateInterface(def, true);
  for (const auto& [name, value] : AValues) def->SetAsString(name, value);
  return def;
}

TEST(ADSConnectionText, PathsStringsServerTypesAndOptionsFollowTheDefinition) {
  struct TCase {
    // The list is initialized in place inside the cases array, which keeps its backing array alive
    // as long as cases. A TCase copied out of that array would hold a list that dangles once cases
    // is gone.
    std::initializer_list<std::pair<const char16_t*, String>> Values;
    const char* AliasPath;
    const char* AliasType;
    const char* Path;
    const char* ConnStr;
    int ServerTypes;
    unsigned Options;
  };
  // The server type names add up as bits: Remote|Internet gives 2 + 4 = 6 and "local | remote"
  // gives 1 + 2 = 3, while a ";" between the names gives 0 and leaves the ServerType key out. The
  // alias path serves when no Database is set, and the alias type only when TableType is empty, so
  // ADT wins over CDX. Port 0 adds no port, and the one already in "//srv1:5000" is dropped.
  // Bracing a}};b doubles both closing braces and wraps the whole, which gives {a}}}};b}.
  const TCase cases[] = {
      {{{u"Server", u"srv1"}, {u"Port", u"6262"}, {u"Database", u"C:\\Data\\db.add"}}, "", "",
       "//srv1:6262/C:\\Data\\db.add", "Data Source=//srv1:6262/C:\\Data\\db.add", 0, 0},
      {{{u"Server", u"\\\\srv1\\share"}, {u"Database", u"db.add"}}, "", "", "\\\\srv1\\share/db.add",
       "Data Source=\\\\srv1\\share/db.add", 0, 0},
      {{{u"Server", u"//srv1:5000"}, {u"Port", u"0"}}, "", "", "//srv1", "Data Source=//srv1", 0, 0},
      {{{u"ServerTypes", u"Remote|Internet"}, {u"Protocol", u"TCPIP"}, {u"Compress", u"Never"}}, "/a/sales", "CDX",
       "/a/sales", "ServerType=6;CommType=TCP_IP;Data Source=/a/sales;Compression=Never;TableType=CDX", 6, 136},
      {{{u"ServerTypes", u" 7 "}, {u"Protocol", u"udp"}, {u"Compress", u"Internet"}, {u"TableType", u"ADT"}},
       "/a", "CDX", "/a", "ServerType=7;CommType=UDP_IP;Data Source=/a;Compression=Internet;TableType=ADT", 7, 44},
      {{{u"ServerTypes", u"Remote;Internet"}, {u"Protocol", u"Pipe"}, {u"Compress", u"Always"}}, "", "", "",
       "CommType=Pipe;Compression=Always", 0, 4},
      {{{u"ServerTypes", u"local | remote"}, {u"Protocol", u"TLS"}, {u"Locking", u"Compatible"},
        {u"CharacterSet", u"OEM"}},
       "", "", "", "ServerType=3;CommType=TLS;CharType=OEM;LockMode=Compatible", 3, 4096},
      // No value adds a key: one that the string's syntax reads is braced, "}" doubled.
      {{{u"Database", u"/d"}, {u"User_Name", u"u;ServerType=1"}, {u"Password", u"p;ServerType=2"}}, "", "", "/d",
       "Data Source=/d;User ID={u;ServerType=1};Password={p;ServerType=2}", 0, 0},
      {{{u"Database", u"/d;x"}, {u"Password", u"a}};b"}, {u"ADSAdvanced", u"TrimTrailingSpaces=TRUE"}}, "", "",
       "/d;x", "Data Source={/d;x};Password={a}}}};b};TrimTrailingSpaces=TRUE", 0, 0},
      {{{u"Password", u" p "}, {u"TableType", u"{V}"}}, "", "", "", "Password={ p };TableType={{V}}}", 0, 0},
  };
  for (const TCase& c : cases) {
    IPtr<IQXStanConnectionDef> def = Def(c.Values);
    const std::string path = Utf8Encode(TQXPhysADSConnection::BuildConnectionPath(def.Get(), Utf8ToString(c.AliasPath)));
    const std::string connStr = Utf8Encode(TQXPhysADSConnection::BuildConnectionString(
        def.Get(), Utf8ToString(c.AliasPath), Utf8ToString(c.AliasType)));
    EXPECT_EQ(path, c.Path) << c.ConnStr;
    EXPECT_EQ(connStr, c.ConnStr);
    EXPECT_EQ(TQXPhysADSConnection::GetServerTypes(def.Get()), c.ServerTypes) << c.ConnStr;
    EXPECT_EQ(TQXPhysADSConnection::GetConnectOptions(def.Get()), c.Options) << c.ConnStr;
    // The trace never shows a password, braced or not.
    const std::string masked = Utf8Encode(ADSMaskConnStr(Utf8ToString(connStr)));
    // The two fragments come from the passwords "p;ServerType=2" and "a}};b" in the table. A new
    // row whose ordinary text holds one of them, such as a path ending in "p" followed by another
    // key, would fail here although no password shows.
    EXPECT_EQ(masked.find("p;"), std::string::npos) << masked;
    EXPECT_EQ(masked.find(";b"), std::string::npos) << masked;
  }
}

class ADSDriverConnection : public ADSDriverTest {};

TEST_P(ADSDriverConnection, ParametersListTheAliasesAndServersWithTheLibraryLoadedOnlyMeanwhile) {
  // The adsini_path variable names the folder that holds ads.ini, not the file itself. The ";C"
  // after a path is the table type of that alias and must not appear in the list of alias names.
  Scene.WriteFile("ini/ads.ini", "[Databases]\nsales=/data/sales;C\nstock=/data/stock\n");
  ::setenv("adsini_path", Scene.Native("ini").c_str(), 1);
  Control->AddServer("srv1", "10.0.0.1", 6262);
  IPtr<IQXPhysDriver> drv;
  (*Scope)->CreateDriver(u"ADS", drv, true);
  auto* lib = static_cast<TADSLib*>(drv->GetCliObj());
  TStringList keys;
  IPtr<IQXPhysDriverMetadata> meta;
  const int count = static_cast<TQXPhysDriver*>(drv.Get())->GetConnParamCount(&keys);
  std::map<std::string, std::pair<std::string, int>> rows;
  // The map sorts its rows by name, so the order in which the driver reports its parameters is
  // kept separately here.
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    String name, type, defVal, caption;
    int login = 0;
    static_cast<TQXPhysDriver*>(drv.Get())->GetConnParams(&keys, i, name, type, defVal, caption, login);
    rows[Utf8Encode(name)] = {Utf8Encode(type), login};
    names.push_back(Utf8Encode(name));
    // The entry pointer stands for the loaded library. It has to be null after every single
    // parameter, including Alias and Server, whose choices come from outside the driver.
    EXPECT_FALSE(lib->FAdsConnect60) << "the library stays loaded after listing " << names.back();
  }
  // This has to be an assertion that stops the test, because names.end() - 13 below would point
  // before the start of a shorter list. The driver's own parameters come last, after the general
  // ones such as Database.
  ASSERT_GE(names.size(), 13u);
  const std::vector<std::string> own(names.end() - 13, names.end());
  EXPECT_EQ(own, (std::vector<std::string>{"Alias", "ServerTypes", "Protocol", "Server", "Port", "CharacterSet",
                                           "Compress", "TableType", "TablePassword", "Locking", "ADSAdvanced",
                                           "MetaDefCatalog", "MetaCurCatalog"}));
  EXPECT_EQ(rows["Database"], std::make_pair(std::string("@F:Advantage Dictionary|*.add"), 2));
  EXPECT_EQ(rows["Alias"].first, "sales;stock");
  // The legacy engine has no server search.
  EXPECT_EQ(rows["Server"].first.find("srv1") != std::string::npos, Modern()) << rows["Server"].first;
  EXPECT_EQ(rows["Protocol"], std::make_pair(std::string("UDP;IPX;TCPIP;TLS"), -1));
  EXPECT_EQ(drv->GetState(), TQXPhysDriverState::drsRegistered);
}

TEST_P(ADSDriverConnection, TheDriverDefinitionsEngineSettingsApplyAtLoad) {
  // Start creates the new manager before its assignment frees the old one, and replaces the
  // control even earlier. Without this reset two managers would overlap and the old one would
  // outlive its control; TearDown keeps the same order.
  Scope.reset();
  Start("DateFormat=YYYY-MM-DD\r\nDecimals=4\r\nDefaultPath=/dflt\r\nSearchPath=/a;/b\r\nShowDeleted=True\r\n"
        "Epoch=1950\r\nExact=True\r\n");
  IPtr<IQXPhysConnection> conn = Open();
  TADSLib* lib = ADS(conn)->GetLib();
  EXPECT_EQ(Utf8Encode(lib->GetDateFormat()), "YYYY-MM-DD");
  EXPECT_EQ(lib->GetDecimals(), 4);
  EXPECT_EQ(Utf8Encode(lib->GetDefaultPath()), "/dflt");
  EXPECT_EQ(Utf8Encode(lib->GetSearchPath()), "/a;/b");
  EXPECT_TRUE(lib->GetShowDeleted());
  EXPECT_EQ(lib->GetEpoch(), 1950);
  EXPECT_TRUE(lib->GetExact());
}

TEST_P(ADSDriverConnection, TheEngineGetsTheDefinitionAsItsGenerationConnects) {
  Scene.WriteFile("ini/ads.ini", "[Databases]\nfree=" + FolderPath() + ";C\n");
  ::setenv("adsini_path", Scene.Native("ini").c_str(), 1);
  IPtr<IQXPhysConnection> conn =
      Make(u"Alias=free;ServerTypes=Local|Remote;Protocol=TCPIP;Compress=Never;CharacterSet=OEM;User_Name=u");
  // The password is set on the definition because Make takes its text as pairs separated by ";",
  // which would cut this value after the "p".
  conn->GetConnectionDef()->SetAsString(u"Password", u"p;ServerType=2");
  conn->Open();
  // The alias entry is the folder path followed by ";C": the part before the ";" becomes the path,
  // and the letter C becomes the table type CDX.
  EXPECT_EQ(Utf8Encode(ADS(conn)->GetAliasPath()), FolderPath());
  EXPECT_EQ(Utf8Encode(ADS(conn)->GetAliasTableType()), "CDX");
  const std::string traces = Utf8Encode(MonitorOf(conn.Get())->Everything());
  EXPECT_EQ(traces.find("p;ServerType"), std::string::npos) << traces;
  if (Modern()) {
    // The eight keys in this call are the ones counted next. An unbraced password would bring in a
    // second ServerType.
    EXPECT_EQ(Calls("AdsConnect101"),
              std::vector<std::string>{"AdsConnect101(ServerType=3;CommType=TCP_IP;Data Source=" + FolderPath() +
                                       ";User ID=u;Password=***;CharType=OEM;Compression=Never;TableType=CDX)"});
    // The password's ";" adds no key of its own.
    EXPECT_EQ(Control->Get<int (*)()>("qxads_connect_key_count")(), 8);
    EXPECT_STREQ(Control->Get<const char* (*)(const char*)>("qxads_connect_value")("Password"), "p;ServerType=2");
    EXPECT_STREQ(Control->Get<const char* (*)(const char*)>("qxads_connect_value")("ServerType"), "3");
  } else {
    // The legacy call takes separate arguments instead of a string: 3 is Local|Remote, and 136 is
    // the same option value that TCPIP with Compress=Never gives in the table of the first test.
    EXPECT_EQ(Calls("AdsConnect60"), std::vector<std::string>{"AdsConnect60(" + FolderPath() + ", 3, u, ***, 136)"});
    // The legacy engine has no collation to set: the character set costs nothing.
    EXPECT_EQ(Control->CallsOf("AdsSetCollation"), 0);
  }
}

TEST_P(ADSDriverConnection, PasswordsChangeOnTheServerAndNeverShow) {
  const std::string dict = DictionaryPath();
  Control->AddUser(dict, "o'neil", "old");
  const String base = u"Database=" + Utf8ToString(dict) + u";User_Name=o'neil;";
  // Tries a login on a connection of its own, which is released on return. Only a native engine
  // error counts as a refusal; any other exception leaves the lambda and fails the test. The
  // password is pasted into the definition text, so it must not contain ";".
  auto logsIn = [&](const String& APassword) {
    IPtr<IQXPhysConnection> conn = Make(base + u"Password=" + APassword);
    try {
      conn->Open();
      return true;
    } catch (const EADSNativeException&) {
      return false;
    }
  };
  {
    // A new password that no random folder name in the trace can hold.
    IPtr<IQXPhysConnection> conn = Make(base + u"Password=old;NewPassword=fresh7Pw");
    // Opening logs in with the old password and then changes it to NewPassword by a statement, in
    // which the quote of o'neil is doubled.
    conn->Open();
    const std::string traces = Utf8Encode(MonitorOf(conn.Get())->Everything());
    EXPECT_NE(traces.find("sp_ModifyUserProperty('o''neil', 'USER_PASSWORD', '***')"), std::string::npos) << traces;
    EXPECT_EQ(traces.find("fresh7Pw"), std::string::npos) << traces;
  }
  EXPECT_FALSE(logsIn(u"old"));
  ASSERT_TRUE(logsIn(u"fresh7Pw"));

  IPtr<IQXPhysConnection> conn = Make(base + u"Password=fresh7Pw");
  conn->Open();
  TADSConnection* before = ADS(conn)->GetADSConnection();
  conn->ChangePassword(u"n'2 secret");
  EXPECT_EQ(ADS(conn)->GetADSConnection(), before) << "the connection itself is not touched";
  EXPECT_TRUE(logsIn(u"n'2 secret"));
  // The search is for "secret" alone, since the quote in n'2 would be doubled inside a statement
  // and the full password might not match even if it were shown.
  EXPECT_EQ(Utf8Encode(MonitorOf(conn.Get())->Everything()).find("secret"), std::string::npos);

  // A change that fails leaves the connection and the password as they were.
  conn->GetConnectionDef()->SetAsString(u"Password", u"n'2 secret");
  // The two builds run direct statements through different entry points, so the failure has to be
  // set on the one this build calls; otherwise the change would go through.
  Control->FailNext(Modern() ? "AdsExecuteSQLDirectW" : "AdsExecuteSQLDirect", 7200, "Error 7200: refused");
  const auto e = ADSRaised([&] { conn->ChangePassword(u"lost secret"); });
  ASSERT_TRUE(e);
  EXPECT_EQ(Utf8Encode(e->GetMessage()).find("lost"), std::string::npos);
  EXPECT_EQ(ADS(conn)->GetADSConnection(), before);
  EXPECT_NO_THROW(conn->Ping());
  EXPECT_TRUE(logsIn(u"n'2 secret"));
}

TEST_P(ADSDriverConnection, TheSessionTellsItsCatalogItemsAndWarnings) {
  Control->SetServerVersion("9.1");
  IPtr<IQXPhysConnection> conn = Open();
  const String path = Utf8Decode(ADS(conn)->GetADSConnection()->GetConnectionPath());
  EXPECT_FALSE(path.empty());
  // The current catalog as names are written (quoted).
  EXPECT_NE(conn->GetCurrentCatalog().find(path), String::npos);
  EXPECT_EQ(ADS(conn)->GetDefaultCatalog(), path);
  // Collects the items anew on each call, because their number depends on whether the connection
  // is open.
  auto items = [&] {
    std::map<std::string, std::pair<std::string, TQXMoniAdapterItemKind>> found;
    auto* adapter = static_cast<TQXPhysConnection*>(conn.Get());
    for (int i = 0; i < adapter->GetItemCount(); ++i) {
      String name;
      Variant value;
      TQXMoniAdapterItemKind kind;
      adapter->GetItem(i, name, value, kind);
      found[Utf8Encode(name)] = {Utf8Encode(VarToStr(value)), kind};
    }
    return found;
  };
  auto open = items();
  EXPECT_EQ(open["Client DLL name"].first, GetParam().File);
  EXPECT_EQ(open["Client DLL name"].second, TQXMoniAdapterItemKind::ikClientInfo);
  EXPECT_EQ(open["Connection path"], std::make_pair(Utf8Encode(path), TQXMoniAdapterItemKind::ikSessionInfo));
  EXPECT_EQ(open.count("Server collation"), 1u);
  EXPECT_NE(open["Server version"].first.find("9.1"), std::string::npos) << open["Server version"].first;

  TStringList messages;
  conn->AnalyzeSession(&messages);
  const std::string text = Utf8Encode(messages.GetText());
  EXPECT_NE(text.find("Warning: invalid Advantage version [9.1.0.0.0]. Minimal version is [10.0]"), std::string::npos)
      << text;
  // The server warning is expected from both builds, but the one about the ACE version only from
  // the legacy build. The version set as "9.1" is reported filled up to five parts.
  EXPECT_EQ(text.find("invalid ACE version [9.1.0.0.0]") != std::string::npos, !Modern()) << text;

  conn->Close();
  auto closed = items();
  // These checks use count because operator[] would insert a missing key. Client items remain
  // after closing, while the session's items go away.
  EXPECT_EQ(closed.count("Client version"), 1u);
  EXPECT_EQ(closed.count("Connection path"), 0u);
}

// Row 2 goes with the inner rollback, and row 3 survives its inner commit but waits for the outer
// one, so rows 1 and 3 remain and the count is 2. Row 4 is rolled back at the outermost level and
// leaves that count unchanged.
TEST_P(ADSDriverConnection, AnInnerRollbackThenAnOuterCommitKeepsTheOuterWorkOnly) {
  IPtr<IQXPhysConnection> conn = Open();
  Exec(conn, u"CREATE TABLE T (v INTEGER)");
  IPtr<IQXPhysTransaction> tx = conn->GetTransaction();
  tx->StartTransaction();
  Exec(conn, u"INSERT INTO T (v) VALUES (1)");
  tx->StartTransaction();
  Exec(conn, u"INSERT INTO T (v) VALUES (2)");
  EXPECT_EQ(tx->GetNestingLevel(), 2);
  tx->Rollback();
  tx->StartTransaction();
  Exec(conn, u"INSERT INTO T (v) VALUES (3)");
  tx->Commit();
  EXPECT_TRUE(tx->GetActive());
  // Rows opens a second engine connection, so it sees committed work only; a count made on conn
  // itself would not prove this.
  EXPECT_EQ(Rows(), 0) << "nothing is committed before the outermost level";
  tx->Commit();
  EXPECT_FALSE(tx->GetActive());
  EXPECT_EQ(Rows(), 2);
  EXPECT_EQ(Rows(u"v = 2"), 0);

  tx->StartTransaction();
  Exec(conn, u"INSERT INTO T (v) VALUES (4)");
  tx->Rollback();
  EXPECT_EQ(Rows(), 2);
}

TEST_P(ADSDriverConnection, SwitchingAutoCommitRunsItsStatementAndOtherOptionsNothing) {
  IPtr<IQXPhysConnection> conn = Open();
  auto* tx = static_cast<TQXPhysTransaction*>(conn->GetTransaction().Get());
  const char* entry = Modern() ? "AdsExecuteSQLDirectW" : "AdsExecuteSQLDirect";
  // Opening the connection may already have run statements, so the test compares against this
  // count instead of expecting an absolute number.
  const size_t before = Calls(entry).size();
  tx->GetOptions()->SetAutoCommit(false);
  tx->Update();
  std::vector<std::string> calls = Calls(entry);
  // Stopping here on a mismatch makes sure that calls.back() below is the statement Update sent,
  // not an earlier one.
  ASSERT_EQ(calls.size(), before + 1);
  EXPECT_NE(calls.back().find("SET TRANSACTION AUTOCOMMIT_OFF"), std::string::npos) << calls.back();
  tx->GetOptions()->SetReadOnly(true);
  tx->Update();
  EXPECT_EQ(Calls(entry).size(), before + 1);
  tx->GetOptions()->SetAutoCommit(true);
  tx->Update();
  EXPECT_NE(Calls(entry).back().find("SET TRANSACTION AUTOCOMMIT_ON"), std::string::npos);
}

// The build's name becomes part of the test name, so each must be unique and hold only letters,
// digits and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Builds, ADSDriverConnection, ::testing::ValuesIn(CADSBuilds),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

}  // namespace
}  // namespace QuonixTest
