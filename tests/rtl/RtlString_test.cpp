/*
 * Checks the string routines mostly through tables of inputs and expected results: UTF-8
 * conversion, one-based searching and editing, quoting, replacing, line breaks, number text and
 * comparison. The conversion tests hold the allocating functions, the bounded buffer functions and
 * the length counters against each other, so a change to one of them has to be matched in the
 * others. Failure messages print the input as UTF-8, which means that they rely on the encoder
 * under test.
 */
#include "RtlString.h"

#include <gtest/gtest.h>

#include "RtlExcept.h"

using namespace Quonix;

// ---------------------------------------------------------------------------------------------
// UTF-8 <-> UTF-16

TEST(Utf, DecodesValidTextOfEveryLength) {
  // One character of each UTF-8 length from 1 to 4 bytes, plus the highest code point.
  const std::string text = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF";  // A é € 😀 U+10FFFF
  const String expected = u"A\u00E9\u20AC\U0001F600\U0010FFFF";
  EXPECT_EQ(Utf8ToString(text), expected);
  EXPECT_EQ(Utf8Encode(expected), text);
  EXPECT_EQ(Utf8ByteLength(expected), text.size());
  // The explicit length keeps the embedded zero in the text, and the conversion must not stop
  // there.
  EXPECT_EQ(Utf8ToString(std::string("a\0b", 3)), String(u"a\0b", 3));
}

// A malformed sequence is replaced as a whole, lead byte and its continuation bytes together: F4
// 90 80 80 gives one U+FFFD. Bytes that cannot start a sequence count singly, so F8 FF FE gives
// three. A byte that cannot continue the sequence is not swallowed: E2 82 z gives U+FFFD and then
// z.
TEST(Utf, InvalidUtf8BecomesOneReplacementPerBadSequence) {
  const String R = u"\uFFFD";
  const struct {
    const char* Name;
    std::string In;
    String Out;
  } cases[] = {
      {"lone continuation", "a\x80z", u"a" + R + u"z"},
      {"invalid bytes", "\xF8\xFF\xFE", R + R + R},
      {"leads without continuation", "\xC3\xE2\xF0x", R + R + R + u"x"},
      {"overlong 2-byte /", "\xC0\xAF", R},
      {"overlong 3-byte", "\xE0\x80\xAF", R},
      {"overlong 4-byte", "\xF0\x80\x80\xAF", R},
      {"encoded surrogate", "\xED\xA0\x80", R},
      {"above U+10FFFF", "\xF4\x90\x80\x80", R},
      {"truncated at end", "ab\xE2\x82", u"ab" + R},
      {"truncated 4-byte at end", "\xF0\x9F\x98", R},
      {"truncated before ASCII", "\xE2\x82z", R + u"z"},
      {"truncated before lead", "\xC3\xE2\x82\xAC", R + u"\u20AC"},
      {"extra continuation", "\xC3\xA9\xA9", u"\u00E9" + R},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8ToString(c.In), c.Out) << c.Name;
    // The bounded decoder agrees, and counts what it would write.
    String buf(c.In.size(), u'\0');
    // The input's byte count is enough room, since no UTF-8 sequence decodes to more UTF-16 units
    // than it has bytes. The result is then cut to the number of units written.
    buf.resize(Utf8DecodeToBuf(c.In, buf.data(), buf.size()));
    EXPECT_EQ(buf, c.Out) << c.Name;
    // With a null buffer and unlimited capacity the decoder just counts.
    EXPECT_EQ(Utf8DecodeToBuf(c.In, nullptr, SIZE_MAX), c.Out.size()) << c.Name;
  }
}

TEST(Utf, LoneSurrogatesEncodeAsReplacement) {
  const std::string fffd = "\xEF\xBF\xBD";
  EXPECT_EQ(Utf8Encode(String(1, u'\xD800')), fffd);
  EXPECT_EQ(Utf8Encode(String(1, u'\xDC00')), fffd);
  // Low before high is not a pair, so the two surrogates give two replacements.
  EXPECT_EQ(Utf8Encode(u"a" + String(1, u'\xDC00') + String(1, u'\xD800') + u"b"), "a" + fffd + fffd + "b");
  EXPECT_EQ(Utf8Encode(String(1, u'\xD83D')), fffd);  // high surrogate at the very end
  EXPECT_EQ(Utf8ByteLength(String(1, u'\xD83D')), 3u);
}

TEST(Utf, RoundTripOfEveryCodePoint) {
  String all;
  // Covers the first two planes completely and takes every 97th code point above them, which keeps
  // the text small.
  for (uint32_t c = 0; c <= 0x10FFFF; c += (c < 0x20000 ? 1 : 97)) {
    // A lone surrogate would encode as U+FFFD and could not come back unchanged.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    if (c < 0x10000) {
      all += static_cast<char16_t>(c);
    } else {
      // Builds the surrogate pair by hand, independently of the code under test. For U+1F600 the
      // offset is F600, whose upper bits 3D give D83D and whose lower ten bits 200 give DE00.
      all += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      all += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  std::string utf8 = Utf8Encode(all);
  EXPECT_EQ(utf8.size(), Utf8ByteLength(all));
  EXPECT_EQ(Utf8ToString(utf8), all);
}

TEST(Utf, BufferedConversionsNeverCutASequence) {
  const String s = u"a\u00E9\U0001F600";  // 1 + 2 + 4 bytes
  char buf[8];
  EXPECT_EQ(Utf8EncodeToBuf(s, buf, 7), 7u);
  // Returns the bytes of the characters that fit whole: 1 + 2 fit into 6, while the 4 of the emoji
  // would need 7.
  EXPECT_EQ(Utf8EncodeToBuf(s, buf, 6), 3u);  // the emoji does not fit
  EXPECT_EQ(Utf8EncodeToBuf(s, buf, 2), 1u);
  EXPECT_EQ(std::string(buf, 1), "a");

  const std::string u = "a\xC3\xA9\xF0\x9F\x98\x80";
  for (size_t cut = 0; cut <= u.size(); ++cut) {
    size_t keep = Utf8CompleteLength(u.data(), cut);
    // The complete characters end at bytes 1, 3 and 7, so a cut falls back to the nearest of these
    // at or below it. A cut at 5, inside the emoji, keeps 3.
    size_t expected = cut <= 1 ? cut : cut == 2 ? 1 : cut < 7 ? 3 : 7;
    EXPECT_EQ(keep, expected) << "cut at " << cut;
  }

  char16_t out[4];
  EXPECT_EQ(Utf8DecodeToBuf(u, out, 4), 4u);
  EXPECT_EQ(Utf8DecodeToBuf(u, out, 3), 2u);  // the pair does not fit whole
  EXPECT_EQ(Utf8DecodeToBuf(u, nullptr, SIZE_MAX), 4u);
}

// ---------------------------------------------------------------------------------------------
// Search, copy, edit

TEST(Strings, PositionsAreOneBased) {
  EXPECT_EQ(Pos(u"lo", u"hello lo"), 4);
  // The start index is one-based too, and the result still counts from the beginning of the text.
  // An empty needle or a start outside the text gives 0.
  EXPECT_EQ(Pos(u"lo", u"hello lo", 5), 7);
  EXPECT_EQ(PosEx(u"lo", u"hello lo", 4), 4);
  EXPECT_EQ(Pos(u"x", u"hello"), 0);
  EXPECT_EQ(Pos(u"", u"hello"), 0);
  EXPECT_EQ(Pos(u"h", u"hello", 0), 0);
  EXPECT_EQ(Pos(u"o", u"hello", 6), 0);

  EXPECT_EQ(Copy(u"hello", 2, 3), u"ell");
  // A start below 1 counts as 1 and the count stays whole, so two characters come back.
  EXPECT_EQ(Copy(u"hello", 0, 2), u"he");
  EXPECT_EQ(Copy(u"hello", 4, 100), u"lo");
  EXPECT_EQ(Copy(u"hello", 6, 1), u"");
  EXPECT_EQ(Copy(u"hello", 2, -1), u"");

  String s = u"hello";
  Delete(s, 2, 2);
  EXPECT_EQ(s, u"hlo");
  // Unlike Copy, Delete does nothing when the start lies outside the text, even if the count would
  // reach into it.
  Delete(s, 0, 5);
  Delete(s, 9, 1);
  EXPECT_EQ(s, u"hlo");
  Delete(s, 3, 100);
  EXPECT_EQ(s, u"hl");
  Insert(u"XY", s, 2);
  EXPECT_EQ(s, u"hXYl");
  // Insert clamps its index: below 1 means the front, past the end means the back.
  Insert(u"<", s, -3);
  Insert(u">", s, 99);
  EXPECT_EQ(s, u"<hXYl>");

  EXPECT_EQ(StringOfChar(u'=', 3), u"===");
  EXPECT_EQ(StringOfChar(u'=', -1), u"");
  // Finds the last character that is any of the delimiters, here the dot at 15 and not the slash
  // at 10.
  EXPECT_EQ(LastDelimiter(u"/\\.", u"dir/sub.d/file.txt"), 15);
  EXPECT_EQ(LastDelimiter(u"/", u"file"), 0);
}

TEST(Strings, TrimQuoteAndDequote) {
  EXPECT_EQ(Trim(u"\t a b \r\n"), u"a b");
  EXPECT_EQ(TrimLeft(u"  a "), u"a ");
  EXPECT_EQ(TrimRight(u"  a "), u"  a");
  EXPECT_EQ(Trim(u"   "), u"");
  EXPECT_EQ(Trim(u"\u00A0a\u00A0"), u"\u00A0a\u00A0");  // only characters up to U+0020 are trimmed

  EXPECT_EQ(QuotedStr(u"it's"), u"'it''s'");
  EXPECT_EQ(AnsiQuotedStr(u"a\"b", u'"'), u"\"a\"\"b\"");
  // Reading stops at the closing quote, so 'ab'cd gives ab. Text without an opening quote, or with
  // no second quote as in 'open, comes back as it is, but a lone quote gives an empty text.
  const struct {
    String In, Out;
  } dequote[] = {
      {u"'it''s'", u"it's"},  {u"''", u""},          {u"plain", u"plain"}, {u"'open", u"'open"},
      {u"'ab'cd", u"ab"},     {u"'ab''", u"ab'"},    {u"'", u""},          {u"", u""},
  };
  for (const auto& c : dequote) EXPECT_EQ(AnsiDequotedStr(c.In, u'\''), c.Out) << Utf8Encode(c.In);
  EXPECT_EQ(AnsiDequotedStr(AnsiQuotedStr(u"x\"y\"\"", u'"'), u'"'), u"x\"y\"\"");
}

TEST(Strings, StringReplace) {
  using enum TReplaceFlag;
  // Replaced text is not searched again, or the last case would never end. The Deseret case needs
  // folding by code point: both letters start with the surrogate D801 and differ just in the
  // second unit.
  const struct {
    String S, Old, New;
    TReplaceFlags Flags;
    String Out;
  } cases[] = {
      {u"aXbXc", u"X", u"--", {}, u"a--bXc"},
      {u"aXbXc", u"X", u"--", {rfReplaceAll}, u"a--b--c"},
      {u"aXbxc", u"x", u"_", {rfReplaceAll, rfIgnoreCase}, u"a_b_c"},
      {u"aXbxc", u"x", u"_", {rfReplaceAll}, u"aXb_c"},
      {u"aaa", u"aa", u"b", {rfReplaceAll}, u"ba"},  // no overlapping matches
      {u"abc", u"", u"x", {rfReplaceAll}, u"abc"},
      {u"abc", u"b", u"", {}, u"ac"},
      {u"STRASSE", u"ß", u"x", {rfIgnoreCase}, u"STRASSE"},  // simple folding: ß is not SS
      {u"ÄöÜ äÖü", u"äöü", u"#", {rfReplaceAll, rfIgnoreCase}, u"# #"},
      {u"\U00010400\U00010428", u"\U00010428", u"d", {rfReplaceAll, rfIgnoreCase}, u"dd"},  // Deseret
      {u"ab", u"ab", u"abab", {rfReplaceAll}, u"abab"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(StringReplace(c.S, c.Old, c.New, c.Flags), c.Out) << Utf8Encode(c.S) << " / " << Utf8Encode(c.Old);
}

TEST(Strings, AdjustLineBreaks) {
  EXPECT_EQ(String(sLineBreak), u"\r\n");
  // CR LF is one break, but LF CR is two, which is why d and e end up two lines apart.
  EXPECT_EQ(AdjustLineBreaks(u"a\nb\rc\r\nd\n\re"), u"a\r\nb\r\nc\r\nd\r\n\r\ne");
  EXPECT_EQ(AdjustLineBreaks(u"a\r\nb\rc\n", TTextLineBreakStyle::tlbsLF), u"a\nb\nc\n");
}

TEST(Strings, IntegerText) {
  EXPECT_EQ(IntToStr(-5), u"-5");
  EXPECT_EQ(IntToStr(INT64_MIN), u"-9223372036854775808");
  EXPECT_EQ(IntToStr(UINT64_MAX), u"18446744073709551615");
  EXPECT_EQ(IntToStr(4000000000u), u"4000000000");
  EXPECT_EQ(IntToHex(255, 4), u"00FF");
  // The digit count is a minimum and never cuts the value.
  EXPECT_EQ(IntToHex(0xDEADBEEFull, 2), u"DEADBEEF");
  EXPECT_EQ(IntToHex(0, 0), u"0");
}

TEST(Strings, StrToIntTable) {
  // Decimal text must fit the signed range, while hexadecimal text may fill all bits: $FFFFFFFF is
  // -1 in 32 bits but 4294967295 in 64. Leading spaces are accepted, trailing ones are not.
  const struct {
    String In;
    bool Ok32;
    int V32;
    bool Ok64;
    int64_t V64;
  } cases[] = {
      {u"0", true, 0, true, 0},
      {u"123", true, 123, true, 123},
      {u"-123", true, -123, true, -123},
      {u"+7", true, 7, true, 7},
      {u"  42", true, 42, true, 42},
      {u"2147483647", true, INT32_MAX, true, INT32_MAX},
      {u"-2147483648", true, INT32_MIN, true, INT32_MIN},
      {u"2147483648", false, 0, true, 2147483648LL},
      {u"-2147483649", false, 0, true, -2147483649LL},
      {u"9223372036854775807", false, 0, true, INT64_MAX},
      {u"-9223372036854775808", false, 0, true, INT64_MIN},
      {u"9223372036854775808", false, 0, false, 0},
      {u"99999999999999999999999", false, 0, false, 0},
      {u"$FF", true, 255, true, 255},
      {u"0x1f", true, 31, true, 31},
      {u"-$10", true, -16, true, -16},
      {u"$FFFFFFFF", true, -1, true, 0xFFFFFFFFLL},
      {u"$100000000", false, 0, true, 0x100000000LL},
      {u"$FFFFFFFFFFFFFFFF", false, 0, true, -1},
      {u"", false, 0, false, 0},
      {u"-", false, 0, false, 0},
      {u"$", false, 0, false, 0},
      {u"12 ", false, 0, false, 0},
      {u"1.5", false, 0, false, 0},
      {u"$G1", false, 0, false, 0},
      {u"\uFF11", false, 0, false, 0},  // full-width digit
  };
  for (const auto& c : cases) {
    int v32 = 0;
    int64_t v64 = 0;
    EXPECT_EQ(TryStrToInt(c.In, v32), c.Ok32) << Utf8Encode(c.In);
    // The output value is compared after a success only, so the table makes no promise about it
    // after a failure.
    if (c.Ok32) {
      EXPECT_EQ(v32, c.V32) << Utf8Encode(c.In);
    }
    EXPECT_EQ(TryStrToInt64(c.In, v64), c.Ok64) << Utf8Encode(c.In);
    if (c.Ok64) {
      EXPECT_EQ(v64, c.V64) << Utf8Encode(c.In);
    }
    // No row has the value -99, so the default cannot be mistaken for a parsed number.
    EXPECT_EQ(StrToIntDef(c.In, -99), c.Ok32 ? c.V32 : -99);
  }
  try {
    StrToInt(u"12x");
    FAIL() << "no error";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.GetMessage(), u"'12x' is not a valid integer value");
  }
  EXPECT_THROW(StrToInt64(u"9223372036854775808"), EConvertError);
  EXPECT_EQ(StrToInt64(u"$7FFFFFFFFFFFFFFF"), INT64_MAX);
}

// ---------------------------------------------------------------------------------------------
// Locale-aware compare (ICU) and character classes

TEST(Strings, AnsiCompareAndCharacterClasses) {
  EXPECT_EQ(AnsiCompareText(u"ÄBC", u"äbc"), 0);
  EXPECT_TRUE(AnsiSameText(u"ÄBC", u"äbc"));
  EXPECT_NE(AnsiCompareStr(u"ÄBC", u"äbc"), 0);
  EXPECT_NE(CompareText(u"ÄBC", u"äbc"), 0);  // the ASCII fold leaves Ä alone
  EXPECT_EQ(UpperCase(u"äbc"), u"äBC");

  EXPECT_TRUE(IsLetter(u'ß'));
  EXPECT_TRUE(IsLetter(u'Ж'));
  EXPECT_FALSE(IsLetter(u'1'));
  EXPECT_TRUE(IsDigit(u'7'));
  EXPECT_TRUE(IsDigit(u'\u0663'));  // Arabic-Indic three
  EXPECT_FALSE(IsDigit(u'x'));
}

TEST(Strings, CompareMem) {
  const char a[] = "abcd", b[] = "abXd";
  EXPECT_TRUE(CompareMem(a, b, 2));
  // The blocks differ at index 2, so a length of 2 stops just before the difference.
  EXPECT_FALSE(CompareMem(a, b, 3));
  EXPECT_TRUE(CompareMem(nullptr, nullptr, 0));
}
