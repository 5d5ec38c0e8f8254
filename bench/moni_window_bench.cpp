// The monitor's window, offscreen. A refresh tick (one line more, the list following it and
// painted) and a jump from the first row to the last (selected, scrolled to and painted), each
// with 1,000 and with 1,000,000 lines in the buffer, in the same run. Goal: the 1M cases within
// 1.5x of the 1,000 ones: the list holds no lines, so its cost is the visible rows'. And the
// events per second the window takes from four applications over the loopback, until the last
// one's disconnect has reached it.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QEventLoop>
#include <QTimer>
#include <QTest>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "QXApplication.h"
#include "RtlOS.h"
#include "fMainFrm.h"
#include "fTraceFrm.h"
#include "uQXMoniRemoteClient.h"

using namespace Quonix;

namespace {

using K = TQXMoniRemoteQueueEventKind;

// A window on a free port with settings in a fresh folder: buffers that keep every line.
struct TWindow {
  std::string Dir;
  std::unique_ptr<TQXMoniMainFrm> Form;
  TWindow() {
    char dir[] = "/tmp/qxmonibenchXXXXXX";
    if (!mkdtemp(dir)) std::abort();
    Dir = dir;
    setenv("XDG_CONFIG_HOME", dir, 1);
    TQXMoniOptions stored;
    stored.BufferMode = TQXMoniBufferMode::tmLimitItems;
    stored.BufferCapacity = 2000000;
    stored.ClntAutoSwitch = true;
    stored.SaveToRegistry();
    SetCommandLine({ParamStr(0), u"-QXMP:0"});
    Form = std::make_unique<TQXMoniMainFrm>();
    Form->resize(800, 600);
    Form->show();
    (void)QTest::qWaitForWindowExposed(Form.get());
    while (!Form->GetTraceFrm()) QXApplication::ProcessMessages();
  }
  ~TWindow() {
    Form.reset();
    std::filesystem::remove_all(Dir);
  }
  static std::unique_ptr<TQXMoniRemoteServerQueueItem> Item(K AEvent, uint32_t AProcess) {
    auto item = std::make_unique<TQXMoniRemoteServerQueueItem>();
    TQXMoniRemoteServerQueueItem& i = *item;
    i.FEvent = AEvent;
    i.FProcessID = AProcess;
    i.FMonitorID = 1;
    i.FHost = u"127.0.0.1";
    i.FMessage = u"SELECT ID, NAME FROM CUSTOMERS WHERE ID = :ID";
    i.FKind = TQXMoniEventKind::ekVendor;
    i.FStep = TQXMoniEventStep::esProgress;
    return item;
  }
  // An application whose buffer holds ALines lines, shown.
  void Fill(int ALines) {
    Form->MonSrvMessage(*Item(K::ptConnectClient, 7));
    const auto notify = Item(K::ptNotify, 7);
    while (Form->ActiveBuffer()->GetCount() < ALines) Form->MonSrvMessage(*notify);
    Form->tmRefreshTimer();
    QXApplication::ProcessMessages();
  }
};

void BM_RefreshTick(benchmark::State& AState) {
  TWindow window;
  window.Fill(static_cast<int>(AState.range(0)));
  const auto notify = TWindow::Item(K::ptNotify, 7);
  QAbstractItemView* list = window.Form->GetTraceFrm()->GetTrace();
  for (auto _ : AState) {
    window.Form->MonSrvMessage(*notify);
    window.Form->tmRefreshTimer();
    list->viewport()->repaint();
  }
}

void BM_JumpToLast(benchmark::State& AState) {
  TWindow window;
  window.Fill(static_cast<int>(AState.range(0)));
  TQXMoniTraceFrm& pane = *window.Form->GetTraceFrm();
  for (auto _ : AState) {
    pane.SetItemIndex(0);
    pane.GetTrace()->viewport()->repaint();
    pane.SetItemIndex(pane.GetCount() - 1);
    window.Form->lbTraceClick();
    pane.GetTrace()->viewport()->repaint();
  }
}

TBytes PacketOf(K AEvent, uint32_t AProcess, const String& AText) {
  TQXMoniRemoteQueueItem item;
  item.FEvent = AEvent;
  item.FProcessID = AProcess;
  item.FMessage = AText;
  item.FKind = TQXMoniEventKind::ekVendor;
  item.FStep = TQXMoniEventStep::esProgress;
  TQXMoniRemoteStream stream;
  stream.Open(nullptr, TQXMoniRemoteStreamMode::omWrite);
  stream.WriteItem(item);
  return stream.GetPacket();
}

// One application's whole connection sent over the loopback: its connect packet, ANotifies
// notifies, its disconnect.
void SendSession(int APort, uint32_t AProcess, int ANotifies) {
  TBytes bytes = PacketOf(K::ptConnectClient, AProcess, u"/usr/bin/app;Bench");
  const TBytes notify = PacketOf(K::ptNotify, AProcess, u"SELECT ID, NAME FROM CUSTOMERS WHERE ID = :ID");
  for (int i = 0; i < ANotifies; ++i) bytes.insert(bytes.end(), notify.begin(), notify.end());
  const TBytes bye = PacketOf(K::ptDisConnectClient, AProcess, String());
  bytes.insert(bytes.end(), bye.begin(), bye.end());
  const int h = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(APort));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(h, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
    for (size_t sent = 0; sent < bytes.size();) {
      const ssize_t n = ::send(h, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
  ::close(h);
}

// One application tracing through the library's remote client: ANotifies notifies as fast as
// its thread makes them, then tracing off once all went out (its disconnect packet last).
void TraceSession(int APort, int ANotifies) {
  IPtr<IQXMoniRemoteClient> client(static_cast<IQXMoniRemoteClient*>(TQXObject::CreateInstance<TQXMoniRemoteClient>()));
  client->SetPort(APort);
  client->SetName(u"Bench");
  client->SetEventKinds(TQXMoniEventKinds{TQXMoniEventKind::ekVendor});
  client->SetTracing(true);
  for (int i = 0; i < ANotifies; ++i)
    client->Notify(TQXMoniEventKind::ekVendor, TQXMoniEventStep::esProgress, nullptr,
                   u"SELECT ID, NAME FROM CUSTOMERS WHERE ID = :ID", {u"ID", i});
  auto* remote = dynamic_cast<TQXMoniRemoteClient*>(client.Get());
  while (remote->GetQueue().Count() > 0 || remote->GetSender().Processing()) Sleep(1);
  client->SetTracing(false);
}

// Events per second taken from four applications over the loopback, the window's event loop
// running as in the program (its refresh timer included); all of them in their buffers. The
// applications send raw packets (range 1 = 0) or trace through the remote client (1).
void BM_EventsFromFourClients(benchmark::State& AState) {
  constexpr int C_Clients = 4;
  const int notifies = static_cast<int>(AState.range(0));
  const bool traced = AState.range(1) != 0;
  TWindow window;
  // The window's handler, counting the applications gone; the last one ends the event loop.
  int gone = 0;
  QEventLoop loop;
  TQXMoniRemoteServer& server = window.Form->GetServer();
  server.OnMessage = [&, handler = server.OnMessage](TQXMoniRemoteServer* ASender, TQXMoniRemoteQueueItem* AItem) {
    handler(ASender, AItem);
    if (AItem->FEvent == K::ptDisConnectClient && ++gone == C_Clients) loop.quit();
  };
  int64_t events = 0;
  for (auto _ : AState) {
    gone = 0;
    std::vector<std::thread> clients;
    for (uint32_t c = 1; c <= C_Clients; ++c)
      if (traced)
        clients.emplace_back(TraceSession, window.Form->GetBoundPort(), notifies);
      else
        clients.emplace_back(SendSession, window.Form->GetBoundPort(), 100 + c, notifies);
    // Every application gone again: all its events were handed to the window. The loop waits
    // for events as the program's does.
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    loop.exec();
    for (std::thread& t : clients) t.join();
    if (gone != C_Clients) {
      AState.SkipWithError("the applications' events did not all arrive in time");
      break;
    }
    events += int64_t{C_Clients} * (notifies + 2);
  }
  AState.SetItemsProcessed(events);
}

}  // namespace

BENCHMARK(BM_EventsFromFourClients)->Args({2000, 0})->Args({2000, 1})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_RefreshTick)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefreshTick)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JumpToLast)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JumpToLast)->Arg(1000000)->Unit(benchmark::kMicrosecond);

int main(int AArgc, char** AArgv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QXApplication app(AArgc, AArgv);
  benchmark::Initialize(&AArgc, AArgv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
