// Database events of the SQLite driver. Part of unit uQXPhysSQLite.
//
// SQLite has no events of its own, so the driver makes them in the process: the SQL function
// POST_EVENT(name [, p1 .. p4]), which any statement (a trigger above all) may call, hands the
// event to every alerter of the same connection object that listens for the name; the alerter's
// event thread then passes it to the handler. Alerters of other connections, also to the same
// file, see nothing.
//
// Threads: POST_EVENT runs on the thread that runs the statement and only queues the event
// (PostEvent never waits for the event thread); the handler runs in the event thread, or in the
// main thread under the option Synchronize. The owner may change an alerter's names meanwhile, so
// POST_EVENT reads the names the alerter registered, a copy under the alerter's own lock.
#pragma once

#include <mutex>
#include <vector>

#include "uQXPhysManager_EventAlerter.h"
#include "uQXPhysSQLite.h"

namespace Quonix {

// POST_EVENT with AArgs arguments (1 to 5); its value is null.
class TQXPhysSQLitePostEventFunc : public TSQLiteFunction {
  QX_CLASS_META(TQXPhysSQLitePostEventFunc, TSQLiteFunction, TSQLiteExtensionClassOf)
 public:
  TQXPhysSQLitePostEventFunc(TSQLiteLib* ALib, int AArgs);
  // One object for each argument count from 1 to 5: a call with any other count fails in the
  // engine.
  static void Register(TSQLiteLib* ALib, TSQLiteExtensionClass AClass);
  // Hands the event to the listening alerters of the database's connection, in list order. The
  // arguments after the name become an array of 8-bit strings (indexes 0 ..); with the name alone
  // the parameters are unassigned.
  void DoCalculate(TSQLiteFunctionData* AData) override;
};

// One event on its way to an alerter's handler.
class TQXPhysSQLiteEventMessage : public TQXPhysEventMessage {
  QX_CLASS(TQXPhysSQLiteEventMessage, TQXPhysEventMessage)
 public:
  TQXPhysSQLiteEventMessage(const String& AName, const Variant& AParams) : FName(AName), FParams(AParams) {}

  String FName;
  Variant FParams;
};

// The alerter of the kind "Events". Registering, the names and the event thread are the base's.
class TQXPhysSQLiteEventAlerter : public TQXPhysEventAlerter {
  QX_CLASS(TQXPhysSQLiteEventAlerter, TQXPhysEventAlerter)
 public:
  using TQXPhysEventAlerter::TQXPhysEventAlerter;

  // Whether the alerter registered AName (any case); from any thread.
  bool ListensFor(const String& AName);

 protected:
  // Copies the names for ListensFor, and drops the copy.
  void InternalRegister() override;
  void InternalUnregister() override;
  // The handler's HandleEvent with the name and the parameters, when a handler is set.
  void InternalHandle(TQXPhysEventMessage* AMsg) override;
  // Runs SELECT POST_EVENT('event'[, 'argument']) on the connection, the texts as SQL literals.
  void InternalSignal(const String& AEvent, const Variant& AArgument) override;

 private:
  std::mutex FRegisteredLock;
  std::vector<String> FRegistered;  // under FRegisteredLock
};

// Registers POST_EVENT with the extension manager, so that every database of the driver has it;
// the finalization takes it back.
void QXPhysSQLiteEventInitialize();
void QXPhysSQLiteEventFinalize();

}  // namespace Quonix
