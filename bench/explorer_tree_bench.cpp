// The explorer's tree over SQLite files, offscreen, with the shipped definition file: opening the
// tables set of a database of 10,000 tables (every table a node) beside the raw engine reading the
// names and a plain QTreeWidget filled from a vector of them, in the same run (goal: within 3x);
// and expanding one table of a database of 10 tables and of one of 10,000 (goal: the same).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QApplication>
#include <QTest>
#include <QTreeWidget>
#include <cstdlib>
#include <memory>
#include <vector>

#include "QXApplication.h"
#include "RtlFiles.h"
#include "RtlString.h"
#include "TQXFakeHost_fixture.h"
#include "fDbDef.h"
#include "fRootDesc.h"
#include "fTree.h"
#include "uQXCompClient.h"

using namespace Quonix;

namespace {

// The two database files and their definitions, made once for the run.
struct TTreeBench {
  String Folder;
  std::unique_ptr<TQXManager> Manager;
  QuonixTest::TFakeHost Host;

  TTreeBench() {
    Folder = CreateTempFile(GetTempDir(), u"qxtreebench");
    DeleteFile(Folder);
    ForceDirectories(Folder, 0700);
    QXSetExplorerDefinitionFileName(Utf8Decode(QX_EXPLORER_INI));
    Manager = std::make_unique<TQXManager>();
    Manager->SetSilentMode(true);
    Manager->SetConnectionDefFileName(Folder + u"/defs.ini");
    for (int tables : {10, 10000}) {
      const String file = Folder + u"/db" + IntToStr(tables) + u".sqlite";
      TQXConnection conn;
      conn.SetDriverName(u"SQLite");
      conn.GetParams()->SetValues(u"Database", file);
      conn.SetLoginPrompt(false);
      conn.Open();
      conn.StartTransaction();
      for (int i = 0; i < tables; ++i)
        conn.ExecSQL(u"CREATE TABLE t" + IntToStr(i) + u" (id integer PRIMARY KEY, name text)");
      conn.Commit();
      TStringList params;
      params.Add(u"Database=" + file);
      Manager->AddConnectionDef(u"db" + IntToStr(tables), u"SQLite", &params, true);
    }
    Manager->SaveConnectionDefFile();
    Host.FDefs = Manager->GetConnectionDefs();
  }
  ~TTreeBench() {
    Host.FDefs = nullptr;
    Manager->Close();
    Manager.reset();
    std::system(("rm -rf '" + Utf8Encode(Folder) + "'").c_str());
  }
};

std::unique_ptr<TTreeBench> GBench;

// A shown tree with the database's definition open and its tables set listed once.
struct TTree {
  std::unique_ptr<TfrmTree> Tree;
  QTreeWidgetItem* Def = nullptr;
  QTreeWidgetItem* Tables = nullptr;

  explicit TTree(int ATables) {
    Tree = std::make_unique<TfrmTree>(GBench->Host);
    Tree->InitTree([](IQXExplorerTree& ATree) { return new TQXRootNode(&ATree); }, true);
    Tree->resize(400, 600);
    Tree->show();
    (void)QTest::qWaitForWindowExposed(Tree.get());
    QTreeWidgetItem* root = Tree->GetTreeList()->topLevelItem(0);
    for (int i = 0; i < root->childCount(); ++i)
      if (root->child(i)->text(0) == QStringLiteral("db%1").arg(ATables)) Def = root->child(i);
    Def->setExpanded(true);
    Tables = Def->child(0);
  }
};

void BM_OpenTablesSet(benchmark::State& AState) {
  TTree tree(10000);
  for (auto _ : AState) {
    TfrmTree::NodeOf(tree.Tables)->Close();
    tree.Tables->setExpanded(true);
    if (tree.Tables->childCount() != 10000) AState.SkipWithError("not every table listed");
  }
}

// The anchor: the engine reading the names, and a plain tree widget filled from them.
void BM_RawNamesIntoTreeWidget(benchmark::State& AState) {
  const std::string file = Utf8Encode(GBench->Folder + u"/db10000.sqlite");
  QTreeWidget widget;
  widget.resize(400, 600);
  widget.show();
  (void)QTest::qWaitForWindowExposed(&widget);
  for (auto _ : AState) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", -1, &stmt, nullptr);
    std::vector<QString> names;
    while (sqlite3_step(stmt) == SQLITE_ROW)
      names.push_back(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    widget.clear();
    auto* top = new QTreeWidgetItem(&widget, QStringList(QStringLiteral("Tables")));
    for (const QString& name : names) new QTreeWidgetItem(top, QStringList(name));
    top->setExpanded(true);
    benchmark::DoNotOptimize(top->childCount());
  }
}

void BM_ExpandOneTable(benchmark::State& AState) {
  const int tables = static_cast<int>(AState.range(0));
  TTree tree(tables);
  tree.Tables->setExpanded(true);
  QTreeWidgetItem* table = tree.Tables->child(tree.Tables->childCount() / 2);
  for (auto _ : AState) {
    TfrmTree::NodeOf(table)->Close();
    table->setExpanded(true);
    if (table->childCount() == 0) AState.SkipWithError("no sets below the table");
  }
}

BENCHMARK(BM_OpenTablesSet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawNamesIntoTreeWidget)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpandOneTable)->Arg(10)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QXApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  GBench = std::make_unique<TTreeBench>();
  benchmark::RunSpecifiedBenchmarks();
  GBench.reset();
  QXCompClientFinalize();
  benchmark::Shutdown();
  return 0;
}
