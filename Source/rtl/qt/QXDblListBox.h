// A picker of two lists: the source fields and the included ones, with buttons that include,
// exclude, include all, exclude all and move an included field up or down. Insert includes and
// Delete excludes in either list. Items are dragged from one list to the other, or within the
// included list to reorder it; the source list refuses its own items. A drag carries the
// items' list in a format of its own, so a drop event sent by hand (as tests do) is taken like
// one that came from a drag. Each item keeps its attached data (Qt::UserRole) as it moves.
#pragma once

#include <QListWidget>
#include <QWidget>

class QLabel;
class QToolButton;

namespace Quonix {

class QXDblListBox : public QWidget {
 public:
  explicit QXDblListBox(QWidget* AParent = nullptr);

  // The drag format; its data is the source list's address within this process.
  static QString MimeType();

  QLabel* DstLabel;
  QLabel* SrcLabel;
  QListWidget* SrcList;
  QToolButton* IncludeBtn;
  QToolButton* IncAllBtn;
  QToolButton* ExcludeBtn;
  QToolButton* ExAllBtn;
  QToolButton* UpBtn;
  QToolButton* DownBtn;
  QListWidget* DstList;

  bool GetSrcItemsSorted() const { return SrcList->isSortingEnabled(); }
  void SetSrcItemsSorted(bool AValue);
  // Include and include-all while the source has items; the other four while the included list has.
  void SetButtons();
  // The selected items of one list moved to the other (see the buttons).
  void Include() { MoveSelected(SrcList, DstList); }
  void Exclude() { MoveSelected(DstList, SrcList); }
  void IncludeAll() { MoveAll(SrcList, DstList); }
  void ExcludeAll() { MoveAll(DstList, SrcList); }
  void MoveUp();
  void MoveDown();
  // True when a drag from ASource may be dropped on ATarget.
  bool AcceptsDrop(QListWidget* ASource, QListWidget* ATarget) const;
  // The selected items of ASource, in their order, before the item at APos of ATarget (after the
  // last item when there is none there).
  void Drop(QListWidget* ASource, QListWidget* ATarget, const QPoint& APos);

 protected:
  void resizeEvent(QResizeEvent* AEvent) override;
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

 private:
  class TList;
  // Walking the selection from the last item to the first, each is appended to ATo; then the
  // first selected index, clamped, is selected again in AFrom, which gets the focus.
  void MoveSelected(QListWidget* AFrom, QListWidget* ATo);
  void MoveAll(QListWidget* AFrom, QListWidget* ATo);
  void Realign();
  QListWidget* ListOf(QObject* AWatched) const;
};

}  // namespace Quonix
