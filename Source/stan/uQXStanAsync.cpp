/*
 * Runs an operation in the calling thread or in a worker thread and reports how it ended through a
 * state, an exception and an optional handler. Setup builds a run record, which Run accepts once.
 * Executor and worker share that record, so a later Setup does not disturb a worker still busy
 * with the previous one. The worker signals FLaunch when the operation is under way and FDone when
 * it has ended; in the modes that wait, the caller then raises the outcome in its own thread.
 * Process-wide counts limit runs that wait while processing GUI messages and let unloading wait
 * for live workers.
 */
#include "uQXStanAsync.h"

#include <chrono>
#include <condition_variable>

#include "RtlClock.h"
#include "uQXStanError.h"
#include "uQXStanGUIHook.h"
#include "uQXStanUtil.h"

namespace Quonix {

namespace {

// Changed only by callers in the GUI thread; atomic so other threads may read it.
std::atomic<int> GWaitingCount{0};
TQXFactory* GExecutorFactory = nullptr;
// How long the library's unloading waits for workers still running.
constexpr uint32_t CWorkerExitTimeout = 5000;

// The live workers of the process. Never destroyed: a worker may end while the process exits.
struct TWorkers {
  std::mutex Lock;
  std::condition_variable Ended;
  int Count = 0;
};
// The run of the worker thread that calls; nil in other threads. Launched wakes the launcher of
// this run, not of whatever run the executor has by then.
thread_local TQXAsyncRun* GWorkerRun = nullptr;

TWorkers& Workers() {
  static TWorkers* workers = new TWorkers();
  return *workers;
}

// The modes in which Wait keeps processing GUI messages. Setup counts these runs and refuses a
// second one while the first is still counted.
bool IsWaitingMode(TQXStanAsyncMode AMode) {
  return AMode == TQXStanAsyncMode::amNonBlocking || AMode == TQXStanAsyncMode::amCancelDialog;
}

// Accepts nil: the cast then yields nil and the answer is false.
bool IsCmdAborted(const Exception* AException) {
  auto* e = dynamic_cast<const EQXDBEngineException*>(AException);
  return e && e->GetKind() == TQXCommandExceptionKind::ekCmdAborted;
}

}  // namespace

// Moves the state on unless it has already reached asFinished or a value ordered after it. The
// loop retries when another thread changes the state between the load and the exchange, so the
// first final state wins over later calls.
void TQXAsyncRun::Settle(TQXStanAsyncState AValue) {
  TQXStanAsyncState current = FState.load();
  while (current < TQXStanAsyncState::asFinished && !FState.compare_exchange_weak(current, AValue)) {
  }
}

// ---------------------------------------------------------------------------------------------
// TQXAsyncThread

TQXAsyncThread::TQXAsyncThread(TQXStanAsyncExecutor* AExecutor, TQXAsyncRunPtr ARun)
    : FExecutor(AExecutor), FRun(std::move(ARun)), FOperation(FRun->FOperation) {
  // The thread object deletes itself when it ends, so a pointer to it is valid only as long as the
  // run's FThread holds it.
  SetFreeOnTerminate(true);
  std::lock_guard<std::mutex> guard(Workers().Lock);
  // Counted here and not in Execute, so WaitForWorkers also sees a thread that was created but has
  // not started yet.
  ++Workers().Count;
}

TQXAsyncThread::~TQXAsyncThread() {
  TWorkers& workers = Workers();
  std::lock_guard<std::mutex> guard(workers.Lock);
  --workers.Count;
  workers.Ended.notify_all();
}

void TQXAsyncThread::Execute() {
  GWorkerRun = FRun.get();
  TQXStanAsyncExecutor::ExecuteOperation(*FRun, true);
  GWorkerRun = nullptr;
  {
    // AbortJob calls Terminate through FThread under this same lock. Clearing the pointer here
    // keeps it from reaching a thread that has freed itself.
    std::lock_guard<std::mutex> guard(FRun->FLock);
    FRun->FThread = nullptr;
  }
  // Covers an operation that ended without calling Launched; otherwise the launcher would sit out
  // the whole CLaunchTimeout.
  FRun->FLaunch.SetEvent();
  // Set after the outcome is stored, so whoever sees FDone signaled finds the final state and
  // exception in the run.
  FRun->FDone.SetEvent();
  // The operation may have been the last thing keeping the executor's user alive: let go of
  // everything before the thread frees itself.
  FOperation = nullptr;
  FRun = nullptr;
  FExecutor = nullptr;
}

// ---------------------------------------------------------------------------------------------
// TQXStanAsyncExecutor

TQXStanAsyncExecutor::~TQXStanAsyncExecutor() {
  if (FRun) ReleaseOperation(*FRun);
  FAsyncDlg = nullptr;
  FWait = nullptr;
}

int TQXStanAsyncExecutor::GetWaitingCount() { return GWaitingCount.load(); }

// Returns true at once when no worker lives, and false if some are still alive after ATimeout
// milliseconds.
bool TQXStanAsyncExecutor::WaitForWorkers(uint32_t ATimeout) {
  TWorkers& workers = Workers();
  std::unique_lock<std::mutex> lock(workers.Lock);
  return workers.Ended.wait_for(lock, std::chrono::milliseconds(ATimeout), [&] { return workers.Count == 0; });
}

// Hands out a shared reference taken under the lock, so the record outlives a Setup that replaces
// FRun meanwhile.
TQXAsyncRunPtr TQXStanAsyncExecutor::CurrentRun() {
  std::lock_guard<std::mutex> guard(FLock);
  return FRun;
}

TQXStanAsyncState TQXStanAsyncExecutor::GetState() {
  auto run = CurrentRun();
  return run ? run->FState.load() : TQXStanAsyncState::asInactive;
}

TQXStanAsyncMode TQXStanAsyncExecutor::GetMode() {
  auto run = CurrentRun();
  return run ? run->FMode : TQXStanAsyncMode::amBlocking;
}

uint32_t TQXStanAsyncExecutor::GetTimeout() {
  auto run = CurrentRun();
  return run ? run->FTimeout : CInfinite;
}

IPtr<IQXStanAsyncOperation> TQXStanAsyncExecutor::GetOperation() {
  auto run = CurrentRun();
  if (!run) return nullptr;
  std::lock_guard<std::mutex> guard(run->FLock);
  return run->FOperation;
}

IPtr<IQXStanAsyncHandler> TQXStanAsyncExecutor::GetHandler() {
  auto run = CurrentRun();
  if (!run) return nullptr;
  std::lock_guard<std::mutex> guard(run->FLock);
  return run->FHandler;
}

void TQXStanAsyncExecutor::Setup(IQXStanAsyncOperation* AOperation, TQXStanAsyncMode AMode, uint32_t ATimeout,
                                 IQXStanAsyncHandler* AHandler, bool ASilentMode) {
  if (!AOperation) throw EInvalidOperation(u"The asynchronous executor needs an operation");
  auto run = std::make_shared<TQXAsyncRun>();
  run->FOperation = AOperation;
  run->FHandler = AHandler;
  run->FTimeout = ATimeout;
  run->FMode = AMode;
  run->FSilentMode = ASilentMode;
  {
    // A new run starts from scratch; a worker of the previous run keeps its own record.
    std::lock_guard<std::mutex> guard(FLock);
    FRun = run;
  }
  try {
    if (IsWaitingMode(AMode)) {
      if (QXGUIxSilent())
        run->FMode = TQXStanAsyncMode::amBlocking;
      else if (GWaitingCount.load() > 0)
        QXException(nullptr, {u"Stan"}, 705);
      else {
        if (!FAsyncDlg) QXCreateInterface(FAsyncDlg);
        ++GWaitingCount;
        // Remembers that this run raised the count, so only its own release lowers it. If the
        // count is 1 and a second Setup is refused, releasing the refused run leaves the count at
        // 1.
        run->FCounted = true;
      }
    }
    if (!ASilentMode && run->FMode != TQXStanAsyncMode::amAsync && !FWait) QXCreateInterface(FWait);
  } catch (...) {
    ReleaseOperation(*run);
    throw;
  }
}

void TQXStanAsyncExecutor::ExecuteOperation(TQXAsyncRun& ARun, bool AInWorker) {
  ARun.Settle(TQXStanAsyncState::asExecuting);
  IPtr<IQXStanAsyncOperation> operation;
  {
    std::lock_guard<std::mutex> guard(ARun.FLock);
    // A local reference keeps the operation alive during Execute even if ReleaseOperation empties
    // the run from another thread.
    operation = ARun.FOperation;
  }
  auto keep = [&ARun](std::unique_ptr<Exception> AException) {
    ARun.Settle(IsCmdAborted(AException.get()) ? TQXStanAsyncState::asAborted : TQXStanAsyncState::asFailed);
    std::lock_guard<std::mutex> guard(ARun.FLock);
    ARun.FException = std::move(AException);
  };
  try {
    if (operation) operation->Execute();
  } catch (const Exception& e) {
    // In the caller's thread the exception simply travels on. A worker has no caller to throw to,
    // so it stores a copy for RaiseOutcome or the handler.
    if (!AInWorker) {
      ARun.Settle(IsCmdAborted(&e) ? TQXStanAsyncState::asAborted : TQXStanAsyncState::asFailed);
      throw;
    }
    keep(e.Clone());
  } catch (const std::exception& e) {
    if (!AInWorker) {
      ARun.Settle(TQXStanAsyncState::asFailed);
      throw;
    }
    keep(std::make_unique<Exception>(Utf8ToString(e.what())));
  }
  // Has no effect after a failure, because Settle does not replace a final state.
  ARun.Settle(TQXStanAsyncState::asFinished);

  // In amAsync the caller has already left Run, so the worker itself calls the handler and
  // releases the run. In the other modes FinishRun does this in the caller's thread.
  if (AInWorker && ARun.FMode == TQXStanAsyncMode::amAsync) {
    IPtr<IQXStanAsyncHandler> handler;
    {
      std::lock_guard<std::mutex> guard(ARun.FLock);
      handler = ARun.FHandler;
    }
    if (handler) {
      try {
        handler->HandleFinished(nullptr, ARun.FState.load(), ARun.FException.get());
      } catch (...) {
        // Nobody waits for an asynchronous run: a failing handler must not take the worker down.
      }
    }
    ReleaseOperation(ARun);
  }
}

void TQXStanAsyncExecutor::ReleaseOperation(TQXAsyncRun& ARun) {
  // The references move into locals that outlive the lock, so destructors of the operation,
  // handler or exception run without FLock held. A second call finds everything empty and FCounted
  // false, and changes nothing.
  IPtr<IQXStanAsyncOperation> operation;
  IPtr<IQXStanAsyncHandler> handler;
  std::unique_ptr<Exception> failure;
  {
    std::lock_guard<std::mutex> guard(ARun.FLock);
    handler = std::move(ARun.FHandler);
    operation = std::move(ARun.FOperation);
    failure = std::move(ARun.FException);
    if (ARun.FCounted) {
      ARun.FCounted = false;
      --GWaitingCount;
    }
  }
}

void TQXStanAsyncExecutor::Run() {
  TQXAsyncRunPtr run = CurrentRun();
  if (!run || run->FState.load() != TQXStanAsyncState::asInactive || !run->FOperation)
    throw EInvalidOperation(u"The asynchronous executor runs once per set-up");
  // Keeps the executor alive until Run returns, even if the handler drops the last outside
  // reference.
  IPtr<IQXStanAsyncExecutor> self(this);
  const TQXStanAsyncMode mode = run->FMode;
  if (mode == TQXStanAsyncMode::amAsync) {
    auto* thread = new TQXAsyncThread(this, run);
    {
      // FThread must be set before Start. A fast worker could otherwise end and clear it first,
      // and this line would then store a pointer to a freed thread.
      std::lock_guard<std::mutex> guard(run->FLock);
      run->FThread = thread;
    }
    thread->Start();
    run->FLaunch.WaitFor(CLaunchTimeout);
    return;
  }

  const bool cursor = FWait && !run->FSilentMode;
  if (cursor) FWait->StartWait();
  try {
    // Without a time limit nothing has to watch the operation, so it runs right here. With a
    // limit, say 3000 ms, a worker runs it while this thread waits in Wait.
    if (mode == TQXStanAsyncMode::amBlocking && run->FTimeout == CInfinite) {
      ExecuteOperation(*run, false);
    } else {
      auto* thread = new TQXAsyncThread(this, run);
      {
        std::lock_guard<std::mutex> guard(run->FLock);
        run->FThread = thread;
      }
      thread->Start();
      run->FLaunch.WaitFor(CLaunchTimeout);
      try {
        // An operation that ended during the launch skips Wait, so no dialog appears for it.
        if (run->FDone.WaitFor(0) != TWaitResult::wrSignaled) Wait(*run);
        RaiseOutcome(*run);
      } catch (...) {
        // Matters when waiting itself fails, for example while showing the dialog; a final state
        // already set stays.
        run->Settle(TQXStanAsyncState::asFailed);
        throw;
      }
    }
    run->Settle(TQXStanAsyncState::asFinished);
  } catch (...) {
    FinishRun(*run, cursor);
    throw;
  }
  FinishRun(*run, cursor);
}

void TQXStanAsyncExecutor::FinishRun(TQXAsyncRun& ARun, bool ACursor) {
  try {
    if (ACursor) FWait->StopWait();
    IPtr<IQXStanAsyncHandler> handler;
    std::unique_ptr<Exception> failure;
    {
      std::lock_guard<std::mutex> guard(ARun.FLock);
      handler = ARun.FHandler;
      failure = std::move(ARun.FException);  // nil when it was raised in the caller
    }
    // The handler runs before the release, so the run is still counted as waiting during the call.
    // If the handler throws, the run is released all the same.
    if (handler) handler->HandleFinished(nullptr, ARun.FState.load(), failure.get());
  } catch (...) {
    ReleaseOperation(ARun);
    throw;
  }
  ReleaseOperation(ARun);
}

void TQXStanAsyncExecutor::Wait(TQXAsyncRun& ARun) {
  const TQXStanAsyncMode mode = ARun.FMode;
  if (!IsWaitingMode(mode)) {
    if (ARun.FDone.WaitFor(ARun.FTimeout) != TWaitResult::wrSignaled) {
      // AbortJob sets asAborted, so asExpired must be written after it; RaiseOutcome then reports
      // a time-out instead of a silent abort.
      AbortJob();
      ARun.FState = TQXStanAsyncState::asExpired;
    }
    return;
  }

  TQXGUIHook* hook = QXGetGUIHook();
  TQXGUIEventFilter filter;
  if (mode == TQXStanAsyncMode::amCancelDialog) {
    // Only the dialog takes input: keys while it is active, the mouse on it.
    IQXGUIxAsyncExecuteDialog* dialog = FAsyncDlg.Get();
    filter = [dialog](const TQXGUIEvent& AEvent) {
      return dialog && (dialog->IsFormActive() || dialog->IsFormMouseMessage(AEvent));
    };
  }
  // Timers stay locked while messages are processed here; both ways out of the try block unlock
  // them again.
  TQXTimer::LockTimers();
  try {
    if (mode == TQXStanAsyncMode::amCancelDialog && FAsyncDlg) FAsyncDlg->Show(this);
    const uint64_t start = GetTickCount64Ms();
    while (ARun.FDone.WaitFor(CPumpInterval) != TWaitResult::wrSignaled) {
      if (hook->ProcessMessages(filter)) {
        // The application asked to end: stop the job, give the request back to the
        // application's event loop, and leave silently.
        AbortJob();
        hook->Terminate();
        Abort();
      }
      // Processing messages can take a while. Checking again keeps a job that ended meanwhile from
      // being marked as expired.
      if (ARun.FDone.WaitFor(0) == TWaitResult::wrSignaled) break;
      // The limit is checked once per round: with a start of 10000 and a limit of 3000, the first
      // check at 13000 or later expires the run.
      if (ARun.FTimeout != CInfinite && GetTickCount64Ms() - start >= ARun.FTimeout) {
        AbortJob();
        ARun.FState = TQXStanAsyncState::asExpired;
        break;
      }
    }
  } catch (...) {
    if (mode == TQXStanAsyncMode::amCancelDialog && FAsyncDlg) FAsyncDlg->Hide();
    TQXTimer::UnLockTimers();
    throw;
  }
  if (mode == TQXStanAsyncMode::amCancelDialog && FAsyncDlg) FAsyncDlg->Hide();
  TQXTimer::UnLockTimers();
}

void TQXStanAsyncExecutor::RaiseOutcome(TQXAsyncRun& ARun) {
  const TQXStanAsyncState state = ARun.FState.load();
  std::unique_ptr<Exception> failure;
  {
    std::lock_guard<std::mutex> guard(ARun.FLock);
    // A worker still running after a time-out may store its failure later: only an ended
    // worker's failure counts.
    bool done = ARun.FDone.WaitFor(0) == TWaitResult::wrSignaled;
    // A command-aborted error is expected after an abort or time-out, so it stays in the run for
    // the handler and the state decides below. Another error is raised as it is, even if the state
    // was asExpired.
    if (done && ARun.FException &&
        !(IsCmdAborted(ARun.FException.get()) &&
          (state == TQXStanAsyncState::asAborted || state == TQXStanAsyncState::asExpired)))
      failure = std::move(ARun.FException);
  }
  if (failure) {
    ARun.FState = TQXStanAsyncState::asFailed;
    failure->Raise();
  }
  if (state == TQXStanAsyncState::asExpired) QXException(nullptr, {u"Stan"}, 700);
  if (state == TQXStanAsyncState::asAborted) Abort();
}

// The state is set before the operation is told to stop, so the error this causes already finds
// the run marked as aborted. The operation is called outside FLock, which the worker needs to
// store its outcome.
void TQXStanAsyncExecutor::AbortJob() {
  auto run = CurrentRun();
  if (!run) return;
  IPtr<IQXStanAsyncOperation> operation;
  {
    std::lock_guard<std::mutex> guard(run->FLock);
    run->FState = TQXStanAsyncState::asAborted;
    if (run->FThread) run->FThread->Terminate();
    operation = run->FOperation;
  }
  if (operation) operation->AbortJob();
}

// Lets the launcher go on before the operation has ended. In the caller's own thread GWorkerRun is
// nil and the call does nothing.
void TQXStanAsyncExecutor::Launched() {
  // Called from the thread that runs the operation: only a worker has a launcher to wake.
  if (GWorkerRun) GWorkerRun->FLaunch.SetEvent();
}

void QXStanAsyncInitialize() {
  GWaitingCount = 0;
  GExecutorFactory = new TQXMultyInstanceFactory(TQXStanAsyncExecutor::StaticClass(), IQXStanAsyncExecutor::IID);
}

void QXStanAsyncFinalize() {
  // Workers get up to 5 seconds to end before the factory is released.
  TQXStanAsyncExecutor::WaitForWorkers(CWorkerExitTimeout);
  QXReleaseFactory(GExecutorFactory);
}

}  // namespace Quonix
