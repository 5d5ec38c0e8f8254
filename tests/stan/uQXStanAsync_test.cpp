#include "uQXStanAsync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "RtlClock.h"
#include "RtlString.h"
#include "uQXStanError.h"
#include "uQXStanGUIHook.h"

using namespace Quonix;

namespace {

using TMode = TQXStanAsyncMode;
using TState = TQXStanAsyncState;
constexpr uint32_t CInfinite = TQXStanAsyncExecutor::CInfinite;

// What a fake operation does when it runs.
enum class TJob {
  Fast,          // returns at once
  Slow,          // returns once the gate opens
  Failing,       // raises error 42
  Cancellable,   // waits for AbortJob, then raises the driver's command-aborted error
  EndsOnAbort,   // waits for AbortJob, then returns normally
  Stubborn,      // ignores AbortJob; raises once the gate opens
};

class TFakeOperation : public TInterfacedObject, public IQXStanAsyncOperation {
  QX_CLASS(TFakeOperation, TInterfacedObject)
  QX_INTERFACES(TInterfacedObject, IQXStanAsyncOperation)
 public:
  TFakeOperation(TJob AJob, IQXStanAsyncExecutor* AExecutor) : Job(AJob), Executor(AExecutor) {}
  TJob Job;
  IQXStanAsyncExecutor* Executor;
  TEvent Started{true, false};
  TEvent Gate{true, false};
  TEvent Aborted{true, false};
  std::atomic<int> Aborts{0};
  std::atomic<std::thread::id> RanIn{};

  void Execute() override {
    RanIn = std::this_thread::get_id();
    // Started first: an asynchronous Run returns at Launched, and the test then reads Started.
    Started.SetEvent();
    Executor->Launched();
    switch (Job) {
      case TJob::Fast:
        return;
      case TJob::Slow:
        Gate.WaitFor();
        return;
      case TJob::Failing:
        throw EQXException(42, u"operation failed");
      case TJob::Cancellable: {
        Aborted.WaitFor();
        EQXDBEngineException e(1, u"cancelled by the server");
        e.AppendError(1, 1, u"cancelled", u"", TQXCommandExceptionKind::ekCmdAborted, -1, -1);
        throw e;
      }
      case TJob::EndsOnAbort:
        Aborted.WaitFor();
        return;
      case TJob::Stubborn:
        Gate.WaitFor();
        throw Exception(u"too late");
    }
  }
  void AbortJob() override {
    ++Aborts;
    if (Job != TJob::Stubborn) Aborted.SetEvent();
  }
  bool AbortSupported() override { return Job != TJob::Stubborn; }
};

struct TFinished {
  TState State;
  String Error;  // empty without an exception
  std::thread::id Thread;
};

class TFakeHandler : public TInterfacedObject, public IQXStanAsyncHandler {
  QX_CLASS(TFakeHandler, TInterfacedObject)
  QX_INTERFACES(TInterfacedObject, IQXStanAsyncHandler)
 public:
  std::vector<TFinished> Calls;
  TEvent Called{true, false};
  void HandleFinished(IQXStanObject* AInitiator, TState AState, Exception* AException) override {
    EXPECT_EQ(AInitiator, nullptr);
    Calls.push_back({AState, AException ? AException->GetMessage() : String(), std::this_thread::get_id()});
    Called.SetEvent();
  }
};

// The wait cursor and the dialog as the dialogs library would register them; they count calls.
std::atomic<int> GStarts{0}, GStops{0}, GShows{0}, GHides{0};

class TTestCursor : public TQXObject, public IQXGUIxWaitCursor {
  QX_OBJECT_CLASS(TTestCursor, TQXObject)
  QX_INTERFACES(TQXObject, IQXGUIxWaitCursor)
 public:
  TQXGUIxScreenCursor GetWaitCursor() override { return {}; }
  void SetWaitCursor(TQXGUIxScreenCursor) override {}
  TNotifyEvent GetOnShow() override { return nullptr; }
  void SetOnShow(TNotifyEvent) override {}
  TNotifyEvent GetOnHide() override { return nullptr; }
  void SetOnHide(TNotifyEvent) override {}
  void StartWait() override { ++GStarts; }
  void StopWait() override { ++GStops; }
  void PushWait() override {}
  void PopWait() override {}
  void ForceStopWait() override {}
};

class TTestDialog : public TQXObject, public IQXGUIxAsyncExecuteDialog {
  QX_OBJECT_CLASS(TTestDialog, TQXObject)
  QX_INTERFACES(TQXObject, IQXGUIxAsyncExecuteDialog)
 public:
  TNotifyEvent GetOnShow() override { return nullptr; }
  void SetOnShow(TNotifyEvent) override {}
  TNotifyEvent GetOnHide() override { return nullptr; }
  void SetOnHide(TNotifyEvent) override {}
  String GetCaption() override { return String(); }
  void SetCaption(const String&) override {}
  String GetPrompt() override { return String(); }
  void SetPrompt(const String&) override {}
  int GetShowDelay() override { return 0; }
  void SetShowDelay(int) override {}
  int GetHideDelay() override { return 0; }
  void SetHideDelay(int) override {}
  void Show(IQXStanAsyncExecutor*) override { ++GShows; }
  void Hide() override { ++GHides; }
  bool IsFormActive() override { return true; }
  bool IsFormMouseMessage(const TQXGUIEvent&) override { return true; }
};

// A GUI that runs in the test's thread. Each pump runs OnPump once and reports a quit request
// when Quit is set.
class TTestHook : public TQXGUIHook {
 public:
  std::thread::id Main = std::this_thread::get_id();
  std::function<void()> OnPump;
  bool Quit = false;
  int Pumps = 0;
  int Terminates = 0;
  String GetProvider() const override { return u"Forms"; }
  bool IsGUIRunning() const override { return true; }
  bool IsMainThread() const override { return std::this_thread::get_id() == Main; }
  bool ProcessMessages(const TQXGUIEventFilter&) override {
    ++Pumps;
    if (auto f = std::exchange(OnPump, nullptr)) f();
    return Quit;
  }
  void Terminate() override { ++Terminates; }
};

std::atomic<uint64_t> GNow{0};
uint64_t TestTicks() { return GNow.load(); }

class AsyncExecutor : public ::testing::Test {
 protected:
  // The dialogs' factories exist for this suite only: other suites of the process expect none.
  static void SetUpTestSuite() {
    FCursorFactory = new TQXMultyInstanceFactory(TTestCursor::StaticClass(), IQXGUIxWaitCursor::IID);
    FDialogFactory = new TQXMultyInstanceFactory(TTestDialog::StaticClass(), IQXGUIxAsyncExecuteDialog::IID);
  }
  static void TearDownTestSuite() {
    delete std::exchange(FCursorFactory, nullptr);
    delete std::exchange(FDialogFactory, nullptr);
  }
  static inline TQXFactory* FCursorFactory = nullptr;
  static inline TQXFactory* FDialogFactory = nullptr;
  void SetUp() override {
    QXSetGUIHook(&FHook);
    FQXGUIxSilentMode = false;
    GStarts = GStops = GShows = GHides = 0;
    QXCreateInterface(FExec);
    FHandler = new TFakeHandler();
  }
  void TearDown() override {
    // Workers that outlive their runs end before the next test (and before the process exits).
    EXPECT_TRUE(TQXStanAsyncExecutor::WaitForWorkers(60000));
    FExec = nullptr;
    QXSetGUIHook(nullptr);
    EXPECT_EQ(TQXStanAsyncExecutor::GetWaitingCount(), 0);
  }
  IPtr<TFakeOperation> Op(TJob AJob) { return IPtr<TFakeOperation>(new TFakeOperation(AJob, FExec.Get())); }

  // Sets up and runs AOp. AAction runs once the operation has started: from the first pump in
  // the waiting modes, else from a helper thread (as a Cancel from elsewhere would).
  void RunWith(TMode AMode, uint32_t ATimeout, TFakeOperation* AOp, std::function<void()> AAction = nullptr,
               bool ASilent = false) {
    FExec->Setup(AOp, AMode, ATimeout, FHandler.Get(), ASilent);
    std::thread helper;
    if (AAction && (AMode == TMode::amNonBlocking || AMode == TMode::amCancelDialog))
      FHook.OnPump = AAction;
    else if (AAction)
      helper = std::thread([AOp, AAction] {
        AOp->Started.WaitFor();
        AAction();
      });
    try {
      FExec->Run();
    } catch (...) {
      if (helper.joinable()) helper.join();
      throw;
    }
    if (helper.joinable()) helper.join();
  }

  TTestHook FHook;
  IPtr<IQXStanAsyncExecutor> FExec;
  IPtr<TFakeHandler> FHandler;
};

TEST_F(AsyncExecutor, EachWaitedModeWithEachKindOfOperation) {
  struct TModeCase {
    TMode Mode;
    uint32_t Timeout;
    bool Worker, Pumps, Dialog;
  } modes[] = {
      {TMode::amBlocking, CInfinite, false, false, false},
      {TMode::amBlocking, 600000, true, false, false},
      {TMode::amNonBlocking, CInfinite, true, true, false},
      {TMode::amCancelDialog, 600000, true, true, true},
  };
  enum class TOutcome { Ok, Fails, DriverAbort, SilentAbort };
  for (const auto& m : modes) {
    struct TJobCase {
      TJob Job;
      bool CancelIt;  // the action cancels instead of opening the gate
      TOutcome Outcome;
      TState State;
    } jobs[] = {
        {TJob::Fast, false, TOutcome::Ok, TState::asFinished},
        {TJob::Slow, false, TOutcome::Ok, TState::asFinished},
        {TJob::Failing, false, TOutcome::Fails, TState::asFailed},
        // Inline, the driver's error reaches the caller unchanged; waited for, it turns silent.
        {TJob::Cancellable, true, m.Worker ? TOutcome::SilentAbort : TOutcome::DriverAbort, TState::asAborted},
        {TJob::EndsOnAbort, true, m.Worker ? TOutcome::SilentAbort : TOutcome::Ok, TState::asAborted},
    };
    for (const auto& j : jobs) {
      SCOPED_TRACE(testing::Message() << "mode " << static_cast<int>(m.Mode) << " timeout " << m.Timeout << " job " << static_cast<int>(j.Job));
      FHandler = new TFakeHandler();
      GStarts = GStops = GShows = GHides = 0;
      FHook.Pumps = 0;
      auto op = Op(j.Job);
      std::function<void()> action;
      if (j.CancelIt)
        action = [this] { FExec->AbortJob(); };
      else if (j.Job == TJob::Slow)
        action = [op] { op->Gate.SetEvent(); };
      TOutcome got = TOutcome::Ok;
      try {
        RunWith(m.Mode, m.Timeout, op.Get(), action);
      } catch (const EAbort&) {
        got = TOutcome::SilentAbort;
      } catch (const EQXDBEngineException& e) {
        EXPECT_EQ(e.GetKind(), TQXCommandExceptionKind::ekCmdAborted);
        got = TOutcome::DriverAbort;
      } catch (const EQXException& e) {
        EXPECT_EQ(e.GetQXCode(), 42);
        got = TOutcome::Fails;
      }
      EXPECT_EQ(got, j.Outcome);
      EXPECT_EQ(FExec->GetState(), j.State);
      EXPECT_EQ(FExec->GetMode(), m.Mode);
      EXPECT_EQ(op->RanIn.load() != std::this_thread::get_id(), m.Worker);
      const bool pumped = m.Pumps && action;  // the action came from a pump
      if (pumped) { EXPECT_GT(FHook.Pumps, 0); }
      if (!m.Pumps) { EXPECT_EQ(FHook.Pumps, 0); }
      EXPECT_EQ(GStarts, 1);
      EXPECT_EQ(GStops, 1);
      if (!m.Dialog) { EXPECT_EQ(GShows, 0); }
      if (m.Dialog && pumped) { EXPECT_EQ(GShows, 1); }
      EXPECT_EQ(GShows, GHides);
      // The handler sees the final state; a failure raised in the caller is not passed to it, a
      // swallowed command-aborted error is.
      ASSERT_EQ(FHandler->Calls.size(), 1u);
      EXPECT_EQ(FHandler->Calls[0].State, j.State);
      EXPECT_EQ(FHandler->Calls[0].Error,
                j.Job == TJob::Cancellable && m.Worker ? String(u"cancelled by the server") : String());
      // The run let go of the operation: only the test holds it (once its worker has ended).
      EXPECT_EQ(FExec->GetOperation(), nullptr);
      op->Gate.SetEvent();
    }
  }
}

TEST_F(AsyncExecutor, ASecondWaitingOperationFailsWith705) {
  auto first = Op(TJob::Slow);
  IPtr<IQXStanAsyncExecutor> other;
  QXCreateInterface(other);
  auto second = Op(TJob::Fast);
  int code = 0;
  RunWith(TMode::amCancelDialog, CInfinite, first.Get(), [&] {
    EXPECT_EQ(TQXStanAsyncExecutor::GetWaitingCount(), 1);
    try {
      other->Setup(second.Get(), TMode::amNonBlocking, CInfinite, nullptr, true);
    } catch (const EQXException& e) {
      code = e.GetQXCode();
      EXPECT_EQ(e.GetMessage(),
                u"[Quonix][Stan]-705. Cannot perform nonblocking action, while other nonblocking action is in progress");
    }
    EXPECT_EQ(other->GetOperation(), nullptr);  // the refused operation was released
    first->Gate.SetEvent();
  });
  EXPECT_EQ(code, 705);
  EXPECT_EQ(FExec->GetState(), TState::asFinished);
  EXPECT_EQ(second->RefCount(), 1);
  // Blocking runs take no part in the count.
  other->Setup(second.Get(), TMode::amBlocking, CInfinite, nullptr, true);
  other->Run();
}

TEST_F(AsyncExecutor, TimeOutAbortsTheJobThenRaises700) {
  TTickSource old = SetTickSourceForTesting(&TestTicks);
  struct {
    TMode Mode;
    uint32_t Timeout;
  } cases[] = {{TMode::amBlocking, 0}, {TMode::amBlocking, 1}, {TMode::amNonBlocking, 5000}, {TMode::amCancelDialog, 5000}};
  for (const auto& c : cases) {
    auto op = Op(TJob::Cancellable);
    // In the waiting modes the time-out runs on the library's clock: the first pump moves it on.
    std::function<void()> tick;
    if (c.Mode != TMode::amBlocking) tick = [c] { GNow += c.Timeout; };
    int code = 0;
    try {
      RunWith(c.Mode, c.Timeout, op.Get(), tick);
    } catch (const EQXException& e) {
      code = e.GetQXCode();
      EXPECT_EQ(e.GetMessage(), u"[Quonix][Stan]-700. Timeout expired");
    }
    EXPECT_EQ(code, 700);
    EXPECT_EQ(op->Aborts, 1);
    EXPECT_EQ(FExec->GetState(), TState::asExpired);
  }
  SetTickSourceForTesting(old);
}

TEST_F(AsyncExecutor, AWorkerThatEndsLateDoesNotTouchTheNextRun) {
  auto late = Op(TJob::Stubborn);
  EXPECT_THROW(RunWith(TMode::amBlocking, 0, late.Get()), EQXException);
  EXPECT_EQ(late->Aborts, 1);

  auto next = Op(TJob::Fast);
  RunWith(TMode::amBlocking, CInfinite, next.Get());
  EXPECT_EQ(FExec->GetState(), TState::asFinished);

  // The first operation now fails; its worker holds the last other reference until it ends.
  late->Gate.SetEvent();
  while (late->RefCount() > 1) std::this_thread::yield();
  EXPECT_EQ(FExec->GetState(), TState::asFinished);
  EXPECT_EQ(FHandler->Calls.size(), 2u);
}

TEST_F(AsyncExecutor, AQuitWhilePumpingAbortsAndGoesBackToTheApplication) {
  auto op = Op(TJob::Cancellable);
  FHook.Quit = true;
  EXPECT_THROW(RunWith(TMode::amNonBlocking, CInfinite, op.Get()), EAbort);
  EXPECT_EQ(op->Aborts, 1);
  EXPECT_EQ(FHook.Terminates, 1);
  EXPECT_EQ(FExec->GetState(), TState::asAborted);
}

TEST_F(AsyncExecutor, WaitingModesFallBackToBlockingWithoutAGuiThread) {
  // From another thread.
  std::thread t([this] {
    auto op = Op(TJob::Fast);
    FExec->Setup(op.Get(), TMode::amCancelDialog, 600000, nullptr, true);
    EXPECT_EQ(FExec->GetMode(), TMode::amBlocking);
    EXPECT_EQ(TQXStanAsyncExecutor::GetWaitingCount(), 0);
    FExec->Run();
    EXPECT_EQ(FExec->GetState(), TState::asFinished);
  });
  t.join();
  // In a console program.
  FQXGUIxSilentMode = true;
  auto op = Op(TJob::Fast);
  RunWith(TMode::amNonBlocking, CInfinite, op.Get());
  EXPECT_EQ(FExec->GetMode(), TMode::amBlocking);
  EXPECT_EQ(op->RanIn.load(), std::this_thread::get_id());
  EXPECT_EQ(FHook.Pumps, 0);
  EXPECT_EQ(GShows, 0);
}

TEST_F(AsyncExecutor, AsyncRunsReportToTheHandlerInTheWorker) {
  struct {
    TJob Job;
    TState State;
    String Error;
  } cases[] = {{TJob::Slow, TState::asFinished, String()},
               {TJob::Failing, TState::asFailed, u"operation failed"}};
  for (const auto& c : cases) {
    FHandler = new TFakeHandler();
    GStarts = 0;
    auto op = Op(c.Job);
    FExec->Setup(op.Get(), TMode::amAsync, CInfinite, FHandler.Get(), false);
    FExec->Run();  // returns once the operation reported its launch
    EXPECT_TRUE(op->Started.WaitFor(0) == TWaitResult::wrSignaled);
    op->Gate.SetEvent();
    FHandler->Called.WaitFor();
    ASSERT_EQ(FHandler->Calls.size(), 1u);
    EXPECT_EQ(FHandler->Calls[0].State, c.State);
    EXPECT_EQ(FHandler->Calls[0].Error, c.Error);
    EXPECT_NE(FHandler->Calls[0].Thread, std::this_thread::get_id());
    EXPECT_EQ(GStarts, 0);  // no wait cursor for an asynchronous run
    while (op->RefCount() > 1) std::this_thread::yield();
  }
}

TEST_F(AsyncExecutor, SetupRejectsAMissingOperationAndRunNeedsASetup) {
  EXPECT_THROW(FExec->Setup(nullptr, TMode::amBlocking, CInfinite, nullptr, false), EInvalidOperation);
  EXPECT_THROW(FExec->Run(), EInvalidOperation);
  auto op = Op(TJob::Fast);
  RunWith(TMode::amBlocking, CInfinite, op.Get(), nullptr, true);
  EXPECT_EQ(GStarts, 0);  // silent
  EXPECT_THROW(FExec->Run(), EInvalidOperation);  // one run per set-up
}

}  // namespace
