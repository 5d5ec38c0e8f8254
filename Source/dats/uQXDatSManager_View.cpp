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

void TQXDatSViewList::Clear() { QX_DATS_NOT_BUILT; }
void TQXDatSViewList::HandleNotification(const TQXDatSNotifyParam&) { QX_DATS_NOT_BUILT; }
void TQXDatSViewList::Assign(const TQXDatSObject*) { QX_DATS_NOT_BUILT; }
void TQXDatSViewList::InternalSaveToStorage(TQXStorage*) { QX_DATS_NOT_BUILT; }

}  // namespace Quonix
