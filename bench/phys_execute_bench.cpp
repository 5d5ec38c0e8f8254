// Rows per second executed as array DML by a command through the fake driver (100,000 parameter
// rows by batches of 1000), beside the anchor: the fake driver's row executor called directly for
// the same batches. The driver's own work is the same in both, so the ratio is what the command's
// execute path adds (executor, state, batching, counting).
#include <benchmark/benchmark.h>

#include "uQXPhysTestDriver.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

constexpr int CRows = 100000;
constexpr int CBatch = 1000;

struct TBenchCommand {
  TTestManagerScope Scope;
  IPtr<IQXPhysConnection> Conn;
  IPtr<IQXPhysCommand> Cmd;
  TBenchCommand() {
    TestDriverScript().LogExecutes = false;
    Conn = MakeConnection(Scope, u"DriverID=Test");
    Conn->GetOptions()->GetResourceOptions()->SetSilentMode(true);
    Conn->Open();
    Cmd = MakeArrayUpdate(Conn.Get(), CRows, CBatch);
  }
};

void BM_CommandExecute(benchmark::State& AState) {
  TBenchCommand b;
  for (auto _ : AState) {
    b.Cmd->Execute(CRows, 0, true);
    if (b.Cmd->GetRowsAffected() != CRows) AState.SkipWithError("rows lost");
  }
  AState.counters["rows/s"] = benchmark::Counter(static_cast<double>(CRows), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CommandExecute)->Unit(benchmark::kMicrosecond);

void BM_AnchorRowExecutor(benchmark::State& AState) {
  TBenchCommand b;
  auto* cmd = static_cast<TTestCommand*>(b.Cmd.Get());
  for (auto _ : AState) {
    int total = 0;
    for (int start = 0; start < CRows; start += CBatch) {
      int count = 0;
      cmd->RunRows(start + CBatch, start, count);
      total += count;
    }
    if (total != CRows) AState.SkipWithError("rows lost");
  }
  AState.counters["rows/s"] = benchmark::Counter(static_cast<double>(CRows), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_AnchorRowExecutor)->Unit(benchmark::kMicrosecond);

}  // namespace
