#include "uQXMoniRemoteServer.h"

#include <algorithm>
#include <cerrno>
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

}  // namespace

// ---------------------------------------------------------------------------------------------
// TQXMoniRemoteServerClientThread

TQXMoniRemoteServerClientThread::TQXMoniRemoteServerClientThread(TQXMoniRemoteServer& AServer,
                                                                 TTcpServer& ASocketServer,
                                                                 std::unique_ptr<TTcpClient> ASocket)
    : TTcpServerClientThread(ASocketServer, std::move(ASocket)), FServer(AServer) {}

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
}

void TQXMoniRemoteServerClientThread::PostLostConnection() {
  if (!std::exchange(FIdentified, false)) return;
  FServer.FQueue.PostItem(FServer.NewItem(*this, TQXMoniRemoteQueueEventKind::ptDisConnectClient));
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
}

std::unique_ptr<TQXMoniRemoteServerQueueItem> TQXMoniRemoteServer::NewItem(TQXMoniRemoteServerClientThread& AThread,
                                                                            TQXMoniRemoteQueueEventKind AEvent) {
  auto item = std::make_unique<TQXMoniRemoteServerQueueItem>();
  item->FEvent = AEvent;
  item->FHost = AThread.ClientSocket().RemoteHost();
  item->FProcessID = AThread.GetProcessID();
  item->FMonitorID = AThread.GetMonitorID();
  return item;
}

void TQXMoniRemoteServer::DoExecute(TQXMoniRemoteServerClientThread& AThread) {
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
        FQueue.PostItem(std::move(gone));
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
  FQueue.PostItem(std::move(item));
}

void TQXMoniRemoteServer::DeliverNext() {
  const TQXMoniRemoteQueueEventKinds synchronize = GetSynchronize();
  if (!synchronize.Contains(FQueue.GetNextEvent())) {
    Deliver(FQueue.GetItem());
    return;
  }
  TThread::Synchronize(FReceiver.get(), [this, synchronize] {
    for (int i = 0; i < C_SyncBatch && synchronize.Contains(FQueue.GetNextEvent()); ++i) Deliver(FQueue.GetItem());
  });
}

void TQXMoniRemoteServer::Deliver(std::unique_ptr<TQXMoniRemoteQueueItem> AItem) {
  if (!AItem || !OnMessage) return;
  // A failing handler loses its item, not the receiver.
  FDeliveringIn = GetCurrentThreadId();
  try {
    OnMessage(this, AItem.get());
  } catch (...) {
    HandleApplicationException(*CaptureCurrentException());
  }
  FDeliveringIn = 0;
}

}  // namespace Quonix
