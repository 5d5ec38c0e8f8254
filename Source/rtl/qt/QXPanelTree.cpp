/*
 * Builds a scrolling column of sections and opens or closes their bodies on mouse and key input.
 * AddItem() creates the widgets of each item and installs the tree as event filter on the
 * section's parts; eventFilter() maps a watched widget back to its item and calls SetExpanded(),
 * through which keys, clicks, ChangeAllState() and SetState() all pass. Items are addressed by
 * their position in FItems, which also counts frame headers.
 */
#include "QXPanelTree.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "QXApplication.h"

namespace Quonix {

// The widgets belong to Qt's parent chain under FBody; the item only points at them. For a frame
// header FPanel, FGlyphHolder and FImg stay nil, so code must test FPanel before it touches the
// glyph.
struct QXPanelTree::TItem {
  QWidget* FPanel = nullptr;  // the section's body; nil for a frame header
  QFrame* FMount = nullptr;   // the header the item adds to the tree
  QLabel* FLbl = nullptr;
  QFrame* FGlyphHolder = nullptr;
  QLabel* FImg = nullptr;
  bool FExpanded = false;
};

namespace {

// The 11 x 11 glyph: a box with a plus, or a minus.
QPixmap Glyph(bool AMinus, const QColor& AColour) {
  QPixmap pixmap(11, 11);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setPen(AColour);
  // A one-pixel pen draws the right and bottom edges at 10, so the box fills pixels 0 to 10, and
  // the strokes cross in its middle at 5.
  painter.drawRect(0, 0, 10, 10);
  painter.drawLine(3, 5, 7, 5);
  if (!AMinus) painter.drawLine(5, 3, 5, 7);
  return pixmap;
}

QLabel* NewCaption(QWidget* AParent, const QString& AText) {
  auto* label = new QLabel(AText, AParent);
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  label->setMinimumHeight(20);
  return label;
}

}  // namespace

QXPanelTree::QXPanelTree(QWidget* AParent) : QScrollArea(AParent), FBody(new QWidget()), FLayout(new QVBoxLayout(FBody)) {
  setFrameShadow(QFrame::Sunken);
  FLayout->setContentsMargins(0, 0, 0, 0);
  FLayout->setSpacing(0);
  // This stretch stays the last entry of the layout and takes the spare height; AddItem() counts
  // on it being there.
  FLayout->addStretch(1);
  setWidget(FBody);
  setWidgetResizable(true);
}

// Defined here because destroying the unique_ptr items needs the complete TItem, which the header
// only declares.
QXPanelTree::~QXPanelTree() = default;

void QXPanelTree::addFrame(const QString& ATitle, const QList<QWidget*>& APanels) {
  AddItem(nullptr, ATitle, true);
  for (QWidget* panel : APanels) addPanel(panel);
}

// The window title is read once, now; the caption does not follow a later change of it.
void QXPanelTree::addPanel(QWidget* APanel) { AddItem(APanel, APanel->windowTitle(), false); }

void QXPanelTree::AddItem(QWidget* APanel, const QString& ACaption, bool AFrameHeader) {
  auto item = std::make_unique<TItem>();
  item->FPanel = APanel;
  item->FMount = new QFrame(FBody);
  // FItems does not hold the new item yet, so its size is the item's index: the first is
  // pnlSection0.
  item->FMount->setObjectName(QStringLiteral("pnlSection%1").arg(FItems.size()));
  // A header is as tall as its caption and open body; the space left goes below the last one.
  item->FMount->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto* mount = new QVBoxLayout(item->FMount);
  mount->setContentsMargins(0, 0, 0, AFrameHeader ? 0 : 3);
  mount->setSpacing(0);
  auto* header = new QHBoxLayout();
  header->setSpacing(0);
  item->FLbl = NewCaption(item->FMount, ACaption);
  if (AFrameHeader) {
    header->setContentsMargins(12, 3, 0, 0);
  } else {
    header->setContentsMargins(7, 2, 0, 0);
    item->FGlyphHolder = new QFrame(item->FMount);
    item->FGlyphHolder->setObjectName(QStringLiteral("pnlGlyph"));
    item->FGlyphHolder->setFixedSize(21, 17);
    item->FGlyphHolder->setFocusPolicy(Qt::StrongFocus);
    // The dotted frame shows while the glyph has the focus.
    item->FGlyphHolder->setStyleSheet(
        QStringLiteral("QFrame#pnlGlyph { border: 1px solid transparent; border-radius: 3px; }"
                       "QFrame#pnlGlyph:focus { border: 1px dotted palette(window-text); }"));
    item->FImg = new QLabel(item->FGlyphHolder);
    item->FImg->setObjectName(QStringLiteral("imgGlyph"));
    item->FImg->setGeometry(5, 3, 11, 11);
    item->FImg->setPixmap(Glyph(false, palette().color(QPalette::WindowText)));
    header->addWidget(item->FGlyphHolder);
    header->addSpacing(7);
    item->FGlyphHolder->installEventFilter(this);
    item->FImg->installEventFilter(this);
    // The mount is watched for hovering, the glyph image for clicks and the holder for keys. Frame
    // headers get no filter and so never react.
    item->FMount->installEventFilter(this);
  }
  header->addWidget(item->FLbl, 1);
  mount->addLayout(header);
  if (APanel) {
    APanel->setParent(item->FMount);
    mount->addWidget(APanel);
    // An explicit hide() keeps the body closed when its parents are shown later. Disabling it as
    // well matches what SetExpanded() does on closing.
    APanel->hide();
    APanel->setEnabled(false);
  }
  // Inserts before the trailing stretch: with two items the layout counts 3 entries, so the new
  // one goes to index 2.
  FLayout->insertWidget(FLayout->count() - 1, item->FMount);
  ColourCaption(*item, false);
  FItems.push_back(std::move(item));
}

bool QXPanelTree::IsFrameHeader(int AItem) const { return !FItems.at(static_cast<size_t>(AItem))->FPanel; }

bool QXPanelTree::IsExpanded(int AItem) const { return FItems.at(static_cast<size_t>(AItem))->FExpanded; }

// An index outside the items makes at() throw std::out_of_range; a negative one becomes a huge
// size_t and throws too.
void QXPanelTree::SetExpanded(int AItem, bool AValue) {
  TItem& item = *FItems.at(static_cast<size_t>(AItem));
  // Frame headers stop here, which lets ChangeAllState() and SetState() run over every item
  // without sorting them out.
  if (!item.FPanel || item.FExpanded == AValue) return;
  item.FExpanded = AValue;
  item.FPanel->setVisible(AValue);
  item.FPanel->setEnabled(AValue);
  item.FImg->setPixmap(Glyph(AValue, palette().color(QPalette::WindowText)));
  // The header grows or shrinks by the body now, not a few event-loop turns later.
  item.FMount->layout()->activate();
  // The outer layout comes after the mount's own, since it places the items by the height the
  // mount has just worked out.
  FLayout->activate();
}

void QXPanelTree::ChangeAllState(bool AExpand) {
  for (int i = 0; i < ItemCount(); ++i) SetExpanded(i, AExpand);
}

// A frame with two panels of which the second is open gives two blanks and an "X", three
// characters for three items.
QString QXPanelTree::GetState() const {
  QString state;
  for (const auto& item : FItems) state += item->FExpanded ? QLatin1Char('X') : QLatin1Char(' ');
  return state;
}

void QXPanelTree::SetState(const QString& AValue) {
  // A text shorter than the items closes the rest: "X" with three sections opens the first and
  // closes the other two.
  for (int i = 0; i < ItemCount(); ++i) SetExpanded(i, i < AValue.size() && AValue[i] == QLatin1Char('X'));
}

QWidget* QXPanelTree::GlyphHolder(int AItem) const { return FItems.at(static_cast<size_t>(AItem))->FGlyphHolder; }

QLabel* QXPanelTree::Caption(int AItem) const { return FItems.at(static_cast<size_t>(AItem))->FLbl; }

// Searches the items in order; nil means the event came from a widget the tree does not handle as
// part of a section.
QXPanelTree::TItem* QXPanelTree::ItemOf(QObject* AWatched) const {
  for (const auto& item : FItems)
    if (AWatched == item->FGlyphHolder || AWatched == item->FImg || AWatched == item->FMount) return item.get();
  return nullptr;
}

void QXPanelTree::ColourCaption(TItem& AItem, bool AHot) const {
  // The local palette hides the method of the same name, hence this->palette() for the tree's own
  // colours below.
  QPalette palette = AItem.FLbl->palette();
  const QColor colour = !isEnabled() ? QColor(Qt::gray)
                        : AHot       ? this->palette().color(QPalette::Highlight)
                                     : this->palette().color(QPalette::WindowText);
  palette.setColor(QPalette::WindowText, colour);
  // A disabled label draws with the Disabled group, so the colour must be set there too for the
  // grey to show.
  palette.setColor(QPalette::Disabled, QPalette::WindowText, colour);
  AItem.FLbl->setPalette(palette);
}

bool QXPanelTree::eventFilter(QObject* AWatched, QEvent* AEvent) {
  TItem* item = ItemOf(AWatched);
  if (!item) return QScrollArea::eventFilter(AWatched, AEvent);
  // Exceptions are caught here and handed to the application's handler, so that none travels up
  // through Qt's event dispatch.
  try {
    const int index = [&] {
      for (int i = 0; i < ItemCount(); ++i)
        if (FItems[static_cast<size_t>(i)].get() == item) return i;
      return -1;
    }();
    switch (AEvent->type()) {
      case QEvent::Enter:
      case QEvent::Leave:
        // Enter and Leave also arrive from the glyph and its holder; only the mount's count, so
        // the caption stays highlighted over the whole section.
        if (AWatched == item->FMount) ColourCaption(*item, AEvent->type() == QEvent::Enter);
        break;
      case QEvent::MouseButtonPress:
        if (AWatched != item->FImg) break;
        SetExpanded(index, !item->FExpanded);
        // Moves the focus to the holder, so the keys below work right after a click.
        item->FGlyphHolder->setFocus();
        return true;
      // Handled keys return true and go no further; others fall through to the base class.
      case QEvent::KeyPress: {
        if (AWatched != item->FGlyphHolder) break;
        switch (static_cast<QKeyEvent*>(AEvent)->key()) {
          case Qt::Key_Space:
            SetExpanded(index, !item->FExpanded);
            return true;
          case Qt::Key_Plus:
            SetExpanded(index, true);
            return true;
          case Qt::Key_Minus:
            SetExpanded(index, false);
            return true;
          case Qt::Key_Asterisk:
            ChangeAllState(true);
            return true;
          case Qt::Key_Slash:
            ChangeAllState(false);
            return true;
          default:
            break;
        }
        break;
      }
      default:
        break;
    }
  } catch (...) {
    QXApplication::HandleCurrentException();
    return true;
  }
  return QScrollArea::eventFilter(AWatched, AEvent);
}

void QXPanelTree::wheelEvent(QWheelEvent* AEvent) {
  const bool sideways = AEvent->modifiers().testFlag(Qt::ShiftModifier);
  const QPoint angle = AEvent->angleDelta();
  // Falls back to the horizontal angle when the vertical one is zero, as for a wheel turn reported
  // sideways.
  const int delta = angle.y() != 0 ? angle.y() : angle.x();
  QScrollBar* bar = sideways ? horizontalScrollBar() : verticalScrollBar();
  // One line per notch; a turn towards the user (a negative delta) scrolls down.
  const int notches = std::max(1, std::abs(delta) / 120);
  for (int i = 0; i < notches && delta != 0; ++i)
    bar->triggerAction(delta < 0 ? QAbstractSlider::SliderSingleStepAdd : QAbstractSlider::SliderSingleStepSub);
  AEvent->accept();
}

void QXPanelTree::changeEvent(QEvent* AEvent) {
  QScrollArea::changeEvent(AEvent);
  // Captions carry explicit colours, so they must be coloured anew when the tree is enabled or
  // disabled.
  if (AEvent->type() == QEvent::EnabledChange)
    for (const auto& item : FItems) ColourCaption(*item, false);
}

}  // namespace Quonix
