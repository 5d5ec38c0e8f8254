// The PostgreSQL driver through the driver manager: its parameter rows, the connection string,
// the connect sequence on the test server (passwords, encodings, application name, schemas, time
// zones, monitor items) and password changes, with no password in any trace.
#include <gtest/gtest.h>

#include <algorithm>

#include "../uQXTestCode_fixture.h"
#include "uQXPhysPG_Driver_fixture.h"
#include "uQXStanError.h"

namespace QuonixTest {
namespace {

TEST_F(PgDriverTest, ParameterRowsDefaultsAndLoginPositions) {
  auto* driver = static_cast<TQXPhysPgDriver*>(Driver().Get());
  TStringList keys;
  struct TRow {
    std::string Name, Type, Def;
    int Login;
    bool operator==(const TRow&) const = default;
  };
  std::vector<TRow> rows;
  for (int i = 0; i < driver->GetConnParamCount(&keys); ++i) {
    String name, type, def, caption;
    int login = -2;
    driver->GetConnParams(&keys, i, name, type, def, caption, login);
    if (i >= driver->GetConnParamCount(&keys) - 11) {
      EXPECT_EQ(caption, name);
    }
    rows.push_back({Utf8Encode(name), Utf8Encode(type), Utf8Encode(def), login});
  }
  const std::vector<TRow> own = {
      {"Server", "<LOCAL>", "<LOCAL>", 2},
      {"Port", "@I", "5432", 3},
      {"LoginTimeout", "@I", "0", -1},
      {"CharacterSet",
       "BIG5;EUC_CN;EUC_JP;EUC_KR;EUC_TW;GB18030;GBK;ISO_8859_5;ISO_8859_6;ISO_8859_7;ISO_8859_8;JOHAB;KOI8;LATIN1;"
       "LATIN2;LATIN3;LATIN4;LATIN5;LATIN6;LATIN7;LATIN8;LATIN9;LATIN10;MULE_INTERNAL;SJIS;SQL_ASCII;UHC;UTF8;WIN866;"
       "WIN874;WIN1250;WIN1251;WIN1252;WIN1256;WIN1258",
       "", -1},
      {"ExtendedMetadata", "@L", "False", -1},
      {"OidAsBlob", "No;Yes;Choose", "Choose", -1},
      {"UnknownFormat", "Error;BYTEA", "Error", -1},
      {"ApplicationName", "@S", "", -1},
      {"PGAdvanced", "@S", "", -1},
      {"MetaDefSchema", "@S", "public", -1},
      {"MetaCurSchema", "@S", "", -1},
  };
  ASSERT_GT(rows.size(), own.size());
  const size_t base = rows.size() - own.size();
  EXPECT_EQ(std::vector<TRow>(rows.begin() + static_cast<long>(base), rows.end()), own);
  bool database = false;
  for (size_t i = 0; i < base; ++i)
    if (rows[i].Name == "Database") database = rows[i].Login == 4;
  EXPECT_TRUE(database) << "Database is the fourth login field";
}

TEST(PgConnectString, EntriesInOrderAndValuesInTheClientsQuotes) {
  struct TCase {
    const char16_t* Def;
    const char16_t* Expected;
  };
  const TCase cases[] = {
      {u"Server=192.168.0.1;Port=5433", u"hostaddr='192.168.0.1' port='5433'"},
      {u"Server=10.0.0", u"host='10.0.0'"},
      {u"Server=1.2.3.4.5", u"host='1.2.3.4.5'"},
      {u"Server=1.2.3.256", u"host='1.2.3.256'"},
      {u"Server=db.example", u"host='db.example'"},
      {u"Database=d;User_Name=u;LoginTimeout=7", u"dbname='d' user='u' connect_timeout='7'"},
      {u"PGAdvanced=sslmode=disable;keepalives=0;Server=h;Port=1",
       u"sslmode=disable keepalives=0 host='h' port='1'"},
      {u"User_Name=a b'c\\d", u"user='a b\\'c\\\\d'"},
      {u"", u""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.Def));
    IPtr<IQXStanConnectionDef> def;
    QXCreateInterface(def, true);
    String text = c.Def;
    // Each key set on its own: a value may hold ";" only through the list's own syntax.
    if (Pos(u"PGAdvanced=", text) == 1) {
      def->SetAsString(u"PGAdvanced", u"sslmode=disable;keepalives=0");
      text = u"Server=h;Port=1";
    }
    TStringList pairs;
    pairs.SetDelimiter(u';');
    pairs.SetStrictDelimiter(true);
    pairs.SetDelimitedText(text);
    for (int i = 0; i < pairs.GetCount(); ++i)
      if (!pairs.Get(i).empty()) def->SetAsString(pairs.GetNames(i), pairs.GetValueFromIndex(i));
    EXPECT_EQ(Utf8Encode(QXPgBuildConnectString(def.Get())), Utf8Encode(c.Expected));
  }
}

// The keywords and values the client itself reads in AConnInfo (its own parser), in order of its
// keyword list; "!" and the client's message when it refuses the string.
std::vector<std::pair<std::string, std::string>> ClientReads(const String& AConnInfo) {
  using TParse = decltype(&PQconninfoParse);
  using TFree = decltype(&PQconninfoFree);
  static const auto parse = reinterpret_cast<TParse>(PgLib().GetProc(u"PQconninfoParse"));
  static const auto release = reinterpret_cast<TFree>(PgLib().GetProc(u"PQconninfoFree"));
  char* message = nullptr;
  PQconninfoOption* options = parse(Utf8Encode(AConnInfo).c_str(), &message);
  std::vector<std::pair<std::string, std::string>> read;
  if (!options) {
    read.emplace_back("!", message ? message : "");
    PgLib().FPQfreemem(message);
    return read;
  }
  for (PQconninfoOption* o = options; o->keyword; ++o)
    if (o->val) read.emplace_back(o->keyword, o->val);
  release(options);
  return read;
}

// PGAdvanced entries reach the client each as one keyword with its value as written, and no
// entry takes the keys after it: an empty value, blanks, quotes and backslashes in a value, a
// quoted value. An entry the client would read the following keys into is refused (1508), and
// so is a NUL in any value (1509).
TEST(PgConnectString, EveryAdvancedEntryReachesTheClientAsOneKey) {
  using TReads = std::vector<std::pair<std::string, std::string>>;
  struct TCase {
    const char16_t* Advanced;
    TReads Expected;  // besides host and port, in the client's keyword order
    int Code;
  };
  const TCase cases[] = {
      {u"options=", {{"options", ""}}, 0},
      {u"options=;sslmode=disable", {{"options", ""}, {"sslmode", "disable"}}, 0},
      {u"application_name = a b", {{"application_name", "a b"}}, 0},
      {u"options='-c search_path=x'", {{"options", "-c search_path=x"}}, 0},
      {u"options='it\\'s'", {{"options", "it's"}}, 0},
      {u"sslrootcert=C:\certs\root.crt", {{"sslrootcert", "C:\certs\root.crt"}}, 0},
      {u"application_name=o'k", {{"application_name", "o'k"}}, 0},
      {u"application_name=caf\u00e9", {{"application_name", "caf\xc3\xa9"}}, 0},
      {u"postgresql://other/db", {}, 1508},
      {u"postgresql://other/db?sslmode=disable", {}, 1508},
      {u"sslmode=disable;host", {}, 1508},
      {u"=x", {}, 1508},
      {u"ssl mode=x", {}, 1508},
      {u"options='a' host=other", {}, 1508},
      {u"options='a", {}, 1508},
      {u"options='it's'", {}, 1508},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.Advanced));
    IPtr<IQXStanConnectionDef> def;
    QXCreateInterface(def, true);
    def->SetAsString(u"PGAdvanced", c.Advanced);
    def->SetAsString(u"Server", u"h");
    def->SetAsString(u"Port", u"5433");
    String built;
    EXPECT_EQ(QXCode([&] { built = QXPgBuildConnectString(def.Get()); }), c.Code);
    if (c.Code) continue;
    TReads expected = c.Expected;
    expected.emplace_back("host", "h");
    expected.emplace_back("port", "5433");
    TReads read = ClientReads(built);
    std::sort(read.begin(), read.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(read, expected) << Utf8Encode(built);
  }
  for (const char16_t* name : {u"PGAdvanced", u"Server", u"Database", u"User_Name", u"Password"}) {
    SCOPED_TRACE(Utf8Encode(name));
    IPtr<IQXStanConnectionDef> def;
    QXCreateInterface(def, true);
    def->SetAsString(name, String(u"application_name=a") + u'\0' + u" host=other");
    EXPECT_EQ(QXCode([&] { QXPgBuildConnectString(def.Get()); }), 1509);
  }
}

// A password with a blank, a quote and a backslash reaches the server whole, also through the
// PGAdvanced entries, and is in no trace; PGAdvanced's entries reach the client.
TEST_F(PgDriverTest, APasswordWithBlankQuoteAndBackslashConnectsUntraced) {
  const std::string password = "p w'x\\y";
  const std::string role = MakeRole(password);
  IPtr<IQXPhysConnection> conn =
      Connect(u"ApplicationName=qx_adv", role, password);
  EXPECT_EQ(Value(conn, u"SELECT current_user"), role);
  EXPECT_EQ(Value(conn, u"SHOW search_path"), Schema) << "the PGAdvanced options reached the server";
  TTestMoniClient* monitor = MonitorOf(conn.Get());
  ASSERT_NE(monitor, nullptr);
  const std::string traces = Utf8Encode(monitor->Everything());
  EXPECT_NE(traces.find("PQconnectdb"), std::string::npos);
  EXPECT_EQ(traces.find("p w"), std::string::npos);
  EXPECT_EQ(traces.find("x\\y"), std::string::npos);
}

// The client encoding follows CharacterSet and the encoder its mode: text crosses intact.
TEST_F(PgDriverTest, CharacterSetSwitchesTheEncoder) {
  struct TCase {
    const char16_t* Charset;
    const char* Encoding;
    TQXEncoding Mode;
  };
  for (const TCase& c : {TCase{u"UTF8", "UTF8", TQXEncoding::ecUTF8}, TCase{u"WIN1252", "WIN1252", TQXEncoding::ecANSI}}) {
    SCOPED_TRACE(Utf8Encode(c.Charset));
    IPtr<IQXPhysConnection> conn = Connect(String(u"CharacterSet=") + c.Charset);
    EXPECT_EQ(Value(conn, u"SHOW client_encoding"), c.Encoding);
    EXPECT_EQ(Pg(conn)->GetPgConnection()->GetEncoder()->GetEncoding(), c.Mode);
    EXPECT_EQ(Value(conn, u"SELECT 'caf\u00e9'"), "caf\xc3\xa9");
  }
  EXPECT_NE(QXCode([&] { Connect(u"CharacterSet=NO_SUCH"); }), 0) << "a refused encoding fails the connect";
}

// NewPassword at connect and ChangePassword later: each new password logs in, the old one no
// longer does, and none of them is in a trace. Sent hashed, and as a literal (a client without
// the hashing entry) with and without standard conforming strings.
TEST_F(PgDriverTest, NewPasswordAndChangePasswordLogInAndAreNeverTraced) {
  struct TCase {
    bool Hashed;
    bool StandardStrings;
  };
  for (const TCase& c : {TCase{true, true}, TCase{false, true}, TCase{false, false}}) {
    SCOPED_TRACE(testing::Message() << "hashed " << c.Hashed << " standard " << c.StandardStrings);
    const std::string first = "old p'w", second = "n e'w\\1", third = "th'ird\\ x";
    const std::string role = MakeRole(first);
    decltype(&PQencryptPasswordConn) hash = c.Hashed ? Lib()->FPQencryptPasswordConn : nullptr;
    TPgEntrySwap swap(Lib()->FPQencryptPasswordConn, hash);
    const String advanced = String(u"options='-c search_path=") + Utf8ToString(Schema) +
                            u" -c standard_conforming_strings=" + (c.StandardStrings ? u"on" : u"off") + u"'";
    IPtr<IQXPhysConnection> conn = Make(String(), role, first);
    conn->GetConnectionDef()->SetAsString(u"PGAdvanced", advanced);
    conn->GetConnectionDef()->SetAsString(u"NewPassword", Utf8ToString(second));
    conn->Open();
    TTestMoniClient* monitor = MonitorOf(conn.Get());
    EXPECT_NE(Utf8Encode(monitor->Everything()).find("PASSWORD '***'"), std::string::npos);
    conn->Close();

    IPtr<IQXPhysConnection> again = Connect(String(), role, second);
    again->ChangePassword(Utf8ToString(third));
    for (TTestMoniClient* m : {monitor, MonitorOf(again.Get())}) {
      const std::string traces = Utf8Encode(m->Everything());
      for (const std::string& secret : {first, second, third}) EXPECT_EQ(traces.find(secret), std::string::npos);
    }
    EXPECT_NE(QXCode([&] { Connect(String(), role, second); }), 0) << "the changed password is gone";
    // A refused change names neither password.
    IPtr<IQXPhysConnection> wrong = Make(String(), role, "not it");
    try {
      wrong->ChangePassword(u"never'seen");
      ADD_FAILURE() << "a change with the wrong password went through";
    } catch (const EQXDBEngineException& e) {
      const std::string text = Utf8Encode(e.GetMessage());
      EXPECT_EQ(text.find("not it"), std::string::npos) << text;
      EXPECT_EQ(text.find("never'seen"), std::string::npos) << text;
    }
    EXPECT_EQ(Value(Connect(String(), role, third), u"SELECT current_user"), role);
  }
}

// The application name reaches pg_stat_activity; a server before 9.0 (simulated) gets no SET.
TEST_F(PgDriverTest, ApplicationNameOnServersThatKnowIt) {
  const std::string name = "qx_app_" + std::to_string(::getpid());
  {
    IPtr<IQXPhysConnection> conn = Connect(u"ApplicationName=" + Utf8ToString(name));
    EXPECT_EQ(Value(conn, u"SELECT application_name FROM pg_stat_activity WHERE pid = pg_backend_pid()"), name);
    EXPECT_EQ(Pg(conn)->GetServerVersion() / 100000000, 15);
  }
  TPgEntrySwap old(Lib()->FPQserverVersion, +[](const PGconn*) { return 80400; });
  IPtr<IQXPhysConnection> conn = Connect(u"ApplicationName=" + Utf8ToString(name));
  EXPECT_EQ(Pg(conn)->GetServerVersion(), 804000000);
  EXPECT_EQ(Value(conn, u"SELECT application_name FROM pg_stat_activity WHERE pid = pg_backend_pid()"), "");
  EXPECT_EQ(Utf8Encode(MonitorOf(conn.Get())->Everything()).find("APPLICATION_NAME"), std::string::npos);
}

// Without MetaCurSchema the session tells its schema; with it, it is taken as given. The default
// schema is "public" unless the definition names one.
TEST_F(PgDriverTest, CurrentAndDefaultSchema) {
  IPtr<IQXPhysConnection> read = Connect();
  EXPECT_EQ(Utf8Encode(read->GetCurrentSchema()), Schema);
  EXPECT_EQ(Pg(read)->GetDefaultSchema(), u"public");
  EXPECT_TRUE(Pg(read)->GetPgConnection()->GetLocalTimeZone());
  IPtr<IQXPhysConnection> given = Connect(u"MetaCurSchema=elsewhere;MetaDefSchema=mine");
  EXPECT_EQ(given->GetCurrentSchema(), u"elsewhere");
  EXPECT_EQ(Pg(given)->GetDefaultSchema(), u"mine");
  EXPECT_FALSE(Pg(given)->GetPgConnection()->GetLocalTimeZone()) << "the session's query did not run";
}

// timestamptz values show the client's own zone at that moment, whatever the server's zone: a
// half-hour zone, and a zone on both sides of its daylight saving change.
TEST_F(PgDriverTest, TimestamptzReadsInTheClientsZone) {
  struct TCase {
    const char* Zone;
    const char16_t* Utc;
    const char* Local;
  };
  const TCase cases[] = {
      {"Asia/Kolkata", u"2026-07-01 12:00:00+00", "2026-07-01 17:30:00"},
      {"America/New_York", u"2026-01-15 12:00:00+00", "2026-01-15 07:00:00"},
      {"America/New_York", u"2026-07-15 12:00:00+00", "2026-07-15 08:00:00"},
      {"UTC", u"2026-07-15 12:00:00.25+00", "2026-07-15 12:00:00.250"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Zone);
    TTimeZoneScope zone(c.Zone);
    IPtr<IQXPhysConnection> conn = Make();
    conn->GetConnectionDef()->SetAsString(
        u"PGAdvanced", u"options='-c search_path=" + Utf8ToString(Schema) + u" -c TimeZone=Pacific/Auckland'");
    conn->Open();
    TPgStatement stmt(Pg(conn)->GetPgConnection(), nullptr);
    stmt.PrepareSQL(u"SELECT '" + String(c.Utc) + u"'::timestamptz");
    stmt.Execute();
    stmt.DescribeFields();
    ASSERT_TRUE(stmt.Fetch());
    TSQLTimeStamp ts{};
    ASSERT_TRUE(stmt.GetFields()->GetItems(0)->GetData(&ts));
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", ts.Year, ts.Month, ts.Day, ts.Hour, ts.Minute,
                  ts.Second);
    std::string shown = text;
    if (ts.Fractions) shown += "." + std::to_string(ts.Fractions);
    EXPECT_EQ(shown, c.Local);
  }
}

TEST_F(PgDriverTest, MonitorItemsOfTheSession) {
  IPtr<IQXPhysConnection> conn = Make();
  IPtr<IQXMoniAdapter> adapter = IPtr<IQXMoniAdapter>::Query(conn);
  const int closed = adapter->GetItemCount();
  conn->Open();
  // The base's five items closed and seven open; the client items are there without a session.
  EXPECT_EQ(closed, 5 + 2);
  const int base = adapter->GetItemCount() - 11;
  ASSERT_EQ(base, 7);
  struct TItem {
    const char* Name;
    TQXMoniAdapterItemKind Kind;
    std::string Value;
  };
  const std::vector<TItem> expected = {
      {"Client version", TQXMoniAdapterItemKind::ikClientInfo, std::to_string(Lib()->GetVersion())},
      {"Client DLL name", TQXMoniAdapterItemKind::ikClientInfo, Utf8Encode(Lib()->GetDLLName())},
      {"Server version", TQXMoniAdapterItemKind::ikSessionInfo, Value(conn, u"SHOW server_version")},
      {"Server encoding", TQXMoniAdapterItemKind::ikSessionInfo, Value(conn, u"SHOW server_encoding")},
      {"Client encoding", TQXMoniAdapterItemKind::ikSessionInfo, Value(conn, u"SHOW client_encoding")},
      {"Is superuser", TQXMoniAdapterItemKind::ikSessionInfo, Value(conn, u"SHOW is_superuser")},
      {"Session authorization", TQXMoniAdapterItemKind::ikSessionInfo, Params.User},
      {"Date style", TQXMoniAdapterItemKind::ikSessionInfo, Value(conn, u"SHOW DateStyle")},
      {"Integer date/times", TQXMoniAdapterItemKind::ikSessionInfo, "on"},
      {"Time zone", TQXMoniAdapterItemKind::ikSessionInfo, Value(conn, u"SHOW TimeZone")},
      {"Standard conforming strings", TQXMoniAdapterItemKind::ikSessionInfo, "on"},
  };
  for (size_t i = 0; i < expected.size(); ++i) {
    String name;
    Variant value;
    TQXMoniAdapterItemKind kind;
    adapter->GetItem(base + static_cast<int>(i), name, value, kind);
    EXPECT_EQ(Utf8Encode(name), expected[i].Name);
    EXPECT_EQ(kind, expected[i].Kind) << expected[i].Name;
    EXPECT_EQ(Utf8Encode(VarToStr(value)), expected[i].Value) << expected[i].Name;
  }
}

// The session's own answers: the last OID (none here), whether months_between exists (a function
// the test makes), the kinds of alerters, and that commands are not made yet.
TEST_F(PgDriverTest, SessionAnswers) {
  IPtr<IQXPhysConnection> conn = Connect();
  EXPECT_TRUE(conn->GetLastAutoGenValue(String()).IsNull());
  const bool known = !Rows("SELECT 1 FROM pg_proc WHERE proname = 'months_between'").empty();
  EXPECT_EQ(Pg(conn)->GetUseMonthsBetween(), known);
  Exec("CREATE FUNCTION months_between(a date, b date) RETURNS int LANGUAGE sql AS 'SELECT 0'");
  EXPECT_TRUE(Pg(Connect())->GetUseMonthsBetween());

  for (const char16_t* kind : {u"Notifies", u"NOTIFIES", u"notifies"}) {
    IPtr<IQXPhysEventAlerter> alerter;
    conn->CreateEvent(kind, alerter);
    EXPECT_TRUE(alerter) << Utf8Encode(kind);
  }
  IPtr<IQXPhysEventAlerter> none;
  EXPECT_EQ(QXCode([&] { conn->CreateEvent(u"Events", none); }), 303);
  IPtr<IQXPhysCommand> cmd;
  conn->CreateCommand(cmd);
  EXPECT_TRUE(dynamic_cast<TQXPhysPgCommand*>(static_cast<TQXPhysCommand*>(cmd.Get())));
}

// A connection lends its session through its handle record; the borrower works on that session
// and leaves it open when it closes.
TEST_F(PgDriverTest, ASharedSessionThroughTheHandleRecord) {
  IPtr<IQXPhysConnection> owner = Connect(u"CharacterSet=UTF8");
  auto* record = static_cast<TQXPhysCliHandles*>(owner->GetCliHandle());
  ASSERT_NE(record, nullptr);
  auto* handles = static_cast<TQXPhysPGCliHandles*>(record->FDriverCliHandles);
  EXPECT_EQ(handles->FConnection, Pg(owner)->GetPgConnection()->GetHandle());
  IPtr<IQXPhysConnection> borrower = Make();
  borrower->SetSharedCliHandle(record);
  borrower->Open();
  EXPECT_EQ(Value(borrower, u"SELECT pg_backend_pid()"), Value(owner, u"SELECT pg_backend_pid()"));
  EXPECT_EQ(Pg(borrower)->GetPgConnection()->GetEncoder()->GetEncoding(), TQXEncoding::ecUTF8);
  // Neither side leaves rows on their way on the session between an open and its fetch: the
  // other one would find the session busy.
  for (const IPtr<IQXPhysConnection>* reader : {&owner, &borrower}) {
    const IPtr<IQXPhysConnection>& other = reader == &owner ? borrower : owner;
    IPtr<IQXPhysCommand> cmd;
    (*reader)->CreateCommand(cmd);
    cmd->SetCommandText(u"SELECT g FROM generate_series(1, 300) g");
    cmd->GetOptions()->GetFetchOptions()->SetMode(TQXFetchMode::fmAll);
    TQXDatSTable table;
    cmd->Define(&table, TQXPhysMetaInfoMergeMode::mmReset);
    cmd->Open(true);
    EXPECT_EQ(QXCode([&] { Pg(other)->GetPgConnection()->ExecuteQuery(u"SELECT 2"); }), 0);
    cmd->Fetch(&table, true, true);
    EXPECT_EQ(table.GetRows()->GetCount(), 300);
    cmd->Close();
  }
  borrower->Close();
  EXPECT_EQ(Value(owner, u"SELECT 1"), "1");
}

TEST_F(PgDriverTest, OidColumnsAsLargeObjects) {
  struct TCase {
    const char16_t* Setting;
    const char16_t* Type;
    const char16_t* SchemaName;
    bool Blob;
  };
  const TCase cases[] = {
      {u"Choose", u"lo", u"public", true},         {u"Choose", u"BLOB", u"s", true},
      {u"Choose", u"oid", u"public", false},       {u"Choose", u"lo", u"pg_catalog", false},
      {u"Choose", u"largeobject", u"information_schema", false},
      {u"Yes", u"oid", u"pg_catalog", true},       {u"No", u"lo", u"public", false},
      {u"bogus", u"lo", u"public", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(String(c.Setting) + u" " + c.Type + u" " + c.SchemaName));
    IPtr<IQXPhysConnection> conn = Connect(String(u"OidAsBlob=") + c.Setting);
    TQXDataAttributes attrs{TQXDataAttribute::caSearchable};
    TQXDataType type = TQXDataType::dtUnknown;
    EXPECT_EQ(Pg(conn)->IsOidBlob(c.Type, c.SchemaName, attrs, type), c.Blob);
    EXPECT_EQ(type, c.Blob ? TQXDataType::dtHBlob : TQXDataType::dtUInt32);
    EXPECT_EQ(attrs.Contains(TQXDataAttribute::caBlobData), c.Blob);
    EXPECT_EQ(attrs.Contains(TQXDataAttribute::caSearchable), !c.Blob);
  }
}

}  // namespace
}  // namespace QuonixTest
