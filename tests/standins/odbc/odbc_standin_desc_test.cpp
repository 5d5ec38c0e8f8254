// Descriptors, data at execution and the call log of the stand-in driver, through unixODBC.
#include <cstring>

#include "odbc_standin_fixture.h"

namespace QuonixTest {
namespace {

class StandinDesc : public StandinTest {
 protected:
  static SQLHDESC DescOf(SQLHSTMT AStmt, SQLINTEGER AAttr) {
    SQLHDESC d = SQL_NULL_HDESC;
    SQLGetStmtAttrW(AStmt, AAttr, &d, SQL_IS_POINTER, nullptr);
    return d;
  }
  static SQLRETURN Exec(SQLHSTMT AStmt, const std::string& AText) {
    std::u16string text = W(AText);
    return SQLExecDirectW(AStmt, WP(text), SQL_NTS);
  }
};

// A column bound through the fields of the application row descriptor is filled as one bound
// by SQLBindCol; each field set is logged with its record and reads back.
TEST_F(StandinDesc, FieldsSetAreLoggedReadBackAndBind) {
  TConn conn;
  conn.Open("mssql11");
  SQLHSTMT s = conn.Stmt();
  SQLHDESC ard = DescOf(s, SQL_ATTR_APP_ROW_DESC);
  ASSERT_NE(ard, nullptr);
  SQLINTEGER value = 0;
  SQLLEN ind = 0;
  ASSERT_EQ(SQLSetDescFieldW(ard, 1, SQL_DESC_TYPE, reinterpret_cast<SQLPOINTER>(SQL_C_SLONG), 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetDescFieldW(ard, 1, SQL_DESC_INDICATOR_PTR, &ind, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetDescFieldW(ard, 1, SQL_DESC_OCTET_LENGTH_PTR, &ind, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetDescFieldW(ard, 1, SQL_DESC_DATA_PTR, &value, 0), SQL_SUCCESS);
  ASSERT_EQ(Exec(s, "SELECT 41 + 1"), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, s);
  ASSERT_EQ(SQLFetch(s), SQL_SUCCESS);
  EXPECT_EQ(value, 42);
  EXPECT_EQ(ind, static_cast<SQLLEN>(sizeof(SQLINTEGER)));

  SQLSMALLINT type = 0;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLGetDescFieldW(ard, 1, SQL_DESC_TYPE, &type, 0, nullptr)));
  EXPECT_EQ(type, SQL_C_SLONG);
  std::vector<std::pair<int, int>> logged;
  for (const QXOdbcAttrLogEntry& e : Standin().AttrLog())
    if (std::strcmp(e.scope, "desc") == 0) logged.emplace_back(e.attribute, e.record);
  const std::vector<std::pair<int, int>> expected = {
      {SQL_DESC_TYPE, 1}, {SQL_DESC_INDICATOR_PTR, 1}, {SQL_DESC_OCTET_LENGTH_PTR, 1}, {SQL_DESC_DATA_PTR, 1}};
  EXPECT_EQ(logged, expected);
}

// The implementation row descriptor describes the result; it cannot be written.
TEST_F(StandinDesc, ImplementationRowDescriptorFollowsTheResult) {
  TConn conn;
  conn.Open("db2");
  SQLHSTMT s = conn.Stmt();
  ASSERT_TRUE(SQL_SUCCEEDED(Exec(s, "CREATE TABLE r (a INTEGER, b VARCHAR(12))")));
  ASSERT_EQ(Exec(s, "SELECT a, b FROM r"), SQL_SUCCESS);
  SQLHDESC ird = DescOf(s, SQL_ATTR_IMP_ROW_DESC);
  SQLSMALLINT count = 0;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLGetDescFieldW(ird, 0, SQL_DESC_COUNT, &count, 0, nullptr)));
  EXPECT_EQ(count, 2);
  SQLWCHAR name[32] = {};
  SQLSMALLINT type = 0, sub = 0, precision = 0, scale = 0, nullable = 0, length = 0;
  SQLLEN octets = 0;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLGetDescRecW(ird, 2, name, 32, &length, &type, &sub, &octets, &precision, &scale, &nullable)));
  EXPECT_EQ(N(name), "b");
  EXPECT_EQ(type, SQL_VARCHAR);
  EXPECT_EQ(precision, 12);
  EXPECT_EQ(SQLSetDescFieldW(ird, 1, SQL_DESC_TYPE, reinterpret_cast<SQLPOINTER>(SQL_C_CHAR), 0), SQL_ERROR);
}

// Values given at execution: SQL_NEED_DATA, the parameter named by its bound address, its value
// put in chunks, then the statement runs.
TEST_F(StandinDesc, DataAtExecutionInChunks) {
  TConn conn;
  conn.Open("mssql10");
  SQLHSTMT s = conn.Stmt();
  ASSERT_TRUE(SQL_SUCCEEDED(Exec(s, "CREATE TABLE p (id INTEGER, body TEXT)")));
  SQLINTEGER id = 7;
  SQLWCHAR token[1];
  SQLLEN ind = SQL_LEN_DATA_AT_EXEC(0);
  SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, nullptr);
  SQLBindParameter(s, 2, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WLONGVARCHAR, 0, 0, token, 0, &ind);
  ASSERT_EQ(Exec(s, "INSERT INTO p VALUES (?, ?)"), SQL_NEED_DATA) << Diags(SQL_HANDLE_STMT, s);
  SQLPOINTER which = nullptr;
  ASSERT_EQ(SQLParamData(s, &which), SQL_NEED_DATA);
  EXPECT_EQ(which, token);
  for (const char* chunk : {"first half, ", "second half"}) {
    std::u16string w = W(chunk);
    ASSERT_EQ(SQLPutData(s, WP(w), static_cast<SQLLEN>(w.size() * sizeof(SQLWCHAR))), SQL_SUCCESS);
  }
  ASSERT_EQ(SQLParamData(s, &which), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, s);
  SQLFreeStmt(s, SQL_RESET_PARAMS);
  ASSERT_EQ(Exec(s, "SELECT body FROM p WHERE id = 7"), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(s), SQL_SUCCESS);
  SQLWCHAR body[64];
  SQLGetData(s, 1, SQL_C_WCHAR, body, sizeof body, nullptr);
  EXPECT_EQ(N(body), "first half, second half");
}

// Numeric structures both ways: a parameter written from one, a column read into one with the
// precision and scale set on its application record, and by SQLGetData with SQL_ARD_TYPE.
TEST_F(StandinDesc, NumericStructuresFollowTheRecordsScale) {
  TConn conn;
  conn.Open("mssql11");
  SQLHSTMT s = conn.Stmt();
  ASSERT_EQ(Exec(s, "CREATE TABLE n (v NUMERIC(10,2))"), SQL_SUCCESS);
  SQL_NUMERIC_STRUCT in{};
  in.precision = 10;
  in.scale = 2;
  in.sign = 0;  // negative
  in.val[0] = 12345 & 0xFF;
  in.val[1] = 12345 >> 8;
  SQLLEN inLength = sizeof in;
  SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_NUMERIC, SQL_NUMERIC, 10, 2, &in, sizeof in, &inLength);
  ASSERT_EQ(Exec(s, "INSERT INTO n VALUES (?)"), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, s);
  SQLFreeStmt(s, SQL_RESET_PARAMS);

  SQL_NUMERIC_STRUCT out{};
  SQLLEN ind = 0;
  SQLBindCol(s, 1, SQL_C_NUMERIC, &out, sizeof out, &ind);
  SQLHDESC ard = DescOf(s, SQL_ATTR_APP_ROW_DESC);
  SQLSetDescFieldW(ard, 1, SQL_DESC_PRECISION, reinterpret_cast<SQLPOINTER>(10), 0);
  SQLSetDescFieldW(ard, 1, SQL_DESC_SCALE, reinterpret_cast<SQLPOINTER>(3), 0);
  SQLSetDescFieldW(ard, 1, SQL_DESC_DATA_PTR, &out, 0);
  ASSERT_EQ(Exec(s, "SELECT v, v FROM n"), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(s), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, s);
  EXPECT_EQ(out.sign, 0);
  EXPECT_EQ(out.scale, 3);
  EXPECT_EQ(out.val[0] | (out.val[1] << 8) | (out.val[2] << 16), 123450);
  SQLWCHAR text[32];
  SQLGetData(s, 2, SQL_C_WCHAR, text, sizeof text, nullptr);
  EXPECT_EQ(N(text), "-123.45");
  SQL_NUMERIC_STRUCT again{};
  ASSERT_EQ(SQLGetData(s, 1, SQL_ARD_TYPE, &again, sizeof again, nullptr), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, s);
  EXPECT_EQ(again.scale, 3);
  EXPECT_EQ(again.val[0] | (again.val[1] << 8) | (again.val[2] << 16), 123450);
}

// The call log holds the driver's entries in the order the driver manager called them.
TEST_F(StandinDesc, CallLogKeepsTheOrder) {
  TConn conn;
  conn.Open("asa8");
  SQLHSTMT s = conn.Stmt();
  std::u16string text = W("SELECT 1");
  ASSERT_EQ(SQLPrepareW(s, WP(text), SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(s), SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(s), SQL_SUCCESS);
  EXPECT_EQ(Standin().CallsOf("SQLPrepareW"), 1);
  EXPECT_EQ(Standin().CallsOf("SQLExecute"), 2);
  const auto& calls = Standin().Calls();
  auto prepare = std::find(calls.begin(), calls.end(), "SQLPrepareW");
  auto execute = std::find(calls.begin(), calls.end(), "SQLExecute");
  EXPECT_LT(prepare, execute);
}

}  // namespace
}  // namespace QuonixTest
