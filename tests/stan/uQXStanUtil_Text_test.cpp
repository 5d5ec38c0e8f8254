#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

#include "RtlEncoding.h"
#include "RtlFiles.h"
#include "uQXStanErrorCode_fixture.h"
#include "uQXStanUtil.h"

using namespace Quonix;

namespace {

// ASCII, Latin-1, the euro sign, CJK and two characters outside the basic plane.
const String kSample = u"Az \u00E9\u20AC\u4E2D \U0001F600x\U00010348";
const std::string kSampleUtf8 = "Az \xC3\xA9\xE2\x82\xAC\xE4\xB8\xAD \xF0\x9F\x98\x80x\xF0\x90\x8D\x88";

constexpr TQXEncoding kEncodings[] = {TQXEncoding::ecANSI, TQXEncoding::ecUTF8, TQXEncoding::ecUTF16};

std::string Bytes(const void* p, int32_t n) { return std::string(static_cast<const char*>(p), static_cast<size_t>(n)); }

}  // namespace

TEST(StanEncoder, StringFormsRoundTripWithPreambles) {
  TQXBuffer buf;
  TQXEncoder e(&buf);
  EXPECT_EQ(e.Encode(kSample), "");  // ecDefault converts nothing
  EXPECT_EQ(e.GetPreamble(), TBytes());
  e.SetEncoding(TQXEncoding::ecUTF8);
  EXPECT_EQ(e.Encode(kSample), kSampleUtf8);
  EXPECT_EQ(e.GetPreamble(), (TBytes{0xEF, 0xBB, 0xBF}));
  e.SetEncoding(TQXEncoding::ecUTF16);
  EXPECT_EQ(e.GetPreamble(), (TBytes{0xFF, 0xFE}));
  EXPECT_EQ(e.Encode(u"A\U0001F600"), std::string("A\0\x3D\xD8\x00\xDE", 6));
  EXPECT_EQ(e.Decode(std::string("A\0B\0C", 5)), u"AB");  // odd last byte dropped
  for (TQXEncoding enc : kEncodings) {
    SCOPED_TRACE(static_cast<int>(enc));
    e.SetEncoding(enc);
    EXPECT_EQ(e.Decode(e.Encode(kSample)), kSample);
  }
  e.SetEncoding(TQXEncoding::ecANSI);
  EXPECT_EQ(e.GetPreamble(), TBytes());
  EXPECT_EQ(e.Encode(kSample), kSampleUtf8);  // the locale's charset is UTF-8
}

// Every source/destination pair of the pointer forms, with the result in the buffer and in
// caller memory; decoding it again must give the original text.
TEST(StanEncoder, PointerFormsRoundTripEveryPair) {
  TQXBuffer buf, buf2;
  TQXEncoder e(&buf), back(&buf2);
  const std::string ansi = kSampleUtf8;
  for (TQXEncoding dest : kEncodings) {
    for (bool given : {false, true}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(dest)) + (given ? " given" : " buffer"));
      char16_t room[256] = {};
      // UTF-16 source.
      void* out = given ? room : nullptr;
      int32_t n = e.Encode(kSample.data(), static_cast<int32_t>(kSample.size()), out, TQXEncoding::ecDefault, dest);
      if (!given && dest == TQXEncoding::ecUTF16) { EXPECT_EQ(out, static_cast<const void*>(kSample.data())); }
      void* text = nullptr;
      int32_t m = back.Decode(out, n, text, TQXEncoding::ecUTF16, dest);
      EXPECT_EQ(String(static_cast<char16_t*>(text), static_cast<size_t>(m)), kSample);
      if (dest != TQXEncoding::ecUTF16) { EXPECT_EQ(Bytes(out, n), kSampleUtf8); }

      // ANSI source.
      out = given ? room : nullptr;
      n = e.Encode(ansi.data(), static_cast<int32_t>(ansi.size()), out, TQXEncoding::ecANSI, dest);
      if (!given && dest == TQXEncoding::ecANSI) { EXPECT_EQ(out, static_cast<const void*>(ansi.data())); }
      if (dest == TQXEncoding::ecUTF16)
        EXPECT_EQ(String(static_cast<char16_t*>(out), static_cast<size_t>(n)), kSample);
      else
        EXPECT_EQ(Bytes(out, n), kSampleUtf8);

      // Decoding from this encoding to ANSI and to UTF-16.
      for (TQXEncoding target : {TQXEncoding::ecANSI, TQXEncoding::ecUTF16}) {
        const void* src = dest == TQXEncoding::ecUTF16 ? static_cast<const void*>(kSample.data()) : ansi.data();
        int32_t len = dest == TQXEncoding::ecUTF16 ? static_cast<int32_t>(kSample.size()) : static_cast<int32_t>(ansi.size());
        void* r = given ? room : nullptr;
        int32_t k = e.Decode(src, len, r, target, dest);
        if (target == TQXEncoding::ecUTF16)
          EXPECT_EQ(String(static_cast<char16_t*>(r), static_cast<size_t>(k)), kSample);
        else
          EXPECT_EQ(Bytes(r, k), kSampleUtf8);
      }
    }
  }
  // Unsupported directions and empty input.
  void* out = nullptr;
  EXPECT_EQ(e.Encode(ansi.data(), 3, out, TQXEncoding::ecUTF8, TQXEncoding::ecUTF16), 0);
  EXPECT_EQ(e.Encode(kSample.data(), 3, out, TQXEncoding::ecUTF16, TQXEncoding::ecDefault), 0);  // encoder: ecDefault
  EXPECT_EQ(e.Encode(kSample.data(), 0, out, TQXEncoding::ecUTF16, TQXEncoding::ecUTF8), 0);
  EXPECT_EQ(out, buf.GetPtr());
}

TEST(StanEncoder, ANamedCharsetHoldsTheOtherSidesAnsiText) {
  TQXBuffer buf;
  TQXEncoder e(&buf);
  e.SetEncoding(TQXEncoding::ecANSI);
  e.SetCharset(u"WINDOWS-1251");
  ASSERT_TRUE(e.HasCharset());
  // "\xCF\xF0\xE8" is "При" in the set; the process's text is UTF-8.
  const std::string set = "\xCF\xF0\xE8";
  const std::string utf8 = Utf8Encode(u"При");
  EXPECT_EQ(std::string(e.Encode(u"При")), set);
  EXPECT_EQ(e.Decode(set), u"При");
  void* out = nullptr;
  int32_t n = e.FromCharset(set.data(), static_cast<int32_t>(set.size()), out);
  EXPECT_EQ(std::string(static_cast<const char*>(out), static_cast<size_t>(n)), utf8);
  n = e.ToCharset(utf8.data(), static_cast<int32_t>(utf8.size()), out);
  EXPECT_EQ(std::string(static_cast<const char*>(out), static_cast<size_t>(n)), set);
  // Without a set: the process's own text, unchanged.
  e.SetCharset(String());
  EXPECT_FALSE(e.HasCharset());
  EXPECT_EQ(std::string(e.Encode(u"При")), utf8);
  n = e.FromCharset(utf8.data(), static_cast<int32_t>(utf8.size()), out);
  EXPECT_EQ(out, static_cast<const void*>(utf8.data()));
  EXPECT_THROW(e.SetCharset(u"NO-SUCH-SET-X"), EEncodingError);
}

// Text going into the set is exact or refused: a character the set lacks raises 353 naming it and
// the set, in the layers the set was given with, from the string form and the UTF-8 form alike.
TEST(StanEncoder, ACharacterTheSetCannotHoldIsRefusedByName) {
  TQXBuffer buf;
  TQXEncoder e(&buf);
  e.SetEncoding(TQXEncoding::ecANSI);
  e.SetCharset(u"WINDOWS-1252", {u"Phys", u"IB"}, u"WIN1252");
  const struct {
    String Text;
    const char16_t* Character;  // nullptr: held
  } cases[] = {
      {u"caf\u00E9 \u20AC", nullptr},
      {u"ab\u0436", u"U+0436"},
      {u"x\u4E2D", u"U+4E2D"},
      {u"\U0001F600", u"U+1F600"},
      {u"a" + String(1, u'\xDC00'), u"U+DC00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.Text));
    const std::string utf8 = Utf8Encode(c.Text);
    void* out = nullptr;
    String message;
    int code = QuonixTest::ErrorCode([&] { e.Encode(c.Text); }, &message);
    if (!c.Character) {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(e.Decode(std::string(e.Encode(c.Text))), c.Text);
      const int32_t n = e.ToCharset(utf8.data(), static_cast<int32_t>(utf8.size()), out);
      EXPECT_EQ(e.Decode(std::string(static_cast<const char*>(out), static_cast<size_t>(n))), c.Text);
      continue;
    }
    EXPECT_EQ(code, 353);
    EXPECT_EQ(message, String(u"[Quonix][Phys][IB]-353. Character [") + c.Character +
                           u"] cannot be converted to the session's character set [WIN1252]");
    if (c.Text.back() != u'\xDC00') {  // a lone half has no UTF-8 form of its own
      EXPECT_EQ(QuonixTest::ErrorCode([&] { e.ToCharset(utf8.data(), static_cast<int32_t>(utf8.size()), out); }), 353);
    }
  }
  // A password's character is not told.
  String secret;
  EXPECT_EQ(QuonixTest::ErrorCode([&] { e.EncodeSecret(u"pa\u0436ss"); }, &secret), 353);
  EXPECT_EQ(secret.find(u"U+0436"), String::npos) << Utf8Encode(secret);
  EXPECT_NE(secret.find(u"Character [*]"), String::npos) << Utf8Encode(secret);
  // A database error, so that an array execution reports it as the row's error; a parameter's
  // value names the parameter, also as the error's object.
  const std::string utf8 = Utf8Encode(u"x\u0436");
  const struct {
    std::function<void()> Action;
    int Code;
    String Item, Message;
  } errors[] = {
      {[&] { e.Encode(u"\u0436"); }, 353, String(),
       u"[Quonix][Phys][IB]-353. Character [U+0436] cannot be converted to the session's character set [WIN1252]"},
      {[&] {
         void* out = nullptr;
         e.ToCharset(utf8.data(), static_cast<int32_t>(utf8.size()), out, u"NAME");
       },
       354, u"NAME",
       u"[Quonix][Phys][IB]-354. Character [U+0436] of [NAME] cannot be converted to the session's character set "
       u"[WIN1252]"},
  };
  for (const auto& c : errors) {
    try {
      c.Action();
      ADD_FAILURE() << c.Code;
    } catch (const EQXDBEngineException& err) {
      EXPECT_EQ(err.GetQXCode(), c.Code);
      EXPECT_EQ(err.GetMessage(), c.Message) << Utf8Encode(err.GetMessage());
      ASSERT_EQ(err.GetErrorCount(), 1);
      EXPECT_EQ(err.GetErrors(0)->GetErrorCode(), c.Code);
      EXPECT_EQ(err.GetErrors(0)->GetObjName(), c.Item);
    }
  }
}

TEST(StanEncoder, InvalidUtf8BecomesReplacementCharacters) {
  TQXBuffer buf;
  TQXEncoder e(&buf);
  struct Case {
    std::string in;
    String out;
  } cases[] = {
      {"\xF0\x9F\x98" "A", u"\uFFFD" u"A"},      // truncated 4-byte sequence
      {"\xC0\xAF", u"\uFFFD"},                    // overlong
      {"\xED\xA0\x80", u"\uFFFD"},                // encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD"},            // beyond U+10FFFF
      {"a\x80" "b\xFF", u"a\uFFFD" u"b\uFFFD"},  // stray continuation, invalid byte
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
  };
  for (const Case& c : cases) {
    void* out = nullptr;
    int32_t n = e.Decode(c.in.data(), static_cast<int32_t>(c.in.size()), out, TQXEncoding::ecUTF16, TQXEncoding::ecUTF8);
    EXPECT_EQ(String(static_cast<char16_t*>(out), static_cast<size_t>(n)), c.out);
  }
}

namespace {

class TextFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string t = Utf8Encode(GetTempDir()) + "/qxtext.XXXXXX";
    Dir = Utf8ToString(::mkdtemp(t.data()));
    Name = Dir + u"/t.txt";
  }
  void TearDown() override { std::system(("rm -rf '" + Utf8Encode(Dir) + "'").c_str()); }
  std::string Get() const {
    TMemoryStream ms;
    ms.LoadFromFile(Name);
    return std::string(static_cast<char*>(ms.GetMemory()), static_cast<size_t>(ms.GetSize()));
  }
  void Put(const std::string& bytes) const {
    TFileStream fs(Name, fmCreate);
    fs.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  }
  static std::string Encoded(TQXEncoding enc, const String& text) {
    TQXBuffer b;
    TQXEncoder e(&b);
    e.SetEncoding(enc);
    return e.Encode(text);
  }
  // Every line until the stream is exhausted.
  std::vector<String> ReadAll(TQXEncoding enc, TQXTextEndOfLine eol) const {
    TQXTextFile f(Name, true, false, enc, eol);
    std::vector<String> lines;
    while (f.GetStream()->GetPosition() < f.GetStream()->GetSize()) lines.push_back(f.ReadLine());
    EXPECT_EQ(f.ReadLine(), u"");
    return lines;
  }
  String Dir, Name;
};

}  // namespace

TEST_F(TextFileTest, MixedLineEndsReadLineExactlyWhateverTheStyle) {
  const String text = u"one\r\ntwo\nthr\U0001F600e\rfour\r\n\r\n\rlast";
  const std::vector<String> expected = {u"one", u"two", u"thr\U0001F600e", u"four", u"", u"", u"last"};
  for (TQXEncoding enc : kEncodings) {
    Put(Encoded(enc, text));
    for (auto eol : {TQXTextEndOfLine::elDefault, TQXTextEndOfLine::elWindows, TQXTextEndOfLine::elUnix,
                     TQXTextEndOfLine::elMac}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(enc)) + "/" + std::to_string(static_cast<int>(eol)));
      EXPECT_EQ(ReadAll(enc, eol), expected);
    }
  }
}

TEST_F(TextFileTest, WritesLinesInTheStyleAndReadsThemBack) {
  struct Case {
    TQXEncoding enc;
    TQXTextEndOfLine eol;
    std::string bytes;
  } cases[] = {
      {TQXEncoding::ecUTF8, TQXTextEndOfLine::elWindows, "\xEF\xBB\xBF" "a\xC3\xA9\r\n\r\n\xF0\x9F\x98\x80\r\n"},
      {TQXEncoding::ecANSI, TQXTextEndOfLine::elUnix, "a\xC3\xA9\n\n\xF0\x9F\x98\x80\n"},
      {TQXEncoding::ecUTF8, TQXTextEndOfLine::elMac, "\xEF\xBB\xBF" "a\xC3\xA9\r\r\xF0\x9F\x98\x80\r"},
      {TQXEncoding::ecUTF16, TQXTextEndOfLine::elDefault,
       std::string("\xFF\xFE" "a\0\xE9\0\r\0\n\0\r\0\n\0\x3D\xD8\x00\xDE\r\0\n\0", 22)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.eol));
    {
      TQXTextFile f(Name, false, false, c.enc, c.eol);
      f.WriteLine(u"a\u00E9");
      f.WriteLine(u"");
      f.WriteChar(u'\xD83D');  // a surrogate pair given one half at a time
      f.WriteChar(u'\xDE00');
      f.WriteLine(u"");
    }
    EXPECT_EQ(Get(), c.bytes);
    EXPECT_EQ(ReadAll(c.enc, c.eol), (std::vector<String>{u"a\u00E9", u"", u"\U0001F600"}));
  }
}

TEST_F(TextFileTest, PreamblesAndAppending) {
  // A UTF-8 file without the mark is read from its first byte.
  Put("abc\n");
  EXPECT_EQ(ReadAll(TQXEncoding::ecUTF8, TQXTextEndOfLine::elDefault), std::vector<String>{u"abc"});

  // Appending to a UTF-16 file writes no second mark and starts on a new line.
  {
    TQXTextFile f(Name, false, false, TQXEncoding::ecUTF16, TQXTextEndOfLine::elUnix);
    f.WriteText(u"x");
  }
  {
    TQXTextFile f(Name, false, true, TQXEncoding::ecUTF16, TQXTextEndOfLine::elUnix);
    f.WriteLine(u"y");
  }
  EXPECT_EQ(Get(), std::string("\xFF\xFEx\0\n\0y\0\n\0", 10));
  // A file that already ends with a line end gets no empty line.
  {
    TQXTextFile f(Name, false, true, TQXEncoding::ecUTF16, TQXTextEndOfLine::elUnix);
    f.WriteLine(u"z");
  }
  EXPECT_EQ(ReadAll(TQXEncoding::ecUTF16, TQXTextEndOfLine::elUnix), (std::vector<String>{u"x", u"y", u"z"}));

  // Appending to a missing or empty file writes the mark.
  DeleteFile(Name);
  {
    TQXTextFile f(Name, false, true, TQXEncoding::ecUTF8, TQXTextEndOfLine::elUnix);
    f.WriteLine(u"n");
  }
  EXPECT_EQ(Get(), "\xEF\xBB\xBFn\n");
}

// Whatever encoding is asked for, a leading mark decides how the text reads and never reads as a
// character; without a mark the asked encoding holds.
TEST_F(TextFileTest, ALeadingMarkSelectsTheEncodingAndIsNoPartOfTheText) {
  const std::string utf8 = "\xEF\xBB\xBF" "s\xC3\xA9l;\n";
  const std::string utf16 = std::string("\xFF\xFE" "s\0\xE9\0l\0;\0\n\0", 12);
  for (TQXEncoding enc : kEncodings) {
    SCOPED_TRACE(static_cast<int>(enc));
    Put(utf8);
    EXPECT_EQ(ReadAll(enc, TQXTextEndOfLine::elDefault), std::vector<String>{u"s\u00E9l;"});
    Put(utf16);
    EXPECT_EQ(ReadAll(enc, TQXTextEndOfLine::elDefault), std::vector<String>{u"s\u00E9l;"});
  }
  // Shorter than a mark, or a mark's first bytes only: the text as it is.
  Put("\xEF\xBB");
  EXPECT_EQ(ReadAll(TQXEncoding::ecANSI, TQXTextEndOfLine::elDefault).size(), 1u);
  Put("ab\n");
  EXPECT_EQ(ReadAll(TQXEncoding::ecANSI, TQXTextEndOfLine::elDefault), std::vector<String>{u"ab"});
}

TEST_F(TextFileTest, CharactersPositionsAndExtracts) {
  Put("\xEF\xBB\xBF" "ab\xF0\x9F\x98\x80" "cd");
  TQXTextFile f(Name, true, false, TQXEncoding::ecUTF8, TQXTextEndOfLine::elDefault);
  EXPECT_EQ(f.GetPosition(), 3);
  WideChar buf[3];
  EXPECT_EQ(f.ReadChars(buf, 3), 3);  // a, b and the first half of the pair
  EXPECT_EQ(String(buf, 3), u"ab\xD83D");
  WideChar c;
  ASSERT_TRUE(f.ReadChar(c));
  EXPECT_EQ(c, u'\xDE00');
  EXPECT_EQ(f.GetPosition(), 9);
  EXPECT_EQ(f.ExtractString(3, 8), u"ab\U0001F600");
  EXPECT_EQ(f.GetPosition(), 9);
  EXPECT_EQ(f.ReadChars(buf, 3), 2);
  EXPECT_FALSE(f.ReadChar(c));
  EXPECT_EQ(c, 0);

  TMemoryStream ms;
  {
    TQXTextFile w(&ms, false, false, false, TQXEncoding::ecUTF16, TQXTextEndOfLine::elUnix);
    w.WriteText(u"hello");
  }
  ms.SetPosition(0);
  TQXTextFile r(&ms, false, true, false, TQXEncoding::ecUTF16, TQXTextEndOfLine::elUnix);
  EXPECT_EQ(r.GetPosition(), 1);  // in characters, after the mark
  EXPECT_EQ(r.ExtractString(2, 4), u"ell");
}

TEST(StanLog, IndentsNestedSections) {
  TQXLog log;
  log.Start(u"Loading");
  log.Msg(u"a");
  log.Value(u"Path", u"/x");
  log.Stop();
  log.Msg(u"b");
  log.Stop();  // an unmatched Stop does not indent backwards
  log.Msg(u"c");
  EXPECT_EQ(log.GetText(), u"Loading ...\r\n  a\r\n  Variable [Path]: [/x]\r\nb\r\nc\r\n");
}
