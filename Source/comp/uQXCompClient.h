// Unit uQXCompClient: the component manager, the connection, transaction, event alerter and
// command components, the table and schema adapters, the adapted dataset, the memory table,
// the update objects and the local-SQL component's base. Manager, connection and the components built on them refer to each other
// in cycles, so the unit keeps one header per class family behind this one:
//   uQXCompClient_Manager.h      the manager, the global routines     uQXCompClient_Manager.cpp
//   uQXCompClient_Connection.h   the connection component             uQXCompClient_Connection.cpp
//                                                                     (lifetime, parameters, state,
//                                                                     connecting, login, recovery)
//                                                                     uQXCompClient_Clients.cpp
//                                                                     (clients, transactions)
//                                                                     uQXCompClient_Services.cpp
//                                                                     (direct SQL, name lists,
//                                                                     information report)
//   uQXCompClient_Transaction.h  the transaction and event alerter   uQXCompClient_Transaction.cpp
//                                components
//   uQXCompClient_Command.h      the command components              uQXCompClient_Command.cpp
//   uQXCompClient_Adapter.h      the table and schema adapter        uQXCompClient_Adapter.cpp
//                                components
//   uQXCompClient_AdaptedDataSet.h the adapted dataset               uQXCompClient_AdaptedDataSet.cpp
//   uQXCompClient_Query.h        the RDBMS dataset, query, stored   uQXCompClient_Query.cpp
//                                procedure and meta-info query      (RDBMS dataset, query)
//                                                                     uQXCompClient_StoredProc.cpp
//                                                                     (stored procedure, meta-info
//                                                                     query)
//   uQXCompClient_MemTable.h     the memory table                    uQXCompClient_MemTable.cpp
//   uQXCompClient_UpdateObject.h the update objects                  uQXCompClient_UpdateObject.cpp
//   uQXCompClient_LocalSQL.h     the local-SQL component's base and  uQXCompClient_LocalSQL.cpp
//                                its dataset list
#pragma once

#include "uQXCompClient_AdaptedDataSet.h"
#include "uQXCompClient_Adapter.h"
#include "uQXCompClient_Command.h"
#include "uQXCompClient_Connection.h"
#include "uQXCompClient_LocalSQL.h"
#include "uQXCompClient_Manager.h"
#include "uQXCompClient_MemTable.h"
#include "uQXCompClient_Query.h"
#include "uQXCompClient_Transaction.h"
#include "uQXCompClient_UpdateObject.h"

namespace Quonix {

// Fires the Before/After event of a physical transaction operation on a connection or a
// transaction component (both carry the same six events).
template <class TComponent>
void QXFireTxOperationEvent(TComponent& AComponent, TQXPhysTransactionState AOperation, bool ABefore) {
  const TNotifyEvent* event = nullptr;
  switch (AOperation) {
    case TQXPhysTransactionState::tsActive:
      event = ABefore ? &AComponent.BeforeStartTransaction : &AComponent.AfterStartTransaction;
      break;
    case TQXPhysTransactionState::tsCommiting:
      event = ABefore ? &AComponent.BeforeCommit : &AComponent.AfterCommit;
      break;
    case TQXPhysTransactionState::tsRollingback:
      event = ABefore ? &AComponent.BeforeRollback : &AComponent.AfterRollback;
      break;
    case TQXPhysTransactionState::tsInactive:
      break;
  }
  if (event && *event) (*event)(&AComponent);
}

}  // namespace Quonix
