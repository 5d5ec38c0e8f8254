/*
 * Converts between UTF-8 and UTF-16, searches, edits, compares, trims, quotes and replaces text,
 * and turns integers into text and back. These are free functions that keep no state between
 * calls. The two raw converters carry the encoding half: the allocating forms call them on a
 * worst-case buffer and then shrink it, while the bounded forms feed them one character at a time.
 * The length helpers must therefore agree with the converters on malformed input. Index parameters
 * are 1-based and are turned into 0-based offsets at each call. The signed integer parsers all go
 * through ParseInteger and differ only in how they report failure.
 */
#include "RtlString.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <charconv>
#include <cstring>

#include "RtlExcept.h"

namespace Quonix {

// ---------------------------------------------------------------------------------------------
// UTF-8 <-> UTF-16

size_t Utf16ToUtf8Buf(const char16_t* src, size_t len, char* dest) {
  auto* out = reinterpret_cast<uint8_t*>(dest);
  for (size_t i = 0; i < len; ++i) {
    uint32_t c = src[i];
    if (c < 0x80) {
      *out++ = static_cast<uint8_t>(c);
      continue;
    }
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < len && src[i + 1] >= 0xDC00 && src[i + 1] <= 0xDFFF) {
      // Joins the pair into one code point. For D83D DE00: 0x3D << 10 is 0xF400, plus 0x200, plus
      // 0x10000, gives 0x1F600. The extra increment then steps over the low half.
      c = 0x10000 + ((c - 0xD800) << 10) + (src[i + 1] - 0xDC00u);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;  // lone surrogate
    }
    if (c < 0x800) {
      *out++ = static_cast<uint8_t>(0xC0 | (c >> 6));
      *out++ = static_cast<uint8_t>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *out++ = static_cast<uint8_t>(0xE0 | (c >> 12));
      *out++ = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
      *out++ = static_cast<uint8_t>(0x80 | (c & 0x3F));
    } else {
      *out++ = static_cast<uint8_t>(0xF0 | (c >> 18));
      *out++ = static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F));
      *out++ = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
      *out++ = static_cast<uint8_t>(0x80 | (c & 0x3F));
    }
  }
  return static_cast<size_t>(out - reinterpret_cast<uint8_t*>(dest));
}

// Must consume exactly the bytes that Utf8ToUtf16Buf consumes for one sequence, because
// Utf8DecodeToBuf measures here and converts there. E2 82 41 answers 2: the 41 does not continue
// the sequence and starts the next one. Overlong or out-of-range values are not checked here. The
// result is 0 only for empty input, so a loop that advances by it always moves on.
size_t Utf8SequenceLength(const char* src, size_t len) {
  if (len == 0) return 0;
  const auto* s = reinterpret_cast<const uint8_t*>(src);
  uint8_t b = s[0];
  size_t need;
  if (b < 0x80) return 1;
  if ((b & 0xE0) == 0xC0) {
    need = 2;
  } else if ((b & 0xF0) == 0xE0) {
    need = 3;
  } else if ((b & 0xF8) == 0xF0) {
    need = 4;
  } else {
    return 1;  // not a lead byte
  }
  for (size_t j = 1; j < need; ++j)
    if (j >= len || (s[j] & 0xC0) != 0x80) return j;  // cut short: the bytes so far are one bad unit
  return need;
}

size_t Utf8ToUtf16Buf(const char* src, size_t len, char16_t* dest) {
  const auto* s = reinterpret_cast<const uint8_t*>(src);
  char16_t* out = dest;
  size_t i = 0;
  while (i < len) {
    uint8_t b = s[i];
    if (b < 0x80) {
      *out++ = b;
      ++i;
      continue;
    }
    // `min` is the smallest code point that needs this many bytes. C1 81 decodes to 0x41, which is
    // below 0x80, so it becomes one U+FFFD and not the letter A.
    uint32_t c, min;
    size_t need;
    if ((b & 0xE0) == 0xC0) {
      need = 2, c = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      need = 3, c = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      need = 4, c = b & 0x07, min = 0x10000;
    } else {
      *out++ = 0xFFFD;
      ++i;
      continue;
    }
    size_t j = 1;
    for (; j < need; ++j) {
      if (i + j >= len || (s[i + j] & 0xC0) != 0x80) break;
      c = (c << 6) | (s[i + j] & 0x3F);
    }
    // Skips only the bytes that were accepted. The byte that broke a sequence is read again as the
    // start of the next one, so a valid character after a truncated one is not lost.
    i += j;
    if (j < need || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      *out++ = 0xFFFD;  // truncated, overlong or out of range: one replacement per bad sequence
    } else if (c >= 0x10000) {
      // The reverse of the pair arithmetic in Utf16ToUtf8Buf: 0x1F600 less 0x10000 is 0xF600,
      // whose upper bits 0x3D give D83D and whose low ten bits 0x200 give DE00.
      c -= 0x10000;
      *out++ = static_cast<char16_t>(0xD800 + (c >> 10));
      *out++ = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      *out++ = static_cast<char16_t>(c);
    }
  }
  return static_cast<size_t>(out - dest);
}

AnsiString Utf8Encode(StringView s) {
  AnsiString r;
  // Three bytes per unit is the worst case: a unit below U+10000 takes at most 3, and a surrogate
  // pair takes 4 for its two units. The second resize cuts the result to the bytes written.
  r.resize(s.size() * 3);
  r.resize(Utf16ToUtf8Buf(s.data(), s.size(), r.data()));
  return r;
}

String Utf8ToString(std::string_view s) {
  String r;
  // One unit per byte is enough: a four-byte sequence yields two units, and a bad sequence yields
  // one for at least one byte.
  r.resize(s.size());
  r.resize(Utf8ToUtf16Buf(s.data(), s.size(), r.data()));
  return r;
}

namespace {

inline bool IsHighSurrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
inline bool IsLowSurrogate(uint32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The UTF-8 length of the character at s[i]; `units` gets its UTF-16 length. A lone surrogate
// counts as U+FFFD (3 bytes).
inline size_t Utf8LengthAt(StringView s, size_t i, size_t& units) {
  uint32_t c = s[i];
  units = 1;
  if (c < 0x80) return 1;
  if (c < 0x800) return 2;
  if (IsHighSurrogate(c) && i + 1 < s.size() && IsLowSurrogate(s[i + 1])) {
    units = 2;
    return 4;
  }
  return 3;
}

// The sequence length a lead byte announces (1 for a byte that cannot lead one).
inline size_t Utf8LeadLength(uint8_t b) {
  if ((b & 0xE0) == 0xC0) return 2;
  if ((b & 0xF0) == 0xE0) return 3;
  if ((b & 0xF8) == 0xF0) return 4;
  return 1;
}

}  // namespace

size_t Utf8ByteLength(StringView s) {
  size_t n = 0, units;
  for (size_t i = 0; i < s.size(); i += units) n += Utf8LengthAt(s, i, units);
  return n;
}

// Uses Utf8LengthAt only for the step it stores in `units`; the byte length it returns is dropped.
size_t Utf16CharCount(StringView s) {
  size_t n = 0, units;
  for (size_t i = 0; i < s.size(); i += units, ++n) Utf8LengthAt(s, i, units);
  return n;
}

size_t Utf8EncodeToBuf(StringView s, char* dest, size_t destSize) {
  size_t used = 0, units;
  for (size_t i = 0; i < s.size(); i += units) {
    // Shortcut for ASCII while there is room. With the buffer full, an ASCII character falls
    // through to the general path, where its length 1 exceeds the 0 bytes left and ends the loop.
    if (s[i] < 0x80 && used < destSize) {
      dest[used++] = static_cast<char>(s[i]);
      units = 1;
      continue;
    }
    size_t len = Utf8LengthAt(s, i, units);
    // `used` never exceeds destSize, so the subtraction cannot wrap. The test must come before the
    // conversion, since Utf16ToUtf8Buf has no bound of its own.
    if (len > destSize - used) break;
    used += Utf16ToUtf8Buf(s.data() + i, units, dest + used);
  }
  return used;
}

size_t Utf8DecodeToBuf(std::string_view s, char16_t* dest, size_t destSize) {
  size_t n = 0;
  // One sequence decodes to at most two units, so converting through this buffer lets the size be
  // checked before dest is touched, and lets a null dest still be counted.
  char16_t units[2];
  for (size_t i = 0; i < s.size();) {
    if (static_cast<uint8_t>(s[i]) < 0x80) {
      if (n == destSize) break;
      if (dest) dest[n] = static_cast<uint8_t>(s[i]);
      ++n;
      ++i;
      continue;
    }
    size_t seq = Utf8SequenceLength(s.data() + i, s.size() - i);
    size_t u = Utf8ToUtf16Buf(s.data() + i, seq, units);
    if (u > destSize - n) break;  // a pair is written whole or not at all
    if (dest) std::memcpy(dest + n, units, u * sizeof(char16_t));
    n += u;
    i += seq;
  }
  return n;
}

size_t Utf8CompleteLength(const char* p, size_t n) {
  // Look back over at most three continuation bytes for the lead byte of the last sequence.
  size_t i = n;
  while (i > 0 && n - i < 3 && (static_cast<uint8_t>(p[i - 1]) & 0xC0) == 0x80) --i;
  // Nothing but continuation bytes, or no bytes at all: there is no lead byte to cut at, so the
  // whole block is passed on.
  if (i == 0) return n;
  size_t lead = i - 1;
  // Cuts before the lead byte when it announces more bytes than are present. For a block ending in
  // E2 82 the lead announces 3 and only 2 are there, so both are held back for the next block.
  return Utf8LeadLength(static_cast<uint8_t>(p[lead])) > n - lead ? lead : n;
}

// ---------------------------------------------------------------------------------------------
// Length and search

int Pos(StringView sub, StringView s, int from) {
  // The range check must precede the subtraction below: a `from` of 0 would turn into a huge
  // offset when cast to size_t.
  if (sub.empty() || from < 1 || static_cast<size_t>(from) > s.size()) return 0;
  size_t p = s.find(sub, static_cast<size_t>(from - 1));
  return p == StringView::npos ? 0 : static_cast<int>(p + 1);
}

String Copy(StringView s, int index, int count) {
  // Only the start is clamped; `count` is not reduced, so Copy("abcd", -1, 2) gives "ab". substr
  // stops at the end of s when `count` reaches past it.
  if (index < 1) index = 1;
  if (count <= 0 || static_cast<size_t>(index) > s.size()) return String();
  return String(s.substr(static_cast<size_t>(index - 1), static_cast<size_t>(count)));
}

void Delete(String& s, int index, int count) {
  // Unlike Copy, an index below 1 is not clamped but leaves s as it is.
  if (index < 1 || count <= 0 || static_cast<size_t>(index) > s.size()) return;
  s.erase(static_cast<size_t>(index - 1), static_cast<size_t>(count));
}

void Insert(StringView source, String& s, int index) {
  size_t at = index < 1 ? 0 : std::min(static_cast<size_t>(index - 1), s.size());
  s.insert(at, source);
}

String StringOfChar(WideChar c, int count) { return count > 0 ? String(static_cast<size_t>(count), c) : String(); }

int LastDelimiter(StringView delimiters, StringView s) {
  size_t p = s.find_last_of(delimiters);
  return p == StringView::npos ? 0 : static_cast<int>(p + 1);
}

// ---------------------------------------------------------------------------------------------
// Compare

int CompareStr(StringView a, StringView b) {
  // Compares UTF-16 code units, not code points, so a surrogate pair sorts below U+E000 to U+FFFF.
  // The result is reduced to -1, 0 or 1 because compare promises only a sign.
  int r = a.compare(b);
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}

static inline char16_t AsciiLower(char16_t c) { return (c >= u'A' && c <= u'Z') ? c + 32 : c; }

int CompareText(StringView a, StringView b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // Folding to upper case decides where the characters between Z and a fall: '_' (0x5F) sorts
    // after every letter, so "a_" comes after "ab". Folding to lower case would reverse that and
    // change existing sort orders.
    char16_t x = AsciiUpper(a[i]), y = AsciiUpper(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// The length test is a valid shortcut because ASCII folding never changes a text's length.
bool SameText(StringView a, StringView b) { return a.size() == b.size() && CompareText(a, b) == 0; }

// The zero-length test comes first so that memcmp is not called for empty blocks, whose pointers
// may be null.
bool CompareMem(const void* a, const void* b, size_t length) { return length == 0 || std::memcmp(a, b, length) == 0; }


// ---------------------------------------------------------------------------------------------
// Case and character classes

String UpperCase(StringView s) {
  String r(s);
  for (auto& c : r) c = AsciiUpper(c);
  return r;
}

String LowerCase(StringView s) {
  String r(s);
  for (auto& c : r) c = AsciiLower(c);
  return r;
}

// Looks at a single UTF-16 unit, so either half of a surrogate pair answers false even when the
// pair encodes a letter.
bool IsLetter(WideChar c) { return u_isalpha(c); }
bool IsDigit(WideChar c) { return u_isdigit(c); }

// ---------------------------------------------------------------------------------------------
// Trim and quote

String Trim(StringView s) { return TrimRight(TrimLeft(s)); }

String TrimLeft(StringView s) {
  size_t i = 0;
  while (i < s.size() && s[i] <= u' ') ++i;
  return String(s.substr(i));
}

String TrimRight(StringView s) {
  size_t n = s.size();
  while (n > 0 && s[n - 1] <= u' ') --n;
  return String(s.substr(0, n));
}

// With the apostrophe, it's becomes 'it''s'. The reservation covers the text and the two outer
// quotes; doubled quotes may make the string grow further.
String AnsiQuotedStr(StringView s, char16_t quote) {
  String r;
  r.reserve(s.size() + 2);
  r += quote;
  for (char16_t c : s) {
    if (c == quote) r += quote;
    r += c;
  }
  r += quote;
  return r;
}

String AnsiDequotedStr(StringView s, WideChar quote) {
  if (s.empty() || s.front() != quote) return String(s);
  String r;
  size_t i = 1;
  while (i < s.size()) {
    // A doubled quote stands for one literal quote and the scan goes on; a single one closes the
    // text, and whatever follows it is left out of the result.
    if (s[i] == quote) {
      if (i + 1 < s.size() && s[i + 1] == quote) {
        r += quote;
        i += 2;
        continue;
      }
      ++i;
      break;
    }
    r += s[i++];
  }
  // Without a closing quote (or with nothing inside and text after it) the text was not quoted.
  bool atEnd = i >= s.size();
  // With the apostrophe as quote, 'abc'x gives abc, while 'abc (no closing quote) and ''x (nothing
  // inside) come back unchanged.
  if ((r.empty() || atEnd) && s.back() != quote) return String(s);
  return r;
}

// ---------------------------------------------------------------------------------------------
// Replace and lines

namespace {

// Unicode simple case folding, one code point at a time, so positions stay the same.
String FoldCase(StringView s) {
  String r(s);
  for (size_t i = 0; i < r.size(); ++i) {
    char16_t c = r[i];
    if (IsHighSurrogate(c) && i + 1 < r.size() && IsLowSurrogate(r[i + 1])) {
      UChar32 cp = 0x10000 + ((c - 0xD800) << 10) + (r[i + 1] - 0xDC00);
      UChar32 f = u_foldCase(cp, U_FOLD_CASE_DEFAULT);
      // A folding that would leave the supplementary range is not applied, since it would need one
      // unit where the pair holds two. The branch for single units likewise ignores a folding that
      // needs a pair.
      if (f >= 0x10000) {
        f -= 0x10000;
        r[i] = static_cast<char16_t>(0xD800 + (f >> 10));
        r[i + 1] = static_cast<char16_t>(0xDC00 + (f & 0x3FF));
      }
      ++i;
    } else if (!IsHighSurrogate(c) && !IsLowSurrogate(c)) {
      UChar32 f = u_foldCase(c, U_FOLD_CASE_DEFAULT);
      if (f < 0x10000) r[i] = static_cast<char16_t>(f);
    }
  }
  return r;
}

}  // namespace

String StringReplace(StringView s, StringView oldPattern, StringView newPattern, TReplaceFlags flags) {
  if (oldPattern.empty()) return String(s);
  // These own the folded copies that `text` and `pattern` may view, so they must live until the
  // search loop is done.
  String foldedText, foldedPattern;
  StringView text = s, pattern = oldPattern;
  if (flags.Contains(TReplaceFlag::rfIgnoreCase)) {
    foldedText = FoldCase(s);
    foldedPattern = FoldCase(oldPattern);
    text = foldedText;
    pattern = foldedPattern;
  }
  String r;
  size_t from = 0;
  while (true) {
    // The search runs on `text`, but the output is cut from s, so the untouched parts keep their
    // case. This depends on FoldCase keeping every offset. Replacing "x" with "-" throughout
    // "aXbx", ignoring case, finds offsets 1 and 3 and gives "a-b-".
    size_t p = text.find(pattern, from);
    if (p == StringView::npos) break;
    r.append(s.substr(from, p - from));
    r.append(newPattern);
    // Continues behind the match in the source text, so inserted text is never searched again,
    // even when newPattern contains oldPattern.
    from = p + pattern.size();
    if (!flags.Contains(TReplaceFlag::rfReplaceAll)) break;
  }
  r.append(s.substr(from));
  return r;
}

String AdjustLineBreaks(StringView s, TTextLineBreakStyle style) {
  const StringView br = style == TTextLineBreakStyle::tlbsCRLF ? StringView(u"\r\n") : StringView(u"\n");
  String r;
  r.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i];
    if (c == u'\r') {
      // Swallows the LF of a CR LF pair so that it counts as one break; CR CR LF therefore gives
      // two.
      if (i + 1 < s.size() && s[i + 1] == u'\n') ++i;
      r.append(br);
    } else if (c == u'\n') {
      r.append(br);
    } else {
      r += c;
    }
  }
  return r;
}

// ---------------------------------------------------------------------------------------------
// Integers

String UIntToStr(uint64_t v) {
  // The longest values, 20 digits unsigned or a sign and 19 digits, fit, so the to_chars error
  // code needs no test. It writes no terminator; res.ptr marks the end.
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  return String(buf, res.ptr);
}

static String SignedToStr(int64_t v) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  return String(buf, res.ptr);
}

// One overload for each of int, long and long long, signed and unsigned, makes a call with any of
// them an exact match and not an ambiguous conversion.
String IntToStr(int v) { return SignedToStr(v); }
String IntToStr(unsigned v) { return UIntToStr(v); }
String IntToStr(long v) { return SignedToStr(v); }
String IntToStr(unsigned long v) { return UIntToStr(v); }
String IntToStr(long long v) { return SignedToStr(v); }
String IntToStr(unsigned long long v) { return UIntToStr(v); }

String IntToHex(uint64_t v, int digits) {
  static const char16_t hex[] = u"0123456789ABCDEF";
  char16_t buf[16];
  int n = 0;
  do {
    // Fills the buffer from its end, lowest digit first; a 64-bit value needs at most all 16
    // places. The loop body runs at least once, so 0 gives "0". For 0x1F with 4 digits, n is 2 and
    // two zeros go in front: "001F".
    buf[15 - n++] = hex[v & 0xF];
    v >>= 4;
  } while (v);
  String r;
  if (digits > n) r.assign(static_cast<size_t>(digits - n), u'0');
  r.append(buf + 16 - n, buf + 16);
  return r;
}

namespace {

// Parses an integer of `bits` width (32 or 64). Hexadecimal takes the full unsigned width and is
// reinterpreted as signed, as the class library does.
bool ParseInteger(StringView s, int bits, int64_t& out) {
  size_t i = 0;
  while (i < s.size() && s[i] == u' ') ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) neg = s[i++] == u'-';
  bool hex = false;
  if (i < s.size() && s[i] == u'$') {
    hex = true;
    ++i;
  } else if (i + 1 < s.size() && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
    hex = true;
    i += 2;
  }
  // Refuses input with no digits, such as an empty text, a lone sign or a bare "$" or "0x".
  if (i >= s.size()) return false;
  const uint64_t umax = bits == 64 ? ~uint64_t{0} : 0xFFFFFFFFull;
  uint64_t v = 0;
  if (hex) {
    for (; i < s.size(); ++i) {
      // Units from 0x80 up are swapped for '?' before narrowing; otherwise U+0141 would be cut to
      // 0x41 and read as the digit A.
      int d = detail::HexDigit(s[i] < 0x80 ? static_cast<char>(s[i]) : '?');
      // Tested before the shift: v may be at most umax >> 4, or its top digit would be pushed out
      // of the width.
      if (d < 0 || v > (umax >> 4)) return false;
      v = (v << 4) | static_cast<uint64_t>(d);
    }
    // Sign-extends the 32-bit pattern, so $FFFFFFFF becomes -1 and, with a minus sign in front, 1.
    if (bits == 32) v = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(v))));
    out = neg ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
    return true;
  }
  // The largest magnitude allowed, one more for negative numbers: for 32 bits 2147483647, or
  // 2147483648 after a minus sign.
  const uint64_t limit = (uint64_t{1} << (bits - 1)) - (neg ? 0 : 1);
  for (; i < s.size(); ++i) {
    char16_t c = s[i];
    if (c < u'0' || c > u'9') return false;
    uint64_t d = c - u'0';
    // Checks v * 10 + d against the limit without computing it, so nothing overflows. At v =
    // 214748364 and d = 8, the positive bound is 214748363 and refuses; the negative one is
    // 214748364 and accepts.
    if (v > (limit - d) / 10) return false;
    v = v * 10 + d;
  }
  // Negates in unsigned arithmetic, where the magnitude of the lowest 64-bit value is still
  // representable. `out` is written only on success.
  out = neg ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
  return true;
}

[[noreturn]] void InvalidInteger(StringView s) {
  throw EConvertError(u"'" + String(s) + u"' is not a valid integer value");
}

}  // namespace

bool TryStrToInt64(StringView s, int64_t& value) { return ParseInteger(s, 64, value); }

bool TryStrToInt(StringView s, int& value) {
  int64_t v;
  // On failure `value` keeps what it held; the callers below read their uninitialised local only
  // after a true result.
  if (!ParseInteger(s, 32, v)) return false;
  value = static_cast<int>(v);
  return true;
}

int StrToInt(StringView s) {
  int v;
  if (!TryStrToInt(s, v)) InvalidInteger(s);
  return v;
}

int64_t StrToInt64(StringView s) {
  int64_t v;
  if (!TryStrToInt64(s, v)) InvalidInteger(s);
  return v;
}

int StrToIntDef(StringView s, int def) {
  int v;
  return TryStrToInt(s, v) ? v : def;
}

int64_t StrToInt64Def(StringView s, int64_t def) {
  int64_t v;
  return TryStrToInt64(s, v) ? v : def;
}

bool IsValidIdent(StringView ident, bool allowDots) {
  auto isAlpha = [](char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_'; };
  auto isDigit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
  bool start = true;  // at the start of a (dotted) name part
  for (char16_t c : ident) {
    if (start) {
      if (!isAlpha(c)) return false;
      start = false;
    } else if (allowDots && c == u'.') {
      // A dot must be followed by a new name part, so "a..b" fails at the second dot. Without
      // allowDots a dot reaches the last test and is refused.
      start = true;
    } else if (!isAlpha(c) && !isDigit(c)) {
      return false;
    }
  }
  // Still waiting for a name part means the text was empty or ended in a dot, and neither is
  // valid.
  return !start;
}

}  // namespace Quonix
