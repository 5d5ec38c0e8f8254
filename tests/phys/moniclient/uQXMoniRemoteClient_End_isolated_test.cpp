// The end of a process that traced to the monitor: every live remote client sends its disconnect
// packet as the library ends. The traced program runs as a child process, so that its end is a
// real process end.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "uQXMoniClientTest_fixture.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

// Traces through the process's remote client and ends the process with tracing still on,
// holding the client to the end or leaving it to the factory alone.
[[noreturn]] void TracingProgram(int APort, bool AKeepClient) {
  IPtr<IQXMoniRemoteClient> client;
  QXCreateInterface(client);
  client->SetPort(APort);
  client->SetTracing(true);
  client->Notify(TQXMoniEventKind::ekConnConnect, TQXMoniEventStep::esProgress, nullptr, u"last words", {});
  const int status = client->GetTracing() ? 0 : 3;
  if (!AKeepClient) client = nullptr;
  std::exit(status);
}

}  // namespace

TEST(MoniRemoteClientProcessEnd, SendsTheDisconnectPacketLast) {
#if defined(__SANITIZE_THREAD__)
  // The child starts the client's sender thread after a fork of a process that runs threads (the
  // listener's), which the thread sanitizer does not support; the other builds run this test.
  GTEST_SKIP() << "threads started in a forked child are not supported by the thread sanitizer";
#endif
  // The program names the client only through its interface: a symbol of the clients' library
  // keeps it linked (as-needed linking drops it otherwise, and the factory would be missing).
  ASSERT_NE(TQXMoniRemoteClient::StaticClass(), nullptr);
  for (bool keepClient : {true, false}) {
    SCOPED_TRACE(keepClient ? "client held to the end" : "client left to the factory");
    TRawListener listener;
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) TracingProgram(listener.Port(), keepClient);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Switching off drops what still waits, so the notify may or may not have gone out first.
    std::vector<TQXMoniRemoteQueueItem*> items;
    std::vector<std::unique_ptr<TQXMoniRemoteQueueItem>> keep;
    ASSERT_TRUE(WaitUntil([&] {
      const std::vector<TBytes> received = listener.Received();
      keep.clear();
      items = received.size() == 1 ? SplitPackets(received[0], keep) : std::vector<TQXMoniRemoteQueueItem*>();
      return !items.empty() && items.back()->FEvent == K::ptDisConnectClient;
    }));
    EXPECT_EQ(items.front()->FEvent, K::ptConnectClient);
    EXPECT_LE(items.size(), 3u);
    EXPECT_EQ(items.back()->FProcessID, static_cast<uint32_t>(pid));
  }
}
