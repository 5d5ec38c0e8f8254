/*
 * Runs the TCP server and client against each other over loopback, then checks WaitReadable on a
 * pipe. In the fixture, OnGetThread wraps an accepted socket in a thread object, and that object's
 * ClientExecute carries the conversation. A test activates the server first, because clients take
 * their port from BoundPort. Errors raised in client threads come back through OnClientError into
 * a list guarded by a mutex. Client-only tests use a bare socket peer that can reset, close or
 * simply not read.
 */
#include "RtlSocket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <vector>

#include "RtlClock.h"

using namespace Quonix;

namespace {

// Sends back whatever arrives; a block starting with "!" is a bad request that raises.
class TEchoThread : public TTcpServerClientThread {
 public:
  using TTcpServerClientThread::TTcpServerClientThread;

 protected:
  // Waiting in slices of one second lets the loop look at Terminated again while the client is
  // silent. Readable with zero bytes available means the peer has closed, so the thread ends.
  // Reading no more than has arrived keeps ReceiveExact from waiting for a full buffer: 600
  // waiting bytes go back as 256, 256 and 88.
  void ClientExecute() override {
    char buf[256];
    while (!Terminated()) {
      if (!ClientSocket().WaitForData(1000)) continue;
      size_t n = std::min(ClientSocket().BytesAvailable(), sizeof buf);
      if (n == 0 || !ClientSocket().ReceiveExact(buf, n)) return;
      // The exception leaves ClientExecute, and its text reaches the fixture through
      // OnClientError.
      if (buf[0] == '!') throw EConvertError(u"bad request");
      ClientSocket().SendAll(buf, n);
    }
  }
};

// Blocks in a receive that nothing will satisfy; records how it ended.
class TBlockedThread : public TTcpServerClientThread {
 public:
  // Only a reference to the counter is kept, so the counter must outlive the thread.
  TBlockedThread(TTcpServer& AServer, std::unique_ptr<TTcpClient> ASocket, std::atomic<int>& AEnded)
      : TTcpServerClientThread(AServer, std::move(ASocket)), FEnded(AEnded) {}

 protected:
  void ClientExecute() override {
    char buf[10];
    // False means the connection ended before ten bytes came; an exception would leave the counter
    // unchanged.
    if (!ClientSocket().ReceiveExact(buf, sizeof buf)) ++FEnded;
  }

 private:
  std::atomic<int>& FEnded;
};

class RtlSocket : public ::testing::Test {
 protected:
  RtlSocket() {
    // Ownership of the socket moves into the thread object, which is handed to the server as its
    // base type.
    FServer.OnGetThread = [](TTcpServer& AServer, std::unique_ptr<TTcpClient> ASocket) {
      return std::unique_ptr<TTcpServerClientThread>(std::make_unique<TEchoThread>(AServer, std::move(ASocket)));
    };
    FServer.OnClientError = [this](TTcpServerClientThread&, const Exception& AError) {
      std::lock_guard g(FLock);
      FErrors.push_back(AError.GetMessage());
    };
  }
  // The port is read at the time of the call, so the server must already be active.
  std::unique_ptr<TTcpClient> Client(const String& AHost = u"127.0.0.1") {
    auto c = std::make_unique<TTcpClient>();
    c->SetHost(AHost);
    c->SetPort(FServer.BoundPort());
    c->Open(2000);
    return c;
  }
  // ReceiveExact gathers an echo that arrives in several pieces, so the text may be longer than
  // the server's buffer.
  static std::string Echo(TTcpClient& AClient, const std::string& AText) {
    AClient.SendAll(AText.data(), AText.size());
    std::string back(AText.size(), '\0');
    EXPECT_TRUE(AClient.ReceiveExact(back.data(), back.size()));
    return back;
  }
  // Polls about every millisecond and gives up after five seconds. The condition is tested before
  // the deadline, so one that already holds succeeds at once.
  static bool WaitUntil(const std::function<bool()>& ACondition) {
    const uint64_t deadline = GetTickCount64Ms() + 5000;
    while (!ACondition())
      if (GetTickCount64Ms() > deadline) return false;
      else Sleep(1);
    return true;
  }

  std::mutex FLock;
  std::vector<String> FErrors;
  TTcpServer FServer;  // last: stopped first
};

TEST_F(RtlSocket, ServesEachClientInItsOwnThreadOnAnEphemeralLoopbackPort) {
  // Port 0 lets the system pick a free port, which BoundPort then reports.
  FServer.SetPort(0);
  FServer.SetActive(true);
  ASSERT_NE(FServer.BoundPort(), 0);
  EXPECT_EQ(FServer.GetBindAddress(), u"127.0.0.1");
  std::unique_ptr<TTcpClient> a = Client(), b = Client(u"localhost");
  EXPECT_EQ(Echo(*a, "hello"), "hello");
  EXPECT_EQ(Echo(*b, "world"), "world");
  // The first client is served again while the second stays connected, so neither holds up the
  // other.
  EXPECT_EQ(Echo(*a, "again"), "again");
  EXPECT_EQ(a->RemoteHost(), u"127.0.0.1");
  EXPECT_EQ(FServer.ClientCount(), 2);
  // Bound to 127.0.0.1 only: another loopback address finds nobody.
  try {
    Client(u"127.0.0.2");
    ADD_FAILURE() << "connected to an address the server does not listen on";
  } catch (const ESocketError& e) {
    EXPECT_EQ(e.ErrorCode(), ECONNREFUSED);
  }
  FServer.SetActive(false);
  EXPECT_EQ(FServer.BoundPort(), 0);
  EXPECT_EQ(FServer.ClientCount(), 0);
}

TEST_F(RtlSocket, SettingsAreFixedWhileActiveAndATakenPortIsTyped) {
  FServer.SetActive(true);
  // It is the active state that makes these throw, not the values: another test sets a client cap
  // before activation without trouble.
  EXPECT_THROW(FServer.SetPort(FServer.BoundPort() + 1), ESocketError);
  EXPECT_THROW(FServer.SetBindAddress(u"0.0.0.0"), ESocketError);
  EXPECT_THROW(FServer.SetMaxClients(3), ESocketError);
  TTcpServer second;
  second.SetPort(FServer.BoundPort());
  try {
    second.SetActive(true);
    ADD_FAILURE() << "two servers on one port";
  } catch (const ESocketAddressInUse& e) {
    EXPECT_EQ(e.ErrorCode(), EADDRINUSE);
    // The message names the system call that failed.
    EXPECT_NE(e.GetMessage().find(u"bind"), String::npos);
  }
  EXPECT_FALSE(second.GetActive());
}

TEST_F(RtlSocket, StoppingWakesAndJoinsThreadsBlockedInAReceive) {
  std::atomic<int> ended{0};
  // Replaces the fixture's echo factory, and must do so before the first client connects.
  FServer.OnGetThread = [&ended](TTcpServer& AServer, std::unique_ptr<TTcpClient> ASocket) {
    return std::unique_ptr<TTcpServerClientThread>(std::make_unique<TBlockedThread>(AServer, std::move(ASocket), ended));
  };
  FServer.SetActive(true);
  std::unique_ptr<TTcpClient> a = Client(), b = Client();
  // A connect can complete in the kernel before the server has set up its thread, so the count is
  // awaited; stopping earlier could leave fewer than two threads to wake.
  ASSERT_TRUE(WaitUntil([&] { return FServer.ClientCount() == 2; }));
  FServer.SetActive(false);
  // No polling is needed, because the stop returns only after the threads have been joined.
  EXPECT_EQ(ended.load(), 2);
}

TEST_F(RtlSocket, AnErrorInAClientThreadClosesOnlyThatConnection) {
  FServer.SetActive(true);
  std::unique_ptr<TTcpClient> good = Client(), bad = Client();
  int disconnects = 0;
  bad->OnDisconnect = [&disconnects](TTcpClient*) { ++disconnects; };
  bad->SendAll("!", 1);
  char c;
  // The first read meets the server's close; the second shows that reading an ended connection
  // stays false and does not fire OnDisconnect again.
  EXPECT_FALSE(bad->ReceiveExact(&c, 1));
  EXPECT_FALSE(bad->ReceiveExact(&c, 1));
  EXPECT_EQ(disconnects, 1);
  // The client may notice the close before the error handler has run, so the list is polled under
  // its lock.
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard g(FLock);
    return !FErrors.empty();
  }));
  EXPECT_EQ(FErrors.front(), u"bad request");
  EXPECT_EQ(Echo(*good, "fine"), "fine");
}

TEST_F(RtlSocket, ConnectionsBeyondTheCapAreClosed) {
  FServer.SetMaxClients(1);
  FServer.SetActive(true);
  std::unique_ptr<TTcpClient> first = Client();
  // The completed echo proves that the first connection holds the only slot before the second one
  // arrives.
  EXPECT_EQ(Echo(*first, "1"), "1");
  // Opening still succeeds beyond the cap; the refusal shows only as an end of stream on the first
  // read.
  std::unique_ptr<TTcpClient> second = Client();
  char c;
  EXPECT_FALSE(second->ReceiveExact(&c, 1));
  first.reset();
  // The slot frees once the first connection's thread has ended.
  ASSERT_TRUE(WaitUntil([&] { return FServer.ClientCount() == 0; }));
  std::unique_ptr<TTcpClient> third = Client();
  EXPECT_EQ(Echo(*third, "3"), "3");
}

TEST(RtlTcpClient, FailedConnectsRaiseAndTheProbeSaysNo) {
  TTcpServer server;
  server.SetActive(true);
  // Kept in a variable because BoundPort falls back to 0 when the server stops.
  const int port = server.BoundPort();
  EXPECT_TRUE(TcpProbe(u"127.0.0.1", port, 1000));
  server.SetActive(false);
  EXPECT_FALSE(TcpProbe(u"127.0.0.1", port, 1000));

  TTcpClient c;
  c.SetHost(u"127.0.0.1");
  c.SetPort(port);
  try {
    c.Open(1000);
    ADD_FAILURE() << "connected to a closed port";
  } catch (const ESocketError& e) {
    EXPECT_EQ(e.ErrorCode(), ECONNREFUSED);
  }
  EXPECT_FALSE(c.Connected());
  // The .invalid domain is reserved and never resolves, so this fails at the name lookup.
  c.SetHost(u"no-such-host.invalid");
  EXPECT_THROW(c.Open(1000), ESocketError);
  // An address nobody answers (TEST-NET-1): the connect ends with the time-out, or at once
  // where there is no route; it never waits for the system's own limit.
  c.SetHost(u"192.0.2.1");
  EXPECT_THROW(c.Open(50), ESocketError);
}

// A peer of plain sockets, which can reset its side of the connection.
class TRawPeer {
 public:
  // The zeroed address asks for port 0, and getsockname then fills in the port the system chose.
  // Once listen has run, a client's connect can complete before Accept is called, which lets a
  // test do both in one thread.
  TRawPeer() {
    FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(FListen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(FListen, 1);
    socklen_t len = sizeof addr;
    ::getsockname(FListen, reinterpret_cast<sockaddr*>(&addr), &len);
    Port = ntohs(addr.sin_port);
  }
  ~TRawPeer() {
    if (FConn >= 0) ::close(FConn);
    ::close(FListen);
  }
  void Accept() { FConn = ::accept(FListen, nullptr, nullptr); }
  void Close(bool AReset) {
    // Lingering switched on with a time of zero makes close send a reset instead of an orderly
    // end.
    if (AReset) {
      linger l{1, 0};
      ::setsockopt(FConn, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }
    ::close(FConn);
    // Keeps the destructor from closing the descriptor a second time, when its number may already
    // belong to something else.
    FConn = -1;
  }
  int Port = 0;

 private:
  int FListen = -1;
  int FConn = -1;
};

TEST(RtlTcpClient, APeerResetOrCloseEndsTheConnectionOnce) {
  for (const bool reset : {true, false}) {
    SCOPED_TRACE(reset ? "reset" : "close");
    TRawPeer peer;
    TTcpClient c;
    int disconnects = 0;
    c.OnDisconnect = [&disconnects](TTcpClient*) { ++disconnects; };
    c.SetHost(u"127.0.0.1");
    c.SetPort(peer.Port);
    c.Open(1000);
    peer.Accept();
    peer.Close(reset);
    // Both a reset and an orderly close make the socket readable, so the wait alone cannot tell
    // them apart.
    ASSERT_TRUE(c.WaitForData(5000));
    if (reset) {
      try {
        c.BytesAvailable();
        ADD_FAILURE() << "a reset went unnoticed";
      } catch (const ESocketError& e) {
        EXPECT_EQ(e.ErrorCode(), ECONNRESET);
      }
    } else {
      EXPECT_EQ(c.BytesAvailable(), 0u);
      char b;
      EXPECT_FALSE(c.ReceiveExact(&b, 1));
    }
    // Writing to the ended connection fails instead of ending the process (no SIGPIPE).
    bool failed = false;
    // The first write after a peer's close may still be accepted locally, with the failure showing
    // up only on a later one, hence the repeated tries with short pauses.
    for (int i = 0; i < 100 && !failed; ++i) {
      try {
        c.SendAll("x", 1);
        Sleep(1);
      } catch (const ESocketError&) {
        failed = true;
      }
    }
    EXPECT_TRUE(failed);
    // Reading and writing both ran into the ended connection, yet the event fired once.
    EXPECT_EQ(disconnects, 1);
  }
}

// A peer that reads nothing holds a plain send for ever; with a send time-out the send gives up.
TEST(RtlTcpClient, ASendTimeoutEndsASendThePeerDoesNotRead) {
  TRawPeer peer;
  TTcpClient c;
  c.SetHost(u"127.0.0.1");
  c.SetPort(peer.Port);
  c.Open(1000);
  peer.Accept();
  c.SetSendTimeout(100);
  const std::vector<char> block(1024 * 1024, 'x');
  const uint64_t start = GetTickCount64Ms();
  try {
    // Socket buffers on both sides absorb the first part; 256 blocks of 1 MiB are meant to exceed
    // them, so that a send has to stall and run into the 100 ms limit.
    for (int i = 0; i < 256; ++i) c.SendAll(block.data(), block.size());
    ADD_FAILURE() << "256 MiB went to a peer that reads nothing";
  } catch (const ESocketError& e) {
    EXPECT_EQ(e.ErrorCode(), ETIMEDOUT);
  }
  EXPECT_LT(GetTickCount64Ms() - start, 5000u);
}

}  // namespace

TEST(RtlWaitReadable, TellsWhetherAReadWouldBlock) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  EXPECT_FALSE(WaitReadable(fds[0], 20));  // nothing written yet: the wait times out
  ASSERT_EQ(::write(fds[1], "x", 1), 1);
  // Waiting without limit cannot hang here, as a byte is already in the pipe.
  EXPECT_TRUE(WaitReadable(fds[0], INFINITE));
  char c;
  ASSERT_EQ(::read(fds[0], &c, 1), 1);
  // The byte has been consumed, and a time-out of 0 only polls.
  EXPECT_FALSE(WaitReadable(fds[0], 0));
  ::close(fds[1]);  // the writer's end is input too: the read returns 0 at once
  EXPECT_TRUE(WaitReadable(fds[0], INFINITE));
  ::close(fds[0]);
  // A negative descriptor counts as not readable.
  EXPECT_FALSE(WaitReadable(-1, 0));
}
