// The InterBase/Firebird service components: backup and restore, validation and index
// statistics, trace sessions and users.
#include "uQXPhysIB_Service.h"

#include <chrono>

#include "RtlString.h"
#include "RtlTypInfo.h"
#include "uQXStanError.h"

namespace Quonix {

namespace {

// Only ASCII letters may start a plain identifier; a name that starts with a digit, "_" or "$"
// gets quoted.
bool IsIdentStart(char16_t C) { return (C >= u'A' && C <= u'Z') || (C >= u'a' && C <= u'z'); }
bool IsIdentChar(char16_t C) { return IsIdentStart(C) || (C >= u'0' && C <= u'9') || C == u'_' || C == u'$'; }

// AName as an identifier: kept when plain, else quoted with inner quotes doubled.
String QuoteIdent(const String& AName) {
  // MY_IDX stays as it is, MY IDX becomes "MY IDX", and an empty name becomes a pair of quotes. A
  // name left plain is folded to upper case by the server, so my_idx finds MY_IDX, while a quoted
  // name must match exactly.
  bool plain = !AName.empty() && IsIdentStart(AName[0]);
  for (char16_t c : AName) plain = plain && IsIdentChar(c);
  if (plain) return AName;
  return u'"' + StringReplace(AName, u"\"", u"\"\"", {TReplaceFlag::rfReplaceAll}) + u'"';
}

// How long destroying a trace component waits for its session's thread before it joins it
// regardless; the thread looks at the component every second.
constexpr int CTraceEndWaitMs = 60000;
// The query timeout of a session's own reading when the component sets none.
constexpr uint32_t CTracePollSeconds = 1;

}  // namespace

// =============================================================================================
// TQXIBService

const TPropTable& TQXIBService::StaticPropTable() {
  using T = TQXIBService;
  // The table is built once, at the first call, and the language makes that initialization
  // thread-safe. This is the root of the chain: the other tables pass the address of their
  // parent's static table, which therefore must keep living.
  static const TPropTable table = [] {
    TPropTable t(nullptr);
    TPropTableBuilder<T>(t)
        .Prop(u"DriverLink", &T::GetDriverLink, &T::SetDriverLink)
        .Prop(u"Protocol", &T::GetProtocol, &T::SetProtocol)
        .Default(TQXIBProtocol::ipLocal)
        .Prop(u"Host", &T::GetHost, &T::SetHost)
        .Default(u"")
        .Prop(u"UserName", &T::GetUserName, &T::SetUserName)
        .Default(u"")
        // Published, never written to the object text.
        .Prop(u"Password", &T::GetPassword, &T::SetPassword)
        .NotStored()
        .Prop(u"SqlRoleName", &T::GetSqlRoleName, &T::SetSqlRoleName)
        .Default(u"")
        .Prop(u"QueryTimeout", &T::GetQueryTimeout, &T::SetQueryTimeout)
        .Default(0);
    return t;
  }();
  return table;
}

// A link of another driver's type gives nullptr here rather than a wrongly typed pointer.
TQXPhysIBDriverLink* TQXIBService::GetDriverLink() const {
  return dynamic_cast<TQXPhysIBDriverLink*>(TQXPhysDriverService::GetDriverLink());
}

TIBLib* TQXIBService::GetLib() {
  auto* lib = dynamic_cast<TIBLib*>(GetCliObj());
  QX_ASSERT(lib != nullptr);
  return lib;
}

// Runs one service action from start to end: create, set up, attach, start, read the output,
// detach. The subclasses steer it through CreateService, SetupService and QueryService. The
// environment is declared before the service, so it outlives the service that was created on it.
void TQXIBService::InternalExecute() {
  TIBEnv env(GetLib(), this);
  std::unique_ptr<TIBService> service = CreateService(&env);
  try {
    SetupService(service.get());
    service->Attach();
    // Detach is tried only for failures after Attach succeeded; a failure in SetupService or
    // Attach goes straight to the outer handler.
    try {
      service->Start();
      QueryService(service.get());
    } catch (...) {
      try {
        service->Detach();
      } catch (...) {
        // The action's failure is the one to tell.
      }
      throw;
    }
    service->Detach();
  } catch (...) {
    // The service is freed through DeleteService on the failure path as well as on success, so an
    // override sees both.
    DeleteService(service);
    throw;
  }
  DeleteService(service);
}

// Each override calls its base first and then casts AService down to the type its own
// CreateService made. The casts are unchecked, so the two methods of a class must change together.
void TQXIBService::SetupService(TIBService* AService) {
  AService->SetProtocol(Ord(FProtocol));
  AService->SetHost(FHost);
  AService->SetUserName(FUserName);
  AService->SetPassword(FPassword);
  AService->SetSqlRoleName(FSqlRoleName);
  AService->SetQueryTimeout(FQueryTimeout);
}

// QueryString returns true at the end of the output, and whatever message that last call leaves is
// not reported.
void TQXIBService::QueryService(TIBService* AService) {
  String message;
  while (!AService->QueryString(message)) DoProgress(AService, message);
}

// Takes the owner by reference and leaves it empty, so the caller can't use the service
// afterwards.
void TQXIBService::DeleteService(std::unique_ptr<TIBService>& AService) { AService.reset(); }

void TQXIBService::DoProgress(TIBService* AService, const String& AMessage) {
  if (FOnProgress) FOnProgress(this, AMessage);
}

// ---- Database services

const TPropTable& TQXIBDatabaseService::StaticPropTable() {
  using T = TQXIBDatabaseService;
  static const TPropTable table = [] {
    TPropTable t(&TQXIBService::StaticPropTable());
    TPropTableBuilder<T>(t).Prop(u"Database", &T::GetDatabase, &T::SetDatabase).Default(u"");
    return t;
  }();
  return table;
}

// CreateService of every descendant must return a TIBDatabaseService or a type derived from it, or
// this cast is invalid.
void TQXIBDatabaseService::SetupService(TIBService* AService) {
  TQXIBService::SetupService(AService);
  static_cast<TIBDatabaseService*>(AService)->SetDatabaseName(FDatabase);
}

const TPropTable& TQXIBBackupFilesService::StaticPropTable() {
  using T = TQXIBBackupFilesService;
  static const TPropTable table = [] {
    TPropTable t(&TQXIBDatabaseService::StaticPropTable());
    TPropTableBuilder<T>(t).Prop(u"BackupFiles", &T::GetBackupFiles, &T::SetBackupFiles);
    return t;
  }();
  return table;
}

// The lines are copied, so the caller keeps its list; nullptr just empties the component's own.
void TQXIBBackupFilesService::SetBackupFiles(TStrings* AValue) {
  FBackupFiles->Clear();
  if (AValue) FBackupFiles->AddStrings(*AValue);
}

void TQXIBBackupFilesService::SetupService(TIBService* AService) {
  TQXIBDatabaseService::SetupService(AService);
  // The service gets a plain pointer; the list stays owned by the component.
  static_cast<TIBBackupFilesService*>(AService)->SetBackupFiles(FBackupFiles.get());
}

// ---- Backup and restore

const TPropTable& TQXIBBackup::StaticPropTable() {
  using T = TQXIBBackup;
  static const TPropTable table = [] {
    TPropTable t(&TQXIBBackupFilesService::StaticPropTable());
    TPropTableBuilder<T>(t)
        .Prop(u"Verbose", &T::GetVerbose, &T::SetVerbose)
        .Default(false)
        .Prop(u"Options", &T::GetOptions, &T::SetOptions)
        .Default(TIBBackupOptions());
    return t;
  }();
  return table;
}

std::unique_ptr<TIBService> TQXIBBackup::CreateService(TIBEnv* AEnv) { return std::make_unique<TIBBackup>(AEnv, this); }

void TQXIBBackup::SetupService(TIBService* AService) {
  TQXIBBackupFilesService::SetupService(AService);
  auto* svc = static_cast<TIBBackup*>(AService);
  svc->SetVerbose(FVerbose);
  svc->SetOptions(FOptions);
}

const TPropTable& TQXIBNBackup::StaticPropTable() {
  using T = TQXIBNBackup;
  static const TPropTable table = [] {
    // The parent is the database service's table, not the backup files one: this action takes a
    // single BackupFile.
    TPropTable t(&TQXIBDatabaseService::StaticPropTable());
    TPropTableBuilder<T>(t)
        .Prop(u"BackupFile", &T::GetBackupFile, &T::SetBackupFile)
        .Default(u"")
        .Prop(u"Level", &T::GetLevel, &T::SetLevel)
        .Default(0)
        .Prop(u"Options", &T::GetOptions, &T::SetOptions)
        .Default(TIBNBackupOptions());
    return t;
  }();
  return table;
}

std::unique_ptr<TIBService> TQXIBNBackup::CreateService(TIBEnv* AEnv) {
  return std::make_unique<TIBNBackup>(AEnv, this);
}

void TQXIBNBackup::SetupService(TIBService* AService) {
  TQXIBDatabaseService::SetupService(AService);
  auto* svc = static_cast<TIBNBackup*>(AService);
  svc->SetBackupFile(FBackupFile);
  svc->SetLevel(FLevel);
  svc->SetOptions(FOptions);
}

const TPropTable& TQXIBRestore::StaticPropTable() {
  using T = TQXIBRestore;
  static const TPropTable table = [] {
    TPropTable t(&TQXIBBackupFilesService::StaticPropTable());
    TPropTableBuilder<T>(t)
        .Prop(u"Verbose", &T::GetVerbose, &T::SetVerbose)
        .Default(false)
        .Prop(u"Options", &T::GetOptions, &T::SetOptions)
        .Default(TIBRestoreOptions())
        .Prop(u"PageSize", &T::GetPageSize, &T::SetPageSize)
        .Default(0);
    return t;
  }();
  return table;
}

std::unique_ptr<TIBService> TQXIBRestore::CreateService(TIBEnv* AEnv) {
  return std::make_unique<TIBRestore>(AEnv, this);
}

void TQXIBRestore::SetupService(TIBService* AService) {
  TQXIBBackupFilesService::SetupService(AService);
  auto* svc = static_cast<TIBRestore*>(AService);
  svc->SetVerbose(FVerbose);
  svc->SetOptions(FOptions);
  svc->SetPageSize(FPageSize);
}

const TPropTable& TQXIBNRestore::StaticPropTable() {
  using T = TQXIBNRestore;
  static const TPropTable table = [] {
    TPropTable t(&TQXIBBackupFilesService::StaticPropTable());
    // The options have the same type as those of TQXIBNBackup.
    TPropTableBuilder<T>(t).Prop(u"Options", &T::GetOptions, &T::SetOptions).Default(TIBNBackupOptions());
    return t;
  }();
  return table;
}

std::unique_ptr<TIBService> TQXIBNRestore::CreateService(TIBEnv* AEnv) {
  return std::make_unique<TIBNRestore>(AEnv, this);
}

void TQXIBNRestore::SetupService(TIBService* AService) {
  TQXIBBackupFilesService::SetupService(AService);
  static_cast<TIBNRestore*>(AService)->SetOptions(FOptions);
}

// =============================================================================================
// TQXIBValidate

const TPropTable& TQXIBValidate::StaticPropTable() {
  using T = TQXIBValidate;
  static const TPropTable table = [] {
    TPropTable t(&TQXIBDatabaseService::StaticPropTable());
    TPropTableBuilder<T>(t).Prop(u"Options", &T::GetOptions, &T::SetOptions).Default(TIBRepairOptions());
    return t;
  }();
  return table;
}

std::unique_ptr<TIBService> TQXIBValidate::CreateService(TIBEnv* AEnv) {
  return std::make_unique<TIBRepair>(AEnv, this);
}

void TQXIBValidate::SetupService(TIBService* AService) {
  TQXIBDatabaseService::SetupService(AService);
  auto* svc = static_cast<TIBRepair*>(AService);
  // The mode is not a published property; it is what the latest Run stored.
  svc->SetMode(FMode);
  svc->SetOptions(FOptions);
}

// The mode has to be stored before Execute, which comes back to SetupService to read it.
void TQXIBValidate::Run(TIBRepairMode AMode) {
  FMode = AMode;
  Execute();
}

// AIndex wins: when it is given, ATable is ignored and a single plain statement results. Otherwise
// a block walks the index catalog, limited to ATable if one is named. ATable is compared as text,
// so it must have the exact case stored in the catalog, whereas a plain AIndex is folded by the
// server.
String TQXIBValidate::AnalyzeSQL(const String& ATable, const String& AIndex) {
  if (!AIndex.empty()) return u"SET STATISTICS INDEX " + QuoteIdent(AIndex);
  String sql =
      u"EXECUTE BLOCK AS\n"
      u"DECLARE VARIABLE N VARCHAR(31);\n"
      u"BEGIN\n"
      u"  FOR SELECT TRIM(RDB$INDEX_NAME) FROM RDB$INDICES";
  // Without a table name no condition is added, and the block covers every index listed in
  // RDB$INDICES. An inner apostrophe is doubled to keep the name inside its literal.
  if (!ATable.empty())
    sql += u" WHERE RDB$RELATION_NAME = '" + StringReplace(ATable, u"'", u"''", {TReplaceFlag::rfReplaceAll}) + u"'";
  // SET STATISTICS can't stand directly in a block's body, so it goes through EXECUTE STATEMENT.
  // The names come from the catalog in their exact case and are therefore quoted without
  // exception: an index named My"Idx is run as SET STATISTICS INDEX "My""Idx".
  sql +=
      u" INTO :N DO\n"
      u"    EXECUTE STATEMENT 'SET STATISTICS INDEX \"' || REPLACE(:N, '\"', '\"\"') || '\"';\n"
      u"END";
  return sql;
}

// This works over an ordinary SQL connection instead of a service, outside InternalExecute, and so
// raises the before and after events itself.
void TQXIBValidate::Analyze(const String& ATable, const String& AIndex) {
  if (GetBeforeExecute()) GetBeforeExecute()(this);
  CheckActive(false, false);
  IPtr<IQXStanConnectionDef> def = NewConnectionDef(GetDatabase());
  // Each value a key of its own: a ";" or "=" in a password or path stays in its value.
  static const char16_t* const CProtocols[] = {u"Local", u"TCPIP", u"NetBEUI"};
  // CProtocols is indexed by the protocol's ordinal, so its order must follow that of
  // TQXIBProtocol. Dialect 3 is needed because there double quotes delimit identifiers, as
  // AnalyzeSQL relies on; in dialect 1 they delimit strings.
  const std::pair<const char16_t*, String> keys[] = {
      {u"Protocol", CProtocols[Ord(GetProtocol())]},
      {u"Server", GetHost()},
      {u"User_Name", GetUserName()},
      {u"Password", GetPassword()},
      {u"SQLDialect", u"3"},
  };
  // An empty value adds no key at all, so an unset host or user name does not override the
  // definition with an empty text.
  for (const auto& [name, value] : keys)
    if (!value.empty()) def->SetAsString(name, value);
  IPtr<IQXPhysConnection> conn = OpenConnection(def.Get());
  {
    // The inner scope lets the command go before its connection is closed.
    IPtr<IQXPhysCommand> cmd = NewCommand(conn.Get());
    // The text is final as built: :N in it is a variable of the block and must reach the server
    // unchanged.
    cmd->GetOptions()->GetResourceOptions()->SetPreprocessCmdText(false);
    cmd->Prepare(AnalyzeSQL(ATable, AIndex), false);
    cmd->Execute(1, 0, false);
    cmd->Disconnect();
  }
  conn->Close();
  if (GetAfterExecute()) GetAfterExecute()(this);
}

// =============================================================================================
// TQXIBTrace

const TPropTable& TQXIBTrace::StaticPropTable() {
  using T = TQXIBTrace;
  static const TPropTable table = [] {
    TPropTable t(&TQXIBService::StaticPropTable());
    TPropTableBuilder<T>(t)
        .Prop(u"SessionName", &T::GetSessionName, &T::SetSessionName)
        .Default(u"")
        .Prop(u"SessionID", &T::GetSessionID, &T::SetSessionID)
        .Default(0)
        .Prop(u"Config", &T::GetConfig, &T::SetConfig);
    return t;
  }();
  return table;
}

// Ends a running session before the members go. FClosing is set first, so that the reading loop in
// QueryService stops by itself even if Stop fails or no session ID has arrived yet.
TQXIBTrace::~TQXIBTrace() {
  {
    // The scope frees the lock before GetTracing and GetSessionID, which take the same mutex; it
    // is not recursive, so holding it here would deadlock.
    std::unique_lock<std::mutex> lock(FLock);
    FClosing = true;
  }
  if (GetTracing() && GetSessionID() != 0) {
    try {
      Stop();
    } catch (...) {
      // The session's own reading ends at its next look at the component.
    }
  }
  WaitFor(CTraceEndWaitMs);
  // Reached with a joinable thread only if the wait timed out. This join has no limit, because
  // destroying a std::thread that is still joinable terminates the program.
  if (FThread.joinable()) FThread.join();
}

bool TQXIBTrace::GetTracing() const {
  std::unique_lock<std::mutex> lock(FLock);
  return FRunning;
}

// Returns false on a timeout and leaves the thread alone; returns true at once when no session
// runs. Called from the session's own thread it can only time out, since ThreadRun clears FRunning
// after Execute has returned.
bool TQXIBTrace::WaitFor(int ATimeoutMs) {
  {
    std::unique_lock<std::mutex> lock(FLock);
    if (!FEnded.wait_for(lock, std::chrono::milliseconds(ATimeoutMs), [this] { return !FRunning; })) return false;
  }
  if (FThread.joinable()) FThread.join();
  return true;
}

// The lock is needed because the session's thread writes the ID through DoProgress while other
// threads may read it.
int TQXIBTrace::GetSessionID() const {
  std::unique_lock<std::mutex> lock(FLock);
  return FSessionID;
}

void TQXIBTrace::SetSessionID(int AValue) {
  std::unique_lock<std::mutex> lock(FLock);
  FSessionID = AValue;
}

void TQXIBTrace::SetConfig(TStrings* AValue) {
  FConfig->Clear();
  if (AValue) FConfig->AddStrings(*AValue);
}

// Tells the session's reading from other actions run on the same component. With no session
// FThreadID is the default ID, which no running thread has, so the answer is false.
bool TQXIBTrace::InSessionThread() {
  std::unique_lock<std::mutex> lock(FLock);
  return FThreadID == std::this_thread::get_id();
}

void TQXIBTrace::Start() {
  CheckActive(false, false);
  {
    std::unique_lock<std::mutex> lock(FLock);
    if (FRunning) {
      // Unlocked before the error is raised: its handling can come back to HandleException or
      // GetTracing, and both take this mutex.
      lock.unlock();
      QXException(this, {u"Phys", TQXPhysDriverService::GetDriverLink()->GetActualDriverID()}, 1401);
      // Leaves Start even if the error call above returns, so a second session can't begin over
      // the first.
      Abort();
    }
  }
  // A session that ended by itself left its thread to be joined.
  if (FThread.joinable()) FThread.join();
  // The lock is held until FThreadID is stored. The new thread's first InSessionThread call waits
  // for it; otherwise the thread could fail to recognise itself and run the action in FAction
  // instead of the session.
  std::unique_lock<std::mutex> lock(FLock);
  FRunning = true;
  // The ID stays 0 until the session's first message brings the real one.
  FSessionID = 0;
  FThread = std::thread(&TQXIBTrace::ThreadRun, this);
  FThreadID = FThread.get_id();
}

void TQXIBTrace::HandleException(IQXStanObject* AInitiator, std::unique_ptr<Exception>& AException) {
  // Only the session's thread sets the flag, so a failure of another action, such as a stop from
  // the owner's thread, does not make ThreadRun believe its own error was reported.
  if (InSessionThread()) FSessionErrorHandled = true;
  TQXIBService::HandleException(AInitiator, AException);
}

// A failure the library raised for the component went through its handler already; any other
// one is handed to it here. Nothing leaves the thread.
void TQXIBTrace::ThreadRun() {
  FSessionErrorHandled = false;
  try {
    // The session runs through the same Execute as the other actions; the overrides recognise it
    // by its thread and behave differently.
    Execute();
  } catch (...) {
    std::unique_ptr<Exception> error = CaptureCurrentException();
    try {
      if (!FSessionErrorHandled) HandleException(nullptr, error);
    } catch (...) {
      // The error handler's own failure ends with the session.
    }
  }
  // This comes after the error handler has run, so whoever waits on FEnded knows that the handler
  // is done too. The thread ID is reset because the system may give the same ID to a later thread.
  std::unique_lock<std::mutex> lock(FLock);
  FRunning = false;
  FThreadID = std::thread::id();
  FEnded.notify_all();
}

// FAction serves the actions run on the caller's thread; a session ignores it.
void TQXIBTrace::Run(TIBTraceAction AAction) {
  {
    std::unique_lock<std::mutex> lock(FLock);
    FAction = AAction;
  }
  Execute();
}

std::unique_ptr<TIBService> TQXIBTrace::CreateService(TIBEnv* AEnv) { return std::make_unique<TIBTrace>(AEnv, this); }

void TQXIBTrace::SetupService(TIBService* AService) {
  TQXIBService::SetupService(AService);
  auto* svc = static_cast<TIBTrace*>(AService);
  const bool session = InSessionThread();
  {
    std::unique_lock<std::mutex> lock(FLock);
    // A session takes taStart whatever FAction holds, so an action started from another thread at
    // the same moment can't change what the session does.
    svc->SetAction(session ? TIBTraceAction::taStart : FAction);
    svc->SetSessionID(FSessionID);
  }
  svc->SetSessionName(FSessionName);
  svc->SetConfig(FConfig.get());
  // The session's reading returns now and then, so that it sees the component going.
  if (session && GetQueryTimeout() == 0) svc->SetQueryTimeout(CTracePollSeconds);
}

void TQXIBTrace::QueryService(TIBService* AService) {
  // Actions other than the session's are read to their end as the base does.
  if (!InSessionThread()) return TQXIBService::QueryService(AService);
  String message;
  while (!AService->QueryString(message)) {
    {
      std::unique_lock<std::mutex> lock(FLock);
      // Returning here ends the reading early, and InternalExecute goes on to detach and free the
      // service.
      if (FClosing) return;
    }
    // Nothing came within the session's own polling time: nothing to tell.
    if (message.empty() && GetQueryTimeout() == 0) continue;
    // When the component has a QueryTimeout of its own, an empty message is passed on as well;
    // only the one-second polls stay silent.
    DoProgress(AService, message);
  }
}

void TQXIBTrace::DoProgress(TIBService* AService, const String& AMessage) {
  auto* svc = static_cast<TIBTrace*>(AService);
  // The ID is taken over before the message is reported, so a progress handler can already read
  // SessionID. Other actions leave it alone.
  if (svc->GetAction() == TIBTraceAction::taStart) SetSessionID(svc->GetSessionID());
  TQXIBService::DoProgress(AService, AMessage);
}

// =============================================================================================
// TQXIBSecurity

const TPropTable& TQXIBSecurity::StaticPropTable() {
  using T = TQXIBSecurity;
  static const TPropTable table = [] {
    TPropTable t(&TQXIBService::StaticPropTable());
    TPropTableBuilder<T>(t)
        .Prop(u"Modified", &T::GetModified, &T::SetModified)
        .Default(TIBSecurityValues())
        .Prop(u"AUserName", &T::GetAUserName, &T::SetAUserName)
        .Stored(&T::IsAUserNameStored)
        // Published, never written to the object text.
        .Prop(u"APassword", &T::GetAPassword, &T::SetAPassword)
        .NotStored()
        .Prop(u"AFirstName", &T::GetAFirstName, &T::SetAFirstName)
        .Stored(&T::IsAFirstNameStored)
        .Prop(u"AMiddleName", &T::GetAMiddleName, &T::SetAMiddleName)
        .Stored(&T::IsAMiddleNameStored)
        .Prop(u"ALastName", &T::GetALastName, &T::SetALastName)
        .Stored(&T::IsALastNameStored)
        .Prop(u"AUserID", &T::GetAUserID, &T::SetAUserID)
        .Stored(&T::IsAUserIDStored)
        .Prop(u"AGroupID", &T::GetAGroupID, &T::SetAGroupID)
        .Stored(&T::IsAGroupIDStored)
        .Prop(u"AGroupName", &T::GetAGroupName, &T::SetAGroupName)
        .Stored(&T::IsAGroupNameStored)
        .Prop(u"ARoleName", &T::GetARoleName, &T::SetARoleName)
        .Stored(&T::IsARoleNameStored);
    return t;
  }();
  return table;
}

TQXIBSecurity::~TQXIBSecurity() {
  if (FUsers) FUsers->RemRef();
}

// The value counts as modified even if it is empty or equal to the old one, which lets a caller
// send an empty text on purpose.
void TQXIBSecurity::SetStr(TIBSecurityValue AIndex, const String& AValue) {
  FValues[static_cast<size_t>(Ord(AIndex))] = AValue;
  FModified.Include(AIndex);
}

// Numbers are kept as text like the other values; an empty or non-numeric text reads as 0.
int TQXIBSecurity::GetInt(TIBSecurityValue AIndex) const { return StrToIntDef(GetStr(AIndex), 0); }

void TQXIBSecurity::Run(TIBSecurityAction AAction) {
  FAction = AAction;
  Execute();
}

std::unique_ptr<TIBService> TQXIBSecurity::CreateService(TIBEnv* AEnv) {
  return std::make_unique<TIBSecurity>(AEnv, this);
}

void TQXIBSecurity::SetupService(TIBService* AService) {
  TQXIBService::SetupService(AService);
  auto* svc = static_cast<TIBSecurity*>(AService);
  svc->SetAction(FAction);
  // The service starts with an empty set, and the loop then hands over just the values marked
  // here. With only AUserName and APassword assigned, those two are passed and the names and IDs
  // are not.
  svc->SetModified({});
  for (int i = 0; i < static_cast<int>(FValues.size()); ++i) {
    // The ordinal serves as the index into FValues, so the enumeration must run from 0 without
    // gaps.
    const auto value = static_cast<TIBSecurityValue>(i);
    if (FModified.Contains(value)) svc->SetStr(value, FValues[static_cast<size_t>(i)]);
  }
}

void TQXIBSecurity::QueryService(TIBService* AService) {
  // Only the two display actions return user data; the rest report their output as messages
  // through the base.
  if (FAction != TIBSecurityAction::saDisplayUser && FAction != TIBSecurityAction::saDisplayUsers)
    return TQXIBService::QueryService(AService);
  auto* svc = static_cast<TIBSecurity*>(AService);
  svc->QuerySecurity();
  if (FAction == TIBSecurityAction::saDisplayUser) {
    for (int i = 0; i < static_cast<int>(FValues.size()); ++i)
      FValues[static_cast<size_t>(i)] = svc->GetStr(static_cast<TIBSecurityValue>(i));
    // What was just read from the server is no change by the caller, so a following action passes
    // on only values assigned after this point.
    FModified.Clear();
  } else {
    TQXDatSTable* users = svc->GetUsers();
    // The component needs its own reference, as the service is freed right after this method. The
    // new table is referenced before the old one is released, so it survives even if both are the
    // same object.
    users->AddRef();
    if (FUsers) FUsers->RemRef();
    FUsers = users;
  }
}

}  // namespace Quonix
