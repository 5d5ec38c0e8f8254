/*
 * Shows and hides the wait cursor through the platform service, and lets a running Quick
 * application count as a running GUI. The check installed before is kept and still asked, so both
 * kinds of application are recognised.
 */
#include "uQXGUIxFMXWait.h"

#include "QXGuiApplication.h"
#include "QXPlatformServices.h"
#include "QXScreen.h"
#include "uQXGUIxFormsWait.h"

namespace Quonix {

// Called here and not left to the base, because virtual calls made from a base destructor no
// longer reach the overrides of this class.
TQXGUIxFMXWaitCursorImpl::~TQXGUIxFMXWaitCursorImpl() { ForceStopWait(); }

bool TQXGUIxFMXWaitCursorImpl::InternalHideCursor() {
  IQXMouseCursorService* service = QXPlatformServices()->MouseCursor();
  if (!service) return false;
  service->SetCursor(crDefault);
  return true;
}

void TQXGUIxFMXWaitCursorImpl::InternalShowCursor() {
  int cursor = crDefault;
  if (!TQXGUIxWaitCursorImpl::ScreenCursorOf(FWaitCursor, cursor)) return;
  if (IQXMouseCursorService* service = QXPlatformServices()->MouseCursor()) service->SetCursor(cursor);
}

namespace {

TQXFactory* GWaitCursorFactory = nullptr;
TQXCheckGuiRunningFunc GPreviousCheck = nullptr;

// The forms family's check answers for its own application; a Quick program has the other one.
bool GuiRunning() { return QXGuiApplication::IsRunning() || (GPreviousCheck && GPreviousCheck()); }

}  // namespace

void QXGUIxFMXWaitInitialize() {
  GWaitCursorFactory = new TQXSingletonFactory(TQXGUIxFMXWaitCursorImpl::StaticClass(), IQXGUIxWaitCursor::IID,
                                               u"FMX", u"uQXGUIxFMXWait");
  GPreviousCheck = GCheckGuiRunning.exchange(&GuiRunning);
}

void QXGUIxFMXWaitFinalize() {
  // Puts the earlier check back only while this one is still installed; a check set later stays in
  // place.
  if (GCheckGuiRunning.load() == &GuiRunning) GCheckGuiRunning = GPreviousCheck;
  QXReleaseFactory(GWaitCursorFactory);
}

}  // namespace Quonix
