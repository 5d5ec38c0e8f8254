// The base classes of the dialog implementations. Nothing here needs a GUI toolkit, so a console
// program links this unit for its own implementations.
#pragma once

#include "uQXGUIxIntf.h"
#include "uQXStanFactory.h"

namespace Quonix {

// Dialog classes derive from it, so that their factories serve requests for the process's dialog
// provider.
class TQXGUIxObject : public TQXObject {
  QX_OBJECT_CLASS(TQXGUIxObject, TQXObject)
 public:
  // In the design environment the forms family always serves; otherwise an empty request stands
  // for FQXGUIxProvider. Provider names compare without regard to case.
  static bool ClassIsFactoryEnabled(const String& AFactoryProvider, const String& ARequestedProvider);
};

// The wait cursor's state shared by every provider: the cursor kind and the two events. The
// providers fill in the five operations.
class TQXGUIxWaitCursorImplBase : public TQXGUIxObject, public IQXGUIxWaitCursor {
  QX_OBJECT_CLASS(TQXGUIxWaitCursorImplBase, TQXGUIxObject)
  QX_INTERFACES(TQXGUIxObject, IQXGUIxWaitCursor)
 public:
  TQXGUIxScreenCursor GetWaitCursor() override { return FWaitCursor; }
  void SetWaitCursor(TQXGUIxScreenCursor AValue) override { FWaitCursor = AValue; }
  TNotifyEvent GetOnShow() override { return FOnShow; }
  void SetOnShow(TNotifyEvent AValue) override { FOnShow = std::move(AValue); }
  TNotifyEvent GetOnHide() override { return FOnHide; }
  void SetOnHide(TNotifyEvent AValue) override { FOnHide = std::move(AValue); }

 protected:
  TQXGUIxScreenCursor FWaitCursor = TQXGUIxScreenCursor::gcrSQLWait;
  TNotifyEvent FOnShow;
  TNotifyEvent FOnHide;
};

}  // namespace Quonix
