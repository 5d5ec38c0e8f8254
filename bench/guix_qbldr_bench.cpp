// The query builder's diagram, offscreen: a table window opened over a table of 200 and of
// 2,000 columns (filled, sized and drawn), and a window's caption dragged 20 steps across the
// area while it carries 5 and 50 links, each step re-placing them (checked after each drag: the
// links meet the windows where they are). Both should grow linearly (goal: the larger within 12x
// of the smaller, for 10x the columns or links).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListWidget>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <memory>

#include "QXApplication.h"
#include "RtlString.h"
#include "uQXCompClient.h"
#include "uQXGUIxFormsQBldrCtrls.h"

using namespace Quonix;

namespace {

// Tables called "T<n>" have n columns.
class TBenchController : public TQXGUIxFormsQBldrControllerBase {
 public:
  void DoGetFields(TQXGUIxFormsQBldrTable* ATable, std::vector<String>& AFields) override {
    int count = StrToInt(ATable->TableName.substr(1));
    for (int i = 1; i <= count; ++i) AFields.push_back(u"COLUMN_" + IntToStr(i));
  }
  void DoGetTable(String&) override {}
  void DoFieldChecked(TQXGUIxFormsQBldrTable*, const String&, bool) override {}
  void DoTableFocused(TQXGUIxFormsQBldrTable*) override {}
  void DoFieldFocused(TQXGUIxFormsQBldrTable*, const String&) override {}
  void DoLinkFocused(TQXGUIxFormsQBldrLink*) override {}
  void DoAreaFocused(TQXGUIxFormsQBldrArea*) override {}
};

struct TDiagram {
  TBenchController Controller;
  QListWidget TableList;
  std::unique_ptr<TQXGUIxFormsQBldrArea> Area;

  TDiagram() : Area(std::make_unique<TQXGUIxFormsQBldrArea>()) {
    Controller.QBTableList = &TableList;
    Area->SetQBController(&Controller);
    Area->resize(900, 700);
    Area->show();
    (void)QTest::qWaitForWindowExposed(Area.get());
  }
  ~TDiagram() { Area.reset(); }
};

void BM_OpenTable(benchmark::State& AState) {
  const int columns = static_cast<int>(AState.range(0));
  TDiagram d;
  for (auto _ : AState) {
    TQXGUIxFormsQBldrTable* table = d.Area->InsertTable(20, 20, u"T" + IntToStr(columns));
    d.Area->viewport()->repaint();
    AState.PauseTiming();
    d.Area->RemoveTable(table);
    delete table;
    AState.ResumeTiming();
  }
}

// Every link runs from the left window's right edge to the right window's left edge, between
// its two rows.
bool LinksMeet(const std::vector<TQXGUIxFormsQBldrLink*>& ALinks, TQXGUIxFormsQBldrTable* ALeft,
               TQXGUIxFormsQBldrTable* ARight) {
  for (TQXGUIxFormsQBldrLink* l : ALinks) {
    int y1 = ALeft->GetRowY(l->GetFldN1()), y2 = ARight->GetRowY(l->GetFldN2());
    if (l->GetLnkX() != 1 || l->x() != ALeft->x() + ALeft->width() || l->x() + l->width() != ARight->x() ||
        l->y() != std::min(y1, y2) - 7 || l->y() + l->height() != std::max(y1, y2) + 7)
      return false;
  }
  return true;
}

void BM_DragWithLinks(benchmark::State& AState) {
  const int links = static_cast<int>(AState.range(0));
  TDiagram d;
  TQXGUIxFormsQBldrTable* left = d.Area->InsertTable(20, 20, u"T60");
  TQXGUIxFormsQBldrTable* right = d.Area->InsertTable(500, 40, u"T60");
  right->resize(right->width(), 600);
  for (int i = 1; i <= links; ++i) d.Area->InsertLink(left, right, i, links + 1 - i);
  const QPoint grip(20, 8);
  for (auto _ : AState) {
    QTest::mousePress(right, Qt::LeftButton, {}, grip);
    for (int step = 1; step <= 20; ++step) QTest::mouseMove(right, grip + QPoint(step % 2 ? -10 : 10, 0));
    QTest::mouseRelease(right, Qt::LeftButton, {}, grip);
    d.Area->viewport()->repaint();
    AState.PauseTiming();
    if (!LinksMeet(d.Area->Links(), left, right)) AState.SkipWithError("a link does not meet its windows");
    AState.ResumeTiming();
  }
}

BENCHMARK(BM_OpenTable)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DragWithLinks)->Arg(5)->Arg(50)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int AArgc, char** AArgv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QXApplication app(AArgc, AArgv);
  benchmark::Initialize(&AArgc, AArgv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  QXCompClientFinalize();
  return 0;
}
