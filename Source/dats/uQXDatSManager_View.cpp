// Views: building, incremental maintenance, searching and grouping; the table's view list.
#include "uQXDatSManager.h"
#include "uQXDatSManager_Internal.h"

namespace Quonix {

// A view made now is inactive and holds no rows; its mechanisms come from its users.
TQXDatSView::TQXDatSView()
    : FMechanisms(std::make_unique<TQXDatSViewMechList>(this)),
      FRows(std::make_unique<TQXDatSViewRowList>(this)) {}

// Out of its view list first: the list's notices still reach this view's mechanisms.
TQXDatSView::~TQXDatSView() {
  DetachFromList();
  FMechanisms.reset();
}

TQXDatSTable* TQXDatSView::GetTable() const { return TQXDatSNamedObject::GetTable(); }
TQXDatSViewList* TQXDatSView::GetViewList() const {
  TQXDatSObject* owner = GetOwner();
  return owner != nullptr && owner->InheritsFrom(TQXDatSViewList::StaticClass()) ? static_cast<TQXDatSViewList*>(owner)
                                                                                  : nullptr;
}
TQXDatSViewMechList* TQXDatSView::GetMechanisms() const { return FMechanisms.get(); }
TQXDatSRowListBase* TQXDatSView::GetRows() const { return FRows.get(); }
IQXDatSMechSort* TQXDatSView::GetSortingMechanism() const { return FSortingMechanism; }
TQXDatSView* TQXDatSView::GetSourceView() const { return FSourceView; }
bool TQXDatSView::GetActive() const { return FActive; }

void TQXDatSView::SetActive(bool AValue) {
  if (AValue == FActive) return;
  FActive = AValue;
  CheckActiveChanged();
}

bool TQXDatSView::GetActualActive() const {
  const TQXDatSViewList* list = GetViewList();
  return FActive && GetTable() != nullptr && (list == nullptr || list->GetActive()) &&
         (FSourceView == nullptr || (FSourceView->FActive && FSourceView->GetTable() == GetTable()));
}

// Sorts first, so that the other mechanisms find the sort in force when they prepare.
void TQXDatSView::CheckActiveChanged() {
  const bool actual = GetActualActive();
  if (actual == FPrevActualActive) return;
  FPrevActualActive = actual;
  LockNotification();
  try {
    for (int i = 0; i < FMechanisms->GetCount(); ++i) {
      TQXDatSMechBase* mech = FMechanisms->GetItemsI(i);
      if (mech->GetKinds().Contains(TQXDatSMechanismKind::mkSort)) mech->CheckActiveChanged();
    }
    UpdateSortingMechanism();
    for (int i = 0; i < FMechanisms->GetCount(); ++i) {
      TQXDatSMechBase* mech = FMechanisms->GetItemsI(i);
      if (!mech->GetKinds().Contains(TQXDatSMechanismKind::mkSort)) mech->CheckActiveChanged();
    }
  } catch (...) {
    UnlockNotification();
    throw;
  }
  UnlockNotification();
}

// The last actually active sort of the view, else the source view's.
void TQXDatSView::UpdateSortingMechanism() {
  FSortingMechanism = nullptr;
  for (int i = FMechanisms->GetCount() - 1; i >= 0; --i) {
    TQXDatSMechBase* mech = FMechanisms->GetItemsI(i);
    auto* sort = dynamic_cast<IQXDatSMechSort*>(mech);
    if (mech->GetKinds().Contains(TQXDatSMechanismKind::mkSort) && mech->GetActualActive() && sort != nullptr) {
      FSortingMechanism = sort;
      return;
    }
  }
  if (FSourceView != nullptr) {
    FSourceView->UpdateSortingMechanism();
    FSortingMechanism = FSourceView->FSortingMechanism;
  }
}

// Rebuilding on a changed mechanism comes with the view's row maintenance; here the sort in
// force follows the mechanisms.
void TQXDatSView::HandleNotification(const TQXDatSNotifyParam& AParam) {
  if (AParam.FKind == TQXDatSNotificationKind::snMechanismStateChanged &&
      FMechanisms->IndexOf(QXDatSParamObj<TQXDatSObject>(AParam.FParam1)) != -1)
    UpdateSortingMechanism();
  FMechanisms->HandleNotification(AParam);
}

void TQXDatSView::DoListInserted() { CheckActiveChanged(); }
void TQXDatSView::DoListRemoving() { SetActive(false); }
void TQXDatSView::Assign(const TQXDatSObject*) { QX_DATS_NOT_BUILT; }
bool TQXDatSView::IsEqualTo(const TQXDatSObject*) const { QX_DATS_NOT_BUILT; }
void TQXDatSView::InternalSaveToStorage(TQXStorage*) { QX_DATS_NOT_BUILT; }
void TQXDatSView::InternalLoadFromStorage(TQXStorage*) { QX_DATS_NOT_BUILT; }

TQXDatSViewList::TQXDatSViewList() : TQXDatSViewList(nullptr) {}

TQXDatSViewList::TQXDatSViewList(TQXDatSTable* ATable)
    : TQXDatSNamedList(ATable, true, TQXDatSNotificationReason::srMetaChange) {}

TClass TQXDatSViewList::GetMemberClass() const { return TQXDatSView::StaticClass(); }

// The list's own flag and its empty form; switching, rebuilding and copying views comes with
// the views themselves.
bool TQXDatSViewList::GetActive() const { return FActive; }

void TQXDatSViewList::SetActive(bool AValue) {
  if (GetCount() > 0) QX_DATS_NOT_BUILT;
  FActive = AValue;
}

void TQXDatSViewList::Rebuild() {
  if (GetCount() > 0) QX_DATS_NOT_BUILT;
}

void TQXDatSViewList::Clear() { TQXDatSNamedList::Clear(); }

void TQXDatSViewList::HandleNotification(const TQXDatSNotifyParam& AParam) {
  TQXDatSNamedList::HandleNotification(AParam);
}

void TQXDatSViewList::Assign(const TQXDatSObject* AObj) {
  if (GetCount() > 0 || (AObj != nullptr && static_cast<const TQXDatSList*>(AObj)->GetCount() > 0))
    QX_DATS_NOT_BUILT;
  TQXDatSNamedList::Assign(AObj);
}

void TQXDatSViewList::InternalSaveToStorage(TQXStorage* AStorage) {
  if (GetCount() > 0) QX_DATS_NOT_BUILT;
  TQXDatSNamedList::InternalSaveToStorage(AStorage);
}

}  // namespace Quonix
