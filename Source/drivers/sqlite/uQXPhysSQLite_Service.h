// The SQLite driver's service components. Part of unit uQXPhysSQLite.
//
// Maintenance components run through the driver service's Execute, against files rather than
// connections: TQXSQLiteBackup (online copy), TQXSQLiteValidate (integrity check, VACUUM,
// ANALYZE), TQXSQLiteSecurity (set, remove, change a password; tell the encryption). Extension
// components put a user function, a collation or an R-tree geometry into every connection of the
// driver opened while they are active: TQXSQLiteFunction, TQXSQLiteCollation, TQXSQLiteRTree.
//
// Everything runs on the caller's thread; a backup sleeps there between attempts on a busy
// source.
#pragma once

#include "uQXPhysSQLite.h"

namespace Quonix {

// The base of the SQLite services: the link is the SQLite driver's.
class TQXSQLiteService : public TQXPhysDriverService {
  QX_COMPONENT_CLASS(TQXSQLiteService, TQXPhysDriverService)
  QX_PUBLISHED()
 public:
  using TQXPhysDriverService::TQXPhysDriverService;

  TQXPhysSQLiteDriverLink* GetDriverLink() const;
  void SetDriverLink(TQXPhysSQLiteDriverLink* AValue) { TQXPhysDriverService::SetDriverLink(AValue); }

 protected:
  // The driver's library; the driver must be loaded.
  TSQLiteLib* GetLib();
};

// ---------------------------------------------------------------------------------------------
// Maintenance

// An online copy of Catalog of Database (or of DatabaseObj) into DestCatalog of DestDatabase (or
// of DestDatabaseObj), PagesPerStep pages at a time with OnProgress between the steps.
class TQXSQLiteBackup : public TQXSQLiteService {
  QX_COMPONENT_CLASS(TQXSQLiteBackup, TQXSQLiteService)
  QX_PUBLISHED()
 public:
  using TQXSQLiteService::TQXSQLiteService;

  // Opens what is given by name (the source read-only, keyed with Password; the destination in
  // DestMode, keyed with DestPassword), copies, and frees what it opened, also on failure. A
  // busy source is retried for BusyTimeout ms under WaitForLocks; without it the first busy
  // answer fails.
  void Backup() { Execute(); }

  // The running backup's counters; 0 outside Backup.
  int GetRemaining();
  int GetPageCount();
  // Open databases to use instead of opening Database and DestDatabase; not owned.
  TSQLiteDatabase* GetDatabaseObj() const { return FDatabaseObj; }
  void SetDatabaseObj(TSQLiteDatabase* AValue) { FDatabaseObj = AValue; }
  TSQLiteDatabase* GetDestDatabaseObj() const { return FDestDatabaseObj; }
  void SetDestDatabaseObj(TSQLiteDatabase* AValue) { FDestDatabaseObj = AValue; }

  int GetPagesPerStep() const { return FPagesPerStep; }
  void SetPagesPerStep(int AValue) { FPagesPerStep = AValue; }
  bool GetWaitForLocks() const { return FWaitForLocks; }
  void SetWaitForLocks(bool AValue) { FWaitForLocks = AValue; }
  int GetBusyTimeout() const { return FBusyTimeout; }
  void SetBusyTimeout(int AValue) { FBusyTimeout = AValue; }
  const String& GetDatabase() const { return FDatabase; }
  void SetDatabase(const String& AValue) { FDatabase = AValue; }
  const String& GetCatalog() const { return FCatalog; }
  void SetCatalog(const String& AValue) { FCatalog = AValue; }
  const String& GetPassword() const { return FPassword; }
  void SetPassword(const String& AValue) { FPassword = AValue; }
  const String& GetDestDatabase() const { return FDestDatabase; }
  void SetDestDatabase(const String& AValue) { FDestDatabase = AValue; }
  const String& GetDestCatalog() const { return FDestCatalog; }
  void SetDestCatalog(const String& AValue) { FDestCatalog = AValue; }
  TSQLiteDatabaseMode GetDestMode() const { return FDestMode; }
  void SetDestMode(TSQLiteDatabaseMode AValue) { FDestMode = AValue; }
  const String& GetDestPassword() const { return FDestPassword; }
  void SetDestPassword(const String& AValue) { FDestPassword = AValue; }
  const TQXPhysServiceProgressEvent& GetOnProgress() const { return FOnProgress; }
  void SetOnProgress(TQXPhysServiceProgressEvent AValue) { FOnProgress = std::move(AValue); }

 protected:
  void InternalExecute() override;

 private:
  int FPagesPerStep = -1;
  bool FWaitForLocks = true;
  int FBusyTimeout = 10000;
  String FDatabase;
  String FCatalog = u"MAIN";
  String FPassword;
  String FDestDatabase;
  String FDestCatalog = u"MAIN";
  TSQLiteDatabaseMode FDestMode = TSQLiteDatabaseMode::smCreate;
  String FDestPassword;
  TQXPhysServiceProgressEvent FOnProgress;
  TSQLiteDatabase* FDatabaseObj = nullptr;
  TSQLiteDatabase* FDestDatabaseObj = nullptr;
  TSQLiteBackup* FBackup = nullptr;  // while Backup runs
};

QX_ENUM(TQXSQLiteValidateAction, saCheckOnly, saSweep, saAnalyze)
QX_ENUM(TQXSQLiteValidateOption, voCheckIndexes)
using TQXSQLiteValidateOptions = TQXSet<TQXSQLiteValidateOption>;

// The integrity check, VACUUM and ANALYZE of one database file, on a connection of its own.
class TQXSQLiteValidate : public TQXSQLiteService {
  QX_COMPONENT_CLASS(TQXSQLiteValidate, TQXSQLiteService)
  QX_PUBLISHED()
 public:
  using TQXSQLiteService::TQXSQLiteService;

  // "PRAGMA integrity_check", or "quick_check" without voCheckIndexes, limited to MaxErrors
  // problems when that is not negative. True when the database reports none; otherwise each
  // problem reaches OnProgress as one line.
  bool CheckOnly();
  void Sweep();
  // ANALYZE of ATable (all tables when empty); each dotted part of the name that is no plain
  // identifier is quoted. AIndex is kept and not used.
  void Analyze(const String& ATable = String(), const String& AIndex = String());

  const String& GetDatabase() const { return FDatabase; }
  void SetDatabase(const String& AValue) { FDatabase = AValue; }
  const String& GetPassword() const { return FPassword; }
  void SetPassword(const String& AValue) { FPassword = AValue; }
  int GetMaxErrors() const { return FMaxErrors; }
  void SetMaxErrors(int AValue) { FMaxErrors = AValue; }
  TQXSQLiteValidateOptions GetOptions() const { return FOptions; }
  void SetOptions(TQXSQLiteValidateOptions AValue) { FOptions = AValue; }
  const TQXPhysServiceProgressEvent& GetOnProgress() const { return FOnProgress; }
  void SetOnProgress(TQXPhysServiceProgressEvent AValue) { FOnProgress = std::move(AValue); }

 protected:
  void InternalExecute() override;

 private:
  String FDatabase;
  String FPassword;
  int FMaxErrors = -1;
  TQXSQLiteValidateOptions FOptions{TQXSQLiteValidateOption::voCheckIndexes};
  TQXPhysServiceProgressEvent FOnProgress;
  TQXSQLiteValidateAction FAction = TQXSQLiteValidateAction::saCheckOnly;
  String FTable;
  String FIndex;
  bool FStatus = true;
};

QX_ENUM(TQXSQLiteSecurityAction, saSetPassword, saRemovePassword, saChangePassword, saCheckEncryption)
QX_ENUM(TQXSQLiteSecurityOption, soSetLargeCache)
using TQXSQLiteSecurityOptions = TQXSet<TQXSQLiteSecurityOption>;

// The password of one database file, on a connection of its own.
class TQXSQLiteSecurity : public TQXSQLiteService {
  QX_COMPONENT_CLASS(TQXSQLiteSecurity, TQXSQLiteService)
  QX_PUBLISHED()
 public:
  using TQXSQLiteService::TQXSQLiteService;

  // Enciphers a plain database with Password.
  void SetPassword();
  // Deciphers the database that Password opens.
  void RemovePassword();
  // Enciphers the database that Password opens with ToPassword instead.
  void ChangePassword();
  // The cipher mode name when Password opens the database; "<unencrypted>" for a plain one,
  // "<encrypted>" when Password does not open it; empty when it cannot be told.
  String CheckEncryption();

  const String& GetDatabase() const { return FDatabase; }
  void SetDatabase(const String& AValue) { FDatabase = AValue; }
  const String& GetPassword() const { return FPassword; }
  void SetPassword(const String& AValue) { FPassword = AValue; }
  const String& GetToPassword() const { return FToPassword; }
  void SetToPassword(const String& AValue) { FToPassword = AValue; }
  TQXSQLiteSecurityOptions GetOptions() const { return FOptions; }
  void SetOptions(TQXSQLiteSecurityOptions AValue) { FOptions = AValue; }

 protected:
  void InternalExecute() override;
  // The connection definition of AAction: the password keys, and CacheSize for a large file
  // under soSetLargeCache.
  IPtr<IQXStanConnectionDef> MakeConnectionDef(TQXSQLiteSecurityAction AAction);

 private:
  void Run(TQXSQLiteSecurityAction AAction);

  String FDatabase;
  String FPassword;
  String FToPassword;
  TQXSQLiteSecurityOptions FOptions;
  TQXSQLiteSecurityAction FAction = TQXSQLiteSecurityAction::saCheckEncryption;
  String FEncryption;
};

// ---------------------------------------------------------------------------------------------
// Extensions

// The base of the extension components: while active, and once the driver is loaded, the
// component's extension object belongs to the driver's library, which installs it into every
// database it opens. Changing a setting deactivates the component first. When it is deactivated
// while databases that have the extension are open, the library keeps the object for them until
// it unloads, so they go on working; databases opened afterwards do not get it.
class TQXSQLiteExtensionService : public TQXSQLiteService {
  QX_COMPONENT_CLASS(TQXSQLiteExtensionService, TQXSQLiteService)
  QX_PUBLISHED()
 public:
  using TQXSQLiteService::TQXSQLiteService;
  ~TQXSQLiteExtensionService() override;

  void InternalInstall() override;
  void InternalUninstall() override;

 protected:
  // A new extension object of the library with the component's settings.
  virtual std::unique_ptr<TSQLiteExtension> CreateExtension(TSQLiteLib* ALib) = 0;
  // Before a setting changes: deactivates, except while the component is read from its form
  // file (the streamed Active applies once reading ends).
  void Changing();

 private:
  std::unique_ptr<TSQLiteExtension> FExtension;
};

// A user function: FunctionName with ArgumentsCount arguments (-1: any), scalar or aggregated.
class TQXSQLiteFunction : public TQXSQLiteExtensionService {
  QX_COMPONENT_CLASS(TQXSQLiteFunction, TQXSQLiteExtensionService)
  QX_PUBLISHED()
 public:
  using TQXSQLiteExtensionService::TQXSQLiteExtensionService;

  // Also needs a name and OnCalculate.
  bool GetActualActive() override;

  const String& GetFunctionName() const { return FFunctionName; }
  void SetFunctionName(const String& AValue);
  int GetArgumentsCount() const { return FArgumentsCount; }
  void SetArgumentsCount(int AValue);
  bool GetAggregated() const { return FAggregated; }
  void SetAggregated(bool AValue);
  const TSQLiteFunctionCalculateEvent& GetOnCalculate() const { return FOnCalculate; }
  void SetOnCalculate(TSQLiteFunctionCalculateEvent AValue);
  const TSQLiteFunctionFinalizeEvent& GetOnFinalize() const { return FOnFinalize; }
  void SetOnFinalize(TSQLiteFunctionFinalizeEvent AValue);

 protected:
  std::unique_ptr<TSQLiteExtension> CreateExtension(TSQLiteLib* ALib) override;

 private:
  String FFunctionName;
  int FArgumentsCount = 0;
  bool FAggregated = false;
  TSQLiteFunctionCalculateEvent FOnCalculate;
  TSQLiteFunctionFinalizeEvent FOnFinalize;
};

QX_ENUM(TQXSQLiteCollationKind, scCompareString, scCustomUTF8, scCustomUTF16)
QX_ENUM(TQXSQLiteCollationFlag, sfLingIngoreCase, sfLingIgnoreDiacritic, sfIgnoreCase, sfIgnoreKanatype,
        sfIgnoreNonSpace, sfIgnoreSymbols, sfIgnoreWidth, sfLingCasing, sfDigitAsNumbers, sfStringSort)
using TQXSQLiteCollationFlags = TQXSet<TQXSQLiteCollationFlag>;

// The locale comparison flags (CompareStringLocale) of AFlags.
uint32_t QXSQLiteCollationFlags(TQXSQLiteCollationFlags AFlags);

// A collation: the locale's comparison with Flags (scCompareString), or OnCompare over UTF-8 or
// UTF-16 texts; the component is OnCompare's sender.
class TQXSQLiteCollation : public TQXSQLiteExtensionService {
  QX_COMPONENT_CLASS(TQXSQLiteCollation, TQXSQLiteExtensionService)
  QX_PUBLISHED()
 public:
  using TQXSQLiteExtensionService::TQXSQLiteExtensionService;

  // Also needs a name, and OnCompare unless the kind is scCompareString.
  bool GetActualActive() override;

  const String& GetCollationName() const { return FCollationName; }
  void SetCollationName(const String& AValue);
  TQXSQLiteCollationKind GetCollationKind() const { return FCollationKind; }
  void SetCollationKind(TQXSQLiteCollationKind AValue);
  LCID GetLocale() const { return FLocale; }
  void SetLocale(LCID AValue);
  TQXSQLiteCollationFlags GetFlags() const { return FFlags; }
  void SetFlags(TQXSQLiteCollationFlags AValue);
  const TSQLiteCollationEvent& GetOnCompare() const { return FOnCompare; }
  void SetOnCompare(TSQLiteCollationEvent AValue);

 protected:
  std::unique_ptr<TSQLiteExtension> CreateExtension(TSQLiteLib* ALib) override;

 private:
  String FCollationName;
  TQXSQLiteCollationKind FCollationKind = TQXSQLiteCollationKind::scCompareString;
  LCID FLocale = LOCALE_USER_DEFAULT;
  TQXSQLiteCollationFlags FFlags;
  TSQLiteCollationEvent FOnCompare;
};

// An R-tree geometry function named RTreeName.
class TQXSQLiteRTree : public TQXSQLiteExtensionService {
  QX_COMPONENT_CLASS(TQXSQLiteRTree, TQXSQLiteExtensionService)
  QX_PUBLISHED()
 public:
  using TQXSQLiteExtensionService::TQXSQLiteExtensionService;

  // Also needs OnCalculate.
  bool GetActualActive() override;

  const String& GetRTreeName() const { return FRTreeName; }
  void SetRTreeName(const String& AValue);
  const TSQLiteRTreeCalculateEvent& GetOnCalculate() const { return FOnCalculate; }
  void SetOnCalculate(TSQLiteRTreeCalculateEvent AValue);
  const TSQLiteRTreeFinalizeEvent& GetOnFinalize() const { return FOnFinalize; }
  void SetOnFinalize(TSQLiteRTreeFinalizeEvent AValue);

 protected:
  std::unique_ptr<TSQLiteExtension> CreateExtension(TSQLiteLib* ALib) override;

 private:
  String FRTreeName;
  TSQLiteRTreeCalculateEvent FOnCalculate;
  TSQLiteRTreeFinalizeEvent FOnFinalize;
};

}  // namespace Quonix
