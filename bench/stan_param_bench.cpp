// The driver bind path of parameters: one value set plus GetData into a native buffer, per second,
// for a 32-bit integer, a 100-character string and a BCD. And finding each of N parameters by
// name, as a driver binding a command of N named markers does, beside a hash map of the same names.
#include <benchmark/benchmark.h>

#include <unordered_map>

#include "RtlString.h"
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

std::vector<String> Names(int ACount) {
  std::vector<String> names;
  for (int i = 0; i < ACount; ++i) names.push_back(u"P" + IntToStr(i));
  return names;
}

void BM_FindEachParamByName(benchmark::State& state) {
  const std::vector<String> names = Names(static_cast<int>(state.range(0)));
  TQXParams params;
  for (const String& name : names) params.Add(name, TFieldType::ftInteger);
  for (auto _ : state)
    for (const String& name : names) benchmark::DoNotOptimize(params.FindParam(name));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_AnchorHashMapFindEach(benchmark::State& state) {
  const std::vector<String> names = Names(static_cast<int>(state.range(0)));
  std::unordered_map<String, int> index;
  for (size_t i = 0; i < names.size(); ++i) index.emplace(UpperCase(names[i]), static_cast<int>(i));
  for (auto _ : state)
    for (const String& name : names) benchmark::DoNotOptimize(index.find(UpperCase(name)));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_FindEachParamByName)->Arg(1000)->Arg(20000);
BENCHMARK(BM_AnchorHashMapFindEach)->Arg(1000)->Arg(20000);
BENCHMARK(BM_SetAndGetDataInteger);
BENCHMARK(BM_SetAndGetDataString100);
BENCHMARK(BM_SetAndGetDataBCD);
