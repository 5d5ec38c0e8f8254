/*
 * Checks how variant values and the identifiers of name/value pairs turn into trace text, by
 * comparing the results for fixed inputs with literal strings.
 */
#include <gtest/gtest.h>

#include "RtlVariant.h"
#include "uQXStanUtil.h"

using namespace Quonix;

TEST(ValToStr, ValuesAsTraceText) {
  struct Case {
    Variant Value;
    const char16_t* Plain;
    const char16_t* Quoted;
  };
  // Unsigned values print in hexadecimal at the full width of their type: 10 in one byte gives
  // $0A, 255 in four bytes gives $000000FF. Quoting changes only the two string rows.
  const Case cases[] = {
      {Variant(), u"<unassigned>", u"<unassigned>"},
      {Variant::Null(), u"<null>", u"<null>"},
      {Variant(String(u"abc")), u"abc", u"\"abc\""},
      {Variant(AnsiString("ansi")), u"ansi", u"\"ansi\""},
      {Variant(uint8_t(10)), u"$0A", u"$0A"},
      {Variant(uint16_t(0xBEEF)), u"$BEEF", u"$BEEF"},
      {Variant(uint32_t(255)), u"$000000FF", u"$000000FF"},
      {Variant(int32_t(-42)), u"-42", u"-42"},
      {Variant(true), u"True", u"True"},
      // A value the platform cannot show as text.
      {VarArrayOf({Variant(int32_t(1)), Variant(int32_t(2))}), u"<unknown>", u"<unknown>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QXValToStr(c.Value), c.Plain);
    EXPECT_EQ(QXValToStr(c.Value, true), c.Quoted);
  }
}

TEST(ValToStr, IdentifiersOfNameValuePairs) {
  bool quote = false;
  EXPECT_EQ(QXIdentToStr(Variant(String(u"Name")), quote), u"Name");
  EXPECT_TRUE(quote);
  // A leading @ is dropped and turns quoting off; the next call has to turn the same flag back on.
  EXPECT_EQ(QXIdentToStr(Variant(String(u"@Raw")), quote), u"Raw");
  EXPECT_FALSE(quote);
  EXPECT_EQ(QXIdentToStr(Variant(int32_t(3)), quote), u"3");
  EXPECT_TRUE(quote);
  EXPECT_EQ(QXIdentToStr(Variant(String(u"")), quote), u"");
  EXPECT_TRUE(quote);
}
