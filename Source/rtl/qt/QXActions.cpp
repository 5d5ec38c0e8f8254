/*
 * Translates numeric shortcuts into Qt key sequences and ties QAction commands to their update
 * handlers. Add connects each action so that a trigger runs its command and then UpdateActions,
 * the same pass the timer makes.
 */
#include "QXActions.h"

#include <QAction>

#include "QXApplication.h"

namespace Quonix {

namespace {

// Virtual key codes whose key is not the code's own character.
struct TKeyMap {
  int FCode;
  Qt::Key FKey;
};
constexpr TKeyMap CKeys[] = {
    {0x08, Qt::Key_Backspace}, {0x09, Qt::Key_Tab},      {0x0D, Qt::Key_Return},  {0x1B, Qt::Key_Escape},
    {0x20, Qt::Key_Space},     {0x21, Qt::Key_PageUp},   {0x22, Qt::Key_PageDown}, {0x23, Qt::Key_End},
    {0x24, Qt::Key_Home},      {0x25, Qt::Key_Left},     {0x26, Qt::Key_Up},       {0x27, Qt::Key_Right},
    {0x28, Qt::Key_Down},      {0x2D, Qt::Key_Insert},   {0x2E, Qt::Key_Delete},   {0x6A, Qt::Key_Asterisk},
    {0x6B, Qt::Key_Plus},      {0x6D, Qt::Key_Minus},    {0x6E, Qt::Key_Period},   {0x6F, Qt::Key_Slash},
};

}  // namespace

// The low byte selects the key and the higher bits the modifiers: 0x2071 has code 0x71, one past
// 0x70, so it gives Shift+F2.
QKeySequence QXShortCutToKeySequence(int AShortCut) {
  const int code = AShortCut & 0xFF;
  int key = 0;
  if ((code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z'))
    key = code;  // Qt's keys of digits and letters are their characters
  else if (code >= 0x60 && code <= 0x69)
    key = Qt::Key_0 + (code - 0x60);  // the number pad's digits
  else if (code >= 0x70 && code <= 0x87)
    key = Qt::Key_F1 + (code - 0x70);
  else
    for (const TKeyMap& map : CKeys)
      if (map.FCode == code) key = map.FKey;
  // Tested before the modifiers are added, so 0x4000 alone yields an empty sequence instead of a
  // bare Ctrl.
  if (key == 0) return QKeySequence();
  int modifiers = 0;
  if (AShortCut & scShift) modifiers |= Qt::SHIFT;
  if (AShortCut & scCtrl) modifiers |= Qt::CTRL;
  if (AShortCut & scAlt) modifiers |= Qt::ALT;
  return QKeySequence(key | modifiers);
}

QXActionList::QXActionList(QObject* AParent) : QObject(AParent), FUpdateTimer(this) {
  FUpdateTimer.setInterval(200);
  QObject::connect(&FUpdateTimer, &QTimer::timeout, this, QXGuarded([this] { UpdateActions(); }));
  FUpdateTimer.start();
}

QAction* QXActionList::Add(const String& ACaption, int AShortCut, TActionEvent AOnExecute, TActionEvent AOnUpdate,
                           const String& AHint) {
  // The list's parent owns the action when there is one, so the action can outlive the list.
  auto* action = new QAction(QXToQString(ACaption), parent() ? parent() : this);
  action->setShortcut(QXShortCutToKeySequence(AShortCut));
  if (!AHint.empty()) {
    action->setToolTip(QXToQString(AHint));
    action->setStatusTip(QXToQString(AHint));
  }
  // With the list as context object, Qt drops the connection when the list is destroyed, and the
  // captured this is not used afterwards.
  QObject::connect(action, &QAction::triggered, this, QXGuarded([this, action, AOnExecute] {
                     if (AOnExecute) AOnExecute(action);
                     // Shows the command's effect on the states without waiting for the next tick.
                     UpdateActions();
                   }));
  FItems.push_back({action, std::move(AOnUpdate)});
  return action;
}

void QXActionList::UpdateActions() {
  // A handler must not call Add, because growing FItems would invalidate this loop's iterators.
  for (const TItem& item : FItems)
    if (item.FOnUpdate) item.FOnUpdate(item.FAction);
}

}  // namespace Quonix
