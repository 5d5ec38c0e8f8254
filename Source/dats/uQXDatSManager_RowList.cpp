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

// Aggregate entries exist only while aggregate slots are allocated; until aggregates are built
// there are none to keep in step with the rows.
void TQXDatSRowListWithAggregates::AddObjectAt(TQXDatSObject* AObj, int AIndex) {
  TQXDatSRowListBase::AddObjectAt(AObj, AIndex);
}

void TQXDatSRowListWithAggregates::RemoveAt(int AIndex, bool ANotDestroy) {
  TQXDatSRowListBase::RemoveAt(AIndex, ANotDestroy);
}

// ---------------------------------------------------------------------------------------------
// TQXDatSTableRowList

TQXDatSTableRowList::TQXDatSTableRowList() : TQXDatSTableRowList(nullptr) {}

TQXDatSTableRowList::TQXDatSTableRowList(TQXDatSTable* ATable) : TQXDatSRowListWithAggregates(ATable, true) {}

int TQXDatSTableRowList::GetResultSetNum() const { return FResultSetNum; }
uint32_t TQXDatSTableRowList::GetLastRowID() const { return FLastRowID; }
int TQXDatSTableRowList::GetLastRowCount() const { return FLastRowCount; }
void TQXDatSTableRowList::SetLastRowCount(int AValue) { FLastRowCount = AValue; }

// While rows were only appended their identifiers ascend, so a row is found by a binary search.
int TQXDatSTableRowList::IndexOf(const TQXDatSObject* AObj) const {
  QX_ASSERT(AObj != nullptr);
  if (!FRowIDOrdered) return TQXDatSRowListWithAggregates::IndexOf(AObj);
  const uint32_t id = static_cast<const TQXDatSRow*>(AObj)->GetRowID();
  if (id == UINT32_MAX) return -1;
  int low = 0, high = GetCount() - 1;
  while (low <= high) {
    const int mid = (low + high) / 2;
    const uint32_t midID = GetItemsI(mid)->GetRowID();
    if (midID > id)
      high = mid - 1;
    else if (midID < id)
      low = mid + 1;
    else
      return GetItemsI(mid) == AObj ? mid : -1;
  }
  return -1;
}

void TQXDatSTableRowList::AddObjectAt(TQXDatSObject* AObj, int AIndex) {
  if (AIndex != -1 && AIndex < GetCount()) FRowIDOrdered = false;
  TQXDatSRowListWithAggregates::AddObjectAt(AObj, AIndex);
}

void TQXDatSTableRowList::RemoveAt(int AIndex, bool ANotDestroy) {
  TQXDatSRowListWithAggregates::RemoveAt(AIndex, ANotDestroy);
  if (GetCount() == 0) FRowIDOrdered = true;
}

void TQXDatSTableRowList::Clear() {
  TQXDatSRowListWithAggregates::Clear();
  FLastRowID = 0;
  FLastRowCount = -1;
  FRowIDOrdered = true;
  ++FResultSetNum;
}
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
