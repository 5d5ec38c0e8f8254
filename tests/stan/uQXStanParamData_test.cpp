#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "RtlBcd.h"
#include "RtlDateTime.h"
#include "RtlExcept.h"
#include "RtlVarCustom.h"
#include "uQXStanError.h"
#include "uQXStanParam.h"

using namespace Quonix;
using enum TFieldType;

namespace {

int QXCodeOf(const std::function<void()>& AAction) {
  try {
    AAction();
  } catch (const EQXException& e) {
    return e.GetQXCode();
  }
  return 0;
}

std::vector<uint8_t> Bytes(std::initializer_list<int> AList) {
  std::vector<uint8_t> result;
  for (int b : AList) result.push_back(static_cast<uint8_t>(b));
  return result;
}

struct TRoundTrip {
  TFieldType Type;
  TQXDataType QXType;
  std::vector<uint8_t> Buffer;
  int32_t Size;  // GetDataSize after SetData
  size_t Written;  // bytes GetData writes (terminator included)
};

}  // namespace

// SetData -> GetData gives back the same bytes with the size of the form, per field type.
TEST(QXParamNative, RoundTripsPerFieldType) {
  TBcd bcd = StrToBcd(u"-12.5", u'.');
  std::vector<uint8_t> bcdBytes(sizeof(TBcd));
  std::memcpy(bcdBytes.data(), &bcd, sizeof(TBcd));
  TSQLTimeStamp ts{2024, 2, 29, 13, 14, 15, 678};
  std::vector<uint8_t> tsBytes(sizeof ts);
  std::memcpy(tsBytes.data(), &ts, sizeof ts);
  double dt = 730486.0 * 86400000.0;  // 2001-01-01 00:00:00
  std::vector<uint8_t> dtBytes(8);
  std::memcpy(dtBytes.data(), &dt, 8);
  using Q = TQXDataType;
  const std::vector<TRoundTrip> cases = {
      {ftString, Q::dtUnknown, Bytes({'a', 'b', 'c', 0}), 3, 4},
      {ftFixedChar, Q::dtUnknown, Bytes({'x', 0}), 1, 2},
      {ftMemo, Q::dtUnknown, Bytes({'a', 'b', 0}), 2, 2},
      {ftWideString, Q::dtUnknown, Bytes({'a', 0, 'b', 0, 'c', 0, 0, 0}), 6, 8},
      {ftWideMemo, Q::dtUnknown, Bytes({'a', 0, 0xA9, 0x03, 0, 0}), 4, 4},
      {ftShortint, Q::dtUnknown, Bytes({0x80}), 1, 1},
      {ftByte, Q::dtUnknown, Bytes({0xFF}), 1, 1},
      {ftSmallint, Q::dtUnknown, Bytes({0x00, 0x80}), 2, 2},
      {ftWord, Q::dtUnknown, Bytes({0xFF, 0xFF}), 2, 2},
      {ftBoolean, Q::dtUnknown, Bytes({1, 0}), 2, 2},
      {ftInteger, Q::dtUnknown, Bytes({0x00, 0x00, 0x00, 0x80}), 4, 4},
      {ftLongWord, Q::dtUnknown, Bytes({0xFF, 0xFF, 0xFF, 0xFF}), 4, 4},
      {ftSingle, Q::dtUnknown, Bytes({0x00, 0x00, 0xC0, 0x3F}), 4, 4},
      {ftDate, Q::dtUnknown, Bytes({0x76, 0x25, 0x0B, 0x00}), 4, 4},  // 730486: 2001-01-01
      {ftTime, Q::dtUnknown, Bytes({0x10, 0x27, 0x00, 0x00}), 4, 4},  // 10 s
      {ftLargeint, Q::dtUnknown, Bytes({1, 2, 3, 4, 5, 6, 7, 0x88}), 8, 8},
      {ftFloat, Q::dtUnknown, Bytes({0, 0, 0, 0, 0, 0, 0xF8, 0x3F}), 8, 8},
      {ftCurrency, Q::dtUnknown, Bytes({0x10, 0x27, 0, 0, 0, 0, 0, 0}), 8, 8},
      {ftDateTime, Q::dtUnknown, dtBytes, 8, 8},
      {ftDateTime, Q::dtDateTimeStamp, tsBytes, 16, 16},
      {ftTimeStamp, Q::dtUnknown, tsBytes, 16, 16},
      {ftFMTBcd, Q::dtUnknown, bcdBytes, 34, 34},
      {ftBytes, Q::dtUnknown, Bytes({0, 1, 0, 2}), 4, 4},
      {ftBlob, Q::dtUnknown, Bytes({'z', 0, 'y'}), 3, 3},
  };
  for (const TRoundTrip& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Type));
    TQXParams params;
    TQXParam* p = params.Add();
    p->SetDataType(c.Type);
    p->SetQXDataType(c.QXType);
    // Text forms are given as zero-terminated buffers, read with length -1.
    bool text = TFieldTypes{ftString, ftFixedChar, ftMemo, ftWideString, ftWideMemo}.Contains(c.Type);
    p->SetData(c.Buffer.data(), text ? -1 : static_cast<int32_t>(c.Buffer.size()));
    EXPECT_EQ(p->GetDataSize(), c.Size);
    std::vector<uint8_t> out(c.Buffer.size() + 8, 0xEE);
    p->GetData(out.data());
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + c.Written),
              std::vector<uint8_t>(c.Buffer.begin(), c.Buffer.begin() + c.Written));
    EXPECT_EQ(out[c.Written], 0xEE) << "GetData wrote past its form";
  }
}

TEST(QXParamNative, TextLengthsAndZeroTerminatedInput) {
  TQXParams params;
  TQXParam* p = params.Add();
  p->SetDataType(ftString);
  p->SetData("hello\0junk", 0);
  EXPECT_EQ(p->GetAsString(), u"hello");
  EXPECT_EQ(p->GetDataLength(), 5);
  p->SetDataType(ftWideString);
  p->SetAsString(u"abc");
  EXPECT_EQ(p->GetDataLength(), 3);
  EXPECT_EQ(p->GetDataSize(), 6);
  p->SetDataType(ftBytes);
  p->SetData("", 0);
  EXPECT_EQ(p->GetAsVariant().VarType(), varArray | varByte);
  EXPECT_EQ(p->GetDataSize(), 0);
  p->SetData(nullptr, 4);
  EXPECT_TRUE(p->GetIsNull());
}

TEST(QXParamNative, DateTimeFormIsMillisecondsSinceDayOne) {
  TQXParams params;
  TQXParam* p = params.Add();
  p->SetDataType(ftDateTime);
  double ms = 730486.0 * 86400000.0;
  p->SetData(&ms, 8);
  EXPECT_EQ(p->GetAsDateTime().Value, EncodeDate(2001, 1, 1).Value);
  p->SetAsDateTime(EncodeDate(1, 1, 1));
  double out = 0;
  p->GetData(&out);
  EXPECT_EQ(out, 86400000.0);
}

TEST(QXParamNative, SetDataRetypesAsTheTypedSetters) {
  TQXParams params;
  TQXParam* p = params.Add();
  p->SetDataType(ftAutoInc);
  int32_t i = 7;
  p->SetData(&i, 4);
  EXPECT_EQ(p->GetDataType(), ftInteger);
  p->SetDataType(ftFloat);
  p->SetQXDataType(TQXDataType::dtSingle);
  float f = 1.5f;
  p->SetData(&f, 4);
  EXPECT_EQ(p->GetDataType(), ftSingle);
  EXPECT_EQ(p->GetAsFloat(), 1.5);
  p->SetDataType(ftSmallint);
  p->SetQXDataType(TQXDataType::dtSByte);
  int8_t sb = -3;
  p->SetData(&sb, 1);
  EXPECT_EQ(p->GetAsInteger(), -3);
}

// Narrowing a value that does not fit the form raises 43 instead of wrapping.
TEST(QXParamNative, IntegerFormsRaise43WhenTheValueDoesNotFit) {
  struct TCase {
    TFieldType Type;
    int64_t Value;
    int Code;
  };
  const TCase cases[] = {{ftShortint, 127, 0},  {ftShortint, 128, 43}, {ftShortint, -129, 43},
                         {ftByte, 255, 0},      {ftByte, 256, 43},     {ftByte, -1, 43},
                         {ftSmallint, -32768, 0}, {ftSmallint, 40000, 43}, {ftWord, 65535, 0},
                         {ftWord, 65536, 43}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Type) * 1000000 + c.Value);
    TQXParams params;
    TQXParam* p = params.Add();
    p->SetDataType(c.Type);
    p->SetAsVariant(Variant(static_cast<int32_t>(c.Value)));
    uint8_t out[8] = {};
    EXPECT_EQ(QXCodeOf([&] { p->GetData(out); }), c.Code);
  }
}

TEST(QXParamNative, BCDFormFromCurrencyAndOverflow) {
  TQXParams params;
  TQXParam* p = params.Add();
  p->SetAsBCD(Currency::FromRaw(-125000));
  TBcd out;
  p->GetData(&out);
  EXPECT_EQ(BcdToStr(out, u'.'), u"-12.5");
  TBcd huge = StrToBcd(u"1000000000000000000000000", u'.');
  EXPECT_THROW(p->SetData(&huge, 34), EOverflow);
  EXPECT_EQ(p->GetAsCurrency().Value, -125000);
}

TEST(QXParamNative, UntypedAndUnsupportedTypesRaiseDatabaseErrors) {
  TQXParams params;
  TQXParam* p = params.Add();
  p->SetName(u"P1");
  uint8_t out[8];
  EXPECT_THROW(p->GetDataLength(), EDatabaseError);
  p->SetDataType(ftVariant);
  EXPECT_THROW(p->GetData(out), EDatabaseError);
  EXPECT_THROW(p->SetData(out, 1), EDatabaseError);
}

TEST(QXParamTyped, SettersTypeAndGettersReadNullAsZero) {
  TQXParams params;
  TQXParam* p = params.Add();
  p->SetAsLongWord(0xFFFFFFFFu);
  EXPECT_EQ(p->GetDataType(), ftLongWord);
  EXPECT_EQ(p->GetAsVariant().VarType(), varInteger);
  EXPECT_EQ(p->GetAsLongWord(), 0xFFFFFFFFu);
  p->SetAsBoolean(true);
  EXPECT_EQ(p->GetAsString(), u"True");
  EXPECT_EQ(p->GetAsAnsiString(), "True");
  p->Clear();
  EXPECT_EQ(p->GetAsString(), u"");
  EXPECT_EQ(p->GetAsInteger(), 0);
  EXPECT_EQ(p->GetAsFloat(), 0.0);
  EXPECT_FALSE(p->GetAsBoolean());
  p->SetDataType(ftFixedWideChar);
  p->SetAsString(u"w");
  EXPECT_EQ(p->GetDataType(), ftFixedWideChar);
  p->SetAsAnsiString("a");
  EXPECT_EQ(p->GetDataType(), ftString);
  p->SetAsWideString(u"ω");
  EXPECT_EQ(p->GetDataType(), ftWideString);
  EXPECT_EQ(p->GetAsVariant().VarType(), varUString);
  p->SetAsByteStr(AnsiString("a\0b", 3));
  EXPECT_EQ(p->GetDataType(), ftBytes);
  EXPECT_EQ(p->GetAsByteStr(), AnsiString("a\0b", 3));
  TSQLTimeStamp ts{2020, 1, 2, 3, 4, 5, 6};
  p->SetDataType(ftOraTimeStamp);
  p->SetAsSQLTimeStamp(ts);
  EXPECT_EQ(p->GetDataType(), ftOraTimeStamp);
  EXPECT_EQ(p->GetAsSQLTimeStamp().Fractions, 6u);
  // Indexed forms address their own element only.
  p->SetArraySize(3);
  p->SetAsIntegers(2, 9);
  EXPECT_EQ(p->GetAsIntegers(2), 9);
  EXPECT_TRUE(p->GetIsNulls(1));
  EXPECT_EQ(QXCodeOf([&] { p->SetAsIntegers(3, 1); }), 707);
}

TEST(QXParamTyped, ByteValuesAreSizeChecked) {
  TQXParams params;
  TQXParam* p = params.Add();
  p->SetSize(3);
  p->SetAsByteStr("abc");
  EXPECT_EQ(QXCodeOf([&] { p->SetBytesValue(-1, "abcd", 4); }), 704);
  EXPECT_EQ(p->GetAsByteStr(), "abc");
  p->SetDataType(ftBlob);
  p->SetAsVariant(Variant(int32_t{12345}));
  char buf[8] = {};
  p->GetBytesValue(-1, buf);
  EXPECT_STREQ(buf, "12345");
}
