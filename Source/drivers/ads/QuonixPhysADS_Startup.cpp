// The one start-up file of Quonix_PhysADS. Units initialize here in this order when the library is
// loaded and finalize in reverse order when it is unloaded:
//   uQXPhysADSCli (nothing to do), uQXPhysADSWrapper (the storable native exception),
//   uQXPhysADS (the driver class).
#include "uQXPhysADS.h"

namespace Quonix {

namespace {

__attribute__((constructor)) void QuonixPhysADSLoad() {
  QXPhysADSWrapperInitialize();
  TQXPhysManager::RegisterDriverClass(TQXPhysADSDriver::StaticClass());
}

__attribute__((destructor)) void QuonixPhysADSUnload() {
  TQXPhysManager::UnRegisterDriverClass(TQXPhysADSDriver::StaticClass());
}

}  // namespace

}  // namespace Quonix
