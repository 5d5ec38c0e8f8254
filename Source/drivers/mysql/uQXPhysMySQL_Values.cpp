// How the MySQL driver describes result columns and converts the texts of the text protocol:
// column texts into the library's values, parameter values into literals.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "RtlDateTime.h"
#include "RtlString.h"
#include "uQXPhysManager_Fetch.h"
#include "uQXPhysMySQL.h"
#include "uQXStanUtil.h"

namespace Quonix {

namespace {

using DT = TQXDataType;
using Attr = TQXDataAttribute;

// Server versions from which literals change.
constexpr int64_t CVersion41 = 401000000;
constexpr int64_t CVersion50 = 500000000;
constexpr int64_t CVersionUtf8mb4 = 505003000;
// The binary character set.
constexpr unsigned CBinaryCharset = 63;

bool IsBlobType(enum_field_types AType) { return AType >= MYSQL_TYPE_TINY_BLOB && AType <= MYSQL_TYPE_BLOB; }

String ColumnText(const TQXMySQLValueContext& ACtx, const char* AText) {
  if (!AText) return String();
  return ACtx.Session ? ACtx.Session->GetEncoder().Decode(AText) : Utf8Decode(AText);
}

// The texts of the errors: the column text as it came, cut to what a message holds.
String ShownText(const char* AData, uint32_t ALen) {
  constexpr uint32_t CShown = 64;
  return Utf8Decode(std::string_view(AData, std::min(ALen, CShown)));
}

[[noreturn]] void RaiseValueError(const TQXMySQLValueContext& ACtx, int ACode, const String& AColName,
                                  const char* AData, uint32_t ALen, const char16_t* ATypeName) {
  QXException(ACtx.OwningObj, MySQLLayers(), ACode, {AColName, ShownText(AData, ALen), String(ATypeName)});
  QXAssertionFailed("an error handler cleared a MySQL value error", __FILE__, __LINE__);
}

// Reads the fixed-form date and time texts; every position is checked against the text's
// length, so a short or malformed text fails rather than reading past it.
class TTextReader {
 public:
  TTextReader(const char* AData, uint32_t ALen) : FData(AData), FLen(ALen) {}
  bool AtEnd() const { return FPos >= FLen; }
  uint32_t Left() const { return FLen - FPos; }
  // Exactly ACount digits.
  bool Digits(uint32_t ACount, uint32_t& AValue) {
    if (Left() < ACount) return false;
    AValue = 0;
    for (uint32_t i = 0; i < ACount; ++i) {
      const char c = FData[FPos + i];
      if (c < '0' || c > '9') return false;
      AValue = AValue * 10 + static_cast<uint32_t>(c - '0');
    }
    FPos += ACount;
    return true;
  }
  // One or more digits, at most AMax of them (the value must fit 64 bits).
  bool SomeDigits(uint32_t AMax, uint64_t& AValue, uint32_t& ACount) {
    AValue = 0;
    ACount = 0;
    while (!AtEnd() && FData[FPos] >= '0' && FData[FPos] <= '9') {
      if (++ACount > AMax) return false;
      AValue = AValue * 10 + static_cast<uint64_t>(FData[FPos++] - '0');
    }
    return ACount > 0;
  }
  bool Char(char AChar) {
    if (AtEnd() || FData[FPos] != AChar) return false;
    ++FPos;
    return true;
  }
  // "." and one to six digits of a second's fraction, as milliseconds; nothing when no "."
  // follows.
  bool Fraction(uint32_t& AMSecs) {
    AMSecs = 0;
    if (!Char('.')) return true;
    uint64_t digits;
    uint32_t count;
    if (!SomeDigits(6, digits, count)) return false;
    for (; count < 6; ++count) digits *= 10;
    AMSecs = static_cast<uint32_t>(digits / 1000);
    return true;
  }

 private:
  const char* FData;
  uint32_t FLen;
  uint32_t FPos = 0;
};

// "YYYY-MM-DD" into the stamp.
bool ReadDate(TTextReader& AReader, TSQLTimeStamp& AStamp) {
  uint32_t y, m, d;
  if (!AReader.Digits(4, y) || !AReader.Char('-') || !AReader.Digits(2, m) || !AReader.Char('-') ||
      !AReader.Digits(2, d))
    return false;
  AStamp.Year = static_cast<int16_t>(y);
  AStamp.Month = static_cast<uint16_t>(m);
  AStamp.Day = static_cast<uint16_t>(d);
  return true;
}

// "YYYY-MM-DD", optionally " hh:mm:ss" and a fraction, and nothing after.
bool ReadDateTime(TTextReader& AReader, TSQLTimeStamp& AStamp) {
  if (!ReadDate(AReader, AStamp)) return false;
  if (AReader.AtEnd()) return true;
  uint32_t h, n, s, ms;
  if (!AReader.Char(' ') || !AReader.Digits(2, h) || !AReader.Char(':') || !AReader.Digits(2, n) ||
      !AReader.Char(':') || !AReader.Digits(2, s) || !AReader.Fraction(ms))
    return false;
  AStamp.Hour = static_cast<uint16_t>(h);
  AStamp.Minute = static_cast<uint16_t>(n);
  AStamp.Second = static_cast<uint16_t>(s);
  AStamp.Fractions = ms;
  return AReader.AtEnd();
}

// The compact time stamps of old servers: a year of four digits (length 14 or 8) or two, then
// month, day, hour, minute and second of two digits each, as far as the text goes.
bool ReadCompactStamp(const char* AData, uint32_t ALen, TSQLTimeStamp& AStamp) {
  TTextReader reader(AData, ALen);
  uint32_t v;
  if (!reader.Digits(ALen == 14 || ALen == 8 ? 4 : 2, v)) return false;
  AStamp.Year = static_cast<int16_t>(v);
  uint16_t* parts[] = {&AStamp.Month, &AStamp.Day, &AStamp.Hour, &AStamp.Minute, &AStamp.Second};
  for (uint16_t* part : parts) {
    if (reader.AtEnd()) break;
    if (!reader.Digits(2, v)) return false;
    *part = static_cast<uint16_t>(v);
  }
  return reader.AtEnd();
}

bool IsZeroDate(const TSQLTimeStamp& AStamp) { return AStamp.Year == 0 && AStamp.Month == 0 && AStamp.Day == 0; }

// Trailing blanks off a fixed-length column's text under StrsTrim.
template <class C>
uint32_t TrimmedLength(const TQXMySQLValueContext& ACtx, TQXDataAttributes AAttrs, const C* AData, uint32_t ALen) {
  if (ACtx.StrsTrim && AAttrs.Contains(Attr::caFixedLen))
    while (ALen > 0 && AData[ALen - 1] == C(' ')) --ALen;
  return ALen;
}

void Append(RawByteString& AOut, const char* AText) { AOut.append(AText); }

template <class... A>
void AppendF(RawByteString& AOut, const char* AFormat, A... AArgs) {
  char buf[64];
  const int n = std::snprintf(buf, sizeof buf, AFormat, AArgs...);
  AOut.append(buf, static_cast<size_t>(n));
}

// The decimal digits of an integer, a minus before a negative one.
template <class T>
void AppendInteger(RawByteString& AOut, T AValue) {
  char buf[24];
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, AValue);
  AOut.append(buf, r.ptr);
}

// "'" + the bytes escaped by the client + "'", after AIntroducer (may be empty).
void AppendQuoted(const TQXMySQLValueContext& ACtx, RawByteString& AOut, const char* AIntroducer, const char* AData,
                  size_t ALen) {
  RawByteString escaped;
  escaped.resize(2 * ALen + 1);
  const unsigned long n = ACtx.Session->EscapeString(escaped.data(), AData, static_cast<unsigned long>(ALen));
  escaped.resize(n);
  AOut.append(AIntroducer);
  AOut.push_back('\'');
  AOut.append(escaped);
  AOut.push_back('\'');
}

const char* Utf8Introducer(const TQXMySQLValueContext& ACtx) {
  return ACtx.ServerVersion >= CVersionUtf8mb4 ? "_utf8mb4" : "_utf8";
}

void AppendStamp(RawByteString& AOut, const TSQLTimeStamp& ATs) {
  AppendF(AOut, "'%.4d-%.2d-%.2d %.2d:%.2d:%.2d.%.6d'", ATs.Year, ATs.Month, ATs.Day, ATs.Hour, ATs.Minute,
          ATs.Second, static_cast<int>(ATs.Fractions) * 1000);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The context

void TQXMySQLValueContext::SetFormat(const TQXFormatOptions& AOptions) {
  MaxStringSize = AOptions.GetMaxStringSize();
  MaxBcdPrecision = AOptions.GetMaxBcdPrecision();
  MaxBcdScale = AOptions.GetMaxBcdScale();
  StrsTrim = AOptions.GetStrsTrim();
  StrsEmpty2Null = AOptions.GetStrsEmpty2Null();
}

void TQXMySQLValueContext::SetSession(TMySQLSession* ASession) {
  Session = ASession;
  ServerVersion = ASession->GetServerVersion();
  UTF8 = ASession->GetEncoder().GetEncoding() == TQXEncoding::ecUTF8;
  CharBytes = 1;
  if (UTF8) {
    MY_CHARSET_INFO info;
    ASession->GetCharacterSetInfo(info);
    // A client without the character set's description: the widest UTF-8 character.
    CharBytes = info.mbmaxlen ? info.mbmaxlen : 4;
  }
}

// ---------------------------------------------------------------------------------------------
// Describing columns

void QXMySQLColumnType(const TQXMySQLValueContext& ACtx, const TMySQLFieldInfo& AInfo, TQXDataType& AType,
                       uint32_t& ALen, int32_t& APrec, int32_t& AScale, TQXDataAttributes& AAttrs) {
  const bool isUnsigned = (AInfo.Flags & UNSIGNED_FLAG) != 0;
  const bool isBinary =
      (AInfo.Flags & BINARY_FLAG) != 0 && (AInfo.CharsetNr == CBinaryCharset || AInfo.CharsetNr == 0);
  const auto len = static_cast<uint32_t>(std::min<unsigned long>(AInfo.Length, UINT32_MAX));
  ALen = 0;
  APrec = 0;
  AScale = 0;
  auto integer = [&](DT AUnsigned, DT ASigned) {
    AType = isUnsigned ? AUnsigned : ASigned;
    APrec = static_cast<int32_t>(len);
  };
  // Text columns: a memo or blob beyond MaxStringSize, else a string of the column's width.
  auto text = [&](bool AFixed) {
    if (len > ACtx.MaxStringSize) {
      AType = isBinary ? DT::dtBlob : ACtx.UTF8 ? DT::dtWideMemo : DT::dtMemo;
      AAttrs.Include(Attr::caBlobData);
      return;
    }
    AType = isBinary ? DT::dtByteString : ACtx.UTF8 ? DT::dtWideString : DT::dtAnsiString;
    ALen = AType == DT::dtWideString ? len / std::max(1u, ACtx.CharBytes) : len;
    if (AFixed) AAttrs.Include(Attr::caFixedLen);
  };
  switch (AInfo.Type) {
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
      APrec = static_cast<int32_t>(len) - (AInfo.Decimals > 0 ? 1 : 0) - (isUnsigned ? 0 : 1);
      AScale = static_cast<int32_t>(AInfo.Decimals);
      // An integer type only where it holds every value of the width (an unsigned width is all
      // digits; a signed one counts the sign): a UInt32 holds all of 9 digits, not all of 10.
      if (AInfo.Decimals == 0 && isUnsigned && len <= 19)
        AType = len <= 2 ? DT::dtByte : len <= 4 ? DT::dtUInt16 : len <= 9 ? DT::dtUInt32 : DT::dtUInt64;
      else if (AInfo.Decimals == 0 && !isUnsigned && len <= 19)
        AType = len <= 2 ? DT::dtSByte : len <= 4 ? DT::dtInt16 : len <= 9 ? DT::dtInt32 : DT::dtInt64;
      else
        AType = APrec <= ACtx.MaxBcdPrecision && AScale <= ACtx.MaxBcdScale ? DT::dtBCD : DT::dtFmtBCD;
      break;
    case MYSQL_TYPE_TINY:
      if (len == 1 && ACtx.TinyIntFormat == DT::dtBoolean) {
        AType = DT::dtBoolean;
        APrec = 1;
      } else {
        integer(DT::dtByte, DT::dtSByte);
      }
      break;
    case MYSQL_TYPE_SHORT: integer(DT::dtUInt16, DT::dtInt16); break;
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_INT24: integer(DT::dtUInt32, DT::dtInt32); break;
    case MYSQL_TYPE_LONGLONG: integer(DT::dtUInt64, DT::dtInt64); break;
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE:
      AType = len == 12 ? DT::dtSingle : DT::dtDouble;
      APrec = static_cast<int32_t>(len);
      AScale = static_cast<int32_t>(AInfo.Decimals);
      break;
    case MYSQL_TYPE_NULL:
      AType = (AInfo.Flags & NUM_FLAG) ? DT::dtInt32 : ACtx.UTF8 ? DT::dtWideString : DT::dtAnsiString;
      break;
    case MYSQL_TYPE_TIMESTAMP:
      AType = DT::dtDateTimeStamp;
      AAttrs.Include(Attr::caRowVersion);
      AAttrs.Include(Attr::caAllowNull);
      break;
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE: AType = DT::dtDate; break;
    case MYSQL_TYPE_TIME: AType = DT::dtTime; break;
    case MYSQL_TYPE_DATETIME: AType = DT::dtDateTime; break;
    case MYSQL_TYPE_YEAR: AType = DT::dtUInt16; break;
    case MYSQL_TYPE_BIT:
      if (len == 1) {
        AType = DT::dtBoolean;
      } else {
        AType = DT::dtByteString;
        ALen = (len + 7) / 8;
        AAttrs.Include(Attr::caFixedLen);
      }
      break;
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_ENUM:
    case MYSQL_TYPE_SET:
    case MYSQL_TYPE_VAR_STRING: text(false); break;
    case MYSQL_TYPE_STRING: text(true); break;
    default: AType = DT::dtUnknown; break;
  }
}

bool QXMySQLDescribeColumn(const TQXMySQLValueContext& ACtx, TMySQLResult& AResult, unsigned AIndex,
                           const TQXFormatOptions* AMapOptions, TQXPhysDataColumnInfo& AColInfo) {
  if (AIndex >= AResult.GetFieldCount()) return false;
  TMySQLFieldInfo info;
  AResult.GetFields(AIndex)->GetInfo(info);
  // A computed string: the server marks it binary whatever it holds, in bytes of the
  // connection's character set.
  if ((!info.SrcName || !*info.SrcName) && info.Type == MYSQL_TYPE_VAR_STRING && (info.Flags & BINARY_FLAG)) {
    info.Flags &= ~static_cast<unsigned>(BINARY_FLAG);
    if (ACtx.UTF8) info.Length *= ACtx.CharBytes;
  }
  AColInfo.FSourceID = static_cast<int>(AIndex) + 1;
  AColInfo.FSourceName = ColumnText(ACtx, info.Name);
  AColInfo.FOriginColName = ColumnText(ACtx, info.SrcName);
  AColInfo.FOriginTabName.FCatalog = ColumnText(ACtx, info.DB);
  AColInfo.FOriginTabName.FObject = ColumnText(ACtx, info.Table);
  AColInfo.FAttrs = {};
  AColInfo.FForceAddOpts = {};
  if (!(info.Flags & NOT_NULL_FLAG)) AColInfo.FAttrs.Include(Attr::caAllowNull);
  if (!IsBlobType(info.Type)) AColInfo.FAttrs.Include(Attr::caSearchable);
  if (info.Flags & AUTO_INCREMENT_FLAG) {
    AColInfo.FAttrs.Include(Attr::caAutoInc);
    AColInfo.FAttrs.Include(Attr::caAllowNull);
    AColInfo.FForceAddOpts.Include(TQXDataOption::coAfterInsChanged);
  }
  uint32_t len;
  int32_t prec, scale;
  QXMySQLColumnType(ACtx, info, AColInfo.FSourceType, len, prec, scale, AColInfo.FAttrs);
  AColInfo.FLen = static_cast<int>(len);
  AColInfo.FPrec = prec;
  AColInfo.FScale = scale;
  AColInfo.FType = AColInfo.FSourceType;
  if (AMapOptions) {
    uint32_t destLen = len;
    AMapOptions->ResolveDataType(AColInfo.FSourceName, AColInfo.FSourceType, len, prec, scale, AColInfo.FType,
                                 destLen, true);
    AColInfo.FLen = static_cast<int>(destLen);
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Column texts to values

namespace {

// Eight characters as the number they write, when all are digits: the digits of each byte, then
// pairs, quadruples and the two halves joined by one multiplication each (the bytes in memory
// order, so on little-endian machines only).
bool EightDigits(const char* AText, uint64_t& AValue) {
  uint64_t v;
  std::memcpy(&v, AText, 8);
  if (((v & 0xF0F0F0F0F0F0F0F0) | (((v + 0x0606060606060606) & 0xF0F0F0F0F0F0F0F0) >> 4)) != 0x3333333333333333)
    return false;
  v = (v & 0x0F0F0F0F0F0F0F0F) * 2561 >> 8;
  v = (v & 0x00FF00FF00FF00FF) * 6553601 >> 16;
  AValue = (v & 0x0000FFFF0000FFFF) * 42949672960001 >> 32;
  return true;
}

// Whole text as an integer of ASize bytes into ATarget; false, writing nothing, when it is not
// one or does not fit.
bool FitsInteger(const char* AData, uint32_t ALen, void* ATarget, int ASize, bool AUnsigned) {
  const char* end = AData + ALen;
  // What the server sends: plain digits, a minus before a signed value. Up to 19 digits cannot
  // overflow 64 bits, so they are summed straight; longer texts take the checked reader below.
  const char* p = AData;
  const bool negative = !AUnsigned && p != end && *p == '-';
  if (negative) ++p;
  if (p != end && end - p <= 19) {
    uint64_t v = 0;
    if constexpr (std::endian::native == std::endian::little) {
      for (uint64_t eight; end - p >= 8; p += 8) {
        if (!EightDigits(p, eight)) return false;
        v = v * 100000000 + eight;
      }
    }
    for (; p != end; ++p) {
      const unsigned digit = static_cast<unsigned char>(*p) - unsigned{'0'};
      if (digit > 9) return false;
      v = v * 10 + digit;
    }
    if (AUnsigned) {
      if (ASize < 8 && v >> (8 * ASize) != 0) return false;
      std::memcpy(ATarget, &v, static_cast<size_t>(ASize));
      return true;
    }
    const uint64_t limit = uint64_t{1} << (8 * ASize - 1);
    if (v > (negative ? limit : limit - 1)) return false;
    const int64_t s = negative ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
    std::memcpy(ATarget, &s, static_cast<size_t>(ASize));
    return true;
  }
  if (AUnsigned) {
    uint64_t v;
    const std::from_chars_result r = std::from_chars(AData, end, v);
    if (r.ec != std::errc() || r.ptr != end || (ASize < 8 && v >> (8 * ASize) != 0)) return false;
    std::memcpy(ATarget, &v, static_cast<size_t>(ASize));
    return true;
  }
  int64_t v;
  const std::from_chars_result r = std::from_chars(AData, end, v);
  if (r.ec != std::errc() || r.ptr != end) return false;
  if (ASize < 8) {
    const int64_t limit = int64_t{1} << (8 * ASize - 1);
    if (v < -limit || v >= limit) return false;
  }
  std::memcpy(ATarget, &v, static_cast<size_t>(ASize));
  return true;
}

// The milliseconds of a date-time read from its fields: the date's day number times a day plus
// the time of day, as encoding the date-time and taking its milliseconds gives them, without the
// round trip through the fraction of a day. Impossible parts raise as that encoding does.
double StampMSecs(const TSQLTimeStamp& ATs) {
  const TDateTime date = EncodeDate(ATs.Year, ATs.Month, ATs.Day);
  if (ATs.Hour >= 24 || ATs.Minute >= 60 || ATs.Second >= 60 || ATs.Fractions >= 1000)
    EncodeTime(ATs.Hour, ATs.Minute, ATs.Second, static_cast<int>(ATs.Fractions));
  const int64_t time = ((int64_t{ATs.Hour} * 60 + ATs.Minute) * 60 + ATs.Second) * 1000 + ATs.Fractions;
  return static_cast<double>((static_cast<int64_t>(date.Value) + DateDelta) * MSecsPerDay + time);
}

}  // namespace

bool QXMySQLTextToValue(const TQXMySQLValueContext& ACtx, const String& AColName, const char* AData, uint32_t ALen,
                        TQXDataAttributes AAttrs, TQXDataType AType, void*& AValue, uint32_t& AValueLen,
                        bool& ANotNull) {
  ANotNull = true;
  TQXBuffer& buffer = ACtx.Session->GetBuffer();
  auto room = [&](uint32_t ASize) {
    AValue = buffer.Check(std::max<uint32_t>(2 * ALen + 2, std::max<uint32_t>(ASize, sizeof(TSQLTimeStamp))));
    AValueLen = ASize;
    return AValue;
  };
  auto bad = [&](const char16_t* ATypeName) {
    RaiseValueError(ACtx, C_QXMySQLBadValue, AColName, AData, ALen, ATypeName);
  };
  auto range = [&](const char16_t* ATypeName) {
    RaiseValueError(ACtx, C_QXMySQLValueOutOfRange, AColName, AData, ALen, ATypeName);
  };
  // Numbers are short: read from a zero-terminated copy.
  auto number = [&]() { return std::string(AData, ALen); };
  auto integer = [&](int ASize, bool AUnsigned, const char16_t* ATypeName) {
    void* target = room(static_cast<uint32_t>(ASize));
    // The server's plain digits read at once when they fit the type; anything else (signs,
    // blanks, a value beyond the type, no number) takes the general reader, which says why.
    if (FitsInteger(AData, ALen, target, ASize, AUnsigned)) return;
    try {
      QXStr2Int(AData, static_cast<int>(ALen), target, ASize, AUnsigned);
    } catch (const EQXException& e) {
      // A value beyond the type the column's display width chose: named after the column.
      if (e.GetQXCode() == 43) range(ATypeName);
      throw;
    }
  };
  auto stamp = [&](TSQLTimeStamp& ATs, const char16_t* ATypeName) {
    TTextReader reader(AData, ALen);
    if (!ReadDateTime(reader, ATs)) bad(ATypeName);
  };
  switch (AType) {
    case DT::dtBoolean: {
      const int16_t v = ALen > 0 && AData[0] != 0 && AData[0] != '0' ? -1 : 0;
      std::memcpy(room(2), &v, 2);
      return true;
    }
    case DT::dtSByte: integer(1, false, u"ShortInt"); return true;
    case DT::dtInt16: integer(2, false, u"SmallInt"); return true;
    case DT::dtInt32: integer(4, false, u"Integer"); return true;
    case DT::dtInt64: integer(8, false, u"Int64"); return true;
    case DT::dtByte: integer(1, true, u"Byte"); return true;
    case DT::dtUInt16: integer(2, true, u"Word"); return true;
    case DT::dtUInt32: integer(4, true, u"LongWord"); return true;
    case DT::dtUInt64: integer(8, true, u"UInt64"); return true;
    case DT::dtSingle:
    case DT::dtDouble:
    case DT::dtExtended: {
      if (AType == DT::dtDouble) {
        // Read straight as a double: through the long double the text is rounded twice, and now
        // and then the double is a bit off the server's. A text it does not read whole takes the
        // general path, which tells why.
        double d = 0;
        const std::from_chars_result r = std::from_chars(AData, AData + ALen, d);
        if (r.ec == std::errc() && r.ptr == AData + ALen) {
          std::memcpy(room(8), &d, 8);
          return true;
        }
      }
      Extended v = 0;
      if (!QXStr2Float(number().c_str(), v, '.')) bad(u"Float");
      if (AType == DT::dtSingle) {
        if (std::isfinite(v) && std::fabs(v) > std::numeric_limits<float>::max()) range(u"Single");
        const float f = static_cast<float>(v);
        std::memcpy(room(4), &f, 4);
      } else if (AType == DT::dtDouble) {
        const double d = static_cast<double>(v);
        std::memcpy(room(8), &d, 8);
      } else {
        std::memcpy(room(sizeof(Extended)), &v, sizeof(Extended));
      }
      return true;
    }
    case DT::dtCurrency: {
      Currency c;
      if (!QXStr2Curr(number().c_str(), c, '.')) bad(u"Currency");
      std::memcpy(room(sizeof c), &c, sizeof c);
      return true;
    }
    case DT::dtBCD:
    case DT::dtFmtBCD: {
      TBcd bcd;
      try {
        QXStr2BCD(AData, static_cast<int>(ALen), bcd, '.');
      } catch (const EQXException& e) {
        // DECIMAL(65) holds a digit more than a BCD.
        if (e.GetQXCode() == 43) range(u"BCD");
        throw;
      }
      std::memcpy(room(sizeof bcd), &bcd, sizeof bcd);
      return true;
    }
    case DT::dtDateTime: {
      TSQLTimeStamp ts;
      stamp(ts, u"DateTime");
      if (IsZeroDate(ts)) {
        ANotNull = false;
        return true;
      }
      const double ms = StampMSecs(ts);
      std::memcpy(room(8), &ms, 8);
      return true;
    }
    case DT::dtTime: {
      // The server's TIME runs from -838:59:59 to 838:59:59, hours of any number of digits.
      TTextReader reader(AData, ALen);
      const bool negative = reader.Char('-');
      uint64_t h;
      uint32_t hourDigits, m, s, ms;
      if (!reader.SomeDigits(10, h, hourDigits) || !reader.Char(':') || !reader.Digits(2, m) || !reader.Char(':') ||
          !reader.Digits(2, s) || !reader.Fraction(ms) || !reader.AtEnd() || m > 59 || s > 59)
        bad(u"Time");
      const uint64_t total = ((h * 60 + m) * 60 + s) * 1000 + ms;
      if (total > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) range(u"Time");
      const int32_t v = negative ? -static_cast<int32_t>(total) : static_cast<int32_t>(total);
      std::memcpy(room(4), &v, 4);
      return true;
    }
    case DT::dtDate: {
      TSQLTimeStamp ts;
      TTextReader reader(AData, ALen);
      if (!ReadDate(reader, ts) || !reader.AtEnd()) bad(u"Date");
      if (IsZeroDate(ts)) {
        ANotNull = false;
        return true;
      }
      const int32_t d = QXSQLTimeStamp2Date(ts);
      std::memcpy(room(4), &d, 4);
      return true;
    }
    case DT::dtDateTimeStamp: {
      TSQLTimeStamp ts;
      if (ALen >= 19)
        stamp(ts, u"DateTimeStamp");
      else if (!ReadCompactStamp(AData, ALen, ts))
        bad(u"DateTimeStamp");
      if (IsZeroDate(ts)) {
        ts = TSQLTimeStamp();
        ANotNull = false;
      }
      std::memcpy(room(sizeof ts), &ts, sizeof ts);
      return true;
    }
    case DT::dtAnsiString:
    case DT::dtMemo: {
      // The session's set, when it is not UTF-8, as the process's ANSI text.
      void* text = const_cast<char*>(AData);
      if (ACtx.Session && ACtx.Session->GetEncoder().HasCharset())
        ALen = static_cast<uint32_t>(ACtx.Session->GetEncoder().FromCharset(AData, static_cast<int32_t>(ALen), text));
      AValue = text;
      AValueLen = TrimmedLength(ACtx, AAttrs, static_cast<const char*>(text), ALen);
      ANotNull = !(AValueLen == 0 && ACtx.StrsEmpty2Null);
      return true;
    }
    case DT::dtWideString:
    case DT::dtWideMemo: {
      AValue = nullptr;
      const int32_t n = ACtx.Session->GetEncoder().Decode(AData, static_cast<int32_t>(ALen), AValue,
                                                         TQXEncoding::ecUTF16, TQXEncoding::ecDefault);
      AValueLen = TrimmedLength(ACtx, AAttrs, static_cast<const WideChar*>(AValue), static_cast<uint32_t>(n));
      ANotNull = !(AValueLen == 0 && ACtx.StrsEmpty2Null);
      return true;
    }
    case DT::dtByteString:
    case DT::dtBlob:
      AValue = const_cast<char*>(AData);
      AValueLen = ALen;
      ANotNull = !(ALen == 0 && ACtx.StrsEmpty2Null);
      return true;
    default: return false;
  }
}

// ---------------------------------------------------------------------------------------------
// Binary result rows

namespace {

// A text column's buffer holds this much at most; longer values are read whole when they come.
constexpr unsigned long CTextBuffer = 65536;
// Texts of unknown width start with this much room.
constexpr unsigned long CTextMin = 64;

// The bytes of an integer type's value (a Boolean's too); 0 for other types.
uint32_t IntegerSize(DT AType) {
  switch (AType) {
    case DT::dtSByte: case DT::dtByte: return 1;
    case DT::dtBoolean: case DT::dtInt16: case DT::dtUInt16: return 2;
    case DT::dtInt32: case DT::dtUInt32: return 4;
    case DT::dtInt64: case DT::dtUInt64: return 8;
    default: return 0;
  }
}

// The client's form for a column of field type AField described as source type ASource: the
// integers, floating-point numbers and date-times of their own type, all else as text.
enum_field_types BoundType(enum_field_types AField, DT ASource) {
  switch (AField) {
    case MYSQL_TYPE_TINY: case MYSQL_TYPE_SHORT: case MYSQL_TYPE_LONG: case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONGLONG: case MYSQL_TYPE_YEAR:
      return IntegerSize(ASource) ? MYSQL_TYPE_LONGLONG : MYSQL_TYPE_STRING;
    // FLOAT and DOUBLE with a fixed number of decimals are read as the server rounds their text.
    case MYSQL_TYPE_DOUBLE: return ASource == DT::dtDouble ? MYSQL_TYPE_DOUBLE : MYSQL_TYPE_STRING;
    case MYSQL_TYPE_FLOAT: return ASource == DT::dtSingle ? MYSQL_TYPE_FLOAT : MYSQL_TYPE_STRING;
    case MYSQL_TYPE_DATE: case MYSQL_TYPE_NEWDATE:
      return ASource == DT::dtDate ? MYSQL_TYPE_DATE : MYSQL_TYPE_STRING;
    case MYSQL_TYPE_DATETIME: return ASource == DT::dtDateTime ? MYSQL_TYPE_DATETIME : MYSQL_TYPE_STRING;
    case MYSQL_TYPE_TIMESTAMP: return ASource == DT::dtDateTimeStamp ? MYSQL_TYPE_TIMESTAMP : MYSQL_TYPE_STRING;
    case MYSQL_TYPE_TIME: return ASource == DT::dtTime ? MYSQL_TYPE_TIME : MYSQL_TYPE_STRING;
    default: return MYSQL_TYPE_STRING;
  }
}

// The fields of a client's date-time, milliseconds of its microseconds.
TSQLTimeStamp StampOf(const MYSQL_TIME& ATime) {
  TSQLTimeStamp ts;
  ts.Year = static_cast<int16_t>(ATime.year);
  ts.Month = static_cast<uint16_t>(ATime.month);
  ts.Day = static_cast<uint16_t>(ATime.day);
  ts.Hour = static_cast<uint16_t>(ATime.hour);
  ts.Minute = static_cast<uint16_t>(ATime.minute);
  ts.Second = static_cast<uint16_t>(ATime.second);
  ts.Fractions = static_cast<uint32_t>(ATime.second_part / 1000);
  return ts;
}

}  // namespace

void TQXMySQLBinaryRow::Bind(TMySQLStatement& AStmt, TMySQLResult& AMeta,
                             const std::vector<TQXPhysDataColumnInfo>& AInfos) {
  const size_t count = AInfos.size();
  FColumns.assign(count, TColumn());
  FBinds.assign(count, MYSQL_BIND());
  size_t size = 0;
  for (size_t i = 0; i < count; ++i) {
    TMySQLFieldInfo info;
    AMeta.GetFields(static_cast<unsigned>(i))->GetInfo(info);
    MYSQL_BIND& bind = FBinds[i];
    TColumn& column = FColumns[i];
    bind.buffer_type = BoundType(info.Type, AInfos[i].FSourceType);
    switch (bind.buffer_type) {
      case MYSQL_TYPE_LONGLONG:
        column.Kind = TKind::Integer;
        bind.buffer_length = sizeof(int64_t);
        bind.is_unsigned = (info.Flags & UNSIGNED_FLAG) != 0;
        break;
      case MYSQL_TYPE_DOUBLE: column.Kind = TKind::Double; bind.buffer_length = sizeof(double); break;
      case MYSQL_TYPE_FLOAT: column.Kind = TKind::Float; bind.buffer_length = sizeof(float); break;
      case MYSQL_TYPE_STRING:
        column.Kind = TKind::Text;
        bind.buffer_length = std::clamp(info.Length, CTextMin, CTextBuffer);
        break;
      default: column.Kind = TKind::Time; bind.buffer_length = sizeof(MYSQL_TIME); break;
    }
    column.Offset = size;
    // Every buffer starts on an 8-byte boundary: the client writes integers and MYSQL_TIME there.
    size += (bind.buffer_length + 7) & ~size_t{7};
  }
  FData.assign(size, 0);
  for (size_t i = 0; i < count; ++i) {
    MYSQL_BIND& bind = FBinds[i];
    TColumn& column = FColumns[i];
    bind.buffer = FData.data() + column.Offset;
    bind.length = &column.Length;
    bind.is_null = &column.IsNull;
  }
  AStmt.BindResult(FBinds.data());
}

bool TQXMySQLBinaryRow::GetValue(const TQXMySQLValueContext& ACtx, TMySQLStatement& AStmt, unsigned AIndex,
                                 const TQXPhysDataColumnInfo& AInfo, void*& AValue, uint32_t& AValueLen,
                                 bool& ANotNull) {
  TColumn& column = FColumns[AIndex];
  char* data = FData.data() + column.Offset;
  ANotNull = true;
  TQXBuffer& buffer = ACtx.Session->GetBuffer();
  auto put = [&](const void* ASource, uint32_t ASize) {
    AValue = buffer.Check(std::max<uint32_t>(ASize, sizeof(TSQLTimeStamp)));
    std::memcpy(AValue, ASource, ASize);
    AValueLen = ASize;
  };
  // Numbers are handed on in their buffers, which hold them until the next fetch.
  auto inPlace = [&](uint32_t ASize, uint32_t ABufferSize) {
    AValue = data + (std::endian::native == std::endian::big ? ABufferSize - ASize : 0);
    AValueLen = ASize;
  };
  switch (column.Kind) {
    case TKind::Integer:
      if (AInfo.FSourceType == DT::dtBoolean) {
        int64_t v;
        std::memcpy(&v, data, sizeof v);
        const int16_t b = v != 0 ? -1 : 0;
        put(&b, 2);
      } else {
        // The source type is as wide as the column's type: the 64-bit value's low bytes are it.
        inPlace(IntegerSize(AInfo.FSourceType), sizeof(int64_t));
      }
      return true;
    case TKind::Double: inPlace(sizeof(double), sizeof(double)); return true;
    case TKind::Float: inPlace(sizeof(float), sizeof(float)); return true;
    case TKind::Time: {
      MYSQL_TIME t;
      std::memcpy(&t, data, sizeof t);
      TSQLTimeStamp ts = StampOf(t);
      switch (AInfo.FSourceType) {
        case DT::dtDateTime: {
          if (IsZeroDate(ts)) {
            ANotNull = false;
            return true;
          }
          const double ms = StampMSecs(ts);
          put(&ms, 8);
          return true;
        }
        case DT::dtDate: {
          if (IsZeroDate(ts)) {
            ANotNull = false;
            return true;
          }
          const int32_t d = QXSQLTimeStamp2Date(ts);
          put(&d, 4);
          return true;
        }
        case DT::dtDateTimeStamp:
          if (IsZeroDate(ts)) {
            ts = TSQLTimeStamp();
            ANotNull = false;
          }
          put(&ts, sizeof ts);
          return true;
        default: {
          // TIME: hours beyond a day, as the text's; beyond what the milliseconds hold, the same
          // error as for the text.
          const uint64_t hours = uint64_t{t.day} * 24 + t.hour;
          const uint64_t total = ((hours * 60 + t.minute) * 60 + t.second) * 1000 + t.second_part / 1000;
          if (total > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
            char text[40];
            const int n = std::snprintf(text, sizeof text, "%s%02llu:%02u:%02u", t.neg ? "-" : "",
                                        static_cast<unsigned long long>(hours), t.minute, t.second);
            RaiseValueError(ACtx, C_QXMySQLValueOutOfRange, AInfo.FSourceName, text, static_cast<uint32_t>(n),
                            u"Time");
          }
          const int32_t v = t.neg ? -static_cast<int32_t>(total) : static_cast<int32_t>(total);
          put(&v, 4);
          return true;
        }
      }
    }
    case TKind::Text: break;
  }
  const MYSQL_BIND& bind = FBinds[AIndex];
  if (column.Length > bind.buffer_length) {
    // Longer than the buffer: the whole text into a buffer of its own.
    column.Long.resize(column.Length);
    MYSQL_BIND whole = bind;
    whole.buffer = column.Long.data();
    whole.buffer_length = column.Length;
    unsigned long length = 0;
    whole.length = &length;
    AStmt.FetchColumn(whole, AIndex);
    data = column.Long.data();
  }
  return QXMySQLTextToValue(ACtx, AInfo.FSourceName, data, static_cast<uint32_t>(column.Length), AInfo.FAttrs,
                            AInfo.FSourceType, AValue, AValueLen, ANotNull);
}

TQXMySQLBinaryRow::TStore TQXMySQLBinaryRow::StoreKind(const TQXMySQLValueContext& ACtx, unsigned AIndex,
                                                        const TQXPhysDataColumnInfo& AInfo, DT ADest) const {
  const DT type = AInfo.FSourceType;
  if (ADest != type) return TStore::None;
  switch (FColumns[AIndex].Kind) {
    case TKind::Integer:
      switch (IntegerSize(type)) {
        case 1: return TStore::Int8;
        // A Boolean's two bytes are -1 or 0, not the value's.
        case 2: return type == DT::dtBoolean ? TStore::None : TStore::Int16;
        case 4: return TStore::Int32;
        case 8: return TStore::Int64;
        default: return TStore::None;
      }
    case TKind::Double: return TStore::Double;
    case TKind::Float: return TStore::Single;
    case TKind::Time:
      switch (type) {
        case DT::dtDate: return TStore::Date;
        case DT::dtDateTime: return TStore::DateTime;
        case DT::dtDateTimeStamp: return TStore::TimeStamp;
        default: return TStore::None;
      }
    case TKind::Text: break;
  }
  // The text reader cuts trailing blanks off fixed-width texts, and converts the bytes of a
  // character set other than UTF-8.
  const bool trimmed = ACtx.StrsTrim && AInfo.FAttrs.Contains(TQXDataAttribute::caFixedLen);
  switch (type) {
    case DT::dtByteString: case DT::dtBlob: return TStore::Bytes;
    case DT::dtAnsiString: case DT::dtMemo:
      return trimmed || ACtx.Session->GetEncoder().HasCharset() ? TStore::None : TStore::Bytes;
    case DT::dtWideString: case DT::dtWideMemo:
      return trimmed || !ACtx.UTF8 ? TStore::None : TStore::Ascii;
    default: return TStore::None;
  }
}

bool TQXMySQLBinaryRow::Store(const TQXMySQLValueContext& ACtx, TStore AKind, unsigned AIndex, TQXDatSRow* ARow,
                              uint8_t* ABuffer, const TQXDatSFetchPlace& APlace, int AColumn) const {
  const TColumn& column = FColumns[AIndex];
  const char* data = FData.data() + column.Offset;
  // An integer's low bytes are its value.
  auto integer = [&](auto AValue) {
    std::memcpy(&AValue, data + (std::endian::native == std::endian::big ? 8 - sizeof AValue : 0), sizeof AValue);
    QXStoreFetchedFixed(ARow, ABuffer, APlace, AColumn, AValue);
    return true;
  };
  auto fixed = [&](auto AValue) {
    std::memcpy(&AValue, data, sizeof AValue);
    QXStoreFetchedFixed(ARow, ABuffer, APlace, AColumn, AValue);
    return true;
  };
  auto stamp = [&](TSQLTimeStamp& ATs) {
    MYSQL_TIME t;
    std::memcpy(&t, data, sizeof t);
    ATs = StampOf(t);
    return !IsZeroDate(ATs);
  };
  TSQLTimeStamp ts;
  switch (AKind) {
    case TStore::None: return false;
    case TStore::Int8: return integer(int8_t{});
    case TStore::Int16: return integer(int16_t{});
    case TStore::Int32: return integer(int32_t{});
    case TStore::Int64: return integer(int64_t{});
    case TStore::Single: return fixed(float{});
    case TStore::Double: return fixed(double{});
    case TStore::Date:
      if (!stamp(ts)) return false;
      QXStoreFetchedFixed(ARow, ABuffer, APlace, AColumn, QXSQLTimeStamp2Date(ts));
      return true;
    case TStore::DateTime:
      if (!stamp(ts)) return false;
      QXStoreFetchedFixed(ARow, ABuffer, APlace, AColumn, StampMSecs(ts));
      return true;
    case TStore::TimeStamp:
      if (!stamp(ts)) return false;
      QXStoreFetchedFixed(ARow, ABuffer, APlace, AColumn, ts);
      return true;
    case TStore::Bytes:
    case TStore::Ascii: break;
  }
  const auto length = static_cast<uint32_t>(column.Length);
  if (column.Length > FBinds[AIndex].buffer_length || (length == 0 && ACtx.StrsEmpty2Null)) return false;
  if (AKind == TStore::Ascii)
    return QXStoreFetchedAscii(ARow, ABuffer, APlace, AColumn, reinterpret_cast<const uint8_t*>(data), length);
  QXStoreFetchedBlock(ARow, ABuffer, APlace, AColumn, data, length);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Parameter values to literals

bool QXMySQLParamValueToSQL(const TQXMySQLValueContext& ACtx, const void* AValue, uint32_t ALen, TQXDataType AType,
                            RawByteString& ALiteral) {
  ALiteral.clear();
  auto read = [AValue](auto& AOut) {
    std::memcpy(&AOut, AValue, sizeof AOut);
    return AOut;
  };
  switch (AType) {
    case DT::dtBoolean: {
      int16_t v;
      const bool b = read(v) != 0;
      Append(ALiteral, ACtx.ServerVersion < CVersion50 ? (b ? "1" : "0") : (b ? "TRUE" : "FALSE"));
      return true;
    }
    case DT::dtSByte: { int8_t v; AppendInteger(ALiteral, read(v)); return true; }
    case DT::dtInt16: { int16_t v; AppendInteger(ALiteral, read(v)); return true; }
    case DT::dtInt32: { int32_t v; AppendInteger(ALiteral, read(v)); return true; }
    case DT::dtInt64: { int64_t v; AppendInteger(ALiteral, read(v)); return true; }
    case DT::dtByte: { uint8_t v; AppendInteger(ALiteral, read(v)); return true; }
    case DT::dtUInt16: { uint16_t v; AppendInteger(ALiteral, read(v)); return true; }
    case DT::dtUInt32: { uint32_t v; AppendInteger(ALiteral, read(v)); return true; }
    case DT::dtUInt64: { uint64_t v; AppendInteger(ALiteral, read(v)); return true; }
    case DT::dtSingle: { float v; ALiteral = Utf8Encode(QXFloat2Str(read(v), u'.', 8)); return true; }
    case DT::dtDouble: {
      // The shortest text that reads back as the same double (up to 17 digits; 16 would alter
      // some, round 0.1 + 0.2 to 0.3 and overflow the largest), always with an exponent: the
      // server reads such a literal as a double, never as an exact decimal.
      double v;
      char buf[32];
      const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, read(v), std::chars_format::scientific);
      ALiteral.assign(buf, r.ptr);
      return true;
    }
    case DT::dtExtended: { Extended v; ALiteral = Utf8Encode(QXFloat2Str(read(v), u'.', 20)); return true; }
    case DT::dtCurrency: {
      Currency v;
      char buf[C_QX_CurrStrBufLen];
      int n = C_QX_CurrStrBufLen;
      QXCurr2Str(buf, n, read(v), '.');
      ALiteral.assign(buf, static_cast<size_t>(n));
      return true;
    }
    case DT::dtBCD:
    case DT::dtFmtBCD: {
      TBcd v;
      char buf[C_QX_BcdStrBufLen];
      int n = C_QX_BcdStrBufLen;
      QXBCD2Str(buf, n, read(v), '.');
      ALiteral.assign(buf, static_cast<size_t>(n));
      return true;
    }
    case DT::dtDateTime: {
      double ms;
      AppendStamp(ALiteral, QXDateTime2SQLTimeStamp(QXMSecs2DateTime(read(ms))));
      return true;
    }
    case DT::dtTime: {
      // Hours as many as the value holds (the server's TIME goes beyond a day).
      int32_t v;
      const int64_t ms = read(v);
      const int64_t a = ms < 0 ? -ms : ms;
      AppendF(ALiteral, "'%s%.2lld:%.2lld:%.2lld.%.6lld'", ms < 0 ? "-" : "", static_cast<long long>(a / 3600000),
              static_cast<long long>(a / 60000 % 60), static_cast<long long>(a / 1000 % 60),
              static_cast<long long>(a % 1000 * 1000));
      return true;
    }
    case DT::dtDate: {
      int32_t d;
      const TSQLTimeStamp ts = QXDate2SQLTimeStamp(read(d));
      AppendF(ALiteral, "'%.4d-%.2d-%.2d'", ts.Year, ts.Month, ts.Day);
      return true;
    }
    case DT::dtDateTimeStamp: {
      TSQLTimeStamp ts;
      read(ts);
      if (ACtx.ServerVersion < CVersion41)
        AppendF(ALiteral, "'%.4d%.2d%.2d%.2d%.2d%.2d'", ts.Year, ts.Month, ts.Day, ts.Hour, ts.Minute, ts.Second);
      else
        AppendStamp(ALiteral, ts);
      return true;
    }
    case DT::dtAnsiString:
    case DT::dtMemo:
      if (ALen == 0 && ACtx.StrsEmpty2Null)
        Append(ALiteral, "NULL");
      else
        // ANSI text is UTF-8 here: marked so, the server converts it into whatever set the
        // session or the column has.
        AppendQuoted(ACtx, ALiteral, Utf8Introducer(ACtx), static_cast<const char*>(AValue), ALen);
      return true;
    case DT::dtWideString:
    case DT::dtWideMemo:
    case DT::dtXML: {
      if (ALen == 0 && ACtx.StrsEmpty2Null) {
        Append(ALiteral, "NULL");
        return true;
      }
      const RawByteString utf8 = Utf8Encode(StringView(static_cast<const WideChar*>(AValue), ALen));
      AppendQuoted(ACtx, ALiteral, Utf8Introducer(ACtx), utf8.data(), utf8.size());
      return true;
    }
    case DT::dtByteString:
    case DT::dtBlob: {
      if (ALen == 0 && ACtx.StrsEmpty2Null) {
        Append(ALiteral, "NULL");
        return true;
      }
      static constexpr char CHex[] = "0123456789ABCDEF";
      const auto* p = static_cast<const uint8_t*>(AValue);
      ALiteral.reserve(2 * ALen + 3);
      Append(ALiteral, "x'");
      for (uint32_t i = 0; i < ALen; ++i) {
        ALiteral.push_back(CHex[p[i] >> 4]);
        ALiteral.push_back(CHex[p[i] & 15]);
      }
      ALiteral.push_back('\'');
      return true;
    }
    default: return false;
  }
}

}  // namespace Quonix

namespace Quonix {

// ---------------------------------------------------------------------------------------------
// Parameter arrays

namespace {

// A value bound where it lies, not in the arrays' bytes.
constexpr size_t CKept = static_cast<size_t>(-1);

// The bytes the client's request gives the length of a value of ALen bytes.
size_t LengthBytes(size_t ALen) { return ALen < 251 ? 1 : ALen < 65536 ? 3 : ALen < (size_t{1} << 24) ? 4 : 9; }

// A decimal's text as the server reads a decimal: digits with a sign and a point, no exponent.
bool IsPlainDecimal(const RawByteString& AText) {
  return !AText.empty() && std::all_of(AText.begin(), AText.end(), [](char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.';
  });
}

}  // namespace

void TQXMySQLParamArrays::Start(size_t AMarkers, size_t ARows) {
  FRows = ARows;
  FColumns.resize(AMarkers);
  FBytes.clear();
  for (TColumn& column : FColumns) {
    column.Indicators.assign(ARows, STMT_INDICATOR_NULL);
    column.Offsets.clear();
    column.Lengths.clear();
  }
}

bool TQXMySQLParamArrays::SetColumnType(const TQXMySQLValueContext& ACtx, size_t AMarker, TQXDataType AType) {
  TColumn& column = FColumns[AMarker];
  column.Source = AType;
  column.Unsigned = false;
  column.Width = 0;
  switch (AType) {
    case DT::dtByte: column.Unsigned = true; [[fallthrough]];
    case DT::dtBoolean:
    case DT::dtSByte: column.Type = MYSQL_TYPE_TINY; column.Width = 1; break;
    case DT::dtUInt16: column.Unsigned = true; [[fallthrough]];
    case DT::dtInt16: column.Type = MYSQL_TYPE_SHORT; column.Width = 2; break;
    case DT::dtUInt32: column.Unsigned = true; [[fallthrough]];
    case DT::dtInt32: column.Type = MYSQL_TYPE_LONG; column.Width = 4; break;
    case DT::dtUInt64: column.Unsigned = true; [[fallthrough]];
    case DT::dtInt64: column.Type = MYSQL_TYPE_LONGLONG; column.Width = 8; break;
    case DT::dtDouble: column.Type = MYSQL_TYPE_DOUBLE; column.Width = 8; break;
    case DT::dtSingle: case DT::dtExtended: case DT::dtCurrency: case DT::dtBCD: case DT::dtFmtBCD:
      column.Type = MYSQL_TYPE_NEWDECIMAL;
      break;
    case DT::dtDateTimeStamp:
      // The stamp literal of servers before 4.1 is no text a string parameter would equal.
      if (ACtx.ServerVersion < CVersion41) return false;
      [[fallthrough]];
    case DT::dtDateTime: case DT::dtTime: case DT::dtDate:
    case DT::dtAnsiString: case DT::dtMemo: case DT::dtWideString: case DT::dtWideMemo: case DT::dtXML:
      column.Type = MYSQL_TYPE_STRING;
      break;
    case DT::dtByteString: case DT::dtBlob: column.Type = MYSQL_TYPE_BLOB; break;
    default: return false;
  }
  if (column.Width) {
    column.Fixed.resize(FRows * column.Width);
  } else {
    column.Offsets.resize(FRows);
    column.Lengths.resize(FRows);
    column.Pointers.resize(FRows);
  }
  return true;
}

void TQXMySQLParamArrays::PutBytes(TColumn& AColumn, size_t ARow, const char* AData, size_t ALen) {
  AColumn.Offsets[ARow] = FBytes.size();
  AColumn.Lengths[ARow] = static_cast<unsigned long>(ALen);
  FBytes.insert(FBytes.end(), AData, AData + ALen);
}

bool TQXMySQLParamArrays::SetValue(const TQXMySQLValueContext& ACtx, size_t AMarker, size_t ARow, const void* AValue,
                                   uint32_t ALen, bool AKept) {
  TColumn& column = FColumns[AMarker];
  const auto* data = static_cast<const char*>(AValue);
  switch (column.Source) {
    case DT::dtBoolean: {
      int16_t v;
      std::memcpy(&v, AValue, sizeof v);
      column.Fixed[ARow] = v != 0 ? 1 : 0;
      break;
    }
    case DT::dtSByte: case DT::dtByte: case DT::dtInt16: case DT::dtUInt16: case DT::dtInt32: case DT::dtUInt32:
    case DT::dtInt64: case DT::dtUInt64: case DT::dtDouble:
      std::memcpy(column.Fixed.data() + ARow * column.Width, AValue, column.Width);
      break;
    case DT::dtAnsiString: case DT::dtMemo: case DT::dtByteString: case DT::dtBlob:
      if (ALen == 0 && ACtx.StrsEmpty2Null) return true;
      if (AKept) {
        column.Offsets[ARow] = CKept;
        column.Pointers[ARow] = const_cast<char*>(data);
        column.Lengths[ARow] = ALen;
      } else {
        PutBytes(column, ARow, data, ALen);
      }
      break;
    case DT::dtWideString: case DT::dtWideMemo: case DT::dtXML: {
      if (ALen == 0 && ACtx.StrsEmpty2Null) return true;
      FText = Utf8Encode(StringView(static_cast<const WideChar*>(AValue), ALen));
      PutBytes(column, ARow, FText.data(), FText.size());
      break;
    }
    default: {
      // Decimals and date-times: the text of their literal, without its quotes.
      QXMySQLParamValueToSQL(ACtx, AValue, ALen, column.Source, FText);
      if (column.Type == MYSQL_TYPE_NEWDECIMAL) {
        if (!IsPlainDecimal(FText)) return false;
        PutBytes(column, ARow, FText.data(), FText.size());
      } else {
        const bool quoted = FText.size() >= 2 && FText.front() == '\'' && FText.back() == '\'';
        PutBytes(column, ARow, FText.data() + (quoted ? 1 : 0), FText.size() - (quoted ? 2 : 0));
      }
      break;
    }
  }
  column.Indicators[ARow] = STMT_INDICATOR_NONE;
  return true;
}

size_t TQXMySQLParamArrays::RowBytes(size_t ARow) const {
  size_t bytes = 0;
  for (const TColumn& column : FColumns) {
    ++bytes;
    if (column.Indicators[ARow] == STMT_INDICATOR_NULL) continue;
    if (column.Width)
      bytes += column.Width;
    else
      bytes += LengthBytes(column.Lengths[ARow]) + column.Lengths[ARow];
  }
  return bytes;
}

void TQXMySQLParamArrays::Bind(TMySQLStatement& AStmt, size_t AFirst, size_t ACount) {
  FBinds.assign(FColumns.size(), MYSQL_BIND());
  for (size_t i = 0; i < FColumns.size(); ++i) {
    TColumn& column = FColumns[i];
    MYSQL_BIND& bind = FBinds[i];
    bind.buffer_type = column.Type;
    bind.is_unsigned = column.Unsigned;
    bind.u.indicator = column.Indicators.data() + AFirst;
    if (column.Width) {
      bind.buffer = column.Fixed.data() + AFirst * column.Width;
      continue;
    }
    // Values of any length: an array of their addresses, made now that the bytes stay put.
    for (size_t row = AFirst; row < AFirst + ACount; ++row)
      if (column.Offsets[row] != CKept) column.Pointers[row] = FBytes.data() + column.Offsets[row];
    bind.buffer = column.Pointers.data() + AFirst;
    bind.length = column.Lengths.data() + AFirst;
  }
  AStmt.BindParams(FBinds.data());
}

}  // namespace Quonix
