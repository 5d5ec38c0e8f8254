// The Access driver "MSAcc": Access database files (.mdb, .accdb) through the Access ODBC
// drivers, on the ODBC bridge, and the service that creates, drops, compacts and repairs them.
//
//   EMSAccessNativeException   the Access native numbers as error kinds ("MSAccessNativeException")
//   TQXPhysMSAccessDriverLink  the driver link
//   TQXPhysMSAccessDriver      best Access driver, keyword map, the Access parameters
//   TQXPhysMSAccessConnection  string sizes, ANSI or Unicode string columns
//   IQXMSAccessCompactor       the database engine's compaction, as the service calls it
//   TQXMSAccessService         CreateDB, Drop, Compact, Repair
//
// Files: uQXPhysMSAcc.cpp (exception, link, driver, connection), uQXPhysMSAcc_Service.cpp
// (compactor and service).
//
// Compaction runs in the database engine's automation object, which exists only where the
// engine is installed. This platform has none: the compactor made by default fails as a missing
// engine object (348); an application or a test gives the service a compactor of its own.
#pragma once

#include <functional>
#include <memory>

#include "uQXPhysODBCBase.h"

namespace Quonix {

// The object an Access message names: the text between its first two single quotes; false when
// it has fewer than two.
bool QXMSAccessObjectName(const String& AMessage, String& AObject);

// An Access failure: the native numbers -1905, -1613, -1605, -1305 (with the object the message
// names) and -1102 give their error kinds; others keep the kind the caller gave. Also the class of
// the service's compaction failures (codes 346 to 351).
class EMSAccessNativeException : public EODBCNativeException {
  QX_ODBCEXCEPTION_CLASS(EMSAccessNativeException, EODBCNativeException)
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

class TQXPhysMSAccessDriverLink : public TQXPhysODBCBaseDriverLink {
  QX_COMPONENT_CLASS(TQXPhysMSAccessDriverLink, TQXPhysODBCBaseDriverLink)
 public:
  // Out of line: a program that places the link keeps the driver library, whose start-up
  // registers the driver.
  explicit TQXPhysMSAccessDriverLink(TComponent* AOwner = nullptr);
  String GetBaseDriverID() override { return u"MSAcc"; }
};

class TQXPhysMSAccessDriver : public TQXPhysODBCDriverBase {
  QX_PHYS_DRIVER_CLASS(TQXPhysMSAccessDriver, TQXPhysODBCDriverBase)
 public:
  using TQXPhysODBCDriverBase::TQXPhysODBCDriverBase;
  static String GetBaseDriverID() { return u"MSAcc"; }

  // The bridge's rows ("Database" a file name of the Access filter at login position 2), then
  // "SystemDB", "ReadOnly", "StringFormat".
  int GetConnParamCount(TStrings* AKeys) override;
  void GetConnParams(TStrings* AKeys, int AIndex, String& AName, String& AType, String& ADefVal, String& ACaption,
                     int& ALoginIndex) override;

 protected:
  // ODBCAdvanced defaults to "ExtendedAnsiSQL=1"; without a configured ODBCDriver the first
  // installed Access driver of the known names is used.
  void InternalLoad() override;
  TQXPhysConnection* InternalCreateConnection(TQXPhysConnectionHost* AConnHost) override;
  // "=DRIVER", "User_Name=UID", "Password=PWD*", "DSN", "FIL", "Database=DBQ*", "SystemDB",
  // "ReadOnly", "=ExtendedAnsiSQL": the password and the file name go unbraced (the Access
  // drivers take them so), which refuses a value that cannot be written that way (256).
  void GetODBCConnectStringKeywords(TStrings* AKeywords) override;
};

class TQXPhysMSAccessConnection : public TQXPhysODBCConnectionBase {
  QX_CLASS(TQXPhysMSAccessConnection, TQXPhysODBCConnectionBase)
 public:
  using TQXPhysODBCConnectionBase::TQXPhysODBCConnectionBase;

  // Narrow text 255 characters and bytes, wide text 255 characters in 510 bytes, binary 510;
  // other types: 303.
  void GetStrsMaxSizes(SQLSMALLINT AStrDataType, bool AFixedLen, SQLLEN& ACharSize, SQLLEN& AByteSize) override;
  // The type of string columns from "StringFormat": Unicode wide, ANSI narrow, else their own.
  TQXDataType GetStrsType() override { return FStringFormat; }
  EODBCNativeExceptionClass GetExceptionClass() override { return EMSAccessNativeException::StaticClass(); }

 protected:
  void InternalConnect() override;
  TQXPhysConnectionMetadata* InternalCreateMetadata() override;
  IPtr<IQXPhysCommandGenerator> InternalCreateCommandGenerator(IQXPhysCommand* ACommand) override;

 private:
  TQXDataType FStringFormat = TQXDataType::dtUnknown;
};

// ---------------------------------------------------------------------------------------------
// Compaction and the database service

QX_ENUM(TQXMSAccessDBVersion, avDefault, avAccess2, avAccess95, avAccess97, avAccess2000, avAccess2003, avAccess2007)
QX_ENUM(TQXMSAccessAction, aaCompactDB, aaRepairDB, aaCreateDB, aaDropDB)

// A failure of the engine's automation object as the automation layer reports it: an exception
// the engine itself raised (FEngineException), or a failure of the automation call (a missing
// class among them). The service turns it into its coded errors.
class EQXMSAccessCompactorFailure : public Exception {
  QX_CLASS(EQXMSAccessCompactorFailure, Exception)
 public:
  EQXMSAccessCompactorFailure(bool AEngineException, const String& AMessage)
      : Exception(AMessage), FEngineException(AEngineException) {}
  bool GetEngineException() const { return FEngineException; }
  std::unique_ptr<Exception> Clone() const override { return std::make_unique<EQXMSAccessCompactorFailure>(*this); }
  [[noreturn]] void Raise() const override { throw *this; }

 private:
  bool FEngineException;
};

// The engine's compaction: copies the database the source connection string names into a new
// file the destination names, compacted and repaired, with the destination's password, locale
// and encryption. Raises EQXMSAccessCompactorFailure.
struct IQXMSAccessCompactor {
  virtual ~IQXMSAccessCompactor() = default;
  virtual void CompactDatabase(const String& ASource, const String& ADestination) = 0;
};
// Makes the engine's automation object; raises EQXMSAccessCompactorFailure when it is missing.
using TQXMSAccessCompactorFactory = std::function<std::unique_ptr<IQXMSAccessCompactor>()>;
// The platform's engine object: here none, a failure "Class not registered" of the automation
// call (348).
std::unique_ptr<IQXMSAccessCompactor> QXMSAccessPlatformCompactor();

// A value of an engine connection string: as it is when it can stand unquoted, else in double
// quotes with inner double quotes doubled (a ";", a quote or outer blanks would end it or change
// its meaning).
String QXMSAccessQuoteValue(const String& AValue);

// The CREATE_DB attribute of a new database: the keyword of the file format, the file name
// (quoted when it holds a blank), a sort-order word, ENCRYPT for the old engine. ADriver is the
// linked driver's ODBC driver on the way in, and the one to create with on the way out. Answers
// whether a compaction must follow to apply the locale (a "0x" sort order).
struct TQXMSAccessCreateRequest {
  String FDriver;
  String FAttribute;
  bool FApplyLocale = false;
  bool FNewEngine = false;
};
TQXMSAccessCreateRequest QXMSAccessCreateRequest(TQXMSAccessDBVersion AVersion, const String& ADriver,
                                                 const String& AFileName, const String& ASortOrder, bool AEncrypted);

// The database service. Passwords are published but never written to the object text, and the
// engine's connection strings (which hold them) are never logged.
class TQXMSAccessService : public TQXPhysODBCBaseService {
  QX_COMPONENT_CLASS(TQXMSAccessService, TQXPhysODBCBaseService)
  QX_PUBLISHED()
 public:
  explicit TQXMSAccessService(TComponent* AOwner = nullptr);

  void CreateDB() { Run(TQXMSAccessAction::aaCreateDB); }
  void Drop() { Run(TQXMSAccessAction::aaDropDB); }
  void Compact() { Run(TQXMSAccessAction::aaCompactDB); }
  void Repair() { Run(TQXMSAccessAction::aaRepairDB); }

  TQXPhysMSAccessDriverLink* GetDriverLink() const;
  void SetDriverLink(TQXPhysMSAccessDriverLink* AValue) { TQXPhysDriverService::SetDriverLink(AValue); }
  TQXMSAccessAction GetAction() const { return FAction; }
  const String& GetDatabase() const { return FDatabase; }
  void SetDatabase(const String& AValue) { FDatabase = AValue; }
  const String& GetDestDatabase() const { return FDestDatabase; }
  void SetDestDatabase(const String& AValue) { FDestDatabase = AValue; }
  const String& GetSortOrder() const { return FSortOrder; }
  void SetSortOrder(const String& AValue) { FSortOrder = AValue; }
  TQXMSAccessDBVersion GetDBVersion() const { return FDBVersion; }
  void SetDBVersion(TQXMSAccessDBVersion AValue) { FDBVersion = AValue; }
  bool GetEncrypted() const { return FEncrypted; }
  void SetEncrypted(bool AValue) { FEncrypted = AValue; }
  const String& GetPassword() const { return FPassword; }
  void SetPassword(const String& AValue) { FPassword = AValue; }
  bool GetResetPassword() const { return FResetPassword; }
  void SetResetPassword(bool AValue) { FResetPassword = AValue; }
  // What makes the engine object (QXMSAccessPlatformCompactor when unset).
  void SetCompactorFactory(TQXMSAccessCompactorFactory AValue) { FCompactorFactory = std::move(AValue); }

 protected:
  void InternalExecute() override;

 private:
  TQXMSAccessAction FAction = TQXMSAccessAction::aaCompactDB;
  String FDatabase;
  String FDestDatabase;
  TQXMSAccessDBVersion FDBVersion = TQXMSAccessDBVersion::avDefault;
  String FSortOrder;
  bool FEncrypted = false;
  String FPassword;
  bool FResetPassword = false;
  TQXMSAccessCompactorFactory FCompactorFactory;

  void Run(TQXMSAccessAction AAction);
  // The engine object, its failure raised as the service's error.
  std::unique_ptr<IQXMSAccessCompactor> CreateCompactor();
  void CreateDatabase(const String& ADriver);
  // Compacts Database into DestDatabase, or in place; AApplyLocale: SortOrder is a locale for
  // the new file. ACompactor: the engine object already made, else made here.
  void CompactDatabase(const String& ADriver, bool AApplyLocale, std::unique_ptr<IQXMSAccessCompactor> ACompactor);
  // An engine failure as EMSAccessNativeException with codes 347 to 351.
  [[noreturn]] void RaiseCompactorFailure(const EQXMSAccessCompactorFailure& AFailure);
};

}  // namespace Quonix
