// The connection component: lifetime, parameters, state, connecting and disconnecting, the login,
// the recovery of lost sessions and the error event.
#include "RtlDateTime.h"
#include "RtlString.h"
#include "RtlVariant.h"
#include "uQXCompClient.h"
#include "uQXStanFactory.h"
#include "uQXStanResStrs.h"

namespace Quonix {

namespace {

// Drives one physical session, held in FConnectionIntf, on behalf of a component. Connecting runs
// from SetConnected to DoConnect, which links the named definition, acquires and wires the
// session, logs in and then tidies the password lines. Disconnecting lets the clients go before
// the session. Parameter edits pass through a changing hook that ends in CheckInactive, so code
// that edits them on a live connection must lift the hook first. During recovery
// FTmpConnectionIntf holds a second reference, so the component can drop its own while the
// physical layer still works on the session.
const TQXStringArray C_Layers = {u"Comp", u"Clnt"};
const char16_t* const C_ConnectionDef = u"ConnectionDef";
const char16_t* const C_DriverID = u"DriverID";
const char16_t* const C_Password = u"Password";
const char16_t* const C_NewPassword = u"NewPassword";

// Removes the first line with that name. IndexOfName answers with a negative index when there is
// none, so a missing line is simply left alone.
void DeleteLine(TStrings* AList, const String& AName) {
  int i = AList->IndexOfName(AName);
  if (i >= 0) AList->Delete(i);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Lifetime

TQXCustomConnection::TQXCustomConnection(TComponent* AOwner) : TCustomConnection(AOwner) {
  FOptionsIntf = IPtr<IQXStanOptions>(
      new TQXOptionsContainer(this, TQXFetchOptions::StaticClass(), TQXUpdateOptions::StaticClass(),
                              TQXTopResourceOptions::StaticClass(),
                              [](IPtr<IQXStanOptions>& AOpts) { AOpts = QXManagerOptions(); }));
  QXCreateInterface(FParams);
  // Needs FParams to exist, and has to be repeated wherever the hook was lifted for a while, as in
  // SettlePasswords.
  InstallChangingHook();
  FTxOptions = std::make_unique<TQXTxOptions>();
  SetLoginPrompt(true);
  FLastUsed = Now();
  // Registered last, when parameters, hook and options are in place for whoever finds the
  // component through the manager.
  QXManager()->AddConnection(this);
}

TQXCustomConnection::~TQXCustomConnection() {
  // Marks the component as csDestroying, which makes ParamsChanging skip CheckInactive for
  // parameter changes from here on.
  Destroying();
  try {
    Close();
  } catch (...) {
    // A failing close must not stop the component from going; the session is let go below.
    ReleaseConnectionIntf(FConnectionIntf);
  }
  // Global may yield null, in which case there is no list to leave.
  if (TQXCustomManager* manager = TQXCustomManager::Global()) manager->RemoveConnection(this);
  SetLoginDialog(nullptr);
  // The hook captures this. The definition is reference counted and could outlive the component,
  // so the hook goes before the reference does.
  FParams->SetOnChanging(nullptr);
  FParams = nullptr;
  FOptionsIntf->ObjectDestroyed(this);
  FOptionsIntf = nullptr;
}

// Copies settings and events from another connection; any other source goes to the base class. The
// connection name is not copied. The target is closed first, because SetParams calls
// CheckInactive, which can raise 504 on an open connection.
void TQXCustomConnection::Assign(TPersistent* ASource) {
  auto* source = dynamic_cast<TQXCustomConnection*>(ASource);
  if (!source) {
    TCustomConnection::Assign(ASource);
    return;
  }
  SetConnected(false);
  SetParams(source->GetParams());
  SetFetchOptions(source->GetFetchOptions());
  SetFormatOptions(source->GetFormatOptions());
  SetResourceOptions(source->GetResourceOptions());
  SetUpdateOptions(source->GetUpdateOptions());
  SetTxOptions(source->GetTxOptions());
  FSharedCliHandle = source->FSharedCliHandle;
  FTemporary = source->FTemporary;
  FConnectedStoredUsage = source->FConnectedStoredUsage;
  SetOfflined(source->FOfflined);
  SetLoginPrompt(source->GetLoginPrompt());
  SetLoginDialog(source->FLoginDialog);
  AfterConnect = source->AfterConnect;
  BeforeConnect = source->BeforeConnect;
  AfterDisconnect = source->AfterDisconnect;
  BeforeDisconnect = source->BeforeDisconnect;
  OnLogin = source->OnLogin;
  OnError = source->OnError;
  OnLosted = source->OnLosted;
  OnRestored = source->OnRestored;
  OnRecover = source->OnRecover;
  BeforeStartTransaction = source->BeforeStartTransaction;
  AfterStartTransaction = source->AfterStartTransaction;
  BeforeCommit = source->BeforeCommit;
  AfterCommit = source->AfterCommit;
  BeforeRollback = source->BeforeRollback;
  AfterRollback = source->AfterRollback;
}

void TQXCustomConnection::Loaded() {
  TCustomConnection::Loaded();
  if (!FStreamedConnected) return;
  // Set by SetConnected while the component was loading. It is cleared before connecting, so
  // another Loaded call does not connect again.
  FStreamedConnected = false;
  TQXStoredActivationUsage usage = QXManager()->GetActiveStoredUsage();
  // Combines what the manager currently permits with this component's own setting before deciding
  // whether the stored connected state is acted on.
  usage = usage * FConnectedStoredUsage;
  if (QXCheckStoredUsage(GetComponentState(), usage)) RunLoadedStep([this] { SetConnected(true); });
}

// Clears the raw pointers to components that are being removed, so that none is left dangling. For
// the login dialog the notice is requested in SetLoginDialog.
void TQXCustomConnection::Notification(TComponent* AComponent, TOperation AOperation) {
  TCustomConnection::Notification(AComponent, AOperation);
  if (AOperation != TOperation::opRemove) return;
  if (AComponent == FLoginDialog) FLoginDialog = nullptr;
  if (AComponent == FTransaction) FTransaction = nullptr;
  if (AComponent == FUpdateTransaction) FUpdateTransaction = nullptr;
}

bool TQXCustomConnection::QXGetInterface(const TGUID& AIID, void** AObj) {
  if (AIID == IQXStanObject::IID) {
    *AObj = static_cast<IQXStanObject*>(&FStanObject);
    return true;
  }
  if (detail::LookupInterfaces<IQXStanOptions, IQXStanErrorHandler, IQXPhysConnectionRecoveryHandler,
                               IQXPhysTransactionStateHandler>(this, AIID, AObj))
    return true;
  return TCustomConnection::QXGetInterface(AIID, AObj);
}

void TQXCustomConnection::Error(int ACode) { QXException(this, C_Layers, ACode, {GetObjectName()}); }

TQXResourceOptions* TQXCustomConnection::GetResourceOptions() {
  TQXResourceOptions* options = FOptionsIntf->GetResourceOptions();
  QX_ASSERT(options != nullptr);
  return options;
}

// Cancels the free notification of the old dialog before asking for one from the new, which lets
// Notification reset the pointer when the dialog dies first.
void TQXCustomConnection::SetLoginDialog(TComponent* AValue) {
  if (FLoginDialog == AValue) return;
  if (FLoginDialog) FLoginDialog->RemoveFreeNotification(this);
  FLoginDialog = AValue;
  if (FLoginDialog) FLoginDialog->FreeNotification(this);
}

// ---------------------------------------------------------------------------------------------
// Parameters and identity

void TQXCustomConnection::InstallChangingHook() {
  FParams->SetOnChanging([this](TObject*) { ParamsChanging(); });
}

// Runs before a parameter changes. CheckInactive either closes the connection or raises 504, and
// raising stops the edit.
void TQXCustomConnection::ParamsChanging() {
  if (!GetComponentState().Contains(TComponentStateItem::csDestroying)) CheckInactive();
}

TStrings* TQXCustomConnection::GetParams() const { return FParams->GetParams(); }

void TQXCustomConnection::SetParams(TStrings* AValue) {
  CheckInactive();
  FParams->SetParams(AValue);
}

String TQXCustomConnection::GetConnectionDefName() const { return GetParams()->GetValues(C_ConnectionDef); }

// ConnectionDef and DriverID exclude each other, so setting one deletes the other. A leftover
// DriverID would win in PrepareConnectionDef and the named definition would not be looked up. An
// equal value returns early and leaves an open connection alone.
void TQXCustomConnection::SetConnectionDefName(const String& AValue) {
  if (AValue == GetConnectionDefName()) return;
  // Groups the deletion and the new value into one update; EndUpdate has to run on the failing
  // path too.
  GetParams()->BeginUpdate();
  try {
    DeleteLine(GetParams(), C_DriverID);
    GetParams()->SetValues(C_ConnectionDef, AValue);
  } catch (...) {
    GetParams()->EndUpdate();
    throw;
  }
  GetParams()->EndUpdate();
}

// Asks the definition, not the own lines, so while a named definition is linked as parent the
// answer can come from that parent.
String TQXCustomConnection::GetDriverName() const { return FParams->GetDriverID(); }

void TQXCustomConnection::SetDriverName(const String& AValue) {
  if (AValue == GetDriverName()) return;
  GetParams()->BeginUpdate();
  try {
    // The counterpart of SetConnectionDefName: naming a driver directly drops the reference to a
    // named definition.
    DeleteLine(GetParams(), C_ConnectionDef);
    GetParams()->SetValues(C_DriverID, AValue);
  } catch (...) {
    GetParams()->EndUpdate();
    throw;
  }
  GetParams()->EndUpdate();
}

void TQXCustomConnection::SetConnectionName(const String& AValue) {
  // While loading, the name is passed on without the activity and duplicate checks.
  if (GetComponentState().Contains(TComponentStateItem::csLoading)) {
    QXManager()->RenameConnection(this, AValue);
    return;
  }
  if (AValue == FConnectionName) return;
  CheckInactive();
  DoValidateName(AValue);
  QXManager()->RenameConnection(this, AValue);
}

// Makes sure the name is free. Empty names are not checked, so several connections may be unnamed.
// A temporary holder that nobody uses is freed to make room; any other holder raises 503.
void TQXCustomConnection::DoValidateName(const String& AName) {
  if (AName.empty()) return;
  TQXCustomConnection* holder = QXManager()->FindConnection(AName);
  if (!holder || holder == this) return;
  // The test is for exactly zero: DoDisconnect sets the count to -1 while it works, so a temporary
  // connection in the middle of disconnecting is not freed here.
  if (!holder->FTemporary || holder->FRefCount != 0)
    QXException(this, C_Layers, 503, {AName});
  else
    QXManager()->FreeTemporaryConnection(holder);
}

String TQXCustomConnection::GetConnectionString() const {
  String text = Trim(FParams->BuildString(nullptr));
  const String defName = GetConnectionDefName();
  // A text that consists of the definition reference alone is shortened to the name:
  // "ConnectionDef=Main" is returned as "Main". SetConnectionString reads that short form back,
  // since it has no equals sign.
  if (!defName.empty() && SameText(text, String(C_ConnectionDef) + u"=" + defName)) return defName;
  return text;
}

void TQXCustomConnection::SetConnectionString(const String& AValue) {
  // Closes explicitly, so the parameter changes below find the connection inactive and the hook
  // does not raise 504.
  SetConnected(false);
  GetParams()->Clear();
  // An empty string takes the definition name branch as well. The list was just cleared, so the
  // name already equals the empty value and no line is written.
  if (AValue.find(u'=') != String::npos)
    FParams->ParseString(AValue, nullptr);
  else
    SetConnectionDefName(AValue);
}

void TQXCustomConnection::Open(const String& AConnectionString) {
  // With an unchanged string the parameters are not touched, and a connection that is already open
  // stays open.
  if (AConnectionString != GetConnectionString()) SetConnectionString(AConnectionString);
  SetConnected(true);
}

void TQXCustomConnection::Open(const String& AConnectionString, const String& AUserName, const String& APassword) {
  SetConnectionString(AConnectionString);
  SetCredentials(AUserName, APassword);
  SetConnected(true);
}

void TQXCustomConnection::Open(const String& AUserName, const String& APassword) {
  SetCredentials(AUserName, APassword);
  SetConnected(true);
}

// Closes first, then overwrites only what is given: an empty user name or password keeps the
// stored one and cannot be used to blank it.
void TQXCustomConnection::SetCredentials(const String& AUserName, const String& APassword) {
  SetConnected(false);
  if (!AUserName.empty()) FParams->SetUserName(AUserName);
  if (!APassword.empty()) FParams->SetPassword(APassword);
}

void TQXCustomConnection::SetSharedCliHandle(void* AValue) {
  CheckInactive();
  FSharedCliHandle = AValue;
  // The driver follows from the handle, and setting it also drops a ConnectionDef line. Passing
  // null clears the handle but leaves the driver as it was.
  if (AValue) SetDriverName(QXPhysManager()->DriverIDFromSharedCliHandle(AValue));
}

TObject* TQXCustomConnection::GetCliObj() {
  CheckActive();
  return FConnectionIntf->GetCliObj();
}

void* TQXCustomConnection::GetCliHandle() {
  CheckActive();
  return FConnectionIntf->GetCliHandle();
}

TQXLog* TQXCustomConnection::GetMessages() const {
  return FConnectionIntf ? FConnectionIntf->GetMessages() : nullptr;
}

Variant TQXCustomConnection::GetLastAutoGenValue(const String& AName) {
  CheckActive();
  // The local reference keeps the session alive through the call even if the component lets go of
  // its own.
  IPtr<IQXPhysConnection> conn = FConnectionIntf;
  return conn->GetLastAutoGenValue(AName);
}

TQXRDBMSKind TQXCustomConnection::GetRDBMSKind() {
  if (FConnectionIntf) {
    IPtr<IQXPhysConnectionMetadata> meta;
    FConnectionIntf->CreateMetadata(meta);
    return meta->GetKind();
  }
  // Without a session the kind is worked out from the definition, without connecting. A definition
  // that yields no driver raises 340 here, which also reaches callers of GetIsSQLBased.
  PrepareConnectionDef();
  TQXRDBMSKind kind = QXManager()->GetRDBMSKind(FParams->GetDriverID());
  // The named definition is linked only while a connection is acquired.
  FParams->SetParentDefinition(nullptr);
  return kind;
}

bool TQXCustomConnection::GetIsSQLBased() {
  TQXRDBMSKind kind = GetRDBMSKind();
  return kind != TQXRDBMSKind::mkUnknown && kind != TQXRDBMSKind::mkDataSnap;
}

// With AOpen false and no session the result is null, so such callers have to test it.
IPtr<IQXPhysConnectionMetadata> TQXCustomConnection::GetConnectionMetadata(bool AOpen) {
  if (AOpen) CheckActive();
  IPtr<IQXPhysConnectionMetadata> meta;
  if (FConnectionIntf) FConnectionIntf->CreateMetadata(meta);
  return meta;
}

// ---------------------------------------------------------------------------------------------
// State

void TQXCustomConnection::CheckActive() {
  // Comes first so that an offline connection that may not go online by itself raises 513 rather
  // than 505. If it may, Online has already connected and the next test returns.
  CheckOnline();
  if (GetConnected()) return;
  if (FTemporary || GetTopResourceOptions()->GetAutoConnect())
    SetConnected(true);
  else
    Error(505);
}

// Closes silently at design time, for temporary connections and with AutoConnect, where
// CheckActive or the user can reopen it. Otherwise the caller gets 504 and the session stays open.
void TQXCustomConnection::CheckInactive() {
  if (!GetConnected()) return;
  if (GetComponentState().Contains(TComponentStateItem::csDesigning) || FTemporary ||
      GetTopResourceOptions()->GetAutoConnect())
    SetConnected(false);
  else
    Error(504);
}

void TQXCustomConnection::CheckOnline() {
  if (!FOfflined) return;
  if (FTemporary || GetTopResourceOptions()->GetAutoConnect())
    Online();
  else
    Error(513);
}

bool TQXCustomConnection::GetConnected() const {
  if (!FConnectionIntf) return false;
  TQXPhysConnectionState state = FConnectionIntf->GetState();
  // A recovering session counts as connected, so DoDisconnect goes through its steps for it
  // instead of returning early.
  return state == TQXPhysConnectionState::csConnected || state == TQXPhysConnectionState::csRecovering;
}

void TQXCustomConnection::SetConnected(bool AValue) {
  if (GetComponentState().Contains(TComponentStateItem::csLoading)) {
    // Only remembered while loading, since parameters may not be read yet; Loaded acts on it.
    FStreamedConnected = AValue;
    return;
  }
  // While this is set, UnRegisterClient queues clients instead of changing the lists that the
  // disconnect is working through. FinishDisconnecting has to follow on both paths, or later
  // unregistrations would stay queued.
  FDisconnecting = !AValue;
  try {
    TCustomConnection::SetConnected(AValue);
  } catch (...) {
    FinishDisconnecting();
    throw;
  }
  FinishDisconnecting();
}

void TQXCustomConnection::FinishDisconnecting() {
  // Must be reset before the loop, otherwise UnRegisterClient would queue each client again
  // instead of removing it.
  FDisconnecting = false;
  // The queue is moved to a local so that calls made from the loop cannot alter the vector being
  // iterated.
  std::vector<TObject*> deferred = std::move(FDeferredUnregs);
  FDeferredUnregs.clear();
  for (TObject* client : deferred) UnRegisterClient(client);
}

void TQXCustomConnection::UnRegisterClient(TObject* AClient) {
  if (FDisconnecting) {
    // A client may ask more than once during one disconnect; it is queued a single time and so
    // unregistered once.
    if (std::find(FDeferredUnregs.begin(), FDeferredUnregs.end(), AClient) == FDeferredUnregs.end())
      FDeferredUnregs.push_back(AClient);
    return;
  }
  TCustomConnection::UnRegisterClient(AClient);
  // By address: a client on its way out may no longer be a whole command.
  auto it = std::find_if(FCommands.begin(), FCommands.end(),
                         [AClient](TQXCustomCommand* ACommand) { return static_cast<TObject*>(ACommand) == AClient; });
  if (it != FCommands.end()) FCommands.erase(it);
}

void TQXCustomConnection::SetOfflined(bool AValue) {
  if (AValue == FOfflined) return;
  // Set before SetConnected, because DoDisconnect reads it to choose between rmOffline and
  // rmDisconnect.
  FOfflined = AValue;
  SetConnected(!AValue);
}

void TQXCustomConnection::Online() {
  SetOfflined(false);
  // Needed when the connection was not marked offline: SetOfflined then returns at once without
  // connecting.
  SetConnected(true);
}

bool TQXCustomConnection::Ping() {
  // The reference is held here: a lost session found by the ping may make the component let go.
  if (IPtr<IQXPhysConnection> conn = FConnectionIntf) return conn->Ping();
  // Without a session a ping becomes an attempt to connect, and a failure derived from Exception
  // is reported as false instead of being raised.
  try {
    SetConnected(true);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

void TQXCustomConnection::AbortJob(bool AWait) {
  // Counts down, so a client that leaves the list while being stopped does not shift the ones
  // still to come.
  for (int i = GetDataSetCount() - 1; i >= 0; --i) {
    try {
      if (auto* ds = dynamic_cast<TQXAdaptedDataSet*>(GetDataSets(i))) ds->AbortJob(AWait);
    } catch (...) {
      // As for the commands below.
    }
  }
  for (int i = GetCommandCount() - 1; i >= 0; --i) {
    try {
      GetCommands(i)->AbortJob(AWait);
    } catch (...) {
      // One client failing to stop must not keep the others running.
    }
  }
}

void TQXCustomConnection::Trace(TQXMoniEventStep AStep, TObject* ASender, const String& AMsg, TVarRecList AArgs) {
  if (!FConnectionIntf || !FConnectionIntf->GetTracing()) return;
  if (IPtr<IQXMoniClient> monitor = FConnectionIntf->GetMonitor())
    monitor->Notify(TQXMoniEventKind::ekComponent, AStep, ASender, AMsg, AArgs);
}

// ---------------------------------------------------------------------------------------------
// Connecting and disconnecting

void TQXCustomConnection::PrepareConnectionDef() {
  TQXCustomManager* manager = QXManager();
  manager->CheckActive();
  // Unlinks any earlier parent first. Its driver would otherwise show through GetDriverID and the
  // lookup below would be skipped.
  FParams->SetParentDefinition(nullptr);
  // An own DriverID wins, then the definition named in ConnectionDef, then one that bears the
  // connection's own name.
  if (FParams->GetDriverID().empty()) {
    const String defName = GetConnectionDefName();
    if (!defName.empty()) {
      IPtr<IQXStanConnectionDef> def = manager->GetConnectionDefs()->ConnectionDefByName(defName);
      FParams->SetParentDefinition(def.Get());
    } else if (!FConnectionName.empty()) {
      IPtr<IQXStanConnectionDef> def = manager->GetConnectionDefs()->FindConnectionDef(FConnectionName);
      FParams->SetParentDefinition(def.Get());
    }
  }
  try {
    if (FParams->GetPooled()) {
      TStrings* own = GetParams();
      // A pooled session is created from the shared named definition, so own settings would have
      // no effect. "ConnectionDef=Main" alone passes; a user name line beside it makes the count 2
      // and raises 507.
      const bool onlyDefName = own->GetCount() == 1 && SameText(own->GetNames(0), C_ConnectionDef);
      if (own->GetCount() != 0 && !onlyDefName) Error(507);
    }
    if (FParams->GetDriverID().empty()) QXException(this, C_Layers, 340);
  } catch (...) {
    // A failed check leaves no parent linked, so later reads see the own parameters again.
    FParams->SetParentDefinition(nullptr);
    throw;
  }
}

void TQXCustomConnection::CheckConnectionDef() { PrepareConnectionDef(); }

void TQXCustomConnection::AcquireConnectionIntf(IPtr<IQXPhysConnection>& AConnIntf) {
  CheckConnectionDef();
  IPtr<IQXPhysManager> manager = QXPhysManager();
  if (FParams->GetPooled()) {
    // Every pooled component of one named definition shares that definition's pool.
    IPtr<IQXStanConnectionDef> named = IPtr<IQXStanConnectionDef>::Query(FParams->GetParentDefinition());
    manager->CreateConnection(named.Get(), AConnIntf, true);
  } else {
    manager->CreateConnection(FParams.Get(), AConnIntf, true);
    if (FSharedCliHandle) AConnIntf->SetSharedCliHandle(FSharedCliHandle);
  }
  IPtr<IQXStanObject> obj;
  if (Supports(AConnIntf.Get(), obj)) obj->SetOwner(this, String());
  // The error handler, recovery handler, transaction options and state handler set from here on
  // are withdrawn in ReleaseConnectionIntf. A further pointer back to the component needs both
  // places too.
  AConnIntf->SetErrorHandler(this);
  AConnIntf->SetRecoveryHandler(this);
  AConnIntf->SetOptions(FOptionsIntf.Get());
  IPtr<IQXPhysTransaction> tx = AConnIntf->GetTransaction();
  tx->AddStateHandler(this);
  FParams->ReadOptions(GetFormatOptions(), GetUpdateOptions(), GetFetchOptions(), GetResourceOptions());
  tx->SetOptions(FTxOptions.get());
}

void TQXCustomConnection::ReleaseConnectionIntf(IPtr<IQXPhysConnection>& AConnIntf) {
  // Compared by address, as the argument may be either FConnectionIntf or FTmpConnectionIntf, both
  // possibly naming the same session. It is taken before the reference is cleared below.
  const bool own = &AConnIntf == &FConnectionIntf;
  // Also after a failed connect or a lost session, where no disconnect ran: the shared command
  // belongs to the session that goes.
  if (own) ReleaseExecSQL();
  if (AConnIntf) {
    // While the physical layer recovers, it still reports to this component through the handlers.
    if (!(FTmpConnectionIntf && own)) {
      AConnIntf->SetErrorHandler(nullptr);
      AConnIntf->SetRecoveryHandler(nullptr);
    }
    if (IPtr<IQXPhysTransaction> tx = AConnIntf->GetTransaction()) {
      // FTxOptions belongs to the component, so a session that lives on elsewhere must not keep
      // pointing to it.
      tx->SetOptions(nullptr);
      tx->RemoveStateHandler(this);
    }
    AConnIntf->SetTransaction(nullptr);
    AConnIntf = nullptr;
  }
  if (own) FParams->SetParentDefinition(nullptr);
}

void TQXCustomConnection::DoConnect() {
  if (GetConnected()) return;
  TCustomConnection::DoConnect();
  // A session that is no longer connected may still be held here; it is dropped before a new one
  // is acquired.
  FConnectionIntf = nullptr;
  bool clearPassword = false;
  try {
    AcquireConnectionIntf(FConnectionIntf);
    const bool pooled = FParams->GetPooled();
    // Decided before the login, which may write a password into the parameters. One typed at the
    // prompt is removed afterwards, unless a value was there already, AutoReconnect will need it
    // again or the connection is pooled.
    clearPassword = !FParams->HasValue(C_Password) && !GetTopResourceOptions()->GetAutoReconnect() && !pooled;
    // An OnLogin handler is the application's own login, no dialog: it runs where dialogs are
    // silent too (a console program asks on its terminal).
    if (GetLoginPrompt() && !pooled && (OnLogin || !QXGUIxSilent()) && !FSharedCliHandle) DoLogin(FParams.Get());
    // The login dialog may have opened the session through InternalLogin already. An OnLogin
    // handler that just fills in parameters leaves it closed, and it is opened here.
    if (FConnectionIntf && FConnectionIntf->GetState() == TQXPhysConnectionState::csDisconnected) InternalLogin();
    FOfflined = false;
  } catch (...) {
    // Runs on failure too, so a password typed for a failed attempt does not remain in the
    // parameters.
    SettlePasswords(clearPassword);
    ReleaseConnectionIntf(FConnectionIntf);
    throw;
  }
  SettlePasswords(clearPassword);
}

void TQXCustomConnection::SettlePasswords(bool AClearPassword) {
  // The connection may be open by now, and with the hook in place these edits would close it or
  // raise 504. Both exits put the hook back.
  FParams->SetOnChanging(nullptr);
  try {
    TStrings* params = GetParams();
    if (AClearPassword) {
      DeleteLine(params, C_Password);
    } else {
      const String newPassword = params->GetValues(C_NewPassword);
      // A changed password becomes the stored one, so the next connect uses it; the NewPassword
      // line itself goes either way.
      if (!newPassword.empty()) FParams->SetPassword(newPassword);
    }
    DeleteLine(params, C_NewPassword);
  } catch (...) {
    InstallChangingHook();
    throw;
  }
  InstallChangingHook();
}

void TQXCustomConnection::InternalLogin() {
  IPtr<IQXPhysConnection> conn = FConnectionIntf;
  // Prompting is the component's task and is over by now, so the physical connection is told not
  // to ask again.
  conn->SetLoginPrompt(false);
  conn->Open();
}

void TQXCustomConnection::DoDisconnect() {
  if (!GetConnected()) return;
  ReleaseExecSQL();
  if (IPtr<IQXPhysConnection> conn = FConnectionIntf) {
    // Marks the disconnect as under way, which keeps DoValidateName from freeing this connection
    // meanwhile. Both paths set it back to 0.
    FRefCount = -1;
    try {
      ReleaseClients(FOfflined ? TQXReleaseClientMode::rmOffline : TQXReleaseClientMode::rmDisconnect);
      // A pooled session is not closed here; the component just gives up its reference below.
      if (!FParams->GetPooled()) conn->Close();
    } catch (...) {
      FRefCount = 0;
      ReleaseConnectionIntf(FConnectionIntf);
      throw;
    }
    FRefCount = 0;
  }
  TCustomConnection::DoDisconnect();
  ReleaseConnectionIntf(FConnectionIntf);
}

// ---------------------------------------------------------------------------------------------
// Login

void TQXCustomConnection::DoLogin(IQXStanConnectionDef* AConnectionDef) {
  // The handler replaces the dialog altogether and need not open the session, since DoConnect does
  // that if it is still closed.
  if (OnLogin) {
    OnLogin(this, AConnectionDef);
    return;
  }
  IPtr<IQXGUIxLoginDialog> dialog;
  // A dialog component without this interface gives null, and the factory is tried instead.
  if (FLoginDialog) dialog = IPtr<IQXGUIxLoginDialog>::Query(static_cast<IInterface*>(FLoginDialog));
  const bool fromFactory = !dialog;
  if (fromFactory) {
    QXCreateInterface(dialog, false);
    // No dialog is available from the factory, so the login goes ahead with the parameters as they
    // are.
    if (!dialog) {
      InternalLogin();
      return;
    }
  }
  dialog->SetConnectionDef(FParams.Get());
  try {
    // The login is passed in as a callback, so it runs from within the dialog. A false result
    // raises 506 with the first name that is not empty: an unnamed connection with
    // "ConnectionDef=Main" is reported as "Main".
    if (!dialog->Execute([this] { InternalLogin(); })) {
      String name = FConnectionName;
      if (name.empty()) name = GetConnectionDefName();
      if (name.empty()) name = FParams->GetName();
      if (name.empty()) name = S_QX_Unnamed;
      QXException(this, C_Layers, 506, {name});
    }
  } catch (...) {
    // A dialog from the factory is detached from the definition on both paths, while one assigned
    // by the application keeps it.
    if (fromFactory) dialog->SetConnectionDef(nullptr);
    throw;
  }
  if (fromFactory) dialog->SetConnectionDef(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Recovery and errors

void TQXCustomConnection::HandleConnectionRecover(IQXStanObject* AInitiator, Exception* AException,
                                                  TQXPhysConnectionRecoverAction& AAction) {
  using A = TQXPhysConnectionRecoverAction;
  // While loading, OnRecover is not called, and the SetConnected(false) that follows just clears
  // the remembered state.
  if (GetComponentState().Contains(TComponentStateItem::csLoading))
    AAction = A::faFail;
  else
    DoRecover(AInitiator ? AInitiator : static_cast<IQXStanObject*>(&FStanObject), AException, AAction);
  // Disconnecting below lets FConnectionIntf go while the physical layer still works on it.
  FTmpConnectionIntf = FConnectionIntf;
  // AAction goes in and out: without an OnRecover handler the incoming value stands, and the
  // caller sees the final one.
  switch (AAction) {
    case A::faFail:
    case A::faCloseAbort:
      SetConnected(false);
      break;
    case A::faOfflineAbort:
      // Goes through SetOfflined so that the clients are released in offline mode rather than
      // plainly disconnected.
      SetOfflined(true);
      break;
    case A::faRetry:
      break;
    case A::faDefault:
      // Without AutoReconnect the session stays lost; OnLosted fires once, when the physical
      // layer reports the loss.
      if (!GetTopResourceOptions()->GetAutoReconnect()) SetConnected(false);
      break;
  }
}

void TQXCustomConnection::HandleConnectionRestored() {
  // The component stays connected and installed: only the extra reference goes.
  FTmpConnectionIntf = nullptr;
  DoRestored();
}

void TQXCustomConnection::HandleConnectionLosted() {
  // If the component dropped its own reference during recovery, its handlers were left on the
  // session, and releasing the extra one now removes them. If both references still name a
  // connected session, a full release would strip the handlers from the one in use.
  if (GetConnected() && FTmpConnectionIntf == FConnectionIntf)
    FTmpConnectionIntf = nullptr;  // still connected through it: stays installed
  else
    ReleaseConnectionIntf(FTmpConnectionIntf);
  DoLosted();
}

void TQXCustomConnection::DoRecover(IQXStanObject* AInitiator, Exception* AException,
                                    TQXPhysConnectionRecoverAction& AAction) {
  if (OnRecover) OnRecover(this, AInitiator, AException, AAction);
}

void TQXCustomConnection::DoRestored() {
  if (OnRestored) OnRestored(this);
}

void TQXCustomConnection::DoLosted() {
  if (OnLosted) OnLosted(this);
}

// The exception is passed as a reference to its owning pointer, so a handler can replace it or
// take it over.
void TQXCustomConnection::HandleException(IQXStanObject* AInitiator, std::unique_ptr<Exception>& AException) {
  if (OnError) OnError(this, AInitiator ? AInitiator : static_cast<IQXStanObject*>(&FStanObject), AException);
}

}  // namespace Quonix
