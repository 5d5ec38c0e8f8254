// The connection component: one database session for the commands and datasets that name it.
// Part of unit uQXCompClient (include uQXCompClient.h).
//
// The component is used from one thread at a time; only its name and the reference count it
// shares with the manager are read and written under the manager's lock.
//
// Hooks for the components that are built on this one (adapted and RDBMS datasets): they are
// marked "Hook:" where the component walks or forwards to them. Registered datasets are released
// through the dataset core (TQXDataSet) or, for other datasets, closed.
#pragma once

#include <memory>
#include <vector>

#include "RtlDBConn.h"
#include "uQXCompClient_Manager.h"
#include "uQXStanError.h"

namespace Quonix {

// What a connection does with its clients when it lets them go.
QX_ENUM(TQXReleaseClientMode, rmFetchAll, rmClose, rmOffline, rmDisconnect)

using TQXConnectionLoginEvent = std::function<void(TQXCustomConnection* AConnection, IQXStanConnectionDef* AConnectionDef)>;
using TQXConnectionRecoverEvent = std::function<void(TObject* ASender, IQXStanObject* AInitiator, Exception* AException,
                                                     TQXPhysConnectionRecoverAction& AAction)>;

// What GetInfoReport writes and may do, and what it found.
QX_ENUM(TQXInfoReportItem, riConnDef, riQuonix, riClientLog, riClient, riSessionHints, riSession, riTryConnect,
        riKeepConnected)
using TQXInfoReportItems = TQXSet<TQXInfoReportItem>;
QX_ENUM(TQXInfoReportStatusItem, rsClientError, rsSessionError, rsClientWarning, rsSessionWarning)
using TQXInfoReportStatus = TQXSet<TQXInfoReportStatusItem>;

class TQXCustomCommand;
class TQXCustomTransaction;

class TQXCustomConnection : public TCustomConnection,
                            public IQXStanOptions,
                            public IQXStanErrorHandler,
                            public IQXPhysConnectionRecoveryHandler,
                            public IQXPhysTransactionStateHandler {
  QX_COMPONENT_CLASS(TQXCustomConnection, TCustomConnection)
 public:
  // Registers with the global manager (made on first use).
  explicit TQXCustomConnection(TComponent* AOwner = nullptr);
  // Disconnects and leaves the manager.
  ~TQXCustomConnection() override;
  // From another connection: disconnects, then copies parameters, options, flags, the login
  // dialog and the event handlers (not ConnectionName).
  void Assign(TPersistent* ASource) override;
  void Loaded() override;

  // ---- Parameters and identity. Params is the component's own connection definition; while a
  // connection is acquired its parent is the named definition.
  TStrings* GetParams() const;
  // Error 504 while connected (unless the component may disconnect itself).
  void SetParams(TStrings* AValue);
  IQXStanConnectionDef* GetResultConnectionDef() const { return FParams.Get(); }
  // The "ConnectionDef" parameter; setting another name clears DriverID.
  String GetConnectionDefName() const;
  void SetConnectionDefName(const String& AValue);
  // DriverID; setting another one removes "ConnectionDef".
  String GetDriverName() const;
  void SetDriverName(const String& AValue);
  String GetConnectionName() const { return FConnectionName; }
  // Error 503 when another component uses the name (an unused temporary one is freed instead).
  void SetConnectionName(const String& AValue);
  // The parameters as one "name=value;..." text, or just the definition's name when that is all.
  String GetConnectionString() const;
  // Disconnects and replaces every parameter: a text with "=" is parsed as parameters, any other
  // is a ConnectionDefName.
  void SetConnectionString(const String& AValue);
  using TCustomConnection::Open;
  void Open(const String& AConnectionString);
  void Open(const String& AConnectionString, const String& AUserName, const String& APassword);
  void Open(const String& AUserName, const String& APassword);
  void* GetSharedCliHandle() const { return FSharedCliHandle; }
  // DriverName becomes the driver that the handle belongs to.
  void SetSharedCliHandle(void* AValue);
  TObject* GetCliObj();
  void* GetCliHandle();
  TQXLog* GetMessages() const;
  Variant GetLastAutoGenValue(const String& AName);
  TQXRDBMSKind GetRDBMSKind();
  bool GetIsSQLBased();
  // A new metadata object of the physical connection; nil without one. AOpen: connects first.
  IPtr<IQXPhysConnectionMetadata> GetConnectionMetadata(bool AOpen = false);
  IPtr<IQXPhysConnectionMetadata> GetConnectionMetaDataIntf() { return GetConnectionMetadata(true); }
  IQXPhysConnection* GetConnectionIntf() const { return FConnectionIntf.Get(); }
  // The object name used in messages: "Name: TClass" (or "$address: TClass" without a name).
  String GetObjectName() { return FStanObject.GetName(); }

  // ---- State. Each check lets a temporary component, or one with AutoConnect, fix the state
  // itself; otherwise 505, 504 and 513.
  void CheckActive();
  void CheckInactive();
  void CheckOnline();
  // A physical connection is held and connected or recovering.
  bool GetConnected() const override;
  void SetConnected(bool AValue) override;
  void UnRegisterClient(TObject* AClient) override;
  bool GetOfflined() const { return FOfflined; }
  // Offline: disconnected, while the datasets keep their data.
  void SetOfflined(bool AValue);
  void Offline() { SetOfflined(true); }
  void Online();
  // The physical connection's ping; without one, whether connecting succeeds.
  bool Ping();
  // Every registered adapted dataset's AbortJob, then every attached command's, each from the
  // last; failures are swallowed.
  void AbortJob(bool AWait = false);
  // Reports to the physical connection's monitor client (kind ekComponent) when it traces.
  void Trace(TQXMoniEventStep AStep, TObject* ASender, const String& AMsg, TVarRecList AArgs = {});

  // ---- Clients
  // Registers the client (a command also joins the command list); connects when the count is 0,
  // else raises the count.
  void AttachClient(TObject* AClient);
  // Unregisters the client; at count 1 disconnects unless KeepConnection, above 1 lowers it.
  void DetachClient(TObject* AClient);
  void ReleaseClients(TQXReleaseClientMode AMode = TQXReleaseClientMode::rmDisconnect);
  int GetCommandCount() const { return static_cast<int>(FCommands.size()); }
  TQXCustomCommand* GetCommands(int AIndex) const { return FCommands.at(AIndex); }

  // ---- Transactions: on the physical connection's current transaction, then on the update
  // transaction when its physical transaction is another one.
  bool GetInTransaction();
  void StartTransaction();
  void Commit();
  void CommitRetaining();
  void Rollback();
  void RollbackRetaining();
  // Posts the cached changes of the datasets inside one transaction. The datasets accept their
  // changes only after the commit; any row that fails rolls the transaction back, leaves every
  // change and row error in place and raises 525 with the count. A dataset of another connection:
  // 516.
  void ApplyUpdates(const std::vector<TQXDataSet*>& ADataSets);
  TQXTxOptions* GetTxOptions() const { return FTxOptions.get(); }
  void SetTxOptions(TQXTxOptions* AValue) { FTxOptions->Assign(AValue); }
  // The transaction component whose physical transaction is the connection's current one.
  TQXCustomTransaction* GetTransaction() const { return FTransaction; }
  TQXCustomTransaction* GetUpdateTransaction() const { return FUpdateTransaction; }
  // While connected, the component's physical transaction becomes the current one (nil: the
  // connection's own again).
  virtual void SetTransaction(TQXCustomTransaction* AValue);
  virtual void SetUpdateTransaction(TQXCustomTransaction* AValue);

  // ---- Direct SQL (uQXCompClient_Services.cpp). Every call runs on one physical command, made
  // on first use and let go on disconnect. Without values the command is prepared again only for
  // another text; with values a text becomes the command's, types and values go to the
  // parameters by position, and the command is prepared only when it is not. More values or
  // types than the text has parameters: error 522, nothing runs. Errors pass OnError first.
  // ExecSQL answers the rows affected.
  int ExecSQL(const String& ASQL);
  int ExecSQL(const String& ASQL, const TQXVariantArray& AParams);
  int ExecSQL(const String& ASQL, const TQXVariantArray& AParams, const std::vector<TFieldType>& ATypes);
  // The first column of the first row; Unassigned without a row or a column. The result table
  // is kept and defined again only after a new preparation.
  Variant ExecSQLScalar(const String& ASQL);
  Variant ExecSQLScalar(const String& ASQL, const TQXVariantArray& AParams);
  Variant ExecSQLScalar(const String& ASQL, const TQXVariantArray& AParams, const std::vector<TFieldType>& ATypes);

  // ---- Metadata name lists (uQXCompClient_Services.cpp): each replaces AList's lines with names
  // from the metadata cache, holding a reference through the manager meanwhile (a component that
  // was not connected and does not keep its connection is disconnected again). Names come
  // encoded as the dialect writes them: parts equal to the session's defaults left out, quoted
  // where needed. Without AFullName a list holds short names, and the qualified one only for a
  // second object of the same short name.
  void GetCatalogNames(const String& APattern, TStrings* AList);
  void GetSchemaNames(const String& ACatalogName, const String& APattern, TStrings* AList);
  void GetTableNames(const String& ACatalogName, const String& ASchemaName, const String& APattern, TStrings* AList,
                     TQXPhysObjectScopes AScopes = {TQXPhysObjectScope::osMy},
                     TQXPhysTableKinds AKinds = {TQXPhysTableKind::tkSynonym, TQXPhysTableKind::tkTable,
                                                 TQXPhysTableKind::tkView},
                     bool AFullName = true);
  void GetFieldNames(const String& ACatalogName, const String& ASchemaName, const String& ATableName,
                     const String& APattern, TStrings* AList);
  void GetKeyFieldNames(const String& ACatalogName, const String& ASchemaName, const String& ATableName,
                        const String& APattern, TStrings* AList);
  void GetPackageNames(const String& ACatalogName, const String& ASchemaName, const String& APattern, TStrings* AList,
                       TQXPhysObjectScopes AScopes = {TQXPhysObjectScope::osMy}, bool AFullName = true);
  // With a package: its procedures' plain names; without: the procedures by scope, as list names.
  void GetStoredProcNames(const String& ACatalogName, const String& ASchemaName, const String& APackage,
                          const String& APattern, TStrings* AList,
                          TQXPhysObjectScopes AScopes = {TQXPhysObjectScope::osMy}, bool AFullName = true);
  void GetGeneratorNames(const String& ACatalogName, const String& ASchemaName, const String& APattern,
                         TStrings* AList, TQXPhysObjectScopes AScopes = {TQXPhysObjectScope::osMy},
                         bool AFullName = true);
  // A metadata value as a name: empty for NULL, for "<NULL>" (any case) and for a text equal
  // (case ignored) to ADefault, else its text.
  static String CnvMetaValue(const Variant& AValue, const String& ADefault = String());
  // A name as the dialect writes it; a part "*" and parts equal to the session's defaults are
  // left out, parts quoted where needed. Both need an active connection (505).
  String EncodeObjectName(const String& ACatalogName, const String& ASchemaName, const String& ABaseObjectName,
                          const String& AObjectName);
  // The parts of a name, unquoted and normalised.
  void DecodeObjectName(const String& AFullName, String& ACatalogName, String& ASchemaName, String& ABaseObjectName,
                        String& AObjectName);
  // When connected, the physical connection's metadata cache is dropped.
  void RefreshMetadataCache();

  // ---- Information report (uQXCompClient_Services.cpp): the definition, the library, the client
  // and the session as text lines in AList. Failures to load the client or to connect become
  // lines and status flags, not exceptions. No secret shows: values of secret keys and secret
  // fragments of any line are masked as the trace masks them.
  TQXInfoReportStatus GetInfoReport(TStrings* AList,
                                    TQXInfoReportItems AItems = {TQXInfoReportItem::riConnDef,
                                                                 TQXInfoReportItem::riQuonix,
                                                                 TQXInfoReportItem::riClient,
                                                                 TQXInfoReportItem::riSession});

  // ---- Options: unassigned values come from the global manager's.
  IQXStanOptions* GetOptionsIntf() const { return FOptionsIntf.Get(); }
  TQXFetchOptions* GetFetchOptions() override { return FOptionsIntf->GetFetchOptions(); }
  TQXFormatOptions* GetFormatOptions() override { return FOptionsIntf->GetFormatOptions(); }
  TQXUpdateOptions* GetUpdateOptions() override { return FOptionsIntf->GetUpdateOptions(); }
  TQXResourceOptions* GetResourceOptions() override;
  TQXTopResourceOptions* GetTopResourceOptions() { return static_cast<TQXTopResourceOptions*>(GetResourceOptions()); }
  IPtr<IQXStanOptions> GetParentOptions() override { return FOptionsIntf->GetParentOptions(); }
  void SetParentOptions(const IPtr<IQXStanOptions>& AOpts) override { FOptionsIntf->SetParentOptions(AOpts); }
  void ObjectDestroyed(TPersistent* AObj) override { FOptionsIntf->ObjectDestroyed(AObj); }
  void SetFetchOptions(TQXFetchOptions* AValue) { GetFetchOptions()->Assign(AValue); }
  void SetFormatOptions(TQXFormatOptions* AValue) { GetFormatOptions()->Assign(AValue); }
  void SetUpdateOptions(TQXUpdateOptions* AValue) { GetUpdateOptions()->Assign(AValue); }
  void SetResourceOptions(TQXResourceOptions* AValue) { GetResourceOptions()->Assign(AValue); }

  // ---- Other properties
  // Any component that offers IQXGUIxLoginDialog; nil: one from the factory, when there is one.
  TComponent* GetLoginDialog() const { return FLoginDialog; }
  void SetLoginDialog(TComponent* AValue);
  TQXStoredActivationUsage GetConnectedStoredUsage() const { return FConnectedStoredUsage; }
  void SetConnectedStoredUsage(TQXStoredActivationUsage AValue) { FConnectedStoredUsage = AValue; }
  TDateTime GetLastUsed() const { return FLastUsed; }
  int GetRefCount() const { return FRefCount; }
  bool GetTemporary() const { return FTemporary; }
  void SetTemporary(bool AValue) { FTemporary = AValue; }

  // ---- IQXStanErrorHandler: the last link of the chain; OnError may replace or clear the error.
  void HandleException(IQXStanObject* AInitiator, std::unique_ptr<Exception>& AException) override;
  // ---- IQXPhysConnectionRecoveryHandler
  void HandleConnectionRecover(IQXStanObject* AInitiator, Exception* AException,
                               TQXPhysConnectionRecoverAction& AAction) override;
  void HandleConnectionRestored() override;
  void HandleConnectionLosted() override;
  // ---- IQXPhysTransactionStateHandler
  void HandleDisconnectCommands(TQXPhysDisconnectFilter AFilter, TQXPhysDisconnectMode AMode) override;
  void HandleTxOperation(TQXPhysTransactionState AOperation, bool ABefore) override;

  TQXConnectionLoginEvent OnLogin;
  TQXErrorEvent OnError;
  TNotifyEvent OnLosted, OnRestored;
  TQXConnectionRecoverEvent OnRecover;
  TNotifyEvent BeforeStartTransaction, AfterStartTransaction, BeforeCommit, AfterCommit, BeforeRollback,
      AfterRollback;

 protected:
  // ---- Virtual operations introduced here, in slot order (HandleException above is the first;
  // the transaction-component setters come with those components).
  // Error 503 when AName is taken by a component in use or not temporary.
  virtual void DoValidateName(const String& AName);
  // OnLogin, else the login dialog; error 506 when the dialog is cancelled.
  virtual void DoLogin(IQXStanConnectionDef* AConnectionDef);
  virtual void DoRecover(IQXStanObject* AInitiator, Exception* AException, TQXPhysConnectionRecoverAction& AAction);
  virtual void DoRestored();
  virtual void DoLosted();
  // (SetTransaction and SetUpdateTransaction, public above, come here in the slot order.)
  // Links the named definition and checks pooling (507) and the driver (340).
  virtual void CheckConnectionDef();

  void DoConnect() override;
  void DoDisconnect() override;
  void Notification(TComponent* AComponent, TOperation AOperation) override;
  bool QXGetInterface(const TGUID& AIID, void** AObj) override;

 private:
  friend class TQXCustomManager;

  IPtr<IQXPhysConnection> FConnectionIntf;
  // A second reference while the physical layer tries to restore a lost session.
  IPtr<IQXPhysConnection> FTmpConnectionIntf;
  // Written under the manager's write lock (RenameConnection).
  String FConnectionName;
  IPtr<IQXStanConnectionDef> FParams;
  // Acquisitions through the manager and attached clients; -1 while the clients are let go.
  // Under the manager's write lock when the manager changes it.
  int FRefCount = 0;
  bool FTemporary = false;
  IPtr<IQXStanOptions> FOptionsIntf;
  std::unique_ptr<TQXTxOptions> FTxOptions;
  // The attached command components.
  std::vector<TQXCustomCommand*> FCommands;
  TQXCustomTransaction* FTransaction = nullptr;
  TQXCustomTransaction* FUpdateTransaction = nullptr;
  TComponent* FLoginDialog = nullptr;
  void* FSharedCliHandle = nullptr;
  bool FOfflined = false;
  TDateTime FLastUsed;
  TQXStoredActivationUsage FConnectedStoredUsage{TQXStoredActivationUsageItem::auDesignTime,
                                                 TQXStoredActivationUsageItem::auRunTime};
  bool FDisconnecting = false;
  // Clients whose unregistration arrived while disconnecting; replayed afterwards.
  std::vector<TObject*> FDeferredUnregs;
  // A streamed Connected, applied by Loaded when the stored usage allows.
  bool FStreamedConnected = false;
  TQXCompStanObject FStanObject{this};

  // The connection definition's changing hook: no change while connected.
  void ParamsChanging();
  void InstallChangingHook();
  // Raises error ACode of the client components with this component's object name; returns when
  // OnError cleared it.
  void Error(int ACode);
  // After a connect (also a failed one): clears a typed password the connection needs no more,
  // or makes a new one chosen at login the Password; never through the changing hook.
  void SettlePasswords(bool AClearPassword);
  // Ends the disconnecting state and replays the deferred unregistrations.
  void FinishDisconnecting();
  // Runs AOp on the current transaction of a connected component, holding the connection.
  // Then, on the update transaction when its physical transaction is another one, AUpdateOp.
  void OnTransaction(const std::function<void(IQXPhysTransaction*)>& AOp, void (TQXCustomTransaction::*AUpdateOp)());
  // Opens the manager (502) and links the named definition as the parent of FParams.
  void PrepareConnectionDef();
  // A physical connection for FParams (pooled: for the named definition), with this component
  // installed as its error, recovery and transaction-state handler and as its options.
  void AcquireConnectionIntf(IPtr<IQXPhysConnection>& AConnIntf);
  // The shared command of the direct-SQL calls and the table of ExecSQLScalar's results; both go
  // on disconnect.
  IPtr<IQXPhysCommand> FExecSQLCommand;
  std::unique_ptr<TQXDatSTable> FExecSQLTab;
  // The shared command, made on first use (CheckActive first).
  IQXPhysCommand* ExecSQLCommand();
  // Sets the shared command up for ASQL and the values; true when it was (re)prepared.
  bool BasePrepareSQL(const String& ASQL, const TQXVariantArray& AParams, const std::vector<TFieldType>& ATypes);
  // Lets the direct-SQL command and its table go.
  void ReleaseExecSQL();
  // Runs AFill on the connection's metadata between AList's BeginUpdate and EndUpdate, after
  // clearing it, holding a reference through the manager.
  void FillNameList(TStrings* AList, const std::function<void(IQXPhysConnectionMetadata*)>& AFill);

  // Uninstalls the component and lets the reference go; while a recovery copy is held, the
  // component's own connection keeps its handlers (the physical layer still reports to them).
  void ReleaseConnectionIntf(IPtr<IQXPhysConnection>& AConnIntf);
  // Opens the physical connection without its own login prompt.
  void InternalLogin();
  // Assigns the non-empty credentials (disconnects first).
  void SetCredentials(const String& AUserName, const String& APassword);
  // One registered dataset in one release mode.
  void ReleaseDataSet(TDataSet* ADataSet, TQXReleaseClientMode AMode);
};

// The connection component as it is placed on a form.
class TQXConnection : public TQXCustomConnection {
  QX_COMPONENT_CLASS(TQXConnection, TQXCustomConnection)
  QX_PUBLISHED()
 public:
  explicit TQXConnection(TComponent* AOwner = nullptr) : TQXCustomConnection(AOwner) {}
};

}  // namespace Quonix
