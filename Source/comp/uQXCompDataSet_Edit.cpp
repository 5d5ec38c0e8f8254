// TQXDataSet: the edit cycle on the row of the current record (edit, insert, post, cancel,
// delete), the update requests a change turns into and the update-record handler, the update
// status of a record, refresh.
//
// A request goes through DoProcessUpdateRequest, which the update options filter: in cached mode
// every request made "immediately" is refused (except a lock that is not deferred), so the
// changes stay in the journal until applied. The base class posts nothing anywhere: the accepting
// requests (an insert, the unlock closing an edit or a delete) accept the change into the table.
#include "uQXCompDataSet.h"

#include <algorithm>

#include "RtlDBConsts.h"
#include "uQXStanError.h"

namespace Quonix {

namespace {
using DS = TDataSetState;
using RS = TQXDatSRowState;
using AR = TQXActionRequest;
using EA = TQXErrorAction;
using UO = TQXUpdateRowOption;
using enum TQXDataSetFlag;

bool IsChanged(const TQXDatSRow* ARow) {
  const RS state = ARow->GetRowState();
  return state == RS::rsInserted || state == RS::rsModified || state == RS::rsDeleted;
}

bool HasNestedChanges(TQXDatSRow* ARow) {
  const TQXDatSColumnList* columns = ARow->GetTable()->GetColumns();
  if (columns->GetInvariants() == 0) return false;
  for (int i = 0; i < columns->GetCount(); ++i) {
    switch (columns->GetItemsI(i)->GetDataType()) {
      case TQXDataType::dtRowSetRef: case TQXDataType::dtCursorRef: {
        const TQXDatSNestedRowList* rows = ARow->GetNestedRows(i);
        for (int k = 0; k < rows->GetCount(); ++k)
          if (IsChanged(rows->GetItemsI(k))) return true;
        break;
      }
      case TQXDataType::dtRowRef: case TQXDataType::dtArrayRef:
        if (const TQXDatSRow* child = ARow->GetNestedRow(i); child && IsChanged(child)) return true;
        break;
      default: break;
    }
  }
  return false;
}

// A nested row changed under a parent row whose own change is not accepted yet (in its edit, or
// waiting for the post of a row above it) is accepted by the parent's accept, which takes its
// nested rows with it: until then a cancel of the parent's edit can still take the change back
// (accepted at once, the change would stay in the local rows with no post ever to carry it).
bool AwaitsParentAccept(TQXDatSRow* ARow) {
  if (ARow->GetTable()->GetColumns()->GetParentRowRefCol() < 0) return false;
  const TQXDatSRow* parent = ARow->GetParentRow();
  return parent && (parent->GetRowState() == RS::rsEditing || IsChanged(parent));
}

// With cached updates a cancelled edit takes back the record's own values only: what its nested
// datasets posted meanwhile stays, and so the row stays changed with it (an unchanged parent
// never reaches an apply, and its nested changes with it). Without them the cancelling unlock
// that follows rejects the row together with its nested rows, none of which was posted yet.
void KeepNestedChanges(TQXDatSRow* ARow) {
  if (ARow->GetRowState() != RS::rsUnchanged || !HasNestedChanges(ARow)) return;
  ARow->BeginEdit();
  ARow->EndEdit();
}
}  // namespace

// =============================================================================================
// Requests and the update-record handler

void TQXDataSet::DoProcessUpdateRequest(TQXActionRequest ARequest, TQXUpdateRowOptions AOptions) {
  if (!GetUpdateOptions()->CheckRequest(ARequest, AOptions, FCachedUpdates)) return;
  TQXDatSRow* row = GetRow(GetActiveRecBuf());
  EA action = EA::eaApplied;
  DoUpdateRecordHandler(row, ARequest, AOptions, action);
  // The handler failed (its error is shown and kept on the row): the operation does not pass as
  // done, it ends silently.
  if (action == EA::eaFail) Abort();
  if (!row || (action != EA::eaApplied && action != EA::eaDefault)) return;
  const bool accepting =
      ARequest == AR::arInsert || (ARequest == AR::arUnlock && !AOptions.Contains(UO::uoCancelUnlock));
  if (accepting && AwaitsParentAccept(row)) return;
  if (ARequest == AR::arInsert)
    row->AcceptChanges();
  else if (ARequest == AR::arUnlock) {
    if (AOptions.Contains(UO::uoCancelUnlock))
      row->RejectChanges();
    else
      row->AcceptChanges();
  }
}

template <class F>
bool TQXDataSet::RunHandler(TQXDatSRow* ARow, F AStep) {
  const bool force = ARow && ARow != GetRow(GetActiveRecBuf());
  if (force) BeginForceRow(ARow, ARow->GetRowState() == RS::rsDetached, true);
  bool ok = true;
  try {
    AStep();
  } catch (...) {
    ok = false;
    try {
      try {
        throw;
      } catch (EQXException& E) {
        if (ARow) ARow->SetRowErrorPrc(&E);
      }
    } catch (...) {
    }
    try {
      InternalHandleException();
    } catch (...) {
      // Shown or not, an error inside a handler stays there: the caller gets the failure action.
    }
  }
  if (force) EndForceRow();
  return ok;
}

void TQXDataSet::DoUpdateRecordHandler(TQXDatSRow* ARow, TQXActionRequest ARequest, TQXUpdateRowOptions AOptions,
                                       TQXErrorAction& AAction) {
  if (!OnUpdateRecord) {
    AAction = EA::eaDefault;
    return;
  }
  AAction = EA::eaApplied;
  if (!RunHandler(ARow, [&] { OnUpdateRecord(this, ARequest, AAction, AOptions); })) AAction = EA::eaFail;
}

void TQXDataSet::DoUpdateErrorHandler(TQXDatSRow* ARow, EQXException* AException, TQXActionRequest ARequest,
                                      TQXErrorAction& AAction) {
  if (!AException || !OnUpdateError) {
    AAction = EA::eaDefault;
    return;
  }
  if (!RunHandler(ARow, [&] { OnUpdateError(this, AException, ARow, ARequest, AAction); })) AAction = EA::eaFail;
}

void TQXDataSet::DoReconcileErrorHandler(TQXDatSRow* ARow, EQXException* AException, TQXDatSRowState AUpdateKind,
                                         TQXDAptReconcileAction& AAction) {
  if (!OnReconcileError) {
    AAction = TQXDAptReconcileAction::raMerge;
    return;
  }
  if (!RunHandler(ARow, [&] { OnReconcileError(this, AException, AUpdateKind, AAction); }))
    AAction = TQXDAptReconcileAction::raSkip;
}

// =============================================================================================
// Positions

void TQXDataSet::ResetChangePositions() {
  if (FSourceView) FSourceView->SetProposedPosition(-1);
  FRecordIndexToInsert = -1;
  FPrevRecordIndex = -1;
}

void TQXDataSet::UpdateRecordIndex() {
  if (FFlags.Contains(dfCalcFieldInIndex) && GetActiveRecBuf()) GetCalcFields(GetActiveRecBuf());
  // The view tells where the last row it processed went; it is taken only when that is the
  // changed row, since a change the view never heard of leaves an older position behind.
  TQXDatSRow* row = GetRow(GetActiveRecBuf());
  if (FSourceView && row) {
    const int position = FSourceView->GetLastUpdatePosition();
    if (position >= 0 && position < FSourceView->GetRows()->GetCount() &&
        FSourceView->GetRows()->GetItemsI(position) == row)
      FRecordIndex = position;
  }
  ResetChangePositions();
}

// =============================================================================================
// Checks and before-events

void TQXDataSet::CheckEditing() {
  if (!GetUpdateOptions()->GetEnableUpdate()) DSError(213, {GetDisplayName()});
}

void TQXDataSet::CheckInserting() {
  if (!GetUpdateOptions()->GetEnableInsert()) DSError(214, {GetDisplayName()});
}

void TQXDataSet::CheckDeleting() {
  if (!GetUpdateOptions()->GetEnableDelete()) DSError(215, {GetDisplayName()});
}

bool TQXDataSet::GetCanModify() const {
  // A nested dataset's rows are the value of its parent's field: they change only where that
  // field may (its own read-only flag, the parent's, up the chain of parents).
  if (TDataSetField* field = GetDataSetField(); field && !field->GetCanModify()) return false;
  return !const_cast<TQXDataSet*>(this)->GetUpdateOptions()->GetReadOnly();
}

void TQXDataSet::DoBeforeEdit() {
  CheckEditing();
  SetUpdateFieldAttributes();
  TDataSet::DoBeforeEdit();
}

void TQXDataSet::DoBeforeInsert() {
  TDataSet::DoBeforeInsert();
  CheckInserting();
  // A nested row needs its parent row in the parent's table.
  if (FParentDataSet && FParentDataSet->GetState() == DS::dsInsert) FParentDataSet->Post();
  ResetChangePositions();
  const int current = GetRowIndex();
  FRecordIndexToInsert = current >= 0 ? current : 0;
  // Cancelling comes back to the record the insert started from (an append moves the cursor
  // to the end while it shows the records before the new one).
  FPrevRecordIndex = current;
  SetUpdateFieldAttributes();
}

void TQXDataSet::DoBeforeDelete() {
  CheckDeleting();
  TDataSet::DoBeforeDelete();
}

// A change of nested rows opens the edit of their parent row (Post, Delete of the rows, or a
// cancel that kept them changed): ended before the application's after-event, so that the
// change is in the journal when that handler applies it.
void TQXDataSet::DoAfterPost() {
  EndParentRowEdits();
  TDataSet::DoAfterPost();
}

void TQXDataSet::DoAfterCancel() {
  EndParentRowEdits();
  TDataSet::DoAfterCancel();
}

void TQXDataSet::DoAfterDelete() {
  EndParentRowEdits();
  TDataSet::DoAfterDelete();
}

// =============================================================================================
// Edit and insert

void TQXDataSet::MarkNestedSavePoints() {
  FEditSavePoints.clear();
  if (!FCachedUpdates || !FTable || FTable->GetColumns()->GetInvariants() == 0) return;
  const TQXDatSManager* manager = FTable->GetManager();
  const auto mark = [&](const auto& ASelf, const TQXDatSTable* ATable) -> void {
    for (TQXDatSTable* nested : ATable->NestedTables()) {
      TQXDatSUpdatesJournal* journal =
          manager && manager->GetUpdatesRegistry() ? manager->GetUpdates() : nested->GetUpdates();
      const bool known = std::any_of(FEditSavePoints.begin(), FEditSavePoints.end(),
                                     [journal](const auto& AMark) { return AMark.first == journal; });
      if (journal && !known) FEditSavePoints.emplace_back(journal, journal->GetSavePoint());
      ASelf(ASelf, nested);
    }
  };
  mark(mark, FTable);
}

void TQXDataSet::InternalEdit() {
  InWait([&] {
    if (FSourceView) FSourceView->SetProposedPosition(-1);
    FRecordIndexToInsert = -1;
    FPrevRecordIndex = -1;
    MarkNestedSavePoints();
    DoProcessUpdateRequest(AR::arLock, {UO::uoImmediateUpd});
  });
}

void TQXDataSet::InitRecord(TRecordBuffer ABuffer) {
  if (FNewRow) {
    delete FNewRow;
    FNewRow = nullptr;
  }
  FNewRow = FTable->NewRow(true);
  FNewRowBuffer = ABuffer;
  SetRecRow(RecInfo(ABuffer), FNewRow);
  try {
    if (TQXDatSRow* parent = GetParentRow()) FNewRow->SetParentRow(parent);
    TDataSet::InitRecord(ABuffer);
  } catch (...) {
    delete FNewRow;
    FNewRow = nullptr;
    FNewRowBuffer = nullptr;
    throw;
  }
  RecInfo(ABuffer).FRowIndex = -1;
}

void TQXDataSet::InternalInitRecord(TRecordBuffer ABuffer) {
  const DS state = GetState();
  if (state != DS::dsEdit && state != DS::dsInsert && state != DS::dsSetKey && ABuffer != FNewRowBuffer) return;
  TQXDatSRow* row = GetRow(ABuffer);
  if (row) row->Clear(true);
}

void TQXDataSet::DoOnNewRecord() {
  try {
    DoProcessUpdateRequest(AR::arFetchGenerators, {UO::uoNoSrvRecord});
    TDataSet::DoOnNewRecord();
  } catch (...) {
    InternalCancel();
    throw;
  }
}

// =============================================================================================
// Post

void TQXDataSet::InternalPost() {
  FFlags.Include(dfPostRow);
  try {
    if (GetUpdateOptions()->GetCheckRequired()) TDataSet::InternalPost();
    if (GetState() == DS::dsEdit) {
      InWait([&] {
        TQXDatSRow* row = GetRow(GetActiveRecBuf());
        if (!row) return;
        row->EndEditNested();  // nested rows end their edits first (none: nothing to do)
        if (row->GetRowState() == RS::rsEditing) {
          if (FSourceView) FSourceView->SetProposedPosition(FRecordIndex);
          row->EndEdit();
          UpdateRecordIndex();
        }
        ProcessPostRequests();
        UpdateRecordIndex();
      });
    } else if (GetState() == DS::dsInsert) {
      TRecordBuffer buffer = GetActiveRecBuf();
      InternalAddRecord(buffer, GetBookmarkFlag(buffer) == TBookmarkFlag::bfEOF);
    }
  } catch (...) {
    FFlags.Exclude(dfPostRow);
    throw;
  }
  FFlags.Exclude(dfPostRow);
}

void TQXDataSet::ProcessPostRequests() {
  DoProcessUpdateRequest(AR::arLock, {UO::uoImmediateUpd, UO::uoDeferredLock});
  DoProcessUpdateRequest(AR::arUpdate, {UO::uoImmediateUpd});
  DoProcessUpdateRequest(AR::arUnlock, {UO::uoImmediateUpd});
}

void TQXDataSet::InternalAddRecord(TRecordBuffer ABuffer, bool AAppend) {
  InWait([&] {
    const int32_t toInsert = FRecordIndexToInsert;
    TQXDatSRow* row = FNewRow;
    if (!row) return;
    if (AAppend) {
      if (FClientCursor) InternalFetchRows(true, false, TQXFetchDirection::fdDown);
      if (FSourceView) FSourceView->SetProposedPosition(FSourceView->GetRows()->GetCount());
    } else if (FSourceView) {
      FSourceView->SetProposedPosition(toInsert);
    }
    try {
      FTable->GetRows()->Add(row);
      UpdateRecordIndex();
      DoProcessUpdateRequest(AR::arInsert, {UO::uoImmediateUpd});
      FNewRow = nullptr;
      FNewRowBuffer = nullptr;
      SetRecRow(RecInfo(ABuffer), row);
      UpdateRecordIndex();
    } catch (...) {
      if (row->GetRowList() == FTable->GetRows()) {
        // Out of the rows again, the row kept: a detached row of the table once more.
        FTable->GetRows()->RemoveAt(FTable->GetRows()->IndexOf(row), true);
      }
      if (!FFlags.Contains(dfPostRow)) {
        if (FNewRow == row) FNewRow = nullptr;
        FNewRowBuffer = nullptr;
        delete row;
      }
      FRecordIndexToInsert = toInsert;
      throw;
    }
  });
}

// =============================================================================================
// Cancel and delete

void TQXDataSet::InternalCancel() {
  if (GetState() == DS::dsEdit) {
    InWait([&] {
      TQXDatSRow* row = GetRow(GetActiveRecBuf());
      if (row && row->GetRowState() == RS::rsEditing) {
        // With cached updates the nested changes made during the edit wait in the journals: they
        // go with it (those made before stay, and keep the row changed). They are taken back
        // while the row is still in its edit, which their rejection would open again.
        const bool rejectsNested = HasNestedChanges(row) && (!FCachedUpdates || !FEditSavePoints.empty());
        // The nested rows rejected with the row may take the very rows that the nested datasets
        // show the nested rows of: their views let those parent rows go first, and after the
        // cancel each nested dataset takes its parent row anew.
        if (rejectsNested) {
          const auto release = [](const auto& ASelf, TDataSet* ADataSet) -> void {
            for (TDataSet* nested : ADataSet->GetNestedDataSets()) {
              auto* dataSet = dynamic_cast<TQXDataSet*>(nested);
              if (!dataSet || !dataSet->GetActive()) continue;
              ASelf(ASelf, dataSet);
              dataSet->FLastParentRow = nullptr;
              if (TQXDatSView* view = dataSet->FFilterView)
                for (int i = 0; i < view->GetMechanisms()->GetCount(); ++i)
                  if (auto* childs = dynamic_cast<TQXDatSMechChilds*>(view->GetMechanisms()->GetItemsI(i)))
                    childs->SetParentRow(nullptr);
            }
          };
          release(release, this);
          if (FCachedUpdates)
            for (const auto& [journal, savePoint] : FEditSavePoints) journal->RejectNestedSince(savePoint, row);
        }
        row->CancelEdit();
        KeepNestedChanges(row);
        DoProcessUpdateRequest(AR::arUnlock, {UO::uoCancelUnlock, UO::uoImmediateUpd});
      }
    });
  } else if (FNewRow) {
    if (FNewRowBuffer) SetRecRow(RecInfo(FNewRowBuffer), nullptr);
    delete FNewRow;
    FNewRow = nullptr;
    FNewRowBuffer = nullptr;
  }
  if (FPrevRecordIndex != -1) FRecordIndex = FPrevRecordIndex;
  FPrevRecordIndex = -1;
}

// The cancelling unlock of a failed delete: the row comes back where it was.
void TQXDataSet::RestoreDeleted(int APosition) {
  if (FSourceView) FSourceView->SetProposedPosition(APosition);
  DoProcessUpdateRequest(AR::arUnlock, {UO::uoCancelUnlock, UO::uoImmediateUpd});
  if (FSourceView) FSourceView->SetProposedPosition(-1);
  FRecordIndex = APosition;
}

void TQXDataSet::InternalDelete() {
  FFlags.Include(dfDeleting);
  try {
    InWait([&] {
      ResetChangePositions();
      DoProcessUpdateRequest(AR::arLock, {UO::uoImmediateUpd, UO::uoOneMomLock});
      TQXDatSRow* row = GetRow(GetActiveRecBuf());
      if (!row) return;
      const int32_t position = FRecordIndex;
      if (FSourceView) FSourceView->SetProposedPosition(position);
      // The row stays presented by the buffer while the requests about it run: an inserted row
      // is freed by its deletion, so the buffer lets it go first.
      const bool inserted = row->GetRowState() == RS::rsInserted;
      if (inserted) SetRecRow(RecInfo(GetActiveRecBuf()), nullptr);
      row->Delete();
      UpdateRecordIndex();
      if (inserted) return;
      try {
        DoProcessUpdateRequest(AR::arDelete, {UO::uoImmediateUpd});
      } catch (EQXDBEngineException& E) {
        if (E.GetKind() != TQXCommandExceptionKind::ekNoDataFound) {
          RestoreDeleted(position);
          throw;
        }
      } catch (...) {
        RestoreDeleted(position);
        throw;
      }
      DoProcessUpdateRequest(AR::arUnlock, {UO::uoImmediateUpd, UO::uoNoSrvRecord});
    });
  } catch (...) {
    FFlags.Exclude(dfDeleting);
    throw;
  }
  FFlags.Exclude(dfDeleting);
}

// =============================================================================================
// Status, refresh

TUpdateStatus TQXDataSet::UpdateStatus() const {
  auto* self = const_cast<TQXDataSet*>(this);
  if (!GetActive() || GetState() == DS::dsInternalCalc) return TUpdateStatus::usUnmodified;
  TRecordBuffer buffer = GetState() == DS::dsCalcFields ? CalcBuffer() : self->GetActiveRecBuf();
  TQXDatSRow* row = buffer ? self->GetRow(buffer) : nullptr;
  if (!row) return TUpdateStatus::usUnmodified;
  RS state = row->GetRowState();
  if (state == RS::rsEditing || state == RS::rsCalculating || state == RS::rsChecking) state = row->GetRowPriorState();
  if (state == RS::rsDetached) return TUpdateStatus::usDeleted;
  return RowState2UpdateStatus(state);
}

String TQXDataSet::KeyFieldNames() {
  String names;
  for (int i = 0; i < GetFields()->GetCount(); ++i) {
    TField* field = GetFields()->GetFields(i);
    if (field->GetFieldKind() != TFieldKind::fkData || !field->GetProviderFlags().Contains(TProviderFlag::pfInKey))
      continue;
    if (!names.empty()) names += u";";
    names += field->GetFieldName();
  }
  return names.empty() ? GetUpdateOptions()->GetKeyFields() : names;
}

void TQXDataSet::InternalRefresh() {
  CheckBrowseMode();
  CheckBidirectional();
  if (UpdatesPending()) DSError(205, {GetDisplayName()});
  const int recNo = GetRecNo();
  String keyFields;
  Variant keyValues;
  if (!IsEmpty()) {
    keyFields = KeyFieldNames();
    if (!keyFields.empty()) keyValues = GetFieldValues(keyFields);
  }
  DoCloseSource();
  DoOpenSource(true, false, false);
  if (DoIsSourceOpen()) {
    ClearBuffers();
    FTable->Clear();
    FSourceEOF = false;
    FUnidirRecsPurged = 0;
    FRecordCount = -1;
  }
  FRecordIndex = -1;
  if (!keyFields.empty()) {
    InternalFetchRows(true, false, TQXFetchDirection::fdDown);
    int position = -1;
    if (LocateRecord(keyFields, keyValues, {}, position) && position >= 0) {
      FRecordIndex = position;
      return;
    }
  }
  if (recNo > 0) InternalSetRecNo(recNo);
}

}  // namespace Quonix
