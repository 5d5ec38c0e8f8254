// Sizes that grow with the statement or the table itself: a memory table of N integer fields
// made and given one row; a text of N parameter markers preprocessed into N parameters; a SQLite
// query of N markers made, bound and run once. Each goes beside its plain anchor over the same
// count (a vector of names with a hash map from the upper-cased name to the position; one scan
// of the text doing the same; the same query through raw sqlite3 calls, with the named markers
// the driver sends and with bare "?"). The per-item time at the larger N against the smaller
// shows whether the work stays linear; every round checks what it made.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cwctype>
#include <string>
#include <unordered_map>
#include <vector>

#include "sqlite_bench_fixture.h"
#include "uQXCompClient.h"
#include "uQXPhysCmdPreprocessor.h"
#include "uQXPhysConnMeta.h"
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

// "WITH v(x) AS (VALUES (:P0), (:P1), ...) SELECT count(*), sum(x), sum(x * x) FROM v" with N
// markers (the marker text ":P" for the query, AMark in its place for the raw anchors). With Pi
// bound to i the three sums show that every marker got its own value.
String MarkerQuery(int64_t ACount, const String& AMark = u":P") {
  String sql = u"WITH v(x) AS (VALUES ";
  for (int64_t i = 0; i < ACount; ++i) {
    sql += i ? u", (" : u"(";
    sql += AMark == u"?" ? AMark : AMark + IntToStr(static_cast<int>(i));
    sql += u")";
  }
  return sql + u") SELECT count(*), sum(x), sum(x * x) FROM v";
}

bool SumsAreRight(int64_t ACount, int64_t ARows, int64_t ASum, int64_t ASquares) {
  const int64_t n = ACount;
  return ARows == n && ASum == n * (n - 1) / 2 && ASquares == (n - 1) * n * (2 * n - 1) / 6;
}

void BM_PreprocessMarkers(benchmark::State& state) {
  const String sql = MarkerQuery(state.range(0));
  IPtr<TQXPhysConnectionMetadata> meta(new TQXPhysConnectionMetadata(nullptr, 0, 0, true));
  meta->Initialize();
  const String last = u"P" + IntToStr(static_cast<int>(state.range(0)) - 1);
  for (auto _ : state) {
    TQXParams params;
    TQXPhysPreprocessor prep;
    prep.SetConnMetadata(meta.Get());
    prep.SetParams(&params);
    prep.SetInstrs({TQXPhysPreprocessorInstr::piCreateParams, TQXPhysPreprocessorInstr::piExpandParams,
                    TQXPhysPreprocessorInstr::piParseSQL});
    prep.SetSource(sql);
    prep.Execute();
    // Every marker made its parameter, in order, and was written as the dialect's "?" (checked
    // untimed: the lookup by name builds the list's index).
    state.PauseTiming();
    if (params.GetCount() != state.range(0) || params.GetItems(params.GetCount() - 1)->GetName() != last ||
        params.FindParam(last) != params.GetItems(params.GetCount() - 1) ||
        static_cast<int64_t>(prep.GetParamMarkers().size()) != state.range(0)) {
      state.SkipWithError("the preprocessor lost markers");
      break;
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// One scan of the same text: each ":name" looked up in a hash map by its upper-cased name, added
// when new, written out as "?".
void BM_AnchorMarkerScan(benchmark::State& state) {
  const String sql = MarkerQuery(state.range(0));
  for (auto _ : state) {
    std::vector<String> list;
    std::unordered_map<String, int> index;
    String out;
    for (size_t i = 0; i < sql.size(); ++i) {
      if (sql[i] != u':') {
        out.push_back(sql[i]);
        continue;
      }
      size_t end = i + 1;
      while (end < sql.size() && (std::iswalnum(sql[end]) || sql[end] == u'_')) ++end;
      const String name = sql.substr(i + 1, end - i - 1);
      if (index.emplace(UpperCase(name), static_cast<int>(list.size())).second) list.push_back(name);
      out.push_back(u'?');
      i = end - 1;
    }
    if (static_cast<int64_t>(list.size()) != state.range(0)) {
      state.SkipWithError("the scan lost markers");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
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
    for (int i = 0; i < query.GetParams()->GetCount(); ++i) query.GetParams()->GetItems(i)->SetAsLargeInt(i);
    query.Open();
    TFields* fields = query.GetFields();
    if (!SumsAreRight(state.range(0), fields->GetFields(0)->GetAsLargeInt(), fields->GetFields(1)->GetAsLargeInt(),
                      fields->GetFields(2)->GetAsLargeInt())) {
      state.SkipWithError("the query lost values");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The raw engine over the text with AMark as its markers, bound by position.
void RawMarkers(benchmark::State& state, const String& AMark) {
  sqlite3* raw = nullptr;
  Check(sqlite3_open(":memory:", &raw), raw);
  sqlite3_limit(raw, SQLITE_LIMIT_VARIABLE_NUMBER, static_cast<int>(state.range(0)) + 1);
  const std::string sql = Utf8Encode(MarkerQuery(state.range(0), AMark));
  for (auto _ : state) {
    sqlite3_stmt* stmt = nullptr;
    Check(sqlite3_prepare_v2(raw, sql.c_str(), -1, &stmt, nullptr), raw);
    for (int i = 1; i <= sqlite3_bind_parameter_count(stmt); ++i) sqlite3_bind_int64(stmt, i, i - 1);
    Check(sqlite3_step(stmt), raw);
    const bool right = SumsAreRight(state.range(0), sqlite3_column_int64(stmt, 0), sqlite3_column_int64(stmt, 1),
                                    sqlite3_column_int64(stmt, 2));
    sqlite3_finalize(stmt);
    if (!right) {
      state.SkipWithError("the raw query lost values");
      break;
    }
  }
  sqlite3_close(raw);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_AnchorRawMarkers(benchmark::State& state) { RawMarkers(state, u":P"); }
void BM_AnchorRawQuestions(benchmark::State& state) { RawMarkers(state, u"?"); }

}  // namespace

BENCHMARK(BM_MemTableFields)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnchorFieldNames)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreprocessMarkers)->Arg(1000)->Arg(32766)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnchorMarkerScan)->Arg(1000)->Arg(32766)->Arg(100000)->Unit(benchmark::kMillisecond);
// 32,766 is the engine's default bound on host parameters.
BENCHMARK(BM_QueryMarkers)->Arg(1000)->Arg(32766)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnchorRawMarkers)->Arg(1000)->Arg(32766)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnchorRawQuestions)->Arg(1000)->Arg(32766)->Unit(benchmark::kMillisecond);
