// The form converter's text matching: the wildcard match and search, and the mask scanner that
// reads values out of a line by "%" conversions.
//
// Text here is the files' own bytes (std::string), never transcoded: only the letters a-z fold to
// capitals, every other byte compares as it is. Positions are 1-based, as the rules count them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "RtlDateTime.h"
#include "RtlVariant.h"

namespace Quonix {

// "0"-"9", "A"-"Z", "a"-"z" and "_".
bool IsIdentChar(char AChar);
// a-z as capitals, every other byte as it is.
char FoldCase(char AChar);

// Whether APattern matches AText beginning exactly at APosition (1-based), and how many
// characters the match took. "*" takes the shortest run that lets the rest match (the rest taking
// at least one character), or all the rest when it ends the pattern; "?" is any one character;
// "\" makes the next pattern character plain. A match never takes zero characters.
bool WildcardMatch(std::string_view AText, int APosition, std::string_view APattern, int& ALength);

// The first position at or after AStart (1-based) where APattern matches, 0 if none; with
// AWholeWord a match next to an identifier character is passed over. AStart below 1 raises
// EAssertionFailed.
int FindPattern(std::string_view AText, std::string_view APattern, int AStart, bool AWholeWord, int& ALength);

// The position of ASub in AText at or after AFrom (1-based), 0 when absent: case-sensitive, and
// case-insensitive (a-z folded).
int PosFrom(std::string_view ASub, std::string_view AText, int AFrom);
int PosFromNoCase(std::string_view ASub, std::string_view AText, int AFrom);

// Captures 0 .. AHighBound: text (the line's bytes as an AnsiString), Currency, double or
// TDateTime; a slot that receives nothing stays unassigned.
using TScanCaptures = std::vector<Variant>;

// Fills ACaptures from ALine by AMask. A mask holds literal text ("\" makes the next character
// plain; "@" and "^" are reserved) and conversions "%x" or "%x:picture;": s text, n number,
// d date, t time, b and e nothing. Raises EAssertionFailed for a reserved character, a literal
// the line lacks or an unknown conversion letter, and EConvertError for a value that does not
// convert.
void ScanString(std::string_view ALine, std::string_view AMask, TScanCaptures& ACaptures, int AHighBound);

// The places that raise EAssertionFailed, each named by its number in the message
// "Assertion failed at $" and eight hexadecimal digits.
enum class TScanPlace : uint32_t {
  spReservedChar = 0x00A10001,
  spLiteralNotFound = 0x00A10002,
  spUnknownConversion = 0x00A10003,
  spSearchStart = 0x00A20001,
};
[[noreturn]] void RaiseScanAssertion(TScanPlace APlace);

// The scanner's two error handlers (a reserved character in a mask; a literal not found or an
// unknown conversion letter). Both raise by default; a handler that returns lets the scan go on
// (the character is taken as text, the literal is passed over, the conversion reads nothing).
// Setting one returns the one before.
using TScanErrorHandler = void (*)(TScanPlace APlace);
TScanErrorHandler SetScanReservedHandler(TScanErrorHandler AHandler);
TScanErrorHandler SetScanMismatchHandler(TScanErrorHandler AHandler);

// Today's date for the date conversions (missing parts, the century of two-digit years):
// the system's date unless replaced. Setting one returns the one before.
using TScanTodaySource = TDateTime (*)();
TScanTodaySource SetScanTodaySource(TScanTodaySource ASource);

}  // namespace Quonix
