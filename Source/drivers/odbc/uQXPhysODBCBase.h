// The ODBC bridge: the classes every driver built on ODBC derives from.
#pragma once

// ---- Type mapping (uQXPhysODBCBase_Mapping.h, .cpp) -----------------------------------------
#include "uQXPhysODBCBase_Mapping.h"
// ---- end of type mapping --------------------------------------------------------------------
