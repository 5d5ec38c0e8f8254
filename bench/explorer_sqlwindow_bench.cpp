// The explorer's SQL script window, offscreen, over a SQLite file: a script of N inserts run from
// the window (validated, then executed, every output line logged) beside the same script run by a
// bare script component whose output goes to a vector, in the same run. Goal: the window within
// 1.3x of the bare run at 20,000 commands, and the cost per command the same at 5,000 and at
// 20,000 (the log's cost per line stays flat as it grows).
#include <benchmark/benchmark.h>

#include <QTest>
#include <QTreeWidget>
#include <cstdlib>
#include <memory>
#include <vector>

#include "QXApplication.h"
#include "RtlFiles.h"
#include "RtlString.h"
#include "fSQL.h"
#include "uQXCompClient.h"
#include "uQXCompScript.h"
#include "uQXGUIxFormsMemo.h"

using namespace Quonix;

namespace {

class TBenchHost : public IQXSQLHost {
 public:
  void SetCaption(const String&) override {}
  void ClosePanel() override {}
  void ShowStatus(const String&) override {}
  std::vector<QAction*> GetScriptActions() override { return {}; }
};

struct TSQLWindowBench {
  String File;
  std::unique_ptr<TQXConnection> Conn;

  TSQLWindowBench() {
    File = CreateTempFile(GetTempDir(), u"qxsqlwinbench");
    DeleteFile(File);
    Conn = std::make_unique<TQXConnection>();
    Conn->SetConnectionName(u"Bench");
    Conn->SetDriverName(u"SQLite");
    Conn->GetParams()->SetValues(u"Database", File);
    Conn->SetLoginPrompt(false);
    Conn->Open();
  }
  ~TSQLWindowBench() {
    Conn.reset();
    DeleteFile(File);
  }
  static String Script(int ACommands) {
    String text = u"pragma synchronous = off;\ndrop table if exists b;\ncreate table b (v integer, s varchar(20));\n";
    for (int i = 0; i < ACommands; ++i) text += u"insert into b values (" + IntToStr(i) + u", 'row " + IntToStr(i) + u"');\n";
    return text;
  }
};

std::unique_ptr<TSQLWindowBench> GBench;

void BM_BareScript(benchmark::State& AState) {
  const int commands = static_cast<int>(AState.range(0));
  TStringList text;
  text.SetText(TSQLWindowBench::Script(commands));
  size_t lines = 0;
  for (auto _ : AState) {
    TQXScript script;
    std::vector<String> output;
    script.OnConsolePut = [&output](TQXScript*, const String& AMessage, TQXScriptOuputKind) { output.push_back(AMessage); };
    script.SetConnection(GBench->Conn.get());
    script.GetSQLScripts()->Add()->SetSQL(&text);
    script.ValidateAll();
    script.ExecuteAll();
    lines = output.size();
  }
  AState.counters["lines"] = static_cast<double>(lines);
  AState.counters["per_command_us"] =
      benchmark::Counter(static_cast<double>(commands), benchmark::Counter::kIsIterationInvariantRate |
                                                            benchmark::Counter::kInvert);
}

void BM_Window(benchmark::State& AState) {
  const int commands = static_cast<int>(AState.range(0));
  const String text = TSQLWindowBench::Script(commands);
  TBenchHost host;
  int lines = 0;
  for (auto _ : AState) {
    AState.PauseTiming();
    auto frame = std::make_unique<TfrmSQL>(host);
    frame->resize(640, 420);
    frame->show();
    (void)QTest::qWaitForWindowExposed(frame.get());
    frame->NewFile(GBench->Conn.get(), u"Unnamed1.sql");
    frame->GetEditor()->SetLines(text);
    const int before = frame->GetLog()->topLevelItemCount();
    AState.ResumeTiming();
    frame->Run();
    // The log shown with its last line, as the user sees it after the run.
    QApplication::processEvents();
    frame->GetLog()->viewport()->repaint();
    AState.PauseTiming();
    lines = frame->GetLog()->topLevelItemCount() - before;
    frame.reset();
    AState.ResumeTiming();
  }
  AState.counters["lines"] = lines;
  AState.counters["per_command_us"] =
      benchmark::Counter(static_cast<double>(commands), benchmark::Counter::kIsIterationInvariantRate |
                                                            benchmark::Counter::kInvert);
}

BENCHMARK(BM_BareScript)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Window)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int AArgc, char** AArgv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QXApplication app(AArgc, AArgv);
  benchmark::Initialize(&AArgc, AArgv);
  GBench = std::make_unique<TSQLWindowBench>();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  GBench.reset();
  QXCompClientFinalize();
  return 0;
}
