// The MySQL command's data path beside the client library called directly, on the same server and
// table in the same run: t(id INT PRIMARY KEY, d DOUBLE, s VARCHAR(20), b BLOB, dt DATETIME) of
// 1,000,000 rows fetched whole into a local table (stored result; the used result reported too)
// against mysql_store_result with each row parsed into one vector per column in the local table's
// forms; and 100,000 rows inserted by one array INSERT against multi-row INSERT texts with literals
// escaped by mysql_real_escape_string in the same batch sizes (the client's prepared statement,
// executed per row, as a reference).
//
// The server: the test service's (scripts/services/mariadb.sh start DIR), its connection values
// in the environment: set -a; . DIR/env; set +a; then run this program.
#include <benchmark/benchmark.h>
#include <mysql.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "RtlDateTime.h"
#include "RtlString.h"
#include "uQXDatSManager.h"
#include "uQXPhysMySQL.h"

using namespace Quonix;

namespace {

constexpr int CFetchRows = 1000000;
constexpr int CInsertRows = 100000;
constexpr int CBatchRows = 1000;
constexpr const char* CSelect = "SELECT id, d, s, b, dt FROM t";

std::string Env(const char* AName) {
  const char* v = std::getenv(AName);
  if (!v) throw std::runtime_error(std::string(AName) + " is not set: source the mariadb service's env file");
  return v;
}

void Check(MYSQL* AMySQL, int AResult) {
  if (AResult != 0) throw std::runtime_error(mysql_error(AMySQL));
}

struct TInput {
  std::vector<int32_t> Id;
  std::vector<double> D;
  std::vector<std::string> S, B, DT;
};

// The server's table t of CFetchRows rows and the empty table u of the same shape in a database
// of the bench's own, a raw client connection and one through the driver manager.
struct TBench {
  std::string Host = Env("QX_MARIADB_HOST"), User = Env("QX_MARIADB_USER"), Password = Env("QX_MARIADB_PASSWORD");
  unsigned Port = static_cast<unsigned>(std::stoi(Env("QX_MARIADB_PORT")));
  std::string DB = "qx_bench_" + std::to_string(::getpid());
  MYSQL* Raw = mysql_init(nullptr);
  // The driver's library registers the driver once loaded: its link is what loads it.
  TQXPhysMySQLDriverLink Link;
  IPtr<IQXPhysManager> Manager = QXPhysManager();
  IPtr<IQXPhysConnection> Conn;
  TInput Input;

  TBench() {
    if (!mysql_real_connect(Raw, Host.c_str(), User.c_str(), Password.c_str(), nullptr, Port, nullptr,
                            CLIENT_MULTI_STATEMENTS))
      throw std::runtime_error(mysql_error(Raw));
    Exec("DROP DATABASE IF EXISTS " + DB);
    Exec("CREATE DATABASE " + DB);
    Check(Raw, mysql_select_db(Raw, DB.c_str()));
    const char* shape = " (id INT PRIMARY KEY, d DOUBLE, s VARCHAR(20), b BLOB, dt DATETIME) ENGINE=InnoDB";
    Exec(std::string("CREATE TABLE t") + shape);
    Exec(std::string("CREATE TABLE u") + shape);
    Exec("INSERT INTO t SELECT seq, seq * 1.25e-3, CONCAT('s', HEX(seq * 7919)), UNHEX(SHA2(seq, 256)), "
         "'2000-01-01' + INTERVAL seq MINUTE FROM seq_1_to_1000000");
    for (int i = 1; i <= CInsertRows; ++i) {
      Input.Id.push_back(i);
      Input.D.push_back(i * 0.37);
      Input.S.push_back("it's " + std::to_string(i * 31));
      Input.B.push_back(std::string("\0\x27\x5c", 3) + std::to_string(i));
      Input.DT.push_back("2024-02-29 10:" + std::to_string(10 + i % 50) + ":00");
    }
    Manager->Open();
    Manager->CreateConnection(u"DriverID=MySQL;Server=" + Utf8Decode(Host) + u";Port=" + IntToStr(Port) +
                                  u";User_Name=" + Utf8Decode(User) + u";Password=" + Utf8Decode(Password) +
                                  u";Database=" + Utf8Decode(DB) + u";Compress=False",
                              Conn, true);
    Conn->Open();
  }
  ~TBench() {
    Conn = nullptr;
    Manager->Close();
    mysql_query(Raw, ("DROP DATABASE IF EXISTS " + DB).c_str());
    mysql_close(Raw);
  }
  static TBench& Get() {
    static TBench bench;
    return bench;
  }
  void Exec(const std::string& ASQL) {
    Check(Raw, mysql_real_query(Raw, ASQL.data(), ASQL.size()));
    while (mysql_next_result(Raw) == 0) {
    }
  }
};

// AState.range(0): 1 reads a used result.
void BM_CommandFetch(benchmark::State& AState) {
  TBench& b = TBench::Get();
  for (auto _ : AState) {
    AState.PauseTiming();
    auto table = std::make_unique<TQXDatSTable>();
    AState.ResumeTiming();
    IPtr<IQXPhysCommand> cmd;
    b.Conn->CreateCommand(cmd);
    cmd->SetCommandText(Utf8Decode(CSelect));
    cmd->GetOptions()->GetFetchOptions()->SetRowsetSize(10000);
    // A used result is what Choose picks for a fetch on demand.
    if (AState.range(0) == 1) cmd->GetOptions()->GetFetchOptions()->SetMode(TQXFetchMode::fmOnDemand);
    cmd->Define(table.get(), TQXPhysMetaInfoMergeMode::mmReset);
    cmd->Fetch(table.get(), true, true);
    benchmark::DoNotOptimize(table->GetRows()->GetCount());
    AState.PauseTiming();
    cmd = nullptr;
    table.reset();
    AState.ResumeTiming();
  }
  AState.SetItemsProcessed(AState.iterations() * CFetchRows);
}

int Digits(const char* AText, int ACount) {
  int v = 0;
  for (int i = 0; i < ACount; ++i) v = v * 10 + (AText[i] - '0');
  return v;
}

// The anchor: the stored result's rows into one vector per column: integers and doubles parsed,
// the string and the bytes as they are (the connection's 8-bit text is kept so in the table),
// the date and time as a date-time value.
void BM_RawFetch(benchmark::State& AState) {
  TBench& b = TBench::Get();
  for (auto _ : AState) {
    std::vector<int32_t> ids;
    std::vector<double> reals;
    std::vector<std::string> texts;
    std::vector<std::string> blobs;
    std::vector<TDateTime> stamps;
    Check(b.Raw, mysql_query(b.Raw, CSelect));
    MYSQL_RES* res = mysql_store_result(b.Raw);
    while (MYSQL_ROW row = mysql_fetch_row(res)) {
      const unsigned long* len = mysql_fetch_lengths(res);
      ids.push_back(static_cast<int32_t>(std::strtol(row[0], nullptr, 10)));
      reals.push_back(std::strtod(row[1], nullptr));
      texts.emplace_back(row[2], len[2]);
      blobs.emplace_back(row[3], len[3]);
      const char* dt = row[4];
      stamps.push_back(TDateTime(double(EncodeDate(Digits(dt, 4), Digits(dt + 5, 2), Digits(dt + 8, 2))) +
                                 double(EncodeTime(Digits(dt + 11, 2), Digits(dt + 14, 2), Digits(dt + 17, 2), 0))));
    }
    mysql_free_result(res);
    benchmark::DoNotOptimize(ids.data());
    AState.PauseTiming();
    ids = {};
    reals = {};
    texts = {};
    blobs = {};
    stamps = {};
    AState.ResumeTiming();
  }
  AState.SetItemsProcessed(AState.iterations() * CFetchRows);
}

// One array INSERT of five parameters in batches of CBatchRows rows, filled inside the timer.
void BM_CommandArrayInsert(benchmark::State& AState) {
  TBench& b = TBench::Get();
  const TInput& in = b.Input;
  const int n = static_cast<int>(in.Id.size());
  for (auto _ : AState) {
    IPtr<IQXPhysCommand> cmd;
    b.Conn->CreateCommand(cmd);
    cmd->SetCommandText(u"INSERT INTO u VALUES (:id, :d, :s, :b, :dt)");
    cmd->GetOptions()->GetResourceOptions()->SetArrayDMLSize(CBatchRows);
    TQXParams* params = cmd->GetParams();
    params->SetArraySize(n);
    TQXParam *id = params->GetItems(0), *d = params->GetItems(1), *s = params->GetItems(2), *bl = params->GetItems(3),
             *dt = params->GetItems(4);
    for (int r = 0; r < n; ++r) {
      const auto u = static_cast<size_t>(r);
      id->SetAsIntegers(r, in.Id[u]);
      d->SetAsFloats(r, in.D[u]);
      s->SetAsAnsiStrings(r, in.S[u]);
      bl->SetAsBlobs(r, AnsiString(in.B[u]));
      dt->SetAsAnsiStrings(r, in.DT[u]);
    }
    cmd->Execute(n, 0, true);
    AState.PauseTiming();
    cmd = nullptr;
    b.Exec("TRUNCATE TABLE u");
    AState.ResumeTiming();
  }
  AState.SetItemsProcessed(AState.iterations() * CInsertRows);
}

void AppendEscaped(MYSQL* AMySQL, std::string& AOut, const std::string& AValue) {
  const size_t at = AOut.size();
  AOut.resize(at + AValue.size() * 2 + 3);
  AOut[at] = '\'';
  const unsigned long written = mysql_real_escape_string(AMySQL, AOut.data() + at + 1, AValue.data(), AValue.size());
  AOut.resize(at + 1 + written);
  AOut += '\'';
}

// The anchor: multi-row INSERT texts of CBatchRows rows with escaped literals.
void BM_RawMultiRowInsert(benchmark::State& AState) {
  TBench& b = TBench::Get();
  const TInput& in = b.Input;
  char number[32];
  for (auto _ : AState) {
    std::string sql;
    for (size_t first = 0; first < in.Id.size(); first += CBatchRows) {
      sql.assign("INSERT INTO u VALUES ");
      for (size_t r = first; r < first + CBatchRows && r < in.Id.size(); ++r) {
        if (r > first) sql += ',';
        sql += '(';
        sql += std::to_string(in.Id[r]);
        sql += ',';
        std::snprintf(number, sizeof number, "%.16g", in.D[r]);
        sql += number;
        sql += ',';
        AppendEscaped(b.Raw, sql, in.S[r]);
        sql += ',';
        AppendEscaped(b.Raw, sql, in.B[r]);
        sql += ',';
        AppendEscaped(b.Raw, sql, in.DT[r]);
        sql += ')';
      }
      Check(b.Raw, mysql_real_query(b.Raw, sql.data(), sql.size()));
    }
    AState.PauseTiming();
    b.Exec("TRUNCATE TABLE u");
    AState.ResumeTiming();
  }
  AState.SetItemsProcessed(AState.iterations() * CInsertRows);
}

// The reference: one prepared statement executed per row.
void BM_RawPreparedInsert(benchmark::State& AState) {
  TBench& b = TBench::Get();
  const TInput& in = b.Input;
  for (auto _ : AState) {
    MYSQL_STMT* stmt = mysql_stmt_init(b.Raw);
    const char* text = "INSERT INTO u VALUES (?, ?, ?, ?, ?)";
    if (mysql_stmt_prepare(stmt, text, std::strlen(text))) throw std::runtime_error(mysql_stmt_error(stmt));
    MYSQL_BIND bind[5];
    unsigned long lengths[5];
    for (size_t r = 0; r < in.Id.size(); ++r) {
      std::memset(bind, 0, sizeof bind);
      int32_t id = in.Id[r];
      double d = in.D[r];
      bind[0].buffer_type = MYSQL_TYPE_LONG;
      bind[0].buffer = &id;
      bind[1].buffer_type = MYSQL_TYPE_DOUBLE;
      bind[1].buffer = &d;
      const std::string* texts[3] = {&in.S[r], &in.B[r], &in.DT[r]};
      for (int k = 0; k < 3; ++k) {
        bind[2 + k].buffer_type = k == 1 ? MYSQL_TYPE_BLOB : MYSQL_TYPE_STRING;
        bind[2 + k].buffer = const_cast<char*>(texts[k]->data());
        lengths[2 + k] = texts[k]->size();
        bind[2 + k].length = &lengths[2 + k];
      }
      if (mysql_stmt_bind_param(stmt, bind) || mysql_stmt_execute(stmt))
        throw std::runtime_error(mysql_stmt_error(stmt));
    }
    mysql_stmt_close(stmt);
    AState.PauseTiming();
    b.Exec("TRUNCATE TABLE u");
    AState.ResumeTiming();
  }
  AState.SetItemsProcessed(AState.iterations() * CInsertRows);
}

BENCHMARK(BM_CommandFetch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawFetch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommandArrayInsert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawMultiRowInsert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawPreparedInsert)->Unit(benchmark::kMillisecond);

}  // namespace
