// Tables: structure, load modes, rows, import, views, callbacks and persistence; the manager's
// table list.
#include "uQXDatSManager.h"
#include "uQXDatSManager_Internal.h"

namespace Quonix {

// ---------------------------------------------------------------------------------------------
// TQXDatSTable

using enum TQXDatSHandleMode;

TQXDatSTable::TQXDatSTable()
    : FColumns(std::make_unique<TQXDatSColumnList>(this)), FRows(std::make_unique<TQXDatSTableRowList>(this)) {}

TQXDatSTable::TQXDatSTable(const String& AName) : TQXDatSTable() {
  if (!AName.empty()) SetName(AName);
}

TQXDatSTable::~TQXDatSTable() {
  // The list that holds the table reads its name on the way out.
  DetachFromList();
  FDataHandleMode = lmDestroying;
  FRows.reset();
  FColumns.reset();
}

TQXDatSTable* TQXDatSTable::GetTable() const { return const_cast<TQXDatSTable*>(this); }

TQXDatSColumnList* TQXDatSTable::GetColumns() const { return FColumns.get(); }
TQXDatSTableRowList* TQXDatSTable::GetRows() const { return FRows.get(); }
TQXDatSHandleMode TQXDatSTable::GetDataHandleMode() const { return FDataHandleMode; }

void TQXDatSTable::UpdateLayout() { FColumns->CheckUpdateLayout(static_cast<uint32_t>(sizeof(TQXDatSRow))); }

void TQXDatSTable::CheckLayoutChanging() {
  if (FDataHandleMode != lmDestroying && FRows != nullptr && FRows->GetCount() > 0)
    QXDatSError(this, 38, {GetName()});
}

IQXDatSTableMetadataCallback* TQXDatSTable::GetMetadataCallback() const { return FMetadataCallback.Get(); }
void TQXDatSTable::SetMetadataCallback(IQXDatSTableMetadataCallback* AValue) { FMetadataCallback = AValue; }

void TQXDatSTable::HandleNotification(const TQXDatSNotifyParam& AParam) {
  if (AParam.FReason == TQXDatSNotificationReason::srDataChange &&
      (FDataHandleMode == lmHavyMove || FDataHandleMode == lmHavyFetching || FDataHandleMode == lmHavyLoading))
    return;
  FColumns->HandleNotification(AParam);
  FRows->HandleNotification(AParam);
}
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
