// The event alerters of the Oracle driver, "DBMS_ALERT" and "DBMS_PIPE". Part of unit uQXPhysOracle.
//
// Both wait on a second session (the wait connection, a clone of the alerter's connection) with
// one wait command on it, run by a wait thread the alerter owns: an alert wait (WAITANY over the
// names registered on that session, with the wake-up alert "_QX_WAKEUP"), or a pipe wait
// (RECEIVE_MESSAGE on the one pipe named) whose message is then unpacked item by item. Each
// result is posted to the alerter's event thread, which hands the handler the name and the
// alert's text, or the pipe message's items as a variant array (null for an empty message).
// Signals run on the alerter's own connection: an alert reaches the waiting sessions when the
// signalling transaction commits; a pipe message is packed value by value and sent at once.
//
// Threads: the owner's thread allocates, signals and aborts; the event thread registers,
// unregisters and delivers; the wait thread alone uses the wait connection's commands between
// registration and unregistration. An abort sets the stop flag (which the wait command also reads
// before it starts) and breaks the wait, repeating the break on the wait session until the thread
// has left the wait, since a break that comes just before the server call begins finds nothing to
// end; it then joins the thread, so no handle goes while the thread may use it. Nothing is sent
// into a pipe or signalled to end a wait. A wait that fails other than by the abort (the session
// lost) goes once to the alerter's error path, which then stops the listening.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "uQXPhysManager_EventAlerter.h"
#include "uQXPhysOracle.h"

namespace Quonix {

// The pipe read's text variable: the largest item a pipe message carries (a message holds 4096
// bytes).
inline constexpr int32_t C_QX_OraPipeItemSize = 4096;

// One alert on its way to the handler.
class TQXPhysOracleEventMessage_DBMS_ALERT : public TQXPhysEventMessage {
  QX_CLASS(TQXPhysOracleEventMessage_DBMS_ALERT, TQXPhysEventMessage)
 public:
  TQXPhysOracleEventMessage_DBMS_ALERT(const String& AName, const String& AMessage)
      : FName(AName), FMessage(AMessage) {}

  String FName;
  String FMessage;
};

// One pipe message on its way to the handler: its items, or null for an empty message.
class TQXPhysOraclEventMessage_DBMS_PIPE : public TQXPhysEventMessage {
  QX_CLASS(TQXPhysOraclEventMessage_DBMS_PIPE, TQXPhysEventMessage)
 public:
  TQXPhysOraclEventMessage_DBMS_PIPE(const String& AName, const Variant& AValues) : FName(AName), FValues(AValues) {}

  String FName;
  Variant FValues;
};

class TQXPhysOracleEventAlerter : public TQXPhysEventAlerter {
  QX_CLASS(TQXPhysOracleEventAlerter, TQXPhysEventAlerter)
 public:
  using TQXPhysEventAlerter::TQXPhysEventAlerter;
  ~TQXPhysOracleEventAlerter() override;

 protected:
  // The wait connection and its wait command.
  void InternalAllocHandle() override;
  // Joins the wait thread, then lets the commands and the wait connection go.
  void InternalReleaseHandle() override;
  // Stops the wait thread: the stop flag, the wait broken until the thread has left it, joined.
  void InternalAbortJob() override;
  // Starts the wait thread (the kinds' registrations set the wait command up first).
  void InternalRegister() override;
  // The wait thread stopped and joined.
  void InternalUnregister() override;
  // After each completed wait, in the wait thread: reads the wait command's outputs and posts
  // what arrived.
  virtual void InternalProcessWaitResult() = 0;

  // A command on the connection, set up as the alerter's commands are.
  IPtr<IQXPhysCommand> NewCommand(IQXPhysConnection* AConnection);
  // Stops the wait thread, ends its wait and joins it (not from the wait thread itself).
  void JoinWaitThread();
  // The connection's session object behind a connection interface.
  static TQXPhysOracleConnection* OraConnection(IQXPhysConnection* AConnection);

  IPtr<IQXPhysConnection> FWaitConnection;
  IPtr<IQXPhysCommand> FWaitCommand;
  IPtr<IQXPhysCommand> FSignalCommand;
  // The wait thread is to stop: set from any thread; the wait command reads it before it runs.
  // Declared before the thread's holder, which sets it as it goes.
  std::atomic<bool> FWaitStop{false};

 private:
  // The wait thread's loop: waits and processes the results until told to stop or the alerter
  // stops running; a failure other than the abort goes to the error path once and ends it.
  void WaitLoop();
  // One wait on the wait command; false when the stop came first.
  bool Wait();
  // Breaks the wait until the wait thread has left it.
  void CancelWait();

  // Guards FWaiting and keeps the wait command whole while a break is sent to it.
  std::mutex FWaitLock;
  bool FWaiting = false;
  // Guards who owns the wait thread: whoever takes it out joins it.
  std::mutex FWaitThreadLock;
  std::unique_ptr<TQXPhysEventWaitThread> FWaitThread;
};

class TQXPhysOracleEventAlerter_DBMS_ALERT : public TQXPhysOracleEventAlerter {
  QX_CLASS(TQXPhysOracleEventAlerter_DBMS_ALERT, TQXPhysOracleEventAlerter)
 public:
  using TQXPhysOracleEventAlerter::TQXPhysOracleEventAlerter;

  // The registration and removal blocks for the current names (the wake-up alert first).
  String RegisterBlock() const { return NamesBlock(u"SYS.DBMS_ALERT.REGISTER("); }
  String RemoveBlock() const { return NamesBlock(u"SYS.DBMS_ALERT.REMOVE("); }

 protected:
  void InternalHandle(TQXPhysEventMessage* AMsg) override;
  // Registers the names on the wait session, then prepares the wait and starts the wait thread.
  void InternalRegister() override;
  // The wait thread stopped first; then the names are removed (a failure is ignored).
  void InternalUnregister() override;
  // SIGNAL on the alerter's own connection (a null argument as an empty text).
  void InternalSignal(const String& AEvent, const Variant& AArgument) override;
  void InternalProcessWaitResult() override;

 private:
  String NamesBlock(const String& ACall) const;
};

class TQXPhysOracleEventAlerter_DBMS_PIPE : public TQXPhysOracleEventAlerter {
  QX_CLASS(TQXPhysOracleEventAlerter_DBMS_PIPE, TQXPhysOracleEventAlerter)
 public:
  using TQXPhysOracleEventAlerter::TQXPhysOracleEventAlerter;

 protected:
  // One name exactly: 1333 for more, 1336 for none, before anything is made; then the read command.
  void InternalAllocHandle() override;
  void InternalReleaseHandle() override;
  void InternalHandle(TQXPhysEventMessage* AMsg) override;
  // Prepares the wait on the pipe and the read, then starts the wait thread.
  void InternalRegister() override;
  // Packs the argument's values (each element of a variant array, a single value, nothing for
  // null) and sends the message into the named pipe.
  void InternalSignal(const String& AEvent, const Variant& AArgument) override;
  void InternalProcessWaitResult() override;

 private:
  // The received message's items, read one by one; null for an empty message.
  Variant ReadItems();
  void Pack(const Variant& AValue);

  IPtr<IQXPhysCommand> FReadCommand;
  IPtr<IQXPhysCommand> FWriteCommand;
};

}  // namespace Quonix
