// Rows per second that an adapted dataset opens from the fake driver (a connection, its command,
// a table adapter and the dataset, with every row fetched at open), beside the anchor: the
// physical command fetching the same rows into a local table, as bench/phys_fetch_bench.cpp does,
// in the same run. The ratio is what the dataset adds: the adapter's per-rowset work, the
// dataset's fetch loop and its view chain.
#include <benchmark/benchmark.h>

#include "uQXCompClient_fixture.h"
#include "uQXDatSManager.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

constexpr int CRows = 100000;

TTestResultSet MakeRows() {
  TTestResultSet set;
  set.Columns = {{u"ID", TQXDataType::dtInt32}, {u"NAME", TQXDataType::dtWideString, String(), String(), {}, 20}};
  for (int i = 0; i < CRows; ++i) set.Rows.push_back({Variant(i), Variant(String(u"name ") + IntToStr(i))});
  return set;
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
    auto table = std::make_unique<TQXDatSTable>(u"T");
    cmd->Define(table.get(), TQXPhysMetaInfoMergeMode::mmReset);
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

void BM_AdaptedDataSetOpen(benchmark::State& AState) {
  TCompScope scope;
  TestDriverScript().ResultSets = {MakeRows()};
  TestDriverScript().LogFetches = false;
  std::unique_ptr<TQXConnection> conn = TestConnection(u"Bench");
  conn->GetResourceOptions()->SetSilentMode(true);
  conn->Open();
  TQXCommand select;
  select.SetConnection(conn.get());
  select.SetCommandText(u"SELECT * FROM T", false);
  select.GetFetchOptions()->SetRowsetSize(static_cast<int32_t>(AState.range(0)));
  select.GetFetchOptions()->SetMode(TQXFetchMode::fmAll);
  TQXTableAdapter adapter;
  adapter.SetSelectCommand(&select);
  TQXAdaptedDataSet ds;
  ds.SetAdapter(&adapter);
  for (auto _ : AState) {
    ds.Open();
    if (ds.GetTable()->GetRows()->GetCount() != CRows) AState.SkipWithError("rows lost");
    AState.PauseTiming();
    ds.Close();
    AState.ResumeTiming();
  }
  AState.counters["rows/s"] = benchmark::Counter(static_cast<double>(CRows), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_AdaptedDataSetOpen)->Arg(50)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
