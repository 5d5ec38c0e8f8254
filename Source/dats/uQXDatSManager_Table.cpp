// Tables: structure, load modes, rows, import, views, callbacks and persistence; the manager's
// table list.
#include "uQXDatSManager.h"
#include "uQXDatSManager_Internal.h"

namespace Quonix {

// ---------------------------------------------------------------------------------------------
// TQXDatSTable

// A table made now owns no columns, rows, views or journal yet.
TQXDatSTable::TQXDatSTable() = default;
TQXDatSTable::~TQXDatSTable() = default;

TQXDatSTable* TQXDatSTable::GetTable() const { return const_cast<TQXDatSTable*>(this); }

void TQXDatSTable::HandleNotification(const TQXDatSNotifyParam&) { QX_DATS_NOT_BUILT; }
void TQXDatSTable::DoListInserted() { QX_DATS_NOT_BUILT; }
void TQXDatSTable::DoListRemoved(TQXDatSObject*) { QX_DATS_NOT_BUILT; }
void TQXDatSTable::DoListRemoving() { QX_DATS_NOT_BUILT; }
void TQXDatSTable::Assign(const TQXDatSObject*) { QX_DATS_NOT_BUILT; }
bool TQXDatSTable::IsEqualTo(const TQXDatSObject*) const { QX_DATS_NOT_BUILT; }
void TQXDatSTable::InternalSaveToStorage(TQXStorage*) { QX_DATS_NOT_BUILT; }
void TQXDatSTable::InternalLoadFromStorage(TQXStorage*) { QX_DATS_NOT_BUILT; }

// ---------------------------------------------------------------------------------------------
// TQXDatSTableList

TQXDatSTableList::TQXDatSTableList() : TQXDatSTableList(nullptr) {}

TQXDatSTableList::TQXDatSTableList(TQXDatSManager* AManager)
    : TQXDatSBindedList(AManager, true, TQXDatSNotificationReason::srMetaChange) {}

TClass TQXDatSTableList::GetMemberClass() const { return TQXDatSTable::StaticClass(); }

}  // namespace Quonix
