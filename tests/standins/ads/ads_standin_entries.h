// What the two sources of the stand-in engine share: every entry declared as a C function of the
// type the driver binds (a definition of another type does not compile), and the per-thread last
// error.
//
// Builds: QX_ADS_LEGACY is the 9.1 engine without any optional entry; QX_ADS_WITHOUT_REQUIRED also
// leaves out one required entry (AdsDecryptTable), for the loader's missing-entry error.
#pragma once

#include <string>

#include "uQXPhysADSCli.h"

using namespace Quonix;

#define QX_ADS_DECLARE_C(AName, AField, AOptional, AParams) extern "C" UNSIGNED32 AName AParams;
QX_ADS_ENTRIES(QX_ADS_DECLARE_C)
#undef QX_ADS_DECLARE_C

namespace QxAds {

// Sets the calling thread's last error and answers ACode.
UNSIGNED32 Fail(UNSIGNED32 ACode, const std::string& AText);
// Logs the call of an entry that is not built yet and fails it with QXADS_NOT_BUILT.
UNSIGNED32 NotBuilt(const char* AEntry);

#ifdef QX_ADS_LEGACY
constexpr bool CHasOptional = false;
#else
constexpr bool CHasOptional = true;
#endif

}  // namespace QxAds
