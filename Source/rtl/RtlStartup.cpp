// The one start-up file of Quonix_Rtl: initialization runs here in a fixed order, never through
// static initializers spread over files.
#include "RtlStartup.h"

namespace Quonix {

namespace {
bool GInitialized = false;
}

void RtlInitialize(int, char**) {
  if (GInitialized) return;
  GInitialized = true;
}

void RtlFinalize() {
  if (!GInitialized) return;
  GInitialized = false;
}

namespace {
__attribute__((constructor)) void QuonixRtlLoad() { RtlInitialize(); }
__attribute__((destructor)) void QuonixRtlUnload() { RtlFinalize(); }
}  // namespace

}  // namespace Quonix
