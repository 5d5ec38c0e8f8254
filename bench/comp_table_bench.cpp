// The table component's live window over SQLite files of 100,000 and 1,000,000 rows
// (t(id INTEGER PRIMARY KEY, name VARCHAR(20), v INTEGER)), each request beside the same
// ordered, limited SELECT run through raw sqlite3 calls on the same file in the same run:
// - First: the first packet in key order (untimed Last before each);
// - Last: the last packet in descending key order (untimed First before each);
// - page down: moving one packet on from the first, which fetches the next packet (the open
//   cursor's, the anchor prepares "id > ?" anew);
// - Locate by key outside the window: one row found by the server.
// The argument is the row count; the window must not grow with the table, so the two sizes
// should cost about the same. The files are built once in a temporary folder and removed at the
// end.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sqlite_bench_fixture.h"
#include "uQXCompClient.h"
#include "uQXPhysSQLite.h"

using namespace QuonixBench;

namespace {

constexpr int CRowset = 50;

struct TTableFile {
  std::string File;
  int Rows;
  sqlite3* Raw = nullptr;
  std::unique_ptr<TQXConnection> Conn;
  std::unique_ptr<TQXTable> Table;

  TTableFile(const std::filesystem::path& ADir, int ARows) : File((ADir / ("t" + std::to_string(ARows) + ".db")).string()), Rows(ARows) {
    Check(sqlite3_open(File.c_str(), &Raw), Raw);
    const std::string fill =
        "CREATE TABLE t(id INTEGER PRIMARY KEY, name VARCHAR(20), v INTEGER);"
        "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < " +
        std::to_string(ARows) + ") INSERT INTO t SELECT n, printf('name %08d', n), abs(random() % 1000000) FROM c";
    Check(sqlite3_exec(Raw, fill.c_str(), nullptr, nullptr, nullptr), Raw);
    Conn = std::make_unique<TQXConnection>();
    Conn->GetParams()->SetText(u"DriverID=SQLite\r\nStringFormat=Unicode\r\nLockingMode=Normal\r\nDatabase=" +
                               Utf8ToString(File));
    Conn->SetLoginPrompt(false);
    Conn->GetResourceOptions()->SetSilentMode(true);
    Conn->Open();
    Table = std::make_unique<TQXTable>();
    Table->SetConnection(Conn.get());
    Table->SetTableName(u"t");
    Table->GetFetchOptions()->SetCursorKind(TQXCursorKind::ckDynamic);
    Table->GetFetchOptions()->SetRowsetSize(CRowset);
    Table->Open();
  }
  ~TTableFile() {
    Table.reset();
    Conn.reset();
    sqlite3_close(Raw);
  }
};

// The files and their components; made on first use and let go before the program ends (the
// components need the libraries' own objects, which static destruction may have freed).
struct TTableBench {
  TSQLiteBenchDir Dir{"qx_comp_table_bench"};
  TQXPhysSQLiteDriverLink Link;
  std::map<int, std::unique_ptr<TTableFile>> Files;

  ~TTableBench() {
    Files.clear();
    QXCompClientFinalize();
  }
  static std::unique_ptr<TTableBench>& Instance() {
    static std::unique_ptr<TTableBench> bench;
    return bench;
  }
  static TTableFile& Get(int ARows) {
    std::unique_ptr<TTableBench>& bench = Instance();
    if (!bench) bench = std::make_unique<TTableBench>();
    std::unique_ptr<TTableFile>& file = bench->Files[ARows];
    if (!file) file = std::make_unique<TTableFile>(bench->Dir.Dir, ARows);
    return *file;
  }
};

// What the raw anchor reads of each row: every column, as the table's fields hold them.
struct TRawRows {
  std::vector<int64_t> Ids, Values;
  std::vector<std::u16string> Names;
};

// One prepared, bound and stepped statement of up to ALimit rows, finalized after.
int RawSelect(sqlite3* ADb, const char* ASQL, int64_t ABound, bool ABind, TRawRows& ARows) {
  sqlite3_stmt* h = nullptr;
  Check(sqlite3_prepare_v2(ADb, ASQL, -1, &h, nullptr), ADb);
  if (ABind) sqlite3_bind_int64(h, 1, ABound);
  int n = 0;
  while (sqlite3_step(h) == SQLITE_ROW) {
    ARows.Ids.push_back(sqlite3_column_int64(h, 0));
    const auto* text = static_cast<const char16_t*>(sqlite3_column_text16(h, 1));
    ARows.Names.emplace_back(text ? text : u"");
    ARows.Values.push_back(sqlite3_column_int64(h, 2));
    ++n;
  }
  sqlite3_finalize(h);
  return n;
}

int Id(TQXTable& ATable) { return ATable.FieldByName(u"id")->GetAsInteger(); }

void Counters(benchmark::State& AState, int ARows) { AState.counters["rows"] = ARows; }

// ---------------------------------------------------------------------------------------------

void BM_TableFirst(benchmark::State& AState) {
  TTableFile& f = TTableBench::Get(static_cast<int>(AState.range(0)));
  for (auto _ : AState) {
    AState.PauseTiming();
    f.Table->Last();
    AState.ResumeTiming();
    f.Table->First();
    benchmark::DoNotOptimize(Id(*f.Table));
    AState.PauseTiming();
    if (Id(*f.Table) != 1) AState.SkipWithError("not at the first row");
    AState.ResumeTiming();
  }
  Counters(AState, f.Rows);
}
BENCHMARK(BM_TableFirst)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

void BM_RawFirst(benchmark::State& AState) {
  TTableFile& f = TTableBench::Get(static_cast<int>(AState.range(0)));
  for (auto _ : AState) {
    TRawRows rows;
    benchmark::DoNotOptimize(RawSelect(f.Raw, "SELECT id, name, v FROM t ORDER BY id ASC LIMIT 50", 0, false, rows));
  }
  Counters(AState, f.Rows);
}
BENCHMARK(BM_RawFirst)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

void BM_TableLast(benchmark::State& AState) {
  TTableFile& f = TTableBench::Get(static_cast<int>(AState.range(0)));
  for (auto _ : AState) {
    AState.PauseTiming();
    f.Table->First();
    AState.ResumeTiming();
    f.Table->Last();
    benchmark::DoNotOptimize(Id(*f.Table));
    AState.PauseTiming();
    if (Id(*f.Table) != f.Rows) AState.SkipWithError("not at the last row");
    AState.ResumeTiming();
  }
  Counters(AState, f.Rows);
}
BENCHMARK(BM_TableLast)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

void BM_RawLast(benchmark::State& AState) {
  TTableFile& f = TTableBench::Get(static_cast<int>(AState.range(0)));
  for (auto _ : AState) {
    TRawRows rows;
    benchmark::DoNotOptimize(RawSelect(f.Raw, "SELECT id, name, v FROM t ORDER BY id DESC LIMIT 50", 0, false, rows));
  }
  Counters(AState, f.Rows);
}
BENCHMARK(BM_RawLast)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

// From the first row one packet on: the move past the window fetches the next packet.
void BM_TablePageDown(benchmark::State& AState) {
  TTableFile& f = TTableBench::Get(static_cast<int>(AState.range(0)));
  for (auto _ : AState) {
    AState.PauseTiming();
    f.Table->Last();
    f.Table->First();
    AState.ResumeTiming();
    f.Table->MoveBy(CRowset);
    benchmark::DoNotOptimize(Id(*f.Table));
    AState.PauseTiming();
    if (Id(*f.Table) != CRowset + 1) AState.SkipWithError("not one packet on");
    AState.ResumeTiming();
  }
  Counters(AState, f.Rows);
}
BENCHMARK(BM_TablePageDown)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

void BM_RawPageDown(benchmark::State& AState) {
  TTableFile& f = TTableBench::Get(static_cast<int>(AState.range(0)));
  for (auto _ : AState) {
    TRawRows rows;
    benchmark::DoNotOptimize(
        RawSelect(f.Raw, "SELECT id, name, v FROM t WHERE id > ? ORDER BY id ASC LIMIT 50", CRowset, true, rows));
  }
  Counters(AState, f.Rows);
}
BENCHMARK(BM_RawPageDown)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

// Keys spread over the table, each outside the window the previous locate left.
void BM_TableLocate(benchmark::State& AState) {
  TTableFile& f = TTableBench::Get(static_cast<int>(AState.range(0)));
  int64_t key = 0;
  for (auto _ : AState) {
    key = (key + 7919) % f.Rows + 1;
    if (!f.Table->Locate(u"id", Variant(key), {})) AState.SkipWithError("key not found");
    benchmark::DoNotOptimize(Id(*f.Table));
  }
  Counters(AState, f.Rows);
}
BENCHMARK(BM_TableLocate)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

void BM_RawLocate(benchmark::State& AState) {
  TTableFile& f = TTableBench::Get(static_cast<int>(AState.range(0)));
  int64_t key = 0;
  for (auto _ : AState) {
    key = (key + 7919) % f.Rows + 1;
    TRawRows rows;
    benchmark::DoNotOptimize(RawSelect(f.Raw, "SELECT id, name, v FROM t WHERE id = ? ORDER BY id LIMIT 1", key, true, rows));
  }
  Counters(AState, f.Rows);
}
BENCHMARK(BM_RawLocate)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  TTableBench::Instance().reset();
  benchmark::Shutdown();
  return 0;
}
