// Part of unit uQXDAptManager: posting one request for one row. ProcessUpdate decides (update
// options, the application's update handler, its command or one built from the generator's SQL,
// locks, nested transactions, refresh), ProcessRequest executes one command for the row, and the
// routines below bind the row's values to parameters and merge returned values into the row.
#include <cstring>
#include <exception>
#include <limits>
#include <memory>

#include "uQXDAptManager.h"
#include "uQXDatSManager.h"
#include "uQXPhysManager_Command.h"
#include "uQXStanParam.h"
#include "uQXStanResStrs.h"
#include "uQXStanUtil.h"

namespace Quonix {

namespace {

using AR = TQXActionRequest;
using EA = TQXErrorAction;
using UO = TQXUpdateRowOption;
using FO = TQXPhysFillRowOption;
using CK = TQXPhysCommandKind;
using RS = TQXDatSRowState;

bool IsOneOf(EA AAction, std::initializer_list<EA> AActions) {
  for (EA a : AActions)
    if (a == AAction) return true;
  return false;
}

// The requests whose failure the row keeps as its error.
bool StoresRowError(AR ARequest) {
  return (ARequest >= AR::arInsert && ARequest <= AR::arUnlock) || ARequest == AR::arUpdateHBlobs ||
         ARequest == AR::arFetchGenerators;
}

// Only row and array columns refer to one nested row; a row-set or cursor column holds a list
// of them, which a path has no means to choose from.
bool HoldsNestedRow(const TQXDatSColumn* AColumn) {
  const TQXDataType type = AColumn->GetDataType();
  return type == TQXDataType::dtRowRef || type == TQXDataType::dtArrayRef;
}

// Reads a "$_<index>" path from APos on; answers the column and moves ARow to the row holding it.
int ParsePath(const String& AName, size_t APos, TQXDatSRow*& ARow) {
  int column = -1;
  while (APos + 1 < AName.size() && AName[APos] == u'$' && AName[APos + 1] == u'_') {
    APos += 2;
    const size_t start = APos;
    int64_t index = 0;
    while (APos < AName.size() && AName[APos] >= u'0' && AName[APos] <= u'9') {
      // Any index past the columns names no column; stop counting before it overflows.
      if (index <= std::numeric_limits<int32_t>::max()) index = index * 10 + (AName[APos] - u'0');
      ++APos;
    }
    if (APos == start) return -1;
    if (column >= 0) {
      // A further segment goes into the nested row of the column before.
      if (!HoldsNestedRow(ARow->GetTable()->GetColumns()->GetItemsI(column))) return -1;
      ARow = ARow->GetNestedRow(column);
      if (!ARow) return -1;
    }
    if (index >= ARow->GetTable()->GetColumns()->GetCount()) return -1;
    column = static_cast<int>(index);
  }
  return column;
}

// A table with a key column: a statement that finds rows by their key only is the same for every
// row. Without one the generator finds a row by all its values, and the WHERE follows which of
// them are null.
bool HasKeyColumn(const TQXDatSRow* ARow) {
  if (!ARow) return false;
  const TQXDatSColumnList* columns = ARow->GetTable()->GetColumns();
  for (int i = 0; i < columns->GetCount(); ++i)
    if (columns->GetItemsI(i)->GetActualOptions().Contains(TQXDataOption::coInKey)) return true;
  return false;
}

}  // namespace

TQXDAptParamTarget QXDAptParseParamName(const String& AName, TQXDatSRow* ARow) {
  TQXDAptParamTarget target;
  if (!ARow) return target;
  // Prefixes compare without regard to case; posting binds every row, so the name is
  // upper-cased only where a column name is looked up.
  auto startsWith = [&](StringView APrefix, size_t AFrom = 0) {
    if (AName.size() < AFrom + APrefix.size()) return false;
    for (size_t i = 0; i < APrefix.size(); ++i) {
      char16_t c = AName[AFrom + i];
      if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
      if (c != APrefix[i]) return false;
    }
    return true;
  };
  const bool isNew = startsWith(u"NEW_");
  const bool isOld = !isNew && startsWith(u"OLD_");
  target.FVersion = isNew   ? TQXDatSRowVersion::rvCurrent
                    : isOld ? ARow->GetReadVersion()
                            : TQXDatSRowVersion::rvDefault;
  target.FReadVersion = isOld;
  if ((isNew || isOld) && startsWith(u"P$_", 4)) {
    TQXDatSRow* row = ARow;
    target.FColumn = ParsePath(AName, 5, row);
    target.FRow = target.FColumn >= 0 ? row : nullptr;
    return target;
  }
  String column = UpperCase(isNew || isOld ? StringView(AName).substr(4) : StringView(AName));
  if (isNew || isOld) {
    const size_t mark = column.find(u"$#");
    if (mark != String::npos) column.resize(mark);
  }
  target.FColumn = ARow->GetTable()->GetColumns()->IndexOfName(column);
  if (target.FColumn >= 0) target.FRow = ARow;
  return target;
}

// What one ProcessUpdate call works with.
struct TQXDAptTableAdapter::TPostState {
  TPostState(TQXDatSRow* ARow, TQXErrorAction& AAction, TQXActionRequest ARequest, TQXUpdateRowOptions AUpdRowOptions,
             TQXPhysFillRowOptions AFillRowOptions, int AColumn)
      : Row(ARow),
        Action(AAction),
        Request(ARequest),
        UpdRowOptions(AUpdRowOptions),
        FillRowOptions(AFillRowOptions),
        Column(AColumn) {}
  TQXDatSRow* Row;
  TQXErrorAction& Action;
  TQXActionRequest Request;
  TQXUpdateRowOptions UpdRowOptions;
  TQXPhysFillRowOptions FillRowOptions;
  int Column;
  IPtr<IQXPhysCommand> Select;
  const TQXDAptUpdateSettings* Settings = nullptr;
  IPtr<IQXPhysConnection> Connection;
  IPtr<IQXPhysTransaction> Transaction;
  IPtr<IQXPhysConnectionMetadata> Metadata;
  IPtr<IQXPhysCommand> Command;
  TQXPhysCommandGeneratorFlags Flags;
  bool Keep = false;
  // A built command whose statement may depend on the row: the request's last one, taken out of
  // its slot for the run (Reuse), and whether the run met an error.
  bool Reuse = false;
  bool Failed = false;
  std::shared_ptr<TQXDAptReusableCommand> Reusable;
  // The serial ID of a transaction the lock started.
  bool HasLockID = false;
  uint32_t LockID = 0;
};

// =============================================================================================
// ProcessUpdate

void TQXDAptTableAdapter::ProcessUpdate(TQXDatSRow* ARow, TQXErrorAction& AAction, TQXActionRequest ARequest,
                                        TQXUpdateRowOptions AUpdRowOptions, TQXPhysFillRowOptions AFillRowOptions,
                                        int AColumn) {
  const bool lockRequest = ARequest == AR::arLock || ARequest == AR::arUnlock;
  // The answer below, known for the rest of the run: only a trace switched on meanwhile shows the
  // request.
  if (lockRequest && FRun.LocksFree && !AUpdRowOptions.Contains(UO::uoImmediateUpd) &&
      !FRun.Connection->GetTracing()) {
    AAction = EA::eaApplied;
    return;
  }
  IPtr<IQXPhysCommand> select = GetSelectCommand();
  if (!select) {
    AAction = EA::eaExitFailure;
    Error(402);
  }
  AAction = EA::eaApplied;
  // Inside a journal run the settings were read by its first request (and again after a handler).
  if (FPostRun == 0 || FSettings.Run != FPostRun) FSettings.Refresh(select->GetOptions().Get(), FPostRun);
  const TQXDAptUpdateSettings& settings = FSettings;
  if (!settings.CheckRequest(ARequest, AUpdRowOptions)) return;
  // Without locking a lock or unlock request runs no statement and changes nothing: it is
  // answered at once, unless an update handler decides or a trace shows it.
  if (lockRequest && !AUpdRowOptions.Contains(UO::uoImmediateUpd) && settings.LockMode == TQXLockMode::lmNone &&
      !GetRowUpdateHandler() && !GetTraceMonitor()) {
    FRun.LocksFree = ReadRun();
    return;
  }

  TPostState st(ARow, AAction, ARequest, AUpdRowOptions, AFillRowOptions, AColumn);
  st.Select = std::move(select);
  st.Settings = &settings;
  st.Connection = st.Select->GetConnection();
  st.Transaction = GetActualUpdateTransaction();
  if (ReadRun() && FRun.Connection == st.Connection.Get())
    st.Metadata = FRun.Metadata;
  else
    st.Connection->CreateMetadata(st.Metadata);
  AAction = EA::eaDefault;
  const IPtr<IQXMoniClient> monitor = GetTraceMonitor();
  // Only traces name the request and its table, kept aside: a refresh may remove the row from it.
  TQXDatSTable* table = monitor && ARow ? ARow->GetTable() : nullptr;
  const String msg = monitor ? GetRequestName(ARequest) : String();
  Trace(monitor.Get(), TQXMoniEventStep::esStart, msg, table);
  if (st.Transaction) st.Transaction->LockAutoStop();

  // Runs the final step of the request: stops the automatic transaction and reports the end.
  const TQXLockMode lockMode = settings.LockMode;
  auto finish = [&](bool APassing) {
    const bool ok = !APassing &&
                    !(ARequest == AR::arUnlock && AUpdRowOptions.Contains(UO::uoCancelUnlock)) &&
                    IsOneOf(AAction, {EA::eaSkip, EA::eaApplied, EA::eaDefault, EA::eaExitSuccess});
    const bool allow = !(ARequest == AR::arLock && lockMode == TQXLockMode::lmPessimistic);
    if (st.Transaction) st.Transaction->UnlockAutoStop(ok, allow);
    Trace(monitor.Get(), TQXMoniEventStep::esEnd, msg, table);
  };

  try {
    IPtr<IQXPhysCommand>& slot = FCommands[SlotOf(ARequest)];
    if (slot && !FGeneratedCommands.Contains(ARequest)) {
      st.Command = slot;
    } else {
      // A built command serves the next rows only where its SQL cannot depend on the row. The key
      // columns are looked for only where the answer depends on them.
      auto byKey = [&] { return settings.UpdateMode == TUpdateMode::upWhereKeyOnly && HasKeyColumn(ARow); };
      const bool changedOnly = settings.ChangedOnly;
      switch (ARequest) {
        case AR::arFetchGenerators: st.Keep = true; break;
        case AR::arDelete: st.Keep = lockMode == TQXLockMode::lmNone && byKey(); break;
        case AR::arInsert: st.Keep = lockMode == TQXLockMode::lmNone && !changedOnly; break;
        case AR::arUpdate: st.Keep = lockMode == TQXLockMode::lmNone && !changedOnly && byKey(); break;
        default: st.Keep = false; break;
      }
      if (st.Keep) {
        st.Command = slot;
      } else {
        slot = nullptr;
        FSlotBindings[SlotOf(ARequest)] = TQXDAptParamBinding();
        FGeneratedCommands.Exclude(ARequest);
        // Only a run without error puts it (or the one built instead) back.
        st.Reuse = true;
        st.Reusable = std::move(FReusable[SlotOf(ARequest)]);
      }
    }
    do {
      // The attempt before a retry left its error on the row: a retry that succeeds must not
      // leave the row looking failed (it would be posted again).
      if (AAction == EA::eaRetry && ARow) ARow->ClearErrors();
      ProcessSteps(st);
    } while (AAction == EA::eaRetry);
    if (AAction == EA::eaFail) Error(404);
    if (st.Keep) {
      FCommands[SlotOf(ARequest)] = st.Command;
      if (st.Command)
        FGeneratedCommands.Include(ARequest);
      else
        FGeneratedCommands.Exclude(ARequest);
    }
    if (st.Reuse && !st.Failed) FReusable[SlotOf(ARequest)] = std::move(st.Reusable);
    // An error handler may have changed any setting the kept shapes were built with.
    if (st.Failed) FShapes.clear();
  } catch (...) {
    if (st.Failed) FShapes.clear();
    // The first error is the one the caller hears: a failing stop of the automatic transaction
    // (an automatic commit may raise) must neither replace it nor escape while it passes.
    try {
      finish(true);
    } catch (...) {
    }
    throw;
  }
  finish(false);
}

void TQXDAptTableAdapter::ProcessSteps(TPostState& AState) {
  TQXErrorAction& action = AState.Action;
  try {
    if (!FInUpdateRowHandler) {
      if (IPtr<IQXDAptUpdateHandler> handler = GetRowUpdateHandler()) {
        FInUpdateRowHandler = true;
        try {
          handler->UpdateRow(AState.Row, AState.Request, AState.UpdRowOptions, action);
        } catch (...) {
          FInUpdateRowHandler = false;
          throw;
        }
        FInUpdateRowHandler = false;
        if (action != EA::eaDefault) AState.Keep = false;
        // The handler may have changed the options the steps below read.
        ForgetRun();
        FSettings.Invalidate();
        FSettings.Refresh(AState.Select->GetOptions().Get(), FPostRun);
      }
    }
    if (action == EA::eaRetry || action == EA::eaDefault) {
      action = EA::eaDefault;
      // Read after the update handler, which may have changed what the statements are built from.
      const AR request = AState.Request;
      if ((AState.Keep || AState.Reuse) && AState.Row &&
          (request == AR::arInsert || request == AR::arUpdate || request == AR::arDelete ||
           request == AR::arFetchGenerators) &&
          CheckBasis(AState)) {
        if (AState.Keep) AState.Command = nullptr;
        AState.Reusable.reset();
      }
      if (!AState.Command) BuildCommand(AState);
      if (!AState.Command && action == EA::eaDefault) {
        // A change that no statement posts must not pass as posted.
        if (NeedsStatement(AState)) Error(404);
        action = EA::eaApplied;
      }
      if (AState.Command) {
        IQXPhysTransaction* tx = AState.Transaction.Get();
        IQXPhysConnectionMetadata* meta = AState.Metadata.Get();
        // On a database whose statements are atomic a failing statement must not take the
        // work before it along: it runs in a nested level of its own.
        const bool nested = tx && tx->GetActive() && meta->GetTxAtomic() &&
                            (meta->GetTxNested() || meta->GetTxSavepoints());
        if (nested) tx->StartTransaction();
        try {
          ProcessRequest(AState.Command.Get(), AState.Row, AState.Request, AState.FillRowOptions, BindingOf(AState));
          if (nested) tx->Commit();
        } catch (...) {
          if ((nested || AState.HasLockID) && tx) {
            try {
              tx->Rollback();
            } catch (...) {
              // The statement's error is the one to report.
            }
          }
          throw;
        }
      }
    }
    // A handler that failed the row leaves it failed: the steps after a request would take it
    // as posted.
    if (action != EA::eaFail) AfterRequest(AState);
  } catch (EQXException& e) {
    HandleRowException(AState, e);
  }
}

void TQXDAptTableAdapter::BuildCommand(TPostState& AState) {
  const TQXDAptUpdateSettings* opts = AState.Settings;
  TQXDatSRow* row = AState.Row;
  const TQXLockMode lockMode = opts->LockMode;
  auto build = [&](int AColumn, TQXPhysFillRowOptions AFill) {
    CreateGeneratedCommand(row, AState.UpdRowOptions, AState.Command, AState.Flags, AState.Keep, AColumn, AFill,
                           AState.Request, AState.Metadata.Get(), AState.Reuse ? &AState.Reusable : nullptr);
  };
  const TQXPhysFillRowOptions lockFill{FO::foBlobs, FO::foDetails, FO::foData, FO::foUpdatable};
  switch (AState.Request) {
    case AR::arInsert:
      if (!opts->EnableInsert) Error(406);
      build(-1, {});
      if (AState.Flags.Contains(TQXPhysCommandGeneratorFlag::gfFetchGenerator)) {
        ProcessUpdate(row, AState.Action, AR::arFetchGenerators, AState.UpdRowOptions + UO::uoDeferredGenGet, {}, -1);
        if (!IsOneOf(AState.Action, {EA::eaApplied, EA::eaDefault})) AState.Command = nullptr;
      }
      break;
    case AR::arUpdate:
      if (!opts->EnableUpdate) Error(405);
      build(-1, {});
      break;
    case AR::arDelete:
      if (!opts->EnableDelete) Error(407);
      build(-1, {});
      break;
    case AR::arLock:
      if (lockMode == TQXLockMode::lmNone) break;
      if (lockMode == TQXLockMode::lmPessimistic && AState.Metadata->GetTxSupported() && AState.Transaction &&
          !AState.Transaction->GetActive()) {
        AState.LockID = AState.Transaction->StartTransaction();
        AState.HasLockID = true;
      }
      if (!AState.UpdRowOptions.Contains(UO::uoNoSrvRecord) && row->GetDBLockID() == 0) build(-1, lockFill);
      break;
    case AR::arUnlock:
      if (lockMode != TQXLockMode::lmNone && !AState.UpdRowOptions.Contains(UO::uoNoSrvRecord) &&
          row->GetDBLockID() != 0)
        build(-1, lockFill + FO::foAfterUpd);
      break;
    case AR::arFetchRow:
      switch (row->GetRowState()) {
        case RS::rsInserted: case RS::rsDeleted: case RS::rsModified: case RS::rsUnchanged:
          build(AState.Column, AState.FillRowOptions);
          break;
        default: break;
      }
      break;
    case AR::arUpdateHBlobs:
      if (!opts->EnableInsert) Error(406);
      build(-1, {});
      break;
    case AR::arFetchGenerators:
      if (AState.Metadata->GetGeneratorSupported()) build(-1, {});
      break;
    default: break;
  }
}

bool TQXDAptTableAdapter::NeedsStatement(const TPostState& AState) {
  switch (AState.Request) {
    case AR::arInsert:
    case AR::arDelete: return true;
    case AR::arUpdate: {
      // An update without statement is right only when no value changed that was read from the
      // database and may be written back (a row edited back to its values, or only local, read-only
      // or not-to-be-updated columns changed).
      TQXDatSRow* row = AState.Row;
      TQXDatSColumnList* columns = row->GetTable()->GetColumns();
      for (int i = 0; i < columns->GetCount(); ++i) {
        const TQXDatSColumn* col = columns->GetItemsI(i);
        const TQXDataAttributes attrs = col->GetActualAttributes();
        if (col->GetSourceID() > 0 && col->GetActualOptions().Contains(TQXDataOption::coInUpdate) &&
            !attrs.Contains(TQXDataAttribute::caCalculated) && !attrs.Contains(TQXDataAttribute::caInternal) &&
            !attrs.Contains(TQXDataAttribute::caReadOnly) &&
            !row->CompareColumnVersions(i, TQXDatSRowVersion::rvCurrent, TQXDatSRowVersion::rvOriginal))
          return true;
      }
      return false;
    }
    default: return false;
  }
}


void TQXDAptTableAdapter::AfterRequest(TPostState& AState) {
  TQXErrorAction& action = AState.Action;
  TQXDatSRow* row = AState.Row;
  const TQXDAptUpdateSettings* opts = AState.Settings;
  const TQXLockMode lockMode = opts->LockMode;
  const bool ran = (action == EA::eaApplied && !AState.Command) || (action == EA::eaDefault && AState.Command);
  switch (AState.Request) {
    case AR::arLock:
      if (ran && lockMode != TQXLockMode::lmNone && row->GetDBLockID() == 0)
        row->DBLock(AState.HasLockID ? AState.LockID : std::numeric_limits<uint32_t>::max());
      action = EA::eaApplied;
      break;
    case AR::arUnlock: {
      if (ran) {
        IQXPhysTransaction* tx = AState.Transaction.Get();
        bool ownLock = false;
        if (lockMode != TQXLockMode::lmNone && row->GetDBLockID() != 0) {
          ownLock = tx && row->GetDBLockID() == tx->GetSerialID();
          row->DBUnlock();
        }
        const bool cancel = AState.UpdRowOptions.Contains(UO::uoCancelUnlock);
        if (AState.UpdRowOptions.Contains(UO::uoImmediateUpd)) {
          if (cancel)
            row->RejectChanges();
          else
            row->AcceptChanges();
        }
        if (lockMode == TQXLockMode::lmPessimistic && tx && tx->GetActive() && ownLock) {
          if (cancel) {
            tx->Rollback();
          } else {
            // A commit the database refuses (busy) leaves the transaction open: rolled back
            // here, the post fails, instead of a later commit taking it along unnoticed.
            try {
              tx->Commit();
            } catch (...) {
              try {
                if (tx->GetActive()) tx->Rollback();
              } catch (...) {
                // The commit's error is the one to report.
              }
              throw;
            }
          }
        }
      }
      action = EA::eaApplied;
      break;
    }
    case AR::arInsert:
    case AR::arUpdate: {
      if (!AState.Command) break;
      const bool insert = AState.Request == AR::arInsert;
      const TQXRefreshMode refresh = opts->RefreshMode;
      const bool appFetch = FCommands[SlotOf(AR::arFetchRow)] && !FGeneratedCommands.Contains(AR::arFetchRow);
      if ((!appFetch && !AState.Metadata->GetInlineRefresh() && refresh != TQXRefreshMode::rmManual) ||
          (appFetch && refresh == TQXRefreshMode::rmAll)) {
        TQXPhysFillRowOptions fill = QXGetFillRowOptions(AState.Select->GetOptions()->GetFetchOptions());
        fill.Include(insert ? FO::foAfterIns : FO::foAfterUpd);
        if (AState.Flags.Contains(TQXPhysCommandGeneratorFlag::gfIdentityInsert)) fill.Include(FO::foNoIdentity);
        FetchRow(row, action, -1, fill);
      }
      if (!insert) {
        action = EA::eaApplied;
        break;
      }
      if (AState.Flags.Contains(TQXPhysCommandGeneratorFlag::gfHasHBlob) &&
          AState.Metadata->GetInsertHBlobMode() == TQXPhysInsertHBlobMode::hmUpdateAfterInsert)
        ProcessUpdate(row, action, AR::arUpdateHBlobs, AState.UpdRowOptions - UO::uoNoSrvRecord, {}, -1);
      else
        action = EA::eaApplied;
      if (IsOneOf(action, {EA::eaApplied, EA::eaDefault}) && AState.UpdRowOptions.Contains(UO::uoImmediateUpd))
        row->AcceptChanges();
      break;
    }
    default:
      action = EA::eaApplied;
      break;
  }
}

void TQXDAptTableAdapter::HandleRowException(TPostState& AState, EQXException& AException) {
  TQXErrorAction& action = AState.Action;
  AState.Failed = true;
  // The error handler may change what the statements are built from: the next row reads it again.
  FBasisRun = 0;
  ForgetRun();
  // A failure before any statement ran (no statement, a name the generator refuses) is the row's
  // error too: a row without one would pass for posted.
  if (AState.Row && StoresRowError(AState.Request)) AState.Row->SetRowErrorPrc(&AException);
  if (IPtr<IQXStanErrorHandler> handler = GetActualErrorHandler()) {
    std::unique_ptr<Exception> wrapper =
        std::make_unique<EQXDAptRowUpdateException>(AState.Request, AState.Row, action, &AException);
    handler->HandleException(nullptr, wrapper);
    if (auto* w = dynamic_cast<EQXDAptRowUpdateException*>(wrapper.get())) action = w->GetAction();
    // A retry reads the options the handler may have changed.
    FSettings.Invalidate();
    FSettings.Refresh(AState.Select->GetOptions().Get(), FPostRun);
  } else {
    action = EA::eaDefault;
  }
  // A refresh that finds the row gone on the server removes it here too, when asked to.
  if (AState.Request == AR::arFetchRow && action == EA::eaDefault &&
      AState.FillRowOptions.Contains(FO::foData) && AState.FillRowOptions.Contains(FO::foClear) &&
      AException.GetQXCode() == 400 &&
      AState.Select->GetOptions()->GetUpdateOptions()->GetRefreshDelete()) {
    TQXDatSRow* row = AState.Row;
    AState.Row = nullptr;
    row->UnregisterChange();
    if (TQXDatSTableRowList* list = row->GetRowList()) {
      // A row of any state leaves its table only in a moving load.
      TQXDatSTable* table = row->GetTable();
      TQXDatSLoadState load;
      table->BeginLoadData(load, TQXDatSHandleMode::lmHavyMove);
      try {
        list->Remove(row, false);
      } catch (...) {
        table->EndLoadData(load);
        throw;
      }
      table->EndLoadData(load);
    } else {
      delete row;
    }
    action = EA::eaExitFailure;
  }
  if (action == EA::eaDefault) action = EA::eaFail;
  if (action == EA::eaFail) throw;
}

// =============================================================================================
// Building a command

namespace {

// The generator made ready for ARow; its parameters go to AParams.
void SetUpGenerator(IQXPhysCommandGenerator* AGen, IQXStanOptions* AOptions, TQXDatSRow* ARow, TQXParams* AParams,
                    int AColumn, TQXUpdateRowOptions AUpdRowOptions, TQXPhysFillRowOptions AFillRowOptions) {
  TQXDatSTable* table = ARow->GetTable();
  AGen->SetOptions(AOptions);
  AGen->SetTable(table);
  AGen->SetRow(ARow);
  AGen->SetParams(AParams);
  AGen->SetCol(AColumn == -1 ? nullptr : table->GetColumns()->GetItemsI(AColumn));
  AGen->SetUpdateRowOptions(AUpdRowOptions);
  AGen->SetFillRowOptions(AFillRowOptions);
}

String Generate(IQXPhysCommandGenerator* AGen, TQXActionRequest ARequest, TQXPhysFillRowOptions AFillRowOptions) {
  switch (ARequest) {
    case AR::arInsert: return AGen->GenerateInsert();
    case AR::arUpdate: return AGen->GenerateUpdate();
    case AR::arDelete: return AGen->GenerateDelete();
    case AR::arLock: return AGen->GenerateLock();
    case AR::arUnlock: return AGen->GenerateUnLock();
    case AR::arFetchRow:
      return AGen->GenerateSelect(!AFillRowOptions.Contains(FO::foAfterIns) && !AFillRowOptions.Contains(FO::foAfterUpd));
    case AR::arUpdateHBlobs: return AGen->GenerateUpdateHBlobs();
    case AR::arFetchGenerators: return AGen->GenerateFetchGenerators();
    default: return String();
  }
}

uint64_t AddressOf(const void* AObject) { return reinterpret_cast<uintptr_t>(AObject); }

// The definitions of a table's columns the generator reads, nested tables included; answers
// whether no column refers to nested rows (nested tables hang on relations, which move no
// definition epoch).
bool PutColumns(TQXDAptShapeBasis& ABasis, TQXDatSTable* ATable) {
  bool plain = true;
  ABasis.Put(AddressOf(ATable));
  ABasis.Put(AddressOf(ATable->GetMetadataCallback()));
  ABasis.Put(ATable->GetName());
  ABasis.Put(ATable->GetActualOriginName());
  const TQXDatSColumnList* columns = ATable->GetColumns();
  ABasis.Put(static_cast<uint64_t>(columns->GetCount()));
  for (int i = 0; i < columns->GetCount(); ++i) {
    const TQXDatSColumn* col = columns->GetItemsI(i);
    ABasis.Put(AddressOf(col));
    ABasis.Put(static_cast<uint64_t>(Ord(col->GetDataType())) | static_cast<uint64_t>(col->GetSize()) << 8 |
               static_cast<uint64_t>(col->GetExpression().empty() ? 1 : 0) << 40);
    ABasis.Put(static_cast<uint64_t>(static_cast<uint32_t>(col->GetPrecision())) |
               static_cast<uint64_t>(static_cast<uint32_t>(col->GetScale())) << 32);
    const TQXDataAttributes attributes = col->GetActualAttributes();
    ABasis.Put(attributes.Bits() | col->GetActualOptions().Bits() << 32);
    ABasis.Put(static_cast<uint64_t>(static_cast<uint32_t>(col->GetSourceID())));
    ABasis.Put(col->GetName());
    ABasis.Put(col->GetActualOriginColName());
    // Statements name a generator only for an auto-incrementing column.
    if (attributes.Contains(TQXDataAttribute::caAutoInc)) ABasis.Put(col->GetActualGenerator());
    // A file column's folder and a nested row's type name appear in the text only for those.
    if (col->GetDataType() == TQXDataType::dtHBFile) ABasis.Put(col->GetSourceDirectory());
    if (TQXDatSColumnList::IsInvariantType(col->GetDataType())) {
      plain = false;
      ABasis.Put(col->GetSourceDataTypeName());
      if (TQXDatSTable* nested = col->GetNestedTable()) PutColumns(ABasis, nested);
    }
  }
  return plain;
}

}  // namespace

std::vector<TQXDAptReusableCommand::TParamShape> TQXDAptReusableCommand::ShapeOf(TQXParams* AParams) {
  std::vector<TParamShape> shape;
  shape.reserve(static_cast<size_t>(AParams->GetCount()));
  for (int i = 0; i < AParams->GetCount(); ++i) {
    const TQXParam* p = AParams->GetItems(i);
    shape.push_back({p->GetName(), p->GetParamType(), p->GetDataType(), p->GetQXDataType(), p->GetSize(),
                     p->GetPrecision(), p->GetNumericScale()});
  }
  return shape;
}

bool TQXDAptReusableCommand::SameShape(const std::vector<TParamShape>& AShape, TQXParams* AParams) {
  if (static_cast<int>(AShape.size()) != AParams->GetCount()) return false;
  for (int i = 0; i < AParams->GetCount(); ++i) {
    const TQXParam* p = AParams->GetItems(i);
    const TParamShape& s = AShape[static_cast<size_t>(i)];
    if (s != TParamShape{p->GetName(), p->GetParamType(), p->GetDataType(), p->GetQXDataType(), p->GetSize(),
                         p->GetPrecision(), p->GetNumericScale()})
      return false;
  }
  return true;
}

bool TQXDAptTableAdapter::ShapeKey(TQXDatSRow* ARow, TQXActionRequest ARequest, int AColumn,
                                   TQXUpdateRowOptions AUpdRowOptions, TQXPhysFillRowOptions AFillRowOptions) {
  if ((ARequest != AR::arInsert && ARequest != AR::arUpdate && ARequest != AR::arDelete) ||
      (FPostRun == 0 && GetSchemaAdapter()))
    return false;
  TQXDatSTable* table = ARow->GetTable();
  const TQXDatSColumnList* columns = table->GetColumns();
  const int count = columns->GetCount();
  const bool insert = ARequest == AR::arInsert;
  FShapeKey.assign(3 + (static_cast<size_t>(count) * 4 + 63) / 64, 0);
  FShapeKey[0] = static_cast<uint64_t>(ARequest) | static_cast<uint64_t>(static_cast<uint32_t>(AColumn)) << 8 |
                 AUpdRowOptions.Bits() << 40;
  FShapeKey[1] = AFillRowOptions.Bits();
  FShapeKey[2] = reinterpret_cast<uintptr_t>(table);
  const TQXDatSRowVersion read = ARow->GetReadVersion();
  // The versions' buffers, read once: a row under a check shows candidate values in place of its
  // buffers, which only GetData knows of.
  const bool byBuffers = ARow->GetRowState() != RS::rsChecking;
  const uint8_t* currentBuffer =
      byBuffers ? static_cast<const uint8_t*>(ARow->GetBuffer(TQXDatSRowVersion::rvCurrent)) : nullptr;
  const uint8_t* originalBuffer =
      byBuffers ? static_cast<const uint8_t*>(ARow->GetBuffer(TQXDatSRowVersion::rvOriginal)) : nullptr;
  const uint8_t* readBuffer =
      byBuffers && read != TQXDatSRowVersion::rvOriginal ? static_cast<const uint8_t*>(ARow->GetBuffer(read)) : nullptr;
  // A version's null bit read in place, as GetIsNull reads it for every column that reaches it
  // here (its other answer is for nested-row columns, which end the key first).
  auto isNull = [columns](const uint8_t* ABuffer, int AColumn) {
    return !ABuffer || !columns->HoldsValue(ABuffer, AColumn);
  };
  for (int i = 0; i < count; ++i) {
    const TQXDatSColumn* column = columns->GetItemsI(i);
    const TQXDataType type = column->GetDataType();
    // Nested rows and server-side large objects shape the text in other ways.
    if (Ord(type) >= Ord(TQXDataType::dtHBlob) && type != TQXDataType::dtGUID) return false;
    bool currentNull = false, originalNull = false, readNull = false;
    // Inline values are compared in the buffers as CompareColumnVersions compares them (both
    // hold the same bytes: unchanged, every comparison holds a value equal to itself), as are
    // out-of-line values both versions share; other out-of-line values and candidates under a
    // check are read through GetData.
    bool known = false;
    bool changed = false;
    if (byBuffers) {
      currentNull = isNull(currentBuffer, i);
      originalNull = isNull(originalBuffer, i);
      readNull = read == TQXDatSRowVersion::rvOriginal ? originalNull : isNull(readBuffer, i);
      if (currentNull && originalNull) {
        known = true;
      } else if (currentNull || originalNull) {
        // A null beside an empty out-of-line value reads as unchanged: left to GetData.
      } else if (currentBuffer == originalBuffer) {
        known = true;
      } else if (column->GetAttributes().Contains(TQXDataAttribute::caBlobData)) {
        // An out-of-line value the edit has not written: both versions name its block.
        known = columns->SameBlock(currentBuffer, originalBuffer, i);
      } else {
        known = true;
        const uint8_t* a = currentBuffer + columns->GetDataOffsets(i);
        const uint8_t* b = originalBuffer + columns->GetDataOffsets(i);
        if (type == TQXDataType::dtAnsiString || type == TQXDataType::dtWideString ||
            type == TQXDataType::dtByteString) {
          // An inline text: its length in characters, then the characters.
          uint16_t lenA, lenB;
          std::memcpy(&lenA, a, sizeof lenA);
          std::memcpy(&lenB, b, sizeof lenB);
          const size_t charSize = type == TQXDataType::dtWideString ? 2 : 1;
          changed = (lenA != lenB || std::memcmp(a + sizeof lenA, b + sizeof lenB, lenA * charSize) != 0) &&
                    ARow->CompareData(i, a + sizeof lenA, lenA, b + sizeof lenB, lenB, {}) != 0;
        } else {
          const uint32_t size = columns->GetSlotSizes(i);
          // Most numbers take 8 bytes: compared as one word.
          uint64_t wordA, wordB;
          const bool word = size == sizeof wordA;
          if (word) {
            std::memcpy(&wordA, a, sizeof wordA);
            std::memcpy(&wordB, b, sizeof wordB);
          }
          changed = (word ? wordA != wordB : std::memcmp(a, b, size) != 0) &&
                    ARow->CompareData(i, a, static_cast<int>(size), b, static_cast<int>(size), {}) != 0;
        }
      }
    }
    if (!known) {
      void* current = nullptr;
      void* original = nullptr;
      uint32_t currentLen = 0, originalLen = 0;
      currentNull = !ARow->GetData(i, TQXDatSRowVersion::rvCurrent, current, 0, currentLen, false);
      originalNull = !ARow->GetData(i, TQXDatSRowVersion::rvOriginal, original, 0, originalLen, false);
      if (!byBuffers) {
        readNull = originalNull;
        if (read != TQXDatSRowVersion::rvOriginal) {
          void* value = nullptr;
          uint32_t len = 0;
          readNull = !ARow->GetData(i, read, value, 0, len, false);
        }
      }
      // Changed as CompareColumnVersions tells it, from the values read once.
      const bool currentEmpty = current == nullptr && currentLen == 0;
      const bool originalEmpty = original == nullptr && originalLen == 0;
      if ((currentNull && originalNull) || (currentEmpty && originalEmpty))
        changed = false;
      else if (currentNull || originalNull || currentEmpty || originalEmpty)
        changed = true;
      else if (TQXDatSFetchPlace place; currentLen == originalLen && columns->GetFetchBlockPlace(i, place) &&
                                        std::memcmp(current, original, size_t{currentLen} * place.CharSize) == 0)
        changed = false;  // an out-of-line value of the same bytes, equal as inline ones are above
      else
        changed = ARow->CompareData(i, current, static_cast<int>(currentLen), original, static_cast<int>(originalLen),
                                    {}) != 0;
    }
    // An INSERT writes an auto-increment column's value only when one is assigned: not null and,
    // for a number, above 0.
    bool assigned = false;
    if (insert && changed && !currentNull &&
        columns->GetItemsI(i)->GetActualAttributes().Contains(TQXDataAttribute::caAutoInc)) {
      const Variant value = ARow->GetData(i, TQXDatSRowVersion::rvCurrent);
      assigned = !VarIsNull(value) && !VarIsEmpty(value) && (!VarIsNumeric(value) || value.AsDouble() > 0);
    }
    const uint64_t bits = (changed ? 1 : 0) | (currentNull ? 2 : 0) | (readNull ? 4 : 0) | (assigned ? 8 : 0);
    const size_t bit = static_cast<size_t>(i) * 4;
    FShapeKey[3 + bit / 64] |= bits << (bit % 64);
  }
  return true;
}

bool TQXDAptTableAdapter::ReadBasis(TQXDAptShapeBasis& ABasis, TQXDatSTable* ATable, IQXPhysConnection* AConnection,
                                    IQXPhysTransaction* ATransaction) {
  ABasis.Begin();
  ABasis.Put(AddressOf(AConnection));
  ABasis.Put(AddressOf(ATransaction));
  // Every option set along the select command's chain, as the settings read them after the last
  // handler.
  ABasis.Put(FSettings.Serial);
  // The adapter's answers to the generator's mapping questions.
  ABasis.Put(AddressOf(GetSchemaAdapter()));
  ABasis.Put(static_cast<uint64_t>(static_cast<uint32_t>(FSourceRecordSetID)));
  ABasis.Put(GetSourceRecordSetName());
  ABasis.Put(GetUpdateTableName());
  ABasis.Put(GetDatSTableName());
  const int mappings = FColMappings ? FColMappings->GetCount() : 0;
  ABasis.Put(static_cast<uint64_t>(mappings));
  for (int i = 0; i < mappings; ++i) {
    const TQXDAptColumnMapping* mapping = FColMappings->GetItems(i);
    ABasis.Put(static_cast<uint64_t>(static_cast<uint32_t>(mapping->GetSourceColumnID())));
    ABasis.Put(mapping->GetSourceColumnName());
    ABasis.Put(mapping->GetUpdateColumnName());
    ABasis.Put(mapping->GetDatSColumnName());
  }
  const bool plain = PutColumns(ABasis, ATable);
  ABasis.End();
  return plain;
}

bool TQXDAptTableAdapter::CheckBasis(TPostState& AState) {
  // Inside a journal run nothing changes the basis between rows unless a handler runs: without an
  // update handler it is read once per run, and again after an error handler ran
  // (HandleRowException).
  if (FPostRun != 0 && FBasisRun == FPostRun && !GetRowUpdateHandler()) return false;
  FBasisRun = FPostRun;
  // The connection and transaction as the statement is built now: the handler may have moved them.
  TQXDatSTable* table = AState.Row->GetTable();
  const IPtr<IQXPhysConnection> connection = AState.Select->GetConnection();
  const IPtr<IQXPhysTransaction> transaction = GetActualUpdateTransaction();
  // The settings were read after the last handler (ProcessUpdate, ProcessSteps, HandleRowException).
  TQXDAptBasisStamp stamp;
  stamp.Table = table;
  stamp.Definitions = QXDatSDefinitionEpoch();
  IQXDatSTableMetadataCallback* callback = table->GetMetadataCallback();
  stamp.Callback = callback ? callback->GetVersion() : 0;
  stamp.Options = FSettings.Serial;
  stamp.Mappings = FColMappings ? FColMappings->GetVersion() : 0;
  stamp.Names = FNamesVersion;
  stamp.Connection = connection.Get();
  stamp.Transaction = transaction.Get();
  stamp.Schema = GetSchemaAdapter();
  stamp.SourceName = GetSourceRecordSetName();
  stamp.Valid = FBasisStamp.Valid;
  if (stamp == FBasisStamp && stamp.Valid) return false;
  stamp.Valid = ReadBasis(FBasisRead, table, connection.Get(), transaction.Get()) && (!callback || stamp.Callback != 0);
  FBasisStamp = std::move(stamp);
  if (FBasisRead == FBasis) return false;
  std::swap(FBasis, FBasisRead);
  UpdateCommands(0);
  return true;
}

void TQXDAptTableAdapter::CreateGeneratedCommand(TQXDatSRow* ARow, TQXUpdateRowOptions AUpdRowOptions,
                                                 IPtr<IQXPhysCommand>& ACommand, TQXPhysCommandGeneratorFlags& AFlags,
                                                 bool AKeep, int AColumn, TQXPhysFillRowOptions AFillRowOptions,
                                                 TQXActionRequest ARequest, IQXPhysConnectionMetadata* AMeta,
                                                 std::shared_ptr<TQXDAptReusableCommand>* AReuse) {
  AFlags = {};
  ACommand = nullptr;
  IQXPhysConnectionMetadata* meta = AMeta;
  // Elsewhere a lock ends with its transaction: no statement releases it.
  if (ARequest == AR::arUnlock && !meta->GetIsFileBased()) return;

  // A row of a shape met before under the same basis (CheckBasis) takes that shape's command as
  // it is.
  const bool shaped = AReuse && ShapeKey(ARow, ARequest, AColumn, AUpdRowOptions, AFillRowOptions);
  if (shaped) {
    for (const TQXDAptRowShape& kept : FShapes) {
      if (kept.Key != FShapeKey) continue;
      AFlags = kept.Flags;
      ACommand = kept.Built->Command;
      *AReuse = kept.Built;
      return;
    }
  }
  // Whatever the paths below answer serves the later rows of the shape.
  struct TKeep {
    TQXDAptTableAdapter* Adapter;
    bool Shaped;
    IPtr<IQXPhysCommand>& Command;
    TQXPhysCommandGeneratorFlags& Flags;
    std::shared_ptr<TQXDAptReusableCommand>* Reuse;
    ~TKeep() {
      if (Shaped && Command && *Reuse && (*Reuse)->Command.Get() == Command.Get() && std::uncaught_exceptions() == 0 &&
          Adapter->FShapes.size() < CMaxShapes)
        Adapter->FShapes.push_back({Adapter->FShapeKey, *Reuse, Flags});
    }
  } keep{this, shaped, ACommand, AFlags, AReuse};

  IPtr<IQXPhysCommand> select = GetSelectCommand();
  IPtr<IQXPhysConnection> conn = select->GetConnection();
  IPtr<IQXStanOptions> selectOptions = select->GetOptions();
  IPtr<IQXPhysTransaction> tx = GetActualUpdateTransaction();
  // The option sets as the settings read them after the last handler (one number for them all).
  const uint64_t stamp = FSettings.Serial;
  if (AReuse) {
    // A built command serves a row that generates the same statement from the same settings.
    auto fits = [&](const TQXDAptReusableCommand& ABuilt) {
      return ABuilt.Command->GetConnection().Get() == conn.Get() && ABuilt.Transaction.Get() == tx.Get() &&
             ABuilt.Table == ARow->GetTable() && ABuilt.Column == AColumn &&
             ABuilt.FillRowOptions == AFillRowOptions && ABuilt.Options == stamp;
    };
    if (TQXDAptReusableCommand* last = AReuse->get(); last && fits(*last)) {
      IQXPhysCommandGenerator* gen = last->Generator.Get();
      last->Scratch.Clear();
      SetUpGenerator(gen, selectOptions.Get(), ARow, &last->Scratch, AColumn, AUpdRowOptions, AFillRowOptions);
      const String sql = Generate(gen, ARequest, AFillRowOptions);
      auto same = [&](const TQXDAptReusableCommand& ABuilt) {
        return sql == ABuilt.SQL && gen->GetCommandKind() == ABuilt.Kind &&
               TQXDAptReusableCommand::SameShape(ABuilt.Params, &last->Scratch);
      };
      if (same(*last)) {
        AFlags = gen->GetFlags();
        ACommand = last->Command;
        return;
      }
      // Another shape of the run may have the same statement (a row whose null old value the
      // statement does not compare, say).
      if (shaped) {
        for (const TQXDAptRowShape& kept : FShapes) {
          if (!fits(*kept.Built) || !same(*kept.Built)) continue;
          AFlags = gen->GetFlags();
          ACommand = kept.Built->Command;
          *AReuse = kept.Built;
          return;
        }
      }
    }
    AReuse->reset();
  }

  IPtr<IQXPhysCommand> cmd;
  conn->CreateCommand(cmd);
  cmd->SetTransaction(tx.Get());
  if (IPtr<IQXStanObject> obj = IPtr<IQXStanObject>::Query(cmd.Get())) obj->SetOwner(this, GetRequestName(ARequest));
  IPtr<IQXStanOptions> options = cmd->GetOptions();
  options->GetResourceOptions()->SetParamCreate(false);
  options->GetResourceOptions()->SetMacroCreate(false);
  cmd->GetParams()->SetBindMode(TQXParamBindMode::pbByNumber);

  IPtr<IQXPhysCommandGenerator> gen;
  conn->CreateCommandGenerator(gen, cmd.Get());
  SetUpGenerator(gen.Get(), selectOptions.Get(), ARow, cmd->GetParams(), AColumn, AUpdRowOptions, AFillRowOptions);
  gen->SetMappingHandler(NewMappingHandler().Get());
  const String sql = Generate(gen.Get(), ARequest, AFillRowOptions);
  AFlags = gen->GetFlags();
  if (sql.empty()) return;
  cmd->SetCommandText(sql);
  cmd->SetCommandKind(gen->GetCommandKind());

  options->GetFormatOptions()->Assign(selectOptions->GetFormatOptions());
  options->GetFetchOptions()->Assign(selectOptions->GetFetchOptions());
  options->GetUpdateOptions()->Assign(selectOptions->GetUpdateOptions());
  options->GetResourceOptions()->Assign(selectOptions->GetResourceOptions());

  TQXResourceOptions* res = options->GetResourceOptions();
  if (res->GetCmdExecMode() == TQXStanAsyncMode::amAsync) res->SetCmdExecMode(TQXStanAsyncMode::amBlocking);
  TQXUpdateOptions* upd = options->GetUpdateOptions();
  if (ARequest == AR::arLock && upd->GetLockMode() == TQXLockMode::lmPessimistic && !upd->GetLockWait())
    res->SetCmdExecTimeout(meta->GetLockNoWait() || !meta->GetAsyncAbortSupported()
                               ? std::numeric_limits<uint32_t>::max()
                               : 1000);
  // The values every execution of the command reads, held at its own level: each read then ends
  // there instead of walking the chain. They stay what the chain says while the settings' serial
  // stays (any option change along the select command's chain moves it, and the command is
  // built again).
  res->SetCmdExecMode(res->GetCmdExecMode());
  res->SetCmdExecTimeout(res->GetCmdExecTimeout());
  res->SetSilentMode(res->GetSilentMode());
  upd->SetLockWait(upd->GetLockWait());
  res->SetParamCreate(false);
  res->SetParamExpand(true);
  res->SetMacroCreate(false);
  res->SetMacroExpand(false);
  res->SetEscapeExpand(false);
  res->SetDirectExecute(!AKeep);
  TQXFetchOptions* fetch = options->GetFetchOptions();
  fetch->SetMode(TQXFetchMode::fmExactRecsMax);
  fetch->SetRecsMax(1);
  TQXFetchItems items;
  // What an insert or update returns (its inline refresh: RETURNING and the like) is merged into
  // the row column by column, so each of its values is read: a text or blob left unread would
  // be merged as null.
  // Nested rows come whole: a text or blob inside them has no fetch of its own later.
  if (AFillRowOptions.Contains(FO::foBlobs) || AFillRowOptions.Contains(FO::foDetails) ||
      ARequest == AR::arInsert || ARequest == AR::arUpdate)
    items.Include(TQXFetchItem::fiBlobs);
  if (AFillRowOptions.Contains(FO::foDetails)) items.Include(TQXFetchItem::fiDetails);
  fetch->SetItems(items);
  fetch->SetCache({});
  fetch->SetAutoClose(true);
  fetch->SetAutoFetchAll(TQXAutoFetchAll::afAll);
  ACommand = cmd;
  if (!AReuse) return;
  auto next = std::make_shared<TQXDAptReusableCommand>();
  next->Command = cmd;
  next->Generator = gen;
  next->Transaction = tx;
  next->Table = ARow->GetTable();
  next->Column = AColumn;
  next->FillRowOptions = AFillRowOptions;
  next->Options = stamp;
  next->SQL = sql;
  next->Kind = gen->GetCommandKind();
  next->Params = TQXDAptReusableCommand::ShapeOf(cmd->GetParams());
  next->Scratch.SetBindMode(TQXParamBindMode::pbByNumber);
  *AReuse = std::move(next);
}

// =============================================================================================
// Executing a command for a row

void TQXDAptTableAdapter::ProcessRequest(IQXPhysCommand* ACommand, TQXDatSRow* ARow, TQXActionRequest ARequest,
                                         TQXPhysFillRowOptions AFillRowOptions, TQXDAptParamBinding* ABinding) {
  const IPtr<IQXMoniClient> monitor = GetTraceMonitor();
  // Only traces name the step and the row's table.
  TQXDatSTable* table = monitor && ARow ? ARow->GetTable() : nullptr;
  const String msg = monitor ? String(u"ProcessRequest") : String();
  Trace(monitor.Get(), TQXMoniEventStep::esStart, msg, table);
  const bool ownHandler = !ACommand->GetErrorHandler();
  if (ownHandler) ACommand->SetErrorHandler(this);
  auto cleanup = [&] {
    if (ownHandler) ACommand->SetErrorHandler(nullptr);
    ACommand->CloseAll();
  };
  try {
    RunRequest(ACommand, ARow, ARequest, AFillRowOptions, ABinding);
  } catch (...) {
    try {
      cleanup();
    } catch (...) {
    }
    Trace(monitor.Get(), TQXMoniEventStep::esEnd, msg, table);
    throw;
  }
  cleanup();
  Trace(monitor.Get(), TQXMoniEventStep::esEnd, msg, table);
}

void TQXDAptTableAdapter::RunRequest(IQXPhysCommand* ACommand, TQXDatSRow* ARow, TQXActionRequest ARequest,
                                     TQXPhysFillRowOptions AFillRowOptions, TQXDAptParamBinding* ABinding) {
  const bool storesError = StoresRowError(ARequest);
  const bool clear = AFillRowOptions.Contains(FO::foClear);
  // Read after the update handler by ProcessUpdate and ProcessSteps.
  const bool countRows = FSettings.CountRecords;
  try {
    ACommand->CloseAll();
    // Named first: a new name disconnects a prepared command.
    NameAfterSelect(ACommand);
    const CK kind = ACommand->GetCommandKind();
    const bool storedProc = kind == CK::skStoredProc || kind == CK::skStoredProcWithCrs || kind == CK::skStoredProcNoCrs;
    if (storedProc) {
      if (ACommand->GetState() == TQXPhysCommandState::csInactive) ACommand->Prepare(String(), true);
      SetParamsFromRow(ACommand->GetParams(), ARow, ABinding);
    } else {
      SetParamsFromRow(ACommand->GetParams(), ARow, ABinding);
      if (ACommand->GetState() == TQXPhysCommandState::csInactive) ACommand->Prepare(String(), true);
    }

    bool returnsRows = kind == CK::skSelect || kind == CK::skSelectForLock || kind == CK::skSelectForUnLock ||
                       kind == CK::skStoredProcWithCrs;
    while (ACommand->GetState() != TQXPhysCommandState::csInactive) {
      if (returnsRows) {
        ACommand->Open(true);
        if (ACommand->GetState() != TQXPhysCommandState::csOpen) break;
        // A command defines nested columns only into a manager's tables: a row's details come
        // through a manager of the request's own, which holds the fetched table too.
        std::unique_ptr<TQXDatSManager> nestedTables;
        auto own = std::make_unique<TQXDatSTable>();
        TQXDatSTable* fetched = own.get();
        if (AFillRowOptions.Contains(FO::foDetails)) {
          nestedTables = std::make_unique<TQXDatSManager>();
          fetched->CountRef(0);
          nestedTables->GetTables()->Add(own.release());
          ACommand->Define(nestedTables.get(), fetched, TQXPhysMetaInfoMergeMode::mmReset);
        } else {
          ACommand->Define(fetched, TQXPhysMetaInfoMergeMode::mmReset);
        }
        ACommand->Fetch(fetched, true, true);
        const int count = fetched->GetRows()->GetCount();
        switch (ARequest) {
          case AR::arLock:
            CheckRowCount(ACommand, ARequest, countRows ? count : 1);
            break;
          case AR::arInsert: case AR::arUpdate: case AR::arFetchRow: case AR::arFetchGenerators:
            CheckRowCount(ACommand, ARequest, countRows ? count : 1);
            if (count > 0) MergeFetchedRow(ACommand, ARow, clear, fetched->GetRows()->GetItemsI(0));
            break;
          default: break;
        }
      } else {
        ACommand->Execute(1, 0, true);
        if (countRows && ACommand->GetRowsAffectedReal()) CheckRowCount(ACommand, ARequest, ACommand->GetRowsAffected());
        switch (ARequest) {
          case AR::arInsert: case AR::arUpdate: case AR::arFetchRow: case AR::arUpdateHBlobs:
            // A bound statement whose parameters return nothing has nothing to merge.
            if (!ABinding || ABinding->ByName || !ABinding->OutputsRead || ABinding->Outputs) {
              const bool outputs = MergeOutputParams(ACommand, ARow, clear, ACommand->GetParams());
              if (ABinding) {
                ABinding->OutputsRead = true;
                ABinding->Outputs = outputs;
              }
            }
            break;
          default: break;
        }
      }
      // Where the driver knows that no statement follows, the move would find no result set (see
      // TQXPhysCommand::Open): a journal run does not ask.
      if (TQXPhysCommand* phys = RunPhysCommand(ACommand); phys && phys->NextRecordSetKnownAbsent()) break;
      ACommand->SetNextRecordSet(true);
      returnsRows = true;
    }
  } catch (EQXDBEngineException& e) {
    if (storesError) ARow->SetRowErrorPrc(&e);
    if (e.GetKind() != TQXCommandExceptionKind::ekNoDataFound) throw;
    if (countRows) RaiseRowCountError(ACommand, ARequest, ACommand->GetRowsAffected());
  } catch (EQXException& e) {
    if (storesError) ARow->SetRowErrorPrc(&e);
    throw;
  }
}

void TQXDAptTableAdapter::ReadRunCommand(IQXPhysCommand* ACommand) {
  FRun.Command = ACommand;
  FRun.Phys = dynamic_cast<TQXPhysCommand*>(ACommand);
  FRun.Named = false;
}

void TQXDAptTableAdapter::CheckRowCount(IQXPhysCommand* ACommand, TQXActionRequest ARequest, int ACount) {
  if (ACount != 1) RaiseRowCountError(ACommand, ARequest, ACount);
}

void TQXDAptTableAdapter::RaiseRowCountError(IQXPhysCommand* ACommand, TQXActionRequest ARequest, int ACount) {
  String word;
  switch (ARequest) {
    case AR::arInsert: word = u"Insert"; break;
    case AR::arUpdate: word = u"Update"; break;
    case AR::arDelete: word = u"Delete"; break;
    case AR::arLock: word = u"Lock"; break;
    case AR::arUnlock: word = u"Unlock"; break;
    case AR::arFetchRow: word = u"Fetch"; break;
    case AR::arUpdateHBlobs: word = u"UpdateHBlobs"; break;
    case AR::arDeleteAll: word = u"DeleteAll"; break;
    case AR::arFetchGenerators: word = u"FetchGenerators"; break;
    default: break;
  }
  String done = LowerCase(word);
  done += !done.empty() && done.back() == u'e' ? u"d" : u"ed";
  String reasons = S_QX_DAptRecordIsDeletedReasons;
  if (IPtr<IQXPhysConnection> conn = ACommand->GetConnection()) {
    TQXLog* messages = conn->GetMessages();
    if (messages && messages->GetCount() > 0) reasons = messages->GetStrings(0);
  }
  Error(400, {word, done, ACount, reasons});
}

// =============================================================================================
// Parameters and returned values

namespace {

// The type a parameter takes for a column, as the format options map the column's definition.
void ParamTypeOf(TQXFormatOptions* AFormat, const TQXDatSColumn* AColumn, TQXDAptParamBinding::TItem& AItem) {
  AFormat->ColumnDef2FieldDef(AColumn->GetDataType(), AColumn->GetSize(), AColumn->GetPrecision(),
                              AColumn->GetScale(), AColumn->GetAttributes(), AItem.FieldType, AItem.Size,
                              AItem.Precision, AItem.Scale);
  AItem.DataType = AColumn->GetDataType();
}

void BindParam(TQXParam* AParam, TQXDatSRow* ARow, int AColumn, TQXDatSRowVersion AVersion,
               const TQXDAptParamBinding::TItem& AType) {
  if (AParam->GetDataType() != AType.FieldType) {
    AParam->SetDataType(AType.FieldType);
    if (AParam->GetQXDataType() == TQXDataType::dtUnknown) AParam->SetQXDataType(AType.DataType);
    AParam->SetSize(static_cast<int32_t>(AType.Size));
    AParam->SetPrecision(AType.Precision);
    AParam->SetNumericScale(AType.Scale);
  }
  void* data = nullptr;
  uint32_t len = 0;
  if (ARow->GetData(AColumn, AVersion, data, 0, len, false))
    AParam->SetData(data, static_cast<int32_t>(len));
  else
    AParam->SetData(nullptr, 0);
}

bool TakesRowValue(const TQXParam* AParam) {
  const TParamType type = AParam->GetParamType();
  return type == TParamType::ptUnknown || type == TParamType::ptInput || type == TParamType::ptInputOutput;
}

}  // namespace

void TQXDAptTableAdapter::ResolveBinding(TQXParams* AParams, TQXDatSRow* ARow, TQXFormatOptions* AFormat,
                                         TQXDAptParamBinding& ABinding) {
  ABinding.Table = ARow->GetTable();
  ABinding.ByName = false;
  ABinding.OutputsRead = false;
  ABinding.Items.assign(static_cast<size_t>(AParams->GetCount()), {});
  for (int i = 0; i < AParams->GetCount(); ++i) {
    const TQXParam* param = AParams->GetItems(i);
    if (!TakesRowValue(param)) continue;
    const TQXDAptParamTarget target = QXDAptParseParamName(param->GetName(), ARow);
    if (target.FColumn < 0) continue;
    if (target.FRow != ARow) {
      ABinding.ByName = true;
      return;
    }
    TQXDAptParamBinding::TItem& item = ABinding.Items[static_cast<size_t>(i)];
    item.Column = target.FColumn;
    item.Version = target.FVersion;
    item.ReadVersion = target.FReadVersion;
    ParamTypeOf(AFormat, ARow->GetTable()->GetColumns()->GetItemsI(target.FColumn), item);
  }
}

void TQXDAptTableAdapter::SetParamsFromRow(TQXParams* AParams, TQXDatSRow* ARow, TQXDAptParamBinding* ABinding) {
  // Read only to resolve a binding or to type parameters by name: a bound row keeps its types.
  auto format = [this] { return GetSelectCommand()->GetOptions()->GetFormatOptions(); };
  const int count = AParams->GetCount();
  if (ABinding && (ABinding->Table != ARow->GetTable() || ABinding->Items.size() != static_cast<size_t>(count)))
    ResolveBinding(AParams, ARow, format(), *ABinding);
  if (ABinding && !ABinding->ByName) {
    for (int i = 0; i < count; ++i) {
      const TQXDAptParamBinding::TItem& item = ABinding->Items[static_cast<size_t>(i)];
      if (item.Column < 0) continue;
      BindParam(AParams->GetItems(i), ARow, item.Column, item.ReadVersion ? ARow->GetReadVersion() : item.Version,
                item);
    }
    return;
  }
  TQXFormatOptions* byName = format();
  for (int i = 0; i < count; ++i) {
    TQXParam* param = AParams->GetItems(i);
    if (!TakesRowValue(param)) continue;
    const TQXDAptParamTarget target = QXDAptParseParamName(param->GetName(), ARow);
    if (target.FColumn < 0) continue;
    TQXDAptParamBinding::TItem type;
    ParamTypeOf(byName, target.FRow->GetTable()->GetColumns()->GetItemsI(target.FColumn), type);
    BindParam(param, target.FRow, target.FColumn, target.FVersion, type);
  }
}

TQXDAptParamBinding* TQXDAptTableAdapter::BindingOf(TPostState& AState) {
  if (AState.Reusable && AState.Reusable->Command.Get() == AState.Command.Get()) return &AState.Reusable->Binding;
  if (!AState.Keep) return nullptr;
  TQXDAptParamBinding& binding = FSlotBindings[SlotOf(AState.Request)];
  if (binding.Command.Get() != AState.Command.Get()) {
    binding = TQXDAptParamBinding();
    binding.Command = AState.Command;
  }
  return &binding;
}

void TQXDAptUpdateSettings::Refresh(IQXStanOptions* AOptions, uint64_t ARun) {
  if (ARun != 0 && ARun == Run) return;
  Run = ARun;
  // Visits every set of every level by address and version, while AVisit answers true.
  auto walk = [AOptions](auto&& AVisit) {
    for (IPtr<IQXStanOptions> level(AOptions); level; level = level->GetParentOptions()) {
      const TQXCustomOptions* sets[] = {level->GetFormatOptions(), level->GetFetchOptions(), level->GetUpdateOptions(),
                                        level->GetResourceOptions()};
      for (const TQXCustomOptions* set : sets)
        if (!AVisit(reinterpret_cast<uintptr_t>(set), set ? uintptr_t{set->GetVersion()} : 0)) return;
    }
  };
  // Compared with the last read's stamp in place: nothing is stored while the chain stays.
  size_t n = 0;
  bool same = !Stamp.empty();
  walk([&](uintptr_t AAddress, uintptr_t AVersion) {
    same = n + 2 <= Stamp.size() && Stamp[n] == AAddress && Stamp[n + 1] == AVersion;
    n += 2;
    return same;
  });
  if (same && n == Stamp.size()) return;
  Scratch.clear();
  walk([&](uintptr_t AAddress, uintptr_t AVersion) {
    Scratch.push_back(AAddress);
    Scratch.push_back(AVersion);
    return true;
  });
  if (Scratch == Stamp && !Stamp.empty()) return;
  std::swap(Stamp, Scratch);
  ++Serial;
  const TQXUpdateOptions* opts = AOptions->GetUpdateOptions();
  LockMode = opts->GetLockMode();
  LockPoint = opts->GetLockPoint();
  GeneratorsPoint = opts->GetFetchGeneratorsPoint();
  UpdateMode = opts->GetUpdateMode();
  RefreshMode = opts->GetRefreshMode();
  ChangedOnly = opts->GetUpdateChangedFields();
  EnableInsert = opts->GetEnableInsert();
  EnableUpdate = opts->GetEnableUpdate();
  EnableDelete = opts->GetEnableDelete();
  CountRecords = opts->GetCountUpdatedRecords();
}

namespace {

// Copies values into a row as one edit inside a load of its table: clears the row first when
// asked, and leaves a formerly unchanged row unchanged.
class TRowMerge {
 public:
  TRowMerge(IQXPhysCommand* ACommand, TQXDatSRow* ARow, bool AClear)
      : FConn(ACommand->GetConnection()), FRow(ARow), FClear(AClear) {
    const RS state = ARow->GetRowState();
    FEdit = AClear || (state != RS::rsDetached && state != RS::rsForceWrite);
    FWasUnchanged = state == RS::rsUnchanged;
    ARow->GetTable()->BeginLoadData(FLoad, TQXDatSHandleMode::lmRefreshing);
  }
  ~TRowMerge() {
    if (FEditing) {
      try {
        FRow->CancelEdit();
      } catch (...) {
      }
    }
    try {
      FRow->GetTable()->EndLoadData(FLoad);
    } catch (...) {
    }
  }
  TRowMerge(const TRowMerge&) = delete;
  TRowMerge& operator=(const TRowMerge&) = delete;

  void Set(TQXDatSColumn* ATarget, const Variant& AValue) {
    Start();
    FRow->SetData(ATarget, AValue);
    Saved(ATarget, AValue);
  }
  void SetRaw(TQXDatSColumn* ATarget, const void* AData, uint32_t ALen) {
    Start();
    FRow->SetData(ATarget->GetIndex(), AData, ALen);
    if (ATarget->GetAttributes().Contains(TQXDataAttribute::caAutoInc))
      Saved(ATarget, FRow->GetData(ATarget->GetIndex(), TQXDatSRowVersion::rvDefault));
  }
  void Finish() {
    if (!FEditing) return;
    FEditing = false;
    FRow->EndEdit();
    if (FWasUnchanged) FRow->AcceptChanges();
  }

 private:
  void Start() {
    if (FStarted) return;
    FStarted = true;
    if (FClear) FRow->Clear(false);
    if (FEdit) {
      FRow->BeginEdit();
      FEditing = true;
    }
  }
  void Saved(TQXDatSColumn* ATarget, const Variant& AValue) {
    if (ATarget->GetAttributes().Contains(TQXDataAttribute::caAutoInc)) FConn->SaveLastAutoGenValue(AValue);
  }

  IPtr<IQXPhysConnection> FConn;
  TQXDatSRow* FRow;
  bool FClear;
  bool FEdit = false;
  bool FWasUnchanged = false;
  bool FStarted = false;
  bool FEditing = false;
  TQXDatSLoadState FLoad;
};

// The nested rows a fetch brought in column ASourceCol of ASource, copied under ATarget's column
// ATargetCol (with the levels below them), which then counts as fetched. A column fetched
// before keeps its rows.
void MergeNestedRows(TQXDatSRow* ASource, int ASourceCol, TQXDatSRow* ATarget, int ATargetCol) {
  TQXDatSColumn* target = ATarget->GetTable()->GetColumns()->GetItemsI(ATargetCol);
  const TQXDataType type = target->GetDataType();
  TQXDatSTable* nested = target->GetNestedTable();
  if (!nested || type == TQXDataType::dtParentRowRef || ATarget->GetFetched(ATargetCol)) return;
  TQXDatSRowArray sources;
  if (type == TQXDataType::dtRowSetRef || type == TQXDataType::dtCursorRef) {
    if (TQXDatSNestedRowList* list = ASource->GetNestedRows(ASourceCol))
      for (int k = 0; k < list->GetCount(); ++k) sources.push_back(list->GetItemsI(k));
  } else if (TQXDatSRow* row = ASource->GetNestedRow(ASourceCol)) {
    sources.push_back(row);
  }
  if (!sources.empty()) {
    TQXDatSColumnMap map;
    nested->MakeColumnMap(sources.front(), map);
    TQXDatSColumnList* columns = nested->GetColumns();
    TQXDatSLoadState load;
    nested->BeginLoadData(load, TQXDatSHandleMode::lmFetching);
    try {
      for (TQXDatSRow* source : sources) {
        std::unique_ptr<TQXDatSRow> row(nested->NewRow(false));
        for (int k = 0; k < columns->GetCount(); ++k) {
          const int from = map[static_cast<size_t>(k)];
          if (from >= 0 && !TQXDatSColumnList::IsInvariantType(columns->GetItemsI(k)->GetDataType()))
            row->SetData(k, source->GetData(from));
        }
        row->SetParentRow(ATarget);
        nested->GetRows()->Add(row.get());
        TQXDatSRow* added = row.release();
        for (int k = 0; k < columns->GetCount(); ++k) {
          const int from = map[static_cast<size_t>(k)];
          if (from >= 0 && TQXDatSColumnList::IsInvariantType(columns->GetItemsI(k)->GetDataType()))
            MergeNestedRows(source, from, added, k);
        }
      }
    } catch (...) {
      nested->EndLoadData(load);
      throw;
    }
    nested->EndLoadData(load);
  }
  ATarget->SetFetched(ATargetCol, true);
}

}  // namespace

void TQXDAptTableAdapter::MergeFetchedRow(IQXPhysCommand* ACommand, TQXDatSRow* ARow, bool AClear,
                                          TQXDatSRow* ASourceRow) {
  TQXDatSColumnList* targets = ARow->GetTable()->GetColumns();
  TQXDatSColumnList* sources = ASourceRow->GetTable()->GetColumns();
  TRowMerge merge(ACommand, ARow, AClear);
  for (int i = 0; i < sources->GetCount(); ++i) {
    TQXDatSColumn* source = sources->GetItemsI(i);
    const int t = targets->IndexOfSourceName(source->GetSourceName());
    if (t < 0) continue;
    TQXDatSColumn* target = targets->GetItemsI(t);
    if (TQXDatSColumnList::IsInvariantType(target->GetDataType())) {
      if (target->GetDataType() == source->GetDataType()) MergeNestedRows(ASourceRow, i, ARow, t);
    } else if (target->GetDataType() == source->GetDataType()) {
      void* data = nullptr;
      uint32_t len = 0;
      const bool notNull = ASourceRow->GetData(i, TQXDatSRowVersion::rvDefault, data, 0, len, false);
      merge.SetRaw(target, notNull ? data : nullptr, len);
    } else {
      merge.Set(target, ASourceRow->GetData(i));
    }
  }
  merge.Finish();
}

bool TQXDAptTableAdapter::MergeOutputParams(IQXPhysCommand* ACommand, TQXDatSRow* ARow, bool AClear,
                                            TQXParams* AParams) {
  std::unique_ptr<TRowMerge> merge;
  TQXDatSRow* mergedRow = nullptr;
  bool outputs = false;
  for (int i = 0; i < AParams->GetCount(); ++i) {
    TQXParam* param = AParams->GetItems(i);
    const TParamType type = param->GetParamType();
    if (type != TParamType::ptOutput && type != TParamType::ptInputOutput) continue;
    outputs = true;
    const TQXDAptParamTarget target = QXDAptParseParamName(param->GetName(), ARow);
    if (target.FColumn < 0 || target.FVersion != TQXDatSRowVersion::rvCurrent) continue;
    // One edit per row: a value for another (nested) row ends the edit of the row before.
    if (target.FRow != mergedRow) {
      if (merge) merge->Finish();
      merge = std::make_unique<TRowMerge>(ACommand, target.FRow, AClear);
      mergedRow = target.FRow;
    }
    merge->Set(target.FRow->GetTable()->GetColumns()->GetItemsI(target.FColumn), param->GetAsVariant());
  }
  if (merge) merge->Finish();
  return outputs;
}

}  // namespace Quonix
