// The editors, offscreen over SQLite files. The query editor's Execute of "select * from T" until
// its RecordSet page has painted, over 1,000 and over 1,000,000 rows: the grid reads rowsets as it
// shows them, so the larger should stay within 1.5x of the smaller. The update-SQL editor's
// Describe From DB and Generate SQL over a table of 50 and of 500 columns: both walk the columns
// once, so the larger should stay within 12x of the smaller.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <memory>

#include "QXApplication.h"
#include "RtlString.h"
#include "uQXCompClient.h"
#include "uQXGUIxFormsUSEditModel.h"
#include "uQXGUIxFormsfQEdit.h"

using namespace Quonix;

namespace {

std::unique_ptr<TQXConnection> OpenDatabase(const QTemporaryDir& ADir, const String& AName) {
  auto conn = std::make_unique<TQXConnection>();
  conn->SetDriverName(u"SQLite");
  conn->GetParams()->SetValues(u"Database", QXFromQString(ADir.path()) + u"/" + AName + u".sqlite");
  conn->SetLoginPrompt(false);
  conn->Open();
  return conn;
}

void BM_QueryEditorExecute(benchmark::State& AState) {
  const int64_t rows = AState.range(0);
  QTemporaryDir dir;
  std::unique_ptr<TQXConnection> conn = OpenDatabase(dir, u"rows");
  conn->ExecSQL(u"CREATE TABLE T(ID INTEGER PRIMARY KEY, NAME VARCHAR(20), AMOUNT DOUBLE)");
  conn->ExecSQL(u"WITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N WHERE I < " + IntToStr(rows) +
                u") INSERT INTO T SELECT I, 'name ' || I, I * 0.5 FROM N");
  TQXQuery query;
  query.SetConnection(conn.get());
  query.GetSQL()->SetText(u"select * from T");
  auto form = std::make_unique<TfrmQXGUIxFormsQEdit>();
  form->Start(&query, u"bench");
  form->resize(720, 600);
  form->show();
  (void)QTest::qWaitForWindowExposed(form.get());
  for (auto _ : AState) {
    form->ExecQuery();
    form->repaint();
  }
  AState.counters["fetched"] = form->GetQuery()->GetRecordCount();
  form.reset();
}

void BM_UpdateSQLDescribeAndGenerate(benchmark::State& AState) {
  const int columns = static_cast<int>(AState.range(0));
  QTemporaryDir dir;
  std::unique_ptr<TQXConnection> conn = OpenDatabase(dir, u"cols");
  String ddl = u"CREATE TABLE W(ID INTEGER PRIMARY KEY";
  for (int i = 1; i < columns; ++i) ddl += u", C" + IntToStr(i) + u" VARCHAR(20)";
  conn->ExecSQL(ddl + u")");
  TQXUpdateSQL update;
  update.SetConnection(conn.get());
  TQXGUIxFormsUSEditModel model(&update);
  TQXUSEditTexts texts;
  TQXUSEditGenerated generated;
  for (auto _ : AState) {
    model.DescribeFromDB(u"W");
    model.GenCommands(u"W", false, false, texts, generated);
    benchmark::DoNotOptimize(texts);
  }
}

BENCHMARK(BM_QueryEditorExecute)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateSQLDescribeAndGenerate)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int AArgc, char** AArgv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_GLOBAL);
  QXApplication app(AArgc, AArgv);
  benchmark::Initialize(&AArgc, AArgv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  QXCompClientFinalize();
  return 0;
}
