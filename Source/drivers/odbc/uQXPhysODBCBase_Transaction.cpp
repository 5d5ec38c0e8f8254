// The bridge's transaction over the ODBC connection's attributes, commit and rollback.
#include "uQXPhysODBCBase.h"

namespace Quonix {

TQXPhysODBCConnectionBase* TQXPhysODBCTransaction::GetODBCConnectionObj() const {
  return static_cast<TQXPhysODBCConnectionBase*>(FConnectionObj);
}

TODBCConnection* TQXPhysODBCTransaction::GetODBCConnection() const {
  return GetODBCConnectionObj()->GetODBCConnection();
}

void TQXPhysODBCTransaction::InternalStartTransaction(uint32_t AID) {
  TODBCConnection* connection = GetODBCConnection();
  if (connection->GetDriverKind() == TODBCDriverKind::dkSQLNC) {
    // The server's default result set holds the connection until it is read: such cursors go
    // before the transaction starts. It is a forward-only cursor with the cursor options off (a
    // static or keyset cursor with the options off is a server cursor and stays).
    DisconnectCommands(
        [](TObject* AObject) {
          auto* statement = dynamic_cast<TODBCStatementBase*>(AObject);
          if (!statement || !statement->GetExecuted()) return false;
          statement->SetIgnoreErrors(true);
          const SQLULEN options = statement->GetSS_CURSOR_OPTIONS();
          const SQLULEN cursor = statement->GetCURSOR_TYPE();
          statement->SetIgnoreErrors(false);
          return options == 0 && cursor == SQL_CURSOR_FORWARD_ONLY;
        },
        TQXPhysDisconnectMode::dmRelease);
  } else if (connection->GetRdbmsKind() == TQXRDBMSKind::mkMSAccess) {
    DisconnectCommands(nullptr, TQXPhysDisconnectMode::dmRelease);
  }
  connection->SetTransID(reinterpret_cast<SQLPOINTER>(static_cast<uintptr_t>(AID)));
  connection->StartTransaction();
}

void TQXPhysODBCTransaction::Finished(uint32_t AID) {
  if (GetRetaining())
    InternalStartTransaction(AID);
  else if (GetCLIAutoCommit())
    GetODBCConnection()->SetAUTOCOMMIT(SQL_AUTOCOMMIT_ON);
}

void TQXPhysODBCTransaction::InternalCommit(uint32_t AID) {
  DisconnectCommandsBeforeCommit();
  GetODBCConnection()->Commit();
  Finished(AID);
}

void TQXPhysODBCTransaction::InternalRollback(uint32_t AID) {
  DisconnectCommandsBeforeRollback();
  GetODBCConnection()->Rollback();
  Finished(AID);
}

void TQXPhysODBCTransaction::DisconnectCommandsBy(SQLUSMALLINT ABehavior) {
  if (ABehavior == SQL_CB_DELETE)
    DisconnectCommands(nullptr, TQXPhysDisconnectMode::dmOffline);
  else if (ABehavior == SQL_CB_CLOSE)
    DisconnectCommands(nullptr, TQXPhysDisconnectMode::dmRelease);
}

void TQXPhysODBCTransaction::DisconnectCommandsBeforeCommit() {
  DisconnectCommandsBy(GetODBCConnection()->GetCURSOR_COMMIT_BEHAVIOR());
}

void TQXPhysODBCTransaction::DisconnectCommandsBeforeRollback() {
  DisconnectCommandsBy(GetODBCConnection()->GetCURSOR_ROLLBACK_BEHAVIOR());
}

void TQXPhysODBCTransaction::InternalChanged() {
  TQXTxOptions* options = GetOptions();
  const TQXTxValues changed = options->GetChanged();
  TODBCConnection* connection = GetODBCConnection();
  if (changed.Contains(TQXTxValue::xoAutoCommit))
    connection->SetAUTOCOMMIT(GetCLIAutoCommit() ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF);
  if (changed.Contains(TQXTxValue::xoReadOnly))
    connection->SetACCESS_MODE(options->GetReadOnly() ? SQL_MODE_READ_ONLY : SQL_MODE_READ_WRITE);
  if (changed.Contains(TQXTxValue::xoIsolation)) {
    // 0: the driver has no level at all (it takes no transactions); there is nothing to set.
    const SQLUINTEGER level = GetODBCConnectionObj()->GetTxnIsolation(options->GetIsolation());
    if (level != 0) connection->SetIsolation(level);
  }
}

void TQXPhysODBCTransaction::InternalReleaseHandle() {
  TODBCConnection* connection = GetODBCConnection();
  // A wrapped session is open too (the application opened it): it goes back in auto-commit.
  if (!connection || (!connection->GetConnected() && connection->GetOwnHandle())) return;
  const bool ignoring = connection->GetIgnoreErrors();
  connection->SetIgnoreErrors(true);
  connection->SetAUTOCOMMIT(SQL_AUTOCOMMIT_ON);
  connection->SetIgnoreErrors(ignoring);
}

void TQXPhysODBCTransaction::InternalNotify(TQXPhysTxNotification ANotification, TQXPhysCommand* ACommand) {
  if (ANotification == TQXPhysTxNotification::cpBeforeCmdExecute) {
    const TQXPhysCommandKind kind = ACommand->GetCommandKind();
    if (kind == TQXPhysCommandKind::skCommit)
      DisconnectCommandsBeforeCommit();
    else if (kind == TQXPhysCommandKind::skRollback)
      DisconnectCommandsBeforeRollback();
  }
  TQXPhysTransaction::InternalNotify(ANotification, ACommand);
}

}  // namespace Quonix
