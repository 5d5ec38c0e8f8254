// The Advantage driver's service components. Part of unit uQXPhysADS.
//
// Each run goes through the driver service's Execute on a connection and a blocking command of its
// own, made from Database, UserName and Password and let go when the run ends:
//   TQXADSBackup, TQXADSRestore   the server's online backup and restore procedures; Results holds
//                                 the report rows of the last run
//   TQXADSUtility                 encrypt, decrypt, pack, zap, re-index or recall a list of tables
//
// Passwords (Password, SourcePassword, DDPassword, TablePassword) are published but never written
// to the object text, and never shown where the procedures' parameters are.
#pragma once

#include <memory>

#include "RtlClasses.h"
#include "uQXDatSManager.h"
#include "uQXPhysADS.h"

namespace Quonix {

// The base of the services: the link is the Advantage driver's.
class TQXADSService : public TQXPhysDriverService {
  QX_COMPONENT_CLASS(TQXADSService, TQXPhysDriverService)
  QX_PUBLISHED()
 public:
  using TQXPhysDriverService::TQXPhysDriverService;

  TQXPhysADSDriverLink* GetDriverLink() const;
  void SetDriverLink(TQXPhysADSDriverLink* AValue) { TQXPhysDriverService::SetDriverLink(AValue); }
  const String& GetDatabase() const { return FDatabase; }
  void SetDatabase(const String& AValue) { FDatabase = AValue; }
  const String& GetUserName() const { return FUserName; }
  void SetUserName(const String& AValue) { FUserName = AValue; }
  const String& GetPassword() const { return FPassword; }
  void SetPassword(const String& AValue) { FPassword = AValue; }

 protected:
  // A connection of the link's driver to Database with the login (each value a key of its own, so
  // nothing a value holds adds keys), opened; and a blocking command on it. The service is the
  // error handler of both.
  void GetConnection(IPtr<IQXPhysConnection>& AConn, IPtr<IQXPhysCommand>& ACmd);

 private:
  String FPassword;
  String FUserName;
  String FDatabase;
};

// What backup and restore share: the table lists of the option text and the report rows.
class TQXADSBackupRestore : public TQXADSService {
  QX_COMPONENT_CLASS(TQXADSBackupRestore, TQXADSService)
  QX_PUBLISHED()
 public:
  explicit TQXADSBackupRestore(TComponent* AOwner = nullptr);
  ~TQXADSBackupRestore() override;

  // The properties take a copy of the list's lines.
  TStrings* GetInclude() const { return FInclude.get(); }
  void SetInclude(TStrings* AValue) { FInclude->Assign(AValue); }
  TStrings* GetExclude() const { return FExclude.get(); }
  void SetExclude(TStrings* AValue) { FExclude->Assign(AValue); }
  TStrings* GetTableTypeMap() const { return FTableTypeMap.get(); }
  void SetTableTypeMap(TStrings* AValue) { FTableTypeMap->Assign(AValue); }
  // The server's report of the last run; the component holds one reference.
  TQXDatSTable* GetResults() const { return FResults; }

  // Virtual operation introduced here, in slot order. The option text: "include", "exclude" and
  // "TABLETYPEMAP" with the lines that are not blank joined by ", " (a list of blank lines gives
  // the name alone), then the run's own options; joined by ";".
  virtual String GetOptions();

 protected:
  // Appends ";" (unless AText is empty), AName, and "=" AValue unless AValue is empty.
  static void AddOption(String& AText, const String& AName, const String& AValue = String());
  // A parameter of the procedure call: its value, and whether it is a secret (never shown).
  struct TArg {
    String Value;
    bool Secret = false;
  };
  // Runs the procedure call ASQL with AArgs as its parameters p1, p2, ... (texts; the last one, the
  // option text, a memo), and fetches its report into Results.
  void RunProcedure(const String& ASQL, const std::vector<TArg>& AArgs);

 private:
  std::unique_ptr<TStringList> FInclude;
  std::unique_ptr<TStringList> FExclude;
  std::unique_ptr<TStringList> FTableTypeMap;
  TQXDatSTable* FResults;
};

QX_ENUM(TQXADSBackupOption, boDontOverwrite, boMetaOnly, boPrepareDiff, boDiff)
using TQXADSBackupOptions = TQXSet<TQXADSBackupOption>;

// The server's online backup of Database into BackupPath.
class TQXADSBackup : public TQXADSBackupRestore {
  QX_COMPONENT_CLASS(TQXADSBackup, TQXADSBackupRestore)
  QX_PUBLISHED()
 public:
  using TQXADSBackupRestore::TQXADSBackupRestore;

  void Backup() { Execute(); }
  const String& GetBackupPath() const { return FBackupPath; }
  void SetBackupPath(const String& AValue) { FBackupPath = AValue; }
  TQXADSBackupOptions GetBackupOptions() const { return FOptions; }
  void SetBackupOptions(TQXADSBackupOptions AValue) { FOptions = AValue; }

  // The lists, then "DontOverwrite", "MetaOnly", "PrepareDiff", "Diff" as set.
  String GetOptions() override;

 protected:
  void InternalExecute() override;

 private:
  String FBackupPath;
  TQXADSBackupOptions FOptions;
};

QX_ENUM(TQXADSRestoreOption, roDontOverwrite, roMetaOnly)
using TQXADSRestoreOptions = TQXSet<TQXADSRestoreOption>;

// The server's restore of the backup at SourcePath into DestinationPath.
class TQXADSRestore : public TQXADSBackupRestore {
  QX_COMPONENT_CLASS(TQXADSRestore, TQXADSBackupRestore)
  QX_PUBLISHED()
 public:
  using TQXADSBackupRestore::TQXADSBackupRestore;

  void Restore() { Execute(); }
  const String& GetSourcePath() const { return FSourcePath; }
  void SetSourcePath(const String& AValue) { FSourcePath = AValue; }
  const String& GetSourcePassword() const { return FSourcePassword; }
  void SetSourcePassword(const String& AValue) { FSourcePassword = AValue; }
  const String& GetDestinationPath() const { return FDestinationPath; }
  void SetDestinationPath(const String& AValue) { FDestinationPath = AValue; }
  const String& GetDDPassword() const { return FDDPassword; }
  void SetDDPassword(const String& AValue) { FDDPassword = AValue; }
  TQXADSRestoreOptions GetRestoreOptions() const { return FOptions; }
  void SetRestoreOptions(TQXADSRestoreOptions AValue) { FOptions = AValue; }

  // The lists, then "DontOverwrite", "MetaOnly" as set, and last "DDPassword" with its value when
  // there is one.
  String GetOptions() override;

 protected:
  void InternalExecute() override;

 private:
  String FSourcePath;
  String FSourcePassword;
  String FDestinationPath;
  String FDDPassword;
  TQXADSRestoreOptions FOptions;
};

QX_ENUM(TQXADSUtilityMode, umEncrypt, umDecrypt, umPack, umZap, umReindex, umRecall)

// Table maintenance over Tables, or over every table of the database when Tables is empty: each
// table is opened exclusively by its dictionary name (a dictionary connection) or by the
// connection's folder and its name, the mode's operation runs on it, and OnProgress hears the name
// it was opened by. The first table that fails ends the run.
class TQXADSUtility : public TQXADSService {
  QX_COMPONENT_CLASS(TQXADSUtility, TQXADSService)
  QX_PUBLISHED()
 public:
  explicit TQXADSUtility(TComponent* AOwner = nullptr);

  void Encrypt() { Run(TQXADSUtilityMode::umEncrypt); }
  void Decrypt() { Run(TQXADSUtilityMode::umDecrypt); }
  void Pack() { Run(TQXADSUtilityMode::umPack); }
  void Zap() { Run(TQXADSUtilityMode::umZap); }
  void Reindex() { Run(TQXADSUtilityMode::umReindex); }
  void Recall() { Run(TQXADSUtilityMode::umRecall); }

  // The property takes a copy of the list's lines.
  TStrings* GetTables() const { return FTables.get(); }
  void SetTables(TStrings* AValue) { FTables->Assign(AValue); }
  TADSTableType GetTableType() const { return FTableType; }
  void SetTableType(TADSTableType AValue) { FTableType = AValue; }
  const String& GetTablePassword() const { return FTablePassword; }
  void SetTablePassword(const String& AValue) { FTablePassword = AValue; }
  const TQXPhysServiceProgressEvent& GetOnProgress() const { return FOnProgress; }
  void SetOnProgress(TQXPhysServiceProgressEvent AValue) { FOnProgress = std::move(AValue); }

 protected:
  void InternalExecute() override;

 private:
  void Run(TQXADSUtilityMode AMode) {
    FMode = AMode;
    Execute();
  }
  // The TABLE_NAME of every table, temporary and local table the connection's metadata lists.
  static void ListTables(IQXPhysConnection* AConn, TStrings* ATables);

  std::unique_ptr<TStringList> FTables;
  TQXADSUtilityMode FMode = TQXADSUtilityMode::umPack;
  TQXPhysServiceProgressEvent FOnProgress;
  TADSTableType FTableType = TADSTableType::ttDefault;
  String FTablePassword;
};

}  // namespace Quonix
