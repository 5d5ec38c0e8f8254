// The driver bind path of parameters: one value set plus GetData into a native buffer, per second,
// for a 32-bit integer, a 100-character string and a BCD.
#include <benchmark/benchmark.h>

#include "RtlTypes.h"
#include "uQXStanParam.h"

using namespace Quonix;

namespace {

void BM_SetAndGetDataInteger(benchmark::State& state) {
  TQXParams params;
  TQXParam* p = params.Add();
  int32_t buffer = 0;
  int32_t value = 0;
  for (auto _ : state) {
    p->SetAsInteger(++value);
    p->GetData(&buffer);
    benchmark::DoNotOptimize(buffer);
  }
}

void BM_SetAndGetDataString100(benchmark::State& state) {
  TQXParams params;
  TQXParam* p = params.Add();
  const String text(100, u'x');
  char buffer[128];
  for (auto _ : state) {
    p->SetAsString(text);
    p->GetData(buffer);
    benchmark::DoNotOptimize(buffer);
  }
}

void BM_SetAndGetDataBCD(benchmark::State& state) {
  TQXParams params;
  TQXParam* p = params.Add();
  TBcd buffer;
  int64_t raw = 1234567;
  for (auto _ : state) {
    p->SetAsBCD(Currency::FromRaw(++raw));
    p->GetData(&buffer);
    benchmark::DoNotOptimize(buffer);
  }
}

}  // namespace

BENCHMARK(BM_SetAndGetDataInteger);
BENCHMARK(BM_SetAndGetDataString100);
BENCHMARK(BM_SetAndGetDataBCD);
