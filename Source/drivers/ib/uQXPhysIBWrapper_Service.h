// The services manager of the InterBase/Firebird client. Part of unit uQXPhysIBWrapper.
//
//   TIBService   one attachment to a server's services manager: attach, start one action with
//                its service parameter block, read the action's output line by line, detach
//   TIBBackup, TIBNBackup, TIBRestore, TIBNRestore
//                classic and incremental backup and restore
//   TIBRepair    validation, repair and sweep
//   TIBTrace     trace sessions: start (its output is the trace), stop, suspend, resume, list
//   TIBSecurity  users of the server: add, delete, modify, display one or all
//
// The readers of the manager's replies (IBServiceLine, IBServiceUsersChunk, IBServiceUsers) work
// on bytes alone, so that they can be tested and fuzzed without a server. Every walk stays within
// the reply; a reply they cannot read is error 1404 naming what is wrong.
//
// Threads: a service object is used by one thread at a time. A second object on an environment of
// its own may stop a trace session while the first one reads it.
#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "uQXDatSManager.h"
#include "uQXPhysIBWrapper.h"

namespace Quonix {

// Options of each action: every member is the bit of its ordinal.
QX_ENUM(TIBBackupOption, boIgnoreChecksum, boIgnoreLimbo, boMetadataOnly, boNoGarbageCollect, boOldDescriptions,
        boNonTransportable, boConvert, boExpand)
using TIBBackupOptions = TQXSet<TIBBackupOption>;
QX_ENUM(TIBNBackupOption, noNoTriggers)
using TIBNBackupOptions = TQXSet<TIBNBackupOption>;
QX_ENUM(TIBRestoreOption, roDeactivateIdx, roNoShadow, roNoValidity, roOneAtATime, roReplace, roCreate,
        roUseAllSpace, roValidate)
using TIBRestoreOptions = TQXSet<TIBRestoreOption>;
QX_ENUM(TIBRepairOption, roValidateFull, roValidatePages, roMendRecords, roIgnoreChecksum, roKillShadows)
using TIBRepairOptions = TQXSet<TIBRepairOption>;
QX_ENUM(TIBRepairMode, rmCheckOnly, rmRepair, rmSweep)
QX_ENUM(TIBTraceAction, taStart, taStop, taSuspend, taResume, taList)
QX_ENUM(TIBSecurityAction, saAddUser, saDeleteUser, saModifyUser, saDisplayUser, saDisplayUsers)
QX_ENUM(TIBSecurityValue, svUserName, svPassword, svFirstName, svMiddleName, svLastName, svUserID, svGroupID,
        svGroupName, svRoleName)
using TIBSecurityValues = TQXSet<TIBSecurityValue>;

// ---------------------------------------------------------------------------------------------
// Replies of the services manager

// What one reply to a line request holds: a line, nothing yet (the action runs, or the query's
// timeout passed), or the end of the output.
QX_ENUM(TIBServiceLineKind, lkLine, lkWaiting, lkFinished)

// The reply to a line request (item 62, a 2-byte length, the text; or 67 "running"). An empty
// line ends the output only when the manager says nothing more of it (a timeout item or "data not
// ready" after it means more is to come). ALine gets the text's bytes. A length beyond the reply,
// or a line the manager marks truncated, is error 1404.
TIBServiceLineKind IBServiceLine(std::string_view AReply, AnsiString& ALine);

// The reply to a user-list request (item 68, a 2-byte length, that many bytes of user items):
// the bytes are appended to AData. False when the list is complete: a reply of length 0, or of
// another item. A length beyond the reply, or a reply the manager marks truncated, is error 1404.
bool IBServiceUsersChunk(std::string_view AReply, AnsiString& AData);

// One user as the security items tell it, texts indexed by TIBSecurityValue.
using TIBUserValues = std::array<String, 9>;

// The users of a complete user list: a new user begins at the first item and at every user-name
// item. Names and texts are 2-byte counted strings, identifiers 4-byte numbers; the administrator
// flag (13) is read and dropped. An unknown item or an item cut by the end of the list is error
// 1404 naming it.
std::vector<TIBUserValues> IBServiceUsers(std::string_view AData);

// ---------------------------------------------------------------------------------------------
// Services

// One attachment to a services manager and the action it runs.
class TIBService : public TIBObject {
  QX_CLASS(TIBService, TIBObject)
 public:
  using TIBObject::TIBObject;
  // Detaches an attachment still held; a failure then is not raised.
  ~TIBService() override;

  isc_svc_handle GetHandle() const { return FHandle; }
  // 0 local, 1 TCP/IP, 2 NetBEUI.
  int GetProtocol() const { return FProtocol; }
  void SetProtocol(int AValue) { FProtocol = AValue; }
  const String& GetHost() const { return FHost; }
  void SetHost(const String& AValue) { FHost = AValue; }
  const String& GetUserName() const { return FUserName; }
  void SetUserName(const String& AValue) { FUserName = AValue; }
  const String& GetPassword() const { return FPassword; }
  void SetPassword(const String& AValue) { FPassword = AValue; }
  const String& GetSqlRoleName() const { return FSqlRoleName; }
  void SetSqlRoleName(const String& AValue) { FSqlRoleName = AValue; }
  // Seconds each query waits for output; 0: no limit.
  uint32_t GetQueryTimeout() const { return FQueryTimeout; }
  void SetQueryTimeout(uint32_t AValue) { FQueryTimeout = AValue; }

  // "service_mgr", "host:service_mgr" or "\\host\service_mgr" by Protocol; empty for another one.
  String GetServiceName() const;
  // The block Attach sends: version bytes, then the user name, password and role when set.
  AnsiString GetAttachParams() const;
  // The block Start sends: the action's items (GetServiceParams). A value that cannot be written
  // fails here, before anything reaches the server.
  AnsiString GetStartParams();

  // Under the library lock. Traced with the password masked.
  void Attach();
  void Start();
  // One line of output into AMessage (empty while the action has nothing to say); true when the
  // output is finished.
  virtual bool QueryString(String& AMessage);
  // Under the library lock; the handle is gone also when the call fails. Nothing when detached.
  void Detach();

 protected:
  virtual void GetServiceParams(TIBPBWriter& AWriter) = 0;
  // One query: the timeout item when set, then the request AItems; the reply into AReply (cut to
  // ALength bytes).
  void Query(const AnsiString& AItems, int ALength, AnsiString& AReply);

 private:
  isc_svc_handle FHandle = 0;
  int FProtocol = 0;
  String FHost;
  String FUserName;
  String FPassword;
  String FSqlRoleName;
  uint32_t FQueryTimeout = 0;
};

// The items of a database name (106) and the option bits (108) shared by the actions.
class TIBDatabaseService : public TIBService {
  QX_CLASS(TIBDatabaseService, TIBService)
 public:
  using TIBService::TIBService;
  const String& GetDatabaseName() const { return FDatabaseName; }
  void SetDatabaseName(const String& AValue) { FDatabaseName = AValue; }

 protected:
  void AddString(TIBPBWriter& AWriter, uint8_t AItem, const String& AValue, const char16_t* AName);
  void AddNumber(TIBPBWriter& AWriter, uint8_t AItem, uint32_t AValue);
  // 106 and DatabaseName.
  void AddDatabaseName(TIBPBWriter& AWriter) { AddString(AWriter, isc_spb_dbname, FDatabaseName, u"DatabaseName"); }
  // 108 and ABits, when not 0.
  void AddOptions(TIBPBWriter& AWriter, uint32_t ABits) {
    if (ABits != 0) AddNumber(AWriter, isc_spb_options, ABits);
  }

 private:
  String FDatabaseName;
};

// A list of backup files, lines of "name" or "name=length" (blank lines are skipped).
class TIBBackupFilesService : public TIBDatabaseService {
  QX_CLASS(TIBBackupFilesService, TIBDatabaseService)
 public:
  using TIBDatabaseService::TIBDatabaseService;
  TStrings* GetBackupFiles() { return &FBackupFiles; }
  void SetBackupFiles(const TStrings* AValue) {
    FBackupFiles.Clear();
    if (AValue) FBackupFiles.AddStrings(*AValue);
  }

 private:
  TStringList FBackupFiles;
};

class TIBBackup : public TIBBackupFilesService {
  QX_CLASS(TIBBackup, TIBBackupFilesService)
 public:
  using TIBBackupFilesService::TIBBackupFilesService;
  bool GetVerbose() const { return FVerbose; }
  void SetVerbose(bool AValue) { FVerbose = AValue; }
  TIBBackupOptions GetOptions() const { return FOptions; }
  void SetOptions(TIBBackupOptions AValue) { FOptions = AValue; }

 protected:
  // A file's length (the part after "=") must be an integer: the conversion error otherwise.
  void GetServiceParams(TIBPBWriter& AWriter) override;

 private:
  bool FVerbose = false;
  TIBBackupOptions FOptions;
};

class TIBNBackup : public TIBDatabaseService {
  QX_CLASS(TIBNBackup, TIBDatabaseService)
 public:
  using TIBDatabaseService::TIBDatabaseService;
  const String& GetBackupFile() const { return FBackupFile; }
  void SetBackupFile(const String& AValue) { FBackupFile = AValue; }
  int GetLevel() const { return FLevel; }
  void SetLevel(int AValue) { FLevel = AValue; }
  TIBNBackupOptions GetOptions() const { return FOptions; }
  void SetOptions(TIBNBackupOptions AValue) { FOptions = AValue; }

 protected:
  void GetServiceParams(TIBPBWriter& AWriter) override;

 private:
  String FBackupFile;
  int FLevel = 0;
  TIBNBackupOptions FOptions;
};

class TIBRestore : public TIBBackupFilesService {
  QX_CLASS(TIBRestore, TIBBackupFilesService)
 public:
  using TIBBackupFilesService::TIBBackupFilesService;
  bool GetVerbose() const { return FVerbose; }
  void SetVerbose(bool AValue) { FVerbose = AValue; }
  TIBRestoreOptions GetOptions() const { return FOptions; }
  void SetOptions(TIBRestoreOptions AValue) { FOptions = AValue; }
  uint32_t GetPageSize() const { return FPageSize; }
  void SetPageSize(uint32_t AValue) { FPageSize = AValue; }

 protected:
  void GetServiceParams(TIBPBWriter& AWriter) override;

 private:
  bool FVerbose = false;
  TIBRestoreOptions FOptions;
  uint32_t FPageSize = 0;
};

class TIBNRestore : public TIBBackupFilesService {
  QX_CLASS(TIBNRestore, TIBBackupFilesService)
 public:
  using TIBBackupFilesService::TIBBackupFilesService;
  TIBNBackupOptions GetOptions() const { return FOptions; }
  void SetOptions(TIBNBackupOptions AValue) { FOptions = AValue; }

 protected:
  void GetServiceParams(TIBPBWriter& AWriter) override;

 private:
  TIBNBackupOptions FOptions;
};

class TIBRepair : public TIBDatabaseService {
  QX_CLASS(TIBRepair, TIBDatabaseService)
 public:
  using TIBDatabaseService::TIBDatabaseService;
  TIBRepairMode GetMode() const { return FMode; }
  void SetMode(TIBRepairMode AValue) { FMode = AValue; }
  TIBRepairOptions GetOptions() const { return FOptions; }
  void SetOptions(TIBRepairOptions AValue) { FOptions = AValue; }
  // The options number of Mode and Options.
  uint32_t GetOptionBits() const;

 protected:
  void GetServiceParams(TIBPBWriter& AWriter) override;

 private:
  TIBRepairMode FMode = TIBRepairMode::rmCheckOnly;
  TIBRepairOptions FOptions;
};

class TIBTrace : public TIBDatabaseService {
  QX_CLASS(TIBTrace, TIBDatabaseService)
 public:
  using TIBDatabaseService::TIBDatabaseService;
  TIBTraceAction GetAction() const { return FAction; }
  void SetAction(TIBTraceAction AValue) { FAction = AValue; }
  const String& GetSessionName() const { return FSessionName; }
  void SetSessionName(const String& AValue) { FSessionName = AValue; }
  int GetSessionID() const { return FSessionID; }
  void SetSessionID(int AValue) { FSessionID = AValue; }
  TStrings* GetConfig() { return &FConfig; }
  void SetConfig(const TStrings* AValue) {
    FConfig.Clear();
    if (AValue) FConfig.AddStrings(*AValue);
  }

  // The base's line; while starting, a line "Trace session ID <n> ..." sets SessionID.
  bool QueryString(String& AMessage) override;

 protected:
  void GetServiceParams(TIBPBWriter& AWriter) override;

 private:
  TIBTraceAction FAction = TIBTraceAction::taStart;
  String FSessionName;
  int FSessionID = 0;
  TStringList FConfig;
};

class TIBSecurity : public TIBDatabaseService {
  QX_CLASS(TIBSecurity, TIBDatabaseService)
 public:
  using TIBDatabaseService::TIBDatabaseService;
  // Releases the object's reference to the users table.
  ~TIBSecurity() override;

  TIBSecurityAction GetAction() const { return FAction; }
  void SetAction(TIBSecurityAction AValue) { FAction = AValue; }
  TIBSecurityValues GetModified() const { return FModified; }
  void SetModified(TIBSecurityValues AValue) { FModified = AValue; }
  // The nine values as text; setting one marks it modified. The integer ones convert with the
  // plain integer conversion (its error for a text that is no integer).
  const String& GetStr(TIBSecurityValue AIndex) const { return FValues[static_cast<size_t>(Ord(AIndex))]; }
  void SetStr(TIBSecurityValue AIndex, const String& AValue);
  int GetInt(TIBSecurityValue AIndex) const;
  void SetInt(TIBSecurityValue AIndex, int AValue) { SetStr(AIndex, IntToStr(AValue)); }
  // The users of the last display of all users (a table of its own, reference counted); null
  // before the first.
  TQXDatSTable* GetUsers() const { return FUsers; }

  // The user items of a display action: one user into the values, all users into Users. Nothing is
  // marked modified afterwards. A list the reply does not complete is never taken: error 1404.
  void QuerySecurity();

 protected:
  void GetServiceParams(TIBPBWriter& AWriter) override;

 private:
  void CreateUsersTable();

  TIBSecurityAction FAction = TIBSecurityAction::saDisplayUsers;
  TIBSecurityValues FModified;
  TIBUserValues FValues;
  TQXDatSTable* FUsers = nullptr;
};

}  // namespace Quonix
