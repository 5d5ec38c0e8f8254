#include "RtlBcd.h"

#include <gtest/gtest.h>

#include "RtlString.h"

using namespace Quonix;

namespace {
TBcd B(const char16_t* s) { return StrToBcd(s, u'.'); }
String T(const TBcd& b) { return BcdToStr(b, u'.'); }
}  // namespace

// Operands of 1 to 38 digits with mixed signs and scales; results checked against an
// arbitrary-precision reference.
TEST(Bcd, ExactArithmeticTable) {
  struct { const char16_t* a; char16_t op; const char16_t* b; const char16_t* r; } cases[] = {
      {u"0.7", u'-', u"-0.00000000000045908", u"0.70000000000045908"},
      {u"-4.1", u'*', u"913909960308246281948219935.1", u"-3747030837263809755987701733.91"},
      {u"-937", u'+', u"-6754323.19487574911862", u"-6755260.19487574911862"},
      {u"-6.018", u'-', u"4971.1471049746507529170", u"-4977.165104974650752917"},
      {u"-3667.1", u'*', u"-7684656321223307924402685995.28907866", u"28180403195557992489577089813324.580354086"},
      {u"-303.137", u'+', u"2.928", u"-300.209"},
      {u"-6396245", u'-', u"-0.000000057741215", u"-6396244.999999942258785"},
      {u"-903852.80", u'*', u"0.00952538", u"-8609.541384064"},
      {u"6933.63387", u'+', u"0.00000044", u"6933.63387044"},
      {u"-45513.13735", u'-', u"0.000000000000002", u"-45513.137350000000002"},
      {u"-3372651676.1", u'*', u"997299752", u"-3363544680156914327.2"},
      {u"418263304348", u'+', u"-3620579868282.88072902", u"-3202316563934.88072902"},
      {u"-5805.888718033", u'-', u"0.0000000009801759", u"-5805.8887180339801759"},
      {u"-27887838483.726", u'*', u"-7613412524273167232.68", u"212321618786906742248450238635.36568"},
      {u"951505877.065894", u'+', u"7.1440242", u"951505884.2099182"},
      {u"-52889751.40261401", u'-', u"-5170586492083.12", u"5170533602331.71738599"},
      {u"44834782450.400088", u'*', u"-16.78684335326502", u"-752634469772.58188347842009532176"},
      {u"6201684934.07224704", u'+', u"-80435205617483380141269060.4431982965", u"-80435205617483373939584126.3709512565"},
      {u"0.8086828890931002516", u'-', u"-0.00000000000000000083", u"0.80868288909310025243"},
      {u"-488181.74143337761740", u'*', u"0.2499207074", u"-122006.72615879362411193454876"},
      {u"-484777.183417047187463", u'+', u"54.5298", u"-484722.653617047187463"},
      {u"27760207764.26565150556", u'-', u"-2451669156404", u"2479429364168.26565150556"},
      {u"-93468535606883.106792470", u'*', u"-944446347861221387.8375762833125", u"88276017093857280220664963246045.353735770045861656875"},
      {u"-44930666836450749.5288314", u'+', u"1020679701687731.3228171800239", u"-43909987134763018.2060142199761"},
      {u"4486111489364390.084745378", u'-', u"-0.0000000000010", u"4486111489364390.084745378001"},
      {u"514365.37056563048137343373", u'*', u"-3792376092603092.600", u"-1950666934196027503151.450959249138879153398"},
      {u"51253287046557210.1415618365", u'+', u"-17358735570636060710431955.45", u"-17358735519382773663874745.3084381635"},
      {u"-940910317764672720.4293557591", u'-', u"5107.8852611", u"-940910317764677828.3146168591"},
      {u"-46772326793814449454437.323324", u'*', u"888317010737504310.39931582", u"-41548653522718930852005462127483603628060.71884172818568"},
      {u"299530552034093056529413078716", u'+', u"31264644604956605366306261169572.2008", u"31564175156990698422835674248288.2008"},
      {u"4995822542821167342.075096192396", u'-', u"0.000000906826512330", u"4995822542821167342.07509528556948767"},
      {u"-3169784649366578720097737972761.1", u'*', u"2880021581086201913274.23", u"-9129048197571506195459527159168471599936251396254576.453"},
      {u"92594724873949.8355032624562418057", u'+', u"-0.03654659", u"92594724873949.7989566724562418057"},
      {u"-93290484495003249668502739000095.41", u'-', u"24.9235972203271", u"-93290484495003249668502739000120.3335972203271"},
      {u"740085997987320008062320109.83263898", u'*', u"-0.0000314078066717", u"-23244477945217902121222.635334982635326461482866"},
      {u"430154048684431802433253659368778.006", u'+', u"29919220011925.200020", u"430154048684431802463172879380703.20602"},
      {u"15381613331001471213455640544055987.49", u'-', u"-0.0000000000061", u"15381613331001471213455640544055987.4900000000061"},
      {u"-2931942608340057172795849243372117815.5", u'*', u"-305344688263728990595827.85", u"895253101750739219911932590286848513563911233245357052956061.675"},
      {u"1", u'/', u"8", u"0.125"},
      {u"-7.5", u'/', u"0.25", u"-30"},
      {u"123456789012345678901234567890.12345678", u'/', u"0.00000002", u"6172839450617283945061728394506172839"},
      {u"99999999999999999999999999999999999999", u'/', u"9", u"11111111111111111111111111111111111111"},
  };
  for (auto& c : cases) {
    TBcd a = B(c.a), b = B(c.b), r;
    switch (c.op) {
      case u'+': BcdAdd(a, b, r); break;
      case u'-': BcdSubtract(a, b, r); break;
      case u'*': BcdMultiply(a, b, r); break;
      default: BcdDivide(a, b, r); break;
    }
    EXPECT_EQ(T(r), c.r) << Utf8Encode(c.a) << " " << char(c.op) << " " << Utf8Encode(c.b);
  }
  EXPECT_EQ(T(B(u"0.1") + B(u"0.2")), u"0.3");
  EXPECT_EQ(BcdCompare(B(u"0.1") + B(u"0.2"), B(u"0.3")), 0);
  EXPECT_EQ(T(B(u"99999999999999999999999999999999999999") + B(u"0.00000000000000000000000001")),
            u"99999999999999999999999999999999999999.00000000000000000000000001");
}

TEST(Bcd, LimitsRoundingAndDivision) {
  String sixtyFour(64, u'9');
  EXPECT_EQ(T(B(sixtyFour.c_str())), sixtyFour);
  EXPECT_THROW(B(sixtyFour.c_str()) + B(u"1"), EBcdOverflowException);
  EXPECT_THROW(B((sixtyFour + u"9").c_str()), EBcdOverflowException);
  // A product beyond 64 digits keeps 64, rounding the fraction half away from zero.
  TBcd p = B(u"1234567890123456789012345678901.2345678901") * B(u"9876543210987654321098765432.1098765432");
  EXPECT_EQ(T(p), u"12193263113702179522618503273386678859437354061953487120874.22388");
  EXPECT_THROW(B(u"1e5"), EBcdException);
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
  EXPECT_EQ(b.Precision, 4);
  EXPECT_EQ(b.SignSpecialPlaces, 2);
  EXPECT_EQ(b.Fraction[0], 0x12);
  EXPECT_EQ(b.Fraction[1], 0x50);
  EXPECT_EQ(BcdPrecision(b), 4);
  EXPECT_EQ(BcdScale(b), 2);
  b = B(u"-0.05");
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
  bad.Fraction[0] = 0xA0;
  EXPECT_THROW(T(bad), EBcdException);

  TFormatSettings fs = TFormatSettings::Invariant();
  EXPECT_EQ(FormatBcd(u"#,##0.00", B(u"-12345678901234567890.125"), fs), u"-12,345,678,901,234,567,890.13");
  EXPECT_EQ(FormatBcd(u"", B(u"1.50"), fs), u"1.5");
}

TEST(Bcd, CompareNormalizeAndConversions) {
  struct { const char16_t* a; const char16_t* b; int r; } cmp[] = {
      {u"1.5", u"1.50", 0}, {u"-0", u"0", 0},   {u"-1", u"0.1", -1}, {u"-2", u"-10", 1},
      {u"0.001", u"0.0009", 1}, {u"100", u"99.999", 1}, {u"-0.5", u"-0.50001", 1}};
  for (auto& c : cmp) {
    EXPECT_EQ(BcdCompare(B(c.a), B(c.b)), c.r) << Utf8Encode(c.a) << " " << Utf8Encode(c.b);
    EXPECT_EQ(BcdCompare(B(c.b), B(c.a)), -c.r);
  }
  TBcd n;
  ASSERT_TRUE(NormalizeBcd(B(u"-12.345"), n, 10, 2));
  EXPECT_EQ(n.Precision, 10);
  EXPECT_EQ(BcdScale(n), 2);
  EXPECT_EQ(T(n), u"-12.35");
  EXPECT_FALSE(NormalizeBcd(B(u"123.4"), n, 4, 2));
  ASSERT_TRUE(NormalizeBcd(B(u"99.996"), n, 5, 2));
  EXPECT_EQ(T(n), u"100");

  Currency c;
  ASSERT_TRUE(BcdToCurr(B(u"-1.23455"), c));
  EXPECT_EQ(c.Value, -12346);
  ASSERT_TRUE(BcdToCurr(B(u"2.00005"), c));
  EXPECT_EQ(c.Value, 20000);
  EXPECT_FALSE(BcdToCurr(B(u"922337203685478"), c));
  ASSERT_TRUE(CurrToBCD(Currency::FromRaw(-12345), n, 32, 4));
  EXPECT_EQ(T(n), u"-1.2345");
  ASSERT_TRUE(CurrToBCD(Currency::FromRaw(12355), n, 10, 2));
  EXPECT_EQ(T(n), u"1.24");
  EXPECT_FALSE(CurrToBCD(Currency::FromRaw(1000000), n, 3, 2));

  for (double d : {0.1, -123.456, 1e-20, 6.02214076e23, 0.0}) EXPECT_EQ(BcdToDouble(DoubleToBcd(d)), d);
  EXPECT_EQ(T(DoubleToBcd(0.1)), u"0.1");
  EXPECT_EQ(T(DoubleToBcd(1e20)), u"100000000000000000000");
  EXPECT_THROW(DoubleToBcd(1e70), EBcdOverflowException);
  EXPECT_EQ(T(DoubleToBcd(1e-70)), u"0");
  EXPECT_EQ(T(IntegerToBcd(INT64_MIN)), u"-9223372036854775808");
  EXPECT_EQ(BcdToInt64(B(u"-9223372036854775808.9")), INT64_MIN);
  EXPECT_EQ(BcdToInt64(B(u"12.99")), 12);
  EXPECT_THROW(BcdToInt64(B(u"9223372036854775808")), EBcdOverflowException);
}
