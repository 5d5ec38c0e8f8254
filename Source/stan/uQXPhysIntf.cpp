#include "uQXPhysIntf.h"

#include "uQXStanFactory.h"

namespace Quonix {

IPtr<IQXPhysManager> QXPhysManager() {
  IPtr<IQXPhysManager> manager;
  QXCreateInterface(manager, true);
  return manager;
}

}  // namespace Quonix
