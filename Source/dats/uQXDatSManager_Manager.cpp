// The data-store manager: its tables, relations, shared journal, settings and persistence.
#include "uQXDatSManager.h"
#include "uQXDatSManager_Internal.h"

namespace Quonix {

// A manager made now owns no tables, relations or journal yet.
TQXDatSManager::TQXDatSManager() = default;
TQXDatSManager::~TQXDatSManager() = default;

TQXDatSManager* TQXDatSManager::GetManager() const { return const_cast<TQXDatSManager*>(this); }

// Tables cannot join a manager yet, so rows never ask these.
bool TQXDatSManager::GetEnforceConstraints() const { QX_DATS_NOT_BUILT; }
bool TQXDatSManager::GetUpdatesRegistry() const { QX_DATS_NOT_BUILT; }
TQXDatSUpdatesJournal* TQXDatSManager::GetUpdates() const { QX_DATS_NOT_BUILT; }
TQXDatSTableList* TQXDatSManager::GetTables() const { QX_DATS_NOT_BUILT; }

void TQXDatSManager::HandleNotification(const TQXDatSNotifyParam&) { QX_DATS_NOT_BUILT; }
void TQXDatSManager::Assign(const TQXDatSObject*) { QX_DATS_NOT_BUILT; }
bool TQXDatSManager::IsEqualTo(const TQXDatSObject*) const { QX_DATS_NOT_BUILT; }
void TQXDatSManager::InternalSaveToStorage(TQXStorage*) { QX_DATS_NOT_BUILT; }
void TQXDatSManager::InternalLoadFromStorage(TQXStorage*) { QX_DATS_NOT_BUILT; }

}  // namespace Quonix
