// The dataset grid over a SQLite query, offscreen: a query of items(id, name, price) opened and
// shown in a QTableView until its first picture is drawn, and 100 pages down in an open view,
// each page drawn. The same over 1,000 rows and over 1,000,000 rows in the same run: the rows
// come as the view asks for them, so the two should take about the same (goal: within 1.5x).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTableView>
#include <QTest>
#include <cstdlib>
#include <memory>

#include "QXApplication.h"
#include "RtlFiles.h"
#include "uQXCompClient.h"
#include "uQXGUIxDataSetModel.h"

using namespace Quonix;

namespace {

// One file with the two tables, made once for the run.
struct TGridBench {
  String File;
  std::unique_ptr<TQXConnection> Conn;

  TGridBench() {
    File = CreateTempFile(GetTempDir(), u"qxgridbench");
    DeleteFile(File);
    Conn = std::make_unique<TQXConnection>();
    Conn->SetDriverName(u"SQLite");
    Conn->GetParams()->SetValues(u"Database", File);
    Conn->SetLoginPrompt(false);
    Conn->Open();
    for (int rows : {1000, 1000000}) {
      const String table = u"items" + IntToStr(rows);
      Conn->ExecSQL(u"CREATE TABLE " + table + u"(id INTEGER PRIMARY KEY, name VARCHAR(20), price DOUBLE)");
      Conn->ExecSQL(u"WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < " + IntToStr(rows) +
                    u") INSERT INTO " + table + u" SELECT n, printf('item %d', n), n * 0.5 FROM c");
    }
  }
  ~TGridBench() {
    Conn.reset();
    DeleteFile(File);
  }
};

// Made in main, before the benches run, and freed before the library's manager goes.
std::unique_ptr<TGridBench> GBench;

// A query over one table and the view showing it.
struct TGrid {
  TQXQuery Query;
  std::unique_ptr<TQXGUIxDataSetModel> Model;
  QTableView View;

  explicit TGrid(int ARows) {
    Query.SetConnection(GBench->Conn.get());
    Query.GetSQL()->SetText(u"SELECT id, name, price FROM items" + IntToStr(ARows));
    Query.Open();
    Model = std::make_unique<TQXGUIxDataSetModel>(&Query);
    View.setModel(Model.get());
    View.resize(640, 480);
    View.show();
    (void)QTest::qWaitForWindowExposed(&View);
    View.viewport()->repaint();
  }
};

void BM_FirstPaint(benchmark::State& AState) {
  const int rows = static_cast<int>(AState.range(0));
  for (auto _ : AState) {
    TGrid grid(rows);
    benchmark::DoNotOptimize(grid.Model->rowCount());
  }
}

void BM_HundredPagesDown(benchmark::State& AState) {
  const int rows = static_cast<int>(AState.range(0));
  for (auto _ : AState) {
    AState.PauseTiming();
    auto grid = std::make_unique<TGrid>(rows);
    grid->View.setFocus();
    AState.ResumeTiming();
    for (int i = 0; i < 100; ++i) {
      QTest::keyClick(&grid->View, Qt::Key_PageDown);
      grid->View.viewport()->repaint();
    }
    benchmark::DoNotOptimize(grid->Model->rowCount());
    AState.PauseTiming();
    grid.reset();
    AState.ResumeTiming();
  }
}

BENCHMARK(BM_FirstPaint)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HundredPagesDown)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int AArgc, char** AArgv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QXApplication app(AArgc, AArgv);
  benchmark::Initialize(&AArgc, AArgv);
  GBench = std::make_unique<TGridBench>();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  GBench.reset();
  QXCompClientFinalize();
  return 0;
}
