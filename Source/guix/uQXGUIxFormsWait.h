// The wait cursor of the forms family: the screen's cursor (Qt's override cursor, of which the
// screen keeps at most one).
#pragma once

#include "uQXGUIxManager.h"

namespace Quonix {

class TQXGUIxWaitCursorImpl : public TQXGUIxVisualWaitCursorImplBase {
  QX_OBJECT_CLASS(TQXGUIxWaitCursorImpl, TQXGUIxVisualWaitCursorImplBase)
 public:
  ~TQXGUIxWaitCursorImpl() override;

  // The screen cursor code of a kind; false for gcrNone, which shows nothing.
  static bool ScreenCursorOf(TQXGUIxScreenCursor AKind, int& ACursor);

 protected:
  // True when an application exists and the screen shows the cursor of the current kind (so a
  // kind changed while a wait cursor shows counts as not shown).
  bool IsCursorShown() override;
  bool InternalHideCursor() override;
  void InternalShowCursor() override;
};

// The unit's start-up: the "Forms" factory of the wait cursor, and the GUI-running check of the
// timer pool (true while the application runs and is not terminating).
void QXGUIxFormsWaitInitialize();
void QXGUIxFormsWaitFinalize();

}  // namespace Quonix
