// Changing a database's key, attached databases and backups between keyed files, seen from the
// files they leave: which password opens them, and with what content.
#include <cstdio>
#include <cstring>

#include "RtlFiles.h"
#include "uQXPhysSQLiteCli_fixture.h"

namespace QuonixTest {
namespace {

// An AUTOINCREMENT table with an index and blobs over several pages, and a table without INTEGER
// PRIMARY KEY whose rowids have gaps.
String FillSQL(int ARows, int ABlobBytes) {
  return u"CREATE TABLE t(id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, data BLOB);"
         u"CREATE INDEX tn ON t(name); CREATE TABLE r(a TEXT);"
         u"WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < " +
         IntToStr(ARows) + u") INSERT INTO t(name, data) SELECT printf('row %04d', n), randomblob(n % 7 * " +
         IntToStr(ABlobBytes / 7) +
         u" + 100) FROM c;"
         u"INSERT INTO r SELECT name FROM t; DELETE FROM r WHERE rowid % 3 = 0; DELETE FROM t WHERE id % 7 = 0;";
}

// The rows of both tables and the sequence, without the rowids of r, which a VACUUM may change.
const char16_t* const CContent =
    u"SELECT (SELECT group_concat(id || name || length(data) || hex(substr(data, 1, 8)) || hex(substr(data, -8)), "
    u"',') FROM t) || '|' || (SELECT group_concat(a, ',') FROM (SELECT a FROM r ORDER BY a)) || '|' || "
    u"(SELECT seq FROM sqlite_sequence)";
const char16_t* const CRowids = u"SELECT group_concat(rowid || a, ',') FROM r";

// Opens AFile with AKey (none when empty) and reads the content: empty when the file does not open
// with it, "<damaged>" when it opens but fails its integrity check.
std::string ContentUnder(TSQLiteLib& ALib, const String& AFile, const String& AKey) {
  try {
    TSQLiteDatabase db(&ALib, nullptr, nullptr);
    db.Open(AFile, TSQLiteDatabaseMode::smReadWrite, TSQLiteSharedCache::scPrivate);
    if (!AKey.empty()) db.Key(AKey);
    if (QueryText(db, u"PRAGMA integrity_check") != "ok") return "<damaged>";
    return QueryText(db, CContent);
  } catch (const ESQLiteNativeException&) {
    return std::string();
  }
}

// What the engine's command-line shell says of a plain file.
std::string ShellOutput(const String& AFile, const char* ASQL) {
  const std::string command = "sqlite3 '" + Utf8Encode(AFile) + "' '" + ASQL + "' 2>&1";
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buf[256];
    while (fgets(buf, sizeof buf, pipe)) out += buf;
    pclose(pipe);
  }
  return out;
}

String ModeName(const String& AKey) {
  if (AKey.empty()) return u"<unencrypted>";
  const size_t colon = AKey.find(u':');
  return colon == String::npos ? String(u"aes-256") : AKey.substr(0, colon);
}

int ReserveOf(const String& AKey) { return AKey.empty() ? 0 : TStoredFormat(Utf8Encode(AKey)).Reserve(); }

class SQLiteCodecRekey : public TSQLiteTest {};

TEST_F(SQLiteCodecRekey, EveryChangeOfKeyKeepsTheContentUnderTheNewKeyOnly) {
  struct TCase {
    const char16_t* From;
    const char16_t* To;
  };
  // Reserves: none 0, ECB 0, counter 16, authenticated 32.
  const TCase cases[] = {
      {u"", u"aes-ecb-256:new"},           {u"", u"aes-ctr-128:new"},
      {u"", u"new"},                       {u"aes-ecb-128:old", u"aes-256:new"},
      {u"aes-ctr-256:old", u"aes-256:new"}, {u"aes-256:old", u"aes-ctr-128:new"},
      {u"aes-ctr-128:old", u"aes-ecb-256:new"}, {u"aes-ecb-256:old", u"aes-ctr-192:new"},
      {u"aes-256:old", u"aes-256:new"},    {u"aes-256:old", u""},
      {u"aes-ecb-128:old", u""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(String(c.From) + u" -> " + c.To));
    TTempDir dir;
    const String file = dir.File("rekey.db");
    std::string content, rowids;
    {
      auto db = OpenKeyed(Lib, file, c.From);
      Exec(*db, FillSQL(60, 3000));
      content = QueryText(*db, CContent);
      rowids = QueryText(*db, CRowids);
    }
    const int reserveBefore = ReadBytes(file)[20];
    {
      auto db = OpenKeyed(Lib, file, c.From);
      db->ReKey(c.To);
      EXPECT_EQ(db->GetEncryption(), ModeName(c.To));
      EXPECT_EQ(QueryText(*db, CContent), content);
      // The connection goes on writing under the new key.
      Exec(*db, u"INSERT INTO r VALUES ('zz'); DELETE FROM r WHERE a = 'zz'");
    }
    const TBytes stored = ReadBytes(file);
    const bool reserveStays = ReserveOf(c.To) <= reserveBefore;
    EXPECT_EQ(stored[20], reserveStays ? reserveBefore : ReserveOf(c.To));
    EXPECT_EQ(std::memcmp(stored.data(), "SQLite format 3", 16) == 0, *c.To == 0);

    EXPECT_EQ(ContentUnder(Lib, file, c.From), "");
    EXPECT_EQ(ReadBytes(file), stored);
    EXPECT_EQ(ContentUnder(Lib, file, c.To), content);
    if (reserveStays) {
      EXPECT_EQ(QueryText(*OpenKeyed(Lib, file, c.To), CRowids), rowids);
    }
    if (*c.To == 0) {
      EXPECT_EQ(ShellOutput(file, "PRAGMA integrity_check; SELECT count(*) FROM r;"), "ok\n40\n");
    }
  }
}

TEST_F(SQLiteCodecRekey, RefusedInATransactionOrWithAStatementRunningAndTheJournalModeComesBack) {
  for (const char16_t* journal : {u"delete", u"wal", u"memory"}) {
    SCOPED_TRACE(Utf8Encode(journal));
    TTempDir dir;
    const String file = dir.File("refuse.db");
    auto db = OpenKeyed(Lib, file, u"aes-ctr-128:old");
    Exec(*db, String(u"PRAGMA journal_mode = ") + journal + u";" + FillSQL(30, 2000));
    const std::string content = QueryText(*db, CContent);
    Exec(*db, u"PRAGMA wal_checkpoint(TRUNCATE)");
    const TBytes before = ReadBytes(file);

    Exec(*db, u"BEGIN; INSERT INTO r VALUES ('in transaction')");
    EXPECT_EQ(NativeCode([&] { db->ReKey(u"aes-256:new"); }), C_QXSQLiteCodecFailed);
    Exec(*db, u"ROLLBACK");
    {
      TSQLiteStatement running(db.get(), nullptr);
      running.Prepare(u"SELECT id FROM t");
      running.Execute();
      EXPECT_EQ(NativeCode([&] { db->ReKey(u"aes-256:new"); }), C_QXSQLiteCodecFailed);
    }
    EXPECT_EQ(db->GetEncryption(), u"aes-ctr-128");
    EXPECT_EQ(QueryText(*db, u"PRAGMA journal_mode"), Utf8Encode(journal));
    EXPECT_EQ(ReadBytes(file), before);

    db->ReKey(u"aes-256:new");  // a growing reserve: through a VACUUM
    EXPECT_EQ(QueryText(*db, u"PRAGMA journal_mode"), Utf8Encode(journal));
    Exec(*db, u"INSERT INTO r VALUES ('after'); DELETE FROM r WHERE a = 'after'");
    db.reset();
    EXPECT_EQ(ContentUnder(Lib, file, u"aes-256:new"), content);
    EXPECT_EQ(ContentUnder(Lib, file, u"aes-ctr-128:old"), "");
  }
}

// ---------------------------------------------------------------------------------------------
// Attached databases

class SQLiteCodecAttach : public TSQLiteTest {
 protected:
  // A file with one row, keyed with AKey (plain when empty).
  String MakeFile(const TTempDir& ADir, const char* AName, const String& AKey) {
    const String file = ADir.File(AName);
    Exec(*OpenKeyed(Lib, file, AKey), u"CREATE TABLE x(v TEXT); INSERT INTO x VALUES ('" + Utf8ToString(AName) + u"')");
    return file;
  }
};

TEST_F(SQLiteCodecAttach, AttachedFilesTakeTheRightKeyOrFailClearly) {
  TTempDir dir;
  const String sameKey = MakeFile(dir, "same.db", u"aes-256:main");
  const String otherKey = MakeFile(dir, "other.db", u"aes-ctr-128:other");
  const String plain = MakeFile(dir, "plain.db", String());
  auto keyed = OpenKeyed(Lib, dir.File("main.db"), u"aes-256:main");
  auto unkeyed = OpenKeyed(Lib, dir.File("unkeyed.db"), String());

  struct TCase {
    const char* Name;
    TSQLiteDatabase* DB;
    std::function<void()> Attach;
    int Code;               // 0: attached and readable
    const char16_t* Mode = nullptr;  // the attached schema's
    const char16_t* Alias = u"a";
  };
  const TCase cases[] = {
      {"ATTACH inherits the main key", keyed.get(), [&] { Exec(*keyed, u"ATTACH '" + sameKey + u"' AS a"); }, 0,
       u"aes-256"},
      {"ATTACH ... KEY is refused", keyed.get(),
       [&] { Exec(*keyed, u"ATTACH '" + otherKey + u"' AS a KEY 'aes-ctr-128:other'"); }, C_QXSQLiteCodecFailed, nullptr},
      {"ATTACH ... AS key is no KEY clause", keyed.get(), [&] { Exec(*keyed, u"ATTACH '" + sameKey + u"' AS key"); }, 0,
       u"aes-256", u"key"},
      {"Attach with another key", keyed.get(), [&] { keyed->Attach(otherKey, u"a", u"aes-ctr-128:other"); }, 0,
       u"aes-ctr-128"},
      {"Attach a plain file", keyed.get(), [&] { keyed->Attach(plain, u"a", String()); }, 0, u"<unencrypted>"},
      {"Attach with a wrong key", keyed.get(), [&] { keyed->Attach(otherKey, u"a", u"aes-ctr-128:wrong"); },
       C_QXSQLiteCodecInvalid, nullptr},
      {"Attach a plain file with a key", keyed.get(), [&] { keyed->Attach(plain, u"a", u"aes-256:main"); },
       C_QXSQLiteCodecNotEncrypted, nullptr},
      {"ATTACH of a plain file inherits a key", keyed.get(), [&] { Exec(*keyed, u"ATTACH '" + plain + u"' AS a"); },
       C_QXSQLiteCodecNotEncrypted, nullptr},
      {"ATTACH of an enciphered file to a plain connection", unkeyed.get(),
       [&] { Exec(*unkeyed, u"ATTACH '" + sameKey + u"' AS a"); }, C_QXSQLiteCodecInvalid, nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(NativeCode(c.Attach), c.Code);
    if (c.Code == 0) {
      EXPECT_NE(QueryText(*c.DB, u"SELECT v FROM \"" + String(c.Alias) + u"\".x"), "");
      EXPECT_EQ(c.DB->GetEncryption(c.Alias), c.Mode);
      Exec(*c.DB, u"DETACH \"" + String(c.Alias) + u"\"");
    }
    EXPECT_EQ(QueryText(*c.DB, u"SELECT count(*) FROM pragma_database_list"), "1");
  }
  // The refused KEY clause left the file as it was, keyed as before.
  EXPECT_EQ(QueryText(*OpenKeyed(Lib, otherKey, u"aes-ctr-128:other"), u"SELECT v FROM x"), "other.db");
}

// The engine ignores a pragma it does not know: a key given as a pragma would leave the file
// as it was. The codec refuses those commands; other pragmas run.
TEST_F(SQLiteCodecAttach, KeyPragmasAreRefusedAndTheFileStaysAsItWas) {
  TTempDir dir;
  const String plain = MakeFile(dir, "plain.db", String());
  const String keyed = MakeFile(dir, "keyed.db", u"aes-256:k");
  struct TCase {
    const char* Name;
    const String* File;
    const char16_t* Key;  // the file's
    const char16_t* SQL;
    int Code;
  };
  const TCase cases[] = {
      {"key on a plain file", &plain, u"", u"PRAGMA key = 'aes-256:new'", C_QXSQLiteCodecFailed},
      {"key as a call, any case", &plain, u"", u"pragma Key('aes-256:new')", C_QXSQLiteCodecFailed},
      {"key of a schema", &plain, u"", u"PRAGMA main.key = 'aes-256:new'", C_QXSQLiteCodecFailed},
      {"hex key after a comment", &plain, u"", u"/* k */ PRAGMA hexkey = '0102'", C_QXSQLiteCodecFailed},
      {"rekey of a keyed file", &keyed, u"aes-256:k", u"PRAGMA rekey = 'aes-256:other'", C_QXSQLiteCodecFailed},
      {"rekey to plain", &keyed, u"aes-256:k", u"PRAGMA main . rekey = ''", C_QXSQLiteCodecFailed},
      {"another pragma runs", &plain, u"", u"PRAGMA user_version = 7", 0},
      {"a key column is no key pragma", &plain, u"", u"SELECT 1 AS key", 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto db = OpenKeyed(Lib, *c.File, c.Key);
    EXPECT_EQ(NativeCode([&] { Exec(*db, c.SQL); }), c.Code);
    db.reset();
    // The file opens with its own key as before, and with no other.
    EXPECT_EQ(QueryText(*OpenKeyed(Lib, *c.File, c.Key), u"SELECT v FROM x"), c.File == &plain ? "plain.db" : "keyed.db");
    if (c.File == &plain) {
      EXPECT_NE(ShellOutput(plain, "SELECT v FROM x").find("plain.db"), std::string::npos);
    }
  }
}

TEST_F(SQLiteCodecAttach, NewFilesAndVacuumIntoAreEncipheredUnderTheirKey) {
  TTempDir dir;
  auto db = OpenKeyed(Lib, dir.File("main.db"), u"aes-256:main");
  Exec(*db, FillSQL(20, 2000));
  const std::string content = QueryText(*db, CContent);

  // A new file attached with its own key or the main one gets the cipher's reserve before its
  // first page.
  db->Attach(dir.File("new.db"), u"n", u"aes-256:new");
  Exec(*db, u"CREATE TABLE n.x(v TEXT); INSERT INTO n.x VALUES ('new'); DETACH n");
  EXPECT_EQ(QueryText(*OpenKeyed(Lib, dir.File("new.db"), u"aes-256:new"), u"SELECT v FROM x"), "new");
  Exec(*db, u"ATTACH '" + dir.File("inherited.db") + u"' AS i; CREATE TABLE i.x(v TEXT);"
            u"INSERT INTO i.x VALUES ('inherited'); DETACH i");
  EXPECT_EQ(QueryText(*OpenKeyed(Lib, dir.File("inherited.db"), u"aes-256:main"), u"SELECT v FROM x"), "inherited");

  Exec(*db, u"VACUUM INTO '" + dir.File("copy.db") + u"'");
  EXPECT_EQ(ContentUnder(Lib, dir.File("copy.db"), u"aes-256:main"), content);
  EXPECT_EQ(ContentUnder(Lib, dir.File("copy.db"), String()), "");
  EXPECT_EQ(ContentUnder(Lib, dir.File("copy.db"), u"aes-256:other"), "");
}

TEST_F(SQLiteCodecAttach, ADamagedAttachedFileReportsTheCodecError) {
  TTempDir dir;
  const String file = dir.File("a.db");
  Exec(*OpenKeyed(Lib, file, u"aes-256:k"), FillSQL(20, 2000));
  TBytes bytes = ReadBytes(file);
  const int pageSize = bytes[16] << 8 | bytes[17];
  bytes[pageSize + 200] ^= 1;  // page 2: the first table's root
  WriteBytes(file, bytes);
  auto db = OpenKeyed(Lib, dir.File("main.db"), u"aes-256:k");
  Exec(*db, u"ATTACH '" + file + u"' AS a");
  EXPECT_EQ(NativeCode([&] { QueryText(*db, u"SELECT sum(length(data)) FROM a.t"); }), C_QXSQLiteCodecInvalid);
}

// ---------------------------------------------------------------------------------------------
// Backups and shared caches

TEST_F(SQLiteCodecRekey, BackupsIntoAKeyedFileNeedItsReserveAndSharedCachesOneKey) {
  TTempDir dir;
  const String plain = dir.File("plain.db"), source = dir.File("source.db"), dest = dir.File("dest.db");
  Exec(*OpenKeyed(Lib, plain, String()), FillSQL(20, 2000));
  Exec(*OpenKeyed(Lib, source, u"aes-256:source"), FillSQL(25, 2000));
  Exec(*OpenKeyed(Lib, dest, u"aes-256:dest"), FillSQL(10, 500));
  const std::string destContent = ContentUnder(Lib, dest, u"aes-256:dest");
  const std::string sourceContent = ContentUnder(Lib, source, u"aes-256:source");

  auto backup = [&](const String& AFrom, const String& AFromKey) {
    auto from = OpenKeyed(Lib, AFrom, AFromKey);
    auto to = OpenKeyed(Lib, dest, u"aes-256:dest");
    sqlite3_backup* b = Lib.Fsqlite3_backup_init(to->GetDBHandle(), "main", from->GetDBHandle(), "main");
    EXPECT_NE(b, nullptr);
    const int step = Lib.Fsqlite3_backup_step(b, -1);
    const int finish = Lib.Fsqlite3_backup_finish(b);
    return step == SQLITE_DONE ? finish : step;
  };
  // The plain file has no reserve for the destination's cipher. (Its pages are restored from the
  // journal: the same content, enciphered anew.)
  EXPECT_NE(backup(plain, String()), SQLITE_OK);
  EXPECT_EQ(ContentUnder(Lib, dest, u"aes-256:dest"), destContent);

  EXPECT_EQ(backup(source, u"aes-256:source"), SQLITE_OK);
  EXPECT_EQ(ContentUnder(Lib, dest, u"aes-256:dest"), sourceContent);
  EXPECT_EQ(ContentUnder(Lib, dest, u"aes-256:source"), "");

  // Two connections of one shared cache share one key.
  TSQLiteDatabase first(&Lib, nullptr, nullptr), second(&Lib, nullptr, nullptr);
  first.Open(dest, TSQLiteDatabaseMode::smReadWrite, TSQLiteSharedCache::scShared);
  second.Open(dest, TSQLiteDatabaseMode::smReadWrite, TSQLiteSharedCache::scShared);
  first.Key(u"aes-256:dest");
  EXPECT_EQ(NativeCode([&] { second.Key(u"aes-256:source"); }), C_QXSQLiteCodecInvalid);
  second.Key(u"aes-256:dest");
  EXPECT_EQ(QueryText(second, CContent), sourceContent);
}

// ---------------------------------------------------------------------------------------------
// Failures and crashes

// A rekey from one key to another with a fault at the nth write to a kind of file.
struct TRekeyFault {
  const char16_t* From;
  const char16_t* To;
  int Kind;
  int At;
};

// The recording VFS is made the default before the library loads, so the codec runs over it.
class SQLiteCodecRekeyDisk : public testing::Test {
 protected:
  void SetUp() override { Lib.Load(String(), String()); }
  void TearDown() override { Lib.Unload(); }

  TTestVfs Vfs;
  TSQLiteLib Lib{nullptr};
};

TEST_F(SQLiteCodecRekeyDisk, AFailedRekeyLeavesTheOldKeyInForce) {
  const TRekeyFault cases[] = {
      {u"aes-256:old", u"aes-256:new", SQLITE_OPEN_MAIN_DB, 3},  // rewritten in place
      {u"aes-256:old", u"aes-256:new", SQLITE_OPEN_MAIN_JOURNAL, 5},
      {u"aes-ctr-128:old", u"aes-256:new", SQLITE_OPEN_MAIN_DB, 3},  // vacuumed into a new reserve
      {u"", u"aes-256:new", SQLITE_OPEN_MAIN_DB, 5},
      {u"aes-ctr-128:old", u"", SQLITE_OPEN_MAIN_DB, 5},
  };
  for (const TRekeyFault& c : cases) {
    SCOPED_TRACE(Utf8Encode(String(c.From) + u" -> " + c.To) + " failing at " + std::to_string(c.At));
    TTempDir dir;
    const String file = dir.File("fail.db");
    auto db = OpenKeyed(Lib, file, c.From);
    Exec(*db, u"PRAGMA cache_size = 20;" + FillSQL(60, 3000));
    const std::string content = QueryText(*db, CContent);
    Vfs.FailAt(c.Kind, c.At);
    EXPECT_NE(NativeCode([&] { db->ReKey(c.To); }), 0);
    Vfs.FailAt(0, 0);
    // The connection reads and writes on under the old key.
    EXPECT_EQ(QueryText(*db, CContent), content);
    Exec(*db, u"INSERT INTO r VALUES ('more')");
    EXPECT_EQ(db->GetEncryption(), ModeName(c.From));
    db.reset();
    EXPECT_EQ(ContentUnder(Lib, file, c.To), "");
    auto reopened = OpenKeyed(Lib, file, c.From);
    EXPECT_EQ(QueryText(*reopened, u"PRAGMA integrity_check"), "ok");
    EXPECT_EQ(QueryText(*reopened, u"SELECT count(*) FROM r WHERE a = 'more'"), "1");
  }
}

// A child rekeys a file of a few MB with a small page cache (pages reach the file before the
// commit) and is killed at a write of the journal or the database. Exactly one of the two
// passwords then opens the file, intact and with the content it had.
TEST_F(SQLiteCodecRekeyDisk, ARekeyKilledMidwayLeavesAFileThatExactlyOneKeyOpens) {
  const TRekeyFault cases[] = {
      {u"aes-256:old", u"aes-256:new", SQLITE_OPEN_MAIN_JOURNAL, 100},
      {u"aes-256:old", u"aes-256:new", SQLITE_OPEN_MAIN_DB, 1},
      {u"aes-256:old", u"aes-256:new", SQLITE_OPEN_MAIN_DB, 300},
      {u"", u"aes-ctr-128:new", SQLITE_OPEN_MAIN_DB, 200},
      {u"aes-ecb-256:old", u"", SQLITE_OPEN_MAIN_DB, 400},
  };
  for (const TRekeyFault& c : cases) {
    SCOPED_TRACE(Utf8Encode(String(c.From) + u" -> " + c.To) + " killed at " + std::to_string(c.At));
    TTempDir dir;
    const String file = dir.File("crash.db");
    std::string content;
    {
      auto db = OpenKeyed(Lib, file, c.From);
      Exec(*db, FillSQL(160, 35000));
      content = QueryText(*db, CContent);
    }
    ASSERT_GT(ReadBytes(file).size(), 2u << 20);
    const int status = ChildStatus([&] {
      auto db = OpenKeyed(Lib, file, c.From);
      Exec(*db, u"PRAGMA cache_size = 50");
      Vfs.KillAt(c.Kind, c.At);
      db->ReKey(c.To);
    });
    ASSERT_TRUE(KilledBySigkill(status)) << "child status " << status;
    // The new key is tried first: a refusal must leave the file for the old one.
    const std::string underNew = ContentUnder(Lib, file, c.To);
    const std::string underOld = ContentUnder(Lib, file, c.From);
    EXPECT_NE(underNew.empty(), underOld.empty());
    EXPECT_EQ(underNew.empty() ? underOld : underNew, content);
    EXPECT_EQ(ContentUnder(Lib, file, c.To), underNew);
  }
}

}  // namespace
}  // namespace QuonixTest
