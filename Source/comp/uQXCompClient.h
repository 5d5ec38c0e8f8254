// Unit uQXCompClient: the component manager and the connection component. Manager, connection
// and the components built on them refer to each other in cycles, so the unit keeps one header
// per class family behind this one:
//   uQXCompClient_Manager.h      the manager, the global routines     uQXCompClient_Manager.cpp
//   uQXCompClient_Connection.h   the connection component             uQXCompClient_Connection.cpp
//                                                                     (lifetime, parameters, state,
//                                                                     connecting, login, recovery)
//                                                                     uQXCompClient_Clients.cpp
//                                                                     (clients, transactions)
#pragma once

#include "uQXCompClient_Connection.h"
#include "uQXCompClient_Manager.h"
