// The stand-in's server packages through which sessions notify each other, shared by the sessions
// of one server: SYS.DBMS_ALERT (named alerts a session registers for; a SIGNAL reaches them when
// the signalling transaction commits and is dropped when it rolls back; several signals before a
// wait deliver the last message once) and SYS.DBMS_PIPE (a pack buffer per session, named pipes
// of typed messages, a receive buffer per session unpacked item by item). A table can be tied to
// an alert: a change to it signals the alert in the changing session's transaction, as a trigger
// calling SIGNAL would.
//
// Waits (WAITANY, WAITONE, RECEIVE_MESSAGE) let go of the stand-in's lock and end at the event,
// at their time-out (never later than the wait cap, qxoci_set_wait_cap), or when the caller's
// interruption (a break, the server gone) says so. Everything else runs under the stand-in's lock,
// held by the caller.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "oci_standin_plsql.h"

namespace qxoci {

// The stand-in's one lock (oci_standin.cpp).
std::recursive_mutex& StandinLock();

// A routine call as a session makes it.
struct TPackageCall {
  std::string Server;                              // the server's name, upper case
  const void* Session = nullptr;                   // the calling session
  const void* Service = nullptr;                   // the service context the call runs on
  sqlite3* Db = nullptr;                           // the session's connection
  std::unique_lock<std::recursive_mutex>* Lock = nullptr;  // held; let go while the call waits
  // 0 while a wait may go on, else the Oracle error that ends it ("ORA-01013: ...").
  std::function<std::string()> Interrupted;
};

// Whether the routine (parts upper case, joined by ".") is one of the packages served here.
bool IsServerPackage(const std::string& AName);
// Runs it; false with an Oracle error text.
bool CallServerPackage(TPackageCall& ACall, const std::string& AName, std::vector<TArgument>& AArgs, TValue* AResult,
                       std::string& AError);

// A session's life: begun on its server's connection (its change hook set), its transaction
// ended (the alerts it signalled delivered or dropped), ended (its registrations and buffers go).
void SessionBegan(const void* ASession, const std::string& AServer, sqlite3* ADb);
void TransactionEnded(const void* ASession, bool ACommitted);
void SessionEnded(const void* ASession, sqlite3* ADb);

// Waits look again: a break came, a server went.
void WakeWaiters();
// Whether a wait runs on the service context now.
bool WaitsOn(const void* AService);
// Everything forgotten (qxoci_reset).
void ForgetServerPackages();

}  // namespace qxoci
