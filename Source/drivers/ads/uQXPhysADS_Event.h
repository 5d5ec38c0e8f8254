// The "Events" event alerter of the Advantage driver (servers from 10.0). Part of unit uQXPhysADS.
//
// The alerter registers its names and a wake-up event on a clone of its connection (the wait
// connection) and runs a wait thread that blocks in sp_WaitForAnyEvent on that connection's
// command and posts each signalled event to the alerter's event thread. Signals go through a
// helper procedure the alerter creates on the server when missing.
//
// Threads: the wait thread alone uses the wait command while it runs. It is owned: whoever stops
// it (AbortJob, Unregister, the release) tells it to stop, wakes its wait through the server and
// cancels it, and joins it before the wait command runs anything else or goes.
#pragma once

#include <atomic>
#include <memory>

#include "uQXDatSManager.h"
#include "uQXPhysManager_EventAlerter.h"
#include "uQXPhysADS.h"

namespace Quonix {

// One signalled event on its way to the handler.
class TQXPhysADSEventMessage : public TQXPhysEventMessage {
  QX_CLASS(TQXPhysADSEventMessage, TQXPhysEventMessage)
 public:
  TQXPhysADSEventMessage(const String& AName, int32_t ACount, const String& AMessage)
      : FName(AName), FCount(ACount), FMessage(AMessage) {}

  String FName;
  int32_t FCount;
  String FMessage;
};

class TQXPhysADSEventAlerter : public TQXPhysEventAlerter {
  QX_CLASS(TQXPhysADSEventAlerter, TQXPhysEventAlerter)
 public:
  using TQXPhysEventAlerter::TQXPhysEventAlerter;
  ~TQXPhysADSEventAlerter() override;

 protected:
  // The wait connection (a clone, opened), its command and the work table.
  void InternalAllocHandle() override;
  // Stops and joins the wait thread, then lets the command, the table and the connection go.
  void InternalReleaseHandle() override;
  void InternalHandle(TQXPhysEventMessage* AMsg) override;
  // Tells the wait thread to stop and wakes and cancels its wait.
  void InternalAbortJob() override;
  // Creates the helper procedure when missing, the events, then starts the wait thread.
  void InternalRegister() override;
  // Joins the wait thread, then drops the registrations (failures swallowed).
  void InternalUnregister() override;
  void InternalSignal(const String& AEvent, const Variant& AArgument) override;

 private:
  // The wait thread's loop: waits for events until told to stop or the alerter stops running; a
  // failure other than a cancel aborts the alerter's job.
  void WaitLoop();
  // Posts the events of one wait's rows.
  void PostRows();
  // Wakes and cancels a running wait, then joins the wait thread.
  void JoinWaitThread();

  IPtr<IQXPhysConnection> FWaitConnection;
  IPtr<IQXPhysCommand> FWaitCommand;
  std::unique_ptr<TQXDatSTable> FTab;
  // Declared before the thread's holder, which sets it as it goes.
  std::atomic<bool> FWaitStop{false};
  std::unique_ptr<TQXPhysEventWaitThread> FWaitThread;
};

}  // namespace Quonix
