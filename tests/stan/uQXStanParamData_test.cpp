/*
 * Exercises how a TQXParam stores, converts and hands back values, and how TQXParams reads its
 * older binary stream format. Values go in through SetData, the typed setters or the raw blob
 * calls and are checked through GetData, the typed getters, the reported sizes and the type of the
 * held variant. A test usually reuses one parameter, so the type and value left by one step are
 * the starting state of the next and the order of statements matters. For the stream tests TLegacy
 * builds the bytes, and a TBytesStream or a TRecordingFiler carries them to the reader.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "RtlBcd.h"
#include "RtlDateTime.h"
#include "RtlExcept.h"
#include "RtlStream.h"
#include "RtlVarCustom.h"
#include "uQXStanError.h"
#include "uQXStanErrorCode_fixture.h"
#include "uQXStanParam.h"
#include "../rtl/RtlFilerFixture.h"

using namespace Quonix;
using namespace QuonixTest;
using Quonix::Testing::TRecordingFiler;
using enum TFieldType;

namespace {

// Takes ints so that a list can mix characters, zeros and values such as 0xFF; each one is cut to
// its low byte.
std::vector<uint8_t> Bytes(std::initializer_list<int> AList) {
  std::vector<uint8_t> result;
  for (int b : AList) result.push_back(static_cast<uint8_t>(b));
  return result;
}

// Size and Written differ where GetData adds a terminator that GetDataSize leaves out: wide "abc"
// has Size 6 but Written 8. The memo rows have both equal, because no terminator is written for
// them.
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
  // The number is a count of days in which 0001-01-01 is day 1, multiplied by the milliseconds of
  // a day. The ftDate row holds the same day count as a little-endian integer: 76 25 0B 00 is
  // 0x000B2576, or 730486.
  double dt = 730486.0 * 86400000.0;  // 2001-01-01 00:00:00
  std::vector<uint8_t> dtBytes(8);
  std::memcpy(dtBytes.data(), &dt, 8);
  using Q = TQXDataType;
  // Integer rows use boundary patterns, such as 0x80 and 0xFF, so that a wrong sign or width on
  // the way through would change the bytes. ftDateTime stands here twice because the QX type picks
  // its form: an 8-byte double with dtUnknown, the 16-byte time stamp record with dtDateTimeStamp.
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
    // The eight spare bytes keep out[c.Written] inside the vector even when the whole buffer is
    // written, and the 0xEE filling makes a stray write visible.
    std::vector<uint8_t> out(c.Buffer.size() + 8, 0xEE);
    p->GetData(out.data());
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + c.Written),
              std::vector<uint8_t>(c.Buffer.begin(), c.Buffer.begin() + c.Written));
    // For the memo rows this byte is where a terminator would go, so the check also proves that
    // none is added.
    EXPECT_EQ(out[c.Written], 0xEE) << "GetData wrote past its form";
  }
}

TEST(QXParamNative, TextLengthsAndZeroTerminatedInput) {
  TQXParams params;
  TQXParam* p = params.Add();
  p->SetDataType(ftString);
  // For a text type length 0 also means "read up to the terminator": five characters are taken and
  // "junk" is ignored.
  p->SetData("hello\0junk", 0);
  EXPECT_EQ(p->GetAsString(), u"hello");
  EXPECT_EQ(p->GetDataLength(), 5);
  p->SetDataType(ftWideString);
  p->SetAsString(u"abc");
  // GetDataLength counts characters and GetDataSize counts bytes, so wide "abc" gives 3 and 6.
  EXPECT_EQ(p->GetDataLength(), 3);
  EXPECT_EQ(p->GetDataSize(), 6);
  p->SetDataType(ftBytes);
  // For ftBytes, unlike text, length 0 means no bytes: the value becomes an empty byte array and
  // is not searched for a terminator.
  p->SetData("", 0);
  EXPECT_EQ(p->GetAsVariant().VarType(), varArray | varByte);
  EXPECT_EQ(p->GetDataSize(), 0);
  // A null data pointer makes the parameter null, whatever length comes with it.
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
  // The first day of year 1 must come out as one full day, 86400000, and not as 0. This pins the
  // origin of the scale, which a round trip alone would not show.
  p->SetAsDateTime(EncodeDate(1, 1, 1));
  double out = 0;
  p->GetData(&out);
  EXPECT_EQ(out, 86400000.0);
}

TEST(QXParamNative, SetDataRetypesAsTheTypedSetters) {
  TQXParams params;
  TQXParam* p = params.Add();
  // SetData may replace the declared type: ftAutoInc turns into ftInteger, just as SetAsInteger
  // would make it.
  p->SetDataType(ftAutoInc);
  int32_t i = 7;
  p->SetData(&i, 4);
  EXPECT_EQ(p->GetDataType(), ftInteger);
  p->SetDataType(ftFloat);
  // The QX type narrows the expected buffer. With dtSingle an ftFloat parameter reads a 4-byte
  // float and ends as ftSingle.
  p->SetQXDataType(TQXDataType::dtSingle);
  float f = 1.5f;
  p->SetData(&f, 4);
  EXPECT_EQ(p->GetDataType(), ftSingle);
  EXPECT_EQ(p->GetAsFloat(), 1.5);
  p->SetDataType(ftSmallint);
  // With dtSByte one signed byte is read. The byte of -3 is 0xFD, which would come back as 253 if
  // it were taken as unsigned.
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
  // Code 0 marks values that must pass. The cases sit on both sides of the limits, such as 127 and
  // 128 for ftShortint or 255 and 256 for ftByte.
  const TCase cases[] = {{ftShortint, 127, 0},  {ftShortint, 128, 43}, {ftShortint, -129, 43},
                         {ftByte, 255, 0},      {ftByte, 256, 43},     {ftByte, -1, 43},
                         {ftSmallint, -32768, 0}, {ftSmallint, 40000, 43}, {ftWord, 65535, 0},
                         {ftWord, 65536, 43}};
  for (const TCase& c : cases) {
    // Folds type and value into one number for the failure message; the values are far smaller
    // than a million, so the two stay distinguishable.
    SCOPED_TRACE(static_cast<int>(c.Type) * 1000000 + c.Value);
    TQXParams params;
    TQXParam* p = params.Add();
    p->SetDataType(c.Type);
    // The variant holds the full 32-bit value, so storing it succeeds even when it is out of range
    // for the type. The range check comes in GetData, which is why only that call is wrapped in
    // ErrorCode.
    p->SetAsVariant(Variant(static_cast<int32_t>(c.Value)));
    uint8_t out[8] = {};
    EXPECT_EQ(ErrorCode([&] { p->GetData(out); }), c.Code);
  }
}

TEST(QXParamNative, BCDFormFromCurrencyAndOverflow) {
  TQXParams params;
  TQXParam* p = params.Add();
  // Precision and scale are those of the value's own decimal text: drivers size parameters by them.
  struct {
    // Raw is the currency scaled by 10000, so 123400 is 12.34 with precision 4 and scale 2.
    // Trailing zeros do not count (10000 is "1", precision 1), nor does the zero before the point
    // (0.0005 has precision 4, scale 4).
    int64_t Raw;
    int Precision, Scale;
    const char16_t* Text;
  } const cases[] = {{123400, 4, 2, u"12.34"}, {10000, 1, 0, u"1"}, {5, 4, 4, u"0.0005"}, {-125000, 3, 1, u"-12.5"}};
  TBcd out;
  for (const auto& c : cases) {
    p->SetAsBCD(Currency::FromRaw(c.Raw));
    p->GetData(&out);
    EXPECT_EQ(BcdToStr(out, u'.'), c.Text);
    EXPECT_EQ(out.Precision, c.Precision) << Utf8Encode(c.Text);
    // The low six bits hold the number of decimal places. The mask removes the sign bit, which is
    // set for -12.5.
    EXPECT_EQ(out.SignSpecialPlaces & 0x3F, c.Scale) << Utf8Encode(c.Text);
  }
  // A 25-digit number is beyond a currency's 64-bit range. The failed SetData must leave the old
  // value alone, so the next check expects the last row of the table, -125000; reordering the rows
  // changes that expectation.
  TBcd huge = StrToBcd(u"1000000000000000000000000", u'.');
  EXPECT_THROW(p->SetData(&huge, 34), EOverflow);
  EXPECT_EQ(p->GetAsCurrency().Value, -125000);
}

TEST(QXParamNative, UntypedAndUnsupportedTypesRaiseDatabaseErrors) {
  TQXParams params;
  TQXParam* p = params.Add();
  p->SetName(u"P1");
  uint8_t out[8];
  // A new parameter has no data type yet, so even asking for its length raises.
  EXPECT_THROW(p->GetDataLength(), EDatabaseError);
  // ftVariant can be declared but has no buffer form, so both directions raise.
  p->SetDataType(ftVariant);
  EXPECT_THROW(p->GetData(out), EDatabaseError);
  EXPECT_THROW(p->SetData(out, 1), EDatabaseError);
}

TEST(QXParamTyped, SettersTypeAndGettersReadNullAsZero) {
  TQXParams params;
  TQXParam* p = params.Add();
  p->SetAsLongWord(0xFFFFFFFFu);
  EXPECT_EQ(p->GetDataType(), ftLongWord);
  // varInteger is signed, so 0xFFFFFFFF is held as the bit pattern of -1 and GetAsLongWord has to
  // turn it back into the unsigned value.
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
  // SetAsString keeps a text type that is already set, here ftFixedWideChar, whereas
  // SetAsAnsiString and SetAsWideString below replace the type with their own.
  p->SetDataType(ftFixedWideChar);
  p->SetAsString(u"w");
  EXPECT_EQ(p->GetDataType(), ftFixedWideChar);
  p->SetAsAnsiString("a");
  EXPECT_EQ(p->GetDataType(), ftString);
  p->SetAsWideString(u"ω");
  EXPECT_EQ(p->GetDataType(), ftWideString);
  EXPECT_EQ(p->GetAsVariant().VarType(), varUString);
  // The explicit length 3 keeps the zero in the middle; building the string from the bare literal
  // would stop after "a".
  p->SetAsByteStr(AnsiString("a\0b", 3));
  EXPECT_EQ(p->GetDataType(), ftBytes);
  EXPECT_EQ(p->GetAsByteStr(), AnsiString("a\0b", 3));
  TSQLTimeStamp ts{2020, 1, 2, 3, 4, 5, 6};
  // A time stamp type that is already declared survives the setter, as ftOraTimeStamp does here.
  p->SetDataType(ftOraTimeStamp);
  p->SetAsSQLTimeStamp(ts);
  EXPECT_EQ(p->GetDataType(), ftOraTimeStamp);
  EXPECT_EQ(p->GetAsSQLTimeStamp().Fractions, 6u);
  // Indexed forms address their own element only.
  p->SetArraySize(3);
  // With array size 3 the valid indexes are 0 to 2. Writing the last element leaves element 1
  // null, and index 3 raises 707.
  p->SetAsIntegers(2, 9);
  EXPECT_EQ(p->GetAsIntegers(2), 9);
  EXPECT_TRUE(p->GetIsNulls(1));
  EXPECT_EQ(ErrorCode([&] { p->SetAsIntegers(3, 1); }), 707);
}

TEST(QXParamTyped, ByteValuesAreSizeChecked) {
  TQXParams params;
  TQXParam* p = params.Add();
  p->SetSize(3);
  p->SetAsByteStr("abc");
  // Index -1 addresses the same single value as the setters without an index. Four bytes exceed
  // the size of 3, so 704 is raised before the stored "abc" is touched.
  EXPECT_EQ(ErrorCode([&] { p->SetBytesValue(-1, "abcd", 4); }), 704);
  EXPECT_EQ(p->GetAsByteStr(), "abc");
  p->SetDataType(ftBlob);
  p->SetAsVariant(Variant(int32_t{12345}));
  // Zero filling ends the text for EXPECT_STREQ, whether or not GetBytesValue writes a terminator
  // itself. The integer is delivered as its decimal text.
  char buf[8] = {};
  p->GetBytesValue(-1, buf);
  EXPECT_STREQ(buf, "12345");
}

TEST(QXParamRaw, BlobRawDataAccess) {
  TQXParams params;
  TQXParam* p = params.Add();
  p->SetDataType(ftMemo);
  // Both outputs start with values other than the expected ones, so the checks prove that
  // GetBlobRawData resets them to 0 and nullptr for a null parameter.
  int32_t length = -1;
  void* ptr = &length;
  EXPECT_FALSE(p->GetBlobRawData(length, ptr));
  EXPECT_EQ(length, 0);
  EXPECT_EQ(ptr, nullptr);
  // Filled in place through the answered pointer.
  auto* raw = static_cast<char*>(p->SetBlobRawData(3, nullptr));
  std::memcpy(raw, "xyz", 3);
  EXPECT_EQ(p->GetAsAnsiString(), "xyz");
  // Length 0 makes the parameter null and returns no pointer, even though a source is given.
  EXPECT_EQ(p->SetBlobRawData(0, "abc"), nullptr);
  EXPECT_TRUE(p->GetIsNull());
  // A non-text value is converted to text first.
  p->SetDataType(ftBlob);
  p->SetAsVariant(Variant(int32_t{42}));
  ASSERT_TRUE(p->GetBlobRawData(length, ptr));
  EXPECT_EQ(AnsiString(static_cast<char*>(ptr), length), "42");
  // Reading has a side effect: the integer held before GetBlobRawData has been replaced by its
  // text in the parameter itself.
  EXPECT_EQ(p->GetAsVariant().VarType(), varString);
  // A wide type counts characters.
  p->SetDataType(ftWideMemo);
  p->SetBlobRawData(2, u"ab");
  ASSERT_TRUE(p->GetBlobRawData(length, ptr));
  EXPECT_EQ(length, 2);
  EXPECT_EQ(p->GetAsVariant().VarType(), varUString);
  // A type that is not raw text becomes ftBlob; reading raw data of it raises 701.
  p->SetAsInteger(1);
  EXPECT_EQ(ErrorCode([&] { p->GetBlobRawData(length, ptr); }), 701);
  // Writing is allowed where reading raised 701, because the write changes the type from ftInteger
  // to ftBlob first.
  p->SetBlobRawData(1, "q");
  EXPECT_EQ(p->GetDataType(), ftBlob);
}

TEST(QXParamRaw, LoadFromStreamAndFile) {
  TQXParams params;
  TQXParam* p = params.Add();
  TBytesStream stream(TBytes{'a', 0, 'b', 0, 'c', 0, 'd', 0, 'e', 0});
  // The position is moved off the start to show that LoadFromStream takes the whole stream: all
  // five characters arrive, not just the three after byte 4. The second load needs no rewind
  // either.
  stream.SetPosition(4);
  p->LoadFromStream(&stream, ftWideMemo);
  EXPECT_EQ(p->GetDataType(), ftWideMemo);
  EXPECT_EQ(p->GetAsWideString(), u"abcde");
  p->LoadFromStream(&stream, ftBlob);
  EXPECT_EQ(p->GetDataSize(), 10);
  // As a blob the same ten bytes stay as they are, zeros included.
  EXPECT_EQ(p->GetAsAnsiString(), AnsiString("a\0b\0c\0d\0e\0", 10));
}

// ---------------------------------------------------------------------------------------------
// Legacy "Data" stream

namespace {

// Builds a legacy stream: integers little-endian, widths by version.
class TLegacy {
 public:
  // The version always takes two bytes. The count takes four bytes in version 2 and two in the
  // others.
  explicit TLegacy(int AVersion, uint32_t ACount) : FVersion(AVersion) {
    Put(static_cast<uint32_t>(AVersion), 2);
    Put(ACount, AVersion == 2 ? 4 : 2);
  }
  // Appends one record: name length, name, parameter type, field type, value length, value, null
  // flag, bound flag. An ftUnknown record has neither value length nor value. ALength, when not
  // negative, is written in place of the real size, which lets a test declare more data than
  // follows. Outside version 2 a name length has one byte and a value length two, so longer ones
  // would be cut off silently.
  TLegacy& Param(const std::string& AName, TParamType APT, TFieldType AFT, const std::string& AValue, bool ANull,
                 bool ABound, int64_t ALength = -1) {
    Put(static_cast<uint32_t>(AName.size()), FVersion == 2 ? 4 : 1);
    Raw(AName);
    Put(static_cast<uint32_t>(APT), 1);
    Put(static_cast<uint32_t>(AFT), 1);
    if (AFT != ftUnknown) {
      Put(static_cast<uint32_t>(ALength < 0 ? AValue.size() : ALength), FVersion == 2 ? 4 : 2);
      Raw(AValue);
    }
    Put(ANull, 1);
    Put(ABound, 1);
    return *this;
  }
  TLegacy& Raw(const std::string& ABytes) {
    FBytes.insert(FBytes.end(), ABytes.begin(), ABytes.end());
    return *this;
  }
  TBytes Bytes() const { return FBytes; }
  // Drops bytes from the end to imitate a truncated stream; ADrop must not exceed the number of
  // bytes built.
  TBytes Cut(size_t ADrop) const { return TBytes(FBytes.begin(), FBytes.end() - ADrop); }

 private:
  // Writes the lowest byte first: Put(7, 4) appends 07 00 00 00. ASize may be at most 4, since a
  // larger shift would exceed the width of AValue.
  void Put(uint32_t AValue, int ASize) {
    for (int i = 0; i < ASize; ++i) FBytes.push_back(static_cast<uint8_t>(AValue >> (8 * i)));
  }
  int FVersion;
  TBytes FBytes;
};

}  // namespace

TEST(QXParamsLegacyData, ReadsEveryVersion) {
  for (int version : {0, 1, 2}) {
    SCOPED_TRACE(version);
    TLegacy legacy(version, 3);
    // The length 4 passes the terminator on as part of the value; the reader must drop it and give
    // "abc".
    legacy.Param("A", TParamType::ptInput, ftString, std::string("abc\0", 4), false, true)
        .Param("N", TParamType::ptOutput, ftInteger, std::string("\x07\0\0\0", 4), false, false)
        .Param("U", TParamType::ptUnknown, ftUnknown, "", true, false);
    TBytesStream stream(legacy.Bytes());
    TQXParams params;
    // This parameter must be gone after reading: the stream replaces the collection, so the count
    // is 3 and not 4.
    params.Add()->SetName(u"old");
    params.ReadBinaryData(&stream);
    ASSERT_EQ(params.GetCount(), 3);
    TQXParam* a = params.GetItems(0);
    EXPECT_EQ(a->GetName(), u"A");
    EXPECT_EQ(a->GetParamType(), TParamType::ptInput);
    EXPECT_EQ(a->GetDataType(), ftString);
    EXPECT_EQ(a->GetAsString(), u"abc");
    EXPECT_TRUE(a->GetBound());
    EXPECT_EQ(params.GetItems(1)->GetAsInteger(), 7);
    EXPECT_EQ(params.GetItems(1)->GetParamType(), TParamType::ptOutput);
    EXPECT_FALSE(params.GetItems(1)->GetBound());
    EXPECT_TRUE(params.GetItems(2)->GetIsNull());
  }
}

TEST(QXParamsLegacyData, LongAndByteValuesStayWhole) {
  std::string longText(5000, 'x');
  std::string bytes("\x01\0\x02\0", 4);
  TLegacy legacy(2, 3);
  // The memo loses its terminator and keeps 5000 characters, while the ftBytes and ftBlob values
  // keep their zeros and all four bytes.
  legacy.Param("L", TParamType::ptInput, ftMemo, longText + '\0', false, true)
      .Param("B", TParamType::ptInput, ftBytes, bytes, false, true)
      .Param("G", TParamType::ptInput, ftBlob, bytes, false, true);
  TBytesStream stream(legacy.Bytes());
  TQXParams params;
  params.ReadBinaryData(&stream);
  EXPECT_EQ(params.GetItems(0)->GetAsAnsiString(), longText);
  EXPECT_EQ(params.GetItems(1)->GetAsByteStr(), bytes);
  EXPECT_EQ(params.GetItems(2)->GetDataSize(), 4);
}

TEST(QXParamsLegacyData, DamagedStreamsAreRejected) {
  TLegacy good(1, 1);
  good.Param("A", TParamType::ptInput, ftString, "abc", false, true);
  // The record ends with a 2-byte value length, 3 value bytes and 2 flags. Dropping 1 byte loses
  // the bound flag, 3 reach into the value, and 6 leave half of the value length.
  for (size_t drop : {1u, 3u, 6u}) {
    SCOPED_TRACE(drop);
    TBytesStream stream(good.Cut(drop));
    TQXParams params;
    EXPECT_THROW(params.ReadBinaryData(&stream), EReadError);
  }
  TLegacy oversized(2, 1);
  // Declares a value of almost 2 GiB with only three value bytes and two flags behind it. The
  // reader has to report a read error for it.
  oversized.Param("A", TParamType::ptInput, ftString, "abc", false, true, 0x7FFFFFF0);
  TBytesStream over(oversized.Bytes());
  TQXParams params;
  EXPECT_THROW(params.ReadBinaryData(&over), EReadError);
  EXPECT_EQ(params.GetCount(), 1);  // the parameters read so far stay
  // Version 3 is not one the reader knows. That is a different failure from a short stream and
  // raises EDatabaseError instead of EReadError.
  TLegacy later(3, 0);
  TBytesStream laterStream(later.Bytes());
  EXPECT_THROW(params.ReadBinaryData(&laterStream), EDatabaseError);
}

TEST(QXParamsLegacyData, DeclaredToStreamersAsReadOnlyData) {
  TQXParams params;
  params.Add()->SetName(u"current");
  TRecordingFiler writer;
  // A filer with nothing stored only records what is declared. The property must appear as
  // readable, so that old data still loads, but not as writable.
  params.DefineProperties(writer);
  ASSERT_EQ(writer.Declared.size(), 1u);
  EXPECT_EQ(writer.Declared[0].Name, u"Data");
  EXPECT_TRUE(writer.Declared[0].Binary && writer.Declared[0].Readable);
  EXPECT_FALSE(writer.Declared[0].Writable || writer.Declared[0].HasData);  // never written

  TLegacy legacy(1, 1);
  legacy.Param("OLD", TParamType::ptInput, ftInteger, std::string("\x05\0\0\0", 4), false, true);
  TRecordingFiler reader;
  // Once the filer has bytes stored under "Data", the same DefineProperties call loads them and
  // replaces the parameter named "current".
  reader.Stored = {{u"Data", legacy.Bytes()}};
  params.DefineProperties(reader);
  ASSERT_EQ(params.GetCount(), 1);
  EXPECT_EQ(params.GetItems(0)->GetName(), u"OLD");
  EXPECT_EQ(params.GetItems(0)->GetAsInteger(), 5);
}

TEST(QXParamTyped, AssignVarRecByKind) {
  TQXParams params;
  TQXParam* p = params.Add();
  struct TCase {
    VarRec Rec;
    TFieldType Type;
    String Text;
  };
  AnsiString ansi("an");
  String uni(u"un");
  Currency cur = Currency::FromRaw(15000);
  Variant var(int16_t{5});
  // The kind of the argument decides the type. A u"pw" literal gives ftWideString, yet a String
  // object gives ftString, so the two rows are not interchangeable.
  const TCase cases[] = {
      {VarRec(7), ftInteger, u"7"},        {VarRec(true), ftBoolean, u"True"},
      {VarRec('c'), ftString, u"c"},       {VarRec("pc"), ftString, u"pc"},
      {VarRec(ansi), ftString, u"an"},     {VarRec(2.5), ftFloat, u"2.5"},
      {VarRec(u'w'), ftWideString, u"w"},  {VarRec(u"pw"), ftWideString, u"pw"},
      {VarRec(cur), ftCurrency, u"1.5"},   {VarRec(int64_t{1} << 40), ftLargeint, u"1099511627776"},
      {VarRec(uni), ftString, u"un"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Rec.GetKind()));
    // The type is reset for each row because a type left by the row before could survive the
    // assignment.
    p->SetDataType(ftUnknown);
    p->AssignVarRec(c.Rec);
    EXPECT_EQ(p->GetDataType(), c.Type);
    EXPECT_TRUE(p->GetAsString() == c.Text);
  }
  p->SetDataType(ftUnknown);
  // A variant passes on the type of its content: int16_t becomes ftSmallint.
  p->AssignVarRec(VarRec(var));
  EXPECT_EQ(p->GetDataType(), ftSmallint);
  int local = 0;
  // An untyped pointer is stored as its address and can be read back as a 64-bit integer.
  p->AssignVarRec(VarRec(static_cast<const void*>(&local)));
  EXPECT_EQ(p->GetAsLargeInt(), static_cast<int64_t>(reinterpret_cast<intptr_t>(&local)));
  p->SetAsInteger(3);
  // An object cannot be a parameter value. The assignment raises, and the 3 set just before must
  // still be there.
  EXPECT_THROW(p->AssignVarRec(VarRec(static_cast<const TObject*>(&params))), EInvalidCast);
  EXPECT_EQ(p->GetAsInteger(), 3);
}

TEST(QXParamTyped, GUIDAndXML) {
  TQXParams params;
  TQXParam* p = params.Add();
  TGUID g = StringToGUID(u"{01234567-89AB-CDEF-0123-456789ABCDEF}");
  p->SetAsGUID(g);
  EXPECT_EQ(p->GetDataType(), ftGuid);
  EXPECT_EQ(p->GetAsString(), u"{01234567-89AB-CDEF-0123-456789ABCDEF}");
  // Text and buffer forms differ: GetAsString gives the braced text, while GetData writes the
  // 16-byte record that SetData accepts again below.
  TGUID out{};
  p->GetData(&out);
  EXPECT_EQ(std::memcmp(&out, &g, sizeof g), 0);
  p->SetData(&g, 16);
  EXPECT_EQ(GUIDToString(p->GetAsGUID()), GUIDToString(g));
  // XML is typed as ftDBaseOle but held as a Unicode string, so the type alone does not tell that
  // the content is text.
  p->SetAsXML(u"<a/>");
  EXPECT_EQ(p->GetDataType(), ftDBaseOle);
  EXPECT_EQ(p->GetAsVariant().VarType(), varUString);
}
