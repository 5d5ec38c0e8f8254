/*
 * Runs a dataset as a state machine over a ring of record buffers. Descendants supply the cursor
 * through GetRecord and the Internal methods; this code decides when they run, keeps a window of
 * records around the active one and tells the data sources. Opening fills the ring and ends in
 * browse; an edit works on the active buffer, and Post or Cancel returns to browse and rebuilds
 * the window with Resync. The ring holds one buffer more than the window: records are read into
 * that spare, then moved into place. Moves of the cursor first settle a pending edit through
 * CheckBrowseMode.
 */
#include "RtlDataSet.h"

#include <algorithm>
#include <cstring>

#include "RtlConsts.h"
#include "RtlDBSource.h"
#include "RtlDateTime.h"
#include "RtlString.h"

namespace Quonix {

namespace {

using enum TDataSetState;

// A pending open is not active yet; FinishOpen has still to bring it to dsBrowse.
bool IsActiveState(TDataSetState AState) { return AState != dsInactive && AState != dsOpening; }

// Runs ABody, then AFinally whether ABody returned or raised.
template <class TBody, class TFinally>
void RunFinally(TBody&& ABody, TFinally&& AFinally) {
  // On failure AFinally runs inside the handler, so an exception of its own replaces the first
  // one. On success it runs outside the try and so cannot run twice.
  try {
    ABody();
  } catch (...) {
    AFinally();
    throw;
  }
  AFinally();
}

// Cleanup on a failure path: a second failure must not hide the first one.
template <class TCleanup>
void CleanupAfterFailure(TCleanup&& ACleanup) noexcept {
  try {
    ACleanup();
  } catch (...) {
  }
}

// An event without a handler is skipped.
void Fire(const TDataSetNotifyEvent& AEvent, TDataSet* ADataSet) {
  if (AEvent) AEvent(ADataSet);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// EUpdateError

EUpdateError::EUpdateError(const String& AMessage, const String& AContext, int AErrorCode, int APreviousError,
                           std::unique_ptr<Exception> AOriginalException)
    : EDatabaseError(AMessage),
      FContext(AContext),
      FErrorCode(AErrorCode),
      FPreviousError(APreviousError),
      FOriginalException(std::move(AOriginalException)) {}

// The original exception is held by a unique_ptr, which cannot be copied; it is cloned, so each
// copy owns its own.
EUpdateError::EUpdateError(const EUpdateError& E)
    : EDatabaseError(E),
      FContext(E.FContext),
      FErrorCode(E.FErrorCode),
      FPreviousError(E.FPreviousError),
      FOriginalException(E.FOriginalException ? E.FOriginalException->Clone() : nullptr) {}

// ---------------------------------------------------------------------------------------------
// Lifecycle

const TPropTable& TDataSet::StaticPropTable() {
  static const TPropTable table = [] {
    TPropTable t(nullptr);
    TPropTableBuilder<TDataSet>(t)
        .Prop(u"Constraints", &TDataSet::GetConstraints, &TDataSet::SetConstraints)
        .Stored(&TDataSet::IsConstraintsStored);
    return t;
  }();
  return table;
}

TDataSet::TDataSet(TComponent* AOwner)
    : TComponent(AOwner),
      FFields(std::make_unique<TFields>(this)),
      FAggFields(std::make_unique<TFields>(this)),
      FFieldDefs(std::make_unique<TFieldDefs>(this)),
      FIndexDefs(std::make_unique<TIndexDefs>(this)),
      FConstraints(std::make_unique<TCheckConstraints>(this)) {
  // The name is the one under which StaticPropTable registers the collection.
  FConstraints->SetPropName(u"Constraints");
}

TDataSet::~TDataSet() {
  // Marks the component as being destroyed before the close below, which then skips BeforeClose
  // and AfterClose.
  Destroying();
  try {
    // An exception leaving a destructor would end the process, so a failing close is reported here
    // and destruction goes on.
    SetActive(false);
  } catch (const Exception& E) {
    HandleApplicationException(E);
  } catch (...) {
  }
  // Null stands for the streams of all fields; the streams may outlive the dataset and must not
  // reach it any more.
  DetachBlobStreams(nullptr);
  LeaveDataSetField();
  if (FDesigner) FDesigner->FDataSet = nullptr;
  while (!FDataSources.empty()) FDataSources.back()->SetDataSet(nullptr);
  // Fields owned here are freed by the component destructor after this one; they must not reach
  // back into a dataset that is gone.
  for (TFields* list : {FFields.get(), FAggFields.get()}) {
    for (TField* f : list->FList) {
      f->FDataSet = nullptr;
      if (auto* object = dynamic_cast<TObjectField*>(f)) object->SetSubFieldsDataSet(nullptr);
    }
    list->FList.clear();
  }
  TField::PostingChanged();
}

void TDataSet::SetActive(bool AValue) {
  if (GetComponentState().Contains(TComponentStateItem::csReading)) {
    // While the component is being read, its fields and settings may still be to come; the value
    // is only remembered and Loaded acts on it.
    FStreamedActive = AValue;
    return;
  }
  if (AValue) {
    if (FState != dsInactive) return;
    DoBeforeOpen();
    // Cleared right before the cursor opens; SetState sets it when the descendant enters
    // dsOpening.
    FOpenWentPending = false;
    try {
      OpenCursor(false);
    } catch (...) {
      CleanupAfterFailure([this] {
        // The state goes first, so listeners let go of the records before CloseCursor frees them.
        SetState(dsInactive);
        CloseCursor();
      });
      throw;
    }
    // Not FState: a pending open's completion may already have moved it on in another thread.
    if (!FOpenWentPending) FinishOpen();
  } else {
    if (FState == dsInactive) return;
    if (FState == dsOpening) {  // the pending open is abandoned; it never reached AfterOpen
      SetState(dsInactive);
      CloseCursor();
      return;
    }
    bool destroying = GetComponentState().Contains(TComponentStateItem::csDestroying);
    if (!destroying) DoBeforeClose();
    // Links become inactive while the buffers still exist; freeing the buffers first would leave
    // them showing records that are gone.
    SetState(dsInactive);
    CloseCursor();
    if (!destroying) DoAfterClose();
  }
}

void TDataSet::OpenCursor(bool AInfoQuery) {
  if (FDataSetField) {  // a nested dataset shows a record of its parent
    TDataSet* parent = FDataSetField->GetDataSet();
    if (!parent) DatabaseErrorFmt(SDataSetMissing, {FDataSetField->GetDisplayName()}, this);
    // The parent must be open first, since its current record holds the rows shown here.
    parent->Open();
  }
  // An information query reads the field definitions only. In dsOpening the internal open is left
  // to FinishOpen.
  if (AInfoQuery)
    InternalInitFieldDefs();
  else if (FState != dsOpening)
    DoInternalOpen();
}

void TDataSet::DoInternalOpen() {
  // Decided before InternalOpen, which may create fields and so make the count useless as a test.
  FDefaultFields = FFields->GetCount() == 0;
  InternalOpen();
  // Must precede UpdateBufferCount, which does nothing until the flag is set. That call allocates
  // the ring and reads the first records into it.
  FInternalOpenComplete = true;
  UpdateBufferCount();
  // Reading the first record cleared FBOF through ActivateBuffers, yet the dataset does stand at
  // its beginning.
  FBOF = true;
}

void TDataSet::OpenCursorComplete() {
  // A dataset closed while its open was pending is no longer in dsOpening, so a late completion
  // does nothing.
  if (FState == dsOpening) FinishOpen();
}

void TDataSet::FinishOpen() {
  try {
    // Completing an asynchronous open makes and binds the default fields like an open from the
    // closed state; only the descendant's own completion may, not a caller meanwhile.
    FCompletingOpen = true;
    // After an ordinary open OpenCursor has done this already; only a pending open still needs it.
    if (!FInternalOpenComplete) DoInternalOpen();
    FCompletingOpen = false;
  } catch (...) {
    FCompletingOpen = false;
    CleanupAfterFailure([this] {
      SetState(dsInactive);
      CloseCursor();
    });
    throw;
  }
  SetState(dsBrowse);
  DoAfterOpen();
  // AfterScroll announces a current record, so an empty dataset does not raise it.
  if (!IsEmpty()) DoAfterScroll();
}

void TDataSet::CloseCursor() {
  // Nested datasets are found through FBoundDataSetFields, so they are closed before that list is
  // emptied below.
  CloseNestedDataSets();
  // From here on UpdateBufferCount returns at once and cannot allocate the ring again during the
  // close.
  FInternalOpenComplete = false;
  ClearBuffers();
  SetBufListSize(0);
  // The next open must see a count that differs from this one, or SetBufferCount would return
  // without building the ring.
  FBufferCount = 0;
  InternalClose();
  FBoundDataSetFields.clear();
  FDefaultFields = false;
}

void TDataSet::RaiseClosed() const { DatabaseError(SDataSetClosed, this); }

void TDataSet::CheckInactive() const {
  // While FinishOpen runs the internal open, the descendant makes and binds fields in dsOpening,
  // so that one case passes as closed.
  if (FState != dsInactive && !(FState == dsOpening && FCompletingOpen)) DatabaseError(SDataSetOpen, this);
}

void TDataSet::InitFieldDefs() {
  // A descendant reading its definitions inside InternalOpen has its cursor open already.
  if (FState != dsInactive || IsCursorOpen()) {
    WithinUpdate(*FFieldDefs, [this] { InternalInitFieldDefs(); });
  } else {
    // Nothing is open: the cursor is opened only to read the definitions and is closed again on
    // success and on failure.
    try {
      WithinUpdate(*FFieldDefs, [this] { OpenCursor(true); });
    } catch (...) {
      CleanupAfterFailure([this] { CloseCursor(); });
      throw;
    }
    CloseCursor();
  }
  FFieldDefs->SetUpdated(true);
}

void TDataSet::Loaded() {
  TComponent::Loaded();
  if (!FStreamedActive) return;
  // Cleared before the attempt, so a failed open is not tried again by another call.
  FStreamedActive = false;
  RunLoadedStep([this] { SetActive(true); });
}

// To be called from a catch handler. What is no library Exception is thrown on by the bare throw,
// which needs an exception being handled.
void TDataSet::InternalHandleException() {
  std::unique_ptr<Exception> e = AcquireExceptionObject();
  if (!e) throw;
  if (dynamic_cast<const EAbort*>(e.get())) return;  // silent by definition
  HandleApplicationException(*e);
}

void TDataSet::DoBeforeOpen() { Fire(BeforeOpen, this); }
void TDataSet::DoAfterOpen() { Fire(AfterOpen, this); }
void TDataSet::DoBeforeClose() { Fire(BeforeClose, this); }
void TDataSet::DoAfterClose() { Fire(AfterClose, this); }

// ---------------------------------------------------------------------------------------------
// States

void TDataSet::SetState(TDataSetState AValue) {
  if (FState == AValue) return;
  // Remembers that the open went pending even if another thread finishes it before SetActive
  // looks.
  if (AValue == dsOpening) FOpenWentPending = true;
  FState = AValue;
  // The flag belongs to one editing session, so any real change of state starts it afresh.
  FModified = false;
  DataEvent(TDataEvent::deUpdateState, 0);
}

// Changes what field access means without telling anyone: a depth above zero keeps DataEvent from
// reaching listeners. Modified flags go on a stack, so temporary states may nest; each call needs
// its RestoreState, in reverse order, with the state returned here.
TDataSetState TDataSet::SetTempState(TDataSetState AValue) {
  TDataSetState old = FState;
  FTempModified.push_back(FModified);
  ++FTempStateDepth;
  FState = AValue;
  FModified = false;
  return old;
}

void TDataSet::RestoreState(TDataSetState AValue) {
  FState = AValue;
  // Without a temporary state in force, only the state is set and the stack is left alone.
  if (FTempStateDepth == 0) return;
  --FTempStateDepth;
  FModified = FTempModified.back() != 0;
  FTempModified.pop_back();
}

void TDataSet::EndEditModes() {
  switch (FState) {
    case dsEdit:
    case dsInsert:
      // Controls write their pending text first. That can set FModified, so testing the flag
      // earlier could cancel an edit the user had typed.
      UpdateRecord();
      if (FModified)
        Post();
      else
        Cancel();
      break;
    case dsSetKey:
      Post();
      break;
    default:
      break;
  }
}

void TDataSet::UpdateRecord() {
  if (!dsWriteModes.Contains(FState)) DatabaseError(SNotEditing, this);
  DataEvent(TDataEvent::deUpdateRecord, 0);
}

void TDataSet::CheckBiDirectional() const {
  if (FIsUniDirectional) DatabaseError(SDataSetUnidirectional, this);
}

void TDataSet::CheckCanModify() const {
  if (!GetCanModify()) DatabaseError(SDataSetReadOnly, this);
}

// ---------------------------------------------------------------------------------------------
// The record-buffer ring

size_t TDataSet::RecordBufferLayoutSize(std::initializer_list<size_t> AParts) const {
  size_t total = 0;
  for (size_t part : AParts) {
    // Compares the part with the room left instead of adding first, so the sum cannot wrap. With a
    // limit of 100 and a total of 90, a part of 20 exceeds the remaining 10 and raises.
    if (part > C_MaxRecordBufferSize - total)
      DatabaseErrorFmt(SRecordBufferTooLarge, {static_cast<int64_t>(C_MaxRecordBufferSize)}, this);
    total += part;
  }
  return total;
}

TRecordBuffer TDataSet::AllocRecordBuffer() {
  size_t size = RecordBufferLayoutSize({GetRecordSize(), FCalcFieldsSize});
  // The parentheses zero the buffer, and the minimum of one byte covers a record without any data.
  return new uint8_t[std::max<size_t>(size, 1)]();
}

void TDataSet::FreeRecordBuffer(TRecordBuffer& ABuffer) {
  delete[] ABuffer;
  ABuffer = nullptr;
}

void TDataSet::InitRecord(TRecordBuffer ABuffer) {
  RecordDataChanged();
  InternalInitRecord(ABuffer);
  ClearCalcFields(ABuffer);
  // The flag tells MoveCursorTo that no stored record stands behind this buffer, so the cursor is
  // left where it is.
  SetBookmarkFlag(ABuffer, TBookmarkFlag::bfInserted);
}

void TDataSet::ClearCalcFields(TRecordBuffer ABuffer) {
  if (FCalcFieldsSize > 0) std::memset(ABuffer + GetCalcFieldsOffset(), 0, FCalcFieldsSize);
}

void TDataSet::ComputeCalcFields(TRecordBuffer ABuffer) {
  // In dsCalcFields GetStateBuffer returns FCalcBuffer, so the fields read and write ABuffer even
  // when it is not the active record. Keeping the previous buffer lets calculations nest.
  TDataSetState saved = SetTempState(dsCalcFields);
  TRecordBuffer savedCalc = FCalcBuffer;
  FCalcBuffer = ABuffer;
  RunFinally(
      [&] {
        // Buffers are reused for other records; without clearing, a field that the handler skips
        // would show a value of an earlier record.
        ClearCalcFields(ABuffer);
        CalculateFields(ABuffer);
      },
      [&] {
        FCalcBuffer = savedCalc;
        RestoreState(saved);
      });
}

// Lookup values come before OnCalcFields, so a handler can build on them. An internal calculation
// leaves them out.
void TDataSet::CalculateFields(TRecordBuffer) {
  if (FState != dsInternalCalc)
    for (TField* field : FFields->FList)
      if (field->GetFieldKind() == TFieldKind::fkLookup) field->CalcLookupValue();
  DoOnCalcFields();
}

void TDataSet::DoOnCalcFields() { Fire(OnCalcFields, this); }

// Leaves the ring allocated but empty. Both ends are true for no records, and a current record of
// -1 means that no buffer matches the cursor.
void TDataSet::ClearBuffers() {
  RecordDataChanged();
  FRecordCount = 0;
  FActiveRecord = 0;
  FCurrentRecord = -1;
  FBOF = true;
  FEOF = true;
}

void TDataSet::SetBufListSize(size_t ASize) {
  RecordDataChanged();
  while (FBuffers.size() > ASize) {
    TRecordBuffer b = FBuffers.back();
    FBuffers.pop_back();
    FreeRecordBuffer(b);
  }
  // Reserving first means that push_back has no need to reallocate, so a buffer just allocated
  // cannot be lost to a failing growth of the vector.
  FBuffers.reserve(ASize);
  while (FBuffers.size() < ASize) FBuffers.push_back(AllocRecordBuffer());
}

void TDataSet::UpdateBufferCount() {
  if (!FInternalOpenComplete) return;
  // The ring serves the largest window among the links, and holds one record when there are no
  // links.
  int count = 1;
  for (TDataSource* source : FDataSources)
    for (TDataLink* link : source->FDataLinks) count = std::max(count, link->FBufferCount);
  SetBufferCount(count);
}

void TDataSet::SetBufferCount(int AValue) {
  if (AValue == FBufferCount) return;
  bool changed = false;
  // Example: 10 records, active 7, new count 5. dropFront is 7 - 4 = 3, the first three buffers go
  // to the back, the active index becomes 4 and the count is the smaller of 7 and 5.
  if (FRecordCount > AValue) {
    // Keep the active record: drop records before it first, then from the end.
    int dropFront = std::max(0, FActiveRecord - (AValue - 1));
    std::rotate(FBuffers.begin(), FBuffers.begin() + dropFront, FBuffers.end());
    FActiveRecord -= dropFront;
    // When the record under the cursor was dropped, -1 records that no buffer matches it any more.
    FCurrentRecord = FCurrentRecord >= dropFront ? FCurrentRecord - dropFront : -1;
    FRecordCount = std::min(FRecordCount - dropFront, AValue);
    if (FCurrentRecord >= FRecordCount) FCurrentRecord = -1;
    changed = true;
  }
  size_t oldSize = FBuffers.size();
  try {
    // The one extra buffer is the spare that GetNextRecord, GetPriorRecord and Resync read into.
    SetBufListSize(static_cast<size_t>(AValue) + 1);
  } catch (...) {
    // Goes back to the old size after a failed growth. The minimum makes sure that this never
    // allocates inside the handler.
    SetBufListSize(std::min(oldSize, FBuffers.size()));
    throw;
  }
  FBufferCount = AValue;
  // While inserting, the window holds a record the cursor does not know; it fills at the resync
  // after Post or Cancel.
  if (FState != dsInsert) {
    // Records after the window are tried first; those before it fill only the room that is left.
    if (GetNextRecords() > 0) changed = true;
    if (!FIsUniDirectional && GetPriorRecords() > 0) changed = true;
  }
  // During an open the dataset is not active yet, so the first fill raises no event; the state
  // change announces it.
  if (changed && GetActive()) DataEvent(TDataEvent::deDataSetChange, 0);
}

// Moves one buffer to another position, shifting those between; FCurrentRecord follows its buffer.
// The ring is a handful of pointers: a plain shift beats a general rotation on the scroll path.
void TDataSet::MoveBuffer(int ACurIndex, int ANewIndex) {
  if (ACurIndex == ANewIndex) return;
  TRecordBuffer* buffers = FBuffers.data();
  if (ANewIndex - ACurIndex == 1 || ACurIndex - ANewIndex == 1) {  // a ring of one: a swap
    std::swap(buffers[ACurIndex], buffers[ANewIndex]);
    if (FCurrentRecord == ACurIndex)
      FCurrentRecord = ANewIndex;
    else if (FCurrentRecord == ANewIndex)
      FCurrentRecord = ACurIndex;
    return;
  }
  // Example: moving 0 to 3 in A B C D gives B C D A, and a current record of 2, which is C,
  // becomes 1. Only pointers move; the record data stays in place.
  TRecordBuffer moved = buffers[ACurIndex];
  if (ACurIndex < ANewIndex) {
    for (int i = ACurIndex; i < ANewIndex; ++i) buffers[i] = buffers[i + 1];
    if (FCurrentRecord == ACurIndex)
      FCurrentRecord = ANewIndex;
    else if (FCurrentRecord > ACurIndex && FCurrentRecord <= ANewIndex)
      --FCurrentRecord;
  } else {
    for (int i = ACurIndex; i > ANewIndex; --i) buffers[i] = buffers[i - 1];
    if (FCurrentRecord == ACurIndex)
      FCurrentRecord = ANewIndex;
    else if (FCurrentRecord >= ANewIndex && FCurrentRecord < ACurIndex)
      ++FCurrentRecord;
  }
  buffers[ANewIndex] = moved;
}

// Declares buffer 0 the only record of the window. The caller must have put the record that was
// read there first.
void TDataSet::ActivateBuffers() {
  FRecordCount = 1;
  FActiveRecord = 0;
  FCurrentRecord = 0;
  FBOF = false;
  FEOF = false;
}

void TDataSet::MoveCursorTo(int AIndex) {
  // A one-way cursor cannot be sent back to a record, so only the index is noted.
  if (!FIsUniDirectional) {
    TRecordBuffer buffer = FBuffers[static_cast<size_t>(AIndex)];
    switch (GetBookmarkFlag(buffer)) {
      case TBookmarkFlag::bfCurrent:
        InternalSetToRecord(buffer);
        break;
      case TBookmarkFlag::bfBOF:
        InternalFirst();
        break;
      case TBookmarkFlag::bfEOF:
        InternalLast();
        break;
      // A record not stored yet has no place of its own in the cursor.
      case TBookmarkFlag::bfInserted:
        break;
    }
  }
  FCurrentRecord = AIndex;
}

// Reads the record after the window into the spare buffer; a full ring drops its first record.
// The active index stays, so it names the next record when it was the last one.
bool TDataSet::GetNextRecord() {
  RecordDataChanged();
  // The cursor has to stand on the last record of the window, or gmNext would read the successor
  // of some other record.
  if (FRecordCount > 0) SetCurrentRecord(FRecordCount - 1);
  // FRecordCount is the index of the buffer just past the window. It exists even when the window
  // is full, thanks to the spare.
  if (GetRecord(FBuffers[static_cast<size_t>(FRecordCount)], TGetMode::gmNext, true) != TGetResult::grOK) {
    CursorPosChanged();
    return false;
  }
  // In a full ring of 3, the buffers 1 2 3 with 4 in the spare become 2 3 4 with 1 as the new
  // spare. A ring that still has room just counts the spare in.
  if (FRecordCount == 0)
    ActivateBuffers();
  else if (FRecordCount < FBufferCount)
    ++FRecordCount;
  else
    MoveBuffer(0, FRecordCount);
  FCurrentRecord = FRecordCount - 1;
  return true;
}

// Reads the record before the window; a growing window keeps its active record, a full ring
// drops its last one and keeps the active index.
bool TDataSet::GetPriorRecord() {
  CheckBiDirectional();
  RecordDataChanged();
  // Reading backwards starts from the first record of the window.
  if (FRecordCount > 0) SetCurrentRecord(0);
  if (GetRecord(FBuffers[static_cast<size_t>(FRecordCount)], TGetMode::gmPrior, true) != TGetResult::grOK) {
    CursorPosChanged();
    return false;
  }
  if (FRecordCount == 0) {
    ActivateBuffers();
  } else {
    // The spare comes to the front and the others move back one place; in a full ring the last
    // record thereby becomes the spare.
    MoveBuffer(FRecordCount, 0);
    if (FRecordCount < FBufferCount) {
      ++FRecordCount;
      // The active record has moved back one place with the others, so its index follows it.
      ++FActiveRecord;
    }
  }
  FCurrentRecord = 0;
  return true;
}

int TDataSet::GetNextRecords() {
  int count = 0;
  while (FRecordCount < FBufferCount && GetNextRecord()) ++count;
  return count;
}

int TDataSet::GetPriorRecords() {
  int count = 0;
  while (FRecordCount < FBufferCount && GetPriorRecord()) ++count;
  return count;
}

void TDataSet::Resync(TResyncMode AMode) {
  // Without buffers there is no window to rebuild, as after a close.
  if (FBuffers.empty()) return;
  RecordDataChanged();
  // The search reads into the spare, so the window is still whole if rmExact finds nothing and
  // raises.
  TRecordBuffer spare = FBuffers[static_cast<size_t>(FRecordCount)];
  if (AMode.Contains(TResyncModeItem::rmExact)) {
    if (GetRecord(spare, TGetMode::gmCurrent, true) != TGetResult::grOK) DatabaseError(SRecordNotFound, this);
  } else if (GetRecord(spare, TGetMode::gmCurrent, false) != TGetResult::grOK &&
             GetRecord(spare, TGetMode::gmNext, false) != TGetResult::grOK &&
             GetRecord(spare, TGetMode::gmPrior, false) != TGetResult::grOK) {
    // Current, next and prior all failed: no record is left to show. Trying the neighbours is what
    // finds a new current record after a delete.
    ClearBuffers();
    DataEvent(TDataEvent::deDataSetChange, 0);
    return;
  }
  // How many records should stand above the found one: half of the rest when centring, which is 2
  // in a window of 5, else as many as before, so the active row does not jump.
  int before = AMode.Contains(TResyncModeItem::rmCenter) ? (FBufferCount - 1) / 2 : FActiveRecord;
  // The found record becomes the whole window, which then grows around it.
  MoveBuffer(FRecordCount, 0);
  ActivateBuffers();
  RunFinally(
      [&] {
        // Records above come first, up to the wanted row, then those below. If the data ends
        // early, the last step fills the rest from above.
        if (!FIsUniDirectional)
          while (before > 0 && GetPriorRecord()) --before;
        GetNextRecords();
        if (!FIsUniDirectional) GetPriorRecords();
      },
      [&] { DataEvent(TDataEvent::deDataSetChange, 0); });
}

// ---------------------------------------------------------------------------------------------
// Navigation

void TDataSet::First() {
  CheckBrowseMode();
  DoBeforeScroll();
  // With an empty window GetNextRecord does not move the cursor back to a known record, so it
  // reads from where InternalFirst put it.
  ClearBuffers();
  RunFinally(
      [&] {
        InternalFirst();
        GetNextRecord();
        GetNextRecords();
      },
      [&] {
        // ActivateBuffers cleared the flag when the first record arrived.
        FBOF = true;
        DataEvent(TDataEvent::deDataSetChange, 0);
        DoAfterScroll();
      });
}

void TDataSet::Last() {
  CheckBiDirectional();
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  RunFinally(
      [&] {
        InternalLast();
        GetPriorRecord();
        // Each record added in front raises the active index by one, so the last record stays the
        // active one.
        GetPriorRecords();
      },
      [&] {
        FEOF = true;
        DataEvent(TDataEvent::deDataSetChange, 0);
        DoAfterScroll();
      });
}

int TDataSet::MoveBy(int ADistance) {
  CheckBrowseMode();
  int moved = 0;
  DoBeforeScroll();
  // At the end already in the wanted direction: nothing moves, no AfterScroll follows and the
  // result is 0.
  if ((ADistance > 0 && !FEOF) || (ADistance < 0 && !FBOF)) {
    FBOF = false;
    FEOF = false;
    int oldRecordCount = FRecordCount;
    int shift = 0;  // how far the ring's records moved towards its front
    RunFinally(
        [&] {
          for (; ADistance > 0; --ADistance, ++moved) {
            // A step inside the window only changes the index; nothing is read.
            if (FActiveRecord < FRecordCount - 1) {
              ++FActiveRecord;
              continue;
            }
            // Taken before the read, because only a ring that was already full loses its first
            // record and so shifts.
            bool full = FRecordCount == FBufferCount;
            if (!GetNextRecord()) {
              // The steps made so far stand: a move by 5 with 2 records left returns 2 and sets
              // FEOF.
              FEOF = true;
              break;
            }
            if (full) ++shift;
            FActiveRecord = FRecordCount - 1;
          }
          for (; ADistance < 0; ++ADistance, --moved) {
            if (FActiveRecord > 0) {
              --FActiveRecord;
              continue;
            }
            bool full = FRecordCount == FBufferCount;
            if (!GetPriorRecord()) {
              FBOF = true;
              break;
            }
            if (full) --shift;
            FActiveRecord = 0;
          }
        },
        [&] {
          // A window that grew has to be read anew; otherwise the shift is enough. In a full ring
          // of 3 with the last record active, a move by 2 reads twice, gives a shift of 2 and
          // leaves the active index at 2.
          if (FRecordCount != oldRecordCount)
            DataEvent(TDataEvent::deDataSetChange, 0);
          else
            DataEvent(TDataEvent::deDataSetScroll, shift);
          DoAfterScroll();
        });
  }
  return moved;
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  DoBeforeRefresh();
  // Puts the cursor on the active record, so that Resync finds its way back to it after the
  // refresh.
  UpdateCursorPos();
  InternalRefresh();
  Resync({});
  DoAfterRefresh();
}

void TDataSet::DoBeforeScroll() { Fire(BeforeScroll, this); }
void TDataSet::DoAfterScroll() { Fire(AfterScroll, this); }
void TDataSet::DoBeforeRefresh() { Fire(BeforeRefresh, this); }
void TDataSet::DoAfterRefresh() { Fire(AfterRefresh, this); }

// ---------------------------------------------------------------------------------------------
// Bookmarks

TBookmark TDataSet::GetBookmark() const {
  // An inserted record has no bookmark of its own yet, so it gives an empty one, as do an empty
  // dataset and the remaining states.
  bool available = (FState == dsBrowse || FState == dsEdit || FState == dsInsert) && !IsEmpty() &&
                   GetBookmarkFlag(ActiveBuffer()) == TBookmarkFlag::bfCurrent;
  if (!available || FBookmarkSize <= 0) return {};
  TBookmark bookmark(static_cast<size_t>(FBookmarkSize));
  GetBookmarkData(ActiveBuffer(), bookmark.data());
  return bookmark;
}

void TDataSet::GotoBookmark(const TBookmark& ABookmark) {
  if (ABookmark.empty()) return;
  // The descendant gets a bare pointer without a length, so a bookmark of another size must not
  // reach it.
  if (ABookmark.size() != static_cast<size_t>(FBookmarkSize))
    DatabaseErrorFmt(SInvalidBookmark, {static_cast<int64_t>(ABookmark.size()), FBookmarkSize}, this);
  CheckBrowseMode();
  DoBeforeScroll();
  InternalGotoBookmark(ABookmark.data());
  // Exact raises when the record is gone instead of settling on a neighbour; centre shows records
  // on both sides of it.
  Resync({TResyncModeItem::rmExact, TResyncModeItem::rmCenter});
  DoAfterScroll();
}

int TDataSet::CompareBookmarks(const TBookmark& ABookmark1, const TBookmark& ABookmark2) {
  // Only emptiness is compared here: two empty or two filled bookmarks give 0, an empty one
  // against a filled one gives 1. Ordering filled ones takes a descendant that knows their
  // content.
  if (ABookmark1.empty() == ABookmark2.empty()) return 0;
  return ABookmark1.empty() ? 1 : -1;
}

void TDataSet::InternalSetToRecord(TRecordBuffer ABuffer) {
  if (FBookmarkSize <= 0) return;
  // A member is used rather than a local, so its memory is reused at each cursor move.
  FSetToRecBookmark.resize(static_cast<size_t>(FBookmarkSize));
  GetBookmarkData(ABuffer, FSetToRecBookmark.data());
  InternalGotoBookmark(FSetToRecBookmark.data());
}

// ---------------------------------------------------------------------------------------------
// Editing

// Runs an editing operation on the active record; OnEditError, OnPostError or OnDeleteError
// decides what a database error becomes.
void TDataSet::CheckOperation(void (TDataSet::*AOperation)(), const TDataSetErrorEvent& AErrorEvent) {
  for (;;) {
    try {
      // Inside the try and the loop: a failed positioning reaches the handler too, and each retry
      // starts from the active record again.
      UpdateCursorPos();
      (this->*AOperation)();
      return;
    } catch (EDatabaseError& E) {
      if (!AErrorEvent) throw;
      // A handler that decides nothing lets the error through.
      TDataAction action = TDataAction::daFail;
      AErrorEvent(this, E, action);
      if (action == TDataAction::daFail) throw;
      // Abort raises the silent exception, which leaves the loop. What remains is a retry.
      if (action == TDataAction::daAbort) Abort();
    }
  }
}

void TDataSet::Edit() {
  if (FState == dsEdit || FState == dsInsert) return;
  // There is no record to edit in an empty dataset, so editing starts a new one.
  if (FRecordCount == 0) {
    Insert();
    return;
  }
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeEdit();
  // Runs before the state changes: if the descendant refuses, the dataset is still browsing.
  CheckOperation(&TDataSet::InternalEdit, OnEditError);
  RecordDataChanged();  // an edit may give the record data a place of its own
  ClearBlobsModified();
  // Calculated values are brought up to date before the controls hear of the edit.
  GetCalcFields(ActiveBuffer());
  SetState(dsEdit);
  DataEvent(TDataEvent::deRecordChange, 0);
  DoAfterEdit();
}

void TDataSet::BeginInsertAppend() {
  CheckBrowseMode();
  // Checked before the events, so BeforeInsert is not raised for a dataset that cannot be
  // modified.
  CheckCanModify();
  ClearBlobsModified();
  DoBeforeInsert();
  DoBeforeScroll();
}

// Fills the new record's buffer and lets the descendant prepare it; a failure there shows the
// records again. Then the insert state and OnNewRecord.
void TDataSet::EndInsertAppend(const std::function<void()>& AFillBuffer) {
  try {
    AFillBuffer();
    InternalInsert();
  } catch (...) {
    CleanupAfterFailure([this] { Resync({}); });
    throw;
  }
  // The state must be dsInsert before OnNewRecord runs, because its handler writes default values
  // into the fields.
  SetState(dsInsert);
  try {
    DoOnNewRecord();
  } catch (...) {
    // The new record never reached the user: drop it and show the records again.
    CleanupAfterFailure([this] {
      InternalCancel();
      SetState(dsBrowse);
      Resync({});
    });
    throw;
  }
  // Defaults set by OnNewRecord do not count as a change. An untouched new record is therefore
  // cancelled, not posted, when EndEditModes leaves it.
  FModified = false;
  DataEvent(TDataEvent::deDataSetChange, 0);
  DoAfterInsert();
  DoAfterScroll();
}

// The new buffer takes the active position; it carries the bookmark of the record it is inserted
// before, so the descendant knows where the record goes and Cancel finds the way back.
void TDataSet::Insert() {
  BeginInsertAppend();
  // Emptiness and bookmark are taken before MoveBuffer, after which the active position holds the
  // new record's buffer.
  bool wasEmpty = IsEmpty();
  TBookmark before = GetBookmark();
  UpdateCursorPos();
  // Example: A B C in a full ring with B active becomes A, new, B, and C falls into the spare
  // position. With room left, the count grows and C stays.
  MoveBuffer(FRecordCount, FActiveRecord);
  if (FRecordCount < FBufferCount)
    ++FRecordCount;
  else if (FCurrentRecord >= FRecordCount)
    FCurrentRecord = -1;  // the cursor's record left the full ring
  EndInsertAppend([&] {
    TRecordBuffer buffer = FBuffers[static_cast<size_t>(FActiveRecord)];
    InitRecord(buffer);
    // With no record to insert before, the flag for the beginning gives the place.
    if (wasEmpty)
      SetBookmarkFlag(buffer, TBookmarkFlag::bfBOF);
    else if (!before.empty())
      SetBookmarkData(buffer, before.data());
  });
}

void TDataSet::Append() {
  BeginInsertAppend();
  // The new record starts a window of its own, and the records above it are read again from the
  // end.
  ClearBuffers();
  EndInsertAppend([&] {
    TRecordBuffer buffer = FBuffers[0];
    InitRecord(buffer);
    // MoveCursorTo answers this flag with InternalLast, the point from which reading backwards
    // yields the last records.
    SetBookmarkFlag(buffer, TBookmarkFlag::bfEOF);
    FRecordCount = 1;
    FBOF = false;
    // Each record read in front raises the active index, so the new record stays active at the
    // bottom.
    if (!FIsUniDirectional) GetPriorRecords();
  });
}

void TDataSet::Post() {
  // Controls write their text into the fields before anything is checked or stored. It also raises
  // when the dataset is not in a writing state.
  UpdateRecord();
  switch (FState) {
    case dsEdit:
    case dsInsert:
      // Detail datasets settle their own pending edits before this record is stored.
      DataEvent(TDataEvent::deCheckBrowseMode, 0);
      DoBeforePost();
      // If this raises, the state is still edit or insert, so the user can correct the record and
      // post again.
      CheckOperation(&TDataSet::InternalPost, OnPostError);
      SetState(dsBrowse);
      // Not exact, so a neighbour is shown if the posted record cannot be read at its place any
      // more.
      Resync({});
      DoAfterPost();
      break;
    case dsSetKey:
      // Ending a key entry stores nothing and moves nothing here.
      SetState(dsBrowse);
      break;
    default:
      break;
  }
}

void TDataSet::Cancel() {
  switch (FState) {
    case dsEdit:
    case dsInsert:
      DataEvent(TDataEvent::deCheckBrowseMode, 0);
      DoBeforeCancel();
      // An edit goes back to its own record; an inserted buffer has no stored record for the
      // cursor to stand on.
      if (FState == dsEdit) UpdateCursorPos();
      for (TField* field : FFields->FList)
        if (field->IsBlob()) CloseBlob(field);
      // The descendant drops its changes before Resync reads the record again; the other way
      // round, the window would show the cancelled values.
      InternalCancel();
      SetState(dsBrowse);
      Resync({});
      DoAfterCancel();
      break;
    case dsSetKey:
      SetState(dsBrowse);
      break;
    default:
      break;
  }
}

void TDataSet::Delete() {
  CheckActive();
  // A new record was never stored, so dropping it is all that deleting means; a key entry just
  // ends.
  if (FState == dsInsert || FState == dsSetKey) {
    Cancel();
    return;
  }
  if (FRecordCount == 0) DatabaseError(SDataSetEmpty, this);
  CheckCanModify();
  DataEvent(TDataEvent::deCheckBrowseMode, 0);
  DoBeforeDelete();
  DoBeforeScroll();
  // A failed delete leaves the state and the window untouched.
  CheckOperation(&TDataSet::InternalDelete, OnDeleteError);
  SetState(dsBrowse);
  // The deleted record cannot be read, so the window settles on the next one, or on the prior one
  // at the end.
  Resync({});
  DoAfterDelete();
  DoAfterScroll();
}

void TDataSet::InternalPost() { CheckRequiredFields(); }

void TDataSet::CheckRequiredFields() {
  for (TField* field : FFields->FList) {
    // Read-only fields are passed over, since the user could not fill them in.
    if (field->GetFieldKind() != TFieldKind::fkData || !field->GetRequired() || field->GetReadOnly() ||
        !field->GetIsNull())
      continue;
    // The address of a local is handed to the controls: the one that takes the focus clears it, so
    // later ones leave the focus alone. The event is over before the local goes away.
    TField* focus = field;
    DataEvent(TDataEvent::deFocusControl, reinterpret_cast<intptr_t>(&focus));
    DatabaseErrorFmt(SFieldRequired, {field->GetDisplayName()}, this);
  }
}

void TDataSet::DoOnNewRecord() { Fire(OnNewRecord, this); }
void TDataSet::DoBeforeInsert() { Fire(BeforeInsert, this); }
void TDataSet::DoAfterInsert() { Fire(AfterInsert, this); }
void TDataSet::DoBeforeEdit() { Fire(BeforeEdit, this); }
void TDataSet::DoAfterEdit() { Fire(AfterEdit, this); }
void TDataSet::DoBeforePost() { Fire(BeforePost, this); }
void TDataSet::DoAfterPost() { Fire(AfterPost, this); }
void TDataSet::DoBeforeCancel() { Fire(BeforeCancel, this); }
void TDataSet::DoAfterCancel() { Fire(AfterCancel, this); }
void TDataSet::DoBeforeDelete() { Fire(BeforeDelete, this); }
void TDataSet::DoAfterDelete() { Fire(AfterDelete, this); }

// ---------------------------------------------------------------------------------------------
// Fields

namespace {

bool IsCalculated(const TField* AField) {
  return AField->GetFieldKind() == TFieldKind::fkCalculated || AField->GetFieldKind() == TFieldKind::fkLookup;
}

// A calculated field's value takes this much of the calculated area after its null flag.
size_t CalcValueSize(const TField* AField) {
  // A BCD value is kept as a scaled 64-bit Currency; GetFieldData and SetFieldData convert on the
  // way out and in.
  return AField->GetDataType() == TFieldType::ftBCD ? sizeof(Currency) : AField->GetDataSize();
}

// The definition of the field at APosition of the field list. Default fields stand in the order
// of their definitions, and names are unique in the list: a definition in the field's place with
// exactly its name is the one a search by name finds.
TFieldDef* DefinitionOf(const TFieldDefs* ADefs, const TField* AField, size_t APosition) {
  if (APosition < static_cast<size_t>(ADefs->GetCount())) {
    TFieldDef* def = ADefs->GetItems(static_cast<int>(APosition));
    if (!def->GetName().empty() && def->GetName() == AField->GetFieldName()) return def;
  }
  // Fields set up by hand may stand in another order than the definitions, so the search by name
  // follows.
  return ADefs->FindDef(AField->GetFieldName());
}

bool TypesFit(TFieldType AFieldType, TFieldType ADefType) {
  using enum TFieldType;
  auto both = [&](TFieldType A, TFieldType B) {
    // Fits when both types belong to the pair, in either order: an ftAutoInc field binds to an
    // ftInteger definition and the reverse.
    return (AFieldType == A || AFieldType == B) && (ADefType == A || ADefType == B);
  };
  return AFieldType == ADefType || both(ftString, ftFixedChar) || both(ftWideString, ftFixedWideChar) ||
         both(ftInteger, ftAutoInc);
}

String FieldTypeName(TFieldType AType) { return GetEnumName(AType).substr(2); }  // without "ft"

}  // namespace

// The null flag and value of a calculated field in the record of the state; null without one.
uint8_t* TDataSet::CalcFieldArea(TField* AField) const {
  TRecordBuffer buffer = GetStateBuffer();
  if (!buffer) return nullptr;
  // Only bound fields have their place in the area.
  QX_ASSERT(AField->GetOffset() + 1 + CalcValueSize(AField) <= FCalcFieldsSize);
  return buffer + GetCalcFieldsOffset() + AField->GetOffset();
}

bool TDataSet::GetFieldData(TField* AField, void* ABuffer, size_t ACapacity) {
  // Bound data fields are read by the descendant through the field number; only calculated and
  // lookup values live in the area below.
  if (AField->GetFieldNo() > 0 || !IsCalculated(AField)) return GetFieldData(AField->GetFieldNo(), ABuffer, ACapacity);
  const uint8_t* area = CalcFieldArea(AField);
  // The first byte says whether there is a value; zero means null.
  if (!area || !area[0]) return false;
  // Without a target buffer the caller only asks whether the field has a value.
  if (!ABuffer) return true;
  if (AField->GetDataType() == TFieldType::ftBCD) {
    TBcd value;
    // The value stands one byte after the flag and may be unaligned, so it is fetched through
    // ReadNative and not through a typed pointer.
    CurrToBCD(Currency::FromRaw(ReadNative<int64_t>(area + 1)), value, 32, 4);
    std::memcpy(ABuffer, &value, std::min(ACapacity, sizeof value));
  } else {
    std::memcpy(ABuffer, area + 1, std::min(ACapacity, CalcValueSize(AField)));
  }
  return true;
}

void TDataSet::SetFieldData(TField* AField, const void* ABuffer, size_t ASize) {
  if (!dsWriteModes.Contains(FState)) DatabaseError(SNotEditing, this);
  RecordDataChanged();
  // Storing the fields of the record itself is left to the descendant.
  if (AField->GetFieldNo() > 0 || !IsCalculated(AField)) return;
  uint8_t* area = CalcFieldArea(AField);
  if (!area) return;
  size_t size = CalcValueSize(AField);
  if (ABuffer && AField->GetDataType() == TFieldType::ftBCD) {
    // Starts from a complete value, so a shorter input leaves no part of it undefined.
    TBcd value = NullBcd;
    std::memcpy(&value, ABuffer, std::min(ASize, sizeof value));
    Currency money;
    if (!BcdToCurr(value, money)) DatabaseErrorFmt(SFieldOutOfRange, {AField->GetDisplayName()});
    std::memcpy(area + 1, &money.Value, size);
  } else {
    // Zeroing first keeps the tail of a longer, earlier value from showing behind a shorter one.
    std::memset(area + 1, 0, size);
    if (ABuffer) std::memcpy(area + 1, ABuffer, std::min(ASize, size));
  }
  area[0] = ABuffer != nullptr;
  // Values set while calculating, filtering or supplying new values are no user edits and must not
  // set off change handling.
  if (FState != dsCalcFields && FState != dsFilter && FState != dsNewValue)
    DataEvent(TDataEvent::deFieldChange, reinterpret_cast<intptr_t>(AField));
}

// Chooses the record that field access works on. A filter tests a record outside the window, hence
// the separate buffer; states not listed have none, and calculated fields then read as null.
TRecordBuffer TDataSet::GetStateBuffer() const {
  switch (FState) {
    case dsCalcFields:
      return FCalcBuffer;
    case dsFilter:
      return TempBuffer();
    case dsBrowse:
    case dsEdit:
    case dsInsert:
    case dsNewValue:
    case dsOldValue:
    case dsCurValue:
    case dsBlockRead:
      return ActiveBuffer();
    default:
      return nullptr;
  }
}

Variant TDataSet::GetStateFieldValue(TDataSetState AState, TField* AField) {
  if (AField->GetFieldKind() != TFieldKind::fkData && AField->GetFieldKind() != TFieldKind::fkInternalCalc)
    return Variant::Null();
  // Field reads follow the state, so one read through the normal path yields the old, new or
  // current value; the descendant tells them apart by the state.
  TDataSetState saved = SetTempState(AState);
  bool validating = AField->FValidating;
  AField->FValidating = false;  // the stored value, not the one being validated
  Variant result;
  RunFinally([&] { result = AField->GetAsVariant(); },
             [&] {
               AField->FValidating = validating;
               RestoreState(saved);
             });
  return result;
}

void TDataSet::SetStateFieldValue(TDataSetState AState, TField* AField, const Variant& AValue) {
  // The temporary state directs the write and keeps outside listeners from hearing of it; it is
  // undone even if the assignment raises.
  TDataSetState saved = SetTempState(AState);
  RunFinally([&] { AField->SetValue(AValue); }, [&] { RestoreState(saved); });
}

void TDataSet::DataConvert(TField* AField, const void* ASource, void* ADest, bool AToNative) {
  using enum TFieldType;
  TFieldType type = AField->GetDataType();
  switch (type) {
    case ftDate:
    case ftTime:
    case ftDateTime:
      if (AToNative) {
        // Splits the day count into whole days and milliseconds since midnight. A date keeps the
        // first, a time the second, and a date with time becomes total milliseconds stored as a
        // double.
        TTimeStamp stamp = DateTimeToTimeStamp(ReadNative<double>(ASource));
        if (type == ftDate)
          WriteNative<int32_t>(ADest, stamp.Date);
        else if (type == ftTime)
          WriteNative<int32_t>(ADest, stamp.Time);
        else
          WriteNative<double>(ADest, static_cast<double>(TimeStampToMSecs(stamp)));
      } else {
        TTimeStamp stamp;
        if (type == ftDate) {
          stamp.Date = ReadNative<int32_t>(ASource);
        } else if (type == ftTime) {
          // The day at which TDateTime counts zero, so only the fraction remains: 43,200,000 ms,
          // half a day, gives 0.5.
          stamp.Date = DateDelta;
          stamp.Time = ReadNative<int32_t>(ASource);
        } else {
          double msecs = ReadNative<double>(ASource);
          // Written as a negation so that NaN fails as well. The upper bound keeps the cast to a
          // 64-bit integer within its range.
          if (!(msecs >= 0 && msecs < 0x1p62)) DatabaseErrorFmt(SFieldOutOfRange, {AField->GetDisplayName()});
          stamp = MSecsToTimeStamp(static_cast<int64_t>(msecs));
        }
        WriteNative<double>(ADest, TimeStampToDateTime(stamp).Value);
      }
      break;
    case ftBCD:
      if (AToNative) {
        auto* field = dynamic_cast<TBCDField*>(AField);
        // Without a precision of its own the field gets 32 digits.
        int precision = field && field->GetPrecision() > 0 ? field->GetPrecision() : 32;
        TBcd value;
        if (!CurrToBCD(Currency::FromRaw(ReadNative<int64_t>(ASource)), value, precision, AField->GetSize()))
          DatabaseErrorFmt(SFieldOutOfRange, {AField->GetDisplayName()});
        std::memcpy(ADest, &value, sizeof value);
      } else {
        TBcd value;
        std::memcpy(&value, ASource, sizeof value);
        Currency money;
        if (!BcdToCurr(value, money)) DatabaseErrorFmt(SFieldOutOfRange, {AField->GetDisplayName()});
        WriteNative<int64_t>(ADest, money.Value);
      }
      break;
    default:
      // Other types have the same bytes in both forms.
      std::memcpy(ADest, ASource, AField->GetDataSize());
      break;
  }
}

void TDataSet::GetFieldNames(TStrings* AList) {
  // Existing fields answer directly; without any, the definitions are brought up to date and give
  // the names.
  if (FFields->GetCount() > 0) {
    FFields->GetFieldNames(AList);
    return;
  }
  FFieldDefs->Update();
  FFieldDefs->GetItemNames(AList);
}

void TDataSet::CreateFields() {
  for (int i = 0; i < FFieldDefs->GetCount(); ++i) {
    TFieldDef* def = FFieldDefs->GetItems(i);
    // A hidden column gets a field only when the definitions ask for hidden ones.
    bool hidden = def->GetAttributes().Contains(TFieldAttribute::faHiddenCol) && !FFieldDefs->GetHiddenFields();
    if (def->GetDataType() != TFieldType::ftUnknown && !hidden) def->CreateField(this);
  }
}

// The loop ends because deleting a field takes it out of the list; it works from the back, so the
// remaining fields need not shift.
void TDataSet::DestroyFields() {
  while (!FFields->FList.empty()) delete FFields->FList.back();
}

void TDataSet::BindFields(bool ABinding) {
  // The fields' record columns change.
  TField::PostingChanged();
  size_t calcSize = 0;
  bool internalCalc = false;
  FBoundDataSetFields.clear();
  for (size_t i = 0; i < FFields->FList.size(); ++i) {
    TField* field = FFields->FList[i];
    // Done for binding and unbinding alike, so no number or offset of an earlier open survives.
    UnbindField(field);
    if (!ABinding) continue;
    switch (field->GetFieldKind()) {
      case TFieldKind::fkCalculated:
      case TFieldKind::fkLookup:
        // The calculated area holds plain bytes: no blob, object or variant values.
        if (field->IsBlob() || dynamic_cast<TObjectField*>(field) || field->GetDataType() == TFieldType::ftVariant)
          DatabaseErrorFmt(SBadFieldType, {field->GetDisplayName()}, this);
        // Example: a 4-byte value at offset 0 takes 5 bytes with its flag, so an 8-byte value
        // after it starts at 5 and the area measures 14 bytes.
        field->FOffset = calcSize;
        calcSize = RecordBufferLayoutSize({calcSize, 1, CalcValueSize(field)});
        if (field->GetFieldKind() == TFieldKind::fkLookup) BindLookupField(field);
        break;
      case TFieldKind::fkData:
      case TFieldKind::fkInternalCalc:
        BindDataField(field, DefinitionOf(FFieldDefs.get(), field, i));
        if (field->GetFieldKind() == TFieldKind::fkInternalCalc) internalCalc = true;
        break;
      case TFieldKind::fkAggregate:
        break;
    }
  }
  // AllocRecordBuffer adds this size to each record, so binding has to be done before the ring is
  // allocated, as DoInternalOpen does with its order of calls.
  SetCalcFieldsSize(calcSize);
  SetInternalCalcFields(internalCalc);
}

void TDataSet::UnbindField(TField* AField) {
  AField->FFieldNo = 0;
  AField->FOffset = 0;
  // Parts of structured values and arrays have numbers of their own and are reset with their
  // parent.
  if (auto* object = ClassCast<TObjectField>(AField))
    for (TField* part : object->GetFields()->FList) UnbindField(part);
}

void TDataSet::BindDataField(TField* AField, TFieldDef* ADef) {
  if (!ADef) DatabaseErrorFmt(SFieldNotFound, {AField->GetDisplayName()}, this);
  if (!TypesFit(AField->GetDataType(), ADef->GetDataType()))
    DatabaseErrorFmt(
        SFieldTypeMismatch,
        {AField->GetDisplayName(), FieldTypeName(AField->GetDataType()), FieldTypeName(ADef->GetDataType())}, this);
  // From here on the field is read from the record under this number; 0 means unbound.
  AField->FFieldNo = ADef->GetFieldNo();
  if (auto* dataSetField = ClassCast<TDataSetField>(AField)) {
    // Remembered so that scrolling and closing this dataset reach the nested one.
    FBoundDataSetFields.push_back(dataSetField);
    return;  // its child definitions are the nested dataset's
  }
  auto* object = ClassCast<TObjectField>(AField);
  if (!object) return;
  // Structured parts bind by name, array elements by position.
  bool array = AField->GetDataType() == TFieldType::ftArray;
  const std::vector<TField*>& parts = object->GetFields()->FList;
  for (size_t i = 0; i < parts.size(); ++i) {
    // Stays null when the definition has no matching part; the recursive call then raises a
    // field-not-found error naming that part.
    TFieldDef* partDef = nullptr;
    if (ADef->HasChildDefs()) {
      TFieldDefs* childDefs = ADef->GetChildDefs();
      if (!array)
        partDef = childDefs->FindDef(parts[i]->GetFieldName());
      else if (i < static_cast<size_t>(childDefs->GetCount()))
        partDef = childDefs->GetItems(static_cast<int>(i));
    }
    BindDataField(parts[i], partDef);
  }
}

void TDataSet::BindLookupField(TField* AField) {
  TDataSet* lookup = AField->FLookupDataSet;
  if (!lookup || AField->FKeyFields.empty() || AField->FLookupKeyFields.empty() || AField->FLookupResultField.empty())
    DatabaseErrorFmt(SLookupInfoError, {AField->GetDisplayName()}, this);
  // Looking up in itself would move the record being calculated.
  if (lookup == this) DatabaseError(SCircularDataLink, this);
  std::vector<TField*> keys, lookupKeys;
  GetFieldList(keys, AField->FKeyFields);
  // The lookup dataset has to be open before its fields can be resolved.
  lookup->Open();
  lookup->GetFieldList(lookupKeys, AField->FLookupKeyFields);
  // Called only for its error, so a wrong result field shows up now and not at the first
  // calculation.
  lookup->FieldByName(AField->FLookupResultField);
  // Key fields pair up by position, so both lists need the same length.
  if (keys.size() != lookupKeys.size()) DatabaseErrorFmt(SLookupInfoError, {AField->GetDisplayName()}, this);
}

void TDataSet::InitFieldDefsFromFields() {
  // Definitions that are already there win over those derived from the fields.
  if (FFieldDefs->GetCount() > 0) return;
  // Field numbers run through the parts of structured values and arrays, as a source numbers them.
  int fieldNo = 1;
  // A lambda cannot name itself, so it gets itself as ASelf in order to descend into parts.
  auto addDefs = [&fieldNo](auto& ASelf, TFieldDefs* ADefs, const std::vector<TField*>& AFields) -> void {
    for (TField* field : AFields) {
      if (field->GetFieldKind() != TFieldKind::fkData && field->GetFieldKind() != TFieldKind::fkInternalCalc) continue;
      TFieldDef* def = ADefs->AddFieldDef();
      def->SetName(field->GetFieldName());
      // Numbered before its parts: A, a structure B with X and Y, then C get 1, 2, 3, 4 and 5.
      def->SetFieldNo(fieldNo++);
      def->SetDataType(field->GetDataType());
      def->SetSize(field->GetSize());
      TFieldAttributes attributes;
      if (field->GetRequired()) attributes += TFieldAttribute::faRequired;
      if (field->GetReadOnly()) attributes += TFieldAttribute::faReadonly;
      if (field->GetFixedChar()) attributes += TFieldAttribute::faFixed;
      def->SetAttributes(attributes);
      if (auto* f = dynamic_cast<TFloatField*>(field)) def->SetPrecision(f->GetPrecision());
      if (auto* f = dynamic_cast<TBCDField*>(field)) def->SetPrecision(f->GetPrecision());
      if (auto* f = dynamic_cast<TFMTBCDField*>(field)) def->SetPrecision(f->GetPrecision());
      def->SetInternalCalcField(field->GetFieldKind() == TFieldKind::fkInternalCalc);
      auto* object = dynamic_cast<TObjectField*>(field);
      // A nested dataset's columns are its own and get no definitions here.
      if (object && !dynamic_cast<TDataSetField*>(field)) ASelf(ASelf, def->GetChildDefs(), object->GetFields()->FList);
    }
  };
  WithinUpdate(*FFieldDefs, [&] { addDefs(addDefs, FFieldDefs.get(), FFields->FList); });
}

void TDataSet::DefChanged(TObject*) { DataEvent(TDataEvent::deStructureChange, 0); }

namespace {

// A part of a structured value or array among AFields, by its full name.
TField* FindPart(const std::vector<TField*>& AFields, const String& AFullName) {
  for (TField* field : AFields) {
    auto* object = dynamic_cast<TObjectField*>(field);
    // The fields behind a dataset field belong to the nested dataset, so they are not searched.
    if (!object || dynamic_cast<TDataSetField*>(field)) continue;
    for (int i = 0; i < object->GetFieldCount(); ++i) {
      TField* part = object->GetFields()->GetFields(i);
      if (AnsiSameText(part->GetFullName(), AFullName)) return part;
    }
    // Parts directly below are compared first; only then does the search go one level deeper.
    std::vector<TField*> parts;
    for (int i = 0; i < object->GetFieldCount(); ++i) parts.push_back(object->GetFields()->GetFields(i));
    if (TField* part = FindPart(parts, AFullName)) return part;
  }
  return nullptr;
}

}  // namespace

TField* TDataSet::FindField(const String& AFieldName) const {
  if (TField* field = FFields->FindField(AFieldName)) return field;
  // Only a name with a dot or bracket can be a part's full name, so plain names are spared the
  // search through the structure. Aggregates come last and are hidden by a field of the same name.
  if (AFieldName.find_first_of(u".[") != String::npos)
    if (TField* part = FindPart(FFields->FList, AFieldName)) return part;
  return FAggFields->FindField(AFieldName);
}

TField* TDataSet::FieldByName(const String& AFieldName) const {
  TField* field = FindField(AFieldName);
  if (!field) DatabaseErrorFmt(SFieldNotFound, {AFieldName}, this);
  return field;
}

void TDataSet::SetObjectView(bool AValue) {
  // Structured values are always shown as objects; only the value true is accepted.
  if (!AValue) DatabaseError(SObjectViewRequired, this);
}

void TDataSet::GetFieldList(std::vector<TField*>& AList, const String& AFieldNames) const {
  int pos = 1;
  // Positions count from 1, as ExtractFieldName expects. Empty names between semicolons are
  // skipped, and found fields are appended to what the list holds already.
  while (pos <= static_cast<int>(AFieldNames.size())) {
    String name = ExtractFieldName(AFieldNames, pos);
    if (!name.empty()) AList.push_back(FieldByName(name));
  }
}

Variant TDataSet::GetFieldValues(const String& AFieldNames) const {
  // One name gives the plain value; a semicolon makes the result an array with the values in the
  // order of the names.
  if (AFieldNames.find(u';') == String::npos) return FieldByName(AFieldNames)->GetValue();
  std::vector<TField*> fields;
  GetFieldList(fields, AFieldNames);
  TVariantArray values;
  values.reserve(fields.size());
  for (TField* field : fields) values.push_back(field->GetValue());
  return VarArrayOf(values);
}

void TDataSet::SetFieldValues(const String& AFieldNames, const Variant& AValue) {
  if (AFieldNames.find(u';') == String::npos) {
    FieldByName(AFieldNames)->SetValue(AValue);
    return;
  }
  std::vector<TField*> fields;
  GetFieldList(fields, AFieldNames);
  // The array may start at any index, so values are counted from its own lower bound.
  int low = VarArrayLowBound(AValue, 1);
  for (size_t i = 0; i < fields.size(); ++i) fields[i]->SetValue(VarArrayGet(AValue, low + static_cast<int>(i)));
}

// ---------------------------------------------------------------------------------------------
// Filter and search

// A pending edit is posted first, and the descendant's cursor stands on the current record when
// it refilters.
void TDataSet::PrepareFilterChange() {
  if (!GetActive()) return;
  CheckBrowseMode();
  UpdateCursorPos();
}

void TDataSet::SetFiltered(bool AValue) {
  // Runs while the old setting is in force; if posting the pending edit raises, the setting stays
  // unchanged.
  PrepareFilterChange();
  FFiltered = AValue;
}

void TDataSet::SetFilterText(const String& AValue) {
  PrepareFilterChange();
  FFilterText = AValue;
}

void TDataSet::SetFilterOptions(TFilterOptions AValue) {
  PrepareFilterChange();
  FFilterOptions = AValue;
}

void TDataSet::SetOnFilterRecord(const TFilterRecordEvent& AValue) {
  PrepareFilterChange();
  FOnFilterRecord = AValue;
}

bool TDataSet::FindRecord(bool, bool) {
  // Finding records needs a descendant; the base reports that nothing was found.
  SetFound(false);
  return false;
}

bool TDataSet::Locate(const String&, const Variant&, TLocateOptions) { return false; }

Variant TDataSet::Lookup(const String&, const Variant&, const String&) { return Variant::Null(); }

// ---------------------------------------------------------------------------------------------
// Data events, sources and links

// Scrolling raises two events a record: the path without listeners stays short.
void TDataSet::DataEvent(TDataEvent AEvent, intptr_t AInfo) {
  // Comes before the tests below, so a field change marks the record modified even when no control
  // is listening.
  if (AEvent == TDataEvent::deFieldChange) FieldChanged(reinterpret_cast<TField*>(AInfo));
  // A temporary state is the dataset's own business: nobody outside hears of it.
  if (FTempStateDepth > 0) return;
  // Also taken while controls are disabled, because DeliverEvent has to note what EnableControls
  // must announce later.
  if (FDesigner || FDisableCount > 0 || !FDataSources.empty()) DeliverEvent(AEvent, AInfo);
  // Nested datasets follow the current record even while controls are disabled: code that walks
  // the parent reads them at each step.
  if (!FBoundDataSetFields.empty() && (AEvent == TDataEvent::deDataSetChange || AEvent == TDataEvent::deDataSetScroll))
    NotifyNestedDataSets();
}

void TDataSet::NotifyNestedDataSets() {
  // By index: a nested dataset's handler may close this one, which empties the list.
  for (size_t i = 0; i < FBoundDataSetFields.size(); ++i) {
    TDataSet* nested = FBoundDataSetFields[i]->FNestedDataSet;
    if (nested && nested->GetActive()) nested->DataEvent(TDataEvent::deParentScroll, 0);
  }
}

void TDataSet::CloseNestedDataSets() {
  for (size_t i = 0; i < FBoundDataSetFields.size(); ++i)
    if (TDataSet* nested = FBoundDataSetFields[i]->FNestedDataSet) nested->Close();
}

void TDataSet::FieldChanged(TField* AField) {
  if (!AField) return;
  if (AField->GetFieldKind() == TFieldKind::fkData || AField->GetFieldKind() == TFieldKind::fkInternalCalc) {
    // Only stored fields make the record modified; a calculated value changing does not lead to a
    // post.
    SetModified(true);
    // Calculated fields are refreshed before AField->Change, so its handlers already see the new
    // results.
    if (FAutoCalcFields && (FState == dsEdit || FState == dsInsert)) GetCalcFields(ActiveBuffer());
  }
  AField->Change();
}

void TDataSet::DeliverEvent(TDataEvent AEvent, intptr_t AInfo) {
  // The designer hears events even while controls are disabled.
  if (FDesigner) FDesigner->DataEvent(AEvent, AInfo);
  if (FDisableCount > 0) {
    // Disabled controls miss this event. If the layout changed or the dataset closed, a plain data
    // change would not be enough later, so the stronger event is remembered.
    if (AEvent == TDataEvent::deLayoutChange || AEvent == TDataEvent::deStructureChange ||
        (AEvent == TDataEvent::deUpdateState && !IsActiveState(FState)))
      FEnableEvent = TDataEvent::deLayoutChange;
    return;
  }
  // A source that detaches while it is told is passed over; the others are still told once.
  for (size_t i = 0; i < FDataSources.size(); ++i) FDataSources[i]->DataEvent(AEvent, AInfo);
}

void TDataSet::DisableControls() {
  // Calls nest; only the outermost one records the state against which EnableControls compares.
  if (FDisableCount++ > 0) return;
  FDisableState = FState;
  FEnableEvent = TDataEvent::deDataSetChange;
}

void TDataSet::EnableControls() {
  // A surplus call is ignored, and only the last matching one takes effect.
  if (FDisableCount == 0 || --FDisableCount > 0) return;
  // The state goes out before the data event, since an inactive link ignores data events.
  if (FDisableState != FState) DataEvent(TDataEvent::deUpdateState, 0);
  // Needed only if the dataset was open before and is open now; otherwise the change of state has
  // already made the links start anew.
  if (IsActiveState(FDisableState) && GetActive()) DataEvent(FEnableEvent, 0);
}

void TDataSet::DetachDataSource(TDataSource* ADataSource) { std::erase(FDataSources, ADataSource); }

bool TDataSet::IsLinkedTo(TDataSource* ADataSource) const { return MasterChainReaches(ADataSource, this); }

void TDataSet::GetDetailDataSets(std::vector<TDataSet*>& AList) const {
  for (TDataSource* source : FDataSources)
    for (TDataLink* link : source->FDataLinks) {
      TDataSet* detail = link->GetDetailDataSet();
      // One detail may hang on several links, but it is listed once.
      if (detail && std::find(AList.begin(), AList.end(), detail) == AList.end()) AList.push_back(detail);
    }
}

void TDataSet::GetDetailLinkFields(std::vector<TField*>& AMasterFields, std::vector<TField*>& ADetailFields) {
  AMasterFields.clear();
  ADetailFields.clear();
}

// ---------------------------------------------------------------------------------------------
// Provider support

String TDataSet::PSGetKeyFields() {
  String result;
  for (TField* field : FFields->FList) {
    // Fields marked as key parts are joined with semicolons, the form that GetFieldList takes
    // apart again.
    if (!field->GetProviderFlags().Contains(TProviderFlag::pfInKey)) continue;
    if (!result.empty()) result += u';';
    result += field->GetFieldName();
  }
  return result;
}

std::unique_ptr<EUpdateError> TDataSet::PSGetUpdateException(const Exception& E, const EUpdateError* APrev) {
  // Keeps the code of the previous error and a clone of E, so the result stays valid after the
  // handler that caught E has ended.
  return std::make_unique<EUpdateError>(E.GetMessage(), String(), 0, APrev ? APrev->GetErrorCode() : 0, E.Clone());
}

void TDataSet::PSExecute() { DatabaseError(SProviderExecuteNotSupported, this); }

int TDataSet::PSExecuteStatement(const String&, TParams*) { DatabaseError(SProviderSQLNotSupported, this); }

int TDataSet::PSExecuteStatement(const String&, TParams*, TDataSet**) { DatabaseError(SProviderSQLNotSupported, this); }

int TDataSet::PSExecuteStatement(const String&, TParams*, TDataSet*&) { DatabaseError(SProviderSQLNotSupported, this); }

std::unique_ptr<TIndexDefs> TDataSet::PSGetIndexDefs(TIndexOptions AIndexTypes) {
  FIndexDefs->Update();
  // A list without a dataset, owned by the caller; assigning copies keeps the dataset's own
  // definitions apart from it.
  auto result = std::make_unique<TIndexDefs>(nullptr);
  for (int i = 0; i < FIndexDefs->GetCount(); ++i) {
    TIndexDef* def = FIndexDefs->GetItems(i);
    // An empty set of types asks for all indexes; otherwise one shared option is enough.
    if (AIndexTypes.Empty() || !(AIndexTypes * def->GetOptions()).Empty()) result->AddIndexDef()->Assign(def);
  }
  return result;
}

// ---------------------------------------------------------------------------------------------
// Nesting

void TDataSet::SetDataSetField(TDataSetField* AValue) {
  if (AValue == FDataSetField) return;
  CheckInactive();
  // Walks up from the new parent through its own parents; meeting this dataset there would mean
  // that it contains itself.
  for (TDataSet* parent = AValue ? AValue->GetDataSet() : nullptr; parent;
       parent = parent->FDataSetField ? parent->FDataSetField->GetDataSet() : nullptr)
    if (parent == this) DatabaseError(SCircularDataLink, this);
  // The link is held on both sides, so both are changed together: the old field forgets this
  // dataset, and a dataset already nested in the new field has to leave.
  if (FDataSetField && FDataSetField->FNestedDataSet == this) FDataSetField->FNestedDataSet = nullptr;
  if (AValue && AValue->FNestedDataSet) AValue->FNestedDataSet->LeaveDataSetField();
  FDataSetField = AValue;
  if (AValue) AValue->FNestedDataSet = this;
  FFieldDefs->SetUpdated(false);  // the definitions are the field's
}

// Runs from the destructor too, so a failing close is reported and not raised, and the link is
// undone in either case.
void TDataSet::LeaveDataSetField() noexcept {
  if (!FDataSetField) return;
  try {
    Close();
  } catch (const Exception& E) {
    HandleApplicationException(E);
  } catch (...) {
  }
  if (FDataSetField->FNestedDataSet == this) FDataSetField->FNestedDataSet = nullptr;
  FDataSetField = nullptr;
}

std::vector<TDataSet*> TDataSet::GetNestedDataSets() const {
  std::vector<TDataSet*> result;
  auto collect = [&result](auto& ASelf, const std::vector<TField*>& AFields) -> void {
    for (TField* field : AFields) {
      if (auto* dataSetField = dynamic_cast<TDataSetField*>(field)) {
        // Nested datasets inside structured values are found by descending, but those nested
        // within a nested dataset are not part of the result.
        if (dataSetField->FNestedDataSet) result.push_back(dataSetField->FNestedDataSet);
      } else if (auto* object = dynamic_cast<TObjectField*>(field)) {
        ASelf(ASelf, object->GetFields()->FList);
      }
    }
  };
  collect(collect, FFields->FList);
  return result;
}

// By default a nested dataset has the same class as its parent object.
TComponentClass TDataSet::GetNestedDataSetClass() const { return dynamic_cast<TComponentClass>(ClassType()); }

// ---------------------------------------------------------------------------------------------
// Blobs

std::unique_ptr<TCustomBlobStream> TDataSet::CreateBlobStream(TField* AField, TBlobStreamMode AMode) {
  return std::make_unique<TCustomBlobStream>(AField, AMode);
}

void TDataSet::WriteBlobData(TField* AField, const void* AData, size_t ASize) {
  std::unique_ptr<TCustomBlobStream> stream = CreateBlobStream(AField, TBlobStreamMode::bmWrite);
  stream->WriteBuffer(AData, static_cast<int64_t>(ASize));
  // Committed explicitly so that an error reaches the caller; the stream's destructor could only
  // report it.
  stream->Commit();
}

void TDataSet::StoreBlobData(TField* AField, const void* AData, size_t ASize) {
  static const uint8_t kEmpty = 0;  // an empty value is stored, not null
  // SetFieldData takes a null pointer for a null value, so an empty blob needs an address even
  // though no byte is read from it.
  SetFieldData(AField, ASize > 0 ? AData : &kEmpty, ASize);
  if (auto* blob = ClassCast<TBlobField>(AField)) blob->SetModified(true);
}

void TDataSet::CheckBlobWritable(TField* AField) const {
  if (AField->GetReadOnly()) DatabaseErrorFmt(SFieldReadOnly, {AField->GetDisplayName()}, this);
  if (FState != dsEdit && FState != dsInsert && FState != dsNewValue) DatabaseError(SNotEditing, this);
}

// The streams are not freed here, since their users own them; they only lose field and dataset and
// raise on later use. A null AField means the streams of all fields.
void TDataSet::DetachBlobStreams(TField* AField) {
  std::erase_if(FBlobStreams, [AField](TCustomBlobStream* AStream) {
    if (AField && AStream->FField != AField) return false;
    AStream->FField = nullptr;
    AStream->FDataSet = nullptr;
    return true;
  });
}

void TDataSet::ClearBlobsModified() {
  for (TField* field : FFields->FList)
    if (auto* blob = ClassCast<TBlobField>(field)) blob->SetModified(false);
}

// The display name is copied so that errors can still name the field after the stream has been
// detached.
TCustomBlobStream::TCustomBlobStream(TField* AField, TBlobStreamMode AMode)
    : FField(AField), FDataSet(AField->GetDataSet()), FFieldName(AField->GetDisplayName()), FMode(AMode) {
  if (!FDataSet) DatabaseErrorFmt(SDataSetMissing, {FFieldName}, AField);
  if (AMode != TBlobStreamMode::bmRead) FDataSet->CheckBlobWritable(AField);
  if (AMode == TBlobStreamMode::bmWrite) {
    FModified = true;  // the value is replaced, even by nothing
  } else {
    const uint8_t* data = nullptr;
    size_t size = 0;
    if (FDataSet->GetBlobData(AField, data, size) && size > 0) {
      if (AMode == TBlobStreamMode::bmRead) {
        // A reading stream shows the record's bytes in place, without a copy. That is why it must
        // notice when they change.
        TMemoryStream::SetPointer(const_cast<uint8_t*>(data), static_cast<int64_t>(size));
        FView = true;
        FViewChanges = FDataSet->FRecordDataChanges;
      } else {
        // A stream that may also write gets its own copy; the record changes only at Commit.
        TMemoryStream::SetSize(static_cast<int64_t>(size));
        std::memcpy(FMemory, data, size);
      }
    }
  }
  // Registered last: when a constructor raises, its destructor does not run, and an earlier entry
  // would be left pointing at a dead stream.
  FDataSet->FBlobStreams.push_back(this);
}

TCustomBlobStream::~TCustomBlobStream() {
  // Writes what has not been committed. After a failed Commit the caller already knows of the
  // error, so it is not tried again.
  if (FModified && !FCommitFailed) {
    try {
      Commit();
    } catch (...) {
      // Still inside the handler, because ReportLostValue rethrows the current exception to learn
      // its type.
      ReportLostValue();
    }
  }
  if (FDataSet) std::erase(FDataSet->FBlobStreams, this);
}

void TCustomBlobStream::ReportLostValue() noexcept {
  try {
    try {
      if (FDataSet) {
        // An open dataset link lets the dataset report in its own way; without one the exception
        // is reported directly.
        FDataSet->InternalHandleException();
        return;
      }
      throw;
    } catch (const Exception& E) {
      HandleApplicationException(E);
    } catch (...) {
      HandleApplicationException(EDatabaseError(Format(SBlobValueNotStored, {FFieldName})));
    }
  } catch (...) {  // a failing handler must not end the process from a destructor
  }
}

void TCustomBlobStream::Commit() {
  if (!FModified) return;
  // Set before the attempt and cleared after success, so an exception on the way leaves it
  // standing for the destructor to see.
  FCommitFailed = true;
  if (!FDataSet) DatabaseErrorFmt(SBlobStreamDetached, {FFieldName});
  FDataSet->StoreBlobData(FField, FMemory, static_cast<size_t>(FSize));
  FModified = false;
  FCommitFailed = false;
}

void TCustomBlobStream::CheckView() const {
  // A view is good only while the dataset's change counter still equals the one taken at
  // construction; after that the bytes may belong to another record or be freed.
  if (FView && (!FDataSet || FDataSet->FRecordDataChanges != FViewChanges))
    DatabaseErrorFmt(SBlobStreamInvalid, {FFieldName});
}

void TCustomBlobStream::CheckWritable() const {
  if (FMode == TBlobStreamMode::bmRead) DatabaseErrorFmt(SFieldReadOnly, {FFieldName}, FDataSet);
}

int32_t TCustomBlobStream::Read(void* buffer, int32_t count) {
  CheckView();
  return TMemoryStream::Read(buffer, count);
}

int64_t TCustomBlobStream::Seek(int64_t offset, TSeekOrigin origin) {
  CheckView();
  return TMemoryStream::Seek(offset, origin);
}

int32_t TCustomBlobStream::Write(const void* buffer, int32_t count) {
  CheckWritable();
  FModified = true;
  // New contents deserve a new attempt, so an earlier failure no longer stops the destructor from
  // committing.
  FCommitFailed = false;
  return TMemoryStream::Write(buffer, count);
}

void TCustomBlobStream::SetSize(int64_t newSize) {
  CheckWritable();
  FModified = true;
  FCommitFailed = false;
  TMemoryStream::SetSize(newSize);
}

void TCustomBlobStream::Truncate() { SetSize(GetPosition()); }

// ---------------------------------------------------------------------------------------------
// Constraints

const TPropTable& TCheckConstraint::StaticPropTable() {
  using T = TCheckConstraint;
  static const TPropTable table = [] {
    TPropTable t(nullptr);
    TPropTableBuilder<T>(t)
        .Prop(u"CustomConstraint", &T::GetCustomConstraint, &T::SetCustomConstraint)
        .Default(u"")
        .Prop(u"ErrorMessage", &T::GetErrorMessage, &T::SetErrorMessage)
        .Default(u"")
        .Prop(u"ImportedConstraint", &T::GetImportedConstraint, &T::SetImportedConstraint)
        .Default(u"");
    return t;
  }();
  return table;
}

void TCheckConstraint::Assign(TPersistent* ASource) {
  auto* source = dynamic_cast<TCheckConstraint*>(ASource);
  // A source of another class is left to the base, which decides whether it can be assigned.
  if (!source) {
    TCollectionItem::Assign(ASource);
    return;
  }
  FCustomConstraint = source->FCustomConstraint;
  FImportedConstraint = source->FImportedConstraint;
  FErrorMessage = source->FErrorMessage;
  // The fields are set directly, so the collection is told once and not three times, as the
  // setters would do.
  Changed(false);
}

String TCheckConstraint::GetDisplayName() const {
  // The custom text comes first, then the imported one; only when both are empty does the
  // inherited name show.
  if (!FCustomConstraint.empty()) return FCustomConstraint;
  if (!FImportedConstraint.empty()) return FImportedConstraint;
  return TCollectionItem::GetDisplayName();
}

void TCheckConstraint::SetCustomConstraint(const String& AValue) {
  FCustomConstraint = AValue;
  Changed(false);
}

void TCheckConstraint::SetImportedConstraint(const String& AValue) {
  FImportedConstraint = AValue;
  Changed(false);
}

void TCheckConstraint::SetErrorMessage(const String& AValue) {
  FErrorMessage = AValue;
  Changed(false);
}

// ---------------------------------------------------------------------------------------------
// Designer

TDataSetDesigner::TDataSetDesigner(TDataSet* ADataSet) : FDataSet(ADataSet) {
  if (!ADataSet) return;
  // A dataset has one designer: the previous one loses its dataset, so its destructor leaves the
  // new link alone.
  if (ADataSet->FDesigner) ADataSet->FDesigner->FDataSet = nullptr;
  ADataSet->FDesigner = this;
}

TDataSetDesigner::~TDataSetDesigner() {
  if (FDataSet && FDataSet->FDesigner == this) FDataSet->FDesigner = nullptr;
}

void TDataSetDesigner::BeginDesign() {
  // Calls nest; only the outermost one notes whether the dataset was open and closes it for the
  // design.
  if (FDesignCount++ > 0 || !FDataSet) return;
  FSaveActive = FDataSet->GetActive();
  if (FSaveActive) FDataSet->Close();
}

void TDataSetDesigner::EndDesign() {
  // An unmatched call does nothing, and only the last matching one opens the dataset again, if it
  // was open before.
  if (FDesignCount == 0 || --FDesignCount > 0 || !FDataSet) return;
  if (FSaveActive) FDataSet->Open();
}

// ---------------------------------------------------------------------------------------------
// Routines

String ExtractFieldName(const String& AFields, int& APos) {
  // Example for "ID;Name": position 1 gives "ID" and moves to 4, position 4 gives "Name" and moves
  // to 8, past the length of 7, which ends the caller's loop. A position below 1 counts as 1.
  size_t start = std::min(static_cast<size_t>(std::max(APos, 1)) - 1, AFields.size());
  // Without another semicolon find returns npos, which the minimum turns into the end of the text.
  size_t end = std::min(AFields.find(u';', start), AFields.size());
  APos = static_cast<int>(end < AFields.size() ? end + 2 : end + 1);  // past the ";"
  return Trim(AFields.substr(start, end - start));
}

void DatabaseError(const String& AMessage, const TComponent* AComponent) {
  // Errors of a named component begin with its name, as in "Orders: message"; an unnamed one gives
  // the message alone.
  if (AComponent && !AComponent->GetName().empty())
    throw EDatabaseError(Format(u"%s: %s", {AComponent->GetName(), AMessage}));
  throw EDatabaseError(AMessage);
}

void DatabaseErrorFmt(StringView AMessage, TVarRecList AArgs, const TComponent* AComponent) {
  DatabaseError(Format(AMessage, AArgs), AComponent);
}

}  // namespace Quonix
