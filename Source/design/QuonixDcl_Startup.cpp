// The one start-up file of Quonix_Dcl: uQXCompReg starts when the host loads the package and
// ends when it unloads it; the entry the host calls to register.
#include "uQXCompReg.h"

namespace Quonix {

namespace {

__attribute__((constructor)) void QuonixDclLoad() { QXCompRegInitialize(); }
__attribute__((destructor)) void QuonixDclUnload() { QXCompRegFinalize(); }

}  // namespace

}  // namespace Quonix

extern "C" void QXDesignPackageRegister(Quonix::IDesignRegistrar* ARegistrar) {
  Quonix::QXDesignRunRegistration(ARegistrar, &Quonix::Register);
}
