#include "fConnDefDesc.h"

#include "RtlString.h"
#include "uQXCompClient.h"
#include "uQXStanError.h"

namespace Quonix {

namespace {

TComponent* GLoginDialog = nullptr;

// The drivers whose definitions a connection wizard can fill.
const char16_t* const CWizardDrivers[] = {u"ODBC", u"MSSQL", u"MSAcc", u"DB2", u"ASA", u"ADS"};

// Whether the driver or one of the driver definitions it is based on has a wizard. The walk is
// bounded, so a definition that names itself among its parents ends it too.
bool HasWizard(const String& ADriverID) {
  IPtr<IQXPhysManager> manager = QXPhysManager();
  if (!manager || manager->GetState() != TQXPhysManagerState::dmsActive) return false;
  IPtr<IQXStanDefinitions> defs = manager->GetDriverDefs();
  String name = ADriverID;
  for (int depth = 0; depth < 32 && !name.empty(); ++depth) {
    for (const char16_t* wizard : CWizardDrivers)
      if (SameText(name, wizard)) return true;
    IPtr<IQXStanDefinition> def = defs ? defs->FindDefinition(name) : nullptr;
    if (!def) return false;
    IPtr<IQXStanDefinition> parent = def->GetParentDefinition();
    const String next = parent ? parent->GetName() : def->GetAsString(u"BaseDriverID");
    if (SameText(next, name)) return false;
    name = next;
  }
  return false;
}

}  // namespace

TQXConnectionDefNode::TQXConnectionDefNode(TQXExplorerNode* AParentNode,
                                           const IPtr<IQXStanConnectionDef>& AConnectionDef)
    : TQXDbObjNode(AParentNode), FConnectionDef(AConnectionDef) {
  using S = TQXExplorerNodeStatus;
  SetStoredStatus({S::nsExpandable, S::nsSettingsInvalidate, S::nsEditable, S::nsNameEditable, S::nsDataEditable,
                   S::nsParentInsertable, S::nsTest, S::nsDeletable, S::nsPassive});
  SetObjectName(FConnectionDef->GetName());
  SetImageIndex(1);
}

TQXConnectionDefNode::~TQXConnectionDefNode() { DoClose(); }

void TQXConnectionDefNode::SetLoginDialog(TComponent* AValue) { GLoginDialog = AValue; }

TQXExplorerNodeStatuses TQXConnectionDefNode::GetStatus() {
  using S = TQXExplorerNodeStatus;
  TQXExplorerNodeStatuses status = TQXDbObjNode::GetStatus() - S::nsPassive;
  if (HasWizard(FConnectionDef->GetDriverID())) status += S::nsWizard;
  status += FConnection && FConnection->GetConnected() ? S::nsActive : S::nsInactive;
  return status;
}

void TQXConnectionDefNode::DoOpen() {
  if (FConnection) return;
  TQXCustomManager* manager = QXManager();
  FConnection = manager->AcquireConnection(FConnectionDef->GetName(), u"Explorer");
  try {
    FConnection->SetLoginDialog(GLoginDialog);
    FConnection->Open();
    TQXFetchOptions* fetch = FConnection->GetFetchOptions();
    if (fetch->GetMode() == TQXFetchMode::fmManual) fetch->SetMode(TQXFetchMode::fmOnDemand);
    fetch->SetUnidirectional(false);
    TQXTopResourceOptions* resource = FConnection->GetTopResourceOptions();
    resource->SetParamCreate(true);
    resource->SetParamExpand(true);
    resource->SetMacroCreate(true);
    resource->SetMacroExpand(true);
    resource->SetEscapeExpand(true);
    resource->SetPersistent(false);
    if (resource->GetCmdExecMode() == TQXStanAsyncMode::amNonBlocking ||
        resource->GetCmdExecMode() == TQXStanAsyncMode::amAsync)
      resource->SetCmdExecMode(TQXStanAsyncMode::amBlocking);
  } catch (const EQXException& E) {
    TQXCustomConnection* conn = FConnection;
    FConnection = nullptr;
    manager->ReleaseConnection(conn);
    if (E.GetQXCode() == 506) Abort();
    throw;
  }
  // Reported from inside the library's recovery, while a command of this connection may still be
  // running: the node closes once that call has returned.
  FConnection->OnLosted = [this](TObject*) {
    FLost = true;
    GetTree()->Post([this, alive = std::weak_ptr<bool>(FAlive)] {
      if (!alive.expired() && FLost) Close();
    });
  };
  QXExplorerManager().ConnectionChange(FConnection, TQXConnectionAction::caOpened);
}

void TQXConnectionDefNode::DoClose() {
  FLost = false;
  if (!FConnection) return;
  QXExplorerManager().ConnectionChange(FConnection, TQXConnectionAction::caClosing);
  TQXCustomManager* manager = QXManager();
  TQXCustomConnection* conn = FConnection;
  FConnection = nullptr;
  // An inactive manager has closed its connections and freed the temporary ones, this one
  // perhaps among them: nothing is left to touch (its lost handler checks that the node lives).
  if (!manager->GetActive()) return;
  conn->OnLosted = nullptr;
  conn->ReleaseClients(TQXReleaseClientMode::rmDisconnect);
  TQXFetchOptions* fetch = conn->GetFetchOptions();
  const TQXAutoFetchAll autoFetchAll = fetch->GetAutoFetchAll();
  fetch->SetAutoFetchAll(TQXAutoFetchAll::afTruncate);
  manager->ReleaseConnection(conn);
  if (!conn) return;
  conn->GetFetchOptions()->SetAutoFetchAll(autoFetchAll);
  // A component the manager keeps for its definition keeps its session too: closing the node
  // ends it once nobody else holds the component.
  if (conn->GetTemporary() && conn->GetRefCount() == 0) conn->Close();
}

void TQXConnectionDefNode::DoApply() {
  FConnectionDef->SetName(GetObjectName());
  FConnectionDef->Apply();
}

void TQXConnectionDefNode::DoDelete() {
  const bool stored = FConnectionDef->GetState() != TQXDefinitionState::asAdded;
  FConnectionDef->Delete();
  if (stored) FConnectionDef->Apply();
}

void TQXConnectionDefNode::DoCancel() {
  FConnectionDef->Cancel();
  SetObjectName(FConnectionDef->GetName());
}

std::unique_ptr<TQXExplorerNodeExpander> TQXConnectionDefNode::DoCreateExpander() {
  if (QXExplorerMode() == TQXExplorerMode::emAdministrator) return nullptr;
  return TQXDbObjNode::DoCreateExpander();
}

}  // namespace Quonix
