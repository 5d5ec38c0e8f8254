// The one start-up file of Quonix_PhysMySQL. Units initialize here in this order when the library
// is loaded and finalize in reverse order when it is unloaded:
//   uQXPhysMySQLCli (nothing to do), uQXPhysMySQLWrapper (the storable native exception), uQXPhysMySQL (the driver class).
// Units that do not exist yet, or have nothing to register, are absent from the lists below.
#include "uQXPhysMySQL.h"
#include "uQXPhysMySQLWrapper.h"

namespace Quonix {

namespace {

__attribute__((constructor)) void QuonixPhysMySQLLoad() {
  QXPhysMySQLWrapperInitialize();
  TQXPhysManager::RegisterDriverClass(TQXPhysMySQLDriver::StaticClass());
}
__attribute__((destructor)) void QuonixPhysMySQLUnload() {
  TQXPhysManager::UnRegisterDriverClass(TQXPhysMySQLDriver::StaticClass());
}

}  // namespace

}  // namespace Quonix
