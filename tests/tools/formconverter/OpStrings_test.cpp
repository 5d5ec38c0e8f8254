// The wildcard search against a plain backtracking reference, the cases where backtracking never
// ends, and the mask scanner's conversions, numbering, pictures and errors.
#include <gtest/gtest.h>

#include <random>

#include "OpStrings.h"
#include "RtlExcept.h"
#include "RtlLocale.h"

namespace Quonix {
namespace {

// Checks FindPattern and WildcardMatch first with fixed cases, then against ReferenceEnd, a slow
// matcher simple enough to read as the definition, over random short inputs. Long lines with many
// stars then show that the real search does not pay the reference's cost. The second half runs
// ScanString through a fixture that fixes today's date and puts back the date source and the
// thread's format settings after each test, since both are shared state that would leak into later
// tests.
struct TFindCase {
  const char* Text;
  const char* Pattern;
  int Start;
  bool WholeWord;
  int Position;
  int Length;
};

TEST(FormConvWildcard, FindsTheFirstShortestMatch) {
  // Positions count from 1, and 0 with length 0 means no match. The earliest start wins, then the
  // shortest run: "a*c" takes 3 characters of "abcbc", not 5. A "*" that ends the pattern takes
  // the rest of the line instead, so "ab*" takes all 5.
  const TFindCase cases[] = {
      {"abcbc", "a*c", 1, false, 1, 3},
      {"abcbc", "ab*", 1, false, 1, 5},
      {"axxbyyb", "a*b", 1, false, 1, 4},
      {"abc", "*", 1, false, 1, 3},
      {"abc", "**", 1, false, 1, 3},
      {"a", "a*", 1, false, 1, 1},
      {"abc", "a?c", 1, false, 1, 3},
      {"", "?", 1, false, 0, 0},
      {"abc", "", 1, false, 0, 0},
      {"abc", "c", 4, false, 0, 0},
      {"abcabc", "abc", 3, false, 4, 3},
      {"(Query)", "Query", 1, true, 2, 5},
      {"TQuery1", "Query", 1, true, 0, 0},
      {"TQuery Query", "Query", 1, true, 8, 5},
      {"TQuery", "tquery", 1, false, 1, 6},
      {"\xC4", "\xE4", 1, false, 0, 0},  // only a-z fold
      {"xa*by", "a\\*b", 1, false, 2, 3},
      {"xaZby", "a\\*b", 1, false, 0, 0},
      {"ab", "ab\\", 1, false, 0, 0},
      {"[x]-[y]", "]*-*[", 1, false, 3, 3},
      {"[a] - [b]-[c]", "]*-*[", 1, false, 3, 5},
  };
  for (const TFindCase& c : cases) {
    // Starts at -1 so that a failed search has to write the 0 itself.
    int length = -1;
    EXPECT_EQ(FindPattern(c.Text, c.Pattern, c.Start, c.WholeWord, length), c.Position)
        << c.Pattern << " in " << c.Text;
    EXPECT_EQ(length, c.Length) << c.Pattern << " in " << c.Text;
  }
  int length = 0;
  EXPECT_TRUE(WildcardMatch("xabc", 2, "abc", length));
  EXPECT_EQ(length, 3);
  // WildcardMatch tries only the given position and does not search on from it.
  EXPECT_FALSE(WildcardMatch("xabc", 1, "abc", length));
  EXPECT_THROW(FindPattern("abc", "a", 0, false, length), EAssertionFailed);
}

// The match read straight from its rules, trying every run of every "*" in turn.
int ReferenceEnd(const std::string& AText, size_t APos, const std::string& APattern, size_t AAt, size_t AStart) {
  size_t k = APos;
  for (size_t j = AAt; j < APattern.size(); ++j) {
    const char c = APattern[j];
    if (c == '*') {
      for (size_t s = k; s < AText.size(); ++s) {
        // Passing s as the new start means the pattern after the "*" must take at least one
        // character of its own. Shorter runs come first, so the first success is the shortest
        // match.
        const int end = ReferenceEnd(AText, s, APattern, j + 1, s);
        if (end >= 0) return end;
      }
      // Only a "*" at the end of the pattern may go on without a match for what follows; it takes
      // the rest of the text.
      if (j + 1 != APattern.size()) return -1;
      k = AText.size();
      break;
    }
    if (c == '\\' && ++j == APattern.size()) return -1;
    // After a backslash c still holds the backslash while j is on the next character, so an
    // escaped "?" is compared literally and not taken as a wildcard.
    if (k >= AText.size() || (c != '?' && FoldCase(AText[k]) != FoldCase(APattern[j]))) return -1;
    ++k;
  }
  return k > AStart ? static_cast<int>(k) : -1;
}

TEST(FormConvWildcard, AnswersAsTryingEveryRunWould) {
  // A fixed seed gives the same inputs on every run, so a failure can be repeated.
  std::mt19937 random(20261225);
  const std::string letters = "abA*?\\";
  for (int round = 0; round < 20000; ++round) {
    std::string text, pattern;
    // Texts of 0 to 8 characters and patterns of 1 to 7 keep the exponential reference fast, while
    // the small alphabet makes matches frequent.
    for (int i = random() % 9; i > 0; --i) text += "abAB"[random() % 4];
    for (int i = 1 + random() % 7; i > 0; --i) pattern += letters[random() % letters.size()];
    // Includes the offset just past the last character, where nothing is left to match.
    for (size_t pos = 0; pos <= text.size(); ++pos) {
      const int expected = ReferenceEnd(text, pos, pattern, 0, pos);
      int length = 0;
      const bool matched = WildcardMatch(text, static_cast<int>(pos) + 1, pattern, length);
      ASSERT_EQ(matched, expected >= 0) << pattern << " at " << pos << " of " << text;
      if (matched) {
        ASSERT_EQ(length, expected - static_cast<int>(pos)) << pattern << " at " << pos << " of " << text;
      }
    }
  }
}

TEST(FormConvWildcard, ManyStarsOverALongLineAreAnswered) {
  std::string pattern;
  for (int i = 0; i < 20; ++i) pattern += "*a";
  const std::string line(10000, 'a');
  int length = 0;
  // Trying every run of every "*" would not end in the lifetime of the run.
  EXPECT_EQ(FindPattern(line, pattern + "b", 1, false, length), 0);
  // With the final "b" present the match starts at 1 and covers the 10000 letters and the "b".
  EXPECT_EQ(FindPattern(line + "b", pattern + "b", 1, false, length), 1);
  EXPECT_EQ(length, 10001);
  // Each conversion of a rule's find part is a "*".
  EXPECT_EQ(FindPattern(line, "%s%s%s%s%s%s%s%s%s%sb", 1, false, length), 0);
}

class FormConvScan : public ::testing::Test {
 protected:
  static TDateTime Christmas() { return EncodeDate(2026, 12, 25); }
  static TDateTime LastCentury() { return EncodeDate(1999, 6, 1); }
  // The previous source is kept for TearDown; the fixed day makes the results for two-digit years
  // and missing days repeatable.
  void SetUp() override { FToday = SetScanTodaySource(&Christmas); }
  void TearDown() override {
    SetScanTodaySource(FToday);
    SetThreadFormatSettings(DefaultFormatSettings());
  }
  static TScanCaptures Scan(const std::string& ALine, const std::string& AMask, int AHighBound = 9) {
    TScanCaptures captures;
    ScanString(ALine, AMask, captures, AHighBound);
    return captures;
  }
  TScanTodaySource FToday = nullptr;
};

std::string Text(const Variant& AValue) {
  EXPECT_EQ(AValue.VarType(), varString);
  return AValue.AsAnsiString();
}

TEST_F(FormConvScan, TextCapturesAndTheirNumbers) {
  struct TCase {
    const char* Line;
    const char* Mask;
    std::vector<const char*> Captures;  // nullptr: left unassigned
  };
  const std::string quoted = "x := Foo(12);";
  // Each conversion takes a number even when it stores nothing: "%b" leaves capture 0 unassigned
  // and "%s" fills capture 1. Text after a colon is a picture ending at ";": "##-##" reads 12-34
  // and keeps the digits, 1234, whereas "#@" keeps the hyphen.
  const TCase cases[] = {
      {"x := Foo(12);", "foo(%s)", {"12"}},
      {"hello world", "%s", {"hello world"}},
      {"a1b2c", "a%sb%sc", {"1", "2"}},
      // The "X" is not in the line: the first conversion waits and the second is dropped.
      {"12Y", "%sX%sY", {"12", nullptr}},
      {"a1b2", "a%bb%s", {nullptr, "2"}},
      {"12-34", "%s:##-##;", {"1234"}},
      {"12-34", "%s:#@;", {"12-34"}},
      {"#5", "%s:\\\\##;", {"5"}},
      {"1;2", "%s:#\\;#;", {"12"}},
      {"Table1: TOldTable;", "TOld%s", {"Table;"}},
  };
  for (const TCase& c : cases) {
    const TScanCaptures captures = Scan(c.Line, c.Mask);
    ASSERT_EQ(captures.size(), 10u);
    for (size_t i = 0; i < c.Captures.size(); ++i) {
      if (c.Captures[i])
        EXPECT_EQ(Text(captures[i]), c.Captures[i]) << c.Mask << " #" << i;
      else
        EXPECT_EQ(captures[i].VarType(), varEmpty) << c.Mask << " #" << i;
    }
  }
  // Beyond the high bound nothing is kept; the rest of a line is at most 9999 characters.
  EXPECT_EQ(Scan("a,b,c", "%s,%s,%s", 1).size(), 2u);
  EXPECT_EQ(Text(Scan(std::string(20000, 'x'), "%s")[0]).size(), 9999u);
}

TEST_F(FormConvScan, NumbersAndDates) {
  EXPECT_EQ(Scan("(1,5)", "%n")[0].VarType(), varCurrency);
  // Parentheses mean a negative number, and Currency counts ten-thousandths: (1,5) is -1.5, raw
  // -15000.
  EXPECT_EQ(Scan("(1,5)", "%n")[0].AsCurrency(), Currency::FromRaw(-15000));
  EXPECT_EQ(Scan("12.3456", "%n")[0].AsCurrency(), Currency::FromRaw(123456));
  // Too large for Currency, whose limit is near 922 trillion, so the value comes back as a double;
  // five decimals in 1.23456 do the same.
  EXPECT_EQ(Scan("1234567890123456", "%n")[0].VarType(), varDouble);
  EXPECT_DOUBLE_EQ(Scan("1234567890123456", "%n")[0].AsDouble(), 1234567890123456.0);
  EXPECT_EQ(Scan("1.23456", "%n")[0].VarType(), varDouble);
  // Both the point and the comma must be read as the decimal sign, whichever one the thread's
  // settings name.
  for (const char16_t separator : {u'.', u','}) {
    TFormatSettings fs = DefaultFormatSettings();
    fs.DecimalSeparator = separator;
    SetThreadFormatSettings(fs);
    EXPECT_EQ(Scan("2,25", "%n")[0].AsCurrency(), Currency::FromRaw(22500));
    EXPECT_EQ(Scan("-3.5", "%n")[0].AsCurrency(), Currency::FromRaw(-35000));
  }

  EXPECT_EQ(Scan("5.3.24", "%d")[0].AsDateTime().Value, EncodeDate(2024, 3, 5).Value);
  EXPECT_EQ(Scan("13:45", "%t")[0].AsDateTime().Value, EncodeTime(13, 45, 0, 0).Value);
  // The picture has no day, so it comes from today, the 25th.
  EXPECT_EQ(Scan("03.2024", "%d:mm.yyyy;")[0].AsDateTime().Value, EncodeDate(2024, 3, 25).Value);
  EXPECT_EQ(Scan("5. Monat 3 2024", "%d:dd. Monat mm yyyy;")[0].AsDateTime().Value, EncodeDate(2024, 3, 5).Value);
  EXPECT_EQ(Scan("2024-03-05 08:30", "%d:yyyy-mm-dd hh:nn;")[0].AsDateTime().Value,
            EncodeDate(2024, 3, 5).Value + EncodeTime(8, 30, 0, 0).Value);
  // With today in 1999 the year 24 becomes 1924 instead of 2024. TearDown still restores the
  // source saved in SetUp.
  SetScanTodaySource(&LastCentury);
  EXPECT_EQ(Scan("5.3.24", "%d")[0].AsDateTime().Value, EncodeDate(1924, 3, 5).Value);
}

TEST_F(FormConvScan, ErrorsNameTheirPlace) {
  struct TCase {
    const char* Line;
    const char* Mask;
    const char* Message;  // nullptr: a conversion error
  };
  // The three messages tell the places apart: a reserved "@" or "^" in the mask, mask text that is
  // not in the line, and a "%" without a known conversion letter.
  const TCase cases[] = {
      {"anything", "a@b", "Assertion failed at $00A10001"},
      {"anything", "x^", "Assertion failed at $00A10001"},
      {"abc", "x%s", "Assertion failed at $00A10002"},
      {"abc", "%q", "Assertion failed at $00A10003"},
      {"abc", "a%", "Assertion failed at $00A10003"},
      {"abc", "%n", nullptr},
      {"31.02.2024", "%d", nullptr},
      {"x.3.24", "%d", nullptr},
      {"25:00", "%t", nullptr},
  };
  for (const TCase& c : cases) {
    try {
      Scan(c.Line, c.Mask);
      ADD_FAILURE() << c.Mask << " over " << c.Line << " raised nothing";
    } catch (const EAssertionFailed& e) {
      // If a conversion error was expected, the comparison with an empty text makes this assertion
      // fail the case.
      EXPECT_STREQ(e.what(), c.Message ? c.Message : "") << c.Mask;
    } catch (const EConvertError&) {
      EXPECT_EQ(c.Message, nullptr) << c.Mask;
    }
  }
  // A handler that returns lets the scan go on.
  const TScanErrorHandler reserved = SetScanReservedHandler([](TScanPlace) {});
  const TScanErrorHandler mismatch = SetScanMismatchHandler([](TScanPlace) {});
  // Once the handler returns, "@" is matched as ordinary text and the capture after it is still
  // filled.
  EXPECT_EQ(Text(Scan("xa@b7", "a@b%s")[0]), "7");
  // "zz" is not in the line, so the conversion behind it waits and its unknown letter raises
  // nothing.
  EXPECT_EQ(Scan("abc", "zz%q")[0].VarType(), varEmpty);
  // The handlers outlive the test and TearDown does not reset them, so they are put back here; the
  // last check shows that the error is raised again.
  SetScanReservedHandler(reserved);
  SetScanMismatchHandler(mismatch);
  EXPECT_THROW(Scan("xa@b7", "a@b%s"), EAssertionFailed);
}

}  // namespace
}  // namespace Quonix
