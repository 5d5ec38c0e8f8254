// Field values and parameters: reading and writing them through the engine by the engine's field
// type, and their trace texts.
#include <algorithm>
#include <cstring>

#include "RtlNumber.h"
#include "RtlString.h"
#include "uQXPhysADSWrapper_Internal.h"
#include "uQXStanConst.h"

namespace Quonix {

namespace {

constexpr size_t CDumpTextCut = 1024;

const char16_t* TypeName(UNSIGNED16 AType) {
  static const char16_t* const names[] = {
      u"TYPE_UNKNOWN", u"LOGICAL",    u"NUMERIC",  u"DATE",        u"STRING",        u"MEMO",         u"BINARY",
      u"IMAGE",        u"VARCHAR",    u"COMPACTDATE", u"DOUBLE",   u"INTEGER",       u"SHORTINT",     u"TIME",
      u"TIMESTAMP",    u"AUTOINC",    u"RAW",      u"CURDOUBLE",   u"MONEY",         u"LONGLONG",     u"CISTRING",
      u"ROWVERSION",   u"MODTIME",    u"VARCHAR_FOX", u"VARBINARY_FOX", u"SYSTEM_FIELD", u"NCHAR",     u"NVARCHAR",
      u"NMEMO"};
  if (AType < std::size(names)) return names[AType];
  if (AType == ADS_FOXGENERAL) return u"FOXGENERAL";
  if (AType == ADS_FOXPICTURE) return u"FOXPICTURE";
  return nullptr;
}

bool IsText8(UNSIGNED16 AType) {
  return AType == ADS_STRING || AType == ADS_VARCHAR || AType == ADS_CISTRING || AType == ADS_VARCHAR_FOX ||
         AType == ADS_MEMO;
}

bool IsLong(UNSIGNED16 AType) {
  return AType == ADS_BINARY || AType == ADS_IMAGE || AType == ADS_MEMO || AType == ADS_NMEMO ||
         AType == ADS_FOXGENERAL || AType == ADS_FOXPICTURE;
}

// A trace text cut after ACut characters.
String Quoted(const String& AText) {
  if (AText.size() <= CDumpTextCut) return u"'" + AText + u"'";
  return Format(u"(truncated at %d) '", {static_cast<int>(CDumpTextCut)}) + AText.substr(0, CDumpTextCut) + u" ...'";
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TADSVariable

TADSVariable::TADSVariable(TADSVariables* AVars, TADSHandle* AObj) : FObj(AObj), FVars(AVars) {}

void TADSVariable::SetName(const AnsiString& AValue) {
  FName = AValue;
  FPosition = 0;
}

void TADSVariable::SetPosition(UNSIGNED16 AValue) { FPosition = AValue; }

ADSFIELD TADSVariable::Field() const {
  if (FPosition != 0) return reinterpret_cast<ADSFIELD>(static_cast<uintptr_t>(FPosition));
  return reinterpret_cast<ADSFIELD>(const_cast<char*>(FName.c_str()));
}

bool TADSVariable::Trims() const { return !FVars->GetStmt() || FVars->GetStmt()->GetStrsTrim(); }
bool TADSVariable::EmptyIsNull() const { return !FVars->GetStmt() || FVars->GetStmt()->GetStrsEmpty2Null(); }

void TADSVariable::NotSupported() const {
  const char16_t* name = TypeName(FValueType);
  QXException(FObj->GetOwningObj(), ADSLayers(), C_QXADSFieldTypeNotSupported,
              {DumpLabel(), name ? String(name) : IntToStr(static_cast<int64_t>(FValueType))});
  throw EAbort(String());  // the owner's error handler cleared it: still nothing to read or write
}

void TADSVariable::TooLong() const {
  QXException(FObj->GetOwningObj(), ADSLayers(), C_QXADSValueTooLong,
              {DumpLabel(), static_cast<int>(FScratch.size()), 0});
  throw EAbort(String());
}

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

bool TADSVariable::GetText(void* ABuffer, UNSIGNED32& ASize, bool AMemo) {
  TADSLib* lib = FObj->GetLib();
  const ADSHANDLE handle = FObj->GetHandle();
  const ADSFIELD field = Field();
  UNSIGNED32 length = 0;
  if (AMemo)
    FObj->Check(lib->FAdsGetMemoLength(handle, field, &length));
  else if (lib->FAdsGetFieldLength100)
    FObj->Check(lib->FAdsGetFieldLength100(handle, field, 1, &length));
  else
    FObj->Check(lib->FAdsGetFieldLength(handle, field, &length));
  auto* out = static_cast<UNSIGNED8*>(ABuffer);
  const UNSIGNED32 room = ASize;
  UNSIGNED32 got = room;
  UNSIGNED32 rc = lib->FAdsGetString(handle, field, out, &got, 0);
  const UNSIGNED8* text = out;
  if (rc == AE_INSUFFICIENT_BUFFER) {
    // The value, or its terminator, does not fit the caller's buffer: read it whole once more
    // rather than take it cut, and hand it over only when what is left after trimming fits.
    const UNSIGNED32 need = std::max({got, length, room}) + 1;
    if (FScratch.size() < need) FScratch.resize(need);
    got = need;
    rc = lib->FAdsGetString(handle, field, FScratch.data(), &got, 0);
    text = FScratch.data();
  }
  FObj->Check(rc);
  if (got > (text == out ? room : static_cast<UNSIGNED32>(FScratch.size()))) got = text == out ? room : FScratch.size();
  if (Trims())
    while (got > 0 && text[got - 1] <= ' ') --got;
  if (text != out) {
    if (got > room) {
      FScratch.resize(got);
      TooLong();
    }
    std::memcpy(out, text, got);
  }
  ASize = got;
  return got > 0 || !EmptyIsNull();
}

bool TADSVariable::GetData(void* ABuffer, UNSIGNED32& ASize) {
  TADSLib* lib = FObj->GetLib();
  const ADSHANDLE handle = FObj->GetHandle();
  switch (FValueType) {
    case ADS_LOGICAL: {
      UNSIGNED16 value = 0;
      FObj->Check(lib->FAdsGetLogical(handle, Field(), &value));
      const int16_t result = value ? -1 : 0;
      std::memcpy(ABuffer, &result, sizeof result);
      ASize = sizeof result;
      return true;
    }
    case ADS_INTEGER:
    case ADS_AUTOINC:
      FObj->Check(lib->FAdsGetLong(handle, Field(), static_cast<SIGNED32*>(ABuffer)));
      ASize = sizeof(SIGNED32);
      return true;
    case ADS_SHORTINT:
      FObj->Check(lib->FAdsGetShort(handle, Field(), static_cast<SIGNED16*>(ABuffer)));
      ASize = sizeof(SIGNED16);
      return true;
    case ADS_LONGLONG:
    case ADS_ROWVERSION:
      FObj->Check(lib->FAdsGetLongLong(handle, Field(), static_cast<SIGNED64*>(ABuffer)));
      ASize = sizeof(SIGNED64);
      return true;
    case ADS_DOUBLE:
      FObj->Check(lib->FAdsGetDouble(handle, Field(), static_cast<double*>(ABuffer)));
      ASize = sizeof(double);
      return true;
    case ADS_STRING:
    case ADS_VARCHAR:
    case ADS_CISTRING:
    case ADS_VARCHAR_FOX: return GetText(ABuffer, ASize, false);
    case ADS_MEMO: return GetText(ABuffer, ASize, true);
    default: NotSupported();
  }
}

void TADSVariable::SetData(const void* ABuffer, UNSIGNED32 ASize) {
  if (!ABuffer) {
    Clear();
    return;
  }
  TADSLib* lib = FObj->GetLib();
  const ADSHANDLE handle = FObj->GetHandle();
  switch (FValueType) {
    case ADS_LOGICAL: {
      int16_t value = 0;
      std::memcpy(&value, ABuffer, sizeof value);
      FObj->Check(lib->FAdsSetLogical(handle, Field(), value != 0 ? 1 : 0));
      return;
    }
    case ADS_INTEGER:
    case ADS_AUTOINC: {
      SIGNED32 value = 0;
      std::memcpy(&value, ABuffer, sizeof value);
      FObj->Check(lib->FAdsSetLong(handle, Field(), value));
      return;
    }
    case ADS_SHORTINT: {
      SIGNED16 value = 0;
      std::memcpy(&value, ABuffer, sizeof value);
      FObj->Check(lib->FAdsSetShort(handle, Field(), value));
      return;
    }
    case ADS_LONGLONG:
    case ADS_ROWVERSION: {
      SIGNED64 value = 0;
      std::memcpy(&value, ABuffer, sizeof value);
      FObj->Check(lib->FAdsSetLongLong(handle, Field(), value));
      return;
    }
    case ADS_DOUBLE: {
      double value = 0;
      std::memcpy(&value, ABuffer, sizeof value);
      FObj->Check(lib->FAdsSetDouble(handle, Field(), value));
      return;
    }
    case ADS_STRING:
    case ADS_MEMO:
    case ADS_VARCHAR:
    case ADS_CISTRING:
    case ADS_VARCHAR_FOX: {
      const auto* text = static_cast<const UNSIGNED8*>(ABuffer);
      UNSIGNED32 size = ASize;
      if (Trims())
        while (size > 0 && text[size - 1] <= ' ') --size;
      if (size == 0 && EmptyIsNull()) {
        Clear();
        return;
      }
      FObj->Check(lib->FAdsSetString(handle, Field(), const_cast<UNSIGNED8*>(text), size));
      return;
    }
    default: NotSupported();
  }
}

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

AnsiString TADSVariable::GetAsString() {
  if (GetIsNull()) return AnsiString();
  // Room for the value, its terminator and the largest fixed layout.
  AnsiString buffer(std::max<size_t>(GetDataLength() + 1, 64), '\0');
  UNSIGNED32 size = static_cast<UNSIGNED32>(buffer.size());
  if (!GetData(buffer.data(), size)) return AnsiString();
  buffer.resize(IsText8(FValueType) ? size : std::min<size_t>(size, buffer.size()));
  return buffer;
}

void TADSVariable::SetAsString(const AnsiString& AValue) {
  SetData(AValue.data(), static_cast<UNSIGNED32>(AValue.size()));
}

String TADSVariable::DumpLabel() const {
  return FName.empty() ? u"#" + IntToStr(static_cast<int64_t>(FPosition)) : Utf8ToString(FName);
}

String TADSVariable::DumpSQLDataType() const {
  const char16_t* name = TypeName(FValueType);
  return name ? String(name) : u"UNKNOWN(" + IntToStr(static_cast<int64_t>(FValueType)) + u")";
}

String TADSVariable::DumpValue() {
  if (GetIsNull()) return u"NULL";
  if (IsLong(FValueType)) return u"<long value>";
  union {
    int16_t Bool;
    SIGNED16 Short;
    SIGNED32 Long;
    SIGNED64 LongLong;
    double Double;
    UNSIGNED8 Bytes[64];
  } value{};
  UNSIGNED32 size = sizeof value;
  if (IsText8(FValueType)) {
    AnsiString text(GetDataLength() + 1, '\0');
    size = static_cast<UNSIGNED32>(text.size());
    if (!GetData(text.data(), size)) return u"NULL";
    text.resize(size);
    return Quoted(Utf8ToString(text));
  }
  if (!GetData(&value, size)) return u"NULL";
  switch (FValueType) {
    case ADS_LOGICAL: return String(S_QX_Bools[value.Bool != 0 ? 1 : 0]);
    case ADS_INTEGER:
    case ADS_AUTOINC: return IntToStr(static_cast<int64_t>(value.Long));
    case ADS_SHORTINT: return IntToStr(static_cast<int64_t>(value.Short));
    case ADS_LONGLONG:
    case ADS_ROWVERSION: return IntToStr(static_cast<int64_t>(value.LongLong));
    case ADS_DOUBLE: return FloatToStr(value.Double);
    default: NotSupported();
  }
}

// ---------------------------------------------------------------------------------------------
// TADSVariables

void TADSVariables::SetCount(int AValue) {
  while (GetCount() > AValue) FList.pop_back();
  while (GetCount() < AValue) Add();
}

TADSVariable* TADSVariables::Add() {
  FList.push_back(std::make_unique<TADSVariable>(this, FObj));
  return FList.back().get();
}

TADSVariable* TADSVariables::FindVar(const AnsiString& AName) const {
  const String name = Utf8ToString(AName);
  for (const auto& var : FList)
    if (SameText(Utf8ToString(var->GetName()), name)) return var.get();
  return nullptr;
}

TADSVariable* TADSVariables::VarByName(const AnsiString& AName) const {
  TADSVariable* var = FindVar(AName);
  QX_ASSERT(var);
  return var;
}

}  // namespace Quonix
