// Variables, page buffers and value conversion: what a column or parameter needs to size, bind,
// read and write its values, the buffers of a rowset or parameter array, the described columns,
// and the NUMERIC conversions.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "RtlBcd.h"
#include "RtlString.h"
#include "uQXPhysODBCWrapper.h"
#include "uQXStanSQLTimeInt.h"
#include "uQXStanUtil.h"

namespace Quonix {

namespace {

using TUInt128 = unsigned __int128;

// ODBC 3.00 as QXVerStr2Int gives it.
constexpr int64_t C_ODBC30 = 300000000;
// A long-data block: its capacity in bytes just before the bytes the slot points at.
constexpr size_t C_LongHeader = sizeof(SQLLEN);
// The characters or bytes a long column's bounded buffer holds (see UpdateFlags).
constexpr SQLLEN C_BoundLongUnits = 255;

// A range test is enough because the ODBC interval C codes are consecutive, from the single-field
// kinds up to minute-to-second.
bool IsIntervalC(SQLSMALLINT AType) { return AType >= SQL_C_INTERVAL_YEAR && AType <= SQL_C_INTERVAL_MINUTE_TO_SECOND; }
bool IsTimeStampC(SQLSMALLINT AType) { return AType == SQL_C_TIMESTAMP || AType == SQL_C_TYPE_TIMESTAMP; }

bool IsCharSQL(SQLSMALLINT AType) { return AType == SQL_CHAR || AType == SQL_VARCHAR; }
// The graphic codes are compared downwards: C_SQL_GRAPHIC is the upper bound and
// C_SQL_LONGVARGRAPHIC the lower one. SQL_WLONGVARCHAR and SQL_SS_XML are not counted here, so
// CalcDataSize sizes them by its fallback and ignores their column size unless it is unlimited.
bool IsWideSQL(SQLSMALLINT AType) {
  return AType == SQL_WCHAR || AType == SQL_WVARCHAR || (AType <= C_SQL_GRAPHIC && AType >= C_SQL_LONGVARGRAPHIC);
}
bool IsNumericSQL(SQLSMALLINT AType) { return AType == SQL_NUMERIC || AType == SQL_DECIMAL; }

// Adds the room for a terminator. Zero (size not known) stays zero, and a value so near
// C_ODBCUnlimited that the sum would pass it is returned as it is. So Plus(30, 1) is 31, while
// Plus(0, 1) is 0. Comparing against the limit minus AAdd keeps the test itself from overflowing.
SQLLEN Plus(SQLLEN AValue, SQLLEN AAdd) {
  return AValue == 0 || AValue > C_ODBCUnlimited - AAdd ? AValue : AValue + AAdd;
}

// The mantissa is stored with its lowest byte first, so the loop starts at byte 15 and shifts
// upwards. With val[0] = 0x39, val[1] = 0x30 and the rest zero, the result is 0x3039, which is
// 12345.
TUInt128 MantissaOf(const TSQLNumericRec& ANumeric) {
  TUInt128 m = 0;
  for (int i = 15; i >= 0; --i) m = (m << 8) | ANumeric.val[i];
  return m;
}

// The reverse of MantissaOf. It writes all 16 bytes, so a short value leaves no old digits in the
// high bytes.
void SetMantissa(TSQLNumericRec& ANumeric, TUInt128 AValue) {
  for (int i = 0; i < 16; ++i) {
    ANumeric.val[i] = static_cast<SQLCHAR>(AValue & 0xFF);
    AValue >>= 8;
  }
}

// Callers go on after their range check as if the value fits, so this must not return. ATarget is
// the wording put into the error message.
[[noreturn]] void NumericOverflow(const char16_t* ATarget) {
  QXException(nullptr, ODBCLayers(), 1204, {String(ATarget)});
  std::abort();  // QXException raises
}

// Digits are packed two to a byte, the more significant one in the high half. Index 0 is the
// leading digit of the number: a first byte of 0x12 gives 1 for index 0 and 2 for index 1.
int BcdDigit(const TBcd& ABcd, int AIndex) {
  const uint8_t b = ABcd.Fraction[AIndex / 2];
  return AIndex % 2 == 0 ? b >> 4 : b & 0x0F;
}

// A text of at most 127 bytes (the digits of a number) widened without allocating.
struct TNarrowText {
  // The characters carry no terminating null, so FLength alone marks the end. View points into
  // this array and must not be used after the object is gone.
  char16_t FChars[128];
  size_t FLength = 0;
  TNarrowText(const char* AText, SQLLEN ALength) {
    FLength = static_cast<size_t>(std::clamp<SQLLEN>(ALength, 0, 127));
    for (size_t i = 0; i < FLength; ++i) FChars[i] = static_cast<unsigned char>(AText[i]);
  }
  StringView View() const { return StringView(FChars, FLength); }
};

// Milliseconds since midnight: 01:02:03 gives 3600000 + 120000 + 3000 = 3723000. The last second
// of a day gives 86399000, well inside an int32_t.
int32_t TimeOfDay(unsigned AHour, unsigned AMinute, unsigned ASecond) {
  return static_cast<int32_t>(AHour * 3600000u + AMinute * 60000u + ASecond * 1000u);
}

String Hex(const unsigned char* AData, SQLLEN ALength) {
  static const char16_t digits[] = u"0123456789ABCDEF";
  String out;
  out.reserve(static_cast<size_t>(ALength) * 2);
  for (SQLLEN i = 0; i < ALength; ++i) {
    out += digits[AData[i] >> 4];
    out += digits[AData[i] & 0x0F];
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Numeric conversions

void ODBCNumeric2BCD(const TSQLNumericRec& ANumeric, TBcd& ABcd) {
  // Digits are peeled off the binary mantissa from the low end and then packed from the high end.
  // Mantissa 12345 with scale 2 and precision 5 becomes the bytes 0x12, 0x34, 0x50 with two
  // places, which is 123.45. The reset to zero matters, because the packing loop ORs its half
  // bytes into Fraction.
  ABcd = TBcd{};
  TUInt128 m = MantissaOf(ANumeric);
  // Zero has a fixed form of ten digits with two places, whatever the source's precision and
  // scale, and its sign is dropped.
  if (m == 0) {
    ABcd.Precision = 10;
    ABcd.SignSpecialPlaces = 2;
    return;
  }
  // Least significant digit first; a negative scale appends zeros.
  uint8_t digits[64 + 40];
  int n = 0;
  int scale = ANumeric.scale;
  // BCD places cannot be negative, so each step of a negative scale becomes a trailing zero.
  // Mantissa 5 with scale -2 gives the digits 0, 0, 5 from the low end, which is 500 with no
  // places.
  for (; scale < 0; ++scale) digits[n++] = 0;
  while (m != 0) {
    digits[n++] = static_cast<uint8_t>(m % 10);
    m /= 10;
  }
  // The declared precision may be too small for the digits or for the places, so the largest of
  // the three counts. Mantissa 5 with scale 3 and precision 1 needs three digits, 005, to stand
  // for 0.005.
  const int precision = std::max({static_cast<int>(ANumeric.precision), scale, n});
  // The places share a byte with the sign, bit 0x80, and have six bits there, hence the limit of
  // 63.
  if (precision > MaxFMTBcdDigits || scale > 63) NumericOverflow(u"a BCD value");
  ABcd.Precision = static_cast<uint8_t>(precision);
  ABcd.SignSpecialPlaces = static_cast<uint8_t>(scale | (ANumeric.sign == 0 ? 0x80 : 0));
  // Exactly `precision` digits, most significant first.
  for (int k = 0; k < precision; ++k) {
    // Counts the position from the low end, the order in which digits was filled. Positions past
    // the n digits found are leading zeros.
    const int fromLow = precision - 1 - k;
    const uint8_t d = fromLow < n ? digits[fromLow] : 0;
    ABcd.Fraction[k / 2] |= static_cast<uint8_t>(k % 2 == 0 ? d << 4 : d);
  }
}

// Reads the packed digits into a 128-bit integer and checks everything before the first write to
// ANumeric, so a value that raises leaves the target as it was. Bit 0x80 of SignSpecialPlaces is
// the sign and the low six bits are the places.
void ODBCBcd2Numeric(const TBcd& ABcd, TSQLNumericRec& ANumeric) {
  const int precision = ABcd.Precision;
  const int places = ABcd.SignSpecialPlaces & 0x3F;
  if (precision > MaxFMTBcdDigits) NumericOverflow(u"NUMERIC(38)");
  TUInt128 m = 0;
  int significant = 0;
  for (int k = 0; k < precision; ++k) {
    const int d = BcdDigit(ABcd, k);
    // Leading zeros do not count against the 38 digits, so a BCD value with precision 64 still
    // converts when its number is small enough.
    if (significant == 0 && d == 0) continue;
    // 38 digits always fit the 16-byte mantissa; a 39th is refused before it is added.
    if (++significant > 38) NumericOverflow(u"NUMERIC(38)");
    m = m * 10 + static_cast<unsigned>(d);
  }
  if (places > 38) NumericOverflow(u"NUMERIC(38)");
  ANumeric = TSQLNumericRec{};
  // The source's precision is kept where it fits, but it is at least the digits used, the places
  // and 1, and at most 38. Precision 2 with 4 places becomes 4, and precision 64 with 5 digits
  // becomes 38. Both checks above keep the lower bound at or under 38, which std::clamp requires.
  ANumeric.precision = static_cast<SQLCHAR>(std::clamp(precision, std::max({significant, places, 1}), 38));
  ANumeric.scale = static_cast<SQLSCHAR>(places);
  // ODBC uses 1 for plus and 0 for minus. A negative zero is sent as plus.
  ANumeric.sign = (ABcd.SignSpecialPlaces & 0x80) != 0 && m != 0 ? 0 : 1;
  SetMantissa(ANumeric, m);
}

// A Currency is a 64-bit integer counting ten-thousandths, so the mantissa is brought to scale 4
// by multiplying or by a rounded division, then range-checked and given its sign.
void ODBCNumeric2Currency(const TSQLNumericRec& ANumeric, Currency& ACurr) {
  const TUInt128 m = MantissaOf(ANumeric);
  if ((m >> 64) != 0) NumericOverflow(u"Currency");
  TUInt128 v = m;
  const int scale = ANumeric.scale;
  if (scale < 4) {
    // Mantissa 12345 with scale 2 is multiplied twice and becomes 1234500, which is 123.4500.
    // Checking after each step keeps v below 2^64 beforehand, so the next product cannot overflow
    // 128 bits. A negative scale simply takes more steps.
    for (int i = scale; i < 4; ++i) {
      v *= 10;
      if ((v >> 64) != 0) NumericOverflow(u"Currency");
    }
  } else if (scale > 4) {
    // 10^39 does not fit 128 bits, so the divisor cannot be built. A mantissa below 2^64 divided
    // by it is far below one half and rounds to zero anyway.
    if (scale - 4 >= 39) {
      v = 0;  // below half of the last place
    } else {
      TUInt128 f = 1;
      for (int i = 4; i < scale; ++i) f *= 10;
      const TUInt128 q = v / f;
      const TUInt128 r = v % f;
      // Rounds to nearest, with ties going to the even neighbour. At scale 5, mantissa 12345
      // leaves quotient 1234 and remainder 5 and stays 1234, while 12355 leaves the odd 1235 and
      // goes up to 1236.
      v = q + ((r * 2 > f || (r * 2 == f && (q & 1) != 0)) ? 1 : 0);
    }
  }
  // The negative range of int64_t reaches one further than the positive one, so a negative value
  // may have the magnitude 2^63.
  const TUInt128 limit = static_cast<TUInt128>(std::numeric_limits<int64_t>::max()) + (ANumeric.sign == 0 ? 1 : 0);
  if (v > limit) NumericOverflow(u"Currency");
  const auto magnitude = static_cast<uint64_t>(v);
  // The negation is done on the unsigned value, so the magnitude 2^63 turns into the smallest
  // int64_t without a signed overflow.
  ACurr = Currency::FromRaw(ANumeric.sign == 0 ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude));
}

// Nineteen digits hold any int64_t, so this cannot fail. A raw value of -15000 becomes mantissa
// 15000, scale 4 and sign 0, which is -1.5. The magnitude is taken in unsigned arithmetic so that
// the smallest int64_t has one too.
void ODBCCurrency2Numeric(Currency ACurr, TSQLNumericRec& ANumeric) {
  ANumeric = TSQLNumericRec{};
  ANumeric.precision = 19;
  ANumeric.scale = 4;
  ANumeric.sign = ACurr.Value >= 0 ? 1 : 0;
  const uint64_t magnitude = ACurr.Value >= 0 ? static_cast<uint64_t>(ACurr.Value) : 0 - static_cast<uint64_t>(ACurr.Value);
  SetMantissa(ANumeric, magnitude);
}

// ---------------------------------------------------------------------------------------------
// TODBCVariable

TODBCVariable::TODBCVariable(SQLSMALLINT AParamType, bool AIsParameter)
    : FParamType(AParamType), FIsParameter(AIsParameter) {}

// Null until TODBCVariableList::Add has set FList. The size and flag code copes with that by using
// defaults, whereas binding and buffer access need the list.
TODBCStatementBase* TODBCVariable::GetStatement() const { return FList ? FList->GetOwner() : nullptr; }

TODBCConnection* TODBCVariable::GetConnection() const {
  TODBCStatementBase* stmt = GetStatement();
  return stmt ? stmt->GetConnection() : nullptr;
}

TObject* TODBCVariable::OwningObj() const {
  TODBCStatementBase* stmt = GetStatement();
  return stmt ? stmt->GetOwningObj() : nullptr;
}

void TODBCVariable::Unsupported() const {
  QXException(OwningObj(), ODBCLayers(), 1202, {GetDumpLabel(), static_cast<int>(FCDataType)});
  std::abort();
}

// Both sizes are in the unit the caller works in: characters for text, bytes for binary data.
void TODBCVariable::TooLong(SQLLEN AMax, SQLLEN AActual) const {
  QXException(OwningObj(), ODBCLayers(), 345, {GetDumpLabel(), static_cast<int64_t>(AMax), static_cast<int64_t>(AActual)});
  std::abort();
}

// Only a real change drops the computed state, and the next UpdateFlags then derives sizes and
// binding mode afresh. The other setters follow the same rule. UpdateFlags itself assigns the
// fields directly, so its own corrections to size and scale do not invalidate its result.
void TODBCVariable::SetCDataType(SQLSMALLINT AValue) {
  if (AValue != FCDataType) FFlagsUpdated = false;
  FCDataType = AValue;
}

void TODBCVariable::SetSQLDataType(SQLSMALLINT AValue) {
  if (AValue != FSQLDataType) FFlagsUpdated = false;
  FSQLDataType = AValue;
}

void TODBCVariable::SetColumnSize(SQLLEN AValue) {
  if (AValue != FColumnSize) FFlagsUpdated = false;
  FColumnSize = AValue;
}

void TODBCVariable::SetDataSize(SQLLEN AValue) {
  if (AValue != FDataSize) FFlagsUpdated = false;
  FDataSize = AValue;
}

// Switching it on makes the variable late-bound at once. Switching it off only marks the flags
// stale, since the variable may still be late-bound as long data, and UpdateFlags decides that.
void TODBCVariable::SetForceLateBinding(bool AValue) {
  if (AValue != FForceLateBinding) FFlagsUpdated = false;
  FForceLateBinding = AValue;
  if (AValue) FLateBinding = true;
}

void TODBCVariable::SetInlineLong(bool AValue) {
  if (AValue != FInlineLong) FFlagsUpdated = false;
  FInlineLong = AValue;
}

// Turns a column size, in characters, digits or bytes depending on the type, into the bytes of one
// value's buffer. A size of 0 means not known and gets a default, and C_ODBCUnlimited is passed
// through for text and binary data so that UpdateFlags can recognise long data. Types with a fixed
// layout ignore AColumnSize.
SQLLEN TODBCVariable::CalcDataSize(SQLLEN AColumnSize) {
  const SQLLEN s = AColumnSize;
  const bool input = FIsParameter && FParamType == SQL_PARAM_INPUT;
  switch (FCDataType) {
    case SQL_C_CHAR:
      if (s == C_ODBCUnlimited) return s;
      // Character sizes count characters; the buffer holds them as UTF-8, up to three bytes for
      // each UTF-16 unit.
      if (IsCharSQL(FSQLDataType)) return Plus(s == 0 ? 255 * 3 : std::min<SQLLEN>(s * 3, C_ODBCUnlimited), 1);
      // Two characters more for the sign and the decimal separator, then one for the terminator:
      // 10 digits need 13 bytes, and an unknown size gives 31.
      if (IsNumericSQL(FSQLDataType)) return Plus(s == 0 ? 30 : s + 2, 1);
      return input ? 0 : 256;
    case SQL_C_WCHAR: {
      if (s == C_ODBCUnlimited) return s;
      // Two bytes for each character and two for the terminator: 50 characters take 102 bytes and
      // an unknown size takes 512. An input parameter of a non-wide SQL type stays at 0, because
      // Plus leaves zero alone.
      SQLLEN chars = IsWideSQL(FSQLDataType) ? (s == 0 ? 255 : s) : (input ? 0 : 255);
      return Plus(std::min<SQLLEN>(chars * 2, C_ODBCUnlimited), 2);
    }
    case SQL_C_BINARY:
      // The time structure travels as binary data but has a fixed size, so it is settled before
      // the column size is looked at.
      if (FSQLDataType == SQL_SS_TIME2) return sizeof(TSQLSSTime2Struct);
      if (s == C_ODBCUnlimited) return s;
      if (FSQLDataType == SQL_BINARY || FSQLDataType == SQL_VARBINARY) return s == 0 ? 255 : s;
      return input ? 0 : 255;
    case SQL_C_NUMERIC: return sizeof(TSQLNumericRec);
    case SQL_C_LONG: case SQL_C_SLONG: case SQL_C_ULONG: case SQL_C_FLOAT: return 4;
    case SQL_C_SHORT: case SQL_C_SSHORT: case SQL_C_USHORT: return 2;
    case SQL_C_DOUBLE: case SQL_C_SBIGINT: case SQL_C_UBIGINT: return 8;
    case SQL_C_DATE: case SQL_C_TYPE_DATE: return sizeof(TSQLDateStruct);
    case SQL_C_TIME: case SQL_C_TYPE_TIME: return sizeof(TSQLTimeStruct);
    case SQL_C_TIMESTAMP: case SQL_C_TYPE_TIMESTAMP: return sizeof(TODBCTimeStamp);
    case SQL_C_GUID: return sizeof(TSQLGUID);
    case SQL_C_TINYINT: case SQL_C_STINYINT: case SQL_C_UTINYINT: case SQL_C_BIT: return 1;
    default:
      if (IsIntervalC(FCDataType)) return sizeof(TSQLInterval);
      Unsupported();
  }
}

// Settles sizes, scale and binding mode in a fixed order: first FColumnSize and FDataSize, then
// FLongData, which is judged by FDataSize, and at last late binding, which depends on FLongData.
// It runs once until a setter clears FFlagsUpdated. SlotSize and the page buffers rely on the
// result, so it must come before any allocation.
void TODBCVariable::UpdateFlags() {
  if (FFlagsUpdated) return;
  TODBCStatementBase* stmt = GetStatement();
  TODBCConnection* connection = GetConnection();
  FIsCurrency = false;
  if (FSQLDataType == SQL_SS_VARIANT && connection) FMSSQLVariantBinary = connection->GetMSSQLVariantBinary();
  switch (FSQLDataType) {
    case SQL_CHAR: case SQL_VARCHAR: case SQL_BINARY: case SQL_VARBINARY: case SQL_WCHAR: case SQL_WVARCHAR:
    case C_SQL_GRAPHIC: case C_SQL_VARGRAPHIC: case C_SQL_LONGVARGRAPHIC: case SQL_SS_XML: {
      if (FColumnSize > 0) FDataSize = CalcDataSize(FColumnSize);
      // The connection's handler may lower the sizes. A limit of 0 leaves the size alone, and an
      // unlimited column is not offered to it.
      if (connection && connection->GetOnGetMaxSizes() && FColumnSize != C_ODBCUnlimited) {
        const bool fixed = FSQLDataType == SQL_CHAR || FSQLDataType == SQL_WCHAR || FSQLDataType == C_SQL_GRAPHIC ||
                           FSQLDataType == SQL_BINARY;
        SQLLEN chars = 0;
        SQLLEN bytes = 0;
        connection->GetOnGetMaxSizes()(FCDataType, fixed, chars, bytes);
        // A handler limit of 4000 cuts a column size of 8000 to 4000, and it also fills in a size
        // that is not known.
        if (chars > 0 && (FColumnSize < 1 || FColumnSize > chars)) FColumnSize = chars;
        if (bytes > 0 && (FDataSize < 1 || FDataSize > bytes))
          FDataSize = bytes + (FCDataType == SQL_C_CHAR || FCDataType == SQL_C_WCHAR ? 2 : 0);
      }
      // Neither the description nor the handler gave a size, so a default is taken and the buffer
      // size is computed from it.
      if (FColumnSize == 0) {
        FColumnSize = connection && connection->GetDriverKind() == TODBCDriverKind::dkDBF ? 254 : 255;
        FDataSize = CalcDataSize(FColumnSize);
      }
      break;
    }
    default:
      if (IsTimeStampC(FCDataType)) {
        // 23 is the length of yyyy-mm-dd hh:mm:ss.zzz. Scale 3 matches the milliseconds that
        // GetData and SetData convert to and from.
        FColumnSize = 23;
        FScale = 3;
        FDataSize = CalcDataSize(FColumnSize);
      } else if (FCDataType == SQL_C_TYPE_DATE) {
        FColumnSize = 10;
        FScale = 0;
        FDataSize = CalcDataSize(FColumnSize);
      } else if (IsIntervalC(FCDataType)) {
        // For intervals these fields take on the meaning SetBindAttributes gives them: FColumnSize
        // is the precision of the leading field and FScale that of the fractional seconds.
        FColumnSize = 5;
        FScale = 3;
        FDataSize = CalcDataSize(FColumnSize);
      } else if (IsNumericSQL(FSQLDataType)) {
        const bool wasZero = FColumnSize == 0;
        if (wasZero) FColumnSize = 30;
        // A parameter without a scale would lose its fraction, so it gets six places, and a size
        // under 30 grows by six to keep the whole digits: 10 with scale 0 becomes 16 with scale 6.
        // On Sybase ASE a declared size and scale are kept, and the six places apply only when the
        // size was unknown.
        if (FIsParameter && FScale == 0 &&
            (wasZero || !connection || connection->GetDriverKind() != TODBCDriverKind::dkSybaseASE)) {
          if (FColumnSize < 30) FColumnSize += 6;
          FScale = 6;
        }
        FDataSize = CalcDataSize(FColumnSize);
        // Money is recognised by its shape, 19 or 10 digits with 4 places, and only if the
        // statement supports it. The flag decides whether GetData and SetData exchange a Currency
        // or a TBcd with the caller, so caller and variable must agree on it. It is tested after
        // the scale has been adjusted.
        FIsCurrency = (FColumnSize == 19 || FColumnSize == 10) && FScale == 4 && stmt && stmt->GetMoneySupported();
      } else if (FIsParameter && FParamType == SQL_PARAM_OUTPUT &&
                 (FSQLDataType == SQL_LONGVARCHAR || FSQLDataType == SQL_WLONGVARCHAR ||
                  FSQLDataType == SQL_LONGVARBINARY || FSQLDataType == C_SQL_LONGLOB1 ||
                  FSQLDataType == C_SQL_LONGLOB2)) {
        // An output parameter of a long type gets 8000 bytes, which is 4000 characters when they
        // are two bytes wide.
        FDataSize = 8000;
        FColumnSize = FSQLDataType == SQL_WLONGVARCHAR ? 4000 : 8000;
      } else {
        FDataSize = CalcDataSize(FColumnSize);
      }
      break;
  }
  FLongData = false;
  // Long data means that the slot holds a pointer to a separate block instead of the value. Only
  // character and binary C types can be long.
  if (FCDataType == SQL_C_CHAR || FCDataType == SQL_C_WCHAR || FCDataType == SQL_C_BINARY) {
    const SQLLEN maxSize = stmt ? stmt->GetStrsMaxSize() : 32767;
    switch (FSQLDataType) {
      case SQL_LONGVARCHAR: case SQL_LONGVARBINARY: case SQL_WLONGVARCHAR: case C_SQL_BLOB: case C_SQL_CLOB:
      case C_SQL_LONGLOB1: case C_SQL_LONGLOB2: case SQL_SS_VARIANT: case SQL_SS_UDT: case C_SQL_DBCLOB:
      case C_SQL_XML:
        FLongData = true;
        break;
      case SQL_CHAR: case SQL_VARCHAR: case SQL_WCHAR: case SQL_WVARCHAR: case C_SQL_GRAPHIC:
      case C_SQL_VARGRAPHIC: case C_SQL_LONGVARGRAPHIC: case SQL_SS_XML:
        // The 2 allows for the terminator included in a text buffer's size. The length limit
        // applies to columns alone; a parameter of these types is long only when its size is
        // unlimited.
        FLongData = FDataSize == C_ODBCUnlimited || (!FIsParameter && FDataSize > maxSize + 2);
        break;
      case SQL_BINARY: case SQL_VARBINARY:
        FLongData = FDataSize == C_ODBCUnlimited || (!FIsParameter && FDataSize > maxSize);
        break;
      default: break;
    }
    // An input parameter with a known size can be sent inline: the value then lies in the slot
    // itself, and the slot must be big enough for the declared size. Ten characters take 31 bytes
    // as SQL_C_CHAR, 22 as SQL_C_WCHAR and 10 as binary.
    if (FLongData && FInlineLong && FIsParameter && FParamType == SQL_PARAM_INPUT && FColumnSize > 0 &&
        FColumnSize != C_ODBCUnlimited) {
      FLongData = false;
      if (FCDataType == SQL_C_CHAR) FDataSize = Plus(std::min<SQLLEN>(FColumnSize * 3, C_ODBCUnlimited), 1);
      else if (FCDataType == SQL_C_WCHAR) FDataSize = Plus(std::min<SQLLEN>(FColumnSize * 2, C_ODBCUnlimited), 2);
      else FDataSize = FColumnSize;
    }
  }
  // A long column of a driver that reads bound columns again: bound with a bounded buffer, so that
  // rows come in blocks; only a value longer than the buffer is read again.
  FReadsCutValues = FLongData && !FIsParameter && !FForceLateBinding && !FMSSQLVariantBinary &&
                    FSQLDataType != SQL_SS_VARIANT && connection && connection->GetReadsBoundColumns();
  // The long flag is dropped, so the column has an ordinary slot and is bound like a short one.
  // For 255 units that slot is 512 bytes for wide text and 766 for SQL_VARCHAR read as SQL_C_CHAR.
  // Longer values go through ResizeCutValue.
  if (FReadsCutValues) {
    FLongData = false;
    FDataSize = CalcDataSize(C_BoundLongUnits);
  }
  FLateBinding = FLongData || FForceLateBinding;
  FFlagsUpdated = true;
}

// The page buffer must have pointed FLocalBuffer and FLocalBufIndicator at their memory first,
// because InternalBind hands these addresses to the driver.
void TODBCVariable::Bind() {
  UpdateFlags();
  InternalBind();
}

// SQLBindCol and SQLBindParameter cannot express the precision and scale of a numeric column
// buffer or the precisions of an interval, so they are set on the application descriptor. Other C
// types need nothing here. Drivers below ODBC 3, FreeTDS and ElevateDB are left with their
// defaults.
void TODBCVariable::SetBindAttributes(SQLINTEGER ADescAttr) {
  TODBCStatementBase* stmt = GetStatement();
  TODBCConnection* connection = GetConnection();
  if (!stmt || !connection || connection->GetDriverODBCVersion() < C_ODBC30 ||
      connection->GetDriverKind() == TODBCDriverKind::dkFreeTDS ||
      connection->GetDriverKind() == TODBCDriverKind::dkElevateDB)
    return;
  const bool numeric = FCDataType == SQL_C_NUMERIC;
  if (!numeric && !IsIntervalC(FCDataType)) return;
  SQLHDESC desc = stmt->GetPtrAttribute(ADescAttr);
  TODBCLib* lib = stmt->GetLib();
  auto set = [&](SQLSMALLINT AField, intptr_t AValue) {
    stmt->Check(lib->FSQLSetDescField(desc, FPosition, AField, reinterpret_cast<SQLPOINTER>(AValue), 0));
  };
  set(SQL_DESC_TYPE, FCDataType);
  // Setting the type comes first because it resets the dependent fields to defaults. Changing a
  // field can also unbind the record, so a numeric variable that should be bound gets its data
  // pointer again at the end.
  if (numeric) {
    set(SQL_DESC_PRECISION, static_cast<intptr_t>(FColumnSize));
    set(SQL_DESC_SCALE, FScale);
    // Last: the data pointer makes the driver check the record.
    if ((FIsParameter && !FLongData) || FBinded) set(SQL_DESC_DATA_PTR, reinterpret_cast<intptr_t>(FLocalBuffer));
  } else {
    set(SQL_DESC_DATETIME_INTERVAL_PRECISION, static_cast<intptr_t>(FColumnSize));
    set(SQL_DESC_PRECISION, FScale);
  }
}

// Finds the value and its indicator for a row. ApData is null for long data that has no block yet.
// Rows are counted from the start of the page buffer, also while it is shifted.
void TODBCVariable::GetDataInd(SQLLEN ARow, void*& ApData, SQLLEN*& ApInd) {
  void* slot = nullptr;
  FList->GetBuffer()->GetDataPtr(this, ARow, ApInd, slot);
  ApData = FLongData ? *static_cast<void**>(slot) : slot;
  // A value that was read again replaces the cut one in the slot. FCutValues stays empty until a
  // first value needs it, so the row is checked against its size.
  if (FReadsCutValues && static_cast<size_t>(ARow) < FCutValues.size() && !FCutValues[static_cast<size_t>(ARow)].empty())
    ApData = FCutValues[static_cast<size_t>(ARow)].data();
}

// Gives the buffer for a value that did not fit its bound slot. From then on GetDataInd returns
// this buffer for the row, even for ABytes 0, since the two spare bytes keep it from being empty.
// The length is not stored here; readers take it from the indicator.
void* TODBCVariable::ResizeCutValue(SQLLEN ARow, SQLLEN ABytes) {
  if (ABytes < 0 || ABytes > C_ODBCMaxLongValue)
    QXException(OwningObj(), ODBCLayers(), 1205, {GetDumpLabel(), static_cast<int64_t>(C_ODBCMaxLongValue)});
  const auto row = static_cast<size_t>(ARow);
  // The outer vector is sized once for all rows of the page, so growing one row does not disturb
  // the buffers of the others.
  if (FCutValues.size() <= row) FCutValues.resize(FList->GetBuffer()->GetRowCount());
  // Two bytes beyond the size: room for a terminating null of either width.
  FCutValues[row].resize(static_cast<size_t>(ABytes) + 2);
  return FCutValues[row].data();
}

// Assigning a new vector gives the memory back, which clear() would not. The entries themselves
// stay, and as they are empty GetDataInd turns to the bound slots again. It is meant for values of
// a rowset that is no longer needed, as pointers to them become invalid.
void TODBCVariable::ClearCutValues() {
  for (std::vector<char>& value : FCutValues)
    if (!value.empty()) value = std::vector<char>();
}

// Decodes the indicator into a size in bytes. Long input carries SQL_LEN_DATA_AT_EXEC, which is
// -100 minus the length, so -110 stands for 10 bytes. SQL_NTS is handed on as it is, and callers
// that may meet it measure the text themselves.
void TODBCVariable::GetDataPtr(SQLLEN ARow, void*& ApData, SQLLEN*& ApInd, SQLLEN& ASize) {
  GetDataInd(ARow, ApData, ApInd);
  const SQLLEN ind = *ApInd;
  if (ind == SQL_NULL_DATA || (FLongData && ApData == nullptr))
    ASize = 0;
  else if (FLongData && ind <= SQL_LEN_DATA_AT_EXEC_OFFSET)
    ASize = SQL_LEN_DATA_AT_EXEC_OFFSET - ind;
  else
    ASize = ind;
}

// Must only be asked of long data, because it reads the header in front of the block. The answer
// leaves out the two spare bytes; a row without a block has capacity 0.
SQLLEN TODBCVariable::LongDataCapacity(SQLLEN ARow) {
  void* data = nullptr;
  SQLLEN* ind = nullptr;
  GetDataInd(ARow, data, ind);
  if (data == nullptr) return 0;
  SQLLEN capacity;
  std::memcpy(&capacity, static_cast<unsigned char*>(data) - C_LongHeader, sizeof capacity);
  return capacity;
}

// Grows or shrinks a row's block and keeps the bytes that fit. The block may move, so pointers
// fetched earlier, and an address already bound with the driver, are stale afterwards. The
// indicator is not touched and remains the caller's task.
void* TODBCVariable::ResizeLongData(SQLLEN ARow, SQLLEN ABytes) {
  if (ABytes < 0 || ABytes > C_ODBCMaxLongValue)
    QXException(OwningObj(), ODBCLayers(), 1205, {GetDumpLabel(), static_cast<int64_t>(C_ODBCMaxLongValue)});
  void* slot = nullptr;
  SQLLEN* ind = nullptr;
  // The slot is fetched directly instead of through GetDataInd, because the pointer stored in it
  // has to be replaced.
  FList->GetBuffer()->GetDataPtr(this, ARow, ind, slot);
  auto* data = static_cast<unsigned char*>(*static_cast<void**>(slot));
  // The allocation starts at the capacity header, so that address must go to realloc and free. A
  // null block makes realloc allocate a new one.
  unsigned char* block = data ? data - C_LongHeader : nullptr;
  // Two bytes beyond the size: room for a terminating null of either width.
  auto* grown = static_cast<unsigned char*>(std::realloc(block, C_LongHeader + static_cast<size_t>(ABytes) + 2));
  // When realloc fails the old block is still valid and still owned by the slot, so nothing is
  // lost by raising here.
  if (grown == nullptr) throw std::bad_alloc();
  std::memcpy(grown, &ABytes, sizeof ABytes);
  *static_cast<void**>(slot) = grown + C_LongHeader;
  return grown + C_LongHeader;
}

// AUnits counts characters for wide text and bytes otherwise. Dividing the limit, instead of
// multiplying the count, keeps a huge count from overflowing before it is refused.
void* TODBCVariable::AllocLongData(SQLLEN ARow, SQLLEN AUnits) {
  const SQLLEN unit = FCDataType == SQL_C_WCHAR ? 2 : 1;
  if (AUnits > C_ODBCMaxLongValue / unit)
    QXException(OwningObj(), ODBCLayers(), 1205, {GetDumpLabel(), static_cast<int64_t>(C_ODBCMaxLongValue)});
  return ResizeLongData(ARow, AUnits * unit);
}

// Leaves the row as NULL with an empty slot, so a second call finds nothing to free. It must only
// be used for long data, since it treats the slot as a pointer.
void TODBCVariable::FreeLongData(SQLLEN ARow) {
  void* slot = nullptr;
  SQLLEN* ind = nullptr;
  FList->GetBuffer()->GetDataPtr(this, ARow, ind, slot);
  auto*& data = *reinterpret_cast<unsigned char**>(slot);
  if (data) std::free(data - C_LongHeader);
  data = nullptr;
  *ind = SQL_NULL_DATA;
}

// Measures, trims and optionally copies a text. ABytes is in bytes or SQL_NTS, while ASize comes
// back in characters. AValue may be moved forward past a byte order mark. With ApData null nothing
// is copied, which is how GetData returns a reference. False means that the text counts as NULL.
bool TODBCVariable::GetCharData(const char*& AValue, SQLLEN ABytes, void* ApData, SQLLEN& ASize, int AUnit) {
  TODBCStatementBase* stmt = GetStatement();
  const bool fixed = AUnit == 1 ? FSQLDataType == SQL_CHAR : FSQLDataType == SQL_WCHAR || FSQLDataType == C_SQL_GRAPHIC;
  SQLLEN chars;
  if (ABytes == SQL_NTS) {
    chars = 0;
    if (AUnit == 1) chars = static_cast<SQLLEN>(std::strlen(AValue));
    else
      while (reinterpret_cast<const char16_t*>(AValue)[chars] != 0) ++chars;
  } else {
    chars = ABytes / AUnit;
  }
  const char* text = AValue;
  if (AUnit == 2) {
    const auto* wide = reinterpret_cast<const char16_t*>(AValue);
    // The byte order mark of an XML value is no part of its text. Skipping it moves both pointers,
    // since the trimming below reads through wide and the copy through text.
    if ((FSQLDataType == C_SQL_XML || FSQLDataType == SQL_SS_XML) && chars > 0 && wide[0] == 0xFEFF) {
      text += 2;
      --chars;
      wide = reinterpret_cast<const char16_t*>(text);
    }
    if (fixed && stmt && stmt->GetStrsTrim())
      while (chars > 0 && wide[chars - 1] == u' ') --chars;
  } else if (fixed && stmt && stmt->GetStrsTrim()) {
    while (chars > 0 && static_cast<unsigned char>(text[chars - 1]) < '!') --chars;
  }
  // Tested after trimming, so a fixed-length column that holds nothing but blanks becomes NULL
  // too.
  if (chars == 0 && stmt && stmt->GetStrsEmpty2Null()) {
    ASize = 0;
    return false;
  }
  AValue = text;
  ASize = chars;
  if (ApData) {
    std::memcpy(ApData, text, static_cast<size_t>(chars * AUnit));
    // For fixed-length types the rest of the target is cleared up to FDataSize, so the caller's
    // buffer must have that many bytes and not just the length of the value.
    if (fixed && !FLongData && chars * AUnit < FDataSize)
      std::memset(static_cast<char*>(ApData) + chars * AUnit, 0, static_cast<size_t>(FDataSize - chars * AUnit));
  }
  return true;
}

// Reads one value. By reference ApData is pointed at the driver's own structure in the row buffer;
// otherwise the value is converted to the library's type and copied, and a null ApData asks only
// for the size. ASize is in characters for text and in bytes for the rest. False means NULL, and
// then a caller's own buffer is left unwritten.
bool TODBCVariable::GetData(SQLLEN ARow, void*& ApData, SQLLEN& ASize, bool AByRef) {
  void* value = nullptr;
  SQLLEN* ind = nullptr;
  GetDataPtr(ARow, value, ind, ASize);
  if (*ind == SQL_NULL_DATA || value == nullptr) {
    ASize = 0;
    if (AByRef) ApData = nullptr;
    return false;
  }
  auto copy = [&](SQLLEN ABytes) {
    ASize = ABytes;
    if (AByRef) ApData = value;
    else if (ApData) std::memcpy(ApData, value, static_cast<size_t>(ABytes));
    return true;
  };
  switch (FCDataType) {
    case SQL_C_CHAR:
      if (IsNumericSQL(FSQLDataType)) {
        // By reference the digits stay text and no conversion takes place.
        if (AByRef) {
          ApData = value;
          return true;
        }
        const TNarrowText text(static_cast<const char*>(value),
                               ASize == SQL_NTS ? static_cast<SQLLEN>(std::strlen(static_cast<char*>(value))) : ASize);
        TBcd bcd;
        // The text is in the driver's format, so it is parsed with the separator the connection
        // uses for columns or for parameters, depending on the class of the variable.
        if (!TryStrToBcd(text.View(), bcd, static_cast<WideChar>(GetDecimalSeparator())))
          QXException(OwningObj(), ODBCLayers(), 1204, {String(u"a BCD value")});
        // Writes a Currency or a TBcd, and ASize tells the caller which of the two sizes was used.
        if (FIsCurrency) {
          Currency c;
          if (!BcdToCurr(bcd, c)) NumericOverflow(u"Currency");
          if (ApData) std::memcpy(ApData, &c, sizeof c);
          ASize = sizeof c;
        } else {
          if (ApData) std::memcpy(ApData, &bcd, sizeof bcd);
          ASize = sizeof bcd;
        }
        return true;
      }
      // Text of a non-numeric type is handled together with wide text, with a unit of one byte.
      [[fallthrough]];
    case SQL_C_WCHAR: {
      const int unit = FCDataType == SQL_C_WCHAR ? 2 : 1;
      const char* text = static_cast<const char*>(value);
      if (AByRef) {
        if (!GetCharData(text, ASize, nullptr, ASize, unit)) {
          ApData = nullptr;
          return false;
        }
        ApData = const_cast<char*>(text);
        return true;
      }
      return GetCharData(text, ASize, ApData, ASize, unit);
    }
    case SQL_C_NUMERIC: {
      if (AByRef) return copy(sizeof(TSQLNumericRec));
      const auto& numeric = *static_cast<const TSQLNumericRec*>(value);
      if (FIsCurrency) {
        Currency c;
        ODBCNumeric2Currency(numeric, c);
        if (ApData) std::memcpy(ApData, &c, sizeof c);
        ASize = sizeof c;
      } else {
        TBcd bcd;
        ODBCNumeric2BCD(numeric, bcd);
        if (ApData) std::memcpy(ApData, &bcd, sizeof bcd);
        ASize = sizeof bcd;
      }
      return true;
    }
    case SQL_C_LONG: case SQL_C_SLONG: case SQL_C_ULONG: case SQL_C_FLOAT: return copy(4);
    case SQL_C_SHORT: case SQL_C_SSHORT: case SQL_C_USHORT: return copy(2);
    case SQL_C_DOUBLE: case SQL_C_SBIGINT: case SQL_C_UBIGINT: return copy(8);
    case SQL_C_TINYINT: case SQL_C_STINYINT: case SQL_C_UTINYINT: return copy(1);
    case SQL_C_GUID: return copy(sizeof(TSQLGUID));
    case SQL_C_DATE: case SQL_C_TYPE_DATE: {
      if (AByRef) return copy(sizeof(TSQLDateStruct));
      const auto& d = *static_cast<const TSQLDateStruct*>(value);
      TSQLTimeStamp ts;
      ts.Year = d.year;
      ts.Month = d.month;
      ts.Day = d.day;
      // Dates leave as a day number; SetData turns one back with QXDate2SQLTimeStamp.
      const int32_t day = QXSQLTimeStamp2Date(ts);
      if (ApData) std::memcpy(ApData, &day, sizeof day);
      ASize = sizeof day;
      return true;
    }
    case SQL_C_TIME: case SQL_C_TYPE_TIME: {
      if (AByRef) return copy(sizeof(TSQLTimeStruct));
      const auto& t = *static_cast<const TSQLTimeStruct*>(value);
      const int32_t ms = TimeOfDay(t.hour, t.minute, t.second);
      if (ApData) std::memcpy(ApData, &ms, sizeof ms);
      ASize = sizeof ms;
      return true;
    }
    case SQL_C_TIMESTAMP: case SQL_C_TYPE_TIMESTAMP: {
      if (AByRef) return copy(sizeof(TODBCTimeStamp));
      const auto& t = *static_cast<const TODBCTimeStamp*>(value);
      TSQLTimeStamp ts;
      ts.Year = t.year;
      ts.Month = t.month;
      ts.Day = t.day;
      ts.Hour = t.hour;
      ts.Minute = t.minute;
      ts.Second = t.second;
      // ODBC counts a timestamp's fraction in billionths of a second and the library in
      // milliseconds: 123456789 becomes 123.
      ts.Fractions = t.fraction / 1000000;
      if (ApData) std::memcpy(ApData, &ts, sizeof ts);
      ASize = sizeof ts;
      return true;
    }
    case SQL_C_BIT: {
      if (AByRef) return copy(1);
      // True is returned as -1, all 16 bits set, so callers should test for non-zero and not for
      // 1.
      const int16_t b = *static_cast<const unsigned char*>(value) != 0 ? -1 : 0;
      if (ApData) std::memcpy(ApData, &b, sizeof b);
      ASize = sizeof b;
      return true;
    }
    case SQL_C_BINARY:
      if (FSQLDataType == SQL_SS_TIME2) {
        if (AByRef) return copy(sizeof(TSQLSSTime2Struct));
        const auto& t = *static_cast<const TSQLSSTime2Struct*>(value);
        const int32_t ms = TimeOfDay(t.hour, t.minute, t.second) + static_cast<int32_t>(t.fraction / 1000000);
        if (ApData) std::memcpy(ApData, &ms, sizeof ms);
        ASize = sizeof ms;
        return true;
      }
      return copy(ASize);
    default:
      if (IsIntervalC(FCDataType)) {
        if (AByRef) return copy(sizeof(TSQLInterval));
        const auto& i = *static_cast<const TSQLInterval*>(value);
        TQXSQLTimeInterval out{};
        out.Sign = i.interval_sign == SQL_TRUE ? -1 : 1;
        out.Kind = static_cast<TQXSQLTimeIntervalKind>(i.interval_type);
        // The kind decides which half of the union is valid. Year and month kinds fill year_month
        // and the others day_second, and reading the wrong half would take one field for another.
        if (i.interval_type == SQL_IS_YEAR || i.interval_type == SQL_IS_MONTH ||
            i.interval_type == SQL_IS_YEAR_TO_MONTH) {
          out.Years = i.intval.year_month.year;
          out.Months = i.intval.year_month.month;
        } else {
          out.Days = i.intval.day_second.day;
          out.Hours = i.intval.day_second.hour;
          out.Minutes = i.intval.day_second.minute;
          out.Seconds = i.intval.day_second.second;
          out.Fractions = i.intval.day_second.fraction;
        }
        if (ApData) std::memcpy(ApData, &out, sizeof out);
        ASize = sizeof out;
        return true;
      }
      Unsupported();
  }
}

// ASize counts characters, or is SQL_NTS for a text that ends with a null. The order is length
// check, trimming, the choice of NULL for empty text, allocation, then the copy.
void TODBCVariable::SetCharData(SQLLEN ARow, const void* ApData, SQLLEN ASize, int AUnit) {
  TODBCStatementBase* stmt = GetStatement();
  const bool fixed = AUnit == 1 ? FSQLDataType == SQL_CHAR : FSQLDataType == SQL_WCHAR || FSQLDataType == C_SQL_GRAPHIC;
  const char* text = static_cast<const char*>(ApData);
  SQLLEN chars = ASize;
  if (chars == SQL_NTS) {
    chars = 0;
    if (AUnit == 1) chars = static_cast<SQLLEN>(std::strlen(text));
    else
      while (reinterpret_cast<const char16_t*>(text)[chars] != 0) ++chars;
  }
  // The length is checked before trimming, so trailing blanks count. Long data has no limit here
  // because its block grows with the value.
  if (!FLongData && chars * AUnit > FDataSize) TooLong(FDataSize / AUnit, chars);
  if (fixed && stmt && stmt->GetStrsTrim()) {
    if (AUnit == 1)
      while (chars > 0 && static_cast<unsigned char>(text[chars - 1]) < '!') --chars;
    else
      while (chars > 0 && reinterpret_cast<const char16_t*>(text)[chars - 1] == u' ') --chars;
  }
  void* value = nullptr;
  SQLLEN* ind = nullptr;
  if (chars == 0 && stmt && stmt->GetStrsEmpty2Null()) {
    // The block is released first; afterwards only the indicator of the slot is needed to mark the
    // NULL.
    if (FLongData) FreeLongData(ARow);
    GetDataInd(ARow, value, ind);
    *ind = SQL_NULL_DATA;
    return;
  }
  const SQLLEN bytes = chars * AUnit;
  if (FLongData) {
    // The driver writes the result of an output parameter into the same block, so it is made at
    // least FDataSize bytes, if that is a real size, even when the value sent is short.
    const bool output = FParamType == SQL_PARAM_INPUT_OUTPUT || FParamType == SQL_PARAM_OUTPUT;
    ResizeLongData(ARow, output ? std::max(bytes, FDataSize == C_ODBCUnlimited ? bytes : FDataSize) : bytes);
  }
  // Fetched after the resize, because the block may have moved.
  GetDataInd(ARow, value, ind);
  std::memcpy(value, text, static_cast<size_t>(bytes));
  // A terminating null where there is room, for drivers that read up to it.
  if (FLongData || bytes + AUnit <= FDataSize) std::memset(static_cast<char*>(value) + bytes, 0, static_cast<size_t>(AUnit));
  *ind = FLongData && (!FIsParameter || FParamType == SQL_PARAM_INPUT) ? SQL_LEN_DATA_AT_EXEC(bytes) : bytes;
}

// The counterpart of GetData: takes the library's type and stores the driver's. ApData null stores
// NULL. ASize matters only for text and binary data; other types are read at their fixed width, so
// ApData must point at a full value of the expected type.
void TODBCVariable::SetData(SQLLEN ARow, const void* ApData, SQLLEN ASize) {
  void* value = nullptr;
  SQLLEN* ind = nullptr;
  if (FCDataType == SQL_C_WCHAR || (FCDataType == SQL_C_CHAR && !IsNumericSQL(FSQLDataType)) ||
      (FCDataType == SQL_C_BINARY && FSQLDataType != SQL_SS_TIME2)) {
    if (ApData == nullptr) {
      if (FLongData) FreeLongData(ARow);
      GetDataInd(ARow, value, ind);
      // Long data has no block any more at this point, so there is nothing to clear. A short slot
      // is zeroed to leave no old value behind the NULL.
      if (value && !FLongData) std::memset(value, 0, static_cast<size_t>(FDataSize));
      *ind = SQL_NULL_DATA;
      return;
    }
    if (FCDataType != SQL_C_BINARY) return SetCharData(ARow, ApData, ASize, FCDataType == SQL_C_WCHAR ? 2 : 1);
    // Binary: the bytes as they are (no trimming, no terminator).
    TODBCStatementBase* stmt = GetStatement();
    // Takes the NULL path above, which also frees a long block.
    if (ASize == 0 && stmt && stmt->GetStrsEmpty2Null()) return SetData(ARow, nullptr, 0);
    if (!FLongData && ASize > FDataSize) TooLong(FDataSize, ASize);
    if (FLongData) {
      const bool output = FParamType == SQL_PARAM_INPUT_OUTPUT || FParamType == SQL_PARAM_OUTPUT;
      // As for text, the block of an output parameter is given room for what the driver returns.
      ResizeLongData(ARow, output && FDataSize != C_ODBCUnlimited ? std::max(ASize, FDataSize) : ASize);
    }
    GetDataInd(ARow, value, ind);
    std::memcpy(value, ApData, static_cast<size_t>(ASize));
    *ind = FLongData && (!FIsParameter || FParamType == SQL_PARAM_INPUT) ? SQL_LEN_DATA_AT_EXEC(ASize) : ASize;
    return;
  }

  GetDataInd(ARow, value, ind);
  if (ApData == nullptr) {
    std::memset(value, 0, static_cast<size_t>(FDataSize));
    // Even under a NULL indicator the slot holds a readable number, 0.0 with the proper separator.
    // At most FDataSize - 1 characters are copied, so the zero fill still ends the text.
    if (FCDataType == SQL_C_CHAR) {
      const char zero[] = {'0', GetDecimalSeparator(), '0'};
      std::memcpy(value, zero, static_cast<size_t>(std::min<SQLLEN>(3, FDataSize - 1)));
    }
    *ind = SQL_NULL_DATA;
    return;
  }
  SQLLEN size = FDataSize;
  switch (FCDataType) {
    case SQL_C_CHAR: {
      // A NUMERIC or DECIMAL sent as text.
      TBcd bcd;
      if (FIsCurrency) CurrToBCD(*static_cast<const Currency*>(ApData), bcd);
      else std::memcpy(&bcd, ApData, sizeof bcd);
      const String text = BcdToStr(bcd, static_cast<WideChar>(GetDecimalSeparator()));
      size = static_cast<SQLLEN>(text.size());
      // The terminator needs a byte as well. A slot of 13 bytes, for ten digits, takes at most 12
      // characters including sign and separator.
      if (size + 1 > FDataSize) TooLong(FDataSize - 1, size);
      auto* out = static_cast<char*>(value);
      for (SQLLEN i = 0; i < size; ++i) out[i] = static_cast<char>(text[static_cast<size_t>(i)]);
      out[size] = 0;
      break;
    }
    case SQL_C_NUMERIC: {
      auto& numeric = *static_cast<TSQLNumericRec*>(value);
      // The same flag that GetData uses decides how ApData is read, so the caller has to pass a
      // Currency for money and a TBcd otherwise.
      if (FIsCurrency) ODBCCurrency2Numeric(*static_cast<const Currency*>(ApData), numeric);
      else ODBCBcd2Numeric(*static_cast<const TBcd*>(ApData), numeric);
      size = sizeof numeric;
      break;
    }
    case SQL_C_SHORT: case SQL_C_SSHORT: case SQL_C_USHORT: {
      int16_t v;
      std::memcpy(&v, ApData, sizeof v);
      // With this flag any non-zero value is sent as -1, the form of True that GetData also
      // returns for bits.
      if (FMSAccBoolean && v != 0) v = -1;
      std::memcpy(value, &v, sizeof v);
      break;
    }
    case SQL_C_LONG: case SQL_C_SLONG: case SQL_C_ULONG: case SQL_C_FLOAT: case SQL_C_DOUBLE: case SQL_C_SBIGINT:
    case SQL_C_UBIGINT: case SQL_C_TINYINT: case SQL_C_STINYINT: case SQL_C_UTINYINT: case SQL_C_GUID:
      // Copies FDataSize bytes from the caller, so the value behind ApData must have exactly the
      // width of the C type.
      std::memcpy(value, ApData, static_cast<size_t>(FDataSize));
      break;
    case SQL_C_DATE: case SQL_C_TYPE_DATE: {
      int32_t day;
      std::memcpy(&day, ApData, sizeof day);
      const TSQLTimeStamp ts = QXDate2SQLTimeStamp(day);
      auto& d = *static_cast<TSQLDateStruct*>(value);
      d.year = ts.Year;
      d.month = ts.Month;
      d.day = ts.Day;
      break;
    }
    case SQL_C_TIME: case SQL_C_TYPE_TIME: {
      int32_t ms;
      std::memcpy(&ms, ApData, sizeof ms);
      auto& t = *static_cast<TSQLTimeStruct*>(value);
      // 3723456 splits into 1 hour, 2 minutes and 3 seconds. The remaining 456 milliseconds are
      // dropped, because this structure has no fraction.
      t.hour = static_cast<SQLUSMALLINT>(ms / 3600000);
      t.minute = static_cast<SQLUSMALLINT>(ms / 60000 % 60);
      t.second = static_cast<SQLUSMALLINT>(ms / 1000 % 60);
      break;
    }
    case SQL_C_TIMESTAMP: case SQL_C_TYPE_TIMESTAMP: {
      TSQLTimeStamp ts;
      std::memcpy(&ts, ApData, sizeof ts);
      auto& t = *static_cast<TODBCTimeStamp*>(value);
      t.year = ts.Year;
      t.month = ts.Month;
      t.day = ts.Day;
      t.hour = ts.Hour;
      t.minute = ts.Minute;
      t.second = ts.Second;
      // Milliseconds to billionths of a second: 123 becomes 123000000. The largest, 999, still
      // fits 32 bits.
      t.fraction = ts.Fractions * 1000000u;
      break;
    }
    case SQL_C_BIT: {
      int16_t v;
      std::memcpy(&v, ApData, sizeof v);
      *static_cast<unsigned char*>(value) = v != 0 ? 1 : 0;
      break;
    }
    case SQL_C_BINARY: {  // SQL Server's time
      int32_t ms;
      std::memcpy(&ms, ApData, sizeof ms);
      auto& t = *static_cast<TSQLSSTime2Struct*>(value);
      // The structure is cleared first, so that its padding does not send leftover bytes; it goes
      // out as plain binary data.
      t = TSQLSSTime2Struct{};
      t.hour = static_cast<SQLUSMALLINT>(ms / 3600000);
      t.minute = static_cast<SQLUSMALLINT>(ms / 60000 % 60);
      t.second = static_cast<SQLUSMALLINT>(ms / 1000 % 60);
      t.fraction = static_cast<SQLUINTEGER>(ms % 1000) * 1000000u;
      break;
    }
    default: {
      if (!IsIntervalC(FCDataType)) Unsupported();
      TQXSQLTimeInterval in;
      std::memcpy(&in, ApData, sizeof in);
      auto& i = *static_cast<TSQLInterval*>(value);
      // Cleared first, since only one half of the union is filled below.
      i = TSQLInterval{};
      i.interval_type = static_cast<SQLINTERVAL>(static_cast<int>(in.Kind));
      i.interval_sign = in.Sign < 0 ? SQL_TRUE : SQL_FALSE;
      if (QXSQLTimeIntervalIsYearMonth(in.Kind)) {
        i.intval.year_month.year = in.Years;
        i.intval.year_month.month = in.Months;
      } else {
        i.intval.day_second.day = in.Days;
        i.intval.day_second.hour = in.Hours;
        i.intval.day_second.minute = in.Minutes;
        i.intval.day_second.second = in.Seconds;
        // The descriptor's precision (the scale, 3) makes the fraction milliseconds, as read.
        i.intval.day_second.fraction = in.Fractions;
      }
      break;
    }
  }
  *ind = size;
}

// Reads row 0 only. NULL and an empty text both give an empty string, so a caller who must tell
// them apart needs GetData. The value is taken by reference, with GetCharData's trimming applied
// to text types.
String TODBCVariable::GetAsString() {
  void* data = nullptr;
  SQLLEN size = 0;
  if (FCDataType != SQL_C_CHAR && FCDataType != SQL_C_WCHAR) Unsupported();
  if (!GetData(0, data, size, true)) return String();
  if (FCDataType == SQL_C_WCHAR) return String(static_cast<const char16_t*>(data), static_cast<size_t>(size));
  return Utf8ToString(std::string_view(static_cast<const char*>(data), static_cast<size_t>(size)));
}

// Formats a value for tracing from what lies in the buffer. It bypasses GetData, so nothing is
// trimmed, an empty text is not turned into NULL, and a type without a format yields a message
// instead of an error.
String TODBCVariable::DumpValue(SQLLEN ARow) {
  void* value = nullptr;
  SQLLEN* ind = nullptr;
  SQLLEN size = 0;
  GetDataPtr(ARow, value, ind, size);
  if (*ind == SQL_NULL_DATA || value == nullptr) return u"NULL";
  auto quoted = [](const String& AText) {
    if (AText.size() > 1024) return u"(truncated at 1024) '" + AText.substr(0, 1024) + u" ...'";
    return u"'" + AText + u"'";
  };
  auto fmt = [](const char16_t* AFormat, TVarRecList AArgs) { return Format(AFormat, AArgs); };
  switch (FCDataType) {
    case SQL_C_CHAR: {
      if (size == SQL_NTS) size = static_cast<SQLLEN>(std::strlen(static_cast<char*>(value)));
      return quoted(Utf8ToString(std::string_view(static_cast<const char*>(value), static_cast<size_t>(size))));
    }
    case SQL_C_WCHAR: {
      // The indicator counts bytes, so it is halved. A text marked SQL_NTS is measured up to its
      // null.
      SQLLEN chars = size / 2;
      if (size == SQL_NTS)
        for (chars = 0; static_cast<const char16_t*>(value)[chars] != 0;) ++chars;
      return quoted(String(static_cast<const char16_t*>(value), static_cast<size_t>(chars)));
    }
    case SQL_C_NUMERIC: {
      TBcd bcd;
      ODBCNumeric2BCD(*static_cast<const TSQLNumericRec*>(value), bcd);
      return BcdToStr(bcd, static_cast<WideChar>(GetDecimalSeparator()));
    }
    case SQL_C_LONG: case SQL_C_SLONG: return fmt(u"%d", {*static_cast<const int32_t*>(value)});
    case SQL_C_ULONG: return fmt(u"%u", {static_cast<uint64_t>(*static_cast<const uint32_t*>(value))});
    case SQL_C_SHORT: case SQL_C_SSHORT: return fmt(u"%d", {static_cast<int>(*static_cast<const int16_t*>(value))});
    case SQL_C_USHORT: return fmt(u"%u", {static_cast<uint64_t>(*static_cast<const uint16_t*>(value))});
    case SQL_C_TINYINT: case SQL_C_STINYINT: return fmt(u"%d", {static_cast<int>(*static_cast<const int8_t*>(value))});
    case SQL_C_UTINYINT: return fmt(u"%u", {static_cast<uint64_t>(*static_cast<const uint8_t*>(value))});
    case SQL_C_SBIGINT: return fmt(u"%d", {*static_cast<const int64_t*>(value)});
    case SQL_C_UBIGINT: return fmt(u"%u", {*static_cast<const uint64_t*>(value)});
    case SQL_C_FLOAT: return fmt(u"%f", {static_cast<double>(*static_cast<const float*>(value))});
    case SQL_C_DOUBLE: return fmt(u"%f", {*static_cast<const double*>(value)});
    case SQL_C_DATE: case SQL_C_TYPE_DATE: {
      const auto& d = *static_cast<const TSQLDateStruct*>(value);
      return fmt(u"%.4d-%.2d-%.2d", {static_cast<int>(d.year), static_cast<int>(d.month), static_cast<int>(d.day)});
    }
    case SQL_C_TIME: case SQL_C_TYPE_TIME: {
      const auto& t = *static_cast<const TSQLTimeStruct*>(value);
      return fmt(u"%.2d:%.2d:%.2d", {static_cast<int>(t.hour), static_cast<int>(t.minute), static_cast<int>(t.second)});
    }
    case SQL_C_TIMESTAMP: case SQL_C_TYPE_TIMESTAMP: {
      const auto& t = *static_cast<const TODBCTimeStamp*>(value);
      return fmt(u"%.4d-%.2d-%.2d %.2d:%.2d:%.2d.%.3d",
                 {static_cast<int>(t.year), static_cast<int>(t.month), static_cast<int>(t.day), static_cast<int>(t.hour),
                  static_cast<int>(t.minute), static_cast<int>(t.second), static_cast<int64_t>(t.fraction)});
    }
    case SQL_C_GUID: {
      TGUID g;
      std::memcpy(&g, value, sizeof g);
      return GUIDToString(g);
    }
    case SQL_C_BIT: return *static_cast<const unsigned char*>(value) != 0 ? u"True" : u"False";
    case SQL_C_BINARY: {
      if (FSQLDataType == SQL_SS_TIME2) {
        const auto& t = *static_cast<const TSQLSSTime2Struct*>(value);
        return fmt(u"%.2d:%.2d:%.2d.%.3u", {static_cast<int>(t.hour), static_cast<int>(t.minute),
                                             static_cast<int>(t.second), static_cast<uint64_t>(t.fraction / 1000000)});
      }
      const auto* bytes = static_cast<const unsigned char*>(value);
      // Cut at 512 bytes, which is 1024 hex digits, to keep trace lines bounded for large values.
      if (size > 512) return u"(truncated at 512) " + Hex(bytes, 512) + u" ...";
      return Hex(bytes, size);
    }
    default:
      if (IsIntervalC(FCDataType)) {
        // Indexed by the ODBC interval type, 1 to 13, so the order must follow those codes: type 3
        // gives d and type 10 gives d-s. Entry 0 only fills the place of a code that is not used.
        static const char16_t* const units[] = {u"",     u"y",   u"mo",  u"d",   u"h",    u"mi",   u"s",
                                                u"y-mo", u"d-h", u"d-mi", u"d-s", u"h-mi", u"h-s", u"mi-s"};
        const auto& i = *static_cast<const TSQLInterval*>(value);
        const int kind = static_cast<int>(i.interval_type);
        String text = i.interval_sign == SQL_TRUE ? u"-" : u"";
        if (kind == SQL_IS_YEAR || kind == SQL_IS_MONTH || kind == SQL_IS_YEAR_TO_MONTH)
          text += fmt(u"%d-%d", {static_cast<int64_t>(i.intval.year_month.year),
                                  static_cast<int64_t>(i.intval.year_month.month)});
        else
          text += fmt(u"%d %d:%d:%d.%d",
                      {static_cast<int64_t>(i.intval.day_second.day), static_cast<int64_t>(i.intval.day_second.hour),
                       static_cast<int64_t>(i.intval.day_second.minute), static_cast<int64_t>(i.intval.day_second.second),
                       static_cast<int64_t>(i.intval.day_second.fraction)});
        return text + u" " + (kind >= 1 && kind <= 13 ? units[kind] : u"");
      }
      return fmt(u"<unsupported data type [%d]>", {static_cast<int>(FCDataType)});
  }
}

// A plain search through the table. A code that is not listed is shown as its number, so -150
// gives #-150.
String TODBCVariable::DumpCDataType(SQLSMALLINT AType) {
  static const std::pair<SQLSMALLINT, const char16_t*> names[] = {
      {SQL_C_CHAR, u"CHAR"},
      {SQL_C_NUMERIC, u"NUMERIC"},
      {SQL_C_LONG, u"LONG"},
      {SQL_C_SHORT, u"SHORT"},
      {SQL_C_FLOAT, u"FLOAT"},
      {SQL_C_DOUBLE, u"DOUBLE"},
      {SQL_C_DATE, u"DATE"},
      {SQL_C_TIME, u"TIME"},
      {SQL_C_TIMESTAMP, u"TIMESTAMP"},
      {SQL_C_TYPE_DATE, u"TYPE_DATE"},
      {SQL_C_TYPE_TIME, u"TYPE_TIME"},
      {SQL_C_TYPE_TIMESTAMP, u"TYPE_TIMESTAMP"},
      {SQL_C_INTERVAL_YEAR, u"INTERVAL_YEAR"},
      {SQL_C_INTERVAL_MONTH, u"INTERVAL_MONTH"},
      {SQL_C_INTERVAL_DAY, u"INTERVAL_DAY"},
      {SQL_C_INTERVAL_HOUR, u"INTERVAL_HOUR"},
      {SQL_C_INTERVAL_MINUTE, u"INTERVAL_MINUTE"},
      {SQL_C_INTERVAL_SECOND, u"INTERVAL_SECOND"},
      {SQL_C_INTERVAL_YEAR_TO_MONTH, u"INTERVAL_YEAR_TO_MONTH"},
      {SQL_C_INTERVAL_DAY_TO_HOUR, u"INTERVAL_DAY_TO_HOUR"},
      {SQL_C_INTERVAL_DAY_TO_MINUTE, u"INTERVAL_DAY_TO_MINUTE"},
      {SQL_C_INTERVAL_DAY_TO_SECOND, u"INTERVAL_DAY_TO_SECOND"},
      {SQL_C_INTERVAL_HOUR_TO_MINUTE, u"INTERVAL_HOUR_TO_MINUTE"},
      {SQL_C_INTERVAL_HOUR_TO_SECOND, u"INTERVAL_HOUR_TO_SECOND"},
      {SQL_C_INTERVAL_MINUTE_TO_SECOND, u"INTERVAL_MINUTE_TO_SECOND"},
      {SQL_C_UTINYINT, u"UTINYINT"},
      {SQL_C_UBIGINT, u"UBIGINT"},
      {SQL_C_STINYINT, u"STINYINT"},
      {SQL_C_SBIGINT, u"SBIGINT"},
      {SQL_C_ULONG, u"ULONG"},
      {SQL_C_USHORT, u"USHORT"},
      {SQL_C_SLONG, u"SLONG"},
      {SQL_C_SSHORT, u"SSHORT"},
      {SQL_C_GUID, u"GUID"},
      {SQL_C_WCHAR, u"WCHAR"},
      {SQL_C_BIT, u"BIT"},
      {SQL_C_TINYINT, u"TINYINT"},
      {SQL_C_BINARY, u"BINARY"},
  };
  for (const auto& [type, name] : names)
    if (type == AType) return name;
  return u"#" + IntToStr(static_cast<int>(AType));
}

// The ODBC parameter types run from 0 to 5 and serve as the index. Anything outside is shown as a
// number.
String TODBCVariable::DumpParamType(SQLSMALLINT AType) {
  static const char16_t* const names[] = {u"UNKNOWN", u"INPUT", u"INPUT_OUTPUT", u"RESULT_COL", u"OUTPUT",
                                          u"RETURN_VALUE"};
  return AType >= 0 && AType <= 5 ? String(names[AType]) : u"#" + IntToStr(static_cast<int>(AType));
}

// Prefers the label set for messages, then the name, then the position, so an error about an
// unnamed third parameter speaks of #3.
String TODBCVariable::GetDumpLabel() const {
  if (!FDumpLabel.empty()) return FDumpLabel;
  if (!FName.empty()) return FName;
  return u"#" + IntToStr(static_cast<int>(FPosition));
}

// ---------------------------------------------------------------------------------------------
// TODBCColumn, TODBCParameter

void TODBCColumn::InternalBind() {
  TODBCStatementBase* stmt = GetStatement();
  // A late-bound column is not given to the driver at all, so FBinded stays false and a fetch
  // writes nothing to its slot; its value has to be read after the fetch.
  if (!FLateBinding) {
    stmt->Check(stmt->GetLib()->FSQLBindCol(stmt->GetHandle(), static_cast<SQLUSMALLINT>(FPosition), FCDataType,
                                            FLocalBuffer, FDataSize, FLocalBufIndicator));
    FBinded = true;
  }
  // Must follow the binding, since it repeats the data pointer of a numeric column only when
  // FBinded is set.
  SetBindAttributes(SQL_ATTR_APP_ROW_DESC);
}

char TODBCColumn::GetDecimalSeparator() const {
  TODBCConnection* connection = GetConnection();
  return connection ? connection->GetDecimalSepCol() : '.';
}

// Binds in one of three ways: long input by a token, its data being sent during execution; long
// output by the address of its block; everything else by its slot in the page buffer. A cursor
// parameter is not bound here.
void TODBCParameter::InternalBind() {
  if (FSQLDataType == C_SQL_CURSOR) return;
  TODBCStatementBase* stmt = GetStatement();
  TODBCLib* lib = stmt->GetLib();
  const auto pos = static_cast<SQLUSMALLINT>(FPosition);
  if (FLongData) {
    const SQLULEN size = FColumnSize == C_ODBCUnlimited && FCDataType != SQL_C_WCHAR ? 2147483647 : 1073741823;
    if (FParamType == SQL_PARAM_INPUT) {
      // The position is the token SQLParamData answers for this parameter.
      stmt->Check(lib->FSQLBindParameter(stmt->GetHandle(), pos, FParamType, FCDataType, FSQLDataType, size, FScale,
                                         reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(FPosition)), 0,
                                         FLocalBufIndicator));
      FBinded = true;
    } else {
      // The driver gets the block itself and not the slot, so the block must exist before binding
      // and a parameter without one stays unbound. When ResizeLongData moves the block afterwards,
      // the parameter has to be bound again.
      void* block = *static_cast<void**>(FLocalBuffer);
      if (block) {
        stmt->Check(lib->FSQLBindParameter(stmt->GetHandle(), pos, FParamType, FCDataType, FSQLDataType, size, FScale,
                                           block, 0, FLocalBufIndicator));
        FBinded = true;
      }
    }
  } else {
    stmt->Check(lib->FSQLBindParameter(stmt->GetHandle(), pos, FParamType, FCDataType, FSQLDataType,
                                       static_cast<SQLULEN>(FColumnSize), FScale, FLocalBuffer, FDataSize,
                                       FLocalBufIndicator));
    FBinded = true;
  }
  TODBCConnection* connection = GetConnection();
  // Names need an ODBC 3 descriptor. The result is deliberately left unchecked: the parameter is
  // already bound by position, so a driver that refuses the name does not stop the call.
  if (!FName.empty() && connection && connection->GetDriverODBCVersion() >= C_ODBC30) {
    SQLHDESC ipd = stmt->GetPtrAttribute(SQL_ATTR_IMP_PARAM_DESC);
    String name = FName;
    lib->FSQLSetDescField(ipd, pos, SQL_DESC_NAME, name.data(), SQL_NTS);
  }
  SetBindAttributes(SQL_ATTR_APP_PARAM_DESC);
}

// Parameters have a separator of their own in the connection, which may differ from the one for
// columns.
char TODBCParameter::GetDecimalSeparator() const {
  TODBCConnection* connection = GetConnection();
  return connection ? connection->GetDecimalSepPar() : '.';
}

// The mode takes part in sizing and in the choice of long data, so a change makes the flags stale.
// The value is checked before anything is altered.
void TODBCParameter::SetParamType(SQLSMALLINT AValue) {
  if (AValue == SQL_RESULT_COL) throw EInvalidOperation(u"SQL_RESULT_COL is no parameter mode");
  if (AValue != FParamType) FFlagsUpdated = false;
  FParamType = AValue;
}

// ---------------------------------------------------------------------------------------------
// TODBCVariableList

TODBCVariableList::TODBCVariableList(TODBCStatementBase* AOwner, bool AParameters)
    : FOwner(AOwner), FParameters(AParameters) {}

TODBCVariableList::~TODBCVariableList() { Clear(); }

// Takes ownership; the returned pointer is good until Clear. FListIndex is the variable's place in
// the page buffers' arrays and offsets, which are built in list order, so the order must not
// change while buffers are allocated.
TODBCVariable* TODBCVariableList::Add(std::unique_ptr<TODBCVariable> AVar) {
  if (AVar->GetIsParameter() != FParameters)
    throw EInvalidOperation(FParameters ? u"a parameter list takes parameters only" : u"a column list takes columns only");
  AVar->FList = this;
  AVar->FListIndex = static_cast<int>(FList.size());
  FList.push_back(std::move(AVar));
  return FList.back().get();
}

// The buffer goes first, because FreeBuffers walks the variables to release their long blocks.
// With the variables gone those blocks could not be found.
void TODBCVariableList::Clear() {
  if (FBuffer) FBuffer->FreeBuffers();
  FBuffer.reset();
  FList.clear();
  FHasLateBindedVars = false;
}

// Allocates the buffers for ARowCount rows and binds the variables to them. If they are already
// allocated for that many rows it returns at once, without binding again. The class of buffer is
// chosen by the first call and kept until Clear.
void TODBCVariableList::Bind(TODBCPageBufferClass APageBufferClass, SQLULEN ARowCount, bool AFixedLenOnly) {
  if (FList.empty()) throw EInvalidOperation(u"no variables to bind");
  if (!FBuffer) FBuffer = APageBufferClass(this);
  if (FBuffer->GetIsAllocated() && FBuffer->GetRowCount() == ARowCount) return;
  // Freeing must come before the new row count, since the long blocks are released row by row for
  // the old count. Binding comes last, as it needs the addresses that allocation gives out.
  FBuffer->FreeBuffers();
  FBuffer->SetRowCount(ARowCount);
  FBuffer->AllocBuffers();
  Rebind(AFixedLenOnly);
  UpdateHasLateBindedVars();
}

// With AFixedLenOnly, character and binary variables are left unbound unless they carry input,
// which the driver needs in any case.
void TODBCVariableList::Rebind(bool AFixedLenOnly) {
  FFixedLenOnly = AFixedLenOnly;
  for (auto& var : FList) {
    const SQLSMALLINT c = var->GetCDataType();
    if (AFixedLenOnly && (c == SQL_C_CHAR || c == SQL_C_WCHAR || c == SQL_C_BINARY) &&
        var->GetParamType() != SQL_PARAM_INPUT && var->GetParamType() != SQL_PARAM_INPUT_OUTPUT)
      continue;
    var->Bind();
  }
}

// Has to run after UpdateFlags has settled each variable's late binding, which is why Bind calls
// it at the end.
void TODBCVariableList::UpdateHasLateBindedVars() {
  FHasLateBindedVars = std::any_of(FList.begin(), FList.end(), [](const auto& v) { return v->GetLateBinding(); });
}

// ---------------------------------------------------------------------------------------------
// Page buffers

TODBCPageBuffer::TODBCPageBuffer(TODBCVariableList* AVarList) : FRowStatusArr(2), FVariableList(AVarList) {}

TODBCPageBuffer::~TODBCPageBuffer() = default;

// At least one row is kept, so 0 is stored as 1. Assigning may move the status array, and the
// driver learns its new address only through SetStmtAttributes.
void TODBCPageBuffer::SetRowCount(SQLULEN AValue) {
  FRowCount = std::max<SQLULEN>(AValue, 1);
  FRowStatusArr.assign(FRowCount + 1, 0);
}

// The driver keeps the addresses of the status array and of FRowsProcessed and writes to them at
// each fetch or execution, so both must stay in place meanwhile. Parameter arrays are announced
// only where the statement supports them.
void TODBCPageBuffer::SetStmtAttributes() {
  TODBCStatementBase* stmt = FVariableList->GetOwner();
  if (!FVariableList->GetParameters()) {
    stmt->SetROW_ARRAY_SIZE(FRowCount);
    stmt->SetROW_STATUS_PTR(FRowStatusArr.data());
    stmt->SetROWS_FETCHED_PTR(&FRowsProcessed);
  } else if (stmt->GetParamSetSupported()) {
    stmt->SetSQLULenAttribute(SQL_ATTR_PARAMSET_SIZE, FRowCount);
    stmt->SetPUSmIntAttribute(SQL_ATTR_PARAM_STATUS_PTR, FRowStatusArr.data());
    stmt->SetPSQLULenAttribute(SQL_ATTR_PARAMS_PROCESSED_PTR, &FRowsProcessed);
  }
}

// Derived classes call this last: PointVariables asks their GetDataPtr for addresses, so their
// memory must already exist.
void TODBCPageBuffer::AllocBuffers() {
  FIsAllocated = true;
  FShifted = 0;
  PointVariables();
  SetStmtAttributes();
}

// Needs FLocalBuffer, the long flag and FRowCount as they were at allocation, so it must run
// before FreeBuffers resets them.
void TODBCPageBuffer::FreeLongBlocks() {
  for (int i = 0; i < FVariableList->Count(); ++i) {
    TODBCVariable* var = FVariableList->Items(i);
    if (!var->GetLongData() || var->FLocalBuffer == nullptr) continue;
    for (SQLULEN row = 0; row < FRowCount; ++row) var->FreeLongData(static_cast<SQLLEN>(row));
  }
}

// Does nothing unless buffers are allocated, so Bind can call it every time. The memory of the
// slots belongs to the derived classes, which release it after this has finished.
void TODBCPageBuffer::FreeBuffers() {
  if (!FIsAllocated) return;
  TODBCStatementBase* stmt = FVariableList->GetOwner();
  UnShift();
  if (!FVariableList->GetParameters() && stmt->GetHandle() != SQL_NULL_HANDLE) {
    const bool ignoring = stmt->GetIgnoreErrors();
    // Detaches the driver from FRowsProcessed. Errors are ignored for this one call because the
    // cleanup has to go on, and the previous setting is put back.
    stmt->SetIgnoreErrors(true);
    stmt->SetROWS_FETCHED_PTR(nullptr);
    stmt->SetIgnoreErrors(ignoring);
  }
  FreeLongBlocks();
  for (int i = 0; i < FVariableList->Count(); ++i) FVariableList->Items(i)->FCutValues.clear();
  FRowCount = 1;
  FRowsProcessed = 0;
  FIsAllocated = false;
  for (int i = 0; i < FVariableList->Count(); ++i) {
    FVariableList->Items(i)->FLocalBuffer = nullptr;
    FVariableList->Items(i)->FLocalBufIndicator = nullptr;
    FVariableList->Items(i)->FBinded = false;
  }
}

// Moves the address bound with the driver by ARows rows, so the next fetch lands further on in the
// page. GetDataPtr subtracts FShifted again, so row numbers stay counted from the start: after a
// shift by 10, row 12 is the second row past FLocalBuffer. Only variables already bound are bound
// again.
void TODBCPageBuffer::ShiftBuffersPtr(SQLLEN ARows) {
  FShifted += ARows;
  PointVariables();
  for (int i = 0; i < FVariableList->Count(); ++i) {
    TODBCVariable* var = FVariableList->Items(i);
    if (var->GetBinded()) var->InternalBind();
  }
}

// Copies slot and indicator of each bound variable. Unbound ones are skipped, since a fetch put
// nothing into their slots.
void TODBCPageBuffer::CopyBoundRow(SQLLEN AFrom, SQLLEN ATo) {
  for (int i = 0; i < FVariableList->Count(); ++i) {
    TODBCVariable* var = FVariableList->Items(i);
    if (!var->GetBinded()) continue;
    SQLLEN* fromInd = nullptr;
    SQLLEN* toInd = nullptr;
    void* from = nullptr;
    void* to = nullptr;
    GetDataPtr(var, AFrom, fromInd, from);
    GetDataPtr(var, ATo, toInd, to);
    std::memcpy(to, from, static_cast<size_t>(var->SlotSize()));
    *toInd = *fromInd;
  }
}

// Column-wise

TODBCColWiseBuffer::~TODBCColWiseBuffer() = default;

std::unique_ptr<TODBCPageBuffer> TODBCColWiseBuffer::Make(TODBCVariableList* AList) {
  return std::make_unique<TODBCColWiseBuffer>(AList);
}

void TODBCColWiseBuffer::SetStmtAttributes() {
  TODBCStatementBase* stmt = FVariableList->GetOwner();
  if (!FVariableList->GetParameters()) {
    const bool ignoring = stmt->GetIgnoreErrors();
    // Column-wise binding is the ODBC default, so a driver that refuses the attribute still works
    // as needed and its error is ignored.
    stmt->SetIgnoreErrors(true);
    stmt->SetROW_BIND_TYPE(SQL_BIND_BY_COLUMN);
    stmt->SetIgnoreErrors(ignoring);
  }
  TODBCPageBuffer::SetStmtAttributes();
}

// Each variable has two arrays, values and indicators, with one entry per row. UpdateFlags comes
// before SlotSize, because the size of a slot follows from it.
void TODBCColWiseBuffer::AllocBuffers() {
  FArrays.clear();
  for (int i = 0; i < FVariableList->Count(); ++i) {
    TODBCVariable* var = FVariableList->Items(i);
    var->UpdateFlags();
    TArrays arrays;
    const auto bytes = static_cast<size_t>(var->SlotSize()) * FRowCount;
    // Zeroed memory makes each long-data slot a null pointer, which FreeLongData and
    // ResizeLongData take as no block. At least one byte is allocated even for an empty slot.
    arrays.FValues.reset(new unsigned char[std::max<size_t>(bytes, 1)]());  // long-data slots empty
    arrays.FIndicators.reset(new SQLLEN[FRowCount]);
    // Rows count as NULL until the driver or SetData writes them.
    std::fill_n(arrays.FIndicators.get(), FRowCount, SQL_NULL_DATA);
    FArrays.push_back(std::move(arrays));
  }
  TODBCPageBuffer::AllocBuffers();
}

// The base class runs first: it finds the long blocks through pointers stored in these arrays.
void TODBCColWiseBuffer::FreeBuffers() {
  TODBCPageBuffer::FreeBuffers();
  FArrays.clear();
}

// Works in two ways. While PointVariables has set FLocalBuffer to null, the address comes from the
// arrays and ARow counts from their start. Otherwise it is computed from FLocalBuffer, which
// stands at row FShifted: with a shift of 10 and slots of 4 bytes, row 12 lies 8 bytes on.
void TODBCColWiseBuffer::GetDataPtr(const TODBCVariable* AVar, SQLLEN ARow, SQLLEN*& AInd, void*& AData) {
  if (AVar->FLocalBuffer == nullptr) {  // pointing the variables at the arrays
    const TArrays& arrays = FArrays[static_cast<size_t>(AVar->FListIndex)];
    AInd = arrays.FIndicators.get() + ARow;
    AData = arrays.FValues.get() + ARow * AVar->SlotSize();
    return;
  }
  const SQLLEN row = ARow - FShifted;
  AInd = AVar->FLocalBufIndicator + row;
  AData = static_cast<unsigned char*>(AVar->FLocalBuffer) + row * AVar->SlotSize();
}

// The bytes one row takes over all arrays, each value with its indicator.
SQLLEN TODBCColWiseBuffer::RowSize() const {
  SQLLEN size = 0;
  for (int i = 0; i < FVariableList->Count(); ++i)
    size += FVariableList->Items(i)->SlotSize() + static_cast<SQLLEN>(sizeof(SQLLEN));
  return size;
}

// Row-wise

TODBCRowWiseBuffer::~TODBCRowWiseBuffer() = default;

std::unique_ptr<TODBCPageBuffer> TODBCRowWiseBuffer::Make(TODBCVariableList* AList) {
  return std::make_unique<TODBCRowWiseBuffer>(AList);
}

// The row size as bind type tells the driver to step every value and indicator by that many bytes
// from row to row. FRowSize must therefore be complete, which is why AllocBuffers calls the base
// class last.
void TODBCRowWiseBuffer::SetStmtAttributes() {
  TODBCStatementBase* stmt = FVariableList->GetOwner();
  if (!FVariableList->GetParameters())
    stmt->SetROW_BIND_TYPE(static_cast<SQLULEN>(FRowSize));
  else if (stmt->GetParamSetSupported())
    stmt->SetSQLULenAttribute(SQL_ATTR_PARAM_BIND_TYPE, static_cast<SQLULEN>(FRowSize));
  TODBCPageBuffer::SetStmtAttributes();
}

// Lays a row out as value, padding and indicator for each variable in turn. A 5-byte slot is
// padded to 8 and its indicator adds 8, so the next variable starts 16 bytes on. Rounding to 8
// keeps the values and indicators of all rows aligned.
void TODBCRowWiseBuffer::AllocBuffers() {
  constexpr SQLLEN align = 8;
  FOffsets.clear();
  FRowSize = 0;
  for (int i = 0; i < FVariableList->Count(); ++i) {
    TODBCVariable* var = FVariableList->Items(i);
    var->UpdateFlags();
    FOffsets.push_back(FRowSize);
    FRowSize += (var->SlotSize() + align - 1) / align * align + static_cast<SQLLEN>(sizeof(SQLLEN));
  }
  FCommonBuffer.reset(new unsigned char[static_cast<size_t>(std::max<SQLLEN>(PageSize(), 1))]());
  for (SQLULEN row = 0; row < FRowCount; ++row)
    for (int i = 0; i < FVariableList->Count(); ++i) {
      // Indicators lie between the values, so they are set one by one. Left at zero they would
      // mean a value of length 0 instead of NULL.
      SQLLEN* ind;
      void* data;
      GetDataPtr(FVariableList->Items(i), static_cast<SQLLEN>(row), ind, data);
      *ind = SQL_NULL_DATA;
    }
  TODBCPageBuffer::AllocBuffers();
}

void TODBCRowWiseBuffer::FreeBuffers() {
  TODBCPageBuffer::FreeBuffers();
  FCommonBuffer.reset();
  FOffsets.clear();
  FRowSize = 0;
}

// Rows are FRowSize apart for every variable, and FOffsets gives the place within the row. As in
// the column-wise class, a null FLocalBuffer selects the lookup from the start of the memory.
void TODBCRowWiseBuffer::GetDataPtr(const TODBCVariable* AVar, SQLLEN ARow, SQLLEN*& AInd, void*& AData) {
  constexpr SQLLEN align = 8;
  unsigned char* slot;
  if (AVar->FLocalBuffer != nullptr) {
    slot = static_cast<unsigned char*>(AVar->FLocalBuffer) + (ARow - FShifted) * FRowSize;
  } else {  // pointing the variables at their rows
    slot = FCommonBuffer.get() + ARow * FRowSize + FOffsets[static_cast<size_t>(AVar->FListIndex)];
  }
  AData = slot;
  // The indicator follows the padded value. The rounding must be the same as in AllocBuffers, or
  // the indicator would be looked for inside a neighbour's data.
  AInd = reinterpret_cast<SQLLEN*>(slot + (AVar->SlotSize() + align - 1) / align * align);
}

// FLocalBuffer is cleared first so that GetDataPtr computes the address from the allocated memory
// and not from the old position. The result for row FShifted becomes the address that InternalBind
// hands to the driver.
void TODBCPageBuffer::PointVariables() {
  for (int i = 0; i < FVariableList->Count(); ++i) {
    TODBCVariable* var = FVariableList->Items(i);
    var->FLocalBuffer = nullptr;
    SQLLEN* ind;
    void* data;
    GetDataPtr(var, FShifted, ind, data);
    var->FLocalBuffer = data;
    var->FLocalBufIndicator = ind;
  }
}

// ---------------------------------------------------------------------------------------------
// TODBCSelectItem

TODBCSelectItem::TODBCSelectItem(TODBCStatementBase* AStmt, SQLSMALLINT AColNum) : FStmt(AStmt), FPosition(AColNum) {
  // Describes one result column through SQLDescribeCol and then corrects what drivers report, so
  // that the size and scale can be used for a TODBCVariable. A failing description raises through
  // Check.
  TODBCConnection* connection = AStmt->GetConnection();
  const SQLSMALLINT chars =
      connection && connection->GetMAX_COLUMN_NAME_LEN() > 127 ? static_cast<SQLSMALLINT>(connection->GetMAX_COLUMN_NAME_LEN()) : 128;
  std::vector<SQLWCHAR> name(static_cast<size_t>(chars) + 1);
  SQLSMALLINT nameLen = 0;
  AStmt->Check(AStmt->GetLib()->FSQLDescribeCol(AStmt->GetHandle(), static_cast<SQLUSMALLINT>(AColNum), name.data(),
                                                chars, &nameLen, &FSQLDataType, &FColumnSize, &FScale, &FNullable));
  // The driver may report the full length of a name it had to cut, so the length is limited to the
  // buffer. Nulls counted at the end are removed.
  size_t n = static_cast<size_t>(std::clamp<SQLSMALLINT>(nameLen, 0, chars));
  while (n > 0 && name[n - 1] == 0) --n;
  FName.assign(reinterpret_cast<const char16_t*>(name.data()), n);
  const TQXRDBMSKind kind = connection ? connection->GetRdbmsKind() : TQXRDBMSKind::mkOther;
  const bool varying = FSQLDataType == SQL_VARCHAR || FSQLDataType == SQL_VARBINARY || FSQLDataType == SQL_WVARCHAR;
  // SQL Server describes its max, XML and UDT columns with size 0. Marking them unlimited keeps
  // UpdateFlags from taking 0 for an unknown size and giving them a short default buffer.
  if (kind == TQXRDBMSKind::mkMSSQL && FColumnSize == 0 &&
      (varying || FSQLDataType == SQL_SS_UDT || FSQLDataType == SQL_SS_XML))
    FColumnSize = C_ODBCUnlimited;
  else if (kind == TQXRDBMSKind::mkMSAccess && FColumnSize == 2147483598 && varying)
    FColumnSize = 255;
  // For an interval the two fields are to hold the precision of the leading field and of the
  // fractional seconds, so they are read from the column's attributes.
  if (FSQLDataType >= SQL_INTERVAL_YEAR && FSQLDataType <= SQL_INTERVAL_MINUTE_TO_SECOND) {
    FColumnSize = static_cast<SQLULEN>(GetDATETIME_INTERVAL_PRECISION());
    FScale = static_cast<SQLSMALLINT>(GetIntAttrSilent(SQL_DESC_PRECISION));
  }
  // The scale cannot exceed the digits: a size of 5 with scale 7 is taken as scale 5. A negative
  // scale counts as 0 in the test and is left as reported.
  if (IsNumericSQL(FSQLDataType) && static_cast<SQLULEN>(std::max<SQLSMALLINT>(FScale, 0)) > FColumnSize)
    FScale = static_cast<SQLSMALLINT>(FColumnSize);
}

SQLLEN TODBCSelectItem::GetIntAttr(SQLUSMALLINT AAttr) { return FStmt->ColAttributeInt(FPosition, AAttr); }
SQLSMALLINT TODBCSelectItem::GetSmallintAttr(SQLUSMALLINT AAttr) { return FStmt->ColAttributeSmallint(FPosition, AAttr); }
SQLLEN TODBCSelectItem::GetIntAttrSilent(SQLUSMALLINT AAttr) { return FStmt->ColAttributeIntSilent(FPosition, AAttr); }
SQLSMALLINT TODBCSelectItem::GetSmallintAttrSilent(SQLUSMALLINT AAttr) {
  return FStmt->ColAttributeSmallintSilent(FPosition, AAttr);
}
String TODBCSelectItem::GetStrAttr(SQLUSMALLINT AAttr) { return FStmt->ColAttributeString(FPosition, AAttr); }

bool TODBCSelectItem::IsFixedLen() const {
  return FSQLDataType == SQL_CHAR || FSQLDataType == SQL_WCHAR || FSQLDataType == SQL_BINARY ||
         FSQLDataType == SQL_GUID || FSQLDataType == C_SQL_GRAPHIC;
}

SQLLEN TODBCSelectItem::GetROWVER() { return GetIntAttrSilent(35); }

}  // namespace Quonix
