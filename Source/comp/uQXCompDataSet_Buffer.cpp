// TQXDataSet: record buffers, GetRecord over the source view, fetching, record counts and
// numbers, bookmarks, force-row mode, and field reads and writes in the host's buffer formats.
//
// A record buffer is [calculated area: CalcFieldsSize][TQXRecInfo]: the row is referenced, never
// copied, so scrolling moves no field data. Sizes are size_t throughout; every read is bounded by
// the capacity its caller hands in.
#include <cmath>
#include <cstring>

#include "RtlConsts.h"
#include "RtlString.h"
#include "uQXCompDataSet.h"
#include "uQXStanError.h"

namespace Quonix {

using enum TQXDataSetFlag;
using DT = TQXDataType;
using A = TQXDataAttribute;
using DS = TDataSetState;

namespace {

// Bytes of [AText, AText + ALen) that end on a whole UTF-8 sequence within ALimit bytes.
size_t Utf8Cut(const char* AText, size_t ALen, size_t ALimit) {
  // Text that fits is taken whole. Beyond this point ALen is greater than ALimit, so reading
  // AText[ALimit] below stays inside the text.
  if (ALen <= ALimit) return ALen;
  // The byte at n is the first one left out; while it is a continuation byte, the cut moves back
  // to the start of its sequence. With the bytes 61 C3 A9 and a limit of 2, byte 2 is A9, so n
  // drops to 1, where C3 is a lead byte, and only 61 is kept.
  size_t n = ALimit;
  while (n > 0 && (static_cast<uint8_t>(AText[n]) & 0xC0) == 0x80) --n;
  return n;
}

// A UTF-16 unit of text that may lie unaligned (row values are packed).
char16_t UnitAt(const void* AText, size_t AIndex) {
  char16_t c;
  // The bytes are copied because dereferencing a misaligned char16_t pointer is undefined
  // behaviour.
  std::memcpy(&c, static_cast<const uint8_t*>(AText) + AIndex * sizeof(char16_t), sizeof(c));
  return c;
}

// UTF-16 units within ALimit that do not split a surrogate pair.
size_t Utf16Cut(const void* AText, size_t ALen, size_t ALimit) {
  if (ALen <= ALimit) return ALen;
  size_t n = ALimit;
  // The unit at n is the first one left out. If it is a low surrogate, its high half at n - 1 goes
  // too: for a, b, D83D, DE00 and a limit of 3, unit 3 is DE00 and the result is 2.
  if (const char16_t c = UnitAt(AText, n); n > 0 && c >= 0xDC00 && c <= 0xDFFF) --n;
  return n;
}

// Length up to the terminator or AMax, whichever comes first, so text without a terminator is not
// read past its end.
size_t BoundedLen(const char* AText, size_t AMax) {
  size_t n = 0;
  while (n < AMax && AText[n] != 0) ++n;
  return n;
}

// The same in UTF-16 units: AMax counts units, so a caller holding a byte size must halve it
// first.
size_t BoundedUnits(const void* AText, size_t AMax) {
  size_t n = 0;
  while (n < AMax && UnitAt(AText, n) != 0) ++n;
  return n;
}

// A range test on the enumerator order: a type inserted between dtBlob and dtHBFile becomes a blob
// for every caller here.
bool IsBlobType(DT AType) { return Ord(AType) >= Ord(DT::dtBlob) && Ord(AType) <= Ord(DT::dtHBFile); }

}  // namespace

// =============================================================================================
// Buffers

void TQXDataSet::InitBufferPointers() {
  // Both sizes are taken from the present field layout. FBufferSize depends on the calculated
  // area, so buffers allocated before that area changes size do not fit the new layout.
  SetBookmarkSize(CalcBookmarkSize());
  FBufferSize = RecordBufferLayoutSize({GetCalcFieldsSize(), sizeof(TQXRecInfo)});
  FSetToRecBmk.assign(sizeof(TQXBookmarkData), 0);
}

int TQXDataSet::CalcBookmarkSize() { return static_cast<int>(sizeof(TQXBookmarkData)); }

TRecordBuffer TQXDataSet::AllocRecordBuffer() {
  // Zero means the layout has not been computed yet, so the first allocation computes it.
  if (FBufferSize == 0) InitBufferPointers();
  // The empty parentheses zero-fill the block, so the calculated area starts cleared and FRow
  // starts null.
  TRecordBuffer buffer = new uint8_t[FBufferSize]();
  // Index -1 and identifier UINT32_MAX mark a buffer without a row; BookmarkPosition turns such an
  // identifier away.
  RecInfo(buffer).FRowIndex = -1;
  RecInfo(buffer).FRowID = UINT32_MAX;
  return buffer;
}

// Keeps the row together with its identifier and result set number, the two values by which a
// bookmark finds it again. The row index and bookmark flag are left to the caller, since they
// depend on where the row was met.
void TQXDataSet::SetRecRow(TQXRecInfo& AInfo, TQXDatSRow* ARow) const {
  AInfo.FRow = ARow;
  AInfo.FRowID = ARow ? ARow->GetRowID() : UINT32_MAX;
  AInfo.FResultSetNum = FTable ? FTable->GetRows()->GetResultSetNum() : 0;
}

// Only the buffer is released, not the row it refers to. The caller's pointer is nulled through
// the reference.
void TQXDataSet::FreeRecordBuffer(TRecordBuffer& ABuffer) {
  delete[] ABuffer;
  ABuffer = nullptr;
}

void TQXDataSet::ClearCalcFields(TRecordBuffer ABuffer) {
  // The calculated area lies at the start of the buffer, so clearing that many bytes leaves the
  // TQXRecInfo behind it intact.
  if (GetCalcFieldsSize() > 0) std::memset(ABuffer, 0, GetCalcFieldsSize());
}

// This is the storage size of a table row, not of a record buffer, and it is zero until the
// columns have a layout.
size_t TQXDataSet::GetRecordSize() const {
  if (!FTable || !FTable->GetColumns()->GetHasLayout()) return 0;
  return FTable->GetColumns()->GetStorageSize();
}

// Turns a buffer into its row, with null standing for the force-row buffer. While a new row is
// pending, its buffer yields FNewRow; AForceBufferRead bypasses that and gives the row recorded in
// the buffer itself.
TQXDatSRow* TQXDataSet::GetRow(TRecordBuffer ABuffer, bool AForceBufferRead) {
  if (!ABuffer) ABuffer = FForceRecBuffer;
  if (FNewRow && ABuffer == FNewRowBuffer && !AForceBufferRead) return FNewRow;
  return ABuffer ? RecInfo(ABuffer).FRow : nullptr;
}

TRecordBuffer TQXDataSet::GetActiveRecBuf() {
  // Force-row mode outranks the dataset state, so field reads and writes go to the forced row
  // whatever the dataset is doing.
  if (FForceRecBuffer) return FForceRecBuffer;
  switch (GetState()) {
    case DS::dsBrowse: case DS::dsEdit: case DS::dsInsert: case DS::dsNewValue: case DS::dsOldValue: case DS::dsCurValue:
    case DS::dsBlockRead:
      return ActiveBuffer();
    case DS::dsSetKey: return FKeyBuffer ? FKeyBuffer->FRecBuff : nullptr;
    case DS::dsCalcFields: return CalcBuffer();
    case DS::dsFilter: return TempBuffer();
    // In the remaining states there is no row: GetRow gets null and, with no forced buffer either,
    // returns null, which field reads report as a null value.
    default: return nullptr;
  }
}

TRecordBuffer TQXDataSet::GetStateBuffer() const {
  return FForceRecBuffer ? FForceRecBuffer : TDataSet::GetStateBuffer();
}

TQXDatSRowVersion TQXDataSet::GetRowVersion() {
  // A forced row is read in its default version even if the dataset is in dsOldValue or
  // dsNewValue. Otherwise those two states share the active buffer with browsing and differ only
  // by the version chosen here.
  if (FForceRecBuffer) return TQXDatSRowVersion::rvDefault;
  switch (GetState()) {
    case DS::dsNewValue: return TQXDatSRowVersion::rvProposed;
    case DS::dsOldValue: return TQXDatSRowVersion::rvOriginal;
    default: return TQXDatSRowVersion::rvDefault;
  }
}

int TQXDataSet::GetRowIndex(TRecordBuffer ABuffer) {
  // During a calculation the record being filled sits in CalcBuffer, which need not be the active
  // one.
  if (!ABuffer) ABuffer = GetState() == DS::dsCalcFields ? CalcBuffer() : ActiveBuffer();
  return ABuffer ? RecInfo(ABuffer).FRowIndex : -1;
}

// Presents ARow as the current row without moving the cursor: a private buffer refers to it and
// GetActiveRecBuf prefers that buffer until EndForceRow. ARow must not be null when AWrite is set.
void TQXDataSet::BeginForceRow(TQXDatSRow* ARow, bool AWrite, bool ACalculate) {
  // Force-row mode does not nest: a mode still open is ended first, which also frees its buffer.
  if (FForceRecBuffer) EndForceRow();
  TRecordBuffer buffer = AllocRecordBuffer();
  TQXRecInfo& info = RecInfo(buffer);
  SetRecRow(info, ARow);
  // The forced row has no position in the view, so the index is -1 and the flag is something other
  // than bfCurrent.
  info.FRowIndex = -1;
  info.FBookmarkFlag = static_cast<uint8_t>(TBookmarkFlag::bfBOF);
  // Set before the calculation below, because field access during it finds the row through
  // FForceRecBuffer.
  FForceRecBuffer = buffer;
  if (AWrite) ARow->BeginForceWrite();
  if (ACalculate) GetCalcFields(buffer);
}

void TQXDataSet::EndForceRow() {
  // The member is cleared before anything else, so a second call returns at once and
  // RecordDataChanged below already runs with the normal buffers.
  TRecordBuffer buffer = std::exchange(FForceRecBuffer, nullptr);
  if (!buffer) return;
  TQXDatSRow* row = RecInfo(buffer).FRow;
  // The mode may have been opened without AWrite, or the row's state may have changed since, so
  // the forced write is ended only if it is still in progress.
  if (row && row->GetRowState() == TQXDatSRowState::rsForceWrite) row->EndForceWrite();
  FreeRecordBuffer(buffer);
  RecordDataChanged();
}

// =============================================================================================
// GetRecord and fetching

TGetResult TQXDataSet::GetRecord(TRecordBuffer ABuffer, TGetMode AGetMode, bool ADoCheck) {
  // Moves FRecordIndex as AGetMode asks, fetching while the target lies outside the view, then
  // points the buffer at the row. The index ranges from -1, before the first row, to count, after
  // the last, and these two ends give grBOF and grEOF.
  if (!FSourceView) return TGetResult::grError;
  const auto count = [this] { return FSourceView->GetRows()->GetCount(); };
  switch (AGetMode) {
    case TGetMode::gmCurrent:
      // Each loop ends when the row is there or the fetch brings nothing. FSourceView is tested on
      // every pass because count dereferences it and a fetch runs events in between.
      while (FSourceView && FRecordIndex >= count() && InternalFetchRows(false, true, TQXFetchDirection::fdDown)) {}
      break;
    case TGetMode::gmNext:
      while (FSourceView && FRecordIndex + 1 >= count() && InternalFetchRows(false, true, TQXFetchDirection::fdDown)) {}
      // The index stops at count. With 3 rows and index 2 it becomes 3 and the result is grEOF; a
      // further gmNext leaves it at 3. After a unidirectional fetch, which resets the index to -1,
      // this step lands on row 0 of the new packet.
      if (FSourceView && FRecordIndex < count()) ++FRecordIndex;
      break;
    case TGetMode::gmPrior:
      // An upward fetch adds the number of new rows to FRecordIndex, which is what ends this loop
      // once rows have arrived above.
      while (FSourceView && FRecordIndex - 1 < 0 && InternalFetchRows(false, true, TQXFetchDirection::fdUp)) {}
      if (FRecordIndex >= 0) --FRecordIndex;
      break;
  }
  if (!FSourceView) return TGetResult::grError;
  if (FRecordIndex >= count()) return TGetResult::grEOF;
  if (FRecordIndex < 0) return TGetResult::grBOF;
  // Without a buffer only the cursor moves.
  if (ABuffer) {
    TQXRecInfo& info = RecInfo(ABuffer);
    SetRecRow(info, FSourceView->GetRows()->GetItemsI(FRecordIndex));
    info.FRowIndex = FRecordIndex;
    info.FBookmarkFlag = static_cast<uint8_t>(TBookmarkFlag::bfCurrent);
    // Calculated last, because the calculation reads the row that has just been set in the buffer.
    GetCalcFields(ABuffer);
  }
  return TGetResult::grOK;
}

bool TQXDataSet::GetCurrentRecord(TRecordBuffer ABuffer) {
  // Only a buffer standing on a real record counts; one flagged as before the first or after the
  // last row has none to give.
  if (IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != TBookmarkFlag::bfCurrent) return false;
  try {
    UpdateCursorPos();
    if (!FSourceView || FRecordIndex < 0 || FRecordIndex >= FSourceView->GetRows()->GetCount()) return false;
    // Only the row reference is renewed; the buffer's index and bookmark flag stay as they were.
    SetRecRow(RecInfo(ABuffer), FSourceView->GetRows()->GetItemsI(FRecordIndex));
    return true;
  } catch (...) {
    // An exception while the cursor is being positioned counts as having no current record.
    return false;
  }
}

void TQXDataSet::InternalLast() {
  CheckFetchedAll();
  // The position is one past the last row, so that a following gmPrior steps onto it: with 5 rows
  // the index is 5 and then 4.
  FRecordIndex = FSourceView ? FSourceView->GetRows()->GetCount() : 0;
}

// Brings more rows and keeps FRecordIndex on its row while rows are added above or purged. The
// result tells whether any row arrived, and the loops in GetRecord and InternalSetRecNo rely on it
// to stop.
bool TQXDataSet::InternalFetchRows(bool AAll, bool AAutomatic, TQXFetchDirection ADirection) {
  // Without a client cursor, going up leaves the end of the source behind. If the mark stayed set,
  // the test further down would refuse the fetch.
  if (ADirection == TQXFetchDirection::fdUp && !FClientCursor) FSourceEOF = false;
  // Manual mode refuses only automatic fetches; FetchAll and GetNextPacket pass false for
  // AAutomatic and still get rows.
  if (!FTable || (AAutomatic && GetFetchOptions()->GetMode() == TQXFetchMode::fmManual)) return false;
  // A nested dataset's rows are those of its parent's current row, fetched by the parent.
  if (FParentDataSet) return FParentDataSet->InternalFetchNested(FTable, {TQXPhysFillRowOption::foDetails});
  if (FSourceEOF) return false;
  const bool async = DoIsSourceAsync();
  const bool unidir = FFlags.Contains(dfUnidirectional);
  bool result = false;
  const auto fetch = [&] {
    // The events of an asynchronous fetch are handed to the main thread, while the fetch itself
    // stays in the calling one.
    if (async)
      TThread::Synchronize(nullptr, [this] { DoBeforeGetRecords(); });
    else
      DoBeforeGetRecords();
    // The index of the first new row, reported to DoAfterGetRecords. With 50 rows present and 50
    // more fetched the range is 50 to 99; if 10 rows are purged from the front it becomes 40 to
    // 89.
    int first = FTable->GetRows()->GetCount();
    int n = 0;
    do {
      if (unidir) {
        // The rows about to be cleared are counted first, so record numbers run on: after a packet
        // of 50, row 0 of the next one is record 51.
        FUnidirRecsPurged += FTable->GetRows()->GetCount();
        FTable->Clear();
        FRecordIndex = -1;
        first = 0;
      }
      // Kept to tell a cursor that stood before the first row, which must stay there, from one
      // that the purge correction pushes below zero.
      const int remembered = FRecordIndex;
      // A unidirectional dataset asks for one packet at a time even when AAll is set; the loop
      // then repeats, clearing the table in between, so rows do not pile up.
      n = DoFetch(FTable, AAll && !unidir, ADirection);
      // Rows are purged only while the cursor stands on a row of the view.
      const int p = FSourceView && FRecordIndex >= 0 && FRecordIndex < FSourceView->GetRows()->GetCount()
                        ? DoPurge(FSourceView, ADirection)
                        : 0;
      if (ADirection == TQXFetchDirection::fdUp) {
        // The n new rows count as lying above the cursor, so the index moves down by as many to
        // stay on the same row.
        FRecordIndex += n;
      } else {
        // Purged rows count as lying in front of the cursor: index 120 with 50 rows purged becomes
        // 70.
        FRecordIndex -= p;
        if (FRecordIndex < 0 && remembered != -1) FRecordIndex = 0;
        first = std::max(0, first - p);
      }
      if (n > 0) result = true;
    } while (AAll && n > 0 && FTable);
    // The table is tested again because the fetch may have ended with it gone, and the lines below
    // dereference it.
    if (!FTable) return;
    // Only a downward fetch that brings nothing marks the end; an empty upward fetch says nothing
    // about the rows below.
    if (ADirection == TQXFetchDirection::fdDown && n == 0) FSourceEOF = true;
    // Clearing the table removed the rows the buffers refer to. With no new ones to take their
    // place, the buffers are emptied.
    if (unidir && FSourceView && FSourceView->GetRows()->GetCount() == 0) ClearBuffers();
    if (async)
      TThread::Synchronize(nullptr, [this] { DoAfterGetRecords(0, -1); });
    else
      DoAfterGetRecords(first, FTable->GetRows()->GetCount() - 1);
  };
  // An asynchronous source fetches in its worker thread, which shows no wait cursor (the cursor's
  // counter belongs to the component's thread).
  if (async)
    fetch();
  else
    InWait(fetch);
  return result;
}

void TQXDataSet::CheckBidirectional() {
  if (FFlags.Contains(dfUnidirectional)) DSError(211, {GetDisplayName()});
}

void TQXDataSet::CheckFetchedAll() {
  // Reading to the end would discard a unidirectional dataset's rows on the way, so this raises an
  // error for one instead.
  CheckBidirectional();
  // Rows are brought in only with a client cursor. The fetch counts as automatic, so in manual
  // mode it brings nothing.
  if (FClientCursor) InternalFetchRows(true, true, TQXFetchDirection::fdDown);
}

void TQXDataSet::FetchAll() {
  CheckBrowseMode();
  // The cursor is put on the active record first, so that the fetch corrects the index of that
  // record and Resync finds it again.
  UpdateCursorPos();
  if (InternalFetchRows(true, false, TQXFetchDirection::fdDown)) Resync({});
}

int TQXDataSet::GetNextPacket() {
  CheckActive();
  if (FSourceEOF) return 0;
  UpdateCursorPos();
  // Purged rows are counted in, so the difference is the packet's size even when a unidirectional
  // table is cleared: 50 + 0 before and 30 + 50 after give 30.
  const int before = FTable->GetRows()->GetCount() + FUnidirRecsPurged;
  InternalFetchRows(false, false, TQXFetchDirection::fdDown);
  Resync({});
  return FTable->GetRows()->GetCount() + FUnidirRecsPurged - before;
}

// Lets fetching start over after the end was reached. A record count of -1 makes GetRecordCount
// work out the total again.
void TQXDataSet::FetchAgain() {
  CheckActive();
  FSourceEOF = false;
  FUnidirRecsPurged = 0;
  FRecordCount = -1;
}

// =============================================================================================
// Blobs and details of the current row

namespace {
// The types a blob fetch brings, and those a detail fetch brings.
bool IsOnDemandBlob(DT AType) { return Ord(AType) >= Ord(DT::dtAnsiString) && Ord(AType) <= Ord(DT::dtHBFile); }
bool IsDetail(DT AType) { return AType == DT::dtRowSetRef || AType == DT::dtCursorRef; }

// Every column of the row's table that APredicate selects is fetched.
template <class F>
bool AllFetched(TQXDatSRow* ARow, F APredicate) {
  // A table without any column of the wanted kind also gives true, so the caller drops that part
  // of the request.
  TQXDatSColumnList* columns = ARow->GetTable()->GetColumns();
  for (int i = 0; i < columns->GetCount(); ++i)
    if (APredicate(columns->GetItemsI(i)->GetDataType()) && !ARow->GetFetched(i)) return false;
  return true;
}
}  // namespace

// Completes the current row from the source. Without ATable the row itself is refilled as AOptions
// say; with ATable only the column holding that nested table is fetched, and the result tells
// whether it gained rows.
bool TQXDataSet::InternalFetchNested(TQXDatSTable* ATable, TQXPhysFillRowOptions AOptions) {
  using enum TQXPhysFillRowOption;
  // A nested dataset's own rows come through its parent, as nested rows of the parent's row.
  if (FParentDataSet && !ATable) {
    AOptions.Include(foDetails);
    // The parent receives this dataset's table, by which it finds the column to fetch in its own
    // current row.
    return FParentDataSet->InternalFetchNested(FTable, AOptions);
  }
  // In force-row mode the row presented is the one its handler reads, not the current record.
  if (!FForceRecBuffer) UpdateCursorPos();
  // The active buffer is read with AForceBufferRead, so a pending new row is not taken for the
  // current record.
  TQXDatSRow* row = FForceRecBuffer ? GetRow() : IsEmpty() ? nullptr : GetRow(ActiveBuffer(), true);
  // A detached or locally inserted row has no counterpart in the source yet, so there is nothing
  // to fetch for it.
  if (!row || row->GetRowState() == TQXDatSRowState::rsDetached || row->GetRowState() == TQXDatSRowState::rsInserted)
    return false;
  // Only the top-level dataset has a source: the nested tables of a nested row (a nested
  // dataset's own nested datasets) come through it, for that row.
  TQXDataSet* source = this;
  while (source->FParentDataSet) source = source->FParentDataSet;
  source->CheckOnline(true);
  source->DoBeforeRowRequest();
  bool result = false;
  // A row that is to be cleared loses its pending changes before the fresh values come in.
  if (AOptions.Contains(foClear)) row->RejectChanges();
  if (!ATable) {
    // Parts already present are left out of the request, and if nothing remains no fetch is made
    // and the result is false. With foClear all of it is wanted again, so nothing is left out.
    if (!AOptions.Contains(foClear)) {
      if (AllFetched(row, IsOnDemandBlob)) AOptions.Exclude(foBlobs);
      if (AllFetched(row, IsDetail)) AOptions.Exclude(foDetails);
    }
    if (!AOptions.Empty()) source->InWait([&] { result = source->DoFetch(row, -1, AOptions); });
  } else {
    TQXDatSColumnList* columns = row->GetTable()->GetColumns();
    for (int i = 0; i < columns->GetCount(); ++i) {
      // One column holds ATable. If its rows were fetched before, the loop runs out and the result
      // stays false.
      if (columns->GetItemsI(i)->GetNestedTable() != ATable || row->GetFetched(i)) continue;
      const int before = ATable->GetRows()->GetCount();
      source->InWait([&] { source->DoFetch(row, i, AOptions); });
      // A detail set that turns out empty gives false, so the callers raise no change event for
      // it.
      result = ATable->GetRows()->GetCount() > before;
      break;
    }
  }
  source->DoAfterRowRequest();
  return result;
}

void TQXDataSet::FetchBlobs() {
  CheckActive();
  // While dfOpenBlob is set the change event is held back: FetchBlobsOnDemand sets it because it
  // runs in the middle of a field read.
  if (InternalFetchNested(nullptr, {TQXPhysFillRowOption::foBlobs}) && !FFlags.Contains(dfOpenBlob))
    DataEvent(TDataEvent::deDataSetChange, 0);
}

void TQXDataSet::FetchDetails(TDataSetField* ADataSetField) {
  CheckActive();
  // A null field, or one whose column has no nested table, leaves the table null, and then all
  // details of the row are fetched.
  TQXDatSColumn* col = ADataSetField ? GetFieldColumn(ADataSetField) : nullptr;
  TQXDatSTable* table = col ? col->GetNestedTable() : nullptr;
  if (InternalFetchNested(table, {TQXPhysFillRowOption::foDetails}) && !FFlags.Contains(dfOpenBlob))
    DataEvent(TDataEvent::deDataSetChange, 0);
}

// Drops the values AKind selects from the current row and marks them as not fetched, so that a
// later access can bring them again. The row must not look modified by this.
void TQXDataSet::ClearFetched(bool (*AKind)(TQXDataType)) {
  TQXDatSRow* row = GetActive() && !IsEmpty() ? GetRow(ActiveBuffer(), true) : nullptr;
  if (!row) return;
  const TQXDatSRowState state = row->GetRowState();
  const bool wasUnchanged = state == TQXDatSRowState::rsUnchanged;
  bool edited = false, cleared = false;
  TQXDatSColumnList* columns = row->GetTable()->GetColumns();
  for (int i = 0; i < columns->GetCount(); ++i) {
    if (!AKind(columns->GetItemsI(i)->GetDataType()) || !row->GetFetched(i)) continue;
    // The edit is opened at the first value that really has to go, so a row with nothing to clear
    // is not touched. Detached and force-write rows are written directly.
    if (!edited && state != TQXDatSRowState::rsDetached && state != TQXDatSRowState::rsForceWrite) {
      row->BeginEdit();
      edited = true;
    }
    row->SetData(i, nullptr, 0);
    row->SetFetched(i, false);
    cleared = true;
  }
  if (edited) {
    row->EndEdit();
    // Emptying a value would count as a change, so a row that was unchanged is accepted as it is.
    // A row with changes of its own is not, or those would be lost as pending updates.
    if (wasUnchanged) row->AcceptChanges();
  }
  if (cleared) RecordDataChanged();
}

void TQXDataSet::ClearBlobs() { ClearFetched(IsOnDemandBlob); }

void TQXDataSet::ClearDetails() { ClearFetched(IsDetail); }

void TQXDataSet::FetchBlobsOnDemand(TField* AField) {
  // A calculation runs while the ring is being filled: the cursor must not move under it.
  const DS state = GetState();
  // No blob is fetched in states where the fields do not stand for a settled source record, nor
  // for a field that is no blob. A calculation on a forced row may fetch, as that leaves the
  // cursor alone.
  if (state == DS::dsInsert || state == DS::dsSetKey || state == DS::dsFilter || state == DS::dsNewValue ||
      ((state == DS::dsCalcFields || state == DS::dsInternalCalc) && !FForceRecBuffer) ||
      !dynamic_cast<TBlobField*>(AField))
    return;
  TQXFetchOptions* fetch = GetFetchOptions();
  // In manual mode the application fetches by itself; and blobs both fetched with the rows and
  // cached are already there.
  if (fetch->GetMode() == TQXFetchMode::fmManual ||
      (fetch->GetItems().Contains(TQXFetchItem::fiBlobs) && fetch->GetCache().Contains(TQXFetchItem::fiBlobs)))
    return;
  // An outer call may have set the flag already. Only the call that set it takes it away, on the
  // error path as well.
  const bool opening = FFlags.Contains(dfOpenBlob);
  FFlags.Include(dfOpenBlob);
  try {
    FetchBlobs();
  } catch (...) {
    if (!opening) FFlags.Exclude(dfOpenBlob);
    throw;
  }
  if (!opening) FFlags.Exclude(dfOpenBlob);
}

void TQXDataSet::DoBeforeScroll() {
  TDataSet::DoBeforeScroll();
  const TDataSetState state = GetState();
  // Blobs that are not cached are released before the cursor leaves, while the active buffer still
  // refers to their row. In edit states they stay, since they may hold new values.
  if (!GetFetchOptions()->GetCache().Contains(TQXFetchItem::fiBlobs) &&
      (state == DS::dsBrowse || state == DS::dsBlockRead))
    ClearBlobs();
}

void TQXDataSet::RefreshRecord(bool AClearRow) {
  CheckActive();
  // A pending edit or insert is given up, so the refresh works on the stored record.
  if (GetState() == DS::dsEdit || GetState() == DS::dsInsert) Cancel();
  TQXPhysFillRowOptions options = QXGetFillRowOptions(GetFetchOptions());
  if (AClearRow) options.Include(TQXPhysFillRowOption::foClear);
  // If nothing was fetched, the buffers are still brought in line with the view by Resync;
  // otherwise the change event does the notifying.
  if (!InternalFetchNested(nullptr, options))
    Resync({});
  else if (!FFlags.Contains(dfOpenBlob))
    DataEvent(TDataEvent::deDataSetChange, 0);
}

// Adds a row built from values in column order, then optionally refetches it from the source and
// moves to it. The row returned belongs to the table.
TQXDatSRow* TQXDataSet::RefreshUnknownRecord(const TQXVariantArray& AValues, bool AGoTo, bool ARefresh) {
  CheckActive();
  TQXDatSRow* row = FTable->NewRow(false);
  try {
    row->BeginForceWrite();
    // Surplus values are ignored, and columns without a value are not written here.
    const int count = std::min<int>(static_cast<int>(AValues.size()), FTable->GetColumns()->GetCount());
    for (int i = 0; i < count; ++i) row->SetData(i, AValues[static_cast<size_t>(i)]);
    row->EndForceWrite();
    FTable->GetRows()->Add(row);
    // Accepting makes the row count as a stored record. InternalFetchNested turns away inserted
    // rows, so the refresh below would otherwise do nothing.
    row->AcceptChanges();
  } catch (...) {
    // Once added, the row is the table's and is removed through it; before that it belongs to this
    // method and is deleted here.
    const int index = FTable->GetRows()->IndexOf(row);
    if (index >= 0)
      FTable->GetRows()->RemoveAt(index);
    else
      delete row;
    throw;
  }
  if (ARefresh) {
    // Force-row mode makes InternalFetchNested work on the new row instead of the current record,
    // and it is ended on the error path too.
    BeginForceRow(row, false, false);
    try {
      InternalFetchNested(nullptr, {TQXPhysFillRowOption::foClear, TQXPhysFillRowOption::foUnkRec});
    } catch (...) {
      EndForceRow();
      throw;
    }
    EndForceRow();
  }
  if (AGoTo && FSourceView) {
    // A filter may hide the new row. Its position is then negative and the cursor stays where it
    // is.
    const int position = FSourceView->IndexOf(row, TQXDatSRowVersion::rvDefault);
    if (position >= 0) SetRecNo(position + FUnidirRecsPurged + 1);
  }
  return row;
}

void TQXDataSet::DoAfterRefresh() {
  // The handler is skipped if the dataset is no longer active after the refresh.
  if (GetActive()) TDataSet::DoAfterRefresh();
}

TUpdateStatus TQXDataSet::RowState2UpdateStatus(TQXDatSRowState AState) {
  switch (AState) {
    case TQXDatSRowState::rsInserted: return TUpdateStatus::usInserted;
    case TQXDatSRowState::rsDeleted: return TUpdateStatus::usDeleted;
    case TQXDatSRowState::rsModified: return TUpdateStatus::usModified;
    // Other states, such as detached or force-write, carry no pending update.
    default: return TUpdateStatus::usUnmodified;
  }
}

// =============================================================================================
// Counts and record numbers

int TQXDataSet::GetRecordCount() const {
  if (!GetActive() || !FSourceView) return 0;
  switch (const_cast<TQXDataSet*>(this)->GetFetchOptions()->GetRecordCountMode()) {
    case TQXRecordCountMode::cmVisible: return FSourceView->GetRows()->GetCount();
    // Rows a unidirectional dataset has already discarded still count as fetched: 100 purged and
    // 50 held give 150.
    case TQXRecordCountMode::cmFetched: return FUnidirRecsPurged + FTable->GetRows()->GetCount();
    case TQXRecordCountMode::cmTotal:
      // The total is kept until FetchAgain or other code sets it back to -1, since working it out
      // may mean fetching every row.
      if (FRecordCount == -1) {
        auto* self = const_cast<TQXDataSet*>(this);
        // Rows the dataset itself leaves out (a filter, row states, a nested table's parent) are
        // counted here: a descendant's count of the source would not know them.
        if ((GetDataSetField() && FTable->GetManager()) || IsRanged() ||
            (GetFiltered() && (!GetFilter().empty() || GetOnFilterRecord())) ||
            !FFilterChanges.Contains(TQXUpdateRecordType::rtUnmodified)) {
          self->CheckFetchedAll();
          FRecordCount = FSourceView->GetRows()->GetCount();
        } else {
          self->UpdateRecordCount();
        }
      }
      return FRecordCount;
  }
  return 0;
}

void TQXDataSet::UpdateRecordCount() {
  // Here the total is the number of rows the view shows once all have been fetched, so a
  // unidirectional dataset raises an error.
  CheckFetchedAll();
  FRecordCount = FSourceView ? FSourceView->GetRows()->GetCount() : 0;
}

int TQXDataSet::GetRecNo() const {
  if (!GetActive() || IsEmpty()) return 0;
  // Taken from the active buffer and not from FRecordIndex, which moves apart from the active
  // record while buffers are filled. Index 4 with 100 rows purged is record 105.
  const int index = RecInfo(ActiveBuffer()).FRowIndex;
  return index + FUnidirRecsPurged + 1;
}

void TQXDataSet::InternalSetRecNo(int ARecNo) {
  // The reverse of GetRecNo: record 105 with 100 rows purged is position 4. Numbers below the rows
  // held go to the first one.
  int position = ARecNo - (FUnidirRecsPurged + 1);
  if (position < 0) {
    position = 0;
  } else {
    while (position >= FSourceView->GetRows()->GetCount() && InternalFetchRows(false, true, TQXFetchDirection::fdDown)) {
    }
    // A number past the end gives the last row; with an empty view this yields -1, the position
    // before the first row.
    position = std::min(position, FSourceView->GetRows()->GetCount() - 1);
  }
  FRecordIndex = position;
}

void TQXDataSet::SetRecNo(int AValue) {
  CheckBrowseMode();
  // Setting the present number does nothing, unless dfNoRecNoCmp asks for the full move with its
  // scroll events.
  if (AValue == GetRecNo() && !FFlags.Contains(dfNoRecNoCmp)) return;
  DoBeforeScroll();
  InternalSetRecNo(AValue);
  Resync({TResyncModeItem::rmCenter});
  DoAfterScroll();
}

void TQXDataSet::Resync(TResyncMode AMode) {
  if (GetActive()) TDataSet::Resync(AMode);
}

// =============================================================================================
// Bookmarks

void TQXDataSet::GetBookmarkData(TRecordBuffer ABuffer, uint8_t* AData) const {
  const TQXRecInfo& info = RecInfo(ABuffer);
  // The identifier names the row, the index is only a hint to where it stood, and the result set
  // number ties both to the rows they came from.
  TQXBookmarkData data{info.FRowID, info.FRowIndex, info.FResultSetNum};
  std::memcpy(AData, &data, sizeof(data));
}

void TQXDataSet::SetBookmarkData(TRecordBuffer ABuffer, const uint8_t* AData) {
  TQXBookmarkData data;
  std::memcpy(&data, AData, sizeof(data));
  TQXDatSRow* row = nullptr;
  BookmarkPosition(data, &row);
  SetRecRow(RecInfo(ABuffer), row);
  // The index is the bookmark's own, even if the row was found elsewhere or not at all; in the
  // last case the buffer's row is null.
  RecInfo(ABuffer).FRowIndex = data.FRowIndex;
}

TBookmarkFlag TQXDataSet::GetBookmarkFlag(TRecordBuffer ABuffer) const {
  return static_cast<TBookmarkFlag>(RecInfo(ABuffer).FBookmarkFlag);
}

void TQXDataSet::SetBookmarkFlag(TRecordBuffer ABuffer, TBookmarkFlag AValue) {
  RecInfo(ABuffer).FBookmarkFlag = static_cast<uint8_t>(AValue);
}

namespace {
// The row of AID in the table's rows: a binary search while the identifiers ascend (rows only
// appended), else a walk.
TQXDatSRow* TableRowByID(TQXDatSTableRowList* ARows, uint32_t AID) {
  // The binary search can miss a row that is there if rows were inserted out of order, hence the
  // walk after it. With identifiers 1, 9, 2 and a search for 2, the middle is 9, then 1, and the
  // search ends; the walk finds index 2. An absent identifier costs the full walk.
  int low = 0, high = ARows->GetCount() - 1;
  while (low <= high) {
    const int mid = low + (high - low) / 2;
    TQXDatSRow* row = ARows->GetItemsI(mid);
    if (row->GetRowID() == AID) return row;
    if (row->GetRowID() < AID)
      low = mid + 1;
    else
      high = mid - 1;
  }
  for (int i = 0; i < ARows->GetCount(); ++i)
    if (ARows->GetItemsI(i)->GetRowID() == AID) return ARows->GetItemsI(i);
  return nullptr;
}
}  // namespace

// Returns the row's present position in the view, or -1 if it is gone, hidden, or of another
// result set. ARow, if given, receives the row or null.
int TQXDataSet::BookmarkPosition(const TQXBookmarkData& ABookmark, TQXDatSRow** ARow) const {
  if (ARow) *ARow = nullptr;
  if (!FTable || !FSourceView || ABookmark.FRowID >= UINT32_MAX ||
      ABookmark.FResultSetNum != FTable->GetRows()->GetResultSetNum())
    return -1;
  const auto id = static_cast<uint32_t>(ABookmark.FRowID);
  TQXDatSRowListBase* shown = FSourceView->GetRows();
  int position = -1;
  // The quick way: if the row still stands at its remembered index, no search is needed.
  if (ABookmark.FRowIndex >= 0 && ABookmark.FRowIndex < shown->GetCount() &&
      shown->GetItemsI(ABookmark.FRowIndex)->GetRowID() == id) {
    position = ABookmark.FRowIndex;
  } else if (TQXDatSRow* row = TableRowByID(FTable->GetRows(), id)) {
    // The row exists but has moved, or the view does not show it, in which case the position is
    // negative.
    position = FSourceView->IndexOf(row, TQXDatSRowVersion::rvDefault, ABookmark.FRowIndex);
  }
  if (position >= 0 && ARow) *ARow = shown->GetItemsI(position);
  return position;
}

void TQXDataSet::FollowActiveRow() {
  if (IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != TBookmarkFlag::bfCurrent) return;
  // The row part only: a descendant's bookmark may be longer than the record here.
  TQXBookmarkData data;
  TQXDataSet::GetBookmarkData(ActiveBuffer(), reinterpret_cast<uint8_t*>(&data));
  // Puts the cursor back on the active record when the view's rows have shifted. If the row is no
  // longer shown, its former index is kept, so the cursor stays near the old place.
  const int position = BookmarkPosition(data);
  if (position >= 0)
    FRecordIndex = position;
  else if (data.FRowIndex >= 0)
    FRecordIndex = data.FRowIndex;
}

void TQXDataSet::InternalGotoBookmark(const uint8_t* ABookmark) {
  TQXBookmarkData data;
  std::memcpy(&data, ABookmark, sizeof(data));
  const int position = BookmarkPosition(data);
  // With dfLockNoBMK set a missing row raises no error, and the cursor goes to -1, before the
  // first row.
  if (position < 0 && !FFlags.Contains(dfLockNoBMK)) DSError(200, {GetDisplayName()});
  FRecordIndex = position;
}

void TQXDataSet::InternalSetToRecord(TRecordBuffer ABuffer) {
  // The buffer's row is in the view: the row part finds it, whatever a descendant's bookmark
  // adds (its longer form would not fit this one).
  FSetToRecBmk.assign(sizeof(TQXBookmarkData), 0);
  TQXDataSet::GetBookmarkData(ABuffer, FSetToRecBmk.data());
  TQXDataSet::InternalGotoBookmark(FSetToRecBmk.data());
}

bool TQXDataSet::BookmarkValid(const TBookmark& ABookmark) {
  // A bookmark of another length is not one of this class and must not be copied into the
  // structure.
  if (ABookmark.size() != sizeof(TQXBookmarkData)) return false;
  TQXBookmarkData data;
  std::memcpy(&data, ABookmark.data(), sizeof(data));
  return BookmarkPosition(data) >= 0;
}

int TQXDataSet::CompareBookmarks(const TBookmark& ABookmark1, const TBookmark& ABookmark2) {
  // A bookmark of the wrong length, an empty one included, counts as nil and sorts after any that
  // has the right length.
  const bool nil1 = ABookmark1.size() != sizeof(TQXBookmarkData), nil2 = ABookmark2.size() != sizeof(TQXBookmarkData);
  if (nil1 && nil2) return 0;
  if (nil2) return -1;
  if (nil1) return 1;
  TQXBookmarkData b1, b2;
  std::memcpy(&b1, ABookmark1.data(), sizeof(b1));
  std::memcpy(&b2, ABookmark2.data(), sizeof(b2));
  const int p1 = BookmarkPosition(b1), p2 = BookmarkPosition(b2);
  // Rows that are no longer shown have no order, so the result is 0; equality here does not prove
  // that both mean the same row.
  if (p1 < 0 || p2 < 0) return 0;
  return p1 < p2 ? -1 : p1 > p2 ? 1 : 0;
}

// =============================================================================================
// Field values

TQXDatSRow* TQXDataSet::RowOfItem(TQXDatSRow* ARow, const TQXColMapItem* AItem, bool ACreate) {
  // Follows the item's path of column indexes down to the nested row that holds the field; an
  // empty path gives ARow itself. Reads pass false for ACreate and get null where a level is
  // missing, while writes create that level.
  TQXDatSRow* row = ARow;
  for (int32_t column : AItem->FPath) {
    if (!row) return nullptr;
    TQXDatSRow* nested = row->GetNestedRow(column);
    if (!nested && ACreate) {
      TQXDatSTable* table = row->GetTable()->GetColumns()->GetItemsI(column)->GetNestedTable();
      if (!table) return nullptr;
      nested = table->NewRow(true);
      try {
        // The parent is set before the row joins the table, and if either step throws, the new row
        // is deleted here.
        nested->SetParentRow(row);
        table->GetRows()->Add(nested);
      } catch (...) {
        delete nested;
        throw;
      }
    }
    row = nested;
  }
  return row;
}

// Returns false for a null value. ABuffer may be null, which only asks whether there is a value;
// otherwise at most ACapacity bytes are written.
bool TQXDataSet::ReadColumn(TQXDatSRow* ARow, const TQXColMapItem* AItem, void* ABuffer, size_t ACapacity) {
  TQXDatSColumn* col = AItem->FColumn;
  const DT type = col->GetDataType();
  const int index = AItem->FColumnIndex;
  if (type == DT::dtRowSetRef || type == DT::dtCursorRef) {
    TQXDatSNestedRowList* rows = ARow->GetNestedRows(index);
    // A set of detail rows counts as non-null only when it holds at least one row.
    return rows && rows->GetCount() > 0;
  }
  if (type == DT::dtRowRef || type == DT::dtArrayRef) return ARow->GetNestedRow(index) != nullptr;

  void* value = nullptr;
  uint32_t len = 0;
  // GetData hands back a pointer to the value, which is why the text cases below can trim and cut
  // before anything is copied.
  if (!ARow->GetData(index, GetRowVersion(), value, 0, len, false)) return false;
  auto* out = static_cast<uint8_t*>(ABuffer);
  const auto copy = [&](const void* ASource, size_t ASize) {
    if (out) std::memcpy(out, ASource, std::min(ASize, ACapacity));
  };
  // The format options are looked up only by the types they shape, and once (the lookup is not
  // free).
  TQXFormatOptions* formatOptions = nullptr;
  const auto format = [this, &formatOptions] {
    if (!formatOptions) formatOptions = GetFormatOptions();
    return formatOptions;
  };
  switch (type) {
    case DT::dtCurrency: {
      int64_t raw;
      std::memcpy(&raw, value, sizeof(raw));
      // A currency is stored as an integer in ten-thousandths and given out as a double: 123456
      // becomes 12.3456.
      const double d = static_cast<double>(raw) / 10000.0;
      copy(&d, sizeof(d));
      return true;
    }
    case DT::dtAnsiString: {
      const auto* text = static_cast<const char*>(value);
      size_t n = len;
      // The last character is tested before the option, so most values need no options lookup. The
      // loop strips blanks and control characters alike: AB followed by two blanks has length 2.
      if (col->GetAttributes().Contains(A::caFixedLen) && n > 0 && static_cast<uint8_t>(text[n - 1]) <= 32 &&
          format()->GetStrsTrim())
        while (n > 0 && static_cast<uint8_t>(text[n - 1]) < 33) --n;
      // Tested after trimming, so a fixed-length value of nothing but blanks also reads as null.
      if (n == 0 && format()->GetStrsEmpty2Null()) return false;
      if (out && ACapacity > 0) {
        // One byte is kept for the terminator: with a capacity of 5, six ASCII characters are cut
        // to 4 plus the zero.
        const size_t m = Utf8Cut(text, n, ACapacity - 1);
        std::memcpy(out, text, m);
        out[m] = 0;
      }
      return true;
    }
    case DT::dtWideString: {
      const void* text = value;
      size_t n = len;
      if (col->GetAttributes().Contains(A::caFixedLen) && n > 0 && UnitAt(text, n - 1) <= 32 && format()->GetStrsTrim())
        while (n > 0 && UnitAt(text, n - 1) < 33) --n;
      if (n == 0 && format()->GetStrsEmpty2Null()) return false;
      if (out && ACapacity >= sizeof(char16_t)) {
        // The capacity is in bytes and the length in units: 10 bytes hold 5 units, that is 4 of
        // text and the terminator.
        const size_t m = Utf16Cut(text, n, ACapacity / sizeof(char16_t) - 1);
        std::memcpy(out, text, m * sizeof(char16_t));
        const char16_t zero = 0;
        std::memcpy(out + m * sizeof(char16_t), &zero, sizeof(zero));
      }
      return true;
    }
    case DT::dtByteString: {
      if (col->GetAttributes().Contains(A::caFixedLen)) {
        if (out) {
          // A fixed-length value fills the column's size, with zeros after the stored bytes, as
          // far as the buffer reaches.
          const size_t size = std::min<size_t>(col->GetSize(), ACapacity);
          std::memset(out, 0, size);
          std::memcpy(out, value, std::min<size_t>(len, size));
        }
        return true;
      }
      if (len == 0 && format()->GetStrsEmpty2Null()) return false;
      if (out && ACapacity >= sizeof(uint16_t)) {
        // A variable value is preceded by its length in two bytes, which limits it to 0xFFFF. With
        // a capacity of 12 and 20 bytes stored, 10 are copied and the prefix says 10.
        const size_t n = std::min<size_t>({len, ACapacity - sizeof(uint16_t), 0xFFFF});
        const auto n16 = static_cast<uint16_t>(n);
        std::memcpy(out, &n16, sizeof(n16));
        std::memcpy(out + sizeof(n16), value, n);
      }
      return true;
    }
    case DT::dtGUID: {
      TGUID guid;
      std::memcpy(&guid, value, sizeof(guid));
      const AnsiString text = StringToUtf8(GUIDToString(guid));
      if (out && ACapacity > 0) {
        const size_t m = std::min(text.size(), ACapacity - 1);
        std::memcpy(out, text.data(), m);
        out[m] = 0;
      }
      return true;
    }
    default:
      // Blobs are read through blob streams; here only their presence is asked.
      if (!IsBlobType(type) && !col->GetAttributes().Contains(A::caBlobData))
        copy(value, len);  // a fixed-size value's length is its slot's
      return true;
  }
}

bool TQXDataSet::GetFieldData(int AFieldNo, void* ABuffer, size_t ACapacity) {
  // Field numbers start at 1, so number 1 is entry 0 of FColumns. Unlike the overload taking a
  // field, this one does not fetch a blob that is missing.
  if (AFieldNo <= 0 || static_cast<size_t>(AFieldNo) > FColumns.size()) return false;
  const TQXColMapItem* item = FColumns[static_cast<size_t>(AFieldNo - 1)].get();
  if (!item || !item->FColumn) return false;
  TQXDatSRow* row = RowOfItem(GetRow(GetActiveRecBuf()), item, false);
  return row && ReadColumn(row, item, ABuffer, ACapacity);
}

bool TQXDataSet::GetFieldData(TField* AField, void* ABuffer, size_t ACapacity) {
  // Fields without a number have no column in the table; the base class supplies their values.
  if (AField->GetFieldNo() <= 0) return TDataSet::GetFieldData(AField, ABuffer, ACapacity);
  const TQXColMapItem* item = ColMapItem(AField);
  if (!item || !item->FColumn) return false;
  TQXDatSColumn* col = item->FColumn;
  TQXDatSRow* row = GetRow(GetActiveRecBuf());
  if (row && !item->FPath.empty()) row = RowOfItem(row, item, false);
  // Whether a blob not fetched with its row is null is known once it is fetched.
  if (row && IsBlobType(col->GetDataType()) && !row->GetFetched(col->GetIndex())) {
    FetchBlobsOnDemand(AField);
    // The fetch may move the cursor or alter the row, so the row is looked up again rather than
    // reused.
    row = RowOfItem(GetRow(GetActiveRecBuf()), item, false);
  }
  return row && ReadColumn(row, item, ABuffer, ACapacity);
}

// Gives a pointer to the row's own bytes, not a copy, so it must not be used once the row changes.
// Nothing is fetched here.
bool TQXDataSet::GetBlobData(TField* AField, const uint8_t*& AData, size_t& ASize) {
  TQXDatSColumn* col = GetFieldColumn(AField);
  const TQXColMapItem* item = ColMapItem(AField);
  if (!col || !item) return false;
  TQXDatSRow* row = RowOfItem(GetRow(GetActiveRecBuf()), item, false);
  if (!row) return false;
  void* value = nullptr;
  uint32_t len = 0;
  if (!row->GetData(col->GetIndex(), GetRowVersion(), value, 0, len, false)) return false;
  const DT type = col->GetDataType();
  const size_t charSize = type == DT::dtWideString || type == DT::dtWideMemo || type == DT::dtWideHMemo || type == DT::dtXML ? 2 : 1;
  AData = static_cast<const uint8_t*>(value);
  // The length counts characters, and the size wanted is in bytes: 10 characters of a wide type
  // are 20 bytes.
  ASize = static_cast<size_t>(len) * charSize;
  return true;
}

void TQXDataSet::SetFieldData(TField* AField, const void* ABuffer, size_t ASize) {
  const DS state = GetState();
  // In force-row mode the state, index and read-only checks are all skipped, so a handler can fill
  // a row while the dataset is merely browsing.
  const bool check = !FForceRecBuffer && GetUpdateOptions()->GetCheckUpdatable();
  if (check && !dsWriteModes.Contains(state)) DatabaseError(SNotEditing, this);
  if (AField->GetFieldNo() <= 0) {
    TDataSet::SetFieldData(AField, ABuffer, ASize);
    return;
  }
  // While a key is being set, only fields of the index may take a value.
  if (check && state == DS::dsSetKey && !GetIsIndexField(AField))
    DatabaseErrorFmt(SNotIndexField, {AField->GetDisplayName()}, this);
  if (check) {
    if (state == DS::dsCalcFields && AField->GetFieldKind() != TFieldKind::fkInternalCalc)
      DatabaseError(SNotEditing, this);
    if (AField->GetReadOnly() && state != DS::dsSetKey && state != DS::dsFilter && GetUpdateOptions()->GetCheckReadOnly())
      DatabaseErrorFmt(SFieldReadOnly, {AField->GetDisplayName()}, this);
  }
  // Validation comes before the row is touched, so an exception from it leaves the data as it was.
  AField->Validate(ABuffer, ASize);

  const TQXColMapItem* item = ColMapItem(AField);
  TQXDatSColumn* col = item ? item->FColumn : nullptr;
  if (!col) return;
  TQXDatSRow* row = RowOfItem(GetRow(GetActiveRecBuf()), item, true);
  if (!row) return;

  // The format options are looked up only by the types they shape, and once (the lookup is not
  // free).
  TQXFormatOptions* formatOptions = nullptr;
  const auto format = [this, &formatOptions] {
    if (!formatOptions) formatOptions = GetFormatOptions();
    return formatOptions;
  };
  const DT type = col->GetDataType();
  const bool fixed = col->GetAttributes().Contains(A::caFixedLen);
  // From here on data is what gets stored, and null stands for a null value, as it does when the
  // caller passes no buffer.
  const void* data = ABuffer;
  uint32_t len = 0;
  int64_t currency = 0;
  TGUID guid{};
  // A fixed-size value shorter than its column's (or the double of a currency): the whole width
  // is read, so it comes from a zero-filled copy, never from past the caller's bytes.
  uint8_t fixedCopy[64] = {};  // the widest fixed-size slot is 34 bytes
  const bool variable = type == DT::dtAnsiString || type == DT::dtWideString || type == DT::dtByteString ||
                        type == DT::dtGUID || IsBlobType(type) || col->GetAttributes().Contains(A::caBlobData);
  if (ABuffer && !variable) {
    // The caller passes a currency as a double, so that is the width to compare; other types use
    // the column's slot size. Two bytes given for a four-byte slot are followed by two zeros.
    const size_t width = type == DT::dtCurrency ? sizeof(double) : row->GetTable()->GetColumns()->GetSlotSizes(col->GetIndex());
    if (ASize < width && width <= sizeof(fixedCopy)) {
      std::memcpy(fixedCopy, ABuffer, ASize);
      ABuffer = fixedCopy;
      data = fixedCopy;
    }
  }
  if (ABuffer) {
    switch (type) {
      case DT::dtUnknown: case DT::dtRowSetRef: case DT::dtCursorRef: case DT::dtRowRef: case DT::dtArrayRef:
      case DT::dtParentRowRef:
        // Nested rows and references are not stored as field values, so whatever was passed, null
        // is written.
        data = nullptr;
        break;
      case DT::dtCurrency: {
        double d;
        std::memcpy(&d, ABuffer, sizeof(d));
        // Rounded, not truncated: the product of a decimal fraction can fall just short, and
        // 122.99999 must give 123 and not 122.
        currency = std::llround(d * 10000.0);
        data = &currency;
        break;
      }
      case DT::dtAnsiString: {
        const auto* text = static_cast<const char*>(ABuffer);
        size_t n = BoundedLen(text, ASize);
        // Writing trims blanks only, while reading strips control characters as well.
        if (fixed && format()->GetStrsTrim()) while (n > 0 && text[n - 1] == ' ') --n;
        // The text is cut to the column's size without splitting a character; with the option off
        // it is passed on at full length.
        if (format()->GetStrsTrim2Len()) n = Utf8Cut(text, n, col->GetSize());
        if (n == 0 && format()->GetStrsEmpty2Null()) data = nullptr;
        len = static_cast<uint32_t>(n);
        break;
      }
      case DT::dtWideString: {
        const void* text = ABuffer;
        // ASize is in bytes and the limit in units, so 10 bytes allow 5 units.
        size_t n = BoundedUnits(text, ASize / sizeof(char16_t));
        if (fixed && format()->GetStrsTrim()) while (n > 0 && UnitAt(text, n - 1) == u' ') --n;
        if (format()->GetStrsTrim2Len()) n = Utf16Cut(text, n, col->GetSize());
        if (n == 0 && format()->GetStrsEmpty2Null()) data = nullptr;
        len = static_cast<uint32_t>(n);
        break;
      }
      case DT::dtByteString: {
        size_t n;
        if (fixed) {
          n = std::min<size_t>(col->GetSize(), ASize);
        } else {
          uint16_t prefix = 0;
          if (ASize >= sizeof(prefix)) std::memcpy(&prefix, ABuffer, sizeof(prefix));
          // The prefix is not trusted beyond the bytes really passed: a prefix of 20 in a buffer
          // of 12 gives 10.
          n = std::min<size_t>(prefix, ASize >= sizeof(prefix) ? ASize - sizeof(prefix) : 0);
          data = static_cast<const uint8_t*>(ABuffer) + sizeof(prefix);
          if (format()->GetStrsTrim2Len()) n = std::min<size_t>(n, col->GetSize());
        }
        if (n == 0 && format()->GetStrsEmpty2Null()) data = nullptr;
        len = static_cast<uint32_t>(n);
        break;
      }
      case DT::dtGUID: {
        const auto* text = static_cast<const char*>(ABuffer);
        String s = Utf8ToString(std::string_view(text, BoundedLen(text, ASize)));
        if (s.empty()) {
          if (format()->GetStrsEmpty2Null()) data = nullptr;
        } else {
          // Braces are added only when both are missing. An empty text never gets here: it is
          // stored as null or, without that option, as the all-zero GUID.
          if (s.front() != u'{' && s.back() != u'}') s = u"{" + s + u"}";
          guid = StringToGUID(s);
        }
        if (data) data = &guid;
        break;
      }
      default:
        if (IsBlobType(type) || col->GetAttributes().Contains(A::caBlobData)) {
          // A blob's whole value: characters for text types.
          const bool wide = type == DT::dtWideMemo || type == DT::dtWideHMemo || type == DT::dtXML;
          len = static_cast<uint32_t>(wide ? ASize / sizeof(char16_t) : ASize);
        }
        break;
    }
  }

  bool edited = false;
  const TQXDatSRowState rowState = row->GetRowState();
  const bool calculating = state == DS::dsCalcFields || state == DS::dsInternalCalc;
  if (calculating && rowState == TQXDatSRowState::rsUnchanged) {
    // Ending an edit would leave the row modified: a calculated value alone is no change.
    row->SetCalculatedData(col->GetIndex(), data, len);
  } else {
    // Rows in these states are changed inside an edit; in the others, such as detached or
    // force-write, the value is written directly.
    if (rowState == TQXDatSRowState::rsInserted || rowState == TQXDatSRowState::rsModified ||
        rowState == TQXDatSRowState::rsUnchanged) {
      row->BeginEdit();
      edited = true;
    }
    row->SetData(col->GetIndex(), data, len);
    // Only a calculation ends its edit here. For an ordinary field write the edit stays open after
    // this method returns.
    if (edited && calculating) row->EndEdit(true);
  }
  RecordDataChanged();
  if (state == DS::dsSetKey && FKeyBuffer && !FForceRecBuffer && IsIndexed()) {
    const int position = FSortView->GetSortingMechanism()->GetSortColumnList()->IndexOfName(AField->GetFieldName());
    // Counts the leading index fields up to the last one assigned: with an index on A, B, C,
    // assigning B gives 2. A field outside the index has position -1, adds 0 and changes nothing.
    FKeyBuffer->FAssignedFieldCount = std::max(FKeyBuffer->FAssignedFieldCount, position + 1);
  }
  // Forced rows, calculations and filters write values without telling the controls, because the
  // current record has not been edited by them.
  if (!FForceRecBuffer && state != DS::dsCalcFields && state != DS::dsFilter && state != DS::dsNewValue)
    DataEvent(TDataEvent::deFieldChange, reinterpret_cast<intptr_t>(AField));
}

}  // namespace Quonix
