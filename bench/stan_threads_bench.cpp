// Timer latency with many timers, and worker-queue throughput.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "RtlClock.h"
#include "uQXStanUtil.h"

using namespace Quonix;

namespace {

// 1,000 single-fire timers due 1..20 ms after registration. Lateness is how long after its due
// time a timer's handler ran (the pool fires when a due time is strictly past, on a millisecond
// clock, so about 1 ms is inherent).
void BM_TimerLatency1000(benchmark::State& state) {
  constexpr int N = 1000;
  double sumLateMs = 0, maxLateMs = 0;
  int64_t fired = 0;
  for (auto _ : state) {
    std::atomic<int> left{N};
    std::vector<int64_t> lateNs(N);
    std::vector<std::unique_ptr<TQXTimer>> timers;
    timers.reserve(N);
    for (int i = 0; i < N; ++i) {
      auto t = std::make_unique<TQXTimer>();
      const uint32_t interval = 1 + static_cast<uint32_t>(i % 20);
      const uint64_t due = PerformanceCounterNs() + uint64_t{interval} * 1000000;
      t->SetOptions({TQXTimerOption::toSingleFire});
      t->OnTimer = [&lateNs, &left, i, due] {
        lateNs[i] = static_cast<int64_t>(PerformanceCounterNs() - due);
        --left;
      };
      t->Schedule(interval);
      timers.push_back(std::move(t));
    }
    while (left.load() > 0) Sleep(1);
    for (int64_t ns : lateNs) {
      double ms = static_cast<double>(ns) / 1e6;
      sumLateMs += ms;
      maxLateMs = std::max(maxLateMs, ms);
    }
    fired += N;
  }
  state.counters["mean_late_ms"] = sumLateMs / static_cast<double>(fired);
  state.counters["max_late_ms"] = maxLateMs;
  state.SetItemsProcessed(fired);
}
BENCHMARK(BM_TimerLatency1000)->Unit(benchmark::kMillisecond)->UseRealTime();

class TCountMsg : public TQXThreadMsgBase {
  QX_CLASS(TCountMsg, TQXThreadMsgBase)
 public:
  explicit TCountMsg(std::atomic<int64_t>* counter = nullptr) : FCounter(counter) {}
  bool Perform(TQXThread*) override {
    FCounter->fetch_add(1, std::memory_order_relaxed);
    return true;
  }
  std::atomic<int64_t>* FCounter;
};

class TBenchWorker : public TQXThread {
 public:
  ~TBenchWorker() override { Shutdown(true); }
};

// Messages queued from one producer and performed by one worker, per second.
void BM_WorkerQueueMessages(benchmark::State& state) {
  const int64_t batch = state.range(0);
  TBenchWorker worker;
  worker.SetActive(true);
  std::atomic<int64_t> done{0};
  int64_t sent = 0;
  for (auto _ : state) {
    for (int64_t i = 0; i < batch; ++i) worker.EnqueueMsg(new TCountMsg(&done));
    sent += batch;
    while (done.load(std::memory_order_relaxed) < sent) std::this_thread::yield();
  }
  state.SetItemsProcessed(sent);
}
BENCHMARK(BM_WorkerQueueMessages)->Arg(1)->Arg(1000)->UseRealTime();

}  // namespace
