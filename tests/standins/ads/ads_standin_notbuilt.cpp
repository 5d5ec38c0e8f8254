// Every entry of the engine as a weak definition that answers "not built yet": the definitions of
// ads_standin.cpp replace these at link time, so the library always exports the whole list (less
// what a build leaves out on purpose), and what is left here is exactly what is not built.
#include "ads_standin.h"
#include "ads_standin_entries.h"

#define QX_ADS_NOT_BUILT(AName, AField, AOptional, AParams)                      \
  extern "C" __attribute__((weak)) UNSIGNED32 AName AParams {                    \
    return QxAds::NotBuilt(#AName);                                              \
  }

#ifdef QX_ADS_LEGACY
// The legacy engine exports no optional entry.
#define QX_ADS_ENTRY(AName, AField, AOptional, AParams) QX_ADS_ENTRY_##AOptional(AName, AField, AOptional, AParams)
#define QX_ADS_ENTRY_true(AName, AField, AOptional, AParams)
#define QX_ADS_ENTRY_false(AName, AField, AOptional, AParams) QX_ADS_NOT_BUILT(AName, AField, AOptional, AParams)
#else
#define QX_ADS_ENTRY(AName, AField, AOptional, AParams) QX_ADS_NOT_BUILT(AName, AField, AOptional, AParams)
#endif

#ifdef QX_ADS_WITHOUT_REQUIRED
// Renamed, so the engine lacks it.
#define AdsDecryptTable QxAdsLeftOutDecryptTable
#endif

QX_ADS_ENTRIES(QX_ADS_ENTRY)
