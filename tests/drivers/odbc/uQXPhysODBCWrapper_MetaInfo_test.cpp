// The catalog statement on the real SQLite, PostgreSQL and MariaDB drivers and the stand-in: every
// request answers ODBC's result columns, finds the objects of a test table, and lists catalogs
// and schemas through "%"; empty arguments go as none (so they match everything).
#include <gtest/gtest.h>

#include <algorithm>

#include "uQXPhysODBCStatement_fixture.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

// Runs the driver's catalog requests against freshly created tables and checks both the shape and
// the content of what comes back. The fixture makes a master and a detail table joined by a
// foreign key and drops them afterwards. Each test stores a request in a statement, executes it,
// checks the result's columns through Names, and only then fetches through Column, which reduces
// the rows to one upper-cased column. The case table says for which drivers the lists of catalogs
// and schemas must hold something; for the others just the result's width is checked.
struct TMetaCase {
  const char* FDriver;
  friend void PrintTo(const TMetaCase& ACase, std::ostream* AOut) { *AOut << ACase.FDriver; }
  // Whether the driver has catalogs, and schemas, to list.
  bool FCatalogs;
  bool FSchemas;
};

const TMetaCase CMetaCases[] = {
    {"standin", false, true},
    {"sqlite", false, false},
    {"postgres", true, true},
    {"mariadb", true, false},
};

// ODBC numbers columns from 1, so the name of column i lands at index i - 1. The statement must
// already be executed.
std::vector<std::string> Names(TODBCStatementBase& AStmt) {
  std::vector<std::string> names;
  for (SQLSMALLINT i = 1; i <= AStmt.NumResultCols(); ++i) names.push_back(Utf8Encode(TODBCSelectItem(&AStmt, i).GetName()));
  return names;
}

// The text of column AColumn (1-based) of every row, upper-cased.
std::vector<std::string> Column(TODBCMetaInfoStatement& AStmt, int AColumn) {
  DescribeColumns(AStmt);
  std::vector<std::string> out;
  for (const std::string& row : FetchAll(AStmt, 20)) {
    size_t begin = 0;
    // Steps past AColumn - 1 bars: in "a|b|c" column 3 moves begin from 0 to 2 to 4. No bar
    // follows the last column, and substr then takes the rest of the row. The row must have at
    // least AColumn columns, since a missed bar gives npos + 1, which is 0, and the search starts
    // over.
    for (int i = 1; i < AColumn; ++i) begin = row.find('|', begin) + 1;
    std::string value = row.substr(begin, row.find('|', begin) - begin);
    std::transform(value.begin(), value.end(), value.begin(), ::toupper);
    out.push_back(value);
  }
  return out;
}

class ODBCMetaInfoTest : public ODBCStatementTest, public testing::WithParamInterface<TMetaCase> {
 protected:
  void SetUp() override {
    ODBCStatementTest::SetUp();
    Connection = ConnectTo(GetParam().FDriver);
    Master = QXTestUniqueName("qx_master_");
    Detail = QXTestUniqueName("qx_detail_");
    TTestStatement raw(Connection.get());
    raw.Exec(Utf8ToString("CREATE TABLE " + Master + " (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(20))"));
    // The master table has to exist before a foreign key can refer to it.
    raw.Exec(Utf8ToString("CREATE TABLE " + Detail + " (id INTEGER NOT NULL PRIMARY KEY, master_id INTEGER "
                          "REFERENCES " + Master + " (id))"));
    // Gives the statistics request an index row on master_id to find.
    raw.Exec(Utf8ToString("CREATE INDEX " + Detail + "_ix ON " + Detail + " (master_id)"));
  }
  void TearDown() override {
    // Stays null when SetUp ended before connecting. Errors are ignored below because either table
    // may be missing.
    if (Connection) {
      TTestStatement raw(Connection.get());
      raw.SetIgnoreErrors(true);
      // The detail table goes first, as its foreign key would otherwise hold the master table in
      // place.
      raw.Exec(Utf8ToString("DROP TABLE " + Detail));
      raw.Exec(Utf8ToString("DROP TABLE " + Master));
    }
    Connection.reset();
    ODBCStatementTest::TearDown();
  }
  std::unique_ptr<TODBCConnection> Connection;
  std::string Master, Detail;
};

std::string Upper(std::string AText) {
  std::transform(AText.begin(), AText.end(), AText.begin(), ::toupper);
  return AText;
}

// Each request's result has ODBC's columns (at least as many, the names at the places ODBC gives
// them) and its rows name the test's objects.
TEST_P(ODBCMetaInfoTest, EveryRequestAnswersItsResult) {
  const String master = Utf8ToString(Master), detail = Utf8ToString(Detail);
  struct TRequest {
    const char* FWhat;
    std::function<void(TODBCMetaInfoStatement&)> FStore;
    size_t FColumns;
    // Counted from 1, as ODBC does, hence the - 1 where the names are indexed.
    int FNameColumn;          // whose name, and values, are checked
    const char* FColumnName;
    std::string FValue;       // a value of that column among the rows ("" checks nothing)
  };
  // The lambdas capture master and detail by reference, so both must outlive this list. Expected
  // names and values are in upper case because the drivers' answers are upper-cased before
  // comparing.
  const std::vector<TRequest> requests = {
      {"columns", [&](auto& s) { s.Columns(u"", u"", master, u""); }, 18, 4, "COLUMN_NAME", "NAME"},
      {"foreign keys", [&](auto& s) { s.ForeignKeys(u"", u"", master, u"", u"", detail); }, 14, 8, "FKCOLUMN_NAME",
       "MASTER_ID"},
      {"primary keys", [&](auto& s) { s.PrimaryKeys(u"", u"", master); }, 6, 4, "COLUMN_NAME", "ID"},
      {"procedures", [&](auto& s) { s.Procedures(u"", u"", u"qx_no_such_procedure"); }, 8, 3, "PROCEDURE_NAME", ""},
      {"procedure columns", [&](auto& s) { s.ProcedureColumns(u"", u"", u"qx_no_such_procedure", u""); }, 13, 4,
       "COLUMN_NAME", ""},
      {"special columns", [&](auto& s) { s.SpecialColumns(u"", u"", master, SQL_BEST_ROWID); }, 8, 2, "COLUMN_NAME",
       ""},
      {"statistics", [&](auto& s) { s.Statistics(u"", u"", detail, SQL_INDEX_ALL); }, 13, 9, "COLUMN_NAME",
       "MASTER_ID"},
      {"tables", [&](auto& s) { s.Tables(u"", u"", master, u""); }, 5, 3, "TABLE_NAME", Upper(Master)},
  };
  for (const TRequest& r : requests) {
    SCOPED_TRACE(r.FWhat);
    TODBCMetaInfoStatement stmt(Connection.get(), nullptr);
    r.FStore(stmt);
    EXPECT_FALSE(stmt.GetExecuted()) << "a request is sent only by Execute";
    try {
      stmt.Execute();
    } catch (const EODBCNativeException& e) {
      ADD_FAILURE() << Utf8Encode(e.GetMessage());
      // A request the driver refuses fails the test but lets the remaining ones run.
      continue;
    }
    EXPECT_TRUE(stmt.GetExecuted());
    const std::vector<std::string> names = Names(stmt);
    // An assertion, not an expectation: the next line indexes names by the request's column.
    ASSERT_GE(names.size(), r.FColumns) << testing::PrintToString(names);
    EXPECT_EQ(Upper(names[static_cast<size_t>(r.FNameColumn - 1)]), r.FColumnName) << testing::PrintToString(names);
    const std::vector<std::string> values = Column(stmt, r.FNameColumn);
    if (!r.FValue.empty()) {
      EXPECT_NE(std::find(values.begin(), values.end(), r.FValue), values.end()) << testing::PrintToString(values);
    }
    stmt.Close();
  }
}

// Catalogs and schemas through "%": the connection's own are among them; a table pattern of "%"
// finds the test's tables.
TEST_P(ODBCMetaInfoTest, CatalogsAndSchemasThroughAPattern) {
  TODBCMetaInfoStatement stmt(Connection.get(), nullptr);
  stmt.Catalogs();
  stmt.Execute();
  ASSERT_GE(Names(stmt).size(), 5u);
  const std::vector<std::string> catalogs = Column(stmt, 1);
  if (GetParam().FCatalogs) {
    const std::string current = Upper(Utf8Encode(Connection->GetCURRENT_CATALOG()));
    EXPECT_NE(std::find(catalogs.begin(), catalogs.end(), current), catalogs.end())
        << current << " in " << testing::PrintToString(catalogs);
  }
  // The same statement carries all three requests, so each one is dropped before the next is
  // stored.
  stmt.Unprepare();
  stmt.Schemas();
  stmt.Execute();
  ASSERT_GE(Names(stmt).size(), 5u);
  const std::vector<std::string> schemas = Column(stmt, 2);
  if (GetParam().FSchemas) {
    EXPECT_FALSE(schemas.empty());
  }
  if (std::string(GetParam().FDriver) == "postgres") {
    EXPECT_NE(std::find(schemas.begin(), schemas.end(), "PUBLIC"), schemas.end()) << testing::PrintToString(schemas);
  }
  stmt.Unprepare();
  // For a name starting with "qx_master_", the search from index 3 finds the underscore at 9, so
  // the pattern becomes "qx_master_%".
  stmt.Tables(u"", u"", Utf8ToString(Master.substr(0, Master.find('_', 3) + 1)) + u"%", u"");
  stmt.Execute();
  const std::vector<std::string> tables = Column(stmt, 3);
  EXPECT_NE(std::find(tables.begin(), tables.end(), Upper(Master)), tables.end()) << testing::PrintToString(tables);
}

// The driver's name becomes the test's suffix, so it must be unique and hold only characters
// GoogleTest accepts in names.
INSTANTIATE_TEST_SUITE_P(Drivers, ODBCMetaInfoTest, testing::ValuesIn(CMetaCases),
                         [](const testing::TestParamInfo<TMetaCase>& AInfo) { return AInfo.param.FDriver; });

}  // namespace
