/*
 * Provides TCP over IPv4: a client connection with time-outs and read-ahead, and a server with one
 * thread per connection. Listen opens the server's socket and starts the accept thread; Accept
 * wraps each connection in a TTcpClient, asks OnGetThread for a thread to own it, lists that
 * thread and starts it. StopListening ends the accept thread first and the client threads after
 * it. A connection's handle is atomic, and Close and Shutdown use it under FHandleLock, so one
 * thread can shut down a connection on which another is blocked.
 */
#include "RtlSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "RtlClock.h"
#include "RtlConsts.h"
#include "RtlFormat.h"
#include "RtlOS.h"
#include "RtlString.h"

namespace Quonix {

namespace {

// poll that resumes after a signal; answers poll's result.
int PollRetry(pollfd* fds, nfds_t count, int timeoutMs) {
  for (;;) {
    int r = ::poll(fds, count, timeoutMs);
    if (r >= 0 || errno != EINTR) return r;
  }
}

// poll takes an int and waits without end on -1. INFINITE and values an int cannot hold, such as
// 3000000000, become -1; 5000 stays 5000.
int PollTimeout(uint32_t timeoutMs) {
  return timeoutMs == INFINITE || timeoutMs > INT32_MAX ? -1 : static_cast<int>(timeoutMs);
}

String AddressText(const sockaddr_in& AAddr) {
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &AAddr.sin_addr, text, sizeof text);
  return Utf8ToString(text);
}

// Small writes go out at once instead of being gathered. The result is ignored, since a failure
// costs only speed.
void SetNoDelay(int AHandle) {
  int on = 1;
  ::setsockopt(AHandle, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// The first IPv4 address of a host name or numeric address.
sockaddr_in ResolveIPv4(const String& AHost, int APort) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int rc = ::getaddrinfo(Utf8Encode(AHost).c_str(), nullptr, &hints, &found);
  if (rc != 0) {
    // Only EAI_SYSTEM leaves its cause in errno; the other resolver codes are not errno values, so
    // EHOSTUNREACH stands for them.
    const int code = rc == EAI_SYSTEM ? errno : EHOSTUNREACH;
    throw ESocketError(Format(SSocketError, {Utf8ToString(::gai_strerror(rc)) + u" [" + AHost + u"]", code,
                                             u"getaddrinfo"}),
                       code);
  }
  sockaddr_in addr = *reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  ::freeaddrinfo(found);
  addr.sin_port = htons(static_cast<uint16_t>(APort));
  return addr;
}

}  // namespace

// Never returns, and callers count on that. A caller that cleans up first has to save errno
// beforehand, as Open and Listen do.
void RaiseSocketError(int errorCode, const char* api) {
  const String msg = Format(SSocketError, {SysErrorMessage(errorCode), errorCode, Utf8ToString(api)});
  if (errorCode == EADDRINUSE) throw ESocketAddressInUse(msg, errorCode);
  throw ESocketError(msg, errorCode);
}

// ---------------------------------------------------------------------------------------------
// TTcpClient

TTcpClient::TTcpClient(int handle, String remoteHost) : FRemoteHost(std::move(remoteHost)), FHandle(handle) {
  SetNoDelay(handle);
}

TTcpClient::~TTcpClient() { Close(); }

int TTcpClient::Handle() const {
  const int h = FHandle.load(std::memory_order_acquire);
  if (h < 0) RaiseSocketError(ENOTCONN, "send/recv");
  return h;
}

void TTcpClient::Open(uint32_t timeoutMs) {
  Close();
  const sockaddr_in addr = ResolveIPv4(FHost, FPort);
  // Non-blocking during the connect only, so that poll can keep the caller's time-out; the flag is
  // removed again once connected.
  const int h = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (h < 0) RaiseSocketError(errno, "socket");
  int err = 0;
  if (::connect(h, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    err = errno;
    if (err == EINPROGRESS) {
      pollfd p{h, POLLOUT, 0};
      const int r = PollRetry(&p, 1, PollTimeout(timeoutMs));
      // Becoming writable only means that the attempt has ended. SO_ERROR, read into err, tells
      // how: 0 for connected, or an error such as ECONNREFUSED.
      socklen_t len = sizeof err;
      if (r < 0)
        err = errno;
      else if (r == 0)
        err = ETIMEDOUT;
      else if (::getsockopt(h, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
        err = errno;
    }
  }
  // `h` is not in FHandle yet, so Close would not find it and it must be closed here.
  if (err != 0) {
    ::close(h);
    RaiseSocketError(err, "connect");
  }
  ::fcntl(h, F_SETFL, ::fcntl(h, F_GETFL) & ~O_NONBLOCK);
  SetNoDelay(h);
  FRemoteHost = AddressText(addr);
  FLost = false;
  // Stored last, so a thread that sees the new handle also sees the finished set-up.
  FHandle.store(h, std::memory_order_release);
}

// The exchange makes a second Close do nothing. The lock keeps the descriptor from being closed,
// and its number reused for something else, while Shutdown or LoopbackPeerOwner works with it.
void TTcpClient::Close() {
  std::lock_guard g(FHandleLock);
  const int h = FHandle.exchange(-1, std::memory_order_acq_rel);
  if (h >= 0) ::close(h);
}

// Ends the connection but keeps the descriptor, so a thread blocked in recv wakes with end of data
// while the number it holds still means this socket.
void TTcpClient::Shutdown() {
  std::lock_guard g(FHandleLock);
  const int h = FHandle.load(std::memory_order_acquire);
  if (h >= 0) ::shutdown(h, SHUT_RDWR);
}

namespace {

// "0100007F:1F72": an IPv4 address and port as the kernel's socket table writes them (the
// address's bytes as one number of this machine's order, the port in hexadecimal).
std::string TableAddress(const sockaddr_in& AAddr) {
  // Eight digits, a colon and four digits need 13 characters plus the end mark. The address is
  // printed without ntohl but the port with it: 1F72 is port 8050.
  char text[16];
  std::snprintf(text, sizeof text, "%08X:%04X", static_cast<unsigned>(AAddr.sin_addr.s_addr),
                static_cast<unsigned>(ntohs(AAddr.sin_port)));
  return text;
}

// The owner of the TCP socket whose own end is AOwn and whose remote end is ARemote, asked of the
// kernel's socket diagnostics: one lookup of that socket, where the table is a walk of every
// socket of the machine. False when it is not found or the diagnostics cannot be asked.
bool DiagnosedOwner(const sockaddr_in& AOwn, const sockaddr_in& ARemote, uint32_t& uid) {
  const int h = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (h < 0) return false;
  struct {
    nlmsghdr Header;
    inet_diag_req_v2 Request;
  } ask{};
  // Ports and addresses stay in network order, as the request expects them. Without a dump flag
  // the kernel answers for a single socket; the all-ones mask accepts any state, and without a
  // cookie the two ends alone identify the socket.
  ask.Header.nlmsg_len = sizeof ask;
  ask.Header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  ask.Header.nlmsg_flags = NLM_F_REQUEST;
  ask.Request.sdiag_family = AF_INET;
  ask.Request.sdiag_protocol = IPPROTO_TCP;
  ask.Request.idiag_states = ~0u;
  ask.Request.id.idiag_sport = AOwn.sin_port;
  ask.Request.id.idiag_dport = ARemote.sin_port;
  ask.Request.id.idiag_src[0] = AOwn.sin_addr.s_addr;
  ask.Request.id.idiag_dst[0] = ARemote.sin_addr.s_addr;
  ask.Request.id.idiag_cookie[0] = ask.Request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  alignas(nlmsghdr) char answer[1024];
  bool found = false;
  timeval tv{1, 0};  // the kernel answers at once; never hang the accepting thread on it
  if (::setsockopt(h, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0 &&
      ::sendto(h, &ask, sizeof ask, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) ==
          static_cast<ssize_t>(sizeof ask)) {
    ssize_t n;
    do n = ::recv(h, answer, sizeof answer, 0);
    while (n < 0 && errno == EINTR);
    const auto* reply = reinterpret_cast<const nlmsghdr*>(answer);
    // An error reply carries another message type and so counts as not found.
    if (n > 0 && NLMSG_OK(reply, static_cast<size_t>(n)) && reply->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
        reply->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
      const auto* socket = static_cast<const inet_diag_msg*>(NLMSG_DATA(reply));
      // The answer is for exactly the socket asked for.
      if (socket->id.idiag_sport == AOwn.sin_port && socket->id.idiag_dport == ARemote.sin_port &&
          socket->id.idiag_src[0] == AOwn.sin_addr.s_addr && socket->id.idiag_dst[0] == ARemote.sin_addr.s_addr) {
        uid = socket->idiag_uid;
        found = true;
      }
    }
  }
  ::close(h);
  return found;
}

}  // namespace

// Finds the user id that owns the other end of a connection made within this machine. A peer whose
// address does not begin with 127 gives false at once, and `uid` is written only when the answer
// is true.
bool TTcpClient::LoopbackPeerOwner(uint32_t& uid) {
  std::lock_guard g(FHandleLock);
  const int h = FHandle.load(std::memory_order_acquire);
  sockaddr_in local{}, peer{};
  socklen_t localLen = sizeof local, peerLen = sizeof peer;
  if (h < 0 || ::getsockname(h, reinterpret_cast<sockaddr*>(&local), &localLen) != 0 ||
      ::getpeername(h, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0 || peer.sin_family != AF_INET ||
      (ntohl(peer.sin_addr.s_addr) >> 24) != 127)
    return false;
  // The peer's end is the socket whose own address is the peer's and whose remote one is ours.
  // Where the diagnostics do not find it, the table is read: they may be missing from the kernel.
  if (DiagnosedOwner(peer, local, uid)) return true;
  // In the row of the peer's socket the peer stands in the local column and our end in the remote
  // one; our own row has them the other way round.
  const std::string peerEnd = TableAddress(peer), ourEnd = TableAddress(local);
  std::FILE* table = std::fopen("/proc/net/tcp", "re");
  if (!table) return false;
  char line[512];
  bool found = false;
  while (!found && std::fgets(line, sizeof line, table)) {
    char localText[64], remoteText[64];
    unsigned owner = 0;
    // The heading line does not yield the three fields and is passed over. %63s leaves room for
    // the end mark in 64 characters.
    if (std::sscanf(line, " %*d: %63s %63s %*x %*x:%*x %*x:%*x %*x %u", localText, remoteText, &owner) == 3 &&
        peerEnd == localText && ourEnd == remoteText) {
      uid = owner;
      found = true;
    }
  }
  std::fclose(table);
  return found;
}

void TTcpClient::Lost() {
  // The flag is set before the callback, so OnDisconnect runs once per opened connection even if
  // the callback leads back here.
  if (std::exchange(FLost, true)) return;
  if (OnDisconnect) OnDisconnect(this);
}

void TTcpClient::SendAll(const void* buffer, size_t count) {
  const int h = Handle();
  auto p = static_cast<const uint8_t*>(buffer);
  while (count > 0) {
    // MSG_NOSIGNAL makes a write to a closed connection fail with EPIPE instead of raising
    // SIGPIPE, which would end the process by default. send may take only a part: if 600 of 1000
    // bytes go, the loop sends the other 400.
    const ssize_t n = ::send(h, p, count, MSG_NOSIGNAL);
    if (n < 0) {
      const int err = errno;
      if (err == EINTR) continue;
      Lost();
      // The send time-out ran out (SO_SNDTIMEO reports it as "would block").
      RaiseSocketError(err == EAGAIN || err == EWOULDBLOCK ? ETIMEDOUT : err, "send");
    }
    p += n;
    count -= static_cast<size_t>(n);
  }
}

void TTcpClient::SetSendTimeout(uint32_t timeoutMs) {
  // 2500 ms become 2 s and 500000 microseconds; 0 switches the time-out off. The limit holds for
  // each send call, not for a whole SendAll.
  timeval tv{static_cast<time_t>(timeoutMs / 1000), static_cast<suseconds_t>(timeoutMs % 1000 * 1000)};
  if (::setsockopt(Handle(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0) RaiseSocketError(errno, "setsockopt");
}

bool TTcpClient::ReceiveExact(void* buffer, size_t count, uint32_t timeoutMs) {
  // Either fills the buffer completely or fails: false when the peer closes first, even after part
  // of the data, and ESocketError on an error or time-out. A time-out does not call Lost, so
  // OnDisconnect is not run for it.
  const int h = Handle();
  auto p = static_cast<uint8_t*>(buffer);
  // What an earlier receive read ahead comes first.
  const size_t ahead = std::min(count, Buffered());
  if (ahead > 0) {
    std::memcpy(p, FReadAhead.get() + FReadPos, ahead);
    FReadPos += ahead;
    p += ahead;
    count -= ahead;
  }
  if (count == 0) return true;
  const bool bounded = timeoutMs != INFINITE;
  // One deadline serves the whole call, so data trickling in does not extend it: with 1000 ms and
  // a packet after 300, the next wait gets at most 700.
  const uint64_t deadline = bounded ? GetTickCount64Ms() + timeoutMs : 0;
  while (count > 0) {
    if (bounded) {
      const uint64_t now = GetTickCount64Ms();
      const int left = now >= deadline ? 0 : static_cast<int>(std::min<uint64_t>(deadline - now, INT32_MAX));
      pollfd w{h, POLLIN, 0};
      const int r = PollRetry(&w, 1, left);
      if (r < 0) RaiseSocketError(errno, "poll");
      if (r == 0) RaiseSocketError(ETIMEDOUT, "recv");
    }
    // A short read takes whatever else has arrived too, up to the read-ahead's size, so a run of
    // small packets costs one receive rather than two each.
    const bool readAhead = count < C_ReadAheadSize;
    if (readAhead && !FReadAhead) FReadAhead = std::make_unique_for_overwrite<uint8_t[]>(C_ReadAheadSize);
    // This point is reached only when the read-ahead has been used up, so resetting the positions
    // drops no data.
    FReadPos = FReadEnd = 0;
    const ssize_t n = ::recv(h, readAhead ? FReadAhead.get() : p, readAhead ? C_ReadAheadSize : count, 0);
    if (n == 0) {
      Lost();
      return false;
    }
    if (n < 0) {
      const int err = errno;
      if (err == EINTR) continue;
      Lost();
      RaiseSocketError(err, "recv");
    }
    size_t taken = static_cast<size_t>(n);
    if (readAhead) {
      FReadEnd = taken;
      // Asked for 4 bytes and given 10, FReadEnd is 10, 4 are copied out and FReadPos 4 leaves 6
      // for the next receive.
      taken = std::min(taken, count);
      std::memcpy(p, FReadAhead.get(), taken);
      FReadPos = taken;
    }
    p += taken;
    count -= taken;
  }
  return true;
}

// Copies without moving FReadPos, so the next receive delivers the same bytes again. The socket is
// not read, and the result may be less than `count`, even 0.
size_t TTcpClient::PeekBuffered(void* buffer, size_t count) const {
  const size_t n = std::min(count, Buffered());
  if (n > 0) std::memcpy(buffer, FReadAhead.get() + FReadPos, n);
  return n;
}

bool TTcpClient::WaitForData(uint32_t timeoutMs) {
  const int h = Handle();
  // poll knows nothing of bytes already taken from the kernel, so waiting with data in the buffer
  // could block although there is something to read.
  if (Buffered() > 0) return true;
  pollfd p{h, POLLIN, 0};
  const int r = PollRetry(&p, 1, PollTimeout(timeoutMs));
  if (r < 0) RaiseSocketError(errno, "poll");
  // Also true when the peer has closed or the socket has an error; the next receive then reports
  // it.
  return r > 0;
}

size_t TTcpClient::BytesAvailable() {
  const int h = Handle();
  // Bytes the kernel may hold besides are left out, so the result is a lower bound.
  if (Buffered() > 0) return Buffered();
  int n = 0;
  if (::ioctl(h, FIONREAD, &n) != 0) RaiseSocketError(errno, "ioctl");
  if (n > 0) return static_cast<size_t>(n);
  // Nothing to read: a reset leaves its error pending on the socket.
  int err = 0;
  socklen_t len = sizeof err;
  if (::getsockopt(h, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err != 0) {
    Lost();
    RaiseSocketError(err, "recv");
  }
  return 0;
}

// Only ESocketError means false; other exceptions pass through. The probe's destructor closes the
// descriptor.
bool TcpProbe(const String& host, int port, uint32_t timeoutMs) {
  TTcpClient probe;
  probe.SetHost(host);
  probe.SetPort(port);
  try {
    probe.Open(timeoutMs);
    probe.Shutdown();
    return true;
  } catch (const ESocketError&) {
    return false;
  }
}

bool WaitReadable(int fd, uint32_t timeoutMs) {
  if (fd < 0) return false;
  pollfd pfd{fd, POLLIN, 0};
  return PollRetry(&pfd, 1, PollTimeout(timeoutMs)) > 0;
}

// ---------------------------------------------------------------------------------------------
// TTcpServerClientThread

TTcpServerClientThread::TTcpServerClientThread(TTcpServer& server, std::unique_ptr<TTcpClient> socket)
    : FServer(server), FSocket(std::move(socket)) {}

TTcpServerClientThread::~TTcpServerClientThread() {
  // The server joins a client thread before it frees it; this only guards a misuse.
  Terminate();
  if (Started()) WaitFor();
}

// Lets a ClientExecute blocked in a receive return, so that the thread can be joined.
void TTcpServerClientThread::TerminatedSet() { FSocket->Shutdown(); }

void TTcpServerClientThread::Execute() {
  std::unique_ptr<Exception> error;
  try {
    ClientExecute();
  } catch (...) {
    error = CaptureCurrentException();
  }
  // Closed before the error is reported, so the peer does not wait for the handler; the handler in
  // turn finds the connection closed.
  FSocket->Close();
  if (error) FServer.ReportClientError(*this, *error);
}

// ---------------------------------------------------------------------------------------------
// TTcpServer

class TTcpServer::TAcceptThread : public TThread {
 public:
  explicit TAcceptThread(TTcpServer& server) : FServer(server) {}
  // Joins, so once FAcceptThread is reset, Accept has returned.
  ~TAcceptThread() override {
    Terminate();
    if (Started()) WaitFor();
  }

 protected:
  void Execute() override { FServer.Accept(); }

 private:
  TTcpServer& FServer;
};

TTcpServer::TTcpServer() = default;

TTcpServer::~TTcpServer() { SetActive(false); }

void TTcpServer::CheckInactive() {
  if (GetActive()) throw ESocketError(SSocketActive, EISCONN);
}

void TTcpServer::SetBindAddress(const String& v) {
  // Setting the present value again is accepted even while active; only a change needs a stopped
  // server.
  if (v == FBindAddress) return;
  CheckInactive();
  FBindAddress = v;
}

void TTcpServer::SetPort(int v) {
  if (v == FPort) return;
  CheckInactive();
  FPort = v;
}

void TTcpServer::SetMaxClients(int v) {
  if (v == FMaxClients) return;
  CheckInactive();
  FMaxClients = v;
}

void TTcpServer::SetActive(bool v) {
  if (v == GetActive()) return;
  if (v)
    Listen();
  else
    StopListening();
}

// Threads that have finished but still wait for ReapFinished are not counted.
int TTcpServer::ClientCount() {
  std::lock_guard g(FClientsLock);
  int n = 0;
  for (const auto& c : FClients) n += c->Finished() ? 0 : 1;
  return n;
}

void TTcpServer::Listen() {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(FPort));
  // A numeric address is taken as it is; other text goes to the resolver, whose result replaces
  // all of addr, port included.
  if (::inet_pton(AF_INET, Utf8Encode(FBindAddress).c_str(), &addr.sin_addr) != 1)
    addr = ResolveIPv4(FBindAddress, FPort);
  const int h = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (h < 0) RaiseSocketError(errno, "socket");
  const int wake = ::eventfd(0, EFD_CLOEXEC);
  int on = 1;
  // The chain stops at the first step that fails and keeps its name; errno is saved before the
  // closes can change it.
  const char* failed = nullptr;
  if (wake < 0)
    failed = "eventfd";
  else if (::setsockopt(h, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
    failed = "setsockopt";
  else if (::bind(h, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
    failed = "bind";
  else if (::listen(h, SOMAXCONN) != 0)
    failed = "listen";
  if (failed) {
    const int err = errno;
    ::close(h);
    if (wake >= 0) ::close(wake);
    RaiseSocketError(err, failed);
  }
  // With FPort 0 the system picks the port, so the real one is asked for.
  sockaddr_in bound{};
  socklen_t len = sizeof bound;
  ::getsockname(h, reinterpret_cast<sockaddr*>(&bound), &len);
  FBoundPort = ntohs(bound.sin_port);
  FListenHandle = h;
  FWakeHandle = wake;
  // Started last, since Accept reads both descriptors as soon as it runs.
  FAcceptThread = std::make_unique<TAcceptThread>(*this);
  FAcceptThread->NameThreadForDebugging(u"qx-accept");
  FAcceptThread->Start();
}

void TTcpServer::StopListening() {
  // An eventfd takes an eight-byte number. Accept never reads it back, so it stays readable and
  // the signal is not missed while a connection is being handled.
  const uint64_t one = 1;
  (void)!::write(FWakeHandle, &one, sizeof one);
  // Has to come before the closes, as Accept still polls both descriptors, and before the list is
  // taken, so that no client is added afterwards.
  FAcceptThread.reset();  // joins
  ::close(FListenHandle);
  ::close(FWakeHandle);
  FListenHandle = FWakeHandle = -1;
  FBoundPort = 0;
  std::vector<std::unique_ptr<TTcpServerClientThread>> clients;
  {
    // Only the swap happens under the lock. Joining under it could deadlock with a client thread
    // that calls ClientCount.
    std::lock_guard g(FClientsLock);
    clients.swap(FClients);
  }
  for (auto& c : clients) c->Terminate();  // shuts every connection down first
  for (auto& c : clients) c->WaitFor();
}

// Accept calls this for each new connection, so finished threads stay listed until the next one
// arrives or the server stops. They are joined and freed outside the lock.
void TTcpServer::ReapFinished() {
  std::vector<std::unique_ptr<TTcpServerClientThread>> done;
  {
    std::lock_guard g(FClientsLock);
    for (auto it = FClients.begin(); it != FClients.end();) {
      if ((*it)->Finished()) {
        done.push_back(std::move(*it));
        it = FClients.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& c : done) c->WaitFor();
}

void TTcpServer::ForgetClient(TTcpServerClientThread* thread) {
  std::unique_ptr<TTcpServerClientThread> gone;  // freed outside the lock
  {
    std::lock_guard g(FClientsLock);
    for (auto it = FClients.begin(); it != FClients.end(); ++it)
      if (it->get() == thread) {
        gone = std::move(*it);
        FClients.erase(it);
        break;
      }
  }
}

void TTcpServer::Accept() {
  // Runs until StopListening signals the wake descriptor.
  pollfd fds[2] = {{FListenHandle, POLLIN, 0}, {FWakeHandle, POLLIN, 0}};
  for (;;) {
    if (PollRetry(fds, 2, -1) < 0 || (fds[1].revents & POLLIN)) return;
    if (!(fds[0].revents & POLLIN)) continue;
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    const int h = ::accept4(FListenHandle, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
    if (h < 0) continue;  // the peer gave up already, or descriptors ran out for now
    ReapFinished();
    // From here the socket object owns `h`; a `continue` below destroys it and so closes the
    // connection.
    auto socket = std::make_unique<TTcpClient>(h, AddressText(peer));
    // Refused ones are closed with the socket, before a thread or a slot is theirs.
    if (!OnGetThread || (OnAcceptClient && !OnAcceptClient(*socket))) continue;
    // With FMaxClients 10 the tenth client still passes; the eleventh gets in only if OnServerFull
    // is set and answers true.
    if (ClientCount() >= FMaxClients && !(OnServerFull && OnServerFull(*socket))) continue;
    // A client is counted before its thread runs: once the thread answers its peer, ClientCount
    // must already include it.
    TTcpServerClientThread* started = nullptr;
    try {
      std::unique_ptr<TTcpServerClientThread> thread = OnGetThread(*this, std::move(socket));
      // Kept because ownership moves into FClients. The pointer stays good until Start, as entries
      // are removed only by this thread or after StopListening has joined it.
      started = thread.get();
      {
        std::lock_guard g(FClientsLock);
        FClients.push_back(std::move(thread));
      }
      started->Start();
    } catch (const std::exception&) {
      // No thread for this connection (out of memory or threads): it is closed, the server goes on.
      if (started) ForgetClient(started);
    }
  }
}

// Called from Execute on the client's own thread, so OnClientError may run for several clients at
// once.
void TTcpServer::ReportClientError(TTcpServerClientThread& thread, const Exception& error) {
  if (OnClientError)
    OnClientError(thread, error);
  else
    HandleApplicationException(error);
}

}  // namespace Quonix
