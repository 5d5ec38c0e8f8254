// The explorer's node model: every node of the object tree (root, connection definitions,
// database objects) knows its status, its name, how it opens, closes, applies, cancels, deletes
// and renames itself, how it makes a new child, and how its children are produced (an expander,
// drained once per expansion). Also the process-wide explorer manager that registers the frames
// and tells them of option and connection changes, and the panel interfaces by which the main
// window asks the active panel what it can do.
//
// Nothing here knows the toolkit: nodes reach the tree through IQXExplorerTree, and the tree
// frame reaches the main window through IQXExplorerHost, so tests run the model on a fake tree.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "RtlObject.h"
#include "RtlTypes.h"

namespace Quonix {

class TQXCustomConnection;
struct IQXStanConnectionDefs;
struct IQXStanConnectionDef;
class TQXExplorerOptions;

QX_ENUM(TQXExplorerNodeStatus, nsExpandable, nsSettingsInvalidate, nsPassive, nsActive, nsInactive, nsEditable,
        nsNameEditable, nsDataEditable, nsInsertable, nsParentInsertable, nsWizard, nsTest, nsDeletable, nsModified,
        nsInserted)
using TQXExplorerNodeStatuses = TQXSet<TQXExplorerNodeStatus>;

QX_ENUM(TQXConnectionAction, caClosing, caOpened)

// The program's edition, set once by each program's main.
QX_ENUM(TQXExplorerMode, emExplorer, emAdministrator)
TQXExplorerMode QXExplorerMode();
void QXSetExplorerMode(TQXExplorerMode AMode);

// State images of the tree items.
inline constexpr int CQXStateNone = -1;
inline constexpr int CQXStateModified = 1;
inline constexpr int CQXStateInserted = 2;

// The tree item that shows a node, as the tree knows it.
class TQXExplorerTreeItem {
 public:
  virtual ~TQXExplorerTreeItem() = default;
};

class TQXExplorerNode;

// What the nodes use of the tree. The tree owns the nodes: deleting an item frees its node.
class IQXExplorerTree {
 public:
  virtual ~IQXExplorerTree() = default;
  virtual void BeginUpdate() = 0;
  virtual void EndUpdate() = 0;
  // While the tree itself is being destroyed.
  virtual bool IsDestroying() const = 0;
  // The nodes carried by the item's children, in order.
  virtual std::vector<TQXExplorerNode*> GetChildNodes(TQXExplorerTreeItem* AItem) const = 0;
  // The item's parent item; none for a top-level item.
  virtual TQXExplorerTreeItem* GetParentItem(TQXExplorerTreeItem* AItem) const = 0;
  virtual TQXExplorerTreeItem* GetPrevSibling(TQXExplorerTreeItem* AItem) const = 0;
  virtual TQXExplorerTreeItem* GetNextSibling(TQXExplorerTreeItem* AItem) const = 0;
  virtual bool IsExpanded(TQXExplorerTreeItem* AItem) const = 0;
  // One level, with the expansion handlers running unless the tree is locked.
  virtual void Expand(TQXExplorerTreeItem* AItem) = 0;
  virtual void Collapse(TQXExplorerTreeItem* AItem) = 0;
  virtual void DeleteChildren(TQXExplorerTreeItem* AItem) = 0;
  virtual void DeleteItem(TQXExplorerTreeItem* AItem) = 0;
  virtual void SetHasChildren(TQXExplorerTreeItem* AItem, bool AValue) = 0;
  virtual void SetStateImage(TQXExplorerTreeItem* AItem, int AIndex) = 0;
  virtual void SetCaption(TQXExplorerTreeItem* AItem, const String& ACaption) = 0;
  virtual void Focus(TQXExplorerTreeItem* AItem) = 0;
  // Scrolls the item into view and opens the in-place editor on its caption.
  virtual void EditCaption(TQXExplorerTreeItem* AItem) = 0;
  // Adds the item of a node below its parent's item (top level without a parent) and answers it.
  virtual TQXExplorerTreeItem* AddChildNode(TQXExplorerNode* AChildNode) = 0;
  // Suspend and resume the tree's expansion and focus handlers.
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
  // Runs the call once the work in progress has returned to the event loop (a node that must go
  // while the library is still inside one of its calls); a tree without an event loop runs it at
  // once.
  virtual void Post(std::function<void()> ACall) { ACall(); }
};

// Bracket the tree's updates and its handlers; they end also when the work fails.
class TQXExplorerTreeUpdate {
 public:
  explicit TQXExplorerTreeUpdate(IQXExplorerTree& ATree) : FTree(ATree) { FTree.BeginUpdate(); }
  ~TQXExplorerTreeUpdate() { FTree.EndUpdate(); }
  TQXExplorerTreeUpdate(const TQXExplorerTreeUpdate&) = delete;
  TQXExplorerTreeUpdate& operator=(const TQXExplorerTreeUpdate&) = delete;

 private:
  IQXExplorerTree& FTree;
};

class TQXExplorerTreeLock {
 public:
  explicit TQXExplorerTreeLock(IQXExplorerTree& ATree) : FTree(ATree) { FTree.Lock(); }
  ~TQXExplorerTreeLock() { FTree.Unlock(); }
  TQXExplorerTreeLock(const TQXExplorerTreeLock&) = delete;
  TQXExplorerTreeLock& operator=(const TQXExplorerTreeLock&) = delete;

 private:
  IQXExplorerTree& FTree;
};

class TQXExplorerNodeExpander;
class TfrmBaseDesc;

class TQXExplorerNode : public TObject {
  QX_CLASS(TQXExplorerNode, TObject)
 public:
  // A child takes its parent's tree; a node without a parent is given one.
  explicit TQXExplorerNode(TQXExplorerNode* AParentNode, IQXExplorerTree* ATree = nullptr);

  void SetObjectName(const String& AValue) { FObjectName = AValue; }
  int GetImageIndex() const { return FImageIndex; }
  void SetImageIndex(int AValue) { FImageIndex = AValue; }
  TQXExplorerTreeItem* GetTreeNode() const { return FTreeNode; }
  void SetTreeNode(TQXExplorerTreeItem* AValue) { FTreeNode = AValue; }
  TQXExplorerNode* GetParentNode() const { return FParentNode; }
  IQXExplorerTree* GetTree() const { return FTree; }
  bool GetExpanderCalled() const { return FExpanderCalled; }

  virtual TQXExplorerNodeStatuses GetStatus() { return FStatus; }
  virtual String GetObjectName() { return FObjectName; }
  // The caption of the "Open object" action; of the "New object" action.
  virtual String GetObjectKindName() { return String(); }
  virtual String GetObjectSubKindName() { return String(); }
  // The stem of the names of new children.
  virtual String GetTemplateName() { return u"obj"; }
  // Of the nearest connection definition among the node and its ancestors; the root's
  // definition list. A node that has its own answers it; the others ask their parent.
  virtual TQXCustomConnection* GetConnection();
  virtual IQXStanConnectionDefs* GetConnectionDefs();
  virtual IQXStanConnectionDef* GetConnectionDef();
  // The property page that shows the node, made without owner; none in the base.
  virtual TfrmBaseDesc* CreateFrame() { return nullptr; }

  // DoOpen, then the expander (or none); the node's children count as produced from then on.
  std::unique_ptr<TQXExplorerNodeExpander> CreateExpander();
  void Open(bool AExpandTree);
  void Close();
  void Apply();
  void Delete();
  void Cancel();
  void MarkAsModified();
  // Raises "Object name cant be empty" or "Object name dublicated" and keeps the old name.
  void Rename(const String& ANewName);
  // The new child (added, focused, its caption in the editor), or none.
  TQXExplorerNode* NewChildNode();
  // After the expander failed midway: the children it produced go, and the next expansion lists
  // them afresh.
  void ExpansionFailed();
  // The stem with the smallest number from 1 that no child of the node carries (letter case and
  // accents compared as the user's locale does); the stem itself without a tree item.
  String UniqueChildName(const String& AStem) const;

 protected:
  virtual void DoClose() {}
  virtual void DoCancel() {}
  virtual void DoApply() {}
  virtual void DoDelete() {}
  virtual void DoOpen() {}
  virtual TQXExplorerNode* DoNewChild() { return nullptr; }
  virtual std::unique_ptr<TQXExplorerNodeExpander> DoCreateExpander() { return nullptr; }
  void SetStoredStatus(TQXExplorerNodeStatuses AValue) { FStatus = AValue; }

 private:
  void CheckName(const String& AName) const;
  // Removes the children's items (which frees them) and sets the child mark from the status.
  void DropChildren();

  TQXExplorerNode* FParentNode;
  IQXExplorerTree* FTree;
  bool FExpanderCalled = false;
  String FObjectName;
  TQXExplorerNodeStatuses FStatus{TQXExplorerNodeStatus::nsExpandable, TQXExplorerNodeStatus::nsPassive};
  int FImageIndex = -1;
  TQXExplorerTreeItem* FTreeNode = nullptr;
};

// Produces the children of one node, one per call; made, drained and freed within one expansion.
class TQXExplorerNodeExpander : public TObject {
  QX_CLASS(TQXExplorerNodeExpander, TObject)
 public:
  explicit TQXExplorerNodeExpander(TQXExplorerNode* ANode) : FNode(ANode) {}
  // The next new child, whose parent is the expanded node; none when there are no more.
  virtual TQXExplorerNode* Next() = 0;

 protected:
  TQXExplorerNode* FNode;
  int FImageIndex = -1;
};

// What the explorer manager tells each frame.
class IQXExplorerFrame {
 public:
  virtual ~IQXExplorerFrame() = default;
  virtual void OptionsChanged() = 0;
  virtual void ConnectionChanged(TQXCustomConnection* AConnection, TQXConnectionAction AAction) = 0;
};

// One per process: the registered frames and the options (read when the manager is made).
class TQXExplorerManager : public TObject {
  QX_CLASS(TQXExplorerManager, TObject)
 public:
  TQXExplorerManager();
  ~TQXExplorerManager() override;

  TQXExplorerOptions& GetOptions() { return *FOptions; }
  void RegisterFrame(IQXExplorerFrame* AFrame);
  void UnregisterFrame(IQXExplorerFrame* AFrame);
  // Each registered frame, in registration order.
  void OptionsChanged();
  void ConnectionChange(TQXCustomConnection* AConnection, TQXConnectionAction AAction);

 private:
  std::vector<IQXExplorerFrame*> FFrames;
  std::unique_ptr<TQXExplorerOptions> FOptions;
};

// The process's manager, made on first use.
TQXExplorerManager& QXExplorerManager();

// What the main window asks of the active panel.
class IQXBaseFile {
 public:
  virtual ~IQXBaseFile() = default;
  virtual bool CanClose() = 0;
  virtual void Close() = 0;
  // The file has a name of its own, so Save needs no prompt.
  virtual bool HasFileName() = 0;
  virtual void Save() = 0;
  virtual bool CanSaveAs() = 0;
  // An empty name asks the user.
  virtual void SaveAs(const String& AFileName) = 0;
  virtual bool IsModified() = 0;
};

class IQXBaseScript {
 public:
  virtual ~IQXBaseScript() = default;
  virtual bool CanRun() = 0;
  virtual void Run() = 0;
  virtual bool CanStep() = 0;
  virtual void Step() = 0;
  virtual bool CanSkip() = 0;
  virtual void Skip() = 0;
};

class IQXBaseOther {
 public:
  virtual ~IQXBaseOther() = default;
  virtual bool CanShowHelp() = 0;
  virtual void ShowHelp() = 0;
  virtual bool CanShowBLOB() = 0;
  virtual void ShowBLOB() = 0;
};

// What the tree frame uses of the main window.
class IQXExplorerHost {
 public:
  virtual ~IQXExplorerHost() = default;
  virtual void BeginWait() = 0;
  virtual void EndWait() = 0;
  // None empties the property page and the status bar.
  virtual void SetCurrentNode(TQXExplorerNode* ANode) = 0;
  virtual void UpdatePropertyPageData(TQXExplorerNode* ANode) = 0;
  virtual void UpdatePropertyPageState(TQXExplorerNode* ANode) = 0;
  virtual void UpdateStatusBar(TQXExplorerNode* ANode) = 0;
  // Writes the page being left back into its node; AAsk: ask the user first.
  virtual void SaveChanges(bool AAsk) = 0;
  // Applies pending changes, asking first when confirmations are on; False when the user declines.
  virtual bool ApplyConditionally() = 0;
  // The connection definitions the tree shows (the component manager's).
  virtual IQXStanConnectionDefs* GetConnectionDefs() = 0;
};

}  // namespace Quonix
