// User functions called from SQL: a scalar and an aggregate of the library's TSQLiteFunction over
// the bench table's 100,000 rows, side by side with the same functions registered through the
// engine's own interface. Both add one to an integer argument (scalar) or sum it (aggregate).
#include "sqlite_bench_fixture.h"

namespace QuonixBench {
namespace {

// Running total of one qx_sum aggregation, derived from TObject because the callbacks carry their
// state in a TObject*& slot.
class TSum : public TObject {
 public:
  // 64 bits are needed: i runs from 1 to 100,000, which sums to 5,000,050,000.
  int64_t Value = 0;
};

void RawPlusOne(sqlite3_context* AContext, int, sqlite3_value** AArgv) {
  sqlite3_result_int64(AContext, sqlite3_value_int64(AArgv[0]) + 1);
}
void RawSumStep(sqlite3_context* AContext, int, sqlite3_value** AArgv) {
  // The engine returns the same block for each row of an aggregation, zeroed on the first call, so
  // the total starts at 0.
  auto* sum = static_cast<int64_t*>(sqlite3_aggregate_context(AContext, sizeof(int64_t)));
  if (sum) *sum += sqlite3_value_int64(AArgv[0]);
}
void RawSumFinal(sqlite3_context* AContext) {
  // Size 0 allocates nothing, so the pointer is null when no row was stepped and the result is 0.
  auto* sum = static_cast<int64_t*>(sqlite3_aggregate_context(AContext, 0));
  sqlite3_result_int64(AContext, sum ? *sum : 0);
}

// The base constructor opens and fills the database before the functions are installed; the
// function members are destroyed before the base closes it.
struct TExtFixture : TSQLiteFixture {
  TSQLiteFunction PlusOne{&Lib};
  TSQLiteFunction Sum{&Lib};
  TExtFixture() {
    PlusOne.SetName(u"qx_plus1");
    PlusOne.SetArgs(1);
    PlusOne.SetOnCalculate([](TSQLiteFunctionData*, TSQLiteInputs* AIn, TSQLiteOutput* AOut, TObject*&) {
      AOut->SetAsInteger(AIn->GetItems(0)->GetAsInteger() + 1);
    });
    PlusOne.Install(DB.get());
    Sum.SetName(u"qx_sum");
    Sum.SetArgs(1);
    Sum.SetAggregate(true);
    Sum.SetOnCalculate([](TSQLiteFunctionData*, TSQLiteInputs* AIn, TSQLiteOutput*, TObject*& AUser) {
      // The slot is empty at the first row, and the total created here is carried on to the
      // finalizer.
      if (!AUser) AUser = new TSum;
      static_cast<TSum*>(AUser)->Value += AIn->GetItems(0)->GetAsInteger();
    });
    Sum.SetOnFinalize([](TSQLiteFunctionData* AData, TObject*& AUser) {
      AData->GetOutput()->SetAsInteger(AUser ? static_cast<TSum*>(AUser)->Value : 0);
    });
    Sum.Install(DB.get());
    sqlite3* db = DB->GetDBHandle();
    Check(sqlite3_create_function_v2(db, "raw_plus1", 1, SQLITE_UTF8, nullptr, RawPlusOne, nullptr, nullptr, nullptr), db);
    Check(sqlite3_create_function_v2(db, "raw_sum", 1, SQLITE_UTF8, nullptr, nullptr, RawSumStep, RawSumFinal, nullptr),
          db);
  }
};

TExtFixture& Fixture() {
  // Built on the first call, which both helpers make before their timed loop.
  static TExtFixture fixture;
  return fixture;
}

void Scalar(benchmark::State& AState, const char16_t* AQuery) {
  // Both scalar variants step through RawRows, so they differ only in the function called.
  RawRows(AState, Fixture(), AQuery, [](sqlite3_stmt* h) { return sqlite3_column_int64(h, 0); });
}

void Aggregate(benchmark::State& AState, const char16_t* AQuery) {
  sqlite3_stmt* h = nullptr;
  Check(sqlite3_prepare16_v2(Fixture().DB->GetDBHandle(), AQuery, -1, &h, nullptr), Fixture().DB->GetDBHandle());
  for (auto _ : AState) {
    // Without GROUP BY, one step consumes the whole table and yields a single row.
    Check(sqlite3_step(h), Fixture().DB->GetDBHandle());
    benchmark::DoNotOptimize(sqlite3_column_int64(h, 0));
    sqlite3_reset(h);
  }
  sqlite3_finalize(h);
  // Counts the rows aggregated, not the one returned.
  AState.SetItemsProcessed(AState.iterations() * CSQLiteRows);
}

void BM_ScalarWrapper(benchmark::State& s) { Scalar(s, u"SELECT qx_plus1(i) FROM t"); }
void BM_ScalarRaw(benchmark::State& s) { Scalar(s, u"SELECT raw_plus1(i) FROM t"); }
void BM_AggregateWrapper(benchmark::State& s) { Aggregate(s, u"SELECT qx_sum(i) FROM t"); }
void BM_AggregateRaw(benchmark::State& s) { Aggregate(s, u"SELECT raw_sum(i) FROM t"); }
BENCHMARK(BM_ScalarWrapper);
BENCHMARK(BM_ScalarRaw);
BENCHMARK(BM_AggregateWrapper);
BENCHMARK(BM_AggregateRaw);

}  // namespace
}  // namespace QuonixBench
