// The SQLite service components: online backup (steps, keys, busy sources, a failing
// destination), validation (integrity check, sweep, analyze, hostile names), passwords and the
// extension components.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "RtlFiles.h"
#include "RtlObjText.h"
#include "uQXPhysSQLiteCli_fixture.h"
#include "uQXPhysSQLite_Service.h"
#include "uQXPhysSQLite_Service_fixture.h"

namespace QuonixTest {
namespace {

// Rows enough for some 60 pages.
constexpr const char* CFillSQL =
    "CREATE TABLE t(id INTEGER PRIMARY KEY, s TEXT);"
    "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 2000) "
    "INSERT INTO t SELECT n, printf('%.100c', 'x') FROM c;";
// The text an intact copy gives is "2000/2001000": 2000 rows, and 2000 * 2001 / 2 for the ids. The
// sum catches rows that have the right number but the wrong ids.
constexpr const char* CSumSQL = "SELECT count(*) || '/' || sum(id) FROM t";

// ---------------------------------------------------------------------------------------------
// Backup

class SQLiteBackupTest : public SQLiteServiceTest {
 protected:
  // A file filled by a driver connection keyed with AKey.
  String MakeSource(const std::string& AName, const String& AKey) {
    const String file = Dir.File(AName);
    // DB returns a reference into the connection, so the temporary pointer from Connect has to
    // last through Exec. It does, because a temporary lives to the end of the full statement.
    Exec(DB(Connect(file, {u"Password", AKey.c_str()})), Utf8ToString(CFillSQL));
    return file;
  }
  // ASQL's first value on AFile opened through the driver with AKey.
  std::string Query(const String& AFile, const String& AKey, const char* ASQL) {
    // Reading through a fresh connection with AKey tests two things at once: that the key fits the
    // file and that the content is there.
    return QueryText(DB(Connect(AFile, {u"Password", AKey.c_str()})), Utf8ToString(ASQL));
  }
};

// Each case copies a file of 2000 rows, then reads the copy back with the destination's key. The
// keys of source and destination are independent, so a copy can gain, change or lose its
// encryption on the way.
TEST_F(SQLiteBackupTest, CopiesByNameOrObjectWithKeysAndProgress) {
  struct Case {
    const char* What;
    const char16_t* SourceKey;
    const char16_t* DestKey;
    int PagesPerStep;
    // True hands over open database objects in place of file names and passwords.
    bool Objects;
  };
  const Case cases[] = {
      {"by name, one step", u"", u"", -1, false},
      {"by name, 10 pages a step", u"", u"", 10, false},
      {"keyed source into keyed destination", u"source-key", u"dest-key", 10, false},
      {"keyed source into a plain destination", u"source-key", u"", -1, false},
      {"open databases given", u"source-key", u"dest-key", 10, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // Numbered names give each case files of its own; a destination left by an earlier case under
    // another key would disturb the next one.
    const std::string name = std::to_string(++n);
    const String source = MakeSource("source" + name + ".db", c.SourceKey);
    const String dest = Dir.File("dest" + name + ".db");
    TQXSQLiteBackup backup;
    backup.SetDriverLink(Link.get());
    backup.SetPagesPerStep(c.PagesPerStep);
    // Declared outside the branch because the backup is given plain pointers: the objects must
    // still exist when Backup runs further down.
    std::unique_ptr<TSQLiteDatabase> sourceObj, destObj;
    if (c.Objects) {
      sourceObj = std::make_unique<TSQLiteDatabase>(Lib(), nullptr, nullptr);
      sourceObj->Open(source, TSQLiteDatabaseMode::smReadOnly, TSQLiteSharedCache::scPrivate);
      // The key follows Open directly, before the backup reads a page. The same order holds for
      // the destination.
      sourceObj->Key(c.SourceKey);
      destObj = std::make_unique<TSQLiteDatabase>(Lib(), nullptr, nullptr);
      destObj->Open(dest, TSQLiteDatabaseMode::smCreate, TSQLiteSharedCache::scPrivate);
      destObj->Key(c.DestKey);
      backup.SetDatabaseObj(sourceObj.get());
      backup.SetDestDatabaseObj(destObj.get());
    } else {
      backup.SetDatabase(source);
      backup.SetPassword(c.SourceKey);
      backup.SetDestDatabase(dest);
      backup.SetDestPassword(c.DestKey);
    }
    int steps = 0;
    // Joined with && at each call, so a single call with a zero counter leaves it false for the
    // rest of the case.
    bool countersRunning = true;
    backup.SetOnProgress([&](TQXPhysDriverService* ASender, const String& AMessage) {
      EXPECT_EQ(ASender, &backup);
      EXPECT_EQ(AMessage, u"");
      // Progress is expected between two steps, when pages are still left to copy, hence a
      // remaining count above zero even at the last call.
      countersRunning = countersRunning && backup.GetPageCount() > 0 && backup.GetRemaining() > 0;
      ++steps;
    });
    backup.Backup();
    // Compares two truths: with 10 pages a step the callback must have run, with -1 the copy is
    // one step and it must not have run at all.
    EXPECT_EQ(steps > 0, c.PagesPerStep > 0) << "progress between steps only";
    EXPECT_TRUE(countersRunning);
    EXPECT_EQ(backup.GetPageCount(), 0) << "no backup outside Backup";
    // Both handles are given up before the copy is read, so the queries below see what reached the
    // file. Resetting the empty pointers of the cases by name does nothing.
    sourceObj.reset();
    destObj.reset();
    EXPECT_EQ(Query(dest, c.DestKey, CSumSQL), "2000/2001000");
    EXPECT_EQ(Query(dest, c.DestKey, "PRAGMA integrity_check"), "ok");
    // The engine alone has no key, so it must fail to recognise an encrypted copy. Without this
    // check a copy that was written in plain could go unnoticed.
    if (*c.DestKey) {
      EXPECT_EQ(RawQuery(dest, CSumSQL), "<error: file is not a database>");
    }
  }
}

// Another connection holds the source's exclusive lock and lets it go after a while: the backup
// waits for it only under WaitForLocks and only until BusyTimeout.
TEST_F(SQLiteBackupTest, BusySourceIsRetriedUntilTheBusyTimeoutOnlyUnderWaitForLocks) {
  // The expected code has two parts: the library's own code before the slash and the low byte of
  // the engine's code after it, where 5 is SQLITE_BUSY.
  struct Case {
    const char* What;
    bool WaitForLocks;
    int BusyTimeout;
    bool Released;  // the lock goes after 300 ms
    const char* Raised;
  };
  // The third case pairs a long timeout with WaitForLocks off. Had the backup waited, the lock
  // would have gone after 300 ms and the result would be "none", so "1600/5" proves that it did
  // not wait. In the second case the lock outlasts the backup, so waiting cannot succeed.
  const Case cases[] = {
      {"waits until the lock goes", true, 20000, true, "none"},
      {"gives up after the busy timeout", true, 300, false, "1600/5"},
      {"without WaitForLocks fails at once", false, 20000, true, "1600/5"},
  };
  const String source = MakeSource("source.db", String());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    sqlite3* locker = nullptr;
    ASSERT_EQ(sqlite3_open(Utf8Encode(source).c_str(), &locker), SQLITE_OK);
    // An exclusive transaction also shuts out readers when the file uses a rollback journal. Both
    // asserts stand before the thread is started, because leaving the test with a joinable thread
    // would end the whole program.
    ASSERT_EQ(sqlite3_exec(locker, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    // Written by the test and read by the thread, hence atomic.
    std::atomic<bool> done{false};
    // Holds the lock for up to 300 ms, looking every 5 ms whether the backup has already ended, so
    // a case that fails at once does not cost the full time. The thread uses the locker's handle,
    // which the test leaves alone until the join.
    std::thread release([&] {
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
      while (!done && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (c.Released) sqlite3_exec(locker, "COMMIT", nullptr, nullptr, nullptr);
    });
    TQXSQLiteBackup backup;
    backup.SetDriverLink(Link.get());
    backup.SetDatabase(source);
    backup.SetDestDatabase(Dir.File("dest.db"));
    backup.SetWaitForLocks(c.WaitForLocks);
    backup.SetBusyTimeout(c.BusyTimeout);
    EXPECT_EQ(RaisedCode([&] { backup.Backup(); }), c.Raised);
    // The order matters: the flag lets the thread finish early, the join ends its use of the
    // handle, and then the handle can be rolled back and closed here.
    done = true;
    release.join();
    // Ends the transaction of the case that was not released. After a COMMIT there is no
    // transaction left and the call merely returns an error, which is ignored.
    sqlite3_exec(locker, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(locker);
    // The destination's content is checked after a success alone; nothing is claimed about the
    // file after a backup that raised.
    if (std::string(c.Raised) == "none") {
      EXPECT_EQ(RawQuery(Dir.File("dest.db"), CSumSQL), "2000/2001000");
    }
  }
}

// A write to the destination fails in the middle of the copy: the failure surfaces with the
// engine's text for it, whatever message the destination connection was left with.
TEST_F(SQLiteBackupTest, DestinationWriteFailureRaises) {
  const String source = MakeSource("source.db", String());
  // Declared ahead of the handle opened with the name "qx-test", so it is destroyed after that
  // handle is closed at the end of the test.
  TTestVfs vfs;
  sqlite3* handle = nullptr;
  ASSERT_EQ(sqlite3_open_v2(Utf8Encode(Dir.File("dest.db")).c_str(), &handle,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, "qx-test"),
            SQLITE_OK);
  {
    // The wrapper works on a handle that the test opened and closes itself. The inner block ends
    // the wrapper's life before sqlite3_close gets the handle.
    TSQLiteDatabase dest(Lib(), nullptr, nullptr, handle);
    vfs.FailAt(SQLITE_OPEN_MAIN_DB, 3);
    // Covers the copy in a single step and the copy in steps of 10 pages, on the same destination
    // connection. The second pass therefore starts with whatever the first failure left on it.
    for (int pages : {-1, 10}) {
      SCOPED_TRACE(pages);
      TQXSQLiteBackup backup;
      backup.SetDriverLink(Link.get());
      backup.SetDatabase(source);
      backup.SetDestDatabaseObj(&dest);
      backup.SetPagesPerStep(pages);
      // Caught by hand instead of through RaisedCode, since the message is compared as well as the
      // code.
      try {
        backup.Backup();
        ADD_FAILURE() << "the failed write passed for a complete backup";
      } catch (const ESQLiteNativeException& e) {
        // The mask reduces an extended result code to its primary one: SQLITE_IOERR_WRITE is 778,
        // and 778 & 0xFF is 10, SQLITE_IOERR.
        EXPECT_EQ(e.GetErrors(0)->GetErrorCode() & 0xFF, SQLITE_IOERR);
        EXPECT_EQ(Utf8Encode(e.GetMessage()), "[Quonix][Phys][SQLite] ERROR: disk I/O error");
      }
      // Sets a failure again for the next pass, so the stepwise copy meets one too.
      vfs.FailAt(SQLITE_OPEN_MAIN_DB, 5);
    }
  }
  sqlite3_close(handle);
}

// ---------------------------------------------------------------------------------------------
// Validate

class SQLiteValidateTest : public SQLiteServiceTest {
 protected:
  // A file whose index was declared over another column than the one it was built from: its
  // entries miss every row, which only a check of indexes against their tables finds.
  String MakeDamaged() {
    const String file = Dir.File("damaged.db");
    // The index holds the values 1, 2, 3 of x, while its changed declaration makes a check look
    // for 10, 20, 30 of y. writable_schema is what permits the UPDATE of sqlite_master.
    // Connections opened later read the changed text from the file.
    RawQuery(file,
             "CREATE TABLE a(x, y); CREATE INDEX ia ON a(x); INSERT INTO a VALUES (1, 10), (2, 20), (3, 30);"
             "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = 'CREATE INDEX ia ON a(y)' WHERE name = 'ia'");
    return file;
  }
  std::unique_ptr<TQXSQLiteValidate> Validate(const String& AFile) {
    auto v = std::make_unique<TQXSQLiteValidate>();
    v->SetDriverLink(Link.get());
    v->SetDatabase(AFile);
    // The callback captures the fixture and appends to Problems. Nothing here empties that list,
    // so a test that counts problems over several runs has to clear it first.
    v->SetOnProgress(
        [this](TQXPhysDriverService*, const String& AMessage) { Problems.push_back(Utf8Encode(AMessage)); });
    return v;
  }
  std::vector<std::string> Problems;
};

TEST_F(SQLiteValidateTest, CheckOnlyReportsTheProblemsOfADamagedFile) {
  const String healthy = Dir.File("healthy.db");
  RawQuery(healthy, CFillSQL);
  // The index gives the check 2000 entries to compare with their rows, so the healthy case
  // exercises the same comparison that fails on the damaged file.
  RawQuery(healthy, "CREATE INDEX ts ON t(s)");
  const String damaged = MakeDamaged();
  struct Case {
    const char* What;
    String File;
    TQXSQLiteValidateOptions Options;
    int MaxErrors;
    bool Status;
    // A range instead of an exact count, as the number of lines the engine reports for one damage
    // is not the point.
    size_t MinProblems, MaxProblems;
  };
  const TQXSQLiteValidateOptions indexes{TQXSQLiteValidateOption::voCheckIndexes};
  // The damaged file appears three times: with the index check it must yield at least two
  // problems, with a limit of 1 exactly one, and without the option it must pass. The last case
  // shows that the option really changes the kind of check.
  const Case cases[] = {
      {"a healthy file", healthy, indexes, -1, true, 0, 0},
      {"a damaged file", damaged, indexes, -1, false, 2, 100},
      {"at most one problem", damaged, indexes, 1, false, 1, 1},
      {"the quick form does not compare indexes with their tables", damaged, {}, -1, true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Problems.clear();
    auto v = Validate(c.File);
    v->SetOptions(c.Options);
    v->SetMaxErrors(c.MaxErrors);
    // Must come before the size checks, since Problems is filled by callbacks during this call.
    EXPECT_EQ(v->CheckOnly(), c.Status);
    EXPECT_GE(Problems.size(), c.MinProblems);
    EXPECT_LE(Problems.size(), c.MaxProblems);
    // Each message has to name the damaged index, so a line that reports no problem cannot be
    // counted as one.
    for (const std::string& p : Problems) EXPECT_NE(p.find("index ia"), std::string::npos) << p;
  }
}

TEST_F(SQLiteValidateTest, SweepAndAnalyzeQuoteWhatTheyAreGiven) {
  const String file = Dir.File("analyze.db");
  // The second table is named odd "name, with a blank and a quote; inside a quoted SQL name the
  // quote is doubled. ANALYZE records its results in sqlite_stat1 under the table's name, which
  // later tells what was analyzed.
  RawQuery(file,
           "CREATE TABLE t(x); CREATE INDEX tx ON t(x); CREATE TABLE \"odd \"\"name\"(y); CREATE INDEX oy ON "
           "\"odd \"\"name\"(y); INSERT INTO t VALUES (1), (2); INSERT INTO \"odd \"\"name\" VALUES (3);");
  struct Case {
    const char16_t* Table;
    const char* Raised;
    const char* Analyzed;
  };
  // A bare name is taken whole and quoted, while main.t and main."odd ""name" are read as schema
  // and table. The last two texts must become one name that no table has: the engine answers
  // SQLITE_ERROR, the 1 after the slash, and sqlite_stat1 is not created.
  const Case cases[] = {
      {u"", "none", "odd \"name,t"},
      {u"t", "none", "t"},
      {u"main.t", "none", "t"},
      {u"odd \"name", "none", "odd \"name"},
      {u"main.\"odd \"\"name\"", "none", "odd \"name"},
      {u"t; DROP TABLE t", "1600/1", "<error: no such table: sqlite_stat1>"},
      {u"x\"; DROP TABLE t; --", "1600/1", "<error: no such table: sqlite_stat1>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.Table));
    // Removes the statistics of the previous case, which would otherwise be reported as this
    // one's.
    RawQuery(file, "DROP TABLE IF EXISTS sqlite_stat1");
    auto v = Validate(file);
    EXPECT_EQ(RaisedCode([&] { v->Analyze(c.Table, u"ignored"); }), c.Raised);
    // DISTINCT folds several statistics rows of one table into one name, and the inner ORDER BY
    // fixes the order in which the names are joined.
    EXPECT_EQ(RawQuery(file, "SELECT group_concat(tbl) FROM (SELECT DISTINCT tbl FROM sqlite_stat1 ORDER BY tbl)"),
              c.Analyzed);
    // The two rows must survive each case; a DROP TABLE that got out of its quotes would turn this
    // into an error.
    EXPECT_EQ(RawQuery(file, "SELECT count(*) FROM t"), "2");
  }

  // The cross join makes 3 * 3 = 9 rows of 1000 characters, which the DELETE then removes together
  // with the first two. Without auto-vacuum the freed pages stay in the file, so there is
  // something for Sweep to give back.
  RawQuery(file,
           "INSERT INTO t SELECT printf('%.1000c', 'x') FROM (SELECT 1 UNION SELECT 2 UNION SELECT 3) "
           "JOIN (SELECT 1 UNION SELECT 2 UNION SELECT 3); DELETE FROM t");
  const int64_t before = FileSize(file);
  Validate(file)->Sweep();
  EXPECT_LT(FileSize(file), before);
}

// A path and a password holding ";" and "=" stay the one value they are: the right file is
// checked with the right key, no key of the value's text is applied.
TEST_F(SQLiteValidateTest, HostilePathAndPasswordStayOneParameterEach) {
  struct Case {
    const char* What;
    const char* FileName;
    const char16_t* Password;
  };
  const Case cases[] = {
      {"path with a pragma", "x;SQLiteAdvanced=user_version=7.db", u""},
      {"password that strips the key", "keyed.db", u"pw;NewPassword="},
      {"password that runs a pragma", "keyed2.db", u"pw;SQLiteAdvanced=user_version=7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const String file = Dir.File(c.FileName);
    // Connect stores path and password under separate keys of the definition, so this makes the
    // file under its literal name and password. The component must then find the same file with
    // the same key.
    Exec(DB(Connect(file, {u"Password", c.Password})), u"CREATE TABLE t(x); INSERT INTO t VALUES (1)");
    auto v = Validate(file);
    v->SetPassword(c.Password);
    EXPECT_TRUE(v->CheckOnly());
    EXPECT_EQ(QueryText(DB(Connect(file, {u"Password", c.Password})), u"PRAGMA user_version"), "0");
    // Still unreadable for the engine alone, so the check has not stripped the encryption.
    if (*c.Password) {
      EXPECT_EQ(RawQuery(file, "SELECT count(*) FROM t"), "<error: file is not a database>");
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Security

class SQLiteSecurityTest : public SQLiteServiceTest {
 protected:
  // Exposes the definition that a run would connect with.
  class TProbe : public TQXSQLiteSecurity {
   public:
    using TQXSQLiteSecurity::MakeConnectionDef;
    using TQXSQLiteSecurity::TQXSQLiteSecurity;
  };
};

// The steps share one file and build on each other: plain, then aes-256, then aes-ctr-128, then
// plain again. They cannot be reordered.
TEST_F(SQLiteSecurityTest, PasswordsAreSetChangedRemovedAndTold) {
  const String file = Dir.File("secure.db");
  RawQuery(file, CFillSQL);
  TQXSQLiteSecurity security;
  security.SetDriverLink(Link.get());
  security.SetDatabase(file);
  // Tells three states apart: a plain file, an encrypted one that the password does not open, and
  // one that it opens, for which the algorithm's name is returned. The password it sets stays in
  // the component for the next operation.
  auto check = [&](const char16_t* APassword) {
    security.SetPassword(String(APassword));
    return Utf8Encode(security.CheckEncryption());
  };
  EXPECT_EQ(check(u""), "<unencrypted>");
  EXPECT_EQ(check(u"any"), "<unencrypted>") << "a password on a plain file";

  security.SetPassword(String(u"secret"));
  // The overload without an argument encrypts the file with the password stored by the line above.
  security.SetPassword();
  EXPECT_EQ(RawQuery(file, CSumSQL), "<error: file is not a database>");
  EXPECT_EQ(check(u"wrong"), "<encrypted>");
  EXPECT_EQ(check(u""), "<encrypted>");
  EXPECT_EQ(check(u"secret"), "aes-256");

  security.SetToPassword(u"aes-ctr-128:other");
  // The current password is the one left by the last check, "secret". A check with a wrong
  // password just before this call would make the change fail.
  security.ChangePassword();
  EXPECT_EQ(check(u"secret"), "<encrypted>");
  // The part before the colon selects the algorithm; the plain "secret" above gave aes-256.
  EXPECT_EQ(check(u"aes-ctr-128:other"), "aes-ctr-128");

  // Again relies on the preceding check having left the valid password in the component.
  security.RemovePassword();
  EXPECT_EQ(check(u""), "<unencrypted>");
  // The rows are the original ones after being encrypted, encrypted anew and decrypted.
  EXPECT_EQ(RawQuery(file, CSumSQL), "2000/2001000");
}

// The cache for a password change is the file's size plus a tenth, in 1 KB units, when that is
// above 10000; never for a mere check.
TEST_F(SQLiteSecurityTest, LargeCacheFollowsTheFileSize) {
  struct Case {
    int64_t Size;  // -1: no file
    bool Option;
    TQXSQLiteSecurityAction Action;
    const char16_t* CacheSize;
  };
  using A = TQXSQLiteSecurityAction;
  // 20 << 20 bytes are 20480 KB, plus 2048 makes 22528. 9 << 20 bytes are 9216 KB, plus 921 makes
  // 10137, just above the limit. 9000000 bytes are 8789 KB, plus 878 makes 9667, so no cache size
  // is set.
  const Case cases[] = {
      {20 << 20, true, A::saSetPassword, u"22528"},    {20 << 20, true, A::saChangePassword, u"22528"},
      {20 << 20, true, A::saRemovePassword, u"22528"}, {20 << 20, true, A::saCheckEncryption, u""},
      {20 << 20, false, A::saSetPassword, u""},        {9 << 20, true, A::saSetPassword, u"10137"},
      {9000000, true, A::saSetPassword, u""},          {-1, true, A::saSetPassword, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Size);
    SCOPED_TRACE(Ord(c.Action));
    const String file = Dir.File("large.db");
    // A sparse file of the size: only its size is read.
    ::unlink(Utf8Encode(file).c_str());
    // truncate needs a file that exists, and opening with the engine creates an empty one. A size
    // of -1 skips this and leaves the path without a file.
    if (c.Size >= 0) {
      RawQuery(file, "");
      ASSERT_EQ(::truncate(Utf8Encode(file).c_str(), c.Size), 0);
    }
    TProbe probe;
    probe.SetDriverLink(Link.get());
    probe.SetDatabase(file);
    if (c.Option) probe.SetOptions({TQXSQLiteSecurityOption::soSetLargeCache});
    // Looks at the definition alone; no connection is opened with it.
    EXPECT_EQ(probe.MakeConnectionDef(c.Action)->GetAsString(u"CacheSize"), c.CacheSize);
  }
}

// ---------------------------------------------------------------------------------------------
// Extension components

class SQLiteExtensionTest : public SQLiteServiceTest {
 protected:
  String File() const { return Dir.File("ext.db"); }
  // Opens a connection for each query, so the result depends on the components active at that
  // moment. Engine errors become text in the form RawQuery uses; other exceptions pass through and
  // fail the test.
  std::string Query(const char* ASQL) {
    try {
      return QueryText(DB(Connect(File())), Utf8ToString(ASQL));
    } catch (const ESQLiteNativeException& e) {
      return "<error: " + Utf8Encode(e.GetErrors(0)->GetMessage()) + ">";
    }
  }
};

// Four kinds of component run through the same cycle: activate, query on a new connection,
// deactivate, query on another new connection. The inactive result must be the engine's own error
// for an unknown name.
TEST_F(SQLiteExtensionTest, ActiveComponentsReachConnectionsOpenedAfterwards) {
  TQXSQLiteFunction func;
  func.SetDriverLink(Link.get());
  func.SetFunctionName(u"TWICE");
  func.SetArgumentsCount(1);
  // With the arguments count set to 1, the engine accepts calls with one argument, so item 0 is
  // there to be read.
  func.SetOnCalculate([](TSQLiteFunctionData*, TSQLiteInputs* AInputs, TSQLiteOutput* AOutput, TObject*&) {
    AOutput->SetAsInteger(2 * AInputs->GetItems(0)->GetAsInteger());
  });

  TQXSQLiteCollation nocase;
  nocase.SetDriverLink(Link.get());
  nocase.SetCollationName(u"LOCALE_NOCASE");
  nocase.SetFlags({TQXSQLiteCollationFlag::sfIgnoreCase});

  TQXSQLiteCollation reversed;
  reversed.SetDriverLink(Link.get());
  reversed.SetCollationName(u"REVERSED");
  reversed.SetCollationKind(TQXSQLiteCollationKind::scCustomUTF8);
  TObject* sender = nullptr;
  // The strings come with lengths, so they are compared as views of that many bytes and not as
  // terminated text. Negating the result turns the order round: "a" against "c" compares below
  // zero and is reported as above.
  reversed.SetOnCompare(
      [&](TObject* ASender, int ALen1, const void* AStr1, int ALen2, const void* AStr2, int& AResult) {
        sender = ASender;
        AResult = -std::string_view(static_cast<const char*>(AStr1), ALen1)
                       .compare(std::string_view(static_cast<const char*>(AStr2), ALen2));
      });

  TQXSQLiteRTree within;
  within.SetDriverLink(Link.get());
  within.SetRTreeName(u"within");
  // The first two coordinates are a row's lower and upper bound. With within(0, 5) the row from 0
  // to 2 fits, while the row from 1 to 9 fails because 9 is above 5.
  within.SetOnCalculate([](TSQLiteRTreeData*, const std::vector<double>& AParams, const std::vector<double>& ACols,
                           bool& AResult) { AResult = ACols[0] >= AParams[0] && ACols[1] <= AParams[1]; });

  struct Case {
    const char* What;
    TQXSQLiteExtensionService* Component;
    const char* SQL;
    const char* Active;
    const char* Inactive;
  };
  const Case cases[] = {
      {"function", &func, "SELECT TWICE(21)", "42", "<error: no such function: TWICE>"},
      {"locale collation", &nocase, "SELECT 'abc' = 'ABC' COLLATE LOCALE_NOCASE", "1",
       "<error: no such collation sequence: LOCALE_NOCASE>"},
      {"own collation", &reversed,
       "SELECT group_concat(v) FROM (SELECT v FROM (SELECT 'a' v UNION SELECT 'c' UNION SELECT 'b') ORDER BY v "
       "COLLATE REVERSED)",
       "c,b,a", "<error: no such collation sequence: REVERSED>"},
      {"geometry", &within, "SELECT group_concat(id) FROM r WHERE id MATCH within(0, 5)", "1",
       "<error: no such function: within>"},
  };
  // The table is made before any component is active; the geometry function is needed for the
  // MATCH and not for the table itself.
  Exec(DB(Connect(File())),
       u"CREATE VIRTUAL TABLE r USING rtree(id, x0, x1); INSERT INTO r VALUES (1, 0, 2), (2, 1, 9)");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    c.Component->SetActive(true);
    EXPECT_EQ(Query(c.SQL), c.Active);
    // Deactivated before the next case starts, so no case can pass with the help of another
    // component.
    c.Component->SetActive(false);
    EXPECT_EQ(Query(c.SQL), c.Inactive);
  }
  // The handler received the component itself as sender, which also proves that the sort really
  // called it.
  EXPECT_EQ(sender, &reversed);

  // A setting that changes deactivates.
  func.SetActive(true);
  // The name is the one it already has: assigning it is enough to deactivate the component.
  func.SetFunctionName(u"TWICE");
  EXPECT_FALSE(func.GetActive());
  EXPECT_EQ(Query("SELECT TWICE(1)"), "<error: no such function: TWICE>");
  // Activated before the driver loads, it installs when the driver loads.
  FManager->Close();
  func.SetActive(true);
  FManager->Open();
  // The result also shows that the component kept its name and handler while it was inactive and
  // the manager closed.
  EXPECT_EQ(Query("SELECT TWICE(4)"), "8");
}

// A collation, function or geometry leaves with its component while connections that got it are
// open: those keep it, working; connections opened afterwards do without.
TEST_F(SQLiteExtensionTest, DeactivatingKeepsOpenConnectionsWorking) {
  TQXSQLiteCollation coll;
  coll.SetDriverLink(Link.get());
  coll.SetCollationName(u"BYLEN");
  coll.SetCollationKind(TQXSQLiteCollationKind::scCustomUTF16);
  // The sign of the result is all that a sort needs, so it does not matter in which unit the two
  // lengths are given.
  coll.SetOnCompare(
      [](TObject*, int ALen1, const void*, int ALen2, const void*, int& AResult) { AResult = ALen1 - ALen2; });
  TQXSQLiteFunction func;
  func.SetDriverLink(Link.get());
  func.SetFunctionName(u"ONE");
  func.SetOnCalculate(
      [](TSQLiteFunctionData*, TSQLiteInputs*, TSQLiteOutput* AOutput, TObject*&) { AOutput->SetAsInteger(1); });
  // A first connection, dropped at once, so the components are activated after the driver has been
  // in use and not before.
  Connect(File());
  coll.SetActive(true);
  func.SetActive(true);
  // Opened while both components are active and held to the end of the test: this is the
  // connection that must keep them.
  IPtr<IQXPhysConnection> open = Connect(File());
  const String sql =
      u"SELECT group_concat(v) || ONE() FROM (SELECT v FROM (SELECT 'ccc' v UNION SELECT 'a' UNION "
      u"SELECT 'bb') ORDER BY v COLLATE BYLEN)";
  // Sorting by length gives a, bb, ccc, and ONE() appends the 1. Run before the deactivation, it
  // shows that the later result is unchanged and not merely free of errors.
  EXPECT_EQ(QueryText(DB(open), sql), "a,bb,ccc1");
  coll.SetActive(false);
  func.SetActive(false);
  EXPECT_EQ(QueryText(DB(open), sql), "a,bb,ccc1");
  EXPECT_EQ(Query("SELECT 'a' < 'b' COLLATE BYLEN"), "<error: no such collation sequence: BYLEN>");
}

// Published settings go to the object text when they differ from their defaults; passwords never.
TEST_F(SQLiteExtensionTest, ObjectTextKeepsSettingsButNoPasswords) {
  TQXSQLiteBackup backup;
  // A written property would appear as a name, " = " and a value, so the absence of that separator
  // means that no property was written.
  EXPECT_EQ(ObjectToText(&backup).find(u" = "), String::npos) << "defaults are not written";
  // The values set here have to differ from the defaults. A default would be left out of the text,
  // and a fresh copy would hold it anyway, which proves nothing.
  backup.SetPagesPerStep(10);
  backup.SetWaitForLocks(false);
  backup.SetDestMode(TSQLiteDatabaseMode::smReadWrite);
  backup.SetPassword(u"secret");
  backup.SetDestPassword(u"secret");
  const String text = ObjectToText(&backup);
  // Searches for the value and not for a property name, so it covers both passwords under whatever
  // name they might be written.
  EXPECT_EQ(text.find(u"secret"), String::npos) << Utf8Encode(text);
  TQXSQLiteBackup copy;
  ReadObjectText(text, &copy);
  EXPECT_EQ(copy.GetPagesPerStep(), 10);
  EXPECT_FALSE(copy.GetWaitForLocks());
  EXPECT_EQ(copy.GetDestMode(), TSQLiteDatabaseMode::smReadWrite);

  TQXSQLiteCollation coll;
  // Takes a property that holds a set of two flags, and a number, through the text and back.
  coll.SetFlags({TQXSQLiteCollationFlag::sfIgnoreCase, TQXSQLiteCollationFlag::sfDigitAsNumbers});
  coll.SetLocale(0x0409);
  TQXSQLiteCollation collCopy;
  ReadObjectText(ObjectToText(&coll), &collCopy);
  EXPECT_EQ(collCopy.GetFlags(), coll.GetFlags());
  EXPECT_EQ(collCopy.GetLocale(), 0x0409u);
}

}  // namespace
}  // namespace QuonixTest
