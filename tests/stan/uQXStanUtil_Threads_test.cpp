// Worker threads and timers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

#include "RtlClock.h"
#include "uQXStanUtil.h"

using namespace Quonix;

namespace {

// -------------------------------------------------------------------------------------------
// Worker threads

std::mutex GLogLock;
std::vector<String> GLog;
void Log(const String& s) {
  std::lock_guard g(GLogLock);
  GLog.push_back(s);
}
std::vector<String> TakeLog() {
  std::lock_guard g(GLogLock);
  return std::exchange(GLog, {});
}

class TLogMsg : public TQXThreadMsgBase {
  QX_CLASS(TLogMsg, TQXThreadMsgBase)
 public:
  explicit TLogMsg(String text = String(), bool goOn = true) : FText(std::move(text)), FGoOn(goOn) {}
  bool Perform(TQXThread* AThread) override {
    Log(FText + (GetCurrentThreadId() == AThread->ThreadID() ? u"@worker" : u"@caller"));
    if (FText == u"boom") throw Exception(u"boom");
    return FGoOn;
  }
  String FText;
  bool FGoOn;
};

// Queues more messages to its own worker while it is performed.
class TFanOutMsg : public TQXThreadMsgBase {
  QX_CLASS(TFanOutMsg, TQXThreadMsgBase)
 public:
  bool Perform(TQXThread* AThread) override {
    AThread->EnqueueMsg(new TLogMsg(u"stopper", false));
    AThread->EnqueueMsg(new TLogMsg(u"dropped"));
    return true;
  }
};

class TBlockingMsg : public TQXThreadMsgBase {
  QX_CLASS(TBlockingMsg, TQXThreadMsgBase)
 public:
  explicit TBlockingMsg(TEvent* release = nullptr) : FRelease(release) {}
  bool Perform(TQXThread*) override {
    FRelease->WaitFor(INFINITE);
    return true;
  }
  TEvent* FRelease;
};

class TTestWorker : public TQXThread {
  QX_CLASS(TTestWorker, TQXThread)
 public:
  std::atomic<int> Timeouts{0}, ActiveChanges{0};
  // While set, the time-out hook waits for it: the worker is busy outside its queue.
  std::atomic<TEvent*> BlockTimeout{nullptr};
  ~TTestWorker() override { Shutdown(true); }

 protected:
  void DoTimeout() override {
    ++Timeouts;
    if (TEvent* e = BlockTimeout.load()) e->WaitFor(INFINITE);
  }
  void DoActiveChanged() override { ++ActiveChanges; }
};

}  // namespace

TEST(QXThread, ControlMessagesAreConfirmedAndMessagesRunInOrder) {
  const int before = QXWorkerThreadCount();
  {
    TTestWorker w;
    w.SetIdleTimeout(20);
    EXPECT_EQ(QXWorkerThreadCount(), before + 1);
    w.SetActive(true);
    EXPECT_TRUE(w.GetActive());
    // Idle, the time-out hook runs (within 30 s even on a loaded machine).
    for (int i = 0; i < 3000 && w.Timeouts.load() == 0; ++i) Sleep(10);
    EXPECT_GT(w.Timeouts.load(), 0);
    w.EnqueueMsg(new TLogMsg(u"a"));
    w.EnqueueMsg(new TLogMsg(u"boom"));  // swallowed; the worker goes on
    w.EnqueueMsg(new TLogMsg(u"b"));
    w.EnqueueMsg(new TFanOutMsg);
    // A message that waits keeps the later ones queued until the stop; the stop performs them
    // in the caller.
    TEvent release(true, false);
    w.EnqueueMsg(new TBlockingMsg(&release));
    std::thread releaser([&] {
      Sleep(50);
      release.SetEvent();
    });
    w.SetActive(false);
    releaser.join();
    EXPECT_FALSE(w.GetActive());
    EXPECT_EQ(w.ActiveChanges.load(), 2);
    w.EnqueueMsg(new TLogMsg(u"late"));
    w.Shutdown(true);
    EXPECT_TRUE(w.Finished());
  }
  EXPECT_EQ(QXWorkerThreadCount(), before);
  std::vector<String> log = TakeLog();
  std::vector<String> expected{u"a@worker", u"boom@worker", u"b@worker", u"stopper@worker"};
  ASSERT_GE(log.size(), expected.size());
  EXPECT_EQ(std::vector<String>(log.begin(), log.begin() + 4), expected);
  for (const auto& line : log) EXPECT_NE(line.substr(0, 7), u"dropped");
}

TEST(QXThread, UnconfirmedControlMessagesTimeOut) {
  TTestWorker w;
  w.SetStartupTimeout(30);
  w.SetIdleTimeout(5);
  w.SetActive(true);
  ASSERT_TRUE(w.GetActive());
  TEvent release(true, false);
  w.BlockTimeout = &release;
  // A time-out hook counted after the store sees it: the worker then hangs in the hook.
  const int seen = w.Timeouts.load();
  while (w.Timeouts.load() == seen) Sleep(1);
  // A stop that is not confirmed in time: no error, the worker is inactive.
  w.SetActive(false);
  EXPECT_FALSE(w.GetActive());
  EXPECT_EQ(w.ActiveChanges.load(), 1);
  // A terminate that is not confirmed in time raises from Shutdown.
  try {
    w.Shutdown(false);
    ADD_FAILURE() << "no time-out";
  } catch (const EThread& e) {
    EXPECT_EQ(e.GetMessage(), u"Failed to terminate thread [TTestWorker].\r\nTimeout [30] expired");
  }
  w.BlockTimeout = nullptr;
  release.SetEvent();
  // The queued stop and terminate messages are performed once the worker is free again.
  for (int i = 0; i < 5000 && !w.Finished(); ++i) Sleep(1);
  EXPECT_TRUE(w.Finished());
}

// -------------------------------------------------------------------------------------------
// Timers

namespace {

std::atomic<uint64_t> GFakeNow{1000};
uint64_t FakeTicks() { return GFakeNow.load(); }

// Drives the pool with a clock the test sets. The pool re-reads it at least every few real
// milliseconds while timers are due soon.
class TimerTest : public testing::Test {
 protected:
  void SetUp() override {
    GFakeNow = 1000;
    FOld = SetTickSourceForTesting(&FakeTicks);
  }
  void TearDown() override { SetTickSourceForTesting(FOld); }

  // Waits (really) until `cond` holds, at most a few seconds.
  template <class F>
  static bool WaitUntil(F cond) {
    for (int i = 0; i < 5000 && !cond(); ++i) Sleep(1);
    return cond();
  }
  TTickSource FOld = nullptr;
};

struct TFireLog {
  std::mutex Lock;
  std::vector<int> Order;
  void Add(int id) {
    std::lock_guard g(Lock);
    Order.push_back(id);
  }
  std::vector<int> Get() {
    std::lock_guard g(Lock);
    return Order;
  }
};

}  // namespace

TEST_F(TimerTest, FiresInDueOrderTiesLatestFirst) {
  TFireLog log;
  std::vector<std::unique_ptr<TQXTimer>> timers;
  const int intervals[] = {30, 10, 20, 20, 40};
  for (int i = 0; i < 5; ++i) {
    auto t = std::make_unique<TQXTimer>();
    t->SetOptions({TQXTimerOption::toSingleFire});
    t->OnTimer = [&log, i] { log.Add(i); };
    t->Schedule(static_cast<uint32_t>(intervals[i]));
    EXPECT_EQ(t->GetState(), TQXTimerState::tsWaiting);
    timers.push_back(std::move(t));
  }
  timers[4]->SetEnabled(false);  // removed before it was due: never fires
  GFakeNow = 2000;
  ASSERT_TRUE(WaitUntil([&] { return log.Get().size() == 4; }));
  // 10, then the two 20s in reverse order of registration, then 30.
  EXPECT_EQ(log.Get(), (std::vector<int>{1, 3, 2, 0}));
  for (auto& t : timers) {
    EXPECT_FALSE(t->GetEnabled());  // single fire disabled them
    EXPECT_EQ(t->GetState(), TQXTimerState::tsDisabled);
  }
}

TEST_F(TimerTest, DueMeansStrictlyPastAndReschedulesFromTheCheck) {
  std::atomic<int> fired{0};
  TQXTimer t;
  t.OnTimer = [&] { ++fired; };
  t.Schedule(500);  // at clock 1000
  GFakeNow = 1500;
  Sleep(30);
  EXPECT_EQ(fired.load(), 0);
  GFakeNow = 1501;
  ASSERT_TRUE(WaitUntil([&] { return fired.load() == 1; }));
  GFakeNow = 2001;  // next due at 1501 + 500, strictly past needed
  Sleep(30);
  EXPECT_EQ(fired.load(), 1);
  GFakeNow = 2002;
  ASSERT_TRUE(WaitUntil([&] { return fired.load() == 2; }));

  // Fire on a disabled timer: once at once, then at Interval periods.
  t.SetEnabled(false);
  fired = 0;
  t.Fire();
  EXPECT_TRUE(t.GetEnabled());
  GFakeNow = 2003;
  ASSERT_TRUE(WaitUntil([&] { return fired.load() == 1; }));
  EXPECT_FALSE(t.GetOptions().Contains(TQXTimerOption::toImmediateFire));
  GFakeNow = 2003 + 501;
  ASSERT_TRUE(WaitUntil([&] { return fired.load() == 2; }));
}

TEST_F(TimerTest, RemovalWhileFiringFromTheHandlerAndFromAnotherThread) {
  // Disabling from its own handler: the record survives until the handler has returned.
  std::atomic<int> selfFired{0};
  TQXTimer self;
  self.OnTimer = [&] {
    ++selfFired;
    self.SetEnabled(false);
    EXPECT_EQ(self.GetState(), TQXTimerState::tsDisabled);
  };
  self.Schedule(10);

  // Disabling from another thread while the handler runs waits for the handler to return.
  std::atomic<bool> inHandler{false}, handlerDone{false};
  std::atomic<int> otherFired{0};
  auto other = std::make_unique<TQXTimer>();
  other->OnTimer = [&] {
    ++otherFired;
    inHandler = true;
    Sleep(50);
    handlerDone = true;
  };
  other->Schedule(20);
  GFakeNow = 1100;
  ASSERT_TRUE(WaitUntil([&] { return inHandler.load(); }));
  other.reset();  // destroys the timer: must wait for the running handler
  EXPECT_TRUE(handlerDone.load());
  GFakeNow = 5000;
  Sleep(30);
  EXPECT_EQ(selfFired.load(), 1);
  EXPECT_EQ(otherFired.load(), 1);
  EXPECT_FALSE(self.GetEnabled());
}

// A single-fire timer is switched off and unregistered by the timer thread after its handler;
// freeing it right after the handler ran must wait for that, not free it under the thread.
TEST_F(TimerTest, ASingleFireTimerFreedRightAfterItFired) {
  for (int i = 0; i < 100; ++i) {
    std::atomic<bool> fired{false};
    auto timer = std::make_unique<TQXTimer>();
    timer->SetOptions({TQXTimerOption::toSingleFire});
    timer->OnTimer = [&] { fired = true; };
    timer->Schedule(1);
    GFakeNow += 10;
    ASSERT_TRUE(WaitUntil([&] { return fired.load(); }));
    timer.reset();
  }
}

// A single-fire timer scheduled again while it fires (here from its own handler, as a master
// scrolled again by the delivery the handler set off does) fires once more: the end of the first
// firing must not drop the new schedule.
TEST_F(TimerTest, ASingleFireTimerScheduledWhileItFiresFiresAgain) {
  // Bounded generously: a loaded machine may hold the timer thread back for a while.
  const auto waitFor = [](const std::function<bool()>& ACond) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!ACond() && std::chrono::steady_clock::now() < deadline) Sleep(1);
    return ACond();
  };
  std::atomic<int> fired{0};
  TQXTimer timer;
  timer.SetOptions({TQXTimerOption::toSingleFire});
  timer.OnTimer = [&] {
    if (++fired == 1) timer.Schedule(10);
  };
  timer.Schedule(10);
  GFakeNow += 20;
  ASSERT_TRUE(waitFor([&] { return fired.load() >= 1 && timer.GetState() == TQXTimerState::tsWaiting; }))
      << "waiting again after the first firing";
  GFakeNow += 20;
  EXPECT_TRUE(waitFor([&] { return fired.load() == 2 && !timer.GetEnabled(); }))
      << "fired again, then disabled as a single-fire timer";
  EXPECT_EQ(fired.load(), 2);
}

TEST_F(TimerTest, LockTimersHoldsFiringBack) {
  std::atomic<int> fired{0};
  TQXTimer t;
  t.OnTimer = [&] { ++fired; };
  t.Schedule(10);
  TQXTimer::LockTimers();
  GFakeNow = 1100;
  Sleep(30);
  EXPECT_EQ(fired.load(), 0);
  TQXTimer::UnLockTimers();
  ASSERT_TRUE(WaitUntil([&] { return fired.load() >= 1; }));
}

TEST_F(TimerTest, SynchronizedTimersFollowTheGuiHook) {
  static std::atomic<bool> guiRunning;
  guiRunning = true;
  GCheckGuiRunning = [] { return guiRunning.load(); };
  SetMainThreadPump(true);
  std::atomic<int> onMain{0}, elsewhere{0};
  TQXTimer t;
  t.SetOptions({TQXTimerOption::toSynchronized});
  t.OnTimer = [&] { (IsMainThread() ? onMain : elsewhere)++; };
  t.Schedule(10);
  GFakeNow = 1100;
  for (int i = 0; i < 5000 && onMain.load() == 0; ++i) CheckSynchronize(1);
  EXPECT_GE(onMain.load(), 1);

  guiRunning = false;  // skipped while the GUI does not run
  const int seen = onMain.load();
  GFakeNow = 3000;
  for (int i = 0; i < 30; ++i) CheckSynchronize(1);
  t.SetEnabled(false);
  while (CheckSynchronize(0)) {
  }
  EXPECT_EQ(onMain.load(), seen);
  EXPECT_EQ(elsewhere.load(), 0);
  SetMainThreadPump(false);
  GCheckGuiRunning = nullptr;
}
