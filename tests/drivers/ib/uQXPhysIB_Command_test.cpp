// The InterBase/Firebird command on the test server: the SQL type mapping and the fetch of every
// type into local tables, parameters of every type written and read back, retyped and checked
// after a type change, INSERT ... RETURNING into parameters, arrays run row by row, the exact
// fetch of one row, and statements the server runs unprepared.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "../uQXTestCode_fixture.h"
#include "RtlDateTime.h"
#include "RtlVarCustom.h"
#include "uQXDatSManager.h"
#include "../uQXTestExit_fixture.h"
#include "uQXPhysIB_Command_fixture.h"

namespace QuonixTest {
namespace {

using F = TFieldType;
using T = TQXDataType;
using A = TQXDataAttribute;

// ---------------------------------------------------------------------------------------------
// Types

TEST_F(IBCommandTest, EveryTypeIsMappedAndFetchedIntoTheLocalTable) {
  // A null Text leaves out the value check for dates, times and bytes. The next test compares
  // those in types of their own rather than through a text.
  struct TCase {
    const char* Name;
    const char16_t* Column;
    const char16_t* Literal;
    T Type;
    const char16_t* Text;
  };
  // Precision and scale decide what a NUMERIC becomes when no format option is set. NUMERIC(4,2)
  // fits the four places of a currency, while the scale of six in NUMERIC(9,6) ends in dtFmtBCD.
  // NUMERIC(18,2) must not become a currency: 1234567890123456.78 scaled by 10 000 is about
  // 1.2e19, past the 9.2e18 that a 64-bit integer holds.
  const TCase cases[] = {
      {"smallint", u"SMALLINT", u"-32768", T::dtInt16, u"-32768"},
      {"integer", u"INTEGER", u"2147483647", T::dtInt32, u"2147483647"},
      {"bigint", u"BIGINT", u"-9223372036854775808", T::dtInt64, u"-9223372036854775808"},
      {"numeric(4,2) is currency", u"NUMERIC(4,2)", u"-12.34", T::dtCurrency, u"-12.34"},
      {"numeric(9,6) beyond the BCD scale", u"NUMERIC(9,6)", u"123.456789", T::dtFmtBCD, u"123.456789"},
      {"numeric(18,2) never currency", u"NUMERIC(18,2)", u"1234567890123456.78", T::dtBCD,
       u"1234567890123456.78"},
      {"float", u"FLOAT", u"0.5", T::dtSingle, u"0.5"},
      {"double", u"DOUBLE PRECISION", u"1.25e300", T::dtDouble, u"1.25E300"},
      {"date", u"DATE", u"'2026-02-28'", T::dtDate, nullptr},
      {"time", u"TIME", u"'23:59:58.5'", T::dtTime, nullptr},
      {"timestamp", u"TIMESTAMP", u"'2026-12-19 13:14:15.25'", T::dtDateTimeStamp, nullptr},
      {"varchar of UTF-8", u"VARCHAR(20)", u"'Zürich €'", T::dtWideString, u"Zürich €"},
      {"char of UTF-8 trimmed", u"CHAR(8)", u"'ab'", T::dtWideString, u"ab"},
      {"octets", u"CHAR(4) CHARACTER SET OCTETS", u"x'01020304'", T::dtByteString, nullptr},
      {"boolean", u"BOOLEAN", u"TRUE", T::dtBoolean, u"True"},
      {"text blob", u"BLOB SUB_TYPE TEXT", u"'long text €'", T::dtWideMemo, u"long text €"},
      {"binary blob", u"BLOB SUB_TYPE BINARY", u"x'00FF00'", T::dtBlob, nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // V is made anew for each type and dropped at the end of the round, so that the name is free
    // for the next one. If the ASSERT below ends the test early, the table goes with the test's
    // own database at the close.
    Run(String(u"CREATE TABLE V (ID INTEGER, X ") + c.Column + u")");
    Run(String(u"INSERT INTO V VALUES (1, ") + c.Literal + u")");
    Run(u"INSERT INTO V VALUES (2, NULL)");
    // The order by ID puts the value in row 0 and the NULL in row 1. Without it the server
    // promises no order and the checks by index would mean nothing.
    std::unique_ptr<TQXDatSTable> table = Query(u"SELECT X FROM V ORDER BY ID");
    ASSERT_EQ(table->GetRows()->GetCount(), 2);
    EXPECT_EQ(table->GetColumns()->GetItemsI(0)->GetDataType(), c.Type);
    if (c.Text) {
      EXPECT_EQ(Text(table.get(), 0, 0), c.Text);
    }
    EXPECT_TRUE(VarIsNull(table->GetRows()->GetItemsI(1)->GetData(0)));
    Run(u"DROP TABLE V");
  }
}

TEST_F(IBCommandTest, DatesTimesAndBytesComeBackExact) {
  Run(u"CREATE TABLE V (D DATE, T TIME, S TIMESTAMP, O CHAR(4) CHARACTER SET OCTETS, B BLOB SUB_TYPE BINARY)");
  Run(u"INSERT INTO V VALUES ('2026-02-28', '23:59:58.5', '2026-12-19 13:14:15.25', x'01020304', x'00FF00')");
  std::unique_ptr<TQXDatSTable> table = Query(u"SELECT D, T, S, O, B FROM V");
  ASSERT_EQ(table->GetRows()->GetCount(), 1);
  TQXDatSRow* row = table->GetRows()->GetItemsI(0);
  // A date without a time is a whole number of days and compares exactly. The time is a fraction
  // of a day, so it gets a tolerance of 1e-9 days, about 0.09 milliseconds.
  EXPECT_EQ(row->GetData(0).AsDateTime().Value, EncodeDate(2026, 2, 28).Value);
  EXPECT_NEAR(row->GetData(1).AsDateTime().Value, EncodeTime(23, 59, 58, 500).Value, 1e-9);
  // Fractions counts milliseconds, so the .25 seconds of the literal must come back as 250.
  TSQLTimeStamp stamp = VarToSQLTimeStamp(row->GetData(2));
  EXPECT_EQ(stamp.Year, 2026);
  EXPECT_EQ(stamp.Second, 15);
  EXPECT_EQ(stamp.Fractions, 250u);
  // Reads a column's raw bytes through the overload that sets a pointer and a length, and copies
  // them into a string at once. The overload returns false for a NULL, which becomes the text
  // "NULL" and so differs from an empty value.
  auto bytes = [&](int AColumn) {
    void* data = nullptr;
    uint32_t len = 0;
    if (!row->GetData(AColumn, TQXDatSRowVersion::rvDefault, data, 0, len, false)) return std::string("NULL");
    return std::string(static_cast<const char*>(data), len);
  };
  EXPECT_EQ(bytes(3), std::string("\x01\x02\x03\x04"));
  // The explicit length is needed because the value starts with a zero byte. Built from the
  // literal alone, the expected string would end there and be empty.
  EXPECT_EQ(bytes(4), std::string("\x00\xFF\x00", 3));
}

TEST_F(IBCommandTest, FormatOptionsTurnLongStringsIntoMemosAndChooseTheBCDs) {
  Run(u"CREATE TABLE V (S VARCHAR(30), O VARCHAR(30) CHARACTER SET OCTETS, N NUMERIC(9,6), M NUMERIC(18,4))");
  Run(u"INSERT INTO V VALUES ('abc', 'def', 1.5, 2.25)");
  struct TCase {
    const char* Name;
    int MaxBcdPrecision, MaxBcdScale;
    T N, M;
  };
  // A NUMERIC becomes dtBCD only if both its precision and its scale stay within the limits, and
  // dtFmtBCD otherwise. With limits 9 and 6, N as NUMERIC(9,6) just fits while M as NUMERIC(18,4)
  // fails on its precision. With 18 and 4, N fails on its scale of six and M just fits.
  const TCase cases[] = {
      {"both fit", 18, 6, T::dtBCD, T::dtBCD},
      {"precision 9 fits, 18 not", 9, 6, T::dtBCD, T::dtFmtBCD},
      {"scale 6 too wide", 18, 4, T::dtFmtBCD, T::dtBCD},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case takes a new command, and its options are set before the fetch, because the column
    // types of the local table are chosen from them.
    IPtr<IQXPhysCommand> cmd = Command(u"SELECT S, O, N, M FROM V");
    TQXFormatOptions* format = cmd->GetOptions()->GetFormatOptions();
    format->SetMaxStringSize(100);  // UTF-8: 30 characters take 120 bytes
    format->SetMaxBcdPrecision(c.MaxBcdPrecision);
    format->SetMaxBcdScale(c.MaxBcdScale);
    std::unique_ptr<TQXDatSTable> table = Fetch(cmd.Get());
    TQXDatSColumnList* columns = table->GetColumns();
    EXPECT_EQ(columns->GetItemsI(0)->GetDataType(), T::dtWideMemo);
    EXPECT_TRUE(columns->GetItemsI(0)->GetAttributes().Contains(A::caBlobData));
    EXPECT_EQ(columns->GetItemsI(1)->GetDataType(), T::dtByteString) << "30 octets fit";
    EXPECT_EQ(columns->GetItemsI(2)->GetDataType(), c.N);
    EXPECT_EQ(columns->GetItemsI(3)->GetDataType(), c.M);
    // The choice of type must not change the value, so the same texts are expected in all three
    // cases.
    EXPECT_EQ(Text(table.get(), 0, 0), u"abc");
    EXPECT_EQ(Text(table.get(), 0, 2), u"1.5");
    EXPECT_EQ(Text(table.get(), 0, 3), u"2.25");
  }
}

// ---------------------------------------------------------------------------------------------
// Parameters

TEST_F(IBCommandTest, EveryParameterTypeIsWrittenAndReadBack) {
  TSQLTimeStamp stamp{};
  stamp.Year = 2026;
  stamp.Month = 12;
  stamp.Day = 19;
  stamp.Hour = 13;
  stamp.Minute = 14;
  stamp.Second = 15;
  stamp.Fractions = 250;
  struct TCase {
    const char* Name;
    const char16_t* Column;
    F Type;
    Variant Value;
  };
  // The memo has 10 + 70 000 characters, more than the 65 535 bytes that a 16-bit length can
  // express, so it cannot reach the text blob as a single segment of that kind. Its line break and
  // the umlaut and euro sign of the wide string show that text arrives unaltered.
  const TCase cases[] = {
      {"smallint", u"SMALLINT", F::ftSmallint, Variant(-7)},
      {"integer", u"INTEGER", F::ftInteger, Variant(123456)},
      {"bigint", u"BIGINT", F::ftLargeint, Variant(int64_t{-9000000000})},
      {"double", u"DOUBLE PRECISION", F::ftFloat, Variant(2.5)},
      {"date", u"DATE", F::ftDate, Variant(EncodeDate(2026, 2, 28))},
      {"time", u"TIME", F::ftTime, Variant(EncodeTime(23, 59, 58, 500))},
      {"time stamp", u"TIMESTAMP", F::ftTimeStamp, VarSQLTimeStampCreate(stamp)},
      {"wide string", u"VARCHAR(20)", F::ftWideString, Variant(String(u"Zürich €"))},
      {"boolean", u"BOOLEAN", F::ftBoolean, Variant(true)},
      {"memo into a text blob", u"BLOB SUB_TYPE TEXT", F::ftWideMemo,
       Variant(String(u"long\ntext ") + String(70000, u'x'))},
      {"bytes into a binary blob", u"BLOB SUB_TYPE BINARY", F::ftBlob, Variant(String(u"\x01\x02\x03"))},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Run(String(u"CREATE TABLE V (ID INTEGER, X ") + c.Column + u")");
    IPtr<IQXPhysCommand> cmd = Command(u"INSERT INTO V VALUES (:ID, :X)");
    TQXParams* params = cmd->GetParams();
    // Both elements of the array go through one statement: element 0 carries ID 1 and the value,
    // element 1 carries ID 2 and a NULL. Each type is thus tested with and without a value in the
    // same execution.
    params->SetArraySize(2);
    params->ParamByName(u"ID")->SetDataType(F::ftInteger);
    params->ParamByName(u"ID")->SetAsIntegers(0, 1);
    params->ParamByName(u"ID")->SetAsIntegers(1, 2);
    TQXParam* x = params->ParamByName(u"X");
    x->SetDataType(c.Type);
    x->SetAsVariants(0, c.Value);
    x->Clear(1);
    // The first argument is the number of array elements to run. Two inserts of one row each add
    // up to the two affected rows checked below.
    cmd->Execute(2, 0, true);
    EXPECT_EQ(cmd->GetRowsAffected(), 2);
    std::unique_ptr<TQXDatSTable> table = Query(u"SELECT X FROM V ORDER BY ID");
    ASSERT_EQ(table->GetRows()->GetCount(), 2);
    const Variant back = table->GetRows()->GetItemsI(0)->GetData(0);
    // Time stamps are compared through their text, the other types by the equality of variants.
    // The latter lets a value come back in another numeric type than it was given in, as long as
    // it is the same number.
    if (c.Type == F::ftTimeStamp) {
      EXPECT_EQ(VarToStr(back), VarToStr(c.Value));
    } else {
      EXPECT_TRUE(back == c.Value) << Utf8Encode(VarToStr(back));
    }
    EXPECT_TRUE(VarIsNull(table->GetRows()->GetItemsI(1)->GetData(0)));
    Run(u"DROP TABLE V");
  }
}

// A currency carries four places; a column of fewer keeps its own range for it, and the server
// rounds the places it does not keep. The value is read back as text by the server itself.
TEST_F(IBCommandTest, ACurrencyParameterTakesEveryValueItsNumericColumnHolds) {
  struct TCase {
    const char* Name;
    const char16_t* Column;
    int64_t Raw;  // the currency, scaled by 10 000
    const char16_t* Stored;
  };
  // Each raw value sits at an edge of the column's storage. 2147483648 stands for 214748.3648:
  // with four places it passes the 32-bit maximum by one, but in hundredths it is 21474836 and
  // fits. 3276700 is 327.67, or 32767 hundredths, the 16-bit maximum, which the column takes
  // although it has five digits. 12345 is 1.2345 and loses two places to become 1.23, while the
  // largest currency, 922337203685477.5807, rounds up to .58.
  const TCase cases[] = {
      {"numeric(9,2) beyond four places' 32-bit range", u"NUMERIC(9,2)", 2147483648, u"214748.36"},
      {"numeric(9,2) at its 32-bit maximum", u"NUMERIC(9,2)", 214748364700, u"21474836.47"},
      {"numeric(9,2) at its 32-bit minimum", u"NUMERIC(9,2)", -214748364800, u"-21474836.48"},
      {"numeric(9,2) rounds the places it lacks", u"NUMERIC(9,2)", 12345, u"1.23"},
      {"numeric(4,2) beyond four places' 16-bit range", u"NUMERIC(4,2)", 990000, u"99.00"},
      {"numeric(4,2) at its 16-bit maximum", u"NUMERIC(4,2)", 3276700, u"327.67"},
      {"numeric(9,4) at its 32-bit maximum", u"NUMERIC(9,4)", 2147483647, u"214748.3647"},
      {"numeric(18,2) at the largest currency", u"NUMERIC(18,2)", 9223372036854775807, u"922337203685477.58"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Run(String(u"CREATE TABLE V (X ") + c.Column + u")");
    IPtr<IQXPhysCommand> cmd = Command(u"INSERT INTO V VALUES (:X)");
    cmd->GetParams()->ParamByName(u"X")->SetAsCurrency(Currency::FromRaw(c.Raw));
    // A code of 0 stands for a call that raised nothing, so a failing case reports its error code
    // and the test goes on to the stored value.
    EXPECT_EQ(QXCode([&] { cmd->Execute(1, 0, true); }), 0);
    std::unique_ptr<TQXDatSTable> table = Query(u"SELECT CAST(X AS VARCHAR(30)) FROM V");
    ASSERT_EQ(table->GetRows()->GetCount(), 1);
    EXPECT_EQ(Text(table.get(), 0, 0), c.Stored);
    // The command lets go of its statement before the table is dropped, since a statement still
    // prepared on V can keep the table in use on the server.
    cmd = nullptr;
    Run(u"DROP TABLE V");
  }
  // Beyond what the column's storage holds: the server's own overflow, as a coded error.
  Run(u"CREATE TABLE V (X NUMERIC(9,2))");
  IPtr<IQXPhysCommand> cmd = Command(u"INSERT INTO V VALUES (:X)");
  // This is 21474836.48, or 2147483648 hundredths, one more than a 32-bit integer holds. Its
  // negative was accepted above because the range reaches one further down.
  cmd->GetParams()->ParamByName(u"X")->SetAsCurrency(Currency::FromRaw(214748364800));
  EXPECT_NE(QXCode([&] { cmd->Execute(1, 0, true); }), 0);
  // The refused value must not leave a row behind, neither cut down nor wrapped round.
  std::unique_ptr<TQXDatSTable> table = Query(u"SELECT COUNT(*) FROM V");
  EXPECT_EQ(Text(table.get(), 0, 0), u"0");
}

TEST_F(IBCommandTest, ParametersBindByNameAndByNumberAndTakeTheirTypeFromTheServer) {
  Run(u"CREATE TABLE V (A INTEGER, B VARCHAR(10))");
  // By number, the n-th marker takes the parameter of position n, whatever the names.
  IPtr<IQXPhysCommand> cmd = Command(u"INSERT INTO V (A, B) VALUES (:X, :Y)");
  TQXParams* params = cmd->GetParams();
  ASSERT_EQ(params->GetCount(), 2);
  // The positions cross the names over: the marker :X is the first and takes Y with 5, and the
  // marker :Y is the second and takes X with "five". Bound by name, "five" would go to the integer
  // column A.
  params->SetBindMode(TQXParamBindMode::pbByNumber);
  params->ParamByName(u"X")->SetPosition(2);
  params->ParamByName(u"X")->SetAsString(u"five");
  params->ParamByName(u"Y")->SetPosition(1);
  params->ParamByName(u"Y")->SetAsInteger(5);
  cmd->Execute(1, 0, true);
  // Undeclared: the variable's type becomes the parameter's.
  IPtr<IQXPhysCommand> typed = Command(u"INSERT INTO V (A, B) VALUES (:A, :B)");
  // Preparing is enough to give the parameters their types. This command is never executed, so it
  // adds no row to the two counted at the end.
  typed->Prepare(String(), true);
  EXPECT_EQ(typed->GetParams()->ParamByName(u"A")->GetDataType(), F::ftInteger);
  EXPECT_EQ(typed->GetParams()->ParamByName(u"B")->GetDataType(), F::ftWideString);
  // A text for an integer variable: the variable is retyped and the server converts.
  IPtr<IQXPhysCommand> text = Command(u"INSERT INTO V (A, B) VALUES (:A, 'six')");
  text->GetParams()->GetItems(0)->SetAsString(u"6");
  text->Execute(1, 0, true);
  // The order by A puts the row bound by number first and the row with the converted text "6"
  // second.
  std::unique_ptr<TQXDatSTable> table = Query(u"SELECT A, B FROM V ORDER BY A");
  ASSERT_EQ(table->GetRows()->GetCount(), 2);
  EXPECT_EQ(Text(table.get(), 0, 0), u"5");
  EXPECT_EQ(Text(table.get(), 0, 1), u"five");
  EXPECT_EQ(Text(table.get(), 1, 0), u"6");
}

TEST_F(IBCommandTest, ADeclaredTextLengthCountsCharactersOfAUtf8Variable) {
  Run(u"CREATE TABLE W (T VARCHAR(10) CHARACTER SET UTF8)");
  // Three characters of two bytes each, declared as three: the variable must hold six bytes.
  IPtr<IQXPhysCommand> cmd = Command(u"INSERT INTO W VALUES (:T)");
  TQXParam* param = cmd->GetParams()->GetItems(0);
  param->SetAsWideString(u"äöü");
  param->SetDataType(F::ftWideString);
  // The size counts characters, not bytes. A variable of only three bytes would hold "ä" and the
  // first half of "ö".
  param->SetSize(3);
  cmd->Execute(1, 0, true);
  std::unique_ptr<TQXDatSTable> table = Query(u"SELECT T FROM W");
  ASSERT_EQ(table->GetRows()->GetCount(), 1);
  EXPECT_EQ(Utf8Encode(Text(table.get(), 0, 0)), "äöü");
}

TEST_F(IBCommandTest, AParameterThatChangedTypeAfterPrepareIsRefused) {
  Run(u"CREATE TABLE V (A INTEGER)");
  // Within one transaction the command stays prepared between its executions.
  Conn->GetTransaction()->StartTransaction();
  IPtr<IQXPhysCommand> cmd = Command(u"INSERT INTO V VALUES (:A)");
  cmd->GetParams()->GetItems(0)->SetAsInteger(1);
  cmd->Execute(1, 0, true);
  // The type changes while the statement is still prepared with an integer variable. The next
  // execution must notice the difference instead of writing a date into that variable.
  cmd->GetParams()->GetItems(0)->SetDataType(F::ftDateTime);
  cmd->GetParams()->GetItems(0)->SetAsDateTime(Now());
  EXPECT_EQ(QXCode([&] { cmd->Execute(1, 0, true); }), 338);
  // The query runs in the same open transaction and therefore sees the uncommitted first row. A
  // count of 1 shows that the refused execution added nothing.
  EXPECT_EQ(Query(u"SELECT A FROM V")->GetRows()->GetCount(), 1);
  // The commit ends the prepared state. The next execution then meets the new type while preparing
  // and fails with 19 rather than with the 338 of a changed parameter.
  Conn->GetTransaction()->Commit();
  // Prepared anew, the date for the integer column is a conversion the library refuses.
  EXPECT_EQ(QXCode([&] { cmd->Execute(1, 0, true); }), 19);
}

TEST_F(IBCommandTest, InsertReturningFillsOutputParametersAndCountsTheRow) {
  Run(u"CREATE TABLE R (ID INTEGER GENERATED BY DEFAULT AS IDENTITY, X VARCHAR(10))");
  // The part in braces names the parameters that receive the returned columns, in their order: ID
  // goes to :ID and UPPER(X) to :U. Together with :X that makes the three parameters counted
  // below.
  IPtr<IQXPhysCommand> cmd = Command(u"INSERT INTO R (X) VALUES (:X) RETURNING ID, UPPER(X) {INTO :ID, :U}");
  TQXParams* params = cmd->GetParams();
  ASSERT_EQ(params->GetCount(), 3);
  params->ParamByName(u"X")->SetAsString(u"abc");
  cmd->Execute(1, 0, true);
  EXPECT_EQ(cmd->GetRowsAffected(), 1);
  EXPECT_EQ(params->ParamByName(u"ID")->GetAsInteger(), 1);
  EXPECT_EQ(params->ParamByName(u"U")->GetAsString(), u"ABC");
  // A second execution overwrites the output parameters: the identity column moves on from 1 to 2,
  // and the old value must not stay.
  cmd->Execute(1, 0, true);
  EXPECT_EQ(params->ParamByName(u"ID")->GetAsInteger(), 2);
}

// ---------------------------------------------------------------------------------------------
// Execution and cursors

TEST_F(IBCommandTest, ArraysRunRowByRowAndAFailureNamesItsRow) {
  Run(u"CREATE TABLE A (ID INTEGER CHECK (ID < 100))");
  IPtr<IQXPhysCommand> insert = Command(u"INSERT INTO A VALUES (:ID)");
  insert->GetParams()->SetArraySize(5);
  for (int i = 0; i < 5; ++i) insert->GetParams()->GetItems(0)->SetAsIntegers(i, i + 1);
  insert->Execute(5, 0, true);
  EXPECT_EQ(insert->GetRowsAffected(), 5);
  IPtr<IQXPhysCommand> cmd = Command(u"UPDATE A SET ID = ID + :D WHERE ID = :ID");
  TQXParams* params = cmd->GetParams();
  params->SetArraySize(4);
  // Each element adds its delta to the row whose ID is i + 1. Elements 0 and 1 turn 1 into 11 and
  // 2 into 12. Element 2 would turn 3 into 1003, which the CHECK below 100 refuses, and element 3
  // is not reached. The failure therefore names row 2, counted from zero, and two rows are
  // affected.
  const int deltas[] = {10, 10, 1000, 10};
  for (int i = 0; i < 4; ++i) {
    params->ParamByName(u"D")->SetAsIntegers(i, deltas[i]);
    params->ParamByName(u"ID")->SetAsIntegers(i, i + 1);
  }
  // The value stays -1 if nothing is raised, so a missing error fails the check as well as a wrong
  // row does.
  int row = -1;
  // With a transaction started here, the two updates made before the failure stay pending. The
  // query below sees them, and the rollback then undoes them.
  Conn->GetTransaction()->StartTransaction();
  try {
    cmd->Execute(4, 0, true);
  } catch (EQXDBEngineException& e) {
    row = e.GetErrors(0)->GetRowIndex();
  }
  EXPECT_EQ(row, 2);
  EXPECT_EQ(cmd->GetRowsAffected(), 2);
  EXPECT_EQ(Query(u"SELECT ID FROM A WHERE ID > 10")->GetRows()->GetCount(), 2) << "the rows before it applied";
  Conn->GetTransaction()->Rollback();
}

TEST_F(IBCommandTest, AnExactFetchOfOneRowRefusesNoneAndTwo) {
  Run(u"CREATE TABLE E (ID INTEGER)");
  Run(u"INSERT INTO E VALUES (1)");
  Run(u"INSERT INTO E VALUES (2)");
  struct TCase {
    const char16_t* SQL;
    int Code;
  };
  // In exact mode RecsMax is the number of rows required, not just an upper limit, so no row and
  // two rows end in the same code.
  const TCase cases[] = {
      {u"SELECT ID FROM E WHERE ID = 1", 0},
      {u"SELECT ID FROM E WHERE ID = 3", 312},
      {u"SELECT ID FROM E", 312},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.SQL));
    IPtr<IQXPhysCommand> cmd = Command(c.SQL);
    cmd->GetOptions()->GetFetchOptions()->SetMode(TQXFetchMode::fmExactRecsMax);
    cmd->GetOptions()->GetFetchOptions()->SetRecsMax(1);
    EXPECT_EQ(QXCode([&] { Fetch(cmd.Get()); }), c.Code);
  }
}

TEST_F(IBCommandTest, SchemaAndTransactionStatementsRunUnprepared) {
  IPtr<IQXPhysCommand> create = Command(u"CREATE TABLE U (ID INTEGER)");
  create->Prepare(String(), true);
  // The statement object exists after the prepare even though its server handle is zero. The
  // command runs such statements directly when it is executed.
  auto* stmt = static_cast<TIBStatement*>(create->GetCliObj());
  ASSERT_NE(stmt, nullptr);
  EXPECT_EQ(stmt->GetSTHandle(), 0u) << "nothing prepared on the server";
  create->Execute(1, 0, true);
  // The insert and the query are commands of their own, so they succeed only if the unprepared
  // CREATE TABLE really ran and was committed.
  EXPECT_EQ(Run(u"INSERT INTO U VALUES (1)"), 1);
  EXPECT_EQ(Query(u"SELECT ID FROM U")->GetRows()->GetCount(), 1);
}

TEST_F(IBCommandTest, CommandsStartAndStopTheirTransactionThemselves) {
  // No transaction is started by the test. Each command must commit its own, as the insert can use
  // the new table only after the CREATE TABLE is committed.
  Run(u"CREATE TABLE S (ID INTEGER)");
  Run(u"INSERT INTO S VALUES (1)");
  EXPECT_FALSE(Conn->GetTransaction()->GetActive()) << "committed after the execution";
  std::unique_ptr<TQXDatSTable> table = Query(u"SELECT ID FROM S");
  EXPECT_EQ(table->GetRows()->GetCount(), 1);
}

TEST_F(IBCommandTest, CommitAsSqlClosesTheOpenCursorsAndAFailedPrepareEndsItsTransaction) {
  Run(u"CREATE TABLE C (X INTEGER)");
  for (int i = 0; i < 3; ++i) Run(u"INSERT INTO C VALUES (1)");
  Conn->GetTransaction()->StartTransaction();
  IPtr<IQXPhysCommand> select = Command(u"SELECT X FROM C");
  // With one row per rowset and three rows in the table, opening cannot read the cursor to its
  // end. It is still open when the COMMIT arrives, which is the case under test.
  select->GetOptions()->GetFetchOptions()->SetRowsetSize(1);
  auto table = std::make_unique<TQXDatSTable>();
  // The local table has to be defined before the cursor opens, since the rows are fetched into its
  // columns.
  select->Define(table.get(), TQXPhysMetaInfoMergeMode::mmReset);
  select->Open(true);
  EXPECT_EQ(select->GetState(), TQXPhysCommandState::csOpen);
  // The COMMIT runs as plain SQL through another command, yet the connection's transaction object
  // and the open cursor must both take note of it.
  Run(u"COMMIT");
  EXPECT_NE(select->GetState(), TQXPhysCommandState::csOpen);
  EXPECT_FALSE(Conn->GetTransaction()->GetActive());
  // Started for the prepare, the transaction ends with the prepare's failure.
  IPtr<IQXPhysCommand> bad = Command(u"SELECT NOSUCH FROM C");
  // No transaction was active just before, so one found active afterwards could only have been
  // left by this prepare.
  EXPECT_NE(QXCode([&] { bad->Prepare(String(), true); }), 0);
  EXPECT_FALSE(Conn->GetTransaction()->GetActive());
}

TEST_F(IBCommandTest, AbortStopsALongFetchOrExecutionFromAnotherThread) {
  struct TCase {
    const char* Name;
    const char16_t* SQL;
    bool Fetch;
  };
  // Both statements run far longer than the canceller waits between two looks. The join of five
  // tables gives a single row, so its work is spent on computing that row, while the block counts
  // to two thousand million inside one execution.
  const TCase cases[] = {
      {"fetch", u"SELECT COUNT(*) FROM RDB$TYPES A, RDB$TYPES B, RDB$TYPES C, RDB$TYPES D, RDB$TYPES E", true},
      {"execution", u"EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 2000000000) DO I = I + 1; END", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    IPtr<IQXPhysCommand> cmd = Command(c.SQL);
    cmd->Prepare(String(), true);
    std::atomic<bool> done{false};
    // Looks at the state every 100 milliseconds, up to 600 times or about a minute, and aborts
    // only while the command executes or fetches. The abort is repeated at each look until the
    // main thread reports that it is done.
    std::thread canceller([&] {
      // Until the command runs, bounded generously; an abort while nothing runs does nothing.
      for (int i = 0; i < 600 && !done; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const TQXPhysCommandState state = cmd->GetState();
        if (state == TQXPhysCommandState::csExecuting || state == TQXPhysCommandState::csFetching)
          cmd->AbortJob(false);
      }
    });
    // The start value differs from the expected kind, so a statement that runs to its end without
    // an error fails the test too.
    TQXCommandExceptionKind kind = TQXCommandExceptionKind::ekOther;
    try {
      if (c.Fetch) {
        auto table = std::make_unique<TQXDatSTable>();
        cmd->Define(table.get(), TQXPhysMetaInfoMergeMode::mmReset);
        cmd->Open(true);
        cmd->Fetch(table.get(), true, true);
      } else {
        cmd->Execute(1, 0, true);
      }
    } catch (EQXDBEngineException& e) {
      kind = e.GetKind();
    }
    // The flag ends the canceller's loop, and the join must come before the end of the round: the
    // thread uses cmd and done by reference, and destroying a thread that is still joinable
    // terminates the program.
    done = true;
    canceller.join();
    EXPECT_EQ(kind, TQXCommandExceptionKind::ekCmdAborted);
  }
}

// A program that returns from main with its connection open and a statement prepared ends with
// its own exit code.
TEST_F(IBCommandTest, AProgramEndingWithConnectionsOpenExitsCleanly) {
  QXExpectCleanExitWithOpenConnections([&] {
    // Held as a program's globals, the manager by nothing but its own reference.
    static IPtr<IQXPhysConnection> open = Conn;
    // Static objects are destroyed only when the process exits, after main has returned. That
    // leaves a prepared statement on an open connection for the exit to deal with.
    static IPtr<IQXPhysCommand> prepared = Command(u"SELECT 1 FROM RDB$DATABASE");
    prepared->Prepare(String(), true);
    // The fixture gives up its own references, so that the two statics alone keep the connection
    // and the command alive. Vacate takes back the Employ made in SetUp.
    Conn = nullptr;
    FDriver->Vacate();
    FDriver = nullptr;
    FManager = nullptr;
  });
}

}  // namespace
}  // namespace QuonixTest
