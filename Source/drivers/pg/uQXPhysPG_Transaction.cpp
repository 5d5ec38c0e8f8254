// The PostgreSQL transaction.
#include "uQXPhysPG.h"

namespace Quonix {

namespace {

// The client's transaction status values.
constexpr int CTxIdle = 0, CTxInBlock = 2, CTxInFailedBlock = 3;

}  // namespace

TQXPhysPgConnection* TQXPhysPgTransaction::GetPgConnection() const {
  return static_cast<TQXPhysPgConnection*>(FConnectionObj);
}

void TQXPhysPgTransaction::ReleaseCommands() { DisconnectCommands(nullptr, TQXPhysDisconnectMode::dmRelease); }

// BEGIN carries no isolation level or access mode. Those are set for the session by
// InternalChanged and apply to the blocks begun after it.
void TQXPhysPgTransaction::InternalStartTransaction(uint32_t) { GetPgConnection()->ExecuteDirect(u"BEGIN"); }

// The server closes cursors with the block; the commands let go of theirs first.
void TQXPhysPgTransaction::Finish(uint32_t AID, const char16_t* ASQL) {
  // Has to come before the statement, while the cursors still exist on the server.
  ReleaseCommands();
  GetPgConnection()->ExecuteDirect(ASQL);
  // A retaining commit or rollback opens the next block at once, so COMMIT is directly followed by
  // BEGIN.
  if (GetRetaining()) InternalStartTransaction(AID);
}

void TQXPhysPgTransaction::InternalCommit(uint32_t AID) { Finish(AID, u"COMMIT"); }

void TQXPhysPgTransaction::InternalRollback(uint32_t AID) { Finish(AID, u"ROLLBACK"); }

// Builds one statement from the isolation level and the access mode. Snapshot with read-only gives
// "SET SESSION CHARACTERISTICS AS TRANSACTION ISOLATION LEVEL REPEATABLE READ READ ONLY". An
// isolation level not listed adds no clause, and with no clause at all the text is empty and
// InternalChanged sends nothing.
String TQXPhysPgTransaction::CharacteristicsSQL(TQXTxOptions* AOptions) {
  String text;
  switch (AOptions->GetIsolation()) {
    case TQXTxIsolation::xiDirtyRead:
      text = u" ISOLATION LEVEL READ UNCOMMITTED";
      break;
    case TQXTxIsolation::xiReadCommitted:
      text = u" ISOLATION LEVEL READ COMMITTED";
      break;
    case TQXTxIsolation::xiRepeatableRead:
    case TQXTxIsolation::xiSnapshot:
      text = u" ISOLATION LEVEL REPEATABLE READ";
      break;
    case TQXTxIsolation::xiSerializible:
      text = u" ISOLATION LEVEL SERIALIZABLE";
      break;
    default:
      break;
  }
  // A session once read-only stays so until told otherwise.
  if (AOptions->GetReadOnly())
    text += u" READ ONLY";
  else if (AOptions->GetChanged().Contains(TQXTxValue::xoReadOnly))
    text += u" READ WRITE";
  return text.empty() ? String() : u"SET SESSION CHARACTERISTICS AS TRANSACTION" + text;
}

void TQXPhysPgTransaction::InternalChanged() {
  const String sql = CharacteristicsSQL(GetOptions());
  if (!sql.empty()) GetPgConnection()->ExecuteDirect(sql);
}

void TQXPhysPgTransaction::InternalNotify(TQXPhysTxNotification ANotification, TQXPhysCommand* ACommand) {
  if (ANotification == TQXPhysTxNotification::cpBeforeCmdExecute) {
    const TQXPhysCommandKind kind = ACommand->GetCommandKind();
    // A COMMIT or ROLLBACK run as a command's own text does not pass through Finish, so the
    // commands are released here, before it executes.
    if (kind == TQXPhysCommandKind::skCommit || kind == TQXPhysCommandKind::skRollback) ReleaseCommands();
  }
  TQXPhysTransaction::InternalNotify(ANotification, ACommand);
}

void TQXPhysPgTransaction::InternalCheckState(TQXPhysCommand*, bool ASuccess) {
  if (ASuccess) FollowServerState();
}

// Brings the transaction object in line with the client's status after a command, for example when
// a BEGIN or COMMIT was run as plain SQL.
void TQXPhysPgTransaction::FollowServerState() {
  TPgConnection* connection = GetPgConnection()->GetPgConnection();
  if (!connection) return;
  const int status = connection->GetTransactionStatus();
  // Nothing to do when both sides agree. A failed block does not count as in a block here, so with
  // an active transaction it goes on to the last branch, which acts only at nesting level 1; with
  // an inactive one it returns.
  if ((status == CTxInBlock) == GetActive()) return;
  if (status == CTxIdle)
    TransactionFinished();
  else if (status == CTxInBlock)
    TransactionStarted();
  else if (status == CTxInFailedBlock && GetNestingLevel() == 1)
    DisconnectCommandsRecovering();
}

}  // namespace Quonix
