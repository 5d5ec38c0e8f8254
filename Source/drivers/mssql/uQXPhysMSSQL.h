// The SQL Server driver "MSSQL": SQL Server through the vendor's ODBC drivers, on the ODBC bridge.
// It picks the newest installed SQL Server ODBC driver, maps the SQL Server connection parameters
// to the driver's keywords (with multiple active result sets on by default for the Native
// Clients), reads the session's schema and collation, changes passwords at login and on
// request, keeps the SQL Server diagnostic fields of every message, and maps the server's
// native error numbers to error kinds.
//
//   TQXMSSQLError                 one message with the SQL Server fields (line, state, severity,
//                                 procedure, server)
//   EMSSQLNativeException         the native numbers as error kinds ("MSSQLNativeException")
//   TQXPhysMSSQLDriverLink        the driver link
//   TQXPhysMSSQLDriver            best driver, keyword map, the SQL Server parameters, MARS
//   TQXPhysMSSQLConnection        session set-up, metadata, password change, session analysis,
//                                 string sizes, the "QueryNotifies" alerter (uQXPhysMSSQL_Event.h)
#pragma once

#include "uQXPhysODBCBase.h"

namespace Quonix {

// An informational message's text without the bracketed source names the SQL Server drivers put
// in front of it: everything up to and including the third "]" removed. A text with fewer than
// three "]" is kept whole (its prefix is not the drivers' one).
String QXMSSQLServerMessage(const String& AMessage);

// One SQL Server message: the ODBC item with the server's line, message state, severity,
// procedure and server name.
class TQXMSSQLError : public TQXODBCNativeError {
  QX_CLASS_META(TQXMSSQLError, TQXODBCNativeError, TQXDBErrorClassOf)
 public:
  using TQXODBCNativeError::TQXODBCNativeError;

  // The ODBC item's fields, and the five SQL Server ones when ASource is a SQL Server item too.
  void Assign(const TQXDBError& ASource) override;
  // The ODBC item's keys, then "Line", "MessageState", "Severity", "ProcName", "ServerName".
  void LoadFromStorage(TQXStorage* AStorage) override;
  void SaveToStorage(TQXStorage* AStorage) const override;

  int GetLine() const { return FLine; }
  int GetMessageState() const { return FMessageState; }
  int GetSeverity() const { return FSeverity; }
  const String& GetProcName() const { return FProcName; }
  const String& GetServerName() const { return FServerName; }

 private:
  friend class EMSSQLNativeException;
  int FLine = 0;
  int FMessageState = 0;
  int FSeverity = 0;
  String FProcName;
  String FServerName;
};

// A SQL Server failure or the messages a connection collected. Each record's native number gives
// its kind (login, lock, key and object errors; informational messages are server output), the
// object names come from the message, and a statement's record gets its SQL Server fields.
class EMSSQLNativeException : public EODBCNativeException {
  QX_ODBCEXCEPTION_CLASS(EMSSQLNativeException, EODBCNativeException)
 public:
  using EODBCNativeException::EODBCNativeException;
  TQXDBErrorClass GetErrorClass() const override { return TQXMSSQLError::StaticClass(); }
  TQXMSSQLError* GetErrors(int AIndex) const { return static_cast<TQXMSSQLError*>(EQXDBEngineException::GetErrors(AIndex)); }

  TQXODBCNativeError* AppendError(TODBCHandle* AHandle, int ARecNum, const String& ASQLState, int ANativeError,
                                  const String& ADiagMessage, const String& AResultMessage,
                                  const String& ACommandText, const String& AObject, TQXCommandExceptionKind AKind,
                                  int ACmdOffset, int ARowIndex) override;
  using EODBCNativeException::AppendError;
  // The loader registered with the storage manager.
  static TObject* StorageLoad(TQXStorage* AStorage);
};

class TQXPhysMSSQLDriverLink : public TQXPhysODBCBaseDriverLink {
  QX_COMPONENT_CLASS(TQXPhysMSSQLDriverLink, TQXPhysODBCBaseDriverLink)
 public:
  // Out of line: a program that places the link keeps the driver library, whose start-up
  // registers the driver.
  explicit TQXPhysMSSQLDriverLink(TComponent* AOwner = nullptr);
  String GetBaseDriverID() override { return u"MSSQL"; }
};

class TQXPhysMSSQLDriver : public TQXPhysODBCDriverBase {
  QX_PHYS_DRIVER_CLASS(TQXPhysMSSQLDriver, TQXPhysODBCDriverBase)
 public:
  using TQXPhysODBCDriverBase::TQXPhysODBCDriverBase;
  static String GetBaseDriverID() { return u"MSSQL"; }

  // The bridge's rows ("Database" at login position 4), then "Server" (3), "Network",
  // "Address", "OSAuthent" (2), "MARS", "Workstation", "Language", "Encrypt", "VariantFormat",
  // "ExtendedMetadata", "ApplicationName", the four Meta names and "MetaCaseIns".
  int GetConnParamCount(TStrings* AKeys) override;
  void GetConnParams(TStrings* AKeys, int AIndex, String& AName, String& AType, String& ADefVal, String& ACaption,
                     int& ALoginIndex) override;
  // The bridge's string; a Native Client driver reached without a data source gets
  // ";MARS_Connection=yes" unless the string sets MARS_Connection already.
  String BuildODBCConnectString(IQXStanConnectionDef* AConnectionDef) override;

 protected:
  // Without a configured ODBCDriver the newest installed Native Client, else the plain driver.
  void InternalLoad() override;
  TQXPhysConnection* InternalCreateConnection(TQXPhysConnectionHost* AConnHost) override;
  // The bridge's map, then "Server", "Database", "Language", "Address", "Workstation=WSID",
  // "Network", "OSAuthent=Trusted_Connection", "MARS=MARS_Connection", "Encrypt",
  // "ApplicationName=APP".
  void GetODBCConnectStringKeywords(TStrings* AKeywords) override;
};

class TQXPhysMSSQLConnection : public TQXPhysODBCConnectionBase {
  QX_CLASS(TQXPhysMSSQLConnection, TQXPhysODBCConnectionBase)
  // Runs its scripts directly on its connections.
  friend class TQXPhysMSSQLEventAlerter;

 public:
  using TQXPhysODBCConnectionBase::TQXPhysODBCConnectionBase;

  // CHAR and BINARY: 8000 characters and bytes; WCHAR: 4000 characters in 8000 bytes. Other C
  // types: 303.
  void GetStrsMaxSizes(SQLSMALLINT AStrDataType, bool AFixedLen, SQLLEN& ACharSize, SQLLEN& AByteSize) override;
  EODBCNativeExceptionClass GetExceptionClass() override { return EMSSQLNativeException::StaticClass(); }
  // A NewPassword of the definition: the old password goes to the driver (attribute 1226) and
  // the new one into the connection string; then the bridge's set-up; then the sql_variant
  // format ("VariantFormat" "Binary": read as bytes).
  void SetupConnection() override;

 protected:
  // A NewPassword is taken into the definition's Password only when the connect succeeds; a
  // refused connect leaves Password and NewPassword as they were, so the login can be retried.
  void InternalConnect() override;
  // The bridge's names, then the session's schema (when no MetaCurSchema names one) and the
  // collation's case rule read from the server; "ExtendedMetadata" turns browse mode on.
  void InternalSetMeta() override;
  // A TQXPhysMSSQLEventAlerter for "QueryNotifies" (any case) on a 9.0 or later server through
  // the Native Client; no alerter otherwise.
  IPtr<IQXPhysEventAlerter> InternalCreateEvent(const String& AEventKind) override;
  TQXPhysConnectionMetadata* InternalCreateMetadata() override;
  IPtr<IQXPhysCommandGenerator> InternalCreateCommandGenerator(IQXPhysCommand* ACommand) override;
  // Connects a separate session as AUserName with ANewPassword and the old password set, which
  // changes it on the server; 303 before a 9.0 server or through a driver other than the Native
  // Client.
  void InternalChangePassword(const String& AUserName, const String& AOldPassword,
                              const String& ANewPassword) override;
  // The base's analysis, and a warning for a 2008 or later Native Client on a SQL Server 2000.
  void InternalAnalyzeSession(TStrings* AMessages) override;

 private:
  bool FCatalogCaseSensitive = false;
  bool FExtendedMetadata = false;
  // The definition's Password and NewPassword while a connect changes the password.
  bool FChangingPassword = false;
  String FOldPassword;
  String FNewPassword;

  // Query notifications and password change need a 9.0 server and the Native Client.
  bool HasNotifications();
  // Else 303.
  void CheckPasswordChange();
  // Runs AChange on the definition with its change notifications off.
  void ChangeQuietly(const std::function<void(IQXStanConnectionDef*)>& AChange);
};

}  // namespace Quonix
