/*
 * Checks the Variant type through its public functions: casts, copying, comparison, arithmetic,
 * arrays, custom types and formatting. Conversions to and from text depend on the current format
 * settings, so the tests that use such text first pin known settings with a scope object. Most
 * tests walk a table of values with the expected kind, text or error, and trace the row in a
 * failure message. The custom-type test registers a small type of its own, and the last test holds
 * the same number directly and by reference and requires equal outcomes.
 */
#include "RtlVariant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>

#include "RtlBcdCases.h"
#include "RtlDateTime.h"
#include "RtlFormat.h"
#include "RtlLocaleFixture.h"
#include "RtlString.h"
#include "RtlVarCustom.h"

using namespace Quonix;
using Quonix::Testing::TFormatSettingsScope;

namespace {

// Known settings for a test to pin: the thousand and date separators and the day order follow
// the decimal separator, as in a locale that uses it.
TFormatSettings PinnedSettings(WideChar decimal = u'.') {
  // Fields not set below keep their invariant values. With a comma as the decimal separator the
  // thousand separator becomes a point, so the two never coincide.
  TFormatSettings fs = TFormatSettings::Invariant();
  fs.DecimalSeparator = decimal;
  fs.ThousandSeparator = decimal == u',' ? u'.' : u',';
  fs.DateSeparator = decimal == u',' ? u'.' : u'/';
  fs.ShortDateFormat = decimal == u',' ? u"dd/mm/yyyy" : u"mm/dd/yyyy";
  // Milliseconds are part of the time format so that a date-time survives a trip through text.
  // Without zzz the 45 ms in the sample table would be lost.
  fs.LongTimeFormat = u"hh:nn:ss.zzz";
  return fs;
}

// A Variant built straight from a UTF-16 literal has the kind varUString, so a varOleStr value has
// to come from a cast.
Variant Ole(const char16_t* s) { return VarAsType(Variant(s), varOleStr); }

// One row of the round-trip table: a value, the numeric type code it must report, and the text it
// must produce under the pinned settings.
struct TSample {
  Variant V;
  TVarType Code;
  const char16_t* Text;
};

std::vector<TSample> Samples() {
  // Type codes are plain numbers here, so a changed constant fails the test instead of moving
  // along with it. Currency is built from its raw value in steps of 0.0001: -12345 stands for
  // -1.2345.
  return {
      {Variant(static_cast<int16_t>(-1234)), 2, u"-1234"},
      {Variant(-123456789), 3, u"-123456789"},
      {Variant(1.5f), 4, u"1.5"},
      {Variant(-2.25), 5, u"-2.25"},
      {Variant(Currency::FromRaw(-12345)), 6, u"-1.2345"},
      {Variant(EncodeDateTime(2024, 3, 5, 14, 7, 9, 45)), 7, u"03/05/2024 14:07:09.045"},
      {Ole(u"ole"), 8, u"ole"},
      {Variant(true), 11, u"True"},
      {Variant(static_cast<int8_t>(-100)), 16, u"-100"},
      {Variant(static_cast<uint8_t>(200)), 17, u"200"},
      {Variant(static_cast<uint16_t>(60000)), 18, u"60000"},
      {Variant(static_cast<uint32_t>(4000000000u)), 19, u"4000000000"},
      {Variant(static_cast<int64_t>(-9000000000000000000)), 20, u"-9000000000000000000"},
      {Variant(static_cast<uint64_t>(18000000000000000000ull)), 21, u"18000000000000000000"},
      {Variant(AnsiString("ansi \xC3\xA4")), 256, u"ansi \u00E4"},
      {Variant(u"unicode \U0001F600"), 258, u"unicode \U0001F600"},
  };
}

}  // namespace

// Every kind has its code, writes its text and reads back from it unchanged.
TEST(Variants, KindsRoundTripThroughText) {
  TFormatSettingsScope pin(PinnedSettings());
  for (const TSample& s : Samples()) {
    SCOPED_TRACE(Utf8Encode(s.Text));
    EXPECT_EQ(VarType(s.V), s.Code);
    EXPECT_EQ(VarToStr(s.V), s.Text);
    // The way back starts from a varUString variant, so this line exercises the parser of the
    // target kind, while VarToStr above exercises the writer.
    Variant back = VarAsType(Variant(String(s.Text)), s.Code);
    EXPECT_EQ(VarType(back), s.Code);
    EXPECT_TRUE(VarSameValue(back, s.V)) << Utf8Encode(VarToStr(back));
    // Text stored as varString is UTF-8: the a-umlaut in the ansi sample has to come out as the
    // two bytes C3 A4.
    EXPECT_EQ(VarAsType(back, varString).AnsiRef(), Utf8Encode(s.Text));
  }
  EXPECT_EQ(VarType(Variant()), varEmpty);
  EXPECT_EQ(VarType(Variant::Null()), varNull);
  // VarToStr turns Null into an empty text, while casting Null to varUString is an error, as the
  // table in ConversionRulesAndErrors requires. VarToStrDef lets the caller choose the text for
  // Null.
  EXPECT_EQ(VarToStr(Variant::Null()), u"");
  EXPECT_EQ(VarToStrDef(Variant::Null(), u"-"), u"-");
  EXPECT_EQ(VarToStr(Variant()), u"");
  // From here on the comma settings are in force, and the same double is written and read with the
  // other separator. The Currency raw value must not depend on the separator.
  TFormatSettingsScope comma(PinnedSettings(u','));
  EXPECT_EQ(VarToStr(Variant(-2.25)), u"-2,25");
  EXPECT_EQ(VarAsType(Variant(u"-2,25"), varDouble).AsDouble(), -2.25);
  EXPECT_EQ(VarAsType(Variant(u"-1,2345"), varCurrency).AsCurrency().Value, -12345);
}

// 100 (and -1 where signed) through every number kind and back.
TEST(Variants, NumberKindsConvertIntoEachOther) {
  // 100 fits every kind listed, even varShortInt with its maximum of 127, and is exact in both
  // float kinds. All 144 pairs must therefore be lossless.
  const TVarType kinds[] = {varSmallint, varInteger, varSingle, varDouble, varCurrency, varDate,
                            varShortInt, varByte,    varWord,   varLongWord, varInt64, varUInt64};
  for (TVarType from : kinds)
    for (TVarType to : kinds) {
      Variant v = VarAsType(Variant(100), from);
      Variant w = VarAsType(v, to);
      EXPECT_EQ(VarType(w), to);
      EXPECT_EQ(VarAsType(w, from).AsInt64(), 100) << from << "->" << to;
      EXPECT_EQ(VarAsType(w, varBoolean).AsBoolean(), true);
    }
  const TVarType unsignedKinds[] = {varByte, varWord, varLongWord, varUInt64};
  // A negative number must raise an error, not wrap around: -1 as varByte must not become 255.
  for (TVarType to : unsignedKinds) EXPECT_THROW(VarAsType(Variant(-1), to), EVariantOverflowError) << to;
}

// Successful conversions come first, then a table of failing ones sorted by the exception they
// must raise, and last the exact wording of one message.
TEST(Variants, ConversionRulesAndErrors) {
  TFormatSettingsScope pin(PinnedSettings());
  // True counts as -1 in arithmetic and integer casts, which is also why True + 1 gives 0 in the
  // arithmetic table.
  EXPECT_EQ(Variant(true).AsInteger(), -1);
  EXPECT_TRUE(Variant(u"tRuE").AsBoolean());
  EXPECT_FALSE(Variant(u"False").AsBoolean());
  // Text that is no boolean word is read as a number, and a nonzero number is True.
  EXPECT_TRUE(Variant(u"2").AsBoolean());
  EXPECT_EQ(Variant(2.5).AsInteger(), 2);  // half to even
  EXPECT_EQ(Variant(3.5).AsInteger(), 4);
  // Surrounding blanks are ignored, and text with a fraction is rounded like a double: 1.5 goes to
  // the even neighbour 2.
  EXPECT_EQ(Variant(u" 1.5 ").AsInteger(), 2);
  // Raw 25000 is 2.5, so Currency follows the same half-to-even rule and gives 2.
  EXPECT_EQ(Variant(Currency::FromRaw(25000)).AsInteger(), 2);
  // 0.00015 is 1.5 steps of 0.0001 and rounds to a raw value of 2.
  EXPECT_EQ(Variant(0.00015).AsCurrency().Value, 2);
  // The largest int64 must be parsed as an integer. A detour through double would round it up to
  // 2^63, which is out of range.
  EXPECT_EQ(Variant(u"9223372036854775807").AsInt64(), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(Variant().AsInteger(), 0);
  // Casting to varVariant asks for no particular kind, so the value keeps the one it has.
  EXPECT_EQ(VarType(VarAsType(Variant(5), varVariant)), varInteger);
  TDateTime dt = EncodeDateTime(2024, 3, 5, 14, 7, 9, 45);
  EXPECT_EQ(Variant(u"03/05/2024 14:07:09.045").AsDateTime().Value, dt.Value);
  // As a number, a date-time is its underlying count of days, with the time of day as the
  // fraction.
  EXPECT_EQ(Variant(dt).AsDouble(), dt.Value);
  EXPECT_EQ(VarAsType(Variant(u"0:0:0.0009999999999"), varDate).AsDateTime().Value, 0.0);  // digits past ms dropped

  struct {
    Variant V;
    TVarType To;
    // Overflow means that the value was understood but does not fit: 70000 exceeds the varSmallint
    // maximum of 32767, and the text 1e300 parses but is too large for Currency. Text that cannot
    // be parsed at all, such as abc, is a conversion error. A type cast error means there is no
    // conversion between the two kinds.
    int Error;  // 1 type cast, 2 overflow, 3 conversion (text)
  } bad[] = {
      {Variant(70000), varSmallint, 2},      {Variant(-1), varByte, 2},
      {Variant(1e300), varSingle, 2},        {Variant(1e300), varInt64, 2},
      {Variant(1e300), varCurrency, 2},      {Variant(u"1e300"), varCurrency, 2},
      {Variant::Null(), varInteger, 1},      {Variant::Null(), varUString, 1},
      {VarArrayOf({1, 2}), varInteger, 1},   {Variant(static_cast<IInterface*>(nullptr)), varUString, 1},
      {Variant(u"abc"), varDouble, 3},       {Variant(u"abc"), varInteger, 3},
      {Variant(u"abc"), varBoolean, 3},      {Variant(u"31/31/2024"), varDate, 3},
      {Variant(5), varArray | varInteger, 1}, {Variant(static_cast<uint64_t>(1) << 63), varInt64, 2},
  };
  for (auto& b : bad) {
    SCOPED_TRACE(Utf8Encode(VarTypeAsText(VarType(b.V)) + u" -> " + VarTypeAsText(b.To)));
    switch (b.Error) {
      case 1: EXPECT_THROW(VarAsType(b.V, b.To), EVariantTypeCastError); break;
      case 2: EXPECT_THROW(VarAsType(b.V, b.To), EVariantOverflowError); break;
      default: EXPECT_THROW(VarAsType(b.V, b.To), EConvertError); break;
    }
  }
  // Only the message is checked here. That this cast throws is already required by the Null to
  // varInteger row in the table.
  try {
    VarAsType(Variant::Null(), varInteger);
  } catch (const EVariantTypeCastError& e) {
    EXPECT_EQ(e.GetMessage(), u"Could not convert variant of type (Null) into type (Integer)");
  }
}

TEST(Variants, CopiesAreIndependentAndByRefReadsThrough) {
  Variant a(u"abc");
  Variant b = a;
  // Changing the string inside b must not reach a, even if the two shared storage after the copy.
  b.MutableStr() += u"d";
  EXPECT_EQ(a.StrRef(), u"abc");
  EXPECT_EQ(b.StrRef(), u"abcd");
  Variant moved = std::move(b);
  // A move leaves the source as varEmpty, so testing b afterwards is well defined.
  EXPECT_TRUE(VarIsEmpty(b));
  EXPECT_EQ(moved.AsString(), u"abcd");

  Variant arr = VarArrayCreate({0, 2}, varInteger);
  Variant arr2 = arr;
  // The text is converted to the element kind of the array, so the stored value is the integer 7.
  // The array that arr2 was copied from keeps its initial 0.
  VarArrayPut(arr2, Variant(u"7"), 1);
  EXPECT_EQ(VarArrayGet(arr, 1).AsInteger(), 0);
  EXPECT_EQ(VarType(VarArrayGet(arr2, 1)), varInteger);
  EXPECT_EQ(VarArrayGet(arr2, 1).AsInteger(), 7);

  int32_t x = 5;
  // The variant holds the address of x, not its value, so x has to outlive ref.
  Variant ref = Variant::ByRef(varInteger, &x);
  EXPECT_EQ(VarType(ref), varInteger | varByRef);
  // Copying reads through the reference: copy becomes a plain varInteger holding 5 and no longer
  // follows x, while ref sees the later 6.
  Variant copy = ref;
  EXPECT_EQ(VarType(copy), varInteger);
  x = 6;
  EXPECT_EQ(copy.AsInteger(), 5);
  EXPECT_EQ(ref.AsInteger(), 6);
  EXPECT_EQ(VarToStr(ref + Variant(1)), u"7");
  String s = u"text";
  Variant sref = Variant::ByRef(varUString, &s);
  EXPECT_EQ(VarToStr(sref), u"text");
  EXPECT_TRUE(VarIsStr(sref));

  EXPECT_TRUE(VarIsClear(Variant()));
  EXPECT_TRUE(VarIsClear(Variant(static_cast<IInterface*>(nullptr))));
  // Null is a value in its own right and does not count as clear, unlike an empty variant or a nil
  // interface.
  EXPECT_FALSE(VarIsClear(Variant::Null()));
  EXPECT_TRUE(VarIsClear(VarSQLTimeStampCreate()));
  EXPECT_TRUE(VarIsOrdinal(Variant(true)));
  EXPECT_TRUE(VarIsFloat(Variant(Currency{})));
  // The answer depends on the kind held, not on whether the text could be read as a number.
  EXPECT_FALSE(VarIsNumeric(Variant(u"1")));
  EXPECT_TRUE(VarIsType(Variant(1), {varSmallint, varInteger}));
}

TEST(Variants, CrossKindComparison) {
  TFormatSettingsScope pin(PinnedSettings());
  using R = TVariantRelationship;
  // Mixed kinds must compare by true value. An int64 of -1 is less than an unsigned 0, although a
  // cast to unsigned would make it the largest number. The integer 2 stays above a Bcd of
  // 1.99999999999999999999999, which would round to 2 as a double. Empty equals both 0 and an
  // empty text, while Null sorts below them. Differing arrays and NaN have no order and give
  // vrNotEqual.
  struct {
    Variant A, B;
    R Rel;
  } cases[] = {
      {Variant(1), Variant(1.0), R::vrEqual},
      {Variant(std::numeric_limits<int64_t>::max()), Variant(std::numeric_limits<uint64_t>::max()), R::vrLessThan},
      {Variant(static_cast<int64_t>(-1)), Variant(static_cast<uint64_t>(0)), R::vrLessThan},
      {Variant(Currency::FromRaw(15000)), Variant(1.5), R::vrEqual},
      {Variant(Currency::FromRaw(15001)), Variant(static_cast<int64_t>(1)), R::vrGreaterThan},
      {Variant(u"10"), Variant(9), R::vrGreaterThan},  // numerically, not as text
      {Variant(u"abc"), Variant(1), R::vrGreaterThan},  // not a number: as text
      {Variant::Null(), Variant(0), R::vrLessThan},
      {Variant(u""), Variant::Null(), R::vrGreaterThan},
      {Variant::Null(), Variant::Null(), R::vrEqual},
      {Variant(true), Variant(false), R::vrGreaterThan},
      {Variant(u"TRUE"), Variant(true), R::vrEqual},
      {Variant(AnsiString("b")), Variant(u"a"), R::vrGreaterThan},
      {Variant(EncodeDate(2024, 1, 2)), Variant(u"01/02/2024"), R::vrEqual},
      {Variant(), Variant(0), R::vrEqual},
      {Variant(), Variant(u""), R::vrEqual},
      {VarArrayOf({1, u"x"}), VarArrayOf({1.0, u"x"}), R::vrEqual},
      {VarArrayOf({1, u"x"}), VarArrayOf({1, u"y"}), R::vrNotEqual},
      {VarFMTBcdCreate(u"0.30"), Variant(0.3), R::vrEqual},
      {Variant(2), VarFMTBcdCreate(u"1.99999999999999999999999"), R::vrGreaterThan},
      {VarSQLTimeStampCreate(u"01/02/2024 10:00:00.000"), Variant(EncodeDate(2024, 1, 2)), R::vrGreaterThan},
      {Variant(std::nan("")), Variant(1.0), R::vrNotEqual},
  };
  int row = 0;
  for (auto& c : cases) {
    EXPECT_EQ(VarCompareValue(c.A, c.B), c.Rel) << "row " << row;
    ++row;
  }
  EXPECT_THROW(VarCompareValue(Variant(static_cast<IInterface*>(nullptr)), Variant(1)), EVariantInvalidOpError);
  // VarSameValue is stricter than VarCompareValue here: an empty variant equals 0 in the table
  // above but is not the same value.
  EXPECT_FALSE(VarSameValue(Variant(), Variant(0)));
  EXPECT_FALSE(VarSameValue(Variant::Null(), Variant()));
  EXPECT_TRUE(VarSameValue(Variant::Null(), Variant::Null()));
  EXPECT_TRUE(Variant(1) == Variant(u"1"));
  // Where VarCompareValue throws for kinds that cannot be compared, the == operator answers false.
  EXPECT_FALSE(Variant(static_cast<IInterface*>(nullptr)) == Variant(1));
  EXPECT_TRUE(VarArrayFromBytes(TBytes{1, 2}) == VarArrayFromBytes(TBytes{1, 2}));
  EXPECT_FALSE(VarArrayFromBytes(TBytes{1, 2}) == VarArrayFromBytes(TBytes{1, 3}));
}

TEST(Variants, ArithmeticWidensKinds) {
  // The pin has to come before the table, because the operators run while the table is being built
  // and texts such as 2.5 are parsed at that point.
  TFormatSettingsScope pin(PinnedSettings());
  const int32_t imax = std::numeric_limits<int32_t>::max();
  // Results that exceed varInteger move up to varInt64: 2147483647 + 1, and also the negated
  // minimum. Currency divided by Currency keeps four decimals, so 1 / 3 is 0.3333, but mixing it
  // with a double gives a double. A date plus a number stays a date: 1.5 + 1 is 2.5, two and a
  // half days after 12/30/1899, which is noon on 01/01/1900. Null on either side makes the result
  // Null.
  struct {
    Variant R;
    TVarType Code;
    const char16_t* Text;
  } cases[] = {
      {Variant(2) + Variant(3), varInteger, u"5"},
      {Variant(static_cast<int16_t>(2)) * Variant(static_cast<uint8_t>(3)), varInteger, u"6"},
      {Variant(imax) + Variant(1), varInt64, u"2147483648"},
      {-Variant(std::numeric_limits<int32_t>::min()), varInt64, u"2147483648"},
      {Variant(7) / Variant(2), varDouble, u"3.5"},
      {VarDiv(Variant(7), Variant(2)), varInteger, u"3"},
      {VarMod(Variant(static_cast<int64_t>(-7)), Variant(2)), varInt64, u"-1"},
      {Variant(Currency::FromRaw(15000)) + Variant(1), varCurrency, u"2.5"},
      {Variant(Currency::FromRaw(10000)) / Variant(Currency::FromRaw(30000)), varCurrency, u"0.3333"},
      {Variant(Currency::FromRaw(15000)) + Variant(0.25), varDouble, u"1.75"},
      {Variant(TDateTime(1.5)) + Variant(1), varDate, u"01/01/1900 12:00:00.000"},
      {Variant(TDateTime(3)) - Variant(TDateTime(1.5)), varDouble, u"1.5"},
      {Variant(u"a") + Variant(u"b"), varUString, u"ab"},
      {Variant(AnsiString("a")) + Variant(AnsiString("b")), varString, u"ab"},
      {Variant(AnsiString("a")) + Variant(u"b"), varUString, u"ab"},
      {Variant(u"2") * Variant(3), varInt64, u"6"},
      {Variant(u"2.5") - Variant(1), varDouble, u"1.5"},
      {Variant(true) + Variant(1), varInteger, u"0"},
      {Variant() + Variant(4), varInteger, u"4"},
      {Variant::Null() + Variant(1), varNull, u""},
      {Variant(1) * Variant::Null(), varNull, u""},
      {-Variant(u"3"), varInt64, u"-3"},
      {VarNot(Variant(true)), varBoolean, u"False"},
      {Variant(1) + VarFMTBcdCreate(u"0.1"), VarFMTBcd(), u"1.1"},
      {VarFMTBcdCreate(u"0.1") + Variant(u"0.2"), VarFMTBcd(), u"0.3"},
      {-VarFMTBcdCreate(u"0.1"), VarFMTBcd(), u"-0.1"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.Text));
    EXPECT_EQ(VarType(c.R), c.Code);
    EXPECT_EQ(VarToStr(c.R), c.Text);
  }
  // There is no wider integer kind to move to, so exceeding varInt64 is an error and not a silent
  // switch to double.
  EXPECT_THROW(Variant(std::numeric_limits<int64_t>::max()) + Variant(1), EVariantOverflowError);
  EXPECT_THROW(Variant(Currency::FromRaw(std::numeric_limits<int64_t>::max())) + Variant(1), EVariantOverflowError);
  // The product would be infinite as a double, and that is reported as an overflow.
  EXPECT_THROW(Variant(1e308) * Variant(10.0), EVariantOverflowError);
  // The / operator and the integer VarDiv report a zero divisor with different exception classes,
  // so callers must catch the one that fits.
  EXPECT_THROW(Variant(1) / Variant(0), EZeroDivide);
  EXPECT_THROW(VarDiv(Variant(1), Variant(0)), EDivByZero);
  EXPECT_THROW(Variant(u"x") * Variant(2), EConvertError);
  EXPECT_THROW(VarArrayOf({1}) + Variant(1), EVariantInvalidOpError);
  EXPECT_THROW(VarFMTBcdCreate(u"1") / Variant(0), EZeroDivide);
  EXPECT_THROW(VarSQLTimeStampCreate() * Variant(2), EVariantInvalidOpError);
}

TEST(Variants, FMTBcdArithmeticIsExact) {
  TFormatSettingsScope pin(PinnedSettings());
  for (const TBcdCase& c : KBcdCases) {
    Variant a = VarFMTBcdCreate(c.A), b = VarFMTBcdCreate(c.B);
    // Any operator other than plus, minus and times is taken as a division, so the case table may
    // hold only these four.
    Variant r = c.Op == u'+' ? a + b : c.Op == u'-' ? a - b : c.Op == u'*' ? a * b : a / b;
    EXPECT_TRUE(VarIsFMTBcd(r));
    EXPECT_EQ(VarToStr(r), c.Result) << Utf8Encode(c.A) << " " << char(c.Op) << " " << Utf8Encode(c.B);
  }
  // 38 digits are far more than a double or an int64 can hold, so this text survives only if the
  // digits are kept in decimal form.
  Variant big = VarFMTBcdCreate(u"12345678901234567890123456789012345678");
  EXPECT_EQ(BcdToStr(VarToBcd(big), u'.'), u"12345678901234567890123456789012345678");
  EXPECT_EQ(VarToStr(VarAsType(VarFMTBcdCreate(u"2.5"), varInteger)), u"2");
  // -1.23455 is -12345.5 steps of 0.0001, and the tie goes to the even -12346.
  EXPECT_EQ(VarAsType(VarFMTBcdCreate(u"-1.23455"), varCurrency).AsCurrency().Value, -12346);
  EXPECT_THROW(VarAsType(big, varInt64), EVariantOverflowError);
  EXPECT_THROW(VarAsType(big, varCurrency), EVariantOverflowError);
  // A double enters Bcd by its short decimal form. Its exact binary value would add a long tail of
  // digits after 0.1.
  EXPECT_EQ(BcdToStr(VarToBcd(Variant(0.1)), u'.'), u"0.1");
  EXPECT_EQ(BcdToStr(VarToBcd(Variant(Currency::FromRaw(-5))), u'.'), u"-0.0005");
  EXPECT_THROW(VarToBcd(Variant(u"1.2.3")), EConvertError);
  TFormatSettingsScope comma(PinnedSettings(u','));
  EXPECT_EQ(VarToStr(VarFMTBcdCreate(u"-12,5")), u"-12,5");
}

TEST(Variants, SQLTimeStamps) {
  TFormatSettingsScope pin(PinnedSettings());
  Variant ts = VarSQLTimeStampCreate(u"02/29/2024 23:30:00.250");
  EXPECT_TRUE(VarIsSQLTimeStamp(ts));
  TSQLTimeStamp r = VarToSQLTimeStamp(ts);
  EXPECT_EQ(r.Year, 2024);
  EXPECT_EQ(r.Month, 2);
  EXPECT_EQ(r.Day, 29);
  // Fractions counts milliseconds here: .250 is read as 250.
  EXPECT_EQ(r.Fractions, 250u);
  EXPECT_EQ(VarToStr(ts), u"02/29/2024 23:30:00.250");
  // A plain number added to a time stamp counts days: 0.75 is 18 hours, so 23:30 on the leap day
  // becomes 17:30 on March 1. Subtracting the two stamps gives the 0.75 back as a number.
  Variant later = ts + Variant(0.75);
  EXPECT_TRUE(VarIsSQLTimeStamp(later));
  EXPECT_EQ(VarToStr(later), u"03/01/2024 17:30:00.250");
  EXPECT_EQ(VarToStr(later - ts), u"0.75");
  EXPECT_EQ(VarAsType(ts, varDate).AsDateTime().Value, EncodeDateTime(2024, 2, 29, 23, 30, 0, 250).Value);
  EXPECT_TRUE(VarIsSQLTimeStamp(VarAsType(Variant(EncodeDate(2000, 1, 1)), VarSQLTimeStamp())));
  EXPECT_THROW(VarSQLTimeStampCreate(u"02/30/2024"), EConvertError);
  EXPECT_EQ(SQLTimeStampToDateTime(NullSQLTimeStamp).Value, 0.0);
  // A record filled in by hand can hold an impossible date, so the range check has to happen in
  // the conversion: month 13 must be refused.
  TSQLTimeStamp bad{2024, 13, 1, 0, 0, 0, 0};
  EXPECT_THROW(SQLTimeStampToDateTime(bad), EConvertError);
}

TEST(Variants, Arrays) {
  // Bounds are given as a low and high pair, both inclusive, so this array has the three elements
  // 1 to 3. Dimensions are counted from 1 in the bound functions.
  Variant a = VarArrayCreate({1, 3}, varInteger);
  EXPECT_EQ(VarType(a), varArray | varInteger);
  EXPECT_TRUE(VarIsArray(a));
  EXPECT_EQ(VarArrayDimCount(a), 1);
  EXPECT_EQ(VarArrayLowBound(a, 1), 1);
  EXPECT_EQ(VarArrayHighBound(a, 1), 3);
  // Storing converts to the element kind with the usual rounding, so 2.5 becomes 2.
  VarArrayPut(a, Variant(2.5), 3);
  EXPECT_EQ(VarArrayGet(a, 3).AsInteger(), 2);
  EXPECT_THROW(VarArrayGet(a, 0), EVariantBadIndexError);
  EXPECT_THROW(VarArrayPut(a, Variant(1), 4), EVariantBadIndexError);
  EXPECT_THROW(VarArrayPut(a, Variant(u"x"), 1), EConvertError);
  EXPECT_THROW(VarArrayLowBound(a, 2), EVariantBadIndexError);
  // The second argument is the new high bound, not an element count. The added element already has
  // the kind of the array.
  VarArrayRedim(a, 4);
  EXPECT_EQ(VarArrayHighBound(a, 1), 4);
  EXPECT_EQ(VarType(VarArrayGet(a, 4)), varInteger);

  Variant v = VarArrayOf({1, u"two", Variant::Null()});
  // 0x200C combines the array flag 0x2000 with 12, the code of varVariant, which lets each element
  // keep its own kind.
  EXPECT_EQ(VarType(v), 0x200C);
  EXPECT_EQ(VarArrayHighBound(v, 1), 2);
  EXPECT_EQ(VarType(VarArrayGet(v, 1)), varUString);
  EXPECT_TRUE(VarIsNull(VarArrayGet(v, 2)));

  Variant bytes = VarArrayFromBytes(TBytes{1, 2, 3});
  EXPECT_EQ(VarType(bytes), 8209);
  Variant shared = bytes;
  // The lock gives a pointer to the raw elements. Writing through it must change this variant
  // only, so the copy taken just before has to keep its first byte 1.
  static_cast<uint8_t*>(VarArrayLock(bytes))[0] = 9;
  EXPECT_EQ(VarArrayToBytes(bytes), (TBytes{9, 2, 3}));
  EXPECT_EQ(VarArrayToBytes(shared), (TBytes{1, 2, 3}));
  // An array of variants is accepted too: its elements are converted to bytes one by one, even
  // from text.
  EXPECT_EQ(VarArrayToBytes(VarArrayOf({4, u"5"})), (TBytes{4, 5}));
  EXPECT_THROW(VarArrayCreate({0, 1}, varNull), EVariantInvalidArgError);
  EXPECT_THROW(VarArrayGet(Variant(1), 0), EVariantInvalidArgError);
}

namespace {

// A publishable type holding a pair of integers, registered by the test like a foundation type.
struct TPair {
  int32_t X = 0, Y = 0;
};

// A variant of this type carries a pointer to a heap-allocated TPair that it owns. The methods
// read that pointer without a check, so SetCustom must be given a TPair together with this type's
// code.
class TPairVariantType : public TPublishableVariantType {
  QX_CLASS(TPairVariantType, TPublishableVariantType)
 public:
  String GetName() const override { return u"TestPair"; }
  void Clear(Variant& v) const override { delete static_cast<TPair*>(v.CustomData()); }
  void Copy(Variant& dest, const Variant& source, bool) const override {
    // The copy gets a TPair of its own. If both variants held one pointer, Clear would delete it
    // twice.
    dest.SetCustom(GetVarType(), new TPair(*static_cast<TPair*>(source.CustomData())));
  }
  bool IsClear(const Variant& v) const override {
    auto* p = static_cast<TPair*>(v.CustomData());
    return p->X == 0 && p->Y == 0;
  }
  void CastTo(Variant& dest, const Variant& source, TVarType type) const override {
    auto* p = static_cast<TPair*>(source.CustomData());
    // Text is the only supported target. VarToStr relies on this cast, and any other type code
    // ends in a cast error.
    if (type != varUString) RaiseCastError(GetVarType(), type);
    dest = Variant(IntToStr(p->X) + u"," + IntToStr(p->Y));
  }
  // Returning false reports an unknown name. The test below expects VarGetProperty to turn that
  // into EVariantInvalidOpError.
  bool GetProperty(Variant& dest, const Variant& v, const String& name) const override {
    auto* p = static_cast<TPair*>(v.CustomData());
    if (SameText(name, u"X")) dest = Variant(p->X);
    else if (SameText(name, u"Y")) dest = Variant(p->Y);
    else return false;
    return true;
  }
  bool SetProperty(Variant& v, const String& name, const Variant& value) const override {
    auto* p = static_cast<TPair*>(v.CustomData());
    // AsInteger converts the value, so a text such as 4 is accepted. If the conversion throws, the
    // pair stays unchanged.
    if (SameText(name, u"X")) p->X = value.AsInteger();
    else if (SameText(name, u"Y")) p->Y = value.AsInteger();
    else return false;
    return true;
  }
};

}  // namespace

TEST(Variants, CustomTypeRegistry) {
  // Start-up registers FMTBcd and the SQL time stamp first, in that order.
  EXPECT_EQ(VarFMTBcd(), 0x010F);
  // Codes are handed out in order of registration, so a type registered earlier at start-up would
  // shift both expected numbers.
  EXPECT_EQ(VarSQLTimeStamp(), 0x0110);
  EXPECT_EQ(FindCustomVariantType(u"fmtbcd"), FindCustomVariantType(VarFMTBcd()));
  EXPECT_EQ(VarTypeAsText(VarSQLTimeStamp()), u"SQLTimeStamp");

  // The static variable makes the registration happen once per process, even if the test is run
  // repeatedly. The registry takes over the type object.
  static const TVarType code = RegisterCustomVariantType(std::make_unique<TPairVariantType>());
  EXPECT_GT(code, 0x0110);
  Variant v;
  // The variant now owns the new pair, which is released through Clear of the registered type.
  v.SetCustom(code, new TPair{0, 0});
  EXPECT_TRUE(VarIsClear(v));
  VarSetProperty(v, u"x", Variant(u"4"));
  Variant copy = v;  // a copy of its own
  VarSetProperty(copy, u"Y", Variant(5));
  EXPECT_EQ(VarGetProperty(v, u"X").AsInteger(), 4);
  EXPECT_EQ(VarToStr(v), u"4,0");
  EXPECT_EQ(VarToStr(copy), u"4,5");
  EXPECT_THROW(VarGetProperty(v, u"Z"), EVariantInvalidOpError);
  EXPECT_THROW(VarGetProperty(Variant(1), u"X"), EVariantInvalidOpError);
  EXPECT_THROW(VarAsType(v, varInteger), EVariantTypeCastError);
  EXPECT_THROW(VarAsType(Variant(1), code), EVariantTypeCastError);
  // The type defines no arithmetic and no comparison: addition fails as a cast, comparison as an
  // invalid operation.
  EXPECT_THROW(v + Variant(1), EVariantTypeCastError);
  EXPECT_THROW(VarCompareValue(v, copy), EVariantInvalidOpError);
}

TEST(Variants, FormatWritesVariantsAsText) {
  TFormatSettingsScope pin(PinnedSettings(u','));
  EXPECT_EQ(Format(u"%s|%5s|%s|%s", {Variant(12), Variant(u"ab"), Variant::Null(), Variant(1.5)}), u"12|   ab||1,5");
  // The precision limits the text length, not the decimals: the first three characters of -0,125
  // are kept.
  EXPECT_EQ(Format(u"%.3s", {VarFMTBcdCreate(u"-0,125")}), u"-0,");
  // A variant counts as text for Format, so %d refuses it even when it holds an integer.
  EXPECT_THROW(Format(u"%d", {Variant(1)}), EConvertError);
  // Settings passed to the call take precedence over the pinned comma.
  EXPECT_EQ(Format(u"%s", {Variant(2.5)}, TFormatSettings::Invariant()), u"2.5");
}

// Integers and floats held in the variant take a short way through casts, comparisons and
// arithmetic; by reference the same values take the general one. Both must agree, errors too.
TEST(Variants, PlainNumbersAgreeWithTheGeneralPath) {
  struct Plain {
    TVarType Type;
    int64_t I;
    double F;
  };
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  // The values sit at the limits of their kinds. 2^53 + 1 stands beside the double 2^53 because
  // the two would look equal if the integer were first converted to double. The last value is
  // 2^63, the first double too large for int64.
  const Plain values[] = {
      {varSmallint, -32768, 0},     {varSmallint, 7, 0},      {varInteger, INT32_MAX, 0},  {varInteger, INT32_MIN, 0},
      {varInteger, 42, 0},          {varInteger, -1, 0},      {varShortInt, -128, 0},      {varByte, 255, 0},
      {varWord, 65535, 0},          {varLongWord, UINT32_MAX, 0}, {varInt64, INT64_MAX, 0}, {varInt64, INT64_MIN, 0},
      {varInt64, (int64_t{1} << 53) + 1, 0}, {varInt64, -3, 0}, {varDouble, 0, 42.5},     {varDouble, 0, -0.0},
      {varDouble, 0, 9007199254740992.0}, {varDouble, 0, 1e308}, {varDouble, 0, inf},      {varDouble, 0, nan},
      {varSingle, 0, 3.5f},         {varSingle, 0, 3.4e38f},   {varDouble, 0, 9.2233720368547758e18},
  };
  // The variable a by-reference variant reads, per kind.
  struct Cell {
    int16_t I16;
    int32_t I32;
    int8_t I8;
    uint8_t U8;
    uint16_t U16;
    uint32_t U32;
    int64_t I64;
    float F32;
    double F64;
  };
  // Stores the value in the matching field of the cell and returns it either directly or as a
  // reference to that field. The cell must outlive a by-reference result, and the result must not
  // be copied: a copy holds the plain value, and the test would then compare the short way with
  // itself.
  auto make = [](const Plain& p, Cell& c, bool byRef) -> Variant {
    void* ref = nullptr;
    Variant v;
    switch (p.Type) {
      case varSmallint: v = Variant(c.I16 = static_cast<int16_t>(p.I)); ref = &c.I16; break;
      case varInteger: v = Variant(c.I32 = static_cast<int32_t>(p.I)); ref = &c.I32; break;
      case varShortInt: v = Variant(c.I8 = static_cast<int8_t>(p.I)); ref = &c.I8; break;
      case varByte: v = Variant(c.U8 = static_cast<uint8_t>(p.I)); ref = &c.U8; break;
      case varWord: v = Variant(c.U16 = static_cast<uint16_t>(p.I)); ref = &c.U16; break;
      case varLongWord: v = Variant(c.U32 = static_cast<uint32_t>(p.I)); ref = &c.U32; break;
      case varInt64: v = Variant(c.I64 = p.I); ref = &c.I64; break;
      case varSingle: v = Variant(c.F32 = static_cast<float>(p.F)); ref = &c.F32; break;
      default: v = Variant(c.F64 = p.F); ref = &c.F64; break;
    }
    return byRef ? Variant::ByRef(p.Type, ref) : v;
  };
  // A result as text: its kind and value (or the error), exact for floats.
  auto outcome = [](const std::function<Variant()>& fn) -> std::string {
    // A thrown exception becomes text as well, so two failures agree only if both class and
    // message match.
    try {
      const Variant r = fn();
      std::string text = std::to_string(VarType(r)) + ":";
      if (VarType(r) == varDouble || VarType(r) == varSingle) {
        char buf[40];
        // Hexadecimal floating-point output loses no bits and tells -0.0 from 0.0, which rounded
        // decimal text might hide.
        std::snprintf(buf, sizeof buf, "%a", r.AsDouble());
        return text + buf;
      }
      return text + Utf8Encode(VarToStr(r));
    } catch (const Exception& e) {
      return Utf8Encode(e.ClassName() + u": " + e.GetMessage());
    }
  };
  for (const Plain& pa : values) {
    Cell ca{}, ra{};
    const Variant a = make(pa, ca, false), aRef = make(pa, ra, true);
    for (TVarType type : {varInt64, varDouble, varInteger})
      EXPECT_EQ(outcome([&] { return VarAsType(a, type); }), outcome([&] { return VarAsType(aRef, type); }))
          << VarType(a) << " as " << type;
    // The accessors read a plain number inline.
    EXPECT_EQ(outcome([&] { return Variant(a.AsInt64()); }), outcome([&] { return Variant(aRef.AsInt64()); }))
        << VarType(a) << " AsInt64";
    // The result is wrapped in a Variant again so that outcome can describe it, or the exception
    // raised for a value such as the int64 maximum.
    EXPECT_EQ(outcome([&] { return Variant(a.AsInteger()); }), outcome([&] { return Variant(aRef.AsInteger()); }))
        << VarType(a) << " AsInteger";
    EXPECT_EQ(outcome([&] { return Variant(a.AsDouble()); }), outcome([&] { return Variant(aRef.AsDouble()); }))
        << VarType(a) << " AsDouble";
    // Each value meets every other and itself, 529 pairs in all, so both operand orders are
    // covered.
    for (const Plain& pb : values) {
      // The second operand has cells of its own, so aRef keeps reading its own value while b
      // changes.
      Cell cb{}, rb{};
      const Variant b = make(pb, cb, false), bRef = make(pb, rb, true);
      EXPECT_EQ(VarCompareValue(a, b), VarCompareValue(aRef, bRef)) << Utf8Encode(VarToStr(a) + u" ? " + VarToStr(b));
      // Overflow has to match too: the int64 maximum plus 42 must raise the same error on both
      // ways.
      for (TVarOp op : {TVarOp::opAdd, TVarOp::opSubtract, TVarOp::opMultiply})
        EXPECT_EQ(outcome([&] { return VarOp(a, b, op); }), outcome([&] { return VarOp(aRef, bRef, op); }))
            << Utf8Encode(VarToStr(a) + u" " + GetEnumName(op) + u" " + VarToStr(b));
    }
  }
}
