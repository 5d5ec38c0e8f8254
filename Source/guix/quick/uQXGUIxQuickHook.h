// The GUI hook of the Quick family, over the Quick application (QXGuiApplication): it serves the
// "FMX" dialogs. It pumps, filters input and shows messages as the forms family's hook does; the
// application it asks is the Quick one. Installed when a QXGuiApplication is made, with the
// Quick prompts, and taken away when the application goes.
#pragma once

#include "uQXGUIxQtHook.h"

namespace Quonix {

class TQXGUIxQuickHook : public TQXGUIxQtHook {
 public:
  String GetProvider() const override { return u"FMX"; }
  // While a QXGuiApplication runs and is not closing down.
  bool IsGUIRunning() const override;
  void Terminate() override;
};

void QXGUIxQuickHookInitialize();
void QXGUIxQuickHookFinalize();

}  // namespace Quonix
