// The monitor's trace pane: the lines of the buffer shown, as a list that holds none of them (its
// row count is set from the buffer and each visible row is drawn on demand by the main window),
// under a header labelling the number, time and text columns, and the full text of the selected
// line below. The list's rows are all of one height, so where a row lies is reckoned from its
// number: neither adding rows nor jumping through them visits the rows in between.
#pragma once

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <QWidget>
#include <functional>

class QAbstractItemView;
class QHeaderView;
class QLabel;
class QPainter;
class QPlainTextEdit;
class QSplitter;
class QStandardItemModel;

namespace Quonix {

// The rows of the list: only their count, which the owner sets.
class TQXMoniTraceRows : public QAbstractListModel {
 public:
  using QAbstractListModel::QAbstractListModel;
  int rowCount(const QModelIndex& AParent = QModelIndex()) const override;
  QVariant data(const QModelIndex& AIndex, int ARole) const override;
  int GetCount() const { return FCount; }
  // Rows added or removed at the end keep the selection of the rows that stay; 0 drops all.
  void SetCount(int AValue);

 private:
  int FCount = 0;
};

class TQXMoniTraceFrm : public QWidget {
 public:
  // Draws one row: its index, the painter and the row's rectangle, the background filled.
  using TDrawItemEvent = std::function<void(int AIndex, QPainter& ACanvas, const QRect& ARect)>;

  explicit TQXMoniTraceFrm(QWidget* AParent = nullptr);

  QAbstractItemView* GetTrace() const { return lbTrace; }
  QHeaderView* GetHeader() const { return HeaderControl1; }
  QPlainTextEdit* GetDetails() const { return mmDetails; }
  QSplitter* GetSplitter() const { return cxSplitter1; }

  int GetCount() const { return FRows.GetCount(); }
  void SetCount(int AValue) { FRows.SetCount(AValue); }
  // The selected row with the focus (the last one clicked or moved to), or -1.
  int GetItemIndex() const;
  // Selects the row alone, makes it current and scrolls it into view.
  void SetItemIndex(int AIndex);
  bool IsSelected(int AIndex) const;
  // The selected rows in ascending order.
  std::vector<int> SelectedRows() const;
  bool HasSelection() const;
  void SelectAll();
  // Paints the visible rows again.
  void Repaint();

  TDrawItemEvent OnDrawItem;
  // A row was picked (mouse or keys).
  std::function<void()> OnClick;

 private:
  class TDelegate : public QStyledItemDelegate {
   public:
    explicit TDelegate(TQXMoniTraceFrm* AFrame) : QStyledItemDelegate(AFrame), FFrame(AFrame) {}
    void paint(QPainter* APainter, const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override;
    QSize sizeHint(const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override;

   private:
    TQXMoniTraceFrm* FFrame;
  };

  QLabel* lblLog;
  QHeaderView* HeaderControl1;
  QStandardItemModel* FColumns;
  QAbstractItemView* lbTrace;
  QSplitter* cxSplitter1;
  QLabel* lblDetails;
  QPlainTextEdit* mmDetails;
  TQXMoniTraceRows FRows;
};

}  // namespace Quonix
