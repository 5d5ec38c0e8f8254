// The page codec: round trips in every mode and page size, the stored format against an
// independent reader and writer, refusals that leave files as they were, tampering, and keys.
#include <sqlite3.h>
#include <stdio.h>

#include <cstring>

#include "RtlFiles.h"
#include "uQXPhysSQLiteCli_fixture.h"

namespace QuonixTest {
namespace {

using SQLiteCodec = TSQLiteTest;

// A new database of that page size with rows whose values follow from their id: text, and blobs of
// up to three pages (overflow chains).
String FillSQL(int APageSize) {
  const String blob = u"CAST(printf('%.*c', id * " + IntToStr(APageSize / 10) + u", char(65 + id % 26)) AS BLOB)";
  return u"PRAGMA page_size = " + IntToStr(APageSize) +
         u"; CREATE TABLE t(id INTEGER PRIMARY KEY, s TEXT, b BLOB); CREATE INDEX ts ON t(s);"
         u"WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 30) "
         u"INSERT INTO t(id) SELECT n FROM c;"
         u"UPDATE t SET s = printf('marker row %d', id), b = " +
         blob + u";";
}

// "ok" when every row still holds the values FillSQL gave it.
std::string CheckRows(TSQLiteDatabase& ADB, int APageSize) {
  const String blob = u"CAST(printf('%.*c', id * " + IntToStr(APageSize / 10) + u", char(65 + id % 26)) AS BLOB)";
  const std::string rows =
      QueryText(ADB, u"SELECT count(*) FROM t WHERE s IS printf('marker row %d', id) AND b IS " + blob);
  return rows == "30" ? QueryText(ADB, u"PRAGMA integrity_check") : "rows: " + rows;
}

// clang-format off
const char* const CModes[] = {"", "aes-128:", "aes-192:", "aes-256:", "aes-ctr-128:", "aes-ctr-192:", "aes-ctr-256:",
                              "aes-ecb-128:", "aes-ecb-192:", "aes-ecb-256:"};
// clang-format on

TEST_F(SQLiteCodec, EveryModeAndPageSizeRoundTrips) {
  TTempDir dir;
  for (const char* mode : CModes) {
    const std::string password = std::string(mode) + "s3cr3t";
    const TStoredFormat format(password);
    for (int pageSize = 512; pageSize <= 65536; pageSize *= 2) {
      SCOPED_TRACE(password + " " + std::to_string(pageSize));
      const String file = dir.File("round" + std::to_string(pageSize) + ".db");
      Exec(*OpenKeyed(Lib, file, Utf8ToString(password)), FillSQL(pageSize));
      const TBytes stored = ReadBytes(file);
      ASSERT_GE(stored.size(), 100u);
      EXPECT_NE(std::memcmp(stored.data(), "SQLite format 3", 15), 0);
      EXPECT_EQ(stored[16] << 8 | stored[17], pageSize == 65536 ? 1 : pageSize);
      EXPECT_EQ(stored[20], format.Reserve());
      auto db = OpenKeyed(Lib, file, Utf8ToString(password));
      EXPECT_EQ(CheckRows(*db, pageSize), "ok");
      EXPECT_EQ(Utf8Encode(db->GetEncryption()), *mode ? std::string(mode, std::strlen(mode) - 1) : "aes-256");
      db.reset();
      DeleteFile(file);
    }
  }
}

// The plain file an independent reader makes of an enciphered one passes the command-line tool's
// integrity check; the enciphered file an independent writer makes of a plain one opens.
TEST_F(SQLiteCodec, TheStoredFormatIsTheDescribedOne) {
  TTempDir dir;
  for (const char* mode : {"", "aes-ctr-192:", "aes-ecb-128:"}) {
    const std::string password = std::string(mode) + "format";
    const TStoredFormat format(password);
    SCOPED_TRACE(password);
    const String keyed = dir.File("keyed.db"), plain = dir.File("plain.db");
    {
      auto db = OpenKeyed(Lib, keyed, Utf8ToString(password));
      Exec(*db, FillSQL(4096));
    }
    TBytes decoded;
    ASSERT_TRUE(format.Decode(ReadBytes(keyed), decoded));
    WriteBytes(plain, decoded);
    const std::string command = "sqlite3 '" + Utf8Encode(plain) +
                                "' 'PRAGMA integrity_check; SELECT s FROM t WHERE id = 7; SELECT length(b) FROM t "
                                "WHERE id = 30' 2>&1";
    FILE* tool = popen(command.c_str(), "r");
    ASSERT_NE(tool, nullptr);
    std::string output;
    char buf[256];
    while (size_t n = fread(buf, 1, sizeof buf, tool)) output.append(buf, n);
    EXPECT_EQ(pclose(tool), 0);
    EXPECT_EQ(output, "ok\nmarker row 7\n12270\n");

    // The other way: a plain file with the cipher's reserve, made by the engine alone.
    DeleteFile(plain);
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(Utf8Encode(plain).c_str(), &raw), SQLITE_OK);
    int reserve = format.Reserve();
    sqlite3_file_control(raw, "main", SQLITE_FCNTL_RESERVE_BYTES, &reserve);
    ASSERT_EQ(sqlite3_exec(raw, Utf8Encode(FillSQL(4096)).c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(raw);
    const uint8_t salt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    TBytes encoded;
    ASSERT_TRUE(format.Encode(ReadBytes(plain), salt, encoded));
    WriteBytes(keyed, encoded);
    auto db = OpenKeyed(Lib, keyed, Utf8ToString(password));
    EXPECT_EQ(CheckRows(*db, 4096), "ok");
    db.reset();
    DeleteFile(keyed);
    DeleteFile(plain);
  }
}

// Whatever range the engine reads of a keyed file (its header, part of a page as in direct reads
// of overflow pages, several pages) comes back as the plain file has it.
TEST_F(SQLiteCodec, AnyRangeReadsAsThePlainFile) {
  TTempDir dir;
  const String file = dir.File("ranges.db");
  constexpr int P = 1024;
  auto db = OpenKeyed(Lib, file, u"aes-ctr-128:ranges");
  Exec(*db, FillSQL(P));
  TBytes plain;
  ASSERT_TRUE(TStoredFormat("aes-ctr-128:ranges").Decode(ReadBytes(file), plain));
  sqlite3_file* main = nullptr;
  ASSERT_EQ(sqlite3_file_control(db->GetDBHandle(), "main", SQLITE_FCNTL_FILE_POINTER, &main), SQLITE_OK);
  struct TRange {
    int Offset, Length;
  };
  for (const TRange& r : {TRange{0, 100}, TRange{24, 16}, TRange{0, P}, TRange{3 * P, P}, TRange{2 * P + 5, 300},
                          TRange{4 * P - 10, 20}, TRange{P, 3 * P}}) {
    SCOPED_TRACE(std::to_string(r.Offset) + " " + std::to_string(r.Length));
    TBytes got(static_cast<size_t>(r.Length));
    ASSERT_EQ(main->pMethods->xRead(main, got.data(), r.Length, r.Offset), SQLITE_OK);
    // The cipher's reserve reads as zeros either way.
    EXPECT_EQ(got, TBytes(plain.begin() + r.Offset, plain.begin() + r.Offset + r.Length));
  }
}

// Every refusal leaves the database file byte for byte as it was, and the right key still opens it.
TEST_F(SQLiteCodec, RefusalsLeaveTheFileAsItWas) {
  TTempDir dir;
  struct TCase {
    const char* Name;
    const char* Password;  // the file's; empty: a plain file
    const char* Given;     // the key given; empty: none
    int Code;
    const char* Text;
  };
  const TCase cases[] = {
      {"wrong key, authenticated", "aes-192:right", "aes-192:wrong", 1603,
       "Cipher: Invalid password is specified or DB is corrupted"},
      {"wrong key, counter", "aes-ctr-256:right", "aes-ctr-256:wrong", 1603,
       "Cipher: Invalid password is specified or DB is corrupted"},
      {"wrong key, codebook", "aes-ecb-128:right", "aes-ecb-128:wrong", 1603,
       "Cipher: Invalid password is specified or DB is corrupted"},
      {"another mode", "aes-ecb-256:right", "aes-ctr-256:right", 1603,
       "Cipher: Invalid password is specified or DB is corrupted"},
      {"key on a plain file", "", "right", 1604, "Cipher: DB is not encrypted"},
      {"no key", "aes-256:right", "", 1600, "file is not a database"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const String file = dir.File("refusal.db");
    Exec(*OpenKeyed(Lib, file, Utf8ToString(c.Password)), FillSQL(1024));
    const TBytes before = ReadBytes(file);
    {
      TSQLiteDatabase db(&Lib, nullptr, nullptr);
      db.Open(file, TSQLiteDatabaseMode::smReadWrite, TSQLiteSharedCache::scPrivate);
      const auto e = CatchNative([&] {
        if (*c.Given) db.Key(Utf8ToString(c.Given));
        Exec(db, u"INSERT INTO t(id) VALUES (1000)");
      });
      EXPECT_EQ(e.GetQXCode(), c.Code);
      EXPECT_NE(Utf8Encode(e.GetMessage()).find(c.Text), std::string::npos) << Utf8Encode(e.GetMessage());
      // The same connection takes the right key afterwards.
      if (*c.Password) {
        db.Key(Utf8ToString(c.Password));
        EXPECT_EQ(CheckRows(db, 1024), "ok");
      }
    }
    EXPECT_EQ(ReadBytes(file), before);
    EXPECT_EQ(CheckRows(*OpenKeyed(Lib, file, Utf8ToString(c.Password)), 1024), "ok");
    DeleteFile(file);
  }

  // A second, other key on a keyed connection is refused; the first stays in force.
  const String file = dir.File("second.db");
  auto db = OpenKeyed(Lib, file, u"aes-256:first");
  Exec(*db, FillSQL(1024));
  const TBytes before = ReadBytes(file);
  db->Key(u"aes-256:first");  // the same key again is no change
  const auto e = CatchNative([&] { db->Key(u"aes-256:second"); });
  EXPECT_EQ(e.GetQXCode(), 1603);
  EXPECT_EQ(Utf8Encode(e.GetMessage()), "[Quonix][Phys][SQLite] ERROR: Cipher: Invalid password is specified");
  EXPECT_EQ(e.GetKind(), TQXCommandExceptionKind::ekUserPwdInvalid);
  EXPECT_EQ(CheckRows(*db, 1024), "ok");
  db.reset();
  EXPECT_EQ(ReadBytes(file), before);
}

// In the authenticated modes a changed file reads as a coded error, never as other data.
TEST_F(SQLiteCodec, TamperingIsAnErrorInTheAuthenticatedModes) {
  TTempDir dir;
  const String file = dir.File("tamper.db");
  constexpr int P = 1024;
  Exec(*OpenKeyed(Lib, file, u"aes-128:tamper"), FillSQL(P));
  const TBytes original = ReadBytes(file);
  const size_t pages = original.size() / P;
  ASSERT_GT(pages, 8u);
  struct TCase {
    const char* Name;
    std::function<void(TBytes&)> Change;
    int Code = 1603;
  };
  const TCase cases[] = {
      {"data byte", [](TBytes& f) { f[4 * P + 300] ^= 0x01; }},
      {"IV byte", [](TBytes& f) { f[4 * P + 3] ^= 0x80; }},
      {"code byte", [](TBytes& f) { f[5 * P - 1] ^= 0x10; }},
      {"page 1 data", [](TBytes& f) { f[500] ^= 0x01; }},
      {"pages swapped", [](TBytes& f) { std::swap_ranges(f.begin() + 3 * P, f.begin() + 4 * P, f.begin() + 4 * P); }},
      // The header's page count says more than the file holds: the engine calls that damage itself.
      {"last page cut", [](TBytes& f) { f.resize(f.size() - P); }, 1600},
      {"page size changed", [](TBytes& f) { f[16] = 0x08, f[17] = 0x00; }},
      {"reserve lowered", [](TBytes& f) { f[20] = 16; }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TBytes changed = original;
    c.Change(changed);
    WriteBytes(file, changed);
    const auto e = CatchNative([&] {
      auto db = OpenKeyed(Lib, file, u"aes-128:tamper");
      Exec(*db, u"SELECT * FROM t; SELECT s FROM t ORDER BY s; PRAGMA integrity_check");
      ADD_FAILURE() << "read: " << QueryText(*db, u"PRAGMA integrity_check");
    });
    EXPECT_EQ(e.GetQXCode(), c.Code) << Utf8Encode(e.GetMessage());
  }
}

// Under a log the engine takes the database's size from the log and reads the pages it lacks
// from the file as zeros; a keyed file reports them as damage instead.
TEST_F(SQLiteCodec, APageTheFileLacksIsDamageNotZeros) {
  TTempDir dir;
  const String file = dir.File("short.db");
  auto writer = OpenKeyed(Lib, file, u"short");
  Exec(*writer,
       u"PRAGMA page_size = 1024; PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;"
       u"CREATE TABLE b(x BLOB); INSERT INTO b VALUES (randomblob(5000)); PRAGMA wal_checkpoint(TRUNCATE);"
       u"PRAGMA user_version = 5");  // page 1 in the log, the blob's last page only in the file
  std::filesystem::resize_file(Utf8Encode(file), std::filesystem::file_size(Utf8Encode(file)) - 1024);
  auto reader = OpenKeyed(Lib, file, u"short");
  EXPECT_EQ(NativeCode([&] { QueryText(*reader, u"SELECT hex(x) FROM b"); }), 1603);
}

TEST_F(SQLiteCodec, KeysTheMainFileOnlyWhenTheCodecOpenedIt) {
  TTempDir dir;
  const String file = dir.File("uri.db");
  Exec(*OpenKeyed(Lib, file, u"uri"), FillSQL(1024));
  const TBytes before = ReadBytes(file);
  // A URI that names another VFS would write pages plain: such a file cannot be keyed.
  TSQLiteDatabase diverted(&Lib, nullptr, nullptr);
  diverted.Open(u"file:" + file + u"?vfs=unix", TSQLiteDatabaseMode::smReadWrite, TSQLiteSharedCache::scPrivate);
  const auto e = CatchNative([&] { diverted.Key(u"uri"); });
  EXPECT_EQ(e.GetQXCode(), 1602);
  EXPECT_NE(Utf8Encode(e.GetMessage()).find("not opened through the page codec"), std::string::npos);
  diverted.Close();
  EXPECT_EQ(ReadBytes(file), before);

  // An empty password is refused; an in-memory database takes a key and stays as it is.
  TSQLiteDatabase memory(&Lib, nullptr, nullptr);
  memory.Open(u":memory:", TSQLiteDatabaseMode::smCreate, TSQLiteSharedCache::scPrivate);
  EXPECT_EQ(NativeCode([&] { memory.Key(String()); }), 1603);
  memory.Key(u"memory");
  EXPECT_EQ(memory.GetEncryption(), u"<unencrypted>");

  // A keyed connection keeps temporary tables in memory.
  auto keyed = OpenKeyed(Lib, file, u"uri");
  EXPECT_EQ(QueryText(*keyed, u"PRAGMA temp_store"), "2");
}

// A page 1 the codec could not read back is never written: a VACUUM to another page size, a
// backup from a plain file without the cipher's reserve. The database stays as it was.
TEST_F(SQLiteCodec, APageOneItCouldNotReadBackIsNeverWritten) {
  TTempDir dir;
  const String file = dir.File("keep.db"), plain = dir.File("plain.db");
  auto db = OpenKeyed(Lib, file, u"keep");
  Exec(*db, FillSQL(4096));
  const auto e = CatchNative([&] { Exec(*db, u"PRAGMA page_size = 8192; VACUUM"); });
  EXPECT_EQ(Utf8Encode(e.GetMessage()),
            "[Quonix][Phys][SQLite] ERROR: Cipher: The page size of an enciphered database cannot change");
  EXPECT_EQ(e.GetQXCode(), 1602);
  EXPECT_EQ(CheckRows(*db, 4096), "ok");
  Exec(*db, u"PRAGMA page_size = 4096; VACUUM");  // the same page size vacuums as usual
  EXPECT_EQ(CheckRows(*db, 4096), "ok");

  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(Utf8Encode(plain).c_str(), &raw), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(raw, "CREATE TABLE p(x); INSERT INTO p VALUES ('plain')", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_backup* backup = sqlite3_backup_init(db->GetDBHandle(), "main", raw, "main");
  ASSERT_NE(backup, nullptr);
  EXPECT_EQ(sqlite3_backup_step(backup, -1) & 0xFF, SQLITE_IOERR);
  sqlite3_backup_finish(backup);
  sqlite3_close(raw);
  EXPECT_EQ(CheckRows(*db, 4096), "ok");
  db.reset();
  EXPECT_EQ(CheckRows(*OpenKeyed(Lib, file, u"keep"), 4096), "ok");
}

}  // namespace
}  // namespace QuonixTest
