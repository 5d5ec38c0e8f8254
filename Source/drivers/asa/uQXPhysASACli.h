// The SQL Anywhere database-tools interface as this driver uses it, and the message callback of
// the SQL Anywhere ODBC driver. The tools library is loaded at run time (TASAToolLib) and reached
// through five entry points only; its structures change with its interface version, so each
// version's layout is declared here on its own, and the "version" member always comes first: the
// library reads it before anything else to know the layout it was given.
//
// Nothing here depends on the rest of the library: the stand-in tools library of the tests is
// built on the same declarations.
#pragma once

#include <sqltypes.h>

#include <cstdint>

namespace Quonix {

// The ODBC driver's message callback (connection attribute 1904): the message's code, its length
// in characters and its UTF-16 text.
using TASAMessageCallback = void (*)(SQLINTEGER ACode, SQLINTEGER ALength, const SQLWCHAR* AText);

// A tools callback: a text of the library in 8 bits (UTF-8); the answer goes back to the library
// (for a confirmation, 1 lets it go on).
using TASAToolCallback = int32_t (*)(const char* AText);

// The interface versions whose layouts differ, as the library numbers them (DBToolsVersion).
inline constexpr uint16_t C_ASAToolsVersion5 = 5000;
inline constexpr uint16_t C_ASAToolsVersion6 = 6000;
inline constexpr uint16_t C_ASAToolsVersion10 = 10000;
inline constexpr uint16_t C_ASAToolsVersion11 = 11000;
inline constexpr uint16_t C_ASAToolsVersion12 = 12000;

// The information record of DBToolsInit and DBToolsFini.
struct a_dbtools_info {
  TASAToolCallback errorrtn;
};

// One name of a list of names (the tables to validate); the last has no next.
struct a_name {
  a_name* next;
  const char* name;
};

// The checkpoint-log values of a backup, in this order.
inline constexpr uint8_t C_ASABackupChkptCopy = 0;
inline constexpr uint8_t C_ASABackupChkptNoCopy = 1;
inline constexpr uint8_t C_ASABackupChkptRecover = 2;
inline constexpr uint8_t C_ASABackupChkptAuto = 3;
inline constexpr uint8_t C_ASABackupChkptDefault = 4;

// The backup flags. Versions 12 and later: one word, bits 0 to 6 and 8. Before: the first flag
// byte (bits 0, 1 and 3 to 7) and, from version 10 on, a second byte.
inline constexpr uint32_t C_ASABackupDatabase = 0x0001;
inline constexpr uint32_t C_ASABackupLogfile = 0x0002;
inline constexpr uint32_t C_ASABackupNoConfirm12 = 0x0004;
inline constexpr uint32_t C_ASABackupQuiet12 = 0x0008;
inline constexpr uint32_t C_ASABackupRenameLog12 = 0x0010;
inline constexpr uint32_t C_ASABackupTruncateLog12 = 0x0020;
inline constexpr uint32_t C_ASABackupRenameLocalLog12 = 0x0040;
inline constexpr uint32_t C_ASABackupProgressMessages12 = 0x0100;
inline constexpr uint8_t C_ASABackupNoConfirm = 0x08;
inline constexpr uint8_t C_ASABackupQuiet = 0x10;
inline constexpr uint8_t C_ASABackupRenameLog = 0x20;
inline constexpr uint8_t C_ASABackupTruncateLog = 0x40;
inline constexpr uint8_t C_ASABackupRenameLocalLog = 0x80;
// The second flag byte of versions 10 and 11.
inline constexpr uint8_t C_ASABackupServerBackup = 0x01;

// A backup, version 12 and later.
struct a_backup_db_12 {
  uint16_t version;
  TASAToolCallback errorrtn;
  TASAToolCallback msgrtn;
  TASAToolCallback confirmrtn;
  TASAToolCallback statusrtn;
  const char* output_dir;
  const char* connectparms;
  const char* hotlog_filename;
  uint32_t page_blocksize;
  uint8_t chkpt_log_type;
  uint32_t flags;
};

// A backup, versions 10 and 11.
struct a_backup_db_10 {
  uint16_t version;
  const char* output_dir;
  const char* connectparms;
  TASAToolCallback errorrtn;
  TASAToolCallback msgrtn;
  TASAToolCallback confirmrtn;
  TASAToolCallback statusrtn;
  uint8_t flags1;
  uint8_t flags2;
  const char* hotlog_filename;
  uint8_t chkpt_log_type;
  uint32_t page_blocksize;
};

// A backup before version 10.
struct a_backup_db_9 {
  uint16_t version;
  const char* output_dir;
  const char* connectparms;
  const char* startline;
  TASAToolCallback errorrtn;
  TASAToolCallback msgrtn;
  TASAToolCallback confirmrtn;
  TASAToolCallback statusrtn;
  uint8_t flags1;
  const char* hotlog_filename;
};

// The validation flags (one byte) and types, in this order.
inline constexpr uint8_t C_ASAValidateQuiet = 0x01;
inline constexpr uint8_t C_ASAValidateIndex = 0x02;
inline constexpr uint8_t C_ASAValidateNormal = 0;
inline constexpr uint8_t C_ASAValidateComplete = 7;

// A validation, version 12 and later.
struct a_validate_db_12 {
  uint16_t version;
  const char* connectparms;
  a_name* tables;
  TASAToolCallback errorrtn;
  TASAToolCallback msgrtn;
  TASAToolCallback statusrtn;
  uint8_t flags;
  uint32_t type;
};

// A validation, version 11.
struct a_validate_db_11 {
  uint16_t version;
  const char* connectparms;
  a_name* tables;
  TASAToolCallback errorrtn;
  TASAToolCallback msgrtn;
  TASAToolCallback statusrtn;
  uint8_t flags;
  uint8_t type;
};

// A validation, version 10.
struct a_validate_db_10 {
  uint16_t version;
  const char* connectparms;
  a_name* tables;
  TASAToolCallback errorrtn;
  TASAToolCallback msgrtn;
  TASAToolCallback statusrtn;
  uint8_t type;
  uint8_t flags;
};

// A validation, versions 6 to 9.
struct a_validate_db_6 {
  uint16_t version;
  const char* connectparms;
  const char* startline;
  a_name* tables;
  TASAToolCallback errorrtn;
  TASAToolCallback msgrtn;
  TASAToolCallback statusrtn;
  uint8_t flags;
  uint8_t type;
};

// A validation before version 6: no type.
struct a_validate_db_5 {
  uint16_t version;
  const char* connectparms;
  const char* startline;
  a_name* tables;
  TASAToolCallback errorrtn;
  TASAToolCallback msgrtn;
  TASAToolCallback statusrtn;
  uint8_t flags;
};

// The entry points. DBBackup and DBValidate take the structure of the version they were given.
using TDBToolsInit = int16_t (*)(a_dbtools_info* AInfo);
using TDBToolsFini = int16_t (*)(a_dbtools_info* AInfo);
using TDBToolsVersion = int (*)();
using TDBBackup = int16_t (*)(const void* ABackup);
using TDBValidate = int16_t (*)(const void* AValidate);

}  // namespace Quonix
