/*
 * Runs worker threads and carries their calls to the main thread through one process-wide queue. A
 * worker appends an item under the queue's lock, signals Arrived and calls the wake hook;
 * CheckSynchronize takes the items out and runs them, and a synchronous caller sleeps on Done
 * until its own item is marked. Each TThread guards its start, pause and finish with FStateLock.
 * Where both locks are needed, the queue's lock is taken first.
 */
#include "RtlThread.h"

#include <deque>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <utility>

#include "RtlString.h"

namespace Quonix {

namespace {

// One call handed to the main thread.
struct TSyncItem {
  TThread* Caller = nullptr;
  TThreadProcedure Fn;
  bool Synchronous = false;
  bool Done = false;
  std::unique_ptr<Exception> Error;
};

struct TSyncQueue {
  std::mutex Lock;
  std::condition_variable Arrived;  // the main thread waits: a call queued or a thread finished
  std::condition_variable Done;     // synchronous callers wait for their call
  std::deque<std::shared_ptr<TSyncItem>> Items;
  std::function<void()> Wake;
  std::atomic<bool> Pump{false};
  // Recursive, so that a function running under it can itself call Synchronize or Queue.
  std::recursive_mutex NoPumpLock;  // serialises the calls while no pump is declared
};

// Never destroyed: detached threads may still queue calls while the process exits.
TSyncQueue& SyncQueue() {
  static TSyncQueue* q = new TSyncQueue;
  return *q;
}

std::atomic<TThreadID> GMainThreadID{0};

void WakeMainThread() {
  // The hook is copied under the lock but called outside it, so it may use the queue or replace
  // the hook without blocking on a lock its own thread holds.
  std::function<void()> wake;
  {
    std::lock_guard g(SyncQueue().Lock);
    wake = SyncQueue().Wake;
  }
  if (wake) wake();
}

int NiceOf(TThreadPriority p) {
  // Indexed by the enumerator's position, so the order must match TThreadPriority: tpIdle (0)
  // gives 19, tpNormal (3) gives 0.
  static constexpr int nice[] = {19, 10, 5, 0, -5, -10, -20};
  return nice[static_cast<int>(p)];
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Thread identity

TThreadID GetCurrentThreadId() {
  thread_local const TThreadID id = static_cast<TThreadID>(gettid());
  return id;
}

TThreadID MainThreadID() { return GMainThreadID.load(std::memory_order_acquire); }
bool IsMainThread() { return GetCurrentThreadId() == MainThreadID(); }
void SetMainThread() { GMainThreadID.store(GetCurrentThreadId(), std::memory_order_release); }

// ---------------------------------------------------------------------------------------------
// Main-thread queue

void SetMainThreadPump(bool pumps) { SyncQueue().Pump.store(pumps, std::memory_order_release); }
bool GetMainThreadPump() { return SyncQueue().Pump.load(std::memory_order_acquire); }

std::function<void()> SetWakeMainThread(std::function<void()> wake) {
  std::lock_guard g(SyncQueue().Lock);
  return std::exchange(SyncQueue().Wake, std::move(wake));
}

bool CheckSynchronize(uint32_t timeoutMs) {
  if (!IsMainThread()) return false;
  TSyncQueue& q = SyncQueue();
  std::deque<std::shared_ptr<TSyncItem>> batch;
  {
    std::unique_lock g(q.Lock);
    if (q.Items.empty() && timeoutMs > 0) {
      auto ready = [&q] { return !q.Items.empty(); };
      if (timeoutMs == INFINITE)
        q.Arrived.wait(g, ready);
      else
        q.Arrived.wait_for(g, std::chrono::milliseconds(timeoutMs), ready);
    }
    // Taking the whole queue lets the functions run without the lock, so they can queue further
    // calls or block other threads no longer than needed. Items added meanwhile wait for the next
    // round.
    batch.swap(q.Items);
  }
  for (auto& item : batch) {
    std::unique_ptr<Exception> error;
    try {
      item->Fn();
    } catch (...) {
      error = CaptureCurrentException();
    }
    if (item->Synchronous) {
      {
        std::lock_guard g(q.Lock);
        item->Error = std::move(error);
        item->Done = true;
      }
      q.Done.notify_all();
    } else if (error) {
      HandleApplicationException(*error);
    }
  }
  return !batch.empty();
}

void TThread::Synchronize(TThread* caller, const TThreadProcedure& fn) {
  if (IsMainThread()) {
    fn();
    return;
  }
  TSyncQueue& q = SyncQueue();
  if (!GetMainThreadPump()) {
    std::lock_guard g(q.NoPumpLock);
    fn();
    return;
  }
  auto item = std::make_shared<TSyncItem>();
  item->Caller = caller;
  item->Fn = fn;
  item->Synchronous = true;
  {
    std::lock_guard g(q.Lock);
    q.Items.push_back(item);
  }
  q.Arrived.notify_all();
  WakeMainThread();
  std::unique_ptr<Exception> error;
  {
    std::unique_lock g(q.Lock);
    // All synchronous callers share this condition, so each one tests the flag of its own item.
    // The item is shared, which keeps it alive here after the main thread has dropped its batch.
    q.Done.wait(g, [&item] { return item->Done; });
    error = std::move(item->Error);
  }
  if (error) error->Raise();
}

void TThread::Queue(TThread* caller, TThreadProcedure fn) {
  if (IsMainThread()) {
    fn();
    return;
  }
  TSyncQueue& q = SyncQueue();
  if (!GetMainThreadPump()) {
    std::lock_guard g(q.NoPumpLock);
    try {
      fn();
    } catch (...) {
      // Without a pump the function has already run when Queue returns, yet its exception goes to
      // the application handler, not to the caller, as for a queued call.
      HandleApplicationException(*CaptureCurrentException());
    }
    return;
  }
  auto item = std::make_shared<TSyncItem>();
  item->Caller = caller;
  item->Fn = std::move(fn);
  {
    std::lock_guard g(q.Lock);
    q.Items.push_back(std::move(item));
  }
  q.Arrived.notify_all();
  WakeMainThread();
}

void TThread::RemoveQueuedEvents(TThread* caller) {
  TSyncQueue& q = SyncQueue();
  std::lock_guard g(q.Lock);
  // Synchronous calls are left alone: their caller is blocked waiting for them.
  std::erase_if(q.Items, [caller](const auto& item) { return !item->Synchronous && item->Caller == caller; });
}

void TThread::NameThreadForDebugging(const String& name) {
  AnsiString n = Utf8Encode(name);
  // Linux limits a thread name to 16 bytes with the closing null and rejects longer ones.
  if (n.size() > 15) n.resize(15);
  pthread_setname_np(pthread_self(), n.c_str());
}

// ---------------------------------------------------------------------------------------------
// TThread

TThread::TThread() = default;

TThread::~TThread() {
  bool running;
  {
    std::lock_guard g(FStateLock);
    running = FStarted && !FFreeOnTerminate;
  }
  if (running) {
    Terminate();
    WaitFor();
  }
  // Finished is set before Run returns, so the join is still needed: it keeps the locks and
  // conditions alive until the thread has let go of them. A self-deleting thread has detached its
  // handle and skips this.
  if (FHandle.joinable()) FHandle.join();
  RemoveQueuedEvents(this);
}

void TThread::Start() {
  std::lock_guard g(FStateLock);
  if (FStarted) return;
  FStarted = true;
  // Run takes FStateLock first, so the handle is stored before the thread does anything. Nothing
  // here may touch the object after the lock is released: a FreeOnTerminate thread may already
  // have deleted itself.
  FHandle = std::thread([this] { Run(); });
}

void TThread::Terminate() {
  {
    // The flag is an atomic, yet it changes under the lock: otherwise WaitWhilePaused could test
    // it just before the change, miss the notification and sleep on.
    std::lock_guard g(FStateLock);
    FTerminated.store(true, std::memory_order_release);
  }
  FStateCond.notify_all();  // ends a pause
  TerminatedSet();
}

void TThread::Pause() { FPaused.store(true, std::memory_order_release); }

void TThread::Resume() {
  {
    std::lock_guard g(FStateLock);
    FPaused.store(false, std::memory_order_release);
  }
  FStateCond.notify_all();
  // Called after the lock is released, because Start takes the same non-recursive lock. It does
  // nothing for a thread already started.
  Start();
}

bool TThread::WaitWhilePaused() {
  std::unique_lock g(FStateLock);
  FStateCond.wait(g, [this] { return !Paused() || Terminated(); });
  return !Terminated();
}

void TThread::SetPriority(TThreadPriority v) {
  FPriority = v;
  if (TThreadID id = ThreadID()) setpriority(PRIO_PROCESS, static_cast<id_t>(id), NiceOf(v));
}

int TThread::WaitFor() {
  QX_ASSERT(!FFreeOnTerminate);
  if (ThreadID() == GetCurrentThreadId()) return FReturnValue;  // never waits for itself
  if (IsMainThread()) {
    TSyncQueue& q = SyncQueue();
    for (;;) {
      CheckSynchronize(0);
      // Finished is tested under the lock that Run holds when it sets the flag, so the end of the
      // thread cannot slip in between test and wait. A new item also ends the wait, and the loop
      // runs it.
      std::unique_lock g(q.Lock);
      if (Finished()) break;
      q.Arrived.wait(g, [this, &q] { return Finished() || !q.Items.empty(); });
    }
  } else {
    std::unique_lock g(FStateLock);
    FStateCond.wait(g, [this] { return Finished(); });
  }
  return FReturnValue;
}

void TThread::DoTerminate() {
  if (OnTerminate) Synchronize(this, [this] { OnTerminate(this); });
}

void TThread::Run() {
  {
    std::lock_guard g(FStateLock);
    FThreadID.store(GetCurrentThreadId(), std::memory_order_release);
  }
  // A priority chosen before the start was only stored, as there was no thread id yet; it is
  // applied here.
  if (GetPriority() != TThreadPriority::tpNormal) SetPriority(GetPriority());
  try {
    Execute();
  } catch (...) {
    FFatalException = CaptureCurrentException();
  }
  // An exception leaving a thread's function would end the process through std::terminate, so one
  // from OnTerminate stops here. Finished() is still false while the handler runs.
  try {
    DoTerminate();
  } catch (...) {
  }
  bool freeSelf;
  {
    // Both locks: a main thread in WaitFor waits on the queue's condition, others on FStateLock.
    std::lock_guard gq(SyncQueue().Lock);
    std::lock_guard g(FStateLock);
    freeSelf = FFreeOnTerminate;
    FFinished.store(true, std::memory_order_release);
    SyncQueue().Arrived.notify_all();
    FStateCond.notify_all();
  }
  if (freeSelf) {
    // A thread cannot join itself, and destroying a joinable std::thread ends the process, so the
    // handle is detached first. No member may be touched after the delete.
    FHandle.detach();
    delete this;
  }
}

}  // namespace Quonix
