/*
 * Takes the explorer's tree nodes through opening, editing, naming and deletion, keeping their
 * status flags in step with their tree items. The shared steps are here, and the Do methods called
 * between them supply what differs by kind of node. Questions about the connection climb the
 * parent chain. A single manager holds the options and passes option and connection changes on to
 * the registered frames.
 */
#include "fBase.h"

#include <algorithm>

#include "RtlExcept.h"
#include "RtlFormat.h"
#include "RtlString.h"
#include "fOptions.h"

namespace Quonix {

namespace {

using S = TQXExplorerNodeStatus;

TQXExplorerMode GMode = TQXExplorerMode::emExplorer;

}  // namespace

TQXExplorerMode QXExplorerMode() { return GMode; }
void QXSetExplorerMode(TQXExplorerMode AMode) { GMode = AMode; }

// An explicit tree wins over the parent's, so a node without a parent must be given one.
TQXExplorerNode::TQXExplorerNode(TQXExplorerNode* AParentNode, IQXExplorerTree* ATree)
    : FParentNode(AParentNode), FTree(ATree ? ATree : (AParentNode ? AParentNode->FTree : nullptr)) {
  if (!FTree) throw EInvalidOperation(u"An explorer node needs a tree");
}

TQXCustomConnection* TQXExplorerNode::GetConnection() {
  return FParentNode ? FParentNode->GetConnection() : nullptr;
}

IQXStanConnectionDefs* TQXExplorerNode::GetConnectionDefs() {
  return FParentNode ? FParentNode->GetConnectionDefs() : nullptr;
}

IQXStanConnectionDef* TQXExplorerNode::GetConnectionDef() {
  return FParentNode ? FParentNode->GetConnectionDef() : nullptr;
}

std::unique_ptr<TQXExplorerNodeExpander> TQXExplorerNode::CreateExpander() {
  DoOpen();
  auto expander = DoCreateExpander();
  // Set only after both calls above succeed; an exception from either leaves the flag as it was.
  FExpanderCalled = true;
  return expander;
}

void TQXExplorerNode::Open(bool AExpandTree) {
  DoOpen();
  if (AExpandTree && FTreeNode && !FTree->IsExpanded(FTreeNode)) FTree->Expand(FTreeNode);
}

void TQXExplorerNode::DropChildren() {
  FTree->DeleteChildren(FTreeNode);
  // Deleting the children must not cost an expandable node its expand mark, so the mark is set
  // again from the status.
  FTree->SetHasChildren(FTreeNode, GetStatus().Contains(S::nsExpandable));
}

void TQXExplorerNode::Close() {
  // While the tree is being destroyed its items are left alone, but DoClose still runs.
  if (FTreeNode && !FTree->IsDestroying()) {
    TQXExplorerTreeUpdate update(*FTree);
    if (FTree->IsExpanded(FTreeNode)) FTree->Collapse(FTreeNode);
    DropChildren();
  }
  DoClose();
  FExpanderCalled = false;
}

// Unlike Close, this does not call DoClose: only the children and the expander flag are reset, so
// the node can be expanded again.
void TQXExplorerNode::ExpansionFailed() {
  if (FTreeNode) DropChildren();
  FExpanderCalled = false;
}

void TQXExplorerNode::Apply() {
  // Checked first, so an empty or duplicate name throws before DoApply. If DoApply itself throws,
  // the node keeps its modified and inserted flags.
  CheckName(GetObjectName());
  DoApply();
  FStatus -= S::nsModified;
  FStatus -= S::nsInserted;
  if (FTreeNode) FTree->SetStateImage(FTreeNode, CQXStateNone);
}

void TQXExplorerNode::Cancel() {
  DoCancel();
  FStatus -= S::nsModified;
  FStatus -= S::nsInserted;
  FExpanderCalled = false;
  if (!FTreeNode) return;
  DropChildren();
  FTree->SetStateImage(FTreeNode, CQXStateNone);
  // The name is read after DoCancel, so the caption shows whatever name that call left.
  FTree->SetCaption(FTreeNode, GetObjectName());
}

void TQXExplorerNode::MarkAsModified() {
  FStatus += S::nsModified;
  if (FTreeNode)
    FTree->SetStateImage(FTreeNode, FStatus.Contains(S::nsInserted) ? CQXStateInserted : CQXStateModified);
}

void TQXExplorerNode::Rename(const String& ANewName) {
  // An exact comparison, so changing only the case, "abc" to "ABC", counts as a rename. CheckName
  // ignores case but skips this node, so it does not clash with itself.
  if (ANewName == FObjectName) return;
  CheckName(ANewName);
  FObjectName = ANewName;
  MarkAsModified();
}

void TQXExplorerNode::CheckName(const String& AName) const {
  if (AName.empty()) throw Exception(u"Object name cant be empty");
  if (!FParentNode || !FParentNode->FTreeNode) return;
  for (TQXExplorerNode* sibling : FTree->GetChildNodes(FParentNode->FTreeNode))
    if (sibling != this && AnsiSameText(sibling->GetObjectName(), AName)) throw Exception(u"Object name dublicated");
}

void TQXExplorerNode::Delete() {
  if (!FParentNode || !FParentNode->GetStatus().Contains(S::nsInsertable) || !GetStatus().Contains(S::nsDeletable))
    return;
  if (FTreeNode) {
    // Focus moves off the item before it goes: to the previous sibling, else the next, else the
    // parent.
    TQXExplorerTreeItem* next = FTree->GetPrevSibling(FTreeNode);
    if (!next) next = FTree->GetNextSibling(FTreeNode);
    if (!next) next = FTree->GetParentItem(FTreeNode);
    if (next) FTree->Focus(next);
  }
  // Closed before DoDelete runs. If DoDelete throws, the item and its node stay in the tree.
  Close();
  DoDelete();
  // Deleting the item frees this node: nothing of it is touched after.
  if (FTreeNode) FTree->DeleteItem(FTreeNode);
}

TQXExplorerNode* TQXExplorerNode::NewChildNode() {
  const TQXExplorerNodeStatuses status = GetStatus();
  // A node with this status passes the request up, so the new node becomes its sibling rather than
  // its child.
  if (status.Contains(S::nsParentInsertable)) return FParentNode ? FParentNode->NewChildNode() : nullptr;
  if (!status.Contains(S::nsInsertable)) return nullptr;
  // UniqueChildName sees only nodes already in the tree, so the expansion comes before the naming.
  if (FTreeNode && !FTree->IsExpanded(FTreeNode)) FTree->Expand(FTreeNode);
  TQXExplorerNode* child = DoNewChild();
  if (!child) return nullptr;
  // Owns the child until the tree takes it, so an exception in the steps between frees it.
  std::unique_ptr<TQXExplorerNode> pending(child);
  child->FObjectName = UniqueChildName(child->GetTemplateName());
  child->FStatus += S::nsModified;
  child->FStatus += S::nsInserted;
  if (FTreeNode) {
    const bool hasChildren = !FTree->GetChildNodes(FTreeNode).empty();
    if (!hasChildren) {
      FTree->SetHasChildren(FTreeNode, true);
      TQXExplorerTreeLock lock(*FTree);
      FTree->Expand(FTreeNode);
    } else if (!FTree->IsExpanded(FTreeNode)) {
      FTree->SetHasChildren(FTreeNode, true);
      FTree->Expand(FTreeNode);
    }
  }
  // From here on the tree owns the child.
  TQXExplorerTreeItem* item = FTree->AddChildNode(pending.release());
  FTree->Focus(item);
  FTree->SetStateImage(item, CQXStateInserted);
  FTree->EditCaption(item);
  return child;
}

// With the stem "Item" and children Item1 and ITEM2 the result is Item3, as case is ignored. Gaps
// are filled first, and without a tree item the bare stem is returned.
String TQXExplorerNode::UniqueChildName(const String& AStem) const {
  if (!FTreeNode) return AStem;
  const std::vector<TQXExplorerNode*> children = FTree->GetChildNodes(FTreeNode);
  for (int n = 1;; ++n) {
    const String name = AStem + IntToStr(n);
    if (std::none_of(children.begin(), children.end(),
                     [&](TQXExplorerNode* AChild) { return AnsiSameText(AChild->GetObjectName(), name); }))
      return name;
  }
}

TQXExplorerManager::TQXExplorerManager() : FOptions(std::make_unique<TQXExplorerOptions>()) {
  FOptions->LoadSettings();
}

TQXExplorerManager::~TQXExplorerManager() = default;

// The list holds plain pointers and owns no frame, so a frame must be unregistered before it is
// destroyed.
void TQXExplorerManager::RegisterFrame(IQXExplorerFrame* AFrame) { FFrames.push_back(AFrame); }

void TQXExplorerManager::UnregisterFrame(IQXExplorerFrame* AFrame) {
  FFrames.erase(std::remove(FFrames.begin(), FFrames.end(), AFrame), FFrames.end());
}

void TQXExplorerManager::OptionsChanged() {
  // By index: a frame told may register or unregister another.
  for (size_t i = 0; i < FFrames.size(); ++i) FFrames[i]->OptionsChanged();
}

// The size is read again on each turn, so a frame registered during the walk is told as well.
void TQXExplorerManager::ConnectionChange(TQXCustomConnection* AConnection, TQXConnectionAction AAction) {
  for (size_t i = 0; i < FFrames.size(); ++i) FFrames[i]->ConnectionChanged(AConnection, AAction);
}

// Built on the first call, which is also when the options are loaded.
TQXExplorerManager& QXExplorerManager() {
  static TQXExplorerManager manager;
  return manager;
}

}  // namespace Quonix
