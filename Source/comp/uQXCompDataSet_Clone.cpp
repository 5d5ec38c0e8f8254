// TQXDataSet: references to the local data handed to other datasets (Data, FilteredData, Delta,
// SetData) and cloned cursors, which share one local table with their source.
#include "uQXCompDataSet.h"
#include "uQXStanError.h"

namespace Quonix {

// The view's table is held as long as the reference lives: a reference outlives a close of its
// dataset, and the views it names belong to the table.
TQXDataSetIntfImpl::TQXDataSetIntfImpl(TQXDatSView* AView, bool AOwnView) : FView(AView), FOwnView(AOwnView) {
  if (FView) {
    FView->GetTable()->AddRef();
    if (!FOwnView) FView->AddRef();
  }
}

TQXDataSetIntfImpl::~TQXDataSetIntfImpl() {
  if (!FView) return;
  TQXDatSTable* table = FView->GetTable();
  if (FOwnView)
    delete FView;
  else
    FView->RemRef();
  table->RemRef();
}

// =============================================================================================
// References

IPtr<IQXDataSetReference> TQXDataSet::GetData() {
  CheckBrowseMode();
  TQXDatSView* view = FView ? FView : FTable ? FTable->GetDefaultView() : nullptr;
  if (!view) return nullptr;
  return MakeIntf<TQXDataSetIntfImpl, IQXDataSetReference>(view, false);
}

IPtr<IQXDataSetReference> TQXDataSet::GetFilteredData() {
  CheckBrowseMode();
  if (!FSourceView) return GetData();
  return MakeIntf<TQXDataSetIntfImpl, IQXDataSetReference>(FSourceView, false);
}

IPtr<IQXDataSetReference> TQXDataSet::GetDelta() {
  using enum TQXDatSRowState;
  CheckBrowseMode();
  if (!FTable) return nullptr;
  // Not a user's view: it is not stored with the table.
  auto* view = new TQXDatSView(FTable, String(), TQXDatSViewCreator::vsDataSetDelta);
  try {
    view->GetMechanisms()->AddStates({rsInserted, rsDeleted, rsModified});
    view->SetActive(true);
    return MakeIntf<TQXDataSetIntfImpl, IQXDataSetReference>(view, true);
  } catch (...) {
    delete view;
    throw;
  }
}

void TQXDataSet::SetData(IQXDataSetReference* AValue) {
  using enum TQXDatSRowState;
  CheckInactive();
  TQXDatSView* source = AValue ? AValue->GetDataView() : nullptr;
  if (!source) return;
  TQXDatSTable* sourceTable = source->GetTable();
  InitTable(false);
  if (sourceTable->HasChanges({rsInserted, rsDeleted, rsModified})) SetCachedUpdates(true);
  FTable->GetColumns()->Assign(sourceTable->GetColumns());
  FTable->Import(source);
  GetFieldDefs()->SetUpdated(false);
  Open();
}

// =============================================================================================
// Cloned cursors

void TQXDataSet::Notification(TComponent* AComponent, TOperation AOperation) {
  TDataSet::Notification(AComponent, AOperation);
  // The shared table outlives its source (the clone holds its manager), the source does not.
  if (AOperation == TOperation::opRemove && AComponent == FCloneSource) FCloneSource = nullptr;
}

void TQXDataSet::CloneCursor(TQXDataSet* ASource, bool AReset, bool AKeepSettings) {
  DisableControls();
  try {
    ASource->FetchAll();
    AttachTable(ASource->GetTable(), ASource->GetView());
    FCloneSource = ASource;
    ASource->FreeNotification(this);
    // A clone of a nested dataset is nested in the same parent: its rows come, and its changes
    // go, through that parent as the source's do.
    FParentDataSet = ASource->FParentDataSet;
    if (TQXDatSManager* manager = FTable ? FTable->GetManager() : nullptr) {
      manager->AddRef();
      FCloneManager = manager;
    }
    GetFieldDefs()->SetUpdated(false);
    SetOnFilterRecord(nullptr);
    if (AReset) {
      SetCachedUpdates(false);
      SetFiltered(false);
      SetFilter(String());
      SetFilterChanges({TQXUpdateRecordType::rtModified, TQXUpdateRecordType::rtInserted,
                        TQXUpdateRecordType::rtUnmodified});
      GetIndexes()->Clear();
      SetIndexesActive(false);
      SetIndexName(String());
      GetAggregates()->Clear();
      SetAggregatesActive(false);
      GetConstraints()->Clear();
      SetConstraintsEnabled(true);
      SetMasterSource(nullptr);
      SetMasterFields(String());
      GetFetchOptions()->RestoreDefaults();
      GetFormatOptions()->RestoreDefaults();
      GetUpdateOptions()->RestoreDefaults();
      GetResourceOptions()->RestoreDefaults();
    } else if (!AKeepSettings) {
      SetCachedUpdates(GetCachedUpdates() || ASource->GetCachedUpdates());
      SetFilter(ASource->GetFilter());
      SetFilterOptions(ASource->GetFilterOptions());
      SetFiltered(ASource->GetFiltered());
      SetFilterChanges(ASource->GetFilterChanges());
      GetIndexes()->Assign(ASource->GetIndexes());
      SetIndexesActive(ASource->GetIndexesActive());
      if (!ASource->GetIndexName().empty())
        SetIndexName(ASource->GetIndexName());
      else
        SetIndexFieldNames(ASource->GetIndexFieldNames());
      GetAggregates()->Assign(ASource->GetAggregates());
      SetAggregatesActive(ASource->GetAggregatesActive());
      GetConstraints()->Assign(ASource->GetConstraints());
      SetConstraintsEnabled(ASource->GetConstraintsEnabled());
      SetMasterSource(ASource->GetMasterSource());
      SetMasterFields(ASource->GetMasterFields());
      GetFetchOptions()->Assign(ASource->GetFetchOptions());
      GetFormatOptions()->Assign(ASource->GetFormatOptions());
      GetUpdateOptions()->Assign(ASource->GetUpdateOptions());
      GetResourceOptions()->Assign(ASource->GetResourceOptions());
    }
    DoCloneCursor(AReset, AKeepSettings);
    Open();
    // The source follows the clone's changes as the clone follows the source's.
    ASource->SetDataCallback(true);
    if (!AReset && !AKeepSettings) SetOnFilterRecord(ASource->GetOnFilterRecord());
  } catch (...) {
    // A clone that did not open holds nothing of its source.
    if (!GetActive()) {
      FParentDataSet = nullptr;
      if (TQXDatSManager* manager = std::exchange(FCloneManager, nullptr)) manager->RemRef();
    }
    EnableControls();
    throw;
  }
  EnableControls();
}

}  // namespace Quonix
