// The one start-up file of Quonix_PhysOracle. Units initialize here in this order when the library
// is loaded and finalize in reverse order when it is unloaded:
//   uQXPhysOracleCli (nothing to do), uQXPhysOracleWrapper (registers the storable exception
//   "OCINativeException"), uQXPhysOracle (the driver class, the masker of Database's password).
#include "uQXPhysOracle.h"
#include "uQXStanDef.h"

namespace Quonix {

namespace {

__attribute__((constructor)) void QuonixPhysOracleLoad() {
  QXPhysOracleWrapperInitialize();
  TQXPhysManager::RegisterDriverClass(TQXPhysOracleDriver::StaticClass());
  // A password written into Database (user/password@server) is no key of its own.
  QXRegisterValueMasker(TQXPhysOracleDriver::GetBaseDriverID(), u"Database", QXOraMaskConnectString);
}

__attribute__((destructor)) void QuonixPhysOracleUnload() {
  QXRegisterValueMasker(TQXPhysOracleDriver::GetBaseDriverID(), u"Database", nullptr);
  TQXPhysManager::UnRegisterDriverClass(TQXPhysOracleDriver::StaticClass());
}

}  // namespace

}  // namespace Quonix
