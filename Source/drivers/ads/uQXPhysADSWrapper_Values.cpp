// Field values and parameters: reading and writing them through the engine by the engine's field
// type in the library's value layouts, and their trace texts.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "RtlDateTime.h"
#include "RtlLocale.h"
#include "RtlNumber.h"
#include "RtlString.h"
#include "uQXPhysADSWrapper_Internal.h"
#include "uQXStanConst.h"

namespace Quonix {

namespace {

// The engine's Julian day of day number 0 (the day before 0001-01-01).
constexpr SIGNED32 CJulianOffset = 1721425;
// The text limit counts UTF-16 units after conversion, the byte limit counts bytes before they
// become hex, so 512 bytes show as 1024 digits.
constexpr size_t CDumpTextCut = 1024;
constexpr size_t CDumpBytesCut = 512;
// A number's text as the engine gives and takes it.
constexpr UNSIGNED32 CNumberText = 1024;

// The type code is the index into the table, so the order of the names is fixed by the engine's
// codes: code 0 is TYPE_UNKNOWN and code 5 is MEMO. A null result marks a type with no name here,
// which DumpValue shows as unsupported.
const char16_t* TypeName(UNSIGNED16 AType) {
  static const char16_t* const names[] = {
      u"TYPE_UNKNOWN", u"LOGICAL",       u"NUMERIC",      u"DATE",     u"STRING",    u"MEMO",     u"BINARY",
      u"IMAGE",        u"VARCHAR",       u"COMPACTDATE",  u"DOUBLE",   u"INTEGER",   u"SHORTINT", u"TIME",
      u"TIMESTAMP",    u"AUTOINC",       u"RAW",          u"CURDOUBLE", u"MONEY",    u"LONGLONG", u"CISTRING",
      u"ROWVERSION",   u"MODTIME",       u"VARCHAR_FOX",  u"VARBINARY_FOX", u"SYSTEM_FIELD", u"NCHAR", u"NVARCHAR",
      u"NMEMO"};
  if (AType < std::size(names)) return names[AType];
  // These two codes are tested by themselves, after the table's range.
  if (AType == ADS_FOXGENERAL) return u"FOXGENERAL";
  if (AType == ADS_FOXPICTURE) return u"FOXPICTURE";
  return nullptr;
}

// A memo is in this group and in IsLong as well, so the order in which DumpValue asks the two
// matters.
bool IsText8(UNSIGNED16 AType) {
  return AType == ADS_STRING || AType == ADS_VARCHAR || AType == ADS_CISTRING || AType == ADS_VARCHAR_FOX ||
         AType == ADS_MEMO;
}
bool IsTextW(UNSIGNED16 AType) { return AType == ADS_NCHAR || AType == ADS_NVARCHAR || AType == ADS_NMEMO; }
// These types are read as plain bytes, with no trimming and no turning of empty into null.
bool IsRaw(UNSIGNED16 AType) {
  return AType == ADS_TYPE_UNKNOWN || AType == ADS_RAW || AType == ADS_VARBINARY_FOX || AType == ADS_SYSTEM_FIELD;
}
bool IsBinary(UNSIGNED16 AType) {
  return AType == ADS_BINARY || AType == ADS_IMAGE || AType == ADS_FOXGENERAL || AType == ADS_FOXPICTURE;
}
bool IsLong(UNSIGNED16 AType) { return IsBinary(AType) || AType == ADS_MEMO || AType == ADS_NMEMO; }

template <class T>
T Load(const void* ABuffer) {
  T value;
  // The buffer is untyped and may not be aligned for T, so the value is copied out rather than
  // read through a cast pointer.
  std::memcpy(&value, ABuffer, sizeof value);
  return value;
}

template <class T>
void Store(void* ABuffer, UNSIGNED32& ASize, T AValue) {
  // The size that came in is not looked at: for a fixed layout the caller's buffer must have room
  // for a whole T. On return ASize is the size of that layout.
  std::memcpy(ABuffer, &AValue, sizeof AValue);
  ASize = sizeof AValue;
}

// A stamp of a day number and a time of day, built in its parts: adding the time to a date-time
// of a day before 1899-12-30 would count it backwards.
TSQLTimeStamp StampOf(SIGNED32 ADay, SIGNED32 AMSecs) {
  TSQLTimeStamp stamp = QXDate2SQLTimeStamp(ADay);
  // 45296789 milliseconds give hour 12, minute 754 % 60 = 34, second 45296 % 60 = 56 and 789
  // fractions, which are milliseconds.
  stamp.Hour = static_cast<uint16_t>(AMSecs / 3600000);
  stamp.Minute = static_cast<uint16_t>(AMSecs / 60000 % 60);
  stamp.Second = static_cast<uint16_t>(AMSecs / 1000 % 60);
  stamp.Fractions = static_cast<uint32_t>(AMSecs % 1000);
  return stamp;
}

// A double as a currency, rounded in the processor's mode (to nearest, ties to even); false beyond
// the currency's range (and for no number).
bool CurrencyOf(double AValue, Currency& AResult) {
  const double scaled = std::nearbyint(AValue * Currency::Scale);
  // The limit is 2 to the 63rd, the first double above the 64-bit range, and casting such a value
  // would be undefined. The test is written negated because a comparison with NaN is false, so NaN
  // is turned away too.
  if (!(std::fabs(scaled) < 9.2233720368547758e18)) return false;
  AResult = Currency::FromRaw(static_cast<int64_t>(scaled));
  return true;
}

String Hex(const UNSIGNED8* AData, size_t ASize) {
  static const char16_t digits[] = u"0123456789ABCDEF";
  String text;
  text.reserve(ASize * 2);
  for (size_t i = 0; i < ASize; ++i) {
    // The high half comes first: the byte 0x3F gives 3 and then F.
    text += digits[AData[i] >> 4];
    text += digits[AData[i] & 15];
  }
  return text;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TADSVariable

TADSVariable::TADSVariable(TADSVariables* AVars, TADSHandle* AObj) : FObj(AObj), FVars(AVars) {}

void TADSVariable::SetName(const AnsiString& AValue) {
  FName = AValue;
  // Position 0 means the field is addressed by name, so a new name takes over from an earlier
  // position.
  FPosition = 0;
}

// The name is kept: Field uses a nonzero position before it, while DumpLabel goes on showing the
// name.
void TADSVariable::SetPosition(UNSIGNED16 AValue) { FPosition = AValue; }

ADSFIELD TADSVariable::Field() const {
  // The engine accepts a field number in place of a name pointer, so position 3 is passed as a
  // pointer whose value is 3 and must not be dereferenced here.
  if (FPosition != 0) return reinterpret_cast<ADSFIELD>(static_cast<uintptr_t>(FPosition));
  // The pointer leads into FName and holds until the name changes, so it is fetched for each use
  // and not stored.
  return reinterpret_cast<ADSFIELD>(const_cast<char*>(FName.c_str()));
}

// With no statement behind the variable, both text rules are on.
bool TADSVariable::Trims() const { return !FVars->GetStmt() || FVars->GetStmt()->GetStrsTrim(); }
bool TADSVariable::EmptyIsNull() const { return !FVars->GetStmt() || FVars->GetStmt()->GetStrsEmpty2Null(); }

// Does not return in any case; GetData and DumpValue end their switches with it and have no result
// to give after it.
void TADSVariable::NotSupported() const {
  QXException(FObj->GetOwningObj(), ADSLayers(), C_QXADSFieldTypeNotSupported, {DumpLabel(), DumpSQLDataType()});
  // The owner's error handler cleared it: there is still nothing to read or write.
  throw EAbort(String());
}

// Length and room are in the caller's unit: characters from ReadText, bytes from the binary branch
// of GetData.
void TADSVariable::TooLong(UNSIGNED32 ALength, UNSIGNED32 ARoom) const {
  QXException(FObj->GetOwningObj(), ADSLayers(), C_QXADSValueTooLong,
              {DumpLabel(), static_cast<int>(ALength), static_cast<int>(ARoom)});
  throw EAbort(String());
}

void TADSVariable::OutOfRange(const String& AValue) const {
  // The label and the offending value are joined into one argument, as in "PRICE = 1E30".
  QXException(FObj->GetOwningObj(), ADSLayers(), 43, {DumpLabel() + u" = " + AValue, DumpSQLDataType()});
  throw EAbort(String());
}

// Null here is whatever the engine reports as empty.
bool TADSVariable::GetIsNull() {
  TADSLib* lib = FObj->GetLib();
  UNSIGNED16 empty = 0;
  const ADSFIELD field = Field();
  const UNSIGNED32 rc = lib->FAdsIsEmpty(FObj->GetHandle(), field, &empty);
  if (FObj->GetTracing())
    FObj->Trace(u"AdsIsEmpty", {u"hTable", static_cast<unsigned>(FObj->GetHandle()), u"pucFldName",
                                TADSLib::DumpField(field), u"pbEmpty", empty != 0});
  FObj->Check(rc);
  return empty != 0;
}

void TADSVariable::Clear() {
  TADSLib* lib = FObj->GetLib();
  const ADSHANDLE handle = FObj->GetHandle();
  const ADSFIELD field = Field();
  // Starting from this code makes a library without the AdsSetNull entry take the same way as an
  // engine that refuses nulls: the field is set empty. Another error skips the fallback and goes
  // to Check.
  UNSIGNED32 rc = AE_NULL_NOT_SUPPORTED;
  if (lib->FAdsSetNull) {
    if (FObj->GetTracing())
      FObj->Trace(u"AdsSetNull", {u"hTable", static_cast<unsigned>(handle), u"pucFldName", TADSLib::DumpField(field)});
    rc = lib->FAdsSetNull(handle, field);
  }
  if (rc == AE_NULL_NOT_SUPPORTED) {
    if (FObj->GetTracing())
      FObj->Trace(u"AdsSetEmpty", {u"hTable", static_cast<unsigned>(handle), u"pucFldName", TADSLib::DumpField(field)});
    rc = lib->FAdsSetEmpty(handle, field);
  }
  FObj->Check(rc);
}

// The length of a text in characters, used by ReadText to size its second attempt.
UNSIGNED32 TADSVariable::TextLength(bool AMemo, bool AWide) {
  TADSLib* lib = FObj->GetLib();
  const ADSHANDLE handle = FObj->GetHandle();
  UNSIGNED32 length = 0;
  if (AMemo) {
    FObj->Check(lib->FAdsGetMemoLength(handle, Field(), &length));
  } else if (lib->FAdsGetFieldLength100) {
    FObj->Check(lib->FAdsGetFieldLength100(handle, Field(), AWide ? 0 : 1, &length));
  } else {
    FObj->Check(lib->FAdsGetFieldLength(handle, Field(), &length));
    // The older entry's length is halved for UTF-16, two bytes to a character: 20 becomes 10.
    if (AWide) length /= 2;
  }
  return length;
}

// Reads a text through the given engine entry. ARoom and the result count units of C, not bytes,
// and the result leaves out the terminator. ARules turns on trimming, which raw fields go without.
template <class C, class TEntry>
UNSIGNED32 TADSVariable::ReadText(TEntry AEntry, C* ABuffer, UNSIGNED32 ARoom, bool AMemo, bool ARules) {
  const ADSHANDLE handle = FObj->GetHandle();
  // In and out: the room goes in, and the length comes back.
  UNSIGNED32 got = ARoom;
  UNSIGNED32 rc = AEntry(handle, Field(), ABuffer, &got, 0);
  const C* text = ABuffer;
  UNSIGNED32 held = ARoom;
  if (rc == AE_INSUFFICIENT_BUFFER) {
    // The value, or the terminator the engine adds, does not fit the caller's buffer, and what the
    // engine left there is cut: read it whole once more, here.
    held = std::max({got, TextLength(AMemo, sizeof(C) == 2), ARoom}) + 1;
    // The room is counted in characters and the scratch in bytes: a value of 25 wide characters
    // needs 26 with its terminator, so 52 bytes. The scratch grows and is kept for later reads.
    if (FScratch.size() < held * sizeof(C)) FScratch.resize(held * sizeof(C));
    got = held;
    rc = AEntry(handle, Field(), reinterpret_cast<C*>(FScratch.data()), &got, 0);
    text = reinterpret_cast<const C*>(FScratch.data());
  }
  // After a second read it is that read's code that is checked, so a buffer that was too small at
  // first is not an error.
  FObj->Check(rc);
  // Keeps the trimming and the copy inside the memory actually held, whatever length was reported.
  got = std::min(got, held);
  // Removes characters up to and including the space from the end, so control characters and zeros
  // go too.
  if (ARules && Trims())
    while (got > 0 && static_cast<uint32_t>(text[got - 1]) <= u' ') --got;
  if (text != ABuffer) {
    // Tested after trimming: a three-letter value padded to 20 fits a room of 3. What still does
    // not fit raises instead of being cut.
    if (got > ARoom) TooLong(got, ARoom);
    std::memcpy(ABuffer, text, got * sizeof(C));
  }
  return got;
}

template <class C>
bool TADSVariable::GetString(void* ABuffer, UNSIGNED32& ASize, bool AMemo) {
  // ASize arrives in bytes for both widths and leaves in characters, so a wide buffer of 22 bytes
  // is offered as 11 characters.
  TADSLib* lib = FObj->GetLib();
  constexpr bool wide = sizeof(C) == 2;
  if constexpr (wide) {
    // The wide entry may be absent from the loaded library, so it is tested before use.
    if (!lib->FAdsGetStringW) NotSupported();
  }
  UNSIGNED32 got;
  if constexpr (wide)
    got = ReadText(lib->FAdsGetStringW, static_cast<WCHAR16*>(ABuffer), ASize / 2, AMemo, true);
  else
    got = ReadText(lib->FAdsGetString, static_cast<UNSIGNED8*>(ABuffer), ASize, AMemo, true);
  ASize = got;
  // False stands for null: an empty text counts as one when the statement's rule says so.
  return got > 0 || !EmptyIsNull();
}

// Reads the value in the layout of FValueType. False means null, and then the buffer holds no
// usable value. ASize returns characters for texts and bytes for the rest; it limits texts, raw
// and binary values but is not consulted for fixed layouts.
bool TADSVariable::GetData(void* ABuffer, UNSIGNED32& ASize) {
  TADSLib* lib = FObj->GetLib();
  const ADSHANDLE handle = FObj->GetHandle();
  switch (FValueType) {
    case ADS_LOGICAL: {
      UNSIGNED16 value = 0;
      FObj->Check(lib->FAdsGetLogical(handle, Field(), &value));
      // True is stored as 16 bits all set, -1, and false as 0.
      Store<int16_t>(ABuffer, ASize, value ? -1 : 0);
      return true;
    }
    case ADS_NUMERIC: {
      char text[CNumberText];
      UNSIGNED32 len = sizeof text - 1;
      // Fetched as text, so the decimal digits do not pass through a double. One byte of the
      // buffer is held back from the engine.
      FObj->Check(lib->FAdsGetString(handle, Field(), reinterpret_cast<UNSIGNED8*>(text), &len, 0));
      TBcd bcd;
      QXStr2BCD(text, static_cast<int>(std::min<UNSIGNED32>(len, sizeof text - 1)), bcd, '.');
      Store(ABuffer, ASize, bcd);
      return true;
    }
    case ADS_DATE:
    case ADS_COMPACTDATE: {
      SIGNED32 julian = 0;
      FObj->Check(lib->FAdsGetJulian(handle, Field(), &julian));
      // Julian day 0 stands for no date.
      if (julian == 0) return false;
      // Day 1721426 becomes 1, which is 0001-01-01; SetData adds the same offset back.
      Store<SIGNED32>(ABuffer, ASize, julian - CJulianOffset);
      return true;
    }
    case ADS_STRING:
    case ADS_VARCHAR:
    case ADS_CISTRING:
    case ADS_VARCHAR_FOX: return GetString<char>(ABuffer, ASize, false);
    case ADS_MEMO: return GetString<char>(ABuffer, ASize, true);
    case ADS_NCHAR:
    case ADS_NVARCHAR: return GetString<char16_t>(ABuffer, ASize, false);
    case ADS_NMEMO: return GetString<char16_t>(ABuffer, ASize, true);
    case ADS_BINARY:
    case ADS_IMAGE:
    case ADS_FOXGENERAL:
    case ADS_FOXPICTURE: {
      UNSIGNED32 length = 0;
      FObj->Check(lib->FAdsGetBinaryLength(handle, Field(), &length));
      // Checked before the read, so a binary value is delivered whole or not at all.
      if (length > ASize) TooLong(length, ASize);
      FObj->Check(lib->FAdsGetBinary(handle, Field(), 0, static_cast<UNSIGNED8*>(ABuffer), &length));
      ASize = std::min(length, ASize);
      return true;
    }
    case ADS_TYPE_UNKNOWN:
    case ADS_RAW:
    case ADS_VARBINARY_FOX:
    case ADS_SYSTEM_FIELD:
      // The two false arguments say not a memo and no text rules: trailing blanks and zeros are
      // part of the data.
      ASize = ReadText(lib->FAdsGetField, static_cast<UNSIGNED8*>(ABuffer), ASize, false, false);
      return true;
    case ADS_DOUBLE: {
      double value = 0;
      FObj->Check(lib->FAdsGetDouble(handle, Field(), &value));
      Store(ABuffer, ASize, value);
      return true;
    }
    case ADS_INTEGER:
    case ADS_AUTOINC: {
      SIGNED32 value = 0;
      FObj->Check(lib->FAdsGetLong(handle, Field(), &value));
      Store(ABuffer, ASize, value);
      return true;
    }
    case ADS_SHORTINT: {
      SIGNED16 value = 0;
      FObj->Check(lib->FAdsGetShort(handle, Field(), &value));
      Store(ABuffer, ASize, value);
      return true;
    }
    case ADS_LONGLONG:
    case ADS_ROWVERSION: {
      SIGNED64 value = 0;
      FObj->Check(lib->FAdsGetLongLong(handle, Field(), &value));
      Store(ABuffer, ASize, value);
      return true;
    }
    case ADS_TIME: {
      SIGNED32 value = 0;
      FObj->Check(lib->FAdsGetMilliseconds(handle, Field(), &value));
      Store(ABuffer, ASize, value);
      return true;
    }
    case ADS_TIMESTAMP:
    case ADS_MODTIME: {
      SIGNED32 julian = 0, msecs = 0;
      FObj->Check(lib->FAdsGetJulian(handle, Field(), &julian));
      // Without a date the whole stamp is null, and the time is not asked for.
      if (julian == 0) return false;
      FObj->Check(lib->FAdsGetMilliseconds(handle, Field(), &msecs));
      Store(ABuffer, ASize, StampOf(julian - CJulianOffset, msecs));
      return true;
    }
    case ADS_CURDOUBLE: {
      double value = 0;
      FObj->Check(lib->FAdsGetDouble(handle, Field(), &value));
      Currency currency;
      // OutOfRange does not return, so an unset currency is never stored.
      if (!CurrencyOf(value, currency)) OutOfRange(FloatToStr(value));
      Store(ABuffer, ASize, currency);
      return true;
    }
    case ADS_MONEY: {
      char text[CNumberText];
      UNSIGNED32 len = sizeof text - 1;
      FObj->Check(lib->FAdsGetField(handle, Field(), reinterpret_cast<UNSIGNED8*>(text), &len, 0));
      // QXStr2Curr is given no length, so the text must end with a zero; the byte held back above
      // leaves room for it.
      text[std::min<UNSIGNED32>(len, sizeof text - 1)] = 0;
      Currency value;
      if (!QXStr2Curr(text, value, '.')) OutOfRange(Utf8ToString(text));
      Store(ABuffer, ASize, value);
      return true;
    }
    default: NotSupported();
  }
}

// ASize counts characters. The same trimming and empty rules apply as on reading, so a text of
// blanks alone can become null.
template <class C>
void TADSVariable::SetString(const C* AText, UNSIGNED32 ASize) {
  TADSLib* lib = FObj->GetLib();
  if constexpr (sizeof(C) == 2) {
    if (!lib->FAdsSetStringW) NotSupported();
  }
  UNSIGNED32 size = ASize;
  // The cast matters where char is signed: a byte above 127 is negative there and would otherwise
  // compare as below the space and be trimmed.
  if (Trims())
    while (size > 0 && static_cast<uint32_t>(AText[size - 1]) <= u' ') --size;
  if (size == 0 && EmptyIsNull()) {
    Clear();
    return;
  }
  if constexpr (sizeof(C) == 2)
    FObj->Check(lib->FAdsSetStringW(FObj->GetHandle(), Field(), const_cast<WCHAR16*>(AText), size));
  else
    FObj->Check(lib->FAdsSetString(FObj->GetHandle(), Field(), reinterpret_cast<UNSIGNED8*>(const_cast<C*>(AText)), size));
}

void TADSVariable::SetData(const void* ABuffer, UNSIGNED32 ASize) {
  // A null pointer is how the caller writes null, whatever the type.
  if (!ABuffer) {
    Clear();
    return;
  }
  TADSLib* lib = FObj->GetLib();
  const ADSHANDLE handle = FObj->GetHandle();
  switch (FValueType) {
    // Nonzero in any form counts as true, so both -1 and 1 are written as 1.
    case ADS_LOGICAL: FObj->Check(lib->FAdsSetLogical(handle, Field(), Load<int16_t>(ABuffer) != 0 ? 1 : 0)); return;
    case ADS_NUMERIC: {
      char text[C_QX_BcdStrBufLen];
      int len = 0;
      QXBCD2Str(text, len, Load<TBcd>(ABuffer), '.');
      // The length is passed along, so the text needs no terminator.
      FObj->Check(lib->FAdsSetString(handle, Field(), reinterpret_cast<UNSIGNED8*>(text), static_cast<UNSIGNED32>(len)));
      return;
    }
    case ADS_DATE:
    case ADS_COMPACTDATE:
      // The reverse of GetData: day 1 is written as 1721426.
      FObj->Check(lib->FAdsSetJulian(handle, Field(), Load<SIGNED32>(ABuffer) + CJulianOffset));
      return;
    case ADS_STRING:
    case ADS_MEMO:
    case ADS_VARCHAR:
    case ADS_CISTRING:
    case ADS_VARCHAR_FOX: SetString(static_cast<const char*>(ABuffer), ASize); return;
    case ADS_NCHAR:
    case ADS_NVARCHAR:
    case ADS_NMEMO: SetString(static_cast<const char16_t*>(ABuffer), ASize); return;
    case ADS_TYPE_UNKNOWN:
    case ADS_BINARY:
    case ADS_IMAGE:
    case ADS_RAW:
    case ADS_VARBINARY_FOX:
    case ADS_SYSTEM_FIELD:
    case ADS_FOXGENERAL:
    case ADS_FOXPICTURE:
      // Written in one piece: ASize is both the total length and the length of this part, at
      // offset 0. FIsImage, not the field's type, picks the binary type.
      FObj->Check(lib->FAdsSetBinary(handle, Field(), FIsImage ? ADS_IMAGE : ADS_BINARY, ASize, 0,
                                     static_cast<UNSIGNED8*>(const_cast<void*>(ABuffer)), ASize));
      return;
    case ADS_DOUBLE: FObj->Check(lib->FAdsSetDouble(handle, Field(), Load<double>(ABuffer))); return;
    case ADS_INTEGER:
    case ADS_AUTOINC: FObj->Check(lib->FAdsSetLong(handle, Field(), Load<SIGNED32>(ABuffer))); return;
    case ADS_SHORTINT: FObj->Check(lib->FAdsSetShort(handle, Field(), Load<SIGNED16>(ABuffer))); return;
    case ADS_LONGLONG:
    case ADS_ROWVERSION: FObj->Check(lib->FAdsSetLongLong(handle, Field(), Load<SIGNED64>(ABuffer))); return;
    case ADS_TIME: FObj->Check(lib->FAdsSetMilliseconds(handle, Field(), Load<SIGNED32>(ABuffer))); return;
    case ADS_TIMESTAMP:
    case ADS_MODTIME: {
      const auto stamp = Load<TSQLTimeStamp>(ABuffer);
      // The engine's raw stamp is two 32-bit numbers, the Julian day first and the time of day
      // second, so the order must stay.
      SIGNED32 parts[2] = {QXSQLTimeStamp2Date(stamp) + CJulianOffset, QXSQLTimeStamp2Time(stamp)};
      FObj->Check(lib->FAdsSetTimeStampRaw(handle, Field(), parts, sizeof parts));
      return;
    }
    case ADS_CURDOUBLE:
      FObj->Check(lib->FAdsSetDouble(handle, Field(),
                                     static_cast<double>(Load<Currency>(ABuffer).Value) / Currency::Scale));
      return;
    case ADS_MONEY: {
      char text[C_QX_CurrStrBufLen + 1];
      int len = 0;
      QXCurr2Str(text, len, Load<Currency>(ABuffer), '.');
      FObj->Check(lib->FAdsSetString(handle, Field(), reinterpret_cast<UNSIGNED8*>(text), static_cast<UNSIGNED32>(len)));
      return;
    }
    default: NotSupported();
  }
}

// GetAsString and DumpText size their buffers by this, each adding one for the terminator.
UNSIGNED32 TADSVariable::GetDataLength() {
  TADSLib* lib = FObj->GetLib();
  UNSIGNED32 length = 0;
  if (FValueType == ADS_MEMO || FValueType == ADS_NMEMO)
    FObj->Check(lib->FAdsGetMemoLength(FObj->GetHandle(), Field(), &length));
  else if (FValueType == ADS_BINARY || FValueType == ADS_IMAGE)
    FObj->Check(lib->FAdsGetBinaryLength(FObj->GetHandle(), Field(), &length));
  else
    FObj->Check(lib->FAdsGetFieldLength(FObj->GetHandle(), Field(), &length));
  return length;
}

// Returns the bytes of the value's layout, not a readable form: an INTEGER gives its four bytes.
// Null gives an empty string.
AnsiString TADSVariable::GetAsString() {
  if (GetIsNull()) return AnsiString();
  // Room for the value, its terminator and the largest fixed layout (UTF-16 values: two bytes a
  // character).
  AnsiString buffer(std::max<size_t>((GetDataLength() + 1) * (IsTextW(FValueType) ? 2 : 1), 64), '\0');
  UNSIGNED32 size = static_cast<UNSIGNED32>(buffer.size());
  if (!GetData(buffer.data(), size)) return AnsiString();
  // A wide read reports characters, so 5 of them are kept as 10 bytes.
  buffer.resize(IsTextW(FValueType) ? size * 2 : size);
  return buffer;
}

// Takes the layout that SetData expects for the type, so a fixed-size type needs its full number
// of bytes. An empty string still has a non-null data pointer, so it does not count as null at the
// top of SetData.
void TADSVariable::SetAsString(const AnsiString& AValue) {
  SetData(AValue.data(), static_cast<UNSIGNED32>(AValue.size()));
}

String TADSVariable::DumpLabel() const {
  // A variable without a name is shown by its number, such as #3.
  return FName.empty() ? u"#" + IntToStr(static_cast<int64_t>(FPosition)) : Utf8ToString(FName);
}

String TADSVariable::DumpSQLDataType() const {
  const char16_t* name = TypeName(FValueType);
  // A code without a name is kept visible, as in UNKNOWN(99).
  return name ? String(name) : u"UNKNOWN(" + IntToStr(static_cast<int64_t>(FValueType)) + u")";
}

template <class C>
bool TADSVariable::DumpText(std::basic_string<C>& AText) {
  // A buffer sized to the value: the whole value, cut for the trace afterwards.
  const UNSIGNED32 length = GetDataLength();
  // The extra character is for the terminator, so that ReadText normally gets by with one read
  // into this buffer.
  AText.assign(static_cast<size_t>(length) + 1, C());
  // GetData wants bytes and answers in characters: a wide value of 10 gets 11 characters, passed
  // as 22 bytes, and is then cut to the count returned.
  UNSIGNED32 size = static_cast<UNSIGNED32>(AText.size() * sizeof(C));
  if (!GetData(AText.data(), size)) return false;
  AText.resize(size);
  return true;
}

String TADSVariable::DumpValue() {
  // A trace never fails a move: a value the driver cannot read is shown as such.
  if (!TypeName(FValueType) || (IsTextW(FValueType) && !FObj->GetLib()->FAdsGetStringW)) return u"<unsupported type>";
  if (GetIsNull()) return u"NULL";
  // Must come before the text test below, since memos are texts too; this way a trace does not
  // fetch a long value.
  if (IsLong(FValueType)) return u"<long value>";
  if (FValueType == ADS_CURDOUBLE) {
    // Shown as the double it is when it has no currency value.
    double value = 0;
    FObj->Check(FObj->GetLib()->FAdsGetDouble(FObj->GetHandle(), Field(), &value));
    Currency currency;
    // CurrencyOf is asked directly because GetData would raise for a value out of range.
    return CurrencyOf(value, currency) ? CurrToStr(currency) : FloatToStr(value);
  }
  if (IsText8(FValueType) || IsTextW(FValueType)) {
    String text;
    if (IsText8(FValueType)) {
      std::string bytes;
      if (!DumpText(bytes)) return u"NULL";
      text = Utf8ToString(bytes);
    } else if (!DumpText(text)) {
      return u"NULL";
    }
    // The quotes are added around the text after its length is compared, so exactly 1024 units are
    // still shown whole.
    if (text.size() <= CDumpTextCut) return u"'" + text + u"'";
    return Format(u"(truncated at %d) '", {static_cast<int>(CDumpTextCut)}) + text.substr(0, CDumpTextCut) + u" ...'";
  }
  if (IsRaw(FValueType)) {
    std::string bytes;
    // The result can be ignored: the raw branch of GetData returns true whenever it returns. An
    // empty value gives an empty text.
    DumpText(bytes);
    const auto* data = reinterpret_cast<const UNSIGNED8*>(bytes.data());
    if (bytes.size() <= CDumpBytesCut) return Hex(data, bytes.size());
    return Format(u"(truncated at %d) ", {static_cast<int>(CDumpBytesCut)}) + Hex(data, CDumpBytesCut) + u" ...";
  }
  // One zeroed block takes any of the fixed layouts; GetData writes by FValueType, and the switch
  // below must read the member that matches the same type.
  union {
    int16_t Bool;
    SIGNED16 Short;
    SIGNED32 Long;
    SIGNED64 LongLong;
    double Double;
    Currency Curr;
    TBcd Bcd;
    TSQLTimeStamp Stamp;
    UNSIGNED8 Bytes[64];
  } value{};
  UNSIGNED32 size = sizeof value;
  // Dates and stamps with Julian day 0 end here.
  if (!GetData(&value, size)) return u"NULL";
  switch (FValueType) {
    case ADS_LOGICAL: return String(S_QX_Bools[value.Bool != 0 ? 1 : 0]);
    case ADS_NUMERIC: {
      char16_t text[C_QX_BcdStrBufLen];
      int len = 0;
      // The trace uses the local decimal separator, while the exchange with the engine uses a
      // point.
      QXBCD2Str(text, len, value.Bcd, FormatSettings().DecimalSeparator);
      return String(text, static_cast<size_t>(len));
    }
    case ADS_DATE:
    case ADS_COMPACTDATE: return DateToStr(QXDate2DateTime(value.Long));
    case ADS_TIME: return TimeToStr(QXTime2DateTime(value.Long));
    case ADS_TIMESTAMP:
    case ADS_MODTIME: return DateTimeToStr(QXSQLTimeStamp2DateTime(value.Stamp));
    case ADS_DOUBLE: return FloatToStr(value.Double);
    case ADS_INTEGER:
    case ADS_AUTOINC: return IntToStr(static_cast<int64_t>(value.Long));
    case ADS_SHORTINT: return IntToStr(static_cast<int64_t>(value.Short));
    case ADS_LONGLONG:
    case ADS_ROWVERSION: return IntToStr(static_cast<int64_t>(value.LongLong));
    case ADS_MONEY: return CurrToStr(value.Curr);
    default: NotSupported();
  }
}

// The caller owns the stream, but the stream works through this variable and its object, so both
// must outlive it.
std::unique_ptr<TADSBLOBStream> TADSVariable::CreateBlobStream() { return std::make_unique<TADSBLOBStream>(this, FObj); }

// ---------------------------------------------------------------------------------------------
// TADSBLOBStream

int32_t TADSBLOBStream::Read(void* ABuffer, int32_t ACount) {
  TADSLib* lib = FObj->GetLib();
  const ADSFIELD field = FVariable->Field();
  // A negative count is treated as 0, since the cast would turn it into a huge length.
  UNSIGNED32 length = ACount > 0 ? static_cast<UNSIGNED32>(ACount) : 0;
  const UNSIGNED32 offset = static_cast<UNSIGNED32>(FPosition);
  const UNSIGNED32 rc = lib->FAdsGetBinary(FObj->GetHandle(), field, offset, static_cast<UNSIGNED8*>(ABuffer), &length);
  if (FObj->GetTracing())
    FObj->Trace(u"AdsGetBinary", {u"hTable", static_cast<unsigned>(FObj->GetHandle()), u"pucFldName",
                                  TADSLib::DumpField(field), u"ulOffset", offset, u"pulLen", length});
  // Limits the engine's length to what was asked for, so the position cannot run ahead of the
  // bytes the buffer could take.
  length = std::min(length, ACount > 0 ? static_cast<UNSIGNED32>(ACount) : 0);
  // Moved before the check, so bytes that arrive together with an error code count as read. Write
  // moves its position after the check.
  FPosition += length;
  FObj->Check(rc);
  return static_cast<int32_t>(length);
}

int32_t TADSBLOBStream::Write(const void* ABuffer, int32_t ACount) {
  // Nothing to write means no engine call, so an empty write leaves the field as it was.
  if (ACount <= 0) return 0;
  TADSLib* lib = FObj->GetLib();
  const ADSFIELD field = FVariable->Field();
  const UNSIGNED32 offset = static_cast<UNSIGNED32>(FPosition);
  // The value is as long as what was written up to here: written in pieces, it is their bytes.
  const UNSIGNED32 total = offset + static_cast<UNSIGNED32>(ACount);
  if (FObj->GetTracing())
    FObj->Trace(u"AdsSetBinary", {u"hTable", static_cast<unsigned>(FObj->GetHandle()), u"pucFldName",
                                  TADSLib::DumpField(field), u"usBinaryType", static_cast<int>(BinaryType()),
                                  u"ulTotalLength", total, u"ulOffset", offset});
  // Pieces of 100 and 50 bytes go out with totals 100 and 150 at offsets 0 and 100. The pieces
  // must therefore come in order.
  FObj->Check(lib->FAdsSetBinary(FObj->GetHandle(), field, BinaryType(), total, offset,
                                 static_cast<UNSIGNED8*>(const_cast<void*>(ABuffer)), static_cast<UNSIGNED32>(ACount)));
  FPosition += ACount;
  return ACount;
}

// The position is not held within the value: a seek past either end is stored and returned as it
// is. The engine is asked for the length when seeking from the end, and not otherwise.
int64_t TADSBLOBStream::Seek(int64_t AOffset, TSeekOrigin AOrigin) {
  switch (AOrigin) {
    case TSeekOrigin::soBeginning: FPosition = AOffset; break;
    case TSeekOrigin::soCurrent: FPosition += AOffset; break;
    case TSeekOrigin::soEnd: {
      TADSLib* lib = FObj->GetLib();
      const ADSFIELD field = FVariable->Field();
      UNSIGNED32 length = 0;
      const UNSIGNED32 rc = lib->FAdsGetBinaryLength(FObj->GetHandle(), field, &length);
      if (FObj->GetTracing())
        FObj->Trace(u"AdsGetBinaryLength", {u"hTable", static_cast<unsigned>(FObj->GetHandle()), u"pucFldName",
                                            TADSLib::DumpField(field), u"pulLength", length});
      FObj->Check(rc);
      // As every stream: the offset counts from the end, 0 or less to stay inside.
      FPosition = static_cast<int64_t>(length) + AOffset;
      break;
    }
  }
  return FPosition;
}

void TADSBLOBStream::LoadFromFile(const String& AFileName) {
  // The file is the whole value, so the stream starts again from its beginning.
  FPosition = 0;
  const ADSFIELD field = FVariable->Field();
  // The engine gets the file name as UTF-8 bytes, while the trace shows the caller's string.
  const AnsiString file = Utf8Encode(AFileName);
  if (FObj->GetTracing())
    FObj->Trace(u"AdsFileToBinary", {u"hTable", static_cast<unsigned>(FObj->GetHandle()), u"pucFldName",
                                     TADSLib::DumpField(field), u"usBinaryType", static_cast<int>(BinaryType()),
                                     u"pucFileName", AFileName});
  FObj->Check(FObj->GetLib()->FAdsFileToBinary(FObj->GetHandle(), field, BinaryType(), ADSText(file)));
}

void TADSBLOBStream::SaveToFile(const String& AFileName) {
  // Saving writes the whole value wherever the stream stood, and rewinds it as loading does.
  FPosition = 0;
  const ADSFIELD field = FVariable->Field();
  const AnsiString file = Utf8Encode(AFileName);
  if (FObj->GetTracing())
    FObj->Trace(u"AdsBinaryToFile", {u"hTable", static_cast<unsigned>(FObj->GetHandle()), u"pucFldName",
                                     TADSLib::DumpField(field), u"pucFileName", AFileName});
  FObj->Check(FObj->GetLib()->FAdsBinaryToFile(FObj->GetHandle(), field, ADSText(file)));
}

// ---------------------------------------------------------------------------------------------
// TADSVariables

void TADSVariables::SetCount(int AValue) {
  while (GetCount() > AValue) FList.pop_back();
  while (GetCount() < AValue) Add();
}

// The list owns the new variable. Its address stays valid while the list grows, because the list
// holds pointers, and ends when SetCount removes it from the back.
TADSVariable* TADSVariables::Add() {
  FList.push_back(std::make_unique<TADSVariable>(this, FObj));
  return FList.back().get();
}

// Names are compared without regard to case, after conversion from UTF-8. With duplicates the
// first in the list wins, and null means not found.
TADSVariable* TADSVariables::FindVar(const AnsiString& AName) const {
  const String name = Utf8ToString(AName);
  for (const auto& var : FList)
    if (SameText(Utf8ToString(var->GetName()), name)) return var.get();
  return nullptr;
}

TADSVariable* TADSVariables::VarByName(const AnsiString& AName) const {
  TADSVariable* var = FindVar(AName);
  // For callers that know the name exists; use FindVar where it may be absent.
  QX_ASSERT(var);
  return var;
}

}  // namespace Quonix
