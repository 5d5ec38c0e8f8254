// The codec's entry points: keying a connection's main database, and the accessors the wrapper
// reads the mode and the last error through.
#include "uQXPhysSQLiteCli.h"

#include "RtlExcept.h"
#include "RtlString.h"

namespace Quonix {

namespace {

// An error the key entry point raised itself (before or instead of any page), for the call's own
// exception: it is read once, on the thread that keyed.
struct TKeyError {
  sqlite3* DB = nullptr;
  TSQLiteCodecError Error;
};
thread_local TKeyError GKeyError;

// What the accessors hand out stays valid until the thread's next call.
thread_local TSQLiteCodecError GReported;
thread_local std::string GModeName;

int KeyFailed(sqlite3* ADB, const TSQLiteCodecError& AError) {
  GKeyError.DB = ADB;
  GKeyError.Error = AError;
  return SQLITE_ERROR;
}

}  // namespace

int TSQLiteCodecVfs::RunSQL(sqlite3* ADB, const char16_t* ASQL) {
  sqlite3_stmt* stmt = nullptr;
  int rc = FPrepare(ADB, ASQL, -1, &stmt, nullptr);
  if (rc == SQLITE_OK && stmt) {
    rc = FStep(stmt);
    if (rc == SQLITE_ROW || rc == SQLITE_DONE) rc = SQLITE_OK;
  }
  FFinalize(stmt);
  return rc;
}

int TSQLiteCodecVfs::Key(sqlite3* ADB, const void* APassword, int ALength, TSQLiteCodecError& AError) {
  bool foreign = false;
  TSQLiteVfsFile* file = MainFile(ADB, foreign);
  if (foreign) {
    // Opened through another VFS (a URI naming one): its pages would be written plain.
    AError.Set(C_QXSQLiteCodecFailed, "The database file is not opened through the page codec");
    return SQLITE_ERROR;
  }
  // An in-memory database is never enciphered, and a temporary one is a transient file, which is.
  auto* main = dynamic_cast<TSQLiteMainFile*>(file);
  if (!main) return SQLITE_OK;

  std::unique_lock guard(FKeyLock);
  if (TSQLiteCodec* codec = main->GetCodec()) {
    if (codec->GetReadKey().Matches(APassword, ALength)) return SQLITE_OK;
    AError.Set(C_QXSQLiteCodecInvalid, "Invalid password is specified");
    return SQLITE_ERROR;
  }
  // The key is checked against page 1 before the engine reads anything under it: a wrong key never
  // plays a hot journal back or checkpoints a log.
  std::unique_ptr<TSQLiteCodec> codec = main->Verify(APassword, ALength, AError);
  if (!codec) return SQLITE_ERROR;
  const bool existing = codec->GetPageSize() != 0;
  if (!existing) {
    // A new file: the cipher's reserve goes into the b-tree before the first page is written.
    int reserve = codec->GetWriteKey().GetReserve();
    FFileControl(ADB, "main", SQLITE_FCNTL_RESERVE_BYTES, &reserve);
  }
  main->SetCodec(std::move(codec));
  guard.unlock();
  // Pages the engine cached while the file was unkeyed hold what was read without the key; and
  // temporary tables and indexes stay in memory (transient files are enciphered all the same).
  int rc = RunSQL(ADB, u"PRAGMA shrink_memory");
  if (rc == SQLITE_OK) rc = RunSQL(ADB, u"PRAGMA temp_store = MEMORY");
  // Reading the schema plays a hot journal back and surfaces damage now rather than later.
  if (rc == SQLITE_OK && existing) rc = RunSQL(ADB, u"SELECT count(*) FROM sqlite_master");
  if (rc != SQLITE_OK && !main->TakeError(rc, AError)) AError = TSQLiteCodecError();
  return rc;
}

int TSQLiteCodecVfs::EngineResult(sqlite3* ADB) { return FErrCode(ADB); }

// ---------------------------------------------------------------------------------------------
// Entry points

int qx_sqlite3_key(sqlite3* db, const void* pKey, int nKey) {
  if (!db) return SQLITE_ERROR;
  GKeyError = TKeyError();
  TSQLiteCodecError error;
  if (!pKey || nKey <= 0) {
    error.Set(C_QXSQLiteCodecInvalid, "Password must be not empty");
    return KeyFailed(db, error);
  }
  try {
    const int rc = TSQLiteCodecVfs::Instance().Key(db, pKey, nKey, error);
    if (rc != SQLITE_OK && error.Code != 0) KeyFailed(db, error);
    return rc;
  } catch (...) {
    error.SetFromException();
  }
  return KeyFailed(db, error);
}

int qx_sqlite3GetEncryptionMode(sqlite3* db, const char** AName, int* ALength) {
  *AName = nullptr;
  *ALength = 0;
  bool foreign = false;
  auto* main = db ? dynamic_cast<TSQLiteMainFile*>(TSQLiteCodecVfs::Instance().MainFile(db, foreign)) : nullptr;
  TSQLiteCodec* codec = main ? main->GetCodec() : nullptr;
  if (!codec || !codec->GetWriteKey().HasKey()) return 1;
  GModeName = codec->GetWriteKey().GetModeName();
  *AName = GModeName.c_str();
  *ALength = static_cast<int>(GModeName.size());
  return 0;
}

int qx_sqlite3GetEncryptionError(sqlite3* db, const char** AText, int* ALength, int* ACode) {
  *AText = nullptr;
  *ALength = 0;
  *ACode = 0;
  if (!db) return 0;
  TSQLiteCodecVfs& vfs = TSQLiteCodecVfs::Instance();
  if (GKeyError.DB == db && GKeyError.Error.Code != 0) {
    GReported = GKeyError.Error;
    GKeyError = TKeyError();
  } else {
    // A page error counts only while the engine's own last result is the one the codec gave it:
    // an error of a later statement that the codec took no part in is the engine's.
    bool foreign = false;
    auto* main = dynamic_cast<TSQLiteMainFile*>(vfs.MainFile(db, foreign));
    if (!main || !main->TakeError(vfs.EngineResult(db), GReported)) return 0;
  }
  *AText = GReported.Text.c_str();
  *ALength = static_cast<int>(GReported.Text.size());
  *ACode = GReported.Code;
  return 1;
}

}  // namespace Quonix
