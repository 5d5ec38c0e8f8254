// The one start-up file of Quonix_PhysODBC. Units initialize here in this order when the library
// is loaded and finalize in reverse order when it is unloaded:
//   uQXPhysODBCCli (nothing to do), uQXPhysODBCWrapper (the unit lock of the driver manager's
//   binding, the storable native exception "ODBCNativeException").
// Units that do not exist yet, or have nothing to register, are absent from the lists below.
#include "uQXPhysODBCWrapper.h"

namespace Quonix {

namespace {

__attribute__((constructor)) void QuonixPhysODBCLoad() { QXPhysODBCWrapperInitialize(); }
__attribute__((destructor)) void QuonixPhysODBCUnload() { QXPhysODBCWrapperFinalize(); }

}  // namespace

}  // namespace Quonix
