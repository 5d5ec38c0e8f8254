// The table adapter and schema adapter components: the faces of a data-adapter table adapter and
// schema adapter that an application places beside its command components and datasets. Part of
// unit uQXCompClient (include uQXCompClient.h).
//
// A table adapter component gives its adapter command components instead of physical commands:
// before each adapter operation it readies the commands concerned (a command with text gets its
// physical command, made but not prepared on the server) and puts them into the adapter's slots;
// a request without a command component is left to the adapter, which builds its own. Everything
// else (name mapping, SQL generation, posting, the journal walk) is the adapter's.
//
// Ownership: the component holds its adapter (owned when it made it, or bound to one that a
// schema adapter's list holds). Command, transaction and schema adapter components are not owned:
// free notifications clear them. The adapted dataset that uses a table adapter component records
// itself in it (one dataset per component).
#pragma once

#include <vector>

#include "uQXCompClient_Command.h"
#include "uQXDAptColumn.h"
#include "uQXDAptIntf.h"

namespace Quonix {

class TQXAdaptedDataSet;
class TQXCustomSchemaAdapter;
class TQXCustomTransaction;

using TQXReconcileRowEvent = std::function<void(TObject* ASender, TQXDatSRow* ARow, TQXDAptReconcileAction& AAction)>;
using TQXUpdateRowEvent = std::function<void(TObject* ASender, TQXDatSRow* ARow, TQXUpdateRequest ARequest,
                                             TQXUpdateRowOptions AUpdRowOptions, TQXErrorAction& AAction)>;

class TQXCustomTableAdapter : public TQXComponent, public IQXStanErrorHandler, public IQXDAptUpdateHandler {
  QX_COMPONENT_CLASS(TQXCustomTableAdapter, TQXComponent)
 public:
  explicit TQXCustomTableAdapter(TComponent* AOwner = nullptr);
  ~TQXCustomTableAdapter() override;

  // ---- Adapter operations (each readies its commands first)
  TQXDatSTable* Define();
  // Requires a select command component.
  void Fetch(bool AAll = false);
  int ApplyUpdates(int AMaxErrors = -1);
  bool Reconcile();
  void Fetch(TQXDatSRow* ARow, TQXErrorAction& AAction, int AColumn, TQXPhysFillRowOptions ARowOptions);
  void Update(TQXDatSRow* ARow, TQXErrorAction& AAction, TQXUpdateRowOptions AUpdRowOptions = {},
              TQXActionRequest AForceRequest = TQXActionRequest::arFromRow);
  void Lock(TQXDatSRow* ARow, TQXErrorAction& AAction, TQXUpdateRowOptions AUpdRowOptions = {});
  void UnLock(TQXDatSRow* ARow, TQXErrorAction& AAction, TQXUpdateRowOptions AUpdRowOptions = {});
  // Every command component's slot emptied and the component unprepared; then the adapter's Reset.
  void Reset();

  // ---- Properties
  TQXCustomSchemaAdapter* GetSchemaAdapter() const { return FSchemaAdapter; }
  void SetSchemaAdapter(TQXCustomSchemaAdapter* AValue);
  String GetSourceRecordSetName() { return FTableAdapterIntf->GetSourceRecordSetName(); }
  void SetSourceRecordSetName(const String& AValue);
  int GetSourceRecordSetID() { return FTableAdapterIntf->GetSourceRecordSetID(); }
  void SetSourceRecordSetID(int AValue);
  String GetUpdateTableName() { return FTableAdapterIntf->GetUpdateTableName(); }
  void SetUpdateTableName(const String& AValue) { FTableAdapterIntf->SetUpdateTableName(AValue); }
  String GetDatSTableName() { return FTableAdapterIntf->GetDatSTableName(); }
  void SetDatSTableName(const String& AValue) { FTableAdapterIntf->SetDatSTableName(AValue); }
  TQXDatSTable* GetDatSTable() { return FTableAdapterIntf->GetDatSTable(); }
  void SetDatSTable(TQXDatSTable* AValue) { FTableAdapterIntf->SetDatSTable(AValue); }
  TQXDatSManager* GetDatSManager() { return FTableAdapterIntf->GetDatSManager(); }
  void SetDatSManager(TQXDatSManager* AValue) { FTableAdapterIntf->SetDatSManager(AValue); }
  TQXPhysMetaInfoMergeMode GetMetaInfoMergeMode() { return FTableAdapterIntf->GetMetaInfoMergeMode(); }
  void SetMetaInfoMergeMode(TQXPhysMetaInfoMergeMode AValue) { FTableAdapterIntf->SetMetaInfoMergeMode(AValue); }
  TQXDAptColumnMappings* GetColumnMappings() { return FTableAdapterIntf->GetColumnMappings(); }
  void SetColumnMappings(TQXDAptColumnMappings* AValue) { GetColumnMappings()->Assign(AValue); }
  IQXDAptTableAdapter* GetTableAdapterIntf() const { return FTableAdapterIntf.Get(); }
  bool GetTableAdapterOwned() const { return FTableAdapterOwned; }
  TQXCustomTransaction* GetUpdateTransaction() const { return FUpdateTransaction; }
  void SetUpdateTransaction(TQXCustomTransaction* AValue);
  TQXCustomCommand* GetSelectCommand() const { return FCommands[0]; }
  TQXCustomCommand* GetInsertCommand() const { return FCommands[1]; }
  TQXCustomCommand* GetUpdateCommand() const { return FCommands[2]; }
  TQXCustomCommand* GetDeleteCommand() const { return FCommands[3]; }
  TQXCustomCommand* GetLockCommand() const { return FCommands[4]; }
  TQXCustomCommand* GetUnLockCommand() const { return FCommands[5]; }
  TQXCustomCommand* GetFetchRowCommand() const { return FCommands[6]; }
  void SetSelectCommand(TQXCustomCommand* AValue) { SetCommand(TQXActionRequest::arSelect, AValue); }
  void SetInsertCommand(TQXCustomCommand* AValue) { SetCommand(TQXActionRequest::arInsert, AValue); }
  void SetUpdateCommand(TQXCustomCommand* AValue) { SetCommand(TQXActionRequest::arUpdate, AValue); }
  void SetDeleteCommand(TQXCustomCommand* AValue) { SetCommand(TQXActionRequest::arDelete, AValue); }
  void SetLockCommand(TQXCustomCommand* AValue) { SetCommand(TQXActionRequest::arLock, AValue); }
  void SetUnLockCommand(TQXCustomCommand* AValue) { SetCommand(TQXActionRequest::arUnlock, AValue); }
  void SetFetchRowCommand(TQXCustomCommand* AValue) { SetCommand(TQXActionRequest::arFetchRow, AValue); }
  // The command component of a request (select .. fetch row), nil for any other.
  TQXCustomCommand* GetCommand(TQXActionRequest ARequest) const;
  void SetCommand(TQXActionRequest ARequest, TQXCustomCommand* ACommand);
  // The dataset that uses this component; set and cleared by the dataset.
  TQXAdaptedDataSet* GetAdaptedDataSet() const { return FAdaptedDataSet; }
  void SetAdaptedDataSet(TQXAdaptedDataSet* AValue) { FAdaptedDataSet = AValue; }

  // The select command's transaction, else its connection's; nil without either.
  TQXCustomTransaction* GetActualTransaction();
  // UpdateTransaction, else the select connection's update transaction, else the actual one.
  TQXCustomTransaction* GetActualUpdateTransaction();

  // ---- IQXStanErrorHandler, IQXDAptUpdateHandler: the dataset's handler first, then the event.
  void HandleException(IQXStanObject* AInitiator, std::unique_ptr<Exception>& AException) override;
  void ReconcileRow(TQXDatSRow* ARow, TQXDAptReconcileAction& AAction) override;
  void UpdateRow(TQXDatSRow* ARow, TQXActionRequest ARequest, TQXUpdateRowOptions AUpdRowOptions,
                 TQXErrorAction& AAction) override;
  // OnUpdateRow, or the dataset's update-record handling.
  bool GetDecidesRows() override;

  TQXErrorEvent OnError;
  TQXReconcileRowEvent OnReconcileRow;
  TQXUpdateRowEvent OnUpdateRow;

 protected:
  void Notification(TComponent* AComponent, TOperation AOperation) override;
  bool QXGetInterface(const TGUID& AIID, void** AObj) override;

 private:
  friend class TQXCustomSchemaAdapter;
  // Re-binds its select command.
  friend class TQXAdaptedDataSet;
  // Re-binds its select command when it switches to a kept statement.
  friend class TQXCustomCommand;
  static constexpr int CCommandCount = 7;
  static int SlotOf(TQXActionRequest ARequest);
  // The attached dataset, else the component.
  TObject* GetSender();
  void SetTableAdapterIntf(const IPtr<IQXDAptTableAdapter>& AIntf, bool AOwned);
  // A new stand-alone adapter from the factory, bound as owned.
  void BindNewAdapter();
  void SetAdapterCmd(IQXPhysCommand* ACommand, TQXActionRequest ARequest);
  // Readies the command of one request; true when the adapter must build its own.
  bool InternalUpdateAdapterCmd(TQXActionRequest ARequest);
  void InternalUpdateTransaction();
  void UpdateAdapterCmd(TQXActionRequest ARequest);
  void UpdateAdapterCmds(std::initializer_list<TQXActionRequest> ARequests);
  void UpdatePostingCmds();
  // Leaving the schema adapter (first step of a change of SchemaAdapter).
  void LeaveSchemaAdapter();
  // The attached dataset closed (errors swallowed): the component or its schema goes.
  void CloseDataSet();
  // The schema adapter goes: the dataset closes, the component leaves.
  void SchemaGoing();
  // Binds the component inside its schema adapter by record-set ID (AByID) or source name.
  void RebindInSchema(const Variant& AName, bool AByID);

  IPtr<IQXDAptTableAdapter> FTableAdapterIntf;
  bool FTableAdapterOwned = false;
  TQXCustomCommand* FCommands[CCommandCount] = {};
  // The physical commands last put into the adapter's slots (identity only).
  IQXPhysCommand* FHandedCmds[CCommandCount] = {};
  TQXCustomSchemaAdapter* FSchemaAdapter = nullptr;
  TQXAdaptedDataSet* FAdaptedDataSet = nullptr;
  TQXCustomTransaction* FUpdateTransaction = nullptr;
};

// The table adapter component as it is placed on a form.
class TQXTableAdapter : public TQXCustomTableAdapter {
  QX_COMPONENT_CLASS(TQXTableAdapter, TQXCustomTableAdapter)
  QX_PUBLISHED()
 public:
  using TQXCustomTableAdapter::TQXCustomTableAdapter;
};

// Table adapter components that name one schema adapter share its local data manager and change
// journal and apply their changes in one walk.
class TQXCustomSchemaAdapter : public TQXComponent, public IQXStanErrorHandler, public IQXDAptUpdateHandler {
  QX_COMPONENT_CLASS(TQXCustomSchemaAdapter, TQXComponent)
 public:
  explicit TQXCustomSchemaAdapter(TComponent* AOwner = nullptr);
  ~TQXCustomSchemaAdapter() override;

  // Readies every member's posting commands, walks the shared journal, reconciles when rows
  // failed; answers the error count.
  int ApplyUpdates(int AMaxErrors = -1);
  bool Reconcile() { return FDAptSchemaAdapter->Reconcile(); }

  TQXDatSManager* GetDatSManager() { return FDAptSchemaAdapter->GetDatSManager(); }
  void SetDatSManager(TQXDatSManager* AValue) { FDAptSchemaAdapter->SetDatSManager(AValue); }
  IPtr<IQXDAptTableAdapters> GetTableAdaptersIntf() { return FDAptSchemaAdapter->GetTableAdapters(); }
  IQXDAptSchemaAdapter* GetSchemaAdapterIntf() const { return FDAptSchemaAdapter.Get(); }
  int GetCount() const { return static_cast<int>(FTableAdapters.size()); }
  TQXCustomTableAdapter* GetTableAdapters(int AIndex) const { return FTableAdapters.at(static_cast<size_t>(AIndex)); }

  void HandleException(IQXStanObject* AInitiator, std::unique_ptr<Exception>& AException) override;
  void ReconcileRow(TQXDatSRow* ARow, TQXDAptReconcileAction& AAction) override;
  void UpdateRow(TQXDatSRow* ARow, TQXActionRequest ARequest, TQXUpdateRowOptions AUpdRowOptions,
                 TQXErrorAction& AAction) override;
  bool GetDecidesRows() override { return static_cast<bool>(OnUpdateRow); }

  TNotifyEvent BeforeApplyUpdate, AfterApplyUpdate;
  TQXErrorEvent OnError;
  TQXReconcileRowEvent OnReconcileRow;
  TQXUpdateRowEvent OnUpdateRow;

 protected:
  virtual void DoAfterApplyUpdate(int AErrors);
  virtual void DoBeforeApplyUpdate();

  bool QXGetInterface(const TGUID& AIID, void** AObj) override;

 private:
  friend class TQXCustomTableAdapter;
  std::vector<TQXCustomTableAdapter*> FTableAdapters;
  IPtr<IQXDAptSchemaAdapter> FDAptSchemaAdapter;

  // After a walk, the changes that posted are taken as posted by the member datasets that take
  // applied changes at once (AutoCommitUpdates), as their own ApplyUpdates does; rows with errors,
  // and with AStopped those the walk never reached, stay for the next walk. Without this, a walk
  // after a failed row posted every earlier change again.
  void AcceptPosted(bool AStopped);
  // Before a walk: the errors a former walk left are stale; the rows post again and a row that
  // fails again gets its error anew. A row mended and posted would otherwise still look failed.
  void ClearFormerErrors();
};

class TQXSchemaAdapter : public TQXCustomSchemaAdapter {
  QX_COMPONENT_CLASS(TQXSchemaAdapter, TQXCustomSchemaAdapter)
  QX_PUBLISHED()
 public:
  using TQXCustomSchemaAdapter::TQXCustomSchemaAdapter;
};

}  // namespace Quonix
