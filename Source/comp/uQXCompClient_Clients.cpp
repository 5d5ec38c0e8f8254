// The connection component's clients (datasets and commands that use it) and its transactions.
#include "RtlDataSet.h"
#include "uQXCompDataSet.h"
#include "uQXCompClient.h"
#include <algorithm>

namespace Quonix {

namespace {
const TQXStringArray C_Layers = {u"Comp", u"Clnt"};
}  // namespace

// ---------------------------------------------------------------------------------------------
// Clients

void TQXCustomConnection::AttachClient(TObject* AClient) {
  RegisterClient(AClient);
  if (auto* command = dynamic_cast<TQXCustomCommand*>(AClient))
    if (std::find(FCommands.begin(), FCommands.end(), command) == FCommands.end()) FCommands.push_back(command);
  if (FRefCount == 0)
    SetConnected(true);
  else if (FRefCount > 0)
    ++FRefCount;
}

void TQXCustomConnection::DetachClient(TObject* AClient) {
  UnRegisterClient(AClient);
  if (FRefCount == 1) {
    if (!GetTopResourceOptions()->GetKeepConnection()) SetConnected(false);
  } else if (FRefCount > 1) {
    --FRefCount;
  }
}

void TQXCustomConnection::ReleaseDataSet(TDataSet* ADataSet, TQXReleaseClientMode AMode) {
  // A client of the host library's own dataset kinds is only closed (rmClose, rmDisconnect).
  auto* dataSet = dynamic_cast<TQXDataSet*>(ADataSet);
  switch (AMode) {
    case TQXReleaseClientMode::rmFetchAll:
      if (!dataSet || !dataSet->GetActive()) break;
      if (dataSet->GetFetchOptions()->GetUnidirectional())
        dataSet->Close();
      else if (!dataSet->GetSourceEOF())
        dataSet->FetchAll();
      break;
    case TQXReleaseClientMode::rmClose:
      ADataSet->Close();
      break;
    case TQXReleaseClientMode::rmOffline:
      // The rows stay; the dataset lets its command go.
      if (dataSet) dataSet->Offline();
      break;
    case TQXReleaseClientMode::rmDisconnect:
      if (dataSet)
        dataSet->Disconnect(true);
      else
        ADataSet->Close();
      break;
  }
}

void TQXCustomConnection::ReleaseClients(TQXReleaseClientMode AMode) {
  for (int i = GetDataSetCount() - 1; i >= 0; --i) {
    if (i >= GetDataSetCount()) continue;  // an earlier dataset took others with it
    TDataSet* dataSet = GetDataSets(i);
    const int count = GetDataSetCount();
    ReleaseDataSet(dataSet, AMode);
    if (AMode == TQXReleaseClientMode::rmDisconnect && GetDataSetCount() == count) DetachClient(dataSet);
  }
  for (int i = GetCommandCount() - 1; i >= 0; --i) {
    if (i >= GetCommandCount()) continue;  // an earlier command took others with it
    TQXCustomCommand* command = GetCommands(i);
    const int count = GetCommandCount();
    if (AMode == TQXReleaseClientMode::rmFetchAll || AMode == TQXReleaseClientMode::rmClose) {
      command->Close();
    } else {
      command->Disconnect(true);
      if (GetCommandCount() == count) DetachClient(command);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Transactions

bool TQXCustomConnection::GetInTransaction() {
  if (!GetConnected()) return false;
  IPtr<IQXPhysConnection> conn = FConnectionIntf;
  return conn->GetTransaction()->GetActive();
}

void TQXCustomConnection::OnTransaction(const std::function<void(IQXPhysTransaction*)>& AOp,
                                        void (TQXCustomTransaction::*AUpdateOp)()) {
  CheckActive();
  // Both references are held: a lost session found on the way may make the component let go.
  IPtr<IQXPhysConnection> conn = FConnectionIntf;
  IPtr<IQXPhysTransaction> tx = conn->GetTransaction();
  AOp(tx.Get());
  if (FUpdateTransaction && FUpdateTransaction->GetTransactionIntf() != tx.Get()) (FUpdateTransaction->*AUpdateOp)();
}

void TQXCustomConnection::StartTransaction() {
  OnTransaction([](IQXPhysTransaction* ATx) { ATx->StartTransaction(); }, &TQXCustomTransaction::StartTransaction);
}

void TQXCustomConnection::Commit() {
  OnTransaction([](IQXPhysTransaction* ATx) { ATx->Commit(); }, &TQXCustomTransaction::Commit);
}

void TQXCustomConnection::CommitRetaining() {
  OnTransaction([](IQXPhysTransaction* ATx) { ATx->CommitRetaining(); }, &TQXCustomTransaction::CommitRetaining);
}

void TQXCustomConnection::ApplyUpdates(const std::vector<TQXDataSet*>& ADataSets) {
  StartTransaction();
  // Where the server runs several transactions in one session, a dataset that posts through a
  // transaction component of its own would post outside the one started here and stay posted
  // after its rollback: those transactions start, end and roll back with it.
  std::vector<TQXCustomTransaction*> own;
  IPtr<IQXPhysConnectionMetadata> meta;
  if (GetConnectionIntf()) GetConnectionIntf()->CreateMetadata(meta);
  auto rollBack = [&] {
    for (auto it = own.rbegin(); it != own.rend(); ++it) {
      try {
        if ((*it)->GetActive()) (*it)->Rollback();
      } catch (...) {
        // The apply's own error is the one to report.
      }
    }
    try {
      if (GetInTransaction()) Rollback();
    } catch (...) {
      // As above.
    }
  };
  try {
    int errors = 0;
    for (TQXDataSet* ds : ADataSets) {
      if (auto* adapted = dynamic_cast<TQXAdaptedDataSet*>(ds)) {
        TQXCustomConnection* conn = adapted->GetPointedConnection();
        if (conn && conn != this) QXException(this, C_Layers, 516);
        TQXCustomTransaction* tx = adapted->GetAdapter() ? adapted->GetAdapter()->GetActualUpdateTransaction() : nullptr;
        if (meta && meta->GetTxMultiple() && tx && tx != GetTransaction() &&
            std::find(own.begin(), own.end(), tx) == own.end() && !tx->GetActive()) {
          tx->StartTransaction();
          own.push_back(tx);
        }
      }
      errors += ds->InternalApplyUpdates(-1);
    }
    if (errors > 0) QXException(this, C_Layers, 525, {errors});
    for (TQXCustomTransaction* tx : own) tx->Commit();
    own.clear();
    Commit();
  } catch (...) {
    rollBack();
    throw;
  }
  // Only what the database committed is accepted locally.
  for (TQXDataSet* ds : ADataSets) ds->CommitUpdates();
}

void TQXCustomConnection::Rollback() {
  OnTransaction([](IQXPhysTransaction* ATx) { ATx->Rollback(); }, &TQXCustomTransaction::Rollback);
}

void TQXCustomConnection::RollbackRetaining() {
  OnTransaction([](IQXPhysTransaction* ATx) { ATx->RollbackRetaining(); }, &TQXCustomTransaction::RollbackRetaining);
}

void TQXCustomConnection::SetTransaction(TQXCustomTransaction* AValue) {
  if (AValue == FTransaction) return;
  if (FTransaction && FTransaction != FUpdateTransaction) FTransaction->RemoveFreeNotification(this);
  FTransaction = AValue;
  if (AValue) AValue->FreeNotification(this);
  if (IPtr<IQXPhysConnection> conn = FConnectionIntf)
    conn->SetTransaction(AValue ? AValue->GetTransactionIntf() : nullptr);
}

void TQXCustomConnection::SetUpdateTransaction(TQXCustomTransaction* AValue) {
  if (AValue == FUpdateTransaction) return;
  if (FUpdateTransaction && FUpdateTransaction != FTransaction) FUpdateTransaction->RemoveFreeNotification(this);
  FUpdateTransaction = AValue;
  if (AValue) AValue->FreeNotification(this);
}

void TQXCustomConnection::HandleTxOperation(TQXPhysTransactionState AOperation, bool ABefore) {
  QXFireTxOperationEvent(*this, AOperation, ABefore);
}

void TQXCustomConnection::HandleDisconnectCommands(TQXPhysDisconnectFilter AFilter, TQXPhysDisconnectMode AMode) {
  // Datasets with a transaction component of their own hear it from that component.
  for (int i = GetDataSetCount() - 1; i >= 0; --i) {
    if (i >= GetDataSetCount()) continue;  // an earlier dataset took others with it
    auto* dataSet = dynamic_cast<TQXRdbmsDataSet*>(GetDataSets(i));
    if (!dataSet || dataSet->GetTransaction() || !dataSet->GetPrepared()) continue;
    dataSet->DisconnectByTransaction(AFilter, AMode);
  }
}

}  // namespace Quonix
