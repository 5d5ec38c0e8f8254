/*
 * Drives ConvertRawData, which turns a raw value of one data type into another, and checks
 * lengths, refusals, range errors, text, dates and intervals. Converter owns an options container
 * and lends its format options to a test; its helpers wrap the convention in which the destination
 * pointer and the length are both in-out arguments. Tests whose results hold a decimal separator
 * first pin the thread's format settings, so the locale can't change them. The last test feeds the
 * same edge values to ConvertRawData and to QXConvertRawDataGeneral and compares everything a
 * caller can observe, recorded in an Outcome.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "../rtl/RtlLocaleFixture.h"
#include "RtlBcd.h"
#include "RtlLocale.h"
#include "uQXStanError.h"
#include "uQXStanErrorCode_fixture.h"
#include "uQXStanOption.h"

using namespace Quonix;
using namespace QuonixTest;
using Quonix::Testing::TFormatSettingsScope;

namespace {
using DT = TQXDataType;

// The container is built without a parent callback, so the format options stand on their own. F()
// lends a pointer into Opts; don't keep it beyond the life of the Converter.
struct Converter {
  IPtr<IQXStanOptions> Opts{new TQXOptionsContainer(nullptr, TQXFetchOptions::StaticClass(),
                                                    TQXUpdateOptions::StaticClass(),
                                                    TQXTopResourceOptions::StaticClass(), nullptr)};
  TQXFormatOptions* F() { return Opts->GetFormatOptions(); }

  // Converts into a local buffer; answers the out length.
  template <class S>
  uint32_t Into(DT src, DT dst, const S& value, void* buf, uint32_t cap, uint32_t srcLen = sizeof(S)) {
    // ConvertRawData takes the pointer by reference and may repoint it, as the blob test below
    // shows. Into discards d, so it suits pairs that write into buf and not those that answer the
    // source's own memory.
    void* d = buf;
    uint32_t len = 0;
    F()->ConvertRawData(src, dst, &value, srcLen, d, cap, len);
    return len;
  }
  // The text is read through d and not buf, so it is right even if the call repoints d. cap must
  // stay within the 128 bytes of buf.
  std::string AnsiText(DT src, const void* value, uint32_t srcLen, uint32_t cap = 64) {
    char buf[128] = {};
    void* d = buf;
    uint32_t len = 0;
    F()->ConvertRawData(src, DT::dtAnsiString, value, srcLen, d, cap, len);
    return std::string(static_cast<char*>(d), len);
  }
};

// The thread's format settings with a decimal point, for a test to pin.
TFormatSettings PointSettings() {
  // FormatSettings() is copied and only the separator changes in the copy; the thread sees it once
  // a TFormatSettingsScope is built from it.
  TFormatSettings fs = FormatSettings();
  fs.DecimalSeparator = u'.';
  return fs;
}
}  // namespace

TEST(ConvertRawData, MaximumLengthsForANilSource) {
  Converter c;
  struct Case {
    DT Src;
    uint32_t Len;
  } cases[] = {{DT::dtInt32, 12}, {DT::dtBCD, 67}, {DT::dtBoolean, 1}, {DT::dtUInt64, 22}, {DT::dtGUID, 38}};
  // A nil source with length 0 asks how long the text may get. For dtInt32 the longest text,
  // -2147483648, has 11 characters, so 12 is a bound and not an exact length; for dtGUID 38 is
  // exact, from 32 digits, 4 hyphens and 2 braces.
  for (const Case& k : cases) {
    void* d = nullptr;
    uint32_t len = 0;
    c.F()->ConvertRawData(k.Src, DT::dtWideString, nullptr, 0, d, 100, len);
    EXPECT_EQ(len, k.Len) << Utf8Encode(GetEnumName(k.Src));
  }
  void* d = nullptr;
  uint32_t len = 0;
  c.F()->ConvertRawData(DT::dtDateTime, DT::dtAnsiString, nullptr, 0, d, 100, len);
  // The format settings are not pinned in this test, so a lower bound is checked here and not an
  // exact length.
  EXPECT_GT(len, 10u);
}

TEST(ConvertRawData, PermissionTable) {
  Converter c;
  // Every pair answers either a conversion or error 19, and refusals match the table.
  for (int s = 0; s < EnumCount<DT>(); ++s)
    for (int t = 0; t < EnumCount<DT>(); ++t) {
      DT src = static_cast<DT>(s), dst = static_cast<DT>(t);
      void* d = nullptr;
      uint32_t len = 0;
      // The nil source and zero capacity keep values out of it: what counts is whether the pair is
      // refused. Any code other than 19 passes as permitted, and d and len start afresh for each
      // pair because the call may change them.
      int code = ErrorCode([&] { c.F()->ConvertRawData(src, dst, nullptr, 0, d, 0, len); });
      EXPECT_EQ(code == 19, !QXIsConversionAllowed(src, dst)) << s << "->" << t;
    }
  // The loop proves just that the table and the converter agree, which they could also do on a
  // wrong answer. These three pairs fix the content of the table itself.
  EXPECT_FALSE(QXIsConversionAllowed(DT::dtInt32, DT::dtDateTime));
  EXPECT_FALSE(QXIsConversionAllowed(DT::dtTimeIntervalFull, DT::dtTimeIntervalYM));
  EXPECT_TRUE(QXIsConversionAllowed(DT::dtAnsiString, DT::dtGUID));
}

TEST(ConvertRawData, NumbersAndRangeChecks) {
  TFormatSettingsScope pl(PointSettings());
  Converter c;
  uint8_t buf[64];
  // Booleans
  uint16_t t = 1, allBits = 0xFFFF;
  EXPECT_EQ(c.AnsiText(DT::dtBoolean, &t, 2), "T");
  c.Into(DT::dtBoolean, DT::dtInt32, t, buf, 8);
  EXPECT_EQ(*reinterpret_cast<int32_t*>(buf), 1);
  // 0xFFFF read as a signed 16-bit word is -1. It widens to -1 in dtInt32 and leaves 255 in
  // dtByte, without the range error that an integer source of -1 would raise.
  c.Into(DT::dtBoolean, DT::dtInt32, allBits, buf, 8);
  EXPECT_EQ(*reinterpret_cast<int32_t*>(buf), -1);
  c.Into(DT::dtBoolean, DT::dtByte, allBits, buf, 8);
  EXPECT_EQ(buf[0], 255);
  // Integers to Boolean: non-zero is true (65536 is not lost in the low word).
  for (int32_t v : {65536, 65537, 0}) {
    c.Into(DT::dtInt32, DT::dtBoolean, v, buf, 8);
    // Only truth is compared, so the bit pattern stored for true is left open here.
    EXPECT_EQ(*reinterpret_cast<uint16_t*>(buf) != 0, v != 0) << v;
  }
  // Narrowing is range-checked: error 43 and nothing written.
  int32_t big = 300;
  // 7 is a marker. Had the refused conversion stored the low byte of 300, buf[0] would hold 44
  // (300 - 256).
  buf[0] = 7;
  EXPECT_EQ(ErrorCode([&] { c.Into(DT::dtInt32, DT::dtByte, big, buf, 8); }), 43);
  EXPECT_EQ(buf[0], 7);
  int8_t minus1 = -1;
  // The destination is wider than the source, yet -1 has no unsigned value, so the check must look
  // at the sign as well as the size.
  EXPECT_EQ(ErrorCode([&] { c.Into(DT::dtSByte, DT::dtUInt64, minus1, buf, 8); }), 43);
  // The check goes by value and not by the pair of types: 120 lies within -128..127, so even a
  // 64-bit source may go into dtSByte.
  int64_t fits = 120;
  c.Into(DT::dtInt64, DT::dtSByte, fits, buf, 8);
  EXPECT_EQ(static_cast<int8_t>(buf[0]), 120);
  // Floats and currency
  double pi = 3.14159, neg = -2.7, half = 2.5, huge = 1e300;
  // The text keeps two decimals of 3.14159, so a double does not survive a trip through text
  // unchanged.
  EXPECT_EQ(c.AnsiText(DT::dtDouble, &pi, 8), "3.14");
  c.Into(DT::dtDouble, DT::dtInt16, neg, buf, 8);
  // The fraction is cut toward zero: -2.7 gives -2, where rounding or flooring would give -3.
  EXPECT_EQ(*reinterpret_cast<int16_t*>(buf), -2);
  c.Into(DT::dtDouble, DT::dtCurrency, half, buf, 8);
  // Currency is stored as a 64-bit integer scaled by 10000, so 2.5 becomes 25000. The conversion
  // further down goes the other way: 12345678 stands for 1234.5678 and gives 1234 once the
  // fraction is dropped.
  EXPECT_EQ(*reinterpret_cast<int64_t*>(buf), 25000);
  EXPECT_EQ(ErrorCode([&] { c.Into(DT::dtDouble, DT::dtInt32, huge, buf, 8); }), 43);
  // A double beyond a single's range is refused, from any source; one within it is rounded.
  const TBcd hugeBcd = StrToBcd(u"1" + String(40, u'0'), u'.');
  const char hugeText[] = "-1e300";
  // The largest single is about 3.4e38, so 1e300, the BCD value 10^40 and the text -1e300 all lie
  // outside it, though a double can hold each of them.
  EXPECT_EQ(ErrorCode([&] { c.Into(DT::dtDouble, DT::dtSingle, huge, buf, 8); }), 43);
  EXPECT_EQ(ErrorCode([&] { c.Into(DT::dtFmtBCD, DT::dtSingle, hugeBcd, buf, 8); }), 43);
  // Into takes the address of its value argument, so passing the first character hands over the
  // start of the text. The explicit 6 replaces sizeof(char), which would pass one character.
  EXPECT_EQ(ErrorCode([&] { c.Into(DT::dtAnsiString, DT::dtSingle, hugeText[0], buf, 8, 6); }), 43);
  c.Into(DT::dtDouble, DT::dtSingle, pi, buf, 8);
  EXPECT_EQ(*reinterpret_cast<float*>(buf), 3.14159f);
  int64_t curr = 12345678;
  c.Into(DT::dtCurrency, DT::dtInt32, curr, buf, 8);
  EXPECT_EQ(*reinterpret_cast<int32_t*>(buf), 1234);
  uint64_t maxU = ~uint64_t{0};
  EXPECT_EQ(c.AnsiText(DT::dtUInt64, &maxU, 8), "18446744073709551615");
  c.Into(DT::dtUInt64, DT::dtDouble, maxU, buf, 8);
  // 2^64 - 1 needs 64 significant bits and a double has 53, so the nearest double is 2^64, one
  // more than the source.
  EXPECT_EQ(*reinterpret_cast<double*>(buf), 18446744073709551616.0);
}

TEST(ConvertRawData, BcdText) {
  TFormatSettingsScope pl(PointSettings());
  Converter c;
  TBcd b = StrToBcd(u"12.5", u'.');
  char buf[16];
  // Filling buf with 'x' makes the string comparison below prove that a terminator was written
  // after the four characters.
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(c.Into(DT::dtBCD, DT::dtAnsiString, b, buf, 10), 4u);  // the terminator is not counted
  EXPECT_STREQ(buf, "12.5");
  // A number that does not fit is an error, never a cut number ("12." would be 12).
  EXPECT_EQ(ErrorCode([&] { c.Into(DT::dtBCD, DT::dtAnsiString, b, buf, 3); }), 43);
  char16_t wbuf[16];
  // Capacity is in bytes and the answered length in characters: 20 bytes have room for 10
  // char16_t, and "12.5" counts as 4. String(wbuf) reads up to the terminator, so that must have
  // been written too.
  EXPECT_EQ(c.Into(DT::dtBCD, DT::dtWideString, b, wbuf, 20), 4u);
  EXPECT_EQ(String(wbuf), u"12.5");
  uint8_t out[8];
  c.Into(DT::dtBCD, DT::dtInt32, b, out, 8);  // the fraction is dropped
  EXPECT_EQ(*reinterpret_cast<int32_t*>(out), 12);
  int32_t v = -42;
  TBcd fromInt;
  c.Into(DT::dtInt32, DT::dtBCD, v, &fromInt, sizeof fromInt);
  EXPECT_EQ(BcdToStr(fromInt, u'.'), u"-42");
}

TEST(ConvertRawData, TextsBlobsAndSharedValues) {
  TFormatSettingsScope pl(PointSettings());
  Converter c;
  // These texts are passed straight to ConvertRawData and not through Into, which would take the
  // address of the pointer variable instead of the characters.
  const char* ten = "abcdefghij";
  char16_t wbuf[16] = {};
  void* d = wbuf;
  uint32_t len = 0;
  // 12 bytes hold 6 char16_t, so ten characters are cut to six with no error. This differs from a
  // BCD number, whose text is refused when it doesn't fit.
  c.F()->ConvertRawData(DT::dtAnsiString, DT::dtWideString, ten, 10, d, 12, len);
  EXPECT_EQ(len, 6u);
  EXPECT_EQ(String(wbuf, 6), u"abcdef");

  // UTF-8 never cut inside a sequence: "ä" takes two bytes.
  String umlauts = u"ääää";
  char abuf[16] = {};
  d = abuf;
  // The source length counts characters, 4 here, and the capacity of 5 counts bytes. Two letters
  // take 4 bytes; the fifth byte stays unused because it could hold just half of the next letter.
  c.F()->ConvertRawData(DT::dtWideString, DT::dtAnsiString, umlauts.data(), 4, d, 5, len);
  EXPECT_EQ(len, 4u);
  EXPECT_EQ(std::string(abuf, len), "ää");

  uint8_t blob[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  d = nullptr;
  // Nothing is copied: d comes back pointing at blob itself, so the result lives no longer than
  // the source. Nine bytes make 4 whole wide characters and the odd last byte is left out of the
  // length.
  c.F()->ConvertRawData(DT::dtBlob, DT::dtWideMemo, blob, 9, d, 100, len);
  EXPECT_EQ(len, 4u);
  EXPECT_EQ(d, blob);

  // Without a destination buffer the result lives in the thread's scratch buffer.
  d = nullptr;
  c.F()->ConvertRawData(DT::dtAnsiString, DT::dtWideString, ten, 10, d, 100, len);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(String(static_cast<char16_t*>(d), len), u"abcdefghij");

  // Parsing
  uint8_t out[40];
  const char* yes = "yes";
  const char* one = "1";
  // The previous call left d pointing at the scratch buffer, so it must be aimed at out again or
  // the parsed values would not land where the checks read them.
  d = out;
  c.F()->ConvertRawData(DT::dtAnsiString, DT::dtBoolean, yes, 3, d, 8, len);
  EXPECT_NE(*reinterpret_cast<uint16_t*>(out), 0);
  // The text "1" parses as false, although the integer 1 converts to true.
  c.F()->ConvertRawData(DT::dtAnsiString, DT::dtBoolean, one, 1, d, 8, len);
  EXPECT_EQ(*reinterpret_cast<uint16_t*>(out), 0);
  // The length of 4 includes both spaces, which the number parser skips.
  String n42 = u" 42 ";
  c.F()->ConvertRawData(DT::dtWideString, DT::dtInt32, n42.data(), 4, d, 8, len);
  EXPECT_EQ(*reinterpret_cast<int32_t*>(out), 42);
  const char* guid = "{3E9B315B-F456-4175-A864-B2573C4A2101}";
  c.F()->ConvertRawData(DT::dtAnsiString, DT::dtGUID, guid, 38, d, 16, len);
  EXPECT_EQ(*reinterpret_cast<TGUID*>(out), QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2101}"));
  // out still holds the 16 bytes parsed just above, so formatting them closes the round trip and
  // shows that the braces come back.
  EXPECT_EQ(c.AnsiText(DT::dtGUID, out, 16), "{3E9B315B-F456-4175-A864-B2573C4A2101}");
  const char* bad = "12x";
  // A trailing letter refuses the whole text; the leading 12 is not taken as a result.
  EXPECT_THROW(c.F()->ConvertRawData(DT::dtAnsiString, DT::dtInt32, bad, 3, d, 8, len), Exception);
}

TEST(ConvertRawData, DatesTimesAndIntervals) {
  Converter c;
  TSQLTimeStamp ts{2012, 1, 31, 10, 20, 30, 500};
  uint8_t out[40];
  void* d = out;
  uint32_t len;
  c.F()->ConvertRawData(DT::dtDateTimeStamp, DT::dtDate, &ts, 16, d, 40, len);
  // The day number is copied out at once because the next call writes into the same buffer, and it
  // serves as the source of the conversion after that.
  int32_t day = *reinterpret_cast<int32_t*>(out);
  c.F()->ConvertRawData(DT::dtDateTimeStamp, DT::dtTime, &ts, 16, d, 40, len);
  // A time is counted in milliseconds since midnight: 10:20:30.500 is 37230 seconds and 500
  // milliseconds, so 37230500.
  EXPECT_EQ(*reinterpret_cast<int32_t*>(out), ((10 * 60 + 20) * 60 + 30) * 1000 + 500);
  c.F()->ConvertRawData(DT::dtDate, DT::dtDateTimeStamp, &day, 4, d, 40, len);
  auto* back = reinterpret_cast<TSQLTimeStamp*>(out);
  EXPECT_EQ(back->Year, 2012);
  EXPECT_EQ(back->Month, 1);
  EXPECT_EQ(back->Day, 31);
  // The value went through dtDate, which carries no time of day, so the hour comes back as 0 and
  // not 10.
  EXPECT_EQ(back->Hour, 0);

  uint8_t interval[25] = {};
  d = nullptr;
  c.F()->ConvertRawData(DT::dtTimeIntervalYM, DT::dtTimeIntervalFull, interval, 25, d, 25, len);
  // An interval passed from the narrower type to the full one needs no rewriting, so the answer is
  // the source pointer, valid as long as interval is.
  EXPECT_EQ(d, interval);
  EXPECT_EQ(len, 25u);
}

// The pairs that have rules of their own (integers, singles and doubles between each other,
// number text into them, BCD into floats) against the general rule, on the same raw inputs:
// the same bytes written, lengths, pointers and errors.
namespace {

using TConvertFn = std::function<void(DT, DT, const void*, uint32_t, void*&, uint32_t, uint32_t&)>;

// Holds what a caller can see after a conversion: the error, the destination bytes, the length and
// whether the pointer moved.
struct Outcome {
  std::string Error;
  std::vector<uint8_t> Bytes;
  uint32_t Len = 0;
  bool Redirected = false;

  // The defaulted comparison covers all members, so a field added here takes part in the check by
  // itself.
  bool operator==(const Outcome&) const = default;
};

// googletest uses this operator to print both outcomes when they differ.
std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  os << "{" << o.Error << " len " << o.Len << (o.Redirected ? " redirected" : "") << " bytes";
  for (uint8_t b : o.Bytes) os << ' ' << int(b);
  return os << "}";
}

Outcome Convert(const TConvertFn& fn, DT src, DT dst, const void* data, uint32_t len, bool destBuffer) {
  alignas(16) uint8_t buf[48];
  // The fill shows which bytes a conversion left alone. The call is told 40 bytes while buf has
  // 48, so a write past the capacity by one converter shows up in the last 8 bytes.
  std::memset(buf, 0xCD, sizeof buf);
  void* d = destBuffer ? buf : nullptr;
  Outcome o;
  // A length that no value here produces, so a converter that leaves it untouched can be told from
  // one that stores 0.
  o.Len = 12345;
  try {
    fn(src, dst, data, len, d, 40, o.Len);
  } catch (const Exception& e) {
    // Class and message both go into the text, so two converters must fail in the same way and not
    // merely both fail.
    o.Error = Utf8Encode(e.ClassName() + u": " + e.GetMessage());
  }
  o.Bytes.assign(buf, buf + sizeof buf);
  // With a buffer, redirected means that the pointer moved away from buf; without one, that a
  // pointer was supplied at all. The addresses themselves are not compared.
  o.Redirected = destBuffer ? d != buf : d != nullptr;
  return o;
}

// Keeps a value as plain bytes so one list can serve every source type. Len is what the converter
// receives as source length: bytes for numbers but characters for text, so a dtWideString has
// twice as many bytes as Len.
struct RawValue {
  std::vector<uint8_t> Bytes;
  uint32_t Len;  // characters for text
  std::string Label;
};

template <class T>
RawValue Raw(T v, std::string label) {
  RawValue r{std::vector<uint8_t>(sizeof v), sizeof v, std::move(label)};
  // Copying the object's bytes keeps the sign of -0.0 and the NaN pattern as they are.
  std::memcpy(r.Bytes.data(), &v, sizeof v);
  return r;
}

// Values of each source type around the edges of every destination.
std::vector<RawValue> ValuesOf(DT t) {
  std::vector<RawValue> r;
  // __int128 is needed because the list holds both INT64_MIN and UINT64_MAX, which no single
  // 64-bit type can. 9007199254740993 is 2^53 + 1, the first positive integer a double can't hold
  // exactly.
  const __int128 ints[] = {0, 1, -1, 127, 128, -128, -129, 255, 256, 32767, 32768, -32768, -32769, 65535, 65536,
                           2147483647LL, 2147483648LL, -2147483648LL, -2147483649LL, 4294967295LL, 4294967296LL,
                           9007199254740993LL, INT64_MAX, INT64_MIN, static_cast<__int128>(UINT64_MAX)};
  // The argument serves just to name T. Values outside T are left out: for int8_t the list shrinks
  // to 0, 1, -1, 127 and -128. The label goes through long double because std::to_string has no
  // overload for __int128.
  auto addInts = [&]<class T>(T) {
    for (__int128 v : ints)
      if (v >= std::numeric_limits<T>::min() && v <= std::numeric_limits<T>::max())
        r.push_back(Raw(static_cast<T>(v), std::to_string(static_cast<long double>(v))));
  };
  // Values such as 127.9 and 128.0 sit on both sides of an integer limit, where cutting the
  // fraction decides whether the value fits. 16777217 is 2^24 + 1, which a single can't hold, and
  // the last value lies just above the largest single.
  const double floats[] = {0.0, -0.0, 0.5, -0.5, 2.5, -2.7, 127.9, 128.0, -128.9, -129.0, 255.99, 65535.5,
                           2147483647.9, 2147483648.0, -2147483648.9, -2147483649.0, 4294967295.9, 1e15 + 0.5,
                           9.2233720368547758e18, -9.2233720368547758e18, 1.8446744073709552e19, 1e300, -1e300,
                           std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::denorm_min(), 0.1, 16777217.0, 3.4028235677973366e38};
  switch (t) {
    case DT::dtSByte: addInts(int8_t{}); break;
    case DT::dtInt16: addInts(int16_t{}); break;
    case DT::dtInt32: addInts(int32_t{}); break;
    case DT::dtInt64: addInts(int64_t{}); break;
    case DT::dtByte: addInts(uint8_t{}); break;
    case DT::dtUInt16: addInts(uint16_t{}); break;
    case DT::dtUInt32: addInts(uint32_t{}); break;
    case DT::dtUInt64: addInts(uint64_t{}); break;
    case DT::dtSingle: for (double v : floats) r.push_back(Raw(static_cast<float>(v), std::to_string(v))); break;
    case DT::dtDouble: for (double v : floats) r.push_back(Raw(v, std::to_string(v))); break;
    case DT::dtBCD: case DT::dtFmtBCD: {
      // A text that TryStrToBcd refuses is left out of the list rather than failing the test.
      for (const char16_t* s : {u"12345.6789", u"-0.05", u"0", u"000", u"1234567890123456789", u"12345678901234567890",
                                u"9007199254740993", u"0.00000000000000000000001", u"-3.4e0"})
        if (TBcd b; TryStrToBcd(s, b, u'.')) r.push_back(Raw(b, Utf8Encode(s)));
      TBcd bad = StrToBcd(u"12.5", u'.');
      bad.Fraction[0] = 0x1F;  // a half that is no digit
      r.push_back(Raw(bad, "malformed"));
      break;
    }
    case DT::dtAnsiString: case DT::dtWideString:
      for (const char* s : {"42", " -128 ", "+7", "-0", "", "+", "-", "1e3", "12.5", " 0.1 ", "-2.675", "255", "256",
                            "123456789012345678", "1234567890123456789", "99999999999999999999", "18446744073709551615",
                            "-9223372036854775808", "x1", "1 2", "1,5", "0x10", "nan", "-INF", "1e400", "1e-400",
                            "\xD9\xA3", "4294967296", "3.4028235677973366e38"}) {
        RawValue v{{}, 0, s};
        if (t == DT::dtAnsiString) {
          v.Bytes.assign(s, s + std::strlen(s));
          v.Len = static_cast<uint32_t>(v.Bytes.size());
        } else {
          const String w = Utf8ToString(s);
          const auto* bytes = reinterpret_cast<const uint8_t*>(w.data());
          v.Bytes.assign(bytes, bytes + w.size() * 2);
          v.Len = static_cast<uint32_t>(w.size());
        }
        r.push_back(std::move(v));
      }
      break;
    // A type without a case gives an empty list, so a source added to the test below needs a case
    // here or just its nil-source call is compared.
    default: break;
  }
  return r;
}

}  // namespace

TEST(ConvertRawData, PairRulesAgreeWithTheGeneralRule) {
  TFormatSettingsScope pl(PointSettings());
  Converter c;
  const TConvertFn fast = [&](DT s, DT d, const void* p, uint32_t l, void*& dp, uint32_t cap, uint32_t& ol) {
    c.F()->ConvertRawData(s, d, p, l, dp, cap, ol);
  };
  const TConvertFn general = QXConvertRawDataGeneral;
  const DT numbers[] = {DT::dtSByte, DT::dtInt16, DT::dtInt32, DT::dtInt64, DT::dtByte,   DT::dtUInt16,
                        DT::dtUInt32, DT::dtUInt64, DT::dtSingle, DT::dtDouble};
  std::vector<DT> sources(std::begin(numbers), std::end(numbers));
  // Text and BCD join as sources but not as destinations. That makes 14 sources and 10
  // destinations, or 130 pairs once the 10 equal ones are skipped.
  sources.insert(sources.end(), {DT::dtAnsiString, DT::dtWideString, DT::dtBCD, DT::dtFmtBCD});
  for (DT src : sources)
    for (DT dst : numbers) {
      if (src == dst) continue;
      for (const RawValue& v : ValuesOf(src))
        for (bool destBuffer : {true, false}) {
          const Outcome a = Convert(fast, src, dst, v.Bytes.data(), v.Len, destBuffer);
          const Outcome b = Convert(general, src, dst, v.Bytes.data(), v.Len, destBuffer);
          // ASSERT ends the test at the first difference; the label names the value, since raw
          // bytes alone would be hard to read.
          ASSERT_EQ(a, b) << Utf8Encode(GetEnumName(src)) << " -> " << Utf8Encode(GetEnumName(dst)) << " of " << v.Label;
        }
      // Only the length asked.
      ASSERT_EQ(Convert(fast, src, dst, nullptr, 0, true), Convert(general, src, dst, nullptr, 0, true));
    }
}
