/*
 * Runs a visual query diagram: table windows and join links on a scrolled canvas, and a grid of
 * output columns. Mouse and drag events end in calls to the area, which creates tables and links,
 * through the controller when there is one, and the controller is told of focus, ticks and
 * changes. Tables and links are kept in no list: being a child of the canvas makes them part of
 * the diagram. The canvas draws links from geometry that Rebound computes, so whatever moves a row
 * must rebound them. Snapshot and Apply turn diagram and grid into plain data and back.
 */
#include "uQXGUIxFormsQBldrCtrls.h"

#include <QAction>
#include <QActionGroup>
#include <QHeaderView>
#include <QDragEnterEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <algorithm>

#include "QXApplication.h"
#include "QXPrompts.h"
#include "RtlString.h"
#include "uQXGUIxFormsfQBldrLink.h"

namespace Quonix {

namespace {

// Margin and title height in pixels. LayoutChildren places the children with them and
// ApplySizeRule passes them to the size computation, so both have to use the same values.
const int CBorderWidth = 4;
const int CCaptionHeight = 16;

// The canvas of the area: the tables and links live on it and it draws the links under the
// windows; drops from the table list go to the area, clicks on free space to the link whose
// region holds them or else to the area.
class TQXGUIxFormsQBldrCanvas : public QWidget {
 public:
  explicit TQXGUIxFormsQBldrCanvas(TQXGUIxFormsQBldrArea* AArea) : FArea(AArea) {
    setObjectName("QBCanvas");
    setAcceptDrops(true);
    setAutoFillBackground(true);
  }

 protected:
  void dragEnterEvent(QDragEnterEvent* AEvent) override { Accept(AEvent); }
  void dragMoveEvent(QDragMoveEvent* AEvent) override { Accept(AEvent); }
  void dropEvent(QDropEvent* AEvent) override {
    // Qt does not support exceptions that travel through its event dispatch, so the handlers here
    // catch them and hand them to the application.
    try {
      if (!FArea->AcceptsDrag(AEvent->mimeData())) return;
      AEvent->acceptProposedAction();
      FArea->DropTable(AEvent->position().toPoint());
    } catch (...) {
      QXApplication::HandleCurrentException();
    }
  }
  void mousePressEvent(QMouseEvent* AEvent) override {
    try {
      FArea->CanvasPressed(AEvent->button(), AEvent->position().toPoint());
      AEvent->accept();
    } catch (...) {
      QXApplication::HandleCurrentException();
    }
  }
  void mouseReleaseEvent(QMouseEvent* AEvent) override {
    try {
      FArea->CanvasReleased(AEvent->button(), AEvent->position().toPoint());
      AEvent->accept();
    } catch (...) {
      QXApplication::HandleCurrentException();
    }
  }
  void paintEvent(QPaintEvent* AEvent) override {
    try {
      QPainter painter(this);
      FArea->PaintLinks(painter, AEvent->rect());
    } catch (...) {
      QXApplication::HandleCurrentException();
    }
  }

 private:
  // QDragEnterEvent derives from QDragMoveEvent, so one method answers both. The answer is
  // repeated on moves because Qt asks again as the pointer travels.
  void Accept(QDragMoveEvent* AEvent) {
    if (FArea->AcceptsDrag(AEvent->mimeData()))
      AEvent->acceptProposedAction();
    else
      AEvent->ignore();
  }
  TQXGUIxFormsQBldrArea* FArea;
};

QPolygon ToPolygon(const TQXQBldrPolygon& APoints) {
  QPolygon polygon;
  for (const TQXQBldrPoint& p : APoints) polygon << QPoint(p.X, p.Y);
  return polygon;
}

// The search starts at the parent and climbs past the canvas and the scroll area's viewport. A
// widget taken off the canvas gets null, and that is how a removed link stops finding its area and
// reports nothing more.
TQXGUIxFormsQBldrArea* AreaAbove(const QWidget* AWidget) {
  for (QWidget* w = AWidget ? AWidget->parentWidget() : nullptr; w; w = w->parentWidget())
    if (auto* area = dynamic_cast<TQXGUIxFormsQBldrArea*>(w)) return area;
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Drags

QWidget* TQXGUIxFormsQBldrDragData::SourceOf(const QMimeData* AData) {
  // Drags that were not started by one of the lists here carry another data class and give null,
  // which the accepting code treats as a refusal.
  auto* data = qobject_cast<const QMimeData*>(AData) ? dynamic_cast<const TQXGUIxFormsQBldrDragData*>(AData) : nullptr;
  return data ? data->GetSource() : nullptr;
}

TQXGUIxFormsQBldrTableList::TQXGUIxFormsQBldrTableList(QWidget* AParent) : QListWidget(AParent) {
  setDragEnabled(true);
  setDragDropMode(QAbstractItemView::DragOnly);
}

QMimeData* TQXGUIxFormsQBldrTableList::mimeData(const QList<QListWidgetItem*>& AItems) const {
  // The override is const, but the drag data keeps its source as a plain widget pointer, hence the
  // cast. The object returned is handed to Qt's drag, which then owns it.
  auto* data = new TQXGUIxFormsQBldrDragData(const_cast<TQXGUIxFormsQBldrTableList*>(this));
  if (!AItems.isEmpty()) data->setText(AItems.first()->text());
  return data;
}

// ---------------------------------------------------------------------------------------------
// Controller base

TQXGUIxFormsQBldrTable* TQXGUIxFormsQBldrControllerBase::NewTable(QWidget* AOwner) {
  // The change is reported at creation, before the caller activates the table, so a listener that
  // reads the diagram at this moment finds the new window without its name and fields.
  auto* table = new TQXGUIxFormsQBldrTable(AOwner);
  DoChanged();
  return table;
}

TQXGUIxFormsQBldrLink* TQXGUIxFormsQBldrControllerBase::NewLink(QWidget* AOwner) {
  auto* link = new TQXGUIxFormsQBldrLink(AOwner);
  DoChanged();
  return link;
}

TQXGUIxFormsQBldrArea* TQXGUIxFormsQBldrControllerBase::NewArea(QWidget* AOwner) {
  auto* area = new TQXGUIxFormsQBldrArea(AOwner);
  DoChanged();
  return area;
}

void TQXGUIxFormsQBldrControllerBase::TableFocused(TQXGUIxFormsQBldrTable* ATable) {
  // FCurrent is one pointer for a table, link or area and is compared by identity. Focusing the
  // same object again is dropped, which also keeps FCurrentField: a click on a table whose field
  // has the focus does not clear that field.
  if (FCurrent == ATable) return;
  FCurrent = ATable;
  FCurrentField.clear();
  DoTableFocused(ATable);
}

void TQXGUIxFormsQBldrControllerBase::FieldFocused(TQXGUIxFormsQBldrTable* ATable, const String& AField) {
  // Table and field must both match to count as a repeat, so going from one column to another in
  // the same window is still reported.
  if (FCurrent == ATable && FCurrentField == AField) return;
  FCurrent = ATable;
  FCurrentField = AField;
  DoFieldFocused(ATable, AField);
}

void TQXGUIxFormsQBldrControllerBase::LinkFocused(TQXGUIxFormsQBldrLink* ALink) {
  if (FCurrent == ALink) return;
  FCurrent = ALink;
  FCurrentField.clear();
  DoLinkFocused(ALink);
}

void TQXGUIxFormsQBldrControllerBase::AreaFocused(TQXGUIxFormsQBldrArea* AArea) {
  if (FCurrent == AArea) return;
  FCurrent = AArea;
  FCurrentField.clear();
  DoAreaFocused(AArea);
}

void TQXGUIxFormsQBldrControllerBase::ObjectDeleted(QObject* AObject) {
  // The removed object may be destroyed soon after this call, so FCurrent must not go on pointing
  // to it. It is cleared first and the focus then falls back to the area, unless the area is the
  // object that goes. The change is reported whether or not the object had the focus.
  if (FCurrent == AObject) {
    FCurrent = nullptr;
    FCurrentField.clear();
    if (QBArea && QBArea != AObject) AreaFocused(QBArea);
  }
  DoChanged();
}

void TQXGUIxFormsQBldrControllerBase::DoChanged() {
  if (OnChanged) OnChanged();
}

// ---------------------------------------------------------------------------------------------
// Field list

TQXGUIxFormsQBldrFields::TQXGUIxFormsQBldrFields(TQXGUIxFormsQBldrTable* ATable)
    : QListWidget(ATable), Color2(QPalette().color(QPalette::ToolTipBase)), FTable(ATable) {
  setObjectName("Fields");
  setFrameShape(QFrame::NoFrame);
  // The table window's font is bold and children inherit it, so bold is switched off here. In this
  // list bold marks the rows that a link ends at.
  QFont f = font();
  f.setBold(false);
  f.setPointSize(8);
  setFont(f);
  QPalette pal = palette();
  pal.setColor(QPalette::Base, Qt::white);
  pal.setColor(QPalette::Text, pal.color(QPalette::ToolTipText));
  setPalette(pal);
  // Lets the view measure one row and use its height for the others, which speeds up tables with
  // many columns.
  setUniformItemSizes(true);
  setDragEnabled(true);
  setAcceptDrops(true);
  setDragDropMode(QAbstractItemView::DragDrop);
  setDropIndicatorShown(false);
  setContextMenuPolicy(Qt::CustomContextMenu);
  // itemChanged fires for fonts and backgrounds as well as for ticks, so ItemChanged relies on
  // FUpdating to leave out the changes made by code.
  connect(this, &QListWidget::itemChanged, this, QXGuarded([this](QListWidgetItem* AItem) { ItemChanged(AItem); }));
  connect(this, &QListWidget::itemClicked, this, QXGuarded([this](QListWidgetItem* AItem) {
            if (auto* c = FTable->Controller()) c->FieldFocused(FTable, QXFromQString(AItem->text()));
          }));
}

TQXGUIxFormsQBldrArea* TQXGUIxFormsQBldrFields::GetQBArea() const { return AreaAbove(this); }

void TQXGUIxFormsQBldrFields::SetBold(int AIndex, bool AValue) {
  // Out-of-range rows are ignored, among them the -1 that IndexOf gives for an unknown name, so
  // callers may pass a link's field index unchecked.
  if (AIndex < 0 || AIndex >= int(FBold.size())) return;
  FBold[AIndex] = AValue ? 1 : 0;
  PaintRow(AIndex);
}

void TQXGUIxFormsQBldrFields::Fill(const std::vector<String>& AFields) {
  // The earlier flag is saved and put back rather than set to false. PaintRow does the same while
  // called from here, and a plain false there would let later changes in this method pass as ticks
  // made by the user.
  bool updating = FUpdating;
  FUpdating = true;
  clear();
  QStringList texts;
  texts.reserve(int(AFields.size()) + 1);
  // Row 0 is "*", so table columns start at row 1: the fields ID and NAME give the rows "*", ID,
  // NAME. Link code depends on this and takes an index of 0 or less as no column.
  texts << QStringLiteral("*");
  for (const String& field : AFields) texts << QXToQString(field);
  addItems(texts);
  for (int i = 0; i < count(); ++i) {
    QListWidgetItem* it = item(i);
    it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
    it->setCheckState(Qt::Unchecked);
  }
  // Sized before the loop below, because PaintRow reads FBold at the row's index.
  FBold.assign(count(), 0);
  for (int i = 0; i < count(); ++i) PaintRow(i);
  FUpdating = updating;
}

void TQXGUIxFormsQBldrFields::PaintRow(int AIndex) {
  QListWidgetItem* it = item(AIndex);
  bool updating = FUpdating;
  FUpdating = true;
  QFont f = font();
  f.setBold(FBold[AIndex] != 0);
  it->setFont(f);
  // Rows alternate between the base colour, for even rows, and Color2, for odd ones.
  it->setBackground(AIndex % 2 ? QBrush(Color2) : QBrush(palette().color(QPalette::Base)));
  FUpdating = updating;
}

bool TQXGUIxFormsQBldrFields::IsChecked(int AIndex) const { return item(AIndex)->checkState() == Qt::Checked; }

// AIndex must be an existing row. FUpdating hides the signal that the new state raises, so the
// report below is the one that leaves here. With AReport it is sent even if the row already had
// that state, and callers that want real changes alone must compare first, as CloseTable does.
void TQXGUIxFormsQBldrFields::SetChecked(int AIndex, bool AValue, bool AReport) {
  bool updating = FUpdating;
  FUpdating = true;
  item(AIndex)->setCheckState(AValue ? Qt::Checked : Qt::Unchecked);
  FUpdating = updating;
  TQXGUIxFormsQBldrArea* area = FTable->GetQBArea();
  if (AReport && area && !area->GetLoading() && area->GetQBController())
    area->GetQBController()->DoFieldChecked(FTable, QXFromQString(item(AIndex)->text()), AValue);
}

void TQXGUIxFormsQBldrFields::ItemChanged(QListWidgetItem* AItem) {
  // Past this test the tick came from the user. It is reported as SetChecked would report it, and
  // not at all while the area loads.
  if (FUpdating) return;
  TQXGUIxFormsQBldrArea* area = FTable->GetQBArea();
  if (area && !area->GetLoading() && area->GetQBController())
    area->GetQBController()->DoFieldChecked(FTable, QXFromQString(AItem->text()), AItem->checkState() == Qt::Checked);
}

QMimeData* TQXGUIxFormsQBldrFields::mimeData(const QList<QListWidgetItem*>& AItems) const {
  auto* data = new TQXGUIxFormsQBldrDragData(const_cast<TQXGUIxFormsQBldrFields*>(this));
  if (!AItems.isEmpty()) data->setText(AItems.first()->text());
  return data;
}

bool TQXGUIxFormsQBldrFields::Accepts(const QMimeData* AData) const {
  QWidget* source = TQXGUIxFormsQBldrDragData::SourceOf(AData);
  TQXGUIxFormsQBldrArea* area = FTable->GetQBArea();
  if (!source || !area) return false;
  // A field list as source means a link is being drawn, possibly within the same window. Otherwise
  // the drag must be a table name the area would take, since dropping on a window also inserts a
  // table.
  return dynamic_cast<TQXGUIxFormsQBldrFields*>(source) || area->AcceptsDrag(AData);
}

void TQXGUIxFormsQBldrFields::dragEnterEvent(QDragEnterEvent* AEvent) {
  if (Accepts(AEvent->mimeData()))
    AEvent->acceptProposedAction();
  else
    AEvent->ignore();
}

void TQXGUIxFormsQBldrFields::dragMoveEvent(QDragMoveEvent* AEvent) {
  if (Accepts(AEvent->mimeData()))
    AEvent->acceptProposedAction();
  else
    AEvent->ignore();
}

void TQXGUIxFormsQBldrFields::dropEvent(QDropEvent* AEvent) {
  try {
    const QMimeData* data = AEvent->mimeData();
    if (!Accepts(data)) return;
    AEvent->acceptProposedAction();
    TQXGUIxFormsQBldrArea* area = FTable->GetQBArea();
    QPoint pos = AEvent->position().toPoint();
    auto* source = dynamic_cast<TQXGUIxFormsQBldrFields*>(TQXGUIxFormsQBldrDragData::SourceOf(data));
    // Not a column, so a table name was dropped. The point is converted to canvas coordinates and
    // handled as if the drop had been made on free space.
    if (!source) {
      area->DropTable(viewport()->mapTo(area->GetCanvas(), pos));
      return;
    }
    // The row under the point, counted from the list's first item, so a scrolled list links
    // the row the user sees.
    int target = count() - 1;
    // A drop below the last row finds no item and keeps the last row as its target.
    if (QListWidgetItem* it = itemAt(pos)) target = row(it);
    int selected = source->currentRow();
    // Row 0 is "*", which cannot be linked, and -1 means that no row is current or that the list
    // is empty. Either one at either end drops the gesture.
    if (target <= 0 || selected <= 0) return;
    if (source->FTable != FTable)
      area->InsertLink(source->FTable, FTable, selected, target);
    else if (target != selected)
      area->InsertLink(FTable, FTable, selected, target);
  } catch (...) {
    QXApplication::HandleCurrentException();
  }
}

void TQXGUIxFormsQBldrFields::scrollContentsBy(int ADx, int ADy) {
  QListWidget::scrollContentsBy(ADx, ADy);
  // Links are attached at the rows' places on screen, so scrolling moves their ends although the
  // window stays where it is.
  if (TQXGUIxFormsQBldrArea* area = FTable->GetQBArea()) area->ReboundLinks(FTable);
}

// ---------------------------------------------------------------------------------------------
// Table window

TQXGUIxFormsQBldrTable::TQXGUIxFormsQBldrTable(QWidget* AOwner) : QFrame(AOwner) {
  // Stays hidden until Activate has filled, sized and placed it.
  hide();
  setObjectName("QBTable");
  setFrameStyle(QFrame::Panel | QFrame::Raised);
  setLineWidth(2);
  setMidLineWidth(0);
  setFocusPolicy(Qt::ClickFocus);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
  setPalette(pal);
  QFont f = font();
  f.setBold(true);
  f.setPointSize(8);
  setFont(f);
  resize(150, 150);

  FLblCaption = new QLabel(this);
  FLblCaption->setObjectName("lblCaption");
  // Clicks on the caption fall through to the window, whose HitTest treats that strip as the drag
  // handle.
  FLblCaption->setAttribute(Qt::WA_TransparentForMouseEvents);
  FBtnMinimize = new QToolButton(this);
  FBtnMinimize->setObjectName("btnMinimize");
  FBtnMinimize->setToolTip(QStringLiteral("Minimize / Restore"));
  FBtnMinimize->setIcon(style()->standardIcon(QStyle::SP_TitleBarMinButton));
  FBtnClose = new QToolButton(this);
  FBtnClose->setObjectName("btnClose");
  FBtnClose->setToolTip(QStringLiteral("Close"));
  FBtnClose->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
  for (QToolButton* b : {FBtnMinimize, FBtnClose}) {
    b->setAutoRaise(true);
    b->setIconSize(QSize(10, 10));
    b->setFocusPolicy(Qt::NoFocus);
  }
  FFields = new TQXGUIxFormsQBldrFields(this);

  FPopup = new QMenu(this);
  FPopup->setObjectName("pmnTable");
  // The action is copied into the handler because this helper's parameters are gone by the time
  // the menu item is used.
  auto add = [this](const char* AName, const QString& ACaption, auto AAction) {
    QAction* a = FPopup->addAction(ACaption);
    a->setObjectName(AName);
    connect(a, &QAction::triggered, this, QXGuarded([AAction] { AAction(); }));
  };
  add("mniSelectAll", QStringLiteral("Select All"), [this] { SelectAll(); });
  add("mniUnselectAll", QStringLiteral("Unselect All"), [this] { UnselectAll(); });
  FPopup->addSeparator();
  add("mniUnlink", QStringLiteral("Unlink"), [this] { Unlink(); });
  add("mniClose", QStringLiteral("Close"), [this] { CloseTable(); });

  connect(FFields, &QWidget::customContextMenuRequested, this,
          QXGuarded([this](const QPoint& APos) { FPopup->popup(FFields->viewport()->mapToGlobal(APos)); }));
  // A resize rebounds the links by itself, but only if the size changes. GetRowY also depends on
  // the minimized state, so the links are placed again once that is settled.
  connect(FBtnMinimize, &QToolButton::clicked, this, QXGuarded([this] {
            SetMinimized(!FMinimized);
            if (FArea) FArea->ReboundLinks(this);
          }));
  connect(FBtnClose, &QToolButton::clicked, this, QXGuarded([this] { CloseTable(); }));
  LayoutChildren();
}

TQXGUIxFormsQBldrTable::~TQXGUIxFormsQBldrTable() {
  // RemoveTable clears FArea, so a window already taken out by CloseTable is not reported a second
  // time when it is finally destroyed.
  if (FArea) FArea->RemoveTable(this);
}

TQXGUIxFormsQBldrControllerBase* TQXGUIxFormsQBldrTable::Controller() const {
  return FArea ? FArea->GetQBController() : nullptr;
}

void TQXGUIxFormsQBldrTable::LayoutChildren() {
  // With a window of 150 by 150 the inset is 6, so the caption is 150 - 12 - 24 = 114 wide and the
  // buttons stand at x 118 and 130. The list starts at y 6 + 16 = 22 and is 150 - 22 - 4 = 124
  // high. A minimized window can be lower than that start, hence the floor of 0.
  const int inset = CBorderWidth + 2;
  FLblCaption->setGeometry(inset, inset, width() - 2 * inset - 24, CCaptionHeight);
  FBtnMinimize->setGeometry(width() - 32, 8, 12, 12);
  FBtnClose->setGeometry(width() - 20, 8, 12, 12);
  int top = inset + CCaptionHeight;
  FFields->setGeometry(CBorderWidth, top, width() - 2 * CBorderWidth, std::max(0, height() - top - CBorderWidth));
}

void TQXGUIxFormsQBldrTable::resizeEvent(QResizeEvent* AEvent) {
  QFrame::resizeEvent(AEvent);
  LayoutChildren();
  if (FArea) FArea->ReboundLinks(this);
}

void TQXGUIxFormsQBldrTable::moveEvent(QMoveEvent* AEvent) {
  QFrame::moveEvent(AEvent);
  if (FArea) FArea->ReboundLinks(this);
}

void TQXGUIxFormsQBldrTable::focusInEvent(QFocusEvent* AEvent) {
  QFrame::focusInEvent(AEvent);
  if (auto* c = Controller()) c->TableFocused(this);
}

void TQXGUIxFormsQBldrTable::SetMinimized(bool AValue) {
  // The flag comes first because ApplySizeRule and, through the resize event, GetRowY both read
  // it.
  FMinimized = AValue;
  FBtnMinimize->setIcon(style()->standardIcon(AValue ? QStyle::SP_TitleBarNormalButton : QStyle::SP_TitleBarMinButton));
  FFields->setVisible(!AValue);
  ApplySizeRule();
}

void TQXGUIxFormsQBldrTable::ApplySizeRule() {
  TQXQBldrSizeInput in;
  in.FMinimized = FMinimized;
  QFontMetrics itemMetrics(FFields->font());
  // Rows are measured in bold, the wider form, because any row can turn bold when it is linked.
  // The window then need not grow at that moment.
  QFont bold = FFields->font();
  bold.setBold(true);
  QFontMetrics boldMetrics(bold);
  for (int i = 0; i < FFields->count(); ++i)
    in.FWidestItem = std::max(in.FWidestItem, boldMetrics.horizontalAdvance(FFields->item(i)->text()));
  in.FItemCount = FFields->count();
  in.FItemHeight = FFields->count() ? std::max(FFields->sizeHintForRow(0), itemMetrics.height()) : 0;
  auto* controller = Controller();
  // Without a controller aliases count as used, as in Activate, so the measured caption matches
  // the one shown.
  bool aliases = !controller || controller->UseTableAliases;
  QString caption = QXToQString(TableName);
  if (aliases && !TableAlias.empty()) caption += QStringLiteral(": ") + QXToQString(TableAlias);
  in.FCaptionWidth = fontMetrics().horizontalAdvance(caption);
  in.FCheckWidth = style()->pixelMetric(QStyle::PM_IndicatorWidth) + 8;
  in.FCaptionHeight = CCaptionHeight;
  in.FBorderWidth = CBorderWidth;
  TQXQBldrSize size = QXQBldrTableSize(in);
  // The rows need the room of the spacing between caption and list as well.
  resize(size.FWidth, size.FHeight + (FMinimized ? 0 : 2));
}

void TQXGUIxFormsQBldrTable::Activate(const String& AName, const String& AAlias, int AX, int AY, bool AIsMin,
                                      int AW, int AH) {
  // The order matters: the size rule reads the name, the alias and the rows, so these are set
  // before SetMinimized measures them. A caller's own size is applied after that and replaces the
  // computed one.
  TableName = AName;
  auto* controller = Controller();
  // A given alias wins even if the controller has aliases off, which lets a stored diagram come
  // back unchanged. Otherwise one is made if aliases are on, and that needs FArea to be set before
  // this call.
  if (!AAlias.empty())
    TableAlias = AAlias;
  else if (FArea && (!controller || controller->UseTableAliases))
    TableAlias = FArea->CreateAlias(AName);
  else
    TableAlias.clear();
  QString caption = QXToQString(TableAlias.empty() ? AName : AName + u": " + TableAlias);
  FLblCaption->setText(caption);
  setToolTip(caption);
  std::vector<String> fields;
  // Without a controller the vector stays empty and the list shows just "*".
  if (controller) controller->DoGetFields(this, fields);
  FFields->Fill(fields);
  SetMinimized(AIsMin);
  move(AX, AY);
  // -1 keeps the computed width or height. A minimized window ignores both values and stays at its
  // minimized size.
  if (!AIsMin) resize(AW != -1 ? AW : width(), AH != -1 ? AH : height());
  show();
  if (FArea && controller && !FArea->GetLoading()) controller->TableFocused(this);
}

int TQXGUIxFormsQBldrTable::GetRowY(int AIndex) const {
  int y;
  if (FMinimized) {
    // The list is hidden, so the link is attached above its top, within the caption. That top is
    // at y 22 and the list has no frame, so 22 - 11 = 11 inside the window.
    y = -11;
  } else {
    QListWidgetItem* it = FFields->item(AIndex);
    QRect r = it ? FFields->visualItemRect(it) : QRect();
    // Clamping keeps the ends of scrolled-out rows at the edge of the list. With a viewport 100
    // high, a row centred at 139 gives 140 and is held at 100, while one centred at -30 is held at
    // 0.
    y = std::clamp(r.center().y() + 1, 0, FFields->viewport()->height());
  }
  QPoint p = FFields->viewport()->mapToParent(QPoint(0, y));  // into the list's frame
  p = FFields->mapToParent(p);                                // into the window
  // The window's own y turns the result into a canvas coordinate, which is what Rebound combines
  // with the other table's.
  return p.y() + this->y();
}

void TQXGUIxFormsQBldrTable::SelectAll() {
  // Starts at 1 because "*" already stands for the whole row. UnselectAll starts at 0 and so
  // clears "*" as well.
  for (int i = 1; i < FFields->count(); ++i) FFields->SetChecked(i, true, true);
}

void TQXGUIxFormsQBldrTable::UnselectAll() {
  for (int i = 0; i < FFields->count(); ++i) FFields->SetChecked(i, false, true);
}

void TQXGUIxFormsQBldrTable::Unlink() {
  if (FArea) FArea->UnlinkTable(this);
}

void TQXGUIxFormsQBldrTable::CloseTable() {
  // Steps run from the inside out. Links go first, while both of their tables are still in the
  // diagram. Ticked fields are then reported as cleared, which must happen while FArea still leads
  // to the controller. The table leaves last. The guarded pointer turns null if a report destroys
  // the area meanwhile.
  QPointer<TQXGUIxFormsQBldrArea> area = FArea;
  if (area) area->UnlinkTable(this);
  for (int i = 0; i < FFields->count(); ++i)
    if (FFields->IsChecked(i)) FFields->SetChecked(i, false, true);
  if (area) area->RemoveTable(this);
  // The click or menu command that asked is still running inside this window.
  deleteLater();
}

TQXGUIxFormsQBldrTable::THit TQXGUIxFormsQBldrTable::HitTest(const QPoint& APoint) const {
  // In a 150 by 150 window the bottom edge is y 147 to 149, the right edge x 147 to 150 below the
  // caption height of 16, and the drag strip x 1 to 118 with y 1 to 15. The corner belongs to the
  // bottom edge, which is tested first. A minimized window can be moved but not resized.
  const int x = APoint.x(), y = APoint.y(), W = width(), H = height(), C = FLblCaption->height();
  if (!FMinimized && x > 0 && x <= W - 1 && y > H - 4 && y < H) return hitBottom;
  if (!FMinimized && x > W - 4 && x <= W && y > C && y < H) return hitRight;
  if (x > 0 && x <= FBtnMinimize->x() && y > 0 && y < C) return hitCaption;
  return hitNone;
}

void TQXGUIxFormsQBldrTable::mousePressEvent(QMouseEvent* AEvent) {
  try {
    QPoint pos = AEvent->position().toPoint();
    FTracking = AEvent->button() == Qt::LeftButton ? HitTest(pos) : hitNone;
    // Kept in canvas coordinates, since the window's own coordinates shift under the pointer while
    // it is dragged.
    FPressPos = mapToParent(pos);
    FPressGeometry = geometry();
    if (auto* c = Controller()) c->TableFocused(this);
    // Raising also moves the window to the end of the canvas's child list. Tables and Snapshot
    // list it last from then on, and FindTable, which searches from the back, meets it first.
    raise();
    AEvent->accept();
  } catch (...) {
    QXApplication::HandleCurrentException();
  }
}

void TQXGUIxFormsQBldrTable::mouseMoveEvent(QMouseEvent* AEvent) {
  if (FTracking == hitNone) return QFrame::mouseMoveEvent(AEvent);
  try {
    QPoint delta = mapToParent(AEvent->position().toPoint()) - FPressPos;
    // Each move is computed from the geometry at the press, not from the last step, so nothing is
    // lost at the limits: a window at x 10 dragged by -30 stops at 0 and, brought back to -5,
    // stands at 5.
    QRect g = FPressGeometry;
    switch (FTracking) {
      case hitCaption:
        move(std::max(0, g.left() + delta.x()), std::max(0, g.top() + delta.y()));
        break;
      case hitBottom:
        // The least height is 16 + 2 * 4 + 4 = 28, which keeps the caption in reach.
        resize(g.width(), std::max(CCaptionHeight + 2 * CBorderWidth + 4, g.height() + delta.y()));
        break;
      case hitRight:
        resize(std::max(40, g.width() + delta.x()), g.height());
        break;
      case hitNone:
        break;
    }
  } catch (...) {
    QXApplication::HandleCurrentException();
  }
}

void TQXGUIxFormsQBldrTable::mouseReleaseEvent(QMouseEvent* AEvent) {
  FTracking = hitNone;
  AEvent->accept();
}

// ---------------------------------------------------------------------------------------------
// Link

TQXGUIxFormsQBldrLink::TQXGUIxFormsQBldrLink(QWidget* AOwner) : QWidget(AOwner) {
  hide();
  setObjectName("QBLink");
  resize(105, 105);
  // A starting square that gives IsHit something to test; the first Rebound replaces it.
  FRegion = {{{0, 0}, {15, 0}, {15, 15}, {0, 15}}};
  FPopup = new QMenu(this);
  FPopup->setObjectName("pmnLink");
  // Created without a caption, which Rebound fills in once both tables are known.
  FNameItem = FPopup->addAction(QString());
  FNameItem->setObjectName("mniLinkName");
  FPopup->addSeparator();
  QAction* opts = FPopup->addAction(QStringLiteral("Link options"));
  opts->setObjectName("mniLinkOptions");
  connect(opts, &QAction::triggered, this, QXGuarded([this] { EditOptions(); }));
  QAction* unlink = FPopup->addAction(QStringLiteral("Unlink"));
  unlink->setObjectName("mniUnlink");
  connect(unlink, &QAction::triggered, this, QXGuarded([this] { Unlink(); }));
}

TQXGUIxFormsQBldrLink::~TQXGUIxFormsQBldrLink() {
  // A link already taken out by RemoveLink has no parent and finds no area here, so it is not
  // removed or reported twice.
  if (TQXGUIxFormsQBldrArea* area = Area()) area->RemoveLink(this);
}

TQXGUIxFormsQBldrArea* TQXGUIxFormsQBldrLink::Area() const { return AreaAbove(this); }

String TQXGUIxFormsQBldrLink::NameAt(TQXGUIxFormsQBldrTable* ATable, int AIndex) {
  QListWidgetItem* it = ATable ? ATable->GetFields()->item(AIndex) : nullptr;
  return it ? QXFromQString(it->text()) : String();
}

int TQXGUIxFormsQBldrLink::IndexOf(TQXGUIxFormsQBldrTable* ATable, const String& AName) {
  if (!ATable) return -1;
  QString name = QXToQString(AName);
  TQXGUIxFormsQBldrFields* fields = ATable->GetFields();
  // The text is compared exactly, case included. The result 0 means "*" and -1 an unknown name.
  for (int i = 0; i < fields->count(); ++i)
    if (fields->item(i)->text() == name) return i;
  return -1;
}

void TQXGUIxFormsQBldrLink::SetFldN1(int AValue) {
  // Index and name describe the same row. Setting either one derives the other from the table, so
  // FTbl1 has to be set first; without it the name becomes empty, or the index -1 when set by
  // name.
  FFldN1 = AValue;
  FFldNam1 = NameAt(FTbl1, AValue);
}

void TQXGUIxFormsQBldrLink::SetFldN2(int AValue) {
  FFldN2 = AValue;
  FFldNam2 = NameAt(FTbl2, AValue);
}

void TQXGUIxFormsQBldrLink::SetFldNam1(const String& AValue) {
  FFldNam1 = AValue;
  FFldN1 = IndexOf(FTbl1, AValue);
}

void TQXGUIxFormsQBldrLink::SetFldNam2(const String& AValue) {
  FFldNam2 = AValue;
  FFldN2 = IndexOf(FTbl2, AValue);
}

bool TQXGUIxFormsQBldrLink::Activate(TQXGUIxFormsQBldrTable* ATbl1, TQXGUIxFormsQBldrTable* ATbl2, int AFldN1,
                                     int AFldN2) {
  // Tables come before fields because the field setters look the names up in them, and both come
  // before FindLink, which compares complete ends. On a duplicate the link returns false before
  // any row turns bold, and InsertLink disposes of it.
  FTbl1 = ATbl1;
  FTbl2 = ATbl2;
  SetFldN1(AFldN1);
  SetFldN2(AFldN2);
  TQXGUIxFormsQBldrArea* area = Area();
  if (area && area->FindLink(this)) {
    QXPrompts()->ShowMessage(u"These tables are already linked.");
    return false;
  }
  FTbl1->GetFields()->SetBold(FFldN1, true);
  FTbl2->GetFields()->SetBold(FFldN2, true);
  Rebound();
  if (area && area->GetQBController() && !area->GetLoading()) area->GetQBController()->LinkFocused(this);
  return true;
}

void TQXGUIxFormsQBldrLink::Rebound() {
  if (!FTbl1 || !FTbl2) return;
  // An end is the window's left edge, its right edge and the row's y: a window at x 20 that is 150
  // wide gives 20 and 170. With both sides known, the placement can choose where the line leaves
  // each table.
  TQXQBldrLinkEnd end1{FTbl1->x(), FTbl1->x() + FTbl1->width(), FTbl1->GetRowY(FFldN1)};
  TQXQBldrLinkEnd end2{FTbl2->x(), FTbl2->x() + FTbl2->width(), FTbl2->GetRowY(FFldN2)};
  TQXQBldrPlacement p = QXQBldrRebound(IsSelfLink(), end1, end2);
  FLnkX = p.FLnkX;
  FLnkY = p.FLnkY;
  // Taken before the geometry changes, so the update at the end covers the old place as well as
  // the new one. Without it the old line would stay on the canvas, since the link has no picture
  // of its own.
  QRect before = PaintRect();
  setGeometry(p.FLeft, p.FTop, p.FWidth, p.FHeight);
  QXQBldrLinkShape(IsSelfLink(), FLnkX, FLnkY, p.FWidth, p.FHeight, FLine, FRegion);
  FNameItem->setText(QXToQString(FTbl1->TableName + u" :: " + FTbl2->TableName));
  if (QWidget* canvas = parentWidget()) canvas->update(before.united(PaintRect()));
}

void TQXGUIxFormsQBldrLink::setVisible(bool) {
  // Never on screen: the canvas draws the link, and a widget of its own would clip the others.
  QWidget::setVisible(false);
}

// One pixel wider on each side, so a line drawn along the edge of the geometry is repainted in
// full.
QRect TQXGUIxFormsQBldrLink::PaintRect() const { return geometry().adjusted(-1, -1, 1, 1); }

bool TQXGUIxFormsQBldrLink::IsHit(const QPoint& APoint) const {
  // APoint is in the link's own coordinates, as FRegion is; callers subtract the link's position
  // first.
  return ToPolygon(FRegion).containsPoint(APoint, Qt::OddEvenFill);
}

void TQXGUIxFormsQBldrLink::Paint(QPainter& APainter) const {
  // FLine is relative to the link while the painter belongs to the canvas, hence the shift by the
  // link's position.
  APainter.drawPolyline(ToPolygon(FLine).translated(pos()));
}

void TQXGUIxFormsQBldrLink::Pressed(Qt::MouseButton AButton) {
  TQXGUIxFormsQBldrArea* area = Area();
  if (AButton == Qt::LeftButton && area && area->GetQBController()) area->GetQBController()->LinkFocused(this);
}

void TQXGUIxFormsQBldrLink::Released(Qt::MouseButton AButton, const QPoint& APoint) {
  if (AButton != Qt::RightButton) return;
  TQXGUIxFormsQBldrArea* area = Area();
  if (area && area->GetQBController()) area->GetQBController()->LinkFocused(this);
  // The link is hidden, yet its geometry is kept up to date, so its coordinates still map to the
  // screen.
  FPopup->popup(mapToGlobal(APoint));
}

bool TQXGUIxFormsQBldrLink::EditOptions() {
  if (!FTbl1 || !FTbl2) return false;
  TfrmQXGUIxFormsQBldrLink form;
  form.SetLink(FTbl1->TableName, FFldNam1, FTbl2->TableName, FFldNam2, LinkOpt, LinkType);
  // The options are written back on OK alone, so a cancelled dialog leaves the link as it was and
  // reports no change.
  if (form.ShowModal() != mrOk) return false;
  LinkOpt = form.GetLinkOpt();
  LinkType = form.GetLinkType();
  if (TQXGUIxFormsQBldrArea* area = Area(); area && area->GetQBController()) area->GetQBController()->DoChanged();
  return true;
}

void TQXGUIxFormsQBldrLink::Unlink() {
  // Fetched before the removal, because a link without a parent can no longer find its area. With
  // the link gone from the canvas, ReleaseEnd then looks for other links that still use the two
  // rows.
  TQXGUIxFormsQBldrArea* area = Area();
  if (!area) return;
  area->RemoveLink(this);
  area->ReleaseEnd(this, FTbl1, FFldN1);
  area->ReleaseEnd(this, FTbl2, FFldN2);
  // Asked from the link's own menu, which is still running.
  deleteLater();
}

// ---------------------------------------------------------------------------------------------
// Area

TQXGUIxFormsQBldrArea::TQXGUIxFormsQBldrArea(QWidget* AParent) : QScrollArea(AParent) {
  setObjectName("QBArea");
  auto* canvas = new TQXGUIxFormsQBldrCanvas(this);
  canvas->resize(2000, 1500);
  QPalette pal = canvas->palette();
  pal.setColor(QPalette::Window, Qt::white);
  canvas->setPalette(pal);
  setWidget(canvas);
  // Keeps the canvas at its fixed size, so a smaller view scrolls over it instead of shrinking it.
  setWidgetResizable(false);
}

TQXGUIxFormsQBldrArea::~TQXGUIxFormsQBldrArea() {
  // The children go with the canvas: with no controller to report to.
  FController = nullptr;
  // Done here, while this object is still complete, because the destructors of tables and links
  // call back into RemoveTable and RemoveLink.
  Clear();
}

void TQXGUIxFormsQBldrArea::SetQBController(TQXGUIxFormsQBldrControllerBase* AValue) {
  FController = AValue;
  // The two point at each other from here on. A new controller starts with the area in focus.
  if (FController) {
    FController->QBArea = this;
    FController->AreaFocused(this);
  }
}

std::vector<TQXGUIxFormsQBldrTable*> TQXGUIxFormsQBldrArea::Tables() const {
  std::vector<TQXGUIxFormsQBldrTable*> tables;
  // Built afresh from the canvas's children, so there is no list to keep in step. The result is a
  // copy, and callers may delete tables while they walk through it.
  for (QObject* child : GetCanvas()->children())
    if (auto* t = dynamic_cast<TQXGUIxFormsQBldrTable*>(child)) tables.push_back(t);
  return tables;
}

std::vector<TQXGUIxFormsQBldrLink*> TQXGUIxFormsQBldrArea::Links() const {
  std::vector<TQXGUIxFormsQBldrLink*> links;
  for (QObject* child : GetCanvas()->children())
    if (auto* l = dynamic_cast<TQXGUIxFormsQBldrLink*>(child)) links.push_back(l);
  return links;
}

TQXGUIxFormsQBldrTable* TQXGUIxFormsQBldrArea::InsertTable(int AX, int AY, const String& AName) {
  String name = AName;
  // An empty name asks the controller which table is meant.
  if (name.empty() && FController) FController->DoGetTable(name);
  TQXGUIxFormsQBldrTable* table =
      FController ? FController->NewTable(GetCanvas()) : new TQXGUIxFormsQBldrTable(GetCanvas());
  try {
    table->setParent(GetCanvas());
    // Must come before Activate, which reaches the controller, the field names and the other
    // tables' aliases through it.
    table->FArea = this;
    table->Activate(name, String(), AX, AY, false, -1, -1);
    TQXGUIxFormsQBldrFields* fields = table->GetFields();
    fields->setCurrentRow(0);
    if (FController) FController->FieldFocused(table, u"*");
    // A new table starts with "*" ticked, and this is reported so that the controller can act on
    // it as on a tick by the user.
    fields->SetChecked(0, true, true);
  } catch (...) {
    delete table;
    throw;
  }
  return table;
}

TQXGUIxFormsQBldrLink* TQXGUIxFormsQBldrArea::InsertLink(TQXGUIxFormsQBldrTable* ATbl1, TQXGUIxFormsQBldrTable* ATbl2,
                                                         int AFldN1, int AFldN2) {
  TQXGUIxFormsQBldrLink* link = FController ? FController->NewLink(GetCanvas()) : new TQXGUIxFormsQBldrLink(GetCanvas());
  try {
    link->setParent(GetCanvas());
    if (!link->Activate(ATbl1, ATbl2, AFldN1, AFldN2)) {
      // Detached first, so the destructor finds no area and the controller hears of no removal.
      link->setParent(nullptr);  // a refused link was never part of the diagram
      delete link;
      return nullptr;
    }
  } catch (...) {
    link->setParent(nullptr);
    delete link;
    throw;
  }
  return link;
}

TQXGUIxFormsQBldrTable* TQXGUIxFormsQBldrArea::FindTable(const String& ARefName) const {
  const QObjectList& children = GetCanvas()->children();
  // Searched from the back, so the topmost of two windows with the same reference name is found.
  // Case does not matter.
  for (auto it = children.rbegin(); it != children.rend(); ++it)
    if (auto* t = dynamic_cast<TQXGUIxFormsQBldrTable*>(*it); t && SameText(t->GetRefTableName(), ARefName))
      return t;
  return nullptr;
}

bool TQXGUIxFormsQBldrArea::FindLink(const TQXGUIxFormsQBldrLink* ALink) const {
  TQXQBldrLinkKey key = ALink->Key();
  for (TQXGUIxFormsQBldrLink* other : Links())
    if (other != ALink && other->Key().SameEnds(key)) return true;
  return false;
}

bool TQXGUIxFormsQBldrArea::FindOtherLink(const TQXGUIxFormsQBldrLink* ALink, const TQXGUIxFormsQBldrTable* ATable,
                                          int AIndex) const {
  for (TQXGUIxFormsQBldrLink* other : Links())
    if (other != ALink && other->Key().HasEnd(ATable, AIndex)) return true;
  return false;
}

void TQXGUIxFormsQBldrArea::ReboundLinks(const TQXGUIxFormsQBldrTable* ATable) {
  // A link is moved if either end lies on the table; a link from the table to itself matches as
  // well and is placed once.
  for (TQXGUIxFormsQBldrLink* l : Links())
    if (l->GetTbl1() == ATable || l->GetTbl2() == ATable) l->Rebound();
}

void TQXGUIxFormsQBldrArea::ReleaseEnd(const TQXGUIxFormsQBldrLink* ALink, TQXGUIxFormsQBldrTable* ATable,
                                       int AIndex) {
  // Several links can share a row, so bold is removed when the last of them goes: with two links
  // on row 2, removing one leaves the row bold. ALink is left out of the search, and a null table
  // is skipped.
  if (ATable && !FindOtherLink(ALink, ATable, AIndex)) ATable->GetFields()->SetBold(AIndex, false);
}

void TQXGUIxFormsQBldrArea::UnlinkTable(TQXGUIxFormsQBldrTable* ATable) {
  // A copy, so deleting links in the loop does not disturb it.
  std::vector<TQXGUIxFormsQBldrLink*> links = Links();
  for (auto it = links.rbegin(); it != links.rend(); ++it) {
    TQXGUIxFormsQBldrLink* link = *it;
    if (link->GetTbl1() != ATable && link->GetTbl2() != ATable) continue;
    RemoveLink(link);
    ReleaseEnd(link, link->GetTbl1(), link->GetFldN1());
    ReleaseEnd(link, link->GetTbl2(), link->GetFldN2());
    // Deleted at once, unlike in the link's own Unlink, because this is asked for by a table and
    // not from the link's menu. Its tables and field numbers are read above, while it still
    // exists.
    delete link;
  }
}

void TQXGUIxFormsQBldrArea::RemoveTable(TQXGUIxFormsQBldrTable* ATable) {
  // Out of the diagram first, so what the change report reads no longer holds it.
  ATable->FArea = nullptr;
  ATable->hide();
  // Without a parent the table has no owner, so the caller has to destroy it. CloseTable does so
  // later, and the destructor is already doing it when it calls this.
  ATable->setParent(nullptr);
  if (FController) FController->ObjectDeleted(ATable);
}

void TQXGUIxFormsQBldrArea::RemoveLink(TQXGUIxFormsQBldrLink* ALink) {
  // The link's area is marked for repainting before it leaves, as the canvas draws it and would
  // otherwise go on showing the old line.
  GetCanvas()->update(ALink->PaintRect());
  ALink->setParent(nullptr);
  if (FController) FController->ObjectDeleted(ALink);
}

String TQXGUIxFormsQBldrArea::CreateAlias(const String& AName) const {
  std::vector<String> used;
  // Aliases come from the windows now on the canvas, so the alias of a closed table can be given
  // out again.
  for (TQXGUIxFormsQBldrTable* t : Tables()) used.push_back(t->TableAlias);
  return QXQBldrCreateAlias(AName, used);
}

bool TQXGUIxFormsQBldrArea::AcceptsDrag(const QMimeData* AData) const {
  QWidget* source = TQXGUIxFormsQBldrDragData::SourceOf(AData);
  // The source has to be the very list this controller uses; a table list that belongs to another
  // builder is refused.
  return source && FController && source == FController->QBTableList;
}

void TQXGUIxFormsQBldrArea::DropTable(const QPoint& AAreaPoint) {
  String name;
  // The name is taken from the controller, not from the text in the drag data.
  if (FController) FController->DoGetTable(name);
  InsertTable(AAreaPoint.x(), AAreaPoint.y(), name);
}

TQXGUIxFormsQBldrLink* TQXGUIxFormsQBldrArea::LinkAt(const QPoint& AAreaPoint) const {
  const QObjectList& children = GetCanvas()->children();
  // Searched from the back because PaintLinks draws in child order: where two links cross, the one
  // drawn last is hit.
  for (auto it = children.rbegin(); it != children.rend(); ++it)
    if (auto* l = dynamic_cast<TQXGUIxFormsQBldrLink*>(*it); l && l->IsHit(AAreaPoint - l->pos())) return l;
  return nullptr;
}

void TQXGUIxFormsQBldrArea::CanvasPressed(Qt::MouseButton AButton, const QPoint& AAreaPoint) {
  if (TQXGUIxFormsQBldrLink* link = LinkAt(AAreaPoint))
    link->Pressed(AButton);
  else if (FController)
    FController->AreaFocused(this);
}

void TQXGUIxFormsQBldrArea::CanvasReleased(Qt::MouseButton AButton, const QPoint& AAreaPoint) {
  if (TQXGUIxFormsQBldrLink* link = LinkAt(AAreaPoint)) link->Released(AButton, AAreaPoint - link->pos());
}

void TQXGUIxFormsQBldrArea::PaintLinks(QPainter& APainter, const QRect& ARect) const {
  APainter.setPen(QPen(Qt::black, 1));
  // Links outside the part to be repainted are skipped, so moving one table does not redraw the
  // whole diagram.
  for (TQXGUIxFormsQBldrLink* link : Links())
    if (link->PaintRect().intersects(ARect)) link->Paint(APainter);
}

void TQXGUIxFormsQBldrArea::Clear() {
  // Links go before the tables they point to. Both loops run over copies, because the destructors
  // take their objects off the canvas.
  for (TQXGUIxFormsQBldrLink* link : Links()) delete link;
  for (TQXGUIxFormsQBldrTable* table : Tables()) delete table;
}

TQXQBldrModel TQXGUIxFormsQBldrArea::Snapshot() const {
  TQXQBldrModel model;
  std::vector<TQXGUIxFormsQBldrTable*> tables = Tables();
  for (TQXGUIxFormsQBldrTable* t : tables) {
    TQXQBldrTableSnap snap;
    snap.FTableName = t->TableName;
    snap.FTableAlias = t->TableAlias;
    snap.FLeft = t->x();
    snap.FTop = t->y();
    snap.FWidth = t->width();
    snap.FHeight = t->height();
    snap.FMinimized = t->GetMinimized();
    for (int i = 0; i < t->GetFields()->count(); ++i) {
      snap.FFields.push_back(QXFromQString(t->GetFields()->item(i)->text()));
      snap.FChecked.push_back(t->GetFields()->IsChecked(i));
    }
    model.FTables.push_back(std::move(snap));
  }
  auto indexOf = [&tables](const TQXGUIxFormsQBldrTable* ATable) {
    // Links are stored by the tables' places in this snapshot, since pointers would mean nothing
    // later: a link from the first table to the second gets 0 and 1. A table that is not found
    // gives the count of tables, which the range test in Apply rejects.
    return int(std::find(tables.begin(), tables.end(), ATable) - tables.begin());
  };
  for (TQXGUIxFormsQBldrLink* l : Links())
    model.FLinks.push_back({indexOf(l->GetTbl1()), indexOf(l->GetTbl2()), l->GetFldNam1(), l->GetFldNam2(),
                            l->LinkOpt, l->LinkType});
  return model;
}

void TQXGUIxFormsQBldrArea::Apply(const TQXQBldrModel& AModel) {
  // Mutes focus and tick reports while the diagram is rebuilt. It has to be paired with EndLoad on
  // both ways out, or the area would stay silent after a failure.
  BeginLoad();
  try {
    Clear();
    // Keeps the order of the model, which the table numbers in its links refer to.
    std::vector<TQXGUIxFormsQBldrTable*> tables;
    for (const TQXQBldrTableSnap& snap : AModel.FTables) {
      auto* t = FController ? FController->NewTable(GetCanvas()) : new TQXGUIxFormsQBldrTable(GetCanvas());
      t->setParent(GetCanvas());
      t->FArea = this;
      t->Activate(snap.FTableName, snap.FTableAlias, snap.FLeft, snap.FTop, snap.FMinimized, snap.FWidth,
                  snap.FHeight);
      // Ticks are matched by position, and the shorter list sets the limit, as the table may have
      // gained or lost columns since the snapshot. They are set without a report.
      for (int i = 0; i < int(snap.FChecked.size()) && i < t->GetFields()->count(); ++i)
        t->GetFields()->SetChecked(i, snap.FChecked[i], false);
      tables.push_back(t);
    }
    for (const TQXQBldrLinkSnap& snap : AModel.FLinks) {
      // A link whose table number lies outside the model is left out rather than ending the load.
      if (snap.FTable1 < 0 || snap.FTable1 >= int(tables.size()) || snap.FTable2 < 0 ||
          snap.FTable2 >= int(tables.size()))
        continue;
      TQXGUIxFormsQBldrTable* t1 = tables[snap.FTable1];
      TQXGUIxFormsQBldrTable* t2 = tables[snap.FTable2];
      int n1 = TQXGUIxFormsQBldrLink::IndexOf(t1, snap.FFieldName1);
      int n2 = TQXGUIxFormsQBldrLink::IndexOf(t2, snap.FFieldName2);
      if (n1 <= 0 || n2 <= 0) continue;  // a column the table no longer has
      if (TQXGUIxFormsQBldrLink* link = InsertLink(t1, t2, n1, n2)) {
        link->LinkOpt = snap.FLinkOpt;
        link->LinkType = snap.FLinkType;
      }
    }
  } catch (...) {
    EndLoad();
    throw;
  }
  EndLoad();
}

}  // namespace Quonix

namespace Quonix {

// ---------------------------------------------------------------------------------------------
// Output grid

namespace {

// These words are captions and cell values at once: a cell that holds the word is switched on, an
// empty one is off.
const QString CShowText = QStringLiteral("Show");
const QString CGroupText = QStringLiteral("Group");

}  // namespace

// The grid lies on its side: a grid column is one output column, and rows 0 to 5 are field, table,
// show, sort, function and group, numbers used throughout this class. One grid column is there
// even without output, and FIsEmpty tells the two cases apart.
TQXGUIxFormsQBldrGrid::TQXGUIxFormsQBldrGrid(QWidget* AParent) : QTableWidget(6, 1, AParent) {
  setObjectName("QBGrid");
  setVerticalHeaderLabels({"Field", "Table", CShowText, "Sort", "Function", CGroupText});
  horizontalHeader()->setSectionsMovable(true);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  horizontalHeader()->hide();
  setShowGrid(true);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setAcceptDrops(true);
  setDragDropMode(QAbstractItemView::DropOnly);
  setDropIndicatorShown(false);
  QPalette pal = palette();
  pal.setColor(QPalette::Base, pal.color(QPalette::ToolTipBase));
  setPalette(pal);

  FColumnMenu = new QMenu(this);
  FColumnMenu->setObjectName("pmnColumn");
  QAction* remove = FColumnMenu->addAction(QStringLiteral("Remove"));
  remove->setObjectName("mniRemove");
  connect(remove, &QAction::triggered, this, QXGuarded([this] { RemoveCurrent(); }));
  // The items stand in the order of sFuncs, because an item's place, separators left out, picks
  // its text there: Count is the third item and gives sFuncs[2].
  FFunctionMenu = NewRadioMenu("pmnFunction",
                               {{"mniNoFunction", QStringLiteral("No function")},
                                {nullptr, QString()},
                                {"mniAverage", QStringLiteral("Average")},
                                {"mniCount", QStringLiteral("Count")},
                                {"mniMaximum", QStringLiteral("Maximum")},
                                {"mniMinimum", QStringLiteral("Minimum")},
                                {"mniSum", QStringLiteral("Sum")}},
                               4, sFuncs);
  FSortMenu = NewRadioMenu("pmnSort",
                           {{"mniNoSort", QStringLiteral("No Sort")},
                            {nullptr, QString()},
                            {"mniAscending", QStringLiteral("Ascending")},
                            {"mniDescending", QStringLiteral("Descending")}},
                           3, sSorts);
  FShowMenu = new QMenu(this);
  FShowMenu->setObjectName("pmnShow");
  QAction* show = FShowMenu->addAction(CShowText);
  show->setObjectName("mniShow");
  show->setCheckable(true);
  connect(show, &QAction::triggered, this, QXGuarded([this] { ToggleCell(2, QXFromQString(CShowText)); }));
  FGroupMenu = new QMenu(this);
  FGroupMenu->setObjectName("pmnGroup");
  QAction* group = FGroupMenu->addAction(CGroupText);
  group->setObjectName("mniGroup");
  group->setCheckable(true);
  connect(group, &QAction::triggered, this, QXGuarded([this] { ToggleCell(5, QXFromQString(CGroupText)); }));

  connect(horizontalHeader(), &QHeaderView::sectionMoved, this,
          QXGuarded([this](int, int AOldVisual, int ANewVisual) { ColumnMoved(AOldVisual, ANewVisual); }));
  connect(this, &QTableWidget::currentCellChanged, this, QXGuarded([this](int, int ACol, int, int) {
            FCurrentColumn = ACol + 1;
            // Moving the selection can raise this signal several times before control returns to
            // the event loop. The flag lets one queued call stand for them, and that call reads
            // the column that is current by then.
            if (FIsEmpty || FSelectPosted) return;
            // Reported once the selection has settled.
            FSelectPosted = true;
            QMetaObject::invokeMethod(this, QXGuarded([this] { CellSelected(); }), Qt::QueuedConnection);
          }));
}

QMenu* TQXGUIxFormsQBldrGrid::NewRadioMenu(const char* AName,
                                           const std::vector<std::pair<const char*, QString>>& AItems, int ARow,
                                           const char16_t* const* ATexts) {
  auto* menu = new QMenu(this);
  menu->setObjectName(AName);
  auto* group = new QActionGroup(menu);
  group->setExclusive(true);
  int tag = 1;
  for (const auto& [name, caption] : AItems) {
    // An entry without a name is a separator and uses up no tag, so the tags stay in step with
    // ATexts.
    if (!name) {
      menu->addSeparator();
      continue;
    }
    QAction* a = menu->addAction(caption);
    a->setObjectName(name);
    a->setCheckable(true);
    a->setData(tag++);
    group->addAction(a);
    connect(a, &QAction::triggered, this, QXGuarded([this, ARow, a, ATexts] { SetFromMenu(ARow, a, ATexts); }));
  }
  return menu;
}

String TQXGUIxFormsQBldrGrid::GetCell(int ACol, int ARow) const {
  // Columns count from 1 in this class and from 0 in Qt, while rows count from 0 in both. A cell
  // never filled has no item and reads as empty.
  const QTableWidgetItem* it = item(ARow, ACol - 1);
  return it ? QXFromQString(it->text()) : String();
}

void TQXGUIxFormsQBldrGrid::SetCell(int ACol, int ARow, const String& AValue) {
  QTableWidgetItem* it = item(ARow, ACol - 1);
  if (!it) {
    it = new QTableWidgetItem();
    setItem(ARow, ACol - 1, it);
  }
  it->setText(QXToQString(AValue));
}

void TQXGUIxFormsQBldrGrid::InsertDefault(int ACol) {
  SetCell(ACol, 2, QXFromQString(CShowText));
  for (int row = 3; row <= 5; ++row) SetCell(ACol, row, String());
}

void TQXGUIxFormsQBldrGrid::FitColumn(int ACol) {
  QFontMetrics metrics(font());
  int width = std::max(metrics.horizontalAdvance(QXToQString(GetCell(ACol, 0))),
                       metrics.horizontalAdvance(QXToQString(GetCell(ACol, 1))));
  // Never narrower than the words of the rows below, so "Show" or "Count" is never cut.
  for (const QString& word : {CShowText, CGroupText, QXToQString(sFuncs[2])})
    width = std::max(width, metrics.horizontalAdvance(word));
  setColumnWidth(ACol - 1, width + 8 + 2 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin));
}

void TQXGUIxFormsQBldrGrid::Insert(int ACol, const String& AField, const String& ATable) {
  bool wasEmpty = FIsEmpty;
  // An empty grid takes the new entry in its one blank column, whatever ACol says. Otherwise -1 or
  // a number past the end appends, and the rest insert before the given column: in a grid of 3,
  // ACol 2 moves the old second column to place 3.
  if (FIsEmpty) {
    ACol = 1;
    FIsEmpty = false;
  } else if (ACol == -1 || ACol > columnCount()) {
    ACol = columnCount() + 1;
    insertColumn(ACol - 1);
  } else {
    ACol = std::max(1, ACol);
    insertColumn(ACol - 1);
  }
  SetCell(ACol, 0, AField);
  SetCell(ACol, 1, ATable);
  InsertDefault(ACol);
  if (!wasEmpty) {
    if (ACol > 1) FitColumn(ACol - 1);
    if (ACol < columnCount()) FitColumn(ACol + 1);
    FitColumn(columnCount());
  }
  FitColumn(ACol);
}

void TQXGUIxFormsQBldrGrid::RemoveColumn(int ACol) {
  if (ACol < 1 || ACol > columnCount()) return;
  if (columnCount() >= 2) {
    removeColumn(ACol - 1);
    return;
  }
  // The last column is blanked rather than removed, so the row headers keep a column beside them.
  // FIsEmpty then tells the other methods to ignore it.
  for (int row = 0; row < rowCount(); ++row) SetCell(1, row, String());
  FIsEmpty = true;
}

void TQXGUIxFormsQBldrGrid::RemoveColumns(const String& ARefTableName) {
  // Runs from the right, so a removal does not shift the columns still to be checked. FIsEmpty can
  // become true on the way, once the last column has been blanked.
  for (int col = columnCount(); col >= 1; --col)
    if (!FIsEmpty && SameText(GetCell(col, 1), ARefTableName)) RemoveColumn(col);
}

int TQXGUIxFormsQBldrGrid::FindColumn(const String& AField, const String& ARefTableName) const {
  if (FIsEmpty) return -1;
  // The field must match exactly, while the table name may differ in case.
  for (int col = 1; col <= columnCount(); ++col)
    if (GetCell(col, 0) == AField && SameText(GetCell(col, 1), ARefTableName)) return col;
  return -1;
}

QMenu* TQXGUIxFormsQBldrGrid::MenuFor(int ACol, int ARow) {
  // Kept even if no menu comes up: the menu commands arrive later without a position and work on
  // this column.
  FCurrentColumn = ACol;
  if (FIsEmpty || ACol < 1 || ACol > columnCount()) return nullptr;
  bool star = GetCell(ACol, 0) == u"*";
  // "*" is not a single column, so it cannot be hidden, sorted or grouped; removing it and giving
  // it a function remain.
  if (star && ARow != 0 && ARow != 4) return nullptr;
  String cell = GetCell(ACol, ARow);
  auto check = [](QMenu* AMenu, const char* AName) { AMenu->findChild<QAction*>(AName)->setChecked(true); };
  switch (ARow) {
    case 0:
      return FColumnMenu;
    case 2:
      FShowMenu->actions()[0]->setChecked(QXToQString(cell) == CShowText);
      return FShowMenu;
    case 3:
      // An empty cell means no sort, and a text other than the ascending one is taken as
      // descending.
      check(FSortMenu, cell.empty() ? "mniNoSort" : cell == sSorts[1] ? "mniAscending" : "mniDescending");
      return FSortMenu;
    case 4:
      for (QAction* a : FFunctionMenu->actions()) {
        if (a->isSeparator()) continue;
        int tag = a->data().toInt();
        a->setChecked(cell == sFuncs[tag - 1]);
        a->setEnabled(!star || tag == 1 || tag == 3);  // nothing but Count adds up "*"
      }
      return FFunctionMenu;
    case 5:
      FGroupMenu->actions()[0]->setChecked(QXToQString(cell) == CGroupText);
      return FGroupMenu;
    default:
      return nullptr;
  }
}

bool TQXGUIxFormsQBldrGrid::viewportEvent(QEvent* AEvent) {
  if (AEvent->type() == QEvent::MouseButtonRelease) {
    auto* mouse = static_cast<QMouseEvent*>(AEvent);
    if (mouse->button() == Qt::RightButton) {
      try {
        QPoint pos = mouse->position().toPoint();
        QModelIndex index = indexAt(pos);
        if (index.isValid())
          if (QMenu* menu = MenuFor(index.column() + 1, index.row())) menu->popup(viewport()->mapToGlobal(pos));
      } catch (...) {
        QXApplication::HandleCurrentException();
      }
      // A right-button release ends here even when no menu fits the cell, so the table does not
      // handle it as well.
      return true;
    }
  }
  return QTableWidget::viewportEvent(AEvent);
}

void TQXGUIxFormsQBldrGrid::Changed() {
  if (QBArea && QBArea->GetQBController()) QBArea->GetQBController()->DoChanged();
}

void TQXGUIxFormsQBldrGrid::RemoveCurrent() {
  int col = FCurrentColumn;
  if (FIsEmpty || col < 1 || col > columnCount()) return;
  String field = GetCell(col, 0);
  bool named = false;
  // Looks for another output column with the same field name. If there is one, the tick in the
  // table window stays.
  for (int other = 1; other <= columnCount() && !named; ++other) named = other != col && GetCell(other, 0) == field;
  if (!named && QBArea) {
    if (TQXGUIxFormsQBldrTable* table = QBArea->FindTable(GetCell(col, 1))) {
      TQXGUIxFormsQBldrFields* fields = table->GetFields();
      // The tick is cleared without a report, since this method removes the column itself and
      // sends one change at the end.
      for (int i = 0; i < fields->count(); ++i)
        if (QXFromQString(fields->item(i)->text()) == field) fields->SetChecked(i, false, false);
    }
  }
  RemoveColumn(col);
  viewport()->update();
  Changed();
}

void TQXGUIxFormsQBldrGrid::ToggleCell(int ARow, const String& AText) {
  int col = FCurrentColumn;
  if (FIsEmpty || col < 1 || col > columnCount()) return;
  // An empty cell becomes the word and a filled one becomes empty, so "Show" turns to "" and back.
  SetCell(col, ARow, GetCell(col, ARow).empty() ? AText : String());
  Changed();
}

void TQXGUIxFormsQBldrGrid::SetFromMenu(int ARow, QAction* AItem, const char16_t* const* ATexts) {
  int col = FCurrentColumn;
  if (FIsEmpty || col < 1 || col > columnCount()) return;
  // Tags start at 1 and the texts at 0, hence the subtraction.
  String text = ATexts[AItem->data().toInt() - 1];
  if (GetCell(col, ARow) == text) return;  // already so
  SetCell(col, ARow, text);
  Changed();
}

void TQXGUIxFormsQBldrGrid::ColumnMoved(int AOldVisual, int ANewVisual) {
  // Keep the cells in the order shown, so every column index is a place in the output.
  QHeaderView* header = horizontalHeader();
  // Moving the section back would raise sectionMoved again and call this method without end.
  QSignalBlocker block(header);
  header->moveSection(ANewVisual, AOldVisual);
  std::vector<QTableWidgetItem*> items;
  // Taking the items transfers their ownership to this method; otherwise removeColumn would delete
  // them with the column.
  for (int row = 0; row < rowCount(); ++row) items.push_back(takeItem(row, AOldVisual));
  int width = columnWidth(AOldVisual);
  // The new index counts places after the removal, which is what insertColumn needs here. Moving
  // column 0 of A, B, C to 2 leaves B, C, then opens place 2 behind them and gives B, C, A.
  removeColumn(AOldVisual);
  insertColumn(ANewVisual);
  for (int row = 0; row < rowCount(); ++row) setItem(row, ANewVisual, items[row]);
  setColumnWidth(ANewVisual, width);
  FCurrentColumn = ANewVisual + 1;
  Changed();
}

void TQXGUIxFormsQBldrGrid::CellSelected() {
  // Reset before the report, so a selection made during it can be queued again.
  FSelectPosted = false;
  int col = currentColumn() + 1;
  if (FIsEmpty || col < 1 || !QBArea || !QBArea->GetQBController()) return;
  // Selecting an output column gives the focus to its field in the diagram. If its table is no
  // longer there, nothing is reported.
  if (TQXGUIxFormsQBldrTable* table = QBArea->FindTable(GetCell(col, 1)))
    QBArea->GetQBController()->FieldFocused(table, GetCell(col, 0));
}

namespace {

// Only columns dragged from a table window are dropped on the grid.
void AcceptFieldDrag(QDragMoveEvent* AEvent) {
  // A table name from the table list is refused here, since it names no column that could be put
  // out.
  if (dynamic_cast<TQXGUIxFormsQBldrFields*>(TQXGUIxFormsQBldrDragData::SourceOf(AEvent->mimeData())))
    AEvent->acceptProposedAction();
  else
    AEvent->ignore();
}

}  // namespace

void TQXGUIxFormsQBldrGrid::dragEnterEvent(QDragEnterEvent* AEvent) { AcceptFieldDrag(AEvent); }

void TQXGUIxFormsQBldrGrid::dragMoveEvent(QDragMoveEvent* AEvent) { AcceptFieldDrag(AEvent); }

void TQXGUIxFormsQBldrGrid::dropEvent(QDropEvent* AEvent) {
  try {
    auto* source = dynamic_cast<TQXGUIxFormsQBldrFields*>(TQXGUIxFormsQBldrDragData::SourceOf(AEvent->mimeData()));
    if (!source || source->currentRow() < 0) return;
    AEvent->acceptProposedAction();
    int index = source->currentRow();
    // Ticked without a report: the column is added below at the place of the drop, and a single
    // change follows.
    source->SetChecked(index, true, false);
    int col = columnAt(AEvent->position().toPoint().x());
    // Qt counts columns from 0, so a drop on the second one gives 1 and inserts before column 2. A
    // drop right of the last column gives -1, which appends.
    Insert(col < 0 ? -1 : col + 1, QXFromQString(source->item(index)->text()), source->GetQBTable()->GetRefTableName());
    Changed();
  } catch (...) {
    QXApplication::HandleCurrentException();
  }
}

std::vector<TQXQBldrColumnSnap> TQXGUIxFormsQBldrGrid::Snapshot() const {
  std::vector<TQXQBldrColumnSnap> columns;
  // Without this test the blank column of an empty grid would be saved as an output column.
  if (FIsEmpty) return columns;
  for (int col = 1; col <= columnCount(); ++col) {
    TQXQBldrColumnSnap snap;
    // The columns can be read in index order because ColumnMoved keeps index and place on screen
    // the same.
    for (int row = 0; row < 6; ++row) snap.FCells[row] = GetCell(col, row);
    columns.push_back(std::move(snap));
  }
  return columns;
}

void TQXGUIxFormsQBldrGrid::Apply(const std::vector<TQXQBldrColumnSnap>& AColumns) {
  // Brings the grid back to one blank column marked as empty, which the first Insert below fills
  // instead of adding another.
  setColumnCount(1);
  for (int row = 0; row < rowCount(); ++row) SetCell(1, row, String());
  FIsEmpty = true;
  for (const TQXQBldrColumnSnap& snap : AColumns) {
    Insert(-1, snap.FCells[0], snap.FCells[1]);
    // Insert has filled in the defaults, with "Show" switched on, so the stored cells are written
    // over them. The column just added is the last one.
    for (int row = 2; row < 6; ++row) SetCell(columnCount(), row, snap.FCells[row]);
  }
}

}  // namespace Quonix
