// The bridge's fetch beside walking the same framework reader by hand, in the same run, on the same
// SQLite file through the stand-in framework: 100,000 rows of (integer, double, text of 20
// characters, blob, time stamp). The bridge fetches through the driver manager into a local table
// (goal: within 1.5x of the walk); the walk reads every value through the framework's API into
// vectors. The native SQLite driver's fetch of the same file is reported beside.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "DBXCommon.h"
#include "RtlString.h"
#include "uQXDatSManager.h"
#include "uQXPhysManager.h"
#include "uQXPhysSQLite.h"
#include "uQXPhysTDBX.h"

using namespace Quonix;

namespace {

constexpr int CRows = 100000;
constexpr const char* CSelect = "SELECT i, d, t, b, s FROM r";

struct TBenchFile {
  std::string File = "/tmp/qxtdbx-bench-" + std::to_string(getpid()) + ".db";
  void* Framework = nullptr;
  // Registers the native driver.
  TQXPhysSQLiteDriverLink Link;

  TBenchFile() {
    std::remove(File.c_str());
    sqlite3* db = nullptr;
    sqlite3_open(File.c_str(), &db);
    sqlite3_exec(db,
                 "CREATE TABLE r(i INTEGER, d DOUBLE, t VARCHAR(20), b BLOB, s TIMESTAMP);"
                 "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 100000) "
                 "INSERT INTO r SELECT x, x / 7.0, printf('text number %08d', x), randomblob(16), "
                 "'2024-05-06 07:08:09.' || printf('%03d', x % 1000) FROM n",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
    setenv("QX_DBX4_LIB", QX_DBX4_STANDIN, 1);
    Framework = dlopen(QX_DBX4_STANDIN, RTLD_NOW | RTLD_LOCAL);
    QXPhysTDBXInitialize();
  }
  ~TBenchFile() { std::remove(File.c_str()); }
  static TBenchFile& Get() {
    static TBenchFile file;
    return file;
  }
};

// Through a driver of the manager: the definition AConnDef, the rows into a local table.
void FetchThroughDriver(benchmark::State& AState, const String& AConnDef) {
  TBenchFile& file = TBenchFile::Get();
  IPtr<IQXPhysManager> manager = QXPhysManager();
  manager->Open();
  IPtr<IQXPhysConnection> conn;
  manager->CreateConnection(AConnDef + u";Database=" + Utf8ToString(file.File), conn, true);
  conn->Open();
  for (auto _ : AState) {
    IPtr<IQXPhysCommand> cmd;
    conn->CreateCommand(cmd);
    cmd->SetCommandText(Utf8ToString(CSelect));
    TQXFetchOptions* fetch = cmd->GetOptions()->GetFetchOptions();
    fetch->SetItems(fetch->GetItems() + TQXFetchItem::fiBlobs);
    fetch->SetRowsetSize(1000);
    TQXDatSTable table;
    cmd->Define(&table, TQXPhysMetaInfoMergeMode::mmReset);
    cmd->Open(true);
    cmd->Fetch(&table, true, true);
    if (table.GetRows()->GetCount() != CRows) AState.SkipWithError("wrong row count");
  }
  conn->Close();
  AState.SetItemsProcessed(AState.iterations() * CRows);
}

void BM_BridgeFetch(benchmark::State& AState) { FetchThroughDriver(AState, u"DriverID=TDBX;DriverName=SQLite;RDBMS=SQLITE"); }
BENCHMARK(BM_BridgeFetch)->Unit(benchmark::kMillisecond);

void BM_NativeSQLiteFetch(benchmark::State& AState) { FetchThroughDriver(AState, u"DriverID=SQLite"); }
BENCHMARK(BM_NativeSQLiteFetch)->Unit(benchmark::kMillisecond);

// The anchor: the framework's reader walked through its API, every value read into vectors.
void BM_ReaderWalk(benchmark::State& AState) {
  TBenchFile& file = TBenchFile::Get();
  auto entry = reinterpret_cast<TDBXGetConnectionFactory>(dlsym(file.Framework, "DBXGetConnectionFactory"));
  dbx4::TDBXProperties props;
  props.Add("DriverName", "SQLite");
  props.Add("Database", file.File);
  std::unique_ptr<dbx4::TDBXConnection> conn(entry()->GetConnection(props));
  for (auto _ : AState) {
    std::vector<int64_t> ints;
    std::vector<double> doubles;
    std::vector<std::string> texts;
    std::vector<std::vector<uint8_t>> blobs;
    std::vector<dbx4::TSQLTimeStamp> stamps;
    std::unique_ptr<dbx4::TDBXCommand> cmd(conn->CreateCommand());
    cmd->SetCommandType(dbx4::DbxSQL);
    cmd->SetText(CSelect);
    cmd->Prepare();
    std::unique_ptr<dbx4::TDBXReader> reader(cmd->ExecuteQuery());
    while (reader->Next()) {
      ints.push_back(reader->Value(0).GetInt64());
      doubles.push_back(reader->Value(1).GetDouble());
      texts.push_back(reader->Value(2).GetAnsiString());
      dbx4::TDBXByteReader& bytes = reader->ByteReader();
      std::vector<uint8_t> blob(static_cast<size_t>(bytes.GetByteLength(3)));
      bytes.GetBytes(3, 0, blob.data(), static_cast<int64_t>(blob.size()));
      blobs.push_back(std::move(blob));
      stamps.push_back(reader->Value(4).GetTimeStamp());
    }
    if (ints.size() != CRows) AState.SkipWithError("wrong row count");
    benchmark::DoNotOptimize(stamps.data());
  }
  AState.SetItemsProcessed(AState.iterations() * CRows);
}
BENCHMARK(BM_ReaderWalk)->Unit(benchmark::kMillisecond);

}  // namespace
