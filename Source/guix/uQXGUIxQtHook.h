// The GUI hook of the forms family, over the Qt application (QXApplication). It lives here, not
// beside the application in the platform layer, because it derives from the foundation's hook.
// The dialogs library installs it when a QXApplication is made and takes it away when the
// application goes.
#pragma once

#include "uQXStanGUIHook.h"

namespace Quonix {

class TQXGUIxQtHook : public TQXGUIHook {
 public:
  String GetProvider() const override { return u"Forms"; }
  // While a QXApplication runs and is not closing down.
  bool IsGUIRunning() const override;
  // Runs the pending events once. While it runs, an application event filter drops the input
  // events (keys, mouse, wheel, touch, shortcuts) that AAcceptInput refuses, and takes a posted
  // quit request off the queue: then it answers true, and the caller hands the request back with
  // Terminate.
  bool ProcessMessages(const TQXGUIEventFilter& AAcceptInput = nullptr) override;
  // Posts a quit request for the application's event loop.
  void Terminate() override;
  // Through the installed prompts (QXPrompts).
  int ShowMessage(const String& ACaption, const String& AText, bool AWarning) override;
  String BrowseForFolder(const String& ATitle) override;
};

// The unit's start-up: the hook is installed with every QXApplication made from now on (and at
// once when one exists).
void QXGUIxQtHookInitialize();
void QXGUIxQtHookFinalize();

}  // namespace Quonix
