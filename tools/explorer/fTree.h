// The object tree: the node tree in a tree list, children produced on expansion by the nodes'
// expanders, the main window's property page and status bar kept in step with the focused node,
// in-place renaming, refreshing a branch, the reaction to a change of the "Hierarchy" option, and
// the connection definitions as the File menu's file.
//
// Qt has no veto on expanding: the expansion runs when an item has expanded, and the item
// collapses again when the user declines to apply pending changes or the expander fails.
#pragma once

#include <QIcon>
#include <vector>

#include "fBaseFrame.h"

class QMenu;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace Quonix {

class TQXTreeList;

class TfrmTree : public TfrmBase, public IQXExplorerTree, public IQXBaseFile {
 public:
  // ANodeImages: the node images; the last is the image of nodes without one of their own.
  explicit TfrmTree(IQXExplorerHost& AHost, std::vector<QIcon> ANodeImages = {}, QWidget* AParent = nullptr);
  ~TfrmTree() override;

  QTreeWidget* GetTreeList() const;
  // The pop-up menu: the main window puts its actions there.
  QMenu* GetPopupMenu() const { return FPopup; }
  // The node of the focused item, or none.
  TQXExplorerNode* GetSelectedNode() const;
  static TQXExplorerNode* NodeOf(QTreeWidgetItem* AItem);
  static QTreeWidgetItem* ItemOf(TQXExplorerTreeItem* AItem);

  void ClearTree();
  // Rebuilds the tree from a new root node (made by ACreateRoot); expanded when AOpenRoot.
  void InitTree(const std::function<TQXExplorerNode*(IQXExplorerTree&)>& ACreateRoot, bool AOpenRoot);
  // Rebuilds the children of the focused node's parent, focusing the same caption again.
  void RefreshTree();
  // Selects the ANodeNo-th child (1-based) of the focused node, once the events now queued ran.
  void GotoChildNode(int ANodeNo);

  void OptionsChanged() override;

  // IQXExplorerTree
  void BeginUpdate() override;
  void EndUpdate() override;
  bool IsDestroying() const override { return FDestroying; }
  std::vector<TQXExplorerNode*> GetChildNodes(TQXExplorerTreeItem* AItem) const override;
  TQXExplorerTreeItem* GetParentItem(TQXExplorerTreeItem* AItem) const override;
  TQXExplorerTreeItem* GetPrevSibling(TQXExplorerTreeItem* AItem) const override;
  TQXExplorerTreeItem* GetNextSibling(TQXExplorerTreeItem* AItem) const override;
  bool IsExpanded(TQXExplorerTreeItem* AItem) const override;
  void Expand(TQXExplorerTreeItem* AItem) override;
  void Collapse(TQXExplorerTreeItem* AItem) override;
  void DeleteChildren(TQXExplorerTreeItem* AItem) override;
  void DeleteItem(TQXExplorerTreeItem* AItem) override;
  void SetHasChildren(TQXExplorerTreeItem* AItem, bool AValue) override;
  void SetStateImage(TQXExplorerTreeItem* AItem, int AIndex) override;
  void SetCaption(TQXExplorerTreeItem* AItem, const String& ACaption) override;
  void Focus(TQXExplorerTreeItem* AItem) override;
  void EditCaption(TQXExplorerTreeItem* AItem) override;
  TQXExplorerTreeItem* AddChildNode(TQXExplorerNode* AChildNode) override;
  void Lock() override { ++FLocks; }
  void Unlock() override { --FLocks; }
  void Post(std::function<void()> ACall) override;

  // IQXBaseFile, as the file of the connection definitions.
  bool CanClose() override;
  void Close() override;
  bool HasFileName() override { return true; }
  void Save() override;
  bool CanSaveAs() override { return false; }
  void SaveAs(const String& AFileName) override;
  bool IsModified() override;

 private:
  friend class TQXTreeList;
  bool Skipping() const { return FLocks > 0; }
  void ItemExpanded(QTreeWidgetItem* AItem);
  // Produces the children; false when the expansion is refused (the error shown).
  bool Expanding(QTreeWidgetItem* AItem);
  void FocusedNodeChanged();
  // F2 without modifiers.
  void StartEditing();
  void Edited(QTreeWidgetItem* AItem);
  void ShowPopup(const QPoint& APos);
  void CloseInvalidated(QTreeWidgetItem* AItem);
  TQXExplorerTreeItem* Sibling(TQXExplorerTreeItem* AItem, int AStep) const;

  IQXExplorerHost& FHost;
  std::vector<QIcon> FNodeImages;
  std::vector<QIcon> FStateImages;
  TQXTreeList* FList;
  QMenu* FPopup;
  QTimer* FFocusTimer;
  QTreeWidgetItem* FEditing = nullptr;
  String FPrevHierarchy;
  int FLocks = 0;
  bool FDestroying = false;
};

}  // namespace Quonix
