// Remote tracing cost: the latency of one Notify through the remote client while its sender
// writes to the protocol's server in the same process, beside the same Notify with the sender
// held (the item is built and queued, nothing goes to a socket); and the items per second that
// reach the server. Times are per burst of C_Burst events: divide by 50, or read items/s.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "RtlClock.h"
#include "uQXMoniRemoteClient.h"
#include "uQXMoniRemoteServer.h"
#include "phys_moni_bench_event.h"

using namespace Quonix;
using namespace QuonixBench;

namespace {

// The protocol's server on a free loopback port, counting what it delivers.
struct TServer {
  TQXMoniRemoteServer Server;
  std::atomic<int64_t> Notifies{0};
  TServer() {
    Server.SetPort(0);
    Server.OnMessage = [this](TQXMoniRemoteServer*, TQXMoniRemoteQueueItem* AItem) {
      if (AItem->FEvent == TQXMoniRemoteQueueEventKind::ptNotify) Notifies.fetch_add(1, std::memory_order_relaxed);
    };
    Server.SetTracing(true);
  }
};

IPtr<IQXMoniRemoteClient> ConnectedClient(TServer& AServer) {
  IPtr<IQXMoniRemoteClient> client(
      static_cast<IQXMoniRemoteClient*>(TQXObject::CreateInstance<TQXMoniRemoteClient>()));
  client->SetPort(AServer.Server.BoundPort());
  client->SetTracing(true);
  return client;
}

TQXMoniRemoteClient* Remote(const IPtr<IQXMoniRemoteClient>& AClient) {
  return dynamic_cast<TQXMoniRemoteClient*>(AClient.Get());
}

// Posting is timed in bursts of C_Burst events, below the queue's back-pressure mark; between
// bursts (untimed) the queue empties: the server keeps up.
constexpr int C_Burst = 50;

template <class Drain>
void TimeBursts(benchmark::State& state, IQXMoniClient* AClient, Drain ADrain) {
  int row = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < C_Burst; ++i) NotifyOne(AClient, ++row);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    ADrain();
  }
  state.SetItemsProcessed(state.iterations() * C_Burst);
}

// The anchor: the sender holds still and the queue is emptied between bursts; nothing goes to a
// socket.
void BM_NotifySenderHeld(benchmark::State& state) {
  TServer server;
  IPtr<IQXMoniRemoteClient> client = ConnectedClient(server);
  Remote(client)->GetSender().Pause();
  TimeBursts(state, client.Get(), [&] { Remote(client)->GetQueue().Clear(); });
  client->SetTracing(false);
}
BENCHMARK(BM_NotifySenderHeld)->UseManualTime();

// The same events while the sender writes them to the server.
void BM_NotifySending(benchmark::State& state) {
  TServer server;
  IPtr<IQXMoniRemoteClient> client = ConnectedClient(server);
  TQXMoniRemoteClient* remote = Remote(client);
  TimeBursts(state, client.Get(), [&] {
    while (remote->GetQueue().Count() > 0 || remote->GetSender().Processing()) std::this_thread::yield();
  });
  client->SetTracing(false);
}
BENCHMARK(BM_NotifySending)->UseManualTime();

// Items per second that reach the server: a batch of events, timed until the server has
// delivered the last of them.
void BM_ItemsToServer(benchmark::State& state) {
  TServer server;
  IPtr<IQXMoniRemoteClient> client = ConnectedClient(server);
  const int batch = static_cast<int>(state.range(0));
  int64_t delivered = 0;
  for (auto _ : state) {
    const int64_t target = server.Notifies.load() + batch;
    for (int i = 0; i < batch; ++i) NotifyOne(client.Get(), i);
    // Items the queue's limit dropped never arrive: the wait ends after a while.
    const uint64_t deadline = GetTickCount64Ms() + 5000;
    while (server.Notifies.load() < target && GetTickCount64Ms() < deadline) std::this_thread::yield();
    delivered += std::min<int64_t>(batch, server.Notifies.load() - (target - batch));
  }
  state.SetItemsProcessed(delivered);
  client->SetTracing(false);
}
BENCHMARK(BM_ItemsToServer)->Arg(100)->Arg(1000)->UseRealTime();

}  // namespace
