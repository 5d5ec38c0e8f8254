// The one start-up file of Quonix_PhysPG. Units initialize here in this order when the library is
// loaded and finalize in reverse order when it is unloaded:
//   uQXPhysPGCli (nothing to do), uQXPhysPGWrapper (the storable native exception), uQXPhysPG.
// Units that do not exist yet, or have nothing to register, are absent from the lists below.
#include "uQXPhysPGWrapper.h"

namespace Quonix {

namespace {

__attribute__((constructor)) void QuonixPhysPGLoad() { QXPhysPGWrapperInitialize(); }

}  // namespace

}  // namespace Quonix
