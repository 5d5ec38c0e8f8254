// Sizes that grow with the statement or the table itself: a memory table of N integer fields
// made and given one row, and a SQLite query of N parameter markers prepared and run once, each
// beside its plain anchor over the same count (a vector of names with a hash map from the
// upper-cased name to the position; the same query through raw sqlite3 calls). The per-item
// time at the larger N against the smaller shows whether the work stays linear.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "sqlite_bench_fixture.h"
#include "uQXCompClient.h"
#include "uQXPhysSQLite.h"

using namespace QuonixBench;

namespace {

std::vector<String> Names(int64_t ACount) {
  std::vector<String> names;
  for (int64_t i = 0; i < ACount; ++i) names.push_back(u"F" + IntToStr(static_cast<int>(i)));
  return names;
}

void BM_MemTableFields(benchmark::State& state) {
  const std::vector<String> names = Names(state.range(0));
  for (auto _ : state) {
    TQXMemTable table;
    for (const String& name : names) table.GetFieldDefs()->Add(name, TFieldType::ftInteger);
    table.CreateDataSet();
    table.Append();
    table.GetFields()->GetFields(0)->SetAsInteger(1);
    table.Post();
    // The table is whole: every field, one row, the value written read back.
    if (table.GetFields()->GetCount() != state.range(0) || table.GetRecordCount() != 1 ||
        table.GetFields()->GetFields(0)->GetAsInteger() != 1 || !table.GetFields()->GetFields(static_cast<int>(state.range(0)) - 1)->GetIsNull()) {
      state.SkipWithError("the wide table lost fields or its value");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_AnchorFieldNames(benchmark::State& state) {
  const std::vector<String> names = Names(state.range(0));
  for (auto _ : state) {
    std::vector<String> list;
    std::unordered_map<String, int> index;
    for (const String& name : names) {
      index.emplace(UpperCase(name), static_cast<int>(list.size()));
      list.push_back(name);
    }
    std::vector<int32_t> row(list.size());
    row[0] = 1;
    benchmark::DoNotOptimize(row.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// "SELECT 1 WHERE 1 IN (:P0, :P1, ...)" with N markers.
String MarkerQuery(int64_t ACount) {
  String sql = u"SELECT 1 WHERE 1 IN (";
  for (int64_t i = 0; i < ACount; ++i) sql += (i ? u", :P" : u":P") + IntToStr(static_cast<int>(i));
  return sql + u")";
}

struct TMemoryConnection {
  TQXConnection Conn;
  TMemoryConnection() {
    Conn.GetParams()->SetText(u"DriverID=SQLite\r\nDatabase=:memory:");
    Conn.SetLoginPrompt(false);
    Conn.GetResourceOptions()->SetSilentMode(true);
    Conn.Open();
  }
};

void BM_QueryMarkers(benchmark::State& state) {
  TMemoryConnection db;
  const String sql = MarkerQuery(state.range(0));
  for (auto _ : state) {
    TQXQuery query;
    query.SetConnection(&db.Conn);
    query.GetSQL()->SetText(sql);
    for (int i = 0; i < query.GetParams()->GetCount(); ++i) query.GetParams()->GetItems(i)->SetAsInteger(1);
    query.Open();
    benchmark::DoNotOptimize(query.GetFields()->GetFields(0)->GetAsInteger());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_AnchorRawMarkers(benchmark::State& state) {
  sqlite3* raw = nullptr;
  Check(sqlite3_open(":memory:", &raw), raw);
  sqlite3_limit(raw, SQLITE_LIMIT_VARIABLE_NUMBER, static_cast<int>(state.range(0)) + 1);
  const std::string sql = Utf8Encode(MarkerQuery(state.range(0)));
  for (auto _ : state) {
    sqlite3_stmt* stmt = nullptr;
    Check(sqlite3_prepare_v2(raw, sql.c_str(), -1, &stmt, nullptr), raw);
    for (int i = 1; i <= sqlite3_bind_parameter_count(stmt); ++i) sqlite3_bind_int(stmt, i, 1);
    sqlite3_step(stmt);
    benchmark::DoNotOptimize(sqlite3_column_int64(stmt, 0));
    sqlite3_finalize(stmt);
  }
  sqlite3_close(raw);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_MemTableFields)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnchorFieldNames)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueryMarkers)->Arg(1000)->Arg(32766)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnchorRawMarkers)->Arg(1000)->Arg(32766)->Unit(benchmark::kMillisecond);
