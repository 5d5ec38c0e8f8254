// The driver manager, its drivers and their connections used by several threads at once (also run
// under ThreadSanitizer).
#include "uQXPhysManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "uQXPhysTestDriver.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

// Runs AWork on AThreads threads until ADuration has passed.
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

TEST(DriverManagerThreads, TwoThreadsEmployingAtOnceLoadTheLibraryOnce) {
  TTestManagerScope scope;
  IPtr<IQXPhysDriver> driver;
  scope->CreateDriver(u"Test", driver, true);
  TestDriverScript().LoadDelayMs = 50;
  std::thread a([&] { driver->Employ(); });
  std::thread b([&] { driver->Employ(); });
  a.join();
  b.join();
  EXPECT_EQ(TestDriverScript().Loads, 1);
  EXPECT_EQ(driver->GetState(), TQXPhysDriverState::drsActive);
  driver->Vacate();
  EXPECT_EQ(driver->GetState(), TQXPhysDriverState::drsActive) << "one user is left";
  driver->Vacate();
  EXPECT_EQ(driver->GetState(), TQXPhysDriverState::drsLoaded);
}

TEST(DriverManagerThreads, DriversAndConnectionsComeAndGoWhileTheManagerCloses) {
  TTestManagerScope scope(u"[MyTest]\r\nBaseDriverID=Test\r\n", 5000);
  const String ids[] = {u"Test", u"MyTest"};
  std::atomic<int> opened{0}, closes{0};
  RunFor(5, std::chrono::milliseconds(400), [&](int AThread) {
    if (AThread == 0) {
      // Closing waits until the others let go of the drivers they hold.
      scope->Close();
      ++closes;
      scope->Open();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));  // lets the others in
      return;
    }
    // The others make drivers and connections; while the manager is not active they get 320.
    const String& id = ids[AThread % 2];
    try {
      if (AThread < 3) {
        IPtr<IQXPhysDriver> driver;
        scope->CreateDriver(id, driver, true);
        driver->Employ();
        driver->Vacate();
      } else {
        IPtr<IQXPhysConnection> conn;
        scope->CreateConnection(u"DriverID=" + id, conn, true);
        conn->Open();
        ++opened;
        // The manager's stop may have closed the session already (302 below).
        conn->Close();
      }
    } catch (const EQXException& e) {
      EXPECT_TRUE(e.GetQXCode() == 320 || e.GetQXCode() == 302) << Utf8Encode(e.GetMessage());
    }
  });
  EXPECT_GT(closes, 0);
  EXPECT_GT(opened, 0);
  EXPECT_EQ(TestDriverScript().DisconnectTimeouts, 0);
}

TEST(DriverManagerThreads, RefreshingMetadataWhileConnectionsComeAndGo) {
  TTestManagerScope scope;
  std::atomic<int> refreshes{0};
  RunFor(4, std::chrono::milliseconds(200), [&](int AThread) {
    if (AThread == 0) {
      scope->RefreshMetadataCache();
      ++refreshes;
      return;
    }
    IPtr<IQXPhysConnection> conn;
    scope->CreateConnection(u"DriverID=Test", conn, true);
    // The first listed connection may be another thread's on its way out: it is not handed out.
    if (IPtr<IQXPhysConnection> first = conn->GetDriver()->GetConnections(0)) first->GetState();
  });
  EXPECT_GT(refreshes, 0);
}

// An open holds the connection's lock and takes the driver's; the manager's close lists the
// connections under the driver's lock and closes each only after leaving it: neither waits for
// the other.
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
