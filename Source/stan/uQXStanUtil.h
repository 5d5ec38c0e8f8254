// General routines of the foundation.
#pragma once

#include <iterator>
#include <memory>

#include "RtlExcept.h"
#include "RtlString.h"
#include "uQXStanIntf.h"

namespace Quonix {

// =============================================================================================
// Routine variables and shared settings. They hold the platform's routines from the start;
// faster versions may be installed process-wide.

using TQXMove = void (*)(const void* ASource, void* ADest, size_t ACount);  // ranges may overlap
using TQXFillChar = void (*)(void* ADest, size_t ACount, uint8_t AValue);
// 0 equal, negative when the first is smaller, positive when it is larger.
using TQXCompareText = int (*)(StringView AStr1, StringView AStr2);

extern TQXMove QXMove;
extern TQXFillChar QXFillChar;
// Case-insensitive comparison of names (ASCII letters folded): parameters, macros, definitions,
// columns, options, expression functions and providers compare with it.
extern TQXCompareText QXCompareText;

// Lists of names: ";" with double quotes and braces; ";" alone; blank alone.
extern TQXParseFmtSettings GParseFmtSettings;
extern TQXParseFmtSettings GSemicolonFmtSettings;
extern TQXParseFmtSettings GSpaceFmtSettings;

// =============================================================================================
// Text routines. Positions are 1-based.

// The LIKE match of the whole text against the mask. Mask items: the many-characters wildcard
// (any run, also empty), the one-character wildcard, the escape character followed by any one
// character (that character literally; an escape at the very end stands for itself), and any
// other character (itself). The mask made of the many-characters wildcard alone matches every
// text, also the empty one; otherwise an empty mask or text matches nothing. With ANoCase both
// are upper-cased (locale-aware) first. AEscape 0 means no escape character.
bool QXStrLike(StringView AStr, StringView AMask, bool ANoCase = false, WideChar AManyCharsMask = u'%',
               WideChar AOneCharMask = u'_', WideChar AEscape = 0);

// Position of the first ASubStr in AStr at or after AOffset (below 1 counts as 1); 0 when absent,
// when ASubStr is empty or when AStr is shorter than AOffset.
int QXPosEx(StringView ASubStr, StringView AStr, int AOffset = 1);
// The start of the last occurrence of ASubStr in AStr (null-terminated, code units compared);
// nullptr when either is nullptr or empty, or when there is none.
const WideChar* QXStrRPos(const WideChar* AStr, const WideChar* ASubStr);
// The first ALen characters when the text is longer; else the text padded with blanks on the
// right (QXPadR) or on the left (QXPadL).
String QXPadR(StringView AStr, int ALen);
String QXPadL(StringView AStr, int ALen);
// Length of a null-terminated text; 0 for nullptr.
int QXWideStrLen(const WideChar* AStr);
// Compares at most AMaxLen characters, ASCII letters folded to upper case, up to the first
// difference or terminating zero: the difference of the two (folded) code units there.
int QXStrLIComp(const WideChar* AStr1, const WideChar* AStr2, int AMaxLen);
// Membership; characters above 255 are never members.
inline bool QXInSet(WideChar AChar, const TQXCharSet& ASet) { return CharInSet(AChar, ASet); }
// Every line break (CR, LF or CR LF) becomes CR LF.
String QXFixCRLF(StringView AStr);
// Every AChar replaced by AReplacement.
String QXStrReplace(StringView AStr, WideChar AChar, WideChar AReplacement);
// The text without its first and last character when it starts and ends with AQuote.
String QXUnquote(StringView AStr, WideChar AQuote = u'"');
// The text from APos up to the next delimiter (or the end); APos moves past that delimiter and,
// with ASkip, over any further delimiters. Beyond the text: empty, APos unchanged.
String QXStrToken(StringView AStr, const TQXCharSet& ADelimiters, int& APos, bool ASkip = false);

// Comparison of the local data engine: -1, 0 or 1. ALocale 0 compares code units (ASCII letters
// folded with ANoCase; a zero in both ends the comparison), any other locale the collation with
// the ignore flags that ANoCase and ANoSymbols ask for. APartial asks whether the first value
// starts with the second. Lengths in code units (bytes of UTF-8 for the ANSI form). No memory is
// allocated once the thread's collator for the locale exists.
int QXCompareAnsiStr(const char* AStr1, const char* AStr2, int ALen1, int ALen2, LCID ALocale, bool ANoCase,
                     bool APartial, bool ANoSymbols);
int QXCompareWideStr(const WideChar* AStr1, const WideChar* AStr2, int ALen1, int ALen2, LCID ALocale,
                     bool ANoCase, bool APartial, bool ANoSymbols);
// Unsigned bytes over the shorter length, then the longer is larger.
int QXCompareByteStr(const uint8_t* AStr1, const uint8_t* AStr2, int ALen1, int ALen2);
int QXCompareUInt64(uint64_t AValue1, uint64_t AValue2);

// The system's text for the calling thread's last error (errno).
String QXLastSystemErrorMsg();

// =============================================================================================
// Lists of names: names separated by the delimiter (";" by default).

// The next name from APos (1-based): up to a delimiter outside quotes and brackets, without
// surrounding blanks and control characters, doubled quotes reduced to one; quotes and brackets
// stay. APos moves past the delimiter; loop while APos <= length.
String QXExtractFieldName(StringView AStr, int& APos, const TQXParseFmtSettings& AFmt);
String QXExtractFieldName(StringView AStr, int& APos);
// The first list followed by each non-empty name of the second that is not an entry of the first.
String QXMergeFieldNames(StringView AList1, StringView AList2);
// 0 for the empty text, else 1 + the number of ";".
int QXCountFieldNames(StringView AList);
// True when the name is a whole entry of the list (ASCII letters compared without case).
bool QXFieldInFieldNames(StringView AList, StringView AName);
// The non-empty names of the list, in order.
void QXFieldNamesToArray(StringView AList, TQXStringArray& AArray);

// =============================================================================================
// System routines

// True when running inside the design environment that hosts the components.
bool QXIsDesignTime();
// The tool chain the library was built with, for connection information.
String QXToolName();

// The index of AItem among the first ACount pointers of AList (-1: all of them); -1 when absent.
// The list is only read.
template <class TList>
int QXIndexOf(const TList& AList, int ACount, const void* AItem) {
  const int n = static_cast<int>(std::size(AList));
  if (ACount < 0) ACount = n;
  QX_ASSERT(ACount <= n);
  auto it = std::begin(AList);
  for (int i = 0; i < ACount; ++i, ++it)
    if (static_cast<const void*>(*it) == AItem) return i;
  return -1;
}

// Command-line switches: an argument starting with "-" (a "/" starts a path here), its name up
// to a blank, ":" or "=" compared without regard to case. The first form answers whether the
// switch is present and, unless ANoValue, sets AValue to what follows the name (or to the next
// argument when the name ends the argument). The second answers the switch's value, "1" for a
// present switch when ADefault is empty, else ADefault when the switch is absent.
bool QXGetCmdParam(const String& AName, bool ANoValue, String& AValue);
String QXGetCmdParam(const String& AName, const String& ADefault);

// A top-most message box with the OK button (the warning icon when `warning` is set); without a
// GUI it goes to standard error. Blocks until closed; answers the box's result.
int QXSystemMessage(const String& caption, const String& text, bool warning);

// Sets an environment variable of the process.
void QXSetEnv(const String& AName, const String& AValue);

// Atomic read-modify-write operations (full barriers).
void* QXInterlockedExchangePointer(void*& ATarget, void* AValue);
int32_t QXInterlockedIncrement(int32_t& AValue);
int32_t QXInterlockedDecrement(int32_t& AValue);

// Inside a handler: takes over the exception being handled (nullptr when it is not one of ours).
std::unique_ptr<Exception> QXAcquireExceptionObject();
// Inside a handler: passes the exception being handled to the application's handler.
void QXHandleException();

// Masks every floating-point exception (x87 control word 0x133F, and the SSE unit likewise) and
// answers the previous control words for QXResetFPExc; drivers bracket calls into client
// libraries with them.
uint32_t QXDisableFPExc();
void QXResetFPExc(uint32_t AControlWord);

}  // namespace Quonix
