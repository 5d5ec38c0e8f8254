// Tables: structure, load modes, rows, import, views, callbacks and persistence; the manager's
// table list.
#include "uQXDatSManager.h"
#include "uQXDatSManager_Internal.h"

namespace Quonix {

// ---------------------------------------------------------------------------------------------
// TQXDatSTable

using enum TQXDatSHandleMode;

namespace {

bool IsHeavyMode(TQXDatSHandleMode AMode) {
  return AMode == lmHavyMove || AMode == lmHavyFetching || AMode == lmDestroying || AMode == lmHavyLoading;
}

}  // namespace

TQXDatSTable::TQXDatSTable()
    : FColumns(std::make_unique<TQXDatSColumnList>(this)),
      FConstraints(std::make_unique<TQXDatSConstraintList>(this)),
      FRows(std::make_unique<TQXDatSTableRowList>(this)),
      FBlobs(std::make_unique<TQXDatSBlobCache>()) {}

TQXDatSTable::TQXDatSTable(const String& AName) : TQXDatSTable() {
  if (!AName.empty()) SetName(AName);
}

TQXDatSTable::~TQXDatSTable() {
  // The list that holds the table reads its name on the way out.
  DetachFromList();
  FDataHandleMode = lmDestroying;
  FRows.reset();
  FConstraints.reset();
  FColumns.reset();
}

TQXDatSTable* TQXDatSTable::GetTable() const { return const_cast<TQXDatSTable*>(this); }


void TQXDatSTable::UpdateLayout() { FColumns->CheckUpdateLayout(static_cast<uint32_t>(sizeof(TQXDatSRow))); }

void TQXDatSTable::CheckLayoutChanging() {
  if (FDataHandleMode != lmDestroying && FRows != nullptr && FRows->GetCount() > 0)
    QXDatSError(this, 38, {GetName()});
}

// Tables keep no change journal yet: rows register their changes nowhere.
TQXDatSUpdatesJournal* TQXDatSTable::GetUpdates() const { return nullptr; }
bool TQXDatSTable::GetEnforceConstraints() const { return FConstraints->GetEnforce(); }
void TQXDatSTable::SetEnforceConstraints(bool AValue) { FConstraints->SetEnforce(AValue); }
void TQXDatSTable::SetRound2Scale(bool AValue) { FRound2Scale = AValue; }
void TQXDatSTable::SetStrsTrim2Len(bool AValue) { FStrsTrim2Len = AValue; }
bool TQXDatSTable::GetCheckNotNull() const { return FCheckNotNull; }
void TQXDatSTable::SetCheckNotNull(bool AValue) { FCheckNotNull = AValue; }
bool TQXDatSTable::GetCheckReadOnly() const { return FCheckReadOnly; }
void TQXDatSTable::SetCheckReadOnly(bool AValue) { FCheckReadOnly = AValue; }

TQXDatSRow* TQXDatSTable::NewRow(bool ASetToDefaults) { return TQXDatSRow::CreateInstance(this, ASetToDefaults); }

// The load modes as far as rows need them: the layout, the notice lock of the heavy modes and
// the mode itself.
void TQXDatSTable::BeginLoadData(TQXDatSLoadState& AState, TQXDatSHandleMode ADataHandleMode) {
  if (FDataHandleMode != lmStandard) {
    AState.FRestoreState = false;
    return;
  }
  AState.FRestoreState = true;
  UpdateLayout();
  if (IsHeavyMode(ADataHandleMode)) LockNotification();
  AState.FPrevMode = FDataHandleMode;
  FDataHandleMode = ADataHandleMode;
}

void TQXDatSTable::EndLoadData(TQXDatSLoadState& AState) {
  if (FDataHandleMode == lmStandard || !AState.FRestoreState) return;
  const bool heavy = IsHeavyMode(FDataHandleMode);
  FDataHandleMode = AState.FPrevMode;
  if (heavy) UnlockNotification();
}

void TQXDatSTable::AddDataCallback(IQXDatSTableDataCallback* ACallback) {
  for (const IPtr<IQXDatSTableDataCallback>& callback : FDataCallbacks)
    if (callback.Get() == ACallback) return;
  FDataCallbacks.emplace_back(ACallback);
}

void TQXDatSTable::RemoveDataCallback(IPtr<IQXDatSTableDataCallback>& ACallback) {
  std::erase_if(FDataCallbacks,
                [&](const IPtr<IQXDatSTableDataCallback>& ACallbackIn) { return ACallbackIn.Get() == ACallback.Get(); });
  ACallback = nullptr;
}

void TQXDatSTable::NotifyDataChanged(TQXDatSRow* ARow, TQXDatSRowState ARowState) {
  if (FDataHandleMode != lmStandard && FDataHandleMode != lmMove && FDataHandleMode != lmDestroying) return;
  // By position: a callback may remove itself.
  for (size_t i = 0; i < FDataCallbacks.size(); ++i) {
    const IPtr<IQXDatSTableDataCallback> callback = FDataCallbacks[i];
    callback->DataChanged(ARow, ARowState);
  }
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
