// What the source files of uQXPhysCmdPreprocessor share: character classes, errors, the
// configuration of one Execute and the parse of the output. Not for other units.
#pragma once

#include <cstdint>

#include "RtlString.h"
#include "uQXPhysCmdPreprocessor.h"

namespace Quonix::detail::prep {

// The end of the text, where a scan answers a character.
constexpr int CEnd = -1;
// The longest parameter, macro, escape keyword or dollar tag name.
constexpr size_t CMaxName = 255;

inline bool IsAsciiLetter(int c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
inline bool IsAsciiDigit(int c) { return c >= u'0' && c <= u'9'; }

// Continues a name: any letter, a digit, "_", "$", "#".
constexpr TQXCharSet CAsciiNameChars =
    TQXCharSet::Of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_$#");
inline bool IsNameChar(int c) {
  if (c < 0x80) return c >= 0 && CAsciiNameChars.Contains(static_cast<uint8_t>(c));
  return IsLetter(static_cast<WideChar>(c));
}

inline bool IsBlank(int c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// Raises library error ACode with the layer word "Phys".
[[noreturn]] void PrepError(int ACode, TVarRecList AArgs = {});
// Raises error 322 for the limit AWhat of ALimit.
[[noreturn]] void LimitError(const char16_t* AWhat, int64_t ALimit);

// The index just past the "$" that ends a dollar tag starting at the "$" at ADollar, or 0 when no
// tag starts there (a tag is "$", letters, digits, "_" or "#", and "$"). Raises 323 for a tag
// longer than 255 characters.
size_t DollarTagEnd(StringView AText, size_t ADollar);

// What one Execute works with, worked out once from the properties and the dialect; the passes
// over macro values and derived tables share it.
struct TConfig {
  IQXPhysConnectionMetadata* Meta = nullptr;
  TQXParams* Params = nullptr;
  TQXMacros* MacrosUpd = nullptr;
  TQXMacros* MacrosRead = nullptr;
  bool DesignMode = false;
  TQXRDBMSKind Kind = TQXRDBMSKind::mkUnknown;
  // Without a dialect markers keep the named form.
  TQXPhysParamMark ParamMark = TQXPhysParamMark::prName;
  int ParamNameMaxLength = 0;
  TQXTextEndOfLine LineSeparator = TQXTextEndOfLine::elDefault;
  // The name quotes of the three levels; #0 where a level does not quote.
  WideChar Left[3] = {};
  WideChar Right[3] = {};
  TQXCharSet QuoteChars;
  // Characters the scan must look at; it copies all others as they are.
  TQXCharSet Special;

  bool IsQuote(int c) const { return c >= 0 && CharInSet(static_cast<WideChar>(c), QuoteChars); }

  // The level that the quote character c opens when no level is open: the first level of which
  // c is a quote decides, and only its left character opens it. -1 for any other character.
  int OpenedLevel(int c) const {
    if (!IsQuote(c)) return -1;
    for (int level = 0; level < 3; ++level) {
      if (c == Left[level]) return level;
      if (c == Right[level]) return -1;
    }
    return -1;
  }

  // Whether the server reads a backslash in the string that the quote at AQuote of AText opens as
  // an escape: MySQL in every string, PostgreSQL in E'...' strings. In other strings a backslash
  // is text, so 'C:\' ends where its quote does.
  bool StringEscapes(StringView AText, size_t AQuote) const {
    if (Kind == TQXRDBMSKind::mkMySQL) return true;
    if (Kind != TQXRDBMSKind::mkPostgreSQL || AText[AQuote] != u'\'' || AQuote == 0) return false;
    const WideChar prefix = AText[AQuote - 1];
    return (prefix == u'E' || prefix == u'e') && (AQuote < 2 || !IsNameChar(AText[AQuote - 2]));
  }

  StringView LineEnd() const {
    switch (LineSeparator) {
      case TQXTextEndOfLine::elUnix: return u"\n";
      case TQXTextEndOfLine::elMac: return u"\r";
      default: return u"\r\n";
    }
  }
};

// What the parse of the output finds.
struct TParseResult {
  TQXPhysCommandKind Kind = TQXPhysCommandKind::skUnknown;
  String FromValue;
  int OrderByPos = 0;  // 1-based positions in the text
  int ValuesPos = 0;
  int ValuesPosEnd = 0;
};

// The second pass, over the output: the command kind from the leading words (asked of the
// dialect), the object after FROM of a SELECT (of a derived table, the inner SELECT's), and the
// positions of ORDER BY and VALUES. AIntoSeen: the text had an {INTO} escape. ADepth above 0
// parses the text after the "(" of a derived table (the depth of derived tables within derived
// tables) up to its FROM value. With AMemo a text that starts as the one the memo kept is parsed
// from the end of its VALUES on, and the memo keeps this text's start when it has VALUES.
TParseResult ParseSQL(const TConfig& AConfig, StringView AText, bool AIntoSeen, int ADepth = 0,
                      TQXPhysParseMemo* AMemo = nullptr);

}  // namespace Quonix::detail::prep
