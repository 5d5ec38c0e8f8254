// The SQLite value classes: every conversion kind through parameters and result columns and
// through function arguments and results, by reference and by value; buffers, trimming and
// empty texts, Booleans, currency and BCD texts, and the descriptions of columns and parameters.
#include <sqlite3.h>

#include <cmath>
#include <cstring>

#include "RtlBcd.h"
#include "RtlDateTime.h"
#include "RtlLocale.h"
#include "uQXPhysSQLiteTestDoubles_fixture.h"
#include "uQXPhysSQLiteWrapper_Value_fixture.h"

namespace QuonixTest {
namespace {

// =============================================================================================
// Round trips

struct TRoundTrip {
  // SCOPED_TRACE shows this name, so a failure deep inside ExpectReads still tells which row
  // caused it.
  const char* Name;
  K Kind;
  TRaw In;            // the raw form written
  // For a BLOB this counts bytes, and for the fixed-size kinds it is the size of the raw form,
  // such as 34 for a TBcd.
  int Size;           // the size SetData takes (characters of etUString)
  // What nil means depends on the size that goes with it: the BLOB row with size 5 stores five
  // zero bytes, while the last row with size 0 stores null.
  bool NilData;       // written from a nil pointer
  TRaw Out;           // the raw form read back; empty: as written (null when Stored is "null")
  const char* Stored;  // the engine's storage class of the written value
};

// Both round trip tests walk this table, so a new row is at once checked as a parameter, a column,
// a function argument and a function result.
std::vector<TRoundTrip> RoundTrips() {
  // Each of the 200 characters takes two bytes in UTF-8, so longAnsi holds 400 bytes while
  // longWide holds 200 UTF-16 units. That keeps a mix-up of characters and bytes visible.
  const String longWide(200, u'\u00E9');
  const AnsiString longAnsi = Utf8Encode(longWide);
  // A leap day with milliseconds. The time row further down holds the same time of day in
  // milliseconds: (12 x 3600 + 30 x 60 + 15) x 1000 + 250 = 45015250.
  const TSQLTimeStamp stamp{2012, 2, 29, 12, 30, 15, 250};
  TBcd bcd;
  // These 29 digits are more than a double can keep, so any detour through a double would change
  // the value. The point is passed explicitly, which keeps the thread's separator out of it.
  QXStr2BCD("-12345678901234567890.123456789", -1, bcd, '.');
  // Sizes follow the encoding and not the visible characters: the first text shows 5 characters
  // but takes 6 bytes, and the UTF-16 text outside the BMP counts 4 units because its middle
  // character is a surrogate pair. Currency raw values are scaled by 10000, so -12345 stands for
  // -1.2345.
  return {
      {"8-bit text", K::etString, Text8("h\xC3\xA9llo"), 6, false, {}, "text"},
      {"8-bit text outside the BMP", K::etString, Text8("\xF0\x9F\x98\x80!"), 5, false, {}, "text"},
      {"8-bit text longer than the buffer holds", K::etString, Text8(longAnsi), int(longAnsi.size()), false, {}, "text"},
      {"empty 8-bit text", K::etString, Text8(""), 0, false, {}, "text"},
      {"UTF-16 text outside the BMP", K::etUString, Text16(u"a\U0001F600b"), 4, false, {}, "text"},
      {"long UTF-16 text", K::etUString, Text16(longWide), int(longWide.size()), false, {}, "text"},
      {"empty UTF-16 text", K::etUString, Text16(u""), 0, false, {}, "text"},
      {"smallest integer", K::etInteger, Raw(INT64_MIN), 8, false, {}, "integer"},
      {"largest integer", K::etInteger, Raw(INT64_MAX), 8, false, {}, "integer"},
      {"double", K::etDouble, Raw(-1.5e300), 8, false, {}, "real"},
      {"subnormal double", K::etDouble, Raw(5e-324), 8, false, {}, "real"},
      {"BCD beyond a double's digits", K::etNumber, Raw(bcd), 34, false, {}, "text"},
      {"largest currency", K::etCurrency, Raw(Currency::FromRaw(INT64_MAX)), 8, false, {}, "text"},
      {"negative currency", K::etCurrency, Raw(Currency::FromRaw(-12345)), 8, false, {}, "text"},
      {"BLOB with zero bytes", K::etBlob, TRaw{0, 1, 0, 255}, 4, false, {}, "blob"},
      {"zero-filled BLOB from nil", K::etBlob, {}, 5, true, TRaw(5, 0), "blob"},
      {"empty BLOB", K::etBlob, {}, 0, false, {}, "blob"},
      {"Boolean true written as 1", K::etBoolean, Raw(int16_t{1}), 2, false, Raw(int16_t{-1}), "integer"},
      {"Boolean false", K::etBoolean, Raw(int16_t{0}), 2, false, {}, "integer"},
      {"date", K::etDate, Raw(QXDateTime2Date(EncodeDate(2012, 2, 29))), 4, false, {}, "text"},
      {"time", K::etTime, Raw(int32_t{45015250}), 4, false, {}, "text"},
      {"time stamp", K::etDateTime, Raw(stamp), 16, false, {}, "text"},
      {"time stamp of zeros", K::etDateTime, Raw(TSQLTimeStamp()), 16, false, {}, "null"},
      {"no kind", K::etUnknown, Raw(int64_t{7}), 8, false, {}, "null"},
      {"nil", K::etInteger, {}, 0, true, {}, "null"},
  };
}

// What SetData gets: nil, or the raw form (an empty one at an address of its own).
const void* Data(const TRoundTrip& ACase) {
  // An empty vector may give a null data(), which SetData would take for nil and no longer for an
  // empty value. The variable is static so that its address stays valid after the return.
  static const uint8_t empty = 0;
  return ACase.NilData ? nullptr : ACase.In.empty() ? &empty : ACase.In.data();
}

// The raw form a value reads back as, by reference and by value, with the size GetData reports.
void ExpectReads(TSQLiteValue& AValue, const TRoundTrip& ACase) {
  // The expected storage class decides, not the input: the row without a kind and the time stamp
  // of zeros both have input bytes and still end up as null.
  const bool null = std::strcmp(ACase.Stored, "null") == 0;
  // The Boolean row is the reason for a separate Out: it is written as 1 and must read back as -1.
  const TRaw& out = !ACase.Out.empty() || ACase.NilData ? ACase.Out : ACase.In;
  // GetData counts UTF-16 text in characters and the other kinds in bytes. The 8 bytes of the text
  // outside the BMP are therefore reported as 4.
  const size_t unit = ACase.Kind == K::etUString ? 2 : 1;
  const int size = ACase.Kind == K::etUString || ACase.Kind == K::etString || ACase.Kind == K::etBlob
                       ? int(out.size() / unit)
                       : int(out.size());
  EXPECT_EQ(AValue.GetIsNull(), null);
  void* p = nullptr;
  // Starts at a size that no value has, so the 0 expected for null further down must have been set
  // by GetData itself.
  int n = -1;
  // A failed ASSERT leaves only this helper, so the calling loop still goes on with its next row.
  ASSERT_EQ(AValue.GetData(p, n, true, ACase.Kind), !null && ACase.Kind != K::etUnknown);
  if (null) {
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(n, 0);
    return;
  }
  if (ACase.Kind == K::etUnknown) return;
  ASSERT_NE(p, nullptr);
  // By reference, BCD and currency values are their texts; their by-value forms are checked below.
  if (ACase.Kind != K::etNumber && ACase.Kind != K::etCurrency) {
    EXPECT_EQ(n, size);
    // Compares out.size() bytes and not n, because n counts characters for UTF-16 text.
    EXPECT_EQ(TRaw(static_cast<uint8_t*>(p), static_cast<uint8_t*>(p) + out.size()), out);
  }
  // The filler makes a write past the value visible. The buffer is larger than the longest row
  // (400 bytes), so there is a filler byte left to look at after each value.
  TRaw buffer(1024, 0xCC);
  p = buffer.data();
  // On the way in, n is the room in the kind's units: 512 characters for UTF-16 text and 1024
  // bytes otherwise. GetData replaces it with the size of the value.
  n = int(buffer.size() / unit);
  ASSERT_TRUE(AValue.GetData(p, n, false, ACase.Kind));
  // By value the caller's pointer must stay as it was; a changed one would mean that the value was
  // handed out by reference after all.
  EXPECT_EQ(p, buffer.data());
  EXPECT_EQ(n, size);
  EXPECT_EQ(TRaw(buffer.begin(), buffer.begin() + long(out.size())), out);
  // Even a terminating zero behind a text would fail here, since the callers are promised exactly
  // n units.
  EXPECT_EQ(buffer[out.size()], 0xCC) << "written past the value";
}

// Gives the suite its name. Each test gets its own object, and with it a newly opened in-memory
// database with qx_echo and qx_fail registered.
class SQLiteValue : public TSQLiteDBTest {};

// The value passes through two conversions, the bind and the column read, and typeof() tells
// between them what the engine really stored. Two errors that cancel each other out would
// otherwise go unnoticed.
TEST_F(SQLiteValue, EveryKindRoundTripsThroughAParameterAndAResultColumn) {
  for (const TRoundTrip& c : RoundTrips()) {
    SCOPED_TRACE(c.Name);
    TSQLiteStatement stmt(DB.get(), nullptr);
    // With both switches off, texts are bound and read exactly as given. Empty2Null would turn the
    // empty rows into null, where the table expects the class text.
    stmt.SetStrsTrim(false);
    stmt.SetStrsEmpty2Null(false);
    stmt.Prepare(u"SELECT ?1, typeof(?1)");
    // A variable adds itself to the list given to its constructor, which is why the test has no
    // owner for it and does not delete it.
    auto* param = new TSQLiteBind(stmt.GetParams(), c.Kind);
    param->SetData(Data(c), c.Size);
    stmt.Execute();
    EXPECT_EQ(ColumnText(stmt, 1), c.Stored);
    // Columns take their positions in the order they are created, so this first one reads column
    // 0. The storage class in column 1 is read through the engine and needs no object.
    auto* column = new TSQLiteColumn(stmt.GetColumns(), c.Kind);
    ExpectReads(*column, c);
  }
}

// Here the value goes through four conversions: the bind, the input and the output inside Echo,
// and the column read.
TEST_F(SQLiteValue, EveryKindRoundTripsThroughAFunctionArgumentAndResult) {
  // By reference Echo passes a nil pointer and gets the address of the value; by value it lets the
  // value be copied into a 2048-byte buffer, which the 400 bytes of the longest row fit.
  for (const bool byRef : {true, false}) {
    for (const TRoundTrip& c : RoundTrips()) {
      SCOPED_TRACE(std::string(c.Name) + (byRef ? ", by reference" : ", by value"));
      // Echo finds these fields through its user data at the moment the engine calls it, so they
      // must be set before Execute.
      EchoKind = c.Kind;
      EchoByRef = byRef;
      TSQLiteStatement stmt(DB.get(), nullptr);
      stmt.SetStrsTrim(false);
      stmt.SetStrsEmpty2Null(false);
      stmt.Prepare(u"SELECT qx_echo(?1)");
      (new TSQLiteBind(stmt.GetParams(), c.Kind))->SetData(Data(c), c.Size);
      stmt.Execute();
      // An exception must not pass through the C frames of the engine, so Echo catches it and
      // leaves its message here.
      EXPECT_EQ(EchoError, "");
      ExpectReads(*new TSQLiteColumn(stmt.GetColumns(), c.Kind), c);
    }
  }
}

// The size check must come before the copy: a value that does not fit may not be cut off or
// written in part.
TEST_F(SQLiteValue, ATextOrBlobLargerThanTheCallersBufferRaisesAndWritesNothing) {
  struct TCase {
    K Kind;
    const char16_t* SQL;
    int Length;  // in the kind's units
  };
  // The 8-bit row has 5 characters but needs 6 bytes, so a check that counted characters would
  // wrongly accept a room of 5.
  for (const TCase& c : {TCase{K::etString, u"SELECT 'h\u00E9llo'", 6}, TCase{K::etUString, u"SELECT 'hello'", 5},
                         TCase{K::etBlob, u"SELECT x'0102030405'", 5}}) {
    SCOPED_TRACE(int(c.Kind));
    TSQLiteStatement stmt(DB.get(), nullptr);
    stmt.Prepare(c.SQL);
    stmt.Execute();
    auto* column = new TSQLiteColumn(stmt.GetColumns(), c.Kind);
    // The real buffer is larger than the room claimed in n. A copy that ignored n would change the
    // filler and be noticed, without damage to other memory.
    TRaw buffer(32, 0xCC);
    void* p = buffer.data();
    int n = c.Length - 1;
    try {
      column->GetData(p, n, false);
      ADD_FAILURE() << "no error";
    } catch (const EQXException& e) {
      EXPECT_EQ(e.GetQXCode(), 32);
    }
    EXPECT_EQ(buffer, TRaw(32, 0xCC));
    n = c.Length;  // exactly enough
    EXPECT_TRUE(column->GetData(p, n, false));
    EXPECT_EQ(n, c.Length);
  }
}

// =============================================================================================
// Trimming and empty texts

TEST_F(SQLiteValue, TrimmingAndEmptyTextsApplyToColumnsAndParametersAndIsNullAgrees) {
  struct TCase {
    const char16_t* Text;
    // Trimming comes first and the empty check second: three blanks become null with both switches
    // on, an empty text with Trim alone, and stay three blanks with Empty2Null alone.
    bool Trim, Empty2Null;
    const char* Expected;  // "<null>" for null
  };
  // Trimming cuts blanks, tabs and line ends at the end of the text only; the row with a leading
  // blank must keep it.
  const TCase cases[] = {
      {u"ab \t\r\n", true, true, "ab"},      {u"ab \t\r\n", false, true, "ab \t\r\n"},
      {u"", true, true, "<null>"},           {u"", false, false, ""},
      {u"   ", true, true, "<null>"},        {u"   ", true, false, ""},
      {u"   ", false, true, "   "},          {u" ab", true, true, " ab"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.Text) + (c.Trim ? " trim" : "") + (c.Empty2Null ? " empty2null" : ""));
    // A column reads the stored text so, whatever kind reads it.
    TSQLiteStatement stmt(DB.get(), nullptr);
    stmt.SetStrsTrim(c.Trim);
    stmt.SetStrsEmpty2Null(c.Empty2Null);
    // The text goes into the literal without escaping, which works because none of the cases
    // contains a quote.
    stmt.Prepare(u"SELECT '" + String(c.Text) + u"'");
    stmt.Execute();
    auto* column = new TSQLiteColumn(stmt.GetColumns(), K::etUString);
    const bool null = std::strcmp(c.Expected, "<null>") == 0;
    EXPECT_EQ(column->GetIsNull(), null);
    EXPECT_EQ(null ? "<null>" : Utf8Encode(column->GetAsWideString()), c.Expected);
    EXPECT_EQ(column->GetAsAnsiString(), null ? "" : c.Expected);
    // Null is decided from the text before any conversion, so the kinds must agree: an empty text
    // under Empty2Null is null as an integer too, and not 0.
    for (const K kind : {K::etString, K::etInteger, K::etDouble, K::etBlob, K::etBoolean}) {
      void* p;
      int n = 0;
      EXPECT_EQ(column->GetData(p, n, true, kind), !null) << int(kind);
    }
    // A parameter binds it so.
    TSQLiteStatement bind(DB.get(), nullptr);
    bind.SetStrsTrim(c.Trim);
    bind.SetStrsEmpty2Null(c.Empty2Null);
    // ColumnText gives an empty string for null as well as for an empty text; coalesce() turns
    // null into a visible word and so keeps the two apart.
    bind.Prepare(u"SELECT coalesce(?1, '<null>'), coalesce(?2, '<null>')");
    (new TSQLiteBind(bind.GetParams()))->SetAsWideString(c.Text);
    (new TSQLiteBind(bind.GetParams()))->SetAsAnsiString(Utf8Encode(c.Text));
    bind.Execute();
    EXPECT_EQ(ColumnText(bind, 0), c.Expected);
    EXPECT_EQ(ColumnText(bind, 1), c.Expected);
  }
}

// Only the reads go through the wrapper; the rows are written with the engine's own calls, so an
// error in the wrapper's binding cannot hide one in its reading.
TEST_F(SQLiteValue, ColumnTextsReadAlikeFromUtf8AndUtf16Files) {
  // Row after row of one column: a shorter text after a longer one, a zero character inside, texts
  // past ASCII, a number and a BLOB read as text, and (a UTF-16 file keeps it as bound) an
  // unpaired surrogate.
  const String texts[] = {u"abcdef", u"ab", String(u"a\0b", 3), u"h\u00E9llo", u"a\U0001F600b"};
  // An unpaired surrogate has no valid UTF-8 form, hence the check in UTF-16 files only. The
  // literal is split because the hex escape would otherwise swallow the b as one more digit.
  const String surrogate = u"a\xD800" u"b";
  for (const bool utf16 : {false, true}) {
    SCOPED_TRACE(utf16 ? "UTF-16 file" : "UTF-8 file");
    TSQLiteDatabase db(&Lib, nullptr, nullptr);
    db.Open(u":memory:", TSQLiteDatabaseMode::smCreate, TSQLiteSharedCache::scPrivate);
    sqlite3* h = db.GetDBHandle();
    // The encoding can be chosen only before the database has content, so this runs ahead of
    // CREATE TABLE and on a database of its own.
    ASSERT_EQ(sqlite3_exec(h, utf16 ? "PRAGMA encoding = 'UTF-16le'" : "PRAGMA encoding = 'UTF-8'", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    // Column v has no declared type and thus converts nothing: 42 stays an integer and the BLOB
    // stays a BLOB until they are read as text.
    ASSERT_EQ(sqlite3_exec(h, "CREATE TABLE t(n INTEGER PRIMARY KEY, v)", nullptr, nullptr, nullptr), SQLITE_OK);
    std::vector<String> expected(std::begin(texts), std::end(texts));
    if (utf16) expected.push_back(surrogate);
    sqlite3_stmt* insert = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(h, "INSERT INTO t(v) VALUES (?)", -1, &insert, nullptr), SQLITE_OK);
    for (const String& text : expected) {
      // The size is given in bytes, twice the number of characters. Being explicit, it also
      // carries the text past its zero character.
      sqlite3_bind_text16(insert, 1, text.data(), int(text.size() * 2), SQLITE_TRANSIENT);
      ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    ASSERT_EQ(sqlite3_exec(h, "INSERT INTO t(v) VALUES (42); INSERT INTO t(v) VALUES (x'414243')", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    // A BLOB read as text is its bytes in the file's encoding (an odd last byte is no character).
    expected.insert(expected.end(), {u"42", utf16 ? String(u"\x4241") : String(u"ABC")});

    TSQLiteStatement stmt(&db, nullptr);
    // The same value is selected twice so that two column objects can read it, one by reference
    // and one as a string. Ordering by n returns the rows in the order of expected.
    stmt.Prepare(u"SELECT v, v FROM t ORDER BY n");
    // One column object serves all rows, so whatever it keeps from abcdef must not show when the
    // shorter ab follows.
    auto* first = new TSQLiteColumn(stmt.GetColumns(), K::etUString);
    auto* second = new TSQLiteColumn(stmt.GetColumns(), K::etUString);
    stmt.Execute();
    size_t row = 0;
    // Execute already stands on the first row, as the other tests read right after it. The first
    // Fetch gives that same row, so none is skipped.
    for (; stmt.Fetch(); ++row) {
      ASSERT_LT(row, expected.size());
      void* p = nullptr;
      int n = 0;
      ASSERT_TRUE(first->GetData(p, n, true));
      // A text read by reference outlives the read of another column.
      EXPECT_EQ(second->GetAsWideString(), expected[row]) << row;
      EXPECT_EQ(String(static_cast<const char16_t*>(p), size_t(n)), expected[row]) << row;
    }
    EXPECT_EQ(row, expected.size());
  }
}

// The statement keeps its default switches. The bar behind the result makes the trailing blanks
// visible, and IS NULL giving 0 shows that the empty text did not turn into null.
TEST_F(SQLiteValue, FunctionArgumentsAndResultsAreNotTrimmed) {
  EchoKind = K::etUString;
  EchoByRef = true;
  TSQLiteStatement stmt(DB.get(), nullptr);
  stmt.Prepare(u"SELECT qx_echo('ab  ') || '|', qx_echo('') IS NULL");
  stmt.Execute();
  EXPECT_EQ(ColumnText(stmt, 0), "ab  |");
  EXPECT_EQ(ColumnText(stmt, 1), "0");
}

// =============================================================================================
// Booleans, currency and BCD

TEST_F(SQLiteValue, BooleansReadFromEveryStorageClass) {
  struct TCase {
    const char16_t* Expr;
    bool Expected;
  };
  // A text must match as a whole and in any case: 'ON' and 'on' are true, but 'one' is false
  // although it begins with on. Numbers are true when they are not zero, so 0.5 may not be cut to
  // 0 first. BLOBs are read as text: x'54' is T, x'6f6e' is on and x'4e' is N.
  const TCase cases[] = {
      {u"'Yes'", true},  {u"'ON'", true},      {u"'on'", true},   {u"'t'", true},    {u"'1'", true},
      {u"'Y'", true},    {u"'true'", true},    {u"'no'", false},  {u"'off'", false}, {u"'0'", false},
      {u"'one'", false}, {u"'F'", false},      {u"2", true},      {u"-1", true},     {u"0", false},
      {u"0.0", false},   {u"0.5", true},       {u"x'54'", true},  {u"x'6f6e'", true}, {u"x'4e'", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.Expr));
    TSQLiteStatement stmt(DB.get(), nullptr);
    stmt.Prepare(u"SELECT " + String(c.Expr));
    stmt.Execute();
    EXPECT_EQ((new TSQLiteColumn(stmt.GetColumns(), K::etBoolean))->GetAsBoolean(), c.Expected);
  }
}

TEST_F(SQLiteValue, CurrencyReadsFromEveryStorageClassAndRefusesWhatItCannotHold) {
  struct TCase {
    const char16_t* Expr;
    int64_t Raw;  // the value x 10000; INT64_MIN: error 43
  };
  // The limit is that of an int64 after scaling by 10000: -922337203685477 still fits as
  // -9223372036854770000, while 922337203685478 would give 9223372036854780000, above
  // 9223372036854775807. Further digits are rounded, not cut: 1.23456 becomes 12345.6 and then
  // 12346.
  const TCase cases[] = {
      {u"5", 50000},
      {u"-922337203685477", -9223372036854770000},
      {u"2.5", 25000},
      {u"1.23456", 12346},
      {u"'12.3456'", 123456},
      {u"'-0.5'", -5000},
      {u"x'312e35'", 15000},  // "1.5" as a BLOB
      {u"922337203685478", INT64_MIN},
      {u"1e300", INT64_MIN},
      {u"-9.3e14", INT64_MIN},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.Expr));
    TSQLiteStatement stmt(DB.get(), nullptr);
    stmt.Prepare(u"SELECT " + String(c.Expr));
    stmt.Execute();
    auto* column = new TSQLiteColumn(stmt.GetColumns(), K::etCurrency);
    if (c.Raw != INT64_MIN) {
      EXPECT_EQ(column->GetAsCurrency().Value, c.Raw);
      continue;
    }
    try {
      column->GetAsCurrency();
      ADD_FAILURE() << "no error";
    } catch (const EQXException& e) {
      EXPECT_EQ(e.GetQXCode(), 43);
    }
  }
}

// SQL text has a point as its decimal separator, so neither the bind nor the read may look at the
// thread's settings.
TEST_F(SQLiteValue, NumberAndCurrencyTextsUseAPointWhateverTheThreadsSeparator) {
  const TFormatSettings saved = FormatSettings();
  TFormatSettings comma = saved;
  // Comma and point swap their roles. Code that used these settings would write 1,2345 or take the
  // point in -1234.5 for a thousand separator.
  comma.DecimalSeparator = u',';
  comma.ThousandSeparator = u'.';
  SetThreadFormatSettings(comma);
  TBcd bcd;
  QXStr2BCD("-1234.5", -1, bcd, '.');
  TSQLiteStatement stmt(DB.get(), nullptr);
  stmt.Prepare(u"SELECT ?1, ?2, ?1 * 2, ?2 * 2, 1e20, 1.5e-7");
  (new TSQLiteBind(stmt.GetParams()))->SetAsNumber(bcd);
  (new TSQLiteBind(stmt.GetParams()))->SetAsCurrency(Currency::FromRaw(12345));
  stmt.Execute();
  EXPECT_EQ(ColumnText(stmt, 0), "-1234.5");
  EXPECT_EQ(ColumnText(stmt, 1), "1.2345");
  EXPECT_EQ(ColumnText(stmt, 2), "-2469.0");  // the engine reads both texts as numbers
  EXPECT_EQ(ColumnText(stmt, 3), "2.469");
  // Each call creates the next column and so must come in column order. AIndex only checks that;
  // it does not choose the column. The currency columns created between the calls take positions 1
  // and 3.
  auto bcdText = [&](int AIndex) {
    TSQLiteColumn* column = new TSQLiteColumn(stmt.GetColumns(), K::etNumber);
    EXPECT_EQ(column->GetIndex(), AIndex);
    char text[C_QX_BcdStrBufLen];
    int len;
    QXBCD2Str(text, len, column->GetAsNumber(), '.');
    return std::string(text, size_t(len));
  };
  EXPECT_EQ(bcdText(0), "-1234.5");
  new TSQLiteColumn(stmt.GetColumns(), K::etCurrency);
  EXPECT_EQ(stmt.GetColumns()->GetItems(1)->GetAsCurrency().Value, 12345);
  EXPECT_EQ(bcdText(2), "-2469");
  new TSQLiteColumn(stmt.GetColumns(), K::etCurrency);
  EXPECT_EQ(stmt.GetColumns()->GetItems(3)->GetAsCurrency().Value, 24690);
  // Reals the engine writes with an exponent.
  EXPECT_EQ(bcdText(4), "100000000000000000000");
  EXPECT_EQ(bcdText(5), "0.00000015");
  // The settings belong to the thread and would otherwise reach the tests that run after this one.
  SetThreadFormatSettings(saved);
}

// The conversion error comes out as it is and is not turned into one of the wrapper's numbered
// errors.
TEST_F(SQLiteValue, NumbersThatAreNoNumbersRaiseTheParsersError) {
  TSQLiteStatement stmt(DB.get(), nullptr);
  stmt.Prepare(u"SELECT 'abc'");
  stmt.Execute();
  auto* column = new TSQLiteColumn(stmt.GetColumns());
  EXPECT_THROW(column->GetAsNumber(), EConvertError);
  EXPECT_THROW(column->GetAsCurrency(), EConvertError);
}

// The accessors have no way to report null, so a caller who must tell null from 0 or an empty text
// has to ask GetIsNull first.
TEST_F(SQLiteValue, TypedAccessorsReadTheZeroValueForNull) {
  TSQLiteStatement stmt(DB.get(), nullptr);
  stmt.Prepare(u"SELECT NULL");
  stmt.Execute();
  auto* column = new TSQLiteColumn(stmt.GetColumns());
  EXPECT_TRUE(column->GetIsNull());
  EXPECT_EQ(column->GetAsString(), u"");
  EXPECT_EQ(column->GetAsInteger(), 0);
  EXPECT_EQ(column->GetAsFloat(), 0.0);
  EXPECT_EQ(column->GetAsCurrency().Value, 0);
  EXPECT_EQ(Raw(column->GetAsNumber()), Raw(NullBcd));
  EXPECT_FALSE(column->GetAsBoolean());
  EXPECT_EQ(column->GetAsDateTime().Value, 0.0);
}

// =============================================================================================
// Lists and errors

TEST_F(SQLiteValue, VariablesTakeTheirPositionsAndClearCutsTheList) {
  TSQLiteStatement stmt(DB.get(), nullptr);
  stmt.Prepare(u"SELECT ?1 + ?2 + ?3");
  TSQLiteVariables* params = stmt.GetParams();
  // Indexes count from 0 while SQL parameters count from 1: the object with index 0 fills ?1.
  for (int i = 0; i < 3; ++i) EXPECT_EQ((new TSQLiteBind(params, K::etInteger))->GetIndex(), i);
  for (int i = 0; i < 3; ++i) params->GetItems(i)->SetAsInteger(i + 1);
  stmt.Execute();
  EXPECT_EQ(ColumnText(stmt, 0), "6");
  // Keeps the first item and drops the rest, so the next variable created takes position 1 again.
  params->Clear(1);
  EXPECT_EQ(params->GetCount(), 1);
  EXPECT_EQ((new TSQLiteBind(params))->GetIndex(), 1);
  params->Clear();
  EXPECT_EQ(params->GetCount(), 0);
}

TEST_F(SQLiteValue, AFailingBindRaisesTheStatementsNativeError) {
  TSQLiteStatement stmt(DB.get(), nullptr);
  stmt.Prepare(u"SELECT ?1");
  TSQLiteVariables* params = stmt.GetParams();
  new TSQLiteBind(params);
  auto* beyond = new TSQLiteBind(params);  // position 2 of a one-parameter command
  // The error comes from the setter itself, because the value is bound at once and not held back
  // until Execute.
  const ESQLiteNativeException e = CatchNative([&] { beyond->SetAsInteger(1); });
  // The low byte of an extended result code is the primary code.
  EXPECT_EQ(e.GetErrors(0)->GetErrorCode() & 0xFF, SQLITE_RANGE);
}

TEST_F(SQLiteValue, AFunctionResultCanBeAnErrorTextOrCode) {
  TSQLiteStatement stmt(DB.get(), nullptr);
  stmt.Prepare(u"SELECT qx_fail(?1)");
  auto* param = new TSQLiteBind(stmt.GetParams());
  param->SetAsWideString(u"it broke");
  EXPECT_EQ(Utf8Encode(CatchNative([&] { stmt.Execute(); }).GetErrors(0)->GetMessage()), "it broke");
  // The engine refuses to bind to a statement that has been stepped and not reset, and a failed
  // run counts as stepped.
  stmt.Reset();
  // Fail chooses by the type of its argument: an integer goes out as an error code, anything else
  // as an error text.
  param->SetAsInteger(SQLITE_FULL);
  EXPECT_EQ(CatchNative([&] { stmt.Execute(); }).GetErrors(0)->GetErrorCode(), SQLITE_FULL);
}

// =============================================================================================
// Descriptions

TEST_F(SQLiteValue, ColumnDescriptionsWithAndWithoutColumnMetadata) {
  Exec(*DB,
       u"CREATE TABLE t(id INTEGER PRIMARY KEY AUTOINCREMENT, name VARCHAR(20) COLLATE NOCASE NOT NULL, v);"
       u"INSERT INTO t(name, v) VALUES ('a', 1.5)");
  struct TExpected {
    const char* Name;
    const char* Type;
    int Class;
    const char* Tab;
    const char* Col;
    const char* Collation;  // with metadata
    bool NotNull, InPK, AutoInc;
  };
  // A declared type wins, as with VARCHAR(20). Without one the type follows the value: v holds 1.5
  // and v + 1 gives 2.5, both REAL, and the text x becomes VARCHAR with the size set by
  // SetMaxStringSize.
  const TExpected expected[] = {
      {"id", "INTEGER", SQLITE_INTEGER, "t", "id", "BINARY", false, true, true},
      {"alias", "VARCHAR(20)", SQLITE_TEXT, "t", "name", "NOCASE", true, false, false},
      {"v", "REAL", SQLITE_FLOAT, "t", "v", "BINARY", false, false, false},  // no declared type
      {"e", "REAL", SQLITE_FLOAT, "", "", "", false, false, false},          // an expression
      {"n", "", SQLITE_NULL, "", "", "", false, false, false},
      {"s", "VARCHAR(100)", SQLITE_TEXT, "", "", "", false, false, false},
  };
  for (const bool metadata : {false, true}) {
    SCOPED_TRACE(metadata ? "with metadata" : "without");
    TSQLiteStatement stmt(DB.get(), nullptr);
    stmt.SetUseColumnMetadata(metadata);
    stmt.SetMaxStringSize(100);
    stmt.Prepare(u"SELECT id, name AS alias, v, v + 1 AS e, NULL AS n, 'x' AS s FROM t");
    // Columns without a declared type are described from the values of the current row, so the
    // statement has to run first.
    stmt.Execute();
    ASSERT_EQ(stmt.GetColumnDefsCount(), 6);
    for (int i = 0; i < 6; ++i) {
      const TExpected& x = expected[i];
      SCOPED_TRACE(x.Name);
      const std::unique_ptr<TSQLiteValueDef> def = stmt.GetColumnDefs(i);
      EXPECT_EQ(def->GetIndex(), i);
      EXPECT_EQ(Utf8Encode(def->GetName()), x.Name);
      EXPECT_EQ(Utf8Encode(def->GetTypeName()), x.Type);
      EXPECT_EQ(def->GetIntDataType(), x.Class);
      // Schema, table and column names are expected with and without metadata. Only the collation
      // and the three flags below depend on the switch.
      EXPECT_EQ(Utf8Encode(def->GetDBName()), *x.Tab ? "main" : "");
      EXPECT_EQ(Utf8Encode(def->GetTabName()), x.Tab);
      EXPECT_EQ(Utf8Encode(def->GetColName()), x.Col);
      EXPECT_EQ(Utf8Encode(def->GetCollationName()), metadata ? x.Collation : "");
      EXPECT_EQ(def->GetNotNull(), metadata && x.NotNull);
      EXPECT_EQ(def->GetInPrimaryKey(), metadata && x.InPK);
      EXPECT_EQ(def->GetAutoInc(), metadata && x.AutoInc);
    }
  }
}

TEST_F(SQLiteValue, ParameterDescriptionsNameThemWithTheirPrefixAndTracesShowNoTexts) {
  TRecordingMonitor* monitor = new TRecordingMonitor;
  IPtr<IQXMoniClient> keep(monitor);
  DB->SetMonitor(monitor);
  DB->SetTracing(true);
  TSQLiteStatement stmt(DB.get(), nullptr);
  // The nameless parameter gets an empty name, while ?5 counts as a name of its own. The first
  // four take the numbers 1 to 4, so with ?5 there are five.
  stmt.Prepare(u"SELECT ?, :a, @b, $c, ?5");
  ASSERT_EQ(stmt.GetParamDefsCount(), 5);
  std::vector<std::string> names;
  for (int i = 0; i < 5; ++i) names.push_back(Utf8Encode(stmt.GetParamDefs(i)->GetName()));
  EXPECT_EQ(names, (std::vector<std::string>{"", ":a", "@b", "$c", "?5"}));
  const std::vector<std::string> traced = monitor->Names();
  EXPECT_EQ(std::count(traced.begin(), traced.end(), "sqlite3_bind_parameter_name"), 5);
  // Values bound and read: numbers are shown, texts only by their length (one may be a secret).
  monitor->Clear();
  (new TSQLiteBind(stmt.GetParams()))->SetAsWideString(u"s3cret");
  (new TSQLiteBind(stmt.GetParams()))->SetAsInteger(42);
  stmt.Execute();
  EXPECT_EQ((new TSQLiteColumn(stmt.GetColumns()))->GetAsString(), u"s3cret");
  bool textBound = false, intBound = false, textRead = false;
  for (const TRecordingMonitor::TEvent& e : monitor->Events()) {
    for (const std::string& item : e.Items) EXPECT_EQ(item.find("s3cret"), std::string::npos) << e.Msg;
    // The text is recognised by its length alone, the 6 characters of the bound value.
    textBound |= e.Msg == "sqlite3_bind_text16" && e.Item("chars") == "6";
    intBound |= e.Msg == "sqlite3_bind_int64" && e.Item("value") == "42";
    textRead |= e.Msg == "sqlite3_column_text16";
  }
  EXPECT_TRUE(textBound && intBound && textRead);
  // TearDown closes the database after keep has gone out of scope, so tracing ends while the
  // monitor is still held.
  DB->SetTracing(false);
}

}  // namespace
}  // namespace QuonixTest
