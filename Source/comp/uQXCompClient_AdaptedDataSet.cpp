// The adapted dataset (uQXCompClient_AdaptedDataSet.h): adapter and data manager, the source
// operations over the select command, posting through the adapter and its callbacks, server-side
// edits, the provider interface.
#include "uQXCompClient.h"

#include "uQXPhysCmdPreprocessor.h"
#include "uQXStanOption.h"

namespace Quonix {

namespace {
using AR = TQXActionRequest;
using EA = TQXErrorAction;
using CS = TQXPhysCommandState;
const TQXStringArray C_Layers = {u"Comp", u"Clnt"};
}  // namespace

// =============================================================================================
// Construction, adapter, data manager

TQXAdaptedDataSet::TQXAdaptedDataSet(TComponent* AOwner) : TQXDataSet(AOwner) { NewDatSManager(); }

TQXAdaptedDataSet::~TQXAdaptedDataSet() {
  Destroying();
  Close();
  SetLocalSQL(nullptr);
  SetUpdateObject(nullptr);
  SetAdapter(nullptr);
  AttachTable(nullptr, nullptr);
  if (FDatSManager) std::exchange(FDatSManager, nullptr)->RemRef();
  // Commands may keep the container as their parent options: it must not call back.
  if (FOwnOptions) FOwnOptions->ObjectDestroyed(this);
}

TComponentClass TQXAdaptedDataSet::GetNestedDataSetClass() const { return TQXCustomMemTable::StaticClass(); }

void TQXAdaptedDataSet::ClientError(int ACode, TVarRecList AArgs) {
  QXException(this, C_Layers, ACode, AArgs);
  throw EQXException(ACode, String());
}

void TQXAdaptedDataSet::NewDatSManager() {
  auto* manager = new TQXDatSManager();
  manager->CountRef(0);
  manager->SetUpdatesRegistry(true);
  manager->AddRef();
  if (FDatSManager) FDatSManager->RemRef();
  FDatSManager = manager;
  if (FAdapter && !FAdapter->GetSchemaAdapter()) FAdapter->SetDatSManager(manager);
}

void TQXAdaptedDataSet::CheckManagerChange() {
  if (GetActive()) ClientError(523, {GetDisplayName()});
}

void TQXAdaptedDataSet::SetAdapter(TQXCustomTableAdapter* AValue) {
  if (FAdapter == AValue) return;
  if (AValue && AValue->GetAdaptedDataSet() && AValue->GetAdaptedDataSet() != this)
    ClientError(515, {AValue->GetName(), GetDisplayName(), AValue->GetAdaptedDataSet()->GetDisplayName()});
  if (AValue || GetActive()) CheckManagerChange();
  if (TQXCustomTableAdapter* old = FAdapter) {
    if (FUpdateObject) FUpdateObject->DetachFromAdapter();
    old->RemoveFreeNotification(this);
    TQXCustomSchemaAdapter* schema = old->GetSchemaAdapter();
    if (schema && schema->GetDatSManager() == FDatSManager) {
      FAdapter = nullptr;
      SetDatSManager(nullptr);
    } else {
      old->SetDatSManager(nullptr);
    }
    if (old->GetSelectCommand()) old->GetSelectCommand()->RemoveFreeNotification(this);
    old->SetAdaptedDataSet(nullptr);
  }
  FAdapter = AValue;
  if (!AValue) return;
  AValue->FreeNotification(this);
  if (TQXCustomSchemaAdapter* schema = AValue->GetSchemaAdapter())
    SetDatSManager(schema->GetDatSManager());
  else
    AValue->SetDatSManager(FDatSManager);
  if (AValue->GetSelectCommand()) AValue->GetSelectCommand()->FreeNotification(this);
  AValue->SetAdaptedDataSet(this);
  if (FUpdateObject) FUpdateObject->AttachToAdapter();
}

void TQXAdaptedDataSet::SetUpdateObject(TQXCustomUpdateObject* AValue) {
  if (FUpdateObject == AValue) return;
  // One dataset per update object: it leaves the one it served.
  if (AValue && AValue->GetDataSet() && AValue->GetDataSet() != this) AValue->GetDataSet()->SetUpdateObject(nullptr);
  if (TQXCustomUpdateObject* old = std::exchange(FUpdateObject, nullptr)) {
    if (old->GetDataSet() == this) {
      old->RemoveFreeNotification(this);
      if (FAdapter) old->DetachFromAdapter();
      old->FDataSet = nullptr;
    }
  }
  FUpdateObject = AValue;
  if (!AValue) return;
  AValue->FDataSet = this;
  if (FAdapter) AValue->AttachToAdapter();
  AValue->FreeNotification(this);
}

void TQXAdaptedDataSet::SetDatSManager(TQXDatSManager* AValue) {
  if (FDatSManager == AValue) return;
  // The engine resets a table that leaves its manager: the rows shown would silently go.
  CheckManagerChange();
  TQXDatSTable* table = GetTable();
  if (table && (!AValue || table->GetManager() != AValue)) AttachTable(nullptr, nullptr);
  if (FAdapter && !FAdapter->GetSchemaAdapter()) FAdapter->SetDatSManager(nullptr);
  if (AValue) AValue->AddRef();
  if (FDatSManager) FDatSManager->RemRef();
  FDatSManager = AValue;
  if (FAdapter && !FAdapter->GetSchemaAdapter()) FAdapter->SetDatSManager(AValue);
}

void TQXAdaptedDataSet::AttachTable(TQXDatSTable* ATable, TQXDatSView* AView) {
  TQXDataSet::AttachTable(ATable, AView);
  if (FAdapter && FAdapter->GetDatSManager() == FDatSManager && ATable && FAdapter->GetDatSTable() != ATable)
    FAdapter->SetDatSTable(ATable);
}

void TQXAdaptedDataSet::SetLocalSQL(TQXCustomLocalSQL* AValue) {
  if (FLocalSQL == AValue) return;
  if (FLocalSQL) {
    FLocalSQL->GetDataSets()->Remove(this);
    FLocalSQL->RemoveFreeNotification(this);
  }
  FLocalSQL = AValue;
  if (!FLocalSQL) return;
  FLocalSQL->FreeNotification(this);
  FLocalSQL->GetDataSets()->Add(this)->SetTemporary(true);
}

void TQXAdaptedDataSet::Notification(TComponent* AComponent, TOperation AOperation) {
  TQXDataSet::Notification(AComponent, AOperation);
  if (AOperation != TOperation::opRemove) return;
  if (FUpdateObject && AComponent == FUpdateObject) {
    FUpdateObject = nullptr;
  } else if (FAdapter && AComponent == FAdapter) {
    try {
      Disconnect(true);
    } catch (...) {
      // The adapter goes in any case.
    }
    SetAdapter(nullptr);
  } else if (FAdapter && AComponent == FAdapter->GetSelectCommand()) {
    try {
      Disconnect(true);
    } catch (...) {
    }
  }
  if (AComponent == FLocalSQL) FLocalSQL = nullptr;
}

TQXCustomConnection* TQXAdaptedDataSet::GetConnection(bool ACheck) {
  TQXCustomCommand* cmd = GetCommand();
  return cmd ? cmd->GetConnection(ACheck) : nullptr;
}

IQXStanOptions* TQXAdaptedDataSet::GetOptionsIntf() {
  TQXCustomCommand* cmd = GetCommand();
  if (!cmd) {
    if (!FOwnOptions)
      FOwnOptions = IPtr<IQXStanOptions>(
          new TQXOptionsContainer(this, TQXFetchOptions::StaticClass(), TQXBottomUpdateOptions::StaticClass(),
                                  TQXBottomResourceOptions::StaticClass(),
                                  [](IPtr<IQXStanOptions>& AOpts) { AOpts = QXManagerOptions(); }));
    return FOwnOptions.Get();
  }
  if (FOwnOptions) {
    // What was set on the dataset before the command came stays in force in the command's sets;
    // the values the dataset never set keep coming from the command's parent.
    const IPtr<IQXStanOptions> own = std::move(FOwnOptions);
    cmd->GetFetchOptions()->Assign(own->GetFetchOptions());
    cmd->GetFormatOptions()->Assign(own->GetFormatOptions());
    cmd->GetUpdateOptions()->Assign(own->GetUpdateOptions());
    cmd->GetResourceOptions()->Assign(own->GetResourceOptions());
    own->ObjectDestroyed(this);
  }
  return cmd->GetOptionsIntf();
}

void TQXAdaptedDataSet::SetOptionsIntf(IQXStanOptions* AValue) { FOwnOptions = IPtr<IQXStanOptions>(AValue); }

TQXParams* TQXAdaptedDataSet::GetParams() {
  TQXCustomCommand* cmd = GetCommand();
  return cmd ? cmd->GetParams() : nullptr;
}

// =============================================================================================
// Source operations

bool TQXAdaptedDataSet::ConnectionRecovering() {
  TQXCustomConnection* conn = GetConnection(false);
  IQXPhysConnection* phys = conn ? conn->GetConnectionIntf() : nullptr;
  return phys && phys->GetState() == TQXPhysConnectionState::csRecovering;
}

void TQXAdaptedDataSet::CheckOnline(bool APrepare) {
  TQXCustomCommand* cmd = GetCommand();
  if (!cmd) return;
  if (TQXCustomConnection* conn = GetConnection(false)) conn->CheckOnline();
  if (APrepare && !cmd->GetPrepared()) DoPrepareSource();
  IPtr<IQXPhysCommand> bound = FAdapter->GetTableAdapterIntf()->GetSelectCommand();
  if (!cmd->GetCommandIntf() || bound.Get() != cmd->GetCommandIntf()) FAdapter->UpdateAdapterCmd(AR::arSelect);
}

void TQXAdaptedDataSet::DoPrepareSource() {
  TQXCustomCommand* cmd = GetCommand();
  if (!cmd || cmd->GetState() != CS::csInactive) return;
  // The local-SQL component attaches to the connection when it connects; a connection that would
  // connect itself for this dataset does so behind the component's back.
  if (FLocalSQL && FLocalSQL->GetConnection() && FLocalSQL->GetConnection() == GetConnection(false) &&
      !FLocalSQL->GetConnection()->GetConnected() && FLocalSQL->GetConnection()->GetTopResourceOptions()->GetAutoConnect())
    ClientError(518, {GetDisplayName()});
  GetFieldDefs()->SetUpdated(false);
  GetIndexDefs()->SetUpdated(false);
  DoMasterDefined();
  cmd->Prepare();
  FAdapter->UpdateAdapterCmd(AR::arSelect);
}

void TQXAdaptedDataSet::DoUnprepareSource() {
  TQXCustomCommand* cmd = GetCommand();
  if (FUnpreparing || !cmd) return;
  FUnpreparing = true;
  try {
    if (cmd->GetState() != CS::csInactive) {
      if (GetFlags().Contains(TQXDataSetFlag::dfOfflining)) {
        cmd->AbortJob(false);
      } else {
        GetFieldDefs()->SetUpdated(false);
        GetIndexDefs()->SetUpdated(false);
      }
    }
    if (cmd->GetCommandIntf()) cmd->Unprepare();
    FAdapter->Reset();
  } catch (...) {
    FUnpreparing = false;
    throw;
  }
  FUnpreparing = false;
}

void TQXAdaptedDataSet::DoDefineDatSManager() {
  TQXCustomCommand* cmd = GetCommand();
  if (!cmd) return TQXDataSet::DoDefineDatSManager();
  CheckOnline(true);
  TQXDatSTable* table = FAdapter->Define();
  AttachTable(table, nullptr);
  // A statement without a cursor has no rows to fetch.
  if (cmd->GetState() == CS::csPrepared) SetSourceEOF(true);
}

void TQXAdaptedDataSet::DoOpenSource(bool ABlocked, bool, bool) {
  TQXCustomCommand* cmd = GetCommand();
  if (!cmd) return;
  CheckOnline(true);
  if (cmd->GetState() != CS::csPrepared) return;
  // An asynchronous open starts while the dataset already waits for it (dsOpening).
  struct TOwnerOpens {
    TQXCustomCommand* Command;
    explicit TOwnerOpens(TQXCustomCommand* ACommand) : Command(ACommand) { Command->FOwnerOpens = true; }
    ~TOwnerOpens() { Command->FOwnerOpens = false; }
  } opens(cmd);
  cmd->Open(ABlocked);
}

bool TQXAdaptedDataSet::DoIsSourceOpen() {
  TQXCustomCommand* cmd = GetCommand();
  return cmd && cmd->GetState() == CS::csOpen;
}

bool TQXAdaptedDataSet::DoIsSourceAsync() {
  TQXCustomCommand* cmd = GetCommand();
  if (cmd && cmd->GetCommandIntf() && cmd->GetCommandIntf()->GetNextRecordSet()) return false;
  return TQXDataSet::DoIsSourceAsync();
}

bool TQXAdaptedDataSet::DoIsSourceOnline() {
  TQXCustomConnection* conn = GetConnection(false);
  if (!conn) return TQXDataSet::DoIsSourceOnline();
  return conn->GetConnected() && !conn->GetOfflined();
}

void TQXAdaptedDataSet::DoCloseSource() {
  TQXCustomCommand* cmd = GetCommand();
  if (cmd && cmd->GetState() == CS::csOpen) cmd->Close();
  // The definitions behind default fields are renewed at the next open either way.
  TQXDataSet::DoCloseSource();
}

void TQXAdaptedDataSet::DoResetDatSManager() {
  TQXDataSet::DoResetDatSManager();
  AttachTable(nullptr, nullptr);
  const bool adapterHere = FAdapter && FAdapter->GetDatSManager() == FDatSManager;
  if (adapterHere && FAdapter->GetDatSTable() && FAdapter->GetDatSTable()->GetManager() == FDatSManager)
    FAdapter->SetDatSTable(nullptr);
  if (!FDatSManager) return;
  const int refs = FDatSManager->GetRefs();
  // A schema adapter's manager is shared whoever else holds it: the schema's other tables, filled
  // through their adapters alone, keep their rows and changes. This dataset's table went with
  // the adapter's hold on it above.
  const bool schemas = adapterHere && FAdapter->GetSchemaAdapter();
  const bool shared = schemas || (adapterHere ? refs > 2 : refs > 1);
  if (shared) {
    // Its other users keep it: this dataset goes on with a manager of its own.
    if (!GetComponentState().Contains(TComponentStateItem::csDestroying) && !FAdapter) NewDatSManager();
  } else {
    FDatSManager->Reset();
  }
  QX_ASSERT(GetTable() == nullptr);
}

String TQXAdaptedDataSet::DoGetTableName() {
  TQXCustomCommand* cmd = GetCommand();
  if (!cmd) return String();
  if (IQXPhysCommand* phys = cmd->GetCommandIntf()) {
    const String name = phys->GetSourceObjectName();
    if (!name.empty()) return name;
  }
  // Not prepared yet: the table the text selects from, macros and escapes expanded as the
  // command's options say.
  using P = TQXPhysPreprocessorInstr;
  TQXPhysPreprocessorInstrs instrs{P::piParseSQL};
  TQXResourceOptions* res = cmd->GetResourceOptions();
  if (res->GetMacroExpand()) instrs.Include(P::piExpandMacros);
  if (res->GetEscapeExpand()) instrs.Include(P::piExpandEscapes);
  IPtr<IQXPhysConnectionMetadata> meta;
  if (TQXCustomConnection* conn = GetConnection(false)) meta = conn->GetConnectionMetadata(false);
  if (!meta) QXPhysManager()->CreateDefaultConnectionMetadata(meta);
  TQXPhysPreprocessor prep;
  prep.SetConnMetadata(meta.Get());
  prep.SetMacrosRead(cmd->GetMacros());
  prep.SetInstrs(instrs);
  prep.SetSource(cmd->GetCommandText()->GetText());
  prep.Init();
  prep.Execute();
  return prep.GetSQLFromValue();
}

int TQXAdaptedDataSet::DoFetch(TQXDatSTable* ATable, bool AAll, TQXFetchDirection ADirection) {
  TQXCustomCommand* cmd = GetCommand();
  if (!cmd || ADirection != TQXFetchDirection::fdDown || cmd->GetState() != CS::csOpen) return 0;
  QX_ASSERT(ATable == FAdapter->GetDatSTable());
  FAdapter->Fetch(AAll);
  return cmd->GetRowsAffected();
}

bool TQXAdaptedDataSet::DoFetch(TQXDatSRow* ARow, int AColumn, TQXPhysFillRowOptions AOptions) {
  // The adapter's statements read rows of its own table; a nested dataset's nested rows (a row
  // of another table) come only with the fetch of their top-level row.
  if (!FAdapter || ARow->GetTable() != FAdapter->GetDatSTable()) return false;
  EA action = EA::eaDefault;
  FAdapter->Fetch(ARow, action, AColumn, AOptions);
  return action == EA::eaApplied || action == EA::eaExitSuccess;
}

void TQXAdaptedDataSet::DoClearBeforeRefetch() {
  if (GetCommand()) return TQXDataSet::DoClearBeforeRefetch();
  TQXFetchItems cache = GetFetchOptions()->GetCache();
  cache.Include(TQXFetchItem::fiDetails);
  GetFetchOptions()->SetCache(cache);
}

void TQXAdaptedDataSet::DoExecuteSource(int ATimes, int AOffset) {
  TQXCustomCommand* cmd = GetCommand();
  if (!cmd) return;
  CheckOnline(true);
  cmd->Execute(ATimes, AOffset, false);
}

bool TQXAdaptedDataSet::CommandCompleting() { return GetCommand() && GetCommand()->OperationInProgress(false); }

void TQXAdaptedDataSet::ReleaseBase(bool AUnprepare) {
  if (GetActive() && GetCommand()) {
    TQXCustomConnection* conn = GetConnection(false);
    if (conn && (!conn->GetConnectionIntf() || ConnectionRecovering())) SetSourceEOF(true);
  }
  TQXDataSet::ReleaseBase(AUnprepare);
}

void TQXAdaptedDataSet::InternalClose() {
  ServerCancel();
  TQXDataSet::InternalClose();
  // A dataset NextRecordSet reopened on another result set tells its links once it closes.
  if (std::exchange(FForcePropertyChange, false))
    if (TQXCustomCommand* cmd = GetCommand()) cmd->PropertyChange();
}

void TQXAdaptedDataSet::CommandOpenFinished(TQXStanAsyncState AState) {
  // Only an open that left the dataset waiting is completed here; a blocking one completes itself.
  if (GetState() != TDataSetState::dsOpening) return;
  if (AState == TQXStanAsyncState::asFinished)
    CheckAsyncOpenComplete();
  else
    CheckAsyncOpenFailed();
}

void TQXAdaptedDataSet::Disconnect(bool AAbortJob) {
  if (FServerPerforming) {
    // The post runs in this thread (a lost connection disconnects from inside it): closing now
    // would free the row and the table it still works on.
    FDisconnectPending = true;
    return;
  }
  if (AAbortJob && GetCommand()) GetCommand()->AbortJob(true);
  TQXDataSet::Disconnect(AAbortJob);
}

void TQXAdaptedDataSet::AbortJob(bool AWait) {
  if (TQXCustomCommand* cmd = GetCommand()) cmd->AbortJob(AWait);
}

void TQXAdaptedDataSet::NextRecordSet() {
  TQXCustomCommand* cmd = GetCommand();
  if (!cmd) return Close();
  CheckOnline(true);
  DisableControls();
  // Held: past the last result set the command lets it go.
  IPtr<IQXPhysCommand> phys(cmd->GetCommandIntf());
  phys->SetNextRecordSet(true);
  try {
    Close();
    cmd->PropertyChange();
    DoOpenSource(true, false, false);
    if (cmd->GetActive()) {
      Open();
      FForcePropertyChange = true;
    } else {
      // Past the last result set: the next open runs the text from its start.
      phys->SetNextRecordSet(false);
      DoUnprepareSource();
      EnableControls();
      return;
    }
  } catch (...) {
    phys->SetNextRecordSet(false);
    EnableControls();
    throw;
  }
  phys->SetNextRecordSet(false);
  EnableControls();
}

void TQXAdaptedDataSet::GetResults() {
  InWait([&] {
    do NextRecordSet();
    while (GetActive());
  });
}

bool TQXAdaptedDataSet::DoStoredActivation() {
  TQXStoredActivationUsage usage = QXManager()->GetActiveStoredUsage() * GetActiveStoredUsage();
  if (TQXCustomConnection* conn = GetPointedConnection()) usage *= conn->GetConnectedStoredUsage();
  return QXCheckStoredUsage(GetComponentState(), usage);
}

// =============================================================================================
// Updates

int TQXAdaptedDataSet::DoApplyUpdates(TQXDatSTable* ATable, int AMaxErrors) {
  if (!FAdapter) return TQXDataSet::DoApplyUpdates(ATable, AMaxErrors);
  CheckOnline(false);
  QX_ASSERT(ATable == FAdapter->GetDatSTable());
  // An earlier attempt's errors go; this attempt decides. A row the handlers skip now would
  // otherwise carry an old error and be reconciled as failed.
  TQXDatSUpdatesJournal* journal = GetUpdates();
  if (journal)
    for (TQXDatSRow* row = journal->FirstChange(ATable); row; row = journal->NextChange(row, ATable))
      row->ClearErrors();
  const int errors = FAdapter->ApplyUpdates(AMaxErrors);
  if (AMaxErrors != -1 && errors > AMaxErrors) {
    // The walk stopped at the row that exceeded the limit, the last one with an error: the
    // changes after it were not applied and must not be accepted as if they were.
    TQXDatSRow* stop = nullptr;
    for (TQXDatSRow* row = journal->FirstChange(ATable); row; row = journal->NextChange(row, ATable))
      if (row->GetHasErrors()) stop = journal->NextChange(row, ATable);
    SetApplyStopRow(stop);
  }
  return errors;
}

void TQXAdaptedDataSet::DoProcessUpdateRequest(TQXActionRequest ARequest, TQXUpdateRowOptions AOptions) {
  // Hook (nested datasets): a nested dataset forwards the request to its parent.
  if (!GetUpdateOptions()->CheckRequest(ARequest, AOptions, GetCachedUpdates())) return;
  TQXDatSRow* row = GetRow(GetActiveRecBuf());
  EA action = EA::eaApplied;
  if (GetComponentState().Contains(TComponentStateItem::csDestroying) || !FAdapter)
    return TQXDataSet::DoProcessUpdateRequest(ARequest, AOptions);
  if (ConnectionRecovering()) {
    // Handled locally the change would look posted and never reach the database: a storing
    // request fails, and the record keeps its change for a retry.
    if (ARequest == AR::arLock || ARequest == AR::arUnlock)
      return TQXDataSet::DoProcessUpdateRequest(ARequest, AOptions);
    ClientError(524, {GetDisplayName(), GetConnection(false)->GetObjectName()});
  }
  CheckOnline(false);
  switch (ARequest) {
    case AR::arInsert:
    case AR::arUpdate:
    case AR::arDelete:
    case AR::arFetchGenerators: FAdapter->Update(row, action, AOptions, ARequest); break;
    case AR::arLock: FAdapter->Lock(row, action, AOptions); break;
    case AR::arUnlock: FAdapter->UnLock(row, action, AOptions); break;
    default: break;
  }
}

void TQXAdaptedDataSet::InternalUpdateErrorHandler(TObject*, IQXStanObject* AInitiator,
                                                   std::unique_ptr<Exception>& AException) {
  if (auto* rowError = dynamic_cast<EQXDAptRowUpdateException*>(AException.get())) {
    EA action = rowError->GetAction();
    DoUpdateErrorHandler(rowError->GetRow(), dynamic_cast<EQXException*>(rowError->GetException()),
                         rowError->GetRequest(), action);
    rowError->SetAction(action);
    // Skipped or taken as applied, the row did not fail: it keeps no error, which would count
    // it as failed when the apply completes (and a merging reconcile would accept it unposted).
    if (TQXDatSRow* row = rowError->GetRow(); row && (action == EA::eaSkip || action == EA::eaApplied)) {
      row->ClearErrors();
      if (action == EA::eaSkip) NoteApplySkipped(row);
    }
  } else if (auto* arrayError = dynamic_cast<EQXDBArrayExecuteError*>(AException.get())) {
    if (OnExecuteError) {
      EA action = arrayError->GetAction();
      OnExecuteError(this, arrayError->GetTimes(), arrayError->GetOffset(), arrayError->GetException(), action);
      arrayError->SetAction(action);
    }
  } else {
    if (OnError) OnError(this, AInitiator, AException);
    if (AException && GetCommand())
      if (TQXCustomConnection* conn = GetConnection(false)) conn->HandleException(AInitiator, AException);
  }
}

void TQXAdaptedDataSet::InternalUpdateRecordHandler(TObject*, TQXDatSRow* ARow, TQXActionRequest ARequest,
                                                    TQXUpdateRowOptions AOptions, TQXErrorAction& AAction) {
  DoUpdateRecordHandler(ARow, ARequest, AOptions, AAction);
  if (AAction == EA::eaSkip) NoteApplySkipped(ARow);
}

void TQXAdaptedDataSet::InternalReconcileErrorHandler(TObject*, TQXDatSRow* ARow, TQXDAptReconcileAction& AAction) {
  // Without a reconcile handler a row that failed keeps its change and its error: merging it
  // would take it as posted.
  if (!OnReconcileError) {
    AAction = TQXDAptReconcileAction::raSkip;
    return;
  }
  DoReconcileErrorHandler(ARow, ARow->GetRowError(), ARow->GetRowState(), AAction);
}

// =============================================================================================
// Server-side edits

void TQXAdaptedDataSet::StartServerEdit(TQXActionRequest ARequest) {
  if (!FAdapter || FServerEditRequest != AR::arNone) return;
  CheckOnline(true);
  CheckBrowseMode();
  FServerEditRow = GetTable()->NewRow(false);
  FServerEditRequest = ARequest;
  BeginForceRow(FServerEditRow, true, false);
}

void TQXAdaptedDataSet::EndServerEdit() {
  if (FServerEditRequest == AR::arNone) return;
  EndForceRow();
  delete std::exchange(FServerEditRow, nullptr);
  FServerEditRequest = AR::arNone;
}

void TQXAdaptedDataSet::ServerAppend() {
  if (!FAdapter) return Append();
  StartServerEdit(AR::arInsert);
}

void TQXAdaptedDataSet::ServerEdit() { StartServerEdit(AR::arUpdate); }
void TQXAdaptedDataSet::ServerDelete() { StartServerEdit(AR::arDelete); }

void TQXAdaptedDataSet::ServerPerform() {
  if (!FAdapter && GetState() == TDataSetState::dsInsert) return Post();
  CheckOnline(true);
  CheckBrowseMode();
  if (FServerEditRequest == AR::arNone) return;
  // A disconnect that came while the row was posted closes the dataset once the post is done.
  auto finish = [this] {
    FServerPerforming = false;
    EndServerEdit();
    if (std::exchange(FDisconnectPending, false)) Disconnect(false);
  };
  try {
    FServerPerforming = true;
    InWait([&] {
      EA action = EA::eaApplied;
      FAdapter->Update(FServerEditRow, action, {}, FServerEditRequest);
    });
  } catch (...) {
    try {
      finish();
    } catch (...) {
      // The post's own failure is the one to report.
    }
    throw;
  }
  finish();
}

void TQXAdaptedDataSet::ServerCancel() {
  if (!FAdapter && GetState() == TDataSetState::dsInsert) return Cancel();
  EndServerEdit();
}

void TQXAdaptedDataSet::ServerDeleteAll(bool ANoUndo) {
  CheckOnline(true);
  if (!FAdapter) return;
  InWait([&] {
    TQXCustomConnection* conn = GetConnection(true);
    IQXPhysConnection* phys = conn->GetConnectionIntf();
    if (ANoUndo && conn->GetConnectionMetadata(false)->GetTruncateSupported())
      while (conn->GetInTransaction()) conn->Commit();
    IPtr<IQXPhysCommandGenerator> gen;
    phys->CreateCommandGenerator(gen, nullptr);
    gen->SetMappingHandler(dynamic_cast<IQXPhysMappingHandler*>(FAdapter->GetTableAdapterIntf()->GetObj()));
    gen->SetTable(GetTable());
    const String sql = gen->GenerateDeleteAll(ANoUndo);
    IPtr<IQXPhysCommand> cmd;
    phys->CreateCommand(cmd);
    cmd->SetCommandText(sql);
    cmd->SetCommandKind(gen->GetCommandKind());
    cmd->Prepare(sql, true);
    cmd->Execute(1, 0, true);
  });
}

void TQXAdaptedDataSet::ServerSetKey() { throw Exception(u"Not implemented"); }
bool TQXAdaptedDataSet::ServerGotoKey() { throw Exception(u"Not implemented"); }

// =============================================================================================
// Provider interface

bool TQXAdaptedDataSet::PSInTransaction() {
  TQXCustomConnection* conn = GetConnection(false);
  return conn && conn->GetInTransaction();
}

void TQXAdaptedDataSet::PSStartTransaction() {
  if (TQXCustomConnection* conn = GetConnection(false)) {
    conn->CheckOnline();
    conn->StartTransaction();
  }
}

void TQXAdaptedDataSet::PSEndTransaction(bool ACommit) {
  if (TQXCustomConnection* conn = GetConnection(false)) {
    conn->CheckOnline();
    if (ACommit)
      conn->Commit();
    else
      conn->Rollback();
  }
}

bool TQXAdaptedDataSet::PSIsSQLBased() {
  TQXCustomConnection* conn = GetConnection(false);
  return conn && conn->GetIsSQLBased();
}

String TQXAdaptedDataSet::PSGetQuoteChar() {
  TQXCustomConnection* conn = GetConnection(false);
  if (!conn) return u"\"";
  conn->CheckOnline();
  IPtr<IQXPhysConnectionMetadata> meta = conn->GetConnectionMetadata(false);
  if (!meta) return u"\"";
  for (TQXPhysNameQuoteLevel level : {TQXPhysNameQuoteLevel::ncDefault, TQXPhysNameQuoteLevel::ncSecond,
                                      TQXPhysNameQuoteLevel::ncThird}) {
    const char16_t open = meta->GetNameQuoteChar(level, TQXPhysNameQuoteSide::nsLeft);
    const char16_t close = meta->GetNameQuoteChar(level, TQXPhysNameQuoteSide::nsRight);
    if (open == close && open != u'\0' && open != u' ') return String(1, open);
  }
  return u"\"";
}

String TQXAdaptedDataSet::PSGetCommandText() {
  TQXCustomCommand* cmd = GetCommand();
  return cmd ? cmd->GetCommandText()->GetText() : String();
}

void TQXAdaptedDataSet::PSSetCommandText(const String& ACommandText) {
  if (TQXCustomCommand* cmd = GetCommand()) cmd->SetCommandText(ACommandText, false);
}

TParams* TQXAdaptedDataSet::PSGetParams() {
  TQXCustomCommand* cmd = GetCommand();
  if (!cmd) return nullptr;
  if (!FVclParams) FVclParams = std::make_unique<TParams>(this);
  FVclParams->Assign(cmd->GetParams());
  return FVclParams.get();
}

void TQXAdaptedDataSet::PSSetParams(TParams* AParams) {
  TQXCustomCommand* cmd = GetCommand();
  if (!cmd) return;
  if (AParams && AParams->GetCount() > 0) cmd->GetParams()->Assign(AParams);
  Close();
}

TPSCommandType TQXAdaptedDataSet::PSGetCommandType() {
  using SK = TQXPhysCommandKind;
  using CT = TPSCommandType;
  TQXCustomCommand* cmd = GetCommand();
  if (!cmd) return CT::ctUnknown;
  switch (cmd->GetCommandKind()) {
    case SK::skSelect:
    case SK::skSelectForLock:
    case SK::skSelectForUnLock: return CT::ctSelect;
    case SK::skDelete: return CT::ctDelete;
    case SK::skInsert:
    case SK::skMerge: return CT::ctInsert;
    case SK::skUpdate: return CT::ctUpdate;
    case SK::skCreate:
    case SK::skAlter:
    case SK::skDrop: return CT::ctDDL;
    case SK::skStoredProc:
    case SK::skStoredProcNoCrs:
    case SK::skStoredProcWithCrs: return CT::ctStoredProc;
    default: return CT::ctUnknown;
  }
}

}  // namespace Quonix
