// The stand-in ODBC driver's own state: handles, descriptors, diagnostics, personas and the
// data sources' shared registry. The entry points unixODBC calls live in odbc_standin_*.cpp; the
// tests reach the registry through the control functions of odbc_standin.h.
#pragma once

#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "odbc_standin.h"

#define QX_EXPORT __attribute__((visibility("default")))

namespace QXStandin {

// ---- Text -------------------------------------------------------------------------------

std::string Utf16ToUtf8(const SQLWCHAR* AText, SQLINTEGER ALength);  // ALength in characters or SQL_NTS
std::u16string Utf8ToUtf16(const std::string& AText);
std::string Upper(std::string AText);
// The text of a wide input argument (its length in characters, or SQL_NTS).
inline std::string InText(const SQLWCHAR* AText, SQLINTEGER ALength) { return Utf16ToUtf8(AText, ALength); }
// Writes AText as UTF-16 into a buffer of ABytes bytes; the full length in bytes goes to ALength
// (either may be null). False when the text did not fit (01004).
bool OutWideBytes(const std::string& AText, SQLPOINTER ABuffer, SQLLEN ABytes, SQLLEN* ALength);
// The same for buffers measured in characters (SQLGetDiagRec, SQLDescribeCol ...).
bool OutWideChars(const std::string& AText, SQLWCHAR* ABuffer, SQLSMALLINT AChars, SQLSMALLINT* ALength);

// ---- Diagnostics ------------------------------------------------------------------------

struct TDiag {
  std::string FState;
  SQLINTEGER FNative = 0;
  std::string FText;
  SQLLEN FRow = SQL_NO_ROW_NUMBER;
  SQLINTEGER FColumn = SQL_NO_COLUMN_NUMBER;
  // The SQL Server fields; a severity of 0 means "not sent".
  SQLINTEGER FSeverity = 0;
  SQLINTEGER FMsgState = 0;
  SQLINTEGER FLine = 0;
  std::string FServer;
  std::string FProcedure;
};

// What every handle has: its kind, the diagnostics of its last call and a liveness mark.
struct THandle {
  static constexpr uint32_t CLive = 0x51584F44;  // checked on every entry
  uint32_t FMark = CLive;
  SQLSMALLINT FType;
  std::vector<TDiag> FDiags;
  explicit THandle(SQLSMALLINT AType) : FType(AType) {}
  virtual ~THandle() { FMark = 0; }
  SQLRETURN Error(const std::string& AState, const std::string& AText, SQLINTEGER ANative = 0);
  void Warn(const std::string& AState, const std::string& AText, SQLINTEGER ANative = 0);
};

// ---- Personas ---------------------------------------------------------------------------

// A persona is a set of named values (information items by their SQL_ name without the prefix,
// and the behaviour switches below); the table in odbc_standin_personas.cpp holds the known ones.
using TValues = std::map<std::string, std::string>;
const TValues* FindPersona(const std::string& AName);  // null when unknown
std::vector<std::string> PersonaNames();
// Behaviour switches of a persona ("1" on).
inline constexpr const char* CRowArrays = "ROW_ARRAYS";          // SQL_ATTR_ROW_ARRAY_SIZE above 1 taken
inline constexpr const char* CParamSets = "PARAM_SETS";          // SQL_ATTR_PARAMSET_SIZE above 1 taken
inline constexpr const char* CKeyFunctions = "KEY_FUNCTIONS";    // SQLPrimaryKeys, SQLForeignKeys, SQLStatistics
inline constexpr const char* CCatalogCalls = "CATALOG_CALLS";    // catalog functions answer (else HYC00)
inline constexpr const char* CLongLengths = "HABIT_LONG_LENGTHS";      // truncation without 01004
inline constexpr const char* COneParamRow = "HABIT_ONE_PARAM_ROW";     // parameter sets taken, one row run
inline constexpr const char* CNoRowNumbers = "HABIT_NO_ROW_NUMBERS";   // errors of a parameter row unnumbered
inline constexpr const char* CForeignThreadCallbacks = "HABIT_FOREIGN_THREAD_CALLBACKS";

// An information item of SQLGetInfo: its name in the persona and how it is returned.
enum class TInfoKind { Text, Small, Int };
struct TInfoItem {
  SQLUSMALLINT FType;
  const char* FName;
  TInfoKind FKind;
};
const TInfoItem* FindInfoItem(SQLUSMALLINT AType);
const std::vector<TInfoItem>& InfoItems();

// ---- Attribute values and the logs ------------------------------------------------------

// An attribute as set: an integer, a pointer or a text.
struct TAttrValue {
  enum { Int, Ptr, Text } FKind = Int;
  SQLULEN FInt = 0;
  SQLPOINTER FPtr = nullptr;
  std::string FText;
  std::string Show() const;
};

// ---- Descriptors --------------------------------------------------------------------------

struct TDescRec {
  SQLSMALLINT FType = SQL_C_DEFAULT;  // verbose type
  SQLSMALLINT FConciseType = SQL_C_DEFAULT;
  SQLSMALLINT FDateTimeSub = 0;
  SQLINTEGER FIntervalPrecision = 0;
  SQLLEN FOctetLength = 0;
  SQLPOINTER FDataPtr = nullptr;
  SQLLEN* FOctetLengthPtr = nullptr;
  SQLLEN* FIndicatorPtr = nullptr;
  SQLULEN FLength = 0;
  SQLSMALLINT FPrecision = 0;
  SQLSMALLINT FScale = 0;
  SQLSMALLINT FParameterType = SQL_PARAM_INPUT;  // implementation parameter records
  SQLSMALLINT FNullable = SQL_NULLABLE_UNKNOWN;
  std::string FName;
  bool FUnnamed = true;
};

struct TStmt;
struct TDesc : THandle {
  enum TKind { ARD, APD, IRD, IPD } FKind;
  TStmt* FStmt;           // the statement it belongs to
  bool FExplicit = false;  // allocated by the application
  SQLULEN FArraySize = 1;
  SQLUSMALLINT* FArrayStatusPtr = nullptr;
  SQLULEN* FRowsProcessedPtr = nullptr;
  SQLLEN* FBindOffsetPtr = nullptr;
  SQLULEN FBindType = SQL_BIND_BY_COLUMN;
  std::vector<TDescRec> FRecs;  // record n at index n-1
  TDesc(TKind AKind, TStmt* AStmt) : THandle(SQL_HANDLE_DESC), FKind(AKind), FStmt(AStmt) {}
  TDescRec& Rec(SQLSMALLINT ANumber);  // grows the records to ANumber
  SQLSMALLINT Count() const;           // the highest bound (non-null data) record
};

// ---- Data sources -------------------------------------------------------------------------

struct TDbc;
// A query-notification subscription: the tables its query read, its message, its service.
struct TSubscription {
  std::vector<std::string> FTables;
  std::string FMessage;
  std::string FService;
};
// A database file (a data source's, or the one a connection names): the connections open on it,
// and its message-queue side: queues of received messages, services bound to queues,
// subscriptions waiting for a change.
struct TSource {
  std::string FFile;
  std::vector<TDbc*> FConnections;
  std::map<std::string, std::vector<std::string>> FQueues;  // by upper-cased name
  std::map<std::string, std::string> FServices;              // service -> queue, upper-cased
  std::vector<TSubscription> FSubscriptions;
};

// The message callback of attribute 1904: the message's code, its length in characters and
// its UTF-16 text.
using TMessageCallback = void (*)(SQLINTEGER ACode, SQLINTEGER ALength, const SQLWCHAR* AText);

// ---- Handles ------------------------------------------------------------------------------

struct TEnv : THandle {
  SQLINTEGER FVersion = SQL_OV_ODBC3;
  std::map<SQLINTEGER, TAttrValue> FAttrs;
  TEnv() : THandle(SQL_HANDLE_ENV) {}
};

struct TDbc : THandle {
  TEnv* FEnv;
  sqlite3* FDb = nullptr;
  TSource* FSource = nullptr;
  std::string FPersonaName;
  TValues FPersona;  // the persona's values with the connection's overrides
  std::map<SQLINTEGER, TAttrValue> FAttrs;
  std::string FUser;
  bool FAutoCommit = true;
  std::atomic<bool> FConnected = false;
  TMessageCallback FCallback = nullptr;  // attribute 1904
  std::string FSchema;                   // the current schema of SET SCHEMA
  explicit TDbc(TEnv* AEnv) : THandle(SQL_HANDLE_DBC), FEnv(AEnv) {}
  std::string Value(const std::string& AName) const;  // a persona value, "" when unset
  bool Switch(const std::string& AName) const { return Value(AName) == "1"; }
};

// A column of a result and a cell of its rows.
struct TColumn {
  std::string FName;
  std::string FTable;
  std::string FTypeName;
  SQLSMALLINT FSqlType = SQL_WVARCHAR;
  SQLULEN FSize = 0;
  SQLSMALLINT FDigits = 0;
  SQLSMALLINT FNullable = SQL_NULLABLE_UNKNOWN;
  std::map<SQLUSMALLINT, std::string> FVendor;  // vendor column attributes (1200...) by number
};
struct TCell {
  int FKind = SQLITE_NULL;
  int64_t FInt = 0;
  double FReal = 0;
  std::string FText;  // text in UTF-8, or the bytes of a blob
};
// One result of an execution: a rowset source or a row count.
struct TResult {
  std::vector<TColumn> FColumns;
  std::vector<std::vector<TCell>> FRows;
  SQLLEN FRowCount = -1;
};

struct TStmt : THandle {
  TDbc* FDbc;
  TDesc FImpARD{TDesc::ARD, this}, FImpAPD{TDesc::APD, this}, FIRD{TDesc::IRD, this}, FIPD{TDesc::IPD, this};
  TDesc* FARD = &FImpARD;
  TDesc* FAPD = &FImpAPD;
  std::map<SQLINTEGER, TAttrValue> FAttrs;
  std::string FText;  // the prepared or executed text
  bool FPrepared = false;
  std::vector<TColumn> FPrepColumns;  // described at prepare
  int FPrepParams = 0;
  std::vector<TResult> FResults;
  size_t FResultIndex = 0;
  bool FOpen = false;          // a result with columns is current
  int64_t FRowsetStart = -1;   // first row of the current rowset, -1 before the first fetch
  SQLULEN FRowsetRows = 0;     // rows in the current rowset
  SQLULEN FPosition = 1;       // SQLSetPos row within the rowset
  SQLUSMALLINT FGetDataColumn = 0;
  size_t FGetDataOffset = 0;
  // Data at execution: the (row, parameter) pairs still to come and the data gathered so far.
  std::vector<std::pair<SQLULEN, SQLUSMALLINT>> FNeedData;
  size_t FNeedIndex = 0;
  bool FPutStarted = false;
  std::map<std::pair<SQLULEN, SQLUSMALLINT>, std::string> FPutValues;
  std::atomic<sqlite3*> FRunning = nullptr;  // the engine while an execution runs (SQLCancel)
  std::atomic<bool> FCancelled = false;
  std::mutex FCancelLock;  // keeps the engine from ending between a cancel's look and its interrupt
  explicit TStmt(TDbc* ADbc) : THandle(SQL_HANDLE_STMT), FDbc(ADbc) {}
  TResult* Current() { return FResultIndex < FResults.size() ? &FResults[FResultIndex] : nullptr; }
};

// ---- The registry ---------------------------------------------------------------------------

// What a statement text matching a pattern (a case-insensitive regular expression) gets instead
// of running as it is: another text to run, an error, or a row count.
// An "info" handler runs the text as it is and adds its record as a warning.
struct THandler {
  std::string FPattern;
  enum { Rewrite, Error, Info, Count } FKind;
  std::string FText;  // the text to run
  TDiag FDiag;        // the error's or warning's record, as the server sends it
  SQLLEN FCount = 0;
};

// What a result column of the texts matching a pattern is described as instead: a type (0
// keeps it), a type name (empty keeps it), a vendor column attribute.
struct TColumnOverride {
  std::string FPattern;
  size_t FColumn;  // 1-based
  SQLSMALLINT FSqlType;
  std::string FTypeName;
  SQLUSMALLINT FAttribute;
  std::string FValue;
};

// Everything shared between handles and threads: the data sources, the control state and the logs.
struct TRegistry {
  std::recursive_mutex FLock;
  std::condition_variable_any FChanged;  // a queue got a message, or a wait was cancelled
  std::map<std::string, std::unique_ptr<TSource>> FSources;  // by database file
  std::map<std::string, TValues> FPersonaOverrides;  // by persona name (qxodbc_persona_set)
  std::vector<std::string> FCalls;                   // "SQLExecDirectW", ...
  std::vector<QXOdbcAttrLogEntry> FAttrLog;
  std::vector<std::unique_ptr<std::string>> FAttrLogTexts;  // storage of the entries' texts
  std::map<std::string, std::string> FPasswords;   // user -> password; empty map: no login checks
  std::map<std::string, std::pair<std::string, std::string>> FFailures;  // call name -> (state, text)
  std::map<std::string, SQLINTEGER> FFailureNatives;  // call name -> native code of its failure
  std::map<std::string, std::string> FCatalogRows;    // call name -> rows answered in place of the data
  std::vector<THandler> FHandlers;  // tried in the order added
  std::vector<TColumnOverride> FColumnOverrides;
};
TRegistry& Registry();

// Records a call in the call log; answers the injected failure of that call, if any.
bool EnterCall(THandle* AHandle, const char* AName);
void LogAttr(THandle* AHandle, const char* AScope, SQLINTEGER AAttr, const TAttrValue& AValue, bool AConnected,
             int ARecord = 0);
bool IsTextAttr(SQLINTEGER AAttr);
// Reads an attribute argument: pointers for SQL_IS_POINTER, texts for the known text attributes
// (and non-negative lengths or SQL_NTS on them), integers otherwise.
TAttrValue ReadAttr(SQLINTEGER AAttr, SQLPOINTER AValue, SQLINTEGER ALength);
// Writes an attribute value back into the caller's buffer; integers are AIntBytes wide (32 bits
// for environment and connection attributes, SQLULEN for statement attributes).
SQLRETURN WriteAttr(THandle* AHandle, const TAttrValue& AValue, SQLPOINTER ABuffer, SQLINTEGER ABytes,
                    SQLINTEGER* ALength, size_t AIntBytes);

// The handle behind an argument, or null when it is not a live handle of that kind.
template <class T>
T* As(SQLHANDLE AHandle, SQLSMALLINT AType) {
  auto* h = static_cast<THandle*>(AHandle);
  if (h == nullptr || h->FMark != THandle::CLive || h->FType != AType) return nullptr;
  h->FDiags.clear();
  return static_cast<T*>(h);
}

// The column overrides for the results of a text.
void OverrideColumns(const std::string& AText, std::vector<TColumn>& AColumns);
// The SQL type, size and digits of a declared column type.
void TypeOfDecl(const std::string& ADecl, TColumn& AColumn);

// The texts the driver runs itself instead of the engine (messages to the client, the message
// queues' statements): their result, or nothing for other texts; DescribeNative their columns.
std::optional<SQLRETURN> RunNative(TStmt* AStmt);
std::optional<std::vector<TColumn>> DescribeNative(const std::string& AText);
// A change of a table by any connection of the source (the engine's update hook).
void TableChanged(TSource* ASource, const std::string& ATable);
// Subscribes the statement's query when it carries the query-notification attributes.
void Subscribe(TStmt* AStmt, const std::vector<std::string>& ATables);
// Sends a message to the callbacks of the source's connections (all of them, or AOnly).
void SendMessage(TSource* ASource, TDbc* AOnly, SQLINTEGER ACode, const std::string& AText);

// Statement support shared by the statement entry points.
void CloseResults(TStmt* AStmt);
SQLRETURN ExecuteText(TStmt* AStmt);
SQLRETURN DescribeText(TStmt* AStmt);
std::vector<std::pair<SQLULEN, SQLUSMALLINT>> DataAtExecution(TStmt* AStmt);
bool SetAppDesc(TStmt* AStmt, SQLINTEGER AAttr, const TAttrValue& AValue);

}  // namespace QXStandin
