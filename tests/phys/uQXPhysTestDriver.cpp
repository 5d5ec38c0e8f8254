/*
 * Plays a database driver from a script, so that tests decide how connects, fetches, executes and
 * transactions turn out. One process-wide script object holds the counters, result sets, due
 * failures and hooks; the overridden driver slots log to it, raise what it has due and answer from
 * its data. A test therefore resets the script first and fills it before the calls that read it. A
 * scope object does the resetting around a driver manager opened on a temporary definition file,
 * and helpers add definitions and connections to that manager. A recording monitor client, apart
 * from the script, keeps trace events as text lines.
 */
#include "uQXPhysTestDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "RtlFiles.h"
#include "RtlString.h"
#include "uQXDatSManager.h"
#include "uQXStanConst.h"
#include "uQXPhysCmdGenerator.h"
#include "uQXStanError.h"

namespace QuonixTest {

// Puts the script back to its defaults. Only the log is guarded by a lock; the maps, vectors and
// hooks are changed without one, so no fake driver object may be working on another thread
// meanwhile.
void TTestDriverScript::Reset() {
  Constructions = 0;
  Loads = 0;
  Unloads = 0;
  FailLoads = 0;
  LoadDelayMs = 0;
  FailConstruction = false;
  ForceDisconnectWaitMs = 5000;
  ForceDisconnects = 0;
  DisconnectTimeouts = 0;
  FailConnects = 0;
  FailConnectKind = TQXCommandExceptionKind::ekServerGone;
  FailPings = 0;
  FailPingKind = TQXCommandExceptionKind::ekServerGone;
  SetUpDialect = nullptr;
  MakeDialect = nullptr;
  ResultSets.clear();
  NoResultSet.clear();
  ServerMessages.clear();
  DescribeStoredProcs = false;
  MetaRows.clear();
  CommandFailures.clear();
  LogFetches = true;
  OnFetch = nullptr;
  ExecutedRows = 0;
  FailingRows.clear();
  AppliedRows.clear();
  LogExecutes = true;
  OnExecute = nullptr;
  OnNotify = nullptr;
  RowsAffected = -1;
  MalfunctionAfterRows = -1;
  MakeGenerator = nullptr;
  ScriptedGenerator = false;
  NoGenerator = false;
  DialectGenerator = false;
  ServerVersion = 0;
  ClientVersion = 0;
  // The returned lines are dropped: the call is made for its side effect of emptying the log under
  // FLogLock.
  TakeLog();
}

void TTestDriverScript::Log(const String& ALine) {
  std::lock_guard lock(FLogLock);
  FLog.push_back(ALine);
}

std::vector<String> TTestDriverScript::TakeLog() {
  std::lock_guard lock(FLogLock);
  // Handing out the lines and leaving an empty vector is one step under the lock, so a line logged
  // by another thread lands in this batch or in the next and is not lost.
  return std::exchange(FLog, {});
}

TTestDriverScript& TestDriverScript() {
  // Built at the first call and kept until the process ends, so settings carry over from test to
  // test unless Reset runs.
  static TTestDriverScript script;
  return script;
}

// ---------------------------------------------------------------------------------------------
// TTestDriver

TTestDriver::TTestDriver(TQXPhysManager* AManager, IQXStanDefinition* ADriverDef) : TQXPhysDriver(AManager, ADriverDef) {
  // Raised before the counter moves, so Constructions counts only the constructors that got
  // through.
  if (TestDriverScript().FailConstruction) throw Exception(u"test driver construction failed");
  ++TestDriverScript().Constructions;
}

void TTestDriver::InternalLoad() {
  TTestDriverScript& script = TestDriverScript();
  // The delay comes before the counting, so a test that sees Loads go up knows that the sleep of
  // that load is over.
  if (int ms = script.LoadDelayMs) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  // Counted before the scripted failure below: a load that fails still adds to Loads.
  ++script.Loads;
  // Takes one failure off the counter atomically, as loads may run in parallel. A failed exchange
  // reloads fails and the loop tries again; a successful one leaves through the error. With
  // FailLoads at 2 and three loads at once, two raise and the third finds 0 and succeeds.
  int fails = script.FailLoads;
  while (fails > 0)
    if (script.FailLoads.compare_exchange_weak(fails, fails - 1)) Error(314, {String(u"libquonixtest.so"), String()});
}

void TTestDriver::InternalUnload() { ++TestDriverScript().Unloads; }

TQXPhysConnection* TTestDriver::InternalCreateConnection(TQXPhysConnectionHost* AConnHost) {
  return new TTestConnection(this, AConnHost);
}

void RegisterTestDriver() {
  static std::once_flag once;
  // The flag lets any number of scopes and threads ask for the registration while the class is
  // registered a single time.
  std::call_once(once, [] { TQXPhysManager::RegisterDriverClass(TTestDriver::StaticClass()); });
}

// ---------------------------------------------------------------------------------------------
// TTestTransaction

namespace {

// Raises the scripted failure of ASlot when one is due.
void CommandFailure(const String& ASlot) {
  // Skip is used up first, then Count. With Skip 2 and Count 1 the first two calls pass, the third
  // raises and later ones pass again. A used-up entry stays in the map with Count 0. The map and
  // its counters have no lock, unlike the atomic counters for connects and pings.
  TTestDriverScript& script = TestDriverScript();
  auto it = script.CommandFailures.find(ASlot);
  if (it == script.CommandFailures.end()) return;
  // A reference, so that the countdowns below change the script itself and last from call to call.
  TTestFailure& f = it->second;
  if (f.Skip > 0) {
    --f.Skip;
    return;
  }
  if (f.Count <= 0) return;
  --f.Count;
  EQXDBEngineException e(1, Format(u"%s failed: server gone", {ASlot}));
  // The kind travels in an error item, not in the exception's own message, so callers that tell
  // failures apart by kind need this item.
  e.AppendError(1, 1, e.GetMessage(), String(), f.Kind, -1, -1);
  throw e;
}

// Logs ALine, then raises the scripted failure of ASlot when one is due.
void Slot(const String& ALine, const String& ASlot) {
  // Logging comes first, so a call that then fails still leaves its line in the log.
  TestDriverScript().Log(ALine);
  CommandFailure(ASlot);
}

}  // namespace

void TTestTransaction::InternalStartTransaction(uint32_t AID) { Slot(u"start " + UIntToStr(AID), u"start"); }
void TTestTransaction::InternalCommit(uint32_t AID) { Slot(u"commit " + UIntToStr(AID), u"commit"); }
void TTestTransaction::InternalRollback(uint32_t AID) { Slot(u"rollback " + UIntToStr(AID), u"rollback"); }
// With the dialect's generator the base slots also run its savepoint statements.
void TTestTransaction::InternalSetSavepoint(const String& AName) {
  // Shares the "start" entry with real transaction starts, so a Skip or Count there is used up by
  // both. A failure raised here also keeps the savepoint statement below from running.
  Slot(u"savepoint " + AName, u"start");
  if (TestDriverScript().DialectGenerator) TQXPhysTransaction::InternalSetSavepoint(AName);
}
void TTestTransaction::InternalRollbackToSavepoint(const String& AName) {
  Slot(u"rollback to " + AName, u"rollback");
  if (TestDriverScript().DialectGenerator) TQXPhysTransaction::InternalRollbackToSavepoint(AName);
}
void TTestTransaction::InternalCommitSavepoint(const String& AName) {
  Slot(u"release " + AName, u"commit");
  if (TestDriverScript().DialectGenerator) TQXPhysTransaction::InternalCommitSavepoint(AName);
}
void TTestTransaction::InternalChanged() { Slot(u"changed", u"changed"); }
// Select and unselect are logged without a look at CommandFailures, so the script cannot make them
// fail.
void TTestTransaction::InternalSelect() { TestDriverScript().Log(u"select"); }
void TTestTransaction::InternalUnSelect() { TestDriverScript().Log(u"unselect"); }
void TTestTransaction::InternalNotify(TQXPhysTxNotification ANotification, TQXPhysCommand* ACommand) {
  TestDriverScript().Log(u"tx " + GetEnumName(ANotification));
  // Runs before the base class hears the notification: when the hook raises, the base handling is
  // skipped, though the line is already logged.
  if (TestDriverScript().OnNotify) TestDriverScript().OnNotify(ANotification);
  TQXPhysTransaction::InternalNotify(ANotification, ACommand);
}

// ---------------------------------------------------------------------------------------------
// TTestEventAlerter

void TTestEventAlerter::Post(const String& AName, const Variant& AArgument) {
  // The message is filled completely before PostEvent, because it may be handled on another thread
  // from then on. Nothing here touches or frees it afterwards.
  auto* msg = new TTestEventMessage();
  msg->Name = AName;
  msg->Argument = AArgument;
  PostEvent(msg);
}

void TTestEventAlerter::InternalAllocHandle() { TestDriverScript().Log(u"alloc"); }
void TTestEventAlerter::InternalReleaseHandle() { TestDriverScript().Log(u"release"); }
void TTestEventAlerter::InternalRegister() { Slot(u"register " + GetNames()->GetCommaText(), u"register"); }
void TTestEventAlerter::InternalUnregister() { TestDriverScript().Log(u"unregister"); }

void TTestEventAlerter::InternalHandle(TQXPhysEventMessage* AMsg) {
  // The cast is unchecked and relies on the messages of this alerter being made by Post, which
  // creates this type.
  auto* msg = static_cast<TTestEventMessage*>(AMsg);
  // The local reference keeps the handler alive during the call. Without a handler, or for a name
  // not in the list, the event is dropped silently.
  IPtr<IQXPhysEventHandler> handler = GetHandler();
  if (handler && GetNames()->IndexOf(msg->Name) >= 0) handler->HandleEvent(msg->Name, msg->Argument);
}

void TTestEventAlerter::InternalSignal(const String& AEvent, const Variant& AArgument) {
  TestDriverScript().Log(u"signal " + AEvent);
  // Goes the same way as an event from outside, so the alerter hears its own signal if it listens
  // to that name.
  Post(AEvent, AArgument);
}

// ---------------------------------------------------------------------------------------------
// TTestConnection

namespace {

// Counts one scripted failure down; raises a database error of AKind while any is left.
void ScriptedFailure(std::atomic<int>& AFailures, TQXCommandExceptionKind AKind, const char16_t* AWhat) {
  // Works like the countdown in InternalLoad: the exchange claims one failure, and the throw ends
  // the loop. A count of 0 or less raises nothing, and once the count is used up the calls succeed
  // again.
  int left = AFailures;
  while (left > 0)
    if (AFailures.compare_exchange_weak(left, left - 1)) {
      EQXDBEngineException e(1, Format(u"%s failed: server gone", {AWhat}));
      e.AppendError(1, 1, e.GetMessage(), String(), AKind, -1, -1);
      throw e;
    }
}

}  // namespace

void TTestConnection::InternalConnect() {
  TTestDriverScript& script = TestDriverScript();
  script.Log(u"connect");
  ScriptedFailure(script.FailConnects, script.FailConnectKind, u"connect");
}

void TTestConnection::InternalDisconnect() { TestDriverScript().Log(u"disconnect"); }

void TTestConnection::InternalPing() {
  TTestDriverScript& script = TestDriverScript();
  script.Log(u"ping");
  ScriptedFailure(script.FailPings, script.FailPingKind, u"ping");
  // Reached only when no failure was due, so a ping that is scripted to fail does not run the
  // generator's ping statement.
  if (script.DialectGenerator) TQXPhysConnection::InternalPing();
}

TQXPhysConnectionMetadata* TTestConnection::InternalCreateMetadata() {
  TTestDriverScript& script = TestDriverScript();
  if (script.MakeDialect) return script.MakeDialect(this);
  auto* dialect = new TStubDialect(this, script.ServerVersion, script.ClientVersion);
  // Runs after the stub was built with the script's versions, so the hook can still change what
  // they set up.
  if (script.SetUpDialect) script.SetUpDialect(*dialect);
  return dialect;
}

TQXPhysCommand* TTestConnection::InternalCreateCommand() { return new TTestCommand(this); }

// The fake dialect writes the neutral SQL of the generator base.
IPtr<IQXPhysCommandGenerator> TTestConnection::InternalCreateCommandGenerator(IQXPhysCommand* ACommand) {
  // The order of the tests decides when several settings are on: MakeGenerator, then NoGenerator,
  // ScriptedGenerator and DialectGenerator, with the library's base generator last. With both
  // NoGenerator and ScriptedGenerator set, for example, the result is nullptr.
  const TTestDriverScript& script = TestDriverScript();
  if (script.MakeGenerator) return script.MakeGenerator(this, ACommand);
  if (script.NoGenerator) return nullptr;
  if (script.ScriptedGenerator) return IPtr<IQXPhysCommandGenerator>(new TTestCommandGenerator());
  if (script.DialectGenerator) {
    if (ACommand) return IPtr<IQXPhysCommandGenerator>(new TTestDialectGenerator(ACommand));
    return IPtr<IQXPhysCommandGenerator>(new TTestDialectGenerator(static_cast<IQXPhysConnection*>(this)));
  }
  if (ACommand) return IPtr<IQXPhysCommandGenerator>(new TQXPhysCommandGenerator(ACommand));
  return IPtr<IQXPhysCommandGenerator>(new TQXPhysCommandGenerator(static_cast<IQXPhysConnection*>(this)));
}

IPtr<IQXPhysEventAlerter> TTestConnection::InternalCreateEvent(const String& AEventKind) {
  return IPtr<IQXPhysEventAlerter>(new TTestEventAlerter(this, AEventKind));
}

// ---------------------------------------------------------------------------------------------
// TTestCommand


void TTestCommand::InternalPrepare() {
  TestDriverScript().Log(u"prepare " + GetSQLText());
  // A prepare that is scripted to fail stops here, before any parameters are described.
  CommandFailure(u"prepare");
  using enum TQXPhysCommandKind;
  const TQXPhysCommandKind kind = GetCommandKind();
  if (TestDriverScript().DescribeStoredProcs &&
      (kind == skStoredProc || kind == skStoredProcWithCrs || kind == skStoredProcNoCrs)) {
    // The procedure's own name is the command text; the catalog, schema and base object come from
    // their separate properties.
    TQXPhysParsedName name;
    name.FCatalog = GetCatalogName();
    name.FSchema = GetSchemaName();
    name.FBaseObject = GetBaseObjectName();
    name.FObject = GetCommandText();
    GenerateStoredProcParams(name, GetOverload());
  }
}

void TTestCommand::InternalUnprepare() {
  TestDriverScript().Log(u"unprepare");
  CommandFailure(u"unprepare");
}

bool TTestCommand::OpenSet(size_t AIndex) {
  TTestDriverScript& script = TestDriverScript();
  // The index is stored even when no such set exists. With two sets, the move past the last stores
  // 2 and answers false, and a further move stores 3 and answers false again.
  FSetIndex = AIndex;
  FRow = 0;
  // Points into the script's own vector, so a test must not add, remove or reset result sets while
  // a command is reading one.
  FSet = AIndex < script.ResultSets.size() ? &script.ResultSets[AIndex] : nullptr;
  return FSet != nullptr;
}

bool TTestCommand::InternalOpen() {
  TTestDriverScript& script = TestDriverScript();
  if (GetMetaInfoKind() != TQXPhysMetaInfoKind::mkNone) {
    script.Log(u"meta " + GetEnumName(GetMetaInfoKind()) + u" " + GetBaseObjectName() + u"|" + GetCommandText());
    CommandFailure(u"open");
    // The same key that a test uses in MetaRows: the command text, or the base object when the
    // text is empty.
    const String object = GetCommandText().empty() ? GetBaseObjectName() : GetCommandText();
    // An object the script does not know gets an empty entry, so the open succeeds with no rows
    // instead of failing. The rows are copied into the command, and fetching then works as for an
    // ordinary set. Only rows are filled in, no column descriptions.
    FMetaSet.Rows = script.MetaRows[{GetMetaInfoKind(), object}];
    FSet = &FMetaSet;
    FRow = 0;
    return true;
  }
  script.Log(u"open");
  CommandFailure(u"open");
  // The statement's whole text must match exactly; a difference in case or spacing makes it open
  // the first result set.
  for (const String& text : script.NoResultSet)
    if (text == GetSQLText()) return false;
  return OpenSet(0);
}

bool TTestCommand::InternalNextRecordSet() {
  TestDriverScript().Log(u"next");
  CommandFailure(u"next");
  // Goes on from the stored index: after an open or an execute, which leave it at 0, this opens
  // the second set.
  return OpenSet(FSetIndex + 1);
}

// ATimes is the end of the range and not a count: the rows run are AOffset to ATimes - 1, so
// ATimes 10 with AOffset 4 runs six rows. ACount reports the rows applied, and it is set before a
// row failure or partial run is raised, so the caller can read it beside the error.
void TTestCommand::InternalExecute(int ATimes, int AOffset, int& ACount) {
  TTestDriverScript& script = TestDriverScript();
  // Server messages are refreshed before anything can fail, so they are there after a failed
  // execute too. A connection of another class is passed over.
  if (auto* conn = dynamic_cast<TTestConnection*>(GetConnection().Get())) conn->KeepServerMessages();
  if (script.LogExecutes) script.Log(Format(u"execute %d %d", {AOffset, ATimes}));
  // An execute runs the text from its first statement: a move to the next result set goes on
  // from there.
  FSetIndex = 0;
  // Comes before the state check, so a hook that aborts the command, or waits for another thread
  // to do so, makes this call end as cancelled with no row run.
  if (script.OnExecute) script.OnExecute(this);
  if (GetState() == TQXPhysCommandState::csAborting) {
    // Interrupted meanwhile, as a database call ends when it is cancelled.
    EQXDBEngineException e(1, u"execute cancelled");
    e.AppendError(1, 1, e.GetMessage(), String(), TQXCommandExceptionKind::ekCmdAborted, -1, -1);
    throw e;
  }
  CommandFailure(u"execute");
  // Needs a call of at least two rows; a single-row call leaves the setting armed for a later one.
  // FailingRows is not looked at on this path.
  if (ATimes - AOffset > 1 && script.MalfunctionAfterRows >= 0) {
    // The exchange disarms the setting, so a retry of the rest runs normally. With the setting at
    // 3, AOffset 2 and ATimes 10, ACount becomes min(3, 8) = 3 and rows 2, 3 and 4 count as
    // applied.
    ACount = std::min(script.MalfunctionAfterRows.exchange(-1), ATimes - AOffset);
    for (int row = AOffset; row < AOffset + ACount; ++row) {
      ++script.ExecutedRows;
      if (script.LogExecutes) script.AppliedRows.push_back(row);
    }
    EQXDBEngineException e(1, u"the array ran in part");
    e.AppendError(1, 1, e.GetMessage(), String(), TQXCommandExceptionKind::ekArrExecMalfunc, -1, -1);
    throw e;
  }
  IPtr<IQXPhysConnectionMetadata> meta;
  GetConnection()->CreateMetadata(meta);
  // The dialect decides what a failing row does to the rest, so tests choose the mode through the
  // script's dialect hooks.
  const TQXPhysArrayExecMode mode = meta->GetArrayExecMode();
  std::unique_ptr<EQXDBEngineException> failure;
  // Kept apart from the script's AppliedRows until the loop ends, so that undoing a call drops its
  // own rows and not those of earlier calls.
  std::vector<int> applied;
  ACount = 0;
  // Take rows 0 to 4 with row 2 failing. Collecting all errors applies 0, 1, 3 and 4 and gives
  // ACount 4; undoing all gives 0 and no applied rows; otherwise the loop stops with 0 and 1
  // applied and ACount 2. ExecutedRows counts each row tried, undone ones included.
  for (int row = AOffset; row < ATimes; ++row) {
    ++script.ExecutedRows;
    auto it = script.FailingRows.find(row);
    if (it == script.FailingRows.end()) {
      ++ACount;
      if (script.LogExecutes) applied.push_back(row);
      continue;
    }
    // An entry of 1 is erased as its row fails, so the next run of that row succeeds. An entry
    // that starts at 0 steps to -1 and is kept, so the row goes on failing.
    if (--it->second == 0) script.FailingRows.erase(it);
    // The exception's own message names the first failing row; later failing rows only add items,
    // each with its row index.
    if (!failure) failure = std::make_unique<EQXDBEngineException>(1, Format(u"row %d failed", {row}));
    failure->AppendError(1, 2, Format(u"row %d failed", {row}), String(), TQXCommandExceptionKind::ekUKViolated,
                         -1, row);
    if (mode == TQXPhysArrayExecMode::aeCollectAllErrors) continue;
    if (mode == TQXPhysArrayExecMode::aeOnErrorUndoAll) {
      ACount = 0;
      applied.clear();
    }
    break;
  }
  // Done before the throw, so the rows that were applied ahead of a failing one are on record.
  script.AppliedRows.insert(script.AppliedRows.end(), applied.begin(), applied.end());
  // Throws a copy, because the collected object is destroyed with its unique_ptr as the stack
  // unwinds.
  if (failure) throw EQXDBEngineException(*failure);
  // Replaces the count only for a call without failures, since the throw above has left otherwise.
  // The default of -1 keeps the number of rows run.
  if (script.RowsAffected >= 0) ACount = script.RowsAffected;
}

void TTestCommand::InternalAbort() { TestDriverScript().Log(u"abort"); }

void TTestCommand::InternalClose() {
  TestDriverScript().Log(u"close");
  CommandFailure(u"close");
}

uint32_t TTestCommand::InternalFetchRowSet(TQXDatSTable* ATable, TQXDatSRow*, uint32_t ARowsetSize) {
  TTestDriverScript& script = TestDriverScript();
  // The hook runs ahead of the failure check and of any row, so what it does to the command or the
  // script takes effect in this same fetch.
  if (script.OnFetch) script.OnFetch(this);
  CommandFailure(u"fetch");
  uint32_t n = 0;
  if (FSet) {
    TQXDatSTableRowList* rows = ATable->GetRows();
    // FRow lives on between calls, so each fetch continues where the last one stopped. A set of
    // five rows fetched by two gives 2, 2, 1 and then 0. Without an open set the answer is 0.
    for (; n < ARowsetSize && FRow < FSet->Rows.size(); ++n) rows->Add(FSet->Rows[FRow++]);
  }
  if (script.LogFetches) script.Log(Format(u"fetch %d %d", {static_cast<int>(ARowsetSize), static_cast<int>(n)}));
  return n;
}

bool TTestCommand::InternalColInfoStart(TQXPhysDataTableInfo& ATabInfo) {
  // FDescribing is a stack with one entry per nesting level. A source identifier of -1 starts over
  // with the command's own set; any other value goes down into the column given last. For columns
  // A, B (holding X) and C the order is: A, B, start again, X, false, C.
  if (ATabInfo.FSourceID == -1) {
    FDescribing.clear();
    // Before the first open the statement describes the set it would return first.
    const TTestDriverScript& script = TestDriverScript();
    const TTestResultSet* set = FSet;
    if (!set && !script.ResultSets.empty() &&
        std::find(script.NoResultSet.begin(), script.NoResultSet.end(), GetSQLText()) == script.NoResultSet.end())
      set = &script.ResultSets[0];
    if (!set) return false;
    // Sets are numbered from 1, so the first result set gets 1 and cannot be mistaken for the -1
    // that asks for the top level.
    ATabInfo.FSourceID = static_cast<int>(FSetIndex) + 1;
    FDescribing.push_back({&set->Columns, 0});
    return true;
  }
  // FNext 0 means that no column of this level was given yet, so there is none whose nested set
  // could be described.
  if (FDescribing.empty() || FDescribing.back().FNext == 0) return false;
  // FNext already points past the column given last, hence the - 1. The reference is to the column
  // list and not to the stack, so it stays valid when the push below makes the stack grow.
  const TTestResultSet::TColumn& holder = (*FDescribing.back().FColumns)[FDescribing.back().FNext - 1];
  ATabInfo.FOriginName = holder.Name;
  // Pushed even when the column holds no nested columns; the next InternalColInfoGet then finds an
  // empty list and pops it again.
  FDescribing.push_back({&holder.Nested, 0});
  return true;
}

bool TTestCommand::InternalColInfoGet(TQXPhysDataColumnInfo& AColInfo) {
  if (FDescribing.empty()) return false;
  TDescribing& table = FDescribing.back();
  if (table.FNext >= table.FColumns->size()) {
    // Leaving a level uncovers its parent, whose FNext was kept, so the next call goes on with the
    // column after the nested one.
    FDescribing.pop_back();
    return false;
  }
  const TTestResultSet::TColumn& col = (*table.FColumns)[table.FNext++];
  AColInfo.FSourceName = col.Name;
  // Read after the increment above, so it is the position counted from 1: the first column gives
  // 1.
  AColInfo.FSourceID = static_cast<int>(table.FNext);
  AColInfo.FSourceType = col.Type;
  AColInfo.FSourceTypeName = String(C_QX_DataTypeNames[Ord(col.Type)]);
  AColInfo.FType = col.Type;
  AColInfo.FOriginTabName.FObject = col.OriginTable;
  AColInfo.FOriginColName = col.OriginColumn;
  AColInfo.FAttrs = col.Attrs;
  AColInfo.FLen = col.Len;
  AColInfo.FPrec = col.Prec;
  AColInfo.FScale = col.Scale;
  return true;
}

IPtr<IQXPhysCommand> MakeArrayUpdate(IQXPhysConnection* AConn, int ARows, int ABatch) {
  IPtr<IQXPhysCommand> cmd;
  AConn->CreateCommand(cmd);
  // Comes before the parameter is touched: the parameter X arises from the command text, and
  // GetItems(0) needs it to exist.
  cmd->SetCommandText(u"UPDATE T SET X = :X");
  cmd->GetParams()->GetItems(0)->SetDataType(TFieldType::ftInteger);
  // Type and array size are set ahead of Prepare, so the command is prepared as an array
  // statement. The elements are given no values here.
  cmd->GetParams()->SetArraySize(ARows);
  cmd->GetOptions()->GetResourceOptions()->SetArrayDMLSize(ABatch);
  cmd->Prepare(String(), true);
  return cmd;
}

// ---------------------------------------------------------------------------------------------
// TTestCommandGenerator

namespace {
String Dotted(const String& A, const String& B, const String& C, const String& D) {
  // Empty parts keep their dots, so a test sees which part was missing: schema S and procedure P
  // alone give ".S..P".
  return A + u"." + B + u"." + C + u"." + D;
}
}  // namespace

String TTestCommandGenerator::GenerateStoredProcParams(const String& ACatalog, const String& ASchema,
                                                       const String& APackage, const String& AProc,
                                                       uint16_t AOverload) {
  return u"spparams " + Dotted(ACatalog, ASchema, APackage, AProc) + u";" + IntToStr(AOverload);
}

String TTestCommandGenerator::GenerateStoredProcCall(const String& ACatalog, const String& ASchema,
                                                     const String& APackage, const String& AProc,
                                                     TQXPhysCommandKind ASPUsage) {
  return u"spcall " + Dotted(ACatalog, ASchema, APackage, AProc) + u" " + GetEnumName(ASPUsage);
}

String TTestCommandGenerator::GenerateSelectMetaInfo(TQXPhysMetaInfoKind AKind, const String& ACatalog,
                                                     const String& ASchema, const String& ABaseObject,
                                                     const String& AObject, const String&, TQXPhysObjectScopes,
                                                     TQXPhysTableKinds, uint16_t) {
  // Parameters are added only when SetParams has supplied a list. That list is not cleared first,
  // so a second call on it adds the six names again.
  if (FParams)
    for (const char16_t* name : {u"CAT", u"sch", u"Bas", u"OBJ", u"WIL", u"OVE"}) FParams->Add()->SetName(name);
  return u"meta " + GetEnumName(AKind) + u" " + Dotted(ACatalog, ASchema, ABaseObject, AObject);
}

String TTestCommandGenerator::GenerateLimitSelect(const String& ASQL, int ASkip, int ARows, bool AOneMore) {
  // The numbers are written as they come, without a range check. The text "Q" with skip 5, rows 10
  // and one more gives "Q LIMIT 5 10 +1".
  return ASQL + Format(u" LIMIT %d %d", {ASkip, ARows}) + (AOneMore ? u" +1" : u"");
}

void TTestConnection::InternalChangePassword(const String& AUserName, const String& AOldPassword,
                                             const String& ANewPassword) {
  TestDriverScript().Log(u"password " + AUserName + u" " + AOldPassword + u" " + ANewPassword);
}

void TTestConnection::InternalExecuteDirect(const String& ASQL, TQXPhysTransaction*) {
  // Command executes log with the same first word but go on with two numbers, so a test tells the
  // two apart by what follows.
  TestDriverScript().Log(u"execute " + ASQL);
}

// Answers nullptr until an execute has kept messages for the first time. The connection owns the
// log, so the pointer must not outlive it.
TQXLog* TTestConnection::GetMessages() { return FServerMessages.get(); }

void TTestConnection::KeepServerMessages() {
  const std::vector<String>& lines = TestDriverScript().ServerMessages;
  if (lines.empty()) return;
  if (!FServerMessages) FServerMessages = std::make_unique<TQXLog>();
  // The log is reused and emptied first, so it holds the lines of the latest execute and does not
  // pile them up.
  FServerMessages->Clear();
  for (const String& line : lines) FServerMessages->Add(line);
}

void TTestConnection::ForceDisconnect() {
  TTestDriverScript& script = TestDriverScript();
  // Counts attempts, those that time out included; the successful ones are this count less
  // DisconnectTimeouts.
  ++script.ForceDisconnects;
  if (OnForceDisconnect) OnForceDisconnect();
  // Taken after the hook has returned, so time spent there does not shorten the wait. The steady
  // clock keeps the limit independent of changes to the system time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(script.ForceDisconnectWaitMs.load());
  // Polled with TryEnter for the bounded wait: ThreadSanitizer does not follow timed locks.
  while (!GetConnLock().TryEnter()) {
    // Checked after a failed try, so even a wait of 0 ms makes one attempt at the lock.
    if (std::chrono::steady_clock::now() >= deadline) {
      ++script.DisconnectTimeouts;
      // Gives up without holding the lock and without disconnecting, so the connection is left as
      // it was.
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  try {
    TQXPhysConnection::ForceDisconnect();
  } catch (...) {
    // Without this the lock would stay held after an error and block later users of the
    // connection. The error itself is passed on unchanged.
    GetConnLock().Leave();
    throw;
  }
  GetConnLock().Leave();
}

// ---------------------------------------------------------------------------------------------
// TTestDriverService

void TTestDriverService::InternalExecute() {
  ++Executes;
  // Recorded before the scripted failure, so a test can check the state for runs that raise as
  // well.
  StateDuringExecute = GetDriverLink()->GetDriverState();
  if (FailExecute) throw Exception(u"service run failed");
}

// ---------------------------------------------------------------------------------------------
// TTestMoniClient

namespace {

String ArgText(const VarRec& AArg) {
  switch (AArg.GetKind()) {
    case VarRec::vtUnicodeString: return AArg.AsUnicodeString();
    case VarRec::vtPWideChar: return AArg.AsPWideChar() ? String(AArg.AsPWideChar()) : String();
    case VarRec::vtInteger: return IntToStr(AArg.AsInteger());
    case VarRec::vtInt64: return IntToStr(AArg.AsInt64());
    case VarRec::vtBoolean: return AArg.AsBoolean() ? u"True" : u"False";
    case VarRec::vtVariant: return VarToStr(AArg.AsVariant());
    // Kinds without a case of their own still give a mark, so the line keeps its shape and the
    // name and value pairs do not shift.
    default: return u"?";
  }
}

}  // namespace

// Arguments are read in pairs of name and value, so the loop body moves the iterator once itself.
// The arguments "A", 1, "B" end the line with " A=1 B".
void TTestMoniClient::Notify(TQXMoniEventKind AKind, TQXMoniEventStep AStep, TObject*, const String& AMsg,
                             TVarRecList AArgs) {
  String line = GetEnumName(AKind) + u" " + GetEnumName(AStep) + u" " + AMsg;
  for (auto it = AArgs.begin(); it != AArgs.end(); ++it) {
    line += u" " + ArgText(*it);
    // With an odd number of arguments the last name has no value; leaving here keeps the loop from
    // stepping past the end.
    if (++it == AArgs.end()) break;
    line += u"=" + ArgText(*it);
  }
  // The text is complete by now, so the lock covers just the two appends. They must stay together,
  // because Lines matches a line to its kind by index.
  std::lock_guard lock(FLock);
  FLines.push_back(line);
  FKinds.push_back(AKind);
}

uint32_t TTestMoniClient::RegisterAdapter(IQXMoniAdapter* AAdapter) {
  ++FRegistrations;
  AdapterChanged(AAdapter);
  // The same number for every adapter; here adapters are counted, not told apart.
  return 1;
}

void TTestMoniClient::AdapterChanged(IQXMoniAdapter* AAdapter) {
  // Reads the items as a remote client does, so their values are part of what was sent.
  String line = u"items";
  for (int i = 0; i < AAdapter->GetItemCount(); ++i) {
    String name;
    Variant value;
    TQXMoniAdapterItemKind kind;
    AAdapter->GetItem(i, name, value, kind);
    // A byte array (a binary parameter's value) has no text of its own: its size stands for it.
    line += u" " + name + u"=" +
            (VarIsArray(value) ? u"<" + IntToStr(static_cast<int>(VarArrayToBytes(value).size())) + u" bytes>"
                               : VarToStr(value));
  }
  std::lock_guard lock(FLock);
  FLines.push_back(line);
  // Keeps FKinds as long as FLines. An empty optional equals no kind, so item reports are left out
  // when lines are asked for by kind.
  FKinds.push_back(std::nullopt);
}

std::vector<String> TTestMoniClient::Lines() {
  std::lock_guard lock(FLock);
  // A copy made under the lock, so the caller can go through it while other threads go on
  // recording.
  return FLines;
}

std::vector<String> TTestMoniClient::Lines(TQXMoniEventKind AKind) {
  std::lock_guard lock(FLock);
  std::vector<String> result;
  for (size_t i = 0; i < FLines.size(); ++i)
    if (FKinds[i] == AKind) result.push_back(FLines[i]);
  return result;
}

String TTestMoniClient::Everything() {
  String all;
  // Lines takes the lock itself. Taking it here as well would lock a non-recursive mutex twice on
  // one thread.
  for (const String& line : Lines()) all += line + u"\n";
  return all;
}

TTestMoniFactories::TTestMoniFactories(bool ARemote, bool AFlatFile, bool ACustom) {
  if (ARemote)
    FFactories.push_back(new TQXMultyInstanceFactory(TTestRemoteMoniClient::StaticClass(), IQXMoniRemoteClient::IID));
  if (AFlatFile)
    FFactories.push_back(
        new TQXMultyInstanceFactory(TTestFlatFileMoniClient::StaticClass(), IQXMoniFlatFileClient::IID));
  if (ACustom)
    FFactories.push_back(new TQXMultyInstanceFactory(TTestMoniClient::StaticClass(), IQXMoniCustomClient::IID));
}

TTestMoniFactories::~TTestMoniFactories() {
  // The list holds plain owning pointers, which is why the class forbids copying: a copy would
  // delete the factories twice.
  for (TQXFactory* f : FFactories) delete f;
}

TTestMoniClient* MonitorOf(IQXPhysConnection* AConn) {
  // Gives nullptr as well when the monitor is a client of another class. The plain pointer holds
  // no reference, so it is good only while the connection keeps its monitor.
  return dynamic_cast<TTestMoniClient*>(AConn->GetMonitor().Get());
}

// ---------------------------------------------------------------------------------------------
// TTestManagerScope

TTestManagerScope::TTestManagerScope(const String& AIniText, int AShutdownTimeoutMs) {
  RegisterTestDriver();
  // Comes before the manager opens, so nothing that an earlier test scripted can affect the
  // loading of drivers.
  TestDriverScript().Reset();
  FManager = QXPhysManager();
  FObj = QXPhysManagerObj();
  FObj->SetShutdownTimeout(AShutdownTimeoutMs);
  FFile = CreateTempFile(GetTempDir(), u"qxdrivers");
  // The stream is a temporary that is flushed and closed at the end of this statement, so the file
  // is complete before the manager reads it.
  std::ofstream(Utf8Encode(FFile), std::ios::binary) << Utf8Encode(AIniText);
  IPtr<IQXStanDefinitions> defs = FManager->GetDriverDefs();
  // The definition list outlives a single test, so entries of an earlier one are removed before
  // the new file name is set.
  defs->Clear();
  // Read whatever an earlier test of the process left the setting at.
  defs->SetAutoLoad(true);
  defs->GetStorage()->SetFileName(FFile);
  FManager->Open();
}

TTestManagerScope::~TTestManagerScope() {
  try {
    // A test that left the manager stopping (error 334) ends it here.
    if (FManager->GetState() != TQXPhysManagerState::dmsActive) FManager->Open();
    FManager->Close();
  } catch (const Exception& e) {
    // An exception leaving a destructor would end the whole test program, so it is turned into a
    // failure of the current test.
    ADD_FAILURE() << "closing the driver manager: " << Utf8Encode(e.GetMessage());
  }
  FManager->GetDriverDefs()->GetStorage()->SetFileName(String());
  // The manager is shared by the process, so later users must find the standard wait again and not
  // this test's value.
  FObj->SetShutdownTimeout(C_QX_PhysShutdownTimeout);
  DeleteFile(FFile);
  // Last, because closing the manager still unloads drivers and disconnects sessions, which count
  // and log in the script.
  TestDriverScript().Reset();
}

IPtr<IQXStanConnectionDef> AddConnectionDef(TTestManagerScope& AScope, const String& AName, const String& AText) {
  IPtr<IQXStanConnectionDef> def = AScope->GetConnectionDefs()->AddConnectionDef();
  def->SetName(AName);
  // Set before the text is parsed, so that a DriverID in AText replaces it.
  def->SetDriverID(u"Test");
  if (!AText.empty()) def->ParseString(AText, nullptr);
  return def;
}

IPtr<IQXPhysConnection> MakeConnection(TTestManagerScope& AScope, const String& ADef) {
  IPtr<IQXPhysConnection> conn;
  AScope->CreateConnection(ADef, conn, true);
  return conn;
}

IPtr<IQXPhysConnection> MakeConnection(TTestManagerScope& AScope, IQXStanConnectionDef* ADef) {
  IPtr<IQXPhysConnection> conn;
  AScope->CreateConnection(ADef, conn, true);
  return conn;
}

}  // namespace QuonixTest
