// The "QueryNotifies" event alerter of the SQL Server driver. Part of unit uQXPhysMSSQL.
//
// Query notifications: the server reports the change of a watched query's result once, as a
// message on a queue of a service. The alerter keeps a second session (the wait connection, a
// clone of its connection) with one command on it: a wait thread subscribes the watched queries
// there, then waits on the queue with WAITFOR (RECEIVE ...) and posts each received message to
// the alerter's event thread, which hands the event name to the handler. Each delivery ends the
// subscriptions, so the thread subscribes again at once.
//
// Names (the alerter's name list, compared without regard to case):
//   SERVICE=name, QUEUE=name   the service and queue to use; "?" generates a name, created at
//                              registration and dropped at unregistration. Without them
//                              "_QX_SERVICE" and "_QX_QUEUE" are created when missing and kept.
//   CHANGE...=message;query    a change event: the query is watched, the handler gets the text
//                              before the first ";" (without one: the whole value is the query)
//   any other name             a table event: a row of the events table "_QX_EVENTS", which
//                              Signal increments
// Identifiers go into the scripts bracket-quoted and names used as values as string literals,
// so no name changes a statement. The notification options are "SERVICE=name;LOCAL
// DATABASE=name" and the driver reads them as ";"-separated pairs: a service or database name
// holding ";" would add options of its own, and is refused (1207) before anything is created.
//
// Threads: the owner's thread allocates, signals (on the alerter's own connection, so a signal
// never waits behind the receive) and aborts; the event thread registers and unregisters; the
// wait thread alone uses the wait command between. An abort cancels only the receive the wait
// thread is in (FWaitLock keeps the command's statement from changing meanwhile) and repeats
// the cancel until the thread has left it, since a cancel that comes just before the receive
// starts finds nothing to cancel. The wait thread is owned: the server objects are dropped only
// once it is done with the wait connection, and it is joined before the wait connection goes
// (not at unregistration, which a thread that stops the alerter itself waits for).
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "uQXDatSManager.h"
#include "uQXPhysManager_EventAlerter.h"

namespace Quonix {

class TQXPhysMSSQLConnection;
class TQXPhysMSSQLEventAlerter;

// A received message body as text: the server's column is binary and holds the notification's
// XML in UTF-16, little-endian (a byte-order mark first, when there is one); a body the driver
// answers as text is taken as it is.
String QXMSSQLMessageBodyText(const Variant& ABody);
// The event name of a received notification: the text between "<qn:Message>" and
// "</qn:Message>" when the body holds both in that order, else the whole body.
String QXMSSQLNotificationName(const String& ABody);

// One received notification on its way to the handler.
class TQXPhysMSSQLEventMessage : public TQXPhysEventMessage {
  QX_CLASS(TQXPhysMSSQLEventMessage, TQXPhysEventMessage)
 public:
  TQXPhysMSSQLEventMessage(const String& AName, const String& AMessage) : FName(AName), FMessage(AMessage) {}

  String FName;
  String FMessage;
};


class TQXPhysMSSQLEventAlerter : public TQXPhysEventAlerter {
  QX_CLASS(TQXPhysMSSQLEventAlerter, TQXPhysEventAlerter)
 public:
  using TQXPhysEventAlerter::TQXPhysEventAlerter;
  ~TQXPhysMSSQLEventAlerter() override;

  // What the names made of the alerter, from its allocation on.
  const String& GetServiceName() const { return FServiceName; }
  const String& GetQueueName() const { return FQueueName; }
  // The events table by its two-part name in the session's schema (a query names its tables so
  // to be notified of their changes).
  String EventTable() const;
  // The scripts for the current names (empty when there is nothing to drop).
  String RegisterScript() const;
  String UnregisterScript() const;

 protected:
  // The names read, the wait connection (a clone, opened), its command and the message table.
  void InternalAllocHandle() override;
  // Joins the wait thread, then lets the command, the connection and the table go.
  void InternalReleaseHandle() override;
  void InternalHandle(TQXPhysEventMessage* AMsg) override;
  // Stops the wait thread and cancels its receive until it has left it.
  void InternalAbortJob() override;
  // The queue, the service and the events table where missing; then the wait thread starts.
  void InternalRegister() override;
  // The wait thread stopped and joined; then the generated service and queue dropped.
  void InternalUnregister() override;
  // Adds 1 to the event's row of the events table; 303 without table events.
  void InternalSignal(const String& AEvent, const Variant& AArgument) override;

 private:
  // The wait thread's loop: subscribes, then receives until told to stop or the alerter stops
  // running; a database failure other than the abort stops the alerter's job.
  void WaitLoop();
  // One watched query: its text and the message the notification carries.
  struct TWatch {
    String FQuery;
    String FMessage;
    bool FTableEvent;
  };

  TQXPhysMSSQLConnection* WaitConnection() const;
  // In the wait thread: subscribes every watched query, then prepares the receive.
  void Subscribe();
  // In the wait thread: one receive; false when the thread is to stop.
  bool Receive();
  // Stops the wait thread and waits until it is done with the wait connection (not for its end).
  void StopWaitThread();
  // Stops the wait thread and waits for its end.
  void JoinWaitThread();
  // In the wait thread: done with the wait connection.
  void WaitThreadDone();
  // Cancels the receive the wait thread is in, until it has left it.
  void CancelWait();

  IPtr<IQXPhysConnection> FWaitConnection;
  IPtr<IQXPhysCommand> FWaitCommand;
  std::unique_ptr<TQXDatSTable> FMessageTab;
  // The wait thread is to stop; set from any thread (declared before the thread's holder, which
  // sets it as it goes).
  std::atomic<bool> FWaitStop{false};
  std::unique_ptr<TQXPhysEventWaitThread> FWaitThread;
  String FServiceName;
  String FQueueName;
  // The table of the table events.
  String FEventTabName = u"_QX_EVENTS";
  String FDatabase;
  bool FDropService = false;
  bool FDropQueue = false;
  bool FEventTab = false;
  std::vector<TWatch> FWatches;
  // The wait thread is inside a receive (under FWaitLock when it leaves it).
  std::atomic<bool> FWaiting{false};
  // The wait thread no longer uses the wait connection (under FWaitLock).
  bool FWaitDone = true;
  std::condition_variable FWaitDoneChanged;
  std::mutex FWaitLock;
};

}  // namespace Quonix
