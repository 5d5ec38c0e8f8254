// The change journal: registering rows in change order, save points, acceptance and rejection
// by owner, persistence of the delta.
#include <unordered_map>
#include <unordered_set>

#include "uQXDatSManager.h"
#include "uQXDatSManager_Internal.h"

namespace Quonix {

namespace {

constexpr uint32_t CNotRegistered = UINT32_MAX;

// The journal reads a row's links in place through the inline ExtraInfo (it is the row's friend),
// not through the out-of-line GetRowInfo: registering one edit reads them two or three times.
uint32_t NumberOf(const TQXDatSRowExtraInfo* AInfo) { return AInfo != nullptr ? AInfo->FChangeNumber : CNotRegistered; }

}  // namespace

TQXDatSUpdatesJournal::TQXDatSUpdatesJournal(TQXDatSObject* AOwner) : FOwner(AOwner) { QX_ASSERT(AOwner != nullptr); }

// The rows outlive their journal when a table is destroyed: they must not point into it.
TQXDatSUpdatesJournal::~TQXDatSUpdatesJournal() { Clear(); }

void TQXDatSUpdatesJournal::Lock() { ++FLocked; }
void TQXDatSUpdatesJournal::Unlock() { --FLocked; }
bool TQXDatSUpdatesJournal::GetLocked() const { return FLocked > 0; }

// Hidden: called only from the library's own units, so its callers here call it directly or
// take it inline (an exported one goes through the dynamic linker's table every time).
[[gnu::visibility("hidden")]] void TQXDatSUpdatesJournal::Append(TQXDatSRow* ARow, uint32_t ANumber) {
  TQXDatSRowExtraInfo* info = ARow->GetRowInfo(true);
  info->FChangeNumber = ANumber;
  info->FPriorChange = FLastChange;
  info->FNextChange = nullptr;
  if (FLastChange != nullptr)
    FLastChange->ExtraInfo()->FNextChange = ARow;
  else
    FFirstChange = ARow;
  FLastChange = ARow;
}

uint32_t TQXDatSUpdatesJournal::RegisterRow(TQXDatSRow* ARow) {
  QX_ASSERT(ARow != nullptr);
  if (NumberOf(ARow->ExtraInfo()) != CNotRegistered) {
    // A walker of the locked journal must not see the rows reorder under it.
    if (GetLocked()) return NumberOf(ARow->ExtraInfo());
    UnregisterRow(ARow);
  }
  QX_ASSERT(FChangeNumber != CNotRegistered);
  const uint32_t number = FChangeNumber++;
  Append(ARow, number);
  return number;
}

void TQXDatSUpdatesJournal::UnregisterRow(TQXDatSRow* ARow) {
  QX_ASSERT(ARow != nullptr);
  TQXDatSRowExtraInfo* info = ARow->ExtraInfo();
  if (info == nullptr || info->FChangeNumber == CNotRegistered) return;
  // A row registered elsewhere must not move this journal's ends.
  if ((info->FPriorChange == nullptr && FFirstChange != ARow) || (info->FNextChange == nullptr && FLastChange != ARow))
    return;
  if (info->FPriorChange != nullptr)
    info->FPriorChange->ExtraInfo()->FNextChange = info->FNextChange;
  else
    FFirstChange = info->FNextChange;
  if (info->FNextChange != nullptr)
    info->FNextChange->ExtraInfo()->FPriorChange = info->FPriorChange;
  else
    FLastChange = info->FPriorChange;
  if (FTmpNextRow == ARow) FTmpNextRow = info->FNextChange;
  info->FChangeNumber = CNotRegistered;
  info->FNextChange = nullptr;
  info->FPriorChange = nullptr;
  ARow->ReleaseExtraInfoIfEmpty();
}

bool TQXDatSUpdatesJournal::Selects(const TQXDatSRow* ARow, const TQXDatSObject* AOwner) const {
  if (AOwner == nullptr) return true;
  if (AOwner->InheritsFrom(TQXDatSTable::StaticClass())) return ARow->GetTable() == AOwner;
  return ARow->GetManager() == AOwner;
}

TQXDatSRow* TQXDatSUpdatesJournal::FirstChange(TQXDatSObject* AOwner) const {
  TQXDatSRow* row = FFirstChange;
  while (row != nullptr && !Selects(row, AOwner)) row = row->ExtraInfo()->FNextChange;
  return row;
}

TQXDatSRow* TQXDatSUpdatesJournal::NextChange(TQXDatSRow* ACurRow, TQXDatSObject* AOwner) const {
  if (ACurRow == nullptr || NumberOf(ACurRow->ExtraInfo()) == CNotRegistered) return nullptr;
  TQXDatSRow* row = ACurRow->ExtraInfo()->FNextChange;
  while (row != nullptr && !Selects(row, AOwner)) row = row->ExtraInfo()->FNextChange;
  return row;
}

TQXDatSRow* TQXDatSUpdatesJournal::LastChange(TQXDatSObject* AOwner) const {
  TQXDatSRow* row = FLastChange;
  while (row != nullptr && !Selects(row, AOwner)) row = row->ExtraInfo()->FPriorChange;
  return row;
}

bool TQXDatSUpdatesJournal::HasChanges(TQXDatSObject* AOwner) const { return FirstChange(AOwner) != nullptr; }

int TQXDatSUpdatesJournal::GetCount(TQXDatSObject* AOwner) const {
  int count = 0;
  for (TQXDatSRow* row = FirstChange(AOwner); row != nullptr; row = NextChange(row, AOwner)) ++count;
  return count;
}

uint32_t TQXDatSUpdatesJournal::GetSavePoint() const { return FChangeNumber; }

// The latest change is taken from the journal each time: rejecting one row may take others
// (its child rows) out of the journal too.
void TQXDatSUpdatesJournal::SetSavePoint(uint32_t ASavePoint) {
  while (FLastChange != nullptr && NumberOf(FLastChange->ExtraInfo()) >= ASavePoint) {
    TQXDatSRow* row = FLastChange;
    row->RejectChanges(true);
    // A row that stayed (its state had nothing to reject) must not stop the roll-back.
    if (FLastChange == row) UnregisterRow(row);
  }
}

// The latest match is looked for anew after each rejection, for the reason given above: the
// rows a rejection takes out of the journal (an inserted row's children) may be freed with it.
void TQXDatSUpdatesJournal::RejectNestedSince(uint32_t ASavePoint, const TQXDatSRow* AParentRow) {
  const auto nestedUnder = [AParentRow](const TQXDatSRow* ARow) {
    for (const TQXDatSRow* row = ARow; row->GetTable()->GetNested();) {
      row = row->GetParentRow();
      if (row == nullptr) return false;
      if (row == AParentRow) return true;
    }
    return false;
  };
  for (;;) {
    TQXDatSRow* row = FLastChange;
    while (row != nullptr && NumberOf(row->ExtraInfo()) >= ASavePoint && !nestedUnder(row))
      row = row->ExtraInfo()->FPriorChange;
    if (row == nullptr || NumberOf(row->ExtraInfo()) < ASavePoint) return;
    // The changes after the latest match are no rows under AParentRow, so they outlive its
    // rejection, which may free the row itself: whether it stayed is read from its successor.
    TQXDatSRow* next = row->ExtraInfo()->FNextChange;
    row->RejectChanges(true);
    const bool stayed = next != nullptr ? next->ExtraInfo()->FPriorChange == row : FLastChange == row;
    // A row that stayed (its state had nothing to reject) must not stop the roll-back.
    if (stayed) UnregisterRow(row);
  }
}

void TQXDatSUpdatesJournal::RejectChanges(TQXDatSObject*) { SetSavePoint(0); }

void TQXDatSUpdatesJournal::AcceptChanges(TQXDatSObject* AOwner) {
  QX_ASSERT(!FAccepting);
  FAccepting = true;
  try {
    TQXDatSRow* row = FFirstChange;
    while (row != nullptr) {
      FTmpNextRow = row->ExtraInfo()->FNextChange;
      // Accepting a deleted row destroys it; the walk goes on from the remembered successor.
      if (Selects(row, AOwner)) row->AcceptChanges(true);
      row = FTmpNextRow;
    }
  } catch (...) {
    FTmpNextRow = nullptr;
    FAccepting = false;
    throw;
  }
  FTmpNextRow = nullptr;
  FAccepting = false;
}

void TQXDatSUpdatesJournal::Clear() {
  TQXDatSRow* row = FFirstChange;
  while (row != nullptr) {
    TQXDatSRowExtraInfo* info = row->ExtraInfo();
    TQXDatSRow* next = info->FNextChange;
    info->FChangeNumber = CNotRegistered;
    info->FNextChange = nullptr;
    info->FPriorChange = nullptr;
    row->ReleaseExtraInfoIfEmpty();
    row = next;
  }
  FChangeNumber = 0;
  FFirstChange = nullptr;
  FLastChange = nullptr;
  FTmpNextRow = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Persistence

void TQXDatSUpdatesJournal::InternalSaveToStorage(TQXStorage* AStorage) {
  AStorage->WriteLongWord(u"SavePoint", FChangeNumber, 0);
  const bool ofManager = !FOwner->InheritsFrom(TQXDatSTable::StaticClass());
  for (TQXDatSRow* row = FFirstChange; row != nullptr; row = row->ExtraInfo()->FNextChange) {
    AStorage->WriteObjectBegin(u"Change");
    if (ofManager) AStorage->WriteInteger(u"TabID", row->GetTable()->GetIndex(), -1);
    AStorage->WriteLongWord(u"RowID", row->GetRowID(), CNotRegistered);
    AStorage->WriteLongWord(u"ChangeNumber", NumberOf(row->ExtraInfo()), CNotRegistered);
    AStorage->WriteObjectEnd(u"Change");
  }
}

// A manager's tables are found by the positions they were stored at, which a table notes while
// it loads; a table this load stored no position for stands at its own. A position no table or
// two tables claim is damage.
TQXDatSTable* TQXDatSUpdatesJournal::StoredTable(TQXStorage* AStorage) const {
  if (FOwner->InheritsFrom(TQXDatSTable::StaticClass())) return static_cast<TQXDatSTable*>(FOwner);
  const int tabID = AStorage->ReadInteger(u"TabID", -1);
  const TQXDatSTableList* tables = FOwner->GetManager()->GetTables();
  TQXDatSTable* found = nullptr;
  for (int i = 0; i < tables->GetCount(); ++i) {
    TQXDatSTable* table = tables->GetItemsI(i);
    if ((table->GetStoredID() == -1 ? i : table->GetStoredID()) != tabID) continue;
    if (found != nullptr) QXDatSStorageError(this, 711, {u"TabID"});
    found = table;
  }
  if (tabID < 0 || found == nullptr) QXDatSStorageError(this, 711, {u"TabID"});
  return found;
}

// A stored delta is checked whole before any row joins the journal: a row listed twice, numbers
// out of order or a number the journal already gave would break the links or the order that
// save points rely on. The journal numbers on past every stored number.
void TQXDatSUpdatesJournal::InternalLoadFromStorage(TQXStorage* AStorage) {
  const uint32_t savePoint = AStorage->ReadLongWord(u"SavePoint", 0);
  std::unordered_map<TQXDatSTable*, std::unordered_map<uint32_t, TQXDatSRow*>> byID;
  std::vector<std::pair<TQXDatSRow*, uint32_t>> changes;
  std::unordered_set<TQXDatSRow*> seen;
  uint32_t floor = FLastChange != nullptr ? NumberOf(FLastChange->ExtraInfo()) + 1 : 0;
  const String name = StreamingName(AStorage);
  while (!AStorage->IsObjectEnd(name)) {
    AStorage->ReadObjectBegin(u"Change");
    TQXDatSTable* table = StoredTable(AStorage);
    const uint32_t rowID = AStorage->ReadLongWord(u"RowID", CNotRegistered);
    const uint32_t number = AStorage->ReadLongWord(u"ChangeNumber", CNotRegistered);
    AStorage->ReadObjectEnd(u"Change");
    if (number == CNotRegistered || number < floor) QXDatSStorageError(this, 711, {u"ChangeNumber"});
    floor = number + 1;
    auto [rows, fresh] = byID.try_emplace(table);
    if (fresh) {
      TQXDatSTableRowList* list = table->GetRows();
      for (int i = 0; i < list->GetCount(); ++i) rows->second.emplace(list->GetItemsI(i)->GetRowID(), list->GetItemsI(i));
    }
    const auto found = rows->second.find(rowID);
    // A change whose row was not stored is dropped.
    if (found == rows->second.end()) continue;
    if (!seen.insert(found->second).second || NumberOf(found->second->ExtraInfo()) != CNotRegistered)
      QXDatSStorageError(this, 711, {u"RowID"});
    changes.emplace_back(found->second, number);
  }
  for (const auto& [row, number] : changes) Append(row, number);
  FChangeNumber = std::max({FChangeNumber, savePoint, floor});
}

}  // namespace Quonix
