// TSQLiteBackup: the engine's online backup of one database into another.
#include <algorithm>

#include "RtlSync.h"
#include "uQXPhysSQLiteWrapper_Internal.h"

namespace Quonix {

namespace {

// The pause between two attempts on a busy or locked source (ms).
constexpr uint64_t CBusyRetryPause = 250;

}  // namespace

TSQLiteBackup::TSQLiteBackup(TSQLiteLib* ALib, TSQLiteDatabase* ADestDatabase)
    : TSQLiteHandle(ALib, ADestDatabase->GetOwningObj()), FDestinationDatabase(ADestDatabase) {
  // Errors and traces are the destination connection's.
  FDatabase = ADestDatabase;
}

TSQLiteBackup::~TSQLiteBackup() {
  if (!FHandle) return;
  // An unfinished copy is rolled back; the outcome was raised already or does not matter now.
  FLib->Fsqlite3_backup_finish(GetBackupHandle());
  FHandle = nullptr;
}

void TSQLiteBackup::Init() {
  QX_ASSERT(FHandle == nullptr && FSourceDatabase != nullptr);
  sqlite3* dest = FDestinationDatabase->GetDBHandle();
  const AnsiString destName = Utf8Encode(FDestinationDBName);
  const AnsiString sourceName = Utf8Encode(FSourceDBName);
  if (GetTracing())
    Trace(u"sqlite3_backup_init", {u"pDest", static_cast<const void*>(dest), u"zDestName", FDestinationDBName,
                                   u"pSource", static_cast<const void*>(FSourceDatabase->GetDBHandle()),
                                   u"zSourceName", FSourceDBName});
  // The copy holds every page of the source: only for a source connection that may read them.
  if (const int refused = FSourceDatabase->CodecAdmission(); refused != SQLITE_OK) {
    FSourceDatabase->Check(refused);
    return;
  }
  FHandle = FLib->Fsqlite3_backup_init(dest, destName.c_str(), FSourceDatabase->GetDBHandle(), sourceName.c_str());
  if (!FHandle) {
    const int code = FLib->Fsqlite3_errcode(dest);
    RaiseResult(code != SQLITE_OK ? code : SQLITE_ERROR);
  }
}

bool TSQLiteBackup::Step() {
  QX_ASSERT(FHandle != nullptr);
  const uint64_t start = QXGetTickCount();
  const uint64_t timeout = static_cast<uint64_t>(std::max(FSourceDatabase->GetBusyTimeout(), 0));
  int rc;
  for (;;) {
    if (GetTracing()) Trace(u"sqlite3_backup_step", {u"p", FHandle, u"nPage", FPagesPerStep});
    rc = FLib->Fsqlite3_backup_step(GetBackupHandle(), FPagesPerStep);
    const int primary = rc & 0xFF;
    if ((primary != SQLITE_BUSY && primary != SQLITE_LOCKED) || !FWaitForLocks || QXTimeout(start, timeout)) break;
    const uint64_t waited = QXGetTickCount() - start;
    Sleep(static_cast<uint32_t>(std::min(CBusyRetryPause, timeout - std::min(waited, timeout))));
  }
  if (rc == SQLITE_DONE) return true;
  if (rc == SQLITE_OK) return false;
  RaiseResult(rc);
  // The error handler cleared the failure: the copy ends here, and Finish reports it again.
  return true;
}

void TSQLiteBackup::Finish() {
  if (!FHandle) return;
  if (GetTracing()) Trace(u"sqlite3_backup_finish", {u"p", FHandle});
  const int rc = FLib->Fsqlite3_backup_finish(GetBackupHandle());
  FHandle = nullptr;
  if (rc != SQLITE_OK) RaiseResult(rc);
}

int TSQLiteBackup::GetPageCount() { return FHandle ? FLib->Fsqlite3_backup_pagecount(GetBackupHandle()) : 0; }

int TSQLiteBackup::GetRemaining() { return FHandle ? FLib->Fsqlite3_backup_remaining(GetBackupHandle()) : 0; }

// A failing step does not always leave its failure on the destination connection (an I/O error
// of the destination's pages, a busy source): its message may still read "not an error", which
// must not pass for success. The code is raised in every case, with the engine's text for it
// when the destination does not describe it.
void TSQLiteBackup::RaiseResult(int ACode) {
  const int destCode = FLib->Fsqlite3_errcode(FDestinationDatabase->GetDBHandle());
  if ((destCode & 0xFF) == (ACode & 0xFF) || !FLib->Fsqlite3_errstr) {
    Error(ACode, nullptr);
    return;
  }
  char* text = nullptr;
  FDestinationDatabase->msg2putf8(Utf8ToString(FLib->Fsqlite3_errstr(ACode)), text);
  Error(ACode, text);
}

}  // namespace Quonix
