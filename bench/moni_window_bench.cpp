// The monitor's window, offscreen. A refresh tick (one line more, the list following it and
// painted) and a jump from the first row to the last (selected, scrolled to and painted), each
// with 1,000 and with 1,000,000 lines in the buffer, in the same run. Goal: the 1M cases within
// 1.5x of the 1,000 ones: the list holds no lines, so its cost is the visible rows'.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QTableView>
#include <QTest>
#include <filesystem>
#include <memory>

#include "QXApplication.h"
#include "RtlOS.h"
#include "fMainFrm.h"
#include "fTraceFrm.h"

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

}  // namespace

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
