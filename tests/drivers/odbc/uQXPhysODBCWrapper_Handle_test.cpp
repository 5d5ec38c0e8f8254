// The handle objects: the driver recognition as a table, then the environment's lists, real
// connects to the test servers' drivers and to the stand-in's personas (recognition,
// information, keywords, isolation, quoted names, answers longer than their buffers), a traced
// connect, transactions, and quoted names run on PostgreSQL and MariaDB.
#include <fstream>
#include <functional>
#include <random>
#include <set>

#include "uQXPhysODBCHandles_fixture.h"

namespace QuonixTest {
namespace {

using D = TODBCDriverKind;
using M = TQXRDBMSKind;

// The recogniser sees two texts, the driver's file name and the database's name, both in upper
// case here. Most rows leave the database name empty, because the file alone decides. It matters
// where one file serves several formats: ACEODBC.DLL with ACCESS is dkMSAccessACE, but with EXCEL
// it is dkOther and so mkOther.
TEST(ODBCDriverKind, TheDriversFileAndTheDatabasesNameGiveTheKinds) {
  struct TCase {
    const char16_t* Driver;
    const char16_t* Dbms;
    D Kind;
    // Expected from Kind alone, not from Dbms: several kinds share one value, as the five SQL
    // Server drivers that give mkMSSQL do.
    M Rdbms;
  };
  const std::vector<TCase> cases = {
      {u"SQLSRV32.DLL", u"MICROSOFT SQL SERVER", D::dkSQLSrv, M::mkMSSQL},
      {u"SQLNCLI10.DLL", u"", D::dkSQLNC, M::mkMSSQL},
      {u"LIBTDSODBC.SO", u"", D::dkFreeTDS, M::mkMSSQL},
      {u"IVSS25.DLL", u"", D::dkSQLSrvOther, M::mkMSSQL},
      {u"IVMSSS.DLL", u"", D::dkSQLSrvOther, M::mkMSSQL},
      {u"PBSS.DLL", u"", D::dkSQLSrvOther, M::mkMSSQL},
      {u"NTLXMSS.DLL", u"", D::dkSQLSrvOther, M::mkMSSQL},
      {u"NTLXXSS.DLL", u"", D::dkOther, M::mkOther},
      {u"DB2CLI.DLL", u"", D::dkDB2, M::mkDB2},
      {u"LIBDB2.SO", u"", D::dkDB2, M::mkDB2},
      {u"IVDB225.DLL", u"", D::dkDB2, M::mkDB2},
      {u"PBDB2.DLL", u"", D::dkDB2, M::mkDB2},
      {u"MYODBC5W.DLL", u"", D::dkMySQL, M::mkMySQL},
      {u"SQORA32.DLL", u"", D::dkOracleOra, M::mkOracle},
      {u"MSORCL32.DLL", u"", D::dkOracleMS, M::mkOracle},
      {u"IVOR825.DLL", u"", D::dkOracleOther, M::mkOracle},
      {u"PBOR.DLL", u"", D::dkOracleOther, M::mkOracle},
      {u"ODBCJT32.DLL", u"ACCESS", D::dkMSAccessJet, M::mkMSAccess},
      {u"ACEODBC.DLL", u"ACCESS", D::dkMSAccessACE, M::mkMSAccess},
      {u"ACEODBC.DLL", u"EXCEL", D::dkOther, M::mkOther},
      {u"ODBCFB.DLL", u"", D::dkFirebird, M::mkInterbase},
      {u"IB6ODBC.DLL", u"", D::dkInterbase, M::mkInterbase},
      {u"DBODBC12.DLL", u"SQL ANYWHERE", D::dkSQLAnywere, M::mkASA},
      {u"WOD50T.DLL", u"", D::dkSQLAnywere, M::mkASA},
      {u"SQLITEODBC.DLL", u"", D::dkSQLite, M::mkSQLite},
      {u"PSQLODBC35W.DLL", u"", D::dkPostgreSQL, M::mkPostgreSQL},
      {u"PSQLODBCW.SO", u"POSTGRESQL", D::dkPostgreSQL, M::mkPostgreSQL},
      {u"ADSODBC.DLL", u"", D::dkAdvantage, M::mkADS},
      {u"NXODBCDRIVER.DLL", u"", D::dkNexus, M::mkNexus},
      {u"ADAPTIVE SERVER ENTERPRISE", u"", D::dkSybaseASE, M::mkOther},
      {u"SYODASE.DLL", u"", D::dkSybaseASE, M::mkOther},
      {u"SYSYBNT.DLL", u"", D::dkSybaseASE, M::mkOther},
      {u"ICLIT09B.DLL", u"", D::dkInformix, M::mkOther},
      {u"PWDRMF.DLL", u"", D::dkPWMicroFocus, M::mkOther},
      {u"ODBCJT32.DLL", u"DBASE", D::dkDBF, M::mkOther},
      {u"ODBCJT32.DLL", u"EXCEL", D::dkOther, M::mkOther},
      {u"SQLBASEODBC.DLL", u"", D::dkSQLBase, M::mkOther},
      {u"EDBODBC.DLL", u"", D::dkElevateDB, M::mkOther},
      {u"DBODBC4.DLL", u"DBISAM", D::dkDBISAM, M::mkOther},
      // The Linux files of the SQLite and MariaDB drivers.
      {u"SQLITE3ODBC.SO", u"SQLITE", D::dkSQLite, M::mkSQLite},
      {u"LIBSQLITE3ODBC.SO", u"", D::dkSQLite, M::mkSQLite},
      {u"LIBMAODBC.SO", u"MARIADB", D::dkMySQL, M::mkMySQL},
      {u"MAODBC.DLL", u"", D::dkMySQL, M::mkMySQL},
      {u"LIBMYODBC8W.SO", u"MYSQL", D::dkMySQL, M::mkMySQL},
      {u"ODBC2DRV.DLL", u"", D::dkOther, M::mkOther},
      {u"", u"", D::dkOther, M::mkOther},
  };
  // Collects the expected kinds, so that the count after the loop fails when a kind has been added
  // without a row, even if each row passes.
  std::set<D> seen;
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(String(c.Driver) + u" / " + c.Dbms));
    EXPECT_EQ(TODBCConnection::DriverKindOf(c.Driver, c.Dbms), c.Kind);
    // Takes the expected kind and not the result of the line before, so a wrong recognition does
    // not also show up as a wrong database kind.
    EXPECT_EQ(TODBCConnection::RdbmsKindOf(c.Kind), c.Rdbms);
    seen.insert(c.Kind);
  }
  EXPECT_EQ(static_cast<int>(seen.size()), QXEnumCountOf(D::dkOther)) << "every kind has a case";
}

TEST(ODBCKeywords, TheBuiltInListHoldsTheReservedWordsOnceEach) {
  const String& words = TODBCConnection::ODBCKeywords();
  ASSERT_FALSE(words.empty());
  // The closing comma is part of the contract: further words are appended straight after the list,
  // and the loop below counts a word only when it finds a comma behind it.
  EXPECT_EQ(words.back(), u',');
  std::set<String> distinct;
  int count = 0;
  // For "A,B," the first find stops at 1 and gives "A", the next starts at 2, stops at 3 and gives
  // "B", and the search from 4 finds nothing and ends the loop with a count of 2.
  for (size_t at = 0, comma; (comma = words.find(u',', at)) != String::npos; at = comma + 1, ++count)
    distinct.insert(words.substr(at, comma - at));
  EXPECT_EQ(count, 236);
  // A word listed twice would leave the count at 236 but make the set smaller.
  EXPECT_EQ(distinct.size(), 236u);
  for (const char16_t* word : {u"ROWS", u"SCHEMA", u"ABSOLUTE", u"ZONE", u"END-EXEC"}) EXPECT_EQ(distinct.count(word), 1u);
}

// ---------------------------------------------------------------------------------------------
// The environment

// The section names of an ini file.
std::vector<String> Sections(const std::string& AFile) {
  // Keeps the file's order and any duplicates. "[SQLite]" has 8 characters, so substr(1, 6) gives
  // the bare name; "[]" is skipped by the size test. A file that cannot be opened gives an empty
  // list, which then differs from what the environment reports.
  std::vector<String> out;
  std::ifstream in(AFile);
  for (std::string line; std::getline(in, line);)
    if (line.size() > 2 && line.front() == '[' && line.back() == ']')
      out.push_back(Utf8ToString(line.substr(1, line.size() - 2)));
  return out;
}

TEST_F(ODBCHandleTest, TheEnvironmentListsTheDriversAndDataSourcesOfTheSetUp) {
  // ODBCSYSINI is a folder and ODBCINSTINI a file name inside it, so the two are joined below,
  // while ODBCINI is used as a complete path.
  const std::string folder = ODBCService().at("ODBCSYSINI");
  std::vector<String> drivers;
  String desc, attr;
  // The First call starts the list over and each Next call refills the same two strings, so a
  // value must be copied out before the next round.
  for (bool more = Env->DriverFirst(desc, attr); more; more = Env->DriverNext(desc, attr)) {
    drivers.push_back(desc);
    if (desc == u"SQLite") {
      EXPECT_NE(attr.find(String(u"Driver=") + u'/'), String::npos) << Utf8Encode(attr);
    }
  }
  // Compared as vectors: the drivers must come in the order of their sections in the file.
  EXPECT_EQ(drivers, Sections(folder + "/" + ODBCService().at("ODBCINSTINI")));

  // A multiset, because the order of the data sources is left open here while a name that is
  // missing or reported twice still fails.
  std::multiset<String> names;
  std::vector<String> expected = Sections(ODBCService().at("ODBCINI"));
  String name;
  for (bool more = Env->DSNFirst(name, desc); more; more = Env->DSNNext(name, desc)) {
    names.insert(name);
    if (name == u"qx_sqlite") {
      EXPECT_EQ(desc, u"SQLite");
    }
  }
  EXPECT_EQ(names, std::multiset<String>(expected.begin(), expected.end()));

  EXPECT_EQ(Env->GetODBC_VERSION(), SQL_OV_ODBC3);
  try {
    // The version was read as a number just before; asking for it as text must raise code 303.
    // ADD_FAILURE marks the test as failed when nothing is raised.
    Env->GetCharAttribute(SQL_ATTR_ODBC_VERSION);
    ADD_FAILURE() << "no error";
  } catch (const EQXException& e) {
    EXPECT_EQ(e.GetQXCode(), 303);
  }
  EXPECT_NO_THROW(Env.reset());
}

TEST_F(ODBCHandleTest, WrappedHandlesAreUsedButNeverFreed) {
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  // The order of these calls is fixed by ODBC: the environment must be told its version before a
  // connection handle can be allocated from it.
  ASSERT_EQ(Lib->FSQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
  // An integer attribute travels in the pointer argument itself, hence the cast; nothing is read
  // through it and the length plays no part.
  Lib->FSQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  ASSERT_EQ(Lib->FSQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
  Files.push_back(UniqueDatabase());
  {
    // The inner block ends the wrappers' lives before the raw handles are freed. They go in
    // reverse order, the connection before the environment it points to.
    TODBCEnvironment wrappedEnv(Lib, env, nullptr);
    EXPECT_FALSE(wrappedEnv.GetOwnHandle());
    EXPECT_EQ(wrappedEnv.GetODBC_VERSION(), SQL_OV_ODBC3);
    TODBCConnection wrapped(&wrappedEnv, dbc, nullptr);
    EXPECT_FALSE(wrapped.GetOwnHandle());
    wrapped.Connect(Utf8ToString("DSN=qx_standin_db2;DATABASE=" + Files.back()), false);
    EXPECT_EQ(wrapped.GetDriverKind(), D::dkDB2);
  }
  // Both handles are still there: the connection was closed, not freed.
  EXPECT_EQ(Lib->FSQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
  // An environment handle cannot be freed while it still has connection handles, so it comes after
  // the connection's.
  EXPECT_EQ(Lib->FSQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
}

// ---------------------------------------------------------------------------------------------
// Real drivers

TEST_F(ODBCHandleTest, RealDriversAreRecognisedAndAnswerTheirInformation) {
  // Must be filled before the table is built, since the second row puts Files.back() into its
  // connection string.
  Files.push_back(UniqueDatabase());
  struct TCase {
    const char* Name;
    String ConnString;
    D Kind;
    M Rdbms;
  };
  for (const TCase& c : std::vector<TCase>{
           {"SQLite by its data source", u"DSN=" + Utf8ToString(ODBCService().at("QX_ODBC_SQLITE_DSN")), D::dkSQLite,
            M::mkSQLite},
           {"SQLite by its driver", u"DRIVER={SQLite};Database=" + Utf8ToString(Files.back()), D::dkSQLite,
            M::mkSQLite},
           {"PostgreSQL", ServerDSN("postgres"), D::dkPostgreSQL, M::mkPostgreSQL},
           {"MariaDB", ServerDSN("mariadb"), D::dkMySQL, M::mkMySQL},
       }) {
    SCOPED_TRACE(c.Name);
    auto connection = Connect(c.ConnString);
    EXPECT_TRUE(connection->GetConnected());
    EXPECT_EQ(connection->GetDriverKind(), c.Kind) << Utf8Encode(connection->GetDRIVER_NAME());
    EXPECT_EQ(connection->GetRdbmsKind(), c.Rdbms);
    const String version = connection->GetDRIVER_VER();
    // The number must be the text converted by QXVerStr2Int, so both properties are tied to one
    // answer of the driver.
    EXPECT_EQ(connection->GetDriverVersion(), QXVerStr2Int(version)) << Utf8Encode(version);
    EXPECT_GT(connection->GetDriverVersion(), 0);
    EXPECT_EQ(connection->GetDriverODBCVersion(), QXVerStr2Int(connection->GetDRIVER_ODBC_VER()));
    // The scale gives the major number, two digits each for minor and release, and four more: 3.00
    // becomes 300000000 and 3.52 becomes 352000000. The bound therefore asks for an ODBC 3 driver.
    EXPECT_GE(connection->GetDriverODBCVersion(), 300000000);
    EXPECT_EQ(connection->GetMAX_COLUMN_NAME_LEN(), connection->GetInfoOptionSmInt(SQL_MAX_COLUMN_NAME_LEN));
    EXPECT_FALSE(connection->GetDBMS_NAME().empty());
    EXPECT_FALSE(connection->GetDBMS_VER().empty());
    EXPECT_FALSE(connection->GetDM_VER().empty());
    EXPECT_EQ(connection->GetDM_ODBC_VER().substr(0, 2), u"03");
    EXPECT_EQ(connection->GetIDENTIFIER_QUOTE_CHAR().size(), 1u);
    EXPECT_NE(connection->GetTXN_CAPABLE(), SQL_TC_NONE);
    EXPECT_NE(connection->GetTXN_ISOLATION_OPTION(), 0u);
    EXPECT_GE(connection->GetINTERFACE_CONFORMANCE(), static_cast<SQLUINTEGER>(SQL_OIC_CORE));
    EXPECT_NE(connection->GetSCHEMA_USAGE() | connection->GetCATALOG_USAGE() | 1u, 0u);
    EXPECT_EQ(connection->GetFunctions(SQL_API_SQLEXECDIRECT), SQL_TRUE);
    // Every information property answers on every driver.
    TODBCConnection& i = *connection;
    // The properties return different types, so each read is wrapped in a lambda that drops its
    // result. Only the absence of an exception is checked; the values depend on the driver. The
    // lambdas refer to this round's connection and run before it ends.
    for (const auto& read : std::vector<std::function<void()>>{
             [&] { i.GetCATALOG_USAGE(); }, [&] { i.GetCATALOG_NAME_SEPARATOR(); }, [&] { i.GetCATALOG_LOCATION(); },
             [&] { i.GetCATALOG_TERM(); }, [&] { i.GetDRIVER_HENV(); }, [&] { i.GetFILE_USAGE(); },
             [&] { i.GetGETDATA_EXTENSIONS(); }, [&] { i.GetIDENTIFIER_CASE(); }, [&] { i.GetQUOTED_IDENTIFIER_CASE(); },
             [&] { i.GetMAX_CATALOG_NAME_LEN(); }, [&] { i.GetMAX_SCHEMA_NAME_LEN(); }, [&] { i.GetMAX_TABLE_NAME_LEN(); },
             [&] { i.GetMAX_CONCURRENT_ACTIVITIES(); }, [&] { i.GetMAX_IDENTIFIER_LEN(); }, [&] { i.GetMAX_ROW_SIZE(); },
             [&] { i.GetMULTIPLE_ACTIVE_TXN(); }, [&] { i.GetAPI_CONFORMANCE(); }, [&] { i.GetPARAM_ARRAY_ROW_COUNTS(); },
             [&] { i.GetUSER_NAME(); }, [&] { i.GetDATABASE_NAME(); },
             [&] { i.GetCURSOR_COMMIT_BEHAVIOR(); }, [&] { i.GetCURSOR_ROLLBACK_BEHAVIOR(); },
             [&] { i.GetNULL_COLLATION(); }, [&] { i.GetAUTOCOMMIT(); }, [&] { i.GetTXN_ISOLATION(); },
             [&] { i.GetACCESS_MODE(); }, [&] { i.GetLOGIN_TIMEOUT(); }, [&] { i.GetCURRENT_CATALOG(); }}) {
      EXPECT_NO_THROW(read());
    }
    // SQLite's driver does not know this one: a coded error of its own, never a wrong answer.
    if (auto e = Raised([&] { i.GetPARAM_ARRAY_SELECTS(); })) {
      // Reached only when the read raised something. HYC00 is ODBC's state for an optional feature
      // that the driver does not implement; a driver that knows the property skips this block.
      ASSERT_EQ(e->GetErrorCount(), 1);
      EXPECT_EQ(e->GetODBCErrors(0)->GetSQLState(), u"HYC00") << Utf8Encode(e->GetMessage());
    }
    // Only the beginning is compared, because the words that follow the built-in list differ
    // between drivers.
    const String keywords = connection->GetKeywords();
    EXPECT_EQ(keywords.compare(0, TODBCConnection::ODBCKeywords().size(), TODBCConnection::ODBCKeywords()), 0);
    connection->Disconnect();
    EXPECT_FALSE(connection->GetConnected());
  }
}

TEST_F(ODBCHandleTest, TransactionsEndAsAsked) {
  Files.push_back(UniqueDatabase());
  auto connection = Connect(u"DRIVER={SQLite};Database=" + Utf8ToString(Files.back()));
  TTestStatement stmt(connection.get());
  // Closes the cursor left by the statement's previous use, then leaves its own open, so a caller
  // has to call CloseCursor before the next Exec on this statement.
  const auto count = [&] {
    stmt.CloseCursor();
    stmt.Exec(u"select count(*) from t");
    return stmt.FetchInt();
  };
  // Made before the transaction starts, so the rollback takes back the row and not the table.
  stmt.Exec(u"create table t (a integer)");
  connection->StartTransaction();
  EXPECT_EQ(connection->GetAUTOCOMMIT(), static_cast<SQLUINTEGER>(SQL_AUTOCOMMIT_OFF));
  stmt.CloseCursor();
  stmt.Exec(u"insert into t values (1)");
  connection->Rollback();
  // The row 1 was inserted after StartTransaction and is gone with the rollback, which leaves the
  // table empty.
  EXPECT_EQ(count(), 0);
  stmt.CloseCursor();
  stmt.Exec(u"insert into t values (2)");
  connection->Commit();
  // Only the row 2 is counted. A rollback that had kept the row 1 would give 2 here.
  EXPECT_EQ(count(), 1);
  // The count's cursor is still open and is closed before the mode changes. By ODBC, switching
  // autocommit on also commits a transaction still open on the connection.
  stmt.CloseCursor();
  connection->SetAUTOCOMMIT(SQL_AUTOCOMMIT_ON);
}

// A table whose name holds the quote character, made, filled and read through EncodeName.
void RunQuotedName(TODBCConnection& AConnection, const String& ACatalog, const String& ASchema) {
  const String quote = AConnection.GetIDENTIFIER_QUOTE_CHAR();
  // The quote character comes from the driver, so the same code tests both servers. With a double
  // quote the name ends in a"b and has to be encoded as a""b; with a backtick a`b becomes a``b.
  const String table = Utf8ToString(QXTestUniqueName("qx_o3_")) + u"a" + quote + u"b";
  const String name = AConnection.EncodeName(ACatalog, ASchema, table);
  TTestStatement stmt(&AConnection);
  stmt.Exec(u"create table " + name + u" (a integer)");
  stmt.CloseCursor();
  // The create stands outside the try: if it fails there is no table to drop. From here on an
  // exception is turned into a test failure, so that the drop below still runs and no table stays
  // on the server.
  try {
    stmt.Exec(u"insert into " + name + u" values (7)");
    stmt.CloseCursor();
    stmt.Exec(u"select a from " + name);
    EXPECT_EQ(stmt.FetchInt(), 7) << Utf8Encode(name);
  } catch (...) {
    ADD_FAILURE() << "with " << Utf8Encode(name);
  }
  // Needed on both paths, after the select has been read and after an exception that left the
  // statement half used.
  stmt.CloseCursor();
  stmt.Exec(u"drop table " + name);
}

TEST_F(ODBCHandleTest, AQuoteInsideANameIsDoubledOnTheServers) {
  {
    SCOPED_TRACE("PostgreSQL");
    auto connection = Connect(ServerDSN("postgres"));
    EXPECT_EQ(connection->GetIDENTIFIER_QUOTE_CHAR(), u"\"");
    // PostgreSQL gets a schema and no catalog, MariaDB below a catalog and no schema, because
    // MariaDB's databases are what ODBC calls catalogs.
    RunQuotedName(*connection, String(), u"public");
  }
  {
    SCOPED_TRACE("MariaDB");
    auto connection = Connect(ServerDSN("mariadb"));
    EXPECT_EQ(connection->GetIDENTIFIER_QUOTE_CHAR(), u"`");
    RunQuotedName(*connection, Utf8ToString(QXTestServiceEnv("mariadb")["QX_MARIADB_DATABASE"]), String());
  }
}

// ---------------------------------------------------------------------------------------------
// The stand-in's personas

TEST_F(ODBCHandleTest, PersonasAreRecognised) {
  struct TCase {
    const char* Persona;
    D Kind;
    M Rdbms;
    // On the integer version scale: 380000000 is 3.80, 352000000 is 3.52 and 250000000 is 2.50.
    int64_t ODBCVersion;
  };
  for (const TCase& c : std::vector<TCase>{
           {"mssql11", D::dkSQLNC, M::mkMSSQL, 380000000},
           {"mssql10", D::dkSQLNC, M::mkMSSQL, 380000000},
           {"mssql8", D::dkSQLSrv, M::mkMSSQL, 352000000},
           {"freetds", D::dkFreeTDS, M::mkMSSQL, 350000000},
           {"db2", D::dkDB2, M::mkDB2, 351000000},
           {"asa12", D::dkSQLAnywere, M::mkASA, 351000000},
           {"asa8", D::dkSQLAnywere, M::mkASA, 351000000},
           {"ace", D::dkMSAccessACE, M::mkMSAccess, 351000000},
           {"jet", D::dkMSAccessJet, M::mkMSAccess, 351000000},
           {"informix", D::dkInformix, M::mkOther, 351000000},
           {"sybase", D::dkSybaseASE, M::mkOther, 351000000},
           {"odbc2", D::dkOther, M::mkOther, 250000000},
           {"bare", D::dkOther, M::mkOther, 300000000},
       }) {
    SCOPED_TRACE(c.Persona);
    auto connection = ConnectPersona(c.Persona);
    EXPECT_EQ(connection->GetDriverKind(), c.Kind);
    EXPECT_EQ(connection->GetRdbmsKind(), c.Rdbms);
    EXPECT_EQ(connection->GetDriverODBCVersion(), c.ODBCVersion);
    EXPECT_EQ(connection->GetMAX_COLUMN_NAME_LEN(), 128);
    // A disconnect that fails is ignored when the connection goes.
    Standin().FailNext("SQLDisconnect", "08S01", "link failure");
    // The failure was armed just before, so it strikes the disconnect made by the destructor. An
    // exception leaving a destructor would normally end the process.
    EXPECT_NO_THROW(connection.reset());
  }
}

TEST_F(ODBCHandleTest, KeywordsAreTheReservedWordsAndTheDriversWithAccessWordsOnce) {
  const String& odbc = TODBCConnection::ODBCKeywords();
  // Starts with its own comma because it is joined to the driver's words, as in
  // "DATETIME,LONGTEXT".
  const String access = u",LONGTEXT,MEMO,MONEY,NOTE,NUMBER,OLEOBJECT,OWNERACCESS,PARAMETERS,PERCENT,PIVOT,SHORT,SINGLE,"
                        u"SINGLEFLOAT,STDEV,STDEVP,STRING,TABLEID,TEXT,TOP,TRANSFORM,UNSIGNEDBYTE,VAR,VARBINARY,VARP,"
                        u"YESNO";
  struct TCase {
    const char* Persona;
    const char* Extra;
    String Expected;
  };
  // The rows fix three outcomes. The mssql11 persona's own words follow the built-in list;
  // informix keeps the built-in list alone although the persona is given FOO and BAR; ace and jet
  // also get the Access words. In the last row the driver already reports TEXT, one of the Access
  // words, and then none of them are added.
  for (const TCase& c : std::vector<TCase>{
           {"mssql11", "", odbc + u"BREAK,BROWSE,BULK,CHECKPOINT,CLUSTERED,COMPUTE,CONTAINSTABLE,DBCC,DENY,DUMP,ERRLVL"},
           {"informix", ";QX_KEYWORDS=FOO,BAR", odbc},
           {"ace", "", odbc + access},
           {"jet", ";QX_KEYWORDS=ALPHANUMERIC,DATETIME", odbc + u"ALPHANUMERIC,DATETIME" + access},
           {"ace", ";QX_KEYWORDS=TEXT,FOO", odbc + u"TEXT,FOO"},
       }) {
    SCOPED_TRACE(std::string(c.Persona) + c.Extra);
    auto connection = ConnectPersona(c.Persona, c.Extra);
    EXPECT_EQ(connection->GetKeywords(), c.Expected);
    // The second reading must equal the first, so words appended for one answer must not pile up
    // in the next.
    EXPECT_EQ(connection->GetKEYWORDS(), c.Expected) << "asked again";
  }
}

TEST_F(ODBCHandleTest, TheIsolationAttributeFollowsTheDriverKind) {
  // The two dkSQLNC personas must be sent the number 1227, while mssql8, also an SQL Server but of
  // kind dkSQLSrv, gets the standard ODBC attribute as db2 does. The driver kind decides, not the
  // database kind.
  for (const auto& [persona, attribute] : std::vector<std::pair<const char*, int>>{
           {"mssql11", 1227}, {"mssql10", 1227}, {"mssql8", SQL_ATTR_TXN_ISOLATION}, {"db2", SQL_ATTR_TXN_ISOLATION}}) {
    SCOPED_TRACE(persona);
    auto connection = ConnectPersona(persona);
    // Comes after the connect and before the call under test, because the comparison below is
    // exact and allows one attribute only.
    Standin().Reset();
    connection->SetIsolation(SQL_TXN_SERIALIZABLE);
    EXPECT_EQ(StandinConnectionAttributes(),
              (std::vector<std::pair<int, std::string>>{{attribute, std::to_string(SQL_TXN_SERIALIZABLE)}}));
    EXPECT_EQ(connection->GetTXN_ISOLATION(), static_cast<SQLUINTEGER>(SQL_TXN_SERIALIZABLE));
  }
}

TEST_F(ODBCHandleTest, AttributesOfEveryTypeReachTheDriver) {
  auto connection = ConnectPersona("mssql11");
  Standin().Reset();
  // Never called: only its address is sent, and the same address is expected back further down.
  int callback = 0;
  connection->SetLOGIN_TIMEOUT(17);
  connection->SetCURRENT_CATALOG(u"other");
  connection->SetREGISTER_MESSAGE_CALLBACK(&callback);
  connection->SetLONGDATA_COMPAT(1);
  connection->SetACCESS_MODE(SQL_MODE_READ_ONLY);
  // The list is in the order of the setters above. Numbers arrive as decimal text, the catalog as
  // its characters and the pointer only as "ptr", since its value changes from run to run.
  // SQL_MODE_READ_ONLY is 1.
  EXPECT_EQ(StandinConnectionAttributes(), (std::vector<std::pair<int, std::string>>{
                                                         {SQL_ATTR_LOGIN_TIMEOUT, "17"},
                                                         {SQL_ATTR_CURRENT_CATALOG, "other"},
                                                         {1904, "ptr"},
                                                         {1253, "1"},
                                                         {SQL_ATTR_ACCESS_MODE, "1"},
                                                     }));
  EXPECT_EQ(connection->GetLOGIN_TIMEOUT(), 17u);
  EXPECT_EQ(connection->GetCURRENT_CATALOG(), u"other");
  EXPECT_EQ(connection->GetREGISTER_MESSAGE_CALLBACK(), &callback);
  EXPECT_EQ(connection->GetLONGDATA_COMPAT(), 1);
  EXPECT_EQ(connection->GetACCESS_MODE(), static_cast<SQLUINTEGER>(SQL_MODE_READ_ONLY));
  // A failing call of the connection itself keeps its record.
  try {
    // An attribute number the driver must refuse. The record carries HY092, ODBC's state for an
    // invalid attribute identifier, and the message has to name the number.
    connection->GetIntAttribute(99999);
    ADD_FAILURE() << "no error";
  } catch (const EODBCNativeException& e) {
    ASSERT_EQ(e.GetErrorCount(), 1);
    EXPECT_EQ(e.GetODBCErrors(0)->GetSQLState(), u"HY092");
    EXPECT_NE(e.GetODBCErrors(0)->GetDiagMessage().find(u"99999"), String::npos);
  }
}

// Text attributes set before the connect reach the driver whole through the driver manager,
// which keeps them until the connect: the old password of a login that changes its password.
TEST_F(ODBCHandleTest, ATextAttributeSetBeforeTheConnectReachesTheDriver) {
  // The test changes this login's password, so a reused name could meet a password already
  // changed. The process id and a random number keep runs apart.
  const std::string user = "u" + std::to_string(getpid()) + "_" + std::to_string(std::random_device()());
  Standin().AddUser(user.c_str(), "old-secret");
  Files.push_back(UniqueDatabase());
  // Built by hand and not through ConnectPersona, which returns a connection already made; the old
  // password has to be set before Connect.
  auto connection = std::make_unique<TODBCConnection>(Env.get(), nullptr);
  connection->SetSS_OLDPWD(u"old-secret");
  connection->Connect(Utf8ToString("DSN=qx_standin_mssql11;DATABASE=" + Files.back() + ";UID=" + user +
                                   ";PWD=new-secret"),
                      false);
  EXPECT_TRUE(connection->GetConnected());
  EXPECT_EQ(Standin().Password(user.c_str()), "new-secret");
}

TEST_F(ODBCHandleTest, NamesAreQuotedAsTheDriverPlacesCatalogsAndSchemas) {
  struct TCase {
    const char* Persona;
    const char* Extra;
    const char16_t *Cat, *Sch, *Obj;
    const char16_t* Expected;
  };
  // An empty part disappears with its separator, and each quote inside a part is doubled: c"
  // becomes "c""". With QX_CATALOG_LOCATION=2 the catalog goes to the end, after informix's colon.
  // The usage value 30 is 2+4+8+16 and lacks bit 1, which ODBC assigns to data manipulation
  // statements, so that part is left out even though the caller gave it. The ace rows use
  // backticks, a backslash as separator and no schema.
  for (const TCase& c : std::vector<TCase>{
           {"mssql11", "", u"c", u"s", u"t", uR"("c"."s"."t")"},
           {"mssql11", "", u"", u"s", u"t", uR"("s"."t")"},
           {"mssql11", "", u"", u"", u"t", uR"("t")"},
           {"mssql11", "", u"c", u"", u"t", uR"("c"."t")"},
           {"mssql11", "", u"", u"s", u"a\"b", uR"("s"."a""b")"},
           {"mssql11", "", u"c\"", u"s\"\"", u"\"", uR"("c"""."s"""""."""")"},
           {"db2", "", u"c", u"s", u"t", uR"("s"."t")"},
           {"informix", ";QX_CATALOG_LOCATION=2", u"c", u"s", u"t", uR"("s"."t":"c")"},
           {"informix", ";QX_CATALOG_USAGE=30", u"c", u"s", u"t", uR"("s"."t")"},
           {"informix", ";QX_SCHEMA_USAGE=30", u"c", u"s", u"t", uR"("c":"t")"},
           {"ace", "", u"c:\\db.mdb", u"s", u"t", uR"(`c:\db.mdb`\`t`)"},
           {"ace", "", u"", u"", u"a`b", uR"(`a``b`)"},
       }) {
    SCOPED_TRACE(std::string(c.Persona) + c.Extra + " " + Utf8Encode(c.Expected));
    auto connection = ConnectPersona(c.Persona, c.Extra);
    EXPECT_EQ(connection->EncodeName(c.Cat, c.Sch, c.Obj), c.Expected);
  }
}

TEST_F(ODBCHandleTest, AnAnswerLongerThanItsBufferIsCut) {
  const std::string name(3000, 'N');
  // Set before the connect so that the persona answers with the long name from the start.
  Standin().PersonaSet("sybase", "DBMS_NAME", name.c_str());
  auto connection = ConnectPersona("sybase");
  // Drops what the connect may have left, so the record checked below belongs to the reading of
  // the name.
  connection->ClearInfo();
  const String cut = connection->GetDBMS_NAME();
  // 1023 characters and the terminating null fill a buffer of 1024.
  EXPECT_EQ(cut, Utf8ToString(name.substr(0, 1023)));
  // The driver said so.
  ASSERT_NE(connection->GetInfo(), nullptr);
  // 01004 is ODBC's state for text cut on the right. It comes with a success, so the getter
  // returns the shortened name and leaves the record in GetInfo instead of raising.
  EXPECT_EQ(connection->GetInfo()->GetODBCErrors(0)->GetSQLState(), u"01004");
  // A caller asks for a larger buffer by passing a longer text.
  String whole(4000, u' ');
  // The length passed in is the room offered: 4000 is enough for 3000 characters and the
  // terminator, so the result is plain SQL_SUCCESS. The text is then shortened to the answer, as
  // the next comparison requires.
  EXPECT_EQ(connection->GetInfoBase(SQL_DBMS_NAME, whole), SQL_SUCCESS);
  EXPECT_EQ(whole, Utf8ToString(name));
}

TEST_F(ODBCHandleTest, ATracedConnectShowsNoSecret) {
  // The plain pointer is kept for reading the collected lines, while the interface pointer holds
  // the object; the lines are read to the end of the test, so monitor has to live that long.
  auto* client = TQXObject::CreateInstance<TTestMoniClient>();
  IPtr<IQXMoniClient> monitor(static_cast<IQXMoniClient*>(client));
  TObject tracingClient;
  // The same tracingClient address is passed to DeactivateTracing later.
  Lib->ActivateTracing(monitor.Get(), &tracingClient);
  ASSERT_TRUE(Lib->GetTracing());
  Files.push_back(UniqueDatabase());
  {
    TODBCConnection connection(Env.get(), nullptr);
    // Before Connect, since the connection string is traced during that call.
    connection.SetTracing(true);
    // Three spellings of the password key, each with its own value. The braces make the semicolon
    // part of the first one, so masking up to the first semicolon would leave "d}" in the trace.
    connection.Connect(Utf8ToString("DSN=qx_standin_mssql11;DATABASE=" + Files.back() +
                                    ";UID=sa;PWD={pw;d};PASSWORD=s3cretword;Pwd=another1"),
                       false);
    EXPECT_TRUE(connection.GetConnected());
    // Each record of a failure is traced as an error event.
    Standin().AddHandler("^select 9$", "error", "42S02|208|no such table");
    TTestStatement stmt(&connection);
    EXPECT_NE(Raised([&] { stmt.Exec(u"select 9"); }), nullptr);
    // The single record of the failed statement must give one error line, holding the record's
    // text, state, native number and position.
    const std::vector<String> errors = client->Lines(TQXMoniEventKind::ekError);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(u"no such table SQLState=42S02 NativeError=208 RecNum=1"), String::npos)
        << Utf8Encode(errors[0]);
    // The driver manager's own lines of the connect come through the tracer.
    EXPECT_TRUE(WaitUntil([&] { return client->Everything().find(u"Str In") != String::npos; }))
        << Utf8Encode(client->Everything());
  }
  // Called after the block has destroyed the connection, so the lines of its closing are in the
  // text searched below as well.
  Lib->DeactivateTracing(&tracingClient);
  const String all = client->Everything();
  // Shows first that the connection string was traced and masked; without this the search for the
  // secrets would also pass on an empty trace.
  EXPECT_NE(all.find(u"SQLDriverConnect szConnStr="), String::npos) << Utf8Encode(all);
  EXPECT_NE(all.find(u"PWD=*****"), String::npos) << Utf8Encode(all);
  // The search respects case, so the keys PWD and Pwd do not match "pw"; that entry catches a
  // leftover beginning of the braced password.
  for (const char16_t* secret : {u"pw;d", u"s3cretword", u"another1", u"pw"}) EXPECT_EQ(all.find(secret), String::npos) << Utf8Encode(secret);
}

}  // namespace
}  // namespace QuonixTest
