// The command statement on the real SQLite, PostgreSQL and MariaDB drivers and on the stand-in's
// personas: prepared and direct execution, parameter arrays whole and from an offset, the rows
// they changed, the rows of their errors, long values sent at execution, and parameter traces.
#include <gtest/gtest.h>

#include <algorithm>

#include "uQXPhysODBCStatement_fixture.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

struct TCmdCase {
  const char* FDriver;
  friend void PrintTo(const TCmdCase& ACase, std::ostream* AOut) { *AOut << ACase.FDriver; }
  // "CREATE ..." of a table %1 (id INTEGER PRIMARY KEY, name VARCHAR(40)).
  const char* FCreate;
  // The same for (id INTEGER, t <long text>, b <long binary>, u <long text>).
  const char* FCreateLong;
  // Whether an UPDATE that changes no row answers SQL_NO_DATA.
  bool FNoDataOnNoRows;
};

const TCmdCase CCmdCases[] = {
    {"standin", "CREATE TABLE %1 (id INTEGER PRIMARY KEY, name VARCHAR(40))",
     "CREATE TABLE %1 (id INTEGER, t TEXT, b BLOB, u TEXT)", true},
    {"sqlite", "CREATE TABLE %1 (id INTEGER PRIMARY KEY, name VARCHAR(40))",
     "CREATE TABLE %1 (id INTEGER, t TEXT, b BLOB, u TEXT)", true},
    {"postgres", "CREATE TEMPORARY TABLE %1 (id INTEGER PRIMARY KEY, name VARCHAR(40))",
     "CREATE TEMPORARY TABLE %1 (id INTEGER, t TEXT, b BYTEA, u TEXT)", true},
    {"mariadb", "CREATE TEMPORARY TABLE %1 (id INTEGER PRIMARY KEY, name VARCHAR(40))",
     "CREATE TEMPORARY TABLE %1 (id INTEGER, t LONGTEXT, b LONGBLOB, u LONGTEXT)", false},
};

String Sql(const std::string& AText, const std::string& ATable = std::string()) {
  std::string text = AText;
  for (size_t at; (at = text.find("%1")) != std::string::npos;) text.replace(at, 2, ATable);
  return Utf8ToString(text);
}

// A command statement with the parameters of the tests: integers as SBIGINT, texts as CHAR
// (long ones sent at execution), bytes as BINARY.
class TCmd : public TODBCCommandStatement {
 public:
  using TODBCCommandStatement::TODBCCommandStatement;
  TODBCVariable* AddParam(SQLSMALLINT ASQLType, SQLSMALLINT ACType, SQLLEN ASize) {
    auto param = std::make_unique<TODBCParameter>();
    param->SetPosition(static_cast<SQLSMALLINT>(GetParamList()->Count() + 1));
    param->SetSQLDataType(ASQLType);
    param->SetCDataType(ACType);
    param->SetColumnSize(ASize);
    return GetParamList()->Add(std::move(param));
  }
  TODBCVariable* AddInt() { return AddParam(SQL_INTEGER, SQL_C_SBIGINT, 10); }
  TODBCVariable* AddText(SQLLEN ASize) { return AddParam(SQL_VARCHAR, SQL_C_CHAR, ASize); }
  TODBCVariable* AddLongText() { return AddParam(SQL_LONGVARCHAR, SQL_C_CHAR, C_ODBCUnlimited); }
  TODBCVariable* AddLongBinary() { return AddParam(SQL_LONGVARBINARY, SQL_C_BINARY, C_ODBCUnlimited); }
  SQLLEN Run(SQLULEN ARows, SQLULEN AOffset = 0, bool AExact = false, const String& ADirect = String()) {
    SQLLEN count = -2;
    Execute(ARows, AOffset, count, AExact, ADirect);
    return count;
  }
};

void SetInt(TODBCVariable* AVar, SQLLEN ARow, int64_t AValue) { AVar->SetData(ARow, &AValue, sizeof AValue); }
void SetText(TODBCVariable* AVar, SQLLEN ARow, const std::string& AValue) {
  AVar->SetData(ARow, AValue.data(), static_cast<SQLLEN>(AValue.size()));
}

// An INSERT of ids and names into ATable, bound for ARows rows: row r has id AFirstId + r and the
// name "name <id>".
std::unique_ptr<TCmd> Inserter(TODBCConnection* AConnection, const std::string& ATable, SQLULEN ARows,
                               int64_t AFirstId, bool AParamSets, TODBCBindingKind AKind = TODBCBindingKind::bkColumnWise) {
  auto cmd = std::make_unique<TCmd>(AConnection, nullptr);
  cmd->SetParamSetSupported(AParamSets);
  cmd->SetVarBindingKind(AKind);
  cmd->Prepare(Sql("INSERT INTO %1 (id, name) VALUES (?, ?)", ATable));
  TODBCVariable* id = cmd->AddInt();
  TODBCVariable* name = cmd->AddText(40);
  cmd->BindParameters(ARows, false);
  for (SQLULEN r = 0; r < ARows; ++r) {
    SetInt(id, static_cast<SQLLEN>(r), AFirstId + static_cast<int64_t>(r));
    SetText(name, static_cast<SQLLEN>(r), "name " + std::to_string(AFirstId + static_cast<int64_t>(r)));
  }
  return cmd;
}

// The rows of a query as text, in one string per row.
std::vector<std::string> Query(TODBCConnection* AConnection, const String& ASQL) {
  TCmd select(AConnection, nullptr);
  select.Prepare(ASQL);
  select.Open(1, String());
  DescribeColumns(select);
  return FetchAll(select, 50);
}

std::vector<std::string> Ids(TODBCConnection* AConnection, const std::string& ATable) {
  return Query(AConnection, Sql("SELECT id FROM %1 ORDER BY id", ATable));
}

std::vector<std::string> Range(int AFrom, int ATo) {
  std::vector<std::string> out;
  for (int i = AFrom; i < ATo; ++i) out.push_back(std::to_string(i));
  return out;
}

class ODBCCommandTest : public ODBCStatementTest, public testing::WithParamInterface<TCmdCase> {
 protected:
  void SetUp() override {
    ODBCStatementTest::SetUp();
    Connection = ConnectTo(GetParam().FDriver);
    Table = QXTestUniqueName("qx_cmd_");
    TTestStatement raw(Connection.get());
    raw.Exec(Sql(GetParam().FCreate, Table));
  }
  void TearDown() override {
    if (Connection) {
      TTestStatement raw(Connection.get());
      raw.SetIgnoreErrors(true);
      raw.Exec(Sql("DROP TABLE %1", Table));
    }
    Connection.reset();
    ODBCStatementTest::TearDown();
  }
  std::unique_ptr<TODBCConnection> Connection;
  std::string Table;
};

// A prepared INSERT run twice with new values, a direct one, a query opened and fetched; an
// UPDATE of no rows changes nothing, and is an error only when it must be exact.
TEST_P(ODBCCommandTest, PreparedAndDirectExecution) {
  auto insert = Inserter(Connection.get(), Table, 1, 1, false);
  EXPECT_EQ(insert->NumParams(), 2);
  EXPECT_EQ(insert->Run(1), 1);
  SetInt(insert->GetParamList()->Items(0), 0, 2);
  SetText(insert->GetParamList()->Items(1), 0, "second");
  EXPECT_EQ(insert->Run(1), 1);
  TCmd direct(Connection.get(), nullptr);
  EXPECT_EQ(direct.Run(1, 0, false, Sql("INSERT INTO %1 (id, name) VALUES (3, 'third')", Table)), 1);
  EXPECT_EQ(Query(Connection.get(), Sql("SELECT id, name FROM %1 ORDER BY id", Table)),
            (std::vector<std::string>{"1|name 1", "2|second", "3|third"}));

  const String none = Sql("UPDATE %1 SET name = 'x' WHERE id = 99", Table);
  TCmd update(Connection.get(), nullptr);
  EXPECT_EQ(update.Run(1, 0, false, none), 0);
  update.Close();
  auto raised = Raised([&] { update.Run(1, 0, true, none); });
  if (GetParam().FNoDataOnNoRows) {
    ASSERT_NE(raised, nullptr);
    EXPECT_EQ(raised->GetKind(), TQXCommandExceptionKind::ekNoDataFound);
  } else {
    EXPECT_EQ(raised, nullptr);
  }
  TCmd changed(Connection.get(), nullptr);
  EXPECT_EQ(changed.Run(1, 0, true, Sql("UPDATE %1 SET name = 'x' WHERE id > 1", Table)), 2);
}

// A whole array, then a part of one from an offset: the parameter-set size is the part's while it
// runs and the whole array's afterwards, and only the part's rows are inserted, each once.
TEST_P(ODBCCommandTest, ArraysWholeAndFromAnOffset) {
  auto whole = Inserter(Connection.get(), Table, 10, 0, true);
  EXPECT_EQ(whole->Run(10), 10);
  EXPECT_EQ(Ids(Connection.get(), Table), Range(0, 10));

  auto part = Inserter(Connection.get(), Table, 10, 100, true);
  EXPECT_EQ(part->Run(10, 5), 5);
  EXPECT_EQ(part->GetPARAMSET_SIZE(), 10u);
  EXPECT_EQ(part->GetParamList()->GetBuffer()->GetShifted(), 0);
  std::vector<std::string> expected = Range(0, 10);
  for (const std::string& id : Range(105, 110)) expected.push_back(id);
  EXPECT_EQ(Ids(Connection.get(), Table), expected);
}

// A key met twice inside an array from an offset. The drivers tell it differently: the stand-in
// runs the other rows and warns of the one, numbered; psqlODBC fails every row of the array;
// SQLite's driver stops there, MariaDB's fails the array as a whole, neither telling the row. An
// error row is never one outside the call's rows, and run one row per call (as the command does
// to find it) the failing row is reported at its row of the whole array.
TEST_P(ODBCCommandTest, AUniqueViolationIsReportedAtItsRow) {
  TCmd existing(Connection.get(), nullptr);
  existing.Run(1, 0, false, Sql("INSERT INTO %1 (id, name) VALUES (106, 'there')", Table));
  auto insert = Inserter(Connection.get(), Table, 10, 100, true);
  auto raised = Raised([&] { insert->Run(10, 2); });
  EODBCNativeException* error = raised ? raised.get() : Connection->GetInfo();
  ASSERT_NE(error, nullptr);
  for (int i = 0; i < error->GetErrorCount(); ++i) {
    const int row = error->GetErrors(i)->GetRowIndex();
    EXPECT_TRUE(row == -1 || (row >= 2 && row < 10)) << row;
  }
  if (!raised) {
    EXPECT_EQ(error->GetErrors(0)->GetRowIndex(), 6);
  }
  EXPECT_EQ(insert->GetPARAMSET_SIZE(), 10u);
  EXPECT_EQ(insert->GetParamList()->GetBuffer()->GetShifted(), 0);

  std::vector<int> failed;
  for (int row = 2; row < 10; ++row) {
    auto one = Inserter(Connection.get(), Table, static_cast<SQLULEN>(row + 1), 100, true);
    if (auto e = Raised([&] { one->Run(static_cast<SQLULEN>(row + 1), static_cast<SQLULEN>(row)); })) {
      failed.push_back(row);
      EXPECT_EQ(e->GetErrors(0)->GetRowIndex(), row);
    }
  }
  EXPECT_NE(std::find(failed.begin(), failed.end(), 6), failed.end()) << testing::PrintToString(failed);
}

// Row-wise binding without values at execution: every row once, the array ends (it once went
// round without end on the first row).
TEST_P(ODBCCommandTest, RowWiseArraysRunEachRowOnce) {
  for (bool sets : {true, false}) {
    SCOPED_TRACE(sets ? "parameter sets" : "one row per call");
    const int64_t first = sets ? 0 : 100;
    auto insert = Inserter(Connection.get(), Table, 6, first, sets, TODBCBindingKind::bkRowWise);
    EXPECT_EQ(insert->Run(6, 1), 5);
    EXPECT_EQ(insert->GetParamList()->GetBuffer()->GetShifted(), 0);
  }
  std::vector<std::string> expected = Range(1, 6);
  for (const std::string& id : Range(101, 106)) expected.push_back(id);
  EXPECT_EQ(Ids(Connection.get(), Table), expected);
}

// Long values sent at execution: 1 MB of text and of bytes, a NULL among them, two long texts in
// one row, over several rows, column- and row-wise; each lands in its own row.
TEST_P(ODBCCommandTest, LongValuesAtExecution) {
  const std::string table = QXTestUniqueName("qx_long_");
  TTestStatement raw(Connection.get());
  raw.Exec(Sql(GetParam().FCreateLong, table));
  const std::string mb(1048576, 'm');
  std::string bytes(1048576, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  struct TRow {
    const std::string* FText;  // null: NULL
    std::string FBytes;
    std::string FOther;
  };
  const std::vector<TRow> rows = {{&mb, bytes, "first"}, {nullptr, "xy", "second"}, {&mb, std::string(3, '\1'), ""},
                                  {nullptr, "", "fourth"}};
  int64_t id = 0;
  for (TODBCBindingKind kind : {TODBCBindingKind::bkColumnWise, TODBCBindingKind::bkRowWise}) {
    SCOPED_TRACE(kind == TODBCBindingKind::bkRowWise ? "row-wise" : "column-wise");
    TCmd insert(Connection.get(), nullptr);
    insert.SetParamSetSupported(true);
    insert.SetVarBindingKind(kind);
    insert.SetStrsEmpty2Null(true);
    insert.Prepare(Sql("INSERT INTO %1 (id, t, b, u) VALUES (?, ?, ?, ?)", table));
    TODBCVariable* ids = insert.AddInt();
    TODBCVariable* text = insert.AddLongText();
    TODBCVariable* blob = insert.AddLongBinary();
    TODBCVariable* other = insert.AddLongText();
    insert.BindParameters(rows.size(), false);
    for (size_t r = 0; r < rows.size(); ++r) {
      const auto row = static_cast<SQLLEN>(r);
      SetInt(ids, row, id + row);
      if (rows[r].FText) SetText(text, row, *rows[r].FText);
      else text->SetData(row, nullptr, 0);
      SetText(blob, row, rows[r].FBytes);
      SetText(other, row, rows[r].FOther);
    }
    EXPECT_EQ(insert.Run(rows.size()), static_cast<SQLLEN>(rows.size()));
    id += static_cast<int64_t>(rows.size());
  }
  TCmd select(Connection.get(), nullptr);
  select.SetStrsEmpty2Null(false);
  select.Prepare(Sql("SELECT id, t, b, u FROM %1 ORDER BY id", table));
  select.Open(1, String());
  select.AddCol(1, SQL_INTEGER, 10, SQL_C_SBIGINT);
  select.AddCol(2, SQL_LONGVARCHAR, C_ODBCUnlimited, SQL_C_CHAR);
  select.AddCol(3, SQL_LONGVARBINARY, C_ODBCUnlimited, SQL_C_BINARY);
  select.AddCol(4, SQL_LONGVARCHAR, C_ODBCUnlimited, SQL_C_CHAR);
  auto value = [&](int AColumn) -> std::string {
    void* data = nullptr;
    SQLLEN size = 0;
    if (!select.GetColumnList()->Items(AColumn)->GetData(0, data, size, true)) return "<null>";
    return std::string(static_cast<const char*>(data), static_cast<size_t>(size));
  };
  for (int64_t i = 0; i < id; ++i) {
    SCOPED_TRACE(testing::Message() << "row " << i);
    ASSERT_EQ(select.Fetch(1), 1u);
    const TRow& row = rows[static_cast<size_t>(i) % rows.size()];
    EXPECT_EQ(value(1) == (row.FText ? *row.FText : "<null>"), true) << value(1).size();
    EXPECT_EQ(value(2) == (row.FBytes.empty() ? "<null>" : row.FBytes), true) << value(2).size();
    EXPECT_EQ(value(3), row.FOther.empty() ? "<null>" : row.FOther);
  }
  EXPECT_EQ(select.Fetch(1), 0u);
  select.Close();
  raw.Exec(Sql("DROP TABLE %1", table));
}

INSTANTIATE_TEST_SUITE_P(Drivers, ODBCCommandTest, testing::ValuesIn(CCmdCases),
                         [](const testing::TestParamInfo<TCmdCase>& AInfo) { return AInfo.param.FDriver; });

// The stand-in's personas: the habits of drivers whose servers are not here.
class ODBCCommandPersonaTest : public ODBCStatementTest {
 protected:
  std::unique_ptr<TODBCConnection> Open(const std::string& APersona, const std::string& AExtra = "") {
    auto connection = ConnectPersona(APersona, AExtra);
    TTestStatement raw(connection.get());
    raw.Exec(u"CREATE TABLE t (id INTEGER PRIMARY KEY, name VARCHAR(40))");
    return connection;
  }
};

// The rows of an array counted by their status: those that ran, also with a warning; not those
// that failed (the warning of a partly failed array is collected).
TEST_F(ODBCCommandPersonaTest, ArrayCountsFromTheStatusArray) {
  auto connection = Open("db2");
  auto warned = Inserter(connection.get(), "t", 6, 0, true);
  Standin().AddHandler("^INSERT", "info", "01000|5|every row warns");
  EXPECT_EQ(warned->Run(6, 1), 5);
  for (SQLULEN i = 0; i < 5; ++i)
    EXPECT_EQ(warned->GetParamList()->GetBuffer()->GetRowStatusArr(i), SQL_PARAM_SUCCESS_WITH_INFO);
  ASSERT_NE(connection->GetInfo(), nullptr);
  Standin().Reset();
  auto partly = Inserter(connection.get(), "t", 6, 3, true);
  EXPECT_EQ(partly->Run(6), 3) << "ids 3 to 5 are there";
  ASSERT_NE(connection->GetInfo(), nullptr);
  EXPECT_EQ(Ids(connection.get(), "t"), Range(1, 9));
}

// A driver that takes the parameter-set size but runs only the first row: the array fails as a
// whole (ekArrExecMalfunc), the count tells the one row it ran, and the statement is as before.
TEST_F(ODBCCommandPersonaTest, AnArrayRunInPartIsAMalfunction) {
  auto connection = Open("db2", ";QX_HABIT_ONE_PARAM_ROW=1");
  for (SQLULEN offset : {0u, 2u}) {
    SCOPED_TRACE(testing::Message() << "offset " << offset);
    auto insert = Inserter(connection.get(), "t", 5, static_cast<int64_t>(offset) * 10, true);
    SQLLEN count = -2;
    try {
      insert->Execute(5, offset, count, false, String());
      FAIL() << "a part of the array passed for all of it";
    } catch (const EODBCNativeException& e) {
      EXPECT_EQ(e.GetKind(), TQXCommandExceptionKind::ekArrExecMalfunc);
      EXPECT_NE(e.GetMessage().find(Format(u"[1] of the [%d]", {static_cast<int>(5 - offset)})), String::npos)
          << Utf8Encode(e.GetMessage());
    }
    EXPECT_EQ(count, 1);
    EXPECT_EQ(insert->GetPARAMSET_SIZE(), 5u);
    EXPECT_EQ(insert->GetParamList()->GetBuffer()->GetShifted(), 0);
  }
  // The same driver runs single rows as asked.
  auto single = Inserter(connection.get(), "t", 1, 7, true);
  EXPECT_EQ(single->Run(1), 1);
  EXPECT_EQ(Ids(connection.get(), "t"), (std::vector<std::string>{"0", "7", "22"}));
}

// Error rows: the driver's own row numbers, counted from the whole array, and the same rows from
// the status array when the driver numbers none (Informix raises a batch's warning of a failed
// row); a failure of the whole call gives a one-row part the row it ran; FreeTDS finds the
// status entries it does not fill marked as unavailable, other drivers as unused.
TEST_F(ODBCCommandPersonaTest, RowsOfErrors) {
  auto connection = Open("db2");
  auto insert = Inserter(connection.get(), "t", 10, 0, true);
  EXPECT_EQ(insert->Run(10), 10);
  auto numbered = Raised([&] { insert->Run(10, 3); });
  ASSERT_NE(numbered, nullptr);
  std::vector<int> rows;
  for (int i = 0; i < numbered->GetErrorCount(); ++i) rows.push_back(numbered->GetErrors(i)->GetRowIndex());
  EXPECT_EQ(rows, (std::vector<int>{3, 4, 5, 6, 7, 8, 9}));

  for (const char* numbers : {"", ";QX_HABIT_NO_ROW_NUMBERS=1"}) {
    SCOPED_TRACE(*numbers ? "from the status array" : "numbered by the driver");
    auto informix = Open("informix", numbers);
    TTestStatement some(informix.get());
    some.Exec(u"INSERT INTO t VALUES (5, 'five')");
    some.Exec(u"INSERT INTO t VALUES (8, 'eight')");
    auto partly = Inserter(informix.get(), "t", 10, 0, true);
    auto raised = Raised([&] { partly->Run(10, 3); });
    ASSERT_NE(raised, nullptr);
    std::vector<int> failed;
    for (int i = 0; i < raised->GetErrorCount(); ++i) failed.push_back(raised->GetErrors(i)->GetRowIndex());
    EXPECT_EQ(failed, (std::vector<int>{5, 8}));
  }

  Standin().FailNext("SQLExecute", "HY000", "the call failed");
  auto whole = Raised([&] { insert->Run(10, 9); });
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(whole->GetErrors(0)->GetRowIndex(), 9);

  for (const char* persona : {"freetds", "db2"}) {
    SCOPED_TRACE(persona);
    auto other = Open(persona);
    auto failing = Inserter(other.get(), "t", 4, 0, true);
    Standin().FailNext("SQLExecute", "HY000", "the call failed");
    auto raised = Raised([&] { failing->Run(4); });
    ASSERT_NE(raised, nullptr);
    EXPECT_EQ(raised->GetErrors(0)->GetRowIndex(), -1) << "no row ran, none failed";
    const SQLUSMALLINT expected = std::string(persona) == "freetds" ? SQL_PARAM_DIAG_UNAVAILABLE : SQL_PARAM_UNUSED;
    for (SQLULEN i = 0; i < 4; ++i) EXPECT_EQ(failing->GetParamList()->GetBuffer()->GetRowStatusArr(i), expected);
  }
}

// SQL Server's counts: a one-row part of an array counts its row on success and on a warning of
// low severity (a higher one is an error); with NOCOUNT on, a single row's count is not known.
TEST_F(ODBCCommandPersonaTest, SqlServerCounts) {
  auto connection = Open("mssql11");
  auto insert = Inserter(connection.get(), "t", 4, 0, true);
  EXPECT_EQ(insert->Run(4, 3), 1);
  Standin().AddHandler("^INSERT", "info", "01000|50000|just so|10|1|1||standin");
  SetInt(insert->GetParamList()->Items(0), 3, 5);
  EXPECT_EQ(insert->Run(4, 3), 1);
  ASSERT_NE(connection->GetInfo(), nullptr);
  Standin().Reset();
  Standin().AddHandler("^INSERT", "info", "01000|50000|as bad as an error|16|1|1||standin");
  SetInt(insert->GetParamList()->Items(0), 3, 6);
  EXPECT_NE(Raised([&] { insert->Run(4, 3); }), nullptr);
  Standin().Reset();

  auto single = Inserter(connection.get(), "t", 1, 50, true);
  EXPECT_EQ(single->Run(1), 1);
  single->SetSQLLenAttribute(TODBCCommandStatement::C_SS_NOCOUNT_STATUS, 1);
  SetInt(single->GetParamList()->Items(0), 0, 51);
  EXPECT_EQ(single->Run(1), -1);
  SQLLEN count = 0;
  single->UpdateRowsAffected(count);
  EXPECT_EQ(count, -1);
  EXPECT_EQ(Ids(connection.get(), "t"), (std::vector<std::string>{"3", "5", "6", "50", "51"}));
}

// Access answers HY010 for the row count of a statement cancelled while it ran: the failure is an
// abort there, and only there.
TEST_F(ODBCCommandPersonaTest, AccessRowCountSequenceErrorIsAnAbort) {
  struct TCase {
    const char* FPersona;
    const char* FState;
    TQXCommandExceptionKind FKind;
  };
  for (const TCase& c : {TCase{"ace", "HY010", TQXCommandExceptionKind::ekCmdAborted},
                         TCase{"jet", "HY010", TQXCommandExceptionKind::ekCmdAborted},
                         TCase{"ace", "HY000", TQXCommandExceptionKind::ekOther},
                         TCase{"db2", "HY010", TQXCommandExceptionKind::ekOther}}) {
    SCOPED_TRACE(testing::Message() << c.FPersona << " " << c.FState);
    auto connection = Open(c.FPersona);
    auto insert = Inserter(connection.get(), "t", 1, 1, false);
    Standin().FailNext("SQLRowCount", c.FState, "Function sequence error");
    auto raised = Raised([&] { insert->Run(1); });
    ASSERT_NE(raised, nullptr);
    EXPECT_EQ(raised->GetErrors(0)->GetKind(), c.FKind);
    EXPECT_EQ(raised->GetODBCErrors(0)->GetSQLState(), Utf8ToString(c.FState));
  }
}

// A value at execution the driver refuses: the failure is raised, and the statement takes the
// next execution (it no longer waits for the values of the failed one).
TEST_F(ODBCCommandPersonaTest, AFailedValueAtExecutionLeavesTheStatementReady) {
  auto connection = Open("db2");
  TTestStatement raw(connection.get());
  raw.Exec(u"CREATE TABLE l (id INTEGER, t TEXT)");
  TCmd insert(connection.get(), nullptr);
  insert.Prepare(u"INSERT INTO l (id, t) VALUES (?, ?)");
  TODBCVariable* id = insert.AddInt();
  TODBCVariable* text = insert.AddLongText();
  insert.BindParameters(1, false);
  SetInt(id, 0, 1);
  SetText(text, 0, std::string(300000, 'l'));
  Standin().FailNext("SQLPutData", "HY000", "the value was refused");
  auto raised = Raised([&] { insert.Run(1); });
  ASSERT_NE(raised, nullptr);
  EXPECT_NE(raised->GetMessage().find(u"the value was refused"), String::npos) << Utf8Encode(raised->GetMessage());
  EXPECT_EQ(insert.Run(1), 1);
  EXPECT_EQ(Query(connection.get(), u"SELECT id, length(t) FROM l"), std::vector<std::string>{"1|300000"});
}

// The parameter trace of an array from an offset: "Param" with the first row's value, then
// "  ... Data" per further row; the output trace has the output parameters only.
TEST_F(ODBCCommandPersonaTest, ParameterDumps) {
  auto* client = TQXObject::CreateInstance<TTestMoniClient>();
  IPtr<IQXMoniClient> monitor(static_cast<IQXMoniClient*>(client));
  TObject tracingClient;
  Lib->ActivateTracing(monitor.Get(), &tracingClient);
  {
    auto connection = Open("db2");
    connection->SetTracing(true);
    auto insert = Inserter(connection.get(), "t", 4, 10, true);
    insert->GetParamList()->Items(1)->SetData(2, nullptr, 0);
    EXPECT_EQ(insert->Run(4, 1), 3);
  }
  Lib->DeactivateTracing(&tracingClient);
  std::vector<String> lines = client->Lines(TQXMoniEventKind::ekCmdDataIn);
  EXPECT_EQ(lines,
            (std::vector<String>{
                u"ekCmdDataIn esProgress Param N=1 Name=#1 @Mode=INPUT @Type=SBIGINT Size=10 Len=8 @Data(1)=11",
                u"ekCmdDataIn esProgress   ... Data I=2 L=8 @V=12",
                u"ekCmdDataIn esProgress   ... Data I=3 L=8 @V=13",
                u"ekCmdDataIn esProgress Param N=2 Name=#2 @Mode=INPUT @Type=CHAR Size=40 Len=7 @Data(1)='name 11'",
                u"ekCmdDataIn esProgress   ... Data I=2 L=0 @V=NULL",
                u"ekCmdDataIn esProgress   ... Data I=3 L=7 @V='name 13'"}));
}

}  // namespace
