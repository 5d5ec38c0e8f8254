// Actions: a command with a caption, hint, shortcut and check state, shown by menus and tool bars
// (QAction). Shortcuts come as the class library's numbers: a virtual key code with 0x2000 for
// Shift, 0x4000 for Ctrl and 0x8000 for Alt (16467 is Ctrl+S). The enabled and checked states are
// kept current by each action's update handler, which an action list runs every 200 ms and
// after each command it executes.
#pragma once

#include <QKeySequence>
#include <QObject>
#include <QTimer>
#include <functional>
#include <vector>

#include "RtlTypes.h"

class QAction;

namespace Quonix {

constexpr int scShift = 0x2000;
constexpr int scCtrl = 0x4000;
constexpr int scAlt = 0x8000;

// The key sequence of a numeric shortcut; empty for 0 and for a key code Qt has no key for.
QKeySequence QXShortCutToKeySequence(int AShortCut);

class QXActionList : public QObject {
 public:
  using TActionEvent = std::function<void(QAction* AAction)>;
  // The update timer starts at once; the list and its actions belong to AParent.
  explicit QXActionList(QObject* AParent = nullptr);

  // A new action of the list. AOnExecute runs when it is triggered, and the update handlers of
  // the whole list after it; AOnUpdate sets the action's states.
  QAction* Add(const String& ACaption, int AShortCut, TActionEvent AOnExecute, TActionEvent AOnUpdate = nullptr,
               const String& AHint = String());
  // Runs every update handler once.
  void UpdateActions();
  QTimer* GetUpdateTimer() { return &FUpdateTimer; }

 private:
  struct TItem {
    QAction* FAction;
    TActionEvent FOnUpdate;
  };
  std::vector<TItem> FItems;
  QTimer FUpdateTimer;
};

}  // namespace Quonix
