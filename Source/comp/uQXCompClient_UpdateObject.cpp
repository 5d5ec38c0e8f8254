// Update objects (uQXCompClient_UpdateObject.h): the link to the dataset, the six commands of
// TQXUpdateSQL in the dataset's table adapter, posting one row by hand.
#include "uQXCompClient.h"

namespace Quonix {

namespace {
using AR = TQXActionRequest;
using EA = TQXErrorAction;
constexpr AR C_Requests[] = {AR::arInsert, AR::arUpdate, AR::arDelete, AR::arLock, AR::arUnlock, AR::arFetchRow};
}  // namespace

// =============================================================================================
// TQXCustomUpdateObject

void TQXCustomUpdateObject::SetDataSet(TQXAdaptedDataSet* AValue) {
  if (FDataSet == AValue) return;
  if (FDataSet) FDataSet->SetUpdateObject(nullptr);
  if (AValue) AValue->SetUpdateObject(this);
}

void TQXCustomUpdateObject::Notification(TComponent* AComponent, TOperation AOperation) {
  // The dataset is told first, while both still know each other: a dataset freed with its
  // owner (this notice comes before it is freed) would otherwise detach, in its destructor, an
  // update object that no longer names it.
  if (AOperation == TOperation::opRemove && AComponent == FDataSet) SetDataSet(nullptr);
  TQXComponent::Notification(AComponent, AOperation);
}

// =============================================================================================
// TQXUpdateSQL

TQXUpdateSQL::TQXUpdateSQL(TComponent* AOwner) : TQXCustomUpdateObject(AOwner) {
  for (auto& cmd : FCommands) cmd = std::make_unique<TQXCommand>();
  if (QXIsDesigning(this)) SetConnection(QXFindDefaultConnection(this));
}

TQXUpdateSQL::~TQXUpdateSQL() {
  // Out of the adapter first: its slots hold the commands.
  SetDataSet(nullptr);
  for (auto& cmd : FCommands) cmd.reset();
}

int TQXUpdateSQL::IndexOf(TQXUpdateRequest ARequest) {
  const int index = static_cast<int>(ARequest) - static_cast<int>(AR::arInsert);
  QX_ASSERT(index >= 0 && index < CCommandCount);
  return index;
}

void TQXUpdateSQL::SetConnection(TQXCustomConnection* AValue) {
  if (FConnection == AValue) return;
  if (FConnection) FConnection->RemoveFreeNotification(this);
  FConnection = AValue;
  if (AValue) AValue->FreeNotification(this);
  UpdateAdapter();
}

void TQXUpdateSQL::SetConnectionName(const String& AValue) {
  if (FConnectionName == AValue) return;
  FConnectionName = AValue;
  UpdateAdapter();
}

void TQXUpdateSQL::Notification(TComponent* AComponent, TOperation AOperation) {
  if (AOperation == TOperation::opRemove && AComponent == FConnection) {
    FConnection = nullptr;
    UpdateAdapter();
  }
  TQXCustomUpdateObject::Notification(AComponent, AOperation);
}

TStrings* TQXUpdateSQL::GetURSQL(TQXUpdateRequest ARequest) { return FCommands[IndexOf(ARequest)]->GetCommandText(); }

void TQXUpdateSQL::SetURSQL(TQXUpdateRequest ARequest, TStrings* AValue) {
  FCommands[IndexOf(ARequest)]->SetCommandText(AValue);
}

void TQXUpdateSQL::UpdateAdapter() {
  if (!GetDataSet() || !GetDataSet()->GetAdapter()) return;
  DetachFromAdapter();
  AttachToAdapter();
}

TQXCustomCommand* TQXUpdateSQL::GetCommand(TQXUpdateRequest ARequest) {
  TQXCommand* cmd = FCommands[IndexOf(ARequest)].get();
  TQXAdaptedDataSet* dataSet = GetDataSet();
  String name = FConnectionName;
  TQXCustomConnection* conn = FConnection;
  TQXErrorEvent onError;
  if (dataSet) {
    // Without a connection of its own the object posts where the dataset reads.
    if (name.empty() && !conn)
      if (TQXCustomCommand* select = dataSet->GetCommand()) {
        name = select->GetConnectionName();
        conn = select->GetConnection();
      }
    onError = dataSet->OnError;
  }
  // Detaching took the parent away: a command kept as it is gets it back too.
  cmd->GetOptionsIntf()->SetParentOptions(dataSet ? IPtr<IQXStanOptions>(dataSet->GetOptionsIntf()) : nullptr);
  const bool bound =
      conn ? cmd->GetConnection() == conn : cmd->GetConnection() == nullptr && cmd->GetConnectionName() == name;
  if (bound && cmd->GetPrepared()) return cmd;
  cmd->Disconnect(false);
  // A connection component carries its name: binding by object after the name would keep it,
  // binding by name after the object would drop the object.
  if (conn)
    cmd->SetConnection(conn);
  else
    cmd->SetConnectionName(name);
  // One row per request, read to its end and closed.
  TQXFetchOptions* fetch = cmd->GetFetchOptions();
  fetch->SetMode(TQXFetchMode::fmExactRecsMax);
  fetch->SetRecsMax(1);
  TQXFetchItems items = fetch->GetItems();
  items.Exclude(TQXFetchItem::fiMeta);
  fetch->SetItems(items);
  fetch->SetCache({});
  fetch->SetAutoClose(true);
  fetch->SetAutoFetchAll(TQXAutoFetchAll::afAll);
  // A posting statement runs inside the post: it never runs on its own.
  TQXResourceOptions* res = cmd->GetResourceOptions();
  if (res->GetCmdExecMode() == TQXStanAsyncMode::amAsync) res->SetCmdExecMode(TQXStanAsyncMode::amBlocking);
  res->SetPersistent(false);
  cmd->OnError = onError;
  return cmd;
}

void TQXUpdateSQL::AttachToAdapter() {
  TQXCustomTableAdapter* adapter = GetDataSet()->GetAdapter();
  adapter->SetInsertCommand(GetCommand(AR::arInsert));
  adapter->SetUpdateCommand(GetCommand(AR::arUpdate));
  adapter->SetDeleteCommand(GetCommand(AR::arDelete));
  adapter->SetLockCommand(GetCommand(AR::arLock));
  adapter->SetUnLockCommand(GetCommand(AR::arUnlock));
  adapter->SetFetchRowCommand(GetCommand(AR::arFetchRow));
}

void TQXUpdateSQL::DetachFromAdapter() {
  for (auto& cmd : FCommands) cmd->GetOptionsIntf()->SetParentOptions(nullptr);
  TQXCustomTableAdapter* adapter = GetDataSet()->GetAdapter();
  for (AR request : C_Requests)
    if (adapter->GetCommand(request) == FCommands[IndexOf(request)].get()) adapter->SetCommand(request, nullptr);
}

void TQXUpdateSQL::Apply(TQXUpdateRequest ARequest, TQXErrorAction& AAction, TQXUpdateRowOptions AOptions) {
  TQXCustomCommand* cmd = GetCommand(ARequest);
  TQXAdaptedDataSet* dataSet = GetDataSet();
  if (!dataSet || !dataSet->GetAdapter()) return;
  if (Trim(cmd->GetCommandText()->GetText()).empty()) {
    // Nothing to run here: the row is the adapter's to post with its generated statement. Left
    // as the handler found it (applied), the row would be accepted without reaching the database.
    AAction = EA::eaDefault;
    return;
  }
  dataSet->GetAdapter()->Update(dataSet->GetCurrentRow(), AAction, AOptions, ARequest);
  if (IQXPhysCommand* phys = cmd->GetCommandIntf()) cmd->FRowsAffected = phys->GetRowsAffected();
}

}  // namespace Quonix
