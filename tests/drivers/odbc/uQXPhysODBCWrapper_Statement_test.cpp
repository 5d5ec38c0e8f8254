// The statement base against the stand-in (a block-cursor driver and a bare one) and the real
// SQLite, PostgreSQL and MariaDB drivers: rowsets of any size give the same rows, late-bound and
// long columns arrive whole, more results, and the values a bound buffer would cut.
#include <gtest/gtest.h>

#include "RtlBcd.h"
#include "uQXPhysODBCStatement_fixture.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

struct TFetchCase {
  const char* FDriver;
  friend void PrintTo(const TFetchCase& ACase, std::ostream* AOut) { *AOut << ACase.FDriver; }
  // A 120-row result of an integer and a text column, the row's number in both.
  const char* FRows;
  // A long text of %1 characters 'x','y',... and a long binary of %1 bytes 'a','b',...
  const char* FLongText;
  const char* FLongBinary;
};

const TFetchCase CFetchCases[] = {
    {"standin", "WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM r WHERE i < 120) "
                "SELECT i, 'row ' || i FROM r",
     "SELECT substr(replace(hex(zeroblob(%1)), '00', 'xy'), 1, %1)",
     "SELECT CAST(substr(replace(hex(zeroblob(%1)), '00', 'ab'), 1, %1) AS BLOB)"},
    {"bare", "WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM r WHERE i < 120) "
             "SELECT i, 'row ' || i FROM r",
     "SELECT substr(replace(hex(zeroblob(%1)), '00', 'xy'), 1, %1)",
     "SELECT CAST(substr(replace(hex(zeroblob(%1)), '00', 'ab'), 1, %1) AS BLOB)"},
    {"sqlite", "WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM r WHERE i < 120) "
               "SELECT i, 'row ' || i FROM r",
     "SELECT substr(replace(hex(zeroblob(%1)), '00', 'xy'), 1, %1)",
     "SELECT CAST(substr(replace(hex(zeroblob(%1)), '00', 'ab'), 1, %1) AS BLOB)"},
    {"postgres", "SELECT i, 'row ' || i FROM generate_series(1, 120) AS g(i) ORDER BY i",
     "SELECT substr(repeat('xy', %1), 1, %1)", "SELECT substr(decode(repeat('6162', %1), 'hex'), 1, %1)"},
    {"mariadb",
     "WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM r WHERE i < 120) "
     "SELECT i, CONCAT('row ', i) FROM r",
     "SELECT SUBSTRING(REPEAT('xy', %1), 1, %1)", "SELECT SUBSTRING(UNHEX(REPEAT('6162', %1)), 1, %1)"},
};

String Sql(const char* ATemplate, SQLLEN AArg = 0) {
  std::string text = ATemplate;
  const std::string arg = std::to_string(AArg);
  for (size_t at; (at = text.find("%1")) != std::string::npos;) text.replace(at, 2, arg);
  return Utf8ToString(text);
}

std::vector<std::string> Expected120() {
  std::vector<std::string> rows;
  for (int i = 1; i <= 120; ++i) rows.push_back(std::to_string(i) + "|row " + std::to_string(i));
  return rows;
}

class ODBCFetchTest : public ODBCStatementTest, public testing::WithParamInterface<TFetchCase> {};

// Rowsets of 50 and of 1, column- and row-wise, bound or late-bound text: the same 120 rows.
TEST_P(ODBCFetchTest, RowsetsOfAnySizeGiveTheSameRows) {
  auto connection = ConnectTo(GetParam().FDriver);
  for (TODBCBindingKind kind : {TODBCBindingKind::bkColumnWise, TODBCBindingKind::bkRowWise})
    for (bool late : {false, true})
      for (SQLLEN rowset : {50, 1, 7}) {
        SCOPED_TRACE(testing::Message() << "rowset " << rowset << (late ? ", late" : "")
                                        << (kind == TODBCBindingKind::bkRowWise ? ", row-wise" : ""));
        TTestStmt stmt(connection.get(), nullptr);
        stmt.SetVarBindingKind(kind);
        stmt.Exec(Sql(GetParam().FRows));
        stmt.DescribeColumns();
        ASSERT_EQ(stmt.GetColumnList()->Count(), 2);
        stmt.GetColumnList()->Items(1)->SetForceLateBinding(late);
        const std::vector<std::string> rows = FetchAll(stmt, rowset);
        EXPECT_EQ(rows, Expected120()) << rows.size() << " rows, the last " << (rows.empty() ? "" : rows.back());
        stmt.Close();
      }
}

// A short result fills part of the rowset; Fetch(-1) returns after the driver's first fetch.
TEST_P(ODBCFetchTest, ShortResultsAndASingleDriverFetch) {
  auto connection = ConnectTo(GetParam().FDriver);
  TTestStmt stmt(connection.get(), nullptr);
  stmt.Exec(Sql(GetParam().FRows));
  stmt.DescribeColumns();
  stmt.BindColumns(50);
  const SQLULEN first = stmt.Fetch(-1);
  // A block cursor fills its rowset in that one call; a bare driver one row, and so does a rowset
  // with a late-bound column (psqlODBC's text), read from each row as it is fetched.
  const bool rowByRow = std::string(GetParam().FDriver) == "bare" || stmt.GetColumnList()->GetHasLateBindedVars();
  EXPECT_EQ(first, rowByRow ? 1u : 50u);
  EXPECT_EQ(RowText(stmt.GetColumnList(), 0), "1|row 1");
  std::vector<std::string> rest = FetchAll(stmt, 50);
  ASSERT_EQ(rest.size(), 120 - first);
  // Every row in its own slot, whichever way the rowsets were filled.
  for (size_t i = 0; i < rest.size(); ++i) {
    const std::string n = std::to_string(first + i + 1);
    ASSERT_EQ(rest[i], n + "|row " + n) << i;
  }
  stmt.Close();

  TTestStmt three(connection.get(), nullptr);
  three.Exec(Sql(GetParam().FRows) + u" LIMIT 3");
  three.DescribeColumns();
  EXPECT_EQ(three.Fetch(50), 3u);
  EXPECT_EQ(RowText(three.GetColumnList(), 2), "3|row 3");
  EXPECT_EQ(three.Fetch(50), 0u);
}

// Long text and binary values arrive whole with their exact lengths: 1 MB in growing pieces, a
// text that just fits the first piece with its terminator, and one a character longer.
TEST_P(ODBCFetchTest, LongValuesArriveWhole) {
  auto connection = ConnectTo(GetParam().FDriver);
  struct TLong {
    bool FText;
    SQLLEN FLength;
  };
  for (const TLong& c : {TLong{true, 1048576}, TLong{false, 1048576}, TLong{true, 262143}, TLong{true, 262144},
                         TLong{false, 262144}, TLong{true, 0}}) {
    SCOPED_TRACE(testing::Message() << (c.FText ? "text " : "binary ") << c.FLength);
    TTestStmt stmt(connection.get(), nullptr);
    stmt.SetStrsEmpty2Null(false);
    stmt.Exec(Sql(c.FText ? GetParam().FLongText : GetParam().FLongBinary, c.FLength));
    for (SQLLEN rowset : {1, 50}) {
      if (rowset == 50) {  // again, now into a rowset of 50
        stmt.Close();
        stmt.Exec(Sql(c.FText ? GetParam().FLongText : GetParam().FLongBinary, c.FLength));
      }
      stmt.UnbindColumns();
      stmt.AddCol(1, c.FText ? SQL_LONGVARCHAR : SQL_LONGVARBINARY, C_ODBCUnlimited,
                  c.FText ? SQL_C_CHAR : SQL_C_BINARY);
      stmt.BindColumns(static_cast<SQLULEN>(rowset));
      ASSERT_EQ(stmt.Fetch(rowset), 1u);
      TODBCVariable* var = stmt.GetColumnList()->Items(0);
      // Bound with a bounded buffer where the driver reads bound columns again.
      ASSERT_TRUE(var->GetLongData() || var->GetReadsCutValues());
      void* data = nullptr;
      SQLLEN size = -1;
      ASSERT_TRUE(var->GetData(0, data, size, true));
      ASSERT_EQ(size, c.FLength);
      const char* pattern = c.FText ? "xy" : "ab";
      const auto* bytes = static_cast<const char*>(data);
      SQLLEN wrong = 0;
      for (SQLLEN i = 0; i < size; ++i) wrong += bytes[i] != pattern[i % 2];
      EXPECT_EQ(wrong, 0);
    }
  }
}

// Long text and binary columns of rows whose values are shorter than, as long as and longer than
// a bounded buffer, empty and NULL, fetched in rowsets of every size: each value exact. Where the
// driver reads bound columns again (psqlODBC, and SQLite's drivers if they say so) the columns are
// bound and a rowset comes in one fetch, the cut values read again; elsewhere they are read late,
// row by row.
class ODBCLongColumnFetchTest : public ODBCFetchTest {};

TEST_P(ODBCLongColumnFetchTest, LongColumnsOfAnyLengthInBlocks) {
  const std::string driver = GetParam().FDriver;
  const bool pg = driver == "postgres", my = driver == "mariadb";
  const int lengths[] = {254, 255, 256, 0, -1, 10, 1000, 300000, 255};
  // A text of ALen characters repeating APattern (of one character, or two), and ALen bytes "abab...".
  auto textOf = [&](const std::string& APattern, int ALen) {
    const std::string n = std::to_string(ALen);
    if (pg) return "substr(repeat('" + APattern + "', " + n + "), 1, " + n + ")";
    if (my) return "SUBSTRING(REPEAT('" + APattern + "', " + n + "), 1, " + n + ")";
    return "substr(replace(hex(zeroblob(" + n + ")), '00', '" + APattern + "'), 1, " + n + ")";
  };
  auto bytesOf = [&](int ALen) {
    const std::string n = std::to_string(ALen);
    if (pg) return "substr(decode(repeat('6162', " + n + "), 'hex'), 1, " + n + ")";
    if (my) return "SUBSTRING(UNHEX(REPEAT('6162', " + n + ")), 1, " + n + ")";
    return "CAST(substr(replace(hex(zeroblob(" + n + ")), '00', 'ab'), 1, " + n + ") AS BLOB)";
  };
  std::string sql;
  for (int n = 0; n < static_cast<int>(std::size(lengths)); ++n) {
    const int len = lengths[n];
    // The last row: text past ASCII (two bytes each in UTF-8), as many characters as the text buffer holds.
    const std::string text = len < 0 ? "NULL" : n == 8 ? textOf("\xc3\xa9", len) : textOf("xy", len);
    const std::string bytes = len < 0 ? "NULL" : bytesOf(len);
    if (!sql.empty()) sql += " UNION ALL ";
    sql += "SELECT " + std::to_string(n) + " AS n, " + text + " AS t, " + bytes + " AS b";
  }
  sql = (pg ? "SELECT n, t::text, b::bytea FROM (" : "SELECT n, t, b FROM (") + sql + ") AS v ORDER BY n";
  auto expected = [&](int ARow) {
    const int len = lengths[ARow];
    if (len < 0) return std::to_string(ARow) + "|<null>|<null>";
    std::string text, bytes;
    for (int i = 0; i < len; ++i) {
      text += ARow == 8 ? "\xc3\xa9" : i % 2 ? "y" : "x";
      bytes += i % 2 ? 'b' : 'a';
    }
    return std::to_string(ARow) + "|" + text + "|" + bytes;
  };
  auto connection = ConnectTo(driver);
  for (SQLLEN rowset : {50, 3, 1}) {
    SCOPED_TRACE(testing::Message() << "rowset " << rowset);
    TTestStmt stmt(connection.get(), nullptr);
    stmt.SetStrsEmpty2Null(false);
    stmt.Exec(Text(sql));
    if (pg || my) {
      stmt.DescribeColumns();
    } else {
      // SQLite's drivers describe a computed text as VARCHAR(255), which a longer value overflows:
      // the columns are made long ones here, the text read as UTF-16 (their 8-bit text is not UTF-8).
      stmt.AddCol(1, SQL_INTEGER, 10, SQL_C_SBIGINT);
      stmt.AddCol(2, SQL_WLONGVARCHAR, C_ODBCUnlimited, SQL_C_WCHAR);
      stmt.AddCol(3, SQL_LONGVARBINARY, C_ODBCUnlimited, SQL_C_BINARY);
    }
    ASSERT_EQ(stmt.GetColumnList()->Count(), 3);
    stmt.BindColumns(static_cast<SQLULEN>(rowset));
    if (pg) {
      EXPECT_TRUE(stmt.GetColumnList()->Items(1)->GetReadsCutValues());
      EXPECT_TRUE(stmt.GetColumnList()->Items(2)->GetReadsCutValues());
      EXPECT_FALSE(stmt.GetColumnList()->GetHasLateBindedVars());
    }
    std::vector<std::string> rows;
    for (;;) {
      const SQLULEN n = stmt.Fetch(rowset);
      // A block cursor fills the rowset in one call.
      if (pg && rows.empty()) {
        EXPECT_EQ(n, std::min<SQLULEN>(static_cast<SQLULEN>(rowset), 9));
      }
      for (SQLULEN r = 0; r < n; ++r) rows.push_back(RowText(stmt.GetColumnList(), static_cast<SQLLEN>(r)));
      if (n < static_cast<SQLULEN>(rowset)) break;
    }
    ASSERT_EQ(rows.size(), std::size(lengths));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
      const std::string want = expected(r);
      EXPECT_TRUE(rows[static_cast<size_t>(r)] == want)
          << "row " << r << ": " << rows[static_cast<size_t>(r)].size() << " bytes, " << want.size() << " wanted";
    }
    stmt.Close();
  }
}

INSTANTIATE_TEST_SUITE_P(Drivers, ODBCFetchTest, testing::ValuesIn(CFetchCases),
                         [](const testing::TestParamInfo<TFetchCase>& AInfo) { return AInfo.param.FDriver; });
// The drivers that read long values from SQLite (the stand-in, SQLite's) and the servers' (psqlODBC, MariaDB's).
INSTANTIATE_TEST_SUITE_P(Drivers, ODBCLongColumnFetchTest,
                         testing::Values(CFetchCases[0], CFetchCases[2], CFetchCases[3], CFetchCases[4]),
                         [](const testing::TestParamInfo<TFetchCase>& AInfo) { return AInfo.param.FDriver; });

// A driver without block cursors fills a rowset by one SQLFetch per row into the shifted buffer.
TEST_F(ODBCStatementTest, ABareDriverFillsTheRowsetRowByRow) {
  auto connection = ConnectPersona("db2", ";QX_ROW_ARRAYS=0");
  TTestStmt stmt(connection.get(), nullptr);
  stmt.Exec(Sql(CFetchCases[1].FRows));
  stmt.DescribeColumns();
  const int before = Standin().CallsOf("SQLFetch");
  EXPECT_EQ(stmt.Fetch(50), 50u);
  EXPECT_EQ(Standin().CallsOf("SQLFetch") - before, 50);
  EXPECT_EQ(stmt.GetColumnList()->GetBuffer()->GetRowsProcessed(), 50u);
  EXPECT_EQ(stmt.GetColumnList()->GetBuffer()->GetShifted(), 0);
  EXPECT_EQ(RowText(stmt.GetColumnList(), 49), "50|row 50");
}

// A failing piece of a long value frees the row's block and raises.
TEST_F(ODBCStatementTest, AFailedPieceFreesItsRowsBlock) {
  auto connection = ConnectTo("standin");
  TTestStmt stmt(connection.get(), nullptr);
  stmt.Exec(Sql(CFetchCases[0].FLongText, 5000));
  stmt.AddCol(1, SQL_LONGVARCHAR, C_ODBCUnlimited, SQL_C_CHAR);
  stmt.BindColumns(1);
  Standin().FailNext("SQLGetData", "HY000", "the piece failed");
  auto raised = Raised([&] { stmt.Fetch(1); });
  ASSERT_NE(raised, nullptr);
  EXPECT_NE(raised->GetMessage().find(u"the piece failed"), String::npos);
  TODBCVariable* var = stmt.GetColumnList()->Items(0);
  EXPECT_EQ(var->LongDataCapacity(0), 0);
  EXPECT_EQ(*var->GetLocalBufIndicator(), SQL_NULL_DATA);
}

// After the last result MoreResults answers false, and again false without asking the driver.
TEST_F(ODBCStatementTest, MoreResultsEndsOnceAndForAll) {
  auto connection = ConnectTo("standin");
  TTestStmt stmt(connection.get(), nullptr);
  stmt.Exec(u"SELECT 1; SELECT 2, 3");
  EXPECT_EQ(stmt.NumResultCols(), 1);
  EXPECT_TRUE(stmt.MoreResults());
  EXPECT_EQ(stmt.NumResultCols(), 2);
  EXPECT_FALSE(stmt.MoreResults());
  const int calls = Standin().CallsOf("SQLMoreResults");
  EXPECT_FALSE(stmt.MoreResults());
  EXPECT_EQ(Standin().CallsOf("SQLMoreResults"), calls);
}

// MariaDB's several results of one batch, each fetched through the same statement.
TEST_F(ODBCStatementTest, MariaDBsSeveralResults) {
  auto connection = Connect(ServerDSN("mariadb") + u";OPTION=67108864");
  TTestStmt stmt(connection.get(), nullptr);
  stmt.Exec(u"SELECT 1; SELECT 2, 'two' UNION ALL SELECT 3, 'three'");
  stmt.DescribeColumns();
  EXPECT_EQ(FetchAll(stmt, 50), std::vector<std::string>{"1"});
  ASSERT_TRUE(stmt.MoreResults());
  stmt.UnbindColumns();
  stmt.DescribeColumns();
  EXPECT_EQ(FetchAll(stmt, 50), (std::vector<std::string>{"2|two", "3|three"}));
  EXPECT_FALSE(stmt.MoreResults());
  EXPECT_FALSE(stmt.MoreResults());
}

// A stored text longer than its declared size, longer than the buffer sized from that: error
// 1203 naming the column and both lengths, never a part of the value.
TEST_F(ODBCStatementTest, ACutValueRaisesInsteadOfBeingStored) {
  auto connection = ConnectTo("sqlite");
  TTestStatement raw(connection.get());
  raw.Exec(u"CREATE TABLE cut (v VARCHAR(10))");
  raw.Exec(u"INSERT INTO cut VALUES ('" + String(40, u'z') + u"')");
  TTestStmt stmt(connection.get(), nullptr);
  stmt.Exec(u"SELECT v FROM cut");
  stmt.DescribeColumns();
  ASSERT_EQ(stmt.GetColumnList()->Items(0)->GetColumnSize(), 10);
  try {
    stmt.Fetch(1);
    FAIL() << "a cut value was fetched";
  } catch (const EQXException& e) {
    EXPECT_EQ(e.GetQXCode(), 1203);
    EXPECT_NE(e.GetMessage().find(u"[40]"), String::npos) << Utf8Encode(e.GetMessage());
    EXPECT_NE(e.GetMessage().find(u"[30]"), String::npos) << Utf8Encode(e.GetMessage());
  }
}

// Multi-byte text fits a buffer sized from the column's characters.
TEST_F(ODBCStatementTest, Utf8TextFitsABufferSizedInCharacters) {
  auto connection = ConnectTo("standin");
  TTestStatement raw(connection.get());
  raw.Exec(u"CREATE TABLE u8 (v VARCHAR(4))");
  raw.Exec(u"INSERT INTO u8 VALUES ('\u00e4\u20ac\u00df\u00f6')");
  TTestStmt stmt(connection.get(), nullptr);
  stmt.Exec(u"SELECT v FROM u8");
  stmt.DescribeColumns();
  ASSERT_EQ(stmt.Fetch(1), 1u);
  EXPECT_EQ(stmt.GetColumnList()->Items(0)->GetAsString(), u"\u00e4\u20ac\u00df\u00f6");
}

}  // namespace

namespace {

// NUMERIC columns fetched as NUMERIC records with the column's precision and scale (the row
// descriptor's fields, SQL_ARD_TYPE for late ones) read as BCD and, for (19,4) with money
// supported, as Currency.
TEST_F(ODBCStatementTest, NumericColumnsReadAsBcdAndCurrency) {
  for (const char* driver : {"standin", "postgres", "mariadb"}) {
    SCOPED_TRACE(driver);
    auto connection = ConnectTo(driver);
    for (bool late : {false, true}) {
      TTestStmt stmt(connection.get(), nullptr);
      stmt.SetMoneySupported(true);
      stmt.Exec(u"SELECT CAST(-12345.6789 AS DECIMAL(20,4)), CAST(98765.4321 AS DECIMAL(19,4))");
      TODBCVariable* bcd = stmt.AddCol(1, SQL_DECIMAL, 20, SQL_C_NUMERIC);
      bcd->SetScale(4);
      bcd->SetForceLateBinding(late);
      TODBCVariable* money = stmt.AddCol(2, SQL_DECIMAL, 19, SQL_C_NUMERIC);
      money->SetScale(4);
      ASSERT_EQ(stmt.Fetch(1), 1u);
      TBcd value;
      void* target = &value;
      SQLLEN size = 0;
      ASSERT_TRUE(bcd->GetData(0, target, size, false));
      EXPECT_EQ(size, 34);
      EXPECT_EQ(BcdToStr(value, u'.'), u"-12345.6789") << (late ? "late" : "bound");
      Currency curr;
      target = &curr;
      ASSERT_TRUE(money->GetIsCurrency());
      ASSERT_TRUE(money->GetData(0, target, size, false));
      EXPECT_EQ(curr.Value, 987654321);
    }
  }
}

}  // namespace

namespace {

// What a statement tells of itself: its cursor name, its columns as described, the diagnostics
// of its last call, and Close forgetting the result.
TEST_F(ODBCStatementTest, CursorNameColumnsAndDiagnostics) {
  auto connection = ConnectTo("postgres");
  TTestStatement raw(connection.get());
  raw.Exec(u"CREATE TEMPORARY TABLE described (id INTEGER NOT NULL, name VARCHAR(30), amount NUMERIC(10,2))");
  TTestStmt stmt(connection.get(), nullptr);
  stmt.SetCursorName(u"qx_cursor");
  EXPECT_EQ(stmt.GetCursorName(), u"qx_cursor");
  stmt.Exec(u"SELECT id, name, amount FROM described");
  ASSERT_EQ(stmt.NumResultCols(), 3);
  TODBCSelectItem name(&stmt, 2);
  EXPECT_EQ(name.GetName(), u"name");
  EXPECT_EQ(name.GetSQLDataType(), SQL_WVARCHAR);  // the Unicode driver
  EXPECT_EQ(name.GetColumnSize(), 30u);
  EXPECT_FALSE(name.IsFixedLen());
  TODBCSelectItem amount(&stmt, 3);
  EXPECT_EQ(amount.GetSQLDataType(), SQL_NUMERIC);
  EXPECT_EQ(amount.GetScale(), 2);
  EXPECT_EQ(TODBCSelectItem(&stmt, 1).GetNULLABLE(), SQL_NO_NULLS);
  EXPECT_EQ(stmt.Fetch(50), 0u);
  stmt.Close();
  EXPECT_FALSE(stmt.GetExecuted());
  EXPECT_FALSE(stmt.MoreResults()) << "a closed statement has no more results";

  TTestStmt failing(connection.get(), nullptr);
  EXPECT_NE(Raised([&] { failing.Exec(u"SELECT * FROM no_such_table"); }), nullptr);
  EXPECT_EQ(failing.GetDIAG_SQLSTATE(1).size(), 5u);
  EXPECT_EQ(failing.GetDIAG_SQLSTATE(2), u"") << "no second record";
}

}  // namespace
