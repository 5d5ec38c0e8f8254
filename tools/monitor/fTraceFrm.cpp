#include "fTraceFrm.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QTableView>
#include <QPainter>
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

// The list, without the search by typed letters (the rows hold no text to search); copying and
// selecting all are the window's commands, not the list's own. A table of one column with rows of
// one fixed height: rows added at the end cost no layout of those before (a list view lays out
// every row again when rows are inserted).
class TTraceList : public QTableView {
 public:
  using QTableView::QTableView;
  void keyboardSearch(const QString&) override {}

 protected:
  bool event(QEvent* AEvent) override {
    if (AEvent->type() == QEvent::ShortcutOverride && IsCommand(static_cast<QKeyEvent*>(AEvent))) {
      AEvent->ignore();
      return true;
    }
    return QTableView::event(AEvent);
  }
  void keyPressEvent(QKeyEvent* AEvent) override {
    if (IsCommand(AEvent))
      AEvent->ignore();
    else
      QTableView::keyPressEvent(AEvent);
  }

 private:
  static bool IsCommand(QKeyEvent* AEvent) {
    return AEvent->matches(QKeySequence::Copy) || AEvent->matches(QKeySequence::SelectAll);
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
  lbTrace->horizontalHeader()->hide();
  lbTrace->horizontalHeader()->setStretchLastSection(true);
  lbTrace->verticalHeader()->hide();
  lbTrace->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  lbTrace->verticalHeader()->setMinimumSectionSize(1);
  lbTrace->verticalHeader()->setDefaultSectionSize(C_RowHeight);
  lbTrace->setShowGrid(false);
  lbTrace->setWordWrap(false);
  lbTrace->setCornerButtonEnabled(false);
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
  QObject::connect(lbTrace, &QTableView::clicked, this, click);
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
