/*
 * Supplies free helper functions for text, lists of names, variants and system calls. Text
 * positions are 1-based, so the scanning routines subtract one at each index into the view.
 * QXExtractFieldName reads one list item and moves the caller's position past it;
 * QXMergeFieldNames and QXFieldNamesToArray call it until that position passes the end, using the
 * writable GParseFmtSettings. Both string comparison entry points share EngineCompare, which picks
 * a locale or an ordinal comparison. Desktop actions go through the GUI hook, and QXShellStep
 * turns their system errors into exceptions naming the caller's object. QXDisableFPExc returns the
 * state that QXResetFPExc later needs.
 */
#include "uQXStanUtil.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <unistd.h>

#include "RtlFiles.h"
#include "RtlLocale.h"
#include "RtlOS.h"
#include "uQXStanError.h"
#include "uQXStanGUIHook.h"

namespace Quonix {

// =============================================================================================
// Routine variables and shared settings

namespace {
// The source comes first and the count is in bytes. memmove lets the two ranges overlap, which a
// replacement set into QXMove has to allow as well if callers rely on it.
void PlatformMove(const void* ASource, void* ADest, size_t ACount) { std::memmove(ADest, ASource, ACount); }
void PlatformFillChar(void* ADest, size_t ACount, uint8_t AValue) { std::memset(ADest, AValue, ACount); }
}  // namespace

// These are variables, so another routine can be put in at run time. constinit guarantees they are
// set before any dynamic initialiser runs, so static objects elsewhere can already call through
// them.
constinit TQXMove QXMove = PlatformMove;
constinit TQXFillChar QXFillChar = PlatformFillChar;
constinit TQXCompareText QXCompareText = CompareText;

// Holds the delimiter, the quote and the bracket pair for QXExtractFieldName. A zero quote or
// bracket switches that handling off, as the two settings below do.
constinit TQXParseFmtSettings GParseFmtSettings{u';', u'"', u'{', u'}'};
constinit TQXParseFmtSettings GSemicolonFmtSettings{u';', 0, 0, 0};
constinit TQXParseFmtSettings GSpaceFmtSettings{u' ', 0, 0, 0};

// =============================================================================================
// Text routines

namespace {

// The LIKE match proper: one pass with a single restart point at the last many-characters
// wildcard, so that the time is bounded by text length x mask length.
bool LikeMatch(StringView s, StringView m, WideChar many, WideChar one, WideChar esc) {
  const size_t sn = s.size(), mn = m.size();
  size_t si = 0, mi = 0;
  // npos means that no many-characters wildcard has been passed yet, so a mismatch is final.
  // Otherwise the pair holds the mask position after the last wildcard and the text position where
  // its current attempt began.
  size_t restartMask = StringView::npos, restartText = 0;
  while (si < sn) {
    if (mi < mn) {
      WideChar c = m[mi];
      size_t width = 1;
      bool literal = false;
      // An escape makes the next mask character literal, and the pair takes two mask positions. An
      // escape at the very end of the mask has nothing to protect and is treated like an ordinary
      // character.
      if (esc != 0 && c == esc && mi + 1 < mn) {
        c = m[mi + 1];
        width = 2;
        literal = true;
      }
      // The wildcard first tries to cover no text at all: only the mask moves on. Replacing an
      // earlier restart point loses nothing, because a later wildcard can absorb whatever the
      // earlier one could have taken.
      if (!literal && c == many) {
        mi += width;
        restartMask = mi;
        restartText = si;
        continue;
      }
      if ((!literal && c == one) || c == s[si]) {
        ++si;
        mi += width;
        continue;
      }
    }
    // On a mismatch the last wildcard takes one more character and matching resumes after it. With
    // many = '%', text "aab" and mask "%ab", 'b' fails against the second 'a'; the restart moves
    // to si = 1, mi = 1, and "ab" then matches to the end.
    if (restartMask == StringView::npos) return false;
    si = ++restartText;
    mi = restartMask;
  }
  while (mi < mn && m[mi] == many && !(esc != 0 && m[mi] == esc && mi + 1 < mn)) ++mi;
  // The text is used up, so the match holds only if nothing but unescaped many-characters
  // wildcards was left in the mask.
  return mi == mn;
}

}  // namespace

bool QXStrLike(StringView AStr, StringView AMask, bool ANoCase, WideChar AManyCharsMask, WideChar AOneCharMask,
               WideChar AEscape) {
  // A mask of just the wildcard matches even empty text. This test must precede the next one,
  // which rejects any other mask when the text is empty.
  if (AMask.size() == 1 && AMask[0] == AManyCharsMask) return true;
  if (AMask.empty() || AStr.empty()) return false;
  if (ANoCase) {
    // The special characters are upper-cased with the mask, so a letter among them still works.
    auto upper = [](WideChar c) {
      const String u = AnsiUpperCase(StringView(&c, 1));
      // LikeMatch compares single units, so a character whose upper case needs more than one keeps
      // its own form.
      return u.size() == 1 ? u[0] : c;
    };
    return LikeMatch(AnsiUpperCase(AStr), AnsiUpperCase(AMask), upper(AManyCharsMask), upper(AOneCharMask),
                     AEscape != 0 ? upper(AEscape) : AEscape);
  }
  return LikeMatch(AStr, AMask, AManyCharsMask, AOneCharMask, AEscape);
}

// Returns a 1-based position, or 0 when nothing is found, the substring is empty or the offset
// lies past the end. Searching "a" in "banana" from offset 3 starts at index 2, finds index 3 and
// returns 4.
int QXPosEx(StringView ASubStr, StringView AStr, int AOffset) {
  if (AOffset < 1) AOffset = 1;
  if (ASubStr.empty() || static_cast<int>(AStr.size()) < AOffset) return 0;
  size_t p = AStr.find(ASubStr, static_cast<size_t>(AOffset - 1));
  return p == StringView::npos ? 0 : static_cast<int>(p) + 1;
}

// The result points into AStr and is valid only as long as that buffer. A null argument or an
// empty substring gives null.
const WideChar* QXStrRPos(const WideChar* AStr, const WideChar* ASubStr) {
  if (!AStr || !ASubStr || !*ASubStr) return nullptr;
  StringView s(AStr), sub(ASubStr);
  size_t p = s.rfind(sub);
  return p == StringView::npos ? nullptr : AStr + p;
}

String QXPadR(StringView AStr, int ALen) {
  const size_t n = ALen < 0 ? 0 : static_cast<size_t>(ALen);
  if (AStr.size() >= n) return String(AStr.substr(0, n));
  return String(AStr) + String(n - AStr.size(), u' ');
}

// Text longer than ALen is cut at the right here too, as in QXPadR: "12345" with length 3 becomes
// "123". A negative length counts as zero.
String QXPadL(StringView AStr, int ALen) {
  const size_t n = ALen < 0 ? 0 : static_cast<size_t>(ALen);
  if (AStr.size() >= n) return String(AStr.substr(0, n));
  return String(n - AStr.size(), u' ') + String(AStr);
}

int QXWideStrLen(const WideChar* AStr) { return AStr ? static_cast<int>(std::char_traits<WideChar>::length(AStr)) : 0; }

// Folds ASCII letters only and stops at the first difference, at a shared terminator or after
// AMaxLen units. Callers should use just the sign of the result, which is the difference of two
// code units.
int QXStrLIComp(const WideChar* AStr1, const WideChar* AStr2, int AMaxLen) {
  QX_ASSERT(AStr1 && AStr2);
  for (int i = 0; i < AMaxLen; ++i) {
    const WideChar a = AsciiUpper(AStr1[i]), b = AsciiUpper(AStr2[i]);
    if (a != b || a == 0) return static_cast<int>(a) - static_cast<int>(b);
  }
  return 0;
}

String QXFixCRLF(StringView AStr) {
  String r;
  r.reserve(AStr.size() + AStr.size() / 16);
  for (size_t i = 0; i < AStr.size(); ++i) {
    const WideChar c = AStr[i];
    if (c == u'\r') {
      r += u"\r\n";
      // The line feed of an existing pair is swallowed, so it is not expanded a second time:
      // "a\n\r\nb\r" becomes "a\r\n\r\nb\r\n".
      if (i + 1 < AStr.size() && AStr[i + 1] == u'\n') ++i;
    } else if (c == u'\n') {
      r += u"\r\n";
    } else {
      r += c;
    }
  }
  return r;
}

String QXStrReplace(StringView AStr, WideChar AChar, WideChar AReplacement) {
  String r(AStr);
  for (auto& c : r)
    if (c == AChar) c = AReplacement;
  return r;
}

// Strips one outer pair and leaves quotes inside untouched. A lone quote is both first and last
// character, so it needs its own case: its size minus two would wrap around.
String QXUnquote(StringView AStr, WideChar AQuote) {
  if (!AStr.empty() && AStr.front() == AQuote && AStr.back() == AQuote)
    return AStr.size() == 1 ? String() : String(AStr.substr(1, AStr.size() - 2));
  return String(AStr);
}

// Returns the text up to the next delimiter and leaves APos after it. For "a,,b" from position 1
// the token is "a" and APos becomes 3; with ASkip the second comma is passed too and APos is 4.
// Without ASkip the next call returns an empty token, so callers tell the end by APos, not by an
// empty result.
String QXStrToken(StringView AStr, const TQXCharSet& ADelimiters, int& APos, bool ASkip) {
  const int n = static_cast<int>(AStr.size());
  if (APos < 1) APos = 1;
  if (APos > n) return String();
  int e = APos;
  while (e <= n && !QXInSet(AStr[e - 1], ADelimiters)) ++e;
  String token(AStr.substr(APos - 1, e - APos));
  APos = e + 1;
  if (ASkip)
    while (APos <= n && QXInSet(AStr[APos - 1], ADelimiters)) ++APos;
  return token;
}

namespace {

// The engine's ordinal comparison: code units (ASCII letters folded with noCase) up to the first
// difference or a zero in both. Units are copied out: text in a row buffer need not be aligned.
template <class C>
int OrdinalCompare(const C* a, const C* b, int m, bool noCase) {
  using U = std::make_unsigned_t<C>;
  for (int i = 0; i < m; ++i) {
    // Unsigned units make characters above 127 sort after ASCII even where char is signed.
    U x, y;
    std::memcpy(&x, a + i, sizeof x);
    std::memcpy(&y, b + i, sizeof y);
    if (noCase) {
      if (x >= 'a' && x <= 'z') x = static_cast<U>(x - 32);
      if (y >= 'a' && y <= 'z') y = static_cast<U>(y - 32);
    }
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) break;
  }
  return 0;
}

template <class C>
int EngineCompare(const C* AStr1, const C* AStr2, int ALen1, int ALen2, LCID ALocale, bool ANoCase, bool APartial,
                  bool ANoSymbols) {
  const int m = ALen1 < ALen2 ? ALen1 : ALen2;
  int r;
  if (ALocale != 0) {
    uint32_t flags = SORT_STRINGSORT;
    if (ANoCase) flags |= NORM_IGNORECASE;
    if (ANoSymbols) flags |= NORM_IGNORESYMBOLS | NORM_IGNORENONSPACE;
    // For a partial comparison only the first string is cut to the common length, so AStr2 acts as
    // the prefix being looked for.
    r = CompareStringLocale(ALocale, flags, AStr1, APartial ? m : ALen1, AStr2, ALen2);
  } else {
    r = OrdinalCompare(AStr1, AStr2, m, ANoCase);
  }
  // When the compared text is equal, the lengths decide. "Smith" against "Smi" gives 0 with
  // APartial and 1 without it, while "Smi" against "Smith" gives -1 either way, because the text
  // is shorter than the prefix.
  if (r > 0) return 1;
  if (r < 0 || ALen1 < ALen2) return -1;
  if (ALen1 == ALen2 || APartial) return 0;
  return 1;
}

}  // namespace

int QXCompareAnsiStr(const char* AStr1, const char* AStr2, int ALen1, int ALen2, LCID ALocale, bool ANoCase,
                     bool APartial, bool ANoSymbols) {
  return EngineCompare(AStr1, AStr2, ALen1, ALen2, ALocale, ANoCase, APartial, ANoSymbols);
}

int QXCompareWideStr(const WideChar* AStr1, const WideChar* AStr2, int ALen1, int ALen2, LCID ALocale,
                     bool ANoCase, bool APartial, bool ANoSymbols) {
  return EngineCompare(AStr1, AStr2, ALen1, ALen2, ALocale, ANoCase, APartial, ANoSymbols);
}

int QXCompareByteStr(const uint8_t* AStr1, const uint8_t* AStr2, int ALen1, int ALen2) {
  const int m = ALen1 < ALen2 ? ALen1 : ALen2;
  // Zero bytes do not end this comparison, unlike the ordinal text one. With a zero length memcmp
  // is not called, so an empty value may come with a null pointer.
  int r = m > 0 ? std::memcmp(AStr1, AStr2, static_cast<size_t>(m)) : 0;
  if (r != 0) return r < 0 ? -1 : 1;
  return (ALen1 > ALen2) - (ALen1 < ALen2);
}

// Compares instead of subtracting, since a 64-bit difference can wrap and would not fit an int.
int QXCompareUInt64(uint64_t AValue1, uint64_t AValue2) { return (AValue1 > AValue2) - (AValue1 < AValue2); }

// Reads errno, so it must be called straight after the failing call, before other library calls
// can change it.
String QXLastSystemErrorMsg() { return SysErrorMessage(errno); }

// =============================================================================================
// Value routines

bool QXVarToBool(const Variant& AValue) { return !AValue.IsNull() && !AValue.IsEmpty() && AValue.AsBoolean(); }

int32_t QXVar2Int(const Variant& AValue) { return AValue.AsInteger(); }

// The types must match before values are compared, so equal numbers held in different variant
// types are not the same. Two nulls are equal, as are two empties, and a comparison that raises an
// Exception counts as different.
bool QXSameVariants(const Variant& AValue1, const Variant& AValue2) {
  if (AValue1.VarType() != AValue2.VarType()) return false;
  if (AValue1.IsEmpty() || AValue1.IsNull()) return true;
  try {
    return VarCompareValue(AValue1, AValue2) == TVariantRelationship::vrEqual;
  } catch (const Exception&) {
    return false;
  }
}

void QXFixFMTBcdAdd(const Variant& AValue1, const Variant& AValue2, Variant& AResult) { AResult = AValue1 + AValue2; }

void QXFixFMTBcdSub(const Variant& AValue1, const Variant& AValue2, Variant& AResult) { AResult = AValue1 - AValue2; }

void QXFixFMTBcdDiv(const Variant& AValue1, const Variant& AValue2, Variant& AResult) {
  // Text taking part in the division reads with "."; only this thread's settings change.
  TFormatSettings& fs = FormatSettings();
  const WideChar saved = fs.DecimalSeparator;
  fs.DecimalSeparator = u'.';
  // The separator must be put back on both paths; otherwise a failed division would leave the
  // thread formatting numbers with ".".
  try {
    AResult = AValue1 / AValue2;
  } catch (...) {
    fs.DecimalSeparator = saved;
    throw;
  }
  fs.DecimalSeparator = saved;
}

// =============================================================================================
// Lists of names

String QXExtractFieldName(StringView AStr, int& APos, const TQXParseFmtSettings& AFmt, int* AFieldEnd) {
  const int n = static_cast<int>(AStr.size());
  if (APos < 1) APos = 1;
  if (APos > n) {
    APos = n + 1;
    if (AFieldEnd) *AFieldEnd = n + 1;
    return String();
  }
  const int start = APos;
  bool inQuotes = false, doubled = false;
  int depth = 0;
  String name;  // the scanned text, escaped braces reduced
  int i = start;  // ends at the delimiter, or at n + 1
  for (; i <= n; ++i) {
    const WideChar c = AStr[i - 1];
    if (AFmt.FQuote != 0 && c == AFmt.FQuote && depth == 0) {
      // Both quotes of a doubled pair are kept for now, one here and one at the foot of the loop,
      // and the quoted state does not change. The pairs are reduced after the scan.
      if (i < n && AStr[i] == AFmt.FQuote) {
        doubled = true;
        name += c;
        ++i;
      } else {
        inQuotes = !inQuotes;
      }
    } else if (!inQuotes) {
      // Inside an outermost bracket pair a doubled bracket stands for the bracket itself, so
      // that a value can hold any text (connection strings write values so).
      if (depth == 1 && AFmt.FQuote1 != AFmt.FQuote2 && (c == AFmt.FQuote1 || c == AFmt.FQuote2) && i < n &&
          AStr[i] == c) {
        name += c;
        ++i;
        continue;
      }
      if (AFmt.FQuote1 != 0 && c == AFmt.FQuote1)
        ++depth;
      else if (AFmt.FQuote2 != 0 && c == AFmt.FQuote2)
        --depth;
      else if (c == AFmt.FDelimiter && depth == 0)
        break;
    }
    name += c;
  }
  // If the scan ran off the end, APos is n + 1; otherwise it is the place after the delimiter. A
  // trailing delimiter also leads to n + 1, so callers looping while APos is within the text see
  // no empty last item.
  APos = i > n ? n + 1 : i + 1;
  if (AFieldEnd) *AFieldEnd = i;
  name = Trim(name);
  if (doubled) {
    const WideChar pair[2] = {AFmt.FQuote, AFmt.FQuote};
    // The search resumes one place after the quote that was kept, so four quotes in a row reduce
    // to two and not to one.
    for (size_t p = name.find(StringView(pair, 2)); p != String::npos; p = name.find(StringView(pair, 2), p + 1))
      name.erase(p, 1);
  }
  return name;
}

String QXExtractFieldName(StringView AStr, int& APos) { return QXExtractFieldName(AStr, APos, GParseFmtSettings); }

bool QXFieldInFieldNames(StringView AList, StringView AName) {
  if (AName.empty()) return false;
  const String list = UpperCase(AList), name = UpperCase(AName);
  // A hit counts only if it is bounded by semicolons or the ends of the list. For ID in PID;ID the
  // hit at index 1 follows a P and is passed over, and the one at index 4 is accepted. Spaces next
  // to a semicolon are not skipped.
  for (size_t p = list.find(name); p != String::npos; p = list.find(name, p + 1)) {
    const size_t e = p + name.size();
    if ((p == 0 || list[p - 1] == u';') && (e == list.size() || list[e] == u';')) return true;
  }
  return false;
}

// Appends the names of AList2 that AList1 lacks, ignoring case: A;B with b;C gives A;B;C. The
// first list is kept as written.
String QXMergeFieldNames(StringView AList1, StringView AList2) {
  String r(AList1);
  int pos = 1;
  while (pos <= static_cast<int>(AList2.size())) {
    String name = QXExtractFieldName(AList2, pos);
    if (name.empty() || QXFieldInFieldNames(AList1, name)) continue;
    if (!r.empty() && r.back() != u';') r += u';';
    r += name;
  }
  return r;
}

// Counts semicolons plus one without parsing quotes or dropping empty items, so A;B; gives 3 where
// QXFieldNamesToArray stores two names.
int QXCountFieldNames(StringView AList) {
  if (AList.empty()) return 0;
  int n = 1;
  for (WideChar c : AList)
    if (c == u';') ++n;
  return n;
}

void QXFieldNamesToArray(StringView AList, TQXStringArray& AArray) {
  AArray.clear();
  int pos = 1;
  while (pos <= static_cast<int>(AList.size())) {
    String name = QXExtractFieldName(AList, pos);
    if (!name.empty()) AArray.push_back(std::move(name));
  }
}

String QXNameFromIndex(const TStrings& AStrings, int AIndex) {
  if (AIndex < 0) return String();
  const String item = AStrings.Get(AIndex);
  // Only the first equals sign splits an item: a=b=c has the name a and the value b=c. An item
  // without one is all name, and QXValueFromIndex returns an empty string for it.
  return item.substr(0, item.find(u'='));
}

String QXValueFromIndex(const TStrings& AStrings, int AIndex) {
  if (AIndex < 0) return String();
  const String item = AStrings.Get(AIndex);
  const size_t p = item.find(u'=');
  return p == String::npos ? String() : item.substr(p + 1);
}

// =============================================================================================
// System routines

#ifndef QX_DESIGN_HOST_EXE
#define QX_DESIGN_HOST_EXE "qxdesignhost"
#endif

bool QXIsDesignTime() {
  // Worked out once, on the first call, and kept for the life of the process. If the link cannot
  // be read the answer stays false.
  static const bool designTime = [] {
    char buf[4096];
    // readlink writes no terminator, so one byte is held back for the zero added below.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return false;
    buf[n] = 0;
    std::string path(buf);
    std::string name = path.substr(path.rfind('/') + 1);
    return SameText(Utf8ToString(name), Utf8ToString(QX_DESIGN_HOST_EXE));
  }();
  return designTime;
}

String QXToolName() {
#if defined(__clang__)
  return u"Clang " + Utf8ToString(__clang_version__);
#else
  return u"GCC " + Utf8ToString(__VERSION__);
#endif
}

bool QXGetCmdParam(const String& AName, bool ANoValue, String& AValue) {
  const int count = ParamCount();
  for (int i = 1; i <= count; ++i) {
    const String arg = ParamStr(i);
    if (arg.empty() || arg[0] != u'-') continue;
    // Splits -name:value and -name=value in one argument. For -port=3050 the separator is at index
    // 5, the name is the four characters after the dash and the value is 3050.
    const size_t end = arg.find_first_of(u" :=", 1);
    const size_t nameEnd = end == String::npos ? arg.size() : end;
    const StringView name = StringView(arg).substr(1, nameEnd - 1);
    if (name.size() != AName.size() || !AnsiSameText(name, AName)) continue;
    if (!ANoValue) {
      // Without a separator the following argument is the value, whatever it begins with. If there
      // is none, AValue keeps what the caller put in it, yet the result is still true.
      if (end != String::npos)
        AValue = arg.substr(end + 1);
      else if (i < count)
        AValue = ParamStr(i + 1);
    }
    return true;
  }
  return false;
}

// An empty default makes the parameter a plain switch: "1" if present, empty if not. With a
// default, the value found replaces it.
String QXGetCmdParam(const String& AName, const String& ADefault) {
  String value = ADefault;
  if (QXGetCmdParam(AName, ADefault.empty(), value) && ADefault.empty()) return u"1";
  return value;
}

int QXSystemMessage(const String& caption, const String& text, bool warning) {
  return QXGetGUIHook()->ShowMessage(caption, text, warning);
}

namespace {

// Names the object of an error raised for a caller that has a name but no object.
class TQXNamedErrorSource : public TInterfacedObject, public IQXStanObject {
  QX_CLASS(TQXNamedErrorSource, TInterfacedObject)
  QX_INTERFACES(TInterfacedObject, IQXStanObject)
  String FName;

 public:
  explicit TQXNamedErrorSource(const String& AName) : FName(AName) {}
  String GetName() override { return FName; }
  IPtr<IQXStanObject> GetParent() override { return nullptr; }
  void BeforeReuse() override {}
  void AfterReuse() override {}
  void SetOwner(TObject*, const String&) override {}
};

}  // namespace

String QXBrowseForFolder(const String& ATitle) { return QXGetGUIHook()->BrowseForFolder(ATitle); }

namespace {

// AStart, its system failure raised as error 800 for the object named AObjName.
void QXShellStep(const String& ATarget, const String& AObjName, const std::function<void()>& AStart) {
  // Only EOSError is translated; other exceptions pass through unchanged. AStart runs before this
  // returns, which is why the callers' lambdas can capture by reference.
  try {
    AStart();
  } catch (const EOSError& e) {
    IPtr<IQXStanObject> source = MakeIntf<TQXNamedErrorSource, IQXStanObject>(AObjName);
    QXException(dynamic_cast<TObject*>(source.Get()), {u"Comp"}, 800,
                {ATarget, SysErrorMessage(e.ErrorCode())});
  }
}

}  // namespace

void QXShell(const String& ACommand, const String& AObjName) {
  // The desktop's handler unless a GUI hook knows better.
  QXShellStep(ACommand, AObjName, [&] { QXGetGUIHook()->OpenDocument(ACommand); });
}

void QXStartProgram(const String& APath, const String& AObjName) {
  QXShellStep(APath, AObjName, [&] { QXGetGUIHook()->StartProgram(APath); });
}

void QXFileMove(const String& ASource, const String& ADest) {
  if (MoveFileReplace(ASource, ADest)) return;
  // The reason is fetched before the exception is built, while errno still belongs to the failed
  // move.
  const String reason = QXLastSystemErrorMsg();
  QXException(nullptr, {u"Stan"}, 717, {ASource, ADest, reason});
}

void QXSetEnv(const String& AName, const String& AValue) { SetEnvironmentVariable(AName, AValue); }

// Returns the previous pointer, while the increment and decrement below return the new value.
// While threads share such a variable, every access to it must be atomic.
void* QXInterlockedExchangePointer(void*& ATarget, void* AValue) {
  return std::atomic_ref<void*>(ATarget).exchange(AValue);
}

int32_t QXInterlockedIncrement(int32_t& AValue) { return ++std::atomic_ref<int32_t>(AValue); }
int32_t QXInterlockedDecrement(int32_t& AValue) { return --std::atomic_ref<int32_t>(AValue); }

// Gives null when no exception is being handled, so QXHandleException does nothing outside a catch
// block.
std::unique_ptr<Exception> QXAcquireExceptionObject() {
  return std::current_exception() ? AcquireExceptionObject() : nullptr;
}

void QXHandleException() {
  if (auto e = QXAcquireExceptionObject()) HandleApplicationException(*e);
}

// Masks the floating-point exceptions, for instance around foreign code that would otherwise trap,
// and sets SSE rounding to nearest by clearing its two bits. The registers belong to the thread,
// so the matching QXResetFPExc must run on the same one.
uint32_t QXDisableFPExc() {
  constexpr uint32_t CSseMaskAll = 0x1F80, CSseRounding = 0x6000;
  const uint16_t cw = Get8087CW();
  const uint32_t csr = GetMXCSR();
  Set8087CW(0x133F);
  SetMXCSR((csr & ~CSseRounding) | CSseMaskAll);
  // The SSE state goes in the upper half and the x87 control word in the lower: 0x1F80 and 0x037F
  // pack to 0x1F80037F. QXResetFPExc splits them the same way, so both must change together.
  return (csr << 16) | cw;
}

void QXResetFPExc(uint32_t AControlWord) {
  Set8087CW(static_cast<uint16_t>(AControlWord & 0xFFFF));
  SetMXCSR(AControlWord >> 16);
}

}  // namespace Quonix
