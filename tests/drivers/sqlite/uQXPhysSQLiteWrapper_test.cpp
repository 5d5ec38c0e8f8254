// The SQLite wrapper: loading the system engine, databases, engine errors, extension libraries,
// hooks and tracing.
#include <sqlite3.h>

#include <cstring>

#include "RtlFiles.h"
#include "uQXPhysSQLiteTestDoubles_fixture.h"
#include "uQXStanStorage.h"

namespace QuonixTest {
namespace {

// =============================================================================================
// The library

TEST(SQLiteLib, LoadsTheSystemEngineByDefaultAndFromAVendorFolder) {
  // A library object without the fixture, because this test does the loading and unloading itself.
  TSQLiteLib lib(nullptr);
  String folder;
  // The first round takes the engine found by default and remembers its folder. The second loads
  // it from exactly that folder by file name, which takes the vendor path without a fixed
  // directory in the test.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    if (round == 0)
      lib.Load(String(), String());
    else
      lib.Load(folder, u"libsqlite3.so.0");
    folder = ExtractFileDir(lib.GetDLLName());
    EXPECT_NE(lib.GetDLLName().find(u"libsqlite3.so"), String::npos);
    // The test program is itself linked with the engine, so the version the wrapper reports can be
    // compared with a direct call.
    EXPECT_EQ(Utf8Encode(lib.GetVersionStr()), sqlite3_libversion());
    // The house version number: major x 100000000, then two digits per part (3.40.1 -> 340010000).
    EXPECT_EQ(lib.GetVersion(), QXVerStr2Int(lib.GetVersionStr()));
    EXPECT_EQ(lib.GetBrand(), TQXPhysSQLiteBrand::sbSQLite);
    EXPECT_NE(lib.Fsqlite3_step, nullptr);
    EXPECT_NE(lib.Fsqlite3_column_database_name, nullptr);  // Debian's engine has column metadata
    lib.Unload();
    // Entry pointers must be cleared together with the handle; one left behind would point into
    // code that may no longer be mapped.
    EXPECT_EQ(lib.Fsqlite3_step, nullptr);
    EXPECT_EQ(lib.GethDLL(), nullptr);
  }
}

// Both ways to fail are covered: a file that does not exist, and one that loads but is no SQLite
// engine.
TEST(SQLiteLib, ALibraryThatIsMissingOrLacksTheEntriesFailsAndLeavesNothingLoaded) {
  struct TCase {
    const char16_t* VendorLib;
    int Code;
  };
  TSQLiteLib lib(nullptr);
  // The mathematics library is present on the system yet has none of the entries, so loading gets
  // as far as looking them up. The message then names the entry it missed.
  for (const TCase& c : {TCase{u"libqx_no_such_engine.so", 314}, TCase{u"libm.so.6", 315}}) {
    SCOPED_TRACE(Utf8Encode(c.VendorLib));
    try {
      lib.Load(String(), c.VendorLib);
      ADD_FAILURE() << "loaded";
    } catch (const EQXException& e) {
      EXPECT_EQ(e.GetQXCode(), c.Code);
      if (c.Code == 315) {
        EXPECT_NE(e.GetMessage().find(u"sqlite3_open_v2"), String::npos);
      }
    }
    EXPECT_EQ(lib.GethDLL(), nullptr);
    // An entry that was never found and one that was reset look the same from outside: neither may
    // be set after a failed load.
    EXPECT_EQ(lib.Fsqlite3_libversion, nullptr);
    // The object stays usable: the right library loads afterwards.
    lib.Load(String(), String());
    // Running a query shows that the entries were looked up anew and work, which the absence of an
    // error in Load would not prove.
    TSQLiteDatabase db(&lib, nullptr, nullptr);
    db.Open(u":memory:", TSQLiteDatabaseMode::smCreate, TSQLiteSharedCache::scPrivate);
    EXPECT_EQ(QueryText(db, u"SELECT 6 * 7"), "42");
    // Closing calls the engine through the library's entries, so it has to come before Unload.
    db.Close();
    lib.Unload();
  }
}

// The engine is shared by the whole process. If the driver shut it down on unloading, connections
// opened elsewhere in the program would break.
TEST(SQLiteLib, AConnectionOpenedDirectlyOnTheEngineOutlivesTheDriverUnloading) {
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(raw, "CREATE TABLE t(x); INSERT INTO t VALUES (1)", nullptr, nullptr, nullptr), SQLITE_OK);
  {
    // The inner block also ends the life of the library object, so its destructor has run before
    // the direct connection is used again.
    TSQLiteLib lib(nullptr);
    for (int round = 0; round < 2; ++round) {  // load, unload, reload, unload
      lib.Load(String(), String());
      TSQLiteDatabase db(&lib, nullptr, nullptr);
      db.Open(u":memory:", TSQLiteDatabaseMode::smCreate, TSQLiteSharedCache::scDefault);
      db.Close();
      lib.Unload();
    }
  }
  EXPECT_EQ(sqlite3_exec(raw, "INSERT INTO t VALUES (2)", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(raw, "SELECT sum(x) FROM t", -1, &stmt, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  // 1 from before the driver came and 2 from after it left, so both the old data and new writes
  // are intact.
  EXPECT_EQ(sqlite3_column_int(stmt, 0), 3);
  sqlite3_finalize(stmt);
  // A plain close succeeds only when no statement is left open on the connection.
  EXPECT_EQ(sqlite3_close(raw), SQLITE_OK);
}

using SQLiteDatabase = TSQLiteTest;

// Code that gets just an engine handle, as callbacks do, finds its wrapper object through this
// lookup.
TEST_F(SQLiteDatabase, HandlesMapToTheirDatabaseObjectsAndAnUnknownHandleRaises1605) {
  TSQLiteDatabase a(&Lib, nullptr, nullptr), b(&Lib, nullptr, nullptr);
  a.Open(u":memory:", TSQLiteDatabaseMode::smCreate, TSQLiteSharedCache::scPrivate);
  b.Open(u":memory:", TSQLiteDatabaseMode::smCreate, TSQLiteSharedCache::scPrivate);
  // Two different handles are asked for in turn before one is repeated, so an answer kept from the
  // last call must be checked against the handle.
  EXPECT_EQ(Lib.dbH2dbObj(b.GetDBHandle()), &b);
  EXPECT_EQ(Lib.dbH2dbObj(a.GetDBHandle()), &a);
  EXPECT_EQ(Lib.dbH2dbObj(a.GetDBHandle()), &a);  // from the cache
  {
    // A connection over a foreign handle is found too, and closing it leaves the handle open.
    TSQLiteDatabase over(&Lib, nullptr, nullptr, a.GetDBHandle());
    // Two objects now share one handle, and the lookup still gives the one that opened it.
    EXPECT_EQ(Lib.dbH2dbObj(a.GetDBHandle()), &a);
    over.Close();
  }
  // The query would fail if closing the second object had closed the engine's connection too.
  EXPECT_EQ(QueryText(a, u"SELECT 1"), "1");
  // Taken before Close, since the object gives up its handle there. The old value then serves as a
  // handle that belongs to no object.
  sqlite3* closed = b.GetDBHandle();
  b.Close();
  try {
    Lib.dbH2dbObj(closed);
    ADD_FAILURE() << "found";
  } catch (const EQXException& e) {
    EXPECT_EQ(e.GetQXCode(), 1605);
    EXPECT_NE(e.GetMessage().find(u"[Quonix][Phys][SQLite][sqlite3]"), String::npos);
  }
}

// =============================================================================================
// Opening

TEST_F(SQLiteDatabase, OpenModesCreateWriteOrOnlyRead) {
  TTempDir dir;
  const String file = dir.File("modes.db");
  // One object goes through all modes, so each Open also shows that the Close before it left
  // nothing behind.
  TSQLiteDatabase db(&Lib, nullptr, nullptr);

  // Read-write does not create.
  EXPECT_EQ(CatchNative([&] { db.Open(file, TSQLiteDatabaseMode::smReadWrite, TSQLiteSharedCache::scDefault); })
                .GetErrors(0)
                ->GetErrorCode() & 0xFF,
            SQLITE_CANTOPEN);
  EXPECT_EQ(db.GetHandle(), nullptr);
  // The failed attempt may not leave an empty file, which a later read-write open would then
  // accept as a database.
  EXPECT_FALSE(FileExists(file));

  db.Open(file, TSQLiteDatabaseMode::smCreate, TSQLiteSharedCache::scDefault);
  Exec(db, u"CREATE TABLE t(x); INSERT INTO t VALUES (1)");
  db.Close();

  db.Open(file, TSQLiteDatabaseMode::smReadWrite, TSQLiteSharedCache::scPrivate);
  Exec(db, u"INSERT INTO t VALUES (2)");
  db.Close();

  db.Open(file, TSQLiteDatabaseMode::smReadOnly, TSQLiteSharedCache::scShared);
  EXPECT_EQ(QueryText(db, u"SELECT count(*) FROM t"), "2");
  auto e = CatchNative([&] { Exec(db, u"INSERT INTO t VALUES (3)"); });
  // The error carries an extended code; its low byte is the primary code that the test is about.
  EXPECT_EQ(e.GetErrors(0)->GetErrorCode() & 0xFF, SQLITE_READONLY);
  db.Close();
}

// Two points of failure are covered, the engine's open call itself and a step after it, and both
// must end with no handle.
TEST_F(SQLiteDatabase, AFailedOpenLeavesTheObjectClosedAndReusable) {
  TTempDir dir;
  TSQLiteDatabase db(&Lib, nullptr, nullptr);
  auto e = CatchNative([&] {
    db.Open(dir.File("no/such/folder.db"), TSQLiteDatabaseMode::smCreate, TSQLiteSharedCache::scPrivate);
  });
  EXPECT_EQ(e.GetQXCode(), 1600);
  EXPECT_EQ(e.GetErrors(0)->GetErrorCode(), SQLITE_CANTOPEN);
  EXPECT_EQ(db.GetHandle(), nullptr);

  // Also when the failure comes after the engine opened the file (here: an extension that does
  // not load).
  auto list = std::make_unique<TStringList>();
  // Entries of the list have the form library=entry point.
  list->Add(u"libqx_no_such_extension=init");
  db.SetExtensions(list.get());
  // At this point the engine has already opened the file, so Open has to close that handle again
  // before it passes the error on.
  CatchNative([&] { db.Open(dir.File("a.db"), TSQLiteDatabaseMode::smCreate, TSQLiteSharedCache::scPrivate); });
  EXPECT_EQ(db.GetHandle(), nullptr);

  // An empty list takes the place of the failing one, so the next Open of the same object has
  // nothing to load and can succeed.
  db.SetExtensions(std::make_unique<TStringList>().get());
  db.Open(dir.File("a.db"), TSQLiteDatabaseMode::smCreate, TSQLiteSharedCache::scPrivate);
  EXPECT_EQ(QueryText(db, u"SELECT 1"), "1");
}

TEST_F(SQLiteDatabase, CloseRefusesWhileAStatementIsOpenAndSucceedsAfterIt) {
  TSQLiteDatabase db(&Lib, nullptr, nullptr);
  db.Open(u":memory:", TSQLiteDatabaseMode::smCreate, TSQLiteSharedCache::scPrivate);
  // Held by a pointer so that the test can end the statement's life before that of the database.
  auto stmt = std::make_unique<TSQLiteStatement>(&db, nullptr);
  stmt->Prepare(u"SELECT 1");
  // The engine answers busy as long as a prepared statement has not been finalized, even one that
  // never ran.
  EXPECT_EQ(CatchNative([&] { db.Close(); }).GetErrors(0)->GetErrorCode(), SQLITE_BUSY);
  // After a refused close the handle has to stay, or the connection could not be closed later on.
  EXPECT_NE(db.GetHandle(), nullptr);
  stmt.reset();
  db.Close();
  EXPECT_EQ(db.GetHandle(), nullptr);
}

TEST_F(SQLiteDatabase, SettingsReadBackFromTheEngine) {
  TSQLiteDatabase db(&Lib, nullptr, nullptr);
  db.SetBusyTimeout(250);  // before opening: applied by Open
  db.Open(u":memory:", TSQLiteDatabaseMode::smCreate, TSQLiteSharedCache::scPrivate);
  EXPECT_EQ(QueryText(db, u"PRAGMA busy_timeout"), "250");
  db.SetBusyTimeout(0);
  // A change on an open database takes effect at once, unlike the first one, which waited for
  // Open.
  EXPECT_EQ(QueryText(db, u"PRAGMA busy_timeout"), "0");

  db.SetLimits(SQLITE_LIMIT_VARIABLE_NUMBER, 10);
  EXPECT_EQ(db.GetLimits(SQLITE_LIMIT_VARIABLE_NUMBER), 10);

  EXPECT_EQ(db.GetCharacterSet(), u"UTF8");
  Exec(db, u"PRAGMA cache_size = 123");
  EXPECT_EQ(db.GetCacheSize(), 123);
  EXPECT_EQ(db.GetEncryption(), u"<unencrypted>");

  EXPECT_FALSE(db.GetInTransaction());
  // Exec runs the whole script and leaves the transaction open, so that the flag can be seen in
  // both states.
  Exec(db, u"CREATE TABLE t(x); BEGIN; INSERT INTO t VALUES (1); INSERT INTO t VALUES (2)");
  EXPECT_TRUE(db.GetInTransaction());
  EXPECT_EQ(db.GetLastInsertRowid(), 2);
  Exec(db, u"COMMIT");
  EXPECT_FALSE(db.GetInTransaction());
  // Only the two inserted rows count; creating the table adds nothing.
  EXPECT_EQ(db.GetTotalChanges(), 2);

  String type, collation;
  bool notNull, inPK, autoInc;
  Exec(db, u"CREATE TABLE k(id INTEGER PRIMARY KEY AUTOINCREMENT, n TEXT NOT NULL COLLATE NOCASE)");
  // The last argument decides what a missing column or table does: false gives a plain false as
  // the result, true raises an error.
  ASSERT_TRUE(db.DescribeColumn(u"main", u"k", u"n", type, collation, notNull, inPK, autoInc, false));
  EXPECT_EQ(type, u"TEXT");
  EXPECT_EQ(collation, u"NOCASE");
  EXPECT_TRUE(notNull);
  EXPECT_FALSE(inPK);
  // Without a schema name the table is still found. An INTEGER PRIMARY KEY AUTOINCREMENT column
  // sets both key flags.
  ASSERT_TRUE(db.DescribeColumn(String(), u"k", u"id", type, collation, notNull, inPK, autoInc, false));
  EXPECT_TRUE(inPK);
  EXPECT_TRUE(autoInc);
  EXPECT_FALSE(db.DescribeColumn(u"main", u"k", u"nosuch", type, collation, notNull, inPK, autoInc, false));
  // The previous call left a type and a true key flag in these variables, so a column that is not
  // found must clear them and not just return false.
  EXPECT_TRUE(type.empty() && !inPK);
  EXPECT_EQ(CatchNative([&] {
              db.DescribeColumn(u"main", u"nosuch", u"x", type, collation, notNull, inPK, autoInc, true);
            }).GetKind(),
            TQXCommandExceptionKind::ekObjNotExists);
}

// =============================================================================================
// Engine errors

// A text in engine memory, as the engine hands out messages.
char* EngineText(TSQLiteLib& ALib, const char* AText) {
  // Comes from the engine's own allocator, because the exception is given the message as the
  // engine would give it. One byte more than the length takes the terminating zero along.
  auto* p = static_cast<char*>(ALib.Fsqlite3_malloc(static_cast<int>(std::strlen(AText) + 1)));
  std::memcpy(p, AText, std::strlen(AText) + 1);
  return p;
}

// The 1-based position of the n-th occurrence of a token.
int Occurrence(const String& AText, const String& AToken, int AN) {
  size_t p = String::npos;
  // The search begins one character after the last hit. For the first round p is npos, and npos +
  // 1 wraps around to 0, the start of the text.
  for (int i = 0; i < AN; ++i) p = AText.find(AToken, p + 1);
  // If the last search finds nothing, the cast gives -1 and the result is 0, which is no valid
  // 1-based position.
  return static_cast<int>(p) + 1;
}

TEST_F(SQLiteDatabase, EngineErrorsCarryCodesKindsObjectNamesAndOffsets) {
  struct TCase {
    const char* Name;
    const char16_t* Setup;
    const char16_t* SQL;  // every command runs; the last one fails
    // Compared in full and not only by its low byte, since unique, primary key, foreign key and
    // check violations share one primary code.
    int ErrorCode;        // extended
    TQXCommandExceptionKind Kind;
    const char16_t* ObjName;
    const char16_t* OffsetToken;  // the failing token and its occurrence in the whole text
    int Occurrence;
  };
  using K = TQXCommandExceptionKind;
  // In the second command, SELEC is also found inside the SELECT of the first, hence occurrence 2,
  // at position 14. In the row with characters of several bytes the engine counts 9 bytes between
  // the quotes while the String holds 4 units, so a byte offset left unconverted would be 5 too
  // high; the right position is 26.
  const TCase cases[] = {
      {"missing table", u"", u"SELECT * FROM nosuch", SQLITE_ERROR, K::ekObjNotExists, u"nosuch", nullptr, 0},
      {"missing column", u"CREATE TABLE t(a)", u"SELECT nocol FROM t", SQLITE_ERROR, K::ekObjNotExists, u"nocol",
       nullptr, 0},
      {"syntax error in the second command", u"", u"SELECT 1;\r\n\r\nSELEC 2", SQLITE_ERROR, K::ekOther, u"",
       u"SELEC", 2},
      // The token also appears earlier in the failing command and in the text before it.
      {"syntax error in the third command, token repeated", u"", u"SELECT 1, 2;\nSELECT 3;\n  SELECT 4, , 5",
       SQLITE_ERROR, K::ekOther, u"", u",", 3},
      {"syntax error after characters of 2, 3 and 4 UTF-8 bytes", u"",
       u"SELECT 1;\nSELECT 'ä€\U0001F600', , 2", SQLITE_ERROR, K::ekOther, u"", u",", 2},
      {"unique", u"CREATE TABLE u(a UNIQUE); INSERT INTO u VALUES (1)", u"INSERT INTO u VALUES (1)",
       SQLITE_CONSTRAINT_UNIQUE, K::ekUKViolated, u"u.a", nullptr, 0},
      {"primary key", u"CREATE TABLE p(id INTEGER PRIMARY KEY); INSERT INTO p VALUES (1)",
       u"INSERT INTO p VALUES (1)", SQLITE_CONSTRAINT_PRIMARYKEY, K::ekUKViolated, u"p.id", nullptr, 0},
      {"not null", u"CREATE TABLE n(b NOT NULL)", u"INSERT INTO n VALUES (NULL)", SQLITE_CONSTRAINT_NOTNULL,
       K::ekOther, u"n.b", nullptr, 0},
      {"foreign key",
       u"PRAGMA foreign_keys = ON; CREATE TABLE par(id INTEGER PRIMARY KEY); CREATE TABLE ch(pid REFERENCES par(id))",
       u"INSERT INTO ch VALUES (5)", SQLITE_CONSTRAINT_FOREIGNKEY, K::ekFKViolated, u"", nullptr, 0},
      {"check", u"CREATE TABLE c(x, CONSTRAINT positive CHECK (x > 0))", u"INSERT INTO c VALUES (-1)",
       SQLITE_CONSTRAINT_CHECK, K::ekOther, u"positive", nullptr, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case gets an empty database, because the setups leave tables and the foreign key switch
    // behind.
    TSQLiteDatabase db(&Lib, nullptr, nullptr);
    db.Open(u":memory:", TSQLiteDatabaseMode::smCreate, TSQLiteSharedCache::scPrivate);
    if (*c.Setup) Exec(db, c.Setup);
    auto e = CatchNative([&] { Exec(db, c.SQL); });
    EXPECT_EQ(e.GetQXCode(), 1600);
    // rfind with start position 0 tests whether the message begins with this text, without
    // searching the rest.
    EXPECT_EQ(e.GetMessage().rfind(u"[Quonix][Phys][SQLite] ERROR: ", 0), 0u) << Utf8Encode(e.GetMessage());
    // Fatal on purpose: the checks below read item 0 and need it to exist.
    ASSERT_EQ(e.GetErrorCount(), 1);
    const TQXDBError* item = e.GetErrors(0);
    EXPECT_EQ(item->GetErrorCode(), c.ErrorCode);
    EXPECT_EQ(item->GetKind(), c.Kind) << Utf8Encode(item->GetMessage());
    // The name is cut out of the engine's message: UNIQUE constraint failed: u.a gives u.a, while
    // the foreign key message names no object and leaves the field empty.
    EXPECT_EQ(item->GetObjName(), String(c.ObjName)) << Utf8Encode(item->GetMessage());
    // Errors for which no token is given must report -1, so that a caller does not mark a place in
    // the text at random.
    EXPECT_EQ(item->GetCommandTextOffset(), c.OffsetToken ? Occurrence(c.SQL, c.OffsetToken, c.Occurrence) : -1);
    EXPECT_EQ(item->GetRowIndex(), -1);
  }
}

TEST_F(SQLiteDatabase, ABusyOrLockedDatabaseIsKindRecordLocked) {
  struct TCase {
    // scDefault shares the cache here: SQLITE_LOCKED_SHAREDCACHE can arise only between
    // connections that use one cache.
    TSQLiteSharedCache Cache;
    const char16_t* SQL;
    int ErrorCode;
    const char16_t* ObjName;
  };
  // Private caches meet at the file lock (a second writer); connections sharing a cache at the
  // table lock (a reader of the table being written).
  for (const TCase& c : {TCase{TSQLiteSharedCache::scPrivate, u"INSERT INTO t VALUES (2)", SQLITE_BUSY, u""},
                         TCase{TSQLiteSharedCache::scDefault, u"SELECT * FROM t", SQLITE_LOCKED_SHAREDCACHE, u"t"}}) {
    SCOPED_TRACE(Utf8Encode(c.SQL));
    TTempDir dir;
    TSQLiteDatabase writer(&Lib, nullptr, nullptr), other(&Lib, nullptr, nullptr);
    writer.Open(dir.File("lock.db"), TSQLiteDatabaseMode::smCreate, c.Cache);
    // The writer must open first, since it creates the file and this mode does not.
    other.Open(dir.File("lock.db"), TSQLiteDatabaseMode::smReadWrite, c.Cache);
    // BEGIN IMMEDIATE takes the write lock at once, and leaving out the COMMIT keeps it held while
    // the other connection tries.
    Exec(writer, u"CREATE TABLE t(x); BEGIN IMMEDIATE; INSERT INTO t VALUES (1)");
    auto e = CatchNative([&] { Exec(other, c.SQL); });
    ASSERT_EQ(e.GetErrorCount(), 1);
    EXPECT_EQ(e.GetErrors(0)->GetErrorCode(), c.ErrorCode) << Utf8Encode(e.GetMessage());
    // Two different engine codes lead to the same kind, so a caller can handle a lock without
    // knowing which cache mode is in use.
    EXPECT_EQ(e.GetKind(), TQXCommandExceptionKind::ekRecordLocked);
    EXPECT_EQ(e.GetErrors(0)->GetObjName(), String(c.ObjName)) << Utf8Encode(e.GetMessage());
    // Ends the transaction so that both connections can close with nothing pending.
    Exec(writer, u"COMMIT");
  }
}

TEST_F(SQLiteDatabase, EngineTextsOfOlderEnginesAreClassifiedByTheirWording) {
  struct TCase {
    int Code;
    const char* Text;
    TQXCommandExceptionKind Kind;
    const char16_t* ObjName;
  };
  using K = TQXCommandExceptionKind;
  // The name is the part before is not unique or may not be NULL, or the part after the colon of a
  // no such message. Without a colon the kind is still recognised and the name stays empty.
  const TCase cases[] = {
      {SQLITE_CONSTRAINT, "column a is not unique", K::ekUKViolated, u"column a"},
      {SQLITE_CONSTRAINT, "columns a, b are not unique", K::ekUKViolated, u"columns a, b"},
      {SQLITE_CONSTRAINT, "t.b may not be NULL", K::ekOther, u"t.b"},
      {SQLITE_CONSTRAINT, "PRIMARY KEY must be unique", K::ekUKViolated, u""},
      {SQLITE_ERROR, "no such table: main.t1", K::ekObjNotExists, u"main.t1"},
      {SQLITE_ERROR, "no such thing", K::ekObjNotExists, u""},
      {SQLITE_ABORT, "callback requested query abort", K::ekCmdAborted, u""},
  };
  TSQLiteDatabase db(&Lib, nullptr, nullptr);
  db.Open(u":memory:", TSQLiteDatabaseMode::smCreate, TSQLiteSharedCache::scPrivate);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    // The exception is built directly from a code and a text, since the engine in use would word
    // these errors differently.
    ESQLiteNativeException e(c.Code, &db, EngineText(Lib, c.Text));
    EXPECT_EQ(e.GetQXCode(), 1600);
    EXPECT_EQ(e.GetMessage(), u"[Quonix][Phys][SQLite] ERROR: " + Utf8ToString(c.Text));
    EXPECT_EQ(e.GetKind(), c.Kind);
    EXPECT_EQ(e.GetErrors(0)->GetObjName(), String(c.ObjName));
  }
}

TEST_F(SQLiteDatabase, TheNativeExceptionIsStoredUnderItsOwnName) {
  TSQLiteDatabase db(&Lib, nullptr, nullptr);
  db.Open(u":memory:", TSQLiteDatabaseMode::smCreate, TSQLiteSharedCache::scPrivate);
  auto e = CatchNative([&] { Exec(db, u"SELECT * FROM nosuch"); });
  TMemoryStream stream;
  {
    TQXBinStorage storage;
    storage.Open(String(), &stream, TQXStorageMode::smWrite);
    storage.SaveObject(&e);
  }
  // Writing left the position at the end; reading has to begin at the start.
  stream.SetPosition(0);
  TQXBinStorage storage;
  storage.Open(String(), &stream, TQXStorageMode::smRead);
  // The stored name has no leading E, unlike the class name.
  EXPECT_TRUE(storage.TestObject(u"SQLiteNativeException"));
  // The caller asks for no particular class. The object is created from the stored name, and the
  // cast below shows that this gave the right one.
  std::unique_ptr<TObject> obj = storage.LoadObject();
  auto* back = dynamic_cast<ESQLiteNativeException*>(obj.get());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetMessage(), e.GetMessage());
  EXPECT_EQ(back->GetQXCode(), 1600);
  ASSERT_EQ(back->GetErrorCount(), 1);
  EXPECT_EQ(back->GetErrors(0)->GetObjName(), u"nosuch");
  EXPECT_EQ(back->GetKind(), TQXCommandExceptionKind::ekObjNotExists);
}

// A codec that reports one error, as the page codec does after a page failed to decipher.
int CodecError(sqlite3*, const char** AText, int* ALength, int* ACode) {
  // Static because the caller gets only the address and reads the text after the return. sizeof
  // counts the terminating zero too, so the length is one less.
  static const char text[] = "Cipher: Invalid password is specified or DB is corrupted";
  *AText = text;
  *ALength = sizeof(text) - 1;
  *ACode = 1603;
  // Stands for one error found, which makes the wrapper use the text and code set above.
  return 1;
}

// Supplies a cipher name for GetEncryption, which otherwise answers <unencrypted>. The length 7 is
// that of aes-256 without its terminating zero.
int CodecMode(sqlite3*, const char** AName, int* ALength) {
  *AName = "aes-256";
  *ALength = 7;
  return 0;
}

TEST_F(SQLiteDatabase, ACodecErrorTakesThePlaceOfTheEngineMessage) {
  TSQLiteDatabase db(&Lib, nullptr, nullptr);
  db.Open(u":memory:", TSQLiteDatabaseMode::smCreate, TSQLiteSharedCache::scPrivate);
  // Both functions are put in place after Open, so they act only on the query below.
  Lib.Fqx_sqlite3GetEncryptionError = CodecError;
  Lib.Fqx_sqlite3GetEncryptionMode = CodecMode;
  // The statement itself fails for a plain reason, a missing table. With the codec reporting an
  // error, that message must not appear, because a page that cannot be deciphered is the more
  // likely cause.
  auto e = CatchNative([&] { Exec(db, u"SELECT * FROM nosuch"); });
  EXPECT_EQ(e.GetQXCode(), 1603);
  // The kind follows from the codec's code 1603, so an application can ask for the password again.
  EXPECT_EQ(e.GetKind(), TQXCommandExceptionKind::ekUserPwdInvalid);
  EXPECT_EQ(e.GetMessage(), u"[Quonix][Phys][SQLite] ERROR: Cipher: Invalid password is specified or DB is corrupted");
  EXPECT_EQ(db.GetEncryption(), u"aes-256");
}

TEST_F(SQLiteDatabase, KeysNeedTheCodecAndNeverShowInTraces) {
  Lib.Fsqlite3_key = Lib.Fsqlite3_rekey = nullptr;  // as with an engine the codec cannot serve
  IPtr<TRecordingMonitor> monitor(new TRecordingMonitor());
  TSQLiteDatabase db(&Lib, nullptr, monitor.Get());
  // Switched on before Open so that the open call is in the record too.
  db.SetTracing(true);
  db.Open(u":memory:", TSQLiteDatabaseMode::smCreate, TSQLiteSharedCache::scPrivate);
  // Key and ReKey have the same signature, so one loop covers both through pointers to members.
  for (auto call : {&TSQLiteDatabase::Key, &TSQLiteDatabase::ReKey}) {
    try {
      (db.*call)(u"s3cr3t-key");
      ADD_FAILURE() << "keyed without a codec";
    } catch (const EQXException& e) {
      EXPECT_EQ(e.GetQXCode(), 303);
    }
  }
  const auto events = monitor->Events();
  // Guards the two fixed indexes below.
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[0].Msg, "sqlite3_open_v2");
  EXPECT_EQ(events[0].Item("filename"), ":memory:");
  EXPECT_EQ(events[1].Msg, "sqlite3_extended_result_codes");
  std::vector<std::string> keyCalls;
  for (const auto& e : events) {
    if (e.Msg == "sqlite3_key" || e.Msg == "sqlite3_rekey") {
      keyCalls.push_back(e.Msg);
      // The stars have a fixed number and so do not tell the length of the key either.
      EXPECT_EQ(e.Item("key"), "*****");
    }
    EXPECT_EQ(e.Msg.find("s3cr3t"), std::string::npos);
    for (const auto& item : e.Items) EXPECT_EQ(item.find("s3cr3t"), std::string::npos);
  }
  // Both calls are recorded although neither could be carried out, so the checks on the key above
  // really had events to look at.
  EXPECT_EQ(keyCalls, (std::vector<std::string>{"sqlite3_key", "sqlite3_rekey"}));
}

// The order of the events is part of what is tested, because a reader of the trace relies on it to
// see which call an error belongs to.
TEST_F(SQLiteDatabase, AMonitorSeesEachEngineCallByNameTheStatementsAndTheErrors) {
  IPtr<TRecordingMonitor> monitor(new TRecordingMonitor());
  TSQLiteDatabase db(&Lib, nullptr, monitor.Get());
  db.Open(u":memory:", TSQLiteDatabaseMode::smCreate, TSQLiteSharedCache::scPrivate);
  Exec(db, u"SELECT 0");
  EXPECT_TRUE(monitor->Events().empty());  // tracing is off

  db.SetTracing(true);
  Exec(db, u"SELECT 1");
  CatchNative([&] { Exec(db, u"SELECT * FROM nosuch"); });
  db.Close();
  // The first step delivers the row and the second finds the end, after which the engine reports
  // the profile. The last entry is the prepare of the failing query, which has no step because it
  // did not compile.
  const std::vector<std::string> expected = {"sqlite3_prepare_v2", "sqlite3_step", "trace", "sqlite3_step",
                                             "profile", "sqlite3_finalize", "sqlite3_prepare_v2"};
  std::vector<std::string> names = monitor->Names();
  // At least two more events must follow: the error and the close.
  ASSERT_GE(names.size(), expected.size() + 2);
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + expected.size()), expected);
  const auto events = monitor->Events();
  EXPECT_EQ(events[0].Item("zSql"), "SELECT 1");
  EXPECT_EQ(events[2].Item("SQL"), "SELECT 1");
  EXPECT_EQ(events[4].Item("SQL"), "SELECT 1");
  // The duration differs from run to run, so the test only asks that it is there.
  EXPECT_NE(events[4].Item("time"), "<none>");
  // The error comes directly after the prepare that caused it, at the index just past the expected
  // calls.
  const auto& error = events[expected.size()];
  EXPECT_EQ(error.Kind, TQXMoniEventKind::ekError);
  EXPECT_EQ(error.Msg, "[Quonix][Phys][SQLite] ERROR: no such table: nosuch");
  EXPECT_EQ(error.Item("maincode"), "1");
  EXPECT_EQ(error.Item("extcode"), "0");
  EXPECT_EQ(names.back(), "sqlite3_close");
}

// =============================================================================================
// Extension libraries

const std::string CTestExt = QX_SQLITE_TESTEXT;

// Whether the SQL function load_extension() may load code on this connection.
bool SQLMayLoad(TSQLiteDatabase& ADB) {
  try {
    Exec(ADB, Utf8ToString("SELECT load_extension('" + CTestExt + "', 'qx_testext_init')"));
    return true;
  } catch (const ESQLiteNativeException& e) {
    // Only a refusal counts as the answer no. Any other message, such as a file that was not
    // found, would mean that the function was allowed to try.
    EXPECT_NE(e.GetMessage().find(u"not authorized"), String::npos) << Utf8Encode(e.GetMessage());
    return false;
  }
}

TEST_F(SQLiteDatabase, ExtensionListsLoadThroughTheCInterfaceOnly) {
  // Cuts the three characters of .so off the path.
  const std::string withoutSuffix = CTestExt.substr(0, CTestExt.size() - 3);
  struct TCase {
    std::string List;
    bool Loaded;
  };
  // The words False and true are settings and not library names: with either one Open succeeds and
  // loads nothing.
  const TCase cases[] = {
      {"", false},
      {"False", false},
      {"true", false},  // once switched the SQL function on; it stays off
      {CTestExt + "=qx_testext_init", true},
      {withoutSuffix + "=qx_testext_init", true},  // ".so" is added
      {CTestExt, true},                            // the engine's default entry
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.List);
    auto list = std::make_unique<TStringList>();
    list->SetText(Utf8ToString(c.List));
    TSQLiteDatabase db(&Lib, nullptr, nullptr);
    db.SetExtensions(list.get());
    db.Open(u":memory:", TSQLiteDatabaseMode::smCreate, TSQLiteSharedCache::scPrivate);
    // Calling the function that the extension adds is the proof that it was loaded; without the
    // extension the engine does not know the name.
    if (c.Loaded)
      EXPECT_EQ(QueryText(db, u"SELECT qx_testext_answer()"), "42");
    else
      EXPECT_EQ(CatchNative([&] { Exec(db, u"SELECT qx_testext_answer()"); }).GetKind(),
                TQXCommandExceptionKind::ekObjNotExists);
    // Holds for each of the lists, also after a library was loaded: loading must be switched on
    // for the C call alone and not for SQL text, which may come from anywhere.
    EXPECT_FALSE(SQLMayLoad(db));
  }
}

TEST_F(SQLiteDatabase, AFailedExtensionReportsTheEngineMessageAndSwitchesLoadingOffAgain) {
  TSQLiteDatabase db(&Lib, nullptr, nullptr);
  // Opened without a list, so the error below comes from InstallExtensions and not from Open.
  db.Open(u":memory:", TSQLiteDatabaseMode::smCreate, TSQLiteSharedCache::scPrivate);
  auto list = std::make_unique<TStringList>();
  // The file exists and only the entry point is wrong, so the attempt fails after loading has been
  // switched on.
  list->Add(Utf8ToString(CTestExt + "=no_such_entry"));
  db.SetExtensions(list.get());
  auto e = CatchNative([&] { db.InstallExtensions(); });
  EXPECT_EQ(e.GetQXCode(), 1600);
  EXPECT_NE(e.GetMessage().find(u"no_such_entry"), String::npos) << Utf8Encode(e.GetMessage());
  // The C interface refuses again, as it did before the list was installed.
  char* msg = nullptr;
  // Called directly on the engine, past the wrapper, to see the connection's own setting. The
  // library and entry are the right ones here, so a refusal can only come from that setting.
  EXPECT_EQ(sqlite3_load_extension(db.GetDBHandle(), CTestExt.c_str(), "qx_testext_init", &msg), SQLITE_ERROR);
  EXPECT_STREQ(msg, "not authorized");
  // The engine allocated this message, so it goes back through the engine's own free function.
  sqlite3_free(msg);
}

// =============================================================================================
// Hooks

// Routes the application's exception handler into a list for the scope.
class TCaughtByApplication {
 public:
  TCaughtByApplication() {
    // The lambda holds this, so the handler may not stay installed longer than the object lives.
    // Hooks hand their exceptions to this handler because they cannot throw through the engine.
    FPrevious = SetApplicationExceptionHandler([this](const Exception& e) { Messages.push_back(Utf8Encode(e.GetMessage())); });
  }
  // Puts the earlier handler back and does not clear it, so scopes can be nested.
  ~TCaughtByApplication() { SetApplicationExceptionHandler(FPrevious); }
  std::vector<std::string> Messages;

 private:
  TApplicationExceptionHandler FPrevious;
};

TEST_F(SQLiteDatabase, TheAuthorizerDeniesAndARaisingHandlerDeniesToo) {
  TSQLiteDatabase db(&Lib, nullptr, nullptr);
  db.Open(u":memory:", TSQLiteDatabaseMode::smCreate, TSQLiteSharedCache::scPrivate);
  Exec(db, u"CREATE TABLE s(open_col, secret)");
  std::vector<std::string> reads;
  // The engine asks while it prepares a statement, so a denied column fails before any row is
  // read.
  db.SetOnAutorize([&](TSQLiteDatabase* ADB, int ACode, const String& A1, const String& A2, const String& A3,
                       const String&, int& AResult) {
    EXPECT_EQ(ADB, &db);
    // Leaving AResult untouched allows the action. A SELECT also asks about the statement itself,
    // which is of no interest here.
    if (ACode != SQLITE_READ) return;
    // For a read the engine passes the table, the column and the schema in this order; they are
    // joined as main.s.secret.
    reads.push_back(Utf8Encode(A3 + u"." + A1 + u"." + A2));
    if (A2 == u"secret") AResult = SQLITE_DENY;
  });
  EXPECT_EQ(QueryText(db, u"SELECT open_col FROM s"), "<no row>");
  auto denied = CatchNative([&] { Exec(db, u"SELECT secret FROM s"); });
  EXPECT_EQ(denied.GetErrors(0)->GetErrorCode(), SQLITE_AUTH);
  EXPECT_EQ(reads, (std::vector<std::string>{"main.s.open_col", "main.s.secret"}));

  TCaughtByApplication app;
  db.SetOnAutorize([](TSQLiteDatabase*, int, const String&, const String&, const String&, const String&, int&) {
    throw Exception(u"authorizer failed");
  });
  // A handler that raises has given no answer, and that has to count as a refusal. Allowing the
  // action would let an error in the handler open what it protects.
  EXPECT_EQ(CatchNative([&] { Exec(db, u"SELECT open_col FROM s"); }).GetErrors(0)->GetErrorCode(), SQLITE_AUTH);
  EXPECT_EQ(app.Messages, (std::vector<std::string>{"authorizer failed"}));

  db.SetOnAutorize(nullptr);
  // The column denied before can be read once the handler is gone; the table is empty, hence no
  // row.
  EXPECT_EQ(QueryText(db, u"SELECT secret FROM s"), "<no row>");
}

TEST_F(SQLiteDatabase, TheUpdateHookReportsOperationSchemaTableAndRowid) {
  TSQLiteDatabase db(&Lib, nullptr, nullptr);
  db.Open(u":memory:", TSQLiteDatabaseMode::smCreate, TSQLiteSharedCache::scPrivate);
  Exec(db, u"CREATE TABLE t(x)");
  std::vector<std::string> seen;
  db.SetOnUpdate([&](TSQLiteDatabase*, int AOper, const String& ADatabase, const String& ATable, int64_t ARowid) {
    seen.push_back(std::to_string(AOper) + " " + Utf8Encode(ADatabase + u"." + ATable) + " " + std::to_string(ARowid));
  });
  // The row number is set to 7 explicitly so that it can be told from a default. The WHERE in the
  // DELETE matters: without one the engine may empty the table in one go and does not report the
  // single rows.
  Exec(db, u"INSERT INTO t(rowid, x) VALUES (7, 1); UPDATE t SET x = 2; DELETE FROM t WHERE x = 2");
  EXPECT_EQ(seen, (std::vector<std::string>{std::to_string(SQLITE_INSERT) + " main.t 7",
                                            std::to_string(SQLITE_UPDATE) + " main.t 7",
                                            std::to_string(SQLITE_DELETE) + " main.t 7"}));

  TCaughtByApplication app;
  db.SetOnUpdate([](TSQLiteDatabase*, int, const String&, const String&, int64_t) { throw Exception(u"hook failed"); });
  Exec(db, u"INSERT INTO t VALUES (1)");  // the statement is not affected
  // The engine ignores what an update hook does, so the exception ends in the application handler
  // and the row is stored all the same.
  EXPECT_EQ(QueryText(db, u"SELECT count(*) FROM t"), "1");
  EXPECT_EQ(app.Messages, (std::vector<std::string>{"hook failed"}));
}

TEST_F(SQLiteDatabase, AProgressHandlerCancelsTheStatementAndARaisingOneDoesNot) {
  TSQLiteDatabase db(&Lib, nullptr, nullptr);
  db.Open(u":memory:", TSQLiteDatabaseMode::smCreate, TSQLiteSharedCache::scPrivate);
  // Long enough for the engine to call the handler many times; a short query could end before the
  // third call.
  const String longQuery = u"WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 100000) "
                           u"SELECT count(*) FROM c";
  int calls = 0;
  // The handler runs about every 50 instructions of the engine's virtual machine.
  db.SetProgressNOpers(50);
  // Assigns false on the first two calls and true on the third, so the query goes on twice and
  // then stops.
  db.SetOnProgress([&](TSQLiteDatabase*, bool& ACancel) { ACancel = ++calls == 3; });
  auto e = CatchNative([&] { QueryText(db, longQuery); });
  EXPECT_EQ(e.GetErrors(0)->GetErrorCode(), SQLITE_INTERRUPT);
  EXPECT_EQ(e.GetKind(), TQXCommandExceptionKind::ekCmdAborted);

  TCaughtByApplication app;
  db.SetProgressNOpers(100000);  // reinstalls the handler with the new interval
  // The exception leaves the cancel flag false, so the query runs to its end, unlike the
  // authorizer, where an exception means no.
  db.SetOnProgress([](TSQLiteDatabase*, bool&) { throw Exception(u"progress failed"); });
  EXPECT_EQ(QueryText(db, longQuery), "100000");
  // How often the handler is called depends on the engine, so the test asks for at least one
  // message and looks at the first.
  EXPECT_FALSE(app.Messages.empty());
  EXPECT_EQ(app.Messages.front(), "progress failed");
  db.SetOnProgress(nullptr);
}

// The engine drops an interrupt given while nothing runs; an abort that comes just before its
// statement steps must still stop it, and must not stop the next run once cleared.
TEST_F(SQLiteDatabase, AnInterruptBeforeTheStatementStartsStillStopsIt) {
  const String longQuery = u"WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 200000) "
                           u"SELECT count(*) FROM c";
  // The pending interrupt has to work both with an application handler and without one, since the
  // application's progress event may not be set when an abort arrives.
  for (const bool withProgressEvent : {false, true}) {
    SCOPED_TRACE(withProgressEvent);
    TSQLiteDatabase db(&Lib, nullptr, nullptr);
    db.Open(u":memory:", TSQLiteDatabaseMode::smCreate, TSQLiteSharedCache::scPrivate);
    int calls = 0;
    if (withProgressEvent) db.SetOnProgress([&](TSQLiteDatabase*, bool&) { ++calls; });
    // Nothing runs at this point, so the engine alone would forget the request; the wrapper has to
    // remember it until the next statement.
    db.Interrupt();
    EXPECT_EQ(CatchNative([&] { QueryText(db, longQuery); }).GetKind(), TQXCommandExceptionKind::ekCmdAborted);
    EXPECT_EQ(QueryText(db, longQuery), "200000");  // the interrupt was spent on the first run
    db.Interrupt();
    // A late abort whose statement has already ended is taken back in this way, and the next query
    // runs in full.
    db.ClearInterrupt();
    EXPECT_EQ(QueryText(db, longQuery), "200000");
    // The event must be called when it is set, and the pending interrupt must not have put it out
    // of action.
    EXPECT_EQ(calls > 0, withProgressEvent);
  }
}

TEST_F(SQLiteDatabase, TheWalHookSeesSchemaAndPagesWhileAutomaticCheckpointsGoOn) {
  TTempDir dir;
  TSQLiteDatabase db(&Lib, nullptr, nullptr);
  // A file is needed because an in-memory database cannot use a write-ahead log.
  db.Open(dir.File("wal.db"), TSQLiteDatabaseMode::smCreate, TSQLiteSharedCache::scPrivate);
  Exec(db, u"PRAGMA journal_mode = WAL; CREATE TABLE t(b)");
  // At 4096 bytes a page, 20000 bytes take about five pages, so each commit adds clearly to the
  // log.
  const String insert = u"INSERT INTO t VALUES (zeroblob(20000))";

  // With a checkpoint after every commit the log starts over each time; without, it grows.
  for (const int autoCheckpoint : {1, 0}) {
    SCOPED_TRACE(autoCheckpoint);
    // Empties the log so that both rounds begin counting from nothing.
    Exec(db, u"PRAGMA wal_checkpoint(TRUNCATE)");
    // The engine's automatic checkpoint is itself a WAL hook, and a connection has room for only
    // one. With the application's hook in place the wrapper has to do the checkpoints itself,
    // which this round with 1 checks.
    db.SetAutoCheckpoint(autoCheckpoint);
    std::vector<int> pages;
    db.SetOnWal([&](TSQLiteDatabase*, const AnsiString& AName, int AnPages) {
      EXPECT_EQ(AName, "main");
      pages.push_back(AnPages);
    });
    for (int i = 0; i < 4; ++i) Exec(db, insert);
    // One call for each commit, and each Exec commits by itself.
    ASSERT_EQ(pages.size(), 4u);
    // The counts are compared with the first one and not with fixed numbers, which would depend on
    // the page size. Four commits without checkpoints give about four times the first count.
    if (autoCheckpoint)
      EXPECT_LT(pages.back(), 2 * pages.front());
    else
      EXPECT_GT(pages.back(), 3 * pages.front());
    // The handler refers to pages, which ends with this round of the loop, so it has to go first.
    db.SetOnWal(nullptr);
  }

  // Removing the hook brings the engine's own automatic checkpoint back: the log stays small.
  db.SetAutoCheckpoint(1);
  Exec(db, u"PRAGMA wal_checkpoint(TRUNCATE)");
  for (int i = 0; i < 20; ++i) Exec(db, insert);
  // Without checkpoints the log would hold at least the 400000 bytes inserted; staying below half
  // of that shows that it was started over.
  EXPECT_LT(std::filesystem::file_size(dir.Path() / "wal.db-wal"), 20u * 20000u / 2);

  TCaughtByApplication app;
  db.SetOnWal([](TSQLiteDatabase*, const AnsiString&, int) { throw Exception(u"wal failed"); });
  // Here the statement does report an error, other than with the update hook, because the engine
  // passes on what a WAL hook returns.
  CatchNative([&] { Exec(db, insert); });
  EXPECT_EQ(app.Messages, (std::vector<std::string>{"wal failed"}));
  db.SetOnWal(nullptr);
}

TEST_F(SQLiteDatabase, HooksSetBeforeACloseApplyAgainAfterTheNextOpen) {
  TSQLiteDatabase db(&Lib, nullptr, nullptr);
  db.Open(u":memory:", TSQLiteDatabaseMode::smCreate, TSQLiteSharedCache::scPrivate);
  int updates = 0;
  db.SetOnUpdate([&](TSQLiteDatabase*, int, const String&, const String&, int64_t) { ++updates; });
  // The engine's hooks belong to the connection and end with it, while the handler stays with the
  // object.
  db.Close();
  db.Open(u":memory:", TSQLiteDatabaseMode::smCreate, TSQLiteSharedCache::scPrivate);
  Exec(db, u"CREATE TABLE t(x); INSERT INTO t VALUES (1)");
  // Exactly one call shows that Open installed the hook again on the new connection.
  EXPECT_EQ(updates, 1);
}

TEST_F(SQLiteDatabase, AnObjectOverAForeignHandleTakesItsHooksAwayWhenItCloses) {
  TSQLiteDatabase owner(&Lib, nullptr, nullptr);
  owner.Open(u":memory:", TSQLiteDatabaseMode::smCreate, TSQLiteSharedCache::scPrivate);
  Exec(owner, u"CREATE TABLE t(x)");
  int updates = 0;
  {
    IPtr<TRecordingMonitor> monitor(new TRecordingMonitor());
    // Works on the owner's handle without owning it, so the connection lives on when this object
    // goes.
    TSQLiteDatabase over(&Lib, nullptr, monitor.Get(), owner.GetDBHandle());
    // Tracing puts callbacks of its own on the connection, so these must be taken away as well as
    // the update hook.
    over.SetTracing(true);
    over.SetOnUpdate([&](TSQLiteDatabase*, int, const String&, const String&, int64_t) { ++updates; });
    // Run through the owner, yet seen by the other object's handler, because hooks belong to the
    // engine's connection and not to a wrapper object.
    Exec(owner, u"INSERT INTO t VALUES (1)");
  }
  Exec(owner, u"INSERT INTO t VALUES (2)");  // would call into the freed object
  // Counts the first insert alone; the second came after the hook was removed.
  EXPECT_EQ(updates, 1);
}

}  // namespace
}  // namespace QuonixTest
