// The row sort beside std::sort on the same keys: 1,000,000 rows of an int32 key (1..1000, so
// many ties) and a wide text (8 to 24 letters), ordered by both columns. The engine sorts a row
// list with Sort and a comparison that calls CompareRows over the column list "I;W", or with the
// sort by those columns; the anchor sorts a std::vector of a struct with the same keys by the
// same rule: code units under locale 0, and the same collation routine (QXCompareWideStr) under
// the user's default locale. Each iteration starts from the same unsorted order; restoring it is
// not timed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "dats_bench_fixture.h"

using namespace Quonix;
using namespace QuonixBench;

namespace {

// The engine's comparison in the shape the sort takes, as the sort mechanism makes it.
struct TRowCompare {
  TQXDatSColumnSublist Columns;
  TQXDatSCompareRowsCache Cache;  // untouched: the sort passes no coCache
  int64_t Calls = 0;
  int Compare(TQXDatSRow* ARow1, TQXDatSRow* ARow2, int AColumnCount, TQXCompareDataOptions AOptions) {
    ++Calls;
    return ARow1->CompareRows(&Columns, nullptr, nullptr, AColumnCount, ARow2, nullptr, TQXDatSRowVersion::rvDefault,
                              AOptions, Cache);
  }
};

// The list holds the table's rows in their table order again, untimed, before each sort.
void Refill(TQXDatSViewRowList& AList, TQXDatSTable* ATable) {
  AList.Clear();
  for (int i = 0; i < ATable->GetRows()->GetCount(); ++i) AList.Add(ATable->GetRows()->GetItemsI(i));
}

void BM_DatSRowListSort(benchmark::State& AState) {
  const auto locale = static_cast<uint32_t>(AState.range(0));
  const auto count = static_cast<size_t>(AState.range(1));
  auto table = MakeTable(locale, count);
  TRowCompare compare;
  compare.Columns.Fill(table.get(), u"I;W");
  TQXDatSViewRowList list;
  for (auto _ : AState) {
    AState.PauseTiming();
    Refill(list, table.get());
    AState.ResumeTiming();
    list.Sort(TQXCompareRowsProc(&compare, &TRowCompare::Compare), {});
  }
  AState.SetItemsProcessed(AState.iterations() * static_cast<int64_t>(count));
  AState.counters["compares/row"] =
      static_cast<double>(compare.Calls) / static_cast<double>(AState.iterations()) / static_cast<double>(count);
}
// The 10,000-row runs fit in the processor's caches: beside the 1,000,000-row runs they show how
// much of the time goes to fetching rows from memory.
BENCHMARK(BM_DatSRowListSort)
    ->ArgsProduct({{0, LOCALE_USER_DEFAULT}, {CRows, 10000}})
    ->ArgNames({"locale", "rows"})
    ->Unit(benchmark::kMillisecond);

// The row list's sort by columns on "I;W": the same order as the comparison above (row ids for
// ties), on the packed keys the view's sort builds.
void BM_DatSRowListSortByColumns(benchmark::State& AState) {
  const auto locale = static_cast<uint32_t>(AState.range(0));
  const auto count = static_cast<size_t>(AState.range(1));
  auto table = MakeTable(locale, count);
  TQXDatSColumnSublist columns;
  columns.Fill(table.get(), u"I;W");
  TQXDatSViewRowList list;
  for (auto _ : AState) {
    AState.PauseTiming();
    Refill(list, table.get());
    AState.ResumeTiming();
    list.Sort(&columns, nullptr, nullptr, {});
  }
  AState.SetItemsProcessed(AState.iterations() * static_cast<int64_t>(count));
}
BENCHMARK(BM_DatSRowListSortByColumns)
    ->ArgsProduct({{0, LOCALE_USER_DEFAULT}, {CRows, 10000}})
    ->ArgNames({"locale", "rows"})
    ->Unit(benchmark::kMillisecond);

// The sort mechanism of a view on "I;W" sorting the view's rows (row-id tie-break included).
void BM_DatSMechSort(benchmark::State& AState) {
  const auto locale = static_cast<uint32_t>(AState.range(0));
  const auto count = static_cast<size_t>(AState.range(1));
  auto table = MakeTable(locale, count);
  auto* view = new TQXDatSView();
  table->GetViews()->Add(view);
  view->SetActive(true);
  TQXDatSMechSort* sort = view->GetMechanisms()->AddSort(u"I;W", u"", u"", {});
  TQXDatSRowListBase* list = view->GetRows();
  for (auto _ : AState) {
    AState.PauseTiming();
    list->Clear();
    for (int i = 0; i < static_cast<int>(count); ++i) list->Add(table->GetRows()->GetItemsI(i));
    AState.ResumeTiming();
    sort->Sort(list);
  }
  AState.SetItemsProcessed(AState.iterations() * static_cast<int64_t>(count));
}
BENCHMARK(BM_DatSMechSort)
    ->ArgsProduct({{0, LOCALE_USER_DEFAULT}, {CRows, 10000}})
    ->ArgNames({"locale", "rows"})
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_VectorStructSort)
    ->ArgsProduct({{0, LOCALE_USER_DEFAULT}, {CRows, 10000}})
    ->ArgNames({"locale", "rows"})
    ->Unit(benchmark::kMillisecond);

// A second anchor, for the cost of sorting references: std::sort of pointers to the structs, which
// are allocated one by one as rows are.
void BM_VectorPointerSort(benchmark::State& AState) {
  const auto locale = static_cast<uint32_t>(AState.range(0));
  const auto count = static_cast<size_t>(AState.range(1));
  std::vector<std::unique_ptr<TKey>> owned;
  for (size_t i = 0; i < count; ++i) owned.push_back(std::make_unique<TKey>(Keys()[i]));
  std::vector<TKey*> unsorted;
  for (const auto& key : owned) unsorted.push_back(key.get());
  std::vector<TKey*> keys;
  for (auto _ : AState) {
    AState.PauseTiming();
    keys = unsorted;
    AState.ResumeTiming();
    std::sort(keys.begin(), keys.end(), [locale](const TKey* A, const TKey* B) { return KeyLess(locale, *A, *B); });
    benchmark::DoNotOptimize(keys.data());
  }
  AState.SetItemsProcessed(AState.iterations() * static_cast<int64_t>(count));
}
BENCHMARK(BM_VectorPointerSort)
    ->ArgsProduct({{0, LOCALE_USER_DEFAULT}, {CRows, 10000}})
    ->ArgNames({"locale", "rows"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
