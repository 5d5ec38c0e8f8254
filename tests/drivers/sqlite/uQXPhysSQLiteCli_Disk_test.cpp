// The page codec seen from the disk: what reaches any file under a keyed connection, and files
// left by a writer killed in the middle of a transaction.
#include <sys/wait.h>
#include <unistd.h>

#include "RtlFiles.h"
#include "uQXPhysSQLiteCli_fixture.h"

namespace QuonixTest {
namespace {

// The recording VFS is made the default before the library loads, so the codec runs over it.
class SQLiteCodecDisk : public testing::Test {
 protected:
  void SetUp() override { Lib.Load(String(), String()); }
  void TearDown() override { Lib.Unload(); }

  TTestVfs Vfs;
  TSQLiteLib Lib{nullptr};
};

const char CMarker[] = "QX-PLAIN-MARKER";

// Rows holding the marker, a temporary table, a sort larger than the sorter's memory, an index
// build, a statement journal (a constrained update of pages an earlier statement of the
// transaction changed) and a VACUUM.
const char16_t* const CWorkload =
    u"PRAGMA cache_size = 16; PRAGMA synchronous = OFF;"
    u"CREATE TABLE t(id INTEGER PRIMARY KEY, s TEXT CHECK (length(s) > 0));"
    u"WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 2000) "
    u"INSERT INTO t SELECT n, printf('QX-PLAIN-MARKER %06d %.150c', n, 'x') FROM c;"
    u"CREATE TEMP TABLE tt AS SELECT * FROM t;"
    u"SELECT s || s || s || s AS w FROM t ORDER BY w DESC;"
    u"CREATE INDEX ts ON t(s);"
    u"BEGIN; UPDATE t SET s = s || 'a';"
    u"UPDATE t SET s = s || ' QX-PLAIN-MARKER' WHERE id % 2 = 0; COMMIT;"
    u"VACUUM;";

TEST_F(SQLiteCodecDisk, NoPlainTextReachesAnyFile) {
  // The recorder sees plain text where there is some.
  {
    TTempDir dir;
    Exec(*OpenKeyed(Lib, dir.File("plain.db"), String()), CWorkload);
    bool seen = false;
    for (const TTestVfs::TWrite& w : Vfs.Writes()) seen = seen || w.Bytes.find(CMarker) != std::string::npos;
    EXPECT_TRUE(seen);
  }
  for (const char16_t* journal : {u"DELETE", u"TRUNCATE", u"PERSIST", u"WAL"})
    for (const char16_t* temp : {u"MEMORY", u"FILE"}) {
      SCOPED_TRACE(Utf8Encode(String(journal) + u" " + temp));
      Vfs.Clear();
      TTempDir dir;
      auto db = OpenKeyed(Lib, dir.File("keyed.db"), u"aes-ctr-128:disk");
      Exec(*db, String(u"PRAGMA journal_mode = ") + journal + u"; PRAGMA temp_store = " + temp);
      Exec(*db, CWorkload);
      db.reset();
      for (const TTestVfs::TWrite& w : Vfs.Writes())
        ASSERT_EQ(w.Bytes.find(CMarker), std::string::npos) << "in a file opened with flags " << std::hex << w.Flags;
      // The workload wrote what it was meant to.
      EXPECT_TRUE(Vfs.Wrote(String(journal) == u"WAL" ? SQLITE_OPEN_WAL : SQLITE_OPEN_MAIN_JOURNAL));
      if (String(temp) == u"FILE") {
        EXPECT_TRUE(Vfs.Wrote(SQLITE_OPEN_TEMP_DB));       // the temporary table
        EXPECT_TRUE(Vfs.Wrote(SQLITE_OPEN_TEMP_JOURNAL));  // the sort
        EXPECT_TRUE(Vfs.Wrote(SQLITE_OPEN_SUBJOURNAL));    // the statement journal
      }
    }
}

// A child commits rows, then is killed by the VFS at a write of its next transaction (or of a
// checkpoint). The files it leaves refuse a missing or wrong key without change, and open with the
// right key: intact, with exactly the committed rows.
TEST_F(SQLiteCodecDisk, AWriterKilledMidTransactionLeavesTheCommittedRows) {
  struct TCase {
    const char16_t* Journal;
    int KillKind;
    int KillAt;
    bool Checkpoint;  // killed while the log is copied back, after the transaction committed
  };
  const TCase cases[] = {
      {u"DELETE", SQLITE_OPEN_MAIN_DB, 1, false},       {u"DELETE", SQLITE_OPEN_MAIN_DB, 40, false},
      {u"DELETE", SQLITE_OPEN_MAIN_JOURNAL, 25, false}, {u"WAL", SQLITE_OPEN_WAL, 30, false},
      {u"WAL", SQLITE_OPEN_MAIN_DB, 20, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(String(c.Journal)) + " kill at " + std::to_string(c.KillAt));
    TTempDir dir;
    const String file = dir.File("crash.db");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      try {
        auto db = OpenKeyed(Lib, file, u"aes-256:crash");
        Exec(*db, String(u"PRAGMA journal_mode = ") + c.Journal + u"; PRAGMA wal_autocheckpoint = 0;" +
                      u"CREATE TABLE t(id INTEGER PRIMARY KEY, s TEXT);"
                      u"WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 200) "
                      u"INSERT INTO t SELECT n, printf('%.300c', 'c') FROM c;");
        const String more =
            u"BEGIN; UPDATE t SET s = printf('%.300c', 'u');"
            u"WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 2000) "
            u"INSERT INTO t(s) SELECT printf('%.300c', 'n') FROM c; COMMIT;";
        if (!c.Checkpoint) Vfs.KillAt(c.KillKind, c.KillAt);
        Exec(*db, more);
        Vfs.KillAt(c.KillKind, c.KillAt);
        Exec(*db, u"PRAGMA wal_checkpoint(FULL)");
      } catch (...) {
        _exit(2);
      }
      _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child status " << status;
    const String side = file + (String(c.Journal) == u"WAL" ? u"-wal" : u"-journal");
    ASSERT_TRUE(FileExists(side));
    const TBytes db = ReadBytes(file), log = ReadBytes(side);
    for (const char16_t* key : {u"", u"aes-256:wrong"}) {
      TSQLiteDatabase refused(&Lib, nullptr, nullptr);
      refused.Open(file, TSQLiteDatabaseMode::smReadWrite, TSQLiteSharedCache::scPrivate);
      EXPECT_NE(NativeCode([&] {
                  if (*key) refused.Key(key);
                  QueryText(refused, u"SELECT count(*) FROM t");
                }),
                0);
      refused.Close();
      EXPECT_EQ(ReadBytes(file), db);
      EXPECT_EQ(ReadBytes(side), log);
    }
    auto reopened = OpenKeyed(Lib, file, u"aes-256:crash");
    EXPECT_EQ(QueryText(*reopened, u"PRAGMA integrity_check"), "ok");
    EXPECT_EQ(QueryText(*reopened, u"SELECT count(*) FROM t"), c.Checkpoint ? "2200" : "200");
    EXPECT_EQ(QueryText(*reopened, u"SELECT count(*) FROM t WHERE s = printf('%.300c', 'u')"),
              c.Checkpoint ? "200" : "0");
  }
}

}  // namespace
}  // namespace QuonixTest
