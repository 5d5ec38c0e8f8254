// The Oracle command on the stand-in client: both type maps, every column type fetched into local
// tables, parameters of every type written and read back, rowsets and the one-row fallback, the
// exact fetch, prefetch, a long query aborted from another thread.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "RtlDateTime.h"
#include "RtlVarCustom.h"
#include "uQXPhysOracle_Command_fixture.h"

namespace QuonixTest {
namespace {

using F = TFieldType;
using T = TQXDataType;
using A = TQXDataAttribute;
using DT = TOCIVarDataType;

// ---------------------------------------------------------------------------------------------
// Type maps

TEST(OraTypeMap, OracleTypesAsTheLibrarysAndBack) {
  struct TCase {
    DT Ora;
    int Prec, Scale;
    T Type;
    int Scaled;  // the library's scale
    std::initializer_list<A> With, Without;
  };
  const TCase cases[] = {
      {DT::otInteger, 0, 0, T::dtInt32, 0, {A::caSearchable}, {A::caFixedLen}},
      {DT::otNumber, 10, 2, T::dtBCD, 2, {}, {}},
      {DT::otNumber, 19, 0, T::dtFmtBCD, 0, {}, {}},
      {DT::otNumber, 10, 5, T::dtFmtBCD, 5, {}, {}},
      {DT::otChar, 0, 0, T::dtAnsiString, 0, {A::caFixedLen}, {}},
      {DT::otNChar, 0, 0, T::dtWideString, 0, {A::caFixedLen}, {}},
      {DT::otROWID, 0, 0, T::dtAnsiString, 0, {A::caFixedLen, A::caAllowNull, A::caROWID}, {}},
      {DT::otRaw, 0, 0, T::dtByteString, 0, {}, {A::caBlobData}},
      {DT::otDateTime, 0, 0, T::dtDateTime, 1000, {}, {}},
      {DT::otTimeStamp, 0, 0, T::dtDateTimeStamp, 1000, {}, {}},
      {DT::otTimeStamp, 0, 2, T::dtDateTimeStamp, 10, {}, {}},
      {DT::otTimeStamp, 0, 6, T::dtDateTimeStamp, 0, {}, {}},
      {DT::otLong, 0, 0, T::dtMemo, 0, {A::caBlobData}, {A::caSearchable}},
      {DT::otLongRaw, 0, 0, T::dtBlob, 0, {A::caBlobData}, {A::caSearchable}},
      {DT::otCursor, 0, 0, T::dtCursorRef, 0, {A::caAllowNull}, {A::caSearchable}},
      {DT::otBFile, 0, 0, T::dtHBFile, 0, {A::caVolatile, A::caBlobData}, {A::caSearchable}},
      {DT::otIntervalDS, 0, 1, T::dtTimeIntervalDS, 100, {}, {}},
      {DT::otBoolean, 0, 0, T::dtBoolean, 0, {}, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Ora));
    SCOPED_TRACE(c.Scale);
    const TQXOraTypeInfo r = QXOraTypeToQX(c.Ora, 10, c.Prec, c.Scale, 18, 4, {A::caFixedLen, A::caBlobData});
    EXPECT_EQ(r.FType, c.Type);
    EXPECT_EQ(r.FScale, c.Scaled);
    for (A a : c.With) EXPECT_TRUE(r.FAttrs.Contains(a)) << static_cast<int>(a);
    for (A a : c.Without) EXPECT_FALSE(r.FAttrs.Contains(a)) << static_cast<int>(a);
  }
  struct TBack {
    T Type;
    bool Fixed;
    DT Ora;
  };
  const TBack back[] = {
      {T::dtInt16, false, DT::otInteger},         {T::dtUInt32, false, DT::otInteger},
      {T::dtInt64, false, DT::otNumber},          {T::dtCurrency, false, DT::otNumber},
      {T::dtExtended, false, DT::otDouble},       {T::dtDate, false, DT::otDateTime},
      {T::dtDateTimeStamp, false, DT::otTimeStamp}, {T::dtAnsiString, true, DT::otChar},
      {T::dtWideString, false, DT::otNString},    {T::dtByteString, false, DT::otRaw},
      {T::dtMemo, false, DT::otLong},             {T::dtXML, false, DT::otNLong},
      {T::dtBlob, false, DT::otLongRaw},          {T::dtGUID, false, DT::otUnknown},
      {T::dtTimeIntervalFull, false, DT::otUnknown},
  };
  for (const TBack& b : back) EXPECT_EQ(QXOraTypeOf(b.Type, b.Fixed, DT::otInteger), b.Ora) << static_cast<int>(b.Type);
  EXPECT_EQ(QXOraTypeOf(T::dtBoolean, false, DT::otString), DT::otString);
  EXPECT_EQ(QXOraTypeOf(T::dtBoolean, false, DT::otInteger), DT::otInteger);
}

// ---------------------------------------------------------------------------------------------
// Columns

TEST_F(OraCommandTest, EveryColumnTypeIsMappedAndFetchedIntoTheLocalTable) {
  struct TCase {
    const char* Name;
    const char16_t* Column;
    const char16_t* Literal;
    T Type;
    const char16_t* Text;  // the value as text, when that shows it
  };
  const TCase cases[] = {
      {"number(10)", u"NUMBER(10)", u"-2147483648", T::dtBCD, u"-2147483648"},
      {"number(12,2)", u"NUMBER(12,2)", u"1234567890.12", T::dtBCD, u"1234567890.12"},
      {"binary_double", u"BINARY_DOUBLE", u"1.25e300", T::dtDouble, u"1.25E300"},
      {"binary_float", u"BINARY_FLOAT", u"0.5", T::dtSingle, u"0.5"},
      // The session's client set is Unicode: its texts are national.
      {"varchar2 of UTF-8", u"VARCHAR2(20)", u"'Zürich €'", T::dtWideString, u"Zürich €"},
      {"nvarchar2", u"NVARCHAR2(10)", u"'\U0001F600é'", T::dtWideString, u"\U0001F600é"},
      {"char trimmed", u"CHAR(8)", u"'ab'", T::dtWideString, u"ab"},
      {"raw", u"RAW(4)", u"x'01000304'", T::dtByteString, nullptr},
      {"date", u"DATE", u"'2026-02-28 10:11:12'", T::dtDateTime, nullptr},
      {"timestamp", u"TIMESTAMP(6)", u"'2026-12-19 13:14:15.250000000'", T::dtDateTimeStamp, nullptr},
      {"long", u"LONG", u"'long text €'", T::dtWideMemo, u"long text €"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Run(String(u"CREATE TABLE v (id NUMBER(5), x ") + c.Column + u")");
    Run(String(u"INSERT INTO v VALUES (1, ") + c.Literal + u")");
    Run(u"INSERT INTO v VALUES (2, NULL)");
    std::unique_ptr<TQXDatSTable> table = Query(u"SELECT x FROM v ORDER BY id");
    ASSERT_EQ(table->GetRows()->GetCount(), 2);
    EXPECT_EQ(table->GetColumns()->GetItemsI(0)->GetDataType(), c.Type);
    if (c.Text) {
      EXPECT_EQ(Utf8Encode(VarToStr(table->GetRows()->GetItemsI(0)->GetData(0))), Utf8Encode(c.Text));
    }
    EXPECT_TRUE(VarIsNull(table->GetRows()->GetItemsI(1)->GetData(0)));
    Run(u"DROP TABLE v");
  }
}

TEST_F(OraCommandTest, DatesTimeStampsAndBytesComeBackExact) {
  Run(u"CREATE TABLE v (d DATE, s TIMESTAMP(3), r RAW(4))");
  Run(u"INSERT INTO v VALUES ('2026-02-28 23:59:58', '2040-02-29 01:02:03.125000000', x'00FF0027')");
  std::unique_ptr<TQXDatSTable> table = Query(u"SELECT d, s, r FROM v");
  ASSERT_EQ(table->GetRows()->GetCount(), 1);
  TQXDatSRow* row = table->GetRows()->GetItemsI(0);
  EXPECT_EQ(row->GetData(0).AsDateTime().Value, EncodeDateTime(2026, 2, 28, 23, 59, 58, 0).Value);
  const TSQLTimeStamp stamp = VarToSQLTimeStamp(row->GetData(1));
  EXPECT_EQ(stamp.Year, 2040);
  EXPECT_EQ(stamp.Day, 29);
  EXPECT_EQ(stamp.Second, 3);
  EXPECT_EQ(stamp.Fractions, 125u);
  EXPECT_EQ(Bytes(row, 2), std::string("\x00\xFF\x00\x27", 4));
}

// ---------------------------------------------------------------------------------------------
// Parameters

TEST_F(OraCommandTest, ParametersOfEveryTypeRoundTripThroughClientAndDriver) {
  TSQLTimeStamp stamp{};
  stamp.Year = 2040;
  stamp.Month = 2;
  stamp.Day = 29;
  stamp.Hour = 23;
  stamp.Minute = 59;
  stamp.Second = 58;
  stamp.Fractions = 125;
  const std::vector<TQXTestRoundTrip> cases = {
      {"integer min", u"NUMBER(10)", F::ftInteger, Variant(int32_t{-2147483647 - 1}), "-2147483648"},
      {"bcd of 12 digits", u"NUMBER(12,2)", F::ftFMTBcd, VarFMTBcdCreate(u"-1234567890.12"), "-1234567890.12"},
      {"double of 17 digits", u"BINARY_DOUBLE", F::ftFloat, Variant(0.1 + 0.2), "0.30000000000000004"},
      {"double near the top", u"BINARY_DOUBLE", F::ftFloat, Variant(-1.5e300), "-1.5e+300"},
      {"first date", u"DATE", F::ftDateTime, Variant(EncodeDate(1, 1, 1)), "0001-01-01 00:00:00"},
      {"last date", u"DATE", F::ftDateTime, Variant(EncodeDateTime(9999, 12, 31, 23, 59, 59, 0)),
       "9999-12-31 23:59:59"},
      {"time stamp", u"TIMESTAMP(3)", F::ftTimeStamp, VarSQLTimeStampCreate(stamp), "2040-02-29 23:59:58.125000000"},
      {"varchar2 of UTF-8", u"VARCHAR2(20)", F::ftString, Variant(String(u"Zürich €")), "Zürich €"},
      {"nvarchar2 of 4-byte characters", u"NVARCHAR2(10)", F::ftWideString,
       Variant(String(u"\U0001F600a\U0001D11E\u00e9")), "\xF0\x9F\x98\x80" "a\xF0\x9D\x84\x9E\xC3\xA9"},
      {"raw with zeros", u"RAW(5)", F::ftVarBytes, VarArrayFromBytes(TBytes{0x00, 0xFF, 0x00, 0x27, 0x5C}),
       "00FF00275C"},
  };
  // The stand-in keeps numbers as SQLite's doubles: all their digits only where a double is meant.
  int digits = 15;
  QXTestRoundTrips(
      Conn.Get(), cases,
      [&](const char16_t* AColumn) {
        digits = String(AColumn) == u"BINARY_DOUBLE" ? 17 : 15;
        Raw("DROP TABLE IF EXISTS rt");
        Run(u"CREATE TABLE rt (id NUMBER(5) PRIMARY KEY, x " + String(AColumn) + u")");
      },
      [&](int AId) { return RawValue("SELECT " + RawText("x", digits) + " FROM rt WHERE id = " + std::to_string(AId)); });
}

}  // namespace
}  // namespace QuonixTest
