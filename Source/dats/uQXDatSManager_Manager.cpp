// The data-store manager: its tables, relations, shared journal, settings and persistence.
#include <algorithm>

#include "uQXDatSManager.h"
#include "uQXDatSManager_Internal.h"
#include "uQXStanOption.h"

namespace Quonix {

using enum TQXDatSRowState;
using enum TQXDatSHandleMode;

// Each part gets the manager as its owner while the manager is still under construction. The
// journal's constructor, for one, only checks that pointer for null and keeps it.
TQXDatSManager::TQXDatSManager()
    : FRelations(std::make_unique<TQXDatSRelationList>(this)),
      FTables(std::make_unique<TQXDatSTableList>(this)),
      FUpdates(std::make_unique<TQXDatSUpdatesJournal>(this)),
      FRefs(std::make_unique<TQXRefCounter>(this)) {}

// The shared journal lets its rows go before the tables destroy them: no row then finds a
// journal to leave, and none is left pointing into a freed one.
TQXDatSManager::~TQXDatSManager() {
  DetachFromList();
  // Clear walks the rows through their own links, so it has to run while the tables still hold
  // them.
  FUpdates->Clear();
  FTables.reset();
  FRelations.reset();
  // The journal's destructor clears once more. By then it has no first change, so the walk ends at
  // once and touches none of the destroyed rows.
  FUpdates.reset();
  FRefs.reset();
}

// The manager is its own manager, which lets code holding any data-store object ask for one
// uniformly. The cast drops const because the accessor is const but hands out a changeable object.
TQXDatSManager* TQXDatSManager::GetManager() const { return const_cast<TQXDatSManager*>(this); }

// Calls AStep for the tables in list order. An exception from AStep ends the walk, so the tables
// after the failing one are not visited.
template <class F>
void TQXDatSManager::ForEachTable(F AStep) const {
  for (int i = 0; i < FTables->GetCount(); ++i) AStep(FTables->GetItemsI(i));
}

// ---------------------------------------------------------------------------------------------
// Reference counting

void TQXDatSManager::CountRef(int AInit) { FRefs->CountRef(AInit); }
void TQXDatSManager::AddRef() { FRefs->AddRef(); }
void TQXDatSManager::RemRef() { FRefs->RemRef(); }
// A count of -1 marks a manager that is not reference counted; zero still counts as counted.
bool TQXDatSManager::GetIsRefCounted() const { return FRefs->GetRefs() != -1; }
int TQXDatSManager::GetRefs() const { return FRefs->GetRefs(); }

// ---------------------------------------------------------------------------------------------
// Structure

TQXDatSTableList* TQXDatSManager::GetTables() const { return FTables.get(); }
TQXDatSRelationList* TQXDatSManager::GetRelations() const { return FRelations.get(); }

// Empties the lists of tables and relations themselves, while Clear keeps both lists and has each
// table clear itself. The settings stay as they are in both cases.
void TQXDatSManager::Reset() {
  FTables->Clear();
  FRelations->Clear();
}

void TQXDatSManager::Clear() {
  ForEachTable([](TQXDatSTable* ATable) { ATable->Clear(); });
}

bool TQXDatSManager::GetHasErrors() const {
  for (int i = 0; i < FTables->GetCount(); ++i)
    if (FTables->GetItemsI(i)->GetHasErrors()) return true;
  return false;
}

// Tables without a source identifier follow those with one, in list order.
TQXDatSTableArray TQXDatSManager::GetRootTables() const {
  // A root is a table that is the child side of no relation. Parents do not matter here: a table
  // that is the parent in one relation and the child in another is no root.
  TQXDatSTableArray roots;
  // A lone table is returned without looking at the relations, so it counts as a root even if a
  // relation names it as its own child.
  if (FTables->GetCount() == 1) {
    roots.push_back(FTables->GetItemsI(0));
    return roots;
  }
  std::vector<std::pair<int64_t, TQXDatSTable*>> keyed;
  for (int i = 0; i < FTables->GetCount(); ++i) {
    TQXDatSTable* table = FTables->GetItemsI(i);
    bool child = false;
    for (int r = 0; r < FRelations->GetCount() && !child; ++r)
      child = FRelations->GetItemsI(r)->GetChildTable() == table;
    if (child) continue;
    const int sourceID = table->GetSourceID();
    // The key is the source identifier where it is positive, otherwise 1000 plus the list
    // position. Root tables at positions 0, 1 and 2 with identifiers 0, 2 and 1 get the keys 1000,
    // 2 and 1, and so come back in the order 2, 1, 0.
    keyed.emplace_back(sourceID > 0 ? int64_t{sourceID} : int64_t{1000} + i, table);
  }
  // Stability matters for tables sharing a source identifier: they keep their list order.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& A, const auto& B) { return A.first < B.first; });
  for (const auto& entry : keyed) roots.push_back(entry.second);
  return roots;
}

void TQXDatSManager::HandleNotification(const TQXDatSNotifyParam& AParam) {
  FRelations->HandleNotification(AParam);
  FTables->HandleNotification(AParam);
}

// ---------------------------------------------------------------------------------------------
// Copies

void TQXDatSManager::Assign(const TQXDatSObject* AObj) {
  Reset();
  TQXDatSNamedObject::Assign(AObj);
  // For null or an object of another class the work ends here, with the lists already reset and
  // the settings untouched by this method.
  if (AObj == nullptr || !AObj->InheritsFrom(TQXDatSManager::StaticClass())) return;
  const auto* source = static_cast<const TQXDatSManager*>(AObj);
  // The settings are taken over while the table list is still empty from the reset, so the setters
  // have no tables to pass them to and the switch of journals meets no pending changes.
  SetCaseSensitive(source->FCaseSensitive);
  SetLocale(source->FLocale);
  SetRound2Scale(source->FRound2Scale);
  SetStrsTrim2Len(source->FStrsTrim2Len);
  SetCheckNotNull(source->FCheckNotNull);
  SetCheckReadOnly(source->FCheckReadOnly);
  SetEnforceConstraints(source->FEnforceConstraints);
  SetUpdatesRegistry(source->FUpdatesRegistry);
  // Tables come before relations, because a relation refers to tables.
  FTables->Assign(source->FTables.get());
  FRelations->Assign(source->FRelations.get());
}

bool TQXDatSManager::IsEqualTo(const TQXDatSObject* AObj) const {
  if (!TQXDatSNamedObject::IsEqualTo(AObj)) return false;
  const auto* other = static_cast<const TQXDatSManager*>(AObj);
  return FCaseSensitive == other->FCaseSensitive && FLocale == other->FLocale &&
         FRound2Scale == other->FRound2Scale && FStrsTrim2Len == other->FStrsTrim2Len &&
         FCheckNotNull == other->FCheckNotNull && FCheckReadOnly == other->FCheckReadOnly &&
         FEnforceConstraints == other->FEnforceConstraints && FUpdatesRegistry == other->FUpdatesRegistry &&
         FTables->IsEqualTo(other->FTables.get()) && FRelations->IsEqualTo(other->FRelations.get());
}

// Assign brings the settings, tables and relations; the rows are then imported table by table.
// Tables of the copy are matched to the source by list position, so this relies on Assign keeping
// the order.
std::unique_ptr<TQXDatSManager> TQXDatSManager::Copy() const {
  auto manager = std::make_unique<TQXDatSManager>();
  manager->Assign(this);
  for (int i = 0; i < FTables->GetCount(); ++i) {
    // Nested rows come with their parent rows.
    if (FRelations->FindRelation(FTables->GetItemsI(i)) != nullptr) continue;
    TQXDatSTable* into = manager->FTables->GetItemsI(i);
    const TQXDatSTableRowList* rows = FTables->GetItemsI(i)->GetRows();
    TQXDatSLoadState state;
    into->BeginLoadData(state, lmHavyMove);
    try {
      for (int r = 0; r < rows->GetCount(); ++r) into->Import(rows->GetItemsI(r), nullptr);
    } catch (...) {
      // The load state is closed on failure too, before the exception goes on and the half-filled
      // copy is destroyed with its owner pointer.
      into->EndLoadData(state);
      throw;
    }
    into->EndLoadData(state);
  }
  return manager;
}

// ---------------------------------------------------------------------------------------------
// Rows of all tables

void TQXDatSManager::BeginLoadData(TQXDatSLoadStates& AStates, TQXDatSHandleMode ADataHandleMode) {
  // One state per table, matched by list position. The list must therefore stay the same, in count
  // and order, until EndLoadData gets the same states back.
  AStates.assign(static_cast<size_t>(FTables->GetCount()), TQXDatSLoadState());
  for (int i = 0; i < FTables->GetCount(); ++i)
    FTables->GetItemsI(i)->BeginLoadData(AStates[static_cast<size_t>(i)], ADataHandleMode);
}

void TQXDatSManager::EndLoadData(TQXDatSLoadStates& AStates) {
  // This checks the count only; a reordered list of the same length would pass and hand tables
  // each other's states.
  QX_ASSERT(AStates.size() == static_cast<size_t>(FTables->GetCount()));
  for (int i = 0; i < FTables->GetCount(); ++i)
    FTables->GetItemsI(i)->EndLoadData(AStates[static_cast<size_t>(i)]);
}

// With the shared journal, rows are accepted in the order of their changes across all tables.
// Without it, each table accepts its own, one table after the other.
void TQXDatSManager::AcceptChanges() {
  if (FUpdatesRegistry)
    FUpdates->AcceptChanges(this);
  else
    ForEachTable([](TQXDatSTable* ATable) { ATable->AcceptChanges(); });
}

// The shared journal rolls back to save point 0, latest change first, so changes are undone across
// tables in the reverse of the order they were made in.
void TQXDatSManager::RejectChanges() {
  if (FUpdatesRegistry)
    FUpdates->RejectChanges(this);
  else
    ForEachTable([](TQXDatSTable* ATable) { ATable->RejectChanges(); });
}

bool TQXDatSManager::HasChanges(TQXDatSRowStates ARowStates) const {
  // The journal answers from the rows registered in it, so ARowStates narrows only the walk over
  // the tables below. The cast is needed because the journal takes a non-const owner, which it
  // merely compares.
  if (FUpdatesRegistry) return FUpdates->HasChanges(const_cast<TQXDatSManager*>(this));
  for (int i = 0; i < FTables->GetCount(); ++i)
    if (FTables->GetItemsI(i)->HasChanges(ARowStates)) return true;
  return false;
}

// ---------------------------------------------------------------------------------------------
// Settings: each reaches the tables only when it changes.

bool TQXDatSManager::GetCaseSensitive() const { return FCaseSensitive; }
uint32_t TQXDatSManager::GetLocale() const { return FLocale; }
bool TQXDatSManager::GetRound2Scale() const { return FRound2Scale; }
bool TQXDatSManager::GetStrsTrim2Len() const { return FStrsTrim2Len; }
bool TQXDatSManager::GetCheckNotNull() const { return FCheckNotNull; }
bool TQXDatSManager::GetCheckReadOnly() const { return FCheckReadOnly; }

// EnforceUpdated carries no value, so the field has to hold the new one before the tables are
// told.
void TQXDatSManager::SetEnforceConstraints(bool AValue) {
  if (AValue == FEnforceConstraints) return;
  FEnforceConstraints = AValue;
  ForEachTable([](TQXDatSTable* ATable) { ATable->GetConstraints()->EnforceUpdated(); });
}

// Rows registered in one journal cannot move to the other: switching waits until no table has
// pending changes.
void TQXDatSManager::SetUpdatesRegistry(bool AValue) {
  // Setting the present value again succeeds even while changes are pending.
  if (AValue == FUpdatesRegistry) return;
  const TQXDatSRowStates pending{rsInserted, rsDeleted, rsModified};
  // All tables are checked before the first is switched, so error 29 leaves every table and the
  // field as they were.
  for (int i = 0; i < FTables->GetCount(); ++i)
    if (FTables->GetItemsI(i)->HasChanges(pending)) QXDatSError(this, 29, {GetName()});
  // The value is negated because exactly one side keeps the journal: when the manager turns its
  // shared one on, the tables turn theirs off, and the other way round.
  ForEachTable([AValue](TQXDatSTable* ATable) { ATable->SetUpdatesRegistry(!AValue); });
  FUpdatesRegistry = AValue;
}

// A real change overwrites whatever each table had. Setting the present value does not: if the
// manager holds true and one table was set to false on its own, passing true here returns early
// and that table stays at false.
void TQXDatSManager::SetCaseSensitive(bool AValue) {
  if (AValue == FCaseSensitive) return;
  FCaseSensitive = AValue;
  ForEachTable([AValue](TQXDatSTable* ATable) { ATable->SetCaseSensitive(AValue); });
}

void TQXDatSManager::SetLocale(uint32_t AValue) {
  if (AValue == FLocale) return;
  FLocale = AValue;
  ForEachTable([AValue](TQXDatSTable* ATable) { ATable->SetLocale(AValue); });
}

void TQXDatSManager::SetRound2Scale(bool AValue) {
  if (AValue == FRound2Scale) return;
  FRound2Scale = AValue;
  ForEachTable([AValue](TQXDatSTable* ATable) { ATable->SetRound2Scale(AValue); });
}

void TQXDatSManager::SetStrsTrim2Len(bool AValue) {
  if (AValue == FStrsTrim2Len) return;
  FStrsTrim2Len = AValue;
  ForEachTable([AValue](TQXDatSTable* ATable) { ATable->SetStrsTrim2Len(AValue); });
}

void TQXDatSManager::SetCheckNotNull(bool AValue) {
  if (AValue == FCheckNotNull) return;
  FCheckNotNull = AValue;
  ForEachTable([AValue](TQXDatSTable* ATable) { ATable->SetCheckNotNull(AValue); });
}

void TQXDatSManager::SetCheckReadOnly(bool AValue) {
  if (AValue == FCheckReadOnly) return;
  FCheckReadOnly = AValue;
  ForEachTable([AValue](TQXDatSTable* ATable) { ATable->SetCheckReadOnly(AValue); });
}

// A new inline data size drops a table's row layout: every table is checked before any is
// changed, so a table holding rows refuses the whole setup (38) with nothing set.
void TQXDatSManager::Setup(IQXStanOptions* AOptions) {
  QX_ASSERT(AOptions != nullptr);
  TQXFormatOptions* format = AOptions->GetFormatOptions();
  TQXUpdateOptions* update = AOptions->GetUpdateOptions();
  const int inlineSize = format->GetInlineDataSize();
  // Only tables whose inline size would really change are checked, so a table already at the new
  // size may hold rows.
  ForEachTable([&](TQXDatSTable* ATable) {
    if (inlineSize != ATable->GetColumns()->GetInlineDataSize()) ATable->CheckLayoutChanging();
  });
  const int capacity = AOptions->GetFetchOptions()->GetActualRowsetSize();
  ForEachTable([&](TQXDatSTable* ATable) {
    ATable->GetColumns()->SetInlineDataSize(static_cast<uint16_t>(inlineSize));
    ATable->SetMinimumCapacity(capacity);
  });
  // These go through the setters, so a value the manager already holds is not pushed to the tables
  // again. Case sensitivity, constraint enforcement and the choice of journal are not part of the
  // options read here.
  SetRound2Scale(format->GetRound2Scale());
  SetStrsTrim2Len(format->GetStrsTrim2Len());
  SetLocale(format->GetSortLocale());
  SetCheckNotNull(update->GetCheckRequired());
  SetCheckReadOnly(update->GetCheckReadOnly());
}

// ---------------------------------------------------------------------------------------------
// Persistence

void TQXDatSManager::InternalSaveToStorage(TQXStorage* AStorage) {
  TQXDatSNamedObject::InternalSaveToStorage(AStorage);
  const int version = AStorage->GetStreamVersion();
  const bool meta = AStorage->IsStored(TQXStoreItem::siMeta);
  if (meta) {
    // The last argument of each write is the default that InternalLoadFromStorage passes for the
    // same name. Change the two together, or a value absent from the stream would be read back as
    // something else.
    AStorage->WriteBoolean(u"CaseSensitive", FCaseSensitive, true);
    AStorage->WriteBoolean(u"EnforceConstraints", FEnforceConstraints, true);
    AStorage->WriteLongWord(u"Locale", FLocale, LOCALE_USER_DEFAULT);
    AStorage->WriteBoolean(u"UpdatesRegistry", FUpdatesRegistry, false);
    AStorage->WriteBoolean(u"Round2Scale", FRound2Scale, false);
    // The version tests must match those of the load, so that neither side expects a setting the
    // other leaves out.
    if (version >= 7) AStorage->WriteBoolean(u"StrsTrim2Len", FStrsTrim2Len, false);
    AStorage->WriteBoolean(u"CheckNotNull", FCheckNotNull, true);
    if (version >= 6) AStorage->WriteBoolean(u"CheckReadOnly", FCheckReadOnly, true);
  }
  // The load reads in this same order: tables, then the relations between them, then the journal,
  // whose entries name tables and rows.
  FTables->SaveToStorage(AStorage);
  if (meta) FRelations->SaveToStorage(AStorage);
  if (FUpdatesRegistry && AStorage->IsStored(TQXStoreItem::siDelta)) FUpdates->SaveToStorage(AStorage);
}

// Settings an older stream does not carry are left as they are. The tables note the positions
// they were stored at while they load; the shared journal finds its rows' tables by them.
void TQXDatSManager::InternalLoadFromStorage(TQXStorage* AStorage) {
  TQXDatSNamedObject::InternalLoadFromStorage(AStorage);
  const int version = AStorage->GetStreamVersion();
  const bool meta = AStorage->IsStored(TQXStoreItem::siMeta);
  if (meta) {
    SetCaseSensitive(AStorage->ReadBoolean(u"CaseSensitive", true));
    SetEnforceConstraints(AStorage->ReadBoolean(u"EnforceConstraints", true));
    SetLocale(AStorage->ReadLongWord(u"Locale", LOCALE_USER_DEFAULT));
    // This can fail with error 29 when tables already present have pending changes and the stream
    // holds the other value. Without metadata in the stream, the manager's present setting decides
    // below whether a shared delta is read.
    SetUpdatesRegistry(AStorage->ReadBoolean(u"UpdatesRegistry", false));
    SetRound2Scale(AStorage->ReadBoolean(u"Round2Scale", false));
    if (version >= 7) SetStrsTrim2Len(AStorage->ReadBoolean(u"StrsTrim2Len", false));
    SetCheckNotNull(AStorage->ReadBoolean(u"CheckNotNull", true));
    if (version >= 6) SetCheckReadOnly(AStorage->ReadBoolean(u"CheckReadOnly", true));
  }
  // Positions left from an earlier load would mislead the journal. A table now at position 0 that
  // still noted 2 would be taken for the stored table 2; with -1 it stands at 0 unless this load
  // notes another position for it.
  ForEachTable([](TQXDatSTable* ATable) { ATable->SetStoredID(-1); });
  FTables->LoadFromStorage(AStorage);
  if (meta) FRelations->LoadFromStorage(AStorage);
  // Queued after everything the tables and relations queued: nested rows find their parents
  // through resolved relations.
  AStorage->DeferAction(u"NestedRows", u"True", [this](const String&, const String&) {
    // The action holds a plain pointer to this manager, which therefore has to live until the
    // storage has run its deferred actions.
    ForEachTable([](TQXDatSTable* ATable) { ATable->LinkNestedRows(); });
  });
  // A stream without the journal's object is accepted and leaves the journal as it is. The journal
  // comes after the tables because it looks its rows up by row id among those already loaded and
  // drops changes whose row is not there.
  if (FUpdatesRegistry && AStorage->IsStored(TQXStoreItem::siDelta) &&
      AStorage->TestObject(FUpdates->StreamingName(AStorage)))
    FUpdates->LoadFromStorage(AStorage);
}

}  // namespace Quonix
