// Stepping a result through the wrapper's statement against the raw engine loop on the same
// in-memory table in the same run: the cost the wrapper adds per row (state, tracing check,
// entries called through the library's table).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "uQXPhysSQLiteWrapper.h"

using namespace Quonix;

namespace {

constexpr int CRows = 100000;
const char16_t* const CQuery = u"SELECT i, d, s, b FROM t";

struct TFixture {
  TSQLiteLib Lib{nullptr};
  std::unique_ptr<TSQLiteDatabase> DB;

  TFixture() {
    Lib.Load(String(), String());
    DB = std::make_unique<TSQLiteDatabase>(&Lib, nullptr, nullptr);
    DB->Open(u":memory:", TSQLiteDatabaseMode::smCreate, TSQLiteSharedCache::scPrivate);
    TSQLiteStatement fill(DB.get(), nullptr);
    fill.Prepare(
        u"CREATE TABLE t(i INTEGER, d REAL, s TEXT, b BLOB);"
        u"WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 100000) "
        u"INSERT INTO t SELECT n, n * 0.5, printf('%020d', n), randomblob(16) FROM c");
    do fill.Execute();
    while (fill.PrepareNextCommand());
  }
  ~TFixture() {
    DB.reset();
    Lib.Unload();
  }
};

void BM_StepRows_Wrapper(benchmark::State& state) {
  TFixture f;
  TSQLiteStatement stmt(f.DB.get(), nullptr);
  stmt.Prepare(CQuery);
  TSQLiteLib& lib = f.Lib;
  for (auto _ : state) {
    int64_t sum = 0;
    stmt.Execute();
    while (stmt.Fetch()) {
      sqlite3_stmt* h = stmt.GetStmtHandle();
      sum += lib.Fsqlite3_column_int64(h, 0);
      benchmark::DoNotOptimize(lib.Fsqlite3_column_double(h, 1));
      benchmark::DoNotOptimize(lib.Fsqlite3_column_text(h, 2));
      sum += lib.Fsqlite3_column_bytes(h, 2);
      benchmark::DoNotOptimize(lib.Fsqlite3_column_blob(h, 3));
      sum += lib.Fsqlite3_column_bytes_row(h, 3);
    }
    stmt.Reset();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * CRows);
}

void BM_StepRows_Raw(benchmark::State& state) {
  TFixture f;
  sqlite3_stmt* h = nullptr;
  sqlite3_prepare16_v2(f.DB->GetDBHandle(), CQuery, -1, &h, nullptr);
  for (auto _ : state) {
    int64_t sum = 0;
    while (sqlite3_step(h) == SQLITE_ROW) {
      sum += sqlite3_column_int64(h, 0);
      benchmark::DoNotOptimize(sqlite3_column_double(h, 1));
      benchmark::DoNotOptimize(sqlite3_column_text16(h, 2));
      sum += sqlite3_column_bytes16(h, 2);
      benchmark::DoNotOptimize(sqlite3_column_blob(h, 3));
      sum += sqlite3_column_bytes(h, 3);
    }
    sqlite3_reset(h);
    benchmark::DoNotOptimize(sum);
  }
  sqlite3_finalize(h);
  state.SetItemsProcessed(state.iterations() * CRows);
}

void BM_PrepareFinalize_Wrapper(benchmark::State& state) {
  TFixture f;
  TSQLiteStatement stmt(f.DB.get(), nullptr);
  for (auto _ : state) {
    stmt.Prepare(u"SELECT i, d FROM t WHERE i = ?");
    stmt.Unprepare();
  }
}

void BM_PrepareFinalize_Raw(benchmark::State& state) {
  TFixture f;
  for (auto _ : state) {
    sqlite3_stmt* h = nullptr;
    sqlite3_prepare16_v2(f.DB->GetDBHandle(), u"SELECT i, d FROM t WHERE i = ?", -1, &h, nullptr);
    sqlite3_finalize(h);
  }
}

}  // namespace

BENCHMARK(BM_StepRows_Wrapper)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StepRows_Raw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrepareFinalize_Wrapper);
BENCHMARK(BM_PrepareFinalize_Raw);
