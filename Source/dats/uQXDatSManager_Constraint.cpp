// Constraints: enforcement, unique keys, foreign keys with their cascades, check expressions;
// the table's constraint list.
#include "uQXDatSManager.h"
#include "uQXDatSManager_Internal.h"

namespace Quonix {

// ---------------------------------------------------------------------------------------------
// TQXDatSConstraintBase

// No constraint can be enforced yet, so there is nothing to switch off.
TQXDatSConstraintBase::~TQXDatSConstraintBase() = default;

void TQXDatSConstraintBase::DoCheck(TQXDatSRow*, TQXDatSRowState) {}
void TQXDatSConstraintBase::DoEnforceUpdated() {}
bool TQXDatSConstraintBase::CheckRow(TQXDatSRow*) { return true; }

void TQXDatSConstraintBase::DoListInserted() { QX_DATS_NOT_BUILT; }
void TQXDatSConstraintBase::DoListRemoved(TQXDatSObject*) { QX_DATS_NOT_BUILT; }
void TQXDatSConstraintBase::Assign(const TQXDatSObject*) { QX_DATS_NOT_BUILT; }
bool TQXDatSConstraintBase::IsEqualTo(const TQXDatSObject*) const { QX_DATS_NOT_BUILT; }
void TQXDatSConstraintBase::InternalSaveToStorage(TQXStorage*) { QX_DATS_NOT_BUILT; }
void TQXDatSConstraintBase::InternalLoadFromStorage(TQXStorage*) { QX_DATS_NOT_BUILT; }

// ---------------------------------------------------------------------------------------------
// TQXDatSUniqueConstraint, TQXDatSForeignKeyConstraint, TQXDatSCheckConstraint

void TQXDatSUniqueConstraint::DoCheck(TQXDatSRow*, TQXDatSRowState) { QX_DATS_NOT_BUILT; }
void TQXDatSUniqueConstraint::DoEnforceUpdated() { QX_DATS_NOT_BUILT; }
void TQXDatSUniqueConstraint::HandleNotification(const TQXDatSNotifyParam&) { QX_DATS_NOT_BUILT; }
void TQXDatSUniqueConstraint::Assign(const TQXDatSObject*) { QX_DATS_NOT_BUILT; }
bool TQXDatSUniqueConstraint::IsEqualTo(const TQXDatSObject*) const { QX_DATS_NOT_BUILT; }
void TQXDatSUniqueConstraint::InternalSaveToStorage(TQXStorage*) { QX_DATS_NOT_BUILT; }
void TQXDatSUniqueConstraint::InternalLoadFromStorage(TQXStorage*) { QX_DATS_NOT_BUILT; }

void TQXDatSForeignKeyConstraint::DoCheck(TQXDatSRow*, TQXDatSRowState) { QX_DATS_NOT_BUILT; }
void TQXDatSForeignKeyConstraint::DoEnforceUpdated() { QX_DATS_NOT_BUILT; }
bool TQXDatSForeignKeyConstraint::CheckRow(TQXDatSRow*) { QX_DATS_NOT_BUILT; }
void TQXDatSForeignKeyConstraint::HandleNotification(const TQXDatSNotifyParam&) { QX_DATS_NOT_BUILT; }
void TQXDatSForeignKeyConstraint::Assign(const TQXDatSObject*) { QX_DATS_NOT_BUILT; }
bool TQXDatSForeignKeyConstraint::IsEqualTo(const TQXDatSObject*) const { QX_DATS_NOT_BUILT; }
void TQXDatSForeignKeyConstraint::InternalSaveToStorage(TQXStorage*) { QX_DATS_NOT_BUILT; }
void TQXDatSForeignKeyConstraint::InternalLoadFromStorage(TQXStorage*) { QX_DATS_NOT_BUILT; }

void TQXDatSCheckConstraint::DoCheck(TQXDatSRow*, TQXDatSRowState) { QX_DATS_NOT_BUILT; }
void TQXDatSCheckConstraint::DoEnforceUpdated() { QX_DATS_NOT_BUILT; }
void TQXDatSCheckConstraint::HandleNotification(const TQXDatSNotifyParam&) { QX_DATS_NOT_BUILT; }
void TQXDatSCheckConstraint::Assign(const TQXDatSObject*) { QX_DATS_NOT_BUILT; }
bool TQXDatSCheckConstraint::IsEqualTo(const TQXDatSObject*) const { QX_DATS_NOT_BUILT; }
void TQXDatSCheckConstraint::InternalSaveToStorage(TQXStorage*) { QX_DATS_NOT_BUILT; }
void TQXDatSCheckConstraint::InternalLoadFromStorage(TQXStorage*) { QX_DATS_NOT_BUILT; }

// ---------------------------------------------------------------------------------------------
// TQXDatSConstraintList

TQXDatSConstraintList::TQXDatSConstraintList() : TQXDatSConstraintList(nullptr) {}

TQXDatSConstraintList::TQXDatSConstraintList(TQXDatSTable* ATable)
    : TQXDatSNamedList(ATable, true, TQXDatSNotificationReason::srMetaChange) {}

TClass TQXDatSConstraintList::GetMemberClass() const { return TQXDatSConstraintBase::StaticClass(); }

bool TQXDatSConstraintList::GetEnforce() const { return FEnforce; }

// Switching the members' enforcement comes with the constraints themselves.
void TQXDatSConstraintList::SetEnforce(bool AValue) {
  if (AValue == FEnforce) return;
  if (GetCount() > 0) QX_DATS_NOT_BUILT;
  FEnforce = AValue;
}

// A list without constraints has nothing to check.
void TQXDatSConstraintList::Check(TQXDatSRow*, TQXDatSRowState, TQXDatSCheckTime) {
  if (GetCount() > 0) QX_DATS_NOT_BUILT;
}

void TQXDatSConstraintList::CheckAll() {
  if (GetCount() > 0) QX_DATS_NOT_BUILT;
}

void TQXDatSConstraintList::EnforceUpdated() {
  if (GetCount() > 0) QX_DATS_NOT_BUILT;
}

// An empty list passes notices, copies and storage as any list does.
void TQXDatSConstraintList::HandleNotification(const TQXDatSNotifyParam& AParam) {
  if (GetCount() > 0) QX_DATS_NOT_BUILT;
  TQXDatSNamedList::HandleNotification(AParam);
}

void TQXDatSConstraintList::Assign(const TQXDatSObject* AObj) {
  if (GetCount() > 0 || (AObj != nullptr && static_cast<const TQXDatSList*>(AObj)->GetCount() > 0))
    QX_DATS_NOT_BUILT;
  TQXDatSNamedList::Assign(AObj);
}

void TQXDatSConstraintList::InternalSaveToStorage(TQXStorage* AStorage) {
  if (GetCount() > 0) QX_DATS_NOT_BUILT;
  TQXDatSNamedList::InternalSaveToStorage(AStorage);
}

void TQXDatSConstraintList::InternalLoadFromStorage(TQXStorage* AStorage) {
  TQXDatSNamedList::InternalLoadFromStorage(AStorage);
}

}  // namespace Quonix
