// A view over the 1,000,000 rows of the sort bench, sorted on both columns ("I;W"), beside the
// plain C++ anchors on the same keys: a full Rebuild against std::sort of a vector of the keys,
// Find by key against std::lower_bound over that sorted vector (each key built per lookup), and the latency of one key edit
// (the row moves to its new place), with and without the position hint a browsing dataset gives.
#include <benchmark/benchmark.h>

#include "dats_bench_fixture.h"

using namespace Quonix;
using namespace QuonixBench;

namespace {

// A table of ACount keys with one active view sorted on "I;W".
struct TSortedView {
  std::unique_ptr<TQXDatSTable> Table;
  TQXDatSView* View;
  TSortedView(uint32_t ALocale, size_t ACount) : Table(MakeTable(ALocale, ACount)) {
    View = new TQXDatSView(Table.get(), u"ByBoth", TQXDatSViewCreator::vcUser);
    View->GetMechanisms()->AddSort(u"I;W", u"", u"", {});
    View->SetActive(true);
  }
};

void BM_DatSViewRebuild(benchmark::State& AState) {
  TSortedView sorted(static_cast<uint32_t>(AState.range(0)), static_cast<size_t>(AState.range(1)));
  for (auto _ : AState) sorted.View->Rebuild();
  AState.SetItemsProcessed(AState.iterations() * AState.range(1));
}
BENCHMARK(BM_DatSViewRebuild)
    ->ArgsProduct({{0, LOCALE_USER_DEFAULT}, {CRows}})
    ->ArgNames({"locale", "rows"})
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_VectorStructSort)
    ->ArgsProduct({{0, LOCALE_USER_DEFAULT}, {CRows}})
    ->ArgNames({"locale", "rows"})
    ->Unit(benchmark::kMillisecond);

// The keys looked up: every 997th key, in a scattered order.
constexpr int CLookups = 1003;
const TKey& LookupKey(int AIndex) { return Keys()[(static_cast<size_t>(AIndex) * 997) % CRows]; }

// Each lookup builds its key as a caller does, from the values it holds.
void BM_DatSViewFind(benchmark::State& AState) {
  TSortedView sorted(static_cast<uint32_t>(AState.range(0)), CRows);
  int i = 0, misses = 0;
  for (auto _ : AState) {
    const TKey& key = LookupKey(i);
    const int found = sorted.View->Find(TQXVariantArray{key.Int, Variant(String(key.Text))}, {});
    misses += found < 0;
    benchmark::DoNotOptimize(found);
    if (++i == CLookups) i = 0;
  }
  if (misses != 0) AState.SkipWithError("a key in the view was not found");
}
BENCHMARK(BM_DatSViewFind)->Arg(0)->Arg(LOCALE_USER_DEFAULT)->ArgName("locale");

// The anchor builds its key per lookup too.
void BM_VectorLowerBound(benchmark::State& AState) {
  const auto locale = static_cast<uint32_t>(AState.range(0));
  const auto less = [locale](const TKey& A, const TKey& B) { return KeyLess(locale, A, B); };
  std::vector<TKey> keys(Keys());
  std::sort(keys.begin(), keys.end(), less);
  int i = 0;
  for (auto _ : AState) {
    const TKey& key = LookupKey(i);
    const TKey probe{key.Int, String(key.Text)};
    auto found = std::lower_bound(keys.begin(), keys.end(), probe, less);
    benchmark::DoNotOptimize(found);
    if (++i == CLookups) i = 0;
  }
}
BENCHMARK(BM_VectorLowerBound)->Arg(0)->Arg(LOCALE_USER_DEFAULT)->ArgName("locale");

// One edit of a row's integer key; the row moves across the view. With the hint the view finds
// the row's old place at once, as it does for a dataset's current row; without it, a scan does.
void BM_DatSViewKeyEdit(benchmark::State& AState) {
  const bool hint = AState.range(0) != 0;
  TSortedView sorted(0, CRows);
  TQXDatSTableRowList* rows = sorted.Table->GetRows();
  int i = 0;
  for (auto _ : AState) {
    TQXDatSRow* row = rows->GetItemsI((i * 7919) % CRows);
    if (hint) {
      AState.PauseTiming();
      sorted.View->SetProposedPosition(sorted.View->IndexOf(row, TQXDatSRowVersion::rvDefault));
      AState.ResumeTiming();
    }
    row->BeginEdit();
    row->SetData(0, Variant(1 + (i * 31) % 1000));
    row->EndEdit();
    ++i;
  }
}
BENCHMARK(BM_DatSViewKeyEdit)->Arg(0)->Arg(1)->ArgName("hint")->Unit(benchmark::kMicrosecond);

}  // namespace
