// The value formats: wire bytes to library values and back for each type, the server's text output
// read as values, trace texts, and the errors of bad bytes; then the same against the test server,
// with values moved in the binary formats through the client library.
#include <cmath>
#include <cstring>

#include "../../stan/uQXStanErrorCode_fixture.h"
#include "RtlDateTime.h"
#include "RtlNumber.h"
#include "uQXPhysPG_fixture.h"

namespace QuonixTest {
namespace {

using Bytes = std::vector<uint8_t>;
using K = TQXSQLTimeIntervalKind;

// Writes the low ASize bytes of AValue, most significant first, by filling from the last index
// down and shifting eight bits each time. Higher bits are dropped, so a negative number cast to
// unsigned keeps its two's complement form at any width: -2 in two bytes becomes FF FE.
Bytes BE(uint64_t AValue, int ASize) {
  Bytes b(static_cast<size_t>(ASize));
  for (int i = ASize - 1; i >= 0; --i, AValue >>= 8) b[static_cast<size_t>(i)] = static_cast<uint8_t>(AValue);
  return b;
}
Bytes Cat(std::initializer_list<Bytes> AParts) {
  Bytes b;
  for (const Bytes& p : AParts) b.insert(b.end(), p.begin(), p.end());
  return b;
}
// The object's own memory in the host's byte order, which is the form a library value has in a
// buffer. Comparing with it checks the whole record, including fields that a given kind does not
// use, so expected records must be fully set.
template <class T>
Bytes Lib(const T& AValue) {
  Bytes b(sizeof(T));
  std::memcpy(b.data(), &AValue, sizeof(T));
  return b;
}
// The bits are copied through memcpy and then put in wire order, so no numeric conversion takes
// place: -1.5 becomes BF F8 followed by six zero bytes.
Bytes Double(double AValue) {
  uint64_t bits;
  std::memcpy(&bits, &AValue, 8);
  return BE(bits, 8);
}
// A NUMERIC wire value.
Bytes Numeric(int AWeight, uint16_t ASign, uint16_t AScale, std::vector<uint16_t> AGroups) {
  // The header is four two-byte words: group count, weight, sign and scale. Each group is a
  // base-10000 digit, and the first one counts 10000 to the power of the weight: weight 0 with
  // {12, 5000} is 12 + 5000/10000 = 12.5. The count comes from AGroups, so a wire whose count
  // disagrees with its groups has to be put together by hand, as BadBytesAreValueErrors does.
  Bytes b = Cat({BE(AGroups.size(), 2), BE(static_cast<uint16_t>(AWeight), 2), BE(ASign, 2), BE(AScale, 2)});
  for (uint16_t g : AGroups) b = Cat({b, BE(g, 2)});
  return b;
}
// The order on the wire is time, days, months, in 8 + 4 + 4 bytes. With floating date-times only
// the first eight bytes change meaning, which is why tests can swap them for a Double and keep the
// rest.
Bytes Interval(int64_t AMicros, int32_t ADays, int32_t AMonths) {
  return Cat({BE(static_cast<uint64_t>(AMicros), 8), BE(static_cast<uint32_t>(ADays), 4),
              BE(static_cast<uint32_t>(AMonths), 4)});
}
// Starts from the null interval so that fields not set here compare equal byte by byte. A and B go
// to Years and Months, but for the day and time kinds the same two slots carry days and hours: 3,
// 4, 5, 6, 7 under itDay2Second is 3 days 04:05:06.007, as TraceTexts expects.
TQXSQLTimeInterval Record(int8_t ASign, K AKind, uint32_t A, uint32_t B, uint32_t AMin, uint32_t ASec, uint32_t AMs) {
  TQXSQLTimeInterval r = C_NullSQLTimeInterval;
  r.Sign = ASign, r.Kind = AKind, r.Years = A, r.Months = B, r.Minutes = AMin, r.Seconds = ASec, r.Fractions = AMs;
  return r;
}
// The decimal point is passed explicitly, so the literals in the tables do not depend on the
// machine's regional settings.
TBcd Bcd(const char* AText) {
  TBcd b;
  QXStr2BCD(AText, -1, b, '.');
  return b;
}
// len goes in as the buffer's capacity and comes back as the number of characters written; the
// string is built from that length and not from a terminator.
std::string BcdText(const TBcd& ABcd) {
  char buf[C_QX_BcdStrBufLen];
  int len = C_QX_BcdStrBufLen;
  QXBCD2Str(buf, len, ABcd, '.');
  return std::string(buf, static_cast<size_t>(len));
}
std::string Text(const String& AValue) { return Utf8Encode(AValue); }

// A conversion over byte arrays: the catalogue's types, an encoder in ANSI mode.
class PgValues : public testing::Test {
 protected:
  // The encoder starts in ANSI mode, where text lengths equal byte lengths; tests that need UTF-8
  // switch it themselves. The label is what the error tests look for in messages as [col1].
  PgValues() {
    Encoder.SetEncoding(TQXEncoding::ecANSI);
    Ctx.Encoder = &Encoder;
    Ctx.DumpLabel = u"col1";
  }

  // The library value read from AWire (copied into a buffer); NULL gives an empty vector.
  Bytes Read(uint32_t AOid, const Bytes& AWire, uint32_t* ALen = nullptr) {
    // The 0xEE filling makes bytes that the conversion left alone visible in a comparison. The
    // buffer has a fixed 256 bytes, so values read through this helper must fit in that.
    Bytes out(256, 0xEE);
    void* dest = out.data();
    uint32_t len = 0;
    // The false asks for a copy into dest; with true the conversion sets dest to point at the text
    // instead, which StringsInBothEncoderModes uses. The return value is false for NULL.
    const bool notNull = Ctx.Pg2QXData(Types.GetTypes(AOid), AWire.data(), false, len, dest,
                                       static_cast<uint32_t>(AWire.size()));
    if (ALen) *ALen = len;
    if (!notNull) return {};
    // In UTF-8 mode a text comes back as UTF-16 and len counts characters, so the byte size is
    // twice that: two characters take four bytes. For other types, and in ANSI mode, len is
    // already in bytes.
    const uint32_t bytes = Ctx.Encoder->GetEncoding() == TQXEncoding::ecUTF8 && IsText(AOid) ? len * 2 : len;
    out.resize(bytes);
    return out;
  }
  // Switches the context to the text wire format for one Read and then back to binary, the format
  // the other helpers expect.
  Bytes ReadText(uint32_t AOid, const std::string& AText) {
    Ctx.WireFormat = 0;
    Bytes result = Read(AOid, Bytes(AText.begin(), AText.end()));
    Ctx.WireFormat = 1;
    return result;
  }
  // The wire value written from ALib into a buffer of ABufLen bytes (the type's size when 0).
  Bytes Write(uint32_t AOid, const Bytes& ALib, uint32_t ABufLen = 0, bool* ANotNull = nullptr) {
    // The result is taken from dest and not from buffer, because the call gets dest by reference
    // and can point it elsewhere. A numeric of 17 groups needs 8 + 17 * 2 = 42 bytes, more than
    // the 40 the catalogue gives the type, and still has to come out whole.
    TPgType* type = Types.GetTypes(AOid);
    // Types of variable length such as varchar have a catalogue size of 0; the minimum of one byte
    // keeps buffer.data() a real address for them.
    Bytes buffer(ABufLen ? ABufLen : std::max(type->GetPGSize(), 1), 0xEE);
    void* dest = buffer.data();
    uint32_t len = static_cast<uint32_t>(buffer.size());
    // The format starts at an impossible value, so the check after the call proves that QX2PgData
    // set it to binary and did not just leave it.
    int format = -1;
    const bool notNull = Ctx.QX2PgData(type, ALib.data(), static_cast<uint32_t>(ALib.size()), dest, len, format, false);
    EXPECT_EQ(format, 1);
    if (ANotNull) *ANotNull = notNull;
    if (!notNull) return {};
    auto* p = static_cast<const uint8_t*>(dest);
    return Bytes(p, p + len);
  }
  // The types whose library value is text and whose length therefore counts characters. Read
  // depends on this list in UTF-8 mode: a text type left out would be returned at half its bytes.
  static bool IsText(uint32_t AOid) {
    for (uint32_t t : {18u, 19u, 25u, 142u, 705u, 1033u, 1042u, 1043u, 1790u})
      if (t == AOid) return true;
    return false;
  }

  // The declaration order matters: Encoder takes the address of Buffer, and Ctx is given the
  // address of Encoder in the constructor, so each object must be built before, and destroyed
  // after, the one that uses it. The null argument means the catalogue has no server to ask, so
  // only built-in types can be looked up.
  TPgTypesManager Types{nullptr};
  TQXBuffer Buffer;
  TQXEncoder Encoder{&Buffer};
  TPgValueContext Ctx;
};

// The wire counts days from 2000-01-01 and the library counts from 0001-01-01 as day 1, so reading
// adds 730120. The result is then held between 1 and 3652059, which is 2958465 + 693594.
TEST_F(PgValues, DatesClampAndMoveBy2000) {
  struct TCase {
    int32_t Wire;
    int32_t Day;
  };
  // The upper bound is tried on both sides: 2921939 + 730120 = 3652059 is the last day itself, and
  // 2921940 is one more and is pulled back to it. At the lower end -730119 gives day 1 unclamped,
  // while -2451545 would be negative and is raised to 1.
  const TCase cases[] = {
      {0, 730120},                              // 2000-01-01
      {-1, 730119},                             //
      {INT32_MAX, 2958465 + 693594},            // 'infinity': 9999-12-31, the platform's last day
      {2921940, 2958465 + 693594},              // 10000-01-01
      {2921939, 2958465 + 693594},              // 9999-12-31
      {INT32_MIN, 1},                           // '-infinity': 0001-01-01, the library's first day
      {36160 - 730120, 36160},                  // 0100-01-01
      {-730120 + 18018, 18018},                 // 0050-05-01: before 0100 as it is
      {-730120 + 1, 1},                         // 0001-01-01 itself
      {-2451545, 1},                            // 4713 BC clamps
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Wire);
    EXPECT_EQ(Read(1082, BE(static_cast<uint32_t>(c.Wire), 4)), Lib(c.Day));
  }
  // Writing is the plain reverse, minus 730120, so day 1 goes out as -730119 and not as
  // '-infinity'.
  EXPECT_EQ(Write(1082, Lib(int32_t{730120})), BE(0, 4));
  EXPECT_EQ(Write(1082, Lib(int32_t{1})), BE(static_cast<uint32_t>(1 - 730120), 4));  // 0001-01-01
  // Every day read renders as a date.
  for (int32_t wire : {INT32_MIN, INT32_MAX}) EXPECT_FALSE(Ctx.DumpQXValue(Types.GetTypes(1082), Read(1082, BE(static_cast<uint32_t>(wire), 4)).data(), 4).empty());
}

// The same timestamps arrive either as whole microseconds or as floating seconds from 2000-01-01,
// depending on IntegerDateTimes. Both must give the same kind of record, whose finest part is the
// millisecond.
TEST_F(PgValues, TimeStampsInBothEncodings) {
  struct TCase {
    bool Integer;
    Bytes Wire;
    int Offset;  // timestamptz's hours
    TSQLTimeStamp Stamp;
    // False where writing the record is not expected to give the same wire. One microsecond before
    // 2000 reads as .999, and that record writes as -1000 microseconds, not -1.
    bool RoundTrip;
  };
  // Times before 2000 are rounded down, not towards zero; otherwise -1 microsecond would land on
  // 2000-01-01. The row with offset -1 goes back 366 days to 1998-12-31, adds 3723.5 seconds to
  // reach 01:02:03.5, and then moves one hour back to 00:02:03.5.
  const TCase cases[] = {
      {true, BE(0, 8), 0, {2000, 1, 1, 0, 0, 0, 0}, true},
      {true, BE(static_cast<uint64_t>(-1), 8), 0, {1999, 12, 31, 23, 59, 59, 999}, false},  // one microsecond before
      {true, BE(static_cast<uint64_t>(-1000), 8), 0, {1999, 12, 31, 23, 59, 59, 999}, true},
      // 'infinity' and '-infinity': the library's last and first moments, written back as such.
      {true, BE(static_cast<uint64_t>(INT64_MAX), 8), 0, {9999, 12, 31, 23, 59, 59, 999}, true},
      {true, BE(static_cast<uint64_t>(INT64_MIN), 8), 0, {1, 12, 31, 23, 59, 59, 999}, true},
      {true, BE(0, 8), 2, {2000, 1, 1, 2, 0, 0, 0}, false},
      {true, BE(static_cast<uint64_t>(-211813488000000000), 8), 0, {-4713, 11, 24, 0, 0, 0, 0}, true},  // 4714 BC
      {false, Double(0), 0, {2000, 1, 1, 0, 0, 0, 0}, true},
      {false, Double(-0.5), 0, {1999, 12, 31, 23, 59, 59, 500}, true},
      {false, Double(86400.5), 0, {2000, 1, 2, 0, 0, 0, 500}, true},
      {false, Double(-86400 * 366.0 + 3723.5), -1, {1998, 12, 31, 0, 2, 3, 500}, false},
      {false, Double(std::numeric_limits<double>::infinity()), 0, {9999, 12, 31, 23, 59, 59, 999}, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Integer << " " << c.Stamp.Year << "-" << c.Stamp.Month << "-" << c.Stamp.Day);
    Ctx.IntegerDateTimes = c.Integer;
    Ctx.TimeZoneOffset = c.Offset;
    // Only timestamptz is moved by the zone offset, so a row with an offset is read as type 1184
    // and the others as plain timestamp, 1114.
    const uint32_t oid = c.Offset ? 1184 : 1114;
    EXPECT_EQ(Read(oid, c.Wire), Lib(c.Stamp));
    if (c.RoundTrip) {
      EXPECT_EQ(Write(oid, Lib(c.Stamp)), c.Wire);
    }
  }
  // Years the record cannot hold are a range error, not a wrapped year.
  Ctx.IntegerDateTimes = true;
  Ctx.TimeZoneOffset = 0;
  // One less than INT64_MAX, because INT64_MAX itself means 'infinity' and is mapped to the last
  // moment of 9999 without an error.
  EXPECT_EQ(ErrorCode([&] { Read(1114, BE(static_cast<uint64_t>(INT64_MAX - 1), 8)); }), 1507);  // 294276 AD
}

// The library holds a time of day as whole milliseconds since midnight in four bytes. The wire has
// microseconds or floating seconds, and timetz adds a four-byte zone in seconds after the time.
TEST_F(PgValues, TimesOfDay) {
  struct TCase {
    bool Integer;
    uint32_t Oid;
    Bytes Wire;
    int32_t Ms;
  };
  // 01:02:03.004 is 3723 seconds and 4 milliseconds, so 3723004000 microseconds on the wire and
  // 3723004 in the library. The table also has 24:00:00, the largest time accepted;
  // BadBytesAreValueErrors shows that one microsecond more is refused.
  const int64_t us = ((1 * 60 + 2) * 60 + 3) * 1000000LL + 4000;
  const TCase cases[] = {
      {true, 1083, BE(us, 8), 3723004},
      {true, 1266, Cat({BE(us, 8), BE(0, 4)}), 3723004},
      {true, 1083, BE(86400000000, 8), 86400000},                                    // 24:00:00
      {false, 1083, Double(3723.5), 3723500},
      {false, 1266, Cat({Double(3723.5), BE(0, 4)}), 3723500},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Oid << " " << c.Ms);
    Ctx.IntegerDateTimes = c.Integer;
    EXPECT_EQ(Read(c.Oid, c.Wire), Lib(c.Ms));
    Bytes wire = c.Wire;
    EXPECT_EQ(Write(c.Oid, Lib(c.Ms)), wire);  // timetz in UTC
  }
  // The time of day has no zone: a timetz in another zone is a range error, not the wall-clock
  // time without it.
  for (bool integer : {true, false}) {
    Ctx.IntegerDateTimes = integer;
    const Bytes time = integer ? BE(us, 8) : Double(3723.5);
    // Zones on either side of UTC are tried, and also an offset of a single second, so the check
    // must be for exactly zero and not for whole hours.
    for (int32_t zone : {-7200, 3600, 1})
      EXPECT_EQ(ErrorCode([&] { Read(1266, Cat({time, BE(static_cast<uint32_t>(zone), 4)})); }), 1507)
          << integer << " " << zone;
  }
}

// The wire keeps months, days and time apart, each with its own sign, while the record has one
// sign and one kind. The test fixes which kind is chosen, how parts with different signs are
// merged, and which combinations are refused.
TEST_F(PgValues, IntervalsOfEveryKindAndSign) {
  struct TCase {
    Bytes Wire;
    TQXSQLTimeInterval Value;
    bool RoundTrip;
  };
  const int64_t h = 3600000000;
  // The kind follows from the parts that are not zero. Months alone give itYear2Month, so 14 is 1
  // year 2 months; days alone give itDay; time alone gives itHour2Second, where hours may pass 24,
  // as in 25:01:01.5; days with a time give itDay2Second. Mixed signs are summed on 24-hour days:
  // -72 + 4 = -68 hours, which is minus 2 days 20 hours, and 72 - 30 = 42 hours, which is 1 day 18
  // hours.
  const TCase cases[] = {
      {Interval(0, 0, 14), Record(1, K::itYear2Month, 1, 2, 0, 0, 0), true},
      {Interval(0, 0, -14), Record(-1, K::itYear2Month, 1, 2, 0, 0, 0), true},
      {Interval(0, 5, 0), Record(1, K::itDay, 5, 0, 0, 0, 0), true},
      {Interval(0, -5, 0), Record(-1, K::itDay, 5, 0, 0, 0, 0), true},
      {Interval(90061500000, 0, 0), Record(1, K::itHour2Second, 0, 25, 1, 1, 500), true},
      {Interval(-90061500000, 0, 0), Record(-1, K::itHour2Second, 0, 25, 1, 1, 500), true},
      {Interval(4 * h, 3, 0), Record(1, K::itDay2Second, 3, 4, 0, 0, 0), true},
      {Interval(-4 * h, -3, 0), Record(-1, K::itDay2Second, 3, 4, 0, 0, 0), true},
      // Days and a time of different signs: one value on 24-hour days.
      {Interval(4 * h, -3, 0), Record(-1, K::itDay2Second, 2, 20, 0, 0, 0), false},
      {Interval(-4 * h, 3, 0), Record(1, K::itDay2Second, 2, 20, 0, 0, 0), false},
      {Interval(-30 * h, 3, 0), Record(1, K::itDay2Second, 1, 18, 0, 0, 0), false},
      {Interval(0, 0, 0), C_NullSQLTimeInterval, true},
  };
  for (bool integer : {true, false}) {
    Ctx.IntegerDateTimes = integer;
    for (const TCase& c : cases) {
      SCOPED_TRACE(testing::Message() << integer << " " << Text(QXSQLTimeInterval2Str(c.Value)));
      Bytes wire = c.Wire;
      if (!integer) {  // the same time as floating seconds
        int64_t micros = 0;
        // Rebuilds the signed microseconds from the big-endian bytes so they can be divided into
        // seconds. The times in the table are whole or half seconds, which a double holds exactly,
        // so the round trip can still be compared byte for byte. Days and months behind the first
        // eight bytes stay as they are.
        for (int i = 0; i < 8; ++i) micros = (micros << 8) | wire[static_cast<size_t>(i)];
        const Bytes d = Double(micros / 1e6);
        std::copy(d.begin(), d.end(), wire.begin());
      }
      EXPECT_EQ(Read(1186, wire), Lib(c.Value));
      // Left out for mixed signs, because the record no longer knows how the span was split: -3
      // days +4 hours and -2 days -20 hours read as the same value. For those rows the check below
      // compares the value after writing and reading again.
      if (c.RoundTrip) {
        EXPECT_EQ(Write(1186, Lib(c.Value)), wire);
      }
      // What is read writes back as the same span of time.
      EXPECT_EQ(Read(1186, Write(1186, Lib(c.Value))), Lib(c.Value));
    }
  }
  Ctx.IntegerDateTimes = true;
  // Every part of a negative value is negated, not only the first.
  EXPECT_EQ(Write(1186, Lib(Record(-1, K::itDay2Second, 3, 4, 5, 6, 7))),
            Interval(-(4 * h + 5 * 60000000LL + 6000000 + 7000), -3, 0));
  // The year-month record has no room for days or a time: a range error naming the column.
  String msg;
  EXPECT_EQ(ErrorCode([&] { Read(1186, Interval(0, 3, 14)); }, &msg), 1507);
  EXPECT_NE(msg.find(u"[col1]"), String::npos) << Text(msg);
  EXPECT_EQ(ErrorCode([&] { Read(1186, Interval(h, 0, 1)); }), 1507);
  // The record counts milliseconds: microseconds beyond them are a range error, not cut off.
  for (const Bytes& wire : {Interval(1, 0, 0), Interval(h + 1500, 0, 0), Interval(-999, 3, 0)})
    EXPECT_EQ(ErrorCode([&] { Read(1186, wire); }), 1507);
  // The millisecond rule holds for floating seconds as well: 1.0000015 has a part below a
  // millisecond and is refused, while 1.5 is 500 whole milliseconds and passes. The eight zero
  // bytes are the days and months together.
  Ctx.IntegerDateTimes = false;
  EXPECT_EQ(ErrorCode([&] { Read(1186, Cat({Double(1.0000015), BE(0, 8)})); }), 1507);
  EXPECT_EQ(Read(1186, Cat({Double(1.5), BE(0, 8)})), Lib(Record(1, K::itHour2Second, 0, 0, 0, 1, 500)));
}

TEST_F(PgValues, ReltimeYearsAre365AndAQuarterDays) {
  // 1 year (365.25 days), 1 month of 30 days, 1 day, 1 hour, 1 minute, 1 second.
  const int32_t seconds = 31557600 + 2592000 + 86400 + 3600 + 60 + 1;
  // A reltime is a count of seconds, and the timestamp record is used here to hold amounts, not a
  // calendar date, so year, month and day may be 0. The largest unit is taken out first: 90061
  // seconds leave 1 day, 1 hour, 1 minute and 1 second.
  EXPECT_EQ(Read(703, BE(static_cast<uint32_t>(seconds), 4)), Lib(TSQLTimeStamp{1, 1, 1, 1, 1, 1, 0}));
  EXPECT_EQ(Read(703, BE(90061, 4)), Lib(TSQLTimeStamp{0, 0, 1, 1, 1, 1, 0}));
  EXPECT_TRUE(Read(702, BE(12345, 4)).empty());  // abstime reads as NULL
}

TEST_F(PgValues, NumericsRead) {
  struct TCase {
    Bytes Wire;
    std::string Text;
    int Precision, Scale;
  };
  // Precision and Scale are those of the record and follow the four-digit groups of the wire, not
  // the shortest text. 100000000 is sent as one group of weight 2, which stands for three groups,
  // so its precision is 12 although it has nine digits. In 12.5 the first group counts as four
  // digits and the scale adds one, giving 5. A value with no groups gets precision 10 and scale 2.
  const TCase cases[] = {
      {Numeric(0, 0, 1, {12, 5000}), "12.5", 5, 1},
      {Numeric(-1, 0, 4, {5}), "0.0005", 8, 8},
      {Numeric(-1, 0, 1, {5000}), "0.5", 5, 5},
      {Numeric(0, 0x4000, 4, {1234, 5678}), "-1234.5678", 8, 4},
      {Numeric(2, 0, 0, {1}), "100000000", 12, 0},
      {Numeric(-2, 0, 12, {1, 2}), "0.000000010002", 12, 12},
      // Three groups far after the point keep every digit.
      {Numeric(-3, 0, 20, {1, 2, 3}), "0.00000000000100020003", 20, 20},
      {Numeric(0, 0, 0, {}), "0", 10, 2},
      {Numeric(15, 0, 0, std::vector<uint16_t>(16, 9999)), std::string(64, '9'), 64, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    TBcd bcd;
    Ctx.GetPgNumeric(c.Wire.data(), static_cast<uint32_t>(c.Wire.size()), bcd);
    EXPECT_EQ(BcdText(bcd), c.Text);
    EXPECT_EQ(bcd.Precision, c.Precision);
    // The places are in the low six bits and the sign is kept above them, so without the mask the
    // negative row would not compare equal to 4.
    EXPECT_EQ(bcd.SignSpecialPlaces & 0x3F, c.Scale);
    // Compares the complete record with the direct call's result, so both ways into the conversion
    // must agree down to the unused digits.
    EXPECT_EQ(Read(1700, c.Wire), Lib(bcd));
  }
}

// The record holds 64 digits. The last row of NumericsRead, 16 groups of 9999, just fits; here 17
// groups make 68 digits, a single 1 at weight 16 is 10 to the 64th and so has 65, and a 1 at
// weight -17 needs 68 places.
TEST_F(PgValues, NumericsBeyondTheBcdAreRangeErrorsAndWriteNothing) {
  const Bytes cases[] = {
      Numeric(16, 0, 0, std::vector<uint16_t>(17, 9999)),  // 68 digits
      Numeric(16, 0, 0, {1}),                              // a weight far from the point
      Numeric(-17, 0, 68, {1}),                            // 68 places
      Numeric(-32768, 0, 0, {1}),
      Numeric(32767, 0x4000, 0, {1}),
      Numeric(16, 0x4000, 0, {}),  // no groups at all
      // NaN and the infinities, which no BCD holds.
      Numeric(0, 0xC000, 0, {}),
      Numeric(0, 0xD000, 0, {}),
      Numeric(0, 0xF000, 0, {}),
  };
  for (const Bytes& wire : cases) {
    // Calls the conversion directly and not through Read, since Read's buffer is gone once an
    // error is thrown. The filled buffer must be unchanged afterwards, so the value has to be
    // checked before anything is copied out.
    Bytes out(300, 0xEE);
    void* dest = out.data();
    uint32_t len = 0;
    String msg;
    EXPECT_EQ(ErrorCode([&] { Ctx.Pg2QXData(Types.GetTypes(1700), wire.data(), false, len, dest, static_cast<uint32_t>(wire.size())); }, &msg), 1507);
    EXPECT_NE(msg.find(u"[col1]"), String::npos) << Text(msg);
    EXPECT_EQ(out, Bytes(300, 0xEE));
  }
}

TEST_F(PgValues, NumericsWritten) {
  struct TCase {
    TBcd Value;
    Bytes Wire;
  };
  // Built by hand to get a record with a stored zero before the point. Digits are packed two to a
  // byte, so the ninth digit, the 5, is the upper half of Fraction[4]. The assertion confirms that
  // the record means what is intended before it is used as input.
  TBcd leadingZero;  // 0.00000005 with its integer digit 0: the digits 000000005, 8 places
  leadingZero.Precision = 9;
  leadingZero.SignSpecialPlaces = 8;
  leadingZero.Fraction[4] = 0x50;
  ASSERT_EQ(BcdText(leadingZero), "0.00000005");
  // Digits are grouped in fours outwards from the decimal point, so the fraction is filled on the
  // right: .5 becomes 5000 and .234 becomes 2340. Leading zero groups are dropped and the weight
  // lowered instead, but trailing integer groups are sent, so 100000000 is {1, 0, 0}. Zero has no
  // groups. The long value has 61 integer digits, which is 1 + 15 * 4, hence 16 groups and weight
  // 15, plus one group for the fraction.
  const TCase cases[] = {
      {Bcd("12.5"), Numeric(0, 0, 1, {12, 5000})},
      {Bcd("0.0005"), Numeric(-1, 0, 4, {5})},
      {Bcd("0.00000005"), Numeric(-2, 0, 8, {5})},
      {leadingZero, Numeric(-2, 0, 8, {5})},
      {Bcd("-1234.5678"), Numeric(0, 0x4000, 4, {1234, 5678})},
      {Bcd("100000000"), Numeric(2, 0, 0, {1, 0, 0})},
      {Bcd("0"), Numeric(0, 0, 0, {})},
      {Bcd("1234567890123456789012345678901234567890123456789012345678901.234"),
       Numeric(15, 0, 3, {1, 2345, 6789, 123, 4567, 8901, 2345, 6789, 123, 4567, 8901, 2345, 6789, 123, 4567, 8901, 2340})},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(BcdText(c.Value));
    EXPECT_EQ(Write(1700, Lib(c.Value)), c.Wire);  // 17 groups do not fit the catalogue's 40 bytes
    TBcd back;
    Ctx.GetPgNumeric(c.Wire.data(), static_cast<uint32_t>(c.Wire.size()), back);
    // Compared as text, because the precision of a record read from the wire follows its groups
    // and need not equal that of the value that was written.
    EXPECT_EQ(BcdText(back), BcdText(c.Value));
  }
}

TEST_F(PgValues, MoneyOfBothSizes) {
  // A second catalogue set to server version 8.2, where money has four bytes, beside the fixture's
  // one with eight. The size is taken from the type object, so both can be converted through the
  // same context.
  TPgTypesManager old(nullptr);
  old.Connected(802000000);
  struct TCase {
    TPgType* Type;
    Bytes Wire;
    int64_t Raw;
  };
  // The wire counts cents and the library's currency counts ten-thousandths, so reading multiplies
  // by 100: 123 cents are raw 12300. The INT32_MIN row shows that the product is formed in 64
  // bits.
  const TCase cases[] = {
      {Types.GetTypes(790), BE(123, 8), 12300},
      {Types.GetTypes(790), BE(static_cast<uint64_t>(-123), 8), -12300},
      {old.GetTypes(790), BE(123, 4), 12300},
      {old.GetTypes(790), BE(static_cast<uint32_t>(INT32_MIN), 4), int64_t{INT32_MIN} * 100},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Raw);
    Bytes out(8);
    void* dest = out.data();
    uint32_t len = 0;
    ASSERT_TRUE(Ctx.Pg2QXData(c.Type, c.Wire.data(), false, len, dest, static_cast<uint32_t>(c.Wire.size())));
    EXPECT_EQ(out, Lib(Currency::FromRaw(c.Raw)));
    Bytes wire(8);
    dest = wire.data();
    // len goes in as the room available and comes back as the bytes written, 4 or 8 depending on
    // the type; the comparison below cuts the buffer to it.
    len = 8;
    int format;
    ASSERT_TRUE(Ctx.QX2PgData(c.Type, out.data(), 8, dest, len, format, false));
    EXPECT_EQ(Bytes(wire.begin(), wire.begin() + len), c.Wire);
  }
  // Writing truncates below a cent; 4 bytes hold only so many cents.
  Bytes wire(8);
  Ctx.SetPgMoney(Currency::FromRaw(12399), wire.data(), 8);
  EXPECT_EQ(wire, BE(123, 8));
  // Exactly one cent more than a signed 32-bit number can hold, while the line below takes the
  // largest eight-byte amount, whose product with 100 no longer fits in 64 bits. Both are range
  // errors, not wrapped amounts.
  EXPECT_EQ(ErrorCode([&] { Ctx.SetPgMoney(Currency::FromRaw(int64_t{INT32_MAX} * 100 + 100), wire.data(), 4); }), 1507);
  EXPECT_EQ(ErrorCode([&] { Read(790, BE(static_cast<uint64_t>(INT64_MAX), 8)); }), 1507);
}

TEST_F(PgValues, BitsUuidsBoolsAndNumbers) {
  // Bits: the count, then the bytes; written with the count of the library's whole bytes.
  uint32_t len;
  // Five bits 10101 are padded on the right to A8. The library receives only the byte, so len is 1
  // and the bit count is not kept; that is why writing two bytes announces 16 bits.
  EXPECT_EQ(Read(1560, Cat({BE(5, 4), {0xA8}}), &len), Bytes({0xA8}));
  EXPECT_EQ(len, 1u);
  EXPECT_EQ(Read(1562, BE(0, 4)), Bytes());
  EXPECT_EQ(Write(1562, {0xA8, 0x01}), Cat({BE(16, 4), {0xA8, 0x01}}));
  // A uuid is the GUID of the same text.
  const Bytes uuid = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  const Bytes guid = Read(2950, uuid);
  TGUID g;
  // Checked through its text because TGUID keeps its first parts as integers in the host's order,
  // while the wire has the sixteen bytes in the order of the text.
  std::memcpy(&g, guid.data(), 16);
  EXPECT_EQ(Text(GUIDToString(g)), "{00112233-4455-6677-8899-AABBCCDDEEFF}");
  EXPECT_EQ(Write(2950, guid), uuid);
  // A boolean is one byte on the wire but two in the library, so it cannot be copied straight
  // across in either direction.
  EXPECT_EQ(Read(16, {1}), Lib(uint16_t{1}));
  EXPECT_EQ(Write(16, Lib(uint16_t{1})), Bytes({1}));
  struct TCase {
    uint32_t Oid;
    Bytes Wire, Library;
  };
  // In a tid the wire has a four-byte block and then a two-byte item. The library puts the item
  // into the low 16 bits and the block above it, so the parts change places as well as byte order.
  const TCase numbers[] = {
      {21, BE(static_cast<uint16_t>(-2), 2), Lib(int16_t{-2})},
      {23, BE(static_cast<uint32_t>(-70000), 4), Lib(int32_t{-70000})},
      {20, BE(static_cast<uint64_t>(INT64_MIN), 8), Lib(INT64_MIN)},
      {26, BE(UINT32_MAX, 4), Lib(UINT32_MAX)},
      {701, Double(-1.5), Lib(-1.5)},
      {27, Bytes({0, 0, 0, 7, 0, 3}), Bytes({3, 0, 7, 0, 0, 0})},  // tid: block 7, item 3
  };
  for (const TCase& c : numbers) {
    SCOPED_TRACE(c.Oid);
    EXPECT_EQ(Read(c.Oid, c.Wire), c.Library);
    EXPECT_EQ(Write(c.Oid, c.Library), c.Wire);
  }
  // inet holds 8 bytes for IPv4, fewer than its library size: exactly those are handed out.
  EXPECT_EQ(Read(869, {2, 32, 0, 4, 127, 0, 0, 1}, &len), Bytes({2, 32, 0, 4, 127, 0, 0, 1}));
  EXPECT_EQ(len, 8u);
}

TEST_F(PgValues, StringsInBothEncoderModes) {
  struct TCase {
    TQXEncoding Mode;
    uint32_t Oid;
    bool Trim, Empty2Null;
    std::string Wire;
    std::u16string Value;  // null when empty and marked
    bool IsNull;
  };
  // Trimming applies to the fixed-width type 1042 and not to 1043, and it comes before the test
  // for empty: three blanks in a 1042 become empty and then NULL. It takes off tabs as well as
  // blanks, as the row with the accented letter shows.
  const TCase cases[] = {
      {TQXEncoding::ecANSI, 1042, true, false, "ab   ", u"ab", false},
      {TQXEncoding::ecANSI, 1042, false, false, "ab   ", u"ab   ", false},
      {TQXEncoding::ecANSI, 1043, true, false, "ab   ", u"ab   ", false},  // not fixed-width: kept
      {TQXEncoding::ecANSI, 1043, false, true, "", u"", true},
      {TQXEncoding::ecANSI, 1042, true, true, "   ", u"", true},
      {TQXEncoding::ecUTF8, 1042, true, false, "h\xC3\xA9\t ", u"h\u00E9", false},
      {TQXEncoding::ecUTF8, 25, false, true, "\xE2\x82\xAC", u"\u20AC", false},
      {TQXEncoding::ecUTF8, 1043, false, true, "", u"", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Wire);
    Encoder.SetEncoding(c.Mode);
    Ctx.StrsTrim = c.Trim;
    Ctx.StrsEmpty2Null = c.Empty2Null;
    const Bytes wire(c.Wire.begin(), c.Wire.end());
    uint32_t len;
    const Bytes value = Read(c.Oid, wire, &len);
    if (c.IsNull) {
      EXPECT_TRUE(value.empty());
      continue;
    }
    // The length is in characters of the result, not bytes of the wire: that same row has five
    // wire bytes and gives 2.
    EXPECT_EQ(len, c.Value.size());
    if (c.Mode == TQXEncoding::ecUTF8)
      EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(value.data()), len), c.Value);
    else
      EXPECT_EQ(std::string(value.begin(), value.end()), Text(String(c.Value)));
    // By reference: the ANSI text is the wire's own bytes.
    void* ref = nullptr;
    ASSERT_TRUE(Ctx.Pg2QXData(Types.GetTypes(c.Oid), wire.data(), true, len, ref, static_cast<uint32_t>(wire.size())));
    if (c.Mode == TQXEncoding::ecANSI) {
      // Without a conversion nothing is copied, so the pointer is valid only as long as the wire
      // buffer, and trimming shows in len alone, not in the bytes.
      EXPECT_EQ(ref, wire.data());
    }
  }
}

// A converted text handed out by reference lives with its variable: every variable of a
// connection converts through the connection's one encoder, and the next conversion of another
// variable must not change a text already handed out.
TEST_F(PgValues, ConvertedTextsByReferenceOutliveOtherVariablesConversions) {
  // The two ways in which a text needs converting: from UTF-8 to UTF-16, and in ANSI mode through
  // a character set. In both the result cannot point into the wire and needs storage of its own.
  const struct {
    TQXEncoding Mode;
    const char16_t* Charset;
  } cases[] = {{TQXEncoding::ecUTF8, u""}, {TQXEncoding::ecANSI, u"ISO-8859-1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(Text(c.Charset));
    Encoder.SetEncoding(c.Mode);
    if (*c.Charset) Encoder.SetCharset(c.Charset);
    // A second context on the same encoder plays the part of another variable. Both references are
    // taken before either is checked; checking the first one earlier would miss the overwriting
    // this test is about.
    TPgValueContext other;
    other.Encoder = &Encoder;
    const std::string first = "first", second = "other";
    void* a = nullptr;
    void* b = nullptr;
    uint32_t lenA = 0, lenB = 0;
    ASSERT_TRUE(Ctx.Pg2QXData(Types.GetTypes(25), first.data(), true, lenA, a, 5));
    ASSERT_TRUE(other.Pg2QXData(Types.GetTypes(25), second.data(), true, lenB, b, 5));
    ASSERT_EQ(lenA, 5u);
    if (c.Mode == TQXEncoding::ecUTF8) {
      EXPECT_EQ(std::u16string(static_cast<const char16_t*>(a), lenA), u"first");
      EXPECT_EQ(std::u16string(static_cast<const char16_t*>(b), lenB), u"other");
    } else {
      EXPECT_EQ(std::string(static_cast<const char*>(a), lenA), first);
      EXPECT_EQ(std::string(static_cast<const char*>(b), lenB), second);
    }
    Encoder.SetCharset(u"");
  }
}

TEST_F(PgValues, StringParametersTrimConvertAndFit) {
  Ctx.StrsTrim = true;
  Ctx.StrsEmpty2Null = true;
  // The raw bytes of the UTF-16 text. QX2PgData is given the length in characters, so the loop
  // below halves the byte count for wide input: four characters are eight bytes.
  auto wide = [](std::u16string s) { return Bytes(reinterpret_cast<const uint8_t*>(s.data()), reinterpret_cast<const uint8_t*>(s.data() + s.size())); };
  struct TCase {
    TQXEncoding Mode, Var;
    uint32_t Oid;
    Bytes Library;  // wide: two bytes a character
    std::string Wire;
    bool IsNull;
  };
  // As with reading, only 1042 is trimmed, and two blanks become NULL. The buffer has to hold the
  // converted text, not the input: the euro sign is two bytes in the library and three on the
  // wire.
  const TCase cases[] = {
      {TQXEncoding::ecANSI, TQXEncoding::ecANSI, 1042, {'a', 'b', ' ', ' '}, "ab", false},
      {TQXEncoding::ecANSI, TQXEncoding::ecANSI, 1043, {'a', 'b', ' '}, "ab ", false},
      {TQXEncoding::ecUTF8, TQXEncoding::ecUTF16, 1042, wide(u"h\u00E9  "), "h\xC3\xA9", false},
      {TQXEncoding::ecUTF8, TQXEncoding::ecUTF16, 1043, wide(u"\u20AC"), "\xE2\x82\xAC", false},
      {TQXEncoding::ecUTF8, TQXEncoding::ecUTF16, 25, wide(u"\u20AC "), "\xE2\x82\xAC ", false},
      {TQXEncoding::ecANSI, TQXEncoding::ecANSI, 1042, {' ', ' '}, "", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Wire);
    Encoder.SetEncoding(c.Mode);
    Ctx.Encoding = c.Var;
    const uint32_t chars = static_cast<uint32_t>(c.Var == TQXEncoding::ecUTF16 ? c.Library.size() / 2 : c.Library.size());
    TPgType* type = Types.GetTypes(c.Oid);
    Bytes buffer(12, 0xEE);
    void* dest = buffer.data();
    uint32_t len = 12;
    int format;
    const bool notNull = Ctx.QX2PgData(type, c.Library.data(), chars, dest, len, format, false);
    EXPECT_EQ(notNull, !c.IsNull);
    if (notNull) {
      EXPECT_EQ(std::string(static_cast<const char*>(dest), len), c.Wire);
    }
  }
  // A text longer than its buffer is error 345 with the sizes, converted or not; nothing is written.
  for (TQXEncoding mode : {TQXEncoding::ecUTF8, TQXEncoding::ecANSI}) {
    Encoder.SetEncoding(mode);
    Ctx.Encoding = TQXEncoding::ecANSI;
    // Six bytes for five characters, so the limit must be measured in bytes: a check that counted
    // characters would let this text into the five-byte buffer.
    const std::string text = "h\xC3\xA9llo";  // 6 bytes
    Bytes buffer(5, 0xEE);
    void* dest = buffer.data();
    uint32_t len = 5;
    int format;
    String msg;
    EXPECT_EQ(ErrorCode([&] { Ctx.QX2PgData(Types.GetTypes(1043), text.data(), 6, dest, len, format, false); }, &msg), 345);
    EXPECT_NE(msg.find(u"[col1]. Max len = [5], actual len = [6]"), String::npos) << Text(msg);
    EXPECT_EQ(buffer, Bytes(5, 0xEE));
  }
  bool notNull = true;
  EXPECT_TRUE(Write(1043, {}, 0, &notNull).empty());
}

TEST_F(PgValues, TraceTexts) {
  Encoder.SetEncoding(TQXEncoding::ecANSI);
  // ALen defaults to a marker that stands for the size of the vector. Giving it separately allows
  // a valid address with length 0, which must print as an empty text, while a null address prints
  // as NULL.
  auto dump = [&](uint32_t AOid, const Bytes& ALib, uint32_t ALen = UINT32_MAX) {
    return Text(Ctx.DumpQXValue(Types.GetTypes(AOid), ALib.data(), ALen == UINT32_MAX ? static_cast<uint32_t>(ALib.size()) : ALen));
  };
  EXPECT_EQ(Text(Ctx.DumpQXValue(Types.GetTypes(23), nullptr, 0)), "NULL");
  EXPECT_EQ(dump(16, Lib(uint16_t{1})), "True");
  EXPECT_EQ(dump(16, Lib(uint16_t{0})), "False");
  EXPECT_EQ(dump(17, {0x01, 0xAB}), "01AB");
  EXPECT_EQ(dump(1043, {'a', 'b'}), "'ab'");
  EXPECT_EQ(dump(2278, {'x'}, 0), "''");  // a void result, read as text
  EXPECT_EQ(dump(23, Lib(int32_t{-5})), "-5");
  EXPECT_EQ(dump(20, Lib(INT64_MIN)), "-9223372036854775808");
  EXPECT_EQ(dump(26, Lib(UINT32_MAX)), "4294967295");
  // A tid is printed as one number, with the block above the 16 bits of the item: 7 * 65536 + 3 =
  // 458755.
  EXPECT_EQ(dump(27, {3, 0, 7, 0, 0, 0}), std::to_string(7ULL << 16 | 3));
  // Trace texts use the platform's regional settings for the decimal separator and for dates, so
  // the expected texts are built from the same settings and not written out.
  EXPECT_EQ(dump(1700, Lib(Bcd("-12.5"))), Text(u"-12" + String(1, FormatSettings().DecimalSeparator) + u"5"));
  EXPECT_EQ(dump(1186, Lib(Record(-1, K::itDay2Second, 3, 4, 5, 6, 7))), "-3 04:05:06.007");
  EXPECT_EQ(dump(2950, Read(2950, Bytes(16, 0xAB))), "{ABABABAB-ABAB-ABAB-ABAB-ABABABABABAB}");
  EXPECT_EQ(dump(1082, Lib(int32_t{730120})), Text(DateToStr(QXDate2DateTime(730120))));
  // Long values: binary above 512 bytes, text above 1024 characters.
  const Bytes blob(600, 0x5A);
  std::string hex512;
  for (int i = 0; i < 512; ++i) hex512 += "5A";
  EXPECT_EQ(dump(17, blob), "(truncated at 512) " + hex512 + " ...");
  // Exactly 512 bytes are printed whole, as 1024 hex digits without a note; the 1024-character
  // text below does the same for strings. Cutting starts one past the limit.
  EXPECT_EQ(dump(17, Bytes(512, 0x5A)).size(), 1024u);
  EXPECT_EQ(dump(25, Bytes(2000, 'x')), "(truncated at 1024) '" + std::string(1024, 'x') + " ...'");
  EXPECT_EQ(dump(25, Bytes(1024, 'x')), "'" + std::string(1024, 'x') + "'");
  Encoder.SetEncoding(TQXEncoding::ecUTF8);
  const std::u16string wide(2000, u'\u00E9');
  // Here the length and the limit both count characters: 1024 accented letters remain, although
  // they take 2048 bytes in the library.
  EXPECT_EQ(Text(Ctx.DumpQXValue(Types.GetTypes(1042), wide.data(), 2000)),
            "(truncated at 1024) '" + Text(String(1024, u'\u00E9')) + " ...'");
}

TEST_F(PgValues, BadBytesAreValueErrors) {
  struct TCase {
    uint32_t Oid;
    Bytes Wire;
  };
  // Sizes that are too long are refused just like those too short, so a value is never taken from
  // part of its bytes. Bit strings must have the bytes their count calls for: 9 bits need two, 8
  // bits exactly one, and a negative count is invalid. A numeric group may not pass 9999.
  const TCase cases[] = {
      {16, {}},
      {23, {0, 0, 1}},
      {23, {0, 0, 0, 0, 1}},
      {20, Bytes(7, 0)},
      {701, Bytes(9, 0)},
      {1082, {0, 0, 1}},
      {1083, Bytes(12, 0)},
      {1266, Bytes(8, 0)},
      {1114, Bytes(9, 0)},
      {1186, Bytes(15, 0)},
      {2950, Bytes(15, 0)},
      {790, Bytes(4, 0)},
      {829, Bytes(7, 0)},
      {1700, Bytes(7, 0)},
      {1700, Cat({BE(2, 2), BE(0, 6), BE(1, 2)})},   // two groups announced, one sent
      {1700, Cat({Numeric(0, 0, 0, {1}), BE(0, 2)})},  // one announced, two sent
      {1700, Numeric(0, 0, 0, {10000})},
      {1560, {0, 0, 0}},
      {1560, Cat({BE(9, 4), {0xFF}})},
      {1562, Cat({BE(static_cast<uint32_t>(-8), 4), {0xFF}})},
      {1562, Cat({BE(8, 4), {0xFF, 0}})},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Oid << " of " << c.Wire.size() << " bytes");
    String msg;
    EXPECT_EQ(ErrorCode([&] { Read(c.Oid, c.Wire); }, &msg), 1506);
    EXPECT_NE(msg.find(u"[col1]"), String::npos) << Text(msg);
  }
  // Times beyond a day, stray floats: range errors, never garbage.
  EXPECT_EQ(ErrorCode([&] { Read(1083, BE(86400000001, 8)); }), 1507);
  // With floating date-times, values that are no number or far too large must be caught before
  // they are turned into an integer. The code depends on the type: a NaN is a range error for a
  // time of day but a value error for a timestamp.
  Ctx.IntegerDateTimes = false;
  EXPECT_EQ(ErrorCode([&] { Read(1083, Double(std::nan(""))); }), 1507);
  EXPECT_EQ(ErrorCode([&] { Read(1114, Double(std::nan(""))); }), 1506);
  EXPECT_EQ(ErrorCode([&] { Read(1186, Cat({Double(1e300), BE(0, 8)})); }), 1507);
}

// Each text is compared with what Read makes of the same value in binary, so the expected results
// rest on the binary tests above. Numerics are compared as complete records, which means the text
// path has to produce the same precision as the wire's groups.
TEST_F(PgValues, TextOutputReadsAsTheBinaryValue) {
  Ctx.TimeZoneOffset = 0;
  struct TCase {
    uint32_t Oid;
    std::string Text;
    Bytes Binary;  // the same value on the binary wire
  };
  const int64_t us = ((1 * 60 + 2) * 60 + 3) * 1000000LL + 4000;
  // The two timestamptz rows are one moment: 02:00 at +02 and 19:30 of the day before at -04:30
  // are both midnight UTC, which is 0 on the wire. In the date rows 2451545 is the Julian day of
  // 2000-01-01, so subtracting it from date2j gives the wire's count.
  const TCase cases[] = {
      {23, "1", BE(1, 4)},  // a one-byte text value is never read as four bytes
      {21, "-32768", BE(0x8000, 2)},
      {20, "-9223372036854775808", BE(static_cast<uint64_t>(INT64_MIN), 8)},
      {26, "4294967295", BE(UINT32_MAX, 4)},
      {701, "-1.5", Double(-1.5)},
      {701, "Infinity", Double(std::numeric_limits<double>::infinity())},
      {16, "t", {1}},
      {16, "f", {0}},
      {1700, "12.50", Numeric(0, 0, 2, {12, 5000})},
      {1700, "-0.00000005", Numeric(-2, 0x4000, 8, {5})},
      {1700, "100000000", Numeric(2, 0, 0, {1})},
      {1700, "0.000", Numeric(0, 0, 3, {})},
      {1082, "2000-01-01", BE(0, 4)},
      {1082, "4714-11-24 BC", BE(static_cast<uint32_t>(-2451545), 4)},
      {1082, "infinity", BE(INT32_MAX, 4)},
      {1082, "12345-01-01", BE(static_cast<uint32_t>(date2j(12345, 1, 1) - 2451545), 4)},
      {1083, "01:02:03.004", BE(us, 8)},
      {1083, "24:00:00", BE(86400000000, 8)},
      {1266, "01:02:03.004+00", Cat({BE(us, 8), BE(0, 4)})},
      {1114, "1999-12-31 23:59:59.999999", BE(static_cast<uint64_t>(-1), 8)},
      {1114, "4714-11-24 00:00:00 BC", BE(static_cast<uint64_t>(-211813488000000000), 8)},
      {1114, "-infinity", BE(static_cast<uint64_t>(INT64_MIN), 8)},
      {1184, "2000-01-01 02:00:00+02", BE(0, 8)},
      {1184, "1999-12-31 19:30:00-04:30", BE(0, 8)},
      {2950, "00112233-4455-6677-8899-aabbccddeeff",
       {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}},
      {17, "\\x01ab", {0x01, 0xAB}},
      {17, "\\x", {}},
      {1043, "abc", {'a', 'b', 'c'}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Oid << " " << c.Text);
    EXPECT_EQ(ReadText(c.Oid, c.Text), Read(c.Oid, c.Binary));
  }
  struct TBad {
    uint32_t Oid;
    std::string Text;
    int Code;
  };
  // Text that does not have the type's form gives 1506, and well-formed text whose value does not
  // fit gives 1507: "1x" against 4294967296 for an int4. A zone is refused in a timestamp and
  // required in a timestamptz. Intervals, money, bit strings and inet are not read from text at
  // all.
  const TBad bad[] = {
      {23, "", 1506}, {23, "1x", 1506}, {23, "4294967296", 1507}, {21, "32768", 1507}, {26, "-1", 1506},
      {2205, "pg_class", 1506},  // reg* texts are names
      {16, "yes", 1506}, {1700, "1e5", 1506}, {1700, "1.2.3", 1506}, {1700, "", 1506},
      {1700, "1" + std::string(70, '0'), 1507}, {1082, "2000-13-01", 1506}, {1082, "01/02/2000", 1506},
      {1083, "25:00:00", 1506}, {1114, "2000-01-01", 1506}, {1114, "2000-01-01 00:00:00+02", 1506},
      {1184, "2000-01-01 00:00:00", 1506}, {1114, "999999999-01-01 00:00:00", 1507}, {2950, "0011", 1506},
      {2950, "00112233-4455-6677-8899-aabbccddeefg", 1506}, {17, "abc", 1506}, {17, "\\x0", 1506},
      {1186, "1 day", 1506}, {790, "$1.23", 1506}, {1560, "101", 1506}, {869, "127.0.0.1", 1506},
      {1700, "NaN", 1507}, {1700, "Infinity", 1507}, {1700, "-Infinity", 1507}, {1266, "01:02:03.004+02", 1507},
  };
  for (const TBad& c : bad) {
    SCOPED_TRACE(testing::Message() << c.Oid << " " << c.Text);
    EXPECT_EQ(ErrorCode([&] { ReadText(c.Oid, c.Text); }), c.Code);
  }
}

// ---- On the test server: binary results and parameters through the client library

class PgServerValues : public PgServerTest {
 protected:
  void SetUp() override {
    PgServerTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it has to be tested
    // here before the connection is used.
    if (HasFatalFailure()) return;
    // Fixes the session settings that shape the server's text output, so results do not depend on
    // how the server is configured: UTC gives timestamptz a +00 ending, and the C monetary locale
    // gives $1.23.
    Exec("SET TimeZone TO 'UTC'; SET DateStyle TO ISO, YMD; SET IntervalStyle TO postgres; SET client_encoding TO UTF8; "
         "SET lc_monetary TO 'C'");
    Encoder.SetEncoding(TQXEncoding::ecUTF8);
    Ctx.Encoder = &Encoder;
    Ctx.DumpLabel = u"col1";
  }

  // The value of ASql's single column in the given result format, read as a library value.
  Bytes Fetch(const std::string& ASql, int AFormat, uint32_t* AOid = nullptr) {
    // Runs the query in the requested format, looks the type up by the column's own OID and
    // converts the first row. A failed query is reported and gives an empty vector, the same as
    // NULL.
    PGresult* res = PgLib().FPQexecParams(Conn, ASql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, AFormat);
    EXPECT_EQ(PgLib().FPQresultStatus(res), PGRES_TUPLES_OK) << ASql << ": " << PgLib().FPQresultErrorMessage(res);
    Bytes result;
    if (PgLib().FPQresultStatus(res) == PGRES_TUPLES_OK) {
      const uint32_t oid = PgLib().FPQftype(res, 0);
      if (AOid) *AOid = oid;
      Ctx.WireFormat = AFormat;
      Bytes out(256);
      void* dest = out.data();
      uint32_t len = 0;
      try {
        if (Ctx.Pg2QXData(Types.GetTypes(oid), PgLib().FPQgetvalue(res, 0, 0), false, len, dest,
                          static_cast<uint32_t>(PgLib().FPQgetlength(res, 0, 0)))) {
          // The encoder is in UTF-8 mode, so the length of a text counts UTF-16 characters and is
          // doubled to bytes. Only these three types are treated as text; an expression of another
          // text type would need its OID added here.
          const bool text = oid == 25 || oid == 1042 || oid == 1043;
          out.resize(text ? len * 2 : len);
          result = out;
        }
      } catch (...) {
        // Several tests expect the conversion to throw and then go on with the same context and
        // connection, so the wire format is restored and the result released before the error is
        // passed on.
        Ctx.WireFormat = 1;
        PgLib().FPQclear(res);
        throw;
      }
      Ctx.WireFormat = 1;
    }
    PgLib().FPQclear(res);
    return result;
  }

  // AValue sent as a binary parameter of type AOid, answered by the server as text ("$1" alone),
  // and read back in binary.
  std::string RoundTrip(uint32_t AOid, const Bytes& AValue, Bytes& ABack) {
    // The server's text answer is an independent judge of the bytes written: an error made in the
    // same way by writer and reader would cancel out in the binary answer alone. The text is
    // returned and the value read back goes to ABack.
    TPgType* type = Types.GetTypes(AOid);
    // At least 64 bytes, since text types have no catalogue size and the longest numeric in the
    // table needs 42.
    Bytes buffer(static_cast<size_t>(std::max(type->GetPGSize(), 64)));
    void* dest = buffer.data();
    uint32_t len = static_cast<uint32_t>(buffer.size());
    int format;
    const uint32_t chars = AOid == 25 || AOid == 1042 || AOid == 1043 ? static_cast<uint32_t>(AValue.size() / 2)
                                                                       : static_cast<uint32_t>(AValue.size());
    EXPECT_TRUE(Ctx.QX2PgData(type, AValue.data(), chars, dest, len, format, false));
    const Oid oid = AOid;
    const char* values[] = {static_cast<const char*>(dest)};
    const int lengths[] = {static_cast<int>(len)};
    const int formats[] = {format};
    std::string text;
    // The same parameter is sent twice, since a result comes in one format: first as text for the
    // return value, then in binary for ABack.
    for (int resultFormat : {0, 1}) {
      PGresult* res = PgLib().FPQexecParams(Conn, "SELECT $1", 1, &oid, values, lengths, formats, resultFormat);
      EXPECT_EQ(PgLib().FPQresultStatus(res), PGRES_TUPLES_OK) << PgLib().FPQresultErrorMessage(res);
      if (PgLib().FPQresultStatus(res) == PGRES_TUPLES_OK) {
        if (resultFormat == 0) {
          text = PgLib().FPQgetvalue(res, 0, 0);
        } else {
          Bytes out(256);
          void* p = out.data();
          uint32_t n = 0;
          Ctx.Pg2QXData(type, PgLib().FPQgetvalue(res, 0, 0), false, n, p,
                        static_cast<uint32_t>(PgLib().FPQgetlength(res, 0, 0)));
          // chars differs from the byte count only for the text types, whose characters take two
          // bytes, so this comparison tells whether n has to be doubled.
          out.resize(chars == AValue.size() ? n : n * 2);
          ABack = out;
        }
      }
      PgLib().FPQclear(res);
    }
    return text;
  }

  TPgTypesManager Types{nullptr};
  TQXBuffer Buffer;
  TQXEncoder Encoder{&Buffer};
  TPgValueContext Ctx;
};

TEST_F(PgServerValues, TheServersBytesReadAsExpectedInBothFormats) {
  struct TCase {
    std::string Expr;
    Bytes Value;
    // False for intervals, whose text form is refused as a value error.
    bool Text = true;  // also read from the text output
  };
  const std::string digits60 = "123456789012345678901234567890.123456789012345678901234567890";
  const std::u16string wide = u"h\u00E9 \u20AC";
  // The expected values are written out, so the binary reading is checked against known results
  // and not against our own writer. Timestamp years before Christ are counted with a year 0, so
  // 4713 BC is -4712; the date type has no such years and is clamped.
  const TCase cases[] = {
      {"'2000-01-01'::date", Lib(int32_t{730120})},
      {"'4713-01-01 BC'::date", Lib(int32_t{1})},  // clamped to 0001-01-01
      {"'0050-05-01'::date", Lib(int32_t{18018})},
      {"'0100-01-01'::date", Lib(int32_t{-657434 + 693594})},
      {"'infinity'::date", Lib(int32_t{2958465 + 693594})},
      {"'4713-01-01 00:00:00 BC'::timestamp", Lib(TSQLTimeStamp{-4712, 1, 1, 0, 0, 0, 0})},
      {"'1999-12-31 23:59:59.999999'::timestamp", Lib(TSQLTimeStamp{1999, 12, 31, 23, 59, 59, 999})},
      {"'32767-12-31 23:59:59.5'::timestamp", Lib(TSQLTimeStamp{32767, 12, 31, 23, 59, 59, 500})},
      {"'infinity'::timestamp", Lib(TSQLTimeStamp{9999, 12, 31, 23, 59, 59, 999})},
      {"'-infinity'::timestamptz", Lib(TSQLTimeStamp{1, 12, 31, 23, 59, 59, 999})},
      {"'2020-02-29 12:00:00+02'::timestamptz", Lib(TSQLTimeStamp{2020, 2, 29, 10, 0, 0, 0})},
      {"'01:02:03.004'::time", Lib(int32_t{3723004})},
      {"'01:02:03.004+00'::timetz", Lib(int32_t{3723004})},
      {"'-3 days +4 hours'::interval", Lib(Record(-1, K::itDay2Second, 2, 20, 0, 0, 0)), false},
      {"'1 year 2 months'::interval", Lib(Record(1, K::itYear2Month, 1, 2, 0, 0, 0)), false},
      {"'-25:01:01.5'::interval", Lib(Record(-1, K::itHour2Second, 0, 25, 1, 1, 500)), false},
      {"'" + digits60 + "'::numeric", Lib(Bcd(digits60.c_str()))},
      {"'-0.00000005'::numeric", Lib(Bcd("-0.00000005"))},
      {"'12.50'::numeric", Lib(Bcd("12.5"))},
      {"'00112233-4455-6677-8899-aabbccddeeff'::uuid", Lib(StringToGUID(u"{00112233-4455-6677-8899-AABBCCDDEEFF}"))},
      {"true", Lib(uint16_t{1})},
      {"'-9223372036854775808'::int8", Lib(INT64_MIN)},
      {"'1.5'::float8", Lib(1.5)},
      {"'\\x01ab'::bytea", Bytes({0x01, 0xAB})},
      {"'h\xC3\xA9 \xE2\x82\xAC'::varchar", Bytes(reinterpret_cast<const uint8_t*>(wide.data()),
                                                   reinterpret_cast<const uint8_t*>(wide.data() + wide.size()))},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Expr);
    const Bytes binary = Fetch("SELECT " + c.Expr, 1);
    if (c.Expr.find("numeric") != std::string::npos) {
      // The BCD's digits as a text: the record's precision follows the wire's groups.
      TBcd got, want;
      std::memcpy(&got, binary.data(), sizeof got);
      std::memcpy(&want, c.Value.data(), sizeof want);
      EXPECT_EQ(BcdText(got), BcdText(want));
    } else {
      EXPECT_EQ(binary, c.Value);
    }
    if (c.Text) {
      // The text reading must equal the binary one in every byte, numerics included, although
      // those are compared with the expected value only by their digits.
      EXPECT_EQ(Fetch("SELECT " + c.Expr, 0), binary);
    }
  }
  // Years beyond the record's are range errors; money and bit strings come in binary only, their
  // text forms (like an interval's) are value errors.
  EXPECT_EQ(ErrorCode([&] { Fetch("SELECT '294276-12-31 23:59:59'::timestamp", 1); }), 1507);
  EXPECT_EQ(ErrorCode([&] { Fetch("SELECT '294276-12-31 23:59:59'::timestamp", 0); }), 1507);
  EXPECT_EQ(Fetch("SELECT '1.23'::money", 1), Lib(Currency::FromRaw(12300)));
  EXPECT_EQ(Fetch("SELECT B'10101'", 1), Bytes({0xA8}));
  EXPECT_EQ(ErrorCode([&] { Fetch("SELECT '1.23'::money", 0); }), 1506);
  EXPECT_EQ(ErrorCode([&] { Fetch("SELECT '1 day'::interval", 0); }), 1506);
  // What the library's records cannot hold whole: a zone beside a time of day, microseconds of an
  // interval.
  for (const char* expr : {"SELECT '01:02:03+05'::timetz", "SELECT '1.000001 seconds'::interval"})
    EXPECT_EQ(ErrorCode([&] { Fetch(expr, 1); }), 1507) << expr;
  // A fraction of whole milliseconds is accepted, in contrast to the 1.000001 seconds refused just
  // above.
  EXPECT_EQ(Fetch("SELECT '1.001 seconds'::interval", 1), Lib(Record(1, K::itHour2Second, 0, 0, 0, 1, 1)));
}

TEST_F(PgServerValues, WrittenValuesComeBackEqual) {
  struct TCase {
    uint32_t Oid;
    Bytes Value;
    const char* Text;  // the server's text output of the parameter
  };
  const std::u16string wide = u"h\u00E9 \u20AC";
  const Bytes wideBytes(reinterpret_cast<const uint8_t*>(wide.data()),
                        reinterpret_cast<const uint8_t*>(wide.data() + wide.size()));
  // The bit string goes out as a whole byte, so A8 comes back as eight digits and not as the five
  // bits it might have started from. The numeric with 61 digits before the point and three after
  // it is the 17-group case, here accepted by a real server.
  const TCase cases[] = {
      {16, Lib(uint16_t{1}), "t"},
      {21, Lib(int16_t{-32768}), "-32768"},
      {20, Lib(INT64_MIN), "-9223372036854775808"},
      {701, Lib(-1.5), "-1.5"},
      {1082, Lib(int32_t{730120}), "2000-01-01"},
      {1082, Lib(int32_t{-657434 + 693594}), "0100-01-01"},
      {1114, Lib(TSQLTimeStamp{1999, 12, 31, 23, 59, 59, 999}), "1999-12-31 23:59:59.999"},
      {1114, Lib(TSQLTimeStamp{-4712, 1, 1, 0, 0, 0, 0}), "4713-01-01 00:00:00 BC"},
      {1184, Lib(TSQLTimeStamp{2020, 2, 29, 10, 0, 0, 0}), "2020-02-29 10:00:00+00"},
      {1083, Lib(int32_t{3723004}), "01:02:03.004"},
      {1266, Lib(int32_t{3723004}), "01:02:03.004+00"},
      {1186, Lib(Record(-1, K::itDay2Second, 3, 4, 5, 6, 7)), "-3 days -04:05:06.007"},
      {1186, Lib(Record(-1, K::itYear2Month, 1, 2, 0, 0, 0)), "-1 years -2 mons"},
      {1186, Lib(Record(1, K::itHour2Second, 0, 25, 1, 1, 500)), "25:01:01.5"},
      {1700, Lib(Bcd("12.5")), "12.5"},
      {1700, Lib(Bcd("-0.00000005")), "-0.00000005"},
      {1700, Lib(Bcd("1234567890123456789012345678901234567890123456789012345678901.234")),
       "1234567890123456789012345678901234567890123456789012345678901.234"},
      {1700, Lib(Bcd("100000000")), "100000000"},
      {790, Lib(Currency::FromRaw(12300)), "$1.23"},
      {1562, Bytes({0xA8}), "10101000"},
      {2950, Lib(StringToGUID(u"{00112233-4455-6677-8899-AABBCCDDEEFF}")), "00112233-4455-6677-8899-aabbccddeeff"},
      {17, Bytes({0x01, 0xAB}), "\\x01ab"},
      {1043, wideBytes, "h\xC3\xA9 \xE2\x82\xAC"},
      {25, wideBytes, "h\xC3\xA9 \xE2\x82\xAC"},
  };
  // The text parameters in the table are UTF-16, so the context has to be told; the encoder then
  // sends them as UTF-8, matching the client encoding set in SetUp.
  Ctx.Encoding = TQXEncoding::ecUTF16;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    Bytes back;
    EXPECT_EQ(RoundTrip(c.Oid, c.Value, back), c.Text);
    // A record read back takes its precision from the wire's groups, so equal numbers can differ
    // in their bytes; the digits are compared instead.
    if (c.Oid == 1700) {
      TBcd got, want;
      std::memcpy(&got, back.data(), sizeof got);
      std::memcpy(&want, c.Value.data(), sizeof want);
      EXPECT_EQ(BcdText(got), BcdText(want));
    } else {
      EXPECT_EQ(back, c.Value);
    }
  }
}

}  // namespace
}  // namespace QuonixTest
