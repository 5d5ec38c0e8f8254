// The object layer over the ODBC driver manager. Everything the ODBC drivers do with the driver
// manager goes through these classes:
//   TODBCLib            the driver manager and its installer library, bound once per process and
//                       shared by every driver built on ODBC (Allocate, Release); its entry
//                       points, and the driver manager's own call tracing
//   TODBCTracer         the reader of that tracing: a FIFO the driver manager writes its trace
//                       file to, forwarded line by line to a monitor client
//   TODBCTraceChunker   the whole lines out of the bytes as they come, which the tracer sends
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
#include <memory>
#include <string_view>
#include <vector>

#include "RtlFifo.h"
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
  // "[]{}(),;?*=!@", with every "}" inside doubled; else unchanged.
  static String DecorateKeyValue(const String& AValue);

  // The driver manager's tracing switch and trace file (SQL_ATTR_TRACE, SQL_ATTR_TRACEFILE on no
  // handle; results unchecked).
  bool GetTRACE();
  void SetTRACE(bool AValue);
  String GetTRACEFILE();
  void SetTRACEFILE(const String& AValue);
  // True while the driver manager's tracing is on and feeds the tracer.
  bool GetTracing() const { return FTracing; }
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

// Start-up of the unit: makes the unit lock; the finalization frees it.
void QXPhysODBCWrapperInitialize();
void QXPhysODBCWrapperFinalize();

}  // namespace Quonix
