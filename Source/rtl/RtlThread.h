// Threads and the main-thread call queue.
//
// TThread runs Execute in a thread of its own. Synchronize and Queue hand a function to the main
// thread: it runs there when the main thread pumps the queue (CheckSynchronize, or the GUI's event
// loop after SetWakeMainThread told it to). A plain host program that never pumps declares no
// pump (the default, SetMainThreadPump(false)): then Synchronize and Queue run the function in the
// calling thread, serialised by one process-wide lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "RtlExcept.h"
#include "RtlSync.h"

namespace Quonix {

using TNotifyEvent = std::function<void(TObject* sender)>;
using TThreadProcedure = std::function<void()>;
using TThreadID = int;  // the kernel's thread id (gettid), as traces print it

QX_ENUM(TThreadPriority, tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical)

class TThread : public TObject {
  QX_CLASS(TThread, TObject)
 public:
  // The thread is created suspended and runs from Start(): Execute is virtual, so it cannot run
  // before the most-derived constructor has finished.
  TThread();
  // A running owned thread is terminated and waited for.
  ~TThread() override;
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // Starts Execute in a new thread. Only once; later calls do nothing.
  void Start();
  // Sets the terminated flag and calls TerminatedSet; Execute is expected to look at Terminated().
  void Terminate();
  bool Terminated() const { return FTerminated.load(std::memory_order_acquire); }
  // Waits until Execute and OnTerminate have finished and answers ReturnValue. On the main thread
  // it pumps the main-thread queue while waiting, so a Synchronize of the thread cannot deadlock.
  // Not for a FreeOnTerminate thread.
  int WaitFor();
  bool Finished() const { return FFinished.load(std::memory_order_acquire); }
  bool Started() const { return FStarted; }
  // The thread deletes itself after Execute and OnTerminate. Only for fire-and-forget threads
  // that nothing points at.
  bool GetFreeOnTerminate() const { return FFreeOnTerminate.load(std::memory_order_acquire); }
  void SetFreeOnTerminate(bool v) { FFreeOnTerminate.store(v, std::memory_order_release); }
  // What escaped Execute, or null.
  const std::unique_ptr<Exception>& FatalException() const { return FFatalException; }
  // The kernel's id of the thread; 0 until the thread runs.
  TThreadID ThreadID() const { return FThreadID.load(std::memory_order_acquire); }
  int GetReturnValue() const { return FReturnValue; }
  // Best effort: a priority above normal needs a privilege and is ignored without it.
  TThreadPriority GetPriority() const { return FPriority.load(); }
  void SetPriority(TThreadPriority v);

  // A cooperative pause in place of suspending a thread (the system offers no safe suspend):
  // Pause asks the thread to hold at its next WaitWhilePaused; Resume lets it go on and starts a
  // thread that never ran. Terminate ends a pause, so a paused thread can always be stopped.
  void Pause();
  void Resume();
  bool Paused() const { return FPaused.load(std::memory_order_acquire); }

  // Runs after Execute, through Synchronize.
  TNotifyEvent OnTerminate;

  // Runs `fn` in the main thread and waits for it (inline on the main thread). An exception
  // raised by `fn` is raised again in the caller. `caller` may be null.
  static void Synchronize(TThread* caller, const TThreadProcedure& fn);
  // Runs `fn` in the main thread without waiting (inline on the main thread).
  static void Queue(TThread* caller, TThreadProcedure fn);
  // Drops the calls `caller` queued and that have not run yet. Every owner calls it before it dies.
  static void RemoveQueuedEvents(TThread* caller);
  // Names the calling thread for debuggers and `top` (the first 15 bytes).
  static void NameThreadForDebugging(const String& name);

 protected:
  virtual void Execute() = 0;
  virtual void TerminatedSet() {}
  // Runs OnTerminate through Synchronize.
  virtual void DoTerminate();
  // For Execute: holds while the thread is paused and not terminated; answers !Terminated().
  bool WaitWhilePaused();
  void SetReturnValue(int v) { FReturnValue = v; }
  void Synchronize(const TThreadProcedure& fn) { Synchronize(this, fn); }
  void Queue(TThreadProcedure fn) { Queue(this, std::move(fn)); }

 private:
  void Run();

  std::mutex FStateLock;
  std::condition_variable FStateCond;
  std::thread FHandle;
  bool FStarted = false;
  std::atomic<bool> FFreeOnTerminate{false};
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FPaused{false};
  std::atomic<bool> FFinished{false};
  std::atomic<TThreadID> FThreadID{0};
  int FReturnValue = 0;
  std::atomic<TThreadPriority> FPriority{TThreadPriority::tpNormal};
  std::unique_ptr<Exception> FFatalException;
};

// The kernel's id of the calling thread.
TThreadID GetCurrentThreadId();
// The thread that loaded the platform layer (recorded by RtlInitialize).
TThreadID MainThreadID();
bool IsMainThread();
// Makes the calling thread the main thread. RtlInitialize calls it; a host whose main thread is not
// the loading thread calls it again.
void SetMainThread();

// Main thread only: runs the queued calls in FIFO order; when none is queued, waits up to
// `timeoutMs` for the first one. Answers true when something ran. On another thread it does
// nothing and answers false.
bool CheckSynchronize(uint32_t timeoutMs = 0);
// Called whenever a call is queued for the main thread (from the queueing thread). The GUI posts
// a queued CheckSynchronize; the console executor signals its loop. Answers the previous hook.
std::function<void()> SetWakeMainThread(std::function<void()> wake);
// Declares whether the main thread pumps the queue. Without a pump (the default) Synchronize and
// Queue run the function in the calling thread under one process-wide lock.
void SetMainThreadPump(bool pumps);
bool GetMainThreadPump();

}  // namespace Quonix
