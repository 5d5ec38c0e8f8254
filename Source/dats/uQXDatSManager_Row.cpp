// Rows: the object and its tail, versions, states and the edit cycle, checks, the row error and
// lock identifier, list membership and persistence. The values in the buffers are in
// uQXDatSManager_RowValues.cpp.
#include "uQXDatSManager.h"

#include <cstring>

#include "RtlDateTime.h"
#include "RtlExcept.h"
#include "uQXDatSManager_Internal.h"

namespace Quonix {

using enum TQXDataType;
using enum TQXDataAttribute;
using enum TQXDatSColumnThing;
using enum TQXDatSHandleMode;
using enum TQXDatSNotificationKind;
using enum TQXDatSNotificationReason;
using enum TQXDatSRowState;
using enum TQXDatSRowVersion;

namespace {

bool IsImporting(TQXDatSRowState AState) {
  return AState == rsImportingCurent || AState == rsImportingOriginal || AState == rsImportingProposed;
}

bool IsPersistent(TQXDatSRowState AState) {
  return AState == rsInserted || AState == rsDeleted || AState == rsModified || AState == rsUnchanged;
}

// The states an operation sets while it runs, keeping the interrupted one as the prior state.
bool IsTransient(TQXDatSRowState AState) {
  return AState == rsInitializing || AState == rsCalculating || AState == rsChecking || AState == rsDestroying ||
         AState == rsForceWrite;
}

// The sets of buffers each persistent state has.
struct TVersionSet {
  bool Original, Current;
};

// The library's own calls between its units go through the dynamic linker's table and are never
// inlined: what every edit asks is worked out here, in the unit of the edit cycle.

// Whether ARow, of ATable, skips its table's constraints (SkipConstraintCheck).
[[gnu::always_inline]] inline bool ConstraintsSkipped(const TQXDatSRow* ARow, const TQXDatSTable* ATable) {
  if (!ATable->GetEnforceConstraints() || ARow->GetOwner() == nullptr) return true;
  const TQXDatSHandleMode mode = ATable->GetDataHandleMode();
  if (mode != lmStandard && mode != lmRefreshing) return true;
  if (ARow->GetRowState() == rsChecking) return true;
  const TQXDatSManager* manager = ATable->GetManager();
  return manager != nullptr && !manager->GetEnforceConstraints();
}

// The journal a change of a row of ATable goes to (JournalInForce).
[[gnu::always_inline]] inline TQXDatSUpdatesJournal* JournalOf(const TQXDatSTable* ATable) {
  const TQXDatSManager* manager = ATable->GetManager();
  return manager != nullptr && manager->GetUpdatesRegistry() ? manager->GetUpdates() : ATable->GetUpdates();
}

// RegisterChange of ARow, of ATable.
[[gnu::always_inline]] inline void RegisterIn(TQXDatSRow* ARow, const TQXDatSTable* ATable) {
  if (ATable->GetDataHandleMode() == lmHavyLoading) return;
  if (TQXDatSUpdatesJournal* journal = JournalOf(ATable)) journal->RegisterRow(ARow);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Creation and destruction

// A fetch makes one row per database row: every byte of the declared fields counts per row, and
// the tail begins in the object's last bytes.
static_assert(sizeof(TQXDatSRow) <= 48);

uint32_t TQXDatSRow::BlockSize(const TQXDatSTable* ATable) {
  const TQXDatSColumnList* columns = ATable->GetColumns();
  // A short tail still leaves room for the whole object.
  return std::max(columns->GetRowsPool()->GetItemSize() + columns->GetStorageSize(),
                  static_cast<uint32_t>(sizeof(TQXDatSRow)));
}

void* TQXDatSRow::operator new(size_t ASize, TQXDatSArena* AArena, uint32_t ABlockSize) {
  QX_ASSERT(ASize <= ABlockSize);
  return AArena->Allocate(ABlockSize);
}

void TQXDatSRow::operator delete(void* ABlock, TQXDatSArena* AArena, uint32_t ABlockSize) noexcept {
  AArena->Release(ABlock, ABlockSize);
}

void TQXDatSRow::operator delete(TQXDatSRow* ARow, std::destroying_delete_t) noexcept {
  // The table and its layout outlive every row of it: the block's size is read before the
  // destructor runs.
  TQXDatSTable* table = ARow->FTable;
  const uint32_t size = BlockSize(table);
  ARow->~TQXDatSRow();
  table->GetArena()->Release(ARow, size);
}

TQXDatSRow* TQXDatSRow::CreateInstance(TQXDatSTable* ATable, bool ASetToDefaults) {
  QX_ASSERT(ATable != nullptr);
  ATable->UpdateLayout();
  // The layout's tail, then the flag and the room of the row's own buffer.
  return new (ATable->GetArena(), BlockSize(ATable)) TQXDatSRow(ATable, ASetToDefaults);
}

TQXDatSRow::TQXDatSRow(TQXDatSTable* ATable, bool ASetToDefaults)
    : FStates(PackStates(rsDetached, rsDetached)), FTable(ATable) {
  static_assert(sizeof(TQXDatSRow) == C_TailOffset + sizeof FTail, "the tail's first bytes end the object");
  QX_ASSERT(FTail == reinterpret_cast<uint8_t*>(this) + C_TailOffset);
  SetOwner(ATable);
  const TQXDatSColumnList* columns = ATable->GetColumns();
  // The tail: fetched marks, then clear invariant slots (the own buffer is free).
  std::memset(reinterpret_cast<uint8_t*>(this) + C_TailOffset, 0, columns->GetRowsPool()->GetItemSize() - C_TailOffset);
  // The marks are clear now, as a fetched row's start.
  if (!IsFetching()) SetFetchedMarks(true);
  CreateInvariants();
  FProposed = AllocBuffer();
  if (!ASetToDefaults) return;
  try {
    AssignDefaults();
  } catch (...) {
    // The destructor does not run for an object whose constructor failed.
    FreeBuffer(FProposed);
    FreeInvariants();
    throw;
  }
}

TQXDatSRow::~TQXDatSRow() {
  // Every step that may raise (a notice handler, a journal) is taken on without its failure: a
  // destructor cannot pass one on.
  try {
    CancelEdit();
  } catch (...) {
    FreeBuffer(FProposed);
  }
  SetStates(rsDestroying, GetRowState());
  // Neither the parent nor a child is left pointing at this row.
  ForgetParent();
  FreeInvariants();
  // A destroyed row always leaves its journal (whatever the table's mode): the journal's links
  // live in the extra information, so this comes before that goes.
  try {
    UnregisterChange();
  } catch (...) {
  }
  FreeExtraInfo();  // the error and the lock identifier go with the row, without a check
  DetachFromList();
  FreeVersions();
}

TQXDatSTable* TQXDatSRow::GetTable() const {
  TQXDatSObject* owner = GetOwner();
  if (owner == nullptr) return nullptr;
  // Most often the row is in its own table's row list, known without asking the owner's class;
  // else in another table's row list, which that table owns.
  if (FTable != nullptr && owner == FTable->GetRows()) return FTable;
  if (owner->ClassType() == TQXDatSTableRowList::StaticClass())
    return static_cast<TQXDatSTable*>(owner->GetOwner());
  if (owner->InheritsFrom(TQXDatSTable::StaticClass())) return static_cast<TQXDatSTable*>(owner);
  TQXDatSObject* ownersOwner = owner->GetOwner();
  return ownersOwner != nullptr && ownersOwner->InheritsFrom(TQXDatSTable::StaticClass())
             ? static_cast<TQXDatSTable*>(ownersOwner)
             : nullptr;
}

TQXDatSManager* TQXDatSRow::GetManager() const { return FTable != nullptr ? FTable->GetManager() : nullptr; }

TQXDatSTableRowList* TQXDatSRow::GetRowList() const {
  TQXDatSObject* owner = GetOwner();
  // Most often the owner is the own table's list, known without asking the owner's class.
  if (TQXDatSTableRowList* rows = FTable->GetRows(); owner == rows) return rows;
  return owner != nullptr && owner->ClassType() == TQXDatSTableRowList::StaticClass()
             ? static_cast<TQXDatSTableRowList*>(owner)
             : nullptr;
}

namespace {

// Two notices per edit: where nothing acts on them they are not sent.
[[gnu::always_inline]] inline void NoticeStateChanged(TQXDatSRow* ARow, const TQXDatSTable* ATable) {
  if (ATable->GetRowNoticesHeard()) ARow->Notify(snRowStateChanged, srDataChange, QXDatSParam(ARow), 0);
}

}  // namespace

void TQXDatSRow::NotifyStateChanged() { NoticeStateChanged(this, FTable); }

// ---------------------------------------------------------------------------------------------
// Versions

inline TQXDatSRowState TQXDatSRow::GetEffectiveState() const {
  const TQXDatSRowState state = GetRowState();
  return IsTransient(state) ? GetRowPriorState() : state;
}

TQXDatSRowVersion TQXDatSRow::GetReadVersion() const {
  return GetEffectiveState() == rsDetached && FProposed != 0 ? rvDefault : rvOriginal;
}

uint32_t TQXDatSRow::GetBufferRef(TQXDatSRowVersion AVersion) const {
  const uint32_t original = FOriginal;
  const uint32_t current = FCurrent;
  const uint32_t proposed = FProposed;
  const uint32_t previous = current != 0 ? current : original;
  switch (GetEffectiveState()) {
    case rsDetached:
      if (proposed != 0) return AVersion == rvOriginal ? 0 : proposed;
      // A row that left its table without current values keeps its original ones, read as a
      // deleted row's.
      [[fallthrough]];
    case rsDeleted:
      switch (AVersion) {
        case rvDefault: case rvOriginal: return original;
        case rvPrevious: return previous;
        default: return 0;
      }
    case rsInserted:
      switch (AVersion) {
        case rvDefault: case rvCurrent: return current;
        case rvPrevious: return original != 0 ? original : current;
        default: return 0;
      }
    case rsModified:
      switch (AVersion) {
        case rvDefault: case rvCurrent: return current;
        case rvOriginal: case rvPrevious: return original;
        default: return 0;
      }
    case rsUnchanged: return AVersion == rvProposed ? 0 : original;
    case rsEditing:
      switch (AVersion) {
        case rvOriginal: {
          const TQXDatSRowState prior = GetRowPriorState();
          return prior == rsDeleted || prior == rsModified || prior == rsUnchanged ? original : 0;
        }
        case rvPrevious: return previous;
        default: return proposed;
      }
    case rsImportingCurent: return current;
    case rsImportingOriginal: return original;
    case rsImportingProposed: return proposed;
    default: return 0;
  }
}

bool TQXDatSRow::HasVersion(TQXDatSRowVersion AVersion) const { return GetBufferRef(AVersion) != 0; }

// ---------------------------------------------------------------------------------------------
// Edit cycle

void TQXDatSRow::BeginEdit() {
  const TQXDatSRowState state = GetRowState();
  if (state != rsInserted && state != rsModified && state != rsUnchanged) QXDatSError(this, 6);
  // Most often the row is in its own table's list, known without asking the owner's class.
  if (GetOwner() != FTable->GetRows() && GetRowList() == nullptr) return;
  // An unchanged row's current values are its original ones (GetBuffer's answer without the call).
  FProposed = AllocBufferCopy(state == rsUnchanged ? BufferOf(FOriginal) : GetBuffer(rvCurrent));
  SetStates(rsEditing, state);
  NoticeStateChanged(this, FTable);
}

void TQXDatSRow::EndEdit(bool ANoVersion) {
  if (GetRowState() != rsEditing) return;
  const TQXDatSRowState prior = GetRowPriorState();
  CheckRowConstraints(rsModified);
  if (prior == rsInserted || prior == rsModified) {
    {
      // During the notice the original slot holds the values from before the edit, so
      // rvPrevious (and a modified row's rvOriginal) reads them; afterwards the old values go and
      // the kept original comes back, also when a handler fails. The old values are freed once
      // the original is back among the versions: the blocks it shares with them stay.
      struct TRestore {
        TQXDatSRow* Row;
        uint32_t KeptOriginal;
        ~TRestore() {
          uint32_t old = std::exchange(Row->FOriginal, KeptOriginal);
          Row->FreeBuffer(old);
        }
      } restore{this, std::exchange(FOriginal, FCurrent)};
      FCurrent = std::exchange(FProposed, 0u);
      SetStates(prior, prior == rsInserted ? rsDetached : rsUnchanged);
      NoticeStateChanged(this, FTable);
    }
  } else {
    FCurrent = std::exchange(FProposed, 0u);
    SetRowState(rsModified);
    NoticeStateChanged(this, FTable);
  }
  if (!ANoVersion) RegisterIn(this, FTable);
  CalculateColumns(false);
  FTable->NotifyDataChanged(this, rsModified);
}

void TQXDatSRow::CancelEdit() {
  if (GetRowState() != rsEditing) return;
  CancelNestedRows();
  FreeBuffer(FProposed);
  SetRowState(GetRowPriorState());
  NoticeStateChanged(this, FTable);
}

void TQXDatSRow::Delete(bool ANotDestroy) {
  const TQXDatSRowState state = GetRowState();
  switch (state) {
    case rsInitializing: case rsDetached: case rsDeleted: case rsCalculating: case rsChecking: case rsForceWrite:
      QXDatSError(this, 8);
    default: break;
  }
  if (state == rsEditing && GetRowPriorState() == rsInserted) {
    // An inserted row has no original values to keep as deleted ones: it leaves as inserted rows do.
    CancelEdit();
    Delete(ANotDestroy);
    return;
  }
  TQXDatSTable* table = FTable;
  if (state == rsInserted) {
    UnregisterChange();
    bool destroyed = false;
    if (TQXDatSTableRowList* list = GetRowList()) {
      list->Remove(this, ANotDestroy);
      destroyed = !ANotDestroy;
    }
    // A destroyed row is reported as nil: the callbacks must not reach freed memory.
    table->NotifyDataChanged(destroyed ? nullptr : this, rsDeleted);
    return;
  }
  CheckRowConstraints(rsDeleted);
  LockNotification();
  try {
    CancelEdit();
  } catch (...) {
    UnlockNotification();
    throw;
  }
  SetRowState(rsDeleted);
  UnlockNotification();
  NoticeStateChanged(this, FTable);
  RegisterChange();
  table->NotifyDataChanged(this, rsDeleted);
}

TQXDatSRowState TQXDatSRow::BeginAcceptReject(bool AAccept, bool AUseCascade) {
  if (AAccept)
    AcceptNestedChanges();
  else
    RejectNestedChanges();
  if (GetRowState() == rsEditing) {
    if (AAccept)
      EndEdit(false);
    else
      CancelEdit();
  }
  const TQXDatSRowState state = GetRowState();
  if (state == rsInitializing || state == rsCalculating || state == rsChecking || state == rsForceWrite)
    QXDatSError(this, 28);
  UnregisterChange();
  if (AUseCascade) CascadeAcceptReject(AAccept);
  return state;
}

void TQXDatSRow::AcceptChanges(bool AUseCascade) {
  switch (BeginAcceptReject(true, AUseCascade)) {
    case rsModified:
      FreeBuffer(FOriginal);
      [[fallthrough]];
    case rsInserted:
      FOriginal = std::exchange(FCurrent, 0u);
      SetRowState(rsUnchanged);
      NoticeStateChanged(this, FTable);
      break;
    case rsDeleted:
      if (TQXDatSTableRowList* list = GetRowList()) {
        list->Remove(this);
        return;
      }
      break;
    default: break;
  }
  if (GetDBLockID() != 0) DBUnlock();
}

void TQXDatSRow::RejectChanges(bool AUseCascade) {
  switch (BeginAcceptReject(false, AUseCascade)) {
    case rsInserted:
      if (TQXDatSTableRowList* list = GetRowList())
        list->Remove(this);
      else
        delete this;
      return;
    case rsDeleted: case rsModified:
      FreeBuffer(FCurrent);
      SetRowState(rsUnchanged);
      NoticeStateChanged(this, FTable);
      break;
    default: break;
  }
  if (GetDBLockID() != 0) DBUnlock();
}

void TQXDatSRow::Clear(bool ASetColsToDefaults) {
  const TQXDatSRowState state = GetRowState();
  const bool wasDetached = state == rsInitializing || state == rsDetached ||
                           ((state == rsDestroying || state == rsForceWrite) && GetRowPriorState() == rsDetached);
  LockNotification();
  try {
    CancelEdit();
    UnregisterChange();
    const bool forceWrite = GetRowState() == rsForceWrite;
    if (!forceWrite) SetRowPriorState(rsDetached);
    if (GetOwner() == FTable) {
      if (!forceWrite) SetRowState(rsDetached);
      FreeBuffer(FCurrent);
      if (FProposed != 0)
        CleanupBuffer(BufferOf(FProposed));
      else
        FProposed = AllocBuffer();
    } else {
      if (!forceWrite) SetRowState(rsInserted);
      FreeBuffer(FProposed);
      if (FCurrent != 0)
        CleanupBuffer(BufferOf(FCurrent));
      else
        FCurrent = AllocBuffer();
    }
    FreeBuffer(FOriginal);
    ClearNestedRows();
    ClearErrors();
    SetFetchedMarks(true);
    if (ASetColsToDefaults) AssignDefaults();
  } catch (...) {
    UnlockNotification();
    throw;
  }
  UnlockNotification();
  if (!wasDetached) NoticeStateChanged(this, FTable);
}

void TQXDatSRow::BeginForceWrite() {
  QX_ASSERT(GetRowState() == rsInitializing || GetRowState() == rsDetached);
  SetStates(rsForceWrite, rsDetached);
}

void TQXDatSRow::EndForceWrite() {
  QX_ASSERT(GetRowState() == rsForceWrite);
  SetRowState(rsDetached);
}

// ---------------------------------------------------------------------------------------------
// Checks

bool TQXDatSRow::SkipConstraintCheck() const { return ConstraintsSkipped(this, FTable); }

namespace {

// The nested-row rules keep a parent row and its child rows in step: a child needs a live parent,
// a child's change makes its parent changed, a parent entering its table or ending an edit takes
// its children along. They are the data's structure, not a constraint of the user's: they run
// whether or not the table enforces constraints, for rows in a table, in the modes in which rows
// change. Marking the children of a parent that is deleted or leaves its table follows the
// constraints: without them the children simply go with their parent, and a child deleted
// before its parent does not make the parent's deletion fail.
bool NestedRulesSkipped(const TQXDatSRow* ARow, const TQXDatSTable* ATable) {
  if (ATable->GetColumns()->GetInvariants() == 0 || ARow->GetOwner() == nullptr ||
      ARow->GetRowState() == rsChecking)
    return true;
  const TQXDatSHandleMode mode = ATable->GetDataHandleMode();
  return mode != lmStandard && mode != lmRefreshing;
}

// The buffer GetBuffer(rvDefault) answers for a row in AState with the proposed buffer AProposed:
// a new row's and an open edit's is the proposed one, at hand without asking the versions.
// Every value written and every edit's check asks: always inline.
[[gnu::always_inline]] inline void* DefaultBuffer(const TQXDatSRow* ARow, TQXDatSRowState AState, uint32_t AProposed) {
  if ((AState == rsDetached || AState == rsEditing) && AProposed != 0) return ARow->BufferOf(AProposed);
  return ARow->GetBuffer(rvDefault);
}

// CheckNotNull's walk over the columns from AFirst, whose null bits are not all set: out of line,
// so that a row without nulls, which the inline part passes, saves no registers for it.
[[gnu::noinline]] void CheckNullColumns(TQXDatSRow* ARow, const uint8_t* ABuffer, const TQXDatSColumnList* AColumns,
                                        int AFirst) {
  for (int i = AFirst; i < AColumns->GetCount(); ++i) {
    // The null bit first: a set bit is a value (a reference column is skipped either way), and
    // the column and its options are asked only of a null value.
    if (ABuffer != nullptr && AColumns->HoldsValue(ABuffer, i)) continue;
    const TQXDatSColumn* column = AColumns->GetItemsI(i);
    if (TQXDatSColumnList::IsInvariantType(column->GetDataType()) || !ARow->GetIsNull(ABuffer, i)) continue;
    const TQXDataOptions options = column->GetActualOptions();
    if (!options.Contains(TQXDataOption::coAllowNull) && !options.Contains(TQXDataOption::coReadOnly))
      QXDatSError(ARow, 14, {column->GetName()});
  }
}

// A row to be inserted or modified holds a value in every column that asks for one; ABuffer is
// the row's default buffer.
[[gnu::always_inline]] inline void CheckNotNull(TQXDatSRow* ARow, const void* ABuffer, const TQXDatSTable* ATable,
                                                TQXDatSRowState AProposedState) {
  if (!ATable->GetCheckNotNull() || (AProposedState != rsInserted && AProposedState != rsModified)) return;
  const TQXDatSColumnList* columns = ATable->GetColumns();
  const auto* buffer = static_cast<const uint8_t*>(ABuffer);
  const int count = columns->GetCount();
  int first = 0;
  if (buffer != nullptr && count > 0) {
    // Column i's null bit is bit i % 8 of the bitmap's byte i / 8: the leading columns that all
    // hold values are passed over a byte at a time, and a row without nulls ends here.
    const uint8_t* bits = buffer + columns->GetNullOffsets(0);
    QX_ASSERT(columns->GetNullOffsets(count - 1) - columns->GetNullOffsets(0) == static_cast<uint32_t>(count - 1) / 8);
    while (first + 8 <= count && bits[first / 8] == 0xFF) first += 8;
    const int rest = count - first;
    if (rest == 0) return;
    if (rest < 8) {
      const auto mask = static_cast<uint8_t>((1u << rest) - 1);
      if ((bits[first / 8] & mask) == mask) return;
    }
  }
  CheckNullColumns(ARow, buffer, columns, first);
}

// The foreign keys of the manager's tables whose parent table is ATable, in list order, until
// AStep answers true. The own table's keys are left out when its list has just checked them.
template <class F>
bool AnyReferringKey(const TQXDatSTable* ATable, bool AIncludeOwnTable, F AStep) {
  const TQXDatSManager* manager = ATable->GetManager();
  if (manager == nullptr || !manager->GetEnforceConstraints()) return false;
  const TQXDatSTableList* tables = manager->GetTables();
  for (int i = 0; i < tables->GetCount(); ++i) {
    const TQXDatSTable* table = tables->GetItemsI(i);
    if (table == ATable && !AIncludeOwnTable) continue;
    const TQXDatSConstraintList* constraints = table->GetConstraints();
    for (int k = 0; k < constraints->GetCount(); ++k) {
      auto* key = dynamic_cast<TQXDatSForeignKeyConstraint*>(constraints->GetItemsI(k));
      if (key != nullptr && key->GetRelatedTable() == ATable && AStep(key)) return true;
    }
  }
  return false;
}

}  // namespace

// Hidden: called only from the library's own units, so its callers here call it directly or
// take it inline (an exported one goes through the dynamic linker's table every time).
[[gnu::visibility("hidden")]] void TQXDatSRow::CheckRowConstraints(TQXDatSRowState AProposedState) {
  const bool nested = !NestedRulesSkipped(this, FTable);
  const bool constraints = !ConstraintsSkipped(this, FTable);
  if (!nested && !constraints) return;
  // The nested rules, the constraints and the keys read the row in the checking state. The
  // not-null check reads only the default buffer, which the checking state names as the row's own
  // state does, unless that one is transient: without nested rules, which come first, it runs
  // outside the checking state, and a table without constraints and referring keys (the common
  // case) never enters it.
  const TQXDatSRowState state = GetRowState();
  if (!nested && !IsTransient(state)) {
    CheckNotNull(this, DefaultBuffer(this, state, FProposed), FTable, AProposedState);
    // Where the row's notices reach nothing, neither its table nor another of its manager's has
    // a constraint: that answer is kept, the walk over the manager's keys is not.
    const auto any = [](TQXDatSForeignKeyConstraint*) { return true; };
    if (!FTable->GetRowNoticesHeard() ||
        (FTable->GetConstraints()->GetCount() == 0 && !AnyReferringKey(FTable, false, any)))
      return;
  }
  const TStatesSaver saved(this);
  SetStates(rsChecking, state);
  if (nested) {
    ConstrainChildRow(AProposedState);
    if (constraints || AProposedState == rsInserted || AProposedState == rsModified)
      ConstrainParentRow(AProposedState);
  }
  if (!constraints) return;
  if (nested || IsTransient(state)) CheckNotNull(this, GetBuffer(rvDefault), FTable, AProposedState);
  FTable->GetConstraints()->Check(this, AProposedState, TQXDatSCheckTime::ctAtEditEnd);
  CheckReferringKeys(AProposedState, false);
}

void TQXDatSRow::CheckColumnConstraints() {
  if (SkipConstraintCheck()) return;
  const TStatesSaver saved(this);
  SetStates(rsChecking, GetRowState());
  FTable->GetConstraints()->Check(this, rsEditing, TQXDatSCheckTime::ctAtColumnChange);
}

void TQXDatSRow::CascadeAcceptReject(bool AAccept) {
  if (SkipConstraintCheck()) return;
  CheckReferringKeys(AAccept ? rsUnchanged : rsDestroying, true);
}

void TQXDatSRow::CheckReferringKeys(TQXDatSRowState AProposedState, bool AIncludeOwnTable) {
  AnyReferringKey(FTable, AIncludeOwnTable, [&](TQXDatSForeignKeyConstraint* AKey) {
    AKey->Check(this, AProposedState, TQXDatSCheckTime::ctAtEditEnd);
    return false;
  });
}

// Hidden, as CheckRowConstraints: every value written asks.
[[gnu::visibility("hidden")]] bool TQXDatSRow::ReadOnlyColumn(const TQXDatSColumn* AColumn) const {
  // The column is one of the row's table: its options are adjusted by that table's metadata
  // callback, and without one they are the column's own.
  if (FTable->GetMetadataCallback() == nullptr) return AColumn->GetOptions().Contains(TQXDataOption::coReadOnly);
  return AColumn->GetReadOnly();
}

void* TQXDatSRow::CheckWrite(int AColumn) {
  const TQXDatSRowState state = GetRowState();
  // Importing, initializing, calculating and force-written rows write without checks; an open
  // edit and a new row (the common writers) need only the read-only one.
  if (FTable->GetDataHandleMode() == lmStandard && !IsImporting(state) && state != rsInitializing &&
      state != rsCalculating && state != rsForceWrite) {
    const TQXDatSColumn* column = FTable->GetColumns()->GetItemsI(AColumn);
    if (state != rsDetached && state != rsEditing && !TQXDatSColumnList::IsInvariantType(column->GetDataType()))
      QXDatSError(this, 11);
    if (FTable->GetCheckReadOnly() && FTable->GetEnforceConstraints() && ReadOnlyColumn(column))
      QXDatSError(this, 12, {column->GetName()});
  }
  // New and fetched rows write their proposed values; so does an open edit.
  return DefaultBuffer(this, state, FProposed);
}

bool TQXDatSRow::GetCheckInfo(int AColumn, const void*& AValue, uint32_t& ALen) const {
  const TQXDatSRowExtraInfo* info = ExtraInfo();
  if (info == nullptr || info->FCheckColumn != AColumn || AColumn == -1) return false;
  AValue = info->FCheckValue;
  ALen = info->FCheckLen;
  return true;
}

void TQXDatSRow::SetCheckInfo(int AColumn, const void* AValue, uint32_t ALen) {
  TQXDatSRowExtraInfo* info = GetRowInfo(AColumn != -1);
  if (info == nullptr) return;
  info->FCheckColumn = AColumn;
  info->FCheckValue = AValue;
  info->FCheckLen = ALen;
  if (AColumn == -1) ReleaseExtraInfoIfEmpty();
}

// ---------------------------------------------------------------------------------------------
// Change journal

TQXDatSUpdatesJournal* TQXDatSRow::JournalInForce() const { return JournalOf(FTable); }

void TQXDatSRow::RegisterChange() { RegisterIn(this, FTable); }

// A row knows whether a journal holds it, so it leaves one only when it is in one: a row
// destroyed while its table purges rows leaves no dangling link behind.
void TQXDatSRow::UnregisterChange() {
  const TQXDatSRowExtraInfo* info = ExtraInfo();
  if (info == nullptr || info->FChangeNumber == UINT32_MAX) return;
  if (TQXDatSUpdatesJournal* journal = JournalOf(FTable)) journal->UnregisterRow(this);
}

// ---------------------------------------------------------------------------------------------
// Error and lock identifier

TQXDatSRowExtraInfo* TQXDatSRow::GetRowInfo(bool ACreate) {
  if ((FFlags & C_HasExtraInfo) != 0 || !ACreate) return ExtraInfo();
  TQXDatSArena* arena = FTable->GetArena();
  const uint32_t ref = arena->AllocateRef(sizeof(TQXDatSRowExtraInfo));
  auto* info = new (arena->Resolve(ref)) TQXDatSRowExtraInfo();
  // The identifier moves into the block, whose reference takes its place.
  info->FRowID = std::exchange(FRowIDOrInfo, ref);
  FFlags |= C_HasExtraInfo;
  return info;
}

void TQXDatSRow::ReleaseExtraInfoIfEmpty() {
  if (const TQXDatSRowExtraInfo* info = ExtraInfo(); info != nullptr && info->IsEmpty()) FreeExtraInfo();
}

void TQXDatSRow::FreeExtraInfo() noexcept {
  TQXDatSRowExtraInfo* info = ExtraInfo();
  if (info == nullptr) return;
  const uint32_t ref = std::exchange(FRowIDOrInfo, info->FRowID);
  FFlags &= static_cast<uint8_t>(~C_HasExtraInfo);
  info->~TQXDatSRowExtraInfo();
  FTable->GetArena()->ReleaseRef(ref, sizeof(TQXDatSRowExtraInfo));
}

EQXException* TQXDatSRow::GetRowError() const {
  const TQXDatSRowExtraInfo* info = ExtraInfo();
  return info != nullptr ? info->FRowException.get() : nullptr;
}

bool TQXDatSRow::SetRowError(const EQXException* AError) {
  TQXDatSRowExtraInfo* info = GetRowInfo(AError != nullptr);
  if (info == nullptr) return false;
  std::unique_ptr<EQXException> copy;
  if (AError != nullptr) AError->Duplicate(copy);
  const bool hadError = info->FRowException != nullptr;
  info->FRowException = std::move(copy);
  ReleaseExtraInfoIfEmpty();
  return hadError;
}

void TQXDatSRow::SetRowErrorPrc(const EQXException* AError) { SetRowError(AError); }

bool TQXDatSRow::GetHasErrors() const { return GetRowError() != nullptr; }

void TQXDatSRow::ClearErrors() {
  ClearNestedErrors();
  if (SetRowError(nullptr)) Notify(snRowErrorStateChanged, srDataChange, QXDatSParam(this), 0);
}

void TQXDatSRow::DBLock(uint32_t ALockID) {
  TQXDatSRowExtraInfo* info = GetRowInfo(true);
  if (info->FLockID != 0) QXDatSError(this, 40);
  info->FLockID = ALockID;
  ReleaseExtraInfoIfEmpty();
}

// A row that holds no lock is left as it is, whether or not it has extra information (a journal
// entry or an error gives it some): unlocking never depends on what else the row records.
void TQXDatSRow::DBUnlock() {
  TQXDatSRowExtraInfo* info = ExtraInfo();
  if (info == nullptr || info->FLockID == 0) return;
  info->FLockID = 0;
  ReleaseExtraInfoIfEmpty();
}

uint32_t TQXDatSRow::GetDBLockID() const {
  const TQXDatSRowExtraInfo* info = ExtraInfo();
  return info != nullptr ? info->FLockID : 0;
}

// ---------------------------------------------------------------------------------------------
// List membership

void TQXDatSRow::CheckListEntry() const {
  const TQXDatSRowState state = GetRowState();
  if (state != rsInitializing && state != rsDetached && state != rsInserted && !IsImporting(state))
    QXDatSError(this, 13);
}

void TQXDatSRow::DoListInserting() {
  CheckListEntry();
  CheckRowConstraints(rsInserted);
}

void TQXDatSRow::DoListInserted() {
  // A row's block belongs to its table's arena: a row never enters another table. (Its one row
  // list, compared directly: this runs for every fetched row.)
  auto* list = static_cast<TQXDatSTableRowList*>(GetOwner());
  QX_ASSERT(list != nullptr && list == FTable->GetRows());
  if (GetRowID() == UINT32_MAX) SetRowID(list->FLastRowID++);
  if (!IsImporting(GetRowState())) {
    // A row that left its table with only its original values enters with them.
    if (FProposed == 0) std::swap(FProposed, FOriginal);
    FreeBuffer(FOriginal);
    FreeBuffer(FCurrent);
  }
  if (IsFetching()) {
    SetRowState(rsUnchanged);
    FOriginal = std::exchange(FProposed, 0u);
  } else {
    if (!IsImporting(GetRowState())) {
      SetRowState(rsInserted);
      FCurrent = std::exchange(FProposed, 0u);
    }
    RegisterChange();
  }
  CalculateColumns(false);
  FTable->NotifyDataChanged(this, rsInserted);
}

void TQXDatSRow::DoListRemoving() {
  if (GetRowState() == rsDestroying) return;
  // Judged by the state the row has once an open edit is cancelled, before it is cancelled: a
  // refused removal leaves the edit open.
  const TQXDatSHandleMode mode = FTable->GetDataHandleMode();
  const TQXDatSRowState state = GetRowState() == rsEditing ? GetRowPriorState() : GetRowState();
  if (mode != lmHavyMove && mode != lmDestroying && state != rsInserted && state != rsDeleted) QXDatSError(this, 8);
  CancelEdit();
  CheckRowConstraints(rsDetached);
}

void TQXDatSRow::DoListRemoved(TQXDatSObject* AOwner) {
  if (GetRowState() != rsDestroying) {
    SetRowState(rsDetached);
    QX_ASSERT(FProposed == 0);
    FProposed = std::exchange(FCurrent, 0u);
  }
  SetOwner(AOwner);
  FTable = GetTable();
  UnregisterChange();
}

// ---------------------------------------------------------------------------------------------
// Persistence

String TQXDatSRow::GetStreamingName(TQXStorage* AStorage, TQXStorableObjectClass) {
  if (AStorage != nullptr && (AStorage->GetStreamVersion() == 3 || AStorage->GetStreamVersion() == 4))
    return u"DatSRow";
  return u"Row";
}

namespace {

// The two passes over the columns: fixed-size values and inline strings first, then the
// variable-length ones. Reference columns hold no value of their own: the links live in the
// row objects.
bool InPass(TQXDataType AType, int APass) {
  const int ord = Ord(AType);
  if (APass == 0)
    return (ord >= Ord(dtBoolean) && ord <= Ord(dtWideString)) || AType == dtGUID || AType == dtObject;
  return ord >= Ord(dtByteString) && ord <= Ord(dtHBFile);
}

// Whether a stored date or time value is one the library's date types can show: a day from
// 0001-01-01 to 9999-12-31, a time of day below 24 hours. A file is outside input, and a value
// beyond these would fail every read of its field.
bool IsValidStoredDateValue(TQXDataType AType, const void* AValue, uint32_t ALen) {
  constexpr int64_t CLastDay = 3652059;  // 9999-12-31, counting 0001-01-01 as day 1
  switch (AType) {
    case dtDateTime: {
      if (ALen < sizeof(double)) return false;
      double msecs;
      std::memcpy(&msecs, AValue, sizeof msecs);
      return msecs >= double{MSecsPerDay} && msecs < double(CLastDay + 1) * MSecsPerDay;
    }
    case dtDate:
    case dtTime: {
      if (ALen < sizeof(int32_t)) return false;
      int32_t v;
      std::memcpy(&v, AValue, sizeof v);
      return AType == dtDate ? v >= 1 && v <= CLastDay : v >= 0 && v < MSecsPerDay;
    }
    default: return true;
  }
}

}  // namespace

void TQXDatSRow::SaveVersion(TQXStorage* AStorage, const char16_t* AName, TQXDatSRowState AImporting) {
  AStorage->WriteObjectBegin(AName);
  const TStatesSaver saved(this);
  SetRowState(AImporting);
  const TQXDatSColumnList* columns = FTable->GetColumns();
  for (int pass = 0; pass < 2; ++pass)
    for (int i = 0; i < columns->GetCount(); ++i) {
      const TQXDatSColumn* column = columns->GetItemsI(i);
      if (!InPass(column->GetDataType(), pass)) continue;
      void* value = nullptr;
      uint32_t len = 0;
      if (!GetData(i, rvDefault, value, 0, len, false)) continue;
      // An empty out-of-line value has no block; a storage takes a missing pointer for null.
      static const uint8_t CEmpty = 0;
      AStorage->WriteValue(column->GetName(), static_cast<uint16_t>(i), column->GetDataType(),
                           value != nullptr ? value : &CEmpty, len);
    }
  AStorage->WriteObjectEnd(AName);
}

void TQXDatSRow::InternalSaveToStorage(TQXStorage* AStorage) {
  TQXDatSObject::InternalSaveToStorage(AStorage);
  AStorage->WriteLongWord(u"RowID", GetRowID(), UINT32_MAX);
  AStorage->WriteEnum(u"RowState", GetRowState(), rsDetached);
  AStorage->WriteEnum(u"RowPriorState", GetRowPriorState(), rsDetached);
  SaveParentLink(AStorage);
  if (EQXException* error = GetRowError()) {
    AStorage->WriteObjectBegin(u"Exception");
    AStorage->SaveObject(error);
    AStorage->WriteObjectEnd(u"Exception");
  }
  if (FOriginal != 0) SaveVersion(AStorage, u"Original", rsImportingOriginal);
  if (FCurrent != 0) SaveVersion(AStorage, u"Current", rsImportingCurent);
  if (FProposed != 0) SaveVersion(AStorage, u"Proposed", rsImportingProposed);
}

void TQXDatSRow::LoadVersion(TQXStorage* AStorage, const char16_t* AName, TQXDatSRowState AImporting,
                             uint32_t& ABuffer) {
  if (!AStorage->TestObject(AName)) return;
  AStorage->ReadObjectBegin(AName);
  const TStatesSaver saved(this);
  SetRowState(AImporting);
  ABuffer = AllocBuffer();
  const TQXDatSColumnList* columns = FTable->GetColumns();
  for (int pass = 0; pass < 2; ++pass)
    for (int i = 0; i < columns->GetCount(); ++i) {
      const TQXDatSColumn* column = columns->GetItemsI(i);
      if (!InPass(column->GetDataType(), pass)) continue;
      void* value = nullptr;
      uint32_t len = 0;
      if (AStorage->ReadValue(column->GetName(), static_cast<uint16_t>(i), column->GetDataType(), value, len)) {
        if (!IsValidStoredDateValue(column->GetDataType(), value, len))
          QXDatSStorageError(this, 711, {column->GetName()});
        SetData(i, value, len);
      }
    }
  AStorage->ReadObjectEnd(AName);
}

void TQXDatSRow::InternalLoadFromStorage(TQXStorage* AStorage) {
  TQXDatSObject::InternalLoadFromStorage(AStorage);
  const uint32_t rowID = AStorage->ReadLongWord(u"RowID", UINT32_MAX);
  const auto state = AStorage->ReadEnum(u"RowState", rsDetached);
  const auto prior = AStorage->ReadEnum(u"RowPriorState", rsDetached);
  const uint32_t parentID = AStorage->ReadLongWord(u"ParentRowID", UINT32_MAX);
  // A stored row is trusted only as far as its states and versions agree: a state that needs a
  // buffer the file does not give would fail later, far from the file.
  const bool editing = state == rsEditing;
  if (!IsPersistent(state) && !(editing && (prior == rsInserted || prior == rsModified || prior == rsUnchanged)))
    QXDatSStorageError(this, 711, {u"RowState"});
  if (!editing && !IsPersistent(prior) && prior != rsDetached) QXDatSStorageError(this, 711, {u"RowPriorState"});
  std::unique_ptr<TObject> error;
  if (AStorage->TestObject(u"Exception")) {
    AStorage->ReadObjectBegin(u"Exception");
    error = AStorage->LoadObject();
    if (error == nullptr || !error->InheritsFrom(EQXException::StaticClass()))
      QXDatSStorageError(this, 712, {u"Exception"});
    AStorage->ReadObjectEnd(u"Exception");
  }
  // The versions are read into new buffers; the row takes them only when they fit the state, so
  // a refused row keeps what it had.
  uint32_t kept[] = {std::exchange(FOriginal, 0u), std::exchange(FCurrent, 0u), std::exchange(FProposed, 0u)};
  try {
    LoadVersion(AStorage, u"Original", rsImportingOriginal, FOriginal);
    LoadVersion(AStorage, u"Current", rsImportingCurent, FCurrent);
    LoadVersion(AStorage, u"Proposed", rsImportingProposed, FProposed);
    const TQXDatSRowState base = editing ? prior : state;
    const TVersionSet need = base == rsInserted   ? TVersionSet{false, true}
                             : base == rsModified ? TVersionSet{true, true}
                                                  : TVersionSet{true, false};  // unchanged, deleted
    if ((FOriginal != 0) != need.Original) QXDatSStorageError(this, 712, {u"Original"});
    if ((FCurrent != 0) != need.Current && !(base == rsDeleted && FCurrent != 0))
      QXDatSStorageError(this, 712, {u"Current"});
    if ((FProposed != 0) != editing) QXDatSStorageError(this, 712, {u"Proposed"});
  } catch (...) {
    FreeBuffer(FOriginal);
    FreeBuffer(FCurrent);
    FreeBuffer(FProposed);
    FOriginal = kept[0], FCurrent = kept[1], FProposed = kept[2];
    throw;
  }
  // The old versions may share blocks among themselves: they are freed as the versions again.
  uint32_t loaded[] = {std::exchange(FOriginal, kept[0]), std::exchange(FCurrent, kept[1]),
                       std::exchange(FProposed, kept[2])};
  FreeVersions();
  FOriginal = loaded[0], FCurrent = loaded[1], FProposed = loaded[2];
  SetRowError(static_cast<const EQXException*>(error.get()));
  SetRowID(rowID);
  SetStates(state, prior);
  LoadParentLink(parentID);
}

}  // namespace Quonix
