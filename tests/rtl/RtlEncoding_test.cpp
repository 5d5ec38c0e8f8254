/*
 * Checks TEncoding against exact bytes in both directions: the standard encodings, code pages and
 * charset names looked up through GetEncoding, preamble detection and decoding in blocks. Expected
 * values are spelled out with the two B helpers, and kText supplies one mixed text to several
 * tests. The standard encodings are plain pointers that compare equal from call to call, while
 * what GetEncoding returns is kept in a unique_ptr. Two ways of encoding are held against each
 * other: GetBytes writes a replacement where a character does not fit, TryGetBytes refuses and
 * leaves its output alone.
 */
#include "RtlEncoding.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "RtlString.h"

using namespace Quonix;

namespace {

// Takes ints so that values such as 0xEF can be listed without a cast each. Expected bytes that
// contain a zero need this form.
TBytes B(std::initializer_list<int> bytes) {
  TBytes r;
  for (int b : bytes) r.push_back(static_cast<uint8_t>(b));
  return r;
}

// A literal passed here is measured up to its first NUL, so it suits only byte strings without
// zeros.
TBytes B(std::string_view s) { return TBytes(s.begin(), s.end()); }

// One character for each UTF-8 length from 1 to 4 bytes, but five UTF-16 units, so code that
// confuses units with characters gives a wrong count.
const String kText = u"a\u00E9\u20AC\U0001F600";  // a é € 😀 (a surrogate pair)

}  // namespace

TEST(Encoding, StandardEncodingsRoundTripWithExactBytes) {
  // The UTF-16 rows show the pair at work: 0x1F600 - 0x10000 = 0xF600, whose upper ten bits 0x3D
  // give D83D and lower ten bits 0x200 give DE00. Little endian stores that as 3D D8 00 DE, big
  // endian as D8 3D DE 00.
  const struct {
    TEncoding* Enc;
    TBytes Bytes;
    TBytes Preamble;
    int CodePage;
  } cases[] = {
      {TEncoding::UTF8(), B("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), B({0xEF, 0xBB, 0xBF}), 65001},
      {TEncoding::Unicode(), B({0x61, 0, 0xE9, 0, 0xAC, 0x20, 0x3D, 0xD8, 0x00, 0xDE}), B({0xFF, 0xFE}), 1200},
      {TEncoding::BigEndianUnicode(), B({0, 0x61, 0, 0xE9, 0x20, 0xAC, 0xD8, 0x3D, 0xDE, 0x00}), B({0xFE, 0xFF}), 1201},
      {TEncoding::ANSI(), B("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), TBytes{}, 65001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.Enc->GetEncodingName()));
    EXPECT_EQ(c.Enc->GetBytes(kText), c.Bytes);
    EXPECT_EQ(c.Enc->GetString(c.Bytes), kText);
    EXPECT_EQ(c.Enc->GetByteCount(kText), c.Bytes.size());
    EXPECT_EQ(c.Enc->GetPreamble(), c.Preamble);
    EXPECT_EQ(c.Enc->GetCodePage(), c.CodePage);
    EXPECT_TRUE(TEncoding::IsStandardEncoding(c.Enc));
  }
  // ANSI yields the same bytes and code page as UTF-8 in the table above. What sets it apart there
  // is its empty preamble.
  EXPECT_EQ(TEncoding::Default(), TEncoding::ANSI());
  // Convert goes through the character: E2 82 AC decodes to U+20AC, which is written as 20 AC. No
  // preamble is put in front.
  EXPECT_EQ(TEncoding::Convert(TEncoding::UTF8(), TEncoding::BigEndianUnicode(), B("\xE2\x82\xAC")), B({0x20, 0xAC}));
}

TEST(Encoding, MalformedInputIsReplacedNotDropped) {
  // UTF-16: a lone surrogate passes through unchanged; an odd last byte becomes U+FFFD.
  const String lone = u"x" + String(1, u'\xD800');
  EXPECT_EQ(TEncoding::Unicode()->GetString(TEncoding::Unicode()->GetBytes(lone)), lone);
  // Three bytes hold one whole unit, 61 00, and half of a second one.
  EXPECT_EQ(TEncoding::Unicode()->GetString(B({0x61, 0x00, 0x62})), u"a\uFFFD");
  // UTF-8: a lone surrogate is written as U+FFFD.
  EXPECT_EQ(TEncoding::UTF8()->GetBytes(lone), B("x\xEF\xBF\xBD"));
  EXPECT_EQ(TEncoding::UTF8()->GetString(B("a\xFF")), u"a\uFFFD");
  // ASCII: one '?' per character that does not fit (a pair counts once); high bytes read as U+FFFD.
  EXPECT_EQ(TEncoding::ASCII()->GetBytes(kText), B("a???"));
  EXPECT_EQ(TEncoding::ASCII()->GetString(B("a\x80")), u"a\uFFFD");
  EXPECT_TRUE(TEncoding::ASCII()->IsSingleByte());

  // The range arguments are a start index and a byte count, checked against the three bytes here.
  // Start 1 with count 2 just fits; start 2 with count 2 would end at 4. A start of 4 is refused
  // even though the count is 0.
  const TBytes buf = B("abc");
  EXPECT_EQ(TEncoding::ANSI()->GetString(buf, 1, 2), u"bc");
  EXPECT_THROW(TEncoding::ANSI()->GetString(buf, 2, 2), EEncodingError);
  EXPECT_THROW(TEncoding::ANSI()->GetString(buf, 4, 0), EEncodingError);
}

// The exact form: every character has its bytes, or the first that has none is told and nothing
// is written. A lone surrogate has bytes in no encoding; a pair is one character.
TEST(Encoding, TryGetBytesRefusesWhatTheEncodingCannotHold) {
  const String high(1, u'\xD83D'), low(1, u'\xDE00');
  // npos can never be a real index, so it marks the rows where the whole text has bytes.
  const size_t ok = StringView::npos;
  const struct {
    const char16_t* Name;
    String Text;
    // An index in UTF-16 units, pointing at the first unit of the character that failed. For GBK,
    // U+4E2D is unit 0 and has bytes, so the pair behind it is reported at 1.
    size_t Failed;  // npos: held, and Bytes are its bytes (empty Bytes: read back instead)
    TBytes Bytes;
  } cases[] = {
      {u"WINDOWS-1252", u"a\u00E9\u20AC", ok, B({0x61, 0xE9, 0x80})},
      {u"WINDOWS-1252", u"ab\u0436", 2, {}},
      {u"WINDOWS-1252", u"a\U0001F600b", 1, {}},
      {u"ISO-8859-1", u"\u00E9\u00FF", ok, B({0xE9, 0xFF})},
      {u"ISO-8859-1", u"x\u20AC", 1, {}},
      {u"WINDOWS-1251", u"\u041F\u0440\u0438", ok, B({0xCF, 0xF0, 0xE8})},
      {u"WINDOWS-1251", u"\u041F\u00E9", 1, {}},
      {u"GBK", u"\u4E2D", ok, B({0xD6, 0xD0})},
      {u"GBK", u"\u4E2D\U0001F600", 1, {}},
      {u"GB18030", u"\u4E2D\U0001F600", ok, {}},
      {u"ISO-2022-JP", u"A\u6F22", ok, {}},
      {u"ISO-2022-JP", u"A\u20AC", 1, {}},
      {u"WINDOWS-1252", u"a" + high + u"b", 1, {}},
      {u"WINDOWS-1252", u"ab" + high, 2, {}},
      {u"ISO-8859-1", low + u"a", 0, {}},
      {u"UTF-8", u"a\U0001F600", ok, B("a\xF0\x9F\x98\x80")},
      {u"UTF-8", u"x" + low, 1, {}},
      {u"UTF-8", u"xy" + high, 2, {}},
      {u"UTF-16LE", high + u"a", 0, {}},
      {u"UTF-16BE", u"\U0001F600", ok, B({0xD8, 0x3D, 0xDE, 0x00})},
      {u"US-ASCII", u"abc", ok, B("abc")},
      {u"US-ASCII", u"ab\u00E9", 2, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8Encode(String(c.Name) + u" " + c.Text));
    std::unique_ptr<TEncoding> e = TEncoding::GetEncoding(String(c.Name));
    // Both outputs start with values that no row expects, so a refusal that touches the bytes, or
    // forgets to set the index, shows up.
    TBytes bytes = B("kept");
    size_t failed = 99;
    const bool held = e->TryGetBytes(c.Text, bytes, failed);
    EXPECT_EQ(held, c.Failed == ok);
    if (!held) {
      EXPECT_EQ(failed, c.Failed);
      EXPECT_EQ(bytes, B("kept"));
    } else if (!c.Bytes.empty()) {
      EXPECT_EQ(bytes, c.Bytes);
    } else {
      // Rows without listed bytes are checked by decoding again, which must give back the same
      // text.
      EXPECT_EQ(e->GetString(bytes), c.Text);
    }
    // The replacing form still writes a replacement where the exact one refuses.
    if (!held) {
      EXPECT_FALSE(e->GetBytes(c.Text).empty());
    }
  }
}

TEST(Encoding, BufferEncodingDetectsPreambles) {
  const struct {
    TBytes Buffer;
    TEncoding* Expected;
    int Length;
  } cases[] = {
      {B({0xEF, 0xBB, 0xBF, 'a'}), TEncoding::UTF8(), 3},
      {B({0xFF, 0xFE, 'a', 0}), TEncoding::Unicode(), 2},
      {B({0xFE, 0xFF, 0, 'a'}), TEncoding::BigEndianUnicode(), 2},
      {B({0xEF, 0xBB}), TEncoding::ANSI(), 0},  // too short for the UTF-8 preamble
      {B("plain"), TEncoding::ANSI(), 0},
      {TBytes{}, TEncoding::ANSI(), 0},
  };
  for (const auto& c : cases) {
    TEncoding* e = nullptr;
    // The return value is the number of bytes to skip before the text, and the null pointer passed
    // in asks for the encoding to be chosen.
    EXPECT_EQ(TEncoding::GetBufferEncoding(c.Buffer, e), c.Length);
    EXPECT_EQ(e, c.Expected);
  }
  // Without a preamble the third argument decides. The rows above leave it out and get ANSI.
  TEncoding* e = nullptr;
  EXPECT_EQ(TEncoding::GetBufferEncoding(B("x"), e, TEncoding::Unicode()), 0);
  EXPECT_EQ(e, TEncoding::Unicode());

  // With an encoding given: its preamble's length when present, else 0; the encoding stays.
  e = TEncoding::UTF8();
  EXPECT_EQ(TEncoding::GetBufferEncoding(B({0xEF, 0xBB, 0xBF}), e), 3);
  // FF FE is the preamble of another encoding. A given encoding is compared with its own preamble
  // only, so nothing is skipped.
  EXPECT_EQ(TEncoding::GetBufferEncoding(B({0xFF, 0xFE}), e), 0);
  EXPECT_EQ(e, TEncoding::UTF8());
  e = TEncoding::ANSI();
  // ANSI has an empty preamble, so even the UTF-8 mark counts as text here and the length is 0.
  EXPECT_EQ(TEncoding::GetBufferEncoding(B({0xEF, 0xBB, 0xBF}), e), 0);

  // Preamble + text round trip: detect, skip, decode.
  for (TEncoding* enc : {TEncoding::UTF8(), TEncoding::Unicode(), TEncoding::BigEndianUnicode()}) {
    TBytes file = enc->GetPreamble();
    TBytes body = enc->GetBytes(kText);
    file.insert(file.end(), body.begin(), body.end());
    TEncoding* found = nullptr;
    int skip = TEncoding::GetBufferEncoding(file, found);
    EXPECT_EQ(found, enc);
    // Decoding starts behind the preamble and the count shrinks by the same amount; the full size
    // would run past the end and throw.
    EXPECT_EQ(found->GetString(file, static_cast<size_t>(skip), file.size() - static_cast<size_t>(skip)), kText);
  }
}

TEST(Encoding, CodePagesThroughIconv) {
  auto cp1252 = TEncoding::GetEncoding(1252);
  EXPECT_EQ(cp1252->GetCodePage(), 1252);
  EXPECT_TRUE(cp1252->IsSingleByte());
  // A code page object is not one of the shared standard instances, even where it is as common as
  // this one.
  EXPECT_FALSE(TEncoding::IsStandardEncoding(cp1252.get()));
  // Six UTF-16 units become five bytes, because the surrogate pair is replaced by a single '?'.
  EXPECT_EQ(cp1252->GetBytes(u"\u20AC\u00E9\u0416z\U0001F600"), B("\x80\xE9?z?"));  // Ж and 😀 are not in it
  EXPECT_EQ(cp1252->GetString(B("\x80\xE9\x81z")), u"\u20AC\u00E9\uFFFDz");          // 0x81 is unassigned

  EXPECT_EQ(TEncoding::GetEncoding(850)->GetBytes(u"\u00E9"), B("\x82"));
  EXPECT_EQ(TEncoding::GetEncoding(u"ISO-8859-15")->GetBytes(u"\u20AC"), B("\xA4"));
  EXPECT_EQ(TEncoding::GetEncoding(u"windows-1252")->GetCodePage(), 1252);
  EXPECT_EQ(TEncoding::GetEncoding(u"koi8-r")->GetString(B("\xE1")), u"\u0410");

  // Multi-byte charsets keep characters whole, including those beyond the BMP.
  auto sjis = TEncoding::GetEncoding(932);
  const TBytes jp = sjis->GetBytes(u"\u65E5\u672Ca");
  // The literal is split because 'a' is a hex digit and would otherwise be read as part of the
  // \x7B escape.
  EXPECT_EQ(jp, B("\x93\xFA\x96\x7B" "a"));
  EXPECT_EQ(sjis->GetString(jp), u"\u65E5\u672Ca");
  EXPECT_FALSE(sjis->IsSingleByte());
  auto gb = TEncoding::GetEncoding(54936);
  EXPECT_EQ(gb->GetString(gb->GetBytes(kText)), kText);
  // One little-endian 32-bit unit: 0x0001F600 is stored as 00 F6 01 00.
  EXPECT_EQ(TEncoding::GetEncoding(12000)->GetBytes(u"\U0001F600"), B({0x00, 0xF6, 0x01, 0x00}));

  // A stateful charset ends in its initial shift state.
  auto iso2022 = TEncoding::GetEncoding(50220);
  const TBytes shifted = iso2022->GetBytes(u"\u65E5");
  // Must stop the test on failure, since the next line steps back three bytes from the end.
  ASSERT_GE(shifted.size(), 3u);
  // ESC ( B switches back to ASCII. Without it, text appended later would be read in the Japanese
  // set.
  EXPECT_EQ(TBytes(shifted.end() - 3, shifted.end()), B("\x1B(B"));
  EXPECT_EQ(iso2022->GetString(shifted), u"\u65E5");

  // Standard code pages and names give the standard behaviour.
  EXPECT_EQ(TEncoding::GetEncoding(65001)->GetPreamble(), B({0xEF, 0xBB, 0xBF}));
  EXPECT_EQ(TEncoding::GetEncoding(u"utf-16")->GetBytes(u"a"), B({'a', 0}));
  EXPECT_EQ(TEncoding::GetEncoding(u"UTF-16BE")->GetBytes(u"a"), B({0, 'a'}));
  EXPECT_EQ(TEncoding::GetEncoding(0)->GetPreamble(), TBytes{});
  EXPECT_EQ(TEncoding::GetEncoding(20127)->GetBytes(u"\u00E9"), B("?"));

  EXPECT_THROW(TEncoding::GetEncoding(12345), EEncodingError);
  EXPECT_THROW(TEncoding::GetEncoding(-1), EEncodingError);
  EXPECT_THROW(TEncoding::GetEncoding(u"no-such-charset"), EEncodingError);
  // iconv itself takes "//TRANSLIT" as an option that swaps in similar characters, so a name
  // carrying it has to be refused rather than passed on.
  EXPECT_THROW(TEncoding::GetEncoding(u"ASCII//TRANSLIT"), EEncodingError);
  EXPECT_THROW(TEncoding::GetEncoding(u""), EEncodingError);
}

TEST(Encoding, BlockReadersFindCharacterBoundaries) {
  const TBytes u8 = TEncoding::UTF8()->GetBytes(kText);  // 1 + 2 + 3 + 4 bytes
  // Offsets at which a character of kText starts or the text ends. The expected count is the
  // largest one not beyond the cut: a cut at 5 falls inside the three-byte character at 3 to 5, so
  // 3 bytes are complete.
  const size_t boundaries[] = {0, 1, 3, 6, 10};
  for (size_t cut = 0; cut <= u8.size(); ++cut) {
    size_t expected = 0;
    for (size_t b : boundaries)
      if (b <= cut) expected = b;
    EXPECT_EQ(TEncoding::UTF8()->GetCompleteByteCount(u8.data(), cut), expected) << "UTF-8 cut " << cut;
  }
  const TBytes u16 = TEncoding::Unicode()->GetBytes(kText);  // 2 + 2 + 2 + 4 bytes
  EXPECT_EQ(TEncoding::Unicode()->GetCompleteByteCount(u16.data(), 5), 4u);  // half a unit
  EXPECT_EQ(TEncoding::Unicode()->GetCompleteByteCount(u16.data(), 8), 6u);  // half a pair
  EXPECT_EQ(TEncoding::Unicode()->GetCompleteByteCount(u16.data(), 10), 10u);
  auto sjis = TEncoding::GetEncoding(932);
  const TBytes jp = sjis->GetBytes(u"a\u65E5");
  // The first byte of the two-byte character is held back, leaving only the 'a'.
  EXPECT_EQ(sjis->GetCompleteByteCount(jp.data(), 2), 1u);
  EXPECT_EQ(sjis->GetCompleteByteCount(jp.data(), 3), 3u);

  // Encodings that keep a state across characters decode only whole: block readers are refused
  // instead of getting wrong text; the others decode block by block as they do whole.
  for (const char16_t* name : {u"ISO-2022-JP", u"ISO-2022-KR", u"UTF-7", u"IBM930"}) {
    auto enc = TEncoding::GetEncoding(name);
    EXPECT_TRUE(enc->IsStateful()) << Utf8Encode(name);
    EXPECT_FALSE(enc->IsSingleByte()) << Utf8Encode(name);
    const TBytes bytes = enc->GetBytes(u"a\u65E5\uD55Cb");
    EXPECT_THROW(enc->GetCompleteByteCount(bytes.data(), bytes.size()), EEncodingError) << Utf8Encode(name);
  }
  // Not each of these charsets has all the characters: CP932 lacks é and CP850 the Japanese ones.
  // The pieces are therefore compared with the whole decoding, not with this text.
  const String text = u"a\u65E5\u00E9\u672Cb\u65E5";
  for (const char16_t* name : {u"CP932", u"EUC-JP", u"GB18030", u"BIG5", u"CP850", u"UTF-16LE"}) {
    auto enc = TEncoding::GetEncoding(name);
    EXPECT_FALSE(enc->IsStateful()) << Utf8Encode(name);
    const TBytes bytes = enc->GetBytes(text);
    const String whole = enc->GetString(bytes);
    for (size_t block = 1; block <= 3; ++block) {
      String pieces;
      size_t at = 0;
      while (at < bytes.size()) {
        size_t n = enc->GetCompleteByteCount(bytes.data() + at, std::min(block, bytes.size() - at));
        // Zero means that the block ends inside its first character. Four more bytes are enough to
        // complete it, as the longest character in these encodings has four, so the loop always
        // moves on.
        if (n == 0) n = enc->GetCompleteByteCount(bytes.data() + at, std::min(block + 4, bytes.size() - at));
        pieces += enc->GetString(bytes.data() + at, n);
        at += n;
      }
      EXPECT_EQ(pieces, whole) << Utf8Encode(name) << " in blocks of " << block;
    }
  }
}

// Eight threads share the same two encoding objects and switch between them, in both directions,
// so conversion state shared between threads would mix up the results.
TEST(Encoding, ConvertersArePerThread) {
  auto cp1252 = TEncoding::GetEncoding(1252);
  auto sjis = TEncoding::GetEncoding(932);
  const String latin = u"caf\u00E9 \u20AC", japanese = u"\u65E5\u672C\u8A9E";
  const TBytes latinBytes = cp1252->GetBytes(latin), japaneseBytes = sjis->GetBytes(japanese);
  // Threads only count mismatches. The single assertion runs on the main thread after all have
  // been joined.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 300; ++i) {
        if (cp1252->GetBytes(latin) != latinBytes || sjis->GetString(japaneseBytes) != japanese) ++wrong;
        if (sjis->GetBytes(japanese) != japaneseBytes || cp1252->GetString(latinBytes) != latin) ++wrong;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}
