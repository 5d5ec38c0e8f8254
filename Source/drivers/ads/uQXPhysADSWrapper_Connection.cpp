// The engine connection: connecting, transactions, enforcement switches, connection settings and
// the abort of a running call.
#include "RtlString.h"
#include "uQXPhysADSWrapper_Internal.h"

namespace Quonix {

namespace {

// Connected() runs this on each new connection and reads the server version from the fourth column
// of the first row.
constexpr const char16_t* CInstallInfo = u"EXECUTE PROCEDURE sp_mgGetInstallInfo()";

}  // namespace

TADSConnection::TADSConnection(TADSLib* ALib, TObject* AOwningObj, IQXMoniClient* AMonitor)
    : TADSHandle(ALib, this, AOwningObj) {
  FMonitor = AMonitor;
}

// Wraps a handle that was opened elsewhere. The delegated constructor sets up the object, then the
// handle is stored as not owned, so Disconnect() returns early and leaves both the engine
// connection and FHandle as they are.
TADSConnection::TADSConnection(TADSLib* ALib, ADSHANDLE AHandle, TObject* AOwningObj, IQXMoniClient* AMonitor)
    : TADSConnection(ALib, AOwningObj, AMonitor) {
  FHandle = AHandle;
  FOwnHandle = false;
}

TADSConnection::~TADSConnection() {
  // For a handle that is not owned this call does nothing, so the destructor closes only what
  // Connect101() or Connect60() opened.
  if (FHandle) Disconnect();
  FMonitor = nullptr;
}

// Opens a connection from a single connection string. The object must not hold a handle yet, and
// the entry point must have been found in the loaded library.
void TADSConnection::Connect101(const AnsiString& AConnStr) {
  QX_ASSERT(FLib->FAdsConnect101 && !FHandle);
  FServerVersion = 0;
  // SetEnforcement() skips the engine call when the value is unchanged, so these fields have to
  // match the state of a new connection. SetRIEnforcement(true) right after connecting therefore
  // makes no call.
  FAutoIncEnforcement = FRIEnforcement = FUniqueEnforcement = true;
  ADSHANDLE handle = 0;
  const UNSIGNED32 rc = FLib->FAdsConnect101(ADSText(AConnStr), nullptr, &handle);
  // The trace comes before Check() so that a failed attempt is recorded too, and the connection
  // string is masked before it reaches the monitor.
  if (GetTracing())
    Trace(u"AdsConnect101",
          {u"@pucConnectString", ADSMaskConnStr(Utf8ToString(AConnStr)), u"phConnect", static_cast<unsigned>(handle)});
  Check(rc);
  // The handle stays in a local until the return code has been checked. It must be in FHandle
  // before Connected(), which runs a statement on this connection.
  FHandle = handle;
  FOwnHandle = true;
  Connected();
}

// Same sequence as Connect101(), with path, server types, user, password and options passed
// separately. The trace shows asterisks in place of the password.
void TADSConnection::Connect60(const AnsiString& AConnPath, UNSIGNED16 AServerTypes, const AnsiString& AUserName,
                               const AnsiString& APassword, UNSIGNED32 AOptions) {
  QX_ASSERT(!FHandle);
  FServerVersion = 0;
  FAutoIncEnforcement = FRIEnforcement = FUniqueEnforcement = true;
  ADSHANDLE handle = 0;
  const UNSIGNED32 rc = FLib->FAdsConnect60(ADSText(AConnPath), AServerTypes, ADSText(AUserName),
                                            ADSText(APassword), AOptions, &handle);
  if (GetTracing())
    Trace(u"AdsConnect60", {u"pucConnectPath", AConnPath, u"usServerTypes", static_cast<int>(AServerTypes),
                            u"pucUserName", AUserName, u"@pucPassword", u"***", u"ulOptions", AOptions,
                            u"phConnect", static_cast<unsigned>(handle)});
  Check(rc);
  FHandle = handle;
  FOwnHandle = true;
  Connected();
}

// Reads the server version once the handle is in place. With no cursor, fewer than four fields or
// no row, it returns early and FServerVersion keeps the 0 set by the connect method, so 0 means
// unknown.
void TADSConnection::Connected() {
  TADSStatement stmt(this, FOwningObj);
  stmt.ExecuteDirect(CInstallInfo);
  std::unique_ptr<TADSCursor> cursor = stmt.GetCursor();
  if (!cursor || cursor->GetFieldCount() < 4) return;
  // The columns have to be created before GetColumns() can be used to reach them.
  cursor->AddColumns();
  if (cursor->GetEOF()) return;
  // Items() counts from zero, so index 3 is the fourth column, which is why at least four fields
  // are required above.
  FServerVersionStr = cursor->GetColumns().Items(3)->GetAsString();
  FServerVersion = QXVerStr2Int(std::string_view(FServerVersionStr));
}

// Can be called repeatedly: after the first call FHandle is 0 and the next one returns at once.
void TADSConnection::Disconnect() {
  if (!FHandle || !FOwnHandle) return;
  if (GetTracing()) Trace(u"AdsDisconnect", {u"hConnect", static_cast<unsigned>(FHandle)});
  // Whatever the engine answers, the connection is gone for us.
  FLib->FAdsDisconnect(FHandle);
  FHandle = 0;
}

bool TADSConnection::Ping() {
  UNSIGNED16 alive = 0;
  const UNSIGNED32 rc = FLib->FAdsIsConnectionAlive(FHandle, &alive);
  if (GetTracing()) Trace(u"AdsIsConnectionAlive", {u"hConnect", static_cast<unsigned>(FHandle)});
  Check(rc);
  return alive != 0;
}

// Starts a transaction and, if a name is given, sets a savepoint of that name in it, which
// Rollback() can later be given.
void TADSConnection::BeginTransaction(const AnsiString& AName) {
  if (GetTracing()) Trace(u"AdsBeginTransaction", {u"hConnect", static_cast<unsigned>(FHandle)});
  Check(FLib->FAdsBeginTransaction(FHandle));
  if (AName.empty()) return;
  if (GetTracing()) Trace(u"AdsCreateSavepoint", {u"hConnect", static_cast<unsigned>(FHandle), u"pucSavepoint", AName});
  Check(FLib->FAdsCreateSavepoint(FHandle, ADSText(AName), 0));
}

void TADSConnection::Commit() {
  if (GetTracing()) Trace(u"AdsCommitTransaction", {u"hConnect", static_cast<unsigned>(FHandle)});
  Check(FLib->FAdsCommitTransaction(FHandle));
}

void TADSConnection::Rollback(const AnsiString& AName) {
  if (GetTracing())
    Trace(u"AdsRollbackTransaction80", {u"hConnect", static_cast<unsigned>(FHandle), u"pucSavepoint", AName});
  // A null savepoint rolls back the whole transaction, while a name goes back only to that
  // savepoint.
  Check(FLib->FAdsRollbackTransaction80(FHandle, AName.empty() ? nullptr : ADSText(AName), 0));
}

UNSIGNED32 TADSConnection::GetTransactionCount() {
  // This entry point is optional. Without it the result is 0, which then does not prove that no
  // transaction is open.
  if (!FLib->FAdsGetTransactionCount) return 0;
  UNSIGNED32 count = 0;
  const UNSIGNED32 rc = FLib->FAdsGetTransactionCount(FHandle, &count);
  if (GetTracing())
    Trace(u"AdsGetTransactionCount", {u"hConnect", static_cast<unsigned>(FHandle), u"pulTransactionCount", count});
  Check(rc);
  return count;
}

// Shared by the three enforcement setters. AField is a reference to the caller's cached switch,
// and the engine is called only when the value changes. TAdsDisconnect serves as the pointer type
// because these functions also take just a connection handle and return a code.
void TADSConnection::SetEnforcement(bool& AField, bool AValue, TAdsDisconnect AEnable, TAdsDisconnect ADisable,
                                    const char16_t* AEnableName, const char16_t* ADisableName) {
  if (AField == AValue) return;
  AField = AValue;
  if (GetTracing()) Trace(AValue ? AEnableName : ADisableName, {u"hConnect", static_cast<unsigned>(FHandle)});
  Check((AValue ? AEnable : ADisable)(FHandle));
}

void TADSConnection::SetAutoIncEnforcement(bool AValue) {
  SetEnforcement(FAutoIncEnforcement, AValue, FLib->FAdsEnableAutoIncEnforcement, FLib->FAdsDisableAutoIncEnforcement,
                 u"AdsEnableAutoIncEnforcement", u"AdsDisableAutoIncEnforcement");
}

void TADSConnection::SetRIEnforcement(bool AValue) {
  SetEnforcement(FRIEnforcement, AValue, FLib->FAdsEnableRI, FLib->FAdsDisableRI, u"AdsEnableRI", u"AdsDisableRI");
}

void TADSConnection::SetUniqueEnforcement(bool AValue) {
  SetEnforcement(FUniqueEnforcement, AValue, FLib->FAdsEnableUniqueEnforcement, FLib->FAdsDisableUniqueEnforcement,
                 u"AdsEnableUniqueEnforcement", u"AdsDisableUniqueEnforcement");
}

AnsiString TADSConnection::GetCollation() {
  if (!FLib->FAdsGetCollation) return AnsiString();
  UNSIGNED8 buf[201] = {};
  // Passes the buffer capacity in and receives the length from the engine, so it must be set
  // before the call.
  UNSIGNED16 len = sizeof buf;
  const UNSIGNED32 rc = FLib->FAdsGetCollation(FHandle, buf, &len);
  // The buffer is read only after success. On an error the trace shows an empty value and Check()
  // then handles the code.
  const AnsiString result = rc == AE_SUCCESS ? ADSEngineBytes(buf, sizeof buf, len) : AnsiString();
  if (GetTracing()) Trace(u"AdsGetCollation", {u"hConnect", static_cast<unsigned>(FHandle), u"pucCollation", result});
  Check(rc);
  return result;
}

void TADSConnection::SetCollation(const AnsiString& AValue) {
  if (!FLib->FAdsSetCollation) return;
  if (GetTracing()) Trace(u"AdsSetCollation", {u"hConnect", static_cast<unsigned>(FHandle), u"pucCollation", AValue});
  Check(FLib->FAdsSetCollation(FHandle, ADSText(AValue)));
}

AnsiString TADSConnection::GetConnectionPath() {
  UNSIGNED8 buf[261] = {};
  UNSIGNED16 len = sizeof buf;
  const UNSIGNED32 rc = FLib->FAdsGetConnectionPath(FHandle, buf, &len);
  const AnsiString result = rc == AE_SUCCESS ? ADSEngineBytes(buf, sizeof buf, len) : AnsiString();
  if (GetTracing())
    Trace(u"AdsGetConnectionPath", {u"hConnect", static_cast<unsigned>(FHandle), u"pucConnectionPath", result});
  Check(rc);
  return result;
}

AnsiString TADSConnection::GetDateFormat() {
  UNSIGNED8 buf[201] = {};
  UNSIGNED16 len = sizeof buf;
  const UNSIGNED32 rc = FLib->FAdsGetDateFormat60(FHandle, buf, &len);
  const AnsiString result = rc == AE_SUCCESS ? ADSEngineBytes(buf, sizeof buf, len) : AnsiString();
  if (GetTracing()) Trace(u"AdsGetDateFormat60", {u"hConnect", static_cast<unsigned>(FHandle), u"pucFormat", result});
  Check(rc);
  return result;
}

void TADSConnection::SetDateFormat(const AnsiString& AValue) {
  if (GetTracing()) Trace(u"AdsSetDateFormat60", {u"hConnect", static_cast<unsigned>(FHandle), u"pucFormat", AValue});
  Check(FLib->FAdsSetDateFormat60(FHandle, ADSText(AValue)));
}

// ---------------------------------------------------------------------------------------------
// Abort

void TADSConnection::EnableAbort() {
  // A request left from before (an Abort that came late) is for an execution that has ended.
  FAbortRequest.store(0);
  // Makes the counter odd, for example from 4 to 5. The old request is cleared before this step,
  // because clearing it afterwards could wipe out an Abort() meant for the new execution.
  FExecution.fetch_add(1);
  if (GetTracing()) Trace(u"AdsRegisterCallbackFunction", {u"iCallbackID", static_cast<const void*>(this)});
  // The callback is a static function, so the object's address is passed as the callback ID and
  // AbortCallback() casts it back.
  const UNSIGNED32 rc = FLib->FAdsRegisterCallbackFunction(&AbortCallback, reinterpret_cast<ADSCALLBACKID>(this));
  // No callback, no execution to stop.
  if (rc != AE_SUCCESS) FExecution.fetch_add(1);
  Check(rc);
}

void TADSConnection::DisableAbort() {
  // Makes the counter even first, so an Abort() from here on stores nothing. With the opposite
  // order, a request could slip in between the two steps and stay behind.
  FExecution.fetch_add(1);
  FAbortRequest.store(0);
  if (GetTracing()) Trace(u"AdsClearCallbackFunction", {});
  Check(FLib->FAdsClearCallbackFunction());
}

// Makes no engine call. It only notes the number of the running execution, and the engine learns
// of it at its next callback. When nothing is running the counter is even and the call has no
// effect.
void TADSConnection::Abort() {
  const uint32_t execution = FExecution.load();
  if (execution & 1) FAbortRequest.store(execution);
}

UNSIGNED32 TADSConnection::AbortCallback(UNSIGNED16 /*APercentDone*/, ADSCALLBACKID ACallbackID) {
  auto* self = reinterpret_cast<TADSConnection*>(ACallbackID);
  uint32_t request = self->FAbortRequest.load();
  // Zero means no request, and a request counts only for the execution it was made for. If Abort()
  // read 5 but stored it after the next execution had become 7, the numbers differ and execution 7
  // carries on.
  if (request == 0 || request != self->FExecution.load()) return 0;
  // Uses up the request so that it stops one execution once. The exchange clears it only if it is
  // still the value read above, so a newer request stored meanwhile is kept.
  self->FAbortRequest.compare_exchange_strong(request, 0);
  // A nonzero result tells the engine to stop the running operation, and 0 lets it continue.
  return 1;
}

}  // namespace Quonix
