// The one start-up file of Quonix_GUIxForms. Units initialize here in this order when the library
// is loaded and finalize in reverse order when it is unloaded:
//   uQXGUIxQtHook (the GUI hook, installed with the application), uQXGUIxFormsfLogin,
//   uQXGUIxFormsWait, uQXGUIxFormsfAsync, uQXGUIxFormsfError, uQXGUIxFormsfScript,
//   uQXGUIxFormsfDesignTimeOptions (the design-time values read from the settings store).
// Each dialog unit of the "Forms" family registers its factory here as it comes; units that do
// not exist yet are absent from the lists below.
#include "uQXGUIxFormsWait.h"
#include "uQXGUIxFormsfAsync.h"
#include "uQXGUIxFormsfDesignTimeOptions.h"
#include "uQXGUIxFormsfError.h"
#include "uQXGUIxFormsfLogin.h"
#include "uQXGUIxFormsfScript.h"
#include "uQXGUIxQtHook.h"

namespace Quonix {

namespace {

void GUIxFormsInitialize() {
  QXGUIxQtHookInitialize();
  QXGUIxFormsLoginInitialize();
  QXGUIxFormsWaitInitialize();
  QXGUIxFormsfAsyncInitialize();
  QXGUIxFormsfErrorInitialize();
  QXGUIxFormsfScriptInitialize();
  QXGUIxFormsfDesignTimeOptionsInitialize();
}

void GUIxFormsFinalize() {
  QXGUIxFormsfDesignTimeOptionsFinalize();
  QXGUIxFormsfScriptFinalize();
  QXGUIxFormsfErrorFinalize();
  QXGUIxFormsfAsyncFinalize();
  QXGUIxFormsWaitFinalize();
  QXGUIxFormsLoginFinalize();
  QXGUIxQtHookFinalize();
}

__attribute__((constructor)) void QuonixGUIxFormsLoad() { GUIxFormsInitialize(); }
__attribute__((destructor)) void QuonixGUIxFormsUnload() { GUIxFormsFinalize(); }

}  // namespace

}  // namespace Quonix
