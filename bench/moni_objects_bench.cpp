// The monitor's objects pane, offscreen: an application with 10,000 registered objects becomes
// the active one (its tree rebuilt) and one object is focused, its statistics shown. Beside it, a
// plain QTreeWidget filled with the same paths through a hash of the paths seen, and the same
// item made current, in the same run. Two shapes: ten connections of 1,000 commands each, and all
// 10,000 below one connection (one wide level). Goal: the pane within 2x of the plain tree in both:
// a child is found through the index of its parent, never by a scan of its siblings.
#include <benchmark/benchmark.h>

#include <QTreeWidget>
#include <QTest>
#include <cstdlib>
#include <memory>
#include <unordered_map>

#include "QXApplication.h"
#include "fObjFrm.h"

using namespace Quonix;

namespace {

constexpr int CObjects = 10000;

String PathOf(int AIndex, int AConnections) {
  return u"Conn" + IntToStr(AIndex % AConnections) + u".Query" + IntToStr(AIndex) + u".Adapter";
}

// A client of CObjects adapters, with statistics for the one focused.
struct TClient {
  TQXMoniOptions Options;
  std::unique_ptr<TQXMoniClientInfo> Client;

  explicit TClient(int AConnections) {
    TQXMoniRemoteServerQueueItem connect;
    connect.FEvent = TQXMoniRemoteQueueEventKind::ptConnectClient;
    connect.FHost = u"10.0.0.5";
    connect.FMessage = u"/opt/app;Default";
    Client = std::make_unique<TQXMoniClientInfo>(connect, std::vector<String>{}, &Options);
    TQXMoniRemoteQueueItem reg;
    for (int i = 0; i < CObjects; ++i) {
      reg.FPath = PathOf(i, AConnections);
      reg.FHandle = static_cast<uint32_t>(i + 1);
      Client->AddAdapterInfo(std::make_unique<TQXMoniAdapterInfo>(&Options, reg));
    }
    TQXMoniRemoteQueueItem update;
    update.SetArgs(VarArrayOf({Variant(String(u"@SQL")), Variant(String(u"select * from t")), Variant(uint8_t{0}),
                               Variant(String(u"Rows")), Variant(50), Variant(uint8_t{2})}));
    Client->GetAdapter(CObjects / 2)->UpdateState(update);
  }
};

void BM_PaneActivateAndFocus(benchmark::State& AState) {
  const int connections = static_cast<int>(AState.range(0));
  TClient client(connections);
  TQXMoniObjectsFrm pane;
  pane.resize(640, 480);
  pane.show();
  (void)QTest::qWaitForWindowExposed(&pane);
  const std::vector<String> segments = {u"Conn" + IntToStr((CObjects / 2) % connections),
                                        u"Query" + IntToStr(CObjects / 2), u"Adapter"};
  for (auto _ : AState) {
    pane.FillAdapterTree(client.Client.get());
    IQXMoniAdapterTree::TNode node = pane.Root();
    for (const String& segment : segments) node = pane.FindChild(node, segment);
    pane.Focus(node);
    pane.GetAdapters()->viewport()->repaint();
    benchmark::DoNotOptimize(pane.GetFocusedAdapter());
  }
  pane.Clear();
}

void BM_PlainTreeFill(benchmark::State& AState) {
  const int connections = static_cast<int>(AState.range(0));
  QTreeWidget tree;
  tree.setHeaderHidden(true);
  tree.resize(640, 480);
  tree.show();
  (void)QTest::qWaitForWindowExposed(&tree);
  std::vector<QString> paths;
  for (int i = 0; i < CObjects; ++i) paths.push_back(QXToQString(PathOf(i, connections)));
  const QString focused = paths[CObjects / 2];
  for (auto _ : AState) {
    tree.clear();
    std::unordered_map<QString, QTreeWidgetItem*> seen;
    for (const QString& path : paths) {
      QTreeWidgetItem* node = tree.invisibleRootItem();
      qsizetype from = 0;
      while (from <= path.size()) {
        qsizetype dot = path.indexOf(QLatin1Char('.'), from);
        if (dot < 0) dot = path.size();
        auto [it, added] = seen.try_emplace(path.left(dot), nullptr);
        if (added) it->second = new QTreeWidgetItem(node, QStringList{path.mid(from, dot - from)});
        node = it->second;
        from = dot + 1;
      }
    }
    tree.setCurrentItem(seen[focused]);
    tree.viewport()->repaint();
    benchmark::DoNotOptimize(tree.currentItem());
  }
}

// Each shape's pair one after the other, so that both see the same load of the machine.
BENCHMARK(BM_PaneActivateAndFocus)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainTreeFill)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaneActivateAndFocus)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainTreeFill)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int AArgc, char** AArgv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QXApplication app(AArgc, AArgv);
  benchmark::Initialize(&AArgc, AArgv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
