// The physical transaction: the base of every driver's transaction object. Part of unit
// uQXPhysManager (uQXPhysManager_Connection.h includes this header).
//
// A transaction keeps its nesting as a list of levels (a real, possibly nested, transaction or a
// savepoint), starts and stops automatically around the execution of its commands, tells its
// state handlers before and after each operation, and reacts when a lost session interrupts one.
//
// Threads and locks: a transaction is used by one thread at a time. Its levels, state and command
// list change under the connection's lock; state handlers are called outside it (except when a
// command's notification starts or stops the transaction, which runs under it).
#pragma once

#include <exception>
#include <memory>
#include <vector>

#include "uQXPhysIntf.h"

namespace Quonix {

// What a command tells its transaction around prepare and execution. Declared before the unit's
// header comes in: that one includes the command's, which needs it.
QX_ENUM(TQXPhysTxNotification, cpBeforeCmdPrepare, cpAfterCmdPrepareSuccess, cpAfterCmdPrepareFailure,
        cpAfterCmdUnprepare, cpBeforeCmdExecute, cpAfterCmdExecuteSuccess, cpAfterCmdExecuteFailure)

}  // namespace Quonix

#include "uQXPhysManager.h"

namespace Quonix {

class TQXPhysConnection;
class TQXPhysCommand;

// Whether AError is a database error of a lost session (kind ekServerGone).
bool QXPhysIsServerGone(const std::exception_ptr& AError);

// One level of a transaction: a real (possibly nested) transaction named by its serial ID, or a
// savepoint named "SP_" and its serial ID.
struct TQXPhysTxLevel {
  String FName;
  uint32_t FSerialID = 0;
};

// A transaction holds its connection, except while it is the connection's default transaction
// (the connection holds that one). FConnectionObj becomes nil when the connection goes first.
//
// Lost sessions: the connection's recovery finishes every transaction that had levels and marks it
// lost. A lost transaction commits nothing: its next Commit raises error 342 (its work is gone),
// its next Rollback succeeds; either clears the mark, as does a new start.
class TQXPhysTransaction : public TInterfacedObject,
                           public IQXPhysTransaction,
                           public IQXMoniAdapter,
                           public IQXStanObject,
                           public IQXStanErrorHandler {
  QX_CLASS(TQXPhysTransaction, TInterfacedObject)
  QX_INTERFACES(TInterfacedObject, IQXPhysTransaction, IQXMoniAdapter, IQXStanObject, IQXStanErrorHandler)
 public:
  // Holds the connection and joins its transaction list under its lock.
  explicit TQXPhysTransaction(TQXPhysConnection* AConnection);
  ~TQXPhysTransaction() override;
  // The last reference disconnects the transaction and leaves the connection while the object is
  // whole, then frees it.
  int32_t _Release() override;
  bool TryAddRef() { return QXPhysTryAddRef(FRefCount); }

  // ---- IQXPhysTransaction
  TQXTxOptions* GetOptions() override { return FExternalOptions ? FExternalOptions : FOptions.get(); }
  bool GetActive() override { return !FSavepoints.empty(); }
  // The innermost level's, 0 when inactive.
  uint32_t GetSerialID() override;
  // The outermost level's, 0 when inactive.
  uint32_t GetTopSerialID() override;
  int GetNestingLevel() override { return static_cast<int>(FSavepoints.size()); }
  TObject* GetCliObj() override { return nullptr; }
  IPtr<IQXPhysConnection> GetConnection() override;
  TQXPhysTransactionState GetState() override { return FState; }
  // The same external options again do nothing; others replace the own ones; nil makes fresh
  // own options with the defaults.
  void SetOptions(TQXTxOptions* AValue) override;
  // A new level: a real transaction when there is none yet or the dialect nests transactions,
  // else a savepoint (303 without savepoints). Answers its serial ID. A start lost with the
  // session is tried again on the new one, unless it was nested: the outer levels are gone then
  // (error 342).
  uint32_t StartTransaction() override;
  // Finish the innermost level. Nothing while inactive, except for a lost transaction (see the
  // class comment). A lost session during the finish recovers; the transaction is then finished,
  // and a commit raises error 342.
  void Commit() override;
  void CommitRetaining() override;
  void Rollback() override;
  void RollbackRetaining() override;
  // Turns automatic stopping off until the matching UnlockAutoStop; locks nest.
  void LockAutoStop() override;
  // The last unlock restores AutoStop and, for a transaction that commands started, stops it when
  // AAllowStop (ACommit chooses commit or rollback; a failing commit rolls back and is raised).
  void UnlockAutoStop(bool ACommit, bool AAllowStop) override;
  // Handlers are called from the last added to the first.
  void AddStateHandler(IQXPhysTransactionStateHandler* AHandler) override;
  void RemoveStateHandler(IQXPhysTransactionStateHandler* AHandler) override;
  // When the connection closes or the transaction goes: unless a commit or rollback is running,
  // the connection is recovering or another connection's session started it, DisconnectAction
  // commits or rolls back the levels (a failing commit rolls the rest back and is raised
  // afterwards); then the transaction is finished.
  void Disconnect() override;

  // ---- IQXMoniAdapter: "Commands", "Start count", "State".
  uint32_t GetHandle() override { return FMoniAdapterHelper->GetHandle(); }
  int GetItemCount() override { return 3; }
  TQXMoniAdapterItemKinds GetSupportItems() override { return {TQXMoniAdapterItemKind::ikStat}; }
  void GetItem(int AIndex, String& AName, Variant& AValue, TQXMoniAdapterItemKind& AKind) override;

  // ---- IQXStanObject: named by its owner, the parent is the connection.
  String GetName() override { return FMoniAdapterHelper->GetName(); }
  IPtr<IQXStanObject> GetParent() override { return FMoniAdapterHelper->GetParent(); }
  void BeforeReuse() override {}
  void AfterReuse() override {}
  void SetOwner(TObject* AOwner, const String& ARole) override { FMoniAdapterHelper->SetOwner(AOwner, ARole); }

  // ---- IQXStanErrorHandler: the connection's.
  void HandleException(IQXStanObject* AInitiator, std::unique_ptr<Exception>& AException) override;

  // ---- Properties
  TQXPhysConnection* GetConnectionObj() const { return FConnectionObj; }
  String GetDriverID();
  uint32_t GetLastSerialID() const { return FSerialID; }
  bool GetRetaining() const { return FRetaining; }
  bool GetSharedActive() const { return FSharedActive; }
  bool GetLost() const { return FLost; }
  // The autocommit mode a driver gives its client library: while auto-stop is locked, AutoStart
  // with the saved AutoStop and both stop conditions; otherwise the options' AutoCommit.
  bool GetCLIAutoCommit();

  // ---- What commands, drivers and components call
  // A command of this transaction is about to prepare or execute, or did. Ignored while a commit
  // or rollback runs.
  void Notify(TQXPhysTxNotification ANotification, TQXPhysCommand* ACommand);
  // Applies changed options to the session (InternalChanged, recovering a lost session), then
  // clears the change marks.
  void Update();
  // Stops the transaction unless a command of it is busy (or prepared, unless APreparedAllowed
  // and the command fetches all on demand); AForce skips the look at the commands.
  void CheckStoping(bool APreparedAllowed, bool AForce, bool ACommit);
  // Finishes every level (one retaining finish with xoFinishRetaining). A failing commit rolls
  // the remaining levels back, and is then raised.
  void Stop(bool ACommit);
  // Before a commit or rollback that closes cursors: the handlers hear of it, then each command
  // of this transaction that AFilter accepts (given its client object) is aborted if busy and
  // then disconnected (dmOffline) or has its cursors closed (dmRelease).
  void DisconnectCommands(const TQXPhysDisconnectFilter& AFilter, TQXPhysDisconnectMode AMode);
  // A session whose server failed the transaction block: under the connection's lock, the
  // connection shows the recovering state while every command of this transaction is
  // disconnected (dmOffline), then connected again unless something else changed it meanwhile.
  void DisconnectCommandsRecovering();

  // ---- What the connection calls (under its lock)
  // The levels start anew with one level of the next serial ID (a start seen in SQL text).
  void TransactionStarted();
  // No level is left.
  void TransactionFinished();
  // The session that held the levels is gone: finished and marked lost.
  void MarkLost();
  // Takes over the active transaction of a borrowed session: ASerialID becomes its one level.
  void StartShared(uint32_t ASerialID);
  // Marks every non-default option changed, so a new handle gets them, and releases the handle.
  void ReleaseHandleBase();

  // Commands join and leave under the connection's lock.
  void AddCommand(TQXPhysCommand* ACommand);
  void RemoveCommand(TQXPhysCommand* ACommand);
  int GetCommandCount() const { return static_cast<int>(FCommandList.size()); }

 protected:
  friend class TQXPhysConnection;

  // ---- Virtual operations introduced here, in slot order (monitor items and GetCliObj above).
  // Start, commit or roll back the level of serial ID AID.
  virtual void InternalStartTransaction(uint32_t AID) = 0;
  virtual void InternalCommit(uint32_t AID) = 0;
  virtual void InternalRollback(uint32_t AID) = 0;
  // The base runs the dialect's savepoint statement, when it has one, in this transaction.
  virtual void InternalSetSavepoint(const String& AName);
  virtual void InternalRollbackToSavepoint(const String& AName);
  virtual void InternalCommitSavepoint(const String& AName);
  // Applies the changed options to the session; the base applies none.
  virtual void InternalChanged() {}
  // Handles of the session: allocated when the connection connects, released when it
  // disconnects; Select makes this the session's current transaction.
  virtual void InternalAllocHandle() {}
  virtual void InternalReleaseHandle() {}
  virtual void InternalSelect() {}
  virtual void InternalUnSelect() {}
  // Automatic start before execution and stop after it; tracks starts and ends in SQL text.
  virtual void InternalNotify(TQXPhysTxNotification ANotification, TQXPhysCommand* ACommand);
  // After a command of kind start, commit or rollback succeeded: the levels follow it.
  virtual void InternalCheckState(TQXPhysCommand* ACommand, bool ASuccess);
  // Runs the savepoint statement one of the three savepoint operations generated; the base runs
  // it as direct text in this transaction.
  virtual void InternalExecuteSavepoint(const String& ASQL);

  // Raises library error ACode with the layer words "Phys" and the driver identifier.
  [[noreturn]] void Error(int ACode, TVarRecList AArgs = {});

  IPtr<IQXPhysConnection> FConnection;
  TQXPhysConnection* FConnectionObj;
  std::unique_ptr<TQXTxOptions> FOptions;
  TQXTxOptions* FExternalOptions = nullptr;
  // Outermost first.
  std::vector<TQXPhysTxLevel> FSavepoints;
  // The last serial ID given out: counts every start, never repeats.
  uint32_t FSerialID = 0;
  std::unique_ptr<TQXMoniAdapterHelper> FMoniAdapterHelper;
  bool FRetaining = false;
  // Under the connection's lock.
  std::vector<TQXPhysCommand*> FCommandList;
  TQXPhysTransactionState FState = TQXPhysTransactionState::tsInactive;
  std::vector<IPtr<IQXPhysTransactionStateHandler>> FStateHandlerList;
  bool FPrevAutoStop = false;
  bool FExplicitActive = false;
  int FLockAutoStopCount = 0;
  int FNotifyCount = 0;
  bool FSharedActive = false;
  // The serial ID of the level that an automatic start opened, 0 when none.
  uint32_t FIDAutoCommit = 0;
  bool FLost = false;

 private:
  // The savepoint statements by kind and level name, generated once per connection's dialect: a
  // data move opens and ends a level for every row.
  enum class TLevelStatement { lsSet, lsRollbackTo, lsCommit };
  struct TLevelText {
    TLevelStatement Kind;
    String Name;
    String SQL;
  };
  std::vector<TLevelText> FLevelTexts;
  String LevelSQL(TLevelStatement AKind, const String& AName);

  // The connection goes first: the transaction forgets it.
  void ConnectionGone() {
    FConnection = nullptr;
    FConnectionObj = nullptr;
  }
  // Leaves the connection's list (and its default slot).
  void LeaveConnection();
  // Commit and Rollback: finish the innermost level.
  void Finish(bool ACommit);
  // Finishes levels innermost first (one retaining finish with ARetaining). A failing commit
  // turns the rest into rollbacks and is answered for the caller to raise; other failures pass.
  std::exception_ptr FinishLevels(bool ACommit, bool ARetaining);
  // Every handler, last first, on a copy of the list (a handler may remove itself).
  void TellHandlers(TQXPhysTransactionState AOperation, bool ABefore);
  // AutoStop changes without marking AutoCommit changed (the client's mode stays as it was).
  void SetAutoStopQuietly(bool AValue);
  IPtr<IQXPhysConnectionMetadata> Metadata();
  bool GetTracing();
  void Trace(TQXMoniEventKind AKind, TQXMoniEventStep AStep, const String& AMsg, TVarRecList AArgs = {});
  void UpdateMonitor();
};

}  // namespace Quonix
