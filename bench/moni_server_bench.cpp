// The remote monitor server's item rate: four applications each sending 50,000 notify packets
// over the loopback into a counting handler, beside the same packets decoded from memory by one
// thread (the reader alone, no sockets, no threads, no queue); and the four again while a fifth
// floods the server with notifies as fast as it can send, the rate counting only the four's
// items. Each run checks that every item of the four arrived.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "RtlClock.h"
#include "uQXMoniRemoteServer.h"

using namespace Quonix;

namespace {

using K = TQXMoniRemoteQueueEventKind;

constexpr int C_Clients = 4;
constexpr int C_Notifies = 50000;

TBytes PacketOf(K AEvent, uint32_t AProcessID, const String& AText) {
  TQXMoniRemoteQueueItem item;
  item.FEvent = AEvent;
  item.FProcessID = AProcessID;
  item.FMessage = AText;
  item.FKind = TQXMoniEventKind::ekCmdExecute;
  if (AEvent == K::ptNotify) item.SetArgs({u"@SQL", u"select * from orders where id = :id", 42});
  TQXMoniRemoteStream stream;
  stream.Open(nullptr, TQXMoniRemoteStreamMode::omWrite);
  stream.WriteItem(item);
  return stream.GetPacket();
}

// One application's whole connection: its connect packet, its notifies, its disconnect.
TBytes Session(uint32_t AProcessID, int ANotifies) {
  TBytes bytes = PacketOf(K::ptConnectClient, AProcessID, u"/usr/bin/app;Bench");
  const TBytes notify = PacketOf(K::ptNotify, AProcessID, u"Execute");
  for (int i = 0; i < ANotifies; ++i) bytes.insert(bytes.end(), notify.begin(), notify.end());
  const TBytes bye = PacketOf(K::ptDisConnectClient, AProcessID, String());
  bytes.insert(bytes.end(), bye.begin(), bye.end());
  return bytes;
}

int Connect(int APort) {
  const int h = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(APort));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return ::connect(h, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 ? h : -1;
}

bool SendAll(int AHandle, const TBytes& ABytes) {
  size_t sent = 0;
  while (sent < ABytes.size()) {
    const ssize_t n = ::send(AHandle, ABytes.data() + sent, ABytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// The server on a free loopback port, counting the notifies of the applications numbered 1 to 4
// and the others apart.
struct TServer {
  TQXMoniRemoteServer Server;
  std::atomic<int64_t> Counted{0};
  std::atomic<int64_t> Others{0};
  TServer() {
    Server.SetPort(0);
    Server.OnMessage = [this](TQXMoniRemoteServer*, TQXMoniRemoteQueueItem* AItem) {
      if (AItem->FEvent != K::ptNotify) return;
      (AItem->FProcessID <= C_Clients ? Counted : Others).fetch_add(1, std::memory_order_relaxed);
    };
    Server.OnError = [](TQXMoniRemoteServer*, const String&, const Exception&) {};
    Server.SetTracing(true);
  }
};

void RunClients(benchmark::State& AState, bool AFlooder) {
  std::vector<TBytes> sessions;
  for (uint32_t c = 1; c <= C_Clients; ++c) sessions.push_back(Session(c, C_Notifies));
  // The fifth: one connection sending notifies without end.
  const TBytes floodStart = PacketOf(K::ptConnectClient, 99, u"/usr/bin/flood;Bench");
  TBytes flood;
  const TBytes notify = PacketOf(K::ptNotify, 99, u"Flood");
  for (int i = 0; i < 1000; ++i) flood.insert(flood.end(), notify.begin(), notify.end());
  int64_t delivered = 0;
  for (auto _ : AState) {
    AState.PauseTiming();
    TServer server;
    std::atomic<bool> stop{false};
    std::thread flooder;
    if (AFlooder)
      flooder = std::thread([&] {
        const int h = Connect(server.Server.BoundPort());
        if (h < 0 || !SendAll(h, floodStart)) return;
        while (!stop && SendAll(h, flood)) {
        }
        ::close(h);
      });
    AState.ResumeTiming();
    std::vector<std::thread> clients;
    for (const TBytes& session : sessions)
      clients.emplace_back([&server, &session] {
        const int h = Connect(server.Server.BoundPort());
        if (h >= 0) SendAll(h, session);
        if (h >= 0) ::close(h);
      });
    for (std::thread& t : clients) t.join();
    const int64_t wanted = int64_t{C_Clients} * C_Notifies;
    const uint64_t deadline = GetTickCount64Ms() + 60000;
    while (server.Counted.load() < wanted && GetTickCount64Ms() < deadline) Sleep(1);
    AState.PauseTiming();
    stop = true;
    // A send waiting for room ends when the server stops and closes the connection.
    server.Server.SetTracing(false);
    if (flooder.joinable()) flooder.join();
    if (server.Counted.load() != wanted) {
      AState.SkipWithError("not every item of the four applications arrived");
      break;
    }
    delivered += wanted;
    AState.counters["flooder_items"] = static_cast<double>(server.Others.load());
    AState.ResumeTiming();
  }
  AState.SetItemsProcessed(delivered);
}

void BM_FourApplications(benchmark::State& AState) { RunClients(AState, false); }
BENCHMARK(BM_FourApplications)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_FourApplicationsBesideAFlooder(benchmark::State& AState) { RunClients(AState, true); }
BENCHMARK(BM_FourApplicationsBesideAFlooder)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The anchor: the same four sessions' packets decoded from memory by one thread, timed on the
// wall clock as the server's rate is (its CPU time would leave out what a loaded machine costs
// the anchor and count it against the server alone).
void BM_DecodeFromMemory(benchmark::State& AState) {
  TBytes all;
  for (uint32_t c = 1; c <= C_Clients; ++c) {
    const TBytes session = Session(c, C_Notifies);
    all.insert(all.end(), session.begin(), session.end());
  }
  int64_t decoded = 0;
  for (auto _ : AState) {
    TMemoryStream source;
    source.SetPointer(all.data(), static_cast<int64_t>(all.size()));
    int64_t notifies = 0;
    while (source.GetPosition() < source.GetSize()) {
      TQXMoniRemoteQueueItem item;
      TQXMoniRemoteStream stream;
      stream.Open(&source);
      stream.ReadItem(item);
      stream.Close();
      notifies += item.FEvent == K::ptNotify;
    }
    if (notifies != int64_t{C_Clients} * C_Notifies) {
      AState.SkipWithError("the packets did not decode to their items");
      break;
    }
    decoded += notifies;
  }
  AState.SetItemsProcessed(decoded);
}
BENCHMARK(BM_DecodeFromMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
