/*
 * Shows and hides the wait cursor by setting the screen's cursor, and registers the factory that
 * supplies this implementation. The base class drives it through three overrides that share
 * FWaitCursor: one compares the screen's cursor with the wanted kind, one puts the default back,
 * one sets the wanted kind. Start-up and finalize form a pair.
 */
#include "uQXGUIxFormsWait.h"

#include "QXApplication.h"
#include "QXScreen.h"
#include "uQXStanUtil.h"

namespace Quonix {

// Stops any wait here, while this class's overrides are still in force; from the base destructor a
// virtual call would no longer reach InternalHideCursor.
TQXGUIxWaitCursorImpl::~TQXGUIxWaitCursorImpl() { ForceStopWait(); }

bool TQXGUIxWaitCursorImpl::ScreenCursorOf(TQXGUIxScreenCursor AKind, int& ACursor) {
  switch (AKind) {
    case TQXGUIxScreenCursor::gcrNone:
      return false;
    case TQXGUIxScreenCursor::gcrDefault:
      ACursor = crDefault;
      return true;
    case TQXGUIxScreenCursor::gcrHourGlass:
      ACursor = crHourGlass;
      return true;
    case TQXGUIxScreenCursor::gcrSQLWait:
      ACursor = crSQLWait;
      return true;
    case TQXGUIxScreenCursor::gcrAppWait:
      ACursor = crAppStart;
      return true;
  }
  return false;
}

bool TQXGUIxWaitCursorImpl::IsCursorShown() {
  int cursor = crDefault;
  return QXApplication::Instance() && ScreenCursorOf(FWaitCursor, cursor) && QXScreen::GetCursor() == cursor;
}

bool TQXGUIxWaitCursorImpl::InternalHideCursor() {
  if (!QXApplication::Instance()) return false;
  QXScreen::SetCursor(crDefault);
  return true;
}

void TQXGUIxWaitCursorImpl::InternalShowCursor() {
  int cursor = crDefault;
  if (ScreenCursorOf(FWaitCursor, cursor)) QXScreen::SetCursor(cursor);
}

namespace {

TQXFactory* GWaitCursorFactory = nullptr;

bool GuiRunning() { return QXApplication::IsRunning(); }

}  // namespace

void QXGUIxFormsWaitInitialize() {
  GWaitCursorFactory = new TQXSingletonFactory(TQXGUIxWaitCursorImpl::StaticClass(), IQXGUIxWaitCursor::IID,
                                               u"Forms", u"uQXGUIxFormsWait");
  GWaitCursorFactory->AddFriend(u"FMX=uQXGUIxFMXWait");
  GWaitCursorFactory->AddFriend(u"Console=uQXGUIxConsoleWait");
  GCheckGuiRunning = &GuiRunning;
}

void QXGUIxFormsWaitFinalize() {
  // Cleared only while it is still this unit's check, so one installed later by other code
  // survives.
  if (GCheckGuiRunning.load() == &GuiRunning) GCheckGuiRunning = nullptr;
  QXReleaseFactory(GWaitCursorFactory);
}

}  // namespace Quonix
