// The row sort beside std::sort on the same keys: 1,000,000 rows of an int32 key (1..1000, so
// many ties) and a wide text (8 to 24 letters), ordered by both columns. The engine sorts a row
// list with Sort and a comparison that calls CompareRows over the column list "I;W"; the anchor
// sorts a std::vector of a struct with the same keys by the same rule: code units under locale 0,
// and the same collation routine (QXCompareWideStr) under the user's default locale. Each
// iteration starts from the same unsorted order; restoring it is not timed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "uQXDatSManager.h"

using namespace Quonix;

namespace {

constexpr int CRows = 1000000;

struct TKey {
  int32_t Int;
  std::u16string Text;
};

const std::vector<TKey>& Keys() {
  static const std::vector<TKey> keys = [] {
    std::mt19937 random(2026);
    std::vector<TKey> result(CRows);
    for (TKey& key : result) {
      key.Int = static_cast<int32_t>(1 + random() % 1000);
      key.Text.resize(8 + random() % 17);
      for (char16_t& c : key.Text) c = static_cast<char16_t>((random() % 2 ? u'a' : u'A') + random() % 26);
    }
    return result;
  }();
  return keys;
}

// The engine's comparison in the shape the sort takes, as the sort mechanism makes it.
struct TRowCompare {
  TQXDatSColumnSublist Columns;
  TQXDatSCompareRowsCache Cache;  // untouched: the sort passes no coCache
  int Compare(TQXDatSRow* ARow1, TQXDatSRow* ARow2, int AColumnCount, TQXCompareDataOptions AOptions) {
    return ARow1->CompareRows(&Columns, nullptr, nullptr, AColumnCount, ARow2, nullptr, TQXDatSRowVersion::rvDefault,
                              AOptions, Cache);
  }
};

void BM_DatSRowListSort(benchmark::State& AState) {
  const auto locale = static_cast<uint32_t>(AState.range(0));
  const auto count = static_cast<size_t>(AState.range(1));
  auto table = std::make_unique<TQXDatSTable>(u"Sorted");
  table->GetColumns()->Add(u"I", TQXDataType::dtInt32);
  table->GetColumns()->Add(u"W", TQXDataType::dtWideString)->SetSize(24);
  table->SetLocale(locale);
  TQXDatSLoadState load;
  table->BeginLoadData(load, TQXDatSHandleMode::lmHavyFetching);
  for (size_t i = 0; i < count; ++i) {
    const TKey& key = Keys()[i];
    TQXDatSRow* row = table->NewRow(false);
    row->SetData(0, &key.Int, 4);
    row->SetData(1, key.Text.data(), static_cast<uint32_t>(key.Text.size()));
    table->GetRows()->Add(row);
  }
  table->EndLoadData(load);
  TRowCompare compare;
  compare.Columns.Fill(table.get(), u"I;W");
  TQXDatSViewRowList list;
  for (auto _ : AState) {
    AState.PauseTiming();
    list.Clear();
    for (int i = 0; i < static_cast<int>(count); ++i) list.Add(table->GetRows()->GetItemsI(i));
    AState.ResumeTiming();
    list.Sort(TQXCompareRowsProc(&compare, &TRowCompare::Compare), {});
  }
  AState.SetItemsProcessed(AState.iterations() * static_cast<int64_t>(count));
}
// The 10,000-row runs fit in the processor's caches: beside the 1,000,000-row runs they show how
// much of the time goes to fetching rows from memory.
BENCHMARK(BM_DatSRowListSort)
    ->ArgsProduct({{0, LOCALE_USER_DEFAULT}, {CRows, 10000}})
    ->ArgNames({"locale", "rows"})
    ->Unit(benchmark::kMillisecond);

void BM_VectorStructSort(benchmark::State& AState) {
  const auto locale = static_cast<uint32_t>(AState.range(0));
  const auto count = static_cast<size_t>(AState.range(1));
  const auto less = [locale](const TKey& A, const TKey& B) {
    if (A.Int != B.Int) return A.Int < B.Int;
    if (locale == 0) return A.Text < B.Text;
    return QXCompareWideStr(A.Text.data(), B.Text.data(), static_cast<int>(A.Text.size()),
                            static_cast<int>(B.Text.size()), locale, false, false, false) < 0;
  };
  std::vector<TKey> keys;
  for (auto _ : AState) {
    AState.PauseTiming();
    keys.assign(Keys().begin(), Keys().begin() + static_cast<ptrdiff_t>(count));
    AState.ResumeTiming();
    std::sort(keys.begin(), keys.end(), less);
    benchmark::DoNotOptimize(keys.data());
  }
  AState.SetItemsProcessed(AState.iterations() * static_cast<int64_t>(count));
}
BENCHMARK(BM_VectorStructSort)
    ->ArgsProduct({{0, LOCALE_USER_DEFAULT}, {CRows, 10000}})
    ->ArgNames({"locale", "rows"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
