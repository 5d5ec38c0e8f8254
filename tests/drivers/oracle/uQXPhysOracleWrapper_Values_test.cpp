// Oracle DATE and NUMBER bytes: worked examples both ways, random decimals through every form and
// against the stand-in's own codecs, zero, the infinities, the limits of the record and of the
// exponent, rounding beyond 40 digits, malformed bytes, and dates at the ends of the calendar.
#include <random>

#include "RtlBcd.h"
#include "RtlDateTime.h"

#include "uQXPhysOracle_fixture.h"

namespace QuonixTest {
namespace {

using TNumber = std::vector<ub1>;

std::string BcdText(const TBcd& ABcd) {
  char text[C_QX_BcdStrBufLen];
  int length = 0;
  QXBCD2Str(text, length, ABcd, '.');
  return std::string(text, static_cast<size_t>(length));
}

TBcd Bcd(const std::string& AText) {
  TBcd bcd;
  QXStr2BCD(AText.c_str(), static_cast<int>(AText.size()), bcd, '.');
  return bcd;
}

TNumber Encode(const TBcd& ABcd) {
  ub1 bytes[C_OraNumberSize];
  const ub1 size = Bcd2OraNumber(ABcd, bytes);
  return TNumber(bytes, bytes + size);
}

TBcd Decode(const TNumber& ABytes) {
  TBcd bcd;
  OraNumber2Bcd(ABytes.data(), ABytes.size(), bcd);
  return bcd;
}

// The stand-in's codecs, reached in the instance a test opened.
struct TStandinCodecs {
  TOCIStandinControl Control;
  TNumber FromText(const std::string& AText) const {
    ub1 bytes[C_OraNumberSize];
    const int size = reinterpret_cast<int (*)(const char*, unsigned char*)>(Control.Entry("qxoci_number_from_text"))(
        AText.c_str(), bytes);
    return size > 0 ? TNumber(bytes, bytes + size) : TNumber();
  }
  std::string ToText(const TNumber& ABytes) const {
    char text[200];
    const int rc = reinterpret_cast<int (*)(const unsigned char*, char*, int)>(Control.Entry("qxoci_number_to_text"))(
        ABytes.data(), text, sizeof text);
    return rc == 0 ? text : "<refused>";
  }
  std::array<ub1, 7> DateFromText(const std::string& AText) const {
    std::array<ub1, 7> bytes{};
    reinterpret_cast<int (*)(const char*, unsigned char*)>(Control.Entry("qxoci_date_from_text"))(AText.c_str(),
                                                                                                   bytes.data());
    return bytes;
  }
  std::string DateToText(const ub1* ABytes) const {
    char text[40];
    reinterpret_cast<int (*)(const unsigned char*, char*, int)>(Control.Entry("qxoci_date_to_text"))(ABytes, text,
                                                                                                      sizeof text);
    return text;
  }
};

TEST(OraNumber, WorkedExamplesReadAndWriteTheirBytes) {
  struct TCase {
    const char* Text;
    TNumber Bytes;
    int Precision, Scale;  // as read back
  };
  const TCase cases[] = {
      {"123.45", {4, 194, 2, 24, 46}, 5, 2},
      {"-5", {3, 62, 96, 102}, 1, 0},
      {"0.0005", {2, 191, 6}, 4, 4},
      {"0.05", {2, 192, 6}, 2, 2},
      {"0.0012", {2, 191, 13}, 4, 4},
      {"100", {2, 194, 2}, 3, 0},
      {"-0.5", {3, 63, 51, 102}, 1, 1},
      {"99", {2, 193, 100}, 2, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(Encode(Bcd(c.Text)), c.Bytes);
    const TBcd back = Decode(c.Bytes);
    EXPECT_EQ(BcdText(back), c.Text);
    EXPECT_EQ(back.Precision, c.Precision);
    EXPECT_EQ(back.SignSpecialPlaces & 0x3F, c.Scale);
  }
  // 0.05 as precision 1, scale 2 (the record the Part names) and 0.0012 as precision 2, scale 4.
  TBcd b{};
  b.Precision = 1;
  b.SignSpecialPlaces = 2;
  b.Fraction[0] = 0x50;
  EXPECT_EQ(Encode(b), (TNumber{2, 192, 6}));
  b.Precision = 2;
  b.SignSpecialPlaces = 4;
  b.Fraction[0] = 0x12;
  EXPECT_EQ(Encode(b), (TNumber{2, 191, 13}));
}

TEST(OraNumber, ZeroNegativeZeroAndTheInfinities) {
  const TBcd zero = Decode({1, 128});
  EXPECT_EQ(zero.Precision, 10);
  EXPECT_EQ(zero.SignSpecialPlaces, 2);
  EXPECT_TRUE(IsBcdZero(zero));
  TBcd negativeZero{};
  negativeZero.Precision = 4;
  negativeZero.SignSpecialPlaces = 0x80 | 2;
  EXPECT_EQ(Encode(negativeZero), (TNumber{1, 128}));
  EXPECT_EQ(Encode(TBcd{}), (TNumber{1, 128}));
  for (const auto& infinity : {std::pair<TNumber, String>{{2, 255, 101}, u"[+oo]"}, {{1, 0}, u"[-oo]"}}) {
    String message;
    EXPECT_EQ(QXCode([&] { Decode(infinity.first); }, message), 1332);
    EXPECT_NE(message.find(infinity.second), String::npos) << Utf8Encode(message);
  }
}

TEST(OraNumber, ValuesPastTheRecordAndMalformedBytesAreCodedErrors) {
  struct TCase {
    TNumber Bytes;
    const char16_t* Named;  // what the message names
  };
  const TCase cases[] = {
      // 100^62: 126 digits before the point; 100^-65: 128 zeros after it.
      {{2, 255, 2}, u"[1E+124]"},
      {{2, 193 + 32, 2}, u"[1E+64]"},   // 100^32: 65 digits, one too many
      {{2, 129, 2}, u"[1E-128]"},
      {{3, 62 + 40, 100, 102}, u"[-1E-80]"},  // 80 places
      {{0}, u"[bytes 00]"},
      {{22, 193, 2}, u"[bytes 16 C1 02]"},   // length over 21 (and past the bytes)
      {{5, 193, 2}, u"[bytes 05 C1 02]"},    // length past the bytes given
      {{2, 193, 0}, u"[bytes 02 C1 00]"},    // a digit byte of 0
      {{2, 193, 102}, u"[bytes 02 C1 66]"},  // 101 is no base-100 digit
      {{3, 62, 102, 96}, u"[bytes 03 3E 66 60]"},  // the terminator before a digit
      {{1, 193}, u"[bytes 01 C1]"},          // no digits
      {{1}, u"[bytes 01]"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.Named));
    String message;
    EXPECT_EQ(QXCode([&] { Decode(c.Bytes); }, message), 1332);
    EXPECT_NE(message.find(c.Named), String::npos) << Utf8Encode(message);
  }
  // The largest within the record: 64 integer digits, 63 places.
  EXPECT_EQ(BcdText(Decode({2, 193 + 31, 11})), "1" + std::string(63, '0'));
  EXPECT_EQ(BcdText(Decode({2, 193 - 32, 11})), "0." + std::string(62, '0') + "1");
  // A record the encoder cannot read.
  TBcd bad{};
  bad.Precision = 65;
  EXPECT_EQ(QXCode([&] { Encode(bad); }), 43);
  bad.Precision = 2;
  bad.Fraction[0] = 0x1A;
  EXPECT_EQ(QXCode([&] { Encode(bad); }), 43);
}

TEST(OraNumber, BeyondFortyDigitsTheValueIsRoundedHalfAwayFromZero) {
  struct TCase {
    std::string Text;
    std::string Read;  // the NUMBER read back
  };
  // Twenty base-100 pairs are kept, aligned on the decimal point: 40 digits of a fraction, 39 of
  // a number whose first pair holds one digit.
  const std::string d40 = "1234567890123456789012345678901234567890";
  const TCase cases[] = {
      {"0." + d40 + "4", "0.123456789012345678901234567890123456789"},
      {"0." + d40 + "5", "0.1234567890123456789012345678901234567891"},
      {"-0." + d40 + "5", "-0.1234567890123456789012345678901234567891"},
      {"0." + std::string(40, '9') + "5", "1"},                                // the carry runs into the exponent
      {std::string(40, '9') + "5", "1" + std::string(41, '0')},                // "09", 19 x "99", then "95"
      {std::string(41, '9') + "." + std::string(22, '9'), "1" + std::string(41, '0')},
      {"9" + std::string(38, '0') + "995", "9" + std::string(37, '0') + "1000"},  // "90", ..., "09" | "95"
      {"1." + std::string(39, '0') + "49", "1"},
      {"12." + std::string(36, '0') + "1049", "12." + std::string(36, '0') + "1"},  // "10" | "49"
  };
  TStandinCodecs standin;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    const TNumber bytes = Encode(Bcd(c.Text));
    EXPECT_LE(bytes.size(), C_OraNumberSize);
    EXPECT_EQ(BcdText(Decode(bytes)), c.Read);
    // Every digit byte is a base-100 digit.
    const bool negative = bytes[1] < 128;
    for (size_t i = 2; i < bytes.size(); ++i)
      if (!(negative && i + 1 == bytes.size() && bytes[i] == 102)) {
        EXPECT_GE(bytes[i], negative ? 2 : 1);
        EXPECT_LE(bytes[i], negative ? 101 : 100);
      }
    EXPECT_EQ(standin.FromText(c.Text), bytes);
  }
}

TEST(OraNumber, RandomDecimalsRoundTripAndAgreeWithTheStandinsCodec) {
  TStandinCodecs standin;
  std::mt19937 random(20261225);
  for (int round = 0; round < 2000; ++round) {
    // Anywhere within the record's 64 digits and 63 places.
    // At most 38 significant digits: twenty pairs hold them at any alignment.
    const int digits = 1 + static_cast<int>(random() % 38);
    const int places = static_cast<int>(random() % 64) - (64 - 63);
    std::string mantissa;
    for (int i = 0; i < digits; ++i) mantissa += static_cast<char>('0' + (i == 0 ? 1 + random() % 9 : random() % 10));
    int pointAt = digits - std::max(places, 0);
    if (places < 0) mantissa.append(static_cast<size_t>(-places), '0'), pointAt = static_cast<int>(mantissa.size());
    std::string text;
    if (pointAt <= 0)
      text = "0." + std::string(static_cast<size_t>(-pointAt), '0') + mantissa;
    else
      text = mantissa.substr(0, static_cast<size_t>(pointAt)) +
             (pointAt < static_cast<int>(mantissa.size()) ? "." + mantissa.substr(static_cast<size_t>(pointAt)) : "");
    if (text.size() > 66 || (pointAt <= 0 && text.size() - 2 > 63)) continue;
    if (text.find('.') != std::string::npos) text.erase(text.find_last_not_of('0') + 1);
    if (!text.empty() && text.back() == '.') text.pop_back();
    if (random() % 2) text.insert(0, "-");
    SCOPED_TRACE(text);
    const TNumber bytes = Encode(Bcd(text));
    ASSERT_EQ(BcdText(Decode(bytes)), text);
    ASSERT_EQ(standin.ToText(bytes), text);
    ASSERT_EQ(standin.FromText(text), bytes);
  }
}

TEST(OraDate, BytesReadAndWriteAtTheEndsOfTheCalendar) {
  struct TCase {
    std::array<ub1, 7> Bytes;
    int Year, Month, Day, Hour, Minute, Second;
  };
  const TCase cases[] = {
      {{120, 112, 12, 31, 24, 60, 60}, 2012, 12, 31, 23, 59, 59},
      {{100, 101, 1, 1, 1, 1, 1}, 1, 1, 1, 0, 0, 0},
      {{199, 199, 12, 31, 24, 60, 60}, 9999, 12, 31, 23, 59, 59},
  };
  TStandinCodecs standin;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Year);
    TQXDateTimeData value;
    OraDate2DateTime(c.Bytes.data(), value);
    const TDateTime dt = QXMSecs2DateTime(value.DateTime);
    int y, mo, d, h, mi, s, ms;
    DecodeDateTime(dt, y, mo, d, h, mi, s, ms);
    EXPECT_EQ(std::vector<int>({y, mo, d, h, mi, s, ms}),
              std::vector<int>({c.Year, c.Month, c.Day, c.Hour, c.Minute, c.Second, 0}));
    std::array<ub1, 7> back{};
    DateTime2OraDate(value, back.data());
    EXPECT_EQ(back, c.Bytes);
    EXPECT_EQ(standin.DateFromText(standin.DateToText(back.data())), c.Bytes);
  }
  // Milliseconds are dropped on the way out.
  TQXDateTimeData withMs;
  withMs.DateTime = QXDateTime2MSecs(QXEncodeDateTime(2024, 2, 29, 10, 20, 30, 999));
  std::array<ub1, 7> bytes{};
  DateTime2OraDate(withMs, bytes.data());
  EXPECT_EQ(standin.DateToText(bytes.data()), "2024-02-29 10:20:30");
  // Before year 1: 0, however the server spells it.
  for (const char* bc : {"-4712-01-01 00:00:00", "-1-12-31 23:59:59", "0-06-15 12:00:00"}) {
    SCOPED_TRACE(bc);
    const std::array<ub1, 7> b = standin.DateFromText(bc);
    TQXDateTimeData value;
    value.DateTime = 1;
    OraDate2DateTime(b.data(), value);
    EXPECT_EQ(value.DateTime, 0);
  }
}

TEST(OraDate, BytesOutOfRangeAreACodedErrorNotWhatTheCalendarMakesOfThem) {
  const std::array<ub1, 7> cases[] = {
      {120, 124, 0, 10, 1, 1, 1},    // month 0
      {120, 124, 13, 10, 1, 1, 1},   // month 13
      {120, 124, 5, 0, 1, 1, 1},     // day 0
      {120, 123, 2, 29, 1, 1, 1},    // 29 February 2023
      {120, 124, 4, 31, 1, 1, 1},    // 31 April
      {120, 124, 5, 10, 0, 1, 1},    // hour byte 0
      {120, 124, 5, 10, 25, 1, 1},   // hour 24
      {120, 124, 5, 10, 1, 61, 1},   // minute 60
      {120, 124, 5, 10, 1, 1, 0},    // second byte 0
      {120, 124, 5, 10, 1, 1, 61},   // second 60
      {120, 99, 5, 10, 1, 1, 1},     // a year-of-century byte below 100 after year 1
      {120, 200, 5, 10, 1, 1, 1},    // and above 199
  };
  for (const auto& bytes : cases) {
    SCOPED_TRACE(std::to_string(bytes[2]) + "/" + std::to_string(bytes[3]));
    TQXDateTimeData value;
    String message;
    EXPECT_EQ(QXCode([&] { OraDate2DateTime(bytes.data(), value); }, message), 43);
    EXPECT_NE(message.find(u"[DATE]"), String::npos) << Utf8Encode(message);
  }
}

}  // namespace
}  // namespace QuonixTest
