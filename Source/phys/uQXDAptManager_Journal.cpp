// The updates journal processor: posts the cached changes of a table adapter or of a whole
// schema adapter in change order and lets the application reconcile the rows that failed.
#include "uQXDAptManager.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "uQXGUIxIntf.h"

namespace Quonix {

namespace {

using EA = TQXErrorAction;
using RA = TQXDAptReconcileAction;
using RS = TQXDatSRowState;
using UO = TQXUpdateRowOption;

// The first monitor client among the select connections of the adapters.
IPtr<IQXMoniClient> ConnectionMonitor(TQXDAptTableAdapter* AAdapter) {
  IPtr<IQXPhysCommand> select = AAdapter->GetSelectCommand();
  if (!select) return nullptr;
  IPtr<IQXPhysConnection> conn = select->GetConnection();
  return conn ? conn->GetMonitor() : nullptr;
}

}  // namespace

TQXDAptUpdatesJournalProcessor::TQXDAptUpdatesJournalProcessor(TQXDAptTableAdapter* ATableAdapter)
    : FAdapter(ATableAdapter), FLimitToTable(ATableAdapter->GetDatSTable()) {
  if (FLimitToTable) {
    TQXDatSManager* manager = FLimitToTable->GetManager();
    if (FLimitToTable->GetUpdatesRegistry())
      FJournal = FLimitToTable->GetUpdates();
    else if (manager && manager->GetUpdatesRegistry())
      FJournal = manager->GetUpdates();
  }
  QX_ASSERT(FJournal != nullptr);
  FMonitor = ConnectionMonitor(ATableAdapter);
  FUpdateHandler = ATableAdapter->GetActualUpdateHandler();
  IPtr<IQXPhysCommand> select = ATableAdapter->GetSelectCommand();
  FSilentMode = select && select->GetOptions()->GetResourceOptions()->GetActualSilentMode();
}

TQXDAptUpdatesJournalProcessor::TQXDAptUpdatesJournalProcessor(TQXDAptSchemaAdapter* ASchemaAdapter)
    : FSchemaAdapter(ASchemaAdapter) {
  FJournal = ASchemaAdapter->GetDatSManager()->GetUpdates();
  QX_ASSERT(FJournal != nullptr);
  TQXDAptTableAdapters* list = ASchemaAdapter->GetAdapterList();
  for (int i = 0; i < list->GetCount() && !FMonitor; ++i) FMonitor = ConnectionMonitor(list->GetItem(i));
  FUpdateHandler = ASchemaAdapter->GetUpdateHandler();
  FSilentMode = QXGUIxSilent();
}

TQXDAptTableAdapter* TQXDAptUpdatesJournalProcessor::GetTableAdapter(TQXDatSTable* ATable) const {
  if (FAdapter) {
    QX_ASSERT(ATable == FLimitToTable);
    return FAdapter;
  }
  // The adapter bound to the row's table first: a name lookup could meet another adapter whose
  // local or source name happens to match.
  TQXDAptTableAdapters* list = FSchemaAdapter->GetAdapterList();
  for (int i = 0; i < list->GetCount(); ++i)
    if (list->GetItem(i)->GetDatSTable() == ATable) return list->GetItem(i);
  return list->Find(Variant(ATable->GetName()), TQXPhysNameKind::nkDatS);
}

bool TQXDAptUpdatesJournalProcessor::HasChanges() const { return FJournal->HasChanges(FLimitToTable); }

// One Process or Reconcile run: the trace events, the wait cursor and the journal lock, each
// released on every path out.
class TQXDAptUpdatesJournalProcessor::TRun {
 public:
  TRun(TQXDAptUpdatesJournalProcessor* AOwner, const String& AMsg) : FOwner(AOwner), FMsg(AMsg) {
    Trace(TQXMoniEventStep::esStart);
    try {
      if (!FOwner->FSilentMode) {
        QXCreateInterface(FWait);
        FWait->StartWait();
      }
      if (FOwner->FJournal) {
        FOwner->FJournal->Lock();
        FLocked = true;
      }
    } catch (...) {
      Release();
      throw;
    }
  }
  ~TRun() noexcept(false) {
    // The end event and the stop go out only when nothing else is passing.
    if (std::uncaught_exceptions() > 0) {
      try {
        Release();
      } catch (...) {
      }
      return;
    }
    Release();
    Trace(TQXMoniEventStep::esEnd);
  }
  // The application is asked: the cursor steps aside meanwhile.
  void Push() {
    if (FWait) FWait->PushWait();
  }
  void Pop() {
    if (FWait) FWait->PopWait();
  }

 private:
  void Release() {
    if (FLocked) {
      FLocked = false;
      FOwner->FJournal->Unlock();
    }
    if (FWait) {
      IPtr<IQXGUIxWaitCursor> wait = std::move(FWait);
      wait->StopWait();
    }
  }
  void Trace(TQXMoniEventStep AStep) {
    IQXMoniClient* monitor = FOwner->FMonitor.Get();
    if (!monitor || !monitor->GetTracing()) return;
    if (TQXDatSTable* table = FOwner->FLimitToTable)
      monitor->Notify(TQXMoniEventKind::ekAdaptUpdate, AStep, FOwner, FMsg, {u"LimitToTable", table->GetSourceName()});
    else
      monitor->Notify(TQXMoniEventKind::ekAdaptUpdate, AStep, FOwner, FMsg, {});
  }

  TQXDAptUpdatesJournalProcessor* FOwner;
  String FMsg;
  IPtr<IQXGUIxWaitCursor> FWait;
  bool FLocked = false;
};

TQXErrorAction TQXDAptUpdatesJournalProcessor::LockedPost(TQXDAptTableAdapter* AAdapter, TQXDatSRow* ARow,
                                                          TQXUpdateRowOptions AUnlockOptions) {
  EA action = EA::eaApplied;
  // Unlocks as the outcome says: a request that did not apply cancels its lock, and a delete
  // that failed left the server record in place.
  auto unlock = [&] {
    if (action == EA::eaApplied) {
      AAdapter->UnLock(ARow, action, AUnlockOptions);
      return;
    }
    TQXUpdateRowOptions options = AUnlockOptions + UO::uoCancelUnlock;
    if (ARow->GetRowState() == RS::rsDeleted) options.Exclude(UO::uoNoSrvRecord);
    EA cancel = EA::eaApplied;
    AAdapter->UnLock(ARow, cancel, options);
  };
  try {
    AAdapter->Lock(ARow, action, {UO::uoDeferredLock});
    if (action == EA::eaApplied) AAdapter->Update(ARow, action, {}, TQXActionRequest::arFromRow);
  } catch (...) {
    // The posting's error is the one that counts; the unlock's own is dropped.
    try {
      unlock();
    } catch (...) {
    }
    throw;
  }
  const EA result = action;
  unlock();
  return result;
}

TQXErrorAction TQXDAptUpdatesJournalProcessor::PostRow(TQXDAptTableAdapter* AAdapter, TQXDatSRow* ARow) {
  try {
    switch (ARow->GetRowState()) {
      case RS::rsInserted: {
        EA action = EA::eaApplied;
        AAdapter->Update(ARow, action, {UO::uoNoSrvRecord}, TQXActionRequest::arFromRow);
        return action;
      }
      case RS::rsModified: return LockedPost(AAdapter, ARow, {});
      case RS::rsDeleted: return LockedPost(AAdapter, ARow, {UO::uoNoSrvRecord});
      default: return EA::eaSkip;
    }
  } catch (...) {
    // The adapter kept the failure as the row's error and offered it to the error handler.
    return EA::eaFail;
  }
}

bool TQXDAptUpdatesJournalProcessor::FailUnserved(TQXDatSRow* ARow) {
  // A nested table's rows are posted and accepted with their parent row.
  TQXDatSTable* table = ARow->GetTable();
  if (table->GetNested()) return false;
  // Passed over, the change would stay pending while the walk answered that nothing failed.
  try {
    QXException(nullptr, {u"DApt"}, 408, {table->GetName()});
  } catch (EQXException& e) {
    ARow->SetRowErrorPrc(&e);
  }
  return true;
}

int TQXDAptUpdatesJournalProcessor::Process(int AMaxErrors) {
  TRun run(this, u"Process");
  // The adapters that post in this run read the basis of their kept statements once for it.
  static std::atomic<uint64_t> GRuns{0};
  const uint64_t serial = ++GRuns;
  struct TPosting {
    std::vector<TQXDAptTableAdapter*> Adapters;
    ~TPosting() {
      for (TQXDAptTableAdapter* adapter : Adapters) adapter->EndPostRun();
    }
  } posting;
  int errors = 0;
  TQXDatSRow* row = FJournal->FirstChange(FLimitToTable);
  while (row) {
    // Taken first: posting may take the row out of the journal.
    TQXDatSRow* next = FJournal->NextChange(row, FLimitToTable);
    if (TQXDAptTableAdapter* adapter = GetTableAdapter(row->GetTable())) {
      if (adapter->FPostRun != serial) {
        if (std::find(posting.Adapters.begin(), posting.Adapters.end(), adapter) == posting.Adapters.end())
          posting.Adapters.push_back(adapter);
        adapter->BeginPostRun(serial);
      }
      if (PostRow(adapter, row) == EA::eaFail) {
        ++errors;
        if (AMaxErrors != -1 && errors > AMaxErrors) break;
      }
    } else if (FailUnserved(row)) {
      ++errors;
      if (AMaxErrors != -1 && errors > AMaxErrors) break;
    }
    row = next;
  }
  return errors;
}

bool TQXDAptUpdatesJournalProcessor::ReconcileRow(TQXDAptTableAdapter* AAdapter, TQXDatSRow* ARow,
                                                  TQXDAptReconcileAction AAction) {
  switch (AAction) {
    case RA::raSkip: break;
    case RA::raAbort: return false;
    case RA::raMerge:
      ARow->ClearErrors();
      ARow->AcceptChanges();
      break;
    case RA::raCorrect: ARow->ClearErrors(); break;
    case RA::raCancel:
      ARow->ClearErrors();
      ARow->RejectChanges();
      break;
    case RA::raRefresh: {
      ARow->ClearErrors();
      IPtr<IQXStanOptions> opts = AAdapter->GetOptions();
      const TQXPhysFillRowOptions options = QXGetFillRowOptions(opts ? opts->GetFetchOptions() : nullptr);
      EA action = EA::eaApplied;
      AAdapter->FetchRow(ARow, action, -1, options + TQXPhysFillRowOption::foClear);
      break;
    }
  }
  return true;
}

bool TQXDAptUpdatesJournalProcessor::Reconcile() {
  TRun run(this, u"Reconcile");
  // Without a handler no row is touched; the answer still tells whether changes remain, so a
  // caller never drops failed rows believing them posted.
  if (!FJournal) return true;
  if (!FUpdateHandler) return !HasChanges();
  TQXDatSRow* row = FJournal->FirstChange(FLimitToTable);
  while (row) {
    TQXDatSRow* next = FJournal->NextChange(row, FLimitToTable);
    TQXDAptTableAdapter* adapter = GetTableAdapter(row->GetTable());
    if (adapter && row->GetHasErrors()) {
      RA action = RA::raMerge;
      run.Push();
      try {
        FUpdateHandler->ReconcileRow(row, action);
      } catch (...) {
        run.Pop();
        throw;
      }
      run.Pop();
      if (!ReconcileRow(adapter, row, action)) break;
    }
    row = next;
  }
  return !HasChanges();
}

}  // namespace Quonix
