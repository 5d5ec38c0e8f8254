// The monitor's window, offscreen. A refresh tick (one line more, the list following it and
// painted) and a jump from the first row to the last (selected, scrolled to and painted), each
// with 1,000 and with 1,000,000 lines in the buffer, in the same run. Goal: the 1M cases within
// 1.5x of the 1,000 ones: the list holds no lines, so its cost is the visible rows'. And the
// events per second the window takes from four applications sending at once over loopback (those
// the server drops under its queue's bounds do not count).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTableView>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "QXApplication.h"
#include "RtlClock.h"
#include "RtlOS.h"
#include "fMainFrm.h"
#include "fTraceFrm.h"
#include "uQXMoniRemoteBase.h"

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
  QTableView* list = window.Form->GetTraceFrm()->GetTrace();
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

// One application over a raw loopback connection: its connect packet, then ANotifies notify
// packets as fast as the socket takes them.
void Send(int APort, uint32_t AProcess, int ANotifies) {
  const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(APort));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) std::abort();
  auto packet = [&](K AEvent) {
    TQXMoniRemoteQueueItem item;
    item.FEvent = AEvent;
    item.FProcessID = AProcess;
    item.FMonitorID = 1;
    item.FMessage = u"UPDATE ORDERS SET QTY = :QTY WHERE ID = :ID";
    TQXMoniRemoteStream stream;
    stream.Open(nullptr, TQXMoniRemoteStreamMode::omWrite);
    stream.WriteItem(item);
    return stream.GetPacket();
  };
  const TBytes connect = packet(K::ptConnectClient), notify = packet(K::ptNotify);
  ::send(socket, connect.data(), connect.size(), MSG_NOSIGNAL);
  for (int i = 0; i < ANotifies; ++i) ::send(socket, notify.data(), notify.size(), MSG_NOSIGNAL);
  ::close(socket);
}

void BM_EventsFromFourClients(benchmark::State& AState) {
  constexpr int CEach = 2000;
  TWindow window;
  int64_t events = 0;
  for (auto _ : AState) {
    std::vector<std::thread> senders;
    std::atomic<int> done{0};
    const int port = window.Form->GetBoundPort();
    for (uint32_t process = 1; process <= 4; ++process)
      senders.emplace_back([&, process] {
        Send(port, 100 + process, CEach);
        ++done;
      });
    // The event loop runs until every client was listed and is gone again (the senders end once
    // the window has taken all).
    const uint32_t before = window.Form->GetProcessedMessages();
    const uint64_t until = GetTickCount64Ms() + 120000;
    auto listed = [&] {
      int n = 0;
      for (int i = 0; i < window.Form->GetClientCount(); ++i) n += window.Form->GetClient(i) != nullptr;
      return n;
    };
    bool seen = false;
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
      seen |= listed() == 4;
      if ((seen && done == 4 && listed() == 0) || GetTickCount64Ms() > until) loop.quit();
    });
    check.start(5);
    loop.exec();
    for (std::thread& sender : senders) sender.join();
    events += window.Form->GetProcessedMessages() - before;
  }
  AState.counters["events/s"] = benchmark::Counter(static_cast<double>(events), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_RefreshTick)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefreshTick)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JumpToLast)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JumpToLast)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EventsFromFourClients)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int AArgc, char** AArgv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QXApplication app(AArgc, AArgv);
  benchmark::Initialize(&AArgc, AArgv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
