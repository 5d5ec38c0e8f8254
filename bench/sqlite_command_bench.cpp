// The SQLite command's data path beside the raw engine on the same temporary database file, in the
// same run: fetching 1,000,000 rows (integer, real, 20-character text, 16-byte BLOB, date) into a
// local table against a sqlite3_step loop copying the same columns into vectors; and an array
// INSERT of 100,000 rows against a prepared statement bound, stepped and reset per row, both in
// one transaction.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "sqlite_bench_fixture.h"
#include "uQXDatSManager.h"
#include "uQXPhysSQLite.h"

using namespace QuonixBench;

namespace {

constexpr int CFetchRows = 1000000;
constexpr int CInsertRows = 100000;

// The database file with table t of CFetchRows rows and the empty table u, and a connection to it
// through the driver manager.
struct TCommandBench {
  TSQLiteBenchDir Dir{"qx_sqlite_command_bench"};
  std::string File = (Dir.Dir / "bench.db").string();
  sqlite3* Raw = nullptr;
  IPtr<IQXPhysManager> Manager = QXPhysManager();
  IPtr<IQXPhysConnection> Conn;

  TCommandBench() {
    Check(sqlite3_open(File.c_str(), &Raw), Raw);
    // The anchors' connection runs with the driver connection's defaults (Synchronous Off, CacheSize 10000).
    Check(sqlite3_exec(Raw,
                       "PRAGMA synchronous = OFF; PRAGMA cache_size = 10000;"
                       "CREATE TABLE t(i INTEGER, d DOUBLE, s VARCHAR(20), b VARBINARY(16), dt DATE);"
                       "CREATE TABLE u(i INTEGER, d DOUBLE, s VARCHAR(20));"
                       "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 1000000) "
                       "INSERT INTO t SELECT n, n * 0.5, printf('%020d', n), randomblob(16), "
                       "date(2451544.5 + n % 10000) FROM c",
                       nullptr, nullptr, nullptr),
          Raw);
    Manager->GetDriverDefs()->Clear();
    Manager->GetDriverDefs()->GetStorage()->SetFileName(Utf8ToString((Dir.Dir / "drivers.ini").string()));
    Manager->Open();
    // Texts land in the local table as UTF-16, the form the anchor copies.
    Manager->CreateConnection(u"DriverID=SQLite;LockingMode=Normal;StringFormat=Unicode;Database=" + Utf8ToString(File), Conn, true);
    Conn->Open();
  }
  ~TCommandBench() {
    Conn = nullptr;
    Manager->Close();
    sqlite3_close(Raw);
  }
  static TCommandBench& Get() {
    static TCommandBench bench;
    return bench;
  }
  IPtr<IQXPhysCommand> Command(const String& ASQL) {
    IPtr<IQXPhysCommand> cmd;
    Conn->CreateCommand(cmd);
    cmd->SetCommandText(ASQL);
    return cmd;
  }
};

void BM_CommandFetch(benchmark::State& AState) {
  TCommandBench& b = TCommandBench::Get();
  IPtr<IQXPhysCommand> cmd = b.Command(u"SELECT i, d, s, b, dt FROM t");
  cmd->GetOptions()->GetFetchOptions()->SetRowsetSize(1000);
  for (auto _ : AState) {
    AState.PauseTiming();
    auto table = std::make_unique<TQXDatSTable>();
    AState.ResumeTiming();
    cmd->Define(table.get(), TQXPhysMetaInfoMergeMode::mmReset);
    cmd->Fetch(table.get(), true, true);
    benchmark::DoNotOptimize(table->GetRows()->GetCount());
    AState.PauseTiming();
    table.reset();
    AState.ResumeTiming();
  }
  AState.SetItemsProcessed(AState.iterations() * CFetchRows);
}
BENCHMARK(BM_CommandFetch)->Unit(benchmark::kMillisecond);

// The anchor: the same columns copied into one vector each.
void BM_RawFetch(benchmark::State& AState) {
  TCommandBench& b = TCommandBench::Get();
  sqlite3_stmt* h = nullptr;
  Check(sqlite3_prepare_v2(b.Raw, "SELECT i, d, s, b, dt FROM t", -1, &h, nullptr), b.Raw);
  for (auto _ : AState) {
    std::vector<int64_t> ints;
    std::vector<double> reals;
    std::vector<std::u16string> texts, dates;
    std::vector<std::array<uint8_t, 16>> blobs;
    while (sqlite3_step(h) == SQLITE_ROW) {
      ints.push_back(sqlite3_column_int64(h, 0));
      reals.push_back(sqlite3_column_double(h, 1));
      const auto* text = static_cast<const char16_t*>(sqlite3_column_text16(h, 2));
      texts.emplace_back(text, static_cast<size_t>(sqlite3_column_bytes16(h, 2)) / 2);
      std::array<uint8_t, 16> blob{};
      std::memcpy(blob.data(), sqlite3_column_blob(h, 3), std::min(16, sqlite3_column_bytes(h, 3)));
      blobs.push_back(blob);
      const auto* date = static_cast<const char16_t*>(sqlite3_column_text16(h, 4));
      dates.emplace_back(date, static_cast<size_t>(sqlite3_column_bytes16(h, 4)) / 2);
    }
    sqlite3_reset(h);
    benchmark::DoNotOptimize(ints.data());
    AState.PauseTiming();
    ints = {};
    reals = {};
    texts = {};
    dates = {};
    blobs = {};
    AState.ResumeTiming();
  }
  sqlite3_finalize(h);
  AState.SetItemsProcessed(AState.iterations() * CFetchRows);
}
BENCHMARK(BM_RawFetch)->Unit(benchmark::kMillisecond);

void BM_CommandArrayInsert(benchmark::State& AState) {
  TCommandBench& b = TCommandBench::Get();
  IPtr<IQXPhysCommand> cmd;
  b.Conn->CreateCommand(cmd);
  cmd->GetParams()->SetBindMode(TQXParamBindMode::pbByNumber);
  cmd->SetCommandText(u"INSERT INTO u VALUES (:I, :D, :S)");
  cmd->GetOptions()->GetResourceOptions()->SetArrayDMLSize(CInsertRows);
  TQXParams* params = cmd->GetParams();
  params->SetArraySize(CInsertRows);
  for (int i = 0; i < CInsertRows; ++i) {
    params->GetItems(0)->SetAsIntegers(i, i);
    params->GetItems(1)->SetAsFloats(i, i * 0.5);
    params->GetItems(2)->SetAsStrings(i, u"text of row " + IntToStr(i));
  }
  IPtr<IQXPhysTransaction> tx = b.Conn->GetTransaction();
  for (auto _ : AState) {
    tx->StartTransaction();
    cmd->Execute(CInsertRows, 0, true);
    tx->Commit();
    AState.PauseTiming();
    Check(sqlite3_exec(b.Raw, "DELETE FROM u", nullptr, nullptr, nullptr), b.Raw);
    AState.ResumeTiming();
  }
  AState.SetItemsProcessed(AState.iterations() * CInsertRows);
}
BENCHMARK(BM_CommandArrayInsert)->Unit(benchmark::kMillisecond);

// The anchor: one prepared statement bound, stepped and reset per row, in one transaction.
void BM_RawInsert(benchmark::State& AState) {
  TCommandBench& b = TCommandBench::Get();
  std::vector<std::string> texts;
  for (int i = 0; i < CInsertRows; ++i) texts.push_back("text of row " + std::to_string(i));
  sqlite3_stmt* h = nullptr;
  Check(sqlite3_prepare_v2(b.Raw, "INSERT INTO u VALUES (?1, ?2, ?3)", -1, &h, nullptr), b.Raw);
  for (auto _ : AState) {
    Check(sqlite3_exec(b.Raw, "BEGIN", nullptr, nullptr, nullptr), b.Raw);
    for (int i = 0; i < CInsertRows; ++i) {
      sqlite3_bind_int64(h, 1, i);
      sqlite3_bind_double(h, 2, i * 0.5);
      sqlite3_bind_text(h, 3, texts[static_cast<size_t>(i)].data(), static_cast<int>(texts[static_cast<size_t>(i)].size()),
                        SQLITE_TRANSIENT);
      Check(sqlite3_step(h), b.Raw);
      sqlite3_reset(h);
    }
    Check(sqlite3_exec(b.Raw, "COMMIT", nullptr, nullptr, nullptr), b.Raw);
    AState.PauseTiming();
    Check(sqlite3_exec(b.Raw, "DELETE FROM u", nullptr, nullptr, nullptr), b.Raw);
    AState.ResumeTiming();
  }
  sqlite3_finalize(h);
  AState.SetItemsProcessed(AState.iterations() * CInsertRows);
}
BENCHMARK(BM_RawInsert)->Unit(benchmark::kMillisecond);

}  // namespace
