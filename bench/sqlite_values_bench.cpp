// Reading and binding through the SQLite value classes beside the raw engine calls on the same
// in-memory table, in the same run: what GetData and SetData add per value (the kind's dispatch,
// the storage-class test, trimming, the text conversions).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>

#include "sqlite_bench_fixture.h"

using namespace QuonixBench;

namespace {

using K = TSQLiteExtDataType;

const char16_t* const CQuery = u"SELECT i, d, s, b FROM t";

// Integer and double by value, UTF-16 text and BLOB by reference: the fetch path's forms.
void BM_ReadRow_Values(benchmark::State& state) {
  TSQLiteFixture f;
  TSQLiteStatement stmt(f.DB.get(), nullptr);
  stmt.Prepare(CQuery);
  TSQLiteVariables* cols = stmt.GetColumns();
  for (const K kind : {K::etInteger, K::etDouble, K::etUString, K::etBlob}) new TSQLiteColumn(cols, kind);
  WrapperRows(state, stmt, [&] {
    int64_t i = 0;
    double d;
    void* p = &i;
    int n = 0, text = 0, blob = 0;
    cols->GetItems(0)->GetData(p, n, false);
    p = &d;
    cols->GetItems(1)->GetData(p, n, false);
    benchmark::DoNotOptimize(d);
    cols->GetItems(2)->GetData(p, text, true);
    cols->GetItems(3)->GetData(p, blob, true);
    return i + text + blob;
  });
}

// The same reads, each behind the null test that GetData makes.
void BM_ReadRow_Raw(benchmark::State& state) {
  TSQLiteFixture f;
  RawRows(state, f, CQuery, [](sqlite3_stmt* h) {
    int64_t sum = 0;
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
    return sum;
  });
}

// A stored time stamp text read as the 16-byte stamp, beside the raw text read with sscanf.
void BM_ReadStamp_Values(benchmark::State& state) {
  TSQLiteFixture f;
  TSQLiteStatement stmt(f.DB.get(), nullptr);
  stmt.Prepare(u"SELECT t FROM t");
  auto* col = new TSQLiteColumn(stmt.GetColumns(), K::etDateTime);
  WrapperRows(state, stmt, [&] {
    TSQLTimeStamp s;
    void* p = &s;
    int n = 0;
    col->GetData(p, n, false);
    return int64_t{s.Fractions};
  });
}

void BM_ReadStamp_RawSscanf(benchmark::State& state) {
  TSQLiteFixture f;
  RawRows(state, f, u"SELECT t FROM t", [](sqlite3_stmt* h) {
    int y, mo, d, hh, mi;
    double sec;
    std::sscanf(reinterpret_cast<const char*>(sqlite3_column_text(h, 0)), "%d-%d-%d %d:%d:%lf", &y, &mo, &d, &hh, &mi,
                &sec);
    return static_cast<int64_t>(sec * 1000);
  });
}

// Binding an integer, a double and a UTF-16 text, then stepping an INSERT.
void BM_BindInsert_Values(benchmark::State& state) {
  TSQLiteFixture f;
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
  TSQLiteFixture f;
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
