// Row lists: the common row list with sorting and duplicates, the per-row aggregate entries, the
// table's rows with their identifiers, a view's rows and a parent row's nested rows.
#include <bit>
#include <memory>
#include <typeinfo>

#include "uQXDatSManager.h"
#include "uQXDatSManager_Internal.h"

namespace Quonix {

using enum TQXDatSNotificationReason;

// ---------------------------------------------------------------------------------------------
// TQXDatSRowListBase

TQXDatSRowListBase::TQXDatSRowListBase() : TQXDatSRowListBase(nullptr, false) {}

TQXDatSRowListBase::TQXDatSRowListBase(TQXDatSObject* AOwner, bool AOwnObjects)
    : TQXDatSList(AOwner, AOwnObjects, srDataChange) {
  SetMembersDecideHearers(false);
}

TClass TQXDatSRowListBase::GetMemberClass() const { return TQXDatSRow::StaticClass(); }

// Rows are told of changes by the operations that make them, not by the broadcast.
void TQXDatSRowListBase::HandleNotification(const TQXDatSNotifyParam&) {}

namespace {

// The two phases of the row sort over the array of row references. Only references move, and
// every move is an exchange (the insertion pass puts its row back when a comparison fails), so a
// failing comparison leaves each row in the list exactly once.
class TRowSorter {
 public:
  TRowSorter(TQXDatSObject** AItems, int ACount, TQXCompareRowsProc ACompare, TQXCompareDataOptions AOptions)
      : FItems(AItems), FCount(ACount), FCompare(ACompare), FOptions(AOptions) {}

  void Sort() {
    // Unlucky or crafted keys can defeat the median of three; past twice the depth a balanced
    // partitioning needs, the range is heap-sorted instead.
    int depth = 0;
    for (int n = FCount; n > 1; n >>= 1) depth += 2;
    QuickSort(0, FCount - 1, depth);
    InsertionSort();
  }

 private:
  int Compare(int AIndex1, int AIndex2) { return Compare(Row(AIndex1), Row(AIndex2)); }
  int Compare(TQXDatSRow* ARow1, TQXDatSRow* ARow2) { return FCompare(ARow1, ARow2, -1, FOptions); }
  TQXDatSRow* Row(int AIndex) const { return static_cast<TQXDatSRow*>(FItems[AIndex]); }
  void Swap(int AIndex1, int AIndex2) { std::swap(FItems[AIndex1], FItems[AIndex2]); }
  // The scans walk the references in order, but the rows lie anywhere in memory: a comparison
  // waits for two rows to arrive from memory unless they were asked for ahead. A row's fields
  // and its first buffer take its first cache lines.
  static constexpr int CPrefetchDistance = 8;
  void Prefetch(int AIndex) const {
    if (AIndex < 0 || AIndex >= FCount) return;
    const char* row = reinterpret_cast<const char*>(FItems[AIndex]);
    __builtin_prefetch(row);
    __builtin_prefetch(row + 64);
    __builtin_prefetch(row + 128);
  }

  // Ranges of at most five rows are left to the insertion pass. The recursion takes the smaller
  // part and the loop the larger, so the stack stays logarithmic whatever the keys.
  void QuickSort(int L, int R, int ADepth) {
    while (R - L > 4) {
      if (ADepth-- == 0) {
        HeapSort(L, R);
        return;
      }
      const int M = (L + R) / 2;
      if (Compare(L, M) > 0) Swap(L, M);
      if (Compare(L, R) > 0) Swap(L, R);
      if (Compare(M, R) > 0) Swap(M, R);
      Swap(M, R - 1);
      TQXDatSRow* pivot = Row(R - 1);
      int i = L, j = R - 1;
      for (;;) {
        ++i;
        --j;
        while (i <= R && (Prefetch(i + CPrefetchDistance), Compare(Row(i), pivot) < 0)) ++i;
        while (j >= L && (Prefetch(j - CPrefetchDistance), Compare(Row(j), pivot) > 0)) --j;
        if (j < i) break;
        Swap(i, j);
      }
      if (i <= R) Swap(R - 1, i);
      if (j - L < R - i) {
        QuickSort(L, j, ADepth);
        L = i + 1;
      } else {
        QuickSort(i + 1, R, ADepth);
        R = j;
      }
    }
  }

  void HeapSort(int L, int R) {
    const int count = R - L + 1;
    for (int k = count / 2 - 1; k >= 0; --k) SiftDown(L, k, count);
    for (int end = count - 1; end > 0; --end) {
      Swap(L, L + end);
      SiftDown(L, 0, end);
    }
  }

  void SiftDown(int ABase, int ARoot, int ACount) {
    for (int child; (child = 2 * ARoot + 1) < ACount; ARoot = child) {
      if (child + 1 < ACount && Compare(ABase + child, ABase + child + 1) < 0) ++child;
      if (Compare(ABase + ARoot, ABase + child) >= 0) return;
      Swap(ABase + ARoot, ABase + child);
    }
  }

  // A row moves left past every row that compares greater (an equal one stops it).
  void InsertionSort() {
    for (int k = 1; k < FCount; ++k) {
      Prefetch(k + CPrefetchDistance);
      TQXDatSObject* row = FItems[k];
      int gap = k;
      try {
        while (gap > 0 && Compare(Row(gap - 1), static_cast<TQXDatSRow*>(row)) > 0) {
          FItems[gap] = FItems[gap - 1];
          --gap;
        }
      } catch (...) {
        FItems[gap] = row;
        throw;
      }
      FItems[gap] = row;
    }
  }

  TQXDatSObject** FItems;
  int FCount;
  TQXCompareRowsProc FCompare;
  TQXCompareDataOptions FOptions;
};

}  // namespace

void TQXDatSRowListBase::Sort(TQXCompareRowsProc ACompare, TQXCompareDataOptions AOptions) {
  QX_ASSERT(ACompare);
  if (GetCount() < 2) return;
  DoReordered();
  // The sort works on the references laid out in one run; they go back also when a comparison
  // fails, each row once.
  TQXDatSListItems& items = GetItems();
  std::vector<TQXDatSObject*> run(static_cast<size_t>(GetCount()));
  for (int i = 0; i < GetCount(); ++i) run[static_cast<size_t>(i)] = items[i];
  const auto putBack = [&] {
    for (int i = 0; i < GetCount(); ++i) items[i] = run[static_cast<size_t>(i)];
  };
  try {
    TRowSorter(run.data(), GetCount(), ACompare, AOptions).Sort();
  } catch (...) {
    putBack();
    throw;
  }
  putBack();
}

namespace {

// The general comparison of a sort by columns, for the lists its keys cannot serve.
struct TColumnsCompare {
  TQXDatSColumnSublist* FColumns;
  TQXDatSColumnSublist* FDescColumns;
  TQXDatSColumnSublist* FCaseInsColumns;
  TQXDatSRowVersion FVersion;
  int Compare(TQXDatSRow* ARow1, TQXDatSRow* ARow2, int, TQXCompareDataOptions AOptions) {
    TQXDatSCompareRowsCache cache;
    const int result = ARow1->CompareRows(FColumns, FDescColumns, FCaseInsColumns, -1, ARow2, nullptr, FVersion,
                                          AOptions - TQXCompareDataOption::coCache, cache);
    if (result != 0) return result;
    return ARow1->GetRowID() < ARow2->GetRowID() ? -1 : ARow1->GetRowID() > ARow2->GetRowID() ? 1 : 0;
  }
};

}  // namespace

void TQXDatSRowListBase::Sort(TQXDatSColumnSublist* AColumns, TQXDatSColumnSublist* ADescColumns,
                              TQXDatSColumnSublist* ACaseInsColumns, TQXCompareDataOptions AOptions,
                              TQXDatSRowVersion AVersion) {
  if (QXDatSSortByKeys(this, AColumns, ADescColumns, ACaseInsColumns, AOptions, AVersion, true, nullptr)) return;
  TColumnsCompare compare{AColumns, ADescColumns, ACaseInsColumns, AVersion};
  Sort(TQXCompareRowsProc(&compare, &TColumnsCompare::Compare), AOptions);
}

void TQXDatSRowListBase::Reorder(const TQXDatSRowArray& ARows) {
  QX_ASSERT(static_cast<int>(ARows.size()) == GetCount());
  if (GetCount() < 2) return;
  DoReordered();
  TQXDatSListItems& items = GetItems();
  for (int i = 0; i < GetCount(); ++i) items[i] = ARows[static_cast<size_t>(i)];
}

// Rows with a null in the key are never duplicates, and symbols count.
void TQXDatSRowListBase::CheckDuplicates(TQXCompareRowsProc ACompare, TQXCompareDataOptions AOptions) {
  QX_ASSERT(ACompare);
  const TQXCompareDataOptions options =
      AOptions + TQXCompareDataOption::coNullsNotEqual - TQXCompareDataOption::coNoSymbols;
  for (int k = 1; k < GetCount(); ++k) {
    if (ACompare(GetItemsI(k - 1), GetItemsI(k), -1, options) != 0) continue;
    const TQXDatSObject* owner = GetOwner();
    const String name = owner != nullptr && owner->InheritsFrom(TQXDatSNamedObject::StaticClass())
                            ? static_cast<const TQXDatSNamedObject*>(owner)->GetName()
                            : String();
    QXDatSError(this, 15, {name});
  }
}

void TQXDatSRowListBase::RemoveDuplicates(TQXCompareRowsProc ACompare, int AColumnCount,
                                          TQXCompareDataOptions AOptions) {
  QX_ASSERT(ACompare);
  for (int k = GetCount() - 1; k >= 1; --k)
    if (ACompare(GetItemsI(k - 1), GetItemsI(k), AColumnCount, AOptions) == 0) RemoveAt(k, false);
}

String TQXDatSRowListBase::GetValuesList(const String& AColumnName, const String& ADelimiter,
                                         const String& ANullText) {
  String text;
  int column = -1;
  for (int k = 0; k < GetCount(); ++k) {
    TQXDatSRow* row = GetItemsI(k);
    if (column < 0) column = row->GetTable()->GetColumns()->ColumnByName(AColumnName)->GetIndex();
    if (k > 0) text += ADelimiter;
    void* value = nullptr;
    uint32_t len = 0;
    text += row->GetData(column, TQXDatSRowVersion::rvDefault, value, 0, len, false)
                ? row->DumpCol(column, false)
                : ANullText;
  }
  return text;
}

String TQXDatSRowListBase::DumpCol(int AColumn, bool AWithNames) {
  const TQXDatSTable* table = GetCount() > 0 ? GetItemsI(0)->GetTable() : GetTable();
  if (table == nullptr) return String();
  const String& name = table->GetColumns()->GetItemsI(AColumn)->GetName();
  return (AWithNames ? name + u": " : String()) + GetValuesList(name, u"; ", u"<null>");
}

// ---------------------------------------------------------------------------------------------
// TQXDatSAggregateSlot, TQXDatSAggregateEntries

Variant* TQXDatSAggregateSlot::Args(int ACount) {
  if (FArgCount == 0) {
    FArgCount = std::max(ACount, 1);
    if (FArgCount > 1) FMoreArgs = std::make_unique<Variant[]>(static_cast<size_t>(FArgCount));
  }
  return FArgCount == 1 ? &FArg : FMoreArgs.get();
}

void TQXDatSAggregateSlot::Attach(TQXDatSAggregateValue* AValue) {
  if (FValue == AValue) return;
  AValue->AddRef();
  if (FValue != nullptr) FValue->RemRef();
  FValue = AValue;
}

void TQXDatSAggregateSlot::Reset() {
  FArgCount = 0;
  FArg = Variant();
  FMoreArgs.reset();
  if (TQXDatSAggregateValue* held = std::exchange(FValue, nullptr)) held->RemRef();
}

TQXDatSAggregateSlot* TQXDatSAggregateEntries::Find(const TQXDatSObject* ARow) const {
  if (FUsed == 0 || ARow == nullptr) return nullptr;
  const size_t mask = FCells.size() - 1;
  for (size_t i = Home(ARow);; i = (i + 1) & mask) {
    const TCell& cell = FCells[i];
    if (cell.Row == ARow) return Record(cell.Record);
    if (cell.Row == nullptr) return nullptr;
  }
}

TQXDatSAggregateSlot* TQXDatSAggregateEntries::Get(const TQXDatSObject* ARow) {
  QX_ASSERT(FStride > 0);
  // At most half full, so that a probe ends soon.
  if ((FUsed + 1) * 2 > FCells.size()) Rehash(std::max<size_t>(64, FCells.size() * 2));
  const size_t mask = FCells.size() - 1;
  size_t i = Home(ARow);
  for (; FCells[i].Row != nullptr; i = (i + 1) & mask)
    if (FCells[i].Row == ARow) return Record(FCells[i].Record);
  uint32_t record;
  if (!FFree.empty()) {
    record = FFree.back();
    FFree.pop_back();
  } else {
    if ((FMade >> CChunkShift) == FChunks.size())
      FChunks.push_back(std::make_unique<TQXDatSAggregateSlot[]>(static_cast<size_t>(FStride) << CChunkShift));
    record = FMade++;
  }
  FCells[i] = TCell{ARow, record};
  ++FUsed;
  return Record(record);
}

// The cells after the freed one that would no longer be reached from their home move up.
void TQXDatSAggregateEntries::Release(const TQXDatSObject* ARow) noexcept {
  if (FUsed == 0 || ARow == nullptr) return;
  const size_t mask = FCells.size() - 1;
  size_t i = Home(ARow);
  for (; FCells[i].Row != ARow; i = (i + 1) & mask)
    if (FCells[i].Row == nullptr) return;
  TQXDatSAggregateSlot* slots = Record(FCells[i].Record);
  for (int slot = 0; slot < FStride; ++slot) slots[slot].Reset();
  FFree.push_back(FCells[i].Record);
  for (size_t j = (i + 1) & mask; FCells[j].Row != nullptr; j = (j + 1) & mask) {
    const size_t home = Home(FCells[j].Row);
    const bool stays = i < j ? home > i && home <= j : home > i || home <= j;
    if (stays) continue;
    FCells[i] = FCells[j];
    i = j;
  }
  FCells[i] = TCell();
  --FUsed;
}

void TQXDatSAggregateEntries::ReleaseAll() noexcept {
  ForEach([this](TQXDatSAggregateSlot* ASlots) {
    for (int slot = 0; slot < FStride; ++slot) ASlots[slot].Reset();
  });
  FCells.clear();
  FUsed = 0;
  FShift = 64;
  FChunks.clear();
  FFree.clear();
  FMade = 0;
}

void TQXDatSAggregateEntries::SetStride(int AStride) {
  if (AStride <= FStride) return;
  for (std::unique_ptr<TQXDatSAggregateSlot[]>& chunk : FChunks) {
    auto grown = std::make_unique<TQXDatSAggregateSlot[]>(static_cast<size_t>(AStride) << CChunkShift);
    for (size_t record = 0; record < (size_t{1} << CChunkShift); ++record)
      std::move(chunk.get() + record * FStride, chunk.get() + (record + 1) * FStride, grown.get() + record * AStride);
    chunk = std::move(grown);
  }
  FStride = AStride;
}

void TQXDatSAggregateEntries::Rehash(size_t ACells) {
  std::vector<TCell> cells(ACells);
  std::swap(cells, FCells);
  FShift = 64 - std::countr_zero(ACells);
  const size_t mask = ACells - 1;
  for (const TCell& cell : cells) {
    if (cell.Row == nullptr) continue;
    size_t i = Home(cell.Row);
    while (FCells[i].Row != nullptr) i = (i + 1) & mask;
    FCells[i] = cell;
  }
}

// ---------------------------------------------------------------------------------------------
// TQXDatSRowListWithAggregates

TQXDatSRowListWithAggregates::~TQXDatSRowListWithAggregates() { FAggregateEntries.ReleaseAll(); }

void TQXDatSRowListWithAggregates::Clear() {
  TQXDatSRowListBase::Clear();
  FAggregateEntries.ReleaseAll();
}

void TQXDatSRowListWithAggregates::AddAggregatesRow(int APosition) {
  if (FAggregateEntries.GetStride() == 0 || APosition < 0 || APosition >= GetCount()) return;
  FAggregateEntries.Release(GetItemsI(APosition));
}

void TQXDatSRowListWithAggregates::RemoveAggregatesRow(const TQXDatSObject* ARow) noexcept {
  FAggregateEntries.Release(ARow);
}

void TQXDatSRowListWithAggregates::ExtractSilently(const TQXDatSObject* AObj) noexcept {
  TQXDatSRowListBase::ExtractSilently(AObj);
  RemoveAggregatesRow(AObj);
}

int TQXDatSRowListWithAggregates::AllocateAggregate() {
  if (FAggregateSlots == ~uint64_t{0}) QXDatSError(this, 30);
  const int slot = std::countr_one(FAggregateSlots);
  // Records grow by the slot taken, so that a view with few aggregates keeps small records; the new
  // slots start empty.
  if (slot >= FAggregateEntries.GetStride()) FAggregateEntries.SetStride(slot + 1);
  FAggregateSlots |= uint64_t{1} << slot;
  FAggregateEntries.ForEach([slot](TQXDatSAggregateSlot* ASlots) { ASlots[slot].Reset(); });
  FAggregateSlotUsed = std::max(FAggregateSlotUsed, slot + 1);
  return slot;
}

void TQXDatSRowListWithAggregates::ClearAggregate(int ASlot) {
  FAggregateEntries.ForEach([ASlot](TQXDatSAggregateSlot* ASlots) { ASlots[ASlot].Reset(); });
}

void TQXDatSRowListWithAggregates::DeleteAggregate(int& ASlot) {
  if (ASlot < 0) return;
  struct TFreeSlot {
    TQXDatSRowListWithAggregates* List;
    int& Slot;
    ~TFreeSlot() {
      List->FAggregateSlots &= ~(uint64_t{1} << Slot);
      if (Slot == List->FAggregateSlotUsed - 1) --List->FAggregateSlotUsed;
      Slot = -1;
    }
  } freeSlot{this, ASlot};
  ClearAggregate(ASlot);
}

void TQXDatSRowListWithAggregates::DeleteAggregates() {
  FAggregateEntries.ReleaseAll();
  FAggregateSlots = 0;
  FAggregateSlotUsed = 0;
}

TQXDatSAggregateSlot& TQXDatSRowListWithAggregates::AggregateSlot(int APosition, int ASlot) {
  return FAggregateEntries.Get(GetItemsI(APosition))[ASlot];
}

TQXDatSAggregateSlot* TQXDatSRowListWithAggregates::FindAggregateSlot(int APosition, int ASlot) const {
  if (APosition < 0 || APosition >= GetCount()) return nullptr;
  TQXDatSAggregateSlot* slots = FAggregateEntries.Find(GetItemsI(APosition));
  return slots != nullptr ? slots + ASlot : nullptr;
}

void TQXDatSRowListWithAggregates::AttachAggregate(int APosition, int ASlot, TQXDatSAggregateValue* AValue) {
  AggregateSlot(APosition, ASlot).Attach(AValue);
}

TQXDatSAggregateValue* TQXDatSRowListWithAggregates::FetchAggregate(int APosition, int ASlot) const {
  const TQXDatSAggregateSlot* slot = FindAggregateSlot(APosition, ASlot);
  return slot != nullptr ? slot->FValue : nullptr;
}

// The row is in the list once the count grew, also when a notice after the insertion failed.
void TQXDatSRowListWithAggregates::AddObjectAt(TQXDatSObject* AObj, int AIndex) {
  const int before = GetCount();
  const int position = AIndex < 0 || AIndex >= before ? before : AIndex;
  try {
    TQXDatSRowListBase::AddObjectAt(AObj, AIndex);
  } catch (...) {
    if (GetCount() > before) AddAggregatesRow(position);
    throw;
  }
  AddAggregatesRow(position);
}

void TQXDatSRowListWithAggregates::RemoveAt(int AIndex, bool ANotDestroy) {
  const int before = GetCount();
  const TQXDatSObject* row = AIndex >= 0 && AIndex < before ? GetItemsI(AIndex) : nullptr;
  try {
    TQXDatSRowListBase::RemoveAt(AIndex, ANotDestroy);
  } catch (...) {
    if (GetCount() < before) RemoveAggregatesRow(row);
    throw;
  }
  if (GetCount() < before) RemoveAggregatesRow(row);
}

// ---------------------------------------------------------------------------------------------
// TQXDatSTableRowList

TQXDatSTableRowList::TQXDatSTableRowList() : TQXDatSTableRowList(nullptr) {}

TQXDatSTableRowList::TQXDatSTableRowList(TQXDatSTable* ATable) : TQXDatSRowListWithAggregates(ATable, true) {}

int TQXDatSTableRowList::GetResultSetNum() const { return FResultSetNum; }
uint32_t TQXDatSTableRowList::GetLastRowID() const { return FLastRowID; }
int TQXDatSTableRowList::GetLastRowCount() const { return FLastRowCount; }
void TQXDatSTableRowList::SetLastRowCount(int AValue) { FLastRowCount = AValue; }

// While rows were only appended their identifiers ascend, so a row is found by a binary search.
int TQXDatSTableRowList::IndexOf(const TQXDatSObject* AObj) const {
  QX_ASSERT(AObj != nullptr);
  if (!FRowIDOrdered) return TQXDatSRowListWithAggregates::IndexOf(AObj);
  const uint32_t id = static_cast<const TQXDatSRow*>(AObj)->GetRowID();
  if (id == UINT32_MAX) return -1;
  int low = 0, high = GetCount() - 1;
  while (low <= high) {
    const int mid = (low + high) / 2;
    const uint32_t midID = GetItemsI(mid)->GetRowID();
    if (midID > id)
      high = mid - 1;
    else if (midID < id)
      low = mid + 1;
    else
      return GetItemsI(mid) == AObj ? mid : -1;
  }
  return -1;
}

TQXDatSRow* TQXDatSTableRowList::Add(const TQXVariantArray& AValues) {
  TQXDatSRow* row = static_cast<TQXDatSTable*>(GetOwner())->NewRow(AValues, true);
  AddEx(row);
  return row;
}

void TQXDatSTableRowList::AddObjectAt(TQXDatSObject* AObj, int AIndex) {
  const bool append = AIndex == -1 || AIndex >= GetCount();
  if (!append) FRowIDOrdered = false;
  TQXDatSRowListWithAggregates::AddObjectAt(AObj, AIndex);
  NoteRowID(append ? GetCount() - 1 : AIndex);
}

void TQXDatSTableRowList::AddFetched(TQXDatSRow* ARow) {
  QX_ASSERT(GetOwner() != nullptr && static_cast<TQXDatSTable*>(GetOwner())->GetNotificationLocked() &&
            static_cast<TQXDatSTable*>(GetOwner())->GetDataHandleMode() == TQXDatSHandleMode::lmHavyFetching);
  // The steps of AddObjectAt's append, in its order, its notices' hooks called directly.
  const int position = GetCount();
  // A row without an identifier gets the next one on entry, which is above every identifier in
  // the list: the order and the counter stay true without a look at the neighbour.
  const bool fresh = ARow->GetRowID() == UINT32_MAX;
  // DoListInserting without its constraint check, which checks nothing in a heavy fetch (no
  // rule runs outside the standard and refreshing modes).
  ARow->CheckListEntry();
  AppendSilently(ARow);
  try {
    ARow->DoListInserted();
  } catch (...) {
    AddAggregatesRow(position);
    throw;
  }
  AddAggregatesRow(position);
  if (!fresh) NoteRowID(position);
}

// Rows moved about are no longer known to ascend by identifier.
void TQXDatSTableRowList::DoReordered() { FRowIDOrdered = false; }

// A row that re-enters keeps the identifier it had, which may be below the last one.
void TQXDatSTableRowList::NoteRowID(int AIndex) {
  const uint32_t id = GetItemsI(AIndex)->GetRowID();
  if (id == UINT32_MAX) return;
  if (id >= FLastRowID) FLastRowID = id + 1;
  if (FRowIDOrdered && AIndex > 0 && GetItemsI(AIndex - 1)->GetRowID() >= id) FRowIDOrdered = false;
}

void TQXDatSTableRowList::RemoveAt(int AIndex, bool ANotDestroy) {
  TQXDatSRowListWithAggregates::RemoveAt(AIndex, ANotDestroy);
  if (GetCount() == 0) FRowIDOrdered = true;
}

// A table whose notices are locked (a whole move or fetch) drops the two notices each row
// would send on its way out, so the rows leave in one pass, as AddFetched brings them in: the
// steps of RemoveAt in its order, the notices' hooks called directly, the last row first. A
// derived table may handle notices of its own: its rows take the usual way.
void TQXDatSTableRowList::Clear() {
  const TQXDatSObject* table = GetOwner();
  if (GetNotificationLocked() ||
      (table != nullptr && table->GetNotificationLocked() && typeid(*table) == typeid(TQXDatSTable))) {
    while (GetCount() > 0) {
      auto* row = static_cast<TQXDatSRow*>(GetItemsI(GetCount() - 1));
      // A refused removal leaves the row, and the ones before it, in the list.
      row->DoListRemoving();
      GetItems().Erase(GetCount() - 1);
      row->SetOwner(nullptr);
      RemoveAggregatesRow(row);
      // Destroyed also when the hook fails.
      std::unique_ptr<TQXDatSRow> doomed(row);
      row->DoListRemoved(GetOwner());
    }
  }
  TQXDatSRowListWithAggregates::Clear();
  FLastRowID = 0;
  FLastRowCount = -1;
  FRowIDOrdered = true;
  ++FResultSetNum;
}
// A row enters the list before it reads its stored identifier, so the identifier it was given on
// entry is corrected afterwards: the counter moves past it and the order is checked again.
void TQXDatSTableRowList::InternalLoadFromStorage(TQXStorage* AStorage) {
  // The rows are read here, not by the list's generic member loop: they are made by the table.
  TQXDatSObject::InternalLoadFromStorage(AStorage);
  auto* table = static_cast<TQXDatSTable*>(GetOwner());
  const String name = StreamingName(AStorage);
  while (!AStorage->IsObjectEnd(name)) {
    TQXDatSRow* row = table->NewRow(false);
    const uint32_t counter = FLastRowID;
    AddEx(row);
    try {
      row->LoadFromStorage(AStorage);
      // The identifier handed out on entry was not kept; a row stored without one keeps it.
      if (row->GetRowID() == UINT32_MAX) row->SetRowID(counter);
      FLastRowID = counter;
      NoteRowID(GetCount() - 1);
      table->GetColumns()->FixAutoIncs(row);
    } catch (...) {
      Remove(row, false);
      throw;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// TQXDatSViewRowList, TQXDatSNestedRowList: they hold references to rows of a table and never
// broadcast.

TQXDatSViewRowList::TQXDatSViewRowList() : TQXDatSViewRowList(nullptr) {}

TQXDatSViewRowList::TQXDatSViewRowList(TQXDatSView* AView) : TQXDatSRowListWithAggregates(AView, false) {
  LockNotification();
}

void TQXDatSViewRowList::SetKeys(std::shared_ptr<const TQXDatSRowKeyPacker> APacker,
                                 TQXDatSRowKeys&& AKeys) {
  QX_ASSERT(AKeys.GetCount() == GetCount());
  FKeys = std::move(AKeys);
  FKeyPacker = std::move(APacker);
}

void TQXDatSViewRowList::DropKeys() {
  FKeyPacker.reset();
  FKeys = TQXDatSRowKeys();
}

const TQXDatSRowKeyPacker* TQXDatSViewRowList::GetKeyPacker() const { return FKeyPacker.get(); }

void TQXDatSViewRowList::UpdateKey(int AIndex, const TQXDatSRowKey* AKey) {
  if (!FKeyPacker) return;
  if (AKey != nullptr)
    FKeys[AIndex] = *AKey;
  else
    FKeyPacker->Pack(GetItemsI(AIndex), TQXDatSRowVersion::rvCurrent, FKeys[AIndex]);
}

// A move is no reorder for the keys: the row's key moves with it.
void TQXDatSViewRowList::Move(int AFromIndex, int AToIndex) {
  FMoving = true;
  TQXDatSRowListWithAggregates::Move(AFromIndex, AToIndex);
  FMoving = false;
  if (FKeyPacker) FKeys.Move(AFromIndex, AToIndex);
}

void TQXDatSViewRowList::ReserveRows(int ACount) { ReserveItems(GetCount() + ACount); }

// Without keys a view's list does nothing for an entering row but keep it and free its aggregate
// entries; with keys, the row's key is packed as AddObjectAt packs it.
void TQXDatSViewRowList::AppendRow(TQXDatSRow* ARow) {
  if (FKeyPacker) {
    AddObject(ARow);
    return;
  }
  AppendUnowned(ARow);
  AddAggregatesRow(GetCount() - 1);
}

// The key is packed before the row enters, so a row whose key cannot be read changes nothing.
void TQXDatSViewRowList::AddObjectAt(TQXDatSObject* AObj, int AIndex) {
  if (FKeyPacker && !FKeyPacker->Fits()) DropKeys();
  if (!FKeyPacker) {
    TQXDatSRowListWithAggregates::AddObjectAt(AObj, AIndex);
    return;
  }
  const int before = GetCount();
  const int position = AIndex < 0 || AIndex >= before ? before : AIndex;
  TQXDatSRowKey key;
  FKeyPacker->Pack(static_cast<TQXDatSRow*>(AObj), TQXDatSRowVersion::rvCurrent, key);
  try {
    TQXDatSRowListWithAggregates::AddObjectAt(AObj, AIndex);
  } catch (...) {
    if (FKeyPacker && GetCount() > before) FKeys.Insert(position, key);
    throw;
  }
  if (FKeyPacker) FKeys.Insert(position, key);
}

void TQXDatSViewRowList::RemoveAt(int AIndex, bool ANotDestroy) {
  const int before = GetCount();
  try {
    TQXDatSRowListWithAggregates::RemoveAt(AIndex, ANotDestroy);
  } catch (...) {
    if (FKeyPacker && GetCount() < before) FKeys.Erase(AIndex);
    throw;
  }
  if (FKeyPacker && GetCount() < before) FKeys.Erase(AIndex);
}

void TQXDatSViewRowList::Clear() {
  DropKeys();
  TQXDatSRowListWithAggregates::Clear();
}

void TQXDatSViewRowList::ExtractSilently(const TQXDatSObject* AObj) noexcept {
  DropKeys();
  TQXDatSRowListWithAggregates::ExtractSilently(AObj);
}

void TQXDatSViewRowList::DoForgetting(int AFrom) {
  DropKeys();
  TQXDatSRowListWithAggregates::DoForgetting(AFrom);
}

void TQXDatSViewRowList::DoReordered() {
  if (!FMoving) DropKeys();
  TQXDatSRowListWithAggregates::DoReordered();
}

TQXDatSNestedRowList::TQXDatSNestedRowList() : TQXDatSNestedRowList(nullptr) {}

TQXDatSNestedRowList::TQXDatSNestedRowList(TQXDatSRow* AParentRow) : TQXDatSRowListBase(AParentRow, false) {
  LockNotification();
}


}  // namespace Quonix
