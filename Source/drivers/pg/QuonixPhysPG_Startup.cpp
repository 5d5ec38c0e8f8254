// The one start-up file of Quonix_PhysPG. Units initialize here in this order when the library is
// loaded and finalize in reverse order when it is unloaded:
//   uQXPhysPGCli (nothing to do), uQXPhysPGWrapper (the storable native exception), uQXPhysPG
//   (the driver class).
// Units that do not exist yet, or have nothing to register, are absent from the lists below.
#include "uQXPhysPG.h"
#include "uQXPhysPGWrapper.h"

namespace Quonix {

namespace {

__attribute__((constructor)) void QuonixPhysPGLoad() {
  QXPhysPGWrapperInitialize();
  TQXPhysManager::RegisterDriverClass(TQXPhysPgDriver::StaticClass());
}

__attribute__((destructor)) void QuonixPhysPGUnload() {
  TQXPhysManager::UnRegisterDriverClass(TQXPhysPgDriver::StaticClass());
}

}  // namespace

}  // namespace Quonix
