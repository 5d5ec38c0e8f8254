// The one start-up file of Quonix_PhysASA. Units initialize here in this order when the library
// is loaded and finalize in reverse order when it is unloaded:
//   uQXPhysASACli (nothing to do), uQXPhysASAWrapper (the storable native exception
//   "ASANativeException"), uQXPhysASA (the driver class "ASA").
#include "uQXPhysASA.h"
#include "uQXPhysASAWrapper.h"

namespace Quonix {

namespace {

__attribute__((constructor)) void QuonixPhysASALoad() {
  QXPhysASAWrapperInitialize();
  TQXPhysManager::RegisterDriverClass(TQXPhysASADriver::StaticClass());
}

__attribute__((destructor)) void QuonixPhysASAUnload() {
  TQXPhysManager::UnRegisterDriverClass(TQXPhysASADriver::StaticClass());
}

}  // namespace

}  // namespace Quonix
