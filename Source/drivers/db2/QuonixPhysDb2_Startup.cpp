// The one start-up file of Quonix_PhysDb2. Its one unit, uQXPhysDB2, registers the driver class
// "DB2" with the driver manager and the storable exception "DB2NativeException" when the library
// is loaded, and unregisters the driver when it is unloaded.
#include "uQXPhysDB2.h"
#include "uQXStanStorage.h"

namespace Quonix {

namespace {

__attribute__((constructor)) void QuonixPhysDb2Load() {
  QXStorageManager()->RegisterClass(EDB2NativeException::StaticClass(), u"DB2NativeException",
                                    EDB2NativeException::StorageLoad, QXExceptionSave);
  TQXPhysManager::RegisterDriverClass(TQXPhysDB2Driver::StaticClass());
}

__attribute__((destructor)) void QuonixPhysDb2Unload() {
  TQXPhysManager::UnRegisterDriverClass(TQXPhysDB2Driver::StaticClass());
}

}  // namespace

}  // namespace Quonix
