// Unit uQXCompClient: the component manager, the connection, transaction, event alerter and
// command components. Manager, connection and the components built on them refer to each other
// in cycles, so the unit keeps one header per class family behind this one:
//   uQXCompClient_Manager.h      the manager, the global routines     uQXCompClient_Manager.cpp
//   uQXCompClient_Connection.h   the connection component             uQXCompClient_Connection.cpp
//                                                                     (lifetime, parameters, state,
//                                                                     connecting, login, recovery)
//                                                                     uQXCompClient_Clients.cpp
//                                                                     (clients, transactions)
//   uQXCompClient_Transaction.h  the transaction and event alerter   uQXCompClient_Transaction.cpp
//                                components
//   uQXCompClient_Command.h      the command components              uQXCompClient_Command.cpp
#pragma once

#include "uQXCompClient_Command.h"
#include "uQXCompClient_Connection.h"
#include "uQXCompClient_Manager.h"
#include "uQXCompClient_Transaction.h"
