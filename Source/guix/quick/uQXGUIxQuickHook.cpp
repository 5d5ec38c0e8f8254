/*
 * Swaps the Quick hook and prompts in when the application starts and puts the earlier ones back
 * when it ends.
 */
#include "uQXGUIxQuickHook.h"

#include "QXGuiApplication.h"
#include "uQXGUIxFMXPrompts.h"

namespace Quonix {

namespace {

TQXGUIxQuickHook GHook;
TQXGUIHook* GPreviousHook = nullptr;
TQXGUIxFMXPrompts GPrompts;
IQXPrompts* GPreviousPrompts = nullptr;

void ApplicationStarts(bool AStarting) {
  if (AStarting) {
    GPreviousHook = QXSetGUIHook(&GHook);
    GPreviousPrompts = QXSetPrompts(&GPrompts);
    return;
  }
  // Each is put back only while ours is still the current one, so a hook or prompts installed
  // later by other code are left in place.
  if (QXPrompts() == &GPrompts) QXSetPrompts(GPreviousPrompts);
  if (QXGetGUIHook() == &GHook) QXSetGUIHook(GPreviousHook);
}

}  // namespace

bool TQXGUIxQuickHook::IsGUIRunning() const {
  return QXGuiApplication::IsRunning() && !QCoreApplication::closingDown();
}

void TQXGUIxQuickHook::Terminate() {
  if (QXGuiApplication* app = QXGuiApplication::Instance()) app->Terminate();
}

void QXGUIxQuickHookInitialize() { QXGuiApplication::AddStartupHandler(&ApplicationStarts); }

void QXGUIxQuickHookFinalize() { QXGuiApplication::RemoveStartupHandler(&ApplicationStarts); }

}  // namespace Quonix
