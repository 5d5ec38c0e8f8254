// The wait cursor of a program without windows: nothing is shown; the show and hide events still
// fire for a program that wants to hear of the waits.
#pragma once

#include "uQXGUIxManager.h"

namespace Quonix {

class TQXGUIxWaitCursorConsoleImpl : public TQXGUIxWaitCursorImplBase {
  QX_OBJECT_CLASS(TQXGUIxWaitCursorConsoleImpl, TQXGUIxWaitCursorImplBase)
 public:
  // OnShow and OnHide, each only when set and no dialog is suppressed.
  void StartWait() override;
  void StopWait() override;
  // Suspending a cursor that is never drawn changes nothing.
  void PushWait() override {}
  void PopWait() override {}
  void ForceStopWait() override {}
};

}  // namespace Quonix
