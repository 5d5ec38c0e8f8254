// TQXPhysTransaction: levels, start, commit and rollback, automatic start and stop around
// commands, state handlers, recovery of lost sessions.
#include "uQXPhysManager_Transaction.h"

#include <algorithm>

#include "uQXPhysManager_Connection.h"
#include "uQXStanError.h"
#include "uQXStanUtil.h"

namespace Quonix {

namespace {

using TS = TQXPhysTransactionState;
using K = TQXMoniEventKind;
using St = TQXMoniEventStep;
using N = TQXPhysTxNotification;

// GetItem indexes this table with Ord(FState), so its entries must keep the order and number of
// the TQXPhysTransactionState values.
const char16_t* const C_StateNames[] = {u"Inactive", u"Active", u"Commiting", u"Rolling back"};

// FRetaining set for the duration of a finish.
class TRetainingScope {
 public:
  explicit TRetainingScope(bool& AFlag) : FFlag(AFlag) { FFlag = true; }
  // Runs on exceptions too, so a failing finish can't leave the flag set. It writes false rather
  // than an earlier value: scopes are not meant to nest.
  ~TRetainingScope() { FFlag = false; }
  TRetainingScope(const TRetainingScope&) = delete;
  TRetainingScope& operator=(const TRetainingScope&) = delete;

 private:
  bool& FFlag;
};

// Commands of these kinds change the levels by their own text, so InternalNotify never starts or
// stops a transaction automatically around them.
bool IsTxCommand(TQXPhysCommandKind AKind) {
  return AKind == TQXPhysCommandKind::skStartTransaction || AKind == TQXPhysCommandKind::skCommit ||
         AKind == TQXPhysCommandKind::skRollback;
}

}  // namespace

// An exception_ptr can only be examined by throwing it again. AError must not be null; the callers
// here pass std::current_exception() from inside a catch block.
bool QXPhysIsServerGone(const std::exception_ptr& AError) {
  try {
    std::rethrow_exception(AError);
  } catch (const EQXDBEngineException& e) {
    return e.GetKind() == TQXCommandExceptionKind::ekServerGone;
  } catch (...) {
    return false;
  }
}

// =============================================================================================
// Life cycle

TQXPhysTransaction::TQXPhysTransaction(TQXPhysConnection* AConnection)
    : FConnection(AConnection),
      FConnectionObj(AConnection),
      FOptions(std::make_unique<TQXTxOptions>()),
      FMoniAdapterHelper(std::make_unique<TQXMoniAdapterHelper>(this, AConnection)) {
  // Other threads may walk the connection's list, so joining it needs the lock. AConnection must
  // not be nil.
  TLockGuard lock(FConnectionObj->FLock);
  FConnectionObj->FTransactionList.push_back(this);
}

// Nothing is left to do here: _Release has already disconnected and left the connection, at a time
// when virtual calls still reached the driver's class.
TQXPhysTransaction::~TQXPhysTransaction() = default;

int32_t TQXPhysTransaction::_Release() {
  const int32_t n = FRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (n != 0) return n;
  // Disconnecting runs the driver's slots.
  return QXPhysDestroyWhole(this, FRefCount, [this] {
    try {
      // Finishes open levels as DisconnectAction says. A failed commit is reported below instead
      // of thrown, so the steps after it still run.
      Disconnect();
    } catch (...) {
      QXHandleException();  // the transaction leaves its connection all the same
    }
    // FConnectionObj is nil after ConnectionGone; then there is no list to leave and no handle to
    // release here.
    if (FConnectionObj) {
      LeaveConnection();
      InternalReleaseHandle();
    }
    FStateHandlerList.clear();
  });
}

void TQXPhysTransaction::LeaveConnection() {
  // Not the default transaction: the connection holds that one.
  TLockGuard lock(FConnectionObj->FLock);
  std::erase(FConnectionObj->FTransactionList, this);
}

IPtr<IQXPhysConnection> TQXPhysTransaction::GetConnection() {
  return FConnectionObj ? IPtr<IQXPhysConnection>(FConnectionObj) : nullptr;
}

String TQXPhysTransaction::GetDriverID() { return FConnectionObj ? FConnectionObj->GetDriverID() : String(); }

// With levels 8 and 9 open this answers 9 and GetTopSerialID answers 8.
uint32_t TQXPhysTransaction::GetSerialID() { return FSavepoints.empty() ? 0 : FSavepoints.back().FSerialID; }

uint32_t TQXPhysTransaction::GetTopSerialID() { return FSavepoints.empty() ? 0 : FSavepoints.front().FSerialID; }

void TQXPhysTransaction::SetOptions(TQXTxOptions* AValue) {
  // Only a non-nil pointer can return early. Nil always goes on and builds fresh own options, even
  // when the own ones are already in use. External options are kept as a plain pointer, so they
  // must outlive their use here.
  if (AValue && AValue == FExternalOptions) return;
  FExternalOptions = AValue;
  if (AValue)
    FOptions.reset();
  else
    FOptions = std::make_unique<TQXTxOptions>();
}

// =============================================================================================
// Errors, traces, monitor

void TQXPhysTransaction::Error(int ACode, TVarRecList AArgs) {
  QXException(this, {u"Phys", GetDriverID()}, ACode, AArgs);
  // Only an error handler that cleared the error gets here: the operation cannot go on.
  Abort();
}

void TQXPhysTransaction::HandleException(IQXStanObject* AInitiator, std::unique_ptr<Exception>& AException) {
  if (FConnectionObj) FConnectionObj->HandleException(AInitiator, AException);
}

IPtr<IQXPhysConnectionMetadata> TQXPhysTransaction::Metadata() {
  IPtr<IQXPhysConnectionMetadata> meta;
  FConnectionObj->CreateMetadata(meta);
  return meta;
}

bool TQXPhysTransaction::GetTracing() { return FConnectionObj && FConnectionObj->GetTracing(); }

void TQXPhysTransaction::Trace(K AKind, St AStep, const String& AMsg, TVarRecList AArgs) {
  // GetTracing is false without a connection, so the lines below can use FConnectionObj unchecked.
  if (!GetTracing()) return;
  IQXMoniClient* monitor = FConnectionObj->FMonitor.Get();
  FMoniAdapterHelper->RegisterClient(monitor);
  monitor->Notify(AKind, AStep, this, AMsg, AArgs);
}

void TQXPhysTransaction::UpdateMonitor() {
  // Trace registers the adapter, so until something has been traced there is nothing for the
  // monitor to refresh.
  if (GetTracing() && FMoniAdapterHelper->GetIsRegistered()) FConnectionObj->FMonitor->AdapterChanged(this);
}

void TQXPhysTransaction::GetItem(int AIndex, String& AName, Variant& AValue, TQXMoniAdapterItemKind& AKind) {
  AKind = TQXMoniAdapterItemKind::ikStat;
  switch (AIndex) {
    case 0: AName = u"Commands"; AValue = GetCommandCount(); return;
    case 1: AName = u"Start count"; AValue = static_cast<int64_t>(FSerialID); return;
    // Index 2 in practice, since GetItemCount answers 3; another index would get the state as
    // well.
    default: AName = u"State"; AValue = String(C_StateNames[Ord(FState)]); return;
  }
}

// =============================================================================================
// Handlers

void TQXPhysTransaction::AddStateHandler(IQXPhysTransactionStateHandler* AHandler) {
  FStateHandlerList.emplace_back(AHandler);
}

void TQXPhysTransaction::RemoveStateHandler(IQXPhysTransactionStateHandler* AHandler) {
  // Searches from the end, so of a handler added twice the later entry goes: A, B, A becomes A, B.
  // std::next(it).base() turns the reverse iterator into a forward one on the same element, which
  // erase needs.
  auto it = std::find(FStateHandlerList.rbegin(), FStateHandlerList.rend(), AHandler);
  if (it != FStateHandlerList.rend()) FStateHandlerList.erase(std::next(it).base());
}

void TQXPhysTransaction::TellHandlers(TS AOperation, bool ABefore) {
  if (FConnectionObj && FConnectionObj->FDontCallStateHandler) return;
  // The copy also holds a reference to each handler, so one that removes itself stays alive until
  // its call returns.
  const std::vector<IPtr<IQXPhysTransactionStateHandler>> handlers = FStateHandlerList;
  for (auto it = handlers.rbegin(); it != handlers.rend(); ++it) (*it)->HandleTxOperation(AOperation, ABefore);
}

// =============================================================================================
// Start, commit, rollback

uint32_t TQXPhysTransaction::StartTransaction() {
  if (!FConnectionObj) Error(302);  // the connection went first
  IPtr<IQXPhysTransaction> self(this);  // a handler may let the transaction go
  // Called before anything has changed: a handler that throws here stops the start with the levels
  // as they were.
  TellHandlers(TS::tsActive, true);
  // Only traces name the definition, and reading its name is a lookup: not for every level.
  const String defName = GetTracing() ? FConnectionObj->ConnectionDefName() : String();
  Trace(K::ekConnTransact, St::esStart, u"StartTransaction", {u"ConnectionDef", defName});
  // Shared by the failing and the normal path, so each start trace is paired with an end trace.
  // Both paths call it after the lock has been released.
  auto traceEnd = [&] {
    UpdateMonitor();
    Trace(K::ekConnTransact, St::esEnd, u"StartTransaction", {u"ConnectionDef", defName});
  };
  uint32_t id = 0;
  try {
    FConnectionObj->CheckActive();
    IPtr<IQXPhysConnectionMetadata> meta = Metadata();
    if (!meta->GetTxSupported()) Error(303);
    // InternalNotify calls this method while already holding the same lock, so FLock has to be
    // re-entrant.
    TLockGuard lock(FConnectionObj->FLock);
    for (;;) {
      // Only a proposal: FSerialID takes it over after the driver has succeeded. With FSerialID 7
      // the level gets 8, and a failed start leaves 7.
      id = FSerialID + 1;
      const bool first = FSavepoints.empty();
      try {
        String name;
        if (first || meta->GetTxNested()) {
          // Changed options must reach the session before a real transaction opens. A savepoint
          // runs inside one, so its branch doesn't apply them.
          Update();
          name = UIntToStr(id);
          InternalStartTransaction(id);
        } else {
          if (!meta->GetTxSavepoints()) Error(303);
          // Named by depth, not by serial ID: no two open levels share a name, and each depth
          // repeats the same three texts, so a driver may keep their statements prepared.
          name = u"SP_" + UIntToStr(static_cast<uint32_t>(FSavepoints.size() + 1));
          InternalSetSavepoint(name);
        }
        // The bookkeeping follows the driver's call, so an exception from the call leaves levels
        // and state untouched.
        FSerialID = id;
        FSavepoints.push_back({name, id});
        FState = TS::tsActive;
        FLost = false;
        // FNotifyCount is above 0 when a command's notification caused this start. Only an
        // outermost start made outside one counts as explicit, and UnlockAutoStop leaves such a
        // transaction running.
        if (first && FNotifyCount == 0) FExplicitActive = true;
        break;
      } catch (...) {
        // An error other than a lost session goes to the caller. After a lost session, an
        // outermost start goes round the loop again on the recovered connection.
        if (!QXPhysIsServerGone(std::current_exception())) throw;
        FConnectionObj->RecoverConnection(this, false);
        TransactionFinished();
        // A nested start on the new session would be an outermost one: the levels it was meant
        // to nest in are gone, and the caller must hear of it.
        if (!first) {
          FLost = false;
          Error(342, {ClassName()});
        }
      }
    }
  } catch (...) {
    traceEnd();
    throw;
  }
  traceEnd();
  TellHandlers(TS::tsActive, false);
  return id;
}

void TQXPhysTransaction::Commit() { Finish(true); }

void TQXPhysTransaction::CommitRetaining() {
  // FRetaining is how Finish, and a driver's InternalCommit, learn that the level has to stay
  // open.
  TRetainingScope retaining(FRetaining);
  Finish(true);
}

void TQXPhysTransaction::Rollback() { Finish(false); }

void TQXPhysTransaction::RollbackRetaining() {
  TRetainingScope retaining(FRetaining);
  Finish(false);
}

void TQXPhysTransaction::Finish(bool ACommit) {
  // This also covers a finish called while another is running: the state is then tsCommiting or
  // tsRollingback, and the call returns without effect.
  if (FState != TS::tsActive) {
    // The work of a lost transaction is gone: a commit must not look as if it had kept it.
    if (FState == TS::tsInactive && FLost) {
      // Cleared before raising, so the loss is reported once; a second Commit then does nothing.
      FLost = false;
      if (ACommit) Error(342, {ClassName()});
    }
    return;
  }
  IPtr<IQXPhysTransaction> self(this);  // a handler may let the transaction go
  const TS operation = ACommit ? TS::tsCommiting : TS::tsRollingback;
  const char16_t* const what = ACommit ? u"Commit" : u"Rollback";
  TellHandlers(operation, true);
  const String defName = GetTracing() ? FConnectionObj->ConnectionDefName() : String();
  Trace(K::ekConnTransact, St::esStart, what, {u"ConnectionDef", defName, u"Retaining", FRetaining});
  std::exception_ptr error;
  bool lost = false;
  {
    TLockGuard lock(FConnectionObj->FLock);
    // From here on Notify ignores commands, so statements run by the finish itself can't start or
    // stop anything.
    FState = operation;
    try {
      FConnectionObj->CheckActive(true);
      IPtr<IQXPhysConnectionMetadata> meta = Metadata();
      if (!meta->GetTxSupported()) Error(303);
      // Can happen although the state was active on entry, for instance when a handler told above
      // has already finished the last level.
      if (FSavepoints.empty()) Error(304, {ClassName()});
      try {
        // A copy, so name and ID stay valid even if the list changes during the call.
        const TQXPhysTxLevel level = FSavepoints.back();
        // Without nested transactions only the outermost level is a real one. With levels "8" and
        // "SP_2", the first Commit goes to InternalCommitSavepoint("SP_2") and the second to
        // InternalCommit(8).
        if (FSavepoints.size() == 1 || meta->GetTxNested()) {
          if (ACommit)
            InternalCommit(level.FSerialID);
          else
            InternalRollback(level.FSerialID);
        } else {
          if (ACommit)
            InternalCommitSavepoint(level.FName);
          else
            InternalRollbackToSavepoint(level.FName);
          // The level stays in the list after a retaining finish, so its savepoint must exist
          // again under the same name. For a real transaction, keeping it open is up to
          // InternalCommit or InternalRollback.
          if (FRetaining) InternalSetSavepoint(level.FName);
        }
        // Reached only on success. After a failed commit the level is still listed, and that lets
        // FinishLevels roll it back.
        if (!FRetaining) FSavepoints.pop_back();
      } catch (...) {
        if (!QXPhysIsServerGone(std::current_exception())) throw;
        FConnectionObj->RecoverConnection(this, false);
        TransactionFinished();
        lost = true;
      }
    } catch (...) {
      // Kept instead of thrown on, so that the state is settled and the end trace written before
      // the caller sees the error.
      error = std::current_exception();
    }
    // The state follows from the levels left: ending an inner level returns to active, and
    // FExplicitActive lasts until the outermost one has gone.
    if (FSavepoints.empty()) {
      FState = TS::tsInactive;
      FExplicitActive = false;
    } else {
      FState = TS::tsActive;
    }
  }
  UpdateMonitor();
  Trace(K::ekConnTransact, St::esEnd, what, {u"ConnectionDef", defName, u"Retaining", FRetaining});
  if (error) std::rethrow_exception(error);
  if (lost) {
    // The server rolled the work back with the session: a rollback got what it asked for, a
    // commit did not.
    FLost = false;
    if (ACommit) Error(342, {ClassName()});
  }
  // Handlers hear the after notice of a successful finish, and of a rollback whose session was
  // lost; a failed finish has thrown before this.
  TellHandlers(operation, false);
}

String TQXPhysTransaction::LevelSQL(TLevelStatement AKind, const String& AName) {
  // A plain search will do for so short a list. An empty text from the generator is kept too, so
  // the generator isn't asked again for it.
  for (const TLevelText& t : FLevelTexts)
    if (t.Kind == AKind && t.Name == AName) return t.SQL;
  IPtr<IQXPhysCommandGenerator> gen;
  FConnectionObj->CreateCommandGenerator(gen, nullptr);
  if (!gen) return String();
  String sql;
  switch (AKind) {
    case TLevelStatement::lsSet: sql = gen->GenerateSavepoint(AName); break;
    case TLevelStatement::lsRollbackTo: sql = gen->GenerateRollbackToSavepoint(AName); break;
    case TLevelStatement::lsCommit: sql = gen->GenerateCommitSavepoint(AName); break;
  }
  // Names go by depth: a few texts at most, unless levels nest deeper than the list holds.
  constexpr size_t CMaxTexts = 24;
  // Three kinds for eight savepoint names, "SP_2" to "SP_9", fill 24 entries. The next new text
  // empties the whole list, and the texts are generated again as needed.
  if (FLevelTexts.size() >= CMaxTexts) FLevelTexts.clear();
  FLevelTexts.push_back({AKind, AName, sql});
  return sql;
}

void TQXPhysTransaction::InternalSetSavepoint(const String& AName) {
  const String sql = LevelSQL(TLevelStatement::lsSet, AName);
  if (!sql.empty()) InternalExecuteSavepoint(sql);
}

void TQXPhysTransaction::InternalRollbackToSavepoint(const String& AName) {
  const String sql = LevelSQL(TLevelStatement::lsRollbackTo, AName);
  if (!sql.empty()) InternalExecuteSavepoint(sql);
}

void TQXPhysTransaction::InternalCommitSavepoint(const String& AName) {
  const String sql = LevelSQL(TLevelStatement::lsCommit, AName);
  // Without a text nothing is sent. Finish still removes the level, and its work simply remains
  // part of the outer one.
  if (!sql.empty()) InternalExecuteSavepoint(sql);
}

void TQXPhysTransaction::InternalExecuteSavepoint(const String& ASQL) {
  FConnectionObj->InternalExecuteDirect(ASQL, this);
}

// =============================================================================================
// Automatic start and stop

void TQXPhysTransaction::Notify(N ANotification, TQXPhysCommand* ACommand) {
  if (FState == TS::tsCommiting || FState == TS::tsRollingback) return;
  IPtr<IQXPhysTransaction> self(this);  // a handler may let the transaction go
  // A counter rather than a flag, because a command run during a notification may notify again;
  // the inner return must not end the outer one.
  ++FNotifyCount;
  try {
    InternalNotify(ANotification, ACommand);
  } catch (...) {
    --FNotifyCount;
    throw;
  }
  --FNotifyCount;
}

void TQXPhysTransaction::InternalNotify(N ANotification, TQXPhysCommand* ACommand) {
  if (ANotification != N::cpBeforeCmdExecute && ANotification != N::cpAfterCmdExecuteSuccess &&
      ANotification != N::cpAfterCmdExecuteFailure)
    return;
  const bool txCommand = IsTxCommand(ACommand->GetCommandKind());
  // Before a statement inside an open transaction neither mode below starts or updates anything:
  // answered without the lock (every statement of a post loop comes here).
  if (ANotification == N::cpBeforeCmdExecute && !txCommand && GetActive()) return;
  // Every notice of a command comes here: the metadata's answers are read under the lock without
  // taking a reference (nothing below reads the object again).
  TLockGuard lock(FConnectionObj->FLock);
  TQXPhysConnectionMetadata* meta = FConnectionObj->LockedMetadata();
  if (!meta->GetTxSupported()) return;
  const bool autoCommit = meta->GetTxAutoCommit();
  const bool before = ANotification == N::cpBeforeCmdExecute;
  const bool success = ANotification == N::cpAfterCmdExecuteSuccess;
  TQXTxOptions* opts = GetOptions();
  if (autoCommit) {
    // The session commits by itself; only SQL-text starts and ends are followed. Out of
    // autocommit it would still commit each statement: the first one opens the transaction that
    // a COMMIT or ROLLBACK ends, so a roll-back takes back what ran since.
    if (before) {
      // With no transaction open, changed options are applied here, since no start may follow that
      // would do it.
      if (!GetActive()) {
        Update();
        if (!txCommand && opts->GetAutoStart() && !GetCLIAutoCommit()) FIDAutoCommit = StartTransaction();
      }
    } else {
      // In this mode a finished command leads to no automatic stop; only a successful start,
      // commit or rollback command alters the levels.
      InternalCheckState(ACommand, success);
    }
    return;
  }
  if (before) {
    // The serial ID is kept so that the xoIfAutoStarted test below can recognise the level this
    // start opened.
    if (!txCommand && opts->GetAutoStart() && !GetActive()) FIDAutoCommit = StartTransaction();
  } else if (txCommand) {
    InternalCheckState(ACommand, success);
  } else if (opts->GetAutoStop() && GetActive() &&
             (!opts->GetStopOptions().Contains(TQXTxStopOption::xoIfAutoStarted) || FIDAutoCommit == GetSerialID())) {
    // AForce skips the look at other commands. The outcome of the command decides: success
    // commits, failure rolls back.
    CheckStoping(true, true, success);
  }
}

void TQXPhysTransaction::InternalCheckState(TQXPhysCommand* ACommand, bool ASuccess) {
  // A failed start, commit or rollback command leaves the levels as they were.
  if (!ASuccess) return;
  // A commit or rollback command clears every level, not just the innermost as Commit and Rollback
  // do.
  const TQXPhysCommandKind kind = ACommand->GetCommandKind();
  if (kind == TQXPhysCommandKind::skStartTransaction)
    TransactionStarted();
  else if (kind == TQXPhysCommandKind::skCommit || kind == TQXPhysCommandKind::skRollback)
    TransactionFinished();
}

void TQXPhysTransaction::CheckStoping(bool APreparedAllowed, bool AForce, bool ACommit) {
  if (!AForce) {
    TLockGuard lock(FConnectionObj->FLock);
    using CS = TQXPhysCommandState;
    // One busy command is enough to call off the stop. A prepared one also does, unless
    // APreparedAllowed is set and its AutoFetchAll is not afDisable.
    for (auto it = FCommandList.rbegin(); it != FCommandList.rend(); ++it) {
      const CS state = (*it)->GetState();
      if (state == CS::csExecuting || state == CS::csOpen || state == CS::csFetching || state == CS::csAborting)
        return;
      if (state == CS::csPrepared &&
          !(APreparedAllowed &&
            (*it)->GetOptions()->GetFetchOptions()->GetAutoFetchAll() != TQXAutoFetchAll::afDisable))
        return;
    }
  }
  Stop(ACommit);
}

std::exception_ptr TQXPhysTransaction::FinishLevels(bool ACommit, bool ARetaining) {
  std::exception_ptr commitError;
  bool commit = ACommit;
  // Each pass finishes the innermost level. With levels 8, 9 and 10, if 10 commits and 9 fails, 9
  // is still listed; the next passes roll back 9 and then 8, and the error of 9 is returned.
  for (size_t levels = FSavepoints.size(); levels > 0; levels = FSavepoints.size()) {
    try {
      if (ARetaining) {
        commit ? CommitRetaining() : RollbackRetaining();
        // One retaining finish is all that is wanted, as its level stays open. If a retaining
        // commit fails, the catch below leads to a retaining rollback in the next pass.
        break;
      }
      commit ? Commit() : Rollback();
    } catch (const EQXDBEngineException& e) {
      // A failed rollback has nothing to fall back on, and after a lost session no level is left
      // to undo, so both go straight to the caller.
      if (!commit || e.GetKind() == TQXCommandExceptionKind::ekServerGone) throw;
      // What was meant to be kept is not: undo the rest, then tell the caller.
      commitError = std::current_exception();
      commit = false;
      continue;
    }
    // A finish that leaves the levels as they were would loop for ever.
    if (FSavepoints.size() >= levels) break;
  }
  return commitError;
}

void TQXPhysTransaction::Stop(bool ACommit) {
  std::exception_ptr commitError;
  if (FState != TS::tsCommiting && FState != TS::tsRollingback)
    commitError = FinishLevels(ACommit, GetOptions()->GetStopOptions().Contains(TQXTxStopOption::xoFinishRetaining));
  // Also drops the level that a retaining finish keeps in the list, so GetActive is false
  // afterwards. The commit error waits until this is done.
  TransactionFinished();
  if (commitError) std::rethrow_exception(commitError);
}

void TQXPhysTransaction::SetAutoStopQuietly(bool AValue) {
  TQXTxOptions* opts = GetOptions();
  // SetAutoStop may alter the xoAutoCommit mark, so the mark is noted first and put back after;
  // other marks stay as SetAutoStop left them.
  const bool autoCommitMarked = opts->GetChanged().Contains(TQXTxValue::xoAutoCommit);
  opts->SetAutoStop(AValue);
  TQXTxValues changed = opts->GetChanged();
  if (autoCommitMarked)
    changed.Include(TQXTxValue::xoAutoCommit);
  else
    changed.Exclude(TQXTxValue::xoAutoCommit);
  opts->SetChanged(changed);
}

void TQXPhysTransaction::LockAutoStop() {
  // Only the outermost lock saves AutoStop. An inner one would save the false set here and lose
  // the real value.
  if (FLockAutoStopCount == 0) {
    FPrevAutoStop = GetOptions()->GetAutoStop();
    SetAutoStopQuietly(false);
  }
  ++FLockAutoStopCount;
}

void TQXPhysTransaction::UnlockAutoStop(bool ACommit, bool AAllowStop) {
  // An unlock without a lock is ignored. After two locks the first unlock only lowers the count to
  // 1, and the second restores AutoStop.
  if (FLockAutoStopCount == 0) return;
  if (--FLockAutoStopCount > 0) return;
  SetAutoStopQuietly(FPrevAutoStop);
  // If no level is open, Stop finds nothing to finish and merely resets the bookkeeping.
  if (!FExplicitActive && FPrevAutoStop && AAllowStop) Stop(ACommit);
}

bool TQXPhysTransaction::GetCLIAutoCommit() {
  TQXTxOptions* opts = GetOptions();
  if (FLockAutoStopCount == 0) return opts->GetAutoCommit();
  const TQXTxStopOptions both{TQXTxStopOption::xoIfCmdsInactive, TQXTxStopOption::xoIfAutoStarted};
  // AutoStop itself reads false while locked, so the saved value is used. A single one of the two
  // stop conditions is not enough.
  return opts->GetAutoStart() && FPrevAutoStop && both.SubsetOf(opts->GetStopOptions());
}

void TQXPhysTransaction::Update() {
  TQXTxOptions* opts = GetOptions();
  if (opts->GetChanged().Empty()) return;
  TLockGuard lock(FConnectionObj->FLock);
  for (;;) {
    try {
      InternalChanged();
      break;
    } catch (...) {
      // After a lost session the options are applied again, this time to the recovered one.
      if (!QXPhysIsServerGone(std::current_exception())) throw;
      FConnectionObj->RecoverConnection(this, false);
    }
  }
  // Reached only when InternalChanged has succeeded; after an error the marks remain, and the next
  // Update tries again.
  opts->ClearChanged();
}

// =============================================================================================
// Commands, disconnecting

void TQXPhysTransaction::DisconnectCommands(const TQXPhysDisconnectFilter& AFilter, TQXPhysDisconnectMode AMode) {
  if (!FConnectionObj->FDontCallStateHandler) {
    const std::vector<IPtr<IQXPhysTransactionStateHandler>> handlers = FStateHandlerList;
    for (auto it = handlers.rbegin(); it != handlers.rend(); ++it) (*it)->HandleDisconnectCommands(AFilter, AMode);
  }
  using CS = TQXPhysCommandState;
  TLockGuard lock(FConnectionObj->FLock);
  for (int i = GetCommandCount() - 1; i >= 0; --i) {
    // A command disconnected before may have taken others with it.
    if (i >= GetCommandCount()) continue;
    TQXPhysCommand* obj = FCommandList[static_cast<size_t>(i)];
    // The list holds plain pointers, so a command may be on its way out already; it is skipped
    // when no reference can be taken. Adopt takes over the one gained here and keeps the command
    // alive through the calls below.
    if (!obj->TryAddRef()) continue;
    IPtr<IQXPhysCommand> cmd = IPtr<IQXPhysCommand>::Adopt(obj);
    const CS state = cmd->GetState();
    // A nil filter accepts every command; inactive ones have nothing to close.
    if (state == CS::csInactive || (AFilter && !AFilter(cmd->GetCliObj()))) continue;
    if (state == CS::csExecuting || state == CS::csFetching || state == CS::csAborting) cmd->AbortJob(true);
    if (AMode == TQXPhysDisconnectMode::dmOffline)
      cmd->Disconnect();
    else
      cmd->CloseAll();
  }
}

void TQXPhysTransaction::DisconnectCommandsRecovering() {
  using CS = TQXPhysConnectionState;
  TLockGuard lock(FConnectionObj->FLock);
  CS connected = CS::csConnected;
  // The exchange succeeds only from csConnected. In another state the connection is left alone and
  // restore does nothing.
  const bool marked = FConnectionObj->FState.compare_exchange_strong(connected, CS::csRecovering);
  auto restore = [&] {
    CS recovering = CS::csRecovering;
    // Goes back only from csRecovering, so a state set by something else in the meantime survives.
    // The exchange overwrites its expected value on failure, hence the local variable.
    if (marked) FConnectionObj->FState.compare_exchange_strong(recovering, CS::csConnected);
  };
  try {
    DisconnectCommands(nullptr, TQXPhysDisconnectMode::dmOffline);
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

void TQXPhysTransaction::Disconnect() {
  const bool finishing = FState == TS::tsCommiting || FState == TS::tsRollingback;
  std::exception_ptr commitError;
  if (!finishing && FConnectionObj && FConnectionObj->GetState() != TQXPhysConnectionState::csRecovering &&
      !FSharedActive) {
    const TQXTxAction action = GetOptions()->GetDisconnectAction();
    // With xdNone nothing is sent to the server; the levels are just forgotten below.
    if (action != TQXTxAction::xdNone) commitError = FinishLevels(action == TQXTxAction::xdCommit, false);
  }
  TransactionFinished();
  // What the session lost is of no concern once it is closed.
  FLost = false;
  if (commitError) std::rethrow_exception(commitError);
}

void TQXPhysTransaction::TransactionStarted() {
  FSavepoints.clear();
  // A transaction started by SQL text doesn't count as automatically started, so with
  // xoIfAutoStarted it is not stopped after a command.
  FIDAutoCommit = 0;
  FLost = false;
  // With 8 as the last ID, the new single level is named "9" and has ID 9, whatever levels were
  // listed before.
  ++FSerialID;
  FSavepoints.push_back({UIntToStr(FSerialID), FSerialID});
  FState = TS::tsActive;
}

// Leaves FSerialID alone, so later IDs go on rising, and FLost too: callers that care about the
// mark set or clear it themselves.
void TQXPhysTransaction::TransactionFinished() {
  FSavepoints.clear();
  FIDAutoCommit = 0;
  FSharedActive = false;
  FExplicitActive = false;
  FState = TS::tsInactive;
}

void TQXPhysTransaction::MarkLost() {
  TransactionFinished();
  FLost = true;
}

void TQXPhysTransaction::StartShared(uint32_t ASerialID) {
  FSavepoints.clear();
  FLost = false;
  // The ID is taken over as given, so the next start here gets ASerialID + 1.
  FSerialID = ASerialID;
  FSavepoints.push_back({UIntToStr(ASerialID), ASerialID});
  FState = TS::tsActive;
  // Makes Disconnect leave the transaction unfinished on the server, as it was started elsewhere.
  FSharedActive = true;
}

void TQXPhysTransaction::ReleaseHandleBase() {
  GetOptions()->ResetChanged();
  InternalReleaseHandle();
}

void TQXPhysTransaction::AddCommand(TQXPhysCommand* ACommand) {
  // Joining needs a connection, as its lock guards the list.
  QX_ASSERT(FConnectionObj);
  TLockGuard lock(FConnectionObj->FLock);
  FCommandList.push_back(ACommand);
}

void TQXPhysTransaction::RemoveCommand(TQXPhysCommand* ACommand) {
  // Commands may outlast the connection. Its lock is gone by then, so the list is changed without
  // one.
  if (!FConnectionObj) {
    std::erase(FCommandList, ACommand);
    return;
  }
  TLockGuard lock(FConnectionObj->FLock);
  std::erase(FCommandList, ACommand);
}

}  // namespace Quonix
