// Dates and times: TDateTime (days since 1899-12-30, the time of day as the fraction; for a
// negative value the date is the integer part and the time the absolute value of the fraction),
// TTimeStamp, calendar routines and their text forms. Range 0001-01-01 .. 9999-12-31.
#pragma once

#include "RtlLocale.h"
#include "RtlTypes.h"

namespace Quonix {

constexpr int HoursPerDay = 24;
constexpr int MinsPerDay = 24 * 60;
constexpr int SecsPerDay = MinsPerDay * 60;
constexpr int MSecsPerDay = SecsPerDay * 1000;
// TTimeStamp.Date of 1899-12-30 (TDateTime 0).
constexpr int DateDelta = 693594;
// TDateTime of 0001-01-01 and of 9999-12-31 23:59:59.999.
constexpr double MinDateTime = -693593.0;
constexpr double MaxDateTime = 2958465.99999999;

bool IsLeapYear(int year);
int DaysInAMonth(int year, int month);

bool TryEncodeDate(int year, int month, int day, TDateTime& out);
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& out);
// Raise EConvertError for parts out of range.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int min, int sec, int msec);
// The date plus the time of day, following the sign convention of negative values.
TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec);

// Decoding rounds to whole milliseconds; 23:59:59.9996 becomes midnight of the next day.
void DecodeDate(TDateTime dt, int& year, int& month, int& day);
void DecodeTime(TDateTime dt, int& hour, int& min, int& sec, int& msec);
void DecodeDateTime(TDateTime dt, int& year, int& month, int& day, int& hour, int& min, int& sec, int& msec);
// Also the day of the week (1 = Sunday); the result tells whether the year is a leap year.
bool DecodeDateFully(TDateTime dt, int& year, int& month, int& day, int& dow);

int DayOfWeek(TDateTime dt);  // 1 = Sunday .. 7 = Saturday
int DayOfTheYear(TDateTime dt);
// Moves by whole months; the day clamps to the length of the target month. The time is kept.
TDateTime IncMonth(TDateTime dt, int months = 1);
TDateTime DateOf(TDateTime dt);
TDateTime TimeOf(TDateTime dt);

// Local time, to the millisecond.
TDateTime Now();
// A moment in whole seconds since 1970-01-01 00:00 UTC as the local wall-clock time of that
// moment on the same scale, by the operating system's zone rules (TZ; daylight saving time as it
// was or will be then). A moment the system cannot place comes back unchanged.
int64_t UTCToLocalSeconds(int64_t AUTCSeconds);
TDateTime Date();
TDateTime Time();

TTimeStamp DateTimeToTimeStamp(TDateTime dt);
TDateTime TimeStampToDateTime(const TTimeStamp& ts);  // EConvertError for an invalid stamp
TTimeStamp MSecsToTimeStamp(int64_t msecs);
int64_t TimeStampToMSecs(const TTimeStamp& ts);

// Text. Patterns: c, d dd ddd dddd ddddd dddddd, m mm mmm mmmm (minutes right after h/hh),
// yy yyyy, h hh n nn s ss z zzz, t tt, am/pm a/p ampm, '/' and ':' for the separators,
// '...' and "..." literal.
String FormatDateTime(StringView pattern, TDateTime dt);
String FormatDateTime(StringView pattern, TDateTime dt, const TFormatSettings& fs);
String DateTimeToStr(TDateTime dt);
String DateTimeToStr(TDateTime dt, const TFormatSettings& fs);
String DateToStr(TDateTime dt);
String DateToStr(TDateTime dt, const TFormatSettings& fs);
String TimeToStr(TDateTime dt);
String TimeToStr(TDateTime dt, const TFormatSettings& fs);

// Parsing follows the order of ShortDateFormat, the separators (month names are accepted where
// the pattern has them) and the two-digit-year window. The Str... forms raise EConvertError.
bool TryStrToDate(StringView s, TDateTime& out);
bool TryStrToDate(StringView s, TDateTime& out, const TFormatSettings& fs);
bool TryStrToTime(StringView s, TDateTime& out);
bool TryStrToTime(StringView s, TDateTime& out, const TFormatSettings& fs);
bool TryStrToDateTime(StringView s, TDateTime& out);
bool TryStrToDateTime(StringView s, TDateTime& out, const TFormatSettings& fs);
TDateTime StrToDate(StringView s);
TDateTime StrToDate(StringView s, const TFormatSettings& fs);
TDateTime StrToTime(StringView s);
TDateTime StrToTime(StringView s, const TFormatSettings& fs);
TDateTime StrToDateTime(StringView s);
TDateTime StrToDateTime(StringView s, const TFormatSettings& fs);

}  // namespace Quonix
