// The one start-up file of Quonix_PhysIB. Units initialize here in this order when the library is
// loaded and finalize in reverse order when it is unloaded:
//   uQXPhysIBCli (nothing to do), uQXPhysIBWrapper (the storable native exception), uQXPhysIB.
// Units that do not exist yet, or have nothing to register, are absent from the lists below.
#include "uQXPhysIBWrapper.h"

namespace Quonix {

namespace {

__attribute__((constructor)) void QuonixPhysIBLoad() { QXPhysIBWrapperInitialize(); }

}  // namespace

}  // namespace Quonix
