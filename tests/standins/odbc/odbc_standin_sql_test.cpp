// SQL through the stand-in driver: rowsets with status arrays, SQLGetData in chunks, parameter
// arrays, several results, row counts and descriptions. Where the Debian SQLite ODBC driver
// answers the same calls, both run and must give the same shapes, so the stand-in does not drift
// from a real driver.
#include "odbc_standin_fixture.h"

namespace QuonixTest {
namespace {

class StandinSql : public StandinTest {
 protected:
  static void Exec(SQLHSTMT AStmt, const std::string& AText) {
    std::u16string text = W(AText);
    const SQLRETURN rc = SQLExecDirectW(AStmt, WP(text), SQL_NTS);
    ASSERT_TRUE(SQL_SUCCEEDED(rc)) << AText << ": " << Diags(SQL_HANDLE_STMT, AStmt);
    SQLFreeStmt(AStmt, SQL_CLOSE);
  }
  // A connection of the stand-in (persona) or of the real SQLite driver ("sqlite"), on a
  // database of its own with table t (id, name) of AText rows.
  static void Open(TConn& AConn, const std::string& ADriver) {
    if (ADriver == "sqlite")
      ASSERT_TRUE(SQL_SUCCEEDED(AConn.Connect("DSN=qx_sqlite"))) << AConn.Diags();
    else
      AConn.Open(ADriver);
  }
  static void Fill(TConn& AConn, int ARows) {
    SQLHSTMT s = AConn.Stmt();
    Exec(s, "CREATE TABLE t (id INTEGER PRIMARY KEY, name VARCHAR(20))");
    for (int i = 1; i <= ARows; ++i) Exec(s, "INSERT INTO t VALUES (" + std::to_string(i) + ", 'name" + std::string(i, 'x') + "')");
  }
};

const char* const CBothDrivers[] = {"sqlite", "mssql11"};

// A rowset of three over five rows, bound by column, with a status array: three rows, then two
// and a row that is not there, then no data; a name cut by its buffer marks its row.
TEST_F(StandinSql, RowsetsFillStatusArraysAsTheRealDriver) {
  for (const char* driver : CBothDrivers) {
    SCOPED_TRACE(driver);
    TConn conn;
    Open(conn, driver);
    Fill(conn, 5);
    SQLHSTMT s = conn.Stmt();
    SQLUSMALLINT status[3] = {99, 99, 99};
    SQLULEN fetched = 99;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttrW(s, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(3), 0)));
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttrW(s, SQL_ATTR_ROW_STATUS_PTR, status, 0)));
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttrW(s, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0)));
    std::u16string text = W("SELECT id, name FROM t ORDER BY id");
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirectW(s, WP(text), SQL_NTS))) << Diags(SQL_HANDLE_STMT, s);
    SQLINTEGER ids[3] = {};
    SQLLEN idInd[3] = {};
    SQLWCHAR names[3][9] = {};  // room for 8 characters: "namexxxx" fits, "namexxxxx" does not
    SQLLEN nameInd[3] = {};
    SQLBindCol(s, 1, SQL_C_SLONG, ids, sizeof(SQLINTEGER), idInd);
    SQLBindCol(s, 2, SQL_C_WCHAR, names, sizeof names[0], nameInd);

    EXPECT_EQ(SQLFetch(s), SQL_SUCCESS);
    EXPECT_EQ(fetched, 3u);
    EXPECT_EQ(ids[0], 1);
    EXPECT_EQ(ids[2], 3);
    EXPECT_EQ(N(names[1]), "namexx");
    EXPECT_EQ(nameInd[1], static_cast<SQLLEN>(6 * sizeof(SQLWCHAR)));
    for (SQLUSMALLINT st : status) EXPECT_EQ(st, SQL_ROW_SUCCESS);

    EXPECT_EQ(SQLFetch(s), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(fetched, 2u);
    EXPECT_EQ(status[0], SQL_ROW_SUCCESS);
    EXPECT_EQ(status[1], SQL_ROW_SUCCESS_WITH_INFO);  // "namexxxxx" cut to 8 characters
    EXPECT_EQ(status[2], SQL_ROW_NOROW);
    EXPECT_EQ(N(names[1]), "namexxxx");
    EXPECT_EQ(nameInd[1], static_cast<SQLLEN>(9 * sizeof(SQLWCHAR)));
    EXPECT_EQ(Diags(SQL_HANDLE_STMT, s).substr(0, 5), "01004");

    EXPECT_EQ(SQLFetch(s), SQL_NO_DATA);
  }
}

// A long value read in chunks: each chunk fills the buffer and tells what is left, the last
// one succeeds, and another call answers no data.
TEST_F(StandinSql, GetDataInChunksAsTheRealDriver) {
  for (const char* driver : CBothDrivers) {
    SCOPED_TRACE(driver);
    TConn conn;
    Open(conn, driver);
    SQLHSTMT s = conn.Stmt();
    std::u16string text = W("SELECT '" + std::string(25, 'a') + "' || 'end'");
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirectW(s, WP(text), SQL_NTS))) << Diags(SQL_HANDLE_STMT, s);
    ASSERT_EQ(SQLFetch(s), SQL_SUCCESS);
    std::vector<std::pair<SQLRETURN, SQLLEN>> steps;
    std::string whole;
    for (int i = 0; i < 6; ++i) {
      SQLWCHAR buf[11];
      SQLLEN ind = 0;
      const SQLRETURN rc = SQLGetData(s, 1, SQL_C_WCHAR, buf, sizeof buf, &ind);
      steps.emplace_back(rc, rc == SQL_NO_DATA ? 0 : ind);
      if (rc == SQL_NO_DATA) break;
      whole += N(buf);
    }
    EXPECT_EQ(whole, std::string(25, 'a') + "end");
    const std::vector<std::pair<SQLRETURN, SQLLEN>> expected = {
        {SQL_SUCCESS_WITH_INFO, 56}, {SQL_SUCCESS_WITH_INFO, 36}, {SQL_SUCCESS, 16}, {SQL_NO_DATA, 0}};
    EXPECT_EQ(steps, expected);
  }
}

// Declared types and names describe the columns as the real driver does.
TEST_F(StandinSql, DescriptionsAsTheRealDriver) {
  struct TShape {
    std::string FName;
    SQLSMALLINT FType;
    SQLULEN FSize;
  };
  std::vector<std::vector<TShape>> shapes;
  for (const char* driver : CBothDrivers) {
    SCOPED_TRACE(driver);
    TConn conn;
    Open(conn, driver);
    SQLHSTMT s = conn.Stmt();
    Exec(s, "CREATE TABLE d (i INTEGER, v VARCHAR(30), r DOUBLE, b BLOB)");
    std::u16string text = W("SELECT i, v, r, b FROM d");
    ASSERT_TRUE(SQL_SUCCEEDED(SQLPrepareW(s, WP(text), SQL_NTS)));
    SQLSMALLINT count = 0;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLNumResultCols(s, &count)));
    std::vector<TShape> columns;
    for (SQLUSMALLINT c = 1; c <= count; ++c) {
      SQLWCHAR name[64];
      SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
      SQLULEN size = 0;
      ASSERT_TRUE(SQL_SUCCEEDED(SQLDescribeColW(s, c, name, 64, &length, &type, &size, &digits, &nullable)));
      columns.push_back({N(name), type, type == SQL_VARCHAR ? size : 0});
    }
    shapes.push_back(columns);
  }
  ASSERT_EQ(shapes.size(), 2u);
  ASSERT_EQ(shapes[0].size(), shapes[1].size());
  for (size_t i = 0; i < shapes[0].size(); ++i) {
    EXPECT_EQ(shapes[0][i].FName, shapes[1][i].FName);
    EXPECT_EQ(shapes[0][i].FType, shapes[1][i].FType) << shapes[0][i].FName;
    EXPECT_EQ(shapes[0][i].FSize, shapes[1][i].FSize) << shapes[0][i].FName;
  }
}

// A parameter array: one status entry per set (the failing set marked, the others run), the
// rows processed, the failing row's number in its diagnostic record, the row counts added up.
TEST_F(StandinSql, ParameterArraysReportEachSet) {
  TConn conn;
  conn.Open("mssql11");
  Fill(conn, 0);
  SQLHSTMT s = conn.Stmt();
  SQLINTEGER ids[4] = {1, 2, 1, 4};  // the third repeats the key
  SQLLEN ind[4] = {0, 0, 0, 0};
  SQLUSMALLINT status[4] = {99, 99, 99, 99};
  SQLULEN processed = 0;
  ASSERT_EQ(SQLSetStmtAttrW(s, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(4), 0), SQL_SUCCESS);
  SQLSetStmtAttrW(s, SQL_ATTR_PARAM_STATUS_PTR, status, 0);
  SQLSetStmtAttrW(s, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0);
  SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids, 0, ind);
  std::u16string text = W("INSERT INTO t (id) VALUES (?)");
  EXPECT_EQ(SQLExecDirectW(s, WP(text), SQL_NTS), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(processed, 4u);
  EXPECT_EQ(status[0], SQL_PARAM_SUCCESS);
  EXPECT_EQ(status[2], SQL_PARAM_ERROR);
  EXPECT_EQ(status[3], SQL_PARAM_SUCCESS);
  SQLLEN row = 0;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLGetDiagFieldW(SQL_HANDLE_STMT, s, 1, SQL_DIAG_ROW_NUMBER, &row, 0, nullptr)));
  EXPECT_EQ(row, 3);
  EXPECT_EQ(Diags(SQL_HANDLE_STMT, s).substr(0, 5), "23000");
  SQLLEN count = 0;
  SQLRowCount(s, &count);
  EXPECT_EQ(count, 3);
}

// Personas without parameter sets or row arrays refuse sizes above one (01S02, read back 1);
// the habit of taking parameter sets but running one row leaves the others unused.
TEST_F(StandinSql, ArraySizesFollowThePersona) {
  struct TCase {
    const char* FPersona;
    const char* FExtra;
    SQLULEN FRowArray;
    SQLULEN FParamSet;
    SQLULEN FProcessed;
  };
  const TCase cases[] = {
      {"mssql11", "", 5, 3, 3},
      {"bare", "", 1, 1, 1},
      {"odbc2", "", 5, 1, 1},
      {"db2", ";QX_HABIT_ONE_PARAM_ROW=1", 5, 3, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.FPersona);
    TConn conn;
    conn.Open(c.FPersona, c.FExtra);
    Fill(conn, 0);
    SQLHSTMT s = conn.Stmt();
    SQLSetStmtAttrW(s, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(5), 0);
    SQLULEN value = 0;
    SQLGetStmtAttrW(s, SQL_ATTR_ROW_ARRAY_SIZE, &value, 0, nullptr);
    EXPECT_EQ(value, c.FRowArray);
    const SQLRETURN rc = SQLSetStmtAttrW(s, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(3), 0);
    EXPECT_EQ(rc, c.FParamSet == 3 ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO);
    SQLGetStmtAttrW(s, SQL_ATTR_PARAMSET_SIZE, &value, 0, nullptr);
    EXPECT_EQ(value, c.FParamSet);
    SQLINTEGER ids[3] = {1, 2, 3};
    SQLLEN ind[3] = {};
    SQLUSMALLINT status[3] = {99, 99, 99};
    SQLULEN processed = 0;
    SQLSetStmtAttrW(s, SQL_ATTR_PARAM_STATUS_PTR, status, 0);
    SQLSetStmtAttrW(s, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0);
    SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids, 0, ind);
    std::u16string text = W("INSERT INTO t (id) VALUES (?)");
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirectW(s, WP(text), SQL_NTS))) << Diags(SQL_HANDLE_STMT, s);
    EXPECT_EQ(processed, c.FProcessed);
    if (c.FParamSet == 3) {
      EXPECT_EQ(status[2], c.FProcessed == 3 ? SQL_PARAM_SUCCESS : SQL_PARAM_UNUSED);
    }
  }
}

// One text of several statements gives one result each, in order: rows, then a row count.
TEST_F(StandinSql, SeveralResultsInOrder) {
  TConn conn;
  conn.Open("mssql11");
  Fill(conn, 3);
  SQLHSTMT s = conn.Stmt();
  std::u16string text = W("SELECT COUNT(*) FROM t; UPDATE t SET name = 'n' WHERE id > 1; SELECT id, name FROM t WHERE id = 2");
  ASSERT_EQ(SQLExecDirectW(s, WP(text), SQL_NTS), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, s);
  SQLSMALLINT columns = 0;
  SQLNumResultCols(s, &columns);
  EXPECT_EQ(columns, 1);
  SQLINTEGER n = 0;
  ASSERT_EQ(SQLFetch(s), SQL_SUCCESS);
  SQLGetData(s, 1, SQL_C_SLONG, &n, 0, nullptr);
  EXPECT_EQ(n, 3);
  ASSERT_EQ(SQLMoreResults(s), SQL_SUCCESS);
  SQLNumResultCols(s, &columns);
  EXPECT_EQ(columns, 0);
  SQLLEN count = 0;
  SQLRowCount(s, &count);
  EXPECT_EQ(count, 2);
  ASSERT_EQ(SQLMoreResults(s), SQL_SUCCESS);
  SQLNumResultCols(s, &columns);
  EXPECT_EQ(columns, 2);
  ASSERT_EQ(SQLFetch(s), SQL_SUCCESS);
  SQLWCHAR name[8];
  SQLLEN ind = 0;
  SQLGetData(s, 2, SQL_C_WCHAR, name, sizeof name, &ind);
  EXPECT_EQ(N(name), "n");
  EXPECT_EQ(SQLMoreResults(s), SQL_NO_DATA);
}

// Prepared once, run with new values; a searched update that touches nothing answers no data;
// an error carries its state and text.
TEST_F(StandinSql, PreparedStatementsAndOutcomes) {
  TConn conn;
  conn.Open("asa12");
  Fill(conn, 0);
  SQLHSTMT s = conn.Stmt();
  std::u16string insert = W("INSERT INTO t VALUES (?, ?)");
  ASSERT_EQ(SQLPrepareW(s, WP(insert), SQL_NTS), SQL_SUCCESS);
  SQLSMALLINT params = 0;
  SQLNumParams(s, &params);
  EXPECT_EQ(params, 2);
  SQLINTEGER id = 0;
  SQLWCHAR name[16];
  SQLLEN nameInd = SQL_NTS;
  SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, nullptr);
  SQLBindParameter(s, 2, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 20, 0, name, sizeof name, &nameInd);
  for (int i = 1; i <= 3; ++i) {
    id = i;
    std::u16string value = W("v" + std::to_string(i));
    std::copy(value.begin(), value.end() + 1, reinterpret_cast<char16_t*>(name));
    ASSERT_EQ(SQLExecute(s), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, s);
  }
  SQLHSTMT q = conn.Stmt();
  std::u16string none = W("UPDATE t SET name = 'x' WHERE id = 99");
  EXPECT_EQ(SQLExecDirectW(q, WP(none), SQL_NTS), SQL_NO_DATA);
  std::u16string sum = W("SELECT SUM(id), MAX(name) FROM t");
  ASSERT_EQ(SQLExecDirectW(q, WP(sum), SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(q), SQL_SUCCESS);
  SQLINTEGER total = 0;
  SQLGetData(q, 1, SQL_C_SLONG, &total, 0, nullptr);
  EXPECT_EQ(total, 6);
  SQLCloseCursor(q);
  std::u16string bad = W("SELECT * FROM nosuch");
  EXPECT_EQ(SQLExecDirectW(q, WP(bad), SQL_NTS), SQL_ERROR);
  EXPECT_NE(Diags(SQL_HANDLE_STMT, q).find("42S02"), std::string::npos) << Diags(SQL_HANDLE_STMT, q);
}

// The habit of lengths beyond the buffer: a cut value without 01004, its full length told.
TEST_F(StandinSql, LongLengthsHabitCutsSilently) {
  TConn conn;
  conn.Open("informix", ";QX_HABIT_LONG_LENGTHS=1");
  SQLHSTMT s = conn.Stmt();
  std::u16string text = W("SELECT 'abcdefghij'");
  ASSERT_EQ(SQLExecDirectW(s, WP(text), SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(s), SQL_SUCCESS);
  SQLWCHAR buf[5];
  SQLLEN ind = 0;
  EXPECT_EQ(SQLGetData(s, 1, SQL_C_WCHAR, buf, sizeof buf, &ind), SQL_SUCCESS);
  EXPECT_EQ(ind, static_cast<SQLLEN>(10 * sizeof(SQLWCHAR)));
  EXPECT_EQ(N(buf), "abcd");
}

}  // namespace
}  // namespace QuonixTest

namespace QuonixTest {
namespace {

class StandinHandlers : public StandinTest {};

// Texts the engine cannot run are handled by pattern: rewritten, answered with a row count, or
// failed with the state, native code and text given.
TEST_F(StandinHandlers, TextsAreHandledByPattern) {
  ASSERT_EQ(Standin().AddHandler("^SELECT 12\\.34 FROM SYSIBM\\.SYSDUMMY1$", "rewrite", "SELECT '12,34'"), 0);
  ASSERT_EQ(Standin().AddHandler("^SET SCHEMA", "count", "0"), 0);
  ASSERT_EQ(Standin().AddHandler("^BEGIN DIALOG", "error", "42000|102|Incorrect syntax near 'DIALOG'."), 0);
  EXPECT_EQ(Standin().AddHandler("(", "count", "0"), -1);
  EXPECT_EQ(Standin().AddHandler("x", "nosuch", "0"), -1);
  TConn conn;
  conn.Open("db2");
  SQLHSTMT s = conn.Stmt();
  std::u16string probe = W("SELECT 12.34 FROM SYSIBM.SYSDUMMY1");
  ASSERT_EQ(SQLExecDirectW(s, WP(probe), SQL_NTS), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, s);
  ASSERT_EQ(SQLFetch(s), SQL_SUCCESS);
  SQLWCHAR buf[16];
  SQLGetData(s, 1, SQL_C_WCHAR, buf, sizeof buf, nullptr);
  EXPECT_EQ(N(buf), "12,34");
  SQLCloseCursor(s);
  std::u16string schema = W("set schema OTHER");
  EXPECT_EQ(SQLExecDirectW(s, WP(schema), SQL_NTS), SQL_SUCCESS);
  std::u16string dialog = W("BEGIN DIALOG @h FROM SERVICE s TO SERVICE 't'");
  EXPECT_EQ(SQLExecDirectW(s, WP(dialog), SQL_NTS), SQL_ERROR);
  EXPECT_EQ(Diags(SQL_HANDLE_STMT, s), "42000 102 Incorrect syntax near 'DIALOG'.");
}

// What the DB2 driver probes: the one-row table, the decimal separator of numbers read as text,
// and the current schema that SET SCHEMA changes.
TEST_F(StandinHandlers, DB2ProbesAnswerAsTheServer) {
  struct TCase {
    const char* FExtra;
    std::vector<std::string> FStatements;  // run first
    const char* FProbe;
    const char* FExpected;
  };
  const TCase cases[] = {
      {"", {}, "SELECT 12.34 FROM SYSIBM.SYSDUMMY1", "12.34"},
      {";QX_DECIMAL_SEPARATOR=,", {}, "SELECT 12.34 FROM SYSIBM.SYSDUMMY1", "12,34"},
      {"", {}, "SELECT CURRENT_SCHEMA FROM SYSIBM.SYSDUMMY1", "DB2ADMIN"},
      {"", {"SET SCHEMA other"}, "SELECT CURRENT SCHEMA FROM sysibm.sysdummy1", "OTHER"},
      {"", {"SET CURRENT SCHEMA = \"Mixed\""}, "SELECT CURRENT_SCHEMA FROM SYSIBM.SYSDUMMY1", "Mixed"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.FProbe);
    TConn conn;
    conn.Open("db2", c.FExtra);
    SQLHSTMT s = conn.Stmt();
    for (const std::string& sql : c.FStatements) {
      std::u16string text = W(sql);
      ASSERT_EQ(SQLExecDirectW(s, WP(text), SQL_NTS), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, s);
    }
    std::u16string probe = W(c.FProbe);
    ASSERT_EQ(SQLExecDirectW(s, WP(probe), SQL_NTS), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, s);
    ASSERT_EQ(SQLFetch(s), SQL_SUCCESS);
    SQLWCHAR buf[32];
    SQLGetData(s, 1, SQL_C_WCHAR, buf, sizeof buf, nullptr);
    EXPECT_EQ(N(buf), c.FExpected);
  }
}

// Records with the SQL Server fields: an error, and a warning on a statement that still runs.
TEST_F(StandinHandlers, RecordsCarryTheSqlServerFields) {
  ASSERT_EQ(Standin().AddHandler("^RAISERROR", "error", "42000|50000|Custom failure|16|1|3|proc_x|srv1"), 0);
  ASSERT_EQ(Standin().AddHandler("^SELECT 'warned'", "info", "01000|3604|Duplicate key was ignored.|10"), 0);
  TConn conn;
  conn.Open("mssql11");
  SQLHSTMT s = conn.Stmt();
  std::u16string fail = W("RAISERROR('x', 16, 1)");
  ASSERT_EQ(SQLExecDirectW(s, WP(fail), SQL_NTS), SQL_ERROR);
  auto field = [&](SQLSMALLINT AField) {
    SQLINTEGER value = -99;
    SQLGetDiagFieldW(SQL_HANDLE_STMT, s, 1, AField, &value, SQL_IS_INTEGER, nullptr);
    return value;
  };
  auto text = [&](SQLSMALLINT AField) {
    SQLWCHAR buf[64] = {};
    SQLSMALLINT length = 0;
    SQLGetDiagFieldW(SQL_HANDLE_STMT, s, 1, AField, buf, sizeof buf, &length);
    return N(buf);
  };
  EXPECT_EQ(field(-1151), 16);  // severity
  EXPECT_EQ(field(-1150), 1);   // message state
  // The line is a 16-bit field: the two bytes after it stay as they were.
  SQLUSMALLINT line[2] = {0xFFFF, 0xBEEF};
  SQLGetDiagFieldW(SQL_HANDLE_STMT, s, 1, -1154, line, SQL_IS_USMALLINT, nullptr);
  EXPECT_EQ(line[0], 3);
  EXPECT_EQ(line[1], 0xBEEF);
  EXPECT_EQ(text(-1153), "proc_x");
  EXPECT_EQ(text(-1152), "srv1");
  EXPECT_EQ(field(SQL_DIAG_NATIVE), 50000);

  std::u16string warned = W("SELECT 'warned'");
  ASSERT_EQ(SQLExecDirectW(s, WP(warned), SQL_NTS), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(Diags(SQL_HANDLE_STMT, s), "01000 3604 Duplicate key was ignored.");
  EXPECT_EQ(field(-1151), 10);
  EXPECT_EQ(SQLFetch(s), SQL_SUCCESS) << "the statement ran";
}

// Vendor types: a column described as the server's own type with its vendor attribute (a
// sql_variant column and its base type).
TEST_F(StandinHandlers, VendorColumnAttributes) {
  ASSERT_EQ(Standin().OverrideColumn("FROM variants", 1, -150, "sql_variant", 1215, "4"), 0);
  TConn conn;
  conn.Open("mssql11");
  SQLHSTMT s = conn.Stmt();
  std::u16string create = W("CREATE TABLE variants (v INTEGER)");
  ASSERT_EQ(SQLExecDirectW(s, WP(create), SQL_NTS), SQL_SUCCESS);
  std::u16string text = W("SELECT v FROM variants");
  ASSERT_EQ(SQLPrepareW(s, WP(text), SQL_NTS), SQL_SUCCESS);
  SQLSMALLINT type = 0;
  SQLWCHAR name[16];
  SQLSMALLINT length = 0, digits = 0, nullable = 0;
  SQLULEN size = 0;
  ASSERT_EQ(SQLDescribeColW(s, 1, name, 16, &length, &type, &size, &digits, &nullable), SQL_SUCCESS);
  EXPECT_EQ(type, -150);
  SQLLEN base = 0;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLColAttributeW(s, 1, 1215, nullptr, 0, nullptr, &base)));
  EXPECT_EQ(base, 4);
  SQLWCHAR typeName[32];
  ASSERT_TRUE(SQL_SUCCEEDED(SQLColAttributeW(s, 1, SQL_DESC_TYPE_NAME, typeName, sizeof typeName, &length, nullptr)));
  EXPECT_EQ(N(typeName), "sql_variant");
}

// SQLCancel from another thread ends a running execution with HY008; the statement is usable
// afterwards.
TEST_F(StandinHandlers, CancelFromAnotherThread) {
  TConn conn;
  conn.Open("mssql11");
  SQLHSTMT s = conn.Stmt();
  std::u16string text = W("WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c) SELECT COUNT(*) FROM c");
  const int before = Standin().CallsOf("SQLExecDirectW");
  TCanceller canceller(s, [&] { return Standin().CallsOf("SQLExecDirectW") > before; });
  const SQLRETURN rc = SQLExecDirectW(s, WP(text), SQL_NTS);
  canceller.Stop();
  EXPECT_EQ(rc, SQL_ERROR);
  EXPECT_EQ(Diags(SQL_HANDLE_STMT, s).substr(0, 5), "HY008");
  std::u16string next = W("SELECT 1");
  EXPECT_EQ(SQLExecDirectW(s, WP(next), SQL_NTS), SQL_SUCCESS);
}

}  // namespace
}  // namespace QuonixTest
