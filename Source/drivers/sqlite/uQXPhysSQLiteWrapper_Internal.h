// What the source files of uQXPhysSQLiteWrapper share: the layer words of their errors and how
// dates and times are stored; not for other units.
#pragma once

#include "uQXPhysSQLiteWrapper.h"

namespace Quonix::detail {

// "Phys", "SQLite".
const TQXStringArray& SQLiteLayers();

// Inside a catch (...) of an engine callback: the message of the exception being handled, also
// for objects that are no exceptions.
String SQLiteCaughtMessage();

// A stored date, time or time stamp: the calendar fields and which parts the stored form had.
// A number (a Julian day or a TDateTime) always has both.
struct TSQLiteDateTimeParts {
  TSQLTimeStamp Stamp;
  bool HasDate = false;
  bool HasTime = false;
};

// Reads a stored value as date and time parts. Numbers are TDateTime values under the format
// etDateTime and Julian days otherwise; texts and BLOBs are "YYYY-MM-DD" or "DD.MM.YYYY", then,
// after one blank, "T" or "t", a time "HH:MM[:SS[.fraction]]", or a time alone, or else a Julian
// day written as a number. False for anything that is no calendar value of the years 1 to 9999
// (also NaN, infinities and out-of-range numbers).
bool SQLiteReadDateTime(const TSQLiteRawValue& ARaw, TSQLiteExtDataType AFormat, TSQLiteDateTimeParts& AParts);
// The common case of that reading in one pass over a text's bytes: "YYYY-MM-DD" alone or
// followed by a blank, "T" or "t" and "HH:MM:SS", with or without a fraction (the forms the
// engine's date functions and this driver write). A valid stamp of those forms reads exactly as
// SQLiteReadDateTime reads it; anything else answers false without a verdict, and the caller
// asks SQLiteReadDateTime.
bool SQLiteReadStampText(const uint8_t* AText, int ALength, TSQLTimeStamp& AStamp);

// The longest text SQLiteDateTimeText writes: "YYYY-MM-DD HH:MM:SS.ZZZ".
constexpr int C_SQLiteDateTimeTextLen = 23;
// The text of the parts that AParts has ("YYYY-MM-DD", "HH:MM:SS.ZZZ", or both joined by a blank)
// in ABuf; answers its length.
int SQLiteDateTimeText(const TSQLiteDateTimeParts& AParts, char16_t* ABuf);
// The real that stores the parts: the Julian day (format etInteger; a time alone counts from the
// base date 2000-01-01) or the TDateTime (format etDateTime; a time alone has the date part 0).
double SQLiteDateTimeReal(const TSQLiteDateTimeParts& AParts, TSQLiteExtDataType AFormat);
// Whether the parts that AParts has are calendar values (a date of the years 1 to 9999, a time
// of day to the millisecond).
bool SQLiteValidDateTime(const TSQLiteDateTimeParts& AParts);

}  // namespace Quonix::detail
