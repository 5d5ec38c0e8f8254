// The one start-up file of Quonix_PhysIB. Units initialize here in this order when the library is
// loaded and finalize in reverse order when it is unloaded:
//   uQXPhysIBCli (nothing to do), uQXPhysIBWrapper (the storable native exception), uQXPhysIB
//   (the driver class).
// Units that do not exist yet, or have nothing to register, are absent from the lists below.
#include "uQXPhysIB.h"
#include "uQXPhysIBWrapper.h"

namespace Quonix {

namespace {

__attribute__((constructor)) void QuonixPhysIBLoad() {
  QXPhysIBWrapperInitialize();
  TQXPhysManager::RegisterDriverClass(TQXPhysIBDriver::StaticClass());
}

__attribute__((destructor)) void QuonixPhysIBUnload() {
  TQXPhysManager::UnRegisterDriverClass(TQXPhysIBDriver::StaticClass());
}

}  // namespace

}  // namespace Quonix
