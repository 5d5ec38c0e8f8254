// Tables: structure, load modes, rows, import, views, callbacks and persistence; the manager's
// table list.
#include <exception>
#include <typeinfo>

#include "uQXDatSManager.h"
#include "uQXDatSManager_Internal.h"
#include "uQXStanOption.h"

namespace Quonix {

// ---------------------------------------------------------------------------------------------
// TQXDatSTable

using enum TQXDatSHandleMode;
using enum TQXDatSRowState;
using enum TQXDatSRowVersion;
using enum TQXDatSNotificationKind;
using enum TQXDatSNotificationReason;

namespace {

bool IsHeavyMode(TQXDatSHandleMode AMode) {
  return AMode == lmHavyMove || AMode == lmHavyFetching || AMode == lmDestroying || AMode == lmHavyLoading;
}

// Every change of a table's mode: a table being destroyed lets the row notices of its manager's
// tables take their usual way, so entering or leaving that mode moves the hearers epoch.
void SetMode(TQXDatSHandleMode& AMode, TQXDatSHandleMode AValue) {
  const bool destroying = AMode == lmDestroying || AValue == lmDestroying;
  AMode = AValue;
  if (destroying) QXDatSRowHearersChanged();
}

}  // namespace

TQXDatSTable::TQXDatSTable()
    : FArena(std::make_unique<TQXDatSArena>()),
      FColumns(std::make_unique<TQXDatSColumnList>(this)),
      FConstraints(std::make_unique<TQXDatSConstraintList>(this)),
      FRows(std::make_unique<TQXDatSTableRowList>(this)),
      FViews(std::make_unique<TQXDatSViewList>(this)),
      FUpdates(std::make_unique<TQXDatSUpdatesJournal>(this)) {}

TQXDatSTable::TQXDatSTable(const String& AName) : TQXDatSTable() {
  if (!AName.empty()) SetName(AName);
}

// The journal goes first: it lets its rows go without walking them one by one, so the rows
// destroyed next find no journal to leave.
TQXDatSTable::~TQXDatSTable() {
  // The list that holds the table reads its name on the way out.
  DetachFromList();
  SetMode(FDataHandleMode, lmDestroying);
  FUpdates.reset();
  FViews.reset();
  FRows.reset();
  FConstraints.reset();
  FColumns.reset();
}

TQXDatSTable* TQXDatSTable::GetTable() const { return const_cast<TQXDatSTable*>(this); }
TQXDatSManager* TQXDatSTable::GetManager() const { return FManager; }

// ---------------------------------------------------------------------------------------------
// Reference counting

void TQXDatSTable::CountRef(int AInit) {
  QX_ASSERT(AInit >= 0);
  if (FRefs == -1) FRefs = AInit;
}

void TQXDatSTable::AddRef() {
  if (FRefs != -1) ++FRefs;
}

void TQXDatSTable::RemRef() {
  if (FRefs <= 0) return;
  if (--FRefs == 0) delete this;
}

bool TQXDatSTable::GetIsRefCounted() const { return FRefs != -1; }
int TQXDatSTable::GetRefCount() const { return FRefs; }

// ---------------------------------------------------------------------------------------------
// Structure and settings

TQXDatSViewList* TQXDatSTable::GetViews() const { return FViews.get(); }
TQXDatSTableList* TQXDatSTable::GetTableList() const {
  TQXDatSObject* owner = GetOwner();
  return owner != nullptr && owner->InheritsFrom(TQXDatSTableList::StaticClass()) ? static_cast<TQXDatSTableList*>(owner)
                                                                                  : nullptr;
}

void TQXDatSTable::UpdateLayout() { FColumns->CheckUpdateLayout(TQXDatSRow::C_TailOffset); }

void TQXDatSTable::CheckLayoutChanging() {
  if (FDataHandleMode != lmDestroying && FRows != nullptr && FRows->GetCount() > 0)
    QXDatSError(this, 38, {GetName()});
}

void TQXDatSTable::SetUpdatesRegistry(bool AValue) { FUpdatesRegistry = AValue; }
void TQXDatSTable::SetEnforceConstraints(bool AValue) { FConstraints->SetEnforce(AValue); }
int TQXDatSTable::GetMinimumCapacity() const { return FRows->GetMinimumCapacity(); }
void TQXDatSTable::SetMinimumCapacity(int AValue) { FRows->SetMinimumCapacity(AValue); }
TQXDatSRelationArray TQXDatSTable::GetChildRelations() const {
  const TQXDatSManager* manager = GetManager();
  return manager != nullptr ? manager->GetRelations()->GetRelationsForTable(false, const_cast<TQXDatSTable*>(this))
                            : TQXDatSRelationArray();
}

TQXDatSRelationArray TQXDatSTable::GetParentRelations() const {
  const TQXDatSManager* manager = GetManager();
  return manager != nullptr ? manager->GetRelations()->GetRelationsForTable(true, const_cast<TQXDatSTable*>(this))
                            : TQXDatSRelationArray();
}

bool TQXDatSTable::GetNested() const { return FNested; }
void TQXDatSTable::SetNested(bool AValue) { FNested = AValue; }
void TQXDatSTable::SetRound2Scale(bool AValue) { FRound2Scale = AValue; }
void TQXDatSTable::SetStrsTrim2Len(bool AValue) { FStrsTrim2Len = AValue; }
void TQXDatSTable::SetCheckNotNull(bool AValue) { FCheckNotNull = AValue; }
void TQXDatSTable::SetCheckReadOnly(bool AValue) { FCheckReadOnly = AValue; }
uint32_t TQXDatSTable::GetLocale() const { return FLocale; }
bool TQXDatSTable::GetCaseSensitive() const { return FCaseSensitive; }

// Views and unique keys order text by these two: they are rebuilt and checked again.
void TQXDatSTable::SetLocale(uint32_t AValue) {
  if (AValue == FLocale) return;
  FLocale = AValue;
  FViews->Rebuild();
  FConstraints->CheckAll();
}

void TQXDatSTable::SetCaseSensitive(bool AValue) {
  if (AValue == FCaseSensitive) return;
  FCaseSensitive = AValue;
  FViews->Rebuild();
  FConstraints->CheckAll();
}

String TQXDatSTable::GetActualOriginName() const {
  String name = GetSourceName();
  if (FMetadataCallback) FMetadataCallback->GetTableOriginName(name);
  return name;
}

// A change of the inline data size drops the layout the rows are sized by: refused, with
// nothing set, while the table has rows.
void TQXDatSTable::Setup(IQXStanOptions* AOptions) {
  QX_ASSERT(AOptions != nullptr);
  TQXFormatOptions* format = AOptions->GetFormatOptions();
  TQXUpdateOptions* update = AOptions->GetUpdateOptions();
  if (format->GetInlineDataSize() != FColumns->GetInlineDataSize()) CheckLayoutChanging();
  SetMinimumCapacity(AOptions->GetFetchOptions()->GetActualRowsetSize());
  FColumns->SetInlineDataSize(static_cast<uint16_t>(format->GetInlineDataSize()));
  SetRound2Scale(format->GetRound2Scale());
  SetStrsTrim2Len(format->GetStrsTrim2Len());
  SetLocale(format->GetSortLocale());
  SetCheckNotNull(update->GetCheckRequired());
  SetCheckReadOnly(update->GetCheckReadOnly());
}

void TQXDatSTable::SetMetadataCallback(IQXDatSTableMetadataCallback* AValue) {
  FMetadataCallback = AValue;
  QXDatSDefinitionChanged();
}

template <class F>
void TQXDatSTable::Destroying(TQXDatSHandleMode ARestoreMode, F AStep) {
  SetMode(FDataHandleMode, lmDestroying);
  try {
    AStep();
  } catch (...) {
    SetMode(FDataHandleMode, ARestoreMode);
    throw;
  }
  SetMode(FDataHandleMode, ARestoreMode);
}

template <class F>
void TQXDatSTable::InLoadMode(TQXDatSHandleMode AMode, F AStep) {
  TQXDatSLoadState state;
  BeginLoadData(state, AMode);
  try {
    AStep();
  } catch (...) {
    EndLoadData(state);
    throw;
  }
  EndLoadData(state);
}

void TQXDatSTable::Clear() {
  if (FDataHandleMode == lmDestroying || FRows->GetCount() == 0) return;
  Destroying(FDataHandleMode, [this] {
    FRows->Clear();
    FUpdates->Clear();
  });
}

void TQXDatSTable::Reset() {
  if (FDataHandleMode == lmDestroying) return;
  Destroying(lmStandard, [this] {
    FConstraints->Clear();
    FDefaultView = FErrors = FChanges = nullptr;
    FViews->Clear();
    FUpdates->Clear();
    FRows->Clear();
    // With its own constraints and views gone, what is left to hear of the columns is elsewhere
    // in the tree, if anywhere: else they go in one step.
    if (ColumnsHeardElsewhere())
      FColumns->Clear();
    else
      FColumns->ClearUnheard();
  });
}

void TQXDatSTable::LayoutEnding() {
  // A table being destroyed lets its views go before its columns.
  if (FViews == nullptr) return;
  for (int i = 0; i < FViews->GetCount(); ++i) FViews->GetItemsI(i)->FFindRow.reset();
}

bool TQXDatSTable::ColumnsHeardElsewhere() const {
  const TQXDatSObject* owner = GetOwner();
  if (owner == nullptr) return false;
  if (owner->ClassType() != TQXDatSTableList::StaticClass()) return true;
  const auto* tables = static_cast<const TQXDatSTableList*>(owner);
  if (const TQXDatSObject* manager = tables->GetOwner()) {
    if (manager->ClassType() != TQXDatSManager::StaticClass() || manager->GetOwner() != nullptr) return true;
    if (static_cast<const TQXDatSManager*>(manager)->GetRelations()->GetCount() > 0) return true;
  }
  for (int i = 0; i < tables->GetCount(); ++i) {
    const TQXDatSTable* table = tables->GetItemsI(i);
    if (table == this) continue;
    const TQXDatSConstraintList* constraints = table->GetConstraints();
    for (int k = 0; k < constraints->GetCount(); ++k)
      if (constraints->GetItemsI(k)->InheritsFrom(TQXDatSForeignKeyConstraint::StaticClass())) return true;
  }
  return false;
}

void TQXDatSTable::Assign(const TQXDatSObject* AObj) {
  Reset();
  TQXDatSBindedObject::Assign(AObj);
  if (AObj == nullptr || !AObj->InheritsFrom(TQXDatSTable::StaticClass())) return;
  const auto* source = static_cast<const TQXDatSTable*>(AObj);
  SetMinimumCapacity(source->GetMinimumCapacity());
  SetCaseSensitive(source->FCaseSensitive);
  SetLocale(source->FLocale);
  FUpdatesRegistry = source->FUpdatesRegistry;
  FRound2Scale = source->FRound2Scale;
  FStrsTrim2Len = source->FStrsTrim2Len;
  FCheckNotNull = source->FCheckNotNull;
  FCheckReadOnly = source->FCheckReadOnly;
  FColumns->Assign(source->FColumns.get());
  FViews->Assign(source->FViews.get());
  auto copied = [this](const TQXDatSView* AView) {
    return AView != nullptr ? FViews->ViewByName(AView->GetName()) : nullptr;
  };
  FDefaultView = copied(source->FDefaultView);
  FErrors = copied(source->FErrors);
  FChanges = copied(source->FChanges);
  FConstraints->Assign(source->FConstraints.get());
}

bool TQXDatSTable::IsEqualTo(const TQXDatSObject* AObj) const {
  if (!TQXDatSNamedObject::IsEqualTo(AObj)) return false;
  const auto* other = static_cast<const TQXDatSTable*>(AObj);
  return GetMinimumCapacity() == other->GetMinimumCapacity() && FCaseSensitive == other->FCaseSensitive &&
         FLocale == other->FLocale && FRound2Scale == other->FRound2Scale && FStrsTrim2Len == other->FStrsTrim2Len &&
         FCheckNotNull == other->FCheckNotNull && FCheckReadOnly == other->FCheckReadOnly &&
         GetEnforceConstraints() == other->GetEnforceConstraints() && FColumns->IsEqualTo(other->FColumns.get()) &&
         FConstraints->IsEqualTo(other->FConstraints.get()) && FUpdatesRegistry == other->FUpdatesRegistry;
}

std::unique_ptr<TQXDatSTable> TQXDatSTable::Copy() const {
  auto table = std::make_unique<TQXDatSTable>();
  table->Assign(this);
  table->Import(const_cast<TQXDatSTable*>(this));
  return table;
}

// ---------------------------------------------------------------------------------------------
// Load modes

void TQXDatSTable::BeginLoadData(TQXDatSLoadState& AState, TQXDatSHandleMode ADataHandleMode) {
  if (FDataHandleMode != lmStandard) {
    AState.FRestoreState = false;
    return;
  }
  AState.FRestoreState = true;
  UpdateLayout();
  const bool heavy = IsHeavyMode(ADataHandleMode);
  if (heavy) LockNotification();
  if (ADataHandleMode != lmRefreshing) {
    AState.FConstraintsEnforce = FConstraints->GetEnforce();
    FConstraints->SetEnforce(false);
  }
  if (heavy) {
    AState.FViewsActive = FViews->GetActive();
    FViews->SetActive(false);
  }
  AState.FPrevMode = FDataHandleMode;
  SetMode(FDataHandleMode, ADataHandleMode);
  if (ADataHandleMode == lmFetching || ADataHandleMode == lmHavyFetching) FRows->SetLastRowCount(FRows->GetCount());
  AState.FSubStates.clear();
  // The nested tables load with their parent rows: they enter the same mode.
  for (TQXDatSTable* nested : NestedTables()) {
    AState.FSubStates.emplace_back();
    nested->BeginLoadData(AState.FSubStates.back(), ADataHandleMode);
  }
}

TQXDatSTableArray TQXDatSTable::NestedTables() const {
  TQXDatSTableArray tables;
  if (FColumns->GetInvariants() == 0) return tables;
  for (int i = 0; i < FColumns->GetCount(); ++i) {
    const TQXDatSColumn* column = FColumns->GetItemsI(i);
    if (column->GetDataType() == TQXDataType::dtParentRowRef || !TQXDatSColumnList::IsInvariantType(column->GetDataType()))
      continue;
    if (TQXDatSTable* nested = column->GetNestedTable()) tables.push_back(nested);
  }
  return tables;
}

// The last-row-count mark is reset whatever fails on the way: views must never take a stale
// count for rows appended since.
void TQXDatSTable::EndLoadData(TQXDatSLoadState& AState) {
  if (FDataHandleMode == lmStandard || !AState.FRestoreState) return;
  // The nested tables leave first, each with the record it entered with; a failing one keeps
  // neither the others nor this table in the mode, and its error passes on at the end.
  std::exception_ptr nestedError;
  {
    const TQXDatSTableArray nested = NestedTables();
    std::vector<TQXDatSLoadState> subStates = std::move(AState.FSubStates);
    AState.FSubStates.clear();
    for (size_t k = 0; k < nested.size() && k < subStates.size(); ++k) {
      try {
        nested[k]->EndLoadData(subStates[k]);
      } catch (...) {
        if (!nestedError) nestedError = std::current_exception();
      }
    }
  }
  const bool heavy = IsHeavyMode(FDataHandleMode);
  const bool refreshing = FDataHandleMode == lmRefreshing;
  SetMode(FDataHandleMode, AState.FPrevMode);
  try {
    if (heavy && AState.FViewsActive) {
      FViews->SetActive(true);
      FViews->Rebuild();
    }
    if (!refreshing && AState.FConstraintsEnforce) FConstraints->SetEnforce(true);
  } catch (...) {
    if (heavy) UnlockNotification();
    FRows->SetLastRowCount(-1);
    throw;
  }
  if (heavy) UnlockNotification();
  FRows->SetLastRowCount(-1);
  if (nestedError) std::rethrow_exception(nestedError);
}

// ---------------------------------------------------------------------------------------------
// Rows

TQXDatSRow* TQXDatSTable::NewRow(bool ASetToDefaults) { return TQXDatSRow::CreateInstance(this, ASetToDefaults); }

// A row refused by its values is freed: the caller never saw it.
TQXDatSRow* TQXDatSTable::NewRow(const TQXVariantArray& AValues, bool ASetToDefaults) {
  std::unique_ptr<TQXDatSRow> row(NewRow(ASetToDefaults));
  row->SetValues(AValues);
  return row.release();
}

TQXDatSRow* TQXDatSTable::NewRow(bool ASetToDefaults, const TQXDatSRowArray& AParentRows) {
  std::unique_ptr<TQXDatSRow> row(NewRow(ASetToDefaults));
  for (TQXDatSRow* parent : AParentRows) {
    if (parent == nullptr) continue;
    for (int i = 0; i < FConstraints->GetCount(); ++i) {
      auto* key = dynamic_cast<TQXDatSForeignKeyConstraint*>(FConstraints->GetItemsI(i));
      if (key != nullptr && key->GetActualEnforce() && key->GetInsertRule() == TQXDatSConstraintRule::crCascade &&
          key->GetRelatedTable() == parent->GetTable())
        key->DoInsertAssignParentValues(parent, row.get());
    }
  }
  return row.release();
}

String TQXDatSTable::GetPrimaryKey() const {
  const TQXDatSUniqueConstraint* key = FConstraints->FindPrimaryKey();
  return key != nullptr ? key->GetColumnNames() : String();
}

void TQXDatSTable::SetPrimaryKey(const String& AValue) {
  if (AValue == GetPrimaryKey()) return;
  TQXDatSUniqueConstraint* key = FConstraints->FindPrimaryKey();
  if (AValue.empty()) {
    delete key;
  } else if (key != nullptr) {
    key->SetColumnNames(AValue);
    key->SetEnforce(true);
  } else {
    FConstraints->AddUK(FConstraints->BuildUniqueName(u"_QX_PK"), AValue, true);
  }
}

// The key's own version of the values: the primary key's view is ordered by current values.
int TQXDatSTable::FindRowByPK(TQXDatSRow* ARow) {
  TQXDatSUniqueConstraint* key = FConstraints->FindPrimaryKey();
  if (key == nullptr || !key->GetActualEnforce()) return -1;
  int index = -1;
  bool found = false;
  key->GetUniqueSortedView()->Search(ARow, nullptr, nullptr, -1, TQXLocateOptions(), index, found,
                                     TQXDatSRowVersion::rvCurrent);
  return found ? index : -1;
}

// The new row is freed whenever it does not end up in the table, also when the key lookup
// fails.
TQXDatSRow* TQXDatSTable::LoadDataRow(const TQXVariantArray& AValues, bool AAcceptChanges) {
  std::unique_ptr<TQXDatSRow> row(NewRow(AValues, true));
  const int found = FindRowByPK(row.get());
  if (found == -1) {
    TQXDatSRow* added = row.get();
    FRows->AddEx(row.release());
    if (AAcceptChanges) added->AcceptChanges();
    return added;
  }
  row.reset();
  TQXDatSRow* target = FConstraints->FindPrimaryKey()->GetUniqueSortedView()->GetRows()->GetItemsI(found);
  target->CancelEdit();
  target->BeginEdit();
  try {
    target->SetValues(AValues);
    target->EndEdit();
  } catch (...) {
    target->CancelEdit();
    throw;
  }
  if (AAcceptChanges) target->AcceptChanges();
  return target;
}

void TQXDatSTable::MakeColumnMap(TQXDatSRow* ASrcRow, TQXDatSColumnMap& AColumnMap) {
  QX_ASSERT(ASrcRow != nullptr);
  const int count = FColumns->GetCount();
  AColumnMap.assign(static_cast<size_t>(count), -1);
  const TQXDatSTable* source = ASrcRow->GetTable();
  for (int i = 0; i < count; ++i) {
    if (source == this) {
      AColumnMap[static_cast<size_t>(i)] = i;
      continue;
    }
    const TQXDatSColumn* column = FColumns->GetItemsI(i);
    const int s = source->GetColumns()->IndexOfName(column->GetName());
    if (s != -1 && TQXDatSColumnList::IsInvariantType(column->GetDataType()) &&
        source->GetColumns()->GetItemsI(s)->GetDataType() != column->GetDataType())
      continue;
    AColumnMap[static_cast<size_t>(i)] = s;
  }
}

namespace {

bool IsAttached(const TQXDatSRow* ARow) {
  const TQXDatSRowState state = ARow->GetRowState();
  return state != rsInitializing && state != rsDetached &&
         !(state == rsForceWrite && ARow->GetRowPriorState() == rsDetached);
}

}  // namespace

void TQXDatSTable::ImportValues(TQXDatSRow* ASrcRow, TQXDatSRow* ADestRow, const TQXDatSColumnMap& AColumnMap) {
  // Puts a row into a state for the moment and brings the old one back, also on failure.
  class TStateSwap {
   public:
    TStateSwap(TQXDatSRow* ARow, TQXDatSRowState AState) : FRow(ARow), FState(ARow->GetRowState()) {
      ARow->SetStates(AState, ARow->GetRowPriorState());
    }
    ~TStateSwap() { FRow->SetStates(FState, FRow->GetRowPriorState()); }
    TStateSwap(const TStateSwap&) = delete;
    TStateSwap& operator=(const TStateSwap&) = delete;

   private:
    TQXDatSRow* FRow;
    TQXDatSRowState FState;
  };
  struct TVersion {
    TQXDatSRowState State;
    uint32_t TQXDatSRow::*Buffer;
  };
  static constexpr TVersion CVersions[] = {{rsImportingCurent, &TQXDatSRow::FCurrent},
                                           {rsImportingOriginal, &TQXDatSRow::FOriginal},
                                           {rsImportingProposed, &TQXDatSRow::FProposed}};
  const TQXDatSColumnList* srcColumns = ASrcRow->GetTable()->GetColumns();
  for (const TVersion& version : CVersions) {
    if (ASrcRow->*version.Buffer == 0) continue;
    if (ADestRow->*version.Buffer == 0) {
      ADestRow->*version.Buffer = ADestRow->AllocBuffer();
      // A column the source lacks keeps the default value a new row holds in its proposed buffer.
      if (version.Buffer != &TQXDatSRow::FProposed && ADestRow->FProposed != 0 && !IsAttached(ADestRow))
        ADestRow->CopyBuffer(ADestRow->BufferOf(ADestRow->*version.Buffer), ADestRow->BufferOf(ADestRow->FProposed));
    }
    const TStateSwap srcState(ASrcRow, version.State);
    const TStateSwap destState(ADestRow, version.State);
    for (int i = 0; i < FColumns->GetCount(); ++i) {
      const int s = AColumnMap[static_cast<size_t>(i)];
      const TQXDataType type = FColumns->GetItemsI(i)->GetDataType();
      // Nested rows are imported with the nested tables.
      if (s < 0 || TQXDatSColumnList::IsInvariantType(type)) continue;
      if (srcColumns->GetItemsI(s)->GetDataType() == type) {
        void* value = nullptr;
        uint32_t len = 0;
        if (ASrcRow->GetData(s, rvDefault, value, 0, len, false))
          ADestRow->SetData(i, value, len);
        else
          ADestRow->SetData(i, nullptr, 0);
      } else {
        ADestRow->SetData(i, ASrcRow->GetData(s, rvDefault));
      }
    }
  }
}

TQXDatSRow* TQXDatSTable::Import(TQXDatSRow* ASrcRow, TQXDatSRow* ADestRow, const TQXDatSColumnMap& AColumnMap) {
  QX_ASSERT(ASrcRow != nullptr && ADestRow != ASrcRow);
  QX_ASSERT(ADestRow == nullptr || ADestRow->GetTable() == this);
  std::unique_ptr<TQXDatSRow> created;
  TQXDatSRow* dest = ADestRow;
  if (dest != nullptr) {
    if (ASrcRow->FOriginal == 0) dest->FreeBuffer(dest->FOriginal);
    if (ASrcRow->FCurrent == 0) dest->FreeBuffer(dest->FCurrent);
    if (ASrcRow->FProposed == 0) dest->FreeBuffer(dest->FProposed);
  } else {
    created.reset(NewRow(true));
    dest = created.get();
  }
  // A row made here is destroyed on failure, also once in the rows (its destructor takes it out
  // of the list and the journal).
  ImportValues(ASrcRow, dest, AColumnMap);
  if (IsAttached(ASrcRow) && !IsAttached(dest)) {
    const TQXDatSRowState srcState = ASrcRow->GetRowState();
    dest->SetStates(srcState == rsDeleted || srcState == rsUnchanged ? rsImportingOriginal : rsImportingCurent,
                    dest->GetRowPriorState());
    FRows->Add(dest);
  }
  dest->SetStates(ASrcRow->GetRowState(), ASrcRow->GetRowPriorState());
  dest->SetRowError(ASrcRow->GetRowError());
  if (IsAttached(dest)) {
    const TQXDatSRowState state = dest->GetRowState();
    if (state != rsInserted) dest->NotifyStateChanged();
    if (dest->GetHasErrors()) dest->Notify(snRowErrorStateChanged, srDataChange, QXDatSParam(dest), 0);
    // Entering the rows registered the row whatever its state: only a change stays.
    if (state == rsInserted || state == rsDeleted || state == rsModified)
      dest->RegisterChange();
    else
      dest->UnregisterChange();
    if (state != rsEditing) dest->FreeBuffer(dest->FProposed);
  }
  ImportNestedRows(ASrcRow, dest, AColumnMap);
  created.release();
  return dest;
}

// After the row itself: a nested row enters its table only under a parent that is in its own.
void TQXDatSTable::ImportNestedRows(TQXDatSRow* ASrcRow, TQXDatSRow* ADestRow, const TQXDatSColumnMap& AColumnMap) {
  if (FColumns->GetInvariants() == 0) return;
  for (int i = 0; i < FColumns->GetCount(); ++i) {
    const int s = AColumnMap[static_cast<size_t>(i)];
    const TQXDatSColumn* column = FColumns->GetItemsI(i);
    const TQXDataType type = column->GetDataType();
    if (s < 0 || type == TQXDataType::dtParentRowRef || !TQXDatSColumnList::IsInvariantType(type)) continue;
    TQXDatSRowArray sources;
    if (type == TQXDataType::dtRowSetRef || type == TQXDataType::dtCursorRef) {
      const TQXDatSNestedRowList* list = ASrcRow->GetNestedRows(s);
      for (int k = 0; k < list->GetCount(); ++k) sources.push_back(list->GetItemsI(k));
    } else if (TQXDatSRow* nestedRow = ASrcRow->GetNestedRow(s)) {
      sources.push_back(nestedRow);
    }
    TQXDatSTable* nested = column->GetNestedTable();
    if (sources.empty() || nested == nullptr) continue;
    TQXDatSColumnMap map;
    nested->MakeColumnMap(sources.front(), map);
    for (TQXDatSRow* source : sources) {
      std::unique_ptr<TQXDatSRow> row(nested->NewRow(true));
      row->SetParentRow(ADestRow);
      nested->Import(source, row.get(), map);
      row.release();
    }
  }
}

TQXDatSRow* TQXDatSTable::Import(TQXDatSRow* ASrcRow, TQXDatSRow* ADestRow) {
  TQXDatSColumnMap map;
  MakeColumnMap(ASrcRow, map);
  return Import(ASrcRow, ADestRow, map);
}

TQXDatSRow* TQXDatSTable::ImportRow(TQXDatSRow* ASrcRow) { return Import(ASrcRow, nullptr); }

void TQXDatSTable::Import(TQXDatSRowListBase* ARowList) {
  if (ARowList->GetCount() == 0) return;
  TQXDatSColumnMap map;
  MakeColumnMap(ARowList->GetItemsI(0), map);
  InLoadMode(lmHavyMove, [&] {
    for (int i = 0; i < ARowList->GetCount(); ++i) Import(ARowList->GetItemsI(i), nullptr, map);
  });
}

void TQXDatSTable::Import(TQXDatSView* AView) {
  QX_ASSERT(AView != nullptr);
  Import(AView->GetRows());
}

void TQXDatSTable::Import(TQXDatSTable* ATable) {
  QX_ASSERT(ATable != nullptr);
  Import(ATable->GetRows());
}

template <class F>
void TQXDatSTable::ForEachRow(F AStep) {
  int i = 0;
  while (i < FRows->GetCount()) {
    TQXDatSRow* row = FRows->GetItemsI(i);
    AStep(row);
    if (i < FRows->GetCount() && FRows->GetItemsI(i) == row) ++i;
  }
}

void TQXDatSTable::AcceptChanges() {
  if (FUpdatesRegistry)
    FUpdates->AcceptChanges(this);
  else
    ForEachRow([](TQXDatSRow* ARow) { ARow->AcceptChanges(); });
}

void TQXDatSTable::RejectChanges() {
  if (FUpdatesRegistry)
    FUpdates->RejectChanges(this);
  else
    ForEachRow([](TQXDatSRow* ARow) { ARow->RejectChanges(); });
}

bool TQXDatSTable::HasChanges(TQXDatSRowStates ARowStates) const {
  if (FUpdatesRegistry) return FUpdates->HasChanges(const_cast<TQXDatSTable*>(this));
  for (int i = 0; i < FRows->GetCount(); ++i)
    if (ARowStates.Contains(FRows->GetItemsI(i)->GetRowState())) return true;
  return false;
}

bool TQXDatSTable::GetHasErrors() const {
  for (int i = 0; i < FRows->GetCount(); ++i)
    if (FRows->GetItemsI(i)->GetHasErrors()) return true;
  return false;
}

// ---------------------------------------------------------------------------------------------
// Views

template <class F>
TQXDatSView* TQXDatSTable::MakeOwnView(const String& ABaseName, TQXDatSViewCreator ACreator, F AddMechanisms) {
  auto* view = new TQXDatSView(this, ABaseName, ACreator);
  try {
    AddMechanisms(view);
    view->SetActive(true);
  } catch (...) {
    delete view;
    throw;
  }
  return view;
}

TQXDatSView* TQXDatSTable::GetDefaultView() {
  if (FDefaultView == nullptr)
    FDefaultView = MakeOwnView(u"_QX_QXF", TQXDatSViewCreator::vcDefaultView,
                               [](TQXDatSView* AView) { AView->AddStandardMechanisms(String(), String(), {}); });
  return FDefaultView;
}

TQXDatSView* TQXDatSTable::GetErrors() {
  if (FErrors == nullptr)
    FErrors = MakeOwnView(u"_QX_ERR", TQXDatSViewCreator::vcErrorView,
                          [](TQXDatSView* AView) { AView->GetMechanisms()->AddError(); });
  return FErrors;
}

// One view per state set: a view made for other states would answer rows the caller did not
// ask for (deleted rows for the inserted ones).
TQXDatSView* TQXDatSTable::GetChangesView(TQXDatSRowStates ARowStates) {
  if (FChanges != nullptr && FChanges->GetRowStateFilter() == ARowStates) return FChanges;
  for (int i = 0; i < FViews->GetCount(); ++i) {
    TQXDatSView* view = FViews->GetItemsI(i);
    if (view->GetCreator() == TQXDatSViewCreator::vcChangesView && view->GetRowStateFilter() == ARowStates)
      return view;
  }
  TQXDatSView* view = MakeOwnView(u"_QX_CHV", TQXDatSViewCreator::vcChangesView,
                                  [&](TQXDatSView* AView) { AView->GetMechanisms()->AddStates(ARowStates); });
  if (FChanges == nullptr) FChanges = view;
  return view;
}

TQXDatSView* TQXDatSTable::GetChanges2() {
  return GetChangesView(TQXDatSRowStates{rsInserted, rsDeleted, rsModified});
}

std::unique_ptr<TQXDatSTable> TQXDatSTable::GetChanges(TQXDatSRowStates ARowStates) {
  auto table = std::make_unique<TQXDatSTable>();
  table->Assign(this);
  table->Import(GetChangesView(ARowStates));
  return table;
}

TQXDatSView* TQXDatSTable::Select(const String& AFilter, const String& ASort, TQXDatSRowStates AStates) {
  return MakeOwnView(u"_QX_SEL", TQXDatSViewCreator::vcSelectView,
                     [&](TQXDatSView* AView) { AView->AddStandardMechanisms(AFilter, ASort, AStates); });
}

// The selecting view goes in every case, with the aggregate it carries.
Variant TQXDatSTable::Compute(const String& AExpression, const String& AFilter) {
  std::unique_ptr<TQXDatSView> view(Select(AFilter, String(), TQXDatSRowStates()));
  if (view->GetRows()->GetCount() == 0) return Variant::Null();
  return view->GetAggregates()->Add(String(), AExpression, 0)->GetValue(0);
}

// ---------------------------------------------------------------------------------------------
// Callbacks and notices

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
  // Every edit reports here, mostly to a table nobody watches.
  if (FDataCallbacks.empty()) return;
  if (FDataHandleMode != lmStandard && FDataHandleMode != lmMove && FDataHandleMode != lmDestroying) return;
  // By position: a callback may remove itself.
  for (size_t i = 0; i < FDataCallbacks.size(); ++i) {
    const IPtr<IQXDatSTableDataCallback> callback = FDataCallbacks[i];
    callback->DataChanged(ARow, ARowState);
  }
}

namespace {

// The handlers a notice reaches from the root down: a table's columns and row lists ignore the
// notices of rows; its constraints and views, a manager's relations, and any class derived from
// a table or a manager (it may handle notices of its own) may act on them. A table being
// destroyed lets the notices take their usual way.
[[gnu::always_inline]] inline bool HeardIn(const TQXDatSTable* ATable) {
  return ATable->GetDataHandleMode() == lmDestroying || typeid(*ATable) != typeid(TQXDatSTable) ||
         ATable->GetConstraints()->GetCount() > 0 || ATable->GetViews()->GetCount() > 0;
}

// The tree around ATable, which AOwner owns: out of line, as it is read again only after a change.
[[gnu::noinline]] bool HeardAround(const TQXDatSTable* ATable, const TQXDatSObject* AOwner) {
  const TQXDatSManager* manager = ATable->GetManager();
  if (manager == nullptr || AOwner != manager->GetTables() || manager->GetOwner() != nullptr ||
      typeid(*manager) != typeid(TQXDatSManager) || manager->GetRelations()->GetCount() > 0)
    return true;
  // The table is in the manager's list: alone there, it was asked first.
  const TQXDatSTableList* tables = manager->GetTables();
  if (tables->GetCount() == 1) return false;
  for (int i = 0; i < tables->GetCount(); ++i) {
    const TQXDatSTable* table = tables->GetItemsI(i);
    if (table != ATable && HeardIn(table)) return true;  // this one was asked first
  }
  return false;
}

}  // namespace

bool TQXDatSTable::RowNoticesHeardNow() const {
  // Whatever the answer reads moves the epoch when it changes (the members of the table's and its
  // manager's lists, a table entering or leaving destruction), is the owner, or never changes (the
  // table's class). The epoch is read first: a change meanwhile makes the next ask read again.
  const uint64_t epoch = QXDatSRowHearersEpoch();
  const TQXDatSObject* owner = GetOwner();
  FHearersHeard = HeardIn(this) || (owner != nullptr && HeardAround(this, owner));
  FHearersEpoch = epoch;
  FHearersOwner = owner;
  return FHearersHeard;
}

void TQXDatSTable::HandleNotification(const TQXDatSNotifyParam& AParam) {
  if (AParam.FReason == srDataChange &&
      (FDataHandleMode == lmHavyMove || FDataHandleMode == lmHavyFetching || FDataHandleMode == lmHavyLoading))
    return;
  FColumns->HandleNotification(AParam);
  FConstraints->HandleNotification(AParam);
  FRows->HandleNotification(AParam);
  FViews->HandleNotification(AParam);
  if (AParam.FKind == snObjectRemoved && QXDatSParamObj<TQXDatSObject>(AParam.FParam1) == FViews.get()) {
    const auto* view = QXDatSParamObj<TQXDatSView>(AParam.FParam2);
    if (view == FDefaultView) FDefaultView = nullptr;
    if (view == FErrors) FErrors = nullptr;
    if (view == FChanges) FChanges = nullptr;
  }
}

// A table that joins a manager whose shared journal is in force hands its pending changes over
// to that journal, oldest first: a row must never sit in a journal that is not in force.
void TQXDatSTable::DoListInserted() {
  TQXDatSObject* owner = GetOwner();
  FManager = owner != nullptr ? owner->GetManager() : nullptr;
  QXDatSRowHearersChanged();
  if (FManager == nullptr) return;
  // The manager's switch now counts too.
  FConstraints->EnforceUpdated();
  FUpdatesRegistry = !FManager->GetUpdatesRegistry();
  if (FUpdatesRegistry || !FUpdates->HasChanges(nullptr)) return;
  std::vector<TQXDatSRow*> pending;
  for (TQXDatSRow* row = FUpdates->FirstChange(nullptr); row != nullptr; row = FUpdates->NextChange(row, nullptr))
    pending.push_back(row);
  FUpdates->Clear();
  for (TQXDatSRow* row : pending) FManager->GetUpdates()->RegisterRow(row);
}

void TQXDatSTable::DoListRemoving() {
  if (FDataHandleMode == lmDestroying) return;
  if (FExtracting) return LeaveManagerKeepingData();
  FViews->SetActive(false);
  Reset();
}

void TQXDatSTable::LeaveManagerKeepingData() {
  if (FManager != nullptr && !FUpdatesRegistry) {
    TQXDatSUpdatesJournal* shared = FManager->GetUpdates();
    std::vector<TQXDatSRow*> pending;
    for (TQXDatSRow* row = shared->FirstChange(this); row != nullptr; row = shared->NextChange(row, this))
      pending.push_back(row);
    // Oldest first, as they were made.
    for (TQXDatSRow* row : pending) {
      shared->UnregisterRow(row);
      FUpdates->RegisterRow(row);
    }
  }
  FUpdatesRegistry = true;
  // Relations stay with the manager, and with them the rows of the other tables they lead to:
  // the views over them let both go (they would read them once the manager is freed).
  for (int i = 0; i < FViews->GetCount(); ++i) {
    TQXDatSViewMechList* mechanisms = FViews->GetItemsI(i)->GetMechanisms();
    for (int k = 0; k < mechanisms->GetCount(); ++k) {
      TQXDatSMechBase* mechanism = mechanisms->GetItemsI(k);
      if (auto* details = dynamic_cast<TQXDatSMechDetails*>(mechanism)) {
        details->SetParentRelation(nullptr);
        details->SetParentRow(nullptr);
      } else if (auto* master = dynamic_cast<TQXDatSMechMaster*>(mechanism)) {
        master->SetChildRelation(nullptr);
      }
    }
  }
  for (int i = 0; i < FConstraints->GetCount(); ++i) {
    TQXDatSConstraintBase* constraint = FConstraints->GetItemsI(i);
    if (!constraint->InheritsFrom(TQXDatSForeignKeyConstraint::StaticClass())) continue;
    auto* key = static_cast<TQXDatSForeignKeyConstraint*>(constraint);
    if (key->GetRelatedTable() != nullptr && key->GetRelatedTable() != this) key->SetEnforce(false);
  }
}

void TQXDatSTable::DoListRemoved(TQXDatSObject*) {
  FManager = nullptr;
  QXDatSRowHearersChanged();
}

// ---------------------------------------------------------------------------------------------
// Persistence

void TQXDatSTable::InternalSaveToStorage(TQXStorage* AStorage) {
  TQXDatSBindedObject::InternalSaveToStorage(AStorage);
  const int version = AStorage->GetStreamVersion();
  if (AStorage->IsStored(TQXStoreItem::siMeta)) {
    AStorage->WriteInteger(u"TabID", GetOwner() != nullptr ? GetIndex() : 0, -1);
    AStorage->WriteBoolean(u"CaseSensitive", FCaseSensitive, true);
    AStorage->WriteBoolean(u"EnforceConstraints", GetEnforceConstraints(), true);
    AStorage->WriteLongWord(u"Locale", FLocale, LOCALE_USER_DEFAULT);
    AStorage->WriteInteger(u"MinimumCapacity", GetMinimumCapacity(), 0);
    AStorage->WriteBoolean(u"Nested", FNested, false);
    AStorage->WriteBoolean(u"Round2Scale", FRound2Scale, false);
    if (version >= 7) AStorage->WriteBoolean(u"StrsTrim2Len", FStrsTrim2Len, false);
    AStorage->WriteBoolean(u"CheckNotNull", FCheckNotNull, true);
    if (version >= 6) AStorage->WriteBoolean(u"CheckReadOnly", FCheckReadOnly, true);
    FColumns->SaveToStorage(AStorage);
    FConstraints->SaveToStorage(AStorage);
    FViews->SaveToStorage(AStorage);
  }
  if (AStorage->IsStored(TQXStoreItem::siData)) FRows->SaveToStorage(AStorage);
  if (FUpdatesRegistry && AStorage->IsStored(TQXStoreItem::siDelta)) FUpdates->SaveToStorage(AStorage);
}

// Settings an older stream does not carry are left as they are.
void TQXDatSTable::InternalLoadFromStorage(TQXStorage* AStorage) {
  FParentLinks.clear();
  TQXDatSBindedObject::InternalLoadFromStorage(AStorage);
  const int version = AStorage->GetStreamVersion();
  if (AStorage->IsStored(TQXStoreItem::siMeta)) {
    // A table list merged by name may hold the tables in another order than the stored one.
    FStoredID = AStorage->ReadInteger(u"TabID", -1);
    SetCaseSensitive(AStorage->ReadBoolean(u"CaseSensitive", true));
    SetEnforceConstraints(AStorage->ReadBoolean(u"EnforceConstraints", true));
    SetLocale(AStorage->ReadLongWord(u"Locale", LOCALE_USER_DEFAULT));
    SetMinimumCapacity(AStorage->ReadInteger(u"MinimumCapacity", 0));
    FNested = AStorage->ReadBoolean(u"Nested", false);
    FRound2Scale = AStorage->ReadBoolean(u"Round2Scale", false);
    if (version >= 7) FStrsTrim2Len = AStorage->ReadBoolean(u"StrsTrim2Len", false);
    FCheckNotNull = AStorage->ReadBoolean(u"CheckNotNull", true);
    if (version >= 6) FCheckReadOnly = AStorage->ReadBoolean(u"CheckReadOnly", true);
    FColumns->LoadFromStorage(AStorage);
    FConstraints->LoadFromStorage(AStorage);
    FViews->LoadFromStorage(AStorage);
  }
  // Loaded rows keep their stored states and register nothing: the journal is loaded next.
  if (AStorage->IsStored(TQXStoreItem::siData)) InLoadMode(lmHavyLoading, [&] { FRows->LoadFromStorage(AStorage); });
  if (FUpdatesRegistry && AStorage->IsStored(TQXStoreItem::siDelta) &&
      AStorage->TestObject(FUpdates->StreamingName(AStorage)))
    FUpdates->LoadFromStorage(AStorage);
}

// ---------------------------------------------------------------------------------------------
// TQXDatSTableList

TQXDatSTableList::TQXDatSTableList() : TQXDatSTableList(nullptr) {}

TQXDatSTableList::TQXDatSTableList(TQXDatSManager* AManager)
    : TQXDatSBindedList(AManager, true, TQXDatSNotificationReason::srMetaChange) {}

TClass TQXDatSTableList::GetMemberClass() const { return TQXDatSTable::StaticClass(); }

TQXDatSTable* TQXDatSTableList::Add(const String& AName) {
  auto* table = new TQXDatSTable(AName);
  AddEx(table);
  return table;
}

void TQXDatSTableList::Extract(TQXDatSTable* ATable) {
  if (IndexOf(ATable) < 0) return;
  ATable->FExtracting = true;
  try {
    Remove(ATable, true);
  } catch (...) {
    ATable->FExtracting = false;
    throw;
  }
  ATable->FExtracting = false;
}

TQXDatSTable* TQXDatSTableList::TableByName(const String& AName) const {
  return static_cast<TQXDatSTable*>(ItemByName(AName));
}

}  // namespace Quonix
