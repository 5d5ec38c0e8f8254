// The change journal: registering rows in change order, save points, acceptance and rejection
// by owner, persistence of the delta.
#include "uQXDatSManager.h"
#include "uQXDatSManager_Internal.h"

namespace Quonix {

void TQXDatSUpdatesJournal::InternalSaveToStorage(TQXStorage*) { QX_DATS_NOT_BUILT; }
void TQXDatSUpdatesJournal::InternalLoadFromStorage(TQXStorage*) { QX_DATS_NOT_BUILT; }

}  // namespace Quonix
