// Tracing cost: the latency of one Notify through the flat-file client (the line is formatted in
// the caller and queued for the tracer thread) beside the custom client formatting the same line
// for a handler that drops it, and the lines per second that reach the trace file.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include "RtlFiles.h"
#include "uQXMoniFlatFile.h"
#include "phys_moni_bench_event.h"

using namespace Quonix;
using namespace QuonixBench;

namespace {

class TDropHandler : public TInterfacedObject, public IQXMoniClientOutputHandler {
  QX_CLASS(TDropHandler, TInterfacedObject)
  QX_INTERFACES(TInterfacedObject, IQXMoniClientOutputHandler)
 public:
  void HandleOutput(const String&, const String&, const String& AMessage) override {
    benchmark::DoNotOptimize(AMessage.data());
  }
};

template <class T>
IPtr<IQXMoniClient> NewClient() {
  return IPtr<IQXMoniClient>(static_cast<IQXMoniClient*>(TQXObject::CreateInstance<T>()));
}

String TraceFileName() { return GetTempDir() + u"/qxmoni_bench_" + IntToStr(static_cast<int>(::getpid())) + u".txt"; }

// The anchor: the custom client formats each line for a handler that drops it.
void BM_NotifyCustomClient(benchmark::State& state) {
  static IPtr<IQXMoniClient> client;
  if (state.thread_index() == 0) {
    client = NewClient<TQXMoniCustomClient>();
    IPtr<IQXMoniClientOutputHandler> handler = MakeIntf<TDropHandler, IQXMoniClientOutputHandler>();
    client->SetOutputHandler(handler.Get());
    client->SetTracing(true);
  }
  int row = 0;
  for (auto _ : state) NotifyOne(client.Get(), ++row);
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) client = nullptr;
}
BENCHMARK(BM_NotifyCustomClient)->ThreadRange(1, 8)->UseRealTime();

// The same lines through the flat-file client: formatted and queued; the tracer thread writes.
void BM_NotifyFlatFileClient(benchmark::State& state) {
  static IPtr<IQXMoniClient> client;
  if (state.thread_index() == 0) {
    client = NewClient<TQXMoniFlatFileClient>();
    IPtr<IQXMoniFlatFileClient>::Query(client)->SetFileName(TraceFileName());
    client->SetTracing(true);
  }
  int row = 0;
  for (auto _ : state) NotifyOne(client.Get(), ++row);
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) {
    const String name = IPtr<IQXMoniFlatFileClient>::Query(client)->GetFileName();
    client = nullptr;  // waits for the queue to be written
    DeleteFile(name);
  }
}
BENCHMARK(BM_NotifyFlatFileClient)->ThreadRange(1, 8)->UseRealTime();

// Lines per second that reach the file: 100,000 events, then tracing off, which returns once the
// last line is written.
void BM_FlatFileLinesWritten(benchmark::State& state) {
  constexpr int N = 100000;
  IPtr<IQXMoniClient> client = NewClient<TQXMoniFlatFileClient>();
  auto file = IPtr<IQXMoniFlatFileClient>::Query(client);
  file->SetFileName(TraceFileName());
  for (auto _ : state) {
    client->SetTracing(true);
    for (int i = 0; i < N; ++i) NotifyOne(client.Get(), i);
    client->SetTracing(false);
  }
  state.SetItemsProcessed(state.iterations() * N);
  DeleteFile(file->GetFileName());
}
BENCHMARK(BM_FlatFileLinesWritten)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
