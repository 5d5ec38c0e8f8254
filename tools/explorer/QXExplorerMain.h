// What both programs run: the application, the drivers, the main window and the message loop,
// in the edition each program's main names.
#pragma once

#include "fBase.h"

namespace Quonix {

int QXExplorerMain(int AArgc, char** AArgv, TQXExplorerMode AMode);

}  // namespace Quonix
