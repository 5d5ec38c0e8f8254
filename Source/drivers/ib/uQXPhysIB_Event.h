// The "Events" event alerter of the InterBase/Firebird driver. Part of unit uQXPhysIB.
//
// The alerter listens on a clone of its connection that carries nothing but the events: the
// client delivers each registration's counts in a thread of its own, and the wrapper's TIBEvents
// registers again on that attachment from there. A delivery only queues a message with a copy
// of its counts; the alerter's event thread hands each fired name to the handler.
//
// Threads: the owner's thread makes and lets go the clone and its TIBEvents (handle allocation
// and release) and signals; the event thread registers and cancels (the start and stop
// messages); the client's thread delivers. Cancelling waits for a delivery that runs and stops
// every later one before TIBEvents and the clone go, so no delivery outlives them; a delivery
// while the alerter stops is dropped by PostEvent. A failure inside a delivery travels as a
// message to the event thread and reaches the error handler there.
#pragma once

#include <exception>
#include <memory>

#include "uQXPhysIB.h"
#include "uQXPhysManager_EventAlerter.h"

namespace Quonix {

// One delivery: the base index of the names of its slice and a copy of the slice's counters
// (the first 15 belong to the slice's names), or a failure inside the delivery.
class TQXPhysIBEventMessage : public TQXPhysEventMessage {
  QX_CLASS(TQXPhysIBEventMessage, TQXPhysEventMessage)
 public:
  TQXPhysIBEventMessage(int ABaseIndex, const ISC_ULONG* ACounts);
  explicit TQXPhysIBEventMessage(std::unique_ptr<Exception> AError) : FError(std::move(AError)) {}

  int FBaseIndex = 0;
  ISC_ULONG FCounts[ISC_STATUS_LENGTH] = {};
  std::unique_ptr<Exception> FError;
};

class TQXPhysIBEventAlerter : public TQXPhysEventAlerter {
  QX_CLASS(TQXPhysIBEventAlerter, TQXPhysEventAlerter)
 public:
  using TQXPhysEventAlerter::TQXPhysEventAlerter;
  ~TQXPhysIBEventAlerter() override;

  // The clone that carries the events (nil while no handle is allocated).
  TQXPhysIBConnection* GetEventConnection() const;
  // The statement that posts AEvent: its name as a string literal, embedded quotes doubled.
  static String SignalText(const String& AEvent);
  // A failure inside a delivery, from the client's thread: handed to the event thread, whose
  // error path reports it. Dropped when the alerter does not listen.
  void DeliveryFailed(std::exception_ptr AError);

 protected:
  // The clone, opened, and its TIBEvents for the alerter's names.
  void InternalAllocHandle() override;
  // Frees TIBEvents (cancelling what is still registered), then lets the clone go.
  void InternalReleaseHandle() override;
  // The handler hears each name of the slice whose counter is not 0, with the counter.
  void InternalHandle(TQXPhysEventMessage* AMsg) override;
  void InternalRegister() override;
  // Cancels (waiting for a running delivery), then frees the slices.
  void InternalUnregister() override;
  // POST_EVENT in a block on the alerter's own connection; Firebird clients only (303).
  void InternalSignal(const String& AEvent, const Variant& AArgument) override;

 private:
  IPtr<IQXPhysConnection> FEventConnection;
  std::unique_ptr<TIBEvents> FEvents;
};

}  // namespace Quonix
