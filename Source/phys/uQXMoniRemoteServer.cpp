#include "uQXMoniRemoteServer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <utility>

#include "RtlClock.h"

namespace Quonix {

namespace {

// How long a connection's thread waits for data before it looks at its state again. Stopping
// wakes it at once (its connection is shut down), so the wait need not be short.
constexpr uint32_t C_ClientWaitMs = 250;
// The most items one call into the main thread delivers.
constexpr int C_SyncBatch = 5;
constexpr char16_t C_NotIdentified[] = u"No connect packet within %u ms";
constexpr char16_t C_TooManyAdapters[] = u"More registered objects than the limit of %d objects or %u characters";
constexpr char16_t C_ItemsDropped[] =
    u"The monitor dropped %d trace items of this application: it sent them faster than they could be shown";
constexpr char16_t C_RefusedFull[] =
    u"Connection from %s refused: all %d connections are in use and none has been silent for %u ms";
constexpr char16_t C_RefusedUser[] = u"Connection from %s refused: its end belongs to another user (%u)";
// How long a connection over its bound has its socket left unread, waiting for the queue to
// drain, before its item is dropped.
constexpr uint32_t C_PressureWaitMs = 50;
// The most packets of one connection read in one go (those that have arrived whole).
constexpr int C_ReadBatch = 256;
// How many delivered items the receiver gives back to the pool at a time, and the most waiting
// items it takes from the queue at a time.
constexpr size_t C_GiveBatch = 64;
constexpr size_t C_TakeBatch = 4096;
// How many items ahead of the one delivered the receiver asks for the next items' memory.
constexpr size_t C_PrefetchAhead = 4;
// The most bytes of taken items that stay counted until a bunch of them has been delivered.
constexpr int64_t C_UncountBytes = 64 * 1024;

// The heap memory of a text (none while it is short enough to live inside the string).
size_t HeldBytes(const String& AText) {
  static const size_t C_Inline = String().capacity();
  return AText.capacity() > C_Inline ? (AText.capacity() + 1) * sizeof(char16_t) : 0;
}

// The memory an item's texts and argument block hold beside the item itself.
size_t HeldBytes(TQXMoniRemoteServerQueueItem& AItem) {
  return HeldBytes(AItem.FMessage) + HeldBytes(AItem.FPath) + HeldBytes(AItem.FHost) +
         static_cast<size_t>(AItem.FArgs.GetCapacity());
}

// The bytes an item takes while it waits.
int64_t ItemBytes(TQXMoniRemoteServerQueueItem& AItem) {
  return static_cast<int64_t>(sizeof AItem + HeldBytes(AItem));
}

// An item as new, its texts' and block's memory kept, and its budget until it is posted again.
void Empty(TQXMoniRemoteServerQueueItem& AItem) {
  AItem.FProcessID = AItem.FMonitorID = 0;
  AItem.FEvent = TQXMoniRemoteQueueEventKind::ptNone;
  AItem.FKind = TQXMoniEventKind::ekLiveCycle;
  AItem.FStep = TQXMoniEventStep::esStart;
  AItem.FHandle = 0;
  AItem.FMessage.clear();
  AItem.FPath.clear();
  AItem.FArgs.Reset();
  AItem.FProc = 0;
  AItem.FTime = 0;
  AItem.FHost.clear();
  AItem.FBytes = 0;
}

// Asks for every cache line of an item ahead of its use (the item need not start on one).
void Prefetch(const void* AItem, size_t ABytes, bool AForWriting) {
  constexpr uintptr_t C_Line = 64;
  const uintptr_t last = reinterpret_cast<uintptr_t>(AItem) + ABytes - 1;
  for (uintptr_t at = reinterpret_cast<uintptr_t>(AItem) & ~(C_Line - 1); at <= last; at += C_Line) {
    const auto* p = reinterpret_cast<const char*>(at);
    AForWriting ? __builtin_prefetch(p, 1) : __builtin_prefetch(p, 0);
  }
}

// A waiting item: nearly always a server item, whose own members (budget, bytes) the receiver
// reads first. (Asking for lines past the end of a smaller item costs nothing: a prefetch never faults.)
void PrefetchWaiting(const TQXMoniRemoteQueueItem* AItem) {
  Prefetch(AItem, sizeof(TQXMoniRemoteServerQueueItem), false);
}

// Whether a packet has arrived whole in what the connection read ahead.
bool WholePacketBuffered(const TTcpClient& ASocket) {
  uint32_t size = 0;
  if (ASocket.PeekBuffered(&size, sizeof size) < sizeof size) return false;
  return ASocket.Buffered() - sizeof size >= size;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TQXMoniRemoteServerItemPool

std::unique_ptr<TQXMoniRemoteServerQueueItem> TQXMoniRemoteServerItemPool::Take(
    std::vector<std::unique_ptr<TQXMoniRemoteServerQueueItem>>& ASpare, TQXMoniRemoteServerBudget& AOwn) {
  if (ASpare.empty()) {
    // All of the connection's returned items at once, the two lists changing places.
    {
      std::lock_guard g(AOwn.FReturnedLock);
      ASpare.swap(AOwn.FReturned);
    }
    // The shared list fills only as connections end: while it is empty, as it nearly always is
    // while they are busy, a connection making new items does not meet the others on its lock.
    if (ASpare.empty() && FShared.load(std::memory_order_relaxed) > 0) {
      std::lock_guard g(FLock);
      const size_t n = std::min(C_Bunch, FItems.size());
      for (size_t i = 0; i < n; ++i) {
        ASpare.push_back(std::move(FItems.back()));
        FItems.pop_back();
      }
      FShared.store(FItems.size(), std::memory_order_relaxed);
    }
    FKept -= ASpare.size();
  }
  if (ASpare.empty()) return std::make_unique<TQXMoniRemoteServerQueueItem>();
  std::unique_ptr<TQXMoniRemoteServerQueueItem> item = std::move(ASpare.back());
  ASpare.pop_back();
  // The items come from the receiver's core: the next one is fetched while this one is filled.
  if (!ASpare.empty()) Prefetch(ASpare.back().get(), sizeof(TQXMoniRemoteServerQueueItem), true);
  // A handler may have made it hold more since it was counted.
  if (HeldBytes(*item) > C_MostBytes) return std::make_unique<TQXMoniRemoteServerQueueItem>();
  Empty(*item);
  return item;
}

void TQXMoniRemoteServerItemPool::Give(std::vector<std::unique_ptr<TQXMoniRemoteQueueItem>>& AItems) {
  // Items of another class or that held much memory when they were counted are not kept.
  auto kept = AItems.begin();
  for (std::unique_ptr<TQXMoniRemoteQueueItem>& item : AItems) {
    if (!item || item->ClassType() != TQXMoniRemoteServerQueueItem::StaticClass()) continue;
    auto& own = static_cast<TQXMoniRemoteServerQueueItem&>(*item);
    if (own.FBytes - static_cast<int64_t>(sizeof own) > static_cast<int64_t>(C_MostBytes)) continue;
    std::swap(*kept++, item);
  }
  // Each run of one connection's items under that connection's lock; those of ended connections
  // (and of none) are shared.
  for (auto run = AItems.begin(); run != kept && FKept < C_MostKept;) {
    TQXMoniRemoteServerBudget* budget = static_cast<TQXMoniRemoteServerQueueItem&>(**run).FBudget.get();
    auto end = run;
    while (end != kept && static_cast<TQXMoniRemoteServerQueueItem&>(**end).FBudget.get() == budget) ++end;
    bool given = false;
    if (budget) {
      std::lock_guard g(budget->FReturnedLock);
      if (!budget->FEnded) {
        for (auto it = run; it != end; ++it)
          budget->FReturned.emplace_back(static_cast<TQXMoniRemoteServerQueueItem*>(it->release()));
        given = true;
      }
    }
    if (!given) {
      std::lock_guard g(FLock);
      for (auto it = run; it != end; ++it) FItems.emplace_back(static_cast<TQXMoniRemoteServerQueueItem*>(it->release()));
      FShared.store(FItems.size(), std::memory_order_relaxed);
    }
    FKept += static_cast<size_t>(end - run);
    run = end;
  }
  AItems.clear();  // frees what the pool did not keep
}

void TQXMoniRemoteServerItemPool::Release(TQXMoniRemoteServerBudget& AOwn) {
  std::vector<std::unique_ptr<TQXMoniRemoteServerQueueItem>> returned;
  {
    std::lock_guard g(AOwn.FReturnedLock);
    AOwn.FEnded = true;
    returned.swap(AOwn.FReturned);
  }
  {
    std::lock_guard g(FLock);
    std::move(returned.begin(), returned.end(), std::back_inserter(FItems));
    FShared.store(FItems.size(), std::memory_order_relaxed);
  }
  Trim();
}

void TQXMoniRemoteServerItemPool::Trim() {
  std::vector<std::unique_ptr<TQXMoniRemoteServerQueueItem>> extra;
  std::lock_guard g(FLock);
  const size_t kept = FKept.load();
  const size_t n = std::min(FItems.size(), kept > C_Most ? kept - C_Most : 0);
  extra.assign(std::make_move_iterator(FItems.end() - static_cast<ptrdiff_t>(n)), std::make_move_iterator(FItems.end()));
  FItems.resize(FItems.size() - n);
  FShared.store(FItems.size(), std::memory_order_relaxed);
  FKept -= n;
}

// ---------------------------------------------------------------------------------------------
// TQXMoniRemoteServerClientThread

TQXMoniRemoteServerClientThread::TQXMoniRemoteServerClientThread(TQXMoniRemoteServer& AServer,
                                                                 TTcpServer& ASocketServer,
                                                                 std::unique_ptr<TTcpClient> ASocket)
    : TTcpServerClientThread(ASocketServer, std::move(ASocket)), FServer(AServer), FLastPacket(GetTickCount64Ms()) {
  std::lock_guard g(FServer.FConnectionsLock);
  FServer.FConnections.push_back(this);
}

TQXMoniRemoteServerClientThread::~TQXMoniRemoteServerClientThread() {
  // Its returned items hold its budget: shared now, else the two would keep each other.
  FServer.FPool.Release(*FBudget);
  std::lock_guard g(FServer.FConnectionsLock);
  std::erase(FServer.FConnections, this);
}

void TQXMoniRemoteServerClientThread::ClientExecute() {
  TTcpClient& socket = ClientSocket();
  const uint32_t identifyTimeout = FServer.GetIdentifyTimeout();
  const uint64_t identifyBy = GetTickCount64Ms() + identifyTimeout;
  try {
    while (!Terminated() && socket.Connected()) {
      uint32_t wait = C_ClientWaitMs;
      if (!FIdentified) {
        // A peer that never says who it is would hold its slot for good.
        const uint64_t now = GetTickCount64Ms();
        if (now >= identifyBy) throw EQXMoniException(Format(C_NotIdentified, {identifyTimeout}));
        wait = static_cast<uint32_t>(std::min<uint64_t>(wait, identifyBy - now));
      }
      if (!socket.WaitForData(wait) || Terminated()) continue;
      if (socket.BytesAvailable() == 0) break;  // the peer closed the connection
      FServer.DoExecute(*this);
    }
  } catch (...) {
    socket.Close();
    PostLostConnection();
    FServer.FPool.Release(*FBudget);
    // A reset by the peer ends the connection like a close; so does whatever breaks a packet
    // that stopping the server cut short. Anything else goes to the server's owner.
    try {
      throw;
    } catch (const ESocketError& e) {
      if (e.ErrorCode() != ECONNRESET && !Terminated()) throw;
    } catch (...) {
      if (!Terminated()) throw;
    }
    return;
  }
  PostLostConnection();
  FServer.FPool.Release(*FBudget);
}

void TQXMoniRemoteServerClientThread::PostLostConnection() {
  std::lock_guard g(FPacketLock);
  FServer.PostLost(*this);
}

// ---------------------------------------------------------------------------------------------
// TQXMoniRemoteReceiver

void TQXMoniRemoteReceiver::DoAction() { FServer.DeliverNext(); }

TQXMoniRemoteQueue* TQXMoniRemoteReceiver::GetQueue() { return &FServer.FQueue; }

// ---------------------------------------------------------------------------------------------
// TQXMoniRemoteServer

TQXMoniRemoteServer::TQXMoniRemoteServer() : FReceiver(std::make_unique<TQXMoniRemoteReceiver>(*this)) {
  FQueue.SetThread(FReceiver.get());
  FTCPServer.SetPort(C_QX_Mon_DefaultPort);
  FTCPServer.OnGetThread = [this](TTcpServer& ASocketServer, std::unique_ptr<TTcpClient> ASocket) {
    return std::unique_ptr<TTcpServerClientThread>(
        std::make_unique<TQXMoniRemoteServerClientThread>(*this, ASocketServer, std::move(ASocket)));
  };
  FTCPServer.OnClientError = [this](TTcpServerClientThread& AThread, const Exception& AError) {
    if (OnError)
      OnError(this, AThread.ClientSocket().RemoteHost(), AError);
    else
      HandleApplicationException(AError);
  };
  FTCPServer.OnAcceptClient = [this](TTcpClient& ASocket) { return AcceptClient(ASocket); };
  FTCPServer.OnServerFull = [this](TTcpClient& ASocket) { return FreeSlot(ASocket); };
}

void TQXMoniRemoteServer::Refuse(TTcpClient& ASocket, const String& AReason) {
  const EQXMoniException error(AReason);
  if (OnError)
    OnError(this, ASocket.RemoteHost(), error);
  else
    HandleApplicationException(error);
}

bool TQXMoniRemoteServer::AcceptClient(TTcpClient& ASocket) {
  if (GetAdmitOtherUsers()) return true;
  uint32_t owner = 0;
  if (ASocket.LoopbackPeerOwner(owner)) {
    if (owner == static_cast<uint32_t>(::geteuid())) return true;
    Refuse(ASocket, Format(C_RefusedUser, {ASocket.RemoteHost(), owner}));
    return false;
  }
  // Peers of other hosts reach only a server bound beyond the loopback, as its owner chose. A
  // loopback peer the table does not list has gone already: closed without a word.
  return ASocket.RemoteHost().rfind(u"127.", 0) != 0;
}

bool TQXMoniRemoteServer::FreeSlot(TTcpClient& ASocket) {
  const uint64_t now = GetTickCount64Ms();
  const uint32_t grace = GetIdleGrace();
  std::lock_guard g(FConnectionsLock);
  // The identified connections silent for the grace time, the longest silent first.
  std::vector<TQXMoniRemoteServerClientThread*> idle;
  for (TQXMoniRemoteServerClientThread* c : FConnections)
    if (c->FIdentified.load() && now - c->FLastPacket.load() >= grace) idle.push_back(c);
  std::sort(idle.begin(), idle.end(), [](auto* A, auto* B) { return A->FLastPacket.load() < B->FLastPacket.load(); });
  for (TQXMoniRemoteServerClientThread* c : idle) {
    // One reading a packet just now is not silent after all.
    std::unique_lock packet(c->FPacketLock, std::try_to_lock);
    if (!packet.owns_lock() || c->FEvicted) continue;
    c->FEvicted = true;
    PostLost(*c);
    c->ClientSocket().Shutdown();
    return true;
  }
  Refuse(ASocket, Format(C_RefusedFull, {ASocket.RemoteHost(), GetMaxClients(), grace}));
  return false;
}

void TQXMoniRemoteServer::PostLost(TQXMoniRemoteServerClientThread& AThread) {
  if (!AThread.FIdentified.exchange(false)) return;
  Post(AThread, NewItem(AThread, TQXMoniRemoteQueueEventKind::ptDisConnectClient));
}

void TQXMoniRemoteServer::Post(TQXMoniRemoteServerClientThread& AThread,
                               std::unique_ptr<TQXMoniRemoteServerQueueItem> AItem,
                               std::vector<std::unique_ptr<TQXMoniRemoteQueueItem>>* ABatch) {
  TQXMoniRemoteServerBudget& budget = *AThread.FBudget;
  // Looked at before it is taken: a write per item would contend with the receiver.
  if (const int64_t dropped = budget.FDropped.load(std::memory_order_relaxed) > 0 ? budget.FDropped.exchange(0) : 0;
      dropped > 0) {
    std::unique_ptr<TQXMoniRemoteServerQueueItem> notice = NewItem(AThread, TQXMoniRemoteQueueEventKind::ptNotify);
    notice->FKind = TQXMoniEventKind::ekError;
    notice->FStep = TQXMoniEventStep::esProgress;
    notice->FMessage = Format(C_ItemsDropped, {dropped});
    notice->FTime = AItem->FTime;
    Post(AThread, std::move(notice), ABatch);
  }
  if (AItem->FBytes == 0) AItem->FBytes = ItemBytes(*AItem);  // once: a received item's were weighed for Admit
  if (AItem->FBudget != AThread.FBudget) AItem->FBudget = AThread.FBudget;
  if (ABatch) {
    AThread.FBatchBytes += AItem->FBytes;
    ABatch->push_back(std::move(AItem));
    return;
  }
  budget.FQueuedBytes += AItem->FBytes;
  FQueuedBytes += AItem->FBytes;
  FQueue.AppendItem(std::move(AItem));
}

void TQXMoniRemoteServer::Flush(TQXMoniRemoteServerClientThread& AThread) {
  // Counted before the receiver can take them.
  if (AThread.FBatchBytes != 0) {
    AThread.FBudget->FQueuedBytes += AThread.FBatchBytes;
    FQueuedBytes += AThread.FBatchBytes;
    AThread.FBatchBytes = 0;
  }
  FQueue.AppendItems(AThread.FBatch);
}

bool TQXMoniRemoteServer::OverBounds(const TQXMoniRemoteServerClientThread& AThread, int64_t ABytes) {
  // One item alone always fits: a packet may be larger than a bound. What the connection has
  // staged counts as queued.
  const int64_t own = AThread.FBudget->FQueuedBytes.load(std::memory_order_relaxed) + AThread.FBatchBytes,
                total = FQueuedBytes.load(std::memory_order_relaxed) + AThread.FBatchBytes;
  if (own > 0 && own + ABytes > GetMaxClientQueuedBytes()) return true;
  if (total == 0 || total + ABytes <= GetMaxQueuedBytes()) return false;
  // The overall bound reached: those holding at least their share give way.
  size_t connections;
  {
    std::lock_guard g(FConnectionsLock);
    connections = std::max<size_t>(FConnections.size(), 1);
  }
  return own * static_cast<int64_t>(connections) >= total;
}

bool TQXMoniRemoteServer::Admit(TQXMoniRemoteServerClientThread& AThread, int64_t ABytes) {
  TQXMoniRemoteServerBudget& budget = *AThread.FBudget;
  if (!OverBounds(AThread, ABytes)) return true;
  // What this connection has staged goes first: the receiver cannot drain what it cannot see.
  Flush(AThread);
  const uint64_t until = GetTickCount64Ms() + C_PressureWaitMs;
  while (OverBounds(AThread, ABytes)) {
    if (GetTickCount64Ms() >= until || AThread.Terminated()) {
      ++budget.FDropped;
      return false;
    }
    Sleep(1);
  }
  return true;
}

TQXMoniRemoteServer::~TQXMoniRemoteServer() {
  SetTracing(false);
  FReceiver.reset();  // before the queue it reads
}

void TQXMoniRemoteServer::SetTracing(bool AValue) {
  if (AValue == GetTracing()) return;
  if (AValue) {
    FTCPServer.SetActive(true);
    FReceiver->Resume();
    return;
  }
  FTCPServer.SetActive(false);  // every connection's thread has ended: nothing more arrives
  // From inside OnMessage the receiver waits for this very call: the rest waits for the next start.
  const bool fromHandler = FDeliveringIn.load() == GetCurrentThreadId();
  while (!fromHandler && (FQueue.Count() > 0 || FReceiver->Processing()) && !FReceiver->Finished()) {
    if (IsMainThread())
      CheckSynchronize(1);  // the receiver may be waiting for this thread
    else
      Sleep(1);
  }
  FReceiver->Pause();
  FPool.Trim();  // what a burst left in it
}

std::unique_ptr<TQXMoniRemoteServerQueueItem> TQXMoniRemoteServer::NewItem(TQXMoniRemoteServerClientThread& AThread,
                                                                            TQXMoniRemoteQueueEventKind AEvent) {
  // Pooled items come only through the connection's own thread (which holds its packet lock);
  // another thread (giving a slot away) makes a new one.
  std::unique_ptr<TQXMoniRemoteServerQueueItem> item = AThread.ThreadID() == GetCurrentThreadId()
                                                           ? FPool.Take(AThread.FSpare, *AThread.FBudget)
                                                           : std::make_unique<TQXMoniRemoteServerQueueItem>();
  item->FEvent = AEvent;
  item->FHost = AThread.ClientSocket().RemoteHost();
  item->FProcessID = AThread.GetProcessID();
  item->FMonitorID = AThread.GetMonitorID();
  return item;
}

void TQXMoniRemoteServer::DoExecute(TQXMoniRemoteServerClientThread& AThread) {
  std::lock_guard packet(AThread.FPacketLock);
  // Its slot was given to a newcomer: nothing more of it is taken.
  if (AThread.FEvicted) {
    AThread.ClientSocket().Close();
    return;
  }
  TTcpClient& socket = AThread.ClientSocket();
  try {
    int packets = 0;
    do {
      ReadPacket(AThread);
    } while (++packets < C_ReadBatch && socket.Connected() && WholePacketBuffered(socket));
  } catch (...) {
    // The packets before the failing one count.
    Flush(AThread);
    throw;
  }
  AThread.FLastPacket = GetTickCount64Ms();
  Flush(AThread);
}

void TQXMoniRemoteServer::ReadPacket(TQXMoniRemoteServerClientThread& AThread) {
  using K = TQXMoniRemoteQueueEventKind;
  std::unique_ptr<TQXMoniRemoteServerQueueItem> item = NewItem(AThread, K::ptNone);
  TQXMoniRemoteStream& stream = AThread.FStream;
  int32_t version;
  try {
    stream.Open(&AThread.ClientSocket(), TQXMoniRemoteStreamMode::omRead, GetReadTimeout());
    version = stream.ReadItem(*item);
    stream.Close();
  } catch (...) {
    stream.Close();
    throw;
  }
  TQXMoniRemoteAdapterList& objects = AThread.FAdapterList;
  switch (item->FEvent) {
    case K::ptConnectClient:
      AThread.FProcessID = item->FProcessID;
      AThread.FMonitorID = item->FMonitorID;
      AThread.FVersion = version;
      AThread.FIdentified = true;
      break;
    case K::ptDisConnectClient:
      for (int i = 0; i < objects.Count(); ++i) {
        std::unique_ptr<TQXMoniRemoteServerQueueItem> gone = NewItem(AThread, K::ptUnRegisterAdapter);
        gone->FHandle = objects.GetHandle(i);
        gone->FPath = objects.GetPath(i);
        gone->FTime = item->FTime;
        Post(AThread, std::move(gone), &AThread.FBatch);
      }
      objects.Clear();
      AThread.FIdentified = false;
      AThread.ClientSocket().Close();
      break;
    case K::ptRegisterAdapter: {
      // Bounded, so that one connection cannot fill the server's memory with registrations.
      const int i = objects.IndexOf(item->FHandle);
      const size_t chars = objects.PathChars() - (i >= 0 ? objects.GetPath(i).size() : 0) + item->FPath.size();
      const int most = GetMaxAdapters();
      if ((i < 0 && objects.Count() >= most) || chars > C_QX_Mon_MaxAdapterPathChars)
        throw EQXMoniException(Format(C_TooManyAdapters, {most, C_QX_Mon_MaxAdapterPathChars}));
      objects.AddAdapter(item->FPath, item->FHandle);
      break;
    }
    case K::ptUnRegisterAdapter:
      item->FPath = objects.FindByHandle(item->FHandle);
      objects.RemoveAdapter(item->FHandle);
      break;
    case K::ptNotify:
      if (item->FHandle != 0) item->FPath = objects.FindByHandle(item->FHandle);
      break;
    default: break;
  }
  // The connection's identity, as its connect packet gave it.
  item->FProcessID = AThread.GetProcessID();
  item->FMonitorID = AThread.GetMonitorID();
  item->FBytes = ItemBytes(*item);
  if ((item->FEvent == K::ptNotify || item->FEvent == K::ptUpdateAdapter) && !Admit(AThread, item->FBytes)) {
    AThread.FSpare.push_back(std::move(item));  // a dropped item is filled again, not freed
    return;
  }
  Post(AThread, std::move(item), &AThread.FBatch);
}

TQXMoniRemoteQueueItem* TQXMoniRemoteServer::PeekNext() {
  if (FInHandAt == FInHand.size()) {
    FInHand.clear();
    FInHandAt = 0;
    FQueue.TakeItems(FInHand, C_TakeBatch);
    for (size_t i = 0; i < C_PrefetchAhead && i < FInHand.size(); ++i) PrefetchWaiting(FInHand[i].get());
  }
  return FInHandAt < FInHand.size() ? FInHand[FInHandAt].get() : nullptr;
}

std::unique_ptr<TQXMoniRemoteQueueItem> TQXMoniRemoteServer::TakeNext() {
  if (!PeekNext()) return nullptr;
  std::unique_ptr<TQXMoniRemoteQueueItem> item = std::move(FInHand[FInHandAt++]);
  // The items come from the connections' cores: one a few places on is fetched while this one is
  // delivered (the next is too close to arrive in time behind a short handler).
  if (FInHandAt + C_PrefetchAhead < FInHand.size()) PrefetchWaiting(FInHand[FInHandAt + C_PrefetchAhead].get());
  // The hand is uncounted in one step (not one shared write an item), as its last item goes.
  if (FInHandAt == FInHand.size()) FQueue.Taken(static_cast<int>(FInHand.size()));
  if (item->ClassType() == TQXMoniRemoteServerQueueItem::StaticClass()) {
    auto& own = static_cast<TQXMoniRemoteServerQueueItem&>(*item);
    // Its budget lives while the item holds it: until the pool's next taker empties it, after
    // Uncount (which runs before the item goes back to the pool).
    if (TQXMoniRemoteServerBudget* budget = own.FBudget.get()) {
      if (FTakenBytes.empty() || FTakenBytes.back().first != budget)
        FTakenBytes.emplace_back(budget, own.FBytes);
      else
        FTakenBytes.back().second += own.FBytes;
      FTakenTotal += own.FBytes;
      // Much memory taken is uncounted before it is delivered, as a large item is: a connection
      // waiting under its bound must not wait for the handler too.
      if (FTakenTotal >= C_UncountBytes) Uncount();
    }
  }
  return item;
}

void TQXMoniRemoteServer::Uncount() {
  for (const auto& [budget, bytes] : FTakenBytes) budget->FQueuedBytes.fetch_sub(bytes, std::memory_order_relaxed);
  FTakenBytes.clear();
  if (FTakenTotal != 0) FQueuedBytes.fetch_sub(FTakenTotal, std::memory_order_relaxed);
  FTakenTotal = 0;
}

void TQXMoniRemoteServer::DeliverNext() {
  const TQXMoniRemoteQueueEventKinds synchronize = GetSynchronize();
  const TQXMoniRemoteQueueItem* next = PeekNext();
  if (next && !synchronize.Contains(next->FEvent)) {
    Deliver(TakeNext());
  } else if (next) {
    TThread::Synchronize(FReceiver.get(), [this, synchronize] {
      for (int i = 0; i < C_SyncBatch; ++i) {
        const TQXMoniRemoteQueueItem* item = PeekNext();
        if (!item || !synchronize.Contains(item->FEvent)) break;
        Deliver(TakeNext());
      }
    });
  }
  // The bytes of what was taken are uncounted and the delivered items go back to the connections
  // in bunches, and whenever nothing more waits.
  if (FDelivered.size() >= C_GiveBatch || FQueue.Count() == 0) {
    Uncount();
    FPool.Give(FDelivered);
  }
}

void TQXMoniRemoteServer::Deliver(std::unique_ptr<TQXMoniRemoteQueueItem> AItem) {
  if (!AItem) return;
  if (OnMessage) {
    // A failing handler loses its item, not the receiver.
    // Only the thread that set it compares it with itself.
    FDeliveringIn.store(GetCurrentThreadId(), std::memory_order_relaxed);
    try {
      OnMessage(this, AItem.get());
    } catch (...) {
      HandleApplicationException(*CaptureCurrentException());
    }
    FDeliveringIn.store(0, std::memory_order_relaxed);
  }
  // Kept (its budget with it) until its bytes are uncounted.
  FDelivered.push_back(std::move(AItem));
}

}  // namespace Quonix
