// A wide local table: N columns added by name and each found again by name, beside a plain C++
// anchor (a vector of names and a hash map from the upper-cased name to the position, the same
// work a name index has to do).
#include <benchmark/benchmark.h>

#include <unordered_map>
#include <vector>

#include "RtlString.h"
#include "uQXDatSManager.h"

using namespace Quonix;

namespace {

std::vector<String> Names(int ACount) {
  std::vector<String> names;
  for (int i = 0; i < ACount; ++i) names.push_back(u"C" + IntToStr(i));
  return names;
}

void BM_AddAndFindColumns(benchmark::State& state) {
  const std::vector<String> names = Names(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    TQXDatSTable table(u"T");
    TQXDatSColumnList* columns = table.GetColumns();
    for (const String& name : names) columns->Add(name, TQXDataType::dtInt32);
    for (const String& name : names) benchmark::DoNotOptimize(columns->IndexOfName(name));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_AnchorAddAndFindNames(benchmark::State& state) {
  const std::vector<String> names = Names(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::vector<String> list;
    std::unordered_map<String, int> index;
    for (const String& name : names) {
      index.emplace(UpperCase(name), static_cast<int>(list.size()));
      list.push_back(name);
    }
    for (const String& name : names) benchmark::DoNotOptimize(index.find(UpperCase(name)));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_AddAndFindColumns)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnchorAddAndFindNames)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
