// String routines with the class library's semantics. Positions are 1-based where the class
// library uses them; ASCII-only case folding in CompareText/SameText/UpperCase/LowerCase, full
// Unicode (ICU, process locale) in the Ansi... routines.
#pragma once

#include "RtlTypes.h"

namespace Quonix {

// ---------------------------------------------------------------------------------------------
// UTF-8 <-> UTF-16. Surrogate pairs are kept whole; invalid input becomes U+FFFD: a lone
// surrogate, and for each bad UTF-8 sequence (a stray or invalid byte; a lead byte with the
// continuation bytes that follow it, when they are too few, overlong, a surrogate or above
// U+10FFFF) one U+FFFD.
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
// Number of bytes Utf8Encode(s) produces.
size_t Utf8ByteLength(StringView s);
// Number of characters in s: a surrogate pair counts once, a lone surrogate once.
size_t Utf16CharCount(StringView s);
// Writes the UTF-8 form of s into dest (at most destSize bytes, no terminator) and returns the
// bytes written. Only whole sequences are written: a character that does not fit ends the output.
size_t Utf8EncodeToBuf(StringView s, char* dest, size_t destSize);
// Decodes UTF-8 into dest (at most destSize units) and returns the units written. A surrogate
// pair that does not fit whole is left out, and so is everything after it. With dest == nullptr
// nothing is written and the return value is the count that would have been.
size_t Utf8DecodeToBuf(std::string_view s, char16_t* dest, size_t destSize);
// Length of the longest prefix of p[0..n) that does not end inside a UTF-8 sequence; a reader
// that gets text in blocks converts that much and carries the rest over to the next block.
size_t Utf8CompleteLength(const char* p, size_t n);

// ---------------------------------------------------------------------------------------------
// Length and search
// 1-based position of sub in s at or after `from`; 0 when absent, when sub is empty or when
// `from` is outside 1..Length(s).
int Pos(StringView sub, StringView s, int from = 1);
inline int PosEx(StringView sub, StringView s, int offset = 1) { return Pos(sub, s, offset); }
// Up to count characters from the 1-based index (an index below 1 counts as 1).
String Copy(StringView s, int index, int count);
// Removes up to count characters at the 1-based index; nothing when the index is out of range.
void Delete(String& s, int index, int count);
// Inserts source into s before the 1-based index (clamped to 1..Length(s)+1).
void Insert(StringView source, String& s, int index);
String StringOfChar(WideChar c, int count);
// 1-based position of the last character of s that is one of delimiters; 0 when none is.
int LastDelimiter(StringView delimiters, StringView s);

// ---------------------------------------------------------------------------------------------
// Compare
int CompareStr(StringView a, StringView b);  // ordinal
int CompareText(StringView a, StringView b);  // ASCII letters folded
bool SameText(StringView a, StringView b);
// True when the two blocks hold the same bytes.
bool CompareMem(const void* a, const void* b, size_t length);
// Locale-aware compare: AnsiCompareStr, AnsiCompareText, AnsiSameText below (ICU).

// ---------------------------------------------------------------------------------------------
// Case and character classes
String UpperCase(StringView s);  // ASCII only
// The letters a-z as A-Z; every other character as it is.
constexpr WideChar AsciiUpper(WideChar c) { return c >= u'a' && c <= u'z' ? static_cast<WideChar>(c - 32) : c; }
String LowerCase(StringView s);  // ASCII only
// Full Unicode case mapping: AnsiUpperCase, AnsiLowerCase below (ICU).
// Unicode letters and decimal digits (ICU), not only ASCII ones.
bool IsLetter(WideChar c);
bool IsDigit(WideChar c);

// ---------------------------------------------------------------------------------------------
// Trim and quote
String Trim(StringView s);  // drops everything <= U+0020 at both ends
String TrimLeft(StringView s);
String TrimRight(StringView s);
// `quote` + s with every `quote` doubled + `quote`; QuotedStr uses the apostrophe.
String AnsiQuotedStr(StringView s, char16_t quote);
inline String QuotedStr(StringView s) { return AnsiQuotedStr(s, u'\''); }
// Undoes AnsiQuotedStr: text up to the closing quote, doubled quotes made single. A string that
// is not enclosed in quotes comes back unchanged.
String AnsiDequotedStr(StringView s, WideChar quote);

// ---------------------------------------------------------------------------------------------
// Replace and lines
QX_ENUM(TReplaceFlag, rfReplaceAll, rfIgnoreCase)
using TReplaceFlags = TQXSet<TReplaceFlag>;
// Replaces the first (or, with rfReplaceAll, every) occurrence of oldPattern. rfIgnoreCase
// compares with Unicode simple case folding. An empty pattern changes nothing.
String StringReplace(StringView s, StringView oldPattern, StringView newPattern, TReplaceFlags flags = {});

QX_ENUM(TTextLineBreakStyle, tlbsLF, tlbsCRLF)
// The line break that joined texts use.
inline constexpr StringView sLineBreak = u"\r\n";
// Every CR LF, lone CR and lone LF becomes one line break of the given style.
String AdjustLineBreaks(StringView s, TTextLineBreakStyle style = TTextLineBreakStyle::tlbsCRLF);

// ---------------------------------------------------------------------------------------------
// Integers
String IntToStr(int v);
String IntToStr(unsigned v);
String IntToStr(long v);
String IntToStr(unsigned long v);
String IntToStr(long long v);
String IntToStr(unsigned long long v);
String UIntToStr(uint64_t v);
String IntToHex(uint64_t v, int digits);  // upper case, at least `digits` digits

// Decimal with an optional sign, or hexadecimal after "$" or "0x" (up to the full unsigned width
// of the type, so "$FFFFFFFF" is -1 for a 32-bit integer). Leading blanks are skipped; anything
// else, or a value out of range, raises EConvertError "'%s' is not a valid integer value".
int StrToInt(StringView s);
int64_t StrToInt64(StringView s);
int StrToIntDef(StringView s, int def);
int64_t StrToInt64Def(StringView s, int64_t def);
bool TryStrToInt(StringView s, int& value);
bool TryStrToInt64(StringView s, int64_t& value);

// ---------------------------------------------------------------------------------------------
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
// Every character below 0x80: AnsiUpperCase maps such a text by its letters a-z alone.
bool IsAsciiText(StringView s);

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
