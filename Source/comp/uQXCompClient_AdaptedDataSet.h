// The adapted dataset: a dataset whose rows come from a table adapter component and whose
// posted changes go back through it. Part of unit uQXCompClient (include uQXCompClient.h).
//
// The source operations of the dataset act through the adapter's select command component:
// prepared source = prepared command, open source = open command; fetching goes through the
// adapter into its local table, which the dataset shows. Without an adapter the dataset is a
// plain in-memory dataset over its own data manager.
//
// The data manager is reference-counted: the dataset holds one reference; an adapter inside a
// schema adapter makes the dataset use the schema's manager. A table that leaves its manager is
// reset by the engine, so the manager of a dataset that shows rows is not changed (error 523).
//
// Threads: with ResourceOptions.CmdExecMode amAsync the open returns in dsOpening and the select
// command's completion, in the executor's worker, defines the table, fetches the first rows and
// runs the host's completion (synchronized with the main thread); a failed or aborted open closes
// the dataset there. An asynchronous execution reports AfterExecute the same way.
//
// Hooks for the components built on this one (memory table, query, stored procedure): marked
// "Hook:" where they come in. LocalSQL registers the dataset with a local-SQL component, which
// then offers it to its connection as a table.
#pragma once

#include <memory>

#include "RtlDBParams.h"
#include "uQXCompClient_Adapter.h"
#include "uQXCompDataSet.h"

namespace Quonix {

using TQXExecuteErrorEvent = std::function<void(TObject* ASender, int ATimes, int AOffset,
                                                EQXDBEngineException* AError, TQXErrorAction& AAction)>;

class TQXCustomLocalSQL;
class TQXCustomUpdateObject;
class TQXQuery;

class TQXAdaptedDataSet : public TQXDataSet {
  QX_COMPONENT_CLASS(TQXAdaptedDataSet, TQXDataSet)
 public:
  explicit TQXAdaptedDataSet(TComponent* AOwner = nullptr);
  ~TQXAdaptedDataSet() override;

  // ---- Adapter, data manager, connection
  TQXCustomTableAdapter* GetAdapter() const { return FAdapter; }
  // 515 when the adapter serves another dataset.
  void SetAdapter(TQXCustomTableAdapter* AValue);
  // 523 while the dataset is active and the manager changes.
  void SetDatSManager(TQXDatSManager* AValue);
  // The adapter's select command, nil without one.
  TQXCustomCommand* GetCommand() const { return FAdapter ? FAdapter->GetSelectCommand() : nullptr; }
  // The command's connection; none: error 508 with ACheck.
  TQXCustomConnection* GetConnection(bool ACheck);
  TQXCustomConnection* GetPointedConnection() { return GetConnection(false); }
  TQXActionRequest GetServerEditRequest() const { return FServerEditRequest; }
  // The dataset leaves the old component's list and joins the new one's as a temporary entry.
  TQXCustomLocalSQL* GetLocalSQL() const { return FLocalSQL; }
  void SetLocalSQL(TQXCustomLocalSQL* AValue);
  // Refuses (523) a change of data manager while the dataset is active.
  void CheckManagerChange();
  TQXCustomUpdateObject* GetUpdateObject() const { return FUpdateObject; }
  // Takes the object from a dataset it served; attaches it to the adapter when there is one.
  void SetUpdateObject(TQXCustomUpdateObject* AValue);

  void AbortJob(bool AWait = false);
  void NextRecordSet();
  void GetResults();

  // ---- Server-side edits: the database changes, the local rows do not
  void ServerAppend();
  void ServerEdit();
  void ServerDelete();
  void ServerPerform();
  void ServerCancel();
  void ServerDeleteAll(bool ANoUndo = false);
  [[noreturn]] void ServerSetKey();
  [[noreturn]] bool ServerGotoKey();

  // ---- Callbacks of the table adapter component (before its own events)
  void InternalUpdateErrorHandler(TObject* ASender, IQXStanObject* AInitiator, std::unique_ptr<Exception>& AException);
  void InternalUpdateRecordHandler(TObject* ASender, TQXDatSRow* ARow, TQXActionRequest ARequest,
                                   TQXUpdateRowOptions AOptions, TQXErrorAction& AAction);
  void InternalReconcileErrorHandler(TObject* ASender, TQXDatSRow* ARow, TQXDAptReconcileAction& AAction);
  // Whether InternalUpdateRecordHandler decides rows: only the update-record event does (without
  // it every row is left to the adapter), so a post without it skips the call.
  bool GetDecidesUpdateRecords() const { return static_cast<bool>(OnUpdateRecord); }

  // ---- Provider interface
  bool PSInTransaction() override;
  void PSStartTransaction() override;
  void PSEndTransaction(bool ACommit) override;
  bool PSIsSQLBased() override;
  bool PSIsSQLSupported() override { return PSIsSQLBased(); }
  String PSGetQuoteChar() override;
  String PSGetCommandText() override;
  void PSSetCommandText(const String& ACommandText) override;
  TPSCommandType PSGetCommandType() override;
  // The host-library parameters, assigned from the command's (made on first use; nil without a
  // command); setting a non-empty list gives the command its parameters and closes the dataset.
  TParams* PSGetParams() override;
  void PSSetParams(TParams* AParams) override;
  // The three statement forms run through a temporary query on the dataset's connection, whose
  // options take the dataset's as their parent (uQXCompClient_Query.cpp).
  int PSExecuteStatement(const String& ASQL, TParams* AParams) override;
  int PSExecuteStatement(const String& ASQL, TParams* AParams, TDataSet** AResultSet) override;
  int PSExecuteStatement(const String& ASQL, TParams* AParams, TDataSet*& AResultSet) override;

  // ---- Options: the select command's container; without a command the dataset's own one,
  // whose settings move into the command's sets once a command is there.
  IQXStanOptions* GetOptionsIntf() override;
  void SetOptionsIntf(IQXStanOptions* AValue) override;
  TQXParams* GetParams() override;
  void Disconnect(bool AAbortJob = false) override;
  // Nested datasets are memory tables.
  TComponentClass GetNestedDataSetClass() const override;

  TQXExecuteErrorEvent OnExecuteError;
  TQXErrorEvent OnError;

 protected:
  void Notification(TComponent* AComponent, TOperation AOperation) override;
  void CheckOnline(bool APrepare) override;
  void ReleaseBase(bool AUnprepare) override;
  // The command's operation has not reported its end yet (its completion runs now).
  bool CommandCompleting();
  void AttachTable(TQXDatSTable* ATable, TQXDatSView* AView) override;
  void InternalClose() override;
  void DoPrepareSource() override;
  void DoUnprepareSource() override;
  void DoDefineDatSManager() override;
  void DoOpenSource(bool ABlocked, bool AInfoQuery, bool AStructQuery) override;
  bool DoIsSourceOpen() override;
  bool DoIsSourceAsync() override;
  bool DoIsSourceOnline() override;
  void DoCloseSource() override;
  void DoResetDatSManager() override;
  TQXDatSManager* DoGetDatSManager() override { return FDatSManager; }
  String DoGetTableName() override;
  int DoFetch(TQXDatSTable* ATable, bool AAll, TQXFetchDirection ADirection) override;
  bool DoFetch(TQXDatSRow* ARow, int AColumn, TQXPhysFillRowOptions AOptions) override;
  void DoClearBeforeRefetch() override;
  void DoExecuteSource(int ATimes, int AOffset) override;
  int DoApplyUpdates(TQXDatSTable* ATable, int AMaxErrors) override;
  void DoProcessUpdateRequest(TQXActionRequest ARequest, TQXUpdateRowOptions AOptions) override;
  // The stored activation holds where the manager's, the connection's and the dataset's usages
  // all allow it.
  bool DoStoredActivation() override;
  [[noreturn]] void ClientError(int ACode, TVarRecList AArgs);

 private:
  // The provider's statement query: ASQL with AParams on the connection (508 without one).
  std::unique_ptr<TQXQuery> StatementQuery(const String& ASQL, TParams* AParams);
  // A new counted manager with its updates registry on, held by the dataset.
  void NewDatSManager();
  // The select command's completion of an open, from the thread that ran it: an asynchronous
  // open is completed or, failed, closed again.
  friend class TQXCustomCommand;
  void CommandOpenFinished(TQXStanAsyncState AState);
  void StartServerEdit(TQXActionRequest ARequest);
  void EndServerEdit();
  bool ConnectionRecovering();

  TQXCustomTableAdapter* FAdapter = nullptr;
  TQXDatSManager* FDatSManager = nullptr;
  TQXCustomUpdateObject* FUpdateObject = nullptr;
  TQXDatSRow* FServerEditRow = nullptr;  // owned while a server-side edit is pending
  TQXActionRequest FServerEditRequest = TQXActionRequest::arNone;
  // While ServerPerform posts FServerEditRow, a disconnect (the connection lost under the post)
  // waits until the post has let go of the row and its table.
  bool FServerPerforming = false;
  bool FDisconnectPending = false;
  bool FUnpreparing = false;
  bool FForcePropertyChange = false;
  TQXCustomLocalSQL* FLocalSQL = nullptr;
  IPtr<IQXStanOptions> FOwnOptions;
  std::unique_ptr<TParams> FVclParams;
};

}  // namespace Quonix
