#include "uQXGUIxConsoleWait.h"

namespace Quonix {

void TQXGUIxWaitCursorConsoleImpl::StartWait() {
  if (FOnShow && !QXGUIxSilent()) FOnShow(this);
}

void TQXGUIxWaitCursorConsoleImpl::StopWait() {
  if (FOnHide && !QXGUIxSilent()) FOnHide(this);
}

namespace {

// The one wait cursor of the provider "Console", registered when the program starts.
TQXFactory* GWaitCursorFactory = nullptr;

__attribute__((constructor)) void QXGUIxConsoleWaitInitialize() {
  GWaitCursorFactory = new TQXSingletonFactory(TQXGUIxWaitCursorConsoleImpl::StaticClass(), IQXGUIxWaitCursor::IID,
                                               u"Console", u"uQXGUIxConsoleWait");
}

__attribute__((destructor)) void QXGUIxConsoleWaitFinalize() { QXReleaseFactory(GWaitCursorFactory); }

}  // namespace

}  // namespace Quonix
