/*
 * Carries dataset events to data-aware controls and detail datasets. A dataset calls DataEvent on
 * its sources; a source refreshes its own copy of the state or hands the event to its links, and a
 * link turns it into a hook call. Sources and links act on a state only when it differs from the
 * one they hold, so repeated notifications end quickly. A link's first record and the dataset's
 * active record are both indexes into the dataset's buffer ring, so the window is fitted again
 * before the hooks that report a changed ring run.
 */
#include "RtlDBSource.h"

#include <algorithm>
#include <unordered_set>

#include "RtlConsts.h"

namespace Quonix {

namespace {

// A pending open still counts as closed, so links stay inactive until the dataset has records to
// show.
bool ShowsOpenDataSet(TDataSetState AState) {
  return AState != TDataSetState::dsInactive && AState != TDataSetState::dsOpening;
}

}  // namespace

bool MasterChainReaches(TDataSource* AFrom, const TObject* ATarget) {
  std::unordered_set<const TDataSet*> seen;
  for (TDataSource* source = AFrom; source;) {
    // The walk tests sources and datasets alike: starting at source S, which shows M, whose own
    // master source is R, it compares S, M, R and so on.
    if (source == ATarget) return true;
    TDataSet* dataSet = source->GetDataSet();
    if (!dataSet) return false;
    if (dataSet == ATarget) return true;
    if (!seen.insert(dataSet).second) return false;  // a cycle that does not pass the target
    source = dataSet->GetDataSource();
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// TDataSource

TDataSource::~TDataSource() {
  // The handlers go first, so the detaching below cannot call back into user code with a source
  // that is being destroyed.
  OnStateChange = nullptr;
  OnDataChange = nullptr;
  SetDataSet(nullptr);
  while (!FDataLinks.empty()) FDataLinks.back()->SetDataSource(nullptr);
}

void TDataSource::SetDataSet(TDataSet* AValue) {
  if (AValue == FDataSet) return;
  // Checked before anything changes: a refused dataset leaves the source as it was.
  if (AValue && IsLinkedTo(AValue)) DatabaseError(SCircularDataLink, this);
  // The links reach their dataset through this source, so they must go inactive while FDataSet
  // still names the old one.
  SetState(TDataSetState::dsInactive);
  TDataSet* old = FDataSet;
  if (old) old->DetachDataSource(this);
  FDataSet = AValue;
  if (AValue) AValue->FDataSources.push_back(this);
  UpdateState();
  // The old dataset may now shrink its ring and the new one may have to grow it to the largest
  // window.
  if (old) old->UpdateBufferCount();
  if (AValue) AValue->UpdateBufferCount();
}

void TDataSource::SetEnabled(bool AValue) {
  FEnabled = AValue;
  UpdateState();
}

bool TDataSource::IsLinkedTo(TDataSet* ADataSet) const {
  return ADataSet && MasterChainReaches(ADataSet->GetDataSource(), this);
}

void TDataSource::UpdateState() { SetState(FEnabled && FDataSet ? FDataSet->GetState() : TDataSetState::dsInactive); }

void TDataSource::SetState(TDataSetState AValue) {
  if (FState == AValue) return;
  FState = AValue;
  // FState is already stored, because the links read it back through GetState.
  NotifyDataLinks(TDataEvent::deUpdateState, 0);
  if (OnStateChange) OnStateChange(this);
}

void TDataSource::DataEvent(TDataEvent AEvent, intptr_t AInfo) {
  if (AEvent == TDataEvent::deUpdateState) {
    // The event carries no state; it is read again, so a disabled source stays inactive whatever
    // the dataset does.
    UpdateState();
    return;
  }
  // The structure of a closed dataset may change too; whoever edits it listens through a link.
  bool always = AEvent == TDataEvent::dePropertyChange || AEvent == TDataEvent::deStructureChange;
  if (FState == TDataSetState::dsInactive && !always) return;
  NotifyDataLinks(AEvent, AInfo);
  switch (AEvent) {
    case TDataEvent::deFieldChange:
    case TDataEvent::deRecordChange:
    case TDataEvent::deDataSetChange:
    case TDataEvent::deDataSetScroll:
    case TDataEvent::deLayoutChange:
      // AInfo holds a field only for deFieldChange; for a scroll it is a distance, so the handler
      // gets null.
      if (OnDataChange)
        OnDataChange(this, AEvent == TDataEvent::deFieldChange ? reinterpret_cast<TField*>(AInfo) : nullptr);
      break;
    case TDataEvent::deUpdateRecord:
      if (OnUpdateData) OnUpdateData(this);
      break;
    default:
      break;
  }
}

// Controls showing one record hear an event before grids, so a grid repaints what they wrote.
// A link that detaches while it is told is passed over.
void TDataSource::NotifyDataLinks(TDataEvent AEvent, intptr_t AInfo) {
  // Two passes over one list. The index and the size read at each step stay valid when a hook
  // changes the list, where an iterator would not.
  for (bool grids : {false, true})
    for (size_t i = 0; i < FDataLinks.size(); ++i) {
      TDataLink* link = FDataLinks[i];
      if ((link->FBufferCount > 1) == grids) link->DataEvent(AEvent, AInfo);
    }
}

// ---------------------------------------------------------------------------------------------
// TDataLink

TDataLink::~TDataLink() { SetDataSource(nullptr); }

void TDataLink::SetDataSource(TDataSource* AValue) {
  if (AValue == FDataSource) return;
  // Editing ends before Active, and both while the old source is attached, so the hooks can still
  // reach the old dataset.
  SetEditing(false);
  SetActive(false);
  // Taken now, since GetDataSet goes through FDataSource, which is about to change.
  TDataSet* oldDataSet = GetDataSet();
  if (FDataSource) std::erase(FDataSource->FDataLinks, this);
  FDataSource = AValue;
  if (AValue) AValue->FDataLinks.push_back(this);
  if (oldDataSet) oldDataSet->UpdateBufferCount();
  if (TDataSet* dataSet = GetDataSet()) dataSet->UpdateBufferCount();
  UpdateState();
}

void TDataLink::SetBufferCount(int AValue) {
  AValue = std::max(AValue, 1);
  if (AValue == FBufferCount) return;
  FBufferCount = AValue;
  if (TDataSet* dataSet = GetDataSet()) dataSet->UpdateBufferCount();
  if (FActive) UpdateRange();
}

// A ring index turned into a row: active record 7 in a window starting at 5 is row 2.
int TDataLink::GetActiveRecord() const { return FActive ? GetDataSet()->FActiveRecord - FFirstRecord : 0; }

void TDataLink::SetActiveRecord(int AValue) {
  if (!FActive || AValue < 0 || AValue >= GetRecordCount()) throw EListError(Format(SListIndexError, {AValue}));
  // No event is raised and the cursor is not moved; a caller that visits rows has to set the first
  // row back itself.
  GetDataSet()->FActiveRecord = AValue + FFirstRecord;
}

int TDataLink::GetRecordCount() const {
  if (!FActive) return 0;
  // A window of 5 over a ring holding 3 records, starting at 0, has 3 rows.
  return std::clamp(GetDataSet()->FRecordCount - FFirstRecord, 0, FBufferCount);
}

void TDataLink::UpdateState() {
  TDataSetState state = FDataSource ? FDataSource->GetState() : TDataSetState::dsInactive;
  SetActive(ShowsOpenDataSet(state));
  SetEditing(FActive && dsEditModes.Contains(state));
}

void TDataLink::SetActive(bool AValue) {
  if (FActive == AValue) return;
  FActive = AValue;
  FFirstRecord = 0;
  if (AValue) UpdateRange();
  ActiveChanged();
}

void TDataLink::SetEditing(bool AValue) {
  if (FEditing == AValue) return;
  FEditing = AValue;
  EditingChanged();
}

// Keeps the dataset's active record inside the window and, where the ring holds enough records,
// the window full.
void TDataLink::UpdateRange() {
  const TDataSet* dataSet = GetDataSet();
  int active = dataSet->FActiveRecord;
  // With 8 records, a window of 5 and first record 5, this line pulls the window back to 3, so
  // that it shows 3 to 7. With first record 0 and active record 6, the last line moves it to 2,
  // which puts the active record in the bottom row.
  FFirstRecord = std::min(FFirstRecord, std::max(0, dataSet->FRecordCount - FBufferCount));
  FFirstRecord = std::min(FFirstRecord, active);
  FFirstRecord = std::max({FFirstRecord, active - FBufferCount + 1, 0});
}

void TDataLink::DataEvent(TDataEvent AEvent, intptr_t AInfo) {
  if (AEvent == TDataEvent::deUpdateState) {
    UpdateState();
    return;
  }
  if (!FActive) return;
  switch (AEvent) {
    case TDataEvent::deFieldChange:
    case TDataEvent::deRecordChange:
      // Fields written by UpdateData raise field changes that come back here; FUpdating keeps the
      // control from reloading in the middle of its own write.
      if (!FUpdating) RecordChanged(AEvent == TDataEvent::deFieldChange ? reinterpret_cast<TField*>(AInfo) : nullptr);
      break;
    case TDataEvent::deDataSetChange:
      UpdateRange();
      DataSetChanged();
      break;
    case TDataEvent::deDataSetScroll: {
      // The ring's records moved AInfo buffers towards its front; the window first follows its
      // records, then the active one.
      int followed = FFirstRecord - static_cast<int>(AInfo);
      FFirstRecord = followed;
      UpdateRange();
      // Example: a full ring and a window of 10 each, shift 1. The first record goes from 0 to -1,
      // UpdateRange brings it back to 0, and the distance is 1.
      DataSetScrolled(FFirstRecord - followed);
      break;
    }
    case TDataEvent::deLayoutChange:
      UpdateRange();
      LayoutChanged();
      break;
    case TDataEvent::deUpdateRecord:
      FUpdating = true;
      try {
        UpdateData();
      } catch (...) {
        FUpdating = false;
        throw;
      }
      FUpdating = false;
      break;
    case TDataEvent::deCheckBrowseMode:
      CheckBrowseMode();
      break;
    case TDataEvent::deFocusControl:
      FocusControl(reinterpret_cast<TField**>(AInfo));
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// TMasterDataLink

void TMasterDataLink::SetFieldNames(const String& AValue) {
  if (AValue == FFieldNames) return;
  FFieldNames = AValue;
  ActiveChanged();
}

void TMasterDataLink::ActiveChanged() {
  FFields.clear();
  if (GetActive()) {
    try {
      GetDataSet()->GetFieldList(FFields, FFieldNames);
    } catch (...) {
      // A missing name leaves the list empty rather than filled in part.
      FFields.clear();
      throw;
    }
  }
  // The field list is refreshed even for a closed detail; only the report is held back.
  if (!FDataSet->GetActive() || FDataSet->GetComponentState().Contains(TComponentStateItem::csDestroying)) return;
  // An active master without field names counts as one that cannot be followed.
  if (GetActive() && !FFields.empty()) {
    if (OnMasterChange) OnMasterChange(this);
  } else if (OnMasterDisable) {
    OnMasterDisable(this);
  }
}

void TMasterDataLink::CheckBrowseMode() {
  if (FDataSet->GetActive()) FDataSet->CheckBrowseMode();
}

void TMasterDataLink::RecordChanged(TField* AField) {
  if (GetDataSource()->GetState() == TDataSetState::dsSetKey || !FDataSet->GetActive() || FFields.empty()) return;
  if (AField && std::find(FFields.begin(), FFields.end(), AField) == FFields.end()) return;
  if (OnMasterChange) OnMasterChange(this);
}

}  // namespace Quonix

namespace Quonix {

const TPropTable& TDataSource::StaticPropTable() {
  using T = TDataSource;
  // Built on the first call and shared by later ones.
  static const TPropTable table = [] {
    TPropTable t;
    TPropTableBuilder<T>(t)
        .Prop(u"DataSet", &T::GetDataSet, &T::SetDataSet)
        .Prop(u"Enabled", &T::GetEnabled, &T::SetEnabled)
        .Default(true);
    return t;
  }();
  return table;
}

}  // namespace Quonix
