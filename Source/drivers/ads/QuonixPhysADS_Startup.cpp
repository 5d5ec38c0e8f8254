// The one start-up file of Quonix_PhysADS. Units initialize here in this order when the library is
// loaded and finalize in reverse order when it is unloaded:
//   uQXPhysADSCli (nothing to do), uQXPhysADSWrapper (nothing to register yet: the engine loader
//   needs no start-up).
// Units that do not exist yet, or have nothing to register, are absent from the lists below; the
// native exception and the driver class join them with the error classes and the driver.
#include "uQXPhysADSWrapper.h"
