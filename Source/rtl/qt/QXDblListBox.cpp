/*
 * Moves items between a source list and an included list, and reorders the included one. Buttons
 * and the Insert and Delete keys lead to MoveSelected, MoveAll, MoveUp or MoveDown; drags pass
 * through eventFilter, which asks AcceptsDrop and then calls Drop. An item is taken out of its
 * list and the same object put into the other, so its data goes with it and it belongs to no list
 * in between. The button states follow the item counts and are set again after a move.
 */
#include "QXDblListBox.h"

#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QToolButton>
#include <algorithm>

#include "QXApplication.h"

namespace Quonix {

// A list whose drags carry its address in the picker's own format.
class QXDblListBox::TList : public QListWidget {
 public:
  explicit TList(QWidget* AParent) : QListWidget(AParent) {
    setSelectionMode(ExtendedSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(DragDrop);
  }

 protected:
  QMimeData* mimeData(const QList<QListWidgetItem*>& AItems) const override {
    QMimeData* data = QListWidget::mimeData(AItems);
    // The address is written as decimal text and later compared with a QListWidget pointer. The
    // two agree because QListWidget is the first and sole base of this class.
    data->setData(MimeType(), QByteArray::number(reinterpret_cast<quintptr>(this)));
    return data;
  }
};

namespace {

QToolButton* NewButton(QWidget* AParent, const char* AName, const char* ACaption, const char* AHint) {
  auto* button = new QToolButton(AParent);
  button->setObjectName(QLatin1String(AName));
  button->setText(QString::fromUtf8(ACaption));
  button->setToolTip(QString::fromUtf8(AHint));
  button->setFixedSize(24, 24);
  return button;
}

QLabel* NewLabel(QWidget* AParent, const char* AName, const char* ACaption) {
  auto* label = new QLabel(QString::fromUtf8(ACaption), AParent);
  label->setObjectName(QLatin1String(AName));
  return label;
}

// The lowest selected row, -1 without a selection.
int FirstSelected(QListWidget* AList) {
  int first = -1;
  for (int i = 0; i < AList->count() && first < 0; ++i)
    if (AList->item(i)->isSelected()) first = i;
  return first;
}

// A row out of range leaves nothing selected, which is what an emptied list needs: its last row
// works out as -1.
void SelectOnly(QListWidget* AList, int ARow) {
  AList->clearSelection();
  if (ARow < 0 || ARow >= AList->count()) return;
  AList->setCurrentRow(ARow, QItemSelectionModel::ClearAndSelect);
}

}  // namespace

QString QXDblListBox::MimeType() { return QStringLiteral("application/x-quonix-dbllistbox"); }

QXDblListBox::QXDblListBox(QWidget* AParent) : QWidget(AParent) {
  DstLabel = NewLabel(this, "DstLabel", "&Included fields:");
  SrcLabel = NewLabel(this, "SrcLabel", "&Source fields:");
  SrcList = new TList(this);
  SrcList->setObjectName(QStringLiteral("SrcList"));
  SrcList->setToolTip(QStringLiteral("A list of accessible source fields"));
  SrcList->setSortingEnabled(true);
  IncludeBtn = NewButton(this, "IncludeBtn", "&>", "Include field");
  IncAllBtn = NewButton(this, "IncAllBtn", ">>", "Include all fields");
  ExcludeBtn = NewButton(this, "ExcludeBtn", "&<", "Exclude field");
  ExAllBtn = NewButton(this, "ExAllBtn", "<<", "Exclude all fields");
  UpBtn = NewButton(this, "UpBtn", "&^", "Move field up");
  DownBtn = NewButton(this, "DownBtn", "&v", "Move field down");
  DstList = new TList(this);
  DstList->setObjectName(QStringLiteral("DstList"));
  DstList->setToolTip(QStringLiteral("A list of included fields"));
  // The buddy makes the label's mnemonic key put the focus in the list.
  SrcLabel->setBuddy(SrcList);
  DstLabel->setBuddy(DstList);
  setTabOrder(SrcList, DstList);
  for (QListWidget* list : {SrcList, DstList}) {
    list->installEventFilter(this);
    // Keys reach the list itself while drags reach its viewport, so both are watched and ListOf
    // maps either to the list.
    list->viewport()->installEventFilter(this);
    QObject::connect(list, &QListWidget::itemSelectionChanged, this, QXGuarded([this] { SetButtons(); }));
  }
  QObject::connect(IncludeBtn, &QToolButton::clicked, this, QXGuarded([this] { Include(); }));
  QObject::connect(IncAllBtn, &QToolButton::clicked, this, QXGuarded([this] { IncludeAll(); }));
  QObject::connect(ExcludeBtn, &QToolButton::clicked, this, QXGuarded([this] { Exclude(); }));
  QObject::connect(ExAllBtn, &QToolButton::clicked, this, QXGuarded([this] { ExcludeAll(); }));
  QObject::connect(UpBtn, &QToolButton::clicked, this, QXGuarded([this] { MoveUp(); }));
  QObject::connect(DownBtn, &QToolButton::clicked, this, QXGuarded([this] { MoveDown(); }));
  // The children have no places yet. They get them from resizeEvent, which Qt holds back until the
  // widget is shown.
  resize(422, 270);
  SetButtons();
}

void QXDblListBox::SetSrcItemsSorted(bool AValue) { SrcList->setSortingEnabled(AValue); }

// Looks at the counts, not at the selection. Code that fills a list directly should call this, as
// adding items does not by itself.
void QXDblListBox::SetButtons() {
  const bool source = SrcList->count() > 0;
  const bool included = DstList->count() > 0;
  IncludeBtn->setEnabled(source);
  IncAllBtn->setEnabled(source);
  ExcludeBtn->setEnabled(included);
  ExAllBtn->setEnabled(included);
  UpBtn->setEnabled(included);
  DownBtn->setEnabled(included);
}

// Going from the last row down keeps the rows still to be visited in place, and appends in reverse
// to an unsorted list. With B and D selected in A B C D, the target gets D, B; the first selected
// row was 1, so C, now at row 1, is selected.
void QXDblListBox::MoveSelected(QListWidget* AFrom, QListWidget* ATo) {
  const int first = FirstSelected(AFrom);
  for (int i = AFrom->count() - 1; i >= 0; --i)
    if (AFrom->item(i)->isSelected()) ATo->addItem(AFrom->takeItem(i));
  ATo->clearSelection();
  AFrom->setFocus();
  SelectOnly(AFrom, first < 0 ? 0 : std::min(first, AFrom->count() - 1));
  SetButtons();
}

// Taking row 0 each time keeps the order in an unsorted target. The focus goes to the target
// because the other list is now empty.
void QXDblListBox::MoveAll(QListWidget* AFrom, QListWidget* ATo) {
  while (AFrom->count() > 0) ATo->addItem(AFrom->takeItem(0));
  ATo->clearSelection();
  ATo->setFocus();
  SetButtons();
}

void QXDblListBox::MoveUp() {
  const int i = FirstSelected(DstList);
  if (i <= 0) return;
  // The item is out before the insertion, so the index counts in the shortened list: moving C in A
  // B C leaves A B, and inserting at 1 gives A C B.
  DstList->insertItem(i - 1, DstList->takeItem(i));
  SelectOnly(DstList, i - 1);
}

void QXDblListBox::MoveDown() {
  const int i = FirstSelected(DstList);
  if (i < 0 || i >= DstList->count() - 1) return;
  // Moving A in A B C leaves B C, and inserting at 1 gives B A C.
  DstList->insertItem(i + 1, DstList->takeItem(i));
  SelectOnly(DstList, i + 1);
}

bool QXDblListBox::AcceptsDrop(QListWidget* ASource, QListWidget* ATarget) const {
  return ASource && ATarget && (ASource != ATarget || ATarget == DstList);
}

void QXDblListBox::Drop(QListWidget* ASource, QListWidget* ATarget, const QPoint& APos) {
  const QModelIndex under = ATarget->indexAt(APos);
  // Between two lists, each item goes in at this same row, in front of the one before it, so an
  // unsorted target gets them in their order. Within one list, A and C of A B C D E dropped on E
  // start at 4, go in at 3 and then 2, and give B D A C E.
  int target = under.isValid() ? under.row() : ATarget->count();
  for (int i = ASource->count() - 1; i >= 0; --i) {
    if (!ASource->item(i)->isSelected()) continue;
    // Within one list, a row taken out above the drop point moves that point up by one, so the
    // block lands where it was dropped in its own order.
    if (ASource == ATarget && i < target) --target;
    QListWidgetItem* item = ASource->takeItem(i);
    ATarget->insertItem(std::min(target, ATarget->count()), item);
  }
  if (SrcList->isSortingEnabled()) {
    SrcList->setSortingEnabled(false);
    SrcList->setSortingEnabled(true);
  }
  SetButtons();
}

QListWidget* QXDblListBox::ListOf(QObject* AWatched) const {
  if (AWatched == SrcList || AWatched == SrcList->viewport()) return SrcList;
  if (AWatched == DstList || AWatched == DstList->viewport()) return DstList;
  return nullptr;
}

bool QXDblListBox::eventFilter(QObject* AWatched, QEvent* AEvent) {
  QListWidget* list = ListOf(AWatched);
  if (!list) return QWidget::eventFilter(AWatched, AEvent);
  try {
    switch (AEvent->type()) {
      case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(AEvent)->key();
        if (key != Qt::Key_Insert && key != Qt::Key_Delete) break;
        if (key == Qt::Key_Insert) Include();
        else Exclude();
        return true;
      }
      case QEvent::DragEnter:
      case QEvent::DragMove:
      case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(AEvent);
        const QMimeData* data = drop->mimeData();
        QListWidget* source = nullptr;
        if (data && data->hasFormat(MimeType())) {
          const quintptr address = data->data(MimeType()).toULongLong();
          // The number is compared, not followed as a pointer. A drag from another picker matches
          // neither list, leaves source nil and is refused.
          if (address == reinterpret_cast<quintptr>(SrcList)) source = SrcList;
          if (address == reinterpret_cast<quintptr>(DstList)) source = DstList;
        }
        if (!AcceptsDrop(source, list)) {
          drop->ignore();
          // Returning true after the refusal keeps the list's own drop handling from taking the
          // event.
          return true;
        }
        drop->setDropAction(Qt::MoveAction);
        drop->accept();
        // Enter and move events just get their answer; the items change place on the drop itself.
        if (AEvent->type() == QEvent::Drop) Drop(source, list, drop->position().toPoint());
        return true;
      }
      default:
        break;
    }
  } catch (...) {
    QXApplication::HandleCurrentException();
    return true;
  }
  return QWidget::eventFilter(AWatched, AEvent);
}

void QXDblListBox::resizeEvent(QResizeEvent* AEvent) {
  QWidget::resizeEvent(AEvent);
  Realign();
}

void QXDblListBox::Realign() {
  const QRect inner = contentsRect();
  // The 43 covers the gaps of 9, the 24 of the buttons and 1 to spare. An inner width of 422 from
  // 0 gives lists of 189, buttons at 198 and the right list at 231, ending at 420.
  const int width = (inner.width() - 43) / 2;
  SrcLabel->setGeometry(inner.left(), inner.top(), width, 16);
  const int listTop = inner.top() + 16 + 4;
  // QRect's bottom() is the last row inside, hence the 1 added. A widget lower than the label
  // gives height 0, not a negative one.
  const int listHeight = std::max(0, inner.bottom() + 1 - listTop);
  SrcList->setGeometry(inner.left(), listTop, width, listHeight);
  const int buttons = inner.left() + width + 9;
  int top = listTop;
  for (QToolButton* button : {IncludeBtn, IncAllBtn, ExcludeBtn, ExAllBtn, UpBtn, DownBtn}) {
    button->move(buttons, top);
    top += button->height() + 10;
  }
  const int right = buttons + 24 + 9;
  DstLabel->setGeometry(right, inner.top(), width, 16);
  DstList->setGeometry(right, listTop, width, listHeight);
  SetButtons();
}

}  // namespace Quonix
