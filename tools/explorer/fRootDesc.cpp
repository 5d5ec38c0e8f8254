/*
 * Connects the root of the tree to the process's component manager. The node keeps its own copy of
 * the two file names, which can change without touching the manager. Reconfigure pushes them into
 * the manager on open and apply; CopyFromManager fetches them at creation, after an open and on
 * cancel. The children wrap definitions from the manager's list, whether found by the expander or
 * newly added.
 */
#include "fRootDesc.h"

#include "RtlFiles.h"
#include "RtlSettings.h"
#include "RtlString.h"
#include "fConnDefDesc.h"
#include "uQXCompClient.h"
#include "uQXStanDef.h"
#include "uQXStanUtil.h"

namespace Quonix {

TQXRootNode::TQXRootNode(IQXExplorerTree* ATree) : TQXExplorerNode(nullptr, ATree) {
  using S = TQXExplorerNodeStatus;
  SetObjectName(u"Connection definitions");
  SetImageIndex(0);
  SetStoredStatus({S::nsExpandable, S::nsEditable, S::nsDataEditable, S::nsInsertable});
  CopyFromManager();
  FDefaultFile = IsDefaultFile(FConnectionDefFile);
}

// In a destructor the call to DoClose runs this class's version, even if a derived class overrides
// it.
TQXRootNode::~TQXRootNode() {
  // The tree frees the items: only the manager is left to close.
  DoClose();
}

void TQXRootNode::SetFiles(const String& AConnectionDefFile, const String& ADriverCfgFile, bool ADefaultFile) {
  FConnectionDefFile = Trim(AConnectionDefFile);
  FDriverCfgFile = Trim(ADriverCfgFile);
  FDefaultFile = ADefaultFile;
}

String TQXRootNode::DefaultConnectionDefFile() {
  return IncludeTrailingPathDelimiter(ExtractFileDir(GetSettingsFileName())) + u"QXConnectionDefs.ini";
}

String TQXRootNode::DefaultDriverCfgFile() {
  return IncludeTrailingPathDelimiter(ExtractFileDir(GetSettingsFileName())) + u"QXDrivers.ini";
}

bool TQXRootNode::IsDefaultFile(const String& AConnectionDefFile) {
  // Only the stored name is expanded; the argument is compared as it stands.
  return AnsiSameText(AConnectionDefFile, QXExpandStr(QXLoadConnDefGlobalFileName()));
}

TQXExplorerNodeStatuses TQXRootNode::GetStatus() {
  using S = TQXExplorerNodeStatus;
  // Asked of the manager on every call instead of being stored, so the mark follows the manager
  // whoever opens or closes it.
  return TQXExplorerNode::GetStatus() + (QXManager()->GetActive() ? S::nsActive : S::nsInactive);
}

IQXStanConnectionDefs* TQXRootNode::GetConnectionDefs() { return QXManager()->GetConnectionDefs().Get(); }

void TQXRootNode::CopyFromManager() {
  TQXCustomManager* manager = QXManager();
  FConnectionDefFile = manager->GetConnectionDefFileName();
  FDriverCfgFile = manager->GetDriverDefFileName();
}

void TQXRootNode::Reconfigure() {
  TQXCustomManager* manager = QXManager();
  // An exact comparison, unlike IsDefaultFile: a change in letter case alone counts as a new name.
  const bool connDefDiffers = manager->GetConnectionDefFileName() != FConnectionDefFile;
  const bool driverDiffers = manager->GetDriverDefFileName() != FDriverCfgFile;
  // Applying unchanged names returns here and leaves the manager open.
  if (!connDefDiffers && !driverDiffers) return;
  manager->Close();
  if (driverDiffers) manager->SetDriverDefFileName(FDriverCfgFile);
  if (connDefDiffers) {
    // The list still holds the definitions of the old file.
    manager->GetConnectionDefs()->Clear();
    manager->SetConnectionDefFileName(FConnectionDefFile);
  }
}

void TQXRootNode::DoOpen() {
  Reconfigure();
  QXManager()->Open();
  CopyFromManager();
}

void TQXRootNode::DoClose() {
  TQXCustomManager* manager = QXManager();
  // Told before Close, while the connections can still be reached through the manager.
  for (int i = 0; i < manager->GetConnectionCount(); ++i)
    QXExplorerManager().ConnectionChange(manager->GetConnections(i), TQXConnectionAction::caClosing);
  manager->Close();
}

void TQXRootNode::DoApply() {
  Reconfigure();
  // Without the mark the names reach this manager only, and the stored defaults stay as they were.
  if (!FDefaultFile) return;
  QXSaveConnDefGlobalFileName(FConnectionDefFile);
  QXSaveDriverDefGlobalFileName(FDriverCfgFile);
}

void TQXRootNode::DoCancel() {
  CopyFromManager();
  // Expanded as at creation, so a stored value holding references keeps the mark.
  FDefaultFile = IsDefaultFile(FConnectionDefFile);
}

TQXExplorerNode* TQXRootNode::DoNewChild() {
  IPtr<IQXStanConnectionDef> def = QXManager()->GetConnectionDefs()->AddConnectionDef();
  def->SetDriverID(u"MSAcc");
  def->MarkPersistent();
  return new TQXConnectionDefNode(this, def);
}

std::unique_ptr<TQXExplorerNodeExpander> TQXRootNode::DoCreateExpander() {
  return std::make_unique<TQXRootNodeExpander>(this);
}

TQXExplorerNode* TQXRootNodeExpander::Next() {
  IQXStanConnectionDefs* defs = FNode->GetConnectionDefs();
  // The count is read on every call. With two definitions the calls return nodes for indexes 0 and
  // 1, then null.
  if (FConnectionDefIndex >= defs->GetCount()) return nullptr;
  return new TQXConnectionDefNode(FNode, defs->GetConnectionDefs(FConnectionDefIndex++));
}

}  // namespace Quonix
