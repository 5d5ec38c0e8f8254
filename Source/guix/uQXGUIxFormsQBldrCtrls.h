// The query builder's diagram: a scrollable area holding one window per table (a caption and a
// check list of the table's columns) and the links between two columns, and the controller base
// that ties them to the builder form. The diagram is the query: its tables and links are the
// area's child widgets; Snapshot and Apply turn them into the Qt-free model and back.
#pragma once

#include <QFrame>
#include <QListWidget>
#include <QMimeData>
#include <QPointer>
#include <QScrollArea>
#include <QTableWidget>
#include <functional>
#include <vector>

#include "RtlTypes.h"
#include "uQXGUIxFormsQBldrModel.h"

class QLabel;
class QMenu;
class QPainter;
class QToolButton;

namespace Quonix {

class TQXGUIxFormsQBldrArea;
class TQXGUIxFormsQBldrTable;
class TQXGUIxFormsQBldrLink;

// What a drag from the table list or a field list carries: the list it started from.
class TQXGUIxFormsQBldrDragData : public QMimeData {
 public:
  explicit TQXGUIxFormsQBldrDragData(QWidget* ASource) : FSource(ASource) {}
  QWidget* GetSource() const { return FSource.data(); }
  // The list a drag event comes from, or nil for a drag of something else.
  static QWidget* SourceOf(const QMimeData* AData);

 private:
  QPointer<QWidget> FSource;
};

// The list of the database's table names; a drag source for the area.
class TQXGUIxFormsQBldrTableList : public QListWidget {
 public:
  explicit TQXGUIxFormsQBldrTableList(QWidget* AParent = nullptr);

 protected:
  QMimeData* mimeData(const QList<QListWidgetItem*>& AItems) const override;
};

// Ties the diagram to the builder form: knows the focused object (a table, a link or the area;
// for a table also the focused field) and answers what the diagram asks.
class TQXGUIxFormsQBldrControllerBase {
 public:
  virtual ~TQXGUIxFormsQBldrControllerBase() = default;

  QListWidget* QBTableList = nullptr;
  TQXGUIxFormsQBldrArea* QBArea = nullptr;
  bool UseTableAliases = true;
  std::function<void()> OnChanged;

  QObject* GetCurrent() const { return FCurrent.data(); }
  const String& GetCurrentField() const { return FCurrentField; }

  // The table's columns, in order ("*" is added before them).
  virtual void DoGetFields(TQXGUIxFormsQBldrTable* ATable, std::vector<String>& AFields) = 0;
  // The table the table list offers (its selected name).
  virtual void DoGetTable(String& AName) = 0;
  virtual void DoFieldChecked(TQXGUIxFormsQBldrTable* ATable, const String& AField, bool AChecked) = 0;
  virtual void DoTableFocused(TQXGUIxFormsQBldrTable* ATable) = 0;
  virtual void DoFieldFocused(TQXGUIxFormsQBldrTable* ATable, const String& AField) = 0;
  virtual void DoLinkFocused(TQXGUIxFormsQBldrLink* ALink) = 0;
  virtual void DoAreaFocused(TQXGUIxFormsQBldrArea* AArea) = 0;
  // Make the standard controls, then report a change.
  virtual TQXGUIxFormsQBldrTable* NewTable(QWidget* AOwner);
  virtual TQXGUIxFormsQBldrLink* NewLink(QWidget* AOwner);
  virtual TQXGUIxFormsQBldrArea* NewArea(QWidget* AOwner);

  void TableFocused(TQXGUIxFormsQBldrTable* ATable);
  void FieldFocused(TQXGUIxFormsQBldrTable* ATable, const String& AField);
  void LinkFocused(TQXGUIxFormsQBldrLink* ALink);
  void AreaFocused(TQXGUIxFormsQBldrArea* AArea);
  // Called before the object goes: the area becomes current in its place, then a change.
  void ObjectDeleted(QObject* AObject);
  void DoChanged();

 private:
  // Guarded, so a destroyed object is never current even if its report was missed.
  QPointer<QObject> FCurrent;
  String FCurrentField;
};

// A table window's check list of columns: item 0 is "*"; a bold row takes part in a link; odd
// rows are painted in Color2.
class TQXGUIxFormsQBldrFields : public QListWidget {
 public:
  explicit TQXGUIxFormsQBldrFields(TQXGUIxFormsQBldrTable* ATable);

  TQXGUIxFormsQBldrTable* GetQBTable() const { return FTable; }
  TQXGUIxFormsQBldrArea* GetQBArea() const;
  QColor Color2;

  bool GetBold(int AIndex) const { return FBold[AIndex] != 0; }
  void SetBold(int AIndex, bool AValue);
  // "*" and the columns, all unchecked and not bold.
  void Fill(const std::vector<String>& AFields);
  bool IsChecked(int AIndex) const;
  // A change made by the program, with or without the report to the controller.
  void SetChecked(int AIndex, bool AValue, bool AReport);

 protected:
  QMimeData* mimeData(const QList<QListWidgetItem*>& AItems) const override;
  void dragEnterEvent(QDragEnterEvent* AEvent) override;
  void dragMoveEvent(QDragMoveEvent* AEvent) override;
  void dropEvent(QDropEvent* AEvent) override;
  void scrollContentsBy(int ADx, int ADy) override;

 private:
  bool Accepts(const QMimeData* AData) const;
  void PaintRow(int AIndex);
  void ItemChanged(QListWidgetItem* AItem);

  TQXGUIxFormsQBldrTable* FTable;
  std::vector<uint8_t> FBold;
  bool FUpdating = false;
};

// A table's window in the diagram.
class TQXGUIxFormsQBldrTable : public QFrame {
 public:
  explicit TQXGUIxFormsQBldrTable(QWidget* AOwner = nullptr);
  ~TQXGUIxFormsQBldrTable() override;

  String TableName;
  String TableAlias;
  TQXGUIxFormsQBldrFields* GetFields() const { return FFields; }
  QLabel* GetCaptionLabel() const { return FLblCaption; }
  QToolButton* GetMinimizeButton() const { return FBtnMinimize; }
  QToolButton* GetCloseButton() const { return FBtnClose; }
  QMenu* GetPopupMenu() const { return FPopup; }
  TQXGUIxFormsQBldrArea* GetQBArea() const { return FArea.data(); }
  TQXGUIxFormsQBldrControllerBase* Controller() const;

  bool GetMinimized() const { return FMinimized; }
  void SetMinimized(bool AValue);
  String GetFullTableName() const { return TableAlias.empty() ? TableName : TableName + u" " + TableAlias; }
  String GetRefTableName() const { return TableAlias.empty() ? TableName : TableAlias; }

  // AW, AH -1: the size the rule gives.
  void Activate(const String& AName, const String& AAlias, int AX, int AY, bool AIsMin, int AW, int AH);
  // Item AIndex's middle in the area's coordinates.
  int GetRowY(int AIndex) const;
  void SelectAll();
  void UnselectAll();
  void Unlink();
  // Unlinks, unchecks every column with a report, leaves the area; deleted once the event that
  // asked has returned.
  void CloseTable();

  enum THit { hitNone, hitBottom, hitRight, hitCaption };
  // Where a point in the window's coordinates is for moving and sizing.
  THit HitTest(const QPoint& APoint) const;

 protected:
  void mousePressEvent(QMouseEvent* AEvent) override;
  void mouseMoveEvent(QMouseEvent* AEvent) override;
  void mouseReleaseEvent(QMouseEvent* AEvent) override;
  void resizeEvent(QResizeEvent* AEvent) override;
  void moveEvent(QMoveEvent* AEvent) override;
  void focusInEvent(QFocusEvent* AEvent) override;

 private:
  friend class TQXGUIxFormsQBldrArea;
  void ApplySizeRule();
  void LayoutChildren();

  QLabel* FLblCaption;
  QToolButton* FBtnMinimize;
  QToolButton* FBtnClose;
  TQXGUIxFormsQBldrFields* FFields;
  QMenu* FPopup;
  QPointer<TQXGUIxFormsQBldrArea> FArea;
  bool FMinimized = false;
  THit FTracking = hitNone;
  QPoint FPressPos;     // in the area
  QRect FPressGeometry;
};

// A link between two columns, a child of the area's canvas whose geometry is its placement. The
// canvas draws every link in its own paint pass, under the windows, and hands a click to the link
// whose region holds it; the link itself is never shown, so placing it clips nothing.
class TQXGUIxFormsQBldrLink : public QWidget {
 public:
  explicit TQXGUIxFormsQBldrLink(QWidget* AOwner = nullptr);
  ~TQXGUIxFormsQBldrLink() override;

  TQXGUIxFormsQBldrTable* GetTbl1() const { return FTbl1; }
  TQXGUIxFormsQBldrTable* GetTbl2() const { return FTbl2; }
  bool IsSelfLink() const { return FTbl1 == FTbl2; }
  int GetFldN1() const { return FFldN1; }
  int GetFldN2() const { return FFldN2; }
  const String& GetFldNam1() const { return FFldNam1; }
  const String& GetFldNam2() const { return FFldNam2; }
  // The index sets the name from the list item, the name the index (-1 when absent).
  void SetFldN1(int AValue);
  void SetFldN2(int AValue);
  void SetFldNam1(const String& AValue);
  void SetFldNam2(const String& AValue);
  int LinkOpt = 0;
  int LinkType = 0;
  int GetLnkX() const { return FLnkX; }
  int GetLnkY() const { return FLnkY; }
  QMenu* GetPopupMenu() const { return FPopup; }
  TQXQBldrLinkKey Key() const { return {FTbl1, FFldN1, FTbl2, FFldN2}; }

  // False, after the message, when the two columns are linked already.
  bool Activate(TQXGUIxFormsQBldrTable* ATbl1, TQXGUIxFormsQBldrTable* ATbl2, int AFldN1, int AFldN2);
  // Places the link between its end rows.
  void Rebound();
  // The link options dialog; true when OK changed them.
  bool EditOptions();
  void Unlink();
  // Inside the click region, in the link's coordinates.
  bool IsHit(const QPoint& APoint) const;
  // Draws the line at the link's place, on a painter of the canvas.
  void Paint(QPainter& APainter) const;
  void setVisible(bool AVisible) override;

 private:
  friend class TQXGUIxFormsQBldrArea;
  TQXGUIxFormsQBldrArea* Area() const;
  // A press or release inside the click region, in the link's coordinates.
  void Pressed(Qt::MouseButton AButton);
  void Released(Qt::MouseButton AButton, const QPoint& APoint);
  // The canvas rectangle the drawn line may cover.
  QRect PaintRect() const;
  static int IndexOf(TQXGUIxFormsQBldrTable* ATable, const String& AName);
  static String NameAt(TQXGUIxFormsQBldrTable* ATable, int AIndex);

  QPointer<TQXGUIxFormsQBldrTable> FTbl1;
  QPointer<TQXGUIxFormsQBldrTable> FTbl2;
  int FFldN1 = -1;
  int FFldN2 = -1;
  String FFldNam1;
  String FFldNam2;
  int FLnkX = 1;
  int FLnkY = 1;
  TQXQBldrPolygon FLine{};
  TQXQBldrPolygon FRegion{};
  QMenu* FPopup;
  QAction* FNameItem;
};

// The diagram's scroll area; the tables and links are children of its widget, whose coordinates
// are the area's.
class TQXGUIxFormsQBldrArea : public QScrollArea {
 public:
  explicit TQXGUIxFormsQBldrArea(QWidget* AParent = nullptr);
  ~TQXGUIxFormsQBldrArea() override;

  TQXGUIxFormsQBldrControllerBase* GetQBController() const { return FController; }
  // Reports the area focused.
  void SetQBController(TQXGUIxFormsQBldrControllerBase* AValue);
  bool GetLoading() const { return FLoading; }
  void BeginLoad() { FLoading = true; }
  void EndLoad() { FLoading = false; }
  // What the tables and links are children of.
  QWidget* GetCanvas() const { return widget(); }

  // AName empty: the table list's selected name.
  TQXGUIxFormsQBldrTable* InsertTable(int AX, int AY, const String& AName);
  // Nil for a duplicate.
  TQXGUIxFormsQBldrLink* InsertLink(TQXGUIxFormsQBldrTable* ATbl1, TQXGUIxFormsQBldrTable* ATbl2, int AFldN1,
                                    int AFldN2);
  // The last window whose reference name is AName (without regard to case).
  TQXGUIxFormsQBldrTable* FindTable(const String& ARefName) const;
  // Another link joins the same two columns, in either direction.
  bool FindLink(const TQXGUIxFormsQBldrLink* ALink) const;
  // A link other than ALink has (ATable, AIndex) as an end.
  bool FindOtherLink(const TQXGUIxFormsQBldrLink* ALink, const TQXGUIxFormsQBldrTable* ATable, int AIndex) const;
  void ReboundLinks(const TQXGUIxFormsQBldrTable* ATable);
  void UnlinkTable(TQXGUIxFormsQBldrTable* ATable);
  // Reports the object gone and takes it out of the area (the caller deletes it).
  void RemoveTable(TQXGUIxFormsQBldrTable* ATable);
  void RemoveLink(TQXGUIxFormsQBldrLink* ALink);
  String CreateAlias(const String& AName) const;

  std::vector<TQXGUIxFormsQBldrTable*> Tables() const;
  std::vector<TQXGUIxFormsQBldrLink*> Links() const;

  // The diagram without widgets, and the diagram rebuilt from one (loading: no reports).
  TQXQBldrModel Snapshot() const;
  void Apply(const TQXQBldrModel& AModel);
  void Clear();

  // The drag events of the canvas.
  bool AcceptsDrag(const QMimeData* AData) const;
  void DropTable(const QPoint& AAreaPoint);
  // The last link whose click region holds the canvas point, or nil.
  TQXGUIxFormsQBldrLink* LinkAt(const QPoint& AAreaPoint) const;
  // A mouse press or release on the canvas: a link's when inside its region, else the area's.
  void CanvasPressed(Qt::MouseButton AButton, const QPoint& AAreaPoint);
  void CanvasReleased(Qt::MouseButton AButton, const QPoint& AAreaPoint);
  // Every link that crosses the rectangle, drawn on the canvas.
  void PaintLinks(QPainter& APainter, const QRect& ARect) const;

 private:
  // A link's end is gone: clear its bold flag unless another link still uses it.
  void ReleaseEnd(const TQXGUIxFormsQBldrLink* ALink, TQXGUIxFormsQBldrTable* ATable, int AIndex);
  friend class TQXGUIxFormsQBldrLink;

  TQXGUIxFormsQBldrControllerBase* FController = nullptr;
  bool FLoading = false;
};

// The output columns below the diagram, in the order the user sees them (the user may drag the
// sections; the columns follow). Rows: field, table, show, sort, function, group. An empty grid
// keeps one blank column. Column indexes count from 1, as the row labels count as column 0.
class TQXGUIxFormsQBldrGrid : public QTableWidget {
 public:
  explicit TQXGUIxFormsQBldrGrid(QWidget* AParent = nullptr);

  TQXGUIxFormsQBldrArea* QBArea = nullptr;
  bool IsEmpty() const { return FIsEmpty; }
  int GetCurrentColumn() const { return FCurrentColumn; }
  // The data columns, the blank one of an empty grid included.
  int ColumnCount() const { return columnCount(); }
  String GetCell(int ACol, int ARow) const;
  void SetCell(int ACol, int ARow, const String& AValue);

  void InsertDefault(int ACol);
  // ACol -1: after the last column; else the columns from ACol on move one place right.
  void Insert(int ACol, const String& AField, const String& ATable);
  void RemoveColumn(int ACol);
  void RemoveColumns(const String& ARefTableName);
  // -1 when no column shows the field of the table.
  int FindColumn(const String& AField, const String& ARefTableName) const;

  // The menu a right click on the cell opens, made ready for it; nil when none opens.
  QMenu* MenuFor(int ACol, int ARow);
  QMenu* GetColumnMenu() const { return FColumnMenu; }
  QMenu* GetFunctionMenu() const { return FFunctionMenu; }
  QMenu* GetSortMenu() const { return FSortMenu; }
  QMenu* GetShowMenu() const { return FShowMenu; }
  QMenu* GetGroupMenu() const { return FGroupMenu; }

  // The columns as the model keeps them (none for an empty grid), and back.
  std::vector<TQXQBldrColumnSnap> Snapshot() const;
  void Apply(const std::vector<TQXQBldrColumnSnap>& AColumns);

 protected:
  bool viewportEvent(QEvent* AEvent) override;
  void dragEnterEvent(QDragEnterEvent* AEvent) override;
  void dragMoveEvent(QDragMoveEvent* AEvent) override;
  void dropEvent(QDropEvent* AEvent) override;

 private:
  void FitColumn(int ACol);
  void ColumnMoved(int AOldVisual, int ANewVisual);
  void CellSelected();
  void RemoveCurrent();
  void ToggleCell(int ARow, const String& AText);
  void SetFromMenu(int ARow, QAction* AItem, const char16_t* const* ATexts);
  void Changed();
  QMenu* NewRadioMenu(const char* AName, const std::vector<std::pair<const char*, QString>>& AItems, int ARow,
                      const char16_t* const* ATexts);

  bool FIsEmpty = true;
  int FCurrentColumn = 1;
  bool FSelectPosted = false;
  QMenu* FColumnMenu;
  QMenu* FFunctionMenu;
  QMenu* FSortMenu;
  QMenu* FShowMenu;
  QMenu* FGroupMenu;
};

}  // namespace Quonix
