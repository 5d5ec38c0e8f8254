// The PostgreSQL command's data path beside the client library's own calls, on the test service's
// server, in the same run, on the same tables: f(i int4, d float8, s text of 20 characters,
// b bytea of 16 bytes, t timestamp) of 1,000,000 rows fetched whole into a local table (fetch
// mode all: one result) against one binary PQexecParams whose values are copied into one vector
// per column in the local table's forms (UTF-16 text, time-stamp records); the same fetch through
// a server cursor in row sets of 50 and 1,000 (reported only: outside a transaction the cursor is
// WITH HOLD, so the server computes the whole result at DECLARE); and 100,000 rows of (int4, text)
// inserted by one array INSERT against the best direct way of the same SQL shape -- the same
// multi-row INSERT prepared per batch in one transaction, and a prepared one-row loop in one
// transaction -- with COPY as a reference. Reported too: 100,000 rows of (int4, int4[] of four
// elements) fetched whole, the arrays as nested row sets (400,000 child rows).
//
// The server comes from scripts/services/postgres.sh: start it with
// `bash scripts/services/postgres.sh start build/services/postgres` before running the program.
#include <benchmark/benchmark.h>
#include <arpa/inet.h>

#include <cstring>
#include <string>
#include <vector>

#include "RtlString.h"
#include "uQXDatSManager.h"
#include "uQXPhysPG.h"
#include "uQXTestService_fixture.h"

using namespace Quonix;

namespace {

constexpr int CFetchRows = 1000000;
constexpr int CInsertRows = 100000;
constexpr int CArrayRows = 100000;
constexpr const char* CSelect = "SELECT i, d, s, b, t FROM f";

TPgLib& Lib() {
  static TPgLib* lib = [] {
    auto* l = new TPgLib(nullptr);
    l->Load(String(), String());
    return l;
  }();
  return *lib;
}

struct TPgBench {
  QuonixTest::TTestServiceParams Params = QuonixTest::QXTestServiceParams("postgres");
  std::string Schema;
  PGconn* Raw = nullptr;
  IPtr<IQXPhysManager> Manager = QXPhysManager();
  IPtr<IQXPhysConnection> Conn;
  std::vector<int32_t> InI;
  std::vector<std::string> InS;

  TPgBench() {
    Schema = QuonixTest::QXTestUniqueName("qx_bench_");
    const std::string info = "host=" + Params.Host + " port=" + std::to_string(Params.Port) + " dbname=" +
                             Params.Database + " user=" + Params.User + " password=" + Params.Password;
    Raw = Lib().FPQconnectdb(info.c_str());
    if (Lib().FPQstatus(Raw) != CONNECTION_OK) throw std::runtime_error(Lib().FPQerrorMessage(Raw));
    Exec("SET client_encoding TO 'UTF8'; CREATE SCHEMA " + Schema + "; SET search_path TO " + Schema +
         "; CREATE TABLE f (i int4, d float8, s text, b bytea, t timestamp);"
         "INSERT INTO f SELECT n, n / 7.0, substr(md5(n::text), 1, 20), decode(substr(md5(n::text), 1, 32), 'hex'),"
         " timestamp '2000-01-01' + n * interval '1 second' FROM generate_series(1, " +
         std::to_string(CFetchRows) + ") n; CREATE TABLE u (i int4, s text); ANALYZE f;"
         "CREATE TABLE a (i int4, v int4[]); INSERT INTO a SELECT n, ARRAY[n, n + 1, n + 2, n + 3] FROM "
         "generate_series(1, " + std::to_string(CArrayRows) + ") n");
    for (int r = 0; r < CInsertRows; ++r) {
      InI.push_back(r);
      InS.push_back("row " + std::to_string(r) + " of the insert");
    }
    Manager->GetDriverDefs()->Clear();
    Manager->Open();
    Manager->CreateConnection(u"DriverID=PG;CharacterSet=UTF8;Server=" + Utf8ToString(Params.Host) +
                                  u";Port=" + IntToStr(Params.Port) + u";Database=" + Utf8ToString(Params.Database) +
                                  u";User_Name=" + Utf8ToString(Params.User),
                              Conn, true);
    Conn->GetConnectionDef()->SetAsString(u"Password", Utf8ToString(Params.Password));
    Conn->GetConnectionDef()->SetAsString(u"PGAdvanced", u"options='-c search_path=" + Utf8ToString(Schema) + u"'");
    Conn->Open();
  }
  ~TPgBench() {
    Conn = nullptr;
    Manager->Close();
    Exec("DROP SCHEMA " + Schema + " CASCADE");
    Lib().FPQfinish(Raw);
  }
  void Exec(const std::string& ASQL) {
    PGresult* result = Lib().FPQexec(Raw, ASQL.c_str());
    const ExecStatusType status = Lib().FPQresultStatus(result);
    const std::string message = Lib().FPQresultErrorMessage(result);
    Lib().FPQclear(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && status != PGRES_COPY_IN)
      throw std::runtime_error(message);
  }
  static TPgBench& Get() {
    static TPgBench bench;
    return bench;
  }
};

// AState.range(0): 0 fetch mode all (one result), else a cursor's row-set size.
void BM_CommandFetch(benchmark::State& AState) {
  TPgBench& b = TPgBench::Get();
  for (auto _ : AState) {
    AState.PauseTiming();
    auto table = std::make_unique<TQXDatSTable>();
    AState.ResumeTiming();
    IPtr<IQXPhysCommand> cmd;
    b.Conn->CreateCommand(cmd);
    cmd->SetCommandText(Utf8ToString(CSelect));
    TQXFetchOptions* fetch = cmd->GetOptions()->GetFetchOptions();
    if (AState.range(0) == 0) {
      fetch->SetMode(TQXFetchMode::fmAll);
    } else {
      fetch->SetMode(TQXFetchMode::fmOnDemand);
      fetch->SetRowsetSize(static_cast<int>(AState.range(0)));
    }
    cmd->Define(table.get(), TQXPhysMetaInfoMergeMode::mmReset);
    cmd->Fetch(table.get(), true, true);
    if (table->GetRows()->GetCount() != CFetchRows) AState.SkipWithError("rows missing");
    AState.PauseTiming();
    cmd = nullptr;
    table.reset();
    AState.ResumeTiming();
  }
  AState.SetItemsProcessed(AState.iterations() * CFetchRows);
}
BENCHMARK(BM_CommandFetch)->Arg(0)->Arg(50)->Arg(1000)->Unit(benchmark::kMillisecond);

// The int4[] column as nested row sets, fetched whole into a manager's tables.
void BM_CommandFetchArray(benchmark::State& AState) {
  TPgBench& b = TPgBench::Get();
  for (auto _ : AState) {
    AState.PauseTiming();
    auto manager = std::make_unique<TQXDatSManager>();
    AState.ResumeTiming();
    IPtr<IQXPhysCommand> cmd;
    b.Conn->CreateCommand(cmd);
    cmd->SetCommandText(u"SELECT i, v FROM a");
    cmd->GetOptions()->GetFetchOptions()->SetMode(TQXFetchMode::fmAll);
    TQXDatSTable* table = cmd->Define(manager.get(), nullptr, TQXPhysMetaInfoMergeMode::mmReset);
    cmd->Fetch(table, true, true);
    if (table->GetRows()->GetCount() != CArrayRows) AState.SkipWithError("rows missing");
    AState.PauseTiming();
    cmd = nullptr;
    manager.reset();
    AState.ResumeTiming();
  }
  AState.SetItemsProcessed(AState.iterations() * CArrayRows);
}
BENCHMARK(BM_CommandFetchArray)->Unit(benchmark::kMillisecond);

int64_t BigEndian64(const char* AData) {
  uint64_t v;
  std::memcpy(&v, AData, 8);
  return static_cast<int64_t>(be64toh(v));
}

// The anchor: one binary result, each value copied into its column's vector in the local table's
// form.
void BM_RawFetch(benchmark::State& AState) {
  TPgBench& b = TPgBench::Get();
  TPgLib& lib = Lib();
  for (auto _ : AState) {
    std::vector<int32_t> ints;
    std::vector<double> reals;
    std::vector<String> texts;
    std::vector<std::vector<uint8_t>> blobs;
    std::vector<TSQLTimeStamp> stamps;
    PGresult* result = lib.FPQexecParams(b.Raw, CSelect, 0, nullptr, nullptr, nullptr, nullptr, 1);
    const int rows = lib.FPQntuples(result);
    ints.reserve(rows);
    reals.reserve(rows);
    texts.reserve(rows);
    blobs.reserve(rows);
    stamps.reserve(rows);
    for (int r = 0; r < rows; ++r) {
      uint32_t i;
      std::memcpy(&i, lib.FPQgetvalue(result, r, 0), 4);
      ints.push_back(static_cast<int32_t>(ntohl(i)));
      const int64_t bits = BigEndian64(lib.FPQgetvalue(result, r, 1));
      double d;
      std::memcpy(&d, &bits, 8);
      reals.push_back(d);
      texts.push_back(Utf8ToString(std::string_view(lib.FPQgetvalue(result, r, 2),
                                                    static_cast<size_t>(lib.FPQgetlength(result, r, 2)))));
      const auto* bytes = reinterpret_cast<const uint8_t*>(lib.FPQgetvalue(result, r, 3));
      blobs.emplace_back(bytes, bytes + lib.FPQgetlength(result, r, 3));
      // Microseconds since 2000-01-01 into the calendar record.
      const int64_t us = BigEndian64(lib.FPQgetvalue(result, r, 4));
      int64_t secs = us / 1000000;
      const int64_t days = secs / 86400;
      secs %= 86400;
      int year, month, day;
      {
        // Days since 2000-01-01 to a civil date.
        int64_t z = days + 10957 + 719468;
        const int64_t era = z / 146097;
        const int64_t doe = z - era * 146097;
        const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
        const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
        const int64_t mp = (5 * doy + 2) / 153;
        day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
        month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
        year = static_cast<int>(yoe + era * 400 + (month <= 2));
      }
      TSQLTimeStamp stamp{};
      stamp.Year = static_cast<int16_t>(year);
      stamp.Month = static_cast<uint16_t>(month);
      stamp.Day = static_cast<uint16_t>(day);
      stamp.Hour = static_cast<uint16_t>(secs / 3600);
      stamp.Minute = static_cast<uint16_t>(secs / 60 % 60);
      stamp.Second = static_cast<uint16_t>(secs % 60);
      stamp.Fractions = static_cast<uint32_t>(us % 1000000 / 1000);
      stamps.push_back(stamp);
    }
    lib.FPQclear(result);
    if (rows != CFetchRows) AState.SkipWithError("rows missing");
    benchmark::DoNotOptimize(stamps.data());
    AState.PauseTiming();
    ints = {};
    reals = {};
    texts = {};
    blobs = {};
    stamps = {};
    AState.ResumeTiming();
  }
  AState.SetItemsProcessed(AState.iterations() * CFetchRows);
}
BENCHMARK(BM_RawFetch)->Unit(benchmark::kMillisecond);

void Truncate(TPgBench& AB, benchmark::State& AState) {
  AState.PauseTiming();
  AB.Exec("TRUNCATE u");
  AState.ResumeTiming();
}

// One array INSERT of two parameters, filled from the input inside the timer, in one transaction.
void BM_CommandArrayInsert(benchmark::State& AState) {
  TPgBench& b = TPgBench::Get();
  for (auto _ : AState) {
    Truncate(b, AState);
    IPtr<IQXPhysTransaction> tx = b.Conn->GetTransaction();
    tx->StartTransaction();
    IPtr<IQXPhysCommand> cmd;
    b.Conn->CreateCommand(cmd);
    cmd->SetCommandText(u"INSERT INTO u VALUES (:i, :s)");
    TQXParams* params = cmd->GetParams();
    params->SetArraySize(CInsertRows);
    TQXParam* i = params->GetItems(0);
    TQXParam* s = params->GetItems(1);
    for (int r = 0; r < CInsertRows; ++r) {
      i->SetAsIntegers(r, b.InI[static_cast<size_t>(r)]);
      s->SetAsAnsiStrings(r, b.InS[static_cast<size_t>(r)]);
    }
    cmd->Execute(CInsertRows, 0, true);
    tx->Commit();
    if (cmd->GetRowsAffected() != CInsertRows) AState.SkipWithError("rows missing");
  }
  AState.SetItemsProcessed(AState.iterations() * CInsertRows);
}
BENCHMARK(BM_CommandArrayInsert)->Unit(benchmark::kMillisecond);

// The same multi-row INSERT, prepared once for the batch size the command uses (32,767 rows of two
// parameters) and once for the last batch, binary parameters, in one transaction.
void BM_RawMultiRowInsert(benchmark::State& AState) {
  TPgBench& b = TPgBench::Get();
  TPgLib& lib = Lib();
  const int perBatch = 65535 / 2;
  auto sqlFor = [](int ARows) {
    std::string sql = "INSERT INTO u VALUES ";
    for (int r = 0; r < ARows; ++r)
      sql += (r ? ",($" : "($") + std::to_string(2 * r + 1) + ", $" + std::to_string(2 * r + 2) + ")";
    return sql;
  };
  for (auto _ : AState) {
    Truncate(b, AState);
    b.Exec("BEGIN");
    std::vector<uint32_t> ints(static_cast<size_t>(perBatch));
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
    for (int start = 0, batch = 0; start < CInsertRows; ++batch) {
      const int n = std::min(perBatch, CInsertRows - start);
      const std::string name = "qx_batch_" + std::to_string(batch);
      PGresult* prepared = lib.FPQprepare(b.Raw, name.c_str(), sqlFor(n).c_str(), 0, nullptr);
      lib.FPQclear(prepared);
      values.clear();
      lengths.clear();
      formats.clear();
      for (int r = 0; r < n; ++r) {
        const size_t at = static_cast<size_t>(start + r);
        ints[static_cast<size_t>(r)] = htonl(static_cast<uint32_t>(b.InI[at]));
        values.push_back(reinterpret_cast<const char*>(&ints[static_cast<size_t>(r)]));
        lengths.push_back(4);
        formats.push_back(1);
        values.push_back(b.InS[at].data());
        lengths.push_back(static_cast<int>(b.InS[at].size()));
        formats.push_back(0);
      }
      PGresult* result = lib.FPQexecPrepared(b.Raw, name.c_str(), 2 * n, values.data(), lengths.data(),
                                             formats.data(), 1);
      if (lib.FPQresultStatus(result) != PGRES_COMMAND_OK) AState.SkipWithError(lib.FPQresultErrorMessage(result));
      lib.FPQclear(result);
      b.Exec("DEALLOCATE " + name);
      start += n;
    }
    b.Exec("COMMIT");
  }
  AState.SetItemsProcessed(AState.iterations() * CInsertRows);
}
BENCHMARK(BM_RawMultiRowInsert)->Unit(benchmark::kMillisecond);

// One prepared one-row INSERT executed per row in one transaction.
void BM_RawRowLoopInsert(benchmark::State& AState) {
  TPgBench& b = TPgBench::Get();
  TPgLib& lib = Lib();
  for (auto _ : AState) {
    Truncate(b, AState);
    b.Exec("BEGIN");
    PGresult* prepared = lib.FPQprepare(b.Raw, "qx_row", "INSERT INTO u VALUES ($1, $2)", 0, nullptr);
    lib.FPQclear(prepared);
    const int formats[2] = {1, 0};
    for (int r = 0; r < CInsertRows; ++r) {
      const uint32_t i = htonl(static_cast<uint32_t>(b.InI[static_cast<size_t>(r)]));
      const std::string& s = b.InS[static_cast<size_t>(r)];
      const char* values[2] = {reinterpret_cast<const char*>(&i), s.data()};
      const int lengths[2] = {4, static_cast<int>(s.size())};
      PGresult* result = lib.FPQexecPrepared(b.Raw, "qx_row", 2, values, lengths, formats, 1);
      lib.FPQclear(result);
    }
    b.Exec("DEALLOCATE qx_row");
    b.Exec("COMMIT");
  }
  AState.SetItemsProcessed(AState.iterations() * CInsertRows);
}
BENCHMARK(BM_RawRowLoopInsert)->Unit(benchmark::kMillisecond);

// The reference: COPY of the same rows in text form.
void BM_RawCopy(benchmark::State& AState) {
  TPgBench& b = TPgBench::Get();
  TPgLib& lib = Lib();
  for (auto _ : AState) {
    Truncate(b, AState);
    b.Exec("COPY u FROM STDIN");
    std::string chunk;
    for (int r = 0; r < CInsertRows; ++r) {
      chunk += std::to_string(b.InI[static_cast<size_t>(r)]) + '\t' + b.InS[static_cast<size_t>(r)] + '\n';
      if (chunk.size() > 65536 || r == CInsertRows - 1) {
        lib.FPQputCopyData(b.Raw, chunk.data(), static_cast<int>(chunk.size()));
        chunk.clear();
      }
    }
    lib.FPQputCopyEnd(b.Raw, nullptr);
    PGresult* result = lib.FPQgetResult(b.Raw);
    lib.FPQclear(result);
    while ((result = lib.FPQgetResult(b.Raw)) != nullptr) lib.FPQclear(result);
  }
  AState.SetItemsProcessed(AState.iterations() * CInsertRows);
}
BENCHMARK(BM_RawCopy)->Unit(benchmark::kMillisecond);

}  // namespace
