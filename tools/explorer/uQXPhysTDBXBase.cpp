// The dbExpress bridge's library, library object and native exception.
#include "uQXPhysTDBXBase.h"

#include <memory>
#include <mutex>

#include "RtlOS.h"
#include "RtlSettings.h"
#include "RtlString.h"
#include "uQXPhysWrapperBase.h"
#include "uQXStanDef.h"

namespace Quonix {

namespace {

// Loads the library that carries the dbExpress framework, gets its connection factory, and turns
// failures reported through a factory's error handler into classified native exceptions.
// QXTDBXLibrary loads once per process, and LoadEntries fetches the factory. A TQXPhysTDBXLib
// installs its handler in the factory it is given and restores the earlier one when destroyed.
// SetCurrentConnection has to run before a connection opens, because HandleError takes the
// connection and driver name for the exception from there.
TQXStringArray TDBXLayers(const String& ADriverName) {
  return {u"Phys", u"TDBX", ADriverName.empty() ? String(u"<unknown>") : ADriverName};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// ETDBXNativeException

ETDBXNativeException::ETDBXNativeException()
    : EQXDBEngineException(C_QXTDBXBaseCode, QXExceptionLayers(TDBXLayers(String()))) {}

// The exception itself carries the bridge's base code whatever ACode is; the dbExpress code is
// kept in the single error item added below.
ETDBXNativeException::ETDBXNativeException(const String& ADriverName, int ACode, const String& AMessage)
    : EQXDBEngineException(C_QXTDBXBaseCode, QXExceptionLayers(TDBXLayers(ADriverName)) + u" " + QXMaskSecrets(AMessage)) {
  // The kind is read from the text as dbExpress gave it; only the masked text is kept.
  AppendError(1, ACode, QXMaskSecrets(AMessage), String(), QXTDBXErrorKind(ACode, AMessage), -1, -1);
}

TQXCommandExceptionKind QXTDBXErrorKind(int ACode, const String& AMessage) {
  // Tested before the code, so the text wins: code 10 with "user credentials" in its message is
  // ekUserPwdInvalid, not ekNoDataFound.
  if (Pos(u"user credentials", AMessage) > 0) return TQXCommandExceptionKind::ekUserPwdInvalid;
  switch (ACode) {
    case 10:
    case 100:
      return TQXCommandExceptionKind::ekNoDataFound;
    case 12:
      return TQXCommandExceptionKind::ekUserPwdInvalid;
    case 21:
      return TQXCommandExceptionKind::ekServerGone;
    case 23:
      return TQXCommandExceptionKind::ekRecordLocked;
    case 25:
      return TQXCommandExceptionKind::ekObjNotExists;
    default:
      return TQXCommandExceptionKind::ekOther;
  }
}

// An empty version is answered with False before any conversion, so a framework that reports none
// counts as older than 4.0.
bool QXTDBXIsDBX4(const String& AMetaDataVersion) {
  // As text "10.0" sorts before "4.0": a modern framework would pass for an old one.
  return !AMetaDataVersion.empty() && QXVerStr2Int(AMetaDataVersion) >= QXVerStr2Int(StringView(u"4.0"));
}

// ---------------------------------------------------------------------------------------------
// TQXTDBXLibrary

TQXTDBXLibrary::TQXTDBXLibrary(TObject* AOwningObj) : TQXLibrary(u"TDBX", AOwningObj) {}

TQXTDBXLibrary::~TQXTDBXLibrary() { Unload(); }

String TQXTDBXLibrary::LibraryFileName() {
  const String fromEnv = GetEnvironmentVariable(u"QX_DBX4_LIB");
  // A non-empty variable wins outright, and the settings store is then not opened.
  if (!fromEnv.empty()) return fromEnv;
  TRegistry reg;
  if (!reg.OpenKeyReadOnly(u"\\Software\\Velmor\\Quonix\\TDBX")) return String();
  return reg.ReadString(u"DBX Library");
}

bool TQXTDBXLibrary::Load(bool ARaiseExcept) {
  const String name = LibraryFileName();
  // Without a configured file the answer is False even when ARaiseExcept is set; no load is
  // attempted.
  if (name.empty()) return false;
  try {
    TQXLibrary::Load({name}, ARaiseExcept);
  } catch (...) {
    Unload();
    // The factory came from the library just unloaded, so the pointer must not survive it.
    FFactory = nullptr;
    throw;
  }
  // A loaded file is not enough: if the entry is absent or returns null, the answer is still
  // False.
  return GethDLL() != nullptr && FFactory != nullptr;
}

void TQXTDBXLibrary::LoadEntries() {
  auto entry = reinterpret_cast<TDBXGetConnectionFactory>(GetProc(u"DBXGetConnectionFactory"));
  FFactory = entry ? entry() : nullptr;
}

TQXTDBXLibrary* QXTDBXLibrary() {
  static std::unique_ptr<TQXTDBXLibrary> lib;
  static std::once_flag once;
  std::call_once(once, [] {
    auto candidate = std::make_unique<TQXTDBXLibrary>();
    try {
      // Only a fully loaded candidate is kept; otherwise it is destroyed here and the function
      // returns null for the rest of the process, even if the setting changes later.
      if (candidate->Load(false)) lib = std::move(candidate);
    } catch (...) {
      // A library that does not load leaves the bridge absent.
    }
  });
  return lib.get();
}

// ---------------------------------------------------------------------------------------------
// TQXPhysTDBXLib

TQXPhysTDBXLib::TQXPhysTDBXLib(dbx4::TDBXConnectionFactory* AFactory, TObject* AOwningObj)
    : FOwningObj(AOwningObj), FFactory(AFactory) {
  if (!FFactory) return;
  std::lock_guard<TCriticalSection> g(FLock);
  // SetOnError hands back the handler it replaces, kept for the destructor. The lambda captures
  // this object's address, so the object must stay where it is while installed.
  FPreviousOnError = FFactory->SetOnError([this](dbx4::TDBXError* AError) { HandleError(AError); });
}

TQXPhysTDBXLib::~TQXPhysTDBXLib() {
  if (!FFactory) return;
  // The handler is process-wide and calls into this object: left installed, the next failure of
  // any connection would run on freed memory.
  std::lock_guard<TCriticalSection> g(FLock);
  FFactory->SetOnError(std::move(FPreviousOnError));
}

void TQXPhysTDBXLib::SetCurrentConnection(TObject* AConnection, const String& ADriverName) {
  // Both fields change under one lock, so HandleError cannot pair one connection with another's
  // driver name.
  std::lock_guard<TCriticalSection> g(FLock);
  FCurrentConnection = AConnection;
  FCurrentDriverName = ADriverName;
}

void TQXPhysTDBXLib::HandleError(dbx4::TDBXError* AError) {
  // Takes ownership of the framework's error object, so it is freed on every way out, including a
  // throw.
  std::unique_ptr<dbx4::TDBXError> error(AError);
  TObject* conn;
  String driver;
  {
    // The pair is copied in this inner scope so that the lock is released before the exception is
    // built and raised.
    std::lock_guard<TCriticalSection> g(FLock);
    conn = FCurrentConnection;
    driver = FCurrentDriverName;
  }
  auto e = std::make_unique<ETDBXNativeException>(driver, error->ErrorCode(), Utf8ToString(error->Message()));
  // The code and text are already in the exception, so the framework's object can go before
  // QXException is called.
  error.reset();
  QXException(conn, std::move(e), false);
}

void QXPhysTDBXBaseInitialize() { QXRegisterNativeException<ETDBXNativeException>(u"TDBXNativeException"); }

}  // namespace Quonix
