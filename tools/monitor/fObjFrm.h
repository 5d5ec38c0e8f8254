// The monitor's objects pane: the tree of the traced objects of the application shown, and the
// statistics, parameters and SQL text of the focused one. The adapter records place themselves in
// the tree (the pane is their IQXMoniAdapterTree); the pane shows what they report, always as
// plain text.
//
// Ownership: the client records own their adapters. When the application shown goes, the main
// window hands its records to the pane (KeepAdapters), which frees them once it is cleared or
// rebuilt for another application.
#pragma once

#include <QWidget>
#include <memory>
#include <unordered_map>
#include <vector>

#include "fMainFrm_Model.h"

class QLabel;
class QSplitter;
class QTreeWidget;
class QTreeWidgetItem;

namespace Quonix {

class QXVerticalGrid;
class TQXGUIxFormsMemo;

// A bold caption over a pane's control, as both panes of the monitor label theirs.
QLabel* QXMoniNewBoldLabel(const char* AName, const char* ACaption, QWidget* AParent);
// A panel of a label over its control.
QWidget* QXMoniNewCaptioned(QLabel* ALabel, QWidget* AControl, QWidget* AParent);

class TQXMoniObjectsFrm : public QWidget, public IQXMoniAdapterTree {
 public:
  explicit TQXMoniObjectsFrm(QWidget* AParent = nullptr);
  ~TQXMoniObjectsFrm() override;

  QTreeWidget* GetAdapters() const { return tvAdapters; }
  QXVerticalGrid* GetProps() const { return vgProps; }
  TQXGUIxFormsMemo* GetSQL() const { return mmSQL; }
  // The record of the focused node, or nil.
  TQXMoniAdapterInfo* GetFocusedAdapter() const;

  // The tree of AClient's adapters, in registration order (nil: an empty tree). The tree paints
  // again also when an insertion fails; records kept from a gone client are freed.
  void FillAdapterTree(TQXMoniClientInfo* AClient);
  // An empty tree and pane; records kept from a gone client are freed.
  void Clear();
  // AClient goes while the pane shows its adapters: the pane takes its records and shows them
  // until it is cleared or rebuilt.
  void KeepAdapters(TQXMoniClientInfo& AClient);
  // Shows the focused node's record: its statistics and parameters as rows, its SQL text; the
  // grid and the memo paint again also when that fails. The main window runs it again when the
  // focused record reports an update.
  void tvAdaptersChange();

  // The tree for the adapter records. A node is a QTreeWidgetItem; the root is the tree's
  // invisible root. A child is found through an index per node, by the text as AnsiSameText
  // compares it (its upper case), so wide levels cost no scan of the siblings.
  TNode Root() override;
  int ChildCount(TNode ANode) override;
  TNode Child(TNode ANode, int AIndex) override;
  TNode Parent(TNode ANode) override;
  String Text(TNode ANode) override;
  TNode FindChild(TNode ANode, const String& AText) override;
  TNode AddChild(TNode AParent, const String& AText) override;
  void Delete(TNode ANode) override;
  TQXMoniAdapterInfo* Data(TNode ANode) override;
  void SetData(TNode ANode, TQXMoniAdapterInfo* AInfo) override;
  void Focus(TNode ANode) override;

 private:
  // Children of one node by the upper case of their texts, each list in sibling order.
  using TIndex = std::unordered_map<String, std::vector<QTreeWidgetItem*>>;
  static QTreeWidgetItem* Item(TNode ANode) { return static_cast<QTreeWidgetItem*>(ANode); }
  // Deletes every node and forgets the indexes and the kept records.
  void ClearTree();
  void Forget(QTreeWidgetItem* AItem);

  QLabel* lblObjects;
  QTreeWidget* tvAdapters;
  QSplitter* cxSplitter1;
  QLabel* lblProps;
  QXVerticalGrid* vgProps;
  QTreeWidgetItem* catStat;
  QTreeWidgetItem* catParams;
  QSplitter* cxSplitter2;
  QLabel* lblSQL;
  TQXGUIxFormsMemo* mmSQL;

  std::unordered_map<QTreeWidgetItem*, TIndex> FIndexes;
  std::vector<std::unique_ptr<TQXMoniAdapterInfo>> FKeptAdapters;
};

}  // namespace Quonix
