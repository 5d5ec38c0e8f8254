// Engine errors, the masking of traced connection strings, and the handle base.
#include <cstring>
#include <memory>

#include "RtlString.h"
#include "uQXPhysADSWrapper_Internal.h"
#include "uQXStanDef.h"
#include "uQXStanStorage.h"

namespace Quonix {

// Turns an engine error code and its text into an exception, hides secret values in connection
// strings, and gives engine handles their shared checking and tracing. A failed call goes from
// TADSHandle::Check to an exception constructor that fetches the engine's last error text;
// ADSErrorInfo then picks code, position and object name out of it, and the handle turns the
// position into an offset in its own command text. Drop builds the same exception for releases,
// but traces it instead of raising it. The start-up function registers the exception class with
// the storage manager, so that it can be saved and loaded.
const TQXStringArray& ADSLayers() {
  static const TQXStringArray layers{u"Phys", u"ADS"};
  return layers;
}

// ---------------------------------------------------------------------------------------------
// Error texts

namespace {

using K = TQXCommandExceptionKind;

constexpr StringView CNativeError = u"NativeError = ";
constexpr StringView CLocation = u"-- Location of error in the SQL statement is: ";
constexpr StringView CKeyBefore = u"The key value supplied for ";
constexpr StringView CKeyAfter = u" is not unique.";
constexpr StringView CForeignKey = u"for the foreign key update to ";

// The text after AMarker up to the next AStop (to the end when AToEnd and there is none); empty
// when the marker is missing.
String After(const String& AText, StringView AMarker, char16_t AStop, bool AToEnd) {
  // With the marker "NativeError = " and the stop ";", the text "NativeError = 5035; more" gives
  // "5035". Without the ";" the result is empty unless AToEnd is set.
  const size_t at = AText.find(AMarker);
  if (at == String::npos) return String();
  const size_t from = at + AMarker.size();
  const size_t stop = AText.find(AStop, from);
  if (stop == String::npos) return AToEnd ? AText.substr(from) : String();
  return AText.substr(from, stop - from);
}

// A decimal number of up to nine digits (blanks around it allowed); false for anything else, so
// that an engine text with no number where one belongs changes nothing.
bool SmallNumber(const String& AText, int& AValue) {
  const String t = Trim(AText);
  // Nine digits keep the largest value, 999999999, within an int, so the loop needs no overflow
  // test. AValue is written after the last character has passed, so a refused text leaves it as it
  // was.
  if (t.empty() || t.size() > 9) return false;
  int v = 0;
  for (char16_t c : t) {
    if (c < u'0' || c > u'9') return false;
    v = v * 10 + (c - u'0');
  }
  AValue = v;
  return true;
}

// Expects the code ADSErrorInfo has settled on, not the general SQL error code that may wrap it.
// Codes not listed end as ekOther.
K KindOf(UNSIGNED32 ACode) {
  switch (ACode) {
    case 2129: case 2141: case 5110: case 5111: return K::ekInvalidParams;
    case 5004: case 5132: case 7041: return K::ekObjNotExists;
    case 5035: return K::ekRecordLocked;
    case 5097: return K::ekUserPwdInvalid;
    case 6420: case 6624: case 6633: return K::ekServerGone;
    case 7057: return K::ekUKViolated;
    case 7076: return K::ekFKViolated;
    case 7209: return K::ekCmdAborted;
    default: return K::ekOther;
  }
}

// The UTF-8 length of the code point at AText[i], and how many UTF-16 units it takes. A lone
// surrogate is written as the replacement character (3 bytes), as the converter writes it.
void CodePoint(const String& AText, size_t i, size_t& ABytes, size_t& AUnits) {
  const char16_t c = AText[i];
  AUnits = 1;
  if (c < 0x80)
    ABytes = 1;
  else if (c < 0x800)
    ABytes = 2;
  else if (c >= 0xD800 && c < 0xDC00 && i + 1 < AText.size() && AText[i + 1] >= 0xDC00 && AText[i + 1] < 0xE000) {
    // A high surrogate followed by a low one is a single character: four bytes, two units.
    // Counting one unit here would make the caller visit the low half again and add three bytes
    // that are not in the text.
    ABytes = 4;
    AUnits = 2;
  } else
    ABytes = 3;
}

}  // namespace

TADSErrorInfo ADSErrorInfo(UNSIGNED32 ACode, const String& AText) {
  TADSErrorInfo info;
  info.Code = ACode;
  // A general SQL error carries the real code inside its text, so "NativeError = 7057;" makes
  // info.Code 7057. When no number is found there, the general code stays.
  if (ACode == AE_SQL_ERROR) {
    int value = 0;
    if (SmallNumber(After(AText, CNativeError, u';', false), value)) info.Code = static_cast<UNSIGNED32>(value);
    String place = After(AText, CLocation, u' ', false);
    // The number may be the last thing in the text, with no blank behind it; then everything up to
    // the end is taken.
    if (place.empty()) place = After(AText, CLocation, u' ', true);
    if (SmallNumber(place, value) && value > 0) info.Position = value;
  }
  // Has to follow the replacement of the code above, since both the kind and the search for an
  // object name go by the native code.
  info.Kind = KindOf(info.Code);
  if (info.Code == AE_UNIQUE_VIOLATION) {
    const size_t at = AText.find(CKeyBefore);
    if (at != String::npos) {
      const size_t from = at + CKeyBefore.size();
      const size_t to = AText.find(CKeyAfter, from);
      if (to != String::npos) info.ObjName = AText.substr(from, to - from);
    }
  } else if (info.Code == AE_FK_VIOLATION) {
    // Here the name runs to the end of the text, while a key value above needs its closing words
    // to be taken.
    const size_t at = AText.find(CForeignKey);
    if (at != String::npos) info.ObjName = AText.substr(at + CForeignKey.size());
  }
  return info;
}

// APosition counts from 1 and the result from 0; -1 means no place in the text, for a position of
// zero or less as well as for one past the end. For the text "é=1" and position 3, the wide count
// gives offset 2, but the UTF-8 count gives 1, as "é" fills the first two bytes.
int ADSCommandTextOffset(int APosition, const String& ASQL, bool AText8) {
  if (APosition <= 0) return -1;
  const size_t target = static_cast<size_t>(APosition - 1);
  if (!AText8) return target < ASQL.size() ? static_cast<int>(target) : -1;
  // The engine counted bytes of the UTF-8 text: the character whose bytes hold the one it names.
  size_t bytes = 0;
  for (size_t i = 0; i < ASQL.size();) {
    size_t n = 0, units = 0;
    CodePoint(ASQL, i, n, units);
    // "bytes" is the count before this character, so a target inside a multi-byte character yields
    // the character's first unit.
    if (target < bytes + n) return static_cast<int>(i);
    bytes += n;
    i += units;
  }
  return -1;
}

// ---------------------------------------------------------------------------------------------
// EADSNativeException

EADSNativeException::EADSNativeException() : EQXDBEngineException(1800, QXExceptionLayers(ADSLayers())) {}

EADSNativeException::EADSNativeException(UNSIGNED32 ACode, const String& AText,
                                         const std::function<int(int)>& AOffset)
    : EQXDBEngineException(1800, QXExceptionLayers(ADSLayers()) + u" " +
                                     (AText.empty() ? Format(u"Error %u", {ACode}) : AText)) {
  // The text is parsed again for the error item: its kind, object name and position come from the
  // parsed result, while the item keeps ACode as the engine returned it.
  const TADSErrorInfo info = ADSErrorInfo(ACode, AText);
  // AOffset is called even when no position was found; it then gets the value TADSErrorInfo starts
  // with. Without a callback, a position counted from 1 simply becomes an offset counted from 0.
  const int offset = AOffset ? AOffset(info.Position) : (info.Position > 0 ? info.Position - 1 : -1);
  AppendError(1, static_cast<int>(ACode), AText, info.ObjName, info.Kind, offset, -1);
}

namespace {

String LastErrorText(TADSLib* ALib) {
  UNSIGNED32 code = 0;
  UNSIGNED8 text[601] = {};
  UNSIGNED16 len = sizeof text;
  // The exception may be built with no library, or before the entry is bound, so both are tested.
  // An empty text makes the exception fall back to "Error" and the code.
  if (ALib && ALib->FAdsGetLastError && ALib->FAdsGetLastError(&code, text, &len) == AE_SUCCESS)
    return ADSEngineText(text, sizeof text, len);
  return String();
}

}  // namespace

EADSNativeException::EADSNativeException(UNSIGNED32 ACode, TADSLib* ALib, TADSHandle* AOwner)
    : EADSNativeException(ACode, LastErrorText(ALib), [AOwner](int APosition) {
        return AOwner ? AOwner->ErrorOffset(APosition) : (APosition > 0 ? APosition - 1 : -1);
      }) {
  // The trace is written during construction, so an exception built with an owner is logged once,
  // before it is raised. Those built without an owner leave tracing to their caller.
  if (AOwner && AOwner->GetTracing())
    AOwner->Trace(TQXMoniEventKind::ekError, TQXMoniEventStep::esProgress, GetMessage(), {});
}

// ---------------------------------------------------------------------------------------------
// Masking

String ADSMaskConnStr(const String& AConnStr) {
  String result;
  result.reserve(AConnStr.size());
  const size_t n = AConnStr.size();
  size_t i = 0;
  // The bound is "<=" so that the empty piece after a final ";" takes its turn and ends the loop;
  // "a=1;" comes back with its ";" in place.
  while (i <= n) {
    // One "key=value" pair up to the next ";" outside braces.
    const size_t start = i;
    size_t eq = String::npos;
    while (i < n && AConnStr[i] != u';') {
      if (AConnStr[i] == u'=' && eq == String::npos) {
        eq = i;
      } else if (AConnStr[i] == u'{' && eq != String::npos) {
        // A braced value ends at a "}" that is not doubled.
        size_t close = i + 1;
        while ((close = AConnStr.find(u'}', close)) != String::npos && close + 1 < n && AConnStr[close + 1] == u'}')
          close += 2;
        // Leaves i on the closing brace, so a ";" inside braces does not end the pair. In
        // "K={a;b}}c};X=1" the doubled "}}" is passed over and the value ends at the brace before
        // ";X". A brace that is never closed takes the rest of the string into the value, so a
        // secret is masked to the end.
        i = close == String::npos ? n : close;
        if (i == n) break;
      }
      ++i;
    }
    // Key and "=" are copied as written and the value is replaced by three stars whatever its
    // length. A piece without "=" has no key to judge and is copied whole.
    if (eq != String::npos && QXIsSecretKey(StringView(AConnStr).substr(start, eq - start)))
      result.append(AConnStr, start, eq + 1 - start).append(u"***");
    else
      result.append(AConnStr, start, i - start);
    if (i >= n) break;
    result += u';';
    ++i;
  }
  return result;
}

// ---------------------------------------------------------------------------------------------
// TADSHandle

TADSHandle::TADSHandle(TADSLib* ALib, TADSConnection* AConnection, TObject* AOwningObj)
    : FLib(ALib), FOwningObj(AOwningObj), FConnection(AConnection) {}

// Callers go on to use their results right after this, so it must not return for a failing code.
// Passing "this" lets the exception find the command text and the trace of the handle.
void TADSHandle::Check(UNSIGNED32 ACode) {
  if (ACode != AE_SUCCESS) QXException(FOwningObj, std::make_unique<EADSNativeException>(ACode, FLib, this));
}

// A handle without a connection, such as the cursor over a server search, is never traced.
bool TADSHandle::GetTracing() const { return FConnection && FConnection->GetTracing(); }

void TADSHandle::Trace(const String& AMsg, TVarRecList AArgs) const {
  Trace(TQXMoniEventKind::ekVendor, TQXMoniEventStep::esProgress, AMsg, AArgs);
}

void TADSHandle::Trace(TQXMoniEventKind AKind, TQXMoniEventStep AStep, const String& AMsg, TVarRecList AArgs) const {
  if (FConnection) FConnection->TraceFor(FOwningObj, AKind, AStep, AMsg, AArgs);
}

void TADSHandle::Drop(UNSIGNED32 ACode, const char16_t* ACall) const {
  if (ACode == AE_SUCCESS || !GetTracing()) return;
  try {
    // No owner is given, so the constructor does not trace by itself; the line below logs the
    // error once, with the name of the call.
    const EADSNativeException e(ACode, FLib, nullptr);
    Trace(TQXMoniEventKind::ekError, TQXMoniEventStep::esProgress, e.GetMessage(), {u"Call", ACall});
  } catch (...) {
    // Nothing leaves a release that must not raise.
  }
}

// ---------------------------------------------------------------------------------------------
// Start-up

namespace {

TObject* ADSNativeExceptionLoad(TQXStorage* AStorage) {
  // The smart pointer frees the object if loading raises; after release() the caller owns it.
  auto result = std::make_unique<EADSNativeException>();
  result->LoadFromStorage(AStorage);
  return result.release();
}

}  // namespace

void QXPhysADSWrapperInitialize() {
  // The name is the key under which stored exceptions find their loader, so changing it would cut
  // off those saved before.
  QXStorageManager()->RegisterClass(EADSNativeException::StaticClass(), u"ADSNativeException", ADSNativeExceptionLoad,
                                    QXExceptionSave);
}

}  // namespace Quonix
