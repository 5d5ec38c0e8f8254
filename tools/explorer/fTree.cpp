/*
 * Shows a hierarchy of nodes in a tree widget and keeps the host's property page and status bar in
 * step with the focused node. An item owns its node, and the children are listed by the node's
 * expander when the item is first expanded. A change of focus passes through a short timer before
 * the page is loaded, and the page being left is saved first. Before nodes are deleted or closed
 * in bulk, the host is told to let go of its current node. Changes made by code take a lock or
 * clear the editing mark, so that the signal handlers do not mistake them for the user's.
 */
#include "fTree.h"

#include <QDrag>
#include <QHeaderView>
#include <QMimeData>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "QXApplication.h"
#include "RtlString.h"
#include "fOptions.h"
#include "uQXStanIntf.h"

namespace Quonix {

namespace {

using S = TQXExplorerNodeStatus;

constexpr int CFocusDelayMs = 200;
constexpr int CImageSize = 16;

// A tree-list item that owns the node it shows.
class TQXTreeItem : public QTreeWidgetItem, public TQXExplorerTreeItem {
 public:
  // Takes ownership: deleting the item deletes the node, and pointers to the node are dead from
  // then on.
  explicit TQXTreeItem(TQXExplorerNode* ANode) : FNode(ANode) {}
  std::unique_ptr<TQXExplorerNode> FNode;
  // Outside the range of pictures until AddChildNode sets it; SetStateImage draws the last picture
  // for such an index.
  int FImage = -1;
};

// The items are made in AddChildNode as TQXTreeItem, so the cast needs no check. A null pointer
// stays null in both conversions.
TQXTreeItem* Own(TQXExplorerTreeItem* AItem) { return static_cast<TQXTreeItem*>(AItem); }
TQXTreeItem* Own(QTreeWidgetItem* AItem) { return static_cast<TQXTreeItem*>(AItem); }

// A state picture: a mark of its own colour, drawn.
QIcon StateImage(const QString& AMark, const QColor& AColor) {
  QPixmap pixmap(CImageSize, CImageSize);
  // The content of a new pixmap is undefined until it is filled.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  QFont font = painter.font();
  font.setBold(true);
  font.setPixelSize(14);
  painter.setFont(font);
  painter.setPen(AColor);
  painter.drawText(pixmap.rect(), Qt::AlignCenter, AMark);
  return QIcon(pixmap);
}

}  // namespace

// The tree list: F2, the pop-up menu on the right button, dragging, entering it.
class TQXTreeList : public QTreeWidget {
 public:
  explicit TQXTreeList(TfrmTree& AFrame) : QTreeWidget(&AFrame), FFrame(AFrame) {}

 protected:
  void keyPressEvent(QKeyEvent* AEvent) override {
    if (AEvent->key() == Qt::Key_F2) {
      // F2 together with a modifier is swallowed without any effect, so the base class does not
      // see it either.
      if (AEvent->modifiers() == Qt::NoModifier) FFrame.StartEditing();
      AEvent->accept();
      return;
    }
    QTreeWidget::keyPressEvent(AEvent);
  }
  void mousePressEvent(QMouseEvent* AEvent) override {
    // Remembered for a drag that may follow. Another button or a press beside the items leaves
    // null, which rules a drag out.
    FPressed = AEvent->button() == Qt::LeftButton ? itemAt(AEvent->pos()) : nullptr;
    FPressedAt = AEvent->pos();
    if (AEvent->button() == Qt::RightButton) {
      // The item under the pointer becomes current first, so that the menu applies to it and not
      // to the item focused before.
      if (QTreeWidgetItem* item = itemAt(AEvent->pos())) setCurrentItem(item);
      FFrame.ShowPopup(viewport()->mapToGlobal(AEvent->pos()));
      return;
    }
    QTreeWidget::mousePressEvent(AEvent);
  }
  // A drag starts only once the pointer went more than 10 pixels either way with the left button
  // held; it carries the item's caption.
  void mouseMoveEvent(QMouseEvent* AEvent) override {
    if (!(AEvent->buttons() & Qt::LeftButton) || !FPressed) return QTreeWidget::mouseMoveEvent(AEvent);
    const QPoint moved = AEvent->pos() - FPressedAt;
    // A move of exactly 10 pixels does not yet start a drag; 11 pixels in one direction do.
    if (std::abs(moved.x()) <= CDragDistance && std::abs(moved.y()) <= CDragDistance) return;
    QTreeWidgetItem* item = FPressed;
    // Forgotten before exec, which blocks until the drop: the release may not arrive here, and a
    // later move must not start a second drag.
    FPressed = nullptr;
    auto* drag = new QDrag(this);
    auto* data = new QMimeData();
    data->setText(item->text(0));
    drag->setMimeData(data);
    drag->exec(Qt::CopyAction);
  }
  void mouseReleaseEvent(QMouseEvent* AEvent) override {
    FPressed = nullptr;
    QTreeWidget::mouseReleaseEvent(AEvent);
  }
  // Coming to the tree writes back the page being left.
  void focusInEvent(QFocusEvent* AEvent) override {
    QXGuarded([this] { FFrame.FHost.SaveChanges(false); })();
    QTreeWidget::focusInEvent(AEvent);
  }

 private:
  static constexpr int CDragDistance = 10;
  TfrmTree& FFrame;
  QTreeWidgetItem* FPressed = nullptr;
  QPoint FPressedAt;
};

TfrmTree::TfrmTree(IQXExplorerHost& AHost, std::vector<QIcon> ANodeImages, QWidget* AParent)
    : TfrmBase(AParent), FHost(AHost), FNodeImages(std::move(ANodeImages)) {
  setObjectName(QStringLiteral("frmTree"));
  resize(451, 304);
  // SetStateImage falls back to the last picture, so the list needs at least one entry; for an
  // empty list that index would be -1.
  if (FNodeImages.empty()) FNodeImages = {style()->standardIcon(QStyle::SP_DirIcon)};
  // The position in this list is the index SetStateImage takes: 0 for no mark, 1 for the asterisk,
  // 2 for the plus.
  FStateImages = {QIcon(), StateImage(QStringLiteral("*"), QColor(0xc0, 0x60, 0x00)),
                  StateImage(QStringLiteral("+"), QColor(0x00, 0x80, 0x00))};
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(5, 5, 5, 5);
  FList = new TQXTreeList(*this);
  FList->setObjectName(QStringLiteral("tlMain"));
  FList->setToolTip(QStringLiteral("Objects tree"));
  FList->setColumnCount(1);
  FList->header()->hide();
  FList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FList->setExpandsOnDoubleClick(false);
  FList->setTextElideMode(Qt::ElideRight);
  // Twice as wide as high, 32 by 16, because an icon here holds the state picture and the node's
  // picture side by side.
  FList->setIconSize(QSize(2 * CImageSize, CImageSize));
  layout->addWidget(FList);
  FPopup = new QMenu(this);
  FPopup->setObjectName(QStringLiteral("pmTree"));

  FFocusTimer = new QTimer(this);
  FFocusTimer->setSingleShot(true);
  FFocusTimer->setInterval(CFocusDelayMs);
  QObject::connect(FFocusTimer, &QTimer::timeout, this, QXGuarded([this] { FocusedNodeChanged(); }));
  // Starting the timer again puts it off. Whoever runs down five items with less than 200 ms
  // between them gets the page of the fifth alone.
  QObject::connect(FList, &QTreeWidget::currentItemChanged, this, [this] { FFocusTimer->start(); });
  QObject::connect(FList, &QTreeWidget::itemExpanded, this,
                   QXGuarded([this](QTreeWidgetItem* AItem) { ItemExpanded(AItem); }));
  QObject::connect(FList, &QTreeWidget::itemChanged, this,
                   QXGuarded([this](QTreeWidgetItem* AItem, int AColumn) {
                     // The signal comes for changes of icon, flags and caption made by code as
                     // well, so only the item marked as being edited counts as renamed.
                     if (AItem == FEditing && AColumn == 0) Edited(AItem);
                   }));
  // Also comes when editing is cancelled. The mark has to go then, or the next change of the item
  // would pass for a rename.
  QObject::connect(FList->itemDelegate(), &QAbstractItemDelegate::closeEditor, this, [this] { FEditing = nullptr; });
}

TfrmTree::~TfrmTree() {
  // The items, and the nodes they own, go while the frame's members still exist; left to the base
  // class, the list would be deleted after them. The flag, the stopped timer and the lock come
  // first, to keep the handlers quiet meanwhile.
  FDestroying = true;
  FFocusTimer->stop();
  ++FLocks;
  FList->clear();
}

QTreeWidget* TfrmTree::GetTreeList() const { return FList; }

TQXExplorerNode* TfrmTree::NodeOf(QTreeWidgetItem* AItem) { return AItem ? Own(AItem)->FNode.get() : nullptr; }

QTreeWidgetItem* TfrmTree::ItemOf(TQXExplorerTreeItem* AItem) { return Own(AItem); }

TQXExplorerNode* TfrmTree::GetSelectedNode() const { return NodeOf(FList->currentItem()); }

void TfrmTree::ClearTree() {
  FHost.BeginWait();
  try {
    // The host has to let go of its node before the list is cleared, since clearing deletes the
    // nodes.
    FHost.SetCurrentNode(nullptr);
    TQXExplorerTreeLock lock(*this);
    FList->clear();
  } catch (...) {
    FHost.EndWait();
    throw;
  }
  FHost.EndWait();
}

void TfrmTree::InitTree(const std::function<TQXExplorerNode*(IQXExplorerTree&)>& ACreateRoot, bool AOpenRoot) {
  // Remembered so that OptionsChanged can tell a real change of hierarchy from a change of other
  // options.
  FPrevHierarchy = QXExplorerManager().GetOptions().FHierarchy;
  TQXExplorerTreeUpdate update(*this);
  ClearTree();
  // The new root is created after the old nodes are gone, and its item takes it over in
  // AddChildNode.
  TQXExplorerNode* root = ACreateRoot(*this);
  QTreeWidgetItem* item = ItemOf(AddChildNode(root));
  if (AOpenRoot) FList->expandItem(item);
  FList->setCurrentItem(item);
}

// ---------------------------------------------------------------------------------------------
// Expansion

void TfrmTree::ItemExpanded(QTreeWidgetItem* AItem) {
  if (Skipping()) return;
  if (!Expanding(AItem)) {
    // The expansion was refused or failed, so the item is closed again, under the lock because
    // this collapse is not the user's.
    TQXExplorerTreeLock lock(*this);
    FList->collapseItem(AItem);
    return;
  }
  TQXExplorerNode* node = NodeOf(AItem);
  FHost.UpdatePropertyPageState(node);
  FHost.UpdateStatusBar(node);
}

// Lists or reopens the children and answers whether the expansion may stand. Errors are reported
// here and answered with false, so that ItemExpanded can collapse the item.
bool TfrmTree::Expanding(QTreeWidgetItem* AItem) {
  TQXExplorerNode* node = NodeOf(AItem);
  bool done = false;
  FHost.BeginWait();
  try {
    // When the host does not get the pending page changes applied, nothing is listed and the
    // answer stays false.
    if (FHost.ApplyConditionally()) {
      // An expander that has already been called is not asked again; the node is only opened, with
      // the children it has.
      if (node->GetExpanderCalled()) {
        node->Open(false);
      } else if (std::unique_ptr<TQXExplorerNodeExpander> expander = node->CreateExpander()) {
        TQXExplorerTreeUpdate update(*this);
        try {
          while (TQXExplorerNode* child = expander->Next()) AddChildNode(child);
        } catch (...) {
          // A partial list never passes as complete: it goes, and the next expansion lists afresh.
          node->ExpansionFailed();
          throw;
        }
      }
      // Only now is it known that there are no children, so the expand button shown on expectation
      // is taken away.
      if (AItem->childCount() == 0) SetHasChildren(Own(AItem), false);
      done = true;
    }
  } catch (...) {
    FHost.EndWait();
    QXApplication::HandleCurrentException();
    return false;
  }
  FHost.EndWait();
  return done;
}

// ---------------------------------------------------------------------------------------------
// Focus and renaming

void TfrmTree::FocusedNodeChanged() {
  if (Skipping()) return;
  // Has to come before the page is filled for the new node, because until then it still shows the
  // edits of the one being left.
  FHost.SaveChanges(false);
  if (TQXExplorerNode* node = GetSelectedNode()) {
    FHost.UpdatePropertyPageData(node);
    FHost.UpdateStatusBar(node);
  }
}

void TfrmTree::StartEditing() {
  QTreeWidgetItem* item = FList->currentItem();
  if (!item) return;
  FHost.SaveChanges(false);
  const TQXExplorerNodeStatuses status = NodeOf(item)->GetStatus();
  // Both states are needed: a node that may be edited does not by that alone allow a new name.
  if (!status.Contains(S::nsEditable) || !status.Contains(S::nsNameEditable)) return;
  EditCaption(Own(item));
}

void TfrmTree::Edited(QTreeWidgetItem* AItem) {
  // Cleared first, so that caption changes made while the node is renamed are not taken for a
  // further edit.
  FEditing = nullptr;
  TQXExplorerNode* node = NodeOf(AItem);
  try {
    node->Rename(QXFromQString(AItem->text(0)));
  } catch (...) {
    // The typed text is already in the item, so a refused name is replaced by the node's own
    // before the error goes on.
    SetCaption(Own(AItem), node->GetObjectName());
    throw;
  }
  FHost.UpdatePropertyPageData(node);
  FHost.UpdateStatusBar(node);
}

void TfrmTree::ShowPopup(const QPoint& APos) {
  // With no entries in the menu a right click just selects the item.
  if (!FPopup->isEmpty()) FPopup->popup(APos);
}

// ---------------------------------------------------------------------------------------------
// Refresh, options, going to a child

void TfrmTree::RefreshTree() {
  QTreeWidgetItem* focused = FList->currentItem();
  // A refresh closes the parent and lists its children again, so a top-level item, having no
  // parent, is not refreshed.
  if (!focused || !focused->parent()) return;
  QTreeWidgetItem* parent = focused->parent();
  FHost.SetCurrentNode(nullptr);
  // The focus handler runs once at the end, for the item focused then, also after a failure.
  struct TRefocus {
    // Declared before the update object and therefore destroyed after it, so the page is filled
    // once painting is on again.
    TfrmTree& FTree;
    ~TRefocus() {
      // Setting the current item below starts the timer; without this stop the handler would run a
      // second time.
      FTree.FFocusTimer->stop();
      FTree.FocusedNodeChanged();
    }
  } refocus{*this};
  TQXExplorerTreeUpdate update(*this);
  // Caption and expansion are copied now, since closing the parent may delete the focused item.
  const String caption = QXFromQString(focused->text(0));
  const bool wasExpanded = focused->isExpanded();
  NodeOf(parent)->Close();
  FList->expandItem(parent);
  QTreeWidgetItem* found = nullptr;
  QTreeWidgetItem* after = nullptr;
  for (int i = 0; i < parent->childCount() && !found; ++i) {
    QTreeWidgetItem* child = parent->child(i);
    // Remembers the first child that sorts after the old caption, in case none equals it. If "B"
    // is gone from "A", "B", "C", "D", the focus goes to "C".
    const int order = AnsiCompareText(QXFromQString(child->text(0)), caption);
    if (order == 0)
      found = child;
    else if (order > 0 && !after)
      after = child;
  }
  if (found) {
    FList->setCurrentItem(found);
    if (wasExpanded) FList->expandItem(found);
  } else {
    FList->setCurrentItem(after);
  }
}

void TfrmTree::OptionsChanged() {
  const String hierarchy = QXExplorerManager().GetOptions().FHierarchy;
  if (hierarchy == FPrevHierarchy) return;
  FPrevHierarchy = hierarchy;
  if (FList->topLevelItemCount() == 0) return;
  TQXExplorerTreeUpdate update(*this);
  // The current node may be among those closed below, so the host lets go of it first.
  FHost.SetCurrentNode(nullptr);
  for (int i = 0; i < FList->topLevelItemCount(); ++i) CloseInvalidated(FList->topLevelItem(i));
}

void TfrmTree::CloseInvalidated(QTreeWidgetItem* AItem) {
  TQXExplorerNode* node = NodeOf(AItem);
  // The search goes no deeper once a node is closed, since its children may be gone. The caption
  // is read again because it may depend on the hierarchy.
  if (node->GetStatus().Contains(S::nsSettingsInvalidate)) {
    node->Close();
    SetCaption(Own(AItem), node->GetObjectName());
    return;
  }
  for (int i = 0; i < AItem->childCount(); ++i) CloseInvalidated(AItem->child(i));
}

void TfrmTree::GotoChildNode(int ANodeNo) {
  // Queued, so that the handler that asks for the move finishes before the focus changes.
  QMetaObject::invokeMethod(
      this,
      [this, ANodeNo] {
        try {
          QTreeWidgetItem* item = FList->currentItem();
          if (!item) return;
          // Expanded before the child is looked up, because the children may not have been listed
          // yet.
          FList->expandItem(item);
          // Numbers count from 1: 3 means child(2). For 0, a negative number or one past the last
          // child there is no child, and nothing happens.
          QTreeWidgetItem* child = ANodeNo >= 1 ? item->child(ANodeNo - 1) : nullptr;
          if (!child) return;
          FList->setCurrentItem(child);
          FList->scrollToItem(child);
        } catch (...) {
          // Going to a child is a convenience: nothing of it is worth an error.
        }
      },
      Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------------------------
// IQXExplorerTree

void TfrmTree::BeginUpdate() { FList->setUpdatesEnabled(false); }

void TfrmTree::EndUpdate() { FList->setUpdatesEnabled(true); }

std::vector<TQXExplorerNode*> TfrmTree::GetChildNodes(TQXExplorerTreeItem* AItem) const {
  QTreeWidgetItem* item = ItemOf(AItem);
  std::vector<TQXExplorerNode*> nodes;
  for (int i = 0; i < item->childCount(); ++i) nodes.push_back(NodeOf(item->child(i)));
  return nodes;
}

TQXExplorerTreeItem* TfrmTree::GetParentItem(TQXExplorerTreeItem* AItem) const {
  QTreeWidgetItem* parent = ItemOf(AItem)->parent();
  return parent ? Own(parent) : nullptr;
}

TQXExplorerTreeItem* TfrmTree::Sibling(TQXExplorerTreeItem* AItem, int AStep) const {
  QTreeWidgetItem* item = ItemOf(AItem);
  QTreeWidgetItem* parent = item->parent();
  // Top-level items have no parent, so the list itself is asked for their index. The first item
  // with a step of -1 gives -1, and the answer is null.
  const int at = (parent ? parent->indexOfChild(item) : FList->indexOfTopLevelItem(item)) + AStep;
  const int count = parent ? parent->childCount() : FList->topLevelItemCount();
  if (at < 0 || at >= count) return nullptr;
  return Own(parent ? parent->child(at) : FList->topLevelItem(at));
}

TQXExplorerTreeItem* TfrmTree::GetPrevSibling(TQXExplorerTreeItem* AItem) const { return Sibling(AItem, -1); }

TQXExplorerTreeItem* TfrmTree::GetNextSibling(TQXExplorerTreeItem* AItem) const { return Sibling(AItem, +1); }

bool TfrmTree::IsExpanded(TQXExplorerTreeItem* AItem) const { return ItemOf(AItem)->isExpanded(); }

void TfrmTree::Expand(TQXExplorerTreeItem* AItem) { FList->expandItem(ItemOf(AItem)); }

void TfrmTree::Collapse(TQXExplorerTreeItem* AItem) { FList->collapseItem(ItemOf(AItem)); }

// The children are detached first and then deleted, and their nodes go with them.
void TfrmTree::DeleteChildren(TQXExplorerTreeItem* AItem) { qDeleteAll(ItemOf(AItem)->takeChildren()); }

// The destructor of a tree item takes it out of its parent or list, so no separate removal is
// needed.
void TfrmTree::DeleteItem(TQXExplorerTreeItem* AItem) { delete ItemOf(AItem); }

void TfrmTree::SetHasChildren(TQXExplorerTreeItem* AItem, bool AValue) {
  QTreeWidgetItem* item = ItemOf(AItem);
  // The button is forced for an item that has no children yet; without it the user could not
  // expand the item, and its children would not get listed.
  item->setChildIndicatorPolicy(AValue ? QTreeWidgetItem::ShowIndicator
                                       : QTreeWidgetItem::DontShowIndicatorWhenChildless);
  // The row is painted again, so the expand button goes.
  FList->viewport()->update();
}

void TfrmTree::SetStateImage(TQXExplorerTreeItem* AItem, int AIndex) {
  TQXTreeItem* item = Own(AItem);
  // The state picture left of the node's picture, in one icon.
  QPixmap pixmap(2 * CImageSize, CImageSize);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  if (AIndex > 0 && AIndex < static_cast<int>(FStateImages.size()))
    painter.drawPixmap(0, 0, FStateImages[AIndex].pixmap(CImageSize, CImageSize));
  // An index outside the list takes the last picture: with 12 pictures both -1 and 15 give 11.
  const int image = item->FImage >= 0 && item->FImage < static_cast<int>(FNodeImages.size())
                        ? item->FImage
                        : static_cast<int>(FNodeImages.size()) - 1;
  painter.drawPixmap(CImageSize, 0, FNodeImages[image].pixmap(CImageSize, CImageSize));
  // The painter has to let go of the pixmap before an icon is made from it.
  painter.end();
  item->setIcon(0, QIcon(pixmap));
  item->setData(0, Qt::UserRole, AIndex);
}

void TfrmTree::SetCaption(TQXExplorerTreeItem* AItem, const String& ACaption) {
  QTreeWidgetItem* item = ItemOf(AItem);
  // A caption set by code ends the editing mark, or this very change would come back as a rename.
  if (item == FEditing) FEditing = nullptr;
  item->setText(0, QXToQString(ACaption));
}

void TfrmTree::Focus(TQXExplorerTreeItem* AItem) { FList->setCurrentItem(ItemOf(AItem)); }

void TfrmTree::EditCaption(TQXExplorerTreeItem* AItem) {
  QTreeWidgetItem* item = ItemOf(AItem);
  FList->scrollToItem(item);
  item->setFlags(item->flags() | Qt::ItemIsEditable);
  // Marked after the flags are set, because changing them raises itemChanged too, which would then
  // count as a finished edit.
  FEditing = item;
  FList->editItem(item, 0);
}

TQXExplorerTreeItem* TfrmTree::AddChildNode(TQXExplorerNode* AChildNode) {
  auto* item = new TQXTreeItem(AChildNode);
  item->setText(0, QXToQString(AChildNode->GetObjectName()));
  item->FImage = AChildNode->GetImageIndex();
  // The node has to know its item before it gets children of its own, since they find their parent
  // item through it.
  AChildNode->SetTreeNode(item);
  if (TQXExplorerNode* parent = AChildNode->GetParentNode(); parent && parent->GetTreeNode())
    ItemOf(parent->GetTreeNode())->addChild(item);
  else
    FList->addTopLevelItem(item);
  SetHasChildren(item, AChildNode->GetStatus().Contains(S::nsExpandable));
  // Draws the whole icon and so relies on FImage being set above.
  SetStateImage(item, CQXStateNone);
  return item;
}

// ---------------------------------------------------------------------------------------------
// IQXBaseFile

bool TfrmTree::CanClose() {
  TQXExplorerNode* node = GetSelectedNode();
  return node && node->GetStatus().Contains(S::nsActive);
}

void TfrmTree::Close() {
  TQXExplorerNode* node = GetSelectedNode();
  if (!node) return;
  node->Close();
  FHost.UpdatePropertyPageState(node);
  FHost.UpdateStatusBar(node);
}

void TfrmTree::Save() {
  // Without connection definitions there is nothing to save, and the call does nothing.
  if (IQXStanConnectionDefs* defs = FHost.GetConnectionDefs()) defs->Save(true);
}

void TfrmTree::SaveAs(const String&) { throw Exception(u"Cannot SaveAs connection definition file"); }

bool TfrmTree::IsModified() {
  IQXStanConnectionDefs* defs = FHost.GetConnectionDefs();
  if (!defs) return false;
  for (int i = 0; i < defs->GetCount(); ++i) {
    // One definition added, modified or deleted is enough; the rest are not looked at.
    const TQXDefinitionState state = defs->GetItems(i)->GetState();
    if (state == TQXDefinitionState::asAdded || state == TQXDefinitionState::asModified ||
        state == TQXDefinitionState::asDeleted)
      return true;
  }
  return false;
}

void TfrmTree::Post(std::function<void()> ACall) {
  // The call runs from the event loop, after the current handler has returned. With the frame as
  // context, it is dropped if the frame is destroyed before that.
  QTimer::singleShot(0, this, QXGuarded(std::move(ACall)));
}

}  // namespace Quonix
