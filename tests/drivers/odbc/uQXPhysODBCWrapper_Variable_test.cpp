// The variables: sizes and flags from types, the conversions of every C type both ways, the
// NUMERIC conversions against the BCD arithmetic, trace texts, and the descriptor fields a bind
// sets (on the stand-in, which logs them).
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "RtlBcd.h"
#include "uQXPhysODBCStatement_fixture.h"
#include "uQXStanSQLTimeInt.h"
#include "uQXStanUtil.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

using TUInt128 = unsigned __int128;

// Stores the mantissa low byte first, whatever the platform's byte order: 12345 is 0x3039, so
// val[0] is 0x39 and val[1] is 0x30. The sign byte is 1 for plus and 0 for minus. The precision
// goes in as given and is not checked against the mantissa's digits.
TSQLNumericRec Numeric(TUInt128 AMantissa, int APrecision, int AScale, bool ANegative) {
  TSQLNumericRec n{};
  n.precision = static_cast<SQLCHAR>(APrecision);
  n.scale = static_cast<SQLSCHAR>(AScale);
  n.sign = ANegative ? 0 : 1;
  for (int i = 0; i < 16; ++i) n.val[i] = static_cast<SQLCHAR>(AMantissa >> (8 * i));
  return n;
}

// Inverse of the loop in Numeric. It runs from val[15] down, so that the low byte val[0] is added
// last and ends in the low bits; the sixteen bytes fill the 128 bits exactly.
TUInt128 MantissaOf(const TSQLNumericRec& ANumeric) {
  TUInt128 m = 0;
  for (int i = 15; i >= 0; --i) m = (m << 8) | ANumeric.val[i];
  return m;
}

// Gives 0 when the call returns normally, so a comparison with 1204 also fails if nothing was
// raised. Exceptions of other types pass through to the test framework.
int CodeOf(const std::function<void()>& ACall) {
  try {
    ACall();
  } catch (const EQXException& e) {
    return e.GetQXCode();
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// NUMERIC, BCD and Currency

TEST(ODBCNumericTest, NumericToBcdAndCurrencyByTable) {
  struct TCase {
    uint64_t FMantissa;
    int FPrecision, FScale;
    bool FNegative;
    const char16_t* FBcd;  // the BCD's text
    int64_t FCurrency;     // raw, four places
  };
  // The raw Currency is the value times 10000. The first two rows are one number at two scales:
  // the zeros of 123.450000 must not reach the text, and both give 1234500. The last row is close
  // to the top of the range, as 922337203685477 * 10000 is still below INT64_MAX,
  // 9223372036854775807.
  const TCase cases[] = {
      {12345, 5, 2, false, u"123.45", 1234500},
      {123450000, 10, 6, false, u"123.45", 1234500},
      {5, 5, 5, true, u"-0.00005", 0},         // a tie rounds to the even 0.0000
      {15, 5, 5, false, u"0.00015", 2},        // and 0.00015 to 0.0002
      {25, 5, 5, false, u"0.00025", 2},
      {7, 1, 0, true, u"-7", -70000},
      {0, 10, 2, false, u"0", 0},
      {922337203685477ull, 15, 0, false, u"922337203685477", 9223372036854770000ll},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.FBcd));
    const TSQLNumericRec n = Numeric(c.FMantissa, c.FPrecision, c.FScale, c.FNegative);
    TBcd bcd;
    ODBCNumeric2BCD(n, bcd);
    EXPECT_EQ(BcdToStr(bcd, u'.'), c.FBcd);
    Currency curr;
    ODBCNumeric2Currency(n, curr);
    EXPECT_EQ(curr.Value, c.FCurrency);
  }
  // A zero keeps nothing of its source record: 20 digits, 5 places and a minus become precision 10
  // and two places, with the sign bit of SignSpecialPlaces clear.
  TBcd zero;
  ODBCNumeric2BCD(Numeric(0, 20, 5, true), zero);
  EXPECT_EQ(zero.Precision, 10);
  EXPECT_EQ(zero.SignSpecialPlaces, 2);
}

// Random numbers of 1 to 38 digits, either sign, any scale: NUMERIC and back keeps every digit,
// the mantissa is the digits' value, and Currency rounds as the BCD arithmetic does.
TEST(ODBCNumericTest, RoundTripsAgainstTheBcdArithmetic) {
  // The seed is fixed, so each run draws the same numbers and a failure can be repeated; the trace
  // below prints the number concerned.
  std::mt19937_64 random(20261219);
  for (int i = 0; i < 3000; ++i) {
    // 38 digits is the limit of the test's own arithmetic too: the largest mantissa, 10^38 - 1, is
    // below 2^128, while 39 digits could wrap. Leading digits may be zero.
    const int digits = 1 + static_cast<int>(random() % 38);
    const int scale = static_cast<int>(random() % (digits + 1));
    std::string text;
    TUInt128 mantissa = 0;
    for (int d = 0; d < digits; ++d) {
      const int digit = static_cast<int>(random() % 10);
      mantissa = mantissa * 10 + static_cast<unsigned>(digit);
      text += static_cast<char>('0' + digit);
    }
    // Counted from the end: "12345" with scale 2 becomes "123.45". When the scale equals the
    // number of digits the text starts with the point, as in ".45", so the parser meets that form
    // as well.
    if (scale > 0) text.insert(text.size() - static_cast<size_t>(scale), ".");
    const bool negative = random() % 2 == 0;
    if (negative) text.insert(0, "-");
    SCOPED_TRACE(text);
    const TBcd bcd = StrToBcd(Utf8ToString(text), u'.');
    TSQLNumericRec n;
    ODBCBcd2Numeric(bcd, n);
    // Trailing zeros count here: 1.50 must arrive as mantissa 150, not as 15 with a smaller scale.
    ASSERT_TRUE(MantissaOf(n) == mantissa);
    EXPECT_EQ(n.scale, BcdScale(bcd));
    // A text such as "-0.00" has to give the positive sign, because a zero mantissa carries no
    // minus.
    EXPECT_EQ(n.sign, negative && mantissa != 0 ? 0 : 1);
    EXPECT_LE(n.precision, 38);
    TBcd back;
    ODBCNumeric2BCD(n, back);
    // Compares by value, so the two BCDs may differ in their stored bytes.
    EXPECT_EQ(BcdCompare(back, bcd), 0) << Utf8Encode(BcdToStr(back, u'.'));
    Currency expected;
    // The limit applies to the mantissa before scaling. Twenty nines with scale 19 is a value
    // below 10, yet the mantissa exceeds 2^64 and the conversion must raise 1204. Numbers with a
    // smaller mantissa that BcdToCurr refuses enter neither branch; the overflow test below has
    // fixed cases of that kind.
    if ((mantissa >> 64) != 0) {  // beyond Currency's eight bytes, whatever the scale
      Currency curr;
      EXPECT_EQ(CodeOf([&] { ODBCNumeric2Currency(n, curr); }), 1204);
    } else if (BcdToCurr(bcd, expected)) {
      Currency curr;
      ODBCNumeric2Currency(n, curr);
      EXPECT_EQ(curr.Value, expected.Value);
      // The value already has only four places, so nothing is left to round and the trip through
      // NUMERIC and back must be exact.
      TSQLNumericRec fromCurr;
      ODBCCurrency2Numeric(curr, fromCurr);
      Currency again;
      ODBCNumeric2Currency(fromCurr, again);
      EXPECT_EQ(again.Value, curr.Value);
    }
  }
}

// What does not fit raises 1204 and writes nothing beyond the record.
TEST(ODBCNumericTest, OverflowRaisesInsteadOfCutting) {
  const TBcd big = StrToBcd(u"123456789012345678901234567890123456789", u'.');  // 39 digits
  TSQLNumericRec n{};
  EXPECT_EQ(CodeOf([&] { ODBCBcd2Numeric(big, n); }), 1204);
  // The mantissa is just 1 here. It is the scale of 39 that does not fit, so digits and places
  // need separate limits.
  const TBcd tiny = StrToBcd(u"0." + String(38, u'0') + u"1", u'.');  // 39 places
  EXPECT_EQ(CodeOf([&] { ODBCBcd2Numeric(tiny, n); }), 1204);
  Currency c;
  // 2^64 needs a 65th bit, so it is refused before the scale matters.
  EXPECT_EQ(CodeOf([&] { ODBCNumeric2Currency(Numeric(TUInt128(1) << 64, 20, 4, false), c); }), 1204);
  // At scale 4 the mantissa is the raw Currency itself. 2^63 fits in 64 unsigned bits but is one
  // more than INT64_MAX.
  EXPECT_EQ(CodeOf([&] { ODBCNumeric2Currency(Numeric(TUInt128(1) << 63, 19, 4, false), c); }), 1204);
  // This mantissa fits in eight bytes, but scale 0 calls for a multiplication by 10000, and the
  // product is beyond INT64_MAX. The check must therefore cover the scaled result as well.
  EXPECT_EQ(CodeOf([&] { ODBCNumeric2Currency(Numeric(922337203685477581ull, 19, 0, false), c); }), 1204);
  // The negative side reaches one further: the 2^63 refused above with a plus is exactly INT64_MIN
  // with a minus.
  ODBCNumeric2Currency(Numeric(TUInt128(1) << 63, 19, 4, true), c);
  EXPECT_EQ(c.Value, INT64_MIN);
  // INT64_MIN has no positive counterpart in int64_t, so the magnitude has to be formed unsigned
  // to come out as 2^63.
  ODBCCurrency2Numeric(Currency::FromRaw(INT64_MIN), n);
  EXPECT_TRUE(MantissaOf(n) == (TUInt128(1) << 63));
  EXPECT_EQ(n.sign, 0);
}

// ---------------------------------------------------------------------------------------------
// Variables on a statement

class ODBCVariableTest : public ODBCStatementTest {
 protected:
  // Each object is built on the one before it, and Stmt and Params get raw pointers. Call Close
  // before opening again: assigning Conn first would destroy the old connection while the old
  // statement still refers to it.
  void Open(const std::string& APersona = "db2", const std::string& AExtra = "") {
    Conn = ConnectPersona(APersona, AExtra);
    Stmt = std::make_unique<TTestStmt>(Conn.get(), nullptr);
    Params = std::make_unique<TODBCVariableList>(Stmt.get(), true);
  }
  // Also covers a test that a failed ASSERT left early. After a test's own Close the pointers are
  // null and the resets do nothing.
  void TearDown() override {
    Close();
    ODBCStatementTest::TearDown();
  }
  // The reverse of Open: the variables go before their statement, and the statement before its
  // connection.
  void Close() {
    Params.reset();
    Stmt.reset();
    Conn.reset();
  }
  // Positions follow the order of the calls, starting at 1. The list takes ownership, so the
  // returned pointer must not be used after Params is reset. Sizes and flags are not worked out
  // here; the caller goes on to UpdateFlags or Bind.
  TODBCVariable* Param(SQLSMALLINT ACType, SQLSMALLINT ASQLType, SQLLEN ASize, SQLSMALLINT AScale = 0,
                       SQLSMALLINT AMode = SQL_PARAM_INPUT) {
    auto p = std::make_unique<TODBCParameter>();
    p->SetPosition(static_cast<SQLSMALLINT>(Params->Count() + 1));
    p->SetCDataType(ACType);
    p->SetSQLDataType(ASQLType);
    p->SetColumnSize(ASize);
    p->SetScale(AScale);
    p->SetParamType(AMode);
    return Params->Add(std::move(p));
  }
  // Members are destroyed in reverse order of declaration, so this order matches Close: Params,
  // then Stmt, then Conn.
  std::unique_ptr<TODBCConnection> Conn;
  std::unique_ptr<TTestStmt> Stmt;
  std::unique_ptr<TODBCVariableList> Params;
};

// Sizes, Currency and long data as the types, sizes, modes and driver give them.
TEST_F(ODBCVariableTest, SizesAndFlagsByTable) {
  // FSize and FScale are what the test sets; the fields from FColumnSize on are expected after
  // UpdateFlags. FMode counts only for parameters, and FLong is checked against both the long-data
  // and the late-binding flag.
  struct TCase {
    const char* FWhat;
    std::string FPersona, FExtra;
    bool FParam;
    SQLSMALLINT FMode, FCType, FSQLType;
    SQLLEN FSize;
    SQLSMALLINT FScale;
    SQLLEN FColumnSize, FDataSize;
    SQLSMALLINT FScaleAfter;
    bool FLong, FCurrency;
  };
  const SQLSMALLINT in = SQL_PARAM_INPUT, col = SQL_RESULT_COL;
  // Worked sizes: varchar without a size becomes 255 characters, 255 * 3 + 1 = 766 bytes; a wide
  // varchar of 10 takes (10 + 1) * 2 = 22. A NUMERIC record has 19 bytes whatever its precision.
  // The timestamp's scale falls from 6 to 3 and its size from 26 to 23, the length of a text with
  // three fraction digits. Size 40000 makes a column long but not an input parameter, and for
  // varbinary the change lies between 32767 and 32768. A numeric parameter 10,0 becomes 16,6 on
  // db2 and stays as it is on sybase.
  const TCase cases[] = {
      // Character columns hold their characters as UTF-8: three bytes each and the null.
      {"varchar of no size", "db2", "", false, col, SQL_C_CHAR, SQL_VARCHAR, 0, 0, 255, 766, 0, false, false},
      {"dBASE varchar", "jet", ";QX_DBMS_NAME=DBASE", false, col, SQL_C_CHAR, SQL_VARCHAR, 0, 0, 254, 763, 0, false, false},
      {"wide varchar", "db2", "", false, col, SQL_C_WCHAR, SQL_WVARCHAR, 10, 0, 10, 22, 0, false, false},
      {"varchar as wide", "db2", "", false, col, SQL_C_WCHAR, SQL_VARCHAR, 10, 0, 10, 512, 0, false, false},
      {"large varchar column", "db2", "", false, col, SQL_C_CHAR, SQL_VARCHAR, 40000, 0, 40000, 120001, 0, true, false},
      {"large varchar input", "db2", "", true, in, SQL_C_CHAR, SQL_VARCHAR, 40000, 0, 40000, 120001, 0, false, false},
      {"varbinary at the limit", "db2", "", false, col, SQL_C_BINARY, SQL_VARBINARY, 32767, 0, 32767, 32767, 0, false, false},
      {"varbinary above it", "db2", "", false, col, SQL_C_BINARY, SQL_VARBINARY, 32768, 0, 32768, 32768, 0, true, false},
      {"unlimited varchar", "db2", "", false, col, SQL_C_CHAR, SQL_VARCHAR, C_ODBCUnlimited, 0, C_ODBCUnlimited, C_ODBCUnlimited, 0, true, false},
      {"long text", "db2", "", false, col, SQL_C_CHAR, SQL_LONGVARCHAR, 1000, 0, 1000, 256, 0, true, false},
      {"numeric as text", "db2", "", false, col, SQL_C_CHAR, SQL_NUMERIC, 18, 2, 18, 21, 2, false, false},
      {"money numeric", "db2", "", false, col, SQL_C_NUMERIC, SQL_NUMERIC, 19, 4, 19, 19, 4, false, true},
      {"numeric 18,4", "db2", "", false, col, SQL_C_NUMERIC, SQL_NUMERIC, 18, 4, 18, 19, 4, false, false},
      {"numeric of no size", "db2", "", false, col, SQL_C_NUMERIC, SQL_DECIMAL, 0, 0, 30, 19, 0, false, false},
      {"integer numeric param", "db2", "", true, in, SQL_C_NUMERIC, SQL_NUMERIC, 10, 0, 16, 19, 6, false, false},
      {"integer numeric, ASE", "sybase", "", true, in, SQL_C_NUMERIC, SQL_NUMERIC, 10, 0, 10, 19, 0, false, false},
      {"timestamp", "db2", "", false, col, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 26, 6, 23, 16, 3, false, false},
      {"date", "db2", "", false, col, SQL_C_TYPE_DATE, SQL_TYPE_DATE, 0, 0, 10, 6, 0, false, false},
      {"interval", "db2", "", false, col, SQL_C_INTERVAL_DAY_TO_SECOND, SQL_INTERVAL_DAY_TO_SECOND, 2, 6, 5, 28, 3, false, false},
      {"output long text", "db2", "", true, SQL_PARAM_OUTPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 0, 0, 8000, 8000, 0, true, false},
      {"output long wide", "db2", "", true, SQL_PARAM_OUTPUT, SQL_C_WCHAR, SQL_WLONGVARCHAR, 0, 0, 4000, 8000, 0, true, false},
      {"server time", "db2", "", false, col, SQL_C_BINARY, SQL_SS_TIME2, 16, 7, 16, 12, 7, false, false},
      {"bigint", "db2", "", false, col, SQL_C_SBIGINT, SQL_BIGINT, 19, 0, 19, 8, 0, false, false},
      {"guid", "db2", "", false, col, SQL_C_GUID, SQL_GUID, 36, 0, 36, 16, 0, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.FWhat);
    Open(c.FPersona, c.FExtra);
    // On for every row, so the two money-like rows differ only by precision: 19,4 is Currency and
    // 18,4 is not.
    Stmt->SetMoneySupported(true);
    TODBCVariable* var;
    if (c.FParam) {
      var = Param(c.FCType, c.FSQLType, c.FSize, c.FScale, c.FMode);
    } else {
      var = Stmt->AddCol(1, c.FSQLType, 0, c.FCType);
      var->SetColumnSize(c.FSize);
      var->SetScale(c.FScale);
    }
    // Must follow the setters, since it derives the buffer size and flags from them and may also
    // rewrite the column size and scale.
    var->UpdateFlags();
    EXPECT_EQ(var->GetColumnSize(), c.FColumnSize);
    EXPECT_EQ(var->GetDataSize(), c.FDataSize);
    EXPECT_EQ(var->GetScale(), c.FScaleAfter);
    EXPECT_EQ(var->GetLongData(), c.FLong);
    EXPECT_EQ(var->GetLateBinding(), c.FLong);
    EXPECT_EQ(var->GetIsCurrency(), c.FCurrency);
    Close();
  }
}

// The bridge's caps: characters cap the column size, bytes the buffer.
TEST_F(ODBCVariableTest, MaxSizesCapColumnAndBuffer) {
  Open();
  // Keeps the arguments of each callback, so the test can check both what was asked and how often.
  std::vector<std::pair<int, bool>> asked;
  Conn->SetOnGetMaxSizes([&](SQLSMALLINT AType, bool AFixed, SQLLEN& AChars, SQLLEN& ABytes) {
    asked.emplace_back(AType, AFixed);
    AChars = 100;
    ABytes = 50;
  });
  TODBCVariable* var = Stmt->AddCol(1, SQL_CHAR, 200, SQL_C_CHAR);
  // Of the 200 characters, 100 remain. At three bytes each these would need 301 bytes, so the byte
  // cap decides the buffer, and 52 is reported for a cap of 50.
  var->UpdateFlags();
  EXPECT_EQ(var->GetColumnSize(), 100);
  EXPECT_EQ(var->GetDataSize(), 52);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], std::make_pair(int(SQL_C_CHAR), true));
  TODBCVariable* unlimited = Stmt->AddCol(2, SQL_VARCHAR, 0, SQL_C_CHAR);
  unlimited->SetColumnSize(C_ODBCUnlimited);
  unlimited->UpdateFlags();
  EXPECT_EQ(asked.size(), 1u) << "an unlimited column is not capped";
}

// A C type the variables do not handle: error 1202 naming the variable and the type.
TEST_F(ODBCVariableTest, AnUnsupportedCTypeRaises1202) {
  Open();
  TODBCVariable* var = Stmt->AddCol(3, SQL_VARCHAR, 10, 99);
  var->SetName(u"strange");
  // FAIL is reached only if UpdateFlags returns normally; by default it records the failure and
  // leaves the test, so the handler does not swallow it.
  try {
    var->UpdateFlags();
    FAIL();
  } catch (const EQXException& e) {
    EXPECT_EQ(e.GetQXCode(), 1202);
    EXPECT_NE(e.GetMessage().find(u"Variable [strange] C data type [99]"), String::npos) << Utf8Encode(e.GetMessage());
  }
}

// Every C type written from the library's value and read back into it; the ODBC record in the
// buffer is checked where the conversion is more than a copy.
TEST_F(ODBCVariableTest, SetAndGetEveryCType) {
  struct TCase {
    const char* FWhat;
    SQLSMALLINT FCType, FSQLType;
    SQLLEN FSize;
    SQLSMALLINT FScale;
    std::string FIn;   // the library's value, bytes
    std::string FRaw;  // the ODBC record expected in the buffer, bytes (empty: not checked)
    std::string FOut;  // what GetData gives (empty: the same as FIn)
  };
  // Copies the whole object, padding and unused union members included. That is why the interval
  // and server-time records are cleared with memset before their fields are set: stray bytes would
  // break the comparisons.
  auto bytes = [](const auto& AValue) { return std::string(reinterpret_cast<const char*>(&AValue), sizeof AValue); };
  TSQLTimeStamp libStamp;
  libStamp.Year = 2026; libStamp.Month = 12; libStamp.Day = 19; libStamp.Hour = 17; libStamp.Minute = 5;
  libStamp.Second = 9; libStamp.Fractions = 123;
  // The library's Fractions are milliseconds and the ODBC fraction is nanoseconds, so 123
  // corresponds to 123000000.
  TODBCTimeStamp odbcStamp{2026, 12, 19, 17, 5, 9, 123000000};
  TSQLTimeStamp day;
  day.Year = 2026; day.Month = 12; day.Day = 19;
  const int32_t dayNumber = QXSQLTimeStamp2Date(day);
  TSQLDateStruct odbcDate{2026, 12, 19};
  // Time of day in milliseconds since midnight: 12:34:56 is 45296000.
  const int32_t time = 12 * 3600000 + 34 * 60000 + 56 * 1000;
  TSQLTimeStruct odbcTime{12, 34, 56};
  TSQLSSTime2Struct ssTime;
  std::memset(&ssTime, 0, sizeof ssTime);  // the padding too
  ssTime.hour = 12; ssTime.minute = 34; ssTime.second = 56; ssTime.fraction = 789000000;
  TQXSQLTimeInterval ym;
  std::memset(&ym, 0, sizeof ym);
  // A Sign of -1 corresponds to SQL_TRUE in interval_sign. The day-second record below leaves that
  // field at zero, which means positive.
  ym.Sign = -1; ym.Kind = TQXSQLTimeIntervalKind::itYear2Month; ym.Years = 1; ym.Months = 2;
  TSQLInterval odbcYm;
  std::memset(&odbcYm, 0, sizeof odbcYm);
  odbcYm.interval_type = SQL_IS_YEAR_TO_MONTH; odbcYm.interval_sign = SQL_TRUE;
  odbcYm.intval.year_month.year = 1; odbcYm.intval.year_month.month = 2;
  TQXSQLTimeInterval ds;
  std::memset(&ds, 0, sizeof ds);
  ds.Sign = 1; ds.Kind = TQXSQLTimeIntervalKind::itDay2Second; ds.Days = 3; ds.Hours = 4; ds.Minutes = 5;
  ds.Seconds = 6; ds.Fractions = 7;
  TSQLInterval odbcDs;
  std::memset(&odbcDs, 0, sizeof odbcDs);
  odbcDs.interval_type = SQL_IS_DAY_TO_SECOND;
  odbcDs.intval.day_second.day = 3; odbcDs.intval.day_second.hour = 4; odbcDs.intval.day_second.minute = 5;
  odbcDs.intval.day_second.second = 6; odbcDs.intval.day_second.fraction = 7;
  const TBcd bcd = StrToBcd(u"-123.45", u'.');
  TSQLNumericRec odbcNum = Numeric(12345, 5, 2, true);
  const Currency money = Currency::FromRaw(-1234500);
  const TGUID guid{0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
  // For the bit row: 5 goes in, the buffer holds 1, and -1 comes out, so the value read differs
  // from the one written.
  const int16_t five = 5, minusOne = -1;
  const unsigned char one = 1;
  const int32_t fortyTwo = 42;
  const int64_t big = -9000000000000000000ll;
  const double pi = 3.25;
  // 45296789, the same time with 789 ms; it pairs with the 789000000 ns in ssTime.
  const int32_t msTime = time + 789;

  // The numeric text row includes the closing null in its expected bytes. The binary row passes
  // its length of 4 explicitly, because its first byte is zero and would otherwise end the string.
  const TCase cases[] = {
      {"slong", SQL_C_SLONG, SQL_INTEGER, 10, 0, bytes(fortyTwo), bytes(fortyTwo), ""},
      {"sbigint", SQL_C_SBIGINT, SQL_BIGINT, 19, 0, bytes(big), bytes(big), ""},
      {"double", SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, bytes(pi), bytes(pi), ""},
      {"bit", SQL_C_BIT, SQL_BIT, 1, 0, bytes(five), std::string(1, '\1'), bytes(minusOne)},
      {"date", SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0, bytes(dayNumber), bytes(odbcDate), ""},
      {"time", SQL_C_TYPE_TIME, SQL_TYPE_TIME, 8, 0, bytes(time), bytes(odbcTime), ""},
      {"timestamp", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23, 3, bytes(libStamp), bytes(odbcStamp), ""},
      {"year-month interval", SQL_C_INTERVAL_YEAR_TO_MONTH, SQL_INTERVAL_YEAR_TO_MONTH, 2, 0, bytes(ym), bytes(odbcYm), ""},
      {"day-second interval", SQL_C_INTERVAL_DAY_TO_SECOND, SQL_INTERVAL_DAY_TO_SECOND, 2, 3, bytes(ds), bytes(odbcDs), ""},
      {"guid", SQL_C_GUID, SQL_GUID, 36, 0, bytes(guid), bytes(guid), ""},
      {"server time", SQL_C_BINARY, SQL_SS_TIME2, 16, 3, bytes(msTime), bytes(ssTime), ""},
      {"numeric", SQL_C_NUMERIC, SQL_NUMERIC, 5, 2, bytes(bcd), bytes(odbcNum), ""},
      {"money", SQL_C_NUMERIC, SQL_NUMERIC, 19, 4, bytes(money), "", ""},
      {"numeric as text", SQL_C_CHAR, SQL_NUMERIC, 10, 2, bytes(bcd), std::string("-123.45") + '\0', ""},
      {"binary", SQL_C_BINARY, SQL_VARBINARY, 10, 0, std::string("\0\1\2\xff", 4), std::string("\0\1\2\xff", 4), ""},
      {"text", SQL_C_CHAR, SQL_VARCHAR, 10, 0, "h\xc3\xa9llo", "", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.FWhat);
    Open();
    Stmt->SetMoneySupported(true);
    TODBCVariable* var = Param(c.FCType, c.FSQLType, c.FSize, c.FScale);
    // Bind sets up the buffer with room for three rows, so it has to come before SetData and
    // GetDataInd.
    Params->Bind(&TODBCColWiseBuffer::Make, 3, false);
    // Row 1 of 3: the rows either side stay NULL.
    var->SetData(1, c.FIn.data(), static_cast<SQLLEN>(c.FIn.size()));
    if (!c.FRaw.empty()) {
      void* raw = nullptr;
      SQLLEN* ind = nullptr;
      var->GetDataInd(1, raw, ind);
      // Only as many bytes as the expected record are compared; what follows in the slot is not
      // looked at.
      EXPECT_EQ(std::string(static_cast<const char*>(raw), c.FRaw.size()), c.FRaw);
    }
    char out[64] = {};
    void* target = out;
    SQLLEN size = 0;
    // With false as the last argument the value is copied to where target points, so out must be
    // large enough for the largest type in the table.
    ASSERT_TRUE(var->GetData(1, target, size, false));
    const std::string& expected = c.FOut.empty() ? c.FIn : c.FOut;
    // A BCD is compared through its text, because equal numbers can be stored with different
    // precision or places. Currency is a plain eight-byte integer and can be compared byte by
    // byte.
    if (c.FCType == SQL_C_NUMERIC || (c.FCType == SQL_C_CHAR && c.FSQLType == SQL_NUMERIC)) {
      if (var->GetIsCurrency()) {
        EXPECT_EQ(std::string(out, 8), expected);
      } else {
        TBcd back;
        std::memcpy(&back, out, sizeof back);
        EXPECT_EQ(BcdToStr(back, u'.'), u"-123.45");
      }
    } else {
      EXPECT_EQ(std::string(out, static_cast<size_t>(size)), expected);
    }
    void* none = nullptr;
    EXPECT_FALSE(var->GetData(0, none, size, true));
    EXPECT_FALSE(var->GetData(2, none, size, true));
    // A null pointer turns the filled row back into NULL; the value written earlier must no longer
    // be reported.
    var->SetData(1, nullptr, 0);
    EXPECT_FALSE(var->GetData(1, none, size, true));
    Close();
  }
}

// Text rules: trimming of fixed-length text, empty as NULL, the byte-order mark of XML, Access
// booleans, and a text too long for its buffer (345).
TEST_F(ODBCVariableTest, TextRulesAndTooLongText) {
  Open();
  Stmt->SetStrsTrim(true);
  TODBCVariable* fixed = Param(SQL_C_CHAR, SQL_CHAR, 5);
  TODBCVariable* wide = Param(SQL_C_WCHAR, SQL_WCHAR, 5);
  TODBCVariable* xml = Stmt->AddCol(1, SQL_SS_XML, 100, SQL_C_WCHAR);
  // The XML variable is a column of the statement and is bound here, apart from the parameters,
  // which wait until all four are in the list and are bound together by Params->Bind.
  Stmt->BindColumns(1);
  TODBCVariable* varying = Param(SQL_C_CHAR, SQL_VARCHAR, 10);
  TODBCVariable* flag = Param(SQL_C_SSHORT, SQL_SMALLINT, 5);
  flag->SetMSAccBoolean(true);
  Params->Bind(&TODBCColWiseBuffer::Make, 1, false);

  fixed->SetData(0, "ab   ", 5);
  EXPECT_EQ(fixed->GetAsString(), u"ab");
  const String wideText = u"ab   ";
  // For wide text the size counts characters, not bytes: 5 here stands for ten bytes.
  wide->SetData(0, wideText.data(), 5);
  EXPECT_EQ(wide->GetAsString(), u"ab");
  const String bom = u"\uFEFF<a/>";
  // SQL_NTS makes SetData find the length from the closing null, which String's data() provides.
  xml->SetData(0, bom.data(), SQL_NTS);
  EXPECT_EQ(xml->GetAsString(), u"<a/>");
  varying->SetData(0, "", 0);
  void* none = nullptr;
  SQLLEN size = 0;
  EXPECT_FALSE(varying->GetData(0, none, size, true)) << "empty is NULL";
  const int16_t five = 5;
  flag->SetData(0, &five, 2);
  void* value = nullptr;
  // With true GetData points value at the data instead of filling a buffer of the caller's, so
  // value starts as null.
  ASSERT_TRUE(flag->GetData(0, value, size, true));
  EXPECT_EQ(*static_cast<int16_t*>(value), -1);

  // VARCHAR(10) holds 31 bytes; 40 are too many.
  const std::string tooLong(40, 'q');
  try {
    // The length is not given but measured, and the message must report the measured 40 against
    // the limit of 10 * 3 + 1 = 31.
    varying->SetData(0, tooLong.data(), SQL_NTS);
    FAIL();
  } catch (const EQXException& e) {
    EXPECT_EQ(e.GetQXCode(), 345);
    EXPECT_NE(e.GetMessage().find(u"Max len = [31], actual len = [40]"), String::npos) << Utf8Encode(e.GetMessage());
  }
}

// The trace texts of values, C types and modes.
TEST_F(ODBCVariableTest, DumpTextsByTable) {
  Open();
  // FRaw is the ODBC record as a driver would leave it in the buffer, not the library's value.
  struct TCase {
    SQLSMALLINT FCType, FSQLType;
    std::string FRaw;
    const char16_t* FText;
  };
  auto bytes = [](const auto& AValue) { return std::string(reinterpret_cast<const char*>(&AValue), sizeof AValue); };
  TSQLInterval ym{};
  ym.interval_type = SQL_IS_YEAR_TO_MONTH; ym.interval_sign = SQL_TRUE;
  ym.intval.year_month.year = 1; ym.intval.year_month.month = 2;
  TSQLInterval ds{};
  ds.interval_type = SQL_IS_DAY_TO_SECOND;
  ds.intval.day_second.day = 3; ds.intval.day_second.hour = 4; ds.intval.day_second.minute = 5;
  ds.intval.day_second.second = 6; ds.intval.day_second.fraction = 7;
  const TODBCTimeStamp stamp{2026, 1, 2, 3, 4, 5, 6};
  const TSQLDateStruct date{2026, 1, 2};
  const TSQLSSTime2Struct time{1, 2, 3, 4000000};
  const TGUID guid{0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
  const int32_t minus = -7;
  // Above INT32_MAX, so a dump that read it as signed would print a negative number.
  const uint32_t unsig = 4000000000u;
  const double half = 0.5;
  const TCase cases[] = {
      {SQL_C_SLONG, SQL_INTEGER, bytes(minus), u"-7"},
      {SQL_C_ULONG, SQL_INTEGER, bytes(unsig), u"4000000000"},
      {SQL_C_DOUBLE, SQL_DOUBLE, bytes(half), u"0.50"},
      {SQL_C_INTERVAL_YEAR_TO_MONTH, SQL_INTERVAL_YEAR_TO_MONTH, bytes(ym), u"-1-2 y-mo"},
      {SQL_C_INTERVAL_DAY_TO_SECOND, SQL_INTERVAL_DAY_TO_SECOND, bytes(ds), u"3 4:5:6.7 d-s"},
      {SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, bytes(stamp), u"2026-01-02 03:04:05.006"},
      {SQL_C_TYPE_DATE, SQL_TYPE_DATE, bytes(date), u"2026-01-02"},
      {SQL_C_BINARY, SQL_SS_TIME2, bytes(time), u"01:02:03.004"},
      {SQL_C_GUID, SQL_GUID, bytes(guid), u"{01020304-0506-0708-090A-0B0C0D0E0F10}"},
      {SQL_C_BIT, SQL_BIT, std::string(1, '\1'), u"True"},
      {SQL_C_BINARY, SQL_VARBINARY, std::string("\x01\xab", 2), u"01AB"},
      {SQL_C_CHAR, SQL_VARCHAR, "it", u"'it'"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.FText));
    auto column = std::make_unique<TODBCColumn>();
    column->SetPosition(1);
    column->SetCDataType(c.FCType);
    column->SetSQLDataType(c.FSQLType);
    column->SetColumnSize(16);
    // Each case has a list of its own, so it binds one column and leaves the statement's columns
    // alone. The list owns the column, and var is valid only within this pass of the loop.
    TODBCVariableList list(Stmt.get(), false);
    TODBCVariable* var = list.Add(std::move(column));
    list.Bind(&TODBCColWiseBuffer::Make, 1, false);
    void* slot = nullptr;
    SQLLEN* ind = nullptr;
    var->GetDataInd(0, slot, ind);
    // A freshly bound row counts as NULL before anything is written to it.
    EXPECT_EQ(var->DumpValue(0), u"NULL");
    // Writes to the slot directly, bypassing SetData and its conversions. The indicator must then
    // receive the length, since until that is done the row still reads as NULL.
    std::memcpy(slot, c.FRaw.data(), c.FRaw.size());
    *ind = static_cast<SQLLEN>(c.FRaw.size());
    EXPECT_EQ(var->DumpValue(0), c.FText);
  }
  EXPECT_EQ(TODBCVariable::DumpCDataType(SQL_C_INTERVAL_MINUTE_TO_SECOND), u"INTERVAL_MINUTE_TO_SECOND");
  EXPECT_EQ(TODBCVariable::DumpCDataType(SQL_C_UBIGINT), u"UBIGINT");
  EXPECT_EQ(TODBCVariable::DumpCDataType(SQL_C_WCHAR), u"WCHAR");
  // A type without a name falls back to # and its number.
  EXPECT_EQ(TODBCVariable::DumpCDataType(77), u"#77");
  EXPECT_EQ(TODBCVariable::DumpParamType(SQL_PARAM_INPUT_OUTPUT), u"INPUT_OUTPUT");
  EXPECT_EQ(TODBCVariable::DumpParamType(SQL_RETURN_VALUE), u"RETURN_VALUE");
  // The label is chosen in steps: an explicit dump label wins, then the name, then # with the
  // position.
  TODBCVariable* p = Param(SQL_C_SLONG, SQL_INTEGER, 10);
  EXPECT_EQ(p->GetDumpLabel(), u"#1");
  p->SetName(u"id");
  EXPECT_EQ(p->GetDumpLabel(), u"id");
  p->SetDumpLabel(u"P1");
  EXPECT_EQ(p->GetDumpLabel(), u"P1");
}

// Binding a NUMERIC or interval column writes its descriptor fields, the data pointer last; a
// named parameter's name goes into the implementation descriptor.
TEST_F(ODBCVariableTest, BindingWritesTheDescriptorFields) {
  Open();
  TODBCVariable* num = Stmt->AddCol(1, SQL_NUMERIC, 12, SQL_C_NUMERIC);
  num->SetScale(3);
  Stmt->AddCol(2, SQL_INTERVAL_DAY_TO_SECOND, 0, SQL_C_INTERVAL_DAY_TO_SECOND);
  TODBCVariable* param = Param(SQL_C_SLONG, SQL_INTEGER, 10);
  param->SetName(u"amount");
  // Clears the log after the setup, so that it holds only what the two binds below write. The
  // columns are bound first, which is why their entries lead the list.
  Standin().Reset();
  Stmt->BindColumns(1);
  Params->Bind(&TODBCColWiseBuffer::Make, 1, false);
  std::vector<std::string> fields;
  for (const QXOdbcAttrLogEntry& e : Standin().AttrLog())
    if (std::string(e.scope) == "desc")
      fields.push_back(std::to_string(e.record) + ":" + std::to_string(e.attribute) + "=" + e.value);
  // In ODBC's numbering 1002 is the type, 1005 the precision and 1006 the scale, so record 1 gets
  // SQL_C_NUMERIC with the 12 and 3 set above.
  const std::vector<std::string> numeric = {"1:1002=2", "1:1005=12", "1:1006=3"};
  // Stops the test when entries are missing, since the checks below index up to fields[6].
  ASSERT_GE(fields.size(), 7u) << testing::PrintToString(fields);
  EXPECT_EQ(std::vector<std::string>(fields.begin(), fields.begin() + 3), numeric) << testing::PrintToString(fields);
  // 1010 is the data pointer; its value changes from run to run, so only the prefix is compared.
  // It has to follow the others because setting a field such as type or precision on a descriptor
  // record unbinds it.
  EXPECT_EQ(fields[3].substr(0, 7), "1:1010=");
  EXPECT_EQ(fields[4], "2:1002=110");
  // 26 is the interval's leading precision; the 1005 entry after it holds the digits of the
  // fractional seconds.
  EXPECT_EQ(fields[5], "2:26=5");
  EXPECT_EQ(fields[6], "2:1005=3");
  // 1011 is the name field. The 1 is the parameter's record, not the first column's: the entries
  // do not show which descriptor they belong to. The search covers the whole list, so the entry's
  // place does not matter.
  EXPECT_NE(std::find(fields.begin(), fields.end(), "1:1011=amount"), fields.end()) << testing::PrintToString(fields);
}

}  // namespace
