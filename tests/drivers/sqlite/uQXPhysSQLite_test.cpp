// Declared SQLite types as data types: the rule table with modifiers, arguments and defaults, the
// limits from the format options, forced types, row-id aliases, StringFormat, and the tables
// between data types and conversion kinds.
#include <gtest/gtest.h>

#include "RtlString.h"
#include "uQXPhysSQLite.h"

namespace QuonixTest {
namespace {

using namespace Quonix;
using T = TQXDataType;
using A = TQXDataAttribute;
using K = TSQLiteExtDataType;

// One outcome of the type mapping. The defaulted comparison covers the five fields together, so a
// case fails on a stray precision or length even when the data type is right.
struct TResult {
  T Type;
  TQXDataAttributes Extra;  // besides caSearchable
  uint32_t Len;
  int32_t Prec, Scale;
  friend bool operator==(const TResult&, const TResult&) = default;
};

// The test library prints both sides of a failed comparison with this. It finds the operator by
// the argument's type, so it has to stay in the namespace of TResult.
std::ostream& operator<<(std::ostream& AOut, const TResult& AValue) {
  return AOut << Utf8Encode(GetEnumName(AValue.Type)) << " len " << AValue.Len << " prec " << AValue.Prec << " scale "
              << AValue.Scale << " attrs " << AValue.Extra.Bits();
}

// Runs the mapping with real options and keeps its outputs for comparison. The fixture is built
// anew for each test, so limits changed in one test do not reach the next.
class SQLiteTypeNames : public testing::Test {
 protected:
  // The default column name is neither a row-id alias nor holds a "::", so with the defaults the
  // declared type alone decides. etUnknown leaves the choice between ANSI and wide text to that
  // type.
  TResult Map(const String& ATypeName, const String& AColName = u"c", K AStringFormat = K::etUnknown) {
    // Zeroed first, so a field that the mapping leaves alone compares as 0 and not as a random
    // value.
    TResult r{};
    TQXDataAttributes attrs;
    String baseCol, baseType;
    QXSQLiteTypeName2QXDataType(Opts.Get(), AStringFormat, AColName, ATypeName, baseCol, baseType, r.Type, attrs,
                                r.Len, r.Prec, r.Scale);
    // Checked here for each mapping and then taken out, so the tables below list just the
    // attributes that set a type apart.
    EXPECT_TRUE(attrs.Contains(A::caSearchable));
    attrs.Exclude(A::caSearchable);
    r.Extra = attrs;
    // Holds the names of the latest call alone; a test has to look at them before it maps the next
    // type.
    BaseCol = baseCol;
    BaseType = baseType;
    return r;
  }
  TQXFormatOptions* Format() { return Opts->GetFormatOptions(); }

  IPtr<IQXStanOptions> Opts{new TQXOptionsContainer(nullptr, TQXFetchOptions::StaticClass(),
                                                    TQXUpdateOptions::StaticClass(),
                                                    TQXResourceOptions::StaticClass(), nullptr)};
  String BaseCol, BaseType;
};

// The three usual sets of extra attributes: nothing, a fixed length, or data kept as a blob.
const TQXDataAttributes None{};
const TQXDataAttributes Fixed{A::caFixedLen};
const TQXDataAttributes BlobData{A::caBlobData};

// UNSIGNED counts before the base type or directly after it, ahead of the arguments. Lengths that
// are no usable number, such as MAX, -5 or 99999999999, fall back to MaxStringSize. A name without
// a rule becomes a wide string, as does a known name with a modifier that has no rule.
TEST_F(SQLiteTypeNames, EveryBaseTypeWithAndWithoutModifiersArgumentsAndDefaults) {
  // Integer decimals get wider with their precision: 2 digits fit an Int8, 3 need an Int16, 9 fit
  // an Int32, 10 need an Int64. The pairs 20 and 21, and 21 and 22 for unsigned, mark where the
  // integers end and dtFmtBCD takes over. Floats stay dtDouble up to precision 16, are dtBCD at 17
  // and dtFmtBCD at 19, which is above MaxBcdPrecision.
  struct TCase {
    const char16_t* Type;
    // Missing arguments have defaults that depend on the type: DECIMAL takes precision 10, MONEY
    // takes 19 and 4, NCHAR length 1, but CHAR the full 32767.
    TResult Expected;
  };
  // Format options at their defaults: MaxStringSize 32767, MaxBcdPrecision 18, MaxBcdScale 4.
  const TCase cases[] = {
      {u"BIT", {T::dtBoolean, None, 0, 0, 0}},
      {u"bool", {T::dtBoolean, None, 0, 0, 0}},
      {u"BOOLEAN", {T::dtBoolean, None, 0, 0, 0}},
      {u"LOGICAL", {T::dtBoolean, None, 0, 0, 0}},
      {u"YESNO", {T::dtBoolean, None, 0, 0, 0}},
      {u"TINYINT", {T::dtSByte, None, 0, 0, 0}},
      {u"TINYINT UNSIGNED", {T::dtByte, None, 0, 0, 0}},
      {u"UNSIGNED SHORTINT", {T::dtByte, None, 0, 0, 0}},
      {u"INT8", {T::dtSByte, None, 0, 0, 0}},
      {u"BYTE", {T::dtByte, None, 0, 0, 0}},
      {u"UINT8", {T::dtByte, None, 0, 0, 0}},
      {u"SMALLINT", {T::dtInt16, None, 0, 0, 0}},
      {u"smallint unsigned", {T::dtUInt16, None, 0, 0, 0}},
      {u"INT16", {T::dtInt16, None, 0, 0, 0}},
      {u"WORD", {T::dtUInt16, None, 0, 0, 0}},
      {u"UINT16", {T::dtUInt16, None, 0, 0, 0}},
      {u"YEAR", {T::dtUInt16, None, 0, 0, 0}},
      {u"MEDIUMINT", {T::dtInt32, None, 0, 0, 0}},
      {u"INTEGER", {T::dtInt32, None, 0, 0, 0}},
      {u"INT(11)", {T::dtInt32, None, 0, 0, 0}},
      {u"INT UNSIGNED", {T::dtUInt32, None, 0, 0, 0}},
      {u"  int32  ", {T::dtInt32, None, 0, 0, 0}},
      {u"INT UNSIGNED ZEROFILL", {T::dtInt32, None, 0, 0, 0}},  // the modifier is the whole rest
      {u"LONGWORD", {T::dtUInt32, None, 0, 0, 0}},
      {u"UINT32", {T::dtUInt32, None, 0, 0, 0}},
      {u"BIGINT", {T::dtInt64, None, 0, 0, 0}},
      {u"UNSIGNED BIGINT", {T::dtUInt64, None, 0, 0, 0}},
      {u"BIGINT UNSIGNED", {T::dtUInt64, None, 0, 0, 0}},
      {u"INT64", {T::dtInt64, None, 0, 0, 0}},
      {u"COUNTER", {T::dtInt64, None, 0, 0, 0}},
      {u"AUTOINCREMENT", {T::dtInt64, None, 0, 0, 0}},
      {u"IDENTITY", {T::dtInt64, None, 0, 0, 0}},
      {u"LONGLONGWORD", {T::dtUInt64, None, 0, 0, 0}},
      {u"UINT64", {T::dtUInt64, None, 0, 0, 0}},
      {u"REAL", {T::dtDouble, None, 0, 0, 0}},
      {u"SINGLE", {T::dtSingle, None, 0, 0, 0}},
      {u"SINGLE PRECISION", {T::dtSingle, None, 0, 0, 0}},
      {u"FLOAT", {T::dtDouble, None, 0, 0, 0}},
      {u"FLOAT(10,2)", {T::dtDouble, None, 0, 10, 2}},
      {u"DOUBLE", {T::dtDouble, None, 0, 0, 0}},
      {u"DOUBLE PRECISION", {T::dtDouble, None, 0, 0, 0}},
      {u"DOUBLE UNSIGNED", {T::dtWideString, None, 32767, 0, 0}},  // no rule for that modifier
      {u"FLOAT(16)", {T::dtDouble, None, 0, 16, 0}},
      {u"FLOAT(17)", {T::dtBCD, None, 0, 17, 0}},
      {u"REAL(19)", {T::dtFmtBCD, None, 0, 19, 0}},
      {u"DECIMAL", {T::dtInt64, None, 0, 10, 0}},  // precision 10 is beyond an Int32
      {u"DECIMAL(2)", {T::dtSByte, None, 0, 2, 0}},
      {u"DECIMAL(3)", {T::dtInt16, None, 0, 3, 0}},
      {u"NUMERIC(4,0)", {T::dtInt16, None, 0, 4, 0}},
      {u"DEC(9)", {T::dtInt32, None, 0, 9, 0}},
      {u"NUMBER(10)", {T::dtInt64, None, 0, 10, 0}},
      {u"NUMBER(20)", {T::dtInt64, None, 0, 20, 0}},
      {u"NUMBER(21)", {T::dtFmtBCD, None, 0, 21, 0}},
      {u"DECIMAL(3) UNSIGNED", {T::dtInt16, None, 0, 3, 0}},  // text after the arguments is not read
      {u"DECIMAL UNSIGNED(3)", {T::dtByte, None, 0, 3, 0}},
      {u"UNSIGNED DECIMAL(4)", {T::dtUInt16, None, 0, 4, 0}},
      {u"DECIMAL UNSIGNED(5)", {T::dtUInt16, None, 0, 5, 0}},
      {u"DECIMAL UNSIGNED(10)", {T::dtUInt32, None, 0, 10, 0}},
      {u"DECIMAL UNSIGNED(21)", {T::dtUInt64, None, 0, 21, 0}},
      {u"DECIMAL UNSIGNED(22)", {T::dtFmtBCD, None, 0, 22, 0}},
      {u"NUMERIC(18, 4)", {T::dtBCD, None, 0, 18, 4}},
      {u"NUMERIC(18,5)", {T::dtFmtBCD, None, 0, 18, 5}},
      {u"NUMERIC(19,2)", {T::dtFmtBCD, None, 0, 19, 2}},
      {u"MONEY", {T::dtCurrency, None, 0, 19, 4}},
      {u"SMALLMONEY", {T::dtCurrency, None, 0, 19, 4}},
      {u"CURRENCY(10,0)", {T::dtCurrency, None, 0, 10, 0}},
      {u"FINANCIAL", {T::dtCurrency, None, 0, 19, 4}},
      {u"DATE", {T::dtDate, None, 0, 0, 0}},
      {u"SMALLDATE", {T::dtDate, None, 0, 0, 0}},
      {u"DATETIME", {T::dtDateTime, None, 0, 0, 0}},
      {u"SMALLDATETIME", {T::dtDateTime, None, 0, 0, 0}},
      {u"TIMESTAMP", {T::dtDateTimeStamp, None, 0, 0, 0}},
      {u"TIME", {T::dtTime, None, 0, 0, 0}},
      {u"CHAR", {T::dtAnsiString, Fixed, 32767, 0, 0}},
      {u"CHARACTER(10)", {T::dtAnsiString, Fixed, 10, 0, 0}},
      {u"CHARACTER VARYING(10)", {T::dtAnsiString, None, 10, 0, 0}},
      {u"CHAR VARYING", {T::dtAnsiString, None, 32767, 0, 0}},
      {u"VARCHAR(20)", {T::dtAnsiString, None, 20, 0, 0}},
      {u"VARCHAR2", {T::dtAnsiString, None, 32767, 0, 0}},
      {u"TYNITEXT", {T::dtAnsiString, None, 32767, 0, 0}},
      {u"VARCHAR(MAX)", {T::dtAnsiString, None, 32767, 0, 0}},
      {u"VARCHAR(-5)", {T::dtAnsiString, None, 32767, 0, 0}},
      {u"VARCHAR(99999999999)", {T::dtAnsiString, None, 32767, 0, 0}},
      {u"VARCHAR(20", {T::dtAnsiString, None, 20, 0, 0}},
      {u"NCHAR", {T::dtWideString, Fixed, 1, 0, 0}},
      {u"NCHAR(5)", {T::dtWideString, Fixed, 5, 0, 0}},
      {u"NATIONAL CHAR", {T::dtWideString, Fixed, 1, 0, 0}},
      {u"NATIONAL CHARACTER(3)", {T::dtWideString, Fixed, 3, 0, 0}},
      {u"NVARCHAR", {T::dtWideString, None, 32767, 0, 0}},
      {u"NVARCHAR2(7)", {T::dtWideString, None, 7, 0, 0}},
      {u"STRING", {T::dtWideString, None, 32767, 0, 0}},
      {u"NATIONAL CHAR VARYING(8)", {T::dtWideString, None, 8, 0, 0}},
      {u"NATIONAL CHARACTER VARYING", {T::dtWideString, None, 32767, 0, 0}},
      {u"NATIONAL VARYING CHAR", {T::dtWideString, None, 32767, 0, 0}},
      {u"NATIONAL VARYING CHARACTER(9)", {T::dtWideString, None, 9, 0, 0}},
      {u"RAW(16)", {T::dtByteString, None, 16, 0, 0}},
      {u"TYNIBLOB", {T::dtByteString, None, 32767, 0, 0}},
      {u"VARBINARY", {T::dtByteString, None, 32767, 0, 0}},
      {u"BINARY(16)", {T::dtByteString, Fixed, 16, 0, 0}},
      {u"BINARY VARYING(16)", {T::dtByteString, None, 16, 0, 0}},
      {u"BLOB", {T::dtBlob, BlobData, 0, 0, 0}},
      {u"BLOB(100)", {T::dtByteString, None, 100, 0, 0}},
      {u"MEDIUMBLOB", {T::dtBlob, BlobData, 0, 0, 0}},
      {u"LONGBLOB", {T::dtBlob, BlobData, 0, 0, 0}},
      {u"GENERAL", {T::dtBlob, BlobData, 0, 0, 0}},
      {u"LONGVARBINARY", {T::dtBlob, BlobData, 0, 0, 0}},
      {u"OLEOBJECT", {T::dtBlob, BlobData, 0, 0, 0}},
      {u"TINYBLOB", {T::dtBlob, BlobData, 0, 0, 0}},
      {u"IMAGE", {T::dtBlob, BlobData, 0, 0, 0}},
      {u"GRAPHIC", {T::dtBlob, BlobData, 0, 0, 0}},
      {u"PICTURE", {T::dtBlob, BlobData, 0, 0, 0}},
      {u"PHOTO", {T::dtBlob, BlobData, 0, 0, 0}},
      {u"LONG BINARY", {T::dtBlob, BlobData, 0, 0, 0}},
      {u"LONG RAW", {T::dtBlob, BlobData, 0, 0, 0}},
      {u"TEXT", {T::dtMemo, BlobData, 0, 0, 0}},
      {u"TEXT(100)", {T::dtAnsiString, None, 100, 0, 0}},
      {u"MEDIUMTEXT", {T::dtMemo, BlobData, 0, 0, 0}},
      {u"LONGTEXT", {T::dtMemo, BlobData, 0, 0, 0}},
      {u"CLOB", {T::dtMemo, BlobData, 0, 0, 0}},
      {u"MEMO", {T::dtMemo, BlobData, 0, 0, 0}},
      {u"NOTE", {T::dtMemo, BlobData, 0, 0, 0}},
      {u"LONGCHAR", {T::dtMemo, BlobData, 0, 0, 0}},
      {u"LONGVARCHAR", {T::dtMemo, BlobData, 0, 0, 0}},
      {u"TINYTEXT", {T::dtMemo, BlobData, 0, 0, 0}},
      {u"LONG", {T::dtMemo, BlobData, 0, 0, 0}},
      {u"LONG TEXT", {T::dtMemo, BlobData, 0, 0, 0}},
      {u"NTEXT", {T::dtWideMemo, BlobData, 0, 0, 0}},
      {u"NTEXT(50)", {T::dtWideString, None, 50, 0, 0}},
      {u"WTEXT", {T::dtWideMemo, BlobData, 0, 0, 0}},
      {u"NCLOB", {T::dtWideMemo, BlobData, 0, 0, 0}},
      {u"NMEMO", {T::dtWideMemo, BlobData, 0, 0, 0}},
      {u"LONGWCHAR", {T::dtWideMemo, BlobData, 0, 0, 0}},
      {u"LONGWVARCHAR", {T::dtWideMemo, BlobData, 0, 0, 0}},
      {u"HTML", {T::dtWideMemo, BlobData, 0, 0, 0}},
      {u"LONG NTEXT", {T::dtWideMemo, BlobData, 0, 0, 0}},
      {u"LONG WTEXT", {T::dtWideMemo, BlobData, 0, 0, 0}},
      {u"NATIONAL TEXT", {T::dtWideMemo, BlobData, 0, 0, 0}},
      {u"XMLDATA", {T::dtXML, BlobData, 0, 0, 0}},
      {u"XMLTYPE", {T::dtXML, BlobData, 0, 0, 0}},
      {u"XML", {T::dtXML, BlobData, 0, 0, 0}},
      {u"GUID", {T::dtGUID, None, 0, 0, 0}},
      {u"UNIQUEIDENTIFIER", {T::dtGUID, None, 0, 0, 0}},
      {u"", {T::dtWideString, None, 32767, 0, 0}},
      {u"SOMETHING ELSE(12)", {T::dtWideString, None, 12, 0, 0}},
      {u"ENUM('a','b')", {T::dtWideString, None, 32767, 0, 0}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.Type));
    EXPECT_EQ(Map(c.Type), c.Expected);
    // A column name without a forced type must come back as it went in.
    EXPECT_EQ(BaseCol, u"c");
  }
  Map(u"unsigned bigint(20)");
  // The base type is the rule's name in upper case, without the modifier in front and the length
  // behind.
  EXPECT_EQ(BaseType, u"BIGINT");
}

// The narrow and binary families turn into memo and blob when the length reaches the limit, the
// wide family when it exceeds it. With a limit of 100, TEXT(100) is already a memo, while
// NTEXT(100) is still a string and NTEXT(101) a memo.
TEST_F(SQLiteTypeNames, StringFamiliesSwitchAtMaxStringSizeTheWideOneAboveIt) {
  // A small limit shows that both the switch and the default lengths follow the option and not a
  // fixed 32767.
  Format()->SetMaxStringSize(100);
  struct TCase {
    const char16_t* Type;
    TResult Expected;
  };
  // A type that switches because of its length keeps that length: TEXT(100) gives a memo of length
  // 100, where a plain TEXT has 0. VARCHAR does not switch at all, and types without a length take
  // the limit as theirs.
  const TCase cases[] = {
      {u"TEXT(99)", {T::dtAnsiString, None, 99, 0, 0}},
      {u"TEXT(100)", {T::dtMemo, BlobData, 100, 0, 0}},
      {u"BLOB(99)", {T::dtByteString, None, 99, 0, 0}},
      {u"BLOB(100)", {T::dtBlob, BlobData, 100, 0, 0}},
      {u"NTEXT(100)", {T::dtWideString, None, 100, 0, 0}},
      {u"NTEXT(101)", {T::dtWideMemo, BlobData, 101, 0, 0}},
      {u"VARCHAR", {T::dtAnsiString, None, 100, 0, 0}},
      {u"VARCHAR(1000)", {T::dtAnsiString, None, 1000, 0, 0}},  // the field type decides later
      {u"NVARCHAR", {T::dtWideString, None, 100, 0, 0}},
      {u"CHAR", {T::dtAnsiString, Fixed, 100, 0, 0}},
      {u"VARBINARY", {T::dtByteString, None, 100, 0, 0}},
      {u"MYSTERY", {T::dtWideString, None, 100, 0, 0}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.Type));
    EXPECT_EQ(Map(c.Type), c.Expected);
  }
}

// A number is dtBCD when its precision and its scale are both within the limits, the limits
// included; otherwise it is dtFmtBCD. NUMERIC(18,5) fails on the scale 5 above 4, and
// NUMERIC(11,2) on the precision 11 above 10.
TEST_F(SQLiteTypeNames, TheBcdRuleFollowsTheFormatOptionsLimits) {
  struct TCase {
    int32_t MaxPrec, MaxScale;
    const char16_t* Type;
    T Expected;
  };
  // DECIMAL(22) is too long for the integer types, so the limits decide: 22 is above 20 and gives
  // dtFmtBCD, but within 25 and gives dtBCD. FLOAT(30) and FLOAT(31) sit on either side of a limit
  // of 30.
  const TCase cases[] = {
      {18, 4, u"NUMERIC(18,2)", T::dtBCD},   {18, 4, u"NUMERIC(18,5)", T::dtFmtBCD},
      {10, 4, u"NUMERIC(11,2)", T::dtFmtBCD}, {10, 4, u"NUMERIC(10,2)", T::dtBCD},
      {30, 10, u"NUMERIC(25,8)", T::dtBCD},  {30, 10, u"FLOAT(30)", T::dtBCD},
      {30, 10, u"FLOAT(31)", T::dtFmtBCD},   {20, 0, u"DECIMAL(22)", T::dtFmtBCD},
      {25, 0, u"DECIMAL(22)", T::dtBCD},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.Type) + " " + std::to_string(c.MaxPrec) + "/" + std::to_string(c.MaxScale));
    // Both limits are set for each row, because the options keep what the row before has set.
    Format()->SetMaxBcdPrecision(c.MaxPrec);
    Format()->SetMaxBcdScale(c.MaxScale);
    // Compares the type alone; length, precision and scale are covered by the larger table above.
    EXPECT_EQ(Map(c.Type).Type, c.Expected);
  }
}

// A column name may carry its type after "::", which then replaces the declared one and is cut
// from the name. The row-id check comes after that: rowid::INTEGER declared as TEXT is still a row
// id.
TEST_F(SQLiteTypeNames, ForcedTypesAndRowIdAliases) {
  // The engine supplies a value when NULL is inserted into a row id, so such a column both allows
  // NULL and increments itself.
  const TQXDataAttributes rowId{A::caAllowNull, A::caAutoInc, A::caROWID};
  struct TCase {
    const char16_t* Col;
    const char16_t* Declared;
    // The part before "::" in its original spelling; recognising an alias does not change its
    // case.
    const char16_t* BaseCol;
    TResult Expected;
  };
  // Aliases match in any case and also with the prefix QX__, but QX_ROWID with a single underscore
  // is an ordinary column. A row id is 64 bits wide, hence dtInt64 where INTEGER otherwise gives
  // dtInt32. INT is not enough, just as the engine itself makes a row id of INTEGER PRIMARY KEY
  // only.
  const TCase cases[] = {
      {u"amount::NUMERIC(18,2)", u"TEXT", u"amount", {T::dtBCD, None, 0, 18, 2}},
      {u"amount::NUMERIC(19,2)", u"", u"amount", {T::dtFmtBCD, None, 0, 19, 2}},
      {u"n::", u"INTEGER", u"n", {T::dtWideString, None, 32767, 0, 0}},  // forced to no type
      {u"ROWID", u"INTEGER", u"ROWID", {T::dtInt64, rowId, 0, 0, 0}},
      {u"rowid", u"INTEGER", u"rowid", {T::dtInt64, rowId, 0, 0, 0}},
      {u"_ROWID_", u"INTEGER", u"_ROWID_", {T::dtInt64, rowId, 0, 0, 0}},
      {u"Oid", u"INTEGER", u"Oid", {T::dtInt64, rowId, 0, 0, 0}},
      {u"QX__ROWID", u"INTEGER", u"QX__ROWID", {T::dtInt64, rowId, 0, 0, 0}},
      {u"qx__oid", u"INTEGER", u"qx__oid", {T::dtInt64, rowId, 0, 0, 0}},
      {u"rowid::INTEGER", u"TEXT", u"rowid", {T::dtInt64, rowId, 0, 0, 0}},
      {u"ROWID", u"INT", u"ROWID", {T::dtInt32, None, 0, 0, 0}},  // only INTEGER names the row id
      {u"ROWIDS", u"INTEGER", u"ROWIDS", {T::dtInt32, None, 0, 0, 0}},
      {u"QX_ROWID", u"INTEGER", u"QX_ROWID", {T::dtInt32, None, 0, 0, 0}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.Col) + " " + Utf8Encode(c.Declared));
    // Map takes the declared type first and the column second, the reverse of their order in the
    // table.
    EXPECT_EQ(Map(c.Declared, c.Col), c.Expected);
    EXPECT_EQ(BaseCol, c.BaseCol);
  }
}

// etUnknown keeps the width that the declared type implies, etString forces the ANSI form and
// etUString the wide one. Strings stay strings and memos stay memos: TEXT becomes dtWideMemo, not
// dtWideString.
TEST_F(SQLiteTypeNames, StringFormatMakesTextTypesAnsiOrWide) {
  struct TCase {
    const char16_t* Type;
    T Choose, Ansi, Unicode;
  };
  // XML counts as wide text: forced to ANSI it loses its own type and becomes dtMemo, while the
  // wide format leaves it dtXML. BLOB and INTEGER hold no text and are the same in all three
  // columns.
  const TCase cases[] = {
      {u"VARCHAR(20)", T::dtAnsiString, T::dtAnsiString, T::dtWideString},
      {u"NVARCHAR(20)", T::dtWideString, T::dtAnsiString, T::dtWideString},
      {u"TEXT", T::dtMemo, T::dtMemo, T::dtWideMemo},
      {u"NTEXT", T::dtWideMemo, T::dtMemo, T::dtWideMemo},
      {u"XML", T::dtXML, T::dtMemo, T::dtXML},
      {u"UNKNOWN", T::dtWideString, T::dtAnsiString, T::dtWideString},
      {u"BLOB", T::dtBlob, T::dtBlob, T::dtBlob},
      {u"INTEGER", T::dtInt32, T::dtInt32, T::dtInt32},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.Type));
    // The three calls differ in the format alone, so a difference between the results can come
    // from nothing else.
    EXPECT_EQ(Map(c.Type, u"c", K::etUnknown).Type, c.Choose);
    EXPECT_EQ(Map(c.Type, u"c", K::etString).Type, c.Ansi);
    EXPECT_EQ(Map(c.Type, u"c", K::etUString).Type, c.Unicode);
  }
}

// Follows each data type to its conversion kind and from there to the type that is delivered. The
// two functions are not inverses: dtInt16 goes to etInteger and comes back as dtInt64, dtMemo goes
// to etString and comes back as dtAnsiString.
TEST(SQLiteConversionKinds, EveryDataTypeHasItsKindAndEveryKindItsDataType) {
  struct TCase {
    T Type;
    K Kind;  // with GUIDs as text
    T Out;   // the data type the kind delivers for a column of Type
  };
  // The way back needs the column's type besides the kind, since etInteger gives dtInt64 for
  // signed columns and dtUInt64 for unsigned ones. Intervals, references and handle types have no
  // kind and end as dtUnknown.
  const TCase cases[] = {
      {T::dtUnknown, K::etUnknown, T::dtUnknown},       {T::dtBoolean, K::etBoolean, T::dtBoolean},
      {T::dtSByte, K::etInteger, T::dtInt64},           {T::dtInt16, K::etInteger, T::dtInt64},
      {T::dtInt32, K::etInteger, T::dtInt64},           {T::dtInt64, K::etInteger, T::dtInt64},
      {T::dtByte, K::etInteger, T::dtUInt64},           {T::dtUInt16, K::etInteger, T::dtUInt64},
      {T::dtUInt32, K::etInteger, T::dtUInt64},         {T::dtUInt64, K::etInteger, T::dtUInt64},
      {T::dtSingle, K::etDouble, T::dtDouble},          {T::dtDouble, K::etDouble, T::dtDouble},
      {T::dtExtended, K::etDouble, T::dtDouble},        {T::dtCurrency, K::etCurrency, T::dtCurrency},
      {T::dtBCD, K::etNumber, T::dtFmtBCD},             {T::dtFmtBCD, K::etNumber, T::dtFmtBCD},
      {T::dtDateTime, K::etDateTime, T::dtDateTimeStamp}, {T::dtTime, K::etTime, T::dtTime},
      {T::dtDate, K::etDate, T::dtDate},                {T::dtDateTimeStamp, K::etDateTime, T::dtDateTimeStamp},
      {T::dtTimeIntervalFull, K::etUnknown, T::dtUnknown}, {T::dtTimeIntervalYM, K::etUnknown, T::dtUnknown},
      {T::dtTimeIntervalDS, K::etUnknown, T::dtUnknown}, {T::dtAnsiString, K::etString, T::dtAnsiString},
      {T::dtWideString, K::etUString, T::dtWideString}, {T::dtByteString, K::etBlob, T::dtByteString},
      {T::dtBlob, K::etBlob, T::dtByteString},          {T::dtMemo, K::etString, T::dtAnsiString},
      {T::dtWideMemo, K::etUString, T::dtWideString},   {T::dtXML, K::etUString, T::dtWideString},
      {T::dtHBlob, K::etUnknown, T::dtUnknown},         {T::dtHMemo, K::etUnknown, T::dtUnknown},
      {T::dtWideHMemo, K::etUnknown, T::dtUnknown},     {T::dtHBFile, K::etUnknown, T::dtUnknown},
      {T::dtRowSetRef, K::etUnknown, T::dtUnknown},     {T::dtCursorRef, K::etUnknown, T::dtUnknown},
      {T::dtRowRef, K::etUnknown, T::dtUnknown},        {T::dtArrayRef, K::etUnknown, T::dtUnknown},
      {T::dtParentRowRef, K::etUnknown, T::dtUnknown},  {T::dtGUID, K::etString, T::dtAnsiString},
      {T::dtObject, K::etUnknown, T::dtUnknown},
  };
  // A data type added to the enumeration fails here until it gets a row. The loop is not entered
  // then, as the assert leaves the test.
  ASSERT_EQ(int(std::size(cases)), EnumCount<T>()) << "every data type has a row";
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(GetEnumName(c.Type)));
    // The second argument is the kind used for GUIDs; it is passed for each type, and the other
    // rows must not be affected by it.
    EXPECT_EQ(QXSQLiteDataType2ExtDataType(c.Type, K::etString), c.Kind);
    // Starts from the expected kind and not from the result above, so an error in one direction is
    // not reported for both.
    EXPECT_EQ(QXSQLiteExtDataType2DataType(c.Kind, c.Type), c.Out);
  }
  // GUIDs travel as text or bytes, as the connection's GUIDFormat says.
  EXPECT_EQ(QXSQLiteDataType2ExtDataType(T::dtGUID, K::etBlob), K::etBlob);
  // The same column type gave dtAnsiString in the table for etString, so here it is the kind that
  // decides.
  EXPECT_EQ(QXSQLiteExtDataType2DataType(K::etBlob, T::dtGUID), T::dtByteString);
}

}  // namespace
}  // namespace QuonixTest
