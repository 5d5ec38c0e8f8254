// The one start-up file of Quonix_PhysADS. Units initialize here in this order when the library is
// loaded and finalize in reverse order when it is unloaded:
//   uQXPhysADSCli (nothing to do), uQXPhysADSWrapper (the storable native exception).
// Units that do not exist yet, or have nothing to register, are absent from the lists below; the
// driver class joins them with the driver.
#include "uQXPhysADSWrapper.h"

namespace Quonix {

namespace {

__attribute__((constructor)) void QuonixPhysADSLoad() { QXPhysADSWrapperInitialize(); }

}  // namespace

}  // namespace Quonix
