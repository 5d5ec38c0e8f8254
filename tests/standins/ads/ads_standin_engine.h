// The stand-in engine's inner parts, shared by its sources: the objects behind the handles, the one
// engine state under its lock, and the helpers every entry uses. Not part of the control interface.
//
// Sources: ads_standin.cpp (state, controls, settings, connections, transactions),
// ads_standin_sql.cpp (statements and SQL on SQLite), ads_standin_values.cpp (cursors, values,
// parameters, discovery), ads_standin_tables.cpp (tables and table services),
// ads_standin_catalog.cpp (the catalog procedures), ads_standin_events.cpp (events and created
// procedures), ads_standin_backup.cpp (backup and restore).
#pragma once

#include <sqlite3.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "ads_standin.h"
#include "ads_standin_entries.h"

namespace QxAds {

constexpr UNSIGNED32 AE_INVALID_HANDLE = 5018;
constexpr UNSIGNED32 AE_NO_TRANSACTION = 5047;
constexpr UNSIGNED32 AE_INVALID_FIELD = 5072;
constexpr UNSIGNED32 AE_NO_CONNECTION = 6060;
constexpr UNSIGNED32 AE_READ_ONLY = 5076;  // the stand-in's code for writing a result cursor
constexpr UNSIGNED32 AE_NO_CURRENT_RECORD = 5022;

// Engine field types the cursors report.
constexpr UNSIGNED16 CLogical = 1, CNumeric = 2, CDate = 3, CString = 4, CMemo = 5, CBinary = 6, CVarChar = 8,
                     CDouble = 10, CInteger = 11, CTime = 13, CTimeStamp = 14, CAutoInc = 15, CMoney = 18,
                     CLongLong = 19;

struct TValue {
  bool Null = true;
  bool IsText = false;  // else a number in Int or Real
  bool IsBlob = false;  // text bytes bound as a blob
  long long Int = 0;
  double Real = 0;
  std::string Text;
};

struct TColumn {
  std::string Name;
  UNSIGNED16 Type = CString;
  UNSIGNED32 Length = 0;
  UNSIGNED16 Decimals = 0;
};

// The progress callback of the calling thread: called before and while a statement runs.
struct TCallbackReg {
  TAdsCallback Fn = nullptr;
  ADSCALLBACKID Id = 0;
};

struct TConnection {
  std::string Path;
  std::string File;  // the SQLite file
  bool Dictionary = false;
  sqlite3* Db = nullptr;
  bool Lost = false;
  UNSIGNED32 TransactionCount = 0;
  std::string Collation;
  std::string DateFormat = "MM/DD/CCYY";
  bool AutoIncEnforcement = true, RIEnforcement = true, UniqueEnforcement = true;
  bool AutoCommit = true;
};

struct TStatement {
  ADSHANDLE Connection = 0;
  std::string Prepared;
  bool PreparedWide = false;  // prepared through the UTF-16 entry
  UNSIGNED32 Affected = 0;
  UNSIGNED32 LastAutoInc = 0;
  // Parameter values by upper-cased name (without ":") and by 1-based position.
  std::map<std::string, TValue> Named;
  std::map<int, TValue> Positional;
  // Options stored as set; the stand-in's cursors do not depend on them.
  UNSIGNED32 Timeout = 0;
  UNSIGNED16 ReadOnly = 2, CharType = 1, LockType = 1, TableType = 0;
  std::string Collation;
};

struct TCursor {
  std::vector<TColumn> Columns;
  std::vector<std::vector<TValue>> Rows;
  long long Pos = 0;  // 0-based; Rows.size() after the last (EOF)
  bool Bof = false;
  UNSIGNED16 CacheRecords = 0;
  // A table opened or created by name: its rows are SQLite's, by rowid (0 for a row appended and
  // not yet written); deleted rows are marked until the table is packed.
  bool IsTable = false;
  // A result cursor of a SELECT over one table alone: read-only, but its records are the table's
  // rows by rowid, which it locks as a table does.
  bool Live = false;
  ADSHANDLE Connection = 0;
  std::string File, Table;
  bool Exclusive = false;
  std::vector<long long> RowIds;
  std::vector<bool> Deleted;
  UNSIGNED16 TableType = 0, CharType = 1, LockType = 1, Rights = 2;
};

struct TObject {
  enum { kConnection, kStatement, kCursor } Kind;
  TConnection Conn;
  TStatement Stmt;
  TCursor Cursor;
};

// An argument a test described for a registered procedure: 1 input, 3 output (as the catalog
// reports them).
struct TProcArg {
  std::string Name, Type;
  int Direction = 1;
};

struct TFailure {
  std::string Entry;
  UNSIGNED32 Code;
  std::string Text;
};

constexpr const char* CDescription = "Quonix Advantage stand-in, not an Advantage engine";

// One event a connection registered: how often it was signalled since the last wait, and the data
// of the last signal.
struct TEvent {
  std::string Name;
  long long Count = 0;
  TValue Data;
};

struct TEngine {
  std::mutex Lock;
  // The event hub: the events each connection registered, by upper-cased name; a signal wakes
  // every waiting connection (the waits sleep on the engine's lock).
  std::map<ADSHANDLE, std::map<std::string, TEvent>> Events;
  std::condition_variable_any EventSignalled;
  // Procedures created with CREATE PROCEDURE, by database path: upper-cased names.
  std::map<std::string, std::set<std::string>> StoredProcedures;
  std::map<ADSHANDLE, std::unique_ptr<TObject>> Objects;
  ADSHANDLE NextHandle = 1;
  std::multimap<std::string, std::pair<std::string, std::string>> Users;  // dictionary -> user, password
  std::map<std::string, std::string> Procedures;  // upper-cased name -> SQL with ?1, ?2 ... for the arguments
  std::map<std::string, std::string> ProcedureNames;  // upper-cased name -> the name as registered
  std::map<std::string, std::vector<TProcArg>> ProcedureArgs;  // of the procedures described
  struct TServer {
    std::string Name, Address;
    int Port;
  };
  std::vector<TServer> Servers;
  // Record locks: file, table and rowid -> the table handle holding it.
  std::map<std::tuple<std::string, std::string, long long>, ADSHANDLE> Locks;
  // Encrypted tables by file and upper-cased name, and the table handles given a password (a table
  // is encrypted or decrypted only through one).
  std::set<std::pair<std::string, std::string>> Encrypted;
  std::set<ADSHANDLE> EncryptionOn;
  std::string ServerVersion = "10.10.0.5";
  std::string Description = CDescription;
  std::vector<TFailure> Failures;
  std::vector<std::string> Calls;
  bool Quiet = false;  // calls are not logged
  // The pairs of the last connection string, values as read (braces taken off).
  std::vector<std::pair<std::string, std::string>> ConnectPairs;
  unsigned LengthExcess = 0;
  bool NullTerminate = true;
  // Process-wide settings.
  std::string DateFormat = "MM/DD/CCYY", DefaultPath, SearchPath;
  UNSIGNED16 Decimals = 2, Epoch = 1900, ShowDeleted = 0, Exact = 0;
};

TEngine& Engine();
// The progress callback of the calling thread.
extern thread_local TCallbackReg GCallback;
// While a statement given as UTF-16 runs on this thread: its text (as UTF-8), whose positions
// errors count in UTF-16 units, as the wide entries' callers count them; else null (bytes).
extern thread_local const std::string* GWideSql;

UNSIGNED32 Enter(TEngine& AEngine, const char* AEntry, const std::string& AArgs);
std::string Str(const UNSIGNED8* AText);
std::string Num(long long AValue);
std::string Args(std::initializer_list<std::string> AArgs);
UNSIGNED32 PutText(TEngine& AEngine, const std::string& AText, UNSIGNED8* ABuf, UNSIGNED16* ALen);
TObject* Find(TEngine& AEngine, ADSHANDLE AHandle, int AKind);
UNSIGNED32 ConnOf(TEngine& AEngine, ADSHANDLE AHandle, TConnection*& AConn);
ADSHANDLE AddObject(TEngine& AEngine, std::unique_ptr<TObject> AObj);
bool EndsWithNoCase(const std::string& AText, const std::string& ASuffix);
std::string Upper(std::string AText);
// AText as an SQL string literal.
std::string Quote(const std::string& AText);
UNSIGNED32 Connect(TEngine& AEngine, const std::string& APath, const std::string& AUser, const std::string& APassword, ADSHANDLE* AHandle);
// The "key=value" pairs of a connection string: pairs end at a ";" outside braces; a value in
// braces is read up to the "}" that is not doubled ("}}" is a "}" of the value).
std::vector<std::pair<std::string, std::string>> ConnStrPairs(const std::string& AConnStr);
std::string ConnStrValue(const std::vector<std::pair<std::string, std::string>>& APairs, const std::string& AKey);
UNSIGNED32 SqlFail(sqlite3* ADb, const std::string& ASql, size_t ABase = 0);
UNSIGNED32 Exec(TConnection& AConn, const char* ASql);
UNSIGNED16 TypeOfDecl(const char* ADecl, UNSIGNED32& ALength, UNSIGNED16& ADecimals);
std::string WithExactDecimals(const std::string& ASql);
TValue ParamOf(const TStatement& AStmt, sqlite3_stmt* ASt, int AIndex);
void BindParams(const TStatement& AStmt, sqlite3_stmt* ASt);
UNSIGNED32 RunSql(TEngine& AEngine, TConnection& AConn, TStatement& AStmt, const std::string& ASql, ADSHANDLE* ACursor, size_t ABase);
std::vector<std::string> SplitStatements(const std::string& AText);
std::string ReplaceNoCase(const std::string& AText, const std::string& AWhat, const std::string& AWith);
std::string WithSQLiteTypes(const std::string& ASql);
std::string WithRowWindow(const std::string& ASql);
std::string ForSQLite(const TConnection& AConn, const std::string& ASql);
bool StartsWithWords(const std::string& AUpper, const char* AWords);
bool TransactionStatement(TConnection& AConn, const std::string& ASql, UNSIGNED32& ACode);
std::string Unquote(const std::string& AText);
std::vector<std::string> SplitArguments(const std::string& AText);
UNSIGNED32 ProcedureSql(TEngine& AEngine, TConnection& AConn, const TStatement& AStmt, const std::string& ACall,
                        std::string& ASql);
UNSIGNED32 ProceduresInFrom(TEngine& AEngine, TConnection& AConn, const TStatement& AStmt, std::string& ASql);
// The catalog (ads_standin_catalog.cpp): the SQL functions its text reads, registered on a
// database; the text of catalog procedure AName (upper-cased) called with AArgs as written (false
// for no catalog procedure; ACode set for a call that fails); the engine's catalog functions and
// system tables in a text as SQLite's.
void AddCatalogFunctions(sqlite3* ADb);
// The event procedures (sp_CreateEvent, sp_SignalEvent, sp_DropAllEvents, sp_WaitForAnyEvent)
// and the procedures created on the database: true when AName is one, with the text to run in ASql
// (empty when nothing) or the failure in ACode. sp_WaitForAnyEvent sleeps on the engine's lock.
bool EventProcedure(TEngine& AEngine, TConnection& AConn, const TStatement& AStmt, const std::string& AName,
                    const std::vector<std::string>& AArgs, std::string& ASql, UNSIGNED32& ACode);
// A procedure's argument as written: a literal, NULL or a bound marker (":name").
TValue ArgumentOf(const TStatement& AStmt, const std::vector<std::string>& AArgs, size_t AIndex);
// sp_BackupDatabase and sp_RestoreDatabase (ads_standin_backup.cpp): true when AName is one, with
// its report rows as SQL in ASql or the failure in ACode.
bool BackupProcedure(TEngine& AEngine, TConnection& AConn, const TStatement& AStmt, const std::string& AName,
                     const std::vector<std::string>& AArgs, std::string& ASql, UNSIGNED32& ACode);
// "CREATE PROCEDURE name (...) BEGIN ... END": true when ASql is one; the name is kept for the
// database (7200 when it exists already).
bool CreateProcedure(TEngine& AEngine, TConnection& AConn, const std::string& ASql, UNSIGNED32& ACode);
// system.storedprocedures as a table of the procedures created on the connection's database.
std::string WithStoredProcedures(TEngine& AEngine, const TConnection& AConn, const std::string& ASql);
// Drops the events a connection registered (on disconnecting).
void DropEvents(TEngine& AEngine, ADSHANDLE AConnection);
bool CatalogProcedure(TEngine& AEngine, TConnection& AConn, const TStatement& AStmt, const std::string& AName,
                      const std::vector<std::string>& AArgs, std::string& ASql, UNSIGNED32& ACode);
std::string WithCatalogNames(const TConnection& AConn, const std::string& ASql);
UNSIGNED32 Execute(TEngine& AEngine, ADSHANDLE AStatement, const std::string& ASql, ADSHANDLE* ACursor);
std::string FromUtf16(const WCHAR16* AText);
std::string FieldText(ADSFIELD AField);
UNSIGNED32 ColumnOf(TEngine& AEngine, ADSHANDLE AHandle, ADSFIELD AField, TCursor*& ACursor, size_t& AIndex);
UNSIGNED32 ValueOf(TEngine& AEngine, ADSHANDLE AHandle, ADSFIELD AField, const TValue*& AValue);
UNSIGNED32 CursorOf(TEngine& AEngine, ADSHANDLE AHandle, TCursor*& ACursor);
UNSIGNED32 GetSetting(const char* AEntry, std::string TEngine::*AField, UNSIGNED8* ABuf, UNSIGNED16* ALen);
UNSIGNED32 SetSetting(const char* AEntry, std::string TEngine::*AField, UNSIGNED8* AValue);
UNSIGNED32 GetWord(const char* AEntry, UNSIGNED16 TEngine::*AField, UNSIGNED16* AValue);
UNSIGNED32 SetWord(const char* AEntry, UNSIGNED16 TEngine::*AField, UNSIGNED16 AValue);
TValue TextValue(std::string AText, bool ABlob = false);
TValue NumberValue(long long AInt, double AReal);
long long JulianOf(int AYear, int AMonth, int ADay);
// The primary key's columns of a table cursor, each followed by ";"; false when SQLite cannot tell.
bool TableKey(TEngine& AEngine, const TCursor& ACursor, std::string& AKeys);
UNSIGNED32 SetParam(const char* AEntry, ADSHANDLE AHandle, ADSFIELD AField, const TValue& AValue, const std::string& AShown);

// A call on a live connection: logged, failed as injected, 5018 or 6420 for a stale or lost one.
template <class F>
UNSIGNED32 OnConnection(const char* AEntry, ADSHANDLE AHandle, const std::string& AArgs, F ABody) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  if (UNSIGNED32 rc = Enter(e, AEntry, Num(AHandle) + (AArgs.empty() ? "" : ", " + AArgs))) return rc;
  TConnection* conn = nullptr;
  if (UNSIGNED32 rc = ConnOf(e, AHandle, conn)) return rc;
  return ABody(e, *conn);
}

// A call on a cursor.
template <class F>
UNSIGNED32 OnCursor(const char* AEntry, ADSHANDLE AHandle, const std::string& AArgs, F ABody) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  if (UNSIGNED32 rc = Enter(e, AEntry, Num(AHandle) + (AArgs.empty() ? "" : ", " + AArgs))) return rc;
  TCursor* cur = nullptr;
  if (UNSIGNED32 rc = CursorOf(e, AHandle, cur)) return rc;
  return ABody(e, *cur);
}

// A value read of the current record.
template <class F>
UNSIGNED32 OnValue(const char* AEntry, ADSHANDLE AHandle, ADSFIELD AField, F ABody) {
  TEngine& e = Engine();
  std::lock_guard<std::mutex> g(e.Lock);
  if (UNSIGNED32 rc = Enter(e, AEntry, Num(AHandle) + ", " + FieldText(AField))) return rc;
  const TValue* v = nullptr;
  if (UNSIGNED32 rc = ValueOf(e, AHandle, AField, v)) return rc;
  return ABody(e, *v);
}

}  // namespace QxAds
