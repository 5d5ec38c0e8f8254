// The table adapter and schema adapter components (uQXCompClient_Adapter.h).
#include <algorithm>
#include <vector>

#include "uQXCompClient.h"

#include "uQXStanFactory.h"

namespace Quonix {

namespace {
using AR = TQXActionRequest;
using NK = TQXPhysNameKind;

// These are the requests that have a command slot, without arSelect. A post may need more than the
// row's own statement, so locking, unlocking and reading a row back are readied along with insert,
// update and delete.
constexpr std::initializer_list<AR> CPostingRequests = {AR::arInsert, AR::arUpdate,  AR::arDelete,
                                                        AR::arLock,   AR::arUnlock, AR::arFetchRow};
}  // namespace

// =============================================================================================
// TQXCustomTableAdapter: binding, command slots

TQXCustomTableAdapter::TQXCustomTableAdapter(TComponent* AOwner) : TQXComponent(AOwner) { BindNewAdapter(); }

TQXCustomTableAdapter::~TQXCustomTableAdapter() {
  // A dataset still showing this adapter's rows lets them go first (leaving a schema refuses
  // while rows are shown).
  CloseDataSet();
  if (FAdaptedDataSet) FAdaptedDataSet->SetAdapter(nullptr);
  // The slots are emptied while the adapter is still bound, so SetCommand can also take each
  // physical command out of it and cut the command component's link back to this object.
  for (int i = 0; i < CCommandCount; ++i) SetCommand(static_cast<AR>(static_cast<int>(AR::arSelect) + i), nullptr);
  SetUpdateTransaction(nullptr);
  // Leaving may bind a fresh adapter when the current one belongs to the schema's list. The lines
  // below therefore release whatever adapter is bound by then, not necessarily the one held on
  // entry.
  LeaveSchemaAdapter();
  FSchemaAdapter = nullptr;
  if (FTableAdapterIntf) FTableAdapterIntf->SetDatSTable(nullptr);
  // Binding nil takes this component out of the adapter as error handler, update handler and
  // mappings owner. The adapter is reference-counted and can outlive the component, and would
  // otherwise call into a destroyed object.
  SetTableAdapterIntf(nullptr, true);
}

bool TQXCustomTableAdapter::QXGetInterface(const TGUID& AIID, void** AObj) {
  if (detail::LookupInterfaces<IQXStanErrorHandler, IQXDAptUpdateHandler>(this, AIID, AObj)) return true;
  return TQXComponent::QXGetInterface(AIID, AObj);
}

// Relies on the slotted requests being consecutive enum values that start at arSelect, in the
// order of the FCommands getters: arSelect gives 0, arInsert 1, arFetchRow 6. A request outside
// that run gives -1, which callers must test before they index.
int TQXCustomTableAdapter::SlotOf(TQXActionRequest ARequest) {
  const int slot = static_cast<int>(ARequest) - static_cast<int>(AR::arSelect);
  return slot >= 0 && slot < CCommandCount ? slot : -1;
}

TQXCustomCommand* TQXCustomTableAdapter::GetCommand(TQXActionRequest ARequest) const {
  const int slot = SlotOf(ARequest);
  return slot < 0 ? nullptr : FCommands[slot];
}

void TQXCustomTableAdapter::SetTableAdapterIntf(const IPtr<IQXDAptTableAdapter>& AIntf, bool AOwned) {
  // The old adapter is unhooked first because it may live on in a schema adapter's list, where it
  // must not keep calling this component.
  if (FTableAdapterIntf) {
    FTableAdapterIntf->SetErrorHandler(nullptr);
    FTableAdapterIntf->SetUpdateHandler(nullptr);
    FTableAdapterIntf->GetColumnMappings()->SetOwner(nullptr);
  }
  FTableAdapterIntf = AIntf;
  FTableAdapterOwned = AOwned;
  // A newly bound adapter has received nothing from this component yet, so the record of handed
  // commands starts empty. The command components stay in FCommands and are handed over again by
  // the next operation that readies them.
  std::fill(std::begin(FHandedCmds), std::end(FHandedCmds), nullptr);
  if (FTableAdapterIntf) {
    FTableAdapterIntf->SetErrorHandler(this);
    FTableAdapterIntf->SetUpdateHandler(this);
    FTableAdapterIntf->GetColumnMappings()->SetOwner(this);
  }
}

void TQXCustomTableAdapter::BindNewAdapter() {
  IPtr<IQXDAptTableAdapter> adapter;
  QXCreateInterface(adapter);
  SetTableAdapterIntf(adapter, true);
}

void TQXCustomTableAdapter::SetAdapterCmd(IQXPhysCommand* ACommand, TQXActionRequest ARequest) {
  // Notes what the slot holds, nil included, so that InternalUpdateAdapterCmd can later tell a
  // slot that was filled from one that was never used.
  if (const int slot = SlotOf(ARequest); slot >= 0) FHandedCmds[slot] = ACommand;
  IQXDAptTableAdapter* a = FTableAdapterIntf.Get();
  switch (ARequest) {
    case AR::arSelect: a->SetSelectCommand(ACommand); break;
    case AR::arInsert: a->SetInsertCommand(ACommand); break;
    case AR::arUpdate: a->SetUpdateCommand(ACommand); break;
    case AR::arDelete: a->SetDeleteCommand(ACommand); break;
    case AR::arLock: a->SetLockCommand(ACommand); break;
    case AR::arUnlock: a->SetUnLockCommand(ACommand); break;
    case AR::arFetchRow: a->SetFetchRowCommand(ACommand); break;
    default: break;
  }
}

void TQXCustomTableAdapter::SetCommand(TQXActionRequest ARequest, TQXCustomCommand* ACommand) {
  const int slot = SlotOf(ARequest);
  if (slot < 0 || FCommands[slot] == ACommand) return;
  if (TQXCustomCommand* old = FCommands[slot]) {
    // The back link is cut only if it still points here; a command that has meanwhile been
    // attached to another table adapter keeps that link.
    if (old->GetTableAdapter() == this) old->SetTableAdapter(nullptr);
    old->RemoveFreeNotification(this);
    if (FTableAdapterIntf) SetAdapterCmd(nullptr, ARequest);
  }
  FCommands[slot] = ACommand;
  if (ACommand) {
    ACommand->SetTableAdapter(this);
    ACommand->FreeNotification(this);
    // A command without a physical command yet leaves the adapter's slot empty for now;
    // InternalUpdateAdapterCmd makes and hands over one before the first operation that needs it.
    if (ACommand->GetCommandIntf()) SetAdapterCmd(ACommand->GetCommandIntf(), ARequest);
  }
}

void TQXCustomTableAdapter::SetUpdateTransaction(TQXCustomTransaction* AValue) {
  if (FUpdateTransaction == AValue) return;
  if (FUpdateTransaction) FUpdateTransaction->RemoveFreeNotification(this);
  FUpdateTransaction = AValue;
  if (FUpdateTransaction) FUpdateTransaction->FreeNotification(this);
}

void TQXCustomTableAdapter::Notification(TComponent* AComponent, TOperation AOperation) {
  TQXComponent::Notification(AComponent, AOperation);
  if (AOperation != TOperation::opRemove) return;
  if (AComponent == FUpdateTransaction) SetUpdateTransaction(nullptr);
  // The loop does not stop at the first match, because one command component may fill several
  // slots and each of them must be cleared before it is gone.
  for (int i = 0; i < CCommandCount; ++i)
    if (AComponent == FCommands[i]) SetCommand(static_cast<AR>(static_cast<int>(AR::arSelect) + i), nullptr);
  if (FSchemaAdapter && AComponent == FSchemaAdapter) SchemaGoing();
}

void TQXCustomTableAdapter::CloseDataSet() {
  if (!FAdaptedDataSet) return;
  try {
    FAdaptedDataSet->Disconnect(true);
  } catch (...) {
    // The component goes in any case; a dataset that cannot close keeps nothing of it.
  }
}

void TQXCustomTableAdapter::SchemaGoing() {
  // Closing comes first because SetSchemaAdapter starts with CheckManagerChange, which raises
  // error 523 while the dataset is active.
  CloseDataSet();
  SetSchemaAdapter(nullptr);
}

// =============================================================================================
// Transactions and readying commands

TQXCustomTransaction* TQXCustomTableAdapter::GetActualTransaction() {
  TQXCustomCommand* select = GetSelectCommand();
  if (!select) return nullptr;
  if (select->GetTransaction()) return select->GetTransaction();
  TQXCustomConnection* conn = select->GetConnection(false);
  return conn ? conn->GetTransaction() : nullptr;
}

TQXCustomTransaction* TQXCustomTableAdapter::GetActualUpdateTransaction() {
  if (FUpdateTransaction) return FUpdateTransaction;
  TQXCustomCommand* select = GetSelectCommand();
  if (!select) return nullptr;
  TQXCustomConnection* conn = select->GetConnection(false);
  // The connection's update transaction ranks above the select command's own one. If the select
  // command has transaction T1 and its connection has update transaction T2, posts run in T2; T1
  // is used only when T2 is not set.
  if (conn && conn->GetUpdateTransaction()) return conn->GetUpdateTransaction();
  return GetActualTransaction();
}

void TQXCustomTableAdapter::InternalUpdateTransaction() {
  if (TQXCustomTransaction* tx = GetActualUpdateTransaction()) {
    tx->CheckConnected();
    FTableAdapterIntf->SetUpdateTransaction(tx->GetTransactionIntf());
  } else {
    // Nil is handed over explicitly so that the adapter does not go on using a transaction from an
    // earlier call.
    FTableAdapterIntf->SetUpdateTransaction(nullptr);
  }
}

bool TQXCustomTableAdapter::InternalUpdateAdapterCmd(TQXActionRequest ARequest) {
  TQXCustomCommand* cmd = GetCommand(ARequest);
  // True means that there is no component and the adapter builds the command itself, which is also
  // the case where it needs the update transaction from InternalUpdateTransaction.
  if (!cmd) return true;
  if (cmd->GetCommandText()->GetCount() > 0 && !cmd->GetCommandIntf()) {
    TQXCustomTransaction* tx = ARequest == AR::arSelect ? GetActualTransaction() : GetActualUpdateTransaction();
    if (tx) cmd->SetTransaction(tx);
    // With this flag Prepare makes the physical command without preparing it on the server. The
    // flag has to be reset on the failure path too, or a later ordinary Prepare of the component
    // would stop short in the same way.
    cmd->SetCreateIntfDontPrepare(true);
    try {
      cmd->Prepare();
    } catch (...) {
      cmd->SetCreateIntfDontPrepare(false);
      throw;
    }
    cmd->SetCreateIntfDontPrepare(false);
  }
  // The physical command is handed over on each call, since the component may have replaced it
  // since the last one. SlotOf cannot give -1 in the branch below, because GetCommand has already
  // found a component for this request.
  if (cmd->GetCommandIntf())
    SetAdapterCmd(cmd->GetCommandIntf(), ARequest);
  else if (FHandedCmds[SlotOf(ARequest)])
    // The component let its physical command go (its text was emptied): the adapter must not
    // post with the old statement, it builds its own.
    SetAdapterCmd(nullptr, ARequest);
  return false;
}

void TQXCustomTableAdapter::UpdateAdapterCmd(TQXActionRequest ARequest) {
  if (InternalUpdateAdapterCmd(ARequest)) InternalUpdateTransaction();
}

void TQXCustomTableAdapter::UpdateAdapterCmds(std::initializer_list<TQXActionRequest> ARequests) {
  bool own = false;
  for (AR request : ARequests)
    if (InternalUpdateAdapterCmd(request)) own = true;
  // The transaction is handed over once for the whole batch. With only an insert component set,
  // the other five posting requests report true and lead to a single InternalUpdateTransaction
  // call.
  if (own) InternalUpdateTransaction();
}

void TQXCustomTableAdapter::UpdatePostingCmds() { UpdateAdapterCmds(CPostingRequests); }

// =============================================================================================
// Operations

TQXDatSTable* TQXCustomTableAdapter::Define() {
  UpdateAdapterCmd(AR::arSelect);
  return FTableAdapterIntf->Define();
}

void TQXCustomTableAdapter::Fetch(bool AAll) {
  UpdateAdapterCmd(AR::arSelect);
  QX_ASSERT(GetSelectCommand() != nullptr);
  // Rows are fetched by the select command component into the adapter's table, not by the adapter
  // itself, which is why a select component is required here while Define can do without one.
  GetSelectCommand()->Fetch(GetDatSTable(), AAll, true);
}

int TQXCustomTableAdapter::ApplyUpdates(int AMaxErrors) {
  UpdatePostingCmds();
  return FTableAdapterIntf->Update(AMaxErrors);
}

bool TQXCustomTableAdapter::Reconcile() { return FTableAdapterIntf->Reconcile(); }

void TQXCustomTableAdapter::Fetch(TQXDatSRow* ARow, TQXErrorAction& AAction, int AColumn,
                                  TQXPhysFillRowOptions ARowOptions) {
  UpdateAdapterCmd(AR::arFetchRow);
  FTableAdapterIntf->FetchRow(ARow, AAction, AColumn, ARowOptions);
}

void TQXCustomTableAdapter::Update(TQXDatSRow* ARow, TQXErrorAction& AAction, TQXUpdateRowOptions AUpdRowOptions,
                                   TQXActionRequest AForceRequest) {
  // With arFromRow the request follows from the row's state, which only the adapter evaluates, so
  // all posting commands are readied. A forced insert or update also readies the fetch-row command
  // in case the row is read back. A request without a slot finds no component and merely passes on
  // the update transaction.
  switch (AForceRequest) {
    case AR::arFromRow: UpdatePostingCmds(); break;
    case AR::arInsert:
    case AR::arUpdate: UpdateAdapterCmds({AForceRequest, AR::arFetchRow}); break;
    default: UpdateAdapterCmd(AForceRequest); break;
  }
  FTableAdapterIntf->Update(ARow, AAction, AUpdRowOptions, AForceRequest);
}

void TQXCustomTableAdapter::Lock(TQXDatSRow* ARow, TQXErrorAction& AAction, TQXUpdateRowOptions AUpdRowOptions) {
  UpdateAdapterCmd(AR::arLock);
  FTableAdapterIntf->Update(ARow, AAction, AUpdRowOptions, AR::arLock);
}

void TQXCustomTableAdapter::UnLock(TQXDatSRow* ARow, TQXErrorAction& AAction, TQXUpdateRowOptions AUpdRowOptions) {
  UpdateAdapterCmd(AR::arUnlock);
  FTableAdapterIntf->Update(ARow, AAction, AUpdRowOptions, AR::arUnlock);
}

void TQXCustomTableAdapter::Reset() {
  for (int i = 0; i < CCommandCount; ++i) {
    if (!FCommands[i]) continue;
    // The slot is emptied before the component is unprepared, so the adapter never holds a
    // physical command that is being let go. The component itself stays in FCommands.
    SetAdapterCmd(nullptr, static_cast<AR>(static_cast<int>(AR::arSelect) + i));
    FCommands[i]->SetPrepared(false);
  }
  FTableAdapterIntf->Reset();
}

// =============================================================================================
// Callbacks

TObject* TQXCustomTableAdapter::GetSender() {
  return FAdaptedDataSet ? static_cast<TObject*>(FAdaptedDataSet) : static_cast<TObject*>(this);
}

void TQXCustomTableAdapter::HandleException(IQXStanObject* AInitiator, std::unique_ptr<Exception>& AException) {
  if (FAdaptedDataSet) FAdaptedDataSet->InternalUpdateErrorHandler(this, AInitiator, AException);
  // The dataset's handler may take the exception out of the pointer; the error then counts as
  // dealt with and the event is not raised.
  if (AException && OnError) OnError(GetSender(), AInitiator, AException);
}

void TQXCustomTableAdapter::ReconcileRow(TQXDatSRow* ARow, TQXDAptReconcileAction& AAction) {
  // Nobody deciding: a failed row keeps its change and error (merged, it would pass as posted).
  if (!FAdaptedDataSet && !OnReconcileRow) AAction = TQXDAptReconcileAction::raSkip;
  if (FAdaptedDataSet) FAdaptedDataSet->InternalReconcileErrorHandler(this, ARow, AAction);
  if (OnReconcileRow) OnReconcileRow(GetSender(), ARow, AAction);
}

void TQXCustomTableAdapter::UpdateRow(TQXDatSRow* ARow, TQXActionRequest ARequest, TQXUpdateRowOptions AUpdRowOptions,
                                      TQXErrorAction& AAction) {
  if (FAdaptedDataSet) FAdaptedDataSet->InternalUpdateRecordHandler(this, ARow, ARequest, AUpdRowOptions, AAction);
  // The event runs after the dataset's handler and gets the same AAction, so it sees the dataset's
  // decision and has the last word.
  if (OnUpdateRow) OnUpdateRow(GetSender(), ARow, ARequest, AUpdRowOptions, AAction);
}

bool TQXCustomTableAdapter::GetDecidesRows() {
  return OnUpdateRow || (FAdaptedDataSet && FAdaptedDataSet->GetDecidesUpdateRecords());
}

// =============================================================================================
// Schema membership

void TQXCustomTableAdapter::LeaveSchemaAdapter() {
  TQXCustomSchemaAdapter* schema = FSchemaAdapter;
  if (!schema) return;
  std::erase(schema->FTableAdapters, this);
  schema->RemoveFreeNotification(this);
  // The dataset gives up the schema's data manager while the component's adapter is still bound to
  // that schema.
  if (FAdaptedDataSet) FAdaptedDataSet->SetDatSManager(nullptr);
  // An owned adapter is taken out of the schema's list and stays with the component, settings
  // included. One that was merely found in the list remains there, and the component gets a new
  // adapter without the old one's settings.
  if (FTableAdapterOwned) {
    IPtr<IQXDAptTableAdapter> keep = FTableAdapterIntf;
    schema->GetTableAdaptersIntf()->Remove(keep.Get());
  } else {
    BindNewAdapter();
  }
  FSchemaAdapter = nullptr;
}

void TQXCustomTableAdapter::SetSchemaAdapter(TQXCustomSchemaAdapter* AValue) {
  if (FSchemaAdapter == AValue) return;
  // The dataset's rows live in the manager being left or joined: refused while it shows them.
  if (FAdaptedDataSet) FAdaptedDataSet->CheckManagerChange();
  LeaveSchemaAdapter();
  FSchemaAdapter = AValue;
  if (!AValue) return;
  AValue->FTableAdapters.push_back(this);
  AValue->FreeNotification(this);
  if (FTableAdapterOwned) AValue->GetTableAdaptersIntf()->Add(FTableAdapterIntf.Get());
  if (FAdaptedDataSet) FAdaptedDataSet->SetDatSManager(AValue->GetDatSManager());
}

void TQXCustomTableAdapter::RebindInSchema(const Variant& AName, bool AByID) {
  IPtr<IQXDAptTableAdapters> list = FSchemaAdapter->GetTableAdaptersIntf();
  // The component's own adapter leaves the list before the lookup, which could otherwise find that
  // very adapter.
  if (FTableAdapterOwned) list->Remove(FTableAdapterIntf.Get());
  IPtr<IQXDAptTableAdapter> found = list->Lookup(AName, AByID ? NK::nkID : NK::nkSource);
  if (found) {
    // Bound as not owned: the adapter stays in the schema's list when this component leaves or is
    // renamed.
    SetTableAdapterIntf(found, false);
    return;
  }
  // For record-set ID 2 with no match in the list, an adapter is added without a source name and
  // then given ID 2; a source name is passed to Add directly and set again below.
  IPtr<IQXDAptTableAdapter> added = list->Add(AByID ? String() : VarToStr(AName), String(), String());
  SetTableAdapterIntf(added, true);
  if (AByID)
    added->SetSourceRecordSetID(AName.AsInteger());
  else
    added->SetSourceRecordSetName(VarToStr(AName));
}

void TQXCustomTableAdapter::SetSourceRecordSetName(const String& AValue) {
  if (FSchemaAdapter)
    RebindInSchema(Variant(AValue), false);
  else
    FTableAdapterIntf->SetSourceRecordSetName(AValue);
}

void TQXCustomTableAdapter::SetSourceRecordSetID(int AValue) {
  if (FSchemaAdapter)
    RebindInSchema(Variant(AValue), true);
  else
    FTableAdapterIntf->SetSourceRecordSetID(AValue);
}

// =============================================================================================
// TQXCustomSchemaAdapter

TQXCustomSchemaAdapter::TQXCustomSchemaAdapter(TComponent* AOwner) : TQXComponent(AOwner) {
  QXCreateInterface(FDAptSchemaAdapter);
  auto* manager = new TQXDatSManager();
  // The registry gives the manager the change journal that ApplyUpdates and AcceptPosted walk
  // across the tables of all members.
  manager->SetUpdatesRegistry(true);
  manager->CountRef(0);
  FDAptSchemaAdapter->SetDatSManager(manager);
  FDAptSchemaAdapter->SetErrorHandler(this);
  FDAptSchemaAdapter->SetUpdateHandler(this);
}

TQXCustomSchemaAdapter::~TQXCustomSchemaAdapter() {
  // Members leave first (each gets a stand-alone adapter or keeps its own).
  for (TQXCustomTableAdapter* member : std::vector(FTableAdapters)) member->SchemaGoing();
  FDAptSchemaAdapter->SetDatSManager(nullptr);
  FDAptSchemaAdapter->SetErrorHandler(nullptr);
  FDAptSchemaAdapter->SetUpdateHandler(nullptr);
}

bool TQXCustomSchemaAdapter::QXGetInterface(const TGUID& AIID, void** AObj) {
  if (detail::LookupInterfaces<IQXStanErrorHandler, IQXDAptUpdateHandler>(this, AIID, AObj)) return true;
  return TQXComponent::QXGetInterface(AIID, AObj);
}

void TQXCustomSchemaAdapter::DoBeforeApplyUpdate() {
  if (BeforeApplyUpdate) BeforeApplyUpdate(this);
}

void TQXCustomSchemaAdapter::DoAfterApplyUpdate(int) {
  if (AfterApplyUpdate) AfterApplyUpdate(this);
}

int TQXCustomSchemaAdapter::ApplyUpdates(int AMaxErrors) {
  DoBeforeApplyUpdate();
  for (TQXCustomTableAdapter* member : FTableAdapters) member->UpdatePostingCmds();
  ClearFormerErrors();
  const int errors = FDAptSchemaAdapter->Update(AMaxErrors);
  // The after event comes before AcceptPosted, so its handler still finds the posted rows marked
  // as changed.
  DoAfterApplyUpdate(errors);
  // The walk counts as stopped only when a limit was set and exceeded: a limit of 0 with 1 error
  // stops it, while -1 never does, whatever the error count.
  AcceptPosted(AMaxErrors != -1 && errors > AMaxErrors);
  TQXDatSManager* manager = GetDatSManager();
  if (manager && manager->GetHasErrors()) Reconcile();
  return errors;
}

void TQXCustomSchemaAdapter::ClearFormerErrors() {
  TQXDatSManager* manager = GetDatSManager();
  TQXDatSUpdatesJournal* journal = manager ? manager->GetUpdates() : nullptr;
  if (!journal || !manager->GetHasErrors()) return;
  for (TQXDatSRow* row = journal->FirstChange(nullptr); row; row = journal->NextChange(row, nullptr))
    if (row->GetHasErrors()) row->ClearErrors();
}

void TQXCustomSchemaAdapter::AcceptPosted(bool AStopped) {
  TQXDatSManager* manager = GetDatSManager();
  TQXDatSUpdatesJournal* journal = manager ? manager->GetUpdates() : nullptr;
  if (!journal) return;
  // The datasets that take what posted as posted, by table.
  std::vector<std::pair<TQXDatSTable*, TQXAdaptedDataSet*>> accepting;
  for (TQXCustomTableAdapter* member : FTableAdapters) {
    TQXAdaptedDataSet* ds = member->GetAdaptedDataSet();
    if (ds && ds->GetAutoCommitUpdates() && ds->GetTable()) accepting.emplace_back(ds->GetTable(), ds);
  }
  if (accepting.empty()) return;
  // A walk stopped by the error limit ended at its last failed row: what follows was not posted.
  TQXDatSRow* stop = nullptr;
  // Each failed row overwrites the mark, which ends on the change after the last failure. With
  // changes A to E, a limit of 1 and failures at B and C, the mark is D: A is accepted, B and C
  // stay because of their errors, D and E because they were not reached. A failure on the last
  // change leaves the mark nil, and the loop below runs to the end.
  if (AStopped)
    for (TQXDatSRow* row = journal->FirstChange(nullptr); row; row = journal->NextChange(row, nullptr))
      if (row->GetHasErrors()) stop = journal->NextChange(row, nullptr);
  journal->Lock();
  try {
    TQXDatSRow* row = journal->FirstChange(nullptr);
    while (row && row != stop) {
      // The successor is read first, because an accepted row is no longer a pending change from
      // which the journal could continue.
      TQXDatSRow* next = journal->NextChange(row, nullptr);
      const bool accepts = std::any_of(accepting.begin(), accepting.end(),
                                       [row](const auto& AEntry) { return AEntry.first == row->GetTable(); });
      if (accepts && !row->GetHasErrors()) row->AcceptChanges();
      row = next;
    }
  } catch (...) {
    journal->Unlock();
    throw;
  }
  journal->Unlock();
  // The datasets are realigned only after the journal is unlocked, when all their rows have their
  // final state.
  for (const auto& [table, ds] : accepting) {
    ds->CursorPosChanged();
    ds->Resync({});
  }
}

void TQXCustomSchemaAdapter::HandleException(IQXStanObject* AInitiator, std::unique_ptr<Exception>& AException) {
  if (OnError) OnError(this, AInitiator, AException);
}

void TQXCustomSchemaAdapter::ReconcileRow(TQXDatSRow* ARow, TQXDAptReconcileAction& AAction) {
  if (OnReconcileRow)
    OnReconcileRow(this, ARow, AAction);
  else
    AAction = TQXDAptReconcileAction::raSkip;
}

void TQXCustomSchemaAdapter::UpdateRow(TQXDatSRow* ARow, TQXActionRequest ARequest,
                                       TQXUpdateRowOptions AUpdRowOptions, TQXErrorAction& AAction) {
  if (OnUpdateRow) OnUpdateRow(this, ARow, ARequest, AUpdRowOptions, AAction);
}

}  // namespace Quonix
