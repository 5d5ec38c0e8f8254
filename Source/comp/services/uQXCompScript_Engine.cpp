// The script component: runs, output, texts, spool, connections and transactions.
#include <cstdio>

#include "RtlClock.h"
#include "RtlFiles.h"
#include "RtlOS.h"
#include "RtlString.h"
#include "uQXCompScript.h"
#include "uQXCompScriptCommands.h"
#include "uQXDatSManager.h"
#include "uQXPhysCmdPreprocessor.h"
#include "uQXStanError.h"
#include "uQXStanParam.h"

namespace Quonix {

namespace {

// QXException raises the coded error with its arguments. The throw after it keeps the promise not
// to return even if that call came back.
[[noreturn]] void ScriptError(TObject* AObj, int ACode, TVarRecList AArgs = {}) {
  QXException(AObj, {u"Comp", u"Script"}, ACode, AArgs);
  throw EQXException(ACode, String());
}

// Macros whose names are whole numbers are the script's positional arguments; InstallArguments and
// RestoreArguments pick them out by this test.
bool IsIntegerName(const String& AName) {
  int v;
  return !AName.empty() && TryStrToInt(AName, v);
}

// For 3725042 ms the parts are 1 hour, 62 % 60 = 2 minutes, 3725 % 60 = 5 seconds and 42 ms, which
// gives " [01:02:05.042]" with its leading blank.
String ElapsedText(uint64_t AMs) {
  char buf[32];
  std::snprintf(buf, sizeof buf, " [%.2d:%.2d:%.2d.%.3d]", static_cast<int>(AMs / 3600000 % 60),
                static_cast<int>(AMs / 60000 % 60), static_cast<int>(AMs / 1000 % 60), static_cast<int>(AMs % 1000));
  return String(buf, buf + std::char_traits<char>::length(buf));
}

// The two states an abort or the end of a run may still replace. The other states are final and
// stay until the next top run sets the status anew.
bool IsRunningStatus(TQXScriptStatus AStatus) {
  return AStatus == TQXScriptStatus::ssRunning || AStatus == TQXScriptStatus::ssValidating;
}

}  // namespace

// =============================================================================================
// TQXSQLScript, TQXSQLScripts

void TQXSQLScript::Assign(TPersistent* ASource) {
  // Copies name and text from another script. A source of another class goes to the base class.
  if (auto* src = dynamic_cast<TQXSQLScript*>(ASource)) {
    FName = src->FName;
    FSQL.Assign(&src->FSQL);
    return;
  }
  TCollectionItem::Assign(ASource);
}

String TQXSQLScript::GetDisplayName() const { return FName.empty() ? TCollectionItem::GetDisplayName() : FName; }

const TPropTable& TQXSQLScript::StaticPropTable() {
  using T = TQXSQLScript;
  // Built on the first call and shared by all objects after that.
  static const TPropTable table = [] {
    TPropTable t(nullptr);
    TPropTableBuilder<T>(t).Prop(u"Name", &T::GetName, &T::SetName).Default(u"").Prop(u"SQL", &T::GetSQL, &T::SetSQL);
    return t;
  }();
  return table;
}

TQXSQLScript* TQXSQLScripts::FindScript(const String& AName) const {
  // Case does not matter and the first script of the name wins. An unnamed script is found by an
  // empty name, which is how GetText reaches the text that ExecuteScript has added without a name.
  for (int i = 0; i < GetCount(); ++i)
    if (SameText(GetItems(i)->GetName(), AName)) return GetItems(i);
  return nullptr;
}

// =============================================================================================
// TQXScript: life

// The run as the script dialog sees it; it lives as long as the script and holds no reference
// to it.
class TQXScript::TDialogInfo : public TInterfacedObject, public IQXGUIxScriptDialogInfoProvider {
  QX_CLASS(TDialogInfo, TInterfacedObject)
  QX_INTERFACES(TInterfacedObject, IQXGUIxScriptDialogInfoProvider)
 public:
  explicit TDialogInfo(TQXScript* AScript) : FScript(AScript) {}
  TStrings* GetCallStack() override {
    // The list is a member because the caller gets a pointer to it; the text stays valid until the
    // next call fills it again.
    FCallStack.SetText(FScript->GetCallStack());
    return &FCallStack;
  }
  int GetTotalJobSize() override { return FScript->GetTotalJobSize(); }
  int GetTotalJobDone() override { return FScript->GetTotalJobDone(); }
  int GetTotalPct10Done() override { return FScript->GetTotalPct10Done(); }
  int GetTotalErrors() override { return FScript->GetTotalErrors(); }
  bool GetIsRunning() override {
    const TQXScriptStatus st = FScript->GetStatus();
    return st == TQXScriptStatus::ssValidating || st == TQXScriptStatus::ssRunning;
  }
  // Does not wait for the running statement, so the dialog that asked for the stop is not held up
  // by it.
  void RequestStop() override { FScript->AbortJob(false); }

 private:
  TQXScript* FScript;
  TStringList FCallStack;
};

TQXScript::TQXScript(TComponent* AOwner) : TQXComponent(AOwner) {
  FDialogInfo = IPtr<IQXGUIxScriptDialogInfoProvider>(new TDialogInfo(this));
  // Counted collections owned by the script: commands the script runs may hold them too, and
  // the last reference frees them.
  TQXGetOwner owner = [this]() -> TPersistent* { return this; };
  FParams = new TQXParams(owner);
  FMacros = new TQXMacros(owner);
  FPrep = std::make_unique<TQXPhysPreprocessor>();
  FTable = std::make_unique<TQXDatSTable>();
  // The parent's options are fetched through the callback when they are asked for, so the
  // container follows a change of connection. Without a connection there is no parent.
  FOptionsIntf = IPtr<IQXStanOptions>(new TQXOptionsContainer(
      this, TQXFetchOptions::StaticClass(), TQXBottomUpdateOptions::StaticClass(),
      TQXBottomResourceOptions::StaticClass(), [this](IPtr<IQXStanOptions>& AOpts) { AOpts = ParentOptions(); }));
  QXScriptCommandRegistry();
  if (QXIsDesigning(this)) SetConnection(QXFindDefaultConnection(this));
}

const TPropTable& TQXScript::StaticPropTable() {
  using T = TQXScript;
  static const TPropTable table = [] {
    TPropTable t;
    TPropTableBuilder<T>(t)
        .Prop(u"SQLScriptFileName", &T::GetSQLScriptFileName, &T::SetSQLScriptFileName)
        .Default(u"")
        .Prop(u"SQLScripts", &T::GetSQLScripts, &T::SetSQLScripts)
        .Prop(u"Connection", &T::GetConnection, &T::SetConnection)
        .Prop(u"Transaction", &T::GetTransaction, &T::SetTransaction)
        .Prop(u"ScriptOptions", &T::GetScriptOptionsProp, &T::SetScriptOptions)
        .Prop(u"ScriptDialog", &T::GetScriptDialog, &T::SetScriptDialog)
        .Prop(u"Params", &T::GetParams, &T::SetParams)
        .Prop(u"Macros", &T::GetMacros, &T::SetMacros)
        .Prop(u"Arguments", &T::GetArguments, &T::SetArguments)
        .Prop(u"FormatOptions", &T::GetFormatOptionsProp, &T::SetFormatOptions)
        .Prop(u"FetchOptions", &T::GetFetchOptionsProp, &T::SetFetchOptions)
        .Prop(u"ResourceOptions", &T::GetResourceOptionsProp, &T::SetResourceOptions);
    return t;
  }();
  return table;
}

TQXScript::~TQXScript() {
  try {
    // Done first, while the in-memory scripts and the handlers are still there: closing a spool
    // that belongs to a script writes its text back through ReleaseText.
    CloseSpool();
  } catch (...) {
    // A spool that fails to close must not keep the component alive.
  }
  // Goes through the setters rather than clearing the fields. SetConnection releases the physical
  // command and unregisters the script, so neither is left with a pointer to it.
  SetConnection(nullptr);
  SetTransaction(nullptr);
  SetScriptDialog(nullptr);
  FParams->RemRef();
  FMacros->RemRef();
  // Commands may still hold the options container, so it is told that its owner is gone before
  // this reference is dropped.
  FOptionsIntf->ObjectDestroyed(this);
  FOptionsIntf = nullptr;
}

HRESULT TQXScript::QueryInterface(const TGUID& AIID, void** AObj) {
  // The interfaces answered here belong to the component itself, and no reference is counted for
  // them: their life is that of the script. The dialog's information object is counted and answers
  // for itself further down.
  if (AIID == IQXScriptEngineIntf::IID) {
    *AObj = static_cast<IQXScriptEngineIntf*>(this);
    return 0;
  }
  if (AIID == IQXStanErrorHandler::IID) {
    *AObj = static_cast<IQXStanErrorHandler*>(this);
    return 0;
  }
  if (AIID == IQXStanOptions::IID) {
    *AObj = static_cast<IQXStanOptions*>(this);
    return 0;
  }
  if (AIID == IQXStanObject::IID) {
    *AObj = static_cast<IQXStanObject*>(&FStanObject);
    return 0;
  }
  if (AIID == IQXGUIxScriptDialogInfoProvider::IID) return FDialogInfo->QueryInterface(AIID, AObj);
  return TQXComponent::QueryInterface(AIID, AObj);
}

void TQXScript::Notification(TComponent* AComponent, TOperation AOperation) {
  TQXComponent::Notification(AComponent, AOperation);
  if (AOperation != TOperation::opRemove) return;
  if (AComponent == FConnection) {
    // The physical interfaces have to go before the pointer to the connection, as they were made
    // from it.
    ReleaseIntfs();
    FConnection = nullptr;
  }
  if (AComponent == FTransaction) FTransaction = nullptr;
  if (AComponent == FScriptDialog) {
    // The shown flag goes with the dialog, so nothing is sent to one that no longer exists.
    FScriptDialog = nullptr;
    FDialogShown = false;
  }
}

void TQXScript::SetScriptDialog(TQXGUIxScriptDialog* AValue) {
  if (AValue == FScriptDialog) return;
  if (FScriptDialog) FScriptDialog->RemoveFreeNotification(this);
  FScriptDialog = AValue;
  // A new dialog has not been shown yet; the next full run shows it and sets the flag.
  FDialogShown = false;
  if (FScriptDialog) FScriptDialog->FreeNotification(this);
}

void TQXScript::SetConnection(TQXCustomConnection* AValue) {
  if (AValue == FConnection) return;
  if (FConnection) {
    // Releases what was made from the old connection while it is still assigned, and only then
    // leaves it.
    ReleaseIntfs();
    FConnection->UnRegisterClient(this);
    FConnection->RemoveFreeNotification(this);
  }
  FConnection = AValue;
  if (FConnection) {
    FConnection->FreeNotification(this);
    // The connection calls back when it connects and disconnects. ConnectChanged acts on the
    // second: the physical command is released before it would outlive its connection.
    FConnection->RegisterClient(this, [this](TObject*, bool AConnecting) { ConnectChanged(AConnecting); });
  }
  // The server kind found for the old connection is forgotten, so GetRDBMSKind works it out again.
  ResetRDBMSKind();
}

void TQXScript::SetTransaction(TQXCustomTransaction* AValue) {
  if (AValue == FTransaction) return;
  if (FTransaction) FTransaction->RemoveFreeNotification(this);
  FTransaction = AValue;
  if (FTransaction) FTransaction->FreeNotification(this);
}

void TQXScript::ConnectChanged(bool AConnecting) {
  if (!AConnecting) ReleaseIntfs();
}

IPtr<IQXStanOptions> TQXScript::ParentOptions() {
  return FConnection ? IPtr<IQXStanOptions>(FConnection->GetOptionsIntf()) : nullptr;
}

// =============================================================================================
// Current command, progress, abort

TQXScriptCommand* TQXScript::GetCurrentCommand() {
  // The same lock as in SetCurrentCommand and AbortJob, since an abort may come from another
  // thread than the run.
  std::lock_guard lock(FLock);
  return FCurrentCommand;
}

void TQXScript::SetCurrentCommand(TQXScriptCommand* ACommand) {
  int32_t done = 0;
  {
    // The lock covers just the fields and is left before Progress is called. Progress calls
    // handlers and the dialog, and these may ask for GetCallStack or GetTotalJobDone, which take
    // the same lock.
    std::lock_guard lock(FLock);
    FCurrentCommand = ACommand;
    if (ACommand == nullptr || ACommand->GetParser() == nullptr) return;
    FTotalJobDone = static_cast<int32_t>(ACommand->GetParser()->GetTotalSize());
    done = FTotalJobDone;
  }
  if (FTotalJobSize > 0) {
    // Progress in tenths of a percent: 2500 of 10000 gives 250. The product is made in 64 bits,
    // because done * 1000 leaves 32 bits above about two million. The exchange stores the new
    // value and returns the old one, so Progress is called only on a change.
    const auto pct = static_cast<int32_t>(static_cast<int64_t>(done) * 1000 / FTotalJobSize);
    if (pct != FTotalPct10Done.exchange(pct)) Progress();
  } else {
    // The size is not known until a validating pass has measured it. Until then the value goes
    // round from 0 to 999, one step per command, as a sign of life.
    FTotalPct10Done = (FTotalPct10Done + 1) % 1000;
    Progress();
  }
}

int32_t TQXScript::GetTotalJobDone() {
  std::lock_guard lock(FLock);
  return FTotalJobDone;
}

String TQXScript::GetCallStack() {
  std::lock_guard lock(FLock);
  std::vector<String> lines;
  // Walks from the command that is running outwards through the parsers' parent commands. The
  // lines are then joined in reverse, so the outermost script comes first.
  for (TQXScriptCommand* cmd = FCurrentCommand; cmd != nullptr && cmd->GetParser() != nullptr;
       cmd = cmd->GetParser()->GetParentCommand())
    lines.push_back(Format(u"%s (line %d)", {cmd->GetParser()->GetFileName(), cmd->GetParser()->GetLineNumber()}));
  String result;
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) result += *it + u"\r\n";
  return result;
}

void TQXScript::Progress() {
  if (OnProgress) OnProgress(this);
  if (IQXGUIxScriptDialog* dialog = ShownDialog()) dialog->Progress(FDialogInfo.Get());
}

void TQXScript::AbortJob(bool AWait) {
  TQXScriptStatus st = FStatus.load();
  // Kept before the command is told: a statement that starts after this sees the flag.
  if (IsRunningStatus(st)) FAbortPending = true;
  // Sets ssAborted only from a running state. When another thread changes the status in between,
  // the exchange fails and loads the new value into st; if the run has ended by then, its result
  // stays.
  while (IsRunningStatus(st) && !FStatus.compare_exchange_weak(st, TQXScriptStatus::ssAborted)) {
  }
  SetFinished(true);
  // Under the lock, the run can neither free the current command nor drop the physical one.
  std::lock_guard lock(FLock);
  // Both are told: the physical command for a statement on the server, and the script command for
  // work of its own.
  if (FCmdIntf) FCmdIntf->AbortJob(AWait);
  if (FRunningCommand) FRunningCommand->AbortJob(AWait);
}

// =============================================================================================
// Runs

bool TQXScript::ExecuteAll() { return RunOwn(true, true); }
bool TQXScript::ExecuteStep() { return RunOwn(true, false); }
bool TQXScript::ValidateAll() { return RunOwn(false, true); }
bool TQXScript::ValidateStep() { return RunOwn(false, false); }

bool TQXScript::ValidateThenExecute() {
  ValidateAll();
  // The status is tested and not the result of ValidateAll, so an aborted validation does not
  // start the run either. The validating pass also measures the job size that the progress of the
  // run is computed from.
  return GetStatus() == TQXScriptStatus::ssFinishSuccess && ExecuteAll();
}

bool TQXScript::ExecuteFile(const String& AFileName) {
  // Clears the in-memory scripts and sets the file name; a non-empty file name makes RunOwn read
  // from the file.
  FSQLScripts.Clear();
  FSQLScriptFileName = AFileName;
  return ValidateThenExecute();
}

bool TQXScript::ExecuteFile(const String& AFileName, const std::vector<String>& AArguments) {
  FArguments.Clear();
  for (const String& a : AArguments) FArguments.Add(a);
  return ExecuteFile(AFileName);
}

bool TQXScript::ExecuteScript(TStrings* AScript) {
  FSQLScripts.Clear();
  FSQLScripts.Add()->SetSQL(AScript);
  // An empty file name makes RunOwn take the first in-memory script, the one just added.
  FSQLScriptFileName.clear();
  return ValidateThenExecute();
}

bool TQXScript::ExecuteScript(TStrings* AScript, const std::vector<String>& AArguments) {
  // Replaces all earlier arguments. RunParser makes them the macros 1, 2 and so on.
  FArguments.Clear();
  for (const String& a : AArguments) FArguments.Add(a);
  return ExecuteScript(AScript);
}

// Opens the main text, runs it and releases it again. AExecute chooses between running and
// validating, and AAll between the whole text and one command.
bool TQXScript::RunOwn(bool AExecute, bool AAll) {
  if (BeforeExecute) BeforeExecute(this);
  // The wait cursor shows for the whole run where dialogs may be shown at all.
  IPtr<IQXGUIxWaitCursor> cursor;
  // Not created in silent mode; the guard below allows for that with its null test.
  if (!QXGUIxSilent()) QXCreateInterface(cursor, false);
  if (cursor) cursor->StartWait();
  // Stops the cursor on every way out, including the errors raised before the try block.
  struct TStopWait {
    IQXGUIxWaitCursor* Cursor;
    ~TStopWait() {
      if (Cursor) Cursor->StopWait();
    }
  } stopWait{cursor.Get()};
  if (FConnection == nullptr) ScriptError(this, 512, {GetName()});
  // The connection's settings may have changed since the last run, so the server kind is worked
  // out afresh.
  ResetRDBMSKind();
  String name;
  const bool inMemory = FSQLScriptFileName.empty();
  if (!inMemory)
    name = FSQLScriptFileName;
  else if (FSQLScripts.GetCount() == 0)
    ScriptError(this, 811, {GetName()});
  else
    name = FSQLScripts.GetItems(0)->GetName();
  TQXTextFile* text = nullptr;
  GetText(name, TQXScriptTextMode::smRead, text);
  std::unique_ptr<TQXScriptParser> parser;
  bool result = false;
  try {
    parser = std::make_unique<TQXScriptParser>(name, nullptr, text, &FOptions);
    // A step over an in-memory script goes on where the last one stopped. Full runs start at the
    // beginning of the text.
    if (inMemory && !AAll) parser->SetPosition(FPosition);
    result = RunParser(parser.get(), AExecute, AAll);
  } catch (...) {
    // The position is kept after a failure too, so the next step continues from where the parser
    // had got to. It has to be read before the parser is destroyed.
    if (inMemory && !AAll && parser) FPosition = parser->GetPosition();
    // The parser goes before the text, because it reads from it and ReleaseText deletes it.
    parser.reset();
    ReleaseText(name, TQXScriptTextMode::smRead, text);
    if (AfterExecute) AfterExecute(this);
    throw;
  }
  if (inMemory && !AAll) FPosition = parser->GetPosition();
  parser.reset();
  ReleaseText(name, TQXScriptTextMode::smRead, text);
  if (AfterExecute) AfterExecute(this);
  return result;
}

void TQXScript::InstallArguments(std::vector<std::pair<String, String>>& AKept) {
  // Goes backwards, since deleting a macro moves those after it. Putting each at the front of
  // AKept restores their original order.
  for (int i = FMacros->GetCount() - 1; i >= 0; --i) {
    TQXMacro* m = FMacros->GetItems(i);
    if (!IsIntegerName(m->GetName())) continue;
    AKept.emplace(AKept.begin(), m->GetName(), VarToStr(m->GetValue()));
    FMacros->Delete(i);
  }
  for (int i = 0; i < FArguments.GetCount(); ++i) {
    TQXMacro* m = FMacros->Add();
    // Arguments "a" and "b" become the macros 1 and 2, so scripts refer to them by position,
    // counted from 1.
    m->SetName(IntToStr(i + 1));
    m->SetData(Variant(FArguments.GetStrings(i)), TQXMacroDataType::mdRaw);
  }
}

void TQXScript::RestoreArguments(const std::vector<std::pair<String, String>>& AKept) {
  // Removes every macro with a number for a name, including those a DEFINE in the script has made,
  // and then puts back the ones set aside. Macros with other names keep what the script gave them.
  for (int i = FMacros->GetCount() - 1; i >= 0; --i)
    if (IsIntegerName(FMacros->GetItems(i)->GetName())) FMacros->Delete(i);
  for (const auto& [name, value] : AKept) {
    TQXMacro* m = FMacros->Add();
    m->SetName(name);
    m->SetData(Variant(value), TQXMacroDataType::mdRaw);
  }
}

void TQXScript::ReportError(const Exception& AException) {
  // A database error may hold several messages. Each gets its own line, but only the first carries
  // the ERROR prefix, so the console shows them as one error.
  if (const auto* db = dynamic_cast<const EQXDBEngineException*>(&AException); db && db->GetErrorCount() > 0) {
    for (int i = 0; i < db->GetErrorCount(); ++i)
      ConPut((i == 0 ? u"ERROR: " : u"") + db->GetErrors(i)->GetMessage(), TQXScriptOuputKind::soError);
  } else {
    ConPut(u"ERROR: " + AException.GetMessage(), TQXScriptOuputKind::soError);
  }
}

// The command an abort may reach: only a fully made one, withdrawn before it is destroyed (its
// base registers it as the current command while its own parts are still being made).
class TQXScript::TRunningCommand {
 public:
  TRunningCommand(TQXScript* AScript, TQXScriptCommand* ACommand) : FScript(AScript) {
    std::lock_guard lock(FScript->FLock);
    // Scripts can be nested: a command may run another script, whose commands take this place in
    // turn. The destructor puts the outer one back, so an abort reaches it again.
    FOuter = FScript->FRunningCommand;
    FScript->FRunningCommand = ACommand;
  }
  ~TRunningCommand() {
    // Waits for an AbortJob that is using the command at this moment; after that the command may
    // be freed.
    std::lock_guard lock(FScript->FLock);
    FScript->FRunningCommand = FOuter;
  }
  TRunningCommand(const TRunningCommand&) = delete;
  TRunningCommand& operator=(const TRunningCommand&) = delete;

 private:
  TQXScript* FScript;
  TQXScriptCommand* FOuter;
};

// Runs or validates the commands of one parser. A nested script comes through here as well, with a
// parser that has a parent command; it gets its own arguments and its own error count but shares
// status, spool, options and dialog with the outer run.
bool TQXScript::RunParser(TQXScriptParser* AParser, bool AExecute, bool AAll) {
  if (AAll && BeforeScript) BeforeScript(this);
  TQXScriptCommandRegistry* reg = AParser->GetRegistry();
  // Checked before anything is changed: without the default commands for SQL and PL/SQL the parser
  // has nothing to turn a plain statement into.
  if (reg->GetCount() == 0 || reg->GetDefaultSQLCommandClass() == nullptr ||
      reg->GetDefaultPLSQLCommandClass() == nullptr)
    ScriptError(this, 810);
  const bool top = AParser->GetParentCommand() == nullptr;
  std::unique_ptr<TQXScriptOptions> kept;
  if (top) {
    SetFinished(false);
    FAbortPending = false;
    FStatus = AExecute ? TQXScriptStatus::ssRunning : TQXScriptStatus::ssValidating;
    // Spool list and batch counter start afresh for a full run only. Single steps keep the
    // counter, so a batch can span several steps.
    if (AExecute && AAll) {
      FAllSpools.Clear();
      FProcessedAfterCommit = 0;
    }
    {
      std::lock_guard lock(FLock);
      FTotalJobDone = 0;
    }
    FTotalErrors = 0;
    // The size of an earlier script must not be used while measuring this one; it is set at the
    // end of the validating pass.
    if (!AExecute) FTotalJobSize = 0;
    // A connection that is open gets its command made now. One that is closed is left closed, and
    // just the separator is settled, so the script itself can still say how to log on.
    if (FConnection && FConnection->GetConnected())
      CheckCommand();
    else
      UpdateCommandSeparator();
    if (AAll) {
      // The options as they were before the script's SET commands; they are put back after a full
      // run. Steps do not restore them, so a SET in one step holds for the next.
      kept = std::make_unique<TQXScriptOptions>();
      kept->Assign(&FOptions);
      if (AExecute && FScriptDialog) {
        FScriptDialog->GetScriptDialog()->Show();
        FDialogShown = true;
      }
    }
  }
  Progress();
  std::vector<std::pair<String, String>> keptMacros;
  InstallArguments(keptMacros);
  const bool feedback = AExecute && AAll && FOptions.GetFeedbackScript() && !AParser->GetFileName().empty();
  const uint64_t start = GetTickCount64Ms();
  // The total also counts errors from before this script began. The difference gives a nested
  // script its own number for the message and the result.
  const int32_t errorsBefore = FTotalErrors;
  // The common end of a run, called once on the normal way out and once before an exception is
  // passed on. It returns whether this script ran without errors.
  const auto closing = [&]() {
    // An aborted run leaves what it has not committed to its caller: no part batch is committed
    // on the way out.
    if (AExecute && AAll && FStatus.load() != TQXScriptStatus::ssAborted) CheckCommit(true);
    // Matches InstallArguments above: an outer script finds its own numbered macros again after a
    // nested one.
    RestoreArguments(keptMacros);
    const int32_t errors = FTotalErrors - errorsBefore;
    if (feedback) {
      String line = u"Script [" + AParser->GetFileName() + u"] finished";
      line += errors == 0 ? String(u" without errors")
                          : errors == 1 ? String(u" with [1] error") : u" with [" + IntToStr(errors) + u"] errors";
      if (FOptions.GetTiming()) line += ElapsedText(GetTickCount64Ms() - start);
      ConPut(line + u".", TQXScriptOuputKind::soScript);
      ConPut(String(), TQXScriptOuputKind::soSeparator);
    }
    if (top) {
      SetFinished(true);
      TQXScriptStatus st = FStatus.load();
      const TQXScriptStatus done =
          FTotalErrors == 0 ? TQXScriptStatus::ssFinishSuccess : TQXScriptStatus::ssFinishWithErrors;
      // An aborted status is left alone; one that is still running becomes success or finished
      // with errors, by the count of all errors in the run.
      while (IsRunningStatus(st) && !FStatus.compare_exchange_weak(st, done)) {
      }
      if (!AExecute) {
        // After a validating pass the parser has read the whole text, so its total is the job size
        // that the following run divides by.
        FTotalJobSize = static_cast<int32_t>(AParser->GetTotalSize());
        FTotalPct10Done = 1000;
      }
      if (AAll) CloseSpool();
      Progress();
      if (IQXGUIxScriptDialog* dialog = ShownDialog()) {
        // The flag is cleared before the dialog is hidden, so no output is sent to it from here
        // on.
        FDialogShown = false;
        dialog->Hide();
      }
      if (AAll) {
        FOptions.Assign(kept.get());
        if (AfterScript) AfterScript(this);
      }
    }
    return errors == 0;
  };
  try {
    if (AExecute && AAll) {
      // Done before the first message, so the line that announces the script already reaches the
      // spool.
      UpdateSpool();
      if (feedback) ConPut(u"Running script [" + AParser->GetFileName() + u"] ...", TQXScriptOuputKind::soScript);
    }
    // Handles a failed command. With IgnoreError nothing is counted or reported; otherwise it is
    // counted, shown and given to the handler with a line number counted from 1. BreakOnError ends
    // the run. In a step the exception also goes on to the caller. The bare throw needs an
    // exception in flight, so this may be called only from a catch block.
    const auto failed = [&](const EQXException& E) {
      if (!FOptions.GetIgnoreError()) {
        ++FTotalErrors;
        ReportError(E);
        if (OnCommandFailed) OnCommandFailed(this, AParser->GetFileName(), AParser->GetCommandPosition().Y + 1, E);
        if (FOptions.GetBreakOnError()) SetFinished(true);
      }
      if (!AAll) throw;
    };
    while (!GetFinished()) {
      std::unique_ptr<TQXScriptCommand> cmd;
      // A command whose arguments do not parse is a failed command; the parser goes on after
      // its text.
      const int64_t before = AParser->GetTotalSize();
      try {
        cmd.reset(AParser->ExtractCommand(this));
      } catch (const EQXException& E) {
        failed(E);
        // Nothing was consumed, so the next turn would fail on the same text again without end.
        if (AParser->GetTotalSize() == before) break;
        continue;
      }
      if (!cmd) break;
      // Declared after the command: it is withdrawn from an abort before it is freed.
      TRunningCommand running(this, cmd.get());
      // An abort may have come while the command was being extracted; it is then not started.
      if (GetFinished()) break;
      try {
        if (AExecute)
          cmd->Execute();
        else
          cmd->Validate();
      } catch (const EQXException& E) {
        failed(E);
      }
      // A step ends after one command that was run or validated.
      if (!AAll) SetFinished(true);
    }
  } catch (...) {
    // Reached by errors other than EQXException, and by any failure in a step. The status is
    // settled first, because closing would otherwise decide it by the error count, which does not
    // include such an error.
    TQXScriptStatus st = FStatus.load();
    while (IsRunningStatus(st) && !FStatus.compare_exchange_weak(st, TQXScriptStatus::ssFinishWithErrors)) {
    }
    closing();
    throw;
  }
  return closing();
}

// =============================================================================================
// Output

void TQXScript::ConPut(const String& AMessage, TQXScriptOuputKind AKind) {
  // Console and spool are separate outputs, each with its own switch and its own trimming, so a
  // line may go to both, to one or to neither.
  if (FOptions.GetConsoleOutput()) {
    const String msg = FOptions.GetTrimConsole() ? TrimRight(AMessage) : AMessage;
    if (OnConsolePut) OnConsolePut(this, msg, AKind);
    if (IQXGUIxScriptDialog* dialog = ShownDialog()) dialog->Output(msg);
  }
  if (FOptions.GetSpoolOutput() != TQXScriptSpoolOutputMode::smNone) {
    const String msg = FOptions.GetTrimSpool() ? TrimRight(AMessage) : AMessage;
    if (OnSpoolPut) OnSpoolPut(this, msg, AKind);
    if (FSpool) FSpool->WriteLine(msg);
  }
}

void TQXScript::ConLockUpdate() {
  if (FOptions.GetConsoleOutput() && OnConsoleLockUpdate) OnConsoleLockUpdate(this, true);
}

void TQXScript::ConUnlockUpdate() {
  if (FOptions.GetConsoleOutput() && OnConsoleLockUpdate) OnConsoleLockUpdate(this, false);
}

// The handler answers, else the shown dialog; with neither the value stays as given. The answer
// to an ACCEPT ... HIDE is asked hidden when the dialog can.
void TQXScript::ConGet(const String& APrompt, String& AResult) {
  if (OnConsoleGet) {
    OnConsoleGet(this, APrompt, AResult);
    return;
  }
  IQXGUIxScriptDialog* dialog = ShownDialog();
  if (!dialog) return;
  // The current command tells who is asking; only an ACCEPT has a hide option.
  const auto* accept = dynamic_cast<TQXAcceptScriptCommand*>(GetCurrentCommand());
  IPtr<IQXGUIxScriptDialogHiddenInput> hidden;
  if (accept && accept->GetHide() && Supports(dialog, hidden))
    hidden->InputHidden(APrompt, AResult);
  else
    dialog->Input(APrompt, AResult);
}

void TQXScript::ConPause(const String& AText) {
  if (OnPause)
    OnPause(this, AText);
  else if (IQXGUIxScriptDialog* dialog = ShownDialog())
    dialog->Pause(AText);
}

void TQXScript::GetText(const String& AFileName, TQXScriptTextMode AMode, TQXTextFile*& AText) {
  AText = nullptr;
  // The handler may supply the text itself; otherwise an in-memory script of that name is tried,
  // and a file last.
  if (OnGetText) OnGetText(this, AFileName, AMode, AText);
  if (AText) return;
  String name = QXExpandStr(AFileName);
  if (TQXSQLScript* script = FSQLScripts.FindScript(name)) {
    const String body = script->GetSQL()->GetText();
    // The text is copied into the stream as UTF-16 bytes, because body is gone after this block.
    // ReleaseText writes back what was written to such a script.
    auto* stream = new TBytesStream(TBytes(reinterpret_cast<const uint8_t*>(body.data()),
                                           reinterpret_cast<const uint8_t*>(body.data() + body.size())));
    if (AMode != TQXScriptTextMode::smRead) stream->SetSize(0);
    AText = new TQXTextFile(stream, true, AMode == TQXScriptTextMode::smRead, false, TQXEncoding::ecUTF16,
                            FOptions.GetFileEndOfLine());
    return;
  }
  const bool read = AMode == TQXScriptTextMode::smRead;
  // Adds an extension where the name has none: "setup" is read as "setup.sql" unless a file
  // "setup" exists, and a spool "run" is written to "run.log".
  if (ExtractFileExt(name).empty() && (!read || !FileExists(name))) name += read ? u".sql" : u".log";
  // The default path applies to reading only, and only to names without a path of their own.
  if (read && ExtractFilePath(name).empty() && !FOptions.GetDefaultScriptPath().empty())
    name = IncludeTrailingPathDelimiter(FOptions.GetDefaultScriptPath()) + name;
  AText = new TQXTextFile(name, read, AMode == TQXScriptTextMode::smWriteAppend, FOptions.GetFileEncoding(),
                          FOptions.GetFileEndOfLine());
}

void TQXScript::ReleaseText(const String& AFileName, TQXScriptTextMode AMode, TQXTextFile*& AText) {
  if (AText == nullptr) return;
  if (AMode != TQXScriptTextMode::smRead) {
    // Text written to an in-memory script exists just in the stream until here. It is read back
    // from the start and stored as the script's SQL before the file object is deleted.
    if (TQXSQLScript* script = FSQLScripts.FindScript(QXExpandStr(AFileName))) {
      AText->SetPosition(0);
      WideChar c;
      String all;
      while (AText->ReadChar(c)) all += c;
      // The written text starts with its byte order mark, which is no part of the lines.
      if (!all.empty() && all[0] == u'\xFEFF') all.erase(0, 1);
      script->GetSQL()->SetText(all);
    }
  }
  if (OnReleaseText) OnReleaseText(this, AFileName, AMode, AText);
  delete AText;
  AText = nullptr;
}

void TQXScript::UpdateSpool() {
  const TQXScriptSpoolOutputMode mode = FOptions.GetSpoolOutput();
  if (mode == TQXScriptSpoolOutputMode::smNone) {
    CloseSpool();
    return;
  }
  // A new name closes the old spool first. With an unchanged name the open one is kept, so this
  // can be called again without harm.
  if (FOptions.GetSpoolFileName() != FLastSpoolFileName) CloseSpool();
  // No file is opened without a name. The output mode decides whether the text starts afresh or is
  // added to.
  if (FSpool == nullptr && !FOptions.GetSpoolFileName().empty()) {
    GetText(FOptions.GetSpoolFileName(),
            mode == TQXScriptSpoolOutputMode::smOnReset ? TQXScriptTextMode::smWriteReset
                                                        : TQXScriptTextMode::smWriteAppend,
            FSpool);
    FLastSpoolFileName = FOptions.GetSpoolFileName();
    FAllSpools.Add(FLastSpoolFileName);
  }
}

void TQXScript::CloseSpool() {
  if (FSpool == nullptr) return;
  // ReleaseText needs only to know that this was not opened for reading, so the append mode stands
  // for both ways of writing. It also sets FSpool to null, which makes a second call do nothing.
  ReleaseText(FLastSpoolFileName, TQXScriptTextMode::smWriteAppend, FSpool);
  FLastSpoolFileName.clear();
}

void TQXScript::ExecuteHostCommand(const String& ACommand) {
  bool doDefault = false;
  // A handler takes the place of the shell unless it sets doDefault to true.
  if (OnHostCommand) OnHostCommand(this, ACommand, doDefault);
  if (OnHostCommand && !doDefault) return;
  int exitCode = 0;
  String output;
  // The shell answers 126 and 127 for a command it cannot run.
  if (!RunHostCommand(ACommand, &exitCode, output) || exitCode == 126 || exitCode == 127) {
    ScriptError(this, 800, {ACommand, output.empty() ? String(u"The shell could not be started") : TrimRight(output)});
  }
  // What the command has printed is shown before its exit status is tested, so a failing command
  // still leaves its output on the console.
  TStringList lines;
  lines.SetText(output);
  for (int i = 0; i < lines.GetCount(); ++i) ConPut(lines.GetStrings(i), TQXScriptOuputKind::soUserOutput);
  // A failing command line is a failed script command: the run counts it like any other.
  if (exitCode != 0) ScriptError(this, 800, {ACommand, u"Exit status " + IntToStr(exitCode)});
}

String TQXScript::ExpandString(const String& AStr) {
  String s = AStr;
  if (FOptions.GetMacroExpand()) {
    // The preprocessor gets the text as a quoted string with its quotes doubled, so that it leaves
    // everything but macros alone: it's becomes 'it''s'. After the expansion the outer quotes are
    // dropped and each doubled quote is made one again, which gives it's back.
    String quoted = u"'";
    for (WideChar c : s) {
      quoted += c;
      if (c == u'\'') quoted += c;
    }
    quoted += u'\'';
    FPrep->Init();
    // These are the script's own macros, the ones DEFINE changes and InstallArguments fills.
    FPrep->SetMacrosRead(FMacros);
    FPrep->SetSource(quoted);
    FPrep->SetInstrs(TQXPhysPreprocessorInstrs{TQXPhysPreprocessorInstr::piExpandMacros});
    FPrep->Execute();
    const String& out = FPrep->GetDestination();
    s.clear();
    // Starts after the opening quote and stops before the closing one. At a pair of quotes the
    // first is kept and the second is skipped.
    for (size_t i = 1; i + 1 < out.size(); ++i) {
      s += out[i];
      if (out[i] == u'\'' && out[i + 1] == u'\'') ++i;
    }
  }
  // This second expansion is done even when macros are switched off.
  return QXExpandStr(s);
}

// =============================================================================================
// Errors

void TQXScript::HandleException(IQXStanObject* AInitiator, std::unique_ptr<Exception>& AException) {
  // A handler of the script replaces the connection's error handling; the connection is asked only
  // when there is none.
  if (OnError) {
    OnError(this, AInitiator, AException);
    return;
  }
  if (FConnection) FConnection->HandleException(AInitiator, AException);
}

// =============================================================================================
// Connections and transactions

TQXRDBMSKind TQXScript::GetRDBMSKind() {
  // The first known answer is kept until ResetRDBMSKind. While not logged on, a driver named in
  // the options goes before the connection's own setting, as that is the driver the script will
  // log on with.
  if (FRDBMSKind != TQXRDBMSKind::mkUnknown) return FRDBMSKind;
  if (!FOptions.GetDriverID().empty() && (FConnection == nullptr || !FConnection->GetConnected()))
    FRDBMSKind = QXManager()->GetRDBMSKind(FOptions.GetDriverID());
  else if (FConnection)
    FRDBMSKind = FConnection->GetRDBMSKind();
  return FRDBMSKind;
}

IPtr<IQXPhysCommand> TQXScript::GetCommandIntf() {
  std::lock_guard lock(FLock);
  return FCmdIntf;
}

void TQXScript::CheckCommand() {
  // Tested twice: the first test logs on when needed, and the second finds a connection that did
  // not stay open and raises error 809. An empty string means the connection's own parameters are
  // used.
  if (!FConnIntf || FConnIntf->GetState() != TQXPhysConnectionState::csConnected) OpenConnection(String());
  if (!FConnIntf || FConnIntf->GetState() != TQXPhysConnectionState::csConnected) ScriptError(this, 809);
}

void TQXScript::OpenConnection(const String& AConnectionString) {
  if (FConnection == nullptr) ScriptError(this, 512, {GetName()});
  if (!AConnectionString.empty()) {
    String str = AConnectionString;
    // The driver set in the options is put in front of the string from the script, so the script
    // need not name one.
    if (!FOptions.GetDriverID().empty()) str = u"DriverID=" + FOptions.GetDriverID() + u";" + str;
    // A connection string from the script replaces all parameters of the connection, not just
    // those it names, and the old connection is closed first.
    FConnection->Close();
    FConnection->GetParams()->Clear();
    FConnection->SetConnectionString(str);
  }
  if (!FOptions.GetClientLib().empty()) {
    // The client library is the driver's: set in its definition, made when the driver has none.
    const String driverID = FConnection->GetResultConnectionDef()->GetDriverID();
    IPtr<IQXStanDefinitions> defs = QXPhysManager()->GetDriverDefs();
    IPtr<IQXStanDefinition> def = defs->FindDefinition(driverID);
    if (!def) {
      def = defs->Add();
      def->SetName(driverID);
    }
    def->SetAsString(u"VendorLib", FOptions.GetClientLib());
  }
  if (!FOptions.GetCharacterSet().empty())
    FConnection->GetParams()->SetValues(u"CharacterSet", FOptions.GetCharacterSet());
  if (FOptions.GetSQLDialect() > 0) FConnection->GetParams()->SetValues(u"SQLDialect", IntToStr(FOptions.GetSQLDialect()));
  FConnection->Open();
  // Releases what is left from an earlier connection before the new interfaces are stored.
  ReleaseIntfs();
  FConnIntf = FConnection->GetConnectionIntf();
  // A handler of the component may have closed it again: then nothing is held, and the next
  // command finds the script not logged on.
  if (!FConnIntf || FConnIntf->GetState() != TQXPhysConnectionState::csConnected) {
    FConnIntf = nullptr;
    UpdateCommandSeparator();
    return;
  }
  IPtr<IQXPhysCommand> cmd;
  FConnIntf->CreateCommand(cmd);
  if (FTransaction && FTransaction->GetTransactionIntf()) cmd->SetTransaction(FTransaction->GetTransactionIntf());
  cmd->SetErrorHandler(this);
  // The command watches this flag, so an abort that comes before a statement starts still stops
  // it.
  cmd->SetPendingAbort(&FAbortPending);
  // The container itself, counted: a command outliving the script never reaches the script.
  cmd->SetOptions(FOptionsIntf.Get());
  // The command keeps a macro list of its own: it rebuilds its list from every text it gets,
  // which would wipe the script's macros; commands expand their texts with ExpandString.
  if (IPtr<IQXStanObject> obj = IPtr<IQXStanObject>::Query(cmd)) obj->SetOwner(this, String());
  IPtr<IQXPhysConnectionMetadata> meta;
  FConnIntf->CreateMetadata(meta);
  FPrep->SetConnMetadata(meta.Get());
  {
    // The command is published only when it is set up completely; from here on an abort from
    // another thread can reach it.
    std::lock_guard lock(FLock);
    FCmdIntf = cmd;
  }
  if (FConnection->GetRDBMSKind() == TQXRDBMSKind::mkOracle) SetRowIdMacro();
  UpdateCommandSeparator();
}

// Servers that know the universal row identifier get it in scripts as &_ora_UROWID; the others
// the plain one.
void TQXScript::SetRowIdMacro() {
  // An existing macro is reused, so logging on again does not add a second one.
  TQXMacro* macro = FMacros->FindMacro(u"_ora_UROWID");
  if (macro == nullptr) {
    macro = FMacros->Add();
    macro->SetName(u"_ora_UROWID");
  }
  String kind = u"ROWID";
  try {
    // Asks the server by running an empty block that declares a variable of the type. A command of
    // its own is used, so the script's command keeps its state; a failure just means that ROWID
    // stays.
    IPtr<IQXPhysCommand> probe;
    FConnIntf->CreateCommand(probe);
    probe->Prepare(u"declare r urowid; begin null; end;", false);
    probe->Execute(1, 0, true);
    kind = u"UROWID";
  } catch (const Exception&) {
    // The server does not know the type.
  }
  macro->SetData(Variant(kind), TQXMacroDataType::mdRaw);
}

void TQXScript::UpdateCommandSeparator() {
  // A separator set by the script or the application goes first. Otherwise the connection's own is
  // used, in upper case, and a semicolon while there is no connection.
  if (!FOptions.GetCommandSeparator().empty()) return;
  String sep = u";";
  if (FConnIntf) {
    IPtr<IQXPhysConnectionMetadata> meta;
    FConnIntf->CreateMetadata(meta);
    sep = UpperCase(Trim(meta->GetCommandSeparator()));
  }
  FOptions.SetActualCommandSeparator(sep);
}

void TQXScript::ReleaseIntfs() {
  IPtr<IQXPhysCommand> cmd;
  {
    std::lock_guard lock(FLock);
    // Taken out of the field under the lock but aborted outside it. An AbortJob from another
    // thread then finds no command, and the wait below does not hold the lock.
    cmd = std::move(FCmdIntf);
    FCmdIntf = nullptr;
  }
  if (cmd) {
    try {
      cmd->AbortJob(true);
      cmd->Disconnect();
    } catch (...) {
      // The connection may already be gone; the command is dropped all the same.
    }
    // Others may still hold the command, so every pointer from it back to the script is taken
    // away. This is done even when the abort or the disconnect has failed.
    cmd->SetErrorHandler(nullptr);
    cmd->SetPendingAbort(nullptr);
    cmd->SetOptions(nullptr);
    if (IPtr<IQXStanObject> obj = IPtr<IQXStanObject>::Query(cmd)) obj->SetOwner(nullptr, String());
  }
  // The preprocessor's metadata came from the connection, so it is withdrawn before the connection
  // is let go.
  FPrep->SetConnMetadata(nullptr);
  FConnIntf = nullptr;
}

void TQXScript::CloseConnection() {
  ReleaseIntfs();
  if (FConnection) FConnection->Close();
}

// Releases the interfaces but leaves the connection component open, unlike CloseConnection. With
// AAbortJob the running statement is stopped and waited for first.
void TQXScript::Disconnect(bool AAbortJob) {
  if (AAbortJob) AbortJob(true);
  ReleaseIntfs();
}

IPtr<IQXPhysTransaction> TQXScript::GetWorkTransaction() {
  // The script's own transaction goes first, then the default one of the connection. The result is
  // empty when the script is not logged on.
  if (FTransaction && FTransaction->GetTransactionIntf()) return IPtr<IQXPhysTransaction>(FTransaction->GetTransactionIntf());
  if (FConnIntf) return FConnIntf->GetTransaction();
  return {};
}

void TQXScript::CheckStartTransaction() {
  // A transaction is needed only for batches and is opened just at the start of one, when no
  // command has been counted yet.
  if (FOptions.GetCommitEachNCommands() <= 0 || FProcessedAfterCommit != 0) return;
  if (FTransaction) {
    if (!FTransaction->GetActive()) FTransaction->StartTransaction();
  } else if (IPtr<IQXPhysTransaction> tx = GetWorkTransaction(); tx && !tx->GetActive()) {
    tx->StartTransaction();
  }
}

void TQXScript::CheckCommit(bool AForce) {
  const int32_t n = FOptions.GetCommitEachNCommands();
  if (n <= 0) return;
  // Call it once after each command that counts. With a batch of 3 the first two calls raise the
  // count to 1 and 2 and return; the third commits and sets it to 0. A forced call counts nothing
  // and commits a part batch at once.
  if (!AForce) ++FProcessedAfterCommit;
  if (!AForce && FProcessedAfterCommit < n) return;
  if (FTransaction) {
    if (FTransaction->GetActive()) FTransaction->Commit();
  } else if (IPtr<IQXPhysTransaction> tx = GetWorkTransaction(); tx && tx->GetActive()) {
    tx->Commit();
  }
  // Set back even when no transaction was active, so the next command starts a new batch.
  FProcessedAfterCommit = 0;
}

bool TQXScript::GetEOF() {
  if (FSQLScripts.GetCount() == 0) return true;
  TStrings* sql = FSQLScripts.GetItems(0)->GetSQL();
  const int last = sql->GetCount() - 1;
  // With no lines last is -1, so an empty script is at its end from the start.
  if (FPosition.Y > last) return true;
  // On the last line the column decides: with two lines, the second being 7 characters long, the
  // end is reached at Y = 1 and X = 7 or more.
  return FPosition.Y == last && FPosition.X >= static_cast<int32_t>(sql->GetStrings(last).size());
}

}  // namespace Quonix
