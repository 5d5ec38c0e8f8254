// The codec VFS: the file methods the engine calls and the registration; the building blocks of
// VFSes that wrap another.
#include <algorithm>
#include <cstddef>
#include <new>

#include "uQXPhysSQLiteCli.h"
#include "uQXPhysSQLiteWrapper.h"

namespace Quonix {

// ---------------------------------------------------------------------------------------------
// VFSes that wrap another

namespace {

// Puts a codec layer between the engine and its default VFS, so that each file's content passes
// through a state object of its own. The templates generate functions that hand a call on to the
// wrapped file or VFS; the codec then replaces the few slots that touch content, closing and
// sector size. XOpen creates the state and stores it in the wrapped file, where later callbacks
// find it. Attach binds the engine's entries and registers the VFS before a connection can name
// it; Detach takes the entries back, and the last library to leave unregisters it.
template <auto AMember>
struct TForwardFile;
// The member pointer's type supplies the result and the arguments after the file, so each slot
// gets a function of its exact signature: for xRead, R is int and A is void*, int, sqlite3_int64.
template <class R, class... A, R (*sqlite3_io_methods::*AMember)(sqlite3_file*, A...)>
struct TForwardFile<AMember> {
  static R Call(sqlite3_file* AFile, A... AArgs) {
    sqlite3_file* real = TSQLiteWrappedFile::Of(AFile)->Real();
    // The slot is called without a null test, so a table must offer no more than the real file's
    // version provides.
    return (real->pMethods->*AMember)(real, AArgs...);
  }
};

template <auto AMember>
struct TForwardVfs;
template <class R, class... A, R (*sqlite3_vfs::*AMember)(sqlite3_vfs*, A...)>
struct TForwardVfs<AMember> {
  static R Call(sqlite3_vfs* AVfs, A... AArgs) {
    // SQLiteForwardingVfs puts the wrapped VFS in pAppData. The base must receive its own pointer,
    // not the wrapper's, since it may read its own fields through it.
    auto* base = static_cast<sqlite3_vfs*>(AVfs->pAppData);
    return (base->*AMember)(base, AArgs...);
  }
};

}  // namespace

// AVersion should be 2 at most: the slots of version 3 are not filled here and stay null.
sqlite3_io_methods SQLiteForwardingMethods(int AVersion) {
  using M = sqlite3_io_methods;
  sqlite3_io_methods m{};
  m.iVersion = AVersion;
  m.xClose = TForwardFile<&M::xClose>::Call;
  m.xRead = TForwardFile<&M::xRead>::Call;
  m.xWrite = TForwardFile<&M::xWrite>::Call;
  m.xTruncate = TForwardFile<&M::xTruncate>::Call;
  m.xSync = TForwardFile<&M::xSync>::Call;
  m.xFileSize = TForwardFile<&M::xFileSize>::Call;
  m.xLock = TForwardFile<&M::xLock>::Call;
  m.xUnlock = TForwardFile<&M::xUnlock>::Call;
  m.xCheckReservedLock = TForwardFile<&M::xCheckReservedLock>::Call;
  m.xFileControl = TForwardFile<&M::xFileControl>::Call;
  m.xSectorSize = TForwardFile<&M::xSectorSize>::Call;
  m.xDeviceCharacteristics = TForwardFile<&M::xDeviceCharacteristics>::Call;
  if (AVersion >= 2) {
    m.xShmMap = TForwardFile<&M::xShmMap>::Call;
    m.xShmLock = TForwardFile<&M::xShmLock>::Call;
    m.xShmBarrier = TForwardFile<&M::xShmBarrier>::Call;
    m.xShmUnmap = TForwardFile<&M::xShmUnmap>::Call;
  }
  return m;
}

// The result keeps both pointers, so ABase and AName must outlive it. xOpen is left null and has
// to be set before the VFS is registered.
sqlite3_vfs SQLiteForwardingVfs(sqlite3_vfs* ABase, const char* AName) {
  using V = sqlite3_vfs;
  sqlite3_vfs v{};
  // A newer base is presented as version 3, the last one whose slots are forwarded below.
  v.iVersion = std::min(ABase->iVersion, 3);
  // The engine allocates this many bytes for a file: the wrapper's part up to CRealOffset, then
  // the base's own file object in the same block.
  v.szOsFile = static_cast<int>(TSQLiteWrappedFile::CRealOffset) + ABase->szOsFile;
  v.mxPathname = ABase->mxPathname;
  v.zName = AName;
  v.pAppData = ABase;
  v.xDelete = TForwardVfs<&V::xDelete>::Call;
  v.xAccess = TForwardVfs<&V::xAccess>::Call;
  v.xFullPathname = TForwardVfs<&V::xFullPathname>::Call;
  v.xDlOpen = TForwardVfs<&V::xDlOpen>::Call;
  v.xDlError = TForwardVfs<&V::xDlError>::Call;
  v.xDlSym = TForwardVfs<&V::xDlSym>::Call;
  v.xDlClose = TForwardVfs<&V::xDlClose>::Call;
  v.xRandomness = TForwardVfs<&V::xRandomness>::Call;
  v.xSleep = TForwardVfs<&V::xSleep>::Call;
  v.xCurrentTime = TForwardVfs<&V::xCurrentTime>::Call;
  v.xGetLastError = TForwardVfs<&V::xGetLastError>::Call;
  if (v.iVersion >= 2) v.xCurrentTimeInt64 = TForwardVfs<&V::xCurrentTimeInt64>::Call;
  if (v.iVersion >= 3) {
    v.xSetSystemCall = TForwardVfs<&V::xSetSystemCall>::Call;
    v.xGetSystemCall = TForwardVfs<&V::xGetSystemCall>::Call;
    v.xNextSystemCall = TForwardVfs<&V::xNextSystemCall>::Call;
  }
  return v;
}

// ---------------------------------------------------------------------------------------------
// The codec's files

namespace {

// Null until XOpen has succeeded, and again after CodecClose.
TSQLiteVfsFile* FileOf(sqlite3_file* AFile) {
  return static_cast<TSQLiteVfsFile*>(TSQLiteWrappedFile::Of(AFile)->Data);
}

// Engine callbacks never let an exception through: it becomes the call's I/O error, and the
// codec's error of the database when the file has one.
template <class F>
int Guarded(TSQLiteVfsFile* AFile, int AResult, F AAction) noexcept {
  try {
    return AAction();
  } catch (const std::bad_alloc&) {
    return SQLITE_NOMEM;
  } catch (...) {
    // XOpen passes no file, as its state does not exist yet; an exception there becomes the result
    // code alone.
    if (AFile && AFile->GetDatabase()) {
      TSQLiteCodecError error;
      error.SetFromException();
      AFile->GetDatabase()->SetError(error, AResult);
    }
  }
  return AResult;
}

int CodecClose(sqlite3_file* AFile) {
  TSQLiteWrappedFile* file = TSQLiteWrappedFile::Of(AFile);
  sqlite3_file* real = file->Real();
  // The real file is closed before its state is deleted, and a failing close still releases
  // everything: the engine gets the code but does not close a second time.
  const int rc = real->pMethods ? real->pMethods->xClose(real) : SQLITE_OK;
  delete FileOf(AFile);
  file->Data = nullptr;
  file->Base.pMethods = nullptr;
  TSQLiteCodecVfs::Instance().FileClosed();
  return rc;
}

int CodecRead(sqlite3_file* AFile, void* ABuf, int AAmt, sqlite3_int64 AOffset) {
  TSQLiteVfsFile* file = FileOf(AFile);
  return Guarded(file, SQLITE_IOERR_READ, [&] { return file->Read(ABuf, AAmt, AOffset); });
}

int CodecWrite(sqlite3_file* AFile, const void* ABuf, int AAmt, sqlite3_int64 AOffset) {
  TSQLiteVfsFile* file = FileOf(AFile);
  return Guarded(file, SQLITE_IOERR_WRITE, [&] { return file->Write(ABuf, AAmt, AOffset); });
}

int CodecTruncate(sqlite3_file* AFile, sqlite3_int64 ASize) {
  TSQLiteVfsFile* file = FileOf(AFile);
  return Guarded(file, SQLITE_IOERR_TRUNCATE, [&] { return file->Truncate(ASize); });
}

// A power of two from 512 to 65536: journal headers then always start at multiples of 8, which
// tells them from the page images (see TSQLiteJournalFile).
int CodecSectorSize(sqlite3_file* AFile) {
  sqlite3_file* real = TSQLiteWrappedFile::Of(AFile)->Real();
  const int size = real->pMethods->xSectorSize ? real->pMethods->xSectorSize(real) : 0;
  // Rounds up: a missing method or 0 gives 512, 3000 gives 4096, and anything above 65536 gives
  // 65536.
  int result = 512;
  while (result < size && result < 65536) result *= 2;
  return result;
}

// Version 2 at most: without xFetch the engine never maps a file into memory, which would hand it
// the stored bytes.
const sqlite3_io_methods& CodecMethods(int AVersion) {
  auto make = [](int AVersion) {
    sqlite3_io_methods m = SQLiteForwardingMethods(AVersion);
    m.xClose = CodecClose;
    m.xRead = CodecRead;
    m.xWrite = CodecWrite;
    m.xTruncate = CodecTruncate;
    m.xSectorSize = CodecSectorSize;
    return m;
  };
  // Static, because files point to these tables for as long as they are open and IsCodecFile
  // recognises a file by their addresses.
  static const sqlite3_io_methods methods1 = make(1), methods2 = make(2);
  return AVersion >= 2 ? methods2 : methods1;
}

bool IsCodecFile(const sqlite3_file* AFile) {
  return AFile->pMethods == &CodecMethods(1) || AFile->pMethods == &CodecMethods(2);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TSQLiteCodecVfs

TSQLiteCodecVfs& TSQLiteCodecVfs::Instance() {
  static TSQLiteCodecVfs instance;
  return instance;
}

int TSQLiteCodecVfs::XOpen(sqlite3_vfs* AVfs, sqlite3_filename AName, sqlite3_file* AFile, int AFlags, int* AOutFlags) {
  TSQLiteCodecVfs* self = &Instance();
  TSQLiteWrappedFile* file = TSQLiteWrappedFile::Of(AFile);
  // The engine calls xClose after a failed open if the methods are set, so they stay null until
  // everything has succeeded.
  file->Base.pMethods = nullptr;
  file->Data = nullptr;
  sqlite3_file* real = file->Real();
  // Lets the failure path below tell whether the base got as far as opening the file.
  real->pMethods = nullptr;
  return Guarded(nullptr, SQLITE_CANTOPEN, [&] {
    // A journal or log belongs to the database whose name it was opened under.
    TSQLiteMainFile* database = nullptr;
    // The engine's lookup accepts only journal and log names that it passed itself, hence the test
    // of the flags. The database found may belong to another VFS, which IsCodecFile rules out
    // before its state is read.
    if ((AFlags & (SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_WAL)) && AName) {
      sqlite3_file* db = self->FDatabaseFileObject(AName);
      if (db && IsCodecFile(db)) database = dynamic_cast<TSQLiteMainFile*>(FileOf(db));
    }
    int rc = SQLITE_OK;
    // The state receives the address of the real file before that file is open, so it must not
    // read from it yet.
    std::unique_ptr<TSQLiteVfsFile> state = TSQLiteVfsFile::Make(AFlags, AName, real, database, rc);
    if (rc != SQLITE_OK) return rc;
    rc = self->FBase->xOpen(self->FBase, AName, real, AFlags, AOutFlags);
    // A database file opened while a connection's statement runs is one that it attaches.
    const TSQLiteCodecScope* scope = TSQLiteCodecScope::Current();
    if (rc == SQLITE_OK && (AFlags & SQLITE_OPEN_MAIN_DB) && scope && scope->GetDB())
      rc = self->KeyAttached(scope->GetDB(), static_cast<TSQLiteMainFile*>(state.get()), scope->GetKey());
    if (rc != SQLITE_OK) {
      // With the wrapper's methods still null the engine will not close this file, so it is done
      // here; the state goes with its unique_ptr.
      if (real->pMethods) real->pMethods->xClose(real);
      return rc;
    }
    file->Data = state.release();
    file->Base.pMethods = &CodecMethods(real->pMethods->iVersion);
    // Attach reads this count: while it is above zero, the base must not be exchanged.
    self->FOpenFiles.fetch_add(1);
    return SQLITE_OK;
  });
}

bool TSQLiteCodecVfs::Attach(TSQLiteLib& ALib) {
  std::lock_guard guard(FLock);
  // These entries are checked before anything changes, so a library that lacks one is left without
  // a codec and the shared state stays as it was.
  if (!ALib.Fsqlite3_database_file_object || !ALib.Fsqlite3_file_control || !ALib.Fsqlite3_vfs_register ||
      !ALib.Fsqlite3_next_stmt || !ALib.Fsqlite3_stmt_busy || !ALib.Fsqlite3_column_text8)
    return false;
  if (FVfsRegister && FVfsRegister != ALib.Fsqlite3_vfs_register) return false;  // bound to another engine
  // Bound once for all libraries; Detach leaves these pointers set, since files that are still
  // open go on using them.
  if (!FVfsRegister) {
    FFileControl = ALib.Fsqlite3_file_control;
    FDatabaseFileObject = ALib.Fsqlite3_database_file_object;
    FErrCode = ALib.Fsqlite3_errcode;
    FPrepare = ALib.Fsqlite3_prepare;
    FStep = ALib.Fsqlite3_step;
    FFinalize = ALib.Fsqlite3_finalize;
    FVfsFind = ALib.Fsqlite3_vfs_find;
    FVfsRegister = ALib.Fsqlite3_vfs_register;
    FVfsUnregister = ALib.Fsqlite3_vfs_unregister;
    FGetAutocommit = ALib.Fsqlite3_get_autocommit;
    FNextStmt = ALib.Fsqlite3_next_stmt;
    FStmtBusy = ALib.Fsqlite3_stmt_busy;
    FColumnText = ALib.Fsqlite3_column_text8;
    FOpen = ALib.Fsqlite3_open_v2;
    FClose = ALib.Fsqlite3_close;
    FBackupInit = ALib.Fsqlite3_backup_init;
    FBackupStep = ALib.Fsqlite3_backup_step;
    FBackupFinish = ALib.Fsqlite3_backup_finish;
    FDbName = ALib.Fsqlite3_db_name;
  }
  if (!FRegistered) {
    // The engine's default may have changed since; files still open keep the base they were
    // opened over, and the VFS is rebuilt only for a new base.
    sqlite3_vfs* base = FVfsFind(nullptr);
    // Wrapping itself would make each forwarded call recurse without end.
    if (!base || base == &FVfs) return false;
    if (base != FBase && (!FBase || FOpenFiles.load() == 0)) {
      FBase = base;
      FVfs = SQLiteForwardingVfs(FBase, CName);
      FVfs.xOpen = XOpen;
    }
    // The 0 keeps it from becoming the default VFS: only connections that name it use it.
    if (FVfsRegister(&FVfs, 0) != SQLITE_OK) return false;
    FRegistered = true;
  }
  // Counted after the last step that can fail, so each successful Attach is matched by one Detach.
  ++FUsers;
  ALib.Fsqlite3_key = qx_sqlite3_key;
  ALib.Fsqlite3_rekey = qx_sqlite3_rekey;
  ALib.Fqx_sqlite3GetEncryptionMode = qx_sqlite3GetEncryptionMode;
  ALib.Fqx_sqlite3GetSchemaEncryptionMode = qx_sqlite3GetSchemaEncryptionMode;
  ALib.Fqx_sqlite3GetEncryptionError = qx_sqlite3GetEncryptionError;
  ALib.Fqx_codec_vfs = CName;
  return true;
}

void TSQLiteCodecVfs::Detach(TSQLiteLib& ALib) {
  std::lock_guard guard(FLock);
  // Compares the address that Attach stored. A library that was never attached, or is already
  // detached, leaves here without lowering the count.
  if (ALib.Fqx_codec_vfs != CName) return;
  ALib.Fsqlite3_key = nullptr;
  ALib.Fsqlite3_rekey = nullptr;
  ALib.Fqx_sqlite3GetEncryptionMode = nullptr;
  ALib.Fqx_sqlite3GetSchemaEncryptionMode = nullptr;
  ALib.Fqx_sqlite3GetEncryptionError = nullptr;
  ALib.Fqx_codec_vfs = nullptr;
  if (--FUsers == 0 && FRegistered) {
    // Connections still open keep working: their files hold their methods and the base.
    FVfsUnregister(&FVfs);
    FRegistered = false;
  }
}

// Tells three cases apart: a codec file returns its state; a file of another VFS returns null with
// AForeign true; no open file, as with a database in memory, returns null with AForeign false. A
// null ASchema means "main".
TSQLiteVfsFile* TSQLiteCodecVfs::MainFile(sqlite3* ADB, bool& AForeign, const char* ASchema) {
  AForeign = false;
  sqlite3_file* file = nullptr;
  if (FFileControl(ADB, ASchema ? ASchema : "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
      !file->pMethods)
    return nullptr;
  if (!IsCodecFile(file)) {
    AForeign = true;
    return nullptr;
  }
  return FileOf(file);
}

}  // namespace Quonix
