// Driver connections that meet on one file: a keyed file in the cache connections of one process
// share, many threads posting at once, and a connect while another process holds the write lock.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "uQXPhysSQLiteCli_fixture.h"
#include "uQXPhysSQLite_Command_fixture.h"

namespace QuonixTest {
namespace {

class SQLiteConcurrency : public SQLiteCommandTest {
 protected:
  // A connection on "test.db" (not opened) with the definition's extra parameters AParams.
  IPtr<IQXPhysConnection> Make(const String& AParams) {
    IPtr<IQXPhysConnection> conn;
    FManager->CreateConnection(
        u"DriverID=SQLite;Database=" + Dir.File("test.db") + (AParams.empty() ? u"" : u";" + AParams), conn, true);
    return conn;
  }
  static TSQLiteDatabase& DBOf(const IPtr<IQXPhysConnection>& AConn) {
    return *static_cast<TSQLiteDatabase*>(AConn->GetCliObj());
  }
};

// ---------------------------------------------------------------------------------------------
// A keyed file in a shared cache

TEST_F(SQLiteConcurrency, AKeyedCacheIsReadOnlyByConnectionsThatGaveTheKey) {
  struct TCase {
    const char* Name;
    bool OtherFirst;  // the second connection is open before the file is keyed (a new file)
    const char16_t* OtherParams;
    int Code;  // 0: the rows are read
  };
  const TCase cases[] = {
      {"no password, after the keyed connection", false, u"", 1603},
      {"no password, open before the file was keyed", true, u"", 1603},
      {"a wrong password", false, u"Password=wrong", 1603},
      {"the password", false, u"Password=secret", 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    DeleteFile(Dir.File("test.db"));
    IPtr<IQXPhysConnection> other = Make(c.OtherParams), keyed = Make(u"Password=secret");
    if (c.OtherFirst) other->Open();
    keyed->Open();
    Exec(DBOf(keyed), u"CREATE TABLE T (X TEXT); INSERT INTO T VALUES ('row')");
    std::string rows;
    EXPECT_EQ(QXCode([&] {
                if (!c.OtherFirst) other->Open();
                rows = QueryText(DBOf(other), u"SELECT X FROM T");
              }),
              c.Code);
    EXPECT_EQ(rows, c.Code == 0 ? "row" : "");
    // The keyed connection is not disturbed by the refused one.
    EXPECT_EQ(QueryText(DBOf(keyed), u"SELECT X FROM T"), "row");
  }
}

TEST_F(SQLiteConcurrency, AConnectionWithoutTheKeyGetsNothingOfASharedKeyedFile) {
  IPtr<IQXPhysConnection> keyed = Make(u"Password=secret");
  keyed->Open();
  TSQLiteDatabase& owner = DBOf(keyed);
  Exec(owner, u"CREATE TABLE T (X TEXT); INSERT INTO T VALUES ('row')");
  TSQLiteLib* lib = owner.GetLib();
  const String file = Dir.File("test.db");
  // A connection of the keyed file's cache, and one of a plain file that attaches it into the
  // same cache.
  auto shared = [&](const String& AFile) {
    auto db = std::make_unique<TSQLiteDatabase>(lib, nullptr, nullptr);
    db->Open(AFile, TSQLiteDatabaseMode::smReadWrite, TSQLiteSharedCache::scShared);
    return db;
  };
  auto attaching = [&] {
    auto db = std::make_unique<TSQLiteDatabase>(lib, nullptr, nullptr);
    db->Open(Dir.File("plain.db"), TSQLiteDatabaseMode::smCreate, TSQLiteSharedCache::scShared);
    return db;
  };
  struct TCase {
    const char* Name;
    std::function<void()> Action;
    int Code;
  };
  const TCase cases[] = {
      {"a query", [&] { QueryText(*shared(file), u"SELECT X FROM T"); }, 1603},
      {"a key of its own", [&] { shared(file)->ReKey(u"mine"); }, 1603},
      {"a backup",
       [&] {
         auto source = shared(file);
         TSQLiteDatabase copy(lib, nullptr, nullptr);
         copy.Open(Dir.File("copy.db"), TSQLiteDatabaseMode::smCreate, TSQLiteSharedCache::scPrivate);
         TSQLiteBackup backup(lib, &copy);
         backup.SetSourceDatabase(source.get());
         backup.Init();
         backup.Step();
       },
       1603},
      {"an attach without the key",
       [&] {
         auto db = attaching();
         Exec(*db, u"ATTACH DATABASE '" + file + u"' AS k");
         QueryText(*db, u"SELECT X FROM k.T");
       },
       1603},
      {"an attach with the key",
       [&] {
         auto db = attaching();
         db->Attach(file, u"k", u"secret");
         EXPECT_EQ(QueryText(*db, u"SELECT X FROM k.T"), "row");
       },
       0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(NativeCode(c.Action), c.Code);
    EXPECT_EQ(QueryText(owner, u"SELECT X FROM T"), "row");
  }
  EXPECT_EQ(owner.GetEncryption(), u"aes-256");
}

// ---------------------------------------------------------------------------------------------
// Many threads

TEST_F(SQLiteConcurrency, EightThreadsPostAtOnceThroughTheSharedCache) {
  constexpr int CThreads = 8, CPosts = 60;
  {
    IPtr<IQXPhysConnection> conn = Make(String());
    conn->Open();
    Exec(DBOf(conn), u"CREATE TABLE T (THREAD INTEGER, N INTEGER)");
  }
  std::atomic<int> failures{0}, connected{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < CThreads; ++t)
    workers.emplace_back([&, t] {
      try {
        IPtr<IQXPhysConnection> conn = Make(u"BusyTimeout=120000");
        conn->GetOptions()->GetUpdateOptions()->SetLockWait(true);
        conn->Open();
        // All post at once.
        ++connected;
        while (connected < CThreads) std::this_thread::yield();
        IPtr<IQXPhysCommand> cmd;
        conn->CreateCommand(cmd);
        cmd->SetCommandText(u"INSERT INTO T VALUES (" + IntToStr(t) + u", :N)");
        // Each post is a transaction of its own, as a table adapter's is: the write lock of the
        // shared cache is held from the first row to the commit.
        for (int n = 0; n < CPosts; ++n) {
          conn->GetTransaction()->StartTransaction();
          cmd->GetParams()->GetItems(0)->SetAsInteger(n);
          cmd->Execute(1, 0, true);
          conn->GetTransaction()->Commit();
        }
      } catch (const Exception& e) {
        ADD_FAILURE() << Utf8Encode(e.GetMessage());
        ++failures;
      }
    });
  for (auto& w : workers) w.join();
  EXPECT_EQ(failures, 0);
  IPtr<IQXPhysConnection> conn = Make(String());
  conn->Open();
  EXPECT_EQ(QueryText(DBOf(conn), u"SELECT count(*) FROM T"), std::to_string(CThreads * CPosts));
}

// ---------------------------------------------------------------------------------------------
// Another process

// A child process that holds the write lock of AFile (keyed with AKey when given) from the moment
// it writes to ALocked until it reads from ARelease. Exit code 0 when all went well.
pid_t HoldWriteLock(TSQLiteLib* ALib, const String& AFile, const String& AKey, int ALocked, int ARelease) {
  const pid_t child = fork();
  if (child != 0) return child;
  int rc = 2;
  try {
    TSQLiteDatabase db(ALib, nullptr, nullptr);
    db.Open(AFile, TSQLiteDatabaseMode::smReadWrite, TSQLiteSharedCache::scPrivate);
    if (!AKey.empty()) db.Key(AKey);
    Exec(db, u"BEGIN EXCLUSIVE; INSERT INTO T VALUES ('child')");
    char byte = 'l';
    if (write(ALocked, &byte, 1) == 1 && read(ARelease, &byte, 1) == 1) {
      Exec(db, u"COMMIT");
      rc = 0;
    }
  } catch (...) {
  }
  _exit(rc);
}

TEST_F(SQLiteConcurrency, ConnectWaitsForAnotherProcessesWriteLock) {
  struct TCase {
    const char* Name;
    const char16_t* Params;
    const char16_t* Key;
  };
  for (const TCase& c : {TCase{"plain", u"", u""}, TCase{"enciphered", u"Password=secret", u"secret"}}) {
    SCOPED_TRACE(c.Name);
    DeleteFile(Dir.File("test.db"));
    TSQLiteLib* lib = nullptr;
    {
      IPtr<IQXPhysConnection> conn = Make(c.Params);
      conn->Open();
      Exec(DBOf(conn), u"CREATE TABLE T (X TEXT); INSERT INTO T VALUES ('parent')");
      lib = DBOf(conn).GetLib();
    }
    int locked[2], release[2];
    ASSERT_EQ(pipe(locked), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t child = HoldWriteLock(lib, Dir.File("test.db"), c.Key, locked[1], release[0]);
    ASSERT_GT(child, 0);
    char byte = 0;
    ASSERT_EQ(read(locked[0], &byte, 1), 1) << "the child did not take the lock";
    // The lock goes a while after the connect began; the connect must wait for it, not fail.
    std::thread releaser([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      EXPECT_EQ(write(release[1], &byte, 1), 1);
    });
    IPtr<IQXPhysConnection> conn = Make(String(c.Params) + u";BusyTimeout=120000");
    EXPECT_NO_THROW(conn->Open());
    releaser.join();
    int status = -1;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int fd : {locked[0], locked[1], release[0], release[1]}) close(fd);
    if (conn->GetState() == TQXPhysConnectionState::csConnected) {
      EXPECT_EQ(QueryText(DBOf(conn), u"SELECT count(*) FROM T"), "2");
    }
  }
}

}  // namespace
}  // namespace QuonixTest
