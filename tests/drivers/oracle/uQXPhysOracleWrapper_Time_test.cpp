// TIMESTAMP and INTERVAL descriptors: the part conversions both ways (zone texts, milliseconds,
// signs, each interval kind), and the wrappers over the stand-in's descriptors by client version:
// parts with nanoseconds and zones, nulls, copies, text forms under the thread's settings.
#include "RtlDateTime.h"
#include "RtlLocale.h"

#include "uQXPhysOracle_fixture.h"

namespace QuonixTest {
namespace {

using IK = TQXSQLTimeIntervalKind;
using OK = TOCITimeIntervalKind;

constexpr ub4 CDTypeTimestampTZ = 69, CDTypeIntervalYM = 62, CDTypeIntervalDS = 63;

// A and B go into Years and Months whatever the kind, yet the day-to-second cases below expect
// them back as days and hours: Interval(1, IK::itHour, 0, 5) means five hours. Read them by AKind,
// not by the field names used here.
TQXSQLTimeInterval Interval(int8_t ASign, IK AKind, uint32_t A, uint32_t B, uint32_t C = 0, uint32_t D = 0,
                            uint32_t E = 0) {
  TQXSQLTimeInterval v = C_NullSQLTimeInterval;
  v.Sign = ASign;
  v.Kind = AKind;
  v.Years = A;
  v.Months = B;
  v.Minutes = C;
  v.Seconds = D;
  v.Fractions = E;
  return v;
}

// Flattens all parts into one comparable text,
// "kind:years,months,days,hours,minutes,seconds,nanoseconds". Five hours read "2:0,0,0,5,0,0,0",
// where 2 is the day-to-second kind and 1 the year-to-month kind.
std::string Parts(const TOCIIntervalParts& AParts) {
  return std::to_string(static_cast<int>(AParts.Kind)) + ":" + std::to_string(AParts.Years) + "," +
         std::to_string(AParts.Months) + "," + std::to_string(AParts.Days) + "," + std::to_string(AParts.Hours) + "," +
         std::to_string(AParts.Minutes) + "," + std::to_string(AParts.Seconds) + "," +
         std::to_string(AParts.NanoSeconds);
}

// The hour gives the sign unless it is zero, then the minute does: (-5, 30) and (-5, -30) both
// give "-05:30", and (0, -30) gives "-00:30". A zero offset gives an empty text, not "00:00".
TEST(OCITime, ZoneTextsCarryTheSignOnceBeforeBothMagnitudes) {
  struct TCase {
    sb1 Hour, Minute;
    const char16_t* Text;  // null: error 43
  } const cases[] = {
      {0, 0, u""},          {5, 30, u"05:30"},    {-5, 30, u"-05:30"}, {-5, -30, u"-05:30"},
      {0, -30, u"-00:30"},  {14, 0, u"14:00"},    {-12, 0, u"-12:00"}, {15, 0, nullptr},
      {0, 60, nullptr},     {-128, -128, nullptr},
  };
  // The pair (-128, -128) is there because 128 does not fit a signed byte: a magnitude taken in
  // that type would stay negative and could slip under the upper limits.
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Hour) + ":" + std::to_string(c.Minute));
    if (c.Text) {
      EXPECT_EQ(OCITimeZoneText(c.Hour, c.Minute), String(c.Text));
    } else {
      EXPECT_EQ(QXCode([&] { OCITimeZoneText(c.Hour, c.Minute); }), 43);
    }
  }
}

TEST(OCITime, TimeStampMillisecondsAndIntervalSignsAndKindsBothWays) {
  // Nanoseconds are cut and not rounded, so 999999999 gives 999 and never a 1000 that would need a
  // carry into the seconds. A count beyond one second, such as 4000000000, is held at 999.
  for (const auto& [nanos, msec] : std::vector<std::pair<ub4, uint32_t>>{
           {123456789, 123}, {999999999, 999}, {0, 0}, {1000000, 1}, {4000000000u, 999}}) {
    TOCITimestampParts p;
    p.Year = 2024;
    p.Month = 2;
    p.Day = 29;
    p.NanoSeconds = nanos;
    EXPECT_EQ(OCITimestampToSQL(p).Fractions, msec) << nanos;
  }
  TSQLTimeStamp ts{2024, 2, 29, 23, 59, 58, 7};
  const TOCITimestampParts back = SQLToOCITimestamp(ts);
  EXPECT_EQ(back.NanoSeconds, 7000000u);
  EXPECT_EQ(back.TZHour, 0);
  EXPECT_EQ(OCITimestampToSQL(back).Second, 58);
  // On the way to the client there is no such cap: 1000 milliseconds are refused with error 43.
  ts.Fractions = 1000;
  EXPECT_EQ(QXCode([&] { SQLToOCITimestamp(ts); }), 43);

  // From the client's parts.
  const TQXSQLTimeInterval ym = OCIIntervalToSQL({OK::ikYear2Month, -1, -2});
  // The unary plus hands the macro a promoted copy, so an int8_t prints as a number and not as a
  // character, and no reference to the record's field is bound.
  EXPECT_EQ(+ym.Sign, -1);
  EXPECT_EQ(IK(ym.Kind), IK::itYear2Month);
  EXPECT_EQ(+ym.Years, 1u);
  EXPECT_EQ(+ym.Months, 2u);
  // Only the nanoseconds are negative here, so the sign has to be found by looking at every part
  // and not just at the leading one.
  const TQXSQLTimeInterval ds = OCIIntervalToSQL({OK::ikDay2Second, 0, 0, 0, 0, 0, 0, -500000000});
  EXPECT_EQ(+ds.Sign, -1);
  EXPECT_EQ(+ds.Fractions, 500u);
  EXPECT_EQ(+OCIIntervalToSQL({OK::ikDay2Second, 0, 0, 3, 4, 5, 6, 7000000}).Sign, 1);
  // INT32_MIN has no positive counterpart in 32 signed bits, so its magnitude must be formed
  // unsigned: 2147483648 days. The nanoseconds come to 2147 milliseconds, without the cap that
  // timestamps have.
  const TQXSQLTimeInterval extreme = OCIIntervalToSQL({OK::ikDay2Second, 0, 0, INT32_MIN, 0, 0, 0, INT32_MIN});
  EXPECT_EQ(+extreme.Days, 2147483648u);
  EXPECT_EQ(+extreme.Fractions, 2147u);
  EXPECT_EQ(IK(OCIIntervalToSQL({}).Kind), IK::itUnknown);

  // To the client's parts: each library kind.
  struct TCase {
    TQXSQLTimeInterval Value;
    const char* Parts;  // null: error 43
  } const cases[] = {
      {Interval(1, IK::itHour, 0, 5), "2:0,0,0,5,0,0,0"},
      {Interval(1, IK::itYear, 3, 0), "1:3,0,0,0,0,0,0"},
      {Interval(-1, IK::itMonth, 0, 7), "1:0,-7,0,0,0,0,0"},
      {Interval(-1, IK::itYear2Month, 1, 2), "1:-1,-2,0,0,0,0,0"},
      {Interval(-1, IK::itDay2Second, 1, 2, 3, 4, 5), "2:0,0,-1,-2,-3,-4,-5000000"},
      {Interval(1, IK::itMinute2Second, 0, 0, 59, 1, 999), "2:0,0,0,0,59,1,999000000"},
      {Interval(-1, IK::itSecond, 0, 0, 0, 0, 0), "2:0,0,0,0,0,0,0"},
      {Interval(0, IK::itUnknown, 0, 0), "0:0,0,0,0,0,0,0"},
      {Interval(1, IK::itSecond, 0, 0, 0, 1, 1000), nullptr},
      {Interval(1, IK::itDay, 2147483648u, 0), nullptr},
      {Interval(1, static_cast<IK>(99), 1, 0), nullptr},
  };
  // The sign is spread over each nonzero part: minus 1 day 2:03:04.005 becomes -1, -2, -3, -4 and
  // -5000000 nanoseconds. A negative zero turns into plain zeros. Refused are 1000 milliseconds, a
  // positive day count one above INT32_MAX, and a kind outside the enumeration.
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.Value.Kind)));
    if (c.Parts) {
      EXPECT_EQ(Parts(SQLToOCIInterval(c.Value)), c.Parts);
    } else {
      EXPECT_EQ(QXCode([&] { SQLToOCIInterval(c.Value); }), 43);
    }
  }
}

// The limit lies in the fifth number of the version: 9.0.1.1.1 gets descriptors and 9.0.1.1.0 gets
// error 303.
TEST(OCITime, DescriptorsByClientVersionFromExactly9011) {
  struct TCase {
    std::initializer_list<int> Version;
    bool Supported;
  } const cases[] = {{{9, 0, 1, 1, 1}, true}, {{11, 2, 0, 4, 0}, true}, {{9, 0, 1, 1, 0}, false},
                     {{8, 1, 7, 0, 0}, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(*c.Version.begin()) + "." + std::to_string(c.Version.begin()[4]));
    TServerScene scene(c.Version);
    // Counts are compared with this starting value, so the test does not depend on what the scene
    // itself has allocated.
    const int before = scene.Client.Control.LiveDescriptors();
    if (c.Supported) {
      {
        TOCITimestamp ts(&scene.Env, CDTypeTimestampTZ);
        TOCITimeInterval iv(&scene.Env, CDTypeIntervalDS);
        EXPECT_TRUE(ts.GetIsNull());
        EXPECT_EQ(scene.Client.Control.LiveDescriptors(), before + 2);
      }
      EXPECT_EQ(scene.Client.Control.LiveDescriptors(), before);
    } else {
      // The constructor itself raises the error, so no object exists whose destructor could
      // release anything; the count below proves that nothing was left allocated.
      EXPECT_EQ(QXCode([&] { TOCITimestamp ts(&scene.Env, CDTypeTimestampTZ); }), 303);
      EXPECT_EQ(QXCode([&] { TOCITimeInterval iv(&scene.Env, CDTypeIntervalYM); }), 303);
      EXPECT_EQ(scene.Client.Control.LiveDescriptors(), before);
    }
  }
}

TEST(OCITime, TimeStampsThroughTheClientWithNanosecondsZonesAndNulls) {
  TServerScene scene;
  TOCITimestamp ts(&scene.Env, CDTypeTimestampTZ);
  // Null: zero record, date-time 0, empty text.
  EXPECT_EQ(ts.GetAsDateTime(), 0);
  const TSQLTimeStamp zero = ts.GetAsSQLTimeStamp();
  // Comparing the raw bytes covers every field of the record at once.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&zero), sizeof zero), std::string(sizeof zero, '\0'));
  EXPECT_EQ(ts.GetAsString(), String());

  // The zones a client takes, both ways: what it read back is what is passed on.
  for (const auto& [hour, minute, text] : std::vector<std::tuple<sb1, sb1, std::string>>{
           {-5, 30, "zone=-05:30"}, {0, -30, "zone=-00:30"}, {5, 45, "zone=05:45"}, {0, 0, "zone="}}) {
    TOCITimestampParts p;
    p.Year = 1999;
    p.Month = 12;
    p.Day = 31;
    p.Hour = 23;
    p.Minute = 59;
    p.Second = 59;
    p.NanoSeconds = 123456789;
    p.TZHour = hour;
    p.TZMinute = minute;
    ts.SetValues(p);
    EXPECT_EQ(scene.Client.Control.LastDetail("OCIDateTimeConstruct"), text);
    // The value travels through a second descriptor, so Assign is tested on the same parts as
    // SetValues and GetParts.
    TOCITimestamp copy(&scene.Env, CDTypeTimestampTZ);
    copy.Assign(&ts);
    const TOCITimestampParts read = copy.GetParts();
    EXPECT_EQ(read.NanoSeconds, 123456789u);
    EXPECT_EQ(read.TZHour, hour);
    // For a zone of -05:30 set as (-5, 30) the client reports (-5, -30). For (0, -30) the hour is
    // not negative and the minute already has its sign, so it comes back unchanged.
    EXPECT_EQ(read.TZMinute, hour < 0 ? -minute : minute);
    // Read back (as the client reports the zone, both parts signed) and passed on again.
    copy.SetValues(read);
    EXPECT_EQ(scene.Client.Control.LastDetail("OCIDateTimeConstruct"), text);
    EXPECT_EQ(copy.GetAsSQLTimeStamp().Fractions, 123u);
  }

  // From a date-time: no zone, milliseconds kept; the text under the thread's settings.
  const TDateTime moment = EncodeDateTime(2024, 2, 29, 13, 14, 15, 678);
  // The zone of the last loop round must not survive: a date-time brings none, so the client gets
  // an empty zone text.
  ts.SetAsDateTime(moment);
  EXPECT_EQ(scene.Client.Control.LastDetail("OCIDateTimeConstruct"), "zone=");
  EXPECT_EQ(ts.GetParts().NanoSeconds, 678000000u);
  EXPECT_DOUBLE_EQ(ts.GetAsDateTime(), moment);
  // The settings belong to the thread and outlive this test, so they are put back below. The
  // checks in between are EXPECT and not ASSERT, since an ASSERT that fails returns at once and
  // would skip the restoring.
  const TFormatSettings saved = FormatSettings();
  TFormatSettings fs = saved;
  // The slashes stand for DateSeparator, hence "29.02.2024". The milliseconds are appended
  // although the time format does not ask for them.
  fs.ShortDateFormat = u"dd/mm/yyyy";
  fs.DateSeparator = u'.';
  fs.LongTimeFormat = u"hh:nn:ss";
  SetThreadFormatSettings(fs);
  EXPECT_EQ(ts.GetAsString(), u"29.02.2024 13:14:15.678");
  ts.SetAsString(u"01.03.2024 01:02:03.004");
  EXPECT_EQ(ts.GetAsSQLTimeStamp().Fractions, 4u);
  EXPECT_EQ(ts.GetAsSQLTimeStamp().Month, 3);
  SetThreadFormatSettings(saved);
  ts.SetAsString(String());
  EXPECT_TRUE(ts.GetIsNull());
  TOCITimestamp other(&scene.Env, CDTypeTimestampTZ);
  other.SetAsDateTime(moment);
  // The target held a value before, so this shows that assigning a null clears it and does not
  // leave the old moment behind.
  other.Assign(&ts);
  EXPECT_TRUE(other.GetIsNull());
  EXPECT_EQ(other.GetAsDateTime(), 0);
}

TEST(OCITime, IntervalsThroughTheClientBothKindsAndSigns) {
  TServerScene scene;
  TOCITimeInterval ym(&scene.Env, CDTypeIntervalYM);
  TOCITimeInterval ds(&scene.Env, CDTypeIntervalDS);
  EXPECT_EQ(ym.GetKind(), OK::ikYear2Month);
  EXPECT_EQ(ds.GetKind(), OK::ikDay2Second);
  // GetKind answers from the descriptor's type even while it is null, whereas the SQL record of a
  // null interval has the kind itUnknown.
  EXPECT_EQ(IK(ym.GetAsSQLTimeInterval().Kind), IK::itUnknown);

  ym.SetAsSQLTimeInterval(Interval(-1, IK::itYear2Month, 1, 2));
  TOCITimeInterval ymCopy(&scene.Env, CDTypeIntervalYM);
  ymCopy.Assign(&ym);
  EXPECT_EQ(Parts(ymCopy.GetParts()), "1:-1,-2,0,0,0,0,0");
  const TQXSQLTimeInterval ymBack = ymCopy.GetAsSQLTimeInterval();
  EXPECT_EQ(+ymBack.Sign, -1);
  EXPECT_EQ(+ymBack.Years, 1u);
  EXPECT_EQ(+ymBack.Months, 2u);

  // A single-field kind is stored in the wider descriptor, so what comes back is a day-to-second
  // interval whose other parts are zero.
  ds.SetAsSQLTimeInterval(Interval(1, IK::itHour, 0, 5));
  TOCITimeInterval dsCopy(&scene.Env, CDTypeIntervalDS);
  dsCopy.Assign(&ds);
  EXPECT_EQ(Parts(dsCopy.GetParts()), "2:0,0,0,5,0,0,0");
  ds.SetAsSQLTimeInterval(Interval(-1, IK::itDay2Second, 3, 4, 5, 6, 789));
  dsCopy.Assign(&ds);
  const TQXSQLTimeInterval dsBack = dsCopy.GetAsSQLTimeInterval();
  EXPECT_EQ(+dsBack.Sign, -1);
  EXPECT_EQ(IK(dsBack.Kind), IK::itDay2Second);
  EXPECT_EQ(+dsBack.Days, 3u);
  EXPECT_EQ(+dsBack.Fractions, 789u);

  // Texts through the library's interval forms, both ways.
  const String text = dsCopy.GetAsString();
  // The expected text comes from the library's own interval class, so the two ways of writing an
  // interval cannot drift apart. Reading it back must then give the same parts, sign included.
  EXPECT_EQ(text, TQXSQLTimeIntervalData(dsBack).GetAsString());
  TOCITimeInterval fromText(&scene.Env, CDTypeIntervalDS);
  fromText.SetAsString(text);
  EXPECT_EQ(Parts(fromText.GetParts()), Parts(dsCopy.GetParts()));

  // A kind the descriptor does not hold is refused and changes nothing; itUnknown clears.
  EXPECT_EQ(QXCode([&] { ds.SetAsSQLTimeInterval(Interval(1, IK::itYear, 1, 0)); }), 43);
  // The value set before the refused call is still there, so the kind must be checked before the
  // descriptor is touched.
  EXPECT_EQ(+ds.GetAsSQLTimeInterval().Days, 3u);
  ds.SetAsSQLTimeInterval(C_NullSQLTimeInterval);
  EXPECT_TRUE(ds.GetIsNull());
  dsCopy.Assign(&ds);
  EXPECT_TRUE(dsCopy.GetIsNull());
  EXPECT_EQ(dsCopy.GetAsString(), String());
}

}  // namespace
}  // namespace QuonixTest
