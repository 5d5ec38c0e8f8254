// Raw value conversions on the fetch path, against the plain C++ operation on the same data: a
// call through a [source][target] function table (what a per-pair rule costs at least),
// std::to_chars / std::from_chars for text, int64 fixed point for BCD.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstring>

#include "RtlBcd.h"
#include "RtlString.h"
#include "uQXStanOption.h"
#include "uQXStanUtil.h"

using namespace Quonix;

namespace {

// Holds the option container that owns the format options. F() hands out a plain pointer into it,
// so the fixture must outlive each use of that pointer.
struct Fixture {
  IPtr<IQXStanOptions> Opts{new TQXOptionsContainer(nullptr, TQXFetchOptions::StaticClass(),
                                                    TQXUpdateOptions::StaticClass(),
                                                    TQXTopResourceOptions::StaticClass(), nullptr)};
  TQXFormatOptions* F() { return Opts->GetFormatOptions(); }
};

// Times ConvertRawData for one pair of types. The caller gives the source length and the room for
// the result; the result lands in a local buffer of 1024 bytes, so a larger conversion needs a
// larger buffer here too.
void Convert(benchmark::State& state, TQXDataType src, TQXDataType dst, const void* value, uint32_t len,
             uint32_t cap) {
  Fixture fixture;
  TQXFormatOptions* f = fixture.F();
  alignas(16) char buf[1024];
  for (auto _ : state) {
    // Both are set afresh in each iteration, so nothing that a call leaves in them reaches the
    // next one.
    void* d = buf;
    uint32_t out = 0;
    f->ConvertRawData(src, dst, value, len, d, cap, out);
    benchmark::DoNotOptimize(out);
    benchmark::DoNotOptimize(d);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

// ---------------------------------------------------------------------------------------------
// Anchor: one rule per (source, target) pair in a table, called through a pointer.

using TAnchorRule = void (*)(const void*, void*);
// The order in this comment is the index order of the table: 0 is int32 and 1 is int64, as the
// callers of AnchorTable pass them.
constexpr int CAnchorTypes = 4;  // int32, int64, double, text

// The values are copied with memcpy because the untyped pointers promise neither alignment nor a
// type that may be read directly.
void AnchorInt32ToInt64(const void* s, void* d) {
  int32_t v;
  std::memcpy(&v, s, 4);
  const int64_t r = v;
  std::memcpy(d, &r, 8);
}

// Kept out of line and marked cold, so that the rule calling it carries only a compare and a
// rarely taken branch, not the code that builds the exception.
[[noreturn, gnu::noinline, gnu::cold]] void AnchorOutOfRange(int64_t) { throw std::range_error("out of range"); }

void AnchorInt64ToInt32(const void* s, void* d) {
  int64_t v;
  std::memcpy(&v, s, 8);
  // The range is tested before the cast, since the cast alone would silently change the number:
  // 123456 passes, while 2147483648 is one above INT32_MAX and throws.
  if (v < INT32_MIN || v > INT32_MAX) AnchorOutOfRange(v);
  const int32_t r = static_cast<int32_t>(v);
  std::memcpy(d, &r, 4);
}

// Fills the pairs that have no rule, so that a table slot can be called without a null test. It
// leaves the target untouched.
void AnchorNone(const void*, void*) {}

// The row is the source and the column the target: [0][1] widens int32 to int64, [1][0] narrows it
// back.
TAnchorRule GAnchorTable[CAnchorTypes][CAnchorTypes] = {
    {AnchorNone, AnchorInt32ToInt64, AnchorNone, AnchorNone},
    {AnchorInt64ToInt32, AnchorNone, AnchorNone, AnchorNone},
    {AnchorNone, AnchorNone, AnchorNone, AnchorNone},
    {AnchorNone, AnchorNone, AnchorNone, AnchorNone}};

// The value must have the width that the rule for src reads, 4 bytes for int32 or 8 for int64. No
// bounds are tested, so src and dst must be below CAnchorTypes.
void AnchorTable(benchmark::State& state, int src, int dst, const void* value) {
  alignas(16) char buf[16];
  for (auto _ : state) {
    // Hides both indexes from the optimizer; otherwise it could resolve the slot at compile time
    // and the indirect call, which is what is measured here, would vanish.
    benchmark::DoNotOptimize(src);
    benchmark::DoNotOptimize(dst);
    GAnchorTable[src][dst](value, buf);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

// ---------------------------------------------------------------------------------------------

void BM_Int32ToInt64(benchmark::State& state) {
  int32_t v = 123456;
  Convert(state, TQXDataType::dtInt32, TQXDataType::dtInt64, &v, 4, 8);
}
void BM_Int32ToInt64_Table(benchmark::State& state) {
  int32_t v = 123456;
  AnchorTable(state, 0, 1, &v);
}
void BM_Int32ToInt64_Plain(benchmark::State& state) {
  int32_t v = 123456;
  int64_t out;
  for (auto _ : state) {
    // Without this the compiler could work out the widened value once and leave nothing to time.
    benchmark::DoNotOptimize(v);
    out = v;
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_Int64ToInt32(benchmark::State& state) {
  int64_t v = 123456;
  Convert(state, TQXDataType::dtInt64, TQXDataType::dtInt32, &v, 8, 4);
}
void BM_Int64ToInt32_Table(benchmark::State& state) {
  int64_t v = 123456;
  AnchorTable(state, 1, 0, &v);
}

void BM_Ansi100ToWide(benchmark::State& state) {
  std::string s(100, 'x');
  // The 100 letters become 100 UTF-16 units, or 200 bytes, well inside Convert's buffer.
  Convert(state, TQXDataType::dtAnsiString, TQXDataType::dtWideString, s.data(), 100, 1000);
}
void BM_Ansi100ToWide_Plain(benchmark::State& state) {
  std::string s(100, 'x');
  // An ASCII byte gives one UTF-16 unit, so 128 units hold the 100 letters; a longer text needs a
  // larger array.
  char16_t out[128];
  for (auto _ : state) {
    size_t n = Utf8ToUtf16Buf(s.data(), s.size(), out);
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_BcdToDouble(benchmark::State& state) {
  // The text is parsed once, before timing, so only the step from BCD to double is measured.
  TBcd b = StrToBcd(u"12345.6789", u'.');
  Convert(state, TQXDataType::dtBCD, TQXDataType::dtDouble, &b, sizeof b, 8);
}
// The same number in int64 fixed point (mantissa and scale) to double.
void BM_BcdToDouble_Fixed(benchmark::State& state) {
  int64_t mantissa = 123456789;
  int scale = 4;
  static const double CPow10[] = {1, 10, 100, 1000, 10000, 100000};
  for (auto _ : state) {
    benchmark::DoNotOptimize(mantissa);
    benchmark::DoNotOptimize(scale);
    // 123456789 / CPow10[4] is 123456789 / 10000, or 12345.6789, the number BM_BcdToDouble
    // converts. The table has six entries, so the scale must stay within 0 to 5.
    double r = static_cast<double>(mantissa) / CPow10[scale];
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_DoubleToText(benchmark::State& state) {
  double v = 12345.678;
  Convert(state, TQXDataType::dtDouble, TQXDataType::dtAnsiString, &v, 8, 64);
}
void BM_DoubleToText_ToChars(benchmark::State& state) {
  double v = 12345.678;
  char out[64];
  for (auto _ : state) {
    benchmark::DoNotOptimize(v);
    // Two fixed decimals give "12345.68", the same text as the snprintf variant. to_chars writes
    // no terminator, so the zero is put at r.ptr, and the short text leaves room for it.
    auto r = std::to_chars(out, out + sizeof out, v, std::chars_format::fixed, 2);
    *r.ptr = 0;
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
}
void BM_DoubleToText_Plain(benchmark::State& state) {
  double v = 12345.678;
  char out[64];
  for (auto _ : state) {
    // Unlike to_chars, snprintf reads its format string on each call and follows the C locale, and
    // it writes the terminator itself.
    int n = snprintf(out, sizeof out, "%.2f", v);
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_TextToInt32(benchmark::State& state) {
  const char text[] = "123456";
  // The length 6 counts the digits only, without the closing zero of the array.
  Convert(state, TQXDataType::dtAnsiString, TQXDataType::dtInt32, text, 6, 4);
}
void BM_TextToInt32_FromChars(benchmark::State& state) {
  const char text[] = "123456";
  for (auto _ : state) {
    benchmark::DoNotOptimize(text);
    int32_t v = 0;
    // from_chars stops at the given end and needs no terminator; on failure v would keep the 0 set
    // above.
    std::from_chars(text, text + 6, v);
    benchmark::DoNotOptimize(v);
  }
  state.SetItemsProcessed(state.iterations());
}

// ---------------------------------------------------------------------------------------------
// Number text: five values parsed and formatted per iteration.

const char* const CFloatTexts[] = {"12345.678", "0.1", "-2.675", "1e-7", "987654321.125"};
// The same five numbers as CFloatTexts, in the same order. The benchmarks below multiply by a
// literal 5 to count items, so that factor must change along with these lists.
const double CFloatValues[] = {12345.678, 0.1, -2.675, 1e-7, 987654321.125};

void BM_QXStr2Float(benchmark::State& state) {
  for (auto _ : state)
    for (const char* t : CFloatTexts) {
      Extended v;
      QXStr2Float(t, v, '.');
      benchmark::DoNotOptimize(v);
    }
  state.SetItemsProcessed(state.iterations() * 5);
}
void BM_StrToFloat(benchmark::State& state) {
  String texts[5];
  // The texts are widened to String ahead of the loop, so the timing covers only StrToFloat.
  for (int i = 0; i < 5; ++i) texts[i] = Utf8ToString(CFloatTexts[i]);
  const TFormatSettings& fs = TFormatSettings::Invariant();
  for (auto _ : state)
    for (const String& t : texts) benchmark::DoNotOptimize(StrToFloat(t, fs));
  state.SetItemsProcessed(state.iterations() * 5);
}
void BM_Str2Float_FromChars(benchmark::State& state) {
  for (auto _ : state)
    for (const char* t : CFloatTexts) {
      double v;
      // strlen is inside the timed loop, so finding the end of each text is part of this cost. The
      // default format accepts both plain and exponent notation, which "1e-7" needs.
      std::from_chars(t, t + std::strlen(t), v);
      benchmark::DoNotOptimize(v);
    }
  state.SetItemsProcessed(state.iterations() * 5);
}

void BM_FloatToStr(benchmark::State& state) {
  const TFormatSettings& fs = TFormatSettings::Invariant();
  for (auto _ : state)
    for (double v : CFloatValues) benchmark::DoNotOptimize(FloatToStr(v, fs));
  state.SetItemsProcessed(state.iterations() * 5);
}
void BM_FormatF(benchmark::State& state) {
  const TFormatSettings& fs = TFormatSettings::Invariant();
  // The argument list is built anew for each value, so its cost is counted with the formatting.
  for (auto _ : state)
    for (double v : CFloatValues) benchmark::DoNotOptimize(Format(u"%f", {v}, fs));
  state.SetItemsProcessed(state.iterations() * 5);
}
void BM_QXFloat2Str(benchmark::State& state) {
  for (auto _ : state)
    for (double v : CFloatValues) benchmark::DoNotOptimize(QXFloat2Str(v, u'.', 18));
  state.SetItemsProcessed(state.iterations() * 5);
}
void BM_Float2Str_ToChars(benchmark::State& state) {
  char out[64];
  for (auto _ : state)
    for (double v : CFloatValues) {
      // With no precision given, to_chars writes the shortest text that reads back as the same
      // double, so 0.1 gives "0.1"; for a double this fits easily in 64 characters.
      auto r = std::to_chars(out, out + sizeof out, v);
      benchmark::DoNotOptimize(r.ptr);
    }
  state.SetItemsProcessed(state.iterations() * 5);
}
void BM_FloatFixed_ToChars(benchmark::State& state) {
  char out[64];
  for (auto _ : state)
    for (double v : CFloatValues) {
      // Two fixed decimals lose digits, unlike the shortest form above: 1e-7 becomes "0.00", and
      // -2.675 becomes "-2.67" because the stored double lies slightly nearer to zero than the
      // written number.
      auto r = std::to_chars(out, out + sizeof out, v, std::chars_format::fixed, 2);
      benchmark::DoNotOptimize(r.ptr);
    }
  state.SetItemsProcessed(state.iterations() * 5);
}

}  // namespace

// Benchmarks run in the order they are registered, so keeping a conversion next to its plain
// counterparts puts their results side by side in the report.
BENCHMARK(BM_Int32ToInt64);
BENCHMARK(BM_Int32ToInt64_Table);
BENCHMARK(BM_Int32ToInt64_Plain);
BENCHMARK(BM_Int64ToInt32);
BENCHMARK(BM_Int64ToInt32_Table);
BENCHMARK(BM_Ansi100ToWide);
BENCHMARK(BM_Ansi100ToWide_Plain);
BENCHMARK(BM_BcdToDouble);
BENCHMARK(BM_BcdToDouble_Fixed);
BENCHMARK(BM_DoubleToText);
BENCHMARK(BM_DoubleToText_ToChars);
BENCHMARK(BM_DoubleToText_Plain);
BENCHMARK(BM_TextToInt32);
BENCHMARK(BM_TextToInt32_FromChars);
BENCHMARK(BM_QXStr2Float);
BENCHMARK(BM_StrToFloat);
BENCHMARK(BM_Str2Float_FromChars);
BENCHMARK(BM_FloatToStr);
BENCHMARK(BM_FormatF);
BENCHMARK(BM_QXFloat2Str);
BENCHMARK(BM_Float2Str_ToChars);
BENCHMARK(BM_FloatFixed_ToChars);
