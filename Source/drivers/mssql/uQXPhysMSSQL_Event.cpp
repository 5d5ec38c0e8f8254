// The SQL Server "QueryNotifies" event alerter and its wait thread.
#include "uQXPhysMSSQL_Event.h"

#include <algorithm>
#include <chrono>

#include "RtlString.h"
#include "RtlTypes.h"
#include "uQXPhysMSSQL.h"
#include "uQXStanError.h"

namespace Quonix {

namespace {

using K = TQXCommandExceptionKind;

constexpr StringView C_QNMessageStart = u"<qn:Message>";
constexpr StringView C_QNMessageEnd = u"</qn:Message>";
// The error of a service or database name that would add notification options.
constexpr int C_MSSQLNotifyNameUnsafe = 1207;
// The schema of the events table when the session names none.
constexpr const char16_t* C_EventTabSchema = u"dbo";
// How long an abort waits between its cancels of a receive that has not begun yet (ms).
constexpr auto CCancelRetry = std::chrono::milliseconds(10);

// A bracket-quoted identifier.
String Bracketed(const String& AName) {
  return u"[" + StringReplace(AName, u"]", u"]]", {TReplaceFlag::rfReplaceAll}) + u"]";
}

// A national string literal.
String Literal(const String& AText) { return u"N" + QuotedStr(AText); }

// A name the alerter generates: APrefix and a new GUID.
String Generated(const String& APrefix) { return APrefix + GUIDToString(CreateGUID()); }

// What the name list asks for. A service or queue the list does not name is generated for the
// alerter and dropped with it, like one named "?": listeners sharing a queue would take each
// other's messages, since a receive takes whatever the queue holds.
struct TNames {
  String FService;
  String FQueue;
  bool FDropService = true;
  bool FDropQueue = true;
  // The table events' names, and the change events' values (message;query).
  std::vector<String> FTableEvents;
  std::vector<String> FChangeEvents;
};

TNames ReadNames(TStrings* ANames) {
  TNames result;
  for (int i = 0; i < ANames->GetCount(); ++i) {
    const String entry = ANames->Get(i);
    const size_t eq = entry.find(u'=');
    const String name = entry.substr(0, eq);
    const String value = eq == String::npos ? String() : entry.substr(eq + 1);
    if (SameText(name, u"SERVICE")) {
      result.FDropService = value == u"?";
      result.FService = result.FDropService ? String() : value;
    } else if (SameText(name, u"QUEUE")) {
      result.FDropQueue = value == u"?";
      result.FQueue = result.FDropQueue ? String() : value;
    } else if (SameText(name.substr(0, 6), u"CHANGE")) {
      result.FChangeEvents.push_back(value);
    } else {
      result.FTableEvents.push_back(name);
    }
  }
  return result;
}

void CheckOptionValue(TObject* AObj, const char16_t* AOption, const String& AValue) {
  if (AValue.find(u';') != String::npos)
    QXException(AObj, {u"Phys", u"MSSQL"}, C_MSSQLNotifyNameUnsafe, {String(AOption), AValue});
}

}  // namespace

String QXMSSQLMessageBodyText(const Variant& AValue) {
  if (!VarIsArray(AValue)) return VarToStr(AValue);
  const TBytes bytes = VarArrayToBytes(AValue);
  String text(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<char16_t>(bytes[2 * i] | (static_cast<unsigned>(bytes[2 * i + 1]) << 8));
  if (!text.empty() && text.front() == u'\xFEFF') text.erase(0, 1);
  return text;
}

String QXMSSQLNotificationName(const String& ABody) {
  const size_t start = ABody.find(C_QNMessageStart);
  if (start == String::npos) return ABody;
  const size_t from = start + C_QNMessageStart.size();
  const size_t end = ABody.find(C_QNMessageEnd, from);
  if (end == String::npos) return ABody;
  return ABody.substr(from, end - from);
}

// =============================================================================================
// TQXPhysMSSQLEventAlerter

TQXPhysMSSQLEventAlerter::~TQXPhysMSSQLEventAlerter() { JoinWaitThread(); }

void TQXPhysMSSQLEventAlerter::WaitLoop() {
  bool subscribe = true;
  while (!FWaitStop && IsRunning()) {
    try {
      if (subscribe) Subscribe();
      subscribe = Receive();
    } catch (const EQXDBEngineException& e) {
      // The abort only ends the receive; the loop then sees the stop.
      if (FWaitStop || e.GetKind() == K::ekCmdAborted) continue;
      // A broken wait connection: the alerter stops listening. Its unregistration waits for this
      // thread to be done with the wait connection, so that is said first.
      FWaitStop = true;
      WaitThreadDone();
      try {
        AbortJob();
      } catch (...) {
      }
      return;
    } catch (...) {
      break;
    }
  }
  WaitThreadDone();
}

TQXPhysMSSQLConnection* TQXPhysMSSQLEventAlerter::WaitConnection() const {
  return static_cast<TQXPhysMSSQLConnection*>(static_cast<TQXPhysConnection*>(FWaitConnection.Get()));
}

void TQXPhysMSSQLEventAlerter::InternalAllocHandle() {
  TNames names = ReadNames(FNames.get());
  const String database = FConnectionObj->GetConnectionDef()->GetAsString(u"Database");
  // Refused before anything is made: the options are ";"-separated pairs.
  CheckOptionValue(this, u"SERVICE", names.FService);
  CheckOptionValue(this, u"LOCAL DATABASE", database);

  IPtr<IQXPhysConnection> wait = OpenWaitConnection();
  IPtr<IQXPhysCommand> command;
  wait->CreateCommand(command);
  SetupCommand(command.Get());
  // The watched queries and the receive all answer rows, whatever the text looks like.
  command->SetCommandKind(TQXPhysCommandKind::skSelect);

  FServiceName = names.FDropService ? Generated(u"_QX_SERVICE") : names.FService;
  FQueueName = names.FDropQueue ? Generated(u"_QX_QUEUE") : names.FQueue;
  FDropService = names.FDropService;
  FDropQueue = names.FDropQueue;
  FEventTab = !names.FTableEvents.empty();
  FDatabase = database;
  FWatches.clear();
  const String table = EventTable();
  for (const String& event : names.FTableEvents)
    FWatches.push_back({u"SELECT Value FROM " + table + u" WHERE Name = " + Literal(event), event, true});
  for (const String& value : names.FChangeEvents) {
    const size_t semicolon = value.find(u';');
    if (semicolon == String::npos)
      FWatches.push_back({value, String(), false});
    else
      FWatches.push_back({value.substr(semicolon + 1), value.substr(0, semicolon), false});
  }

  std::lock_guard waitLock(FWaitLock);
  FWaitConnection = wait;
  FWaitCommand = command;
  FMessageTab = std::make_unique<TQXDatSTable>();
}

void TQXPhysMSSQLEventAlerter::InternalReleaseHandle() {
  JoinWaitThread();
  IPtr<IQXPhysCommand> command;
  IPtr<IQXPhysConnection> wait;
  {
    std::lock_guard waitLock(FWaitLock);
    command.Swap(FWaitCommand);
    wait.Swap(FWaitConnection);
  }
  // The command goes before its connection, outside the lock.
  command = nullptr;
  wait = nullptr;
  FMessageTab.reset();
}

String TQXPhysMSSQLEventAlerter::EventTable() const {
  const String schema = FConnectionObj->GetCurrentSchema();
  return Bracketed(schema.empty() ? String(C_EventTabSchema) : schema) + u"." + Bracketed(FEventTabName);
}

String TQXPhysMSSQLEventAlerter::RegisterScript() const {
  const String queue = Bracketed(FQueueName);
  const String service = Bracketed(FServiceName);
  String script = u"IF OBJECT_ID(" + Literal(queue) + u") IS NULL CREATE QUEUE " + queue + u";\n" +
                  u"IF NOT EXISTS (SELECT * FROM sys.services WHERE name = " + Literal(FServiceName) +
                  u") BEGIN CREATE SERVICE " + service + u" ON QUEUE " + queue +
                  u" ([http://schemas.microsoft.com/SQL/Notifications/PostQueryNotification]); " +
                  u"IF EXISTS (SELECT * FROM sys.database_principals WHERE name = N'sql_dependency_subscriber' "
                  u"AND type = 'R') GRANT SEND ON SERVICE::" +
                  service + u" TO sql_dependency_subscriber; END;";
  if (FEventTab) {
    const String table = EventTable();
    script += u"\nIF OBJECT_ID(" + Literal(table) + u") IS NULL CREATE TABLE " + table +
              u" (Name NVARCHAR(128) NOT NULL PRIMARY KEY CLUSTERED, Value BIGINT);";
  }
  return script;
}

String TQXPhysMSSQLEventAlerter::UnregisterScript() const {
  String script;
  if (FDropService)
    script += u"IF EXISTS (SELECT * FROM sys.services WHERE name = " + Literal(FServiceName) + u") DROP SERVICE " +
              Bracketed(FServiceName) + u";";
  if (FDropQueue) {
    const String queue = Bracketed(FQueueName);
    if (!script.empty()) script += u"\n";
    script += u"IF OBJECT_ID(" + Literal(queue) + u") IS NOT NULL DROP QUEUE " + queue + u";";
  }
  return script;
}

void TQXPhysMSSQLEventAlerter::InternalRegister() {
  JoinWaitThread();
  WaitConnection()->InternalExecuteDirect(RegisterScript(), nullptr);
  FWaitStop = false;
  FWaitDone = false;
  FWaitThread = std::make_unique<TQXPhysEventWaitThread>(FWaitStop, [this] { WaitLoop(); });
}

void TQXPhysMSSQLEventAlerter::InternalUnregister() {
  // Nothing is dropped while the wait thread may still wait on it. It is not joined here: a
  // thread that stops the alerter itself waits for this unregistration to end.
  StopWaitThread();
  const String script = UnregisterScript();
  if (!script.empty() && FWaitConnection) WaitConnection()->InternalExecuteDirect(script, nullptr);
}

void TQXPhysMSSQLEventAlerter::WaitThreadDone() {
  {
    std::lock_guard waitLock(FWaitLock);
    FWaitDone = true;
  }
  FWaitDoneChanged.notify_all();
}

void TQXPhysMSSQLEventAlerter::StopWaitThread() {
  FWaitStop = true;
  if (!FWaitThread) return;
  CancelWait();
  std::unique_lock waitLock(FWaitLock);
  FWaitDoneChanged.wait(waitLock, [this] { return FWaitDone; });
}

void TQXPhysMSSQLEventAlerter::JoinWaitThread() {
  StopWaitThread();
  FWaitThread.reset();
}

void TQXPhysMSSQLEventAlerter::CancelWait() {
  // The receive is cancelled on the statement itself once the command counts as aborted.
  BreakWait(FWaitLock, [this] { return FWaiting.load(); }, FWaitCommand, CCancelRetry, [this] {
    if (auto* statement = dynamic_cast<TODBCStatementBase*>(FWaitCommand->GetCliObj())) statement->Cancel();
  });
}

void TQXPhysMSSQLEventAlerter::InternalAbortJob() {
  // The wait thread's own abort (after a failure) is never inside a receive: nothing to cancel.
  FWaitStop = true;
  CancelWait();
}

void TQXPhysMSSQLEventAlerter::Subscribe() {
  TQXPhysMSSQLConnection* wait = WaitConnection();
  const int32_t timeout = GetOptions()->GetTimeout();
  const String options = u"SERVICE=" + FServiceName + u";LOCAL DATABASE=" + FDatabase;
  // The rows first: a new row would end the subscriptions made before it.
  for (const TWatch& watch : FWatches) {
    if (!watch.FTableEvent) continue;
    try {
      wait->InternalExecuteDirect(u"INSERT INTO " + EventTable() + u" (Name, Value) VALUES (" +
                                      Literal(watch.FMessage) + u", 0)",
                                  nullptr);
    } catch (const EQXDBEngineException& e) {
      // A known event has its row already.
      if (e.GetKind() != K::ekUKViolated) throw;
    }
  }
  for (const TWatch& watch : FWatches) {
    if (FWaitStop) return;
    FWaitCommand->Prepare(watch.FQuery, true);
    if (auto* statement = dynamic_cast<TODBCStatementBase*>(FWaitCommand->GetCliObj())) {
      if (timeout > 0) statement->SetSS_QUERYNOTIFICATION_TIMEOUT(static_cast<SQLULEN>(timeout / 1000));
      statement->SetSS_QUERYNOTIFICATION_MSGTEXT(watch.FMessage);
      statement->SetSS_QUERYNOTIFICATION_OPTIONS(options);
    }
    // Running the query subscribes it; its rows are not wanted.
    FWaitCommand->Open(true);
    FWaitCommand->Disconnect();
  }
  String receive = u"WAITFOR (RECEIVE message_body FROM " + Bracketed(FQueueName) + u")";
  if (timeout > 0) receive += u", TIMEOUT " + IntToStr(timeout);
  FWaitCommand->Prepare(receive, true);
}

bool TQXPhysMSSQLEventAlerter::Receive() {
  {
    std::lock_guard waitLock(FWaitLock);
    if (FWaitStop) return false;
    FWaiting = true;
  }
  auto leave = [this] {
    std::lock_guard waitLock(FWaitLock);
    FWaiting = false;
  };
  try {
    // Defining the table opens the command: the first receive waits there.
    if (FMessageTab->GetColumns()->GetCount() == 0)
      FWaitCommand->Define(FMessageTab.get(), TQXPhysMetaInfoMergeMode::mmReset);
    if (FWaitCommand->GetState() != TQXPhysCommandState::csOpen) FWaitCommand->Open(true);
  } catch (...) {
    leave();
    throw;
  }
  leave();
  if (FWaitStop) return false;
  if (FWaitCommand->GetState() == TQXPhysCommandState::csOpen) FWaitCommand->Fetch(FMessageTab.get(), true, true);
  FWaitCommand->Close();
  TQXDatSTableRowList* rows = FMessageTab->GetRows();
  const int count = rows->GetCount();
  for (int i = 0; i < count; ++i)
    PostEvent(new TQXPhysMSSQLEventMessage(QXMSSQLNotificationName(QXMSSQLMessageBodyText(rows->GetItemsI(i)->GetData(0))),
                                           String()));
  FMessageTab->Clear();
  // Each delivery ended the subscriptions.
  return count > 0;
}

void TQXPhysMSSQLEventAlerter::InternalHandle(TQXPhysEventMessage* AMsg) {
  auto* msg = static_cast<TQXPhysMSSQLEventMessage*>(AMsg);
  if (IPtr<IQXPhysEventHandler> handler = GetHandler()) handler->HandleEvent(msg->FName, Variant(msg->FMessage));
}

void TQXPhysMSSQLEventAlerter::InternalSignal(const String& AEvent, const Variant&) {
  if (ReadNames(FNames.get()).FTableEvents.empty()) QXCapabilityNotSupported(this, {u"Phys", u"MSSQL"});
  static_cast<TQXPhysMSSQLConnection*>(FConnectionObj)
      ->InternalExecuteDirect(u"UPDATE " + EventTable() + u" SET Value = Value + 1 WHERE Name = " +
                                  Literal(AEvent),
                              nullptr);
}

}  // namespace Quonix
