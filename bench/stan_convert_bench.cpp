// Raw value conversions on the fetch path, against the plain C++ operation on the same data.
#include <benchmark/benchmark.h>

#include <cstring>

#include "RtlBcd.h"
#include "RtlString.h"
#include "uQXStanOption.h"

using namespace Quonix;

namespace {
struct Fixture {
  IPtr<IQXStanOptions> Opts{new TQXOptionsContainer(nullptr, TQXFetchOptions::StaticClass(),
                                                    TQXUpdateOptions::StaticClass(),
                                                    TQXTopResourceOptions::StaticClass(), nullptr)};
  TQXFormatOptions* F() { return Opts->GetFormatOptions(); }
};

void Convert(benchmark::State& state, TQXDataType src, TQXDataType dst, const void* value, uint32_t len,
             uint32_t cap) {
  Fixture f;
  alignas(16) char buf[1024];
  for (auto _ : state) {
    void* d = buf;
    uint32_t out = 0;
    f.F()->ConvertRawData(src, dst, value, len, d, cap, out);
    benchmark::DoNotOptimize(out);
    benchmark::DoNotOptimize(d);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_Int32ToInt64(benchmark::State& state) {
  int32_t v = 123456;
  Convert(state, TQXDataType::dtInt32, TQXDataType::dtInt64, &v, 4, 8);
}
void BM_Int32ToInt64_Plain(benchmark::State& state) {
  int32_t v = 123456;
  int64_t out;
  for (auto _ : state) {
    benchmark::DoNotOptimize(v);
    out = v;
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_Ansi100ToWide(benchmark::State& state) {
  std::string s(100, 'x');
  Convert(state, TQXDataType::dtAnsiString, TQXDataType::dtWideString, s.data(), 100, 1000);
}
void BM_Ansi100ToWide_Plain(benchmark::State& state) {
  std::string s(100, 'x');
  char16_t out[128];
  for (auto _ : state) {
    size_t n = Utf8ToUtf16Buf(s.data(), s.size(), out);
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_BcdToDouble(benchmark::State& state) {
  TBcd b = StrToBcd(u"12345.6789", u'.');
  Convert(state, TQXDataType::dtBCD, TQXDataType::dtDouble, &b, sizeof b, 8);
}

void BM_DoubleToText(benchmark::State& state) {
  double v = 12345.678;
  Convert(state, TQXDataType::dtDouble, TQXDataType::dtAnsiString, &v, 8, 64);
}
void BM_DoubleToText_Plain(benchmark::State& state) {
  double v = 12345.678;
  char out[64];
  for (auto _ : state) {
    int n = snprintf(out, sizeof out, "%.2f", v);
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations());
}
}  // namespace

BENCHMARK(BM_Int32ToInt64);
BENCHMARK(BM_Int32ToInt64_Plain);
BENCHMARK(BM_Ansi100ToWide);
BENCHMARK(BM_Ansi100ToWide_Plain);
BENCHMARK(BM_BcdToDouble);
BENCHMARK(BM_DoubleToText);
BENCHMARK(BM_DoubleToText_Plain);
