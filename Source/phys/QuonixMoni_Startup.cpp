// The one start-up file of Quonix_Moni, the monitor clients. Units initialize here in this order
// when the library is loaded and finalize in reverse order when it is unloaded:
//   uQXStanTracer, uQXMoniCustom, uQXMoniFlatFile, uQXMoniRemoteClient.
// uQXMoniBase has nothing to register.
#include "uQXMoniCustom.h"
#include "uQXMoniFlatFile.h"
#include "uQXMoniRemoteClient.h"
#include "uQXStanTracer.h"

namespace Quonix {

namespace {

void MoniInitialize() {
  QXStanTracerInitialize();
  QXMoniCustomInitialize();
  QXMoniFlatFileInitialize();
  QXMoniRemoteClientInitialize();
}

void MoniFinalize() {
  QXMoniRemoteClientFinalize();
  QXMoniFlatFileFinalize();
  QXMoniCustomFinalize();
  QXStanTracerFinalize();
}

__attribute__((constructor)) void QuonixMoniLoad() { MoniInitialize(); }
__attribute__((destructor)) void QuonixMoniUnload() { MoniFinalize(); }

}  // namespace

}  // namespace Quonix
