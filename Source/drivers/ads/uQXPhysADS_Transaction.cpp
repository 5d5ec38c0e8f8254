// The Advantage transaction: levels as the engine's nested transactions with a savepoint each, the
// AutoCommit switch, and the levels kept in step with transaction statements in SQL text.
#include "uQXPhysADS.h"

namespace Quonix {

namespace {

using K = TQXPhysCommandKind;

String SavepointName(uint32_t AID) { return u"t_" + UIntToStr(AID); }

}  // namespace

void TQXPhysADSTransaction::InternalStartTransaction(uint32_t AID) {
  GetADSConnection()->ExecuteDirect(u"BEGIN TRANSACTION; SAVEPOINT " + SavepointName(AID));
}

// The engine's COMMIT ends the outermost transaction with everything inside it, so an inner level
// sends nothing: its work joins the level around it. The engine has no retaining end: the
// transaction ends and a new one begins at once.
void TQXPhysADSTransaction::InternalCommit(uint32_t AID) {
  if (GetNestingLevel() > 1) return;
  GetADSConnection()->ExecuteDirect(u"COMMIT");
  if (GetRetaining()) InternalStartTransaction(AID);
}

void TQXPhysADSTransaction::InternalRollback(uint32_t AID) {
  if (GetNestingLevel() > 1) {
    GetADSConnection()->ExecuteDirect(u"ROLLBACK TO SAVEPOINT " + SavepointName(AID));
    return;
  }
  GetADSConnection()->ExecuteDirect(u"ROLLBACK");
  if (GetRetaining()) InternalStartTransaction(AID);
}

void TQXPhysADSTransaction::InternalChanged() {
  TQXTxOptions* opts = GetOptions();
  if (!opts->GetChanged().Contains(TQXTxValue::xoAutoCommit)) return;
  GetADSConnection()->ExecuteDirect(
      String(u"SET TRANSACTION AUTOCOMMIT_") + (opts->GetAutoCommit() ? u"ON" : u"OFF"));
}

// The engine counts its open transactions, whatever text began or ended them.
void TQXPhysADSTransaction::InternalCheckState(TQXPhysCommand* ACommand, bool ASuccess) {
  if (!ASuccess) return;
  const K kind = ACommand->GetCommandKind();
  if (kind != K::skStartTransaction && kind != K::skCommit && kind != K::skRollback) return;
  TADSConnection* conn = GetADSConnection()->GetADSConnection();
  if (!conn) return;
  TADSStatement stmt(conn, FConnectionObj);
  stmt.ExecuteDirect(u"SELECT ::conn.TransactionCount FROM system.iota");
  std::unique_ptr<TADSCursor> cursor = stmt.GetCursor();
  if (!cursor) return;
  cursor->AddColumns();
  TADSVariable* column = cursor->GetColumns().Items(0);
  column->SetValueType(ADS_INTEGER);
  int32_t count = 0;
  UNSIGNED32 size = sizeof count;
  if (!column->GetData(&count, size)) count = 0;
  if (GetActive() == (count > 0)) return;
  if (count > 0)
    TransactionStarted();
  else
    TransactionFinished();
}

}  // namespace Quonix
