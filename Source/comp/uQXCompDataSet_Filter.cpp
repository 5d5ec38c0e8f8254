// TQXDataSet: filters and aggregates. The filter text and the filter handler are one filter
// mechanism of the filter view, the change states shown a row-state mechanism and an error
// mechanism (see CreateFilterView); the setters rebuild the view chain. Expressions compiled for
// callers. Aggregates are local aggregates of the source view, made again whenever the chain is
// relinked and let go before any view of it goes.
#include "RtlDBFields.h"
#include "uQXCompDataSet.h"

namespace Quonix {

namespace {
using DS = TDataSetState;
using enum TQXDataSetFlag;
}

// =============================================================================================
// Filter settings

void TQXDataSet::FilterSettingChanged() {
  // Rebuilds the view chain after a filter setting has changed. If that fails, the chain is built
  // once more without the filter and the first error is raised, so the caller still learns that
  // the setting was refused. The base class setter is used on that path because this class's
  // SetFiltered would come straight back here.
  try {
    DoFilteringUpdated(true);
  } catch (...) {
    // A filter that cannot be built is switched off: the chain is made again without it, so the
    // dataset keeps showing its rows.
    TDataSet::SetFiltered(false);
    // A second failure is dropped on purpose: the bare throw below must pass on the first error,
    // the one caused by the new setting.
    try {
      DoFilteringUpdated(true);
    } catch (...) {
    }
    throw;
  }
}

// The new value is stored before the rebuild, since the chain is built from the stored settings.
// On a closed dataset the value is only stored.
void TQXDataSet::SetFiltered(bool AValue) {
  if (AValue == GetFiltered()) return;
  TDataSet::SetFiltered(AValue);
  if (GetActive()) FilterSettingChanged();
}

// The text matters to the chain only while the dataset is open and filtered; otherwise it is kept
// without a rebuild, and a bad expression raises nothing here.
void TQXDataSet::SetFilterText(const String& AValue) {
  if (AValue == GetFilter()) return;
  TDataSet::SetFilterText(AValue);
  if (GetActive() && GetFiltered()) FilterSettingChanged();
}

void TQXDataSet::SetFilterOptions(TFilterOptions AValue) {
  if (AValue == GetFilterOptions()) return;
  TDataSet::SetFilterOptions(AValue);
  if (GetActive() && GetFiltered()) FilterSettingChanged();
}

void TQXDataSet::SetOnFilterRecord(const TFilterRecordEvent& AValue) {
  // Handlers cannot be compared: only switching between none and one changes the chain.
  const bool changed = static_cast<bool>(AValue) != static_cast<bool>(GetOnFilterRecord());
  TDataSet::SetOnFilterRecord(AValue);
  if (GetActive() && GetFiltered()) {
    // Going from no handler to one, or back, is treated like any other filter setting, with the
    // fallback to an unfiltered chain. Replacing one handler by another only has to test the rows
    // again, and only if there is a filter view; an error there leaves Filtered as it is.
    if (changed)
      FilterSettingChanged();
    else if (FFilterView)
      DoFilteringUpdated(true);
  }
}

void TQXDataSet::SetFilterChanges(TQXUpdateRecordTypes AValue) {
  if (AValue == FFilterChanges) return;
  // The mode is checked before the field is written, so a refused call leaves the old set in
  // place. The rebuild does not go through FilterSettingChanged: a failure here says nothing about
  // the filter, so Filtered is not switched off.
  CheckCachedUpdatesMode();
  FFilterChanges = AValue;
  if (GetActive()) DoFilteringUpdated(true);
}

// Remakes the filter view and relinks the chain while keeping the cursor on the same row. The
// order matters: pending edits are settled and the cursor is brought up to date first, and the row
// is remembered before the views that number it are replaced.
void TQXDataSet::DoFilteringUpdated(bool AResync) {
  if (!GetActive()) return;
  CheckBrowseMode();
  UpdateCursorPos();
  TQXDatSRow* row = GetCurrentRow();
  CreateFilterView();
  RelinkViews();
  // Positions shift when the chain is remade, so the cursor is found again by the row itself and
  // not by its old index. For example, the row at index 7 is at index 3 once four rows before it
  // are filtered out. Without a current row the index is -1.
  FRecordIndex = row ? FSourceView->IndexOf(row, TQXDatSRowVersion::rvDefault, -1) : -1;
  if (AResync) {
    // The flag covers only this Resync and is taken off on both ways out, so that an error cannot
    // leave it set for later calls.
    FFlags.Include(dfLockNoBMK);
    try {
      Resync({});
    } catch (...) {
      FFlags.Exclude(dfLockNoBMK);
      throw;
    }
    FFlags.Exclude(dfLockNoBMK);
  }
}

// =============================================================================================
// The filter handler

bool TQXDataSet::DoFilterRow(TQXDatSMechFilter*, TQXDatSRow* ARow, TQXDatSRowVersion) {
  const TFilterRecordEvent& handler = GetOnFilterRecord();
  // Without a handler, or before the buffers and fields exist through which a handler reads the
  // row, every row is accepted.
  if (!handler || FBufferSize == 0 || GetFields()->GetCount() == 0) return true;
  bool accept = true;
  // In dsFilter state, with the row forced as the current record, the handler reads the fields of
  // ARow and not those of the dataset's cursor row. State and forced buffer are put back on each
  // way out.
  const DS saved = SetTempState(DS::dsFilter);
  // A handler may run while another row is presented (a handler of an update request): that
  // presentation waits, untouched, until this row has been filtered.
  TRecordBuffer presented = std::exchange(FForceRecBuffer, nullptr);
  try {
    BeginForceRow(ARow, false, true);
    try {
      handler(this, accept);
    } catch (...) {
      // Shown, not raised: the row's acceptance is what the handler left.
      try {
        // Showing the error may itself raise. That is swallowed too, so one failing handler call
        // does not break off the filtering of the remaining rows. A handler that fails before it
        // sets accept leaves it true, and the row stays visible.
        InternalHandleException();
      } catch (...) {
      }
    }
    EndForceRow();
  } catch (...) {
    EndForceRow();
    FForceRecBuffer = presented;
    RestoreState(saved);
    throw;
  }
  FForceRecBuffer = presented;
  RestoreState(saved);
  return accept;
}

// =============================================================================================
// Expressions for callers

IPtr<IQXStanExpressionEvaluator> TQXDataSet::CreateExpression(const String& AExpression,
                                                              TQXExpressionOptions AOptions) {
  CheckTable();
  IPtr<IQXStanExpressionParser> parser;
  QXCreateInterface(parser);
  IPtr<IQXStanExpressionDataSource> source = MakeIntf<TQXDatSTableExpressionDS, IQXStanExpressionDataSource>(FTable);
  IPtr<IQXStanExpressionEvaluator> evaluator =
      parser->Prepare(source.Get(), AExpression, AOptions, TQXParserOptions{TQXParserOption::poDefaultExpr}, String());
  // The evaluator starts on the row that is current now. It is positioned just this once, so a
  // caller that wants the value for another row has to set the position itself.
  evaluator->GetDataSource()->SetPosition(GetCurrentRow());
  return evaluator;
}

// =============================================================================================
// TQXAggregate

TQXAggregate::~TQXAggregate() { DeleteAggregate(); }

TQXDataSet* TQXAggregate::GetDataSet() const {
  auto* aggregates = static_cast<TQXAggregates*>(GetCollection());
  return aggregates ? aggregates->GetDataSet() : nullptr;
}

String TQXAggregate::GetDisplayName() const { return FName.empty() ? TCollectionItem::GetDisplayName() : FName; }

// Stores a setting and makes the local aggregate again, but only for a real change: assigning the
// same value costs nothing and keeps the present aggregate.
template <class T>
void TQXAggregate::Change(T& AField, const T& AValue) {
  if (AField == AValue) return;
  AField = AValue;
  AggregateChanged();
}

void TQXAggregate::SetName(const String& AValue) { Change(FName, AValue); }
void TQXAggregate::SetExpression(const String& AValue) { Change(FExpression, AValue); }
void TQXAggregate::SetGroupingLevel(int AValue) { Change(FGroupingLevel, AValue); }
void TQXAggregate::SetIndexName(const String& AValue) { Change(FIndexName, AValue); }

void TQXAggregate::SetActive(bool AValue) {
  if (AValue == FActive) return;
  TQXDataSet* ds = GetDataSet();
  // Name and expression are demanded only when switching on. While the component is being read
  // from a stream the check is skipped, because those two properties may arrive after Active.
  if (AValue && ds && !ds->GetComponentState().Contains(TComponentStateItem::csReading) &&
      (FName.empty() || FExpression.empty()))
    ds->DSError(210, {FName, ds->GetDisplayName()});
  Change(FActive, AValue);
}

// Tells whether a local aggregate may exist at all. An open update block counts as inactive, as do
// a missing table and aggregates switched off for the whole dataset.
bool TQXAggregate::GetActualActive() const {
  TQXDataSet* ds = GetDataSet();
  return !FExpression.empty() && FActive && FUpdateCount == 0 && ds && ds->FTable && ds->FAggregatesActive;
}

void TQXAggregate::EndUpdate() {
  // Blocks nest: with two BeginUpdate calls the first EndUpdate takes the count from 2 to 1 and
  // does nothing, the second takes it to 0 and rebuilds once. A surplus EndUpdate is ignored.
  if (FUpdateCount > 0 && --FUpdateCount == 0) AggregateChanged();
}

void TQXAggregate::DeleteAggregate() {
  // The pointer is emptied before the reference is given back, so a repeated call finds nothing to
  // release.
  if (TQXDatSAggregate* aggregate = std::exchange(FAggregate, nullptr)) aggregate->RemRef();
}

// Drops the old local aggregate and makes a new one on the present source view if the settings
// allow it. Each early return after the drop leaves FAggregate null, which GetValue reports as
// Null.
void TQXAggregate::AggregateChanged() {
  if (FUpdateCount > 0) return;
  DeleteAggregate();
  TQXDataSet* ds = GetDataSet();
  if (!ds || !GetActualActive() || !ds->FSourceView) return;
  // An aggregate bound to an index exists only while the sort view of that name is selected; the
  // comparison ignores case.
  if (!FIndexName.empty() && !(ds->FSortView && SameText(ds->FSortView->GetName(), FIndexName))) return;
  // Groups deeper than the sort's fields do not exist: no value until such a sort is selected
  // (the local aggregate would refuse to prepare, failing the open or the index change).
  if (FGroupingLevel > ds->FSourceView->GetGroupingLevel()) return;
  auto* aggregates = static_cast<TQXAggregates*>(GetCollection());
  // The collection keeps the deepest level among the aggregates made since the last Build. Levels
  // 0, 2 and 1 give 2. Dropping an aggregate does not lower it; only Build starts again from -1.
  aggregates->FGroupingLevel = std::max(aggregates->FGroupingLevel, FGroupingLevel);
  TQXDatSAggregate* aggregate = ds->FSourceView->GetAggregates()->Add(FName, FExpression, FGroupingLevel);
  // This reference is the aggregate's own and is the one DeleteAggregate gives back.
  aggregate->CountRef(1);
  FAggregate = aggregate;
}

Variant TQXAggregate::GetValue() const {
  // GetInUse has checked the dataset, the local aggregate and the row position, so the lines below
  // need no null checks. The row index picks the group whose value is returned.
  if (!GetInUse()) return Variant::Null();
  TQXDataSet* ds = GetDataSet();
  return FAggregate->GetValue(ds->GetRowIndex());
}

bool TQXAggregate::GetInUse() const {
  TQXDataSet* ds = GetDataSet();
  return ds && FAggregate && FAggregate->GetActualActive() && ds->GetActiveRecBuf() && ds->GetRowIndex() >= 0;
}

TQXDataType TQXAggregate::GetDataType() const {
  return GetActualActive() && FAggregate ? FAggregate->GetDataType() : TQXDataType::dtUnknown;
}

// Writes the fields directly instead of through the setters, so that the local aggregate is made
// once at the end and not after each field.
void TQXAggregate::Assign(TPersistent* ASource) {
  if (auto* source = dynamic_cast<TQXAggregate*>(ASource)) {
    FName = source->FName;
    FExpression = source->FExpression;
    FGroupingLevel = source->FGroupingLevel;
    FIndexName = source->FIndexName;
    FActive = source->FActive;
  } else if (auto* field = dynamic_cast<TAggregateField*>(ASource)) {
    // The prefix marks aggregates made for fields: a field called Total gives the name _QX_#Total.
    FName = u"_QX_#" + field->GetFieldName();
    FExpression = field->GetExpression();
    FGroupingLevel = field->GetGroupingLevel();
    FIndexName = field->GetIndexName();
    FActive = field->GetActive();
  } else {
    TCollectionItem::Assign(ASource);
    return;
  }
  AggregateChanged();
}

// =============================================================================================
// TQXAggregates

TQXAggregates::TQXAggregates(TQXDataSet* ADataSet)
    : TOwnedCollection(ADataSet, TQXAggregate::StaticClass()), FDataSet(ADataSet) {}

TQXAggregate* TQXAggregates::FindAggregate(const String& AName) const {
  for (int i = 0; i < GetCount(); ++i)
    if (SameText(GetItems(i)->GetName(), AName)) return GetItems(i);
  return nullptr;
}

TQXAggregate* TQXAggregates::AggregateByName(const String& AName) const {
  TQXAggregate* aggregate = FindAggregate(AName);
  if (!aggregate) FDataSet->DSError(208, {AName, FDataSet->GetDisplayName()});
  return aggregate;
}

// Makes the aggregates again and works out the collection's grouping level from those really
// created. If none was, the level is that of the source view when an index name is set, and
// otherwise 0.
void TQXAggregates::Build() {
  FGroupingLevel = -1;
  for (int i = 0; i < GetCount(); ++i) GetItems(i)->AggregateChanged();
  if (FGroupingLevel == -1)
    FGroupingLevel = !FDataSet->FIndexName.empty() && FDataSet->FSourceView ? FDataSet->FSourceView->GetGroupingLevel() : 0;
}

void TQXAggregates::Release() {
  for (int i = 0; i < GetCount(); ++i) GetItems(i)->DeleteAggregate();
}

// =============================================================================================
// The dataset's aggregates

void TQXDataSet::BuildAggregates() {
  FAggregates->Build();
  FFieldAggregates->Build();
}

void TQXDataSet::ReleaseAggregates() {
  FAggregates->Release();
  FFieldAggregates->Release();
}

void TQXDataSet::SetAggregatesActive(bool AValue) {
  if (AValue == FAggregatesActive) return;
  // Set before building, because GetActualActive reads it. Switching on while the dataset is
  // closed takes the release branch, which has nothing to build on.
  FAggregatesActive = AValue;
  if (AValue && GetActive())
    BuildAggregates();
  else
    ReleaseAggregates();
  DataEvent(TDataEvent::deRecordChange, 0);
}

int TQXDataSet::GetGroupingLevel() const {
  return std::max(FAggregates->GetGroupingLevel(), FFieldAggregates->GetGroupingLevel());
}

TQXDatSGroupPositions TQXDataSet::GetGroupState(int ALevel) {
  const DS state = GetState();
  if (state == DS::dsInactive || state == DS::dsInsert || state == DS::dsSetKey || state == DS::dsOpening ||
      !FAggregatesActive || FLocalIndexName.empty() || !FSourceView)
    return {};
  UpdateCursorPos();
  return FSourceView->GetGroupState(FRecordIndex, ALevel);
}

void TQXDataSet::SetViewAggregates() {
  TFields* fields = GetAggFields();
  for (int i = 0; i < fields->GetCount(); ++i) {
    auto* field = dynamic_cast<TAggregateField*>(fields->GetFields(i));
    if (!field) continue;
    TQXAggregate* aggregate = FFieldAggregates->Add();
    // The handle links the field to its aggregate; GetAggregateValue and ResetAggField reach the
    // aggregate through it.
    field->SetHandle(aggregate);
    aggregate->Assign(field);
    TFieldType type = TFieldType::ftUnknown;
    // The type is known only if Assign could create the local aggregate. Otherwise the field is
    // given ftUnknown.
    if (aggregate->GetDataType() != TQXDataType::dtUnknown) {
      uint32_t size = 0;
      int32_t precision = 0, scale = 0;
      GetFormatOptions()->ColumnDef2FieldDef(aggregate->GetDataType(), 0, 0, 0, {}, type, size, precision, scale);
    }
    field->SetResultType(type);
  }
}

// The handles go first: clearing the collection destroys the aggregates they point to, and a field
// read afterwards must find null, not a dead object.
void TQXDataSet::ResetViewAggregates() {
  TFields* fields = GetAggFields();
  for (int i = 0; i < fields->GetCount(); ++i)
    if (auto* field = dynamic_cast<TAggregateField*>(fields->GetFields(i))) field->SetHandle(nullptr);
  ReleaseAggregates();
  FFieldAggregates->Clear();
}

Variant TQXDataSet::GetAggregateValue(TField* AField) {
  auto* field = dynamic_cast<TAggregateField*>(AField);
  auto* aggregate = field ? dynamic_cast<TQXAggregate*>(field->GetHandle()) : nullptr;
  return aggregate ? aggregate->GetValue() : Variant::Null();
}

void TQXDataSet::ResetAggField(TField* AField) {
  auto* field = dynamic_cast<TAggregateField*>(AField);
  auto* aggregate = field ? dynamic_cast<TQXAggregate*>(field->GetHandle()) : nullptr;
  // Only aggregates made for fields by SetViewAggregates are refreshed from the field; one from
  // another collection is left alone.
  if (!aggregate || aggregate->GetCollection() != FFieldAggregates.get()) return;
  // Deactivated first: its local aggregate goes before the new settings make it again.
  aggregate->SetActive(false);
  aggregate->Assign(field);
}

}  // namespace Quonix
