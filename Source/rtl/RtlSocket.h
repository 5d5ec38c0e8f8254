// TCP sockets over the POSIX socket calls: a blocking client with a bounded connect, a server that
// serves each accepted connection in a thread of its own, and a connection probe.
//
// Errors raise ESocketError with the errno value; an address already in use raises
// ESocketAddressInUse so that a program can ask for another port. A peer that resets the
// connection shows as ESocketError with ECONNRESET.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "RtlThread.h"

namespace Quonix {

class ESocketError : public EOSError {
  QX_CLASS(ESocketError, EOSError)
 public:
  ESocketError() = default;
  ESocketError(const String& msg, int errorCode) : EOSError(msg, errorCode) {}
  std::unique_ptr<Exception> Clone() const override { return std::make_unique<ESocketError>(*this); }
  [[noreturn]] void Raise() const override { throw *this; }
};

class ESocketAddressInUse : public ESocketError {
  QX_CLASS(ESocketAddressInUse, ESocketError)
 public:
  using ESocketError::ESocketError;
  std::unique_ptr<Exception> Clone() const override { return std::make_unique<ESocketAddressInUse>(*this); }
  [[noreturn]] void Raise() const override { throw *this; }
};

// Raises ESocketError (ESocketAddressInUse for EADDRINUSE) for an errno value and the call that
// failed.
[[noreturn]] void RaiseSocketError(int errorCode, const char* api);

class TTcpClient;
using TSocketNotifyEvent = std::function<void(TTcpClient* sender)>;

// One TCP connection in blocking mode. Either opened to Host:Port (IPv4), or made by a server
// around an accepted connection.
//
// Threads: one thread sends and receives; Shutdown may come from any thread (it wakes a thread
// blocked in a receive, which then sees the end of the connection). Small writes go out at once
// (TCP_NODELAY): the protocols on top write whole packets.
class TTcpClient {
 public:
  TTcpClient() = default;
  // Takes over an accepted connection's descriptor.
  TTcpClient(int handle, String remoteHost);
  ~TTcpClient();
  TTcpClient(const TTcpClient&) = delete;
  TTcpClient& operator=(const TTcpClient&) = delete;

  const String& GetHost() const { return FHost; }
  void SetHost(const String& v) { FHost = v; }
  int GetPort() const { return FPort; }
  void SetPort(int v) { FPort = v; }

  // Connects to the first IPv4 address of Host within `timeoutMs` (a non-blocking connect
  // watched with poll; the name lookup itself is not bounded). A refused, unreachable or timed
  // out connect raises ESocketError (ETIMEDOUT for the time-out).
  void Open(uint32_t timeoutMs);
  // Closes the connection; OnDisconnect is not called.
  void Close();
  // Shuts both directions down without closing the descriptor: a receive blocked in another
  // thread returns as at the peer's end.
  void Shutdown();
  bool Connected() const { return FHandle.load(std::memory_order_acquire) >= 0; }
  // The peer's address as text ("127.0.0.1"); empty while not connected.
  const String& RemoteHost() const { return FRemoteHost; }

  // Sends all bytes (MSG_NOSIGNAL: a closed peer raises instead of ending the process).
  void SendAll(const void* buffer, size_t count);
  // Bounds each wait of SendAll for room in the send buffer (0: no bound, the default). A peer
  // that reads nothing for that long makes SendAll raise ESocketError with ETIMEDOUT; part of the
  // bytes may have gone out, so the connection is of no further use.
  void SetSendTimeout(uint32_t timeoutMs);
  // Receives exactly `count` bytes. False when the peer ended the connection first (orderly
  // close or Shutdown); a failure (ECONNRESET included) raises ESocketError.
  bool ReceiveExact(void* buffer, size_t count) { return ReceiveExact(buffer, count, INFINITE); }
  // The same within `timeoutMs` for all of the bytes together (INFINITE: no bound): a peer that
  // sends them slower raises ESocketError with ETIMEDOUT, part of them taken.
  bool ReceiveExact(void* buffer, size_t count, uint32_t timeoutMs);
  // Waits up to `timeoutMs` for data or the end of the connection; true when a receive would not
  // block.
  bool WaitForData(uint32_t timeoutMs);
  // Bytes an earlier receive read ahead: the next receives take them without a system call.
  size_t Buffered() const { return FReadEnd - FReadPos; }
  // Copies up to `count` of those bytes without taking them; answers how many.
  size_t PeekBuffered(void* buffer, size_t count) const;
  // Bytes that can be read without blocking (those read ahead by an earlier receive included); 0
  // after WaitForData means the peer closed. A pending failure of the connection (a reset)
  // raises ESocketError.
  size_t BytesAvailable();

  // For a connection from a loopback address: the user id owning the peer's end, as the
  // kernel's socket diagnostics or its socket table name it. False for other peers, a closed connection, or when the
  // table does not list the peer's end (it has gone).
  bool LoopbackPeerOwner(uint32_t& uid);

  // Called once when the connection is found lost: the peer closed or reset it, or a send
  // failed. Not called by Close.
  TSocketNotifyEvent OnDisconnect;

 private:
  int Handle() const;
  void Lost();

  // Bytes received beyond what a receive asked for, for the next one (the receiving thread's).
  static constexpr size_t C_ReadAheadSize = 64 * 1024;
  std::unique_ptr<uint8_t[]> FReadAhead;  // C_ReadAheadSize bytes, once a short receive needs it
  size_t FReadPos = 0;                    // the unread bytes are FReadAhead[FReadPos, FReadEnd)
  size_t FReadEnd = 0;

  String FHost;
  int FPort = 0;
  String FRemoteHost;
  std::atomic<int> FHandle{-1};
  std::mutex FHandleLock;  // Close and Shutdown may meet
  bool FLost = false;
};

// Answers whether a TCP connection to host:port can be made within `timeoutMs`; the probe
// connection is closed at once and every error is swallowed.
bool TcpProbe(const String& host, int port, uint32_t timeoutMs);

// Waits up to `timeoutMs` (INFINITE: no bound) until descriptor `fd` has input: data, the peer's
// end or a failure, so that a read would not block. False on the time-out, for a negative
// descriptor, and when the wait itself fails.
bool WaitReadable(int fd, uint32_t timeoutMs);

class TTcpServer;

// The thread that serves one accepted connection of a TTcpServer. The server owns it, starts it
// at once and joins it when the connection ends or the server stops.
class TTcpServerClientThread : public TThread {
  QX_CLASS(TTcpServerClientThread, TThread)
 public:
  TTcpServerClientThread(TTcpServer& server, std::unique_ptr<TTcpClient> socket);
  ~TTcpServerClientThread() override;
  TTcpClient& ClientSocket() { return *FSocket; }
  TTcpServer& Server() { return FServer; }

 protected:
  // Serves the connection until it ends or the thread is terminated.
  virtual void ClientExecute() = 0;
  // Terminating the thread shuts its connection down, so a blocked receive returns.
  void TerminatedSet() override;

 private:
  // Runs ClientExecute; what escapes it closes the connection and goes to the server's
  // OnClientError.
  void Execute() final;

  TTcpServer& FServer;
  std::unique_ptr<TTcpClient> FSocket;
};

// Whether an accepted connection is served; called in the accept thread before any thread is
// made for it. A refused connection is closed at once.
using TAcceptClientEvent = std::function<bool(TTcpClient& socket)>;
// Called in the accept thread when a connection comes while MaxClients are served: true when
// the handler freed a slot for it (it ended a connection), false to close the newcomer.
using TServerFullEvent = std::function<bool(TTcpClient& socket)>;
// Makes the thread for an accepted connection.
using TGetClientThreadEvent =
    std::function<std::unique_ptr<TTcpServerClientThread>(TTcpServer& server, std::unique_ptr<TTcpClient> socket)>;
// An exception that ended a client thread; called in that thread.
using TClientErrorEvent = std::function<void(TTcpServerClientThread& thread, const Exception& error)>;

// A listening TCP socket that serves every connection in a thread of its own (made by
// OnGetThread). It binds 127.0.0.1 unless another address is set explicitly, and accepts at most
// MaxClients connections at a time: one beyond that is closed at once, unless OnServerFull frees
// a slot for it. OnAcceptClient may refuse a connection before any thread serves it.
//
// Threads: the owner's thread switches Active and the settings; an accept thread takes the
// connections. Stopping closes the listening socket, shuts every connection down and joins
// every client thread.
class TTcpServer {
 public:
  TTcpServer();
  ~TTcpServer();
  TTcpServer(const TTcpServer&) = delete;
  TTcpServer& operator=(const TTcpServer&) = delete;

  // Settings; changing them while active raises ESocketError (EISCONN).
  const String& GetBindAddress() const { return FBindAddress; }
  void SetBindAddress(const String& v);
  int GetPort() const { return FPort; }
  // 0 asks for an ephemeral port (BoundPort tells which).
  void SetPort(int v);
  int GetMaxClients() const { return FMaxClients; }
  void SetMaxClients(int v);

  bool GetActive() const { return FListenHandle >= 0; }
  // Starts listening (an error leaves the server inactive), or stops as described above.
  void SetActive(bool v);
  // The port listened on; 0 while inactive.
  int BoundPort() const { return FBoundPort; }
  // Connections being served now.
  int ClientCount();

  TGetClientThreadEvent OnGetThread;
  TClientErrorEvent OnClientError;
  TAcceptClientEvent OnAcceptClient;
  TServerFullEvent OnServerFull;

 private:
  class TAcceptThread;
  friend class TTcpServerClientThread;
  void Listen();
  void StopListening();
  void Accept();
  void CheckInactive();
  void ReportClientError(TTcpServerClientThread& thread, const Exception& error);
  // Joins and frees the client threads that have ended.
  void ReapFinished();
  // Drops a client whose thread could not be started (it never ran).
  void ForgetClient(TTcpServerClientThread* thread);

  String FBindAddress = u"127.0.0.1";
  int FPort = 0;
  int FMaxClients = 64;
  int FListenHandle = -1;
  int FWakeHandle = -1;  // eventfd that ends the accept thread's wait
  int FBoundPort = 0;
  std::unique_ptr<TAcceptThread> FAcceptThread;
  std::mutex FClientsLock;  // guards FClients
  std::vector<std::unique_ptr<TTcpServerClientThread>> FClients;
};

}  // namespace Quonix
