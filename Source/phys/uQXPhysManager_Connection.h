// The connection host and the physical connection. Part of unit uQXPhysManager (its header
// includes this one; this one includes the transaction and the command).
//
// Locks, in the order they may be taken (see uQXPhysManager.h for the manager's and drivers'):
// - a connection's FLock (re-entrant) guards its state, its command, transaction and alerter lists
//   and its prepared count; Open, Close, ForceDisconnect, Ping and RecoverConnection hold it
//   throughout;
// - then its driver's lock: opening employs the driver, and the host's connection count and the
//   protection of its definition change together under the driver's lock (Employ, Vacate), so no
//   interleaving of a connection made and one destroyed leaves them apart;
// - a pooled connection returns to its pool under its own lock; the pool makes new connections
//   under the pool's lock, which is taken while the driver's lock is held (host lookups run under
//   it), never the other way round.
// No object is freed while its own lock is held; a host that frees itself does so after the
// driver's lock was left.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "uQXPhysConnMeta.h"
#include "uQXPhysManager.h"

namespace Quonix {

class TQXPhysTransaction;
class TQXPhysCommand;
class TQXPhysEventAlerter;

// How long automatic recovery waits before its second and third connection attempt (ms).
inline constexpr int C_QX_PhysAutoReconnectWait = 3000;
// How many connection attempts automatic recovery makes.
inline constexpr int C_QX_PhysAutoReconnectAttempts = 3;

// ---------------------------------------------------------------------------------------------
// The connection host

// What the connections of one connection definition share (identity is the definition object, not
// its name): the monitor client named by the definition's MonitorBy, the pool of a pooled
// definition, and the protection of the definition against being changed or deleted while
// connections use it. The driver owns its hosts; a host is not reference-counted. The host of a
// temporary, unpooled definition (an inline connection text) frees itself with its last
// connection.
//
// Under the driver's lock: the connection count, the protection, the pool's open state. Constant
// after Initialize: the monitor client and the pool object.
class TQXPhysConnectionHost : public TInterfacedObject, public IQXStanObjectHost {
  QX_CLASS(TQXPhysConnectionHost, TInterfacedObject)
  QX_INTERFACES(TInterfacedObject, IQXStanObjectHost)
 public:
  // Keeps the definition and picks a pass code; Initialize does the rest.
  TQXPhysConnectionHost(TQXPhysDriver* ADriver, IQXStanConnectionDef* AConnectionDef);
  // Unprotects the definition (or cuts a temporary one from its parent) and closes the pool.
  ~TQXPhysConnectionHost() override;
  // The driver owns the host.
  int32_t _AddRef() override { return -1; }
  int32_t _Release() override { return -1; }

  // Under the driver's lock, before the host joins the driver's list: the monitor client, the
  // protection and, for a pooled definition, the pool. A failure (a missing factory, a definition
  // protected by another host) leaves the definition as it was, and the driver frees the host.
  void Initialize() override;

  // A connection for this definition: a new one, or one from the pool of a pooled definition
  // (error 708 when it is full). Under the driver's lock.
  void CreateConnection(IPtr<IQXPhysConnection>& AConn);
  // Under the driver's lock: a connection begins or ends. The first locks the definition against
  // change; with the last a non-temporary definition becomes changeable again (still not
  // deletable), and Vacate answers true when the host of a temporary, unpooled definition has left
  // the driver's list: the caller frees it once it has left the driver's lock.
  void Employ();
  bool Vacate();
  // (Re)creates the monitor client from MonitorBy: "Remote", "FlatFile" or "Custom" in any case,
  // optionally followed by "+" (tracing starts on, the default) or "-" (starts off); any other
  // name means no client. A client whose library is not linked raises the missing-factory error.
  void AddMoniClient();
  // Under the driver's lock: marks the pool closed and hands it out for the caller to close once
  // it has left the lock; nil when there is no open pool. The next connection request opens it
  // again.
  IPtr<IQXStanObjectFactory> TakePoolToClose();

  // IQXStanObjectHost: what the pool makes.
  // "connection", with a blank and the definition's name when it has one.
  String GetObjectKindName() override;
  void CreateObject(IPtr<IQXStanObject>& AObject) override;

  TQXPhysDriver* GetDriver() const { return FDriver; }
  IQXStanConnectionDef* GetConnectionDef() const { return FConnectionDef.Get(); }
  int GetConnectionCount() const { return FConnectionCount; }
  IQXStanObjectFactory* GetPool() const { return FPool.Get(); }
  IQXMoniClient* GetMonitor() const { return FMonitor.Get(); }
  bool GetInitialTracing() const { return FInitialTracing; }

 private:
  TQXPhysDriver* FDriver;
  IPtr<IQXStanConnectionDef> FConnectionDef;
  std::atomic<int> FConnectionCount{0};
  IPtr<IQXStanObjectFactory> FPool;
  uint32_t FPassCode;
  IPtr<IQXMoniClient> FMonitor;
  bool FInitialTracing = true;
  // Fixed at construction: a temporary definition is never protected.
  bool FTemporary;
  bool FProtected = false;
  bool FPoolOpen = false;

  // A new connection of the driver, initialized, with the caller's reference.
  IPtr<IQXPhysConnection> NewConnection();
  void Protect(bool ADisableDelete, bool ADisableModify);
};

// ---------------------------------------------------------------------------------------------
// The physical connection

// The base of every driver's connection: one session with a database. It keeps the lists of its
// transactions, commands and event alerters, opens and closes the session in a fixed order around
// the driver's slots, runs the login dialog, recovers a lost session, answers the current catalog
// and schema, hands out the dialect objects and reports itself to the monitor.
//
// Made by the host (directly or through the pool), which runs Initialize with a reference held.
// Reference counting: a pooled connection whose last user lets go returns to its pool; the last
// reference of any other disconnects it while the object is whole and frees it.
//
// Under FLock: the state changes, the three lists, the prepared count, the metadata object.
// The state is atomic so that Ping and the monitor read it from other threads. Constant after
// Initialize: the driver, the host, the private definition, the monitor client.
class TQXPhysConnection : public TInterfacedObject,
                          public IQXPhysConnection,
                          public IQXMoniAdapter,
                          public IQXStanObject,
                          public IQXStanErrorHandler,
                          public TQXPhysMetadataOwner {
  QX_CLASS(TQXPhysConnection, TInterfacedObject)
  QX_INTERFACES(TInterfacedObject, IQXPhysConnection, IQXMoniAdapter, IQXStanObject, IQXStanErrorHandler)
 public:
  TQXPhysConnection(TQXPhysDriver* ADriverObj, TQXPhysConnectionHost* AConnHost);
  // Leaves the driver's list and the host (under the driver's lock), then lets the driver go.
  ~TQXPhysConnection() override;
  // Joins the driver's list and employs the host (under the driver's lock), makes the private
  // definition and the options (read from the definition's option keys). The default transaction
  // is made on its first use (GetTransaction) or by Open.
  void Initialize() override;
  // A pooled connection whose only other reference is its pool's goes back to the pool; the last
  // reference disconnects the connection while it is whole, then frees it.
  int32_t _Release() override;
  bool TryAddRef() { return QXPhysTryAddRef(FRefCount); }

  // ---- IQXPhysConnection
  IPtr<IQXPhysDriver> GetDriver() override { return FDriver; }
  TQXPhysConnectionState GetState() override { return FState; }
  IPtr<IQXStanOptions> GetOptions() override { return FOptions; }
  int GetCommandCount() override;
  // Nil for a command on its way out.
  IPtr<IQXPhysCommand> GetCommands(int AIndex) override;
  IPtr<IQXStanErrorHandler> GetErrorHandler() override { return FErrorHandler; }
  IPtr<IQXPhysConnectionRecoveryHandler> GetRecoveryHandler() override { return FRecoveryHandler; }
  IPtr<IQXGUIxLoginDialog> GetLogin() override { return FLogin; }
  // The private child of the host's definition, or for a temporary definition that one.
  IPtr<IQXStanConnectionDef> GetConnectionDef() override;
  bool GetLoginPrompt() override { return FLoginPrompt; }
  // The driver's own message list; the base has none.
  TQXLog* GetMessages() override { return nullptr; }
  // The client-library object; the base has none.
  TObject* GetCliObj() override { return nullptr; }
  void* GetSharedCliHandle() override { return FSharedHandle; }
  // Fills the connection's handle record (driver handles, the default transaction's serial ID
  // when it is active, the driver identifier) and answers its address, valid while the connection
  // lives.
  void* GetCliHandle() override;
  // Makes the default transaction first when there is none.
  IPtr<IQXPhysTransaction> GetTransaction() override;
  int GetTransactionCount() override;
  // Nil for a transaction on its way out.
  IPtr<IQXPhysTransaction> GetTransactions(int AIndex) override;
  // Empty unless the dialect's names have the part; else the stored name or the session's,
  // normalized as the dialect stores names.
  String GetCurrentCatalog() override;
  String GetCurrentSchema() override;
  int GetEventCount() override;
  // Empty for an alerter on its way out (its last reference went, another thread frees it).
  IPtr<IQXPhysEventAlerter> GetEvents(int AIndex) override;
  // The same options again do nothing; nil makes an own container whose parent is the driver
  // manager's options.
  void SetOptions(IQXStanOptions* AValue) override;
  void SetErrorHandler(IQXStanErrorHandler* AValue) override { FErrorHandler = AValue; }
  void SetRecoveryHandler(IQXPhysConnectionRecoveryHandler* AValue) override { FRecoveryHandler = AValue; }
  void SetLogin(IQXGUIxLoginDialog* AValue) override { FLogin = AValue; }
  void SetLoginPrompt(bool AValue) override { FLoginPrompt = AValue; }
  void SetCurrentCatalog(const String& AValue) override { FCurrentCatalog = AValue; }
  void SetCurrentSchema(const String& AValue) override { FCurrentSchema = AValue; }
  IPtr<IQXMoniClient> GetMonitor() override { return FMonitor; }
  // Wanted, and the monitor client exists and traces.
  bool GetTracing() override;
  void SetTracing(bool AValue) override;
  // Error 316 unless disconnected. The record belongs to another connection, which must outlive
  // this one's use of it.
  void SetSharedCliHandle(void* AValue) override;
  // The transaction must belong to this connection (error 343). The default transaction holds no
  // reference to its connection, so the two do not keep each other alive.
  void SetTransaction(IQXPhysTransaction* AValue) override;
  // The dialect's metadata, made on first use for the session's versions.
  void CreateMetadata(IPtr<IQXPhysConnectionMetadata>& AConnMeta) override;
  // The same object without a reference, for a caller that holds FLock and reads it before it
  // lets the lock go.
  TQXPhysConnectionMetadata* LockedMetadata();
  void CreateCommandGenerator(IPtr<IQXPhysCommandGenerator>& AGen, IQXPhysCommand* ACommand) override;
  void CreateCommand(IPtr<IQXPhysCommand>& ACmd) override;
  void CreateMetaInfoCommand(IPtr<IQXPhysMetaInfoCommand>& AMetaCmd) override;
  // A new transaction, or the existing one when the dialect has one per connection.
  void CreateTransaction(IPtr<IQXPhysTransaction>& ATx) override;
  // Error 303 without event support or when the driver makes no alerter of the kind; an empty
  // kind is the dialect's first.
  void CreateEvent(const String& AEventKind, IPtr<IQXPhysEventAlerter>& AEvent) override;
  // Opens the session (error 316 unless disconnected), through the login dialog when LoginPrompt
  // is set; a lost session goes through RecoverConnection. A pooled connection handed out open
  // only pings (with AutoReconnect).
  void Open() override;
  // Error 302 unless connected or recovering. Every step runs even when one fails; the session
  // ends disconnected and the first failure passes on.
  void Close() override;
  // Aborts and disconnects every command, ignoring their failures, then closes a connected
  // session.
  void ForceDisconnect() override;
  // False while connecting, disconnecting or recovering; a closed connection is opened and
  // answers false; a lost session is recovered (the answer is whether it was); any other database
  // failure answers false.
  bool Ping() override;
  // Works on a closed connection too: employs the driver around the driver's slot.
  void ChangePassword(const String& ANewPassword) override;
  // The value the driver saved after an insert, else read through the dialect's generator query.
  Variant GetLastAutoGenValue(const String& AName) override;
  void SaveLastAutoGenValue(const Variant& AValue) override { FLastAutoGenValue = AValue; }
  // A new connection from the same definition, with this one's private keys, options, handlers,
  // current catalog and schema, and its shared session when it has one.
  IPtr<IQXPhysConnection> Clone() override;
  // Error 302 unless connected.
  void AnalyzeSession(TStrings* AMessages) override;

  // ---- IQXMoniAdapter: the items below; drivers add their own after them.
  uint32_t GetHandle() override { return FMoniAdapterHelper->GetHandle(); }
  // 5 while disconnected, else 7.
  int GetItemCount() override;
  TQXMoniAdapterItemKinds GetSupportItems() override;
  void GetItem(int AIndex, String& AName, Variant& AValue, TQXMoniAdapterItemKind& AKind) override;

  // ---- IQXStanObject
  String GetName() override { return FMoniAdapterHelper->GetName(); }
  IPtr<IQXStanObject> GetParent() override { return FMoniAdapterHelper->GetParent(); }
  // The pool hands the connection out.
  void BeforeReuse() override;
  // The pool takes it back: commands, alerters and transactions are disconnected, options and
  // handlers reset, the owner forgotten; the session stays open.
  void AfterReuse() override;
  void SetOwner(TObject* AOwner, const String& ARole) override;

  // ---- IQXStanErrorHandler: traces an error that is not the database's, then passes it on.
  void HandleException(IQXStanObject* AInitiator, std::unique_ptr<Exception>& AException) override;

  // ---- TQXPhysMetadataOwner
  String GetDriverID() override { return FDriverObj->GetDriverID(); }
  String GetDefaultCatalog() override { return FDefaultCatalog; }
  String GetDefaultSchema() override { return FDefaultSchema; }
  TQXPhysNameParts GetRemoveDefaultMeta() override { return FRemoveDefaultMeta; }
  // Fills an empty catalog or schema part with the current one, unless the definition said "*"
  // for it (AvoidImplicitMeta).
  void InternalOverrideNameByCommand(TQXPhysParsedName& AParsedName, IQXPhysCommand* ACommand) override;

  // ---- Used by commands, transactions and alerters
  void Lock() { FLock.Enter(); }
  void Unlock() { FLock.Leave(); }
  // Sends to the monitor client when tracing.
  void Trace(TQXMoniEventKind AKind, TQXMoniEventStep AStep, const String& AMsg, TVarRecList AArgs = {});
  // Error 302 unless connected or recovering (or disconnecting, when allowed).
  void CheckActive(bool ADisconnectingAllowed = false);
  // Error 316 unless disconnected.
  void CheckInactive();
  // A command was prepared. Over MaxCursors, the least executed other commands are disconnected
  // first (80% of MaxCursors, at least one).
  void IncPrepared(TQXPhysCommand* ACommand);
  void DecPrepared();
  // Called from an exception handler: works on the exception being handled. Re-raises it unless
  // it is a lost session (kind ekServerGone) of a connected session or of one being opened
  // (AConnecting). Otherwise the recovery handler (or AutoReconnect) decides: the session is
  // restored and the call returns, or the last failure is raised, or a close- or offline-abort
  // raises the silent abort. Transactions that had levels died with the old session: they are
  // finished and marked lost.
  void RecoverConnection(IQXStanObject* AInitiator, bool AConnecting);
  // A list report: AHeader as start, one progress line per entry, AHeader as end.
  void TraceList(TStrings* AList, const String& AHeader);
  // The items of AKind as "name=value" lines, read with tracing off, reported as a list.
  void TraceConnInfo(TQXMoniAdapterItemKind AKind, const String& AHeader);
  // Tells the monitor client that the items changed, when tracing.
  void UpdateMonitor();

  // Command and alerter objects join and leave the lists under the connection's lock.
  void AddCommand(TQXPhysCommand* ACommand);
  void RemoveCommand(TQXPhysCommand* ACommand);
  void AddEvent(TQXPhysEventAlerter* AEvent);
  void RemoveEvent(TQXPhysEventAlerter* AEvent);

  // ---- Properties
  TQXPhysDriver* GetDriverObj() const { return FDriverObj; }
  TQXPhysConnectionHost* GetConnHost() const { return FConnHost; }
  TQXPhysTransaction* GetTransactionObj() const { return FTransactionObj; }
  TQXPhysNameParts GetAvoidImplicitMeta() const { return FAvoidImplicitMeta; }
  int GetPreparedCommands() const { return FPreparedCommands; }
  bool GetPoolManaged() const { return FPoolManaged; }
  // Set by the manager's RefreshMetadataCache from any thread; the connection's own thread
  // refreshes its metadata cache when it finds the mark.
  void MarkMetadataCacheStale() { FMetadataCacheStale = true; }
  bool GetMetadataCacheStale() const { return FMetadataCacheStale; }
  bool TakeMetadataCacheStale() override { return FMetadataCacheStale.exchange(false); }
  // The wait of automatic recovery before its later attempts (C_QX_PhysAutoReconnectWait).
  int GetAutoReconnectWait() const { return FAutoReconnectWait; }
  void SetAutoReconnectWait(int AMilliseconds) { FAutoReconnectWait = AMilliseconds; }

 protected:
  // ---- Virtual operations introduced here, in slot order (after the monitor items, the message
  // list, the client object, GetLastAutoGenValue and AnalyzeSession above).
  // Open the session with the connection definition.
  virtual void InternalConnect() = 0;
  // The session's names: the base reads "MetaDefCatalog", "MetaDefSchema", "MetaCurCatalog" and
  // "MetaCurSchema" ("*" clears the name and sets its part in RemoveDefaultMeta or
  // AvoidImplicitMeta); drivers add names read from the session.
  virtual void InternalSetMeta();
  // For a driver's InternalSetMeta: a default catalog the session tells.
  void SetDefaultCatalog(const String& AValue) { FDefaultCatalog = AValue; }
  virtual void InternalDisconnect() = 0;
  // The base runs the dialect's ping statement, when it has one, in the default transaction.
  virtual void InternalPing();
  // A new metadata object of the dialect for the session's versions; the connection owns it and
  // runs its Initialize.
  virtual TQXPhysConnectionMetadata* InternalCreateMetadata() = 0;
  virtual TQXPhysTransaction* InternalCreateTransaction() = 0;
  // The base makes none (no event support).
  virtual IPtr<IQXPhysEventAlerter> InternalCreateEvent(const String& AEventKind);
  virtual TQXPhysCommand* InternalCreateCommand() = 0;
  // The base makes an ordinary command.
  virtual TQXPhysCommand* InternalCreateMetaInfoCommand();
  virtual IPtr<IQXPhysCommandGenerator> InternalCreateCommandGenerator(IQXPhysCommand* ACommand) = 0;
  // The base raises error 303.
  virtual void InternalChangePassword(const String& AUserName, const String& AOldPassword,
                                      const String& ANewPassword);
  virtual void InternalTracingChanged() {}
  // InternalOverrideNameByCommand is public above (the metadata calls it).
  // Runs one statement without a result set in the transaction.
  virtual void InternalExecuteDirect(const String& ASQL, TQXPhysTransaction* ATransaction) = 0;
  // The base: the definition's Database with "$(...)" references expanded.
  virtual String InternalGetCurrentCatalog();
  // The base: the definition's user name.
  virtual String InternalGetCurrentSchema();
  // The driver's native session handles; the base has none.
  virtual void* InternalGetCliHandle() { return nullptr; }
  // The driver handles of the borrowed session, or none.
  virtual void* InternalGetSharedCliHandle();
  // The same, refused (error 352) when the record names another driver than this connection's
  // (its identifier or its base's, as far as the record's 10 characters tell); a record naming
  // none is taken.
  void* CheckedSharedCliHandle();
  // The base warns when the client's and server's major versions differ by more than one.
  virtual void InternalAnalyzeSession(TStrings* AMessages);

  // Raises library error ACode with the layer words "Phys" and the driver identifier.
  [[noreturn]] void Error(int ACode, TVarRecList AArgs = {});
  // A transaction the connection holds for its own work (a driver's metadata transaction): it
  // does not hold the connection in turn, so the two do not keep each other alive, and the
  // connection's end leaves it without a connection as it does the default transaction. Made
  // under the connection's lock (a connect), never under the driver's.
  IPtr<IQXPhysTransaction> CreateHeldTransaction();
  // The top resource options' values, or their defaults when the options are of another class.
  bool GetAutoReconnect();
  int GetMaxCursors();
  // The lock, for drivers and tests that play an operation in progress.
  TCriticalSection& GetLock() { return FLock; }
  // Set by a driver whose recovery must not call the transactions' state handlers: the commands
  // are force-disconnected first.
  bool GetDontCallStateHandler() const { return FDontCallStateHandler; }
  void SetDontCallStateHandler(bool AValue) { FDontCallStateHandler = AValue; }

  IPtr<IQXPhysDriver> FDriver;
  TQXPhysDriver* FDriverObj;
  TQXPhysConnectionHost* FConnHost;

 private:
  friend class TQXPhysTransaction;
  friend class TQXPhysCommand;
  friend class TQXPhysEventAlerter;

  TCriticalSection FLock;
  IPtr<IQXStanErrorHandler> FErrorHandler;
  IPtr<IQXPhysConnectionRecoveryHandler> FRecoveryHandler;
  // Owned: its interface counts on this connection. Replaced objects that may still be held wait
  // in FRetiredMetadata until they are not or the connection goes.
  std::unique_ptr<TQXPhysConnectionMetadata> FMetadata;
  std::vector<std::unique_ptr<TQXPhysConnectionMetadata>> FRetiredMetadata;
  IPtr<IQXGUIxLoginDialog> FLogin;
  bool FLoginPrompt = false;
  int FPreparedCommands = 0;
  IPtr<IQXStanConnectionDef> FInternalConnectionDef;
  // The host has a pool (constant).
  const bool FPooled;
  std::atomic<bool> FPoolManaged;
  std::unique_ptr<TQXMoniAdapterHelper> FMoniAdapterHelper;
  TQXPhysCliHandles* FSharedHandle = nullptr;
  IPtr<IQXPhysTransaction> FTransaction;
  TQXPhysTransaction* FTransactionObj = nullptr;
  bool FDontCallStateHandler = false;
  TQXPhysCliHandles FCliHandles;
  IPtr<IQXStanOptions> FOptions;
  IPtr<IQXMoniClient> FMonitor;
  bool FTracing = false;
  std::atomic<TQXPhysConnectionState> FState{TQXPhysConnectionState::csDisconnected};
  std::vector<TQXPhysCommand*> FCommandList;
  std::vector<TQXPhysTransaction*> FTransactionList;
  std::vector<TQXPhysEventAlerter*> FEventList;
  String FDefaultSchema;
  String FDefaultCatalog;
  String FCurrentCatalog;
  String FCurrentSchema;
  TQXPhysNameParts FAvoidImplicitMeta;
  TQXPhysNameParts FRemoveDefaultMeta;
  Variant FLastAutoGenValue;
  std::atomic<bool> FMetadataCacheStale{false};
  int FAutoReconnectWait = C_QX_PhysAutoReconnectWait;
  // Set once Initialize has employed the host, so the destructor vacates it.
  bool FEmployed = false;

  // Under FLock: the commands, last first, each with a reference (those on their way out left out).
  std::vector<IPtr<IQXPhysCommand>> HeldCommands();
  // The alerters, last first, each with a reference (those on their way out left out).
  std::vector<IPtr<IQXPhysEventAlerter>> HeldEvents();
  // The last reference's work while the object is whole: disconnect, let the transactions go.
  void BeforeDestruction();
  // The pool takes the connection back; one reference is held meanwhile.
  void ReturnToPool();
  void CheckTransaction();
  // Own options, read from the definition's option keys.
  void ResetOptions();
  // The only place that opens a session.
  void ConnectBase();
  void DoConnect();
  void DoLogin();
  void AllocTransactionHandles();
  void ReleaseTransactionHandles();
  // Keeps AMeta until no reference to it is out; frees those kept that are no longer held.
  void RetireMetadata(std::unique_ptr<TQXPhysConnectionMetadata> AMeta);
  // The definition's name for traces and messages, "Unnamed" when it has none.
  String ConnectionDefName();
  // The name normalized as the dialect stores a name of APart, or empty without that part.
  String NormalizedName(const String& AName, TQXPhysNamePart APart);
};

}  // namespace Quonix

#include "uQXPhysManager_Transaction.h"
#include "uQXPhysManager_Command.h"
#include "uQXPhysManager_EventAlerter.h"
