// The object layer over the SQLite engine. Everything the driver, its service components and SQL
// over local datasets do with SQLite goes through these classes:
//   TSQLiteLib              the engine as a client library, loaded at run time: its entry points,
//                           the databases created with it, brand and version
//   TSQLiteHandle           the base of the objects that hold an engine handle
//   TSQLiteDatabase         one engine connection, its hooks and tracing
//   TSQLiteStatement        one SQL text of one or more commands, prepared and stepped one command
//                           at a time
//   TSQLiteBackup           an online copy of one database of a connection into another
//   TSQLiteValue family     the one place where the driver's values become engine values and back:
//                           result columns, parameters, function arguments and results; with
//                           TSQLiteValueDef, the description of a result column or parameter
//   ESQLiteNativeException  an engine result turned into the library's DB-engine exception
//
// Files: uQXPhysSQLiteWrapper.cpp (library, handle, exception), uQXPhysSQLiteWrapper_Database.cpp,
// uQXPhysSQLiteWrapper_Statement.cpp, uQXPhysSQLiteWrapper_Value.cpp (values, lists, descriptions),
// uQXPhysSQLiteWrapper_DateTime.cpp (how dates and times are stored), uQXPhysSQLiteWrapper_Backup.cpp.
//
// The engine is the system library (libsqlite3.so.0 unless the driver definition names another),
// which other code in the process may use too: nothing here changes process-wide engine state
// (no sqlite3_shutdown, no sqlite3_enable_shared_cache, no sqlite3_config).
//
// Text crosses the engine in UTF-16 (the ...16 entries), except file names, hook arguments and
// the names given to metadata, checkpoint and extension calls, which the engine takes in UTF-8.
//
// Threads: a database object and its statements are used by one thread at a time; Interrupt is
// the one call another thread makes. The library's list of databases is guarded by its lock.
// Connections are opened in the engine's multi-thread mode (no per-connection mutex), which is
// what that rule allows.
#pragma once

#include <sqlite3.h>  // types and constants only: the engine's entries are bound at run time

#include <atomic>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

#include "RtlClasses.h"
#include "RtlSync.h"
#include "uQXPhysIntf.h"
#include "uQXStanError.h"
#include "uQXStanUtil.h"

namespace Quonix {

class TSQLiteDatabase;
class TSQLiteStatement;
class TSQLiteVariables;
class TSQLiteValueDef;
class TSQLiteExtension;
class TSQLiteMainFile;
class TSQLiteVModule;
class TSQLiteVTable;

QX_ENUM(TSQLiteDatabaseMode, smCreate, smReadWrite, smReadOnly)
QX_ENUM(TSQLiteSharedCache, scDefault, scPrivate, scShared)
QX_ENUM(TSQLiteStatementState, ssInactive, ssPrepared, ssRewinded, ssExecuted, ssFirstFetch, ssNextFetch, ssEOF)
// How a value travels between the driver and the engine, which stores integers, reals, texts,
// BLOBs and nulls only (the raw forms the value classes read and write):
//   etString   8-bit text (UTF-8); stored as text        etUString   UTF-16 text; stored as text
//   etInteger  int64_t                                   etDouble    double
//   etNumber   TBcd; stored as text with "."             etCurrency  Currency; stored as text with "."
//   etBlob     bytes                                     etBoolean   int16_t, -1 true; stored as 1 or 0
//   etDate     int32_t day number (1 = 0001-01-01)       etTime      int32_t milliseconds since midnight
//   etDateTime TSQLTimeStamp (milliseconds in Fractions)
// Dates and times are stored as the database's DateTimeFormat says: etString as text, etInteger
// as the Julian day (a real), etDateTime as a TDateTime (a real); any other format stores null.
QX_ENUM(TSQLiteExtDataType, etUnknown, etString, etUString, etInteger, etDouble, etNumber, etCurrency, etBlob,
        etBoolean, etDate, etTime, etDateTime)

// The page codec's accessors (bound by the codec, never looked up in the engine): the cipher mode
// name of the main database's write key (0; 1 when it has none), and the codec's last error
// (1 with text, length and code 1602-1604; 0 when there is none).
using TSQLiteGetEncryptionMode = int (*)(sqlite3* db, const char** AName, int* ALength);
using TSQLiteGetEncryptionError = int (*)(sqlite3* db, const char** AText, int* ALength, int* ACode);
using TSQLiteKey = int (*)(sqlite3* db, const void* pKey, int nKey);
// The mode name of an attached schema's key, as TSQLiteGetEncryptionMode.
using TSQLiteGetSchemaEncryptionMode = int (*)(sqlite3* db, const char* ASchema, const char** AName, int* ALength);

// The engine's entry points, each typed after its C prototype and named after the function it is
// bound to; where a UTF-16 or other variant is bound instead, the comment says so. All are null
// while nothing is loaded; optional ones stay null when the library lacks them.
struct TSQLiteEntries {
  decltype(&sqlite3_libversion) Fsqlite3_libversion = nullptr;
  decltype(&sqlite3_libversion_number) Fsqlite3_libversion_number = nullptr;
  decltype(&sqlite3_compileoption_used) Fsqlite3_compileoption_used = nullptr;
  decltype(&sqlite3_compileoption_get) Fsqlite3_compileoption_get = nullptr;
  decltype(&sqlite3_initialize) Fsqlite3_initialize = nullptr;
  decltype(&sqlite3_close) Fsqlite3_close = nullptr;
  decltype(&sqlite3_errcode) Fsqlite3_errcode = nullptr;
  decltype(&sqlite3_errmsg16) Fsqlite3_errmsg = nullptr;  // sqlite3_errmsg16
  decltype(&sqlite3_extended_result_codes) Fsqlite3_extended_result_codes = nullptr;
  decltype(&sqlite3_open_v2) Fsqlite3_open_v2 = nullptr;
  // The codec's key entries; null until the codec binds them.
  TSQLiteKey Fsqlite3_key = nullptr;
  TSQLiteKey Fsqlite3_rekey = nullptr;
  decltype(&sqlite3_busy_timeout) Fsqlite3_busy_timeout = nullptr;
  decltype(&sqlite3_get_autocommit) Fsqlite3_get_autocommit = nullptr;
  decltype(&sqlite3_set_authorizer) Fsqlite3_set_authorizer = nullptr;
  decltype(&sqlite3_update_hook) Fsqlite3_update_hook = nullptr;
  decltype(&sqlite3_limit) Fsqlite3_limit = nullptr;
  decltype(&sqlite3_changes) Fsqlite3_changes = nullptr;
  decltype(&sqlite3_total_changes) Fsqlite3_total_changes = nullptr;
  decltype(&sqlite3_interrupt) Fsqlite3_interrupt = nullptr;
  decltype(&sqlite3_last_insert_rowid) Fsqlite3_last_insert_rowid = nullptr;
  decltype(&sqlite3_release_memory) Fsqlite3_release_memory = nullptr;
  decltype(&sqlite3_soft_heap_limit64) Fsqlite3_soft_heap_limit = nullptr;  // sqlite3_soft_heap_limit64
  decltype(&sqlite3_status) Fsqlite3_status = nullptr;
  decltype(&sqlite3_malloc) Fsqlite3_malloc = nullptr;
  decltype(&sqlite3_memory_used) Fsqlite3_memory_used = nullptr;
  decltype(&sqlite3_memory_highwater) Fsqlite3_memory_highwater = nullptr;
  decltype(&sqlite3_prepare16_v2) Fsqlite3_prepare = nullptr;  // sqlite3_prepare16_v2
  decltype(&sqlite3_prepare_v2) Fsqlite3_prepare8 = nullptr;   // sqlite3_prepare_v2: the engine's own text form
  decltype(&sqlite3_finalize) Fsqlite3_finalize = nullptr;
  decltype(&sqlite3_step) Fsqlite3_step = nullptr;
  decltype(&sqlite3_reset) Fsqlite3_reset = nullptr;
  decltype(&sqlite3_column_count) Fsqlite3_column_count = nullptr;
  decltype(&sqlite3_column_type) Fsqlite3_column_type = nullptr;
  decltype(&sqlite3_column_name16) Fsqlite3_column_name = nullptr;
  // The three origin entries exist only in engines built with column metadata (optional).
  decltype(&sqlite3_column_database_name16) Fsqlite3_column_database_name = nullptr;
  decltype(&sqlite3_column_table_name16) Fsqlite3_column_table_name = nullptr;
  decltype(&sqlite3_column_origin_name16) Fsqlite3_column_origin_name = nullptr;
  decltype(&sqlite3_column_decltype16) Fsqlite3_column_decltype = nullptr;
  decltype(&sqlite3_column_blob) Fsqlite3_column_blob = nullptr;
  decltype(&sqlite3_column_double) Fsqlite3_column_double = nullptr;
  decltype(&sqlite3_column_int64) Fsqlite3_column_int64 = nullptr;
  decltype(&sqlite3_column_text16) Fsqlite3_column_text = nullptr;
  decltype(&sqlite3_column_bytes) Fsqlite3_column_bytes_row = nullptr;  // sqlite3_column_bytes: BLOB length
  decltype(&sqlite3_column_bytes16) Fsqlite3_column_bytes = nullptr;    // sqlite3_column_bytes16: text bytes
  decltype(&sqlite3_clear_bindings) Fsqlite3_clear_bindings = nullptr;
  decltype(&sqlite3_bind_parameter_count) Fsqlite3_bind_parameter_count = nullptr;
  decltype(&sqlite3_bind_parameter_index) Fsqlite3_bind_parameter_index = nullptr;
  decltype(&sqlite3_bind_parameter_name) Fsqlite3_bind_parameter_name = nullptr;
  decltype(&sqlite3_bind_blob) Fsqlite3_bind_blob = nullptr;
  decltype(&sqlite3_bind_double) Fsqlite3_bind_double = nullptr;
  decltype(&sqlite3_bind_int64) Fsqlite3_bind_int64 = nullptr;
  decltype(&sqlite3_bind_null) Fsqlite3_bind_null = nullptr;
  decltype(&sqlite3_bind_text16) Fsqlite3_bind_text = nullptr;
  decltype(&sqlite3_bind_text) Fsqlite3_bind_text8 = nullptr;  // sqlite3_bind_text: UTF-8
  decltype(&sqlite3_bind_value) Fsqlite3_bind_value = nullptr;
  decltype(&sqlite3_bind_zeroblob) Fsqlite3_bind_zeroblob = nullptr;
  decltype(&sqlite3_value_type) Fsqlite3_value_type = nullptr;
  decltype(&sqlite3_value_blob) Fsqlite3_value_blob = nullptr;
  decltype(&sqlite3_value_bytes16) Fsqlite3_value_bytes = nullptr;     // sqlite3_value_bytes16: text bytes
  decltype(&sqlite3_value_bytes) Fsqlite3_value_bytes_row = nullptr;   // sqlite3_value_bytes: BLOB length
  decltype(&sqlite3_value_double) Fsqlite3_value_double = nullptr;
  decltype(&sqlite3_value_int64) Fsqlite3_value_int64 = nullptr;
  decltype(&sqlite3_value_text16) Fsqlite3_value_text = nullptr;
  decltype(&sqlite3_result_blob) Fsqlite3_result_blob = nullptr;
  decltype(&sqlite3_result_double) Fsqlite3_result_double = nullptr;
  decltype(&sqlite3_result_error16) Fsqlite3_result_error = nullptr;
  decltype(&sqlite3_result_error_code) Fsqlite3_result_error_code = nullptr;
  decltype(&sqlite3_result_int64) Fsqlite3_result_int64 = nullptr;
  decltype(&sqlite3_result_null) Fsqlite3_result_null = nullptr;
  decltype(&sqlite3_result_text16) Fsqlite3_result_text = nullptr;
  decltype(&sqlite3_result_text) Fsqlite3_result_text8 = nullptr;  // sqlite3_result_text: UTF-8
  decltype(&sqlite3_result_zeroblob) Fsqlite3_result_zeroblob = nullptr;
  decltype(&sqlite3_create_collation16) Fsqlite3_create_collation = nullptr;
  decltype(&sqlite3_create_function16) Fsqlite3_create_function = nullptr;
  decltype(&sqlite3_user_data) Fsqlite3_user_data = nullptr;
  decltype(&sqlite3_aggregate_context) Fsqlite3_aggregate_context = nullptr;
  // Optional: engines built without loadable extensions lack it.
  decltype(&sqlite3_load_extension) Fsqlite3_load_extension = nullptr;
  decltype(&sqlite3_free) Fsqlite3_free = nullptr;
  decltype(&sqlite3_table_column_metadata) Fsqlite3_table_column_metadata = nullptr;  // optional
  decltype(&sqlite3_progress_handler) Fsqlite3_progress_handler = nullptr;
  decltype(&sqlite3_declare_vtab) Fsqlite3_declare_vtab = nullptr;
  decltype(&sqlite3_create_module) Fsqlite3_create_module = nullptr;
  decltype(&sqlite3_create_module_v2) Fsqlite3_create_module_v2 = nullptr;
  decltype(&sqlite3_vfs_find) Fsqlite3_vfs_find = nullptr;
  decltype(&sqlite3_vfs_register) Fsqlite3_vfs_register = nullptr;
  decltype(&sqlite3_vfs_unregister) Fsqlite3_vfs_unregister = nullptr;
  decltype(&sqlite3_file_control) Fsqlite3_file_control = nullptr;
  decltype(&sqlite3_database_file_object) Fsqlite3_database_file_object = nullptr;  // optional (3.31)
  decltype(&sqlite3_backup_init) Fsqlite3_backup_init = nullptr;
  decltype(&sqlite3_backup_step) Fsqlite3_backup_step = nullptr;
  decltype(&sqlite3_backup_finish) Fsqlite3_backup_finish = nullptr;
  decltype(&sqlite3_backup_remaining) Fsqlite3_backup_remaining = nullptr;
  decltype(&sqlite3_backup_pagecount) Fsqlite3_backup_pagecount = nullptr;
  decltype(&sqlite3_errstr) Fsqlite3_errstr = nullptr;  // optional (3.7.15)
  decltype(&sqlite3_wal_hook) Fsqlite3_wal_hook = nullptr;
  decltype(&sqlite3_wal_autocheckpoint) Fsqlite3_wal_autocheckpoint = nullptr;
  decltype(&sqlite3_wal_checkpoint) Fsqlite3_wal_checkpoint = nullptr;
  decltype(&sqlite3_rtree_geometry_callback) Fsqlite3_rtree_geometry_callback = nullptr;  // optional
  decltype(&sqlite3_close_v2) Fsqlite3_close_v2 = nullptr;
  decltype(&sqlite3_db_config) Fsqlite3_db_config = nullptr;            // optional
  decltype(&sqlite3_trace_v2) Fsqlite3_trace_v2 = nullptr;              // optional (3.14)
  decltype(&sqlite3_sql) Fsqlite3_sql = nullptr;
  decltype(&sqlite3_error_offset) Fsqlite3_error_offset = nullptr;      // optional (3.38)
  decltype(&sqlite3_next_stmt) Fsqlite3_next_stmt = nullptr;
  decltype(&sqlite3_stmt_busy) Fsqlite3_stmt_busy = nullptr;
  decltype(&sqlite3_column_text) Fsqlite3_column_text8 = nullptr;  // sqlite3_column_text: UTF-8
  decltype(&sqlite3_column_value) Fsqlite3_column_value = nullptr;
  decltype(&sqlite3_value_text) Fsqlite3_value_text8 = nullptr;  // sqlite3_value_text: UTF-8
  decltype(&sqlite3_unlock_notify) Fsqlite3_unlock_notify = nullptr;  // optional (a compile option)
  decltype(&sqlite3_db_name) Fsqlite3_db_name = nullptr;              // optional (3.39)
  // The codec's accessors; null until the codec binds them.
  TSQLiteGetEncryptionMode Fqx_sqlite3GetEncryptionMode = nullptr;
  TSQLiteGetEncryptionError Fqx_sqlite3GetEncryptionError = nullptr;
  TSQLiteGetSchemaEncryptionMode Fqx_sqlite3GetSchemaEncryptionMode = nullptr;
  // The codec's VFS, which every connection opens its files through; null without the codec.
  const char* Fqx_codec_vfs = nullptr;
};

// The SQLite engine as a client library. Created with its driver, loaded at the driver's first
// use, unloaded when the driver unloads.
class TSQLiteLib : public TQXLibrary, public TSQLiteEntries {
  QX_CLASS(TSQLiteLib, TQXLibrary)
 public:
  // The library loaded when the driver definition names none.
  static constexpr const char16_t* C_SQLiteDefaultLib = u"libsqlite3.so.0";

  explicit TSQLiteLib(TObject* AOwningObj);
  ~TSQLiteLib() override;

  // Loads AVendorLib (else the default library), from the folder AVendorHome when given and the
  // name has no folder of its own; binds the entries, initializes the engine and registers the
  // page codec's VFS with it (the codec's entries stay null when it cannot serve this engine).
  // Error 314 when the library does not load, 315 naming the missing entries, 1601 when the
  // engine does not initialize; after a failure nothing stays loaded.
  void Load(const String& AVendorHome, const String& AVendorLib);
  // Never shuts the engine down: other code in the process may use the same library.
  void Unload() override;
  // Codes 0, 100 and 101 pass; any other raises error 1601 with the main and extended code.
  void Check(int ACode);

  // Process-wide engine memory settings; ignored by engines before 3.5.0.
  void SoftHeapLimit(int64_t AAmount);
  void ReleaseMemory(int AAmount);

  // Called by the database objects' constructors and destructors, and whenever a database's
  // handle changes (all under FLock, so that lookups from other threads never read a database
  // object another thread is opening or closing).
  void AddDatabase(TSQLiteDatabase* ADatabase);
  void RemoveDatabase(TSQLiteDatabase* ADatabase);
  void SetDatabaseHandle(TSQLiteDatabase* ADatabase, sqlite3* AHandle);
  // The database object whose handle is AHandle; error 1605 when there is none.
  TSQLiteDatabase* dbH2dbObj(sqlite3* AHandle);

  TQXPhysSQLiteBrand GetBrand() const { return FBrand; }

  // The extension objects of this library. Those the registered extension classes create at Load
  // belong to the library and are freed at Unload; others belong to whoever made them. Objects
  // are made and freed on any thread while others open databases: the list is under
  // FExtensionLock, also while a database installs them, so an object is freed only between
  // installs.
  void AddExtension(TSQLiteExtension* AExtension);
  void RemoveExtension(TSQLiteExtension* AExtension);
  // Makes the library the owner of an extension object (extension classes' Register).
  void AdoptExtension(std::unique_ptr<TSQLiteExtension> AExtension);
  // Takes back an extension object its maker is done with. Freed at once while no database of
  // the library is open; else it leaves the list that databases opened afterwards install and is
  // freed at Unload, so that the open databases that have it keep working.
  void ReleaseExtension(std::unique_ptr<TSQLiteExtension> AExtension);
  std::vector<TSQLiteExtension*> GetExtensionObjs() const;
  // Install every extension object of the kind into ADatabase (TSQLiteDatabase.Open: collations
  // first, then functions, R-tree geometries and one object per registered virtual-table module).
  void InstallCollations(TSQLiteDatabase* ADatabase);
  void InstallFunctions(TSQLiteDatabase* ADatabase);
  void InstallRTrees(TSQLiteDatabase* ADatabase);
  void InstallModules(TSQLiteDatabase* ADatabase);

 protected:
  void LoadEntries() override;

 private:
  template <class F>
  void Bind(F& AEntry, const char16_t* AName, bool ARequired = true) {
    AEntry = reinterpret_cast<F>(GetProc(AName, ARequired));
  }

  struct TDatabaseEntry {
    TSQLiteDatabase* Database;  // not owned
    sqlite3* Handle;            // its handle as last reported
  };
  // Guards FDatabases and the one-entry cache.
  TCriticalSection FLock;
  std::vector<TDatabaseEntry> FDatabases;
  TSQLiteDatabase* FLastDatabase = nullptr;
  sqlite3* FLastDBHandle = nullptr;
  TQXPhysSQLiteBrand FBrand = TQXPhysSQLiteBrand::sbSQLite;
  // Guards the three extension lists (re-entrant: an install may make further objects). Never
  // taken while FLock is held.
  mutable TCriticalSection FExtensionLock;
  std::vector<TSQLiteExtension*> FExtensionObjs;  // not owned
  std::vector<std::unique_ptr<TSQLiteExtension>> FOwnedExtensions;
  std::vector<std::unique_ptr<TSQLiteExtension>> FReleasedExtensions;
  // Installs the objects of kind T (under FExtensionLock).
  template <class T>
  void InstallKind(TSQLiteDatabase* ADatabase);
};

// An object that holds an engine handle (a connection, a statement, a backup). Errors and trace
// events are attributed to the owning object, and trace events go to the database's monitor.
class TSQLiteHandle : public TObject {
  QX_CLASS(TSQLiteHandle, TObject)
 public:
  TSQLiteHandle(TSQLiteLib* ALib, TObject* AOwningObj) : FLib(ALib), FOwningObj(AOwningObj) {}

  TSQLiteLib* GetLib() const { return FLib; }
  void* GetHandle() const { return FHandle; }
  TSQLiteDatabase* GetDatabase() const { return FDatabase; }
  TObject* GetOwningObj() const { return FOwningObj; }
  // A handle handed on to another owner reports its errors to that one.
  void SetOwningObj(TObject* AValue) { FOwningObj = AValue; }
  // Whether this object opened the handle and closes it.
  bool GetOwnHandle() const { return FOwnHandle; }
  inline bool GetTracing() const;

  // Codes 0, 100 (row) and 101 (done) pass, also with extended bits; any other raises an
  // ESQLiteNativeException through the owning object's error handler (which may clear it: then
  // Check returns).
  void Check(int ACode) {
    const int primary = ACode & 0xFF;
    if (primary != SQLITE_OK && primary != SQLITE_ROW && primary != SQLITE_DONE) Error(ACode, nullptr);
  }
  // Reports an engine call (kind ekVendor, step esProgress) or any other event to the database's
  // monitor; AItems are name/value pairs. Callers test GetTracing first.
  void Trace(const String& AMsg, TVarRecList AItems);
  void Trace(TQXMoniEventKind AKind, TQXMoniEventStep AStep, const String& AMsg, TVarRecList AItems);

 protected:
  // Raises ACode with the engine's message, or with AMsg when given (an engine-allocated text
  // that the exception frees).
  void Error(int ACode, char* AMsg);
  // Raises a prepared exception through the owning object's error handler.
  void RaiseError(std::unique_ptr<Exception> AError);

  TSQLiteLib* FLib;
  void* FHandle = nullptr;
  bool FOwnHandle = true;
  TObject* FOwningObj;
  TSQLiteDatabase* FDatabase = nullptr;
};

// ---------------------------------------------------------------------------------------------
// The database

// The hooks' events. The authorizer's result starts at 0 (allow); the progress handler's ACancel
// starts False and True interrupts the running statement.
using TSQLiteDatabaseAuthorizeEvent =
    std::function<void(TSQLiteDatabase* ADB, int ACode, const String& AArg1, const String& AArg2,
                       const String& AArg3, const String& AArg4, int& AResult)>;
using TSQLiteDatabaseUpdateEvent = std::function<void(TSQLiteDatabase* ADB, int AOper, const String& ADatabase,
                                                      const String& ATable, int64_t ARowid)>;
using TSQLiteDatabaseProgressEvent = std::function<void(TSQLiteDatabase* ADB, bool& ACancel)>;
using TSQLiteDatabaseWalEvent = std::function<void(TSQLiteDatabase* ADB, const AnsiString& AName, int AnPages)>;

// One engine connection. Created closed; Open makes it usable, Close (also run by the destructor)
// ends it. Registered with its library for its whole life.
class TSQLiteDatabase : public TSQLiteHandle {
  QX_CLASS(TSQLiteDatabase, TSQLiteHandle)
 public:
  TSQLiteDatabase(TSQLiteLib* ALib, TObject* AOwningObj, IQXMoniClient* AMonitor);
  // Over a connection the engine or another object opened: Close leaves it open.
  TSQLiteDatabase(TSQLiteLib* ALib, TObject* AOwningObj, IQXMoniClient* AMonitor, sqlite3* AHandle);
  ~TSQLiteDatabase() override;

  // Opens (smCreate: creating when missing) with the cache mode; scDefault shares the cache with
  // the process's other connections to the same file. A failure leaves the object closed.
  void Open(const String& AFileName, TSQLiteDatabaseMode AMode, TSQLiteSharedCache ASharedCache);
  // Closes an owned connection. The engine refuses (busy) while statements are unfinalized; the
  // object then stays open and raises.
  void Close();
  // Keys or rekeys the main database through the page codec; error 303 while no codec is bound.
  // Traces show the key as "*****".
  void Key(const String& AKey);
  // Changes the main database's key (empty: removes it) and rewrites every page under the new
  // one; refused inside a transaction and while statements run. A WAL database is rewritten in a
  // rollback journal and is in WAL again after.
  void ReKey(const String& AKey);
  // Attaches AFileName as AAlias, enciphered with AKey, or plain when AKey is empty (an ATTACH
  // command of the connection's own takes the main database's key, and one with a KEY clause is
  // refused). Name and alias are bound as parameters; traces show the key as "*****".
  void Attach(const String& AFileName, const String& AAlias, const String& AKey);
  // Stops the running statement; another thread may call it while the database stays open.
  // The engine drops an interrupt that comes before its statement starts running, so the
  // database also keeps it: the progress handler of an own connection stops the statement a
  // few hundred engine steps later. A kept interrupt lasts until ClearInterrupt.
  void Interrupt();
  // Forgets a kept interrupt (a new run starts); SetInterrupted keeps one again without calling
  // the engine, for a run that sees it is being aborted right after the clearing.
  void ClearInterrupt() { FInterrupted = false; }
  void SetInterrupted() { FInterrupted = true; }

  // Loading of extension libraries through the C interface only: the SQL function
  // load_extension() is never enabled.
  void EnableExtensions(bool AValue);
  // Loads an extension library (".so" added when the name has no extension; a name without a
  // folder is taken from the engine library's folder when such a file exists there). AEntry empty:
  // the engine's default entry.
  void LoadExtension(const AnsiString& AExtension, const AnsiString& AEntry);
  TStrings* GetExtensions() const { return FExtensions.get(); }
  void SetExtensions(TStrings* AList);
  // Run by Open: nothing for an empty list or the single line "False" or "True"; otherwise each
  // line name[=entry] is loaded, with loading switched on only meanwhile.
  void InstallExtensions();

  // The declared type, collation and the not-null, primary-key and auto-increment flags of a
  // column from the engine's metadata. False (outputs cleared) when the engine does not know the
  // column; with ARaiseError it raises instead.
  bool DescribeColumn(const String& ADBName, const String& ATabName, const String& AColName, String& AType,
                      String& ACollation, bool& ANotNull, bool& AInPK, bool& AAutoInc, bool ARaiseError);
  // When ATabName is a virtual table connected in this database: its object's flags for the column.
  bool IsVTab(const String& ATabName, const String& AColName, bool& ANotNull, bool& AInPK, bool& AAutoInc);

  // A WAL checkpoint of the named schema (empty: all).
  void Checkpoint(const String& ADb);
  // The current value of an engine limit (SQLITE_LIMIT_...), and setting it.
  int GetLimits(int AId);
  void SetLimits(int AId, int AValue);

  // A zero-terminated engine text in UTF-16 as a string (empty for null).
  static String APIStrToDlpStr(const void* AStr);
  static AnsiString msg2utf8(const String& AStr);
  // A zero-terminated UTF-8 copy in engine memory, for texts the engine frees itself.
  void msg2putf8(const String& AStr, char*& P);

  sqlite3* GetDBHandle() const { return static_cast<sqlite3*>(FHandle); }
  IQXMoniClient* GetMonitor() const { return FMonitor.Get(); }
  void SetMonitor(IQXMoniClient* AValue);
  // Tracing (the getter is the handle's): engine calls and statement texts go to the monitor.
  void SetTracing(bool AValue);
  TQXBuffer* GetBuffer() { return &FBuffer; }
  TQXEncoder* GetEncoder() { return &FEncoder; }
  bool GetInTransaction();
  int GetTotalChanges();
  int64_t GetLastInsertRowid();
  // The main schema's text encoding ("UTF8", "UTF16-LE", "UTF16-BE"), "<unknown>" when it cannot
  // be read.
  String GetCharacterSet();
  // Whether the main schema stores texts as UTF-8, read once per handle; false when it cannot be
  // read, or is not read yet while the authorizer or trace callbacks are installed. The engine
  // keeps every text of a connection in the main schema's encoding. Inline once known: a fetch
  // asks for every text it reads.
  bool GetTextIsUtf8() {
    const int8_t known = FTextIsUtf8.load(std::memory_order_relaxed);
    return known >= 0 ? known == 1 : ReadTextIsUtf8();
  }
  // The main schema's cache size setting; -1 when it cannot be read.
  int GetCacheSize();
  // The page codec's mode name of the main database (or of the attached schema ASchema),
  // "<unencrypted>" without a codec key.
  String GetEncryption(const String& ASchema = String());
  std::vector<IPtr<IQXPhysSQLHandler>>& GetSQLHandlerList() { return FSQLHandlerList; }
  TSQLiteStatement* GetCurStatement() const { return FCurStatement; }
  void SetCurStatement(TSQLiteStatement* AValue) { FCurStatement = AValue; }
  int GetBusyTimeout() const { return FBusyTimeout; }
  // The engine's busy handler waits this long for the file locks of other connections; the wait
  // for the table locks of connections sharing the cache is WaitForSharedCacheLock's.
  void SetBusyTimeout(int AValue);
  // After a statement met the lock of another connection of the shared cache (result
  // SQLITE_LOCKED_SHAREDCACHE), which the busy handler never sees: waits until that connection
  // ends its transaction, or until ADeadline (0 at the first call of one statement's wait; set
  // from the busy timeout). True when the statement is to be tried again; false without a busy
  // timeout, once the time is over, or when the two connections would wait for each other (the
  // connection's error then says so).
  bool WaitForSharedCacheLock(uint64_t& ADeadline);
  // SQLITE_OK, or the page codec's refusal (SQLITE_AUTH, its error 1603 for the exception): a file
  // of this connection is keyed, shared through the cache, and this connection did not give the
  // key. Statements and backups ask before they read.
  int CodecAdmission();
  int GetProgressNOpers() const { return FProgressNOpers; }
  void SetProgressNOpers(int AValue);
  int GetAutoCheckpoint() const { return FAutoCheckpoint; }
  void SetAutoCheckpoint(int AValue);
  // How the value classes store dates and times (etString by default).
  TSQLiteExtDataType GetDateTimeFormat() const { return FDateTimeFormat; }
  void SetDateTimeFormat(TSQLiteExtDataType AValue) { FDateTimeFormat = AValue; }

  // The hooks: each setter needs an open database and installs or removes the engine hook at once.
  const TSQLiteDatabaseAuthorizeEvent& GetOnAutorize() const { return FOnAuthorize; }
  void SetOnAutorize(TSQLiteDatabaseAuthorizeEvent AValue);
  const TSQLiteDatabaseUpdateEvent& GetOnUpdate() const { return FOnUpdate; }
  void SetOnUpdate(TSQLiteDatabaseUpdateEvent AValue);
  const TSQLiteDatabaseProgressEvent& GetOnProgress() const { return FOnProgress; }
  void SetOnProgress(TSQLiteDatabaseProgressEvent AValue);
  // What the extensions keep per database: function and geometry data and the module objects
  // (freed when the connection closes), and the virtual tables that are connected.
  void AddExtensionData(std::unique_ptr<TObject> AData) { FExtensionData.push_back(std::move(AData)); }
  std::vector<std::unique_ptr<TSQLiteVModule>>& GetVModules() { return FVModules; }
  std::vector<TSQLiteVTable*>& GetVTabs() { return FVTabs; }

  const TSQLiteDatabaseWalEvent& GetOnWal() const { return FOnWal; }
  void SetOnWal(TSQLiteDatabaseWalEvent AValue);

 private:
  friend class TSQLiteHandle;
  // Installs or removes the statement trace and profile callbacks as tracing and handle say.
  void UpdateTracing();
  // Each installs the engine hook when its event is set, else removes it.
  void InstallAuthorizer();
  void InstallUpdateHook();
  void InstallProgressHandler();
  void InstallWalHook();
  // Removes the hooks this object installed on a connection it does not own.
  void RemoveHooks();
  // The page codec's admissions of this connection, taken back before it closes.
  std::vector<TSQLiteMainFile*> WithdrawAdmissions();
  void ApplyBusyTimeout();
  void ApplyAutoCheckpoint();
  void CallKey(const char16_t* AName, TSQLiteKey AEntry, const String& AKey);
  // Every change of the handle goes through here, so that the library's index follows it.
  void SetHandle(sqlite3* AHandle);
  // Closes without raising (the destructor, a failed Open): a connection the engine cannot close
  // yet is closed when its last statement is finalized.
  void CloseQuiet();
  // A one-value PRAGMA read without raising; false when it fails.
  bool ReadPragma(const char16_t* ASQL, String& AValue);

  // The engine's hook entries, with the database object as their argument.
  static int AuthorizerHook(void* AData, int ACode, const char* A1, const char* A2, const char* A3, const char* A4);
  static void UpdateHook(void* AData, int AOper, const char* ADatabase, const char* ATable, sqlite3_int64 ARowid);
  static int ProgressHook(void* AData);
  static int WalHook(void* AData, sqlite3* ADB, const char* AName, int AnPages);
  static int TraceHook(unsigned AKind, void* AData, void* P, void* X);

  TQXBuffer FBuffer;
  TQXEncoder FEncoder;
  // -1: not read yet for this handle. Atomic: commands of one connection may fetch on other threads.
  std::atomic<int8_t> FTextIsUtf8{-1};
  // GetTextIsUtf8's first read (kept when it can be made).
  bool ReadTextIsUtf8();
  int FBusyTimeout = 0;
  std::unique_ptr<TStringList> FExtensions;
  TSQLiteExtDataType FDateTimeFormat = TSQLiteExtDataType::etString;
  int FProgressNOpers = 100;
  std::atomic<bool> FInterrupted{false};
  TSQLiteDatabaseAuthorizeEvent FOnAuthorize;
  TSQLiteDatabaseUpdateEvent FOnUpdate;
  TSQLiteDatabaseProgressEvent FOnProgress;
  TSQLiteDatabaseWalEvent FOnWal;
  int FAutoCheckpoint;
  TSQLiteStatement* FCurStatement = nullptr;
  std::vector<IPtr<IQXPhysSQLHandler>> FSQLHandlerList;
  bool FTracing = false;
  bool FTraceHooked = false;  // the trace callbacks are installed
  IPtr<IQXMoniClient> FMonitor;
  std::vector<std::unique_ptr<TObject>> FExtensionData;
  std::vector<std::unique_ptr<TSQLiteVModule>> FVModules;
  std::vector<TSQLiteVTable*> FVTabs;  // not owned
};

inline bool TSQLiteHandle::GetTracing() const {
  return FDatabase && FDatabase->FTracing && FDatabase->FMonitor;
}

// ---------------------------------------------------------------------------------------------
// The statement

// One SQL text that may hold several commands separated by ";". The commands are prepared and
// stepped one at a time; the statement keeps the state the command's fetch logic reads.
class TSQLiteStatement : public TSQLiteHandle {
  QX_CLASS(TSQLiteStatement, TSQLiteHandle)
 public:
  TSQLiteStatement(TSQLiteDatabase* ADatabase, TObject* AOwningObj);
  // Finalizes a prepared command without raising.
  ~TSQLiteStatement() override;

  // Stores the text and prepares its first command. A command that names a missing object is
  // offered to the database's SQL handlers, in order; when one makes the object available, the
  // preparation is repeated (once per object name).
  void Prepare(const String& ACmd);
  // Prepares the stored text's first command again.
  void Prepare();
  // Finalizes the current command; an error the last step raised already is not raised again.
  void Unprepare();
  // Steps the current command once.
  void Execute();
  // Back to ssPrepared after execution (quiet about the error the last step raised).
  void Reset();
  // Back to the first command, ready to execute again.
  void Rewind();
  // Clears the parameter values.
  void Clear();
  // The next row: True for the row Execute read, then for each further row.
  bool Fetch();
  // Whether the current command starts the text, and whether text follows it.
  bool FirstCommand() const { return FCmdCurr == 0; }
  bool MoreCommands() const { return FCmdTailLen > 0; }
  // Finalizes the current command and prepares the next one; False when no command is left.
  bool PrepareNextCommand();

  sqlite3_stmt* GetStmtHandle() const { return static_cast<sqlite3_stmt*>(FHandle); }
  TSQLiteStatementState GetState() const { return FState; }
  // The rows the last command changed; 0 for a command with result columns.
  int GetChanges();
  // Whether the text's first "DROP" and first "TABLE" are whole words.
  bool GetIsDrop() const;
  int GetColumnDefsCount() const { return FColumnDefsCount; }
  int GetParamDefsCount() const { return FParamDefsCount; }
  // The position of the current command's first parameter among all parameters of the text.
  int GetBaseParamIndex() const { return FBaseParamIndex; }
  // The whole text and the start (0-based, in characters) of the current command in it.
  const String& GetCmdText() const { return FCmdText; }
  int GetCmdCurr() const { return FCmdCurr; }

  // The parameter and result-column value objects (owned); the command fills them.
  TSQLiteVariables* GetParams() const { return FParams.get(); }
  TSQLiteVariables* GetColumns() const { return FColumns.get(); }
  // A new description of the current command's result column or parameter AIndex (0-based).
  std::unique_ptr<TSQLiteValueDef> GetColumnDefs(int AIndex);
  std::unique_ptr<TSQLiteValueDef> GetParamDefs(int AIndex);
  // Whether column descriptions ask the engine for the declared type, collation and flags of a
  // column that comes from a table.
  bool GetUseColumnMetadata() const { return FUseColumnMetadata; }
  void SetUseColumnMetadata(bool AValue) { FUseColumnMetadata = AValue; }
  // Texts of columns and parameters: trailing characters below 33 removed, and an empty text
  // taken as null.
  bool GetStrsTrim() const { return FStrsTrim; }
  void SetStrsTrim(bool AValue) { FStrsTrim = AValue; }
  bool GetStrsEmpty2Null() const { return FStrsEmpty2Null; }
  void SetStrsEmpty2Null(bool AValue) { FStrsEmpty2Null = AValue; }
  // The length a column without declared type gets when it holds text ("VARCHAR(n)").
  uint32_t GetMaxStringSize() const { return FMaxStringSize; }
  void SetMaxStringSize(uint32_t AValue) { FMaxStringSize = AValue; }

 private:
  void PrepareBase();
  // Asks the SQL handlers for a missing object; true when one made it available and the name
  // has not been offered in this preparation yet.
  bool OfferToSQLHandlers(const String& AObjName, std::vector<String>& AOffered);
  bool IsFetching() const { return FState == TSQLiteStatementState::ssFirstFetch || FState == TSQLiteStatementState::ssNextFetch; }

  String FCmdText;
  int FCmdCurr = 0;     // start of the current command in FCmdText (characters)
  int FCmdTailLen = 0;  // characters from the rest's start to the end
  int FCmdTail = 0;     // start of the rest, as the engine left it, blanks skipped
  // FCmdText as UTF-8, which the engine prepares without converting it first, and the two
  // places above in it (bytes).
  AnsiString FCmdText8;
  int FCmdCurr8 = 0;
  int FCmdTail8 = 0;
  int FLastStepError = 0;
  TSQLiteStatementState FState = TSQLiteStatementState::ssInactive;
  int FBaseParamIndex = 0;
  int FParamDefsCount = 0;
  int FColumnDefsCount = 0;
  std::unique_ptr<TSQLiteVariables> FParams;
  std::unique_ptr<TSQLiteVariables> FColumns;
  bool FUseColumnMetadata = true;
  bool FStrsTrim = true;
  bool FStrsEmpty2Null = true;
  uint32_t FMaxStringSize = 32767;
};

// ---------------------------------------------------------------------------------------------
// The online backup

// Copies the database SourceDBName of the source connection into DestinationDBName of the
// destination connection, PagesPerStep pages per Step (-1: all at once), while both stay usable.
// Errors are the destination connection's and go to its owning object's error handler.
class TSQLiteBackup : public TSQLiteHandle {
  QX_CLASS(TSQLiteBackup, TSQLiteHandle)
 public:
  TSQLiteBackup(TSQLiteLib* ALib, TSQLiteDatabase* ADestDatabase);
  // Ends a running backup without raising; the destination keeps what it had before.
  ~TSQLiteBackup() override;

  // Starts the backup; both databases must be open.
  void Init();
  // Copies the next pages; True once the copy is complete. A busy or locked source is retried
  // every 250 ms while WaitForLocks is set and the source's BusyTimeout has not passed since the
  // call began. Any failure raises, also one the engine does not describe on the destination.
  bool Step();
  // Ends the backup; raises the failure of an earlier step that was not raised.
  void Finish();
  // The engine's counters of the running backup (0 before the first step).
  int GetPageCount();
  int GetRemaining();

  TSQLiteDatabase* GetSourceDatabase() const { return FSourceDatabase; }
  void SetSourceDatabase(TSQLiteDatabase* AValue) { FSourceDatabase = AValue; }
  TSQLiteDatabase* GetDestinationDatabase() const { return FDestinationDatabase; }
  const String& GetSourceDBName() const { return FSourceDBName; }
  void SetSourceDBName(const String& AValue) { FSourceDBName = AValue; }
  const String& GetDestinationDBName() const { return FDestinationDBName; }
  void SetDestinationDBName(const String& AValue) { FDestinationDBName = AValue; }
  int GetPagesPerStep() const { return FPagesPerStep; }
  void SetPagesPerStep(int AValue) { FPagesPerStep = AValue; }
  bool GetWaitForLocks() const { return FWaitForLocks; }
  void SetWaitForLocks(bool AValue) { FWaitForLocks = AValue; }

 private:
  sqlite3_backup* GetBackupHandle() const { return static_cast<sqlite3_backup*>(FHandle); }
  // Raises a failed result ACode with the destination's message when the engine left one for
  // it, else with the engine's text for the code.
  void RaiseResult(int ACode);

  TSQLiteDatabase* FDestinationDatabase;       // not owned
  TSQLiteDatabase* FSourceDatabase = nullptr;  // not owned
  String FDestinationDBName = u"MAIN";
  String FSourceDBName = u"MAIN";
  int FPagesPerStep = -1;
  bool FWaitForLocks = true;
};

// ---------------------------------------------------------------------------------------------
// Values and bindings

// One value as the engine hands it over. Texts are UTF-16 and BLOBs bytes, both in engine memory
// (valid until the next step, reset or conversion of that value); numbers are held here.
struct TSQLiteRawValue {
  int Class = SQLITE_NULL;     // the storage class: SQLITE_INTEGER .. SQLITE_NULL
  const void* Data = nullptr;  // SQLITE_TEXT, SQLITE_BLOB
  int Size = 0;                // characters of a text, bytes of a BLOB
  int64_t Int = 0;             // SQLITE_INTEGER
  double Real = 0;             // SQLITE_FLOAT
};

// A value read from or written to the engine. Descendants differ only in where values come from
// and go to; every conversion is here, in GetData and SetData, driven by a TSQLiteExtDataType.
// Conversions use the database's encoder and buffer, so a value read by reference stays valid
// only until the next conversion on that database.
class TSQLiteValue : public TObject {
  QX_CLASS(TSQLiteValue, TObject)
 public:
  // AOwner: the statement or database that errors and traces are attributed to.
  TSQLiteValue(TSQLiteHandle* AOwner, TSQLiteExtDataType AExtDataType);

  // False for null (ASize 0; AValue nil when AByRef). With AByRef, AValue receives the address of
  // the data (engine memory or the database's buffer) and ASize its size; otherwise the value is
  // written to the caller's buffer at AValue: 8 bytes for etInteger, etDouble and etCurrency, 34
  // for etNumber, 2 for etBoolean, 4 for etDate and etTime, 16 for etDateTime; a text or BLOB
  // only when it fits the capacity that ASize holds on entry (bytes for etString and etBlob,
  // characters for etUString), else error 32 and nothing is written. ASize receives the size
  // (characters for etUString, bytes otherwise). By reference, etNumber and etCurrency give the
  // UTF-16 text. etUnknown: the value's own kind; when that is etUnknown too, only whether there
  // is a value. A date or time that cannot be read gives False (the zero value by value).
  bool GetData(void*& AValue, int& ASize, bool AByRef,
               TSQLiteExtDataType AExtDataType = TSQLiteExtDataType::etUnknown);
  // Writes the raw form of the kind (texts: ASize characters or UTF-8 bytes; BLOBs: ASize bytes,
  // zero-filled when AValue is nil). A nil AValue with ASize 0 writes null, and so does etUnknown
  // when the value's own kind is etUnknown. A date, time or stamp that is no calendar value
  // raises error 43.
  void SetData(const void* AValue, int ASize, TSQLiteExtDataType AExtDataType = TSQLiteExtDataType::etUnknown);
  void Clear() { SetData(nullptr, 0); }

  // The typed accessors: the zero value for null (the null BCD for GetAsNumber).
  String GetAsString() { return GetAsWideString(); }
  void SetAsString(const String& AValue) { SetAsWideString(AValue); }
  AnsiString GetAsAnsiString();
  void SetAsAnsiString(const AnsiString& AValue);
  String GetAsWideString();
  void SetAsWideString(const String& AValue);
  int64_t GetAsInteger();
  void SetAsInteger(int64_t AValue);
  double GetAsFloat();
  void SetAsFloat(double AValue);
  Currency GetAsCurrency();
  void SetAsCurrency(Currency AValue);
  TBcd GetAsNumber();
  void SetAsNumber(const TBcd& AValue);
  bool GetAsBoolean();
  void SetAsBoolean(bool AValue);
  // TDateTime values, stored as the date number, the time of day or the time stamp.
  TDateTime GetAsDate();
  void SetAsDate(TDateTime AValue);
  TDateTime GetAsTime();
  void SetAsTime(TDateTime AValue);
  TDateTime GetAsDateTime();
  void SetAsDateTime(TDateTime AValue);
  // Whether there is no value; a text that a column reads as null counts as null.
  bool GetIsNull();

  TSQLiteDatabase* GetDatabase() const { return FDatabase; }
  TSQLiteHandle* GetOwner() const { return FOwner; }
  TSQLiteExtDataType GetExtDataType() const { return FExtDataType; }
  void SetExtDataType(TSQLiteExtDataType AValue) { FExtDataType = AValue; }

 protected:
  // Reads the value converted by the engine to storage class AClass (0: in the class it has);
  // with ARaw nil only whether there is a value. False for null.
  virtual bool InternalGetData(int AClass, TSQLiteRawValue* ARaw);
  // Writes a value of storage class AClass: AData points at an int64_t (SQLITE_INTEGER), a double
  // (SQLITE_FLOAT), ASize UTF-16 characters (SQLITE_TEXT), ASize bytes of UTF-8 text
  // (CTextUtf8, only where TakesUtf8 says so) or ASize bytes (SQLITE_BLOB; nil data: ASize zero
  // bytes); SQLITE_NULL writes null.
  virtual void InternalSetData(const void* AData, int ASize, int AClass);
  static constexpr int CTextUtf8 = -SQLITE_TEXT;
  // The value writes UTF-8 text as it is (CTextUtf8), without a UTF-16 form on the way.
  virtual bool TakesUtf8() const { return false; }
  // The value's name in error messages.
  virtual String GetDisplayName() const { return ClassName(); }
  // Raises error ACode through the owning object's error handler; returns when it was cleared.
  void Error(int ACode, TVarRecList AArgs) const;

  TSQLiteDatabase* FDatabase;
  TSQLiteHandle* FOwner;
  TSQLiteExtDataType FExtDataType;

 private:
  // Writes a text, or null for a text that the owner reads as null.
  void WriteText(const char16_t* AText, int ALength);
  // Writes the date and time parts that AHasDate and AHasTime name, as the database's
  // DateTimeFormat says; error 43 when they are no calendar value.
  void WriteDateTime(const TSQLTimeStamp& AValue, bool AHasDate, bool AHasTime);
};

// A parameter or result column of a statement, at the 0-based position FIndex of its list.
class TSQLiteStmtVar : public TSQLiteValue {
  QX_CLASS(TSQLiteStmtVar, TSQLiteValue)
 public:
  // Appends itself to AVars, which owns it, and takes its position there as index.
  TSQLiteStmtVar(TSQLiteVariables* AVars, TSQLiteExtDataType AExtDataType = TSQLiteExtDataType::etUnknown);
  TSQLiteStatement* GetStmt() const { return FStmt; }
  int GetIndex() const { return FIndex; }
  // Whether the statement's StrsTrim cuts this variable's texts (true unless cleared). The command
  // clears it for every column and parameter that is not of a fixed length: a variable-length
  // text travels as it is, its trailing blanks included.
  bool GetTrimmed() const { return FTrimmed; }
  void SetTrimmed(bool AValue) { FTrimmed = AValue; }

 protected:
  // The statement trims and this variable takes it.
  bool Trims() const { return FTrimmed && FStmt->GetStrsTrim(); }

  TSQLiteStatement* FStmt;
  int FIndex;
  bool FTrimmed = true;
};

// Binds the parameter at position index + 1. Texts are trimmed and emptied as the statement's
// StrsTrim (where the parameter takes it) and StrsEmpty2Null say; the engine copies texts and BLOBs.
class TSQLiteBind : public TSQLiteStmtVar {
  QX_CLASS(TSQLiteBind, TSQLiteStmtVar)
 public:
  using TSQLiteStmtVar::TSQLiteStmtVar;

  // While set, a text or blob given to SetData is read by the engine in place instead of being
  // copied: the caller keeps those bytes unchanged until the statement's bindings are cleared or
  // bound anew (an execution that steps and clears them before it returns).
  bool GetInPlace() const { return FInPlace; }
  void SetInPlace(bool AValue) { FInPlace = AValue; }

 protected:
  void InternalSetData(const void* AData, int ASize, int AClass) override;
  bool TakesUtf8() const override { return true; }
  String GetDisplayName() const override;

 private:
  bool FInPlace = false;
};

// Whether the engine's UTF-16 form of ASize bytes of UTF-8 text encodes back to the same bytes:
// well-formed UTF-8 in shortest form, of characters up to U+10FFFF other than surrogates, U+FFFE
// and U+FFFF (which the engine reads as U+FFFD). ASCII is checked eight bytes at a time.
bool SQLiteUtf8RoundTrips(const uint8_t* AText, int ASize);

// Reads the column of the statement's current row. A stored text loses its trailing characters
// below 33 under StrsTrim (where the column takes it) and reads as null when empty under
// StrsEmpty2Null, whatever kind reads it.
class TSQLiteColumn : public TSQLiteStmtVar {
  QX_CLASS(TSQLiteColumn, TSQLiteStmtVar)
 public:
  using TSQLiteStmtVar::TSQLiteStmtVar;

  // The lean reads of a fetch loop: true with the current row's value when the engine holds it in
  // the storage class each names and the statement is not traced (a traced read names the engine's
  // calls). False for anything else -- null, another storage class, a text of a file not kept in
  // UTF-8, a text that is empty once trimmed -- which the caller then reads through GetData.
  // ReadUtf8Text gives the engine's bytes, trimmed as StrsTrim says; they stay valid until the next
  // step. Each asks the engine for the value once and reads it from the value object, which costs
  // no further lookup of the column (connections are opened without the engine's mutex, so the
  // column and value calls are alike unguarded).
  bool ReadInteger(int64_t& AValue);
  bool ReadReal(double& AValue);
  bool ReadBlob(const void*& AData, int& ASize);
  bool ReadUtf8Text(const uint8_t*& AText, int& ASize);
  // A text the database's DateTimeFormat reads as a date and time (ASCII, as every such text is).
  bool ReadDateTime(TSQLTimeStamp& AValue);

 protected:
  bool InternalGetData(int AClass, TSQLiteRawValue* ARaw) override;
  String GetDisplayName() const override;

 private:
  // The current row's value when the statement is untraced and the value is of storage class
  // AClass; else nil.
  sqlite3_value* LeanValue(int AClass) const;

  // The current row's value as UTF-16 text and its length in characters; valid until the next
  // step or the next text read of this column.
  const char16_t* ReadText(int& ALength);

  // An ASCII text of a UTF-8 file widened here: the engine's own UTF-16 form costs an allocation
  // and a conversion per value.
  std::u16string FText;
};

// The lean reads are inline: a fetch loop makes one per value, and their calls would cost as much
// as the checks they make.
inline sqlite3_value* TSQLiteColumn::LeanValue(int AClass) const {
  if (FStmt->GetTracing()) return nullptr;
  TSQLiteLib* lib = FStmt->GetLib();
  sqlite3_value* value = lib->Fsqlite3_column_value(FStmt->GetStmtHandle(), FIndex);
  return value != nullptr && lib->Fsqlite3_value_type(value) == AClass ? value : nullptr;
}

inline bool TSQLiteColumn::ReadInteger(int64_t& AValue) {
  sqlite3_value* value = LeanValue(SQLITE_INTEGER);
  if (value == nullptr) return false;
  AValue = FStmt->GetLib()->Fsqlite3_value_int64(value);
  return true;
}

inline bool TSQLiteColumn::ReadReal(double& AValue) {
  sqlite3_value* value = LeanValue(SQLITE_FLOAT);
  if (value == nullptr) return false;
  AValue = FStmt->GetLib()->Fsqlite3_value_double(value);
  return true;
}

inline bool TSQLiteColumn::ReadUtf8Text(const uint8_t*& AText, int& ASize) {
  sqlite3_value* value = LeanValue(SQLITE_TEXT);
  if (value == nullptr || !FDatabase->GetTextIsUtf8()) return false;
  TSQLiteLib* lib = FStmt->GetLib();
  AText = lib->Fsqlite3_value_text8(value);
  ASize = lib->Fsqlite3_value_bytes_row(value);
  if (AText == nullptr) return false;
  // Characters below 33 are single bytes in UTF-8: trimmed bytes are the trimmed characters.
  if (Trims())
    while (ASize > 0 && AText[ASize - 1] < 33) --ASize;
  return ASize > 0;
}

// An argument or result of a user function or virtual table.
class TSQLiteFuncVar : public TSQLiteValue {
  QX_CLASS(TSQLiteFuncVar, TSQLiteValue)
 public:
  explicit TSQLiteFuncVar(TSQLiteDatabase* ADatabase, TSQLiteExtDataType AExtDataType = TSQLiteExtDataType::etUnknown);
};

// Reads one engine value (a function argument or a virtual-table input); texts are not trimmed.
// Without a handle it reads as null.
class TSQLiteInput : public TSQLiteFuncVar {
  QX_CLASS(TSQLiteInput, TSQLiteFuncVar)
 public:
  using TSQLiteFuncVar::TSQLiteFuncVar;
  sqlite3_value* GetHandle() const { return FHandle; }
  // Also reads the value's storage class.
  void SetHandle(sqlite3_value* AValue);
  int GetIntDataType() const { return FIntDataType; }

 protected:
  bool InternalGetData(int AClass, TSQLiteRawValue* ARaw) override;

 private:
  sqlite3_value* FHandle = nullptr;
  int FIntDataType = SQLITE_NULL;
};

// Sets the result of a user function or a virtual-table column through the engine's function
// context; the engine copies texts and BLOBs.
class TSQLiteOutput : public TSQLiteFuncVar {
  QX_CLASS(TSQLiteOutput, TSQLiteFuncVar)
 public:
  using TSQLiteFuncVar::TSQLiteFuncVar;
  sqlite3_context* GetHandle() const { return FHandle; }
  void SetHandle(sqlite3_context* AValue) { FHandle = AValue; }
  int GetErrorCode() const { return FErrorCode; }
  // Makes the result an error with this engine code ("user function error [%d]" as text where
  // the engine has no code entry).
  void SetErrorCode(int ACode);
  const String& GetErrorText() const { return FErrorText; }
  // Makes the result an error with this message.
  void SetErrorText(const String& AText);

 protected:
  void InternalSetData(const void* AData, int ASize, int AClass) override;
  // ASCII text goes to the engine as it keeps it, without a UTF-16 form to translate.
  bool TakesUtf8() const override { return true; }

 private:
  sqlite3_context* FHandle = nullptr;
  String FErrorText;
  int FErrorCode = 0;
};

// The parameters or the result columns of a statement; owns its items.
class TSQLiteVariables : public TObject {
  QX_CLASS(TSQLiteVariables, TObject)
 public:
  explicit TSQLiteVariables(TSQLiteStatement* AStmt) : FStmt(AStmt) {}
  ~TSQLiteVariables() override;
  // Takes ownership; TSQLiteStmtVar's constructor calls it.
  void Add(TSQLiteStmtVar* AVar);
  // Frees the items from position ASize on.
  void Clear(int ASize = 0);
  TSQLiteStmtVar* GetItems(int AIndex) const { return FList[static_cast<size_t>(AIndex)].get(); }
  int GetCount() const { return static_cast<int>(FList.size()); }
  TSQLiteStatement* GetStmt() const { return FStmt; }

 private:
  TSQLiteStatement* FStmt;
  std::vector<std::unique_ptr<TSQLiteStmtVar>> FList;
};

// The argument values of a user function: ACount inputs over one database; owns them.
class TSQLiteInputs : public TObject {
  QX_CLASS(TSQLiteInputs, TObject)
 public:
  TSQLiteInputs(TSQLiteDatabase* ADatabase, int ACount);
  ~TSQLiteInputs() override;
  TSQLiteInput* GetItems(int AIndex) const { return FList[static_cast<size_t>(AIndex)].get(); }
  int GetCount() const { return static_cast<int>(FList.size()); }

 private:
  std::vector<std::unique_ptr<TSQLiteInput>> FList;
};

// What the engine tells of one result column or parameter of the statement's current command.
class TSQLiteValueDef : public TObject {
  QX_CLASS(TSQLiteValueDef, TObject)
 public:
  // Name, declared type (else one made from the current row's storage class: "INT64", "REAL",
  // "VARCHAR(<MaxStringSize>)", "BLOB"), storage class, origin database, table and column; with
  // the statement's UseColumnMetadata and an origin column, the declared type, collation and
  // flags from the engine's metadata (raising when the engine cannot tell them).
  static std::unique_ptr<TSQLiteValueDef> CreateForColumn(TSQLiteStatement* AStmt, int AIndex);
  // The name with its prefix character (":a", "@b", "$c", "?3"); empty for a nameless "?".
  static std::unique_ptr<TSQLiteValueDef> CreateForParam(TSQLiteStatement* AStmt, int AIndex);

  int GetIndex() const { return FIndex; }
  const String& GetName() const { return FName; }
  const String& GetDBName() const { return FDBName; }
  const String& GetTabName() const { return FTabName; }
  const String& GetColName() const { return FColName; }
  const String& GetTypeName() const { return FTypeName; }
  const String& GetCollationName() const { return FCollationName; }
  bool GetNotNull() const { return FNotNull; }
  bool GetInPrimaryKey() const { return FInPrimaryKey; }
  bool GetAutoInc() const { return FAutoInc; }
  int GetIntDataType() const { return FIntDataType; }

 private:
  explicit TSQLiteValueDef(int AIndex) : FIndex(AIndex) {}

  int FIndex;
  String FName;
  String FTabName;
  String FColName;
  String FDBName;
  String FTypeName;
  int FIntDataType = SQLITE_NULL;
  String FCollationName;
  bool FNotNull = false;
  bool FInPrimaryKey = false;
  bool FAutoInc = false;
};

// ---------------------------------------------------------------------------------------------
// Extensions: collations, user functions, the expression functions and R-tree geometries that
// a library installs into every database it opens (uQXPhysSQLiteWrapper_Ext.cpp)

class TSQLiteExtension;
class TSQLiteFunctionData;
class TSQLiteRTreeData;
class TSQLiteVModule;

// Class-level operations of extension classes: Register creates the class's extension objects
// for a library (which frees them at Unload), Create one object (nil for an abstract class). A
// class overrides Register by declaring its own static Register and naming this metaclass in
// QX_CLASS_META.
class TSQLiteExtensionClassInfo : public TClassInfo {
 public:
  using TClassInfo::TClassInfo;
  virtual void Register(TSQLiteLib* ALib) const = 0;
  virtual TSQLiteExtension* Create(TSQLiteLib* ALib) const = 0;
};
using TSQLiteExtensionClass = const TSQLiteExtensionClassInfo*;
template <class T>
class TSQLiteExtensionClassOf : public TClassInfoOf<T, TSQLiteExtensionClassInfo> {
 public:
  using TClassInfoOf<T, TSQLiteExtensionClassInfo>::TClassInfoOf;
  void Register(TSQLiteLib* ALib) const override { T::Register(ALib, this); }
  TSQLiteExtension* Create(TSQLiteLib* ALib) const override {
    if constexpr (std::is_abstract_v<T> || !std::is_constructible_v<T, TSQLiteLib*>)
      return nullptr;
    else
      return new T(ALib);
  }
};

// Class-level constructor of virtual-table modules: one module object per database and module name.
class TSQLiteVModuleClassInfo : public TClassInfo {
 public:
  using TClassInfo::TClassInfo;
  virtual TSQLiteVModule* Create(const String& AName, TSQLiteDatabase* ADatabase) const = 0;
};
using TSQLiteVModuleClass = const TSQLiteVModuleClassInfo*;
template <class T>
class TSQLiteVModuleClassOf : public TClassInfoOf<T, TSQLiteVModuleClassInfo> {
 public:
  using TClassInfoOf<T, TSQLiteVModuleClassInfo>::TClassInfoOf;
  TSQLiteVModule* Create(const String& AName, TSQLiteDatabase* ADatabase) const override {
    if constexpr (std::is_abstract_v<T>)
      return nullptr;
    else
      return new T(AName, ADatabase);
  }
};

// The process-wide list of extension classes and virtual-table modules. Written during start-up
// and package loading; reads copy under the lock, so a library loading on another thread sees a
// consistent list.
class TSQLiteExtensionManager : public TObject {
  QX_CLASS(TSQLiteExtensionManager, TObject)
 public:
  struct TModuleEntry {
    String Name;
    TSQLiteVModuleClass Class;
  };
  // A module name already registered is replaced.
  void AddModule(const String& AName, TSQLiteVModuleClass AClass);
  void RemoveModule(const String& AName);
  void AddExtension(std::initializer_list<TSQLiteExtensionClass> AClasses);
  void RemoveExtension(TSQLiteExtensionClass AClass);
  // Each registered extension class's Register(ALib), in registration order.
  void RegisterAll(TSQLiteLib* ALib);
  std::vector<TModuleEntry> GetModules() const;

 private:
  mutable TCriticalSection FLock;
  std::vector<TModuleEntry> FModules;
  std::vector<TSQLiteExtensionClass> FExtensions;
};

// Created on first use; freed at the library's unload.
TSQLiteExtensionManager* QXExtensionManager();

// An extension object of a library. The constructor adds it to the library's extension list and
// the destructor removes it.
class TSQLiteExtension : public TObject {
  QX_CLASS_META(TSQLiteExtension, TObject, TSQLiteExtensionClassOf)
 public:
  explicit TSQLiteExtension(TSQLiteLib* ALib);
  ~TSQLiteExtension() override;
  // The base creates one object of AClass for the library.
  static void Register(TSQLiteLib* ALib, TSQLiteExtensionClass AClass);
  virtual void Install(TSQLiteDatabase* ADatabase) = 0;
  virtual void Deinstall() {}

  const String& GetName() const { return FName; }
  void SetName(const String& AValue) { FName = AValue; }
  TSQLiteLib* GetLib() const { return FLib; }

 protected:
  TSQLiteLib* FLib;
  String FName;
};

// A text ordering. Lengths are in bytes of the engine encoding FEncoding; the result is negative,
// zero or positive.
using TSQLiteCollationEvent =
    std::function<void(TObject* ASender, int ALen1, const void* AStr1, int ALen2, const void* AStr2, int& AResult)>;

class TSQLiteCollation : public TSQLiteExtension {
  QX_CLASS_META(TSQLiteCollation, TSQLiteExtension, TSQLiteExtensionClassOf)
 public:
  using TSQLiteExtension::TSQLiteExtension;
  // Registers the ordering under Name in ADatabase and remembers the database.
  void Install(TSQLiteDatabase* ADatabase) override;
  // Unregisters it from the database it was last installed into (nothing when that is closed).
  void Deinstall() override;
  // The base asks OnCompare, which must be set.
  virtual int Compare(int ALen1, const void* AStr1, int ALen2, const void* AStr2);

  TSQLiteDatabase* GetDatabase() const { return FDatabase; }
  int GetEncoding() const { return FEncoding; }
  void SetEncoding(int AValue) { FEncoding = AValue; }
  TObject* GetOwningObj() const { return FOwningObj; }
  void SetOwningObj(TObject* AValue) { FOwningObj = AValue; }
  const TSQLiteCollationEvent& GetOnCompare() const { return FOnCompare; }
  void SetOnCompare(TSQLiteCollationEvent AValue) { FOnCompare = std::move(AValue); }

 protected:
  TSQLiteDatabase* FDatabase = nullptr;
  int FEncoding = SQLITE_UTF16;
  TObject* FOwningObj = nullptr;
  TSQLiteCollationEvent FOnCompare;

 private:
  static int CompareEntry(void* AData, int ALen1, const void* AStr1, int ALen2, const void* AStr2);
};

// The locale's comparison of UTF-16 texts with CompareStringLocale's flags (NORM_IGNORECASE, ...).
class TSQLiteCollationCompareStringW : public TSQLiteCollation {
  QX_CLASS_META(TSQLiteCollationCompareStringW, TSQLiteCollation, TSQLiteExtensionClassOf)
 public:
  explicit TSQLiteCollationCompareStringW(TSQLiteLib* ALib);
  int Compare(int ALen1, const void* AStr1, int ALen2, const void* AStr2) override;

  LCID GetLocale() const { return FLocale; }
  void SetLocale(LCID AValue) { FLocale = AValue; }
  uint32_t GetFlags() const { return FFlags; }
  void SetFlags(uint32_t AValue) { FFlags = AValue; }

 private:
  LCID FLocale = LOCALE_USER_DEFAULT;
  uint32_t FFlags = 0;
};

class TSQLiteFunction;

// The user's state of a function: for a scalar one per function and database, for an aggregate
// one per aggregation (a GROUP BY group, one use in a statement), freed after its final call.
using TSQLiteFunctionCalculateEvent = std::function<void(TSQLiteFunctionData* AFunc, TSQLiteInputs* AInputs,
                                                         TSQLiteOutput* AOutput, TObject*& AUserData)>;
using TSQLiteFunctionFinalizeEvent = std::function<void(TSQLiteFunctionData* AFunc, TObject*& AUserData)>;

// A scalar or aggregate SQL function of Args arguments (-1: any number).
class TSQLiteFunction : public TSQLiteExtension {
  QX_CLASS_META(TSQLiteFunction, TSQLiteExtension, TSQLiteExtensionClassOf)
 public:
  using TSQLiteExtension::TSQLiteExtension;
  // Registers the function in ADatabase through a new data object that the database keeps until
  // it closes.
  void Install(TSQLiteDatabase* ADatabase) override;
  // Calls OnCalculate: a scalar's result, an aggregate's step.
  virtual void DoCalculate(TSQLiteFunctionData* AData);
  // Calls OnFinalize: an aggregate's result.
  virtual void DoFinalize(TSQLiteFunctionData* AData);

  int GetArgs() const { return FArgs; }
  void SetArgs(int AValue) { FArgs = AValue; }
  bool GetAggregate() const { return FAggregate; }
  void SetAggregate(bool AValue) { FAggregate = AValue; }
  const TSQLiteFunctionCalculateEvent& GetOnCalculate() const { return FOnCalculate; }
  void SetOnCalculate(TSQLiteFunctionCalculateEvent AValue) { FOnCalculate = std::move(AValue); }
  const TSQLiteFunctionFinalizeEvent& GetOnFinalize() const { return FOnFinalize; }
  void SetOnFinalize(TSQLiteFunctionFinalizeEvent AValue) { FOnFinalize = std::move(AValue); }

 protected:
  // The data object Install registers; descendants answer their own data class.
  virtual std::unique_ptr<TSQLiteFunctionData> CreateData(TSQLiteDatabase* ADatabase);

  int FArgs = 0;
  bool FAggregate = false;
  TSQLiteFunctionCalculateEvent FOnCalculate;
  TSQLiteFunctionFinalizeEvent FOnFinalize;

 private:
  static void CalculateEntry(sqlite3_context* AContext, int AArgc, sqlite3_value** AArgv);
  static void FinalizeEntry(sqlite3_context* AContext);
};

// One function registered in one database: its inputs and output over that database, and the
// user state of the call running now.
class TSQLiteFunctionData : public TObject {
  QX_CLASS(TSQLiteFunctionData, TObject)
 public:
  TSQLiteFunctionData(TSQLiteDatabase* ADatabase, TSQLiteFunction* AFunc);
  ~TSQLiteFunctionData() override;

  TSQLiteDatabase* GetDatabase() const { return FDatabase; }
  TSQLiteFunction* GetFunc() const { return FFunc; }
  TSQLiteInputs* GetInputs() const { return FInputs.get(); }
  TSQLiteOutput* GetOutput() const { return FOutput.get(); }
  // The state of the running call (see TSQLiteFunctionCalculateEvent); owned.
  TObject*& GetUserData() { return *FUserSlot; }

 private:
  friend class TSQLiteFunction;
  TSQLiteDatabase* FDatabase;
  TSQLiteFunction* FFunc;
  std::unique_ptr<TSQLiteInputs> FInputs;
  std::unique_ptr<TSQLiteOutput> FOutput;
  TObject* FUserData = nullptr;
  TObject** FUserSlot = &FUserData;
};

class TQXExpressionFunctionDesc;

// One argument count of a function of the expression library, callable from SQL.
class TSQLiteExpressionFunction : public TSQLiteFunction {
  QX_CLASS_META(TSQLiteExpressionFunction, TSQLiteFunction, TSQLiteExtensionClassOf)
 public:
  TSQLiteExpressionFunction(TSQLiteLib* ALib, std::shared_ptr<const TQXExpressionFunctionDesc> ADesc, int AArgs);
  // One object per argument count of every constant-scope function with a bounded argument count
  // whose name the engine does not define itself; "left", "right" and "insert" get a trailing "_".
  static void Register(TSQLiteLib* ALib, TSQLiteExtensionClass AClass);
  // Arguments become variants by the descriptor's type letters, the result goes back by its kind.
  void DoCalculate(TSQLiteFunctionData* AData) override;
  const TQXExpressionFunctionDesc* GetDesc() const { return FDesc.get(); }

 protected:
  std::unique_ptr<TSQLiteFunctionData> CreateData(TSQLiteDatabase* ADatabase) override;

 private:
  std::shared_ptr<const TQXExpressionFunctionDesc> FDesc;
};

// The geometry function's test of one R-tree entry: AResult True keeps it.
using TSQLiteRTreeCalculateEvent = std::function<void(TSQLiteRTreeData* ARTree, const std::vector<double>& AParams,
                                                      const std::vector<double>& AColumns, bool& AResult)>;
using TSQLiteRTreeFinalizeEvent = std::function<void(TSQLiteRTreeData* ARTree, TObject*& AUserData)>;

// An R-tree geometry function ("... WHERE id MATCH name(params)"), registered under Name.
class TSQLiteRTree : public TSQLiteExtension {
  QX_CLASS_META(TSQLiteRTree, TSQLiteExtension, TSQLiteExtensionClassOf)
 public:
  using TSQLiteExtension::TSQLiteExtension;
  // Registers the geometry in ADatabase through a data object the database keeps until it closes.
  void Install(TSQLiteDatabase* ADatabase) override;
  // Calls OnFinalize at the end of a query.
  virtual void DoFinalize(TSQLiteRTreeData* AData);
  // Calls OnCalculate; False without a handler.
  virtual bool DoCalculate(TSQLiteRTreeData* AData);

  const TSQLiteRTreeCalculateEvent& GetOnCalculate() const { return FOnCalculate; }
  void SetOnCalculate(TSQLiteRTreeCalculateEvent AValue) { FOnCalculate = std::move(AValue); }
  const TSQLiteRTreeFinalizeEvent& GetOnFinalize() const { return FOnFinalize; }
  void SetOnFinalize(TSQLiteRTreeFinalizeEvent AValue) { FOnFinalize = std::move(AValue); }

 private:
  TSQLiteRTreeCalculateEvent FOnCalculate;
  TSQLiteRTreeFinalizeEvent FOnFinalize;
};

// One geometry registered in one database. Parameters, coordinates and user data belong to the
// query being answered: each query keeps its own, so two queries stepping at once do not mix.
class TSQLiteRTreeData : public TObject {
  QX_CLASS(TSQLiteRTreeData, TObject)
 public:
  TSQLiteRTreeData(TSQLiteDatabase* ADatabase, TSQLiteRTree* ARTree);
  // Unregisters the geometry while the database is open.
  ~TSQLiteRTreeData() override;

  TSQLiteDatabase* GetDatabase() const { return FDatabase; }
  TSQLiteRTree* GetRTree() const { return FRTree; }
  const std::vector<double>& GetParams() const;
  const std::vector<double>& GetColumns() const;
  // The running query's state; owned, freed at the end of the query.
  TObject*& GetUserData();

 private:
  struct TQuery;
  static int GeometryEntry(sqlite3_rtree_geometry* AGeom, int ANCoord, sqlite3_rtree_dbl* ACoord, int* ARes);
  static void FinalizeEntry(void* AQuery);

  TSQLiteDatabase* FDatabase;
  TSQLiteRTree* FRTree;
  TQuery* FQuery = nullptr;  // the query of the running callback
};

// ---------------------------------------------------------------------------------------------
// Virtual tables: a module, table and cursor class a concrete module derives from; the engine's
// callbacks become calls of their virtual methods (uQXPhysSQLiteWrapper_VTab.cpp)

class TSQLiteVTableDef;
class TSQLiteVCursor;

// No row id, or a constraint or ordering slot that is not in use.
constexpr int64_t C_QX_SQLiteUndefRowid = -1000;

// The engine's records with the objects behind them; each begins with the engine's structure, so
// the engine's pointer is the record's.
struct QXsqlite3_vtab {
  sqlite3_vtab pVTab;
  TSQLiteVModule* pQXModule;
  TSQLiteVTable* pQXTable;
};
struct QXsqlite3_vtab_cursor {
  sqlite3_vtab_cursor pCursor;
  TSQLiteVModule* pQXModule;
  TSQLiteVTable* pQXTable;
  TSQLiteVCursor* pQXCursor;
};

struct TSQLiteVColDef {
  String FName;
  String FDataType;  // the declared type
  bool FHidden = false;
};
using TSQLiteVColDefs = std::vector<TSQLiteVColDef>;
using TSQLiteVArgs = std::vector<String>;

QX_ENUM(TSQLiteVConstraintOp, coEqual, coGreater, coLess, coLessOrEqual, coGreaterOrEqual, coMatch)
// A usable constraint of a query on one column. The table sets FArgvIndex (the 1-based position
// of the constraint's value among VTabFilter's inputs; 0: not used) and FOmit (the engine need not
// check it again).
struct TSQLiteVConstraint {
  int FColumn = static_cast<int>(C_QX_SQLiteUndefRowid);
  TSQLiteVConstraintOp FOp = TSQLiteVConstraintOp::coEqual;
  int FArgvIndex = 0;
  bool FOmit = false;
};
struct TSQLiteVOrderBy {
  int FColumn = static_cast<int>(C_QX_SQLiteUndefRowid);
  bool FDesc = false;
};
// The function entry VTabFindFunction may hand the engine.
using TSQLiteVFunction = void (*)(sqlite3_context*, int, sqlite3_value**);

// The base of the objects the engine calls back. Every callback runs protected: an exception
// (anything thrown) ends it with an engine result code in FResult and its message given to Error.
class TSQLiteVObject : public TObject {
  QX_CLASS(TSQLiteVObject, TObject)
 public:
  // Records the message for the engine.
  virtual void Error(const String& AMsg) = 0;
  int GetResult() const { return FResult; }

 protected:
  friend struct TSQLiteVEntries;
  // Runs ACall; 0 when it returned, else the engine code of what it threw (error 1; a native
  // engine exception's own code; locked 6 for ekRecordLocked, constraint 19 for ekUKViolated and
  // ekFKViolated, interrupt 9 for ekCmdAborted), after which Error gets the message.
  template <class F>
  int Protect(F&& ACall);
  // The engine code of the exception being handled.
  static int CaughtCode();

  int FResult = SQLITE_OK;
};

// One module name in one database. Created by InstallModules when the database opens; the
// database owns it and frees it when it closes.
class TSQLiteVModule : public TSQLiteVObject {
  QX_CLASS_META(TSQLiteVModule, TSQLiteVObject, TSQLiteVModuleClassOf)
 public:
  // Registers the module under AName with the engine and joins the database's module list.
  TSQLiteVModule(const String& AName, TSQLiteDatabase* ADatabase);
  void Error(const String&) override {}
  // A new table object: CREATE VIRTUAL TABLE (AArgs: module name, database name, table name, then
  // the module arguments), or one that exists already in the schema.
  virtual TSQLiteVTable* VTabCreate(const TSQLiteVArgs& AArgs) = 0;
  virtual TSQLiteVTable* VTabConnect(const TSQLiteVArgs& AArgs) = 0;

  TSQLiteLib* GetLib() const { return FLib; }
  TSQLiteDatabase* GetDatabase() const { return FDatabase; }
  const String& GetName() const { return FName; }

 private:
  friend struct TSQLiteVEntries;
  TSQLiteLib* FLib;
  TSQLiteDatabase* FDatabase;
  String FName;
  sqlite3_module FModule{};
  // What the engine gets for a table whose source is gone, so that it can be dropped.
  QXsqlite3_vtab FDummyVTab{};
};

// Input values (from the engine) and output values (to the engine) of a table or cursor.
class TSQLiteVTableDef : public TSQLiteVObject {
  QX_CLASS(TSQLiteVTableDef, TSQLiteVObject)
 public:
  explicit TSQLiteVTableDef(TSQLiteDatabase* ADatabase) : FDatabase(ADatabase) {}
  ~TSQLiteVTableDef() override;
  virtual TSQLiteInput* GetColsIN(int AIndex);
  virtual int GetCount();
  // Grows or shrinks the inputs and outputs to ACount each.
  virtual void AllocColumns(int ACount);
  TSQLiteOutput* GetColsOUT(int AIndex);
  TSQLiteDatabase* GetDatabase() const { return FDatabase; }

 protected:
  friend struct TSQLiteVEntries;
  std::vector<std::unique_ptr<TSQLiteInput>> FInputs;
  std::vector<std::unique_ptr<TSQLiteOutput>> FOutputs;
  TSQLiteDatabase* FDatabase;
};

// A table of a module. Its inputs hold the old and the new row id before the column values of an
// insert or update: ColsIN(i) is column i.
class TSQLiteVTable : public TSQLiteVTableDef {
  QX_CLASS(TSQLiteVTable, TSQLiteVTableDef)
 public:
  // Joins the database's list of virtual tables under AName.
  TSQLiteVTable(TSQLiteVModule* AModule, const String& AName);
  ~TSQLiteVTable() override;
  // Hands AMsg to the engine as this table's error text.
  void Error(const String& AMsg) override;
  TSQLiteInput* GetColsIN(int AIndex) override;
  int GetCount() override;
  // Also sizes the constraint and ordering slots.
  void AllocColumns(int ACount) override;

  virtual void DescribeColumn(const String& AColName, bool& ANotNull, bool& AInPK, bool& AAutoInc) = 0;
  virtual TSQLiteVColDefs DescribeColumns() = 0;
  virtual void VTabDisconnect() = 0;
  virtual void VTabDestroy() = 0;
  virtual void VTabRename(const String& AName) = 0;
  virtual void VTabSync() = 0;
  virtual void VTabBegin() = 0;
  virtual void VTabCommit() = 0;
  virtual void VTabRollback() = 0;
  virtual void VTabSavepoint(int AIndex) = 0;
  virtual void VTabRelease(int AIndex) = 0;
  virtual void VTabRollbackTo(int AIndex) = 0;
  virtual bool VTabFindFunction(int AArgs, const String& AName, TSQLiteVFunction& AFunc, void*& AUserData) = 0;
  // The plan for the constraints and orderings in GetConstraints/GetOrderBys: AUsed when some
  // constraint gets an argv position, AOrdered when the cursor delivers the rows in the order asked.
  virtual void VTabBestIndex(int& AIdxNum, String& AIdxStr, bool& AOrdered, bool& AUsed, double& ACost) = 0;
  // ARowid: the row id given, or C_QX_SQLiteUndefRowid; the method sets the new row's id.
  virtual void VTabInsert(int64_t& ARowid) = 0;
  // ANewRowid is C_QX_SQLiteUndefRowid when the statement gives none.
  virtual void VTabUpdate(int64_t AOldRowid, int64_t ANewRowid) = 0;
  virtual void VTabDelete(int64_t ARowid) = 0;
  virtual TSQLiteVCursor* VTabOpen() = 0;
  virtual void VTabClose(TSQLiteVCursor* ACursor);

  TSQLiteVModule* GetModule() const { return FModule; }
  const String& GetName() const { return FName; }
  std::vector<TSQLiteVConstraint>& GetConstraints() { return FConstraints; }
  std::vector<TSQLiteVOrderBy>& GetOrderBys() { return FOrderBys; }
  const std::vector<TSQLiteVCursor*>& GetCursors() const { return FCursors; }

 private:
  friend struct TSQLiteVEntries;
  friend class TSQLiteVCursor;
  QXsqlite3_vtab FrTab{};
  TSQLiteVModule* FModule;
  String FName;
  std::vector<TSQLiteVConstraint> FConstraints;
  std::vector<TSQLiteVOrderBy> FOrderBys;
  std::vector<TSQLiteVCursor*> FCursors;  // not owned
};

// A scan of a table. Its inputs are VTabFilter's arguments, its outputs the row's columns.
class TSQLiteVCursor : public TSQLiteVTableDef {
  QX_CLASS(TSQLiteVCursor, TSQLiteVTableDef)
 public:
  // Joins the table's cursor list.
  explicit TSQLiteVCursor(TSQLiteVTable* ATable);
  ~TSQLiteVCursor() override;
  // The table's error text.
  void Error(const String& AMsg) override;
  virtual void VTabFilter(int AIdxNum, const String& AIdxStr) = 0;
  virtual void VTabNext() = 0;
  virtual bool VTabEof() = 0;
  // Sets ColsOUT(AIndex) to column AIndex of the current row.
  virtual void VTabColumn(int AIndex) = 0;
  virtual void VTabRowid(int64_t& ARowid) = 0;
  virtual void VTabClose() = 0;

  TSQLiteVTable* GetTable() const { return FTable; }
  // False once the cursor is closed or its table destroyed.
  bool GetActive() const { return FActive; }

 private:
  friend struct TSQLiteVEntries;
  friend class TSQLiteVTable;
  // Leaves the table's cursor list.
  void Detach();
  QXsqlite3_vtab_cursor FrCursor{};
  TSQLiteVTable* FTable;
  bool FActive = true;
};

// ---------------------------------------------------------------------------------------------
// The exception

// An engine result as the library's DB-engine exception: code 1600 with the engine's message
// (1602-1604 with the codec's), one error item with the extended code, kind, object name and, for
// syntax errors of a statement, the 1-based offset of the failing token in the whole SQL text.
// Stored under the name "SQLiteNativeException".
class ESQLiteNativeException : public EQXDBEngineException {
  QX_QXEXCEPTION_CLASS(ESQLiteNativeException, EQXDBEngineException)
 public:
  ESQLiteNativeException() = default;
  // AMsg: an engine-allocated text used instead of the engine's last message and freed here.
  ESQLiteNativeException(int ACode, TSQLiteHandle* AOwner, char* AMsg);
};

// Registers the storable exception class and the expression functions as an extension class.
void QXPhysSQLiteWrapperInitialize();

}  // namespace Quonix
