// The bridge's command beside the raw ODBC API, in the same run on the same data:
// - a fetch of 1M rows (integer, double, 20-character text, date, decimal) into a local table,
//   against the same rows fetched on the API with bound arrays of 50 rows and copied into vectors
//   (goal: within 1.2x on SQLite ODBC; psqlODBC reported);
// - an array INSERT of 100k rows through the command (parameter sets), against a prepared
//   statement with its parameters bound once and SQLExecute per row, each in one transaction
//   (goal: within 1.1x on SQLite ODBC; psqlODBC and MariaDB ODBC reported).
//
// The drivers come from scripts/services/odbc.sh (the servers from postgres.sh and mariadb.sh):
// start them with `bash scripts/services/<name>.sh start build/services/<name>` first.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "RtlBcd.h"
#include "RtlString.h"
#include "uQXDatSManager.h"
#include "uQXPhysODBC.h"
#include "uQXTestService_fixture.h"

using namespace Quonix;

namespace {

constexpr int CFetchRows = 1000000;
constexpr int CInsertRows = 100000;
constexpr SQLULEN CRawRowset = 50;

enum TDriver { drSQLite, drPostgres, drMariaDB };

void Exec(IQXPhysConnection* AConn, const String& ASQL) {
  IPtr<IQXPhysCommand> cmd;
  AConn->CreateCommand(cmd);
  cmd->SetCommandText(ASQL);
  cmd->Execute(1, 0, true);
}

const char* DriverName(int64_t ADriver) {
  return ADriver == drSQLite ? "SQLite ODBC" : ADriver == drPostgres ? "psqlODBC" : "MariaDB ODBC";
}

struct TBridgeBench {
  std::map<std::string, std::string> Odbc;
  std::string File;
  String Insert;  // the insert table's name
  // The generic driver's link component, as an application drops it in: it brings the driver's
  // registration (and the manager's) into the program.
  TQXPhysODBCDriverLink Link;
  IPtr<IQXPhysManager> Manager = QXPhysManager();
  IPtr<IQXPhysConnection> Conn[3];

  TBridgeBench() {
    Odbc = QuonixTest::QXTestServiceEnv("odbc");
    for (const char* name : {"ODBCSYSINI", "ODBCINSTINI", "ODBCINI"}) setenv(name, Odbc[name].c_str(), 1);
    File = QuonixTest::QXTestUniqueName("/tmp/qxodbc-bridge-bench-") + ".db";
    Insert = Utf8ToString(QuonixTest::QXTestUniqueName("qx_bench_ins_"));
    Manager->GetDriverDefs()->Clear();
    Manager->Open();
    Conn[drSQLite] = Open(u"DataSource=" + Utf8ToString(Odbc["QX_ODBC_SQLITE_DSN"]) + u";Database=" +
                          Utf8ToString(File), std::string());
    for (int d : {drPostgres, drMariaDB}) {
      const auto params = QuonixTest::QXTestServiceParams(d == drPostgres ? "postgres" : "mariadb");
      const std::string dsn = Odbc[d == drPostgres ? "QX_ODBC_POSTGRES_DSN" : "QX_ODBC_MARIADB_DSN"];
      Conn[d] = Open(u"DataSource=" + Utf8ToString(dsn) + u";User_Name=" + Utf8ToString(params.User),
                     params.Password);
    }
    Run(drSQLite,
        u"CREATE TABLE f (i INTEGER, d DOUBLE, s VARCHAR(20), t DATE, n NUMERIC(12,2));"
        u"WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM r WHERE i < 1000000) "
        u"INSERT INTO f SELECT i, i / 7.0, substr('text number ' || i, 1, 20), "
        u"date('2000-01-01', '+' || (i % 10000) || ' days'), round(i / 100.0, 2) FROM r");
    for (int d : {drSQLite, drPostgres, drMariaDB})
      Run(d, u"CREATE TABLE " + Insert + u" (i INTEGER, d DOUBLE PRECISION, s VARCHAR(20))");
  }
  ~TBridgeBench() {
    for (int d : {drSQLite, drPostgres, drMariaDB}) {
      try {
        Run(d, u"DROP TABLE " + Insert);
      } catch (...) {
      }
      Conn[d] = nullptr;
    }
    Manager->Close();
    std::remove(File.c_str());
  }
  IPtr<IQXPhysConnection> Open(const String& ADef, const std::string& APassword) {
    IPtr<IQXPhysConnection> conn;
    Manager->CreateConnection(u"DriverID=ODBC;" + ADef, conn, true);
    if (!APassword.empty()) conn->GetConnectionDef()->SetAsString(u"Password", Utf8ToString(APassword));
    conn->Open();
    return conn;
  }
  void Run(int ADriver, const String& ASQL) {
    // SQLite's driver runs one statement per call.
    size_t from = 0;
    while (from < ASQL.size()) {
      size_t to = ASQL.find(u';', from);
      if (to == String::npos) to = ASQL.size();
      const String one = ASQL.substr(from, to - from);
      if (!one.empty()) Exec(Conn[ADriver].Get(), one);
      from = to + 1;
    }
  }
  TODBCConnection* Cli(int ADriver) {
    return static_cast<TQXPhysODBCConnectionBase*>(static_cast<TQXPhysConnection*>(Conn[ADriver].Get()))
        ->GetODBCConnection();
  }
  static String Select(int ADriver) {
    if (ADriver == drSQLite) return u"SELECT i, d, s, t, n FROM f";
    return u"SELECT i, i / 7.0::float8 AS d, substr('text number ' || i, 1, 20)::varchar(20) AS s, "
           u"date '2000-01-01' + (i % 10000) AS t, round(i / 100.0, 2)::numeric(12,2) AS n "
           u"FROM generate_series(1, 1000000) AS g(i)";
  }
};

TBridgeBench& Bench() {
  static TBridgeBench bench;
  return bench;
}

// ---------------------------------------------------------------------------------------------
// Fetch

void BM_BridgeFetch(benchmark::State& AState) {
  const int driver = static_cast<int>(AState.range(0));
  IPtr<IQXPhysConnection> conn = Bench().Conn[driver];
  IPtr<IQXPhysCommand> cmd;
  conn->CreateCommand(cmd);
  cmd->SetCommandText(TBridgeBench::Select(driver));
  cmd->GetOptions()->GetFetchOptions()->SetRowsetSize(50);
  // range(1): 1 asks for a forward-only cursor, 0 keeps the automatic kind (which asks a driver
  // other than SQL Server's and DB2's for a dynamic cursor while BLOBs are fetched).
  if (AState.range(1) == 1) cmd->GetOptions()->GetFetchOptions()->SetCursorKind(TQXCursorKind::ckForwardOnly);
  for (auto _ : AState) {
    auto table = std::make_unique<TQXDatSTable>();
    cmd->Define(table.get(), TQXPhysMetaInfoMergeMode::mmReset);
    cmd->Open(true);
    cmd->Fetch(table.get(), true, true);
    if (table->GetRows()->GetCount() != CFetchRows) AState.SkipWithError("wrong row count");
    cmd->Close();
    AState.PauseTiming();
    table.reset();
    AState.ResumeTiming();
  }
  AState.SetItemsProcessed(AState.iterations() * CFetchRows);
  AState.SetLabel(std::string(DriverName(driver)) + (AState.range(1) == 1 ? ", forward-only" : ", automatic"));
}
BENCHMARK(BM_BridgeFetch)
    ->ArgsProduct({{drSQLite, drPostgres}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The same rows on the API: arrays of 50 rows bound to the five columns with the C types the
// bridge binds them with (the decimal as text where the driver describes a NUMERIC, as the
// generic driver binds those; SQLite's driver describes it as DOUBLE), each value copied into a
// vector of its own.
void BM_RawFetch(benchmark::State& AState) {
  const int driver = static_cast<int>(AState.range(0));
  TODBCConnection* cli = Bench().Cli(driver);
  TODBCLib* lib = cli->GetLib();
  for (auto _ : AState) {
    std::vector<int64_t> is;
    std::vector<double> ds;
    std::vector<std::string> ss, ns;
    std::vector<double> nd;
    std::vector<SQL_DATE_STRUCT> ts;
    is.reserve(CFetchRows);
    ds.reserve(CFetchRows);
    ss.reserve(CFetchRows);
    ns.reserve(CFetchRows);
    nd.reserve(CFetchRows);
    ts.reserve(CFetchRows);
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    lib->FSQLAllocHandle(SQL_HANDLE_STMT, cli->GetHandle(), &stmt);
    lib->FSQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(CRawRowset), 0);
    SQLULEN fetched = 0;
    lib->FSQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    int64_t i[CRawRowset];
    double d[CRawRowset], nn[CRawRowset];
    char s[CRawRowset][64], n[CRawRowset][32];
    SQL_DATE_STRUCT t[CRawRowset];
    SQLLEN li[CRawRowset], ld[CRawRowset], ls[CRawRowset], lt[CRawRowset], ln[CRawRowset];
    String text = TBridgeBench::Select(driver);
    if (!SQL_SUCCEEDED(lib->FSQLExecDirect(stmt, reinterpret_cast<SQLWCHAR*>(text.data()), SQL_NTS)))
      AState.SkipWithError("execute failed");
    lib->FSQLBindCol(stmt, 1, SQL_C_SBIGINT, i, sizeof i[0], li);
    lib->FSQLBindCol(stmt, 2, SQL_C_DOUBLE, d, sizeof d[0], ld);
    lib->FSQLBindCol(stmt, 3, SQL_C_CHAR, s, sizeof s[0], ls);
    lib->FSQLBindCol(stmt, 4, SQL_C_TYPE_DATE, t, sizeof t[0], lt);
    const bool numericAsDouble = driver == drSQLite;
    if (numericAsDouble)
      lib->FSQLBindCol(stmt, 5, SQL_C_DOUBLE, nn, sizeof nn[0], ln);
    else
      lib->FSQLBindCol(stmt, 5, SQL_C_CHAR, n, sizeof n[0], ln);
    while (SQL_SUCCEEDED(lib->FSQLFetch(stmt))) {
      for (SQLULEN r = 0; r < fetched; ++r) {
        is.push_back(i[r]);
        ds.push_back(d[r]);
        ss.emplace_back(s[r], static_cast<size_t>(ls[r]));
        ts.push_back(t[r]);
        if (numericAsDouble)
          nd.push_back(nn[r]);
        else
          ns.emplace_back(n[r], static_cast<size_t>(ln[r]));
      }
    }
    lib->FSQLFreeHandle(SQL_HANDLE_STMT, stmt);
    if (static_cast<int>(is.size()) != CFetchRows) AState.SkipWithError("wrong row count");
    AState.PauseTiming();
    {
      decltype(is)().swap(is);
      decltype(ds)().swap(ds);
      decltype(ss)().swap(ss);
      decltype(ns)().swap(ns);
      decltype(ts)().swap(ts);
      decltype(nd)().swap(nd);
    }
    AState.ResumeTiming();
  }
  AState.SetItemsProcessed(AState.iterations() * CFetchRows);
  AState.SetLabel(DriverName(driver));
}
BENCHMARK(BM_RawFetch)->Arg(drSQLite)->Arg(drPostgres)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---------------------------------------------------------------------------------------------
// Array INSERT

void EmptyInsertTable(int ADriver) { Exec(Bench().Conn[ADriver].Get(), u"DELETE FROM " + Bench().Insert); }

void BM_BridgeInsert(benchmark::State& AState) {
  const int driver = static_cast<int>(AState.range(0));
  IPtr<IQXPhysConnection> conn = Bench().Conn[driver];
  IPtr<IQXPhysCommand> cmd;
  conn->CreateCommand(cmd);
  cmd->SetCommandText(u"INSERT INTO " + Bench().Insert + u" VALUES (:i, :d, :s)");
  cmd->GetOptions()->GetResourceOptions()->SetArrayDMLSize(CInsertRows);
  TQXParams* params = cmd->GetParams();
  params->SetArraySize(CInsertRows);
  TQXParam* pi = params->ParamByName(u"I");
  TQXParam* pd = params->ParamByName(u"D");
  TQXParam* ps = params->ParamByName(u"S");
  pi->SetDataType(TFieldType::ftInteger);
  pd->SetDataType(TFieldType::ftFloat);
  ps->SetDataType(TFieldType::ftString);
  ps->SetSize(20);
  for (int r = 0; r < CInsertRows; ++r) {
    pi->SetAsIntegers(r, r);
    pd->SetAsFloats(r, r / 7.0);
    ps->SetAsStrings(r, u"row " + IntToStr(r));
  }
  IPtr<IQXPhysTransaction> tx = conn->GetTransaction();
  for (auto _ : AState) {
    AState.PauseTiming();
    EmptyInsertTable(driver);
    AState.ResumeTiming();
    tx->StartTransaction();
    cmd->Execute(CInsertRows, 0, true);
    tx->Commit();
    if (cmd->GetRowsAffected() != CInsertRows) AState.SkipWithError("wrong row count");
  }
  AState.SetItemsProcessed(AState.iterations() * CInsertRows);
  AState.SetLabel(DriverName(driver));
}
BENCHMARK(BM_BridgeInsert)->Arg(drSQLite)->Arg(drPostgres)->Arg(drMariaDB)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RawInsert(benchmark::State& AState) {
  const int driver = static_cast<int>(AState.range(0));
  TODBCConnection* cli = Bench().Cli(driver);
  TODBCLib* lib = cli->GetLib();
  std::vector<std::string> texts;
  for (int r = 0; r < CInsertRows; ++r) texts.push_back("row " + std::to_string(r));
  for (auto _ : AState) {
    AState.PauseTiming();
    EmptyInsertTable(driver);
    AState.ResumeTiming();
    lib->FSQLSetConnectAttr(cli->GetHandle(), SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    lib->FSQLAllocHandle(SQL_HANDLE_STMT, cli->GetHandle(), &stmt);
    String text = u"INSERT INTO " + Bench().Insert + u" VALUES (?, ?, ?)";
    lib->FSQLPrepare(stmt, reinterpret_cast<SQLWCHAR*>(text.data()), SQL_NTS);
    SQLINTEGER i = 0;
    double d = 0;
    char s[64];
    SQLLEN li = 0, ld = 0, ls = 0;
    lib->FSQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &i, 0, &li);
    lib->FSQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, &d, 0, &ld);
    lib->FSQLBindParameter(stmt, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, s, sizeof s, &ls);
    int done = 0;
    for (int r = 0; r < CInsertRows; ++r) {
      i = r;
      d = r / 7.0;
      ls = static_cast<SQLLEN>(texts[static_cast<size_t>(r)].size());
      std::memcpy(s, texts[static_cast<size_t>(r)].data(), static_cast<size_t>(ls));
      if (SQL_SUCCEEDED(lib->FSQLExecute(stmt))) ++done;
    }
    lib->FSQLFreeHandle(SQL_HANDLE_STMT, stmt);
    lib->FSQLEndTran(SQL_HANDLE_DBC, cli->GetHandle(), SQL_COMMIT);
    lib->FSQLSetConnectAttr(cli->GetHandle(), SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
    if (done != CInsertRows) AState.SkipWithError("a row failed");
  }
  AState.SetItemsProcessed(AState.iterations() * CInsertRows);
  AState.SetLabel(DriverName(driver));
}
BENCHMARK(BM_RawInsert)->Arg(drSQLite)->Arg(drPostgres)->Arg(drMariaDB)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
