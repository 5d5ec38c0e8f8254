// The one start-up file of Quonix_PhysSQLite. Units initialize here in this order when the library
// is loaded and finalize in reverse order when it is unloaded:
//   uQXPhysSQLiteWrapper, uQXPhysSQLite (the driver, then its events) and the extension units.
// Units that do not exist yet, or have nothing to register, are absent from the lists below.
#include "uQXPhysSQLite.h"
#include "uQXPhysSQLite_Event.h"
#include "uQXPhysSQLiteWrapper.h"

namespace Quonix {

namespace {

void PhysSQLiteInitialize() {
  QXPhysSQLiteWrapperInitialize();
  TQXPhysManager::RegisterDriverClass(TQXPhysSQLiteDriver::StaticClass());
  QXPhysSQLiteEventInitialize();
}

void PhysSQLiteFinalize() {
  QXPhysSQLiteEventFinalize();
  TQXPhysManager::UnRegisterDriverClass(TQXPhysSQLiteDriver::StaticClass());
}

__attribute__((constructor)) void QuonixPhysSQLiteLoad() { PhysSQLiteInitialize(); }
__attribute__((destructor)) void QuonixPhysSQLiteUnload() { PhysSQLiteFinalize(); }

}  // namespace

}  // namespace Quonix
