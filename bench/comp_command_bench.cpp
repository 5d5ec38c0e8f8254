// A prepared one-row INSERT executed 100,000 times through the command component, beside the same
// executions through the physical command of the same connection, on the same SQLite file in the
// same run (inside one transaction, rolled back after each pass, so the file stays small and the
// disk's sync does not hide the per-call cost). What the component adds per call: its events, the
// trace check, the completion routine and the option lookups through its own container. The
// connection's ExecSQL with values runs the same INSERT on its shared command: it adds the text
// comparison, the values' assignment by position and the closing after each call.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <memory>

#include "RtlString.h"
#include "uQXCompClient.h"
#include "uQXPhysSQLite.h"

using namespace Quonix;

namespace {

constexpr int CRows = 100000;

struct TBenchFile {
  // The driver's link: the program uses the SQLite driver, so its library is loaded and registered.
  TQXPhysSQLiteDriverLink Link;
  std::filesystem::path Dir;
  std::unique_ptr<TQXConnection> Conn;
  TBenchFile() {
    Dir = std::filesystem::temp_directory_path() / ("qx_comp_command_" + std::to_string(getpid()));
    std::filesystem::create_directories(Dir);
    Conn = std::make_unique<TQXConnection>();
    Conn->SetDriverName(u"SQLite");
    Conn->GetParams()->SetValues(u"Database", Utf8ToString((Dir / "bench.db").string()));
    Conn->SetLoginPrompt(false);
    Conn->GetResourceOptions()->SetSilentMode(true);
    Conn->Open();
    IPtr<IQXPhysCommand> ddl;
    Conn->GetConnectionIntf()->CreateCommand(ddl);
    ddl->SetCommandText(u"CREATE TABLE IF NOT EXISTS T (ID INTEGER, NAME VARCHAR(20))");
    ddl->Execute(1, 0, true);
  }
  ~TBenchFile() {
    Conn.reset();
    QXCompClientFinalize();
    std::filesystem::remove_all(Dir);
  }
};

const char16_t* const CInsert = u"INSERT INTO T VALUES (:ID, :NAME)";

void BM_ComponentCommand(benchmark::State& AState) {
  TBenchFile f;
  TQXCommand cmd;
  cmd.SetConnection(f.Conn.get());
  cmd.SetCommandText(CInsert, false);
  TQXParam* id = cmd.ParamByName(u"ID");
  TQXParam* name = cmd.ParamByName(u"NAME");
  id->SetAsInteger(0);
  name->SetAsString(u"name");
  cmd.Prepare();
  for (auto _ : AState) {
    f.Conn->StartTransaction();
    for (int i = 0; i < CRows; ++i) {
      id->SetAsInteger(i);
      cmd.Execute(1, 0);
    }
    f.Conn->Rollback();
  }
  if (cmd.GetRowsAffected() != 1) AState.SkipWithError("row not inserted");
  AState.counters["rows/s"] = benchmark::Counter(static_cast<double>(CRows), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ComponentCommand)->Unit(benchmark::kMillisecond);

void BM_ConnectionExecSQL(benchmark::State& AState) {
  TBenchFile f;
  const String name = u"name";
  for (auto _ : AState) {
    f.Conn->StartTransaction();
    for (int i = 0; i < CRows; ++i) f.Conn->ExecSQL(CInsert, {Variant(i), Variant(name)});
    f.Conn->Rollback();
  }
  if (f.Conn->ExecSQLScalar(u"SELECT count(*) FROM T").AsInteger() != 0) AState.SkipWithError("rows left behind");
  AState.counters["rows/s"] = benchmark::Counter(static_cast<double>(CRows), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ConnectionExecSQL)->Unit(benchmark::kMillisecond);

void BM_PhysicalCommand(benchmark::State& AState) {
  TBenchFile f;
  IPtr<IQXPhysCommand> cmd;
  f.Conn->GetConnectionIntf()->CreateCommand(cmd);
  cmd->SetCommandText(CInsert);
  TQXParam* id = cmd->GetParams()->ParamByName(u"ID");
  TQXParam* name = cmd->GetParams()->ParamByName(u"NAME");
  id->SetAsInteger(0);
  name->SetAsString(u"name");
  cmd->Prepare(String(), false);
  for (auto _ : AState) {
    f.Conn->StartTransaction();
    for (int i = 0; i < CRows; ++i) {
      id->SetAsInteger(i);
      cmd->Execute(1, 0, false);
    }
    f.Conn->Rollback();
  }
  if (cmd->GetRowsAffected() != 1) AState.SkipWithError("row not inserted");
  AState.counters["rows/s"] = benchmark::Counter(static_cast<double>(CRows), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PhysicalCommand)->Unit(benchmark::kMillisecond);

}  // namespace
