// The one start-up file of Quonix_Dcl: the entries the host calls once it has loaded the package
// and before it unloads it.
#include "uQXCompReg.h"

extern "C" void QXDesignPackageRegister(Quonix::IDesignRegistrar* ARegistrar) {
  Quonix::QXDesignRunRegistration(ARegistrar, &Quonix::Register);
}

extern "C" void QXDesignPackageInitialize() { Quonix::QXCompRegInitialize(); }

extern "C" void QXDesignPackageFinalize() { Quonix::QXCompRegFinalize(); }
