// Enciphered SQLite files changed from outside, opened with their key and read through: the codec
// and the engine may only raise the driver's coded native errors; nothing may crash, read past a
// buffer or hand out a page that did not decipher.
//
// An input is a change list over one of three seed databases (authenticated, counter and
// codebook mode) made at start-up: byte 0 picks the seed, byte 1 how many pages to cut from the
// end, then records of a 3-byte little-endian offset and a byte to xor there.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "RtlString.h"
#include "uQXPhysSQLiteWrapper.h"

using namespace Quonix;

namespace {

const char16_t* const CKeys[] = {u"aes-128:fuzz", u"aes-ctr-256:fuzz", u"aes-ecb-192:fuzz"};
constexpr int CPageSize = 1024;

struct TState {
  TSQLiteLib Lib{nullptr};
  std::string Dir;
  TBytes Seeds[3];

  TState() {
    Lib.Load(String(), String());
    Dir = (std::filesystem::temp_directory_path() / ("qx_codec_fuzz_" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(Dir);
    for (int i = 0; i < 3; ++i) {
      const std::string file = Dir + "/seed" + std::to_string(i) + ".db";
      {
        TSQLiteDatabase db(&Lib, nullptr, nullptr);
        db.Open(Utf8ToString(file), TSQLiteDatabaseMode::smCreate, TSQLiteSharedCache::scPrivate);
        db.Key(CKeys[i]);
        Run(db,
            u"PRAGMA page_size = 1024; CREATE TABLE t(id INTEGER PRIMARY KEY, s TEXT, b BLOB); "
            u"CREATE INDEX ts ON t(s); WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c "
            u"WHERE n < 40) INSERT INTO t SELECT n, printf('row %d', n), zeroblob(n * 60) FROM c");
      }
      std::ifstream in(file, std::ios::binary);
      Seeds[i].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  ~TState() {
    Lib.Unload();
    std::filesystem::remove_all(Dir);
  }

  static void Run(TSQLiteDatabase& ADB, const String& ASQL) {
    TSQLiteStatement stmt(&ADB, nullptr);
    stmt.Prepare(ASQL);
    do {
      if (!stmt.GetStmtHandle()) continue;
      stmt.Execute();
      while (stmt.Fetch()) {
      }
    } while (stmt.PrepareNextCommand());
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  static TState state;
  if (ASize < 2) return 0;
  const int seed = AData[0] % 3;
  TBytes file = state.Seeds[seed];
  file.resize(file.size() - (AData[1] % 4) * CPageSize);
  for (size_t i = 2; i + 4 <= ASize; i += 4) {
    const size_t offset = (AData[i] | AData[i + 1] << 8 | AData[i + 2] << 16) % file.size();
    file[offset] ^= AData[i + 3];
  }
  const std::string name = state.Dir + "/input.db";
  {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  }
  try {
    TSQLiteDatabase db(&state.Lib, nullptr, nullptr);
    db.Open(Utf8ToString(name), TSQLiteDatabaseMode::smReadWrite, TSQLiteSharedCache::scPrivate);
    db.Key(CKeys[seed]);
    TState::Run(db, u"SELECT * FROM t; SELECT s FROM t ORDER BY s; PRAGMA integrity_check; "
                    u"UPDATE t SET s = s || 'x' WHERE id % 7 = 0");
  } catch (const ESQLiteNativeException&) {
    // a coded error: what damage may cause
  }
  return 0;
}
