// The data mover's text side: what is written reads back as it was in every record format, what a
// layout cannot hold is refused, the layout's setters, the guesser, and fields defined from and
// for datasets.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "RtlBcd.h"
#include "RtlDateTime.h"
#include "RtlNumber.h"
#include "RtlString.h"
#include "RtlVarCustom.h"
#include "uQXCompDataMove_fixture.h"

namespace Quonix::Testing {
namespace {

using FT = TFieldType;
using RF = TQXTextRecordFormat;
using AT = TQXTextDataType;

// Dates and times in their own format: day.month.year, a 12-hour clock with AM/PM strings,
// ',' as the decimal separator.
TFormatSettings PinnedSettings() {
  TFormatSettings fs = TFormatSettings::Invariant();
  fs.DecimalSeparator = u',';
  fs.ThousandSeparator = u'.';
  fs.DateSeparator = u'.';
  fs.TimeSeparator = u':';
  // The slash stands for DateSeparator, so 19 December 2026 is written as 19.12.2026. The comma,
  // dot and colon set above all turn up in formatted values, which lets the tests provoke clashes
  // with a separator.
  fs.ShortDateFormat = u"dd/mm/yyyy";
  fs.LongTimeFormat = u"hh:nn:ss ampm";
  fs.TimeAMString = u"vorm";
  fs.TimePMString = u"nachm";
  return fs;
}

Variant Bytes(std::initializer_list<uint8_t> ABytes) { return VarArrayFromBytes(TBytes(ABytes)); }

// Whether two values read or written are the same for the field's type.
bool SameValue(AT AType, const Variant& A, const Variant& B) {
  // Null and unassigned count as the same value here, and neither equals an empty string.
  const bool an = A.IsNull() || A.IsEmpty(), bn = B.IsNull() || B.IsEmpty();
  if (an || bn) return an == bn;
  switch (AType) {
    case AT::atFloat: {
      const double a = A.AsDouble(), b = B.AsDouble();
      // Compares the bits, not the numbers: a double that lost its last digit in the text fails,
      // and so does 0.0 read back for -0.0.
      return std::memcmp(&a, &b, sizeof a) == 0;
    }
    case AT::atNumber:
    case AT::atLongInt:
      return A.AsInt64() == B.AsInt64();
    case AT::atBool:
      return A.AsBoolean() == B.AsBoolean();
    case AT::atDate:
    case AT::atTime:
    case AT::atDateTime:
      // The underlying day count must match exactly, so a lost millisecond shows up as a
      // difference.
      return A.AsDateTime().Value == B.AsDateTime().Value;
    case AT::atBlob:
      return VarArrayToBytes(A) == VarArrayToBytes(B);
    default:
      return A.AsString() == B.AsString();
  }
}

String Show(const Variant& AValue) {
  if (AValue.IsNull()) return u"<null>";
  if (AValue.IsEmpty()) return u"<unassigned>";
  // A blob shows only its size, which keeps failure messages readable.
  if (VarIsArray(AValue)) return u"<" + IntToStr(static_cast<int>(VarArrayToBytes(AValue).size())) + u" bytes>";
  return u"'" + VarToStr(AValue) + u"'";
}

struct TLayout {
  const char* Name;
  RF Format;
  // Zero means no character. The cases for the fixed formats leave both at zero, and ApplyLayout
  // does not pass them on.
  WideChar Delimiter = 0;  // rfCustom only
  WideChar Separator = 0;
  TQXTextEndOfLine EndOfLine = TQXTextEndOfLine::elWindows;
  TQXEncoding Encoding = TQXEncoding::ecUTF8;
};

// The source of the round trips: every kind of value the text side knows.
struct TRoundTripSource {
  // Declared before DS because members are built in this order: the settings are in force before
  // the dataset is made and its rows are added, and they outlive it.
  TPinnedFormat Pin{PinnedSettings()};
  std::unique_ptr<TTestDataSet> DS = MakeDataSet(
      u"Src", {{u"S", FT::ftWideString, 40}, {u"M", FT::ftWideMemo}, {u"I", FT::ftInteger}, {u"L", FT::ftLargeint},
               {u"F", FT::ftFloat}, {u"B", FT::ftBoolean}, {u"D", FT::ftDate}, {u"T", FT::ftTime},
               {u"DT", FT::ftDateTime}, {u"X", FT::ftBlob}});
  // Pass false for layouts without delimiters. A line break inside a value would end the field or
  // record there, and the writer refuses such values.
  TRoundTripSource(bool ALineBreaks) {
    const TDateTime day = EncodeDate(2026, 12, 19);
    // Extremes of the first row: a quote inside text, the smallest 64-bit integer, a double that
    // needs 16 digits and an exponent, a time with milliseconds, a date-time whose time part is
    // zero, and a blob with a zero byte.
    AddRow(*DS, {Variant(u"a\"b"), Variant(ALineBreaks ? u"one\r\ntwo\n" : u"one two"), Variant(-5),
                 Variant(static_cast<long long>(INT64_MIN)), Variant(-1.706777165336792e-07), Variant(true),
                 Variant(day), Variant(EncodeTime(13, 45, 30, 123)), Variant(TDateTime(day.Value)),
                 Bytes({0x00, 0xFF, 0x10})});
    // 9007199254740993 is 2^53 + 1, which no double can hold, so a reader or writer that goes
    // through a double changes it. The text carries the usual separators, the memo consists of
    // nothing but quotes, and the time is midnight, stored as 0.0, which must not come back as
    // null.
    AddRow(*DS, {Variant(u"x;y,z\t|"), Variant(u"\"\"\""), Variant(0), Variant(9007199254740993LL),
                 Variant(1234.5678), Variant(false), Variant(EncodeDate(1999, 1, 1)),
                 Variant(TDateTime(0.0)), Variant(EncodeDateTime(2000, 2, 29, 9, 5, 7, 250)), Bytes({0xAB})});
    // Leading and trailing blanks differ in a fixed-length record, where only the leading ones can
    // be told from padding. One second past midnight reads as 12:00:01 with the AM string on a
    // 12-hour clock, so the hour must return to 0.
    AddRow(*DS, {Variant(u"  blanks  "), Variant(u"\""), Variant(2147483647), Variant(4294967295LL),
                 Variant(0.1), Variant(true), Variant(EncodeDate(1900, 3, 1)),
                 Variant(EncodeTime(0, 0, 1, 0)), Variant(EncodeDateTime(1970, 1, 1, 23, 59, 59, 0)), Bytes({1})});
    // Empty text beside nulls. The row after it has null text, and the two together show which
    // layouts and settings can tell the difference.
    AddRow(*DS, {Variant(u""), Variant(u""), Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null(),
                 Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null()});
    AddRow(*DS, {Variant::Null(), Variant::Null(), Variant(1), Variant(1LL), Variant(1e300), Variant(false),
                 Variant(day), Variant(EncodeTime(12, 0, 0, 0)), Variant(EncodeDateTime(2026, 1, 2, 0, 0, 1, 0)),
                 Variant::Null()});
  }
};

void ApplyLayout(TQXTextDataDef* ADef, const TLayout& ALayout) {
  // The format has to come first because setting it also sets the delimiter and separator. Those
  // are set by hand only for rfCustom: changing the separator of a predefined format turns it into
  // rfCustom.
  ADef->SetRecordFormat(ALayout.Format);
  if (ALayout.Format == RF::rfCustom) {
    ADef->SetDelimiter(ALayout.Delimiter);
    ADef->SetSeparator(ALayout.Separator);
  }
  ADef->SetEndOfLine(ALayout.EndOfLine);
}

TEST(DataMoveText, WrittenRecordsReadBackAsTheyWereInEveryFormat) {
  const TLayout layouts[] = {
      {"comma, double quote", RF::rfCommaDoubleQuote},
      {"tab, double quote, unix", RF::rfTabDoubleQuote, 0, 0, TQXTextEndOfLine::elUnix, TQXEncoding::ecUTF16},
      {"custom ',' with quotes", RF::rfCustom, u'\'', u','},
      {"custom '.' as separator, mac", RF::rfCustom, u'"', u'.', TQXTextEndOfLine::elMac, TQXEncoding::ecANSI},
      {"custom ':' as separator", RF::rfCustom, u'"', u':'},
      {"fixed length", RF::rfFixedLength},
      {"field per line", RF::rfFieldPerLine},
      {"field per line, mac", RF::rfFieldPerLine, 0, 0, TQXTextEndOfLine::elMac},
  };
  for (const TLayout& layout : layouts)
    for (const bool empty2Null : {true, false}) {
      SCOPED_TRACE(testing::Message() << layout.Name << (empty2Null ? ", empty is null" : ", empty is kept"));
      // Decides three things below: whether the source may hold line breaks, whether a line of
      // field names is written, and whether null and empty text can be told apart.
      const bool delimited = layout.Format != RF::rfFixedLength && layout.Format != RF::rfFieldPerLine;
      TRoundTripSource src(delimited);
      TQXDataMove out;
      out.SetSource(src.DS.get());
      out.SetDestinationKind(TQXDataSourceKind::skText);
      out.SetTextFileEncoding(layout.Encoding);
      TQXTextDataDef* def = out.GetTextDataDef();
      ApplyLayout(def, layout);
      def->SetStrsEmpty2Null(empty2Null);
      // Left off for the other layouts, as asking for names switches a field-per-line layout to
      // rfCommaDoubleQuote and the case would no longer test its own format.
      def->SetWithFieldNames(delimited);
      // Takes the fields from the mover's source, so the source must be set before this call.
      def->GetFields()->AddAll();
      // Wide enough for every value (the widths made from the fields fit their display, not the
      // 17 digits a double may need).
      for (int i = 0; i < def->GetFields()->GetCount(); ++i)
        def->GetFields()->GetItems(i)->SetFieldSize(std::max(def->GetFields()->GetItems(i)->GetFieldSize(), 32));
      const std::string bytes = WriteText(out);

      TQXDataMove in;
      // The reading mover gets the layout the writer used, widened sizes included. Fixed-length
      // records can only be cut correctly with the same widths.
      in.SetTextDataDef(def);
      in.SetTextFileEncoding(layout.Encoding);
      in.SetSourceKind(TQXDataSourceKind::skText);
      std::unique_ptr<TTestDataSet> dest = DataSetForLayout(*def, layout.Encoding);
      in.SetDestination(dest.get());
      const std::vector<TQXVariantArray> rows = ReadText(in, bytes);

      // Stops here on a wrong count, since the loop below indexes rows by the source's row number.
      ASSERT_EQ(rows.size(), 5u) << bytes;
      int r = 0;
      for (src.DS->First(); !src.DS->GetEOF(); src.DS->Next(), ++r)
        for (int f = 0; f < def->GetFields()->GetCount(); ++f) {
          const TQXTextField* field = def->GetFields()->GetItems(f);
          Variant expected = src.DS->GetFields()->GetFields(f)->GetValue();
          const bool textual = field->IsTextual();
          // The layouts without delimiters cannot tell null from empty text, and fixed widths pad.
          if (textual && !delimited) {
            // A null turns into an empty string here, just as it does in the file. From then on
            // both follow the same rule.
            String s = VarToStr(expected);
            // The reader cannot tell padding from the value's own trailing blanks, so "  blanks  "
            // is expected back as "  blanks". In a field-per-line layout the value keeps them.
            if (layout.Format == RF::rfFixedLength) s = TrimRight(s);
            // With empty values kept, the null string of the last row is expected back as an empty
            // string, while its memo is expected as null. With empty2Null both are null.
            expected = s.empty() && (empty2Null || field->GetDataType() != AT::atString) ? Variant::Null() : Variant(s);
          } else if (textual && empty2Null && !expected.IsNull() && VarToStr(expected).empty()) {
            // Delimited text can hold an empty value, so it is the option alone that makes it null
            // here.
            expected = Variant::Null();
          } else if (textual && !empty2Null && field->GetDataType() != AT::atString && !expected.IsNull() &&
                     VarToStr(expected).empty()) {
            expected = Variant::Null();  // only text fields keep empty values
          }
          EXPECT_TRUE(SameValue(field->GetDataType(), rows[r][f], expected))
              << "row " << r << " field " << StringToUtf8(field->GetFieldName()) << ": read "
              << StringToUtf8(Show(rows[r][f])) << ", written " << StringToUtf8(Show(expected)) << "\n"
              << bytes;
        }
    }
}

TEST(DataMoveText, NumbersDatesAndTimesAreEnclosedWhenTheirTextHoldsTheSeparator) {
  TPinnedFormat pin(PinnedSettings());
  auto src = MakeDataSet(u"Src", {{u"F", FT::ftFloat}, {u"D", FT::ftDate}, {u"T", FT::ftTime}, {u"I", FT::ftInteger}});
  AddRow(*src, {Variant(2.5), Variant(EncodeDate(2026, 12, 19)), Variant(EncodeTime(1, 2, 3, 0)), Variant(7)});
  struct Case {
    WideChar Separator;
    const char* Text;
  };
  // The first row's comma is also the decimal separator, so only 2,5 is enclosed. The dot hits the
  // date, the colon the time, and the letter v the AM string "vorm". The semicolon occurs in no
  // value, so nothing is enclosed.
  const Case cases[] = {
      {u',', "\"2,5\",19.12.2026,01:02:03 vorm,7\r\n"},
      {u'.', "2,5.\"19.12.2026\".01:02:03 vorm.7\r\n"},
      {u':', "2,5:19.12.2026:\"01:02:03 vorm\":7\r\n"},
      {u'v', "2,5v19.12.2026v\"01:02:03 vorm\"v7\r\n"},
      {u';', "2,5;19.12.2026;01:02:03 vorm;7\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    TQXDataMove dm;
    dm.SetSource(src.get());
    dm.SetDestinationKind(TQXDataSourceKind::skText);
    // UTF-8 output begins with a byte-order mark, as the reader test below shows. ANSI lets the
    // expected text be compared from its first byte.
    dm.SetTextFileEncoding(TQXEncoding::ecANSI);
    dm.GetTextDataDef()->SetSeparator(c.Separator);
    dm.GetTextDataDef()->SetEndOfLine(TQXTextEndOfLine::elWindows);
    const std::string expected = c.Text;
    EXPECT_EQ(WriteText(dm), expected);
  }
}

// Decimal and currency values are written with their own digits, which a double does not hold;
// a double with as few digits as read back as the same double.
TEST(DataMoveText, DecimalsAndCurrenciesAreWrittenWithTheirOwnDigits) {
  // Must precede the rows: the StrToBcd and StrToCurr calls below parse a comma as the decimal
  // separator.
  TPinnedFormat pin(PinnedSettings());
  auto src = MakeDataSet(u"Src", {{u"N", FT::ftFMTBcd, 10}, {u"C", FT::ftCurrency}, {u"B", FT::ftBCD, 4}});
  // The first number has 20 digits before the comma and 10 after it, well beyond the 17 a double
  // can carry. The second column is a double, and its text must stop at 1234,5678 without trailing
  // noise digits.
  AddRow(*src, {VarFMTBcdCreate(StrToBcd(u"12345678901234567890,0123456789")),
                Variant(1234.5678), Variant(StrToCurr(u"12345678901234,6"))});
  // Small values must keep their sign and leading zero and must not switch to an exponent.
  AddRow(*src, {VarFMTBcdCreate(StrToBcd(u"-0,0001")), Variant(-0.0001), Variant(StrToCurr(u"0,1"))});
  TQXDataMove dm;
  dm.SetSource(src.get());
  dm.SetDestinationKind(TQXDataSourceKind::skText);
  dm.SetTextFileEncoding(TQXEncoding::ecANSI);
  dm.GetTextDataDef()->SetSeparator(u';');
  dm.GetTextDataDef()->SetEndOfLine(TQXTextEndOfLine::elWindows);
  EXPECT_EQ(WriteText(dm), "12345678901234567890,0123456789;1234,5678;12345678901234,6\r\n"
                           "-0,0001;-0,0001;0,1\r\n");
}

TEST(DataMoveText, ValuesTheLayoutCannotHoldAreRefusedNamingFieldAndValue) {
  struct Case {
    const char* Name;
    RF Format;
    WideChar Delimiter, Separator;
    String Value;
    // Applied to the first field in each case. It matters for the fixed-length ones: "eleven char"
    // has 11 characters for a width of 10, while the line-break case fits its width and fails for
    // the break alone.
    int Size = 10;
  };
  const Case cases[] = {
      {"longer than its width", RF::rfFixedLength, 0, 0, u"eleven char", 10},
      {"a line break in a fixed width", RF::rfFixedLength, 0, 0, u"a\r\nb"},
      {"a line break on its own line", RF::rfFieldPerLine, 0, 0, u"a\nb"},
      {"the separator without a delimiter", RF::rfCustom, 0, u';', u"a;b"},
      {"a line break without a delimiter", RF::rfCustom, 0, u';', u"a\rb"},
      {"values run together without a separator", RF::rfCustom, u'"', 0, u"ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto src = MakeDataSet(u"Src", {{u"Word", FT::ftWideString, 20}, {u"Next", FT::ftInteger}});
    AddRow(*src, {Variant(c.Value), Variant(1)});
    TQXDataMove dm;
    dm.SetSource(src.get());
    dm.SetDestinationKind(TQXDataSourceKind::skText);
    TQXTextDataDef* def = dm.GetTextDataDef();
    // Set before the delimiter and separator, which the format would otherwise overwrite.
    def->SetRecordFormat(c.Format);
    if (c.Format == RF::rfCustom) {
      def->SetDelimiter(c.Delimiter);
      def->SetSeparator(c.Separator);
    }
    def->GetFields()->AddAll();
    def->GetFields()->GetItems(0)->SetFieldSize(c.Size);
    const String msg = MessageOf([&] { WriteText(dm); });
    // The export is run a second time on the same mover, so a refused write must leave it able to
    // run again and to fail in the same way.
    EXPECT_EQ(CodeOf([&] { WriteText(dm); }), 609);
    EXPECT_NE(msg.find(u"[Word]"), String::npos) << StringToUtf8(msg);
    // The value is quoted whole, line breaks included, so that the offending record can be found
    // in the source.
    EXPECT_NE(msg.find(u"[" + c.Value + u"]"), String::npos) << StringToUtf8(msg);
  }
}

TEST(DataMoveText, ReaderTakesForeignTextAndNamesWhatItCannotConvert) {
  TQXDataMove dm;
  dm.SetSourceKind(TQXDataSourceKind::skText);
  dm.SetTextFileEncoding(TQXEncoding::ecUTF8);
  TQXTextDataDef* def = dm.GetTextDataDef();
  // Separator and delimiter stay at the layout's defaults, which the sample text below matches
  // with semicolons and double quotes.
  for (auto [name, type] : {std::pair{u"A", AT::atString}, {u"N", AT::atLongInt}, {u"B", AT::atBool}}) {
    TQXTextField* f = def->GetFields()->Add();
    f->SetFieldName(name);
    f->SetDataType(type);
  }
  auto dest = DataSetForLayout(*def, TQXEncoding::ecUTF8);
  dm.SetDestination(dest.get());
  // Short records leave the rest null, blank lines between records vanish, letters count as truths,
  // long numbers are 64-bit, values beyond the fields are dropped with their line.
  const auto rows = ReadText(dm, "x\r\n\r\n\"q\";12345678901;yes\n;  7 ;F;\"sur\nplus\";more\nlast\n");
  // The four records are x, then q with its number, then the one beginning with an empty value,
  // then last. The empty second line makes no record, and the break inside the quoted "sur plus"
  // value does not end the third one.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(VarToStr(rows[0][0]), u"x");
  EXPECT_TRUE(rows[0][1].IsNull());
  EXPECT_EQ(VarToStr(rows[1][0]), u"q");
  EXPECT_EQ(rows[1][1].AsInt64(), 12345678901LL);
  EXPECT_TRUE(rows[1][2].AsBoolean());
  // Nothing stands before the first semicolon, and with the default settings that is null, not an
  // empty string.
  EXPECT_TRUE(rows[2][0].IsNull());
  // The blanks around the 7 are not part of the number.
  EXPECT_EQ(rows[2][1].AsInt64(), 7);
  EXPECT_FALSE(rows[2][2].AsBoolean());
  EXPECT_EQ(VarToStr(rows[3][0]), u"last") << "not a record of the surplus values";

  // A date of zeros and separators is none; a time of zeros is midnight.
  TQXDataMove zeros;
  zeros.SetSourceKind(TQXDataSourceKind::skText);
  zeros.GetTextDataDef()->GetFormatSettings()->SetDateSeparator(u'.');
  // The format and separator are set on the layout itself, so the dotted dates below do not depend
  // on the machine's locale.
  zeros.GetTextDataDef()->GetFormatSettings()->SetShortDateFormat(u"dd/mm/yyyy");
  for (auto [name, type] : {std::pair{u"D", AT::atDate}, {u"T", AT::atTime}, {u"DT", AT::atDateTime}}) {
    TQXTextField* f = zeros.GetTextDataDef()->GetFields()->Add();
    f->SetFieldName(name);
    f->SetDataType(type);
  }
  auto times = DataSetForLayout(*zeros.GetTextDataDef(), TQXEncoding::ecANSI);
  zeros.SetDestination(times.get());
  const auto zero = ReadText(zeros, "00.00.0000;00:00:00;00.00.0000 00:00:00\n");
  ASSERT_EQ(zero.size(), 1u);
  EXPECT_TRUE(zero[0][0].IsNull());
  ASSERT_FALSE(zero[0][1].IsNull());
  // Checked for null first, because midnight is stored as 0.0 and must stay distinct from a
  // missing time.
  EXPECT_EQ(zero[0][1].AsDateTime().Value, 0.0);
  // The zero date decides: the midnight beside it does not turn the value into a date-time.
  EXPECT_TRUE(zero[0][2].IsNull());

  // Hex pairs make bytes; one digit alone is no value (written back it would be null).
  TQXDataMove blobs;
  blobs.SetSourceKind(TQXDataSourceKind::skText);
  TQXTextField* x = blobs.GetTextDataDef()->GetFields()->Add();
  x->SetFieldName(u"X");
  x->SetDataType(AT::atBlob);
  auto bytes = DataSetForLayout(*blobs.GetTextDataDef(), TQXEncoding::ecANSI);
  blobs.SetDestination(bytes.get());
  const auto hex = ReadText(blobs, "a\n0aF\n");
  ASSERT_EQ(hex.size(), 2u);
  EXPECT_TRUE(hex[0][0].IsNull());
  // The text 0aF gives one byte from the pair 0a, and the F left over is dropped. The single a of
  // the first line has no pair at all, so it reads as null.
  EXPECT_EQ(VarArrayToBytes(hex[1][0]), TBytes{0x0A});

  // Fixed widths count characters: a character outside the BMP is one, never cut in two.
  TQXDataMove wide;
  wide.SetSourceKind(TQXDataSourceKind::skText);
  wide.SetTextFileEncoding(TQXEncoding::ecUTF8);
  wide.GetTextDataDef()->SetRecordFormat(RF::rfFixedLength);
  for (const char16_t* name : {u"P", u"Q"}) {
    TQXTextField* f = wide.GetTextDataDef()->GetFields()->Add();
    f->SetFieldName(name);
    f->SetFieldSize(2);
  }
  auto wideDest = DataSetForLayout(*wide.GetTextDataDef(), TQXEncoding::ecUTF8);
  wide.SetDestination(wideDest.get());
  // Two characters but three UTF-16 units, as the first takes a surrogate pair. Cutting by units
  // would leave the x to the second field and shift everything after it.
  const String smile = u"\U0001F600x";
  // The byte-order mark must be skipped before widths are counted, or it would take the first
  // place of field P.
  const auto cut = ReadText(wide, "\xEF\xBB\xBF" + StringToUtf8(smile) + "ab\n");
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_EQ(VarToStr(cut[0][0]), smile);
  EXPECT_EQ(VarToStr(cut[0][1]), u"ab");
  TMemoryStream written;
  {
    // The inner block destroys the text file before the bytes are examined, so whatever it still
    // holds in its buffer has reached the stream.
    TQXTextFile out(&written, false, false, false, TQXEncoding::ecUTF8, TQXTextEndOfLine::elUnix);
    wide.GetTextDataDef()->WriteRecord(out, {Variant(smile), Variant(u"ab")});
  }
  // Each value already fills its width of two characters, so no padding appears. Counting UTF-16
  // units would find the first value too long.
  EXPECT_EQ(std::string(static_cast<const char*>(written.GetMemory()), written.GetSize()),
            "\xEF\xBB\xBF" + StringToUtf8(smile) + "ab\n");

  // A layout that takes no characters still moves on, a record per line.
  TQXDataMove none;
  none.SetSourceKind(TQXDataSourceKind::skText);
  none.GetTextDataDef()->SetRecordFormat(RF::rfFixedLength);
  none.GetTextDataDef()->GetFields()->Add()->SetFieldName(u"Z");
  auto widthless = DataSetForLayout(*none.GetTextDataDef(), TQXEncoding::ecANSI);
  none.SetDestination(widthless.get());
  // Field Z consumes nothing, so a reader that advanced only by field widths would never reach the
  // end of the text.
  EXPECT_EQ(ReadText(none, "abc\ndef\n").size(), 2u);

  const String msg = MessageOf([&] { ReadText(dm, "a;12x;T\n"); });
  EXPECT_EQ(CodeOf([&] { ReadText(dm, "a;12x;T\n"); }), 607);
  EXPECT_NE(msg.find(u"[12x]"), String::npos) << StringToUtf8(msg);
  // The error names the mapping as source field and destination field, which share the name N
  // here.
  EXPECT_NE(msg.find(u"[N->N]"), String::npos) << StringToUtf8(msg);
}

// Records whose values cross the reader's buffers at every offset: doubled delimiters, separators
// and line breaks inside delimiters, characters of two to four bytes and bare values each come
// back whole, whatever falls on an edge.
TEST(DataMoveText, ValuesAcrossTheReadersBuffersComeBackWhole) {
  TQXDataMove dm;
  dm.SetSourceKind(TQXDataSourceKind::skText);
  dm.SetTextFileEncoding(TQXEncoding::ecUTF8);
  TQXTextDataDef* def = dm.GetTextDataDef();
  for (auto [name, type] : {std::pair{u"A", AT::atString}, {u"N", AT::atLongInt}, {u"B", AT::atString}}) {
    TQXTextField* f = def->GetFields()->Add();
    f->SetFieldName(name);
    f->SetDataType(type);
    // The longest value comes at r = 678 with 96 + 13 = 109 pieces of at most two units each, so
    // no value reaches this size.
    f->SetFieldSize(1000);
  }
  auto dest = DataSetForLayout(*def, TQXEncoding::ecUTF8);
  dm.SetDestination(dest.get());
  const String pieces[] = {u"x", u"\"", u";", u"\r\n", u"\u00E9", u"\u20AC", u"\U0001F600", u" ", u"\n"};
  constexpr int CRecords = 700;
  std::vector<String> values;
  std::string text;
  for (int r = 0; r < CRecords; ++r) {
    String a;
    // Both the number of pieces and the first piece change with r, which moves the special
    // characters to new offsets from record to record. Record 0 gets no pieces and tests the empty
    // value.
    for (int k = 0; k < r % 97 + r / 50; ++k) a += pieces[(r + k) % std::size(pieces)];
    values.push_back(a);
    String enclosed;
    // Works on UTF-16 units, which is harmless for surrogate pairs: both halves are copied in
    // order and meet again before the conversion to UTF-8. A value a"b becomes a""b.
    for (WideChar c : a) enclosed += c == u'"' ? String(u"\"\"") : String(1, c);
    // The two bare values tie each record to its number: record 3 ends in 21 and b3. If the
    // enclosed value stopped at the wrong quote, they would no longer match.
    text += "\"" + StringToUtf8(enclosed) + "\";" + std::to_string(r * 7) + ";b" + std::to_string(r) + "\n";
  }
  const auto rows = ReadText(dm, text);
  ASSERT_EQ(rows.size(), static_cast<size_t>(CRecords));
  for (int r = 0; r < CRecords; ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(VarToStr(rows[r][0]), values[r]);
    EXPECT_EQ(rows[r][1].AsInt64(), r * 7);
    EXPECT_EQ(VarToStr(rows[r][2]), u"b" + IntToStr(r));
  }
}

TEST(DataMoveText, LayoutSettersKeepFormatAndCharactersTogether) {
  TQXTextDataDef def;
  struct Case {
    RF Format;
    WideChar Delimiter, Separator;
    bool NamesKept;
  };
  const Case cases[] = {
      {RF::rfFixedLength, u'"', 0, false},   {RF::rfCommaDoubleQuote, u'"', u';', true},
      {RF::rfFieldPerLine, 0, 0, false},     {RF::rfTabDoubleQuote, u'"', u'\t', true},
      {RF::rfCustom, u'"', u';', true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(GetEnumName(c.Format)));
    // Brings delimiter and separator back to known values, so that a case does not depend on the
    // format the previous one left behind.
    def.SetRecordFormat(RF::rfCommaDoubleQuote);
    def.SetRecordFormat(RF::rfCustom);
    def.SetSeparator(u'|');
    def.SetWithFieldNames(true);
    def.SetRecordFormat(c.Format);
    EXPECT_EQ(def.GetDelimiter(), c.Delimiter);
    // Choosing rfCustom while already in it changes nothing, so the bar set above survives and the
    // semicolon in the case table is not used for that row.
    EXPECT_EQ(def.GetSeparator(), c.Format == RF::rfCustom ? u'|' : c.Separator) << "rfCustom stays itself";
    EXPECT_EQ(def.GetWithFieldNames(), c.NamesKept);
  }
  def.SetRecordFormat(RF::rfFieldPerLine);
  def.SetWithFieldNames(true);
  // A field-per-line layout has no place for a line of names, so asking for one moves the layout
  // to a format that has.
  EXPECT_EQ(def.GetRecordFormat(), RF::rfCommaDoubleQuote);
  def.SetSeparator(u',');
  EXPECT_EQ(def.GetRecordFormat(), RF::rfCustom);
  // Only the separator was changed. The new rfCustom layout inherits the delimiter of the format
  // it came from.
  EXPECT_EQ(def.GetDelimiter(), u'"');

  // Format settings remember what was set, not what equals the locale.
  TQXTextFormatSettings* fs = def.GetFormatSettings();
  // Setting the value already in force is no change and must leave the set of assigned values
  // empty.
  fs->SetDecimalSeparator(fs->GetDecimalSeparator());
  EXPECT_TRUE(fs->GetAssignedValues().Empty());
  // Picks whichever of the two characters is not current, so this is a real change under any
  // locale.
  fs->SetDateSeparator(fs->GetDateSeparator() == u'-' ? u'.' : u'-');
  EXPECT_EQ(fs->GetAssignedValues(), TQXTextFormatSettingsValueSet{TQXTextFormatSettingsValue::fsDateSeparator});

  // Names are unique without regard to case; lookups; fixed widths need sizes.
  TQXTextField* a = def.GetFields()->Add();
  a->SetFieldName(u"Name");
  TQXTextField* b = def.GetFields()->Add();
  EXPECT_EQ(CodeOf([&] { b->SetFieldName(u"NAME"); }), 606);
  // A field may change the case of its own name: the check for duplicates must leave out the field
  // being renamed.
  a->SetFieldName(u"NAME");
  EXPECT_EQ(def.GetFields()->FindField(u"name"), a);
  // FindField returns its result quietly, while FieldByName raises an error for a name that is not
  // there.
  EXPECT_EQ(CodeOf([&] { def.GetFields()->FieldByName(u"Other"); }), 600);
  b->SetFieldName(u"Memo");
  b->SetFieldSize(-1);
  b->SetPrecision(3);
  def.SetRecordFormat(RF::rfFixedLength);
  // Switching to fixed length is accepted even though the memo has size -1. The missing width is
  // reported only when the setup is checked.
  EXPECT_EQ(CodeOf([&] { def.CheckSetup(); }), 605);

  def.GetFields()->Add();
  def.GetFields()->Add();  // unnamed fields do not clash
  TQXTextDataDef copy;
  copy.Assign(&def);
  EXPECT_EQ(copy.GetRecordFormat(), RF::rfFixedLength);
  // The two named fields and the two unnamed ones, so the copy must not drop or refuse fields that
  // share an empty name.
  EXPECT_EQ(copy.GetFields()->GetCount(), 4);
  EXPECT_EQ(copy.GetFields()->GetItems(1)->GetPrecision(), 3);
  EXPECT_EQ(copy.GetFields()->GetItems(1)->GetFieldSize(), -1);
  EXPECT_EQ(copy.GetFormatSettings()->GetAssignedValues(), fs->GetAssignedValues());
}

struct TGuessedField {
  const char16_t* Name;
  AT Type;
  int Size;
};

TEST(DataMoveText, GuesserFindsSeparatorHeaderTypesAndSizes) {
  struct Case {
    const char* Text;
    int Sample;
    WideChar Separator;
    bool WithNames;
    std::vector<TGuessedField> Fields;
  };
  // In the first two rows only the data decides: xyz has letters that are no hex digits and
  // becomes text of size 3, while abc could be hex and is guessed as a blob. In the Kind column a
  // 5 followed by x widens to text, and in When a date followed by a date with time widens to a
  // date-time.
  const Case cases[] = {
      {"ID;NAME\r\n1;xyz\r\n", 10, u';', true, {{u"ID", AT::atLongInt, 0}, {u"NAME", AT::atString, 3}}},
      {"ID;NAME\r\n1;abc\r\n", 10, u';', true, {{u"ID", AT::atLongInt, 0}, {u"NAME", AT::atBlob, 0}}},
      {"Kind\tWhen\n5\t2026-01-02\nx\t2026-01-02 10:00\n", 10, u'\t', true,
       {{u"Kind", AT::atString, 1}, {u"When", AT::atDateTime, 0}}},
      {"1;1.5\n2;7\n", 10, u';', false, {{u"", AT::atLongInt, 0}, {u"", AT::atFloat, 0}}},
      {"1\nzz\n", 10, u';', false, {{u"", AT::atString, 2}}},
      {"1\n2.5\nzz\n", 10, u';', false, {{u"", AT::atFloat, 0}}},
      // The sample ends early at an empty line, and below 1 means one line.
      {"Id;Qty\n1;2\n\nx;y\n", 10, u';', true, {{u"Id", AT::atLongInt, 0}, {u"Qty", AT::atLongInt, 0}}},
      {"Id;Qty\n1;2\nx;y\n", 0, u';', true, {{u"Id", AT::atLongInt, 0}, {u"Qty", AT::atLongInt, 0}}},
      // A line with more values than the header's names: the surplus is ignored.
      {"Id;Qty\n1;2;3;4\n", 10, u';', true, {{u"Id", AT::atLongInt, 0}, {u"Qty", AT::atLongInt, 0}}},
      // Names only, no data: no header.
      {"Id;Qty\nName;Note\n", 10, u';', false, {{u"", AT::atString, 4}, {u"", AT::atString, 4}}},
      {"\"T\";\"x;y\"\n", 10, u';', false, {{u"", AT::atBool, 0}, {u"", AT::atString, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    TQXTextDataDef def;
    TMemoryStream stream;
    stream.WriteBuffer(c.Text, std::strlen(c.Text));
    // Writing leaves the position at the end of the stream, where the guesser would find nothing.
    stream.SetPosition(0);
    // The cases end their lines in both ways, with and without a carriage return, so no single
    // line end is prescribed.
    TQXTextFile file(&stream, false, true, false, TQXEncoding::ecUTF8, TQXTextEndOfLine::elDefault);
    def.Guess(file, {TQXTextAnalyzeItem::taDelimSep, TQXTextAnalyzeItem::taHeader, TQXTextAnalyzeItem::taFields},
              c.Sample);
    EXPECT_EQ(def.GetRecordFormat(), RF::rfCustom);
    EXPECT_EQ(def.GetSeparator(), c.Separator);
    EXPECT_EQ(def.GetWithFieldNames(), c.WithNames);
    // Expected in each case, including those without a decimal number in the sample.
    EXPECT_EQ(def.GetFormatSettings()->GetDecimalSeparator(), u'.');
    ASSERT_EQ(def.GetFields()->GetCount(), static_cast<int>(c.Fields.size()));
    for (size_t i = 0; i < c.Fields.size(); ++i) {
      const TQXTextField* f = def.GetFields()->GetItems(static_cast<int>(i));
      SCOPED_TRACE(i);
      // Empty where no header was found, as the guesser invents no names.
      EXPECT_EQ(f->GetFieldName(), c.Fields[i].Name);
      EXPECT_EQ(f->GetDataType(), c.Fields[i].Type) << StringToUtf8(GetEnumName(f->GetDataType()));
      EXPECT_EQ(f->GetFieldSize(), c.Fields[i].Size);
    }
  }
}

TEST(DataMoveText, FieldsFromDataSetFieldsAndDefinitionsForNewTables) {
  struct Case {
    TFieldSpec Field;
    AT Type;
    int Size;
  };
  // Number widths leave room for the longest text of the type: -32768 takes 6 characters, 65535
  // takes 5, -2147483648 takes 11 and 4294967295 takes 10. Memos and plain blobs have no bounded
  // width and get -1.
  const Case cases[] = {
      {{u"Bo", FT::ftBoolean}, AT::atBool, 1},        {{u"St", FT::ftString, 12}, AT::atString, 12},
      {{u"Ws", FT::ftWideString, 7}, AT::atString, 7}, {{u"Sm", FT::ftSmallint}, AT::atNumber, 6},
      {{u"Wo", FT::ftWord}, AT::atNumber, 5},          {{u"In", FT::ftInteger}, AT::atLongInt, 11},
      {{u"Lw", FT::ftLongWord}, AT::atLongInt, 10},    {{u"Li", FT::ftLargeint}, AT::atLongInt, 21},
      {{u"Fl", FT::ftFloat}, AT::atFloat, 17},         {{u"Da", FT::ftDate}, AT::atDate, 16},
      {{u"Ti", FT::ftTime}, AT::atTime, 11},           {{u"Dt", FT::ftDateTime}, AT::atDateTime, 27},
      {{u"Me", FT::ftMemo}, AT::atMemo, -1},           {{u"Wm", FT::ftWideMemo}, AT::atMemo, -1},
      {{u"Bl", FT::ftBlob}, AT::atBlob, -1},           {{u"Vb", FT::ftVarBytes, 9}, AT::atBlob, 9},
      {{u"Gu", FT::ftGuid, 38}, AT::atOther, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.Field.Name));
    auto ds = MakeDataSet(u"Src", {c.Field});
    TQXDataMove dm;
    dm.SetSource(ds.get());
    dm.GetTextDataDef()->GetFields()->AddAll();
    ASSERT_EQ(dm.GetTextDataDef()->GetFields()->GetCount(), 1);
    const TQXTextField* f = dm.GetTextDataDef()->GetFields()->GetItems(0);
    EXPECT_EQ(f->GetFieldName(), c.Field.Name);
    EXPECT_EQ(f->GetDataType(), c.Type);
    EXPECT_EQ(f->GetFieldSize(), c.Size);
  }

  // New tables: wide text for Unicode files, numbers in fields that hold every value of theirs.
  struct DefCase {
    AT Type;
    int Size;
    TQXEncoding Encoding;
    FT Expected;
    int ExpectedSize;
  };
  // A string without a size gets 255. A text number may come from a signed or an unsigned 16-bit
  // source, so only a 32-bit field holds both -32768 and 65535. For the same reason a long integer
  // of width 10 gets 64 bits: 4294967295 does not fit in a signed 32-bit field.
  const DefCase defs[] = {
      {AT::atString, 0, TQXEncoding::ecANSI, FT::ftString, 255},
      {AT::atString, 30, TQXEncoding::ecUTF8, FT::ftWideString, 30},
      {AT::atOther, 5, TQXEncoding::ecUTF16, FT::ftWideString, 5},
      {AT::atMemo, -1, TQXEncoding::ecANSI, FT::ftMemo, 0},
      {AT::atMemo, -1, TQXEncoding::ecUTF8, FT::ftWideMemo, 0},
      {AT::atNumber, 6, TQXEncoding::ecANSI, FT::ftInteger, 0},
      {AT::atLongInt, 10, TQXEncoding::ecANSI, FT::ftLargeint, 0},
      {AT::atBool, 1, TQXEncoding::ecANSI, FT::ftBoolean, 0},
      {AT::atBlob, -1, TQXEncoding::ecANSI, FT::ftBlob, 0},
  };
  for (const DefCase& c : defs) {
    SCOPED_TRACE(StringToUtf8(GetEnumName(c.Type)));
    TQXTextDataDef def;
    TQXTextField* f = def.GetFields()->Add();
    f->SetFieldName(u"V");
    f->SetDataType(c.Type);
    f->SetFieldSize(c.Size);
    // Starts without name or type, so what is checked afterwards can only come from
    // DefineFieldDef.
    TFieldDef fd(u"", FT::ftUnknown);
    f->DefineFieldDef(&fd, c.Encoding);
    EXPECT_EQ(fd.GetName(), u"V");
    EXPECT_EQ(fd.GetDataType(), c.Expected);
    EXPECT_EQ(fd.GetSize(), c.ExpectedSize);
  }

  // Values of the widest sources land whole in such tables.
  TQXDataMove dm;
  dm.SetSourceKind(TQXDataSourceKind::skText);
  for (auto [name, type] : {std::pair{u"N", AT::atNumber}, {u"L", AT::atLongInt}}) {
    TQXTextField* f = dm.GetTextDataDef()->GetFields()->Add();
    f->SetFieldName(name);
    f->SetDataType(type);
  }
  auto dest = DataSetForLayout(*dm.GetTextDataDef(), TQXEncoding::ecANSI);
  dm.SetDestination(dest.get());
  TQXMappings* maps = dm.GetMappings();
  // The mappings must be prepared before the reader fills them. Reading and moving by hand,
  // without Execute, lets the test look at the source values beside the stored ones.
  maps->Prepare();
  for (const char* text : {"-32768;18446744073709551615\n", "65535;-9223372036854775808\n", "-5;4294967295\n"}) {
    SCOPED_TRACE(text);
    TMemoryStream stream;
    stream.WriteBuffer(text, std::strlen(text));
    stream.SetPosition(0);
    TQXTextFile file(&stream, false, true, false, TQXEncoding::ecANSI, TQXTextEndOfLine::elDefault);
    TQXTextRecordReader reader(*dm.GetTextDataDef(), file);
    if (std::strstr(text, "18446744073709551615")) {
      // 18446744073709551615 is 2^64 - 1, above the largest signed 64-bit value. It must be
      // refused rather than wrapped to -1, and as no row is added the loop goes on to the next
      // text.
      EXPECT_EQ(CodeOf([&] { reader.ReadRecord(*maps); }), 607) << "beyond 64 bits";
      continue;
    }
    reader.ReadRecord(*maps);
    WriteNewRow(*dest, [&] { maps->Move(false); });
    // The new row was added at the end, so the cursor goes there before the fields are read.
    dest->Last();
    EXPECT_EQ(dest->FieldByName(u"N")->GetAsString(), VarToStr(maps->GetItems(0)->GetSourceValue()));
    EXPECT_EQ(dest->FieldByName(u"L")->GetAsLargeInt(), maps->GetItems(1)->GetSourceValue().AsInt64());
  }
  maps->Unprepare();
}

}  // namespace

// A text file written anew takes the old one's place only once it is whole, and one appended to
// keeps its old end until the move is whole. A write that fails (here at the process's file size
// limit; the small case fails only in the last buffer, which closing the file cannot report) fails
// the move and leaves the old file as it was, with no part file beside it; without the limit the
// same move replaces the file or appends to it.
TEST(DataMoveText, AnExportThatCannotBeWrittenLeavesTheOldFile) {
  // The process id keeps test runs going on at the same time out of each other's directory.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("qx_dm_export_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "out.txt").string();
  const auto read = [&] {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  // Counts the directory's entries, so a part file left beside out.txt would make it 2.
  const auto files = [&] {
    return std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator());
  };
  for (const bool clear : {true, false}) {
    // 600 rows make more than 8,000 bytes of text, already past the 4,096-byte limit set below,
    // and 6,000 rows go past it many times over.
    for (const int rows : {600, 6000}) {
      SCOPED_TRACE(std::string(clear ? "written anew, " : "appended to, ") + std::to_string(rows));
      // Restores the old content for each round. The temporary stream is closed at the end of this
      // statement, before the mover opens the file.
      std::ofstream(file, std::ios::binary) << "old\n";
      auto src = MakeDataSet(u"Src", {{u"V", FT::ftString, 40}});
      for (int i = 0; i < rows; ++i) AddRow(*src, {Variant(u"row number " + IntToStr(i))});
      TQXDataMove dm;
      dm.SetSource(src.get());
      dm.SetTextFileName(Utf8ToString(file));
      dm.SetDestinationKind(TQXDataSourceKind::skText);
      TQXDataMoveOptions options = dm.GetOptions();
      if (clear) options.Include(TQXDataMoveOption::poClearDest);
      dm.SetOptions(options);
      rlimit saved{};
      ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
      rlimit small = saved;
      // Only the soft limit is lowered. The hard one stays, so the process may raise the soft
      // limit again afterwards without special rights.
      small.rlim_cur = 4096;
      // By default this signal ends the process when a write passes the limit. Ignored, it lets
      // the write fail with an error that the mover can report.
      void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
      bool failed = false;
      // The exception is caught here so that the limit and the signal handler are restored
      // whatever the outcome.
      try {
        dm.Execute();
      } catch (const Exception&) {
        failed = true;
      }
      // Restored before any check runs, because a failing check may write output of its own, which
      // the limit would affect too.
      setrlimit(RLIMIT_FSIZE, &saved);
      signal(SIGXFSZ, oldHandler);
      EXPECT_TRUE(failed);
      EXPECT_EQ(read(), "old\n");
      EXPECT_EQ(files(), 1);

      // The same mover runs again, so the failed attempt must not leave it in a state that
      // prevents a later export.
      dm.Execute();
      const std::string written = read();
      // The search at position 0 is a test for the prefix: the old line must open the file when
      // the move appended, and must be gone when the file was written anew.
      EXPECT_EQ(written.rfind("old\n", 0) == 0, !clear) << written.substr(0, 40);
      // The last row stands for completeness, as a truncated export would lack it.
      EXPECT_NE(written.find("row number " + std::to_string(rows - 1)), std::string::npos);
      EXPECT_EQ(files(), 1);
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace Quonix::Testing
