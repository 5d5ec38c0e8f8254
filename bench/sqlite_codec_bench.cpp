// The page codec on a read-heavy workload: full scans and random key lookups with a small page
// cache over the same ~200 MB of rows (QX_CODEC_BENCH_MB to change it), stored plain and in each
// cipher mode. The anchor is the raw engine on the plain file through its default VFS; "plain"
// is the driver's connection through the codec VFS without a key. The files sit in the OS cache,
// so what differs is the codec's work per page.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "RtlString.h"
#include "sqlite_bench_fixture.h"
#include "uQXPhysSQLiteWrapper.h"

using namespace Quonix;
using QuonixBench::Check;

namespace {

enum TMode { mRaw, mPlain, mAES, mCTR, mECB };
const char* const CKeys[] = {"", "", "aes-256:bench", "aes-ctr-256:bench", "aes-ecb-256:bench"};
constexpr int CPayload = 200;

int64_t RowCount() {
  const char* mb = std::getenv("QX_CODEC_BENCH_MB");
  return (mb ? std::atoll(mb) : 200) * 1024 * 1024 / (CPayload + 20);
}

// The database files, made once per run and removed at exit.
class TFiles : public QuonixBench::TSQLiteBenchDir {
 public:
  static TFiles& Get() {
    static TFiles files;
    return files;
  }
  std::string File(TMode AMode) const {
    return (Dir / (AMode <= mPlain ? std::string("plain.db") : "mode" + std::to_string(AMode) + ".db")).string();
  }

 private:
  TFiles() : TSQLiteBenchDir("qx_codec_bench") {
    for (TMode mode : {mPlain, mAES, mCTR, mECB}) {
      TSQLiteDatabase db(&Lib, nullptr, nullptr);
      db.Open(Utf8ToString(File(mode)), TSQLiteDatabaseMode::smCreate, TSQLiteSharedCache::scPrivate);
      if (*CKeys[mode]) db.Key(Utf8ToString(CKeys[mode]));
      const std::string fill =
          "PRAGMA journal_mode = OFF; CREATE TABLE t(id INTEGER PRIMARY KEY, payload BLOB);"
          "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < " +
          std::to_string(RowCount()) + ") INSERT INTO t SELECT n, randomblob(" + std::to_string(CPayload) +
          ") FROM c;";
      Check(sqlite3_exec(db.GetDBHandle(), fill.c_str(), nullptr, nullptr, nullptr), db.GetDBHandle());
    }
  }
};

// A connection to the mode's file with a cache of 100 pages: raw, or the driver's.
struct TConnection {
  std::unique_ptr<TSQLiteDatabase> Driver;
  sqlite3* Raw = nullptr;
  sqlite3* DB = nullptr;

  explicit TConnection(TMode AMode) {
    TFiles& files = TFiles::Get();
    if (AMode == mRaw) {
      Check(sqlite3_open_v2(files.File(AMode).c_str(), &Raw, SQLITE_OPEN_READONLY, nullptr), Raw);
      DB = Raw;
    } else {
      Driver = std::make_unique<TSQLiteDatabase>(&files.Lib, nullptr, nullptr);
      Driver->Open(Utf8ToString(files.File(AMode)), TSQLiteDatabaseMode::smReadOnly, TSQLiteSharedCache::scPrivate);
      if (*CKeys[AMode]) Driver->Key(Utf8ToString(CKeys[AMode]));
      DB = Driver->GetDBHandle();
    }
    Check(sqlite3_exec(DB, "PRAGMA cache_size = 100", nullptr, nullptr, nullptr), DB);
  }
  ~TConnection() {
    if (Raw) sqlite3_close(Raw);
  }
};

void BM_Scan(benchmark::State& state) {
  TConnection c(static_cast<TMode>(state.range(0)));
  sqlite3_stmt* stmt = nullptr;
  Check(sqlite3_prepare_v2(c.DB, "SELECT sum(length(payload)) FROM t", -1, &stmt, nullptr), c.DB);
  int64_t bytes = 0;
  for (auto _ : state) {
    Check(sqlite3_step(stmt), c.DB);
    bytes += sqlite3_column_int64(stmt, 0);
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
  state.SetBytesProcessed(bytes);
}

void BM_Lookup(benchmark::State& state) {
  TConnection c(static_cast<TMode>(state.range(0)));
  sqlite3_stmt* stmt = nullptr;
  Check(sqlite3_prepare_v2(c.DB, "SELECT length(payload) FROM t WHERE id = ?", -1, &stmt, nullptr), c.DB);
  std::mt19937_64 random(42);
  std::uniform_int_distribution<int64_t> id(1, RowCount());
  int64_t found = 0;
  for (auto _ : state) {
    sqlite3_bind_int64(stmt, 1, id(random));
    found += sqlite3_step(stmt) == SQLITE_ROW;
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
  state.SetItemsProcessed(found);
}

// The lookup through the wrapper's statement, which asks the codec before each run whether the
// connection may read its files (the full check while a keyed file is open in the process, a
// counter's read otherwise); binding stays raw, so what differs from BM_Lookup is the wrapper's
// run.
void BM_LookupStatement(benchmark::State& state) {
  TConnection c(static_cast<TMode>(state.range(0)));
  TSQLiteStatement stmt(c.Driver.get(), nullptr);
  stmt.Prepare(u"SELECT length(payload) FROM t WHERE id = ?");
  std::mt19937_64 random(42);
  std::uniform_int_distribution<int64_t> id(1, RowCount());
  int64_t found = 0;
  for (auto _ : state) {
    sqlite3_bind_int64(stmt.GetStmtHandle(), 1, id(random));
    stmt.Execute();
    found += stmt.GetState() == TSQLiteStatementState::ssFirstFetch;
    stmt.Reset();
  }
  state.SetItemsProcessed(found);
}

void Modes(benchmark::internal::Benchmark* b) {
  b->ArgName("mode");
  for (TMode m : {mRaw, mPlain, mAES, mCTR, mECB}) b->Arg(m);
}

}  // namespace

// mode: 0 raw engine, 1 driver without key, 2 aes-256, 3 aes-ctr-256, 4 aes-ecb-256.
BENCHMARK(BM_Scan)->Apply(Modes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lookup)->Apply(Modes);
BENCHMARK(BM_LookupStatement)->Arg(mPlain)->Arg(mAES)->ArgName("mode");
