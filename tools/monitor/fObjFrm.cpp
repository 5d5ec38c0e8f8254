/*
 * Builds the objects pane, a tree on the left and a property grid over a memo on the right, and
 * keeps the three in step. Adapter records insert themselves through the node methods (AddChild,
 * SetData, FindChild and the like), and a change of the current item runs tvAdaptersChange, which
 * asks the focused record for its rows and SQL. Tree items hold raw pointers to records, and
 * FIndexes holds raw pointers to items. Items must therefore leave the index before they are
 * deleted one by one, and records the pane owns are freed after the items.
 */
#include "fObjFrm.h"

#include <QHeaderView>
#include <QLabel>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "QXApplication.h"
#include "QXVerticalGrid.h"
#include "uQXGUIxFormsMemo.h"

namespace Quonix {

namespace {

// Painting of a widget off for a scope, on again however the scope is left.
class TPaintLock {
 public:
  // The old state is read before the body switches updates off. A lock nested in another on the
  // same widget so restores "off", and painting resumes when the outer one ends.
  explicit TPaintLock(QWidget* AWidget) : FWidget(AWidget), FWas(AWidget->updatesEnabled()) {
    FWidget->setUpdatesEnabled(false);
  }
  ~TPaintLock() { FWidget->setUpdatesEnabled(FWas); }
  TPaintLock(const TPaintLock&) = delete;
  TPaintLock& operator=(const TPaintLock&) = delete;

 private:
  QWidget* FWidget;
  bool FWas;
};

// A child's key in its parent's index: the text as AnsiSameText compares it, its upper case. The
// case mapping is the root locale's, which maps plain ASCII letter by letter: such a text (every
// name the library gives its objects) is mapped here, the rest by AnsiUpperCase.
String KeyOf(const String& AText) {
  String key(AText);
  for (char16_t& ch : key) {
    // One character outside ASCII drops the partly mapped key and maps the whole original text
    // instead.
    if (ch >= 0x80) return AnsiUpperCase(AText);
    // The two cases lie 32 apart: 'a' (97) becomes 'A' (65), so "Emp1" gives "EMP1".
    if (ch >= u'a' && ch <= u'z') ch = static_cast<char16_t>(ch - (u'a' - u'A'));
  }
  return key;
}

}  // namespace

QLabel* QXMoniNewBoldLabel(const char* AName, const char* ACaption, QWidget* AParent) {
  auto* label = new QLabel(QString::fromUtf8(ACaption), AParent);
  label->setObjectName(QLatin1String(AName));
  // Plain text shows markup characters in a caption as they are.
  label->setTextFormat(Qt::PlainText);
  QFont bold = label->font();
  bold.setBold(true);
  label->setFont(bold);
  return label;
}

// A panel of a label over its control.
QWidget* QXMoniNewCaptioned(QLabel* ALabel, QWidget* AControl, QWidget* AParent) {
  auto* panel = new QWidget(AParent);
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(2);
  ALabel->setParent(panel);
  AControl->setParent(panel);
  layout->addWidget(ALabel);
  // The stretch of 1 gives spare height to the control; the label has none.
  layout->addWidget(AControl, 1);
  return panel;
}

TQXMoniObjectsFrm::TQXMoniObjectsFrm(QWidget* AParent) : QWidget(AParent) {
  setObjectName(QStringLiteral("frmMoniObjects"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  cxSplitter1 = new QSplitter(Qt::Horizontal, this);
  cxSplitter1->setObjectName(QStringLiteral("cxSplitter1"));
  layout->addWidget(cxSplitter1);

  lblObjects = QXMoniNewBoldLabel("lblObjects", "Objects", this);
  tvAdapters = new QTreeWidget(this);
  tvAdapters->setObjectName(QStringLiteral("tvAdapters"));
  tvAdapters->setColumnCount(1);
  tvAdapters->setHeaderHidden(true);
  tvAdapters->header()->setStretchLastSection(true);
  // Without editing in place, a node's text stays equal to the key AddChild indexed it under,
  // which Delete relies on.
  tvAdapters->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tvAdapters->setTextElideMode(Qt::ElideRight);
  tvAdapters->setUniformRowHeights(true);
  QWidget* left = QXMoniNewCaptioned(lblObjects, tvAdapters, cxSplitter1);
  cxSplitter1->addWidget(left);

  cxSplitter2 = new QSplitter(Qt::Vertical, cxSplitter1);
  cxSplitter2->setObjectName(QStringLiteral("cxSplitter2"));
  lblProps = QXMoniNewBoldLabel("lblProps", "&Properties", this);
  lblProps->setTextFormat(Qt::AutoText);  // the mnemonic's underline
  vgProps = new QXVerticalGrid(this);
  vgProps->setObjectName(QStringLiteral("vgProps"));
  vgProps->SetRowHeaderWidth(200);
  catStat = vgProps->AddCategory(u"Statistics");
  catParams = vgProps->AddCategory(u"Parameters");
  lblProps->setBuddy(vgProps);
  cxSplitter2->addWidget(QXMoniNewCaptioned(lblProps, vgProps, cxSplitter2));
  lblSQL = QXMoniNewBoldLabel("lblSQL", "&SQL", this);
  lblSQL->setTextFormat(Qt::AutoText);
  mmSQL = new TQXGUIxFormsMemo(this);
  mmSQL->setObjectName(QStringLiteral("mmSQL"));
  mmSQL->SetReadOnly(true);
  lblSQL->setBuddy(mmSQL);
  cxSplitter2->addWidget(QXMoniNewCaptioned(lblSQL, mmSQL, cxSplitter2));
  cxSplitter1->addWidget(cxSplitter2);
  // Index 1 is the right-hand splitter, added after the tree's panel, so it takes the extra width
  // when the window grows.
  cxSplitter1->setStretchFactor(1, 1);
  cxSplitter1->setSizes({185, 400});

  // Connected last, because the handler uses the grid, its two categories and the memo.
  QObject::connect(tvAdapters, &QTreeWidget::currentItemChanged, this, QXGuarded([this] { tvAdaptersChange(); }));
}

TQXMoniObjectsFrm::~TQXMoniObjectsFrm() {
  // The tree's nodes refer to the kept records: they go first.
  QObject::disconnect(tvAdapters, nullptr, this, nullptr);
  // Member records would otherwise be freed before the base class deletes the tree widget. The
  // disconnect comes first so that clearing cannot run tvAdaptersChange on a pane being destroyed.
  ClearTree();
}

TQXMoniAdapterInfo* TQXMoniObjectsFrm::GetFocusedAdapter() const {
  QTreeWidgetItem* item = tvAdapters->currentItem();
  // An item that never got SetData holds an invalid QVariant, which converts to a null pointer.
  // Null thus means either no current item or a node without a record.
  return item ? static_cast<TQXMoniAdapterInfo*>(item->data(0, Qt::UserRole).value<void*>()) : nullptr;
}

void TQXMoniObjectsFrm::tvAdaptersChange() {
  TPaintLock grid(vgProps);
  TPaintLock memo(mmSQL);
  // Only the rows go; both categories stay, since catStat and catParams are used again below.
  vgProps->DeleteRows(catStat);
  vgProps->DeleteRows(catParams);
  mmSQL->SetLines(String());
  TQXMoniAdapterInfo* info = GetFocusedAdapter();
  // With no record the pane stays emptied, and the locks turn painting on again.
  if (!info) return;
  std::vector<TQXMoniStatRow> rows;
  String sql;
  info->ShowStat(rows, sql);
  int stats = 0, params = 0;
  for (const TQXMoniStatRow& row : rows) {
    vgProps->SetCategory(row.Parameter ? catParams : catStat);
    // Each kind counts on its own: a statistic, a parameter and a statistic become Stat0, Param0
    // and Stat1. The names must differ because SetText finds the row by name.
    const String name = row.Parameter ? u"Param" + IntToStr(params++) : u"Stat" + IntToStr(stats++);
    vgProps->AddRow(TQXGridEditor::geReadOnly, name, row.Caption);
    vgProps->SetText(name, row.Value);
  }
  mmSQL->SetLines(sql);
}

void TQXMoniObjectsFrm::ClearTree() {
  // Items go before the records they point to, and the index goes too, as its keys and lists are
  // addresses of deleted items.
  tvAdapters->clear();
  FIndexes.clear();
  FKeptAdapters.clear();
}

void TQXMoniObjectsFrm::Clear() {
  {
    TPaintLock lock(tvAdapters);
    ClearTree();
  }
  // Called directly, so the right side is refreshed whether or not clearing the tree signalled a
  // change of current item.
  tvAdaptersChange();
}

void TQXMoniObjectsFrm::FillAdapterTree(TQXMoniClientInfo* AClient) {
  {
    TPaintLock lock(tvAdapters);
    ClearTree();
    if (AClient)
      for (int i = 0; i < AClient->GetAdapterCount(); ++i) AClient->GetAdapter(i)->InsertIntoTree(*this);
  }
  tvAdaptersChange();
}

void TQXMoniObjectsFrm::KeepAdapters(TQXMoniClientInfo& AClient) {
  // Moving a unique_ptr changes the owner but not the record's address, so the pointers stored in
  // the tree items stay valid and the tree needs no rebuild.
  for (auto& info : AClient.TakeAdapters()) FKeptAdapters.push_back(std::move(info));
}

IQXMoniAdapterTree::TNode TQXMoniObjectsFrm::Root() { return tvAdapters->invisibleRootItem(); }

int TQXMoniObjectsFrm::ChildCount(TNode ANode) { return Item(ANode)->childCount(); }

// Qt returns null for an index out of range.
IQXMoniAdapterTree::TNode TQXMoniObjectsFrm::Child(TNode ANode, int AIndex) { return Item(ANode)->child(AIndex); }

IQXMoniAdapterTree::TNode TQXMoniObjectsFrm::Parent(TNode ANode) {
  // A top-level item has no parent of its own: its parent is the invisible root.
  QTreeWidgetItem* parent = Item(ANode)->parent();
  // The root's parent is therefore the root itself: a loop climbing the tree must stop at Root(),
  // not wait for null.
  return parent ? parent : tvAdapters->invisibleRootItem();
}

String TQXMoniObjectsFrm::Text(TNode ANode) { return QXFromQString(Item(ANode)->text(0)); }

IQXMoniAdapterTree::TNode TQXMoniObjectsFrm::FindChild(TNode ANode, const String& AText) {
  const auto index = FIndexes.find(Item(ANode));
  if (index == FIndexes.end()) return nullptr;
  const auto children = index->second.find(KeyOf(AText));
  // Delete removes emptied lists, so front() has an element; among equal texts it is the earliest
  // sibling.
  return children == index->second.end() ? nullptr : children->second.front();
}

IQXMoniAdapterTree::TNode TQXMoniObjectsFrm::AddChild(TNode AParent, const String& AText) {
  QTreeWidgetItem* parent = Item(AParent);
  auto* item = new QTreeWidgetItem(parent, QStringList{QXToQString(AText)});
  // The new item is appended to its siblings and to its list alike, which keeps both in the same
  // order. "Emp" and "EMP" share the list under "EMP".
  FIndexes[parent][KeyOf(AText)].push_back(item);
  return item;
}

// Drops the indexes of a whole subtree. It must run while the items still exist, and a leftover
// entry could be taken for that of a later item allocated at the same address.
void TQXMoniObjectsFrm::Forget(QTreeWidgetItem* AItem) {
  for (int i = 0; i < AItem->childCount(); ++i) Forget(AItem->child(i));
  FIndexes.erase(AItem);
}

void TQXMoniObjectsFrm::Delete(TNode ANode) {
  QTreeWidgetItem* item = Item(ANode);
  QTreeWidgetItem* parent = Item(Parent(ANode));
  const auto index = FIndexes.find(parent);
  if (index != FIndexes.end()) {
    const auto children = index->second.find(KeyOf(Text(ANode)));
    if (children != index->second.end()) {
      // Removes this item alone; siblings with the same key stay findable.
      std::erase(children->second, item);
      if (children->second.empty()) index->second.erase(children);
    }
  }
  Forget(item);
  // Qt detaches the item from its parent and deletes its children with it. The records they point
  // to are not freed here.
  delete item;
}

TQXMoniAdapterInfo* TQXMoniObjectsFrm::Data(TNode ANode) {
  return static_cast<TQXMoniAdapterInfo*>(Item(ANode)->data(0, Qt::UserRole).value<void*>());
}

void TQXMoniObjectsFrm::SetData(TNode ANode, TQXMoniAdapterInfo* AInfo) {
  // Stored as void* from exactly this pointer type, the type Data and GetFocusedAdapter cast back
  // to. The item does not own the record.
  Item(ANode)->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void*>(AInfo)));
}

void TQXMoniObjectsFrm::Focus(TNode ANode) {
  tvAdapters->scrollToItem(Item(ANode));
  // Making another item current triggers tvAdaptersChange through the signal.
  tvAdapters->setCurrentItem(Item(ANode));
}

}  // namespace Quonix
