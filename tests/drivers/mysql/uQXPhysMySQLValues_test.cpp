// Column descriptions, column texts and parameter literals of the MySQL driver on the test server:
// a table of every column type described under several connection and format settings, real rows
// read into values (zero dates, fractions, long and negative times, trimming, values beyond the
// type a display width chose), malformed texts, and literals selected back equal.
#include <cstring>

#include "../uQXTestCode_fixture.h"
#include "../../stan/uQXStanTestDoubles_fixture.h"
#include "uQXPhysMySQL.h"
#include "uQXPhysMySQL_fixture.h"
#include "uQXStanUtil.h"

namespace QuonixTest {
namespace {

using DT = TQXDataType;
using Attr = TQXDataAttribute;

// Fixture for the value tests. Each test gets a new object, so a test may change Ctx or the
// session's character set without affecting the others.
class MySQLValues : public MySQLServerTest {
 protected:
  void SetUp() override {
    MySQLServerTest::SetUp();
    // A fatal failure in the base SetUp only leaves that function, so it has to be checked here
    // before Session is used.
    if (HasFatalFailure()) return;
    // The character set is chosen before the context is given the session; the latin1 test keeps
    // the same order. The sizes expected below count on utf8mb4 with up to four bytes a character.
    Session->SetCharacterSetName("utf8mb4");
    Ctx.SetSession(Session.get());
  }

  // The description of every column of ASelect's result.
  std::vector<TQXPhysDataColumnInfo> Describe(const std::string& ASelect, const TQXMySQLValueContext& ACtx) {
    // The loop has no column count: QXMySQLDescribeColumn answers false for the first index past
    // the last column, and that ends it. The same info is filled again for each column and copied
    // into the list.
    Session->Query(RawByteString(ASelect));
    std::unique_ptr<TMySQLResult> result = Session->StoreResult();
    std::vector<TQXPhysDataColumnInfo> infos;
    TQXPhysDataColumnInfo info;
    for (unsigned i = 0; QXMySQLDescribeColumn(ACtx, *result, i, nullptr, info); ++i) infos.push_back(info);
    return infos;
  }

  // The first column of ASelect's only row, converted to AType; ANotNull tells NULL.
  std::vector<uint8_t> Value(const std::string& ASelect, DT AType, bool& ANotNull, TQXDataAttributes AAttrs = {},
                             uint32_t* AValueLen = nullptr) {
    // The result stays alive until the function returns, and the bytes are copied into a vector
    // before that, so callers never hold a pointer to memory owned by the result or the context.
    Session->Query(RawByteString(ASelect));
    std::unique_ptr<TMySQLResult> result = Session->StoreResult();
    EXPECT_TRUE(result->Fetch());
    const char* data;
    unsigned long len;
    EXPECT_TRUE(result->GetData(0, data, len)) << ASelect;
    void* value = nullptr;
    uint32_t valueLen = 0;
    EXPECT_TRUE(QXMySQLTextToValue(Ctx, u"c", data, static_cast<uint32_t>(len), AAttrs, AType, value, valueLen,
                                   ANotNull));
    if (AValueLen) *AValueLen = valueLen;
    // For wide strings the length counts characters of two bytes, for the other types bytes: u"ab"
    // has the length 2 but needs 4 bytes copied. For NULL the vector is empty and value is not
    // read.
    const size_t bytes = AType == DT::dtWideString ? valueLen * 2 : std::max<uint32_t>(valueLen, 0);
    return ANotNull ? std::vector<uint8_t>(static_cast<uint8_t*>(value), static_cast<uint8_t*>(value) + bytes)
                    : std::vector<uint8_t>();
  }

  // Copying with memcpy avoids reading a T from bytes that may not be aligned for it. If too few
  // bytes came back, the test is marked failed and a zero value is returned, since ASSERT can't be
  // used in a function that returns a value.
  template <class T>
  static T As(const std::vector<uint8_t>& ABytes) {
    T v{};
    EXPECT_GE(ABytes.size(), sizeof v);
    if (ABytes.size() >= sizeof v) std::memcpy(&v, ABytes.data(), sizeof v);
    return v;
  }

  TQXMySQLValueContext Ctx;
};

// The table has 41 columns, and the test that adds a computed one counts on that. It stays empty:
// the descriptions come from the result's metadata and need no row.
constexpr const char* CEveryType =
    "CREATE TABLE t (ti TINYINT, tiu TINYINT UNSIGNED, t1 TINYINT(1), si SMALLINT, siu SMALLINT UNSIGNED,"
    " mi MEDIUMINT, i INT NOT NULL AUTO_INCREMENT PRIMARY KEY, iu INT UNSIGNED, bi BIGINT, biu BIGINT UNSIGNED,"
    " b1 BIT(1), b10 BIT(10), f FLOAT, d DOUBLE, d80 DECIMAL(8,0), d90 DECIMAL(9,0), du100 DECIMAL(10,0) UNSIGNED,"
    " d190 DECIMAL(19,0), d200 DECIMAL(20,0), d182 DECIMAL(18,2), d302 DECIMAL(30,2), dt DATE, tm TIME,"
    " dtm DATETIME, dtm3 DATETIME(3), ts TIMESTAMP NULL, y YEAR, c CHAR(10) NOT NULL, vc VARCHAR(20),"
    " bin BINARY(4), vb VARBINARY(8), vcb VARCHAR(10) COLLATE utf8mb4_bin, tt TINYTEXT, tx TEXT, tb TINYBLOB,"
    " bl BLOB, en ENUM('a','bc'), st SET('x','y'), js JSON, u UUID, big VARCHAR(9000))"
    " CHARACTER SET utf8mb4";

// Len, Prec and Scale are 0 where the type doesn't use them.
struct TDescribed {
  const char* Column;
  DT Type;
  int Len, Prec, Scale;
  TQXDataAttributes Attrs;  // those the type adds (fixed length, blob data, row version, auto-increment)
};

// Columns are looked up by name, so a list may name some of the columns in any order. The ASSERT
// leaves this function at the first missing column, and the remaining cases of that call are then
// not checked.
void ExpectDescribed(const std::vector<TQXPhysDataColumnInfo>& AInfos, std::initializer_list<TDescribed> ACases,
                     const char* ASetting) {
  const TQXDataAttributes typeAttrs{Attr::caFixedLen, Attr::caBlobData, Attr::caRowVersion, Attr::caAutoInc};
  for (const TDescribed& c : ACases) {
    SCOPED_TRACE(std::string(ASetting) + ", column " + c.Column);
    auto it = std::find_if(AInfos.begin(), AInfos.end(),
                           [&](const TQXPhysDataColumnInfo& i) { return i.FSourceName == Utf8Decode(c.Column); });
    ASSERT_NE(it, AInfos.end());
    EXPECT_EQ(it->FSourceType, c.Type);
    EXPECT_EQ(it->FLen, c.Len);
    EXPECT_EQ(it->FPrec, c.Prec);
    EXPECT_EQ(it->FScale, c.Scale);
    // The * is the intersection of the two sets. Attributes outside typeAttrs, such as nullable or
    // searchable, are dropped before comparing, so the cases needn't list them.
    EXPECT_EQ(it->FAttrs * typeAttrs, c.Attrs);
  }
}

TEST_F(MySQLValues, EveryColumnTypeIsDescribedByTheServersDescriptor) {
  Exec(CEveryType);
  const auto infos = Describe("SELECT *, CONCAT(vc, 'x') AS comp FROM t", Ctx);
  ASSERT_EQ(infos.size(), 42u);
  const TQXDataAttributes none, fixed{Attr::caFixedLen}, blob{Attr::caBlobData};
  // Sizes follow from the declarations: BIT(10) needs 2 bytes, the ENUM's longest member 'bc' has
  // 2 characters, the SET's longest value 'x,y' has 3, and comp has the 20 of vc plus one.
  // VARCHAR(9000) may take 36,000 bytes at four a character and becomes a memo, while TINYTEXT
  // stays a string.
  ExpectDescribed(infos,
                  {
                      {"ti", DT::dtSByte, 0, 4, 0, none},
                      {"tiu", DT::dtByte, 0, 3, 0, none},
                      {"t1", DT::dtBoolean, 0, 1, 0, none},
                      {"si", DT::dtInt16, 0, 6, 0, none},
                      {"siu", DT::dtUInt16, 0, 5, 0, none},
                      {"mi", DT::dtInt32, 0, 9, 0, none},
                      {"i", DT::dtInt32, 0, 11, 0, {Attr::caAutoInc}},
                      {"iu", DT::dtUInt32, 0, 10, 0, none},
                      {"bi", DT::dtInt64, 0, 20, 0, none},
                      {"biu", DT::dtUInt64, 0, 20, 0, none},
                      {"b1", DT::dtBoolean, 0, 0, 0, none},
                      {"b10", DT::dtByteString, 2, 0, 0, fixed},
                      {"f", DT::dtSingle, 0, 12, 31, none},
                      {"d", DT::dtDouble, 0, 22, 31, none},
                      // Signed decimals count their sign in the width: 9 digits and the sign are
                      // no longer an Integer.
                      {"d80", DT::dtInt32, 0, 8, 0, none},
                      {"d90", DT::dtInt64, 0, 9, 0, none},
                      {"du100", DT::dtUInt64, 0, 10, 0, none},
                      {"d190", DT::dtFmtBCD, 0, 19, 0, none},
                      {"d200", DT::dtFmtBCD, 0, 20, 0, none},
                      {"d182", DT::dtBCD, 0, 18, 2, none},
                      {"d302", DT::dtFmtBCD, 0, 30, 2, none},
                      {"dt", DT::dtDate, 0, 0, 0, none},
                      {"tm", DT::dtTime, 0, 0, 0, none},
                      {"dtm", DT::dtDateTime, 0, 0, 0, none},
                      {"dtm3", DT::dtDateTime, 0, 0, 0, none},
                      {"ts", DT::dtDateTimeStamp, 0, 0, 0, {Attr::caRowVersion}},
                      {"y", DT::dtUInt16, 0, 0, 0, none},
                      // utf8mb4 texts: sizes in characters of four bytes.
                      {"c", DT::dtWideString, 10, 0, 0, fixed},
                      {"vc", DT::dtWideString, 20, 0, 0, none},
                      {"bin", DT::dtByteString, 4, 0, 0, fixed},
                      {"vb", DT::dtByteString, 8, 0, 0, none},
                      {"vcb", DT::dtWideString, 10, 0, 0, none},
                      {"tt", DT::dtWideString, 255, 0, 0, none},
                      {"tx", DT::dtWideMemo, 0, 0, 0, blob},
                      {"tb", DT::dtByteString, 255, 0, 0, none},
                      {"bl", DT::dtBlob, 0, 0, 0, blob},
                      {"en", DT::dtWideString, 2, 0, 0, fixed},
                      {"st", DT::dtWideString, 3, 0, 0, fixed},
                      {"js", DT::dtWideMemo, 0, 0, 0, blob},
                      {"u", DT::dtWideString, 36, 0, 0, fixed},
                      {"big", DT::dtWideMemo, 0, 0, 0, blob},
                      {"comp", DT::dtWideString, 21, 0, 0, none},
                  },
                  "utf8mb4");

  // The match is dereferenced without a check, so this may only be asked for columns that are in
  // the select list above.
  auto col = [&](const char* AName) {
    return *std::find_if(infos.begin(), infos.end(),
                         [&](const TQXPhysDataColumnInfo& i) { return i.FSourceName == Utf8Decode(AName); });
  };
  // Nullability, searchability, origin.
  EXPECT_FALSE(col("c").FAttrs.Contains(Attr::caAllowNull));
  // Column i is declared NOT NULL and is still described as nullable, because the server fills an
  // auto-increment value in when none is given. For the same reason the next check expects it to
  // be marked as changed after an insert.
  EXPECT_TRUE(col("i").FAttrs.Contains(Attr::caAllowNull));
  EXPECT_TRUE(col("i").FForceAddOpts.Contains(TQXDataOption::coAfterInsChanged));
  EXPECT_TRUE(col("ts").FAttrs.Contains(Attr::caAllowNull));
  // TINYTEXT is described as a plain string, like VARCHAR, but unlike VARCHAR not as searchable.
  EXPECT_FALSE(col("tt").FAttrs.Contains(Attr::caSearchable));
  EXPECT_TRUE(col("vc").FAttrs.Contains(Attr::caSearchable));
  EXPECT_EQ(col("vc").FOriginTabName.FObject, u"t");
  EXPECT_EQ(col("vc").FOriginTabName.FCatalog, Utf8Decode(DB));
  EXPECT_EQ(col("vc").FOriginColName, u"vc");
  // A computed column has a name in the result but no column of a table behind it, so its origin
  // is empty. Its FSourceID of 42 shows that columns are numbered from 1.
  EXPECT_EQ(col("comp").FOriginColName, u"");
  EXPECT_EQ(col("comp").FSourceID, 42);
}

TEST_F(MySQLValues, SettingsOfTheConnectionAndTheFormatChangeTheDescriptions) {
  Exec(CEveryType);
  // A copy is changed, so the fixture's context keeps its defaults. MaxStringSize counts bytes:
  // CHAR(10) needs 10 * 4 = 40 and just fits, VARCHAR(20) needs 80 and becomes a memo.
  // TinyIntFormat changes TINYINT(1) only, BIT(1) stays Boolean, and the BCD limit of 20 lets
  // DECIMAL(20,0) become a dtBCD.
  TQXMySQLValueContext integers = Ctx;
  integers.TinyIntFormat = DT::dtSByte;
  integers.MaxBcdPrecision = 20;
  integers.MaxStringSize = 40;
  ExpectDescribed(Describe("SELECT * FROM t", integers),
                  {
                      {"t1", DT::dtSByte, 0, 1, 0, {}},
                      {"b1", DT::dtBoolean, 0, 0, 0, {}},
                      {"d200", DT::dtBCD, 0, 20, 0, {}},
                      {"c", DT::dtWideString, 10, 0, 0, {Attr::caFixedLen}},
                      {"vc", DT::dtWideMemo, 0, 0, 0, {Attr::caBlobData}},
                      {"vb", DT::dtByteString, 8, 0, 0, {}},
                      {"tb", DT::dtBlob, 0, 0, 0, {Attr::caBlobData}},
                  },
                  "TINYINT as integer, wide BCD, strings to 40 bytes");

  Session->SetCharacterSetName("latin1");
  // A new context is bound after the change of character set. At one byte a character the same
  // columns become Ansi types with unchanged lengths in characters, and the binary column is
  // described as before.
  TQXMySQLValueContext latin1;
  latin1.SetSession(Session.get());
  ExpectDescribed(Describe("SELECT * FROM t", latin1),
                  {
                      {"c", DT::dtAnsiString, 10, 0, 0, {Attr::caFixedLen}},
                      {"vc", DT::dtAnsiString, 20, 0, 0, {}},
                      {"tt", DT::dtAnsiString, 255, 0, 0, {}},
                      {"tx", DT::dtMemo, 0, 0, 0, {Attr::caBlobData}},
                      {"bin", DT::dtByteString, 4, 0, 0, {Attr::caFixedLen}},
                  },
                  "latin1");
}

TEST_F(MySQLValues, RealRowsBecomeTheirValues) {
  bool notNull;
  // The expected milliseconds come from the library's own date-time encoding. They are whole
  // numbers held in a double, which is why the comparison below can be exact.
  auto ms = [](int y, int mo, int d, int h, int mi, int s, int msec) {
    return QXDateTime2MSecs(QXEncodeDateTime(y, mo, d, h, mi, s, msec));
  };
  // A short fraction is filled up on the right, so .5 means 500 ms, and digits after the third are
  // dropped, so .789012 gives 789.
  struct TDateTimeCase {
    const char* Select;
    double Expected;
  } dateTimes[] = {
      {"SELECT CAST('2024-02-29 13:14:15' AS DATETIME)", ms(2024, 2, 29, 13, 14, 15, 0)},
      {"SELECT CAST('2024-02-29 13:14:15.5' AS DATETIME(1))", ms(2024, 2, 29, 13, 14, 15, 500)},
      {"SELECT CAST('2024-02-29 13:14:15.123' AS DATETIME(3))", ms(2024, 2, 29, 13, 14, 15, 123)},
      {"SELECT CAST('2024-02-29 13:14:15.789012' AS DATETIME(6))", ms(2024, 2, 29, 13, 14, 15, 789)},
      {"SELECT CAST('2024-02-29' AS DATE)", ms(2024, 2, 29, 0, 0, 0, 0)},
  };
  for (const auto& c : dateTimes) EXPECT_EQ(As<double>(Value(c.Select, DT::dtDateTime, notNull)), c.Expected) << c.Select;

  // A time is a signed 32-bit count of milliseconds. 596:31:23.647 is (596 * 3600 + 31 * 60 + 23)
  // * 1000 + 647 = 2147483647, the largest it can hold; 838:59:59 would be 3020399000 and has to
  // raise an error instead of wrapping round. A minus sign applies to the whole value, even when
  // the hours are zero.
  struct TTimeCase {
    const char* Select;
    int32_t Expected;
  } times[] = {
      {"SELECT CAST('12:34:56.789' AS TIME(6))", ((12 * 60 + 34) * 60 + 56) * 1000 + 789},
      {"SELECT CAST('-01:00:00' AS TIME)", -3600000},
      {"SELECT CAST('-00:00:01.5' AS TIME(1))", -1500},
      {"SELECT CAST('100:00:00' AS TIME)", 360000000},
      {"SELECT CAST('596:31:23.647' AS TIME(3))", 2147483647},
  };
  for (const auto& c : times) EXPECT_EQ(As<int32_t>(Value(c.Select, DT::dtTime, notNull)), c.Expected) << c.Select;
  // The server's longest TIME is beyond the milliseconds a time holds.
  EXPECT_EQ(QXCode([&] { Value("SELECT CAST('838:59:59' AS TIME)", DT::dtTime, notNull); }), C_QXMySQLValueOutOfRange);

  // Fractions holds milliseconds, so the two digits .25 must arrive as 250.
  const TSQLTimeStamp ts =
      As<TSQLTimeStamp>(Value("SELECT CAST('2001-02-03 04:05:06.25' AS DATETIME(2))", DT::dtDateTimeStamp, notNull));
  EXPECT_EQ(std::vector<int>({ts.Year, ts.Month, ts.Day, ts.Hour, ts.Minute, ts.Second, static_cast<int>(ts.Fractions)}),
            std::vector<int>({2001, 2, 3, 4, 5, 6, 250}));
  // A date is a count of days in which 0001-01-01 is day 1, not day 0.
  EXPECT_EQ(As<int32_t>(Value("SELECT CAST('0001-01-01' AS DATE)", DT::dtDate, notNull)), 1);

  // Zero dates are NULL.
  Exec("SET SESSION sql_mode = ''; CREATE TABLE z (d DATE, dt DATETIME, ts TIMESTAMP NULL);"
       " INSERT INTO z VALUES ('0000-00-00', '0000-00-00 00:00:00', '0000-00-00 00:00:00')");
  // The empty sql_mode above lets the server accept zero dates. Value's result is ignored here, as
  // only the NULL flag counts.
  for (auto [column, type] : {std::pair{"d", DT::dtDate}, {"dt", DT::dtDateTime}, {"ts", DT::dtDateTimeStamp}}) {
    Value(std::string("SELECT ") + column + " FROM z", type, notNull);
    EXPECT_FALSE(notNull) << column;
  }

  // Numbers, Booleans.
  EXPECT_EQ(As<int16_t>(Value("SELECT b'1'", DT::dtBoolean, notNull)), -1);
  // A Boolean value is a 16-bit integer with -1 for true. The bit literal above arrives as a raw
  // byte and this 0 as a digit, so both forms of text have to be understood.
  EXPECT_EQ(As<int16_t>(Value("SELECT 0", DT::dtBoolean, notNull)), 0);
  EXPECT_EQ(As<uint64_t>(Value("SELECT 18446744073709551615", DT::dtUInt64, notNull)), UINT64_MAX);
  EXPECT_EQ(As<int8_t>(Value("SELECT -128", DT::dtSByte, notNull)), -128);
  EXPECT_EQ(As<double>(Value("SELECT 0.1e0", DT::dtDouble, notNull)), 0.1);
  // Currency keeps four decimals in a scaled integer, so 12.3456 is held as 123456.
  EXPECT_EQ(As<Currency>(Value("SELECT 12.3456", DT::dtCurrency, notNull)).Value, 123456);
  char bcdText[C_QX_BcdStrBufLen];
  // The length goes in as the size of the buffer and comes back as the length of the text, which
  // the comparison below uses.
  int bcdLen = C_QX_BcdStrBufLen;
  QXBCD2Str(bcdText, bcdLen, As<TBcd>(Value("SELECT -12345678901234567890.25", DT::dtFmtBCD, notNull)), '.');
  EXPECT_EQ(std::string(bcdText, bcdLen), "-12345678901234567890.25");

  // Fixed-length texts lose their padding only under StrsTrim; empty texts are NULL only under
  // StrsEmpty2Null.
  Exec("SET SESSION sql_mode = 'PAD_CHAR_TO_FULL_LENGTH'; CREATE TABLE p (c CHAR(5), e VARCHAR(5));"
       " INSERT INTO p VALUES ('ab', '')");
  // In this sql_mode the server sends the CHAR(5) value with its padding, as 'ab' and three
  // spaces. Without the mode it would strip them itself, and the trimming by the driver would not
  // be tested.
  uint32_t len = 0;
  const std::vector<uint8_t> trimmed = Value("SELECT c FROM p", DT::dtWideString, notNull, {Attr::caFixedLen}, &len);
  EXPECT_EQ(String(reinterpret_cast<const WideChar*>(trimmed.data()), len), u"ab");
  // The context is changed step by step from here on, so the order of these checks matters:
  // trimming stays off for the rest of the test, and StrsEmpty2Null is still off for the first
  // read of the empty text.
  Ctx.StrsTrim = false;
  Value("SELECT c FROM p", DT::dtAnsiString, notNull, {Attr::caFixedLen}, &len);
  EXPECT_EQ(len, 5u);
  Value("SELECT e FROM p", DT::dtAnsiString, notNull);
  EXPECT_TRUE(notNull);
  Ctx.StrsEmpty2Null = true;
  Value("SELECT e FROM p", DT::dtWideString, notNull);
  EXPECT_FALSE(notNull);
}

// The widths choose types that hold every value of theirs (the driver's tests read the maxima);
// what no type of the driver holds, a DECIMAL(65,0) beyond the BCD's digits, fails.
TEST_F(MySQLValues, ValuesBeyondTheTypeTheDisplayWidthChoseFailNamingTheColumn) {
  // Sixty-five nines fill the column completely, so the value really uses each digit the type
  // declares.
  Exec("CREATE TABLE w (d650 DECIMAL(65,0)); INSERT INTO w VALUES (-" + std::string(65, '9') + ")");
  Session->Query(RawByteString("SELECT d650 FROM w"));
  std::unique_ptr<TMySQLResult> result = Session->StoreResult();
  ASSERT_TRUE(result->Fetch());
  for (unsigned column = 0; column < 1; ++column) {
    TQXPhysDataColumnInfo info;
    // The type handed to the conversion is the one the description chose, not one picked by the
    // test, so the error arises just as it would for an application reading this column.
    ASSERT_TRUE(QXMySQLDescribeColumn(Ctx, *result, column, nullptr, info));
    const char* data;
    unsigned long len;
    ASSERT_TRUE(result->GetData(column, data, len));
    void* value;
    uint32_t valueLen;
    bool notNull;
    try {
      QXMySQLTextToValue(Ctx, info.FSourceName, data, static_cast<uint32_t>(len), info.FAttrs, info.FSourceType, value,
                         valueLen, notNull);
      ADD_FAILURE() << "no range error for " << Utf8Encode(info.FSourceName);
    } catch (const EQXException& e) {
      EXPECT_EQ(e.GetQXCode(), C_QXMySQLValueOutOfRange);
      // The column name is expected in brackets, here [d650], so that a user can tell which column
      // of a wide row failed.
      EXPECT_NE(e.GetMessage().find(u"[" + info.FSourceName + u"]"), String::npos) << Utf8Encode(e.GetMessage());
    }
  }
}

TEST_F(MySQLValues, ShortOrMalformedDateAndTimeTextsAreConversionErrors) {
  // A fraction needs one to six digits: a bare point, a seventh digit and a letter are refused. So
  // are a 'T' between date and time, a sign without hours, a one-digit second and the minute 60. A
  // time stamp without separators must have one of the known lengths, and the five digits of
  // "20200" are none of them.
  struct TCase {
    const char* Text;
    DT Type;
  } cases[] = {
      {"2020-01", DT::dtDate},
      {"2020-01-0", DT::dtDate},
      {"2020-01-02 03:04", DT::dtDateTime},
      {"2020-01-02 03:04:05.", DT::dtDateTime},
      {"2020-01-02 03:04:05.1234567", DT::dtDateTime},
      {"2020-01-02 03:04:05.12x", DT::dtDateTime},
      {"2020-01-02T03:04:05", DT::dtDateTime},
      {"12:34", DT::dtTime},
      {"-:00:00", DT::dtTime},
      {"12:34:5", DT::dtTime},
      {"12:60:00", DT::dtTime},
      {"2020-01-02 03:04", DT::dtDateTimeStamp},
      {"20200", DT::dtDateTimeStamp},
  };
  for (const TCase& c : cases) {
    void* value;
    uint32_t len;
    bool notNull;
    EXPECT_EQ(QXCode([&] {
                // Exactly the text's bytes: what follows in memory must not be read.
                std::vector<char> text(c.Text, c.Text + std::strlen(c.Text));
                QXMySQLTextToValue(Ctx, u"c", text.data(), static_cast<uint32_t>(text.size()), {}, c.Type, value, len,
                                   notNull);
              }),
              C_QXMySQLBadValue)
        << c.Text;
  }
  // The compact time stamps of old servers.
  void* value;
  uint32_t len;
  bool notNull;
  // Fourteen digits are read as year, month, day, hour, minute and second. Six digits are read as
  // a date with a two-digit year, which is kept as 99 without adding a century.
  ASSERT_TRUE(QXMySQLTextToValue(Ctx, u"c", "20010203040506", 14, {}, DT::dtDateTimeStamp, value, len, notNull));
  const auto* ts = static_cast<const TSQLTimeStamp*>(value);
  EXPECT_EQ(std::vector<int>({ts->Year, ts->Month, ts->Day, ts->Hour, ts->Minute, ts->Second}),
            std::vector<int>({2001, 2, 3, 4, 5, 6}));
  ASSERT_TRUE(QXMySQLTextToValue(Ctx, u"c", "990203", 6, {}, DT::dtDateTimeStamp, value, len, notNull));
  EXPECT_EQ(static_cast<const TSQLTimeStamp*>(value)->Year, 99);
  // A type the reader doesn't handle gives false and no exception, so a caller has to check the
  // result as well as catch errors.
  EXPECT_FALSE(QXMySQLTextToValue(Ctx, u"c", "x", 1, {}, DT::dtTimeIntervalFull, value, len, notNull));
}

// A date-time text becomes the milliseconds that encoding its parts as a date-time gives, on both
// sides of the date-time's zero day and at the ends of its range and of a day; parts no date has
// fail with that encoding's error.
TEST_F(MySQLValues, DateTimeTextsReadAsTheirEncodedParts) {
  // The parts are those the text is expected to split into. A fraction is cut, not rounded:
  // .000999 gives 0 ms and .999999 gives 999. Rounding the latter would carry the last moment of
  // 9999-12-31 into a year that can't be encoded.
  struct TCase {
    const char* Text;
    int Y, Mo, D, H, Mi, S, Ms;
  } cases[] = {
      {"2024-02-29 13:14:15", 2024, 2, 29, 13, 14, 15, 0},
      {"1899-12-30 00:00:00", 1899, 12, 30, 0, 0, 0, 0},
      {"1899-12-29 23:59:59.999", 1899, 12, 29, 23, 59, 59, 999},
      {"1899-12-29 00:00:00.001", 1899, 12, 29, 0, 0, 0, 1},
      {"1600-03-01 12:00:00.5", 1600, 3, 1, 12, 0, 0, 500},
      {"0001-01-01 00:00:00", 1, 1, 1, 0, 0, 0, 0},
      {"0001-01-01 12:30:00.000999", 1, 1, 1, 12, 30, 0, 0},
      {"9999-12-31 23:59:59.999999", 9999, 12, 31, 23, 59, 59, 999},
      {"2037-12-31", 2037, 12, 31, 0, 0, 0, 0},
      {"1970-01-01 00:00:01.25", 1970, 1, 1, 0, 0, 1, 250},
      // Parts no date-time has (the server's zero-in-date modes send such texts).
      {"2023-02-29 00:00:00", 2023, 2, 29, 0, 0, 0, 0},
      {"2024-00-10 00:00:00", 2024, 0, 10, 0, 0, 0, 0},
      {"2024-13-01 00:00:00", 2024, 13, 1, 0, 0, 0, 0},
      {"2024-05-00 10:00:00", 2024, 5, 0, 10, 0, 0, 0},
      {"0000-05-01 10:00:00", 0, 5, 1, 10, 0, 0, 0},
      {"2024-05-01 24:00:00", 2024, 5, 1, 24, 0, 0, 0},
      {"2024-05-01 10:60:00", 2024, 5, 1, 10, 60, 0, 0},
      {"2024-05-01 10:00:60", 2024, 5, 1, 10, 0, 60, 0},
  };
  // This turns a success into the value with an empty message and a failure into 0.0 with the
  // error's message. Two outcomes can then be compared in the same way whether or not the parts
  // make a valid date.
  auto outcome = [](auto AAction) {
    try {
      return std::pair{AAction(), String()};
    } catch (const Exception& e) {
      return std::pair{0.0, e.GetMessage()};
    }
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    // The expectation is computed by encoding the parts, so for an impossible date such as
    // 2023-02-29 it is that encoding's error message and no number has to be written down.
    const auto expected = outcome([&] {
      return QXDateTime2MSecs(QXEncodeDateTime(static_cast<uint16_t>(c.Y), static_cast<uint16_t>(c.Mo),
                                               static_cast<uint16_t>(c.D), static_cast<uint16_t>(c.H),
                                               static_cast<uint16_t>(c.Mi), static_cast<uint16_t>(c.S),
                                               static_cast<uint16_t>(c.Ms)));
    });
    const auto read = outcome([&] {
      // The vector holds exactly the text's bytes without a terminating zero, so the reader has to
      // rely on the given length.
      std::vector<char> text(c.Text, c.Text + std::strlen(c.Text));
      void* value = nullptr;
      uint32_t len = 0;
      bool notNull = false;
      EXPECT_TRUE(QXMySQLTextToValue(Ctx, u"c", text.data(), static_cast<uint32_t>(text.size()), {}, DT::dtDateTime,
                                     value, len, notNull));
      EXPECT_TRUE(notNull);
      double ms;
      std::memcpy(&ms, value, sizeof ms);
      return ms;
    });
    EXPECT_EQ(read.first, expected.first);
    // Comparing the messages also catches the case where just one side fails: the value 0.0 alone
    // would not tell an error from a genuine zero.
    EXPECT_EQ(Utf8Encode(read.second), Utf8Encode(expected.second));
  }
}

// Every integer type at its limits and one beyond, and texts that are not plain digits: each is
// read as its value or refused as the general reader refuses it (the exact bytes of the text only).
TEST_F(MySQLValues, IntegerTextsAtAndBeyondTheirTypesLimits) {
  constexpr int CValue = 0;
  // Expected is signed, so an unsigned 64-bit value is given by its bit pattern:
  // 18446744073709551615 is written as -1. The cases with many leading zeros have more digits than
  // any 64-bit number and still mean 42, so the number of digits alone must not be taken for an
  // overflow.
  struct TCase {
    const char* Text;
    DT Type;
    int64_t Expected;  // the value, or else the error's code
    int Code;
  } cases[] = {
      {"-128", DT::dtSByte, -128, CValue},
      {"127", DT::dtSByte, 127, CValue},
      {"-129", DT::dtSByte, 0, C_QXMySQLValueOutOfRange},
      {"128", DT::dtSByte, 0, C_QXMySQLValueOutOfRange},
      {"255", DT::dtByte, 255, CValue},
      {"256", DT::dtByte, 0, C_QXMySQLValueOutOfRange},
      {"-1", DT::dtByte, 0, C_QXMySQLValueOutOfRange},
      {"-32768", DT::dtInt16, -32768, CValue},
      {"32768", DT::dtInt16, 0, C_QXMySQLValueOutOfRange},
      {"65535", DT::dtUInt16, 65535, CValue},
      {"65536", DT::dtUInt16, 0, C_QXMySQLValueOutOfRange},
      {"-2147483648", DT::dtInt32, INT32_MIN, CValue},
      {"2147483648", DT::dtInt32, 0, C_QXMySQLValueOutOfRange},
      {"4294967295", DT::dtUInt32, UINT32_MAX, CValue},
      {"4294967296", DT::dtUInt32, 0, C_QXMySQLValueOutOfRange},
      {"-9223372036854775808", DT::dtInt64, INT64_MIN, CValue},
      {"9223372036854775807", DT::dtInt64, INT64_MAX, CValue},
      {"9223372036854775808", DT::dtInt64, 0, C_QXMySQLValueOutOfRange},
      {"18446744073709551615", DT::dtUInt64, -1, CValue},
      {"18446744073709551616", DT::dtUInt64, 0, C_QXMySQLValueOutOfRange},
      {"-0", DT::dtInt32, 0, CValue},
      {"007", DT::dtInt16, 7, CValue},
      {"+5", DT::dtInt32, 5, CValue},
      {" 5", DT::dtInt64, 5, CValue},
      {"0", DT::dtUInt64, 0, CValue},
      {"9999999999999999999", DT::dtInt64, 0, C_QXMySQLValueOutOfRange},
      {"-9223372036854775809", DT::dtInt64, 0, C_QXMySQLValueOutOfRange},
      {"9999999999999999999", DT::dtUInt64, static_cast<int64_t>(9999999999999999999u), CValue},
      {"00000000000000000000042", DT::dtInt32, 42, CValue},
      {"12345678", DT::dtInt32, 12345678, CValue},
      {"-98765432", DT::dtInt32, -98765432, CValue},
      {"1234567890123456789", DT::dtInt64, 1234567890123456789, CValue},
      {"-9300000000000000000", DT::dtInt64, 0, C_QXMySQLValueOutOfRange},
      {"-908172635445362718", DT::dtInt64, -908172635445362718, CValue},
      {"1000000000000000", DT::dtUInt64, 1000000000000000, CValue},
      {"-00000000000000000000042", DT::dtInt16, -42, CValue},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    std::vector<char> text(c.Text, c.Text + std::strlen(c.Text));
    void* value = nullptr;
    uint32_t len = 0;
    bool notNull = false;
    const int code = QXCode([&] {
      QXMySQLTextToValue(Ctx, u"c", text.data(), static_cast<uint32_t>(text.size()), {}, c.Type, value, len, notNull);
    });
    // This has to stop the test on a mismatch, because value and len are read below and are only
    // meaningful after a successful conversion.
    ASSERT_EQ(code, c.Code);
    if (c.Code != CValue) continue;
    ASSERT_TRUE(notNull);
    // The bytes alone don't tell the sign: a single byte 0xFF is 255 for dtByte and -1 for
    // dtSByte.
    const bool isSigned = c.Type == DT::dtSByte || c.Type == DT::dtInt16 || c.Type == DT::dtInt32 || c.Type == DT::dtInt64;
    int64_t read = 0;
    switch (len) {
      case 1: read = isSigned ? *static_cast<int8_t*>(value) : *static_cast<uint8_t*>(value); break;
      case 2: read = isSigned ? *static_cast<int16_t*>(value) : *static_cast<uint16_t*>(value); break;
      // The int64_t around the unsigned value is needed. With int32_t and uint32_t as the two
      // branches, the common type would be unsigned, and -2147483648 would come out as 2147483648.
      // The smaller types above are promoted to int and don't have this problem.
      case 4: read = isSigned ? *static_cast<int32_t*>(value) : int64_t{*static_cast<uint32_t*>(value)}; break;
      default: std::memcpy(&read, value, 8);
    }
    EXPECT_EQ(read, c.Expected);
  }
  // Not a number at all: refused, not read as far as it goes.
  for (const char* bad : {"12a", "-", "1 2", "0x10", "5-", "1/", "9:", "1234567/90", "12345678:0", "1234567890123456:",
                          "1234:678", "12345678901234:6", "-1234 5678", "123456789012345678\x80"}) {
    // The characters '/' and ':' stand directly before '0' and after '9' in ASCII, so a digit test
    // that is off by one lets them through. They appear at several positions, among them the 8th,
    // 9th and 17th, so that a reader taking several digits in one step is tested both inside and
    // after such a group.
    void* value;
    uint32_t len;
    bool notNull;
    EXPECT_ANY_THROW(QXMySQLTextToValue(Ctx, u"c", bad, static_cast<uint32_t>(std::strlen(bad)), {}, DT::dtInt64,
                                        value, len, notNull))
        << bad;
  }
}

TEST_F(MySQLValues, LiteralsSelectBackEqual) {
  // The literal takes the place of the first '#' in the wrapping statement, and the server's
  // answer is returned as text. Since the search runs once, before the literal is put in, a '#'
  // inside a literal would do no harm.
  auto selected = [&](const RawByteString& ALiteral, const char* AWrap) {
    std::string sql = AWrap;
    sql.replace(sql.find('#'), 1, ALiteral);
    const auto rows = Rows(sql);
    return rows.empty() ? std::string("<no row>") : rows[0][0];
  };
  // The length is given in the unit of the type: characters of two bytes for wide strings, bytes
  // for the others. An unsupported type would give false and fail the test here.
  auto literal = [&](DT AType, const void* AValue, uint32_t ALen) {
    RawByteString lit;
    EXPECT_TRUE(QXMySQLParamValueToSQL(Ctx, AValue, ALen, AType, lit));
    return lit;
  };
  // Texts: quotes, backslashes, 4-byte characters, a zero byte.
  for (const String& text : {String(u"it's"), String(u"back\\slash \\' \\\\"), String(u"\U0001F600 and \u00e9"),
                             String(u"nul\0in", 6), String(u"\"double\" ''")}) {
    // The wide text and its UTF-8 bytes must lead to the same stored text. The sample with a zero
    // character is built with an explicit length of 6, as it would otherwise end after "nul".
    const RawByteString utf8 = Utf8Encode(text);
    EXPECT_EQ(selected(literal(DT::dtWideString, text.data(), static_cast<uint32_t>(text.size())), "SELECT #"), utf8);
    EXPECT_EQ(selected(literal(DT::dtAnsiString, utf8.data(), static_cast<uint32_t>(utf8.size())), "SELECT #"), utf8);
  }
  const uint8_t bytes[] = {0x00, 0xFF, 0x27, 0x5C, 0x22};
  // HEX() makes the comparison independent of the character set, since arbitrary bytes need not be
  // valid text: the five bytes must come back as ten hexadecimal digits.
  EXPECT_EQ(selected(literal(DT::dtBlob, bytes, sizeof bytes), "SELECT HEX(#)"), "00FF275C22");

  // Numbers.
  const int16_t yes = -1;
  const int64_t min64 = INT64_MIN;
  const uint64_t max64 = UINT64_MAX;
  const double tenth = 0.1;
  const float single = 1.5f;
  const Currency money = Currency::FromRaw(-123456);
  TBcd bcd;
  QXStr2BCD("-12345678901234567890.25", -1, bcd, '.');
  // True is -1 in memory but has to be written as 1, the value the server uses for it.
  EXPECT_EQ(selected(literal(DT::dtBoolean, &yes, 2), "SELECT #"), "1");
  EXPECT_EQ(selected(literal(DT::dtInt64, &min64, 8), "SELECT #"), "-9223372036854775808");
  EXPECT_EQ(selected(literal(DT::dtUInt64, &max64, 8), "SELECT #"), "18446744073709551615");
  // The lowest values matter most here: -128 has no positive counterpart in 8 bits, so code that
  // negated a value in its own type before writing the digits would get it wrong. The same goes
  // for the other signed minima.
  const int8_t min8 = INT8_MIN;
  const uint8_t max8 = UINT8_MAX;
  const int16_t min16 = INT16_MIN;
  const uint16_t max16 = UINT16_MAX;
  const int32_t min32 = INT32_MIN, zero32 = 0;
  const uint32_t max32 = UINT32_MAX;
  const struct {
    DT Type;
    const void* Value;
    uint32_t Len;
    const char* Selected;
  } integers[] = {{DT::dtSByte, &min8, 1, "-128"},         {DT::dtByte, &max8, 1, "255"},
                  {DT::dtInt16, &min16, 2, "-32768"},      {DT::dtUInt16, &max16, 2, "65535"},
                  {DT::dtInt32, &min32, 4, "-2147483648"}, {DT::dtInt32, &zero32, 4, "0"},
                  {DT::dtUInt32, &max32, 4, "4294967295"}};
  for (const auto& c : integers) EXPECT_EQ(selected(literal(c.Type, c.Value, c.Len), "SELECT #"), c.Selected);
  // The server compares the literal with its own double 0.1e0, so this checks that the digits lead
  // back to the same double and doesn't depend on how the server would print it.
  EXPECT_EQ(selected(literal(DT::dtDouble, &tenth, 8), "SELECT # = 0.1e0"), "1");
  EXPECT_EQ(selected(literal(DT::dtSingle, &single, 4), "SELECT #"), "1.5");
  EXPECT_EQ(selected(literal(DT::dtCurrency, &money, 8), "SELECT #"), "-12.3456");
  EXPECT_EQ(selected(literal(DT::dtFmtBCD, &bcd, sizeof bcd), "SELECT #"), "-12345678901234567890.25");

  // Dates and times, with the fraction and with hours beyond a day.
  const double dateTime = QXDateTime2MSecs(QXEncodeDateTime(2024, 2, 29, 13, 14, 15, 789));
  // The 500 hours are 1800000000 ms, which still fits into 32 bits and shows that hours are not
  // limited to a day.
  const int32_t noon = ((12 * 60 + 34) * 60 + 56) * 1000 + 789, minusHour = -3600000, longTime = 500 * 3600000;
  const int32_t firstDay = 1;
  TSQLTimeStamp stamp;
  stamp.Year = 1999;
  stamp.Month = 12;
  stamp.Day = 31;
  stamp.Hour = 23;
  stamp.Minute = 59;
  stamp.Second = 58;
  // Seven milliseconds must be written as .007; without the leading zeros the server would read
  // .7, that is 700 ms.
  stamp.Fractions = 7;
  // Casting with six decimals makes the server print the fraction it has understood in full.
  EXPECT_EQ(selected(literal(DT::dtDateTime, &dateTime, 8), "SELECT CAST(# AS DATETIME(6))"),
            "2024-02-29 13:14:15.789000");
  EXPECT_EQ(selected(literal(DT::dtTime, &noon, 4), "SELECT CAST(# AS TIME(6))"), "12:34:56.789000");
  EXPECT_EQ(selected(literal(DT::dtTime, &minusHour, 4), "SELECT CAST(# AS TIME)"), "-01:00:00");
  EXPECT_EQ(selected(literal(DT::dtTime, &longTime, 4), "SELECT CAST(# AS TIME)"), "500:00:00");
  EXPECT_EQ(selected(literal(DT::dtDate, &firstDay, 4), "SELECT CAST(# AS DATE)"), "0001-01-01");
  EXPECT_EQ(selected(literal(DT::dtDateTimeStamp, &stamp, sizeof stamp), "SELECT CAST(# AS DATETIME(3))"),
            "1999-12-31 23:59:58.007");

  // The literals of older servers, which this one still reads.
  TQXMySQLValueContext old = Ctx;
  RawByteString oldLiteral;
  for (int64_t version : {int64_t{400000000}, int64_t{505002000}}) {
    old.ServerVersion = version;
    ASSERT_TRUE(QXMySQLParamValueToSQL(old, &yes, 2, DT::dtBoolean, oldLiteral));
    EXPECT_EQ(selected(oldLiteral, "SELECT #"), "1");
    ASSERT_TRUE(QXMySQLParamValueToSQL(old, &stamp, sizeof stamp, DT::dtDateTimeStamp, oldLiteral));
    // This cast has no decimals, so the stamp's 7 ms can't show, whether or not the older form
    // writes them.
    EXPECT_EQ(selected(oldLiteral, "SELECT CAST(# AS DATETIME)"), "1999-12-31 23:59:58");
    const String text = u"it's \\ old";
    ASSERT_TRUE(QXMySQLParamValueToSQL(old, text.data(), static_cast<uint32_t>(text.size()), DT::dtWideString,
                                       oldLiteral));
    EXPECT_EQ(selected(oldLiteral, "SELECT #"), Utf8Encode(text)) << version;
  }

  // Empty values: NULL only under StrsEmpty2Null.
  EXPECT_EQ(selected(literal(DT::dtWideString, u"", 0), "SELECT #"), "");
  EXPECT_EQ(selected(literal(DT::dtBlob, "", 0), "SELECT HEX(#)"), "");
  // From here on the same empty values must turn into NULL. The switch stays on to the end of the
  // test, so the checks that expect an empty text have to come before it.
  Ctx.StrsEmpty2Null = true;
  for (DT type : {DT::dtWideString, DT::dtAnsiString, DT::dtBlob})
    EXPECT_EQ(selected(literal(type, "", 0), "SELECT #"), "<null>") << Ord(type);
  RawByteString none;
  // The writer refuses an unsupported type in the same way as the reader does, with false and
  // without an exception.
  EXPECT_FALSE(QXMySQLParamValueToSQL(Ctx, &yes, 2, DT::dtTimeIntervalFull, none));
}

TEST_F(MySQLValues, ATracedRowShowsLongColumnsCut) {
  IPtr<TRecordingMonitor> monitor(new TRecordingMonitor());
  Session->SetMonitor(monitor.Get());
  Session->SetTracing(true);
  Session->Query(RawByteString("SELECT REPEAT('a', 2000), NULL, 'x'"));
  std::unique_ptr<TMySQLResult> result = Session->StoreResult();
  // The number passed to Fetch is the row number to show in the trace; the "Fetched" event is
  // expected to repeat it.
  ASSERT_TRUE(result->Fetch(7));
  // The second fetch finds no more rows, and this is what produces the "EOF" event checked at the
  // end.
  EXPECT_FALSE(result->Fetch(8));
  Session->SetTracing(false);
  std::vector<std::string> columns;
  bool eof = false;
  for (const auto& event : monitor->Events()) {
    if (event.Msg == "Column") columns.push_back(event.Item("N") + " " + event.Item("Len") + " " + event.Item("@Data"));
    if (event.Msg == "Fetched") {
      EXPECT_EQ(event.Item("Row"), "7");
    }
    eof = eof || event.Msg == "EOF";
  }
  ASSERT_EQ(columns.size(), 3u);
  // The length shown is the full 2000, while the data stops after 1024 characters and is marked
  // with dots, so a reader of the trace can still see how long the value was.
  EXPECT_EQ(columns[0], "0 2000 (truncated at 1024) '" + std::string(1024, 'a') + " ...'");
  // NULL is shown without quotes, which keeps it apart from a text that reads 'NULL' and from an
  // empty one, whose length is 0 too.
  EXPECT_EQ(columns[1], "1 0 NULL");
  EXPECT_EQ(columns[2], "2 1 'x'");
  EXPECT_TRUE(eof);
}

}  // namespace
}  // namespace QuonixTest
