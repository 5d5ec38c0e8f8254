// TQXDataSet: the master link and following a master. The link carries the master's events to
// the detail and may defer its scrolls (delayed scroll). A detail linked by master fields over
// its index fields, with fiDetails cached, keeps every master's rows locally and shows the
// current master's through a range on its index.
#include "RtlConsts.h"
#include "RtlThread.h"
#include "uQXCompDataSet.h"
#include "uQXStanUtil.h"

namespace Quonix {

namespace {
using DS = TDataSetState;
}

// =============================================================================================
// TQXMasterDataLink

TQXMasterDataLink::TQXMasterDataLink(TQXDataSet* ADataSet)
    : TMasterDataLink(ADataSet),
      FDetailDataSet(ADataSet),
      FSelf(std::make_shared<std::atomic<TQXMasterDataLink*>>(this)) {}

TQXMasterDataLink::~TQXMasterDataLink() {
  // The timer first (a handler running now is waited for), then the queued delivery is disarmed.
  StopTimer();
  FTimer.reset();
  FSelf->store(nullptr);
  FDelayPending = false;
}

bool TQXMasterDataLink::GetDelayedScrollEnabled() const {
  if (FDelayedScrollDisabled != 0) return false;
  auto* master = dynamic_cast<TQXDataSet*>(GetDataSet());
  return !master || master->GetMasterLink()->GetDelayedScrollEnabled();
}

// Without a main-thread pump nothing could deliver a deferred scroll where the detail lives: the
// detail then follows at once.
bool TQXMasterDataLink::GetActualDelayedScrollEnabled() const {
  return FDetailDataSet && FDetailDataSet->GetFetchOptions()->GetDetailDelay() > 0 && GetDelayedScrollEnabled() &&
         GetMainThreadPump();
}

void TQXMasterDataLink::StopTimer() {
  if (FTimer) FTimer->SetEnabled(false);
}

void TQXMasterDataLink::StartDelay() {
  if (!FDetailDataSet) return;
  if (!FTimer) {
    FTimer = std::make_unique<TQXTimer>();
    FTimer->SetOptions({TQXTimerOption::toSynchronized, TQXTimerOption::toSingleFire});
    FTimer->OnTimer = [this] { QueueDelayedScroll(); };
  }
  FTimer->Schedule(static_cast<uint32_t>(FDetailDataSet->GetFetchOptions()->GetDetailDelay()));
}

// Runs in the timer's thread (or on the main thread under a GUI): the delivery itself always
// runs on the main thread, where the link may be freed meanwhile.
void TQXMasterDataLink::QueueDelayedScroll() {
  std::shared_ptr<std::atomic<TQXMasterDataLink*>> self = FSelf;
  TThread::Queue(nullptr, [self] {
    if (TQXMasterDataLink* link = self->load()) link->DoDelayedScroll();
  });
}

void TQXMasterDataLink::DoDelayedScroll() {
  if (!FDelayPending) return;
  FDelayPending = false;
  if (!GetActive()) return;
  ++FDelayedScrollDisabled;
  try {
    TMasterDataLink::DataEvent(FDelayedEvent, 0);
  } catch (...) {
    --FDelayedScrollDisabled;
    throw;
  }
  --FDelayedScrollDisabled;
}

void TQXMasterDataLink::DataEvent(TDataEvent AEvent, intptr_t AInfo) {
  if (AEvent == TDataEvent::deDataSetChange || AEvent == TDataEvent::deDataSetScroll) {
    if (FScrollDisabled > 0) {
      FDelayedEvent = AEvent;
      FDelayPending = true;
      return;
    }
    if (GetActive() && GetActualDelayedScrollEnabled()) {
      FDelayedEvent = AEvent;
      FDelayPending = true;
      StartDelay();
      return;
    }
  }
  TMasterDataLink::DataEvent(AEvent, AInfo);
}

void TQXMasterDataLink::ActiveChanged() {
  if (FActiveChangedLocked) return;
  if (!GetActive()) {
    StopTimer();
    FDelayPending = false;
  }
  // Another master, or its fields, may need another relation.
  if (FDetailDataSet) FDetailDataSet->ResetMasterRelation();
  FActiveChangedLocked = true;
  try {
    if (GetDataSet() && GetActive() && OnMasterFieldsDefined) OnMasterFieldsDefined(this);
    TMasterDataLink::ActiveChanged();
  } catch (...) {
    FActiveChangedLocked = false;
    throw;
  }
  FActiveChangedLocked = false;
}

void TQXMasterDataLink::RecordChanged(TField* AField) {
  if (FScrollDisabled > 0 || !FDetailDataSet || !FDetailDataSet->GetActive()) return;
  TMasterDataLink::RecordChanged(AField);
}

namespace {
// Each detail of ADataSet that is one of ours.
template <class F>
void ForEachDetail(TQXDataSet* ADataSet, F AStep) {
  std::vector<TDataSet*> details;
  ADataSet->GetDetailDataSets(details);
  for (TDataSet* detail : details)
    if (auto* qx = dynamic_cast<TQXDataSet*>(detail)) AStep(qx);
}
}  // namespace

void TQXMasterDataLink::Synchronize(bool AWithDetails) {
  if (!FDetailDataSet) return;
  if (FDetailDataSet->GetFetchOptions()->GetDetailDelay() != 0) {
    StopTimer();
    if (GetActive()) DoDelayedScroll();
  } else {
    FDelayPending = false;
    FDetailDataSet->ApplyMaster();
  }
  if (AWithDetails) ForEachDetail(FDetailDataSet, [](TQXDataSet* ADetail) { ADetail->GetMasterLink()->Synchronize(true); });
}

void TQXMasterDataLink::CancelSync(bool AWithDetails) {
  StopTimer();
  FDelayPending = false;
  if (AWithDetails && FDetailDataSet)
    ForEachDetail(FDetailDataSet, [](TQXDataSet* ADetail) { ADetail->GetMasterLink()->CancelSync(true); });
}

void TQXMasterDataLink::DisableDelayedScroll() {
  if (FDelayedScrollDisabled == 0) Synchronize(true);
  ++FDelayedScrollDisabled;
}

void TQXMasterDataLink::EnableDelayedScroll() {
  if (FDelayedScrollDisabled > 0) --FDelayedScrollDisabled;
}

void TQXMasterDataLink::DisableScroll() { ++FScrollDisabled; }

void TQXMasterDataLink::EnableScroll() {
  if (FScrollDisabled > 0 && --FScrollDisabled == 0) Synchronize(true);
}

// =============================================================================================
// Master source and fields

void TQXDataSet::SetMasterSource(TDataSource* AValue) {
  if (AValue == GetMasterSource()) return;
  if (AValue && GetDataSetField()) DSError(203, {GetDisplayName()});
  if (AValue && MasterChainReaches(AValue, this)) DSError(204, {GetDisplayName()});
  FMasterLink->SetDataSource(AValue);
  // A detail with parameters links by the master fields named like them.
  if (GetParams() && GetParams()->GetCount() > 0 && !GetComponentState().Contains(TComponentStateItem::csLoading))
    SetMasterFields(String());
  DoMasterDefined();
}

void TQXDataSet::DoMasterDefined() {
  TQXParams* params = GetParams();
  TDataSet* master = FMasterLink->GetDataSet();
  if (!GetMasterFields().empty() || !master || !params || params->GetCount() == 0) return;
  String names;
  for (int i = 0; i < master->GetFields()->GetCount(); ++i) {
    TField* field = master->GetFields()->GetFields(i);
    TQXParam* param = params->FindParam(field->GetFieldName());
    if (!param) continue;
    if (!names.empty()) names += u";";
    names += field->GetFieldName();
    if (param->GetDataType() == TFieldType::ftUnknown) param->AssignFieldValue(field, Variant::Null());
  }
  if (!names.empty()) SetMasterFields(names);
}

void TQXDataSet::GetDetailLinkFields(std::vector<TField*>& AMasterFields, std::vector<TField*>& ADetailFields) {
  AMasterFields.clear();
  ADetailFields.clear();
  DoMasterDefined();
  TDataSet* master = FMasterLink->GetDataSet();
  if (!master) return;
  master->GetFieldList(AMasterFields, GetMasterFields());
  if (GetFetchOptions()->GetCache().Contains(TQXFetchItem::fiDetails)) {
    TQXIndex* index = FLocalIndexName.empty() ? nullptr : GetIndexes()->FindIndex(FLocalIndexName);
    GetFieldList(ADetailFields, index ? index->GetFields() : FIndexFieldNames);
  } else if (TQXParams* params = GetParams()) {
    for (int i = 0; i < params->GetCount(); ++i)
      if (TField* field = FindField(params->GetItems(i)->GetName())) ADetailFields.push_back(field);
  }
}

bool TQXDataSet::IsLinkedDetail() const {
  if (!FMasterLink->GetActive()) return false;
  if (OnMasterSetValues) return true;
  const std::vector<TField*>& fields = FMasterLink->GetFields();
  if (fields.empty()) return false;
  const DS state = GetState();
  if (GetActive() && state != DS::dsOpening) {
    if (IsIndexed() && SortColumnCount() > 0) return true;
  } else if (!FIndexFieldNames.empty() || !FLocalIndexName.empty()) {
    return true;
  }
  return const_cast<TQXDataSet*>(this)->DoMasterParamDependent(fields);
}

// =============================================================================================
// Parameters

namespace {
// Each parameter of AParams named like one of AFields, with its field, until AStep answers false.
template <class F>
void ForEachNamedParam(TQXParams* AParams, const std::vector<TField*>& AFields, F AStep) {
  for (TField* field : AFields)
    if (TQXParam* param = AParams->FindParam(field->GetFieldName()))
      if (!AStep(param, field)) return;
}
}  // namespace

bool TQXDataSet::DoMasterParamDependent(const std::vector<TField*>& AFields) {
  if (OnMasterSetValues) return true;
  TQXParams* params = GetParams();
  if (!params || params->GetCount() == 0) return false;
  bool found = false;
  ForEachNamedParam(params, AFields, [&](TQXParam*, TField*) { return !(found = true); });
  return found;
}

void TQXDataSet::DoMasterParamSetValues(const std::vector<TField*>& AFields) {
  if (TQXParams* params = GetParams())
    ForEachNamedParam(params, AFields, [](TQXParam* AParam, TField* AField) {
      AParam->AssignFieldValue(AField);
      return true;
    });
  if (OnMasterSetValues) OnMasterSetValues(this);
}

bool TQXDataSet::DoMasterParamChanged(const std::vector<TField*>& AFields) {
  if (!GetFetchOptions()->GetDetailOptimize() || OnMasterSetValues || !FSourceView ||
      FSourceView->GetRows()->GetCount() == 0)
    return true;
  TQXParams* params = GetParams();
  if (!params || params->GetCount() == 0) return false;
  bool changed = false;
  ForEachNamedParam(params, AFields, [&](TQXParam* AParam, TField* AField) {
    return !(changed = !QXSameVariants(AParam->GetAsVariant(), AField->GetAsVariant()));
  });
  return changed;
}

void TQXDataSet::MasterChanged(TObject*) {
  if (GetMasterSource())
    CheckMasterRange();
  else if (IsLinkedNested())
    CheckParentRow();
}

void TQXDataSet::MasterDisabled(TObject*) {
  if (GetFetchOptions()->GetCache().Contains(TQXFetchItem::fiDetails)) CancelRange();
  DoMasterReset();
}

// =============================================================================================
// The master relation

void TQXDataSet::BuildMasterRelation() {
  TQXDatSManager* manager = GetDatSManager();
  auto* master = dynamic_cast<TQXDataSet*>(FMasterLink->GetDataSet());
  if (FMasterRelation || !manager || !FClientCursor || GetDesigner() || !master || !master->GetTable() || !FTable ||
      FTable->GetManager() != manager || master->GetTable()->GetManager() != manager)
    return;
  TQXDatSRelationList* relations = manager->GetRelations();
  if (!relations->FindRelation(master->GetTable(), FTable, false)) {
    // The child key: as many of the leading index fields as there are master fields (a longer key
    // could not pair with the master's).
    const int count = static_cast<int>(FMasterLink->GetFields().size());
    if (count == 0 || GetIndexFieldCount() < count) return;
    String childColumns;
    for (int i = 0; i < count; ++i) {
      if (i > 0) childColumns += u";";
      childColumns += GetIndexField(i)->GetFieldName();
    }
    TQXDatSRelation* relation =
        relations->Add(String(), GetMasterFields(), childColumns, master->GetTable(), FTable, false, true);
    if (TQXDatSForeignKeyConstraint* key = relation->GetChildKeyConstraint()) {
      key->SetDeleteRule(TQXDatSConstraintRule::crCascade);
      key->SetUpdateRule(TQXDatSConstraintRule::crCascade);
      key->SetInsertRule(TQXDatSConstraintRule::crCascade);
    }
    FMasterRelation = relation;
  }
  SetConstraintsEnabled(true);
  master->SetConstraintsEnabled(true);
}

void TQXDataSet::ResetMasterRelation() {
  TQXDatSRelation* relation = std::exchange(FMasterRelation, nullptr);
  if (!relation) return;
  TQXDatSForeignKeyConstraint* childKey = relation->GetChildKeyConstraint();
  TQXDatSUniqueConstraint* parentKey = relation->GetParentKeyConstraint();
  delete relation;
  delete childKey;
  delete parentKey;
}

void TQXDataSet::CheckMasterRange() {
  if (!GetActive()) return;
  TQXFetchOptions* fetch = GetFetchOptions();
  if (!IsLinkedDetail()) {
    if (fetch->GetCache().Contains(TQXFetchItem::fiDetails)) CancelRange();
    return;
  }
  // Keeping every master's rows needs an index to pick the current master's.
  if (SortColumnCount() == 0 && fetch->GetCache().Contains(TQXFetchItem::fiDetails)) {
    TQXFetchItems cache = fetch->GetCache();
    cache.Exclude(TQXFetchItem::fiDetails);
    fetch->SetCache(cache);
  }
  if (fetch->GetCache().Contains(TQXFetchItem::fiDetails)) {
    if (!FMasterRelation && GetDatSManager() && fetch->GetDetailCascade()) BuildMasterRelation();
    // The master's values, in the link's order, bound the first index fields.
    // (An empty master's fields are null: no detail row is shown.)
    TQXVariantArray values;
    for (TField* field : FMasterLink->GetFields()) values.push_back(field->GetAsVariant());
    SetRange(values, values);
  }
  if (fetch->GetMode() != TQXFetchMode::fmManual) CheckDetailRecords(false);
}

// =============================================================================================
// Nested datasets

void TQXDataSet::AttachNestedTable() {
  TDataSetField* field = GetDataSetField();
  TDataSet* parent = field->GetDataSet();
  if (!parent) DatabaseErrorFmt(SDataSetMissing, {field->GetDisplayName()}, this);
  parent->Open();
  FParentDataSet = dynamic_cast<TQXDataSet*>(parent);
  TQXDatSColumn* column = FParentDataSet ? FParentDataSet->GetFieldColumn(field) : nullptr;
  // Without a nested table of its own (a parent of another kind) the open fails for want of a
  // table.
  if (TQXDatSTable* table = column ? column->GetNestedTable() : nullptr) AttachTable(table, nullptr);
}

TQXDatSRow* TQXDataSet::GetParentRow() {
  TQXDataSet* parent = FParentDataSet;
  if (!parent || parent->GetState() == DS::dsInsert) return nullptr;
  TQXDatSView* source = parent->GetSourceView();
  if (!source || source->GetRows()->GetCount() == 0) return nullptr;
  if (!parent->GetActive()) return source->GetRows()->GetItemsI(0);
  return parent->IsEmpty() ? nullptr : parent->GetRow(parent->ActiveBuffer(), true);
}

void TQXDataSet::CheckParentRow() {
  if (!GetActive()) return;
  // A change made through another level (a roll-back of the journal, a reverted parent row) may
  // have taken rows of this table without telling it: the records' rows are not to be trusted,
  // the cursor follows the active record by its row's identity.
  const bool browsing = GetState() == DS::dsBrowse;
  if (GetParentRow() == FLastParentRow) {
    if (browsing)
      FollowActiveRow();
    else
      UpdateCursorPos();
    Resync({});
    if (browsing) UpdateCursorPos();
    return;
  }
  // The rows of another parent row are shown from the first one: nothing of the old records is
  // kept (their rows may be gone), and the view takes the new parent row before that row's
  // nested rows come (the old parent row may be gone too: a cancelled parent edit takes back the
  // nested rows inserted under it).
  if (browsing) ClearBuffers();
  DoFilteringUpdated(false);
  if (GetFetchOptions()->GetMode() != TQXFetchMode::fmManual) CheckDetailRecords(false);
  First();
}

void TQXDataSet::EndParentRowEdits() {
  for (TQXDataSet* child = this; TQXDataSet* parent = child->FParentDataSet; child = parent) {
    const DS state = parent->GetState();
    if (state == DS::dsEdit || state == DS::dsInsert) return;
    TQXDatSRow* row = child->GetParentRow();
    if (!row || row->GetRowState() != TQXDatSRowState::rsEditing) continue;
    row->EndEdit();
    // Posted as the parent's record would be (in cached mode the journal keeps the change).
    parent->ProcessPostRequests();
  }
}

void TQXDataSet::CheckDetailRecords(bool AForce) {
  TQXFetchOptions* fetch = GetFetchOptions();
  // Nested rows come with their parent's row: the parent fetches those it has not yet. A
  // top-level parent fetches all its row's details at once; a nested parent is asked for this
  // dataset's table (asked for all, it would fetch its own rows, not its row's details).
  if (IsLinkedNested()) {
    if (fetch->GetMode() != TQXFetchMode::fmManual)
      FParentDataSet->FetchDetails(FParentDataSet->IsLinkedNested() ? GetDataSetField() : nullptr);
    return;
  }
  const bool details = fetch->GetCache().Contains(TQXFetchItem::fiDetails);
  TDataSet* master = FMasterLink->GetDataSet();
  const bool current = master && !master->IsEmpty() && master->GetState() != DS::dsInsert &&
                       master->GetState() != DS::dsSetKey;
  if (!AForce && !current) {
    // No master record: no detail rows (cached changes stay, shown with their rows, until the
    // master has a record again).
    if (!details && !UpdatesPending()) {
      DoClearBeforeRefetch();
      if (GetActive()) First();
    }
    return;
  }
  bool refetched = false;
  if (details) {
    // Every master's rows stay: only a master whose rows are not here yet fetches.
    if (!GetActive() || !FSourceView || FSourceView->GetRows()->GetCount() == 0) refetched = RefetchDetails(true);
  } else if (!DoIsSourceOpen() || GetActive()) {
    refetched = RefetchDetails(false);
  }
  if (refetched && GetActive()) First();
}

// A cached change stays until it is applied or undone: the rows of another master's values
// would replace it (a detail keeping every master's rows needs an index on the link fields).
void TQXDataSet::CheckNoChangesLost() {
  if (UpdatesPending()) DSError(219, {GetDisplayName()});
}

bool TQXDataSet::RefetchDetails(bool AAll) {
  if (!DoIsSourceOnline()) return false;
  const std::vector<TField*>& fields = FMasterLink->GetFields();
  if ((!DoMasterParamDependent(fields) || !DoMasterParamChanged(fields)) && FTable &&
      FTable->GetRows()->GetCount() > 0)
    return false;
  if (!GetFetchOptions()->GetCache().Contains(TQXFetchItem::fiDetails)) {
    CheckNoChangesLost();
    DoClearBeforeRefetch();
  }
  DoCloseSource();
  DoMasterParamSetValues(fields);
  FSourceEOF = false;
  FUnidirRecsPurged = 0;
  FRecordCount = -1;
  DoOpenSource(true, false, !FTable || FTable->GetColumns()->GetCount() == 0);
  InternalFetchRows(AAll, false, TQXFetchDirection::fdDown);
  return true;
}

}  // namespace Quonix
