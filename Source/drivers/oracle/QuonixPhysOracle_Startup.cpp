// The one start-up file of Quonix_PhysOracle. Units initialize here in this order when the library
// is loaded and finalize in reverse order when it is unloaded:
//   uQXPhysOracleCli (nothing to do), uQXPhysOracleWrapper (registers the storable exception
//   "OCINativeException").
// The driver class joins them with the driver.
#include "uQXPhysOracleWrapper.h"

namespace Quonix {

namespace {

__attribute__((constructor)) void QuonixPhysOracleLoad() { QXPhysOracleWrapperInitialize(); }

}  // namespace

}  // namespace Quonix
