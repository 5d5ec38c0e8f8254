// The object layer over the ODBC driver manager. Everything the ODBC drivers do with the driver
// manager goes through these classes:
//   TODBCLib            the driver manager and its installer library, bound once per process and
//                       shared by every driver built on ODBC (Allocate, Release); its entry
//                       points, and the driver manager's own call tracing
//   TODBCTracer         the reader of that tracing: a FIFO the driver manager writes its trace
//                       file to, forwarded line by line to a monitor client
//   TODBCTraceChunker   the whole lines out of the bytes as they come, which the tracer sends
//   TQXODBCNativeError, EODBCNativeException
//                       one diagnostic record, and the failure (or the collected warnings) made
//                       of a handle's records (uQXPhysODBCWrapper_Error.cpp)
//   TODBCHandle         an ODBC handle, owned or wrapped: every return code goes through Check,
//                       typed attribute access (uQXPhysODBCWrapper_Handle.cpp, as the next two)
//   TODBCEnvironment    the environment handle (ODBC 3), the drivers and data sources
//   TODBCConnection     a connection handle: connecting, the driver kind behind it, information,
//                       keywords, transactions, isolation, quoted names
//
// Threads: Allocate, Release, ActivateTracing and DeactivateTracing run under one process-wide
// lock (the unit lock, made by the library's start-up). Entry-point calls take no lock: the driver
// manager keeps its handles safe across threads. The tracer runs a thread of its own, owned by the
// binding and joined by it, never while holding the unit lock.
//
// The driver manager opens its trace file once for every record it writes. While its tracing is
// on, the FIFO must have its reader: an open of a FIFO nobody reads blocks, and with it the ODBC
// call of whichever thread was tracing. So tracing is switched off, and the FIFO's name removed,
// before the FIFO closes, on every path (last client gone, monitor stopped, binding freed): a
// thread that saw tracing on just before then opens no FIFO. (The trace file's name is not
// replaced there: unixODBC frees the old name without a lock while such a thread may read it.)
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "RtlFifo.h"
#include "uQXStanError.h"
#include "RtlThread.h"
#include "uQXPhysODBCCli.h"
#include "uQXStanIntf.h"
#include "uQXStanUtil.h"

namespace Quonix {

// ---------------------------------------------------------------------------------------------
// The driver manager

// The entry points, each typed after its prototype in the Debian headers and named after the ODBC
// function it holds. Those whose names carry text are bound in their wide form (the name with "W"
// appended); the two installer entries come from the installer library. All are null while
// nothing is loaded, and all are required.
struct TODBCEntries {
  // Wide forms
  decltype(&SQLColAttributeW) FSQLColAttribute = nullptr;
  decltype(&SQLColumnsW) FSQLColumns = nullptr;
  decltype(&SQLDataSourcesW) FSQLDataSources = nullptr;
  decltype(&SQLDescribeColW) FSQLDescribeCol = nullptr;
  decltype(&SQLDriverConnectW) FSQLDriverConnect = nullptr;
  decltype(&SQLDriversW) FSQLDrivers = nullptr;
  decltype(&SQLExecDirectW) FSQLExecDirect = nullptr;
  decltype(&SQLForeignKeysW) FSQLForeignKeys = nullptr;
  decltype(&SQLGetConnectAttrW) FSQLGetConnectAttr = nullptr;
  decltype(&SQLGetCursorNameW) FSQLGetCursorName = nullptr;
  decltype(&SQLGetDescFieldW) FSQLGetDescField = nullptr;
  decltype(&SQLGetDescRecW) FSQLGetDescRec = nullptr;
  decltype(&SQLGetDiagFieldW) FSQLGetDiagField = nullptr;
  decltype(&SQLGetDiagRecW) FSQLGetDiagRec = nullptr;
  decltype(&SQLGetInfoW) FSQLGetInfo = nullptr;
  decltype(&SQLGetStmtAttrW) FSQLGetStmtAttr = nullptr;
  decltype(&SQLGetTypeInfoW) FSQLGetTypeInfo = nullptr;
  decltype(&SQLPrepareW) FSQLPrepare = nullptr;
  decltype(&SQLPrimaryKeysW) FSQLPrimaryKeys = nullptr;
  decltype(&SQLProcedureColumnsW) FSQLProcedureColumns = nullptr;
  decltype(&SQLProceduresW) FSQLProcedures = nullptr;
  decltype(&SQLSetConnectAttrW) FSQLSetConnectAttr = nullptr;
  decltype(&SQLSetCursorNameW) FSQLSetCursorName = nullptr;
  decltype(&SQLSetDescFieldW) FSQLSetDescField = nullptr;
  decltype(&SQLSetStmtAttrW) FSQLSetStmtAttr = nullptr;
  decltype(&SQLSpecialColumnsW) FSQLSpecialColumns = nullptr;
  decltype(&SQLStatisticsW) FSQLStatistics = nullptr;
  decltype(&SQLTablePrivilegesW) FSQLTablePrivileges = nullptr;
  decltype(&SQLTablesW) FSQLTables = nullptr;
  // Wide forms from the installer library
  decltype(&SQLConfigDataSourceW) FSQLConfigDataSource = nullptr;
  decltype(&SQLInstallerErrorW) FSQLInstallerError = nullptr;
  // Plain names
  decltype(&SQLAllocHandle) FSQLAllocHandle = nullptr;
  decltype(&SQLBindCol) FSQLBindCol = nullptr;
  decltype(&SQLBindParameter) FSQLBindParameter = nullptr;
  decltype(&SQLCancel) FSQLCancel = nullptr;
  decltype(&SQLDescribeParam) FSQLDescribeParam = nullptr;
  decltype(&SQLDisconnect) FSQLDisconnect = nullptr;
  decltype(&SQLEndTran) FSQLEndTran = nullptr;
  decltype(&SQLExecute) FSQLExecute = nullptr;
  decltype(&SQLFetch) FSQLFetch = nullptr;
  decltype(&SQLFreeHandle) FSQLFreeHandle = nullptr;
  decltype(&SQLFreeStmt) FSQLFreeStmt = nullptr;
  decltype(&SQLGetData) FSQLGetData = nullptr;
  decltype(&SQLGetEnvAttr) FSQLGetEnvAttr = nullptr;
  decltype(&SQLGetFunctions) FSQLGetFunctions = nullptr;
  decltype(&SQLMoreResults) FSQLMoreResults = nullptr;
  decltype(&SQLNumParams) FSQLNumParams = nullptr;
  decltype(&SQLNumResultCols) FSQLNumResultCols = nullptr;
  decltype(&SQLParamData) FSQLParamData = nullptr;
  decltype(&SQLPutData) FSQLPutData = nullptr;
  decltype(&SQLRowCount) FSQLRowCount = nullptr;
  decltype(&SQLSetDescRec) FSQLSetDescRec = nullptr;
  decltype(&SQLSetEnvAttr) FSQLSetEnvAttr = nullptr;
  decltype(&SQLSetPos) FSQLSetPos = nullptr;

  // Typed views of SQLColAttributeW and SQLGetInfoW (the same addresses): for text attributes and
  // for numeric ones, so that callers pass buffers of the attribute's own type.
  using TColAttributeString = SQLRETURN (*)(SQLHSTMT, SQLUSMALLINT, SQLUSMALLINT, SQLWCHAR*, SQLSMALLINT,
                                            SQLSMALLINT*, SQLLEN*);
  using TColAttributeInt = SQLRETURN (*)(SQLHSTMT, SQLUSMALLINT, SQLUSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT*,
                                         SQLLEN*);
  using TGetInfoString = SQLRETURN (*)(SQLHDBC, SQLUSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLSMALLINT*);
  using TGetInfoSmallint = SQLRETURN (*)(SQLHDBC, SQLUSMALLINT, SQLUSMALLINT*, SQLSMALLINT, SQLSMALLINT*);
  using TGetInfoInt = SQLRETURN (*)(SQLHDBC, SQLUSMALLINT, SQLUINTEGER*, SQLSMALLINT, SQLSMALLINT*);
  using TGetInfoSQLLen = SQLRETURN (*)(SQLHDBC, SQLUSMALLINT, SQLULEN*, SQLSMALLINT, SQLSMALLINT*);
  TColAttributeString FSQLColAttributeString = nullptr;
  TColAttributeInt FSQLColAttributeInt = nullptr;
  TGetInfoString FSQLGetInfoString = nullptr;
  TGetInfoSmallint FSQLGetInfoSmallint = nullptr;
  TGetInfoInt FSQLGetInfoInt = nullptr;
  TGetInfoSQLLen FSQLGetInfoSQLLen = nullptr;
};

class TODBCTracer;

// The process's binding of the driver manager. Drivers get it with Allocate and give it back with
// Release; every handle object keeps a pointer to it and calls the ODBC API through its entries.
class TODBCLib : public TQXLibrary, public TODBCEntries {
  QX_CLASS(TODBCLib, TQXLibrary)
 public:
  // AOwningObj: the object errors of loading are reported for, and the sender of trace events.
  explicit TODBCLib(TObject* AOwningObj);
  // Ends tracing for every client (joining the tracer) and unloads.
  ~TODBCLib() override;

  // Under the unit lock, one use more; the first use creates the binding with AOwningObj and
  // loads it. A failed load frees the binding and gives the use back before the error (314, 315)
  // reaches the caller, so the next Allocate tries again. AHome and ALib: the driver definition's
  // VendorHome and VendorLib, either may be empty.
  static TODBCLib* Allocate(const String& AHome, const String& ALib, TObject* AOwningObj);
  // Under the unit lock, one use less when ALib is the process's binding; the last use frees it
  // (outside the lock, so its tracer can end). Any other object is ignored.
  static void Release(TODBCLib* ALib);
  // The process's binding, or null (for tests and the design-time driver list).
  static TODBCLib* Instance();

  // Loads ALib (else libodbc.so.2), from the folder AHome when one is given and the name has no
  // folder of its own, else the system's way; then the installer library (beside the driver
  // manager when it is there, else the system's) and the entries. Error 314 when the driver
  // manager does not load, 315 naming every missing entry (wide ones with their "W"; the
  // installer's also when the installer library did not load); nothing stays loaded after a
  // failure.
  void Load(const String& AHome, const String& ALib);
  // Frees the driver manager and the installer library; every entry is null again.
  void Unload() override;

  // Under the unit lock: AClient asks for the driver manager's tracing, reported to AMonitor. The
  // first client starts the tracer (later ones share it and its monitor); a tracer whose FIFO
  // cannot be made reports "ODBC tracer failed: ..." to AMonitor and tracing stays off.
  void ActivateTracing(IQXMoniClient* AMonitor, TObject* AClient);
  // AClient (null: every client) no longer asks for tracing. After the last one, tracing is
  // switched off and the tracer ended (and joined, outside the lock).
  void DeactivateTracing(TObject* AClient);

  // AValue as a value of an ODBC connection string: braced when it contains one of
  // "[]{}(),;?*=!@", a quote, or blanks around it, with every "}" inside doubled (the only escape
  // inside braces); else unchanged.
  static String DecorateKeyValue(const String& AValue);

  // The driver manager's tracing switch and trace file (SQL_ATTR_TRACE, SQL_ATTR_TRACEFILE on no
  // handle; results unchecked).
  bool GetTRACE();
  void SetTRACE(bool AValue);
  String GetTRACEFILE();
  void SetTRACEFILE(const String& AValue);
  // True while the driver manager's tracing is on and feeds the tracer.
  bool GetTracing() const { return FTracing; }
  // The monitor the tracer reports to while tracing is on, else null (under the unit lock): the
  // handle objects send their own call events there.
  IPtr<IQXMoniClient> GetTraceMonitor();
  HMODULE GethCPLib() const { return FhCPLib; }

 protected:
  void LoadLibrary(const TQXStringArray& ADLLNames, bool ARaiseExcept) override;
  void LoadEntries() override;

 private:
  friend class TODBCTracer;
  template <class F>
  void Bind(F& AEntry, const String& AName) {
    AEntry = reinterpret_cast<F>(GetProc(AName, true));
  }
  void BindInstaller(void*& AEntry, const String& AName);
  void ReadVersion();
  // The tracer whose monitor stopped tracing is about to close its FIFO: unless it was already
  // taken off the binding, tracing is switched off here. Takes the unit lock; the tracer keeps
  // draining its FIFO meanwhile.
  void TracerStopping(TODBCTracer* ATracer);
  // TRACE off when this binding switched it on. Under the unit lock.
  void StopTraceOutput();

  std::unique_ptr<TODBCTracer> FTracer;
  std::vector<TObject*> FTraceClients;
  std::atomic<bool> FTracing{false};
  IPtr<IQXMoniClient> FTraceMonitor;  // guarded by the unit lock
  HMODULE FhCPLib = nullptr;
};

// ---------------------------------------------------------------------------------------------
// The trace reader

// Cuts the trace bytes as they come into whole lines: what ends in a line feed goes out, the rest
// waits for the next bytes, or for Flush when the writer went idle.
class TODBCTraceChunker {
 public:
  // A line longer than this goes out in pieces (cut between UTF-8 sequences).
  static constexpr size_t C_MaxCarry = 1 << 20;

  // Takes ASize more bytes; answers those up to and with the last line feed among everything
  // carried so far (or, when the carried rest outgrew C_MaxCarry, all of it but an unfinished
  // UTF-8 sequence at its end), and carries the rest.
  AnsiString Add(const char* AData, size_t ASize);
  // The carried rest, without an unfinished UTF-8 sequence at its end unless AAll.
  AnsiString Flush(bool AAll);
  bool Empty() const { return FCarry.empty(); }

 private:
  AnsiString FCarry;
};

// The text a piece of trace output is reported with: leading line breaks skipped; from the word
// after a tab followed by "ENTER " (else "EXIT ") on, when there is one; else all of it. The bytes
// are UTF-8.
String ODBCTraceText(std::string_view ABytes);

// Reads the FIFO the driver manager writes its trace to and forwards it to the monitor client of
// the connection that started tracing: whole lines as vendor events (ekVendor, esProgress) with
// the binding's owning object as sender. Failures are reported as error events ("ODBC tracer
// failed: " and the system's message) and end the reader; they never raise. Owned and joined by
// its binding.
class TODBCTracer : public TThread {
  QX_CLASS(TODBCTracer, TThread)
 public:
  // The FIFO's name in its private folder.
  static constexpr const char16_t* C_PipeName = u"qxodbc";

  TODBCTracer(IQXMoniClient* AMonitor, TODBCLib* ALib);
  // Terminates and joins the thread; the FIFO is closed by then.
  ~TODBCTracer() override;

  // Makes the FIFO (before the driver manager is pointed at it). False after reporting a failure.
  bool Open();
  const String& GetPipePath() const { return FFifo.GetPath(); }
  // True once the reader ends on its own (its monitor stopped, or a failure).
  bool Ending() const { return FEnding; }

 protected:
  void Execute() override;

 private:
  // Reads what is waiting (after a short wait) and sends it when ASend, else drops it.
  bool Pump(bool ASend, char* ABuffer, size_t ASize);
  // Ends the FIFO once tracing is off: its name removed, the writers that still have it open
  // waited for (their bytes sent when ASend), then closed.
  void Close(bool ASend, char* ABuffer, size_t ASize);
  void Send(const AnsiString& ABytes);
  void ReportFailure();

  IPtr<IQXMoniClient> FMonitor;
  TODBCLib* FLib;
  TFifoReader FFifo;
  TODBCTraceChunker FChunks;
  std::atomic<bool> FEnding{false};
};

// ---------------------------------------------------------------------------------------------
// Errors and warnings

// The ODBC drivers the connection tells apart (from the driver's file name, sometimes with the
// database's name): the bridge and the drivers on it work around their habits by this kind.
QX_ENUM(TODBCDriverKind, dkOther, dkSQLSrv, dkSQLNC, dkFreeTDS, dkSQLSrvOther, dkDB2, dkMySQL, dkOracleOra,
        dkOracleMS, dkOracleOther, dkMSAccessJet, dkMSAccessACE, dkFirebird, dkInterbase, dkSQLAnywere, dkSQLite,
        dkPostgreSQL, dkAdvantage, dkNexus, dkSybaseASE, dkInformix, dkPWMicroFocus, dkDBF, dkSQLBase, dkElevateDB,
        dkDBISAM)

class TODBCHandle;
class TODBCConnection;
class EODBCNativeException;

// One diagnostic record: the base item (level = record number, error code = native error,
// message = the record as the exception shows it) with the record's SQLSTATE and the driver's
// own text.
class TQXODBCNativeError : public TQXDBError {
  QX_CLASS_META(TQXODBCNativeError, TQXDBError, TQXDBErrorClassOf)
 public:
  using TQXDBError::TQXDBError;

  // The base fields, and both own ones when ASource is an ODBC item too.
  void Assign(const TQXDBError& ASource) override;
  // The base keys, then "SQLState" and "DiagMessage".
  void LoadFromStorage(TQXStorage* AStorage) override;
  void SaveToStorage(TQXStorage* AStorage) const override;

  const String& GetSQLState() const { return FSQLState; }
  void SetSQLState(const String& AValue) { FSQLState = AValue; }
  const String& GetDiagMessage() const { return FDiagMessage; }
  void SetDiagMessage(const String& AValue) { FDiagMessage = AValue; }

 private:
  String FSQLState;
  String FDiagMessage;
};

// The metaclass of the ODBC exceptions: a class reference builds an exception of its own class
// from a handle's diagnostics, so a driver on ODBC puts its class into the connection's
// ExceptionClass and gets its AppendError run for every record.
class EODBCNativeExceptionClassInfo : public EQXExceptionClassInfo {
 public:
  using EQXExceptionClassInfo::EQXExceptionClassInfo;
  using EQXExceptionClassInfo::Create;
  virtual std::unique_ptr<EODBCNativeException> Create(SQLRETURN AStatus, TODBCHandle* AOwner) const = 0;
};
using EODBCNativeExceptionClass = const EODBCNativeExceptionClassInfo*;

template <class T>
class EODBCNativeExceptionClassOf : public TClassInfoOf<T, EODBCNativeExceptionClassInfo> {
 public:
  using TClassInfoOf<T, EODBCNativeExceptionClassInfo>::TClassInfoOf;
  EQXException* Create() const override { return new T(); }
  std::unique_ptr<EODBCNativeException> Create(SQLRETURN AStatus, TODBCHandle* AOwner) const override {
    auto result = std::make_unique<T>();
    result->Build(AStatus, AOwner);
    return result;
  }
};

// Declares an ODBC exception class: its metaclass, Clone and Raise.
#define QX_ODBCEXCEPTION_CLASS(E, Base) QX_EXCEPTION_CLASS_META(E, Base, ::Quonix::EODBCNativeExceptionClassOf)

// An ODBC failure, or the warnings a connection collected: code 1200, one TQXODBCNativeError per
// diagnostic record. Stored as "ODBCNativeException".
class EODBCNativeException : public EQXDBEngineException {
  QX_ODBCEXCEPTION_CLASS(EODBCNativeException, EQXDBEngineException)
 public:
  // Empty, with the message "[Quonix][Phys][ODBC]": to be built or loaded from storage.
  EODBCNativeException();

  TQXDBErrorClass GetErrorClass() const override { return TQXODBCNativeError::StaticClass(); }
  TQXODBCNativeError* GetODBCErrors(int AIndex) const { return static_cast<TQXODBCNativeError*>(GetErrors(AIndex)); }

  // Fills this exception from the diagnostic records of AOwner (or of the first of its owners
  // that holds a handle) for a call that answered AStatus: the message names the driver and the
  // status, then becomes the first record's text; one item per record through AppendError (so
  // the override of a driver's class runs); one item with the status's name when there is no
  // record. Nothing is read for SQL_SUCCESS. Never raises: the handles ignore errors meanwhile.
  void Build(SQLRETURN AStatus, TODBCHandle* AOwner);

  // Adds the item of record ARecNum. The kind, when AKind is ekOther, follows from the SQLSTATE
  // (KindOfState, with the driver kind of AHandle's connection); a statement's error without
  // ARowIndex gets the row of
  // its record counted from the first row of the whole parameter array. Drivers override it to
  // recognise their native codes and call this version.
  virtual TQXODBCNativeError* AppendError(TODBCHandle* AHandle, int ARecNum, const String& ASQLState,
                                          int ANativeError, const String& ADiagMessage,
                                          const String& AResultMessage, const String& ACommandText,
                                          const String& AObject, TQXCommandExceptionKind AKind, int ACmdOffset,
                                          int ARowIndex);
  using EQXDBEngineException::AppendError;

  // Item AIndex takes the kind AKind and the row ARowIndex; its ODBC fields stay.
  void ReplaceError(int AIndex, TQXCommandExceptionKind AKind, int ARowIndex);

  // "SQL_SUCCESS", "SQL_SUCCESS_WITH_INFO", ... for the ODBC return codes; empty for others.
  static String StatusName(SQLRETURN AStatus);
  // The kind an SQLSTATE gives: HY008 aborted; 08S01, 08S02, 08007, 08001, 08003, 08004 server
  // gone, and so are Informix's native -25580 and, from PostgreSQL's driver, the server's own
  // states of an ended session (08006, 57P01, 57P02, 57P03: the server sends them as it closes
  // the session, before the driver finds the connection lost); 07001, 07002 invalid parameters.
  static TQXCommandExceptionKind KindOfState(const String& ASQLState, int ANativeError, TODBCDriverKind ADriverKind);
  // The loader registered with the storage manager: an empty exception, loaded.
  static TObject* StorageLoad(TQXStorage* AStorage);
};

// The layers of the wrapper's errors ("Phys", "ODBC").
const TQXStringArray& ODBCLayers();

// ---------------------------------------------------------------------------------------------
// Handles

// An ODBC handle and the object that answers for it. A handle the object allocated it also
// frees; one it was given (the constructors that take a handle) it leaves alone. Every status
// of an ODBC call goes through Check. One thread at a time uses a handle object.
class TODBCHandle : public TObject {
  QX_CLASS(TODBCHandle, TObject)
 public:
  ~TODBCHandle() override;
  TODBCHandle(const TODBCHandle&) = delete;
  TODBCHandle& operator=(const TODBCHandle&) = delete;

  // Attribute access of the handle's kind; the base versions must never be called.
  virtual void GetNonStrAttribute(SQLINTEGER AAttr, SQLPOINTER ABuffer);
  virtual String GetStrAttribute(SQLINTEGER AAttr);
  // AValue is the value itself, a pointer, or (AIsString) a null-terminated UTF-16 text.
  virtual void SetAttribute(SQLINTEGER AAttr, SQLPOINTER AValue, bool AIsString);
  virtual void SetPtrAttribute(SQLINTEGER AAttr, SQLPOINTER APointer);
  // SQLAllocHandle of the handle's type under the owner's handle (none without an owner).
  virtual void AllocHandle();
  // A statement of a parameter array: true, and the shift of its parameter buffer (the array row
  // its row 1 is), so that an error's row counts from the first row of the whole array. The
  // statement classes answer it; other handles answer false.
  virtual bool GetParamArrayShift(int& AShift) const;

  // SQLFreeHandle (checked) when the handle is owned; then the handle is forgotten.
  void FreeHandle();
  // Nothing for SQL_SUCCESS or while errors are ignored; otherwise ProcessError.
  void Check(SQLRETURN AStatus) {
    if (AStatus != SQL_SUCCESS && !FIgnoreErrors) ProcessError(AStatus);
  }
  // Raises the failure of AStatus, or collects its warnings on the connection: a warning is
  // raised where a database is known to report failures as warnings (SQL Server severity 11 and
  // up or a batch ending in 3621 unless it starts with 3604; DB2's -803 alone; an Informix state
  // outside the classes 01 and IM), else merged into the connection's Info; on a handle without
  // a connection it is dropped. Errors (SQL_ERROR, SQL_INVALID_HANDLE, SQL_NO_DATA,
  // SQL_NEED_DATA, SQL_STILL_EXECUTING) raise, their server output moved to Info first. Other
  // status values are ignored.
  void ProcessError(SQLRETURN AStatus);
  // Moves the server-output items of AException into AConnection's Info, in their order.
  static void FilterServerOuput(TODBCConnection* AConnection, EQXDBEngineException* AException);
  // Whether a collected warning is raised instead (the rules above). AStatementSeverity: the
  // SQL Server severity of a statement's first record, 0 when none.
  static bool WarningRaises(const TODBCConnection& AConnection, const EODBCNativeException& AWarning,
                            int AStatementSeverity);

  // The connection this handle belongs to (itself for a connection), or null.
  TODBCConnection* GetConnection();
  // True when the binding traces and its tracer has a monitor.
  virtual bool GetTracing() const;
  // An event to the tracer's monitor, sent for the owning object, while tracing.
  void Trace(TQXMoniEventKind AKind, TQXMoniEventStep AStep, const String& AMsg, TVarRecList AArgs);
  // A vendor call (ekVendor, esProgress) while tracing.
  void Trace(const String& AMsg, TVarRecList AArgs) {
    Trace(TQXMoniEventKind::ekVendor, TQXMoniEventStep::esProgress, AMsg, AArgs);
  }

  SQLHANDLE GetHandle() const { return FHandle; }
  SQLSMALLINT GetHandleType() const { return FHandleType; }
  bool GetOwnHandle() const { return FOwnHandle; }
  TODBCLib* GetLib() const { return FODBCLib; }
  TODBCHandle* GetOwner() const { return FOwner; }
  TObject* GetOwningObj() const { return FOwningObj; }
  bool GetIgnoreErrors() const { return FIgnoreErrors; }
  void SetIgnoreErrors(bool AValue) { FIgnoreErrors = AValue; }

  // Typed attributes. Each getter reads the attribute into a value of its type (sized as the
  // ODBC headers declare it: SQLLEN, SQLULEN and pointers are 8 bytes here); the setters pass the
  // value itself, or the pointer to the caller's storage (which must outlive its use).
  String GetCharAttribute(SQLINTEGER AAttr) { return GetStrAttribute(AAttr); }
  SQLINTEGER GetIntAttribute(SQLINTEGER AAttr) { return GetValue<SQLINTEGER>(AAttr); }
  SQLUINTEGER GetUIntAttribute(SQLINTEGER AAttr) { return GetValue<SQLUINTEGER>(AAttr); }
  SQLUSMALLINT GetUSmIntAttribute(SQLINTEGER AAttr) { return GetValue<SQLUSMALLINT>(AAttr); }
  SQLLEN GetSQLLenAttribute(SQLINTEGER AAttr) { return GetValue<SQLLEN>(AAttr); }
  SQLULEN GetSQLULenAttribute(SQLINTEGER AAttr) { return GetValue<SQLULEN>(AAttr); }
  SQLPOINTER GetPtrAttribute(SQLINTEGER AAttr) { return GetValue<SQLPOINTER>(AAttr); }
  SQLPOINTER* GetPSQLPAttribute(SQLINTEGER AAttr) { return GetValue<SQLPOINTER*>(AAttr); }
  SQLUINTEGER* GetPUIntAttribute(SQLINTEGER AAttr) { return GetValue<SQLUINTEGER*>(AAttr); }
  SQLUSMALLINT* GetPUSmIntAttribute(SQLINTEGER AAttr) { return GetValue<SQLUSMALLINT*>(AAttr); }
  SQLULEN* GetPSQLULenAttribute(SQLINTEGER AAttr) { return GetValue<SQLULEN*>(AAttr); }
  void SetCharAttribute(SQLINTEGER AAttr, const String& AValue) {
    SetAttribute(AAttr, const_cast<char16_t*>(AValue.c_str()), true);
  }
  void SetIntAttribute(SQLINTEGER AAttr, SQLINTEGER AValue) { SetValue(AAttr, static_cast<intptr_t>(AValue)); }
  void SetUIntAttribute(SQLINTEGER AAttr, SQLUINTEGER AValue) { SetValue(AAttr, static_cast<intptr_t>(AValue)); }
  void SetUSmIntAttribute(SQLINTEGER AAttr, SQLUSMALLINT AValue) { SetValue(AAttr, static_cast<intptr_t>(AValue)); }
  void SetSQLLenAttribute(SQLINTEGER AAttr, SQLLEN AValue) { SetValue(AAttr, static_cast<intptr_t>(AValue)); }
  void SetSQLULenAttribute(SQLINTEGER AAttr, SQLULEN AValue) { SetValue(AAttr, static_cast<intptr_t>(AValue)); }
  void SetPUIntAttribute(SQLINTEGER AAttr, SQLUINTEGER* AValue) { SetAttribute(AAttr, AValue, false); }
  void SetPUSmIntAttribute(SQLINTEGER AAttr, SQLUSMALLINT* AValue) { SetAttribute(AAttr, AValue, false); }
  void SetPSQLULenAttribute(SQLINTEGER AAttr, SQLULEN* AValue) { SetAttribute(AAttr, AValue, false); }

  // SQL Server's severity field of a diagnostic record.
  static constexpr SQLSMALLINT C_SS_DIAG_SEVERITY = -1151;

 protected:
  // AHandle null: the object allocates its handle (AllocHandle, called by the derived class) and
  // frees it; else it wraps AHandle and never frees it.
  TODBCHandle(TODBCLib* ALib, TODBCHandle* AOwner, TObject* AOwningObj, SQLSMALLINT AHandleType,
              SQLHANDLE AHandle = SQL_NULL_HANDLE);

  SQLHANDLE FHandle = SQL_NULL_HANDLE;
  SQLSMALLINT FHandleType;
  bool FOwnHandle;
  TODBCLib* FODBCLib;
  TODBCHandle* FOwner;
  TObject* FOwningObj;
  bool FIgnoreErrors = false;

 private:
  // Read into room for the widest value: a driver that writes an SQLULEN where ODBC says
  // SQLUINTEGER overwrites nothing.
  template <class T>
  T GetValue(SQLINTEGER AAttr) {
    union {
      T FValue;
      unsigned char FRoom[16];
    } buffer{};
    GetNonStrAttribute(AAttr, &buffer);
    return buffer.FValue;
  }
  void SetValue(SQLINTEGER AAttr, intptr_t AValue) {
    SetAttribute(AAttr, reinterpret_cast<SQLPOINTER>(AValue), false);
  }
};

// Sets a handle's ignore-errors flag for the scope and puts its old value back.
class TIgnoringErrors {
 public:
  explicit TIgnoringErrors(TODBCHandle* AHandle) : FHandle(AHandle), FSaved(AHandle->GetIgnoreErrors()) {
    FHandle->SetIgnoreErrors(true);
  }
  ~TIgnoringErrors() { FHandle->SetIgnoreErrors(FSaved); }
  TIgnoringErrors(const TIgnoringErrors&) = delete;
  TIgnoringErrors& operator=(const TIgnoringErrors&) = delete;

 private:
  TODBCHandle* FHandle;
  bool FSaved;
};

// The environment handle, set to ODBC 3 behaviour: the drivers and the data sources of the
// driver manager.
class TODBCEnvironment : public TODBCHandle {
  QX_CLASS(TODBCEnvironment, TODBCHandle)
 public:
  // Allocates the handle and sets SQL_ATTR_ODBC_VERSION to SQL_OV_ODBC3.
  TODBCEnvironment(TODBCLib* ALib, TObject* AOwningObj);
  // Wraps an environment handle made elsewhere. Destruction frees an owned handle and never
  // raises.
  TODBCEnvironment(TODBCLib* ALib, SQLHENV AHandle, TObject* AOwningObj);

  void GetNonStrAttribute(SQLINTEGER AAttr, SQLPOINTER ABuffer) override;
  // Error 303: environments have no text attributes.
  String GetStrAttribute(SQLINTEGER AAttr) override;
  void SetAttribute(SQLINTEGER AAttr, SQLPOINTER AValue, bool AIsString) override;

  // One step through the driver manager's drivers: the description and the attributes (pairs
  // "key=value", each ended by a null character). False after the last.
  bool DriverFirst(String& ADriverDesc, String& ADriverAttr);
  bool DriverNext(String& ADriverDesc, String& ADriverAttr);
  // The same through the data sources: the name and the description.
  bool DSNFirst(String& AServerName, String& ADescription);
  bool DSNNext(String& AServerName, String& ADescription);

  SQLUINTEGER GetCONNECTION_POOLING() { return GetUIntAttribute(SQL_ATTR_CONNECTION_POOLING); }
  void SetCONNECTION_POOLING(SQLUINTEGER AValue) { SetUIntAttribute(SQL_ATTR_CONNECTION_POOLING, AValue); }
  SQLUINTEGER GetCP_MATCH() { return GetUIntAttribute(SQL_ATTR_CP_MATCH); }
  void SetCP_MATCH(SQLUINTEGER AValue) { SetUIntAttribute(SQL_ATTR_CP_MATCH, AValue); }
  SQLINTEGER GetODBC_VERSION() { return GetIntAttribute(SQL_ATTR_ODBC_VERSION); }
  void SetODBC_VERSION(SQLINTEGER AValue) { SetIntAttribute(SQL_ATTR_ODBC_VERSION, AValue); }
  SQLINTEGER GetOUTPUT_NTS() { return GetIntAttribute(SQL_ATTR_OUTPUT_NTS); }
  void SetOUTPUT_NTS(SQLINTEGER AValue) { SetIntAttribute(SQL_ATTR_OUTPUT_NTS, AValue); }

 private:
  bool Drivers(SQLUSMALLINT ADirection, String& ADriverDesc, String& ADriverAttr);
  bool DataSources(SQLUSMALLINT ADirection, String& AServerName, String& ADescription);
};

// Lets the bridge cap the buffer sizes of a C data type's values.
using TODBCGetMaxSizesEvent =
    std::function<void(SQLSMALLINT AStrDataType, bool AFixedLen, SQLLEN& ACharSize, SQLLEN& AByteSize)>;

// A connection handle: connecting without a window, what the driver behind it is, its
// information and attributes, keywords, transactions and quoted names. Info gathers the warnings
// and server messages of the calls since the last statement operation began.
class TODBCConnection : public TODBCHandle {
  QX_CLASS(TODBCConnection, TODBCHandle)
 public:
  // AOwner, the environment, is required; the handle is allocated.
  TODBCConnection(TODBCEnvironment* AOwner, TObject* AOwningObj);
  // Wraps a connection handle made elsewhere.
  TODBCConnection(TODBCEnvironment* AOwner, SQLHDBC AHandle, TObject* AOwningObj);
  // Disconnects when connected and frees an owned handle; never raises.
  ~TODBCConnection() override;

  void GetNonStrAttribute(SQLINTEGER AAttr, SQLPOINTER ABuffer) override;
  String GetStrAttribute(SQLINTEGER AAttr) override;
  void SetAttribute(SQLINTEGER AAttr, SQLPOINTER AValue, bool AIsString) override;
  void SetPtrAttribute(SQLINTEGER AAttr, SQLPOINTER APointer) override;
  bool GetTracing() const override { return FTracing && TODBCHandle::GetTracing(); }

  // DriverConnect, prompting or not; answers the completed connection string.
  String Connect(const String& AConnString, bool AWithPrompt);
  // SQLDriverConnect with no window (traced with every secret value masked), then AfterConnect;
  // answers the completed connection string.
  String DriverConnect(const String& AConnString, SQLUSMALLINT ADriverCompletion);
  void Disconnect();

  SQLUSMALLINT GetFunctions(SQLUSMALLINT AFuncID);
  // SQLGetInfo, checked. A text is cut to the buffer when the driver answers a longer one.
  void GetInfo(SQLUSMALLINT AInfo, String& AValue);
  void GetInfo(SQLUSMALLINT AInfo, SQLUINTEGER& AValue);
  void GetInfo(SQLUSMALLINT AInfo, SQLUSMALLINT& AValue);
  // The unchecked text form: AValue is the buffer (lengthened to 1024 characters when shorter, so
  // a longer AValue asks for a larger buffer); answers the status.
  SQLRETURN GetInfoBase(SQLUSMALLINT AInfo, String& AValue);
  String GetInfoOptionStr(SQLUSMALLINT AInfo);
  SQLUSMALLINT GetInfoOptionSmInt(SQLUSMALLINT AInfo);
  SQLUINTEGER GetInfoOptionUInt(SQLUSMALLINT AInfo);
  SQLULEN GetInfoOptionSQLLen(SQLUSMALLINT AInfo);
  // The reserved words of ODBC 3 followed by the driver's (only the former for Informix), with
  // Access's own words once on an Access connection; comma-separated.
  String GetKeywords();
  // The built-in list alone, ending with a comma.
  static const String& ODBCKeywords();

  void StartTransaction();
  void Commit() { EndTran(SQL_COMMIT); }
  void Rollback() { EndTran(SQL_ROLLBACK); }
  SQLUINTEGER GetIsolation();
  void SetIsolation(SQLUINTEGER AValue);
  // ACat, ASch (either may be empty) and AObj as one quoted name, with the catalog where and
  // when the driver allows it in statements; a quote character inside a name is doubled.
  String EncodeName(const String& ACat, const String& ASch, const String& AObj);

  // The driver kind of a driver file name and the database's name, both upper-cased.
  static TODBCDriverKind DriverKindOf(const String& ADriverName, const String& ADbmsName);
  static TQXRDBMSKind RdbmsKindOf(TODBCDriverKind ADriverKind);

  // Frees Info, and the server output posted for it and not yet taken in.
  void ClearInfo();
  // Info, with the server output posted so far taken in.
  EODBCNativeException* GetInfo();
  // Makes an empty Info (status 0) when there is none, and answers it.
  EODBCNativeException* CheckInfo();
  // Info from now on is AValue merged after what Info held.
  void CollectInfo(std::unique_ptr<EODBCNativeException> AValue);
  // Server output that a driver hands over outside the connection's own calls (its message
  // callback, possibly on a thread of its own): any thread, never waits for the connection. It
  // joins Info, as an item of kind ekServerOutput (the next record number, native code ACode,
  // AText as message and driver message, command offset 0, no row), when the connection's own
  // thread next reads or extends Info.
  void PostServerOutput(int ACode, const String& AText);

  // Connection attributes.
  SQLUINTEGER GetACCESS_MODE() { return GetUIntAttribute(SQL_ATTR_ACCESS_MODE); }
  void SetACCESS_MODE(SQLUINTEGER AValue) { SetUIntAttribute(SQL_ATTR_ACCESS_MODE, AValue); }
  SQLUINTEGER GetAUTOCOMMIT() { return GetUIntAttribute(SQL_ATTR_AUTOCOMMIT); }
  void SetAUTOCOMMIT(SQLUINTEGER AValue) { SetUIntAttribute(SQL_ATTR_AUTOCOMMIT, AValue); }
  SQLINTEGER GetCONCURRENCY() { return GetIntAttribute(SQL_ATTR_CONCURRENCY); }
  void SetCONCURRENCY(SQLINTEGER AValue) { SetIntAttribute(SQL_ATTR_CONCURRENCY, AValue); }
  String GetCURRENT_CATALOG() { return GetCharAttribute(SQL_ATTR_CURRENT_CATALOG); }
  void SetCURRENT_CATALOG(const String& AValue) { SetCharAttribute(SQL_ATTR_CURRENT_CATALOG, AValue); }
  SQLINTEGER GetCURSOR_TYPE() { return GetIntAttribute(SQL_ATTR_CURSOR_TYPE); }
  void SetCURSOR_TYPE(SQLINTEGER AValue) { SetIntAttribute(SQL_ATTR_CURSOR_TYPE, AValue); }
  SQLUINTEGER GetLOGIN_TIMEOUT() { return GetUIntAttribute(SQL_ATTR_LOGIN_TIMEOUT); }
  void SetLOGIN_TIMEOUT(SQLUINTEGER AValue) { SetUIntAttribute(SQL_ATTR_LOGIN_TIMEOUT, AValue); }
  SQLUINTEGER GetTXN_ISOLATION() { return GetIsolation(); }
  void SetTXN_ISOLATION(SQLUINTEGER AValue) { SetIsolation(AValue); }
  SQLUINTEGER GetSS_PRESERVE_CURSORS() { return GetUIntAttribute(C_SS_PRESERVE_CURSORS); }
  void SetSS_PRESERVE_CURSORS(SQLUINTEGER AValue) { SetUIntAttribute(C_SS_PRESERVE_CURSORS, AValue); }
  String GetSS_OLDPWD() { return GetCharAttribute(C_SS_OLDPWD); }
  void SetSS_OLDPWD(const String& AValue) { SetCharAttribute(C_SS_OLDPWD, AValue); }
  SQLPOINTER GetREGISTER_MESSAGE_CALLBACK() { return GetPtrAttribute(C_REGISTER_MESSAGE_CALLBACK); }
  void SetREGISTER_MESSAGE_CALLBACK(SQLPOINTER AValue) { SetPtrAttribute(C_REGISTER_MESSAGE_CALLBACK, AValue); }
  SQLUSMALLINT GetLONGDATA_COMPAT() { return GetUSmIntAttribute(C_LONGDATA_COMPAT); }
  void SetLONGDATA_COMPAT(SQLUSMALLINT AValue) { SetUSmIntAttribute(C_LONGDATA_COMPAT, AValue); }
  SQLUSMALLINT GetMAPCHAR() { return GetUSmIntAttribute(C_MAPCHAR); }
  void SetMAPCHAR(SQLUSMALLINT AValue) { SetUSmIntAttribute(C_MAPCHAR, AValue); }
  SQLUINTEGER GetUSE_TRUSTED_CONTEXT() { return GetUIntAttribute(C_USE_TRUSTED_CONTEXT); }
  void SetUSE_TRUSTED_CONTEXT(SQLUINTEGER AValue) { SetUIntAttribute(C_USE_TRUSTED_CONTEXT, AValue); }
  SQLUINTEGER GetINFX_LO_AUTOMATIC() { return GetUIntAttribute(C_INFX_LO_AUTOMATIC); }
  void SetINFX_LO_AUTOMATIC(SQLUINTEGER AValue) { SetUIntAttribute(C_INFX_LO_AUTOMATIC, AValue); }
  SQLUINTEGER GetINFX_ODBC_TYPES_ONLY() { return GetUIntAttribute(C_INFX_ODBC_TYPES_ONLY); }
  void SetINFX_ODBC_TYPES_ONLY(SQLUINTEGER AValue) { SetUIntAttribute(C_INFX_ODBC_TYPES_ONLY, AValue); }
  SQLUINTEGER GetINFX_DEFAULT_UDT_FETCH_TYPE() { return GetUIntAttribute(C_INFX_DEFAULT_UDT_FETCH_TYPE); }
  void SetINFX_DEFAULT_UDT_FETCH_TYPE(SQLUINTEGER AValue) { SetUIntAttribute(C_INFX_DEFAULT_UDT_FETCH_TYPE, AValue); }

  // Information about the driver and the database.
  SQLUINTEGER GetCATALOG_USAGE() { return GetInfoOptionUInt(SQL_CATALOG_USAGE); }
  String GetCATALOG_NAME_SEPARATOR() { return GetInfoOptionStr(SQL_CATALOG_NAME_SEPARATOR); }
  SQLUSMALLINT GetCATALOG_LOCATION() { return GetInfoOptionSmInt(SQL_CATALOG_LOCATION); }
  String GetCATALOG_TERM() { return GetInfoOptionStr(SQL_CATALOG_TERM); }
  SQLULEN GetDRIVER_HENV() { return GetInfoOptionSQLLen(SQL_DRIVER_HENV); }
  SQLUSMALLINT GetFILE_USAGE() { return GetInfoOptionSmInt(SQL_FILE_USAGE); }
  SQLUINTEGER GetGETDATA_EXTENSIONS() { return GetInfoOptionUInt(SQL_GETDATA_EXTENSIONS); }
  SQLUSMALLINT GetIDENTIFIER_CASE() { return GetInfoOptionSmInt(SQL_IDENTIFIER_CASE); }
  String GetIDENTIFIER_QUOTE_CHAR() { return GetInfoOptionStr(SQL_IDENTIFIER_QUOTE_CHAR); }
  SQLUSMALLINT GetQUOTED_IDENTIFIER_CASE() { return GetInfoOptionSmInt(SQL_QUOTED_IDENTIFIER_CASE); }
  SQLUSMALLINT GetMAX_CATALOG_NAME_LEN() { return GetInfoOptionSmInt(SQL_MAX_CATALOG_NAME_LEN); }
  SQLUSMALLINT GetMAX_SCHEMA_NAME_LEN() { return GetInfoOptionSmInt(SQL_MAX_SCHEMA_NAME_LEN); }
  SQLUSMALLINT GetMAX_TABLE_NAME_LEN() { return GetInfoOptionSmInt(SQL_MAX_TABLE_NAME_LEN); }
  SQLUSMALLINT GetMAX_COLUMN_NAME_LEN() const { return FMaxColumnNameLen; }
  SQLUSMALLINT GetMAX_CONCURRENT_ACTIVITIES() { return GetInfoOptionSmInt(SQL_MAX_CONCURRENT_ACTIVITIES); }
  SQLUSMALLINT GetMAX_IDENTIFIER_LEN() { return GetInfoOptionSmInt(SQL_MAX_IDENTIFIER_LEN); }
  SQLUSMALLINT GetMAX_ROW_SIZE() { return GetInfoOptionSmInt(SQL_MAX_ROW_SIZE); }
  String GetMULTIPLE_ACTIVE_TXN() { return GetInfoOptionStr(SQL_MULTIPLE_ACTIVE_TXN); }
  SQLUINTEGER GetSCHEMA_USAGE() { return GetInfoOptionUInt(SQL_SCHEMA_USAGE); }
  SQLUSMALLINT GetTXN_CAPABLE() { return GetInfoOptionSmInt(SQL_TXN_CAPABLE); }
  SQLUINTEGER GetTXN_ISOLATION_OPTION() { return GetInfoOptionUInt(SQL_TXN_ISOLATION_OPTION); }
  String GetDM_VER() { return GetInfoOptionStr(SQL_DM_VER); }
  String GetDM_ODBC_VER() { return GetInfoOptionStr(SQL_ODBC_VER); }
  String GetDBMS_NAME() { return GetInfoOptionStr(SQL_DBMS_NAME); }
  String GetDBMS_VER() { return GetInfoOptionStr(SQL_DBMS_VER); }
  String GetDRIVER_NAME() { return GetInfoOptionStr(SQL_DRIVER_NAME); }
  String GetDRIVER_VER() { return GetInfoOptionStr(SQL_DRIVER_VER); }
  String GetDRIVER_ODBC_VER() { return GetInfoOptionStr(SQL_DRIVER_ODBC_VER); }
  SQLUINTEGER GetINTERFACE_CONFORMANCE() { return GetInfoOptionUInt(SQL_ODBC_INTERFACE_CONFORMANCE); }
  SQLUINTEGER GetAPI_CONFORMANCE() { return GetInfoOptionSmInt(SQL_ODBC_API_CONFORMANCE); }
  SQLUINTEGER GetPARAM_ARRAY_ROW_COUNTS() { return GetInfoOptionUInt(SQL_PARAM_ARRAY_ROW_COUNTS); }
  SQLUINTEGER GetPARAM_ARRAY_SELECTS() { return GetInfoOptionUInt(SQL_PARAM_ARRAY_SELECTS); }
  String GetKEYWORDS() { return GetKeywords(); }
  String GetUSER_NAME() { return GetInfoOptionStr(SQL_USER_NAME); }
  String GetDATABASE_NAME() { return GetInfoOptionStr(SQL_DATABASE_NAME); }
  SQLUSMALLINT GetCURSOR_COMMIT_BEHAVIOR() { return GetInfoOptionSmInt(SQL_CURSOR_COMMIT_BEHAVIOR); }
  SQLUSMALLINT GetCURSOR_ROLLBACK_BEHAVIOR() { return GetInfoOptionSmInt(SQL_CURSOR_ROLLBACK_BEHAVIOR); }
  SQLUSMALLINT GetNULL_COLLATION() { return GetInfoOptionSmInt(SQL_NULL_COLLATION); }

  TQXRDBMSKind GetRdbmsKind() const { return FRdbmsKind; }
  // The dialect a driver on ODBC chose for this connection (set after connecting).
  void SetRdbmsKind(TQXRDBMSKind AValue) { FRdbmsKind = AValue; }
  TODBCDriverKind GetDriverKind() const { return FDriverKind; }
  // SQL_DRIVER_VER and SQL_DRIVER_ODBC_VER as numbers (QXVerStr2Int).
  int64_t GetDriverVersion() const { return FDriverVersion; }
  int64_t GetDriverODBCVersion() const { return FDriverODBCVersion; }
  bool GetConnected() const { return FConnected; }
  const String& GetLastCommandText() const { return FLastCommandText; }
  void SetLastCommandText(const String& AValue) { FLastCommandText = AValue; }
  char GetDecimalSepPar() const { return FDecimalSepPar; }
  void SetDecimalSepPar(char AValue) { FDecimalSepPar = AValue; }
  char GetDecimalSepCol() const { return FDecimalSepCol; }
  void SetDecimalSepCol(char AValue) { FDecimalSepCol = AValue; }
  bool GetMSSQLVariantBinary() const { return FMSSQLVariantBinary; }
  void SetMSSQLVariantBinary(bool AValue) { FMSSQLVariantBinary = AValue; }
  // Whether this connection wants its calls traced (the binding must trace too).
  void SetTracing(bool AValue) { FTracing = AValue; }
  SQLPOINTER GetTransID() const { return FTransID; }
  void SetTransID(SQLPOINTER AValue) { FTransID = AValue; }
  EODBCNativeExceptionClass GetExceptionClass() const { return FExceptionClass; }
  void SetExceptionClass(EODBCNativeExceptionClass AValue) { FExceptionClass = AValue; }
  // Whether the driver reads a bound column with SQLGetData, also in a row of a block it
  // fetched (SQL_GD_BOUND and SQL_GD_BLOCK; MySQL's and MariaDB's claim the block and answer no
  // data after its first row): then a long column is bound with a bounded buffer and only the
  // values longer than it are read again. Asked once.
  bool GetReadsBoundColumns();
  const TODBCGetMaxSizesEvent& GetOnGetMaxSizes() const { return FOnGetMaxSizes; }
  void SetOnGetMaxSizes(TODBCGetMaxSizesEvent AValue) { FOnGetMaxSizes = std::move(AValue); }

  // The driver-specific attribute numbers.
  static constexpr SQLINTEGER C_SS_PRESERVE_CURSORS = 1204;
  static constexpr SQLINTEGER C_SS_OLDPWD = 1226;
  static constexpr SQLINTEGER C_SS_TXN_ISOLATION = 1227;
  static constexpr SQLINTEGER C_LONGDATA_COMPAT = 1253;
  static constexpr SQLINTEGER C_REGISTER_MESSAGE_CALLBACK = 1904;
  static constexpr SQLINTEGER C_INFX_DEFAULT_UDT_FETCH_TYPE = 2253;
  static constexpr SQLINTEGER C_INFX_ODBC_TYPES_ONLY = 2257;
  static constexpr SQLINTEGER C_INFX_LO_AUTOMATIC = 2262;
  static constexpr SQLINTEGER C_MAPCHAR = 2546;
  static constexpr SQLINTEGER C_USE_TRUSTED_CONTEXT = 2561;

 protected:
  // Reads the driver's and the database's names and sets the driver and database kinds, the
  // longest column name and the driver's versions.
  virtual void AfterConnect();

 private:
  void Init();
  void EndTran(SQLSMALLINT ACompletion);
  SQLINTEGER IsolationAttribute() const {
    return FDriverKind == TODBCDriverKind::dkSQLNC ? C_SS_TXN_ISOLATION : SQL_ATTR_TXN_ISOLATION;
  }

  // Moves the posted server output into Info, in the order it came.
  void TakePosted();

  std::unique_ptr<EODBCNativeException> FInfo;
  // Posted server output not yet in Info, under FPostedLock.
  std::mutex FPostedLock;
  std::vector<std::pair<int, String>> FPosted;
  TODBCGetMaxSizesEvent FOnGetMaxSizes;
  TQXRDBMSKind FRdbmsKind = TQXRDBMSKind::mkOther;
  TODBCDriverKind FDriverKind = TODBCDriverKind::dkOther;
  bool FConnected = false;
  char FDecimalSepPar = '.';
  char FDecimalSepCol = '.';
  String FLastCommandText;
  EODBCNativeExceptionClass FExceptionClass;
  SQLPOINTER FTransID = nullptr;
  SQLUSMALLINT FMaxColumnNameLen = 0;
  int64_t FDriverODBCVersion = 0;
  int64_t FDriverVersion = 0;
  bool FMSSQLVariantBinary = false;
  bool FTracing = false;
  int FReadsBoundColumns = -1;  // unknown
};

// ---------------------------------------------------------------------------------------------
// Variables, page buffers and value conversion (uQXPhysODBCWrapper_Variable.cpp)

class TODBCStatementBase;
class TODBCVariableList;
class TODBCPageBuffer;

// The column size that stands for "no limit".
inline constexpr SQLLEN C_ODBCUnlimited = 2147483647;
// The largest long value a variable takes in: a driver announcing more is refused, so no size
// arithmetic on it can wrap.
inline constexpr SQLLEN C_ODBCMaxLongValue = SQLLEN(1) << 40;

// SQL types a driver defines beyond the ODBC API, by number.
inline constexpr SQLSMALLINT C_SQL_GRAPHIC = -95;
inline constexpr SQLSMALLINT C_SQL_VARGRAPHIC = -96;
inline constexpr SQLSMALLINT C_SQL_LONGVARGRAPHIC = -97;
inline constexpr SQLSMALLINT C_SQL_BLOB = -98;
inline constexpr SQLSMALLINT C_SQL_CLOB = -99;
inline constexpr SQLSMALLINT C_SQL_DBCLOB = -350;
inline constexpr SQLSMALLINT C_SQL_XML = -370;
inline constexpr SQLSMALLINT C_SQL_LONGLOB1 = -102;
inline constexpr SQLSMALLINT C_SQL_LONGLOB2 = -103;
inline constexpr SQLSMALLINT C_SQL_INFX_BIGINT = -114;
inline constexpr SQLSMALLINT C_SQL_CURSOR = -403;

// One result column or parameter of a statement: its ODBC SQL and C types and sizes, whether its
// value is bound, fetched late or kept as long data (a block of its own per row, whose pointer
// the row's slot holds), and the conversions between the C representations and the library's
// value formats. Sizes are SQLLEN; an indicator is an SQLLEN, a long-data slot a pointer.
class TODBCVariable : public TObject {
  QX_CLASS(TODBCVariable, TObject)
 public:
  ~TODBCVariable() override = default;

  virtual void InternalBind() = 0;
  virtual char GetDecimalSeparator() const = 0;

  void SetCDataType(SQLSMALLINT AValue);
  void SetSQLDataType(SQLSMALLINT AValue);
  void SetColumnSize(SQLLEN AValue);
  void SetDataSize(SQLLEN AValue);
  void SetScale(SQLSMALLINT AValue) { FScale = AValue; }
  void SetPosition(SQLSMALLINT AValue) { FPosition = AValue; }
  void SetName(const String& AValue) { FName = AValue; }
  void SetDumpLabel(const String& AValue) { FDumpLabel = AValue; }
  void SetForceLateBinding(bool AValue);
  // An input value of a long type held in the variable's own buffer, sized by the column size,
  // instead of sent at execution: an array of such values then goes to the driver in one
  // execution.
  void SetInlineLong(bool AValue);
  bool GetInlineLong() const { return FInlineLong; }
  void SetMSAccBoolean(bool AValue) { FMSAccBoolean = AValue; }
  // A long column bound with a bounded buffer (its connection reads bound columns again): a value
  // longer than the buffer is read again whole (SetCutValue) and read from there.
  bool GetReadsCutValues() const { return FReadsCutValues; }
  // Row ARow's value read again, ABytes long (its content kept up to the smaller size; two bytes
  // more for a terminating null), in place of the buffer's part of it; answers it.
  void* ResizeCutValue(SQLLEN ARow, SQLLEN ABytes);
  // Forgets the values read again (the rows are fetched anew).
  void ClearCutValues();

  // Sizes, Currency, long data and late binding from the types and sizes (once per change).
  void UpdateFlags();
  void ResetFlagsUpdated() { FFlagsUpdated = true; }
  // Bytes of one value of the C type for AColumnSize; error 1202 for a C type not handled.
  SQLLEN CalcDataSize(SQLLEN AColumnSize);
  // UpdateFlags, then InternalBind; the list's buffer must be allocated.
  void Bind();

  // Row ARow's value: false for NULL (ASize 0, by reference a null pointer). AByRef gives the
  // pointer to the value in the buffer; else the value converted into ApData's memory (nothing
  // copied when ApData is null), ASize the size delivered.
  bool GetData(SQLLEN ARow, void*& ApData, SQLLEN& ASize, bool AByRef);
  // Writes row ARow's value: ApData null is NULL; ASize in bytes (characters for wide text) or
  // SQL_NTS. A text too long for a bound buffer raises 345.
  void SetData(SQLLEN ARow, const void* ApData, SQLLEN ASize);
  // Row 0 as text (character variables only).
  String GetAsString();

  // The row's long-data block grown or shrunk to AUnits characters or bytes (two bytes each for
  // wide text), its content kept; answers it.
  void* AllocLongData(SQLLEN ARow, SQLLEN AUnits);
  // The block in bytes; the content up to the smaller size is kept. A size beyond
  // C_ODBCMaxLongValue raises 1205.
  void* ResizeLongData(SQLLEN ARow, SQLLEN ABytes);
  void FreeLongData(SQLLEN ARow);
  // Bytes the row's long-data block holds room for (0 when it has none).
  SQLLEN LongDataCapacity(SQLLEN ARow);
  // The row's value (the block for long data) and indicator; GetDataPtr decodes the indicator.
  void GetDataInd(SQLLEN ARow, void*& ApData, SQLLEN*& ApInd);
  void GetDataPtr(SQLLEN ARow, void*& ApData, SQLLEN*& ApInd, SQLLEN& ASize);
  // The descriptor fields of NUMERIC and interval C types on the application descriptor the
  // statement attribute ADescAttr names.
  void SetBindAttributes(SQLINTEGER ADescAttr);

  String DumpValue(SQLLEN ARow);
  static String DumpCDataType(SQLSMALLINT AType);
  static String DumpParamType(SQLSMALLINT AType);
  String GetDumpLabel() const;

  SQLSMALLINT GetCDataType() const { return FCDataType; }
  SQLSMALLINT GetSQLDataType() const { return FSQLDataType; }
  SQLLEN GetColumnSize() const { return FColumnSize; }
  SQLSMALLINT GetScale() const { return FScale; }
  SQLLEN GetDataSize() const { return FDataSize; }
  SQLSMALLINT GetPosition() const { return FPosition; }
  const String& GetName() const { return FName; }
  SQLSMALLINT GetParamType() const { return FParamType; }
  bool GetLongData() const { return FLongData; }
  bool GetBinded() const { return FBinded; }
  bool GetFlagsUpdated() const { return FFlagsUpdated; }
  bool GetLateBinding() const { return FLateBinding; }
  bool GetIsParameter() const { return FIsParameter; }
  bool GetIsCurrency() const { return FIsCurrency; }
  bool GetMSSQLVariantBinary() const { return FMSSQLVariantBinary; }
  SQLSMALLINT GetCVariantSbType() const { return FCVariantSbType; }
  void SetCVariantSbType(SQLSMALLINT AValue) { FCVariantSbType = AValue; }
  TODBCVariableList* GetList() const { return FList; }
  TODBCStatementBase* GetStatement() const;
  TODBCConnection* GetConnection() const;
  // Row 0's value and indicator in the page buffer (moved while the buffer is shifted).
  void* GetLocalBuffer() const { return FLocalBuffer; }
  SQLLEN* GetLocalBufIndicator() const { return FLocalBufIndicator; }
  // Bytes a slot of this variable takes in the page buffer.
  SQLLEN SlotSize() const { return FLongData ? SQLLEN(sizeof(void*)) : FDataSize; }

 protected:
  TODBCVariable(SQLSMALLINT AParamType, bool AIsParameter);
  [[noreturn]] void Unsupported() const;
  [[noreturn]] void TooLong(SQLLEN AMax, SQLLEN AActual) const;
  TObject* OwningObj() const;

  SQLSMALLINT FCDataType = 0;
  SQLSMALLINT FSQLDataType = 0;
  SQLLEN FColumnSize = 0;
  SQLSMALLINT FScale = 0;
  SQLLEN FDataSize = -1;
  SQLSMALLINT FPosition = -1;
  String FName;
  SQLSMALLINT FParamType;
  void* FLocalBuffer = nullptr;
  SQLLEN* FLocalBufIndicator = nullptr;
  bool FLongData = false;
  bool FBinded = false;
  bool FFlagsUpdated = false;
  bool FForceLateBinding = false;
  bool FInlineLong = false;
  bool FLateBinding = false;
  bool FIsParameter;
  bool FIsCurrency = false;
  bool FMSAccBoolean = false;
  bool FMSSQLVariantBinary = false;
  bool FReadsCutValues = false;
  SQLSMALLINT FCVariantSbType = 0;
  TODBCVariableList* FList = nullptr;
  String FDumpLabel;
  // The values of FReadsCutValues read again, by row (empty: the buffer holds the value).
  std::vector<std::vector<char>> FCutValues;
  // The variable's index in its list (the column-wise buffer's arrays are in list order).
  int FListIndex = -1;

 private:
  friend class TODBCVariableList;
  friend class TODBCPageBuffer;
  friend class TODBCColWiseBuffer;
  friend class TODBCRowWiseBuffer;
  void SetCharData(SQLLEN ARow, const void* ApData, SQLLEN ASize, int AUnit);
  // The text rules of a read: AValue moves past a byte-order mark, ASize gets the characters.
  bool GetCharData(const char*& AValue, SQLLEN ABytes, void* ApData, SQLLEN& ASize, int AUnit);
};

// A result column: bound with SQLBindCol unless fetched late.
class TODBCColumn : public TODBCVariable {
  QX_CLASS(TODBCColumn, TODBCVariable)
 public:
  TODBCColumn() : TODBCVariable(SQL_RESULT_COL, false) {}
  void InternalBind() override;
  char GetDecimalSeparator() const override;
};

// A parameter: bound with SQLBindParameter; a long input parameter is sent at execution, its
// position as the token SQLParamData answers.
class TODBCParameter : public TODBCVariable {
  QX_CLASS(TODBCParameter, TODBCVariable)
 public:
  TODBCParameter() : TODBCVariable(SQL_PARAM_INPUT, true) {}
  void InternalBind() override;
  char GetDecimalSeparator() const override;
  // SQL_RESULT_COL is no parameter mode (EInvalidOperation).
  void SetParamType(SQLSMALLINT AValue);
};

class TODBCPageBuffer;
using TODBCPageBufferClass = std::unique_ptr<TODBCPageBuffer> (*)(TODBCVariableList*);

// The columns or the parameters of a statement, owned, and the page buffer holding a rowset or
// a parameter array of their values.
class TODBCVariableList : public TObject {
  QX_CLASS(TODBCVariableList, TObject)
 public:
  TODBCVariableList(TODBCStatementBase* AOwner, bool AParameters);
  ~TODBCVariableList() override;

  // Appends AVar (owned from now on); only parameters to a parameter list, only columns else.
  TODBCVariable* Add(std::unique_ptr<TODBCVariable> AVar);
  // Frees the buffer and every variable.
  void Clear();
  int Count() const { return static_cast<int>(FList.size()); }
  TODBCVariable* Items(int AIndex) const { return FList[static_cast<size_t>(AIndex)].get(); }
  // Allocates the buffer for ARowCount rows (unless it already is) and binds every variable.
  void Bind(TODBCPageBufferClass APageBufferClass, SQLULEN ARowCount, bool AFixedLenOnly);
  // Binds every variable; AFixedLenOnly skips the text and binary ones that are not input.
  void Rebind(bool AFixedLenOnly);
  void UpdateHasLateBindedVars();

  TODBCStatementBase* GetOwner() const { return FOwner; }
  bool GetParameters() const { return FParameters; }
  TODBCPageBuffer* GetBuffer() const { return FBuffer.get(); }
  bool GetHasLateBindedVars() const { return FHasLateBindedVars; }

 private:
  friend class TODBCPageBuffer;
  std::vector<std::unique_ptr<TODBCVariable>> FList;
  TODBCStatementBase* FOwner;
  bool FParameters;
  std::unique_ptr<TODBCPageBuffer> FBuffer;
  bool FHasLateBindedVars = false;
  bool FFixedLenOnly = false;
};

// The values of a rowset or a parameter array: one allocation per variable (column-wise) or one
// for all rows (row-wise), so that no row allocates; long values have blocks of their own.
class TODBCPageBuffer : public TObject {
  QX_CLASS(TODBCPageBuffer, TObject)
 public:
  // Becomes AVarList's buffer, one row.
  explicit TODBCPageBuffer(TODBCVariableList* AVarList);
  ~TODBCPageBuffer() override;

  virtual void SetStmtAttributes();
  virtual void AllocBuffers();
  virtual void FreeBuffers();
  // Row ARow's indicator and value slot of AVar (unshifted rows count from the buffer's start).
  virtual void GetDataPtr(const TODBCVariable* AVar, SQLLEN ARow, SQLLEN*& AInd, void*& AData) = 0;
  // Moves every variable's row-0 pointers ARows rows on (back for negative) and rebinds them.
  virtual void ShiftBuffersPtr(SQLLEN ARows);
  void UnShift() {
    if (FShifted != 0) ShiftBuffersPtr(-FShifted);
  }
  // Copies the bound variables' values and indicators of row AFrom into row ATo.
  void CopyBoundRow(SQLLEN AFrom, SQLLEN ATo);
  SQLUSMALLINT GetRowStatusArr(SQLULEN ARow) const { return FRowStatusArr[ARow]; }
  SQLUSMALLINT* GetRowStatusPtr() { return FRowStatusArr.data(); }
  virtual SQLLEN RowSize() const = 0;
  SQLLEN PageSize() const { return RowSize() * static_cast<SQLLEN>(FRowCount); }

  bool GetIsAllocated() const { return FIsAllocated; }
  SQLULEN GetRowCount() const { return FRowCount; }
  void SetRowCount(SQLULEN AValue);
  SQLULEN GetRowsProcessed() const { return FRowsProcessed; }
  void SetRowsProcessed(SQLULEN AValue) { FRowsProcessed = AValue; }
  SQLULEN* GetRowsProcessedPtr() { return &FRowsProcessed; }
  SQLLEN GetShifted() const { return FShifted; }
  TODBCVariableList* GetVariableList() const { return FVariableList; }

 protected:
  // Points every variable's row-0 pointers at the (shifted) row 0.
  void PointVariables();
  // Frees every long-data block.
  void FreeLongBlocks();

  bool FIsAllocated = false;
  SQLULEN FRowCount = 1;
  SQLULEN FRowsProcessed = 0;
  std::vector<SQLUSMALLINT> FRowStatusArr;
  TODBCVariableList* FVariableList;
  SQLLEN FShifted = 0;
};

// Column-wise: a value array and an indicator array per variable.
class TODBCColWiseBuffer : public TODBCPageBuffer {
  QX_CLASS(TODBCColWiseBuffer, TODBCPageBuffer)
 public:
  using TODBCPageBuffer::TODBCPageBuffer;
  ~TODBCColWiseBuffer() override;
  static std::unique_ptr<TODBCPageBuffer> Make(TODBCVariableList* AList);
  void SetStmtAttributes() override;
  void AllocBuffers() override;
  void FreeBuffers() override;
  void GetDataPtr(const TODBCVariable* AVar, SQLLEN ARow, SQLLEN*& AInd, void*& AData) override;
  SQLLEN RowSize() const override;

 private:
  struct TArrays {
    std::unique_ptr<unsigned char[]> FValues;
    std::unique_ptr<SQLLEN[]> FIndicators;
  };
  std::vector<TArrays> FArrays;  // in list order
};

// Row-wise: one block of rows; a row holds each variable's value (or long-data pointer) and
// then its indicator, each starting on an 8-byte boundary.
class TODBCRowWiseBuffer : public TODBCPageBuffer {
  QX_CLASS(TODBCRowWiseBuffer, TODBCPageBuffer)
 public:
  using TODBCPageBuffer::TODBCPageBuffer;
  ~TODBCRowWiseBuffer() override;
  static std::unique_ptr<TODBCPageBuffer> Make(TODBCVariableList* AList);
  void SetStmtAttributes() override;
  void AllocBuffers() override;
  void FreeBuffers() override;
  void GetDataPtr(const TODBCVariable* AVar, SQLLEN ARow, SQLLEN*& AInd, void*& AData) override;
  SQLLEN RowSize() const override { return FRowSize; }

 private:
  std::unique_ptr<unsigned char[]> FCommonBuffer;
  std::vector<SQLLEN> FOffsets;  // each variable's value offset in a row, in list order
  SQLLEN FRowSize = 0;
};

// One result column as SQLDescribeCol reports it, with the adjustments for the drivers' habits.
class TODBCSelectItem : public TObject {
  QX_CLASS(TODBCSelectItem, TObject)
 public:
  TODBCSelectItem(TODBCStatementBase* AStmt, SQLSMALLINT AColNum);

  SQLLEN GetIntAttr(SQLUSMALLINT AAttr);
  SQLSMALLINT GetSmallintAttr(SQLUSMALLINT AAttr);
  SQLLEN GetIntAttrSilent(SQLUSMALLINT AAttr);
  SQLSMALLINT GetSmallintAttrSilent(SQLUSMALLINT AAttr);
  String GetStrAttr(SQLUSMALLINT AAttr);
  bool IsFixedLen() const;
  SQLLEN GetROWVER();

  SQLLEN GetAUTO_UNIQUE_VALUE() { return GetIntAttr(SQL_DESC_AUTO_UNIQUE_VALUE); }
  SQLLEN GetFIXED_PREC_SCALE() { return GetIntAttr(SQL_DESC_FIXED_PREC_SCALE); }
  SQLLEN GetSEARCHABLE() { return GetIntAttr(SQL_DESC_SEARCHABLE); }
  SQLLEN GetUNSIGNED() { return GetIntAttr(SQL_DESC_UNSIGNED); }
  SQLLEN GetUPDATABLE() { return GetIntAttr(SQL_DESC_UPDATABLE); }
  SQLLEN GetPRECISION() { return GetIntAttr(SQL_DESC_PRECISION); }
  SQLLEN GetDATETIME_INTERVAL_PRECISION() { return GetIntAttrSilent(SQL_DESC_DATETIME_INTERVAL_PRECISION); }
  SQLLEN GetDATETIME_INTERVAL_CODE() { return GetIntAttrSilent(SQL_DESC_DATETIME_INTERVAL_CODE); }
  String GetBASE_CATALOG_NAME() { return GetStrAttr(SQL_DESC_CATALOG_NAME); }
  String GetBASE_SCHEMA_NAME() { return GetStrAttr(SQL_DESC_SCHEMA_NAME); }
  String GetBASE_TABLE_NAME() { return GetStrAttr(SQL_DESC_BASE_TABLE_NAME); }
  String GetBASE_COLUMN_NAME() { return GetStrAttr(SQL_DESC_BASE_COLUMN_NAME); }
  String GetXML_SCHEMACOLLECTION_CATALOG_NAME() { return GetStrAttr(1222); }
  String GetXML_SCHEMACOLLECTION_SCHEMA_NAME() { return GetStrAttr(1223); }
  String GetXML_SCHEMACOLLECTION_NAME() { return GetStrAttr(1224); }
  String GetUDT_CATALOG_NAME() { return GetStrAttr(1218); }
  String GetUDT_SCHEMA_NAME() { return GetStrAttr(1219); }
  String GetUDT_TYPE_NAME() { return GetStrAttr(1220); }
  String GetUDT_ASSEMBLY_TYPE_NAME() { return GetStrAttr(1221); }

  const String& GetName() const { return FName; }
  SQLSMALLINT GetSQLDataType() const { return FSQLDataType; }
  SQLULEN GetColumnSize() const { return FColumnSize; }
  SQLSMALLINT GetScale() const { return FScale; }
  SQLSMALLINT GetNULLABLE() const { return FNullable; }
  SQLSMALLINT GetPosition() const { return FPosition; }

 private:
  TODBCStatementBase* FStmt;
  SQLSMALLINT FPosition;
  String FName;
  SQLSMALLINT FSQLDataType = 0;
  SQLULEN FColumnSize = 0;
  SQLSMALLINT FScale = 0;
  SQLSMALLINT FNullable = 0;
};

// NUMERIC records and the library's BCD and Currency values. A BCD beyond the 38 digits of a
// NUMERIC, and a NUMERIC beyond Currency's range, raise 1204: nothing is cut.
void ODBCNumeric2BCD(const TSQLNumericRec& ANumeric, TBcd& ABcd);
void ODBCBcd2Numeric(const TBcd& ABcd, TSQLNumericRec& ANumeric);
void ODBCNumeric2Currency(const TSQLNumericRec& ANumeric, Currency& ACurr);
void ODBCCurrency2Numeric(Currency ACurr, TSQLNumericRec& ANumeric);

// ---------------------------------------------------------------------------------------------
// Statements (uQXPhysODBCWrapper_Statement.cpp)

QX_ENUM(TODBCBindingKind, bkColumnWise, bkRowWise)

// A statement handle: the result columns and their rowset fetch with late-bound and long
// columns, more results, diagnostics and attributes.
class TODBCStatementBase : public TODBCHandle {
  QX_CLASS(TODBCStatementBase, TODBCHandle)
 public:
  TODBCStatementBase(TODBCConnection* AOwner, TObject* AOwningObj);
  // Unprepares (errors ignored) and frees the columns and the handle.
  ~TODBCStatementBase() override;

  void GetNonStrAttribute(SQLINTEGER AAttr, SQLPOINTER ABuffer) override;
  String GetStrAttribute(SQLINTEGER AAttr) override;
  void SetAttribute(SQLINTEGER AAttr, SQLPOINTER AValue, bool AIsString) override;
  bool GetParamArrayShift(int& AShift) const override;
  // Closes and unbinds the columns (also when closing fails).
  virtual void Unprepare();

  TODBCPageBufferClass GetPageBufferClass() const;

  SQLLEN ColAttributeInt(SQLUSMALLINT ACol, SQLUSMALLINT AAttr);
  SQLSMALLINT ColAttributeSmallint(SQLUSMALLINT ACol, SQLUSMALLINT AAttr);
  SQLLEN ColAttributeIntSilent(SQLUSMALLINT ACol, SQLUSMALLINT AAttr);
  SQLSMALLINT ColAttributeSmallintSilent(SQLUSMALLINT ACol, SQLUSMALLINT AAttr);
  String ColAttributeString(SQLUSMALLINT ACol, SQLUSMALLINT AAttr);

  SQLLEN GetSQLLenDiag(SQLSMALLINT ARecNo, SQLSMALLINT ADiagId);
  SQLINTEGER GetIntDiag(SQLSMALLINT ARecNo, SQLSMALLINT ADiagId);
  SQLUSMALLINT GetUSmallIntDiag(SQLSMALLINT ARecNo, SQLSMALLINT ADiagId);
  String GetStrDiag(SQLSMALLINT ARecNo, SQLSMALLINT ADiagId);
  String GetDIAG_SQLSTATE(SQLSMALLINT ARecNo) { return GetStrDiag(ARecNo, SQL_DIAG_SQLSTATE); }
  SQLLEN GetDIAG_ROW_NUMBER(SQLSMALLINT ARecNo) { return GetSQLLenDiag(ARecNo, SQL_DIAG_ROW_NUMBER); }
  SQLINTEGER GetDIAG_COLUMN_NUMBER(SQLSMALLINT ARecNo) { return GetIntDiag(ARecNo, SQL_DIAG_COLUMN_NUMBER); }
  SQLUSMALLINT GetDIAG_SS_LINE(SQLSMALLINT ARecNo) { return GetUSmallIntDiag(ARecNo, -1154); }
  SQLINTEGER GetDIAG_SS_MSGSTATE(SQLSMALLINT ARecNo) { return GetIntDiag(ARecNo, -1150); }
  SQLINTEGER GetDIAG_SS_SEVERITY(SQLSMALLINT ARecNo) { return GetIntDiag(ARecNo, C_SS_DIAG_SEVERITY); }
  String GetDIAG_SS_PROCNAME(SQLSMALLINT ARecNo) { return GetStrDiag(ARecNo, -1153); }
  String GetDIAG_SS_SRVNAME(SQLSMALLINT ARecNo) { return GetStrDiag(ARecNo, -1152); }

  String GetCursorName();
  void SetCursorName(const String& AName);
  SQLSMALLINT NumResultCols();
  bool ResultColsExists();

  // A new column at APos; ALen C_ODBCUnlimited leaves the column size alone.
  TODBCColumn* AddCol(SQLSMALLINT APos, SQLSMALLINT ASQLType, SQLLEN ALen, SQLSMALLINT ACType);
  void BindColumns(SQLULEN ARowCount);
  void UnbindColumns();
  // Up to ARowCount rows (at most 65535) into the columns' buffer, -1 for one SQLFetch; answers
  // the rows fetched.
  SQLULEN Fetch(SQLLEN ARowCount);
  void FetchLateBindedColumns(SQLULEN ARow);
  void FetchLateBindedColumn(TODBCVariable* AVar, SQLULEN ARow, SQLLEN ALength);
  void SetPos(SQLSETPOSIROW ARow, SQLUSMALLINT AOperation, SQLUSMALLINT ALockType);
  bool MoreResults();
  void Cancel();
  void Close();
  // Trace of the fetched rows (ekCmdDataOut); AEnd adds "EOF".
  void DumpColumns(SQLULEN ARowCount, bool AEnd);

  SQLULEN GetCURSOR_TYPE() { return GetSQLULenAttribute(SQL_ATTR_CURSOR_TYPE); }
  void SetCURSOR_TYPE(SQLULEN AValue) { SetSQLULenAttribute(SQL_ATTR_CURSOR_TYPE, AValue); }
  String GetCURSOR_NAME() { return GetCursorName(); }
  void SetCURSOR_NAME(const String& AValue) { SetCursorName(AValue); }
  SQLULEN GetCONCURRENCY() { return GetSQLULenAttribute(SQL_ATTR_CONCURRENCY); }
  void SetCONCURRENCY(SQLULEN AValue) { SetSQLULenAttribute(SQL_ATTR_CONCURRENCY, AValue); }
  SQLPOINTER GetIMP_PARAM_DESC() { return GetPtrAttribute(SQL_ATTR_IMP_PARAM_DESC); }
  SQLULEN GetMAX_ROWS() { return GetSQLULenAttribute(SQL_ATTR_MAX_ROWS); }
  void SetMAX_ROWS(SQLULEN AValue) { SetSQLULenAttribute(SQL_ATTR_MAX_ROWS, AValue); }
  SQLULEN GetNOSCAN() { return GetSQLULenAttribute(SQL_ATTR_NOSCAN); }
  void SetNOSCAN(SQLULEN AValue) { SetSQLULenAttribute(SQL_ATTR_NOSCAN, AValue); }
  SQLULEN* GetROWS_FETCHED_PTR() { return GetPSQLULenAttribute(SQL_ATTR_ROWS_FETCHED_PTR); }
  void SetROWS_FETCHED_PTR(SQLULEN* AValue) { SetPSQLULenAttribute(SQL_ATTR_ROWS_FETCHED_PTR, AValue); }
  SQLULEN GetROW_ARRAY_SIZE() { return GetSQLULenAttribute(SQL_ATTR_ROW_ARRAY_SIZE); }
  void SetROW_ARRAY_SIZE(SQLULEN AValue) { SetSQLULenAttribute(SQL_ATTR_ROW_ARRAY_SIZE, AValue); }
  SQLULEN GetROW_BIND_TYPE() { return GetSQLULenAttribute(SQL_ATTR_ROW_BIND_TYPE); }
  void SetROW_BIND_TYPE(SQLULEN AValue) { SetSQLULenAttribute(SQL_ATTR_ROW_BIND_TYPE, AValue); }
  SQLUSMALLINT* GetROW_STATUS_PTR() { return GetPUSmIntAttribute(SQL_ATTR_ROW_STATUS_PTR); }
  void SetROW_STATUS_PTR(SQLUSMALLINT* AValue) { SetPUSmIntAttribute(SQL_ATTR_ROW_STATUS_PTR, AValue); }
  SQLUSMALLINT* GetROW_OPERATION_PTR() { return GetPUSmIntAttribute(SQL_ATTR_ROW_OPERATION_PTR); }
  void SetROW_OPERATION_PTR(SQLUSMALLINT* AValue) { SetPUSmIntAttribute(SQL_ATTR_ROW_OPERATION_PTR, AValue); }
  SQLLEN GetSS_NOCOUNT_STATUS() { return GetSQLLenAttribute(1231); }
  SQLULEN GetSS_CURSOR_OPTIONS() { return GetSQLULenAttribute(1230); }
  void SetSS_CURSOR_OPTIONS(SQLULEN AValue) { SetSQLULenAttribute(1230, AValue); }
  SQLULEN GetSS_QUERYNOTIFICATION_TIMEOUT() { return GetSQLULenAttribute(1233); }
  void SetSS_QUERYNOTIFICATION_TIMEOUT(SQLULEN AValue) { SetSQLULenAttribute(1233, AValue); }
  String GetSS_QUERYNOTIFICATION_MSGTEXT() { return GetCharAttribute(1234); }
  void SetSS_QUERYNOTIFICATION_MSGTEXT(const String& AValue) { SetCharAttribute(1234, AValue); }
  String GetSS_QUERYNOTIFICATION_OPTIONS() { return GetCharAttribute(1235); }
  void SetSS_QUERYNOTIFICATION_OPTIONS(const String& AValue) { SetCharAttribute(1235, AValue); }
  SQLULEN GetINFX_LO_AUTOMATIC() { return GetSQLULenAttribute(2262); }
  void SetINFX_LO_AUTOMATIC(SQLULEN AValue) { SetSQLULenAttribute(2262, AValue); }
  SQLULEN GetINFX_ODBC_TYPES_ONLY() { return GetSQLULenAttribute(2257); }
  void SetINFX_ODBC_TYPES_ONLY(SQLULEN AValue) { SetSQLULenAttribute(2257, AValue); }
  SQLULEN GetINFX_DEFAULT_UDT_FETCH_TYPE() { return GetSQLULenAttribute(2253); }
  void SetINFX_DEFAULT_UDT_FETCH_TYPE(SQLULEN AValue) { SetSQLULenAttribute(2253, AValue); }

  TODBCVariableList* GetColumnList() const { return FColumnList.get(); }
  bool GetExecuted() const { return FExecuted; }
  void SetExecuted(bool AValue) { FExecuted = AValue; }
  bool GetNoMoreResults() const { return FNoMoreResults; }
  void SetNoMoreResults(bool AValue) { FNoMoreResults = AValue; }
  SQLLEN GetStrsMaxSize() const { return FStrsMaxSize; }
  void SetStrsMaxSize(SQLLEN AValue) { FStrsMaxSize = AValue; }
  bool GetStrsTrim() const { return FStrsTrim; }
  void SetStrsTrim(bool AValue) { FStrsTrim = AValue; }
  bool GetStrsEmpty2Null() const { return FStrsEmpty2Null; }
  void SetStrsEmpty2Null(bool AValue) { FStrsEmpty2Null = AValue; }
  TODBCBindingKind GetVarBindingKind() const { return FVarBindingKind; }
  void SetVarBindingKind(TODBCBindingKind AValue) { FVarBindingKind = AValue; }
  SQLLEN GetPieceBuffLen() const { return FPieceBuffLen; }
  void SetPieceBuffLen(SQLLEN AValue) { FPieceBuffLen = AValue; }
  bool GetMoneySupported() const { return FMoneySupported; }
  void SetMoneySupported(bool AValue) { FMoneySupported = AValue; }
  // Whether the command's parameters are sent as arrays (set by the bridge); the base has none.
  virtual bool GetParamSetSupported() const { return false; }
  // The parameters of a command statement; the base has none.
  virtual TODBCVariableList* GetParamList() const { return nullptr; }

 protected:
  // A cut text or binary value of a bound column in the rows fetched: raises 1203.
  void CheckCutValues(SQLULEN ARows);
  // SQLGetData of AVar's row ARow into ABuffer (ALength bytes), SQL_ARD_TYPE for NUMERIC;
  // SQL_NO_DATA and warnings pass silently. The rows-processed count survives it.
  SQLRETURN GetData(TODBCVariable* AVar, void* ABuffer, SQLLEN ALength, SQLLEN* AInd, SQLSMALLINT ACType);
  void FetchLongPieces(TODBCVariable* AVar, SQLULEN ARow);
  // SQLGetData of AVar's value in the current row in pieces, the first into the piece buffer, the
  // rest into the block AResize grows (to the bytes asked, content kept; it answers the block);
  // answers the value's bytes, SQL_NULL_DATA for NULL. The block is the piece buffer's copy
  // grown to the total when the value ended in the first piece.
  SQLLEN ReadPieces(TODBCVariable* AVar, const std::function<char*(SQLLEN)>& AResize);
  // The values of the rows 0 .. ARows - 1 that their bound buffers cut, read again whole (each
  // row positioned with SQLSetPos when the buffer holds several fetched rows); AFirst: the row
  // to start at.
  void ReadCutValues(SQLULEN AFirst, SQLULEN ARows);

  std::unique_ptr<TODBCVariableList> FColumnList;
  TODBCBindingKind FVarBindingKind = TODBCBindingKind::bkColumnWise;
  SQLLEN FStrsMaxSize = 32767;
  bool FStrsTrim = false;
  bool FStrsEmpty2Null = true;
  bool FExecuted = false;
  bool FNoMoreResults = false;
  SQLSMALLINT FResultCols = -1;
  SQLLEN FPieceBuffLen = 262144;
  std::vector<char> FPieceBuff;  // the first piece of each long value (FetchLongPieces)
  bool FMoneySupported = false;
  bool FBlockFetch = false;
};

// A statement of a command: prepared or run directly, its parameters bound for one row or an
// array of rows, executed whole or from an offset (the buffer shifted, the parameter-set size
// set to the part and put back), long input values sent at execution, and the rows it changed.
class TODBCCommandStatement : public TODBCStatementBase {
  QX_CLASS(TODBCCommandStatement, TODBCStatementBase)
 public:
  TODBCCommandStatement(TODBCConnection* AOwner, TObject* AOwningObj);
  // Unprepares (errors ignored), then the parameters go with the base.
  ~TODBCCommandStatement() override;

  // SQLPrepare of the text, which the connection keeps as the text of its errors.
  void Prepare(const String& ACommandText);
  SQLSMALLINT NumParams();
  void BindParameters(SQLULEN ARowCount, bool AFixedLenOnly);
  void UnbindParameters();

  // Runs parameter rows AOffset to ARowCount - 1 (ARowCount rows bound); ACount gets the rows
  // changed, -1 when the driver does not tell. AExact: an UPDATE or DELETE that changed no row is
  // an error (ekNoDataFound). A text in AExecDirectCommand runs directly, else the prepared one.
  // With row-wise binding, or values sent at execution, every round runs one parameter row (from
  // the buffer shifted to it). A driver that takes the array but runs fewer rows than it was
  // given, and says nothing of the others, raises ekArrExecMalfunc (ACount: the rows it ran).
  void Execute(SQLULEN ARowCount, SQLULEN AOffset, SQLLEN& ACount, bool AExact, const String& AExecDirectCommand);
  // Execute of every row, for a statement with a result set.
  void Open(SQLULEN ARowCount, const String& AExecDirectCommand);
  // Sends the long input values the driver asks for, starting with parameter row ARow (a row of
  // the whole buffer); answers the last SQLParamData status.
  SQLRETURN PutLongParam(SQLULEN ARow);
  // -1, or what SQLRowCount says (unless SQL Server's NOCOUNT is on).
  void UpdateRowsAffected(SQLLEN& ACount);
  void Unprepare() override;
  // The parameter values of rows AOffset to AOffset + ACount - 1 traced (ekCmdDataIn): the input
  // ones before, the output ones after an execution.
  void DumpParameters(bool AInput, SQLULEN AOffset, SQLULEN ACount);

  // Reading answers 1 when the driver does not tell; writing is not checked.
  SQLULEN GetPARAMSET_SIZE();
  void SetPARAMSET_SIZE(SQLULEN AValue);
  SQLULEN* GetPARAMS_PROCESSED_PTR() { return GetPSQLULenAttribute(SQL_ATTR_PARAMS_PROCESSED_PTR); }
  void SetPARAMS_PROCESSED_PTR(SQLULEN* AValue) { SetPSQLULenAttribute(SQL_ATTR_PARAMS_PROCESSED_PTR, AValue); }
  SQLULEN GetPARAM_BIND_TYPE() { return GetSQLULenAttribute(SQL_ATTR_PARAM_BIND_TYPE); }
  void SetPARAM_BIND_TYPE(SQLULEN AValue) { SetSQLULenAttribute(SQL_ATTR_PARAM_BIND_TYPE, AValue); }
  SQLUSMALLINT* GetPARAM_STATUS_PTR() { return GetPUSmIntAttribute(SQL_ATTR_PARAM_STATUS_PTR); }
  void SetPARAM_STATUS_PTR(SQLUSMALLINT* AValue) { SetPUSmIntAttribute(SQL_ATTR_PARAM_STATUS_PTR, AValue); }
  SQLUSMALLINT* GetPARAM_OPERATION_PTR() { return GetPUSmIntAttribute(SQL_ATTR_PARAM_OPERATION_PTR); }
  void SetPARAM_OPERATION_PTR(SQLUSMALLINT* AValue) { SetPUSmIntAttribute(SQL_ATTR_PARAM_OPERATION_PTR, AValue); }
  SQLLEN GetPARAMOPT_ATOMIC() { return GetSQLLenAttribute(C_PARAMOPT_ATOMIC); }
  void SetPARAMOPT_ATOMIC(SQLLEN AValue) { SetSQLLenAttribute(C_PARAMOPT_ATOMIC, AValue); }

  TODBCVariableList* GetParamList() const override { return FParamList.get(); }
  bool GetParamSetSupported() const override { return FParamSetSupported; }
  void SetParamSetSupported(bool AValue) { FParamSetSupported = AValue; }

  static constexpr SQLINTEGER C_PARAMOPT_ATOMIC = 1260;
  static constexpr SQLINTEGER C_SS_NOCOUNT_STATUS = 1231;

 private:
  // PutLongParam's loop; a failure leaves the statement waiting for values.
  SQLRETURN PutLongParams(SQLULEN ARow);
  // Whether a parameter's values are sent at execution.
  bool HasLongInput() const;
  // One SQLExecute or SQLExecDirect with its values at execution; answers its status.
  SQLRETURN ExecuteRound(const String& AExecDirectCommand, SQLULEN AFirstRow);
  // The rows a round of ARows parameter rows changed (-1: not known); AStatus its outcome.
  SQLLEN RoundRowsAffected(SQLRETURN AStatus, SQLULEN ARowCount, SQLULEN ARows);
  // A driver that took the array and ran part of it: ekArrExecMalfunc.
  void CheckRowsProcessed(SQLRETURN AStatus, SQLULEN ARows);
  // The array rows of the error items that have none, from the status array.
  void NumberErrorRows(EODBCNativeException& AError, SQLULEN ARows);

  std::unique_ptr<TODBCVariableList> FParamList;
  bool FParamSetSupported = false;
};

// A statement of the catalog functions: each request stores what it asks for (closing the last
// result), Execute runs it, and its result is fetched like any other. An empty argument goes to
// the driver as none.
class TODBCMetaInfoStatement : public TODBCStatementBase {
  QX_CLASS(TODBCMetaInfoStatement, TODBCStatementBase)
 public:
  using TODBCStatementBase::TODBCStatementBase;

  void Columns(const String& ACatalog, const String& ASchema, const String& ATable, const String& AColumn);
  void ForeignKeys(const String& APKCatalog, const String& APKSchema, const String& APKTable,
                   const String& AFKCatalog, const String& AFKSchema, const String& AFKTable);
  void PrimaryKeys(const String& ACatalog, const String& ASchema, const String& ATable);
  void Procedures(const String& ACatalog, const String& ASchema, const String& AProc);
  void ProcedureColumns(const String& ACatalog, const String& ASchema, const String& AProc, const String& AColumn);
  void SpecialColumns(const String& ACatalog, const String& ASchema, const String& ATable,
                      SQLSMALLINT AIdentifierType);
  void Statistics(const String& ACatalog, const String& ASchema, const String& ATable, SQLUSMALLINT AUnique);
  void Tables(const String& ACatalog, const String& ASchema, const String& ATable, const String& ATableTypes);
  // Every catalog; every schema.
  void Catalogs();
  void Schemas();
  // Runs the stored request.
  void Execute();

  // The request: 0 columns, 1 foreign keys, 2 primary keys, 3 procedures, 4 procedure columns, 5
  // special columns, 6 statistics, 7 tables, 8 catalogs, 9 schemas.
  int GetMode() const { return FMode; }

 private:
  void Store(int AMode);

  int FMode = -1;
  String FCatalog, FSchema, FObject, FColumn, FFKCatalog, FFKSchema, FFKTable, FTableTypes;
  SQLSMALLINT FIdentifierType = 0;
  SQLUSMALLINT FUnique = 0;
};

// Start-up of the unit: makes the unit lock (kept for the life of the process) and registers the
// storable exception.
void QXPhysODBCWrapperInitialize();

}  // namespace Quonix
