// The page codec under threads: eight threads, each with a keyed file of its own, writing one
// shared keyed file through private caches and reading it through one shared cache.
#include <atomic>
#include <thread>

#include "uQXPhysSQLiteCli_fixture.h"

namespace QuonixTest {
namespace {

using SQLiteCodecThreads = TSQLiteTest;

// Each of eight threads runs five rounds, adding 20 rows per round to its own file and to the
// shared one. That gives 100 rows per own file and 8 * 5 * 20 = 800 in the shared file.
TEST_F(SQLiteCodecThreads, EightThreadsOnOwnAndSharedKeyedFiles) {
  TTempDir dir;
  const String shared = dir.File("shared.db");
  // The journal mode is stored in the file, so later connections find it in WAL, where readers and
  // a writer can overlap.
  Exec(*OpenKeyed(Lib, shared, u"aes-256:shared"),
       u"PRAGMA journal_mode = WAL; CREATE TABLE t(thread INTEGER, s TEXT)");
  const char16_t* const modes[] = {u"aes-128:", u"aes-ctr-192:", u"aes-ecb-256:", u""};
  // Keying reads the schema, so the busy timeout comes first.
  auto open = [&](const String& AFile, const String& AKey, TSQLiteDatabaseMode AMode, TSQLiteSharedCache ACache) {
    auto db = std::make_unique<TSQLiteDatabase>(&Lib, nullptr, nullptr);
    db->Open(AFile, AMode, ACache);
    db->SetBusyTimeout(10000);
    if (!AKey.empty()) db->Key(AKey);
    return db;
  };
  std::atomic<int> failures{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 8; ++t)
    workers.emplace_back([&, t] {
      try {
        // Threads 3 and 7 get no mode prefix, so their keys are just "3" and "7".
        const String own = dir.File("own" + std::to_string(t) + ".db"), key = modes[t % 4] + IntToStr(t);
        const String insert = u"INSERT INTO t SELECT " + IntToStr(t) +
                              u", printf('%.500c', 'x') FROM (WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL "
                              u"SELECT n + 1 FROM c WHERE n < 20) SELECT n FROM c)";
        Exec(*OpenKeyed(Lib, own, key), u"CREATE TABLE t(thread INTEGER, s TEXT)");
        for (int round = 0; round < 5; ++round) {
          Exec(*OpenKeyed(Lib, own, key), insert);
          auto writer =
              open(shared, u"aes-256:shared", TSQLiteDatabaseMode::smReadWrite, TSQLiteSharedCache::scPrivate);
          // IMMEDIATE takes the write lock at the start, so competing threads wait there under the
          // busy timeout.
          Exec(*writer, u"BEGIN IMMEDIATE; " + insert + u"; COMMIT");
          auto reader = open(shared, u"aes-256:shared", TSQLiteDatabaseMode::smReadOnly, TSQLiteSharedCache::scShared);
          // Other threads add rows too, so only a lower bound holds: after round 2 this thread
          // alone has committed 60.
          if (QueryText(*reader, u"SELECT count(*) >= " + IntToStr(20 * (round + 1)) + u" FROM t") != "1") ++failures;
        }
        if (QueryText(*OpenKeyed(Lib, own, key), u"SELECT count(*) FROM t") != "100") ++failures;
      } catch (const Exception& e) {
        // An exception leaving a thread's function would terminate the process.
        ADD_FAILURE() << Utf8Encode(e.GetMessage());
        ++failures;
      }
    });
  // The workers use this scope's locals by reference, so they must end first.
  for (auto& w : workers) w.join();
  EXPECT_EQ(failures, 0);
  auto check = OpenKeyed(Lib, shared, u"aes-256:shared");
  EXPECT_EQ(QueryText(*check, u"SELECT count(*) FROM t"), "800");
  EXPECT_EQ(QueryText(*check, u"PRAGMA integrity_check"), "ok");
}

}  // namespace
}  // namespace QuonixTest
