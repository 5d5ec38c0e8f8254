// The ODBC statement's fetch beside the raw ODBC calls, on SQLite's and PostgreSQL's ODBC drivers
// in the same run, on the same rows: 20,000 rows of (integer, double, text of up to 20
// characters) made by the query itself, fetched whole and every value read. Fetch with rowsets of
// 50 against rowsets of 1 (goal: 0.9x or less), and against a raw SQLFetch loop over bound arrays
// of 50 rows (goal: within 1.1x).
//
// The drivers come from scripts/services/odbc.sh (and PostgreSQL's server from postgres.sh):
// start both with `bash scripts/services/postgres.sh start build/services/postgres` and
// `bash scripts/services/odbc.sh start build/services/odbc` before running the program.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "RtlOS.h"
#include "RtlString.h"
#include "uQXPhysODBCWrapper.h"
#include "uQXTestService_fixture.h"

using namespace Quonix;

namespace {

constexpr int CRows = 20000;

class TBenchStmt : public TODBCStatementBase {
 public:
  using TODBCStatementBase::TODBCStatementBase;
  void Exec(const String& ASQL) {
    String text = ASQL;
    Check(GetLib()->FSQLExecDirect(FHandle, reinterpret_cast<SQLWCHAR*>(text.data()), SQL_NTS));
    FExecuted = true;
    FNoMoreResults = false;
    FResultCols = -1;
  }
};

struct TOdbcBench {
  TODBCLib* Lib = nullptr;
  std::unique_ptr<TODBCEnvironment> Env;
  std::unique_ptr<TODBCConnection> Sqlite, Pg;
  std::string File;

  TOdbcBench() {
    auto odbc = QuonixTest::QXTestServiceEnv("odbc");
    for (const char* name : {"ODBCSYSINI", "ODBCINSTINI", "ODBCINI"}) setenv(name, odbc[name].c_str(), 1);
    Lib = TODBCLib::Allocate(String(), String(), nullptr);
    Env = std::make_unique<TODBCEnvironment>(Lib, nullptr);
    File = "/tmp/qxodbc-bench-" + std::to_string(getpid()) + ".db";
    Sqlite = std::make_unique<TODBCConnection>(Env.get(), nullptr);
    Sqlite->Connect(Utf8ToString("DSN=" + odbc["QX_ODBC_SQLITE_DSN"] + ";Database=" + File), false);
    auto pg = QuonixTest::QXTestServiceEnv("postgres");
    Pg = std::make_unique<TODBCConnection>(Env.get(), nullptr);
    Pg->Connect(Utf8ToString("DSN=" + odbc["QX_ODBC_POSTGRES_DSN"] + ";UID=" + pg["QX_POSTGRES_USER"] + ";PWD=") +
                    TODBCLib::DecorateKeyValue(Utf8ToString(pg["QX_POSTGRES_PASSWORD"])),
                false);
  }
  ~TOdbcBench() {
    Sqlite.reset();
    Pg.reset();
    Env.reset();
    TODBCLib::Release(Lib);
    std::remove(File.c_str());
  }
  TODBCConnection* Conn(int ADriver) { return ADriver == 0 ? Sqlite.get() : Pg.get(); }
  static String Query(int ADriver) {
    if (ADriver == 0)
      return u"WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM r WHERE i < 20000) "
             u"SELECT i, i / 7.0, 'text number ' || i FROM r";
    return u"SELECT i, i / 7.0::float8, ('text number ' || i)::varchar(20) FROM generate_series(1, 20000) AS g(i)";
  }
};

TOdbcBench& Bench() {
  static TOdbcBench bench;
  return bench;
}

void Label(benchmark::State& AState) { AState.SetLabel(AState.range(0) == 0 ? "SQLite ODBC" : "psqlODBC"); }

// Fetch in rowsets of range(1), every value read with GetData.
void BM_Fetch(benchmark::State& AState) {
  TODBCConnection* conn = Bench().Conn(static_cast<int>(AState.range(0)));
  const auto rowset = static_cast<SQLLEN>(AState.range(1));
  int64_t sum = 0;
  for (auto _ : AState) {
    TBenchStmt stmt(conn, nullptr);
    stmt.Exec(TOdbcBench::Query(static_cast<int>(AState.range(0))));
    stmt.AddCol(1, SQL_INTEGER, 10, SQL_C_SBIGINT);
    stmt.AddCol(2, SQL_DOUBLE, 15, SQL_C_DOUBLE);
    stmt.AddCol(3, SQL_VARCHAR, 20, SQL_C_CHAR);
    stmt.BindColumns(static_cast<SQLULEN>(rowset));
    long rows = 0;
    char text[128];
    for (SQLULEN n; (n = stmt.Fetch(rowset)) > 0;) {
      for (SQLULEN r = 0; r < n; ++r) {
        int64_t i = 0;
        double d = 0;
        void* p = &i;
        SQLLEN size = 0;
        stmt.GetColumnList()->Items(0)->GetData(static_cast<SQLLEN>(r), p, size, false);
        p = &d;
        stmt.GetColumnList()->Items(1)->GetData(static_cast<SQLLEN>(r), p, size, false);
        p = text;
        stmt.GetColumnList()->Items(2)->GetData(static_cast<SQLLEN>(r), p, size, false);
        sum += i + size + static_cast<int64_t>(d);
      }
      rows += static_cast<long>(n);
    }
    if (rows != CRows) AState.SkipWithError("wrong row count");
  }
  benchmark::DoNotOptimize(sum);
  AState.SetItemsProcessed(AState.iterations() * CRows);
  Label(AState);
}
BENCHMARK(BM_Fetch)->ArgsProduct({{0, 1}, {50, 1}})->Unit(benchmark::kMillisecond);

// The raw anchor: SQLFetch over arrays of 50 rows bound with SQLBindCol, every value copied out.
void BM_RawFetch(benchmark::State& AState) {
  TODBCConnection* conn = Bench().Conn(static_cast<int>(AState.range(0)));
  TODBCLib* lib = Bench().Lib;
  int64_t sum = 0;
  for (auto _ : AState) {
    TBenchStmt stmt(conn, nullptr);
    stmt.Exec(TOdbcBench::Query(static_cast<int>(AState.range(0))));
    SQLHSTMT h = stmt.GetHandle();
    SQLBIGINT ids[50];
    double values[50];
    char texts[50][61];
    SQLLEN inds[3][50];
    SQLULEN fetched = 0;
    lib->FSQLSetStmtAttr(h, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(50), 0);
    lib->FSQLSetStmtAttr(h, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    lib->FSQLBindCol(h, 1, SQL_C_SBIGINT, ids, sizeof ids[0], inds[0]);
    lib->FSQLBindCol(h, 2, SQL_C_DOUBLE, values, sizeof values[0], inds[1]);
    lib->FSQLBindCol(h, 3, SQL_C_CHAR, texts, sizeof texts[0], inds[2]);
    long rows = 0;
    char text[128];
    while (SQL_SUCCEEDED(lib->FSQLFetch(h))) {
      for (SQLULEN r = 0; r < fetched; ++r) {
        int64_t i;
        double d;
        std::memcpy(&i, &ids[r], sizeof i);
        std::memcpy(&d, &values[r], sizeof d);
        std::memcpy(text, texts[r], static_cast<size_t>(inds[2][r]));
        sum += i + inds[2][r] + static_cast<int64_t>(d);
      }
      rows += static_cast<long>(fetched);
    }
    lib->FSQLFreeStmt(h, SQL_UNBIND);
    lib->FSQLSetStmtAttr(h, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
    if (rows != CRows) AState.SkipWithError("wrong row count");
  }
  benchmark::DoNotOptimize(sum);
  AState.SetItemsProcessed(AState.iterations() * CRows);
  Label(AState);
}
BENCHMARK(BM_RawFetch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
