// The one start-up file of Quonix_Phys. Units initialize here in this order when the library is
// loaded and finalize in reverse order when it is unloaded:
//   uQXPhysManager, uQXPhysCmdPreprocessor, uQXPhysConnMeta, uQXPhysCmdGenerator, uQXDAptManager,
//   the dialect units.
// Units that do not exist yet, or have nothing to register, are absent from the lists below.
#include "uQXDAptManager.h"
#include "uQXPhysManager.h"

namespace Quonix {

namespace {

void PhysInitialize() {
  QXPhysManagerInitialize();
  QXDAptManagerInitialize();
}

void PhysFinalize() {
  QXDAptManagerFinalize();
  QXPhysManagerFinalize();
}

__attribute__((constructor)) void QuonixPhysLoad() { PhysInitialize(); }
__attribute__((destructor)) void QuonixPhysUnload() { PhysFinalize(); }

}  // namespace

}  // namespace Quonix
