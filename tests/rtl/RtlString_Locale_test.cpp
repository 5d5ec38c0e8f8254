#include <gtest/gtest.h>

#include "RtlExcept.h"
#include "RtlString.h"

using namespace Quonix;

TEST(LocaleText, CaseMappingIsFullUnicode) {
  EXPECT_EQ(AnsiUpperCase(u"stra\u00DFe \u00E9t\u00E9"), u"STRASSE \u00C9T\u00C9");
  EXPECT_EQ(AnsiLowerCase(u"\u00C9T\u00C9 ABC"), u"\u00E9t\u00E9 abc");
  EXPECT_TRUE(AnsiSameText(u"\u00E9t\u00E9", u"\u00C9T\u00C9"));
  EXPECT_EQ(AnsiUpperCase(u""), u"");
}

// ASCII texts map without ICU; a text with any other character still maps through it, also where
// that character maps into ASCII.
TEST(LocaleText, AsciiAndOtherTextsMapAlike) {
  String ascii, upper, lower;
  for (char16_t c = 1; c < 0x80; ++c) {
    ascii += c;
    upper += c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
    lower += c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
  }
  EXPECT_EQ(AnsiUpperCase(ascii), upper);
  EXPECT_EQ(AnsiLowerCase(ascii), lower);
  const struct {
    const char16_t* A;
    const char16_t* B;
    bool Same;
  } cases[] = {
      {u"Field_1", u"fIELD_1", true},
      {u"Field_1", u"Field_2", false},
      {u"Field", u"Fiel", false},
      {u"f\u0131eld", u"FIELD", true},  // the dotless i upper-cases to I
      {u"FIELD", u"f\u0131eld", true},
      {u"\u017Fum", u"SUM", true},  // as does the long s to S
      {u"stra\u00DFe", u"STRASSE", true},
      {u"a@[`{", u"A@[`{", true},  // the characters beside the letters stay
      {u"@", u"`", false},
  };
  for (const auto& c : cases) EXPECT_EQ(AnsiSameText(c.A, c.B), c.Same) << Utf8Encode(c.A) << " " << Utf8Encode(c.B);
}

namespace {
struct TCollateCase {
  LCID Locale;
  uint32_t Flags;
  const char16_t* A;
  const char16_t* B;
  int Expected;
};
}  // namespace

TEST(LocaleText, CollatorHonoursTheIgnoreFlags) {
  constexpr LCID enUS = 0x0409, deDE = 0x0407, svSE = 0x041D;
  const TCollateCase cases[] = {
      {enUS, 0, u"a", u"A", -1},  // case matters: lower case first
      {enUS, 0, u"apple", u"Banana", -1},
      {0, 0, u"apple", u"Banana", 1},  // ordinal
      {enUS, NORM_IGNORECASE, u"abc", u"ABC", 0},
      {enUS, LINGUISTIC_IGNORECASE, u"abc", u"ABC", 0},
      {enUS, NORM_IGNORECASE, u"r\u00E9sum\u00E9", u"resume", 1},  // accents still count
      {enUS, NORM_IGNORENONSPACE, u"r\u00E9sum\u00E9", u"resume", 0},
      {enUS, NORM_IGNORENONSPACE, u"Resume", u"resume", 1},  // case level kept
      {enUS, NORM_IGNORENONSPACE | NORM_IGNORECASE, u"R\u00C9SUM\u00C9", u"resume", 0},
      {enUS, 0, u"co-op", u"coop", -1},
      {enUS, NORM_IGNORESYMBOLS, u"co-op", u"coop", 0},
      {enUS, SORT_STRINGSORT, u"a10", u"a9", -1},
      {enUS, SORT_DIGITSASNUMBERS, u"a10", u"a9", 1},
      {deDE, 0, u"\u00E4", u"z", -1},  // German: a umlaut sorts with a
      {svSE, 0, u"\u00E4", u"z", 1},   // Swedish: after z
      {LOCALE_INVARIANT, NORM_IGNORECASE, u"X", u"x", 0},
  };
  for (const auto& c : cases) {
    const String a = c.A, b = c.B;
    EXPECT_EQ(CompareStringLocale(c.Locale, c.Flags, a.data(), int(a.size()), b.data(), int(b.size())), c.Expected)
        << Utf8Encode(a) << " vs " << Utf8Encode(b) << " locale " << c.Locale << " flags " << c.Flags;
    const AnsiString ua = Utf8Encode(a), ub = Utf8Encode(b);
    EXPECT_EQ(CompareStringLocale(c.Locale, c.Flags, ua.data(), int(ua.size()), ub.data(), int(ub.size())),
              c.Expected)
        << "UTF-8: " << ua << " vs " << ub;
  }
}

TEST(LocaleText, UnknownLocaleRaises) {
  const String a = u"a";
  EXPECT_THROW(CompareStringLocale(0x7FFF0, 0, a.data(), 1, a.data(), 1), EOSError);
}
