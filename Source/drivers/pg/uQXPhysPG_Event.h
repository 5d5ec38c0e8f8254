// The "Notifies" event alerter of the PostgreSQL driver. Part of unit uQXPhysPG.
//
// LISTEN and NOTIFY: the alerter opens a clone of its connection that only listens (the wait
// connection) and runs a wait thread that polls that connection's socket and posts each
// notification to the alerter's event thread, which hands it to the handler as the channel and
// (server process id, payload).
//
// Threads: the owner's thread allocates the wait connection and signals; the event thread
// LISTENs, UNLISTENs and delivers; the wait thread polls. Every use of the wait connection
// (taking input in and reading notifications, LISTEN, UNLISTEN, NOTIFY) is under the alerter's
// wait lock, so no two threads use the client connection at once; the wait on its socket is
// not, so the others get the lock between two turns, and the cancel of AbortJob goes past it, as
// the client allows. A lost wait connection reaches the connection's error handler from the event
// thread and stops the listening; Register then listens anew. The wait thread is owned: told to
// stop by AbortJob and joined when the wait connection is let go.
//
// Event names that are plain identifiers go into the statements as given, so they fold to lower
// case as the server folds names; any other name is quoted as an identifier and kept as written.
// LISTEN, UNLISTEN and NOTIFY run through the wait connection's direct execution.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

#include "uQXPhysManager_EventAlerter.h"
#include "uQXPhysPG.h"

namespace Quonix {

class TQXPhysPgEventAlerter;

// One notification on its way to the handler.
class TQXPhysPgEventMessage : public TQXPhysEventMessage {
  QX_CLASS(TQXPhysPgEventMessage, TQXPhysEventMessage)
 public:
  TQXPhysPgEventMessage(const String& AName, int32_t AProcID, const String& AParam)
      : FName(AName), FProcID(AProcID), FParam(AParam) {}

  String FName;
  int32_t FProcID;
  String FParam;
};


class TQXPhysPgEventAlerter : public TQXPhysEventAlerter {
  QX_CLASS(TQXPhysPgEventAlerter, TQXPhysEventAlerter)
 public:
  using TQXPhysEventAlerter::TQXPhysEventAlerter;
  ~TQXPhysPgEventAlerter() override;

  // The wait connection's session (nil without one).
  TQXPhysPgConnection* GetWaitConnection() const;
  // AName as it goes into LISTEN, UNLISTEN and NOTIFY.
  static String ChannelText(const String& AName);

 protected:
  // The wait connection: a clone of the alerter's connection, opened.
  void InternalAllocHandle() override;
  // Stops and joins the wait thread, then lets the wait connection go.
  void InternalReleaseHandle() override;
  void InternalHandle(TQXPhysEventMessage* AMsg) override;
  // Tells the wait thread to stop and cancels what runs on the wait connection.
  void InternalAbortJob() override;
  // LISTEN for every name, then the wait thread starts.
  void InternalRegister() override;
  // The wait thread is told to stop, then UNLISTEN for every name.
  void InternalUnregister() override;
  // NOTIFY; a payload needs a server from 9.0 on (error 303 before).
  void InternalSignal(const String& AEvent, const Variant& AArgument) override;

 private:
  // The wait thread's loop: polls the wait connection for notifications until told to stop,
  // until the alerter stops running, or until the connection fails (which is reported through
  // the alerter's error path and aborts its job).
  void WaitLoop();
  // One poll step of the wait thread: waits on the socket, then takes input in and posts the
  // notifications under the wait lock; false when the wait connection is gone.
  bool Poll();
  // The wait connection's client connection (nil without one); under the wait lock.
  TPgConnection* WaitPgConnection() const;
  // Tells the wait thread to stop and waits for its end.
  void JoinWaitThread();
  // ASQL on the wait connection, under the wait lock.
  void RunOnWaitConnection(const String& ASQL);

  IPtr<IQXPhysConnection> FWaitConnection;
  // The wait thread is to stop; set from any thread (declared before the thread's holder, which
  // sets it as it goes).
  std::atomic<bool> FWaitStop{false};
  // Made and joined in the event thread or the owner's, never at once.
  std::unique_ptr<TQXPhysEventWaitThread> FWaitThread;
  // Guards every use of the wait connection's client connection.
  std::mutex FWaitLock;
};

}  // namespace Quonix
