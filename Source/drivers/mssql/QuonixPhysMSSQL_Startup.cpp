// The one start-up file of Quonix_PhysMSSQL. Its one unit, uQXPhysMSSQL, registers the driver
// class "MSSQL" with the driver manager and the storable exception "MSSQLNativeException" when the
// library is loaded, and unregisters the driver when it is unloaded.
#include "uQXPhysMSSQL.h"
#include "uQXStanStorage.h"

namespace Quonix {

namespace {

__attribute__((constructor)) void QuonixPhysMSSQLLoad() {
  QXStorageManager()->RegisterClass(EMSSQLNativeException::StaticClass(), u"MSSQLNativeException",
                                    EMSSQLNativeException::StorageLoad, QXExceptionSave);
  TQXPhysManager::RegisterDriverClass(TQXPhysMSSQLDriver::StaticClass());
}

__attribute__((destructor)) void QuonixPhysMSSQLUnload() {
  TQXPhysManager::UnRegisterDriverClass(TQXPhysMSSQLDriver::StaticClass());
}

}  // namespace

}  // namespace Quonix
