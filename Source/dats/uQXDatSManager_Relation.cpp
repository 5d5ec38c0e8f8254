// Relations between the tables of a manager and the manager's relation list.
#include "uQXDatSManager.h"
#include "uQXDatSManager_Internal.h"

namespace Quonix {

// A relation made now holds no column lists yet.
TQXDatSRelation::~TQXDatSRelation() = default;

TQXDatSTable* TQXDatSRelation::GetChildTable() const { QX_DATS_NOT_BUILT; }
void TQXDatSRelation::HandleNotification(const TQXDatSNotifyParam&) { QX_DATS_NOT_BUILT; }
void TQXDatSRelation::Assign(const TQXDatSObject*) { QX_DATS_NOT_BUILT; }
void TQXDatSRelation::InternalSaveToStorage(TQXStorage*) { QX_DATS_NOT_BUILT; }
void TQXDatSRelation::InternalLoadFromStorage(TQXStorage*) { QX_DATS_NOT_BUILT; }

TQXDatSRelationList::TQXDatSRelationList() : TQXDatSRelationList(nullptr) {}

TQXDatSRelationList::TQXDatSRelationList(TQXDatSManager* AManager)
    : TQXDatSNamedList(AManager, true, TQXDatSNotificationReason::srMetaChange) {}

TClass TQXDatSRelationList::GetMemberClass() const { return TQXDatSRelation::StaticClass(); }

// An empty list has nobody to pass a notice to.
void TQXDatSRelationList::HandleNotification(const TQXDatSNotifyParam& AParam) {
  if (GetCount() > 0) QX_DATS_NOT_BUILT;
  TQXDatSNamedList::HandleNotification(AParam);
}

}  // namespace Quonix
