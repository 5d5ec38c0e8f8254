// String routines with the class library's semantics. Positions are 1-based where the class
// library uses them; ASCII-only case folding in CompareText/SameText/UpperCase/LowerCase.
#pragma once

#include "RtlTypes.h"

namespace Quonix {

// UTF-8 <-> UTF-16. Surrogate pairs are kept whole; invalid input becomes U+FFFD.
AnsiString Utf8Encode(StringView s);
String Utf8ToString(std::string_view s);
inline AnsiString StringToUtf8(StringView s) { return Utf8Encode(s); }
inline String Utf8Decode(std::string_view s) { return Utf8ToString(s); }
// The same into caller memory, without allocating: `dest` has room for 3 bytes per UTF-16 unit,
// or for one UTF-16 unit per byte; both answer the units written.
size_t Utf16ToUtf8Buf(const char16_t* src, size_t len, char* dest);
size_t Utf8ToUtf16Buf(const char* src, size_t len, char16_t* dest);
// The byte count of the UTF-8 sequence at `src` (1 for an invalid byte; a sequence cut short by
// a byte that does not continue it ends before that byte).
size_t Utf8SequenceLength(const char* src, size_t len);
// String literal or narrow text (UTF-8) to String.
inline String S(std::string_view s) { return Utf8ToString(s); }

int CompareStr(StringView a, StringView b);
int CompareText(StringView a, StringView b);  // ASCII letters folded
bool SameText(StringView a, StringView b);
String UpperCase(StringView s);  // ASCII only
String LowerCase(StringView s);  // ASCII only

String Trim(StringView s);  // drops everything <= U+0020 at both ends
String TrimLeft(StringView s);
String TrimRight(StringView s);

String IntToStr(int64_t v);
String UIntToStr(uint64_t v);
String IntToHex(uint64_t v, int digits);  // upper case, at least `digits` digits

// The line break that joined texts use.
inline constexpr StringView sLineBreak = u"\r\n";

// `quote` + s with every `quote` doubled + `quote`; QuotedStr uses the apostrophe.
String AnsiQuotedStr(StringView s, char16_t quote);
inline String QuotedStr(StringView s) { return AnsiQuotedStr(s, u'\''); }

// A letter or underscore, then letters, digits or underscores (ASCII); with allowDots, dotted
// sequences of such names.
bool IsValidIdent(StringView ident, bool allowDots = false);

// ---------------------------------------------------------------------------------------------
// Locale-aware text (ICU; RtlString_Locale.cpp)

// Locale-aware case mapping (ICU, the process's default locale; full Unicode, so the length may
// change: "ß" upper-cases to "SS"). Used for identifiers, LIKE and UPPER/LOWER.
String AnsiUpperCase(StringView s);
String AnsiLowerCase(StringView s);
// Locale-aware comparison without regard to case, as AnsiUpperCase sees the texts.
bool AnsiSameText(StringView a, StringView b);

// Locale identifiers as the system stores them. 0 asks for an ordinal (code unit) comparison;
// LOCALE_INVARIANT is the ICU root locale; the two defaults come from LC_ALL, LC_COLLATE or LANG;
// any other identifier is looked up in ICU's table of Windows locale identifiers.
using LCID = uint32_t;
constexpr LCID LOCALE_INVARIANT = 0x007F;
constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;

// Comparison flags and how the collator honours them.
constexpr uint32_t NORM_IGNORECASE = 0x1;             // strength secondary
constexpr uint32_t NORM_IGNORENONSPACE = 0x2;         // strength primary (case level kept unless case is ignored)
constexpr uint32_t NORM_IGNORESYMBOLS = 0x4;          // punctuation and symbols shifted out of the comparison
constexpr uint32_t SORT_DIGITSASNUMBERS = 0x8;        // numeric collation
constexpr uint32_t LINGUISTIC_IGNORECASE = 0x10;      // as NORM_IGNORECASE
constexpr uint32_t LINGUISTIC_IGNOREDIACRITIC = 0x20; // as NORM_IGNORENONSPACE
constexpr uint32_t SORT_STRINGSORT = 0x1000;          // symbols sort with the letters: the collator's default
constexpr uint32_t NORM_IGNOREKANATYPE = 0x10000;     // below the secondary strength: nothing to set
constexpr uint32_t NORM_IGNOREWIDTH = 0x20000;        // below the secondary strength: nothing to set
constexpr uint32_t NORM_LINGUISTIC_CASING = 0x8000000;

// Compares two texts (UTF-16, or UTF-8 for the char form) under a locale's collation with the
// flags above: -1, 0 or 1. Lengths are in code units. Locale 0 compares code units. Collators are
// kept per thread, keyed by locale and flags, so a comparison allocates nothing once its collator
// exists. An unknown locale identifier raises EOSError (EINVAL).
int CompareStringLocale(LCID locale, uint32_t flags, const WideChar* a, int na, const WideChar* b, int nb);
int CompareStringLocale(LCID locale, uint32_t flags, const char* a, int na, const char* b, int nb);
// The user's default locale, with and without regard to case.
int AnsiCompareStr(StringView a, StringView b);
int AnsiCompareText(StringView a, StringView b);

// A set of 8-bit characters (256 bits).
class TSysCharSet {
  uint64_t FBits[4] = {};

 public:
  constexpr TSysCharSet() = default;
  constexpr TSysCharSet(std::initializer_list<uint8_t> chars) {
    for (uint8_t c : chars) Include(c);
  }
  // Every character of a literal: TSysCharSet::Of(" ;,").
  static constexpr TSysCharSet Of(std::string_view chars) {
    TSysCharSet s;
    for (char c : chars) s.Include(static_cast<uint8_t>(c));
    return s;
  }
  constexpr TSysCharSet& Include(uint8_t c) {
    FBits[c >> 6] |= uint64_t{1} << (c & 63);
    return *this;
  }
  constexpr TSysCharSet& Exclude(uint8_t c) {
    FBits[c >> 6] &= ~(uint64_t{1} << (c & 63));
    return *this;
  }
  constexpr bool Contains(uint8_t c) const { return (FBits[c >> 6] >> (c & 63)) & 1u; }
};

// Membership of a 16-bit character; characters above 255 are never members.
constexpr bool CharInSet(WideChar c, const TSysCharSet& set) { return c <= 0xFF && set.Contains(static_cast<uint8_t>(c)); }

}  // namespace Quonix
