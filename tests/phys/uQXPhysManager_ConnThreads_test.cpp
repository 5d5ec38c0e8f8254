// Connections used by several threads at once: opening, pinging and closing while the manager
// closes, and the protection of a definition while its connections come and go (also run under
// ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "uQXPhysManager.h"
#include "uQXPhysTestDriver.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

template <class W>
void RunFor(int AThreads, std::chrono::milliseconds ADuration, W AWork) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < AThreads; ++i)
    threads.emplace_back([&, i] {
      while (!stop) AWork(i);
    });
  std::this_thread::sleep_for(ADuration);
  stop = true;
  for (std::thread& t : threads) t.join();
}

}  // namespace

// An open holds the connection's lock and takes the driver's; the manager's close takes the
// driver's and then each connection's: neither waits for the other.
TEST(PhysConnectionThreads, OpensPingsAndClosesWhileTheManagerCloses) {
  TTestManagerScope scope(String(), 5000);
  IPtr<IQXStanConnectionDef> pooled = AddConnectionDef(scope, u"Pool", u"Pooled=True;POOL_MaximumItems=100");
  std::atomic<int> opened{0}, closes{0};
  RunFor(5, std::chrono::milliseconds(400), [&](int AThread) {
    if (AThread == 0) {
      EXPECT_EQ(CatchQX([&] { scope->Close(); }).Code, 0);
      ++closes;
      scope->Open();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      return;
    }
    try {
      IPtr<IQXPhysConnection> conn = AThread % 2 ? MakeConnection(scope, u"DriverID=Test")
                                                 : MakeConnection(scope, pooled.Get());
      conn->Open();
      ++opened;
      conn->Ping();
      conn->Close();
    } catch (const EQXException& e) {
      // The manager is closing (320), or it closed the session between two steps (302, 316).
      const int code = e.GetQXCode();
      EXPECT_TRUE(code == 320 || code == 302 || code == 316) << Utf8Encode(e.GetMessage());
    } catch (const EInvalidOperation&) {
      // The pool of a stopping driver is closed for the moment.
    }
  });
  EXPECT_GT(closes, 0);
  EXPECT_GT(opened, 0);
  EXPECT_EQ(TestDriverScript().DisconnectTimeouts, 0);
  TestDriverScript().TakeLog();
}

// The connection count and the protection change together: however a connection's end and
// another's start interleave, the definition cannot be changed while a connection of it lives.
TEST(PhysConnectionThreads, ADefinitionStaysLockedWhileAnyConnectionUsesIt) {
  TTestManagerScope scope;
  IPtr<IQXStanConnectionDef> def = AddConnectionDef(scope, u"Main");
  std::atomic<int> changed{0}, checks{0};
  RunFor(4, std::chrono::milliseconds(300), [&](int AThread) {
    IPtr<IQXPhysConnection> conn = MakeConnection(scope, def.Get());
    if (AThread == 0) {
      ++checks;
      if (CatchQX([&] { def->SetAsString(u"Server", u"elsewhere"); }).Code != 251) ++changed;
    }
  });
  EXPECT_GT(checks, 0);
  EXPECT_EQ(changed, 0) << "the definition was unlocked while a connection held it";
}
