// The component manager and the unit's global routines.
#include <algorithm>

#include "RtlDateTime.h"
#include "RtlString.h"
#include "uQXCompClient.h"
#include "uQXStanFactory.h"

namespace Quonix {

namespace {

const TQXStringArray C_Layers = {u"Comp", u"Clnt"};

// Guards the global manager's creation and replacement and the two classes.
// Re-entrant: a manager made by QXManager becomes global in its own constructor.
std::recursive_mutex& GlobalLock() {
  // A function-local static is built on first use, and C++ makes that thread-safe, so the lock
  // also works for callers that run during static initialisation in other units.
  static std::recursive_mutex lock;
  return lock;
}
// Read without the lock on the fast path of QXManager. The constructor creates the options before
// its release store, so a thread that sees the pointer through an acquire load also sees
// FOptionsIntf set.
std::atomic<TQXCustomManager*> GManager{nullptr};
TQXCustomManagerClass GManagerClass = nullptr;        // nullptr: TQXManager
TQXCustomConnectionClass GConnectionClass = nullptr;  // nullptr: TQXConnection

}  // namespace

// ---------------------------------------------------------------------------------------------
// The components' object name

String TQXCompStanObject::GetName() {
  // A TQXConnection named Conn1 gives "Conn1: TQXConnection"; an unnamed one shows its address
  // text in place of the name, so two unnamed components can still be told apart.
  String name = FComponent->GetName();
  if (name.empty()) name = QXObjectAddressText(FComponent);
  return name + u": " + FComponent->ClassName();
}

IPtr<IQXStanObject> TQXCompStanObject::GetParent() {
  // A set FParent decides alone: when it returns null the object has no parent, and the global
  // manager is not used instead.
  if (FParent) {
    TComponent* parent = FParent();
    return parent ? IPtr<IQXStanObject>::Query(static_cast<IInterface*>(parent)) : nullptr;
  }
  // Ends the parent chain. Without this test the global manager would get itself as parent, and a
  // walk up the chain would not stop.
  if (FComponent->InheritsFrom(TQXCustomManager::StaticClass())) return nullptr;
  return IPtr<IQXStanObject>::Query(static_cast<IInterface*>(QXManager()));
}

// ---------------------------------------------------------------------------------------------
// Global routines

TQXCustomManager* QXManager() {
  if (TQXCustomManager* manager = GManager.load(std::memory_order_acquire)) return manager;
  std::lock_guard lock(GlobalLock());
  // Another thread may have created the manager while this one waited for the lock, so the pointer
  // is tested again before a second one is made.
  if (TQXCustomManager* manager = GManager.load(std::memory_order_acquire)) return manager;
  TQXCustomManagerClass cls = GManagerClass ? GManagerClass : TQXManager::StaticClass();
  auto* manager = static_cast<TQXCustomManager*>(cls->Create(nullptr));
  // Marks the manager as replaceable: a manager constructed later takes over from it instead of
  // failing with 500, and QXCompClientFinalize deletes only a manager with this mark. The global
  // pointer needs no store here because the constructor has already made it.
  manager->FAutoCreated = true;
  return manager;
}

// Counts only for a global manager that is still to be created by QXManager; one that exists
// already is kept.
void QXSetManagerClass(TQXCustomManagerClass AClass) {
  std::lock_guard lock(GlobalLock());
  GManagerClass = AClass;
}

// Looked up each time a temporary connection is made, so a change affects the next one and leaves
// existing connections as they are.
void QXSetConnectionClass(TQXCustomConnectionClass AClass) {
  std::lock_guard lock(GlobalLock());
  GConnectionClass = AClass;
}

// Searches from the inside out: first the components of AComp's owner, then those of that owner's
// owner, and so on. For a dataset on a frame owned by a form, a connection on the frame wins over
// one on the form. Within one owner the first in component order is taken; a null AComp or one
// without an owner gives null.
TQXCustomConnection* QXFindDefaultConnection(TComponent* AComp) {
  for (TComponent* owner = AComp ? AComp->GetOwner() : nullptr; owner; owner = owner->GetOwner())
    for (int i = 0; i < owner->GetComponentCount(); ++i)
      if (auto* conn = dynamic_cast<TQXCustomConnection*>(owner->GetComponents(i))) return conn;
  return nullptr;
}

// Both the component and its owner, if it has one, must be in design mode and finished loading;
// while either is still being streamed in, the answer is false.
bool QXIsDesigning(TComponent* AComp) {
  auto designing = [](TComponent* c) {
    TComponentState s = c->GetComponentState();
    return s.Contains(TComponentStateItem::csDesigning) && !s.Contains(TComponentStateItem::csLoading);
  };
  return designing(AComp) && (!AComp->GetOwner() || designing(AComp->GetOwner()));
}

IPtr<IQXStanOptions> QXManagerOptions() {
  // Read on every option lookup that reaches the top of a chain: no lock, the manager's container
  // is fixed from its construction until its destruction.
  return QXManager()->FOptionsIntf;
}

// A manager the application created is left to its owner. For an automatic one the destructor also
// closes it and clears the global pointer.
void QXCompClientFinalize() {
  TQXCustomManager* manager = GManager.load(std::memory_order_acquire);
  if (manager && manager->GetAutoCreated()) delete manager;
}

// ---------------------------------------------------------------------------------------------
// Construction

TQXCustomManager::TQXCustomManager(TComponent* AOwner) : TQXComponent(AOwner) {
  // Held for the whole constructor, so two managers built at the same time cannot both take over
  // from the same predecessor.
  std::lock_guard global(GlobalLock());
  TQXCustomManager* previous = GManager.load(std::memory_order_acquire);
  // Three cases: with no manager yet, or only an automatic one, this one becomes global; beside an
  // application's own manager it fails with 500; but if its owner is in design mode, it is built
  // as a second, non-global manager.
  if (previous && !previous->FAutoCreated &&
      !(AOwner && AOwner->GetComponentState().Contains(TComponentStateItem::csDesigning)))
    QXException(nullptr, C_Layers, 500);
  TWriteLockGuard write(*FLock);
  auto* options = new TQXOptionsContainer(this, TQXFetchOptions::StaticClass(), TQXUpdateOptions::StaticClass(),
                                          TQXTopResourceOptions::StaticClass(), nullptr);
  FOptionsIntf = IPtr<IQXStanOptions>(options);
  FOptionsIntf->GetFormatOptions()->SetOwnMapRules(true);
  // The design-time second manager stops here: it has its own options, but takes over neither the
  // global role nor the other manager's connections.
  if (previous && !previous->FAutoCreated) return;

  // The new manager becomes global; an automatically made one hands over its connections, and
  // the temporary ones it owns.
  GManager.store(this, std::memory_order_release);
  if (!previous) return;
  {
    // The old manager's list and cache are emptied under its own lock, since its readers are
    // guarded by that lock and not by the new one. The explicit clear is needed because a
    // moved-from container has unspecified contents.
    TWriteLockGuard oldWrite(*previous->FLock);
    FConnections = std::move(previous->FConnections);
    previous->FConnections.clear();
    previous->FCachedConnection = nullptr;
  }
  // Ownership has to move before the delete below, because the old manager's destructor frees the
  // components it still owns.
  for (TQXCustomConnection* conn : FConnections)
    if (conn->GetOwner() == previous) InsertComponent(conn);
  // The global pointer already names the new manager, so the old destructor skips its Close and
  // leaves the pointer alone; the driver manager stays open across the handover.
  delete previous;
}

TQXCustomManager::~TQXCustomManager() {
  Destroying();
  // Closing takes the activation lock before this manager's lock, as every activation does.
  {
    std::lock_guard global(GlobalLock());
    // Only the global manager closes the driver manager. One that was replaced, or a second one at
    // design time, must not shut it down for the manager still in use.
    if (GManager.load(std::memory_order_acquire) == this) {
      try {
        Close();
      } catch (...) {
        // A failing close of the driver manager must not stop the manager from going.
      }
      // Cleared only after Close: were it null earlier, a QXManager call made during the closing
      // would create a new manager.
      GManager.store(nullptr, std::memory_order_release);
    }
  }
  FLock->BeginWrite();
  // The owned (temporary) connections go while this manager's members still exist.
  DestroyComponents();
  // Connections with another owner are only forgotten here, not freed.
  FConnections.clear();
  FCachedConnection = nullptr;
  // QXManagerOptions hands out counted references, so the container can outlive the manager. It is
  // therefore told that its owner is gone before the manager drops its own reference.
  FOptionsIntf->ObjectDestroyed(this);
  FOptionsIntf = nullptr;
  // Released before the lock itself is destroyed with the members.
  FLock->EndWrite();
}

void TQXCustomManager::Loaded() {
  // Has to run first: it ends the loading state, during which SetActive would merely store the
  // value in FStreamedActive again.
  TQXComponent::Loaded();
  if (FStreamedActive && QXCheckStoredUsage(GetComponentState(), FActiveStoredUsage))
    RunLoadedStep([this] { SetActive(true); });
}

bool TQXCustomManager::QXGetInterface(const TGUID& AIID, void** AObj) {
  // Answered by the member FStanObject and not by the manager itself, and tested before the base
  // class gets a chance to answer.
  if (AIID == IQXStanObject::IID) {
    *AObj = static_cast<IQXStanObject*>(&FStanObject);
    return true;
  }
  if (detail::LookupInterfaces<IQXStanOptions>(this, AIID, AObj)) return true;
  return TQXComponent::QXGetInterface(AIID, AObj);
}

// ---------------------------------------------------------------------------------------------
// Activation

IPtr<IQXPhysManager> TQXCustomManager::PhysManager() { return QXPhysManager(); }

// Unlike QXManager, this never creates a manager; the result is null when there is none.
TQXCustomManager* TQXCustomManager::Global() { return GManager.load(std::memory_order_acquire); }

// There is no flag of its own behind this: the state is the driver manager's, so a second manager
// at design time reports the same value as the global one.
bool TQXCustomManager::GetActive() { return GetState() == TQXPhysManagerState::dmsActive; }

TQXPhysManagerState TQXCustomManager::GetState() {
  IPtr<IQXPhysManager> manager;
  // With false the interface may come back null, which counts as inactive, so the state can be
  // asked before there is a driver manager.
  QXCreateInterface(manager, false);
  return manager ? manager->GetState() : TQXPhysManagerState::dmsInactive;
}

void TQXCustomManager::SetActive(bool AValue) {
  // Held to the end, so that one thread's whole change, including the event, is over before
  // another thread's begins. It is always taken before FLock; code that holds FLock and then
  // activates would reverse that order and could deadlock.
  std::lock_guard activation(FActivation);
  {
    TReadLockGuard read(*FLock);
    // The component state is read under the lock: the temporary connections this manager owns
    // change it (through the class library's ownership notices) as they come and go, under the
    // write lock.
    if (GetComponentState().Contains(TComponentStateItem::csLoading)) {
      FStreamedActive = AValue;
      return;
    }
    // Setting the present state does nothing, so OnStartup and OnShutdown fire only on a real
    // change.
    if (AValue == GetActive()) return;
    TWriteLockGuard write(*FLock);
    // The upgrade gave up the read hold while it waited: test again what it read.
    if (!write.Unchanged() && AValue == GetActive()) return;
    if (AValue) {
      CheckInactive();
      PhysManager();
    } else {
      CheckActive();
      // Connections go first, while the driver manager they work through is still open;
      // InternalClose follows below.
      CloseConnections();
    }
  }
  // FLock is released by now, so opening, closing and the event handlers do not block threads that
  // read the registry. Each event comes after the change it reports.
  if (AValue) {
    InternalOpen();
    DoStartup();
  } else {
    InternalClose();
    DoShutdown();
  }
}

void TQXCustomManager::CloseConnections() {
  // Runs backwards because connections leave the list as they are deleted. One deletion can take
  // others along, hence the second test of the index: with five entries, if deleting number 4
  // removes two more, two remain, so 3 and 2 are skipped and the loop goes on at 1.
  for (int i = static_cast<int>(FConnections.size()) - 1; i >= 0; --i) {
    if (i >= static_cast<int>(FConnections.size())) continue;
    TQXCustomConnection* conn = FConnections[i];
    if (conn->FTemporary)
      delete conn;
    else
      conn->Close();
  }
}

void TQXCustomManager::CheckActive() {
  if (GetActive()) return;
  // The cast holds because the constructor built the container with TQXTopResourceOptions. With
  // AutoConnect on, an inactive manager is opened without further notice; otherwise the caller
  // gets 502.
  if (static_cast<TQXTopResourceOptions*>(GetResourceOptions())->GetAutoConnect())
    Open();
  else
    QXException(this, C_Layers, 502);
}

void TQXCustomManager::CheckInactive() {
  if (!GetActive()) return;
  // The mirror image of CheckActive, with one more case: at design time the manager is closed
  // whatever AutoConnect says. Otherwise the caller gets 501.
  if (GetComponentState().Contains(TComponentStateItem::csDesigning) ||
      static_cast<TQXTopResourceOptions*>(GetResourceOptions())->GetAutoConnect())
    Close();
  else
    QXException(this, C_Layers, 501);
}

void TQXCustomManager::InternalClose() { PhysManager()->Close(); }
void TQXCustomManager::InternalOpen() { PhysManager()->Open(); }

void TQXCustomManager::DoShutdown() {
  if (OnShutdown) OnShutdown(this);
}

void TQXCustomManager::DoStartup() {
  if (OnStartup) OnStartup(this);
}

bool TQXCustomManager::GetSilentMode() const { return FQXGUIxSilentMode; }
void TQXCustomManager::SetSilentMode(bool AValue) { FQXGUIxSilentMode = AValue; }

// The manager stores no cursor; getter and setter both ask the wait cursor interface anew on each
// call.
TQXGUIxScreenCursor TQXCustomManager::GetWaitCursor() {
  IPtr<IQXGUIxWaitCursor> cursor;
  QXCreateInterface(cursor);
  return cursor->GetWaitCursor();
}

void TQXCustomManager::SetWaitCursor(TQXGUIxScreenCursor AValue) {
  IPtr<IQXGUIxWaitCursor> cursor;
  QXCreateInterface(cursor);
  cursor->SetWaitCursor(AValue);
}

TQXResourceOptions* TQXCustomManager::GetResourceOptions() {
  TQXResourceOptions* options = FOptionsIntf->GetResourceOptions();
  QX_ASSERT(options != nullptr);
  return options;
}

// ---------------------------------------------------------------------------------------------
// The connection registry

void TQXCustomManager::AddConnection(TQXCustomConnection* AConnection) {
  TWriteLockGuard write(*FLock);
  // Adding twice has no effect. RemoveConnection relies on this, as it erases a single entry.
  if (std::find(FConnections.begin(), FConnections.end(), AConnection) != FConnections.end()) return;
  FConnections.push_back(AConnection);
}

void TQXCustomManager::RemoveConnection(TQXCustomConnection* AConnection) {
  TWriteLockGuard write(*FLock);
  // The cache has to go together with the entry, or FindConnection could return a connection that
  // no longer exists.
  if (FCachedConnection.load() == AConnection) FCachedConnection = nullptr;
  auto it = std::find(FConnections.begin(), FConnections.end(), AConnection);
  if (it != FConnections.end()) FConnections.erase(it);
}

void TQXCustomManager::FreeTemporaryConnection(TQXCustomConnection* AConnection) {
  TWriteLockGuard write(*FLock);
  delete AConnection;
}

void TQXCustomManager::RenameConnection(TQXCustomConnection* AConnection, const String& AName) {
  // FindConnection compares names under the read lock, so a name may change only under the write
  // lock. The cache needs no reset, because a cached connection is compared by name again before
  // it is used.
  TWriteLockGuard write(*FLock);
  AConnection->FConnectionName = AName;
}

int TQXCustomManager::GetConnectionCount() {
  TReadLockGuard read(*FLock);
  return static_cast<int>(FConnections.size());
}

TQXCustomConnection* TQXCustomManager::GetConnections(int AIndex) {
  TReadLockGuard read(*FLock);
  // An index outside the list throws instead of reading past the end.
  return FConnections.at(AIndex);
}

TQXCustomConnection* TQXCustomManager::FindConnection(const String& AConnectionName) {
  // Connections without a name are in the list too; an empty name must not match the first of
  // them.
  if (AConnectionName.empty()) return nullptr;
  TReadLockGuard read(*FLock);
  // Remembers the last hit, to spare repeated lookups the walk through the list. Several readers
  // may store to it at once under the read lock, so it is atomic; relaxed order is enough because
  // FLock guards the list and the names.
  TQXCustomConnection* cached = FCachedConnection.load(std::memory_order_relaxed);
  if (cached && SameText(cached->FConnectionName, AConnectionName)) return cached;
  TQXCustomConnection* found = InternalFindConnection(AConnectionName);
  if (found) FCachedConnection.store(found, std::memory_order_relaxed);
  return found;
}

TQXCustomConnection* TQXCustomManager::InternalFindConnection(const String& AConnectionName) {
  for (TQXCustomConnection* conn : FConnections)
    if (SameText(conn->FConnectionName, AConnectionName)) return conn;
  return nullptr;
}

TQXCustomConnection* TQXCustomManager::AcquireConnection(const String& AConnectionName, const String& AObjName) {
  return InternalAcquireConnection(nullptr, AConnectionName, AObjName);
}

TQXCustomConnection* TQXCustomManager::AcquireConnection(TQXCustomConnection* AConnection, const String& AObjName) {
  return InternalAcquireConnection(AConnection, String(), AObjName);
}

TQXCustomConnection* TQXCustomManager::InternalAcquireConnection(TQXCustomConnection* AConnection,
                                                                 const String& AConnectionName,
                                                                 const String& AObjName) {
  // Without a connection and without a name there is nothing to search for or to create; AObjName
  // tells in the message who asked.
  if (!AConnection && AConnectionName.empty()) QXException(this, C_Layers, 512, {AObjName});
  // One write hold covers both the search and the creation, so two threads asking for the same
  // unknown name get one temporary connection, not two. FindConnection takes the read lock inside
  // it, which means FLock must allow re-entry by its writer.
  TWriteLockGuard write(*FLock);
  TQXCustomConnection* result = AConnection;
  if (!result) result = FindConnection(AConnectionName);
  if (!result) result = InternalAcquireTemporaryConnection(AConnectionName);
  // A negative count switches counting off: it is not raised here, not lowered on release, and,
  // not being 0, it keeps the connection from being closed by a release or by DropConnections.
  if (result->FRefCount >= 0) ++result->FRefCount;
  return result;
}

TQXCustomConnection* TQXCustomManager::InternalAcquireTemporaryConnection(const String& AConnectionName) {
  TQXCustomConnectionClass cls;
  {
    std::lock_guard global(GlobalLock());
    cls = GConnectionClass ? GConnectionClass : TQXConnection::StaticClass();
  }
  // Owned by the manager, so one that is never released still goes with the manager's destructor.
  auto* conn = static_cast<TQXCustomConnection*>(cls->Create(this));
  // If the name cannot be set, the new connection is deleted and the error goes on to the caller,
  // who then holds no reference.
  try {
    conn->SetConnectionName(AConnectionName);
    conn->FTemporary = true;
  } catch (...) {
    delete conn;
    throw;
  }
  return conn;
}

// Null is accepted. The pointer is passed by reference because a temporary connection may be
// deleted here, and the caller's pointer is then set to null.
void TQXCustomManager::ReleaseConnection(TQXCustomConnection*& AConnection) {
  if (AConnection) InternalReleaseConnection(AConnection);
}

void TQXCustomManager::InternalReleaseConnection(TQXCustomConnection*& AConnection) {
  TWriteLockGuard write(*FLock);
  AConnection->FLastUsed = Now();
  if (AConnection->FRefCount > 0) --AConnection->FRefCount;
  // With a count of 2 the first release leaves 1 and returns; the second reaches 0 and goes on to
  // close or delete. With KeepConnection the connection stays as it is at 0, until DropConnections
  // or the closing of the manager ends it.
  if (AConnection->FRefCount != 0 || AConnection->GetTopResourceOptions()->GetKeepConnection()) return;
  // A client that gives its reference back while the connection lets its clients go (an event
  // alerter or transaction hearing of the disconnect) must not start another disconnect inside it.
  if (AConnection->FDisconnecting) return;
  if (!AConnection->FTemporary) {
    AConnection->Close();
  } else if (!AConnection->GetComponentState().Contains(TComponentStateItem::csDestroying)) {
    delete AConnection;
    AConnection = nullptr;
  }
}

void TQXCustomManager::DropConnections() {
  TWriteLockGuard write(*FLock);
  // Same backward walk with a repeated index test as in CloseConnections, but connections still in
  // use stay. KeepConnection is not asked: this is the way to end connections that option has kept
  // open.
  for (int i = static_cast<int>(FConnections.size()) - 1; i >= 0; --i) {
    if (i >= static_cast<int>(FConnections.size())) continue;
    TQXCustomConnection* conn = FConnections[i];
    if (conn->FRefCount != 0) continue;
    if (conn->FTemporary)
      delete conn;
    else
      conn->Close();
  }
}

// ---------------------------------------------------------------------------------------------
// Name lists

namespace {

// A sorted list without duplicates, copied into AList at the end.
class TNameList {
 public:
  TNameList() {
    // A string list ignores duplicates only while it is sorted, so both settings are needed.
    FNames.SetSorted(true);
    FNames.SetDuplicates(TDuplicates::dupIgnore);
  }
  void Add(const String& AName) {
    if (!AName.empty()) FNames.Add(AName);
  }
  // Replaces whatever AList held before.
  void AssignTo(TStrings* AList) { AList->Assign(&FNames); }

 private:
  TStringList FNames;
};

void AddDefinitionNames(IQXStanDefinitions* ADefs, TNameList& ANames) {
  // Begin and end are plain calls without a guard object, so EndRead is written out on both the
  // normal and the failing path.
  ADefs->BeginRead();
  try {
    for (int i = 0; i < ADefs->GetCount(); ++i) ANames.Add(ADefs->GetItems(i)->GetName());
  } catch (...) {
    ADefs->EndRead();
    throw;
  }
  ADefs->EndRead();
}

}  // namespace

void TQXCustomManager::GetConnectionNames(TStrings* AList) {
  // Opened before FLock is taken, since activation needs its own lock first and FLock second.
  Open();
  TNameList names;
  {
    TReadLockGuard read(*FLock);
    // Definitions and live connections share one list: a connection named like its definition
    // appears once, and unnamed connections are left out.
    AddDefinitionNames(GetConnectionDefs().Get(), names);
    for (TQXCustomConnection* conn : FConnections) names.Add(conn->FConnectionName);
  }
  // The caller's list is filled after the lock is released, so its change handlers do not run
  // under it.
  names.AssignTo(AList);
}

void TQXCustomManager::GetConnectionDefNames(TStrings* AList) {
  Open();
  TNameList names;
  {
    TReadLockGuard read(*FLock);
    AddDefinitionNames(GetConnectionDefs().Get(), names);
  }
  names.AssignTo(AList);
}

void TQXCustomManager::GetDriverNames(TStrings* AList, bool AValidate, bool ABaseOnly) {
  Open();
  IPtr<IQXPhysManager> manager = PhysManager();
  IPtr<IQXPhysManagerMetadata> meta;
  manager->CreateMetadata(meta);
  TNameList names;
  for (int i = 0; i < meta->GetDriverCount(); ++i) {
    const String id = meta->GetDriverID(i);
    // A driver counts as a base driver when its ID equals its base ID, ignoring case; one derived
    // from another driver is skipped.
    if (ABaseOnly && !SameText(id, meta->GetBaseDriverID(i))) continue;
    if (AValidate) {
      try {
        // Validation really creates each driver and lets it go at the end of the block, so it
        // costs far more than listing the IDs.
        IPtr<IQXPhysDriver> driver;
        manager->CreateDriver(id, driver, true);
      } catch (const Exception&) {
        continue;  // a driver that cannot be made is left out silently
      }
    }
    names.Add(id);
  }
  names.AssignTo(AList);
}

// ---------------------------------------------------------------------------------------------
// Metadata name lists

void TQXCustomManager::WithConnection(const String& AConnectionName,
                                      const std::function<void(TQXCustomConnection*)>& AList) {
  // The name may be that of a registered connection or one not seen yet, which gets a temporary
  // connection. The reference is given back on success and on failure, and that may close or
  // delete the connection, so the callback must not keep the pointer. An empty name fails with
  // 512.
  TQXCustomConnection* conn = AcquireConnection(AConnectionName, GetName());
  try {
    AList(conn);
  } catch (...) {
    ReleaseConnection(conn);
    throw;
  }
  ReleaseConnection(conn);
}

void TQXCustomManager::GetCatalogNames(const String& AConnectionName, const String& APattern, TStrings* AList) {
  WithConnection(AConnectionName, [&](TQXCustomConnection* AConn) { AConn->GetCatalogNames(APattern, AList); });
}

void TQXCustomManager::GetSchemaNames(const String& AConnectionName, const String& ACatalogName,
                                      const String& APattern, TStrings* AList) {
  WithConnection(AConnectionName,
                 [&](TQXCustomConnection* AConn) { AConn->GetSchemaNames(ACatalogName, APattern, AList); });
}

void TQXCustomManager::GetTableNames(const String& AConnectionName, const String& ACatalogName,
                                     const String& ASchemaName, const String& APattern, TStrings* AList,
                                     TQXPhysObjectScopes AScopes, bool AFullName) {
  using K = TQXPhysTableKind;
  WithConnection(AConnectionName, [&](TQXCustomConnection* AConn) {
    // The kinds are fixed to synonyms, tables and views; AScopes narrows by scope, but a caller
    // cannot ask for other kinds here.
    AConn->GetTableNames(ACatalogName, ASchemaName, APattern, AList, AScopes, {K::tkSynonym, K::tkTable, K::tkView},
                         AFullName);
  });
}

void TQXCustomManager::GetFieldNames(const String& AConnectionName, const String& ACatalogName,
                                     const String& ASchemaName, const String& ATableName, const String& APattern,
                                     TStrings* AList) {
  WithConnection(AConnectionName, [&](TQXCustomConnection* AConn) {
    AConn->GetFieldNames(ACatalogName, ASchemaName, ATableName, APattern, AList);
  });
}

void TQXCustomManager::GetKeyFieldNames(const String& AConnectionName, const String& ACatalogName,
                                        const String& ASchemaName, const String& ATableName, const String& APattern,
                                        TStrings* AList) {
  WithConnection(AConnectionName, [&](TQXCustomConnection* AConn) {
    AConn->GetKeyFieldNames(ACatalogName, ASchemaName, ATableName, APattern, AList);
  });
}

void TQXCustomManager::GetPackageNames(const String& AConnectionName, const String& ACatalogName,
                                       const String& ASchemaName, const String& APattern, TStrings* AList,
                                       TQXPhysObjectScopes AScopes, bool AFullName) {
  WithConnection(AConnectionName, [&](TQXCustomConnection* AConn) {
    AConn->GetPackageNames(ACatalogName, ASchemaName, APattern, AList, AScopes, AFullName);
  });
}

void TQXCustomManager::GetStoredProcNames(const String& AConnectionName, const String& ACatalogName,
                                          const String& ASchemaName, const String& APackage, const String& APattern,
                                          TStrings* AList, TQXPhysObjectScopes AScopes, bool AFullName) {
  WithConnection(AConnectionName, [&](TQXCustomConnection* AConn) {
    AConn->GetStoredProcNames(ACatalogName, ASchemaName, APackage, APattern, AList, AScopes, AFullName);
  });
}

void TQXCustomManager::GetGeneratorNames(const String& AConnectionName, const String& ACatalogName,
                                         const String& ASchemaName, const String& APattern, TStrings* AList,
                                         TQXPhysObjectScopes AScopes, bool AFullName) {
  WithConnection(AConnectionName, [&](TQXCustomConnection* AConn) {
    AConn->GetGeneratorNames(ACatalogName, ASchemaName, APattern, AList, AScopes, AFullName);
  });
}

// ---------------------------------------------------------------------------------------------
// Definitions

IPtr<IQXStanConnectionDefs> TQXCustomManager::GetConnectionDefs() { return PhysManager()->GetConnectionDefs(); }

// Returns the name the storage actually uses, which may differ from the one given to
// SetConnectionDefFileName.
String TQXCustomManager::GetConnectionDefFileName() {
  return GetConnectionDefs()->GetStorage()->ActualFileName();
}

void TQXCustomManager::SetConnectionDefFileName(const String& AValue) {
  GetConnectionDefs()->GetStorage()->SetFileName(AValue);
}

bool TQXCustomManager::GetConnectionDefFileAutoLoad() { return GetConnectionDefs()->GetAutoLoad(); }
void TQXCustomManager::SetConnectionDefFileAutoLoad(bool AValue) { GetConnectionDefs()->SetAutoLoad(AValue); }
bool TQXCustomManager::GetConnectionDefFileLoaded() { return GetConnectionDefs()->GetLoaded(); }
// The same condition RefreshConnectionDefFile tests, so true means that a refresh will do
// something.
bool TQXCustomManager::GetCanRefreshConnectionDefFile() { return GetConnectionDefs()->GetLoaded(); }
TNotifyEvent TQXCustomManager::GetBeforeLoadConnectionDefFile() { return GetConnectionDefs()->GetBeforeLoad(); }
void TQXCustomManager::SetBeforeLoadConnectionDefFile(TNotifyEvent AValue) {
  GetConnectionDefs()->SetBeforeLoad(std::move(AValue));
}
TNotifyEvent TQXCustomManager::GetAfterLoadConnectionDefFile() { return GetConnectionDefs()->GetAfterLoad(); }
void TQXCustomManager::SetAfterLoadConnectionDefFile(TNotifyEvent AValue) {
  GetConnectionDefs()->SetAfterLoad(std::move(AValue));
}

bool TQXCustomManager::IsConnectionDef(const String& AName) {
  return !AName.empty() && GetConnectionDefs()->FindConnectionDef(AName);
}

void TQXCustomManager::AddConnectionDef(const String& AName, const String& ADriver, TStrings* AList,
                                        bool APersistent) {
  IPtr<IQXStanConnectionDef> def = GetConnectionDefs()->AddConnectionDef();
  // Parameters go in first so that the explicit arguments win: if AList names driver A and ADriver
  // is B, the result is B; with an empty ADriver, A stays.
  if (AList) def->SetParams(AList);
  def->SetName(AName);
  if (!ADriver.empty()) def->SetDriverID(ADriver);
  if (APersistent) def->MarkPersistent();
}

void TQXCustomManager::DeleteConnectionDef(const String& AName) {
  GetConnectionDefs()->ConnectionDefByName(AName)->Delete();
}

void TQXCustomManager::ModifyConnectionDef(const String& AName, TStrings* AList) {
  IPtr<IQXStanConnectionDef> def = GetConnectionDefs()->ConnectionDefByName(AName);
  // Changes only the parameters named in AList and leaves the others as they are. Unlike in
  // AddConnectionDef, AList must not be null.
  for (int i = 0; i < AList->GetCount(); ++i) def->SetAsString(AList->GetNames(i), AList->GetValueFromIndex(i));
}

void TQXCustomManager::GetConnectionDefParams(const String& AName, TStrings* AList) {
  AList->Assign(GetConnectionDefs()->ConnectionDefByName(AName)->GetParams());
}

void TQXCustomManager::SaveConnectionDefFile() { GetConnectionDefs()->Save(false); }
void TQXCustomManager::LoadConnectionDefFile() { GetConnectionDefs()->Load(); }

void TQXCustomManager::RefreshConnectionDefFile() {
  IPtr<IQXStanConnectionDefs> defs = GetConnectionDefs();
  // Definitions that were never loaded are not loaded by a refresh.
  if (!defs->GetLoaded()) return;
  // Cleared before loading, so that the file's contents replace the old definitions instead of
  // being added to them.
  defs->Clear();
  defs->Load();
}

bool TQXCustomManager::GetDriverDefFileAutoLoad() { return PhysManager()->GetDriverDefs()->GetAutoLoad(); }
void TQXCustomManager::SetDriverDefFileAutoLoad(bool AValue) { PhysManager()->GetDriverDefs()->SetAutoLoad(AValue); }
String TQXCustomManager::GetDriverDefFileName() { return PhysManager()->GetDriverDefs()->GetStorage()->ActualFileName(); }
void TQXCustomManager::SetDriverDefFileName(const String& AValue) {
  PhysManager()->GetDriverDefs()->GetStorage()->SetFileName(AValue);
}

// Asks the driver manager's metadata directly and, unlike GetDriverNames, does not open the
// manager first.
String TQXCustomManager::GetBaseDriverID(const String& ADriverID) {
  IPtr<IQXPhysManagerMetadata> meta;
  PhysManager()->CreateMetadata(meta);
  return meta->GetBaseDriverID(ADriverID);
}

TQXRDBMSKind TQXCustomManager::GetRDBMSKind(const String& ADriverID) {
  IPtr<IQXPhysManagerMetadata> meta;
  PhysManager()->CreateMetadata(meta);
  return meta->GetRDBMSKind(ADriverID);
}

void TQXCustomManager::RefreshMetadataCache() {
  // An inactive manager is left alone; a refresh does not open it.
  if (GetActive()) PhysManager()->RefreshMetadataCache();
}

}  // namespace Quonix
