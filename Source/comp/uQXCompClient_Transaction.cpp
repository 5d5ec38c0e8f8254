// The transaction and event alerter components.
#include "RtlDataSet.h"
#include "uQXCompClient.h"

namespace Quonix {

namespace {
// Passed to QXException with each error raised by name from the transaction component, through
// Error or CheckConnected.
const TQXStringArray C_Layers = {u"Comp", u"Clnt"};
}  // namespace

// ---------------------------------------------------------------------------------------------
// Transaction component

TQXCustomTransaction::TQXCustomTransaction(TComponent* AOwner)
    : TQXComponent(AOwner), FStanObject(this, [this]() -> TComponent* { return FConnection; }) {
  // The component holds its own options only while there is no physical transaction.
  // CreateTransactionIntf copies them over and drops this object; ReleaseTransactionIntf makes it
  // again from the physical ones.
  FOwnOptions = std::make_unique<TQXTxOptions>();
  if (QXIsDesigning(this)) SetConnection(QXFindDefaultConnection(this));
}

TQXCustomTransaction::~TQXCustomTransaction() {
  Destroying();
  try {
    SetConnection(nullptr);
  } catch (...) {
    // Ending the transaction failed; the component goes all the same.
    FTransactionIntf = nullptr;
    FConnection = nullptr;
  }
}

// The IQXStanObject answer is the member FStanObject, not this object, so it has to be tested
// before the general lookup. Other identifiers go to the state handler interface first, then to
// the base class.
bool TQXCustomTransaction::QXGetInterface(const TGUID& AIID, void** AObj) {
  if (AIID == IQXStanObject::IID) {
    *AObj = static_cast<IQXStanObject*>(&FStanObject);
    return true;
  }
  if (detail::LookupInterfaces<IQXPhysTransactionStateHandler>(this, AIID, AObj)) return true;
  return TQXComponent::QXGetInterface(AIID, AObj);
}

void TQXCustomTransaction::Notification(TComponent* AComponent, TOperation AOperation) {
  TQXComponent::Notification(AComponent, AOperation);
  if (AOperation == TOperation::opRemove && AComponent == FConnection) {
    // The connection disconnected before it went, which gave the physical transaction up.
    FConnection = nullptr;
    // The level is cleared without ReturnConnection, because the connection whose reference it
    // stood for is the component being removed.
    FNestingLevel = 0;
  }
}

void TQXCustomTransaction::Error(int ACode) { QXException(this, C_Layers, ACode, {GetName()}); }

// The object answered changes when the physical transaction comes or goes, so a pointer kept
// across a connect or disconnect no longer refers to the current options.
TQXTxOptions* TQXCustomTransaction::GetOptions() const {
  return FTransactionIntf ? FTransactionIntf->GetOptions() : FOwnOptions.get();
}

void TQXCustomTransaction::AddDataSet(TQXDataSet* ADataSet) {
  if (std::find(FDataSets.begin(), FDataSets.end(), ADataSet) == FDataSets.end()) FDataSets.push_back(ADataSet);
}

void TQXCustomTransaction::RemoveDataSet(TQXDataSet* ADataSet) {
  auto it = std::find(FDataSets.begin(), FDataSets.end(), ADataSet);
  if (it != FDataSets.end()) FDataSets.erase(it);
}

// The old connection is let go while FConnection still points to it, since ReleaseTransactionIntf
// and ReturnConnection work on that field. A new connection that is already open gets its physical
// transaction here at once; otherwise that waits for ConnectChanged.
void TQXCustomTransaction::SetConnection(TQXCustomConnection* AValue) {
  if (AValue == FConnection) return;
  if (FConnection) {
    ReleaseTransactionIntf();
    FConnection->UnRegisterClient(this);
    FConnection->RemoveFreeNotification(this);
  }
  FConnection = AValue;
  if (!AValue) return;
  AValue->RegisterClient(this, [this](TObject*, bool AConnecting) { ConnectChanged(AConnecting); });
  AValue->FreeNotification(this);
  if (AValue->GetConnected()) CreateTransactionIntf();
}

void TQXCustomTransaction::ConnectChanged(bool AConnecting) {
  if (AConnecting)
    CreateTransactionIntf();
  else
    ReleaseTransactionIntf();
}

void TQXCustomTransaction::CreateTransactionIntf() {
  if (FTransactionIntf) return;
  IPtr<IQXPhysConnection> conn = FConnection->GetConnectionIntf();
  IPtr<IQXPhysTransaction> tx;
  conn->CreateTransaction(tx);
  // The options must be copied before FOwnOptions is reset below; from then on GetOptions answers
  // the physical transaction's object.
  tx->GetOptions()->Assign(FOwnOptions.get());
  tx->AddStateHandler(this);
  FTransactionIntf = tx;
  FOwnOptions.reset();
  // The physical transaction becomes the connection's current one only when this component is the
  // connection's chosen transaction; ReleaseTransactionIntf takes it back under the same test.
  if (FConnection->GetTransaction() == this) conn->SetTransaction(tx.Get());
  // Zero means that this component has started nothing, so a transaction already running is not
  // ended on release.
  FSerialID = 0;
}

// Datasets are disconnected first, then the transaction is ended, and only then are options,
// handler and fields reset. An error while ending is kept in a local and raised last, so the
// cleanup below the try block still runs. Without a physical transaction nothing happens.
void TQXCustomTransaction::ReleaseTransactionIntf() {
  if (!FTransactionIntf) return;
  HandleDisconnectCommands(nullptr, TQXPhysDisconnectMode::dmRelease);
  IPtr<IQXPhysTransaction> tx = FTransactionIntf;
  std::exception_ptr error;
  // The serial number tells whose transaction is running. If this component started number 7 and
  // number 8 is active now, the numbers differ and number 8 is left running.
  try {
    // Only what this component started is ended here.
    if (tx->GetActive() && FSerialID != 0 && tx->GetSerialID() == FSerialID) tx->Disconnect();
  } catch (...) {
    error = std::current_exception();
  }
  if (IPtr<IQXPhysConnection> conn = FConnection->GetConnectionIntf())
    if (FConnection->GetTransaction() == this) conn->SetTransaction(nullptr);
  // Copying the options back keeps changes made while connected, ready for the next
  // CreateTransactionIntf.
  FOwnOptions = std::make_unique<TQXTxOptions>();
  FOwnOptions->Assign(tx->GetOptions());
  tx->RemoveStateHandler(this);
  FTransactionIntf = nullptr;
  FSerialID = 0;
  // Levels left open go with the physical transaction, and so does the reference they held.
  if (FNestingLevel > 0) {
    // Only the outermost start acquired the connection, so one return is enough for any depth:
    // three open levels still hold a single reference.
    FNestingLevel = 0;
    ReturnConnection();
  }
  if (error) std::rethrow_exception(error);
}

void TQXCustomTransaction::ReturnConnection() {
  TQXCustomConnection* conn = FConnection;
  QXManager()->ReleaseConnection(conn);
}

// Raises 512 without a connection and 505 when it is closed. After it returns, FTransactionIntf
// can be used.
void TQXCustomTransaction::CheckConnected() {
  if (!FConnection) QXException(this, C_Layers, 512, {GetName()});
  if (!FConnection->GetConnected()) QXException(this, C_Layers, 505, {GetName()});
  QX_ASSERT(FTransactionIntf != nullptr);
}

// Raises 514 when no transaction runs. The result tells whether the running one is the one this
// component started, which Finish needs to know before it ends it.
bool TQXCustomTransaction::CheckActive() {
  CheckConnected();
  if (!FTransactionIntf->GetActive()) Error(514);
  return FTransactionIntf->GetSerialID() == FSerialID;
}

void TQXCustomTransaction::StartTransaction() {
  // Only the outermost start takes a connection reference, and only that one gives it back on
  // failure; a failed nested start leaves the outer level's reference alone.
  const bool first = FNestingLevel == 0;
  // The connection stays in use while the transaction runs (512 without one).
  if (first) QXManager()->AcquireConnection(FConnection, GetName());
  try {
    FConnection->CheckActive();
    CheckConnected();
    IPtr<IQXPhysTransaction> tx = FTransactionIntf;
    tx->StartTransaction();
    FSerialID = tx->GetSerialID();
  } catch (...) {
    if (first) ReturnConnection();
    throw;
  }
  // Counted only after the start succeeded, so a failed start leaves the level as it was.
  ++FNestingLevel;
}

// Ownership is read before the operation, because the operation may change the serial number.
// ReleaseStep runs on failure too, so the level and the reference follow the state the physical
// transaction is really in.
void TQXCustomTransaction::Finish(bool ARetaining, void (IQXPhysTransaction::*AOp)()) {
  const bool own = CheckActive();
  IPtr<IQXPhysTransaction> tx = FTransactionIntf;
  try {
    (tx.Get()->*AOp)();
  } catch (...) {
    ReleaseStep(own, ARetaining);
    throw;
  }
  ReleaseStep(own, ARetaining);
}

void TQXCustomTransaction::ReleaseStep(bool AOwnTx, bool ARetaining) {
  IQXPhysTransaction* tx = FTransactionIntf.Get();
  if (ARetaining) {
    if (FNestingLevel > 0) FNestingLevel = tx ? tx->GetNestingLevel() : 0;
  } else if (FNestingLevel > 0) {
    // One level of this component ended; the reference goes with the last one. A level the
    // physical transaction no longer has (ended elsewhere) is not counted.
    if (!tx || tx->GetNestingLevel() == 0 || FNestingLevel == 1) {
      FNestingLevel = 0;
      ReturnConnection();
    } else {
      // The smaller count wins. With level 3 here and 2 left in the physical transaction the
      // result is 2; if only 1 is left there, it is 1.
      FNestingLevel = std::min(FNestingLevel - 1, tx->GetNestingLevel());
    }
  }
  // After an own transaction the serial number is read again, so one continued by a retaining
  // operation still counts as own. For a foreign one it becomes 0.
  FSerialID = AOwnTx && tx ? tx->GetSerialID() : 0;
}

void TQXCustomTransaction::Commit() { Finish(false, &IQXPhysTransaction::Commit); }
void TQXCustomTransaction::CommitRetaining() { Finish(true, &IQXPhysTransaction::CommitRetaining); }
void TQXCustomTransaction::Rollback() { Finish(false, &IQXPhysTransaction::Rollback); }
void TQXCustomTransaction::RollbackRetaining() { Finish(true, &IQXPhysTransaction::RollbackRetaining); }

void TQXCustomTransaction::HandleTxOperation(TQXPhysTransactionState AOperation, bool ABefore) {
  QXFireTxOperationEvent(*this, AOperation, ABefore);
}

void TQXCustomTransaction::HandleDisconnectCommands(TQXPhysDisconnectFilter AFilter, TQXPhysDisconnectMode AMode) {
  // Runs from the end because disconnecting may take datasets out of the list, which would shift
  // the ones still to come in a forward loop.
  for (int i = GetDataSetCount() - 1; i >= 0; --i) {
    if (i >= GetDataSetCount()) continue;  // an earlier dataset took others with it
    if (auto* dataSet = dynamic_cast<TQXRdbmsDataSet*>(GetDataSets(i)))
      dataSet->DisconnectByTransaction(AFilter, AMode);
  }
}

// ---------------------------------------------------------------------------------------------
// Event alerter component

TQXCustomEventAlerter::TQXCustomEventAlerter(TComponent* AOwner)
    : TQXComponent(AOwner), FStanObject(this, [this]() -> TComponent* { return FConnection; }) {
  FNames = std::make_unique<TStringList>();
  // Each change to the list restarts the registration. The handler captures this object, so the
  // destructor clears it before the members go.
  FNames->OnChange = [this](TObject*) { NamesChanged(); };
  FOptions = std::make_unique<TQXEventAlerterOptions>();
  if (QXIsDesigning(this)) SetConnection(QXFindDefaultConnection(this));
}

TQXCustomEventAlerter::~TQXCustomEventAlerter() {
  // Sets the destroying state first, which makes CheckAutoRegister return without registering
  // again.
  Destroying();
  try {
    SetConnection(nullptr);
  } catch (...) {
    // The alerter goes all the same; Unregister gave its reference back before it raised.
  }
  FNames->OnChange = nullptr;
}

bool TQXCustomEventAlerter::QXGetInterface(const TGUID& AIID, void** AObj) {
  if (AIID == IQXStanObject::IID) {
    *AObj = static_cast<IQXStanObject*>(&FStanObject);
    return true;
  }
  if (detail::LookupInterfaces<IQXPhysEventHandler>(this, AIID, AObj)) return true;
  return TQXComponent::QXGetInterface(AIID, AObj);
}

void TQXCustomEventAlerter::Notification(TComponent* AComponent, TOperation AOperation) {
  TQXComponent::Notification(AComponent, AOperation);
  if (AOperation == TOperation::opRemove && AComponent == FConnection) FConnection = nullptr;
}

void TQXCustomEventAlerter::Loaded() {
  TQXComponent::Loaded();
  if (!FStreamedActive) return;
  FStreamedActive = false;
  RunLoadedStep([this] { Register(); });
}

// A physical alerter can exist and still not be active, for example after it stopped by itself;
// Register clears such a leftover away.
bool TQXCustomEventAlerter::GetActive() const {
  if (!FEventAlerterIntf) return false;
  const TQXPhysEventAlerterState state = FEventAlerterIntf->GetState();
  return state == TQXPhysEventAlerterState::esRegistered || state == TQXPhysEventAlerterState::esFiring;
}

void TQXCustomEventAlerter::SetActive(bool AValue) {
  if (GetComponentState().Contains(TComponentStateItem::csLoading) ||
      GetComponentState().Contains(TComponentStateItem::csReading)) {
    // While the component is being read, the wish is only noted; Loaded carries it out once the
    // other properties are in place.
    FStreamedActive = AValue;
    return;
  }
  if (AValue == GetActive()) return;
  if (AValue)
    Register();
  else
    Unregister();
}

void TQXCustomEventAlerter::SetConnection(TQXCustomConnection* AValue) {
  if (AValue == FConnection) return;
  if (FConnection) {
    Unregister();
    FConnection->UnRegisterClient(this);
    FConnection->RemoveFreeNotification(this);
  }
  FConnection = AValue;
  if (!AValue) return;
  AValue->RegisterClient(this, [this](TObject*, bool AConnecting) { ConnectChanged(AConnecting); });
  AValue->FreeNotification(this);
  CheckAutoRegister();
}

void TQXCustomEventAlerter::ConnectChanged(bool AConnecting) {
  if (AConnecting)
    CheckAutoRegister();
  else
    Unregister();
}

// The names are handed over in Register, so a change needs a new registration. Without the
// auto-register option an alerter that was active stays stopped after the change.
void TQXCustomEventAlerter::NamesChanged() {
  Unregister();
  CheckAutoRegister();
}

void TQXCustomEventAlerter::CheckAutoRegister() {
  if (GetComponentState().Contains(TComponentStateItem::csDestroying)) return;
  if (FOptions->GetAutoRegister() && FNames->GetCount() > 0 && FConnection && FConnection->GetConnected())
    Register();
}

// The connection reference is taken first, and FEventAlerterIntf is set only once registration
// succeeded. A filled field therefore stands for exactly one held reference, which is what
// Unregister relies on.
void TQXCustomEventAlerter::Register() {
  if (GetActive()) return;
  // A physical alerter that stopped by itself still holds the reference: it goes first.
  Unregister();
  TQXCustomConnection* conn = QXManager()->AcquireConnection(FConnection, GetName());
  try {
    conn->CheckActive();
    IPtr<IQXPhysEventAlerter> alerter;
    conn->GetConnectionIntf()->CreateEvent(FOptions->GetKind(), alerter);
    alerter->SetOptions(FOptions.get());
    alerter->SetNames(FNames.get());
    alerter->SetHandler(&FDelivery);
    try {
      alerter->Register();
    } catch (...) {
      // The failed alerter is detached from FDelivery and FOptions, which belong to this
      // component, before the error goes on.
      alerter->SetHandler(nullptr);
      alerter->SetOptions(nullptr);
      throw;
    }
    FEventAlerterIntf = alerter;
  } catch (...) {
    QXManager()->ReleaseConnection(conn);
    throw;
  }
}

void TQXCustomEventAlerter::Unregister() {
  // Whatever Register made holds one reference on the connection: it goes back exactly once.
  if (!FEventAlerterIntf) return;
  IPtr<IQXPhysEventAlerter> alerter = std::move(FEventAlerterIntf);
  // The field is emptied before the calls below, so a nested Unregister returns at once and cannot
  // give the reference back twice.
  FEventAlerterIntf = nullptr;
  std::exception_ptr error;
  try {
    // The handler may change while events arrive; the options only once the event thread stopped.
    alerter->SetHandler(nullptr);
    alerter->Unregister();
    alerter->SetOptions(nullptr);
  } catch (...) {
    error = std::current_exception();
  }
  // The physical alerter is let go before the connection reference it depends on; a stored error
  // is raised only after both.
  alerter = nullptr;
  TQXCustomConnection* conn = FConnection;
  if (conn) QXManager()->ReleaseConnection(conn);
  if (error) std::rethrow_exception(error);
}

void TQXCustomEventAlerter::Signal(const String& AEvent, const Variant& AArgument) {
  // Does nothing when already active. Otherwise signalling registers the alerter, whatever the
  // auto-register option says, and leaves it registered.
  Register();
  IPtr<IQXPhysEventAlerter> alerter = FEventAlerterIntf;
  alerter->Signal(AEvent, AArgument);
}

void TQXCustomEventAlerter::HandleEvent(const String& AEventName, const Variant& AArgument) {
  if (OnAlert) OnAlert(this, AEventName, AArgument);
}

// The flag is not touched, so the caller's own value decides whether waiting goes on.
void TQXCustomEventAlerter::HandleTimeout(bool&) {
  if (OnTimeout) OnTimeout(this);
}

HRESULT TQXCustomEventAlerter::TDelivery::QueryInterface(const TGUID& AIID, void** AObj) {
  if (AIID == IQXPhysEventHandler::IID || AIID == IInterface::IID) {
    *AObj = static_cast<IQXPhysEventHandler*>(this);
    return S_OK;
  }
  *AObj = nullptr;
  return E_NOINTERFACE;
}

// Qualified calls: not through the alerter's virtual table.
void TQXCustomEventAlerter::TDelivery::HandleEvent(const String& AEventName, const Variant& AArgument) {
  FOwner->TQXCustomEventAlerter::HandleEvent(AEventName, AArgument);
}

void TQXCustomEventAlerter::TDelivery::HandleTimeout(bool& AContinue) {
  FOwner->TQXCustomEventAlerter::HandleTimeout(AContinue);
}

}  // namespace Quonix
