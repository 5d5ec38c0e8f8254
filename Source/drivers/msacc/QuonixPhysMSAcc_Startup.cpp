// The one start-up file of Quonix_PhysMSAcc. Its one unit, uQXPhysMSAcc, registers the driver
// class "MSAcc" with the driver manager and the storable exception "MSAccessNativeException" when
// the library is loaded, and unregisters the driver when it is unloaded.
#include "uQXPhysMSAcc.h"
#include "uQXStanStorage.h"

namespace Quonix {

namespace {

__attribute__((constructor)) void QuonixPhysMSAccLoad() {
  QXStorageManager()->RegisterClass(EMSAccessNativeException::StaticClass(), u"MSAccessNativeException",
                                    EMSAccessNativeException::StorageLoad, QXExceptionSave);
  TQXPhysManager::RegisterDriverClass(TQXPhysMSAccessDriver::StaticClass());
}

__attribute__((destructor)) void QuonixPhysMSAccUnload() {
  TQXPhysManager::UnRegisterDriverClass(TQXPhysMSAccessDriver::StaticClass());
}

}  // namespace

}  // namespace Quonix
