#include "RtlString.h"

#include <charconv>

namespace Quonix {

size_t Utf16ToUtf8Buf(const char16_t* src, size_t len, char* dest) {
  auto* out = reinterpret_cast<uint8_t*>(dest);
  for (size_t i = 0; i < len; ++i) {
    uint32_t c = src[i];
    if (c < 0x80) {
      *out++ = static_cast<uint8_t>(c);
      continue;
    }
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < len && src[i + 1] >= 0xDC00 && src[i + 1] <= 0xDFFF) {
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
    i += j;
    if (j < need || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      *out++ = 0xFFFD;  // truncated, overlong or out of range: one replacement per bad sequence
    } else if (c >= 0x10000) {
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
  r.resize(s.size() * 3);
  r.resize(Utf16ToUtf8Buf(s.data(), s.size(), r.data()));
  return r;
}

String Utf8ToString(std::string_view s) {
  String r;
  r.resize(s.size());
  r.resize(Utf8ToUtf16Buf(s.data(), s.size(), r.data()));
  return r;
}

int CompareStr(StringView a, StringView b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

static inline char16_t AsciiUpper(char16_t c) { return (c >= u'a' && c <= u'z') ? c - 32 : c; }
static inline char16_t AsciiLower(char16_t c) { return (c >= u'A' && c <= u'Z') ? c + 32 : c; }

int CompareText(StringView a, StringView b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    char16_t x = AsciiUpper(a[i]), y = AsciiUpper(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool SameText(StringView a, StringView b) { return a.size() == b.size() && CompareText(a, b) == 0; }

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

String IntToStr(int64_t v) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  return String(buf, res.ptr);
}

String UIntToStr(uint64_t v) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  return String(buf, res.ptr);
}

String IntToHex(uint64_t v, int digits) {
  static const char16_t hex[] = u"0123456789ABCDEF";
  String r;
  do {
    r.insert(r.begin(), hex[v & 0xF]);
    v >>= 4;
  } while (v);
  while (static_cast<int>(r.size()) < digits) r.insert(r.begin(), u'0');
  return r;
}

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

bool IsValidIdent(StringView ident, bool allowDots) {
  auto isAlpha = [](char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_'; };
  auto isDigit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
  bool start = true;  // at the start of a (dotted) name part
  for (char16_t c : ident) {
    if (start) {
      if (!isAlpha(c)) return false;
      start = false;
    } else if (allowDots && c == u'.') {
      start = true;
    } else if (!isAlpha(c) && !isDigit(c)) {
      return false;
    }
  }
  return !start;
}

}  // namespace Quonix
