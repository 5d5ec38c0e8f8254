// The local edit cycle: every tenth of 100,000 fetched rows gets a new price through BeginEdit,
// SetData and EndEdit (with its journal entry), the loop reading every row's id as the
// end-to-end bench's does, beside the plain C++ anchor: the same change in a vector of structs
// with the changed positions appended to a change log. Each iteration starts from the rows as
// they were fetched (the changes are rejected untimed).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "uQXDatSManager.h"

using namespace Quonix;

namespace {

constexpr int CRows = 100000;
constexpr int CEvery = 10;

// The table of the end-to-end bench's "items": id, name, price, qty, as a fetch leaves them.
struct TItemsTable {
  TQXDatSTable Table{u"items"};
  TItemsTable() {
    TQXDatSColumnList* columns = Table.GetColumns();
    columns->Add(u"id", TQXDataType::dtInt64);
    columns->Add(u"name", TQXDataType::dtWideString)->SetSize(20);
    columns->Add(u"price", TQXDataType::dtDouble);
    columns->Add(u"qty", TQXDataType::dtInt64);
    TQXDatSLoadState load;
    Table.BeginLoadData(load, TQXDatSHandleMode::lmFetching);
    for (int64_t id = 1; id <= CRows; ++id) {
      TQXDatSRow* row = Table.NewRow(false);
      const std::string digits = std::to_string(id);
      const std::u16string name =
          u"item " + std::u16string(6 - digits.size(), u'0') + std::u16string(digits.begin(), digits.end());
      const double price = static_cast<double>(id) * 0.5;
      const int64_t qty = id % 97;
      row->SetData(0, &id, 0);
      row->SetData(1, name.data(), static_cast<uint32_t>(name.size()));
      row->SetData(2, &price, 0);
      row->SetData(3, &qty, 0);
      Table.GetRows()->Add(row);
    }
    Table.EndLoadData(load);
  }
};

void BM_DatSEditCycle(benchmark::State& AState) {
  TItemsTable items;
  TQXDatSTableRowList* rows = items.Table.GetRows();
  for (auto _ : AState) {
    const int count = rows->GetCount();
    for (int i = 0; i < count; ++i) {
      TQXDatSRow* row = rows->GetItemsI(i);
      if (row->GetData(0).AsInt64() % CEvery != 0) continue;
      row->BeginEdit();
      row->SetData(2, Variant(row->GetData(2).AsDouble() + 1.0));
      row->EndEdit();
    }
    AState.PauseTiming();
    items.Table.RejectChanges();
    AState.ResumeTiming();
  }
  AState.SetItemsProcessed(AState.iterations() * CRows);
}
BENCHMARK(BM_DatSEditCycle)->Unit(benchmark::kMillisecond);

// The anchor.
struct TItem {
  int64_t Id;
  std::u16string Name;
  double Price;
  int64_t Qty;
};

void BM_VectorEditLog(benchmark::State& AState) {
  std::vector<TItem> items;
  for (int64_t id = 1; id <= CRows; ++id) items.push_back({id, u"item", static_cast<double>(id) * 0.5, id % 97});
  std::vector<size_t> log;
  for (auto _ : AState) {
    for (size_t i = 0; i < items.size(); ++i) {
      TItem& item = items[i];
      if (item.Id % CEvery != 0) continue;
      item.Price += 1.0;
      log.push_back(i);
    }
    benchmark::DoNotOptimize(log.data());
    AState.PauseTiming();
    for (size_t i : log) items[i].Price -= 1.0;
    log = {};
    AState.ResumeTiming();
  }
  AState.SetItemsProcessed(AState.iterations() * CRows);
}
BENCHMARK(BM_VectorEditLog)->Unit(benchmark::kMillisecond);

}  // namespace
