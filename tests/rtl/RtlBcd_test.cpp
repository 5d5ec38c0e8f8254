/*
 * Checks decimal arithmetic, text conversion and type conversion on packed decimal records of up
 * to 64 digits. The early tests parse text into records, run one operation and compare the printed
 * text, so a failure may lie in parsing or printing as well as in the arithmetic. The layout test
 * looks at the record's fields directly to pin down what the others take for granted. The last two
 * tests compare two routes to the same answer over fixed edge cases and seeded random operands.
 */
#include "RtlBcd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <random>
#include <vector>

#include "RtlBcdCases.h"
#include "RtlString.h"

using namespace Quonix;

namespace {
// Both helpers pass the point explicitly, so the expected texts hold whatever decimal separator is
// in force.
TBcd B(const char16_t* s) { return StrToBcd(s, u'.'); }
String T(const TBcd& b) { return BcdToStr(b, u'.'); }
}  // namespace

TEST(Bcd, ExactArithmeticTable) {
  for (const TBcdCase& c : KBcdCases) {
    TBcd a = B(c.A), b = B(c.B), r;
    switch (c.Op) {
      case u'+': BcdAdd(a, b, r); break;
      case u'-': BcdSubtract(a, b, r); break;
      case u'*': BcdMultiply(a, b, r); break;
      // Any operator other than plus, minus or times in the table is run as a division.
      default: BcdDivide(a, b, r); break;
    }
    EXPECT_EQ(T(r), c.Result) << Utf8Encode(c.A) << " " << char(c.Op) << " " << Utf8Encode(c.B);
  }
  EXPECT_EQ(T(B(u"0.1") + B(u"0.2")), u"0.3");
  EXPECT_EQ(BcdCompare(B(u"0.1") + B(u"0.2"), B(u"0.3")), 0);
  EXPECT_EQ(T(B(u"99999999999999999999999999999999999999") + B(u"0.00000000000000000000000001")),
            u"99999999999999999999999999999999999999.00000000000000000000000001");
}

TEST(Bcd, LimitsRoundingAndDivision) {
  String sixtyFour(64, u'9');
  EXPECT_EQ(T(B(sixtyFour.c_str())), sixtyFour);
  // The sum needs 65 whole digits. Places can be rounded off to fit, whole digits cannot, so this
  // throws.
  EXPECT_THROW(B(sixtyFour.c_str()) + B(u"1"), EBcdOverflowException);
  EXPECT_THROW(B((sixtyFour + u"9").c_str()), EBcdOverflowException);
  // A product beyond 64 digits keeps 64, rounding the fraction half away from zero.
  TBcd p = B(u"1234567890123456789012345678901.2345678901") * B(u"9876543210987654321098765432.1098765432");
  // The exact product has 59 whole digits and 20 places; 64 - 59 leaves room for 5 places.
  EXPECT_EQ(T(p), u"12193263113702179522618503273386678859437354061953487120874.22388");
  EXPECT_THROW(B(u"1e5"), EBcdException);
  // The zero before the point takes one of the 64 digits, leaving 63 places. The next case rounds
  // its last place up in magnitude, to 7, although the value is negative.
  EXPECT_EQ(T(B(u"1") / B(u"3")), u"0." + String(63, u'3'));
  EXPECT_EQ(T(B(u"-2") / B(u"3")), u"-0." + String(62, u'6') + u"7");
  EXPECT_EQ(T(B(u"10.00") / B(u"4")), u"2.5");
  EXPECT_EQ(T(B(u"1") / B(u"0.0003")), u"3333." + String(59, u'3'));
  EXPECT_THROW(B(u"1") / B(u"0.000"), EZeroDivide);
  EXPECT_EQ(T(-B(u"0")), u"0");
  EXPECT_FALSE(IsBcdNegative(-B(u"0.00")));
}

TEST(Bcd, RecordLayoutAndText) {
  TBcd b = B(u"12.50");
  // Precision counts the trailing zero, so 12.50 has 4 digits, packed two to a byte with the first
  // in the high half.
  EXPECT_EQ(b.Precision, 4);
  EXPECT_EQ(b.SignSpecialPlaces, 2);
  EXPECT_EQ(b.Fraction[0], 0x12);
  EXPECT_EQ(b.Fraction[1], 0x50);
  EXPECT_EQ(BcdPrecision(b), 4);
  EXPECT_EQ(BcdScale(b), 2);
  b = B(u"-0.05");
  // The whole-part zero is not stored: the digits are 0 and 5, both places. The sign is bit 0x80,
  // giving 0x80 | 2 = 0x82.
  EXPECT_EQ(b.Precision, 2);
  EXPECT_EQ(b.SignSpecialPlaces, 0x82);
  EXPECT_EQ(b.Fraction[0], 0x05);
  EXPECT_TRUE(IsBcdNegative(b));
  EXPECT_EQ(T(b), u"-0.05");
  EXPECT_EQ(T(NullBcd), u"0");
  EXPECT_EQ(BcdCompare(NullBcd, B(u"0.000")), 0);

  struct { const char16_t* in; const char16_t* out; } ok[] = {
      {u"  +007.250 ", u"7.25"}, {u"-000", u"0"}, {u".5", u"0.5"}, {u"5.", u"5"}, {u"100", u"100"}};
  for (auto& c : ok) EXPECT_EQ(T(B(c.in)), c.out) << Utf8Encode(c.in);
  TBcd r;
  for (auto bad : {u"", u"-", u"1,5", u"1.2.3", u"12a", u"+-1", u"."}) EXPECT_FALSE(TryStrToBcd(bad, r, u'.')) << Utf8Encode(bad);
  EXPECT_THROW(StrToBcd(u"x", u'.'), EBcdException);
  EXPECT_EQ(BcdToStr(StrToBcd(u"-1234,5", u','), u','), u"-1234,5");

  TBcd bad = B(u"1");
  // The high half becomes 10, which is no decimal digit; printing must throw instead of inventing
  // a character.
  bad.Fraction[0] = 0xA0;
  EXPECT_THROW(T(bad), EBcdException);

  TFormatSettings fs = TFormatSettings::Invariant();
  // The 20 whole digits are more than a double can hold, so formatting must work on the digits
  // themselves. The half in .125 rounds away from zero.
  EXPECT_EQ(FormatBcd(u"#,##0.00", B(u"-12345678901234567890.125"), fs), u"-12,345,678,901,234,567,890.13");
  EXPECT_EQ(FormatBcd(u"", B(u"1.50"), fs), u"1.5");
}

TEST(Bcd, CompareNormalizeAndConversions) {
  struct { const char16_t* a; const char16_t* b; int r; } cmp[] = {
      {u"1.5", u"1.50", 0}, {u"-0", u"0", 0},   {u"-1", u"0.1", -1}, {u"-2", u"-10", 1},
      {u"0.001", u"0.0009", 1}, {u"100", u"99.999", 1}, {u"-0.5", u"-0.50001", 1}};
  for (auto& c : cmp) {
    EXPECT_EQ(BcdCompare(B(c.a), B(c.b)), c.r) << Utf8Encode(c.a) << " " << Utf8Encode(c.b);
    // Swapping the operands must flip the sign exactly, so results are -1, 0 or 1 and not just
    // some negative or positive number.
    EXPECT_EQ(BcdCompare(B(c.b), B(c.a)), -c.r);
  }
  TBcd n;
  ASSERT_TRUE(NormalizeBcd(B(u"-12.345"), n, 10, 2));
  // The result takes the requested precision even though 12.35 needs only 4 digits.
  EXPECT_EQ(n.Precision, 10);
  EXPECT_EQ(BcdScale(n), 2);
  EXPECT_EQ(T(n), u"-12.35");
  // Precision 4 with 2 places leaves 2 whole digits, and 123 needs 3. In the next case rounding
  // carries 99.996 to 100.00, which just fits in 5 digits.
  EXPECT_FALSE(NormalizeBcd(B(u"123.4"), n, 4, 2));
  ASSERT_TRUE(NormalizeBcd(B(u"99.996"), n, 5, 2));
  EXPECT_EQ(T(n), u"100");

  Currency c;
  ASSERT_TRUE(BcdToCurr(B(u"-1.23455"), c));
  // Currency counts ten-thousandths and ties go to the even neighbour: -12345.5 becomes -12346,
  // while 20000.5 below becomes 20000. NormalizeBcd differs, rounding halves away from zero.
  EXPECT_EQ(c.Value, -12346);
  ASSERT_TRUE(BcdToCurr(B(u"2.00005"), c));
  EXPECT_EQ(c.Value, 20000);
  // Scaled by 10000 this is 9223372036854780000, just above the largest int64.
  EXPECT_FALSE(BcdToCurr(B(u"922337203685478"), c));
  ASSERT_TRUE(CurrToBCD(Currency::FromRaw(-12345), n, 32, 4));
  EXPECT_EQ(T(n), u"-1.2345");
  ASSERT_TRUE(CurrToBCD(Currency::FromRaw(12355), n, 10, 2));
  EXPECT_EQ(T(n), u"1.24");
  EXPECT_FALSE(CurrToBCD(Currency::FromRaw(1000000), n, 3, 2));

  for (double d : {0.1, -123.456, 1e-20, 6.02214076e23, 0.0}) EXPECT_EQ(BcdToDouble(DoubleToBcd(d)), d);
  // The record gets the short decimal text of the double, not its long exact binary expansion.
  EXPECT_EQ(T(DoubleToBcd(0.1)), u"0.1");
  EXPECT_EQ(T(DoubleToBcd(1e20)), u"100000000000000000000");
  EXPECT_THROW(DoubleToBcd(1e70), EBcdOverflowException);
  EXPECT_EQ(T(DoubleToBcd(1e-70)), u"0");
  EXPECT_EQ(T(IntegerToBcd(INT64_MIN)), u"-9223372036854775808");
  // The fraction is cut off before the range check, so this value still fits.
  EXPECT_EQ(BcdToInt64(B(u"-9223372036854775808.9")), INT64_MIN);
  EXPECT_EQ(BcdToInt64(B(u"12.99")), 12);
  EXPECT_THROW(BcdToInt64(B(u"9223372036854775808")), EBcdOverflowException);
}

// The four operations take a short way in machine words while operands allow; the digit-by-digit
// way must give the same records (byte for byte) and the same errors on the same operands.
TEST(Bcd, MachineWordArithmeticMatchesDigitwise) {
  std::mt19937_64 rnd(0xBCD);
  // A record of `digits` digits with `places` of them after the point (leading zeros kept as
  // digits of the record), or built by hand for the cases text never makes.
  auto make = [&](int digits, int places, bool negative) {
    TBcd b;
    b.Precision = static_cast<uint8_t>(digits);
    b.SignSpecialPlaces = static_cast<uint8_t>(places | (negative ? 0x80 : 0));
    for (int i = 0; i < digits; ++i) {
      // Extra zeros make leading, trailing and inner runs of zeros common.
      const int d = rnd() % 4 == 0 ? 0 : static_cast<int>(rnd() % 10);
      // The OR relies on a new TBcd having zeroed digits.
      b.Fraction[i / 2] |= static_cast<uint8_t>(i % 2 ? d : d << 4);
    }
    return b;
  };
  std::vector<TBcd> operands = {B(u"0"), B(u"-0.00"), B(u"1"), B(u"-1"), B(u"3"), B(u"0.0003"), B(u"99.99"),
                                B(u"1234567890123456789.0123456789"), B(u"-98765432109876543.21"),
                                B(String(64, u'9').c_str()), B((u"0." + String(63, u'9')).c_str()),
                                B(u"9999999999999999999"), B(u"10000000000000000000"), B(u"0.5"), B(u"-0.05")};
  TBcd placesBeyond = make(2, 5, false), empty = make(0, 0, true), junk = B(u"12.5"), bad = B(u"12.5");
  junk.Fraction[10] = 0x77;  // halves after the last digit: not read
  bad.Fraction[0] = 0x1C;    // a half that is no digit
  operands.insert(operands.end(), {placesBeyond, empty, junk, bad});
  for (int i = 0; i < 150; ++i) {
    const int shape = static_cast<int>(rnd() % 3);
    // The shapes reach 19, 38 and 64 digits: the first two fit in 64 and 128 bits, the last fits
    // neither.
    const int digits = shape == 0 ? static_cast<int>(rnd() % 20) : shape == 1 ? static_cast<int>(rnd() % 39) : static_cast<int>(rnd() % 65);
    // Places stop at 63 even for 64 digits, and the + 1 avoids a modulus of zero when there are no
    // digits.
    operands.push_back(make(digits, static_cast<int>(rnd() % (std::min(digits, 63) + 1)), rnd() % 2));
  }
  using TOp = void (*)(const TBcd&, const TBcd&, TBcd&);
  const struct {
    const char* Name;
    TOp Fast, Digitwise;
  } ops[] = {{"+", BcdAdd, BcdAddDigitwise},
             {"-", BcdSubtract, BcdSubtractDigitwise},
             {"*", BcdMultiply, BcdMultiplyDigitwise},
             {"/", BcdDivide, BcdDivideDigitwise}};
  auto outcome = [](TOp op, const TBcd& a, const TBcd& b) {
    TBcd r;
    // With the result prefilled, a byte that only one of the two ways leaves unwritten shows up as
    // a difference.
    r.Precision = r.SignSpecialPlaces = 0xEE;
    std::fill(std::begin(r.Fraction), std::end(r.Fraction), uint8_t{0xEE});
    try {
      op(a, b, r);
    } catch (const Exception& e) {
      return Utf8Encode(e.ClassName() + u": " + e.GetMessage());
    }
    return std::string(reinterpret_cast<const char*>(&r), sizeof r);
  };
  for (const auto& op : ops)
    for (const TBcd& a : operands)
      for (const TBcd& b : operands)
        ASSERT_EQ(outcome(op.Fast, a, b), outcome(op.Digitwise, a, b))
            << Utf8Encode(T(a)) << " " << op.Name << " " << Utf8Encode(T(b));
}

// Short records go to double by one exact division; the result must be the correctly rounded
// double of the record's text, as longer records get it.
TEST(Bcd, ToDoubleMatchesItsText) {
  // Includes 2^53 and its neighbours, where doubles stop holding every integer: 2^53 + 1 is a tie
  // and goes down to even, while the added .5 pushes it up. The tiny values are 10^-22 and 10^-23,
  // since 10^22 is the last power of ten a double holds exactly.
  std::vector<String> texts = {u"0", u"-0.00", u"12345.6789", u"9007199254740992", u"9007199254740993",
                               u"9007199254740993.5", u"0.0000000000000000000001", u"0.00000000000000000000001",
                               u"1234567890123456789", u"-0.1", u"4.35", u"123456789012345678.9"};
  std::mt19937_64 rnd(53);
  for (int i = 0; i < 2000; ++i) {
    // Mostly 19 digits or fewer in all (the short way), some with more places.
    String t = rnd() % 2 ? u"-" : u"";
    // The longest text has 18 + 29 = 47 digits, so parsing cannot overflow.
    const int whole = 1 + static_cast<int>(rnd() % 18), places = static_cast<int>(rnd() % (i % 4 ? 20 - whole : 30));
    for (int k = 0; k < whole + places; ++k) {
      if (k == whole) t += u'.';
      t += static_cast<char16_t>(u'0' + rnd() % 10);
    }
    texts.push_back(t);
  }
  for (const String& t : texts) {
    const TBcd b = B(t.c_str());
    const std::string plain = Utf8Encode(T(b));
    double want = 0;
    // from_chars ignores the locale and rounds correctly, which makes it a fit reference.
    std::from_chars(plain.data(), plain.data() + plain.size(), want);
    EXPECT_EQ(BcdToDouble(b), want) << plain;
  }
}
