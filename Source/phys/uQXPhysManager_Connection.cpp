// The connection host and the physical connection.
#include <algorithm>
#include <exception>

#include "RtlOS.h"
#include "RtlSync.h"
#include "RtlVersion.h"
#include "uQXDatSManager.h"
#include "uQXGUIxIntf.h"
#include "uQXPhysManager.h"
#include "uQXStanDef.h"
#include "uQXStanError.h"
#include "uQXStanResStrs.h"
#include "uQXStanUtil.h"

namespace Quonix {

namespace {

using CS = TQXPhysConnectionState;
using K = TQXMoniEventKind;
using St = TQXMoniEventStep;
using Ik = TQXMoniAdapterItemKind;

// The conditional defines of this build for the connection's "Defines" item: each followed by ";"
// (not the last), a new line of two blanks before a name that would take its line beyond 50.
String DefinesText() {
  // On a 64-bit build the first name is Quonix_64. The widths, each with its separator, are 10, 15
  // and 21, which makes 46; Quonix_MONITOR would bring the line to 61, so the only break comes
  // before it.
  const String names[] = {Format(u"Quonix_%d", {static_cast<int>(sizeof(void*) * 8)}), u"Quonix_Unicode",
                          u"Quonix_NOLOCALE_META", u"Quonix_MONITOR", u"Quonix_REGEXP"};
  constexpr size_t CLineWidth = 50;
  String result;
  size_t line = 0;
  for (size_t i = 0; i < std::size(names); ++i) {
    // The count covers names and separators only, not the two leading blanks of a continued line.
    if (line + names[i].size() + 1 > CLineWidth) {
      result += u"\r\n  ";
      line = 0;
    }
    result += names[i];
    if (i + 1 < std::size(names)) result += u';';
    line += names[i].size() + 1;
  }
  return result;
}

// A monitor client of interface I through its factory (required).
template <class I>
IPtr<IQXMoniClient> CreateMoniClient() {
  IPtr<I> client;
  QXCreateInterface(client, true);
  return IPtr<IQXMoniClient>(client.Get());
}

// Runs every step, keeping the first failure for the caller to raise.
class TStepRunner {
 public:
  // Swallows whatever the step raises, so the steps after it still run. Failures after the first
  // are dropped.
  template <class F>
  void Run(F&& AStep) {
    try {
      AStep();
    } catch (...) {
      if (!FFailure) FFailure = std::current_exception();
    }
  }
  // Does nothing when every step succeeded. Call it after the last step, since it leaves by an
  // exception.
  void RaiseFirst() {
    if (FFailure) std::rethrow_exception(FFailure);
  }

 private:
  std::exception_ptr FFailure;
};

// The list's item at AIndex with a reference, or nil when it is on its way out.
template <class I, class T>
IPtr<I> LiveItem(const std::vector<T*>& AList, int AIndex) {
  // The lists hold plain pointers, so the caller must hold the connection's lock from the size
  // check until TryAddRef has succeeded. Adopt then takes over that reference without adding
  // another.
  QX_ASSERT(AIndex >= 0 && AIndex < static_cast<int>(AList.size()));
  T* item = AList[static_cast<size_t>(AIndex)];
  return item->TryAddRef() ? IPtr<I>::Adopt(item) : nullptr;
}

bool IsServerGone(const EQXDBEngineException& AError) {
  return AError.GetKind() == TQXCommandExceptionKind::ekServerGone;
}

}  // namespace

// =============================================================================================
// TQXPhysConnectionHost

TQXPhysConnectionHost::TQXPhysConnectionHost(TQXPhysDriver* ADriver, IQXStanConnectionDef* AConnectionDef)
    : FDriver(ADriver),
      FConnectionDef(AConnectionDef),
      FTemporary(AConnectionDef->GetStyle() == TQXDefinitionStyle::atTemporary) {
  // 1 .. 2147483646: a definition locked with pass code 0 would count as unprotected.
  uint32_t random = 0;
  RandomBytes(&random, sizeof(random));
  FPassCode = 1 + random % 2147483646u;
}

TQXPhysConnectionHost::~TQXPhysConnectionHost() {
  // Each connection counted by Employ must have been taken off by Vacate before the host goes.
  QX_ASSERT(FConnectionCount == 0);
  {
    // The destructor takes the driver's lock itself. For a temporary host Vacate may have removed
    // the entry already; erasing a pointer that is not in the list does nothing.
    TLockGuard lock(FDriver->FLock);
    std::erase(FDriver->FConnHostList, this);
  }
  // A host is freed outside the driver's lock, and its pool holds no connection any more (each
  // would hold the driver): closing it frees nothing that needs a lock.
  try {
    // FPoolOpen is false when TakePoolToClose has handed the pool to a caller, so the pool is not
    // closed a second time here.
    if (FPoolOpen) FPool->Close();
    if (FTemporary)
      FConnectionDef->SetParentDefinition(nullptr);
    else if (FProtected)
      FConnectionDef->Protect(FPassCode, false, false);
  } catch (...) {
    // An exception must not leave a destructor, so a failing pool or definition is only reported
    // and the members are still cleared.
    QXHandleException();
  }
  FPassCode = 0;
  FMonitor = nullptr;
  FPool = nullptr;
  FConnectionDef = nullptr;
}

// Sets up the monitor first, then the definition's protection, then the pool. Without a pool the
// definition is only kept from deletion and stays editable until Employ counts the first
// connection. With a pool it is locked against changes before the pool opens, because the pool
// reads it. At design time there is no pool, whatever the definition says.
void TQXPhysConnectionHost::Initialize() {
  FInitialTracing = true;
  if (!Trim(FConnectionDef->GetMonitorBy()).empty()) AddMoniClient();
  if (!FConnectionDef->GetPooled() || QXIsDesignTime()) {
    Protect(true, false);
    return;
  }
  Protect(true, true);
  QXCreateInterface(FPool, true);
  // The host passes itself as the pool's factory: CreateObject and GetObjectKindName serve the
  // pool.
  FPool->Open(this, FConnectionDef.Get());
  FPoolOpen = true;
}

// Remembers whether a lock is in force, so the destructor knows to lift it with the same pass
// code. A temporary definition is never locked, and FProtected stays as it was.
void TQXPhysConnectionHost::Protect(bool ADisableDelete, bool ADisableModify) {
  if (FTemporary) return;
  FConnectionDef->Protect(FPassCode, ADisableDelete, ADisableModify);
  FProtected = ADisableDelete || ADisableModify;
}

// Picks the monitor client by the definition's MonitorBy value, ignoring case. A trailing sign
// sets whether connections start out tracing: "Remote-" gives the remote client with
// FInitialTracing false, while "Remote" leaves the flag as it is. An unknown name leaves FMonitor
// nil, and without a monitor a connection does not trace.
void TQXPhysConnectionHost::AddMoniClient() {
  FMonitor = nullptr;
  String by = Trim(FConnectionDef->GetMonitorBy());
  if (by.empty()) return;
  if (by.back() == u'+' || by.back() == u'-') {
    FInitialTracing = by.back() == u'+';
    by.pop_back();
  }
  if (SameText(by, u"Remote"))
    FMonitor = CreateMoniClient<IQXMoniRemoteClient>();
  else if (SameText(by, u"FlatFile"))
    FMonitor = CreateMoniClient<IQXMoniFlatFileClient>();
  else if (SameText(by, u"Custom"))
    FMonitor = CreateMoniClient<IQXMoniCustomClient>();
}

// Runs under the driver's lock, from the connection's Initialize. Only the step from 0 to 1 locks
// the definition against changes; later connections just raise the count.
void TQXPhysConnectionHost::Employ() {
  if (++FConnectionCount != 1) return;
  try {
    Protect(true, true);
  } catch (...) {
    // Taken back because the connection then stays without FEmployed and its destructor will not
    // call Vacate; the count would otherwise never return to zero.
    --FConnectionCount;
    throw;
  }
}

// Returns true when the caller must delete the host, which it has to do after letting the driver's
// lock go. That happens only for a temporary definition without a pool, once its last connection
// is gone. Other hosts stay.
bool TQXPhysConnectionHost::Vacate() {
  if (--FConnectionCount != 0) return false;
  if (FTemporary) {
    // The pool may still ask this host for connections, so the host has to stay.
    if (FPool) return false;
    // Nobody finds the host any more: the driver's lookups run under the lock the caller holds.
    std::erase(FDriver->FConnHostList, this);
    return true;
  }
  try {
    // With no connection left the definition may be edited again, but still not deleted. A failure
    // is only reported, since this runs on the way through a connection's destructor.
    Protect(true, false);
  } catch (...) {
    QXHandleException();
  }
  return false;
}

// Hands the open pool to the caller for closing and marks it closed, so neither the destructor nor
// a second call closes it again. FPool itself is kept, which lets CreateConnection open the same
// pool later. Returns nil when there is nothing to close.
IPtr<IQXStanObjectFactory> TQXPhysConnectionHost::TakePoolToClose() {
  if (!FPoolOpen) return nullptr;
  FPoolOpen = false;
  return FPool;
}

IPtr<IQXPhysConnection> TQXPhysConnectionHost::NewConnection() {
  TQXPhysConnection* conn = FDriver->InternalCreateConnection(this);
  // The caller's reference, held while the connection initializes; a failure frees it.
  IPtr<IQXPhysConnection> result(conn);
  conn->Initialize();
  return result;
}

// Without a pool each call makes a new connection. With one, the pool supplies it, and a pool that
// TakePoolToClose marked closed is opened again first. AConn is emptied at the start, so a failure
// leaves the caller with nil.
void TQXPhysConnectionHost::CreateConnection(IPtr<IQXPhysConnection>& AConn) {
  AConn = nullptr;
  if (!FPool) {
    AConn = NewConnection();
    return;
  }
  if (!FPoolOpen) {
    FPool->Open(this, FConnectionDef.Get());
    FPoolOpen = true;
  }
  IPtr<IQXStanObject> obj;
  FPool->Acquire(obj);
  // Taken before obj goes, so the pool's reference is never the only one left meanwhile.
  AConn = IPtr<IQXPhysConnection>::Query(obj);
}

String TQXPhysConnectionHost::GetObjectKindName() {
  const String name = FConnectionDef->GetName();
  return name.empty() ? String(u"connection") : u"connection " + name;
}

// The factory call for the pool: it makes the same kind of connection as an unpooled request.
void TQXPhysConnectionHost::CreateObject(IPtr<IQXStanObject>& AObject) {
  AObject = IPtr<IQXStanObject>::Query(NewConnection());
}

// =============================================================================================
// TQXPhysConnection: life

TQXPhysConnection::TQXPhysConnection(TQXPhysDriver* ADriverObj, TQXPhysConnectionHost* AConnHost)
    : FDriver(ADriverObj),
      FDriverObj(ADriverObj),
      FConnHost(AConnHost),
      FPooled(AConnHost->GetPool() != nullptr),
      FPoolManaged(FPooled),  // a pooled connection is born in its pool
      FMoniAdapterHelper(std::make_unique<TQXMoniAdapterHelper>(this, ADriverObj)) {}

// Registers the connection with the driver and its host in one hold of the driver's lock, then
// gives it a definition and options. A failure on the way leaves the clean-up to the destructor,
// which copes with a connection that is listed but not yet counted.
void TQXPhysConnection::Initialize() {
  TInterfacedObject::Initialize();
  {
    TLockGuard driverLock(FDriverObj->FLock);
    FMonitor = FConnHost->GetMonitor();
    if (FMonitor) {
      FTracing = FConnHost->GetInitialTracing();
      InternalTracingChanged();
    }
    if (GetTracing()) Trace(K::ekLiveCycle, St::esProgress, u"CreateConnection", {u"ConnectionDef", ConnectionDefName()});
    FState = CS::csDisconnected;
    FLoginPrompt = false;
    FDriverObj->FConnectionList.push_back(this);
    FConnHost->Employ();
    // Set only after Employ has succeeded; the destructor calls Vacate for exactly the connections
    // that were counted.
    FEmployed = true;
  }
  // A temporary definition belongs to this use alone and is worked on directly, so no private
  // definition is made for it; GetConnectionDef then falls back to the host's.
  IQXStanConnectionDef* hostDef = FConnHost->GetConnectionDef();
  if (hostDef->GetStyle() != TQXDefinitionStyle::atTemporary) {
    // The owner may add keys of its own here without touching the shared definition.
    QXCreateInterface(FInternalConnectionDef, true);
    FInternalConnectionDef->SetParentDefinition(hostDef);
    // Named as its parent (a line of its own: SetName sees the parent's and writes nothing), so its
    // trace names the definition the user chose.
    FInternalConnectionDef->GetParams()->SetValues(u"Name", hostDef->GetName());
  }
  // Has to follow the private definition, since the options are read through GetConnectionDef.
  ResetOptions();
  // The default transaction comes with the first use or open: making it takes this connection's
  // lock, which is never taken under the driver's.
}

TQXPhysConnection::~TQXPhysConnection() {
  // Decided under the driver's lock but acted on after it, because the host's destructor takes
  // that lock itself. The host must also go before FDriver is released, as it still uses the
  // driver.
  bool freeHost = false;
  {
    TLockGuard driverLock(FDriverObj->FLock);
    std::erase(FDriverObj->FConnectionList, this);
    if (FEmployed) freeHost = FConnHost->Vacate();
  }
  if (freeHost) delete FConnHost;
  FInternalConnectionDef = nullptr;
  FOptions = nullptr;
  FMonitor = nullptr;
  FRetiredMetadata.clear();
  FMetadata.reset();
  // Last: this may be the driver's last reference.
  FDriver = nullptr;
}

// Gives up one reference, and sends a pooled connection back to its pool when its last user lets
// go. With one user the count is 2, the pool's and the user's: the release makes it 1, it rises to
// 2 again for ReturnToPool and ends at 1. FPoolManaged is true while the connection sits in the
// pool, so a release there does not return it a second time. At zero the object is destroyed.
int32_t TQXPhysConnection::_Release() {
  // Read first: once the count is down, another thread's release may free the object.
  const bool pooled = FPooled;
  int32_t n = FRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (pooled && n == 1 && !FPoolManaged) {
    // Only the pool's reference is left: the connection goes back. This step holds a reference
    // meanwhile, so references taken and dropped on the way do not come here again.
    FRefCount.fetch_add(1, std::memory_order_acq_rel);
    ReturnToPool();
    n = FRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  }
  if (n != 0) return n;
  // Disconnecting calls the driver's slots.
  return QXPhysDestroyWhole(this, FRefCount, [this] { BeforeDestruction(); });
}

// Called from _Release with an extra reference held, so the object cannot go while the pool works
// on it. Nothing may be raised here, because the caller is only dropping a reference.
void TQXPhysConnection::ReturnToPool() {
  try {
    TLockGuard lock(FLock);
    FConnHost->GetPool()->Release(static_cast<IQXStanObject*>(this));
  } catch (...) {
    // The pool has the connection back whatever AfterReuse raised.
    QXHandleException();
  }
}

// Takes the object apart while it is still whole and the driver's slots can be called: first the
// session, then the transactions and handlers, last the monitor registration.
void TQXPhysConnection::BeforeDestruction() {
  if (GetTracing()) Trace(K::ekLiveCycle, St::esProgress, u"DestroyConnection", {u"ConnectionDef", ConnectionDefName()});
  TQXPhysConnection::ForceDisconnect();
  IPtr<IQXPhysTransaction> defaultTx;
  {
    // The default transaction is only moved out under the lock and released after it, so its end
    // does not run inside this connection's lock.
    TLockGuard lock(FLock);
    // Only the default transaction can be left (the others hold this connection): whoever still
    // holds it keeps a transaction without a connection.
    for (TQXPhysTransaction* tx : FTransactionList) tx->ConnectionGone();
    FTransactionList.clear();
    defaultTx = std::move(FTransaction);
    FTransactionObj = nullptr;
    FErrorHandler = nullptr;
    FRecoveryHandler = nullptr;
    FLogin = nullptr;
  }
  defaultTx = nullptr;
  // Unregistered while the helper is still reachable: the client asks this object for its handle.
  if (FMoniAdapterHelper) {
    // A monitor that fails to unregister must not stop the destruction.
    try {
      FMoniAdapterHelper->UnRegisterClient();
    } catch (...) {
    }
  }
  FMoniAdapterHelper.reset();
  FTracing = false;
}

// =============================================================================================
// Options, definition, names

IPtr<IQXStanConnectionDef> TQXPhysConnection::GetConnectionDef() {
  // The private definition comes first, so keys the owner added there win over the host's shared
  // ones.
  if (FInternalConnectionDef) return FInternalConnectionDef;
  return IPtr<IQXStanConnectionDef>(FConnHost->GetConnectionDef());
}

String TQXPhysConnection::ConnectionDefName() { return FConnHost->GetConnectionDef()->GetName(); }

// Nil does not mean "no options": it builds a fresh container that looks up the manager's options
// as its parent through the callback. ResetOptions uses this to drop whatever was set before.
// Passing the object already in use changes nothing.
void TQXPhysConnection::SetOptions(IQXStanOptions* AValue) {
  if (AValue && AValue == FOptions.Get()) return;
  if (AValue) {
    FOptions = AValue;
    return;
  }
  // Captured as a plain pointer, so the manager has to outlive the options container.
  TQXPhysManager* manager = FDriverObj->GetManager();
  FOptions = IPtr<IQXStanOptions>(new TQXOptionsContainer(
      nullptr, TQXFetchOptions::StaticClass(), TQXUpdateOptions::StaticClass(), TQXTopResourceOptions::StaticClass(),
      [manager](IPtr<IQXStanOptions>& AOpts) { AOpts = manager->GetOptions(); }));
}

void TQXPhysConnection::ResetOptions() {
  SetOptions(nullptr);
  // The definition's own settings are laid over the fresh container.
  GetConnectionDef()->ReadOptions(FOptions->GetFormatOptions(), FOptions->GetUpdateOptions(),
                                  FOptions->GetFetchOptions(), FOptions->GetResourceOptions());
}

// An options object set from outside may carry resource options of a plainer type; automatic
// reconnection then counts as off. GetMaxCursors answers 0, meaning no limit, in the same case.
bool TQXPhysConnection::GetAutoReconnect() {
  auto* top = dynamic_cast<TQXTopResourceOptions*>(FOptions->GetResourceOptions());
  return top && top->GetAutoReconnect();
}

int TQXPhysConnection::GetMaxCursors() {
  auto* top = dynamic_cast<TQXTopResourceOptions*>(FOptions->GetResourceOptions());
  return top ? top->GetMaxCursors() : 0;
}

void TQXPhysConnection::Error(int ACode, TVarRecList AArgs) {
  QXException(this, {u"Phys", GetDriverID()}, ACode, AArgs);
  // Only an error handler that cleared the error gets here: the operation cannot go on.
  Abort();
}

// Puts the name into the catalog or the schema part alone and has the metadata write it in
// normalized form. A database without that name part gets an empty string, so callers need no
// check of their own.
String TQXPhysConnection::NormalizedName(const String& AName, TQXPhysNamePart APart) {
  IPtr<IQXPhysConnectionMetadata> meta;
  CreateMetadata(meta);
  if (!meta->GetNameParts().Contains(APart)) return String();
  TQXPhysParsedName name;
  (APart == TQXPhysNamePart::npCatalog ? name.FCatalog : name.FSchema) = AName;
  return meta->EncodeObjName(name, nullptr, {TQXPhysEncodeOption::eoNormalize});
}

// A name set on the connection wins; otherwise the value the driver or the definition gives is
// used. GetCurrentSchema works the same way.
String TQXPhysConnection::GetCurrentCatalog() {
  return NormalizedName(FCurrentCatalog.empty() ? InternalGetCurrentCatalog() : FCurrentCatalog,
                        TQXPhysNamePart::npCatalog);
}

String TQXPhysConnection::GetCurrentSchema() {
  return NormalizedName(FCurrentSchema.empty() ? InternalGetCurrentSchema() : FCurrentSchema,
                        TQXPhysNamePart::npSchema);
}

String TQXPhysConnection::InternalGetCurrentCatalog() { return GetConnectionDef()->GetExpandedDatabase(); }

String TQXPhysConnection::InternalGetCurrentSchema() { return GetConnectionDef()->GetUserName(); }

// Completes a partly qualified object name with the current catalog and schema. Parts already
// given are kept, and a part listed in FAvoidImplicitMeta stays empty.
void TQXPhysConnection::InternalOverrideNameByCommand(TQXPhysParsedName& AParsedName, IQXPhysCommand*) {
  if (AParsedName.FCatalog.empty() && !FAvoidImplicitMeta.Contains(TQXPhysNamePart::npCatalog))
    AParsedName.FCatalog = GetCurrentCatalog();
  if (AParsedName.FSchema.empty() && !FAvoidImplicitMeta.Contains(TQXPhysNamePart::npSchema))
    AParsedName.FSchema = GetCurrentSchema();
}

// Reads the four naming keys of the definition. An ordinary value is stored as the name. A "*"
// stores no name and sets a flag instead: with MetaCurSchema=*, FCurrentSchema becomes empty and
// npSchema enters FAvoidImplicitMeta, so InternalOverrideNameByCommand adds no schema.
void TQXPhysConnection::InternalSetMeta() {
  IPtr<IQXStanConnectionDef> def = GetConnectionDef();
  struct TRow {
    const char16_t* Key;
    String* Name;
    TQXPhysNameParts* Parts;
    TQXPhysNamePart Part;
  };
  const TRow rows[] = {
      {u"MetaDefCatalog", &FDefaultCatalog, &FRemoveDefaultMeta, TQXPhysNamePart::npCatalog},
      {u"MetaDefSchema", &FDefaultSchema, &FRemoveDefaultMeta, TQXPhysNamePart::npSchema},
      {u"MetaCurCatalog", &FCurrentCatalog, &FAvoidImplicitMeta, TQXPhysNamePart::npCatalog},
      {u"MetaCurSchema", &FCurrentSchema, &FAvoidImplicitMeta, TQXPhysNamePart::npSchema},
  };
  for (const TRow& row : rows) {
    // A missing key leaves the member alone. Open has emptied the names before, but
    // RecoverConnection has not, so there a catalog or schema set earlier survives the new
    // session.
    if (!def->HasValue(row.Key)) continue;
    *row.Name = def->GetAsString(row.Key);
    if (*row.Name == u"*") {
      row.Parts->Include(row.Part);
      row.Name->clear();
    }
  }
}

// =============================================================================================
// Tracing and monitor items

bool TQXPhysConnection::GetTracing() { return FTracing && FMonitor && FMonitor->GetTracing(); }

// Compares the effective state, not the flag: turning FTracing on without an active monitor
// changes nothing visible and so does not call InternalTracingChanged.
void TQXPhysConnection::SetTracing(bool AValue) {
  const bool before = GetTracing();
  FTracing = AValue;
  if (GetTracing() != before) InternalTracingChanged();
}

void TQXPhysConnection::Trace(TQXMoniEventKind AKind, TQXMoniEventStep AStep, const String& AMsg, TVarRecList AArgs) {
  if (GetTracing()) FMonitor->Notify(AKind, AStep, this, AMsg, AArgs);
}

// An empty or missing list writes nothing at all, not even the header.
void TQXPhysConnection::TraceList(TStrings* AList, const String& AHeader) {
  if (!AList || AList->GetCount() == 0) return;
  Trace(K::ekConnConnect, St::esStart, AHeader);
  // Driver logs and session values may echo connection strings.
  for (int i = 0; i < AList->GetCount(); ++i) Trace(K::ekConnConnect, St::esProgress, QXMaskSecrets(AList->Get(i)));
  Trace(K::ekConnConnect, St::esEnd, AHeader);
}

// Collects the items of one kind first and traces them afterwards as one block.
void TQXPhysConnection::TraceConnInfo(TQXMoniAdapterItemKind AKind, const String& AHeader) {
  TStringList lines;
  const bool tracing = FTracing;
  // The flag is set directly, not through SetTracing, so InternalTracingChanged is not called for
  // this short pause. Both ways out restore it, and that must come before TraceList, which would
  // otherwise write nothing.
  FTracing = false;  // reading an item may ask the session, which would trace
  try {
    for (int i = 0; i < GetItemCount(); ++i) {
      String name;
      Variant value;
      TQXMoniAdapterItemKind kind;
      GetItem(i, name, value, kind);
      if (kind == AKind) lines.Add(name + u"=" + VarToStr(value));
    }
  } catch (...) {
    FTracing = tracing;
    throw;
  }
  FTracing = tracing;
  TraceList(&lines, AHeader);
}

void TQXPhysConnection::UpdateMonitor() {
  if (GetTracing()) FMonitor->AdapterChanged(this);
}

// The last two items, 5 and 6 in GetItem, describe the session and are left out while
// disconnected. The two methods have to be changed together.
int TQXPhysConnection::GetItemCount() { return FState == CS::csDisconnected ? 5 : 7; }

TQXMoniAdapterItemKinds TQXPhysConnection::GetSupportItems() {
  return {Ik::ikStat, Ik::ikClientInfo, Ik::ikSessionInfo, Ik::ikQuonixInfo};
}

// Items 0 to 4 are there in every state. An index out of range leaves the output arguments
// untouched.
void TQXPhysConnection::GetItem(int AIndex, String& AName, Variant& AValue, TQXMoniAdapterItemKind& AKind) {
  switch (AIndex) {
    case 0:
      AName = u"Commands";
      AValue = GetCommandCount();
      AKind = Ik::ikStat;
      break;
    case 1:
      AName = u"Transactions";
      AValue = GetTransactionCount();
      AKind = Ik::ikStat;
      break;
    case 2:
      AName = u"Tool";
      AValue = QXToolName() + u" Architect";
      AKind = Ik::ikQuonixInfo;
      break;
    case 3:
      AName = u"Quonix";
      AValue = Format(u"%d.%d.%d.%d", {QX_VERSION_MAJOR, QX_VERSION_MINOR, QX_VERSION_RELEASE, QX_VERSION_BUILD});
      AKind = Ik::ikQuonixInfo;
      break;
    case 4:
      AName = u"Defines";
      AValue = DefinesText();
      AKind = Ik::ikQuonixInfo;
      break;
    case 5:
      AName = u"Current catalog";
      AValue = FCurrentCatalog;
      AKind = Ik::ikSessionInfo;
      break;
    case 6:
      AName = u"Current schema";
      AValue = FCurrentSchema;
      AKind = Ik::ikSessionInfo;
      break;
    default:
      break;
  }
}

// =============================================================================================
// Lists

int TQXPhysConnection::GetCommandCount() {
  TLockGuard lock(FLock);
  return static_cast<int>(FCommandList.size());
}

// May return nil for a valid index, when the command is already on its way out; callers have to
// check. The same holds for GetTransactions and GetEvents.
IPtr<IQXPhysCommand> TQXPhysConnection::GetCommands(int AIndex) {
  TLockGuard lock(FLock);
  return LiveItem<IQXPhysCommand>(FCommandList, AIndex);
}

int TQXPhysConnection::GetTransactionCount() {
  TLockGuard lock(FLock);
  return static_cast<int>(FTransactionList.size());
}

IPtr<IQXPhysTransaction> TQXPhysConnection::GetTransactions(int AIndex) {
  TLockGuard lock(FLock);
  return LiveItem<IQXPhysTransaction>(FTransactionList, AIndex);
}

int TQXPhysConnection::GetEventCount() {
  TLockGuard lock(FLock);
  return static_cast<int>(FEventList.size());
}

IPtr<IQXPhysEventAlerter> TQXPhysConnection::GetEvents(int AIndex) {
  TLockGuard lock(FLock);
  QX_ASSERT(AIndex >= 0 && AIndex < static_cast<int>(FEventList.size()));
  TQXPhysEventAlerter* alerter = FEventList[static_cast<size_t>(AIndex)];
  return alerter->TryAddRef() ? IPtr<IQXPhysEventAlerter>::Adopt(alerter) : IPtr<IQXPhysEventAlerter>();
}

// The caller must hold FLock, unlike with HeldEvents. The references keep each command alive while
// the caller works through the copy, even if FCommandList changes meanwhile. The order is
// reversed: newest first, or least executed first after the sort in IncPrepared. Commands already
// being destroyed are skipped.
std::vector<IPtr<IQXPhysCommand>> TQXPhysConnection::HeldCommands() {
  std::vector<IPtr<IQXPhysCommand>> result;
  result.reserve(FCommandList.size());
  for (auto it = FCommandList.rbegin(); it != FCommandList.rend(); ++it)
    if ((*it)->TryAddRef()) result.push_back(IPtr<IQXPhysCommand>::Adopt(*it));
  return result;
}

// Takes the lock itself, because Close needs the list before it locks. The references keep the
// alerters alive once the lock is gone.
std::vector<IPtr<IQXPhysEventAlerter>> TQXPhysConnection::HeldEvents() {
  TLockGuard lock(FLock);
  std::vector<IPtr<IQXPhysEventAlerter>> result;
  result.reserve(FEventList.size());
  for (auto it = FEventList.rbegin(); it != FEventList.rend(); ++it)
    if ((*it)->TryAddRef()) result.push_back(IPtr<IQXPhysEventAlerter>::Adopt(*it));
  return result;
}

// The list holds no reference, so a command has to be taken out with RemoveCommand before it is
// freed. The same goes for alerters.
void TQXPhysConnection::AddCommand(TQXPhysCommand* ACommand) {
  TLockGuard lock(FLock);
  FCommandList.push_back(ACommand);
}

void TQXPhysConnection::RemoveCommand(TQXPhysCommand* ACommand) {
  TLockGuard lock(FLock);
  std::erase(FCommandList, ACommand);
}

void TQXPhysConnection::AddEvent(TQXPhysEventAlerter* AEvent) {
  TLockGuard lock(FLock);
  FEventList.push_back(AEvent);
}

void TQXPhysConnection::RemoveEvent(TQXPhysEventAlerter* AEvent) {
  TLockGuard lock(FLock);
  std::erase(FEventList, AEvent);
}

// Counts one more prepared command and first makes room when the limit would be passed. With a
// limit of 10 and 10 prepared, 11 exceeds it and up to 8 commands are disconnected. A limit of 0
// means none.
void TQXPhysConnection::IncPrepared(TQXPhysCommand* ACommand) {
  TLockGuard lock(FLock);
  const int maxCursors = GetMaxCursors();
  if (maxCursors > 0 && FPreparedCommands + 1 > maxCursors) {
    // Sorted with the most executed in front, because HeldCommands walks the list from its end.
    // The sort is stable, so among equal counts the one further back goes first.
    std::stable_sort(FCommandList.begin(), FCommandList.end(), [](TQXPhysCommand* a, TQXPhysCommand* b) {
      return a->GetExecuteCount() > b->GetExecuteCount();
    });
    // At least one: for a limit of 1 the integer division 80 / 100 gives 0.
    const int toDisconnect = std::max(1, maxCursors * 80 / 100);
    int disconnected = 0;
    // Least executed first; a command without a cursor frees none.
    for (IPtr<IQXPhysCommand>& cmd : HeldCommands()) {
      if (disconnected == toDisconnect) break;
      // The command being prepared must not lose its own place.
      if (cmd.Get() == static_cast<IQXPhysCommand*>(ACommand) || cmd->GetState() == TQXPhysCommandState::csInactive)
        continue;
      cmd->Disconnect();
      ++disconnected;
    }
  }
  ++FPreparedCommands;
}

void TQXPhysConnection::DecPrepared() {
  TLockGuard lock(FLock);
  --FPreparedCommands;
}

// =============================================================================================
// States

void TQXPhysConnection::CheckActive(bool ADisconnectingAllowed) {
  // The state is read once, so all comparisons see the same value even if another thread changes
  // it. A connection still in csConnecting does not pass.
  const CS state = FState;
  if (state == CS::csConnected || state == CS::csRecovering || (ADisconnectingAllowed && state == CS::csDisconnecting))
    return;
  Error(302);
}

void TQXPhysConnection::CheckInactive() {
  if (FState != CS::csDisconnected) Error(316);
}

// =============================================================================================
// Opening and closing

void TQXPhysConnection::Open() {
  // Skips the whole opening for a session kept by the pool. The ping only runs with automatic
  // reconnection, where it can replace a session that died while idle.
  if (FPooled && FState == CS::csConnected) {
    // A pooled connection handed out again keeps its session.
    if (GetAutoReconnect()) Ping();
    return;
  }
  if (GetTracing()) {
    FMoniAdapterHelper->RegisterClient(FMonitor.Get());
    Trace(K::ekConnConnect, St::esStart, u"Open", {u"ConnectionDef", ConnectionDefName()});
    GetConnectionDef()->Trace(FMonitor.Get());
    TraceConnInfo(Ik::ikQuonixInfo, u"Quonix info");
  }
  // Writes the closing reports on success and failure alike. It runs after the inner block has
  // released the lock and settled the state, so session items are reported only when the opening
  // succeeded.
  auto traceEnd = [this] {
    if (!GetTracing()) return;
    TraceList(GetMessages(), u"Driver log");
    TraceConnInfo(Ik::ikClientInfo, u"Client info");
    if (FState == CS::csConnected) {
      UpdateMonitor();
      TraceConnInfo(Ik::ikSessionInfo, u"Session info");
    }
    Trace(K::ekConnConnect, St::esEnd, u"Open", {u"ConnectionDef", ConnectionDefName()});
  };
  try {
    // The lock has to be re-entrant for its own thread: CheckTransaction leads to
    // CreateTransaction, which takes it again.
    TLockGuard lock(FLock);
    CheckInactive();
    // A borrowed session hands its active transaction to the default one.
    CheckTransaction();
    FState = CS::csConnecting;
    // Names and flags of the previous session must not leak into this one; InternalSetMeta fills
    // them again from the definition.
    FDefaultCatalog.clear();
    FDefaultSchema.clear();
    FCurrentCatalog.clear();
    FCurrentSchema.clear();
    FRemoveDefaultMeta.Clear();
    FAvoidImplicitMeta.Clear();
    try {
      // Tracing starts afresh on each opening, from the definition's monitor setting and the
      // host's initial flag. This replaces an earlier SetTracing.
      SetTracing(!Trim(GetConnectionDef()->GetMonitorBy()).empty() && FConnHost->GetInitialTracing());
      // The dialog is used only when asked for and possible. A pooled connection has no user at
      // hand, and a shared handle brings a session that is already logged in.
      if (FLoginPrompt && !FPooled && !QXGUIxSilent() && !FSharedHandle)
        DoLogin();
      else
        DoConnect();
      // Made again for the session's versions.
      RetireMetadata(std::move(FMetadata));
      FState = CS::csConnected;
    } catch (...) {
      // Back to disconnected, so that CheckInactive lets a later Open try again.
      FState = CS::csDisconnected;
      throw;
    }
  } catch (...) {
    traceEnd();
    throw;
  }
  traceEnd();
}

// Opens the session in stages and undoes them in reverse when one fails. On success the Employ
// stays in force until Close calls the matching Vacate; on failure it is balanced here. The caller
// sets FState.
void TQXPhysConnection::ConnectBase() {
  FDriverObj->Employ();  // loads the client library on first use
  try {
    InternalConnect();
    try {
      AllocTransactionHandles();
      InternalSetMeta();
    } catch (...) {
      // Release failures are dropped here, so the exception passed on is the one that stopped the
      // opening.
      try {
        ReleaseTransactionHandles();
      } catch (...) {
        // The first failure is the one that counts.
      }
      throw;
    }
  } catch (...) {
    try {
      // Also called when InternalConnect itself failed, so a driver's InternalDisconnect must
      // accept a session that was opened only in part.
      InternalDisconnect();
    } catch (...) {
      // The driver is vacated whatever the session said.
    }
    FDriverObj->Vacate();
    throw;
  }
}

// An engine error saying that the server is gone leads into recovery, where the recovery handler
// or automatic reconnection may still bring the session up. Other failures pass straight on. The
// call has to stay inside the handler, because RecoverConnection picks up the exception being
// handled.
void TQXPhysConnection::DoConnect() {
  try {
    ConnectBase();
  } catch (const EQXDBEngineException& e) {
    if (!IsServerGone(e)) throw;
    // Returns only once the session is restored.
    RecoverConnection(this, true);
  }
}

// Uses the dialog set by the owner, or makes one for this call. The dialog runs DoConnect itself,
// so the connection is already open when Execute returns true.
void TQXPhysConnection::DoLogin() {
  IPtr<IQXGUIxLoginDialog> dialog = FLogin;
  const bool own = !dialog;
  if (own) {
    // Not required: where no dialog is available the connection is opened without asking.
    QXCreateInterface(dialog, false);
    if (!dialog) {
      DoConnect();
      return;
    }
  }
  dialog->SetConnectionDef(GetConnectionDef().Get());
  bool connected = false;
  try {
    connected = dialog->Execute([this] { DoConnect(); });
  } catch (...) {
    // Only a dialog made here is detached from the definition; the owner's keeps it.
    if (own) dialog->SetConnectionDef(nullptr);
    throw;
  }
  if (own) dialog->SetConnectionDef(nullptr);
  // The dialog ended without a connection. The error lets Open fall back to the disconnected
  // state.
  if (!connected) {
    const String name = ConnectionDefName();
    Error(506, {name.empty() ? String(S_QX_Unnamed) : name});
  }
}

// Gives each transaction its handle in the new session and selects the default one. With a shared
// session the first transaction takes over the lender's running one beforehand.
void TQXPhysConnection::AllocTransactionHandles() {
  if (FSharedHandle && FSharedHandle->FTxSerialID != 0 && !FTransactionList.empty()) {
    // The lender's active transaction continues here.
    FTransactionList.front()->StartShared(FSharedHandle->FTxSerialID);
    // Cleared in the lender's record, so a later reconnection does not try to take over the same
    // transaction again.
    FSharedHandle->FTxSerialID = 0;
  }
  for (TQXPhysTransaction* tx : FTransactionList) tx->InternalAllocHandle();
  if ((FState == CS::csConnecting || FState == CS::csConnected) && FTransactionObj) FTransactionObj->InternalSelect();
}

// Mirrors AllocTransactionHandles: the default transaction is unselected before the handles go.
// When Close calls this the state is already past csConnected, so the unselect is skipped.
void TQXPhysConnection::ReleaseTransactionHandles() {
  if ((FState == CS::csConnecting || FState == CS::csConnected) && FTransactionObj) FTransactionObj->InternalUnSelect();
  for (TQXPhysTransaction* tx : FTransactionList) tx->ReleaseHandleBase();
}

// Takes the session down in a fixed order: alerters, commands, transactions, their handles, and
// the session last, since each needs what follows it. The tracing state is read once at the start,
// so the end report matches the start report.
void TQXPhysConnection::Close() {
  const bool tracing = GetTracing();
  if (tracing) Trace(K::ekConnConnect, St::esStart, u"Close", {u"ConnectionDef", ConnectionDefName()});
  auto traceEnd = [&] {
    if (tracing) Trace(K::ekConnConnect, St::esEnd, u"Close", {u"ConnectionDef", ConnectionDefName()});
  };
  try {
    // Every step runs, so no handle of the session is left behind; the first failure passes on.
    TStepRunner steps;
    // Alerters wait for their event threads before the lock is taken: a synchronised handler in the
    // main thread may need the connection meanwhile.
    for (IPtr<IQXPhysEventAlerter>& event : HeldEvents()) steps.Run([&] { event->Unregister(); });
    TLockGuard lock(FLock);
    CheckActive(false);
    const bool recovering = FState == CS::csRecovering;
    // A close during recovery keeps csRecovering while it works. In that state running jobs are
    // aborted before their commands are disconnected.
    if (!recovering) FState = CS::csDisconnecting;
    for (IPtr<IQXPhysCommand>& cmd : HeldCommands())
      steps.Run([&] {
        if (recovering) cmd->AbortJob(true);
        cmd->Disconnect();
      });
    // Catches alerters added between the first pass and the lock. The index is checked again
    // because an Unregister may have shortened the list.
    for (int i = static_cast<int>(FEventList.size()) - 1; i >= 0; --i)
      if (i < static_cast<int>(FEventList.size())) steps.Run([&] { FEventList[static_cast<size_t>(i)]->Unregister(); });
    for (size_t i = 0; i < FTransactionList.size(); ++i) steps.Run([&] { FTransactionList[i]->Disconnect(); });
    steps.Run([&] { ReleaseTransactionHandles(); });
    steps.Run([&] { InternalDisconnect(); });
    // Balances the Employ of ConnectBase. It comes after the steps and before RaiseFirst, so the
    // driver's count and the state are right even when a step failed.
    FDriverObj->Vacate();
    FState = CS::csDisconnected;
    steps.RaiseFirst();
  } catch (...) {
    traceEnd();
    throw;
  }
  traceEnd();
}

// Used where the connection must end regardless, on destruction and in recovery. Running or
// fetching commands are aborted first, since a disconnect alone does not stop them. Failures of
// single commands are ignored, but one from Close passes on.
void TQXPhysConnection::ForceDisconnect() {
  TLockGuard lock(FLock);
  for (IPtr<IQXPhysCommand>& cmd : HeldCommands()) {
    try {
      const TQXPhysCommandState state = cmd->GetState();
      if (state == TQXPhysCommandState::csExecuting || state == TQXPhysCommandState::csFetching) cmd->AbortJob(true);
      cmd->Disconnect();
    } catch (...) {
      // A forced disconnect goes on whatever a command says.
    }
  }
  if (FState == CS::csConnected) Close();
}

// =============================================================================================
// Lost sessions

void TQXPhysConnection::RecoverConnection(IQXStanObject* AInitiator, bool AConnecting) {
  // Must be called from inside a catch block. Returns only when the session is restored, and
  // raises in every other case. The recovery handler chooses the action, or the automatic
  // reconnection setting does when the handler leaves faDefault.
  const std::exception_ptr original = std::current_exception();
  QX_ASSERT(original != nullptr);  // called from an exception handler
  std::unique_ptr<Exception> error;
  try {
    std::rethrow_exception(original);
  } catch (const EQXDBEngineException& e) {
    // A copy is kept because later attempts replace it with their own error, and the handler gets
    // it as an object.
    if (IsServerGone(e)) error = e.Clone();
  } catch (...) {
  }
  // Anything but a lost server goes back to the caller as it came, and so does a loss noticed when
  // the connection is neither connected nor being opened.
  if (!error || !(AConnecting || FState == CS::csConnected)) std::rethrow_exception(original);

  const bool tracing = GetTracing();
  if (tracing) Trace(K::ekConnConnect, St::esStart, u"RecoverConnection", {u"ConnectionDef", ConnectionDefName()});
  TLockGuard lock(FLock);
  using A = TQXPhysConnectionRecoverAction;
  // Held in a local, so the handler stays alive even if it clears or replaces itself on the
  // connection while it is being called.
  IPtr<IQXPhysConnectionRecoveryHandler> handler = FRecoveryHandler;
  A action = A::faDefault;
  // The handler decides in the state csRecovering (unless the session is being opened), which
  // becomes AAfter once it has, unless the handler changed it (closed the connection).
  auto askHandler = [&](CS AAfter) {
    if (!AConnecting) FState = CS::csRecovering;
    Trace(K::ekConnConnect, St::esProgress, u"HandleConnectionRecover");
    auto leave = [&] {
      CS recovering = CS::csRecovering;
      // Swaps the state only if it is still csRecovering. If the handler closed the connection,
      // its csDisconnected is kept.
      if (!AConnecting) FState.compare_exchange_strong(recovering, AAfter);
    };
    try {
      handler->HandleConnectionRecover(AInitiator, error.get(), action);
    } catch (...) {
      leave();
      throw;
    }
    leave();
  };
  if (handler) askHandler(CS::csConnected);

  // Commands with a statement are prepared again on a restored session.
  std::vector<IPtr<IQXPhysCommand>> commands = HeldCommands();
  // Inactive commands had nothing prepared. The list is taken before the session changes, because
  // afterwards the states no longer tell which ones were prepared.
  std::erase_if(commands, [](const IPtr<IQXPhysCommand>& ACmd) {
    return ACmd->GetState() == TQXPhysCommandState::csInactive;
  });
  // The new session gets metadata of its own; the old object comes back afterwards.
  std::unique_ptr<TQXPhysConnectionMetadata> keptMetadata;
  if (!AConnecting) keptMetadata = std::move(FMetadata);
  bool restored = false;
  // Runs on every way out from here. Commands are prepared again only if a new session really
  // stands.
  auto finish = [&] {
    if (!AConnecting) {
      RetireMetadata(std::move(FMetadata));
      FMetadata = std::move(keptMetadata);
    }
    if (restored && FState == CS::csConnected)
      for (IPtr<IQXPhysCommand>& cmd : commands)
        if (auto* obj = dynamic_cast<TQXPhysCommand*>(cmd.Get())) obj->RecoverPrepared();
    if (tracing) Trace(K::ekConnConnect, St::esEnd, u"RecoverConnection", {u"ConnectionDef", ConnectionDefName()});
  };
  auto lost = [&] {
    Trace(K::ekConnConnect, St::esProgress, u"HandleConnectionLosted");
    if (handler) handler->HandleConnectionLosted();
  };

  try {
    if (FDontCallStateHandler) ForceDisconnect();
    // Settled once, before defaultAction overwrites the action. Retries chosen by the handler are
    // therefore neither delayed nor limited; only the automatic ones are.
    const bool automatic = action == A::faDefault && GetAutoReconnect();
    auto defaultAction = [&] {
      if (action == A::faDefault) action = automatic ? A::faRetry : A::faFail;
    };
    defaultAction();
    bool transactionsLost = false;
    // Automatic example: attempt 1 runs at once, and each later one waits FAutoReconnectWait
    // first. When attempt C_QX_PhysAutoReconnectAttempts fails too, the loss is reported and the
    // last error raised. With a handler, each failure asks it again, and faFail ends the loop.
    for (int attempt = 1; action != A::faFail; ++attempt) {
      if (action == A::faRetry) {
        if (automatic && attempt > 1) Sleep(static_cast<uint32_t>(FAutoReconnectWait));
        // Done once, before the first new session; further attempts have nothing new to mark.
        if (!transactionsLost) {
          // Their work went with the old session; the new one must not carry on as if it had not.
          for (TQXPhysTransaction* tx : FTransactionList)
            if (tx->GetActive()) tx->MarkLost();
          transactionsLost = true;
        }
        FState = CS::csConnecting;
        try {
          ConnectBase();
          FState = CS::csConnected;
          Trace(K::ekConnConnect, St::esProgress, u"HandleConnectionRestored");
          if (handler) handler->HandleConnectionRestored();
          restored = true;
        } catch (const EQXDBEngineException& e) {
          FState = CS::csDisconnected;
          // The newest error replaces the first, so the handler and the final raise report why the
          // last attempt failed. Only engine errors lead to another attempt; other exceptions end
          // the recovery.
          error = e.Clone();
          if (handler) {
            askHandler(CS::csDisconnected);
            defaultAction();
          }
        } catch (...) {
          FState = CS::csDisconnected;
          throw;
        }
      } else if (action == A::faCloseAbort || action == A::faOfflineAbort) {
        lost();
        // Ends the operation with the abort exception instead of the database error.
        Abort();
      }
      if (restored) break;
      if (automatic && attempt >= C_QX_PhysAutoReconnectAttempts) {
        lost();
        error->Raise();
      }
    }
    // Reached when the action is faFail, either from the start or after a failed attempt.
    if (!restored) {
      lost();
      error->Raise();
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

// Checks the session and tries to restore a lost one. Returns false at once while the connection
// is being opened, closed or recovered, so it does not disturb that work. A disconnected
// connection is opened instead of checked.
bool TQXPhysConnection::Ping() {
  const CS state = FState;
  if (state == CS::csDisconnecting || state == CS::csConnecting || state == CS::csRecovering) return false;
  IPtr<IQXPhysConnection> self(this);  // a handler may let the connection go meanwhile
  const bool tracing = GetTracing();
  if (tracing) Trace(K::ekConnConnect, St::esStart, u"Ping");
  bool result = false;
  try {
    if (state == CS::csDisconnected) {
      Open();
    } else {
      TLockGuard lock(FLock);
      // Read again under the lock, since another thread may have closed the connection after the
      // first look.
      if (FState == CS::csConnected) {
        try {
          InternalPing();
          result = true;
        } catch (const EQXDBEngineException& e) {
          // An engine error of another kind is not raised; the answer is then false.
          if (IsServerGone(e)) {
            RecoverConnection(this, false);
            result = FState == CS::csConnected;
          }
        }
      }
    }
  } catch (...) {
    if (tracing) Trace(K::ekConnConnect, St::esEnd, u"Ping");
    throw;
  }
  if (tracing) Trace(K::ekConnConnect, St::esEnd, u"Ping");
  return result;
}

// Runs the driver's ping statement in the default transaction. Without a generator or a statement
// nothing is sent and the session counts as alive, so such a driver has to override this to notice
// a loss.
void TQXPhysConnection::InternalPing() {
  IPtr<IQXPhysCommandGenerator> gen;
  CreateCommandGenerator(gen, nullptr);
  if (!gen) return;
  const String sql = gen->GeneratePing();
  if (!sql.empty()) InternalExecuteDirect(sql, FTransactionObj);
}

// =============================================================================================
// Pooling, owner, errors

void TQXPhysConnection::BeforeReuse() {
  Trace(K::ekLiveCycle, St::esProgress, u"BeforeReuse", {u"ConnectionDef", ConnectionDefName()});
  // From here on the connection belongs to a user, and _Release sends it back once only the pool's
  // reference is left.
  FPoolManaged = false;
}

// Clears the connection for the next user but keeps its session open. The pool flag is set first,
// so references dropped during the clean-up do not send the connection back again.
void TQXPhysConnection::AfterReuse() {
  Trace(K::ekLiveCycle, St::esProgress, u"AfterReuse", {u"ConnectionDef", ConnectionDefName()});
  FPoolManaged = true;
  TLockGuard lock(FLock);
  for (IPtr<IQXPhysCommand>& cmd : HeldCommands()) cmd->Disconnect();
  for (int i = static_cast<int>(FEventList.size()) - 1; i >= 0; --i)
    if (i < static_cast<int>(FEventList.size())) FEventList[static_cast<size_t>(i)]->Unregister();
  for (TQXPhysTransaction* tx : FTransactionList) {
    tx->Disconnect();
    tx->SetOptions(nullptr);
  }
  // Nothing of the last user stays: its options, its handlers (they may call into an object that
  // is gone), its login dialog and its name.
  ResetOptions();
  FErrorHandler = nullptr;
  FRecoveryHandler = nullptr;
  FLogin = nullptr;
  FLoginPrompt = false;
  // Also renames the monitor registration, if there is one.
  SetOwner(nullptr, String());
}

void TQXPhysConnection::SetOwner(TObject* AOwner, const String& ARole) {
  FMoniAdapterHelper->SetOwner(AOwner, ARole);
  // Registered again under the new name.
  if (FMoniAdapterHelper->GetIsRegistered()) {
    FMoniAdapterHelper->UnRegisterClient();
    if (GetTracing()) FMoniAdapterHelper->RegisterClient(FMonitor.Get());
  }
}

// Traces errors that are not engine exceptions, then lets the owner's handler look at them. The
// handler may replace or clear AException; a cleared one makes Error end in Abort.
void TQXPhysConnection::HandleException(IQXStanObject* AInitiator, std::unique_ptr<Exception>& AException) {
  if (AException && !dynamic_cast<EQXDBEngineException*>(AException.get()) && GetTracing())
    Trace(K::ekError, St::esProgress, QXMaskSecrets(AException->GetMessage()));
  if (FErrorHandler) FErrorHandler->HandleException(AInitiator, AException);
}

// =============================================================================================
// Transactions, commands, events, metadata

void TQXPhysConnection::CheckTransaction() {
  if (FTransaction) return;
  IPtr<IQXPhysTransaction> tx;
  CreateTransaction(tx);
  SetTransaction(tx.Get());
}

IPtr<IQXPhysTransaction> TQXPhysConnection::GetTransaction() {
  CheckTransaction();
  return FTransaction;
}

// Makes a transaction, or hands out the existing one where the database allows only one per
// connection. The first needs no metadata to decide. If the existing one is already being
// destroyed, TryAddRef fails and a new one is made.
void TQXPhysConnection::CreateTransaction(IPtr<IQXPhysTransaction>& ATx) {
  Trace(K::ekLiveCycle, St::esProgress, u"CreateTransaction");
  TLockGuard lock(FLock);
  bool multiple = FTransactionList.empty();
  if (!multiple) {
    IPtr<IQXPhysConnectionMetadata> meta;
    CreateMetadata(meta);
    multiple = meta->GetTxMultiple();
  }
  if (!multiple && FTransactionList.front()->TryAddRef()) {
    ATx = IPtr<IQXPhysTransaction>::Adopt(FTransactionList.front());
    return;
  }
  TQXPhysTransaction* tx = InternalCreateTransaction();
  ATx = IPtr<IQXPhysTransaction>(tx);
  // Before the session is open no handle can exist; AllocTransactionHandles gives it one later.
  if (FState == CS::csConnected) tx->InternalAllocHandle();
}

// For a transaction made while connecting. The caller must hold the connection by a reference of
// its own, because a count brought to zero here would not destroy it.
IPtr<IQXPhysTransaction> TQXPhysConnection::CreateHeldTransaction() {
  IPtr<IQXPhysTransaction> tx;
  CreateTransaction(tx);
  // The transaction's reference is given up without a release, which could run the
  // connection's end from inside its own connect.
  auto* obj = dynamic_cast<TQXPhysTransaction*>(tx.Get());
  if (obj && obj->FConnection) {
    obj->FConnection.Detach();
    FRefCount.fetch_sub(1, std::memory_order_acq_rel);
  }
  return tx;
}

// Makes AValue the default transaction and turns the ownership round: normally a transaction holds
// its connection, but the default one is held by it. Nil leaves no default, and the next
// CheckTransaction makes a new one.
void TQXPhysConnection::SetTransaction(IQXPhysTransaction* AValue) {
  if (AValue == FTransaction.Get()) return;
  auto* obj = dynamic_cast<TQXPhysTransaction*>(AValue);
  // A transaction of another connection cannot serve here, since its handle belongs to that
  // session.
  if (AValue && (!obj || obj->FConnectionObj != this)) Error(343);
  // Declared before the lock guard, so it is destroyed after it: if this was the last reference,
  // the old transaction ends outside the lock.
  IPtr<IQXPhysTransaction> previous;
  TLockGuard lock(FLock);
  const bool selected = FState == CS::csConnecting || FState == CS::csConnected;
  if (TQXPhysTransaction* old = FTransactionObj) {
    if (selected) old->InternalUnSelect();
    old->FConnection = IPtr<IQXPhysConnection>(this);  // no longer held by the connection
  }
  previous = std::move(FTransaction);
  FTransaction = AValue;
  FTransactionObj = obj;
  if (obj) {
    if (selected) obj->InternalSelect();
    obj->FConnection = nullptr;  // the connection holds it now; no cycle
  }
}

void TQXPhysConnection::CreateCommand(IPtr<IQXPhysCommand>& ACmd) {
  Trace(K::ekLiveCycle, St::esProgress, u"CreateCommand");
  ACmd = IPtr<IQXPhysCommand>(InternalCreateCommand());
}

void TQXPhysConnection::CreateMetaInfoCommand(IPtr<IQXPhysMetaInfoCommand>& AMetaCmd) {
  Trace(K::ekLiveCycle, St::esProgress, u"CreateMetaInfoCommand");
  IPtr<IQXPhysCommand> cmd(InternalCreateMetaInfoCommand());
  AMetaCmd = IPtr<IQXPhysMetaInfoCommand>::Query(cmd);
}

TQXPhysCommand* TQXPhysConnection::InternalCreateMetaInfoCommand() { return InternalCreateCommand(); }

void TQXPhysConnection::CreateCommandGenerator(IPtr<IQXPhysCommandGenerator>& AGen, IQXPhysCommand* ACommand) {
  AGen = InternalCreateCommandGenerator(ACommand);
}

void TQXPhysConnection::CreateEvent(const String& AEventKind, IPtr<IQXPhysEventAlerter>& AEvent) {
  AEvent = nullptr;
  Trace(K::ekLiveCycle, St::esProgress, u"CreateEvent", {u"EventKind", AEventKind, u"ConnectionDef", ConnectionDefName()});
  IPtr<IQXPhysConnectionMetadata> meta;
  CreateMetadata(meta);
  if (!meta->GetEventSupported()) Error(303);
  String kind = AEventKind;
  // No kind given means the first one in the metadata's list.
  if (kind.empty()) {
    int pos = 1;
    kind = QXExtractFieldName(meta->GetEventKinds(), pos);
  }
  AEvent = InternalCreateEvent(kind);
  if (!AEvent) Error(303);
}

// The default for drivers without alerters: CreateEvent turns the nil into an error.
IPtr<IQXPhysEventAlerter> TQXPhysConnection::InternalCreateEvent(const String&) { return nullptr; }

void TQXPhysConnection::CreateMetadata(IPtr<IQXPhysConnectionMetadata>& AConnMeta) {
  TLockGuard lock(FLock);
  AConnMeta = IPtr<IQXPhysConnectionMetadata>(LockedMetadata());
}

// Makes the metadata on first use. The caller must hold FLock, and the connection stays the owner.
// It is stored only after Initialize succeeded, so a failure is tried again on the next call.
TQXPhysConnectionMetadata* TQXPhysConnection::LockedMetadata() {
  if (!FMetadata) {
    std::unique_ptr<TQXPhysConnectionMetadata> meta(InternalCreateMetadata());
    meta->Initialize();
    FMetadata = std::move(meta);
  }
  return FMetadata.get();
}

// Puts aside metadata that someone still uses and frees it on a later call, once no one does.
// Metadata nobody holds is freed on return, and nil only clears out the old ones.
void TQXPhysConnection::RetireMetadata(std::unique_ptr<TQXPhysConnectionMetadata> AMeta) {
  std::erase_if(FRetiredMetadata, [](const std::unique_ptr<TQXPhysConnectionMetadata>& m) { return !m->GetHeld(); });
  if (AMeta && AMeta->GetHeld()) FRetiredMetadata.push_back(std::move(AMeta));
}

// =============================================================================================
// Sessions, passwords, clones

void TQXPhysConnection::SetSharedCliHandle(void* AValue) {
  // Only before opening, since the handle decides how the session is made. The record is not
  // copied: the lender's has to stay valid while it is in use, and AllocTransactionHandles also
  // writes to it.
  CheckInactive();
  FSharedHandle = static_cast<TQXPhysCliHandles*>(AValue);
}

void* TQXPhysConnection::InternalGetSharedCliHandle() {
  return FSharedHandle ? FSharedHandle->FDriverCliHandles : nullptr;
}

// Accepts a lent session only from the same driver or its base driver. The recorded name holds at
// most 10 characters, so a driver called ABCDEFGHIJKL is compared as ABCDEFGHIJ. An empty name is
// accepted unchecked.
void* TQXPhysConnection::CheckedSharedCliHandle() {
  if (!FSharedHandle) return nullptr;
  const String lender = Utf8Decode(AnsiString(FSharedHandle->FDriverID, strnlen(FSharedHandle->FDriverID, 10)));
  // As GetCliHandle writes them: at most 10 characters.
  const auto recorded = [](const String& AID) { return AID.substr(0, 10); };
  if (!lender.empty() && !SameText(lender, recorded(GetDriverID())) &&
      !SameText(lender, recorded(FDriverObj->GetBaseDrvID())))
    Error(352, {lender, GetDriverID()});
  return InternalGetSharedCliHandle();
}

// Fills this connection's own record and returns its address, so the result is valid only while
// the connection lives and is overwritten by the next call. The serial number is passed on only
// for an active transaction.
void* TQXPhysConnection::GetCliHandle() {
  FCliHandles = TQXPhysCliHandles();
  FCliHandles.FDriverCliHandles = InternalGetCliHandle();
  if (FTransactionObj && FTransactionObj->GetActive()) FCliHandles.FTxSerialID = FTransactionObj->GetSerialID();
  // At most 10 bytes, never cutting a character in two.
  const AnsiString id = Utf8Encode(StringView(GetDriverID()).substr(0, sizeof(FCliHandles.FDriverID) - 1));
  // Example: nine ASCII letters and a two-byte character make 11 bytes. The limit of 10 would cut
  // that character, so the length drops to 9.
  size_t len = std::min(id.size(), sizeof(FCliHandles.FDriverID) - 1);
  while (len > 0 && len < id.size() && (static_cast<unsigned char>(id[len]) & 0xC0) == 0x80) --len;
  id.copy(FCliHandles.FDriverID, len);
  return &FCliHandles;
}

// Employs the driver just for this call, because the client library is needed even when no session
// is open.
void TQXPhysConnection::ChangePassword(const String& ANewPassword) {
  FDriverObj->Employ();
  try {
    IPtr<IQXStanConnectionDef> def = GetConnectionDef();
    InternalChangePassword(def->GetUserName(), def->GetPassword(), ANewPassword);
  } catch (...) {
    FDriverObj->Vacate();
    throw;
  }
  FDriverObj->Vacate();
}

void TQXPhysConnection::InternalChangePassword(const String&, const String&, const String&) { Error(303); }

// Makes a second connection on the same definition with this one's options, handlers and current
// names. The handlers are shared, not copied, so they may be called for both connections.
IPtr<IQXPhysConnection> TQXPhysConnection::Clone() {
  IPtr<IQXPhysConnection> clone;
  FDriverObj->GetManager()->CreateConnection(FConnHost->GetConnectionDef(), clone, true);
  // Keys the owner put into the private definition (a login's password among them) go along.
  if (FInternalConnectionDef && clone->GetConnectionDef() != FInternalConnectionDef)
    clone->GetConnectionDef()->ReadFrom(FInternalConnectionDef.Get(), true);
  IPtr<IQXStanOptions> to = clone->GetOptions();
  to->GetFetchOptions()->Assign(FOptions->GetFetchOptions());
  to->GetFormatOptions()->Assign(FOptions->GetFormatOptions());
  to->GetUpdateOptions()->Assign(FOptions->GetUpdateOptions());
  to->GetResourceOptions()->Assign(FOptions->GetResourceOptions());
  clone->SetErrorHandler(FErrorHandler.Get());
  clone->SetRecoveryHandler(FRecoveryHandler.Get());
  clone->SetCurrentCatalog(FCurrentCatalog);
  clone->SetCurrentSchema(FCurrentSchema);
  if (FSharedHandle) {
    const CS state = clone->GetState();
    // SetSharedCliHandle takes a handle only while disconnected.
    if (state == CS::csConnected || state == CS::csRecovering) clone->Close();
    clone->SetSharedCliHandle(FSharedHandle);
  }
  return clone;
}

void TQXPhysConnection::AnalyzeSession(TStrings* AMessages) {
  CheckActive(false);
  WithinUpdate(*AMessages, [&] { AMessages->Clear(); });
  InternalAnalyzeSession(AMessages);
}

void TQXPhysConnection::InternalAnalyzeSession(TStrings* AMessages) {
  IPtr<IQXPhysConnectionMetadata> meta;
  CreateMetadata(meta);
  const int64_t client = meta->GetClientVersion();
  const int64_t server = meta->GetServerVersion();
  // The major version is the number divided by 100000000: 1200000000 against 1000000000 gives 12
  // and 10 and warns, while 12 against 11 does not.
  if (std::abs(client / 100000000 - server / 100000000) > 1)
    AMessages->Add(Format(u"Warning: The client [%s] and server [%s] major versions difference > 1.",
                          {QXVerInt2Str(client), QXVerInt2Str(server)}));
}

// Returns the stored value if there is one. Otherwise it reads the generator with a command of its
// own, set up for a single small read.
Variant TQXPhysConnection::GetLastAutoGenValue(const String& AName) {
  if (!VarIsNull(FLastAutoGenValue) && !VarIsEmpty(FLastAutoGenValue)) return FLastAutoGenValue;
  IPtr<IQXPhysCommand> cmd;
  CreateCommand(cmd);
  IPtr<IQXPhysCommandGenerator> gen;
  CreateCommandGenerator(gen, cmd.Get());
  IPtr<IQXStanOptions> opts = cmd->GetOptions();
  TQXFetchOptions* fetch = opts->GetFetchOptions();
  fetch->SetRowsetSize(1);
  fetch->SetItems(fetch->GetItems() - TQXFetchItems{TQXFetchItem::fiMeta});
  fetch->SetRecordCountMode(TQXRecordCountMode::cmVisible);
  fetch->SetMode(TQXFetchMode::fmOnDemand);
  fetch->SetAutoFetchAll(TQXAutoFetchAll::afAll);
  TQXResourceOptions* res = opts->GetResourceOptions();
  // An asynchronous run could return before the row has arrived, and the fetch below needs it.
  if (res->GetCmdExecMode() == TQXStanAsyncMode::amAsync) res->SetCmdExecMode(TQXStanAsyncMode::amBlocking);
  res->SetDirectExecute(true);
  res->SetPersistent(false);
  cmd->SetCommandText(gen->GenerateReadGenerator(AName, String(), false, true));
  cmd->SetCommandKind(gen->GetCommandKind());
  auto table = std::make_unique<TQXDatSTable>();
  cmd->Define(table.get(), TQXPhysMetaInfoMergeMode::mmReset);
  cmd->Open(true);
  cmd->Fetch(table.get(), true, true);
  // No row means no value, which is reported as Null and not as an error.
  if (table->GetRows()->GetCount() == 0) return Variant::Null();
  return table->GetRows()->GetItemsI(0)->GetData(0);
}

}  // namespace Quonix
