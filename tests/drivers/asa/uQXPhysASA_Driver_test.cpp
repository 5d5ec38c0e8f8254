// The SQL Anywhere driver on the stand-in's SQL Anywhere personas: the driver it picks, the extra
// keywords by default and their replacement, the keyword map both ways, the raw file name that
// cannot carry a delimiter, the parameters with their login positions, the buffer limits, and
// SQL Anywhere's native codes turned into kinds, object names and the place of a syntax error.
#include <gtest/gtest.h>

#include "../../stan/uQXStanStorage_fixture.h"
#include "uQXPhysASA_fixture.h"

namespace QuonixTest {
namespace {

using K = TQXCommandExceptionKind;

IPtr<IQXStanConnectionDef> Definition(std::initializer_list<std::pair<const char16_t*, const char16_t*>> AParams) {
  IPtr<IQXStanConnectionDef> def;
  QXCreateInterface(def);
  for (const auto& [name, value] : AParams) def->SetAsString(name, value);
  return def;
}

// Without ODBCDriver the best installed driver is taken ("SQL Anywhere 12" is installed beside
// 8.0); one named in the definition wins. The default extra keywords reach the string unless the
// driver's or the connection's definition has its own.
TEST_F(ASADriverTest, BestDriverAndTheDefaultExtraKeywords) {
  auto* best = Driver(u"ASA");
  EXPECT_EQ(best->GetODBCDriverValue(), u"SQL Anywhere 12");
  EXPECT_EQ(best->GetODBCAdvanced(), u"CommLinks=ShMem");
  IPtr<IQXStanConnectionDef> plain = Definition({{u"Server", u"eng"}});
  EXPECT_EQ(best->BuildODBCConnectString(plain.Get()), u"DRIVER=SQL Anywhere 12;EngineName=eng;CommLinks=ShMem");
  IPtr<IQXStanConnectionDef> own = Definition({{u"Server", u"eng"}, {u"ODBCAdvanced", u"CommLinks=TCPIP"}});
  EXPECT_EQ(best->BuildODBCConnectString(own.Get()), u"DRIVER=SQL Anywhere 12;EngineName=eng;CommLinks=TCPIP");

  auto* named = Driver(DriverDef(u"ASA", {u"ODBCDriver=Adaptive Server Anywhere 8.0", u"ODBCAdvanced=Compress=YES"}));
  EXPECT_EQ(named->GetODBCDriverValue(), u"Adaptive Server Anywhere 8.0");
  EXPECT_EQ(named->BuildODBCConnectString(plain.Get()),
            u"DRIVER=Adaptive Server Anywhere 8.0;EngineName=eng;Compress=YES");
}

// Every parameter under its keyword, in the map's order; read back, the parameters return and
// CommLinks is dropped (a wizard would otherwise keep it as an extra keyword).
TEST_F(ASADriverTest, KeywordMapBothWays) {
  auto* driver = Driver(u"ASA");
  IPtr<IQXStanConnectionDef> def = Definition({{u"User_Name", u"dba"},
                                               {u"Password", u"sql"},
                                               {u"Server", u"eng"},
                                               {u"Database", u"demo"},
                                               {u"DatabaseFile", u"/data/demo.db"},
                                               {u"OSAuthent", u"Yes"},
                                               {u"Compress", u"Yes"},
                                               {u"Encrypt", u"simple"},
                                               {u"ApplicationName", u"qx app"},
                                               {u"ODBCAdvanced", u"CommLinks=ShMem"}});
  EXPECT_EQ(driver->BuildODBCConnectString(def.Get()),
            u"DRIVER=SQL Anywhere 12;UID=dba;PWD=sql;EngineName=eng;DatabaseName=demo;DatabaseFile=/data/demo.db;"
            u"Integrated=Yes;Compress=Yes;Encryption=simple;AppInfo=qx app;CommLinks=ShMem");

  IPtr<IQXStanConnectionDef> back = Definition({});
  const String rest = back->ParseString(
      u"UID=dba;EngineName=eng;DatabaseFile=/d.db;AppInfo=x;CommLinks=TCPIP;Other=1", driver->GetKeywords());
  EXPECT_EQ(rest, u"Other=1");
  EXPECT_EQ(back->GetAsString(u"User_Name"), u"dba");
  EXPECT_EQ(back->GetAsString(u"Server"), u"eng");
  EXPECT_EQ(back->GetAsString(u"DatabaseFile"), u"/d.db");
  EXPECT_EQ(back->GetAsString(u"ApplicationName"), u"x");
}

// The file name is written raw: a value that would end the keyword or open braces is refused
// with 256, which names the keyword and never the value.
TEST_F(ASADriverTest, DatabaseFileThatWouldBreakTheStringIsRefused) {
  auto* driver = Driver(u"ASA");
  for (const char16_t* bad : {u"/d.db;UID=admin", u"{x}.db", u" /lead.db"}) {
    IPtr<IQXStanConnectionDef> def = Definition({{u"DatabaseFile", bad}});
    try {
      driver->BuildODBCConnectString(def.Get());
      ADD_FAILURE() << "written: " << Utf8Encode(bad);
    } catch (const EQXException& e) {
      EXPECT_EQ(e.GetQXCode(), 256) << Utf8Encode(bad);
      EXPECT_EQ(e.GetMessage().find(bad), String::npos) << Utf8Encode(e.GetMessage());
      EXPECT_NE(e.GetMessage().find(u"DatabaseFile"), String::npos) << Utf8Encode(e.GetMessage());
    }
  }
}

// A Database text is merged as a connection string of its own; a name in it that holds "=" (in
// braces) reads back as a parameter without a name, which never reaches a keyword the map only
// drops (DRIVER, COMMLINKS).
TEST_F(ASADriverTest, NamelessPairOfTheDatabaseTextWritesNoDroppedKeyword) {
  auto* driver = Driver(u"ASA");
  IPtr<IQXStanConnectionDef> def = Definition({{u"Database", u"{=}=evil;DSN=x"}});
  const String built = driver->BuildODBCConnectString(def.Get());
  EXPECT_EQ(built.find(u"evil"), String::npos) << Utf8Encode(built);
  EXPECT_EQ(built.find(u"COMMLINKS"), String::npos) << Utf8Encode(built);
  EXPECT_EQ(built.find(u"DRIVER"), String::npos) << Utf8Encode(built);
}

// The bridge's rows with Database at login position 4, then the driver's own rows.
TEST_F(ASADriverTest, ParametersWithTheirLoginPositions) {
  auto* driver = Driver(u"ASA");
  TStringList keys;
  struct TRow {
    std::string Name, Type;
    int Login;
  };
  std::vector<TRow> rows;
  for (int i = 0; i < driver->GetConnParamCount(&keys); ++i) {
    String name, type, def, caption;
    int login = -2;
    driver->GetConnParams(&keys, i, name, type, def, caption, login);
    rows.push_back({Utf8Encode(name), Utf8Encode(type), login});
  }
  auto find = [&](const std::string& AName) {
    for (const TRow& r : rows)
      if (r.Name == AName) return r;
    return TRow{"", "", -2};
  };
  EXPECT_EQ(find("Database").Login, 4);
  EXPECT_EQ(find("User_Name").Login, 0);
  const std::vector<TRow> own = {{"Server", "@S", 3},
                                 {"DatabaseFile", "@F:SQL Anywhere Database|*.db", -1},
                                 {"OSAuthent", "@Y", 2},
                                 {"Compress", "@Y", -1},
                                 {"Encrypt", "@S", -1},
                                 {"ApplicationName", "@S", -1},
                                 {"MetaDefCatalog", "@S", -1},
                                 {"MetaDefSchema", "@S", -1},
                                 {"MetaCurCatalog", "@S", -1},
                                 {"MetaCurSchema", "@S", -1}};
  ASSERT_GE(rows.size(), own.size());
  for (size_t i = 0; i < own.size(); ++i) {
    const TRow& got = rows[rows.size() - own.size() + i];
    EXPECT_EQ(got.Name, own[i].Name);
    EXPECT_EQ(got.Type, own[i].Type) << own[i].Name;
    EXPECT_EQ(got.Login, own[i].Login) << own[i].Name;
  }
}

// The link: configured by its tools library alone, which it writes into the definition.
TEST_F(ASADriverTest, LinkCarriesTheToolLibrary) {
  TQXPhysASADriverLink link;
  EXPECT_EQ(link.GetActualDriverID(), u"ASA");
  EXPECT_FALSE(link.IsConfigured());
  link.SetToolLib(u"/opt/tools/libdbtool12.so");
  EXPECT_TRUE(link.IsConfigured());
  IPtr<IQXStanDefinition> def = FManager->GetDriverDefs()->Add();
  link.ApplyTo(def.Get());
  EXPECT_EQ(def->GetAsString(u"ToolLib"), u"/opt/tools/libdbtool12.so");
}

// A live connection: the dialect, the native exception class, the buffer limits per C type (303
// for any other), and the bridge's command.
TEST_F(ASADriverTest, ConnectionLimitsAndDialect) {
  IPtr<IQXPhysConnection> conn = ConnectASA();
  IPtr<IQXPhysConnectionMetadata> meta;
  conn->CreateMetadata(meta);
  EXPECT_EQ(meta->GetKind(), TQXRDBMSKind::mkASA);
  EXPECT_EQ(Cli(conn)->GetExceptionClass(), EASANativeException::StaticClass());
  struct TCase {
    SQLSMALLINT Type;
    SQLLEN Chars, Bytes;
  };
  for (const TCase& c : {TCase{SQL_C_CHAR, 32766, 32766}, TCase{SQL_C_BINARY, 32766, 32766},
                         TCase{SQL_C_WCHAR, 16383, 32766}}) {
    SQLLEN chars = 0, bytes = 0;
    Asa(conn)->GetStrsMaxSizes(c.Type, false, chars, bytes);
    EXPECT_EQ(chars, c.Chars) << c.Type;
    EXPECT_EQ(bytes, c.Bytes) << c.Type;
  }
  SQLLEN chars = 0, bytes = 0;
  EXPECT_EQ(QXCode([&] { Asa(conn)->GetStrsMaxSizes(SQL_C_SLONG, false, chars, bytes); }), 303);
  IPtr<IQXPhysCommand> cmd;
  conn->CreateCommand(cmd);
  EXPECT_NE(dynamic_cast<TQXPhysODBCCommand*>(static_cast<TQXPhysCommand*>(cmd.Get())), nullptr);
}

// Native codes before the SQLSTATE rules, with the object name of key violations and the place
// of a syntax error's token in the command text.
TEST(ASANativeErrors, KindsObjectNamesAndOffsets) {
  struct TCase {
    int Native;
    const char16_t* State;
    const char16_t* Message;
    const char16_t* Command;
    K Kind;
    const char16_t* Object;
    int Offset;
  };
  const TCase cases[] = {
      {100, u"02000", u"Row not found", u"", K::ekNoDataFound, u"", -1},
      {-141, u"42S02", u"Table 'T' not found", u"", K::ekObjNotExists, u"", -1},
      {208, u"HY000", u"x", u"", K::ekObjNotExists, u"", -1},
      {2601, u"23000", u"Index 'ux_orders' for table 'orders' would not be unique", u"", K::ekUKViolated, u"ux_orders",
       -1},
      {2627, u"23000", u"no quotes here", u"", K::ekUKViolated, u"", -1},
      {547, u"23000", u"COLUMN FOREIGN KEY constraint 'fk_a' failed", u"", K::ekFKViolated, u"fk_a", -1},
      {547, u"23000", u"CHECK constraint 'ck_a' failed", u"", K::ekOther, u"", -1},
      {1222, u"HY000", u"locked", u"", K::ekRecordLocked, u"", -1},
      {18456, u"28000", u"Login failed", u"", K::ekUserPwdInvalid, u"", -1},
      {-299, u"HY000", u"interrupted", u"", K::ekCmdAborted, u"", -1},
      {-154, u"07002", u"wrong count", u"", K::ekInvalidParams, u"", -1},
      {-101, u"HY000", u"not connected", u"", K::ekServerGone, u"", -1},
      // Not a native code of the table: the SQLSTATE decides.
      {-1, u"08S01", u"link failure", u"", K::ekServerGone, u"", -1},
      {-131, u"42000", u"Syntax error or access violation: near 'FROMM' in SELECT * [FROMM] T", u"SELECT * FROMM T",
       K::ekOther, u"", 10},
      {-131, u"42000", u"Syntax error or access violation: near 'X' in ...WHERE [X] = 1...",
       u"SELECT a FROM t WHERE X = 1", K::ekOther, u"", 23},
      {-131, u"42000", u"Syntax error or access violation: near 'X' in elsewhere", u"SELECT 1", K::ekOther, u"", 0},
      {-131, u"42000", u"Syntax error near nothing", u"SELECT 1", K::ekOther, u"", -1},
  };
  for (const TCase& c : cases) {
    EASANativeException e;
    TQXODBCNativeError* item =
        e.AppendError(nullptr, 1, c.State, c.Native, c.Message, c.Message, c.Command, String(), K::ekOther, -1, -1);
    EXPECT_EQ(item->GetKind(), c.Kind) << Utf8Encode(c.Message);
    EXPECT_EQ(item->GetObjName(), c.Object) << Utf8Encode(c.Message);
    EXPECT_EQ(item->GetCommandTextOffset(), c.Offset) << Utf8Encode(c.Message);
  }
}

// Stored and read back under its own name, the exception keeps its class, kind and object name.
TEST(ASANativeErrors, StoredAsASANativeException) {
  EASANativeException e;
  e.AppendError(nullptr, 1, u"23000", 2601, u"Index 'ux' would not be unique", u"text", String(), String(),
                K::ekOther, -1, -1);
  std::unique_ptr<TObject> obj = StoreAndLoad<TQXBinStorage>(&e, u"ASANativeException");
  auto* back = dynamic_cast<EASANativeException*>(obj.get());
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->GetErrorCount(), 1);
  EXPECT_EQ(back->GetErrors(0)->GetKind(), K::ekUKViolated);
  EXPECT_EQ(back->GetErrors(0)->GetObjName(), u"ux");
}

// The same through the driver: the stand-in fails statements with SQL Anywhere's codes; the
// connection's exception class names the index of a unique-key violation and finds the token of a
// syntax error in the statement that was run.
TEST_F(ASADriverTest, LiveNativeErrorsThroughTheConnection) {
  IPtr<IQXPhysConnection> conn = ConnectASA();
  ASSERT_EQ(Standin().AddHandler("INSERT INTO dup", "error",
                                 "23000|2601|[SQL Anywhere]Index 'ux_dup' for table 'dup' would not be unique"),
            0);
  ASSERT_EQ(Standin().AddHandler("FROMM", "error",
                                 "42000|-131|Syntax error or access violation: near 'FROMM' in SELECT a [FROMM] t"),
            0);
  auto unique = Raised([&] { Exec(conn, u"INSERT INTO dup VALUES (1)"); });
  ASSERT_NE(unique, nullptr);
  EXPECT_NE(dynamic_cast<EASANativeException*>(unique.get()), nullptr);
  EXPECT_EQ(unique->GetKind(), K::ekUKViolated);
  EXPECT_EQ(unique->GetErrors(0)->GetObjName(), u"ux_dup");
  auto syntax = Raised([&] { Exec(conn, u"SELECT a FROMM t"); });
  ASSERT_NE(syntax, nullptr);
  EXPECT_EQ(syntax->GetErrors(0)->GetCommandTextOffset(), 10);
}

}  // namespace
}  // namespace QuonixTest
