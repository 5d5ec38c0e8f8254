#include "uQXMoniRemoteClient.h"

#include <algorithm>
#include <cerrno>
#include <type_traits>
#include <vector>

#include "RtlClock.h"
#include "RtlFiles.h"
#include "RtlNumber.h"
#include "RtlOS.h"
#include "uQXStanDef.h"

namespace Quonix {

namespace {

using K = TQXMoniRemoteQueueEventKind;

TQXFactory* GRemoteClientFactory = nullptr;

// The live clients, which the end of the unit switches off. The lock needs no destructor, so it
// still works while static objects die at process end; the list is made and freed by the unit's
// start-up. Clients may be made (and ask OperationAllowed) only while GUnitActive is set.
static_assert(std::is_trivially_destructible_v<std::mutex>);
std::mutex GLiveClientsLock;
std::vector<TQXMoniRemoteClient*>* GLiveClients = nullptr;
std::atomic<bool> GUnitActive{false};
std::atomic<uint32_t> GLastMonitorID{0};

// ---------------------------------------------------------------------------------------------
// What a packet may carry

// Room kept for everything in a packet besides its texts: the fixed fields, the element codes
// and counts of the argument block.
constexpr size_t C_PacketReserve = 64 * 1024;
// Worst case on the wire per UTF-16 unit: 3 bytes of UTF-8 (a surrogate pair: 4 for 2 units).
constexpr size_t C_WireBytesPerChar = 3;
// Room for the mark after a cut text.
constexpr size_t C_CutMarkRoom = 48;
// What a non-text argument takes at most on the wire: the code and 10 bytes.
constexpr size_t C_ScalarBytes = 11;
// The sender sends the packets that wait in batches of about this size.
constexpr size_t C_SendBatchBytes = 64 * 1024;

// The texts of one packet share the packet's limit: each may be as long as C_QX_MoniRemoteMaxText
// and as what is left of the packet allows. Every text passes the masking of secrets first.
class TPacketBudget {
 public:
  // False when the text can go out as it is; otherwise AOut holds the masked or cut text.
  bool Prepare(StringView AText, String& AOut) {
    bool changed = false;
    if (QXMoniMayHoldSecret(AText)) {
      AOut = QXMaskSecrets(AText);
      AText = AOut;
      changed = true;
    }
    const size_t limit = std::min(C_QX_MoniRemoteMaxText, FLeft / C_WireBytesPerChar);
    if (AText.size() > limit) {
      size_t keep = limit > C_CutMarkRoom ? limit - C_CutMarkRoom : 0;
      // Never between the two halves of a surrogate pair.
      if (keep > 0 && AText[keep - 1] >= 0xD800 && AText[keep - 1] <= 0xDBFF) --keep;
      String cut(AText.substr(0, keep));
      cut += u"... [cut: " + IntToStr(static_cast<int64_t>(AText.size() - keep)) + u" more characters]";
      AOut = std::move(cut);
      changed = true;
    }
    Spend((changed ? AOut.size() : AText.size()) * C_WireBytesPerChar + sizeof(int32_t) + 1);
    return changed;
  }
  // The text as it may go out.
  String Fit(const String& AText) {
    String out;
    return Prepare(AText, out) ? out : AText;
  }
  void Spend(size_t ABytes) { FLeft = ABytes < FLeft ? FLeft - ABytes : 0; }

 private:
  size_t FLeft = C_QX_Mon_MaxPacketSize - C_PacketReserve;
};

// An argument block that would still overflow the packet (values the block writer turns into
// long texts itself: arrays, custom variants) is left out, and the message says so.
void LimitArgs(TQXMoniRemoteQueueItem& AItem) {
  const auto args = static_cast<size_t>(AItem.FArgs.GetSize());
  if (args + (AItem.FMessage.size() + AItem.FPath.size()) * C_WireBytesPerChar + C_PacketReserve <=
      C_QX_Mon_MaxPacketSize)
    return;
  AItem.FArgs.Clear();
  AItem.FMessage += u" [arguments left out: too large to send]";
}

// The dotted path of a traced object: its name and its parents' names, outermost first.
String AdapterPath(IQXMoniAdapter* AAdapter) {
  // A cast, not QueryInterface: objects register from their constructors, where a reference
  // taken and given back would free them.
  IQXStanObject* obj = dynamic_cast<IQXStanObject*>(AAdapter);
  std::vector<String> names;
  IPtr<IQXStanObject> parent;
  for (int depth = 0; obj && depth < 64; ++depth) {
    names.push_back(obj->GetName());
    parent = obj->GetParent();
    obj = parent.Get();
  }
  String path;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (!path.empty()) path += u'.';
    path += *it;
  }
  return path;
}

// The handle of a sender that is a registered traced object, else 0.
uint32_t SenderHandle(TObject* ASender) {
  // As GetObjectNames: the reference count of the sender is left alone.
  auto* adapter = dynamic_cast<TInterfacedObject*>(ASender) ? dynamic_cast<IQXMoniAdapter*>(ASender) : nullptr;
  return adapter ? adapter->GetHandle() : 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TQXMoniRemoteClientAdapterList

uint32_t TQXMoniRemoteClientAdapterList::Register(const String& APath, bool& AIsNew) {
  std::lock_guard g(FLock);
  uint32_t handle = FindByPath(APath);
  AIsNew = handle == 0;
  if (AIsNew) {
    handle = ++FNextHandle;
    AddAdapter(APath, handle);
  }
  ++FUseCount[handle];
  return handle;
}

bool TQXMoniRemoteClientAdapterList::Unregister(uint32_t AHandle) {
  std::lock_guard g(FLock);
  const auto it = FUseCount.find(AHandle);
  if (it == FUseCount.end()) return false;
  if (--it->second > 0) return false;
  FUseCount.erase(it);
  RemoveAdapter(AHandle);
  return true;
}

void TQXMoniRemoteClientAdapterList::ClearAll() {
  std::lock_guard g(FLock);
  FUseCount.clear();
  Clear();
}

// ---------------------------------------------------------------------------------------------
// TQXMoniRemoteSender

TQXMoniRemoteSender::TQXMoniRemoteSender(TQXMoniRemoteClient& AClient) : FClient(AClient) {
  // Best effort: above normal needs a privilege the process may not have.
  SetPriority(TThreadPriority::tpHighest);
}

TQXMoniRemoteSender::~TQXMoniRemoteSender() { AbortProcessing(); }

TQXMoniRemoteQueue* TQXMoniRemoteSender::GetQueue() { return &FClient.FQueue; }

String TQXMoniRemoteSender::GetHost() const {
  std::lock_guard g(FSettingsLock);
  return FHost;
}

void TQXMoniRemoteSender::SetHost(const String& AValue) {
  std::lock_guard g(FSettingsLock);
  FHost = AValue;
}

bool TQXMoniRemoteSender::Connect() {
  const String host = GetHost();
  const int port = GetPort();
  const auto timeout = static_cast<uint32_t>(std::max(GetTimeout(), 0));
  // An absent monitor costs no error, only the probe.
  if (!TcpProbe(host, port, timeout)) return false;
  auto socket = std::make_unique<TTcpClient>();
  socket->SetHost(host);
  socket->SetPort(port);
  socket->Open(timeout);
  std::lock_guard g(FWriteLock);
  FTCPClient = std::move(socket);
  FSession.fetch_add(1, std::memory_order_acq_rel);
  FConnected.store(true, std::memory_order_release);
  return true;
}

std::unique_lock<std::mutex> TQXMoniRemoteSender::LockWrite() {
  // Polled rather than a timed lock: the switching thread waits here only while the sender
  // finishes a write, and the thread sanitizer follows plain locks.
  std::unique_lock g(FWriteLock, std::defer_lock);
  const uint64_t deadline = GetTickCount64Ms() + static_cast<uint64_t>(std::max(GetTimeout(), 0));
  while (!g.try_lock()) {
    if (GetTickCount64Ms() >= deadline) {
      // A packet has been on its way for longer than the time-out: the monitor stopped reading.
      // Shutting the socket down ends the blocked send; the sender then finds the connection
      // lost. FTCPClient changes only under the client's switching lock, which this thread holds.
      if (FTCPClient) FTCPClient->Shutdown();
      g.lock();
      break;
    }
    Sleep(1);
  }
  return g;
}

void TQXMoniRemoteSender::Write(const TQXMoniRemoteQueueItem& AItem) {
  // A stream of its own per packet: one that fails half-way is dropped, never sent in part.
  TQXMoniRemoteStream stream;
  stream.Open(FTCPClient.get(), TQXMoniRemoteStreamMode::omWrite);
  stream.WriteItem(AItem);
  stream.Close();
}

void TQXMoniRemoteSender::SendNow(const TQXMoniRemoteQueueItem& AItem) {
  auto g = LockWrite();
  if (!FTCPClient || !GetConnected()) RaiseSocketError(ENOTCONN, "send");
  try {
    Write(AItem);
  } catch (const ESocketError&) {
    FConnected.store(false, std::memory_order_release);
    throw;
  }
}

void TQXMoniRemoteSender::Drain() {
  const uint64_t deadline = GetTickCount64Ms() + static_cast<uint64_t>(std::max(GetTimeout(), 0));
  while (GetConnected() && !Paused() && (FClient.FQueue.Count() > 0 || Processing())) {
    if (GetTickCount64Ms() >= deadline) {
      // FTCPClient changes only under the client's switching lock, which this thread holds.
      if (FTCPClient) FTCPClient->Shutdown();
      return;
    }
    Sleep(1);
  }
}

void TQXMoniRemoteSender::Disconnect(const TQXMoniRemoteQueueItem* ALastPacket) {
  std::unique_ptr<TTcpClient> socket;
  {
    auto g = LockWrite();
    if (ALastPacket && FTCPClient && GetConnected()) {
      try {
        // A monitor that stopped reading does not hold the switch for longer than Timeout.
        FTCPClient->SetSendTimeout(static_cast<uint32_t>(std::max(GetTimeout(), 1)));
        Write(*ALastPacket);
      } catch (const Exception&) {
        // The monitor is gone already; there is nobody left to tell.
      }
    }
    FConnected.store(false, std::memory_order_release);
    socket = std::move(FTCPClient);
  }
  // Closed outside the lock; nobody else sees the socket any more.
}

void TQXMoniRemoteSender::DoAction() {
  // What waits goes out together, up to C_SendBatchBytes: one send for many small packets.
  TBytes batch;
  while (batch.size() < C_SendBatchBytes) {
    std::unique_ptr<TQXMoniRemoteQueueItem> item = FClient.FQueue.GetItem();
    if (!item) break;
    try {
      TQXMoniRemoteStream stream;
      stream.Open(nullptr, TQXMoniRemoteStreamMode::omWrite);
      stream.WriteItem(*item);
      const TBytes packet = stream.GetPacket();
      batch.insert(batch.end(), packet.begin(), packet.end());
    } catch (const EQXMoniException&) {
      // The item cannot be framed (the client keeps packets below the limit): it is dropped.
    }
  }
  if (batch.empty()) return;
  bool lost = false;
  uint32_t session;
  {
    std::lock_guard g(FWriteLock);
    if (!FTCPClient || !GetConnected()) return;  // dropped: tracing is going off
    session = GetSession();
    try {
      FTCPClient->SendAll(batch.data(), batch.size());
    } catch (const ESocketError&) {
      lost = true;
      FConnected.store(false, std::memory_order_release);
    }
  }
  if (lost) ConnectionLost(session);
}

void TQXMoniRemoteSender::DoIdle() {
  bool lost = false;
  uint32_t session;
  {
    std::unique_lock g(FWriteLock, std::try_to_lock);
    if (!g || !FTCPClient || !GetConnected()) return;
    session = GetSession();
    try {
      // The monitor sends nothing: readable means closed or reset; anything else is dropped.
      while (!lost && FTCPClient->WaitForData(0)) {
        uint8_t buffer[256];
        const size_t n = FTCPClient->BytesAvailable();
        if (n == 0 || !FTCPClient->ReceiveExact(buffer, std::min(n, sizeof buffer))) lost = true;
      }
    } catch (const ESocketError&) {
      lost = true;
    }
    if (lost) FConnected.store(false, std::memory_order_release);
  }
  if (lost) ConnectionLost(session);
}

void TQXMoniRemoteSender::ConnectionLost(uint32_t ASession) { FClient.MonitorGone(ASession); }

// ---------------------------------------------------------------------------------------------
// TQXMoniRemoteClient

TQXMoniRemoteClient::TQXMoniRemoteClient()
    : FSender(std::make_unique<TQXMoniRemoteSender>(*this)),
      FProcessID(GetCurrentProcessId()),
      FMonitorID(++GLastMonitorID) {
  FQueue.SetThread(FSender.get());
}

void TQXMoniRemoteClient::Initialize() {
  TQXMoniClientBase::Initialize();
  std::lock_guard g(GLiveClientsLock);
  if (GLiveClients) GLiveClients->push_back(this);
}

TQXMoniRemoteClient::~TQXMoniRemoteClient() {
  {
    std::lock_guard g(GLiveClientsLock);
    if (GLiveClients) std::erase(*GLiveClients, this);
  }
  try {
    Shutdown();
  } catch (...) {
  }
  FSender.reset();
  FQueue.Clear();
}

void TQXMoniRemoteClient::Shutdown() {
  FDestroying.store(true);
  SetTracing(false);
}

bool TQXMoniRemoteClient::OperationAllowed() { return GUnitActive.load(std::memory_order_acquire); }

std::unique_ptr<TQXMoniRemoteQueueItem> TQXMoniRemoteClient::NewItem(TQXMoniRemoteQueueEventKind AEvent,
                                                                     uint32_t AHandle) {
  auto item = std::make_unique<TQXMoniRemoteQueueItem>();
  item->FProcessID = FProcessID;
  item->FMonitorID = FMonitorID;
  item->FEvent = AEvent;
  item->FHandle = AHandle;
  item->FTime = static_cast<uint32_t>(GetTickCount64Ms());
  return item;
}

bool TQXMoniRemoteClient::DoTracingChanged() {
  if (GetTracing()) return StartTracing();
  StopTracing();
  return true;
}

bool TQXMoniRemoteClient::StartTracing() {
  FDisconnecting.store(false);
  FQueue.Clear();
  if (!FSender->Connect()) {
    FSender->Pause();
    ReportTracingFailure(u"No monitor listens at " + GetHost() + u":" + IntToStr(GetPort()));
    return false;
  }
  // Sent before the sender runs, so it is the first packet of the connection.
  std::unique_ptr<TQXMoniRemoteQueueItem> item = NewItem(K::ptConnectClient);
  item->FMessage = GetProgramPath() + u";" + GetName();
  FSender->SendNow(*item);
  FSender->Resume();
  return true;
}

void TQXMoniRemoteClient::StopTracing() {
  FStopping.store(true);
  struct TStopped {
    std::atomic<bool>& Flag;
    ~TStopped() { Flag.store(false); }
  } stopped{FStopping};
  // What the application traced before the switch reaches the monitor, unless the monitor went
  // away (then this may be the sender's own thread, and nobody reads).
  if (!FDisconnecting.load() && FSender->ThreadID() != GetCurrentThreadId()) FSender->Drain();
  // The sender holds still from its next item on; what was posted since is dropped.
  FSender->Pause();
  FQueue.Clear();
  FAdapterList.ClearAll();
  // The disconnect packet is the last: nothing queued goes after it.
  const std::unique_ptr<TQXMoniRemoteQueueItem> bye = NewItem(K::ptDisConnectClient);
  FSender->Disconnect(FDisconnecting.load() ? nullptr : bye.get());
  // Items a tracing thread posted while the switch ran belong to no connection.
  FQueue.Clear();
}

void TQXMoniRemoteClient::MonitorGone(uint32_t ASession) {
  // Only while tracing still runs on the session that was lost.
  const auto stillWanted = [&] {
    if (!GetTracing() || FStopping.load() || FSender->GetSession() != ASession) return false;
    FDisconnecting.store(true);
    return true;
  };
  // A thread that is switching right now may be waiting for this one (the sender): it is left to
  // finish, and then asked again.
  while (stillWanted()) {
    if (TrySetTracingOff(stillWanted)) return;
    Sleep(1);
  }
}

void TQXMoniRemoteClient::Notify(TQXMoniEventKind AKind, TQXMoniEventStep AStep, TObject* ASender,
                                 const String& AMsg, TVarRecList AArgs) {
  if (!GetTracing() || !GetEventKinds().Contains(AKind)) return;
  std::unique_ptr<TQXMoniRemoteQueueItem> item = NewItem(K::ptNotify, SenderHandle(ASender));
  item->FKind = AKind;
  item->FStep = AStep;
  TPacketBudget budget;
  item->FMessage = budget.Fit(AMsg);

  // The arguments as they may go out: a copy whose texts point into `texts` where a value is
  // masked or cut (reserved up front, so the pointers stay valid).
  std::vector<VarRec> args(AArgs.begin(), AArgs.end());
  std::vector<String> texts;
  texts.reserve(args.size());
  String scratch;
  StringView text;
  for (size_t i = 0; i < args.size(); ++i) {
    const bool isValue = i % 2 == 1;
    if (isValue && QXMoniArgText(args[i - 1], scratch, text) && QXMoniIsSecretName(text)) {
      texts.emplace_back(C_QX_MoniMasked);
      args[i] = VarRec(texts.back());
      budget.Spend(C_ScalarBytes);
      continue;
    }
    if (!QXMoniArgText(args[i], scratch, text)) {
      budget.Spend(C_ScalarBytes);
      continue;
    }
    String out;
    if (budget.Prepare(text, out)) {
      texts.push_back(std::move(out));
      args[i] = VarRec(texts.back());
    }
  }
  item->SetArgs(args.data(), args.size());
  LimitArgs(*item);
  String message = HasOutputHandler() ? item->FMessage : String();
  FQueue.PostItem(std::move(item));
  if (HasOutputHandler()) {
    String className, objName;
    GetObjectNames(ASender, className, objName);
    HandleOutput(className, objName, message);
  }
}

uint32_t TQXMoniRemoteClient::RegisterAdapter(IQXMoniAdapter* AAdapter) {
  if (!GetTracing() || !AAdapter) return 0;
  const String path = TPacketBudget().Fit(AdapterPath(AAdapter));
  bool isNew = false;
  const uint32_t handle = FAdapterList.Register(path, isNew);
  if (isNew) {
    std::unique_ptr<TQXMoniRemoteQueueItem> item = NewItem(K::ptRegisterAdapter, handle);
    item->FPath = path;
    FQueue.PostItem(std::move(item));
  }
  return handle;
}

void TQXMoniRemoteClient::UnregisterAdapter(IQXMoniAdapter* AAdapter) {
  if (!GetTracing() || !AAdapter) return;
  const uint32_t handle = AAdapter->GetHandle();
  if (handle != 0 && FAdapterList.Unregister(handle)) FQueue.PostItem(NewItem(K::ptUnRegisterAdapter, handle));
}

void TQXMoniRemoteClient::AdapterChanged(IQXMoniAdapter* AAdapter) {
  if (!GetTracing() || !AAdapter) return;
  const uint32_t handle = AAdapter->GetHandle();
  if (handle == 0) return;
  const int count = std::max(AAdapter->GetItemCount(), 0);
  Variant triples = VarArrayCreate({0, 3 * count - 1}, varVariant);
  auto* v = static_cast<Variant*>(VarArrayLock(triples));
  TPacketBudget budget;
  String name, out;
  Variant value;
  for (int i = 0; i < count; ++i) {
    auto kind = TQXMoniAdapterItemKind::ikStat;
    value = Variant();
    AAdapter->GetItem(i, name, value, kind);
    v[3 * i] = budget.Fit(name);
    if (QXMoniIsSecretName(name)) {
      v[3 * i + 1] = String(C_QX_MoniMasked);
    } else if (value.VarType() == varUString || value.VarType() == varOleStr || value.VarType() == varString) {
      const String textValue = VarToStr(value);
      v[3 * i + 1] = budget.Prepare(textValue, out) ? Variant(out) : value;
    } else {
      budget.Spend(C_ScalarBytes);
      v[3 * i + 1] = value;
    }
    v[3 * i + 2] = static_cast<uint8_t>(kind);
  }
  VarArrayUnlock(triples);
  std::unique_ptr<TQXMoniRemoteQueueItem> item = NewItem(K::ptUpdateAdapter, handle);
  item->SetArgs(triples);
  LimitArgs(*item);
  FQueue.PostItem(std::move(item));
}

// ---------------------------------------------------------------------------------------------
// TQXMoniRemoteClientLink

const TPropTable& TQXMoniRemoteClientLink::StaticPropTable() {
  using T = TQXMoniRemoteClientLink;
  static const TPropTable table = [] {
    TPropTable t(&TQXMoniClientLinkBase::StaticPropTable());
    TPropTableBuilder<T>(t)
        .Prop(u"Host", &T::GetHost, &T::SetHost)
        .Stored(&T::IsHostStored)
        .Prop(u"Port", &T::GetPort, &T::SetPort)
        .Default(C_QX_Mon_DefaultPort)
        .Prop(u"Timeout", &T::GetTimeout, &T::SetTimeout)
        .Default(C_QX_MoniRemoteDefaultTimeout);
    return t;
  }();
  return table;
}

TQXMoniRemoteClientLink::TQXMoniRemoteClientLink(TComponent* AOwner) : TQXMoniClientLinkBase(AOwner) {
  InitClient();
  FRClient = IPtr<IQXMoniRemoteClient>::Query(Client());
  FRClient->SetHost(C_QX_MoniRemoteDefaultHost);
  FRClient->SetPort(C_QX_Mon_DefaultPort);
  FRClient->SetTimeout(C_QX_MoniRemoteDefaultTimeout);
}

IPtr<IQXMoniClient> TQXMoniRemoteClientLink::GetMoniClient() {
  IPtr<IQXMoniRemoteClient> client;
  QXCreateInterface(client);
  return client;
}

bool TQXMoniRemoteClientLink::IsHostStored() const {
  const String host = GetHost();
  return host != C_QX_MoniRemoteDefaultHost && !SameText(host, u"localhost");
}

// ---------------------------------------------------------------------------------------------
// Start-up

void QXMoniRemoteClientInitialize() {
  {
    std::lock_guard g(GLiveClientsLock);
    GLiveClients = new std::vector<TQXMoniRemoteClient*>;
  }
  GUnitActive.store(true, std::memory_order_release);
  GRemoteClientFactory = new TQXSingletonFactory(TQXMoniRemoteClient::StaticClass(), IQXMoniRemoteClient::IID);
}

void QXMoniRemoteClientFinalize() {
  {
    std::lock_guard g(GLiveClientsLock);
    for (TQXMoniRemoteClient* client : *GLiveClients) {
      try {
        client->Shutdown();
      } catch (...) {
      }
    }
    GUnitActive.store(false, std::memory_order_release);
    delete std::exchange(GLiveClients, nullptr);
  }
  QXReleaseFactory(GRemoteClientFactory);
}

}  // namespace Quonix
