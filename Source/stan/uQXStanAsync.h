// The asynchronous executor: runs one operation of a command inline, in a worker while the caller
// waits (pumping GUI events or not), or in a worker that reports its end to a handler.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "RtlSync.h"
#include "RtlThread.h"
#include "uQXGUIxIntf.h"
#include "uQXStanFactory.h"

namespace Quonix {

class TQXAsyncThread;
class TQXStanAsyncExecutor;

// The state of one run, shared by the run and its worker. A worker that ends late (after a
// time-out whose abort did not stop it) writes only into its own run, never into a later one.
class TQXAsyncRun {
 public:
  IPtr<IQXStanAsyncOperation> FOperation;
  IPtr<IQXStanAsyncHandler> FHandler;
  TQXStanAsyncMode FMode = TQXStanAsyncMode::amBlocking;
  uint32_t FTimeout = 0;
  bool FSilentMode = false;
  // Whether this run holds one of the process's waiting operations.
  bool FCounted = false;
  std::atomic<TQXStanAsyncState> FState{TQXStanAsyncState::asInactive};
  // Guards FException, FThread and the state changes that depend on the current state.
  std::mutex FLock;
  std::unique_ptr<Exception> FException;
  TQXAsyncThread* FThread = nullptr;
  // Set by Launched and when the worker ends (auto-reset).
  TEvent FLaunch{false, false};
  // Set when the worker has ended.
  TEvent FDone{true, false};

  // The state becomes AValue when it is below asFinished.
  void Settle(TQXStanAsyncState AValue);
};
using TQXAsyncRunPtr = std::shared_ptr<TQXAsyncRun>;

class TQXStanAsyncExecutor : public TQXObject, public IQXStanAsyncExecutor {
  QX_OBJECT_CLASS(TQXStanAsyncExecutor, TQXObject)
  QX_INTERFACES(TQXObject, IQXStanAsyncExecutor)
 public:
  static constexpr uint32_t CInfinite = 0xFFFFFFFF;
  // How long Run waits for the worker to report the launch.
  static constexpr uint32_t CLaunchTimeout = 1000;
  // How often a message-pumping wait looks at the GUI's queue.
  static constexpr uint32_t CPumpInterval = 10;

  TQXStanAsyncExecutor() = default;
  ~TQXStanAsyncExecutor() override;

  // IQXStanAsyncExecutor
  TQXStanAsyncState GetState() override;
  TQXStanAsyncMode GetMode() override;
  uint32_t GetTimeout() override;
  IPtr<IQXStanAsyncOperation> GetOperation() override;
  IPtr<IQXStanAsyncHandler> GetHandler() override;
  void Setup(IQXStanAsyncOperation* AOperation, TQXStanAsyncMode AMode, uint32_t ATimeout,
             IQXStanAsyncHandler* AHandler, bool ASilentMode) override;
  void Run() override;
  void AbortJob() override;
  void Launched() override;

  // The number of waiting operations (non-blocking and cancel-dialog modes) in progress.
  static int GetWaitingCount();
  // Waits at most ATimeout ms until no worker of any executor is alive; answers whether none is.
  // A worker outlives its run after a time-out whose abort did not stop the operation.
  static bool WaitForWorkers(uint32_t ATimeout);

 private:
  friend class TQXAsyncThread;
  TQXAsyncRunPtr CurrentRun();
  // Runs the operation; AInWorker keeps a failure in the run instead of raising it.
  static void ExecuteOperation(TQXAsyncRun& ARun, bool AInWorker);
  // Waits for the worker, pumping GUI events in the two waiting modes.
  void Wait(TQXAsyncRun& ARun);
  // Raises what the run ended with: a failure, the time-out (700) or the silent abort.
  static void RaiseOutcome(TQXAsyncRun& ARun);
  static void ReleaseOperation(TQXAsyncRun& ARun);
  // The end of a run that was waited for: stops the wait cursor, calls the handler, releases.
  void FinishRun(TQXAsyncRun& ARun, bool ACursor);

  std::mutex FLock;  // guards FRun
  TQXAsyncRunPtr FRun;
  IPtr<IQXGUIxAsyncExecuteDialog> FAsyncDlg;
  IPtr<IQXGUIxWaitCursor> FWait;
};

// The worker of one run: holds the executor, the run and the operation until it ends, then
// frees itself.
class TQXAsyncThread : public TThread {
  QX_CLASS(TQXAsyncThread, TThread)
 public:
  TQXAsyncThread(TQXStanAsyncExecutor* AExecutor, TQXAsyncRunPtr ARun);
  ~TQXAsyncThread() override;

 protected:
  void Execute() override;

 private:
  IPtr<IQXStanAsyncExecutor> FExecutor;
  TQXAsyncRunPtr FRun;
  IPtr<IQXStanAsyncOperation> FOperation;
};

// Registers the executor's factory (one new executor per request) and clears the count of
// waiting operations; the finalization gives live workers a moment to end and releases the factory.
void QXStanAsyncInitialize();
void QXStanAsyncFinalize();

}  // namespace Quonix
