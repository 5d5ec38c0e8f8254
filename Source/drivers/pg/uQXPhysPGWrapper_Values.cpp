// The value formats of PostgreSQL: binary wire values to library values and back, the server's
// text output read as values, and the trace texts of library values.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "RtlDateTime.h"
#include "RtlLocale.h"
#include "RtlNumber.h"
#include "uQXStanConst.h"
#include "uQXPhysPGWrapper.h"

namespace Quonix {

namespace {

// Identifiers the conversions know.
enum : uint32_t {
  // A type added here also needs its place in KindOf or in the switches of ReadBinary, ReadText,
  // QX2PgData and DumpQXValue. An identifier that none of them handles ends in an internal error,
  // or in a value error when it arrives as text.
  COidBool = 16, COidBytea = 17, COidChar = 18, COidName = 19, COidInt8 = 20, COidInt2 = 21, COidInt4 = 23,
  COidRegproc = 24, COidText = 25, COidOid = 26, COidTid = 27, COidXid = 28, COidCid = 29, COidXml = 142,
  COidSmgr = 210, COidCidr = 650, COidFloat4 = 700, COidFloat8 = 701, COidAbstime = 702, COidReltime = 703,
  COidUnknown = 705, COidMoney = 790, COidMacaddr = 829, COidInet = 869, COidAclitem = 1033, COidBpchar = 1042,
  COidVarchar = 1043, COidDate = 1082, COidTime = 1083, COidTimestamp = 1114, COidTimestamptz = 1184,
  COidInterval = 1186, COidTimetz = 1266, COidBit = 1560, COidVarbit = 1562, COidNumeric = 1700,
  COidRefcursor = 1790, COidRegprocedure = 2202, COidRegtype = 2206, COidAny = 2276, COidVoid = 2278,
  COidUuid = 2950
};

// ReadBinary branches on this kind before it looks at the identifier: the first three kinds are
// handled as a group, and Other goes on to a case of its own.
enum class TKind { String, Bytes, Number, Other };

// How a type moves: texts, binary values copied unchanged, numbers of reversed byte order, the rest.
TKind KindOf(uint32_t AOid) {
  switch (AOid) {
    case COidChar: case COidName: case COidText: case COidXml: case COidUnknown: case COidAclitem:
    case COidBpchar: case COidVarchar: case COidRefcursor: case COidVoid:
      return TKind::String;
    case COidBytea: case COidCidr: case COidMacaddr: case COidInet: case COidAny:
      return TKind::Bytes;
    case COidInt8: case COidInt2: case COidInt4: case COidRegproc: case COidOid: case COidTid: case COidXid:
    case COidCid: case COidSmgr: case COidFloat4: case COidFloat8:
      return TKind::Number;
    default:
      // The range takes in the identifiers between regprocedure and regtype that have no name of
      // their own above. ReadText spells the same range out as COidRegprocedure + 1 to + 3, so the
      // two must be changed together.
      return AOid >= COidRegprocedure && AOid <= COidRegtype ? TKind::Number : TKind::Other;
  }
}

// For mistakes of the program, not of the server's data. The file and line reported are those of
// this helper, whoever calls it, so AWhat has to be distinctive enough to find the place.
[[noreturn]] void InternalError(const char* AWhat) { QXAssertionFailed(AWhat, __FILE__, __LINE__); }

// Big-endian integers of the wire.
uint64_t GetBE(const uint8_t* p, int n) {
  // Shifting byte by byte gives the same result on any processor and asks for no alignment, which
  // matters because wire values start at arbitrary addresses. n may be at most 8; the result is
  // not sign-extended, so signed readers cast it to their own width.
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}
void PutBE(uint8_t* p, uint64_t v, int n) {
  // Fills from the last byte backwards and drops whatever lies above n bytes. A negative number
  // can therefore be passed sign-extended to 64 bits: -2 written with n = 2 gives FF FE.
  for (int i = n - 1; i >= 0; --i, v >>= 8) p[i] = static_cast<uint8_t>(v);
}
void Reverse(const void* ASrc, void* ADest, uint32_t n) {
  auto* s = static_cast<const uint8_t*>(ASrc);
  auto* d = static_cast<uint8_t*>(ADest);
  // Source and destination must not overlap, since the first bytes written would replace source
  // bytes still to be read. Applying it twice restores the input, so reading and writing share it:
  // the int4 258 is 00 00 01 02 on the wire and 02 01 00 00 in the library.
  for (uint32_t i = 0; i < n; ++i) d[i] = s[n - 1 - i];
}
int64_t GetInt64(const uint8_t* p) { return static_cast<int64_t>(GetBE(p, 8)); }
// The cast to int32_t brings the sign back: FF FF FF FE is read as 4294967294 and becomes -2.
// Lengths of -1, which mark nulls in arrays and records, depend on this.
int32_t GetInt32(const uint8_t* p) { return static_cast<int32_t>(GetBE(p, 4)); }
double GetDouble(const uint8_t* p) {
  const uint64_t bits = GetBE(p, 8);
  double v;
  std::memcpy(&v, &bits, 8);
  return v;
}
void PutDouble(uint8_t* p, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  PutBE(p, bits, 8);
}

// A uuid's first three fields are big-endian on the wire and native in TGUID; the last eight
// bytes are the same in both.
void SwapGuid(const uint8_t* ASrc, uint8_t* ADest) {
  // The swap is its own inverse, so ReadBinary and QX2PgData both use it. A uuid that starts
  // 00112233-4455-6677 becomes 33 22 11 00, 55 44, 77 66 in memory. The two areas must be
  // different ones.
  Reverse(ASrc, ADest, 4);
  Reverse(ASrc + 4, ADest + 4, 2);
  Reverse(ASrc + 6, ADest + 6, 2);
  std::memcpy(ADest + 8, ASrc + 8, 8);
}

constexpr int64_t CUSecsPerDay = 86'400'000'000;
constexpr int64_t CUSecsPerHour = 3'600'000'000;
// The Julian day of 2000-01-01, the day from which the server counts dates and time stamps. It
// equals date2j(2000, 1, 1) and has to stay in step with that function.
constexpr int64_t CJulian2000 = 2451545;
// Seconds from 1970-01-01 to 2000-01-01, both UTC.
constexpr int64_t CUnix2000 = 946'684'800;
// Days from 1899-12-30 to 2000-01-01, the clamps of dates (0001-01-01, day number 1, and
// 9999-12-31: the library's day numbers), and 1899-12-30 as a day number.
constexpr int64_t CDays1899To2000 = 36526, CMinDays1899 = -693593, CMaxDays1899 = 2958465, CDay1899 = 693594;
// The moments 'infinity' and '-infinity' of a time stamp read as; written, each goes back as the
// server's infinity, so that a row read and written keeps them.
constexpr TSQLTimeStamp CInfinityStamp{9999, 12, 31, 23, 59, 59, 999}, CMinusInfinityStamp{1, 12, 31, 23, 59, 59, 999};

bool SameStamp(const TSQLTimeStamp& A, const TSQLTimeStamp& B) {
  // The comparison goes down to the milliseconds, so only the exact marker values are written as
  // infinities. 9999-12-31 23:59:59.998 still goes out as an ordinary moment.
  return A.Year == B.Year && A.Month == B.Month && A.Day == B.Day && A.Hour == B.Hour && A.Minute == B.Minute &&
         A.Second == B.Second && A.Fractions == B.Fractions;
}

// BCD digits: index 0 is the high half of the first byte.
void PutBcdDigit(TBcd& ABcd, int AIndex, int ADigit) {
  uint8_t& b = ABcd.Fraction[AIndex / 2];
  // Replaces one half of the byte and keeps the other, so digits can be written in any order.
  // Index 5, for example, is the low half of byte 2. ADigit must be 0 to 9; a larger one would
  // spill into the neighbour or the next byte's bits.
  b = AIndex % 2 == 0 ? static_cast<uint8_t>((b & 0x0F) | (ADigit << 4)) : static_cast<uint8_t>((b & 0xF0) | ADigit);
}
int GetBcdDigit(const TBcd& ABcd, int AIndex) {
  const uint8_t b = ABcd.Fraction[AIndex / 2];
  return AIndex % 2 == 0 ? b >> 4 : b & 0x0F;
}

String HexText(const uint8_t* p, uint32_t n) {
  static const char16_t digits[] = u"0123456789ABCDEF";
  String s;
  s.reserve(n * 2);
  for (uint32_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

// ---- Text forms of the server's output (DateStyle ISO)

// A cursor over a text value.
struct TTextReader {
  // P moves forward to End and the text needs no closing zero, so each access has to test against
  // End first. After a failed read of several parts the cursor may stand in the middle; callers
  // then report the whole value as unreadable.
  const char* P;
  const char* End;
  bool AtEnd() const { return P == End; }
  bool Take(char c) {
    // A failed Take leaves the cursor where it was, which is what allows it to test for optional
    // parts such as a sign, a fraction or the trailing " BC".
    if (P == End || *P != c) return false;
    ++P;
    return true;
  }
  bool Take(std::string_view s) {
    if (static_cast<size_t>(End - P) < s.size() || std::string_view(P, s.size()) != s) return false;
    P += s.size();
    return true;
  }
  // An unsigned decimal of AMin to AMax digits.
  bool Digits(int64_t& AValue, int AMin, int AMax) {
    // Reading stops at AMax digits even when more follow, and the surplus makes the caller's next
    // Take or AtEnd fail: "123" read with 2 and 2 gives 12 and leaves the 3. The callers ask for
    // at most nine digits, far from overflowing 64 bits.
    AValue = 0;
    int n = 0;
    while (P != End && *P >= '0' && *P <= '9' && n < AMax) AValue = AValue * 10 + (*P++ - '0'), ++n;
    return n >= AMin;
  }
  // ".ffffff": microseconds of up to six digits (none without a point).
  bool Fraction(int64_t& AMicros) {
    AMicros = 0;
    if (!Take('.')) return true;
    int n = 0;
    while (P != End && *P >= '0' && *P <= '9') {
      // Digits after the sixth are consumed but dropped, without rounding. Shorter fractions are
      // scaled up by the loop below: ".5" is first 5 and then 500000 microseconds. A point without
      // digits is an error.
      if (n < 6) AMicros = AMicros * 10 + (*P - '0');
      ++P, ++n;
    }
    if (n == 0) return false;
    for (; n < 6; ++n) AMicros *= 10;
    return true;
  }
};

// "HH:MM:SS[.ffffff]" as microseconds.
bool ReadTimeText(TTextReader& r, int64_t& AMicros) {
  int64_t h, m, s, f;
  if (!r.Digits(h, 2, 2) || !r.Take(':') || !r.Digits(m, 2, 2) || !r.Take(':') || !r.Digits(s, 2, 2) ||
      !r.Fraction(f) || h > 24 || m > 59 || s > 60)
    return false;
  AMicros = ((h * 60 + m) * 60 + s) * 1'000'000 + f;
  // Hour 24 and second 60 pass the checks of the single fields, so the total decides: 24:00:00 and
  // 23:59:60 are both exactly one day and accepted, 24:00:01 is refused.
  return AMicros <= CUSecsPerDay;
}

// "+HH[:MM[:SS]]" or "-..." as seconds east of UTC.
bool ReadZoneText(TTextReader& r, int64_t& ASeconds) {
  const bool minus = r.Take('-');
  if (!minus && !r.Take('+')) return false;
  int64_t h, m = 0, s = 0;
  if (!r.Digits(h, 2, 2) || (r.Take(':') && (!r.Digits(m, 2, 2) || (r.Take(':') && !r.Digits(s, 2, 2)))))
    return false;
  // The sign covers the sum of all parts, not the hours alone: "-03:30" is -(10800 + 1800) =
  // -12600 seconds, and "+05:30" is 19800.
  ASeconds = (h * 3600 + m * 60 + s) * (minus ? -1 : 1);
  return true;
}

// "YYYY-MM-DD" (four digits or more); the " BC" after the whole value is the caller's to read.
bool ReadDateText(TTextReader& r, int64_t& AYear, int& AMonth, int& ADay) {
  int64_t y, m, d;
  if (!r.Digits(y, 4, 9) || !r.Take('-') || !r.Digits(m, 2, 2) || !r.Take('-') || !r.Digits(d, 2, 2) || m < 1 ||
      m > 12 || d < 1 || d > 31 || y < 1)
    return false;
  AYear = y, AMonth = static_cast<int>(m), ADay = static_cast<int>(d);
  return true;
}

int64_t DaysSince2000(int64_t AYear, int AMonth, int ADay, bool ABC) {
  // There is no year 0 in the server's text, while date2j counts with one: 1 BC is its year 0, and
  // 44 BC becomes 1 - 44 = -43.
  return date2j(ABC ? 1 - AYear : AYear, AMonth, ADay) - CJulian2000;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Calendar and time of day

int64_t date2j(int64_t AYear, int AMonth, int ADay) {
  // Days of the civil calendar counted from 0000-03-01 in eras of 400 years.
  const int64_t y = AYear - (AMonth <= 2 ? 1 : 0);
  // Division rounds towards zero, so years before 0 are first moved down by 399 to land in the era
  // below. That keeps yoe within 0 to 399 for negative years too.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // The year starts in March, which puts the leap day at its end and lets one formula give the
  // days before a month: March 0, April (153 + 2) / 5 = 31, May (306 + 2) / 5 = 61.
  const int64_t doy = (153 * (AMonth + (AMonth > 2 ? -3 : 9)) + 2) / 5 + ADay - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era has 146097 days, and 719468 is the distance from 0000-03-01 to 1970-01-01. For
  // 2000-01-01 the year is 1999 with era 4, yoe 399, doy 306 and doe 146037; 584388 + 146037 -
  // 719468 is 10957 days after 1970, and the result is 2451545.
  return era * 146097 + doe - 719468 + 2440588;  // 1970-01-01 is Julian day 2440588
}

void dtDbl2time(double ATime, int& AHour, int& AMinute, int& ASecond, int& AMSec) {
  // ATime is in seconds and must not be negative; ReadStamp sees to that by borrowing a day first.
  // Each part is cut off, not rounded, so a field cannot reach 60 or 1000 by rounding up: 3661.5
  // gives 1, 1, 1 and 500.
  AHour = static_cast<int>(ATime / 3600);
  ATime -= AHour * 3600.0;
  AMinute = static_cast<int>(ATime / 60);
  ATime -= AMinute * 60.0;
  ASecond = static_cast<int>(ATime);
  AMSec = static_cast<int>((ATime - ASecond) * 1000);
}

int64_t time2IntT(int AHour, int AMinute, int ASecond, int AMSec) {
  // The result is in milliseconds. The 64-bit factors keep the sum wide, because the caller goes
  // on to add whole days to it and to multiply by 1000.
  return AHour * int64_t{3'600'000} + AMinute * int64_t{60'000} + ASecond * int64_t{1000} + AMSec;
}

double time2DblT(int AHour, int AMinute, int ASecond, int AMSec) {
  return AHour * 3600.0 + AMinute * 60.0 + ASecond + AMSec / 1000.0;
}

bool PgIsTextValue(const TPgType* AType) {
  // An enumeration has an identifier given out by the server when it was created, so no constant
  // can match it and the attribute has to tell. Pg2QXData, QX2PgData and DumpQXValue treat such a
  // type as varchar for the same reason.
  return AType->GetAttrs().Contains(TPgTypeAttr::paEnum) || KindOf(AType->GetId()) == TKind::String;
}

// ---------------------------------------------------------------------------------------------
// TPgValueContext

void* TPgValueContext::AllocBuffer(uint32_t ASize) {
  // At least one byte is allocated so that an empty value still has a real address, because a null
  // pointer with length 0 means NULL to QX2PgData. The context has one such buffer: the next call
  // overwrites it, and may move it, so a pointer handed out earlier is then no longer valid.
  FBuffer.assign(ASize ? ASize : 1, 0);
  return FBuffer.data();
}


void TPgValueContext::BadValue(const String& ATypeName, const String& AReason) {
  // Raising the error normally leaves the function. Should a handler clear it, the internal error
  // follows, so that control does not come back. The checks throughout the conversions rely on
  // this: they call BadValue without a return and go on as if the condition held.
  QXException(OwningObj, PgLayers(), 1506, {GetDumpLabel(), ATypeName, AReason});
  InternalError("an error handler cleared a value error");
}

void TPgValueContext::OutOfRange(const String& ATypeName, const String& AReason) {
  // The counterpart of BadValue for data that is well formed but has no place in the target type.
  // It has its own code, 1507 instead of 1506, and like BadValue it must not return to its caller.
  QXException(OwningObj, PgLayers(), 1507, {GetDumpLabel(), ATypeName, AReason});
  InternalError("an error handler cleared a range error");
}

void* TPgValueContext::Room(void*& ApDest, uint32_t& ADestLen, uint32_t ANeed) {
  // On entry ADestLen is the capacity of the caller's buffer, on return the length of the value. A
  // missing or too small buffer is replaced by the context's own, so callers must go on with the
  // returned address and not with the one they passed in.
  if (ApDest == nullptr || ADestLen < ANeed) ApDest = AllocBuffer(ANeed);
  ADestLen = ANeed;
  return ApDest;
}

// ---- NUMERIC and money

void TPgValueContext::GetPgNumeric(const void* ApData, uint32_t ALen, TBcd& ABcd) {
  auto* p = static_cast<const uint8_t*>(ApData);
  if (ALen < 8) BadValue(u"numeric", Format(u"%d bytes, fewer than its 8-byte head", {static_cast<int64_t>(ALen)}));
  // The head is four 16-bit fields: the number of digit groups, the weight, the sign and the
  // display scale. The weight is signed and gives the power of 10000 of the first group. The
  // display scale is not used here; the places come from the groups themselves.
  const int64_t n = static_cast<int64_t>(GetBE(p, 2));
  const int64_t w = static_cast<int16_t>(GetBE(p + 2, 2));
  const uint64_t sign = GetBE(p + 4, 2);
  // This check comes before any group is read and is what keeps the loops below inside the value,
  // since they trust n from here on.
  if (ALen != 8 + 2 * n)
    BadValue(u"numeric", Format(u"%d bytes for %d digit groups", {static_cast<int64_t>(ALen), n}));
  ABcd = TBcd{};
  // NaN and the infinities have no BCD form: a coded error rather than a number they are not.
  if (sign != 0 && sign != 0x4000)
    OutOfRange(u"numeric", sign == 0xC000 ? u"NaN" : sign == 0xD000 ? u"Infinity" : sign == 0xF000 ? u"-Infinity"
                                                                                             : u"a special value");
  if (n == 0 && sign == 0) {
    // The server sends zero without any groups. It gets a fixed shape of ten digits with two after
    // the point instead of passing through the formulas below.
    ABcd.Precision = 10;
    ABcd.SignSpecialPlaces = 2;
    return;
  }
  for (int64_t i = 0; i < n; ++i)
    if (GetBE(p + 8 + 2 * i, 2) > 9999) BadValue(u"numeric", u"a digit group above 9999");
  // Digits: (-w - 1) zero groups when the first group is after the point, then the groups. The
  // precision counts every digit written (a group after the first one's position adds four
  // places); a weight far below the groups may add zero places after them.
  const int64_t aw = w < 0 ? -w : w;
  int64_t prec, scale = 0;
  const int64_t lead = w < 0 ? (-w - 1) * 4 : 0;
  if (aw < n) {
    // Take 12345.678, sent as the groups 1, 2345, 6780 with weight 1. aw is 1 and n is 3, so the
    // precision starts at 12; the third group lies after the point and adds 4 places; its closing
    // zero is then trimmed. The record ends with 11 digits, 3 of them after the point:
    // 00012345678.
    prec = 4 * n + (w < -1 ? (aw - 1) * 4 : 0);
    if (w < -1) scale = (aw - 1) * 4;
  } else {
    // Here the weight reaches past the groups, because the server leaves out trailing zero groups.
    // 10000 comes as the single group 1 with weight 1, and the precision of 0 + 4 + 4 = 8 makes
    // room for 0001 0000. The missing digits need no writing, as the record was cleared above.
    prec = (aw - n) * 4 + 4 + 4 * n;
    if (w < 0) scale = (aw - n) * 4 + 4;
  }
  for (int64_t i = 0; i < n; ++i)
    if (i > w) scale += 4;
  // Groups far after the point need more places than that: every digit stays.
  if (w < 0 && lead + 4 * n > prec) prec = scale = lead + 4 * n;
  if (scale != 0 && n > 0) {
    // Trailing zeros of the last group carry no value after the point and would only use up
    // places, so up to four of them go. Stopping at scale 0 protects the integer digits: the 100
    // of a whole number keeps its zeros.
    int64_t last = static_cast<int64_t>(GetBE(p + 8 + 2 * (n - 1), 2));
    for (int k = 0; k < 4 && last % 10 == 0 && scale > 0; ++k, last /= 10) --prec, --scale;
  }
  // Zeros in front of the first group's digit count too, unless the record is full without them.
  int64_t skip = 0;
  if (w >= 0 && prec > 64 && n > 0)
    for (int64_t g = static_cast<int64_t>(GetBE(p + 8, 2)); skip < 3 && g < 1000 && prec - skip > 64; g *= 10) ++skip;
  // Only a record that would exceed 64 digits gives up leading zeros, at most the three that its
  // first group can have. With a first group of 7, 67 digits shrink to 64, and skip shifts all
  // positions to the left accordingly.
  prec -= skip;
  if (prec == 0) prec = 1;
  if (prec > 64 || scale > 63)
    OutOfRange(u"numeric", Format(u"%d digits, %d after the point; the BCD holds 64, 63 after the point", {prec, scale}));
  // The limits were checked just before, so every position written lies inside the BCD record.
  // Each group is taken apart from its last digit, hence k runs from 3 down to 0; trimmed and
  // skipped digits fall outside 0 to prec and are passed over.
  for (int64_t i = 0; i < n; ++i) {
    int g = static_cast<int>(GetBE(p + 8 + 2 * i, 2));
    for (int k = 3; k >= 0; --k, g /= 10) {
      const int64_t pos = lead + 4 * i + k - skip;
      if (pos >= 0 && pos < prec) PutBcdDigit(ABcd, static_cast<int>(pos), g % 10);
    }
  }
  ABcd.Precision = static_cast<uint8_t>(prec);
  // The low bits hold the places after the point and the top bit the sign. A scale of at most 63
  // is what keeps the two from running into each other.
  ABcd.SignSpecialPlaces = static_cast<uint8_t>(scale | (sign == 0x4000 ? 0x80 : 0));
}

void TPgValueContext::SetPgNumeric(const TBcd& ABcd, void* ApDest, uint32_t& ALen) {
  auto* out = static_cast<uint8_t*>(ApDest);
  const int p = ABcd.Precision, s = ABcd.SignSpecialPlaces & 0x3F;
  // Without this check a damaged record could index past the groups below or give a negative count
  // of integer digits.
  if (p > 64 || s > p) BadValue(u"numeric", Format(u"a BCD record of %d digits, %d after the point", {p, s}));
  // Groups of four digits, one boundary on the point: the integer digits padded in front, the
  // places after them.
  const int intDigits = p - s, padL = (4 - intDigits % 4) % 4, padR = (4 - s % 4) % 4;
  // For 12345.678, with 8 digits and 3 places, the integer part is padded by 3 and the fraction by
  // 1, which gives 3 groups, 2 of them before the point: 1, 2345, 6780. The first then has weight
  // 2 - 0 - 1 = 1.
  const int count = (padL + p + padR) / 4, intGroups = (padL + intDigits) / 4;
  // Seventeen groups are the most that can occur: 64 digits with 63 places are padded by 3 in
  // front and 1 behind, which makes 68 digits. ApDest therefore needs up to 8 + 2 * 17 = 42 bytes.
  uint16_t groups[17] = {};
  static const int weights[4] = {1000, 100, 10, 1};
  for (int d = 0; d < p; ++d) {
    const int pos = padL + d, digit = GetBcdDigit(ABcd, d);
    if (digit > 9) BadValue(u"numeric", u"a BCD record with a digit above 9");
    groups[pos / 4] = static_cast<uint16_t>(groups[pos / 4] + digit * weights[pos % 4]);
  }
  int first = 0;
  while (first < count && groups[first] == 0) ++first;
  if (first == count) {  // no digit but zeros
    // Zero goes out as a bare head with no groups, and with its sign and its scale left at 0, so a
    // negative zero in the record becomes a plain one.
    std::memset(out, 0, 8);
    ALen = 8;
    return;
  }
  const int kept = count - first;
  PutBE(out, static_cast<uint64_t>(kept), 2);
  // Leading zero groups are left out, and each one lowers the weight by one. 0.0001 has the groups
  // 0 and 1, of which only the second is sent, with weight 1 - 1 - 1 = -1. Zero groups at the end
  // stay in.
  PutBE(out + 2, static_cast<uint16_t>(static_cast<int16_t>(intGroups - first - 1)), 2);
  PutBE(out + 4, (ABcd.SignSpecialPlaces & 0x80) ? 0x4000 : 0, 2);
  PutBE(out + 6, static_cast<uint64_t>(s), 2);
  for (int i = 0; i < kept; ++i) PutBE(out + 8 + 2 * i, groups[first + i], 2);
  ALen = static_cast<uint32_t>(8 + 2 * kept);
}

void TPgValueContext::GetPgMoney(const void* ApData, int ASize, Currency& ACurrency) {
  if (ASize != 4 && ASize != 8) InternalError("money of a size other than 4 or 8 bytes");
  auto* p = static_cast<const uint8_t*>(ApData);
  const int64_t cents = ASize == 4 ? GetInt32(p) : GetInt64(p);
  int64_t raw;
  // The server counts hundredths and the currency ten-thousandths, hence the factor 100: 12.34
  // arrives as 1234 and becomes 123400. The 8-byte form can hold amounts a hundred times too large
  // for the currency, which the checked multiplication reports.
  if (__builtin_mul_overflow(cents, int64_t{100}, &raw)) OutOfRange(u"money", u"beyond the currency's range");
  ACurrency = Currency::FromRaw(raw);
}

void TPgValueContext::SetPgMoney(Currency ACurrency, void* ApDest, int ASize) {
  if (ASize != 4 && ASize != 8) InternalError("money of a size other than 4 or 8 bytes");
  // The division drops the third and fourth decimal place towards zero: 1.2399 is held as 12399
  // and goes out as 123 hundredths.
  const int64_t cents = ACurrency.Value / 100;
  if (ASize == 4 && (cents < INT32_MIN || cents > INT32_MAX))
    OutOfRange(u"money", u"beyond the 4-byte money of this server");
  PutBE(static_cast<uint8_t*>(ApDest), static_cast<uint64_t>(cents), ASize);
}

// ---- Wire to library

namespace {

// The moment (seconds since 1970-01-01 UTC) whose local wall-clock time is ALocalSeconds. The
// offset at the wall-clock time read as UTC is at most one change of the clock away from the right
// one; the offset at the moment that gives decides (a skipped or repeated wall-clock time takes
// the offset in force before the change).
int64_t LocalToUTCSeconds(int64_t ALocalSeconds) {
  // Suppose the clock goes from +1 to +2 hours at 01:00 UTC. Local 01:30, read as UTC, finds +2
  // and gives the guess 23:30 of the day before. At that moment +1 is in force, so the second
  // lookup corrects the result to 00:30 UTC.
  const int64_t guess = ALocalSeconds - (UTCToLocalSeconds(ALocalSeconds) - ALocalSeconds);
  return ALocalSeconds - (UTCToLocalSeconds(guess) - guess);
}

}  // namespace

int64_t TPgValueContext::ZoneShiftSeconds(int64_t ALocalSeconds) const {
  // Reading moves the UTC value by the offset, then by the client's zone rules at that moment.
  int64_t shift = int64_t{TimeZoneOffset} * 3600;
  if (LocalTimeZone) {
    const int64_t local = ALocalSeconds + CUnix2000;
    shift += local - LocalToUTCSeconds(local);
  }
  return shift;
}

void TPgValueContext::ReadStamp(TPgType* AType, const uint8_t* ApData, bool AZoned, bool AIntegerDateTimes,
                                TSQLTimeStamp& AStamp) {
  // A timestamp without a zone passes through unchanged; the offset and the client's zone rules
  // apply to timestamptz alone. ZoneShiftSeconds undoes exactly these two steps, so a change here
  // needs the same change there.
  const int64_t offsetHours = AZoned ? TimeZoneOffset : 0;
  const bool toLocal = AZoned && LocalTimeZone;
  // 'infinity' and '-infinity' read as the library's last and first moments.
  auto infinity = [&](bool APositive) { AStamp = APositive ? CInfinityStamp : CMinusInfinityStamp; };
  int64_t days;
  int h, mi, sec, ms;
  if (AIntegerDateTimes) {
    int64_t v = GetInt64(ApData);
    // The infinities have to be recognised before any shift is added. Afterwards the value would
    // have overflowed or would look like an ordinary, very distant moment.
    if (v == INT64_MAX || v == INT64_MIN) return infinity(v == INT64_MAX);
    if (__builtin_add_overflow(v, offsetHours * CUSecsPerHour, &v)) OutOfRange(AType->GetName(), u"beyond the calendar");
    if (toLocal) {
      // The zone rules of the moment itself: whole seconds since 2000-01-01 UTC, rounded down.
      const int64_t secs = v / 1000000 - (v % 1000000 < 0 ? 1 : 0);
      const int64_t shift = UTCToLocalSeconds(secs + CUnix2000) - (secs + CUnix2000);
      if (__builtin_add_overflow(v, shift * 1000000, &v)) OutOfRange(AType->GetName(), u"beyond the calendar");
    }
    days = v / CUSecsPerDay;
    int64_t t = v % CUSecsPerDay;
    // The remainder of a negative value is negative, so a day is borrowed. One microsecond before
    // 2000 is -1, which becomes day -1 with 86399999999 microseconds, the last one of 1999-12-31.
    if (t < 0) t += CUSecsPerDay, --days;
    dtInt2time(t, h, mi, sec, ms);
  } else {
    double v = GetDouble(ApData);
    if (std::isinf(v)) return infinity(v > 0);
    if (std::isnan(v)) BadValue(AType->GetName(), u"not a number");
    v += static_cast<double>(offsetHours) * 3600.0;
    // The limit keeps the conversion to a 64-bit integer defined. A larger value skips the zone
    // lookup and is refused by the same test just below, which is written as a negation so that
    // anything not comparable fails as well.
    if (toLocal && std::fabs(v) < 1e15) {
      const int64_t secs = static_cast<int64_t>(std::floor(v));
      v += static_cast<double>(UTCToLocalSeconds(secs + CUnix2000) - (secs + CUnix2000));
    }
    if (!(std::fabs(v) < 1e15)) OutOfRange(AType->GetName(), u"beyond the calendar");
    days = static_cast<int64_t>(v / 86400);
    if (days != 0) v -= static_cast<double>(days * 86400);
    // As in the integer branch, a negative rest borrows a day, since dtDbl2time expects a time of
    // day from 0 upwards.
    if (v < 0) v += 86400, --days;
    dtDbl2time(v, h, mi, sec, ms);
  }
  int64_t y;
  int m, d;
  j2date(days + CJulian2000, y, m, d);
  // The time stamp keeps its year in 16 bits, while the server's calendar goes further, so an
  // unchecked cast would silently produce another year.
  if (y < INT16_MIN || y > INT16_MAX)
    OutOfRange(AType->GetName(), Format(u"the year %d is beyond the time stamp's", {y}));
  AStamp = TSQLTimeStamp{static_cast<int16_t>(y), static_cast<uint16_t>(m), static_cast<uint16_t>(d),
                         static_cast<uint16_t>(h), static_cast<uint16_t>(mi), static_cast<uint16_t>(sec),
                         static_cast<uint32_t>(ms)};
}

void TPgValueContext::ReadInterval(TPgType* AType, const uint8_t* ApData, bool AIntegerDateTimes,
                                   TQXSQLTimeInterval& AInterval) {
  int64_t us;
  if (AIntegerDateTimes) {
    us = GetInt64(ApData);
  } else {
    const double t = GetDouble(ApData);
    // The bound leaves the microseconds below 9e18, which a signed 64-bit integer can hold. The
    // negated comparison catches a NaN too.
    if (!(std::fabs(t) < 9e12)) OutOfRange(AType->GetName(), u"a time part beyond 9e12 seconds");
    us = std::llround(t * 1e6);
  }
  // The record counts milliseconds.
  if (us % 1000 != 0) OutOfRange(AType->GetName(), u"a part of a millisecond");
  // The wire order is 8 bytes of time, 4 of days and 4 of months. The server keeps the three
  // apart, because a month has no fixed number of days and a day no fixed number of hours.
  const int32_t days = GetInt32(ApData + 8), months = GetInt32(ApData + 12);
  AInterval = C_NullSQLTimeInterval;
  if (months != 0) {
    // The year-month record has no room for days or a time.
    if (days != 0 || us != 0) OutOfRange(AType->GetName(), u"months with days or a time");
    // The subtraction in unsigned arithmetic also gives the right size for the smallest 32-bit
    // number, whose negation does not fit a signed one. -14 months become 1 year and 2 months with
    // Sign -1.
    const uint32_t mag = months < 0 ? 0u - static_cast<uint32_t>(months) : static_cast<uint32_t>(months);
    AInterval.Years = mag / 12;
    AInterval.Months = mag % 12;
    AInterval.Sign = months < 0 ? -1 : 1;
    AInterval.Kind = TQXSQLTimeIntervalKind::itYear2Month;
    return;
  }
  // An interval of zero keeps the record as C_NullSQLTimeInterval set it, kind included.
  if (days == 0 && us == 0) return;
  uint64_t dayMag, timeMag;
  if (days != 0 && us != 0 && (days < 0) != (us < 0)) {
    // Days and a time of different signs: one signed day-to-second value on 24-hour days.
    const __int128 total = static_cast<__int128>(days) * CUSecsPerDay + us;
    const __int128 mag = total < 0 ? -total : total;
    AInterval.Sign = total < 0 ? -1 : 1;
    dayMag = static_cast<uint64_t>(mag / CUSecsPerDay);
    timeMag = static_cast<uint64_t>(mag % CUSecsPerDay);
    AInterval.Kind = TQXSQLTimeIntervalKind::itDay2Second;
  } else {
    AInterval.Sign = (days != 0 ? days < 0 : us < 0) ? -1 : 1;
    dayMag = days < 0 ? 0u - static_cast<uint64_t>(static_cast<int64_t>(days)) : static_cast<uint64_t>(days);
    timeMag = us < 0 ? 0u - static_cast<uint64_t>(us) : static_cast<uint64_t>(us);
    // The kind follows the parts that are present. Without days the hours are not limited to 24: a
    // time part of 30 hours reads as Hours 30 in an hour-to-second value.
    AInterval.Kind = days == 0   ? TQXSQLTimeIntervalKind::itHour2Second
                     : us == 0   ? TQXSQLTimeIntervalKind::itDay
                                 : TQXSQLTimeIntervalKind::itDay2Second;
  }
  AInterval.Days = static_cast<uint32_t>(dayMag);
  AInterval.Hours = static_cast<uint32_t>(timeMag / CUSecsPerHour);
  AInterval.Minutes = static_cast<uint32_t>(timeMag % CUSecsPerHour / 60'000'000);
  AInterval.Seconds = static_cast<uint32_t>(timeMag % 60'000'000 / 1'000'000);
  AInterval.Fractions = static_cast<uint32_t>(timeMag % 1'000'000 / 1000);
}

bool TPgValueContext::ReadString(TPgType* AType, const void* ApData, bool AByRef, uint32_t& ALen, void*& ApDest,
                                 uint32_t ASrcLen) {
  if (Encoder == nullptr) InternalError("a string without the connection's encoder");
  const void* text = ApData;
  uint32_t len = ASrcLen;
  const bool wide = Encoder->GetEncoding() == TQXEncoding::ecUTF8;
  // Text handed out by reference lives in this variable's own buffer: the encoder's is the
  // connection's, and the next conversion of any variable would write over it.
  auto own = [this](size_t ASize) {
    // The buffer grows but does not shrink, so a run of values settles on one size. Text handed
    // out by reference is valid until the next string read through this context, which writes to
    // the same place.
    if (FDecoded.size() < ASize) FDecoded.resize(ASize);
    return static_cast<void*>(FDecoded.data());
  };
  if (wide) {
    // At most one UTF-16 unit per UTF-8 byte, and a closing zero as the encoder's buffer has.
    void* out = AByRef ? own((size_t{ASrcLen} + 1) * 2) : nullptr;
    // With a null out the encoder decodes into its own buffer and returns that address, which is
    // enough when the text is copied away below. The result counts UTF-16 units, not bytes.
    len = static_cast<uint32_t>(
        Encoder->Decode(ApData, static_cast<int32_t>(ASrcLen), out, TQXEncoding::ecUTF16, TQXEncoding::ecDefault));
    if (AByRef) static_cast<char16_t*>(out)[len] = 0;
    text = out;
  } else if (Encoder->HasCharset()) {
    // The session's set (LATIN1, WIN1252, ...) as the process's ANSI text.
    void* out = nullptr;
    len = static_cast<uint32_t>(Encoder->FromCharset(ApData, static_cast<int32_t>(ASrcLen), out));
    text = out;
    if (AByRef) {
      text = own(size_t{len} + 1);
      if (len > 0) std::memcpy(FDecoded.data(), out, len);
      FDecoded[len] = 0;
    }
  }
  // Padding is removed after decoding, so that the comparison sees whole characters of the final
  // form. Everything up to code 32 goes, control characters included. Only the length changes; the
  // closing zero stays behind the untrimmed text.
  if (AType->GetAttrs().Contains(TPgTypeAttr::paFixed) && StrsTrim) {
    if (wide)
      while (len > 0 && static_cast<const char16_t*>(text)[len - 1] <= 32) --len;
    else
      while (len > 0 && static_cast<const uint8_t*>(text)[len - 1] <= 32) --len;
  }
  ALen = len;
  // This comes after the trimming, so a fixed-length value of nothing but blanks also reads as
  // null when both options are set. ALen is already 0 at that point.
  if (len == 0 && StrsEmpty2Null) return false;
  // By reference, ApDest is changed to point at the text: into this context's buffer, or straight
  // into the server's data when no conversion took place. Otherwise the caller's buffer must hold
  // len units, which can be learned first by a call with a null ApDest.
  if (AByRef)
    ApDest = const_cast<void*>(text);
  else if (ApDest != nullptr && len > 0)
    std::memcpy(ApDest, text, wide ? len * 2 : len);
  return true;
}

bool TPgValueContext::ReadBinary(TPgType* AType, uint32_t AOid, const void* ApData, bool AByRef, uint32_t& ALen,
                                 void*& ApDest, uint32_t ASrcLen, bool AIntegerDateTimes) {
  auto* p = static_cast<const uint8_t*>(ApData);
  const String& name = AType->GetName();
  const TPgTypeAttrs attrs = AType->GetAttrs();
  ALen = AType->GetQXSize() > 0 ? static_cast<uint32_t>(AType->GetQXSize()) : ASrcLen;
  // A tid is 6 bytes on the wire and in the library, whatever size its type entry gives.
  if (AOid == COidTid) ALen = 6;
  if (AOid == COidAbstime) return false;
  // A call without a destination asks for the size only, and for these types ALen already answers
  // it. Strings and blobs go on, because their length is known only after decoding. The fixed-size
  // cases below may therefore write to ApDest without testing it.
  if (ApDest == nullptr && !attrs.Contains(TPgTypeAttr::paString) && !attrs.Contains(TPgTypeAttr::paBlob)) return true;
  auto need = [&](uint32_t ALength) {
    if (ASrcLen != ALength)
      BadValue(name, Format(u"%d bytes, not %d", {static_cast<int64_t>(ASrcLen), static_cast<int64_t>(ALength)}));
  };
  switch (KindOf(AOid)) {
    case TKind::String:
      return ReadString(AType, ApData, AByRef, ALen, ApDest, ASrcLen);
    case TKind::Bytes:
      // inet and cidr are shorter than their library size for IPv4 addresses.
      if (AType->GetQXSize() > 0 && ASrcLen > static_cast<uint32_t>(AType->GetQXSize()))
        BadValue(name, Format(u"%d bytes, more than %d", {static_cast<int64_t>(ASrcLen), AType->GetQXSize()}));
      ALen = ASrcLen;
      if (AByRef)
        ApDest = const_cast<void*>(ApData);
      else if (ApDest != nullptr && ASrcLen > 0)
        std::memcpy(ApDest, ApData, ASrcLen);
      return true;
    case TKind::Number:
      // The exact length is demanded before the copy, as Reverse writes as many bytes as the
      // source has and the caller's buffer is made for the type's size.
      need(static_cast<uint32_t>(AType->GetPGSize()));
      Reverse(p, ApDest, ASrcLen);
      return true;
    case TKind::Other:
      break;
  }
  switch (AOid) {
    case COidBool: {
      need(1);
      // The library's boolean is 16 bits wide, the server's a single byte, so the byte is widened
      // before it is copied.
      const uint16_t value = p[0];
      std::memcpy(ApDest, &value, 2);
      return true;
    }
    case COidReltime: {
      need(4);
      int64_t rest = GetInt32(p);
      // Takes the whole units out of rest and leaves the remainder for the next smaller one, so
      // the calls must go from years down to minutes. 90061 seconds give 1 day, 1 hour, 1 minute
      // and 1 second. Months count as 30 days.
      auto take = [&](int64_t AUnit) {
        const int64_t q = rest / AUnit;
        rest -= q * AUnit;
        return q;
      };
      TSQLTimeStamp ts{};
      ts.Year = static_cast<int16_t>(take(31'557'600));  // years of 365.25 days
      ts.Month = static_cast<uint16_t>(take(2'592'000));
      ts.Day = static_cast<uint16_t>(take(86'400));
      ts.Hour = static_cast<uint16_t>(take(3600));
      ts.Minute = static_cast<uint16_t>(take(60));
      ts.Second = static_cast<uint16_t>(rest);
      std::memcpy(ApDest, &ts, sizeof ts);
      return true;
    }
    case COidMoney: {
      need(static_cast<uint32_t>(AType->GetPGSize()));
      Currency c;
      GetPgMoney(p, AType->GetPGSize(), c);
      std::memcpy(ApDest, &c, sizeof c);
      return true;
    }
    case COidDate: {
      need(4);
      // The sum is made in 64 bits because the server's 'infinity' is the largest 32-bit number
      // and would overflow. The clamp turns the infinities into the last and first date of the
      // library. Day 0, 2000-01-01, becomes 36526 + 693594 = 730120.
      const int64_t days = std::clamp(int64_t{GetInt32(p)} + CDays1899To2000, CMinDays1899, CMaxDays1899) + CDay1899;
      const int32_t value = static_cast<int32_t>(days);
      std::memcpy(ApDest, &value, 4);
      return true;
    }
    case COidTime:
    case COidTimetz: {
      need(static_cast<uint32_t>(AType->GetPGSize()));
      // The library's time of day has no zone: only a time in UTC (as this driver writes one)
      // reads as what it is.
      if (AOid == COidTimetz && GetInt32(p + 8) != 0) OutOfRange(name, u"a time zone other than UTC");
      int32_t ms;
      if (AIntegerDateTimes) {
        const int64_t us = GetInt64(p);
        if (us < 0 || us > CUSecsPerDay) OutOfRange(name, u"a time of day beyond 24 hours");
        // Parts of a millisecond are cut off. The end of the day, 24:00:00, is allowed and gives
        // 86400000.
        ms = static_cast<int32_t>(us / 1000);
      } else {
        const double t = GetDouble(p);
        if (!(t >= 0 && t <= 86400)) OutOfRange(name, u"a time of day beyond 24 hours");
        ms = static_cast<int32_t>(t * 1000);
      }
      std::memcpy(ApDest, &ms, 4);
      return true;
    }
    case COidTimestamp:
    case COidTimestamptz: {
      need(8);
      TSQLTimeStamp ts;
      ReadStamp(AType, p, AOid == COidTimestamptz, AIntegerDateTimes, ts);
      std::memcpy(ApDest, &ts, sizeof ts);
      return true;
    }
    case COidInterval: {
      need(16);
      TQXSQLTimeInterval interval;
      ReadInterval(AType, p, AIntegerDateTimes, interval);
      std::memcpy(ApDest, &interval, sizeof interval);
      return true;
    }
    case COidBit:
    case COidVarbit: {
      if (ASrcLen < 4) BadValue(name, Format(u"%d bytes, fewer than its bit count's 4", {static_cast<int64_t>(ASrcLen)}));
      const int64_t bits = GetInt32(p);
      // The bit count at the front must agree with the bytes behind it: 10 bits need (10 + 7) / 8
      // = 2 bytes, 6 in all. The caller receives the 2 bytes without the count.
      if (bits < 0 || ASrcLen != 4 + (bits + 7) / 8)
        BadValue(name, Format(u"%d bytes for %d bits", {static_cast<int64_t>(ASrcLen), bits}));
      ALen = static_cast<uint32_t>((bits + 7) / 8);
      if (AByRef)
        ApDest = const_cast<uint8_t*>(p + 4);
      else if (ApDest != nullptr && ALen > 0)
        std::memcpy(ApDest, p + 4, ALen);
      return true;
    }
    case COidNumeric: {
      TBcd bcd;
      // The value is built in a local record and copied, since the caller's address need not be
      // aligned for a TBcd.
      GetPgNumeric(p, ASrcLen, bcd);
      std::memcpy(ApDest, &bcd, sizeof bcd);
      return true;
    }
    case COidUuid:
      need(16);
      SwapGuid(p, static_cast<uint8_t*>(ApDest));
      return true;
    default:
      InternalError("a type identifier the value formats do not know");
  }
}

bool TPgValueContext::ReadText(TPgType* AType, uint32_t AOid, const uint8_t* ApData, bool AByRef, uint32_t& ALen,
                               void*& ApDest, uint32_t ASrcLen) {
  const TPgTypeAttrs attrs = AType->GetAttrs();
  // Texts are the same in both formats; a size query reads nothing.
  if (KindOf(AOid) == TKind::String ||
      (ApDest == nullptr && !attrs.Contains(TPgTypeAttr::paString) && !attrs.Contains(TPgTypeAttr::paBlob)))
    return ReadBinary(AType, AOid, ApData, AByRef, ALen, ApDest, ASrcLen, true);
  const String& name = AType->GetName();
  const std::string_view text(reinterpret_cast<const char*>(ApData), ASrcLen);
  TTextReader r{text.data(), text.data() + text.size()};
  auto bad = [&]() { BadValue(name, u"unreadable text '" + Utf8Decode(text.substr(0, 64)) + u"'"); };
  // Leaves the value in FText in the server's binary form, most significant byte first. Each case
  // below ends with such a form, and ReadBinary at the end applies the same checks and conversions
  // to both formats.
  auto put = [&](uint64_t AValue, int ASize) {
    FText.assign(static_cast<size_t>(ASize), 0);
    PutBE(FText.data(), AValue, ASize);
  };
  // Microseconds since 2000-01-01 of a date and a time, with the zone's seconds east of UTC taken off.
  auto stamp = [&](int64_t AYear, int AMonth, int ADay, bool ABC, int64_t ATime, int64_t AZone) {
    int64_t v;
    // The zone is taken off here because the binary form is in UTC: 2000-01-01 02:00:00+02 becomes
    // 0. The two extreme numbers are refused along with overflow, since ReadStamp would take them
    // for infinities.
    if (__builtin_mul_overflow(DaysSince2000(AYear, AMonth, ADay, ABC), CUSecsPerDay, &v) ||
        __builtin_add_overflow(v, ATime - AZone * 1'000'000, &v) || v == INT64_MAX || v == INT64_MIN)
      OutOfRange(name, u"beyond the calendar");
    return v;
  };
  switch (AOid) {
    case COidBool:
      if (text == "t" || text == "true")
        put(1, 1);
      else if (text == "f" || text == "false")
        put(0, 1);
      else
        bad();
      break;
    case COidInt2: case COidSmgr: case COidInt4: case COidInt8: case COidRegproc: case COidOid: case COidXid:
    case COidCid: case COidRegprocedure: case COidRegprocedure + 1: case COidRegprocedure + 2:
    case COidRegprocedure + 3: case COidRegtype: {
      const int size = AType->GetPGSize();
      const bool isUnsigned = attrs.Contains(TPgTypeAttr::paOID);
      int64_t value = 0;
      uint64_t uvalue = 0;
      const auto res = isUnsigned ? std::from_chars(r.P, r.End, uvalue) : std::from_chars(r.P, r.End, value);
      // A number too large for 64 bits still has its digits consumed, so it passes this test and
      // is reported as out of range below. What fails here is text that is no number or has
      // something after it.
      if (res.ec == std::errc::invalid_argument || res.ptr != r.End || text.empty()) bad();
      const bool fits = isUnsigned ? res.ec == std::errc() && uvalue <= UINT32_MAX
                                   : res.ec == std::errc() && (size == 8 || (size == 4 && value >= INT32_MIN &&
                                                                             value <= INT32_MAX) ||
                                                               (size == 2 && value >= INT16_MIN && value <= INT16_MAX));
      if (!fits) OutOfRange(name, u"'" + Utf8Decode(text.substr(0, 64)) + u"' beyond the type's range");
      put(isUnsigned ? uvalue : static_cast<uint64_t>(value), size);
      break;
    }
    case COidFloat4:
    case COidFloat8: {
      double v = 0;
      const auto res = std::from_chars(r.P, r.End, v);
      if (res.ec != std::errc() || res.ptr != r.End || text.empty()) bad();
      if (AOid == COidFloat8) {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        put(bits, 8);
      } else {
        // Infinity and NaN are left to the cast, which keeps them; a finite number too large for
        // float4 is refused instead of turning into an infinity.
        if (std::isfinite(v) && std::fabs(v) > std::numeric_limits<float>::max()) OutOfRange(name, u"beyond float4");
        const float f = static_cast<float>(v);
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        put(bits, 4);
      }
      break;
    }
    case COidNumeric: {
      // The text's digits as digit groups of the binary form: one boundary on the point, leading
      // and trailing zero groups left out.
      if (text == "NaN" || text == "Infinity" || text == "-Infinity") {
        // The shift places the marker in the sign field of an 8-byte head whose other fields are
        // 0. GetPgNumeric then raises the same error for it as for the binary form.
        put(uint64_t{text == "NaN" ? 0xC000u : text == "Infinity" ? 0xD000u : 0xF000u} << 16, 8);
        break;
      }
      const bool negative = r.Take('-');
      std::string intDigits, fracDigits;
      while (!r.AtEnd() && *r.P >= '0' && *r.P <= '9') intDigits += *r.P++;
      if (r.Take('.'))
        while (!r.AtEnd() && *r.P >= '0' && *r.P <= '9') fracDigits += *r.P++;
      if (!r.AtEnd() || (intDigits.empty() && fracDigits.empty())) bad();
      const size_t scale = fracDigits.size();
      // Padding goes in front of the integer digits and behind the fraction, so that a group
      // boundary falls on the point. "-12.5" becomes 0012 and 5000, the groups 12 and 5000 with
      // weight 0, scale 1 and the negative sign.
      intDigits.insert(0, (4 - intDigits.size() % 4) % 4, '0');
      fracDigits.append((4 - fracDigits.size() % 4) % 4, '0');
      const std::string digits = intDigits + fracDigits;
      std::vector<uint16_t> groups;
      for (size_t i = 0; i < digits.size(); i += 4)
        groups.push_back(static_cast<uint16_t>(std::stoi(digits.substr(i, 4))));
      int64_t weight = static_cast<int64_t>(intDigits.size() / 4) - 1;
      // Each zero group dropped in front lowers the weight: "0.0001" gives the groups 0 and 1, and
      // the remaining 1 has weight -1. Zero groups at the end can go without a change, because the
      // weight belongs to the first group.
      size_t first = 0, last = groups.size();
      while (first < last && groups[first] == 0) ++first, --weight;
      while (last > first && groups[last - 1] == 0) --last;
      if (last - first > 0xFFFF || weight < INT16_MIN || weight > INT16_MAX || scale > 0xFFFF)
        OutOfRange(name, u"more digits than the BCD holds");
      const bool zero = first == last;
      FText.assign(8 + 2 * (last - first), 0);
      PutBE(FText.data(), last - first, 2);
      PutBE(FText.data() + 2, static_cast<uint16_t>(zero ? 0 : weight), 2);
      PutBE(FText.data() + 4, negative && !zero ? 0x4000 : 0, 2);
      PutBE(FText.data() + 6, scale, 2);
      for (size_t i = first; i < last; ++i) PutBE(FText.data() + 8 + 2 * (i - first), groups[i], 2);
      break;
    }
    case COidDate: {
      int64_t y;
      int m, d;
      int64_t days = 0;
      if (text == "infinity")
        days = INT32_MAX;
      else if (text == "-infinity")
        days = INT32_MIN;
      else if (ReadDateText(r, y, m, d)) {
        const bool bc = r.Take(" BC");
        if (!r.AtEnd()) bad();
        // Keeps a real date off the two numbers that stand for the infinities. ReadBinary later
        // narrows all of them to the library's range of dates.
        days = std::clamp<int64_t>(DaysSince2000(y, m, d, bc), INT32_MIN + 1, INT32_MAX - 1);
      } else
        bad();
      put(static_cast<uint64_t>(days), 4);
      break;
    }
    case COidTime:
    case COidTimetz: {
      int64_t us, zone = 0;
      if (!ReadTimeText(r, us) || (AOid == COidTimetz && !ReadZoneText(r, zone)) || !r.AtEnd()) bad();
      FText.assign(static_cast<size_t>(AType->GetPGSize()), 0);
      PutBE(FText.data(), static_cast<uint64_t>(us), 8);
      // The binary form counts the zone in seconds west of UTC, the opposite of the text, hence
      // the minus. ReadBinary then accepts the value only if the zone is 0.
      if (AOid == COidTimetz) PutBE(FText.data() + 8, static_cast<uint64_t>(-zone), 4);  // seconds west
      break;
    }
    case COidTimestamp:
    case COidTimestamptz: {
      int64_t v = 0, y, tod, zone = 0;
      int m, d;
      if (text == "infinity")
        v = INT64_MAX;
      else if (text == "-infinity")
        v = INT64_MIN;
      else {
        // In this format the zone stands before the " BC", as in "0044-03-15 12:00:00+00 BC", so
        // the days can be computed only after everything has been read.
        if (!ReadDateText(r, y, m, d) || !r.Take(' ') || !ReadTimeText(r, tod) ||
            (AOid == COidTimestamptz && !ReadZoneText(r, zone)))
          bad();
        const bool bc = r.Take(" BC");
        if (!r.AtEnd()) bad();
        v = stamp(y, m, d, bc, tod, zone);
      }
      put(static_cast<uint64_t>(v), 8);
      break;
    }
    case COidUuid: {
      FText.assign(16, 0);
      // The length test comes first, because the loop reads fixed positions up to the 36th
      // character without further checks.
      if (text.size() != 36) bad();
      for (int i = 0, pos = 0; i < 16; ++i) {
        if (pos == 8 || pos == 13 || pos == 18 || pos == 23) {
          if (text[static_cast<size_t>(pos)] != '-') bad();
          ++pos;
        }
        const int hi = detail::HexDigit(text[static_cast<size_t>(pos)]),
                  lo = detail::HexDigit(text[static_cast<size_t>(pos) + 1]);
        if (hi < 0 || lo < 0) bad();
        FText[static_cast<size_t>(i)] = static_cast<uint8_t>(hi * 16 + lo);
        pos += 2;
      }
      break;
    }
    case COidBytea: {
      // Only the hex form of bytea is read: "\x41ff" gives the bytes 41 and FF. After the prefix
      // the number of digits must be even, which lets the loop take two at a time.
      if (!r.Take("\\x") || (r.End - r.P) % 2 != 0) bad();
      FText.clear();
      for (; r.P != r.End; r.P += 2) {
        const int hi = detail::HexDigit(r.P[0]), lo = detail::HexDigit(r.P[1]);
        if (hi < 0 || lo < 0) bad();
        FText.push_back(static_cast<uint8_t>(hi * 16 + lo));
      }
      break;
    }
    default:
      BadValue(name, u"its text form is not read");
  }
  // The last argument is true whatever the server's setting, as the times above were built in
  // integer microseconds. A bytea taken by reference points into FText and is valid until the next
  // text value is read.
  return ReadBinary(AType, AOid, FText.data(), AByRef, ALen, ApDest, static_cast<uint32_t>(FText.size()), true);
}

bool TPgValueContext::Pg2QXData(TPgType* AType, const void* ApData, bool AByRef, uint32_t& ALen, void*& ApDest,
                                uint32_t ASrcLen) {
  const uint32_t oid = AType->GetAttrs().Contains(TPgTypeAttr::paEnum) ? uint32_t{COidVarchar} : AType->GetId();
  // In the text format the session's IntegerDateTimes has no bearing and is not passed on. A
  // return of false from either reader means that the value is null.
  if (WireFormat == 0) return ReadText(AType, oid, static_cast<const uint8_t*>(ApData), AByRef, ALen, ApDest, ASrcLen);
  return ReadBinary(AType, oid, ApData, AByRef, ALen, ApDest, ASrcLen, IntegerDateTimes);
}

// ---- Library to wire

void TPgValueContext::WriteInterval(const TQXSQLTimeInterval& AInterval, uint8_t* ApDest) {
  using K = TQXSQLTimeIntervalKind;
  const K kind = AInterval.Kind;
  int64_t months = 0, days = 0;
  __int128 us = 0;
  if (kind == K::itYear || kind == K::itMonth || kind == K::itYear2Month)
    months = int64_t{AInterval.Months} + int64_t{AInterval.Years} * 12;
  if (kind == K::itDay || kind == K::itDay2Hour || kind == K::itDay2Minute || kind == K::itDay2Second)
    days = AInterval.Days;
  // The comparison relies on the order of the enumeration: the compound kinds from itDay2Hour to
  // itMinute2Second must stay next to each other. Fields that do not belong to the kind are
  // ignored, even when they are filled.
  if (kind == K::itHour || kind == K::itMinute || kind == K::itSecond ||
      (kind >= K::itDay2Hour && kind <= K::itMinute2Second))
    us = ((static_cast<__int128>(AInterval.Hours) * 60 + AInterval.Minutes) * 60 + AInterval.Seconds) * 1'000'000 +
         static_cast<__int128>(AInterval.Fractions) * 1000;
  // The limits are tested on the sizes before the sign is applied, so the negation below cannot
  // overflow. The 128-bit sum makes the comparison itself reliable for any field values.
  if (months > INT32_MAX || days > INT32_MAX || us > INT64_MAX)
    OutOfRange(u"interval", u"beyond the server's interval");
  if (AInterval.Sign < 0) months = -months, days = -days, us = -us;  // every part of a negative value
  if (IntegerDateTimes)
    PutBE(ApDest, static_cast<uint64_t>(static_cast<int64_t>(us)), 8);
  else
    PutDouble(ApDest, static_cast<double>(static_cast<int64_t>(us)) / 1e6);
  PutBE(ApDest + 8, static_cast<uint64_t>(days), 4);
  PutBE(ApDest + 12, static_cast<uint64_t>(months), 4);
}

bool TPgValueContext::QX2PgData(TPgType* AType, const void* ApData, uint32_t ASrcLen, void*& ApDest,
                                uint32_t& ADestLen, int& AFormat, bool AByRef) {
  AFormat = 1;
  // Null is a missing address together with length 0. An address with length 0 is an empty value
  // and goes on, unless it is a string and StrsEmpty2Null applies.
  if (ApData == nullptr && ASrcLen == 0) return false;
  const uint32_t oid = AType->GetAttrs().Contains(TPgTypeAttr::paEnum) ? uint32_t{COidVarchar} : AType->GetId();
  auto* src = static_cast<const uint8_t*>(ApData);
  auto width = [&](uint32_t AWidth) {
    if (ASrcLen < AWidth) InternalError("a library value narrower than its type");
  };
  auto needEncoder = [&]() {
    if (Encoder == nullptr) InternalError("a string without the connection's encoder");
    // Also vouches for Encoder: the text case calls it before it uses Encoder->HasCharset(). No
    // conversion is needed when the value and the connection are both ANSI.
    return Encoder->GetEncoding() != TQXEncoding::ecANSI || Encoding != TQXEncoding::ecANSI;
  };
  auto toSessionSet = [&](const void*& AText, uint32_t& ALen) {
    // The process's ANSI text in the session's set (LATIN1, WIN1252, ...), when it has one.
    if (Encoder->GetEncoding() != TQXEncoding::ecANSI || !Encoder->HasCharset()) return;
    void* out = nullptr;
    ALen = static_cast<uint32_t>(Encoder->ToCharset(AText, static_cast<int32_t>(ALen), out, GetDumpLabel()));
    AText = out;
  };
  auto bytes = [&]() {  // the library bytes unchanged
    // By reference the server's value is the caller's own memory, which must then stay unchanged
    // until it has been sent. Without that, the context's buffer holds a copy.
    ADestLen = ASrcLen;
    if (AByRef) {
      ApDest = const_cast<void*>(ApData);
    } else {
      ApDest = AllocBuffer(ASrcLen);
      if (ASrcLen > 0) std::memcpy(ApDest, ApData, ASrcLen);
    }
    return true;
  };
  switch (oid) {
    case COidChar: case COidName: case COidUnknown: case COidAclitem: case COidBpchar: case COidVarchar: {
      const bool wideVar = Encoding == TQXEncoding::ecUTF16;
      uint32_t n = ASrcLen;
      // Here only blanks are removed, while ReadString removes control characters as well.
      if (AType->GetAttrs().Contains(TPgTypeAttr::paFixed) && StrsTrim) {
        if (wideVar)
          while (n > 0 && reinterpret_cast<const char16_t*>(src)[n - 1] == u' ') --n;
        else
          while (n > 0 && src[n - 1] == ' ') --n;
      }
      if (n == 0 && StrsEmpty2Null) return false;
      const void* text = src;
      // n counts characters of the library's form and len counts bytes, hence the doubling for
      // UTF-16. From here on len alone describes the text to send.
      uint32_t len = wideVar ? n * 2 : n;
      if (needEncoder()) {
        void* out = nullptr;
        len = static_cast<uint32_t>(Encoder->Encode(src, static_cast<int32_t>(n), out, Encoding, TQXEncoding::ecDefault));
        text = out;
      }
      // The second conversion works on the result of the first and replaces both address and
      // length. It does something only for an ANSI connection with a character set of its own.
      toSessionSet(text, len);
      // These types are written into the buffer that the caller has bound, and ADestLen is its
      // capacity on entry. A text that does not fit is an error with both lengths, not a shortened
      // value.
      if (len > ADestLen || (len > 0 && ApDest == nullptr))
        QXException(OwningObj, PgLayers(), 345,
                    {GetDumpLabel(), static_cast<int64_t>(ADestLen), static_cast<int64_t>(len)});
      if (len > 0) std::memcpy(ApDest, text, len);
      // A varchar goes in the text format, whose values end with a NUL byte: the server then
      // converts it as it would a literal to the type the statement wants (an integer, a date).
      if (oid == COidVarchar) {
        // The NUL needs one byte of its own. A 10-byte text in a 10-byte buffer has no room for it
        // and stays in the binary format, where the length alone ends the value.
        if (len < ADestLen) {
          static_cast<char*>(ApDest)[len] = 0;
          AFormat = 0;
        } else if (len == 0) {
          AFormat = 0;  // no buffer: the value's address is an empty text
        }
      }
      ADestLen = len;
      return true;
    }
    case COidText:
    case COidXml:
      if (needEncoder() || Encoder->HasCharset()) {
        const void* text = src;
        auto len = ASrcLen;
        if (needEncoder()) {
          void* out = nullptr;
          len = static_cast<uint32_t>(
              Encoder->Encode(src, static_cast<int32_t>(ASrcLen), out, Encoding, TQXEncoding::ecDefault));
          text = out;
        }
        toSessionSet(text, len);
        // Long texts go into the context's buffer whatever the caller passed, so their length is
        // not limited by a bound one. The copy also detaches them from the encoder's buffer.
        ApDest = AllocBuffer(len);
        if (len > 0) std::memcpy(ApDest, text, len);
        ADestLen = len;
        return true;
      }
      return bytes();
    case COidBytea: case COidCidr: case COidMacaddr: case COidInet: case COidAny:
      return bytes();
    case COidBit:
    case COidVarbit: {
      // The server wants the bit count before the bits; the library value is whole bytes.
      if (ASrcLen > INT32_MAX / 8) OutOfRange(AType->GetName(), u"more bits than the server takes");
      auto* out = static_cast<uint8_t*>(Room(ApDest, ADestLen, 4 + ASrcLen));
      PutBE(out, uint64_t{ASrcLen} * 8, 4);
      if (ASrcLen > 0) std::memcpy(out + 4, src, ASrcLen);
      return true;
    }
    case COidBool:
      width(1);
      static_cast<uint8_t*>(Room(ApDest, ADestLen, 1))[0] = src[0];
      return true;
    case COidMoney:
      width(8);
      SetPgMoney(*reinterpret_cast<const Currency*>(src), Room(ApDest, ADestLen, AType->GetPGSize()),
                 AType->GetPGSize());
      return true;
    case COidDate: {
      width(4);
      int32_t day;
      std::memcpy(&day, src, 4);
      // The reverse of the reading: 730120 becomes 0, which is 2000-01-01. The subtraction can
      // leave the 32-bit range only downwards, so the lower limit is the only one tested.
      const int64_t v = int64_t{day} - (CDay1899 + CDays1899To2000);
      if (v < INT32_MIN) OutOfRange(AType->GetName(), u"before the server's calendar");
      PutBE(static_cast<uint8_t*>(Room(ApDest, ADestLen, 4)), static_cast<uint64_t>(v), 4);
      return true;
    }
    case COidTime:
    case COidTimetz: {
      width(4);
      int32_t ms;
      std::memcpy(&ms, src, 4);
      auto* out = static_cast<uint8_t*>(Room(ApDest, ADestLen, static_cast<uint32_t>(AType->GetPGSize())));
      if (IntegerDateTimes)
        PutBE(out, static_cast<uint64_t>(int64_t{ms} * 1000), 8);
      else
        PutDouble(out, ms / 1000.0);
      // The zone field is written as 0 because the library's time has none, and ReadBinary accepts
      // exactly this value back.
      if (oid == COidTimetz) PutBE(out + 8, 0, 4);  // the zone: UTC
      return true;
    }
    case COidTimestamp:
    case COidTimestamptz: {
      width(sizeof(TSQLTimeStamp));
      TSQLTimeStamp ts;
      std::memcpy(&ts, src, sizeof ts);
      const int64_t days = date2j(ts.Year, ts.Month, ts.Day) - CJulian2000;
      auto* out = static_cast<uint8_t*>(Room(ApDest, ADestLen, 8));
      // The infinities are written before any zone shift is worked out, just as ReadStamp
      // recognises them before it applies one.
      if (SameStamp(ts, CInfinityStamp) || SameStamp(ts, CMinusInfinityStamp)) {
        const bool positive = SameStamp(ts, CInfinityStamp);
        if (IntegerDateTimes)
          PutBE(out, static_cast<uint64_t>(positive ? INT64_MAX : INT64_MIN), 8);
        else
          PutDouble(out, positive ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity());
        return true;
      }
      // A timestamptz goes back to UTC by the shift its reading applies, so that it round-trips.
      const int64_t shift =
          oid == COidTimestamptz ? ZoneShiftSeconds(days * 86400 + ts.Hour * 3600 + ts.Minute * 60 + ts.Second) : 0;
      // Without a shift, 2000-01-02 00:00:01.500 is day 1: 86400000 + 1500 milliseconds, times
      // 1000, gives 86401500000 microseconds. A server with floating-point times gets the same
      // moment as 86401.5 seconds.
      if (IntegerDateTimes)
        PutBE(out,
              static_cast<uint64_t>((days * 86'400'000 + time2IntT(ts.Hour, ts.Minute, ts.Second,
                                                                   static_cast<int>(ts.Fractions))) * 1000 -
                                    shift * 1'000'000),
              8);
      else
        PutDouble(out, days * 86400.0 + time2DblT(ts.Hour, ts.Minute, ts.Second, static_cast<int>(ts.Fractions)) -
                           static_cast<double>(shift));
      return true;
    }
    case COidInterval: {
      width(sizeof(TQXSQLTimeInterval));
      TQXSQLTimeInterval interval;
      std::memcpy(&interval, src, sizeof interval);
      WriteInterval(interval, static_cast<uint8_t*>(Room(ApDest, ADestLen, 16)));
      return true;
    }
    case COidNumeric: {
      width(sizeof(TBcd));
      TBcd bcd;
      std::memcpy(&bcd, src, sizeof bcd);
      // The length is known only after the conversion, so the value is built here first and Room
      // is then asked for exactly that much.
      uint8_t wire[C_PgNumericMaxLen];
      uint32_t len;
      SetPgNumeric(bcd, wire, len);
      std::memcpy(Room(ApDest, ADestLen, len), wire, len);
      return true;
    }
    case COidUuid:
      width(16);
      SwapGuid(src, static_cast<uint8_t*>(Room(ApDest, ADestLen, 16)));
      return true;
    default:
      if (KindOf(oid) != TKind::Number) InternalError("a type identifier the value formats do not know");
      // The width must match exactly, not just be large enough: reversing a wider value would put
      // its high bytes first and send a different number.
      if (ASrcLen != static_cast<uint32_t>(AType->GetPGSize())) InternalError("a number of another width than its type");
      Reverse(src, Room(ApDest, ADestLen, ASrcLen), ASrcLen);
      return true;
  }
}

// ---- Trace texts

String TPgValueContext::DumpQXValue(TPgType* AType, const void* ApData, uint32_t ALen) {
  if (ApData == nullptr && ALen == 0) return u"NULL";
  const uint32_t oid = AType->GetAttrs().Contains(TPgTypeAttr::paEnum) ? uint32_t{COidVarchar} : AType->GetId();
  auto* p = static_cast<const uint8_t*>(ApData);
  // The argument only names the type to read; its content is overwritten. Copying avoids an
  // unaligned access, and ApData has to hold the full size of that type, as ALen is not consulted.
  auto value = [&](auto AValue) {
    std::memcpy(&AValue, p, sizeof AValue);
    return AValue;
  };
  auto stampText = [&](const TSQLTimeStamp& ts) {
    try {
      return DateTimeToStr(QXSQLTimeStamp2DateTime(ts));
    } catch (const Exception&) {  // a year the platform's dates do not hold
      return Format(u"%d-%.2d-%.2d %.2d:%.2d:%.2d.%.3d",
                    {int64_t{ts.Year}, int64_t{ts.Month}, int64_t{ts.Day}, int64_t{ts.Hour}, int64_t{ts.Minute},
                     int64_t{ts.Second}, int64_t{ts.Fractions}});
    }
  };
  switch (oid) {
    case COidBool:
      return String(S_QX_Bools[value(uint16_t{}) != 0]);
    case COidBytea: case COidCidr: case COidMacaddr: case COidInet: case COidBit: case COidVarbit: case COidAny:
      // The limit is applied before the conversion, so a large blob costs no more than 1024 hex
      // digits in the trace.
      if (ALen > 512) return u"(truncated at 512) " + HexText(p, 512) + u" ...";
      return HexText(p, ALen);
    case COidChar: case COidName: case COidText: case COidXml: case COidUnknown: case COidAclitem: case COidBpchar:
    case COidVarchar: case COidRefcursor: case COidVoid: {
      if (Encoder == nullptr) InternalError("a string without the connection's encoder");
      // The limit counts units of the library's text, UTF-16 units or bytes, the same units in
      // which ALen is given.
      const uint32_t n = std::min<uint32_t>(ALen, 1024);
      // A library text: wide, or the process's ANSI (UTF-8) whatever the session's set.
      const String text = Encoder->GetEncoding() == TQXEncoding::ecUTF8
                              ? String(reinterpret_cast<const char16_t*>(p), n)
                              : Utf8ToString(std::string_view(reinterpret_cast<const char*>(p), n));
      if (ALen > 1024) return u"(truncated at 1024) '" + text + u" ...'";
      return u"'" + text + u"'";
    }
    case COidInt8:
      return IntToStr(static_cast<long long>(value(int64_t{})));
    case COidInt2:
    case COidSmgr:
      return IntToStr(static_cast<int>(value(int16_t{})));
    case COidInt4:
      return IntToStr(static_cast<int>(value(int32_t{})));
    case COidTid: {  // 48 bits: the block and the item within it
      uint64_t v = 0;
      // Only the low 6 bytes are filled, the upper two stay 0. Block 1 with item 2 shows as 1 *
      // 65536 + 2 = 65538.
      std::memcpy(&v, p, 6);
      return Format(u"%u", {v});
    }
    case COidFloat4:
      return FloatToStrF(value(float{}), TFloatFormat::ffGeneral, 7, 0);
    case COidFloat8:
      return FloatToStr(value(double{}));
    case COidAbstime: case COidReltime: case COidTimestamp: case COidTimestamptz:
      return stampText(value(TSQLTimeStamp{}));
    case COidMoney:
      return CurrToStr(value(Currency{}));
    case COidDate:
      return DateToStr(QXDate2DateTime(value(int32_t{})));
    case COidTime:
    case COidTimetz:
      return TimeToStr(QXTime2DateTime(value(int32_t{})));
    case COidInterval:
      return QXSQLTimeInterval2Str(value(TQXSQLTimeInterval{}));
    case COidNumeric: {
      WideChar buf[C_QX_BcdStrBufLen];
      int len = C_QX_BcdStrBufLen;
      QXBCD2Str(buf, len, value(TBcd{}), FormatSettings().DecimalSeparator);
      return String(buf, static_cast<size_t>(len));
    }
    case COidUuid:
      return GUIDToString(value(TGUID{}));
    default:
      // What is left here are the object, transaction and command identifiers, all unsigned 32-bit
      // numbers.
      if (KindOf(oid) == TKind::Number) return Format(u"%u", {static_cast<uint64_t>(value(uint32_t{}))});
      InternalError("a type identifier the value formats do not know");
  }
}

// ---- Arrays, geometric point lists and composites

void TPgValueContext::ArrayError(int ACode, TVarRecList AArgs) {
  // Takes the code from the caller, since the array errors differ in kind: number of dimensions,
  // element type, index. As with BadValue, the code after a call counts on its not returning.
  QXException(OwningObj, PgLayers(), ACode, AArgs);
  InternalError("an error handler cleared an array error");
}

namespace {

// The wire size of a fixed-size type, also of a fixed-size array of them (box: two points of two
// float8); 0 for a variable one.
uint32_t FixedWireSize(const TPgType* AType) {
  if (AType->GetPGSize() > 0) return static_cast<uint32_t>(AType->GetPGSize());
  if (!AType->GetAttrs().Contains(TPgTypeAttr::paFixed) || AType->GetFixedLen() <= 0 || AType->GetMembers().size() != 1)
    return 0;
  // The recursion multiplies down to the basic type: a box is 2 points of 2 float8, so 2 * (2 * 8)
  // = 32 bytes. If a member has no fixed size, its 0 makes the whole product 0.
  return static_cast<uint32_t>(AType->GetFixedLen()) * FixedWireSize(AType->GetMembers()[0]->GetTypeRef());
}

}  // namespace

void TPgValueContext::GetArrayInfo(TPgType* AType, const uint8_t* ApData, uint32_t ALen, TPgArrayInfo& AInfo) {
  constexpr uint32_t COidPath = 602, COidPolygon = 604, COidAnyArray = 2277, CPointLen = 16;
  const String& name = AType->GetName();
  auto bad = [&](const char16_t* AReason) { BadValue(name, AReason); };
  AInfo = TPgArrayInfo();
  // A point list: the count of 16-byte points after the head, exactly filling the value.
  auto points = [&](uint32_t AHead) {
    if (ALen < AHead) bad(u"shorter than its point count");
    const uint32_t count = static_cast<uint32_t>(GetBE(ApData + AHead - 4, 4));
    // The first comparison bounds the count by the bytes present, which keeps the 32-bit product
    // in the second from wrapping round. A path of 2 points has 5 + 2 * 16 = 37 bytes.
    if (count > (ALen - AHead) / CPointLen || ALen - AHead != count * CPointLen) bad(u"its point count and length differ");
    AInfo.HBound = static_cast<int>(count) - 1;
    AInfo.Elements = ApData + AHead;
    AInfo.ElementsLen = ALen - AHead;
  };
  if (AType->GetId() == COidPath) {
    // The head of a path is the closed flag and the 4-byte count. The call comes first because it
    // checks the length that reading the flag needs.
    points(5);
    AInfo.Closed = ApData[0] != 0;
    return;
  }
  if (AType->GetId() == COidPolygon) return points(4);
  if (AType->GetMembers().size() != 1) InternalError("an array type without its one member");
  TPgType* member = AType->GetMembers()[0]->GetTypeRef();
  if (AType->GetAttrs().Contains(TPgTypeAttr::paFixed) && AType->GetFixedLen() > 0) {
    // point, lseg, box, line, circle: the elements side by side, all of one size.
    const uint32_t count = static_cast<uint32_t>(AType->GetFixedLen()), size = FixedWireSize(member);
    // If the element's size is unknown, an even division is all that can be tested;
    // GetArrayElement divides in the same way to find the size of one element.
    if (ALen % count != 0 || (size > 0 && ALen != count * size)) bad(u"not its fixed number of elements");
    AInfo.HBound = static_cast<int>(count) - 1;
    AInfo.Elements = ApData;
    AInfo.ElementsLen = ALen;
    return;
  }
  // Dimensions, a has-NULLs flag, the element type; per dimension its length and lower bound.
  if (ALen < 12) bad(u"shorter than an array head");
  const int32_t dims = GetInt32(ApData);
  const uint32_t elemOid = static_cast<uint32_t>(GetBE(ApData + 8, 4));
  // Only none or one dimension is supported. The test comes before the dimension's fields are
  // read, since the layout below holds for a single one.
  if (dims < 0 || dims > 1) ArrayError(1502, {GetDumpLabel(), dims});
  const TPgTypeAttrs memberAttrs = member->GetAttrs();
  // Composite elements are read attribute by attribute; arrays of arrays have more dimensions.
  if (memberAttrs.Contains(TPgTypeAttr::paArray) ||
      (AType->GetId() != COidAnyArray && elemOid != AType->GetMembers()[0]->GetTypeOid() && elemOid != member->GetId()))
    ArrayError(1503, {GetDumpLabel(), static_cast<int64_t>(elemOid)});
  if (dims == 0) {  // '{}': no dimensions, no elements
    if (ALen != 12) bad(u"an empty array with bytes after its head");
    AInfo.Elements = ApData + 12;
    return;
  }
  if (ALen < 20) bad(u"shorter than its dimension");
  // The bounds are kept in 64 bits so that their sum can be tested before it is narrowed. A lower
  // bound of 5 with 3 elements gives 5 to 7; the lower bound comes from the server and need not be
  // 1.
  const int64_t count = GetInt32(ApData + 12), lower = GetInt32(ApData + 16);
  // Each element takes at least its 4-byte length.
  if (count < 0 || count > (ALen - 20) / 4) bad(u"more elements than bytes");
  if (lower + count - 1 > INT32_MAX) bad(u"bounds beyond 32 bits");
  AInfo.LBound = static_cast<int>(lower);
  AInfo.HBound = static_cast<int>(lower + count - 1);
  AInfo.Elements = ApData + 20;
  AInfo.ElementsLen = ALen - 20;
}

bool TPgValueContext::GetArrayElement(TPgType* AType, const TPgArrayInfo& AInfo, int AIndex, const uint8_t*& ApElem,
                                      uint32_t& AElemLen) {
  if (AIndex < AInfo.LBound || AIndex > AInfo.HBound)
    ArrayError(1504, {GetDumpLabel(), AIndex, AInfo.LBound, AInfo.HBound});
  // The position is counted from the array's own lower bound: index 6 of an array from 5 to 7 is
  // position 1. The difference is formed in 64 bits because a negative lower bound could overflow
  // 32.
  const uint32_t pos = static_cast<uint32_t>(int64_t{AIndex} - AInfo.LBound);
  const bool fixed = AType->GetAttrs().Contains(TPgTypeAttr::paFixed) && AType->GetFixedLen() > 0;
  if (fixed || AType->GetId() == 602 || AType->GetId() == 604) {
    // Elements of one size: the fixed count divides the value, path and polygon hold points.
    const uint32_t size = fixed ? AInfo.ElementsLen / static_cast<uint32_t>(AType->GetFixedLen()) : 16;
    ApElem = AInfo.Elements + pos * size;
    AElemLen = size;
    return true;
  }
  const uint8_t* p = AInfo.Elements;
  uint32_t left = AInfo.ElementsLen;
  // Elements have different lengths, so the only way to one is over all those before it, and
  // reading a whole array this way takes quadratic time. The loop has no end condition of its own:
  // each round uses at least 4 bytes, and running out of them raises the error.
  for (uint32_t i = 0;; ++i) {
    if (left < 4) BadValue(AType->GetName(), u"an element beyond the value");
    const int32_t len = GetInt32(p);
    p += 4, left -= 4;
    if (len >= 0 && static_cast<uint32_t>(len) > left) BadValue(AType->GetName(), u"an element longer than the value");
    if (len < -1) BadValue(AType->GetName(), u"an element of negative length");
    if (i == pos) {
      // A length of -1 marks a null element, returned as false with a null address. An empty
      // element has length 0, a real address and the result true. The pointer leads into the
      // server's data and lasts no longer than that does.
      ApElem = len < 0 ? nullptr : p;
      AElemLen = len < 0 ? 0 : static_cast<uint32_t>(len);
      return len >= 0;
    }
    if (len > 0) p += len, left -= static_cast<uint32_t>(len);
  }
}

bool TPgValueContext::GetRecordAttr(const uint8_t* ApData, uint32_t ALen, int AIndex, const uint8_t*& ApAttr,
                                    uint32_t& AAttrLen) {
  const String name = u"record";
  if (ALen < 4) BadValue(name, u"shorter than its attribute count");
  const int32_t count = GetInt32(ApData);
  // AIndex counts from 0, the message from 1. The count checked here comes from the value itself,
  // not from the type's description.
  if (AIndex < 0 || AIndex >= count)
    BadValue(name, Format(u"no attribute %d of %d", {AIndex + 1, count}));
  const uint8_t* p = ApData + 4;
  uint32_t left = ALen - 4;
  for (int i = 0;; ++i) {
    // The attribute's type identifier and length, then its bytes.
    if (left < 8) BadValue(name, u"an attribute beyond the value");
    // The type identifier in the first 4 bytes is passed over and not compared; the caller has to
    // know the type of the attribute. As in GetArrayElement, the walk starts at the front each
    // time and a length of -1 is a null.
    const int32_t len = GetInt32(p + 4);
    p += 8, left -= 8;
    if (len < -1 || (len >= 0 && static_cast<uint32_t>(len) > left))
      BadValue(name, u"an attribute length beyond the value");
    if (i == AIndex) {
      ApAttr = len < 0 ? nullptr : p;
      AAttrLen = len < 0 ? 0 : static_cast<uint32_t>(len);
      return len >= 0;
    }
    if (len > 0) p += len, left -= static_cast<uint32_t>(len);
  }
}

}  // namespace Quonix
