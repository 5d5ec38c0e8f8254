// TQXPhysEventAlerter: registration around the event thread, delivery of events in the event
// thread or the main thread, the idle timeout.
#include "uQXPhysManager_EventAlerter.h"

#include <limits>
#include <utility>

#include "RtlFormat.h"
#include "uQXPhysManager_Connection.h"
#include "uQXStanError.h"

namespace Quonix {

namespace {

// How long a registration may take before Register gives up on its thread.
constexpr uint32_t CRegisterTimeout = 30000;

using ES = TQXPhysEventAlerterState;
using K = TQXMoniEventKind;
using St = TQXMoniEventStep;

const char16_t* const C_StateNames[] = {u"Inactive", u"Registering", u"Registered", u"Unregistering", u"Fired"};

TQXPhysEventAlerter* AlerterOf(TQXThread* AThread) { return static_cast<TQXPhysEventThread*>(AThread)->GetAlerter(); }

// Set in the threads that TQXPhysEventWaitThread runs.
thread_local bool GInWaitThread = false;

// The alerter whose handler the calling thread runs right now, if any.
thread_local const TQXPhysEventAlerter* GDelivering = nullptr;

}  // namespace

// =============================================================================================
// The event thread and its messages

TQXPhysEventThread::~TQXPhysEventThread() {
  // DoTimeout reaches the alerter: the worker ends while this part of the object is whole.
  try {
    if (Started()) Shutdown(true);
  } catch (...) {
  }
}

TQXThreadMsgClass TQXPhysEventThread::GetStartMsgClass() const { return TQXPhysEventStartMessage::StaticClass(); }

TQXThreadMsgClass TQXPhysEventThread::GetStopMsgClass() const { return TQXPhysEventStopMessage::StaticClass(); }

void TQXPhysEventThread::DoTimeout() {
  if (!GetActive() || FAlerter->GetOptions()->GetTimeout() < 0) return;
  TQXPhysEventAlerter* alerter = FAlerter;
  alerter->CallInThread(this, [alerter] { alerter->InternalTimeout(); });
  // A handler let go of the alerter's last reference: it goes now, and its stop ends this loop.
  if (alerter->FFreePending) alerter->Free();
}

void TQXPhysEventThread::DoIdle() {
  // A wait thread asked to stop: the stop runs here, where nobody waits for it.
  if (FAlerter->FStopRequested.exchange(false)) {
    SetActive(false);
    return;
  }
  FAlerter->PerformEvents(this);
  // As in DoTimeout.
  if (FAlerter->FFreePending) FAlerter->Free();
}

TQXPhysEventWaitThread::TQXPhysEventWaitThread(std::atomic<bool>& AStop, std::function<void()> ALoop)
    : FStop(AStop), FThread([loop = std::move(ALoop)] {
        GInWaitThread = true;
        loop();
      }) {}

bool TQXPhysEventWaitThread::IsCurrent() { return GInWaitThread; }

bool TQXPhysEventMessage::Perform(TQXThread* AThread) {
  FMsgThread = static_cast<TQXPhysEventThread*>(AThread);
  // An event still waiting when the thread stops is dropped.
  if (FMsgThread->GetActive()) {
    TQXPhysEventAlerter* alerter = FMsgThread->GetAlerter();
    alerter->CallInThread(FMsgThread, [alerter, this] { alerter->InternalHandle(this); });
  }
  return true;
}

bool TQXPhysEventFailureMessage::Perform(TQXThread* AThread) {
  FMsgThread = static_cast<TQXPhysEventThread*>(AThread);
  if (FMsgThread->GetActive()) {
    TQXPhysEventAlerter* alerter = FMsgThread->GetAlerter();
    alerter->CallInThread(FMsgThread, [alerter, this] {
      alerter->HandleException(alerter, FError);
      alerter->AbortJob();
    });
  }
  return true;
}

bool TQXPhysEventStartMessage::Perform(TQXThread* AThread) {
  TQXPhysEventAlerter* alerter = AlerterOf(AThread);
  try {
    alerter->InternalRegister();
    alerter->FRegistered = true;
  } catch (...) {
    alerter->FRegisterError = std::current_exception();
  }
  // Confirmed either way: Register learns of the failure at once instead of after a time-out.
  return TQXThreadStartMsg::Perform(AThread);
}

bool TQXPhysEventStopMessage::Perform(TQXThread* AThread) {
  TQXPhysEventAlerter* alerter = AlerterOf(AThread);
  if (!alerter->FRegisterError) {
    try {
      alerter->InternalUnregister();
    } catch (...) {
      // The thread stops all the same; a driver reports through HandleException.
    }
  }
  return TQXThreadStopMsg::Perform(AThread);
}

// =============================================================================================
// Life cycle

TQXPhysEventAlerter::TQXPhysEventAlerter(TQXPhysConnection* AConnection, const String& AKind)
    : FConnection(AConnection),
      FConnectionObj(AConnection),
      FKind(AKind),
      FNames(std::make_unique<TStringList>()),
      FOptions(std::make_unique<TQXEventAlerterOptions>()),
      FMoniAdapterHelper(std::make_unique<TQXMoniAdapterHelper>(this, AConnection)) {
  FNames->SetCaseSensitive(false);
  FNames->OnChanging = [this](TObject*) { Unregister(); };
  FConnectionObj->AddEvent(this);
}

TQXPhysEventAlerter::~TQXPhysEventAlerter() = default;

int32_t TQXPhysEventAlerter::_Release() {
  const int32_t n = FRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (n != 0) return n;
  // Let go from one of its own deliveries, the alerter cannot stop the thread that runs it (or
  // that waits for the main thread running it): it goes once the delivery is back in the event
  // thread, which then delivers nothing more.
  if (GDelivering == this) {
    FRefCount.store(C_QX_PhysDestroyingRefCount, std::memory_order_release);
    FFreePending = true;
    return 0;
  }
  return Free();
}

int32_t TQXPhysEventAlerter::Free() {
  // Unregistering runs the driver's slots.
  return QXPhysDestroyWhole(this, FRefCount, [this] {
    FNames->OnChanging = nullptr;
    try {
      Unregister();
    } catch (...) {
      QXHandleException();  // the alerter leaves its connection all the same
    }
    // No event reaches the alerter once it is going, even when unregistering failed.
    try {
      EndThread();
    } catch (...) {
      QXHandleException();
    }
    FConnectionObj->RemoveEvent(this);
  });
}

String TQXPhysEventAlerter::GetDriverID() { return FConnectionObj->GetDriverID(); }

void TQXPhysEventAlerter::SetOptions(TQXEventAlerterOptions* AValue) {
  if (AValue && AValue == FExternalOptions) return;
  FExternalOptions = AValue;
  if (AValue)
    FOptions.reset();
  else
    FOptions = std::make_unique<TQXEventAlerterOptions>();
}

IPtr<IQXPhysEventHandler> TQXPhysEventAlerter::GetHandler() {
  std::lock_guard handlerLock(FHandlerLock);
  return FHandler;
}

void TQXPhysEventAlerter::SetHandler(IQXPhysEventHandler* AValue) {
  IPtr<IQXPhysEventHandler> previous(AValue);
  {
    std::lock_guard handlerLock(FHandlerLock);
    FHandler.Swap(previous);
  }
  // The old handler is let go outside the lock.
}

void TQXPhysEventAlerter::SetNames(TStrings* AValue) {
  if (AValue == FNames.get()) return;
  Unregister();
  FNames->Assign(AValue);
}

// =============================================================================================
// Errors, traces, monitor

void TQXPhysEventAlerter::HandleException(IQXStanObject* AInitiator, std::unique_ptr<Exception>& AException) {
  FConnectionObj->HandleException(AInitiator, AException);
}

void TQXPhysEventAlerter::Trace(K AKind, St AStep, const String& AMsg, TVarRecList AArgs) {
  if (!FConnectionObj->GetTracing()) return;
  IQXMoniClient* monitor = FConnectionObj->FMonitor.Get();
  FMoniAdapterHelper->RegisterClient(monitor);
  monitor->Notify(AKind, AStep, this, AMsg, AArgs);
}

void TQXPhysEventAlerter::UpdateMonitor() {
  if (FConnectionObj->GetTracing() && FMoniAdapterHelper->GetIsRegistered())
    FConnectionObj->FMonitor->AdapterChanged(this);
}

void TQXPhysEventAlerter::GetItem(int, String& AName, Variant& AValue, TQXMoniAdapterItemKind& AKind) {
  AName = u"State";
  AValue = String(C_StateNames[Ord(FState.load())]);
  AKind = TQXMoniAdapterItemKind::ikStat;
}

// =============================================================================================
// Register, unregister, signal

void TQXPhysEventAlerter::Register() {
  if (FState == ES::esRegistered) {
    if (IsRunning()) return;
    Unregister();
  }
  const String defName = FConnectionObj->ConnectionDefName();
  Trace(K::ekConnService, St::esStart, u"RegisterEvent", {u"ConnectionDef", defName, u"Kind", FKind});
  try {
    FConnectionObj->CheckActive();
    std::shared_ptr<TQXPhysEventThread> thread;
    {
      TLockGuard lock(FConnectionObj->FLock);
      FState = ES::esRegistering;
      FRegisterError = nullptr;
      FRegistered = false;
      FStopping = false;
      FStopRequested = false;
      InternalAllocHandle();
      // The last holder may be the thread itself, where its alerter went from one of its own
      // deliveries: it cannot wait for its own end, so it frees itself once its loop is done.
      thread = std::shared_ptr<TQXPhysEventThread>(new TQXPhysEventThread(this), [](TQXPhysEventThread* AThread) {
        if (AThread->ThreadID() == GetCurrentThreadId())
          AThread->SetFreeOnTerminate(true);
        else
          delete AThread;
      });
      const int32_t timeout = GetOptions()->GetTimeout();
      thread->SetIdleTimeout(timeout > 0 ? static_cast<uint32_t>(timeout) : FIdleTimeout.load());
      // The registration runs in the new thread and may ask the server: on a loaded machine it
      // takes longer than a thread's usual start, and a confirmed start ends the wait at once.
      thread->SetStartupTimeout(CRegisterTimeout);
      std::lock_guard threadLock(FThreadLock);
      FMsgThread = thread;
    }
    // Outside the connection's lock: the registration runs in the event thread and may need it.
    thread->SetActive(true);
    if (FRegisterError) std::rethrow_exception(FRegisterError);
    if (!FRegistered)
      throw EThread(Format(u"Failed to start thread [%s]", {TQXPhysEventThread::StaticClass()->ClassName()}));
    FState = ES::esRegistered;
  } catch (...) {
    try {
      InternalReleaseHandle();
    } catch (...) {
      // The registration's failure is the one to report.
    }
    EndThread();
    FRegisterError = nullptr;
    FState = ES::esInactive;
    Trace(K::ekConnService, St::esEnd, u"RegisterEvent", {u"ConnectionDef", defName, u"Kind", FKind});
    throw;
  }
  UpdateMonitor();
  Trace(K::ekConnService, St::esEnd, u"RegisterEvent", {u"ConnectionDef", defName, u"Kind", FKind});
}

void TQXPhysEventAlerter::Unregister() {
  if (FState == ES::esInactive) return;
  const String defName = FConnectionObj->ConnectionDefName();
  Trace(K::ekConnService, St::esStart, u"UnregisterEvent", {u"ConnectionDef", defName, u"Kind", FKind});
  auto traceEnd = [&] {
    UpdateMonitor();
    Trace(K::ekConnService, St::esEnd, u"UnregisterEvent", {u"ConnectionDef", defName, u"Kind", FKind});
  };
  try {
    FConnectionObj->CheckActive(true);
    {
      TLockGuard lock(FConnectionObj->FLock);
      FState = ES::esUnregistering;
    }
    try {
      InternalAbortJob();
      // The stop message unregisters the names in the event thread.
      EndThread();
      TLockGuard lock(FConnectionObj->FLock);
      InternalReleaseHandle();
    } catch (...) {
      FState = ES::esInactive;
      throw;
    }
    FState = ES::esInactive;
  } catch (...) {
    traceEnd();
    throw;
  }
  traceEnd();
}

std::shared_ptr<TQXPhysEventThread> TQXPhysEventAlerter::Thread() {
  std::lock_guard threadLock(FThreadLock);
  return FMsgThread;
}

void TQXPhysEventAlerter::EndThread() {
  std::shared_ptr<TQXPhysEventThread> thread = Thread();
  if (!thread) return;
  // A synchronised call in progress waits for the main thread: serve it when this is the main
  // thread, or stopping the thread would wait for a thread that waits for us.
  FStopping = true;
  if (IsMainThread())
    while (FInSync > 0) CheckSynchronize(10);
  auto forget = [&] {
    {
      std::lock_guard threadLock(FThreadLock);
      FMsgThread = nullptr;
    }
    DropEvents();
  };
  try {
    thread->SetActive(false);
    thread->Shutdown(true);
  } catch (...) {
    forget();
    throw;
  }
  forget();
}

void TQXPhysEventAlerter::Signal(const String& AEvent, const Variant& AArgument) {
  const String defName = FConnectionObj->ConnectionDefName();
  Trace(K::ekConnService, St::esStart, u"SignalEvent", {u"ConnectionDef", defName, u"Event", AEvent});
  try {
    FConnectionObj->CheckActive();
    InternalSignal(AEvent, AArgument);
  } catch (...) {
    Trace(K::ekConnService, St::esEnd, u"SignalEvent", {u"ConnectionDef", defName, u"Event", AEvent});
    throw;
  }
  Trace(K::ekConnService, St::esEnd, u"SignalEvent", {u"ConnectionDef", defName, u"Event", AEvent});
}

// =============================================================================================
// Delivery, timeout, abort

void TQXPhysEventAlerter::PostEvent(TQXPhysEventMessage* AMsg) {
  std::unique_ptr<TQXPhysEventMessage> msg(AMsg);
  std::shared_ptr<TQXPhysEventThread> thread = Thread();
  if (!thread || !thread->GetActive() || FStopping) return;
  {
    std::lock_guard eventsLock(FEventsLock);
    FEvents.push_back(std::move(msg));
  }
  thread->Ping();
}

void TQXPhysEventAlerter::PerformEvents(TQXPhysEventThread* AThread) {
  while (!FFreePending) {
    std::unique_ptr<TQXPhysEventMessage> msg;
    {
      std::lock_guard eventsLock(FEventsLock);
      if (FEvents.empty()) return;
      msg = std::move(FEvents.front());
      FEvents.pop_front();
    }
    try {
      msg->Perform(AThread);
    } catch (...) {
      // As the thread's own messages: a failing event does not stop the others.
    }
  }
}

void TQXPhysEventAlerter::DropEvents() {
  std::deque<std::unique_ptr<TQXPhysEventMessage>> dropped;
  std::lock_guard eventsLock(FEventsLock);
  dropped.swap(FEvents);
}

void TQXPhysEventAlerter::CallInThread(TQXPhysEventThread* AThread, const TThreadProcedure& AProc) {
  // Whichever thread runs the handler knows that it delivers for this alerter.
  const TThreadProcedure deliver = [this, &AProc] {
    struct TMark {
      const TQXPhysEventAlerter* Outer;
      ~TMark() { GDelivering = Outer; }
    } mark{std::exchange(GDelivering, this)};
    AProc();
  };
  if (!GetOptions()->GetSynchronize()) {
    deliver();
  } else {
    // Counted before FStopping is read: EndThread sets FStopping, then waits for the count.
    ++FInSync;
    try {
      if (!FStopping) TQXThread::Synchronize(deliver);
    } catch (...) {
      --FInSync;
      throw;
    }
    --FInSync;
  }
  if (FStopRequested.exchange(false)) AThread->SetActive(false);
}

void TQXPhysEventAlerter::InternalTimeout() {
  const int32_t timeout = GetOptions()->GetTimeout();
  IPtr<IQXPhysEventHandler> handler = GetHandler();
  if (!handler || timeout <= 0) return;
  bool goOn = true;
  handler->HandleTimeout(goOn);
  if (!goOn) AbortJob();
}

void TQXPhysEventAlerter::BreakWait(std::mutex& AWaitLock, const std::function<bool()>& AWaiting,
                                    const IPtr<IQXPhysCommand>& AWaitCommand, std::chrono::milliseconds ARetry,
                                    const std::function<void()>& ARebreak) {
  for (bool first = true;; first = false) {
    {
      std::lock_guard waitLock(AWaitLock);
      if (!AWaiting() || !AWaitCommand) return;
      try {
        if (first) {
          AWaitCommand->AbortJob(false);
        } else {
          ARebreak();
        }
      } catch (...) {
        // The wait ends by the stop flag or with the session's failure.
      }
    }
    std::this_thread::sleep_for(ARetry);
  }
}

void TQXPhysEventAlerter::AbortJob() {
  InternalAbortJob();
  std::shared_ptr<TQXPhysEventThread> thread = Thread();
  if (!thread) return;
  // A wait thread must not wait for the event thread's stop: an Unregister stopping that thread
  // meanwhile ends it before it gets to this stop, and then joins the wait thread.
  if (TQXPhysEventWaitThread::IsCurrent()) {
    FStopRequested = true;
    thread->Ping();
    return;
  }
  // From a synchronised call in the main thread the event thread waits for that call: it stops
  // itself once the call has returned.
  if (FInSync > 0 && IsMainThread() && thread->ThreadID() != GetCurrentThreadId()) {
    FStopRequested = true;
    return;
  }
  thread->SetActive(false);
}

bool TQXPhysEventAlerter::IsRunning() {
  std::shared_ptr<TQXPhysEventThread> thread = Thread();
  return thread && thread->GetActive() && !thread->Finished() && FState != ES::esInactive;
}

void TQXPhysEventAlerter::SetupCommand(IQXPhysCommand* ACommand) {
  IPtr<IQXStanOptions> opts = ACommand->GetOptions();
  TQXResourceOptions* res = opts->GetResourceOptions();
  res->SetPreprocessCmdText(true);
  res->SetCmdExecMode(TQXStanAsyncMode::amBlocking);
  res->SetCmdExecTimeout(std::numeric_limits<uint32_t>::max());
  res->SetDirectExecute(true);
  TQXFetchOptions* fetch = opts->GetFetchOptions();
  fetch->SetAutoClose(true);
  fetch->SetRecsSkip(-1);
  fetch->SetRecsMax(-1);
  fetch->SetItems(fetch->GetItems() - TQXFetchItems{TQXFetchItem::fiMeta});
}

IPtr<IQXPhysConnection> TQXPhysEventAlerter::OpenWaitConnection() {
  IPtr<IQXPhysConnection> wait = FConnection->Clone();
  if (wait->GetState() == TQXPhysConnectionState::csDisconnected) wait->Open();
  return wait;
}

}  // namespace Quonix
