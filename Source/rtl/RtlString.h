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

}  // namespace Quonix
