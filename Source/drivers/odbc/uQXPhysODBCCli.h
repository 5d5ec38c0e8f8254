// The ODBC driver manager's and installer library's declarations as the wrapper uses them. Types,
// records and constants come from the Debian unixODBC headers; the two libraries are never
// linked: the wrapper loads them by name at run time (TODBCLib) and binds the entry points typed
// after these prototypes.
//
// The length macros SQL_LEN_DATA_AT_EXEC(n) and SQL_LEN_BINARY_ATTR(n) (both -100 - n) are the
// header's own. Numbers a driver defines beyond the ODBC API (SQL Server's time types) are ours,
// at the end.
#pragma once

#include <sql.h>
#include <sqlext.h>
#include <sqltypes.h>
#include <sqlucode.h>
// After the ODBC headers: the installer's header takes its types from them.
#include <odbcinst.h>

#include <cstdint>

namespace Quonix {

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the wide entry points take UTF-16 text");

// The driver manager and the installer library, as the Debian packages install them.
inline constexpr const char16_t* C_ODBC = u"libodbc.so.2";
inline constexpr const char16_t* C_ODBCCP = u"libodbcinst.so.2";

// The records of the ODBC API under the wrapper's names.
using TSQLNumericRec = SQL_NUMERIC_STRUCT;
using TSQLDateStruct = SQL_DATE_STRUCT;
using TSQLTimeStruct = SQL_TIME_STRUCT;
using TODBCTimeStamp = SQL_TIMESTAMP_STRUCT;
using TSQLInterval = SQL_INTERVAL_STRUCT;
using TSQLYearMonth = SQL_YEAR_MONTH_STRUCT;
using TSQLDaySecond = SQL_DAY_SECOND_STRUCT;
using TSQLGUID = SQLGUID;

// SQL Server's own types: time with fractions of seconds, and a time stamp with its offset from
// UTC. Their type numbers, and the layouts as SQL Server's drivers fill them.
inline constexpr SQLSMALLINT SQL_SS_VARIANT = -150;
inline constexpr SQLSMALLINT SQL_SS_UDT = -151;
inline constexpr SQLSMALLINT SQL_SS_XML = -152;
inline constexpr SQLSMALLINT SQL_SS_TABLE = -153;
inline constexpr SQLSMALLINT SQL_SS_TIME2 = -154;
inline constexpr SQLSMALLINT SQL_SS_TIMESTAMPOFFSET = -155;

struct TSQLSSTime2Struct {
  SQLUSMALLINT hour;
  SQLUSMALLINT minute;
  SQLUSMALLINT second;
  SQLUINTEGER fraction;  // nanoseconds
};

struct TSQLSSTimeStampOffset {
  SQLSMALLINT year;
  SQLUSMALLINT month;
  SQLUSMALLINT day;
  SQLUSMALLINT hour;
  SQLUSMALLINT minute;
  SQLUSMALLINT second;
  SQLUINTEGER fraction;  // nanoseconds
  SQLSMALLINT timezone_hour;
  SQLSMALLINT timezone_minute;
};

}  // namespace Quonix
