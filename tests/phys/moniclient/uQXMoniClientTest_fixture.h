// Test helpers of the remote monitor client: the protocol's server on a free loopback port that
// records what it receives, a raw listener that takes connections and reads slowly (or not at
// all), and a traced object with a name, a parent and items.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "../moniremote/uQXMoniRemoteTest_fixture.h"
#include "uQXMoniRemoteClient.h"
#include "uQXMoniRemoteServer.h"

namespace QuonixTest {

using namespace Quonix;
using K = TQXMoniRemoteQueueEventKind;

// One item as the server delivered it (the server's item dies after delivery).
struct TReceived {
  K Event = K::ptNone;
  uint32_t ProcessID = 0, MonitorID = 0, Handle = 0, Time = 0;
  TQXMoniEventKind Kind = TQXMoniEventKind::ekLiveCycle;
  TQXMoniEventStep Step = TQXMoniEventStep::esStart;
  String Message, Path;
  Variant Args;

  // Every text the item carries: message, path and each argument's text form.
  String AllText() const {
    String text = Message + u"|" + Path;
    if (VarIsArray(Args))
      for (int i = VarArrayLowBound(Args, 1); i <= VarArrayHighBound(Args, 1); ++i)
        text += u"|" + VarToStr(VarArrayGet(Args, i));
    return text;
  }
};

// The monitor program's end of the protocol on an ephemeral loopback port, recording every item.
class TTestMonitor {
 public:
  TTestMonitor() {
    FServer.SetPort(0);
    FServer.OnMessage = [this](TQXMoniRemoteServer*, TQXMoniRemoteQueueItem* AItem) {
      TReceived r;
      r.Event = AItem->FEvent;
      r.ProcessID = AItem->FProcessID;
      r.MonitorID = AItem->FMonitorID;
      r.Handle = AItem->FHandle;
      r.Time = AItem->FTime;
      r.Kind = AItem->FKind;
      r.Step = AItem->FStep;
      r.Message = AItem->FMessage;
      r.Path = AItem->FPath;
      r.Args = AItem->GetArgs();
      std::lock_guard g(FLock);
      FItems.push_back(std::move(r));
    };
    Start();
  }
  ~TTestMonitor() { FServer.SetTracing(false); }

  void Start() {
    FServer.SetPort(0);
    FServer.SetTracing(true);
  }
  void Stop() { FServer.SetTracing(false); }
  int Port() const { return FServer.BoundPort(); }

  std::vector<TReceived> Items() {
    std::lock_guard g(FLock);
    return FItems;
  }
  std::vector<K> Events() {
    std::vector<K> events;
    for (const TReceived& r : Items()) events.push_back(r.Event);
    return events;
  }
  // Waits until an item of this kind arrived (ACount of them); false after five seconds.
  bool WaitFor(K AEvent, size_t ACount = 1) {
    return WaitUntil([&] {
      const std::vector<K> e = Events();
      return static_cast<size_t>(std::count(e.begin(), e.end(), AEvent)) >= ACount;
    });
  }
  // The notify items with this message.
  std::vector<TReceived> Notifies(const String& AMessage) {
    std::vector<TReceived> found;
    for (const TReceived& r : Items())
      if (r.Event == K::ptNotify && r.Message == AMessage) found.push_back(r);
    return found;
  }

 private:
  TQXMoniRemoteServer FServer;
  std::mutex FLock;
  std::vector<TReceived> FItems;
};

// A listener on a free loopback port that accepts every connection and reads what arrives,
// ReadDelayMs between reads of at most ReadChunk bytes (a slow monitor), or not at all while
// Reading is off. What it read per connection is kept.
class TRawListener {
 public:
  std::atomic<bool> Reading{true};
  std::atomic<int> ReadDelayMs{0};
  size_t ReadChunk = 64 * 1024;

  TRawListener() {
    FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(FListen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(FListen, reinterpret_cast<sockaddr*>(&addr), &len);
    FPort = ntohs(addr.sin_port);
    // A small window, so that a listener that does not read holds its peer back soon.
    int window = 4096;
    ::setsockopt(FListen, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
    ::listen(FListen, 16);
    FAccept = std::thread([this] { AcceptLoop(); });
  }
  ~TRawListener() {
    FStop = true;
    ::shutdown(FListen, SHUT_RDWR);
    FAccept.join();
    for (std::thread& t : FReaders) t.join();
    ::close(FListen);
  }
  int Port() const { return FPort; }
  // The bytes of every connection that sent any (the probe sends none).
  std::vector<TBytes> Received() {
    std::lock_guard g(FLock);
    std::vector<TBytes> r;
    for (const TBytes& b : FBytes)
      if (!b.empty()) r.push_back(b);
    return r;
  }

 private:
  void AcceptLoop() {
    while (!FStop) {
      const int h = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
      if (h < 0) return;
      size_t index;
      {
        std::lock_guard g(FLock);
        index = FBytes.size();
        FBytes.emplace_back();
      }
      FReaders.emplace_back([this, h, index] { ReadLoop(h, index); });
    }
  }
  void ReadLoop(int AHandle, size_t AIndex) {
    std::vector<uint8_t> buffer(ReadChunk);
    timeval tv{0, 20000};
    ::setsockopt(AHandle, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    while (!FStop) {
      if (!Reading) {
        Sleep(5);
        continue;
      }
      const ssize_t n = ::recv(AHandle, buffer.data(), buffer.size(), 0);
      if (n == 0) break;
      if (n > 0) {
        std::lock_guard g(FLock);
        FBytes[AIndex].insert(FBytes[AIndex].end(), buffer.begin(), buffer.begin() + n);
      }
      if (ReadDelayMs > 0) Sleep(static_cast<uint32_t>(ReadDelayMs.load()));
    }
    ::close(AHandle);
  }

  int FListen = -1;
  int FPort = 0;
  std::atomic<bool> FStop{false};
  std::thread FAccept;
  std::vector<std::thread> FReaders;  // joined by the destructor
  std::mutex FLock;
  std::vector<TBytes> FBytes;  // under FLock
};

// The packets of a byte stream as items, in order.
inline std::vector<TQXMoniRemoteQueueItem*> SplitPackets(const TBytes& ABytes,
                                                         std::vector<std::unique_ptr<TQXMoniRemoteQueueItem>>& AKeep) {
  std::vector<TQXMoniRemoteQueueItem*> items;
  size_t pos = 0;
  while (pos + 4 <= ABytes.size()) {
    uint32_t n;
    std::memcpy(&n, ABytes.data() + pos, 4);
    if (pos + 4 + n > ABytes.size()) break;
    AKeep.push_back(std::make_unique<TQXMoniRemoteQueueItem>());
    ReadPacket(TBytes(ABytes.begin() + static_cast<ptrdiff_t>(pos), ABytes.begin() + static_cast<ptrdiff_t>(pos + 4 + n)),
               *AKeep.back());
    items.push_back(AKeep.back().get());
    pos += 4 + n;
  }
  return items;
}

// A traced object: a name, an optional parent, items, and the handle its client gave it.
class TTracedObject : public TInterfacedObject, public IQXMoniAdapter, public IQXStanObject {
  QX_CLASS(TTracedObject, TInterfacedObject)
  QX_INTERFACES(TInterfacedObject, IQXMoniAdapter, IQXStanObject)
 public:
  struct TItem {
    String Name;
    Variant Value;
    TQXMoniAdapterItemKind Kind;
  };
  TTracedObject(String AName, IQXStanObject* AParent = nullptr) : FName(std::move(AName)), FParent(AParent) {}

  uint32_t Handle = 0;
  std::vector<TItem> Items;

  // IQXMoniAdapter
  uint32_t GetHandle() override { return Handle; }
  int GetItemCount() override { return static_cast<int>(Items.size()); }
  TQXMoniAdapterItemKinds GetSupportItems() override { return {}; }
  void GetItem(int AIndex, String& AName, Variant& AValue, TQXMoniAdapterItemKind& AKind) override {
    const TItem& item = Items.at(static_cast<size_t>(AIndex));
    AName = item.Name;
    AValue = item.Value;
    AKind = item.Kind;
  }
  // IQXStanObject
  String GetName() override { return FName; }
  IPtr<IQXStanObject> GetParent() override { return FParent; }
  void BeforeReuse() override {}
  void AfterReuse() override {}
  void SetOwner(TObject*, const String&) override {}

 private:
  String FName;
  IPtr<IQXStanObject> FParent;
};

// A new remote client (not the process's singleton) aimed at a port, with a short time-out.
inline IPtr<IQXMoniRemoteClient> NewRemoteClient(int APort, const String& AName = u"App") {
  IPtr<IQXMoniRemoteClient> client(static_cast<IQXMoniRemoteClient*>(TQXObject::CreateInstance<TQXMoniRemoteClient>()));
  client->SetPort(APort);
  client->SetTimeout(1000);
  client->SetName(AName);
  return client;
}

inline TQXMoniRemoteClient* AsRemote(const IPtr<IQXMoniRemoteClient>& AClient) {
  return dynamic_cast<TQXMoniRemoteClient*>(AClient.Get());
}

// Switches tracing off once the sender has written everything queued (switching off drops what
// still waits).
inline void StopWhenSent(const IPtr<IQXMoniRemoteClient>& AClient) {
  TQXMoniRemoteClient* client = AsRemote(AClient);
  EXPECT_TRUE(WaitUntil([&] { return client->GetQueue().Count() == 0 && !client->GetSender().Processing(); }));
  AClient->SetTracing(false);
}

// A loopback port where nobody listens (just given back by the system).
inline int FreePort() {
  const int h = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(h, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(h, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(h);
  return ntohs(addr.sin_port);
}

}  // namespace QuonixTest
