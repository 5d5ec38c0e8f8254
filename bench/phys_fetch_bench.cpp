// Rows per second fetched by a command into a local table through the fake driver, at rowset
// sizes 50 and 1000, beside the anchor: the same rows appended directly to a local table inside
// a heavy bulk load. Both add each row from the same prepared values (the driver's own cost is
// the same in both), so the ratio is what the command's fetch loop adds: its per-rowset work
// shows at 50.
#include <benchmark/benchmark.h>

#include "uQXDatSManager.h"
#include "uQXPhysTestDriver.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

constexpr int CRows = 100000;

TTestResultSet MakeRows() {
  TTestResultSet set;
  set.Columns = {{u"ID", TQXDataType::dtInt32}, {u"NAME", TQXDataType::dtWideString}};
  for (int i = 0; i < CRows; ++i) set.Rows.push_back({Variant(i), Variant(String(u"name ") + IntToStr(i))});
  return set;
}

std::unique_ptr<TQXDatSTable> NewTable() {
  auto table = std::make_unique<TQXDatSTable>(u"T");
  table->GetColumns()->Add(u"ID", TQXDataType::dtInt32);
  table->GetColumns()->Add(u"NAME", TQXDataType::dtWideString)->SetSize(20);
  return table;
}

void BM_CommandFetch(benchmark::State& AState) {
  TTestManagerScope scope;
  TestDriverScript().ResultSets = {MakeRows()};
  TestDriverScript().LogFetches = false;
  IPtr<IQXPhysConnection> conn = MakeConnection(scope, u"DriverID=Test");
  conn->GetOptions()->GetResourceOptions()->SetSilentMode(true);
  conn->Open();
  IPtr<IQXPhysCommand> cmd;
  conn->CreateCommand(cmd);
  cmd->SetCommandText(u"SELECT * FROM T");
  cmd->GetOptions()->GetFetchOptions()->SetRowsetSize(static_cast<int32_t>(AState.range(0)));
  cmd->Prepare(String(), true);
  for (auto _ : AState) {
    auto table = NewTable();
    cmd->Open(true);
    cmd->Fetch(table.get(), true, true);
    if (table->GetRows()->GetCount() != CRows) AState.SkipWithError("rows lost");
    AState.PauseTiming();
    table.reset();
    AState.ResumeTiming();
  }
  AState.counters["rows/s"] = benchmark::Counter(static_cast<double>(CRows), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CommandFetch)->Arg(50)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_AnchorBulkLoad(benchmark::State& AState) {
  const TTestResultSet set = MakeRows();
  for (auto _ : AState) {
    auto table = NewTable();
    TQXDatSLoadState load;
    table->BeginLoadData(load, TQXDatSHandleMode::lmHavyFetching);
    for (const TQXVariantArray& row : set.Rows) table->GetRows()->Add(row);
    table->EndLoadData(load);
    AState.PauseTiming();
    table.reset();
    AState.ResumeTiming();
  }
  AState.counters["rows/s"] = benchmark::Counter(static_cast<double>(CRows), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_AnchorBulkLoad)->Unit(benchmark::kMillisecond);

}  // namespace
