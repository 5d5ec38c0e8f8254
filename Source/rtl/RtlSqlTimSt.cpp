/*
 * Converts SQL time stamps to and from TDateTime and text, with TDateTime as the middle step in
 * both text directions. Parsing builds a TDateTime and splits it into fields; formatting first
 * turns the fields back into a TDateTime, which also validates them. The raising forms wrap the
 * Try forms.
 */
#include "RtlSqlTimSt.h"

#include <algorithm>

#include "RtlDateTime.h"
#include "RtlExcept.h"

namespace Quonix {

TSQLTimeStamp DateTimeToSQLTimeStamp(TDateTime dt) {
  int y, m, d, h, n, s, ms;
  DecodeDateTime(dt, y, m, d, h, n, s, ms);
  TSQLTimeStamp ts;
  ts.Year = static_cast<int16_t>(y);
  ts.Month = static_cast<uint16_t>(m);
  ts.Day = static_cast<uint16_t>(d);
  ts.Hour = static_cast<uint16_t>(h);
  ts.Minute = static_cast<uint16_t>(n);
  ts.Second = static_cast<uint16_t>(s);
  ts.Fractions = static_cast<uint32_t>(ms);
  return ts;
}

bool TrySQLTimeStampToDateTime(const TSQLTimeStamp& ts, TDateTime& dt) {
  // The all-zero stamp must be caught first: month 0 and day 0 are no calendar date, so the
  // encoding below would refuse it.
  if (SQLTimeStampCompare(ts, NullSQLTimeStamp) == 0) {
    dt = TDateTime(0);
    return true;
  }
  TDateTime d, t;
  // The cap keeps a huge Fractions from turning negative in the cast: 4294967295 becomes 1000, not
  // -1. On failure dt keeps its old value.
  if (!TryEncodeDate(ts.Year, ts.Month, ts.Day, d) ||
      !TryEncodeTime(ts.Hour, ts.Minute, ts.Second, static_cast<int>(std::min<uint32_t>(ts.Fractions, 1000)), t))
    return false;
  dt = EncodeDateTime(ts.Year, ts.Month, ts.Day, ts.Hour, ts.Minute, ts.Second, static_cast<int>(ts.Fractions));
  return true;
}

TDateTime SQLTimeStampToDateTime(const TSQLTimeStamp& ts) {
  TDateTime dt;
  if (!TrySQLTimeStampToDateTime(ts, dt)) throw EConvertError(u"Invalid SQL time stamp value");
  return dt;
}

String SQLTimeStampToStr(StringView pattern, const TSQLTimeStamp& ts, const TFormatSettings& fs) {
  TDateTime dt = SQLTimeStampToDateTime(ts);
  if (!pattern.empty()) return FormatDateTime(pattern, dt, fs);
  return FormatDateTime(fs.ShortDateFormat, dt, fs) + u" " + FormatDateTime(fs.LongTimeFormat, dt, fs);
}

String SQLTimeStampToStr(StringView pattern, const TSQLTimeStamp& ts) {
  return SQLTimeStampToStr(pattern, ts, FormatSettings());
}

bool TryStrToSQLTimeStamp(StringView s, TSQLTimeStamp& ts, const TFormatSettings& fs) {
  TDateTime dt;
  if (!TryStrToDateTime(s, dt, fs)) return false;
  ts = DateTimeToSQLTimeStamp(dt);
  return true;
}

bool TryStrToSQLTimeStamp(StringView s, TSQLTimeStamp& ts) { return TryStrToSQLTimeStamp(s, ts, FormatSettings()); }

TSQLTimeStamp StrToSQLTimeStamp(StringView s, const TFormatSettings& fs) {
  TSQLTimeStamp ts;
  if (!TryStrToSQLTimeStamp(s, ts, fs)) throw EConvertError(u"'" + String(s) + u"' is not a valid SQL time stamp");
  return ts;
}

TSQLTimeStamp StrToSQLTimeStamp(StringView s) { return StrToSQLTimeStamp(s, FormatSettings()); }

int SQLTimeStampCompare(const TSQLTimeStamp& a, const TSQLTimeStamp& b) {
  // Widening to int64_t lets the signed year and the unsigned fields share one array. The first
  // difference decides: 2024-03-01 against 2024-02-28 gives 1 at the month, and the days are not
  // looked at.
  const int64_t x[] = {a.Year, a.Month, a.Day, a.Hour, a.Minute, a.Second, a.Fractions};
  const int64_t y[] = {b.Year, b.Month, b.Day, b.Hour, b.Minute, b.Second, b.Fractions};
  for (int i = 0; i < 7; ++i)
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  return 0;
}

}  // namespace Quonix
