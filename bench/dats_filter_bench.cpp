// The filter "Price > 10 AND Name LIKE 'A%'" over 1,000,000 rows of a local table, beside a
// hand-written anchor on the same rows.
//
// Expression: position the table's expression data source on each row, Evaluate, convert the
// result to Boolean. Anchor: read both values through the row's raw by-reference access and apply
// the same test (a null Price or Name fails; the name must start with "A").
//
// Mechanism: the same expression as a view's filter mechanism, asked row by row (AcceptRow).
//
// Counters: rows per second and the rows that passed (the two must agree).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "uQXDatSManager.h"
#include "uQXStanFactory.h"

using namespace Quonix;

namespace {

constexpr int CRows = 1000000;

// Price: currency 0 to 20 (every 50th null); Name: a wide string of 12 characters starting with
// one of "A" to "J" (every 70th null).
struct TData {
  TQXDatSTable Table{u"T"};
  TData() {
    Table.GetColumns()->Add(u"Price", TQXDataType::dtCurrency);
    Table.GetColumns()->Add(u"Name", TQXDataType::dtWideString)->SetSize(20);
    Table.GetRows()->SetCapacity(CRows);
    for (int i = 0; i < CRows; ++i) {
      TQXDatSRow* row = Table.NewRow();
      if (i % 50 != 0) {
        const int64_t price = int64_t{i % 2001} * 100;
        row->SetData(0, &price, 0);
      }
      if (i % 70 != 0) {
        std::u16string name(12, static_cast<char16_t>(u'a' + i % 26));
        name[0] = static_cast<char16_t>(u'A' + i % 10);
        row->SetData(1, name.data(), static_cast<uint32_t>(name.size()));
      }
      Table.GetRows()->Add(row);
    }
  }
  static TData& Get() {
    static TData data;
    return data;
  }
};

void BM_FilterExpression(benchmark::State& AState) {
  TData& data = TData::Get();
  IPtr<IQXStanExpressionParser> parser;
  QXCreateInterface(parser);
  IPtr<IQXStanExpressionDataSource> source =
      MakeIntf<TQXDatSTableExpressionDS, IQXStanExpressionDataSource>(&data.Table);
  IPtr<IQXStanExpressionEvaluator> filter =
      parser->Prepare(source.Get(), u"Price > 10 AND Name LIKE 'A%'", {}, {}, String());
  auto* rows = data.Table.GetRows();
  int64_t passed = 0;
  for (auto _ : AState) {
    passed = 0;
    for (int i = 0; i < CRows; ++i) {
      source->SetPosition(rows->GetItemsI(i));
      if (filter->Evaluate().AsBoolean()) ++passed;
    }
    source->SetPosition(nullptr);
  }
  AState.counters["rows/s"] = benchmark::Counter(double(CRows), benchmark::Counter::kIsIterationInvariantRate);
  AState.counters["passed"] = double(passed);
}
BENCHMARK(BM_FilterExpression)->Unit(benchmark::kMillisecond);

// The same filter as a view's filter mechanism: AcceptRow per row.
void BM_FilterMechanism(benchmark::State& AState) {
  TData& data = TData::Get();
  auto* view = new TQXDatSView();
  data.Table.GetViews()->Add(view);
  view->SetActive(true);
  TQXDatSMechFilter* filter = view->GetMechanisms()->AddFilter(u"Price > 10 AND Name LIKE 'A%'", {});
  auto* rows = data.Table.GetRows();
  int64_t passed = 0;
  for (auto _ : AState) {
    passed = 0;
    for (int i = 0; i < CRows; ++i)
      if (filter->AcceptRow(rows->GetItemsI(i), TQXDatSRowVersion::rvCurrent)) ++passed;
  }
  data.Table.GetViews()->Remove(view);
  AState.counters["rows/s"] = benchmark::Counter(double(CRows), benchmark::Counter::kIsIterationInvariantRate);
  AState.counters["passed"] = double(passed);
}
BENCHMARK(BM_FilterMechanism)->Unit(benchmark::kMillisecond);

void BM_FilterAnchor(benchmark::State& AState) {
  TData& data = TData::Get();
  auto* rows = data.Table.GetRows();
  int64_t passed = 0;
  for (auto _ : AState) {
    passed = 0;
    for (int i = 0; i < CRows; ++i) {
      TQXDatSRow* row = rows->GetItemsI(i);
      void* price;
      void* name;
      uint32_t len;
      if (!row->GetData(0, TQXDatSRowVersion::rvDefault, price, 0, len, false)) continue;
      int64_t raw;
      std::memcpy(&raw, price, sizeof raw);
      if (!(raw > 10 * Currency::Scale)) continue;
      if (!row->GetData(1, TQXDatSRowVersion::rvDefault, name, 0, len, false)) continue;
      char16_t first;
      if (len >= 1 && (std::memcpy(&first, name, sizeof first), first == u'A')) ++passed;
    }
  }
  AState.counters["rows/s"] = benchmark::Counter(double(CRows), benchmark::Counter::kIsIterationInvariantRate);
  AState.counters["passed"] = double(passed);
}
BENCHMARK(BM_FilterAnchor)->Unit(benchmark::kMillisecond);

}  // namespace
