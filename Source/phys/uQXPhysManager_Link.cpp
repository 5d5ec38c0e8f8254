// The driver link and driver service components.
#include <algorithm>

#include "RtlTypInfo.h"
#include "uQXPhysManager.h"
#include "uQXStanError.h"

namespace Quonix {

// ---------------------------------------------------------------------------------------------
// TQXPhysDriverLink

TQXPhysDriverLink::TQXPhysDriverLink(TComponent* AOwner) : TQXComponent(AOwner) {
  IPtr<IQXPhysManager> manager = QXPhysManager();  // made when needed
  // The list is shared by every link, so it is changed only under FLinkLock. Without a manager
  // object the link stays unregistered, and the destructor makes the same test.
  if (TQXPhysManager* obj = QXPhysManagerObj()) {
    std::lock_guard lock(obj->FLinkLock);
    obj->FDriverLinkList.push_back(this);
  }
}

TQXPhysDriverLink::~TQXPhysDriverLink() {
  while (!FServiceList.empty()) FServiceList.back()->SetDriverLink(nullptr);  // each leaves the list
  if (TQXPhysManager* obj = QXPhysManagerObj()) {
    std::lock_guard lock(obj->FLinkLock);
    auto& links = obj->FDriverLinkList;
    links.erase(std::remove(links.begin(), links.end(), this), links.end());
  }
}

const TPropTable& TQXPhysDriverLink::StaticPropTable() {
  using T = TQXPhysDriverLink;
  // The lambda runs once, on the first call; later calls return the same table, so the reference
  // stays valid.
  static const TPropTable table = [] {
    TPropTable t(nullptr);
    TPropTableBuilder<T>(t)
        .Prop(u"DriverID", &T::GetDriverID, &T::SetDriverID)
        .Prop(u"VendorHome", &T::GetVendorHome, &T::SetVendorHome)
        .Prop(u"VendorLib", &T::GetVendorLib, &T::SetVendorLib);
    return t;
  }();
  return table;
}

String TQXPhysDriverLink::GetActualDriverID() { return FDriverID.empty() ? GetBaseDriverID() : FDriverID; }

// A link type without its own identifier ends here: from SetupDef on every call, from
// GetActualDriverID only while FDriverID is empty.
String TQXPhysDriverLink::GetBaseDriverID() {
  QXAssertionFailed("every driver link names its base driver identifier", __FILE__, __LINE__);
}

bool TQXPhysDriverLink::IsConfigured() { return !FVendorHome.empty() || !FVendorLib.empty() || !FDriverID.empty(); }

// Empty fields are skipped, so values the definition already holds are not overwritten with
// blanks.
void TQXPhysDriverLink::ApplyTo(IQXStanDefinition* ADef) {
  if (!FVendorHome.empty()) ADef->SetAsString(u"VendorHome", FVendorHome);
  if (!FVendorLib.empty()) ADef->SetAsString(u"VendorLib", FVendorLib);
}

void TQXPhysDriverLink::SetupDef(IQXStanDefinition* ADef) {
  ADef->SetAsString(u"BaseDriverID", GetBaseDriverID());
  if (IsConfigured()) ApplyTo(ADef);
  // Comes last so that the mark covers the writes above.
  ADef->MarkUnchanged();
}

// The event runs before the services install, and DoDriverDestroying mirrors this by uninstalling
// them before its event. Neither touches FActive, so a service that was active installs again at
// the next load.
void TQXPhysDriverLink::DoDriverCreated() {
  if (FOnDriverCreated) FOnDriverCreated(this);
  for (TQXPhysDriverService* service : FServiceList)
    if (service->GetActualActive()) service->InternalInstall();
}

void TQXPhysDriverLink::DoDriverDestroying() {
  for (TQXPhysDriverService* service : FServiceList)
    if (service->GetActualActive()) service->InternalUninstall();
  if (FOnDriverDestroying) FOnDriverDestroying(this);
}

// Looks the driver up through the manager, where GetDriverIntf goes through CreateDriver. The
// result may be empty, so callers test it before use.
TQXPhysLockedDriver TQXPhysDriverLink::FindDriver() {
  TQXPhysManager* manager = QXPhysManagerObj();
  if (!manager) return {};
  return manager->DriverByID(GetActualDriverID(), TQXPhysFindObjMode::fomIfActive, false);
}

void TQXPhysDriverLink::Release() {
  TQXPhysLockedDriver driver = FindDriver();
  if (!driver) return;
  // A driver that still counts connections is not forgotten; error 301 is raised with its
  // identifier instead.
  if (driver->GetConnectionCount() > 0) {
    const String id = GetActualDriverID();
    QXException(this, {u"Phys", id}, 301, {id});
  } else {
    // The guard still holds the driver, so it is freed (and unloaded) only after its lock was left.
    driver->GetManager()->ForgetDriver(driver.Get(), false);
  }
}

IPtr<IQXPhysDriver> TQXPhysDriverLink::GetDriverIntf() {
  IPtr<IQXPhysDriver> driver;
  QXPhysManager()->CreateDriver(GetActualDriverID(), driver, true);
  return driver;
}

// A driver that is not found reports drsUnknown, which SetActive treats as not loaded, leaving the
// install to DoDriverCreated.
TQXPhysDriverState TQXPhysDriverLink::GetDriverState() {
  TQXPhysLockedDriver driver = FindDriver();
  return driver ? driver->GetState() : TQXPhysDriverState::drsUnknown;
}

// ---------------------------------------------------------------------------------------------
// TQXPhysDriverService

TQXPhysDriverService::~TQXPhysDriverService() {
  // A descendant's InternalUninstall is out of reach here; descendants that install something
  // deactivate in their own destructor.
  FActive = false;
  // With FActive already false, the SetActive(false) inside returns at once and InternalUninstall
  // is not called; what remains is leaving the link's list and its free notification.
  SetDriverLink(nullptr);
}

bool TQXPhysDriverService::GetActualActive() { return FDriverLink && FActive; }

// A link is required whatever the arguments. With FActive false, (true, true) activates and
// passes, (false, true) raises 371, and (false, false), as Execute calls it, goes on inactive.
// While the component is loading, SetActive only stores the value, so (true, true) raises 371 too.
void TQXPhysDriverService::CheckActive(bool AAutoActivate, bool ANeedActivation) {
  if (!FDriverLink) {
    QXException(this, {u"Phys"}, 370);
    Abort();  // OnError cleared the error: the operation ends silently
  }
  if (!FActive && AAutoActivate) SetActive(true);
  if (!FActive && ANeedActivation) {
    QXException(this, {u"Phys", FDriverLink->GetActualDriverID()}, 371);
    Abort();
  }
  IPtr<IQXPhysManager> manager = QXPhysManager();
  if (manager->GetState() == TQXPhysManagerState::dmsInactive) manager->Open();
}

void TQXPhysDriverService::SetActive(bool AValue) {
  // The link may not be set yet while properties are being read, so the value is parked until
  // Loaded applies it.
  if (GetComponentState().Contains(TComponentStateItem::csLoading)) {
    FStreamingActive = AValue;
    return;
  }
  if (FActive == AValue) return;
  FActive = AValue;
  if (!AValue) {
    // Runs whatever the driver's state, even if the driver never loaded, so an override must cope
    // with having installed nothing.
    InternalUninstall();
  } else if (FDriverLink) {
    // A driver that is not loaded yet installs its active services when it loads.
    const TQXPhysDriverState state = FDriverLink->GetDriverState();
    if (state == TQXPhysDriverState::drsLoaded || state == TQXPhysDriverState::drsActive) InternalInstall();
  }
}

void TQXPhysDriverService::Loaded() {
  // The inherited call ends the loading state; before it, SetActive would merely park the value
  // again.
  TQXComponent::Loaded();
  SetActive(FStreamingActive);
}

void TQXPhysDriverService::SetDriverLink(TQXPhysDriverLink* AValue) {
  if (AValue == FDriverLink) return;
  // While the form is read the streamed Active value must survive the link being set.
  if (!GetComponentState().Contains(TComponentStateItem::csLoading)) SetActive(false);
  if (FDriverLink) {
    auto& services = FDriverLink->FServiceList;
    // The link's destructor loops until this list is empty, so it relies on the service being
    // removed here.
    services.erase(std::remove(services.begin(), services.end(), this), services.end());
    RemoveFreeNotification(FDriverLink);
  }
  FDriverLink = AValue;
  if (FDriverLink) {
    FDriverLink->FServiceList.push_back(this);
    FreeNotification(FDriverLink);
  }
}

void TQXPhysDriverService::Notification(TComponent* AComponent, TOperation AOperation) {
  TQXComponent::Notification(AComponent, AOperation);
  if (AOperation == TOperation::opRemove && AComponent == FDriverLink) SetDriverLink(nullptr);
}

// FBeforeExecute runs ahead of the check, so its handler can still set the link. Each Employ is
// matched by one Vacate, also when InternalExecute throws; FAfterExecute runs only after success.
void TQXPhysDriverService::Execute() {
  if (FBeforeExecute) FBeforeExecute(this);
  CheckActive(false, false);
  IPtr<IQXPhysDriver> driver = FDriverLink->GetDriverIntf();
  driver->Employ();
  try {
    InternalExecute();
  } catch (...) {
    driver->Vacate();
    throw;
  }
  driver->Vacate();
  if (FAfterExecute) FAfterExecute(this);
}

TObject* TQXPhysDriverService::GetCliObj() { return FDriverLink ? FDriverLink->GetDriverIntf()->GetCliObj() : nullptr; }

// Needs a link, whose actual driver identifier goes into the definition.
IPtr<IQXStanConnectionDef> TQXPhysDriverService::NewConnectionDef(const String& ADatabase) {
  IPtr<IQXStanConnectionDef> def =
      IPtr<IQXStanConnectionDef>::Query(QXPhysManager()->GetConnectionDefs()->AddTemporary());
  QX_ASSERT(def != nullptr);
  def->SetDriverID(FDriverLink->GetActualDriverID());
  // Not SetDatabase, which reads a value holding "=" as a whole connection text.
  def->SetAsString(u"Database", ADatabase);
  return def;
}

IPtr<IQXPhysConnection> TQXPhysDriverService::OpenConnection(IQXStanConnectionDef* ADef) {
  IPtr<IQXPhysConnection> conn;
  QXPhysManager()->CreateConnection(ADef, conn, true);
  // Set before Open, so that errors raised while connecting already reach HandleException.
  conn->SetErrorHandler(this);
  conn->Open();
  return conn;
}

IPtr<IQXPhysCommand> TQXPhysDriverService::NewCommand(IQXPhysConnection* AConn) {
  IPtr<IQXPhysCommand> cmd;
  AConn->CreateCommand(cmd);
  cmd->SetErrorHandler(this);
  cmd->GetOptions()->GetResourceOptions()->SetCmdExecMode(TQXStanAsyncMode::amBlocking);
  return cmd;
}

// The exception is passed by reference to its owner, so a handler can replace or clear it;
// CheckActive follows its errors with Abort for the cleared case.
void TQXPhysDriverService::HandleException(IQXStanObject* AInitiator, std::unique_ptr<Exception>& AException) {
  if (FOnError) FOnError(this, AInitiator, AException);
}

}  // namespace Quonix
