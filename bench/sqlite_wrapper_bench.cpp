// Stepping a result through the wrapper's statement against the raw engine loop on the same
// in-memory table in the same run: the cost the wrapper adds per row (state, tracing check,
// entries called through the library's table).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "sqlite_bench_fixture.h"

using namespace QuonixBench;

namespace {

const char16_t* const CQuery = u"SELECT i, d, s, b FROM t";

void BM_StepRows_Wrapper(benchmark::State& state) {
  TSQLiteFixture f;
  TSQLiteStatement stmt(f.DB.get(), nullptr);
  stmt.Prepare(CQuery);
  TSQLiteLib& lib = f.Lib;
  WrapperRows(state, stmt, [&] {
    sqlite3_stmt* h = stmt.GetStmtHandle();
    benchmark::DoNotOptimize(lib.Fsqlite3_column_double(h, 1));
    benchmark::DoNotOptimize(lib.Fsqlite3_column_text(h, 2));
    benchmark::DoNotOptimize(lib.Fsqlite3_column_blob(h, 3));
    return lib.Fsqlite3_column_int64(h, 0) + lib.Fsqlite3_column_bytes(h, 2) + lib.Fsqlite3_column_bytes_row(h, 3);
  });
}

void BM_StepRows_Raw(benchmark::State& state) {
  TSQLiteFixture f;
  RawRows(state, f, CQuery, [](sqlite3_stmt* h) {
    benchmark::DoNotOptimize(sqlite3_column_double(h, 1));
    benchmark::DoNotOptimize(sqlite3_column_text16(h, 2));
    benchmark::DoNotOptimize(sqlite3_column_blob(h, 3));
    return sqlite3_column_int64(h, 0) + sqlite3_column_bytes16(h, 2) + sqlite3_column_bytes(h, 3);
  });
}

void BM_PrepareFinalize_Wrapper(benchmark::State& state) {
  TSQLiteFixture f;
  TSQLiteStatement stmt(f.DB.get(), nullptr);
  for (auto _ : state) {
    stmt.Prepare(u"SELECT i, d FROM t WHERE i = ?");
    stmt.Unprepare();
  }
}

void BM_PrepareFinalize_Raw(benchmark::State& state) {
  TSQLiteFixture f;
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
