// The DB2 driver "DB2": DB2 databases through an installed IBM ODBC/CLI driver, on the ODBC
// bridge. It picks the installed CLI driver, maps the DB2 connection parameters to CLI keywords,
// recognises DB2's native error codes, learns the server's decimal separator, applies the
// trusted-context and character-mapping options, and keeps the session's current schema.
//
//   EDB2NativeException     the DB2 native codes as error kinds ("DB2NativeException")
//   TQXPhysDB2DriverLink    the driver link
//   TQXPhysDB2Driver        best CLI driver, keyword map, the DB2 parameters
//   TQXPhysDB2Connection    string sizes, the decimal-separator probe, session attributes, the
//                           current schema read from the server
//   TQXPhysDB2Command       the bridge command, reading the current schema again after SET SCHEMA
#pragma once

#include "uQXPhysODBCBase.h"

namespace Quonix {

// The object a DB2 message names: the text between its first two double quotes; false when it
// has fewer than two.
bool QXDB2ObjectName(const String& AMessage, String& AObject);

// A DB2 failure: the native codes 100, -30082, -803, -530 and -204 give their error kinds (the
// last three with the object the message names) before the ODBC rules apply. A warning made only
// of -803 is raised (the wrapper's rule), so a duplicate key always fails as ekUKViolated.
class EDB2NativeException : public EODBCNativeException {
  QX_ODBCEXCEPTION_CLASS(EDB2NativeException, EODBCNativeException)
 public:
  using EODBCNativeException::EODBCNativeException;
  TQXODBCNativeError* AppendError(TODBCHandle* AHandle, int ARecNum, const String& ASQLState, int ANativeError,
                                  const String& ADiagMessage, const String& AResultMessage,
                                  const String& ACommandText, const String& AObject, TQXCommandExceptionKind AKind,
                                  int ACmdOffset, int ARowIndex) override;
  using EODBCNativeException::AppendError;
  // The loader registered with the storage manager.
  static TObject* StorageLoad(TQXStorage* AStorage);
};

class TQXPhysDB2DriverLink : public TQXPhysODBCBaseDriverLink {
  QX_COMPONENT_CLASS(TQXPhysDB2DriverLink, TQXPhysODBCBaseDriverLink)
 public:
  // Out of line: a program that places the link keeps the driver library, whose start-up
  // registers the driver.
  explicit TQXPhysDB2DriverLink(TComponent* AOwner = nullptr);
  String GetBaseDriverID() override { return u"DB2"; }
};

class TQXPhysDB2Driver : public TQXPhysODBCDriverBase {
  QX_PHYS_DRIVER_CLASS(TQXPhysDB2Driver, TQXPhysODBCDriverBase)
 public:
  using TQXPhysODBCDriverBase::TQXPhysODBCDriverBase;
  static String GetBaseDriverID() { return u"DB2"; }

  // The bridge's rows, then "Alias" (login position 2), "Server", "Port", "Protocol", "Trusted",
  // "StringFormat", "MetaDefSchema", "MetaCurSchema".
  int GetConnParamCount(TStrings* AKeys) override;
  void GetConnParams(TStrings* AKeys, int AIndex, String& AName, String& AType, String& ADefVal, String& ACaption,
                     int& ALoginIndex) override;

 protected:
  // ODBCAdvanced defaults to "IGNOREWARNINGS=1"; without a configured ODBCDriver the first
  // installed IBM data server, DB2 ODBC or DB2 driver for ODBC is used.
  void InternalLoad() override;
  TQXPhysConnection* InternalCreateConnection(TQXPhysConnectionHost* AConnHost) override;
  // The bridge's map, then "Alias=DBALIAS", "Database", "Server=HOSTNAME", "Port", "Protocol",
  // "=IGNOREWARNINGS".
  void GetODBCConnectStringKeywords(TStrings* AKeywords) override;
};

class TQXPhysDB2Connection : public TQXPhysODBCConnectionBase {
  QX_CLASS(TQXPhysDB2Connection, TQXPhysODBCConnectionBase)
 public:
  using TQXPhysODBCConnectionBase::TQXPhysODBCConnectionBase;

  // Narrow text and binary: 254 bytes for fixed-length types, else 32672; wide text the same
  // bytes and half as many characters. Other C types: 303.
  void GetStrsMaxSizes(SQLSMALLINT AStrDataType, bool AFixedLen, SQLLEN& ACharSize, SQLLEN& AByteSize) override;
  // "." both ways, then the column separator the server writes 12.34 with; a failing probe
  // keeps "." and raises nothing.
  void UpdateDecimalSep() override;
  EODBCNativeExceptionClass GetExceptionClass() override { return EDB2NativeException::StaticClass(); }
  // The bridge's setup, then the trusted context for "Trusted", wide character columns for
  // "StringFormat" "Unicode" (any case).
  void SetupConnection() override;

  // Reads the session's current schema from the server into the connection's cached current
  // schema (what GetCurrentSchema answers from then on, without asking again). Run after a
  // statement that changes the schema. The buffer holds the longest schema name the driver
  // reports; a failure, a cut value included, is raised.
  void RefreshCurrentSchema();

 protected:
  TQXPhysCommand* InternalCreateCommand() override;
  TQXPhysConnectionMetadata* InternalCreateMetadata() override;
  IPtr<IQXPhysCommandGenerator> InternalCreateCommandGenerator(IQXPhysCommand* ACommand) override;
};

// The bridge command; a statement that sets the schema refreshes the connection's current schema
// once it has run, so later unqualified names and the metadata resolve against the new one. A
// failed refresh fails the open or execute.
class TQXPhysDB2Command : public TQXPhysODBCCommand {
  QX_CLASS(TQXPhysDB2Command, TQXPhysODBCCommand)
 public:
  using TQXPhysODBCCommand::TQXPhysODBCCommand;

 protected:
  bool InternalOpen() override;
  void InternalExecute(int ATimes, int AOffset, int& ACount) override;

 private:
  void RefreshSchemaAfterSet();
};

}  // namespace Quonix
