// The end of a process that traced to the monitor: every live remote client sends its disconnect
// packet as the library ends. The traced program runs as a child process, so that its end is a
// real process end.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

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

// The child is this program started again with the listener's port and the mode in its
// environment: a fork alone would inherit locks the parent's listener thread may hold at that
// moment (the sanitizers' allocator lock among them) and could hang at its end.
constexpr const char* CChildVar = "QX_MONI_END_CHILD";
const bool CRunsAsChild = [] {
  if (const char* value = std::getenv(CChildVar)) {
    const std::string text(value);
    TracingProgram(std::stoi(text.substr(2)), text[0] == '1');
  }
  return false;
}();

}  // namespace

TEST(MoniRemoteClientProcessEnd, SendsTheDisconnectPacketLast) {
  // The program names the client only through its interface: a symbol of the clients' library
  // keeps it linked (as-needed linking drops it otherwise, and the factory would be missing).
  ASSERT_NE(TQXMoniRemoteClient::StaticClass(), nullptr);
  for (bool keepClient : {true, false}) {
    SCOPED_TRACE(keepClient ? "client held to the end" : "client left to the factory");
    TRawListener listener;
    // Made before the fork: the child only replaces itself with the program.
    std::vector<std::string> vars{std::string(CChildVar) + "=" + (keepClient ? "1:" : "0:") +
                                  std::to_string(listener.Port())};
    for (char** env = environ; *env; ++env) vars.emplace_back(*env);
    std::vector<char*> envp;
    for (std::string& var : vars) envp.push_back(var.data());
    envp.push_back(nullptr);
    char program[] = "/proc/self/exe";
    char* argv[] = {program, nullptr};
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::execve(program, argv, envp.data());
      ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Switching off sends what still waits first: the notify, then the disconnect.
    std::vector<TQXMoniRemoteQueueItem*> items;
    std::vector<std::unique_ptr<TQXMoniRemoteQueueItem>> keep;
    ASSERT_TRUE(WaitUntil([&] {
      const std::vector<TBytes> received = listener.Received();
      keep.clear();
      items = received.size() == 1 ? SplitPackets(received[0], keep) : std::vector<TQXMoniRemoteQueueItem*>();
      return !items.empty() && items.back()->FEvent == K::ptDisConnectClient;
    }));
    EXPECT_EQ(items.front()->FEvent, K::ptConnectClient);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[1]->FMessage, u"last words");
    EXPECT_EQ(items.back()->FProcessID, static_cast<uint32_t>(pid));
  }
}
