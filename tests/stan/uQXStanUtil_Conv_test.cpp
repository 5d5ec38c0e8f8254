/*
 * Checks the conversions between text and packed decimals, integers, floating-point numbers,
 * currency, versions, dates and time stamps against tables of inputs and exact results. Most tests
 * loop over such a table and print the input on failure, often running the 8-bit and the 16-bit
 * form of a routine on the same text. Small helpers turn records and exceptions into plain text,
 * so that one comparison covers digits, sign and wording. Two pieces of shared state are changed
 * and put back: the thread's decimal separator, through a scope object, and the tick source, by
 * hand at the end of its test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "RtlBcd.h"
#include "RtlClock.h"
#include "RtlDateTime.h"
#include "RtlFormat.h"
#include "RtlLibrary.h"
#include "RtlLocale.h"
#include "RtlSqlTimSt.h"
#include "RtlVarCustom.h"
#include "RtlVersion.h"
#include "uQXStanUtil.h"

using namespace Quonix;

namespace {

// The digits of a record as text, e.g. "1250" for 12.50.
std::string DigitsOf(const TBcd& b) {
  std::string r;
  // Two digits share a byte, the earlier one in the high half: 12.50 is stored as 0x12 0x50, so i
  // = 0 gives 1 and i = 1 gives 2.
  for (int i = 0; i < b.Precision; ++i) r += char('0' + ((i & 1) ? (b.Fraction[i / 2] & 0xF) : (b.Fraction[i / 2] >> 4)));
  return r;
}

// A length of -1 makes the routine read up to the terminating zero. Exceptions pass through, which
// the tests of bad text rely on.
TBcd Bcd(const char* text) {
  TBcd b;
  QXStr2BCD(text, -1, b, '.');
  return b;
}

std::string BcdText(const TBcd& b, char sep = '.') {
  char buf[C_QX_BcdStrBufLen];
  int len = -1;
  QXBCD2Str(buf, len, b, sep);
  // The 8-bit form ends its text with a zero that the length does not count.
  EXPECT_EQ(buf[len], 0);
  return std::string(buf, static_cast<size_t>(len));
}

// Runs `f` and answers the message of the error 43 it raises (empty when it raises none).
template <class F>
String OutOfRangeMessage(F f) {
  try {
    f();
  } catch (const EConvertError& e) {
    // The prefix keeps an ordinary conversion error from ever equalling an Expected43 text, so a
    // test cannot pass on the wrong kind of failure. This handler has to stand before the general
    // one to be reached.
    return u"conversion error: " + e.GetMessage();
  } catch (const Exception& e) {
    return e.GetMessage();
  }
  return String();
}

// Builds the full message, so the tests pin the quoted value and the type name as well as the
// number.
String Expected43(const char16_t* text, const char16_t* type) {
  return String(u"[Quonix][Stan]-43. Value [") + text + u"] is out of range of [" + type + u"] data type";
}

// Pins the thread's decimal separator for the routines that read it.
class ThreadSeparator {
  WideChar FSaved;

 public:
  // Objects of this class may be nested: they are destroyed in reverse order, so each puts back
  // the separator its predecessor had set.
  explicit ThreadSeparator(WideChar sep) : FSaved(FormatSettings().DecimalSeparator) {
    FormatSettings().DecimalSeparator = sep;
  }
  ~ThreadSeparator() { FormatSettings().DecimalSeparator = FSaved; }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// BCD

TEST(Str2BCD, RecordsOfValidText) {
  // Leading zeros are not stored: "-0.05" keeps the digits 05 with 2 places, and "  +007.250"
  // keeps 7250 with 3. A single "0" and an empty text both give the 8-digit, 2-place zero, while
  // "000" and "-0" give a record without digits and without a sign.
  struct {
    const char* Text;
    int Precision, Places;
    bool Negative;
    const char* Digits;
  } cases[] = {
      {"12.50", 4, 2, false, "1250"},
      {"-0.05", 2, 2, true, "05"},
      {"12.5  ", 3, 1, false, "125"},
      {"  +007.250", 4, 3, false, "7250"},
      {"0", 8, 2, false, "00000000"},
      {"", 8, 2, false, "00000000"},
      {"000", 0, 0, false, ""},
      {"-0", 0, 0, false, ""},
      {"100", 3, 0, false, "100"},
      {".5", 1, 1, false, "5"},
      {"12.", 2, 0, false, "12"},
      {"-0.00", 2, 2, true, "00"},
  };
  for (const auto& c : cases) {
    const TBcd b = Bcd(c.Text);
    EXPECT_EQ(b.Precision, c.Precision) << c.Text;
    // The low six bits hold the number of decimal places and the top bit holds the sign, so
    // "-0.05" is 0x80 | 2 = 0x82.
    EXPECT_EQ(b.SignSpecialPlaces & 0x3F, c.Places) << c.Text;
    EXPECT_EQ((b.SignSpecialPlaces & 0x80) != 0, c.Negative) << c.Text;
    EXPECT_EQ(DigitsOf(b), c.Digits) << c.Text;
    // Bytes after the last digit must be zero. Three digits occupy two bytes, so for them the
    // check starts at (3 + 1) / 2 = 2.
    for (int i = (b.Precision + 1) / 2; i < 32; ++i) EXPECT_EQ(b.Fraction[i], 0) << c.Text;
  }
  TBcd comma;
  QXStr2BCD("1,5", 3, comma, ',');
  EXPECT_EQ(DigitsOf(comma), "15");
  EXPECT_EQ(comma.SignSpecialPlaces, 1);
  TBcd counted;
  QXStr2BCD("12.5xyz", 4, counted, '.');  // only the counted characters are read
  EXPECT_EQ(DigitsOf(counted), "125");
}

TEST(Str2BCD, BadTextIsRejected) {
  // Each text breaks one rule: a second separator or sign, a letter or exponent, a blank between
  // digits, or no digit at all. "1,5" fails because the separator passed in is a point.
  for (const char* text : {"1.2.3", "12a", "--1", "1 2", "-", ".", "1e5", "0x10", "1,5", "+-1", " . "}) {
    TBcd b;
    EXPECT_THROW(QXStr2BCD(text, -1, b, '.'), EConvertError) << text;
  }
  // The 16-bit form looks at whole characters: U+0131 is not "1".
  const String dotless = u"1\u0131";
  TBcd b;
  // The low byte of U+0131 is 0x31, the code of "1", so a routine that cut characters to a byte
  // would read 11 here.
  EXPECT_THROW(QXStr2BCD(dotless.data(), int(dotless.size()), b, u'.'), EConvertError);

  // 64 digits fill the record's 32 bytes exactly; one more must raise the range error that quotes
  // the whole text.
  const std::string digits64(64, '7');
  EXPECT_EQ(Bcd(digits64.c_str()).Precision, 64);
  EXPECT_EQ(BcdText(Bcd(digits64.c_str())), digits64);
  const std::string digits65 = digits64 + "7";
  EXPECT_EQ(OutOfRangeMessage([&] { Bcd(digits65.c_str()); }),
            Expected43(Utf8ToString(digits65).c_str(), u"BCD"));
  // The leading zero is dropped, so the 64 digits alone would fit. The limit hit here is the
  // six-bit places field, which ends at 63.
  const std::string places64 = "0." + digits64;  // 64 places do not fit the record
  EXPECT_EQ(OutOfRangeMessage([&] { Bcd(places64.c_str()); }), Expected43(Utf8ToString(places64).c_str(), u"BCD"));
}

TEST(Str2BCD, WideTextIsNotCutAt64Characters) {
  // The text has 1 + 40 + 1 + 20 + 30 = 92 characters, of which 60 are digits, so it is longer
  // than 64 characters without exceeding the record.
  String text = u"-" + String(40, u'9') + u"." + String(20, u'1') + String(30, u' ');
  TBcd b;
  QXStr2BCD(text.data(), int(text.size()), b, u'.');
  EXPECT_EQ(b.Precision, 60);
  EXPECT_EQ(b.SignSpecialPlaces, 0x80 | 20);
  WideChar out[C_QX_BcdStrBufLen];
  int len = 0;
  QXBCD2Str(out, len, b, u'.');
  EXPECT_EQ(String(out, len), u"-" + String(40, u'9') + u"." + String(20, u'1'));
}

TEST(BCD2Str, ShortestText) {
  // Zeros that carry no value go at both ends, as in "0001.0100" to "1.01", but one zero stays
  // before the separator. A record without digits, from "000", still prints as "0".
  struct {
    const char* In;
    const char* Out;
  } cases[] = {
      {"12.50", "12.5"}, {"-0.05", "-0.05"}, {"100", "100"}, {"0", "0"},        {"10.00", "10"},
      {"000", "0"},      {"0.000", "0"},     {"-7", "-7"},   {"0001.0100", "1.01"},
  };
  for (const auto& c : cases) EXPECT_EQ(BcdText(Bcd(c.In)), c.Out) << c.In;
  EXPECT_EQ(BcdText(Bcd("-12.5"), ','), "-12,5");

  // The 16-bit form writes exactly the counted characters.
  WideChar wide[C_QX_BcdStrBufLen];
  // The filler shows whether anything is written past the counted text: unlike the 8-bit form,
  // this one adds no terminating zero.
  std::fill(std::begin(wide), std::end(wide), u'x');
  int len = 0;
  QXBCD2Str(wide, len, Bcd("3.25"), u'.');
  EXPECT_EQ(String(wide, len), u"3.25");
  EXPECT_EQ(wide[len], u'x');

  TBcd bad = Bcd("1.5");
  // 70 is more than the 64 digits a record can hold, so it must be refused before any digit is
  // read beyond the array.
  bad.Precision = 70;
  EXPECT_THROW(BcdText(bad), EBcdException);
  bad = Bcd("1.5");
  bad.Fraction[0] = 0x1A;  // a half-byte that is no digit
  EXPECT_THROW(BcdText(bad), EBcdException);
  Extended v;
  // For the same damaged record this routine answers false, where the text conversion raises.
  EXPECT_FALSE(QXBCD2Double(bad, v));
}

TEST(BCD, FloatRecDoublesAndMetrics) {
  // The value is 0.Digits times ten to the Exponent: "125" with 2 is 12.5, "5" with -1 is 0.05,
  // and "12" with 4 is 1200, filled up with zeros. No digits at all gives the same 8-digit zero as
  // the text "0".
  struct {
    const char* Digits;
    int Exponent;
    bool Negative;
    int Precision, Places;
    const char* Packed;
  } recs[] = {
      {"125", 2, false, 3, 1, "125"},
      {"5", -1, false, 2, 2, "05"},
      {"12", 4, false, 4, 0, "1200"},
      {"7", 1, true, 1, 0, "7"},
      {"", 0, false, 8, 2, "00000000"},
  };
  for (const auto& r : recs) {
    TBcd b;
    QXFloatRec2BCD(r.Digits, r.Exponent, r.Negative, b);
    EXPECT_EQ(b.Precision, r.Precision) << r.Digits;
    // The whole byte is compared here, so the bit between the sign and the places must be clear
    // too.
    EXPECT_EQ(b.SignSpecialPlaces, r.Places | (r.Negative ? 0x80 : 0)) << r.Digits;
    EXPECT_EQ(DigitsOf(b), r.Packed) << r.Digits;
  }
  TBcd b;
  // 0.1E65 is 1 followed by 64 zeros, thus 65 digits. With no source text to quote, the message
  // shows the value in this form.
  EXPECT_EQ(OutOfRangeMessage([&] { QXFloatRec2BCD("1", 65, false, b); }), Expected43(u"0.1E65", u"BCD"));

  // At most 15 places survive, so 1e-20 becomes 0, and 0.123456789012345678... is rounded up in
  // its last kept place to ...346.
  struct {
    Extended Value;
    const char* Text;
  } doubles[] = {
      {12.5, "12.5"},
      {0.1, "0.1"},
      {1234.5678, "1234.5678"},
      {-3.25, "-3.25"},
      {1e-20, "0"},
      {0, "0"},
      {0.1234567890123456789L, "0.123456789012346"},  // 15 places at most
      {1e20, "100000000000000000000"},
  };
  for (const auto& d : doubles) {
    QXDouble2BCD(d.Value, b);
    EXPECT_EQ(BcdText(b), d.Text) << double(d.Value);
  }
  // 1e63 is the largest power of ten that fits, with exactly 64 digits; 1e64 needs 65. NaN has no
  // digits and is reported as a conversion error.
  QXDouble2BCD(1e63, b);
  EXPECT_EQ(b.Precision, 64);
  EXPECT_THROW(QXDouble2BCD(1e64, b), Exception);
  EXPECT_THROW(QXDouble2BCD(std::numeric_limits<double>::quiet_NaN(), b), EConvertError);

  Extended v = 0;
  EXPECT_TRUE(QXBCD2Double(Bcd("-12.5"), v));
  // 12.5 has an exact binary form, so an exact comparison is sound.
  EXPECT_EQ(v, -12.5L);

  // Trailing zeros of the fraction are not counted, so "12.50" and "12.5" both give 3 and 1. One
  // place is kept when the fraction is all zeros: "1.00" gives 2 and 1, and the 8-digit, 2-place
  // zero gives 7 and 1. "100" has no places to drop.
  struct {
    const char* Text;
    uint16_t Precision, Scale;
    bool NoFraction;
  } metrics[] = {
      {"12.50", 3, 1, false}, {"12.5", 3, 1, false}, {"100", 3, 0, true}, {"1.00", 2, 1, true}, {"0", 7, 1, true},
  };
  for (const auto& m : metrics) {
    uint16_t p = 0, s = 0;
    QXBcdGetMetrics(Bcd(m.Text), p, s);
    EXPECT_EQ(p, m.Precision) << m.Text;
    EXPECT_EQ(s, m.Scale) << m.Text;
    EXPECT_EQ(QXBcdIsDecimalPartEmpty(Bcd(m.Text)), m.NoFraction) << m.Text;
  }
}

// ---------------------------------------------------------------------------------------------
// Integers

TEST(Int2Str, RightAlignedInTheCallersBuffer) {
  ThreadSeparator sep(u'.');
  // Scale is the number of decimal places implied in the integer: 5 with scale 2 is 0.05, padded
  // with zeros up to one digit before the separator.
  struct {
    int64_t Value;
    int Size, Scale;
    bool Unsigned;
    const char* Text;
  } cases[] = {
      {5, 4, 2, false, "0.05"},
      {123, 4, 2, false, "1.23"},
      {123, 4, 3, false, "0.123"},
      {-5, 4, 0, false, "-5"},
      {-123, 4, 1, false, "-12.3"},
      {0, 4, 0, false, "0"},
      {0, 4, 2, false, "0.00"},
      {std::numeric_limits<int64_t>::min(), 8, 0, false, "-9223372036854775808"},
      {std::numeric_limits<int64_t>::min(), 8, 4, false, "-922337203685477.5808"},
      {-128, 1, 0, false, "-128"},
      {255, 1, 0, true, "255"},
      {255, 1, 0, false, "-1"},  // the low byte read as signed
      {-1, 8, 0, true, "18446744073709551615"},
      {-32768, 2, 2, false, "-327.68"},
  };
  for (const auto& c : cases) {
    char buf[32];
    char* p = buf;
    // On entry the length is the buffer's capacity, including room for the final zero; on return
    // it is the length of the text, and p has moved to its first character.
    int len = sizeof buf;
    // One 64-bit variable serves all sizes because the routine reads just the first Size bytes,
    // the low ones on a little-endian machine. Size 1 therefore sees 255 as the byte 0xFF: 255
    // unsigned, -1 signed.
    QXInt2Str(&c.Value, c.Size, p, len, c.Scale, c.Unsigned);
    EXPECT_EQ(std::string(p, len), c.Text);
    // The text ends right before the buffer's last byte, which holds the zero: "1.23" starts at
    // offset 27 of 32 and ends at 31.
    EXPECT_EQ(p + len, buf + sizeof buf - 1);
    EXPECT_EQ(p[len], 0);

    WideChar wbuf[32];
    WideChar* wp = wbuf;
    int wlen = 32;
    QXInt2Str(&c.Value, c.Size, wp, wlen, c.Scale, c.Unsigned);
    EXPECT_EQ(String(wp, wlen), Utf8ToString(c.Text));
  }
  // The routine takes no separator argument and reads the thread's setting, so that is changed
  // here, inside the scope of the first object.
  ThreadSeparator comma(u',');
  int32_t v = -1234;
  char buf[16];
  char* p = buf;
  int len = sizeof buf;
  QXInt2Str(&v, 4, p, len, 2);
  EXPECT_EQ(std::string(p, len), "-12,34");

  char small[4];
  p = small;
  len = sizeof small;
  EXPECT_THROW(QXInt2Str(&v, 4, p, len, 0), EAssertionFailed);  // "-1234" and the zero need 6
  p = small;
  EXPECT_THROW(QXInt2Str(&v, 3, p, len, 0), EAssertionFailed);
}

// Each size and signedness is tried at its limits and one step beyond them, without and with a
// scale.
TEST(Str2Int, ExactRangesOfEveryTarget) {
  ThreadSeparator sep(u'.');
  // Scaling multiplies by ten per place and cuts further digits without rounding: 12.345 with
  // scale 2 is 1234, and 12.5 is 1250. The range applies to the scaled number, so 327.68 overflows
  // a 16-bit target as 32768. The largest unsigned 64-bit number is listed as -1, which has the
  // same bits.
  struct {
    const char16_t* Text;
    int Size;
    bool Unsigned;
    int Scale;
    int64_t Value;            // when Type is null
    const char16_t* Type;     // the type name error 43 reports
  } cases[] = {
      {u" 300 ", 1, true, 0, 0, u"Byte"},
      {u"255", 1, true, 0, 255, nullptr},
      {u"-1", 1, true, 0, 0, u"Byte"},
      {u"127", 1, false, 0, 127, nullptr},
      {u"128", 1, false, 0, 0, u"ShortInt"},
      {u"-128", 1, false, 0, -128, nullptr},
      {u"-129", 1, false, 0, 0, u"ShortInt"},
      {u"65535", 2, true, 0, 65535, nullptr},
      {u"65536", 2, true, 0, 0, u"Word"},
      {u"-32768", 2, false, 0, -32768, nullptr},
      {u"32768", 2, false, 0, 0, u"SmallInt"},
      {u"4294967295", 4, true, 0, 4294967295LL, nullptr},
      {u"4294967296", 4, true, 0, 0, u"LongWord"},
      {u"2147483647", 4, false, 0, 2147483647, nullptr},
      {u"2147483648", 4, false, 0, 0, u"Integer"},
      {u"-2147483648", 4, false, 0, -2147483648LL, nullptr},
      {u"18446744073709551615", 8, true, 0, -1, nullptr},
      {u"18446744073709551616", 8, true, 0, 0, u"UInt64"},
      {u"9223372036854775807", 8, false, 0, std::numeric_limits<int64_t>::max(), nullptr},
      {u"9223372036854775808", 8, false, 0, 0, u"Int64"},
      {u"-9223372036854775808", 8, false, 0, std::numeric_limits<int64_t>::min(), nullptr},
      {u"-9223372036854775809", 8, false, 0, 0, u"Int64"},
      {u"99999999999999999999999", 8, false, 0, 0, u"Int64"},
      {u"12.345", 4, false, 2, 1234, nullptr},
      {u"12.5", 4, false, 2, 1250, nullptr},
      {u"-0.5", 2, false, 1, -5, nullptr},
      {u"7", 4, false, 3, 7000, nullptr},
      {u"21474836.47", 4, false, 2, 2147483647, nullptr},
      {u"21474836.48", 4, false, 2, 0, u"Integer"},
      {u"-21474836.48", 4, false, 2, -2147483648LL, nullptr},
      {u"92233720368547758.07", 8, false, 2, std::numeric_limits<int64_t>::max(), nullptr},
      {u"327.68", 2, false, 2, 0, u"SmallInt"},
      {u"+42", 4, false, 0, 42, nullptr},
      {u"\t42\r\n", 4, false, 0, 42, nullptr},
      {u"", 4, false, 0, 0, nullptr},
      {u"   ", 4, false, 0, 0, nullptr},
  };
  for (const auto& c : cases) {
    const String text = c.Text;
    const AnsiString narrow = Utf8Encode(text);
    int64_t wide = 0, ansi = 0;
    const String wideMsg = OutOfRangeMessage(
        [&] { QXStr2Int(text.data(), int(text.size()), &wide, c.Size, c.Unsigned, c.Scale); });
    const String ansiMsg =
        OutOfRangeMessage([&] { QXStr2Int(narrow.data(), int(narrow.size()), &ansi, c.Size, c.Unsigned, c.Scale); });
    if (c.Type) {
      // The message quotes the text without its surrounding blanks: " 300 " is reported as 300.
      EXPECT_EQ(wideMsg, Expected43(Trim(text).c_str(), c.Type)) << narrow;
      EXPECT_EQ(ansiMsg, wideMsg) << narrow;
      EXPECT_EQ(wide, 0) << narrow;  // nothing written
    } else {
      EXPECT_EQ(wideMsg, u"") << narrow;
      EXPECT_EQ(ansiMsg, u"") << narrow;
      // Only the target's bytes are written, sign-extended here for comparison.
      const int shift = 64 - 8 * c.Size;
      // The variable starts at 0, so after a 1-byte write of -128 it holds 128. Shifting left by
      // 56 and back extends the sign and gives -128; the unsigned path shifts in zeros and keeps
      // 255 as 255.
      auto widen = [&](int64_t raw) {
        return c.Unsigned ? int64_t(uint64_t(raw) << shift >> shift) : (raw << shift) >> shift;
      };
      EXPECT_EQ(widen(wide), c.Value) << narrow;
      EXPECT_EQ(widen(ansi), c.Value) << narrow;
    }
  }
}

TEST(Str2Int, BadTextAndBadCalls) {
  ThreadSeparator sep(u'.');
  // An easily recognised start value, checked below to prove that no rejected text wrote to the
  // target.
  int32_t v = 99;
  // "\xC2\xA012" is a no-break space before the digits: a character, not a blank to trim.
  for (const char* text : {"12a", "-", "+", "1.5", "1 2", "0x10", "--1", "1e3", "\xC2\xA0" "12", "12\xC3\xA9"})
    EXPECT_THROW(QXStr2Int(text, -1, &v, 4, false), EConvertError) << text;
  EXPECT_THROW(QXStr2Int("1.2.3", -1, &v, 4, false, 2), EConvertError);
  EXPECT_EQ(v, 99);
  const String arabic = u"\u0661";  // ARABIC-INDIC DIGIT ONE: not a decimal digit here
  EXPECT_THROW(QXStr2Int(arabic.data(), 1, &v, 4, false), EConvertError);
  // These are errors of the caller, not of the text, and so raise assertions: a scale with an
  // unsigned target, a size other than 1, 2, 4 or 8, and a null target.
  EXPECT_THROW(QXStr2Int("1", -1, &v, 4, true, 2), EAssertionFailed);
  EXPECT_THROW(QXStr2Int("1", -1, &v, 3, false), EAssertionFailed);
  EXPECT_THROW(QXStr2Int("1", -1, nullptr, 4, false), EAssertionFailed);
  ThreadSeparator comma(u',');
  QXStr2Int("-1,239", -1, &v, 4, false, 2);
  // The third decimal is cut towards zero: -1,239 gives -123, not -124.
  EXPECT_EQ(v, -123);
}

// ---------------------------------------------------------------------------------------------
// Floating-point and currency values

TEST(FloatText, GeneralFormatAndParsing) {
  // A precision of 0 selects the default; 3 rounds 123456 to 1.23E5. Small values change to
  // exponent form between 0.00001 and 0.000001, and large ones between 1e17 and 1e20 at the
  // default precision.
  struct {
    Extended Value;
    WideChar Sep;
    int Precision;
    const char16_t* Text;
  } cases[] = {
      {12.5, u'.', 0, u"12.5"},          {1e20, u'.', 0, u"1E20"},        {0.00000015, u'.', 0, u"1.5E-7"},
      {0, u'.', 0, u"0"},                {-2.5, u',', 0, u"-2,5"},        {123456, u'.', 3, u"1.23E5"},
      {0.00001, u'.', 0, u"0.00001"},    {0.000001, u'.', 0, u"1E-6"},    {1.0L / 3, u'.', 5, u"0.33333"},
      {1e17, u'.', 0, u"100000000000000000"}, {123456789012345678.0L, u'.', 18, u"123456789012345678"},
      {-std::numeric_limits<double>::infinity(), u'.', 0, u"-INF"},
  };
  for (const auto& c : cases) EXPECT_EQ(QXFloat2Str(c.Value, c.Sep, c.Precision), c.Text) << double(c.Value);

  EXPECT_EQ(QXStr2Float(u" 1.5e3 ", u'.'), 1500.0L);
  EXPECT_EQ(QXStr2Float(u"-1,5", u','), -1.5L);
  // Caught by hand, since EXPECT_THROW would not let the test look for the quoted text in the
  // message.
  try {
    QXStr2Float(u"1.5", u',');
    ADD_FAILURE();
  } catch (const EConvertError& e) {
    EXPECT_NE(e.GetMessage().find(u"'1.5'"), String::npos);
  }
  Extended v = 0;
  EXPECT_TRUE(QXStr2Float("2.25E-1", v, '.'));
  EXPECT_EQ(v, 0.225L);
  // This form returns true on success but raises on bad text, so callers cannot count on a false
  // result.
  EXPECT_THROW(QXStr2Float("abc", v, '.'), EConvertError);
  // The process's settings are not touched.
  EXPECT_EQ(DefaultFormatSettings().DecimalSeparator, FormatSettings().DecimalSeparator);
}

TEST(CurrencyText, BothDirections) {
  // Raw counts ten-thousandths, so 125000 is 12.5 and -1 is the smallest step below zero. The two
  // limits make sure that the lowest value is not negated on the way.
  struct {
    int64_t Raw;
    const char16_t* Text;
  } texts[] = {
      {125000, u"12.5"}, {-1, u"-0.0001"}, {1000000, u"100"}, {0, u"0"}, {12345, u"1.2345"},
      {std::numeric_limits<int64_t>::max(), u"922337203685477.5807"},
      {std::numeric_limits<int64_t>::min(), u"-922337203685477.5808"},
  };
  for (const auto& t : texts) {
    const Currency c = Currency::FromRaw(t.Raw);
    EXPECT_EQ(QXCurr2Str(c, u'.'), t.Text);
    char buf[C_QX_CurrStrBufLen + 1];
    buf[C_QX_CurrStrBufLen] = 'x';
    int len = 0;
    QXCurr2Str(buf, len, c, '.');
    EXPECT_EQ(Utf8ToString(std::string(buf, len)), t.Text);
    // Reading the text back must give the same raw value, limits included.
    EXPECT_EQ(QXStr2Curr(t.Text, u'.'), c) << Utf8Encode(t.Text);
  }
  EXPECT_EQ(QXCurr2Str(Currency::FromRaw(-125000), u','), u"-12,5");

  // Digits after the fourth place are rounded, and an exact half goes to the even neighbour:
  // 1.23445 is 12344.5 and becomes 12344, while 1.23455 is 12345.5 and becomes 12346. 1.234450001
  // lies above the half and goes up to 12345.
  struct {
    const char* Text;
    int64_t Raw;
  } parses[] = {
      {"1.23456", 12346}, {"1.23445", 12344}, {"1.23455", 12346}, {"1.234450001", 12345},
      {" -2.5E3 ", -25000000}, {"0.00005", 0}, {"0.00015", 2}, {"+7", 70000},
      {"-922337203685477.58085", std::numeric_limits<int64_t>::min()},  // half to even
  };
  for (const auto& p : parses) {
    Currency c;
    EXPECT_TRUE(QXStr2Curr(p.Text, c, '.'));
    EXPECT_EQ(c.Value, p.Raw) << p.Text;
    const String wide = Utf8ToString(p.Text);
    EXPECT_TRUE(QXStr2Curr(wide.c_str(), c, u'.'));
    EXPECT_EQ(c.Value, p.Raw) << p.Text;
  }
  Currency c;
  // The first value is one step above the maximum. The second rounds to one step below the
  // minimum, whereas ...58085 in the table above is a tie that still lands on it.
  for (const char* bad : {"922337203685477.5808", "-922337203685477.58086", "abc", "1,5", "1e"})
    EXPECT_THROW(QXStr2Curr(bad, c, '.'), EConvertError) << bad;
  // A 16-bit text longer than 63 characters is read whole.
  const String longText = u"1." + String(70, u'0') + u"1";
  EXPECT_TRUE(QXStr2Curr(longText.c_str(), c, u'.'));
  EXPECT_EQ(c.Value, 10000);
}

// ---------------------------------------------------------------------------------------------
// Versions

TEST(Versions, NumbersAndTexts) {
  // Each part of a version takes two decimal digits of the number, so 10.2.3 becomes 1002030000.
  constexpr int64_t P4 = 100000000, P3 = 1000000, P2 = 10000;
  // Parts after the first are capped at 99, and a 99 is printed back as 0, hence 8.0.100 returns
  // as 8.0.0.0.0. A first part above 99 spills into another pair: 123.4 is stored as 12304000000
  // and reads back as 1.23.4.0.0.0. Leading words are skipped, and a part without a number counts
  // as 0.
  struct {
    const char16_t* Text;
    int64_t Number;
    const char16_t* Back;
  } cases[] = {
      {u"10.2.3", 10 * P4 + 2 * P3 + 3 * P2, u"10.2.3.0.0"},
      {u"8.0.100", 8 * P4 + 99 * P2, u"8.0.0.0.0"},
      {u"v5.1", 5 * P4 + 1 * P3, u"5.1.0.0.0"},
      {u"1.99", 1 * P4 + 99 * P3, u"1.0.0.0.0"},
      {u"Version 3 . 4 .x.1.2", 3 * P4 + 4 * P3 + 0 * P2 + 1 * 100 + 2, u"3.4.0.1.2"},
      {u"123.4", 123 * P4 + 4 * P3, u"1.23.4.0.0.0"},
      {u"", 0, u""},
      {u"abc", 0, u""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QXVerStr2Int(StringView(c.Text)), c.Number) << Utf8Encode(c.Text);
    EXPECT_EQ(QXVerStr2Int(std::string_view(Utf8Encode(c.Text))), c.Number) << Utf8Encode(c.Text);
    EXPECT_EQ(QXVerInt2Str(c.Number), c.Back) << Utf8Encode(c.Text);
  }
  EXPECT_EQ(QXVerInt2Str(-5), u"");
}

TEST(Versions, OwnModulesReportTheirVersion) {
  // The strings start out filled so that a call which leaves one untouched is noticed.
  String product = u"x", version = u"x", name = u"x", legal = u"x", info = u"x";
  // The address of a library routine leads to the module that contains it, whether that is a
  // shared library or the test program itself.
  const String self = GetModuleFileNameOf(reinterpret_cast<const void*>(&QXVerInt2Str));
  ASSERT_TRUE(QXGetVersionInfo(self, product, version, name, legal, info)) << Utf8Encode(self);
  EXPECT_FALSE(product.empty());
  EXPECT_EQ(version, Format(u"%d.%d.%d.%d", {QX_VERSION_MAJOR, QX_VERSION_MINOR, QX_VERSION_RELEASE, QX_VERSION_BUILD}));
  EXPECT_EQ(name, Format(u"%d.%d.%d (Build %d)", {QX_VERSION_MAJOR, QX_VERSION_MINOR, QX_VERSION_RELEASE,
                                                  QX_VERSION_BUILD}) + (QX_VERSION_BETA ? u" Beta" : u""));
  EXPECT_FALSE(legal.empty());

  EXPECT_FALSE(QXGetVersionInfo(u"/bin/sh", product, version, name, legal, info));
  // The joined text is empty only if the failed call has cleared all five strings.
  EXPECT_EQ(product + version + name + legal + info, u"");
  EXPECT_FALSE(QXGetVersionInfo(u"/nonexistent/libQuonix_Phys.so", product, version, name, legal, info));
}

// ---------------------------------------------------------------------------------------------
// Dates, times and ticks

TEST(DateConversions, DayNumbersTimesAndStamps) {
  // Day 1 is 0001-01-01, and the zero point of the floating-point date, 1899-12-30, is day 693594.
  EXPECT_EQ(double(QXDate2DateTime(1)), EncodeDate(1, 1, 1).Value);
  EXPECT_EQ(QXDateTime2Date(0), 693594);
  EXPECT_EQ(QXDateTime2Date(EncodeDate(9999, 12, 31)), 3652059);
  EXPECT_EQ(double(QXDate2DateTime(693593)), -1.0);
  // Before 1899-12-30 the integer part is the date: -1.25 is 1899-12-29 06:00.
  EXPECT_EQ(QXDateTime2Date(-1.25), 693593);
  // The last millisecond of day 1 is about -693593.99999; cutting off the fraction keeps day 1,
  // where rounding down would give the day before.
  EXPECT_EQ(QXDateTime2Date(QXEncodeDateTime(1, 1, 1, 23, 59, 59, 999)), 1);
  for (int day : {1, 2, 693593, 693594, 693595, 738000, 3652059})
    EXPECT_EQ(QXDateTime2Date(QXDate2DateTime(day)), day) << day;

  EXPECT_EQ(double(QXTime2DateTime(43200000)), 0.5);
  // 3723004 is 01:02:03.004. A millisecond is no exact fraction of a day, so the way back has to
  // round to return the same number.
  for (int32_t t : {0, 1, 999, 43200000, 86399999, 3723004})
    EXPECT_EQ(QXDateTime2Time(QXTime2DateTime(t)), t) << t;

  // Before the zero point the time is subtracted from the day: -1 for the date and a further 0.25
  // for six hours.
  EXPECT_EQ(double(QXEncodeDateTime(1899, 12, 29, 6, 0, 0, 0)), -1.25);
  EXPECT_EQ(double(QXEncodeDateTime(2024, 2, 29, 12, 0, 0, 0)), EncodeDate(2024, 2, 29) + 0.5);
  EXPECT_THROW(QXEncodeDateTime(2023, 2, 29, 0, 0, 0, 0), EConvertError);
  EXPECT_THROW(QXEncodeDateTime(2023, 1, 1, 24, 0, 0, 0), EConvertError);

  // This scale counts the milliseconds of whole day numbers, so 0001-01-01 begins at 86400000 and
  // not at 0.
  EXPECT_EQ(double(QXMSecs2DateTime(86400000.0)), EncodeDate(1, 1, 1).Value);
  EXPECT_EQ(QXDateTime2MSecs(0), 693594.0 * 86400000);
  EXPECT_EQ(QXDateTime2MSecs(-1.25), 693593.0 * 86400000 + 21600000);
  for (double ms : {86400000.0, 86400001.0, 59926867200000.0, 63681379199999.0, 315537897599999.0})
    EXPECT_EQ(QXDateTime2MSecs(QXMSecs2DateTime(ms)), ms) << ms;
  // One millisecond before the first valid day is refused, and so is NaN.
  EXPECT_THROW(QXMSecs2DateTime(86399999.0), EConvertError);
  EXPECT_THROW(QXMSecs2DateTime(std::nan("")), EConvertError);

  TSQLTimeStamp ts{};
  EXPECT_TRUE(QXIsSQLTimeStampBlank(ts));
  ts.Fractions = 1;
  EXPECT_FALSE(QXIsSQLTimeStampBlank(ts));
  ts.Hour = 1;
  ts.Minute = 2;
  ts.Second = 3;
  ts.Fractions = 4;
  // The date fields are still zero here; only the time of day enters the result.
  EXPECT_EQ(QXSQLTimeStamp2Time(ts), 3723004);
}

TEST(DateConversions, SQLTimeStamps) {
  const TSQLTimeStamp noon = QXDateTime2SQLTimeStamp(EncodeDateTime(2024, 2, 29, 12, 30, 15, 250));
  EXPECT_EQ(noon.Year, 2024);
  EXPECT_EQ(noon.Day, 29);
  EXPECT_EQ(noon.Fractions, 250u);
  EXPECT_EQ(double(QXSQLTimeStamp2DateTime(noon)), EncodeDateTime(2024, 2, 29, 12, 30, 15, 250).Value);
  EXPECT_EQ(QXSQLTimeStamp2Date(noon), QXDateTime2Date(EncodeDate(2024, 2, 29)));

  const TSQLTimeStamp t = QXTime2SQLTimeStamp(3723004);  // 01:02:03.004 on 1899-12-30
  EXPECT_EQ(t.Year, 1899);
  EXPECT_EQ(t.Month, 12);
  EXPECT_EQ(t.Day, 30);
  EXPECT_EQ(QXSQLTimeStamp2Time(t), 3723004);

  const TSQLTimeStamp d = QXDate2SQLTimeStamp(1);
  EXPECT_EQ(d.Year, 1);
  EXPECT_EQ(d.Month, 1);
  EXPECT_EQ(d.Day, 1);
  EXPECT_EQ(d.Hour + d.Minute + d.Second + d.Fractions, 0u);
  EXPECT_EQ(QXSQLTimeStamp2Date(d), 1);

  TSQLTimeStamp fromVar{};
  // Two kinds of variant lead to the same stamp: one that holds a stamp itself, and one that holds
  // a plain date and time.
  QXVar2SQLTimeStamp(VarSQLTimeStampCreate(noon), fromVar);
  EXPECT_EQ(SQLTimeStampCompare(fromVar, noon), 0);
  QXVar2SQLTimeStamp(Variant(TDateTime(EncodeDateTime(2024, 2, 29, 12, 30, 15, 250))), fromVar);
  EXPECT_EQ(SQLTimeStampCompare(fromVar, noon), 0);
}

namespace {
// At namespace scope, so that the replacement tick source can be a lambda without captures.
uint64_t GFakeTick = 0;
}

TEST(DateConversions, TimeoutsAcrossThe32BitBoundary) {
  // The replacement affects the whole process until the previous source is put back at the end.
  // Only EXPECT checks stand in between, because a failing ASSERT would leave the test with the
  // fake clock in place.
  auto prev = SetTickSourceForTesting([] { return GFakeTick; });
  const uint64_t start = 0xFFFFFFF0u;
  GFakeTick = 0x1'0000'000Aull;  // 26 ms later; a 32-bit tick would have wrapped here
  EXPECT_EQ(QXGetTickCount(), GFakeTick);
  EXPECT_FALSE(QXTimeout(start, 100));
  // The limit is inclusive: exactly 26 ms have passed, and that counts as a timeout.
  EXPECT_TRUE(QXTimeout(start, 26));
  GFakeTick = start + 100;
  EXPECT_TRUE(QXTimeout(start, 100));
  // The start lies 100 ms ahead of the clock; a plain unsigned difference would be huge and look
  // like a timeout.
  EXPECT_FALSE(QXTimeout(start + 200, 0 + 50));  // a start in the future has not elapsed
  SetTickSourceForTesting(prev);
  EXPECT_GT(QXGetPerformanceCounter(), 0u);
}
