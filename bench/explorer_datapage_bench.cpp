// The explorer's Data tab over a SQLite table of 1,000,000 rows (integer, text, real, date),
// offscreen, beside a QTableView on a plain table model over a std::vector of the same rows, in
// the same run: the tab until its first paint (goal: within 2x) and each page down with its paint
// (goal: within 1.5x). After paging, the rows fetched stay within one rowset of the rows shown.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QApplication>
#include <QTabWidget>
#include <QTableView>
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
#include "fDbDescForm.h"
#include "fDbObjDesc.h"
#include "fRootDesc.h"
#include "fTree.h"
#include "uQXCompClient.h"

using namespace Quonix;

namespace {

constexpr int CRows = 1000000;
constexpr int CPages = 200;

// Both sides show these rows; the texts are QString already, so the plain model hands them out
// without converting them.
struct TRow {
  int64_t FId;
  QString FName;
  double FAmount;
  QString FDay;
};

// The database file, its definition and the same rows in a vector, made once for the run.
struct TPageBench {
  String Folder;
  std::unique_ptr<TQXManager> Manager;
  QuonixTest::TFakeHost Host;
  std::vector<TRow> Rows;

  TPageBench() {
    // The temporary file only supplies a unique name: it is deleted so that a directory can take
    // its path, and the database and the connection definitions then live inside.
    Folder = CreateTempFile(GetTempDir(), u"qxpagebench");
    DeleteFile(Folder);
    ForceDirectories(Folder, 0700);
    QXSetExplorerDefinitionFileName(Utf8Decode(QX_EXPLORER_INI));
    const std::string file = Utf8Encode(Folder + u"/big.sqlite");
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE big (id integer PRIMARY KEY, name text, amount real, day date)", nullptr, nullptr,
                 nullptr);
    // One transaction spans all the inserts; without it SQLite would commit each of the million
    // rows on its own.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO big VALUES (?, ?, ?, ?)", -1, &stmt, nullptr);
    Rows.reserve(CRows);
    for (int i = 0; i < CRows; ++i) {
      const std::string name = "name " + std::to_string(i);
      char day[16];
      // The remainders keep every date valid, as the day never exceeds 28: i = 59 gives
      // 2029-12-04.
      snprintf(day, sizeof day, "20%02d-%02d-%02d", i % 30, i % 12 + 1, i % 28 + 1);
      sqlite3_bind_int64(stmt, 1, i);
      // SQLITE_TRANSIENT makes the engine copy the text, since name and day go out of scope at the
      // end of each pass.
      sqlite3_bind_text(stmt, 2, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_double(stmt, 3, i * 0.25);
      sqlite3_bind_text(stmt, 4, day, -1, SQLITE_TRANSIENT);
      sqlite3_step(stmt);
      sqlite3_reset(stmt);
      Rows.push_back({i, QString::fromStdString(name), i * 0.25, QString::fromLatin1(day)});
    }
    sqlite3_finalize(stmt);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    Manager = std::make_unique<TQXManager>();
    Manager->SetSilentMode(true);
    Manager->SetConnectionDefFileName(Folder + u"/defs.ini");
    TStringList params;
    params.Add(u"Database=" + Utf8Decode(file));
    Manager->AddConnectionDef(u"big", u"SQLite", &params, true);
    Manager->SaveConnectionDefFile();
    // The host is only lent the manager's definitions, so the destructor clears this before it
    // closes and frees the manager.
    Host.FDefs = Manager->GetConnectionDefs();
  }
  ~TPageBench() {
    Host.FDefs = nullptr;
    Manager->Close();
    Manager.reset();
    std::system(("rm -rf '" + Utf8Encode(Folder) + "'").c_str());
  }
};

// Created in main once the application object exists and reset there before it goes; the model and
// the pages read through it, so neither may be used outside that span.
std::unique_ptr<TPageBench> GBench;

class TVectorModel : public QAbstractTableModel {
 public:
  int rowCount(const QModelIndex& = QModelIndex()) const override { return static_cast<int>(GBench->Rows.size()); }
  int columnCount(const QModelIndex& = QModelIndex()) const override { return 4; }
  QVariant data(const QModelIndex& AIndex, int ARole) const override {
    // Roles other than the display text get an empty QVariant, which leaves fonts, colours and
    // alignment to the view's defaults.
    if (ARole != Qt::DisplayRole) return QVariant();
    const TRow& row = GBench->Rows[static_cast<size_t>(AIndex.row())];
    switch (AIndex.column()) {
      case 0: return QString::number(row.FId);
      case 1: return row.FName;
      // QString::number keeps six significant digits by default, so 249999.75 in the last row
      // shows as 250000.
      case 2: return QString::number(row.FAmount);
      default: return row.FDay;
    }
  }
};

// The tree with the table's object focused, and the object's page.
struct TPage {
  // Page is declared after Tree and so destroyed first, while the tree node it was created from
  // still exists. Obj is the same object as Page under its own type and owns nothing.
  std::unique_ptr<TfrmTree> Tree;
  std::unique_ptr<TfrmBaseDesc> Page;
  TfrmDbObjDesc* Obj = nullptr;

  TPage() {
    Tree = std::make_unique<TfrmTree>(GBench->Host);
    Tree->InitTree([](IQXExplorerTree& ATree) { return new TQXRootNode(&ATree); }, true);
    Tree->show();
    // Walks from the first root item to the connection definition, its first group and the first
    // table in it, expanding each level before its child is taken.
    QTreeWidgetItem* def = Tree->GetTreeList()->topLevelItem(0)->child(0);
    def->setExpanded(true);
    QTreeWidgetItem* tables = def->child(0);
    tables->setExpanded(true);
    TQXExplorerNode* node = TfrmTree::NodeOf(tables->child(0));
    Page.reset(node->CreateFrame());
    Obj = dynamic_cast<TfrmDbObjDesc*>(Page.get());
    Obj->SetExplNode(node);
    Obj->resize(640, 480);
    Obj->show();
    (void)QTest::qWaitForWindowExposed(Obj);
  }
};

// The page is built once, outside the timing. Each iteration leaves the Data tab, loads again and
// returns to it, so the time covers the load, the tab switch and the paint.
void BM_DataTabFirstPaint(benchmark::State& AState) {
  TPage page;
  for (auto _ : AState) {
    page.Obj->GetMainPages()->setCurrentIndex(0);
    page.Obj->LoadData();
    page.Obj->GetMainPages()->setCurrentIndex(1);
    // repaint() paints before it returns; update() would only queue the paint, and the timer could
    // miss it.
    page.Obj->GetDataView()->viewport()->repaint();
  }
}

// The plain view shows as many rows per page as the Data tab.
void LikeTheDataTab(QTableView& AView) {
  AView.resize(640, 480);
  AView.verticalHeader()->setDefaultSectionSize(AView.fontMetrics().height() + 6);
}

void BM_VectorTableFirstPaint(benchmark::State& AState) {
  QTableView view;
  LikeTheDataTab(view);
  view.show();
  (void)QTest::qWaitForWindowExposed(&view);
  for (auto _ : AState) {
    // A new model each time makes the view start afresh, but the rows stay in GBench and are not
    // copied.
    auto model = std::make_unique<TVectorModel>();
    view.setModel(model.get());
    view.viewport()->repaint();
    // Detached here because the model is destroyed at the end of the iteration.
    view.setModel(nullptr);
  }
}

// Each iteration: 200 pages down from the top, each painted.
template <class F>
void PageDown(benchmark::State& AState, QTableView& AView, F AReset) {
  for (auto _ : AState) {
    AState.PauseTiming();
    // Going back to the top and painting it stay outside the timing, so only the page downs are
    // measured.
    AReset();
    // Page Down moves on from the current index, so each iteration has to start at row 0.
    AView.setCurrentIndex(AView.model()->index(0, 0));
    AView.viewport()->repaint();
    AState.ResumeTiming();
    for (int i = 0; i < CPages; ++i) {
      QTest::keyClick(&AView, Qt::Key_PageDown);
      AView.viewport()->repaint();
    }
  }
  // An inverted rate is time divided by pages, in seconds: two iterations are 400 pages, and 0.06
  // s for them gives 0.00015, or 150 microseconds a page.
  AState.counters["per_page_us"] =
      benchmark::Counter(static_cast<double>(CPages) * AState.iterations(),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_DataTabPageDown(benchmark::State& AState) {
  TPage page;
  QTableView* view = page.Obj->GetDataView();
  TQXQuery* query = page.Obj->GetDataQuery();
  // Loading again before each iteration discards the paging of the previous one, so the fetching
  // of further rows is measured every time.
  PageDown(AState, *view, [&] {
    page.Obj->GetMainPages()->setCurrentIndex(0);
    page.Obj->LoadData();
    page.Obj->GetMainPages()->setCurrentIndex(1);
  });
  // Read after the last iteration: with the current row at index 4999, 5000 rows count as shown,
  // and 5050 fetched would report 50 beyond them. The rowset size is reported alongside for
  // comparison; nothing here fails if it is exceeded.
  const int fetched = query->GetSourceView()->GetRows()->GetCount();
  const int shown = view->currentIndex().row() + 1;
  AState.counters["rows_beyond_shown"] = fetched - shown;
  AState.counters["rowset"] = query->GetFetchOptions()->GetActualRowsetSize();
}

void BM_VectorTablePageDown(benchmark::State& AState) {
  QTableView view;
  LikeTheDataTab(view);
  view.show();
  (void)QTest::qWaitForWindowExposed(&view);
  TVectorModel model;
  view.setModel(&model);
  // The model always holds every row, so moving the current index to the top is reset enough.
  PageDown(AState, view, [] {});
}

BENCHMARK(BM_DataTabFirstPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectorTableFirstPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DataTabPageDown)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectorTablePageDown)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Has to come before the application object, which picks the platform plugin as it is
  // constructed. The final 0 keeps a value already set in the environment, so the bench can also
  // be run on a real display.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QXApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  GBench = std::make_unique<TPageBench>();
  benchmark::RunSpecifiedBenchmarks();
  // The fixture closes its manager before the client library is finalized, and both happen while
  // the application object is still alive.
  GBench.reset();
  QXCompClientFinalize();
  benchmark::Shutdown();
  return 0;
}
