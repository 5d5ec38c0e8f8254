// The MySQL transaction and command on the test server: transaction statements and session
// settings, parameters written as literals, array INSERTs under the packet limit, stored and used
// results, binary rows against text rows, several result sets, procedure outputs, metadata
// alternatives and abort.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <thread>

#include "../uQXTestCharset_fixture.h"
#include "RtlBcd.h"
#include "RtlDateTime.h"
#include "RtlFormat.h"
#include "RtlLocale.h"
#include "RtlOS.h"
#include "RtlString.h"
#include "uQXDatSManager.h"
#include "../../phys/dialects/uQXPhysMySQLMeta_fixture.h"
#include "uQXPhysMySQL.h"
#include "uQXPhysMySQLCommand_fixture.h"
#include "uQXPhysMySQL_fixture.h"
#include "uQXPhysTestDriver.h"

namespace QuonixTest {
namespace {

using CS = TQXPhysCommandState;
using F = TFieldType;

// ---------------------------------------------------------------------------------------------
// Transactions

TEST_F(MySQLCommandTest, TransactionsAutocommitAndIsolationReachTheSession) {
  Direct(u"CREATE TABLE T (A INT) ENGINE=InnoDB");
  IPtr<IQXPhysConnection> other = Connect();
  IPtr<IQXPhysTransaction> tx = Conn->GetTransaction();
  // A new session is at the server's level (repeatable read); the options' default, read
  // committed, reaches it all the same: in an explicit transaction and under a command's own.
  tx->StartTransaction();
  EXPECT_EQ(Value(u"SELECT @@tx_isolation"), "READ-COMMITTED");
  tx->Rollback();
  EXPECT_EQ(Rows(Fetch(Command(u"SELECT @@tx_isolation", other).Get()).get()), "READ-COMMITTED");
  for (bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    Direct(u"DELETE FROM T");
    tx->StartTransaction();
    EXPECT_EQ(Value(u"SELECT @@in_transaction"), "1");
    Run(u"INSERT INTO T VALUES (1)");
    EXPECT_EQ(Value(u"SELECT COUNT(*) FROM T", other), "0");
    if (commit)
      tx->Commit();
    else
      tx->Rollback();
    EXPECT_EQ(Value(u"SELECT @@in_transaction"), "0");
    EXPECT_EQ(Value(u"SELECT COUNT(*) FROM T", other), commit ? "1" : "0");
  }
  // A retaining commit starts the next transaction at once.
  tx->StartTransaction();
  tx->CommitRetaining();
  EXPECT_EQ(Value(u"SELECT @@in_transaction"), "1");
  tx->Rollback();

  struct TCase {
    TQXTxIsolation Isolation;
    const char* Level;
  };
  const TCase cases[] = {{TQXTxIsolation::xiDirtyRead, "READ-UNCOMMITTED"},
                         {TQXTxIsolation::xiReadCommitted, "READ-COMMITTED"},
                         {TQXTxIsolation::xiSnapshot, "REPEATABLE-READ"},
                         {TQXTxIsolation::xiSerializible, "SERIALIZABLE"},
                         {TQXTxIsolation::xiRepeatableRead, "REPEATABLE-READ"}};
  for (const TCase& c : cases) {
    tx->GetOptions()->SetIsolation(c.Isolation);
    tx->StartTransaction();
    EXPECT_EQ(Value(u"SELECT @@tx_isolation"), c.Level);
    tx->Rollback();
  }
  for (bool on : {false, true}) {
    tx->GetOptions()->SetAutoCommit(on);
    Conn->GetTransaction()->StartTransaction();
    Conn->GetTransaction()->Rollback();
    EXPECT_EQ(Value(u"SELECT @@autocommit"), on ? "1" : "0");
  }
}

TEST_F(MySQLCommandTest, StartingATransactionReleasesAnOpenUsedResult) {
  IPtr<IQXPhysConnection> conn = Connect({u"ResultMode=Use"});
  IPtr<IQXPhysCommand> cmd = Command(u"SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3", conn);
  cmd->GetOptions()->GetFetchOptions()->SetRowsetSize(1);
  auto table = std::make_unique<TQXDatSTable>();
  cmd->Define(table.get(), TQXPhysMetaInfoMergeMode::mmReset);
  cmd->Open(true);
  cmd->Fetch(table.get(), false, true);
  ASSERT_EQ(cmd->GetState(), CS::csOpen);
  auto* result = dynamic_cast<TMySQLResult*>(cmd->GetCliObj());
  ASSERT_NE(result, nullptr);
  EXPECT_TRUE(result->GetUsed());
  IPtr<IQXPhysTransaction> tx = conn->GetTransaction();
  tx->StartTransaction();
  EXPECT_EQ(cmd->GetState(), CS::csPrepared);
  EXPECT_EQ(Value(u"SELECT @@in_transaction", conn), "1");
  tx->Rollback();
  // Another command's statement while a used result is open releases that result first.
  cmd->Open(true);
  ASSERT_EQ(cmd->GetState(), CS::csOpen);
  IPtr<IQXPhysCommand> next = Command(u"SELECT 42", conn);
  EXPECT_EQ(Rows(Fetch(next.Get()).get()), "42");
  EXPECT_EQ(cmd->GetState(), CS::csPrepared);
}

// ---------------------------------------------------------------------------------------------
// Parameters

TEST_F(MySQLCommandTest, ParametersOfEveryTypeTravelAsLiteralsByNameAndByNumber) {
  Direct(u"CREATE TABLE V (I INT, L BIGINT, F DOUBLE, C DECIMAL(19,4), N DECIMAL(30,10), S VARCHAR(40), "
         u"W VARCHAR(40) CHARACTER SET utf8mb4, D DATE, T TIME, DT DATETIME(3), B BOOLEAN, Y VARBINARY(20))");
  const String quoted = u"it's a \\ back'slash";
  const String wide = u"\u00e9t\u00e9 \U0001F600";
  TBytes bytes{0x00, 0x27, 0x5c, 0xff, 0x22};
  auto fill = [&](TQXParams* p, bool AByName) {
    auto item = [&](int AIndex, const char16_t* AName) { return AByName ? p->ParamByName(AName) : p->GetItems(AIndex); };
    item(0, u"I")->SetAsInteger(-2147483647);
    item(1, u"L")->SetAsLargeInt(INT64_C(-9223372036854775807));
    item(2, u"F")->SetAsFloat(-1.5e-7);
    item(3, u"C")->SetAsCurrency(Currency::FromRaw(-123456789));
    TBcd bcd;
    ASSERT_TRUE(TryStrToBcd(u"-12345678901234567890.0123456789", bcd, u'.'));
    item(4, u"N")->SetAsFMTBCD(bcd);
    item(5, u"S")->SetAsString(quoted);
    item(6, u"W")->SetAsWideString(wide);
    item(7, u"D")->SetAsDate(EncodeDate(2024, 2, 29));
    item(8, u"T")->SetAsTime(EncodeTime(23, 59, 58, 0));
    item(9, u"DT")->SetAsDateTime(TDateTime(double(EncodeDate(1999, 12, 31)) + double(EncodeTime(1, 2, 3, 456))));
    item(10, u"B")->SetAsBoolean(true);
    item(11, u"Y")->SetDataType(F::ftVarBytes);
    item(11, u"Y")->SetBytesValue(-1, bytes.data(), static_cast<int32_t>(bytes.size()));
  };
  const std::string expected =
      "-2147483647|-9223372036854775807|-0.00000015|-12345.6789|-12345678901234567890.0123456789|" + Utf8Encode(quoted) +
      "|" + Utf8Encode(wide) + "|2024-02-29|23:59:58|1999-12-31 01:02:03.456|1|00275CFF22";
  const char16_t* check = u"SELECT CONCAT_WS('|', I, L, F, C, N, S, W, D, T, DT, B, HEX(Y)) FROM V";
  for (bool byName : {true, false}) {
    SCOPED_TRACE(byName ? "by name" : "by number");
    Direct(u"DELETE FROM V");
    IPtr<IQXPhysCommand> cmd = Command(String());
    if (!byName) cmd->GetParams()->SetBindMode(TQXParamBindMode::pbByNumber);
    cmd->SetCommandText(byName ? u"INSERT INTO V VALUES (:I, :L, :F, :C, :N, :S, :W, :D, :T, :DT, :B, :Y)"
                               : u"INSERT INTO V VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    fill(cmd->GetParams(), byName);
    cmd->Execute(1, 0, true);
    EXPECT_EQ(cmd->GetRowsAffected(), 1);
    EXPECT_EQ(Value(check), expected);
  }
}

// Doubles keep every bit on the way in (one row, and an array of random ones) and on the way out,
// as the client library reads them and as the driver does; the extremes are no overflow.
TEST_F(MySQLCommandTest, EveryDoubleRoundTripsExactly) {
  Direct(u"CREATE TABLE D (K INT PRIMARY KEY, X DOUBLE) ENGINE=InnoDB");
  std::vector<double> values = {0.1 + 0.2,
                                1.0 / 3,
                                std::numeric_limits<double>::max(),
                                -std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::min(),
                                std::numeric_limits<double>::denorm_min(),
                                9007199254740993.0,
                                -0.0,
                                123456789012345680.0};
  const size_t fixed = values.size();
  std::mt19937_64 random(20261225);
  while (values.size() < fixed + 20000) {
    const uint64_t bits = random();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    if (std::isfinite(d)) values.push_back(d);
  }
  // The fixed ones one by one, the rest as one array.
  IPtr<IQXPhysCommand> one = Command(u"INSERT INTO D VALUES (:K, :X)");
  for (size_t i = 0; i < fixed; ++i) {
    one->GetParams()->ParamByName(u"K")->SetAsInteger(static_cast<int>(i));
    one->GetParams()->ParamByName(u"X")->SetAsFloat(values[i]);
    one->Execute(1, 0, true);
  }
  IPtr<IQXPhysCommand> many = Command(u"INSERT INTO D VALUES (:K, :X)");
  TQXParams* p = many->GetParams();
  p->ParamByName(u"K")->SetDataType(F::ftInteger);
  p->ParamByName(u"X")->SetDataType(F::ftFloat);
  const int count = static_cast<int>(values.size() - fixed);
  p->SetArraySize(count);
  for (int i = 0; i < count; ++i) {
    p->ParamByName(u"K")->SetAsIntegers(i, static_cast<int>(fixed) + i);
    p->ParamByName(u"X")->SetAsFloats(i, values[fixed + static_cast<size_t>(i)]);
  }
  many->Execute(count, 0, true);

  auto same = [](double A, double B) { return std::memcmp(&A, &B, sizeof A) == 0; };
  const auto raw = RawRows("SELECT X FROM D ORDER BY K");
  ASSERT_EQ(raw.size(), values.size());
  std::unique_ptr<TQXDatSTable> table = Fetch(Command(u"SELECT X FROM D ORDER BY K").Get());
  ASSERT_EQ(table->GetRows()->GetCount(), static_cast<int>(values.size()));
  int storedWrong = 0, readWrong = 0;
  for (size_t i = 0; i < values.size(); ++i) {
    // -0.0 is stored as 0 by the server; its sign is no value of its own.
    const double expected = values[i] == 0 ? 0.0 : values[i];
    const double stored = std::strtod(raw[i][0].c_str(), nullptr);
    const double read = table->GetRows()->GetItemsI(static_cast<int>(i))->GetData(0).AsDouble();
    if (!same(stored, expected) && !(values[i] == 0 && stored == 0) && storedWrong++ < 5)
      ADD_FAILURE() << "stored " << raw[i][0] << " for " << std::hexfloat << values[i];
    if (!(same(read, stored) || (stored == 0 && read == 0)) && readWrong++ < 5)
      ADD_FAILURE() << "read " << std::hexfloat << read << " for " << raw[i][0];
  }
  EXPECT_EQ(storedWrong, 0);
  EXPECT_EQ(readWrong, 0);
}

// Integral decimals read whole at both ends of every width, whatever type the width chose: the
// driver's value as text is the client library's.
TEST_F(MySQLCommandTest, IntegralDecimalsReadWholeAtTheirLimits) {
  struct TCase {
    const char* Column;
    const char* Max;
    const char* Min;
  };
  const TCase cases[] = {
      {"DECIMAL(1,0)", "9", "-9"},
      {"DECIMAL(2,0) UNSIGNED", "99", "0"},
      {"DECIMAL(3,0) UNSIGNED", "999", "0"},
      {"DECIMAL(4,0)", "9999", "-9999"},
      {"DECIMAL(5,0) UNSIGNED", "99999", "0"},
      {"DECIMAL(8,0)", "99999999", "-99999999"},
      {"DECIMAL(9,0) UNSIGNED", "999999999", "0"},
      {"DECIMAL(10,0) UNSIGNED", "9999999999", "0"},
      {"DECIMAL(18,0)", "999999999999999999", "-999999999999999999"},
      {"DECIMAL(19,0)", "9999999999999999999", "-9999999999999999999"},
      {"DECIMAL(19,0) UNSIGNED", "9999999999999999999", "0"},
      {"DECIMAL(20,0) UNSIGNED", "99999999999999999999", "0"},
      {"DECIMAL(20,0)", "99999999999999999999", "-99999999999999999999"},
      {"DECIMAL(21,0) UNSIGNED", "999999999999999999999", "0"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Column);
    Direct(u"DROP TABLE IF EXISTS N");
    Direct(u"CREATE TABLE N (K INT, X " + Utf8Decode(c.Column) + u")");
    Direct(u"INSERT INTO N VALUES (1, " + Utf8Decode(c.Max) + u"), (2, " + Utf8Decode(c.Min) + u"), (3, NULL)");
    const auto raw = RawRows("SELECT X FROM N ORDER BY K");
    ASSERT_EQ(raw.size(), 3u);
    EXPECT_EQ(raw[0][0], c.Max);
    EXPECT_EQ(raw[1][0], c.Min);
    EXPECT_EQ(Rows(u"SELECT X FROM N ORDER BY K"), std::string(c.Max) + "," + c.Min + ",<null>");
  }
}

// A session in another character set than UTF-8 converts text through it both ways: what is
// stored is the set's bytes for the text, what is read is the text; a set the system cannot
// convert is refused at connect with a coded error.
TEST_F(MySQLCommandTest, ASessionInAnotherCharacterSetConvertsTextThroughIt) {
  Direct(u"CREATE TABLE L (K INT, S VARCHAR(20) CHARACTER SET latin1, G VARCHAR(20) CHARACTER SET greek)");
  IPtr<IQXPhysConnection> latin = Connect({u"CharacterSet=latin1"});
  IPtr<IQXPhysCommand> insert = Command(u"INSERT INTO L VALUES (:K, :S, :G)", latin);
  TQXParams* p = insert->GetParams();
  p->ParamByName(u"K")->SetAsInteger(1);
  p->ParamByName(u"S")->SetAsString(u"caf\u00e9");            // an ANSI text parameter
  p->ParamByName(u"G")->SetAsWideString(u"\u03b1\u03b2\u03b3");  // a wide one, beyond the set
  insert->Execute(1, 0, true);
  Direct(u"INSERT INTO L VALUES (2, 'na\u00efve', NULL)");
  EXPECT_EQ(RawRows("SELECT HEX(S), HEX(G) FROM L ORDER BY K"),
            (std::vector<std::vector<std::string>>{{"636166E9", "E1E2E3"}, {"6E61EF7665", "<null>"}}));
  std::unique_ptr<TQXDatSTable> table = Fetch(Command(u"SELECT S, G FROM L ORDER BY K", latin).Get());
  ASSERT_EQ(table->GetRows()->GetCount(), 2);
  EXPECT_EQ(VarToStr(table->GetRows()->GetItemsI(0)->GetData(0)), u"caf\u00e9");
  EXPECT_EQ(VarToStr(table->GetRows()->GetItemsI(1)->GetData(0)), u"na\u00efve");
  // greek text read in a latin1 session: the server has no latin1 for it.
  EXPECT_EQ(VarToStr(table->GetRows()->GetItemsI(0)->GetData(1)), u"???");
  EXPECT_EQ(Value(u"SELECT S FROM L WHERE K = 2", latin), "na\xC3\xAFve");
  latin = nullptr;
  EXPECT_EQ(QXCode([&] { Connect({u"CharacterSet=dec8"}); }), 1107);
}

// A literal of the SQL text the session's set cannot hold is refused and its row not stored; the
// parameters go as UTF-8 literals the server converts, so they are stored as they are.
TEST_F(MySQLCommandTest, ALiteralTheSessionsSetCannotHoldIsRefusedAndItsRowNotStored) {
  Direct(u"CREATE TABLE N (ID INT, V VARCHAR(20) CHARACTER SET utf8mb4)");
  const TQXTestSetCase cases[] = {
      {u"latin1", u"caf\u00e9 \u20ac", u"x\u0436y", u"U+0436", u"latin1"},
      {u"greek", u"\u03b1\u03b2\u03b3", u"\u00e9\u03b1", u"U+00E9", u"greek"},
  };
  for (const TQXTestSetCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.Set));
    IPtr<IQXPhysConnection> session = Connect({String(u"CharacterSet=") + c.Set});
    QXTestTextTheSetCannotHold(session.Get(), u"N", c, false, [&] {
      std::vector<String> rows;
      for (const std::vector<std::string>& row : RawRows("SELECT ID, HEX(V) FROM N ORDER BY ID")) {
        std::string bytes;
        for (size_t i = 0; i + 1 < row[1].size(); i += 2)
          bytes += static_cast<char>(std::stoi(row[1].substr(i, 2), nullptr, 16));
        rows.push_back(Utf8ToString(row[0]) + u"|" + Utf8ToString(bytes));
      }
      return rows;
    });
    session = nullptr;
    Direct(u"DELETE FROM N");
  }
}

TEST_F(MySQLCommandTest, OnlyTheMarkersThePreprocessorFoundTakeValues) {
  Direct(u"CREATE TABLE Q (A VARCHAR(20), B INT, `c?` INT)");
  // "?" in a literal, a quoted name and comments is text; the markers around them take their
  // parameters in order.
  IPtr<IQXPhysCommand> cmd = Command(
      u"INSERT INTO Q (A, B, `c?`) /* ? */ VALUES ('a?b', :X, -- ?\r\n :Y)");
  cmd->GetParams()->ParamByName(u"X")->SetAsInteger(1);
  cmd->GetParams()->ParamByName(u"Y")->SetAsInteger(2);
  cmd->Execute(1, 0, true);
  EXPECT_EQ(Value(u"SELECT CONCAT_WS('|', A, B, `c?`) FROM Q"), "a?b|1|2");
  EXPECT_EQ(Rows(u"SELECT '?' AS A, 3 AS B"), "?|3");

  // A marker no parameter takes stays: the server refuses the "?" as a misplaced parameter.
  IPtr<IQXPhysCommand> loose = Command(String());
  loose->GetOptions()->GetResourceOptions()->SetParamCreate(false);
  loose->SetCommandText(u"SELECT :X, :Y");
  loose->GetParams()->Add(u"X", Variant(1));
  TQXCommandExceptionKind kind = TQXCommandExceptionKind::ekOther;
  try {
    loose->Open(true);
  } catch (const EQXDBEngineException& e) {
    kind = e.GetKind();
  }
  EXPECT_EQ(kind, TQXCommandExceptionKind::ekInvalidParams);
  EXPECT_EQ(Utf8Encode(Utf8Decode(Phys(loose)->ExpandParams(1, 0))), "SELECT 1, ?");

  // A parameter without a type, and one whose type has no literal.
  struct TCase {
    F Type;
    int Code;
  };
  for (const TCase& c : {TCase{F::ftUnknown, 335}, TCase{F::ftCursor, 336}}) {
    IPtr<IQXPhysCommand> typed = Command(String());
    typed->GetOptions()->GetResourceOptions()->SetParamCreate(false);
    typed->SetCommandText(u"SELECT :X");
    TQXParam* x = typed->GetParams()->Add(u"X", c.Type);
    if (c.Type != F::ftUnknown) x->SetAsVariant(Variant(1));
    EXPECT_EQ(QXCode([&] { typed->Open(true); }), c.Code) << Utf8Encode(GetEnumName(c.Type));
  }
}

TEST_F(MySQLCommandTest, ArrayDMLRunsInStatementsUnderThePacketLimit) {
  Direct(u"CREATE TABLE A (K INT PRIMARY KEY, S VARCHAR(100)) ENGINE=InnoDB");
  const int rows = 7;
  auto insert = [&](uint64_t ALimit, int AFrom) {
    Phys(Conn)->SetMaxStatementSize(ALimit);
    IPtr<IQXPhysCommand> cmd = Command(u"INSERT INTO A (K, S) VALUES (:K, :S)");
    // The rows as multi-row INSERTs of text, not as array executions.
    Phys(cmd)->SetArrayBinding(false);
    TQXParams* p = cmd->GetParams();
    p->ParamByName(u"K")->SetDataType(F::ftInteger);
    p->ParamByName(u"S")->SetDataType(F::ftString);
    p->SetArraySize(rows);
    for (int i = 0; i < rows; ++i) {
      p->ParamByName(u"K")->SetAsIntegers(i, AFrom + i);
      p->ParamByName(u"S")->SetAsStrings(i, u"row '" + IntToStr(i) + u"' " + String(40, u'x'));
    }
    const int before = Statements("insert");
    cmd->Execute(rows, 0, true);
    EXPECT_EQ(cmd->GetRowsAffected(), rows);
    return Statements("insert") - before;
  };
  // Each statement is "INSERT INTO A (K, S) VALUES" and rows of about 55 bytes: a limit of 240
  // takes two rows per statement (the statement's room keeps a packet header's bytes free).
  EXPECT_EQ(insert(uint64_t{1} << 24, 0), 1);
  EXPECT_EQ(insert(240, 100), 4);
  EXPECT_EQ(Value(u"SELECT CONCAT(COUNT(*), '|', SUM(K), '|', MIN(S)) FROM A"),
            "14|" + std::to_string(21 + 721) + "|row '0' " + std::string(40, 'x'));

  // An UPDATE runs once per row; the affected count is the rows changed.
  IPtr<IQXPhysCommand> update = Command(u"UPDATE A SET S = 'u' WHERE K = :K OR K = :K + 100");
  Phys(update)->SetArrayBinding(false);
  TQXParams* p = update->GetParams();
  p->ParamByName(u"K")->SetDataType(F::ftInteger);
  p->SetArraySize(3);
  for (int i = 0; i < 3; ++i) p->ParamByName(u"K")->SetAsIntegers(i, i == 2 ? 50 : i);
  const int before = Statements("update");
  update->Execute(3, 0, true);
  EXPECT_EQ(Statements("update") - before, 3);
  EXPECT_EQ(update->GetRowsAffected(), 4);
}

TEST_F(MySQLCommandTest, AFailingArrayRowCarriesItsIndexAndNativeFieldsAndTheRowsBeforeItStay) {
  Direct(u"CREATE TABLE A (K INT PRIMARY KEY) ENGINE=InnoDB");
  Direct(u"INSERT INTO A VALUES (1005)");
  IPtr<IQXPhysCommand> cmd = Command(u"INSERT INTO A VALUES (:K)");
  TQXParams* p = cmd->GetParams();
  p->ParamByName(u"K")->SetDataType(F::ftInteger);
  p->SetArraySize(8);
  for (int i = 0; i < 8; ++i) p->ParamByName(u"K")->SetAsIntegers(i, 1000 + i);
  int row = -1, number = 0;
  String state;
  TQXCommandExceptionKind kind = TQXCommandExceptionKind::ekOther;
  try {
    cmd->Execute(8, 0, true);
  } catch (const EQXDBEngineException& e) {
    ASSERT_GT(e.GetErrorCount(), 0);
    row = e.GetErrors(0)->GetRowIndex();
    kind = e.GetKind();
    // The server's own fields stay on the item that got the row.
    number = e.GetErrors(0)->GetErrorCode();
    ASSERT_NE(dynamic_cast<const TQXMySQLError*>(e.GetErrors(0)), nullptr);
    state = static_cast<const TQXMySQLError*>(e.GetErrors(0))->GetSQLState();
  }
  EXPECT_EQ(row, 5);
  EXPECT_EQ(kind, TQXCommandExceptionKind::ekUKViolated);
  EXPECT_EQ(number, 1062);
  EXPECT_EQ(Utf8Encode(state), "23000");
  // The failed statements add nothing to the count.
  EXPECT_EQ(cmd->GetRowsAffected(), 5);
  EXPECT_EQ(Value(u"SELECT COUNT(*) FROM A"), "6");
}

// ---------------------------------------------------------------------------------------------
// Results

TEST_F(MySQLCommandTest, ResultModesChooseByFetchModeAndRowsArrive) {
  struct TCase {
    const char16_t* Mode;
    TQXFetchMode Fetch;
    bool Used;
  };
  const TCase cases[] = {{u"Store", TQXFetchMode::fmOnDemand, false},
                         {u"Use", TQXFetchMode::fmAll, true},
                         {u"Choose", TQXFetchMode::fmAll, false},
                         {u"Choose", TQXFetchMode::fmExactRecsMax, false},
                         {u"Choose", TQXFetchMode::fmOnDemand, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.Mode) + " " + Utf8Encode(GetEnumName(c.Fetch)));
    IPtr<IQXPhysConnection> conn = Connect({String(u"ResultMode=") + c.Mode});
    IPtr<IQXPhysCommand> cmd =
        Command(u"SELECT 1 AS I, 2.5e0 AS D, 'x' AS S, CAST('2024-02-29 10:11:12.125' AS DATETIME(3)) AS T", conn);
    cmd->GetOptions()->GetFetchOptions()->SetMode(c.Fetch);
    if (c.Fetch == TQXFetchMode::fmExactRecsMax) cmd->GetOptions()->GetFetchOptions()->SetRecsMax(1);
    auto table = std::make_unique<TQXDatSTable>();
    cmd->Define(table.get(), TQXPhysMetaInfoMergeMode::mmReset);
    cmd->Open(true);
    auto* result = dynamic_cast<TMySQLResult*>(cmd->GetCliObj());
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->GetUsed(), c.Used);
    cmd->Fetch(table.get(), true, true);
    ASSERT_EQ(table->GetRows()->GetCount(), 1);
    TQXDatSRow* row = table->GetRows()->GetItemsI(0);
    EXPECT_EQ(row->GetData(0).AsInteger(), 1);
    EXPECT_DOUBLE_EQ(row->GetData(1).AsDouble(), 2.5);
    EXPECT_EQ(Utf8Encode(VarToStr(row->GetData(2))), "x");
    TDateTime stamp = row->GetData(3).AsDateTime();
    EXPECT_EQ(Utf8Encode(FormatDateTime(u"yyyy-mm-dd hh:nn:ss.zzz", stamp)), "2024-02-29 10:11:12.125");
  }
}

// A SELECT opened again with the same text runs the statement prepared before, stored or
// streamed, also after a streamed result was closed unread and other statements ran on the
// session; another text is prepared anew.
TEST_F(MySQLCommandTest, ReopeningASelectRunsTheStatementPreparedBefore) {
  Direct(u"CREATE TABLE R (K INT PRIMARY KEY, S VARCHAR(10))");
  Direct(u"INSERT INTO R VALUES (1, 'a'), (2, 'b'), (3, 'c')");
  for (const char16_t* mode : {u"Store", u"Use"}) {
    SCOPED_TRACE(Utf8Encode(mode));
    IPtr<IQXPhysConnection> conn = Connect({String(u"ResultMode=") + mode});
    auto prepares = [&] {
      return std::stoi(Utf8Encode(Phys(conn)->QueryValue(u"SHOW SESSION STATUS LIKE 'Com_stmt_prepare'", 1)));
    };
    IPtr<IQXPhysCommand> cmd = Command(u"SELECT K, S FROM R ORDER BY K", conn);
    const int before = prepares();
    for (int round = 0; round < 3; ++round) {
      EXPECT_EQ(Rows(Fetch(cmd.Get()).get()), "1|a,2|b,3|c");
      cmd->Close();
      // Closed before its rows are read: the session takes the next statement.
      cmd->Open(true);
      cmd->Close();
      Phys(conn)->ExecuteDirect(u"UPDATE R SET S = S WHERE K = 0");
    }
    EXPECT_EQ(prepares() - before, 1);
    cmd->Unprepare();
    cmd->SetCommandText(u"SELECT S FROM R WHERE K = 2");
    EXPECT_EQ(Rows(Fetch(cmd.Get()).get()), "b");
    EXPECT_EQ(prepares() - before, 2);
  }
}

TEST_F(MySQLCommandTest, SeveralResultSetsOneAfterAnother) {
  Direct(u"CREATE TABLE T (A INT)");
  const String text = u"INSERT INTO T VALUES (1); SELECT 'first'; DO 1; SELECT 'second', 2";
  // Statements without rows are passed over: one table per result set with rows.
  {
    IPtr<IQXPhysCommand> cmd = Command(text);
    TQXDatSManager manager;
    cmd->Fetch(&manager, TQXPhysMetaInfoMergeMode::mmReset);
    ASSERT_EQ(manager.GetTables()->GetCount(), 2);
    EXPECT_EQ(Rows(manager.GetTables()->GetItemsI(0)), "first");
    EXPECT_EQ(Rows(manager.GetTables()->GetItemsI(1)), "second|2");
  }
  // With next record set off, closing reads past the second result: the session runs the next
  // statement.
  {
    IPtr<IQXPhysCommand> cmd = Command(text);
    EXPECT_EQ(Rows(Fetch(cmd.Get()).get()), "first");
    cmd->Close();
    EXPECT_EQ(Value(u"SELECT 'next'"), "next");
  }
  EXPECT_EQ(Value(u"SELECT COUNT(*) FROM T"), "2");
  EXPECT_EQ(Rows(u"SELECT A FROM T ORDER BY A"), "1,1");
  // Executed, the statement's result sets are read past too.
  EXPECT_EQ(Run(u"UPDATE T SET A = 3; SELECT A FROM T; SELECT 2"), 2);
  EXPECT_EQ(Value(u"SELECT SUM(A) FROM T"), "6");
}

// The rows of ASQL read by a command with binary results on or off, and whether the statement
// ran prepared (the session's prepared executions grew).
struct TReadRows {
  std::unique_ptr<TQXDatSTable> Table;
  bool Prepared;
};

// A SELECT's rows come as a prepared statement's binary values, stored or streamed; every column
// type gives the type and the values its text gives (in a used result, whose types follow the
// declared widths, as the binary results' do), in the session's own character set and in UTF-8:
// limits, zero dates, NULLs, and texts beyond the client's buffer.
TEST_F(MySQLCommandTest, BinaryRowsGiveTheTypesAndValuesOfTextRowsForEveryColumnType) {
  struct TColumn {
    const char16_t* Type;
    const char16_t* Values[3];
  };
  const TColumn columns[] = {
      {u"TINYINT", {u"-128", u"127", u"0"}},
      {u"TINYINT(1)", {u"0", u"1", u"-5"}},
      {u"TINYINT UNSIGNED", {u"0", u"255", u"7"}},
      {u"SMALLINT", {u"-32768", u"32767", u"1"}},
      {u"SMALLINT UNSIGNED", {u"0", u"65535", u"2"}},
      {u"MEDIUMINT", {u"-8388608", u"8388607", u"3"}},
      {u"MEDIUMINT UNSIGNED", {u"0", u"16777215", u"4"}},
      {u"INT", {u"-2147483648", u"2147483647", u"5"}},
      {u"INT UNSIGNED", {u"0", u"4294967295", u"6"}},
      {u"BIGINT", {u"-9223372036854775808", u"9223372036854775807", u"-1"}},
      {u"BIGINT UNSIGNED", {u"0", u"18446744073709551615", u"8"}},
      {u"YEAR", {u"1901", u"2155", u"0"}},
      {u"FLOAT", {u"-1.5", u"3.25e30", u"0.125"}},
      {u"FLOAT(7,2)", {u"-12345.67", u"0.01", u"1.1"}},
      {u"DOUBLE", {u"-1.7976931348623157e308", u"0.30000000000000004", u"4.9e-324"}},
      {u"DOUBLE(10,3)", {u"-1234567.891", u"0.001", u"2.5"}},
      {u"DECIMAL(10,2)", {u"-99999999.99", u"12.5", u"0"}},
      {u"DECIMAL(30,10)", {u"-12345678901234567890.0123456789", u"1", u"0.0000000001"}},
      {u"DECIMAL(5,0) UNSIGNED", {u"0", u"99999", u"42"}},
      {u"BIT(1)", {u"b'0'", u"b'1'", u"b'1'"}},
      {u"BIT(10)", {u"b'0'", u"b'1111111111'", u"b'1000000001'"}},
      {u"DATE", {u"'1000-01-01'", u"'9999-12-31'", u"'0000-00-00'"}},
      {u"DATETIME", {u"'1000-01-01 00:00:00'", u"'9999-12-31 23:59:59'", u"'0000-00-00 00:00:00'"}},
      {u"DATETIME(6)", {u"'2024-02-29 10:11:12.123456'", u"'1970-01-01 00:00:00.000999'", u"'0001-01-01 00:00:00'"}},
      {u"TIMESTAMP(3) NULL", {u"'1970-01-01 00:00:01'", u"'2038-01-19 03:14:07.999'", u"'0000-00-00 00:00:00'"}},
      {u"TIME", {u"'-500:00:00'", u"'100:00:01'", u"'00:00:00'"}},
      {u"TIME(3)", {u"'-12:34:56.789'", u"'596:31:23.647'", u"'23:59:59.999'"}},
      {u"CHAR(5)", {u"''", u"'abcde'", u"'ab'"}},
      {u"VARCHAR(20) CHARACTER SET utf8mb4", {u"''", u"'abc'", u"CONVERT(X'C3A9F09F9880' USING utf8mb4)"}},
      {u"BINARY(4)", {u"X'00FF0027'", u"X''", u"X'01'"}},
      {u"VARBINARY(10)", {u"X'00'", u"X''", u"X'FF00FF'"}},
      {u"TEXT", {u"REPEAT('t', 65535)", u"''", u"'x'"}},
      {u"MEDIUMTEXT CHARACTER SET utf8mb4", {u"REPEAT(CONVERT(X'C3A9' USING utf8mb4), 50000)", u"''", u"'y'"}},
      {u"LONGBLOB", {u"REPEAT(X'00FF', 40000)", u"X''", u"X'0102'"}},
      {u"ENUM('a','bb')", {u"'a'", u"'bb'", u"'a'"}},
      {u"SET('x','y')", {u"''", u"'x,y'", u"'y'"}},
      {u"JSON", {u"'{\"a\": 1}'", u"'[]'", u"'null'"}},
  };
  Direct(u"SET SESSION sql_mode = ''");
  String create = u"CREATE TABLE BT (id INT PRIMARY KEY";
  for (size_t c = 0; c < std::size(columns); ++c) create += u", c" + IntToStr(static_cast<int>(c)) + u" " + columns[c].Type;
  Direct(create + u")");
  for (int r = 0; r < 4; ++r) {
    String insert = u"INSERT INTO BT VALUES (" + IntToStr(r);
    for (const TColumn& c : columns) insert += String(u", ") + (r < 3 ? c.Values[r] : u"NULL");
    Direct(insert + u")");
  }
  auto executions = [&](const IPtr<IQXPhysConnection>& AConn) {
    return Phys(AConn)->QueryValue(u"SHOW SESSION STATUS LIKE 'Com_stmt_execute'", 1);
  };
  auto read = [&](bool ABinary, const String& ASQL, const IPtr<IQXPhysConnection>& AConn = nullptr) {
    const IPtr<IQXPhysConnection>& conn = AConn ? AConn : Conn;
    const String before = executions(conn);
    IPtr<IQXPhysCommand> cmd = Command(ASQL, conn);
    Phys(cmd)->SetBinaryResults(ABinary);
    TReadRows rows{Fetch(cmd.Get()), false};
    rows.Prepared = executions(conn) != before;
    return rows;
  };
  const String select = u"SELECT * FROM BT ORDER BY id";
  // The session's own character set gives 8-bit texts, UTF-8 gives UTF-16 ones.
  for (const char16_t* charset : {u"", u"utf8mb4"}) {
    SCOPED_TRACE(Utf8Encode(charset));
    const String key = String(u"CharacterSet=") + charset;
    IPtr<IQXPhysConnection> stored = *charset ? Connect({key}) : Conn;
    IPtr<IQXPhysConnection> used = *charset ? Connect({key, u"ResultMode=Use"}) : Connect({u"ResultMode=Use"});
    const TReadRows text = read(false, select, used);
    ASSERT_EQ(text.Table->GetRows()->GetCount(), 4);
    for (bool isStored : {true, false}) {
      SCOPED_TRACE(isStored ? "stored" : "used");
      const TReadRows binary = read(true, select, isStored ? stored : used);
      EXPECT_TRUE(binary.Prepared);
      ASSERT_EQ(binary.Table->GetRows()->GetCount(), 4);
      ASSERT_EQ(binary.Table->GetColumns()->GetCount(), text.Table->GetColumns()->GetCount());
      for (int c = 1; c < text.Table->GetColumns()->GetCount(); ++c) {
        SCOPED_TRACE(Utf8Encode(columns[c - 1].Type));
        EXPECT_EQ(binary.Table->GetColumns()->GetItemsI(c)->GetDataType(),
                  text.Table->GetColumns()->GetItemsI(c)->GetDataType());
        for (int r = 0; r < 4; ++r) {
          SCOPED_TRACE("row " + std::to_string(r));
          const Variant b = binary.Table->GetRows()->GetItemsI(r)->GetData(c);
          const Variant t = text.Table->GetRows()->GetItemsI(r)->GetData(c);
          EXPECT_EQ(VarType(b), VarType(t));
          EXPECT_TRUE(b == t) << Utf8Encode(VarToStr(b)).substr(0, 80) << " / "
                              << Utf8Encode(VarToStr(t)).substr(0, 80);
        }
      }
    }
  }
  // A stored result's types follow the declared widths too, not the longest value's text: twelve
  // characters of a DOUBLE(10,3) keep it a double.
  EXPECT_EQ(read(true, u"SELECT c15 FROM BT").Table->GetColumns()->GetItemsI(0)->GetDataType(), TQXDataType::dtDouble);
  // Both say the same of a TIME beyond what the milliseconds hold.
  for (bool binaryOn : {false, true}) {
    SCOPED_TRACE(binaryOn ? "binary" : "text");
    try {
      read(binaryOn, u"SELECT CAST('-838:59:59' AS TIME)");
      ADD_FAILURE() << "no error";
    } catch (EQXException& e) {
      EXPECT_EQ(e.GetQXCode(), C_QXMySQLValueOutOfRange);
    }
  }
  // Statements the server does not prepare, or that return no rows, run as text.
  const String before = executions(Conn);
  IPtr<IQXPhysCommand> into = Command(u"SELECT 5 INTO @v");
  into->Open(true);
  EXPECT_NE(into->GetState(), CS::csOpen);
  EXPECT_EQ(executions(Conn), before);
  EXPECT_EQ(Value(u"SELECT @v"), "5");
  const TReadRows two = read(true, u"SELECT 1; SELECT 2");
  EXPECT_FALSE(two.Prepared);
  EXPECT_EQ(Rows(two.Table.get()), "1");
}

// After an execution every result set was read: asked for the next one (as a post asks for
// returned rows), the command has none, and the statement does not run a second time.
TEST_F(MySQLCommandTest, NoResultSetFollowsAnExecutionAndNothingRunsTwice) {
  Direct(u"CREATE TABLE T (A INT)");
  IPtr<IQXPhysCommand> cmd = Command(u"INSERT INTO T VALUES (:A)");
  cmd->GetParams()->ParamByName(u"A")->SetDataType(F::ftInteger);
  cmd->GetParams()->ParamByName(u"A")->SetAsInteger(7);
  cmd->Prepare(String(), true);
  cmd->Execute(1, 0, true);
  EXPECT_EQ(cmd->GetRowsAffected(), 1);
  cmd->SetNextRecordSet(true);
  cmd->Open(true);
  EXPECT_NE(cmd->GetState(), TQXPhysCommandState::csOpen);
  EXPECT_EQ(Value(u"SELECT COUNT(*) FROM T"), "1");
  // A new execution after closing runs again.
  cmd->CloseAll();
  cmd->Execute(1, 0, true);
  EXPECT_EQ(Value(u"SELECT COUNT(*) FROM T"), "2");
}

// ---------------------------------------------------------------------------------------------
// Procedures, metadata alternatives, abort

// The thread's format settings with AComma's decimal separator, for as long as the object lives.
class TDecimalSeparatorScope {
 public:
  explicit TDecimalSeparatorScope(bool AComma) : FSaved(FormatSettings()) {
    TFormatSettings fs = FSaved;
    fs.DecimalSeparator = AComma ? u',' : u'.';
    fs.ThousandSeparator = AComma ? u'.' : u',';
    SetThreadFormatSettings(fs);
  }
  ~TDecimalSeparatorScope() { SetThreadFormatSettings(FSaved); }

 private:
  TFormatSettings FSaved;
};

TEST_F(MySQLCommandTest, ProceduresGiveTheirOutputParametersUnderAnyDecimalSeparator) {
  Direct(u"CREATE PROCEDURE P(IN A INT, OUT B VARCHAR(20), INOUT C DOUBLE, OUT D BOOLEAN, OUT E DECIMAL(12,4), "
         u"OUT G VARCHAR(10)) "
         u"BEGIN SET B = CONCAT('got ', A); SET C = C * 2; SET D = A > 0; SET E = A / 8; SET G = ' True '; END");
  struct TCase {
    int A;
    bool Comma;
  };
  for (const TCase& c : {TCase{3, false}, TCase{-3, false}, TCase{3, true}}) {
    SCOPED_TRACE(std::to_string(c.A) + (c.Comma ? " comma" : " point"));
    TDecimalSeparatorScope separator(c.Comma);
    IPtr<IQXPhysCommand> cmd = Command(String());
    cmd->SetCommandKind(TQXPhysCommandKind::skStoredProc);
    cmd->SetCommandText(u"P");
    TQXParams* p = cmd->GetParams();
    p->Add(u"A", F::ftInteger, -1, TParamType::ptInput)->SetAsInteger(c.A);
    p->Add(u"B", F::ftString, 20, TParamType::ptOutput);
    p->Add(u"C", F::ftFloat, -1, TParamType::ptInputOutput)->SetAsFloat(1.25);
    p->Add(u"D", F::ftBoolean, -1, TParamType::ptOutput);
    p->Add(u"E", F::ftFMTBcd, -1, TParamType::ptOutput);
    p->Add(u"G", F::ftBoolean, -1, TParamType::ptOutput);
    cmd->Execute(1, 0, true);
    EXPECT_EQ(Utf8Encode(p->ParamByName(u"B")->GetAsString()), "got " + std::to_string(c.A));
    EXPECT_DOUBLE_EQ(p->ParamByName(u"C")->GetAsFloat(), 2.5);
    EXPECT_EQ(p->ParamByName(u"D")->GetAsBoolean(), c.A > 0);
    EXPECT_EQ(BcdToStr(p->ParamByName(u"E")->GetAsFMTBCD(), u'.'), c.A > 0 ? u"0.375" : u"-0.375");
    EXPECT_TRUE(p->ParamByName(u"G")->GetAsBoolean());
  }
}

TEST_F(MySQLCommandTest, MetadataAlternativesOfMissingObjectsAndDualGiveNoRows) {
  for (const char16_t* name : {u"NO_SUCH_PROC", u"DUAL"}) {
    SCOPED_TRACE(Utf8Encode(name));
    IPtr<IQXPhysMetaInfoCommand> cmd;
    Conn->CreateMetaInfoCommand(cmd);
    cmd->SetMetaInfoKind(name[0] == u'D' ? TQXPhysMetaInfoKind::mkTableFields : TQXPhysMetaInfoKind::mkProcArgs);
    cmd->SetCommandText(name);
    const int before = Statements("show_fields");
    cmd->Prepare(String(), true);
    cmd->Open(true);
    EXPECT_NE(cmd->GetState(), CS::csOpen);
    // Nothing is asked about the pseudo table.
    if (name[0] == u'D') {
      EXPECT_EQ(Statements("show_fields"), before);
    }
  }
}

TEST_F(MySQLCommandTest, ALongStatementIsAbortedFromAnotherThread) {
  IPtr<IQXPhysCommand> cmd = Command(u"SELECT SLEEP(60) UNION ALL SELECT 2");
  cmd->Prepare(String(), true);
  std::thread aborter([&] {
    // Bounded generously: the statement must have reached the server.
    for (int i = 0; i < 600 && cmd->GetState() != CS::csExecuting; ++i) Sleep(50);
    Sleep(200);
    cmd->AbortJob(true);
  });
  TQXCommandExceptionKind kind = TQXCommandExceptionKind::ekOther;
  try {
    cmd->Open(true);
  } catch (const EQXDBEngineException& e) {
    kind = e.GetKind();
  }
  aborter.join();
  EXPECT_EQ(kind, TQXCommandExceptionKind::ekCmdAborted);
  EXPECT_EQ(Value(u"SELECT 7"), "7");
}

// ---------------------------------------------------------------------------------------------
// The dialect's live cases through the driver

// Runs a text as the dialect's live cases want it (the rows of its last result set, as the
// server wrote them) through a command of the driver: the rendered text goes as it is, every
// result set is opened in turn.
String RunThroughDriver(IQXPhysConnection* AConn, const String& ASQL, const std::vector<String>& AValues) {
  IPtr<IQXPhysCommand> cmd;
  AConn->CreateCommand(cmd);
  // The rows are read as the server's texts.
  dynamic_cast<TQXPhysMySQLCommand*>(cmd.Get())->SetBinaryResults(false);
  TQXResourceOptions* res = cmd->GetOptions()->GetResourceOptions();
  res->SetParamCreate(false);
  res->SetParamExpand(false);
  res->SetMacroCreate(false);
  res->SetMacroExpand(false);
  res->SetEscapeExpand(false);
  cmd->SetCommandText(MySQLWithValues(ASQL, AValues));
  String text;
  try {
    cmd->Open(true);
    cmd->SetNextRecordSet(true);
    while (cmd->GetState() == CS::csOpen) {
      auto* result = dynamic_cast<TMySQLResult*>(cmd->GetCliObj());
      text.clear();
      for (int r = 0; result->Fetch(); ++r) {
        if (r) text += u";";
        for (unsigned c = 0; c < result->GetFieldCount(); ++c) {
          const char* data;
          unsigned long len;
          text += (c ? u"|" : u"") +
                  (result->GetData(c, data, len) ? Utf8Decode(std::string_view(data, len)) : String(u"NULL"));
        }
      }
      cmd->Close();
      cmd->Open(true);
    }
    cmd->CloseAll();
  } catch (const EMySQLNativeException& e) {
    return u"error: " + e.GetMessage();
  }
  return text;
}

TEST_F(MySQLCommandTest, TheDialectsEscapesGiveTheirValuesThroughTheDriver) {
  TMySQLLiveCases cases(DB, [this](const String& ASQL, const std::vector<String>& AValues) {
    return RunThroughDriver(Conn.Get(), ASQL, AValues);
  });
  cases.Create();
  cases.CheckEscapeValues();
}

}  // namespace
}  // namespace QuonixTest
