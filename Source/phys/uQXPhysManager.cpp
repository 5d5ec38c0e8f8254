// The driver manager: driver classes and objects, the two definition lists, the options at the top
// of every connection's chain, opening and closing, the driver-identifier cache, the unit's
// start-up. The driver base and the frames of host and connection are in uQXPhysManager_Driver.cpp,
// the link and service components in uQXPhysManager_Link.cpp.
#include "uQXPhysManager.h"

#include <cstring>
#include <exception>

#include "uQXPhysConnMeta.h"
#include "uQXStanDef.h"
#include "uQXStanError.h"
#include "uQXStanResStrs.h"

namespace Quonix {

namespace {

std::atomic<TQXPhysManager*> GManagerObj{nullptr};

// The manager's singleton factory. The library's shut-down frees it, unless the factory registry
// ended first and freed it then; the destructor tells the unit which happened.
class TQXPhysManagerFactory : public TQXSingletonFactory {
 public:
  using TQXSingletonFactory::TQXSingletonFactory;
  ~TQXPhysManagerFactory() override;
};

TQXPhysManagerFactory* GManagerFactory = nullptr;

TQXPhysManagerFactory::~TQXPhysManagerFactory() { GManagerFactory = nullptr; }


// The base driver identifiers whose drivers have a link component, with the word that names the
// link's class between "TQXPhys" and "DriverLink": the 300 error's hint names that class, as a
// driver library that is not linked cannot tell its own.
struct TLinkedDriver {
  const char16_t* BaseDriverID;
  const char16_t* LinkWord;
};
constexpr TLinkedDriver CLinkedDrivers[] = {
    {u"ODBC", u"ODBC"}, {u"MSSQL", u"MSSQL"}, {u"MSAcc", u"MSAccess"}, {u"DB2", u"DB2"},
    {u"MySQL", u"MySQL"}, {u"Ora", u"Oracle"}, {u"ASA", u"ASA"},        {u"ADS", u"ADS"},
    {u"IB", u"IB"},       {u"PG", u"Pg"},      {u"SQLite", u"SQLite"}};

const TLinkedDriver* FindLinkedDriver(const String& ABaseDriverID) {
  for (const TLinkedDriver& d : CLinkedDrivers)
    if (SameText(ABaseDriverID, d.BaseDriverID)) return &d;
  return nullptr;
}

}  // namespace

TQXPhysManager* QXPhysManagerObj() { return GManagerObj.load(std::memory_order_acquire); }

// ---------------------------------------------------------------------------------------------
// TQXPhysLockedDriver

TQXPhysLockedDriver::TQXPhysLockedDriver(TQXPhysDriver* ADriver) : FDriver(ADriver) {
  if (FDriver) FDriver->Lock();
}

TQXPhysLockedDriver::TQXPhysLockedDriver(TQXPhysLockedDriver&& AOther) noexcept
    : FDriver(std::exchange(AOther.FDriver, nullptr)) {}

TQXPhysLockedDriver& TQXPhysLockedDriver::operator=(TQXPhysLockedDriver&& AOther) noexcept {
  if (this != &AOther) {
    Reset();
    FDriver = std::exchange(AOther.FDriver, nullptr);
  }
  return *this;
}

void TQXPhysLockedDriver::Reset() {
  if (TQXPhysDriver* d = std::exchange(FDriver, nullptr)) {
    d->Unlock();
    d->_Release();
  }
}

// ---------------------------------------------------------------------------------------------
// Life

void TQXPhysManager::Initialize() {
  TQXObject::Initialize();
  TQXPhysManager* none = nullptr;
  GManagerObj.compare_exchange_strong(none, this);
  FOptions = IPtr<IQXStanOptions>(new TQXOptionsContainer(nullptr, TQXFetchOptions::StaticClass(),
                                                          TQXUpdateOptions::StaticClass(),
                                                          TQXTopResourceOptions::StaticClass(), nullptr));
  FDriverIDs = std::make_unique<TStringList>();
}

TQXPhysManager::~TQXPhysManager() {
  ClearDefinitions();
  FDriverDefs = nullptr;
  FConnectionDefs = nullptr;
  FOptions = nullptr;
  TQXPhysManager* self = this;
  GManagerObj.compare_exchange_strong(self, nullptr);
}

HRESULT TQXPhysManager::QueryInterface(const TGUID& iid, void** obj) {
  if (iid == IQXPhysManagerMetadata::IID) UpdateDriverIDs();
  return TQXObject::QueryInterface(iid, obj);
}

int32_t TQXPhysManager::_Release() {
  const int32_t n = FRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (n != 0) return n;
  // References taken and dropped while shutting down (error objects query the manager) must not
  // end it a second time; a manager that cannot free itself keeps this count.
  FRefCount.store(C_QX_PhysDestroyingRefCount, std::memory_order_release);
  FReleased = true;
  try {
    InternalClose(true);
  } catch (...) {
    QXHandleException();
  }
  return 0;
}

void TQXPhysManager::Shutdown() { InternalClose(true); }

void TQXPhysManager::Error(int ACode, TVarRecList AArgs) {
  QXException(this, {u"Phys"}, ACode, AArgs);
  // The manager offers no error handler that could have cleared the error.
  QXAssertionFailed("QXException returned", __FILE__, __LINE__);
}

String TQXPhysManager::DriverLinkClassName(const String& ABaseDriverID) {
  const TLinkedDriver* d = FindLinkedDriver(ABaseDriverID);
  return d ? u"TQXPhys" + String(d->LinkWord) + u"DriverLink" : String();
}

void TQXPhysManager::ErrorDriverNotReg(const String& AID, const String& ABaseID) {
  const String base = ABaseID.empty() ? AID : ABaseID;
  const TLinkedDriver* linked = FindLinkedDriver(base);
  const String hint = linked ? Format(S_QX_AccSrcNotFoundExists, {String(linked->LinkWord)})
                             : Format(S_QX_AccSrcNotFoundNotExists, {UpperCase(AID), String(u"QXDrivers.ini")});
  Error(300, {AID, hint});
}

// ---------------------------------------------------------------------------------------------
// Driver classes and driver objects

void TQXPhysManager::RegisterDriverClass(TQXPhysDriverClass AClass) {
  // Driver libraries may load while other threads use the manager, so the list is locked.
  IPtr<IQXPhysManager> keep = QXPhysManager();
  TQXPhysManager* manager = QXPhysManagerObj();
  if (!manager) return;
  TLockGuard lock(manager->FLock);
  manager->FDriverClasses.push_back(AClass);
}

void TQXPhysManager::UnRegisterDriverClass(TQXPhysDriverClass AClass) {
  TQXPhysManager* manager = QXPhysManagerObj();
  if (!manager) return;
  TLockGuard lock(manager->FLock);
  auto& classes = manager->FDriverClasses;
  auto it = std::find(classes.begin(), classes.end(), AClass);
  if (it != classes.end()) classes.erase(it);
}

bool TQXPhysManager::CheckState(TQXPhysFindObjMode AMode) {
  using S = TQXPhysManagerState;
  switch (AMode) {
    case TQXPhysFindObjMode::fomNone:
      return true;
    case TQXPhysFindObjMode::fomMBActive:
      if (FState != S::dmsActive) Error(320, {String(u"Active")});
      return true;
    case TQXPhysFindObjMode::fomMBNotInactive:
      if (FState == S::dmsInactive) Error(320, {String(u"Active or Stoping")});
      return true;
    case TQXPhysFindObjMode::fomIfActive:
      return FState == S::dmsActive;
  }
  return false;
}

TQXPhysDriver* TQXPhysManager::FindDriver(const String& AID) {
  for (TQXPhysDriver* d : FDriverList)
    if (d->FManaged && QXCompareText(d->FDriverID, AID) == 0 && d->TryAddRef()) return d;
  return nullptr;
}

TQXPhysLockedDriver TQXPhysManager::DriverByID(const String& AID, TQXPhysFindObjMode AMode, bool ARequired) {
  if (AID.empty()) Error(340);
  TQXPhysDriver* driver = nullptr;  // carries a reference for the caller
  {
    TLockGuard lock(FLock);
    if (!CheckState(AMode)) return {};
    driver = FindDriver(AID);
  }
  if (!driver && ARequired) {
    String baseID;
    driver = MakeDriver(AID, AMode, baseID);
    if (!driver && !baseID.empty()) ErrorDriverNotReg(AID, baseID);
  }
  // The driver's lock is entered after the manager's was left.
  return TQXPhysLockedDriver(driver);
}

TQXPhysDriver* TQXPhysManager::MakeDriver(const String& AID, TQXPhysFindObjMode AMode, String& ABaseID) {
  IPtr<IQXStanDefinitions> defs = GetDriverDefs();
  IPtr<IQXPhysDriver> madeRef;  // declared before the lock: a discarded driver goes outside it
  TQXPhysDriver* made = nullptr;
  {
    // Definitions have no lock of their own, so the list's write lock covers reading and writing
    // them here and the constructor that links a virtual driver's definition to its base's. It
    // also makes two threads asking for a new identifier add one definition.
    TQXDefinitionsLock writeLock(defs.Get(), true);
    IPtr<IQXStanDefinition> def = defs->FindDefinition(AID);
    if (!def) {
      def = defs->Add();
      def->SetName(AID);
    }
    if (TQXPhysDriverLink* link = FindDriverLink(AID)) link->SetupDef(def.Get());
    ABaseID = def->GetAsString(u"BaseDriverID");
    if (ABaseID.empty()) ABaseID = def->GetName();

    TQXPhysDriverClass driverClass = nullptr;
    {
      TLockGuard lock(FLock);
      for (TQXPhysDriverClass cls : FDriverClasses)
        if (QXCompareText(cls->GetBaseDriverID(), ABaseID) == 0) {
          driverClass = cls;
          break;
        }
    }
    if (!driverClass) return nullptr;
    // Constructed outside the manager's lock, which comes after the list's. A failing constructor
    // leaves the lists as they were.
    made = driverClass->Create(this, def.Get());
    QX_ASSERT(made != nullptr);
    madeRef = IPtr<IQXPhysDriver>(made);
  }

  TLockGuard lock(FLock);
  if (!CheckState(AMode)) {
    ABaseID.clear();
    return nullptr;
  }
  // Another thread may have made one meanwhile; that one is kept.
  if (TQXPhysDriver* other = FindDriver(AID)) return other;
  made->_AddRef();  // the manager's
  made->FManaged = true;
  FDriverList.push_back(made);
  madeRef.Detach();  // the caller's
  return made;
}

std::vector<IPtr<IQXPhysDriver>> TQXPhysManager::LiveDrivers(TQXSet<TQXPhysDriverState> AStates) {
  std::vector<IPtr<IQXPhysDriver>> result;
  result.reserve(FDriverList.size());
  for (TQXPhysDriver* d : FDriverList)
    if ((AStates.Empty() || AStates.Contains(d->FState.load())) && d->TryAddRef())
      result.push_back(IPtr<IQXPhysDriver>::Adopt(d));
  return result;
}

void TQXPhysManager::ForgetDriver(TQXPhysDriver* ADriver, bool AOnlyIfIdle) {
  {
    TLockGuard lock(FLock);
    if (!ADriver->FManaged) return;
    // Lookups add references only under FLock, so an idle driver stays idle while it is dropped.
    if (AOnlyIfIdle && (ADriver->HeldByOthers() || ADriver->FState != TQXPhysDriverState::drsRegistered)) return;
    ADriver->FManaged = false;
  }
  ADriver->_Release();  // the caller still holds the driver, so this frees nothing
}

TQXPhysDriverLink* TQXPhysManager::FindDriverLink(const String& AID) {
  std::lock_guard lock(FLinkLock);
  for (TQXPhysDriverLink* link : FDriverLinkList)
    if (QXCompareText(link->GetActualDriverID(), AID) == 0) return link;
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// IQXPhysManager

template <class I>
IPtr<I> TQXPhysManager::DefinitionList(IPtr<I>& AList, void (*ASetUp)(I*)) {
  {
    TLockGuard lock(FLock);
    if (AList) return AList;
  }
  // Made outside the manager's lock: the factory registry's lock comes first (its termination
  // releases the manager).
  IPtr<I> made;
  QXCreateInterface(made, true);
  if (ASetUp) ASetUp(made.Get());
  TLockGuard lock(FLock);
  if (!AList) AList = made;  // else another thread's list is kept
  return AList;
}

IPtr<IQXStanDefinitions> TQXPhysManager::GetDriverDefs() {
  return DefinitionList<IQXStanDefinitions>(FDriverDefs, [](IQXStanDefinitions* ADefs) {
    IPtr<IQXStanDefinitionStorage> storage = ADefs->GetStorage();
    storage->SetDefaultFileName(u"QXDrivers.ini");
    storage->SetGlobalFileName(QXLoadDriverDefGlobalFileName());
  });
}

IPtr<IQXStanConnectionDefs> TQXPhysManager::GetConnectionDefs() {
  return DefinitionList<IQXStanConnectionDefs>(FConnectionDefs, nullptr);
}

void TQXPhysManager::CreateDriver(const String& AID, IPtr<IQXPhysDriver>& ADrv, bool AIntfRequired) {
  ADrv = nullptr;
  TQXPhysLockedDriver driver = DriverByID(
      AID, AIntfRequired ? TQXPhysFindObjMode::fomMBActive : TQXPhysFindObjMode::fomIfActive, AIntfRequired);
  if (driver) ADrv = IPtr<IQXPhysDriver>(driver.Get());
}

void TQXPhysManager::CreateConnection(IQXStanConnectionDef* AConnectionDef, IPtr<IQXPhysConnection>& AConn,
                                      bool AIntfRequired) {
  QX_ASSERT(AConnectionDef != nullptr);
  AConn = nullptr;
  IPtr<IQXStanConnectionDefs> defs = GetConnectionDefs();
  // Lock order: the definition list's lock, then the manager's, then the driver's. The write lock:
  // the host and the connection read the definition under the driver's lock, and a definition that
  // resolves its parent while reading takes the list's write lock. Were this a read lock, that
  // upgrade would wait for other callers' read locks while they wait for the driver's lock.
  TQXDefinitionsLock writeLock(defs.Get(), true);
  TQXPhysLockedDriver driver =
      DriverByID(AConnectionDef->GetDriverID(),
                 AIntfRequired ? TQXPhysFindObjMode::fomMBActive : TQXPhysFindObjMode::fomIfActive, AIntfRequired);
  if (driver) driver->CreateConnection(AConnectionDef, AConn);
}

void TQXPhysManager::CreateConnection(const String& AConDefName, IPtr<IQXPhysConnection>& AConn,
                                      bool AIntfRequired) {
  IPtr<IQXStanConnectionDefs> defs = GetConnectionDefs();
  IPtr<IQXStanConnectionDef> def;
  if (AConDefName.find(u'=') != String::npos) {
    def = IPtr<IQXStanConnectionDef>::Query(defs->AddTemporary());
    QX_ASSERT(def != nullptr);
    def->ParseString(AConDefName, nullptr);
  } else {
    def = defs->ConnectionDefByName(AConDefName);
  }
  CreateConnection(def.Get(), AConn, AIntfRequired);
}

void TQXPhysManager::CreateMetadata(IPtr<IQXPhysManagerMetadata>& AMeta) {
  AMeta = IPtr<IQXPhysManagerMetadata>::Query(static_cast<IQXPhysManager*>(this));
}

void TQXPhysManager::CreateDefaultConnectionMetadata(IPtr<IQXPhysConnectionMetadata>& AMeta) {
  AMeta = MakeIntf<TQXPhysConnectionMetadata, IQXPhysConnectionMetadata>(nullptr, int64_t(0), int64_t(0), true);
}

void TQXPhysManager::Open() {
  GetDriverDefs();
  GetConnectionDefs();
  TLockGuard lock(FLock);
  FState = TQXPhysManagerState::dmsActive;
}

void TQXPhysManager::Close() { InternalClose(false); }

void TQXPhysManager::RefreshMetadataCache() {
  std::vector<IPtr<IQXPhysDriver>> drivers;
  {
    TLockGuard lock(FLock);
    drivers = LiveDrivers();
  }
  // A connection leaves its driver's list under the driver's lock, so each one listed is whole
  // while the lock is held. The mark is all that happens here: the cache belongs to the
  // connection's thread.
  for (const IPtr<IQXPhysDriver>& intf : drivers) {
    auto* driver = static_cast<TQXPhysDriver*>(intf.Get());
    TLockGuard lock(driver->FLock);
    for (TQXPhysConnection* conn : driver->FConnectionList) conn->MarkMetadataCacheStale();
  }
}

String TQXPhysManager::DriverIDFromSharedCliHandle(void* AHandle) {
  if (!AHandle) return String();
  const auto* handles = static_cast<const TQXPhysCliHandles*>(AHandle);
  return Utf8Decode(std::string_view(handles->FDriverID, strnlen(handles->FDriverID, sizeof(handles->FDriverID))));
}

// ---------------------------------------------------------------------------------------------
// The driver-identifier cache (IQXPhysManagerMetadata)

void TQXPhysManager::UpdateDriverIDs() {
  IPtr<IQXStanDefinitions> defs = GetDriverDefs();
  TQXDefinitionsLock readLock(defs.Get(), false);
  TLockGuard lock(FLock);
  std::lock_guard linkLock(FLinkLock);
  FDriverIDs->Clear();
  FDriverIDs->SetDuplicates(TDuplicates::dupIgnore);
  FDriverIDs->SetSorted(true);
  for (int i = 0; i < defs->GetCount(); ++i) FDriverIDs->Add(defs->GetItems(i)->GetName());
  for (TQXPhysDriverLink* link : FDriverLinkList) FDriverIDs->Add(link->GetActualDriverID());
  for (TQXPhysDriverClass cls : FDriverClasses) FDriverIDs->Add(cls->GetBaseDriverID());
  FDriverIDs->SetSorted(false);

  for (int i = FDriverIDs->GetCount() - 1; i >= 0; --i) {
    const String id = FDriverIDs->GetStrings(i);
    String base;
    if (IPtr<IQXStanDefinition> def = defs->FindDefinition(id)) {
      // As DriverByID reads it: a definition without "BaseDriverID" serves its own name.
      base = def->GetAsString(u"BaseDriverID");
      if (base.empty()) base = id;
    } else {
      base = id;
      for (TQXPhysDriverLink* link : FDriverLinkList)
        if (QXCompareText(link->GetActualDriverID(), id) == 0) {
          base = link->GetBaseDriverID();
          break;
        }
    }
    bool served = false;
    for (TQXPhysDriverClass cls : FDriverClasses) served = served || QXCompareText(cls->GetBaseDriverID(), base) == 0;
    if (served)
      FDriverIDs->SetStrings(i, id + u"=" + base);
    else
      FDriverIDs->Delete(i);
  }
}

int TQXPhysManager::GetDriverCount() {
  TLockGuard lock(FLock);
  return FDriverIDs->GetCount();
}

String TQXPhysManager::GetDriverID(int AIndex) {
  TLockGuard lock(FLock);
  return FDriverIDs->GetNames(AIndex);
}

String TQXPhysManager::GetBaseDriverID(int AIndex) {
  TLockGuard lock(FLock);
  return FDriverIDs->GetValueFromIndex(AIndex);
}

String TQXPhysManager::GetBaseDriverID(const String& AID) {
  TLockGuard lock(FLock);
  for (int i = 0; i < FDriverIDs->GetCount(); ++i)
    if (QXCompareText(FDriverIDs->GetNames(i), AID) == 0) return FDriverIDs->GetValueFromIndex(i);
  return String();
}

TQXRDBMSKind TQXPhysManager::GetRDBMSKind(const String& AID) {
  const String base = GetBaseDriverID(AID);
  for (int k = 0; k < static_cast<int>(C_QX_PhysRDBMSIds.size()); ++k)
    if (QXCompareText(C_QX_PhysRDBMSIds[k], base) == 0) return static_cast<TQXRDBMSKind>(k);
  return TQXRDBMSKind::mkUnknown;
}

void TQXPhysManager::CreateDriverMetadata(const String& AID, IPtr<IQXPhysDriverMetadata>& AMeta) {
  AMeta = nullptr;
  IPtr<IQXPhysDriver> driver;
  CreateDriver(AID, driver, true);
  driver->CreateMetadata(AMeta);
}

// ---------------------------------------------------------------------------------------------
// Close and shut-down

void TQXPhysManager::ClearDefinitions() {
  IPtr<IQXStanDefinitions> driverDefs;
  IPtr<IQXStanConnectionDefs> connectionDefs;
  {
    TLockGuard lock(FLock);
    driverDefs = FDriverDefs;
    connectionDefs = FConnectionDefs;
  }
  // Outside the manager's lock: a list's lock comes before it.
  if (driverDefs) driverDefs->Clear();
  if (connectionDefs) connectionDefs->Clear();
}

bool TQXPhysManager::CleanupDrivers() {
  using D = TQXPhysDriverState;
  std::vector<IPtr<IQXPhysDriver>> drivers;
  {
    TLockGuard lock(FLock);
    drivers = LiveDrivers({D::drsRegistered, D::drsLoaded, D::drsActive});
  }
  // Last made first; a driver that only the manager held is freed when its reference here goes.
  for (auto it = drivers.rbegin(); it != drivers.rend(); ++it) {
    static_cast<TQXPhysDriver*>(it->Get())->Shutdown();
    *it = nullptr;
  }
  TLockGuard lock(FLock);
  return FDriverList.empty();
}

void TQXPhysManager::InternalClose(bool ATerminate) {
  using S = TQXPhysManagerState;
  std::exception_ptr failure;
  try {
    std::vector<IPtr<IQXPhysDriver>> drivers;
    {
      TLockGuard lock(FLock);
      const S state = FState;
      if (state == S::dmsInactive && !ATerminate) {
        // Nothing to stop.
      } else if (!ATerminate || state == S::dmsActive || state == S::dmsTerminating) {
        if (state != S::dmsActive) Error(320, {String(u"Active")});  // a second terminate too
        FState = ATerminate ? S::dmsTerminating : S::dmsStoping;
        drivers = LiveDrivers();
      } else {
        FState = S::dmsTerminating;
      }
    }
    // Stopping force-disconnects connections, which take their own locks: outside the manager's.
    for (const IPtr<IQXPhysDriver>& driver : drivers) {
      try {
        static_cast<TQXPhysDriver*>(driver.Get())->Stop();
      } catch (...) {
        if (!failure) failure = std::current_exception();
      }
    }
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }

  // The wait runs whatever happened above.
  const uint64_t start = QXGetTickCount();
  bool empty = CleanupDrivers();
  while (!empty && !QXTimeout(start, static_cast<uint64_t>(FShutdownTimeout.load()))) {
    Sleep(1);
    empty = CleanupDrivers();
  }

  bool destroy = false;
  if (empty) {
    bool stopped = false;
    {
      TLockGuard lock(FLock);
      if (FState == S::dmsTerminating) {
        destroy = FReleased;
      } else if (FState == S::dmsStoping) {
        FState = S::dmsInactive;
        stopped = true;
      }
    }
    // The definitions reload on their next use.
    if (stopped) ClearDefinitions();
  } else {
    try {
      QXException(nullptr, {u"Phys"}, 334);
    } catch (...) {
      failure = std::current_exception();
    }
  }
  if (destroy) delete this;
  if (failure) std::rethrow_exception(failure);
}

// ---------------------------------------------------------------------------------------------
// Start-up

void QXPhysManagerInitialize() {
  if (!GManagerFactory) GManagerFactory = new TQXPhysManagerFactory(TQXPhysManager::StaticClass(), IQXPhysManager::IID);
}

void QXPhysManagerFinalize() {
  // The manager's code leaves with this library, so the manager must not outlive it.
  delete GManagerFactory;
}

}  // namespace Quonix
