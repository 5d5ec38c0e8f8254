/*
 * Converts date/time values between a floating-point day count, time stamps of whole days and
 * milliseconds, calendar and clock fields, and text. Decoding goes through DateTimeToTimeStamp,
 * which checks the range and rounds to whole milliseconds once, so the date and time fields of a
 * value agree. Encoding checks the fields, turns the date into a day number and joins it with the
 * time. Formatting walks a pattern over the decoded fields; parsing runs a scanner over the text
 * and ends in the same checked encoders. The Try functions report bad input with false, while
 * their counterparts throw EConvertError.
 */
#include "RtlDateTime.h"

#include <time.h>

#include <algorithm>
#include <cmath>

#include "RtlExcept.h"
#include "RtlString.h"

namespace Quonix {

namespace {

// Days that precede each month, by leap year and month. Column 0 is a filler, so months index from
// 1.
const int KDaysBefore[2][13] = {{0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
                                {0, 0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335}};

// Day number of a valid date: 0001-01-01 is 1.
int DayNumber(int y, int m, int d) {
  // Only completed years add leap days, hence y - 1; the table covers the current year. For
  // 2000-03-01: 1999 * 365 + 499 - 19 + 4 = 730119, plus 60 + 1 gives 730180.
  int y1 = y - 1;
  return y1 * 365 + y1 / 4 - y1 / 100 + y1 / 400 + KDaysBefore[IsLeapYear(y)][m] + d;
}

// Inverse of DayNumber: peels off 400-year, 100-year, 4-year and 1-year blocks, then finds the
// month. n must be at least 1, or the month search would run off the front of the table. For
// 730180 the blocks are 4, 3, 24 and 3, which gives year 2000 with 60 days left, so March 1.
void DayNumberToDate(int n, int& y, int& m, int& d) {
  int t = n - 1;  // days since 0001-01-01
  int y400 = t / 146097;
  t %= 146097;
  int y100 = t / 36524;
  // A 400-year cycle has one day more than four centuries of 36524 days, so its last day divides
  // to 4. Without the clamp, 0400-12-31 would come out as 0401-01-01.
  if (y100 == 4) y100 = 3;  // last day of a 400-year cycle
  t -= y100 * 36524;
  int y4 = t / 1461;
  t %= 1461;
  int y1 = t / 365;
  if (y1 == 4) y1 = 3;  // last day of a leap year
  t -= y1 * 365;
  y = y400 * 400 + y100 * 100 + y4 * 4 + y1 + 1;
  const int* before = KDaysBefore[IsLeapYear(y)];
  // Searching down from December finds the last month that starts on or before day t. It stops at
  // January at the latest, since no days precede it.
  m = 12;
  while (before[m] > t) --m;
  d = t - before[m] + 1;
}

// Splits milliseconds since midnight into the clock's fields.
void SplitTimeOfDay(int t, int& hour, int& min, int& sec, int& msec) {
  // The units come off from the smallest up: 45296789 gives 789 ms, then 56 s, 34 min and 12 h.
  // The hour is not reduced, so t has to be below one day.
  msec = t % 1000;
  t /= 1000;
  sec = t % 60;
  t /= 60;
  min = t % 60;
  hour = t / 60;
}

// Joins day and time into one value. The fraction is a magnitude counted away from zero, so before
// day 0 it is subtracted: 6:00 on day -1 is -1.25, not -0.75. DateTimeToTimeStamp relies on the
// same rule when it takes the absolute fraction. Neither argument is checked here.
TDateTime Compose(int dayNumber, int msOfDay) {
  double date = dayNumber - DateDelta;
  double time = static_cast<double>(msOfDay) / MSecsPerDay;
  return date >= 0 ? date + time : date - time;
}

[[noreturn]] void DateEncodeError() { throw EConvertError(u"Invalid argument to date encode"); }
[[noreturn]] void TimeEncodeError() { throw EConvertError(u"Invalid argument to time encode"); }

}  // namespace

bool IsLeapYear(int year) { return (year % 4 == 0) && (year % 100 != 0 || year % 400 == 0); }

int DaysInAMonth(int year, int month) {
  static const int days[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // A month out of range yields 0 instead of an index outside the table.
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : days[month];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& out) {
  // The month is tested before DaysInAMonth is asked, and the upper day limit follows the leap
  // year. out is written only on success.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInAMonth(year, month))
    return false;
  out = TDateTime(DayNumber(year, month, day) - DateDelta);
  return true;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& out) {
  // Second 60 and hour 24 are refused, so the result stays below one whole day.
  if (hour < 0 || hour >= 24 || min < 0 || min >= 60 || sec < 0 || sec >= 60 || msec < 0 || msec >= 1000)
    return false;
  out = TDateTime(static_cast<double>(((hour * 60 + min) * 60 + sec) * 1000 + msec) / MSecsPerDay);
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime r;
  if (!TryEncodeDate(year, month, day, r)) DateEncodeError();
  return r;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
  TDateTime r;
  if (!TryEncodeTime(hour, min, sec, msec, r)) TimeEncodeError();
  return r;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec) {
  TDateTime d;
  // The date is checked first, so when both parts are bad the date error is the one thrown. d
  // serves only this check; the result comes from Compose, because adding a time fraction to a
  // negative date would give the wrong time.
  if (!TryEncodeDate(year, month, day, d)) DateEncodeError();
  if (hour < 0 || hour >= 24 || min < 0 || min >= 60 || sec < 0 || sec >= 60 || msec < 0 || msec >= 1000)
    TimeEncodeError();
  return Compose(DayNumber(year, month, day), ((hour * 60 + min) * 60 + sec) * 1000 + msec);
}

// Splits a value into day number and milliseconds since midnight, the common first step of all
// decoding. Values between -1 and 0 fall on day 0 just as those between 0 and 1 do, because the
// integer part is truncated toward zero.
TTimeStamp DateTimeToTimeStamp(TDateTime dt) {
  double v = dt.Value;
  // Written as a negated conjunction so that NaN fails too. The limits are a day wider than the
  // exact ones, which is enough to keep the integer conversion below in range; the exact check
  // comes last.
  if (!(v > MinDateTime - 1 && v < MaxDateTime + 1)) throw EConvertError(u"Invalid date/time value");
  double ip = std::trunc(v);
  // Rounding rather than truncating absorbs the binary error of the fraction, so an encoded time
  // reads back with the same milliseconds. It can also round up to a full day, which the carry
  // below handles.
  int64_t ms = std::llround(std::fabs(v - ip) * MSecsPerDay);
  TTimeStamp ts;
  ts.Date = static_cast<int32_t>(ip) + DateDelta;
  if (ms >= MSecsPerDay) {
    ms -= MSecsPerDay;
    ++ts.Date;  // the next calendar day, whatever the sign of the value
  }
  ts.Time = static_cast<int32_t>(ms);
  // Tested after the carry, since rounding can push a moment just before midnight on the last day
  // past the limit.
  if (ts.Date < 1 || ts.Date > DateDelta + 2958465) throw EConvertError(u"Invalid date/time value");
  return ts;
}

TDateTime TimeStampToDateTime(const TTimeStamp& ts) {
  // Compose does not check its arguments, so a time outside the day is caught here before it could
  // spill into the date.
  if (ts.Time < 0 || ts.Time >= MSecsPerDay || ts.Date < 1)
    throw EConvertError(u"'" + IntToStr(ts.Date) + u"." + IntToStr(ts.Time) + u"' is not a valid timestamp");
  return Compose(ts.Date, ts.Time);
}

TTimeStamp MSecsToTimeStamp(int64_t msecs) {
  TTimeStamp ts;
  ts.Date = static_cast<int32_t>(msecs / MSecsPerDay);
  ts.Time = static_cast<int32_t>(msecs % MSecsPerDay);
  return ts;
}

// The day count is widened to 64 bits before the multiplication, because present-day dates in
// milliseconds far exceed 32 bits.
int64_t TimeStampToMSecs(const TTimeStamp& ts) { return int64_t{ts.Date} * MSecsPerDay + ts.Time; }

void DecodeDate(TDateTime dt, int& year, int& month, int& day) {
  DayNumberToDate(DateTimeToTimeStamp(dt).Date, year, month, day);
}

void DecodeTime(TDateTime dt, int& hour, int& min, int& sec, int& msec) {
  SplitTimeOfDay(DateTimeToTimeStamp(dt).Time, hour, min, sec, msec);
}

void DecodeDateTime(TDateTime dt, int& year, int& month, int& day, int& hour, int& min, int& sec, int& msec) {
  // One stamp feeds both halves, so a value that rounds up to midnight gets the new date together
  // with 0:00.
  TTimeStamp ts = DateTimeToTimeStamp(dt);
  DayNumberToDate(ts.Date, year, month, day);
  SplitTimeOfDay(ts.Time, hour, min, sec, msec);
}

// Returns whether the year is a leap year, not whether decoding worked; a value out of range
// throws.
bool DecodeDateFully(TDateTime dt, int& year, int& month, int& day, int& dow) {
  TTimeStamp ts = DateTimeToTimeStamp(dt);
  DayNumberToDate(ts.Date, year, month, day);
  // Day number 1 was a Monday, so Sunday is 1 and Saturday 7. For 2000-01-01, 730120 % 7 is 6,
  // which gives 7, a Saturday.
  dow = ts.Date % 7 + 1;
  return IsLeapYear(year);
}

int DayOfWeek(TDateTime dt) { return DateTimeToTimeStamp(dt).Date % 7 + 1; }

int DayOfTheYear(TDateTime dt) {
  TTimeStamp ts = DateTimeToTimeStamp(dt);
  int y, m, d;
  DayNumberToDate(ts.Date, y, m, d);
  return ts.Date - DayNumber(y, 1, 1) + 1;
}

// Moves a date by whole months, forward or back, and keeps the time of day. A day that the target
// month lacks becomes its last day, so 2023-01-31 plus one month is 2023-02-28.
TDateTime IncMonth(TDateTime dt, int months) {
  TTimeStamp ts = DateTimeToTimeStamp(dt);
  int y, m, d;
  DayNumberToDate(ts.Date, y, m, d);
  // Months are counted from year 0 with January as 0, in 64 bits so that no int argument can
  // overflow the sum.
  int64_t total = int64_t{y} * 12 + (m - 1) + months;
  // Division rounds down for negative totals as well, which keeps nm within 1 to 12: a total of -1
  // gives year -1, month 12. Such years are then rejected.
  int64_t ny = total >= 0 ? total / 12 : -((-total + 11) / 12);
  int nm = static_cast<int>(total - ny * 12) + 1;
  if (ny < 1 || ny > 9999) DateEncodeError();
  int nd = std::min(d, DaysInAMonth(static_cast<int>(ny), nm));
  return Compose(DayNumber(static_cast<int>(ny), nm, nd), ts.Time);
}

TDateTime DateOf(TDateTime dt) { return TDateTime(DateTimeToTimeStamp(dt).Date - DateDelta); }

// The result is never negative, even for a date before day 0, where the time is stored as a
// subtracted fraction.
TDateTime TimeOf(TDateTime dt) { return TDateTime(static_cast<double>(DateTimeToTimeStamp(dt).Time) / MSecsPerDay); }

TDateTime Now() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  tm local;
  localtime_r(&now.tv_sec, &local);
  int ms = static_cast<int>(now.tv_nsec / 1000000);
  // tm counts years from 1900 and months from 0. Its seconds can reach 60 in a leap second, and
  // Compose would not catch that, so they are held at 59.
  return Compose(DayNumber(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday),
                 ((local.tm_hour * 60 + local.tm_min) * 60 + std::min(local.tm_sec, 59)) * 1000 + ms);
}

// Adds the local zone's offset in force at that very moment, daylight saving included. When the
// moment does not fit time_t or cannot be converted, the input comes back unchanged.
int64_t UTCToLocalSeconds(int64_t AUTCSeconds) {
  const time_t t = static_cast<time_t>(AUTCSeconds);
  if (static_cast<int64_t>(t) != AUTCSeconds) return AUTCSeconds;
  tm local;
  if (!localtime_r(&t, &local)) return AUTCSeconds;
  return AUTCSeconds + local.tm_gmtoff;
}

// Date and Time each read the clock anew, so a pair of calls can straddle midnight. Code that
// needs both should split a single Now.
TDateTime Date() { return DateOf(Now()); }
TDateTime Time() { return TimeOf(Now()); }

// ---------------------------------------------------------------------------------------------
// Text

namespace {

struct TDecoded {
  int Year, Month, Day, Hour, Min, Sec, MSec, DayOfWeek;
};

// Folds ASCII letters only; other characters must match exactly wherever text is compared through
// it.
char16_t Lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? c + 32 : c; }

void AppendNum(String& out, int v, int width) {
  String t = IntToStr(v);
  if (static_cast<int>(t.size()) < width) out.append(width - t.size(), u'0');
  out += t;
}

// Follows quoted literals through a pattern, one character at a time: true for a quote that opens
// or closes one and for every character within it, which the scans of the fields pass over.
bool InQuotedLiteral(char16_t c, char16_t& quote) {
  // The caller keeps quote between calls and starts it at 0, meaning outside a literal. Inside
  // one, the other kind of quote is ordinary text.
  if (quote) {
    if (c == quote) quote = 0;
    return true;
  }
  if (c == u'\'' || c == u'"') {
    quote = c;
    return true;
  }
  return false;
}

bool StartsWithText(StringView s, size_t i, StringView what) {
  if (i + what.size() > s.size()) return false;
  for (size_t k = 0; k < what.size(); ++k)
    if (Lower(s[i + k]) != Lower(what[k])) return false;
  return true;
}

// Whether an am/pm specifier appears in the pattern from position i (12-hour clock then).
bool HasAmPm(StringView p, size_t i) {
  char16_t quote = 0;
  for (; i < p.size(); ++i) {
    char16_t c = p[i];
    if (InQuotedLiteral(c, quote)) continue;
    if (StartsWithText(p, i, u"am/pm") || StartsWithText(p, i, u"a/p") || StartsWithText(p, i, u"ampm")) return true;
  }
  return false;
}

// Expands one pattern into out, treating a run of the same letter, in either case, as one
// specifier whose length selects the form. Specifiers such as c, ddddd and t expand a pattern from
// the settings by recursion.
void AppendPattern(String& out, StringView p, const TDecoded& v, const TFormatSettings& fs, int depth) {
  // The settings' patterns may themselves contain c, ddddd or t. The limit ends a pattern that
  // refers to itself, which would otherwise recurse without end.
  if (depth > 2) return;
  // Set by an hour and cleared by the next field, so the mm in "hh:mm" means minutes. Separators
  // and literals leave it alone. Without a preceding hour m is the month, and minutes need n.
  bool afterHour = false;
  size_t i = 0;
  while (i < p.size()) {
    char16_t c = p[i];
    char16_t lc = Lower(c);
    size_t n = 1;
    while (i + n < p.size() && Lower(p[i + n]) == lc) ++n;
    switch (lc) {
      case u'\'':
      case u'"': {
        size_t j = i + 1;
        while (j < p.size() && p[j] != c) out += p[j++];
        // Steps past the closing quote. If the literal is never closed, i ends beyond the pattern
        // and the loop stops.
        i = j + 1;
        continue;
      }
      case u'c':
        AppendPattern(out, fs.ShortDateFormat, v, fs, depth + 1);
        // The time is left out when it is exactly midnight, so a pure date prints without 0:00.
        if (v.Hour || v.Min || v.Sec || v.MSec) {
          out += u' ';
          AppendPattern(out, fs.LongTimeFormat, v, fs, depth + 1);
        }
        i += 1;
        afterHour = false;
        continue;
      case u'd':
        if (n <= 2) AppendNum(out, v.Day, static_cast<int>(n));
        else if (n == 3) out += fs.ShortDayNames[v.DayOfWeek - 1];
        else if (n == 4) out += fs.LongDayNames[v.DayOfWeek - 1];
        else if (n == 5) AppendPattern(out, fs.ShortDateFormat, v, fs, depth + 1);
        else AppendPattern(out, fs.LongDateFormat, v, fs, depth + 1);
        afterHour = false;
        break;
      case u'm':
        if (afterHour && n <= 2) AppendNum(out, v.Min, static_cast<int>(n));
        else if (n <= 2) AppendNum(out, v.Month, static_cast<int>(n));
        else if (n == 3) out += fs.ShortMonthNames[v.Month - 1];
        else out += fs.LongMonthNames[v.Month - 1];
        afterHour = false;
        break;
      case u'y':
        if (n <= 2) AppendNum(out, v.Year % 100, 2);
        else AppendNum(out, v.Year, 4);
        afterHour = false;
        break;
      case u'h': {
        int h = v.Hour;
        if (HasAmPm(p, i + n)) {
          // On the 12-hour clock 0 prints as 12 and 13 as 1.
          h %= 12;
          if (h == 0) h = 12;
        }
        AppendNum(out, h, n >= 2 ? 2 : 1);
        afterHour = true;
        break;
      }
      case u'n':
        AppendNum(out, v.Min, n >= 2 ? 2 : 1);
        afterHour = false;
        break;
      case u's':
        AppendNum(out, v.Sec, n >= 2 ? 2 : 1);
        afterHour = false;
        break;
      case u'z':
        AppendNum(out, v.MSec, n >= 3 ? 3 : 1);
        afterHour = false;
        break;
      case u't':
        AppendPattern(out, n >= 2 ? fs.LongTimeFormat : fs.ShortTimeFormat, v, fs, depth + 1);
        afterHour = false;
        break;
      case u'a':
        if (StartsWithText(p, i, u"am/pm")) {
          // The text is cut from the pattern itself, so its case carries over: "AM/PM" prints AM
          // and "am/pm" prints am. The "ampm" form takes the strings of the settings instead.
          out += v.Hour < 12 ? p.substr(i, 2) : p.substr(i + 3, 2);
          i += 5;
        } else if (StartsWithText(p, i, u"a/p")) {
          out += v.Hour < 12 ? p[i] : p[i + 2];
          i += 3;
        } else if (StartsWithText(p, i, u"ampm")) {
          out += v.Hour < 12 ? fs.TimeAMString : fs.TimePMString;
          i += 4;
        } else {
          out += c;
          ++i;
        }
        afterHour = false;
        continue;
      case u'/':
        out += fs.DateSeparator;
        i += 1;
        continue;
      case u':':
        out += fs.TimeSeparator;
        i += 1;
        continue;
      default:
        out += c;
        i += 1;
        continue;
    }
    i += n;
  }
}

}  // namespace

String FormatDateTime(StringView pattern, TDateTime dt, const TFormatSettings& fs) {
  TDecoded v;
  TTimeStamp ts = DateTimeToTimeStamp(dt);
  DayNumberToDate(ts.Date, v.Year, v.Month, v.Day);
  v.DayOfWeek = ts.Date % 7 + 1;
  SplitTimeOfDay(ts.Time, v.Hour, v.Min, v.Sec, v.MSec);
  String out;
  // An empty pattern means the general format c.
  AppendPattern(out, pattern.empty() ? StringView(u"c") : pattern, v, fs, 0);
  return out;
}

String FormatDateTime(StringView pattern, TDateTime dt) { return FormatDateTime(pattern, dt, FormatSettings()); }
String DateTimeToStr(TDateTime dt, const TFormatSettings& fs) { return FormatDateTime(u"c", dt, fs); }
String DateTimeToStr(TDateTime dt) { return DateTimeToStr(dt, FormatSettings()); }
String DateToStr(TDateTime dt, const TFormatSettings& fs) { return FormatDateTime(u"ddddd", dt, fs); }
String DateToStr(TDateTime dt) { return DateToStr(dt, FormatSettings()); }
String TimeToStr(TDateTime dt, const TFormatSettings& fs) { return FormatDateTime(u"tt", dt, fs); }
String TimeToStr(TDateTime dt) { return TimeToStr(dt, FormatSettings()); }

// ---------------------------------------------------------------------------------------------
// Parsing

namespace {

// A read position over borrowed text, which must outlive the scanner. The matching methods leave
// FPos in place when they find nothing, so alternatives can be tried one after another.
class TScanner {
 public:
  TScanner(StringView s) : FS(s) {}
  StringView FS;
  size_t FPos = 0;

  void SkipBlanks() {
    while (FPos < FS.size() && FS[FPos] == u' ') ++FPos;
  }
  bool AtEnd() const { return FPos >= FS.size(); }
  bool Take(char16_t c) {
    if (FPos < FS.size() && FS[FPos] == c) {
      ++FPos;
      return true;
    }
    return false;
  }
  // Up to maxDigits digits; the count read goes to `digits`.
  bool Number(int& v, int& digits, int maxDigits = 9) {
    v = 0;
    digits = 0;
    // The default of nine digits keeps the value within an int; further digits stay unread.
    while (FPos < FS.size() && FS[FPos] >= u'0' && FS[FPos] <= u'9' && digits < maxDigits) {
      v = v * 10 + (FS[FPos++] - u'0');
      ++digits;
    }
    return digits > 0;
  }
  void SkipDigits() {
    while (FPos < FS.size() && FS[FPos] >= u'0' && FS[FPos] <= u'9') ++FPos;
  }
  // The longest name in the list that the text continues with, case-insensitive; index or -1.
  template <size_t N>
  int Name(const std::array<String, N>& names) {
    int best = -1;
    size_t bestLen = 0;
    for (size_t k = 0; k < N; ++k) {
      const String& nm = names[k];
      // Empty names are skipped because they would match anywhere. The longest match wins, so a
      // name that begins another one does not leave the rest of the longer name unread.
      if (!nm.empty() && nm.size() > bestLen && StartsWithText(FS, FPos, nm)) {
        best = static_cast<int>(k);
        bestLen = nm.size();
      }
    }
    FPos += bestLen;
    return best;
  }
};

// The order of day, month and year in a date pattern ("mdy", "dmy", "ymd", ...) and the literal
// characters that stand between its fields.
void DateOrder(const String& pattern, char order[3], String& seps) {
  int n = 0;
  char16_t quote = 0;
  for (char16_t c : pattern) {
    if (InQuotedLiteral(c, quote)) continue;
    char16_t l = Lower(c);
    if (l == u'd' || l == u'm' || l == u'y') {
      bool seen = false;
      for (int k = 0; k < n; ++k) seen |= order[k] == static_cast<char>(l);
      if (!seen && n < 3) order[n++] = static_cast<char>(l);
    } else if (!(l >= u'a' && l <= u'z') && seps.find(c) == String::npos) {
      seps += c;
    }
  }
  // Fields absent from the pattern are added in the order month, day, year, so order ends up with
  // three different letters. "mm/yyyy" gives m, y, d.
  const char* fill = "mdy";
  for (int k = 0; n < 3 && k < 3; ++k) {
    bool seen = false;
    for (int j = 0; j < n; ++j) seen |= order[j] == fill[k];
    if (!seen) order[n++] = fill[k];
  }
}

bool IsFieldStart(char16_t c) {
  // Anything beyond ASCII counts as a start because month names in other languages may begin with
  // such letters.
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c > 0x7F;
}

int CurrentYear() {
  int y, m, d;
  DecodeDate(Now(), y, m, d);
  return y;
}

// Reads two or three fields in the order of the short date format, the month as a number or a
// name. The scanner stops after the date so that a time can follow. On failure its position is
// undefined for further use, and callers start over or give up.
bool ScanDate(TScanner& sc, TDateTime& out, const TFormatSettings& fs) {
  char order[3];
  String seps;
  DateOrder(fs.ShortDateFormat, order, seps);
  // In a pattern the slash stands for the configured date separator, so it is not accepted in its
  // own right unless it is that separator.
  seps.erase(std::remove(seps.begin(), seps.end(), u'/'), seps.end());
  seps += fs.DateSeparator;
  bool blankSep = seps.find(u' ') != String::npos;
  int vals[3] = {0, 0, 0};
  int digits[3] = {0, 0, 0};
  bool named[3] = {false, false, false};
  int count = 0;
  sc.SkipBlanks();
  while (count < 3) {
    if (count > 0) {
      size_t save = sc.FPos;
      bool any = false;
      while (!sc.AtEnd() && seps.find(sc.FS[sc.FPos]) != String::npos &&
             (sc.FS[sc.FPos] != u' ' || blankSep)) {
        ++sc.FPos;
        any = true;
      }
      if (!any) break;
      // A trailing separator ("3.4.") ends the date; before anything else but a field it
      // belongs to what follows.
      if (sc.AtEnd() || sc.FS[sc.FPos] == u' ') break;
      if (!IsFieldStart(sc.FS[sc.FPos])) {
        sc.FPos = save;
        break;
      }
    }
    int v, d;
    if (sc.Number(v, d)) {
      vals[count] = v;
      digits[count] = d;
    } else {
      // Long names go first; otherwise a short name would match the start of a long one and leave
      // its tail unread.
      int k = sc.Name(fs.LongMonthNames);
      if (k < 0) k = sc.Name(fs.ShortMonthNames);
      if (k < 0) break;
      vals[count] = k + 1;
      named[count] = true;
    }
    ++count;
  }
  if (count < 2) return false;
  int y = 0, m = 0, d = 0, yDigits = 0;
  if (count == 3) {
    for (int k = 0; k < 3; ++k) {
      // A name is valid only where the format expects the month: "March 5" fails under a day-first
      // format.
      if (named[k] && order[k] != 'm') return false;
      if (order[k] == 'y') { y = vals[k]; yDigits = digits[k]; }
      else if (order[k] == 'm') m = vals[k];
      else d = vals[k];
    }
  } else {
    // Two fields: day and month in the pattern's order, the current year.
    int k = 0;
    for (int j = 0; j < 3; ++j) {
      if (order[j] == 'y') continue;
      if (order[j] == 'm') m = vals[k];
      else d = vals[k];
      if (named[k] && order[j] != 'm') return false;
      ++k;
    }
    y = CurrentYear();
    yDigits = 4;
  }
  if (yDigits <= 2) {
    // Two-digit years fall in the hundred years starting at cur. With the current year 2024 and a
    // window of 50, cur is 1974, so 80 becomes 1980 and 30 becomes 2030. A window of 0 means the
    // current century. The digits typed decide, so "0030" stays year 30.
    int cur = CurrentYear() - fs.TwoDigitYearCenturyWindow;
    y += cur / 100 * 100;
    if (fs.TwoDigitYearCenturyWindow > 0 && y < cur) y += 100;
  }
  return TryEncodeDate(y, m, d, out);
}

bool TakeAmPm(TScanner& sc, const TFormatSettings& fs, int& ampm) {
  struct {
    StringView text;
    int v;
  } const cands[] = {{fs.TimeAMString, 1}, {fs.TimePMString, 2}, {u"AM", 1}, {u"PM", 2}, {u"A", 1}, {u"P", 2}};
  for (auto& c : cands)
    if (!c.text.empty() && StartsWithText(sc.FS, sc.FPos, c.text)) {
      sc.FPos += c.text.size();
      ampm = c.v;
      return true;
    }
  return false;
}

// Reads an hour with optional minutes, seconds and fraction, and an am/pm mark before or after it.
// Once a separator is taken a number must follow, so "10:" fails while "5 pm" gives 17:00.
bool ScanTime(TScanner& sc, TDateTime& out, const TFormatSettings& fs) {
  sc.SkipBlanks();
  int ampm = 0;
  if (TakeAmPm(sc, fs, ampm)) sc.SkipBlanks();
  int h, n = 0, s = 0, ms = 0, d;
  if (!sc.Number(h, d, 2)) return false;
  if (sc.Take(fs.TimeSeparator)) {
    if (!sc.Number(n, d, 2)) return false;
    if (sc.Take(fs.TimeSeparator)) {
      if (!sc.Number(s, d, 2)) return false;
      if (sc.Take(fs.DecimalSeparator) || sc.Take(u'.')) {
        int frac;
        if (!sc.Number(frac, d, 3)) return false;
        // Scales by the digits read, since leading zeros count: "5" is 500 ms but "05" is 50 ms.
        ms = d == 1 ? frac * 100 : d == 2 ? frac * 10 : frac;
        sc.SkipDigits();  // digits beyond milliseconds are dropped
      }
    }
  }
  sc.SkipBlanks();
  if (ampm == 0 && TakeAmPm(sc, fs, ampm)) sc.SkipBlanks();
  if (ampm) {
    if (h > 12) return false;
    // 12 am is midnight and 12 pm is noon, so only the first changes; 3 pm becomes 15.
    if (ampm == 1 && h == 12) h = 0;
    else if (ampm == 2 && h < 12) h += 12;
  }
  return TryEncodeTime(h, n, s, ms, out);
}

// Scans the last part of the text with AScan: only blanks may follow it. out is left alone
// when the part does not scan or more follows.
bool ScanLast(TScanner& sc, bool (*AScan)(TScanner&, TDateTime&, const TFormatSettings&), TDateTime& out,
              const TFormatSettings& fs) {
  TDateTime v;
  if (!AScan(sc, v, fs)) return false;
  sc.SkipBlanks();
  if (!sc.AtEnd()) return false;
  out = v;
  return true;
}

[[noreturn]] void ConvertError(StringView s, const char16_t* what) {
  throw EConvertError(u"'" + String(s) + u"' is not a valid " + what);
}

}  // namespace

bool TryStrToDate(StringView s, TDateTime& out, const TFormatSettings& fs) {
  TScanner sc(s);
  return ScanLast(sc, ScanDate, out, fs);
}

bool TryStrToTime(StringView s, TDateTime& out, const TFormatSettings& fs) {
  TScanner sc(s);
  return ScanLast(sc, ScanTime, out, fs);
}

bool TryStrToDateTime(StringView s, TDateTime& out, const TFormatSettings& fs) {
  TScanner sc(s);
  TDateTime d;
  // Text that does not begin with a date is read again from its start as a time alone, so "12:30"
  // works. Once a date has been read, whatever follows it must be a time.
  if (!ScanDate(sc, d, fs)) return TryStrToTime(s, out, fs);
  sc.SkipBlanks();
  if (sc.AtEnd()) {
    out = d;
    return true;
  }
  TDateTime t;
  if (!ScanLast(sc, ScanTime, t, fs)) return false;
  // Same sign rule as in Compose: before day 0 the time is subtracted.
  out = d.Value < 0 ? d.Value - t.Value : d.Value + t.Value;
  return true;
}

bool TryStrToDate(StringView s, TDateTime& out) { return TryStrToDate(s, out, FormatSettings()); }
bool TryStrToTime(StringView s, TDateTime& out) { return TryStrToTime(s, out, FormatSettings()); }
bool TryStrToDateTime(StringView s, TDateTime& out) { return TryStrToDateTime(s, out, FormatSettings()); }

TDateTime StrToDate(StringView s, const TFormatSettings& fs) {
  TDateTime r;
  if (!TryStrToDate(s, r, fs)) ConvertError(s, u"date");
  return r;
}
TDateTime StrToTime(StringView s, const TFormatSettings& fs) {
  TDateTime r;
  if (!TryStrToTime(s, r, fs)) ConvertError(s, u"time");
  return r;
}
TDateTime StrToDateTime(StringView s, const TFormatSettings& fs) {
  TDateTime r;
  if (!TryStrToDateTime(s, r, fs)) ConvertError(s, u"date and time");
  return r;
}
// The overloads without settings use whatever FormatSettings() returns at the time of the call.
TDateTime StrToDate(StringView s) { return StrToDate(s, FormatSettings()); }
TDateTime StrToTime(StringView s) { return StrToTime(s, FormatSettings()); }
TDateTime StrToDateTime(StringView s) { return StrToDateTime(s, FormatSettings()); }

}  // namespace Quonix
