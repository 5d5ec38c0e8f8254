// The executor's cost per run (inline and with a worker) and the pool's acquire+release rate,
// beside a plain std::mutex over a std::vector of free items.
#include <benchmark/benchmark.h>

#include <mutex>
#include <vector>

#include "uQXStanAsync.h"
#include "uQXStanPool.h"

using namespace Quonix;

namespace {

class TNoOp : public TInterfacedObject, public IQXStanAsyncOperation {
  QX_CLASS(TNoOp, TInterfacedObject)
  QX_INTERFACES(TInterfacedObject, IQXStanAsyncOperation)
 public:
  void Execute() override {}
  void AbortJob() override {}
  bool AbortSupported() override { return true; }
};

// Setup + Run of an empty operation: inline (infinite time-out) or in a worker (finite).
void BM_ExecutorRun(benchmark::State& state) {
  const uint32_t timeout = state.range(0) ? 600000 : TQXStanAsyncExecutor::CInfinite;
  IPtr<IQXStanAsyncExecutor> exec;
  QXCreateInterface(exec);
  IPtr<IQXStanAsyncOperation> op(new TNoOp());
  for (auto _ : state) {
    exec->Setup(op.Get(), TQXStanAsyncMode::amBlocking, timeout, nullptr, true);
    exec->Run();
  }
  TQXStanAsyncExecutor::WaitForWorkers(60000);
  state.SetLabel(state.range(0) ? "worker" : "inline");
}
BENCHMARK(BM_ExecutorRun)->Arg(0)->Arg(1);

class TItem : public TInterfacedObject, public IQXStanObject {
  QX_CLASS(TItem, TInterfacedObject)
  QX_INTERFACES(TInterfacedObject, IQXStanObject)
 public:
  String GetName() override { return u"Item"; }
  IPtr<IQXStanObject> GetParent() override { return nullptr; }
  void BeforeReuse() override {}
  void AfterReuse() override {}
  void SetOwner(TObject*, const String&) override {}
};

class THost : public TInterfacedObject, public IQXStanObjectHost {
  QX_CLASS(THost, TInterfacedObject)
  QX_INTERFACES(TInterfacedObject, IQXStanObjectHost)
 public:
  String GetObjectKindName() override { return u"item"; }
  void CreateObject(IPtr<IQXStanObject>& AObject) override { AObject = IPtr<IQXStanObject>(new TItem()); }
};

// One pool shared by all benchmark threads; items/s is acquire+release pairs per second.
IPtr<IQXStanObjectFactory> GPool;
IPtr<IQXStanObjectHost> GHost;

void BM_PoolAcquireRelease(benchmark::State& state) {
  if (state.thread_index() == 0) {
    GHost = IPtr<IQXStanObjectHost>(new THost());
    QXCreateInterface(GPool);
    GPool->Open(GHost.Get(), nullptr);
  }
  // Google Benchmark starts the timed loop of all threads together, after the set-up above.
  for (auto _ : state) {
    IPtr<IQXStanObject> obj;
    GPool->Acquire(obj);
    GPool->Release(obj.Get());
  }
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) {
    GPool->Close();
    GPool = nullptr;
    GHost = nullptr;
  }
}
BENCHMARK(BM_PoolAcquireRelease)->Threads(1)->Threads(16)->UseRealTime();

// Anchor: the free items in a vector under one mutex, made on demand.
struct TPlainPool {
  std::mutex Lock;
  std::vector<IQXStanObject*> Free;
  std::vector<IPtr<IQXStanObject>> All;

  IQXStanObject* Acquire() {
    std::lock_guard<std::mutex> guard(Lock);
    if (Free.empty()) {
      All.emplace_back(new TItem());
      return All.back().Get();
    }
    IQXStanObject* obj = Free.back();
    Free.pop_back();
    return obj;
  }
  void Release(IQXStanObject* AObject) {
    std::lock_guard<std::mutex> guard(Lock);
    Free.push_back(AObject);
  }
};
TPlainPool* GPlainPool = nullptr;

void BM_PoolAcquireRelease_Plain(benchmark::State& state) {
  if (state.thread_index() == 0) GPlainPool = new TPlainPool();
  for (auto _ : state) {
    IQXStanObject* obj = GPlainPool->Acquire();
    benchmark::DoNotOptimize(obj);
    GPlainPool->Release(obj);
  }
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) {
    delete GPlainPool;
    GPlainPool = nullptr;
  }
}
BENCHMARK(BM_PoolAcquireRelease_Plain)->Threads(1)->Threads(16)->UseRealTime();

}  // namespace
