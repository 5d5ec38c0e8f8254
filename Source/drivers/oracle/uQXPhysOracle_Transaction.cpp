// The Oracle transaction: the base's transaction over the TOCITransaction of the connection's
// service context.
#include "uQXPhysOracle.h"

namespace Quonix {

using CK = TQXPhysCommandKind;

TQXPhysOracleTransaction::~TQXPhysOracleTransaction() = default;

TQXPhysOracleConnection* TQXPhysOracleTransaction::GetOraConnection() const {
  return static_cast<TQXPhysOracleConnection*>(GetConnectionObj());
}

TOCITransactionMode TQXPhysOracleTransaction::ModeOf(TQXTxOptions* AOptions) {
  if (AOptions->GetReadOnly()) return TOCITransactionMode::tmReadOnly;
  switch (AOptions->GetIsolation()) {
    case TQXTxIsolation::xiUnspecified: return TOCITransactionMode::tmDefault;
    case TQXTxIsolation::xiSerializible: return TOCITransactionMode::tmSerializable;
    default: return TOCITransactionMode::tmReadWrite;
  }
}

void TQXPhysOracleTransaction::AttachHandle(OCITrans* AHandle) {
  QX_ASSERT(!FTransaction);
  FTransaction = std::make_unique<TOCITransaction>(GetOraConnection()->GetService(), AHandle);
}

void TQXPhysOracleTransaction::InternalAllocHandle() {
  if (FTransaction) {
    // Only the lender's handle, wrapped while connecting, is kept.
    QX_ASSERT(!FTransaction->GetOwnHandle());
    return;
  }
  FTransaction = std::make_unique<TOCITransaction>(GetOraConnection()->GetService());
}

void TQXPhysOracleTransaction::InternalReleaseHandle() { FTransaction.reset(); }

void TQXPhysOracleTransaction::InternalSelect() {
  if (FTransaction) FTransaction->Select();
}

void TQXPhysOracleTransaction::InternalStartTransaction(uint32_t) { FTransaction->StartLocal(ModeOf(GetOptions())); }

void TQXPhysOracleTransaction::InternalCommit(uint32_t AID) {
  FTransaction->Commit();
  if (GetRetaining()) InternalStartTransaction(AID);
}

void TQXPhysOracleTransaction::InternalRollback(uint32_t AID) {
  FTransaction->RollBack();
  if (GetRetaining()) InternalStartTransaction(AID);
}

void TQXPhysOracleTransaction::InternalCheckState(TQXPhysCommand* ACommand, bool ASuccess) {
  // The server opens a transaction with the first DML: the base hears of it, so that a commit or
  // rollback is sent later.
  TQXTxOptions* options = GetOptions();
  if (ASuccess && !GetActive() && options->GetAutoStart() && !options->GetAutoStop()) {
    const CK kind = ACommand->GetCommandKind();
    if (kind == CK::skSelectForLock || kind == CK::skDelete || kind == CK::skInsert || kind == CK::skMerge ||
        kind == CK::skUpdate)
      TransactionStarted();
  }
  TQXPhysTransaction::InternalCheckState(ACommand, ASuccess);
}

}  // namespace Quonix
