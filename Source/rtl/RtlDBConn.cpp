/*
 * Drives a connection's change of state and tells its registered clients about it. SetConnected
 * ignores a state already held, and otherwise wraps the descendant's DoConnect or DoDisconnect in
 * the Before and After events. Clients hear after the connect and before the disconnect, so both
 * callbacks run on the connected side of the change. Registration, free notification and the
 * callbacks share the one client list, which may therefore change while an event is being sent.
 */
#include "RtlDBConn.h"

#include <algorithm>

#include "RtlConsts.h"
#include "RtlDataSet.h"

namespace Quonix {

void TCustomConnection::SetConnected(bool AValue) {
  if (GetComponentState().Contains(TComponentStateItem::csReading)) {
    FStreamedConnected = AValue;
    return;
  }
  if (AValue == GetConnected()) return;
  if (AValue) {
    if (BeforeConnect) BeforeConnect(this);
    DoConnect();
    SendConnectEvent(true);
    if (AfterConnect) AfterConnect(this);
  } else {
    if (BeforeDisconnect) BeforeDisconnect(this);
    SendConnectEvent(false);
    DoDisconnect();
    if (AfterDisconnect) AfterDisconnect(this);
  }
}

void TCustomConnection::Loaded() {
  TComponent::Loaded();
  if (!FStreamedConnected) return;
  // Cleared before connecting, so a second Loaded does not connect again, even when this attempt
  // fails.
  FStreamedConnected = false;
  RunLoadedStep([this] { SetConnected(true); });
}

void TCustomConnection::RegisterClient(TObject* AClient, TConnectChangeEvent AEvent) {
  auto it = std::find_if(FClients.begin(), FClients.end(), [AClient](const TClient& c) { return c.Object == AClient; });
  if (it != FClients.end()) {
    it->Event = std::move(AEvent);
    return;
  }
  // The cast to a dataset is made once here and kept; GetDataSetCount and GetDataSets rely on the
  // stored pointer.
  FClients.push_back({AClient, std::move(AEvent), dynamic_cast<TDataSet*>(AClient)});
  if (auto* component = dynamic_cast<TComponent*>(AClient)) FreeNotification(component);
}

void TCustomConnection::UnRegisterClient(TObject* AClient) {
  auto it = std::find_if(FClients.begin(), FClients.end(), [AClient](const TClient& c) { return c.Object == AClient; });
  if (it == FClients.end()) return;
  FClients.erase(it);
  // The free-notification link stays: a client may refer to the connection for reasons of its
  // own (a command bound to it) and must still hear of the connection's end.
}

void TCustomConnection::RemoveClient(TObject* AClient) {
  std::erase_if(FClients, [AClient](const TClient& c) { return c.Object == AClient; });
}

void TCustomConnection::Notification(TComponent* AComponent, TOperation AOperation) {
  TComponent::Notification(AComponent, AOperation);
  // Not through UnRegisterClient: a descendant may defer that, and this client is gone now.
  if (AOperation == TOperation::opRemove) RemoveClient(AComponent);
}

void TCustomConnection::SendConnectEvent(bool AConnecting) {
  // Callbacks may add or remove clients and so move the entries of FClients. The loop therefore
  // walks a copy of the pointers and looks each one up again; a client added meanwhile is not
  // called in this round.
  std::vector<TObject*> clients;
  clients.reserve(FClients.size());
  for (const TClient& client : FClients) clients.push_back(client.Object);
  for (TObject* object : clients) {
    auto it = std::find_if(FClients.begin(), FClients.end(), [object](const TClient& c) { return c.Object == object; });
    if (it == FClients.end() || !it->Event) continue;
    TConnectChangeEvent event = it->Event;  // the callback may unregister its client
    event(this, AConnecting);
  }
}

int TCustomConnection::GetDataSetCount() const {
  return static_cast<int>(std::count_if(FClients.begin(), FClients.end(), [](const TClient& c) { return c.DataSet; }));
}

TDataSet* TCustomConnection::GetDataSets(int AIndex) const {
  int i = 0;
  // The index counts datasets only: with clients dataset A, a command and dataset B, index 1 gives
  // B and index 2 raises.
  for (const TClient& client : FClients)
    if (client.DataSet && i++ == AIndex) return client.DataSet;
  throw EListError(Format(SListIndexError, {AIndex}));
}

}  // namespace Quonix
