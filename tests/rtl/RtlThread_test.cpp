/*
 * Tests worker threads and the calls they hand to the main thread, with the test itself acting as
 * the main thread. While a pump is declared, synchronized calls run on the main thread, which has
 * to wait in a way that pumps. Without one they run in the calling thread under a common lock. The
 * pump setting is shared by the process, so each test that turns it on also has to turn it off.
 */
#include "RtlThread.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Quonix;

namespace {

// Runs a function object as the thread body, returns its result as the thread's value, and opens
// the members of TThread that the bodies call.
class TFnThread : public TThread {
 public:
  explicit TFnThread(std::function<int(TFnThread&)> fn) : FFn(std::move(fn)) {}
  ~TFnThread() override {
    // Stopping and joining must happen here and not in the base destructor, because FFn is
    // destroyed before that one runs and the body may still be using it.
    Terminate();
    if (Started()) WaitFor();
  }
  using TThread::Queue;
  using TThread::Synchronize;
  using TThread::WaitWhilePaused;

 protected:
  void Execute() override { SetReturnValue(FFn(*this)); }

 private:
  std::function<int(TFnThread&)> FFn;
};

// Declares a pump for the test's lifetime.
struct PumpScope {
  PumpScope() { SetMainThreadPump(true); }
  ~PumpScope() {
    // Runs whatever is still queued before the pump goes away. CheckSynchronize returns false once
    // it finds nothing to run.
    while (CheckSynchronize(0)) {
    }
    SetMainThreadPump(false);
  }
};

}  // namespace

TEST(Thread, ReturnValueFatalExceptionAndOnTerminate) {
  ASSERT_TRUE(IsMainThread());
  bool terminateRanOnMain = false;
  TFnThread ok([](TFnThread&) { return 42; });
  ok.OnTerminate = [&](TObject* sender) {
    terminateRanOnMain = IsMainThread() && sender == &ok;
  };
  {
    PumpScope pump;
    ok.Start();
    EXPECT_EQ(ok.WaitFor(), 42);  // pumps, so OnTerminate can run on this thread
  }
  EXPECT_TRUE(ok.Finished());
  EXPECT_TRUE(terminateRanOnMain);
  EXPECT_NE(ok.ThreadID(), GetCurrentThreadId());

  TFnThread bad([](TFnThread&) -> int { throw EConvertError(u"broken"); });
  bad.Start();
  // An exception that leaves the body does not end the process. It is kept with its type and text,
  // to be read once the thread has finished.
  bad.WaitFor();
  ASSERT_TRUE(bad.FatalException());
  EXPECT_TRUE(bad.FatalException()->Is<EConvertError>());
  EXPECT_EQ(bad.FatalException()->GetMessage(), u"broken");
}

TEST(Thread, DestructorTerminatesAndJoinsRunningThread) {
  std::atomic<bool> leftLoop{false};
  {
    TFnThread t([&](TFnThread& self) {
      while (!self.Terminated()) Sleep(1);
      leftLoop = true;
      return 0;
    });
    // The block ends while the loop is still running, so leaving it tests the destructor.
    t.Start();
  }
  EXPECT_TRUE(leftLoop.load());
}

TEST(Thread, FreeOnTerminateDeletesItself) {
  struct TSelfFreeing : TThread {
    TEvent* Gone;
    explicit TSelfFreeing(TEvent* gone) : Gone(gone) { SetFreeOnTerminate(true); }
    ~TSelfFreeing() override { Gone->SetEvent(); }
    void Execute() override {}
  };
  // Declared outside the thread object, because the destructor of that object signals it. The
  // object must not be touched after Start, as it may already be gone.
  TEvent gone(true, false);
  (new TSelfFreeing(&gone))->Start();
  EXPECT_EQ(gone.WaitFor(5000), TWaitResult::wrSignaled);
}

TEST(MainThreadQueue, SynchronizeWithPumpRunsOnMainAndReraises) {
  PumpScope pump;
  std::vector<int> order;
  TFnThread worker([&](TFnThread& self) {
    for (int i = 0; i < 3; ++i)
      self.Synchronize([&, i] {
        if (IsMainThread()) order.push_back(i);
      });
    try {
      self.Synchronize([] { throw EInvalidOperation(u"from main"); });
    } catch (const EInvalidOperation& e) {
      // 1 means that the exception reached the worker with its text intact, 2 that the text
      // changed, 3 that nothing was thrown.
      return e.GetMessage() == u"from main" ? 1 : 2;
    }
    return 3;
  });
  worker.Start();
  // Synchronize blocks the worker until the main thread runs the call, so a wait that did not pump
  // would never return.
  EXPECT_EQ(worker.WaitFor(), 1);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST(MainThreadQueue, QueueRunsInOrderAtCheckSynchronizeAndCanBeRemoved) {
  PumpScope pump;
  int wakes = 0;
  auto previous = SetWakeMainThread([&] { ++wakes; });
  std::vector<int> order;
  TFnThread worker([&](TFnThread& self) {
    for (int i = 0; i < 3; ++i) self.Queue([&order, i] { order.push_back(i); });
    return 0;
  });
  worker.Start();
  worker.WaitFor();  // pumps while waiting: may already run the calls
  CheckSynchronize(0);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));

  order.clear();
  TFnThread dropped([&](TFnThread& self) {
    self.Queue([&order] { order.push_back(99); });
    return 0;
  });
  // Wait without pumping so the call stays queued, then drop it.
  dropped.Start();
  while (!dropped.Finished()) Sleep(1);
  // The closure refers to a local vector, and running it would add the 99 that the check below
  // rules out.
  TThread::RemoveQueuedEvents(&dropped);
  EXPECT_FALSE(CheckSynchronize(0));
  EXPECT_TRUE(order.empty());
  // The hook refers to the local counter, so it must be replaced before that goes out of scope.
  SetWakeMainThread(previous);
  // Three calls from the first worker and one from the second.
  EXPECT_GE(wakes, 4);
}

TEST(MainThreadQueue, WithoutPumpCallsRunInCallerSerialised) {
  ASSERT_FALSE(GetMainThreadPump());
  int counter = 0;  // not atomic: the process-wide lock must serialise the increments
  std::atomic<int> offMain{0};
  auto body = [&](TFnThread& self) {
    for (int i = 0; i < 1000; ++i)
      self.Synchronize([&] {
        ++counter;
        if (!IsMainThread()) ++offMain;
      });
    return 0;
  };
  TFnThread a(body), b(body);
  a.Start();
  b.Start();
  a.WaitFor();
  b.WaitFor();
  EXPECT_EQ(counter, 2000);
  // Two threads make 1000 calls each, and all of them must have run away from the main thread.
  EXPECT_EQ(offMain.load(), 2000);
  EXPECT_FALSE(CheckSynchronize(0));
}

// A thread paused before it runs holds at WaitWhilePaused until Resume (true) or Terminate (false).
TEST(Thread, PauseHoldsUntilResumeOrTerminate) {
  for (const bool resume : {true, false}) {
    SCOPED_TRACE(resume ? "resume" : "terminate");
    TEvent entered;
    // Stays at -1 until WaitWhilePaused returns.
    std::atomic<int> answer{-1};
    TFnThread t([&](TFnThread& self) {
      entered.SetEvent();
      answer = self.WaitWhilePaused() ? 1 : 0;
      return 0;
    });
    // Pausing before Start leaves no moment in which the body could pass the check.
    t.Pause();
    EXPECT_TRUE(t.Paused());
    t.Start();
    ASSERT_EQ(entered.WaitFor(5000), TWaitResult::wrSignaled);
    // Gives a thread that was not held time to change the answer.
    Sleep(5);
    EXPECT_EQ(answer.load(), -1);  // still held
    if (resume)
      t.Resume();
    else
      t.Terminate();
    t.WaitFor();
    EXPECT_EQ(answer.load(), resume ? 1 : 0);
  }
  // Resume starts a thread that never ran.
  std::atomic<bool> ran{false};
  TFnThread t([&](TFnThread&) {
    ran = true;
    return 0;
  });
  t.Resume();
  t.WaitFor();
  EXPECT_TRUE(ran.load());
}
