// The driver manager and its drivers used by several threads at once (also run under
// ThreadSanitizer).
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
