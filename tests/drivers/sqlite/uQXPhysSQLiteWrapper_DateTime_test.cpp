// Dates, times and time stamps in SQLite: the stored forms under each DateTimeFormat, values the
// engine's own date functions write (also from the sqlite3 program), the text forms read, and
// what reads or writes as no value.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "RtlDateTime.h"
#include "uQXPhysSQLiteWrapper_Value_fixture.h"

namespace QuonixTest {
namespace {

// Sends dates, times and stamps through the wrapper in both directions and compares the results
// with literal tables. A bind hands a value to the engine, a SELECT gives it back, and a column
// object reads the row again, mostly through ReadText, which turns the three kinds into text. The
// database's DateTimeFormat steers both the writing and the reading of numbers, so tests that
// depend on it set it before they bind or read. Times are whole milliseconds of a day; this
// divisor turns them into the day fractions that Julian day and TDateTime values carry.
constexpr double CMSecsPerDay = 86400000.0;

// A read value as text: "YYYY-MM-DD", "HH:MM:SS.ZZZ" or both (a stamp), "<null>" for no value.
std::string ReadText(TSQLiteValue& AValue, K AKind) {
  TSQLTimeStamp s;
  int32_t number = 0;
  // GetData fills a time stamp for etDateTime, but a 32-bit day number or millisecond count for
  // the two other kinds, so the pointer must match the kind asked for.
  void* p = AKind == K::etDateTime ? static_cast<void*>(&s) : &number;
  int n = 0;
  if (!AValue.GetData(p, n, false, AKind)) return "<null>";
  // Plain numbers are unpacked into stamp fields so that the same fields serve all kinds. For a
  // time of 45015250 ms that is 12 h (43200000), 30 min (1800000) and 15250 ms left, shown as
  // 12:30:15.250.
  if (AKind == K::etDate) s = QXDate2SQLTimeStamp(number);
  if (AKind == K::etTime) s = QXTime2SQLTimeStamp(number);
  char text[64];
  const int len = AKind == K::etDate ? std::snprintf(text, sizeof text, "%04d-%02d-%02d", s.Year, s.Month, s.Day)
                  : AKind == K::etTime
                      ? std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03u", s.Hour, s.Minute, s.Second, s.Fractions)
                      : std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03u", s.Year, s.Month, s.Day,
                                      s.Hour, s.Minute, s.Second, s.Fractions);
  return std::string(text, size_t(len));
}

class SQLiteDateTime : public TSQLiteDBTest {};

TEST_F(SQLiteDateTime, StoredFormsFollowTheFormatAndReadBack) {
  const int32_t date = QXDateTime2Date(EncodeDate(2012, 2, 29));
  const int32_t time = 45015250;  // 12:30:15.250
  // A stamp with zero year, month and day stands for a time alone, and one with a zero clock part
  // is stored as text without the clock, as the two short text cases below show.
  const TSQLTimeStamp full{2012, 2, 29, 12, 30, 15, 250}, dateOnly{2012, 2, 29, 0, 0, 0, 0},
      timeOnly{0, 0, 0, 12, 30, 15, 250};
  const double julianDate = 2455986.5;
  // The first summand divided by the milliseconds of a day is 2451544.5, midnight of 2000-01-01;
  // Julian days begin at noon, hence the half. Adding in milliseconds before the one division
  // keeps the expected double from being rounded twice.
  const double julianTime = (211813444800000.0 + time) / CMSecsPerDay;
  const double tdtTime = time / CMSecsPerDay;
  struct TCase {
    const char* Name;
    K Format;
    K Kind;
    TRaw In;
    const char* Text;  // the stored text, or nullptr for a real
    double Real;
    const char* ReadBack;  // as ReadText shows it
  };
  // Under etInteger the stored value is a Julian day and under etDateTime a TDateTime, both of
  // them reals. The last case shows a negative TDateTime: the whole part -1 steps back to
  // 1899-12-29, while the fraction .25 still counts forward from midnight, giving 06:00 and not
  // 18:00 of the day before.
  const TCase cases[] = {
      {"date as text", K::etString, K::etDate, Raw(date), "2012-02-29", 0, "2012-02-29"},
      {"time as text", K::etString, K::etTime, Raw(time), "12:30:15.250", 0, "12:30:15.250"},
      {"stamp as text", K::etString, K::etDateTime, Raw(full), "2012-02-29 12:30:15.250", 0,
       "2012-02-29 12:30:15.250"},
      {"date stamp as text", K::etString, K::etDateTime, Raw(dateOnly), "2012-02-29", 0, "2012-02-29 00:00:00.000"},
      {"time stamp as text", K::etString, K::etDateTime, Raw(timeOnly), "12:30:15.250", 0, "0000-00-00 12:30:15.250"},
      {"date as Julian day", K::etInteger, K::etDate, Raw(date), nullptr, julianDate, "2012-02-29"},
      {"time as Julian day", K::etInteger, K::etTime, Raw(time), nullptr, julianTime, "12:30:15.250"},
      {"stamp as Julian day", K::etInteger, K::etDateTime, Raw(full), nullptr,
       (julianDate * CMSecsPerDay + time) / CMSecsPerDay, "2012-02-29 12:30:15.250"},
      // A time alone counts from 2000-01-01.
      {"time stamp as Julian day", K::etInteger, K::etDateTime, Raw(timeOnly), nullptr, julianTime,
       "2000-01-01 12:30:15.250"},
      {"date as TDateTime", K::etDateTime, K::etDate, Raw(date), nullptr, 40968.0, "2012-02-29"},
      {"time as TDateTime", K::etDateTime, K::etTime, Raw(time), nullptr, tdtTime, "12:30:15.250"},
      {"stamp as TDateTime", K::etDateTime, K::etDateTime, Raw(full), nullptr, 40968.0 + tdtTime,
       "2012-02-29 12:30:15.250"},
      {"time stamp as TDateTime", K::etDateTime, K::etDateTime, Raw(timeOnly), nullptr, tdtTime,
       "1899-12-30 12:30:15.250"},
      {"a date before 1899-12-30 as TDateTime", K::etDateTime, K::etDateTime, Raw(TSQLTimeStamp{1899, 12, 29, 6}),
       nullptr, -1.25, "1899-12-29 06:00:00.000"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Must come before the bind and the read, because the same setting decides what is written and
    // how a stored number is understood.
    DB->SetDateTimeFormat(c.Format);
    TSQLiteStatement stmt(DB.get(), nullptr);
    // Both columns use the one parameter ?1, so typeof reports the storage class the engine really
    // holds for the value in the first column.
    stmt.Prepare(u"SELECT ?1, typeof(?1)");
    (new TSQLiteBind(stmt.GetParams(), c.Kind))->SetData(c.In.data(), int(c.In.size()));
    stmt.Execute();
    if (c.Text) {
      EXPECT_EQ(ColumnText(stmt, 1), "text");
      EXPECT_EQ(ColumnText(stmt, 0), c.Text);
    } else {
      EXPECT_EQ(ColumnText(stmt, 1), "real");
      EXPECT_DOUBLE_EQ(sqlite3_column_double(stmt.GetStmtHandle(), 0), c.Real);
    }
    EXPECT_EQ(ReadText(*new TSQLiteColumn(stmt.GetColumns()), c.Kind), c.ReadBack);
  }
}

TEST_F(SQLiteDateTime, AFormatWithoutAStoredFormWritesNull) {
  // etUnknown is none of the three formats that have a stored form; the bind then raises nothing
  // and leaves NULL, unlike the impossible values tested further down, which raise.
  DB->SetDateTimeFormat(K::etUnknown);
  TSQLiteStatement stmt(DB.get(), nullptr);
  stmt.Prepare(u"SELECT ?1 IS NULL");
  (new TSQLiteBind(stmt.GetParams()))->SetAsDateTime(EncodeDate(2012, 2, 29));
  stmt.Execute();
  EXPECT_EQ(ColumnText(stmt, 0), "1");
}

TEST_F(SQLiteDateTime, ValuesOfTheEnginesDateFunctionsReadAlikeFromAFileOfTheSqlite3Program) {
  TTempDir dir;
  const std::string file = Utf8Encode(dir.File("cli.db"));
  // date, time and datetime give whole seconds, so their .250 is lost in the file, while julianday
  // and the %f of strftime keep it; the expected texts differ accordingly.
  const char* sql =
      "CREATE TABLE d(k TEXT, v);"
      "INSERT INTO d VALUES ('date', date('2012-02-29 12:30:15.250')), "
      "('time', time('2012-02-29 12:30:15.250')), ('datetime', datetime('2012-02-29 12:30:15.250')), "
      "('julianday', julianday('2012-02-29 12:30:15.250')), "
      "('strftime', strftime('%Y-%m-%d %H:%M:%f', '2012-02-29 12:30:15.250')), "
      "('iso', strftime('%Y-%m-%dT%H:%M:%f', '2012-02-29 12:30:15.250')), "
      "('clock', strftime('%H:%M:%f', '2012-02-29 12:30:15.250'));";
  // The folder is our own temporary one; the statement has no quote of its own.
  ASSERT_EQ(std::system(("sqlite3 '" + file + "' \"" + sql + "\"").c_str()), 0) << "the sqlite3 program ran";
  struct TExpected {
    const char* Key;
    K Kind;
    const char* Text;
  };
  const TExpected expected[] = {
      {"date", K::etDate, "2012-02-29"},
      {"date", K::etDateTime, "2012-02-29 00:00:00.000"},
      {"time", K::etTime, "12:30:15.000"},
      {"datetime", K::etDateTime, "2012-02-29 12:30:15.000"},
      {"julianday", K::etDateTime, "2012-02-29 12:30:15.250"},
      {"julianday", K::etTime, "12:30:15.250"},
      {"strftime", K::etDateTime, "2012-02-29 12:30:15.250"},
      {"iso", K::etDateTime, "2012-02-29 12:30:15.250"},
      {"clock", K::etTime, "12:30:15.250"},
  };
  // This database keeps the format it starts with, which reads the julianday number as a Julian
  // day.
  TSQLiteDatabase db(&Lib, nullptr, nullptr);
  db.Open(dir.File("cli.db"), TSQLiteDatabaseMode::smReadOnly, TSQLiteSharedCache::scPrivate);
  for (const TExpected& x : expected) {
    SCOPED_TRACE(std::string(x.Key) + " " + std::to_string(int(x.Kind)));
    TSQLiteStatement stmt(&db, nullptr);
    stmt.Prepare(u"SELECT v FROM d WHERE k = '" + Utf8ToString(x.Key) + u"'");
    stmt.Execute();
    EXPECT_EQ(ReadText(*new TSQLiteColumn(stmt.GetColumns()), x.Kind), x.Text);
  }
}

TEST_F(SQLiteDateTime, TextsAndNumbersReadAsDatesTimesAndStampsOrAsNoValue) {
  struct TCase {
    const char16_t* Expr;
    K Format;
    K Kind;
    const char* Expected;
  };
  // Both letters go in the Format column; D there is the TDateTime number format, not the kind of
  // value read.
  const K S = K::etString, D = K::etDateTime;
  // The range ends are tested from both sides. Julian day 1721425.5 is 0001-01-01 and 5373483.5 is
  // 9999-12-31; 1721425.4 and 5373484.5 fall outside. As TDateTime the same ends are -693593 and
  // 2958465, so 2958466 has no value. In 2455987.0208333335 the whole part is noon of 2012-02-29
  // and the fraction is 30 minutes.
  const TCase cases[] = {
      {u"'2012-01-02T10:11:12.345'", S, K::etDateTime, "2012-01-02 10:11:12.345"},
      {u"'2012-01-02t10:11:12'", S, K::etDateTime, "2012-01-02 10:11:12.000"},
      {u"'2012-01-02 10:11'", S, K::etDateTime, "2012-01-02 10:11:00.000"},
      {u"'02.01.2012'", S, K::etDate, "2012-01-02"},
      {u"'02.01.2012 10:11:12'", S, K::etDateTime, "2012-01-02 10:11:12.000"},
      {u"'2012-01-02 10:11:12'", S, K::etDate, "2012-01-02"},
      {u"'2012-01-02 10:11:12'", S, K::etTime, "10:11:12.000"},
      {u"'12:30'", S, K::etTime, "12:30:00.000"},
      // Fractions of seconds are scaled by their digits; the three the driver writes read as before.
      {u"'12:30:15.5'", S, K::etTime, "12:30:15.500"},
      {u"'12:30:15.12'", S, K::etTime, "12:30:15.120"},
      {u"'12:30:15.250'", S, K::etTime, "12:30:15.250"},
      {u"'12:30:15.123456'", S, K::etTime, "12:30:15.123"},
      {u"'12:30:15.250'", S, K::etDateTime, "0000-00-00 12:30:15.250"},
      {u"'2455986.5'", S, K::etDate, "2012-02-29"},
      {u"' 2455987.0208333335 '", S, K::etDateTime, "2012-02-29 12:30:00.000"},
      {u"'1721425.5'", S, K::etDate, "0001-01-01"},
      {u"'5373483.5'", S, K::etDate, "9999-12-31"},
      {u"2455986.5", S, K::etDate, "2012-02-29"},
      {u"2455987", S, K::etDateTime, "2012-02-29 12:00:00.000"},
      {u"2455986.5", D, K::etDate, "8624-04-04"},  // under DateTime a number is a TDateTime
      {u"40968.5", D, K::etDateTime, "2012-02-29 12:00:00.000"},
      {u"40968", D, K::etDate, "2012-02-29"},
      {u"-693593", D, K::etDate, "0001-01-01"},
      {u"'2012-02-29'", D, K::etDate, "2012-02-29"},  // texts are texts under every format
      // No value: impossible fields, other forms, the wrong part, numbers outside 0001..9999.
      {u"'2012-02-30'", S, K::etDate, "<null>"},
      {u"'2012-13-01'", S, K::etDate, "<null>"},
      {u"'0000-00-00'", S, K::etDate, "<null>"},
      {u"'2012-1-02'", S, K::etDate, "<null>"},
      {u"'24:00'", S, K::etTime, "<null>"},
      {u"'12:60'", S, K::etTime, "<null>"},
      {u"'12:30:60'", S, K::etTime, "<null>"},
      {u"'12:30:15.'", S, K::etTime, "<null>"},
      {u"'12:30 PM'", S, K::etTime, "<null>"},
      {u"'2012-01-02 '", S, K::etDate, "<null>"},
      {u"'2012-01-02x10:11'", S, K::etDateTime, "<null>"},
      {u"'2012-01-02'", S, K::etTime, "<null>"},
      {u"'12:30'", S, K::etDate, "<null>"},
      {u"'abc'", S, K::etDateTime, "<null>"},
      {u"'1721425.4'", S, K::etDate, "<null>"},
      {u"'5373484.5'", S, K::etDate, "<null>"},
      {u"'nan'", S, K::etDate, "<null>"},
      {u"'inf'", S, K::etDateTime, "<null>"},
      {u"40968.5", S, K::etDate, "<null>"},  // a Julian day in 4600 BC
      {u"1e300", S, K::etDateTime, "<null>"},
      {u"-1", S, K::etTime, "<null>"},
      {u"9e999", S, K::etDate, "<null>"},
      {u"9223372036854775807", S, K::etDateTime, "<null>"},
      {u"1e300", D, K::etDate, "<null>"},
      {u"-1e10", D, K::etDateTime, "<null>"},
      {u"2958466", D, K::etDate, "<null>"},
      {u"-9e999", D, K::etTime, "<null>"},
  };
  for (const TCase& c : cases) {
    const bool text = c.Expr[0] == u'\'';
    for (const bool blob : {false, true}) {
      // A number cast to BLOB would turn into the bytes of its text and no longer be the number
      // case, so only quoted expressions get the second pass.
      if (blob && !text) continue;
      SCOPED_TRACE(Utf8Encode(c.Expr) + (blob ? " as BLOB" : "") + " " + std::to_string(int(c.Kind)));
      DB->SetDateTimeFormat(c.Format);
      TSQLiteStatement stmt(DB.get(), nullptr);
      // The cases with a leading or trailing space depend on this: a number may have spaces around
      // it, a date may not have one behind it.
      stmt.SetStrsTrim(false);  // the texts as they are stored
      stmt.Prepare(blob ? u"SELECT CAST(" + String(c.Expr) + u" AS BLOB)" : u"SELECT " + String(c.Expr));
      stmt.Execute();
      auto* column = new TSQLiteColumn(stmt.GetColumns());
      EXPECT_EQ(ReadText(*column, c.Kind), c.Expected);
      // GetIsNull tells whether the engine holds NULL, not whether a read succeeds. Text such as
      // 'abc' is not null and still gives no date.
      EXPECT_FALSE(column->GetIsNull()) << "a value is there, readable or not";
      void* p;
      int n = 0;
      // With the third argument true the call needs no buffer from the caller, so p starts unset.
      // Only the answer is compared: it must agree with the read above.
      EXPECT_EQ(column->GetData(p, n, true, c.Kind), std::string(c.Expected) != "<null>");
    }
  }
}

// A fetch into a time stamp column reads the engine's UTF-8 text in place (ReadDateTime), with a
// one-pass reader for the common forms: every text reads there as the general read has it, and
// what the general read finds no value in the fetch does not take either.
TEST_F(SQLiteDateTime, TheInPlaceStampReadAgreesWithTheGeneralRead) {
  struct TCase {
    const char16_t* Expr;
    const char* Expected;
  };
  // 1900 is divisible by 100 but not by 400, so it has no 29 February, while 2000 has one. The two
  // cases with char(233) put a character of two UTF-8 bytes where a digit belongs: the first of
  // them has the 19 characters of a full stamp but 20 bytes, which matters to a reader that works
  // on bytes.
  const TCase cases[] = {
      {u"'2012-02-29 12:30:15'", "2012-02-29 12:30:15.000"},
      {u"'2012-02-29T12:30:15.5'", "2012-02-29 12:30:15.500"},
      {u"'2012-02-29t12:30:15.250'", "2012-02-29 12:30:15.250"},
      {u"'2012-02-29 12:30:15.123456789'", "2012-02-29 12:30:15.123"},
      {u"'2012-02-29'", "2012-02-29 00:00:00.000"},
      {u"'0001-01-01 00:00:00'", "0001-01-01 00:00:00.000"},
      {u"'9999-12-31 23:59:59.999'", "9999-12-31 23:59:59.999"},
      {u"'2000-02-29 00:00:00'", "2000-02-29 00:00:00.000"},
      // Forms the one-pass reader leaves to the general one.
      {u"'2012-02-29 12:30'", "2012-02-29 12:30:00.000"},
      {u"'29.02.2012 12:30:15'", "2012-02-29 12:30:15.000"},
      {u"'12:30:15'", "0000-00-00 12:30:15.000"},
      {u"'2455987.0208333335'", "2012-02-29 12:30:00.000"},
      // No value: impossible fields, a fraction without digits, anything more or other.
      {u"'1900-02-29 00:00:00'", "<null>"},
      {u"'2011-02-29 10:00:00'", "<null>"},
      {u"'2012-04-31'", "<null>"},
      {u"'0000-01-01 00:00:00'", "<null>"},
      {u"'2012-00-10 00:00:00'", "<null>"},
      {u"'2012-13-10 00:00:00'", "<null>"},
      {u"'2012-02-29 24:00:00'", "<null>"},
      {u"'2012-02-29 23:60:00'", "<null>"},
      {u"'2012-02-29 23:59:60'", "<null>"},
      {u"'2012-02-29 12:30:15.'", "<null>"},
      {u"'2012-02-29 12:30:15.5x'", "<null>"},
      {u"'2012-02-29 12:30:15 '", "<null>"},
      {u"'2012-02-29x12:30:15'", "<null>"},
      {u"'2012-02-2a 12:30:15'", "<null>"},
      {u"'2012/02/29 12:30:15'", "<null>"},
      {u"'2012-02-29 12-30-15'", "<null>"},
      {u"'2012-02-29 1:30:15'", "<null>"},
      {u"'+012-02-29 12:30:15'", "<null>"},
      {u"'2012-02-29 12:30:1' || char(233)", "<null>"},
      {u"'2012-02-29 12:30:15.' || char(233)", "<null>"},
  };
  DB->SetDateTimeFormat(K::etString);
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.Expr));
    TSQLiteStatement stmt(DB.get(), nullptr);
    stmt.SetStrsTrim(false);
    stmt.Prepare(u"SELECT " + String(c.Expr));
    stmt.Execute();
    auto* column = new TSQLiteColumn(stmt.GetColumns(), K::etDateTime);
    TSQLTimeStamp s;
    const bool read = column->ReadDateTime(s);
    EXPECT_EQ(read, std::string(c.Expected) != "<null>");
    if (read) {
      char text[64];
      std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03u", s.Year, s.Month, s.Day, s.Hour, s.Minute,
                    s.Second, s.Fractions);
      EXPECT_EQ(std::string(text), c.Expected);
    }
    // The general read of the same row must reach the same answer, so a change to one of the two
    // readers that the other does not follow fails here.
    EXPECT_EQ(ReadText(*column, K::etDateTime), c.Expected);
  }
}

TEST_F(SQLiteDateTime, WritingWhatIsNoCalendarValueRaisesAndBindsNothing) {
  struct TCase {
    const char* Name;
    K Kind;
    TRaw In;
  };
  // Valid times of day run from 0 to 86399999 ms, so 86400000 is refused. A zero year is accepted
  // only when month and day are zero too, which is why {0, 2, 28} is neither a date nor a lone
  // time.
  const TCase cases[] = {
      {"day number 0", K::etDate, Raw(int32_t{0})},
      {"day after 9999-12-31", K::etDate, Raw(QXDateTime2Date(EncodeDate(9999, 12, 31)) + 1)},
      {"negative time", K::etTime, Raw(int32_t{-1})},
      {"time of 24 hours", K::etTime, Raw(int32_t{86400000})},
      {"month 13", K::etDateTime, Raw(TSQLTimeStamp{2012, 13, 1})},
      {"30 February", K::etDateTime, Raw(TSQLTimeStamp{2012, 2, 30})},
      {"a date without year", K::etDateTime, Raw(TSQLTimeStamp{0, 2, 28})},
      {"hour 24", K::etDateTime, Raw(TSQLTimeStamp{0, 0, 0, 24})},
      {"1000 ms", K::etDateTime, Raw(TSQLTimeStamp{2012, 2, 29, 0, 0, 0, 1000})},
  };
  for (const K format : {K::etString, K::etInteger, K::etDateTime}) {
    DB->SetDateTimeFormat(format);
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + " " + std::to_string(int(format)));
      TSQLiteStatement stmt(DB.get(), nullptr);
      stmt.Prepare(u"SELECT ?1 IS NULL");
      try {
        (new TSQLiteBind(stmt.GetParams(), c.Kind))->SetData(c.In.data(), int(c.In.size()));
        ADD_FAILURE() << "no error";
      } catch (const EQXException& e) {
        EXPECT_EQ(e.GetQXCode(), 43);
      }
      // A parameter that was never bound is NULL in SQLite, so running the statement after the
      // failed call proves that nothing reached the engine.
      stmt.Execute();
      EXPECT_EQ(ColumnText(stmt, 0), "1");
    }
  }
  TSQLiteStatement stmt(DB.get(), nullptr);
  stmt.Prepare(u"SELECT ?1");
  auto* param = new TSQLiteBind(stmt.GetParams());
  // One parameter takes all nine failing calls. SetAsTime refuses 1e10 too, although a time is
  // only the fraction of a day. The format is still etDateTime from the last round of the loop.
  for (const double v : {1e10, -1e10, std::nan("")}) {
    EXPECT_THROW(param->SetAsDateTime(v), EQXException);
    EXPECT_THROW(param->SetAsDate(v), EQXException);
    EXPECT_THROW(param->SetAsTime(v), EQXException);
  }
}

TEST_F(SQLiteDateTime, TypedAccessorsRoundTripTDateTimeValues) {
  const TDateTime stamp = EncodeDateTime(2012, 2, 29, 12, 30, 15, 250);
  for (const K format : {K::etString, K::etInteger, K::etDateTime}) {
    SCOPED_TRACE(int(format));
    DB->SetDateTimeFormat(format);
    TSQLiteStatement stmt(DB.get(), nullptr);
    // Bind objects take the parameters, and column objects the result columns, in the order they
    // are created, so date, time and stamp must be made in the same order on both sides.
    stmt.Prepare(u"SELECT ?1, ?2, ?3");
    (new TSQLiteBind(stmt.GetParams()))->SetAsDate(stamp);
    (new TSQLiteBind(stmt.GetParams()))->SetAsTime(stamp);
    (new TSQLiteBind(stmt.GetParams()))->SetAsDateTime(stamp);
    stmt.Execute();
    EXPECT_EQ((new TSQLiteColumn(stmt.GetColumns()))->GetAsDate().Value, EncodeDate(2012, 2, 29).Value);
    EXPECT_NEAR((new TSQLiteColumn(stmt.GetColumns()))->GetAsTime().Value, EncodeTime(12, 30, 15, 250).Value, 1e-12);
    // The stamp gets a wider tolerance than the time: near 2.4 million, the size of a Julian day,
    // neighbouring doubles lie about 4.7e-10 apart. 1e-9 of a day is 0.0864 ms, still less than
    // one millisecond.
    EXPECT_NEAR((new TSQLiteColumn(stmt.GetColumns()))->GetAsDateTime().Value, stamp.Value, 1e-9);
  }
}

}  // namespace
}  // namespace QuonixTest
