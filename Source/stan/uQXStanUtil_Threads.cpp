// Worker threads with a message queue, and the timers of the library served by one timer thread.
#include <algorithm>

#include "RtlClock.h"
#include "RtlFormat.h"
#include "uQXStanFactory.h"
#include "uQXStanUtil_Internal.h"

namespace Quonix {

using detail::GQXUtilState;

std::atomic<TQXCheckGuiRunningFunc> GCheckGuiRunning{nullptr};

// =============================================================================================
// Messages

bool TQXThreadMsgBase::Perform(TQXThread*) { return true; }

bool TQXThreadStartMsg::Perform(TQXThread* AThread) {
  AThread->FControlEvent.SetEvent();
  return true;
}

bool TQXThreadTerminateMsg::Perform(TQXThread* AThread) {
  AThread->Terminate();
  AThread->FControlEvent.SetEvent();
  return false;
}

// =============================================================================================
// TQXThread

namespace {

bool IsRegisteredWorker(TQXThread* AThread) {
  auto* state = GQXUtilState.load();
  if (!state) return false;
  std::lock_guard g(state->WorkersLock);
  return std::find(state->Workers.begin(), state->Workers.end(), AThread) != state->Workers.end();
}

// "TQXThreadStartMsg" -> "start": from the 10th character up to the third-last.
String ActionWord(const String& AClassName) {
  if (AClassName.size() <= 12) return LowerCase(AClassName);
  return LowerCase(AClassName.substr(9, AClassName.size() - 12));
}

}  // namespace

int QXWorkerThreadCount() {
  auto* state = GQXUtilState.load();
  if (!state) return 0;
  std::lock_guard g(state->WorkersLock);
  return static_cast<int>(state->Workers.size());
}

TQXThread::TQXThread() {
  if (auto* state = GQXUtilState.load()) {
    std::lock_guard g(state->WorkersLock);
    state->Workers.push_back(this);
  }
}

TQXThread::~TQXThread() {
  if (auto* state = GQXUtilState.load()) {
    std::lock_guard g(state->WorkersLock);
    std::erase(state->Workers, this);
  }
  try {
    if (Started()) Shutdown(true);
  } catch (...) {
  }
  // The worker must be gone before the queue and the events are; TerminatedSet wakes it.
  if (Started() && !Finished()) {
    Terminate();
    WaitFor();
  }
  std::lock_guard g(FMessagesLock);
  FMessages.clear();
}

void TQXThread::TerminatedSet() { FMessageEvent.SetEvent(); }

void TQXThread::EnqueueMsg(TQXThreadMsgBase* AMsg) {
  {
    std::unique_ptr<TQXThreadMsgBase> msg(AMsg);
    TLockGuard g(FMessagesLock);
    FMessages.push_back(std::move(msg));
  }
  FMessageEvent.SetEvent();
}

void TQXThread::Ping() { FMessageEvent.SetEvent(); }

void TQXThread::EnqueueControlMsg(TQXThreadMsgClass AClass) {
  auto* msg = static_cast<TQXThreadMsgBase*>(AClass->NewInstance());
  QX_ASSERT(msg && msg->InheritsFrom(TQXThreadMsgBase::StaticClass()));
  if (ThreadID() == GetCurrentThreadId() || Finished()) {
    std::unique_ptr<TQXThreadMsgBase> own(msg);
    own->Perform(this);
    return;
  }
  const String action = ActionWord(msg->ClassName());
  EnqueueMsg(msg);
  if (!IsRegisteredWorker(this)) return;
  const uint32_t timeout = FStartupTimeout;
  switch (FControlEvent.WaitFor(timeout)) {
    case TWaitResult::wrTimeout:
      throw EThread(Format(u"Failed to %s thread [%s].\r\nTimeout [%d] expired", {action, ClassName(), timeout}));
    case TWaitResult::wrError:
      throw EThread(
          Format(u"Failed to %s thread [%s].\r\nSystem error: %s", {action, ClassName(), QXLastSystemErrorMsg()}));
    default:
      break;
  }
}

void TQXThread::SetActive(bool AValue) {
  if (FActive.load() == AValue) return;
  try {
    FActive = AValue;
    Start();
    if (AValue) {
      EnqueueControlMsg(GetStartMsgClass());
    } else {
      EnqueueControlMsg(GetStopMsgClass());
      if (IsMainThread()) CheckSynchronize(0);
      PerformQueued();
    }
    DoActiveChanged();
  } catch (...) {
    FActive = false;
  }
}

// Performs and frees every queued message in the calling thread (the leftovers after a stop).
// A stop from the worker's own idle hook comes inside its batch, whose performed messages are
// already taken out.
void TQXThread::PerformQueued() {
  TLockGuard g(FMessagesLock);
  for (size_t i = 0; i < FMessages.size(); ++i)
    if (FMessages[i]) PerformOne(std::move(FMessages[i]));
  FMessages.clear();
}

void TQXThread::Shutdown(bool AWait) {
  Start();
  SetActive(false);
  EnqueueControlMsg(GetTerminateMsgClass());
  if (ThreadID() == GetCurrentThreadId()) return;
  const bool pump = AWait && IsMainThread();
  do {
    if (pump)
      CheckSynchronize(10);
    else
      Sleep(10);
  } while (AWait && !Finished());
}

// A message that raises is dropped like a performed one and the batch goes on: leaving it queued
// would raise again at every pass.
bool TQXThread::PerformOne(std::unique_ptr<TQXThreadMsgBase> AMsg) {
  try {
    return AMsg->Perform(this);
  } catch (...) {
    return true;
  }
}

void TQXThread::Idle() {
  if (!CanStop()) DoIdle();
}

void TQXThread::Execute() {
  NameThreadForDebugging(u"QXWorker");
  while (!CanStop()) {
    try {
      switch (FMessageEvent.WaitFor(FIdleTimeout)) {
        case TWaitResult::wrSignaled: {
          TLockGuard g(FMessagesLock);
          if (FMessages.empty()) {
            Idle();
          } else {
            // By index: a message may queue another one to this thread while it is performed.
            for (size_t i = 0; i < FMessages.size(); ++i) {
              if (!PerformOne(std::move(FMessages[i]))) break;
              Idle();
            }
            // Messages behind one that ended the batch are dropped unperformed.
            FMessages.clear();
          }
          break;
        }
        case TWaitResult::wrTimeout:
          if (!CanStop()) {
            DoTimeout();
            Idle();
          }
          break;
        default:
          Terminate();
      }
    } catch (...) {
      // A failing message or hook must not end the worker.
    }
  }
}

// =============================================================================================
// Timer pool

class TQXTimerData : public TObject {
  QX_CLASS(TQXTimerData, TObject)
 public:
  TQXTimer* FTimer = nullptr;
  int64_t FNextFire = 0;
  TQXTimerData* FPrev = nullptr;
  TQXTimerData* FNext = nullptr;
  TQXTimerState FState = TQXTimerState::tsDisabled;
  // Scheduled again while it fired: the firing's end schedules it anew instead of letting a
  // single-fire timer go (the new schedule would be lost).
  bool FRescheduled = false;
};

class TQXTimerPool : public TThread {
  QX_CLASS(TQXTimerPool, TThread)
 public:
  TQXTimerPool() = default;
  ~TQXTimerPool() override;

  void Update(TQXTimer* ATimer);
  void Remove(TQXTimer* ATimer);
  TCriticalSection& Lock() { return FLock; }
  TQXTimerState StateOf(const TQXTimer* ATimer) {
    TLockGuard g(FLock);
    return ATimer->FData ? ATimer->FData->FState : TQXTimerState::tsDisabled;
  }
  // Ends the thread and frees the records still registered.
  void Stop();

 protected:
  void Execute() override;
  void TerminatedSet() override { FEvent.SetEvent(); }

 private:
  static int64_t CurrentTime() { return static_cast<int64_t>(GetTickCount64Ms()); }
  void Unlink(TQXTimerData* AData);
  void Insert(TQXTimerData* AData);
  void LeaveAndWake();
  void FireRecord(TQXTimerData* AData);

  TQXTimerData* FTimerDatas = nullptr;
  TCriticalSection FLock;
  TEvent FEvent{false, false};
  // The handler running right now, and the thread running it.
  std::mutex FFireLock;
  std::condition_variable FFireDone;
  TQXTimer* FFiringTimer = nullptr;
  TThreadID FFiringThread = 0;
};

TQXTimerPool::~TQXTimerPool() { Stop(); }

void TQXTimerPool::Stop() {
  if (Started() && !Finished()) {
    Terminate();
    WaitFor();
  }
  TLockGuard g(FLock);
  while (TQXTimerData* d = FTimerDatas) {
    Unlink(d);
    if (d->FTimer) d->FTimer->FData = nullptr;
    delete d;
  }
}

void TQXTimerPool::Unlink(TQXTimerData* AData) {
  if (AData->FPrev)
    AData->FPrev->FNext = AData->FNext;
  else if (FTimerDatas == AData)
    FTimerDatas = AData->FNext;
  if (AData->FNext) AData->FNext->FPrev = AData->FPrev;
  AData->FPrev = AData->FNext = nullptr;
}

// Before the first record that is due no earlier: among equal times the latest comes first.
void TQXTimerPool::Insert(TQXTimerData* AData) {
  TQXTimerData* prev = nullptr;
  TQXTimerData* cur = FTimerDatas;
  while (cur && cur->FNextFire < AData->FNextFire) {
    prev = cur;
    cur = cur->FNext;
  }
  AData->FPrev = prev;
  AData->FNext = cur;
  if (cur) cur->FPrev = AData;
  if (prev)
    prev->FNext = AData;
  else
    FTimerDatas = AData;
}

void TQXTimerPool::LeaveAndWake() {
  const bool any = FTimerDatas != nullptr;
  FLock.Leave();
  if (any) FEvent.SetEvent();
}

void TQXTimerPool::Update(TQXTimer* ATimer) {
  FLock.Enter();
  TQXTimerData* d = ATimer->FData;
  if (!d) {
    d = new TQXTimerData;
    d->FTimer = ATimer;
    ATimer->FData = d;
  }
  if (d->FState == TQXTimerState::tsRaised) {
    d->FRescheduled = true;
  } else {
    uint32_t delay = ATimer->FInterval;
    TQXTimerOptions opts = ATimer->FOptions.load();
    if (opts.Contains(TQXTimerOption::toImmediateFire)) {
      delay = 0;
      opts.Exclude(TQXTimerOption::toImmediateFire);
      ATimer->FOptions.store(opts);
    }
    d->FNextFire = CurrentTime() + delay;
    if (d->FState == TQXTimerState::tsWaiting) Unlink(d);
    Insert(d);
    d->FState = TQXTimerState::tsWaiting;
  }
  LeaveAndWake();
}

void TQXTimerPool::Remove(TQXTimer* ATimer) {
  FLock.Enter();
  if (TQXTimerData* d = ATimer->FData) {
    ATimer->FData = nullptr;
    d->FTimer = nullptr;
    if (d->FState == TQXTimerState::tsRaised) {
      d->FState = TQXTimerState::tsReqRemove;  // freed by the timer thread after the firing
    } else {
      if (d->FState == TQXTimerState::tsWaiting) Unlink(d);
      delete d;
    }
  }
  LeaveAndWake();
  // A handler of this timer running in another thread must end before the caller may free the
  // timer. From inside the handler itself there is nothing to wait for.
  std::unique_lock g(FFireLock);
  const TThreadID me = GetCurrentThreadId();
  FFireDone.wait(g, [&] { return FFiringTimer != ATimer || FFiringThread == me; });
}

void TQXTimerPool::FireRecord(TQXTimerData* AData) {
  TQXTimer* timer = nullptr;
  {
    TLockGuard g(FLock);
    if (AData->FTimer && AData->FState == TQXTimerState::tsRaised) {
      timer = AData->FTimer;
      std::lock_guard f(FFireLock);
      FFiringTimer = timer;
      FFiringThread = GetCurrentThreadId();
    }
  }
  if (!timer) return;
  try {
    timer->DoFire();
  } catch (...) {
  }
  std::lock_guard f(FFireLock);
  FFiringTimer = nullptr;
  FFiringThread = 0;
  FFireDone.notify_all();
}

void TQXTimerPool::Execute() {
  NameThreadForDebugging(u"QXTimerPool");
  while (!Terminated()) {
    TQXTimerData* due = nullptr;
    int64_t now;
    uint32_t wait = INFINITE;
    bool synchronized = false;
    {
      TLockGuard g(FLock);
      now = CurrentTime();
      TQXTimerData* first = FTimerDatas;
      if (first && first->FNextFire < now) {
        if (first->FState == TQXTimerState::tsWaiting && first->FTimer) {
          first->FState = TQXTimerState::tsRaised;
          synchronized = first->FTimer->FOptions.load().Contains(TQXTimerOption::toSynchronized);
          due = first;
        }
      } else if (first) {
        // Due means strictly past: wake one millisecond after the due time.
        wait = static_cast<uint32_t>(std::min<int64_t>(first->FNextFire - now + 1, INFINITE - 1));
      }
    }
    if (!due) {
      FEvent.WaitFor(wait);
      continue;
    }

    TQXCheckGuiRunningFunc guiRunning = synchronized ? GCheckGuiRunning.load() : nullptr;
    try {
      if (!guiRunning)
        FireRecord(due);
      else if (guiRunning())
        Synchronize([this, due] { FireRecord(due); });
    } catch (...) {
    }

    TLockGuard g(FLock);
    if (due->FState == TQXTimerState::tsReqRemove) {
      Unlink(due);
      delete due;
    } else if (due->FState == TQXTimerState::tsRaised) {
      due->FState = TQXTimerState::tsWaiting;
      TQXTimer* timer = due->FTimer;
      if (std::exchange(due->FRescheduled, false)) {
        // Its handler (or the thread it woke) scheduled it again: that schedule counts.
        Unlink(due);
        due->FState = TQXTimerState::tsDisabled;
        Update(timer);
      } else if (timer->FOptions.load().Contains(TQXTimerOption::toSingleFire)) {
        timer->FEnabled = false;
        Remove(timer);
      } else {
        Unlink(due);
        due->FNextFire = now + timer->FInterval;
        Insert(due);
      }
    }
  }
}

// =============================================================================================
// TQXTimer

namespace {

// The pool, created on first use; null after the unit's shut-down.
TQXTimerPool* TimerPool(bool ACreate) {
  auto* state = GQXUtilState.load();
  if (!state) return nullptr;
  TLockGuard g(state->Lock);
  if (!state->TimerPool && ACreate) {
    auto* pool = new TQXTimerPool;
    state->TimerPool = pool;
    pool->Start();
  }
  return static_cast<TQXTimerPool*>(state->TimerPool);
}

}  // namespace

void detail::QXShutdownTimerPool() {
  auto* state = GQXUtilState.load();
  if (!state) return;
  TThread* pool;
  {
    TLockGuard g(state->Lock);
    pool = std::exchange(state->TimerPool, nullptr);
  }
  delete pool;
}

TQXTimer::TQXTimer(TComponent* AOwner) : TComponent(AOwner) {}

// Always through the pool's lock: a single-fire timer was switched off by the timer thread, which
// may still be removing its record (SetEnabled would see no change and free the timer under it).
TQXTimer::~TQXTimer() {
  FEnabled = false;
  if (TQXTimerPool* pool = TimerPool(false)) pool->Remove(this);
}

void TQXTimer::SetInterval(uint32_t AValue) {
  if (FInterval.exchange(AValue) != AValue) Reregister();
}

void TQXTimer::SetEnabled(bool AValue) {
  if (FEnabled.exchange(AValue) != AValue) Reregister();
}

TQXTimerState TQXTimer::GetState() const {
  TQXTimerPool* pool = TimerPool(false);
  return pool ? pool->StateOf(this) : TQXTimerState::tsDisabled;
}

void TQXTimer::Schedule(uint32_t AInterval) {
  FInterval = AInterval;
  FEnabled = true;
  TComponentState cs = GetComponentState();
  if (cs.Contains(TComponentStateItem::csLoading) || cs.Contains(TComponentStateItem::csDesigning)) return;
  // Registered as scheduled, not as FEnabled reads by now: the end of a single firing running
  // meanwhile in the timer thread clears FEnabled, and the schedule would be dropped.
  if (TQXTimerPool* pool = TimerPool(true)) pool->Update(this);
}

void TQXTimer::Fire() {
  TQXTimerOptions opts = FOptions.load();
  opts.Include(TQXTimerOption::toImmediateFire);
  FOptions.store(opts);
  FEnabled = true;
  Reregister();
}

void TQXTimer::Loaded() {
  TComponent::Loaded();
  Reregister();
}

void TQXTimer::DoFire() {
  if (OnTimer) OnTimer();
}

void TQXTimer::Reregister() {
  TComponentState cs = GetComponentState();
  if (cs.Contains(TComponentStateItem::csLoading) || cs.Contains(TComponentStateItem::csDesigning)) return;
  const bool enabled = FEnabled;
  TQXTimerPool* pool = TimerPool(enabled);
  if (!pool) {
    // After the unit's shut-down the pool freed every record: nothing is left to do.
    return;
  }
  if (enabled)
    pool->Update(this);
  else
    pool->Remove(this);
}

void TQXTimer::LockTimers() {
  if (TQXTimerPool* pool = TimerPool(true)) pool->Lock().Enter();
}

void TQXTimer::UnLockTimers() {
  if (TQXTimerPool* pool = TimerPool(false)) pool->Lock().Leave();
}

void TQXTimer::Shutdown() { detail::QXShutdownTimerPool(); }

// =============================================================================================
// Unit start-up

std::atomic<detail::TQXUtilState*> detail::GQXUtilState{nullptr};

void QXStanUtilInitialize() {
  if (GQXUtilState.load()) return;
  GQXUtilState = new detail::TQXUtilState;
  GCheckGuiRunning = nullptr;
  QXAddTerminateStep(&TQXTimer::Shutdown);
}

void QXStanUtilFinalize() {
  auto* state = GQXUtilState.load();
  if (!state) return;
  detail::QXShutdownTimerPool();
  GQXUtilState = nullptr;
  delete state;
}

}  // namespace Quonix
