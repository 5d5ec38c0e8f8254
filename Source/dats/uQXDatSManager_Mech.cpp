// View mechanisms: sort, row state, range, distinct, filter, error, details, nested rows, master
// and parent; the view's mechanism list.
#include "uQXDatSManager.h"
#include "uQXDatSManager_Internal.h"

namespace Quonix {

// ---------------------------------------------------------------------------------------------
// TQXDatSMechBase

bool TQXDatSMechBase::GetRowsRange(TQXDatSRowListBase*&, int&, int&) { return false; }
bool TQXDatSMechBase::AcceptRow(TQXDatSRow*, TQXDatSRowVersion) { return true; }
void TQXDatSMechBase::PostProcess(TQXDatSRowListBase*) {}

bool TQXDatSMechBase::GetActualActive() const { QX_DATS_NOT_BUILT; }
void TQXDatSMechBase::DoActiveChanged() { QX_DATS_NOT_BUILT; }
void TQXDatSMechBase::Assign(const TQXDatSObject*) { QX_DATS_NOT_BUILT; }
TQXDatSTable* TQXDatSMechBase::GetTable() const { QX_DATS_NOT_BUILT; }
void TQXDatSMechBase::DoListInserted() { QX_DATS_NOT_BUILT; }
void TQXDatSMechBase::DoListRemoving() { QX_DATS_NOT_BUILT; }
void TQXDatSMechBase::DoListRemoved(TQXDatSObject*) { QX_DATS_NOT_BUILT; }
void TQXDatSMechBase::InternalSaveToStorage(TQXStorage*) { QX_DATS_NOT_BUILT; }
void TQXDatSMechBase::InternalLoadFromStorage(TQXStorage*) { QX_DATS_NOT_BUILT; }

// ---------------------------------------------------------------------------------------------
// TQXDatSMechSort. Its interface is not counted: the mechanism lives as long as its list keeps it.

HRESULT TQXDatSMechSort::QueryInterface(const TGUID& AIID, void** AObj) {
  if (AIID == IQXDatSMechSort::IID) {
    *AObj = static_cast<IQXDatSMechSort*>(this);
    return S_OK;
  }
  if (AIID == IInterface::IID) {
    *AObj = static_cast<IInterface*>(this);
    return S_OK;
  }
  *AObj = nullptr;
  return E_NOINTERFACE;
}
int32_t TQXDatSMechSort::_AddRef() { return -1; }
int32_t TQXDatSMechSort::_Release() { return -1; }

TQXSortOptions TQXDatSMechSort::GetSortOptions() { QX_DATS_NOT_BUILT; }
TQXDatSColumnSublist* TQXDatSMechSort::GetSortColumnList() { QX_DATS_NOT_BUILT; }
TQXDatSColumnSublist* TQXDatSMechSort::GetSortDescendingColumnList() { QX_DATS_NOT_BUILT; }
TQXDatSColumnSublist* TQXDatSMechSort::GetSortCaseInsensitiveColumnList() { QX_DATS_NOT_BUILT; }
TQXDatSMechSortSource TQXDatSMechSort::GetSortSource() { QX_DATS_NOT_BUILT; }
TQXDatSRowListBase* TQXDatSMechSort::GetSortedRows() { QX_DATS_NOT_BUILT; }
void TQXDatSMechSort::Sort(TQXDatSRowListBase*) { QX_DATS_NOT_BUILT; }
bool TQXDatSMechSort::SortingOn(const String&, TQXSortOptions, TQXSortOptions) { QX_DATS_NOT_BUILT; }
bool TQXDatSMechSort::SortingOn(TQXDatSColumnSublist*, int, TQXSortOptions, TQXSortOptions) { QX_DATS_NOT_BUILT; }
int TQXDatSMechSort::CompareRows(TQXDatSRow*, TQXDatSRow*, int, TQXCompareDataOptions) { QX_DATS_NOT_BUILT; }
int TQXDatSMechSort::CompareRows(TQXDatSRow*, TQXDatSRow*, int) { QX_DATS_NOT_BUILT; }
int TQXDatSMechSort::Search(TQXDatSRowListBase*, TQXDatSRow*, TQXDatSColumnSublist*, TQXDatSColumnSublist*, int,
                            TQXLocateOptions, int&, bool&, TQXDatSRowVersion) {
  QX_DATS_NOT_BUILT;
}
void TQXDatSMechSort::RemoveDuplicates(TQXDatSRowListBase*, int) { QX_DATS_NOT_BUILT; }
void TQXDatSMechSort::DoActiveChanged() { QX_DATS_NOT_BUILT; }
void TQXDatSMechSort::HandleNotification(const TQXDatSNotifyParam&) { QX_DATS_NOT_BUILT; }
void TQXDatSMechSort::Assign(const TQXDatSObject*) { QX_DATS_NOT_BUILT; }
bool TQXDatSMechSort::IsEqualTo(const TQXDatSObject*) const { QX_DATS_NOT_BUILT; }
void TQXDatSMechSort::InternalSaveToStorage(TQXStorage*) { QX_DATS_NOT_BUILT; }
void TQXDatSMechSort::InternalLoadFromStorage(TQXStorage*) { QX_DATS_NOT_BUILT; }

// ---------------------------------------------------------------------------------------------
// TQXDatSMechRowState, TQXDatSMechRange, TQXDatSMechDistinct, TQXDatSMechFilter, TQXDatSMechError

bool TQXDatSMechRowState::AcceptRow(TQXDatSRow*, TQXDatSRowVersion) { QX_DATS_NOT_BUILT; }
void TQXDatSMechRowState::Assign(const TQXDatSObject*) { QX_DATS_NOT_BUILT; }
bool TQXDatSMechRowState::IsEqualTo(const TQXDatSObject*) const { QX_DATS_NOT_BUILT; }
void TQXDatSMechRowState::InternalSaveToStorage(TQXStorage*) { QX_DATS_NOT_BUILT; }
void TQXDatSMechRowState::InternalLoadFromStorage(TQXStorage*) { QX_DATS_NOT_BUILT; }

bool TQXDatSMechRange::NoRangeNoRecords() const { QX_DATS_NOT_BUILT; }
bool TQXDatSMechRange::GetRowsRange(TQXDatSRowListBase*&, int&, int&) { QX_DATS_NOT_BUILT; }
bool TQXDatSMechRange::AcceptRow(TQXDatSRow*, TQXDatSRowVersion) { QX_DATS_NOT_BUILT; }
void TQXDatSMechRange::DoActiveChanged() { QX_DATS_NOT_BUILT; }
void TQXDatSMechRange::Assign(const TQXDatSObject*) { QX_DATS_NOT_BUILT; }
bool TQXDatSMechRange::IsEqualTo(const TQXDatSObject*) const { QX_DATS_NOT_BUILT; }
void TQXDatSMechRange::InternalSaveToStorage(TQXStorage*) { QX_DATS_NOT_BUILT; }
void TQXDatSMechRange::InternalLoadFromStorage(TQXStorage*) { QX_DATS_NOT_BUILT; }

bool TQXDatSMechDistinct::AcceptRow(TQXDatSRow*, TQXDatSRowVersion) { QX_DATS_NOT_BUILT; }
void TQXDatSMechDistinct::PostProcess(TQXDatSRowListBase*) { QX_DATS_NOT_BUILT; }
void TQXDatSMechDistinct::DoActiveChanged() { QX_DATS_NOT_BUILT; }
void TQXDatSMechDistinct::Assign(const TQXDatSObject*) { QX_DATS_NOT_BUILT; }
bool TQXDatSMechDistinct::IsEqualTo(const TQXDatSObject*) const { QX_DATS_NOT_BUILT; }
void TQXDatSMechDistinct::InternalSaveToStorage(TQXStorage*) { QX_DATS_NOT_BUILT; }
void TQXDatSMechDistinct::InternalLoadFromStorage(TQXStorage*) { QX_DATS_NOT_BUILT; }

bool TQXDatSMechFilter::AcceptRow(TQXDatSRow*, TQXDatSRowVersion) { QX_DATS_NOT_BUILT; }
void TQXDatSMechFilter::DoActiveChanged() { QX_DATS_NOT_BUILT; }
void TQXDatSMechFilter::HandleNotification(const TQXDatSNotifyParam&) { QX_DATS_NOT_BUILT; }
void TQXDatSMechFilter::Assign(const TQXDatSObject*) { QX_DATS_NOT_BUILT; }
bool TQXDatSMechFilter::IsEqualTo(const TQXDatSObject*) const { QX_DATS_NOT_BUILT; }
void TQXDatSMechFilter::InternalSaveToStorage(TQXStorage*) { QX_DATS_NOT_BUILT; }
void TQXDatSMechFilter::InternalLoadFromStorage(TQXStorage*) { QX_DATS_NOT_BUILT; }

bool TQXDatSMechError::AcceptRow(TQXDatSRow*, TQXDatSRowVersion) { QX_DATS_NOT_BUILT; }

// ---------------------------------------------------------------------------------------------
// TQXDatSMechDetails, TQXDatSMechChilds, TQXDatSMechMaster, TQXDatSMechParent

bool TQXDatSMechDetails::GetActualActive() const { QX_DATS_NOT_BUILT; }
bool TQXDatSMechDetails::NoRangeNoRecords() const { QX_DATS_NOT_BUILT; }
void TQXDatSMechDetails::DoActiveChanged() { QX_DATS_NOT_BUILT; }
void TQXDatSMechDetails::Assign(const TQXDatSObject*) { QX_DATS_NOT_BUILT; }
bool TQXDatSMechDetails::IsEqualTo(const TQXDatSObject*) const { QX_DATS_NOT_BUILT; }
void TQXDatSMechDetails::InternalSaveToStorage(TQXStorage*) { QX_DATS_NOT_BUILT; }
void TQXDatSMechDetails::InternalLoadFromStorage(TQXStorage*) { QX_DATS_NOT_BUILT; }

bool TQXDatSMechChilds::GetRowsRange(TQXDatSRowListBase*&, int&, int&) { QX_DATS_NOT_BUILT; }
bool TQXDatSMechChilds::AcceptRow(TQXDatSRow*, TQXDatSRowVersion) { QX_DATS_NOT_BUILT; }
void TQXDatSMechChilds::DoActiveChanged() { QX_DATS_NOT_BUILT; }
void TQXDatSMechChilds::Assign(const TQXDatSObject*) { QX_DATS_NOT_BUILT; }
bool TQXDatSMechChilds::IsEqualTo(const TQXDatSObject*) const { QX_DATS_NOT_BUILT; }

bool TQXDatSMechMaster::GetActualActive() const { QX_DATS_NOT_BUILT; }
bool TQXDatSMechMaster::NoRangeNoRecords() const { QX_DATS_NOT_BUILT; }
void TQXDatSMechMaster::DoActiveChanged() { QX_DATS_NOT_BUILT; }
void TQXDatSMechMaster::Assign(const TQXDatSObject*) { QX_DATS_NOT_BUILT; }
bool TQXDatSMechMaster::IsEqualTo(const TQXDatSObject*) const { QX_DATS_NOT_BUILT; }
void TQXDatSMechMaster::InternalSaveToStorage(TQXStorage*) { QX_DATS_NOT_BUILT; }
void TQXDatSMechMaster::InternalLoadFromStorage(TQXStorage*) { QX_DATS_NOT_BUILT; }

bool TQXDatSMechParent::GetActualActive() const { QX_DATS_NOT_BUILT; }
bool TQXDatSMechParent::GetRowsRange(TQXDatSRowListBase*&, int&, int&) { QX_DATS_NOT_BUILT; }
bool TQXDatSMechParent::AcceptRow(TQXDatSRow*, TQXDatSRowVersion) { QX_DATS_NOT_BUILT; }
void TQXDatSMechParent::DoActiveChanged() { QX_DATS_NOT_BUILT; }
void TQXDatSMechParent::Assign(const TQXDatSObject*) { QX_DATS_NOT_BUILT; }
bool TQXDatSMechParent::IsEqualTo(const TQXDatSObject*) const { QX_DATS_NOT_BUILT; }

// ---------------------------------------------------------------------------------------------
// TQXDatSViewMechList

TQXDatSViewMechList::TQXDatSViewMechList() : TQXDatSViewMechList(nullptr) {}

TQXDatSViewMechList::TQXDatSViewMechList(TQXDatSView* AView)
    : TQXDatSList(AView, true, TQXDatSNotificationReason::srMetaChange) {}

TClass TQXDatSViewMechList::GetMemberClass() const { return TQXDatSMechBase::StaticClass(); }

void TQXDatSViewMechList::Clear() { QX_DATS_NOT_BUILT; }
void TQXDatSViewMechList::HandleNotification(const TQXDatSNotifyParam&) { QX_DATS_NOT_BUILT; }

}  // namespace Quonix
