// The one start-up file of Quonix_Dcl: the entry the host calls once it has loaded the package.
#include "uQXCompReg.h"

extern "C" void QXDesignPackageRegister(Quonix::IDesignRegistrar* ARegistrar) {
  Quonix::QXDesignRunRegistration(ARegistrar, &Quonix::Register);
}
