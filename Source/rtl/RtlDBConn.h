// The base of connection components: the Connected state with its events, the objects that use
// the connection (its clients: datasets, commands) with their connect-change callbacks, and the
// LoginPrompt flag. Descendants open and close the real connection in DoConnect / DoDisconnect
// and answer GetConnected, and disconnect in their own destructors (the base lets its clients go
// without callbacks).
#pragma once

#include <functional>
#include <vector>

#include "RtlClasses.h"

namespace Quonix {

class TDataSet;

// Tells a client that its connection has connected (AConnecting) or is about to disconnect.
using TConnectChangeEvent = std::function<void(TObject* ASender, bool AConnecting)>;

class TCustomConnection : public TComponent {
  QX_COMPONENT_CLASS(TCustomConnection, TComponent)
 public:
  explicit TCustomConnection(TComponent* AOwner = nullptr) : TComponent(AOwner) {}

  // The base is never connected.
  virtual bool GetConnected() const { return false; }
  // While the component is read from a stream the value is kept and applied by Loaded.
  // Connecting runs BeforeConnect, DoConnect, the clients' callbacks with true, AfterConnect;
  // disconnecting runs BeforeDisconnect, the clients' callbacks with false, DoDisconnect,
  // AfterDisconnect. Setting the state the connection is in does nothing.
  virtual void SetConnected(bool AValue);
  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }
  // Connects when a streamed Connected was true. A failure is shown at design time (the form
  // must still load) and raised otherwise.
  void Loaded() override;

  bool GetLoginPrompt() const { return FLoginPrompt; }
  void SetLoginPrompt(bool AValue) { FLoginPrompt = AValue; }

  // Adds a client with its callback (none is allowed); registering it again replaces the
  // callback. A component client is dropped when it is destroyed (free notification), so the
  // connection never calls a client that has gone.
  void RegisterClient(TObject* AClient, TConnectChangeEvent AEvent = nullptr);
  virtual void UnRegisterClient(TObject* AClient);
  // The clients that are datasets, in the order they registered.
  int GetDataSetCount() const;
  TDataSet* GetDataSets(int AIndex) const;

  TNotifyEvent BeforeConnect, AfterConnect, BeforeDisconnect, AfterDisconnect;

 protected:
  virtual void DoConnect() {}
  virtual void DoDisconnect() {}
  // Calls the clients' callbacks in the order they registered; a client unregistered by an
  // earlier callback is not called.
  void SendConnectEvent(bool AConnecting);
  void Notification(TComponent* AComponent, TOperation AOperation) override;

 private:
  struct TClient {
    TObject* Object;
    TConnectChangeEvent Event;
    TDataSet* DataSet;  // the client as a dataset; null for other clients
  };
  std::vector<TClient> FClients;
  bool FLoginPrompt = false;
  bool FStreamedConnected = false;

  void RemoveClient(TObject* AClient);
};

}  // namespace Quonix
