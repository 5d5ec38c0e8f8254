// The SQLite benches' table: 100,000 rows of an integer, a real, a 20-character text, a 16-byte
// BLOB and a time stamp text, in an in-memory database of the system engine.
#pragma once

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "uQXPhysSQLiteWrapper.h"

namespace QuonixBench {

using namespace Quonix;

constexpr int CSQLiteRows = 100000;

// A bench cannot go on after an engine call failed: the message, then abort.
inline void Check(int ARc, sqlite3* ADB) {
  if (ARc != SQLITE_OK && ARc != SQLITE_DONE && ARc != SQLITE_ROW) {
    fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(ADB));
    std::abort();
  }
}

// The yardstick's raw anchor: the six columns of ASelect (id, i, d, s, b, dt) read by a
// sqlite3_step loop into one vector each, dt kept as its text or parsed ('YYYY-MM-DD HH:MM:SS').
struct TRawStamp {
  int16_t Year;
  uint8_t Month, Day, Hour, Minute, Second;
};

struct TRawColumns {
  std::vector<int64_t> Ids, Ints;
  std::vector<double> Reals;
  std::vector<std::string> Texts, Dates;
  std::vector<std::vector<uint8_t>> Blobs;
  std::vector<TRawStamp> Stamps;
};

inline int RawDigits(const unsigned char* AText, int ACount) {
  int v = 0;
  for (int i = 0; i < ACount; ++i) v = v * 10 + (AText[i] - '0');
  return v;
}

inline void RawFetch(sqlite3* ADB, const char* ASelect, bool AParsed, TRawColumns& ACols) {
  sqlite3_stmt* h = nullptr;
  Check(sqlite3_prepare_v2(ADB, ASelect, -1, &h, nullptr), ADB);
  while (sqlite3_step(h) == SQLITE_ROW) {
    ACols.Ids.push_back(sqlite3_column_int64(h, 0));
    ACols.Ints.push_back(sqlite3_column_int64(h, 1));
    ACols.Reals.push_back(sqlite3_column_double(h, 2));
    ACols.Texts.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(h, 3)),
                             static_cast<size_t>(sqlite3_column_bytes(h, 3)));
    const auto* blob = static_cast<const uint8_t*>(sqlite3_column_blob(h, 4));
    ACols.Blobs.emplace_back(blob, blob + sqlite3_column_bytes(h, 4));
    const unsigned char* dt = sqlite3_column_text(h, 5);
    if (AParsed)
      ACols.Stamps.push_back({static_cast<int16_t>(RawDigits(dt, 4)), static_cast<uint8_t>(RawDigits(dt + 5, 2)),
                              static_cast<uint8_t>(RawDigits(dt + 8, 2)), static_cast<uint8_t>(RawDigits(dt + 11, 2)),
                              static_cast<uint8_t>(RawDigits(dt + 14, 2)), static_cast<uint8_t>(RawDigits(dt + 17, 2))});
    else
      ACols.Dates.emplace_back(reinterpret_cast<const char*>(dt), static_cast<size_t>(sqlite3_column_bytes(h, 5)));
  }
  sqlite3_finalize(h);
}

// The engine loaded and a temporary folder for a bench's database files, removed at exit.
struct TSQLiteBenchDir {
  TSQLiteLib Lib{nullptr};
  std::filesystem::path Dir;

  explicit TSQLiteBenchDir(const std::string& AName) {
    Lib.Load(String(), String());
    Dir = std::filesystem::temp_directory_path() / (AName + "_" + std::to_string(getpid()));
    std::filesystem::create_directories(Dir);
  }
  ~TSQLiteBenchDir() {
    Lib.Unload();
    std::filesystem::remove_all(Dir);
  }
  TSQLiteBenchDir(const TSQLiteBenchDir&) = delete;
  TSQLiteBenchDir& operator=(const TSQLiteBenchDir&) = delete;
};

struct TSQLiteFixture {
  TSQLiteLib Lib{nullptr};
  std::unique_ptr<TSQLiteDatabase> DB;

  TSQLiteFixture() {
    Lib.Load(String(), String());
    DB = std::make_unique<TSQLiteDatabase>(&Lib, nullptr, nullptr);
    DB->Open(u":memory:", TSQLiteDatabaseMode::smCreate, TSQLiteSharedCache::scPrivate);
    TSQLiteStatement fill(DB.get(), nullptr);
    fill.Prepare(
        u"CREATE TABLE t(i INTEGER, d REAL, s TEXT, b BLOB, t TEXT);"
        u"WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 100000) "
        u"INSERT INTO t SELECT n, n * 0.5, printf('%020d', n), randomblob(16), "
        u"strftime('%Y-%m-%d %H:%M:%f', 2451544.5 + n / 86.4) FROM c");
    do fill.Execute();
    while (fill.PrepareNextCommand());
  }
  ~TSQLiteFixture() {
    DB.reset();
    Lib.Unload();
  }
};

// Each iteration steps the prepared statement over all rows; ARow reads the current row and
// answers a number that keeps the reads from being optimised away.
template <class F>
void WrapperRows(benchmark::State& AState, TSQLiteStatement& AStmt, F ARow) {
  for (auto _ : AState) {
    int64_t sum = 0;
    AStmt.Execute();
    while (AStmt.Fetch()) sum += ARow();
    AStmt.Reset();
    benchmark::DoNotOptimize(sum);
  }
  AState.SetItemsProcessed(AState.iterations() * CSQLiteRows);
}

// The same with the engine's own calls.
template <class F>
void RawRows(benchmark::State& AState, TSQLiteFixture& AFixture, const char16_t* AQuery, F ARow) {
  sqlite3_stmt* h = nullptr;
  sqlite3_prepare16_v2(AFixture.DB->GetDBHandle(), AQuery, -1, &h, nullptr);
  for (auto _ : AState) {
    int64_t sum = 0;
    while (sqlite3_step(h) == SQLITE_ROW) sum += ARow(h);
    sqlite3_reset(h);
    benchmark::DoNotOptimize(sum);
  }
  sqlite3_finalize(h);
  AState.SetItemsProcessed(AState.iterations() * CSQLiteRows);
}

}  // namespace QuonixBench
