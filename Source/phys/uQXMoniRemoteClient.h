// The remote monitor client: sends every trace event, and the registration and statistics of
// every traced object, over TCP to the monitor program, in the packets of uQXMoniRemoteBase.
// Tracing threads only build queue items; one sender thread writes them to the socket.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "uQXMoniBase.h"
#include "uQXMoniRemoteBase.h"

namespace Quonix {

// The monitor program's host unless told otherwise, and how long a connect may take.
inline constexpr char16_t C_QX_MoniRemoteDefaultHost[] = u"127.0.0.1";
inline constexpr int C_QX_MoniRemoteDefaultTimeout = 3000;
// The longest text (message, argument, item value) a packet carries, in UTF-16 units; a longer
// one is cut and marked. The packet as a whole stays below C_QX_Mon_MaxPacketSize, which the
// monitor refuses (and drops the connection for).
inline constexpr size_t C_QX_MoniRemoteMaxText = 1024 * 1024;
// How often an idle sender looks whether the monitor closed the connection.
inline constexpr uint32_t C_QX_MoniRemoteIdleCheckMs = 50;

class TQXMoniRemoteClient;

// The registered traced objects of one client, with the counter their handles come from.
//
// Objects with equal paths share one handle, and the list counts them: the monitor knows a path
// under its handle until the last of those objects goes away. (Giving each its own handle would
// keep the monitor right as well, but every object is meant to be told the handle already known
// for its path.)
//
// Threads: any tracing thread; every operation takes FLock.
class TQXMoniRemoteClientAdapterList : public TQXMoniRemoteAdapterList {
 public:
  // The path's handle and whether it is new (then the monitor must be told).
  uint32_t Register(const String& APath, bool& AIsNew);
  // One object of the handle goes away; true when it was the last (the monitor must be told).
  // A handle the list does not know (registered before tracing was last switched off) is false.
  bool Unregister(uint32_t AHandle);
  void ClearAll();
  uint32_t GetNextHandle() const { return FNextHandle.load(); }

 private:
  std::mutex FLock;
  std::atomic<uint32_t> FNextHandle{0};
  std::unordered_map<uint32_t, int> FUseCount;  // under FLock
};

// The sender thread of a remote client: a queue worker that owns the socket to the monitor.
//
// Only this thread writes items to the socket; the client's switching thread writes the connect
// and disconnect packets while the sender holds still (paused, or between items under
// FWriteLock). While idle the thread watches the socket, so a monitor that goes away is noticed
// without waiting for the next item.
class TQXMoniRemoteSender : public TQXMoniRemoteQueueWorker {
  QX_CLASS(TQXMoniRemoteSender, TQXMoniRemoteQueueWorker)
 public:
  explicit TQXMoniRemoteSender(TQXMoniRemoteClient& AClient);
  ~TQXMoniRemoteSender() override;

  String GetHost() const;
  void SetHost(const String& AValue);
  int GetPort() const { return FPort.load(); }
  void SetPort(int AValue) { FPort.store(AValue); }
  int GetTimeout() const { return FTimeout.load(); }
  void SetTimeout(int AValue) { FTimeout.store(AValue); }

  // Probes the monitor, then opens the socket; both bounded by Timeout. False when the probe
  // fails (nobody listens); a probe that succeeds followed by a failing open raises.
  bool Connect();
  // Sends one packet at once, ahead of anything queued (the connect packet, while the thread
  // holds still). Raises when the socket fails.
  void SendNow(const TQXMoniRemoteQueueItem& AItem);
  // Waits while items wait or are being sent on the connection, for at most Timeout; a monitor
  // that stopped reading by then has the socket shut down, which ends the send in progress.
  void Drain();
  // Sends ALastPacket (when given and still connected; a failure is swallowed), then closes and
  // frees the socket, with no item written in between. Waits for an item being written; one that
  // does not finish within Timeout (a monitor that stopped reading) is cut off by shutting the
  // socket down.
  void Disconnect(const TQXMoniRemoteQueueItem* ALastPacket);
  bool GetConnected() const { return FConnected.load(std::memory_order_acquire); }
  // Counts the connections made, so that news of a lost one is not taken for a later one.
  uint32_t GetSession() const { return FSession.load(std::memory_order_acquire); }

 protected:
  // Sends the oldest items, several packets in one write; items that find no connection are
  // dropped.
  void DoAction() override;
  TQXMoniRemoteQueue* GetQueue() override;
  uint32_t GetIdleTimeout() override { return C_QX_MoniRemoteIdleCheckMs; }
  // Looks whether the monitor closed the connection.
  void DoIdle() override;

 private:
  void Write(const TQXMoniRemoteQueueItem& AItem);
  std::unique_lock<std::mutex> LockWrite();
  void ConnectionLost(uint32_t ASession);

  TQXMoniRemoteClient& FClient;
  mutable std::mutex FSettingsLock;  // guards FHost
  String FHost = C_QX_MoniRemoteDefaultHost;
  std::atomic<int> FPort{C_QX_Mon_DefaultPort};
  std::atomic<int> FTimeout{C_QX_MoniRemoteDefaultTimeout};
  // Held while a packet is written. FTCPClient changes under it and under the client's
  // switching lock, so the switching thread may read it without this one.
  std::mutex FWriteLock;
  std::unique_ptr<TTcpClient> FTCPClient;
  std::atomic<bool> FConnected{false};
  std::atomic<uint32_t> FSession{0};
};

// The remote monitor client: one per process (a singleton factory), shared by every connection
// whose definition says MonitorBy=Remote.
//
// Switching tracing on probes the monitor and connects (both within Timeout) and sends the
// connect packet "program path;client name" before anything else. A monitor that does not listen
// leaves tracing off and sets the failure latch, without an error reaching the caller. Switching
// off sends what still waits (within Timeout), then the disconnect packet last, and closes the
// socket. When the
// monitor closes the connection, tracing goes off; there is no reconnection until tracing is
// switched on again.
//
// Secrets never leave the process: the message, every text argument and every item value pass
// the masking of uQXMoniBase, and a pair whose name is a secret key sends "*****" as its value.
// No packet exceeds the protocol's limit: long texts are cut and marked.
//
// Threads: Notify and the adapter operations run in the tracing threads and only post items;
// handles and monitor IDs are taken atomically.
class TQXMoniRemoteClient : public TQXMoniClientBase, public virtual IQXMoniRemoteClient {
  QX_OBJECT_CLASS(TQXMoniRemoteClient, TQXMoniClientBase)
  QX_INTERFACES(TQXMoniClientBase, IQXMoniRemoteClient)
 public:
  TQXMoniRemoteClient();
  ~TQXMoniRemoteClient() override;
  void Initialize() override;

  // IQXMoniClient
  void Notify(TQXMoniEventKind AKind, TQXMoniEventStep AStep, TObject* ASender, const String& AMsg,
              TVarRecList AArgs) override;
  // Not tracing: 0. Otherwise the handle of the object's dotted path (its IQXStanObject name and
  // its parents', outermost first), registered with the monitor when the path is new.
  uint32_t RegisterAdapter(IQXMoniAdapter* AAdapter) override;
  void UnregisterAdapter(IQXMoniAdapter* AAdapter) override;
  // Sends the object's items as name, value and kind triples.
  void AdapterChanged(IQXMoniAdapter* AAdapter) override;

  // IQXMoniRemoteClient: the sender's settings.
  String GetHost() override { return FSender->GetHost(); }
  void SetHost(const String& AValue) override { FSender->SetHost(AValue); }
  int GetPort() override { return FSender->GetPort(); }
  void SetPort(int AValue) override { FSender->SetPort(AValue); }
  int GetTimeout() override { return FSender->GetTimeout(); }
  void SetTimeout(int AValue) override { FSender->SetTimeout(AValue); }

  uint32_t GetMonitorID() const { return FMonitorID; }
  TQXMoniRemoteQueue& GetQueue() { return FQueue; }
  TQXMoniRemoteSender& GetSender() { return *FSender; }
  // The end of the library: tracing off (the disconnect packet goes out), for good.
  void Shutdown();

 protected:
  bool DoTracingChanged() override;
  // Only while the unit's client list exists.
  bool OperationAllowed() override;

 private:
  friend class TQXMoniRemoteSender;
  std::unique_ptr<TQXMoniRemoteQueueItem> NewItem(TQXMoniRemoteQueueEventKind AEvent, uint32_t AHandle = 0);
  bool StartTracing();
  void StopTracing();
  // The sender found the connection of this session closed or failed: tracing off, from the
  // sender's thread.
  void MonitorGone(uint32_t ASession);

  TQXMoniRemoteQueue FQueue;
  std::unique_ptr<TQXMoniRemoteSender> FSender;
  TQXMoniRemoteClientAdapterList FAdapterList;
  const uint32_t FProcessID;
  const uint32_t FMonitorID;
  std::atomic<bool> FDestroying{false};
  std::atomic<bool> FDisconnecting{false};  // the monitor closed the connection
  std::atomic<bool> FStopping{false};       // a switch-off runs
};

// The link whose client is the process's remote client, with the monitor's address.
class TQXMoniRemoteClientLink : public TQXMoniClientLinkBase {
  QX_COMPONENT_CLASS(TQXMoniRemoteClientLink, TQXMoniClientLinkBase)
  QX_PUBLISHED()
 public:
  // Loopback, port 8050, timeout 3000.
  explicit TQXMoniRemoteClientLink(TComponent* AOwner = nullptr);
  IPtr<IQXMoniRemoteClient> GetRemoteClient() const { return FRClient; }

  String GetHost() const { return FRClient->GetHost(); }
  void SetHost(const String& AValue) { FRClient->SetHost(AValue); }
  int GetPort() const { return FRClient->GetPort(); }
  void SetPort(int AValue) { FRClient->SetPort(AValue); }
  int GetTimeout() const { return FRClient->GetTimeout(); }
  void SetTimeout(int AValue) { FRClient->SetTimeout(AValue); }
  // The host is stored with the form unless it names this machine's loopback ("127.0.0.1", or
  // "localhost" in any letter case).
  bool IsHostStored() const;

 protected:
  IPtr<IQXMoniClient> GetMoniClient() override;

 private:
  IPtr<IQXMoniRemoteClient> FRClient;
};

// Start-up of the unit: the singleton factory of IQXMoniRemoteClient and the process-wide list of
// live remote clients. The end switches every live client off (each connected one sends its
// disconnect packet), frees the list and releases the factory.
void QXMoniRemoteClientInitialize();
void QXMoniRemoteClientFinalize();

}  // namespace Quonix
