// The wait cursor of the Quick family: the cursor set through the platform's mouse-cursor service
// (QXPlatformServices). The family cannot ask what the screen shows, so it counts the cursor as
// never shown: every StartWait after a hide fires OnShow and sets the cursor again. Without the
// service nothing is shown and no hide is reported.
#pragma once

#include "uQXGUIxManager.h"

namespace Quonix {

class TQXGUIxFMXWaitCursorImpl : public TQXGUIxVisualWaitCursorImplBase {
  QX_OBJECT_CLASS(TQXGUIxFMXWaitCursorImpl, TQXGUIxVisualWaitCursorImplBase)
 public:
  ~TQXGUIxFMXWaitCursorImpl() override;

 protected:
  bool IsCursorShown() override { return false; }
  // The default cursor through the service; false without it.
  bool InternalHideCursor() override;
  void InternalShowCursor() override;
};

// The unit's start-up: the "FMX" factory of the wait cursor, and the GUI-running check of the
// timer pool over the Quick application, in place of the forms family's.
void QXGUIxFMXWaitInitialize();
void QXGUIxFMXWaitFinalize();

}  // namespace Quonix
