// The bridge's metadata beside the native SQLite driver's, in the same run, on the same SQLite file
// through the stand-in framework: the list of 10,000 tables, then one table's columns (goal: the
// bridge within 2x of the native driver).
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "RtlString.h"
#include "uQXDatSManager.h"
#include "uQXPhysManager.h"
#include "uQXPhysSQLite.h"
#include "uQXPhysTDBX.h"

using namespace Quonix;

namespace {

// Times two metadata queries, the list of all tables and the columns of one table, through the
// bridge and through the native SQLite driver. TBenchFile builds the database once, on first use,
// and both benchmarks share it. ListThroughDriver connects outside the timed loop, and MetaRows
// runs one metadata command into a fresh local table and returns the row count, which is checked
// on each pass.
constexpr int CTables = 10000;

struct TBenchFile {
  std::string File = "/tmp/qxtdbx-meta-bench-" + std::to_string(getpid()) + ".db";
  TQXPhysSQLiteDriverLink Link;

  TBenchFile() {
    std::remove(File.c_str());
    sqlite3* db = nullptr;
    sqlite3_open(File.c_str(), &db);
    // Without one transaction around them, SQLite would commit each of the 10,000 CREATE
    // statements separately.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (int i = 0; i < CTables; ++i) {
      // The five columns are what the check in ListThroughDriver expects, so the two must change
      // together.
      const std::string sql = "CREATE TABLE t" + std::to_string(i) +
                              "(id INTEGER, name VARCHAR(20), price NUMERIC(10,2), note TEXT, at TIMESTAMP)";
      sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    setenv("QX_DBX4_LIB", QX_DBX4_STANDIN, 1);
    QXPhysTDBXInitialize();
  }
  ~TBenchFile() { std::remove(File.c_str()); }
  static TBenchFile& Get() {
    // Built on the first call and destroyed at program exit, which removes the file.
    static TBenchFile file;
    return file;
  }
};

int MetaRows(IQXPhysConnection* AConn, TQXPhysMetaInfoKind AKind, const String& AObject) {
  IPtr<IQXPhysMetaInfoCommand> cmd;
  AConn->CreateMetaInfoCommand(cmd);
  cmd->SetMetaInfoKind(AKind);
  cmd->SetCommandText(AObject);
  cmd->SetObjectScopes({TQXPhysObjectScope::osMy});
  cmd->SetTableKinds({TQXPhysTableKind::tkTable, TQXPhysTableKind::tkView});
  TQXDatSTable table;
  cmd->Define(&table, TQXPhysMetaInfoMergeMode::mmReset);
  cmd->Open(true);
  // If the command did not reach the open state nothing is fetched, and the caller's count check
  // reports it.
  if (cmd->GetState() == TQXPhysCommandState::csOpen) cmd->Fetch(&table, true, true);
  cmd->Close();
  return table.GetRows()->GetCount();
}

void ListThroughDriver(benchmark::State& AState, const String& AConnDef) {
  // This comes before the connection is opened, because the first call creates the file and
  // initialises the bridge.
  TBenchFile& file = TBenchFile::Get();
  IPtr<IQXPhysManager> manager = QXPhysManager();
  manager->Open();
  IPtr<IQXPhysConnection> conn;
  manager->CreateConnection(AConnDef + u";Database=" + Utf8ToString(file.File), conn, true);
  conn->Open();
  for (auto _ : AState) {
    // A pass is both queries, so the reported time is their sum.
    if (MetaRows(conn.Get(), TQXPhysMetaInfoKind::mkTables, String()) != CTables) AState.SkipWithError("tables");
    if (MetaRows(conn.Get(), TQXPhysMetaInfoKind::mkTableFields, u"t5000") != 5) AState.SkipWithError("columns");
  }
  conn->Close();
}

void BM_BridgeMetadata(benchmark::State& AState) {
  ListThroughDriver(AState, u"DriverID=TDBX;DriverName=SQLite;RDBMS=SQLITE");
}
BENCHMARK(BM_BridgeMetadata)->Unit(benchmark::kMillisecond);

void BM_NativeSQLiteMetadata(benchmark::State& AState) { ListThroughDriver(AState, u"DriverID=SQLite"); }
BENCHMARK(BM_NativeSQLiteMetadata)->Unit(benchmark::kMillisecond);

}  // namespace
