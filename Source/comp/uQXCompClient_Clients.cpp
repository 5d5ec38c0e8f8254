// The connection component's clients (datasets and commands that use it) and its transactions.
#include "RtlDataSet.h"
#include "uQXCompDataSet.h"
#include "uQXCompClient.h"

namespace Quonix {

// ---------------------------------------------------------------------------------------------
// Clients

void TQXCustomConnection::AttachClient(TObject* AClient) {
  RegisterClient(AClient);
  // Hook (command component): a TQXCustomCommand also joins FCommands.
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
  // Hook (command component): the commands, from the last: rmFetchAll and rmClose close each;
  // rmOffline and rmDisconnect call Disconnect(true) and detach the command when the command count
  // did not change.
}

// ---------------------------------------------------------------------------------------------
// Transactions

bool TQXCustomConnection::GetInTransaction() {
  if (!GetConnected()) return false;
  IPtr<IQXPhysConnection> conn = FConnectionIntf;
  return conn->GetTransaction()->GetActive();
}

void TQXCustomConnection::OnTransaction(const std::function<void(IQXPhysTransaction*)>& AOp) {
  CheckActive();
  // Both references are held: a lost session found on the way may make the component let go.
  IPtr<IQXPhysConnection> conn = FConnectionIntf;
  IPtr<IQXPhysTransaction> tx = conn->GetTransaction();
  AOp(tx.Get());
  // Hook (transaction component): the same operation on UpdateTransaction when its physical
  // transaction is not the current one.
}

void TQXCustomConnection::StartTransaction() {
  OnTransaction([](IQXPhysTransaction* ATx) { ATx->StartTransaction(); });
}

void TQXCustomConnection::Commit() {
  OnTransaction([](IQXPhysTransaction* ATx) { ATx->Commit(); });
}

void TQXCustomConnection::CommitRetaining() {
  OnTransaction([](IQXPhysTransaction* ATx) { ATx->CommitRetaining(); });
}

void TQXCustomConnection::Rollback() {
  OnTransaction([](IQXPhysTransaction* ATx) { ATx->Rollback(); });
}

void TQXCustomConnection::RollbackRetaining() {
  OnTransaction([](IQXPhysTransaction* ATx) { ATx->RollbackRetaining(); });
}

void TQXCustomConnection::HandleTxOperation(TQXPhysTransactionState AOperation, bool ABefore) {
  const TNotifyEvent* event = nullptr;
  switch (AOperation) {
    case TQXPhysTransactionState::tsActive:
      event = ABefore ? &BeforeStartTransaction : &AfterStartTransaction;
      break;
    case TQXPhysTransactionState::tsCommiting:
      event = ABefore ? &BeforeCommit : &AfterCommit;
      break;
    case TQXPhysTransactionState::tsRollingback:
      event = ABefore ? &BeforeRollback : &AfterRollback;
      break;
    case TQXPhysTransactionState::tsInactive:
      break;
  }
  if (event && *event) (*event)(this);
}

void TQXCustomConnection::HandleDisconnectCommands(TQXPhysDisconnectFilter, TQXPhysDisconnectMode) {
  // Hook (RDBMS datasets): walk the registered datasets from the last; each TQXRdbmsDataSet
  // without a Transaction of its own that is prepared, and whose command's client object the
  // filter accepts, goes Offline (dmOffline) or is released (dmRelease).
}

}  // namespace Quonix
