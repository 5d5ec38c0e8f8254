// The driver manager, the base of every database driver, the driver link and driver service
// components, and the frames of the connection host and the physical connection as the driver
// keeps them.
//
// The manager (one per process, made by the singleton factory that the library's start-up
// registers) turns a driver identifier into a driver object, created on first use from the driver
// classes that driver libraries register, and a connection definition into a physical connection
// through that driver. A driver loads its vendor library on first employment, counts the
// connections and services that use it and keeps one connection host per connection definition.
//
// Locks. The manager, each driver and each connection have a re-entrant lock of their own. So that
// no interleaving of threads can deadlock:
// - no path holds the manager's lock while it waits for a driver's lock: the manager collects
//   references to its drivers under its lock and works on them after leaving it, and DriverByID
//   enters the driver's lock only after leaving the manager's;
// - no path holds a driver's or the manager's lock while it waits for a connection's lock: Stop
//   collects the driver's connections under the driver's lock and force-disconnects them after
//   leaving it (opening a connection holds the connection's lock and then takes the driver's);
// - a definition list's lock comes before the manager's (creating a connection holds the
//   connection-definition list's write lock throughout), so the manager clears the lists outside
//   its lock; driver definitions are read and written under their list's lock, which a driver
//   may take while it holds its own;
// - the manager's list of driver links has a lock of its own that is taken last;
// - no object is freed while its own lock is held: a driver handed out locked carries a reference
//   that goes only after the lock was left, and the manager drops its own reference only while
//   its caller holds another.
// Reference counts: a count at or above C_QX_PhysDestroyingRefCount marks an object on its way out;
// QXPhysTryAddRef refuses it and a count of 0, so lists read under a lock never hand out a dying
// object.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "RtlClasses.h"
#include "RtlSync.h"
#include "uQXPhysIntf.h"
#include "uQXStanError.h"
#include "uQXStanFactory.h"
#include "uQXStanIntf.h"
#include "uQXStanUtil.h"

namespace Quonix {

class TQXPhysManager;
class TQXPhysDriver;
class TQXPhysDriverLink;
class TQXPhysDriverService;
class TQXPhysConnectionHost;
class TQXPhysConnection;

// What DriverByID requires of the manager's state: nothing; dmsActive (else error 320); not
// dmsInactive (else error 320); dmsActive, else no driver and no error.
QX_ENUM(TQXPhysFindObjMode, fomNone, fomMBActive, fomMBNotInactive, fomIfActive)

// How long Close and Shutdown wait for the drivers to go before error 334.
inline constexpr int C_QX_PhysShutdownTimeout = 10000;

// A reference count at or above this value belongs to an object that is being destroyed.
inline constexpr int32_t C_QX_PhysDestroyingRefCount = 1 << 30;

// Takes a reference unless the count is 0 or marks an object being destroyed.
inline bool QXPhysTryAddRef(std::atomic<int32_t>& ACount) {
  int32_t n = ACount.load(std::memory_order_acquire);
  while (n > 0 && n < C_QX_PhysDestroyingRefCount)
    if (ACount.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel)) return true;
  return false;
}

// The end of the last reference to an object whose teardown calls virtual operations, which a
// destructor no longer reaches in a descendant: the count is marked as destroying (lookups refuse
// the object, and references taken and dropped meanwhile do not free it again), ATeardown runs
// while the object is whole (a failure goes to the application's exception handler), then the
// object is freed.
template <class T, class F>
int32_t QXPhysDestroyWhole(T* AObject, std::atomic<int32_t>& ACount, F&& ATeardown) {
  ACount.store(C_QX_PhysDestroyingRefCount, std::memory_order_release);
  try {
    ATeardown();
  } catch (...) {
    QXHandleException();
  }
  delete AObject;
  return 0;
}

// Holds a definition list's read or write lock. A definition has no lock of its own: who reads
// or writes driver definitions while other threads may do so holds their list's lock.
class TQXDefinitionsLock {
 public:
  TQXDefinitionsLock(IQXStanDefinitions* ADefs, bool AWrite) : FDefs(ADefs), FWrite(AWrite) {
    if (FWrite)
      FDefs->BeginWrite();
    else
      FDefs->BeginRead();
  }
  ~TQXDefinitionsLock() {
    if (FWrite)
      FDefs->EndWrite();
    else
      FDefs->EndRead();
  }
  TQXDefinitionsLock(const TQXDefinitionsLock&) = delete;
  TQXDefinitionsLock& operator=(const TQXDefinitionsLock&) = delete;

 private:
  IQXStanDefinitions* FDefs;
  bool FWrite;
};

// The record through which one connection lends its open session to another, possibly of another
// library, so its layout is fixed.
struct TQXPhysCliHandles {
  void* FDriverCliHandles = nullptr;  // the driver's native session handles
  uint32_t FTxSerialID = 0;           // serial number of the active transaction, 0 when none
  char FDriverID[11] = {};            // at most 10 characters of the driver identifier, NUL-terminated
};
static_assert(offsetof(TQXPhysCliHandles, FTxSerialID) == sizeof(void*));
static_assert(offsetof(TQXPhysCliHandles, FDriverID) == sizeof(void*) + sizeof(uint32_t));
static_assert(sizeof(TQXPhysCliHandles) == (sizeof(void*) == 8 ? 24 : 20), "the record's layout is fixed");
static_assert(std::is_standard_layout_v<TQXPhysCliHandles>);

// ---------------------------------------------------------------------------------------------
// Driver classes

// Metaclass of TQXPhysDriver and its descendants: the class-level base driver identifier and the
// virtual constructor. A driver class declares its own static GetBaseDriverID.
class TQXPhysDriverClassInfo : public TClassInfo {
 public:
  using TClassInfo::TClassInfo;
  virtual String GetBaseDriverID() const = 0;
  // A new driver object without references; nullptr for an abstract class.
  virtual TQXPhysDriver* Create(TQXPhysManager* AManager, IQXStanDefinition* ADriverDef) const = 0;
};
using TQXPhysDriverClass = const TQXPhysDriverClassInfo*;

template <class T>
class TQXPhysDriverClassOf : public TClassInfoOf<T, TQXPhysDriverClassInfo> {
 public:
  using TClassInfoOf<T, TQXPhysDriverClassInfo>::TClassInfoOf;
  String GetBaseDriverID() const override { return T::GetBaseDriverID(); }
  TQXPhysDriver* Create(TQXPhysManager* AManager, IQXStanDefinition* ADriverDef) const override {
    if constexpr (std::is_abstract_v<T>)
      return nullptr;
    else
      return new T(AManager, ADriverDef);
  }
};

#define QX_PHYS_DRIVER_CLASS(T, Parent) QX_CLASS_META(T, Parent, ::Quonix::TQXPhysDriverClassOf)

// A driver handed out by the manager with its lock held and a reference. Leaving the guard leaves
// the lock first and then drops the reference, so a driver is never freed under its own lock.
class TQXPhysLockedDriver {
 public:
  TQXPhysLockedDriver() = default;
  // Takes over a reference that ADriver carries for the caller and enters its lock.
  explicit TQXPhysLockedDriver(TQXPhysDriver* ADriver);
  TQXPhysLockedDriver(TQXPhysLockedDriver&& AOther) noexcept;
  TQXPhysLockedDriver& operator=(TQXPhysLockedDriver&& AOther) noexcept;
  TQXPhysLockedDriver(const TQXPhysLockedDriver&) = delete;
  TQXPhysLockedDriver& operator=(const TQXPhysLockedDriver&) = delete;
  ~TQXPhysLockedDriver() { Reset(); }

  void Reset();
  TQXPhysDriver* Get() const { return FDriver; }
  TQXPhysDriver* operator->() const { return FDriver; }
  explicit operator bool() const { return FDriver != nullptr; }

 private:
  TQXPhysDriver* FDriver = nullptr;
};

// ---------------------------------------------------------------------------------------------
// The driver manager

// The process-wide driver manager. Created by the singleton factory of IQXPhysManager; the last
// reference released shuts it down (it frees itself once its drivers are gone).
//
// Under FLock: the state, the driver classes and driver objects, the driver-identifier cache and
// the creation of the two definition lists. Under FLinkLock (taken last): the driver links.
// Constant after Initialize: the options.
class TQXPhysManager : public TQXObject,
                       public IQXPhysManager,
                       public IQXPhysManagerMetadata,
                       public IQXStanObject {
  QX_OBJECT_CLASS(TQXPhysManager, TQXObject)
  QX_INTERFACES(TQXObject, IQXPhysManager, IQXPhysManagerMetadata, IQXStanObject)
 public:
  TQXPhysManager() = default;
  ~TQXPhysManager() override;
  // Makes the lock, the lists and the options and publishes the object (QXPhysManagerObj) when no
  // other manager is published.
  void Initialize() override;

  // A query for IQXPhysManagerMetadata first rebuilds the driver-identifier cache.
  HRESULT QueryInterface(const TGUID& iid, void** obj) override;
  // The last reference shuts the manager down instead of freeing it at once; a failure of the
  // shut-down goes to the application's exception handler.
  int32_t _Release() override;

  // Driver libraries register their driver class when they load (the manager is made when
  // needed) and unregister it when they unload.
  static void RegisterDriverClass(TQXPhysDriverClass AClass);
  static void UnRegisterDriverClass(TQXPhysDriverClass AClass);
  // The class of the link component of the driver with this base identifier (any case); empty
  // when its driver has none.
  static String DriverLinkClassName(const String& ABaseDriverID);

  // The driver object for AID, created when ARequired is set and none exists, handed out with its
  // lock held; empty when none was found or made and ARequired is off, or when AMode is fomIfActive
  // and the manager is not active. Errors: 340 for an empty AID, 320 by AMode, 300 when ARequired
  // is set and no class serves the identifier.
  TQXPhysLockedDriver DriverByID(const String& AID, TQXPhysFindObjMode AMode, bool ARequired);
  // The first driver link whose actual driver identifier is AID (any case), or nullptr.
  TQXPhysDriverLink* FindDriverLink(const String& AID);
  // Close that ends with the manager: drivers are shut down, and once they are gone the manager
  // frees itself when nothing holds it any more.
  void Shutdown();

  // How long Close and Shutdown wait for the drivers (C_QX_PhysShutdownTimeout by default).
  int GetShutdownTimeout() const { return FShutdownTimeout; }
  void SetShutdownTimeout(int AMilliseconds) { FShutdownTimeout = AMilliseconds; }

  // IQXPhysManager
  IPtr<IQXStanDefinitions> GetDriverDefs() override;
  IPtr<IQXStanConnectionDefs> GetConnectionDefs() override;
  IPtr<IQXStanOptions> GetOptions() override { return FOptions; }
  TQXPhysManagerState GetState() override { return FState; }
  void CreateDriver(const String& AID, IPtr<IQXPhysDriver>& ADrv, bool AIntfRequired) override;
  void CreateConnection(IQXStanConnectionDef* AConnectionDef, IPtr<IQXPhysConnection>& AConn,
                        bool AIntfRequired) override;
  // A text holding "=" is a connection string ("DriverID=...;Database=...") that becomes a
  // temporary definition; any other text names a connection definition (error 254 when absent).
  void CreateConnection(const String& AConDefName, IPtr<IQXPhysConnection>& AConn, bool AIntfRequired) override;
  void CreateMetadata(IPtr<IQXPhysManagerMetadata>& AMeta) override;
  void CreateDefaultConnectionMetadata(IPtr<IQXPhysConnectionMetadata>& AMeta) override;
  void Open() override;
  void Close() override;
  // Marks the metadata cache of every connection stale; each connection refreshes it in its own
  // thread.
  void RefreshMetadataCache() override;
  String DriverIDFromSharedCliHandle(void* AHandle) override;

  // IQXPhysManagerMetadata: over the driver-identifier cache of the last rebuild.
  int GetDriverCount() override;
  String GetDriverID(int AIndex) override;
  String GetBaseDriverID(int AIndex) override;
  void CreateDriverMetadata(const String& AID, IPtr<IQXPhysDriverMetadata>& AMeta) override;
  String GetBaseDriverID(const String& AID) override;
  TQXRDBMSKind GetRDBMSKind(const String& AID) override;

  // IQXStanObject
  String GetName() override { return ClassName(); }
  IPtr<IQXStanObject> GetParent() override { return nullptr; }
  void BeforeReuse() override {}
  void AfterReuse() override {}
  void SetOwner(TObject* AOwner, const String& ARole) override {}

 private:
  friend class TQXPhysDriver;
  friend class TQXPhysDriverLink;

  TCriticalSection FLock;
  IPtr<IQXStanDefinitions> FDriverDefs;
  std::unique_ptr<TStringList> FDriverIDs;  // "identifier=base identifier"
  std::vector<TQXPhysDriverClass> FDriverClasses;
  // Each entry carries the manager's reference while the driver's FManaged is set; a driver whose
  // reference the manager has dropped stays listed until it is destroyed.
  std::vector<TQXPhysDriver*> FDriverList;
  std::mutex FLinkLock;
  std::vector<TQXPhysDriverLink*> FDriverLinkList;
  std::atomic<TQXPhysManagerState> FState{TQXPhysManagerState::dmsInactive};
  IPtr<IQXStanConnectionDefs> FConnectionDefs;
  IPtr<IQXStanOptions> FOptions;
  std::atomic<int> FShutdownTimeout{C_QX_PhysShutdownTimeout};
  // Set when the last reference went: a shut-down may then free the manager.
  bool FReleased = false;

  // AList, made through the factory registry (and set up by ASetUp) on first use.
  template <class I>
  IPtr<I> DefinitionList(IPtr<I>& AList, void (*ASetUp)(I*));
  [[noreturn]] void Error(int ACode, TVarRecList AArgs = {});
  [[noreturn]] void ErrorDriverNotReg(const String& AID, const String& ABaseID);
  // Under FLock: false (or error 320) when AMode rules the manager's state out.
  bool CheckState(TQXPhysFindObjMode AMode);
  // Under FLock: the live driver of AID that the manager still holds, with a new reference.
  TQXPhysDriver* FindDriver(const String& AID);
  // DriverByID's creation step: the driver definition (added when missing), its base identifier
  // (ABaseID) and a driver of the first class serving it, listed under FLock. nullptr with ABaseID
  // set: no class serves it; with ABaseID empty: AMode ruled the manager's state out.
  TQXPhysDriver* MakeDriver(const String& AID, TQXPhysFindObjMode AMode, String& ABaseID);
  // Under FLock: references to the listed drivers that are not being destroyed and, when AStates
  // is not empty, in one of those states.
  std::vector<IPtr<IQXPhysDriver>> LiveDrivers(TQXSet<TQXPhysDriverState> AStates = {});
  // Drops the manager's reference to ADriver when the manager holds it and, with AOnlyIfIdle,
  // when the caller's reference is the only other one and the driver is unloaded.
  void ForgetDriver(TQXPhysDriver* ADriver, bool AOnlyIfIdle);
  void UpdateDriverIDs();
  void InternalClose(bool ATerminate);
  // Shuts down the drivers that are registered, loaded or active; answers whether the driver list
  // is empty.
  bool CleanupDrivers();
  // Forgets the loaded definitions of both lists; they reload on their next use.
  void ClearDefinitions();
};

// The published manager object, or nullptr before the first manager or after it is gone.
TQXPhysManager* QXPhysManagerObj();

// ---------------------------------------------------------------------------------------------
// The driver base

// The base class of every database driver: one object per driver identifier, made by the manager
// from the class a driver library registered. Descendants override the abstract slots.
//
// The manager holds one reference from construction until it forgets the driver; every connection
// holds one. Under FLock: the state changes, the host and connection lists. FUsageCount and FState
// are atomic so that they can be read without the lock. Constant after construction: FDriverID,
// FParams, FManager.
class TQXPhysDriver : public TInterfacedObject,
                      public IQXPhysDriver,
                      public IQXPhysDriverMetadata,
                      public IQXStanObject {
  QX_PHYS_DRIVER_CLASS(TQXPhysDriver, TInterfacedObject)
  QX_INTERFACES(TInterfacedObject, IQXPhysDriver, IQXPhysDriverMetadata, IQXStanObject)
 public:
  // Made by DriverByID outside the manager's lock, which lists the object only once construction
  // has succeeded. When the definition names a "BaseDriverID" other than its own name and has no
  // parent, the driver definition of that name becomes its parent, so a virtual driver inherits
  // its base's keys.
  TQXPhysDriver(TQXPhysManager* AManager, IQXStanDefinition* ADriverDef);
  ~TQXPhysDriver() override;
  // The last reference unloads the driver while it is whole, then frees it.
  int32_t _Release() override;
  bool TryAddRef() { return QXPhysTryAddRef(FRefCount); }

  // The base driver identifier that DriverByID matches; every driver class declares its own.
  static String GetBaseDriverID();
  // The class-level identifier of this object's class.
  String GetBaseDrvID() const;

  // Virtual operations introduced here, in slot order (with the abstract slots below).
  // The client-library wrapper object; the base has none.
  TObject* GetCliObj() override { return nullptr; }
  // Base rows: DriverID, Pooled, Database, User_Name, Password, MonitorBy, and, when AKeys says
  // "Pooled=True" (any case), POOL_CleanupTimeout, POOL_ExpireTimeout, POOL_MaximumItems. A
  // driver numbers its own rows after the base's.
  int GetConnParamCount(TStrings* AKeys) override;
  void GetConnParams(TStrings* AKeys, int AIndex, String& AName, String& AType, String& ADefVal, String& ACaption,
                     int& ALoginIndex) override;

  // IQXPhysDriver and IQXPhysDriverMetadata
  String GetDriverID() override { return FDriverID; }
  int GetConnectionCount() override;
  // Nil when the connection at AIndex is on its way out.
  IPtr<IQXPhysConnection> GetConnections(int AIndex) override;
  TQXPhysDriverState GetState() override { return FState; }
  TQXLog* GetMessages() override { return FMessages.get(); }
  // Loads the vendor library in state drsRegistered; a failure is logged and passed on, and the
  // driver stays registered.
  void Load() override;
  // In state drsLoaded: tells the link, unloads (failures are swallowed), back to drsRegistered.
  void Unload() override;
  // Loads on the first employment; the first user makes a loaded driver active.
  void Employ() override;
  // The last user makes an active or stopping driver loaded again.
  void Vacate() override;
  // Runs AAction with the client library loaded: employed meanwhile, and unloaded after it when
  // the action alone loaded it, also when it fails.
  void WithClientLoaded(const std::function<void()>& AAction);
  // A connection for the definition from the host of that very definition object.
  void CreateConnection(IQXStanConnectionDef* AConnectionDef, IPtr<IQXPhysConnection>& AConn) override;
  void CreateMetadata(IPtr<IQXPhysDriverMetadata>& ADrvMeta) override;
  void CreateConnectionWizard(IPtr<IQXPhysDriverConnectionWizard>& AWizard) override;

  // IQXStanObject
  String GetName() override { return FDriverID; }
  IPtr<IQXStanObject> GetParent() override;
  void BeforeReuse() override {}
  void AfterReuse() override {}
  void SetOwner(TObject* AOwner, const String& ARole) override {}

  // The definition's "VendorHome" and "VendorLib", each under the platform key first
  // ("VendorLibLinux64").
  void GetVendorParams(String& AHome, String& ALib);
  // An active driver that others hold becomes stopping and its connections are force-disconnected
  // (after the lock is left); one nobody else holds becomes loaded. The caller holds a reference
  // of its own. The first failure of a disconnect is passed on after all were tried.
  void Stop();
  // Stop and Unload; a registered driver that only the manager (and the caller) holds is then
  // forgotten by the manager, which frees it when the caller lets go. The caller holds a reference
  // of its own.
  void Shutdown();

  void Lock() { FLock.Enter(); }
  void Unlock() { FLock.Leave(); }
  TQXPhysManager* GetManager() const { return FManager; }
  IQXStanDefinition* GetParams() const { return FParams.Get(); }
  // Whether the manager still holds its reference.
  bool GetManaged() const { return FManaged; }
  // The connection hosts the driver keeps (one per connection definition it served).
  int GetConnHostCount();

 protected:
  // Load and bind the vendor library.
  virtual void InternalLoad() = 0;
  // Release the vendor library.
  virtual void InternalUnload() = 0;
  // The driver's connection object for the host.
  virtual TQXPhysConnection* InternalCreateConnection(TQXPhysConnectionHost* AConnHost) = 0;

  [[noreturn]] void Error(int ACode, TVarRecList AArgs = {});

 private:
  friend class TQXPhysManager;
  friend class TQXPhysConnectionHost;
  friend class TQXPhysConnection;

  TCriticalSection FLock;
  String FDriverID;
  IPtr<IQXStanDefinition> FParams;
  std::atomic<TQXPhysDriverState> FState{TQXPhysDriverState::drsUnknown};
  TQXPhysManager* FManager;
  std::vector<TQXPhysConnectionHost*> FConnHostList;  // owned
  std::vector<TQXPhysConnection*> FConnectionList;    // each leaves the list when it is destroyed
  std::unique_ptr<TQXLog> FMessages;
  std::atomic<int> FUsageCount{0};
  // Set by the manager under its lock when it lists the driver, cleared when it drops its
  // reference.
  std::atomic<bool> FManaged{false};

  // Whether references other than the manager's and the caller's exist.
  bool HeldByOthers() const;
};

// ---------------------------------------------------------------------------------------------
// Driver link and driver service components

// Fired by driver-level services that report progress.
using TQXPhysServiceProgressEvent = std::function<void(TQXPhysDriverService* ASender, const String& AMessage)>;

// One per driver library, placed by the application: makes the driver present, sets where its
// vendor library is and may give it a driver identifier of its own. Services attach to it.
class TQXPhysDriverLink : public TQXComponent {
  QX_COMPONENT_CLASS(TQXPhysDriverLink, TQXComponent)
  QX_PUBLISHED()
 public:
  // Makes sure the manager exists and joins its link list.
  explicit TQXPhysDriverLink(TComponent* AOwner = nullptr);
  // Detaches the services (last first) and leaves the manager's link list.
  ~TQXPhysDriverLink() override;

  // Virtual operations introduced here, in slot order.
  // DriverID when set, else BaseDriverID.
  virtual String GetActualDriverID();
  // The base driver identifier of the link's driver library.
  virtual String GetBaseDriverID();
  // VendorHome, VendorLib or DriverID is set.
  virtual bool IsConfigured();
  // Writes "VendorHome" and "VendorLib" into ADef, each only when set.
  virtual void ApplyTo(IQXStanDefinition* ADef);
  // Fires OnDriverCreated, then installs the active services.
  virtual void DoDriverCreated();
  // Uninstalls the active services, then fires OnDriverDestroying.
  virtual void DoDriverDestroying();

  // Writes "BaseDriverID" and, when configured, the vendor keys into a driver definition without
  // marking it modified, so the keys are not saved to the driver-definition file.
  void SetupDef(IQXStanDefinition* ADef);
  // Lets the manager forget the link's driver, so the next use makes a fresh driver object that
  // reads the definition and the link again. Error 301 while the driver has connections.
  void Release();
  // The link's driver, created when needed (the manager must be active).
  IPtr<IQXPhysDriver> GetDriverIntf();
  // drsUnknown without a manager or driver object.
  TQXPhysDriverState GetDriverState();

  const String& GetDriverID() const { return FDriverID; }
  void SetDriverID(const String& AValue) { FDriverID = AValue; }
  const String& GetVendorHome() const { return FVendorHome; }
  void SetVendorHome(const String& AValue) { FVendorHome = AValue; }
  const String& GetVendorLib() const { return FVendorLib; }
  void SetVendorLib(const String& AValue) { FVendorLib = AValue; }
  const TNotifyEvent& GetOnDriverCreated() const { return FOnDriverCreated; }
  void SetOnDriverCreated(TNotifyEvent AValue) { FOnDriverCreated = std::move(AValue); }
  const TNotifyEvent& GetOnDriverDestroying() const { return FOnDriverDestroying; }
  void SetOnDriverDestroying(TNotifyEvent AValue) { FOnDriverDestroying = std::move(AValue); }
  int GetServicesCount() const { return static_cast<int>(FServiceList.size()); }
  TQXPhysDriverService* GetServices(int AIndex) const { return FServiceList.at(static_cast<size_t>(AIndex)); }

 private:
  friend class TQXPhysDriverService;

  String FDriverID;
  String FVendorHome;
  String FVendorLib;
  TNotifyEvent FOnDriverDestroying;
  TNotifyEvent FOnDriverCreated;
  std::vector<TQXPhysDriverService*> FServiceList;

  // The link's driver object when one exists (nothing is created), with its lock held.
  TQXPhysLockedDriver FindDriver();
};

// The base of driver-level services (backup, restore, validation, installers, ...): they run
// against a driver without a connection.
class TQXPhysDriverService : public TQXComponent, public IQXStanErrorHandler {
  QX_COMPONENT_CLASS(TQXPhysDriverService, TQXComponent)
  QX_INTERFACES(TQXComponent, IQXStanErrorHandler)
 public:
  explicit TQXPhysDriverService(TComponent* AOwner = nullptr) : TQXComponent(AOwner) {}
  // Deactivates and detaches from the link.
  ~TQXPhysDriverService() override;

  // Virtual operations introduced here, in slot order.
  // A link is set and the service is active.
  virtual bool GetActualActive();
  // Error 370 without a link; activates an inactive service when AAutoActivate is set; error 371
  // when it is still inactive and ANeedActivation is set; opens an inactive driver manager.
  virtual void CheckActive(bool AAutoActivate, bool ANeedActivation);
  virtual void InternalUninstall() {}
  virtual void InternalInstall() {}
  virtual void InternalExecute() {}

  // Fires BeforeExecute, employs the link's driver around InternalExecute (vacated also on
  // failure), fires AfterExecute.
  void Execute();
  // While the component is read from its form file only the streamed value is kept; Loaded
  // applies it. Activation installs the service when its driver is loaded; deactivation
  // uninstalls it.
  void SetActive(bool AValue);
  bool GetActive() const { return FActive; }
  void SetDriverLink(TQXPhysDriverLink* AValue);
  TQXPhysDriverLink* GetDriverLink() const { return FDriverLink; }
  // The link's driver's client object.
  TObject* GetCliObj();

  const TQXErrorEvent& GetOnError() const { return FOnError; }
  void SetOnError(TQXErrorEvent AValue) { FOnError = std::move(AValue); }
  const TNotifyEvent& GetBeforeExecute() const { return FBeforeExecute; }
  void SetBeforeExecute(TNotifyEvent AValue) { FBeforeExecute = std::move(AValue); }
  const TNotifyEvent& GetAfterExecute() const { return FAfterExecute; }
  void SetAfterExecute(TNotifyEvent AValue) { FAfterExecute = std::move(AValue); }

  // IQXStanErrorHandler: OnError may change or clear the exception.
  void HandleException(IQXStanObject* AInitiator, std::unique_ptr<Exception>& AException) override;

  void Loaded() override;

 protected:
  void Notification(TComponent* AComponent, TOperation AOperation) override;
  // For services that run on a connection of their own:
  // A temporary connection definition of the link's driver on ADatabase. Whatever else the
  // service adds goes in as keys of their own too (SetAsString), so nothing a value holds (a
  // ";", a "=") adds parameters.
  IPtr<IQXStanConnectionDef> NewConnectionDef(const String& ADatabase);
  // A connection of ADef made through the driver manager, the service its error handler, opened.
  IPtr<IQXPhysConnection> OpenConnection(IQXStanConnectionDef* ADef);
  // A blocking command on AConn, the service its error handler.
  IPtr<IQXPhysCommand> NewCommand(IQXPhysConnection* AConn);

 private:
  TQXPhysDriverLink* FDriverLink = nullptr;
  bool FActive = false;
  TQXErrorEvent FOnError;
  bool FStreamingActive = false;
  TNotifyEvent FBeforeExecute;
  TNotifyEvent FAfterExecute;
};

// ---------------------------------------------------------------------------------------------
// Start-up of the unit: registers the manager's singleton factory; shut-down frees it, which
// shuts the manager down while the library's code is still there.

void QXPhysManagerInitialize();
void QXPhysManagerFinalize();

}  // namespace Quonix

// The connection host, the physical connection and the transaction frame.
#include "uQXPhysManager_Connection.h"
