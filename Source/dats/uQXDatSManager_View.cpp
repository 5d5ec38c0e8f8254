// Views: building, incremental maintenance, searching and grouping; the table's view list.
#include "uQXDatSManager.h"
#include "uQXDatSManager_Internal.h"

namespace Quonix {

// A view made now holds no rows, mechanisms or aggregates yet.
TQXDatSView::TQXDatSView() = default;
TQXDatSView::~TQXDatSView() = default;

TQXDatSTable* TQXDatSView::GetTable() const { QX_DATS_NOT_BUILT; }
void TQXDatSView::HandleNotification(const TQXDatSNotifyParam&) { QX_DATS_NOT_BUILT; }
void TQXDatSView::DoListInserted() { QX_DATS_NOT_BUILT; }
void TQXDatSView::DoListRemoving() { QX_DATS_NOT_BUILT; }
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

void TQXDatSViewList::Clear() {
  if (GetCount() > 0) QX_DATS_NOT_BUILT;
}

void TQXDatSViewList::HandleNotification(const TQXDatSNotifyParam& AParam) {
  if (GetCount() > 0) QX_DATS_NOT_BUILT;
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
