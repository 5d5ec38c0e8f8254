// The SQLite library object, the handle base and the native exception.
#include "uQXPhysSQLiteWrapper.h"

#include "RtlFiles.h"
#include "RtlString.h"
#include "uQXPhysSQLiteCli.h"
#include "uQXPhysSQLiteWrapper_Internal.h"
#include "uQXStanStorage.h"

namespace Quonix {

namespace detail {

// Loads an SQLite library, binds its exports to entry pointers and turns its result codes into
// exceptions. Load binds the entries first, then initialises the engine, attaches the codec VFS
// and registers the extensions, all of which call through those entries; Unload releases the
// extensions and the codec before it clears them. The library also keeps a locked list that maps
// raw connection handles to database objects. Errors raised through a handle become an
// ESQLiteNativeException, which works out kind, object name and position from the code and the
// message.
const TQXStringArray& SQLiteLayers() {
  static const TQXStringArray layers{u"Phys", u"SQLite"};
  return layers;
}

}  // namespace detail

using detail::SQLiteLayers;

namespace {

const TQXStringArray& SQLiteLibLayers() {
  static const TQXStringArray layers{u"Phys", u"SQLite", u"sqlite3"};
  return layers;
}

// The house version number of an engine version X*1000000 + Y*1000 + Z (3.7.14 -> 307140000).
int64_t SQLiteVersion(int ANumber) {
  // 3.45.1 arrives as 3045001 and gives 300000000 + 45000000 + 10000 = 345010000. Results compare
  // in version order as long as the minor and patch numbers stay below 100.
  const int64_t x = ANumber / 1000000, y = ANumber / 1000 % 1000, z = ANumber % 1000;
  return x * 100000000 + y * 1000000 + z * 10000;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TSQLiteLib

TSQLiteLib::TSQLiteLib(TObject* AOwningObj) : TQXLibrary(u"SQLite", AOwningObj) {}

// Runs here, while the entries and extension lists that Unload works on still exist.
TSQLiteLib::~TSQLiteLib() { Unload(); }

void TSQLiteLib::Load(const String& AVendorHome, const String& AVendorLib) {
  String name = AVendorLib.empty() ? String(C_SQLiteDefaultLib) : AVendorLib;
  // The home directory counts only for a bare file name: "/opt/db" and "engine.so" give
  // "/opt/db/engine.so", while a library given with a path of its own is used as it is.
  if (!AVendorHome.empty() && ExtractFilePath(name).empty()) name = IncludeTrailingPathDelimiter(AVendorHome) + name;
  try {
    TQXLibrary::Load({name}, true);
    // An engine built without automatic initialisation needs this; for any other it is a no-op.
    Check(Fsqlite3_initialize());
    // The result is ignored on purpose of loading: an engine that lacks what the codec needs still
    // loads, without the key functions.
    TSQLiteCodecVfs::Instance().Attach(*this);
    QXExtensionManager()->RegisterAll(this);
  } catch (...) {
    // Load can fail at any step, so Unload has to cope with a library that is only partly set up;
    // the exception then goes on to the caller unchanged.
    Unload();
    throw;
  }
}

// A third argument of false marks an export that an engine may lack; code that uses such an entry
// must test it for null first, as SyntaxErrorOffset and the codec's Attach do.
void TSQLiteLib::LoadEntries() {
  Bind(Fsqlite3_libversion, u"sqlite3_libversion");
  Bind(Fsqlite3_libversion_number, u"sqlite3_libversion_number");
  Bind(Fsqlite3_compileoption_used, u"sqlite3_compileoption_used");
  Bind(Fsqlite3_compileoption_get, u"sqlite3_compileoption_get");
  Bind(Fsqlite3_initialize, u"sqlite3_initialize");
  Bind(Fsqlite3_close, u"sqlite3_close");
  Bind(Fsqlite3_errcode, u"sqlite3_errcode");
  // Text entries without a suffix are bound to the UTF-16 exports, and the ones ending in 8 to the
  // UTF-8 exports. The entry's name therefore does not always tell which function is called.
  Bind(Fsqlite3_errmsg, u"sqlite3_errmsg16");
  Bind(Fsqlite3_extended_result_codes, u"sqlite3_extended_result_codes");
  Bind(Fsqlite3_open_v2, u"sqlite3_open_v2");
  Bind(Fsqlite3_busy_timeout, u"sqlite3_busy_timeout");
  Bind(Fsqlite3_get_autocommit, u"sqlite3_get_autocommit");
  Bind(Fsqlite3_set_authorizer, u"sqlite3_set_authorizer");
  Bind(Fsqlite3_update_hook, u"sqlite3_update_hook");
  Bind(Fsqlite3_limit, u"sqlite3_limit");
  Bind(Fsqlite3_changes, u"sqlite3_changes");
  Bind(Fsqlite3_total_changes, u"sqlite3_total_changes");
  Bind(Fsqlite3_interrupt, u"sqlite3_interrupt");
  Bind(Fsqlite3_last_insert_rowid, u"sqlite3_last_insert_rowid");
  Bind(Fsqlite3_release_memory, u"sqlite3_release_memory");
  Bind(Fsqlite3_soft_heap_limit, u"sqlite3_soft_heap_limit64");
  Bind(Fsqlite3_status, u"sqlite3_status");
  Bind(Fsqlite3_malloc, u"sqlite3_malloc");
  Bind(Fsqlite3_memory_used, u"sqlite3_memory_used");
  Bind(Fsqlite3_memory_highwater, u"sqlite3_memory_highwater");
  Bind(Fsqlite3_prepare, u"sqlite3_prepare16_v2");
  Bind(Fsqlite3_prepare8, u"sqlite3_prepare_v2");
  Bind(Fsqlite3_finalize, u"sqlite3_finalize");
  Bind(Fsqlite3_step, u"sqlite3_step");
  Bind(Fsqlite3_reset, u"sqlite3_reset");
  Bind(Fsqlite3_column_count, u"sqlite3_column_count");
  Bind(Fsqlite3_column_type, u"sqlite3_column_type");
  Bind(Fsqlite3_column_name, u"sqlite3_column_name16");
  // The three origin functions exist only in engines compiled with column metadata.
  Bind(Fsqlite3_column_database_name, u"sqlite3_column_database_name16", false);
  Bind(Fsqlite3_column_table_name, u"sqlite3_column_table_name16", false);
  Bind(Fsqlite3_column_origin_name, u"sqlite3_column_origin_name16", false);
  Bind(Fsqlite3_column_decltype, u"sqlite3_column_decltype16");
  Bind(Fsqlite3_column_blob, u"sqlite3_column_blob");
  Bind(Fsqlite3_column_double, u"sqlite3_column_double");
  Bind(Fsqlite3_column_int64, u"sqlite3_column_int64");
  Bind(Fsqlite3_column_text, u"sqlite3_column_text16");
  // The _row entry gives the length of a blob or of UTF-8 text, the plain one the length in bytes
  // after conversion to UTF-16. Pairing one with the other's text pointer gives a wrong length.
  Bind(Fsqlite3_column_bytes_row, u"sqlite3_column_bytes");
  Bind(Fsqlite3_column_bytes, u"sqlite3_column_bytes16");
  Bind(Fsqlite3_clear_bindings, u"sqlite3_clear_bindings");
  Bind(Fsqlite3_bind_parameter_count, u"sqlite3_bind_parameter_count");
  Bind(Fsqlite3_bind_parameter_index, u"sqlite3_bind_parameter_index");
  Bind(Fsqlite3_bind_parameter_name, u"sqlite3_bind_parameter_name");
  Bind(Fsqlite3_bind_blob, u"sqlite3_bind_blob");
  Bind(Fsqlite3_bind_double, u"sqlite3_bind_double");
  Bind(Fsqlite3_bind_int64, u"sqlite3_bind_int64");
  Bind(Fsqlite3_bind_null, u"sqlite3_bind_null");
  Bind(Fsqlite3_bind_text, u"sqlite3_bind_text16");
  Bind(Fsqlite3_bind_text8, u"sqlite3_bind_text");
  Bind(Fsqlite3_bind_value, u"sqlite3_bind_value");
  Bind(Fsqlite3_bind_zeroblob, u"sqlite3_bind_zeroblob");
  Bind(Fsqlite3_value_type, u"sqlite3_value_type");
  Bind(Fsqlite3_value_blob, u"sqlite3_value_blob");
  Bind(Fsqlite3_value_bytes, u"sqlite3_value_bytes16");
  Bind(Fsqlite3_value_bytes_row, u"sqlite3_value_bytes");
  Bind(Fsqlite3_value_double, u"sqlite3_value_double");
  Bind(Fsqlite3_value_int64, u"sqlite3_value_int64");
  Bind(Fsqlite3_value_text, u"sqlite3_value_text16");
  Bind(Fsqlite3_result_blob, u"sqlite3_result_blob");
  Bind(Fsqlite3_result_double, u"sqlite3_result_double");
  Bind(Fsqlite3_result_error, u"sqlite3_result_error16");
  Bind(Fsqlite3_result_error_code, u"sqlite3_result_error_code");
  Bind(Fsqlite3_result_int64, u"sqlite3_result_int64");
  Bind(Fsqlite3_result_null, u"sqlite3_result_null");
  Bind(Fsqlite3_result_text, u"sqlite3_result_text16");
  Bind(Fsqlite3_result_text8, u"sqlite3_result_text");
  Bind(Fsqlite3_result_zeroblob, u"sqlite3_result_zeroblob");
  Bind(Fsqlite3_create_collation, u"sqlite3_create_collation16");
  Bind(Fsqlite3_create_function, u"sqlite3_create_function16");
  Bind(Fsqlite3_user_data, u"sqlite3_user_data");
  Bind(Fsqlite3_aggregate_context, u"sqlite3_aggregate_context");
  Bind(Fsqlite3_load_extension, u"sqlite3_load_extension", false);
  Bind(Fsqlite3_free, u"sqlite3_free");
  Bind(Fsqlite3_table_column_metadata, u"sqlite3_table_column_metadata", false);
  Bind(Fsqlite3_progress_handler, u"sqlite3_progress_handler");
  Bind(Fsqlite3_declare_vtab, u"sqlite3_declare_vtab");
  Bind(Fsqlite3_create_module, u"sqlite3_create_module");
  Bind(Fsqlite3_create_module_v2, u"sqlite3_create_module_v2");
  Bind(Fsqlite3_vfs_find, u"sqlite3_vfs_find");
  Bind(Fsqlite3_vfs_register, u"sqlite3_vfs_register");
  Bind(Fsqlite3_vfs_unregister, u"sqlite3_vfs_unregister");
  Bind(Fsqlite3_file_control, u"sqlite3_file_control");
  // Optional for the library but not for the codec: without it Attach returns false.
  Bind(Fsqlite3_database_file_object, u"sqlite3_database_file_object", false);
  Bind(Fsqlite3_backup_init, u"sqlite3_backup_init");
  Bind(Fsqlite3_backup_step, u"sqlite3_backup_step");
  Bind(Fsqlite3_backup_finish, u"sqlite3_backup_finish");
  Bind(Fsqlite3_backup_remaining, u"sqlite3_backup_remaining");
  Bind(Fsqlite3_backup_pagecount, u"sqlite3_backup_pagecount");
  Bind(Fsqlite3_errstr, u"sqlite3_errstr", false);
  Bind(Fsqlite3_wal_hook, u"sqlite3_wal_hook");
  Bind(Fsqlite3_wal_autocheckpoint, u"sqlite3_wal_autocheckpoint");
  Bind(Fsqlite3_wal_checkpoint, u"sqlite3_wal_checkpoint");
  Bind(Fsqlite3_rtree_geometry_callback, u"sqlite3_rtree_geometry_callback", false);
  Bind(Fsqlite3_close_v2, u"sqlite3_close_v2");
  Bind(Fsqlite3_db_config, u"sqlite3_db_config", false);
  Bind(Fsqlite3_trace_v2, u"sqlite3_trace_v2", false);
  Bind(Fsqlite3_sql, u"sqlite3_sql");
  Bind(Fsqlite3_error_offset, u"sqlite3_error_offset", false);
  Bind(Fsqlite3_next_stmt, u"sqlite3_next_stmt");
  Bind(Fsqlite3_stmt_busy, u"sqlite3_stmt_busy");
  Bind(Fsqlite3_column_text8, u"sqlite3_column_text");
  Bind(Fsqlite3_column_value, u"sqlite3_column_value");
  Bind(Fsqlite3_value_text8, u"sqlite3_value_text");
  // Exported only by engines compiled with unlock notification.
  Bind(Fsqlite3_unlock_notify, u"sqlite3_unlock_notify", false);
  Bind(Fsqlite3_db_name, u"sqlite3_db_name", false);

  // Berkeley DB's SQL library exports the engine's interface beside its own.
  FBrand = GetProc(u"db_version", false) ? TQXPhysSQLiteBrand::sbBDB : TQXPhysSQLiteBrand::sbSQLite;
  // Needs the two entries bound above; FVersion then holds the house number that SoftHeapLimit and
  // ReleaseMemory compare against.
  if (Fsqlite3_libversion && Fsqlite3_libversion_number) {
    FVersionStr = Utf8ToString(Fsqlite3_libversion());
    FVersion = SQLiteVersion(Fsqlite3_libversion_number());
  }
}

void TSQLiteLib::Unload() {
  // Every entry goes with the library; the engine itself is not shut down, since other code in
  // the process (another wrapper, a direct user of the library) may hold connections.
  {
    // Extensions go first, while the engine is still loaded and its entries still work. The block
    // ends the lock before Detach takes the lock of the codec VFS.
    TLockGuard guard(FExtensionLock);
    FOwnedExtensions.clear();
    FReleasedExtensions.clear();
  }
  // Must come before the entries are cleared, since Detach recognises an attached library by
  // Fqx_codec_vfs, and before the library is released, since it may call the engine to unregister
  // the VFS.
  TSQLiteCodecVfs::Instance().Detach(*this);
  // Assigns only the base part of the object, which resets all entries at once and leaves the
  // library's other fields alone.
  static_cast<TSQLiteEntries&>(*this) = TSQLiteEntries();
  FBrand = TQXPhysSQLiteBrand::sbSQLite;
  TQXLibrary::Unload();
}

void TSQLiteLib::Check(int ACode) {
  // Row and done are the normal results of a step, not failures.
  if (ACode == SQLITE_OK || ACode == SQLITE_ROW || ACode == SQLITE_DONE) return;
  // The low byte is the primary code and the next one the extension: 2067, a unique violation, is
  // reported as 19 and 8.
  QXException(FOwningObj, SQLiteLibLayers(), 1601, {ACode & 0xFF, (ACode >> 8) & 0xFF});
}

void TSQLiteLib::SoftHeapLimit(int64_t AAmount) {
  // 304999999 lies just below 305000000, the house number of 3.5.0; for an older engine the call
  // does nothing.
  if (FVersion > 304999999) Fsqlite3_soft_heap_limit(AAmount);
}

void TSQLiteLib::ReleaseMemory(int AAmount) {
  if (FVersion > 304999999) Fsqlite3_release_memory(AAmount);
}

void TSQLiteLib::AddDatabase(TSQLiteDatabase* ADatabase) {
  TLockGuard guard(FLock);
  // The database is listed before it has a connection; until SetDatabaseHandle supplies the
  // handle, dbH2dbObj cannot find it.
  FDatabases.push_back({ADatabase, nullptr});
}

void TSQLiteLib::RemoveDatabase(TSQLiteDatabase* ADatabase) {
  TLockGuard guard(FLock);
  std::erase_if(FDatabases, [ADatabase](const TDatabaseEntry& e) { return e.Database == ADatabase; });
  // The remembered lookup must go too, or dbH2dbObj would return a database that has left the
  // list.
  if (FLastDatabase == ADatabase) {
    FLastDatabase = nullptr;
    FLastDBHandle = nullptr;
  }
}

// Also takes null, for a connection that is gone. A database that is not in the list is ignored.
void TSQLiteLib::SetDatabaseHandle(TSQLiteDatabase* ADatabase, sqlite3* AHandle) {
  TLockGuard guard(FLock);
  for (TDatabaseEntry& e : FDatabases)
    if (e.Database == ADatabase) e.Handle = AHandle;
  // The remembered pair holds the former handle. The engine may give that address to another
  // connection later, which would then be taken for this database.
  if (FLastDatabase == ADatabase) {
    FLastDatabase = nullptr;
    FLastDBHandle = nullptr;
  }
}

TSQLiteDatabase* TSQLiteLib::dbH2dbObj(sqlite3* AHandle) {
  if (AHandle) {
    TLockGuard guard(FLock);
    // Repeated lookups of one connection, as callbacks during a statement make them, skip the
    // search of the list.
    if (FLastDatabase && FLastDBHandle == AHandle) return FLastDatabase;
    for (const TDatabaseEntry& e : FDatabases)
      if (e.Handle == AHandle) {
        FLastDatabase = e.Database;
        FLastDBHandle = AHandle;
        return e.Database;
      }
  }
  // Reached for a null handle as well as an unknown one, and after the lock has been released.
  QXException(FOwningObj, SQLiteLibLayers(), 1605, {static_cast<const void*>(AHandle)});
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// TSQLiteHandle

void TSQLiteHandle::Trace(const String& AMsg, TVarRecList AItems) {
  Trace(TQXMoniEventKind::ekVendor, TQXMoniEventStep::esProgress, AMsg, AItems);
}

void TSQLiteHandle::Trace(TQXMoniEventKind AKind, TQXMoniEventStep AStep, const String& AMsg, TVarRecList AItems) {
  // The test comes first because the monitor is reached through FDatabase: tracing may be on only
  // while both exist.
  if (GetTracing()) FDatabase->FMonitor->Notify(AKind, AStep, FOwningObj, AMsg, AItems);
}

// AMsg, when given, passes to the exception, which frees it with the engine's sqlite3_free. It
// must be memory that the engine allocated, not a literal or a buffer of the caller's.
void TSQLiteHandle::Error(int ACode, char* AMsg) { RaiseError(std::make_unique<ESQLiteNativeException>(ACode, this, AMsg)); }

void TSQLiteHandle::RaiseError(std::unique_ptr<Exception> AError) { QXException(FOwningObj, std::move(AError)); }

// ---------------------------------------------------------------------------------------------
// ESQLiteNativeException

namespace {

// The text after AMark, trimmed; empty when AMark is not in the text.
String TextAfter(const String& AText, StringView AMark) {
  // Takes the first occurrence of the mark: "no such table: orders" with ":" gives "orders".
  const size_t p = AText.find(AMark);
  return p == String::npos ? String() : Trim(StringView(AText).substr(p + AMark.size()));
}

// The 1-based position, in characters of the whole text, of the token a syntax error names: the
// engine's error offset (UTF-8 bytes into the current command) when it gives one, else the first
// occurrence of the token quoted in the message, searched from the current command on.
int SyntaxErrorOffset(TSQLiteStatement* AStmt, const String& AText) {
  const String& sql = AStmt->GetCmdText();
  const int curr = AStmt->GetCmdCurr();
  TSQLiteLib* lib = AStmt->GetLib();
  // The engine itself answers -1 when its last error points at no token, so a missing entry and a
  // missing offset take the same way through the message text.
  const int byteOffset =
      lib->Fsqlite3_error_offset ? lib->Fsqlite3_error_offset(AStmt->GetDatabase()->GetDBHandle()) : -1;
  if (byteOffset >= 0) {
    // The engine parsed the command as UTF-8: count characters until that many bytes.
    int bytes = 0;
    // With "SELECT é, FRM" and a byte offset of 11, the é counts as 2 bytes, so the loop stops at
    // index 10 and the result is 11. The scan starts at the current command, but i indexes the
    // whole text, so the position needs no further shift.
    size_t i = curr;
    while (i < sql.size() && bytes < byteOffset) {
      const char16_t c = sql[i];
      // A surrogate pair is one character of 4 bytes in UTF-8 but two units of the string, so both
      // are stepped over together. Positions therefore count UTF-16 units.
      if (c >= 0xD800 && c < 0xDC00 && i + 1 < sql.size() && sql[i + 1] >= 0xDC00 && sql[i + 1] < 0xE000) {
        bytes += 4;
        i += 2;
      } else {
        bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
        ++i;
      }
    }
    return static_cast<int>(i) + 1;
  }
  const size_t open = AText.find(u"near \"");
  const size_t close = AText.rfind(u"\": syntax error");
  // The 6 is the length of the opening mark. In `near "FRM": syntax error` the marks are found at
  // 0 and 9, which leaves 3 characters, FRM. Searching the end mark from the right keeps a token
  // that itself contains quotes whole.
  if (open == String::npos || close == String::npos || close < open + 6) return -1;
  const String token = QXFixCRLF(StringView(AText).substr(open + 6, close - open - 6));
  const int p = QXPosEx(token, StringView(sql).substr(curr));
  // p counts from 1 within the part that starts at curr, so adding curr gives the position in the
  // whole text: 5 in a command starting at 20 is 25. -1 stands for unknown.
  return p > 0 ? p + curr : -1;
}

}  // namespace

ESQLiteNativeException::ESQLiteNativeException(int ACode, TSQLiteHandle* AOwner, char* AMsg) {
  // The owner supplies the library, without which neither the text nor the codec's error can be
  // fetched; its database may be null.
  QX_ASSERT(AOwner != nullptr);
  TSQLiteLib* lib = AOwner->GetLib();
  TSQLiteDatabase* db = AOwner->GetDatabase();
  sqlite3* dbHandle = db ? db->GetDBHandle() : nullptr;

  // 1. Text, code and kind.
  String text;
  FQXCode = 1600;
  auto kind = TQXCommandExceptionKind::ekOther;
  const char* codecText = nullptr;
  int codecLength = 0, codecCode = 0;
  // The text has three sources in order of preference: the message handed in, the codec's own
  // error for this connection, then the engine's last message. With none of them it stays empty.
  if (AMsg) {
    text = Utf8ToString(AMsg);
    // Freed only after the text has been copied into a string of its own.
    lib->Fsqlite3_free(AMsg);
  } else if (dbHandle && lib->Fqx_sqlite3GetEncryptionError &&
             lib->Fqx_sqlite3GetEncryptionError(dbHandle, &codecText, &codecLength, &codecCode) == 1) {
    // The codec gives its text with a length, so the end is not searched for. Its code replaces
    // the general 1600.
    text = Utf8ToString(std::string_view(codecText, codecLength));
    FQXCode = codecCode;
    kind = TQXCommandExceptionKind::ekUserPwdInvalid;
  } else if (dbHandle) {
    text = TSQLiteDatabase::APIStrToDlpStr(lib->Fsqlite3_errmsg(dbHandle));
  }

  // 2. The message.
  SetMessage(text.find(u"[Quonix]") == String::npos ? QXExceptionLayers(SQLiteLayers()) + u" ERROR: " + text : text);

  // 3. Kind, object name and command offset from the primary code and the text.
  String objName;
  int offset = -1;
  // Only the primary code is examined, so extended variants of busy or aborted fall under the same
  // case. A kind set by the codec above survives unless a case here assigns another.
  switch (ACode & 0xFF) {
    case SQLITE_ERROR:
      if (text.starts_with(u"no such")) {
        kind = TQXCommandExceptionKind::ekObjNotExists;
        objName = TextAfter(text, u":");
      } else if (auto* stmt = dynamic_cast<TSQLiteStatement*>(AOwner); stmt && text.find(u": syntax error") != String::npos) {
        offset = SyntaxErrorOffset(stmt, text);
      }
      break;
    case SQLITE_ABORT:
    case SQLITE_INTERRUPT:
      kind = TQXCommandExceptionKind::ekCmdAborted;
      break;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      kind = TQXCommandExceptionKind::ekRecordLocked;
      // "database table is locked: orders" yields orders; "database is locked" has no colon and
      // leaves the name empty.
      objName = TextAfter(text, u":");
      break;
    case SQLITE_CONSTRAINT:
      // Engines since 3.7.16 tell the constraint by the extended code and name the object after
      // "constraint failed: "; older ones only by the text.
      switch (ACode) {
        case SQLITE_CONSTRAINT_UNIQUE:
        case SQLITE_CONSTRAINT_PRIMARYKEY:
        case SQLITE_CONSTRAINT_ROWID:
          kind = TQXCommandExceptionKind::ekUKViolated;
          break;
        case SQLITE_CONSTRAINT_FOREIGNKEY:
          kind = TQXCommandExceptionKind::ekFKViolated;
          break;
        case SQLITE_CONSTRAINT:
          // "column email is not unique" gives the name "column email" and a unique violation. The
          // NULL ending gives just the name and leaves the kind as it was.
          for (StringView ending : {u" may not be NULL", u" is not unique", u" are not unique"}) {
            const size_t p = text.find(ending);
            if (p == String::npos) continue;
            objName = text.substr(0, p);
            if (ending != u" may not be NULL") kind = TQXCommandExceptionKind::ekUKViolated;
            break;
          }
          // This older text names no column, so it is recognised as a whole and only the kind is
          // set.
          if (objName.empty() && text.find(u"PRIMARY KEY must be unique") != String::npos)
            kind = TQXCommandExceptionKind::ekUKViolated;
          break;
      }
      // Serves all constraint codes, including ones without a case above, such as NOT NULL and
      // CHECK: "UNIQUE constraint failed: users.email" gives users.email.
      if (objName.empty()) objName = TextAfter(text, u"constraint failed: ");
      break;
  }

  // 4. The error item.
  AppendError(1, ACode, text, objName, kind, offset, -1);

  // 5. The error event.
  if (AOwner->GetTracing())
    AOwner->Trace(TQXMoniEventKind::ekError, TQXMoniEventStep::esProgress, GetMessage(),
                  {u"maincode", ACode & 0xFF, u"extcode", (ACode >> 8) & 0xFF});
}

namespace {

TObject* SQLiteNativeExceptionLoad(TQXStorage* AStorage) {
  // Held by a unique_ptr until loading is done, so a failing read does not leak it; the caller
  // then owns the returned object.
  auto result = std::make_unique<ESQLiteNativeException>();
  result->LoadFromStorage(AStorage);
  return result.release();
}

}  // namespace

// Has to run before an exception of this class is stored or loaded by name, and before Load if the
// expression function is to be among the registered extensions.
void QXPhysSQLiteWrapperInitialize() {
  QXStorageManager()->RegisterClass(ESQLiteNativeException::StaticClass(), u"SQLiteNativeException",
                                    SQLiteNativeExceptionLoad, QXExceptionSave);
  QXExtensionManager()->AddExtension({TSQLiteExpressionFunction::StaticClass()});
}

}  // namespace Quonix
