// The command component: binding, text and preprocessing, preparation, open, execute and fetch
// with their completion, streaming; the meta-info command.
#include "RtlString.h"
#include "RtlVariant.h"
#include "uQXCompClient.h"
#include "uQXPhysCmdPreprocessor.h"
#include "uQXStanResStrs.h"

namespace Quonix {

namespace {

// Takes a command component from text to result: a text change is parsed into parameters and
// macros, preparation acquires a connection and sets up a physical command on it, and open,
// execute and fetch then run on that command until unpreparing gives both back. An operation
// registers its completion routine before calling the physical command, and the state handler
// brings the outcome back to that routine through HandleFinished, possibly in another thread.
// Flags stop parsing and preparation from re-entering themselves, while separate locks guard the
// physical command reference and the completion state. The meta-info command follows the same path
// with its own physical command and unprepares itself after a close.
const TQXStringArray C_Layers = {u"Comp", u"Clnt"};
using CS = TQXPhysCommandState;
using St = TQXMoniEventStep;

// ParseText, FillParams and InternalPrepare branch on this, because the text of such a command is
// a name and holds no parameter markers to parse.
bool IsStoredProc(TQXPhysCommandKind AKind) {
  using enum TQXPhysCommandKind;
  return AKind == skStoredProc || AKind == skStoredProcWithCrs || AKind == skStoredProcNoCrs;
}

// The kinds that change what a prepared statement would see: unprepared after they run.
bool UnpreparesAfterExecute(TQXPhysCommandKind AKind) {
  using enum TQXPhysCommandKind;
  // Kinds not listed keep their prepared statement, so running them again needs no new
  // preparation.
  switch (AKind) {
    case skCreate: case skAlter: case skDrop: case skStartTransaction: case skCommit: case skRollback:
    case skSet: case skSetSchema:
      return true;
    default:
      return false;
  }
}

// The lines as one text, without the line break after the last one (a procedure or object name
// is the text itself).
String JoinedText(const TStrings* ALines) {
  // A list with the one line MyProc yields MyProc plus a line break, and the loop below cuts that
  // break off. Breaks between lines stay; empty lines at the end go as well.
  String text = ALines->GetText();
  while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r')) text.pop_back();
  return text;
}

// Preprocessing is locked while it lives: text and macro changes parse nothing meanwhile.
struct TLockParse {
  // The guard holds a reference, so it must not outlive the command. The flag is not counted: the
  // destructor clears it whatever it was before, so a guard nested in another would end the outer
  // one's protection early.
  TQXCommandFlags& Flags;
  explicit TLockParse(TQXCommandFlags& AFlags) : Flags(AFlags) { Flags.Include(TQXCommandFlag::ckLockParse); }
  ~TLockParse() { Flags.Exclude(TQXCommandFlag::ckLockParse); }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Lifetime

TQXCustomCommand::TQXCustomCommand(TComponent* AOwner)
    : TQXComponent(AOwner), FStanObject(this, [this]() -> TComponent* { return FConnection; }) {
  // A command created by a dataset works on its behalf: display name, disconnects and property
  // events go through FOwner. With another kind of owner the cast gives null and the command
  // stands alone.
  FOwner = dynamic_cast<TQXDataSet*>(AOwner);
  // The lambda postpones the search for parent options until the container asks, since no
  // connection is bound yet at this point and the binding can change later.
  FOptionsIntf = IPtr<IQXStanOptions>(new TQXOptionsContainer(
      this, TQXFetchOptions::StaticClass(), TQXBottomUpdateOptions::StaticClass(),
      TQXBottomResourceOptions::StaticClass(), [this](IPtr<IQXStanOptions>& AOpts) { AOpts = ParentOptions(); }));
  FCommandText = std::make_unique<TQXStringList>();
  // Before a change DoSQLChanging can refuse it by raising; after a change DoSQLChange records the
  // new text and parses it.
  FCommandText->OnChanging = [this](TObject*) { DoSQLChanging(); };
  FCommandText->OnChange = [this](TObject*) { DoSQLChange(); };
  // Evaluated when called: parameters and macros belong to the dataset if there is one, otherwise
  // to the command.
  TQXGetOwner owner = [this]() -> TPersistent* { return FOwner ? static_cast<TPersistent*>(FOwner) : this; };
  FMacros = new TQXMacros(owner);
  FMacros->SetOnChanged([this](TObject*) { MacrosChanged(); });
  // Parameters and macros are reference counted. The destructor gives up the command's reference
  // with RemRef and must not delete them, as others may still hold one.
  FParams = new TQXParams(owner);
  // The physical command reports to this counted object instead of the component, so a report that
  // comes late meets an object that still exists and can tell that the command is gone.
  FStateHandler = IPtr<TQXCommandStateHandler>(new TQXCommandStateHandler(this));
  if (QXIsDesigning(this)) SetConnection(QXFindDefaultConnection(this));
}

// Disconnect(true) aborts a running operation, waits for its completion, then closes and
// unprepares. The state handler is detached after that and not before, because the completion
// being waited for arrives through it.
TQXCustomCommand::~TQXCustomCommand() {
  try {
    Disconnect(true);
  } catch (...) {
    // A failing unprepare must not keep the component alive: the references go here.
    FKept.clear();
    SetCommandIntf(nullptr);
    try {
      if (FConnection) FConnection->DetachClient(this);
      InternalCloseConnection();
    } catch (...) {
      // The connection failed to close; the command goes all the same.
    }
  }
  FStateHandler->Detach();
  // Goes through the setter so that the dataset leaves the transaction component's list and the
  // free notification is withdrawn.
  SetTransaction(nullptr);
  // These handlers capture this, so they are cut before the lists go. That matters most for the
  // macros, which another holder may still change after the command has released them.
  FCommandText->OnChanging = nullptr;
  FCommandText->OnChange = nullptr;
  FMacros->SetOnChanged(nullptr);
  FParams->RemRef();
  FMacros->RemRef();
  // The container may outlive the component in the hands of a physical command, so it is told that
  // its owner is gone before the reference is dropped.
  FOptionsIntf->ObjectDestroyed(this);
  FOptionsIntf = nullptr;
}

bool TQXCustomCommand::QXGetInterface(const TGUID& AIID, void** AObj) {
  // This interface is answered by the member FStanObject, which carries the name and owner; the
  // interfaces below are looked up on the component itself.
  if (AIID == IQXStanObject::IID) {
    *AObj = static_cast<IQXStanObject*>(&FStanObject);
    return true;
  }
  if (detail::LookupInterfaces<IQXStanOptions, IQXStanErrorHandler, IQXPhysCommandStateHandler, IQXStanAsyncHandler>(
          this, AIID, AObj))
    return true;
  return TQXComponent::QXGetInterface(AIID, AObj);
}

void TQXCustomCommand::Notification(TComponent* AComponent, TOperation AOperation) {
  TQXComponent::Notification(AComponent, AOperation);
  if (AOperation != TOperation::opRemove) return;
  // The connection name is kept although the binding is reset, so GetConnection and
  // AcquireConnection can still look for a connection of that name later.
  if (AComponent == FConnection) {
    FConnection = nullptr;
    FBindedBy = TQXBindedBy::bbNone;
  }
  if (AComponent == FTransaction) FTransaction = nullptr;
}

// While this is true, SetPrepared and SetActiveBase just record the wanted state and text changes
// are not parsed; Loaded applies the recorded states afterwards. The owning dataset counts too,
// because its command is loaded as part of it.
bool TQXCustomCommand::GetStreaming() const {
  const auto reading = [](const TComponent* AComp) {
    return AComp->GetComponentState().Contains(TComponentStateItem::csReading) ||
           AComp->GetComponentState().Contains(TComponentStateItem::csLoading);
  };
  return reading(this) || (FOwner && reading(FOwner));
}

String TQXCustomCommand::GetDisplayName() {
  if (FOwner) return FOwner->GetName();
  return FStanObject.GetName();
}

void TQXCustomCommand::Error(int ACode, TVarRecList AArgs) {
  const String name = GetDisplayName();
  // A code raised without arguments gets the display name as its one argument. When arguments are
  // given nothing is added, so the caller has to pass the name itself, as GetConnection does.
  if (AArgs.size() == 0)
    QXException(this, C_Layers, ACode, {name});
  else
    QXException(this, C_Layers, ACode, AArgs);
}

// ---------------------------------------------------------------------------------------------
// Options

IPtr<IQXStanOptions> TQXCustomCommand::ParentOptions() {
  // A bound connection comes first, then one found by name. Null means the command has no parent
  // to take options from.
  TQXCustomConnection* conn = FConnection;
  if (!conn && !FConnectionName.empty()) conn = QXManager()->FindConnection(FConnectionName);
  return conn ? IPtr<IQXStanOptions>(conn->GetOptionsIntf()) : nullptr;
}

// The container is created in the constructor and dropped at the end of the destructor, so this
// must not be called outside that span.
TQXUpdateOptions* TQXCustomCommand::GetUpdateOptions() {
  TQXUpdateOptions* options = FOptionsIntf->GetUpdateOptions();
  QX_ASSERT(options != nullptr);
  return options;
}

TQXResourceOptions* TQXCustomCommand::GetResourceOptions() {
  TQXResourceOptions* options = FOptionsIntf->GetResourceOptions();
  QX_ASSERT(options != nullptr);
  return options;
}

// ---------------------------------------------------------------------------------------------
// Binding

void TQXCustomCommand::SetConnection(TQXCustomConnection* AValue) {
  // Setting the same object changes nothing, except when the binding is by name: FConnection may
  // then hold the connection that the name led to at preparation, and assigning it turns the
  // binding into one by object.
  if (AValue == FConnection && FBindedBy != TQXBindedBy::bbName) return;
  // Comes before the fields change: it raises if the command is open at run time, and the
  // unprepare still has to detach from the old connection.
  CheckUnprepared();
  // Free notification is requested just for a connection bound by object, so it is withdrawn just
  // for that case; one acquired by name was never asked for it.
  if (FConnection && FBindedBy == TQXBindedBy::bbObject) FConnection->RemoveFreeNotification(this);
  FConnection = AValue;
  if (AValue) {
    AValue->FreeNotification(this);
    FConnectionName = AValue->GetConnectionName();
    FBindedBy = TQXBindedBy::bbObject;
  } else {
    FConnectionName.clear();
    FBindedBy = TQXBindedBy::bbNone;
  }
}

void TQXCustomCommand::SetConnectionName(const String& AValue) {
  if (AValue == FConnectionName && FBindedBy == TQXBindedBy::bbName) return;
  CheckUnprepared();
  if (FConnection && FBindedBy == TQXBindedBy::bbObject) FConnection->RemoveFreeNotification(this);
  FConnectionName = AValue;
  // The name is not resolved here. GetConnection looks it up on demand and AcquireConnection at
  // preparation, so it may be set before such a connection exists.
  FConnection = nullptr;
  FBindedBy = TQXBindedBy::bbName;
}

// With ACheck false the caller must expect null; with ACheck true a failed lookup raises. A
// connection found by name is returned but not stored, so the call does not bind the command.
TQXCustomConnection* TQXCustomCommand::GetConnection(bool ACheck) {
  if (FConnection) return FConnection;
  TQXCustomConnection* conn = QXManager()->FindConnection(FConnectionName);
  if (!conn && ACheck) {
    const String name = GetDisplayName();
    Error(508, {FConnectionName, name});
  }
  return conn;
}

void TQXCustomCommand::SetTransaction(TQXCustomTransaction* AValue) {
  if (AValue == FTransaction) return;
  CheckUnprepared();
  // The transaction component lists datasets, not commands. A command without a dataset is linked
  // to it by the free notification alone.
  if (FTransaction) {
    if (FOwner) FTransaction->RemoveDataSet(FOwner);
    FTransaction->RemoveFreeNotification(this);
  }
  FTransaction = AValue;
  if (AValue) {
    AValue->FreeNotification(this);
    if (FOwner) AValue->AddDataSet(FOwner);
  }
}

// Each call needs one InternalCloseConnection to give the connection back. For a binding by name,
// FConnection is filled here and is empty again after the release.
void TQXCustomCommand::AcquireConnection() {
  TQXCustomManager* manager = QXManager();
  const String name = GetDisplayName();
  FConnection = FBindedBy == TQXBindedBy::bbObject ? manager->AcquireConnection(FConnection, name)
                                                    : manager->AcquireConnection(FConnectionName, name);
}

void TQXCustomCommand::InternalCloseConnection() {
  if (!FConnection) return;
  TQXCustomConnection* conn = FConnection;
  // Cleared before the release, since a temporary connection may not exist after it. An object
  // binding keeps its pointer because the application chose it.
  if (FBindedBy != TQXBindedBy::bbObject) FConnection = nullptr;
  QXManager()->ReleaseConnection(conn);
}

// ---------------------------------------------------------------------------------------------
// Text, parameters, macros

void TQXCustomCommand::SetCommandText(TStrings* AValue) {
  if (AValue != FCommandText.get()) FCommandText->Assign(AValue);
}

void TQXCustomCommand::SetCommandText(const String& AText, bool AResetParams) {
  // Setting the same one-line text again leaves a prepared command and its parameters as they are.
  // A text with line breaks is stored as several lines, does not pass this test and counts as a
  // change even if equal.
  if (FCommandText->GetCount() == 1 && FCommandText->GetStrings(0) == AText) return;
  // Preprocess does nothing while the update count is above zero, so clearing the parameters and
  // loading the text end in one parse at EndUpdate instead of several on half-changed data.
  FCommandText->BeginUpdate();
  try {
    // ParseText carries old values over to the new parameters. Clearing them first keeps values of
    // the previous statement out of the next one.
    if (AResetParams) FParams->Clear();
    FCommandText->SetText(AText);
  } catch (...) {
    // Needed on the failure path too: a count left above zero would stop later text changes from
    // being parsed.
    FCommandText->EndUpdate();
    throw;
  }
  FCommandText->EndUpdate();
}

// Shared by the setters for properties that decide which procedure or parameters are meant; old
// parameters no longer fit after such a change. During loading they stay, because they may be
// values just read from the stream.
void TQXCustomCommand::PrepareChange(bool AClearParams) {
  CheckUnprepared();
  if (AClearParams && !GetStreaming()) FParams->Clear();
}

void TQXCustomCommand::SetParamBindMode(TQXParamBindMode AValue) {
  if (AValue == FParams->GetBindMode()) return;
  PrepareChange(true);
  FParams->SetBindMode(AValue);
}

void TQXCustomCommand::SetOverload(uint16_t AValue) {
  if (AValue == FOverload) return;
  PrepareChange(true);
  FOverload = AValue;
}

void TQXCustomCommand::SetBaseObjectName(const String& AValue) {
  if (AValue == FBaseObjectName) return;
  PrepareChange(true);
  FBaseObjectName = AValue;
}

void TQXCustomCommand::SetSchemaName(const String& AValue) {
  if (AValue == FSchemaName) return;
  PrepareChange(true);
  FSchemaName = AValue;
}

void TQXCustomCommand::SetCatalogName(const String& AValue) {
  if (AValue == FCatalogName) return;
  PrepareChange(true);
  FCatalogName = AValue;
}

// A fixed kind wins. Otherwise the physical command is asked once there is one, and before that
// the kind found by parsing is returned.
TQXPhysCommandKind TQXCustomCommand::GetCommandKind() const {
  if (!FCommandIntf || FFixedCommandKind) return FCommandKind;
  return FCommandIntf->GetCommandKind();
}

void TQXCustomCommand::SetCommandKind(TQXPhysCommandKind AValue) {
  // The fixed flag is compared as well as the kind. If parsing has already found the kind being
  // set, the call must still go on to fix it, so that later texts do not replace it. Setting
  // skUnknown lifts the fixing.
  if (AValue == FCommandKind && FFixedCommandKind == (AValue != TQXPhysCommandKind::skUnknown)) return;
  CheckUnprepared();
  FCommandKind = AValue;
  FFixedCommandKind = AValue != TQXPhysCommandKind::skUnknown;
}

String TQXCustomCommand::GetSQLText() const { return FCommandIntf ? FCommandIntf->GetSQLText() : String(); }

TQXPhysCommandKind TQXCustomCommand::RunPreprocessor(const String& ASQL, TQXParams* ANewParams,
                                                     TQXMacros* ANewMacros, bool AParse) {
  using P = TQXPhysPreprocessorInstr;
  TQXResourceOptions* res = GetResourceOptions();
  TQXPhysPreprocessorInstrs instrs;
  // A list passed in asks for that list to be built, and null leaves that work out. Callers that
  // just want parameters, such as FillParams, pass null macros and AParse false.
  if (ANewParams) instrs.Include(P::piCreateParams);
  if (ANewMacros) instrs.Include(P::piCreateMacros);
  if (res->GetMacroExpand()) instrs.Include(P::piExpandMacros);
  if (res->GetEscapeExpand()) instrs.Include(P::piExpandEscapes);
  if (AParse) instrs.Include(P::piParseSQL);
  // The dialect of the connection as it is (never connected for this), else the default one.
  IPtr<IQXPhysConnectionMetadata> meta;
  if (TQXCustomConnection* conn = GetConnection(false)) meta = conn->GetConnectionMetadata(false);
  if (!meta) QXPhysManager()->CreateDefaultConnectionMetadata(meta);
  TQXPhysPreprocessor prep;
  prep.SetConnMetadata(meta.Get());
  prep.SetParams(ANewParams);
  // Macros found in the text go to the new list, while expansion reads values from the command's
  // own FMacros, which this call leaves unchanged.
  prep.SetMacrosUpd(ANewMacros);
  prep.SetMacrosRead(FMacros);
  prep.SetDesignMode(QXIsDesigning(this));
  prep.SetSource(ASQL);
  prep.SetInstrs(instrs);
  prep.Init();
  prep.Execute();
  return prep.GetSQLCommandKind();
}

// Raises while an operation is running, before the text has changed.
void TQXCustomCommand::DoSQLChanging() { CheckAsyncProgress(); }

void TQXCustomCommand::DoSQLChange() {
  // Updated even when Preprocess returns at once, because SwitchText changes the text under the
  // parse lock and then finds kept statements by this value.
  FTraceText = JoinedText(FCommandText.get());
  Preprocess(false);
}

void TQXCustomCommand::MacrosChanged() {
  // A table adapter prepares the physical command it was handed with its text only; that
  // preparation rebuilds the macro list the two share, which is no change of the component's.
  if (FTableAdapter && FCommandIntf && FCommandIntf->GetState() == TQXPhysCommandState::csInactive) return;
  // An empty text has nothing to expand. True tells ParseText not to rebuild the macro list, since
  // that list is where the change came from.
  if (FCommandText->GetCount() > 0) Preprocess(true);
}

void TQXCustomCommand::Preprocess(bool AMacrosChanged) {
  // Covers loading, a batch of text changes not yet finished, and changes that the command makes
  // to its own text or macros.
  if (GetStreaming() || FCommandText->GetUpdateCount() > 0 || FFlags.Contains(TQXCommandFlag::ckLockParse)) return;
  // With a dataset, the dataset is disconnected and not just its command, because its rows belong
  // to the old text. False means that a running operation is not aborted for the change.
  if (FOwner)
    FOwner->Disconnect(false);
  else
    Disconnect(false);
  ParseText(AMacrosChanged);
}

void TQXCustomCommand::ParseText(bool AMacrosChanged) {
  TQXResourceOptions* res = GetResourceOptions();
  // A stored procedure's text is its name: its parameters come from the application or from the
  // procedure's metadata, never from the name.
  const bool createParams = res->GetParamCreate() && !(FFixedCommandKind && IsStoredProc(FCommandKind));
  // After a macro change the list stays as the user left it; rebuilding it from the text here
  // would undo the change.
  const bool createMacros = res->GetMacroCreate() && !AMacrosChanged;
  // If nothing has to be parsed, an unfixed kind becomes skUnknown and GetCommandKind has no
  // better answer until a physical command exists.
  TQXPhysCommandKind kind = TQXPhysCommandKind::skUnknown;
  if (createParams || createMacros || QXIsDesigning(this)) {
    std::unique_ptr<TQXParams> params;
    std::unique_ptr<TQXMacros> macros;
    // The parser fills fresh lists, which then take over the values given so far and replace the
    // old contents. Changing a text with :A to one with :A and :B keeps the value of A and adds B
    // without one.
    if (createParams) {
      params = std::make_unique<TQXParams>();
      params->SetBindMode(FParams->GetBindMode());
    }
    if (createMacros) macros = std::make_unique<TQXMacros>();
    // Assigning FMacros below reports a macro change, which would lead through Preprocess back
    // into this method if the lock were not held.
    TLockParse lock(FFlags);
    kind = RunPreprocessor(JoinedText(FCommandText.get()), params.get(), macros.get(), true);
    if (params) {
      params->AssignValues(FParams);
      FParams->Assign(params.get());
    }
    if (macros) {
      macros->AssignValues(FMacros);
      FMacros->Assign(macros.get());
    }
  }
  if (!FFixedCommandKind) FCommandKind = kind;
  {
    // A handler of OnCommandChanged may touch the text or macros; the lock keeps that from
    // starting another parse inside this one.
    TLockParse lock(FFlags);
    Fire(OnCommandChanged);
  }
  PropertyChange();
}

void TQXCustomCommand::FillParams(TQXParams* AParams, const String& ASQL) {
  // An empty ASQL stands for the command's own text. Results go to AParams, so a caller can ask
  // about a text without making it the command's.
  const String sql = ASQL.empty() ? Trim(JoinedText(FCommandText.get())) : ASQL;
  if (!IsStoredProc(GetCommandKind())) {
    // Parsed into a list of its own first, so AParams keeps its contents if the preprocessor
    // raises.
    std::unique_ptr<TQXParams> params = std::make_unique<TQXParams>();
    params->SetBindMode(AParams->GetBindMode());
    RunPreprocessor(sql, params.get(), nullptr, false);
    AParams->Assign(params.get());
    return;
  }
  // Procedure parameters come from the server, so a connection is needed. It is held in a local,
  // not in FConnection, which leaves the command's binding and preparation alone, and it is
  // released on both the normal and the failure path.
  TQXCustomConnection* conn = nullptr;
  if (FBindedBy == TQXBindedBy::bbObject)
    conn = QXManager()->AcquireConnection(FConnection, GetDisplayName());
  else
    conn = QXManager()->AcquireConnection(FConnectionName, GetDisplayName());
  try {
    conn->CheckActive();
    IPtr<IQXPhysCommandGenerator> gen;
    conn->GetConnectionIntf()->CreateCommandGenerator(gen, nullptr);
    gen->SetParams(AParams);
    gen->SetOptions(this);
    gen->GenerateStoredProcParams(FCatalogName, FSchemaName, FBaseObjectName, sql, FOverload);
  } catch (...) {
    QXManager()->ReleaseConnection(conn);
    throw;
  }
  QXManager()->ReleaseConnection(conn);
}

// ---------------------------------------------------------------------------------------------
// State checks

TQXPhysCommandState TQXCustomCommand::GetState() const {
  return FCommandIntf ? FCommandIntf->GetState() : CS::csInactive;
}

// Holding a physical command is not enough: it can become inactive by itself, for instance when
// its session ends, while the component still has the reference.
bool TQXCustomCommand::GetPrepared() const { return FCommandIntf && FCommandIntf->GetState() != CS::csInactive; }

bool TQXCustomCommand::GetActive() const { return GetPrepared() && FCommandIntf->GetState() == CS::csOpen; }

void TQXCustomCommand::CheckActive() {
  if (!GetActive()) Error(509);
}

void TQXCustomCommand::CheckInactive() {
  // In the designer, of the command or of its dataset, an open command is closed to let the edit
  // through. At run time it is an error, so that a property change does not silently drop an open
  // result.
  if (!GetActive()) return;
  if (QXIsDesigning(this) || (FOwner && QXIsDesigning(FOwner)))
    CloseAll();
  else
    Error(510);
}

// A command that is prepared but not open is unprepared without complaint; an open one raises at
// run time.
void TQXCustomCommand::CheckUnprepared() {
  CheckInactive();
  SetPrepared(false);
}

void TQXCustomCommand::CheckPrepared() {
  CheckAsyncProgress();
  SetPrepared(true);
}

void TQXCustomCommand::CheckAsyncProgress() {
  // The physical command is asked first, then the component's own pending completion. Passing
  // false leaves out a completion routine that is already running, so an event raised from it may
  // start the next operation.
  if (FCommandIntf) FCommandIntf->CheckAsyncProgress();
  if (OperationInProgress(false)) QXException(this, C_Layers, 326);
  // The dataset's own completion of its open (defining its table from this command) is no
  // second operation.
  if (FOwner && FOwner->GetState() == TDataSetState::dsOpening && !FOwnerOpens && !InOwnCompletion())
    QXException(this, C_Layers, 326);
}

bool TQXCustomCommand::InOwnCompletion() {
  // With no completion running the field holds the empty thread id, which matches no running
  // thread.
  std::lock_guard lock(FFinishedLock);
  return FCompletingThread == std::this_thread::get_id();
}

TQXAdaptedDataSet* TQXCustomCommand::OwningAdaptedDataSet() const {
  // A dataset under destruction is treated as absent, so completions and property events do not
  // call into it.
  auto* dataSet = dynamic_cast<TQXAdaptedDataSet*>(FOwner);
  if (!dataSet || dataSet->GetComponentState().Contains(TComponentStateItem::csDestroying)) return nullptr;
  return dataSet;
}

void TQXCustomCommand::PropertyChange() {
  if (TQXAdaptedDataSet* dataSet = OwningAdaptedDataSet()) dataSet->DataEvent(TDataEvent::dePropertyChange, 0);
}

// ---------------------------------------------------------------------------------------------
// Tracing

bool TQXCustomCommand::GetTracing() const {
  IQXPhysConnection* conn = FConnection ? FConnection->GetConnectionIntf() : nullptr;
  return conn && conn->GetTracing();
}

void TQXCustomCommand::Trace(TQXMoniEventStep AStep, const String& AMsg, TVarRecList AArgs) {
  if (FConnection) FConnection->Trace(AStep, this, AMsg, AArgs);
}

void TQXCustomCommand::TraceException(const String& AOp, const Exception* AException) {
  // Null is the usual case: the completion routines pass on what they received, and a successful
  // operation has no exception.
  if (!AException || !GetTracing()) return;
  const String cls = AException->ClassName();
  const String msg = AException->GetMessage();
  Trace(St::esProgress, AOp + u" - Exception", {u"Class", cls, u"Msg", msg});
}

// Runs AOp between a start and an end entry. Whether to trace is read once, so the two entries
// match even if tracing is switched meanwhile; on failure an exception entry takes the place of
// the end.
template <class F>
void TQXCustomCommand::Traced(const String& AText, TVarRecList AArgs, F AOp) {
  const bool tracing = GetTracing();
  if (tracing) Trace(St::esStart, AText, AArgs);
  try {
    AOp();
  } catch (const Exception& e) {
    TraceException(AText, &e);
    throw;
  }
  if (tracing) Trace(St::esEnd, AText, AArgs);
}

// ---------------------------------------------------------------------------------------------
// Preparation

void TQXCustomCommand::SetPrepared(bool AValue) {
  if (GetStreaming()) {
    FStreamedPrepared = AValue;
    return;
  }
  // The flag marks a prepare or unprepare already under way further up the call stack.
  // DoUnprepare, for one, takes the dataset offline, and the dataset may try to let this command
  // go in turn.
  if (FFlags.Contains(TQXCommandFlag::ckPrepare)) return;
  const bool prepared = GetPrepared();
  bool work = AValue != prepared;
  // A physical command that became inactive by itself is let go, unless its session recovers.
  if (!AValue && !work && FCommandIntf) {
    // Asked to unprepare with an inactive physical command, wanted and actual state are both false
    // and work starts as false. The reference, the connection and the client registration are
    // still held, though, so work becomes true and DoUnprepare frees them.
    IQXPhysConnection* conn = FConnection ? FConnection->GetConnectionIntf() : nullptr;
    work = !(conn && conn->GetState() == TQXPhysConnectionState::csRecovering);
  }
  if (!work) return;
  FFlags.Include(TQXCommandFlag::ckPrepare);
  try {
    if (AValue)
      DoPrepare();
    else
      DoUnprepare();
  } catch (...) {
    FFlags.Exclude(TQXCommandFlag::ckPrepare);
    PropertyChange();
    throw;
  }
  // Cleared before the property event, so a listener that prepares or unprepares from it is not
  // ignored.
  FFlags.Exclude(TQXCommandFlag::ckPrepare);
  PropertyChange();
}

void TQXCustomCommand::Prepare(const String& ACommandText) {
  // An empty argument keeps the current text. The parameters are not reset, so values set before
  // the call survive.
  if (!ACommandText.empty()) SetCommandText(ACommandText, false);
  SetPrepared(true);
}

void TQXCustomCommand::DoPrepare() {
  DoBeforePrepare();
  // Stands before the try, because a failed acquisition leaves nothing for the handler to release.
  AcquireConnection();
  try {
    Traced(u"TQXCustomCommand.Prepare", {u"Command", FTraceText}, [this] {
      FConnection->CheckActive();
      PrepareIntf();
      // Attached last, so a preparation that failed earlier was never registered as a client and
      // the cleanup needs no detach.
      FConnection->AttachClient(this);
    });
  } catch (...) {
    // PrepareIntf drops the physical command when its own preparation fails. One is still here
    // when another step failed, such as the attach.
    if (FCommandIntf) {
      try {
        InternalUnprepare();
      } catch (...) {
        // The preparation's failure is the one that matters.
      }
    }
    SetCommandIntf(nullptr);
    InternalCloseConnection();
    throw;
  }
  DoAfterPrepare();
}

// Creates and prepares the physical command on a connection already held. DoPrepare calls it after
// acquiring one; SwitchText calls it on the connection the command still has, which is why
// acquiring and attaching are not done here.
void TQXCustomCommand::PrepareIntf() {
  InternalCreateCommandIntf();
  IPtr<IQXStanObject> obj;
  if (Supports(FCommandIntf.Get(), obj)) obj->SetOwner(FOwner ? static_cast<TObject*>(FOwner) : this, String());
  try {
    InternalPrepare();
  } catch (...) {
    try {
      InternalUnprepare();
    } catch (...) {
      // The preparation's failure is the one that matters.
    }
    SetCommandIntf(nullptr);
    throw;
  }
}

void TQXCustomCommand::DoUnprepare() {
  CheckAsyncProgress();
  DoBeforeUnprepare();
  const bool tracing = GetTracing();
  if (tracing) Trace(St::esStart, u"TQXCustomCommand.Unprepare", {u"Command", FTraceText});
  try {
    // Kept statements go while the command is still a client, because detaching the last client
    // may close the session they live on.
    ReleaseKeptStatements();
    if (FConnection) FConnection->DetachClient(this);
    if (FOwner) FOwner->Offline();
    // The detach above may have closed the session. UnprepareIntf looks at the state first and
    // makes no close or unprepare call on a command that is already inactive.
    InternalUnprepare();
  } catch (const Exception& e) {
    TraceException(u"TQXCustomCommand.Unprepare", &e);
    // The references go on failure too, so the command ends unprepared while the error still
    // reaches the caller.
    ReleaseCommandIntf();
    throw;
  }
  // The end is traced while the connection is still held (a temporary one goes with the reference).
  if (tracing) Trace(St::esEnd, u"TQXCustomCommand.Unprepare", {u"Command", FTraceText});
  ReleaseCommandIntf();
  DoAfterUnprepare();
}

void TQXCustomCommand::ReleaseCommandIntf() {
  // While a completion is outstanding the physical command has to stay, since it still reports
  // through the handler. HandleFinished lets it go if it is inactive by then.
  if (HasPendingFinished()) return;
  SetCommandIntf(nullptr);
  InternalCloseConnection();
  // The adapter must not keep a physical command the component gave up.
  if (FTableAdapter && FTableAdapter->GetSelectCommand() == this) FTableAdapter->Reset();
}

void TQXCustomCommand::InternalCreateCommandIntf() {
  IPtr<IQXPhysCommand> cmd;
  FConnection->GetConnectionIntf()->CreateCommand(cmd);
  SetCommandIntf(std::move(cmd));
}

void TQXCustomCommand::SetCommandIntf(IPtr<IQXPhysCommand> AValue) {
  {
    // Pairs with AbortJob, which copies this reference and may do so from another thread.
    std::lock_guard lock(FCommandIntfLock);
    FCommandIntf.Swap(AValue);
  }
  // AValue now holds the old command, released here outside the lock.
}

void TQXCustomCommand::InternalPrepare() {
  if (FTransaction) {
    FTransaction->CheckConnected();
    FCommandIntf->SetTransaction(FTransaction->GetTransactionIntf());
  }
  FCommandIntf->SetStateHandler(FStateHandler.Get());
  FCommandIntf->SetErrorHandler(this);
  // The option container, counted: a physical command outliving the component (the executor
  // holds it while an operation ends) never reaches the component through it.
  FCommandIntf->SetOptions(FOptionsIntf.Get());
  // Just a fixed kind is imposed; a kind found by parsing is not passed on.
  if (FFixedCommandKind) FCommandIntf->SetCommandKind(FCommandKind);
  FCommandIntf->SetCatalogName(FCatalogName);
  FCommandIntf->SetSchemaName(FSchemaName);
  FCommandIntf->SetBaseObjectName(FBaseObjectName);
  FCommandIntf->SetOverload(FOverload);
  FCommandIntf->SetMacros(FMacros);
  const String text = JoinedText(FCommandText.get());
  // Under this flag the physical command is fully configured but merely receives its text. It
  // stays unprepared, and preparing it is left to the code that uses it.
  const bool dontPrepare = FFlags.Contains(TQXCommandFlag::ckCreateIntfDontPrepare);
  if (IsStoredProc(FCommandKind) && GetFetchOptions()->GetItems().Contains(TQXFetchItem::fiMeta) && !dontPrepare) {
    // The procedure's metadata describes the parameters; the values given so far stay.
    FCommandIntf->Prepare(text, true);
    TQXParams* described = FCommandIntf->GetParams();
    // The physical command may have described the procedure in a list of its own. That list takes
    // over the values, FParams takes over the result, and FParams is handed back, so the
    // application and the physical command again share one list.
    if (described != FParams) {
      described->AssignValues(FParams);
      FParams->Assign(described);
      FCommandIntf->SetParams(FParams);
    }
    // -1 means that no execution or fetch has reported a count since this preparation.
    FRowsAffected = -1;
    return;
  }
  FCommandIntf->SetParams(FParams);
  if (dontPrepare)
    FCommandIntf->SetCommandText(text);
  else
    FCommandIntf->Prepare(text, false);
  FRowsAffected = -1;
}

void TQXCustomCommand::InternalUnprepare() {
  if (FCommandIntf) UnprepareIntf(FCommandIntf.Get());
}

void TQXCustomCommand::UnprepareIntf(IQXPhysCommand* ACommand) {
  // A kept statement goes alone: its unprepare must not reach the component's handler, which
  // would unprepare the component.
  const bool kept = ACommand != FCommandIntf.Get();
  if (kept) ACommand->SetStateHandler(nullptr);
  // Read once for both tests: an open command is closed and then unprepared, a prepared one is
  // just unprepared, and an inactive one gets neither call.
  const CS state = ACommand->GetState();
  if (state == CS::csOpen) ACommand->CloseAll();
  if (state != CS::csInactive) ACommand->Unprepare();
  // With a completion outstanding the handler stays connected. Without it the end would never be
  // reported, and AbortJob(true) would go on waiting.
  if (!kept && !HasPendingFinished()) ACommand->SetStateHandler(nullptr);
  // Someone else may hold the physical command beyond this point, so it gives up its links to the
  // component and to the lists that belong to it.
  ACommand->SetErrorHandler(nullptr);
  ACommand->SetParams(nullptr);
  ACommand->SetMacros(nullptr);
  ACommand->SetOptions(nullptr);
  IPtr<IQXStanObject> obj;
  if (Supports(ACommand, obj)) obj->SetOwner(nullptr, String());
}

void TQXCustomCommand::HandleUnprepare() {
  // During the component's own prepare or unprepare the notice is a result of that work and needs
  // no answer.
  if (FFlags.Contains(TQXCommandFlag::ckPrepare)) return;
  // Inside an operation's own end (its close stopped the transaction): its completion lets the
  // inactive physical command go.
  if (OperationInProgress(false)) return;
  // The count is saved before the physical command goes. After a fetch that set 0 here while the
  // physical command counted 5 rows, 5 is kept; a count already above 0 stays, and so does -1.
  if (FRowsAffected == 0 && FCommandIntf && FCommandIntf->GetRowsAffected() > 0)
    FRowsAffected = FCommandIntf->GetRowsAffected();
  Unprepare();
}

// ---------------------------------------------------------------------------------------------
// Kept statements

void TQXCustomCommand::SetKeepStatements(int AValue) {
  // A negative limit counts as 0, which drops every kept statement and makes SwitchText decline.
  // New entries are added at the back, so the front is the oldest: with four kept and a limit of
  // 2, the first two go.
  FKeepStatements = std::max(0, AValue);
  while (static_cast<int>(FKept.size()) > FKeepStatements) {
    // Taken off the list before it is unprepared, so a failing unprepare does not leave a
    // half-released entry behind.
    IPtr<IQXPhysCommand> oldest = std::move(FKept.front().Command);
    FKept.erase(FKept.begin());
    UnprepareIntf(oldest.Get());
  }
}

void TQXCustomCommand::ReleaseKeptStatements() {
  // The list is emptied before the first unprepare, so whatever an unprepare sets off does not
  // meet entries that are already being released.
  std::vector<TKeptStatement> kept = std::move(FKept);
  FKept.clear();
  // Each goes even when one fails to; the first failure is reported after.
  std::exception_ptr failure;
  for (TKeptStatement& entry : kept) {
    try {
      UnprepareIntf(entry.Command.Get());
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

// Parameters and macros are copied because the next text overwrites the command's lists. The
// physical command is moved, so FCommandIntf is null afterwards and the component counts as
// unprepared until SwitchText installs another one.
void TQXCustomCommand::KeepCurrentStatement() {
  TKeptStatement entry;
  entry.Text = FTraceText;
  entry.Params = std::make_unique<TQXParams>();
  entry.Params->SetBindMode(FParams->GetBindMode());
  entry.Params->Assign(FParams);
  entry.Macros = std::make_unique<TQXMacros>();
  entry.Macros->Assign(FMacros);
  entry.Kind = FCommandKind;
  {
    std::lock_guard lock(FCommandIntfLock);
    entry.Command = std::move(FCommandIntf);
  }
  FKept.push_back(std::move(entry));
}

void TQXCustomCommand::SetTextQuietly(const String& AText) {
  // Under the lock the text change neither disconnects nor parses, but it still updates
  // FTraceText, by which SwitchText searches.
  TLockParse lock(FFlags);
  SetCommandText(AText, false);
}

bool TQXCustomCommand::SwitchText(const String& AText, const std::function<void()>& ABind) {
  // False tells the caller to set the text and prepare in the ordinary way; it is returned before
  // the text has changed or ABind has run. True means the command is prepared for AText and ABind,
  // if given, has run.
  if (FKeepStatements <= 0 || !GetPrepared() || GetStreaming() || FFlags.Contains(TQXCommandFlag::ckPrepare))
    return false;
  CheckAsyncProgress();
  if (FCommandText->GetCount() == 1 && FCommandText->GetStrings(0) == AText) {
    if (ABind) ABind();
    return true;
  }
  if (FCommandIntf->GetState() == CS::csOpen) {
    CloseAll();
    // A command that unprepares as it closes has nothing left to keep.
    if (!GetPrepared()) return false;
  }
  KeepCurrentStatement();
  try {
    SetTextQuietly(AText);
    auto found =
        std::find_if(FKept.begin(), FKept.end(), [&](const TKeptStatement& AKept) { return AKept.Text == FTraceText; });
    // Say A is current and the text goes to B: A is kept and B is prepared. Going back to A keeps
    // B, finds A and takes it off the list, with no new preparation.
    if (found != FKept.end()) {
      TKeptStatement entry = std::move(*found);
      FKept.erase(found);
      // The physical command taken back still refers to FParams, which meanwhile described another
      // statement, so its own definition and values are restored before it is used.
      FParams->Assign(entry.Params.get());
      {
        // Without the lock, assigning the macros would count as a change and lead to a disconnect
        // and a parse.
        TLockParse lock(FFlags);
        FMacros->Assign(entry.Macros.get());
      }
      if (!FFixedCommandKind) FCommandKind = entry.Kind;
      SetCommandIntf(std::move(entry.Command));
      FRowsAffected = -1;
      // Binding waits until the statement's own parameters are in place, or the restore above
      // would overwrite the new values.
      if (ABind) ABind();
      {
        TLockParse lock(FFlags);
        Fire(OnCommandChanged);
      }
      PropertyChange();
    } else {
      FParams->Clear();
      ParseText(false);
      if (ABind) ABind();
      // The connection is still held and the command still attached from its first preparation, so
      // just the physical command is prepared.
      Traced(u"TQXCustomCommand.Prepare", {u"Command", FTraceText}, [this] { PrepareIntf(); });
    }
  } catch (...) {
    // As after a text change whose prepare failed: the command ends unprepared with the new
    // text. The statement just kept stands in as the current one for the unprepare.
    if (!FCommandIntf && !FKept.empty()) {
      // Without a physical command, unpreparing would find nothing to do, and the acquired
      // connection and the client registration would remain. Putting the statement back makes the
      // ordinary unprepare release them.
      IPtr<IQXPhysCommand> last = std::move(FKept.back().Command);
      FKept.pop_back();
      SetCommandIntf(std::move(last));
    }
    try {
      Unprepare();
    } catch (...) {
      // The switch's failure is the one that matters.
    }
    throw;
  }
  // An adapter reading through this command reads the new statement.
  if (FTableAdapter && FTableAdapter->GetSelectCommand() == this)
    FTableAdapter->UpdateAdapterCmd(TQXActionRequest::arSelect);
  // Past the limit the oldest go; the one taken back was no longer among them.
  SetKeepStatements(FKeepStatements);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Open, execute, fetch and their completion

void TQXCustomCommand::SetPendingFinished(TFinished AValue) {
  std::lock_guard lock(FFinishedLock);
  FOperationFinished = AValue;
}

bool TQXCustomCommand::HasPendingFinished() {
  std::lock_guard lock(FFinishedLock);
  return FOperationFinished != nullptr;
}

// AWithCompletion also counts a completion routine running in another thread. One running in the
// calling thread is left out, or AbortJob called from such a routine would wait for itself.
bool TQXCustomCommand::OperationInProgress(bool AWithCompletion) {
  std::lock_guard lock(FFinishedLock);
  const std::thread::id self = std::this_thread::get_id();
  if (FOperationFinished) return true;
  return AWithCompletion && FCompletingThread != std::thread::id() && FCompletingThread != self;
}

void TQXCustomCommand::HandleFinished(IQXStanObject*, TQXStanAsyncState AState, Exception* AException) {
  TFinished finished;
  std::thread::id outer;
  {
    // Taking the routine, clearing it and noting the thread happen under one lock. A second report
    // finds null and returns, so a routine runs once per operation, and a waiting AbortJob sees no
    // gap between pending and completing.
    std::lock_guard lock(FFinishedLock);
    finished = FOperationFinished;
    FOperationFinished = nullptr;
    outer = FCompletingThread;
    if (finished) FCompletingThread = std::this_thread::get_id();
  }
  if (!finished) return;
  // A routine that runs another blocking operation (the dataset fetching its first rows) completes
  // that one inside its own: the outer routine is still running when the inner one returns.
  struct TCompleted {
    // The previous id is put back instead of the empty one: for a nested completion that is the
    // outer routine's thread, for the outermost one the empty id. As a destructor it also runs
    // when the routine raises.
    TQXCustomCommand* Command;
    std::thread::id Outer;
    ~TCompleted() {
      std::lock_guard lock(Command->FFinishedLock);
      Command->FCompletingThread = Outer;
    }
  } completed{this, outer};
  // A physical command the operation left inactive (its session or transaction went) is let go
  // before the routine runs: the routine's event is the last the caller may wait for.
  if (FCommandIntf && FCommandIntf->GetState() == CS::csInactive && !FFlags.Contains(TQXCommandFlag::ckPrepare)) {
    try {
      ReleaseKeptStatements();
    } catch (...) {
      // The session the kept statements ran on is gone with the current one's.
    }
    InternalUnprepare();
    if (FConnection) FConnection->DetachClient(this);
    // The completion routines therefore test FCommandIntf for null before they read the row count.
    SetCommandIntf(nullptr);
    InternalCloseConnection();
  }
  (this->*finished)(this, AState, AException);
}

void TQXCommandStateHandler::HandleFinished(IQXStanObject* AInitiator, TQXStanAsyncState AState,
                                            Exception* AException) {
  // Held for the whole callback. Detach takes the same lock, so a component being destroyed waits
  // for a callback in another thread, and later callbacks find FCommand null.
  std::lock_guard lock(FLock);
  if (FCommand) FCommand->HandleFinished(AInitiator, AState, AException);
}

void TQXCommandStateHandler::HandleUnprepare() {
  std::lock_guard lock(FLock);
  if (FCommand) FCommand->HandleUnprepare();
}

void TQXCommandStateHandler::Detach() {
  std::lock_guard lock(FLock);
  FCommand = nullptr;
}

void TQXCustomCommand::SetActiveBase(bool AValue, bool ABlocked) {
  if (GetStreaming()) {
    FStreamedActive = AValue;
    return;
  }
  if (AValue == GetActive()) return;
  // Opening fires no event after itself here: the open may still be running when the call returns,
  // so InternalOpenFinished does that. Closing ends within the call and has both events here.
  if (AValue) {
    CheckPrepared();
    DoBeforeOpen();
    InternalOpen(ABlocked);
  } else {
    CheckAsyncProgress();
    DoBeforeClose();
    InternalClose(false);
    DoAfterClose();
  }
}

bool TQXCustomCommand::OpenOrExecute(bool ABlocked) {
  try {
    Open(ABlocked);
  } catch (const EQXException& e) {
    // An error with this code is swallowed and the result tells the rest: true if the command is
    // now open, false if not. Other errors go on to the caller.
    if (e.GetQXCode() != 308) throw;
  }
  return GetActive();
}

void TQXCustomCommand::CloseAll() {
  if (!GetActive()) return;
  CheckAsyncProgress();
  DoBeforeClose();
  InternalClose(true);
  DoAfterClose();
}

void TQXCustomCommand::InternalOpen(bool ABlocked) {
  if (GetActive()) return;
  Traced(u"TQXCustomCommand.InternalOpen", {u"Command", FTraceText, u"ABlocked", ABlocked}, [&] {
    // Registered before the call, because the physical command may report the end before Open
    // returns. The same order holds for execute and fetch.
    SetPendingFinished(&TQXCustomCommand::InternalOpenFinished);
    try {
      FCommandIntf->Open(ABlocked);
    } catch (...) {
      // A routine left registered after a failed start would make later operations look like a
      // second one in progress, and AbortJob(true) would wait for an end that does not come.
      SetPendingFinished(nullptr);
      throw;
    }
  });
}

void TQXCustomCommand::InternalOpenFinished(TObject*, TQXStanAsyncState AState, Exception* AException) {
  TraceException(u"TQXCustomCommand.InternalOpenFinished", AException);
  if (GetTracing()) {
    const String state = GetEnumName(AState);
    Trace(St::esProgress, u"TQXCustomCommand.InternalOpenFinished", {u"Command", FTraceText, u"AState", state});
  }
  // The event is for success alone, while the dataset is told the state whatever it is, so that it
  // also learns of a failed or aborted open.
  if (AState == TQXStanAsyncState::asFinished) DoAfterOpen();
  if (TQXAdaptedDataSet* dataSet = OwningAdaptedDataSet()) dataSet->CommandOpenFinished(AState);
}

void TQXCustomCommand::InternalClose(bool AAll) {
  if (!GetActive()) return;
  Traced(u"TQXCustomCommand.InternalClose", {u"Command", FTraceText, u"AAll", AAll}, [&] {
    if (AAll)
      FCommandIntf->CloseAll();
    else
      FCommandIntf->Close();
  });
}

void TQXCustomCommand::Execute(int ATimes, int AOffset, bool ABlocked) {
  CheckPrepared();
  DoBeforeExecute();
  InternalExecute(ATimes, AOffset, ABlocked);
}

void TQXCustomCommand::InternalExecute(int ATimes, int AOffset, bool ABlocked) {
  Traced(u"TQXCustomCommand.InternalExecute",
         {u"Command", FTraceText, u"ATimes", ATimes, u"AOffset", AOffset, u"ABlocked", ABlocked}, [&] {
           // Reset first, so that an execution that raises early does not show the count of the
           // one before.
           FRowsAffected = -1;
           SetPendingFinished(&TQXCustomCommand::InternalExecuteFinished);
           try {
             FCommandIntf->Execute(ATimes, AOffset, ABlocked);
           } catch (...) {
             SetPendingFinished(nullptr);
             throw;
           }
         });
}

void TQXCustomCommand::InternalExecuteFinished(TObject*, TQXStanAsyncState AState, Exception* AException) {
  // Read before the unprepare below, which lets the physical command go.
  if (FCommandIntf) FRowsAffected = FCommandIntf->GetRowsAffected();
  TraceException(u"TQXCustomCommand.InternalExecuteFinished", AException);
  if (GetTracing()) {
    const String state = GetEnumName(AState);
    Trace(St::esProgress, u"TQXCustomCommand.InternalExecuteFinished",
          {u"Command", FTraceText, u"AState", state, u"FRowsAffected", FRowsAffected});
  }
  // Statements that change what a prepared one would see: the next execution prepares again.
  if (UnpreparesAfterExecute(GetCommandKind())) Unprepare();
  // Comes after the unprepare, so a handler that executes again starts with a fresh preparation.
  if (AState == TQXStanAsyncState::asFinished) {
    DoAfterExecute();
    if (TQXAdaptedDataSet* dataSet = OwningAdaptedDataSet()) dataSet->CheckAsyncExecFinished();
  }
}

void TQXCustomCommand::Fetch(TQXDatSTable* ATable, bool AAll, bool ABlocked) {
  CheckActive();
  DoBeforeFetch();
  // Starts at 0 and not at -1: HandleUnprepare takes over the physical command's count just when
  // this field is 0.
  FRowsAffected = 0;
  Traced(u"TQXCustomCommand.Fetch", {u"Command", FTraceText, u"AAll", AAll, u"ABlocked", ABlocked}, [&] {
    SetPendingFinished(&TQXCustomCommand::FetchFinished);
    try {
      FCommandIntf->Fetch(ATable, AAll, ABlocked);
    } catch (...) {
      SetPendingFinished(nullptr);
      throw;
    }
  });
}

void TQXCustomCommand::FetchFinished(TObject*, TQXStanAsyncState AState, Exception* AException) {
  if (FCommandIntf) FRowsAffected = FCommandIntf->GetRowsAffected();
  TraceException(u"TQXCustomCommand.FetchFinished", AException);
  if (GetTracing()) {
    const String state = GetEnumName(AState);
    Trace(St::esProgress, u"TQXCustomCommand.FetchFinished",
          {u"Command", FTraceText, u"AState", state, u"FRowsAffected", FRowsAffected});
  }
  if (AState == TQXStanAsyncState::asFinished) DoAfterFetch();
}

int TQXCustomCommand::Execute(const String& ASQL) { return Execute(ASQL, {}, {}); }

int TQXCustomCommand::Execute(const String& ASQL, const TQXVariantArray& AParams) { return Execute(ASQL, AParams, {}); }

int TQXCustomCommand::Execute(const String& ASQL, const TQXVariantArray& AParams,
                              const std::vector<TFieldType>& ATypes) {
  // Values and types go to the parameters by index: more of them than the parameters the text
  // will have is refused before anything is closed, changed, assigned, prepared or run.
  CheckValueCount(ASQL, std::max(AParams.size(), ATypes.size()), GetResourceOptions()->GetParamCreate());
  Close();
  // Parameters are reset just when parsing will build them anew. With that option off they were
  // defined by the application and have to stay.
  if (!ASQL.empty()) SetCommandText(ASQL, GetResourceOptions()->GetParamCreate());
  AssignIndexedValues(AParams, ATypes);
  Prepare();
  Execute(1, 0, false);
  return FRowsAffected;
}

void TQXCustomCommand::CheckValueCount(const String& ASQL, size_t AGiven, bool AResetParams) {
  if (AGiven == 0) return;
  // Mirrors the test in SetCommandText: an empty or unchanged text keeps the present parameters,
  // so their number is the one that counts.
  const bool newText = !ASQL.empty() && !(FCommandText->GetCount() == 1 && FCommandText->GetStrings(0) == ASQL);
  int count = FParams->GetCount();
  if (newText && AResetParams) {
    // The new text is parsed into a throwaway list to count its parameters while FParams stays
    // untouched. For a text with :A and :B and three values, count is 2 and AGiven 3, so the call
    // is refused. Fewer values than parameters are accepted.
    TQXParams probe;
    probe.SetBindMode(FParams->GetBindMode());
    RunPreprocessor(ASQL, &probe, nullptr, false);
    count = probe.GetCount();
  }
  if (AGiven > static_cast<size_t>(count)) {
    const String name = GetDisplayName();
    Error(522, {name, count, static_cast<int>(AGiven)});
  }
}

void TQXCustomCommand::AssignIndexedValues(const TQXVariantArray& AParams, const std::vector<TFieldType>& ATypes) {
  // Positions start at 1 while list indexes start at 0, so items 0, 1 and 2 get positions 1, 2 and
  // 3.
  if (FParams->GetBindMode() == TQXParamBindMode::pbByNumber)
    for (int i = 0; i < FParams->GetCount(); ++i) FParams->GetItems(i)->SetPosition(i + 1);
  // Types go first, so a value arrives at a parameter that already has its type. ftUnknown leaves
  // the type as it is, which lets a caller give types for some parameters only.
  for (size_t i = 0; i < ATypes.size(); ++i)
    if (ATypes[i] != TFieldType::ftUnknown) FParams->GetItems(static_cast<int>(i))->SetDataType(ATypes[i]);
  for (size_t i = 0; i < AParams.size(); ++i) FParams->GetItems(static_cast<int>(i))->SetAsVariant(AParams[i]);
}

void TQXCustomCommand::NextRecordSet() {
  CheckPrepared();
  // The flag covers just the close and open below. It is cleared on both paths, or a later
  // ordinary open would run under it as well.
  FCommandIntf->SetNextRecordSet(true);
  try {
    Close();
    PropertyChange();
    Open();
  } catch (...) {
    if (FCommandIntf) FCommandIntf->SetNextRecordSet(false);
    throw;
  }
  // Tested again because the close may have unprepared the command, as the meta-info command does.
  if (FCommandIntf) FCommandIntf->SetNextRecordSet(false);
}

TQXDatSTable* TQXCustomCommand::Define(TQXDatSTable* ATable, TQXPhysMetaInfoMergeMode AMetaInfoMergeMode) {
  CheckPrepared();
  return FCommandIntf->Define(ATable, AMetaInfoMergeMode);
}

TQXDatSTable* TQXCustomCommand::Define(TQXDatSManager* ASchema, TQXDatSTable* ATable,
                                       TQXPhysMetaInfoMergeMode AMetaInfoMergeMode) {
  CheckPrepared();
  // Defining into a schema manager treats a plain procedure as one that returns cursors. The field
  // and the physical command are changed together so that they agree on the kind.
  if (GetCommandKind() == TQXPhysCommandKind::skStoredProc) {
    FCommandKind = TQXPhysCommandKind::skStoredProcWithCrs;
    FCommandIntf->SetCommandKind(FCommandKind);
  }
  return FCommandIntf->Define(ASchema, ATable, AMetaInfoMergeMode);
}

void TQXCustomCommand::AbortJob(bool AWait) {
  IPtr<IQXPhysCommand> cmd;
  {
    // The local reference keeps the physical command alive during the abort even if the component
    // drops it meanwhile. The lock is not held over the abort, which may take a while.
    std::lock_guard lock(FCommandIntfLock);
    cmd = FCommandIntf;
  }
  if (cmd) {
    const CS state = cmd->GetState();
    if (state == CS::csExecuting || state == CS::csFetching) cmd->AbortJob(AWait);
  }
  // Waiting includes the completion of the operation, which may still run in another thread.
  if (AWait)
    while (OperationInProgress(true)) Sleep(1);
}

void TQXCustomCommand::Disconnect(bool AAbortJob) {
  // With false a running operation is left alone, and the steps below raise if they meet one.
  // Closing comes before unpreparing because each step has its own events.
  if (AAbortJob) AbortJob(true);
  SetActive(false);
  SetPrepared(false);
}

// ---------------------------------------------------------------------------------------------
// Errors

void TQXCustomCommand::HandleException(IQXStanObject* AInitiator, std::unique_ptr<Exception>& AException) {
  // The sender named to the handlers is the given initiator, else the owning dataset, else this
  // command.
  IQXStanObject* initiator = AInitiator;
  IPtr<IQXStanObject> owner;
  if (!initiator && FOwner && Supports(static_cast<IInterface*>(FOwner), owner)) initiator = owner.Get();
  if (!initiator) initiator = &FStanObject;
  // The exception is passed by reference to its owner, so a handler can replace or clear it. A
  // cleared one is not passed on to the connection.
  if (OnError) OnError(this, initiator, AException);
  if (FConnection && AException) FConnection->HandleException(initiator, AException);
}

// ---------------------------------------------------------------------------------------------
// Streaming

void TQXCustomCommand::DefineProperties(TFiler& AFiler) {
  TQXComponent::DefineProperties(AFiler);
  DefineListProperties(AFiler);
  // Older streams hold a Prepared value: read and ignored.
  AFiler.DefineProperty(u"Prepared", [](TReader& AReader) { AReader.ReadBoolean(); }, nullptr, false);
}

void TQXCustomCommand::DefineListProperties(TFiler& AFiler) {
  // Decides whether a list is written: not at all when storage is switched off, without an
  // ancestor if the list has entries, and with one if the list differs from the ancestor's.
  const auto stored = [&AFiler, this](auto* AList, auto AOf) {
    if (!FEnableParamsStorage) return false;
    TPersistent* ancestor = AFiler.GetAncestor();
    auto* command = dynamic_cast<TQXCustomCommand*>(ancestor);
    // Stored with its dataset, the command compares with the ancestor dataset's command.
    if (auto* dataSet = dynamic_cast<TQXRdbmsDataSet*>(ancestor)) command = dataSet->GetCommand();
    if (!command) return AList->GetCount() > 0;
    return !AList->IsEqual(AOf(command));
  };
  AFiler.DefineProperty(
      u"ParamData", [this](TReader& AReader) { AReader.ReadCollection(FParams); },
      [this](TWriter& AWriter) { AWriter.WriteCollection(FParams); },
      stored(FParams, [](TQXCustomCommand* C) { return C->FParams; }));
  AFiler.DefineProperty(
      u"MacroData", [this](TReader& AReader) { AReader.ReadCollection(FMacros); },
      [this](TWriter& AWriter) { AWriter.WriteCollection(FMacros); },
      stored(FMacros, [](TQXCustomCommand* C) { return C->FMacros; }));
}

void TQXCustomCommand::Loaded() {
  TQXComponent::Loaded();
  const bool prepared = FStreamedPrepared, active = FStreamedActive;
  // Cleared before anything is tried, so a wish that is refused or fails is not taken up again.
  FStreamedPrepared = FStreamedActive = false;
  if (!prepared && !active) return;
  // The settings of the manager, the command and, if one is found, the connection are combined, so
  // each has a say in whether stored states are applied here.
  TQXStoredActivationUsage usage = QXManager()->GetActiveStoredUsage() * FActiveStoredUsage;
  if (TQXCustomConnection* conn = GetConnection(false)) usage = usage * conn->GetConnectedStoredUsage();
  if (!QXCheckStoredUsage(GetComponentState(), usage)) return;
  RunLoadedStep([this, prepared, active] {
    if (prepared) SetPrepared(true);
    if (active) SetActive(true);
  });
}

// ---------------------------------------------------------------------------------------------
// The meta-info command

TQXMetaInfoCommand::TQXMetaInfoCommand(TComponent* AOwner) : TQXCustomCommand(AOwner) {
  // Metadata is there to be read, and the command text is an object name, so there are no
  // parameters or macros worth storing either.
  GetUpdateOptions()->SetReadOnly(true);
  FEnableParamsStorage = false;
}

String TQXMetaInfoCommand::GetObjectName() const { return Trim(JoinedText(GetCommandText())); }

void TQXMetaInfoCommand::SetObjectName(const String& AValue) { SetCommandText(AValue, false); }

void TQXMetaInfoCommand::SetMetaInfoKind(TQXPhysMetaInfoKind AValue) {
  // The meta-info settings reach the physical command in InternalPrepare alone, so a change has to
  // unprepare first to take effect. There is no test for an equal value: setting the same one
  // unprepares too.
  CheckUnprepared();
  FMetaInfoKind = AValue;
}

void TQXMetaInfoCommand::SetTableKinds(TQXPhysTableKinds AValue) {
  CheckUnprepared();
  FTableKinds = AValue;
}

void TQXMetaInfoCommand::SetWildcard(const String& AValue) {
  CheckUnprepared();
  FWildcard = AValue;
}

void TQXMetaInfoCommand::SetObjectScopes(TQXPhysObjectScopes AValue) {
  CheckUnprepared();
  FObjectScopes = AValue;
}

void TQXMetaInfoCommand::InternalCreateCommandIntf() {
  IPtr<IQXPhysMetaInfoCommand> cmd;
  GetConnection()->GetConnectionIntf()->CreateMetaInfoCommand(cmd);
  SetCommandIntf(cmd);
}

void TQXMetaInfoCommand::InternalPrepare() {
  // The field holds the command under its general interface, so the meta-info one is queried back
  // from it.
  IPtr<IQXPhysMetaInfoCommand> cmd = IPtr<IQXPhysMetaInfoCommand>::Query(FCommandIntf.Get());
  cmd->SetMetaInfoKind(FMetaInfoKind);
  cmd->SetTableKinds(FTableKinds);
  cmd->SetWildcard(FWildcard);
  cmd->SetObjectScopes(FObjectScopes);
  // Comes last, because the inherited method performs the preparation and the settings above must
  // be in place by then.
  TQXCustomCommand::InternalPrepare();
}

void TQXMetaInfoCommand::DoAfterClose() {
  TQXCustomCommand::DoAfterClose();
  // A close also ends the preparation, so the next open prepares again. This is why SwitchText and
  // NextRecordSet look again at the physical command after closing.
  Unprepare();
}

}  // namespace Quonix
