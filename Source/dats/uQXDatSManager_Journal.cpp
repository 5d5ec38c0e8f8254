// The change journal: registering rows in change order, save points, acceptance and rejection
// by owner, persistence of the delta.
#include "uQXDatSManager.h"
#include "uQXDatSManager_Internal.h"

namespace Quonix {

// No table has a journal yet, so rows never reach these.
uint32_t TQXDatSUpdatesJournal::RegisterRow(TQXDatSRow*) { QX_DATS_NOT_BUILT; }
void TQXDatSUpdatesJournal::UnregisterRow(TQXDatSRow*) { QX_DATS_NOT_BUILT; }

void TQXDatSUpdatesJournal::InternalSaveToStorage(TQXStorage*) { QX_DATS_NOT_BUILT; }
void TQXDatSUpdatesJournal::InternalLoadFromStorage(TQXStorage*) { QX_DATS_NOT_BUILT; }

}  // namespace Quonix
