// The catalog functions of the stand-in against the Debian SQLite ODBC driver on the same
// schema: the same result columns, and the same rows in the columns both fill; a persona
// without catalog calls refuses them.
#include <map>

#include "odbc_standin_fixture.h"

namespace QuonixTest {
namespace {

class StandinCatalog : public StandinTest {
 protected:
  // A result: its column names, and its rows as texts by column name ("<null>" for null).
  struct TTable {
    std::vector<std::string> FColumns;
    std::vector<std::map<std::string, std::string>> FRows;
  };
  static TTable Read(SQLHSTMT AStmt) {
    TTable t;
    SQLSMALLINT count = 0;
    SQLNumResultCols(AStmt, &count);
    for (SQLUSMALLINT c = 1; c <= count; ++c) {
      SQLWCHAR name[128];
      SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
      SQLULEN size = 0;
      SQLDescribeColW(AStmt, c, name, 128, &length, &type, &size, &digits, &nullable);
      t.FColumns.push_back(N(name));
    }
    while (SQL_SUCCEEDED(SQLFetch(AStmt))) {
      std::map<std::string, std::string> row;
      for (SQLUSMALLINT c = 1; c <= count; ++c) {
        SQLWCHAR value[256] = {};
        SQLLEN ind = 0;
        SQLGetData(AStmt, c, SQL_C_WCHAR, value, sizeof value, &ind);
        row[t.FColumns[c - 1]] = ind == SQL_NULL_DATA ? "<null>" : N(value);
      }
      t.FRows.push_back(row);
    }
    SQLCloseCursor(AStmt);
    return t;
  }
  static void Schema(TConn& AConn) {
    SQLHSTMT s = AConn.Stmt();
    for (const char* sql : {"CREATE TABLE parent (id INTEGER PRIMARY KEY, name VARCHAR(20) NOT NULL)",
                            "CREATE TABLE child (id INTEGER, parent_id INTEGER REFERENCES parent(id), note VARCHAR(40),"
                            " PRIMARY KEY (id))",
                            "CREATE INDEX ix_child_note ON child (note)", "CREATE VIEW v AS SELECT id FROM parent"}) {
      std::u16string text = W(sql);
      ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirectW(s, WP(text), SQL_NTS))) << sql << Diags(SQL_HANDLE_STMT, s);
    }
  }
  // The catalog results of both drivers on the schema, by call.
  static std::map<std::string, TTable> Catalog(TConn& AConn) {
    std::map<std::string, TTable> out;
    SQLHSTMT s = AConn.Stmt();
    std::u16string any = W("%"), parent = W("parent"), child = W("child");
    auto run = [&](const char* AName, SQLRETURN ARc) {
      EXPECT_TRUE(SQL_SUCCEEDED(ARc)) << AName << ": " << Diags(SQL_HANDLE_STMT, s);
      if (SQL_SUCCEEDED(ARc)) out[AName] = Read(s);
    };
    run("tables", SQLTablesW(s, nullptr, 0, nullptr, 0, WP(any), SQL_NTS, nullptr, 0));
    run("columns", SQLColumnsW(s, nullptr, 0, nullptr, 0, WP(parent), SQL_NTS, WP(any), SQL_NTS));
    run("primary keys", SQLPrimaryKeysW(s, nullptr, 0, nullptr, 0, WP(child), SQL_NTS));
    run("foreign keys", SQLForeignKeysW(s, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, WP(child), SQL_NTS));
    run("statistics", SQLStatisticsW(s, nullptr, 0, nullptr, 0, WP(child), SQL_NTS, SQL_INDEX_ALL, SQL_QUICK));
    run("type info", SQLGetTypeInfoW(s, SQL_INTEGER));
    return out;
  }
};

TEST_F(StandinCatalog, ResultsHaveTheShapesOfTheRealDriver) {
  TConn real, standin;
  ASSERT_TRUE(SQL_SUCCEEDED(real.Connect("DSN=qx_sqlite"))) << real.Diags();
  standin.Open("mssql11");
  Schema(real);
  Schema(standin);
  const auto expected = Catalog(real);
  const auto got = Catalog(standin);
  // The columns whose values both drivers fill alike.
  const std::map<std::string, std::vector<std::string>> compared = {
      {"tables", {"TABLE_NAME", "TABLE_TYPE"}},
      {"columns", {"TABLE_NAME", "COLUMN_NAME", "DATA_TYPE", "NULLABLE", "ORDINAL_POSITION", "IS_NULLABLE"}},
      {"primary keys", {"TABLE_NAME", "COLUMN_NAME", "KEY_SEQ"}},
      {"foreign keys", {"PKTABLE_NAME", "PKCOLUMN_NAME", "FKTABLE_NAME", "FKCOLUMN_NAME", "KEY_SEQ"}},
      {"statistics", {"TABLE_NAME", "COLUMN_NAME", "NON_UNIQUE"}},  // index names of keys differ
      {"type info", {"DATA_TYPE"}},
  };
  for (const auto& entry : compared) {
    // Named copies: the lambda below may not capture structured bindings on every compiler.
    const auto& call = entry.first;
    const auto& columns = entry.second;
    SCOPED_TRACE(call);
    ASSERT_TRUE(expected.count(call) && got.count(call));
    const TTable& e = expected.at(call);
    const TTable& g = got.at(call);
    EXPECT_EQ(g.FColumns, e.FColumns);
    auto project = [&](const TTable& ATable) {
      std::vector<std::vector<std::string>> rows;
      for (const auto& row : ATable.FRows) {
        std::vector<std::string> values;
        for (const std::string& c : columns) values.push_back(row.count(c) ? row.at(c) : "<missing>");
        rows.push_back(values);
      }
      // The real driver lists tables in the order they were made: the rows are compared as sets.
      if (call == "tables") std::sort(rows.begin(), rows.end());
      return rows;
    };
    EXPECT_EQ(project(g), project(e));
  }
  ASSERT_EQ(got.at("statistics").FRows.size(), 2u);
  EXPECT_EQ(got.at("statistics").FRows[1].at("INDEX_NAME"), "ix_child_note");
}

// A bare driver has no catalog calls (HYC00) and no key functions (the driver manager refuses).
TEST_F(StandinCatalog, BareDriverRefusesCatalogCalls) {
  TConn conn;
  conn.Open("bare");
  SQLHSTMT s = conn.Stmt();
  std::u16string any = W("%");
  EXPECT_EQ(SQLTablesW(s, nullptr, 0, nullptr, 0, WP(any), SQL_NTS, nullptr, 0), SQL_ERROR);
  EXPECT_EQ(Diags(SQL_HANDLE_STMT, s).substr(0, 5), "HYC00");
  EXPECT_EQ(SQLPrimaryKeysW(s, nullptr, 0, nullptr, 0, WP(any), SQL_NTS), SQL_ERROR);
  EXPECT_EQ(Diags(SQL_HANDLE_STMT, s).substr(0, 5), "IM001");
}

// Key functions switched off for one connection refuse their calls.
TEST_F(StandinCatalog, KeyFunctionsSwitchedOffRefuse) {
  TConn conn;
  conn.Open("db2", ";QX_KEY_FUNCTIONS=0");
  SQLHSTMT s = conn.Stmt();
  std::u16string any = W("t");
  EXPECT_EQ(SQLStatisticsW(s, nullptr, 0, nullptr, 0, WP(any), SQL_NTS, SQL_INDEX_ALL, SQL_QUICK), SQL_ERROR);
  EXPECT_EQ(Diags(SQL_HANDLE_STMT, s).substr(0, 5), "IM001");
}

}  // namespace
}  // namespace QuonixTest
