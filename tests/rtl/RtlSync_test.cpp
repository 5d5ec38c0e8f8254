#include "RtlSync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

using namespace Quonix;

TEST(CriticalSection, ReentrantAndTryEnterFailsInOtherThread) {
  TCriticalSection cs;
  cs.Enter();
  ASSERT_TRUE(cs.TryEnter());  // same thread: re-entry
  bool otherGot = true;
  std::thread([&] { otherGot = cs.TryEnter(); }).join();
  EXPECT_FALSE(otherGot);
  cs.Leave();
  std::thread([&] { otherGot = cs.TryEnter(); }).join();
  EXPECT_FALSE(otherGot) << "still held once";
  cs.Leave();
  std::thread([&] {
    otherGot = cs.TryEnter();
    if (otherGot) cs.Leave();
  }).join();
  EXPECT_TRUE(otherGot);
}

TEST(Event, ResetModesAndTimeouts) {
  struct Case {
    bool manual;
    int waiters;
    int expectedReleased;
  } cases[] = {{true, 3, 3}, {false, 3, 1}};
  for (const auto& c : cases) {
    TEvent ev(c.manual, false);
    EXPECT_EQ(ev.WaitFor(0), TWaitResult::wrTimeout);
    std::atomic<int> released{0};
    std::vector<std::thread> ts;
    for (int i = 0; i < c.waiters; ++i)
      ts.emplace_back([&] {
        if (ev.WaitFor(300) == TWaitResult::wrSignaled) ++released;
      });
    ev.SetEvent();
    for (auto& t : ts) t.join();
    EXPECT_EQ(released.load(), c.expectedReleased) << "manual=" << c.manual;
    // A manual-reset event stays set; an auto-reset one was consumed.
    EXPECT_EQ(ev.WaitFor(0), c.manual ? TWaitResult::wrSignaled : TWaitResult::wrTimeout);
    ev.ResetEvent();
    EXPECT_EQ(ev.WaitFor(10), TWaitResult::wrTimeout);
  }
}

TEST(MREWLock, ReentryByWriterAndReader) {
  TMultiReadExclusiveWriteSynchronizer lock;
  EXPECT_TRUE(lock.BeginWrite());
  EXPECT_TRUE(lock.BeginWrite());
  lock.BeginRead();  // the writer reads
  lock.EndRead();
  lock.EndWrite();
  lock.EndWrite();

  // A reader reads again while a writer waits: must not block behind the writer.
  lock.BeginRead();
  std::atomic<bool> written{false};
  std::thread writer([&] {
    lock.BeginWrite();
    written = true;
    lock.EndWrite();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  lock.BeginRead();
  EXPECT_FALSE(written.load());
  lock.EndRead();
  lock.EndRead();
  writer.join();
  EXPECT_TRUE(written.load());
}

TEST(MREWLock, UpgradeKeepsReadsAndReportsInterveningWriter) {
  TMultiReadExclusiveWriteSynchronizer lock;
  // Lone reader upgrades: nobody got in, so true; its read hold is back after EndWrite.
  lock.BeginRead();
  EXPECT_TRUE(lock.BeginWrite());
  lock.EndWrite();
  std::atomic<bool> otherWrote{false};
  std::thread blocked([&] {
    lock.BeginWrite();  // waits: this thread still reads
    otherWrote = true;
    lock.EndWrite();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(otherWrote.load());
  lock.EndRead();
  blocked.join();

  // Two readers; A waits to write, then C upgrades and gets in first (it gave up the last read
  // hold), so A must learn that a writer came in between.
  TEvent cReading(true, false), aMayEnd(true, false);
  lock.BeginRead();  // this thread is C
  bool aResult = true;
  std::thread a([&] {
    lock.BeginRead();
    aResult = lock.BeginWrite();
    lock.EndWrite();
    lock.EndRead();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // A is waiting in BeginWrite
  EXPECT_TRUE(lock.BeginWrite());
  lock.EndWrite();
  lock.EndRead();
  a.join();
  EXPECT_FALSE(aResult);
}

TEST(MREWLock, TwoThreadLookupOrInsertStress) {
  TMultiReadExclusiveWriteSynchronizer lock;
  std::map<int, int> table;
  std::atomic<int> inserts{0};
  auto work = [&] {
    for (int i = 0; i < 2000; ++i) {
      int key = i % 97;
      TReadLockGuard r(lock);
      if (table.count(key)) continue;
      TWriteLockGuard w(lock);
      // Someone may have inserted meanwhile: re-check when the upgrade was not clean.
      if (!w.Unchanged() && table.count(key)) continue;
      table[key] = i;
      ++inserts;
    }
  };
  std::thread t1(work), t2(work);
  t1.join();
  t2.join();
  EXPECT_EQ(table.size(), 97u);
  EXPECT_EQ(inserts.load(), 97);
}
