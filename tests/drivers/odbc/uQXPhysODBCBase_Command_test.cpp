// The bridge's command on SQLite ODBC, psqlODBC and MariaDB ODBC and on the stand-in's personas:
// every column type written through parameters and fetched back into local tables, column
// descriptions, DML and array DML with and without parameter sets, parameter faults, procedures
// with output parameters, several result sets, statement setup by cursor and database kind, and
// abort.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "RtlBcd.h"
#include "RtlDateTime.h"
#include "RtlVarCustom.h"
#include "uQXDatSManager.h"
#include "uQXPhysODBCDriver_fixture.h"
#include "uQXTestCommand_fixture.h"

namespace QuonixTest {
namespace {

using F = TFieldType;
using D = TQXDataType;
using A = TQXDataAttribute;
using P = TQXPhysODBCStatementProp;

String Sql(const std::string& AText, const String& ATable) {
  std::string text = AText;
  const std::string table = Utf8Encode(ATable);
  for (size_t at; (at = text.find("%1")) != std::string::npos;) text.replace(at, 2, table);
  return Utf8ToString(text);
}

TQXPhysODBCCommand* OdbcCmd(const IPtr<IQXPhysCommand>& ACmd) {
  return dynamic_cast<TQXPhysODBCCommand*>(static_cast<TQXPhysCommand*>(ACmd.Get()));
}

// The rows of a local table, each as its values' texts joined by "|" (NULL as "<null>").
std::vector<std::string> Texts(TQXDatSTable* ATable) {
  std::vector<std::string> out;
  for (int r = 0; r < ATable->GetRows()->GetCount(); ++r) {
    std::string line;
    for (int c = 0; c < ATable->GetColumns()->GetCount(); ++c) {
      const Variant v = ATable->GetRows()->GetItemsI(r)->GetData(c);
      if (c > 0) line += "|";
      line += VarIsNull(v) ? "<null>" : Utf8Encode(VarToStr(v));
    }
    out.push_back(line);
  }
  return out;
}

// A test on one connection of the driver the parameter names; tables it names go at its end.
class ODBCBridgeCmdTest : public ODBCDriverTest {
 protected:
  void TearDown() override {
    if (Conn) {
      for (const String& table : Tables) {
        try {
          Exec(Conn, u"DROP TABLE " + table);
        } catch (...) {
        }
      }
      Conn = nullptr;
    }
    ODBCDriverTest::TearDown();
  }
  IPtr<IQXPhysConnection> Open(const std::string& ADriver, const String& AExtra = String()) {
    if (ADriver == "sqlite")
      return Connect(u"DriverID=ODBC;DataSource=qx_sqlite" + (AExtra.empty() ? String() : u";" + AExtra));
    if (ADriver == "postgres" || ADriver == "mariadb") return ConnectServer(ADriver.c_str(), AExtra);
    return ConnectPersona(ADriver, AExtra);
  }
  // A table name of this test, dropped at its end.
  String Table(const std::string& APrefix) {
    Tables.push_back(Utf8ToString(QXTestUniqueName(APrefix)));
    return Tables.back();
  }
  std::vector<std::string> Query(const String& ASQL) {
    IPtr<IQXPhysCommand> cmd = QXCommand(Conn.Get(), ASQL);
    return Texts(QXFetch(cmd.Get()).get());
  }

  IPtr<IQXPhysConnection> Conn;
  std::vector<String> Tables;
};

class ODBCBridgeCmdDriverTest : public ODBCBridgeCmdTest, public testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    ODBCBridgeCmdTest::SetUp();
    Conn = Open(GetParam());
  }
  bool Is(const char* AName) const { return std::string(GetParam()) == AName; }
};

INSTANTIATE_TEST_SUITE_P(Drivers, ODBCBridgeCmdDriverTest, testing::Values("sqlite", "postgres", "mariadb"),
                         [](const auto& AInfo) { return std::string(AInfo.param); });

// ---------------------------------------------------------------------------------------------
// Types

// One column type of a driver: the column's SQL type, the parameter's type and value, the local
// column's type, and the value's text when it comes back otherwise than it went.
struct TTypeCase {
  const char* Column;
  F Param;
  Variant Value;
  D Local;
  const char16_t* Back = nullptr;
};

std::vector<TTypeCase> TypeCases(const std::string& ADriver) {
  const TBcd bcd = StrToBcd(u"-12345.67", u'.');
  const TBcd wide = StrToBcd(u"123456789012345678901234.5678", u'.');
  TSQLTimeStamp stamp{2026, 12, 19, 13, 14, 15, 250};
  const Variant date(EncodeDate(2024, 2, 29));
  const Variant time(EncodeTime(23, 59, 58, 0));
  const String text = u"it's Zürich";
  const String memo = u"long\ntext " + String(5000, u'x');
  const Variant bytes(String(u"\x01\x27\x7e\x22"));
  if (ADriver == "sqlite")
    return {
        // The engine's integers are 64-bit ones, whatever the declared type.
        {"INTEGER", F::ftInteger, Variant(-2147483647 - 1), D::dtInt64},
        {"BIGINT", F::ftLargeint, Variant(int64_t{-9007199254740993}), D::dtInt64},
        {"SMALLINT", F::ftSmallint, Variant(-32768), D::dtInt64},
        {"DOUBLE", F::ftFloat, Variant(-2.25e100), D::dtDouble},
        // SQLite's driver describes NUMERIC as DOUBLE, texts as narrow ones and BLOB as BINARY of
        // 255, read as the engine keeps it: a BLOB of any length.
        {"NUMERIC(10,2)", F::ftFMTBcd, VarFMTBcdCreate(bcd), D::dtDouble},
        {"DATE", F::ftDate, date, D::dtDate},
        {"TIME", F::ftTime, time, D::dtTime},
        {"TIMESTAMP", F::ftTimeStamp, VarSQLTimeStampCreate(stamp), D::dtDateTimeStamp},
        {"VARCHAR(20)", F::ftWideString, Variant(text), D::dtAnsiString},
        {"TEXT", F::ftWideMemo, Variant(memo), D::dtMemo},
        {"BLOB", F::ftBlob, bytes, D::dtBlob},
        {"BIT", F::ftBoolean, Variant(true), D::dtBoolean},
    };
  if (ADriver == "postgres")
    return {
        {"integer", F::ftInteger, Variant(-2147483647 - 1), D::dtInt32},
        {"bigint", F::ftLargeint, Variant(int64_t{-9007199254740993}), D::dtInt64},
        {"smallint", F::ftSmallint, Variant(-32768), D::dtInt16},
        // psqlODBC gives real 9 digits: more than a single holds.
        {"real", F::ftSingle, Variant(1.5), D::dtDouble},
        {"double precision", F::ftFloat, Variant(-2.25e100), D::dtDouble},
        {"numeric(10,2)", F::ftFMTBcd, VarFMTBcdCreate(bcd), D::dtBCD},
        {"numeric(30,4)", F::ftFMTBcd, VarFMTBcdCreate(wide), D::dtFmtBCD},
        {"date", F::ftDate, date, D::dtDate},
        {"time", F::ftTime, time, D::dtTime},
        {"timestamp", F::ftTimeStamp, VarSQLTimeStampCreate(stamp), D::dtDateTimeStamp},
        {"varchar(20)", F::ftWideString, Variant(text), D::dtWideString},
        {"char(4)", F::ftFixedWideChar, Variant(String(u"ab")), D::dtWideString},
        {"text", F::ftWideMemo, Variant(memo), D::dtWideMemo},
        {"bytea", F::ftBlob, bytes, D::dtBlob},
        // psqlODBC describes booleans as characters (BoolsAsChar).
        {"boolean", F::ftBoolean, Variant(true), D::dtAnsiString, u"1"},
        {"uuid", F::ftGuid, Variant(String(u"{6F9619FF-8B86-D011-B42D-00C04FC964FF}")), D::dtGUID},
    };
  return {
      {"INT", F::ftInteger, Variant(-2147483647 - 1), D::dtInt32},
      {"BIGINT", F::ftLargeint, Variant(int64_t{-9007199254740993}), D::dtInt64},
      {"SMALLINT", F::ftSmallint, Variant(-32768), D::dtInt16},
      {"TINYINT", F::ftShortint, Variant(-128), D::dtSByte},
      {"INT UNSIGNED", F::ftLongWord, Variant(int64_t{4294967295}), D::dtUInt32},
      {"FLOAT", F::ftSingle, Variant(1.5), D::dtSingle},
      {"DOUBLE", F::ftFloat, Variant(-2.25e100), D::dtDouble},
      {"DECIMAL(10,2)", F::ftFMTBcd, VarFMTBcdCreate(bcd), D::dtBCD},
      {"DECIMAL(30,4)", F::ftFMTBcd, VarFMTBcdCreate(wide), D::dtFmtBCD},
      {"DATE", F::ftDate, date, D::dtDate},
      {"TIME", F::ftTime, time, D::dtTime},
      {"DATETIME(3)", F::ftTimeStamp, VarSQLTimeStampCreate(stamp), D::dtDateTimeStamp},
      {"VARCHAR(20)", F::ftWideString, Variant(text), D::dtWideString},
      {"CHAR(4)", F::ftFixedWideChar, Variant(String(u"ab")), D::dtWideString},
      {"LONGTEXT", F::ftWideMemo, Variant(memo), D::dtWideMemo},
      {"VARBINARY(10)", F::ftVarBytes, bytes, D::dtByteString},
      {"LONGBLOB", F::ftBlob, bytes, D::dtBlob},
      // BOOLEAN is TINYINT(1) there.
      {"BOOLEAN", F::ftBoolean, Variant(true), D::dtSByte, u"1"},
      // Its driver writes a bit's indicator only for NULL.
      {"BIT", F::ftBoolean, Variant(true), D::dtBoolean},
  };
}

TEST_P(ODBCBridgeCmdDriverTest, EveryColumnTypeIsWrittenAndFetchedBackWithItsNull) {
  for (const TTypeCase& c : TypeCases(GetParam())) {
    SCOPED_TRACE(c.Column);
    const String t = Table("qx_brt_");
    Exec(Conn, Sql("CREATE TABLE %1 (id INTEGER, x " + std::string(c.Column) + ")", t));
    IPtr<IQXPhysCommand> ins = QXCommand(Conn.Get(), Sql("INSERT INTO %1 VALUES (:id, :x)", t));
    TQXParams* params = ins->GetParams();
    params->SetArraySize(2);
    params->ParamByName(u"ID")->SetDataType(F::ftInteger);
    params->ParamByName(u"ID")->SetAsIntegers(0, 1);
    params->ParamByName(u"ID")->SetAsIntegers(1, 2);
    TQXParam* x = params->ParamByName(u"X");
    x->SetDataType(c.Param);
    x->SetAsVariants(0, c.Value);
    x->Clear(1);
    ins->Execute(2, 0, true);
    EXPECT_EQ(ins->GetRowsAffected(), 2);

    IPtr<IQXPhysCommand> sel = QXCommand(Conn.Get(), Sql("SELECT x FROM %1 ORDER BY id", t));
    sel->GetOptions()->GetFetchOptions()->SetItems(
        {TQXFetchItem::fiBlobs, TQXFetchItem::fiDetails, TQXFetchItem::fiMeta});
    std::unique_ptr<TQXDatSTable> table = QXFetch(sel.Get());
    ASSERT_EQ(table->GetRows()->GetCount(), 2);
    EXPECT_EQ(table->GetColumns()->GetItemsI(0)->GetDataType(), c.Local);
    Variant back = table->GetRows()->GetItemsI(0)->GetData(0);
    if (VarIsArray(back)) {
      // Byte strings come back as byte arrays; the parameter took them as the text of the bytes.
      String bytes;
      for (uint8_t b : VarArrayToBytes(back)) bytes += static_cast<char16_t>(b);
      back = Variant(bytes);
    }
    if (c.Back)
      EXPECT_EQ(Utf8Encode(VarToStr(back)), Utf8Encode(c.Back));
    else if (c.Param == F::ftFMTBcd || c.Param == F::ftTimeStamp || c.Param == F::ftGuid)
      EXPECT_EQ(Utf8Encode(VarToStr(back)), Utf8Encode(VarToStr(c.Value)));
    else
      EXPECT_TRUE(back == c.Value) << Utf8Encode(VarToStr(back));

    EXPECT_TRUE(VarIsNull(table->GetRows()->GetItemsI(1)->GetData(0)));
  }
}

// Origin names and attributes of described columns: the auto-increment key, a fixed-length
// text, an expression.
TEST_F(ODBCBridgeCmdTest, ColumnsCarryTheirOriginAndAttributes) {
  // SQLite's driver reports no auto-increment key through its columns.
  for (const char* driver : {"postgres", "mariadb"}) {
    SCOPED_TRACE(driver);
    Conn = Open(driver);
    const String t = Table("qx_bro_");
    Exec(Conn, Sql(std::string(driver) == "mariadb"
                       ? "CREATE TABLE %1 (id INT AUTO_INCREMENT PRIMARY KEY, c CHAR(4) NOT NULL)"
                       : "CREATE TABLE %1 (id INT GENERATED ALWAYS AS IDENTITY PRIMARY KEY, c CHAR(4) NOT NULL)",
                   t));
    IPtr<IQXPhysCommand> cmd = QXCommand(Conn.Get(), Sql("SELECT id, c, id + 1 AS e FROM %1", t));
    std::unique_ptr<TQXDatSTable> table = QXFetch(cmd.Get());
    const std::vector<TQXODBCVarInfoRec>& cols = OdbcCmd(cmd)->GetColInfos();
    ASSERT_EQ(cols.size(), 3u);
    EXPECT_TRUE(cols[0].FAttrs.Contains(A::caAutoInc));
    EXPECT_EQ(Utf8Encode(cols[0].FOriginTabName), Utf8Encode(t));
    EXPECT_EQ(Utf8Encode(cols[0].FOriginColName), "id");
    EXPECT_TRUE(cols[1].FAttrs.Contains(A::caFixedLen));
    EXPECT_FALSE(cols[1].FAttrs.Contains(A::caAllowNull));
    EXPECT_EQ(Utf8Encode(cols[1].FOriginColName), "c");
    EXPECT_TRUE(cols[2].FOriginColName.empty()) << "an expression has no origin";
    // The local table takes the attributes.
    EXPECT_TRUE(table->GetColumns()->GetItemsI(0)->GetActualAttributes().Contains(A::caAutoInc));
    cmd = nullptr;
    Exec(Conn, u"DROP TABLE " + t);
    Tables.clear();
  }
}

// MariaDB's driver describes BIGINT UNSIGNED as unsigned: its values above the signed 64-bit
// range reach the local table whole, as unsigned values.
TEST_F(ODBCBridgeCmdTest, UnsignedBigIntsAboveTheSignedRangeComeBackWhole) {
  Conn = Open("mariadb");
  const String t = Table("qx_bru_");
  Exec(Conn, Sql("CREATE TABLE %1 (id INT, v BIGINT UNSIGNED)", t));
  Exec(Conn, Sql("INSERT INTO %1 VALUES (1, 18446744073709551615), (2, 9223372036854775808)", t));
  IPtr<IQXPhysCommand> cmd = QXCommand(Conn.Get(), Sql("SELECT v FROM %1 ORDER BY id", t));
  std::unique_ptr<TQXDatSTable> table = QXFetch(cmd.Get());
  ASSERT_EQ(table->GetRows()->GetCount(), 2);
  EXPECT_EQ(table->GetColumns()->GetItemsI(0)->GetDataType(), D::dtUInt64);
  for (const auto& [row, text] : {std::pair{0, "18446744073709551615"}, std::pair{1, "9223372036854775808"}}) {
    const Variant v = table->GetRows()->GetItemsI(row)->GetData(0);
    EXPECT_EQ(v.VarType(), varUInt64);
    EXPECT_EQ(Utf8Encode(VarToStr(v)), text);
  }
}

// ---------------------------------------------------------------------------------------------
// DML

// The drivers of the array tests: the three real ones with parameter sets, and a driver that
// takes one parameter row at a time.
class ODBCBridgeCmdArrayTest : public ODBCBridgeCmdDriverTest {};

INSTANTIATE_TEST_SUITE_P(Drivers, ODBCBridgeCmdArrayTest, testing::Values("sqlite", "postgres", "mariadb", "bare"),
                         [](const auto& AInfo) { return std::string(AInfo.param); });

// An INSERT of (id, name) into ATable for AROWS parameter rows: row r has id AFirst + r.
IPtr<IQXPhysCommand> Inserter(IQXPhysConnection* AConn, const String& ATable, int ARows, int AFirst) {
  IPtr<IQXPhysCommand> cmd = QXCommand(AConn, Sql("INSERT INTO %1 (id, name) VALUES (:id, :name)", ATable));
  TQXParams* params = cmd->GetParams();
  params->SetArraySize(ARows);
  params->ParamByName(u"ID")->SetDataType(F::ftInteger);
  params->ParamByName(u"NAME")->SetDataType(F::ftWideString);
  for (int r = 0; r < ARows; ++r) {
    params->ParamByName(u"ID")->SetAsIntegers(r, AFirst + r);
    params->ParamByName(u"NAME")->SetAsWideStrings(r, u"n" + IntToStr(AFirst + r));
  }
  return cmd;
}

std::vector<std::string> IdNames(int AFrom, int ATo) {
  std::vector<std::string> out;
  for (int i = AFrom; i < ATo; ++i) out.push_back(std::to_string(i) + "|n" + std::to_string(i));
  return out;
}

TEST_P(ODBCBridgeCmdArrayTest, ArraysRunInBatchesFromAnyOffsetWithParameterSetsWhereTheDriverHasThem) {
  const String t = Table("qx_bra_");
  Exec(Conn, Sql("CREATE TABLE %1 (id INTEGER PRIMARY KEY, name VARCHAR(20))", t));
  IPtr<IQXPhysCommand> cmd = Inserter(Conn.Get(), t, 10, 0);
  cmd->GetOptions()->GetResourceOptions()->SetArrayDMLSize(4);
  cmd->Execute(6, 0, true);
  EXPECT_EQ(cmd->GetRowsAffected(), 6);
  EXPECT_EQ(OdbcCmd(cmd)->GetStatementProps().Contains(P::cpParamSet), !Is("bare"));
  cmd->Execute(10, 6, true);
  EXPECT_EQ(cmd->GetRowsAffected(), 4);
  EXPECT_EQ(Query(Sql("SELECT id, name FROM %1 ORDER BY id", t)), IdNames(0, 10));

  // A single row of the same command after the arrays.
  IPtr<IQXPhysCommand> one = Inserter(Conn.Get(), t, 1, 10);
  one->Execute(1, 0, true);
  EXPECT_EQ(one->GetRowsAffected(), 1);
  IPtr<IQXPhysCommand> upd = QXCommand(Conn.Get(), Sql("UPDATE %1 SET name = 'x' WHERE id >= 5", t));
  upd->Execute(1, 0, true);
  EXPECT_EQ(upd->GetRowsAffected(), 6);
}

// Counts the executions of the binding while it lives, and gives the binding its calls back.
class TExecutionCounter {
 public:
  explicit TExecutionCounter(TODBCLib* ALib) : FLib(ALib), FExecute(ALib->FSQLExecute) {
    Original() = FExecute;
    Count() = 0;
    FLib->FSQLExecute = [](SQLHSTMT AHandle) {
      ++Count();
      return Original()(AHandle);
    };
  }
  ~TExecutionCounter() { FLib->FSQLExecute = FExecute; }
  int Executions() const { return Count(); }

 private:
  static decltype(&SQLExecute)& Original() {
    static decltype(&SQLExecute) call = nullptr;
    return call;
  }
  static int& Count() {
    static int count = 0;
    return count;
  }
  TODBCLib* FLib;
  decltype(&SQLExecute) FExecute;
};

// Long values (bytes and text) of an array go to a driver with parameter sets in one execution,
// and every row keeps its own value, a NULL included.
TEST_P(ODBCBridgeCmdArrayTest, AnArrayOfLongValuesRunsAsOneExecution) {
  const String t = Table("qx_brl_");
  const char* bytes = Is("postgres") ? "bytea" : Is("mariadb") ? "LONGBLOB" : "BLOB";
  Exec(Conn, Sql("CREATE TABLE %1 (id INTEGER PRIMARY KEY, b " + std::string(bytes) + ", m TEXT)", t));
  IPtr<IQXPhysCommand> cmd = QXCommand(Conn.Get(), Sql("INSERT INTO %1 (id, b, m) VALUES (:id, :b, :m)", t));
  const int rows = 6;
  TQXParams* params = cmd->GetParams();
  params->SetArraySize(rows);
  params->ParamByName(u"ID")->SetDataType(F::ftInteger);
  params->ParamByName(u"B")->SetDataType(F::ftBlob);
  params->ParamByName(u"M")->SetDataType(F::ftWideMemo);
  std::vector<std::string> expected;
  for (int r = 0; r < rows; ++r) {
    params->ParamByName(u"ID")->SetAsIntegers(r, r);
    // Bytes with a zero inside, of a length of their own in every row; row 2 NULL.
    AnsiString b(static_cast<size_t>(r * 3 + 1), static_cast<char>('a' + r));
    b[0] = '\0';
    if (r == 2) params->ParamByName(u"B")->Clear(r);
    else params->ParamByName(u"B")->SetAsBlobs(r, b);
    const String m = String(static_cast<size_t>(r * 5 + 1), u'\u00e9') + IntToStr(r);
    params->ParamByName(u"M")->SetAsWideMemos(r, m);
    expected.push_back(std::to_string(r) + "|" + (r == 2 ? "<null>" : std::to_string(b.size())) + "|" +
                       Utf8Encode(m));
  }
  auto* connection = dynamic_cast<TQXPhysODBCConnectionBase*>(static_cast<TQXPhysConnection*>(Conn.Get()));
  ASSERT_NE(connection, nullptr);
  TExecutionCounter counter(connection->GetODBCConnection()->GetLib());
  cmd->Execute(rows, 0, true);
  EXPECT_EQ(cmd->GetRowsAffected(), rows);
  // SQLite's driver takes the bytes at execution, and so one row an execution.
  if (!Is("bare") && !Is("sqlite")) {
    EXPECT_EQ(counter.Executions(), 1);
  }
  const char* length = Is("postgres") ? "octet_length(b)" : "length(b)";
  EXPECT_EQ(Query(Sql("SELECT id, " + std::string(length) + ", m FROM %1 ORDER BY id", t)), expected);
}

TEST_P(ODBCBridgeCmdArrayTest, AFailingRowRaisesAndTheRowsBeforeItStay) {
  const String t = Table("qx_bra_");
  Exec(Conn, Sql("CREATE TABLE %1 (id INTEGER PRIMARY KEY, name VARCHAR(20))", t));
  Exec(Conn, Sql("INSERT INTO %1 VALUES (2, 'n2')", t));
  IPtr<IQXPhysCommand> cmd = Inserter(Conn.Get(), t, 5, 0);
  int row = -2;
  try {
    cmd->Execute(5, 0, true);
  } catch (EQXDBEngineException& e) {
    row = e.GetErrors(0)->GetRowIndex();
  }
  if (Is("bare")) {
    // One execution per row: the failing one is named, and the two before it are in.
    EXPECT_EQ(row, 2);
    EXPECT_EQ(Query(Sql("SELECT id, name FROM %1 ORDER BY id", t)), IdNames(0, 3));
  } else {
    EXPECT_NE(row, -2) << "the array raised";
  }
  // The statement is usable again after the failure.
  IPtr<IQXPhysCommand> next = Inserter(Conn.Get(), t, 1, 7);
  next->Execute(1, 0, true);
  EXPECT_EQ(Query(Sql("SELECT COUNT(*) FROM %1 WHERE id = 7", t)), (std::vector<std::string>{"1"}));
}

TEST_P(ODBCBridgeCmdDriverTest, ANumericWiderThanItsParameterIsRebound) {
  const String t = Table("qx_brn_");
  Exec(Conn, Sql(Is("sqlite") ? "CREATE TABLE %1 (x TEXT)" : "CREATE TABLE %1 (x DECIMAL(30,6))", t));
  IPtr<IQXPhysCommand> cmd = QXCommand(Conn.Get(), Sql("INSERT INTO %1 VALUES (:x)", t));
  TQXParam* x = cmd->GetParams()->GetItems(0);
  x->SetDataType(F::ftFMTBcd);
  x->SetPrecision(4);
  x->SetNumericScale(1);
  x->SetAsFMTBCD(StrToBcd(u"1.5", u'.'));
  cmd->Execute(1, 0, true);
  const SQLLEN prepared = OdbcCmd(cmd)->GetParInfos()[0].FColSize;
  // The prepare made the parameters anew: the item is looked up again.
  cmd->GetParams()->GetItems(0)->SetAsFMTBCD(StrToBcd(u"-123456789012.123456", u'.'));
  cmd->Execute(1, 0, true);
  EXPECT_GE(OdbcCmd(cmd)->GetParInfos()[0].FColSize, 18);
  EXPECT_GE(OdbcCmd(cmd)->GetParInfos()[0].FScale, 6);
  EXPECT_GE(OdbcCmd(cmd)->GetParInfos()[0].FColSize, prepared);
  IPtr<IQXPhysCommand> sel = QXCommand(Conn.Get(), Sql("SELECT x FROM %1", t));
  const std::vector<std::string> rows = Texts(QXFetch(sel.Get()).get());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], "1.5");
  EXPECT_EQ(rows[1], "-123456789012.123456");
}

TEST_P(ODBCBridgeCmdDriverTest, ParameterFaultsAreCodedErrorsAndWriteNothing) {
  const String t = Table("qx_brf_");
  Exec(Conn, Sql("CREATE TABLE %1 (x INTEGER)", t));
  struct TCase {
    const char* Name;
    std::function<void(TQXParam*)> Set;
    int Code;
  } cases[] = {
      {"no type", [](TQXParam* p) { p->Clear(); }, 335},
      {"an interval of no kind", [](TQXParam* p) {
         p->SetDataType(F::ftOraInterval);
         p->SetQXDataType(D::dtTimeIntervalFull);
       }, 336},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    IPtr<IQXPhysCommand> cmd = QXCommand(Conn.Get(), Sql("INSERT INTO %1 VALUES (:x)", t));
    c.Set(cmd->GetParams()->GetItems(0));
    EXPECT_EQ(QXCode([&] { cmd->Execute(1, 0, true); }), c.Code);
  }
  IPtr<IQXPhysCommand> cmd = QXCommand(Conn.Get(), Sql("INSERT INTO %1 VALUES (:x)", t));
  cmd->GetParams()->GetItems(0)->SetAsInteger(1);
  cmd->Execute(1, 0, true);
  cmd->GetParams()->GetItems(0)->SetAsString(u"2");
  EXPECT_EQ(QXCode([&] { cmd->Execute(1, 0, true); }), 338);
  EXPECT_EQ(Query(Sql("SELECT x FROM %1", t)), (std::vector<std::string>{"1"}));
}

// Parameter names beyond the metadata's limit are cut and numbered, and stay apart from every
// other name; a limit of 0 is none (what an ODBC driver answers for "no limit").
TEST_F(ODBCBridgeCmdTest, ParameterNamesAreCutOnlyBeyondARealLimitAndStayUnique) {
  // Upper case, as the preprocessor names parameters.
  const String longName = u"P" + String(69, u'A');  // 70 characters
  struct TCase {
    const char* Name;
    std::function<IPtr<IQXPhysConnection>()> Open;
    int Limit;
    std::vector<String> Params;
    std::vector<String> Bound;
  };
  const String cut1 = longName.substr(0, 62) + u"_1";
  const TCase cases[] = {
      {"no limit", [this] {
         Files.push_back(UniqueDatabase());
         return Connect(u"DriverID=ODBC;RDBMS=Other;DataSource=qx_standin_db2;ODBCAdvanced={DATABASE=" +
                        Utf8ToString(Files.back()) + u";QX_MAX_COLUMN_NAME_LEN=0}");
       }, 0,
       {longName, u"B"}, {longName, u"B"}},
      // The second name is what the first is cut to: the first is cut further.
      {"MySQL's 64", [this] { return Open("mariadb"); }, 64,
       {longName, cut1, longName + u"B"},
       {longName.substr(0, 61) + u"_1", cut1, (longName + u"B").substr(0, 62) + u"_3"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Conn = c.Open();
    IPtr<IQXPhysConnectionMetadata> meta;
    Conn->CreateMetadata(meta);
    ASSERT_EQ(meta->GetParamNameMaxLength(), c.Limit);
    const String t = Table("qx_brp_");
    std::string create = "CREATE TABLE %1 (";
    std::string insert = "INSERT INTO %1 VALUES (";
    for (size_t i = 0; i < c.Params.size(); ++i) {
      create += (i ? ", c" : "c") + std::to_string(i) + " INTEGER";
      insert += (i ? ", :" : ":") + Utf8Encode(c.Params[i]);
    }
    Exec(Conn, Sql(create + ")", t));
    IPtr<IQXPhysCommand> cmd = QXCommand(Conn.Get(), Sql(insert + ")", t));
    for (size_t i = 0; i < c.Params.size(); ++i) cmd->GetParams()->ParamByName(c.Params[i])->SetAsInteger(int(i) + 1);
    cmd->Execute(1, 0, true);
    std::vector<String> bound;
    for (const TQXODBCVarInfoRec& info : OdbcCmd(cmd)->GetParInfos()) bound.push_back(info.FName);
    EXPECT_EQ(bound, c.Bound);
    std::string values;
    for (size_t i = 0; i < c.Params.size(); ++i) values += (i ? "|" : "") + std::to_string(i + 1);
    EXPECT_EQ(Query(Sql("SELECT * FROM %1", t)), (std::vector<std::string>{values}));
    for (const String& table : Tables) Exec(Conn, u"DROP TABLE " + table);
    Tables.clear();
  }
}

// ---------------------------------------------------------------------------------------------
// Procedures and result sets

// A stored-procedure command of AName with the parameters AAdd makes (no description read).
IPtr<IQXPhysCommand> ProcCommand(IQXPhysConnection* AConn, const String& AName,
                                 const std::function<void(TQXParams*)>& AAdd) {
  IPtr<IQXPhysCommand> cmd = QXCommand(AConn, String());
  cmd->SetCommandKind(TQXPhysCommandKind::skStoredProc);
  cmd->GetOptions()->GetFetchOptions()->SetItems({TQXFetchItem::fiBlobs, TQXFetchItem::fiDetails});
  cmd->SetCommandText(AName);
  AAdd(cmd->GetParams());
  return cmd;
}

TEST_F(ODBCBridgeCmdTest, ProceduresAndFunctionsGiveTheirOutputAndInputOutputParameters) {
  struct TCase {
    const char* Driver;
    const char* Create;  // %1: the routine's name
  } cases[] = {
      {"mariadb", "CREATE PROCEDURE %1(IN A INT, OUT B VARCHAR(20), INOUT C DOUBLE) "
                  "BEGIN SET B = CONCAT('got ', A); SET C = C * 2; END"},
      {"postgres", "CREATE FUNCTION %1(A INT, OUT B VARCHAR(20), INOUT C DOUBLE PRECISION) AS $$ "
                   "BEGIN B := 'got ' || A; C := C * 2; END $$ LANGUAGE plpgsql"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Driver);
    // The generic driver writes the current catalog into names unless it is the default one; a
    // PostgreSQL name takes no database part.
    // The bridge's current schema is the driver's user name, which on PostgreSQL names no schema:
    // the routine's name is written without one.
    Conn = Open(c.Driver, u"MetaCurSchema=*");
    const String name = Utf8ToString(QXTestUniqueName("qx_brproc_"));
    Exec(Conn, Sql(c.Create, name));
    IPtr<IQXPhysCommand> cmd = ProcCommand(Conn.Get(), name, [](TQXParams* p) {
      // Named as the routine's arguments: psqlODBC passes them by name.
      p->Add(u"a", F::ftInteger, -1, TParamType::ptInput)->SetAsInteger(3);
      p->Add(u"b", F::ftString, 20, TParamType::ptOutput);
      p->Add(u"c", F::ftFloat, -1, TParamType::ptInputOutput)->SetAsFloat(1.25);
    });
    try {
      cmd->Execute(1, 0, true);
      EXPECT_EQ(Utf8Encode(cmd->GetParams()->ParamByName(u"B")->GetAsString()), "got 3");
      EXPECT_DOUBLE_EQ(cmd->GetParams()->ParamByName(u"C")->GetAsFloat(), 2.5);
      EXPECT_TRUE(OdbcCmd(cmd)->GetStatementProps().Contains(P::cpOutParams));
    } catch (...) {
      Exec(Conn, (std::string(c.Driver) == "mariadb" ? u"DROP PROCEDURE " : u"DROP FUNCTION ") + name);
      throw;
    }
    cmd = nullptr;
    Exec(Conn, (std::string(c.Driver) == "mariadb" ? u"DROP PROCEDURE " : u"DROP FUNCTION ") + name);
  }
}

TEST_F(ODBCBridgeCmdTest, SeveralResultSetsAreWalkedAndOutputsReadWhenTheLastIsConsumed) {
  Conn = Open("mariadb");
  const String name = Utf8ToString(QXTestUniqueName("qx_brres_"));
  Exec(Conn, Sql("CREATE PROCEDURE %1(IN A INT, OUT B VARCHAR(10)) BEGIN SELECT A AS first; "
                 "SELECT 'x' AS second, A + 1 AS third; SET B = A * 10; END", name));
  auto make = [&] {
    return ProcCommand(Conn.Get(), name, [](TQXParams* p) {
      p->Add(u"A", F::ftInteger, -1, TParamType::ptInput)->SetAsInteger(4);
      // MariaDB's driver writes the outputs of a routine with result sets as text, whatever
      // the parameter's type: a text parameter takes them.
      p->Add(u"B", F::ftString, 10, TParamType::ptOutput);
    });
  };
  try {
    {
      // Every result set into a table of its own; MariaDB's driver answers the output values as
      // one more, and sets the parameters from it.
      IPtr<IQXPhysCommand> cmd = make();
      TQXDatSManager manager;
      cmd->Fetch(&manager, TQXPhysMetaInfoMergeMode::mmReset);
      ASSERT_EQ(manager.GetTables()->GetCount(), 3);
      EXPECT_EQ(Texts(manager.GetTables()->GetItemsI(0)), (std::vector<std::string>{"4"}));
      EXPECT_EQ(Texts(manager.GetTables()->GetItemsI(1)), (std::vector<std::string>{"x|5"}));
      EXPECT_EQ(Texts(manager.GetTables()->GetItemsI(2)), (std::vector<std::string>{"40"}));
      EXPECT_EQ(cmd->GetParams()->ParamByName(u"B")->GetAsString(), u"40");
    }
    {
      // Closed after the first result set: the rest are consumed, and the output arrives.
      IPtr<IQXPhysCommand> cmd = make();
      EXPECT_EQ(Texts(QXFetch(cmd.Get()).get()), (std::vector<std::string>{"4"}));
      cmd->Close();
      EXPECT_EQ(cmd->GetParams()->ParamByName(u"B")->GetAsString(), u"40");
      EXPECT_EQ(Query(u"SELECT 'next'"), (std::vector<std::string>{"next"}));
    }
  } catch (...) {
    Exec(Conn, u"DROP PROCEDURE " + name);
    throw;
  }
  Exec(Conn, u"DROP PROCEDURE " + name);
}

TEST_F(ODBCBridgeCmdTest, AResultAfterDMLIsFoundPendingByTheExecution) {
  Conn = Open("postgres");
  const String t = Table("qx_brd_");
  Exec(Conn, Sql("CREATE TABLE %1 (a INT)", t));
  IPtr<IQXPhysCommand> cmd =
      QXCommand(Conn.Get(), Sql("INSERT INTO %1 VALUES (7); SELECT a + 1 AS b FROM %1", t));
  cmd->Execute(1, 0, true);
  EXPECT_EQ(cmd->GetRowsAffected(), 1);
  EXPECT_TRUE(OdbcCmd(cmd)->GetStatementProps().Contains(P::cpOnNextResult));
  EXPECT_TRUE(OdbcCmd(cmd)->GetStatementProps().Contains(P::cpOnNextResultValue));
  // A text of DML alone has no later result.
  IPtr<IQXPhysCommand> dml = QXCommand(Conn.Get(), Sql("UPDATE %1 SET a = 8", t));
  dml->Execute(1, 0, true);
  EXPECT_TRUE(OdbcCmd(dml)->GetStatementProps().Contains(P::cpOnNextResult));
  EXPECT_FALSE(OdbcCmd(dml)->GetStatementProps().Contains(P::cpOnNextResultValue));
  EXPECT_EQ(Query(Sql("SELECT a FROM %1", t)), (std::vector<std::string>{"8"}));
}

// ---------------------------------------------------------------------------------------------
// Statement setup

// The statement attributes the stand-in saw set, the last value of each.
std::map<int, std::string> StatementAttributes() {
  std::map<int, std::string> out;
  for (const QXOdbcAttrLogEntry& e : Standin().AttrLog())
    if (std::string(e.scope) == "stmt" && e.record == 0) out[e.attribute] = e.value;
  return out;
}

TEST_F(ODBCBridgeCmdTest, StatementsAreSetUpByCursorKindAndDatabaseKind) {
  using CK = TQXCursorKind;
  constexpr int CCursorOptions = 1230, CAtomic = 1260;
  struct TCase {
    const char* Name;
    const char* Persona;
    CK Cursor;
    const char* SQL;
    std::map<int, std::string> Set;  // attributes set, with their values
    std::vector<int> NotSet;
  } cases[] = {
      {"SQL Server automatic: default result set", "mssql11", CK::ckAutomatic, "SELECT 1 AS a",
       {{CCursorOptions, "0"}, {SQL_ATTR_NOSCAN, "1"}, {SQL_ATTR_ROW_ARRAY_SIZE, "1"}},
       {SQL_ATTR_CURSOR_TYPE, SQL_ATTR_CONCURRENCY}},
      {"SQL Server static", "mssql11", CK::ckStatic, "SELECT 1 AS a",
       {{SQL_ATTR_CURSOR_TYPE, "3"}, {SQL_ATTR_CONCURRENCY, "1"}, {SQL_ATTR_ROW_ARRAY_SIZE, "50"}},
       {CCursorOptions}},
      {"SQL Server fast forward-only", "mssql11", CK::ckForwardOnly, "SELECT 1 AS a",
       {{CCursorOptions, "1"}, {SQL_ATTR_CONCURRENCY, "1"}, {SQL_ATTR_ROW_ARRAY_SIZE, "50"}},
       {SQL_ATTR_CURSOR_TYPE}},
      {"SQL Server 8 automatic on demand: static", "mssql8", CK::ckAutomatic, "SELECT 1 AS a",
       {{SQL_ATTR_CURSOR_TYPE, "3"}, {SQL_ATTR_ROW_ARRAY_SIZE, "50"}}, {CCursorOptions}},
      {"DB2 automatic: forward-only, no scan", "db2", CK::ckAutomatic, "SELECT 1 AS a FROM sysibm.sysdummy1",
       {{SQL_ATTR_CURSOR_TYPE, "0"}, {SQL_ATTR_NOSCAN, "1"}, {SQL_ATTR_ROW_ARRAY_SIZE, "50"}}, {CAtomic}},
      {"DB2 array DML: not atomic", "db2", CK::ckAutomatic, "INSERT INTO t VALUES (:a)",
       {{CAtomic, "0"}}, {SQL_ATTR_NOSCAN, SQL_ATTR_ROW_ARRAY_SIZE}},
      {"no row sets: one row per fetch", "bare", CK::ckStatic, "SELECT 1 AS a", {}, {SQL_ATTR_ROW_ARRAY_SIZE}},
      {"other databases automatic: dynamic for late-bound values", "informix", CK::ckAutomatic, "SELECT 1 AS a",
       {{SQL_ATTR_CURSOR_TYPE, "2"}, {SQL_ATTR_CONCURRENCY, "1"}, {SQL_ATTR_ROW_ARRAY_SIZE, "50"}}, {}},
      // A cursor type on DML makes some drivers run a parameter array row by row.
      {"other databases automatic DML: no cursor type", "informix", CK::ckAutomatic, "INSERT INTO t VALUES (:a)", {},
       {SQL_ATTR_CURSOR_TYPE}},
      {"other databases automatic UPDATE: no cursor type", "informix", CK::ckAutomatic, "UPDATE t SET a = :a", {},
       {SQL_ATTR_CURSOR_TYPE}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Conn = Open(c.Persona);
    Exec(Conn, u"CREATE TABLE t (a INTEGER)");
    Standin().Reset();
    IPtr<IQXPhysCommand> cmd = QXCommand(Conn.Get(), Utf8ToString(c.SQL));
    cmd->GetOptions()->GetFetchOptions()->SetCursorKind(c.Cursor);
    cmd->GetOptions()->GetFetchOptions()->SetMode(TQXFetchMode::fmOnDemand);
    cmd->GetOptions()->GetFetchOptions()->SetRowsetSize(50);
    if (cmd->GetParams()->GetCount() > 0) cmd->GetParams()->GetItems(0)->SetAsInteger(1);
    // Block fetch is decided again once the columns are known: the attributes after the fetch.
    if (std::string(c.SQL).rfind("SELECT", 0) == 0) {
      EXPECT_EQ(Texts(QXFetch(cmd.Get()).get()), (std::vector<std::string>{"1"}));
    } else {
      cmd->Execute(1, 0, true);
    }
    const std::map<int, std::string> attrs = StatementAttributes();
    for (const auto& [attr, value] : c.Set) {
      SCOPED_TRACE(attr);
      ASSERT_TRUE(attrs.count(attr)) << "not set";
      EXPECT_EQ(attrs.at(attr), value);
    }
    for (int attr : c.NotSet) EXPECT_EQ(attrs.count(attr), 0u) << attr;
    const bool rowSet = c.Set.count(SQL_ATTR_ROW_ARRAY_SIZE) && c.Set.at(SQL_ATTR_ROW_ARRAY_SIZE) != "1";
    EXPECT_EQ(OdbcCmd(cmd)->GetStatementProps().Contains(P::cpRowSet), rowSet);
    cmd = nullptr;
    Conn = nullptr;
  }
}

TEST_F(ODBCBridgeCmdTest, OnlySQLServerAndSQLAnywhereSkipThePrepareAndOnlyWhereItGainsNothing) {
  struct TCase {
    const char* Persona;
    const char* SQL;
    TQXFetchMode Mode;
    bool Prepared;
  } cases[] = {
      {"mssql11", "SELECT a FROM t", TQXFetchMode::fmAll, false},
      {"mssql11", "SELECT a FROM t", TQXFetchMode::fmOnDemand, true},
      {"mssql11", "SELECT a FROM t WHERE a = :a", TQXFetchMode::fmAll, true},
      {"mssql11", "CREATE TABLE u (b INTEGER)", TQXFetchMode::fmAll, false},
      {"asa12", "SELECT a FROM t", TQXFetchMode::fmAll, true},  // SQL Anywhere prepares its selects
      {"asa12", "DROP TABLE t", TQXFetchMode::fmAll, false},
      {"db2", "CREATE TABLE u (b INTEGER)", TQXFetchMode::fmAll, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Persona) + ": " + c.SQL);
    Conn = Open(c.Persona);
    Exec(Conn, u"CREATE TABLE t (a INTEGER)");
    IPtr<IQXPhysCommand> cmd = QXCommand(Conn.Get(), Utf8ToString(c.SQL));
    cmd->GetOptions()->GetFetchOptions()->SetMode(c.Mode);
    if (cmd->GetParams()->GetCount() > 0) cmd->GetParams()->GetItems(0)->SetAsInteger(1);
    const int before = Standin().CallsOf("SQLPrepareW");
    cmd->Prepare(String(), true);
    EXPECT_EQ(Standin().CallsOf("SQLPrepareW") > before, c.Prepared);
    EXPECT_EQ(OdbcCmd(cmd)->UseExecDirect(), !c.Prepared);
    cmd = nullptr;
    Conn = nullptr;
  }
}

// ---------------------------------------------------------------------------------------------
// Abort

TEST_F(ODBCBridgeCmdTest, AnAbortFromAnotherThreadEndsARunningQuery) {
  Conn = Open("postgres");
  IPtr<IQXPhysConnection> watcher = Open("postgres");
  IPtr<IQXPhysCommand> cmd = QXCommand(Conn.Get(), u"SELECT pg_sleep(60) AS s");
  cmd->Prepare(String(), true);
  std::atomic<bool> done{false};
  std::thread canceller([&] {
    // Until the server shows the query running, bounded generously.
    for (int i = 0; i < 600 && !done; ++i) {
      IPtr<IQXPhysCommand> probe = QXCommand(
          watcher.Get(), u"SELECT count(*) FROM pg_stat_activity WHERE query LIKE '%pg_sleep(60)%' "
                         u"AND state = 'active' AND pid <> pg_backend_pid()");
      if (Texts(QXFetch(probe.Get()).get()) != std::vector<std::string>{"0"}) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    cmd->AbortJob(false);
  });
  TQXCommandExceptionKind kind = TQXCommandExceptionKind::ekOther;
  String message;
  try {
    QXFetch(cmd.Get());
  } catch (EQXDBEngineException& e) {
    kind = e.GetKind();
    message = e.GetMessage();
  }
  done = true;
  canceller.join();
  EXPECT_EQ(kind, TQXCommandExceptionKind::ekCmdAborted) << Utf8Encode(message);
  // The command runs again afterwards.
  cmd->SetCommandText(u"SELECT 2 AS n");
  EXPECT_EQ(Texts(QXFetch(cmd.Get()).get()), (std::vector<std::string>{"2"}));
}

}  // namespace
}  // namespace QuonixTest
