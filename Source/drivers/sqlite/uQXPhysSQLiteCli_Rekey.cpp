// Changing the key of a connection's main database (setting one, changing it, removing it) with
// the engine's public interface only. The codec's write key takes the new password, the read key
// stays, and every page is written again by the engine itself, in one transaction of the rollback
// journal: the journal keeps the pages as they were, under the read key, so that a rekey cut short
// leaves a file that the old password opens (its hot journal restores it) and the new one refuses.
//
//   the cipher needs more reserve     the reserve is raised and the database vacuumed into it
//   than the file has                 (rowids of tables without INTEGER PRIMARY KEY may change)
//   otherwise                         the pages are copied into a temporary database and back with
//                                     the backup interface: layout and rowids stay, the reserve
//                                     too (a smaller cipher, or none, keeps the larger reserve)
#include <algorithm>
#include <cstring>

#include "RtlString.h"
#include "uQXPhysSQLiteCli.h"

namespace Quonix {

std::string TSQLiteCodecVfs::QueryText(sqlite3* ADB, const char16_t* ASQL) {
  sqlite3_stmt* stmt = nullptr;
  std::string result;
  if (FPrepare(ADB, ASQL, -1, &stmt, nullptr) == SQLITE_OK && stmt && FStep(stmt) == SQLITE_ROW) {
    const auto* text = FColumnText(stmt, 0);
    if (text) result = reinterpret_cast<const char*>(text);
  }
  FFinalize(stmt);
  return result;
}

int TSQLiteCodecVfs::RekeyRefusal(sqlite3* ADB, TSQLiteCodecError& AError) {
  // The refusals of a VACUUM, for both ways of rewriting: a transaction of the caller's would be
  // committed by it, and a running statement would read pages as they are rewritten.
  if (FGetAutocommit(ADB) == 0) {
    AError.Set(C_QXSQLiteCodecFailed, "cannot VACUUM from within a transaction");
    return SQLITE_ERROR;
  }
  for (sqlite3_stmt* stmt = FNextStmt(ADB, nullptr); stmt; stmt = FNextStmt(ADB, stmt))
    if (FStmtBusy(stmt)) {
      AError.Set(C_QXSQLiteCodecFailed, "cannot VACUUM - SQL statements in progress");
      return SQLITE_BUSY;
    }
  return SQLITE_OK;
}

int TSQLiteCodecVfs::RewriteThroughCopy(sqlite3* ADB) {
  // The copy is a temporary database: a transient file of this VFS, under a key of its own that
  // dies with it.
  sqlite3* copy = nullptr;
  int rc = FOpen("", &copy, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_PRIVATECACHE, CName);
  auto transfer = [this](sqlite3* ATo, sqlite3* AFrom) {
    sqlite3_backup* backup = FBackupInit(ATo, "main", AFrom, "main");
    if (!backup) return FErrCode(ATo);
    const int step = FBackupStep(backup, -1);
    const int finish = FBackupFinish(backup);
    return step != SQLITE_DONE ? step : finish;
  };
  if (rc == SQLITE_OK) rc = transfer(copy, ADB);
  if (rc == SQLITE_OK) rc = transfer(ADB, copy);
  FClose(copy);
  return rc;
}

int TSQLiteCodecVfs::Rekey(sqlite3* ADB, const void* APassword, int ALength, TSQLiteCodecError& AError) {
  TSQLiteMainFile* main = nullptr;
  int rc = KeyableFile(ADB, main, AError);
  if (rc != SQLITE_OK || !main) return rc;
  // A connection that shares a keyed file without its key could set a key of its own.
  if ((rc = CheckAdmitted(ADB)) != SQLITE_OK) return rc;
  rc = RekeyRefusal(ADB, AError);
  if (rc != SQLITE_OK) return rc;

  std::unique_lock guard(FKeyLock);
  TSQLiteCodec* codec = main->GetCodec();
  if (!codec && ALength == 0) return SQLITE_OK;  // plain already
  if (codec && codec->IsRekeying()) {
    AError.Set(C_QXSQLiteCodecFailed, "failed to change the DB password");
    return SQLITE_ERROR;
  }
  if (codec && !codec->GetReadKey().HasKey() && ALength == 0) return SQLITE_OK;
  if (codec && codec->GetReadKey().Matches(APassword, ALength)) return SQLITE_OK;
  guard.unlock();

  // Schema and page 1 are read before the key changes: a plain database may be brand new.
  rc = RunSQL(ADB, u"SELECT count(*) FROM sqlite_master");
  if (rc != SQLITE_OK) return rc;
  // The rewrite needs a rollback journal on disk, the only one whose images restore the file under
  // the old key after a crash: a database in WAL mode, or with its journal in memory or off, is
  // rewritten in one and goes back to its mode after.
  const std::string mode = QueryText(ADB, u"PRAGMA main.journal_mode");
  const bool switched = mode == "wal" || mode == "memory" || mode == "off";
  if (switched && (rc = RunSQL(ADB, u"PRAGMA main.journal_mode = DELETE")) != SQLITE_OK) return rc;
  rc = RewriteUnderNewKey(ADB, main, APassword, ALength, AError);
  if (switched) {
    const String back = u"PRAGMA main.journal_mode = " + Utf8ToString(mode);
    const int restored = RunSQL(ADB, back.c_str());
    if (rc == SQLITE_OK) rc = restored;
  }
  return rc;
}

int TSQLiteCodecVfs::RewriteUnderNewKey(sqlite3* ADB, TSQLiteMainFile* AMain, const void* APassword, int ALength,
                                        TSQLiteCodecError& AError) {
  // An empty file has nothing to rewrite: the key applies to its first page.
  const bool empty = AMain->RealSize() == 0;
  std::unique_lock guard(FKeyLock);
  if (!AMain->GetCodec()) {
    // A plain file: a codec whose read key is none, as the file is on disk.
    const uint8_t salt[16] = {};
    auto plain = std::make_unique<TSQLiteCodec>(nullptr, 0, salt, true);
    if (!empty) plain->SetPageSize(SQLiteCodecFormat::PageSizeOf(AMain->EffectiveFirstPage().data()));
    AMain->SetCodec(std::move(plain));
  }
  TSQLiteCodec* codec = AMain->GetCodec();
  codec->BeginRekey(APassword, ALength);
  guard.unlock();
  // The connection that sets the key reads the file under it; others of a shared cache that read
  // it plain so far must give it from now on.
  Admit(ADB, AMain);

  // Nothing this does opens a database file of the caller's.
  TSQLiteCodecScope suspended(nullptr);
  int reserve = codec->GetWriteKey().GetReserve();
  const int stored = AMain->StoredReserve();
  int rc = SQLITE_OK;
  const char* failure = "failed to change the DB password";
  if (empty) {
    FFileControl(ADB, "main", SQLITE_FCNTL_RESERVE_BYTES, &reserve);
  } else if (stored < 0) {
    rc = SQLITE_IOERR_READ;
  } else if (reserve > stored) {
    FFileControl(ADB, "main", SQLITE_FCNTL_RESERVE_BYTES, &reserve);
    rc = RunSQL(ADB, u"VACUUM");
    failure = "failed to reserve an envelope space";
  } else {
    rc = RewriteThroughCopy(ADB);
  }
  // The page error that made the rewrite fail, when there is one, says more.
  if (rc != SQLITE_OK && !AMain->TakeError(rc, AError)) AError.Set(C_QXSQLiteCodecFailed, failure);
  guard.lock();
  codec->EndRekey(rc == SQLITE_OK);
  return rc;
}

}  // namespace Quonix
