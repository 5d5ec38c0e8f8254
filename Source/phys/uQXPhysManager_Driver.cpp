// The driver base: states, loading and employment, the load log, the connection-parameter table,
// the connection hosts, stopping and shut-down.
#include <algorithm>
#include <exception>

#include "uQXPhysManager.h"
#include "uQXStanError.h"

namespace Quonix {

namespace {

// One row of the connection-parameter table; an empty type is filled in by the driver.
struct TConnParamRow {
  const char16_t* Name;
  const char16_t* Type;
  const char16_t* DefVal;
  const char16_t* Caption;
  int LoginIndex;
};

constexpr TConnParamRow CConnParams[] = {
    {u"DriverID", u"", u"", u"DriverID", -1},
    {u"Pooled", u"@L", u"False", u"Pooled", -1},
    {u"Database", u"@S", u"", u"Database", -1},
    {u"User_Name", u"@S", u"", u"User name", 0},
    {u"Password", u"@S", u"", u"Password", 1},
    {u"MonitorBy", u"FlatFile;Remote;Custom", u"", u"MonitorBy", -1},
    {u"POOL_CleanupTimeout", u"@I", u"30000", u"POOL_CleanupTimeout", -1},
    {u"POOL_ExpireTimeout", u"@I", u"90000", u"POOL_ExpireTimeout", -1},
    {u"POOL_MaximumItems", u"@I", u"50", u"POOL_MaximumItems", -1},
};
constexpr int CConnParamsUnpooled = 6;

bool PooledKeys(TStrings* AKeys) { return AKeys && SameText(AKeys->GetValues(u"Pooled"), u"True"); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Life

TQXPhysDriver::TQXPhysDriver(TQXPhysManager* AManager, IQXStanDefinition* ADriverDef)
    : FDriverID(ADriverDef->GetName()), FManager(AManager), FMessages(std::make_unique<TQXLog>()) {
  const String baseID = ADriverDef->GetAsString(u"BaseDriverID");
  if (!baseID.empty() && baseID != FDriverID && !ADriverDef->GetParentDefinition()) {
    IPtr<IQXStanDefinition> baseDef = AManager->GetDriverDefs()->FindDefinition(baseID);
    if (baseDef && baseDef.Get() != ADriverDef) ADriverDef->SetParentDefinition(baseDef.Get());
  }
  FParams = ADriverDef;
  FState = TQXPhysDriverState::drsRegistered;
}

TQXPhysDriver::~TQXPhysDriver() {
  while (!FConnHostList.empty()) delete FConnHostList.back();  // each host leaves the list
  {
    TLockGuard lock(FManager->FLock);
    std::erase(FManager->FDriverList, this);
  }
  FState = TQXPhysDriverState::drsUnknown;
  FParams = nullptr;
}

int32_t TQXPhysDriver::_Release() {
  const int32_t n = FRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (n != 0) return n;
  // Unloading calls the descendant's InternalUnload.
  return QXPhysDestroyWhole(this, FRefCount, [this] { Unload(); });
}

String TQXPhysDriver::GetBaseDriverID() {
  QXAssertionFailed("every driver class declares its base driver identifier", __FILE__, __LINE__);
}

String TQXPhysDriver::GetBaseDrvID() const {
  return static_cast<TQXPhysDriverClass>(ClassType())->GetBaseDriverID();
}

void TQXPhysDriver::Error(int ACode, TVarRecList AArgs) {
  QXException(this, {u"Phys", FDriverID}, ACode, AArgs);
  // The driver offers no error handler that could have cleared the error.
  QXAssertionFailed("QXException returned", __FILE__, __LINE__);
}

IPtr<IQXStanObject> TQXPhysDriver::GetParent() {
  IPtr<IQXPhysManager> manager;
  QXCreateInterface(manager, false);
  return IPtr<IQXStanObject>::Query(manager);
}

bool TQXPhysDriver::HeldByOthers() const { return RefCount() > (FManaged ? 2 : 1); }

// ---------------------------------------------------------------------------------------------
// Loading and employment

void TQXPhysDriver::Load() {
  TLockGuard lock(FLock);
  if (FState != TQXPhysDriverState::drsRegistered) return;
  TQXPhysDriverLink* link = FManager->FindDriverLink(FDriverID);
  FMessages->Clear();
  FMessages->Start(u"Loading driver " + FDriverID);
  FState = TQXPhysDriverState::drsLoading;
  try {
    if (link) {
      IPtr<IQXStanDefinitions> defs = FManager->GetDriverDefs();
      TQXDefinitionsLock writeLock(defs.Get(), true);
      link->SetupDef(FParams.Get());
    }
    InternalLoad();
  } catch (...) {
    std::unique_ptr<Exception> e = QXAcquireExceptionObject();
    FState = TQXPhysDriverState::drsRegistered;
    FMessages->Msg(u"Error: " + (e ? e->GetMessage() : String(u"unknown failure")));
    FMessages->Stop();
    throw;
  }
  FState = TQXPhysDriverState::drsLoaded;
  FMessages->Stop();
  if (link) link->DoDriverCreated();
}

void TQXPhysDriver::Unload() {
  TLockGuard lock(FLock);
  if (FState != TQXPhysDriverState::drsLoaded) return;
  // A failing OnDriverDestroying handler must not leave the vendor library loaded.
  std::exception_ptr failure;
  if (TQXPhysDriverLink* link = FManager->FindDriverLink(FDriverID)) {
    try {
      link->DoDriverDestroying();
    } catch (...) {
      failure = std::current_exception();
    }
  }
  try {
    InternalUnload();
  } catch (...) {
    // The library is going either way.
  }
  FState = TQXPhysDriverState::drsRegistered;
  if (failure) std::rethrow_exception(failure);
}

void TQXPhysDriver::Employ() {
  TLockGuard lock(FLock);
  Load();
  if (++FUsageCount == 1 && FState == TQXPhysDriverState::drsLoaded) FState = TQXPhysDriverState::drsActive;
}

void TQXPhysDriver::Vacate() {
  TLockGuard lock(FLock);
  if (--FUsageCount == 0 &&
      (FState == TQXPhysDriverState::drsActive || FState == TQXPhysDriverState::drsStoping))
    FState = TQXPhysDriverState::drsLoaded;
}

void TQXPhysDriver::WithClientLoaded(const std::function<void()>& AAction) {
  const bool loaded = GetState() != TQXPhysDriverState::drsRegistered;
  Employ();
  try {
    AAction();
  } catch (...) {
    Vacate();
    if (!loaded) Unload();
    throw;
  }
  Vacate();
  if (!loaded) Unload();
}

// ---------------------------------------------------------------------------------------------
// Stop and shut-down

void TQXPhysDriver::Stop() {
  std::vector<IPtr<IQXPhysConnection>> connections;
  // Idle pooled connections hold the driver: their pools close in any state.
  std::vector<IPtr<IQXStanObjectFactory>> pools;
  {
    TLockGuard lock(FLock);
    for (TQXPhysConnectionHost* host : FConnHostList)
      if (IPtr<IQXStanObjectFactory> pool = host->TakePoolToClose()) pools.push_back(std::move(pool));
    if (FState == TQXPhysDriverState::drsActive) {
      if (!HeldByOthers()) {
        FState = TQXPhysDriverState::drsLoaded;
      } else {
        FState = TQXPhysDriverState::drsStoping;
        for (auto it = FConnectionList.rbegin(); it != FConnectionList.rend(); ++it)
          if ((*it)->TryAddRef()) connections.push_back(IPtr<IQXPhysConnection>::Adopt(*it));
      }
    }
  }
  // A connection takes its own lock to disconnect, and an opening connection holds it while it
  // waits for this driver's; a pool frees its connections, which take the driver's lock: so the
  // driver's lock is left first.
  std::exception_ptr failure;
  auto run = [&](auto AStep) {
    try {
      AStep();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  };
  for (IPtr<IQXPhysConnection>& conn : connections) {
    run([&] { conn->ForceDisconnect(); });
    conn = nullptr;
  }
  for (IPtr<IQXStanObjectFactory>& pool : pools) run([&] { pool->Close(); });
  if (failure) std::rethrow_exception(failure);
}

void TQXPhysDriver::Shutdown() {
  Stop();
  Unload();
  FManager->ForgetDriver(this, true);
}

// ---------------------------------------------------------------------------------------------
// Connections

int TQXPhysDriver::GetConnectionCount() {
  TLockGuard lock(FLock);
  return static_cast<int>(FConnectionList.size());
}

IPtr<IQXPhysConnection> TQXPhysDriver::GetConnections(int AIndex) {
  TLockGuard lock(FLock);
  QX_ASSERT(AIndex >= 0 && AIndex < static_cast<int>(FConnectionList.size()));
  TQXPhysConnection* conn = FConnectionList[static_cast<size_t>(AIndex)];
  return conn->TryAddRef() ? IPtr<IQXPhysConnection>::Adopt(conn) : nullptr;
}

int TQXPhysDriver::GetConnHostCount() {
  TLockGuard lock(FLock);
  return static_cast<int>(FConnHostList.size());
}

void TQXPhysDriver::CreateConnection(IQXStanConnectionDef* AConnectionDef, IPtr<IQXPhysConnection>& AConn) {
  QX_ASSERT(AConnectionDef != nullptr);
  TLockGuard lock(FLock);
  auto it = std::find_if(FConnHostList.begin(), FConnHostList.end(),
                         [&](TQXPhysConnectionHost* h) { return h->GetConnectionDef() == AConnectionDef; });
  TQXPhysConnectionHost* host = it != FConnHostList.end() ? *it : nullptr;
  if (!host) {
    // Listed only once it is complete: a host that cannot make its monitor client or pool leaves
    // nothing behind, and the next request tries again.
    auto made = std::make_unique<TQXPhysConnectionHost>(this, AConnectionDef);
    made->Initialize();
    host = made.release();
    FConnHostList.push_back(host);
  }
  host->CreateConnection(AConn);
}

void TQXPhysDriver::CreateMetadata(IPtr<IQXPhysDriverMetadata>& ADrvMeta) {
  ADrvMeta = IPtr<IQXPhysDriverMetadata>(static_cast<IQXPhysDriverMetadata*>(this));
}

void TQXPhysDriver::CreateConnectionWizard(IPtr<IQXPhysDriverConnectionWizard>& AWizard) {
  AWizard = IPtr<IQXPhysDriverConnectionWizard>::Query(static_cast<IQXPhysDriver*>(this));
}

// ---------------------------------------------------------------------------------------------
// Parameters

int TQXPhysDriver::GetConnParamCount(TStrings* AKeys) {
  return PooledKeys(AKeys) ? static_cast<int>(std::size(CConnParams)) : CConnParamsUnpooled;
}

void TQXPhysDriver::GetConnParams(TStrings* AKeys, int AIndex, String& AName, String& AType, String& ADefVal,
                                  String& ACaption, int& ALoginIndex) {
  // The base's own rows only: a driver's count may read its rows from the very rows asked here.
  if (AIndex < 0 || AIndex >= TQXPhysDriver::GetConnParamCount(AKeys)) return;
  const TConnParamRow& row = CConnParams[AIndex];
  AName = row.Name;
  AType = row.Type;
  ADefVal = row.DefVal;
  ACaption = row.Caption;
  ALoginIndex = row.LoginIndex;
  if (AIndex == 0) {
    // The identifiers of the live drivers, and this driver's as the default.
    TLockGuard lock(FManager->FLock);
    AType.clear();
    for (TQXPhysDriver* d : FManager->FDriverList) AType += (AType.empty() ? u"" : u";") + d->FDriverID;
    ADefVal = FDriverID;
  }
}

void TQXPhysDriver::GetVendorParams(String& AHome, String& ALib) {
  // The base driver's definition, which this one may read through, can change in another thread.
  IPtr<IQXStanDefinitions> defs = FManager->GetDriverDefs();
  TQXDefinitionsLock readLock(defs.Get(), false);
  AHome = FParams->GetAsPlatformString(u"VendorHome");
  ALib = FParams->GetAsPlatformString(u"VendorLib");
}

}  // namespace Quonix
