// The event alerter base: the drivers' database-event listeners. Part of unit uQXPhysManager.
//
// An alerter keeps the names of the events to listen to and registers them around a worker
// thread of its own (TQXPhysEventThread). The driver overrides the registration slots, which run
// in that thread, and posts a TQXPhysEventMessage for each event it receives; the message hands
// the event to InternalHandle, in the event thread or, with the option Synchronize, in the main
// thread while the event thread waits. A periodic timeout reaches InternalTimeout the same way.
//
// Threads and locks: Register, Unregister and the setters are called by the owner's thread (any
// one thread at a time); drivers post from any thread. The state is atomic. The connection's
// lock guards the state changes, but is never held while the event thread is started, stopped or
// waited for: a synchronised handler in the main thread may need the connection meanwhile.
// FThreadLock guards the FMsgThread pointer only (never held while calling into the thread):
// whoever uses the thread takes a reference, so a post racing the thread's end finds it whole.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "uQXPhysManager.h"
#include "uQXStanUtil.h"

namespace Quonix {

class TQXPhysConnection;
class TQXPhysEventAlerter;

// How long the event thread waits for a message before its timeout call when the option Timeout
// does not set it (ms).
inline constexpr uint32_t C_QX_PhysEventIdleTimeout = 1000;

// The worker of one registered alerter: performs the start, stop and event messages in order and
// calls the alerter's timeout when it waited the idle timeout for nothing.
class TQXPhysEventThread : public TQXThread {
  QX_CLASS(TQXPhysEventThread, TQXThread)
 public:
  explicit TQXPhysEventThread(TQXPhysEventAlerter* AAlerter) : FAlerter(AAlerter) {}
  ~TQXPhysEventThread() override;
  TQXPhysEventAlerter* GetAlerter() const { return FAlerter; }

 protected:
  TQXThreadMsgClass GetStartMsgClass() const override;
  TQXThreadMsgClass GetStopMsgClass() const override;
  void DoTimeout() override;
  // Performs the events the driver posted.
  void DoIdle() override;

 private:
  TQXPhysEventAlerter* FAlerter;
};

// A driver's wait thread beside the event thread: runs the driver's wait loop (which ends when
// AStop is set or the alerter stops running). The object sets AStop and joins the thread when it
// goes.
class TQXPhysEventWaitThread {
 public:
  TQXPhysEventWaitThread(std::atomic<bool>& AStop, std::function<void()> ALoop);
  ~TQXPhysEventWaitThread() {
    FStop = true;
    if (FThread.joinable()) FThread.join();
  }
  TQXPhysEventWaitThread(const TQXPhysEventWaitThread&) = delete;
  TQXPhysEventWaitThread& operator=(const TQXPhysEventWaitThread&) = delete;
  // The calling thread runs a wait loop. Such a thread never waits for the event thread: whoever
  // unregisters joins it, and may be stopping the event thread at that very moment.
  static bool IsCurrent();

 private:
  std::atomic<bool>& FStop;
  std::thread FThread;
};

// One received event. Drivers derive from it to carry what they received and post it with
// TQXPhysEventAlerter::PostEvent. Events wait in a queue of the alerter, not in the thread's
// message queue: the thread performs its messages under that queue's lock, so a poster would wait
// for a synchronised handler, and a poster on the main thread would wait for ever.
class TQXPhysEventMessage : public TQXThreadMsgBase {
  QX_CLASS(TQXPhysEventMessage, TQXThreadMsgBase)
 public:
  // While the thread is active: the alerter's InternalHandle, synchronised with the main thread
  // when the option Synchronize is set. Always goes on with the queue.
  bool Perform(TQXThread* AThread) override;
  TQXPhysEventThread* GetMsgThread() const { return FMsgThread; }

 protected:
  TQXPhysEventThread* FMsgThread = nullptr;
};

// A failure of the driver's listening (its wait connection lost, say): handed to the alerter's
// error path where events go (the event thread, or the main thread with Synchronize), after which
// the listening stops, as with AbortJob. Dropped when the alerter no longer listens.
class TQXPhysEventFailureMessage : public TQXPhysEventMessage {
  QX_CLASS(TQXPhysEventFailureMessage, TQXPhysEventMessage)
 public:
  explicit TQXPhysEventFailureMessage(std::unique_ptr<Exception> AError) : FError(std::move(AError)) {}
  bool Perform(TQXThread* AThread) override;

 private:
  std::unique_ptr<Exception> FError;
};

// The start message registers the names with the database (InternalRegister) in the event thread
// before it confirms the start; a failure is kept for Register to raise.
class TQXPhysEventStartMessage : public TQXThreadStartMsg {
  QX_CLASS(TQXPhysEventStartMessage, TQXThreadStartMsg)
 public:
  bool Perform(TQXThread* AThread) override;
};

// The stop message unregisters the names (InternalUnregister) before it confirms the stop.
class TQXPhysEventStopMessage : public TQXThreadStopMsg {
  QX_CLASS(TQXPhysEventStopMessage, TQXThreadStopMsg)
 public:
  bool Perform(TQXThread* AThread) override;
};

// The base of every driver's event alerter. It holds its connection and sits in its alerter list.
class TQXPhysEventAlerter : public TInterfacedObject,
                            public IQXPhysEventAlerter,
                            public IQXMoniAdapter,
                            public IQXStanObject,
                            public IQXStanErrorHandler {
  QX_CLASS(TQXPhysEventAlerter, TInterfacedObject)
  QX_INTERFACES(TInterfacedObject, IQXPhysEventAlerter, IQXMoniAdapter, IQXStanObject, IQXStanErrorHandler)
 public:
  // Holds the connection and joins its alerter list.
  TQXPhysEventAlerter(TQXPhysConnection* AConnection, const String& AKind);
  ~TQXPhysEventAlerter() override;
  // The last reference unregisters and leaves the connection while the object is whole; let go
  // from one of the alerter's own deliveries, after the delivery.
  int32_t _Release() override;
  // A reference for a lookup in the connection's list: refused once the last one went.
  bool TryAddRef() { return QXPhysTryAddRef(FRefCount); }

  // ---- IQXPhysEventAlerter
  IPtr<IQXPhysConnection> GetConnection() override { return FConnection; }
  TQXPhysEventAlerterState GetState() override { return FState; }
  String GetKind() override { return FKind; }
  TQXEventAlerterOptions* GetOptions() override { return FExternalOptions ? FExternalOptions : FOptions.get(); }
  // Any change to the list unregisters the alerter first.
  TStringList* GetNames() override { return FNames.get(); }
  // The handler may change while the event thread delivers: it reads a copy.
  IPtr<IQXPhysEventHandler> GetHandler() override;
  // External options replace the own ones; nil makes own options with the defaults.
  void SetOptions(TQXEventAlerterOptions* AValue) override;
  // Unregisters, then copies the names.
  void SetNames(TStrings* AValue) override;
  void SetHandler(IQXPhysEventHandler* AValue) override;
  // Starts the event thread, which registers the names (302 on an inactive connection). Nothing
  // when registered and listening; an alerter whose listening stopped (AbortJob, a lost wait
  // connection) is unregistered first and registered anew. A failure leaves no thread and the state esInactive.
  void Register() override;
  // Stops the event thread, which unregisters the names, and waits for it. Nothing when
  // inactive. Safe from any thread while events arrive; on the main thread it runs the
  // synchronised calls the event thread waits for.
  void Unregister() override;
  // Raises an event on the database (302 on an inactive connection).
  void Signal(const String& AEvent, const Variant& AArgument) override;

  // ---- IQXMoniAdapter: one item, "State".
  uint32_t GetHandle() override { return FMoniAdapterHelper->GetHandle(); }
  int GetItemCount() override { return 1; }
  TQXMoniAdapterItemKinds GetSupportItems() override { return {TQXMoniAdapterItemKind::ikStat}; }
  void GetItem(int AIndex, String& AName, Variant& AValue, TQXMoniAdapterItemKind& AKind) override;

  // ---- IQXStanObject: named by its owner, the parent is the connection.
  String GetName() override { return FMoniAdapterHelper->GetName(); }
  IPtr<IQXStanObject> GetParent() override { return FMoniAdapterHelper->GetParent(); }
  void BeforeReuse() override {}
  void AfterReuse() override {}
  void SetOwner(TObject* AOwner, const String& ARole) override { FMoniAdapterHelper->SetOwner(AOwner, ARole); }

  // ---- IQXStanErrorHandler: the connection's.
  void HandleException(IQXStanObject* AInitiator, std::unique_ptr<Exception>& AException) override;

  // ---- For drivers and components
  TQXPhysConnection* GetConnectionObj() const { return FConnectionObj; }
  String GetDriverID();
  // Interrupts the driver's wait and stops the listening; the state stays until Unregister. From a
  // wait thread it only asks the event thread to stop itself, and returns at once.
  void AbortJob();
  // The thread exists, listens and has not ended, and the state is not esInactive.
  bool IsRunning();
  // Presets a command that a driver uses for polling or signalling: preprocessed, blocking,
  // unlimited, executed directly; fetching all rows and closing, without column metadata.
  void SetupCommand(IQXPhysCommand* ACommand);
  // The connection a driver's wait runs on: a clone of the alerter's connection, opened unless it
  // came open (one from a pool).
  IPtr<IQXPhysConnection> OpenWaitConnection();
  // Hands a received event to the event thread (the alerter owns it from now on); dropped when
  // the alerter does not listen. Any thread; never waits for the event thread.
  void PostEvent(TQXPhysEventMessage* AMsg);
  // The idle timeout of the event thread when the option Timeout does not set it.
  uint32_t GetIdleTimeout() const { return FIdleTimeout; }
  void SetIdleTimeout(uint32_t AMilliseconds) { FIdleTimeout = AMilliseconds; }

 protected:
  friend class TQXPhysEventThread;
  friend class TQXPhysEventMessage;
  friend class TQXPhysEventFailureMessage;
  friend class TQXPhysEventStartMessage;
  friend class TQXPhysEventStopMessage;

  // ---- Virtual operations introduced here, in slot order (monitor items above).
  // The driver's handles around a registration; the base has none.
  virtual void InternalAllocHandle() {}
  virtual void InternalReleaseHandle() {}
  // The base asks the handler whether to go on when Timeout is above 0, and stops listening when
  // it answers no.
  virtual void InternalTimeout();
  // Delivers one received event, normally through the handler's HandleEvent.
  virtual void InternalHandle(TQXPhysEventMessage* AMsg) = 0;
  // Interrupts a blocking wait of the driver; the base has none.
  virtual void InternalAbortJob() {}
  // Register or unregister the names with the database, in the event thread; the base does not.
  virtual void InternalRegister() {}
  virtual void InternalUnregister() {}
  virtual void InternalSignal(const String& AEvent, const Variant& AArgument) = 0;

  void SetState(TQXPhysEventAlerterState AValue) { FState = AValue; }
  // Ends a blocking wait that a driver's wait thread runs in AWaitCommand, and returns once the
  // thread has left it (AWaiting no longer holds) or there is no command. The command's own abort
  // comes first, so the failure reads as the abort; since a break that comes just before the
  // server call begins finds nothing to break, ARebreak (the driver's break on the session or
  // statement) repeats every ARetry. AWaitLock guards AWaiting and keeps the command whole while
  // a break is sent to it.
  static void BreakWait(std::mutex& AWaitLock, const std::function<bool()>& AWaiting,
                        const IPtr<IQXPhysCommand>& AWaitCommand, std::chrono::milliseconds ARetry,
                        const std::function<void()>& ARebreak);

  IPtr<IQXPhysConnection> FConnection;
  TQXPhysConnection* FConnectionObj;
  const String FKind;
  std::atomic<TQXPhysEventAlerterState> FState{TQXPhysEventAlerterState::esInactive};
  std::unique_ptr<TStringList> FNames;
  // Under FHandlerLock.
  IPtr<IQXPhysEventHandler> FHandler;
  std::mutex FHandlerLock;
  std::unique_ptr<TQXEventAlerterOptions> FOptions;
  TQXEventAlerterOptions* FExternalOptions = nullptr;
  std::unique_ptr<TQXMoniAdapterHelper> FMoniAdapterHelper;

 private:
  // Runs AProc for the event thread: in the main thread while it waits when Synchronize is set,
  // else directly. Not once Unregister has begun to stop the thread.
  void CallInThread(TQXPhysEventThread* AThread, const TThreadProcedure& AProc);
  // In the event thread: performs the posted events in order.
  void PerformEvents(TQXPhysEventThread* AThread);
  // Drops the events not yet performed.
  void DropEvents();
  // Unregisters, leaves the connection and frees the alerter.
  int32_t Free();
  // The event thread with a reference, or none.
  std::shared_ptr<TQXPhysEventThread> Thread();
  // Stops the event thread and waits for its end, serving synchronised calls on the main thread;
  // then lets it go. No lock held.
  void EndThread();
  void Trace(TQXMoniEventKind AKind, TQXMoniEventStep AStep, const String& AMsg, TVarRecList AArgs);
  void UpdateMonitor();

  std::mutex FThreadLock;
  std::shared_ptr<TQXPhysEventThread> FMsgThread;
  // Posted events not yet performed, oldest first.
  std::mutex FEventsLock;
  std::deque<std::unique_ptr<TQXPhysEventMessage>> FEvents;
  std::atomic<uint32_t> FIdleTimeout{C_QX_PhysEventIdleTimeout};
  // Set by the event thread: the registration's failure, raised by Register.
  std::exception_ptr FRegisterError;
  // Set by the event thread once the names are registered: a thread that stopped again at once
  // (a handler that ended the listening) was still started.
  std::atomic<bool> FRegistered{false};
  // Unregister is stopping the thread: no more synchronised calls.
  std::atomic<bool> FStopping{false};
  // Synchronised calls the event thread waits for right now.
  std::atomic<int> FInSync{0};
  // AbortJob from a synchronised call or a wait thread: the event thread stops itself once the
  // call returned, or at its next turn.
  std::atomic<bool> FStopRequested{false};
  // The last reference went in one of the alerter's own deliveries: the event thread frees it
  // once the delivery is back.
  std::atomic<bool> FFreePending{false};
};

}  // namespace Quonix
