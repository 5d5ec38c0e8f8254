// The component manager shared by threads: lookups while connections come and go, and
// activation raced from several threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "uQXCompClient_fixture.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

// Generous: a loaded machine must pass; only a deadlock exceeds it.
constexpr auto C_HangBound = std::chrono::seconds(120);

}  // namespace

TEST(CompManagerThreads, LookupsRunWhileConnectionsComeAndGo) {
  TCompScope scope;
  TQXManager manager;
  std::unique_ptr<TQXConnection> stable = TestConnection(u"Stable");
  std::atomic<bool> stop{false};
  std::atomic<int> misses{0};

  auto lookups = [&] {
    TStringList names;
    int rounds = 0;
    // Goes on for at least 50 rounds even when the changing thread has already set stop, so a late
    // start still exercises the lookups.
    while (!stop || rounds < 50) {
      ++rounds;
      if (manager.FindConnection(u"Stable") != stable.get()) ++misses;
      // The four Moving names are the ones the other thread creates and drops, so a lookup may or
      // may not find one. The result is ignored and must not be dereferenced: its connection may
      // be gone already.
      manager.FindConnection(u"Moving" + IntToStr(rounds % 4));
      manager.GetConnectionCount();
      if (rounds % 16 == 0) manager.GetConnectionNames(&names);
    }
  };
  auto changes = [&] {
    for (int i = 0; i < 400; ++i) {
      // Lives for one pass only, so its name disappears from the manager at the closing brace.
      TQXConnection conn;
      conn.SetConnectionName(u"Moving" + IntToStr(i % 4));
      if (i % 3 == 0) {
        TQXCustomConnection* temporary = manager.AcquireConnection(u"Temp" + IntToStr(i % 5), u"Thread");
        temporary->GetTopResourceOptions()->SetKeepConnection(false);
        manager.ReleaseConnection(temporary);
      }
    }
    stop = true;
  };
  std::future<void> a = std::async(std::launch::async, lookups);
  std::future<void> b = std::async(std::launch::async, lookups);
  std::future<void> c = std::async(std::launch::async, changes);
  // The changing thread is awaited first because the lookups cannot finish before it sets stop.
  for (std::future<void>* f : {&c, &a, &b}) ASSERT_EQ(f->wait_for(C_HangBound), std::future_status::ready);
  a.get();
  b.get();
  c.get();
  EXPECT_EQ(misses, 0);
  // Only Stable is left: each Moving connection died with its pass, and no released Temp
  // connection may linger.
  EXPECT_EQ(manager.GetConnectionCount(), 1);
}

// Threads that open the manager together open the driver manager once: OnStartup runs once.
TEST(CompManagerThreads, RacedActivationOpensOnce) {
  TCompScope scope;
  TQXManager manager;
  std::atomic<int> startups{0}, shutdowns{0};
  manager.OnStartup = [&](TObject*) { ++startups; };
  manager.OnShutdown = [&](TObject*) { ++shutdowns; };
  for (int round = 1; round <= 20; ++round) {
    // Round 1 already expects one shutdown, so this first Close has to fire OnShutdown as well.
    manager.Close();
    std::atomic<bool> go{false};
    std::vector<std::future<void>> openers;
    for (int t = 0; t < 4; ++t)
      openers.push_back(std::async(std::launch::async, [&] {
        while (!go) std::this_thread::yield();
        manager.Open();
      }));
    // The openers spin until this store, which lets their Open calls overlap instead of running in
    // order of thread creation.
    go = true;
    for (std::future<void>& f : openers) {
      ASSERT_EQ(f.wait_for(C_HangBound), std::future_status::ready);
      f.get();
    }
    EXPECT_TRUE(manager.GetActive());
    EXPECT_EQ(startups, round);
    EXPECT_EQ(shutdowns, round);
  }
}
