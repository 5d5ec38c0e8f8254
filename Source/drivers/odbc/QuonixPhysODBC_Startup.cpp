// The one start-up file of Quonix_PhysODBC. Units initialize here in this order when the library
// is loaded and finalize in reverse order when it is unloaded:
//   uQXPhysODBCCli (nothing to do), uQXPhysODBCWrapper (the unit lock of the driver manager's
//   binding, kept to the process's end, and the storable native exception "ODBCNativeException";
//   nothing to finalize), uQXPhysODBCBase and
//   uQXPhysODBCMeta (nothing to do), uQXPhysODBC (the driver class "ODBC").
// Units that do not exist yet, or have nothing to register, are absent from the lists below.
#include "uQXPhysODBC.h"
#include "uQXPhysODBCWrapper.h"

namespace Quonix {

namespace {

__attribute__((constructor)) void QuonixPhysODBCLoad() {
  QXPhysODBCWrapperInitialize();
  TQXPhysManager::RegisterDriverClass(TQXPhysODBCDriver::StaticClass());
}

__attribute__((destructor)) void QuonixPhysODBCUnload() {
  TQXPhysManager::UnRegisterDriverClass(TQXPhysODBCDriver::StaticClass());
}

}  // namespace

}  // namespace Quonix
