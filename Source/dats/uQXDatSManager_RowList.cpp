// Row lists: the common row list with sorting and duplicates, the per-row aggregate entries, the
// table's rows with their identifiers, a view's rows and a parent row's nested rows.
#include "uQXDatSManager.h"
#include "uQXDatSManager_Internal.h"

namespace Quonix {

using enum TQXDatSNotificationReason;

// ---------------------------------------------------------------------------------------------
// TQXDatSRowListBase

TQXDatSRowListBase::TQXDatSRowListBase() : TQXDatSRowListBase(nullptr, false) {}

TQXDatSRowListBase::TQXDatSRowListBase(TQXDatSObject* AOwner, bool AOwnObjects)
    : TQXDatSList(AOwner, AOwnObjects, srDataChange) {}

TClass TQXDatSRowListBase::GetMemberClass() const { return TQXDatSRow::StaticClass(); }

// Rows are told of changes by the operations that make them, not by the broadcast.
void TQXDatSRowListBase::HandleNotification(const TQXDatSNotifyParam&) {}

String TQXDatSRowListBase::DumpCol(int, bool) { QX_DATS_NOT_BUILT; }

// ---------------------------------------------------------------------------------------------
// TQXDatSRowListWithAggregates

void TQXDatSRowListWithAggregates::AddObjectAt(TQXDatSObject*, int) { QX_DATS_NOT_BUILT; }
void TQXDatSRowListWithAggregates::RemoveAt(int, bool) { QX_DATS_NOT_BUILT; }

// ---------------------------------------------------------------------------------------------
// TQXDatSTableRowList

TQXDatSTableRowList::TQXDatSTableRowList() : TQXDatSTableRowList(nullptr) {}

TQXDatSTableRowList::TQXDatSTableRowList(TQXDatSTable* ATable) : TQXDatSRowListWithAggregates(ATable, true) {}

int TQXDatSTableRowList::IndexOf(const TQXDatSObject*) const { QX_DATS_NOT_BUILT; }
void TQXDatSTableRowList::AddObjectAt(TQXDatSObject*, int) { QX_DATS_NOT_BUILT; }
void TQXDatSTableRowList::RemoveAt(int, bool) { QX_DATS_NOT_BUILT; }
void TQXDatSTableRowList::Clear() { QX_DATS_NOT_BUILT; }
void TQXDatSTableRowList::InternalLoadFromStorage(TQXStorage*) { QX_DATS_NOT_BUILT; }

// ---------------------------------------------------------------------------------------------
// TQXDatSViewRowList, TQXDatSNestedRowList: they hold references to rows of a table and never
// broadcast.

TQXDatSViewRowList::TQXDatSViewRowList() : TQXDatSViewRowList(nullptr) {}

TQXDatSViewRowList::TQXDatSViewRowList(TQXDatSView* AView) : TQXDatSRowListWithAggregates(AView, false) {
  LockNotification();
}

TQXDatSNestedRowList::TQXDatSNestedRowList() : TQXDatSNestedRowList(nullptr) {}

TQXDatSNestedRowList::TQXDatSNestedRowList(TQXDatSRow* AParentRow) : TQXDatSRowListBase(AParentRow, false) {
  LockNotification();
}

void TQXDatSNestedRowList::AddObjectAt(TQXDatSObject*, int) { QX_DATS_NOT_BUILT; }
void TQXDatSNestedRowList::RemoveAt(int, bool) { QX_DATS_NOT_BUILT; }

}  // namespace Quonix
