/*
 * Converts UTF-16 strings to charset bytes and back, and finds the converter for a code page, a
 * name or a preamble. A lookup tries the built-in classes first, then the code page table, then
 * hands a name to iconv. Conversions through iconv pass through one loop, TIconvEncoding::Run,
 * which borrows a handle from the calling thread's cache and resets it before use. The constructor
 * of TIconvEncoding converts samples to learn how the charset behaves, and GetCompleteByteCount
 * later depends on those findings. Strict conversions check for lone surrogates before any bytes
 * are produced.
 */
#include "RtlEncoding.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "RtlString.h"

namespace Quonix {

namespace {

// A character above U+FFFF takes two units, high half first: U+1F600 is D83D DE00.
inline bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
inline bool IsLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The index of the first surrogate that is no half of a pair; npos when there is none.
size_t LoneSurrogateAt(StringView s) {
  // A valid pair is stepped over as one. For 'A', D83D, DE00, D83D the pair at 1 is skipped and
  // the result is 3, because that last high half has nothing after it.
  for (size_t i = 0; i < s.size(); ++i) {
    if (IsHigh(s[i]) && i + 1 < s.size() && IsLow(s[i + 1]))
      ++i;
    else if (IsHigh(s[i]) || IsLow(s[i]))
      return i;
  }
  return StringView::npos;
}

// TryGetBytes of an encoding that holds every character: only a lone surrogate fails.
bool UnicodeTryGetBytes(const TEncoding& AEncoding, StringView s, TBytes& ABytes, size_t& AFailed) {
  // On success AFailed holds npos. ABytes is assigned only after the check, so a failure leaves
  // the caller's buffer untouched.
  AFailed = LoneSurrogateAt(s);
  if (AFailed != StringView::npos) return false;
  ABytes = AEncoding.GetBytes(s);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Our own encodings

class TUTF8Encoding : public TEncoding {
  // FPreamble is the only difference between UTF8() and ANSI(): both report code page 65001 and
  // produce the same bytes, so GetCodePage cannot tell them apart.
  QX_CLASS(TUTF8Encoding, TEncoding)
 public:
  explicit TUTF8Encoding(bool preamble = true) : FPreamble(preamble) {}
  TBytes GetBytes(StringView s) const override {
    // The buffer is measured first and never grows, so Utf8ByteLength has to agree with what
    // Utf8EncodeToBuf writes.
    TBytes r(Utf8ByteLength(s));
    Utf8EncodeToBuf(s, reinterpret_cast<char*>(r.data()), r.size());
    return r;
  }
  String GetString(const uint8_t* bytes, size_t count) const override {
    return Utf8ToString(std::string_view(reinterpret_cast<const char*>(bytes), count));
  }
  bool TryGetBytes(StringView s, TBytes& ABytes, size_t& AFailed) const override {
    return UnicodeTryGetBytes(*this, s, ABytes, AFailed);
  }
  size_t GetByteCount(StringView s) const override { return Utf8ByteLength(s); }
  size_t GetCompleteByteCount(const uint8_t* bytes, size_t count) const override {
    return Utf8CompleteLength(reinterpret_cast<const char*>(bytes), count);
  }
  TBytes GetPreamble() const override { return FPreamble ? TBytes{0xEF, 0xBB, 0xBF} : TBytes{}; }
  int GetCodePage() const override { return 65001; }
  String GetEncodingName() const override { return u"UTF-8"; }

 private:
  bool FPreamble;
};

class TUnicodeEncoding : public TEncoding {
  QX_CLASS(TUnicodeEncoding, TEncoding)
 public:
  explicit TUnicodeEncoding(bool bigEndian = false) : FBigEndian(bigEndian) {}
  TBytes GetBytes(StringView s) const override {
    TBytes r(s.size() * 2);
    // Offset of the high byte within a unit; the low byte sits at 1 - hi. U+20AC becomes AC 20 in
    // little-endian order and 20 AC in big-endian order.
    const int hi = FBigEndian ? 0 : 1;
    for (size_t i = 0; i < s.size(); ++i) {
      r[2 * i + hi] = static_cast<uint8_t>(s[i] >> 8);
      r[2 * i + 1 - hi] = static_cast<uint8_t>(s[i] & 0xFF);
    }
    return r;
  }
  String GetString(const uint8_t* bytes, size_t count) const override {
    // An odd byte at the end gets a unit of its own: 5 bytes give 3 units, the last one filled in
    // after the loop.
    String r(count / 2 + count % 2, u'\0');
    const int hi = FBigEndian ? 0 : 1;
    for (size_t i = 0; i < count / 2; ++i)
      r[i] = static_cast<char16_t>((bytes[2 * i + hi] << 8) | bytes[2 * i + 1 - hi]);
    if (count % 2) r.back() = u'\uFFFD';  // half a code unit
    return r;
  }
  bool TryGetBytes(StringView s, TBytes& ABytes, size_t& AFailed) const override {
    return UnicodeTryGetBytes(*this, s, ABytes, AFailed);
  }
  size_t GetByteCount(StringView s) const override { return s.size() * 2; }
  size_t GetCompleteByteCount(const uint8_t* bytes, size_t count) const override {
    // Drops an odd last byte, then a high surrogate left at the end. For the little-endian bytes
    // 41 00 3D D8 00 the count goes from 5 to 4, the last unit reads D83D, and the result is 2.
    count &= ~size_t{1};
    if (count >= 2) {
      const int hi = FBigEndian ? 0 : 1;
      auto last = static_cast<char16_t>((bytes[count - 2 + hi] << 8) | bytes[count - 1 - hi]);
      if (IsHigh(last)) count -= 2;  // the low half of the pair is still to come
    }
    return count;
  }
  TBytes GetPreamble() const override { return FBigEndian ? TBytes{0xFE, 0xFF} : TBytes{0xFF, 0xFE}; }
  int GetCodePage() const override { return FBigEndian ? 1201 : 1200; }
  String GetEncodingName() const override { return FBigEndian ? u"UTF-16BE" : u"UTF-16LE"; }

 private:
  bool FBigEndian;
};

class TASCIIEncoding : public TEncoding {
  QX_CLASS(TASCIIEncoding, TEncoding)
 public:
  TBytes GetBytes(StringView s) const override {
    TBytes r;
    r.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
      char16_t c = s[i];
      // Skipping the low half here keeps c on the high half, which is above 0x7F and so yields a
      // single '?'. 'a' followed by U+1F600 gives two bytes, not three.
      if (IsHigh(c) && i + 1 < s.size() && IsLow(s[i + 1])) ++i;  // one '?' per character
      r.push_back(c < 0x80 ? static_cast<uint8_t>(c) : '?');
    }
    return r;
  }
  bool TryGetBytes(StringView s, TBytes& ABytes, size_t& AFailed) const override {
    // The output parameter is the loop index itself, so on failure it already names the offending
    // unit. Surrogates are above 0x7F too and need no separate test.
    for (AFailed = 0; AFailed < s.size(); ++AFailed)
      if (s[AFailed] >= 0x80) return false;
    // Every unit is below 0x80 by now, so GetBytes has nothing to replace and the bytes are exact.
    ABytes = GetBytes(s);
    return true;
  }
  String GetString(const uint8_t* bytes, size_t count) const override {
    String r(count, u'\0');
    // One byte always gives one character, which is why the base class's GetCompleteByteCount,
    // returning count unchanged, fits this class.
    for (size_t i = 0; i < count; ++i) r[i] = bytes[i] < 0x80 ? bytes[i] : u'\uFFFD';
    return r;
  }
  int GetCodePage() const override { return 20127; }
  String GetEncodingName() const override { return u"US-ASCII"; }
  bool IsSingleByte() const override { return true; }
};

// ---------------------------------------------------------------------------------------------
// iconv converters, cached per thread (conversion state is never shared between threads).

class TIconvCache {
 public:
  ~TIconvCache() {
    // Get stores a handle only after iconv_open succeeded, so each entry here can be closed.
    for (auto& [key, cd] : FConverters) iconv_close(cd);
  }
  // A converter reset to its initial state; (iconv_t)-1 when iconv cannot convert.
  iconv_t Get(const std::string& to, const std::string& from) {
    // The line break keeps the two names apart in the key. GetEncoding refuses names containing
    // one, so two different pairs cannot form the same key.
    std::string key = to + '\n' + from;
    auto it = FConverters.find(key);
    if (it == FConverters.end()) {
      iconv_t cd = iconv_open(to.c_str(), from.c_str());
      // A failed open is not remembered; the next request for the same pair asks iconv again.
      if (cd == reinterpret_cast<iconv_t>(-1)) return cd;
      it = FConverters.emplace(key, cd).first;
    }
    // The previous conversion may have stopped halfway, at an incomplete tail or a failed
    // character, and left a shift state behind that would corrupt the next one.
    iconv(it->second, nullptr, nullptr, nullptr, nullptr);
    return it->second;
  }

 private:
  std::map<std::string, iconv_t> FConverters;
};

// The handle belongs to the calling thread's cache and is closed when that thread ends. Fetch it
// anew for each conversion instead of keeping it in an object that several threads may use.
iconv_t Converter(const std::string& to, const std::string& from) {
  thread_local TIconvCache cache;
  return cache.Get(to, from);
}

// The byte order is named explicitly because plain "UTF-16" would make iconv write a byte-order
// mark in front of the output.
constexpr const char* kUtf16 = "UTF-16LE";

// A String as UTF-16LE bytes with lone surrogates replaced, so iconv sees only valid input.
std::string Utf16Bytes(StringView s) {
  // Each unit of s stays exactly two bytes, even when replaced, so a byte offset in the result
  // divided by two is an index into s.
  std::string r(s.size() * 2, '\0');
  for (size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i];
    if (IsHigh(c) && i + 1 < s.size() && IsLow(s[i + 1])) {
      // Writes the high half here; the shared lines at the end of the loop then write the low half
      // at the advanced index. D83D DE00 becomes 3D D8 00 DE.
      r[2 * i] = static_cast<char>(c & 0xFF);
      r[2 * i + 1] = static_cast<char>(c >> 8);
      c = s[++i];
    } else if (IsHigh(c) || IsLow(c)) {
      c = 0xFFFD;
    }
    r[2 * i] = static_cast<char>(c & 0xFF);
    r[2 * i + 1] = static_cast<char>(c >> 8);
  }
  return r;
}

class TIconvEncoding : public TEncoding {
  QX_CLASS(TIconvEncoding, TEncoding)
 public:
  // Raises EEncodingError when iconv knows no such charset.
  TIconvEncoding(int codePage, std::string charset) : FCodePage(codePage), FCharset(std::move(charset)) {
    // Both directions are tried, since GetBytes needs one and GetString the other. Other threads
    // open their own handles at their first conversion.
    if (Converter(FCharset, kUtf16) == reinterpret_cast<iconv_t>(-1) ||
        Converter(kUtf16, FCharset) == reinterpret_cast<iconv_t>(-1))
      throw EEncodingError(u"Unsupported encoding '" + Utf8ToString(FCharset) + u"'");
    // What an unconvertible character becomes: '?' in this charset (empty if even that fails).
    std::string q = Run(FCharset, kUtf16, std::string("?\0", 2), nullptr, nullptr);
    // Has to be set before the GetBytes calls below, which pass it to Run.
    FReplacement = q;
    // Single-byte when 'A' is one byte and no byte starts a longer sequence.
    FSingleByte = GetBytes(u"A").size() == 1;
    // Each high byte is offered alone. A lead byte, such as 0x8A in CP932, is reported as
    // incomplete with length 0, which ends the loop with false.
    for (int b = 0x80; b <= 0xFF && FSingleByte; ++b) {
      const uint8_t byte = static_cast<uint8_t>(b);
      FSingleByte = MultiByteGetCompleteByteCount(&byte, 1) == 1;
    }
    // Runs last because it needs the replacement, and calls the MultiByte helper directly because
    // GetCompleteByteCount would consult FStateful, the very flag being determined.
    FStateful = DecodesApartDifferently();
    FSingleByte = FSingleByte && !FStateful;  // seven-bit shift encodings pass the test above
  }

  TBytes GetBytes(StringView s) const override {
    std::string in = Utf16Bytes(s);
    std::string out = Run(FCharset, kUtf16, in, &FReplacement, nullptr);
    return TBytes(out.begin(), out.end());
  }
  bool TryGetBytes(StringView s, TBytes& ABytes, size_t& AFailed) const override {
    // Checked before Utf16Bytes, which would otherwise turn the lone surrogate into U+FFFD and
    // hide it from the caller.
    AFailed = LoneSurrogateAt(s);
    if (AFailed != StringView::npos) return false;
    size_t failed = StringView::npos;
    std::string out = Run(FCharset, kUtf16, Utf16Bytes(s), nullptr, nullptr, &failed);
    if (failed != StringView::npos) {
      // For "A" followed by U+20AC in ISO-8859-1, iconv stops at byte offset 2, so the index is 1.
      AFailed = failed / 2;  // one UTF-16 unit is two input bytes
      return false;
    }
    ABytes.assign(out.begin(), out.end());
    return true;
  }
  String GetString(const uint8_t* bytes, size_t count) const override {
    // U+FFFD in little-endian order, matching the output charset of this conversion.
    static const std::string fffd("\xFD\xFF", 2);
    std::string out = Run(kUtf16, FCharset, std::string(reinterpret_cast<const char*>(bytes), count), &fffd, nullptr);
    String r(out.size() / 2, u'\0');
    // The bytes are copied without swapping, which relies on a host that stores the low byte of a
    // char16_t first.
    std::memcpy(r.data(), out.data(), r.size() * 2);
    return r;
  }
  size_t GetCompleteByteCount(const uint8_t* bytes, size_t count) const override {
    if (FStateful)
      throw EEncodingError(u"Encoding '" + Utf8ToString(FCharset) +
                           u"' keeps a state from character to character: its text decodes only whole");
    return FSingleByte ? count : MultiByteGetCompleteByteCount(bytes, count);
  }
  bool IsStateful() const override { return FStateful; }
  int GetCodePage() const override { return FCodePage; }
  String GetEncodingName() const override { return Utf8ToString(FCharset); }
  bool IsSingleByte() const override { return FSingleByte; }

 private:
  // Converts `in`; an unconvertible or malformed input character becomes `replacement` (one input
  // unit of the source skipped). An incomplete sequence at the end becomes one replacement too,
  // unless `complete` is given: then conversion stops there and *complete is its offset. With
  // `failed` given, the first such character stops the conversion instead: *failed is its offset.
  static std::string Run(const std::string& to, const std::string& from, const std::string& in,
                         const std::string* replacement, size_t* complete, size_t* failed = nullptr) {
    iconv_t cd = Converter(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) throw EEncodingError(u"Unsupported encoding '" + Utf8ToString(to) + u"'");
    // How far to step over a bad character: one UTF-16 unit when encoding, one byte when decoding.
    const size_t unit = from == kUtf16 ? 2 : 1;
    // A first guess that grows on demand. The added 16 keeps the size above zero for empty input,
    // so doubling it always makes room.
    std::string out(in.size() * 2 + 16, '\0');
    char* inp = const_cast<char*>(in.data());
    size_t inLeft = in.size();
    size_t used = 0;
    auto put = [&](const std::string& bytes) {
      if (out.size() - used < bytes.size()) out.resize(out.size() * 2 + bytes.size());
      std::memcpy(out.data() + used, bytes.data(), bytes.size());
      used += bytes.size();
    };
    while (true) {
      char* outp = out.data() + used;
      size_t outLeft = out.size() - used;
      // Once the input is used up, one more call writes what returns the output to its initial
      // shift state (stateful charsets such as ISO-2022-JP need it).
      const bool flushing = inLeft == 0;
      size_t rc = flushing ? iconv(cd, nullptr, nullptr, &outp, &outLeft) : iconv(cd, &inp, &inLeft, &outp, &outLeft);
      int err = errno;
      // iconv advances outp even when it reports an error, so what was converted before the stop
      // is kept.
      used = static_cast<size_t>(outp - out.data());
      if (rc != static_cast<size_t>(-1)) {
        if (flushing) break;
        continue;
      }
      if (err == E2BIG) {
        // Nothing is lost on a full buffer: inp and inLeft already point behind the converted
        // part, and the next round continues there. A flush that ran out of room is repeated the
        // same way.
        out.resize(out.size() * 2);
      } else if (err == EINVAL && complete) {
        *complete = in.size() - inLeft;
        break;
      } else if ((err == EILSEQ || err == EINVAL) && failed) {
        *failed = in.size() - inLeft;
        return std::string();
      } else if (err == EILSEQ || err == EINVAL) {
        if (replacement) put(*replacement);
        size_t skip = std::min(inLeft, unit);
        // Skipping only the high half would leave the low half to fail again and give two
        // replacements for one character. Utf16Bytes guarantees that a high half is followed by
        // its low half.
        if (unit == 2 && inLeft >= 4 && IsHigh(static_cast<char16_t>((static_cast<uint8_t>(inp[1]) << 8) | static_cast<uint8_t>(inp[0]))))
          skip = 4;  // a whole surrogate pair the target cannot hold
        inp += skip;
        inLeft -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
      } else {
        throw EEncodingError(u"Conversion to '" + Utf8ToString(to) + u"' failed");
      }
    }
    out.resize(used);
    return out;
  }

  // Whether the charset's own text, cut at a character boundary, decodes in two pieces to other
  // characters than whole (its shift sequences mean something only for what follows them).
  bool DecodesApartDifferently() const {
    // Mixes Latin, Chinese, Korean, Cyrillic and Greek so that a charset with shift sequences has
    // to switch within the text. Characters it lacks become the replacement, which is harmless
    // because only decoded results are compared.
    const TBytes probe = GetBytes(u"A\u00E9\u6F22\uD55C\u0416\u03B1A\u00E9B");
    const String whole = GetString(probe.data(), probe.size());
    for (size_t cut = 1; cut < probe.size(); ++cut) {
      // Moves the cut back to a character boundary, so a split multibyte character does not count
      // as state. In ISO-2022-JP a cut after an escape sequence leaves the second piece without
      // it, and its bytes decode as ASCII.
      const size_t at = MultiByteGetCompleteByteCount(probe.data(), cut);
      if (GetString(probe.data(), at) + GetString(probe.data() + at, probe.size() - at) != whole) return true;
    }
    return false;
  }

  size_t MultiByteGetCompleteByteCount(const uint8_t* bytes, size_t count) const {
    static const std::string fffd("\xFD\xFF", 2);
    // Run writes this only when it meets an incomplete tail, so otherwise the whole count stands.
    // The CP932 bytes 41 8A give 1, as 8A waits for its second byte.
    size_t complete = count;
    Run(kUtf16, FCharset, std::string(reinterpret_cast<const char*>(bytes), count), &fffd, &complete);
    return complete;
  }

  int FCodePage;
  std::string FCharset;
  // Held in the charset's own bytes, ready to append to the output: for IBM037 '?' is the byte 6F.
  std::string FReplacement;
  bool FSingleByte = false;
  bool FStateful = false;
};

// ---------------------------------------------------------------------------------------------
// Code pages and names

struct TCodePageName {
  int CodePage;
  const char* Charset;
};

// Searched by number and by name. The name lookup compares against upper-cased input, so an entry
// in lower case would never match.
constexpr TCodePageName kCodePages[] = {
    {37, "IBM037"},          {437, "CP437"},          {500, "IBM500"},        {737, "CP737"},
    {775, "CP775"},          {850, "CP850"},          {852, "CP852"},         {855, "CP855"},
    {857, "CP857"},          {858, "CP858"},          {860, "CP860"},         {861, "CP861"},
    {862, "CP862"},          {863, "CP863"},          {864, "CP864"},         {865, "CP865"},
    {866, "CP866"},          {869, "CP869"},          {874, "CP874"},         {932, "CP932"},
    {936, "GBK"},            {949, "CP949"},          {950, "BIG5"},          {1250, "WINDOWS-1250"},
    {1251, "WINDOWS-1251"},  {1252, "WINDOWS-1252"},  {1253, "WINDOWS-1253"}, {1254, "WINDOWS-1254"},
    {1255, "WINDOWS-1255"},  {1256, "WINDOWS-1256"},  {1257, "WINDOWS-1257"}, {1258, "WINDOWS-1258"},
    {10000, "MACINTOSH"},    {12000, "UTF-32LE"},     {12001, "UTF-32BE"},    {20866, "KOI8-R"},
    {21866, "KOI8-U"},       {28591, "ISO-8859-1"},   {28592, "ISO-8859-2"},  {28593, "ISO-8859-3"},
    {28594, "ISO-8859-4"},   {28595, "ISO-8859-5"},   {28596, "ISO-8859-6"},  {28597, "ISO-8859-7"},
    {28598, "ISO-8859-8"},   {28599, "ISO-8859-9"},   {28603, "ISO-8859-13"}, {28605, "ISO-8859-15"},
    {50220, "ISO-2022-JP"},  {51932, "EUC-JP"},       {51949, "EUC-KR"},      {54936, "GB18030"},
    {65000, "UTF-7"},
};

// Null means the code page has no class of its own here, and the caller goes on to iconv.
std::unique_ptr<TEncoding> StandardByCodePage(int codePage) {
  switch (codePage) {
    case 0: return std::make_unique<TUTF8Encoding>(false);
    case 65001: return std::make_unique<TUTF8Encoding>(true);
    case 1200: return std::make_unique<TUnicodeEncoding>(false);
    case 1201: return std::make_unique<TUnicodeEncoding>(true);
    case 20127: return std::make_unique<TASCIIEncoding>();
    default: return nullptr;
  }
}

bool StartsWith(const uint8_t* buffer, size_t count, const TBytes& prefix) {
  // An empty prefix counts as no match, and the length test comes first so that memcmp stays
  // inside a short buffer.
  return !prefix.empty() && count >= prefix.size() && std::memcmp(buffer, prefix.data(), prefix.size()) == 0;
}

}  // namespace

TEncoding* TEncoding::UTF8() {
  // Built at the first call and the same object ever after; IsStandardEncoding relies on that
  // fixed address.
  static TUTF8Encoding e(true);
  return &e;
}

TEncoding* TEncoding::Unicode() {
  static TUnicodeEncoding e(false);
  return &e;
}

TEncoding* TEncoding::BigEndianUnicode() {
  static TUnicodeEncoding e(true);
  return &e;
}

TEncoding* TEncoding::ANSI() {
  static TUTF8Encoding e(false);
  return &e;
}

TEncoding* TEncoding::ASCII() {
  static TASCIIEncoding e;
  return &e;
}

TEncoding* TEncoding::Default() { return ANSI(); }

bool TEncoding::IsStandardEncoding(const TEncoding* encoding) {
  // Compares addresses, not kinds: an object from GetEncoding(65001) is not standard, although it
  // encodes just as UTF8() does. Null gives false.
  return encoding && (encoding == UTF8() || encoding == Unicode() || encoding == BigEndianUnicode() ||
                      encoding == ANSI() || encoding == ASCII());
}

std::unique_ptr<TEncoding> TEncoding::GetEncoding(int codePage) {
  if (auto e = StandardByCodePage(codePage)) return e;
  for (const auto& cp : kCodePages)
    if (cp.CodePage == codePage) return std::make_unique<TIconvEncoding>(codePage, cp.Charset);
  // Numbers outside the table are tried under a built name, 1125 as "CP1125". If iconv refuses it,
  // the exception is swallowed so that the error raised below names the number instead.
  if (codePage > 0) {
    try {
      return std::make_unique<TIconvEncoding>(codePage, "CP" + std::to_string(codePage));
    } catch (const EEncodingError&) {
    }
  }
  throw EEncodingError(u"Invalid code page " + IntToStr(codePage));
}

std::unique_ptr<TEncoding> TEncoding::GetEncoding(const String& name) {
  // Matching ignores case and surrounding blanks: " utf8 " finds the alias for 65001 and returns
  // the built-in class.
  const String n = UpperCase(Trim(name));
  static const struct {
    const char16_t* Name;
    int CodePage;
  } aliases[] = {
      {u"UTF-8", 65001},   {u"UTF8", 65001},    {u"UTF-16", 1200},       {u"UTF-16LE", 1200},
      {u"UNICODE", 1200},  {u"UTF-16BE", 1201}, {u"UNICODEFFFE", 1201},  {u"US-ASCII", 20127},
      {u"ASCII", 20127},   {u"ANSI", 0},
  };
  for (const auto& a : aliases)
    if (n == a.Name) return GetEncoding(a.CodePage);
  for (const auto& cp : kCodePages)
    if (n == Utf8ToString(cp.Charset)) return std::make_unique<TIconvEncoding>(cp.CodePage, cp.Charset);
  if (n.empty() || n.find_first_of(u"/\n") != String::npos)  // iconv would read "//" as options
    throw EEncodingError(u"Unsupported encoding '" + name + u"'");
  // Such an encoding reports code page 0, which GetEncoding(int) takes as ANSI, so only its name
  // leads back to it.
  return std::make_unique<TIconvEncoding>(0, Utf8Encode(n));
}

int TEncoding::GetBufferEncoding(const TBytes& buffer, TEncoding*& encoding, TEncoding* defaultEncoding) {
  return GetBufferEncoding(buffer.data(), buffer.size(), encoding, defaultEncoding);
}

int TEncoding::GetBufferEncoding(const uint8_t* buffer, size_t count, TEncoding*& encoding,
                                 TEncoding* defaultEncoding) {
  // encoding is input as well as output, so set it to null before each buffer whose preamble
  // should be detected.
  if (encoding) {
    TBytes preamble = encoding->GetPreamble();
    return StartsWith(buffer, count, preamble) ? static_cast<int>(preamble.size()) : 0;
  }
  // None of the three preambles begins another, so their order does not matter. A buffer EF BB BF
  // 41 selects UTF8() and returns 3, the offset where the text starts.
  for (TEncoding* e : {UTF8(), Unicode(), BigEndianUnicode()}) {
    TBytes preamble = e->GetPreamble();
    if (StartsWith(buffer, count, preamble)) {
      encoding = e;
      return static_cast<int>(preamble.size());
    }
  }
  encoding = defaultEncoding ? defaultEncoding : Default();
  return 0;
}

TBytes TEncoding::Convert(const TEncoding* source, const TEncoding* dest, const TBytes& bytes) {
  // Goes through a String, so losses can occur on both sides: malformed source bytes become
  // U+FFFD, which dest replaces in turn if it lacks that character. Preambles are neither removed
  // nor added here.
  return dest->GetBytes(source->GetString(bytes));
}

String TEncoding::GetString(const TBytes& bytes, size_t index, size_t count) const {
  // Subtracting avoids the overflow that index + count could have with a huge count, and the first
  // test keeps the subtraction from wrapping. An index equal to the size is accepted with a count
  // of 0.
  if (index > bytes.size() || count > bytes.size() - index) throw EEncodingError(u"Byte range outside the buffer");
  return GetString(bytes.data() + index, count);
}

}  // namespace Quonix
