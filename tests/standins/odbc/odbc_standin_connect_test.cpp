// The stand-in driver loaded by unixODBC: personas through SQLGetInfo and SQLGetFunctions, their
// overrides, connecting by data source and by driver name, logins and password changes, injected
// failures, and the attribute log.
#include <cstring>

#include "odbc_standin_fixture.h"

namespace QuonixTest {
namespace {

class StandinConnect : public StandinTest {};

// What the clients tell drivers apart by: the driver file name's prefix, the DBMS name, and the
// driver's ODBC version (an ODBC 2 driver has no interface conformance).
TEST_F(StandinConnect, PersonasAnswerWhatTheClientsBranchOn) {
  struct TCase {
    const char* FPersona;
    const char* FDriverPrefix;
    const char* FDbms;
    const char* FOdbcVer;
    SQLUINTEGER FFileUsage;
  };
  const TCase cases[] = {
      {"mssql11", "SQLNCLI", "Microsoft SQL Server", "03.80", 0},
      {"mssql10", "SQLNCLI", "Microsoft SQL Server", "03.80", 0},
      {"mssql8", "SQLSRV", "Microsoft SQL Server", "03.52", 0},
      {"freetds", "libtdsodbc", "Microsoft SQL Server", "03.50", 0},
      {"db2", "DB2CLI", "DB2/NT", "03.51", 0},
      {"asa12", "DBODBC", "SQL Anywhere", "03.51", 0},
      {"asa8", "DBODBC", "Adaptive Server Anywhere", "03.51", 0},
      {"ace", "ACEODBC", "ACCESS", "03.51", 2},
      {"jet", "ODBCJT", "ACCESS", "03.51", 2},
      {"informix", "ICLI", "Informix", "03.51", 0},
      {"sybase", "SYODASE", "Adaptive Server Enterprise", "03.51", 0},
      {"odbc2", "ODBC2", "Standin Two", "02.50", 0},
      {"bare", "BARE", "Bare", "03.00", 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.FPersona);
    TConn conn;
    conn.Open(c.FPersona);
    EXPECT_EQ(conn.InfoText(SQL_DRIVER_NAME).rfind(c.FDriverPrefix, 0), 0u) << conn.InfoText(SQL_DRIVER_NAME);
    EXPECT_EQ(conn.InfoText(SQL_DBMS_NAME), c.FDbms);
    EXPECT_EQ(conn.InfoText(SQL_DRIVER_ODBC_VER), c.FOdbcVer);
    SQLUSMALLINT usage = 99;
    ASSERT_EQ(SQLGetInfoW(conn.FDbc, SQL_FILE_USAGE, &usage, sizeof usage, nullptr), SQL_SUCCESS);
    EXPECT_EQ(usage, c.FFileUsage);
    EXPECT_EQ(conn.InfoText(SQL_DATA_SOURCE_NAME), std::string("qx_standin_") + c.FPersona);
  }
}

// The search patterns of the clients' best-driver searches find the registered descriptions.
TEST_F(StandinConnect, DriversAreListedUnderTheSearchedNames) {
  TConn conn;
  std::vector<std::string> names;
  SQLWCHAR desc[512];
  SQLWCHAR attrs[2048];
  SQLSMALLINT dl = 0, al = 0;
  for (SQLUSMALLINT dir = SQL_FETCH_FIRST;
       SQL_SUCCEEDED(SQLDriversW(conn.FEnv, dir, desc, 512, &dl, attrs, 2048, &al)); dir = SQL_FETCH_NEXT)
    names.push_back(N(desc));
  for (const char* expected : {"SQL Server Native Client 11.0", "SQL Server Native Client 10.0", "SQL Server",
                               "IBM DB2 ODBC DRIVER", "SQL Anywhere 12", "Adaptive Server Anywhere 8.0",
                               "Microsoft Access Driver (*.mdb, *.accdb)", "Microsoft Access Driver (*.mdb)"})
    EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
}

// By driver name (no data source) the driver's section gives the persona and the database.
TEST_F(StandinConnect, ConnectsByDriverName) {
  TConn conn;
  ASSERT_TRUE(SQL_SUCCEEDED(conn.Connect("DRIVER={Microsoft Access Driver (*.mdb, *.accdb)}"))) << conn.Diags();
  EXPECT_EQ(conn.InfoText(SQL_DRIVER_NAME), "ACEODBC.DLL");
  TConn bare;
  ASSERT_TRUE(SQL_SUCCEEDED(bare.Connect("DRIVER=QX Standin Bare"))) << bare.Diags();
  EXPECT_EQ(bare.InfoText(SQL_DBMS_NAME), "Bare");
}

// A keyword of the connection string overrides one value for that connection only; the control
// interface overrides it for the persona's later connections.
TEST_F(StandinConnect, ValuesAreOverriddenPerConnectionAndPerPersona) {
  TConn own;
  own.Open("mssql11", ";QX_DBMS_VER=08.00.2039;QX_DRIVER_NAME=SQLNCLI.DLL");
  EXPECT_EQ(own.InfoText(SQL_DBMS_VER), "08.00.2039");
  EXPECT_EQ(own.InfoText(SQL_DRIVER_NAME), "SQLNCLI.DLL");
  TConn plain;
  plain.Open("mssql11");
  EXPECT_EQ(plain.InfoText(SQL_DBMS_VER), "11.00.3000");

  ASSERT_EQ(Standin().PersonaSet("mssql11", "GETDATA_EXTENSIONS", "3"), 0);
  EXPECT_EQ(Standin().PersonaSet("nosuch", "DBMS_VER", "1"), -1);
  TConn later;
  later.Open("mssql11");
  EXPECT_EQ(later.InfoInt(SQL_GETDATA_EXTENSIONS), 3u);
  EXPECT_EQ(plain.InfoInt(SQL_GETDATA_EXTENSIONS), 7u) << "an open connection keeps its values";
}

TEST_F(StandinConnect, UnknownInformationTypeIsRefused) {
  TConn conn;
  conn.Open("bare");
  SQLUINTEGER v = 0;
  EXPECT_EQ(SQLGetInfoW(conn.FDbc, 9999, &v, sizeof v, nullptr), SQL_ERROR);
  EXPECT_EQ(conn.Diags().substr(0, 5), "HY096");
}

// A truncated text answer is cut at the buffer with 01004 and the full length.
TEST_F(StandinConnect, TruncatedInformationTextWarns) {
  TConn conn;
  conn.Open("mssql11");
  SQLWCHAR buf[5];
  SQLSMALLINT length = 0;
  EXPECT_EQ(SQLGetInfoW(conn.FDbc, SQL_DBMS_NAME, buf, sizeof buf, &length), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(N(buf), "Micr");
  EXPECT_EQ(length, static_cast<SQLSMALLINT>(std::strlen("Microsoft SQL Server") * sizeof(SQLWCHAR)));
  EXPECT_EQ(conn.Diags().substr(0, 5), "01004");
}

// The driver manager tells a driver's functions from its entry points: the bare driver's build
// has no key functions.
TEST_F(StandinConnect, FunctionsFollowThePersona) {
  for (const auto& [persona, keys] : {std::pair{"mssql11", SQL_TRUE}, std::pair{"bare", SQL_FALSE}}) {
    SCOPED_TRACE(persona);
    TConn conn;
    conn.Open(persona);
    for (SQLUSMALLINT id : {SQL_API_SQLPRIMARYKEYS, SQL_API_SQLFOREIGNKEYS, SQL_API_SQLSTATISTICS}) {
      SQLUSMALLINT supported = 99;
      ASSERT_TRUE(SQL_SUCCEEDED(SQLGetFunctions(conn.FDbc, id, &supported)));
      EXPECT_EQ(supported, keys) << id;
    }
    SQLUSMALLINT all[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE] = {};
    ASSERT_TRUE(SQL_SUCCEEDED(SQLGetFunctions(conn.FDbc, SQL_API_ODBC3_ALL_FUNCTIONS, all)));
    EXPECT_TRUE(SQL_FUNC_EXISTS(all, SQL_API_SQLEXECDIRECT));
    EXPECT_EQ(SQL_FUNC_EXISTS(all, SQL_API_SQLPRIMARYKEYS), keys);
  }
}

// Connections of one database file share it and are counted on it.
TEST_F(StandinConnect, ConnectionsOfADataSourceShareItsDatabase) {
  std::string file;
  {
    TConn a, b;
    a.Open("db2");
    file = a.FFile;
    ASSERT_TRUE(SQL_SUCCEEDED(b.Connect("DSN=qx_standin_db2;DATABASE=" + file, ""))) << b.Diags();
    EXPECT_EQ(Standin().Connections(file.c_str()), 2);
    SQLHSTMT s = a.Stmt();
    std::u16string create = W("CREATE TABLE shared (x INTEGER)");
    ASSERT_EQ(SQLExecDirectW(s, WP(create), SQL_NTS), SQL_SUCCESS);
    SQLHSTMT t = b.Stmt();
    std::u16string read = W("SELECT COUNT(*) FROM shared");
    EXPECT_EQ(SQLExecDirectW(t, WP(read), SQL_NTS), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, t);
  }
  EXPECT_EQ(Standin().Connections(file.c_str()), 0);
}

TEST_F(StandinConnect, FailuresCarryStateNativeCodeAndText) {
  struct TCase {
    const char* FName;
    std::string FConnect;
    const char* FState;
  };
  const TCase cases[] = {
      {"unknown persona", "DSN=qx_standin_mssql11;PERSONA=nosuch", "IM002"},
      {"no database file", "DRIVER=QX Standin DSN bare", "08001"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.FName);
    TConn conn;
    EXPECT_EQ(conn.Connect(c.FConnect, ""), SQL_ERROR);
    EXPECT_EQ(conn.Diags().substr(0, 5), c.FState) << conn.Diags();
  }
  Standin().FailNext("SQLDriverConnectW", "08S01", "Communication link failure");
  TConn failed;
  EXPECT_EQ(failed.Connect("DSN=qx_standin_mssql11"), SQL_ERROR);
  EXPECT_NE(failed.Diags().find("08S01 0 [Quonix][ODBC stand-in]Communication link failure"), std::string::npos)
      << failed.Diags();
  TConn next;
  next.Open("mssql11");  // the failure was for one call only
}

// Once users are known a login is checked; with attribute 1226 (the old password) set, the
// password given becomes the user's new one.
TEST_F(StandinConnect, LoginsAndPasswordChange) {
  Standin().AddUser("alice", "old-secret");
  {
    TConn wrong;
    EXPECT_EQ(wrong.Connect("DSN=qx_standin_mssql11;UID=alice;PWD=nope"), SQL_ERROR);
    EXPECT_NE(wrong.Diags().find("28000 18456"), std::string::npos) << wrong.Diags();
  }
  {
    TConn change;
    std::u16string old = W("old-secret");
    ASSERT_EQ(SQLSetConnectAttrW(change.FDbc, 1226, WP(old), SQL_NTS), SQL_SUCCESS);
    change.Open("mssql11", ";UID=alice;PWD=new-secret");
  }
  EXPECT_EQ(Standin().Password("alice"), "new-secret");
  TConn again;
  again.Open("mssql11", ";UID=alice;PWD=new-secret");
}

// Every attribute set is logged with its value and whether the connection was open, and reads
// back as set.
TEST_F(StandinConnect, AttributesAreLoggedAndReadBack) {
  TConn conn;
  ASSERT_EQ(SQLSetConnectAttrW(conn.FDbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(17), 0), SQL_SUCCESS);
  conn.Open("mssql11");
  ASSERT_EQ(SQLSetConnectAttrW(conn.FDbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
            SQL_SUCCESS);
  std::u16string catalog = W("other");
  ASSERT_EQ(SQLSetConnectAttrW(conn.FDbc, SQL_ATTR_CURRENT_CATALOG, WP(catalog), SQL_NTS), SQL_SUCCESS);

  auto find = [](int AAttr) {
    for (const QXOdbcAttrLogEntry& e : Standin().AttrLog())
      if (std::strcmp(e.scope, "dbc") == 0 && e.attribute == AAttr) return e;
    return QXOdbcAttrLogEntry{"", -1, 0, "", -1};
  };
  EXPECT_STREQ(find(SQL_ATTR_LOGIN_TIMEOUT).value, "17");
  EXPECT_EQ(find(SQL_ATTR_LOGIN_TIMEOUT).connected, 0);
  EXPECT_STREQ(find(SQL_ATTR_AUTOCOMMIT).value, "0");
  EXPECT_EQ(find(SQL_ATTR_AUTOCOMMIT).connected, 1);
  EXPECT_STREQ(find(SQL_ATTR_CURRENT_CATALOG).value, "other");

  SQLUINTEGER autocommit = 99;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLGetConnectAttrW(conn.FDbc, SQL_ATTR_AUTOCOMMIT, &autocommit, 0, nullptr)));
  EXPECT_EQ(autocommit, static_cast<SQLUINTEGER>(SQL_AUTOCOMMIT_OFF));
  SQLWCHAR buf[64] = {};
  SQLINTEGER length = 0;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLGetConnectAttrW(conn.FDbc, SQL_ATTR_CURRENT_CATALOG, buf, sizeof buf, &length)));
  EXPECT_EQ(N(buf), "other");
}

}  // namespace
}  // namespace QuonixTest
