#include "RtlDateTime.h"

#include <gtest/gtest.h>
#include <cstdlib>

#include "RtlExcept.h"
#include "RtlString.h"

using namespace Quonix;

namespace {

TFormatSettings UsSettings() {
  TFormatSettings fs = TFormatSettings::Invariant();
  fs.ShortDateFormat = u"m/d/yyyy";
  fs.LongTimeFormat = u"h:nn:ss.zzz ampm";
  fs.ShortTimeFormat = u"h:nn ampm";
  return fs;
}

TFormatSettings GermanSettings() {
  TFormatSettings fs = TFormatSettings::Invariant();
  fs.DateSeparator = u'.';
  fs.DecimalSeparator = u',';
  fs.ShortDateFormat = u"dd/mm/yyyy";
  fs.LongTimeFormat = u"hh:nn:ss,zzz";
  fs.TimeAMString = u"vorm.";
  fs.TimePMString = u"nachm.";
  return fs;
}

}  // namespace

// Every day from 0001-01-01 to 9999-12-31 against a plain day counter.
TEST(DateTime, WholeRangeAgreesWithDayCounter) {
  static const int len[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  double expected = MinDateTime;
  int weekday = 2;  // 0001-01-01 was a Monday
  for (int y = 1; y <= 9999; ++y) {
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    for (int m = 1; m <= 12; ++m) {
      int days = len[m] + (m == 2 && leap ? 1 : 0);
      ASSERT_EQ(DaysInAMonth(y, m), days) << y << "-" << m;
      for (int d = 1; d <= days; ++d) {
        TDateTime dt = EncodeDate(y, m, d);
        ASSERT_EQ(dt.Value, expected) << y << "-" << m << "-" << d;
        int yy, mm, dd;
        DecodeDate(TDateTime(expected < 0 ? expected - 0.75 : expected + 0.75), yy, mm, dd);
        ASSERT_TRUE(yy == y && mm == m && dd == d) << expected;
        ASSERT_EQ(DayOfWeek(dt), weekday) << expected;
        expected += 1;
        weekday = weekday % 7 + 1;
      }
    }
  }
  EXPECT_EQ(expected - 1, 2958465.0);
  EXPECT_EQ(EncodeDate(1899, 12, 30).Value, 0.0);
}

TEST(DateTime, EncodeRejectsPartsOutOfRange) {
  struct { int y, m, d; } bad[] = {{0, 1, 1}, {10000, 1, 1}, {2023, 2, 29}, {2024, 13, 1}, {2024, 4, 31}, {2024, 1, 0}};
  for (auto& b : bad) {
    TDateTime r;
    EXPECT_FALSE(TryEncodeDate(b.y, b.m, b.d, r)) << b.y << "-" << b.m << "-" << b.d;
    EXPECT_THROW(EncodeDate(b.y, b.m, b.d), EConvertError);
  }
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
  EXPECT_THROW(EncodeTime(0, 60, 0, 0), EConvertError);
  EXPECT_THROW(EncodeTime(0, 0, 0, 1000), EConvertError);
  int y, m, d;
  EXPECT_THROW(DecodeDate(TDateTime(1e12), y, m, d), EConvertError);
}

// Before 1899-12-30 the date is the integer part and the time counts away from zero.
TEST(DateTime, NegativeValuesAndMillisecondRounding) {
  EXPECT_EQ(EncodeDateTime(1899, 12, 29, 6, 0, 0, 0).Value, -1.25);
  int y, m, d, h, n, s, ms;
  DecodeDateTime(TDateTime(-1.25), y, m, d, h, n, s, ms);
  EXPECT_EQ((std::vector<int>{y, m, d, h, n, s, ms}), (std::vector<int>{1899, 12, 29, 6, 0, 0, 0}));
  // 23:59:59.9996 rounds to midnight of the next day, for either sign.
  DecodeDateTime(TDateTime(10 + 0.9999999999), y, m, d, h, n, s, ms);
  EXPECT_EQ((std::vector<int>{y, m, d, h, n, s, ms}), (std::vector<int>{1900, 1, 10, 0, 0, 0, 0}));
  DecodeDateTime(TDateTime(-2.9999999999), y, m, d, h, n, s, ms);
  EXPECT_EQ((std::vector<int>{y, m, d, h, n, s, ms}), (std::vector<int>{1899, 12, 29, 0, 0, 0, 0}));
  EXPECT_EQ(EncodeDateTime(2024, 5, 6, 7, 8, 9, 10).Value, EncodeDate(2024, 5, 6) + EncodeTime(7, 8, 9, 10));
  EXPECT_EQ(DayOfTheYear(EncodeDate(2024, 12, 31)), 366);
  EXPECT_EQ(DateOf(TDateTime(-1.25)).Value, -1.0);
  EXPECT_EQ(TimeOf(TDateTime(-1.25)).Value, 0.25);
}

TEST(DateTime, IncMonthClampsTheDayAndKeepsTheTime) {
  struct { int y, m, d, by, ey, em, ed; } cases[] = {
      {2024, 1, 31, 1, 2024, 2, 29},  {2023, 1, 31, 1, 2023, 2, 28}, {2024, 3, 31, -1, 2024, 2, 29},
      {2024, 12, 15, 1, 2025, 1, 15}, {2024, 1, 15, -25, 2021, 12, 15}, {2024, 5, 31, 12, 2025, 5, 31},
      {1, 1, 1, 0, 1, 1, 1},
  };
  for (auto& c : cases) {
    TDateTime r = IncMonth(EncodeDate(c.y, c.m, c.d) + EncodeTime(13, 14, 15, 16), c.by);
    EXPECT_EQ(r.Value, EncodeDate(c.ey, c.em, c.ed) + EncodeTime(13, 14, 15, 16)) << c.y << "-" << c.m << "+" << c.by;
  }
  EXPECT_EQ(IncMonth(EncodeDateTime(1899, 12, 29, 6, 0, 0, 0), -1).Value, EncodeDateTime(1899, 11, 29, 6, 0, 0, 0).Value);
  EXPECT_THROW(IncMonth(EncodeDate(1, 1, 1), -1), EConvertError);
  EXPECT_THROW(IncMonth(EncodeDate(9999, 12, 1), 1), EConvertError);
}

TEST(DateTime, TimeStamps) {
  TTimeStamp ts = DateTimeToTimeStamp(TDateTime(0.5));
  EXPECT_EQ(ts.Date, DateDelta);
  EXPECT_EQ(ts.Time, MSecsPerDay / 2);
  EXPECT_EQ(DateTimeToTimeStamp(EncodeDate(1, 1, 1)).Date, 1);
  ts = DateTimeToTimeStamp(TDateTime(-1.25));
  EXPECT_EQ(ts.Date, DateDelta - 1);
  EXPECT_EQ(ts.Time, MSecsPerDay / 4);
  EXPECT_EQ(TimeStampToDateTime(ts).Value, -1.25);
  EXPECT_EQ(TimeStampToMSecs(ts), int64_t{DateDelta - 1} * MSecsPerDay + MSecsPerDay / 4);
  TTimeStamp back = MSecsToTimeStamp(TimeStampToMSecs(ts));
  EXPECT_EQ(back.Date, ts.Date);
  EXPECT_EQ(back.Time, ts.Time);
  EXPECT_THROW(TimeStampToDateTime(TTimeStamp{MSecsPerDay, 5}), EConvertError);
  EXPECT_THROW(TimeStampToDateTime(TTimeStamp{0, 0}), EConvertError);
  int y, m, d;
  DecodeDate(Now(), y, m, d);
  EXPECT_GE(y, 2020);
}

TEST(DateTime, FormatPatterns) {
  TFormatSettings fs = TFormatSettings::Invariant();
  TDateTime dt = EncodeDateTime(2024, 3, 5, 14, 7, 9, 45);
  struct { const char16_t* pattern; const char16_t* text; } cases[] = {
      {u"yyyy-mm-dd hh:nn:ss.zzz", u"2024-03-05 14:07:09.045"},
      {u"d/m/yy h:n:s z", u"5/3/24 14:7:9 45"},
      {u"dddd, mmmm d", u"Tuesday, March 5"},
      {u"ddd mmm", u"Tue Mar"},
      {u"hh:mm", u"14:07"},  // m right after an hour is the minute
      {u"h:mm am/pm", u"2:07 pm"},
      {u"h AM/PM", u"2 PM"},
      {u"h a/p", u"2 p"},
      {u"hh ampm", u"02 PM"},
      {u"'mm' \"dd\" mm", u"mm dd 03"},
      {u"c", u"03/05/2024 14:07:09"},
      {u"ddddd t", u"03/05/2024 14:07"},
      {u"YYYY/MM/DD", u"2024/03/05"},
  };
  for (auto& c : cases) EXPECT_EQ(FormatDateTime(c.pattern, dt, fs), c.text) << Utf8Encode(c.pattern);
  EXPECT_EQ(FormatDateTime(u"c", EncodeDate(2024, 3, 5), fs), u"03/05/2024");
  EXPECT_EQ(FormatDateTime(u"h ampm", EncodeTime(0, 30, 0, 0), fs), u"12 AM");
  EXPECT_EQ(DateTimeToStr(dt, GermanSettings()), u"05.03.2024 14:07:09,045");
}

// Text written with the settings' own patterns reads back as the same value.
TEST(DateTime, TextRoundTripUnderTwoSettings) {
  const TDateTime values[] = {EncodeDateTime(2024, 3, 5, 14, 7, 9, 45), EncodeDateTime(1, 1, 1, 0, 0, 0, 0),
                              EncodeDateTime(9999, 12, 31, 23, 59, 59, 999), EncodeDateTime(1899, 12, 29, 6, 0, 0, 1),
                              EncodeDateTime(1970, 1, 1, 12, 0, 0, 0), EncodeDateTime(2000, 2, 29, 0, 0, 0, 0)};
  for (const TFormatSettings& fs : {UsSettings(), GermanSettings()}) {
    for (TDateTime v : values) {
      String text = DateTimeToStr(v, fs);
      TDateTime back;
      ASSERT_TRUE(TryStrToDateTime(text, back, fs)) << Utf8Encode(text);
      EXPECT_EQ(back.Value, v.Value) << Utf8Encode(text);
      EXPECT_EQ(StrToDate(DateToStr(v, fs), fs).Value, DateOf(v).Value);
    }
  }
  // Month names where the pattern has them.
  TFormatSettings named = TFormatSettings::Invariant();
  named.ShortDateFormat = u"dd mmm yyyy";
  named.DateSeparator = u'-';
  TDateTime v = EncodeDateTime(2031, 9, 30, 8, 1, 2, 0);
  EXPECT_EQ(DateTimeToStr(v, named), u"30 Sep 2031 08:01:02");
  EXPECT_EQ(StrToDateTime(u"30 sep 2031 08:01:02", named).Value, v.Value);
  EXPECT_EQ(StrToDateTime(u"30 September 2031 8:01:02", named).Value, v.Value);
}

TEST(DateTime, ParsingRules) {
  TFormatSettings fs = GermanSettings();
  fs.TwoDigitYearCenturyWindow = 0;
  int y, m, d;
  DecodeDate(Now(), y, m, d);
  // Two-digit years: without a window the current century; a window moves old years forward.
  EXPECT_EQ(StrToDate(u"1.2.05", fs).Value, EncodeDate(y / 100 * 100 + 5, 2, 1).Value);
  fs.TwoDigitYearCenturyWindow = 50;
  int threshold = y - 50;
  int yy = threshold / 100 * 100 + 5;
  if (yy < threshold) yy += 100;
  EXPECT_EQ(StrToDate(u"1.2.05", fs).Value, EncodeDate(yy, 2, 1).Value);
  EXPECT_EQ(StrToDate(u" 1.2.0005 ", fs).Value, EncodeDate(5, 2, 1).Value);
  EXPECT_EQ(StrToDate(u"3.4.", fs).Value, EncodeDate(y, 4, 3).Value);  // no year: this year
  EXPECT_EQ(StrToTime(u"7:05 nachm.", fs).Value, EncodeTime(19, 5, 0, 0).Value);
  EXPECT_EQ(StrToTime(u"12:00 AM", fs).Value, 0.0);
  EXPECT_EQ(StrToTime(u"23:59:59,5", fs).Value, EncodeTime(23, 59, 59, 500).Value);
  // Fraction digits beyond the milliseconds are dropped, however many there are.
  EXPECT_EQ(StrToTime(u"0:0:1,2349999999999999999999", fs).Value, EncodeTime(0, 0, 1, 234).Value);
  EXPECT_EQ(StrToDateTime(u"10:30", fs).Value, EncodeTime(10, 30, 0, 0).Value);  // time alone
  const char16_t* bad[] = {u"", u"31.2.2024", u"1.2.2024 25:00", u"1/2/2024", u"1.2.2024x", u"1..2024",
                           u"13:00 PM", u"1.2.2024 10:", u"abc"};
  for (const char16_t* b : bad) {
    TDateTime r;
    EXPECT_FALSE(TryStrToDateTime(b, r, fs)) << Utf8Encode(b);
  }
  EXPECT_THROW(StrToDate(u"1.13.2024", fs), EConvertError);
}

// The zone rules of the moment itself: half-hour zones, both sides of a daylight saving change,
// and the hour a change skips.
TEST(DateTime, UTCToLocalFollowsTheZoneRulesOfTheMoment) {
  struct TCase {
    const char* Zone;
    int64_t Utc;
    int64_t Shift;
  };
  const TCase cases[] = {
      {"UTC", 1782907200, 0},
      {"Asia/Kolkata", 1782907200, 19800},           // 2026-07-01 12:00 UTC, +5:30
      {"America/New_York", 1768478400, -18000},      // 2026-01-15, EST
      {"America/New_York", 1784116800, -14400},      // 2026-07-15, EDT
      {"America/New_York", 1772953199, -18000},      // 2026-03-08 06:59:59 UTC, the last second of EST
      {"America/New_York", 1772953200, -14400},      // 07:00:00 UTC, the first of EDT
      {"Australia/Adelaide", 1782907200, 34200},     // +9:30 in the southern winter
      {"Australia/Adelaide", 1768478400, 37800},     // +10:30 in summer
  };
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Zone << " " << c.Utc);
    ::setenv("TZ", c.Zone, 1);
    ::tzset();
    EXPECT_EQ(UTCToLocalSeconds(c.Utc) - c.Utc, c.Shift);
  }
  if (old)
    ::setenv("TZ", saved.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
}
