// The SQLite command's data path beside the raw engine on the same temporary database file, in the
// same run, doing the work of the project's SQLite yardstick: table t(id INTEGER PRIMARY KEY,
// i INTEGER, d REAL, s TEXT, b BLOB, dt TEXT) of 1,000,000 rows fetched whole into a local table
// (dt kept as text, or parsed into a time stamp) against a sqlite3_step loop copying the same
// columns into one vector each (UTF-8 strings, byte vectors, dt parsed by a fixed-format reader);
// and 100,000 rows inserted by one array INSERT of six positional parameters in one transaction,
// the parameters filled inside the timer, against one prepared statement bound, stepped and reset
// per row. Both sides run with the engine's default pragmas. The fetches also report the heap the
// fetched rows hold (mallinfo2: allocated chunks and mapped blocks, less what was in use before)
// per row, the table's after its command is gone, the anchor's vectors'. BM_CommandFetch lands
// texts in the local table as UTF-16 (StringFormat=Unicode); BM_CommandFetchChoose as the
// driver's default has them, in 8-bit columns (UTF-8).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>

#include <cstring>
#include <string>
#include <vector>

#include "sqlite_bench_fixture.h"
#include "uQXDatSManager.h"
#include "uQXPhysSQLite.h"

using namespace QuonixBench;

namespace {

constexpr int CFetchRows = 1000000;
constexpr int CInsertRows = 100000;
constexpr const char* CSelect = "SELECT id, i, d, s, b, dt FROM t";
constexpr const char* CInsert = "INSERT INTO u VALUES (?, ?, ?, ?, ?, ?)";

size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// The insert's input: one vector per column of plain types, built before any timer.
struct TColumns {
  std::vector<int64_t> Id, I;
  std::vector<double> D;
  std::vector<std::string> S, DT;
  std::vector<std::vector<uint8_t>> B;
};

// The database file with table t of CFetchRows rows and the empty table u of the same shape, and
// a connection to it through the driver manager.
struct TCommandBench {
  TSQLiteBenchDir Dir{"qx_sqlite_command_bench"};
  std::string File = (Dir.Dir / "bench.db").string();
  sqlite3* Raw = nullptr;
  IPtr<IQXPhysManager> Manager = QXPhysManager();
  IPtr<IQXPhysConnection> Conn, ConnChoose;
  TColumns Input;

  TCommandBench() {
    Check(sqlite3_open(File.c_str(), &Raw), Raw);
    Check(sqlite3_exec(Raw,
                       "CREATE TABLE t(id INTEGER PRIMARY KEY, i INTEGER, d REAL, s TEXT, b BLOB, dt TEXT);"
                       "CREATE TABLE u(id INTEGER PRIMARY KEY, i INTEGER, d REAL, s TEXT, b BLOB, dt TEXT);"
                       "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 1000000) "
                       "INSERT INTO t SELECT n, random(), (random() % 1099511627776) / 1048576.0, "
                       "substr(hex(randomblob(10)), 1, 20), randomblob(16), "
                       "datetime(abs(random()) % 2145916800, 'unixepoch') FROM c",
                       nullptr, nullptr, nullptr),
          Raw);
    sqlite3_stmt* h = nullptr;
    Check(sqlite3_prepare_v2(Raw, "SELECT id, i, d, s, b, dt FROM t WHERE id <= 100000", -1, &h, nullptr), Raw);
    while (sqlite3_step(h) == SQLITE_ROW) {
      Input.Id.push_back(sqlite3_column_int64(h, 0));
      Input.I.push_back(sqlite3_column_int64(h, 1));
      Input.D.push_back(sqlite3_column_double(h, 2));
      Input.S.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(h, 3)));
      const auto* blob = static_cast<const uint8_t*>(sqlite3_column_blob(h, 4));
      Input.B.emplace_back(blob, blob + sqlite3_column_bytes(h, 4));
      Input.DT.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(h, 5)));
    }
    sqlite3_finalize(h);
    Manager->GetDriverDefs()->Clear();
    Manager->GetDriverDefs()->GetStorage()->SetFileName(Utf8ToString((Dir.Dir / "drivers.ini").string()));
    Manager->Open();
    // The engine's own default pragmas, as the anchor's connection has them.
    const String params = u"Synchronous=Full;LockingMode=Normal;CacheSize=-2000;ForeignKeys=Off;Database=" +
                          Utf8ToString(File);
    Manager->CreateConnection(u"DriverID=SQLite;StringFormat=Unicode;" + params, Conn, true);
    Conn->Open();
    Manager->CreateConnection(u"DriverID=SQLite;StringFormat=Choose;" + params, ConnChoose, true);
    ConnChoose->Open();
  }
  ~TCommandBench() {
    Conn = nullptr;
    ConnChoose = nullptr;
    Manager->Close();
    sqlite3_close(Raw);
  }
  static TCommandBench& Get() {
    static TCommandBench bench;
    return bench;
  }
  void EmptyU() { Check(sqlite3_exec(Raw, "DELETE FROM u", nullptr, nullptr, nullptr), Raw); }
};

// AState.range(0): 1 parses dt into a time stamp.
void CommandFetch(benchmark::State& AState, IQXPhysConnection* AConn) {
  size_t bytes = 0;
  for (auto _ : AState) {
    AState.PauseTiming();
    auto table = std::make_unique<TQXDatSTable>();
    const size_t before = HeapInUse();
    AState.ResumeTiming();
    IPtr<IQXPhysCommand> cmd;
    AConn->CreateCommand(cmd);
    cmd->SetCommandText(Utf8ToString(CSelect));
    cmd->GetOptions()->GetFetchOptions()->SetRowsetSize(10000);
    TQXFormatOptions* format = cmd->GetOptions()->GetFormatOptions();
    format->SetOwnMapRules(true);
    format->GetMapRules()->Add(TQXDataType::dtInt32, TQXDataType::dtInt64);
    if (AState.range(0) == 1) {
      TQXMapRule* rule = format->GetMapRules()->Add();
      rule->SetNameMask(u"dt");
      rule->SetTargetDataType(TQXDataType::dtDateTimeStamp);
    }
    cmd->Define(table.get(), TQXPhysMetaInfoMergeMode::mmReset);
    cmd->Fetch(table.get(), true, true);
    benchmark::DoNotOptimize(table->GetRows()->GetCount());
    AState.PauseTiming();
    cmd = nullptr;
    bytes = HeapInUse() - before;
    table.reset();
    AState.ResumeTiming();
  }
  AState.counters["bytes/row"] = static_cast<double>(bytes) / CFetchRows;
  AState.SetItemsProcessed(AState.iterations() * CFetchRows);
}

void BM_CommandFetch(benchmark::State& AState) { CommandFetch(AState, TCommandBench::Get().Conn.Get()); }
BENCHMARK(BM_CommandFetch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_CommandFetchChoose(benchmark::State& AState) { CommandFetch(AState, TCommandBench::Get().ConnChoose.Get()); }
BENCHMARK(BM_CommandFetchChoose)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The anchor: the same columns into one vector each; dt as a string or parsed ('YYYY-MM-DD HH:MM:SS').
void BM_RawFetch(benchmark::State& AState) {
  TCommandBench& b = TCommandBench::Get();
  const bool parsed = AState.range(0) == 1;
  size_t bytes = 0;
  for (auto _ : AState) {
    const size_t before = HeapInUse();
    TRawColumns cols;
    RawFetch(b.Raw, CSelect, parsed, cols);
    benchmark::DoNotOptimize(cols.Ids.data());
    AState.PauseTiming();
    bytes = HeapInUse() - before;
    cols = {};
    AState.ResumeTiming();
  }
  AState.counters["bytes/row"] = static_cast<double>(bytes) / CFetchRows;
  AState.SetItemsProcessed(AState.iterations() * CFetchRows);
}
BENCHMARK(BM_RawFetch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One array INSERT of six positional parameters, filled from the input inside the timer.
void BM_CommandArrayInsert(benchmark::State& AState) {
  TCommandBench& b = TCommandBench::Get();
  const TColumns& in = b.Input;
  const int n = static_cast<int>(in.Id.size());
  for (auto _ : AState) {
    IPtr<IQXPhysTransaction> tx = b.Conn->GetTransaction();
    tx->StartTransaction();
    IPtr<IQXPhysCommand> cmd;
    b.Conn->CreateCommand(cmd);
    cmd->SetCommandText(Utf8ToString(CInsert));
    TQXParams* params = cmd->GetParams();
    params->SetArraySize(n);
    TQXParam *id = params->GetItems(0), *i = params->GetItems(1), *d = params->GetItems(2), *s = params->GetItems(3),
             *bl = params->GetItems(4), *dt = params->GetItems(5);
    for (int r = 0; r < n; ++r) {
      const auto u = static_cast<size_t>(r);
      id->SetAsLargeInts(r, in.Id[u]);
      i->SetAsLargeInts(r, in.I[u]);
      d->SetAsFloats(r, in.D[u]);
      s->SetAsAnsiStrings(r, in.S[u]);
      bl->SetAsBlobs(r, AnsiString(in.B[u].begin(), in.B[u].end()));
      dt->SetAsAnsiStrings(r, in.DT[u]);
    }
    cmd->Execute(n, 0, true);
    tx->Commit();
    AState.PauseTiming();
    cmd = nullptr;
    b.EmptyU();
    AState.ResumeTiming();
  }
  AState.SetItemsProcessed(AState.iterations() * CInsertRows);
}
BENCHMARK(BM_CommandArrayInsert)->Unit(benchmark::kMillisecond);

// The anchor: prepared once, bound from the input in place, stepped and reset per row.
void BM_RawInsert(benchmark::State& AState) {
  TCommandBench& b = TCommandBench::Get();
  const TColumns& in = b.Input;
  for (auto _ : AState) {
    Check(sqlite3_exec(b.Raw, "BEGIN", nullptr, nullptr, nullptr), b.Raw);
    sqlite3_stmt* h = nullptr;
    Check(sqlite3_prepare_v2(b.Raw, CInsert, -1, &h, nullptr), b.Raw);
    for (size_t r = 0; r < in.Id.size(); ++r) {
      sqlite3_bind_int64(h, 1, in.Id[r]);
      sqlite3_bind_int64(h, 2, in.I[r]);
      sqlite3_bind_double(h, 3, in.D[r]);
      sqlite3_bind_text(h, 4, in.S[r].data(), static_cast<int>(in.S[r].size()), SQLITE_STATIC);
      sqlite3_bind_blob(h, 5, in.B[r].data(), static_cast<int>(in.B[r].size()), SQLITE_STATIC);
      sqlite3_bind_text(h, 6, in.DT[r].data(), static_cast<int>(in.DT[r].size()), SQLITE_STATIC);
      Check(sqlite3_step(h), b.Raw);
      sqlite3_reset(h);
    }
    sqlite3_finalize(h);
    Check(sqlite3_exec(b.Raw, "COMMIT", nullptr, nullptr, nullptr), b.Raw);
    AState.PauseTiming();
    b.EmptyU();
    AState.ResumeTiming();
  }
  AState.SetItemsProcessed(AState.iterations() * CInsertRows);
}
BENCHMARK(BM_RawInsert)->Unit(benchmark::kMillisecond);

}  // namespace
