// TQXDataSet: cached updates. The changes of the table wait in the change journal (GetUpdates)
// until they are applied (each offered to the update-record handler; a descendant posts them to
// its source there), then committed, or until they are rejected: cancelled, undone one by one,
// reverted per record or rolled back to a save point. Rows that failed to apply keep their error
// until the application reconciles them.
#include "uQXCompDataSet.h"

#include <algorithm>
#include <utility>

#include "uQXGUIxIntf.h"
#include "uQXStanError.h"

namespace Quonix {

namespace {
using DS = TDataSetState;
using RS = TQXDatSRowState;
using AR = TQXActionRequest;
using EA = TQXErrorAction;
using RA = TQXDAptReconcileAction;

// Cancels the edits of ADataSet and of its nested datasets at every level below it, the deepest
// first (a nested record being inserted belongs to its parent's row).
void CancelEdits(TDataSet* ADataSet) {
  for (TDataSet* nested : ADataSet->GetNestedDataSets())
    if (nested->GetActive()) CancelEdits(nested);
  if (ADataSet->GetState() == DS::dsEdit || ADataSet->GetState() == DS::dsInsert) ADataSet->Cancel();
}

// Holds the journal locked while it is walked.
class TJournalLock {
 public:
  explicit TJournalLock(TQXDatSUpdatesJournal* AJournal) : FJournal(AJournal) { FJournal->Lock(); }
  ~TJournalLock() { FJournal->Unlock(); }
  TJournalLock(const TJournalLock&) = delete;
  TJournalLock& operator=(const TJournalLock&) = delete;

 private:
  TQXDatSUpdatesJournal* FJournal;
};
}  // namespace

// =============================================================================================
// The mode and the journal's state

void TQXDataSet::SetCachedUpdates(bool AValue) {
  if (AValue == FCachedUpdates) return;
  if (!AValue && UpdatesPending()) DSError(218, {GetDisplayName()});
  FCachedUpdates = AValue;
  DoCachedUpdatesChanged();
}

void TQXDataSet::DoCachedUpdatesChanged() {
  // Cached changes of detail rows live in the local table, so the details are kept there.
  if (!FCachedUpdates) return;
  TQXFetchItems cache = GetFetchOptions()->GetCache();
  cache.Include(TQXFetchItem::fiDetails);
  GetFetchOptions()->SetCache(cache);
}

bool TQXDataSet::UpdatesPending() {
  TQXDatSUpdatesJournal* journal = GetActive() ? GetUpdates() : nullptr;
  return journal && journal->HasChanges(FTable);
}

int TQXDataSet::ChangeCount() {
  TQXDatSUpdatesJournal* journal = GetActive() ? GetUpdates() : nullptr;
  return journal ? journal->GetCount(FTable) : 0;
}

EQXException* TQXDataSet::RowError() {
  if (!GetActive()) return nullptr;
  const DS state = GetState();
  TRecordBuffer buffer = state == DS::dsCalcFields || state == DS::dsInternalCalc ? CalcBuffer() : GetActiveRecBuf();
  TQXDatSRow* row = buffer ? GetRow(buffer) : nullptr;
  return row ? row->GetRowError() : nullptr;
}

void TQXDataSet::PrepareJournalChange() {
  // Rolling changes back takes this table's rows and their nested rows: an edit of either would
  // go on over rows that are gone.
  CancelEdits(this);
  CheckBrowseMode();
  CheckCachedUpdatesMode();
  UpdateCursorPos();
}

// =============================================================================================
// Applying

int TQXDataSet::ApplyUpdates(int AMaxErrors) {
  int errors = 0;
  InWait([&] {
    // Nested rows are changes of the parent's rows: the parent applies (and reconciles) them.
    if (FParentDataSet) {
      DoBeforeApplyUpdate();
      CheckBrowseMode();
      CheckCachedUpdatesMode();
      errors = FParentDataSet->ApplyUpdates(AMaxErrors);
      ApplyUpdatesComplete(errors);
      return;
    }
    errors = InternalApplyUpdates(AMaxErrors);
    if (!DoIsSourceAsync()) ApplyUpdatesComplete(errors);
  });
  return errors;
}

int TQXDataSet::InternalApplyUpdates(int AMaxErrors) {
  DoBeforeApplyUpdate();
  CheckBrowseMode();
  CheckCachedUpdatesMode();
  UpdateCursorPos();
  ResetChangePositions();
  FApplySkipped.clear();
  FApplying = true;
  int errors = 0;
  try {
    errors = DoApplyUpdates(FTable, AMaxErrors);
  } catch (...) {
    FApplying = false;
    throw;
  }
  FApplying = false;
  return errors;
}

int TQXDataSet::DoApplyUpdates(TQXDatSTable* ATable, int AMaxErrors) {
  TQXDatSUpdatesJournal* journal = GetUpdates();
  if (!journal || !ATable) return 0;
  int errors = 0;
  TJournalLock lock(journal);
  FApplyStopRow = nullptr;
  TQXDatSRow* row = journal->FirstChange(ATable);
  while (row) {
    TQXDatSRow* next = journal->NextChange(row, ATable);
    EA action = EA::eaApplied;
    AR request = AR::arNone;
    TQXUpdateRowOptions options;
    switch (row->GetRowState()) {
      case RS::rsInserted:
        request = AR::arInsert;
        options = {TQXUpdateRowOption::uoNoSrvRecord};
        break;
      case RS::rsDeleted: request = AR::arDelete; break;
      case RS::rsModified: request = AR::arUpdate; break;
      default: action = EA::eaSkip; break;
    }
    if (request != AR::arNone) {
      // An earlier attempt's error goes; this attempt decides.
      row->ClearErrors();
      DoUpdateRecordHandler(row, request, options, action);
      if (action == EA::eaSkip) NoteApplySkipped(row);
    }
    if (action == EA::eaFail) {
      ++errors;
      if (AMaxErrors != -1 && errors > AMaxErrors) {
        FApplyStopRow = next;  // the changes from here on were not applied
        break;
      }
    }
    row = next;
  }
  return errors;
}

namespace {
bool TableHasErrors(TQXDatSUpdatesJournal* AJournal, TQXDatSTable* ATable) {
  for (TQXDatSRow* row = AJournal->FirstChange(ATable); row; row = AJournal->NextChange(row, ATable))
    if (row->GetHasErrors()) return true;
  return false;
}

// Accepts the changes of ATable that applied: those before AStop, without an error and not
// skipped.
void AcceptApplied(TQXDatSUpdatesJournal* AJournal, TQXDatSTable* ATable, TQXDatSRow* AStop,
                   const std::vector<TQXDatSRow*>& ASkipped) {
  TJournalLock lock(AJournal);
  TQXDatSRow* row = AJournal->FirstChange(ATable);
  while (row && row != AStop) {
    TQXDatSRow* next = AJournal->NextChange(row, ATable);
    if (!row->GetHasErrors() && std::find(ASkipped.begin(), ASkipped.end(), row) == ASkipped.end())
      row->AcceptChanges();
    row = next;
  }
}
}  // namespace

// Rows that failed to apply are never accepted without a reconcile handler deciding so: with
// AutoCommitUpdates only the changes that applied are accepted (those before the row the error
// limit stopped at, without an error), before the handler sees the others. Skipped changes were
// not posted: they stay for a later apply.
void TQXDataSet::ApplyUpdatesComplete(int AErrors) {
  DoAfterApplyUpdate(AErrors);
  if (FParentDataSet) return;
  TQXDatSUpdatesJournal* journal = GetUpdates();
  const std::vector<TQXDatSRow*> skipped = std::exchange(FApplySkipped, {});
  if (journal && TableHasErrors(journal, FTable)) {
    if (FAutoCommitUpdates) AcceptApplied(journal, FTable, FApplyStopRow, skipped);
    FApplyStopRow = nullptr;
    Reconcile();
  } else if (FAutoCommitUpdates && !FApplyStopRow && skipped.empty()) {
    CommitUpdates();
  } else if (FAutoCommitUpdates && !FApplyStopRow && journal) {
    AcceptApplied(journal, FTable, nullptr, skipped);
    CursorPosChanged();
    Resync({});
  } else {
    FApplyStopRow = nullptr;
    Resync({});
  }
}

// Without a handler no row is touched: the answer tells whether changes remain, so that rows
// which failed are never taken as posted.
bool TQXDataSet::Reconcile() {
  CheckCachedUpdatesMode();
  TQXDatSUpdatesJournal* journal = GetUpdates();
  if (!journal) return true;
  {
    TJournalLock lock(journal);
    if (OnReconcileError) {
      const bool silent = GetResourceOptions()->GetActualSilentMode();
      TQXDatSRow* row = journal->FirstChange(FTable);
      while (row) {
        TQXDatSRow* next = journal->NextChange(row, FTable);
        if (row->GetHasErrors()) {
          RA action = RA::raMerge;
          IPtr<IQXGUIxWaitCursor> wait = silent ? nullptr : FWaitCursor;
          if (wait) wait->PushWait();
          DoReconcileErrorHandler(row, row->GetRowError(), row->GetRowState(), action);
          if (wait) wait->PopWait();
          if (action == RA::raAbort) break;
          switch (action) {
            case RA::raMerge:
              row->ClearErrors();
              row->AcceptChanges();
              break;
            case RA::raCorrect: row->ClearErrors(); break;
            case RA::raCancel:
              row->ClearErrors();
              row->RejectChanges();
              break;
            case RA::raRefresh:
              row->ClearErrors();
              BeginForceRow(row, false, true);
              try {
                RefreshRecord(true);
              } catch (...) {
                EndForceRow();
                throw;
              }
              EndForceRow();
              break;
            default: break;
          }
        }
        row = next;
      }
    }
  }
  CursorPosChanged();
  Resync({});
  return !journal->HasChanges(FTable);
}

// =============================================================================================
// Committing and rejecting

void TQXDataSet::CommitUpdates() {
  CheckBrowseMode();
  CheckCachedUpdatesMode();
  TQXDatSUpdatesJournal* journal = GetUpdates();
  if (!journal) return;
  journal->AcceptChanges(FTable);
  CursorPosChanged();
  Resync({});
}

int TQXDataSet::GetSavePoint() {
  CheckBrowseMode();
  CheckCachedUpdatesMode();
  TQXDatSUpdatesJournal* journal = GetUpdates();
  return journal ? static_cast<int>(journal->GetSavePoint()) : -1;
}

void TQXDataSet::SetSavePoint(int AValue) {
  // The journal holds the changes of every level of nested rows: rolled back through a nested
  // dataset, it may also take rows its parents show or edit. Their edits end first; after the
  // roll-back the top-level dataset follows, and its nested datasets follow it.
  TQXDataSet* top = this;
  while (top->FParentDataSet) top = top->FParentDataSet;
  if (top != this) CancelEdits(top);
  PrepareJournalChange();
  TQXDatSUpdatesJournal* journal = GetUpdates();
  if (AValue == -1 || !journal) return;
  journal->SetSavePoint(static_cast<uint32_t>(AValue));
  if (top != this && top->GetState() == DS::dsBrowse) {
    top->FollowActiveRow();
    top->Resync({});
    top->UpdateCursorPos();
  }
  CursorPosChanged();
  Resync({});
}

bool TQXDataSet::UndoLastChange(bool AFollowChange) {
  PrepareJournalChange();
  if (!UpdatesPending()) return false;
  TQXDatSRow* row = GetUpdates()->LastChange(FTable);
  if (!row) return false;
  const RS state = row->GetRowState();
  int position = -1;
  if (state == RS::rsDeleted) {
    row->RejectChanges();
    position = FSourceView->GetRows()->IndexOf(row);
  } else {
    position = FSourceView->GetRows()->IndexOf(row);
    row->RejectChanges();  // an inserted row goes with its change: its next row takes the place
    if (state != RS::rsInserted && position >= 0) position = FSourceView->GetRows()->IndexOf(row);
  }
  CursorPosChanged();
  if (AFollowChange && position >= 0) FRecordIndex = position;
  Resync({});
  return true;
}

void TQXDataSet::RevertRecord() {
  PrepareJournalChange();
  TQXDatSRow* row = GetRow(GetActiveRecBuf());
  if (FRecordIndex < 0 || !row) return;
  const RS state = row->GetRowState();
  if (state != RS::rsInserted && state != RS::rsDeleted && state != RS::rsModified) return;
  row->RejectChanges();
  CursorPosChanged();
  Resync({});
}

// =============================================================================================
// Others

void TQXDataSet::EmptyDataSet() {
  CheckBrowseMode();
  if (!FTable) return;
  ClearBuffers();
  FTable->Clear();
  FRecordIndex = -1;
  CursorPosChanged();
  Resync({});
}

}  // namespace Quonix
