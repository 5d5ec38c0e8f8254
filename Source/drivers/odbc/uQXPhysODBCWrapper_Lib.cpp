// The driver manager's binding (TODBCLib) and the reader of its tracing (TODBCTracer).
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "RtlFiles.h"
#include "RtlOS.h"
#include "RtlString.h"
#include "uQXPhysODBCWrapper.h"
#include "uQXStanDef.h"
#include "uQXStanStorage.h"

namespace Quonix {

namespace {

// The process's binding and its use count (guarded by the unit lock).
TODBCLib* GInstance = nullptr;
int GUseCount = 0;

// The unit lock lives as long as the process: a program that returns from main with connections
// open frees its drivers from the manager's static end, which comes after this library's
// finalizer, and their last Release still takes the lock.
TCriticalSection& UnitLock() {
  static TCriticalSection* const lock = new TCriticalSection;
  return *lock;
}

// The length of AText without an unfinished UTF-8 sequence at its end.
size_t WholeUtf8Length(const AnsiString& AText) {
  const size_t n = AText.size();
  for (size_t back = 1; back <= 4 && back <= n; ++back) {
    const auto c = static_cast<unsigned char>(AText[n - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: the lead byte is further back
    const size_t need = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
    return need > back ? n - back : n;
  }
  return n;
}

}  // namespace

void QXPhysODBCWrapperInitialize() {
  UnitLock();
  QXStorageManager()->RegisterClass(EODBCNativeException::StaticClass(), u"ODBCNativeException",
                                    EODBCNativeException::StorageLoad, QXExceptionSave);
}

// ---------------------------------------------------------------------------------------------
// TODBCLib: life and loading

TODBCLib::TODBCLib(TObject* AOwningObj) : TQXLibrary(u"ODBC", AOwningObj) {}

TODBCLib::~TODBCLib() {
  DeactivateTracing(nullptr);
  Unload();
}

TODBCLib* TODBCLib::Allocate(const String& AHome, const String& ALib, TObject* AOwningObj) {
  TLockGuard guard(UnitLock());
  if (GUseCount == 0) {
    auto lib = std::make_unique<TODBCLib>(AOwningObj);
    // A binding that failed to load is never handed out, nor counted: the next Allocate tries again.
    lib->Load(AHome, ALib);
    GInstance = lib.release();
  }
  ++GUseCount;
  return GInstance;
}

void TODBCLib::Release(TODBCLib* ALib) {
  std::unique_ptr<TODBCLib> freed;
  {
    TLockGuard guard(UnitLock());
    if (!ALib || ALib != GInstance || GUseCount == 0) return;
    if (--GUseCount == 0) {
      freed.reset(GInstance);
      GInstance = nullptr;
    }
  }
  // Freed outside the lock: ending the tracer waits for its thread, which may need the lock.
}

TODBCLib* TODBCLib::Instance() {
  TLockGuard guard(UnitLock());
  return GInstance;
}

void TODBCLib::Load(const String& AHome, const String& ALib) {
  String name = ALib.empty() ? String(C_ODBC) : ALib;
  if (!AHome.empty() && ExtractFilePath(name).empty()) name = QXNormPath(AHome) + name;
  try {
    TQXLibrary::Load({name}, true);
  } catch (...) {
    // A library without its entries is never used half-bound.
    Unload();
    throw;
  }
}

void TODBCLib::LoadLibrary(const TQXStringArray& ADLLNames, bool ARaiseExcept) {
  TQXLibrary::LoadLibrary(ADLLNames, ARaiseExcept);
  if (!FhDLL) return;
  // The installer library that came with the driver manager, else the system's. Not loading it is
  // no error here: its two entries are then reported missing.
  const String beside = ExtractFilePath(GetModuleFileName(FhDLL)) + C_ODBCCP;
  if (FileExists(beside)) FhCPLib = ::Quonix::LoadLibrary(beside);
  if (!FhCPLib) FhCPLib = ::Quonix::LoadLibrary(C_ODBCCP);
}

#define QX_ODBC_BIND(N) Bind(F##N, u"" #N)
#define QX_ODBC_BINDW(N) Bind(F##N, u"" #N u"W")

void TODBCLib::LoadEntries() {
  QX_ODBC_BINDW(SQLColAttribute);
  QX_ODBC_BINDW(SQLColumns);
  QX_ODBC_BINDW(SQLDataSources);
  QX_ODBC_BINDW(SQLDescribeCol);
  QX_ODBC_BINDW(SQLDriverConnect);
  QX_ODBC_BINDW(SQLDrivers);
  QX_ODBC_BINDW(SQLExecDirect);
  QX_ODBC_BINDW(SQLForeignKeys);
  QX_ODBC_BINDW(SQLGetConnectAttr);
  QX_ODBC_BINDW(SQLGetCursorName);
  QX_ODBC_BINDW(SQLGetDescField);
  QX_ODBC_BINDW(SQLGetDescRec);
  QX_ODBC_BINDW(SQLGetDiagField);
  QX_ODBC_BINDW(SQLGetDiagRec);
  QX_ODBC_BINDW(SQLGetInfo);
  QX_ODBC_BINDW(SQLGetStmtAttr);
  QX_ODBC_BINDW(SQLGetTypeInfo);
  QX_ODBC_BINDW(SQLPrepare);
  QX_ODBC_BINDW(SQLPrimaryKeys);
  QX_ODBC_BINDW(SQLProcedureColumns);
  QX_ODBC_BINDW(SQLProcedures);
  QX_ODBC_BINDW(SQLSetConnectAttr);
  QX_ODBC_BINDW(SQLSetCursorName);
  QX_ODBC_BINDW(SQLSetDescField);
  QX_ODBC_BINDW(SQLSetStmtAttr);
  QX_ODBC_BINDW(SQLSpecialColumns);
  QX_ODBC_BINDW(SQLStatistics);
  QX_ODBC_BINDW(SQLTablePrivileges);
  QX_ODBC_BINDW(SQLTables);
  BindInstaller(reinterpret_cast<void*&>(FSQLConfigDataSource), u"SQLConfigDataSourceW");
  BindInstaller(reinterpret_cast<void*&>(FSQLInstallerError), u"SQLInstallerErrorW");
  QX_ODBC_BIND(SQLAllocHandle);
  QX_ODBC_BIND(SQLBindCol);
  QX_ODBC_BIND(SQLBindParameter);
  QX_ODBC_BIND(SQLCancel);
  QX_ODBC_BIND(SQLDescribeParam);
  QX_ODBC_BIND(SQLDisconnect);
  QX_ODBC_BIND(SQLEndTran);
  QX_ODBC_BIND(SQLExecute);
  QX_ODBC_BIND(SQLFetch);
  QX_ODBC_BIND(SQLFreeHandle);
  QX_ODBC_BIND(SQLFreeStmt);
  QX_ODBC_BIND(SQLGetData);
  QX_ODBC_BIND(SQLGetEnvAttr);
  QX_ODBC_BIND(SQLGetFunctions);
  QX_ODBC_BIND(SQLMoreResults);
  QX_ODBC_BIND(SQLNumParams);
  QX_ODBC_BIND(SQLNumResultCols);
  QX_ODBC_BIND(SQLParamData);
  QX_ODBC_BIND(SQLPutData);
  QX_ODBC_BIND(SQLRowCount);
  QX_ODBC_BIND(SQLSetDescRec);
  QX_ODBC_BIND(SQLSetEnvAttr);
  QX_ODBC_BIND(SQLSetPos);

  FSQLColAttributeString = reinterpret_cast<TColAttributeString>(FSQLColAttribute);
  FSQLColAttributeInt = reinterpret_cast<TColAttributeInt>(FSQLColAttribute);
  FSQLGetInfoString = reinterpret_cast<TGetInfoString>(FSQLGetInfo);
  FSQLGetInfoSmallint = reinterpret_cast<TGetInfoSmallint>(FSQLGetInfo);
  FSQLGetInfoInt = reinterpret_cast<TGetInfoInt>(FSQLGetInfo);
  FSQLGetInfoSQLLen = reinterpret_cast<TGetInfoSQLLen>(FSQLGetInfo);
  ReadVersion();
}

#undef QX_ODBC_BIND
#undef QX_ODBC_BINDW

void TODBCLib::BindInstaller(void*& AEntry, const String& AName) {
  if (!FhCPLib) {
    AEntry = nullptr;
    FFailedProcs.push_back(AName);
    return;
  }
  // Looked up through the base with the installer's handle in place of the driver manager's.
  HMODULE own = FhDLL;
  FhDLL = FhCPLib;
  AEntry = GetProc(AName, true);
  FhDLL = own;
}

void TODBCLib::ReadVersion() {
  // The driver manager tells its version through an environment attribute of its own.
  if (!FFailedProcs.empty()) return;
  SQLHENV env = SQL_NULL_HENV;
  if (!SQL_SUCCEEDED(FSQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) return;
  char text[64] = {};
  SQLINTEGER length = 0;
  if (SQL_SUCCEEDED(FSQLGetEnvAttr(env, SQL_ATTR_UNIXODBC_VERSION, text, sizeof(text) - 1, &length))) {
    FVersionStr = Utf8ToString(std::string_view(text, ::strnlen(text, sizeof(text) - 1)));
    FVersion = QXVerStr2Int(FVersionStr);
  }
  FSQLFreeHandle(SQL_HANDLE_ENV, env);
}

void TODBCLib::Unload() {
  TQXLibrary::Unload();
  if (FhCPLib) FreeLibrary(FhCPLib);
  FhCPLib = nullptr;
  static_cast<TODBCEntries&>(*this) = TODBCEntries();
}

String TODBCLib::DecorateKeyValue(const String& AValue) {
  // Blanks around a bare value are dropped by the readers.
  const bool outerBlanks = !AValue.empty() && (AValue.front() <= u' ' || AValue.back() <= u' ');
  if (!outerBlanks && AValue.find_first_of(u"[]{}(),;?*=!@\"'") == String::npos) return AValue;
  // Inside braces only a doubled "}" stands for itself; a single one would end the value.
  String result = u"{";
  for (WideChar c : AValue) {
    result += c;
    if (c == u'}') result += u'}';
  }
  return result + u'}';
}

// ---------------------------------------------------------------------------------------------
// TODBCLib: the driver manager's tracing

bool TODBCLib::GetTRACE() {
  SQLUINTEGER value = SQL_OPT_TRACE_OFF;
  FSQLGetConnectAttr(SQL_NULL_HDBC, SQL_ATTR_TRACE, &value, 0, nullptr);
  return value == SQL_OPT_TRACE_ON;
}

void TODBCLib::SetTRACE(bool AValue) {
  const SQLUINTEGER value = AValue ? SQL_OPT_TRACE_ON : SQL_OPT_TRACE_OFF;
  FSQLSetConnectAttr(SQL_NULL_HDBC, SQL_ATTR_TRACE, reinterpret_cast<SQLPOINTER>(static_cast<uintptr_t>(value)), 0);
}

String TODBCLib::GetTRACEFILE() {
  SQLWCHAR buffer[4096] = {};
  SQLINTEGER length = 0;  // in bytes
  FSQLGetConnectAttr(SQL_NULL_HDBC, SQL_ATTR_TRACEFILE, buffer, sizeof(buffer), &length);
  const size_t chars = std::clamp<size_t>(length < 0 ? 0 : length / sizeof(SQLWCHAR), 0, std::size(buffer) - 1);
  return String(reinterpret_cast<const char16_t*>(buffer), chars);
}

void TODBCLib::SetTRACEFILE(const String& AValue) {
  FSQLSetConnectAttr(SQL_NULL_HDBC, SQL_ATTR_TRACEFILE, const_cast<char16_t*>(AValue.c_str()), SQL_NTS);
}

void TODBCLib::ActivateTracing(IQXMoniClient* AMonitor, TObject* AClient) {
  std::unique_ptr<TODBCTracer> ended;
  TLockGuard guard(UnitLock());
  if (std::find(FTraceClients.begin(), FTraceClients.end(), AClient) == FTraceClients.end())
    FTraceClients.push_back(AClient);
  // A tracer that is ending on its own (its monitor stopped) gives way to a new one; it is joined
  // once the lock is left (ended goes after guard).
  if (FTracer && FTracer->Ending()) {
    StopTraceOutput();
    ended = std::move(FTracer);
  }
  if (FTracer || !AMonitor) return;
  auto tracer = std::make_unique<TODBCTracer>(AMonitor, this);
  // The FIFO and its reader are there before the driver manager is pointed at it.
  if (!tracer->Open()) return;
  tracer->Start();
  SetTRACEFILE(tracer->GetPipePath());
  SetTRACE(true);
  FTracing = GetTRACE();
  if (FTracing) FTraceMonitor = AMonitor;
  FTracer = std::move(tracer);
}

void TODBCLib::DeactivateTracing(TObject* AClient) {
  std::unique_ptr<TODBCTracer> ended;
  {
    TLockGuard guard(UnitLock());
    if (AClient)
      FTraceClients.erase(std::remove(FTraceClients.begin(), FTraceClients.end(), AClient), FTraceClients.end());
    else
      FTraceClients.clear();
    if (!FTraceClients.empty() || !FTracer) return;
    // The FIFO closes once the tracer ends: the driver manager must be done with it first.
    StopTraceOutput();
    ended = std::move(FTracer);
    ended->Terminate();
  }
  // Joined outside the lock.
}

IPtr<IQXMoniClient> TODBCLib::GetTraceMonitor() {
  TLockGuard guard(UnitLock());
  return FTraceMonitor;
}

void TODBCLib::TracerStopping(TODBCTracer* ATracer) {
  TLockGuard guard(UnitLock());
  if (FTracer.get() == ATracer) StopTraceOutput();
}

void TODBCLib::StopTraceOutput() {
  if (!FTracing) return;
  // The trace file's name stays: unixODBC frees the old name when it is replaced, without a lock,
  // while a thread that saw tracing on may be opening it. The tracer removes the FIFO's name
  // before it closes the FIFO instead, so such a late open reaches no FIFO.
  SetTRACE(false);
  FTracing = false;
  FTraceMonitor = nullptr;
}

// ---------------------------------------------------------------------------------------------
// The trace text

AnsiString TODBCTraceChunker::Add(const char* AData, size_t ASize) {
  FCarry.append(AData, ASize);
  const size_t lf = FCarry.rfind('\n');
  size_t cut = lf == AnsiString::npos ? 0 : lf + 1;
  if (FCarry.size() - cut > C_MaxCarry) cut = WholeUtf8Length(FCarry);
  AnsiString out = FCarry.substr(0, cut);
  FCarry.erase(0, cut);
  return out;
}

AnsiString TODBCTraceChunker::Flush(bool AAll) {
  const size_t cut = AAll ? FCarry.size() : WholeUtf8Length(FCarry);
  AnsiString out = FCarry.substr(0, cut);
  FCarry.erase(0, cut);
  return out;
}

String ODBCTraceText(std::string_view ABytes) {
  const size_t start = ABytes.find_first_not_of("\r\n");
  if (start == std::string_view::npos) return String();
  std::string_view rest = ABytes.substr(start);
  size_t at = rest.find("\tENTER ");
  if (at == std::string_view::npos) at = rest.find("\tEXIT ");
  if (at != std::string_view::npos) rest = rest.substr(at + 1);
  return Utf8ToString(rest);
}

// ---------------------------------------------------------------------------------------------
// TODBCTracer

TODBCTracer::TODBCTracer(IQXMoniClient* AMonitor, TODBCLib* ALib) : FMonitor(AMonitor), FLib(ALib) {}

TODBCTracer::~TODBCTracer() {
  Terminate();
  if (Started()) WaitFor();
}

bool TODBCTracer::Open() {
  if (FFifo.Open(C_PipeName)) return true;
  ReportFailure();
  return false;
}

void TODBCTracer::Execute() {
  NameThreadForDebugging(u"QXODBCTracer");
  char buffer[4096];
  while (!Terminated()) {
    if (!FMonitor->GetTracing() || !Pump(true, buffer, sizeof(buffer))) {
      FEnding = true;
      break;
    }
  }
  if (FEnding) {
    // Tracing must go off before the FIFO closes. The switch may wait for a writer the FIFO holds
    // up, so it is made from another thread while this one keeps the FIFO drained.
    std::atomic<bool> off{false};
    std::thread stopper([&] {
      FLib->TracerStopping(this);
      off = true;
    });
    while (!off)
      if (!Pump(false, buffer, sizeof(buffer))) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stopper.join();
  }
  // Terminated after tracing went off, or ending: what the driver manager wrote until now still
  // goes out, unless the monitor stopped.
  Close(!FEnding, buffer, sizeof(buffer));
  FMonitor = nullptr;
}

void TODBCTracer::Close(bool ASend, char* ABuffer, size_t ASize) {
  // No writer reaches the FIFO by its name any more; those that opened it before are waited for
  // (the end of file), since a write after the FIFO closed would end the process (SIGPIPE).
  FFifo.Unlink();
  FFifo.CloseWriter();
  for (;;) {
    const ssize_t count = FFifo.Read(ABuffer, ASize);
    if (count > 0) {
      if (ASend) Send(FChunks.Add(ABuffer, static_cast<size_t>(count)));
    } else if (count == 0 || errno != EAGAIN) {
      break;
    } else {
      FFifo.WaitForData(1);
    }
  }
  if (ASend) Send(FChunks.Flush(true));
  FFifo.Close();
}

bool TODBCTracer::Pump(bool ASend, char* ABuffer, size_t ASize) {
  const int waiting = FFifo.BytesAvailable();
  if (waiting == 0) {
    // Idle: what was carried goes out now, a line the writer has not finished included.
    if (ASend) Send(FChunks.Flush(false));
    FFifo.WaitForData(1);
    return true;
  }
  const ssize_t count = waiting < 0 ? -1 : FFifo.Read(ABuffer, ASize);
  if (count < 0 && errno == EAGAIN) return true;
  if (count < 0) {
    if (ASend) ReportFailure();
    return false;
  }
  if (ASend) Send(FChunks.Add(ABuffer, static_cast<size_t>(count)));
  return true;
}

void TODBCTracer::Send(const AnsiString& ABytes) {
  if (ABytes.empty()) return;
  String text = ODBCTraceText(ABytes);
  // The driver manager hides only a PWD value of the connection strings it traces.
  if (QXIsSecretKey(text)) text = QXMaskSecrets(text);
  if (!text.empty())
    FMonitor->Notify(TQXMoniEventKind::ekVendor, TQXMoniEventStep::esProgress, FLib->GetOwningObj(), text, {});
}

void TODBCTracer::ReportFailure() {
  const int error = errno;
  if (Terminated()) return;
  FMonitor->Notify(TQXMoniEventKind::ekError, TQXMoniEventStep::esProgress, FLib->GetOwningObj(),
                   u"ODBC tracer failed: " + SysErrorMessage(error), {});
}

}  // namespace Quonix
