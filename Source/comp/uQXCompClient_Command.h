// The command component: one SQL command with its text, parameters and macros over a physical
// command of its connection component. Part of unit uQXCompClient (include uQXCompClient.h).
//
// The text is preprocessed whenever it changes, so parameters, macros and the command kind follow
// it. Preparing acquires the connection through the manager (a name no component bears gives a
// temporary connection) and attaches the command as the connection's client; unpreparing gives
// both back. Open, execute and fetch run through the physical command's executor; their end comes
// back through HandleFinished, which runs the one pending completion routine.
//
// Threads: the command is used from one thread. In the non-blocking and asynchronous execution
// modes the completion arrives from the executor's worker; the pending routine is handed over
// under a lock, CheckAsyncProgress refuses a second operation until the end was reported (326),
// and AbortJob(true) and the destruction wait until the completion routine returned.
//
// An owning adapted dataset hears the command's property changes (a data event) and the end of
// its asynchronous open and execution, which it completes from the completion routine.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "uQXCompClient_Manager.h"
#include "uQXStanError.h"
#include "uQXStanParam.h"

namespace Quonix {

class TQXCustomConnection;
class TQXCustomTransaction;
class TQXCustomCommand;
class TQXCustomTableAdapter;
class TQXAdaptedDataSet;

// The state handler a command hands its physical command. The executor keeps it until after the
// completion call, possibly past the command's end: it forwards to the command while the command
// lives, and the command's end waits for a completion call in progress.
class TQXCommandStateHandler : public TInterfacedObject, public IQXPhysCommandStateHandler {
  QX_CLASS(TQXCommandStateHandler, TInterfacedObject)
  QX_INTERFACES(TInterfacedObject, IQXStanAsyncHandler, IQXPhysCommandStateHandler)
 public:
  explicit TQXCommandStateHandler(TQXCustomCommand* ACommand) : FCommand(ACommand) {}
  void HandleFinished(IQXStanObject* AInitiator, TQXStanAsyncState AState, Exception* AException) override;
  void HandleUnprepare() override;
  // The command goes: no more calls reach it.
  void Detach();

 private:
  std::recursive_mutex FLock;
  TQXCustomCommand* FCommand;
};

// How a command names its connection component.
QX_ENUM(TQXBindedBy, bbNone, bbName, bbObject)
// ckMacros: preprocessing again after a macro change; ckLockParse: preprocessing in progress;
// ckPrepare: prepare or unprepare in progress; ckCreateIntfDontPrepare: make the physical command
// without preparing it.
QX_ENUM(TQXCommandFlag, ckMacros, ckLockParse, ckPrepare, ckCreateIntfDontPrepare)
using TQXCommandFlags = TQXSet<TQXCommandFlag>;

class TQXCustomCommand : public TQXComponent,
                         public IQXStanOptions,
                         public IQXStanErrorHandler,
                         public IQXPhysCommandStateHandler {
  QX_COMPONENT_CLASS(TQXCustomCommand, TQXComponent)
 public:
  // A dataset owner becomes the command's DataSet.
  explicit TQXCustomCommand(TComponent* AOwner = nullptr);
  // Disconnects (aborting a running job) and leaves the transaction.
  ~TQXCustomCommand() override;
  void Loaded() override;
  void DefineProperties(TFiler& AFiler) override;
  // The parameter and macro lists ("ParamData", "MacroData"), also stored with an owning dataset.
  void DefineListProperties(TFiler& AFiler);

  // ---- Binding. Changing any of these unprepares (510 while active at run time).
  TQXCustomConnection* GetConnection() const { return FConnection; }
  void SetConnection(TQXCustomConnection* AValue);
  String GetConnectionName() const { return FConnectionName; }
  void SetConnectionName(const String& AValue);
  // The assigned component, else the one the manager finds by name; none: error 508 with ACheck.
  TQXCustomConnection* GetConnection(bool ACheck);
  TQXBindedBy GetBindedBy() const { return FBindedBy; }
  TQXCustomTransaction* GetTransaction() const { return FTransaction; }
  virtual void SetTransaction(TQXCustomTransaction* AValue);
  TQXDataSet* GetDataSet() const { return FOwner; }
  // The dataset that owns the command's adapter (a dataset that made its adapter and command).
  void SetDataSet(TQXDataSet* AValue) { FOwner = AValue; }
  // The table adapter component whose slot holds this command (set and cleared by it).
  TQXCustomTableAdapter* GetTableAdapter() const { return FTableAdapter; }
  void SetTableAdapter(TQXCustomTableAdapter* AValue) { FTableAdapter = AValue; }

  // ---- Text, parameters, macros
  TStrings* GetCommandText() const { return FCommandText.get(); }
  void SetCommandText(TStrings* AValue);
  // One line of text; nothing when the text is that line already. AResetParams: the parameters
  // are cleared first, so preprocessing makes them anew.
  void SetCommandText(const String& AText, bool AResetParams);
  TQXParams* GetParams() const { return FParams; }
  void SetParams(TQXParams* AValue) { FParams->Assign(AValue); }
  TQXMacros* GetMacros() const { return FMacros; }
  void SetMacros(TQXMacros* AValue) { FMacros->Assign(AValue); }
  TQXParam* FindParam(const String& AName) const { return FParams->FindParam(AName); }
  TQXParam* ParamByName(const String& AName) const { return FParams->ParamByName(AName); }
  TQXMacro* FindMacro(const String& AName) const { return FMacros->FindMacro(AName); }
  TQXMacro* MacroByName(const String& AName) const { return FMacros->MacroByName(AName); }
  Variant GetValues(const String& AParamNames) const { return FParams->GetParamValues(AParamNames); }
  void SetValues(const String& AParamNames, const Variant& AValue) { FParams->SetParamValues(AParamNames, AValue); }
  TQXParamBindMode GetParamBindMode() const { return FParams->GetBindMode(); }
  void SetParamBindMode(TQXParamBindMode AValue);
  uint16_t GetOverload() const { return FOverload; }
  void SetOverload(uint16_t AValue);
  String GetBaseObjectName() const { return FBaseObjectName; }
  void SetBaseObjectName(const String& AValue);
  String GetSchemaName() const { return FSchemaName; }
  void SetSchemaName(const String& AValue);
  String GetCatalogName() const { return FCatalogName; }
  void SetCatalogName(const String& AValue);
  // The fixed kind, else the physical command's while there is one, else the preprocessor's.
  TQXPhysCommandKind GetCommandKind() const;
  // Any kind but skUnknown is fixed: preprocessing keeps it.
  void SetCommandKind(TQXPhysCommandKind AValue);
  bool GetFixedCommandKind() const { return FFixedCommandKind; }
  // The parameters of ASQL (the trimmed text when empty); of a stored procedure: as its metadata
  // describes them.
  void FillParams(TQXParams* AParams, const String& ASQL = String());
  // What the database is given; empty without a physical command.
  String GetSQLText() const;
  int GetRowsAffected() const { return FRowsAffected; }
  TQXPhysCommandState GetState() const;
  IQXPhysCommand* GetCommandIntf() const { return FCommandIntf.Get(); }

  // ---- State checks
  // 509 when not active.
  void CheckActive();
  // 510 when active (the designer closes instead).
  void CheckInactive();
  void CheckUnprepared();
  void CheckPrepared();
  // 326 while an operation of the physical command or an asynchronous open of the dataset runs.
  void CheckAsyncProgress();

  // ---- Lifecycle
  bool GetPrepared() const;
  void SetPrepared(bool AValue);
  // A non-empty text becomes the command text first (parameters kept).
  void Prepare(const String& ACommandText = String());
  void Unprepare() { SetPrepared(false); }
  bool GetActive() const;
  void SetActive(bool AValue) { SetActiveBase(AValue, false); }
  void Open(bool ABlocked = false) { SetActiveBase(true, ABlocked); }
  // Open; false instead of 308 for a statement without a result set.
  bool OpenOrExecute(bool ABlocked = false);
  void Close() { SetActive(false); }
  void CloseAll();
  void Execute(int ATimes = 0, int AOffset = 0, bool ABlocked = false);
  // Close, the text (when not empty), the values and types by parameter index, Prepare, Execute:
  // answers RowsAffected. More values or types than parameters: error 522, nothing changed.
  int Execute(const String& ASQL);
  int Execute(const String& ASQL, const TQXVariantArray& AParams);
  int Execute(const String& ASQL, const TQXVariantArray& AParams, const std::vector<TFieldType>& ATypes);
  // Error 522 when AGiven values or types are more than the parameters the command will have
  // once ASQL (when not empty and not the text already) is its text, the parameters made anew
  // with AResetParams.
  void CheckValueCount(const String& ASQL, size_t AGiven, bool AResetParams);
  // Positions by index (binding by number), then the types and values by parameter index.
  void AssignIndexedValues(const TQXVariantArray& AParams, const std::vector<TFieldType>& ATypes);
  void NextRecordSet();
  TQXDatSTable* Define(TQXDatSTable* ATable = nullptr,
                       TQXPhysMetaInfoMergeMode AMetaInfoMergeMode = TQXPhysMetaInfoMergeMode::mmReset);
  // A plain stored-procedure command becomes one with a cursor first.
  TQXDatSTable* Define(TQXDatSManager* ASchema, TQXDatSTable* ATable = nullptr,
                       TQXPhysMetaInfoMergeMode AMetaInfoMergeMode = TQXPhysMetaInfoMergeMode::mmReset);
  void Fetch(TQXDatSTable* ATable, bool AAll = true, bool ABlocked = false);
  // Any thread: interrupts a running execute or fetch.
  void AbortJob(bool AWait = false);
  void Disconnect(bool AAbortJob = false);
  void Trace(TQXMoniEventStep AStep, const String& AMsg, TVarRecList AArgs = {});

  // ---- Kept statements. A command given its texts through SwitchText keeps the prepared
  // statements of up to GetKeepStatements() texts it had before, so a text it gets back binds its
  // values only. They live only while the command stays prepared: every unprepare (a new text
  // through SetCommandText, another connection, transaction or option that unprepares, the
  // session going) lets them all go, as does ReleaseKeptStatements.
  int GetKeepStatements() const { return FKeepStatements; }
  // Fewer kept statements than kept now lets the oldest go.
  void SetKeepStatements(int AValue);
  // The prepared command's text becomes AText while it stays prepared: the statement kept for
  // AText is taken back with its parameters and macros as they were, or AText is preprocessed
  // (parameters made anew, as SetCommandText with AResetParams) and prepared; the statement of
  // the text before is kept. ABind, when given, binds the parameters' values before a new statement
  // is prepared (the database learns their types there). Answers false, nothing changed, when
  // the command is not prepared or keeps no statements (or unprepares as its cursor closes); a
  // failed prepare unprepares the command.
  bool SwitchText(const String& AText, const std::function<void()>& ABind = {});
  void ReleaseKeptStatements();

  // Whether "ParamData" and "MacroData" are written with the command; off for a command whose
  // values are made anew for every run.
  bool GetEnableParamsStorage() const { return FEnableParamsStorage; }
  void SetEnableParamsStorage(bool AValue) { FEnableParamsStorage = AValue; }
  TQXStoredActivationUsage GetActiveStoredUsage() const { return FActiveStoredUsage; }
  void SetActiveStoredUsage(TQXStoredActivationUsage AValue) { FActiveStoredUsage = AValue; }
  // "Name: TClass" of the owning dataset, else of the command.
  String GetDisplayName();

  // ---- Options: unassigned values come from the connection's.
  IQXStanOptions* GetOptionsIntf() const { return FOptionsIntf.Get(); }
  TQXFetchOptions* GetFetchOptions() override { return FOptionsIntf->GetFetchOptions(); }
  TQXFormatOptions* GetFormatOptions() override { return FOptionsIntf->GetFormatOptions(); }
  TQXUpdateOptions* GetUpdateOptions() override;
  TQXResourceOptions* GetResourceOptions() override;
  IPtr<IQXStanOptions> GetParentOptions() override { return FOptionsIntf->GetParentOptions(); }
  void SetParentOptions(const IPtr<IQXStanOptions>& AOpts) override { FOptionsIntf->SetParentOptions(AOpts); }
  void ObjectDestroyed(TPersistent* AObj) override { FOptionsIntf->ObjectDestroyed(AObj); }
  void SetFetchOptions(TQXFetchOptions* AValue) { GetFetchOptions()->Assign(AValue); }
  void SetFormatOptions(TQXFormatOptions* AValue) { GetFormatOptions()->Assign(AValue); }
  void SetUpdateOptions(TQXUpdateOptions* AValue) { GetUpdateOptions()->Assign(AValue); }
  void SetResourceOptions(TQXResourceOptions* AValue) { GetResourceOptions()->Assign(AValue); }

  // ---- IQXStanErrorHandler: OnError first, then the connection's handler.
  void HandleException(IQXStanObject* AInitiator, std::unique_ptr<Exception>& AException) override;
  // ---- IQXPhysCommandStateHandler
  void HandleFinished(IQXStanObject* AInitiator, TQXStanAsyncState AState, Exception* AException) override;
  void HandleUnprepare() override;

  TNotifyEvent BeforePrepare, AfterPrepare, BeforeUnprepare, AfterUnprepare, BeforeOpen, AfterOpen, BeforeClose,
      AfterClose, BeforeExecute, AfterExecute, BeforeFetch, AfterFetch;
  TQXErrorEvent OnError;
  TNotifyEvent OnCommandChanged;

 protected:
  using TFinished = void (TQXCustomCommand::*)(TObject*, TQXStanAsyncState, Exception*);

  // ---- Virtual operations introduced here, in slot order (HandleException, HandleFinished and
  // SetTransaction above).
  virtual void InternalCreateCommandIntf();
  // Replaces the physical command under FCommandIntfLock: an abort from another thread reads it
  // meanwhile. The old one is let go after the lock.
  void SetCommandIntf(IPtr<IQXPhysCommand> AValue);
  virtual void InternalPrepare();
  virtual void InternalUnprepare();
  virtual void InternalOpen(bool ABlocked);
  virtual void InternalOpenFinished(TObject* ASender, TQXStanAsyncState AState, Exception* AException);
  virtual void InternalClose(bool AAll);
  virtual void InternalExecute(int ATimes, int AOffset, bool ABlocked);
  virtual void InternalExecuteFinished(TObject* ASender, TQXStanAsyncState AState, Exception* AException);
  virtual void DoBeforePrepare() { Fire(BeforePrepare); }
  virtual void DoBeforeUnprepare() { Fire(BeforeUnprepare); }
  virtual void DoAfterPrepare() { Fire(AfterPrepare); }
  virtual void DoAfterUnprepare() { Fire(AfterUnprepare); }
  virtual void DoBeforeOpen() { Fire(BeforeOpen); }
  virtual void DoBeforeClose() { Fire(BeforeClose); }
  virtual void DoAfterOpen() { Fire(AfterOpen); }
  virtual void DoAfterClose() { Fire(AfterClose); }
  virtual void DoAfterExecute() { Fire(AfterExecute); }
  virtual void DoBeforeExecute() { Fire(BeforeExecute); }
  virtual void DoAfterFetch() { Fire(AfterFetch); }
  virtual void DoBeforeFetch() { Fire(BeforeFetch); }

  void Notification(TComponent* AComponent, TOperation AOperation) override;
  bool QXGetInterface(const TGUID& AIID, void** AObj) override;

  void FetchFinished(TObject* ASender, TQXStanAsyncState AState, Exception* AException);
  // Raises error ACode of the client components with the command's display name first.
  void Error(int ACode, TVarRecList AArgs = {});
  // Reading from a stream (the command or its dataset).
  bool GetStreaming() const;

  IPtr<IQXPhysCommand> FCommandIntf;
  TQXCommandFlags FFlags;
  bool FEnableParamsStorage = true;

 private:
  // Readies commands for its adapter: the physical command made without a server prepare.
  friend class TQXCustomTableAdapter;
  // Posting a row by hand reports the count of its statement.
  friend class TQXUpdateSQL;
  void SetCreateIntfDontPrepare(bool AValue) {
    if (AValue)
      FFlags.Include(TQXCommandFlag::ckCreateIntfDontPrepare);
    else
      FFlags.Exclude(TQXCommandFlag::ckCreateIntfDontPrepare);
  }
  TQXCustomTableAdapter* FTableAdapter = nullptr;
  std::unique_ptr<TQXStringList> FCommandText;
  String FConnectionName;
  TQXCustomConnection* FConnection = nullptr;
  IPtr<IQXStanOptions> FOptionsIntf;
  TQXParams* FParams = nullptr;
  TQXMacros* FMacros = nullptr;
  bool FStreamedActive = false;
  bool FStreamedPrepared = false;
  TQXDataSet* FOwner = nullptr;
  int FRowsAffected = -1;
  uint16_t FOverload = 0;
  bool FFixedCommandKind = false;
  TQXPhysCommandKind FCommandKind = TQXPhysCommandKind::skUnknown;
  String FBaseObjectName, FSchemaName, FCatalogName;
  TQXBindedBy FBindedBy = TQXBindedBy::bbNone;
  // The pending completion; set by the caller's thread, taken by whichever thread completes, which
  // is FCompletingThread until the completion routine returned.
  std::mutex FFinishedLock;
  std::mutex FCommandIntfLock;
  TFinished FOperationFinished = nullptr;
  std::thread::id FCompletingThread;
  IPtr<TQXCommandStateHandler> FStateHandler;
  TQXCustomTransaction* FTransaction = nullptr;
  TQXStoredActivationUsage FActiveStoredUsage{TQXStoredActivationUsageItem::auDesignTime,
                                              TQXStoredActivationUsageItem::auRunTime};
  TQXCompStanObject FStanObject;

  void Fire(const TNotifyEvent& AEvent) {
    if (AEvent) AEvent(this);
  }
  // The connection's options, or those of the connection found by name; nil without one.
  IPtr<IQXStanOptions> ParentOptions();
  void SetActiveBase(bool AValue, bool ABlocked);
  void SetPendingFinished(TFinished AValue);
  bool HasPendingFinished();
  // An operation has not reported its end yet; AWithCompletion: or its completion routine still
  // runs in another thread (the routine's event, its last step, may already have been heard).
  bool OperationInProgress(bool AWithCompletion);
  // The text's change events: the changing one checks for a running operation, the change one
  // preprocesses.
  void DoSQLChanging();
  void DoSQLChange();
  void MacrosChanged();
  void Preprocess(bool AMacrosChanged);
  // Runs the preprocessor over ASQL, creating parameters into ANewParams and macros into
  // ANewMacros (either may be nil); answers the kind it found when AParse.
  TQXPhysCommandKind RunPreprocessor(const String& ASQL, TQXParams* ANewParams, TQXMacros* ANewMacros, bool AParse);
  // The parameter and macro lists of the text, the kind and the command text after the change
  // events: what a text change does once the statement is given up.
  void ParseText(bool AMacrosChanged);
  // A prepared statement kept for its text, with the lists and kind the text had; oldest first.
  struct TKeptStatement {
    String Text;
    IPtr<IQXPhysCommand> Command;
    std::unique_ptr<TQXParams> Params;
    std::unique_ptr<TQXMacros> Macros;
    TQXPhysCommandKind Kind;
  };
  std::vector<TKeptStatement> FKept;
  int FKeepStatements = 0;
  // The current statement joins the kept ones, newest last; there is no current one after.
  void KeepCurrentStatement();
  // Unprepares a physical command of this component (the current or a kept one) and takes its
  // handlers, lists and options back.
  void UnprepareIntf(IQXPhysCommand* ACommand);
  // Sets AText without preprocessing it (the change events run with the parse locked).
  void SetTextQuietly(const String& AText);
  // The trace text: the command text, kept up to date with it.
  String FTraceText;
  bool GetTracing() const;
  // A property-change data event to an owning adapted dataset that is not being destroyed.
  friend class TQXAdaptedDataSet;
  void PropertyChange();
  // The owning adapted dataset, nil for a stand-alone command or one whose dataset goes.
  TQXAdaptedDataSet* OwningAdaptedDataSet() const;
  // This thread runs the command's completion routine (the owning dataset completing its open).
  bool InOwnCompletion();
  // The owning dataset starts its own open while it waits for it: no second operation.
  std::atomic<bool> FOwnerOpens{false};
  // A change of a property that the physical command is prepared with: unprepares and, unless
  // streaming, clears the parameters.
  void PrepareChange(bool AClearParams);
  void DoPrepare();
  // Makes the physical command and prepares it (nothing kept of it when that fails).
  void PrepareIntf();
  void DoUnprepare();
  // Releases the physical command (unless an operation is pending) and returns the connection.
  void ReleaseCommandIntf();
  void AcquireConnection();
  void InternalCloseConnection();
  // Traces an exception of operation AOp ("<AOp> - Exception" with "Class" and "Msg").
  void TraceException(const String& AOp, const Exception* AException);
  // Runs AOp with a start and end trace of AText; a failure is traced and passes on.
  template <class F>
  void Traced(const String& AText, TVarRecList AArgs, F AOp);
};

// The command component as it is placed on a form.
class TQXCommand : public TQXCustomCommand {
  QX_COMPONENT_CLASS(TQXCommand, TQXCustomCommand)
  QX_PUBLISHED()
 public:
  using TQXCustomCommand::TQXCustomCommand;
};

// A command that reads catalog metadata: ObjectName is the text; the physical command is the
// connection's meta-info command; it unprepares after every close.
class TQXMetaInfoCommand : public TQXCustomCommand {
  QX_COMPONENT_CLASS(TQXMetaInfoCommand, TQXCustomCommand)
  QX_PUBLISHED()
 public:
  explicit TQXMetaInfoCommand(TComponent* AOwner = nullptr);

  String GetObjectName() const;
  void SetObjectName(const String& AValue);
  TQXPhysMetaInfoKind GetMetaInfoKind() const { return FMetaInfoKind; }
  void SetMetaInfoKind(TQXPhysMetaInfoKind AValue);
  TQXPhysTableKinds GetTableKinds() const { return FTableKinds; }
  void SetTableKinds(TQXPhysTableKinds AValue);
  String GetWildcard() const { return FWildcard; }
  void SetWildcard(const String& AValue);
  TQXPhysObjectScopes GetObjectScopes() const { return FObjectScopes; }
  void SetObjectScopes(TQXPhysObjectScopes AValue);

 protected:
  void InternalCreateCommandIntf() override;
  void InternalPrepare() override;
  void DoAfterClose() override;

 private:
  String FWildcard;
  TQXPhysMetaInfoKind FMetaInfoKind = TQXPhysMetaInfoKind::mkTables;
  TQXPhysTableKinds FTableKinds{TQXPhysTableKind::tkSynonym, TQXPhysTableKind::tkTable, TQXPhysTableKind::tkView};
  TQXPhysObjectScopes FObjectScopes{TQXPhysObjectScope::osMy};
};

}  // namespace Quonix
