/*
 * Checks the text that Format and FormatBuf make from a format string and a list of typed
 * arguments. Most tests build a table whose rows already hold the formatted result and hand it to
 * CheckTable, while refusals are kept as callables so that the exception rises inside the check.
 * The fixture pins the thread's format settings, so results do not depend on the machine's locale;
 * the test of separators and money layouts passes its own settings with each call.
 */
#include "RtlFormat.h"

#include <gtest/gtest.h>

#include <functional>

#include "RtlExcept.h"
#include "RtlLocale.h"
#include "RtlLocaleFixture.h"
#include "RtlString.h"

using namespace Quonix;

namespace {

// Actual is computed while the table is being built, so an exception from one Format call ends the
// whole test before a single row is compared.
struct TCase {
  const char* Fmt;  // for the failure message
  String Expected;
  String Actual;
};

void CheckTable(const std::vector<TCase>& cases) {
  // Both sides are turned into UTF-8 so that a failure prints readable text.
  for (const auto& c : cases) EXPECT_EQ(Utf8Encode(c.Actual), Utf8Encode(c.Expected)) << "format " << c.Fmt;
}

// '.' and ',', money as a plain amount ("-" before it).
TFormatSettings PlainSettings() {
  TFormatSettings fs = TFormatSettings::Invariant();
  // With no symbol, layout 0 leaves the bare amount; layouts 2 and 3 set a blank beside the
  // symbol.
  fs.CurrencyString.clear();
  fs.CurrencyFormat = 0;
  fs.NegCurrFormat = 1;
  fs.CurrencyDecimals = 2;
  return fs;
}

// Pins the thread's format settings to PlainSettings() for each test.
class FormatTest : public testing::Test {
 private:
  // The test framework makes a new fixture object for each test, so the settings are pinned before
  // the test body runs and released after it, even when an assertion ends it early.
  Testing::TFormatSettingsScope FSettings{PlainSettings()};
};

}  // namespace

TEST_F(FormatTest, IntegersAndLayout) {
  const String abc = u"abc";
  // The argument's own type sets the width of unsigned and hex output: -1 as int gives FFFFFFFF,
  // as int64_t sixteen F. Precision is a least number of digits without the sign, so -5 with .4 is
  // -0005, and the width pads the result with blanks. A star takes its value from the arguments in
  // order, width before precision before value, and a negative width aligns left. An index moves
  // the cursor: after %1:s the next %s takes argument 2.
  CheckTable({
      {"%d", u"42", Format(u"%d", {42})},
      {"%d neg", u"-7", Format(u"%d", {-7})},
      {"%i", u"3", Format(u"%i", {3})},
      {"%d int64 min", u"-9223372036854775808", Format(u"%d", {INT64_MIN})},
      {"%d int64", u"12345678901234", Format(u"%d", {int64_t{12345678901234}})},
      {"%.4d", u"0005", Format(u"%.4d", {5})},
      {"%.4d neg", u"-0005", Format(u"%.4d", {-5})},
      {"%6.3d", u"   007", Format(u"%6.3d", {7})},
      {"%u -1", u"4294967295", Format(u"%u", {-1})},
      {"%u int64 -1", u"18446744073709551615", Format(u"%u", {int64_t{-1}})},
      {"%x", u"FF", Format(u"%x", {255})},
      {"%X", u"FF", Format(u"%X", {255})},
      {"%x -1", u"FFFFFFFF", Format(u"%x", {-1})},
      {"%x int64 -1", u"FFFFFFFFFFFFFFFF", Format(u"%x", {int64_t{-1}})},
      {"%.4x", u"00FF", Format(u"%.4x", {255})},
      {"%05d", u"    3", Format(u"%05d", {3})},  // no zero flag: "05" is a width
      {"%-5d|", u"42   |", Format(u"%-5d|", {42})},
      {"%3d", u"12345", Format(u"%3d", {12345})},
      {"%*d", u"   42", Format(u"%*d", {5, 42})},
      {"%-*d|", u"42   |", Format(u"%-*d|", {5, 42})},
      {"%*d neg width", u"42   |", Format(u"%*d|", {-5, 42})},
      {"%.*d", u"0042", Format(u"%.*d", {4, 42})},
      {"%*.*d", u"  0042", Format(u"%*.*d", {6, 4, 42})},
      {"%p", u"0000000000001234", Format(u"%p", {reinterpret_cast<const void*>(uintptr_t{0x1234})})},
      {"%p full", u"FEDCBA9876543210", Format(u"%p", {reinterpret_cast<const void*>(uintptr_t{0xFEDCBA9876543210})})},
      {"%%", u"100%", Format(u"%d%%", {100})},
      {"%D %S", u"5 x", Format(u"%D %S", {5, u"x"})},
      {"text only", u"plain", Format(u"plain", {})},
      {"%-8s", u"abc     |", Format(u"%-8s|", {abc})},
      {"%8s", u"     abc", Format(u"%8s", {abc})},
      {"%.3s", u"abc", Format(u"%.3s", {u"abcdef"})},
      {"%.0s", u"[]", Format(u"[%.0s]", {abc})},
      {"%0:s %0:s", u"a a", Format(u"%0:s %0:s", {u"a"})},
      {"%1:s %0:s", u"b a", Format(u"%1:s %0:s", {u"a", u"b"})},
      {"index moves the cursor", u"b c", Format(u"%1:s %s", {u"a", u"b", u"c"})},
      {"%*:s", u"b", Format(u"%*:s", {1, u"b"})},
      {"%1:-4s|", u"b   |", Format(u"%1:-4s|", {u"a", u"b"})},
  });
}

TEST_F(FormatTest, TextArgumentKinds) {
  const AnsiString utf8 = "h\xC3\xA9llo";
  const String wide = u"w\u00E9";
  // Narrow text is decoded as UTF-8 first, and width and precision then count UTF-16 units, not
  // bytes: %.2s of "héllo" keeps "hé", which is three bytes. The emoji takes two units, so %.1s
  // gives nothing at all and %.2s gives it whole.
  CheckTable({
      {"String", u"wé", Format(u"%s", {wide})},
      {"AnsiString", u"héllo", Format(u"%s", {utf8})},
      {"AnsiString cut", u"hé", Format(u"%.2s", {utf8})},
      {"AnsiString padded", u"  héllo", Format(u"%7s", {utf8})},
      {"PChar", u"abc", Format(u"%s", {"abc"})},
      {"nil PChar", u"[]", Format(u"[%s]", {static_cast<const char*>(nullptr)})},
      {"char", u"a", Format(u"%s", {'a'})},
      {"wide char", u"é", Format(u"%s", {u'\u00E9'})},
      {"invalid byte", u"\uFFFD", Format(u"%s", {AnsiString("\xFF")})},
      // A cut never leaves half a surrogate pair.
      {"pair kept whole", u"", Format(u"%.1s", {u"\U0001F600x"})},
      {"pair kept whole utf8", u"", Format(u"%.1s", {AnsiString("\xF0\x9F\x98\x80x")})},
      {"pair fits", u"\U0001F600", Format(u"%.2s", {u"\U0001F600x"})},
  });
}

TEST_F(FormatTest, FloatingPoint) {
  // Halves round away from zero on the value the double really holds: 0.125 is exact and gives
  // 0.13, while 2.675 is stored slightly lower and gives 2.67. For %e the precision counts all
  // significant digits, so .3 turns 1500 into 1.50E+003. %g stays in fixed notation while the
  // integer part fits the precision, 15 digits by default, and the value is not below 0.00001. A
  // result that rounds to zero loses its minus sign.
  CheckTable({
      {"%5.2f", u" 3.14", Format(u"%5.2f", {3.14159})},
      {"%f", u"2.50", Format(u"%f", {2.5})},
      {"%.0f half up", u"3", Format(u"%.0f", {2.5})},
      {"%.2f half up", u"0.13", Format(u"%.2f", {0.125})},
      {"%.2f binary", u"2.67", Format(u"%.2f", {2.675})},  // the double is just below 2.675
      {"%.2f carry", u"10.00", Format(u"%.2f", {9.999})},
      {"%.1f tiny negative", u"0.0", Format(u"%.1f", {-0.04})},
      {"%.3f small", u"0.001", Format(u"%.3f", {0.0012})},
      {"%f negative", u"-1.50", Format(u"%f", {-1.5})},
      {"%f huge", u"1E25", Format(u"%f", {1e25L})},
      {"%e", u"1.50000000000000E+003", Format(u"%e", {1500.0})},
      {"%.3e", u"1.50E+003", Format(u"%.3e", {1500.0})},
      {"%e negative small", u"-1.23000000000000E-003", Format(u"%e", {-0.00123})},
      {"%e zero", u"0.00000000000000E+000", Format(u"%e", {0.0})},
      {"%.2e carry", u"1.0E+001", Format(u"%.2e", {9.96})},
      {"%g", u"1500", Format(u"%g", {1500.0})},
      {"%g fraction", u"0.1", Format(u"%g", {0.1})},
      {"%g 15 digits", u"3.14159265358979", Format(u"%g", {3.14159265358979323846})},
      {"%g big", u"1E20", Format(u"%g", {1e20})},
      {"%g at precision", u"123456789012345", Format(u"%g", {123456789012345.0})},
      {"%g beyond precision", u"1.23456789012346E15", Format(u"%g", {1234567890123456.0})},
      {"%g small", u"1.5E-7", Format(u"%g", {1.5e-7})},
      {"%g 0.00001", u"0.00001", Format(u"%g", {0.00001})},
      {"%g below 0.00001", u"1E-6", Format(u"%g", {0.000001})},
      {"%.3g", u"1.23E3", Format(u"%.3g", {1234.5})},
      {"%.3g small", u"0.000123", Format(u"%.3g", {0.0001234})},
      {"%g zero", u"0", Format(u"%g", {-0.0})},
      {"%g negative", u"-2.5", Format(u"%g", {-2.5})},
      {"%n", u"1,234,567.89", Format(u"%n", {1234567.891})},
      {"%n negative", u"-1,234.50", Format(u"%n", {-1234.5})},
      {"%.0n carry", u"1,000", Format(u"%.0n", {999.5})},
      {"%n small", u"999.00", Format(u"%n", {999.0})},
      {"%m", u"1,234.50", Format(u"%m", {1234.5})},
      {"%m negative", u"-1,234.50", Format(u"%m", {-1234.5})},
      {"%10.1f", u"      -2.5", Format(u"%10.1f", {-2.5})},
      {"%-8.2f|", u"3.14    |", Format(u"%-8.2f|", {3.14159})},
      {"long double", u"0.333333333333333", Format(u"%g", {1.0L / 3})},
      {"nan", u"NAN", Format(u"%f", {std::numeric_limits<double>::quiet_NaN()})},
      {"-inf", u"-INF", Format(u"%e", {-std::numeric_limits<double>::infinity()})},
  });
}

TEST_F(FormatTest, SeparatorsAndMoneyLayoutsFollowTheSettings) {
  TFormatSettings fs = TFormatSettings::Invariant();
  fs.DecimalSeparator = u',';
  fs.ThousandSeparator = u'.';
  fs.CurrencyString = u"EUR";
  fs.CurrencyDecimals = 1;
  // Settings passed as the last argument take the place of the pinned ones for this call.
  EXPECT_EQ(Format(u"%n|%f|%e|%g", {1234.5, 0.25, 1.5, 2.5}, fs), u"1.234,50|0,25|1,50000000000000E+000|2,5");
  // The amount 1234.56 has one decimal under these settings and so rounds to 1.234,6. Each row
  // pairs a positive with a negative layout, but the two are independent of each other.
  const struct {
    int Pos, Neg;
    String Plus, Minus;
  } layouts[] = {
      {0, 0, u"EUR1.234,6", u"(EUR1.234,6)"},   {1, 1, u"1.234,6EUR", u"-EUR1.234,6"},
      {2, 8, u"EUR 1.234,6", u"-1.234,6 EUR"},  {3, 12, u"1.234,6 EUR", u"EUR -1.234,6"},
      {3, 15, u"1.234,6 EUR", u"(1.234,6 EUR)"}, {0, 5, u"EUR1.234,6", u"-1.234,6EUR"},
  };
  for (const auto& l : layouts) {
    fs.CurrencyFormat = static_cast<uint8_t>(l.Pos);
    fs.NegCurrFormat = static_cast<uint8_t>(l.Neg);
    EXPECT_EQ(Format(u"%m", {1234.56}, fs), l.Plus) << l.Pos;
    EXPECT_EQ(Format(u"%m", {-1234.56}, fs), l.Minus) << l.Neg;
  }
  // The loop has left positive layout 0 and negative layout 5 in force. Choosing the layout before
  // rounding would give "-0EUR" here.
  EXPECT_EQ(Format(u"%.0m", {-0.4}, fs), u"EUR0");  // rounds to zero: no sign
  // A zero separator switches grouping off; no character is written in its place.
  fs.ThousandSeparator = 0;
  EXPECT_EQ(Format(u"%n", {1234567.0}, fs), u"1234567,00");
}

TEST_F(FormatTest, CurrencyIsExact) {
  const Currency c = Currency::FromRaw(123456);  // 12.3456
  // The largest raw value has 19 digits, more than a double can carry, so a detour through
  // floating point would change the last of them.
  const Currency big = Currency::FromRaw(INT64_MAX);
  CheckTable({
      {"%.4f", u"12.3456", Format(u"%.4f", {c})},
      {"%m", u"12.35", Format(u"%m", {c})},
      {"%g", u"12.3456", Format(u"%g", {c})},
      {"max %.4f", u"922337203685477.5807", Format(u"%.4f", {big})},
  });
}

TEST_F(FormatTest, MismatchesRaiseConvertError) {
  const String text = u"x";
  // No argument is converted to suit the format: an integer is refused for %f just as a float is
  // for %d. Callables that use text capture it by reference, which is sound because it outlives
  // the list.
  const std::vector<std::pair<const char*, std::function<void()>>> bad = {
      {"string for %d", [&] { Format(u"%d", {text}); }},
      {"int for %s", [] { Format(u"%s", {5}); }},
      {"bool for %d", [] { Format(u"%d", {true}); }},
      {"int for %f", [] { Format(u"%f", {1}); }},
      {"float for %d", [] { Format(u"%d", {1.5}); }},
      {"int for %p", [] { Format(u"%p", {1}); }},
      {"float for %x", [] { Format(u"%x", {1.0}); }},
      {"missing argument", [] { Format(u"%d %d", {1}); }},
      {"no arguments", [] { Format(u"%s", {}); }},
      {"index beyond", [] { Format(u"%3:s", {u"a"}); }},
      {"missing width", [] { Format(u"%*d", {}); }},
      {"string width", [&] { Format(u"%*d", {text, 1}); }},
      {"bad type", [] { Format(u"%y", {1}); }},
      {"dangling %", [] { Format(u"abc %", {1}); }},
      {"dangling width", [] { Format(u"%5", {1}); }},
      {"absurd width", [] { Format(u"%99999999999d", {1}); }},
      // Every width within bounds, the whole far beyond: refused before it is allocated.
      {"absurd total", [] { Format(u"%9999999d%9999999d%9999999d%9999999d", {1, 2, 3, 4}); }},
  };
  for (const auto& [name, fn] : bad) EXPECT_THROW(fn(), EConvertError) << name;
}

TEST_F(FormatTest, ErrorMessagesQuoteTheFormat) {
  // The two returns must have the same type for the lambda's result to be deduced, so the fallback
  // is built as a String.
  auto messageOf = [](const std::function<void()>& fn) {
    try {
      fn();
    } catch (const EConvertError& e) {
      return e.GetMessage();
    }
    return String(u"<no error>");
  };
  // A wrong type and an argument that is not there have separate messages, and both quote the
  // whole format, not just the part that failed.
  EXPECT_EQ(messageOf([] { Format(u"%d", {u"x"}); }), u"Format '%d' invalid or incompatible with argument");
  EXPECT_EQ(messageOf([] { Format(u"%d %d", {1}); }), u"No argument for format '%d %d'");
  // Long formats are cut to 31 characters in the message.
  EXPECT_EQ(messageOf([] { Format(u"0123456789012345678901234567890123456789 %s", {1}); }),
            u"Format '0123456789012345678901234567890' invalid or incompatible with argument");
}

TEST_F(FormatTest, FormatBufWritesWithoutOverflow) {
  char16_t buf[8];
  // The filler makes a write past the given capacity visible.
  std::fill(std::begin(buf), std::end(buf), u'#');
  // The full text would be "abcdefg-42". Five units are written and counted, and buf[5] keeps its
  // filler, so no terminator is added and the caller has to use the returned length.
  EXPECT_EQ(FormatBuf(buf, 5, u"%s-%d", {u"abcdefg", 42}), 5u);
  EXPECT_EQ(StringView(buf, 5), u"abcde");
  EXPECT_EQ(buf[5], u'#');

  // The same text as Format when it fits, including padding and UTF-8 arguments.
  const AnsiString utf8 = "\xC3\xA9t\xC3\xA9";
  char16_t big[64];
  // Compared with Format's own output, so how 1.005 rounds does not matter here; only agreement of
  // the two does.
  size_t n = FormatBuf(big, 64, u"[%6s|%-4d|%.2f]", {utf8, 7, 1.005});
  EXPECT_EQ(String(big, n), Format(u"[%6s|%-4d|%.2f]", {utf8, 7, 1.005}));

  // A surrogate pair that does not fit is left out whole, and nothing follows it.
  char16_t small[3];
  // After "ab" one unit is free and the pair needs two. The "z" would fit, but writing it would
  // leave a gap in the text, so output stops. In the next line the same holds for a "z" that comes
  // from the format itself.
  EXPECT_EQ(FormatBuf(small, 3, u"ab%s", {u"\U0001F600z"}), 2u);
  EXPECT_EQ(FormatBuf(small, 3, u"a%sz", {AnsiString("b\xF0\x9F\x98\x80")}), 2u);
  EXPECT_THROW(FormatBuf(big, 64, u"%d", {u"x"}), EConvertError);

  // Null strings are empty text.
  n = FormatBuf(big, 64, u"[%s|%s]", {static_cast<const char16_t*>(nullptr), static_cast<const char*>(nullptr)});
  EXPECT_EQ(String(big, n), u"[|]");
}
