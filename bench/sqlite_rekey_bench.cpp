// Changing the key of a ~100 MB database (QX_REKEY_BENCH_MB to change it): with the same reserve
// (every page rewritten in place through a temporary copy) and with a growing one (a VACUUM into
// the larger reserve), beside the anchors in the same run: a VACUUM of the same enciphered file on
// the same keyed connection, and the raw engine's VACUUM of the same rows stored plain.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "RtlString.h"
#include "sqlite_bench_fixture.h"
#include "uQXPhysSQLiteWrapper.h"

using namespace Quonix;
using QuonixBench::Check;

namespace {

constexpr int CPayload = 200;

int64_t RowCount() {
  const char* mb = std::getenv("QX_REKEY_BENCH_MB");
  return (mb ? std::atoll(mb) : 100) * 1024 * 1024 / (CPayload + 40);
}

// The files: one under 256-bit authenticated AES (reserve 32), one under 256-bit AES in counter
// mode (reserve 16), made once per run and removed at exit.
class TFiles : public QuonixBench::TSQLiteBenchDir {
 public:
  static TFiles& Get() {
    static TFiles files;
    return files;
  }
  std::string Authenticated() const { return (Dir / "aes.db").string(); }
  std::string Counter() const { return (Dir / "ctr.db").string(); }
  std::string Work() const { return (Dir / "work.db").string(); }
  std::string Plain() const { return (Dir / "plain.db").string(); }

  std::unique_ptr<TSQLiteDatabase> Open(const std::string& AFile, const char16_t* AKey) {
    auto db = std::make_unique<TSQLiteDatabase>(&Lib, nullptr, nullptr);
    db->Open(Utf8ToString(AFile), TSQLiteDatabaseMode::smCreate, TSQLiteSharedCache::scPrivate);
    if (*AKey) db->Key(AKey);
    return db;
  }

 private:
  TFiles() : TSQLiteBenchDir("qx_rekey_bench") {
    const std::string fill =
        "CREATE TABLE t(id INTEGER PRIMARY KEY, k TEXT, payload BLOB); CREATE INDEX tk ON t(k);"
        "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < " +
        std::to_string(RowCount()) + ") INSERT INTO t SELECT n, hex(randomblob(8)), randomblob(" +
        std::to_string(CPayload) + ") FROM c;";
    for (const auto& [file, key] : {std::pair{Authenticated(), u"aes-256:a"}, std::pair{Counter(), u"aes-ctr-256:a"},
                                    std::pair{Plain(), u""}}) {
      auto db = Open(file, key);
      Check(sqlite3_exec(db->GetDBHandle(), fill.c_str(), nullptr, nullptr, nullptr), db->GetDBHandle());
    }
  }
};

// The raw engine's anchor: VACUUM of the plain file through the default VFS.
void BM_VacuumRaw(benchmark::State& state) {
  sqlite3* db = nullptr;
  Check(sqlite3_open_v2(TFiles::Get().Plain().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), db);
  for (auto _ : state) Check(sqlite3_exec(db, "VACUUM", nullptr, nullptr, nullptr), db);
  sqlite3_close(db);
}

// The anchor: VACUUM of the enciphered file, whose pages are all read and written once more.
void BM_Vacuum(benchmark::State& state) {
  TFiles& files = TFiles::Get();
  auto db = files.Open(files.Authenticated(), u"aes-256:a");
  for (auto _ : state) Check(sqlite3_exec(db->GetDBHandle(), "VACUUM", nullptr, nullptr, nullptr), db->GetDBHandle());
}

// Same reserve: a new password of the same mode, back and forth.
void BM_RekeySameReserve(benchmark::State& state) {
  TFiles& files = TFiles::Get();
  auto db = files.Open(files.Authenticated(), u"aes-256:a");
  bool toB = true;
  for (auto _ : state) {
    db->ReKey(toB ? u"aes-256:b" : u"aes-256:a");
    toB = !toB;
  }
  if (!toB) db->ReKey(u"aes-256:a");
}

// Growing reserve: counter mode (16) to authenticated AES (32), on a fresh copy each time.
void BM_RekeyGrowingReserve(benchmark::State& state) {
  TFiles& files = TFiles::Get();
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::copy_file(files.Counter(), files.Work(), std::filesystem::copy_options::overwrite_existing);
    auto db = files.Open(files.Work(), u"aes-ctr-256:a");
    state.ResumeTiming();
    db->ReKey(u"aes-256:b");
    state.PauseTiming();
    db.reset();
    state.ResumeTiming();
  }
}

}  // namespace

BENCHMARK(BM_VacuumRaw)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Vacuum)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_RekeySameReserve)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_RekeyGrowingReserve)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
