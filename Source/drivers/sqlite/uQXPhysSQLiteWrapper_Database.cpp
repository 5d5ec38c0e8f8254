// TSQLiteDatabase: opening and closing, keys, extension libraries, column metadata, limits, the
// hooks and tracing.
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "RtlClock.h"

#include "RtlFiles.h"
#include "RtlString.h"
#include "uQXPhysSQLiteCli.h"
#include "uQXPhysSQLiteWrapper.h"

namespace Quonix {

namespace {

// The engine's default automatic checkpoint (pages in the WAL file).
constexpr int CEngineAutoCheckpoint = 1000;

// Inside a catch block of an engine callback: the exception goes to the application's handler
// and never crosses the engine, not even when that handler raises.
void CallbackFailed() noexcept {
  try {
    QXHandleException();
  } catch (...) {
  }
}

String FromUtf8(const char* AText) { return AText ? Utf8ToString(AText) : String(); }

}  // namespace

TSQLiteDatabase::TSQLiteDatabase(TSQLiteLib* ALib, TObject* AOwningObj, IQXMoniClient* AMonitor)
    : TSQLiteHandle(ALib, AOwningObj),
      FEncoder(&FBuffer),
      FExtensions(std::make_unique<TStringList>()),
      FAutoCheckpoint(CEngineAutoCheckpoint),
      FMonitor(AMonitor) {
  FDatabase = this;
  FEncoder.SetEncoding(TQXEncoding::ecUTF16);
  FLib->AddDatabase(this);
}

TSQLiteDatabase::TSQLiteDatabase(TSQLiteLib* ALib, TObject* AOwningObj, IQXMoniClient* AMonitor, sqlite3* AHandle)
    : TSQLiteDatabase(ALib, AOwningObj, AMonitor) {
  SetHandle(AHandle);
  FOwnHandle = false;
  FAutoCheckpoint = 0;
}

TSQLiteDatabase::~TSQLiteDatabase() {
  CloseQuiet();
  FLib->RemoveDatabase(this);
}

// ---------------------------------------------------------------------------------------------
// Opening and closing

void TSQLiteDatabase::Open(const String& AFileName, TSQLiteDatabaseMode AMode, TSQLiteSharedCache ASharedCache) {
  QX_ASSERT(FHandle == nullptr);
  static constexpr int CModeFlags[] = {SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, SQLITE_OPEN_READWRITE,
                                       SQLITE_OPEN_READONLY};
  // The default shares the cache. The engine this driver was designed with switched shared cache
  // on for the whole process; the system library is shared with other code, so the flag is given
  // per connection instead.
  static constexpr int CCacheFlags[] = {SQLITE_OPEN_SHAREDCACHE, SQLITE_OPEN_PRIVATECACHE, SQLITE_OPEN_SHAREDCACHE};
  // Multi-thread mode: a connection is used by one thread at a time (Interrupt aside).
  const int flags = CModeFlags[Ord(AMode)] | CCacheFlags[Ord(ASharedCache)] | SQLITE_OPEN_NOMUTEX;
  try {
    const AnsiString name = Utf8Encode(AFileName);
    if (GetTracing()) Trace(u"sqlite3_open_v2", {u"filename", AFileName, u"mode", flags});
    sqlite3* handle = nullptr;
    // This is no file another connection's running statement attaches.
    TSQLiteCodecScope suspended(nullptr);
    // Through the page codec's VFS, which passes unkeyed files unchanged. A URI may name another
    // VFS; such a file cannot be keyed.
    const int rc = FLib->Fsqlite3_open_v2(name.c_str(), &handle, flags, FLib->Fqx_codec_vfs);
    SetHandle(handle);
    FOwnHandle = true;
    if (rc != SQLITE_OK) {
      Check(rc);
      CloseQuiet();  // the error handler cleared the error: the object stays closed all the same
      return;
    }
    UpdateTracing();
    if (GetTracing()) Trace(u"sqlite3_extended_result_codes", {u"db", FHandle, u"onoff", 1});
    Check(FLib->Fsqlite3_extended_result_codes(handle, 1));
    // Settings and hooks given before this open (or before an earlier close) apply again.
    if (FBusyTimeout != 0) ApplyBusyTimeout();
    if (FAutoCheckpoint != CEngineAutoCheckpoint && !FOnWal) ApplyAutoCheckpoint();
    if (FOnAuthorize) InstallAuthorizer();
    if (FOnUpdate) InstallUpdateHook();
    InstallProgressHandler();
    if (FOnWal) InstallWalHook();
    InstallExtensions();
    FLib->InstallCollations(this);
    FLib->InstallFunctions(this);
    FLib->InstallRTrees(this);
    FLib->InstallModules(this);
  } catch (...) {
    CloseQuiet();
    throw;
  }
}

void TSQLiteDatabase::Close() {
  if (!FHandle) return;
  if (FOwnHandle) {
    if (GetTracing()) Trace(u"sqlite3_close", {u"db", FHandle});
    const std::vector<TSQLiteMainFile*> admitted = WithdrawAdmissions();
    const int rc = FLib->Fsqlite3_close(GetDBHandle());
    // Busy: statements are still open. The connection stays usable and can be closed again.
    if (rc != SQLITE_OK) {
      if (!admitted.empty()) TSQLiteCodecVfs::Instance().Readmit(GetDBHandle(), admitted);
      return Check(rc);
    }
  } else {
    RemoveHooks();
  }
  SetHandle(nullptr);
}

void TSQLiteDatabase::CloseQuiet() {
  if (!FHandle) return;
  if (FOwnHandle) {
    WithdrawAdmissions();
    // A connection with unfinalized statements is closed once the last of them is finalized.
    FLib->Fsqlite3_close_v2(GetDBHandle());
  } else
    RemoveHooks();
  SetHandle(nullptr);
}

// Before the engine connection closes: another one may get its address at once.
std::vector<TSQLiteMainFile*> TSQLiteDatabase::WithdrawAdmissions() {
  if (!FLib->Fqx_codec_vfs) return {};
  return TSQLiteCodecVfs::Instance().Withdraw(GetDBHandle());
}

int TSQLiteDatabase::CodecAdmission() {
  return FLib->Fqx_codec_vfs && FHandle ? TSQLiteCodecVfs::Instance().CheckAdmitted(GetDBHandle()) : SQLITE_OK;
}

void TSQLiteDatabase::SetHandle(sqlite3* AHandle) {
  FHandle = AHandle;
  FTextIsUtf8 = -1;
  FLib->SetDatabaseHandle(this, AHandle);
  // The engine no longer calls the extensions of a closed connection.
  if (!AHandle) {
    FExtensionData.clear();
    FVModules.clear();
  }
}

// A connection that stays open after this object must not call it any more.
void TSQLiteDatabase::RemoveHooks() {
  sqlite3* h = GetDBHandle();
  if (FOnAuthorize) FLib->Fsqlite3_set_authorizer(h, nullptr, nullptr);
  if (FOnUpdate) FLib->Fsqlite3_update_hook(h, nullptr, nullptr);
  if (FOnProgress) FLib->Fsqlite3_progress_handler(h, 0, nullptr, nullptr);
  if (FOnWal) FLib->Fsqlite3_wal_hook(h, nullptr, nullptr);
  if (FTraceHooked) FLib->Fsqlite3_trace_v2(h, 0, nullptr, nullptr);
  FTraceHooked = false;
}

// ---------------------------------------------------------------------------------------------
// Keys

void TSQLiteDatabase::Key(const String& AKey) { CallKey(u"sqlite3_key", FLib->Fsqlite3_key, AKey); }

void TSQLiteDatabase::ReKey(const String& AKey) { CallKey(u"sqlite3_rekey", FLib->Fsqlite3_rekey, AKey); }

void TSQLiteDatabase::CallKey(const char16_t* AName, TSQLiteKey AEntry, const String& AKey) {
  QX_ASSERT(FHandle != nullptr);
  if (GetTracing()) Trace(AName, {u"db", FHandle, u"key", u"*****"});
  if (!AEntry) QXCapabilityNotSupported(FOwningObj, {u"Phys", u"SQLite"});
  AnsiString key = Utf8Encode(AKey);
  const int rc = AEntry(GetDBHandle(), key.data(), static_cast<int>(key.size()));
  explicit_bzero(key.data(), key.size());
  Check(rc);
}

void TSQLiteDatabase::Attach(const String& AFileName, const String& AAlias, const String& AKey) {
  QX_ASSERT(FHandle != nullptr);
  sqlite3* db = GetDBHandle();
  if (GetTracing()) Trace(u"ATTACH", {u"filename", AFileName, u"alias", AAlias, u"key", u"*****"});
  if (!AKey.empty() && !FLib->Fqx_codec_vfs) QXCapabilityNotSupported(FOwningObj, {u"Phys", u"SQLite"});
  AnsiString key = Utf8Encode(AKey);
  std::vector<uint8_t> bytes(key.begin(), key.end());
  explicit_bzero(key.data(), key.size());
  sqlite3_stmt* stmt = nullptr;
  int rc = FLib->Fsqlite3_prepare(db, u"ATTACH DATABASE ?1 AS ?2", -1, &stmt, nullptr);
  if (rc == SQLITE_OK) {
    FLib->Fsqlite3_bind_text(stmt, 1, AFileName.c_str(), -1, SQLITE_TRANSIENT);
    FLib->Fsqlite3_bind_text(stmt, 2, AAlias.c_str(), -1, SQLITE_TRANSIENT);
    {
      TSQLiteCodecScope scope(db, &bytes);
      rc = FLib->Fsqlite3_step(stmt);
    }
    if (rc == SQLITE_DONE) rc = SQLITE_OK;
  }
  FLib->Fsqlite3_finalize(stmt);
  if (rc == SQLITE_OK && FLib->Fqx_codec_vfs)
    TSQLiteCodecVfs::Instance().AdmitAttached(db, Utf8Encode(AAlias).c_str(), bytes);
  if (!bytes.empty()) explicit_bzero(bytes.data(), bytes.size());
  Check(rc);
}

void TSQLiteDatabase::Interrupt() {
  sqlite3* h = GetDBHandle();
  if (!h) return;
  FInterrupted = true;
  if (GetTracing()) Trace(u"sqlite3_interrupt", {u"db", static_cast<const void*>(h)});
  FLib->Fsqlite3_interrupt(h);
}

// ---------------------------------------------------------------------------------------------
// Extension libraries

void TSQLiteDatabase::EnableExtensions(bool AValue) {
  QX_ASSERT(FHandle != nullptr);
  if (!FLib->Fsqlite3_load_extension || !FLib->Fsqlite3_db_config) return;
  // Only the C interface is switched: the SQL function load_extension() stays off, so no SQL text
  // can load native code.
  if (GetTracing())
    Trace(u"sqlite3_db_config", {u"db", FHandle, u"op", SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, u"onoff", AValue});
  Check(FLib->Fsqlite3_db_config(GetDBHandle(), SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, AValue ? 1 : 0, nullptr));
}

void TSQLiteDatabase::LoadExtension(const AnsiString& AExtension, const AnsiString& AEntry) {
  QX_ASSERT(FHandle != nullptr);
  if (!FLib->Fsqlite3_load_extension) return;
  String file = Utf8ToString(AExtension);
  if (ExtractFileExt(file).empty()) file += u".so";
  if (ExtractFilePath(file).empty()) {
    const String beside = ExtractFilePath(FLib->GetDLLName()) + file;
    if (FileExists(beside)) file = beside;
  }
  const AnsiString zFile = Utf8Encode(file);
  if (GetTracing()) Trace(u"sqlite3_load_extension", {u"db", FHandle, u"zFile", zFile, u"zProc", AEntry});
  char* msg = nullptr;
  const int rc =
      FLib->Fsqlite3_load_extension(GetDBHandle(), zFile.c_str(), AEntry.empty() ? nullptr : AEntry.c_str(), &msg);
  if (rc != SQLITE_OK) return Error(rc, msg);
  FLib->Fsqlite3_free(msg);
}

void TSQLiteDatabase::SetExtensions(TStrings* AList) { FExtensions->Assign(AList); }

void TSQLiteDatabase::InstallExtensions() {
  const int n = FExtensions->GetCount();
  if (n == 0) return;
  // "True" once switched the SQL function on; that is never done, so it means nothing either.
  if (n == 1 && (SameText(Trim(FExtensions->Get(0)), u"False") || SameText(Trim(FExtensions->Get(0)), u"True")))
    return;
  EnableExtensions(true);
  try {
    for (int i = 0; i < n; ++i) {
      if (Trim(FExtensions->Get(i)).empty()) continue;
      LoadExtension(Utf8Encode(Trim(QXNameFromIndex(*FExtensions, i))),
                    Utf8Encode(Trim(QXValueFromIndex(*FExtensions, i))));
    }
  } catch (...) {
    try {
      EnableExtensions(false);
    } catch (...) {  // the load failure is the one to report
    }
    throw;
  }
  EnableExtensions(false);
}

// ---------------------------------------------------------------------------------------------
// Metadata, checkpoints, limits

bool TSQLiteDatabase::DescribeColumn(const String& ADBName, const String& ATabName, const String& AColName,
                                     String& AType, String& ACollation, bool& ANotNull, bool& AInPK, bool& AAutoInc,
                                     bool ARaiseError) {
  QX_ASSERT(FHandle != nullptr);
  AType.clear();
  ACollation.clear();
  ANotNull = AInPK = AAutoInc = false;
  if (!FLib->Fsqlite3_table_column_metadata) return false;
  const AnsiString db = Utf8Encode(ADBName), tab = Utf8Encode(ATabName), col = Utf8Encode(AColName);
  if (GetTracing())
    Trace(u"sqlite3_table_column_metadata", {u"db", FHandle, u"zDbName", db, u"zTableName", tab, u"zColumnName", col});
  const char* type = nullptr;
  const char* collation = nullptr;
  int notNull = 0, inPK = 0, autoInc = 0;
  const int rc = FLib->Fsqlite3_table_column_metadata(GetDBHandle(), db.empty() ? nullptr : db.c_str(), tab.c_str(),
                                                      col.c_str(), &type, &collation, &notNull, &inPK, &autoInc);
  if (rc != SQLITE_OK) {
    if (ARaiseError) Check(rc);
    return false;
  }
  AType = FromUtf8(type);
  ACollation = FromUtf8(collation);
  ANotNull = notNull != 0;
  AInPK = inPK != 0;
  AAutoInc = autoInc != 0;
  // The engine knows nothing of a virtual table's keys: the table object tells them.
  IsVTab(ATabName, AColName, ANotNull, AInPK, AAutoInc);
  return true;
}

bool TSQLiteDatabase::IsVTab(const String& ATabName, const String& AColName, bool& ANotNull, bool& AInPK,
                             bool& AAutoInc) {
  for (TSQLiteVTable* t : FVTabs)
    if (SameText(t->GetName(), ATabName)) {
      t->DescribeColumn(AColName, ANotNull, AInPK, AAutoInc);
      return true;
    }
  return false;
}

void TSQLiteDatabase::Checkpoint(const String& ADb) {
  QX_ASSERT(FHandle != nullptr);
  const AnsiString name = Utf8Encode(ADb);
  if (GetTracing()) Trace(u"sqlite3_wal_checkpoint", {u"db", FHandle, u"zDb", name});
  Check(FLib->Fsqlite3_wal_checkpoint(GetDBHandle(), name.empty() ? nullptr : name.c_str()));
}

int TSQLiteDatabase::GetLimits(int AId) {
  QX_ASSERT(FHandle != nullptr);
  if (GetTracing()) Trace(u"sqlite3_limit", {u"db", FHandle, u"id", AId, u"value", -1});
  return FLib->Fsqlite3_limit(GetDBHandle(), AId, -1);
}

void TSQLiteDatabase::SetLimits(int AId, int AValue) {
  QX_ASSERT(FHandle != nullptr);
  if (GetTracing()) Trace(u"sqlite3_limit", {u"db", FHandle, u"id", AId, u"value", AValue});
  FLib->Fsqlite3_limit(GetDBHandle(), AId, AValue);
}

// ---------------------------------------------------------------------------------------------
// Texts

String TSQLiteDatabase::APIStrToDlpStr(const void* AStr) {
  return AStr ? String(static_cast<const char16_t*>(AStr)) : String();
}

AnsiString TSQLiteDatabase::msg2utf8(const String& AStr) { return Utf8Encode(AStr); }

void TSQLiteDatabase::msg2putf8(const String& AStr, char*& P) {
  const AnsiString text = Utf8Encode(AStr);
  P = static_cast<char*>(FLib->Fsqlite3_malloc(static_cast<int>(text.size() + 1)));
  if (P) std::memcpy(P, text.c_str(), text.size() + 1);
}

// ---------------------------------------------------------------------------------------------
// Properties

bool TSQLiteDatabase::GetInTransaction() {
  if (!FHandle) return false;
  if (GetTracing()) Trace(u"sqlite3_get_autocommit", {u"db", FHandle});
  return FLib->Fsqlite3_get_autocommit(GetDBHandle()) == 0;
}

int TSQLiteDatabase::GetTotalChanges() {
  if (!FHandle) return 0;
  if (GetTracing()) Trace(u"sqlite3_total_changes", {u"db", FHandle});
  return FLib->Fsqlite3_total_changes(GetDBHandle());
}

int64_t TSQLiteDatabase::GetLastInsertRowid() {
  if (!FHandle) return 0;
  if (GetTracing()) Trace(u"sqlite3_last_insert_rowid", {u"db", FHandle});
  return FLib->Fsqlite3_last_insert_rowid(GetDBHandle());
}

bool TSQLiteDatabase::ReadPragma(const char16_t* ASQL, String& AValue) {
  if (!FHandle) return false;
  if (GetTracing()) Trace(u"sqlite3_prepare16_v2", {u"db", FHandle, u"zSql", ASQL});
  sqlite3_stmt* stmt = nullptr;
  if (FLib->Fsqlite3_prepare(GetDBHandle(), ASQL, -1, &stmt, nullptr) != SQLITE_OK || !stmt) return false;
  if (GetTracing()) Trace(u"sqlite3_step", {u"stmt", static_cast<const void*>(stmt)});
  const bool found = FLib->Fsqlite3_step(stmt) == SQLITE_ROW;
  if (found) AValue = APIStrToDlpStr(FLib->Fsqlite3_column_text(stmt, 0));
  if (GetTracing()) Trace(u"sqlite3_finalize", {u"stmt", static_cast<const void*>(stmt)});
  FLib->Fsqlite3_finalize(stmt);
  return found;
}

String TSQLiteDatabase::GetCharacterSet() {
  String encoding;
  if (!ReadPragma(u"PRAGMA main.encoding", encoding)) return u"<unknown>";
  if (SameText(encoding, u"UTF-8")) return u"UTF8";
  if (SameText(encoding, u"UTF-16le")) return u"UTF16-LE";
  if (SameText(encoding, u"UTF-16be")) return u"UTF16-BE";
  return u"<unknown>";
}

bool TSQLiteDatabase::ReadTextIsUtf8() {
  // The read is a statement of its own: an application's authorizer or trace callback would see
  // a statement it never ran.
  if (FOnAuthorize || FTraceHooked) return false;
  const bool utf8 = GetCharacterSet() == u"UTF8";
  FTextIsUtf8.store(utf8 ? 1 : 0, std::memory_order_relaxed);
  return utf8;
}

int TSQLiteDatabase::GetCacheSize() {
  String size;
  return ReadPragma(u"PRAGMA main.cache_size", size) ? StrToIntDef(size, -1) : -1;
}

String TSQLiteDatabase::GetEncryption(const String& ASchema) {
  const char* name = nullptr;
  int length = 0;
  int rc = 1;
  if (FHandle && ASchema.empty() && FLib->Fqx_sqlite3GetEncryptionMode)
    rc = FLib->Fqx_sqlite3GetEncryptionMode(GetDBHandle(), &name, &length);
  else if (FHandle && !ASchema.empty() && FLib->Fqx_sqlite3GetSchemaEncryptionMode)
    rc = FLib->Fqx_sqlite3GetSchemaEncryptionMode(GetDBHandle(), Utf8Encode(ASchema).c_str(), &name, &length);
  if (rc == 0 && name) return Utf8ToString(std::string_view(name, length));
  return u"<unencrypted>";
}

void TSQLiteDatabase::SetMonitor(IQXMoniClient* AValue) {
  FMonitor = AValue;
  UpdateTracing();
}

void TSQLiteDatabase::SetTracing(bool AValue) {
  if (FTracing == AValue) return;
  FTracing = AValue;
  UpdateTracing();
}

void TSQLiteDatabase::SetBusyTimeout(int AValue) {
  if (FBusyTimeout == AValue) return;
  FBusyTimeout = AValue;
  if (FHandle) ApplyBusyTimeout();
}

namespace {

// One connection's wait for the end of another's transaction; the engine calls UnlockNotified on
// the thread of the connection that ends it.
struct TUnlockWait {
  std::mutex Lock;
  std::condition_variable Fired;
  bool Done = false;
};

void UnlockNotified(void** AArgs, int ACount) {
  for (int i = 0; i < ACount; ++i) {
    auto* wait = static_cast<TUnlockWait*>(AArgs[i]);
    std::lock_guard guard(wait->Lock);
    wait->Done = true;
    wait->Fired.notify_all();
  }
}

}  // namespace

bool TSQLiteDatabase::WaitForSharedCacheLock(uint64_t& ADeadline) {
  if (FBusyTimeout <= 0 || !FLib->Fsqlite3_unlock_notify || !FHandle) return false;
  const uint64_t now = GetTickCount64Ms();
  if (ADeadline == 0) ADeadline = now + static_cast<uint64_t>(FBusyTimeout);
  if (now >= ADeadline) return false;
  TUnlockWait wait;
  if (GetTracing()) Trace(u"sqlite3_unlock_notify", {u"db", FHandle, u"ms", static_cast<int64_t>(ADeadline - now)});
  // Refused when the connection holding the lock waits for this one: the error says deadlock.
  if (FLib->Fsqlite3_unlock_notify(GetDBHandle(), UnlockNotified, &wait) != SQLITE_OK) return false;
  {
    std::unique_lock guard(wait.Lock);
    wait.Fired.wait_for(guard, std::chrono::milliseconds(ADeadline - now), [&] { return wait.Done; });
  }
  // Withdraws the call when it did not come. The engine makes its calls under the same lock as
  // this, so none is under way on another thread once it returns and the wait may go.
  FLib->Fsqlite3_unlock_notify(GetDBHandle(), nullptr, nullptr);
  // Also after the time ran out: the statement's next try reports the lock as it is then.
  return true;
}

void TSQLiteDatabase::ApplyBusyTimeout() {
  if (GetTracing()) Trace(u"sqlite3_busy_timeout", {u"db", FHandle, u"ms", FBusyTimeout});
  Check(FLib->Fsqlite3_busy_timeout(GetDBHandle(), FBusyTimeout));
}

void TSQLiteDatabase::SetAutoCheckpoint(int AValue) {
  if (FAutoCheckpoint == AValue) return;
  FAutoCheckpoint = AValue;
  // With a WAL hook installed, the hook runs the automatic checkpoint itself.
  if (FHandle && !FOnWal) ApplyAutoCheckpoint();
}

void TSQLiteDatabase::ApplyAutoCheckpoint() {
  if (GetTracing()) Trace(u"sqlite3_wal_autocheckpoint", {u"db", FHandle, u"N", FAutoCheckpoint});
  Check(FLib->Fsqlite3_wal_autocheckpoint(GetDBHandle(), FAutoCheckpoint));
}

void TSQLiteDatabase::SetProgressNOpers(int AValue) {
  if (FProgressNOpers == AValue) return;
  FProgressNOpers = AValue;
  if (FHandle && FOnProgress) InstallProgressHandler();
}

// ---------------------------------------------------------------------------------------------
// Hooks

void TSQLiteDatabase::SetOnAutorize(TSQLiteDatabaseAuthorizeEvent AValue) {
  QX_ASSERT(FHandle != nullptr);
  FOnAuthorize = std::move(AValue);
  InstallAuthorizer();
}

void TSQLiteDatabase::SetOnUpdate(TSQLiteDatabaseUpdateEvent AValue) {
  QX_ASSERT(FHandle != nullptr);
  FOnUpdate = std::move(AValue);
  InstallUpdateHook();
}

void TSQLiteDatabase::SetOnProgress(TSQLiteDatabaseProgressEvent AValue) {
  QX_ASSERT(FHandle != nullptr);
  FOnProgress = std::move(AValue);
  InstallProgressHandler();
}

void TSQLiteDatabase::SetOnWal(TSQLiteDatabaseWalEvent AValue) {
  QX_ASSERT(FHandle != nullptr);
  FOnWal = std::move(AValue);
  InstallWalHook();
}

void TSQLiteDatabase::InstallAuthorizer() {
  if (GetTracing()) Trace(u"sqlite3_set_authorizer", {u"db", FHandle, u"onoff", bool(FOnAuthorize)});
  Check(FLib->Fsqlite3_set_authorizer(GetDBHandle(), FOnAuthorize ? AuthorizerHook : nullptr, this));
}

void TSQLiteDatabase::InstallUpdateHook() {
  if (GetTracing()) Trace(u"sqlite3_update_hook", {u"db", FHandle, u"onoff", bool(FOnUpdate)});
  FLib->Fsqlite3_update_hook(GetDBHandle(), FOnUpdate ? UpdateHook : nullptr, this);
}

// An own connection always has the handler, which watches for a kept interrupt (see Interrupt);
// a borrowed one has it only while OnProgress is set.
void TSQLiteDatabase::InstallProgressHandler() {
  static constexpr int CInterruptCheckOps = 1000;
  const bool hooked = FOnProgress || FOwnHandle;
  const int steps = FOnProgress ? FProgressNOpers : hooked ? CInterruptCheckOps : 0;
  if (GetTracing()) Trace(u"sqlite3_progress_handler", {u"db", FHandle, u"nOps", steps});
  FLib->Fsqlite3_progress_handler(GetDBHandle(), steps, hooked ? ProgressHook : nullptr, this);
}

void TSQLiteDatabase::InstallWalHook() {
  if (GetTracing()) Trace(u"sqlite3_wal_hook", {u"db", FHandle, u"onoff", bool(FOnWal)});
  if (FOnWal)
    FLib->Fsqlite3_wal_hook(GetDBHandle(), WalHook, this);
  else if (FAutoCheckpoint > 0)
    // The engine's automatic checkpoint is a WAL hook of its own: removing ours puts it back.
    ApplyAutoCheckpoint();
  else
    FLib->Fsqlite3_wal_hook(GetDBHandle(), nullptr, nullptr);
}

int TSQLiteDatabase::AuthorizerHook(void* AData, int ACode, const char* A1, const char* A2, const char* A3,
                                    const char* A4) {
  auto* self = static_cast<TSQLiteDatabase*>(AData);
  int result = SQLITE_OK;
  try {
    if (self->FOnAuthorize) self->FOnAuthorize(self, ACode, FromUtf8(A1), FromUtf8(A2), FromUtf8(A3), FromUtf8(A4), result);
  } catch (...) {
    CallbackFailed();
    result = SQLITE_DENY;
  }
  return result;
}

void TSQLiteDatabase::UpdateHook(void* AData, int AOper, const char* ADatabase, const char* ATable,
                                 sqlite3_int64 ARowid) {
  auto* self = static_cast<TSQLiteDatabase*>(AData);
  try {
    if (self->FOnUpdate) self->FOnUpdate(self, AOper, FromUtf8(ADatabase), FromUtf8(ATable), ARowid);
  } catch (...) {
    CallbackFailed();
  }
}

int TSQLiteDatabase::ProgressHook(void* AData) {
  auto* self = static_cast<TSQLiteDatabase*>(AData);
  if (self->FInterrupted) return 1;
  bool cancel = false;
  try {
    if (self->FOnProgress) self->FOnProgress(self, cancel);
  } catch (...) {
    CallbackFailed();
    cancel = false;
  }
  return cancel ? 1 : 0;
}

int TSQLiteDatabase::WalHook(void* AData, sqlite3* ADB, const char* AName, int AnPages) {
  auto* self = static_cast<TSQLiteDatabase*>(AData);
  int result = SQLITE_OK;
  try {
    if (self->FOnWal) self->FOnWal(self, AName ? AnsiString(AName) : AnsiString(), AnPages);
  } catch (...) {
    CallbackFailed();
    result = SQLITE_ERROR;
  }
  // Installing this hook replaced the engine's automatic checkpoint; run it as the engine's own
  // hook would.
  if (self->FAutoCheckpoint > 0 && AnPages >= self->FAutoCheckpoint) self->FLib->Fsqlite3_wal_checkpoint(ADB, AName);
  return result;
}

// ---------------------------------------------------------------------------------------------
// Tracing

void TSQLiteDatabase::UpdateTracing() {
  if (!FHandle || !FLib->Fsqlite3_trace_v2) return;
  if (GetTracing()) {
    FLib->Fsqlite3_trace_v2(GetDBHandle(), SQLITE_TRACE_STMT | SQLITE_TRACE_PROFILE, TraceHook, this);
    FTraceHooked = true;
  } else if (FTraceHooked) {
    FLib->Fsqlite3_trace_v2(GetDBHandle(), 0, nullptr, nullptr);
    FTraceHooked = false;
  }
}

int TSQLiteDatabase::TraceHook(unsigned AKind, void* AData, void* P, void* X) {
  auto* self = static_cast<TSQLiteDatabase*>(AData);
  try {
    if (!self->GetTracing()) return 0;
    if (AKind == SQLITE_TRACE_STMT) {
      self->Trace(u"trace", {u"SQL", FromUtf8(static_cast<const char*>(X))});
    } else if (AKind == SQLITE_TRACE_PROFILE) {
      const int64_t ms = *static_cast<const sqlite3_int64*>(X) / 1000000;
      self->Trace(u"profile", {u"SQL", FromUtf8(self->FLib->Fsqlite3_sql(static_cast<sqlite3_stmt*>(P))), u"time", ms});
    }
  } catch (...) {
    CallbackFailed();
  }
  return 0;
}

}  // namespace Quonix
