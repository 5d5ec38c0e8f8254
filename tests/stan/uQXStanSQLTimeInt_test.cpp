/*
 * Checks SQL time intervals from their text form up to their use inside variants. Text is parsed
 * into a record of sign, kind and amounts, and the tests format, cast, compare and calculate with
 * that record, then move time stamps by it. The kinds fall into two families, year to month and
 * day to second, and mixing them raises an error. The last test repeats much of this through
 * variant operators, where text and plain numbers can stand in for an operand.
 */
#include "uQXStanSQLTimeInt.h"

#include <gtest/gtest.h>

#include <random>

#include "RtlExcept.h"
#include "RtlString.h"
#include "RtlVarCustom.h"
#include "uQXStanResStrs.h"

using namespace Quonix;
using K = TQXSQLTimeIntervalKind;

namespace {

// The first two amounts share their slots between the families: a is years or days, b is months or
// hours. So 3 days is a = 3, while 30 hours is a = 0, b = 30. Starting from the null interval
// gives defined values to whatever is not set here, which the byte comparison in Same relies on.
TQXSQLTimeInterval Make(int sign, K kind, uint32_t a, uint32_t b = 0, uint32_t min = 0, uint32_t sec = 0,
                        uint32_t frac = 0) {
  TQXSQLTimeInterval i = C_NullSQLTimeInterval;
  i.Sign = static_cast<int8_t>(sign);
  i.Kind = kind;
  i.Years = a;
  i.Months = b;
  i.Minutes = min;
  i.Seconds = sec;
  i.Fractions = frac;
  return i;
}

// Stricter than QXSQLTimeIntervalCompare: sign, kind and each amount must match. One year and 12
// months compare as equal there but differ here.
bool Same(const TQXSQLTimeInterval& a, const TQXSQLTimeInterval& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::string Show(const TQXSQLTimeInterval& i) {
  return "sign " + std::to_string(i.Sign) + " kind " + std::to_string(Ord(i.Kind)) + " [" + std::to_string(i.Years) +
         " " + std::to_string(i.Months) + " " + std::to_string(i.Minutes) + " " + std::to_string(i.Seconds) + " " +
         std::to_string(i.Fractions) + "]";
}

// Fractions are milliseconds. Nothing is range checked, so callers must pass a valid date.
TSQLTimeStamp Stamp(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  TSQLTimeStamp t;
  t.Year = static_cast<int16_t>(y);
  t.Month = static_cast<uint16_t>(mo);
  t.Day = static_cast<uint16_t>(d);
  t.Hour = static_cast<uint16_t>(h);
  t.Minute = static_cast<uint16_t>(mi);
  t.Second = static_cast<uint16_t>(s);
  t.Fractions = static_cast<uint32_t>(ms);
  return t;
}

// Also serves as the equality test for stamps: it prints all seven fields, and a mismatch shows up
// as two readable dates.
std::string Show(const TSQLTimeStamp& t) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02u:%02u:%02u.%03u", t.Year, t.Month, t.Day, t.Hour, t.Minute,
                t.Second, t.Fractions);
  return buf;
}

}  // namespace

// The separators decide the kind: a dash between two numbers gives year to month, a day followed
// by a time gives day to second, a time alone gives hour to second, and a bare number gives days.
// Fraction digits past the third are cut off, so .1239 becomes 123.
TEST(SQLTimeInterval, ParsesAndFormatsTheTextForms) {
  struct Case {
    const char16_t* text;
    TQXSQLTimeInterval value;
    const char16_t* formatted;
  } cases[] = {
      {u"1-02", Make(1, K::itYear2Month, 1, 2), u"1-02"},
      {u"-1-02", Make(-1, K::itYear2Month, 1, 2), u"-1-02"},
      {u"0-00", Make(1, K::itYear2Month, 0, 0), u""},
      {u"-1 02:00:00", Make(-1, K::itDay2Second, 1, 2), u"-1 02:00:00"},
      {u"3 04:05:06.007", Make(1, K::itDay2Second, 3, 4, 5, 6, 7), u"3 04:05:06.007"},
      {u"04:05:06", Make(1, K::itHour2Second, 0, 4, 5, 6), u"4:05:06"},
      {u" +12:30", Make(1, K::itHour2Second, 0, 12, 30), u"12:30:00"},
      {u"3 ", Make(1, K::itDay, 3), u"3"},
      {u"3", Make(1, K::itDay, 3), u"3"},  // the day form reads back
      // Fractions are scaled by their digit count.
      {u"0:00:01.5", Make(1, K::itHour2Second, 0, 0, 0, 1, 500), u"0:00:01.500"},
      {u"0:00:01.05", Make(1, K::itHour2Second, 0, 0, 0, 1, 50), u"0:00:01.050"},
      {u"0:00:01.1239", Make(1, K::itHour2Second, 0, 0, 0, 1, 123), u"0:00:01.123"},
      {u"", C_NullSQLTimeInterval, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.text));
    TQXSQLTimeInterval v = QXStr2SQLTimeInterval(c.text);
    EXPECT_TRUE(Same(v, c.value)) << Show(v);
    // A zero amount formats as empty text whatever its kind, so 0-00 does not come back as 0-00.
    EXPECT_EQ(QXSQLTimeInterval2Str(v), c.formatted);
    TQXSQLTimeIntervalData d;
    d.SetAsString(c.text);
    EXPECT_EQ(d.GetAsString(), c.formatted);
  }
  // 4294967296 is 2^32, one more than the 32-bit day field can hold. The rest are missing numbers,
  // stray characters or too many parts.
  for (const char16_t* bad : {u"abc", u"1-", u"1-x", u"-", u"3 x", u"12:", u"1 2 3", u"1-02 3", u"--1-02",
                              u"4294967296 00:00:00", u"0:00:01.5x", u"1 2:3:4:5"}) {
    SCOPED_TRACE(Utf8Encode(bad));
    try {
      QXStr2SQLTimeInterval(bad);
      ADD_FAILURE() << "accepted";
    } catch (const EVariantError& e) {
      EXPECT_EQ(e.GetMessage(), u"[" + String(bad) + u"] is not a valid interval");
    }
  }
  // A nonzero amount without a known kind has no text form, unlike the null interval, which
  // formats as empty text.
  EXPECT_THROW(QXSQLTimeInterval2Str(Make(1, K::itUnknown, 5)), EVariantError);
  EXPECT_THROW(QXSQLTimeInterval2Str(Make(1, static_cast<K>(40), 5)), EVariantError);
}

// Every kind formats to a text that reads back to the same amount, and casts back to the kind.
TEST(SQLTimeInterval, EveryKindRoundTripsThroughText) {
  const TQXSQLTimeInterval values[] = {
      Make(1, K::itYear, 7),           Make(-1, K::itMonth, 0, 14),          Make(1, K::itYear2Month, 2, 11),
      Make(-1, K::itDay, 40),          Make(1, K::itHour, 0, 30),            Make(1, K::itMinute, 0, 0, 75),
      Make(-1, K::itSecond, 0, 0, 0, 4000), Make(1, K::itDay2Hour, 2, 23),   Make(1, K::itDay2Minute, 2, 3, 59),
      Make(-1, K::itDay2Second, 9, 1, 2, 3, 450), Make(1, K::itHour2Minute, 0, 100, 5),
      Make(1, K::itHour2Second, 0, 1, 2, 3, 4), Make(-1, K::itMinute2Second, 0, 0, 61, 59, 999),
  };
  for (const TQXSQLTimeInterval& v : values) {
    SCOPED_TRACE(Show(v));
    String text = QXSQLTimeInterval2Str(v);
    TQXSQLTimeInterval back = QXStr2SQLTimeInterval(text);
    // The text does not name the kind, so the parsed value may have a different one; only the
    // amounts are compared.
    EXPECT_EQ(QXSQLTimeIntervalCompare(back, v), 0) << Utf8Encode(text);
    EXPECT_EQ(QXSQLTimeInterval2Str(QXStr2SQLTimeInterval(text)), text);
    // Normalised values cast back exactly.
    TQXSQLTimeInterval norm = QXSQLTimeIntervalCast(v, v.Kind);
    // Casting a value to its own kind first gives the normalised form, and that form must survive
    // the trip through text byte for byte.
    EXPECT_TRUE(Same(QXSQLTimeIntervalCast(QXStr2SQLTimeInterval(QXSQLTimeInterval2Str(norm)), v.Kind), norm));
  }
}

// The result takes the kind of the left operand, and what does not fill a whole unit is lost: 1
// hour + 90 minutes is 150 minutes, which gives 2 hours. The other way round it stays 150 minutes.
// A null left operand takes over the kind of the right one, and a zero result has sign 1.
TEST(SQLTimeInterval, ArithmeticKeepsTheKindAndSign) {
  struct Case {
    TQXSQLTimeInterval left;
    TQXSQLTimeInterval right;
    bool subtract;
    TQXSQLTimeInterval result;
  } cases[] = {
      {Make(1, K::itHour, 0, 1), Make(1, K::itMinute, 0, 0, 90), false, Make(1, K::itHour, 0, 2)},
      {Make(1, K::itMinute, 0, 0, 90), Make(1, K::itHour, 0, 1), false, Make(1, K::itMinute, 0, 0, 150)},
      {Make(1, K::itYear2Month, 1, 6), Make(1, K::itMonth, 0, 8), false, Make(1, K::itYear2Month, 2, 2)},
      {Make(1, K::itYear2Month, 1, 6), Make(1, K::itYear, 2), true, Make(-1, K::itYear2Month, 0, 6)},
      {Make(1, K::itDay2Second, 1, 0, 0, 0, 1), Make(1, K::itSecond, 0, 0, 0, 1), true,
       Make(1, K::itDay2Second, 0, 23, 59, 59, 1)},
      {Make(-1, K::itHour2Second, 0, 1), Make(-1, K::itHour2Second, 0, 1), true, Make(1, K::itHour2Second, 0, 0)},
      {C_NullSQLTimeInterval, Make(1, K::itDay, 2), true, Make(-1, K::itDay, 2)},
      {Make(1, K::itDay, 2), C_NullSQLTimeInterval, false, Make(1, K::itDay, 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Show(c.left) + (c.subtract ? " - " : " + ") + Show(c.right));
    TQXSQLTimeIntervalData d(c.left);
    c.subtract ? d.DoDec(c.right) : d.DoInc(c.right);
    EXPECT_TRUE(Same(d.GetInterval(), c.result)) << Show(d.GetInterval());
  }

  TQXSQLTimeIntervalData days(Make(1, K::itDay, 3));
  // A plain integer counts units of the interval's own kind: 3 days - 5 gives 2 days with sign -1.
  // The amounts are unsigned, so the direction lives in the sign alone.
  days.DoInc(int64_t{-5});
  EXPECT_TRUE(Same(days.GetInterval(), Make(-1, K::itDay, 2)));
  TQXSQLTimeIntervalData ym(Make(1, K::itYear2Month, 0, 11));
  ym.DoInc(int64_t{2});  // months are the unit of year-to-month
  // 11 + 2 = 13 months, which carries into 1 year and 1 month.
  EXPECT_EQ(ym.GetAsString(), u"1-01");

  TQXSQLTimeIntervalData m(QXStr2SQLTimeInterval(u"1 02:03:04.005"));
  m.DoMultiply(-2);
  EXPECT_EQ(m.GetAsString(), u"-2 04:06:08.010");  // fields multiplied, not normalised
  // Each field is divided on its own with the remainder dropped: 2, 4, 6, 8 and 10 become 0, 1, 1,
  // 2 and 2. Half a day does not turn into 12 hours.
  m.DoDivide(4);
  EXPECT_EQ(m.GetAsString(), u"-0 01:01:02.002");
  TQXSQLTimeIntervalData y(QXStr2SQLTimeInterval(u"1-00"));
  y.DoDivide(2);
  // One year divided by 2 is 0 years and not 6 months, so nothing is left.
  EXPECT_TRUE(y.IsBlank());  // remainders are not carried
  EXPECT_THROW(y.DoDivide(0), EDivByZero);

  TQXSQLTimeIntervalData unknown;
  // Without a kind there is no unit for the integer to count.
  EXPECT_THROW(unknown.DoInc(int64_t{1}), EVariantError);
  try {
    // Months vary in length, so a year cannot be turned into days.
    TQXSQLTimeIntervalData(Make(1, K::itYear, 1)).DoInc(Make(1, K::itDay, 1));
    ADD_FAILURE();
  } catch (const EVariantError& e) {
    EXPECT_EQ(e.GetMessage(), S_QX_StanSQLTimeIntIncompat);
  }
}

TEST(SQLTimeInterval, ComparesAcrossKinds) {
  struct Case {
    const char16_t* a;
    TQXSQLTimeInterval b;
    int result;
  } cases[] = {
      {u"1-00", Make(1, K::itYear2Month, 0, 12), 0},
      {u"1-00", Make(1, K::itMonth, 0, 13), -1},
      {u"1 00:00:00", Make(1, K::itHour, 0, 24), 0},
      {u"01:01:00", Make(1, K::itHour, 0, 1), 1},
      {u"-01:00:00", Make(1, K::itMinute, 0, 0, 1), -1},
      {u"-01:00:00", Make(-1, K::itMinute, 0, 0, 61), 1},
      {u"", Make(1, K::itDay, 1), -1},
      {u"00:00:00.001", C_NullSQLTimeInterval, 1},
  };
  // Both sides are compared as signed totals of their family: -60 minutes is greater than -61,
  // hence 1. A null interval counts as zero and can be compared with a day kind.
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.a));
    EXPECT_EQ(QXSQLTimeIntervalCompare(QXStr2SQLTimeInterval(c.a), c.b), c.result);
  }
  EXPECT_THROW(QXSQLTimeIntervalCompare(QXStr2SQLTimeInterval(u"1-00"), Make(1, K::itDay, 1)), EVariantError);

  // 1440 + 120 + 3 = 1563 minutes; the 4.5 seconds are dropped.
  EXPECT_TRUE(Same(QXSQLTimeIntervalCast(QXStr2SQLTimeInterval(u"-1 02:03:04.5"), K::itMinute),
                   Make(-1, K::itMinute, 0, 0, 1563)));
  // The null interval takes the new kind but keeps sign 0, unlike a parsed zero, which has sign 1.
  EXPECT_TRUE(Same(QXSQLTimeIntervalCast(C_NullSQLTimeInterval, K::itYear), Make(0, K::itYear, 0)));
  EXPECT_THROW(QXSQLTimeIntervalCast(Make(1, K::itDay, 1), K::itMonth), EVariantError);
}

TEST(SQLTimeInterval, MovesTimeStamps) {
  struct Case {
    TSQLTimeStamp from;
    const char16_t* interval;
    bool subtract;
    TSQLTimeStamp to;
  } cases[] = {
      {Stamp(2012, 12, 15), u"0-01", false, Stamp(2013, 1, 15)},
      {Stamp(2012, 10, 31), u"0-02", false, Stamp(2012, 12, 31)},
      {Stamp(2012, 3, 1), u"0-03", true, Stamp(2011, 12, 1)},
      {Stamp(2012, 1, 31, 8), u"0-01", false, Stamp(2012, 2, 29, 8)},  // the day clamps to the month's end
      {Stamp(2011, 1, 31), u"1-01", false, Stamp(2012, 2, 29)},
      {Stamp(2012, 3, 31), u"-0-01", false, Stamp(2012, 2, 29)},
      {Stamp(2012, 2, 28, 23, 59, 59, 999), u"1 ", false, Stamp(2012, 2, 29, 23, 59, 59, 999)},
      {Stamp(2012, 12, 31, 23, 0), u"0 01:30:00", false, Stamp(2013, 1, 1, 0, 30)},
      {Stamp(2013, 1, 1, 0, 30), u"0 01:30:00", true, Stamp(2012, 12, 31, 23, 0)},
      {Stamp(1800, 1, 1, 12), u"13:00:00.001", false, Stamp(1800, 1, 2, 1, 0, 0, 1)},  // before 1899-12-30
      {Stamp(1899, 12, 30, 1), u"02:00:00", true, Stamp(1899, 12, 29, 23)},
      {Stamp(2000, 1, 1), u"", false, Stamp(2000, 1, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Show(c.from) + (c.subtract ? " - " : " + ") + Utf8Encode(c.interval));
    // DoAddTo and DoSubFrom change the stamp in place, so they work on a copy. Months are moved
    // first as a calendar step: 2011-01-31 plus 13 months would be February 31, 2012 and becomes
    // the 29th.
    TSQLTimeStamp t = c.from;
    TQXSQLTimeIntervalData d(c.interval);
    c.subtract ? d.DoSubFrom(t) : d.DoAddTo(t);
    EXPECT_EQ(Show(t), Show(c.to));
  }
  TSQLTimeStamp t = Stamp(9999, 12, 31, 12);
  // Noon on the last day of year 9999 plus one day leaves the supported range and must raise an
  // error.
  EXPECT_THROW(TQXSQLTimeIntervalData(u"1 ").DoAddTo(t), EVariantOverflowError);

  // A difference added back to the second stamp gives the first.
  std::mt19937 rng(7);
  for (int i = 0; i < 300; ++i) {
    // Days stop at 28 so that each drawn month has them. Either stamp may be the later one, so
    // negative differences are covered too.
    TSQLTimeStamp a = Stamp(1 + rng() % 9999, 1 + rng() % 12, 1 + rng() % 28, rng() % 24, rng() % 60, rng() % 60,
                            rng() % 1000);
    TSQLTimeStamp b = Stamp(1 + rng() % 9999, 1 + rng() % 12, 1 + rng() % 28, rng() % 24, rng() % 60, rng() % 60,
                            rng() % 1000);
    TQXSQLTimeIntervalData diff;
    diff.DoSubstract(a, b);
    EXPECT_EQ(diff.GetKind(), K::itDay2Second);
    TSQLTimeStamp back = b;
    diff.DoAddTo(back);
    ASSERT_EQ(Show(back), Show(a)) << Utf8Encode(diff.GetAsString());
  }
}

TEST(SQLTimeIntervalVariant, CarriesIntervalsThroughVariantOperations) {
  Variant v = QXVarSQLTimeIntervalCreate(u"1-02");
  ASSERT_TRUE(QXVarIsSQLTimeInterval(v));
  // A type code other than 0 shows that the custom variant type is registered; the next check
  // finds the same type by name.
  EXPECT_NE(QXVarSQLTimeInterval(), 0);
  EXPECT_EQ(FindCustomVariantType(u"SQLTimeInterval")->GetVarType(), QXVarSQLTimeInterval());
  EXPECT_EQ(VarToStr(v), u"1-02");
  EXPECT_TRUE(VarIsClear(QXVarSQLTimeIntervalCreate()));

  // Copies are independent.
  Variant w = v;
  // The property is set on the copy only; v has to keep 1-02, and the conversions near the end
  // still count on that.
  VarSetProperty(w, u"Years", Variant(5));
  EXPECT_EQ(VarToStr(v), u"1-02");
  EXPECT_EQ(VarToStr(w), u"5-02");
  EXPECT_EQ(VarGetProperty(w, u"Month").AsInteger(), 2);
  EXPECT_EQ(VarGetProperty(w, u"Kind").AsString(), u"itYear2Month");
  // Assigning the text replaces the whole value, kind included, so the amount read as Month before
  // is now read as Hour.
  VarSetProperty(w, u"AsString", Variant(String(u"-3 04:00:00")));
  EXPECT_EQ(VarGetProperty(w, u"Hour").AsInteger(), 4);
  EXPECT_EQ(VarGetProperty(w, u"Sign").AsInteger(), -1);
  EXPECT_THROW(VarGetProperty(w, u"Nope"), EVariantError);

  struct Case {
    Variant left, right;
    TVarOp op;
    const char16_t* result;
  } cases[] = {
      {QXVarSQLTimeIntervalCreate(u"1-02"), QXVarSQLTimeIntervalCreate(u"0-11"), TVarOp::opAdd, u"2-01"},
      {QXVarSQLTimeIntervalCreate(u"1-02"), Variant(String(u"0-03")), TVarOp::opSubtract, u"0-11"},
      {QXVarSQLTimeIntervalCreate(u"1-02"), Variant(3), TVarOp::opAdd, u"1-05"},
      {QXVarSQLTimeIntervalCreate(u"3 "), Variant(-5), TVarOp::opAdd, u"-2"},
      {QXVarSQLTimeIntervalCreate(u"1 02:00:00"), Variant(2), TVarOp::opMultiply, u"2 04:00:00"},
      {QXVarSQLTimeIntervalCreate(u"2 04:00:00"), Variant(2.0), TVarOp::opDivide, u"1 02:00:00"},
  };
  // Text is parsed as an interval and a number counts units of the interval's kind: 14 - 3 = 11
  // months from the text 0-03, and 14 + 3 = 17 months, or 1-05, from the number 3. Multiplying and
  // dividing take the number as a plain factor.
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8Encode(VarToStr(c.left)) + " op " + std::to_string(Ord(c.op)));
    Variant r = VarOp(c.left, c.right, c.op);
    EXPECT_TRUE(QXVarIsSQLTimeInterval(r));
    EXPECT_EQ(VarToStr(r), c.result);
  }
  EXPECT_EQ(VarToStr(-QXVarSQLTimeIntervalCreate(u"1-02")), u"-1-02");
  // Operations with no meaning for intervals raise an error: a logical not, a product of two
  // intervals, and a sum across the two families.
  EXPECT_THROW(VarNot(QXVarSQLTimeIntervalCreate(u"1-02")), EVariantError);
  EXPECT_THROW(QXVarSQLTimeIntervalCreate(u"1-02") * QXVarSQLTimeIntervalCreate(u"1-02"), EVariantError);
  EXPECT_THROW(QXVarSQLTimeIntervalCreate(u"1-02") + QXVarSQLTimeIntervalCreate(u"1 "), EVariantError);

  // An interval moves a time stamp.
  Variant ts = VarSQLTimeStampCreate(Stamp(2012, 1, 31, 10));
  // The interval stands on the left, yet the result is a time stamp. January 31 plus one month
  // clamps to February 29, as it does with DoAddTo.
  Variant moved = QXVarSQLTimeIntervalCreate(u"0-01") + ts;
  ASSERT_TRUE(VarIsSQLTimeStamp(moved));
  EXPECT_EQ(Show(VarToSQLTimeStamp(moved)), Show(Stamp(2012, 2, 29, 10)));
  // The stamp is still the value being moved, although it is on the right: 10:00 minus 10:30 hours
  // is 23:30 on the day before.
  moved = QXVarSQLTimeIntervalCreate(u"0 10:30:00") - ts;
  EXPECT_EQ(Show(VarToSQLTimeStamp(moved)), Show(Stamp(2012, 1, 30, 23, 30)));

  // Comparison across kinds, and with text.
  EXPECT_EQ(VarCompareValue(QXVarSQLTimeIntervalCreate(u"1-00"), QXVarSQLTimeIntervalCreate(Make(1, K::itMonth, 0, 12))),
            TVariantRelationship::vrEqual);
  // The text is parsed before comparing, so this is 3600 seconds against 3599.
  EXPECT_EQ(VarCompareValue(QXVarSQLTimeIntervalCreate(u"01:00:00"), Variant(String(u"00:59:59"))),
            TVariantRelationship::vrGreaterThan);
  EXPECT_THROW(VarCompareValue(QXVarSQLTimeIntervalCreate(u"1-00"), QXVarSQLTimeIntervalCreate(u"1 ")), EVariantError);

  // Conversions.
  EXPECT_TRUE(Same(QXVar2SQLTimeInterval(Variant()), C_NullSQLTimeInterval));
  // An empty variant and a Null one both become the null interval, with no error.
  EXPECT_TRUE(Same(QXVar2SQLTimeInterval(Variant::Null()), C_NullSQLTimeInterval));
  EXPECT_TRUE(Same(QXVar2SQLTimeInterval(Variant(AnsiString("1-02"))), Make(1, K::itYear2Month, 1, 2)));
  EXPECT_TRUE(Same(QXVar2SQLTimeInterval(v), Make(1, K::itYear2Month, 1, 2)));
  // A bare number names no kind, so it cannot become an interval on its own, although it works as
  // an operand next to one.
  EXPECT_THROW(QXVar2SQLTimeInterval(Variant(5)), EVariantTypeCastError);
  Variant cast = VarAsType(Variant(String(u"-0:00:01.5")), QXVarSQLTimeInterval());
  // The minus sign survives although the hours are 0, because the sign is kept apart from the
  // amounts.
  EXPECT_TRUE(Same(QXVar2SQLTimeInterval(cast), Make(-1, K::itHour2Second, 0, 0, 0, 1, 500)));
  EXPECT_THROW(VarAsType(Variant(5), QXVarSQLTimeInterval()), EVariantError);
  EXPECT_EQ(VarAsType(v, varString).AsAnsiString(), "1-02");
  EXPECT_THROW(VarAsType(v, varInteger), EVariantError);
}
