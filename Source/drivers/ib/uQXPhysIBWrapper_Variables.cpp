// Parameters and columns of an InterBase/Firebird statement: the client's descriptor of either
// version, the per-row entries of parameter arrays, the bind areas of the entries and the
// conversions between the client's value formats and the library's.
#include <cmath>
#include <cstring>
#include <ctime>

#include "RtlBcd.h"
#include "RtlDateTime.h"
#include "RtlFormat.h"
#include "RtlLocale.h"
#include "RtlString.h"
#include "uQXPhysIBWrapper.h"
#include "uQXStanConst.h"
#include "uQXStanResStrs.h"

namespace Quonix {

namespace {

// The two products use different codes and sizes for a boolean: two bytes for the first, one byte
// for the second.
constexpr int CSQLBooleanIB = 590;
constexpr int CSQLBooleanFB = 32764;
// Text of this character set is raw bytes, so it is neither trimmed nor converted in either
// direction.
constexpr int CCharSetOctets = 1;
// Day number of 1899-12-30, where day 1 is the first day of year 1.
constexpr int32_t CDateDelta = 693594;
constexpr int CTraceTextMax = 1024;
// From this InterBase version on, a set uses the second descriptor layout, the one that parameter
// rows need.
constexpr int64_t CVIB7 = 700000000;
// A day in the server's time units (1/10000 s).
constexpr uint32_t CTimeUnitsPerDay = 864000000;
// The server's calendar in its days from 17 November 1858: 1 January 1 to 31 December 9999. The
// client decodes days outside it into wrong dates (its arithmetic wraps), so they are refused
// before decoding: a peer's bytes, not a server's.
constexpr ISC_DATE CFirstDay = -678575;
constexpr ISC_DATE CLastDay = 2973483;

bool InCalendar(ISC_DATE ADay) { return ADay >= CFirstDay && ADay <= CLastDay; }

// The fields of an entry of either version.
template <class V>
TIBEntry EntryOf(V* AVar) {
  // The result holds pointers into the descriptor, so writing through it changes the entry itself.
  // It must not be kept across a SetVarCount or a release of the buffer. NameMax is the size of
  // the name field and later bounds the lengths the client reports.
  TIBEntry e{&AVar->sqltype,        &AVar->sqlscale,         nullptr,        &AVar->sqlsubtype,
             &AVar->sqllen,         &AVar->sqldata,          &AVar->sqlind,  &AVar->sqlname_length,
             AVar->sqlname,         &AVar->relname_length,   AVar->relname,  &AVar->ownname_length,
             AVar->ownname,         &AVar->aliasname_length, AVar->aliasname, static_cast<int>(sizeof AVar->sqlname)};
  // The first descriptor version has no such field; there the pointer stays null and users of it
  // must test it.
  if constexpr (requires { AVar->sqlprecision; }) e.sqlprecision = &AVar->sqlprecision;
  return e;
}

// Copied byte by byte because the bind areas are packed one after another, and a value may start
// at an address that does not suit its type.
template <class T>
T Load(const uint8_t* AP) {
  T v;
  std::memcpy(&v, AP, sizeof v);
  return v;
}

template <class T>
void Store(uint8_t* AP, T AValue) {
  std::memcpy(AP, &AValue, sizeof AValue);
}

// An exponent of 0 or less gives 1. The result fits 64 bits up to 10^18, and CheckDescription
// limits the scales to that.
int64_t Pow10(int AExp) {
  int64_t r = 1;
  for (int i = 0; i < AExp; ++i) r *= 10;
  return r;
}

// Decimal text of a 128-bit integer (a scaled currency may leave the 64-bit range).
AnsiString Int128Text(__int128 AValue) {
  const bool negative = AValue < 0;
  // Negated as an unsigned number, because the smallest 128-bit value has no positive counterpart
  // and would overflow.
  unsigned __int128 u = negative ? -static_cast<unsigned __int128>(AValue) : static_cast<unsigned __int128>(AValue);
  AnsiString r;
  // The body runs at least once, so zero gives the text 0 and not an empty one.
  do {
    r.insert(r.begin(), static_cast<char>('0' + static_cast<int>(u % 10)));
    u /= 10;
  } while (u != 0);
  return negative ? "-" + r : r;
}

WideChar DecSep() { return FormatSettings().DecimalSeparator; }

// Trailing characters below 33 removed.
template <class C>
uint32_t TrimmedLen(const C* AP, uint32_t ALen) {
  while (ALen > 0 && static_cast<uint32_t>(AP[ALen - 1]) < 33) --ALen;
  return ALen;
}

}  // namespace

// The lowest bit of a type code marks it as nullable and is masked out: 449 and 448 both give
// SQL_VARYING. A boolean code of the other product is not recognised and comes out as its number,
// such as #590.
String IBSQLTypeName(int ASQLType, TQXPhysIBBrand ABrand) {
  switch (ASQLType & ~1) {
    case SQL_VARYING: return u"SQL_VARYING";
    case SQL_TEXT: return u"SQL_TEXT";
    case SQL_DOUBLE: return u"SQL_DOUBLE";
    case SQL_FLOAT: return u"SQL_FLOAT";
    case SQL_LONG: return u"SQL_LONG";
    case SQL_SHORT: return u"SQL_SHORT";
    case SQL_TIMESTAMP: return u"SQL_TIMESTAMP";
    case SQL_BLOB: return u"SQL_BLOB";
    case SQL_D_FLOAT: return u"SQL_D_FLOAT";
    case SQL_ARRAY: return u"SQL_ARRAY";
    case SQL_QUAD: return u"SQL_QUAD";
    case SQL_TYPE_TIME: return u"SQL_TYPE_TIME";
    case SQL_TYPE_DATE: return u"SQL_TYPE_DATE";
    case SQL_INT64: return u"SQL_INT64";
    case CSQLBooleanIB:
      if (ABrand == TQXPhysIBBrand::ibInterbase) return u"SQL_BOOLEAN";
      break;
    case CSQLBooleanFB:
      if (ABrand != TQXPhysIBBrand::ibInterbase) return u"SQL_BOOLEAN";
      break;
    case SQL_NULL: return u"SQL_NULL";
  }
  return u"#" + IntToStr(ASQLType & ~1);
}

// ---------------------------------------------------------------------------------------------
// Variable

TIBVariable::TIBVariable(TIBVariables* AVars, int AIndex)
    : TIBObject(AVars->GetEnv(), AVars->GetOwningObj()), FVars(AVars), FIndex(AIndex) {}

TIBEntry TIBVariable::GetEntry() const { return FVars->GetEntry(FIndex); }

// With fewer than two rows this is the descriptor's own entry; otherwise it is the row's copy made
// along with the buffer.
TIBEntry TIBVariable::GetRowEntry(int ARowIndex) const { return FVars->GetRowEntry(ARowIndex, FIndex); }

void TIBVariable::Setsqltype(int AValue) {
  // The sizes of the bind areas and the entries of the rows follow from the description, so a
  // change drops them. Values already set are lost, and the next CheckBuff has to make the buffer
  // anew.
  FVars->ReleaseBuff();
  *GetEntry().sqltype = static_cast<ISC_SHORT>(AValue);
}

void TIBVariable::Setsqlsubtype(int AValue) {
  FVars->ReleaseBuff();
  *GetEntry().sqlsubtype = static_cast<ISC_SHORT>(AValue);
}

void TIBVariable::Setsqllen(int AValue) {
  FVars->ReleaseBuff();
  *GetEntry().sqllen = static_cast<ISC_SHORT>(AValue);
}

int TIBVariable::Getsqlprecision() const {
  const TIBEntry e = GetEntry();
  return e.sqlprecision ? *e.sqlprecision : 0;
}

// No bind size depends on the precision, so the buffer is left in place. Without the field in the
// descriptor the call has no effect.
void TIBVariable::Setsqlprecision(int AValue) {
  const TIBEntry e = GetEntry();
  if (e.sqlprecision) *e.sqlprecision = static_cast<ISC_SHORT>(AValue);
}

String TIBVariable::DecodeName(const char* AName, int ALen) const {
  // The length comes from the client and is kept within the name field, so a wrong one cannot lead
  // past its end.
  const int n = std::clamp(ALen, 0, GetEntry().NameMax);
  return FVars->GetStatement()->GetDatabase()->GetEncoder()->Decode(std::string_view(AName, static_cast<size_t>(n)));
}

String TIBVariable::Getsqlname() const { return DecodeName(GetEntry().sqlname, *GetEntry().sqlname_length); }
String TIBVariable::Getrelname() const { return DecodeName(GetEntry().relname, *GetEntry().relname_length); }
String TIBVariable::Getownname() const { return DecodeName(GetEntry().ownname, *GetEntry().ownname_length); }
String TIBVariable::Getaliasname() const { return DecodeName(GetEntry().aliasname, *GetEntry().aliasname_length); }

// Text counts as national if the attachment itself works in UTF-8 or the variable's own character
// set is UTF-8.
bool TIBVariable::GetNational() const {
  const int type = GetSQLDataType();
  if (type != SQL_TEXT && type != SQL_VARYING) return false;
  return FVars->GetStatement()->GetDatabase()->GetEncoder()->GetEncoding() == TQXEncoding::ecUTF8 ||
         GetLib()->IsUTF8(GetCharSet());
}

// Bytes one value takes in the buffer: two for the null indicator, then the value. A VARCHAR of 10
// takes 16, of which the indicator, the length word and the text fill 14. AllocateBuff steps
// through the buffer by this number, so it must cover whatever GetData and SetData touch for the
// type.
int TIBVariable::GetBindSize() const {
  // Until the buffer is first made FDataSize may be zero, and the described length stands in for
  // it.
  const int size = FDataSize != 0 ? FDataSize : Getsqllen();
  switch (GetSQLDataType()) {
    case SQL_VARYING: return size + 6;
    case SQL_TEXT: return size + 2;
    case SQL_DOUBLE: case SQL_TIMESTAMP: case SQL_BLOB: case SQL_D_FLOAT: case SQL_ARRAY: case SQL_QUAD:
    case SQL_INT64:
      return 10;
    case SQL_FLOAT: case SQL_LONG: case SQL_TYPE_TIME: case SQL_TYPE_DATE: return 6;
    case SQL_SHORT: return 4;
    case CSQLBooleanIB: return 4;
    case CSQLBooleanFB: return 3;
    default: return 2;
  }
}

// Refuses a description that the conversions below cannot handle, before a buffer is sized from
// it. The message differs for a column and a parameter.
void TIBVariable::CheckDescription(bool AColumn) const {
  bool known = true;
  switch (GetSQLDataType()) {
    case SQL_SHORT: case SQL_LONG: case SQL_INT64: case SQL_QUAD:
      // Scales are zero or negative: -2 means two decimals. Below -18 the power of ten used in the
      // conversions would no longer fit 64 bits.
      known = Getsqlscale() <= 0 && Getsqlscale() >= -18;
      break;
    case SQL_VARYING: case SQL_TEXT:
      // A negative length would turn into a huge size once it is converted to an unsigned one for
      // the buffer.
      known = Getsqllen() >= 0;
      break;
    case SQL_DOUBLE: case SQL_FLOAT: case SQL_D_FLOAT: case SQL_TIMESTAMP: case SQL_TYPE_TIME: case SQL_TYPE_DATE:
    case SQL_BLOB: case SQL_ARRAY: case SQL_NULL: case CSQLBooleanIB: case CSQLBooleanFB:
      break;
    default:
      known = false;
  }
  if (!known) QXException(GetOwningObj(), IBLayers(), AColumn ? 337 : 336, {GetDumpLabel()});
}

bool TIBVariable::GetIsNulls(int ARowIndex) {
  FVars->CheckBuff();
  const TIBEntry v = GetRowEntry(ARowIndex);
  // A variable of type SQL_NULL has no data area, so a missing pointer counts as null; for the
  // others the indicator decides.
  return *v.sqldata == nullptr || Load<int16_t>(reinterpret_cast<const uint8_t*>(*v.sqlind)) == -1;
}

// Takes the label set by hand, then the alias, then the parts owner, relation and name that are
// present, joined by dots. If none exists, the position counted from 1 is used, so the first
// variable is #1.
String TIBVariable::GetDumpLabel() const {
  if (!FDumpLabel.empty()) return FDumpLabel;
  const String alias = Getaliasname();
  if (!alias.empty()) return alias;
  String label;
  for (const String& part : {Getownname(), Getrelname(), Getsqlname()}) {
    if (part.empty()) continue;
    if (!label.empty()) label += u'.';
    label += part;
  }
  return label.empty() ? u"#" + IntToStr(FIndex + 1) : label;
}

String TIBVariable::DumpSQLDataType() const { return IBSQLTypeName(Getsqltype(), GetLib()->GetBrand()); }

// Returns false for null. By reference, ApData is set to memory of the row buffer, the encoder or
// the database's buffer, which later calls may reuse. Otherwise ApData must already point to
// enough room, as no size is checked. ALen counts UTF-16 units for a UTF-8 character set and bytes
// for the rest.
bool TIBVariable::GetData(int ARowIndex, void*& ApData, uint32_t& ALen, bool AByRef) {
  FVars->CheckBuff();
  // A row's entry holds the described type, subtype and scale (copied when the buffer is made):
  // read once here, for every value of a fetch.
  const TIBEntry var = GetRowEntry(ARowIndex);
  const int type = *var.sqltype & ~1;
  const bool nullable = (*var.sqltype & 1) != 0;
  const uint8_t* data = reinterpret_cast<const uint8_t*>(*var.sqldata);
  // The indicator is consulted only for a nullable type. When the value is copied, the caller's
  // memory stays untouched on null, so the result must be tested first.
  if (type == SQL_NULL || data == nullptr ||
      (nullable && Load<int16_t>(reinterpret_cast<const uint8_t*>(*var.sqlind)) == -1)) {
    if (AByRef) ApData = nullptr;
    ALen = 0;
    return false;
  }
  TIBStatement* stmt = FVars->GetStatement();
  // The value delivered: by reference, or copied to the caller's memory.
  auto deliver = [&](const void* AValue, size_t ABytes) {
    if (AByRef)
      ApData = const_cast<void*>(AValue);
    else
      std::memcpy(ApData, AValue, ABytes);
  };
  // For scaled integers that do not go out as Currency. The integer becomes decimal text and then
  // a BCD, so nothing is rounded: 1234567 at scale -5 gives 12.34567.
  auto deliverBcd = [&](const void* AInt, int ASize) {
    char text[32];
    char* p = text;
    int len = sizeof text;
    QXInt2Str(AInt, ASize, p, len, -*var.sqlscale);
    TBcd bcd;
    QXStr2BCD(p, len, bcd, static_cast<char>(DecSep()));
    ALen = sizeof bcd;
    if (AByRef) {
      // The converted value would vanish with this call's locals, so by reference it is placed in
      // the database's buffer. The next such value may overwrite it.
      void* room = stmt->GetDatabase()->GetBuffer()->Check(sizeof bcd);
      std::memcpy(room, &bcd, sizeof bcd);
      ApData = room;
    } else {
      std::memcpy(ApData, &bcd, sizeof bcd);
    }
  };
  // This is the right length for SQL_TEXT, which carries none of its own; the other types replace
  // it below.
  ALen = static_cast<uint32_t>(*var.sqllen);
  switch (type) {
    case SQL_VARYING:
    case SQL_TEXT: {
      const uint8_t* text = data;
      if (type == SQL_VARYING) {
        // A length beyond the area the value was given is the client's fault, never read past.
        ALen = Load<uint16_t>(data);
        if (ALen > static_cast<uint32_t>(FDataSize)) QXAssertionFailed("a text longer than its area", __FILE__, __LINE__);
        text += 2;
      }
      // The low byte of a text's subtype is its character set and the high byte the collation, so
      // 0304 hex means set 4.
      const int cs = *var.sqlsubtype & 0xFF;
      // CHAR values come padded with blanks to the full length, so trimming applies to them and
      // not to VARCHAR, whose length is exact.
      const bool trim = type == SQL_TEXT && stmt->GetStrsTrim() && cs != CCharSetOctets;
      if (cs != CCharSetOctets && GetLib()->IsUTF8(cs)) {
        TQXEncoder* encoder = stmt->GetDatabase()->GetEncoder();
        TQXEncoding enc = encoder->GetEncoding() == TQXEncoding::ecUTF8 ? TQXEncoding::ecUTF8 : TQXEncoding::ecANSI;
        void* wide = nullptr;
        ALen = static_cast<uint32_t>(encoder->Decode(text, static_cast<int32_t>(ALen), wide, TQXEncoding::ecUTF16, enc));
        if (trim) ALen = TrimmedLen(static_cast<const WideChar*>(wide), ALen);
        // Tested after trimming, so a CHAR of nothing but blanks is null as well under this
        // option. ApData is not set on this path.
        if (ALen == 0 && stmt->GetStrsEmpty2Null()) return false;
        // ALen is a number of two-byte units here, hence the doubling for the copy.
        deliver(wide, ALen * 2);
      } else {
        if (trim) ALen = TrimmedLen(text, ALen);
        if (ALen == 0 && stmt->GetStrsEmpty2Null()) return false;
        TQXEncoder* encoder = stmt->GetDatabase()->GetEncoder();
        if (cs != CCharSetOctets && encoder->HasCharset()) {
          // The attachment's 8-bit set: the process's text is UTF-8.
          void* converted = nullptr;
          ALen = static_cast<uint32_t>(encoder->FromCharset(text, static_cast<int32_t>(ALen), converted));
          deliver(converted, ALen);
        } else {
          deliver(text, ALen);
        }
      }
      break;
    }
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
      ALen = 8;
      deliver(data, 8);
      break;
    case SQL_FLOAT:
      ALen = 4;
      deliver(data, 4);
      break;
    case SQL_LONG:
    case SQL_SHORT: {
      const int size = type == SQL_LONG ? 4 : 2;
      const int scale = *var.sqlscale;
      if (scale == 0) {
        ALen = static_cast<uint32_t>(size);
        deliver(data, static_cast<size_t>(size));
      } else if (scale >= -4) {
        // Exact: the stored integer times 10^(4 + scale) is the currency's representation.
        const int64_t raw = size == 4 ? int64_t{Load<int32_t>(data)} : int64_t{Load<int16_t>(data)};
        // A stored 1234 at scale -2 is multiplied by 100 and gives the raw value 123400, which is
        // 12.34 with the four decimals of Currency.
        const Currency c = Currency::FromRaw(raw * Pow10(4 + scale));
        ALen = sizeof c;
        if (AByRef) {
          void* room = stmt->GetDatabase()->GetBuffer()->Check(sizeof c);
          std::memcpy(room, &c, sizeof c);
          ApData = room;
        } else {
          std::memcpy(ApData, &c, sizeof c);
        }
      } else {
        deliverBcd(data, size);
      }
      break;
    }
    case SQL_INT64:
    case SQL_QUAD:
      // A scaled 64-bit integer goes out as BCD even at scale -2, since multiplying it up to
      // Currency could overflow. DumpValue relies on this when it tells the formats apart.
      if (*var.sqlscale == 0) {
        ALen = 8;
        deliver(data, 8);
      } else {
        deliverBcd(data, 8);
      }
      break;
    case SQL_TIMESTAMP: {
      ISC_TIMESTAMP v = Load<ISC_TIMESTAMP>(data);
      // The raw day and time go into the message, because no readable date can be made from them.
      if (v.timestamp_time >= CTimeUnitsPerDay || !InCalendar(v.timestamp_date))
        QXException(GetOwningObj(), IBLayers(), 43,
                    {IntToStr(int64_t{v.timestamp_date}) + u" " + IntToStr(int64_t{v.timestamp_time}), u"DateTimeStamp"});
      tm t{};
      GetLib()->Fisc_decode_timestamp(&v, &t);
      TSQLTimeStamp ts;
      // The tm structure counts years from 1900 and months from 0.
      ts.Year = static_cast<int16_t>(t.tm_year + 1900);
      ts.Month = static_cast<uint16_t>(t.tm_mon + 1);
      ts.Day = static_cast<uint16_t>(t.tm_mday);
      ts.Hour = static_cast<uint16_t>(t.tm_hour);
      ts.Minute = static_cast<uint16_t>(t.tm_min);
      ts.Second = static_cast<uint16_t>(t.tm_sec);
      // The tm structure has no fractions, so they are taken from the raw time, in units of
      // 1/10000 s. A remainder of 5678 gives 567 ms, and the last digit is lost.
      ts.Fractions = (v.timestamp_time % 10000) / 10;
      ALen = sizeof ts;
      if (AByRef) {
        void* room = stmt->GetDatabase()->GetBuffer()->Check(sizeof ts);
        std::memcpy(room, &ts, sizeof ts);
        ApData = room;
      } else {
        std::memcpy(ApData, &ts, sizeof ts);
      }
      break;
    }
    case SQL_TYPE_TIME:
    case SQL_TYPE_DATE: {
      int32_t value;
      if (type == SQL_TYPE_TIME) {
        ISC_TIME v = Load<ISC_TIME>(data);
        if (v >= CTimeUnitsPerDay) QXException(GetOwningObj(), IBLayers(), 43, {IntToStr(int64_t{v}), u"Time"});
        tm t{};
        GetLib()->Fisc_decode_sql_time(&v, &t);
        // Milliseconds since midnight: 10:20:30.5 is 36000000 + 1200000 + 30000 + 500 = 37230500.
        value = static_cast<int32_t>((v % 10000) / 10) + t.tm_hour * 3600000 + t.tm_min * 60000 + t.tm_sec * 1000;
      } else {
        ISC_DATE v = Load<ISC_DATE>(data);
        if (!InCalendar(v)) QXException(GetOwningObj(), IBLayers(), 43, {IntToStr(int64_t{v}), u"Date"});
        tm t{};
        GetLib()->Fisc_decode_sql_date(&v, &t);
        // The date goes out as a day number in which 1 January of year 1 is day 1. For 1 January
        // 1900 the TDateTime is 2, and the result is 693596.
        value = static_cast<int32_t>(EncodeDate(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday).Value) + CDateDelta;
      }
      ALen = 4;
      if (AByRef) {
        void* room = stmt->GetDatabase()->GetBuffer()->Check(4);
        std::memcpy(room, &value, 4);
        ApData = room;
      } else {
        std::memcpy(ApData, &value, 4);
      }
      break;
    }
    // What is delivered is the eight-byte identifier of the blob, not its content.
    case SQL_BLOB:
      ALen = 8;
      deliver(data, 8);
      break;
    case CSQLBooleanIB:
      ALen = 2;
      deliver(data, 2);
      break;
    case CSQLBooleanFB: {
      // Widened to the two-byte form, with -1 for true, so that callers read two bytes for a
      // boolean of either product.
      const int16_t b = data[0] != 0 ? -1 : 0;
      ALen = 2;
      if (AByRef) {
        void* room = stmt->GetDatabase()->GetBuffer()->Check(2);
        std::memcpy(room, &b, 2);
        ApData = room;
      } else {
        std::memcpy(ApData, &b, 2);
      }
      break;
    }
    case SQL_ARRAY:
      QXAssertionFailed("an array value", __FILE__, __LINE__);
    default:
      ALen = 0;
      return false;
  }
  return true;
}

// Reads the first row by value: AData must have room for the largest form the variable can
// deliver.
bool TIBVariable::GetData(void* AData, uint32_t& ALen) { return GetData(0, AData, ALen, false); }

bool TIBVariable::GetData(void* AData) {
  uint32_t len = 0;
  return GetData(0, AData, len, false);
}

// Each kind of source is brought to decimal text, from which QXStr2Int writes an integer of the
// variable's own width. Null is dealt with in SetData, so ApData must point to a value of the type
// ADataType names.
void TIBVariable::SetInteger(const TIBEntry& AVar, const void* ApData, TQXDataType ADataType) {
  using D = TQXDataType;
  const int type = GetSQLDataType();
  const int size = type == SQL_SHORT ? 2 : type == SQL_LONG ? 4 : 8;
  const int scale = *AVar.sqlscale;
  // Without a given type the scale decides: -6 expects a BCD, -2 a Currency, and 0 a plain integer
  // as wide as the variable.
  if (ADataType == D::dtUnknown)
    ADataType = scale < -4    ? D::dtBCD
                : scale < 0   ? D::dtCurrency
                : size == 2   ? D::dtInt16
                : size == 4   ? D::dtInt32
                              : D::dtInt64;
  uint8_t value[8] = {};
  switch (ADataType) {
    case D::dtInt16: case D::dtInt32: case D::dtInt64: {
      // The source as its own width, stored in the variable's after a range check.
      int64_t v = ADataType == D::dtInt16   ? int64_t{Load<int16_t>(static_cast<const uint8_t*>(ApData))}
                  : ADataType == D::dtInt32 ? int64_t{Load<int32_t>(static_cast<const uint8_t*>(ApData))}
                                            : Load<int64_t>(static_cast<const uint8_t*>(ApData));
      const AnsiString text = std::to_string(v);
      QXStr2Int(text.data(), static_cast<int>(text.size()), value, size, false);
      break;
    }
    case D::dtCurrency: {
      // Rounded half away from zero, as the server stores a decimal literal of more places.
      const __int128 raw = static_cast<__int128>(Load<int64_t>(static_cast<const uint8_t*>(ApData))) * Pow10(-scale);
      __int128 q = raw / 10000;
      const __int128 r = raw % 10000;
      if (r >= 5000) ++q;
      if (r <= -5000) --q;
      const AnsiString text = Int128Text(q);
      QXStr2Int(text.data(), static_cast<int>(text.size()), value, size, false);
      break;
    }
    case D::dtBCD: case D::dtFmtBCD: {
      TBcd bcd;
      std::memcpy(&bcd, ApData, sizeof bcd);
      char text[C_QX_BcdStrBufLen];
      int len = 0;
      const char sep = static_cast<char>(DecSep());
      QXBCD2Str(text, len, bcd, sep);
      // The last argument moves the decimal point: 1.5 for a variable of scale -3 is stored as
      // 1500.
      QXStr2Int(text, len, value, size, false, -scale);
      break;
    }
    default:
      QXException(GetOwningObj(), IBLayers(), 336, {GetDumpLabel()});
  }
  // Copies no more than the variable's width, since the next variable's area follows closely.
  std::memcpy(*AVar.sqldata, value, static_cast<size_t>(size));
}

// A null ApData stores null. ALen matters for text alone, in UTF-16 units for a UTF-8 character
// set and in bytes otherwise, and ADataType matters for integers alone. The other types must
// arrive in the form GetData delivers: a TSQLTimeStamp, milliseconds of the day, a day number or a
// two-byte boolean.
void TIBVariable::SetData(int ARowIndex, const void* ApData, uint32_t ALen, TQXDataType ADataType) {
  FVars->CheckBuff();
  const TIBEntry var = GetRowEntry(ARowIndex);
  uint8_t* data = reinterpret_cast<uint8_t*>(*var.sqldata);
  TIBStatement* stmt = FVars->GetStatement();
  bool isNull = ApData == nullptr;
  const int type = GetSQLDataType();
  // A null clears the area, so no earlier value of the variable stays behind in it.
  auto copy = [&](size_t ABytes) {
    if (isNull)
      std::memset(data, 0, ABytes);
    else
      std::memcpy(data, ApData, ABytes);
  };
  switch (type) {
    case SQL_VARYING:
    case SQL_TEXT: {
      // Leaves the switch, not the method: the indicator at the end still has to be written.
      if (isNull) break;
      const int cs = GetCharSet();
      const char* bytes = static_cast<const char*>(ApData);
      uint32_t len = ALen;
      const bool trim = type == SQL_TEXT && stmt->GetStrsTrim();
      if (cs != CCharSetOctets && GetLib()->IsUTF8(cs)) {
        const WideChar* wide = static_cast<const WideChar*>(ApData);
        if (trim) len = TrimmedLen(wide, len);
        TQXEncoder* encoder = stmt->GetDatabase()->GetEncoder();
        TQXEncoding enc = encoder->GetEncoding() == TQXEncoding::ecUTF8 ? TQXEncoding::ecUTF8 : TQXEncoding::ecANSI;
        void* out = nullptr;
        len = static_cast<uint32_t>(encoder->Encode(wide, static_cast<int32_t>(len), out, TQXEncoding::ecUTF16, enc));
        bytes = static_cast<const char*>(out);
      } else if (cs != CCharSetOctets) {
        if (trim) len = TrimmedLen(reinterpret_cast<const uint8_t*>(bytes), len);
        TQXEncoder* encoder = stmt->GetDatabase()->GetEncoder();
        if (encoder->HasCharset()) {
          void* out = nullptr;
          len = static_cast<uint32_t>(encoder->ToCharset(bytes, static_cast<int32_t>(len), out, GetDumpLabel()));
          bytes = static_cast<const char*>(out);
        }
      }
      // Measured after the encoding, as the area is sized in bytes: ten Cyrillic letters take 20
      // bytes in UTF-8. The test must stay ahead of the copy, which has no limit of its own.
      if (len > static_cast<uint32_t>(FDataSize))
        QXException(GetOwningObj(), IBLayers(), 345, {GetDumpLabel(), FDataSize, static_cast<int64_t>(len)});
      if (len == 0 && stmt->GetStrsEmpty2Null()) {
        isNull = true;
        break;
      }
      // A VARYING value carries its length in front of the text. A TEXT value has no such word, so
      // its entry's sqllen is set to the length of this value; FDataSize keeps the size of the
      // area, and a longer value may follow.
      if (type == SQL_VARYING) {
        Store(data, static_cast<uint16_t>(len));
        std::memcpy(data + 2, bytes, len);
      } else {
        *var.sqllen = static_cast<ISC_SHORT>(len);
        std::memcpy(data, bytes, len);
      }
      break;
    }
    case SQL_DOUBLE: case SQL_D_FLOAT: case SQL_BLOB: case SQL_QUAD:
      // SQL_QUAD shares this case for null alone, which clears its eight bytes; a value takes the
      // integer conversion with its scale.
      if (type == SQL_QUAD && !isNull) {
        SetInteger(var, ApData, ADataType);
        break;
      }
      copy(8);
      break;
    case SQL_FLOAT:
      copy(4);
      break;
    case SQL_SHORT: case SQL_LONG: case SQL_INT64:
      if (isNull)
        copy(type == SQL_SHORT ? 2 : type == SQL_LONG ? 4 : 8);
      else
        SetInteger(var, ApData, ADataType);
      break;
    case SQL_TIMESTAMP: {
      ISC_TIMESTAMP v{};
      if (!isNull) {
        TSQLTimeStamp ts;
        std::memcpy(&ts, ApData, sizeof ts);
        tm t{};
        t.tm_year = ts.Year - 1900;
        t.tm_mon = ts.Month - 1;
        t.tm_mday = ts.Day;
        t.tm_hour = ts.Hour;
        t.tm_min = ts.Minute;
        t.tm_sec = ts.Second;
        GetLib()->Fisc_encode_timestamp(&t, &v);
        // The encoded time has whole seconds, so the milliseconds are added afterwards as units of
        // 1/10000 s: 567 becomes 5670.
        v.timestamp_time += ts.Fractions * 10;
      }
      Store(data, v);
      break;
    }
    case SQL_TYPE_TIME: {
      ISC_TIME v = 0;
      if (!isNull) {
        const int32_t ms = Load<int32_t>(static_cast<const uint8_t*>(ApData));
        tm t{};
        // 37230500 ms splits into 10 hours, 20 minutes and 30 seconds; the remaining 500 ms are
        // added below as 5000 units.
        t.tm_hour = ms / 3600000;
        t.tm_min = ms / 60000 % 60;
        t.tm_sec = ms / 1000 % 60;
        GetLib()->Fisc_encode_sql_time(&t, &v);
        v += static_cast<ISC_TIME>(ms % 1000) * 10;
      }
      Store(data, v);
      break;
    }
    case SQL_TYPE_DATE: {
      ISC_DATE v = 0;
      if (!isNull) {
        const int32_t day = Load<int32_t>(static_cast<const uint8_t*>(ApData));
        int y, m, d;
        // Reverses the day number of GetData: 693596 less 693594 is 2, which is 1 January 1900.
        DecodeDate(TDateTime(static_cast<double>(day - CDateDelta)), y, m, d);
        tm t{};
        t.tm_year = y - 1900;
        t.tm_mon = m - 1;
        t.tm_mday = d;
        GetLib()->Fisc_encode_sql_date(&t, &v);
      }
      Store(data, v);
      break;
    }
    case CSQLBooleanIB:
      copy(2);
      break;
    case CSQLBooleanFB:
      // A nonzero two-byte value is stored as the single byte 1. The null test comes first because
      // ApData may not be read without a value.
      data[0] = !isNull && Load<int16_t>(static_cast<const uint8_t*>(ApData)) != 0 ? 1 : 0;
      break;
    case SQL_ARRAY:
      QXAssertionFailed("an array value", __FILE__, __LINE__);
    default:
      break;
  }
  // Written last, because the text case may still turn an empty value into null under the
  // statement's option.
  if (*var.sqlind) Store(reinterpret_cast<uint8_t*>(*var.sqlind), static_cast<int16_t>(isNull ? -1 : 0));
}

// Meant for text, since the bytes are taken as characters whatever the type is. The test of the
// character set must match the one in GetData, which decides whether UTF-16 or UTF-8 is returned.
// The result is a copy and outlives the shared buffer.
String TIBVariable::GetAsString() {
  void* p = nullptr;
  uint32_t len = 0;
  if (!GetData(0, p, len, true)) return String();
  if (GetLib()->IsUTF8(GetCharSet()) && GetCharSet() != CCharSetOctets)
    return String(static_cast<const WideChar*>(p), len);
  return Utf8ToString(std::string_view(static_cast<const char*>(p), len));
}

String TIBVariable::DumpValue(int ARowIndex) {
  void* p = nullptr;
  uint32_t len = 0;
  const int type = GetSQLDataType();
  // Blobs and arrays are answered before GetData is called: a blob would yield a bare identifier
  // there, and an array would raise.
  if (type == SQL_BLOB) return GetIsNulls(ARowIndex) ? u"NULL" : u"<BLOB>";
  if (type == SQL_ARRAY) return u"<ARRAY>";
  if (!GetData(ARowIndex, p, len, true)) return u"NULL";
  const uint8_t* data = static_cast<const uint8_t*>(p);
  const WideChar sep = DecSep();
  switch (type) {
    case SQL_VARYING:
    case SQL_TEXT: {
      String text = GetLib()->IsUTF8(GetCharSet()) && GetCharSet() != CCharSetOctets
                        ? String(reinterpret_cast<const WideChar*>(data), len)
                        : Utf8ToString(std::string_view(reinterpret_cast<const char*>(data), len));
      if (text.size() > CTraceTextMax) return u"(truncated at 1024) '" + text.substr(0, CTraceTextMax) + u" ...'";
      return u"'" + text + u"'";
    }
    case SQL_DOUBLE: case SQL_D_FLOAT: return QXFloat2Str(Load<double>(data), sep, 18);
    case SQL_FLOAT: return QXFloat2Str(Load<float>(data), sep, 18);
    case SQL_SHORT: case SQL_LONG: case SQL_INT64: case SQL_QUAD:
      // GetData does not say which form it chose, so it is worked out from the length, type and
      // scale. Eight bytes are a Currency for a scaled SHORT or LONG but a plain integer for INT64
      // and QUAD, hence the exclusions.
      if (len == sizeof(Currency) && Getsqlscale() != 0 && type != SQL_INT64 && type != SQL_QUAD)
        return QXCurr2Str(Load<Currency>(data), sep);
      if (len == sizeof(TBcd)) return BcdToStr(Load<TBcd>(data), sep);
      if (len == 2) return IntToStr(static_cast<int>(Load<int16_t>(data)));
      if (len == 4) return IntToStr(static_cast<int>(Load<int32_t>(data)));
      return Format(u"%d", {Load<int64_t>(data)});
    case SQL_TIMESTAMP: return DateTimeToStr(QXSQLTimeStamp2DateTime(Load<TSQLTimeStamp>(data)));
    // Milliseconds divided by those of a whole day give the fraction of a day that TDateTime uses.
    case SQL_TYPE_TIME: return TimeToStr(TDateTime(Load<int32_t>(data) / 86400000.0));
    case SQL_TYPE_DATE: return DateToStr(TDateTime(static_cast<double>(Load<int32_t>(data) - CDateDelta)));
    case CSQLBooleanIB: case CSQLBooleanFB: return String(S_QX_Bools[Load<int16_t>(data) != 0]);
  }
  return u"NULL";
}

// ---------------------------------------------------------------------------------------------
// Variables

TIBVariables::TIBVariables(TIBStatement* AStatement)
    : TIBObject(AStatement->GetEnv(), AStatement->GetOwningObj()),
      FStatement(AStatement),
      FV2(GetLib()->GetBrand() == TQXPhysIBBrand::ibInterbase && GetLib()->GetVersion() >= CVIB7) {}

TIBVariables::~TIBVariables() {
  SetVarCount(0);
  SetRowCount(0);
}

// An equal count returns at once and keeps the description. Any other makes a new zeroed
// descriptor, so the types, lengths and names are gone and the statement has to be described
// again.
void TIBVariables::SetVarCount(int AValue) {
  if (AValue == GetVarCount()) return;
  ReleaseBuff();
  while (GetVarCount() > AValue) FList.pop_back();
  while (GetVarCount() < AValue) FList.push_back(std::make_unique<TIBVariable>(this, GetVarCount()));
  if (AValue > 0) {
    const size_t n = static_cast<size_t>(AValue);
    // The entries of the two versions differ in size, so both the length and the version mark must
    // follow FV2; the client steps through the entries by that mark.
    const size_t len = FV2 ? XSQLDA_V2_LENGTH(n) : XSQLDA_LENGTH(n);
    FXSQLDA.reset(new uint8_t[len]());
    XSQLDA* da = GetXSQLDA();
    da->version = FV2 ? SQLDA_VERSION2 : SQLDA_VERSION1;
    // sqln tells the client how many entries there is room for and sqld how many are in use; a
    // describe overwrites the latter with the true number.
    da->sqln = static_cast<ISC_SHORT>(AValue);
    da->sqld = static_cast<ISC_SHORT>(AValue);
  } else {
    FXSQLDA.reset();
  }
}

void TIBVariables::SetRowCount(int AValue) {
  // The batch call passes the number of rows in 16 bits.
  if (AValue < 0 || AValue > 0xFFFF) QXAssertionFailed("a row count of 0 to 65535", __FILE__, __LINE__);
  if (AValue == FRowCount) return;
  // A new number of rows drops the buffer along with the values set so far, so it has to be chosen
  // before SetData is called.
  ReleaseBuff();
  FRowCount = AValue;
  FRowsAffected.assign(static_cast<size_t>(AValue), 0);
}

// To be called after the client has described into the set. True means that the descriptor was
// replaced by an empty one of the right size and a second describe is needed; false means that the
// entries are already good.
bool TIBVariables::AdjustCount() {
  if (!FXSQLDA || GetXSQLDA()->sqld == GetVarCount()) return false;
  SetVarCount(GetXSQLDA()->sqld);
  return true;
}

// The address is worked out by hand, because indexing sqlvar would step by the size of the first
// version's entry even when the set uses the second.
uint8_t* TIBVariables::EntryAddress(int AIndex) const {
  if (AIndex < 0 || AIndex >= GetVarCount()) QXAssertionFailed("a variable of the set", __FILE__, __LINE__);
  const size_t size = FV2 ? sizeof(XSQLVAR_V2) : sizeof(XSQLVAR);
  return FXSQLDA.get() + offsetof(XSQLDA, sqlvar) + static_cast<size_t>(AIndex) * size;
}

TIBEntry TIBVariables::GetEntry(int AIndex) const {
  uint8_t* p = EntryAddress(AIndex);
  return FV2 ? EntryOf(reinterpret_cast<XSQLVAR_V2*>(p)) : EntryOf(reinterpret_cast<XSQLVAR*>(p));
}

TIBEntry TIBVariables::GetRowEntry(int ARowIndex, int AIndex) const {
  if (ARowIndex < 0 || ARowIndex >= std::max(FRowCount, 1)) QXAssertionFailed("a row of the set", __FILE__, __LINE__);
  if (FRowCount < 2) return GetEntry(AIndex);
  // Entries lie row after row: with three variables, variable 1 of row 2 is at 2 * 3 + 1 = 7.
  const size_t at = static_cast<size_t>(ARowIndex) * FList.size() + static_cast<size_t>(AIndex);
  if (at >= FXSQLVAR.size()) QXAssertionFailed("the per-row entries made with the buffer", __FILE__, __LINE__);
  return EntryOf(const_cast<XSQLVAR_V2*>(&FXSQLVAR[at]));
}

// Makes the buffer first if necessary, so the returned entries already point at their areas. They
// stay valid until the next ReleaseBuff.
XSQLVAR* TIBVariables::GetRowEntries(int ARowIndex) {
  CheckBuff();
  if (ARowIndex < 0 || ARowIndex >= std::max(FRowCount, 1) || FList.empty())
    QXAssertionFailed("a row of the set's entries", __FILE__, __LINE__);
  // The client reads them in the set's descriptor version; the type of the call's pointer is the
  // header's only.
  if (FRowCount < 2) return reinterpret_cast<XSQLVAR*>(EntryAddress(0));
  return reinterpret_cast<XSQLVAR*>(&FXSQLVAR[static_cast<size_t>(ARowIndex) * FList.size()]);
}

// Swapping with empty vectors returns the memory, which clear would keep. The descriptor's data
// pointers are stale from here until AllocateBuff sets them again, so users must go through
// CheckBuff.
void TIBVariables::ReleaseBuff() {
  std::vector<uint8_t>().swap(FBuff);
  std::vector<XSQLVAR_V2>().swap(FXSQLVAR);
}

// Adds up the areas of one row, takes that much for each row and then points every entry at its
// place. The vectors must not grow after that, since the entries hold addresses inside FBuff.
void TIBVariables::AllocateBuff() {
  if (FList.empty()) return;
  const size_t rows = static_cast<size_t>(std::max(FRowCount, 1));
  // The entries of the rows are kept in the second version's layout, which a client working with
  // the first would misread.
  if (rows > 1 && !FV2) QXAssertionFailed("parameter rows on the second descriptor version", __FILE__, __LINE__);
  size_t size = 0;
  for (auto& var : FList) {
    // The described length is taken over once and then kept, because SetData may shorten the
    // sqllen of the entry for a single value.
    if (var->FDataSize == 0) var->FDataSize = var->Getsqllen();
    size += static_cast<size_t>(var->GetBindSize());
  }
  // An INTEGER and a VARCHAR of 10 take 6 + 16 = 22 bytes, so three rows need 66 and row 1 starts
  // at offset 22.
  FBuff.assign(size * rows, 0);
  // The per-row entries for the rows and variables of now, whatever they were when the row count
  // was set.
  if (rows > 1) FXSQLVAR.assign(rows * FList.size(), XSQLVAR_V2{});
  uint8_t* area = FBuff.data();
  for (size_t row = 0; row < rows; ++row) {
    for (auto& var : FList) {
      const TIBEntry x = GetRowEntry(static_cast<int>(row), var->GetIndex());
      // With a single row the entry is the descriptor's own and already holds the description; the
      // copies of further rows start out zeroed and need it.
      if (rows > 1) {
        const TIBEntry d = var->GetEntry();
        *x.sqltype = *d.sqltype;
        *x.sqlscale = *d.sqlscale;
        *x.sqlprecision = *d.sqlprecision;
        *x.sqlsubtype = *d.sqlsubtype;
      }
      *x.sqlind = reinterpret_cast<ISC_SHORT*>(area);
      // A value that nobody sets is thus sent as null, not as zero or an empty text.
      Store(area, int16_t{-1});
      *x.sqldata = var->GetSQLDataType() == SQL_NULL ? nullptr : reinterpret_cast<ISC_SCHAR*>(area + 2);
      *x.sqllen = static_cast<ISC_SHORT>(var->FDataSize);
      // Starts the length word at the full size of the area, the largest length that GetData
      // accepts.
      if (var->GetSQLDataType() == SQL_VARYING) Store(area + 2, static_cast<uint16_t>(var->FDataSize));
      area += var->GetBindSize();
    }
  }
}

}  // namespace Quonix
