// The receiving end of the remote monitor protocol, for the monitor program: it listens on a TCP
// port, decodes every packet of every connected application in that connection's thread, keeps
// each application's registered objects so that items carry their dotted paths, and hands the
// items in arrival order to its owner, in the receiver thread or, for the kinds in Synchronize,
// in the main thread.
//
// Outside peers are not trusted: the server listens on 127.0.0.1 unless BindAddress says
// otherwise, serves at most MaxClients connections, and a malformed packet closes only the
// connection that sent it (the error goes to OnError). A connection must identify itself (its
// connect packet) within IdentifyTimeout and send each packet whole within ReadTimeout once it
// has begun, and may keep at most MaxAdapters registered objects (whose paths hold at most
// C_QX_Mon_MaxAdapterPathChars characters together): else it is closed too, so a silent or slow
// peer cannot hold a client slot, nor one connection the server's memory.
//
// By default only loopback peers whose end of the connection belongs to the monitor's own user
// are served (AdmitOtherUsers admits the others); peers of other hosts come only where BindAddress
// was set beyond the loopback, and are served. A refused peer holds no thread and no slot; the
// owner hears of it through OnError.
//
// The queue of waiting items is bounded in bytes, overall (MaxQueuedBytes) and per connection
// (MaxClientQueuedBytes). The structural items (connect, disconnect, register, unregister) are
// never dropped. A connection over its bound has its socket left unread for a moment; if it is
// still over, its notify and update items are dropped, as they are for a connection holding at
// least its share of the queue while the overall bound is reached. The dropped items are counted
// per connection, and the count reaches the owner as a notify item of that application (kind
// ekError) before its next item.
//
// At MaxClients connections, a newcomer takes the slot of the identified connection that has been
// silent longest, once that one has been silent for IdleGrace (its disconnect item is posted
// first); else the newcomer is refused and the owner told.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "uQXMoniRemoteBase.h"

namespace Quonix {

// What one connection has waiting in the server's queue, and how many of its items were dropped
// since the owner last heard of it. Its items hold it: they may outlive the connection.
// (A cache line of its own: the connection's thread and the receiver write it, and it would
// otherwise share one with its reference count.)
class TQXMoniRemoteServerQueueItem;
struct alignas(64) TQXMoniRemoteServerBudget {
  std::atomic<int64_t> FQueuedBytes{0};
  std::atomic<int64_t> FDropped{0};
  // The server's item pool's, under FReturnedLock: the connection's delivered items, kept for it
  // to fill again (their memory is warm in its core's cache), until the connection ends.
  alignas(64) std::mutex FReturnedLock;
  std::vector<std::unique_ptr<TQXMoniRemoteServerQueueItem>> FReturned;
  bool FEnded = false;
};

// A received item: the queue item and the address of the application's host.
class TQXMoniRemoteServerQueueItem : public TQXMoniRemoteQueueItem {
  QX_CLASS(TQXMoniRemoteServerQueueItem, TQXMoniRemoteQueueItem)
 public:
  String FHost;
  // The connection's; kept until the item is filled again, so that its bytes can be uncounted
  // after it was delivered (and while it waits in the pool: filled again by the same connection,
  // it costs no change of the reference count).
  std::shared_ptr<TQXMoniRemoteServerBudget> FBudget;
  int64_t FBytes = 0;  // what it counts in the queue; 0 until it is weighed
};

// Delivered server items kept for the connections to fill again, so that a busy server makes
// and frees no memory per item: taken and given back in bunches, each under one lock (the
// connection's own for its returned items, which it takes all at once). An item goes
// back to the connection that filled it, so that its memory stays in that connection's core's
// cache and its budget reference is the same; the items of ended connections are shared. Items
// holding much memory are freed instead. The connections empty what they take. The one receiver
// only hands items back, and frees some itself only beyond C_MostKept items kept, so that it does
// not wait for the allocator while items pile up; what a burst left beyond C_Most is freed when a
// connection ends and when the server stops.
class TQXMoniRemoteServerItemPool {
 public:
  // An emptied item from ASpare, refilled from AOwn's returned items or else the shared ones when
  // ASpare is empty, else a new one.
  std::unique_ptr<TQXMoniRemoteServerQueueItem> Take(std::vector<std::unique_ptr<TQXMoniRemoteServerQueueItem>>& ASpare,
                                                     TQXMoniRemoteServerBudget& AOwn);
  // Empties AItems into the pool.
  void Give(std::vector<std::unique_ptr<TQXMoniRemoteQueueItem>>& AItems);
  // The connection of AOwn has ended: its returned items and those given back later are shared;
  // what the pool keeps beyond C_Most is freed.
  void Release(TQXMoniRemoteServerBudget& AOwn);
  // Frees what the pool keeps beyond C_Most.
  void Trim();

 private:
  static constexpr size_t C_Most = 4096;
  static constexpr size_t C_MostKept = 32768;
  static constexpr size_t C_Bunch = 64;
  static constexpr size_t C_MostBytes = 1024;  // the most memory of its texts and block a kept item holds
  std::mutex FLock;
  std::vector<std::unique_ptr<TQXMoniRemoteServerQueueItem>> FItems;  // under FLock: the shared ones
  std::atomic<size_t> FShared{0};  // their count, written under FLock, read without it
  std::atomic<size_t> FKept{0};  // these and every connection's returned items
};

class TQXMoniRemoteServer;

// Serves one connected application: reads its packets and keeps its registered objects. Its
// identity comes from the application's connect packet.
class TQXMoniRemoteServerClientThread : public TTcpServerClientThread {
  QX_CLASS(TQXMoniRemoteServerClientThread, TTcpServerClientThread)
 public:
  TQXMoniRemoteServerClientThread(TQXMoniRemoteServer& AServer, TTcpServer& ASocketServer,
                                  std::unique_ptr<TTcpClient> ASocket);
  ~TQXMoniRemoteServerClientThread() override;

  uint32_t GetProcessID() const { return FProcessID.load(); }
  uint32_t GetMonitorID() const { return FMonitorID.load(); }
  int32_t GetVersion() const { return FVersion.load(); }

 protected:
  // Reads packets while the connection lasts. A connection that ends without the application's
  // disconnect packet (closed, reset, refused for a malformed packet or a time-out, or the
  // server stopping) is reported as one ptDisConnectClient item, once the application has
  // identified itself.
  void ClientExecute() override;

 private:
  friend class TQXMoniRemoteServer;
  void PostLostConnection();

  TQXMoniRemoteServer& FServer;
  TQXMoniRemoteAdapterList FAdapterList;
  TQXMoniRemoteStream FStream;
  std::atomic<uint32_t> FProcessID{0};
  std::atomic<uint32_t> FMonitorID{0};
  std::atomic<int32_t> FVersion{0};
  // A connect packet came, and no disconnect packet since (nor was the connection given up).
  std::atomic<bool> FIdentified{false};
  std::atomic<uint64_t> FLastPacket;  // tick of the last packet, or of the connection's start
  std::shared_ptr<TQXMoniRemoteServerBudget> FBudget{std::make_shared<TQXMoniRemoteServerBudget>()};
  // Held while packets are read and their items posted; giving the slot away takes it too.
  std::mutex FPacketLock;
  bool FEvicted = false;  // under FPacketLock
  // Under FPacketLock: the items of the packets read in one go, posted together; emptied items
  // from the server's pool for the next packets.
  std::vector<std::unique_ptr<TQXMoniRemoteQueueItem>> FBatch;
  int64_t FBatchBytes = 0;  // counted in the bounds only once the batch is in the queue
  std::vector<std::unique_ptr<TQXMoniRemoteServerQueueItem>> FSpare;
};

// Delivers the server's items to OnMessage.
class TQXMoniRemoteReceiver : public TQXMoniRemoteQueueWorker {
  QX_CLASS(TQXMoniRemoteReceiver, TQXMoniRemoteQueueWorker)
 public:
  explicit TQXMoniRemoteReceiver(TQXMoniRemoteServer& AServer) : FServer(AServer) {}
  ~TQXMoniRemoteReceiver() override { AbortProcessing(); }

 protected:
  void DoAction() override;
  TQXMoniRemoteQueue* GetQueue() override;

 private:
  TQXMoniRemoteServer& FServer;
};

// The item is the server's; the handler copies what it keeps.
using TQXMoniRemoteServerMessageEvent =
    std::function<void(TQXMoniRemoteServer* ASender, TQXMoniRemoteQueueItem* AItem)>;
// An error that closed one application's connection (a malformed packet, a failed connection),
// with the application's host. Called in that connection's thread.
using TQXMoniRemoteServerErrorEvent =
    std::function<void(TQXMoniRemoteServer* ASender, const String& AHost, const Exception& AError)>;

// Items reach OnMessage one at a time, in the order the connections posted them: in the
// receiver thread, or in the main thread for the kinds in Synchronize (up to five per call into
// the main thread). Set the events and Synchronize before switching Tracing on.
class TQXMoniRemoteServer : public TObject {
  QX_CLASS(TQXMoniRemoteServer, TObject)
 public:
  // Not listening yet; port 8050 on 127.0.0.1.
  TQXMoniRemoteServer();
  // Stops (Tracing off) and frees the connections, the receiver and the queue.
  ~TQXMoniRemoteServer() override;

  TQXMoniRemoteQueue& GetQueue() { return FQueue; }
  TQXMoniRemoteReceiver& GetReceiver() { return *FReceiver; }
  // Changing the port or the address while listening raises ESocketError.
  int GetPort() const { return FTCPServer.GetPort(); }
  void SetPort(int AValue) { FTCPServer.SetPort(AValue); }
  // The port listened on (a port of 0 asks for any free one); 0 while idle.
  int BoundPort() const { return FTCPServer.BoundPort(); }
  // 127.0.0.1 unless set explicitly ("0.0.0.0" listens on every interface).
  const String& GetBindAddress() const { return FTCPServer.GetBindAddress(); }
  void SetBindAddress(const String& AValue) { FTCPServer.SetBindAddress(AValue); }
  int GetMaxClients() const { return FTCPServer.GetMaxClients(); }
  void SetMaxClients(int AValue) { FTCPServer.SetMaxClients(AValue); }
  // Milliseconds a new connection has to send its connect packet (default 10000).
  uint32_t GetIdentifyTimeout() const { return FIdentifyTimeout.load(); }
  void SetIdentifyTimeout(uint32_t AValue) { FIdentifyTimeout.store(AValue); }
  // Milliseconds a packet has to arrive whole once its first byte came (default 10000).
  uint32_t GetReadTimeout() const { return FReadTimeout.load(); }
  void SetReadTimeout(uint32_t AValue) { FReadTimeout.store(AValue); }
  // The most objects one connection may have registered at a time (default C_QX_Mon_MaxAdapters).
  int GetMaxAdapters() const { return FMaxAdapters.load(); }
  void SetMaxAdapters(int AValue) { FMaxAdapters.store(AValue); }
  // Bytes the waiting items may take together (default 64 MiB), and one connection's (8 MiB).
  int64_t GetMaxQueuedBytes() const { return FMaxQueuedBytes.load(); }
  void SetMaxQueuedBytes(int64_t AValue) { FMaxQueuedBytes.store(AValue); }
  int64_t GetMaxClientQueuedBytes() const { return FMaxClientQueuedBytes.load(); }
  void SetMaxClientQueuedBytes(int64_t AValue) { FMaxClientQueuedBytes.store(AValue); }
  // The bytes the waiting items take now.
  int64_t GetQueuedBytes() const { return FQueuedBytes.load(); }
  // Milliseconds an identified connection must have been silent before a newcomer at MaxClients
  // takes its slot (default 60000).
  uint32_t GetIdleGrace() const { return FIdleGrace.load(); }
  void SetIdleGrace(uint32_t AValue) { FIdleGrace.store(AValue); }
  // Whether loopback peers of other users are served too (default false).
  bool GetAdmitOtherUsers() const { return FAdmitOtherUsers.load(); }
  void SetAdmitOtherUsers(bool AValue) { FAdmitOtherUsers.store(AValue); }

  // The connections whose threads still run.
  int ClientCount() { return FTCPServer.ClientCount(); }

  bool GetTracing() const { return FTCPServer.GetActive(); }
  // On: listens (ESocketAddressInUse when the port is taken; the server stays idle) and starts
  // the receiver. Off: closes the listening socket and every connection, delivers every item
  // still waiting (running the main thread's queued calls while it waits, when called there),
  // then pauses the receiver. Switched off from inside OnMessage, the waiting items stay queued
  // for the next start instead (the receiver is busy with that very call).
  void SetTracing(bool AValue);
  TQXMoniRemoteQueueEventKinds GetSynchronize() const { return FSynchronize.load(); }
  void SetSynchronize(TQXMoniRemoteQueueEventKinds AValue) { FSynchronize.store(AValue); }

  TQXMoniRemoteServerMessageEvent OnMessage;
  // Without a handler the error goes to the application's exception handler.
  TQXMoniRemoteServerErrorEvent OnError;

 private:
  friend class TQXMoniRemoteReceiver;
  friend class TQXMoniRemoteServerClientThread;
  // Reads one packet of a connection, and the packets after it that have arrived whole already
  // (up to C_ReadBatch), and posts their items together (for a disconnect packet, one unregister
  // item for every object still registered before it).
  void DoExecute(TQXMoniRemoteServerClientThread& AThread);
  // Reads one packet and stages its items in the connection's batch.
  void ReadPacket(TQXMoniRemoteServerClientThread& AThread);
  // Counts an item of the connection against the bounds, a count of dropped items before it, and
  // stages it in ABatch, or appends it to the queue at once without one.
  void Post(TQXMoniRemoteServerClientThread& AThread, std::unique_ptr<TQXMoniRemoteServerQueueItem> AItem,
            std::vector<std::unique_ptr<TQXMoniRemoteQueueItem>>* ABatch = nullptr);
  // Appends the connection's staged items to the queue.
  void Flush(TQXMoniRemoteServerClientThread& AThread);
  // Whether a notify or update item of ABytes may join the queue: over its bounds the
  // connection's socket stays unread a moment, then the item is dropped and counted.
  bool Admit(TQXMoniRemoteServerClientThread& AThread, int64_t ABytes);
  bool OverBounds(const TQXMoniRemoteServerClientThread& AThread, int64_t ABytes);
  // The accept thread's checks: the peer's owner, and a slot at MaxClients.
  bool AcceptClient(TTcpClient& ASocket);
  bool FreeSlot(TTcpClient& ASocket);
  void Refuse(TTcpClient& ASocket, const String& AReason);
  // The connection is given up: its disconnect item, once.
  void PostLost(TQXMoniRemoteServerClientThread& AThread);
  // The receiver's step: one item in the receiver thread, or up to five in the main thread.
  void DeliverNext();
  // The oldest waiting item out of the receiver's hand (a bunch of the queue taken at a time), or
  // null; its bytes stay counted until the next Uncount (at once when they are many).
  std::unique_ptr<TQXMoniRemoteQueueItem> TakeNext();
  // The oldest waiting item without taking it (the hand refilled from the queue when empty), or null.
  TQXMoniRemoteQueueItem* PeekNext();
  void Deliver(std::unique_ptr<TQXMoniRemoteQueueItem> AItem);
  // The bytes of the items taken since the last call no longer count in the bounds.
  void Uncount();
  // A new server item with the connection's host and identity.
  std::unique_ptr<TQXMoniRemoteServerQueueItem> NewItem(TQXMoniRemoteServerClientThread& AThread,
                                                         TQXMoniRemoteQueueEventKind AEvent);

  TTcpServer FTCPServer;
  TQXMoniRemoteQueue FQueue;
  std::unique_ptr<TQXMoniRemoteReceiver> FReceiver;
  std::atomic<TQXMoniRemoteQueueEventKinds> FSynchronize{};
  // The thread running OnMessage, or 0; written twice an item, so apart from the settings the
  // connections read for every packet.
  alignas(64) std::atomic<TThreadID> FDeliveringIn{0};
  alignas(64) std::atomic<uint32_t> FIdentifyTimeout{C_DefaultTimeout};
  std::atomic<uint32_t> FReadTimeout{C_DefaultTimeout};
  std::atomic<int> FMaxAdapters{C_QX_Mon_MaxAdapters};
  std::atomic<int64_t> FMaxQueuedBytes{64 << 20};
  std::atomic<int64_t> FMaxClientQueuedBytes{8 << 20};
  // Apart from the settings read beside it: every connection and the receiver write it.
  alignas(64) std::atomic<int64_t> FQueuedBytes{0};
  alignas(64) std::atomic<uint32_t> FIdleGrace{60000};
  std::atomic<bool> FAdmitOtherUsers{false};
  std::mutex FConnectionsLock;  // guards FConnections
  std::vector<TQXMoniRemoteServerClientThread*> FConnections;
  // The receiver's (or the main thread's while the receiver waits for it): the items taken from
  // the queue in a bunch, still counted there until the last is taken out; the bytes of those taken out since, per
  // connection, in the order taken; the items delivered, for the pool.
  // (A vector read from FInHandAt on and emptied once read through: taking and reading it makes
  // and frees no memory.)
  std::vector<std::unique_ptr<TQXMoniRemoteQueueItem>> FInHand;
  size_t FInHandAt = 0;
  std::vector<std::pair<TQXMoniRemoteServerBudget*, int64_t>> FTakenBytes;
  int64_t FTakenTotal = 0;
  std::vector<std::unique_ptr<TQXMoniRemoteQueueItem>> FDelivered;
  TQXMoniRemoteServerItemPool FPool;
  static constexpr uint32_t C_DefaultTimeout = 10000;
};

}  // namespace Quonix
