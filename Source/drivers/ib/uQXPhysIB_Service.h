// The InterBase/Firebird driver's service components. Part of unit uQXPhysIB.
//
// Each run goes through the driver service's Execute: an environment over the driver's client
// library, the wrapper object of the action (uQXPhysIBWrapper_Service.h) attached to the server's
// services manager, the action started, each output line to OnProgress, detached and freed also
// when the action fails.
//   TQXIBBackup, TQXIBNBackup, TQXIBRestore, TQXIBNRestore   backup and restore
//   TQXIBValidate   check, repair, sweep; Analyze recomputes index statistics on a connection
//   TQXIBTrace      trace sessions: Start runs the session in a thread the component owns
//   TQXIBSecurity   the server's users
//
// Passwords (Password, APassword) are published but never written to the object text.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "uQXPhysIB.h"
#include "uQXPhysIBWrapper_Service.h"

namespace Quonix {

// The wrapper's protocol numbers 0, 1, 2.
QX_ENUM(TQXIBProtocol, ipLocal, ipTCPIP, ipNetBEUI)

// The base of the services: the link is the InterBase/Firebird driver's.
class TQXIBService : public TQXPhysDriverService {
  QX_COMPONENT_CLASS(TQXIBService, TQXPhysDriverService)
  QX_PUBLISHED()
 public:
  using TQXPhysDriverService::TQXPhysDriverService;

  TQXPhysIBDriverLink* GetDriverLink() const;
  void SetDriverLink(TQXPhysIBDriverLink* AValue) { TQXPhysDriverService::SetDriverLink(AValue); }
  TQXIBProtocol GetProtocol() const { return FProtocol; }
  void SetProtocol(TQXIBProtocol AValue) { FProtocol = AValue; }
  const String& GetHost() const { return FHost; }
  void SetHost(const String& AValue) { FHost = AValue; }
  const String& GetUserName() const { return FUserName; }
  void SetUserName(const String& AValue) { FUserName = AValue; }
  const String& GetPassword() const { return FPassword; }
  void SetPassword(const String& AValue) { FPassword = AValue; }
  const String& GetSqlRoleName() const { return FSqlRoleName; }
  void SetSqlRoleName(const String& AValue) { FSqlRoleName = AValue; }
  uint32_t GetQueryTimeout() const { return FQueryTimeout; }
  void SetQueryTimeout(uint32_t AValue) { FQueryTimeout = AValue; }
  const TQXPhysServiceProgressEvent& GetOnProgress() const { return FOnProgress; }
  void SetOnProgress(TQXPhysServiceProgressEvent AValue) { FOnProgress = std::move(AValue); }

 protected:
  // Attach, Start and QueryService; Detach, DeleteService and the environment also on failure.
  void InternalExecute() override;
  // Virtual operations introduced here, in slot order.
  virtual std::unique_ptr<TIBService> CreateService(TIBEnv* AEnv) = 0;
  // Copies Protocol, Host, the login and QueryTimeout.
  virtual void SetupService(TIBService* AService);
  // Every message (also an empty one) to DoProgress until the output ends.
  virtual void QueryService(TIBService* AService);
  virtual void DeleteService(std::unique_ptr<TIBService>& AService);
  virtual void DoProgress(TIBService* AService, const String& AMessage);

  // The driver's client library (the driver loaded).
  TIBLib* GetLib();

 private:
  TQXIBProtocol FProtocol = TQXIBProtocol::ipLocal;
  String FHost;
  String FUserName;
  String FPassword;
  String FSqlRoleName;
  uint32_t FQueryTimeout = 0;
  TQXPhysServiceProgressEvent FOnProgress;
};

// The database the action works on; Database becomes the wrapper's DatabaseName.
class TQXIBDatabaseService : public TQXIBService {
  QX_COMPONENT_CLASS(TQXIBDatabaseService, TQXIBService)
  QX_PUBLISHED()
 public:
  using TQXIBService::TQXIBService;
  const String& GetDatabase() const { return FDatabase; }
  void SetDatabase(const String& AValue) { FDatabase = AValue; }

 protected:
  void SetupService(TIBService* AService) override;

 private:
  String FDatabase;
};

// A list of backup files (lines of "name" or "name=length").
class TQXIBBackupFilesService : public TQXIBDatabaseService {
  QX_COMPONENT_CLASS(TQXIBBackupFilesService, TQXIBDatabaseService)
  QX_PUBLISHED()
 public:
  using TQXIBDatabaseService::TQXIBDatabaseService;
  TStrings* GetBackupFiles() const { return FBackupFiles.get(); }
  void SetBackupFiles(TStrings* AValue);

 protected:
  void SetupService(TIBService* AService) override;

 private:
  std::unique_ptr<TStringList> FBackupFiles = std::make_unique<TStringList>();
};

class TQXIBBackup : public TQXIBBackupFilesService {
  QX_COMPONENT_CLASS(TQXIBBackup, TQXIBBackupFilesService)
  QX_PUBLISHED()
 public:
  using TQXIBBackupFilesService::TQXIBBackupFilesService;
  void Backup() { Execute(); }
  bool GetVerbose() const { return FVerbose; }
  void SetVerbose(bool AValue) { FVerbose = AValue; }
  TIBBackupOptions GetOptions() const { return FOptions; }
  void SetOptions(TIBBackupOptions AValue) { FOptions = AValue; }

 protected:
  std::unique_ptr<TIBService> CreateService(TIBEnv* AEnv) override;
  void SetupService(TIBService* AService) override;

 private:
  bool FVerbose = false;
  TIBBackupOptions FOptions;
};

class TQXIBNBackup : public TQXIBDatabaseService {
  QX_COMPONENT_CLASS(TQXIBNBackup, TQXIBDatabaseService)
  QX_PUBLISHED()
 public:
  using TQXIBDatabaseService::TQXIBDatabaseService;
  void Backup() { Execute(); }
  const String& GetBackupFile() const { return FBackupFile; }
  void SetBackupFile(const String& AValue) { FBackupFile = AValue; }
  int GetLevel() const { return FLevel; }
  void SetLevel(int AValue) { FLevel = AValue; }
  TIBNBackupOptions GetOptions() const { return FOptions; }
  void SetOptions(TIBNBackupOptions AValue) { FOptions = AValue; }

 protected:
  std::unique_ptr<TIBService> CreateService(TIBEnv* AEnv) override;
  void SetupService(TIBService* AService) override;

 private:
  String FBackupFile;
  int FLevel = 0;
  TIBNBackupOptions FOptions;
};

class TQXIBRestore : public TQXIBBackupFilesService {
  QX_COMPONENT_CLASS(TQXIBRestore, TQXIBBackupFilesService)
  QX_PUBLISHED()
 public:
  using TQXIBBackupFilesService::TQXIBBackupFilesService;
  void Restore() { Execute(); }
  bool GetVerbose() const { return FVerbose; }
  void SetVerbose(bool AValue) { FVerbose = AValue; }
  TIBRestoreOptions GetOptions() const { return FOptions; }
  void SetOptions(TIBRestoreOptions AValue) { FOptions = AValue; }
  uint32_t GetPageSize() const { return FPageSize; }
  void SetPageSize(uint32_t AValue) { FPageSize = AValue; }

 protected:
  std::unique_ptr<TIBService> CreateService(TIBEnv* AEnv) override;
  void SetupService(TIBService* AService) override;

 private:
  bool FVerbose = false;
  TIBRestoreOptions FOptions;
  uint32_t FPageSize = 0;
};

class TQXIBNRestore : public TQXIBBackupFilesService {
  QX_COMPONENT_CLASS(TQXIBNRestore, TQXIBBackupFilesService)
  QX_PUBLISHED()
 public:
  using TQXIBBackupFilesService::TQXIBBackupFilesService;
  void Restore() { Execute(); }
  TIBNBackupOptions GetOptions() const { return FOptions; }
  void SetOptions(TIBNBackupOptions AValue) { FOptions = AValue; }

 protected:
  std::unique_ptr<TIBService> CreateService(TIBEnv* AEnv) override;
  void SetupService(TIBService* AService) override;

 private:
  TIBNBackupOptions FOptions;
};

class TQXIBValidate : public TQXIBDatabaseService {
  QX_COMPONENT_CLASS(TQXIBValidate, TQXIBDatabaseService)
  QX_PUBLISHED()
 public:
  using TQXIBDatabaseService::TQXIBDatabaseService;
  void CheckOnly() { Run(TIBRepairMode::rmCheckOnly); }
  void Repair() { Run(TIBRepairMode::rmRepair); }
  void Sweep() { Run(TIBRepairMode::rmSweep); }
  // Recomputes the statistics of the index AIndex; else of every index of the table ATable; else
  // of every index of the database. Runs on a connection of the link's driver made from the
  // component's properties, each a key of its own (nothing a value holds adds parameters); the
  // component is the connection's error handler.
  void Analyze(const String& ATable = String(), const String& AIndex = String());
  TIBRepairOptions GetOptions() const { return FOptions; }
  void SetOptions(TIBRepairOptions AValue) { FOptions = AValue; }

  // The statement Analyze runs.
  static String AnalyzeSQL(const String& ATable, const String& AIndex);

 protected:
  std::unique_ptr<TIBService> CreateService(TIBEnv* AEnv) override;
  void SetupService(TIBService* AService) override;

 private:
  void Run(TIBRepairMode AMode);
  TIBRepairOptions FOptions;
  TIBRepairMode FMode = TIBRepairMode::rmCheckOnly;
};

// Trace sessions. Start returns at once: the session runs in the component's thread, whose
// OnProgress calls get the trace lines, until the server ends it (Stop, from the caller's thread
// on a services attachment of its own). The thread never outlives the component: destroying it
// while tracing stops the session and joins the thread. A failure of the session's run goes to
// the component's error path (OnError); the thread then ends.
class TQXIBTrace : public TQXIBService {
  QX_COMPONENT_CLASS(TQXIBTrace, TQXIBService)
  QX_PUBLISHED()
 public:
  using TQXIBService::TQXIBService;
  ~TQXIBTrace() override;

  // Error 1401 while a session of this component runs.
  void Start();
  void Stop() { Run(TIBTraceAction::taStop); }
  void Suspend() { Run(TIBTraceAction::taSuspend); }
  void Resume() { Run(TIBTraceAction::taResume); }
  void List() { Run(TIBTraceAction::taList); }
  // The session's thread runs.
  bool GetTracing() const;
  // Notes, in the session's thread, that its failure went through the handler.
  void HandleException(IQXStanObject* AInitiator, std::unique_ptr<Exception>& AException) override;
  // Waits up to ATimeoutMs for the thread to end and joins it; true when it ended.
  bool WaitFor(int ATimeoutMs);

  const String& GetSessionName() const { return FSessionName; }
  void SetSessionName(const String& AValue) { FSessionName = AValue; }
  int GetSessionID() const;
  void SetSessionID(int AValue);
  TStrings* GetConfig() const { return FConfig.get(); }
  void SetConfig(TStrings* AValue);

 protected:
  std::unique_ptr<TIBService> CreateService(TIBEnv* AEnv) override;
  void SetupService(TIBService* AService) override;
  // In the session's thread: ends the reading once the component goes.
  void QueryService(TIBService* AService) override;
  void DoProgress(TIBService* AService, const String& AMessage) override;

 private:
  void Run(TIBTraceAction AAction);
  void ThreadRun();
  bool InSessionThread();

  String FSessionName;
  std::unique_ptr<TStringList> FConfig = std::make_unique<TStringList>();
  // Shared by the caller's thread and the session's thread, under FLock.
  mutable std::mutex FLock;
  std::condition_variable FEnded;
  TIBTraceAction FAction = TIBTraceAction::taStart;
  int FSessionID = 0;
  bool FRunning = false;
  bool FClosing = false;
  std::thread FThread;
  std::thread::id FThreadID;
  // The session's failure reached HandleException (the session's thread alone uses it).
  bool FSessionErrorHandled = false;
};

class TQXIBSecurity : public TQXIBService {
  QX_COMPONENT_CLASS(TQXIBSecurity, TQXIBService)
  QX_PUBLISHED()
 public:
  using TQXIBService::TQXIBService;
  ~TQXIBSecurity() override;

  void AddUser() { Run(TIBSecurityAction::saAddUser); }
  void DeleteUser() { Run(TIBSecurityAction::saDeleteUser); }
  // Sends the name and the values marked in Modified.
  void ModifyUser() { Run(TIBSecurityAction::saModifyUser); }
  // The values of AUserName, copied back; nothing is marked afterwards.
  void DisplayUser() { Run(TIBSecurityAction::saDisplayUser); }
  // Users: every user of the server.
  void DisplayUsers() { Run(TIBSecurityAction::saDisplayUsers); }

  TIBSecurityValues GetModified() const { return FModified; }
  void SetModified(TIBSecurityValues AValue) { FModified = AValue; }
  const String& GetStr(TIBSecurityValue AIndex) const { return FValues[static_cast<size_t>(Ord(AIndex))]; }
  void SetStr(TIBSecurityValue AIndex, const String& AValue);
  // The text as an integer; 0 for a text that is none.
  int GetInt(TIBSecurityValue AIndex) const;
  void SetInt(TIBSecurityValue AIndex, int AValue) { SetStr(AIndex, IntToStr(AValue)); }
  // The users of the last DisplayUsers (a reference of the component's own); null before.
  TQXDatSTable* GetUsers() const { return FUsers; }

#define QX_IB_SECURITY_VALUE(N, V, T, G, S)                  \
  T GetA##N() const { return G(TIBSecurityValue::V); }        \
  void SetA##N(T AValue) { S(TIBSecurityValue::V, AValue); } \
  bool IsA##N##Stored() const { return FModified.Contains(TIBSecurityValue::V); }
  QX_IB_SECURITY_VALUE(UserName, svUserName, const String&, GetStr, SetStr)
  QX_IB_SECURITY_VALUE(Password, svPassword, const String&, GetStr, SetStr)
  QX_IB_SECURITY_VALUE(FirstName, svFirstName, const String&, GetStr, SetStr)
  QX_IB_SECURITY_VALUE(MiddleName, svMiddleName, const String&, GetStr, SetStr)
  QX_IB_SECURITY_VALUE(LastName, svLastName, const String&, GetStr, SetStr)
  QX_IB_SECURITY_VALUE(UserID, svUserID, int, GetInt, SetInt)
  QX_IB_SECURITY_VALUE(GroupID, svGroupID, int, GetInt, SetInt)
  QX_IB_SECURITY_VALUE(GroupName, svGroupName, const String&, GetStr, SetStr)
  QX_IB_SECURITY_VALUE(RoleName, svRoleName, const String&, GetStr, SetStr)
#undef QX_IB_SECURITY_VALUE

 protected:
  std::unique_ptr<TIBService> CreateService(TIBEnv* AEnv) override;
  void SetupService(TIBService* AService) override;
  // The user data of the display actions, taken over by the component (the values of one user,
  // or a reference to the users table); the output lines of the others.
  void QueryService(TIBService* AService) override;

 private:
  void Run(TIBSecurityAction AAction);

  TIBSecurityAction FAction = TIBSecurityAction::saDisplayUsers;
  TIBSecurityValues FModified;
  TIBUserValues FValues;
  TQXDatSTable* FUsers = nullptr;
};

}  // namespace Quonix
