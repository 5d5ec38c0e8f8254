// Reading and binding through the SQLite value classes beside the raw engine calls on the same
// in-memory table, in the same run: what GetData and SetData add per value (the kind's dispatch,
// the storage-class test, trimming, the text conversions).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>

#include "uQXPhysSQLiteWrapper.h"

using namespace Quonix;

namespace {

using K = TSQLiteExtDataType;

constexpr int CRows = 100000;
const char16_t* const CQuery = u"SELECT i, d, s, b, t FROM t";

struct TFixture {
  TSQLiteLib Lib{nullptr};
  std::unique_ptr<TSQLiteDatabase> DB;

  TFixture() {
    Lib.Load(String(), String());
    DB = std::make_unique<TSQLiteDatabase>(&Lib, nullptr, nullptr);
    DB->Open(u":memory:", TSQLiteDatabaseMode::smCreate, TSQLiteSharedCache::scPrivate);
    TSQLiteStatement fill(DB.get(), nullptr);
    fill.Prepare(
        u"CREATE TABLE t(i INTEGER, d REAL, s TEXT, b BLOB, t TEXT);"
        u"WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 100000) "
        u"INSERT INTO t SELECT n, n * 0.5, printf('%020d', n), randomblob(16), "
        u"strftime('%Y-%m-%d %H:%M:%f', 2451544.5 + n / 86.4) FROM c");
    do fill.Execute();
    while (fill.PrepareNextCommand());
  }
  ~TFixture() {
    DB.reset();
    Lib.Unload();
  }
};

// Integer and double by value, UTF-16 text and BLOB by reference: the fetch path's forms.
void BM_ReadRow_Values(benchmark::State& state) {
  TFixture f;
  TSQLiteStatement stmt(f.DB.get(), nullptr);
  stmt.Prepare(CQuery);
  TSQLiteVariables* cols = stmt.GetColumns();
  for (const K kind : {K::etInteger, K::etDouble, K::etUString, K::etBlob}) new TSQLiteColumn(cols, kind);
  for (auto _ : state) {
    int64_t sum = 0;
    stmt.Execute();
    while (stmt.Fetch()) {
      int64_t i;
      double d;
      void* p = &i;
      int n = 0;
      cols->GetItems(0)->GetData(p, n, false);
      sum += i;
      p = &d;
      cols->GetItems(1)->GetData(p, n, false);
      benchmark::DoNotOptimize(d);
      cols->GetItems(2)->GetData(p, n, true);
      sum += n;
      cols->GetItems(3)->GetData(p, n, true);
      sum += n;
    }
    stmt.Reset();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * CRows);
}

void BM_ReadRow_Raw(benchmark::State& state) {
  TFixture f;
  sqlite3_stmt* h = nullptr;
  sqlite3_prepare16_v2(f.DB->GetDBHandle(), CQuery, -1, &h, nullptr);
  for (auto _ : state) {
    int64_t sum = 0;
    while (sqlite3_step(h) == SQLITE_ROW) {
      if (sqlite3_column_type(h, 0) != SQLITE_NULL) sum += sqlite3_column_int64(h, 0);
      if (sqlite3_column_type(h, 1) != SQLITE_NULL) benchmark::DoNotOptimize(sqlite3_column_double(h, 1));
      if (sqlite3_column_type(h, 2) != SQLITE_NULL) {
        benchmark::DoNotOptimize(sqlite3_column_text16(h, 2));
        sum += sqlite3_column_bytes16(h, 2);
      }
      if (sqlite3_column_type(h, 3) != SQLITE_NULL) {
        benchmark::DoNotOptimize(sqlite3_column_blob(h, 3));
        sum += sqlite3_column_bytes(h, 3);
      }
    }
    sqlite3_reset(h);
    benchmark::DoNotOptimize(sum);
  }
  sqlite3_finalize(h);
  state.SetItemsProcessed(state.iterations() * CRows);
}

// A stored time stamp text read as the 16-byte stamp, beside the raw text and a plain sscanf.
void BM_ReadStamp_Values(benchmark::State& state) {
  TFixture f;
  TSQLiteStatement stmt(f.DB.get(), nullptr);
  stmt.Prepare(u"SELECT t FROM t");
  auto* col = new TSQLiteColumn(stmt.GetColumns(), K::etDateTime);
  for (auto _ : state) {
    int64_t sum = 0;
    stmt.Execute();
    while (stmt.Fetch()) {
      TSQLTimeStamp s;
      void* p = &s;
      int n = 0;
      col->GetData(p, n, false);
      sum += s.Fractions;
    }
    stmt.Reset();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * CRows);
}

void BM_ReadStamp_RawSscanf(benchmark::State& state) {
  TFixture f;
  sqlite3_stmt* h = nullptr;
  sqlite3_prepare16_v2(f.DB->GetDBHandle(), u"SELECT t FROM t", -1, &h, nullptr);
  for (auto _ : state) {
    int64_t sum = 0;
    while (sqlite3_step(h) == SQLITE_ROW) {
      int y, mo, d, hh, mi;
      double sec;
      std::sscanf(reinterpret_cast<const char*>(sqlite3_column_text(h, 0)), "%d-%d-%d %d:%d:%lf", &y, &mo, &d, &hh,
                  &mi, &sec);
      sum += static_cast<int64_t>(sec * 1000);
    }
    sqlite3_reset(h);
    benchmark::DoNotOptimize(sum);
  }
  sqlite3_finalize(h);
  state.SetItemsProcessed(state.iterations() * CRows);
}

// Binding an integer, a double and a UTF-16 text, then stepping an INSERT.
void BM_BindInsert_Values(benchmark::State& state) {
  TFixture f;
  TSQLiteStatement stmt(f.DB.get(), nullptr);
  stmt.Prepare(u"CREATE TEMP TABLE u(i, d, s)");
  stmt.Execute();
  stmt.Prepare(u"INSERT INTO u VALUES (?, ?, ?)");
  TSQLiteVariables* params = stmt.GetParams();
  for (const K kind : {K::etInteger, K::etDouble, K::etUString}) new TSQLiteBind(params, kind);
  const String text = u"some text of twenty";
  int64_t i = 0;
  for (auto _ : state) {
    const double d = static_cast<double>(i) * 0.5;
    params->GetItems(0)->SetData(&i, 8);
    params->GetItems(1)->SetData(&d, 8);
    params->GetItems(2)->SetData(text.data(), static_cast<int>(text.size()));
    stmt.Execute();
    stmt.Reset();
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_BindInsert_Raw(benchmark::State& state) {
  TFixture f;
  sqlite3* db = f.DB->GetDBHandle();
  sqlite3_exec(db, "CREATE TEMP TABLE u(i, d, s)", nullptr, nullptr, nullptr);
  sqlite3_stmt* h = nullptr;
  sqlite3_prepare16_v2(db, u"INSERT INTO u VALUES (?, ?, ?)", -1, &h, nullptr);
  const String text = u"some text of twenty";
  int64_t i = 0;
  for (auto _ : state) {
    sqlite3_bind_int64(h, 1, i);
    sqlite3_bind_double(h, 2, static_cast<double>(i) * 0.5);
    sqlite3_bind_text16(h, 3, text.data(), static_cast<int>(text.size() * 2), SQLITE_TRANSIENT);
    sqlite3_step(h);
    sqlite3_reset(h);
    ++i;
  }
  sqlite3_finalize(h);
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_ReadRow_Values)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadRow_Raw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadStamp_Values)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadStamp_RawSscanf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BindInsert_Values);
BENCHMARK(BM_BindInsert_Raw);
