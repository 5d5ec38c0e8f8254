// The base class of the dialog implementations.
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

}  // namespace Quonix
