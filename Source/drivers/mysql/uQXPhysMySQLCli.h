// The MySQL client library's declarations as the driver uses them. Types, records and constants
// come from the Debian client header (MariaDB Connector/C); the library's functions are never
// linked: the wrapper binds them by name at run time (TMySQLLib), typed after these prototypes.
//
// The records the wrapper reads are the header's own: MY_CHARSET_INFO, the MYSQL_BIND and
// MYSQL_TIME records of binary result rows, and the opaque MYSQL, MYSQL_RES and MYSQL_STMT
// handles, whose values are read only through the library's calls (never at fixed positions,
// which differ between clients and between 32- and 64-bit builds).
#pragma once

#include <mysql.h>  // types, constants and prototypes only: the entries come from the library

namespace Quonix {

// The connect call of clients before 4.0, which today's header no longer declares.
using TPrcmysql_connect = MYSQL* (*)(MYSQL* mysql, const char* host, const char* user, const char* passwd);

}  // namespace Quonix
