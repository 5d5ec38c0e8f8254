// How the value classes store dates and times: the text forms, Julian days and TDateTime reals.
// The engine has no date type; its own date functions write the text forms and Julian days read
// here, so files written by other programs read alike.
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "RtlDateTime.h"
#include "RtlNumber.h"
#include "uQXPhysSQLiteWrapper_Internal.h"
#include "uQXStanUtil.h"

namespace Quonix::detail {

namespace {

constexpr int64_t CMSecsPerDay = 86400000;
constexpr int64_t CHalfDay = 43200000;
// 2000-01-01 00:00 (Julian day 2451544.5) in milliseconds: the date of a time stored alone.
constexpr int64_t CJulianTimeBase = 211813444800000;
// Julian days of 0001-01-01 00:00 and 10000-01-01 00:00. Numbers outside would overflow the
// millisecond arithmetic; they are no dates of the library's range anyway.
constexpr double CJulianMin = 1721425.5;
constexpr double CJulianMax = 5373484.5;

bool IsDigit(char16_t C) { return C >= u'0' && C <= u'9'; }

// ---------------------------------------------------------------------------------------------
// Reading

bool ValidTime(const TSQLTimeStamp& AStamp) {
  return AStamp.Hour < 24 && AStamp.Minute < 60 && AStamp.Second < 60 && AStamp.Fractions < 1000;
}

bool ValidDate(const TSQLTimeStamp& AStamp) {
  TDateTime unused;
  return TryEncodeDate(AStamp.Year, AStamp.Month, AStamp.Day, unused);
}

// The Julian rules on milliseconds M = Trunc(N x 86400000 + 0.5); the Gregorian correction is
// always applied.
bool JulianToParts(double AJulian, TSQLiteDateTimeParts& AParts) {
  if (!(AJulian >= CJulianMin && AJulian < CJulianMax)) return false;  // also NaN
  const int64_t m = static_cast<int64_t>(std::trunc(AJulian * CMSecsPerDay + 0.5));
  const int64_t z = (m + CHalfDay) / CMSecsPerDay;
  const int64_t a = static_cast<int64_t>(std::trunc((z - 1867216.25) / 36524.25));
  const int64_t b = z + 1525 + a - a / 4;
  const int64_t c = static_cast<int64_t>(std::trunc((b - 122.1) / 365.25));
  const int64_t d = static_cast<int64_t>(std::trunc(c * 365.25));
  const int64_t e = static_cast<int64_t>(std::trunc((b - d) / 30.6001));
  TSQLTimeStamp& s = AParts.Stamp;
  s.Day = static_cast<uint16_t>(b - d - static_cast<int64_t>(std::trunc(e * 30.6001)));
  s.Month = static_cast<uint16_t>(e > 13 ? e - 13 : e - 1);
  s.Year = static_cast<int16_t>(s.Month < 3 ? c - 4715 : c - 4716);
  const int64_t t = (m + CHalfDay) % CMSecsPerDay;
  const int64_t secs = t / 1000;
  s.Hour = static_cast<uint16_t>(secs / 3600);
  s.Minute = static_cast<uint16_t>(secs % 3600 / 60);
  s.Second = static_cast<uint16_t>(secs % 60);
  s.Fractions = static_cast<uint32_t>(m % 1000);
  AParts.HasDate = AParts.HasTime = true;
  return ValidDate(s);  // the year 10000 that the last half millisecond can round to
}

bool DateTimeToParts(double AValue, TSQLiteDateTimeParts& AParts) {
  // For a negative TDateTime the integer part is the date.
  if (!(std::trunc(AValue) >= MinDateTime && AValue <= MaxDateTime)) return false;  // also NaN
  int y, mo, d, h, mi, s, ms;
  DecodeDateTime(TDateTime(AValue), y, mo, d, h, mi, s, ms);
  AParts.Stamp = {static_cast<int16_t>(y),  static_cast<uint16_t>(mo), static_cast<uint16_t>(d),
                  static_cast<uint16_t>(h), static_cast<uint16_t>(mi), static_cast<uint16_t>(s),
                  static_cast<uint32_t>(ms)};
  AParts.HasDate = AParts.HasTime = true;
  return ValidDate(AParts.Stamp);
}

// Reads the text of a date, a time or both, and nothing else.
template <class C>
class TDateTimeTextReader {
 public:
  TDateTimeTextReader(const C* AText, int ALength) : FText(AText), FLength(ALength) {}

  bool Read(TSQLiteDateTimeParts& AParts) {
    TSQLTimeStamp& s = AParts.Stamp;
    if (ReadDate(s)) {
      AParts.HasDate = true;
      if (FPos == FLength) return ValidDate(s);
      const C sep = FText[FPos++];
      if (sep != C(' ') && sep != C('T') && sep != C('t')) return false;
    }
    if (!ReadTime(s) || FPos != FLength) return false;
    AParts.HasTime = true;
    return (!AParts.HasDate || ValidDate(s)) && ValidTime(s);
  }

 private:
  // ACount digits at APos as a number; -1 when any is not a digit or the text ends.
  int Number(int APos, int ACount) const {
    if (APos + ACount > FLength) return -1;
    int v = 0;
    for (int i = APos; i < APos + ACount; ++i) {
      if (!IsDigit(static_cast<char16_t>(FText[i]))) return -1;
      v = v * 10 + (FText[i] - C('0'));
    }
    return v;
  }
  bool At(int APos, char ASep) const { return APos < FLength && FText[APos] == C(ASep); }

  // "YYYY-MM-DD" or "DD.MM.YYYY".
  bool ReadDate(TSQLTimeStamp& AStamp) {
    int y, m, d;
    if (At(4, '-') && At(7, '-')) {
      y = Number(0, 4), m = Number(5, 2), d = Number(8, 2);
    } else if (At(2, '.') && At(5, '.')) {
      d = Number(0, 2), m = Number(3, 2), y = Number(6, 4);
    } else {
      return false;
    }
    if (y < 0 || m < 0 || d < 0) return false;
    AStamp.Year = static_cast<int16_t>(y);
    AStamp.Month = static_cast<uint16_t>(m);
    AStamp.Day = static_cast<uint16_t>(d);
    FPos = 10;
    return true;
  }

  // "HH:MM", optionally ":SS" and then "." with digits: the fraction of a second, of which the
  // milliseconds are kept (".5" is 500 ms, ".123456" 123 ms).
  bool ReadTime(TSQLTimeStamp& AStamp) {
    const int h = Number(FPos, 2), m = At(FPos + 2, ':') ? Number(FPos + 3, 2) : -1;
    if (h < 0 || m < 0) return false;
    AStamp.Hour = static_cast<uint16_t>(h);
    AStamp.Minute = static_cast<uint16_t>(m);
    FPos += 5;
    if (!At(FPos, ':')) return true;
    const int s = Number(FPos + 1, 2);
    if (s < 0) return false;
    AStamp.Second = static_cast<uint16_t>(s);
    FPos += 3;
    if (!At(FPos, '.')) return true;
    ++FPos;
    if (FPos == FLength) return false;
    uint32_t ms = 0;
    for (int scale = 100; FPos < FLength && IsDigit(static_cast<char16_t>(FText[FPos])); ++FPos, scale /= 10)
      if (scale > 0) ms += static_cast<uint32_t>(FText[FPos] - C('0')) * static_cast<uint32_t>(scale);
    AStamp.Fractions = ms;
    return true;
  }

  const C* FText;
  int FLength;
  int FPos = 0;
};

// A text that is no date or time form may be a Julian day written as a number.
template <class C>
bool TextToParts(const C* AText, int ALength, TSQLiteDateTimeParts& AParts) {
  if (TDateTimeTextReader<C>(AText, ALength).Read(AParts)) return true;
  AParts = TSQLiteDateTimeParts();
  String text(static_cast<size_t>(ALength), u'\0');
  for (int i = 0; i < ALength; ++i) text[static_cast<size_t>(i)] = static_cast<char16_t>(AText[i]);
  double julian;
  return TryStrToFloat(text, julian, TFormatSettings::Invariant()) && JulianToParts(julian, AParts);
}

// ---------------------------------------------------------------------------------------------
// Writing

// The Julian day of a date's midnight, in milliseconds.
int64_t DateToJulianMSecs(const TSQLTimeStamp& AStamp) {
  int64_t y = AStamp.Year, mo = AStamp.Month;
  if (mo < 3) {
    --y;
    mo += 12;
  }
  const double j = static_cast<double>(y / 400) + std::trunc((y + 4716) * 365.25) + std::trunc((mo + 1) * 30.6001) +
                   AStamp.Day - static_cast<double>(y / 100) + 2 - 1524.5;
  return static_cast<int64_t>(std::trunc(j * CMSecsPerDay));
}

int64_t TimeToMSecs(const TSQLTimeStamp& AStamp) {
  return AStamp.Hour * int64_t{3600000} + AStamp.Minute * int64_t{60000} + AStamp.Second * int64_t{1000} +
         AStamp.Fractions;
}

// Eight bytes of fixed form checked at once: in a pattern '0' stands for any digit and every
// other character for itself. Digits are the bytes 0x30 to 0x39, whose high half is 3 as they
// are and once 6 is added; the first test leaves no byte above 0x3F, so the addition carries
// nothing from one byte into the next.
struct TBytePattern {
  uint64_t Mask, Value, Carry;
};

constexpr TBytePattern BytePattern(const char (&AForm)[9]) {
  std::array<uint8_t, 8> mask{}, value{}, carry{};
  for (size_t i = 0; i < 8; ++i) {
    const bool digit = AForm[i] == '0';
    mask[i] = digit ? 0xF0 : 0xFF;
    value[i] = digit ? 0x30 : static_cast<uint8_t>(AForm[i]);
    carry[i] = digit ? 0x06 : 0;
  }
  return {std::bit_cast<uint64_t>(mask), std::bit_cast<uint64_t>(value), std::bit_cast<uint64_t>(carry)};
}

constexpr TBytePattern CDatePattern = BytePattern("0000-00-");
constexpr TBytePattern CTimePattern = BytePattern("00:00:00");

bool MatchesPattern(const uint8_t* AText, const TBytePattern& APattern) {
  uint64_t word;
  std::memcpy(&word, AText, sizeof word);
  return (word & APattern.Mask) == APattern.Value && ((word + APattern.Carry) & APattern.Mask) == APattern.Value;
}

bool IsDigitByte(uint8_t AByte) { return static_cast<unsigned>(AByte - '0') <= 9; }

char16_t* PutDigits(char16_t* P, unsigned AValue, int ACount) {
  for (int i = ACount - 1; i >= 0; --i, AValue /= 10) P[i] = static_cast<char16_t>(u'0' + AValue % 10);
  return P + ACount;
}

}  // namespace

bool SQLiteReadDateTime(const TSQLiteRawValue& ARaw, TSQLiteExtDataType AFormat, TSQLiteDateTimeParts& AParts) {
  AParts = TSQLiteDateTimeParts();
  switch (ARaw.Class) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT: {
      const double n = ARaw.Class == SQLITE_INTEGER ? static_cast<double>(ARaw.Int) : ARaw.Real;
      return AFormat == TSQLiteExtDataType::etDateTime ? DateTimeToParts(n, AParts) : JulianToParts(n, AParts);
    }
    case SQLITE_TEXT: return TextToParts(static_cast<const char16_t*>(ARaw.Data), ARaw.Size, AParts);
    case SQLITE_BLOB: return TextToParts(static_cast<const char*>(ARaw.Data), ARaw.Size, AParts);
    default: return false;
  }
}

bool SQLiteReadStampText(const uint8_t* AText, int ALength, TSQLTimeStamp& AStamp) {
  if (ALength != 10 && ALength < 19) return false;
  if (!MatchesPattern(AText, CDatePattern) || !IsDigitByte(AText[8]) || !IsDigitByte(AText[9])) return false;
  const auto digit = [AText](int AIndex) { return static_cast<int>(AText[AIndex]) - '0'; };
  const int year = digit(0) * 1000 + digit(1) * 100 + digit(2) * 10 + digit(3);
  const int month = digit(5) * 10 + digit(6), day = digit(8) * 10 + digit(9);
  if (year < 1 || day < 1 || day > DaysInAMonth(year, month)) return false;  // DaysInAMonth: 0 for no month
  TSQLTimeStamp s;
  s.Year = static_cast<int16_t>(year);
  s.Month = static_cast<uint16_t>(month);
  s.Day = static_cast<uint16_t>(day);
  if (ALength > 10) {
    const uint8_t sep = AText[10];
    if ((sep != ' ' && sep != 'T' && sep != 't') || !MatchesPattern(AText + 11, CTimePattern)) return false;
    s.Hour = static_cast<uint16_t>(digit(11) * 10 + digit(12));
    s.Minute = static_cast<uint16_t>(digit(14) * 10 + digit(15));
    s.Second = static_cast<uint16_t>(digit(17) * 10 + digit(18));
    if (s.Hour > 23 || s.Minute > 59 || s.Second > 59) return false;
    if (ALength > 19) {
      // A fraction of one digit or more, of which the milliseconds count.
      if (AText[19] != '.' || ALength == 20) return false;
      uint32_t ms = 0;
      for (int i = 20, scale = 100; i < ALength; ++i, scale /= 10) {
        if (!IsDigitByte(AText[i])) return false;
        ms += static_cast<uint32_t>(digit(i) * scale);
      }
      s.Fractions = ms;
    }
  }
  AStamp = s;
  return true;
}

int SQLiteDateTimeText(const TSQLiteDateTimeParts& AParts, char16_t* ABuf) {
  const TSQLTimeStamp& s = AParts.Stamp;
  char16_t* p = ABuf;
  if (AParts.HasDate) {
    p = PutDigits(p, static_cast<unsigned>(s.Year), 4);
    *p++ = u'-';
    p = PutDigits(p, s.Month, 2);
    *p++ = u'-';
    p = PutDigits(p, s.Day, 2);
    if (AParts.HasTime) *p++ = u' ';
  }
  if (AParts.HasTime) {
    p = PutDigits(p, s.Hour, 2);
    *p++ = u':';
    p = PutDigits(p, s.Minute, 2);
    *p++ = u':';
    p = PutDigits(p, s.Second, 2);
    *p++ = u'.';
    p = PutDigits(p, s.Fractions, 3);
  }
  return static_cast<int>(p - ABuf);
}

double SQLiteDateTimeReal(const TSQLiteDateTimeParts& AParts, TSQLiteExtDataType AFormat) {
  const TSQLTimeStamp& s = AParts.Stamp;
  const int64_t time = AParts.HasTime ? TimeToMSecs(s) : 0;
  if (AFormat == TSQLiteExtDataType::etInteger)
    // One division of the whole sum: the nearest real to the exact Julian day.
    return static_cast<double>((AParts.HasDate ? DateToJulianMSecs(s) : CJulianTimeBase) + time) / CMSecsPerDay;
  if (!AParts.HasDate) return static_cast<double>(time) / CMSecsPerDay;
  return EncodeDateTime(s.Year, s.Month, s.Day, s.Hour, s.Minute, s.Second, static_cast<int>(s.Fractions));
}

bool SQLiteValidDateTime(const TSQLiteDateTimeParts& AParts) {
  return (!AParts.HasDate || ValidDate(AParts.Stamp)) && (!AParts.HasTime || ValidTime(AParts.Stamp));
}

}  // namespace Quonix::detail
