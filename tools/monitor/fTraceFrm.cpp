#include "fTraceFrm.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStandardItemModel>
#include <QVBoxLayout>
#include <algorithm>

#include "QXApplication.h"
#include "fObjFrm.h"

namespace Quonix {

namespace {

constexpr int C_RowHeight = 16;

// The list: rows of one height, the vertical scroll bar's value the first row shown, so a row's
// place is reckoned from its number and nothing is kept per row. (The toolkit's list view lays out
// every row again when rows are added, and its table view keeps a header section per row whose
// positions are summed again after each addition: both cost in proportion to the rows held.)
// No search by typed letters (the rows hold no text to search); copying and selecting all are the
// window's commands, not the list's own.
class TTraceList : public QAbstractItemView {
 public:
  explicit TTraceList(QWidget* AParent) : QAbstractItemView(AParent) {}

  void setModel(QAbstractItemModel* AModel) override {
    QAbstractItemView::setModel(AModel);
    // The scroll range follows the row count at once: scrolling to the end right after rows came
    // must reach them.
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
      QObject::connect(AModel, signal, this, [this] { RowsChanged(); });
    QObject::connect(AModel, &QAbstractItemModel::modelReset, this, [this] { RowsChanged(); });
  }
  void keyboardSearch(const QString&) override {}

  QRect visualRect(const QModelIndex& AIndex) const override {
    if (!AIndex.isValid()) return {};
    return {0, (AIndex.row() - TopRow()) * C_RowHeight, viewport()->width(), C_RowHeight};
  }
  void scrollTo(const QModelIndex& AIndex, ScrollHint AHint) override {
    if (!AIndex.isValid()) return;
    const int row = AIndex.row(), top = TopRow(), page = FullRows();
    int first = top;
    switch (AHint) {
      case PositionAtTop: first = row; break;
      case PositionAtBottom: first = row - page + 1; break;
      case PositionAtCenter: first = row - page / 2; break;
      case EnsureVisible:
        if (row < top)
          first = row;
        else if (row >= top + page)
          first = row - page + 1;
        break;
    }
    verticalScrollBar()->setValue(first);
  }
  QModelIndex indexAt(const QPoint& APoint) const override {
    const int row = RowAt(APoint.y());
    return row >= 0 && row < RowCount() ? Index(row) : QModelIndex();
  }

 protected:
  bool event(QEvent* AEvent) override {
    if (AEvent->type() == QEvent::ShortcutOverride && IsCommand(static_cast<QKeyEvent*>(AEvent))) {
      AEvent->ignore();
      return true;
    }
    return QAbstractItemView::event(AEvent);
  }
  void keyPressEvent(QKeyEvent* AEvent) override {
    if (IsCommand(AEvent))
      AEvent->ignore();
    else
      QAbstractItemView::keyPressEvent(AEvent);
  }
  QModelIndex moveCursor(CursorAction AAction, Qt::KeyboardModifiers) override {
    const int count = RowCount();
    if (count == 0) return {};
    const QModelIndex current = currentIndex();
    int row = current.isValid() ? current.row() : -1;
    switch (AAction) {
      case MoveUp:
      case MovePrevious: row = row < 0 ? 0 : row - 1; break;
      case MoveDown:
      case MoveNext: ++row; break;
      case MovePageUp: row -= FullRows(); break;
      case MovePageDown: row = std::max(row, 0) + FullRows(); break;
      case MoveHome: row = 0; break;
      case MoveEnd: row = count - 1; break;
      default: row = std::max(row, 0); break;
    }
    return Index(std::clamp(row, 0, count - 1));
  }
  int horizontalOffset() const override { return 0; }
  int verticalOffset() const override { return TopRow() * C_RowHeight; }
  bool isIndexHidden(const QModelIndex&) const override { return false; }
  // The rows the rectangle (in the viewport's coordinates, reaching beyond it when the mouse or a
  // key extends a selection from a row scrolled away) touches.
  void setSelection(const QRect& ARect, QItemSelectionModel::SelectionFlags AFlags) override {
    const QRect rect = ARect.normalized();
    const int count = RowCount();
    const int first = std::max(RowAt(rect.top()), 0), last = std::min(RowAt(rect.bottom()), count - 1);
    QItemSelection rows;
    if (first <= last) rows.select(Index(first), Index(last));
    selectionModel()->select(rows, AFlags);
  }
  QRegion visualRegionForSelection(const QItemSelection& ASelection) const override {
    QRegion region;
    const int top = TopRow(), bottom = top + viewport()->height() / C_RowHeight;
    for (const QItemSelectionRange& range : ASelection) {
      const int first = std::max(range.top(), top), last = std::min(range.bottom(), bottom);
      if (first <= last)
        region += QRect(0, (first - top) * C_RowHeight, viewport()->width(), (last - first + 1) * C_RowHeight);
    }
    return region;
  }
  // Only the rows in the damaged part of the viewport are drawn.
  void paintEvent(QPaintEvent* AEvent) override {
    QPainter painter(viewport());
    QStyleOptionViewItem base;
    initViewItemOption(&base);
    const int top = TopRow();
    const int first = top + std::max(AEvent->rect().top(), 0) / C_RowHeight;
    const int last = std::min(top + AEvent->rect().bottom() / C_RowHeight, RowCount() - 1);
    const QModelIndex current = currentIndex();
    for (int row = first; row <= last; ++row) {
      const QModelIndex index = Index(row);
      QStyleOptionViewItem option = base;
      option.rect = QRect(0, (row - top) * C_RowHeight, viewport()->width(), C_RowHeight);
      if (selectionModel()->isSelected(index)) option.state |= QStyle::State_Selected;
      if (index == current && hasFocus()) option.state |= QStyle::State_HasFocus;
      itemDelegate()->paint(&painter, option, index);
    }
  }
  // A full page of rows when scrolled to the end: the last row is shown whole at the bottom.
  void updateGeometries() override {
    const int page = FullRows();
    verticalScrollBar()->setSingleStep(1);
    verticalScrollBar()->setPageStep(page);
    verticalScrollBar()->setRange(0, std::max(RowCount() - page, 0));
    QAbstractItemView::updateGeometries();
  }
  void scrollContentsBy(int, int ADy) override { viewport()->scroll(0, ADy * C_RowHeight); }

 private:
  static bool IsCommand(QKeyEvent* AEvent) {
    return AEvent->matches(QKeySequence::Copy) || AEvent->matches(QKeySequence::SelectAll);
  }
  int RowCount() const { return model() ? model()->rowCount(rootIndex()) : 0; }
  QModelIndex Index(int ARow) const { return model()->index(ARow, 0, rootIndex()); }
  int TopRow() const { return verticalScrollBar()->value(); }
  // The rows shown whole, at least one.
  int FullRows() const { return std::max(viewport()->height() / C_RowHeight, 1); }
  // The row at a height in the viewport, counted from the first row shown (negative above it).
  int RowAt(int AY) const { return TopRow() + (AY >= 0 ? AY / C_RowHeight : -((C_RowHeight - 1 - AY) / C_RowHeight)); }
  void RowsChanged() {
    updateGeometries();
    viewport()->update();
  }
};

}  // namespace

int TQXMoniTraceRows::rowCount(const QModelIndex& AParent) const { return AParent.isValid() ? 0 : FCount; }

QVariant TQXMoniTraceRows::data(const QModelIndex&, int) const {
  // The rows are drawn by the pane's owner from the buffer; the model holds nothing.
  return {};
}

void TQXMoniTraceRows::SetCount(int AValue) {
  AValue = std::max(AValue, 0);
  if (AValue == FCount) return;
  if (AValue == 0) {
    beginResetModel();
    FCount = 0;
    endResetModel();
  } else if (AValue > FCount) {
    beginInsertRows(QModelIndex(), FCount, AValue - 1);
    FCount = AValue;
    endInsertRows();
  } else {
    beginRemoveRows(QModelIndex(), AValue, FCount - 1);
    FCount = AValue;
    endRemoveRows();
  }
}

void TQXMoniTraceFrm::TDelegate::paint(QPainter* APainter, const QStyleOptionViewItem& AOption,
                                       const QModelIndex& AIndex) const {
  try {
    const bool selected = AOption.state & QStyle::State_Selected;
    APainter->save();
    APainter->fillRect(AOption.rect, AOption.palette.brush(selected ? QPalette::Highlight : QPalette::Base));
    APainter->setPen(AOption.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    APainter->setFont(AOption.font);
    APainter->setLayoutDirection(AOption.direction);
    if (FFrame->OnDrawItem) FFrame->OnDrawItem(AIndex.row(), *APainter, AOption.rect);
    APainter->restore();
  } catch (...) {
    APainter->restore();
    QXApplication::HandleCurrentException();
  }
}

QSize TQXMoniTraceFrm::TDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
  return {1, C_RowHeight};
}

TQXMoniTraceFrm::TQXMoniTraceFrm(QWidget* AParent) : QWidget(AParent), FRows(this) {
  setObjectName(QStringLiteral("frmMoniTrace"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  cxSplitter1 = new QSplitter(Qt::Vertical, this);
  cxSplitter1->setObjectName(QStringLiteral("cxSplitter1"));
  layout->addWidget(cxSplitter1);

  // Upper panel: the caption, the header of the columns and the list.
  auto* Panel4 = new QWidget(cxSplitter1);
  Panel4->setObjectName(QStringLiteral("Panel4"));
  auto* upper = new QVBoxLayout(Panel4);
  upper->setContentsMargins(5, 5, 5, 5);
  upper->setSpacing(2);
  lblLog = QXMoniNewBoldLabel("lblLog", "Log", Panel4);
  upper->addWidget(lblLog);
  FColumns = new QStandardItemModel(0, 3, this);
  FColumns->setHorizontalHeaderLabels({QStringLiteral("No"), QStringLiteral("Time"), QStringLiteral("Text")});
  HeaderControl1 = new QHeaderView(Qt::Horizontal, Panel4);
  HeaderControl1->setObjectName(QStringLiteral("HeaderControl1"));
  HeaderControl1->setModel(FColumns);
  HeaderControl1->setMinimumSectionSize(0);
  HeaderControl1->setSectionResizeMode(QHeaderView::Fixed);
  HeaderControl1->setStretchLastSection(true);
  HeaderControl1->setSectionsClickable(false);
  HeaderControl1->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  HeaderControl1->resizeSection(0, 50);
  HeaderControl1->resizeSection(1, 80);
  HeaderControl1->setFixedHeight(HeaderControl1->fontMetrics().height() + 8);
  HeaderControl1->setEnabled(false);  // it labels the columns only
  upper->addWidget(HeaderControl1);
  lbTrace = new TTraceList(Panel4);
  lbTrace->setObjectName(QStringLiteral("lbTrace"));
  lbTrace->setToolTip(QStringLiteral("Trace log"));
  lbTrace->setModel(&FRows);
  lbTrace->setItemDelegate(new TDelegate(this));
  lbTrace->setSelectionBehavior(QAbstractItemView::SelectRows);
  lbTrace->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lbTrace->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lbTrace->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  upper->addWidget(lbTrace, 1);
  cxSplitter1->addWidget(Panel4);

  // Lower panel: the full text of the selected line.
  lblDetails = QXMoniNewBoldLabel("lblDetails", "Details", this);
  mmDetails = new QPlainTextEdit(this);
  mmDetails->setObjectName(QStringLiteral("mmDetails"));
  mmDetails->setToolTip(QStringLiteral("Current trace log item"));
  mmDetails->setReadOnly(true);
  mmDetails->setLineWrapMode(QPlainTextEdit::NoWrap);
  mmDetails->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  mmDetails->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QWidget* pnlDetails = QXMoniNewCaptioned(lblDetails, mmDetails, cxSplitter1);
  pnlDetails->setObjectName(QStringLiteral("pnlDetails"));
  pnlDetails->layout()->setContentsMargins(5, 5, 5, 5);
  cxSplitter1->addWidget(pnlDetails);
  cxSplitter1->setStretchFactor(0, 1);
  cxSplitter1->setSizes({300, 127});

  auto click = QXGuarded([this] {
    if (OnClick) OnClick();
  });
  QObject::connect(lbTrace->selectionModel(), &QItemSelectionModel::currentChanged, this, click);
  QObject::connect(lbTrace, &QAbstractItemView::clicked, this, click);
}

int TQXMoniTraceFrm::GetItemIndex() const {
  const QModelIndex current = lbTrace->selectionModel()->currentIndex();
  if (current.isValid() && lbTrace->selectionModel()->isSelected(current)) return current.row();
  const QModelIndexList rows = lbTrace->selectionModel()->selectedIndexes();
  return rows.isEmpty() ? -1 : rows.last().row();
}

void TQXMoniTraceFrm::SetItemIndex(int AIndex) {
  if (AIndex < 0 || AIndex >= FRows.GetCount()) {
    lbTrace->selectionModel()->clear();
    return;
  }
  const QModelIndex index = FRows.index(AIndex);
  lbTrace->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  lbTrace->scrollTo(index);
}

bool TQXMoniTraceFrm::IsSelected(int AIndex) const {
  return lbTrace->selectionModel()->isRowSelected(AIndex, QModelIndex());
}

std::vector<int> TQXMoniTraceFrm::SelectedRows() const {
  // From the selection's ranges: no visit of the unselected rows of a large list.
  std::vector<int> rows;
  for (const QItemSelectionRange& range : lbTrace->selectionModel()->selection())
    for (int row = range.top(); row <= range.bottom(); ++row) rows.push_back(row);
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

bool TQXMoniTraceFrm::HasSelection() const { return lbTrace->selectionModel()->hasSelection(); }

void TQXMoniTraceFrm::SelectAll() {
  lbTrace->setUpdatesEnabled(false);
  lbTrace->selectAll();
  lbTrace->setUpdatesEnabled(true);
}

void TQXMoniTraceFrm::Repaint() { lbTrace->viewport()->update(); }

}  // namespace Quonix
