// The one start-up file of Quonix_GUIxQuick. The library links the dialogs library of the forms
// family, so that one has registered its factories when these units initialize, in this order
// (finalized in reverse order when the library is unloaded):
//   uQXGUIxQuickHook (the GUI hook and the prompts, installed with the Quick application),
//   uQXGUIxFMXfLogin, uQXGUIxFMXWait, uQXGUIxFMXfAsync, uQXGUIxFMXfError, uQXGUIxFMXfScript.
// Each dialog unit of the "FMX" family registers its factory here as it comes.
#include <QtGlobal>

#include "uQXGUIxFMXWait.h"
#include "uQXGUIxFMXfAsync.h"
#include "uQXGUIxFMXfError.h"
#include "uQXGUIxFMXfLogin.h"
#include "uQXGUIxFMXfScript.h"
#include "uQXGUIxQuickHook.h"

// The views and pictures of the library's forms.
static void QuonixGUIxQuickResources() { Q_INIT_RESOURCE(qxguixquick); }

namespace Quonix {

namespace {

void GUIxQuickInitialize() {
  QuonixGUIxQuickResources();
  QXGUIxQuickHookInitialize();
  QXGUIxFMXLoginInitialize();
  QXGUIxFMXWaitInitialize();
  QXGUIxFMXfAsyncInitialize();
  QXGUIxFMXfErrorInitialize();
  QXGUIxFMXfScriptInitialize();
}

void GUIxQuickFinalize() {
  QXGUIxFMXfScriptFinalize();
  QXGUIxFMXfErrorFinalize();
  QXGUIxFMXfAsyncFinalize();
  QXGUIxFMXWaitFinalize();
  QXGUIxFMXLoginFinalize();
  QXGUIxQuickHookFinalize();
}

__attribute__((constructor)) void QuonixGUIxQuickLoad() { GUIxQuickInitialize(); }
__attribute__((destructor)) void QuonixGUIxQuickUnload() { GUIxQuickFinalize(); }

}  // namespace

}  // namespace Quonix
