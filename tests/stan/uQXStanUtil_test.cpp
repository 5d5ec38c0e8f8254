/*
 * Calls the utility routines with literal inputs and compares results, output parameters and error
 * texts with fixed expectations. LIKE masks, text comparisons and command line switches run
 * through tables of cases, so a new case is usually one more row. The tests that replace the
 * decimal separator, the name comparison, the command line, the floating-point control, the
 * exception handler, PATH or the GUI hook save the old setting and put it back, because all tests
 * of one process share it. Tests that need files work in a temporary directory that is removed
 * when they end.
 */
#include "uQXStanGUIHook.h"
#include "uQXStanUtil.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "RtlBcd.h"
#include "RtlLocale.h"
#include "RtlOS.h"
#include "RtlVarCustom.h"
#include "uQXStanError.h"

using namespace Quonix;

// ---------------------------------------------------------------------------------------------
// LIKE

namespace {
// One LIKE question with its answer. Escape 0 means that the mask has no escape character;
// otherwise the character after it is taken literally, so with '!' the mask "50!%" matches "50%"
// but not "500".
struct TLikeCase {
  const char16_t* Text;
  const char16_t* Mask;
  bool NoCase;
  char16_t Escape;
  bool Expected;
};
}  // namespace

// In "a%_e" the underscore needs a character of its own: on "abcde" the % takes "bc" and the
// underscore "d", while "ae" leaves nothing for it. The sharp s row matches a text of 6 characters
// with a mask of 7, so comparing without case cannot assume equal lengths.
TEST(StrLike, TableOfCases) {
  const TLikeCase cases[] = {
      {u"abc", u"a%", false, 0, true},
      {u"abc", u"%c", false, 0, true},
      {u"abc", u"a_c", false, 0, true},
      {u"abc", u"ab", false, 0, false},
      {u"abc", u"abc_", false, 0, false},
      {u"abc", u"%", false, 0, true},
      {u"", u"%", false, 0, true},
      {u"", u"", false, 0, false},
      {u"abc", u"", false, 0, false},
      {u"", u"_", false, 0, false},
      {u"", u"%%", false, 0, false},  // only the single wildcard matches the empty text
      {u"abc", u"%%%", false, 0, true},
      {u"abcde", u"a%_e", false, 0, true},
      {u"ae", u"a%_e", false, 0, false},
      {u"abXcd", u"%b%c%", false, 0, true},
      {u"aXbXc", u"a%c", false, 0, true},
      {u"abcabd", u"%abd", false, 0, true},  // the first candidate place fails, a later one matches
      {u"50%", u"50!%", false, u'!', true},
      {u"500", u"50!%", false, u'!', false},
      {u"a_b", u"%!_b", false, u'!', true},
      {u"axb", u"%!_b", false, u'!', false},
      {u"a!b", u"a!!b", false, u'!', true},
      {u"a%b", u"a\\%%", false, u'\\', true},
      {u"a!", u"a!", false, u'!', true},  // a trailing escape stands for itself
      {u"ABC", u"a%", true, 0, true},
      {u"ABC", u"a%", false, 0, false},
      {u"a%c", u"Ax%C", true, u'x', true},  // a letter as the escape character, without case
      {u"abc", u"Ax%C", true, u'x', false},
      {u"Stra\u00DFe", u"STRASSE", true, 0, true},
      {u"\u00E9t\u00E9", u"\u00C9T_", true, 0, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(QXStrLike(c.Text, c.Mask, c.NoCase, u'%', u'_', c.Escape), c.Expected)
        << Utf8Encode(c.Text) << " LIKE " << Utf8Encode(c.Mask);
}

TEST(StrLike, OtherWildcardsAndManyWildcardsStayLinear) {
  // With * and ? as the wildcards, % and _ are ordinary characters, so the second mask finds
  // nothing to match in "file.txt".
  EXPECT_TRUE(QXStrLike(u"file.txt", u"*.t?t", false, u'*', u'?'));
  EXPECT_FALSE(QXStrLike(u"file.txt", u"%.t_t", false, u'*', u'?'));
  // A backtracking matcher would take exponential time here.
  const String text(200, u'a');
  // The text holds no b, so the mask can only fail, and only after the wildcards before it have
  // been dealt with. Without that last part the same mask matches.
  EXPECT_FALSE(QXStrLike(text, u"%a%a%a%a%a%a%a%a%a%a%a%a%b"));
  EXPECT_TRUE(QXStrLike(text, u"%a%a%a%a%a%a%a%a%a%a%a%a"));
}

// ---------------------------------------------------------------------------------------------
// Text routines

TEST(TextRoutines, PaddingPositionsAndQuotes) {
  // Both padding routines cut a longer text to its first characters, so they differ only when they
  // add blanks: QXPadL in front, QXPadR behind. A negative width gives an empty text.
  EXPECT_EQ(QXPadL(u"abcdef", 3), u"abc");
  EXPECT_EQ(QXPadL(u"ab", 4), u"  ab");
  EXPECT_EQ(QXPadR(u"abcdef", 3), u"abc");
  EXPECT_EQ(QXPadR(u"ab", 4), u"ab  ");
  EXPECT_EQ(QXPadR(u"ab", -1), u"");

  // Positions count from 1 and 0 means not found. A start below 1 searches from the beginning, a
  // start past the end finds nothing, and an empty search text is never found.
  EXPECT_EQ(QXPosEx(u"b", u"abab"), 2);
  EXPECT_EQ(QXPosEx(u"b", u"abab", 3), 4);
  EXPECT_EQ(QXPosEx(u"b", u"abab", -5), 2);
  EXPECT_EQ(QXPosEx(u"b", u"abab", 5), 0);
  EXPECT_EQ(QXPosEx(u"", u"abab"), 0);

  const char16_t* s = u"abcabc";
  // "bc" occurs at offsets 1 and 4 and the last one wins. No match, an empty search text and a
  // null text all give a null pointer.
  EXPECT_EQ(QXStrRPos(s, u"bc"), s + 4);
  EXPECT_EQ(QXStrRPos(s, u"x"), nullptr);
  EXPECT_EQ(QXStrRPos(s, u""), nullptr);
  EXPECT_EQ(QXStrRPos(nullptr, u"a"), nullptr);

  EXPECT_EQ(QXWideStrLen(u"abc"), 3);
  EXPECT_EQ(QXWideStrLen(nullptr), 0);
  // The limit of 3 stops before the differing letters. Beyond it the result is the difference of
  // the upper-case characters, and the end of a text counts as 0, hence minus the code of 'C' when
  // "ab" runs out against "abc".
  EXPECT_EQ(QXStrLIComp(u"abcX", u"ABCY", 3), 0);
  EXPECT_EQ(QXStrLIComp(u"abcX", u"ABCY", 4), u'X' - u'Y');
  EXPECT_EQ(QXStrLIComp(u"ab", u"abc", 5), -int(u'C'));

  EXPECT_EQ(QXUnquote(u"\"ab\""), u"ab");
  // A lone quote is opening and closing quote at once and leaves an empty text, whereas a text
  // with no closing quote comes back unchanged.
  EXPECT_EQ(QXUnquote(u"\""), u"");
  EXPECT_EQ(QXUnquote(u"\"ab"), u"\"ab");
  EXPECT_EQ(QXUnquote(u"'x'", u'\''), u"x");

  EXPECT_EQ(QXStrReplace(u"a.b.c", u'.', u'/'), u"a/b/c");
  // A single CR or LF becomes a full CRLF and an existing CRLF stays one break. LF followed by CR
  // is not a pair, so it turns into two breaks.
  EXPECT_EQ(QXFixCRLF(u"a\rb\nc\r\nd\n\re"), u"a\r\nb\r\nc\r\nd\r\n\r\ne");
  EXPECT_TRUE(QXInSet(u';', TQXCharSet::Of(";,")));
  EXPECT_FALSE(QXInSet(u'\u013B', TQXCharSet::Of(";")));  // 0x13B: low byte is ';'
}

TEST(TextRoutines, Tokens) {
  const TQXCharSet delims = TQXCharSet::Of(",;");
  // The position counts from 1 and each call moves it past the token and one delimiter. Over the 6
  // characters of "a,;b,c" it goes 1, 3, 4, 6, 8, and the empty token comes from the two adjacent
  // delimiters.
  int pos = 1;
  std::vector<String> plain;
  while (pos <= 6) plain.push_back(QXStrToken(u"a,;b,c", delims, pos));
  EXPECT_EQ(plain, (std::vector<String>{u"a", u"", u"b", u"c"}));
  EXPECT_EQ(pos, 8);  // past the end by the length of the last token plus one
  // Once the position is past the end, a further call returns an empty text and does not move it
  // again.
  EXPECT_EQ(QXStrToken(u"a,;b,c", delims, pos), u"");
  EXPECT_EQ(pos, 8);

  // With the last argument true, adjacent delimiters count as one and the empty token disappears.
  pos = 1;
  std::vector<String> skipped;
  while (pos <= 6) skipped.push_back(QXStrToken(u"a,;b,c", delims, pos, true));
  EXPECT_EQ(skipped, (std::vector<String>{u"a", u"b", u"c"}));
}

// ---------------------------------------------------------------------------------------------
// Value routines

TEST(ValueRoutines, BooleansIntegersAndSameness) {
  EXPECT_FALSE(QXVarToBool(Variant()));
  EXPECT_FALSE(QXVarToBool(Variant::Null()));
  EXPECT_TRUE(QXVarToBool(Variant(int32_t(5))));
  EXPECT_TRUE(QXVarToBool(Variant(String(u"True"))));
  EXPECT_EQ(QXVar2Int(Variant(String(u"42"))), 42);

  EXPECT_TRUE(QXSameVariants(Variant(), Variant()));
  EXPECT_TRUE(QXSameVariants(Variant::Null(), Variant::Null()));
  // Unassigned and Null are different values here, although QXVarToBool reads both as false.
  EXPECT_FALSE(QXSameVariants(Variant(), Variant::Null()));
  EXPECT_TRUE(QXSameVariants(Variant(int32_t(3)), Variant(int32_t(3))));
  EXPECT_FALSE(QXSameVariants(Variant(int32_t(3)), Variant(int64_t(3))));  // type codes differ
  EXPECT_FALSE(QXSameVariants(Variant(String(u"a")), Variant(String(u"b"))));
}

TEST(ValueRoutines, BcdArithmeticKeepsDigits) {
  Variant r;
  // The sum has to come out as exactly 0.3, which binary floating point would miss. The
  // subtraction uses 22 significant digits, more than a double can hold, so a detour through
  // double would show as well.
  QXFixFMTBcdAdd(VarFMTBcdCreate(StrToBcd(u"0.1", u'.')), VarFMTBcdCreate(StrToBcd(u"0.2", u'.')), r);
  EXPECT_EQ(BcdToStr(VarToBcd(r), u'.'), u"0.3");
  QXFixFMTBcdSub(VarFMTBcdCreate(StrToBcd(u"12345678901234567890.12", u'.')),
                 VarFMTBcdCreate(StrToBcd(u"0.02", u'.')), r);
  EXPECT_EQ(BcdToStr(VarToBcd(r), u'.'), u"12345678901234567890.1");

  const WideChar saved = FormatSettings().DecimalSeparator;
  // The division runs while the global decimal separator is a comma, so a result that depended on
  // the separator would not come out as 0.125. The operands are built with an explicit '.', which
  // the global setting does not touch.
  FormatSettings().DecimalSeparator = u',';
  QXFixFMTBcdDiv(VarFMTBcdCreate(StrToBcd(u"1", u'.')), VarFMTBcdCreate(StrToBcd(u"8", u'.')), r);
  EXPECT_EQ(FormatSettings().DecimalSeparator, u',');  // restored
  // Put back before the next comparison, since later tests in the process read the same global
  // setting.
  FormatSettings().DecimalSeparator = saved;
  EXPECT_EQ(BcdToStr(VarToBcd(r), u'.'), u"0.125");
  QXFixFMTBcdDiv(Variant(int32_t(7)), Variant(int32_t(2)), r);  // true division
  EXPECT_EQ(r.AsDouble(), 3.5);
}

// ---------------------------------------------------------------------------------------------
// Lists of names

namespace {
// Collects the names until the position passes the end of the list. The loop ends only because
// each call advances the position, and the closing check requires it to stop exactly one past the
// last character, for example at 4 for "a;b".
std::vector<String> AllNames(StringView list, const TQXParseFmtSettings& fmt) {
  std::vector<String> r;
  int pos = 1;
  while (pos <= static_cast<int>(list.size())) r.push_back(QXExtractFieldName(list, pos, fmt));
  EXPECT_EQ(pos, static_cast<int>(list.size()) + 1);
  return r;
}
using TNames = std::vector<String>;
}  // namespace

TEST(NameLists, ExtractFieldName) {
  // The parse settings protect separators inside braces and double quotes. Braces and outer quotes
  // stay in the result, a doubled quote inside quotes becomes one, and blanks and tabs around a
  // name are dropped.
  EXPECT_EQ(AllNames(u"a;{d;e};f", GParseFmtSettings), (TNames{u"a", u"{d;e}", u"f"}));
  EXPECT_EQ(AllNames(u"\"x;y\";z", GParseFmtSettings), (TNames{u"\"x;y\"", u"z"}));
  EXPECT_EQ(AllNames(u"\"a\"\"b\";c", GParseFmtSettings), (TNames{u"\"a\"b\"", u"c"}));
  EXPECT_EQ(AllNames(u" a ;\tb;", GParseFmtSettings), (TNames{u"a", u"b"}));
  EXPECT_EQ(AllNames(u"{a;{b;c}};d", GParseFmtSettings), (TNames{u"{a;{b;c}}", u"d"}));
  // In an outermost pair a doubled bracket is the bracket itself: no way out of the braces.
  EXPECT_EQ(AllNames(u"P={x}};S={{e};T=1", GParseFmtSettings), (TNames{u"P={x};S={e}", u"T=1"}));
  // These settings do not treat braces as brackets, so the semicolon inside them splits. With a
  // space as the separator, two spaces in a row give an empty name between them.
  EXPECT_EQ(AllNames(u"{a;b}", GSemicolonFmtSettings), (TNames{u"{a", u"b}"}));
  EXPECT_EQ(AllNames(u"a b  c", GSpaceFmtSettings), (TNames{u"a", u"b", u"", u"c"}));

  // A start beyond the list gives an empty name and pulls the position back to length plus one,
  // here 3 + 1 = 4.
  int pos = 9;
  EXPECT_EQ(QXExtractFieldName(u"a;b", pos), u"");
  EXPECT_EQ(pos, 4);
}

TEST(NameLists, MergeCountFindSplit) {
  // Names are tested against the first list only: "C" and "c" are both appended.
  EXPECT_EQ(QXMergeFieldNames(u"A;B", u"b;C;;c"), u"A;B;C;c");
  EXPECT_EQ(QXMergeFieldNames(u"", u"x;y"), u"x;y");
  // A list that already ends in a separator does not get a second one.
  EXPECT_EQ(QXMergeFieldNames(u"A;", u"B"), u"A;B");

  // The count is the number of semicolons plus one, except that an empty list counts 0. The third
  // text has three semicolons and therefore counts 4.
  EXPECT_EQ(QXCountFieldNames(u""), 0);
  EXPECT_EQ(QXCountFieldNames(u"a"), 1);
  EXPECT_EQ(QXCountFieldNames(u"a;\"b;c\";"), 4);  // quoting is not looked at

  // Whole names are compared, without case. In the third list the search must go on past NAMEX and
  // XNAME, which only contain the name, to reach the real match.
  EXPECT_TRUE(QXFieldInFieldNames(u"ID;NAME", u"name"));
  EXPECT_FALSE(QXFieldInFieldNames(u"ID;NAMES", u"NAME"));
  EXPECT_TRUE(QXFieldInFieldNames(u"NAMEX;XNAME;NAME", u"NAME"));
  EXPECT_FALSE(QXFieldInFieldNames(u"A;B", u""));

  // The array starts with an old entry to show that it is replaced, not extended. The empty name
  // between the two semicolons is dropped.
  TQXStringArray arr{u"stale"};
  QXFieldNamesToArray(u"a;;{b;c}; d", arr);
  EXPECT_EQ(arr, (TQXStringArray{u"a", u"{b;c}", u"d"}));
}

TEST(NameLists, NameAndValueOfAnItem) {
  TStringList list;
  list.SetText(u"a=1=2\r\nplain\r\nempty=");
  // An item splits at its first "=", so later ones belong to the value: "a=1=2" gives a and 1=2.
  // An index of -1 gives empty texts and raises nothing.
  EXPECT_EQ(QXNameFromIndex(list, 0), u"a");
  EXPECT_EQ(QXValueFromIndex(list, 0), u"1=2");
  EXPECT_EQ(QXNameFromIndex(list, 1), u"plain");  // whole text when there is no "="
  EXPECT_EQ(QXValueFromIndex(list, 1), u"");
  EXPECT_EQ(QXValueFromIndex(list, 2), u"");
  EXPECT_EQ(QXNameFromIndex(list, -1), u"");
  EXPECT_EQ(QXValueFromIndex(list, -1), u"");
}

// ---------------------------------------------------------------------------------------------
// Comparisons of the local data engine

namespace {
// One comparison with its expected sign. Locale 0 selects plain comparison by character code; the
// tests use another value for language rules.
struct TCompareCase {
  const char16_t* A;
  const char16_t* B;
  LCID Locale;
  bool NoCase, Partial, NoSymbols;
  int Expected;
};
}  // namespace

TEST(EngineCompare, WideAndAnsiAgree) {
  constexpr LCID enUS = 0x0409;
  // By code 'a' (0x61) is larger than 'A' (0x41), while the English rules put lower case first, so
  // the same pair changes sign with the locale. Partial makes B a prefix to look for in A, hence
  // "abc" against "ab" is 0 but "ab" against "abc" stays -1. '[' and '{' differ by 0x20 just as
  // letters of two cases do and must still not be folded together.
  const TCompareCase cases[] = {
      {u"abc", u"ab", 0, false, false, false, 1},
      {u"abc", u"ab", 0, false, true, false, 0},
      {u"ab", u"abc", 0, false, false, false, -1},
      {u"ab", u"abc", 0, false, true, false, -1},
      {u"abc", u"ABC", 0, false, false, false, 1},
      {u"abc", u"ABC", 0, true, false, false, 0},
      {u"a[", u"A{", 0, true, false, false, -1},  // only letters fold
      {u"apple", u"Banana", 0, false, false, false, 1},
      {u"apple", u"Banana", enUS, false, false, false, -1},
      {u"abc", u"ABC", enUS, false, false, false, -1},
      {u"abc", u"ABC", enUS, true, false, false, 0},
      {u"abcdef", u"ABC", enUS, true, true, false, 0},
      {u"ab", u"ABC", enUS, true, true, false, -1},
      {u"co-op", u"coop", enUS, false, false, true, 1},  // equal text, the longer is larger
      {u"coop", u"co-op", enUS, false, false, true, -1},
      {u"r\u00E9sum\u00E9", u"resume", enUS, false, false, true, 0},
  };
  for (const auto& c : cases) {
    const String a = c.A, b = c.B;
    EXPECT_EQ(QXCompareWideStr(a.data(), b.data(), int(a.size()), int(b.size()), c.Locale, c.NoCase, c.Partial,
                               c.NoSymbols),
              c.Expected)
        << Utf8Encode(a) << " vs " << Utf8Encode(b);
    const AnsiString ua = Utf8Encode(a), ub = Utf8Encode(b);
    // Only pairs of pure ASCII keep their length in UTF-8. The row with accents grows from 6 units
    // to 8 bytes and is therefore checked in its wide form only.
    if (ua.size() == a.size() && ub.size() == b.size()) {  // same lengths in bytes: same answer
      EXPECT_EQ(QXCompareAnsiStr(ua.data(), ub.data(), int(ua.size()), int(ub.size()), c.Locale, c.NoCase,
                                 c.Partial, c.NoSymbols),
                c.Expected)
          << ua << " vs " << ub;
    }
  }
}

TEST(EngineCompare, OrdinalStopsAtZeroAndComparesUnsigned) {
  // The texts differ only after the zero, so the comparison has to end there although both lengths
  // say 3.
  const char16_t a[] = {u'a', 0, u'x'}, b[] = {u'a', 0, u'y'};
  EXPECT_EQ(QXCompareWideStr(a, b, 3, 3, 0, false, false, false), 0);
  const char c[] = "\xC3\xA9", d[] = "z";  // UTF-8 lead byte above 0x7F sorts after 'z'
  EXPECT_EQ(QXCompareAnsiStr(c, d, 2, 1, 0, false, false, false), 1);
  // Read as a signed 16-bit number, 0xFF10 would be negative and sort before 'z'.
  const char16_t e[] = {0xFF10}, f[] = {u'z'};
  EXPECT_EQ(QXCompareWideStr(e, f, 1, 1, 0, false, false, false), 1);
}

TEST(EngineCompare, BytesAndUnsigned64) {
  const uint8_t a[] = {1, 2, 0xFF}, b[] = {1, 2, 0x01};
  // Bytes compare as unsigned, so 0xFF is larger than 0x01. When the common part is equal the
  // shorter run is smaller, and two empty runs are equal.
  EXPECT_EQ(QXCompareByteStr(a, b, 3, 3), 1);
  EXPECT_EQ(QXCompareByteStr(b, a, 3, 3), -1);
  EXPECT_EQ(QXCompareByteStr(a, a, 2, 3), -1);
  EXPECT_EQ(QXCompareByteStr(a, a, 3, 2), 1);
  EXPECT_EQ(QXCompareByteStr(a, b, 0, 0), 0);

  EXPECT_EQ(QXCompareUInt64((1ull << 63) + 1, ~0ull), -1);
  // As signed numbers this would be 1 against -1 and the answer would flip, so this line shows
  // that the comparison is unsigned.
  EXPECT_EQ(QXCompareUInt64(1, ~0ull), -1);
  EXPECT_EQ(QXCompareUInt64(~0ull, 1ull << 63), 1);
  EXPECT_EQ(QXCompareUInt64(7, 7), 0);
}

TEST(EngineCompare, NameComparisonCanBeReplaced) {
  EXPECT_LT(QXCompareText(u"abc", u"ABD"), 0);
  EXPECT_EQ(QXCompareText(u"Name", u"NAME"), 0);
  // QXCompareText is a replaceable global routine. It is saved here and put back below, because
  // other tests rely on it ignoring case.
  TQXCompareText saved = QXCompareText;
  QXCompareText = [](StringView a, StringView b) { return CompareStr(a, b); };
  EXPECT_NE(QXCompareText(u"Name", u"NAME"), 0);
  QXCompareText = saved;
}

// ---------------------------------------------------------------------------------------------
// System routines

namespace {
// Keeps the process's real arguments, program name at index 0 included, and sets them again after
// each test, even one that failed halfway.
class CmdLine : public ::testing::Test {
 protected:
  std::vector<String> FSaved;
  void SetUp() override {
    for (int i = 0; i <= ParamCount(); ++i) FSaved.push_back(ParamStr(i));
  }
  void TearDown() override { SetCommandLine(FSaved); }
};
}  // namespace

TEST_F(CmdLine, SwitchesStartWithADashOnly) {
  // "-portx" stands before "-port:5000" to show that a name must match as a whole, and "/tmp/out"
  // shows that a slash does not start a switch. Values follow a colon, an equals sign or as the
  // next argument.
  SetCommandLine({u"prog", u"-portx", u"-port:5000", u"-Verbose", u"/tmp/out", u"-out", u"file.txt", u"-n=3",
                  u"-e:", u"-last"});
  // "verbose" is present and has an empty default, so it answers "1"; "last" is present without a
  // value and keeps its default. "-e:" has a value, the empty one, which wins over the default
  // "z".
  struct {
    const char16_t* Name;
    const char16_t* Default;
    const char16_t* Expected;
  } cases[] = {
      {u"PORT", u"80", u"5000"},    {u"verbose", u"", u"1"}, {u"out", u"x", u"file.txt"},
      {u"n", u"0", u"3"},           {u"e", u"z", u""},        {u"tmp", u"d", u"d"},
      {u"missing", u"7", u"7"},     {u"missing", u"", u""},   {u"last", u"keep", u"keep"},
      {u"port:5000", u"d", u"d"},
  };
  for (const auto& c : cases) EXPECT_EQ(QXGetCmdParam(c.Name, c.Default), c.Expected) << Utf8Encode(c.Name);

  // This form reports whether the switch was found; in both calls the value passed in stays as it
  // was.
  String value = u"untouched";
  EXPECT_TRUE(QXGetCmdParam(u"port", true, value));
  EXPECT_EQ(value, u"untouched");
  EXPECT_FALSE(QXGetCmdParam(u"po", false, value));
  EXPECT_EQ(value, u"untouched");

  SetCommandLine({u"prog", u"-port", u"7"});
  EXPECT_EQ(QXGetCmdParam(u"port", u"1"), u"7");
  SetCommandLine({u"prog", u"-\u00C9T\u00C9=1"});
  EXPECT_EQ(QXGetCmdParam(u"\u00E9t\u00E9", u"0"), u"1");
}

TEST(SystemRoutines, IndexOfOnlyReadsTheList) {
  int a, b, c, d;
  // The second argument is the number of leading items to search, or -1 for the whole list. The
  // item b sits at 1 and 3, so the first hit is 1, while a search of one item sees only a and a
  // search of none finds nothing. A count above the 4 items raises an assertion.
  const std::array<void*, 4> list{&a, &b, &c, &b};
  EXPECT_EQ(QXIndexOf(list, -1, &b), 1);
  EXPECT_EQ(QXIndexOf(list, -1, &c), 2);
  EXPECT_EQ(QXIndexOf(list, -1, &d), -1);
  EXPECT_EQ(QXIndexOf(list, 1, &b), -1);
  EXPECT_EQ(QXIndexOf(list, 0, &a), -1);
  EXPECT_EQ(QXIndexOf(list, 1, &a), 0);
  EXPECT_THROW(QXIndexOf(list, 5, &a), EAssertionFailed);
  // Concurrent readers of one list: the search writes nothing.
  std::vector<std::thread> threads;
  // The worker threads only count wrong answers; the one expectation is made after all of them
  // have been joined.
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i)
        if (QXIndexOf(list, -1, &c) != 2 || QXIndexOf(list, 3, &d) != -1) ++wrong;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong, 0);
}

TEST(SystemRoutines, InterlockedOperations) {
  int32_t counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      // Each pass adds one in total, so 8 threads with 10000 passes must end at 80000. The counter
      // is a plain integer, and a lost update would make the sum wrong.
      for (int i = 0; i < 10000; ++i) {
        QXInterlockedIncrement(counter);
        QXInterlockedIncrement(counter);
        QXInterlockedDecrement(counter);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 80000);
  // The result is the value after the change, whereas the pointer exchange below returns the value
  // before it.
  EXPECT_EQ(QXInterlockedDecrement(counter), 79999);

  int x, y;
  void* p = &x;
  EXPECT_EQ(QXInterlockedExchangePointer(p, &y), &x);
  EXPECT_EQ(p, &y);
}

TEST(SystemRoutines, FloatingPointControlIsRestored) {
  const uint16_t cw = Get8087CW();
  const uint32_t csr = GetMXCSR();
  // With this mask bit clear, a division by zero would trap, which makes the effect of
  // QXDisableFPExc visible.
  SetMXCSR(csr & ~0x0200u);  // unmask the SSE divide-by-zero exception
  const uint32_t saved = QXDisableFPExc();
  EXPECT_EQ(Get8087CW() & ~0x0040, 0x133F);  // bit 6 is reserved and may read as 1
  EXPECT_EQ(GetMXCSR() & 0x1F80u, 0x1F80u);
  // Volatile keeps the compiler from working out the division beforehand, so it really runs under
  // the changed control word.
  volatile double zero = 0.0;
  EXPECT_TRUE(std::isinf(1.0 / zero));  // masked: no trap
  QXResetFPExc(saved);
  EXPECT_EQ(Get8087CW(), cw);
  // Only the six mask bits are compared, because the masked division has left a status flag set in
  // the same register.
  EXPECT_EQ(GetMXCSR() & 0x1F80u, (csr & ~0x0200u) & 0x1F80u);
  // QXResetFPExc brought back the unmasked state this test had set up, so the state from before
  // the test is restored separately.
  SetMXCSR(csr);
}

TEST(SystemRoutines, ExceptionsAndEnvironment) {
  String seen;
  auto prev = SetApplicationExceptionHandler([&](const Exception& e) { seen = e.GetMessage(); });
  try {
    throw EConvertError(u"bad value");
  } catch (...) {
    // Both calls work on the exception being handled and therefore have to be made inside the
    // catch block. The first passes it to the application handler, the second hands the exception
    // object to the caller.
    QXHandleException();
    auto taken = QXAcquireExceptionObject();
    ASSERT_TRUE(taken);
    EXPECT_TRUE(taken->Is<EConvertError>());
  }
  SetApplicationExceptionHandler(prev);
  EXPECT_EQ(seen, u"bad value");
  EXPECT_EQ(QXAcquireExceptionObject(), nullptr);  // outside a handler

  // The variable has to be visible both to the C library, as UTF-8 bytes, and to the runtime's own
  // reader, as UTF-16 text.
  QXSetEnv(u"QX_UTIL_TEST_VAR", u"\u00E9t\u00E9");
  EXPECT_STREQ(getenv("QX_UTIL_TEST_VAR"), "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(GetEnvironmentVariable(u"QX_UTIL_TEST_VAR"), u"\u00E9t\u00E9");

  EXPECT_FALSE(QXToolName().empty());
}

namespace {
// Owns a new directory with a unique name and deletes it with its contents in the destructor, so a
// test that stops early cleans up as well.
class TempDir {
 public:
  std::string Path;
  TempDir() {
    // mkdtemp writes the unique name over the six X characters, so the template must be a writable
    // array and not a literal.
    char tmpl[] = "/tmp/qxutilXXXXXX";
    Path = mkdtemp(tmpl);
  }
  ~TempDir() { std::filesystem::remove_all(Path); }
  String File(const char* name) const { return Utf8ToString(Path + "/" + name); }
};

// The stream is a temporary that closes at the end of the statement, so the text is in the file
// before the next call reads it.
void WriteText(const String& path, const std::string& text) { std::ofstream(Utf8Encode(path)) << text; }
std::string ReadText(const String& path) {
  std::ifstream f(Utf8Encode(path));
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}
}  // namespace

TEST(SystemRoutines, FileMoveReplacesTheTargetAndReportsFailures) {
  TempDir dir;
  WriteText(dir.File("a.txt"), "new");
  WriteText(dir.File("b.txt"), "old");
  QXFileMove(dir.File("a.txt"), dir.File("b.txt"));
  EXPECT_EQ(ReadText(dir.File("b.txt")), "new");
  EXPECT_FALSE(std::filesystem::exists(Utf8Encode(dir.File("a.txt"))));

  // A missing source must raise error 717 with both paths and the system's reason in the message,
  // and the target must keep its content.
  try {
    QXFileMove(dir.File("missing.txt"), dir.File("b.txt"));
    ADD_FAILURE() << "no error";
  } catch (const EQXException& e) {
    EXPECT_EQ(e.GetQXCode(), 717);
    EXPECT_EQ(e.GetMessage(), u"[Quonix][Stan]-717. Cannot move file [" + dir.File("missing.txt") + u"] to [" +
                                  dir.File("b.txt") + u"].\r\n" + SysErrorMessage(ENOENT));
  }
  EXPECT_EQ(ReadText(dir.File("b.txt")), "new");
}

TEST(SystemRoutines, ShellPassesTheTargetAsOneArgument) {
  TempDir dir;
  const String savedPath = GetEnvironmentVariable(u"PATH");
  // A stand-in for the desktop's handler that records its arguments.
  const std::string log = dir.Path + "/args.log";
  const String handler = dir.File("xdg-open");
  // The script writes the argument count and each argument followed by "|" to a temporary file and
  // then renames it. The log thus appears complete at once, and the wait below cannot read half of
  // it.
  WriteText(handler, "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" + log + ".tmp'\nmv '" + log + ".tmp' '" + log + "'\n");
  std::filesystem::permissions(Utf8Encode(handler), std::filesystem::perms::owner_all);
  SetEnvironmentVariable(u"PATH", Utf8ToString(dir.Path) + u":/usr/bin:/bin");
  // A command shell would split this name at the space and the semicolon and run the touch
  // command. The log must show one argument with the text unchanged, and the file "injected" must
  // not exist.
  const String target = u"/tmp/a b;$(touch " + Utf8ToString(dir.Path) + u"/injected)";
  QXShell(target, u"Design");
  // The handler runs on its own after QXShell returns, so the log is awaited for up to 500 times
  // 10 ms, about 5 seconds.
  for (int i = 0; i < 500 && !std::filesystem::exists(log); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(ReadText(Utf8ToString(log)), "1|" + Utf8Encode(target) + "|");
  EXPECT_FALSE(std::filesystem::exists(dir.Path + "/injected"));

  // PATH now names a directory that does not exist, so no handler can be found and the call must
  // fail with error 800.
  SetEnvironmentVariable(u"PATH", Utf8ToString(dir.Path) + u"/none");
  try {
    QXShell(u"doc.pdf", u"Design");
    ADD_FAILURE() << "no error";
  } catch (const EQXException& e) {
    EXPECT_EQ(e.GetQXCode(), 800);
    EXPECT_EQ(e.GetQXObjName(), u"Design");
    EXPECT_EQ(e.GetMessage(), u"[Quonix][Comp]-800. Cannot execute host command [doc.pdf].\r\n" + SysErrorMessage(ENOENT));
  }
  SetEnvironmentVariable(u"PATH", savedPath);
}

TEST(SystemRoutines, BrowseForFolderAsksTheGUIHook) {
  EXPECT_EQ(QXBrowseForFolder(u"Pick"), u"");  // no GUI: nobody to ask
  struct TPicker : TQXGUIHook {
    String Title;
    String BrowseForFolder(const String& ATitle) override {
      Title = ATitle;
      return u"/srv/data";
    }
  } picker;
  // The hook is held by pointer and the picker is a local object, so the previous hook must be set
  // again before the test returns.
  TQXGUIHook* previous = QXSetGUIHook(&picker);
  EXPECT_EQ(QXBrowseForFolder(u"Pick a folder"), u"/srv/data");
  EXPECT_EQ(picker.Title, u"Pick a folder");
  QXSetGUIHook(previous);
}
