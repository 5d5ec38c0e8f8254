// Number, date and version conversions of uQXStanUtil. The text conversions work on the
// caller's buffers and allocate nothing unless they raise an error.
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "RtlBcd.h"
#include "RtlClock.h"
#include "RtlDateTime.h"
#include "RtlFiles.h"
#include "RtlFormat.h"
#include "RtlLocale.h"
#include "RtlNumber.h"
#include "RtlSqlTimSt.h"
#include "RtlVarCustom.h"
#include "RtlVersion.h"
#include "uQXStanError.h"
#include "uQXStanUtil.h"

namespace Quonix {

namespace {

// ---------------------------------------------------------------------------------------------
// Errors (only raising builds texts)

template <class C>
String TextOf(const C* ABuf, int ALen) {
  // One-byte text is decoded as UTF-8; wide text is copied unit by unit.
  if constexpr (sizeof(C) == 1)
    return Utf8ToString(std::string_view(ABuf, static_cast<size_t>(ALen)));
  else
    return String(ABuf, static_cast<size_t>(ALen));
}

// Takes the finished text, so callers build it from their buffer only once the error is certain.
[[noreturn]] void RaiseOutOfRange(const String& AText, const char16_t* ATypeName) {
  QXException(nullptr, {u"Stan"}, 43, {AText, String(ATypeName)});
  // Only an object's error handler can clear an error; these conversions raise without an object.
  throw EAssertionFailed(u"Error 43 was not raised");
}

[[noreturn]] void RaiseInvalid(const String& AText, const char16_t* AWhat) {
  throw EConvertError(u"'" + AText + u"' is not a valid " + AWhat);
}

// ---------------------------------------------------------------------------------------------
// Character helpers

template <class C>
inline bool IsDigit(C c) {
  // Accepts ASCII digits only, independent of any locale, so the callers may subtract '0' to get
  // the digit's value.
  return c >= C('0') && c <= C('9');
}

// A negative length means the text ends at its terminating zero. A length of 0 is an empty text
// and is not measured.
template <class C>
int LengthOf(const C* ABuf, int ALen) {
  if (ALen >= 0) return ALen;
  return static_cast<int>(std::char_traits<C>::length(ABuf));
}

// ---------------------------------------------------------------------------------------------
// BCD records

constexpr int CMaxBcdDigits = 64;
constexpr int CMaxBcdPlaces = 63;  // bits 0-5 of the sign byte
constexpr const char16_t* CBcdTypeName = u"BCD";

// The sign byte holds the number of decimal places in its low six bits and the minus sign in bit
// 7.
inline int Places(const TBcd& b) { return b.SignSpecialPlaces & 0x3F; }
inline bool Negative(const TBcd& b) { return b.SignSpecialPlaces & 0x80; }

// Two digits share a byte, the even index in the high half: digits 1, 2, 3 are stored as 0x12
// 0x30.
inline int Nibble(const TBcd& b, int i) {
  const uint8_t byte = b.Fraction[i >> 1];
  return (i & 1) ? (byte & 0x0F) : (byte >> 4);
}

// Leaves the other half of the byte alone. d is not masked, so it must be 0 to 9 or it would spill
// into the neighbouring digit.
inline void SetNibble(TBcd& b, int i, int d) {
  uint8_t& byte = b.Fraction[i >> 1];
  byte = (i & 1) ? static_cast<uint8_t>((byte & 0xF0) | d) : static_cast<uint8_t>((byte & 0x0F) | (d << 4));
}

// The record used for zero has precision 8 and 2 places. It differs from the empty record, whose
// precision is 0.
void SetZero(TBcd& b) {
  b = TBcd{};
  b.Precision = 8;
  b.SignSpecialPlaces = 2;
}

// Accepts blanks, a sign, digits, the separator and more digits, with blanks again at the end.
// Leading zeros of the integer part are dropped, while decimals are kept as written: "-012.50"
// gives the digits 1250, precision 4 and a sign byte of 0x82 (2 places, negative).
template <class C>
void Str2BCD(const C* ABuf, int ALen, TBcd& ABcd, C ADecSep) {
  QX_ASSERT(ABuf);
  const int n = LengthOf(ABuf, ALen);
  // Clearing comes first because SetNibble fills only the digits present; the rest of the record
  // must be zero. It also means that a text that is rejected leaves an empty record behind.
  ABcd = TBcd{};
  // Only an empty text and a bare "0" take this path. A text of blanks alone is not empty here and
  // is rejected further down.
  if (n == 0 || (n == 1 && ABuf[0] == C('0'))) return SetZero(ABcd);
  int i = 0, e = n;
  while (i < e && ABuf[i] == C(' ')) ++i;
  while (e > i && ABuf[e - 1] == C(' ')) --e;
  bool negative = false;
  if (i < e && (ABuf[i] == C('-') || ABuf[i] == C('+'))) negative = ABuf[i++] == C('-');
  int intStart = i;
  while (i < e && IsDigit(ABuf[i])) ++i;
  const int intEnd = i;
  int fracStart = i, fracEnd = i;
  if (i < e && ABuf[i] == ADecSep) {
    fracStart = ++i;
    while (i < e && IsDigit(ABuf[i])) ++i;
    fracEnd = i;
  }
  // Something must have been read and nothing may be left over: ".5" and "5." pass, "." and "1.2x"
  // do not.
  if (i != e || (intEnd == intStart && fracEnd == fracStart)) RaiseInvalid(TextOf(ABuf, n), u"BCD value");
  while (intStart < intEnd && ABuf[intStart] == C('0')) ++intStart;
  const int intDigits = intEnd - intStart, places = fracEnd - fracStart;
  // Checked before the first SetNibble, which has no bounds check of its own. Places are limited
  // separately because 64 would not fit in six bits, even though 64 digits fit in the record.
  if (intDigits + places > CMaxBcdDigits || places > CMaxBcdPlaces)
    RaiseOutOfRange(TextOf(ABuf, n), CBcdTypeName);
  if (intDigits + places == 0) return;  // zeros only: the empty record
  int d = 0;
  // Both digit runs go in back to back; the separator survives only as the number of places.
  for (int k = intStart; k < intEnd; ++k) SetNibble(ABcd, d++, ABuf[k] - C('0'));
  for (int k = fracStart; k < fracEnd; ++k) SetNibble(ABcd, d++, ABuf[k] - C('0'));
  ABcd.Precision = static_cast<uint8_t>(d);
  ABcd.SignSpecialPlaces = static_cast<uint8_t>(places | (negative ? 0x80 : 0));
}

// Writes the text of a record (no terminating zero) and answers its length; -1 when the record
// is malformed (too many digits, or a half-byte that is no digit).
template <class C>
int BcdToChars(C* ABuf, const TBcd& ABcd, C ADecSep) {
  // When there are more places than digits of precision, the first half-byte is the first decimal
  // and the integer part is empty. The text needs room for up to 66 characters: sign, 64 digits
  // and separator.
  const int precision = ABcd.Precision, places = Places(ABcd);
  if (precision > CMaxBcdDigits) return -1;
  int len = 0;
  if (Negative(ABcd)) ABuf[len++] = C('-');
  const int intDigits = precision > places ? precision - places : 0;
  bool written = false;
  for (int k = 0; k < intDigits; ++k) {
    const int d = Nibble(ABcd, k);
    if (d > 9) return -1;
    // Leading zeros are skipped until a digit has been written; an integer part without any digit
    // becomes a single "0" below.
    if (d == 0 && !written) continue;
    ABuf[len++] = static_cast<C>('0' + d);
    written = true;
  }
  if (!written) ABuf[len++] = C('0');
  // The separator is written even for a whole number, because it stops the trimming of zeros that
  // follows: "100." keeps its zeros and then loses only the separator.
  ABuf[len++] = ADecSep;
  for (int k = intDigits; k < intDigits + places; ++k) {
    const int d = Nibble(ABcd, k);
    if (d > 9) return -1;
    ABuf[len++] = static_cast<C>('0' + d);
  }
  while (len > 0 && ABuf[len - 1] == C('0')) --len;
  if (len > 0 && ABuf[len - 1] == ADecSep) --len;
  return len;
}

// ALen is output only and is not read as a capacity. A malformed record sets it to 0 before
// raising, though the buffer may already hold some characters.
template <class C>
void BCD2Str(C* ABuf, int& ALen, const TBcd& ABcd, C ADecSep) {
  QX_ASSERT(ABuf);
  ALen = BcdToChars(ABuf, ABcd, ADecSep);
  if (ALen < 0) {
    ALen = 0;
    throw EBcdException(u"Invalid BCD value");
  }
}

// ---------------------------------------------------------------------------------------------
// Integers

constexpr const char16_t* CUnsignedNames[] = {u"Byte", u"Word", nullptr, u"LongWord", nullptr, nullptr, nullptr,
                                              u"UInt64"};
// Indexed by size in bytes minus one; the null entries are sizes that ValidSize rules out.
constexpr const char16_t* CSignedNames[] = {u"ShortInt", u"SmallInt", nullptr, u"Integer", nullptr, nullptr, nullptr,
                                            u"Int64"};

inline bool ValidSize(int ASize) { return ASize == 1 || ASize == 2 || ASize == 4 || ASize == 8; }

template <class C>
C ThreadDecimalSeparator() {
  return static_cast<C>(FormatSettings().DecimalSeparator);
}

// Writes the digits from the end of the buffer backwards. ALen comes in as the capacity including
// the terminating zero and goes out as the text length, and ABuf is moved to the first character,
// so a caller that reuses the buffer must keep its own pointer to the start. -1234 with scale 2
// and '.' gives "-12.34" and length 6.
template <class C>
void Int2Str(const void* AValue, int ASize, C*& ABuf, int& ALen, int AScale, bool AUnsigned) {
  QX_ASSERT(AValue && ABuf && ValidSize(ASize) && AScale >= 0 && ALen > 0);
  uint64_t raw = 0;
  std::memcpy(&raw, AValue, static_cast<size_t>(ASize));  // little-endian: the low bytes
  bool negative = false;
  uint64_t magnitude = raw;
  if (!AUnsigned) {
    const int shift = 64 - 8 * ASize;
    // Shifting up puts the value's own sign bit at bit 63, and shifting back copies it down: the
    // single byte 0xFF becomes -1.
    const int64_t v = static_cast<int64_t>(raw << shift) >> shift;  // sign-extended
    negative = v < 0;
    // Negated as unsigned, since the lowest Int64 has no positive counterpart in int64_t.
    magnitude = negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  }
  const C sep = AScale > 0 ? ThreadDecimalSeparator<C>() : C(0);
  C* const end = ABuf + ALen - 1;
  C* p = end;
  *end = C(0);
  // The lambda refers to ABuf itself, so ABuf must stay at the start of the buffer until the last
  // character is written.
  auto put = [&](C c) {
    QX_ASSERT(p > ABuf);  // the caller's buffer is too small
    *--p = c;
  };
  int count = 0;
  // Runs at least once, so 0 is written as "0".
  do {
    put(static_cast<C>('0' + magnitude % 10));
    magnitude /= 10;
    if (++count == AScale) put(sep);
  } while (magnitude != 0);
  // Values with fewer digits than the scale are filled up with zeros: 5 with scale 3 becomes
  // ".005" here.
  if (count < AScale) {
    while (count < AScale) {
      put(C('0'));
      ++count;
    }
    put(sep);
  }
  // A text that starts with the separator gets a leading zero, as in "0.005". This must come
  // before the minus sign, which would hide the separator.
  if (AScale > 0 && *p == sep) put(C('0'));
  if (negative) put(C('-'));
  ABuf = p;
  ALen = static_cast<int>(end - p);
}

// Reads a decimal text into an integer scaled by AScale decimal places: "12.3" with scale 3 stores
// 12300. An empty or blank text stores 0. The target is written only at the very end, so it keeps
// its old value when an error is raised.
template <class C>
void Str2Int(const C* ABuf, int ALen, void* ATarget, int ASize, bool AUnsigned, int AScale) {
  QX_ASSERT(ABuf && ATarget && ValidSize(ASize) && AScale >= 0 && !(AUnsigned && AScale != 0));
  const int n = LengthOf(ABuf, ALen);
  int i = 0, e = n;
  // Blanks and control characters are trimmed; bytes of multi-byte UTF-8 characters are not
  // (compared unsigned, since char is signed here).
  auto blank = [](C c) { return static_cast<std::make_unsigned_t<C>>(c) <= ' '; };
  while (i < e && blank(ABuf[i])) ++i;
  while (e > i && blank(ABuf[e - 1])) --e;
  // Marks the text before its sign, so that error messages show the sign too.
  const int start = i;
  auto text = [&] { return TextOf(ABuf + start, e - start); };
  auto typeName = [&] { return (AUnsigned ? CUnsignedNames : CSignedNames)[ASize - 1]; };

  bool negative = false;
  if (i < e && ABuf[i] == C('-')) {
    if (AUnsigned) RaiseOutOfRange(text(), typeName());
    negative = true;
    ++i;
  } else if (i < e && ABuf[i] == C('+')) {
    ++i;
  }
  const int bits = 8 * ASize;
  // The largest magnitude that fits; a negative value may be one larger. For one signed byte that
  // is 127, or 128 after a minus.
  const uint64_t limit = AUnsigned ? (bits == 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1)
                                   : (uint64_t{1} << (bits - 1)) - (negative ? 0 : 1);
  uint64_t v = 0;
  // Overflow is only noted during the scan, so that a later bad character is still reported as
  // invalid text: "999x" for a Byte is not a valid integer, rather than out of range.
  bool overflow = false;
  // v * 10 + d > limit, without a division per digit.
  const uint64_t limitTens = limit / 10, limitUnits = limit % 10;
  // With limit 127 the tens are 12 and the units 7: after 12, a 7 is accepted and an 8 overflows.
  auto step = [&](unsigned d) {
    if (v > limitTens || (v == limitTens && d > limitUnits))
      overflow = true;
    else
      v = v * 10 + d;
  };
  const C sep = AScale > 0 ? ThreadDecimalSeparator<C>() : C(0);
  bool seenSep = false, digits = false;
  int fraction = 0;
  for (int k = i; k < e; ++k) {
    const C c = ABuf[k];
    // Only the first separator is taken, and only when there is a scale; any other one fails the
    // digit test below.
    if (AScale > 0 && c == sep && !seenSep) {
      seenSep = true;
      continue;
    }
    if (!IsDigit(c)) RaiseInvalid(text(), u"integer value");
    digits = true;
    if (seenSep) {
      // Surplus decimals are still checked to be digits before being dropped: "-1.99" with scale 1
      // gives -19.
      if (fraction == AScale) continue;  // cut off, not rounded
      ++fraction;
    }
    if (!overflow) step(static_cast<unsigned>(c - C('0')));
  }
  // A lone sign or separator is an error, while an empty text passes.
  if (!digits && e > start) RaiseInvalid(text(), u"integer value");
  // Missing decimals are filled with zeros, which can overflow as well: "400" with scale 2 is
  // 40000 and does not fit in a SmallInt.
  for (; fraction < AScale && !overflow; ++fraction) step(0);
  if (overflow) RaiseOutOfRange(text(), typeName());
  // Two's complement in 64 bits; its low bytes are also the right value for the smaller sizes.
  const uint64_t stored = negative ? 0 - v : v;
  std::memcpy(ATarget, &stored, static_cast<size_t>(ASize));
}

// ---------------------------------------------------------------------------------------------
// Floating-point and currency text

// The calling thread's settings for these conversions: the invariant ones with the given decimal
// separator, no thousands separator and no currency symbol. The process's settings stay as they are.
const TFormatSettings& SettingsWithSeparator(WideChar ADecSep) {
  // Built once per thread. Later calls change only the separator in the same object, so the
  // returned reference must be used before the next call on that thread.
  thread_local TFormatSettings fs = [] {
    TFormatSettings r = TFormatSettings::Invariant();
    r.ThousandSeparator = 0;
    r.CurrencyString.clear();
    r.CurrencyFormat = 0;
    r.NegCurrFormat = 1;
    return r;
  }();
  fs.DecimalSeparator = ADecSep;
  return fs;
}

// The shortest decimal digits of a value; a value that is a double gives the double's own digits
// (0.1, not the 0.100000000000000005551 that its long double form needs).
TDecimal DecimalOf(Extended AValue) {
  const double asDouble = static_cast<double>(AValue);
  return static_cast<Extended>(asDouble) == AValue ? FloatToDecimal(asDouble, 0) : FloatToDecimal(AValue, 0);
}

// Exact: the decimal digits of the text rounded half to even at the fourth decimal.
bool TryStr2Curr(StringView AText, WideChar ADecSep, Currency& AValue) {
  TDecimal d;
  return TextToDecimal(AText, ADecSep, d) && TryDecimalToCurr(d, AValue);
}

// The value counts ten-thousandths: -125000 gives whole 12 and fraction 5000, written as "-12.5".
// No terminating zero is written.
template <class C>
int Curr2Chars(C* ABuf, Currency AValue, C ADecSep) {
  const bool negative = AValue.Value < 0;
  // Unsigned negation also covers the lowest Currency value.
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(AValue.Value) : static_cast<uint64_t>(AValue.Value);
  uint64_t whole = magnitude / 10000;
  unsigned frac = static_cast<unsigned>(magnitude % 10000);
  C tmp[C_QX_CurrStrBufLen];
  int t = 0;
  do {
    tmp[t++] = static_cast<C>('0' + whole % 10);
    whole /= 10;
  } while (whole != 0);
  int len = 0;
  if (negative) ABuf[len++] = C('-');
  while (t > 0) ABuf[len++] = tmp[--t];
  if (frac != 0) {
    ABuf[len++] = ADecSep;
    unsigned div = 1000;
    // Stops as soon as the remainder is 0, which leaves out trailing zeros but keeps inner ones: a
    // fraction of 500 gives "05".
    while (frac != 0) {
      ABuf[len++] = static_cast<C>('0' + frac / div);
      frac %= div;
      div /= 10;
    }
  }
  return len;
}

}  // namespace

// =============================================================================================
// Dates, times and ticks

TSQLTimeStamp QXDateTime2SQLTimeStamp(TDateTime AValue) { return DateTimeToSQLTimeStamp(AValue); }

TDateTime QXSQLTimeStamp2DateTime(const TSQLTimeStamp& AValue) { return SQLTimeStampToDateTime(AValue); }

// The time becomes a fraction of a day first, so the date fields are those of day zero,
// 1899-12-30.
TSQLTimeStamp QXTime2SQLTimeStamp(int32_t ATime) { return DateTimeToSQLTimeStamp(QXTime2DateTime(ATime)); }

TSQLTimeStamp QXDate2SQLTimeStamp(int32_t ADate) { return DateTimeToSQLTimeStamp(QXDate2DateTime(ADate)); }

int32_t QXSQLTimeStamp2Date(const TSQLTimeStamp& AValue) { return QXDateTime2Date(SQLTimeStampToDateTime(AValue)); }

void QXVar2SQLTimeStamp(const Variant& AValue, TSQLTimeStamp& AResult) { AResult = VarToSQLTimeStamp(AValue); }

// Midnight without a date has the same zero fields and therefore counts as blank too.
bool QXIsSQLTimeStampBlank(const TSQLTimeStamp& AValue) {
  return AValue.Year == 0 && AValue.Month == 0 && AValue.Day == 0 && AValue.Hour == 0 && AValue.Minute == 0 &&
         AValue.Second == 0 && AValue.Fractions == 0;
}

// Ignores the date fields and takes Fractions as milliseconds: 01:02:03.004 gives 3723004.
int32_t QXSQLTimeStamp2Time(const TSQLTimeStamp& AValue) {
  return static_cast<int32_t>(AValue.Hour * 3600000u + AValue.Minute * 60000u + AValue.Second * 1000u +
                              AValue.Fractions);
}

TDateTime QXTime2DateTime(int32_t ATime) { return ATime / static_cast<double>(MSecsPerDay); }

// The added 0.1 ms keeps truncation from losing a millisecond when the product lands just below a
// whole number. Meant for a time without a date: from day 25 on the milliseconds exceed int32_t.
int32_t QXDateTime2Time(TDateTime AValue) { return static_cast<int32_t>(AValue.Value * MSecsPerDay + 0.1); }

// Dates are counted from 1, which is MinDateTime itself; QXDateTime2Date reverses this.
TDateTime QXDate2DateTime(int32_t ADate) { return ADate - 1 + MinDateTime; }

int32_t QXDateTime2Date(TDateTime AValue) {
  // The integer part is the date on both sides of 1899-12-30 (-1.25 is 1899-12-29, 06:00).
  return static_cast<int32_t>(std::trunc(AValue.Value) - MinDateTime + 1);
}

TDateTime QXEncodeDateTime(uint16_t AYear, uint16_t AMonth, uint16_t ADay, uint16_t AHour, uint16_t AMinute,
                           uint16_t ASecond, uint16_t AMSec) {
  return EncodeDateTime(AYear, AMonth, ADay, AHour, AMinute, ASecond, AMSec);
}

TDateTime QXMSecs2DateTime(double AMSecs) {
  // Rounded before the range check, so a value a fraction of a millisecond short of one day still
  // passes. The check in turn has to precede the cast to int64_t.
  const double ms = std::round(AMSecs);
  if (!(ms >= MSecsPerDay && ms <= 1e15))  // also NaN; 1e15 ms lies far beyond the year 9999
    throw EConvertError(u"Invalid argument to time encode");
  return TimeStampToDateTime(MSecsToTimeStamp(static_cast<int64_t>(ms)));
}

double QXDateTime2MSecs(TDateTime AValue) { return static_cast<double>(TimeStampToMSecs(DateTimeToTimeStamp(AValue))); }

uint64_t QXGetTickCount() { return GetTickCount64Ms(); }
uint64_t QXGetPerformanceCounter() { return PerformanceCounterNs(); }

// A start tick later than now counts as not timed out; without that test the unsigned difference
// would wrap to a huge value. A timeout of 0 is over at once.
bool QXTimeout(uint64_t AStartTick, uint64_t ATimeout) {
  const uint64_t now = QXGetTickCount();
  return now >= AStartTick && now - AStartTick >= ATimeout;
}

// =============================================================================================
// BCD

void QXStr2BCD(const char* ABuf, int ALen, TBcd& ABcd, char ADecSep) { Str2BCD(ABuf, ALen, ABcd, ADecSep); }
void QXStr2BCD(const WideChar* ABuf, int ALen, TBcd& ABcd, WideChar ADecSep) { Str2BCD(ABuf, ALen, ABcd, ADecSep); }

// This version adds a terminating zero, so the buffer needs one character more than the text; the
// wide version below writes none.
void QXBCD2Str(char* ABuf, int& ALen, const TBcd& ABcd, char ADecSep) {
  BCD2Str(ABuf, ALen, ABcd, ADecSep);
  ABuf[ALen] = 0;
}
void QXBCD2Str(WideChar* ABuf, int& ALen, const TBcd& ABcd, WideChar ADecSep) { BCD2Str(ABuf, ALen, ABcd, ADecSep); }

// The digits stand for 0.DIGITS times ten to AExponent: "125" with exponent 1 is 1.25, "12" with 4
// is 1200, and "5" with -2 is 0.005.
void QXFloatRec2BCD(const char* ADigits, int AExponent, bool ANegative, TBcd& ABcd) {
  QX_ASSERT(ADigits);
  const int n = static_cast<int>(std::strlen(ADigits));
  ABcd = TBcd{};
  if (n == 0) return SetZero(ABcd);
  int precision, places, leadingZeros = 0;
  // Zeros between the separator and the first digit count as both precision and places: "5" with
  // -2 has 3 of each.
  if (AExponent < 0) {
    leadingZeros = -AExponent;
    precision = places = n - AExponent;
  } else if (n < AExponent) {
    precision = AExponent;
    places = 0;
  } else {
    precision = n;
    places = n - AExponent;
  }
  // The digits below are stored at indexes up to precision - 1, so this check must come before the
  // loop.
  if (precision > CMaxBcdDigits || places > CMaxBcdPlaces) {
    String text = ANegative ? u"-0." : u"0.";
    text += Utf8ToString(ADigits) + u"E" + IntToStr(AExponent);
    RaiseOutOfRange(text, CBcdTypeName);
  }
  int d = leadingZeros;  // the leading and trailing zero digits are already 0
  for (int k = 0; k < n; ++k) {
    QX_ASSERT(IsDigit(ADigits[k]));
    SetNibble(ABcd, d++, ADigits[k] - '0');
  }
  ABcd.Precision = static_cast<uint8_t>(precision);
  ABcd.SignSpecialPlaces = static_cast<uint8_t>(places | (ANegative ? 0x80 : 0));
}

// Takes the value's shortest decimal digits, rounds them and passes digits, exponent and sign to
// QXFloatRec2BCD, so 0.1 is stored as the single digit 1 with one place.
void QXDouble2BCD(Extended AValue, TBcd& ABcd) {
  if (!std::isfinite(AValue)) throw EConvertError(u"Invalid floating point value for a BCD number");
  TDecimal d = DecimalOf(AValue);
  d.RoundTo(18);
  d.RoundToPlaces(15);
  // Trimmed after both roundings, since QXFloatRec2BCD counts every digit it is given and trailing
  // zeros would add to the places.
  d.Trim();
  // Tested after rounding because a very small value may have no digits left by then.
  if (d.IsZero()) {
    ABcd = TBcd{};
    return SetZero(ABcd);
  }
  char digits[TDecimal::MaxDigits + 1];
  for (int k = 0; k < d.Count; ++k) digits[k] = static_cast<char>('0' + d.Digits[k]);
  digits[d.Count] = 0;
  QXFloatRec2BCD(digits, d.Exponent, d.Negative, ABcd);
}

// Goes through text with '.', the separator std::from_chars expects whatever the locale. False
// means a malformed record or a value that cannot be represented; AValue is then unchanged.
bool QXBCD2Double(const TBcd& ABcd, Extended& AValue) {
  char buf[C_QX_BcdStrBufLen];
  const int len = BcdToChars(buf, ABcd, '.');
  return len > 0 && std::from_chars(buf, buf + len, AValue).ec == std::errc();
}

void QXBcdGetMetrics(const TBcd& ABcd, uint16_t& APrecision, uint16_t& AScale) {
  APrecision = ABcd.Precision;
  AScale = static_cast<uint16_t>(Places(ABcd));
  // Leaves out at most one trailing zero decimal, and only in the metrics: 12.50 reports precision
  // 3 and scale 1, while the record keeps its four digits. The precision tests keep the index
  // inside the record.
  if (AScale != 0 && APrecision > 0 && APrecision <= CMaxBcdDigits && Nibble(ABcd, APrecision - 1) == 0) {
    --APrecision;
    --AScale;
  }
}

bool QXBcdIsDecimalPartEmpty(const TBcd& ABcd) {
  const int precision = ABcd.Precision, places = Places(ABcd);
  const int first = precision > places ? precision - places : 0;
  // The second bound matters for malformed records, whose precision byte can go beyond 64. With no
  // places the loop does not run and the answer is true.
  for (int k = first; k < first + places && k < CMaxBcdDigits; ++k)
    if (Nibble(ABcd, k) != 0) return false;
  return true;
}

// =============================================================================================
// Integers

void QXInt2Str(const void* AValue, int ASize, char*& ABuf, int& ALen, int AScale, bool AUnsigned) {
  Int2Str(AValue, ASize, ABuf, ALen, AScale, AUnsigned);
}
void QXInt2Str(const void* AValue, int ASize, WideChar*& ABuf, int& ALen, int AScale, bool AUnsigned) {
  Int2Str(AValue, ASize, ABuf, ALen, AScale, AUnsigned);
}

void QXStr2Int(const char* ABuf, int ALen, void* ATarget, int ASize, bool AUnsigned, int AScale) {
  Str2Int(ABuf, ALen, ATarget, ASize, AUnsigned, AScale);
}
void QXStr2Int(const WideChar* ABuf, int ALen, void* ATarget, int ASize, bool AUnsigned, int AScale) {
  Str2Int(ABuf, ALen, ATarget, ASize, AUnsigned, AScale);
}

// =============================================================================================
// Floating-point and currency values

String QXFloat2Str(Extended AValue, WideChar ADecSep, int APrecision) {
  // Zero, negative and too large precisions all mean the full 18 digits.
  const int precision = APrecision <= 0 || APrecision > 18 ? 18 : APrecision;
  const TFormatSettings& fs = SettingsWithSeparator(ADecSep);
  // NaN and the infinities have no decimal digits, so they bypass DecimalOf.
  if (!std::isfinite(AValue)) return FloatToStrF(AValue, TFloatFormat::ffGeneral, precision, 0, fs);
  return DecimalToStrF(DecimalOf(AValue), TFloatFormat::ffGeneral, precision, 0, fs);
}

Extended QXStr2Float(const String& AStr, WideChar ADecSep) {
  Extended v = 0;
  if (!TextToFloat(AStr, v, SettingsWithSeparator(ADecSep))) RaiseInvalid(AStr, u"floating point value");
  return v;
}

// Answers true or raises, never false; AValue is set only after the text was accepted.
bool QXStr2Float(const char* ABuf, Extended& AValue, char ADecSep) {
  QX_ASSERT(ABuf);
  const int n = LengthOf(ABuf, -1);
  Extended v = 0;
  // char is signed here, so the cast keeps a separator byte above 127 from turning negative.
  if (!TextToFloat(std::string_view(ABuf, static_cast<size_t>(n)), v, static_cast<uint8_t>(ADecSep)))
    RaiseInvalid(TextOf(ABuf, n), u"floating point value");
  AValue = v;
  return true;
}

String QXCurr2Str(Currency AValue, WideChar ADecSep) {
  WideChar buf[C_QX_CurrStrBufLen];
  // The length is passed along because the buffer has no terminating zero.
  return String(buf, static_cast<size_t>(Curr2Chars(buf, AValue, ADecSep)));
}

// ALen is output only. The buffer must have room for the longest text, 21 characters: sign, 15
// digits, separator and 4 decimals.
void QXCurr2Str(char* ABuf, int& ALen, Currency AValue, char ADecSep) {
  QX_ASSERT(ABuf);
  ALen = Curr2Chars(ABuf, AValue, ADecSep);
}

void QXCurr2Str(WideChar* ABuf, int& ALen, Currency AValue, WideChar ADecSep) {
  QX_ASSERT(ABuf);
  ALen = Curr2Chars(ABuf, AValue, ADecSep);
}

Currency QXStr2Curr(const String& AStr, WideChar ADecSep) {
  Currency c;
  // Text that is no number and a number outside the Currency range raise the same error.
  if (!TryStr2Curr(AStr, ADecSep, c)) RaiseInvalid(AStr, u"floating point value");
  return c;
}

bool QXStr2Curr(const char* ABuf, Currency& AValue, char ADecSep) {
  QX_ASSERT(ABuf);
  const int n = LengthOf(ABuf, -1);
  TDecimal d;
  if (!TextToDecimal(std::string_view(ABuf, static_cast<size_t>(n)), static_cast<uint8_t>(ADecSep), d) ||
      !TryDecimalToCurr(d, AValue))
    RaiseInvalid(TextOf(ABuf, n), u"floating point value");
  return true;
}

bool QXStr2Curr(const WideChar* ABuf, Currency& AValue, WideChar ADecSep) {
  QX_ASSERT(ABuf);
  const StringView s(ABuf);
  if (!TryStr2Curr(s, ADecSep, AValue)) RaiseInvalid(String(s), u"floating point value");
  return true;
}

// =============================================================================================
// Versions

namespace {

template <class C>
int64_t VerStr2Int(std::basic_string_view<C> s) {
  size_t i = 0;
  while (i < s.size() && !IsDigit(s[i])) ++i;
  int64_t v = 0;
  for (int round = 1; round <= 5; ++round) {
    if (i >= s.size()) {
      // Missing parts count as 0, which makes "12.1" equal to "12.1.0".
      v *= 100;
      continue;
    }
    size_t dot = s.find(C('.'), i);
    if (dot == std::basic_string_view<C>::npos) dot = s.size();
    size_t b = i, e = dot;
    while (b < e && s[b] == C(' ')) ++b;
    while (e > b && s[e - 1] == C(' ')) --e;
    int64_t part = 0;
    // Reads up to the first character that is no digit and ignores the rest of the part. The limit
    // stops a part at seven digits, so the packed value stays within int64_t.
    for (size_t k = b; k < e && IsDigit(s[k]); ++k)
      if (part < 1000000) part = part * 10 + (s[k] - C('0'));
    // A larger part would carry into the one before it and upset the order. The first part has
    // nothing above it and is not capped.
    if (round > 1 && part > 99) part = 99;
    v = v * 100 + part;
    i = dot + 1;
  }
  return v;
}

}  // namespace

int64_t QXVerStr2Int(StringView AVersion) { return VerStr2Int(AVersion); }
int64_t QXVerStr2Int(std::string_view AVersion) { return VerStr2Int(AVersion); }

// Takes two digits at a time from the low end and puts each part in front: 1201000200 gives
// "12.1.0.2.0". A part of 99 is shown as 0, and a version of 0 or less gives an empty text.
String QXVerInt2Str(int64_t AVersion) {
  String r;
  while (AVersion > 0) {
    const int64_t part = AVersion % 100;
    AVersion /= 100;
    const String text = part == 99 ? String(u"0") : IntToStr(part);
    r = r.empty() ? text : text + u"." + r;
  }
  return r;
}

// Does not read the file: it must only exist and carry the expected name prefix, and the answers
// are this build's own constants. All results are cleared first, so they are empty when false is
// returned.
bool QXGetVersionInfo(const String& AFileName, String& AProduct, String& AVersion, String& AVersionName,
                      String& ALegalNotice, String& AInformation) {
  AProduct.clear();
  AVersion.clear();
  AVersionName.clear();
  ALegalNotice.clear();
  AInformation.clear();
  const String name = ExtractFileName(AFileName);
  // rfind from position 0 can match only at the start, which makes it a prefix test.
  if (name.rfind(u"libQuonix_", 0) != 0 || !FileExists(AFileName)) return false;
  AProduct = QX_VERSION_DESCRIPTION;
  AVersion = Format(u"%d.%d.%d.%d", {QX_VERSION_MAJOR, QX_VERSION_MINOR, QX_VERSION_RELEASE, QX_VERSION_BUILD});
  AVersionName = Format(u"%d.%d.%d (Build %d)%s", {QX_VERSION_MAJOR, QX_VERSION_MINOR, QX_VERSION_RELEASE,
                                                   QX_VERSION_BUILD, QX_VERSION_BETA ? u" Beta" : u""});
  ALegalNotice = QX_VERSION_COPYRIGHT;
  AInformation = QX_VERSION_COMMENTS;
  return true;
}

}  // namespace Quonix
