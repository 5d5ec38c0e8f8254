/*
 * Checks the conversions between text and floating-point, currency, boolean, 80-bit and GUID
 * values. Most calls name their format settings, either Invariant() or Comma(), so the result does
 * not hang on the thread's own; the settings test is the one that changes those. Early tests
 * compare against tables of expected text, currency ones often against raw integers. The
 * FloatDigits tests at the end hold no expected text: they send the same inputs down two routes
 * and require equal results, with fixed random seeds so that a failure can be repeated.
 */
#include "RtlNumber.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <iomanip>
#include <limits>
#include <random>
#include <thread>

#include "RtlExcept.h"
#include "RtlString.h"

using namespace Quonix;

namespace {

// Starts from Invariant(), so fields not set here keep its values. Formats 3 and 8 both put the
// symbol after the amount with a space between, which gives "1.234,50 EUR" and "-1.234,50 EUR" in
// the tests below.
TFormatSettings Comma() {
  TFormatSettings fs = TFormatSettings::Invariant();
  fs.DecimalSeparator = u',';
  fs.ThousandSeparator = u'.';
  fs.CurrencyString = u"EUR";
  fs.CurrencyFormat = 3;
  fs.NegCurrFormat = 8;
  return fs;
}

// Reads the amount from text rather than from a double, so a literal such as 0.0001 is exact. A
// mistyped literal raises EConvertError and fails the test instead of passing as zero.
Currency C(const char16_t* s) { return StrToCurr(s, TFormatSettings::Invariant()); }

}  // namespace

// A double is shown with at most 15 significant digits, which is why 0.1 + 0.2, really
// 0.30000000000000004, gives "0.3". A whole number of 16 digits no longer fits and turns to
// exponent form; on the small side the change comes between 0.00001 and 0.000001. Negative zero
// loses its sign.
TEST(FloatText, GeneralFormat) {
  const TFormatSettings& inv = TFormatSettings::Invariant();
  struct { double v; const char16_t* text; } cases[] = {
      {12.5, u"12.5"},       {1e20, u"1E20"},       {1.5e-7, u"1.5E-7"},           {0.1 + 0.2, u"0.3"},
      {-0.0, u"0"},          {0.0001, u"0.0001"},   {0.00001, u"0.00001"}, {0.000001, u"1E-6"},            {100, u"100"},
      {123456789012345.0, u"123456789012345"},      {1234567890123456.0, u"1.23456789012346E15"},
      {-2.5, u"-2.5"},       {1.0 / 3, u"0.333333333333333"},
  };
  for (auto& c : cases) EXPECT_EQ(FloatToStr(c.v, inv), c.text) << c.v;
  EXPECT_EQ(FloatToStr(12.5, Comma()), u"12,5");
  EXPECT_EQ(FloatToStr(std::nan(""), inv), u"NAN");
  EXPECT_EQ(FloatToStr(-INFINITY, inv), u"-INF");
  // The cast must come before the division: 1 / 3 alone is integer zero, and 1.0 / 3 would already
  // be rounded to double. An Extended shows 18 digits where the double above shows 15.
  EXPECT_EQ(FloatToStr(static_cast<Extended>(1) / 3, inv), u"0.333333333333333333");
}

// In each row p counts significant digits and d decimals, except for ffExponent, where d is the
// least number of exponent digits: 2 gives "E+03", 0 gives "E-4". When the whole part needs more
// digits than p, as 1e20 does with 15, the fixed form gives way to an exponent. A value that
// rounds to zero drops its minus, and 0.5 without decimals rounds away from zero to 1.
TEST(FloatText, FixedNumberExponentCurrency) {
  const TFormatSettings& inv = TFormatSettings::Invariant();
  TFormatSettings eu = Comma();
  // The settings are held by pointer so that rows can mix the two locales; inv and eu therefore
  // have to outlive the loop.
  struct { double v; TFloatFormat f; int p, d; const TFormatSettings* fs; const char16_t* text; } cases[] = {
      {1234.567, TFloatFormat::ffFixed, 15, 2, &inv, u"1234.57"},
      {1234.567, TFloatFormat::ffNumber, 15, 2, &inv, u"1,234.57"},
      {-1234567.5, TFloatFormat::ffNumber, 15, 0, &eu, u"-1.234.568"},
      {1234.567, TFloatFormat::ffExponent, 4, 2, &inv, u"1.235E+03"},
      {0.000123, TFloatFormat::ffExponent, 3, 0, &inv, u"1.23E-4"},
      {1234.5, TFloatFormat::ffCurrency, 15, 2, &eu, u"1.234,50 EUR"},
      {-1234.5, TFloatFormat::ffCurrency, 15, 2, &eu, u"-1.234,50 EUR"},
      {-0.001, TFloatFormat::ffFixed, 15, 2, &inv, u"0.00"},
      {1e20, TFloatFormat::ffFixed, 15, 2, &inv, u"1E20"},
      {0.5, TFloatFormat::ffFixed, 15, 0, &inv, u"1"},
  };
  for (auto& c : cases) EXPECT_EQ(FloatToStrF(c.v, c.f, c.p, c.d, *c.fs), c.text) << c.v;
  TFormatSettings fs = inv;
  fs.CurrencyString = u"$";
  // The index is the NegCurrFormat value itself, so the order of these strings is what is being
  // tested.
  const char16_t* neg[16] = {u"($1.50)", u"-$1.50", u"$-1.50", u"$1.50-", u"(1.50$)", u"-1.50$",
                             u"1.50-$",  u"1.50$-", u"-1.50 $", u"-$ 1.50", u"1.50 $-", u"$ 1.50-",
                             u"$ -1.50", u"1.50- $", u"($ 1.50)", u"(1.50 $)"};
  for (uint8_t i = 0; i < 16; ++i) {
    fs.NegCurrFormat = i;
    // The cast makes a failure print the number; a uint8_t would be streamed as a character.
    EXPECT_EQ(FloatToStrF(-1.5, TFloatFormat::ffCurrency, 15, 2, fs), neg[i]) << int(i);
  }
}

// Rounding works on the decimal digits a double is written with: 2.675 is stored slightly below
// that value, yet gives "2.68". The section is chosen after rounding, so 0.04 under "0.0" counts
// as zero and takes the third one. An empty negative section falls back to the first with a minus
// sign, and an empty pattern gives the general format.
TEST(FloatText, FormatFloatPatterns) {
  const TFormatSettings& inv = TFormatSettings::Invariant();
  struct { const char16_t* pattern; double v; const char16_t* text; } cases[] = {
      {u"0.00", 0.125, u"0.13"},
      {u"0.00", 2.675, u"2.68"},
      {u"#,##0.00", 1234567.891, u"1,234,567.89"},
      {u"#,##0", -1234567.891, u"-1,234,568"},
      {u"#.##", 0.5, u".5"},
      {u"0.###", 1, u"1"},
      {u"0.0##", 1.25, u"1.25"},
      {u"00000", 42, u"00042"},
      {u"#", 0, u""},
      {u"0.00E+00", 12345, u"1.23E+04"},
      {u"0.0e-0", 0.00012, u"1.2e-4"},
      {u"0.0;(0.0);'zero'", -1.25, u"(1.3)"},
      {u"0.0;(0.0);'zero'", 0.04, u"zero"},
      {u"0.0;;zero", -1.25, u"-1.3"},
      {u"'Total: '#,##0.00' units'", 1500, u"Total: 1,500.00 units"},
      {u"0.00", -1.5, u"-1.50"},
      {u"0", -0.4, u"0"},
      {u"", 1234.5, u"1234.5"},
  };
  for (auto& c : cases) EXPECT_EQ(FormatFloat(c.pattern, c.v, inv), c.text) << Utf8Encode(c.pattern) << " " << c.v;
  EXPECT_EQ(FormatFloat(u"#,##0.00", 1234.5, Comma()), u"1.234,50");
}

// Blanks around the number are accepted; blanks or thousand separators within it are not, nor is
// an exponent without digits. A number too large for a double, such as 1e400, is refused rather
// than read as infinity.
TEST(FloatText, Parsing) {
  const TFormatSettings& inv = TFormatSettings::Invariant();
  struct { const char16_t* text; bool ok; double v; } cases[] = {
      {u"12.5", true, 12.5},   {u"  -0.1 ", true, -0.1},   {u"+1e3", true, 1000}, {u"1.5E-7", true, 1.5e-7},
      {u".5", true, 0.5},      {u"5.", true, 5},           {u"0.1", true, 0.1},   {u"1,5", false, 0},
      {u"1e", false, 0},       {u"", false, 0},            {u"-", false, 0},      {u"1 000", false, 0},
      {u"0x10", false, 0},     {u"1e400", false, 0},       {u"12.5.1", false, 0},
  };
  for (auto& c : cases) {
    // No row expects -99, so a call that reports success without storing a value fails the
    // comparison below.
    double v = -99;
    EXPECT_EQ(TryStrToFloat(c.text, v, inv), c.ok) << Utf8Encode(c.text);
    if (c.ok) { EXPECT_EQ(v, c.v) << Utf8Encode(c.text); }
  }
  double v;
  // Just the separator of the given settings counts: with a decimal comma, "1.5" is an error and
  // not fifteen.
  EXPECT_TRUE(TryStrToFloat(u"1,5", v, Comma()));
  EXPECT_EQ(v, 1.5);
  EXPECT_FALSE(TryStrToFloat(u"1.5", v, Comma()));
  EXPECT_TRUE(std::isnan(StrToFloat(u"nan", inv)));
  EXPECT_EQ(StrToFloat(u"-INF", inv), -std::numeric_limits<Extended>::infinity());
  EXPECT_THROW(StrToFloat(u"abc", inv), EConvertError);
  // Rounded once, straight to double: just above the midpoint between 1 and the next double.
  EXPECT_TRUE(TryStrToFloat(u"1.000000000000000111022302462515654042363166809082031250001", v, inv));
  // Going through long double first would lose the final 1 and land exactly on the midpoint; the
  // second rounding would then tie to even and give 1.0.
  EXPECT_EQ(v, std::nextafter(1.0, 2.0));
  // Shortest text reads back exactly.
  for (double d : {0.1, 1.0 / 3, 6.02214076e23, 4.9e-324, 1.7976931348623157e308, -123.456}) {
    // Seventeen significant digits are enough to identify any double. The list includes the
    // smallest subnormal and the largest finite value, where a range check that is slightly off
    // would show.
    EXPECT_TRUE(TryStrToFloat(FloatToStrF(d, TFloatFormat::ffGeneral, 17, 0, inv), v, inv));
    EXPECT_EQ(v, d);
  }
}

// A Currency is a 64-bit count of ten-thousandths, so 7 is stored as 70000. Products and quotients
// are rounded to the nearest unit, with ties going to the even one. A result outside the 64-bit
// range raises EOverflow instead of wrapping.
TEST(CurrencyValues, ArithmeticAndRounding) {
  EXPECT_EQ(C(u"1.5") + C(u"2.25"), C(u"3.75"));
  EXPECT_EQ(C(u"1.5") - C(u"2.25"), C(u"-0.75"));
  EXPECT_EQ(C(u"1.5") * C(u"2.25"), C(u"3.375"));
  EXPECT_EQ(C(u"0.0001") * C(u"0.5"), C(u"0"));       // 0.00005: tie to even
  EXPECT_EQ(C(u"0.0003") * C(u"0.5"), C(u"0.0002"));  // 0.00015: tie to even
  EXPECT_EQ(C(u"10") / C(u"3"), C(u"3.3333"));
  EXPECT_EQ(C(u"-2") / C(u"3"), C(u"-0.6667"));
  EXPECT_THROW(C(u"1") / C(u"0"), EZeroDivide);
  Currency max = Currency::FromRaw(std::numeric_limits<int64_t>::max());
  EXPECT_THROW(max + C(u"0.0001"), EOverflow);
  EXPECT_THROW(max * C(u"2"), EOverflow);
  // The lowest raw value has no positive counterpart in 64 bits, so even a plain negation can
  // overflow.
  EXPECT_THROW(-Currency::FromRaw(std::numeric_limits<int64_t>::min()), EOverflow);
  EXPECT_EQ(IntToCurr(-7).Value, -70000);

  // Ties are judged on the decimal digits: 1.23455 is 12345.5 units and goes to the even 12346,
  // and -1.23445 goes to -12344. The last row is the largest whole amount that still fits.
  struct { double v; int64_t raw; } f[] = {{0.00005, 0}, {0.00015, 2}, {0.00025, 2}, {1.23455, 12346},
                                           {-1.23445, -12344}, {2.5, 25000}, {922337203685477.0, 9223372036854770000}};
  for (auto& c : f) EXPECT_EQ(FloatToCurr(c.v).Value, c.raw) << c.v;
  // 1e15 would need 1e19 units, more than the 9.22e18 an int64_t holds.
  EXPECT_THROW(FloatToCurr(1e15), EOverflow);
  EXPECT_THROW(FloatToCurr(std::nan("")), EOverflow);
  EXPECT_EQ(CurrToFloat(C(u"-1.25")), -1.25L);
}

// Digits past the fourth decimal are rounded, ties to even: 2.50005 is 25000.5 units and becomes
// 2.5, 2.50015 becomes 2.5002. The range is lopsided, so ...5808 is valid with a minus and refused
// without. Rows that fail carry a null text, which is never read.
TEST(CurrencyValues, Text) {
  const TFormatSettings& inv = TFormatSettings::Invariant();
  struct { const char16_t* in; bool ok; const char16_t* out; } cases[] = {
      {u"12.50", true, u"12.5"},    {u"-0.0001", true, u"-0.0001"}, {u"2.50005", true, u"2.5"},
      {u"2.50015", true, u"2.5002"}, {u"1e3", true, u"1000"},       {u"922337203685477.5807", true, u"922337203685477.5807"},
      {u"-922337203685477.5808", true, u"-922337203685477.5808"},  {u"922337203685477.5808", false, nullptr},
      {u"0", true, u"0"},           {u"abc", false, nullptr},      {u"1.2.3", false, nullptr},
  };
  for (auto& c : cases) {
    Currency v;
    EXPECT_EQ(TryStrToCurr(c.in, v, inv), c.ok) << Utf8Encode(c.in);
    if (c.ok) { EXPECT_EQ(CurrToStr(v, inv), c.out); }
  }
  // CurrToStr uses the decimal separator but does not group thousands; CurrToStrF with ffCurrency
  // does both.
  EXPECT_EQ(CurrToStr(C(u"-1234.5"), Comma()), u"-1234,5");
  EXPECT_EQ(CurrToStrF(C(u"-1234.5"), TFloatFormat::ffCurrency, 2, Comma()), u"-1.234,50 EUR");
  EXPECT_EQ(CurrToStrF(C(u"922337203685477.5807"), TFloatFormat::ffFixed, 4, inv), u"922337203685477.5807");
  EXPECT_THROW(StrToCurr(u"x", inv), EConvertError);
}

TEST(Booleans, Text) {
  EXPECT_EQ(BoolToStr(true), u"True");
  EXPECT_EQ(BoolToStr(false, false), u"0");
  bool b;
  // b has no value until a call succeeds; the && makes sure it is read only then. Text that is a
  // number counts as true when it is not zero.
  for (auto t : {u"true", u" TRUE ", u"-1", u"2"}) EXPECT_TRUE(TryStrToBool(t, b) && b) << Utf8Encode(t);
  for (auto t : {u"false", u"0", u"0.0"}) EXPECT_TRUE(TryStrToBool(t, b) && !b) << Utf8Encode(t);
  EXPECT_FALSE(TryStrToBool(u"yes", b));
  EXPECT_THROW(StrToBool(u""), EConvertError);
}

// The layout is little-endian: eight mantissa bytes whose top bit is the explicit integer bit,
// then 16 bits of sign and exponent. For 1.0 the exponent is the bias 0x3FFF, stored as FF 3F; for
// -2.0 it is 0x4000 with the sign bit, stored as 00 C0.
TEST(ExtendedBytes, X87Layout) {
  uint8_t b[10];
  ExtendedToBytes10(1.0L, b);
  const uint8_t one[10] = {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F};
  EXPECT_EQ(0, memcmp(b, one, 10));
  ExtendedToBytes10(-2.0L, b);
  EXPECT_EQ(b[9], 0xC0);
  EXPECT_EQ(b[8], 0x00);
  // 1e4000 lies far outside the range of double, and 1e-4940 is subnormal even as a long double,
  // so its integer bit is clear.
  for (Extended v : {0.0L, 1.0L / 3, -123456.789L, 1e4000L, 1e-4940L, std::numeric_limits<Extended>::infinity()}) {
    ExtendedToBytes10(v, b);
    EXPECT_EQ(ExtendedFromBytes10(b), v);
  }
}

TEST(FormatSettingsTest, ProcessDefaultAndThreadCopies) {
  TFormatSettings c = TFormatSettings::Create("C");
  EXPECT_EQ(c.DecimalSeparator, u'.');
  EXPECT_EQ(c.LongMonthNames[0], u"January");
  EXPECT_EQ(c.ShortDayNames[0], u"Sun");
  EXPECT_EQ(c.LongDayNames[6], u"Saturday");
  EXPECT_EQ(c.ShortDateFormat, u"mm/dd/yyyy");  // the C library's %m/%d/%y, widened to four digits
  EXPECT_EQ(c.LongTimeFormat, u"hh:nn:ss");
  EXPECT_EQ(c.ShortTimeFormat, u"hh:nn");
  EXPECT_EQ(c.DateSeparator, u'/');
  EXPECT_FALSE(c.LongDateFormat.empty());

  // Sets this thread's own copy, so the last check holds whatever locale the process was started
  // in.
  FormatSettings().DecimalSeparator = u'.';
  // A new thread starts from the process default and changes just its own copy. Joining before the
  // final check makes sure the comma had been set by the time this thread formats again.
  std::thread([] {
    EXPECT_EQ(FormatSettings().DecimalSeparator, DefaultFormatSettings().DecimalSeparator);
    FormatSettings().DecimalSeparator = u',';
    EXPECT_EQ(FloatToStr(1.5), u"1,5");
  }).join();
  EXPECT_EQ(FloatToStr(1.5), u"1.5");
}

TEST(GUIDs, CreateGivesDistinctVersion4Values) {
  TGUID a = CreateGUID(), b = CreateGUID();
  EXPECT_FALSE(a == b);
  String t = GUIDToString(a);
  // With the opening brace at index 0, index 15 is the first digit of the third group, the
  // version, and index 20 the first of the fourth, whose top bits give the variant.
  EXPECT_EQ(t[15], u'4');
  EXPECT_TRUE(t[20] == u'8' || t[20] == u'9' || t[20] == u'A' || t[20] == u'B') << Utf8Encode(t);
  EXPECT_EQ(StringToGUID(t), a);
}

// ---------------------------------------------------------------------------------------------
// Shortcuts: a double's own shortest digits and one exact operation stand in for the long
// double's digits and the general text-to-float conversion. The same inputs go through both.

namespace {

// Puts sign, digits and exponent into one string, so a single comparison covers them all and a
// mismatch can be read. The exponent counts digits before the decimal point: 12.5 becomes
// "0.125e2".
std::string DecimalText(const TDecimal& d) {
  std::string r = d.Negative ? "-0." : "0.";
  for (int i = 0; i < d.Count; ++i) r += static_cast<char>('0' + d.Digits[i]);
  return r + "e" + std::to_string(d.Exponent);
}

// The long double's own digits (precision 0 takes no shortcut), rounded as asked.
TDecimal SlowDigits(long double v, int precision, int places) {
  TDecimal d = FloatToDecimal(v, 0);
  // Exponent + places is the number of digits kept for a fixed number of decimals: 1234.567 has
  // exponent 4, so two places keep six digits. For small values it can be zero or less: 0.0004 has
  // exponent -3, and two places give -1.
  d.RoundTo(std::min(precision, d.Exponent + places));
  return d;
}

// Doubles where the shortcuts must decide with care: ties of their shortest digits (2.675 is
// just below, 0.125 exactly on), values just around powers of ten, long digits, extremes.
std::vector<double> TrickyDoubles() {
  std::vector<double> r = {0.0,     -0.0,       2.675,   -2.675,   0.125,   0.375,   2.5,      0.5,     1.005,
                           0.045,   1.0005,     0.015,   0.1,      0.7,     1e-7,    1e23,     1e22,    9.995,
                           99.995,  999999.995, 0.95,    9.5,      1.45,    12345.678, 987654321.125,
                           5e-324,  1.7976931348623157e308, 123456789012345.67, 4503599627370496.5,
                           9007199254740993.0, 0.30000000000000004, 1.0 / 3, 2.0 / 3, 1e15, 1e16,
                           999999999999999.9, 0.0049999999999999999, 0.005, 0.0005, 5e-5};
  // The neighbour just below a power of ten is where rounding carries through a run of nines and
  // raises the exponent.
  for (int e = -20; e <= 25; ++e) {
    const double p = std::pow(10.0, e);
    r.insert(r.end(), {p, std::nextafter(p, 0.0), std::nextafter(p, 1e300)});
  }
  std::mt19937_64 rnd(20240518);
  for (int i = 0; i < 1500; ++i) {
    // Short decimals (many end on a rounding midpoint) and arbitrary bit patterns.
    r.push_back(static_cast<double>(static_cast<int64_t>(rnd() % 2000000001) - 1000000000) / 1000.0);
    r.push_back(static_cast<double>(rnd() % 100000000) / std::pow(10.0, static_cast<int>(rnd() % 12)));
    uint64_t bits = rnd();
    double d;
    std::memcpy(&d, &bits, 8);
    // Arbitrary bits reach every exponent, but also form NaNs and infinities, which have no digits
    // to compare.
    if (std::isfinite(d)) r.push_back(d);
  }
  return r;
}

}  // namespace

TEST(FloatDigits, DoubleShortcutsRoundAsTheLongDoubleDigits) {
  for (double x : TrickyDoubles()) {
    // Widening a double to long double is exact, so both routes start from the same value.
    const long double v = x;
    for (int precision = 1; precision <= 18; ++precision) {
      // ASSERT rather than EXPECT: one faulty rule would otherwise report thousands of mismatches.
      ASSERT_EQ(DecimalText(FloatToDecimal(v, precision)), DecimalText(SlowDigits(v, precision, TDecimal::MaxExponent)))
          << std::setprecision(17) << x << " precision " << precision;
    }
    for (int places = 0; places <= 6; ++places)
      for (int precision : {15, 18}) {
        ASSERT_EQ(DecimalText(FloatToDecimalFixed(v, places, precision)), DecimalText(SlowDigits(v, precision, places)))
            << std::setprecision(17) << x << " places " << places << " precision " << precision;
      }
  }
  // Values that are no double keep the long double path, whatever is asked.
  const long double third = 1.0L / 3;
  EXPECT_EQ(DecimalText(FloatToDecimal(third, 15)), DecimalText(SlowDigits(third, 15, TDecimal::MaxExponent)));
  EXPECT_EQ(DecimalText(FloatToDecimalFixed(third, 2, 18)), DecimalText(SlowDigits(third, 18, 2)));
}

// std::from_chars serves as the reference. The fixed texts sit at the limits of a fast path:
// integers around what 64 bits hold, and 1e27 next to 1e28, since 10^27 is the largest power of
// ten a 64-bit mantissa stores exactly.
TEST(FloatDigits, ParsingMatchesTheGeneralConversion) {
  const TFormatSettings& inv = TFormatSettings::Invariant();
  std::vector<std::string> texts = {"0.1", "2.675", "-12345.678", "1e-7", "987654321.125", "1234567890123456789",
                                    "12345678901234567890", "0.000000000000000000000000001", "1e27", "1e28",
                                    "9007199254740993", "4.9406564584124654e-324", "1.7976931348623157e308",
                                    "123456789012345.6789", "3.0000000000000000001", "  42  ", "-0"};
  std::mt19937_64 rnd(7);
  for (int i = 0; i < 3000; ++i) {
    const int digits = 1 + static_cast<int>(rnd() % 21);
    std::string t = (rnd() & 1) ? "-" : "";
    for (int k = 0; k < digits; ++k) t += static_cast<char>('0' + rnd() % 10);
    // The point may fall anywhere from behind the last digit to before the first, so "-123" can
    // become "-.123"; a trailing point gets a zero after it.
    t.insert(t.size() - static_cast<size_t>(rnd() % (digits + 1)), ".");
    if (t.back() == '.') t += '0';
    if (rnd() % 3 == 0) t += "e" + std::to_string(static_cast<int>(rnd() % 61) - 30);
    texts.push_back(t);
  }
  for (const std::string& t : texts) {
    const String text = Utf8ToString(t);
    // from_chars does not skip blanks, so its copy is trimmed while TryStrToFloat gets the text as
    // it is.
    std::string plain = t;
    plain.erase(0, plain.find_first_not_of(' '));
    plain.erase(plain.find_last_not_of(' ') + 1);
    long double wantL = 0;
    double wantD = 0;
    // Long double and double are converted separately, so that each expected value is rounded just
    // once from the text.
    std::from_chars(plain.data(), plain.data() + plain.size(), wantL);
    std::from_chars(plain.data(), plain.data() + plain.size(), wantD);
    Extended gotL = 0;
    double gotD = 0;
    ASSERT_TRUE(TryStrToFloat(text, gotL, inv)) << t;
    ASSERT_TRUE(TryStrToFloat(text, gotD, inv)) << t;
    if (wantL == 0) {  // zero reads as +0, whatever its sign
      EXPECT_FALSE(std::signbit(gotL) || std::signbit(gotD)) << t;
      continue;
    }
    // Ten bytes hold the value of an x87 long double; the rest of the variable is padding with no
    // defined content.
    EXPECT_EQ(std::memcmp(&gotL, &wantL, 10), 0) << t;
    EXPECT_EQ(gotD, wantD) << t;
  }
}
