// The SQLite wrapper under threads: databases opened and closed on many threads against one
// library, and a long query interrupted from another thread; the library's extension list changing
// while other threads open databases.
#include <atomic>
#include <thread>

#include "uQXPhysSQLiteTestDoubles_fixture.h"

namespace QuonixTest {
namespace {

using SQLiteThreads = TSQLiteTest;

TEST_F(SQLiteThreads, EightThreadsOpenAndCloseWhileALongQueryIsInterrupted) {
  TTempDir dir;
  std::atomic<int> failures{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 8; ++t)
    workers.emplace_back([&, t] {
      try {
        for (int round = 0; round < 40; ++round) {
          TSQLiteDatabase db(&Lib, nullptr, nullptr);
          const String file = round % 2 ? String(u":memory:") : dir.File("thread" + std::to_string(t) + ".db");
          db.Open(file, TSQLiteDatabaseMode::smCreate, TSQLiteSharedCache::scPrivate);
          Exec(db, u"CREATE TABLE IF NOT EXISTS t(x); INSERT INTO t VALUES (1)");
          if (Lib.dbH2dbObj(db.GetDBHandle()) != &db) ++failures;
          if (QueryText(db, u"SELECT count(*) > 0 FROM t") != "1") ++failures;
          db.Close();
        }
      } catch (const Exception& e) {
        ADD_FAILURE() << Utf8Encode(e.GetMessage());
        ++failures;
      }
    });

  TSQLiteDatabase db(&Lib, nullptr, nullptr);
  db.Open(u":memory:", TSQLiteDatabaseMode::smCreate, TSQLiteSharedCache::scPrivate);
  std::atomic<bool> running{false}, done{false};
  TQXCommandExceptionKind kind = TQXCommandExceptionKind::ekOther;
  std::thread query([&] {
    running = true;
    try {
      QueryText(db, u"WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c) SELECT count(*) FROM c");
    } catch (const EQXDBEngineException& e) {
      kind = e.GetKind();
    }
    done = true;
  });
  while (!running) std::this_thread::yield();
  // An interrupt given before the statement starts is dropped by the engine: repeat until it ends.
  while (!done) {
    db.Interrupt();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  query.join();
  for (auto& w : workers) w.join();
  EXPECT_EQ(kind, TQXCommandExceptionKind::ekCmdAborted);
  EXPECT_EQ(failures, 0);
}

// The library's list changes while other threads open databases: objects leave and join it, and
// are handed back to it. The objects are made before and freed after: an object joins the list in
// its constructor and leaves it in its destructor, so meanwhile it is listed half made or half gone.
TEST_F(SQLiteThreads, TheExtensionListChangesWhileDatabasesOpen) {
  auto function = [&](const String& AName) {
    auto f = std::make_unique<TSQLiteFunction>(&Lib);
    f->SetName(AName);
    f->SetArgs(0);
    f->SetOnCalculate([](TSQLiteFunctionData*, TSQLiteInputs*, TSQLiteOutput* AOut, TObject*&) { AOut->SetAsInteger(7); });
    return f;
  };
  std::unique_ptr<TSQLiteFunction> kept = function(u"qx_kept");
  std::vector<std::unique_ptr<TSQLiteFunction>> moving;
  for (int i = 0; i < 8; ++i) moving.push_back(function(u"qx_f" + IntToStr(i)));
  // Handed-back objects stay alive while a database is open.
  TSQLiteDatabase open(&Lib, nullptr, nullptr);
  open.Open(u":memory:", TSQLiteDatabaseMode::smCreate, TSQLiteSharedCache::scPrivate);
  std::atomic<bool> done{false};
  std::atomic<int> failures{0};
  std::vector<std::thread> openers;
  for (int t = 0; t < 4; ++t)
    openers.emplace_back([&] {
      try {
        while (!done) {
          TSQLiteDatabase db(&Lib, nullptr, nullptr);
          db.Open(u":memory:", TSQLiteDatabaseMode::smCreate, TSQLiteSharedCache::scPrivate);
          if (QueryText(db, u"SELECT qx_kept()") != "7") ++failures;
        }
      } catch (const Exception& e) {
        ADD_FAILURE() << Utf8Encode(e.GetMessage());
        ++failures;
      }
    });
  for (int round = 0; round < 2000; ++round)
    for (auto& f : moving) {
      Lib.RemoveExtension(f.get());
      Lib.AddExtension(f.get());
    }
  for (auto& f : moving) Lib.ReleaseExtension(std::move(f));
  done = true;
  for (auto& o : openers) o.join();
  EXPECT_EQ(failures, 0);
  // Databases opened from now on have none of the handed-back objects.
  for (TSQLiteExtension* e : Lib.GetExtensionObjs()) EXPECT_FALSE(e->GetName().starts_with(u"qx_f"));
}

}  // namespace
}  // namespace QuonixTest
