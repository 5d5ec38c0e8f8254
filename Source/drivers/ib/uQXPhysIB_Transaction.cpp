// The InterBase/Firebird transaction: the options as parameter words, the client's transaction
// calls, and the automatic start before a command prepares.
#include "uQXPhysIB.h"

namespace Quonix {

namespace {

using N = TQXPhysTxNotification;
using K = TQXPhysCommandKind;

// These commands start or end the transaction themselves, so InternalNotify neither auto-starts
// one for them nor auto-stops after them.
bool IsTxControl(K AKind) { return AKind == K::skStartTransaction || AKind == K::skCommit || AKind == K::skRollback; }

// The part of a parameter line before "=", the whole line without one.
String WordName(const String& ALine) {
  // "lock_timeout=10" yields "lock_timeout", which lets BuildParams match two lines that differ
  // only in their value.
  const size_t eq = ALine.find(u'=');
  return eq == String::npos ? ALine : ALine.substr(0, eq);
}

// Holds the connection's lock for a scope.
class TConnectionLock {
 public:
  explicit TConnectionLock(TQXPhysConnection* AConnection) : FConnection(AConnection) { FConnection->Lock(); }
  ~TConnectionLock() { FConnection->Unlock(); }
  // A copy would unlock the connection a second time.
  TConnectionLock(const TConnectionLock&) = delete;
  TConnectionLock& operator=(const TConnectionLock&) = delete;

 private:
  TQXPhysConnection* FConnection;
};

}  // namespace

TQXPhysIBTransaction::~TQXPhysIBTransaction() = default;

// The cast is unchecked, so the transaction must belong to a connection of this driver.
TQXPhysIBConnection* TQXPhysIBTransaction::GetIBConnection() const {
  return static_cast<TQXPhysIBConnection*>(FConnectionObj);
}

// Rebuilds AWords from scratch: first the words derived from the options, each group left out when
// Params already names one of its words, then the lines of Params. With read committed, lock wait
// and Params of "read" and "lock_timeout=10", the result is read_committed, rec_version, wait,
// read, lock_timeout=10.
void TQXPhysIBTransaction::BuildParams(TQXTxOptions* AOptions, bool ALockWait, TStrings* AWords) {
  TStrings* params = AOptions->GetParams();
  auto has = [&](const char16_t* AWord) { return params->IndexOf(AWord) >= 0; };
  AWords->BeginUpdate();
  AWords->Clear();
  if (!has(u"read") && !has(u"write")) AWords->Add(AOptions->GetReadOnly() ? u"read" : u"write");
  if (!has(u"read_committed") && !has(u"rec_version") && !has(u"concurrency") && !has(u"consistency")) {
    switch (AOptions->GetIsolation()) {
      // The server has no dirty read, so that level gets the same words as read committed.
      case TQXTxIsolation::xiDirtyRead:
      case TQXTxIsolation::xiReadCommitted:
        AWords->Add(u"read_committed");
        AWords->Add(u"rec_version");
        break;
      case TQXTxIsolation::xiRepeatableRead:
      case TQXTxIsolation::xiSnapshot:
        AWords->Add(u"concurrency");
        break;
      case TQXTxIsolation::xiSerializible:
        AWords->Add(u"consistency");
        break;
      // Any other isolation adds no word, which leaves the level to the server's default.
      default:
        break;
    }
  }
  if (!has(u"wait") && !has(u"nowait")) AWords->Add(ALockWait ? u"wait" : u"nowait");
  // Each line of Params replaces a word of the same name (or the same line), else joins the list.
  for (int i = 0; i < params->GetCount(); ++i) {
    const String line = params->GetStrings(i);
    const String name = WordName(line);
    int found = -1;
    // The search also covers lines already taken from Params, so of "lock_timeout=10" and a later
    // "lock_timeout=20" only the later one remains.
    for (int j = 0; j < AWords->GetCount() && found < 0; ++j)
      if (AWords->GetStrings(j) == line || WordName(AWords->GetStrings(j)) == name) found = j;
    if (found >= 0)
      AWords->SetStrings(found, line);
    else
      AWords->Add(line);
  }
  AWords->EndUpdate();
}

void TQXPhysIBTransaction::InternalChanged() {
  // Before InternalAllocHandle there is no wrapper to update; option changes made until then are
  // picked up by the call at its end.
  if (!FTransaction) return;
  // The wait mode comes from the connection's update options, not from the transaction's own.
  const bool lockWait = FConnectionObj->GetOptions()->GetUpdateOptions()->GetLockWait();
  BuildParams(GetOptions(), lockWait, FTransaction->GetParams());
}

void TQXPhysIBTransaction::InternalAllocHandle() {
  TQXPhysIBConnection* connection = GetIBConnection();
  // Only the first transaction of a borrowed session continues the transaction it came with.
  const isc_tr_handle shared = connection->TakeSharedTransaction();
  FTransaction = shared ? std::make_unique<TIBTransaction>(connection->GetEnv(), shared, this)
                        : std::make_unique<TIBTransaction>(connection->GetEnv(), this);
  FTransaction->AddDatabase(connection->GetIBDatabase());
  InternalChanged();
}

void TQXPhysIBTransaction::InternalReleaseHandle() {
  if (!FTransaction) return;
  // With the database object already gone there is nothing to detach from; the wrapper is freed
  // either way.
  if (TIBDatabase* database = GetIBConnection()->GetIBDatabase()) FTransaction->RemoveDatabase(database);
  FTransaction.reset();
}

void TQXPhysIBTransaction::InternalStartTransaction(uint32_t) { FTransaction->StartTransaction(); }

void TQXPhysIBTransaction::InternalCommit(uint32_t) {
  // A retaining commit keeps the transaction context open, so the commands keep their cursors and
  // are not disconnected.
  if (GetRetaining()) {
    FTransaction->CommitRetaining();
    return;
  }
  // The server closes the cursors with the transaction; the commands let go of theirs first.
  DisconnectCommands(nullptr, TQXPhysDisconnectMode::dmOffline);
  FTransaction->Commit();
}

void TQXPhysIBTransaction::InternalRollback(uint32_t) {
  if (GetRetaining()) {
    FTransaction->RollbackRetaining();
    return;
  }
  // As in InternalCommit, the commands are disconnected before the call that ends the transaction.
  DisconnectCommands(nullptr, TQXPhysDisconnectMode::dmOffline);
  FTransaction->Rollback();
}

void TQXPhysIBTransaction::InternalNotify(TQXPhysTxNotification ANotification, TQXPhysCommand* ACommand) {
  // Nothing follows a successful prepare, so it returns before taking the connection's lock.
  if (ANotification == N::cpAfterCmdPrepareSuccess) return;
  TConnectionLock lock(FConnectionObj);
  TQXTxOptions* options = GetOptions();
  const K kind = ACommand->GetCommandKind();
  const bool control = IsTxControl(kind);
  switch (ANotification) {
    case N::cpBeforeCmdPrepare:
      // Started before the prepare: the server prepares in a transaction.
      if (!control && options->GetAutoStart() && !GetActive()) FIDAutoStarted = StartTransaction();
      return;
    case N::cpBeforeCmdExecute:
      // A commit or rollback run as a command ends the transaction for every other command, so
      // those are disconnected first; the filter spares the one about to execute.
      if (kind == K::skCommit || kind == K::skRollback) {
        TObject* self = ACommand->GetCliObj();
        DisconnectCommands([self](TObject* AObject) { return AObject != self; }, TQXPhysDisconnectMode::dmOffline);
      }
      return;
    case N::cpAfterCmdPrepareFailure:
    case N::cpAfterCmdUnprepare:
    case N::cpAfterCmdExecuteSuccess:
    case N::cpAfterCmdExecuteFailure:
      break;
    default:
      return;
  }
  const bool executed = ANotification == N::cpAfterCmdExecuteSuccess || ANotification == N::cpAfterCmdExecuteFailure;
  // Control commands never reach the automatic stop; after a successful one the transaction's
  // state is checked against what the command did.
  if (control) {
    if (ANotification == N::cpAfterCmdExecuteSuccess) InternalCheckState(ACommand, true);
    return;
  }
  const TQXTxStopOptions stops = options->GetStopOptions();
  // Under xoIfAutoStarted only the transaction begun before a prepare is stopped: with
  // FIDAutoStarted 7, serial ID 7 qualifies, while 8, started explicitly later, is left running.
  // Zero means none was auto-started.
  if (options->GetAutoStop() && GetActive() &&
      (!stops.Contains(TQXTxStopOption::xoIfAutoStarted) || (FIDAutoStarted != 0 && FIDAutoStarted == GetSerialID())))
    CheckStoping(executed, !stops.Contains(TQXTxStopOption::xoIfCmdsInactive),
                 ANotification == N::cpAfterCmdUnprepare || ANotification == N::cpAfterCmdExecuteSuccess);
}

// ---------------------------------------------------------------------------------------------
// Monitor items

int TQXPhysIBTransaction::GetItemCount() { return TQXPhysTransaction::GetItemCount() + (FTransaction ? 1 : 0); }

// The inherited items keep their indexes and "@Params" follows them: with three inherited items it
// is index 3. Without a wrapper the output arguments stay untouched.
void TQXPhysIBTransaction::GetItem(int AIndex, String& AName, Variant& AValue, TQXMoniAdapterItemKind& AKind) {
  const int base = TQXPhysTransaction::GetItemCount();
  if (AIndex < base) {
    TQXPhysTransaction::GetItem(AIndex, AName, AValue, AKind);
    return;
  }
  if (!FTransaction) return;
  AName = u"@Params";
  AValue = FTransaction->GetParams()->GetText();
  AKind = TQXMoniAdapterItemKind::ikSQL;
}

}  // namespace Quonix
