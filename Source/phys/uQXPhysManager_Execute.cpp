// TQXPhysCommand: execution of statements without result sets (once, or as array DML over the
// parameter arrays with per-row error handling), and the SQL that drivers build through the
// connection's command generator (metadata, stored procedures, limits) with the checks of
// parameters and fetch columns.
#include <algorithm>
#include <cstring>

#include "uQXPhysManager_Command.h"
#include "uQXDatSManager.h"
#include "uQXPhysManager_CommandTrace.h"
#include "uQXPhysManager_Connection.h"
#include "uQXPhysManager_Fetch.h"
#include "uQXStanDef.h"

namespace Quonix {

namespace {

using CS = TQXPhysCommandState;
using K = TQXMoniEventKind;
using St = TQXMoniEventStep;
using N = TQXPhysTxNotification;
using EA = TQXErrorAction;

// ExecuteBase refuses these kinds with error 310, as it does a command that asks for metadata,
// because its callers get row counts back and no result set.
bool ReturnsRows(TQXPhysCommandKind AKind) {
  using CK = TQXPhysCommandKind;
  return AKind == CK::skSelect || AKind == CK::skSelectForLock || AKind == CK::skSelectForUnLock;
}

}  // namespace

// The outcome of one batch: nothing (success), a malfunction of the array execution, or a
// database error (kept alive by the exception pointer) with the rows applied before it.
struct TQXPhysCommand::TBatch {
  std::exception_ptr Failure;
  EQXDBEngineException* Error = nullptr;
  bool Malfunction = false;
  // The batch's nested level was rolled back: none of its rows stayed.
  bool Undone = false;
  // The rows it applied (changed rows, as the driver counts them) and, after a failure, how many
  // of its rows ran and stayed before it failed (the driver's FRowsRunBeforeFailure, else Count).
  int Count = 0;
  int Done = 0;
  bool Failed() const { return Failure != nullptr; }
};

// How often the same (batch end, failing row) pair failed in a row: 0 for the first failure.
struct TQXPhysCommand::TRetryLevel {
  // The starting pair of -1 matches no real batch, since a batch ends at 1 or later, so the first
  // failure counts as level 0.
  int End = -1, Row = -1, Level = 0;
  // Keeps the last pair only. Failures at (10, 3), (10, 3), (10, 4) give the levels 0, 1, 0, and a
  // return to (10, 3) after that starts at 0 again.
  int Next(int AEnd, int ARow) {
    if (AEnd == End && ARow == Row) return ++Level;
    End = AEnd;
    Row = ARow;
    return Level = 0;
  }
};

// =============================================================================================
// ExecuteBase

void TQXPhysCommand::ExecuteBase(int ATimes, int AOffset) {
  // An abort that arrived before this run is used up here: csAborting goes back to csPrepared in
  // one atomic step and the call ends in AbortedError. In another state the exchange changes
  // nothing in FState, and the run goes on.
  CS aborting = CS::csAborting;
  if (FState.compare_exchange_strong(aborting, CS::csPrepared)) AbortedError();
  TQXPhysCommandTraceScope trace(this, K::ekCmdExecute, u"Execute", [&] {
    Trace(K::ekCmdExecute, St::esStart, u"Execute",
          {u"Command", GetTraceCommandText(), u"ATimes", ATimes, u"AOffset", AOffset});
  });
  // The arguments are captured by reference, so the end item shows ATimes and AOffset as the
  // clamping below left them, beside the final counts and error action.
  trace.SetEnd([this, &ATimes, &AOffset] {
    Trace(K::ekCmdExecute, St::esEnd, u"Execute",
          {u"Command", GetTraceCommandText(), u"ATimes", ATimes, u"AOffset", AOffset, u"RowsAffected",
           FRowsAffected, u"RowsAffectedReal", FRowsAffectedReal, u"ErrorAction", GetEnumName(FErrorAction)});
  });
  FRowsAffected = 0;
  FRowsAffectedReal = true;
  // Stands as failure until the checks below have passed, so a run that one of them ends with an
  // exception does not leave an old success behind.
  FErrorAction = EA::eaExitFailure;
  if (!FNextRecordSet) StartRun();
  CheckAsyncProgress();
  if (FState == CS::csInactive) Prepare(String(), true);
  if (FState != CS::csPrepared) Error(309);
  if (ReturnsRows(FCommandKind) || FMetaInfoKind != TQXPhysMetaInfoKind::mkNone) Error(310);
  for (int i = 0; i < FParams->GetCount(); ++i) {
    // Tests ATimes as the caller gave it, before the clamp below. With ATimes 5, a parameter whose
    // array holds 3 values raises error 325 before any row has run.
    TQXParam* param = FParams->GetItems(i);
    if (param->GetArraySize() < ATimes) Error(325, {param->GetName(), param->GetArraySize(), ATimes});
  }
  FErrorAction = EA::eaExitSuccess;
  // ATimes is the end index of the run, not a count: ATimes 5 with AOffset 2 runs the rows 2, 3
  // and 4. An offset at or past the end returns as a success with no rows affected.
  ATimes = std::max(ATimes, 1);
  AOffset = std::max(AOffset, 0);
  if (AOffset >= ATimes) return;

  // Whether a lost session may be replaced and the batch run again: not when the statement would
  // then run outside a transaction that was active before (its work died with the session).
  const bool txWasActive = FTransaction && FTransaction->GetActive();
  // A nested level per batch makes a failing batch undo its rows on a database whose statements
  // are atomic. Not around transaction control run as SQL: a COMMIT ends the level with the block.
  const bool txControl = FCommandKind == TQXPhysCommandKind::skStartTransaction ||
                         FCommandKind == TQXPhysCommandKind::skCommit || FCommandKind == TQXPhysCommandKind::skRollback;
  // The metadata's answers, read under the connection's lock without a reference (every
  // execution comes here).
  bool wrap = false;
  TQXPhysArrayExecMode arrayMode = TQXPhysArrayExecMode::aeNotSupported;
  {
    TLockGuard lock(FConnectionObj->FLock);
    TQXPhysConnectionMetadata* meta = FConnectionObj->LockedMetadata();
    wrap = txWasActive && !txControl && meta->GetTxAtomic() && (meta->GetTxNested() || meta->GetTxSavepoints());
    arrayMode = meta->GetArrayExecMode();
  }
  FState = CS::csExecuting;
  FThreadID = GetCurrentThreadId();
  if (FExecutor) FExecutor->Launched();
  try {
    CheckPendingAbort();
    Notify(N::cpBeforeCmdExecute);
    // A single row from offset 0 takes the plain path and so also works on a database whose
    // metadata reports aeNotSupported. Any other range needs one of the array modes.
    if (ATimes == 1 && AOffset == 0) {
      ExecuteSingle(wrap, txWasActive);
    } else {
      using AE = TQXPhysArrayExecMode;
      switch (arrayMode) {
        case AE::aeOnErrorUndoAll: ExecuteBatches(ATimes, AOffset, true, wrap, txWasActive); break;
        case AE::aeUpToFirstError: ExecuteBatches(ATimes, AOffset, false, wrap, txWasActive); break;
        case AE::aeCollectAllErrors: ExecuteCollecting(ATimes, AOffset, wrap, txWasActive); break;
        case AE::aeNotSupported: QXCapabilityNotSupported(this, {u"Phys", GetDriverID()});
      }
    }
    // A driver call may return normally although an abort came meanwhile. Checking inside the try
    // sends that case through the catch below, so the state is settled and the failure
    // notification goes out as for any other error.
    if (FState == CS::csAborting) AbortedError();
  } catch (...) {
    // Both ways out settle the state and clear FThreadID before they notify, so whoever is
    // notified finds the command no longer marked as executing by this thread.
    SettleState(CS::csPrepared);
    FThreadID = 0;
    Notify(N::cpAfterCmdExecuteFailure);
    throw;
  }
  SettleState(CS::csPrepared);
  FThreadID = 0;
  // An error handler can end the run as a failure without an exception. FErrorAction is then the
  // only sign of it, which is why the choice of notification rests on it and not on having come
  // this far.
  if (FErrorAction == EA::eaExitSuccess)
    Notify(N::cpAfterCmdExecuteSuccess);
  else if (FErrorAction == EA::eaExitFailure)
    Notify(N::cpAfterCmdExecuteFailure);
}

// =============================================================================================
// One batch

void TQXPhysCommand::AddRowsAffected(int ACount) {
  // A negative count means the number of rows is unknown and makes the total unknown for the rest
  // of the run. The counts 3, -1, 4 leave FRowsAffected at -1, and FExecuteCount has grown by 3
  // only.
  if (ACount < 0) {
    FRowsAffected = -1;
  } else if (FRowsAffected >= 0) {
    FRowsAffected += ACount;
    FExecuteCount += ACount;
  }
}

// Runs the rows from AOffset up to, but not including, ATimes. A database error comes back in
// AResult for the caller to judge. The exceptions that leave this method are those of other types,
// a lost session with an active transaction, and a failed rollback or recovery. The loop goes
// round again only after a lost session was replaced.
void TQXPhysCommand::ExecuteBatch(int ATimes, int AOffset, bool AWrap, bool ATxWasActive, TBatch& AResult) {
  AResult = TBatch();
  FErrorAction = EA::eaExitSuccess;
  for (;;) {
    int count = 0;
    try {
      if (AWrap) FTransaction->StartTransaction();
      // Set to -1 before each call so that a number from an earlier batch is not taken for this
      // one. If the driver leaves it at -1, Done falls back to the count.
      FRowsRunBeforeFailure = -1;
      InternalExecute(ATimes, AOffset, count);
      // The commit comes before the counting: if it fails, control goes to the catch below with
      // the rows not yet added to the totals.
      if (AWrap) FTransaction->Commit();
      AddRowsAffected(count);
      AResult.Count = count;
      return;
    } catch (EQXDBEngineException& e) {
      const TQXCommandExceptionKind kind = e.GetKind();
      if (AWrap) {
        try {
          FTransaction->Rollback();
        } catch (...) {
          // With the session gone the level went with it; otherwise its failure matters more.
          if (kind != TQXCommandExceptionKind::ekServerGone) throw;
        }
      }
      // The session is recovered before the decision to throw, so the caller has had the recovery
      // attempted in both cases. Without an active transaction the same rows are simply run again.
      if (kind == TQXCommandExceptionKind::ekServerGone) {
        FConnectionObj->RecoverConnection(this, false);
        // Rows of an active transaction died with the session: running the batch again outside
        // it would let a later commit look complete. The caller hears of the loss instead.
        if (ATxWasActive) throw;
        AWrap = false;
        continue;
      }
      AResult.Failure = std::current_exception();
      AResult.Error = &e;
      AResult.Malfunction = kind == TQXCommandExceptionKind::ekArrExecMalfunc;
      AResult.Undone = AWrap;
      // Rows the driver tells it ran before a malfunction stayed, as those before an error do.
      if (!AResult.Undone) {
        AddRowsAffected(count);
        AResult.Count = count;
        // Count and Done differ when one parameter row changes several database rows. If 3 rows
        // ran and changed 7 records, 7 goes into the totals while Done is 3, and the caller moves
        // its start by 3. After a rollback both stay 0 and the caller starts from the same row.
        AResult.Done = FRowsRunBeforeFailure >= 0 ? FRowsRunBeforeFailure : count;
      }
      return;
    }
  }
}

// Asks the handler what to do about a failure and leaves the answer in FErrorAction too. ATimes
// and AOffset are the batch end and the row in question. Without a handler the answer is eaFail,
// on which the callers rethrow the batch's own failure.
TQXErrorAction TQXPhysCommand::CallErrorHandler(int ATimes, int AOffset, EQXDBEngineException* AError,
                                                int ARetryLevel) {
  FErrorAction = EA::eaFail;
  if (!FErrorHandler) return FErrorAction;
  auto* arrayError = new EQXDBArrayExecuteError(ATimes, AOffset, AError, ARetryLevel);
  std::unique_ptr<Exception> error(arrayError);
  FErrorHandler->HandleException(nullptr, error);
  // The handler may free or replace the exception it was given. The action is read only while the
  // pointer is still the object made above; otherwise eaFail stands.
  if (error.get() == arrayError) FErrorAction = arrayError->GetAction();
  return FErrorAction;
}

void TQXPhysCommand::TraceRowByRow(int AFrom, int ATimes, EQXDBEngineException* AError) {
  // Leaves before the arguments are built, so the command text and the masked message cost nothing
  // without tracing.
  if (!GetTracing()) return;
  Trace(K::ekCmdExecute, St::esProgress, u"Rows one by one",
        {u"Command", GetTraceCommandText(), u"From", AFrom, u"ATimes", ATimes, u"Reason",
         QXMaskSecrets(AError ? AError->GetMessage() : String())});
}

// =============================================================================================
// The three ways of running rows

void TQXPhysCommand::ExecuteSingle(bool AWrap, bool ATxWasActive) {
  // The pair given to Next below is (1, 0) each time, so the level simply counts the retries: 0
  // for the first failure, then 1, 2 and so on. A handler can use it to give up.
  TRetryLevel retry;
  TBatch batch;
  for (;;) {
    ExecuteBatch(1, 0, AWrap, ATxWasActive, batch);
    if (!batch.Failed()) return;
    // A failure after a stop request is taken as the result of the stop: the handler is not asked,
    // and the run ends as a failure without an exception.
    if (Stopped()) {
      FErrorAction = EA::eaExitFailure;
      return;
    }
    switch (CallErrorHandler(1, 0, batch.Error, retry.Next(1, 0))) {
      // With eaApplied the handler has dealt with the row itself, so the row counts as affected.
      // The handler's answer is then replaced by success, because ExecuteBase notifies only for
      // the two exit values.
      case EA::eaApplied: AddRowsAffected(1); [[fallthrough]];
      case EA::eaSkip: FErrorAction = EA::eaExitSuccess; return;
      case EA::eaRetry: break;
      case EA::eaExitSuccess:
      case EA::eaExitFailure: return;
      case EA::eaFail:
      case EA::eaDefault: std::rethrow_exception(batch.Failure);
    }
  }
}

// Moves a window from start to end over the rows. AUndo says that the database takes back a whole
// failing batch; without it the rows before the failing one stay. With ATimes 10 and size 4 the
// windows are 0 to 4, 4 to 8 and 8 to 10, the end not included.
void TQXPhysCommand::ExecuteBatches(int ATimes, int AOffset, bool AUndo, bool AWrap, bool ATxWasActive) {
  // The option's batch size, cut to the rows there are and at least 1. An option of 1000 with
  // ATimes 10 and AOffset 4 gives 6.
  int size = std::max(1, std::min(ResourceOptions()->GetArrayDMLSize(), ATimes - AOffset));
  int start = AOffset;
  int end = std::min(start + size, ATimes);
  TRetryLevel retry;
  TBatch batch;
  while (start < ATimes && !Stopped()) {
    ExecuteBatch(end, start, AWrap, ATxWasActive, batch);
    if (Stopped()) break;
    if (!batch.Failed()) {
      start = end;
      end = std::min(start + size, ATimes);
      continue;
    }
    // Tested before the handler is asked, since a malfunction concerns the array call and not a
    // row. The size stays 1 for the rest of the run, so the trace below appears once, at the
    // change.
    if (batch.Malfunction) {
      // The database cannot run this array as a whole: the rest runs one row per call, from the
      // first row it did not run.
      start += std::max(batch.Done, 0);
      if (size > 1) TraceRowByRow(start, ATimes, batch.Error);
      size = 1;
      end = start + 1;
      FErrorAction = EA::eaRetry;
      continue;
    }
    start += std::max(batch.Done, 0);
    // If row 2 of the window 0 to 4 fails and all was undone, rows 0 and 1 run again one at a
    // time. Row 2 then fails in a window of one row, which does not enter here and goes to the
    // handler. The later rows also run singly.
    if ((AUndo || batch.Undone) && end - start > 1) {
      // The database or the rolled-back nested level undid the batch: run it again row by row
      // to find the failing row (the rows before it would be lost otherwise).
      TraceRowByRow(start, ATimes, batch.Error);
      size = 1;
      end = start + 1;
      FErrorAction = EA::eaRetry;
      continue;
    }
    // Here start is the failing row: the rows before it stayed and were passed over, or the window
    // holds just one row. An unchanged window after eaRetry gives the same pair and so a higher
    // level.
    switch (CallErrorHandler(end, start, batch.Error, retry.Next(end, start))) {
      case EA::eaApplied: AddRowsAffected(1); [[fallthrough]];
      case EA::eaSkip:
        // Steps over the failing row and keeps the rest of the window. If row 5 of the window 4 to
        // 8 is skipped, the next batch runs 6 and 7, and only after that does a new window open at
        // 8.
        ++start;
        if (start >= end) end = std::min(start + size, ATimes);
        break;
      case EA::eaRetry: break;
      // Returns past the final assignment below, so the handler's own answer remains the result of
      // the run and picks the notification in ExecuteBase.
      case EA::eaExitSuccess:
      case EA::eaExitFailure: return;
      case EA::eaFail:
      case EA::eaDefault: std::rethrow_exception(batch.Failure);
    }
  }
  // Rows left behind by an abort from the running thread did not run.
  FErrorAction = start < ATimes || FErrorAction == EA::eaExitFailure ? EA::eaExitFailure : EA::eaExitSuccess;
}

// For databases that run the whole batch and report an error item for each failing row. The good
// rows stay, the handler is asked row by row about the others, and the window then moves on as a
// whole instead of restarting behind the failing row.
void TQXPhysCommand::ExecuteCollecting(int ATimes, int AOffset, bool AWrap, bool ATxWasActive) {
  int size = std::max(1, std::min(ResourceOptions()->GetArrayDMLSize(), ATimes - AOffset));
  int start = AOffset;
  int end = std::min(start + size, ATimes);
  TRetryLevel retry;
  TBatch batch, again;
  while (start < ATimes && !Stopped()) {
    ExecuteBatch(end, start, AWrap, ATxWasActive, batch);
    if (Stopped()) break;
    // A window of one row that was undone is not sent round again: the failing row is known, so it
    // goes to the handler below.
    if (batch.Malfunction || (batch.Undone && end - start > 1)) {
      // A rolled-back nested level undid the rows that succeeded too: one row per call finds
      // the failing ones without losing the others. After a malfunction that from the first row
      // the driver did not run.
      start += std::max(batch.Done, 0);
      if (size > 1) TraceRowByRow(start, ATimes, batch.Error);
      size = 1;
      end = start + 1;
      FErrorAction = EA::eaRetry;
      continue;
    }
    if (batch.Failed()) {
      // One item per failing row, in row order; an item without a row index stands for the
      // batch's first row.
      EQXDBEngineException& error = *batch.Error;
      // An index outside the window counts as the first row as well. In the window 4 to 8 an item
      // with index 6 means row 6, and one with -1 or 9 means row 4.
      auto rowOf = [&](int AItem) {
        const int row = error.GetErrors(AItem)->GetRowIndex();
        return row >= start && row < end ? row : start;
      };
      // One row may have several items next to each other. Removing them together means that the
      // handler is asked once about the row. The loop below ends only because the answers take
      // items away from the front.
      auto dropRow = [&](int ARow) {
        while (error.GetErrorCount() > 0 && rowOf(0) == ARow) error.Remove(error.GetErrors(0));
      };
      // A break inside the switch leaves just the switch, so the flag carries the handler's wish
      // to end the run out of the loop.
      bool exit = false;
      while (error.GetErrorCount() > 0 && !exit) {
        const int row = rowOf(0);
        switch (CallErrorHandler(end, row, &error, retry.Next(end, row))) {
          case EA::eaApplied: AddRowsAffected(1); [[fallthrough]];
          case EA::eaSkip: dropRow(row); break;
          case EA::eaRetry:
            // Runs the one row as a batch of its own. Its old items go in either case; if it fails
            // again, the new ones are merged in at index 0, where the loop looks next. The pair of
            // end and row is unchanged, so the handler then sees a higher retry level.
            ExecuteBatch(row + 1, row, AWrap, ATxWasActive, again);
            dropRow(row);
            if (again.Failed()) {
              error.Merge(*again.Error, 0);
              FErrorAction = EA::eaRetry;
            }
            break;
          case EA::eaExitSuccess:
          case EA::eaExitFailure: exit = true; break;
          case EA::eaFail:
          case EA::eaDefault: std::rethrow_exception(batch.Failure);
        }
        if (Stopped()) break;
      }
      if (exit) return;
      FErrorAction = EA::eaExitSuccess;
    }
    start = end;
    end = std::min(start + size, ATimes);
  }
  // Rows are left only when a stop ended the loop early, which makes the run a failure even if the
  // batches before it went well.
  if (start < ATimes) FErrorAction = EA::eaExitFailure;
}

// =============================================================================================
// SQL built through the command generator

void TQXPhysCommand::CreateCommandGenerator(IPtr<IQXPhysCommandGenerator>& AGen) {
  // The connection may leave AGen empty, which the next line turns into a capability error.
  // Callers can therefore use the generator without a check of their own.
  FConnection->CreateCommandGenerator(AGen, this);
  if (!AGen) QXCapabilityNotSupported(this, {u"Phys", GetDriverID()});
  AGen->SetParams(FParams);
  AGen->SetOptions(FOptions.Get());
  AGen->SetMappingHandler(FMappingHandler.Get());
}

void TQXPhysCommand::GenerateStoredProcParams(const TQXPhysParsedName& AName, uint16_t AOverload) {
  IPtr<IQXPhysCommandGenerator> gen;
  CreateCommandGenerator(gen);
  FDbCommandText =
      gen->GenerateStoredProcParams(AName.FCatalog, AName.FSchema, AName.FBaseObject, AName.FObject, AOverload);
  // Only the general kind skStoredProc gives way to the generator's finding; a more exact kind set
  // before is kept. GenerateStoredProcCall, in contrast, takes over the generator's kind in each
  // case.
  if (FCommandKind == TQXPhysCommandKind::skStoredProc) FCommandKind = gen->GetCommandKind();
}

void TQXPhysCommand::GenerateStoredProcCall(const TQXPhysParsedName& AName, TQXPhysCommandKind AKind) {
  IPtr<IQXPhysCommandGenerator> gen;
  CreateCommandGenerator(gen);
  FDbCommandText = gen->GenerateStoredProcCall(AName.FCatalog, AName.FSchema, AName.FBaseObject, AName.FObject, AKind);
  FCommandKind = gen->GetCommandKind();
}

void TQXPhysCommand::GetSelectMetaInfoParams(TQXPhysParsedName& AName) {
  // For this kind the trimmed command text is passed on whole as the object, neither split into
  // name parts nor checked. The other kinds are decoded, unquoted and normalized first.
  if (FMetaInfoKind == TQXPhysMetaInfoKind::mkResultSetFields) {
    AName.FObject = Trim(FCommandText);
    return;
  }
  IPtr<IQXPhysConnectionMetadata> meta;
  FConnection->CreateMetadata(meta);
  using D = TQXPhysDecodeOption;
  meta->DecodeObjName(Trim(FCommandText), AName, this, {D::doUnquote, D::doNormalize, D::doMetaParams});
  CheckMetaInfoParams(AName);
}

void TQXPhysCommand::CheckMetaInfoParams(const TQXPhysParsedName& AName) {
  using M = TQXPhysMetaInfoKind;
  auto require = [this](const String& APart, const char16_t* AWhat) {
    if (APart.empty()) Error(339, {String(AWhat)});
  };
  // For the fields of an index or a key the table is in FBaseObject, and FObject holds the index
  // or key name. For the table's own lists the table is in FObject. A missing part raises error
  // 339 with its description.
  switch (FMetaInfoKind) {
    case M::mkTableFields:
    case M::mkIndexes:
    case M::mkPrimaryKey:
    case M::mkForeignKeys: require(AName.FObject, u"table name"); break;
    case M::mkIndexFields:
      require(AName.FBaseObject, u"table name");
      require(AName.FObject, u"index name");
      break;
    case M::mkPrimaryKeyFields: require(AName.FBaseObject, u"table name"); break;
    case M::mkForeignKeyFields:
      require(AName.FBaseObject, u"table name");
      require(AName.FObject, u"foreign key name");
      break;
    case M::mkProcArgs: require(AName.FObject, u"procedure name"); break;
    default: break;
  }
}

void TQXPhysCommand::GenerateSelectMetaInfo(const TQXPhysParsedName& AName) {
  FMacros->Clear();
  // Cleared before the generator runs, so that the loop below meets only parameters that belong to
  // the new text.
  FParams->Clear();
  IPtr<IQXPhysCommandGenerator> gen;
  CreateCommandGenerator(gen);
  FDbCommandText = gen->GenerateSelectMetaInfo(FMetaInfoKind, AName.FCatalog, AName.FSchema, AName.FBaseObject,
                                               AName.FObject, FWildcard, FObjectScopes, FTableKinds, FOverload);
  FCommandKind = gen->GetCommandKind();
  const std::pair<const char16_t*, const String*> values[] = {{u"CAT", &AName.FCatalog},
                                                              {u"SCH", &AName.FSchema},
                                                              {u"BAS", &AName.FBaseObject},
                                                              {u"OBJ", &AName.FObject},
                                                              {u"WIL", &FWildcard}};
  for (int i = 0; i < FParams->GetCount(); ++i) {
    TQXParam* param = FParams->GetItems(i);
    // The overload is a number and is set as a word; the values in the table above are strings. A
    // parameter whose name matches neither keeps what it has.
    if (SameText(param->GetName(), u"OVE")) {
      param->SetAsWord(FOverload);
      continue;
    }
    for (const auto& [name, value] : values)
      if (SameText(param->GetName(), name)) param->SetAsString(*value);
  }
}

void TQXPhysCommand::GenerateLimitSelect() {
  TQXFetchOptions* opts = FetchOptions();
  // Each option read climbs the option chain: without a limit (a script's every INSERT) the mode
  // is not read at all.
  const bool fromText = FSQLLimitSkip != -1 || FSQLLimitRows != -1;
  // The text's limits replace the options as a pair, with -1 for no limit. If the text gives only
  // 10 rows and the options ask to skip 5, the result is skip -1 and rows 10.
  const int skip = fromText ? FSQLLimitSkip : opts->GetRecsSkip();
  const int rows = fromText ? FSQLLimitRows : opts->GetRecsMax();
  if (!fromText && skip == -1 && rows == -1) return;
  const bool exact = opts->GetMode() == TQXFetchMode::fmExactRecsMax;
  // An exact row maximum from the options with nothing to skip leaves the SQL as it is. With a
  // skip, or with limits from the text, the generator is still called and told about the exact
  // mode.
  if (!fromText && skip == -1 && exact) return;
  IPtr<IQXPhysCommandGenerator> gen;
  CreateCommandGenerator(gen);
  const String limited = gen->GenerateLimitSelect(FDbCommandText, skip, rows, exact && rows >= 0);
  // A rewritten text has its markers elsewhere.
  if (limited != FDbCommandText) FSQLParamMarkers.clear();
  FDbCommandText = limited;
  FSQLOrderByPos = gen->GetSQLOrderByPos();
}

void TQXPhysCommand::GenerateParamMarkers() {
  TStrings* markers = FParams->GetMarkers();
  // Markers that are already there are kept. Otherwise each parameter gives one marker, in the
  // order of the list.
  if (markers->GetCount() > 0) return;
  for (int i = 0; i < FParams->GetCount(); ++i) markers->Add(FParams->GetItems(i)->GetName());
}

bool TQXPhysCommand::CheckFetchColumn(TQXDataType ADataType) {
  return CheckFetchColumn(ADataType, FetchOptions()->GetItems());
}

bool TQXPhysCommand::CheckFetchColumn(TQXDataType ADataType, const TQXFetchItems& AItems) {
  using D = TQXDataType;
  if (ADataType == D::dtRowSetRef || ADataType == D::dtCursorRef) return AItems.Contains(TQXFetchItem::fiDetails);
  // Relies on the order of the enumeration: the types from dtBlob to dtHBFile must stay together,
  // or large values would be fetched against the fetch options.
  if (ADataType >= D::dtBlob && ADataType <= D::dtHBFile) return AItems.Contains(TQXFetchItem::fiBlobs);
  return true;
}

void* TQXPhysCommand::ConversionBuffer(uint32_t ALength, uint32_t& ACapacity) {
  // Room for three UTF-16 units per source unit, and for at least 64 source units. A length of 100
  // gives 600 bytes and a length of 10 gives 384. The buffer is one unit longer than the capacity
  // reported.
  ACapacity = std::max<uint32_t>(ALength, 64) * 3 * sizeof(char16_t);
  return FConvBuffer.Check(ACapacity + sizeof(char16_t));
}

void TQXPhysCommand::ConvertValue(TQXDataType ASrcType, TQXDataType ADestType, void*& AData, uint32_t& ALength,
                                  bool AShared) {
  uint32_t capacity = 0;
  void* dest = ConversionBuffer(ALength, capacity);
  // With AShared the conversion gets no buffer, and AData takes whatever pointer it leaves in
  // dest. Otherwise the result may lie in FConvBuffer, which the next conversion uses again, so it
  // must be stored before that.
  if (AShared) dest = nullptr;
  FOptions->GetFormatOptions()->ConvertRawData(ASrcType, ADestType, AData, ALength, dest, capacity, ALength);
  AData = dest;
}

bool TQXPhysCommand::OpenSingleResultSet(TQXPhysDataTableInfo& ATabInfo) {
  const bool result = OpenBlocked();
  // A source ID of -1 means that the result set has no identity yet. It is then named after the
  // command text and numbered 1.
  if (ATabInfo.FSourceID == -1) {
    ATabInfo.FSourceName = GetCommandText();
    ATabInfo.FSourceID = 1;
  }
  return result;
}

std::vector<std::pair<int, int>> TQXPhysCommand::FetchTargets(TQXDatSTable* ATable, int ACount,
                                                              const std::function<bool(int)>& AUse) {
  std::vector<std::pair<int, int>> targets;
  TQXDatSColumnList* columns = ATable->GetColumns();
  for (int i = 0; i < columns->GetCount(); ++i) {
    const int id = columns->GetItemsI(i)->GetSourceID();
    // Source IDs count from 1, while the pairs hold the table's column index and the driver's
    // column index from 0. With ACount 3, table column 0 with source ID 2 gives (0, 1); IDs such
    // as -1 or 4 are left out.
    if (id >= 1 && id <= ACount && AUse(id - 1)) targets.emplace_back(i, id - 1);
  }
  return targets;
}

// Tests eight bytes at a time for a set high bit, then the rest singly: 11 bytes make one word and
// three single steps. ADest needs room for ASize units. On false its beginning may already be
// written, so its content must not be used.
bool QXWidenAscii(const uint8_t* AText, uint32_t ASize, char16_t* ADest) {
  uint32_t i = 0;
  for (; i + 8 <= ASize; i += 8) {
    uint64_t word;
    std::memcpy(&word, AText + i, sizeof word);
    if ((word & 0x8080808080808080u) != 0) return false;
    const uint8_t* p = AText + i;
    char16_t* d = ADest + i;
    d[0] = p[0], d[1] = p[1], d[2] = p[2], d[3] = p[3], d[4] = p[4], d[5] = p[5], d[6] = p[6], d[7] = p[7];
  }
  for (; i < ASize; ++i) {
    if (AText[i] >= 0x80) return false;
    ADest[i] = AText[i];
  }
  return true;
}

void* QXStoreFetchedBlock(TQXDatSRow* ARow, uint8_t* ABuffer, const TQXDatSFetchPlace& APlace, int AColumn,
                          const void* ABuff, uint32_t ALen) {
  return ABuffer != nullptr && APlace.Column >= 0 ? ARow->SetFetchedBlock(ABuffer, APlace, ABuff, ALen)
                                                  : ARow->SetFetchedData(AColumn, ABuff, ALen);
}

bool QXStoreFetchedAscii(TQXDatSRow* ARow, uint8_t* ABuffer, const TQXDatSFetchPlace& APlace, int AColumn,
                         const uint8_t* AText, uint32_t ALen) {
  if (APlace.Column >= 0) {
    // Asks for the block without data and widens straight into it, which saves a copy in between.
    // A false result means that the text has to be stored another way.
    auto* block = static_cast<char16_t*>(QXStoreFetchedBlock(ARow, ABuffer, APlace, AColumn, nullptr, ALen));
    return block != nullptr && QXWidenAscii(AText, ALen, block);
  }
  // An inline text: widened here, then cut or refused by the row as any write.
  char16_t text[256];
  // The length is tested first because the widening does not know the size of the local array: 256
  // units still fit, 257 are refused.
  if (ALen > std::size(text) || !QXWidenAscii(AText, ALen, text)) return false;
  ARow->SetFetchedData(AColumn, text, ALen);
  return true;
}

uint32_t TQXPhysCommand::AppendFetchedRows(TQXDatSTable* ATable, uint32_t ARowsetSize,
                                           const std::function<bool()>& AFetch,
                                           const std::function<void(TQXDatSRow*)>& AStore,
                                           TQXDatSRow* AParentRow) {
  TQXDatSTableRowList* rows = ATable->GetRows();
  const bool heavy = ATable->GetDataHandleMode() == TQXDatSHandleMode::lmHavyFetching;
  uint32_t n = 0;
  // The limit is tested before AFetch is called. The other way round, a record would be fetched
  // past the end of the rowset and lost.
  for (; n < ARowsetSize && AFetch(); ++n) {
    std::unique_ptr<TQXDatSRow> row(ATable->NewRow(false));
    try {
      AStore(row.get());
      if (AParentRow) row->SetParentRow(AParentRow);
    } catch (...) {
      // The children stored so far are freed while the row still leads to them; the unique pointer
      // then deletes the row itself.
      FreeNestedRows(row.get());
      throw;
    }
    if (heavy)
      rows->AddFetched(row.get());
    else
      rows->Add(row.get());
    // Given up only after the list has taken the row. If adding throws, the pointer still owns it.
    row.release();
  }
  if (AParentRow && n > 0) {
    const int parentCol = ATable->GetColumns()->GetParentCol();
    if (parentCol >= 0) AParentRow->SetFetched(parentCol, true);
  }
  return n;
}

void TQXPhysCommand::SetMetaValue(TQXDatSRow* ARow, int AColumn, TQXDataType ASrcType, void* AData,
                                  uint32_t ALength) {
  using D = TQXDataType;
  TQXDatSColumn* column = ARow->GetTable()->GetColumns()->GetItemsI(AColumn);
  const D dest = column->GetDataType();
  // Strings, memos and blobs by reference.
  auto isText = [](D AType) { return AType >= D::dtAnsiString && AType <= D::dtXML; };
  if (isText(ASrcType)) {
    // Cuts the text to the column's size before any conversion; a size of 0 sets no limit.
    if (column->GetSize() > 0) ALength = std::min(ALength, column->GetSize());
    if (ASrcType == D::dtAnsiString || ASrcType == D::dtMemo)
      ConvertValue(D::dtAnsiString, D::dtWideString, AData, ALength, true);
  } else if (ASrcType != dest && !isText(dest)) {
    ConvertValue(ASrcType, dest, AData, ALength, false);
  }
  ARow->SetData(AColumn, AData, ALength);
}

namespace {

bool IsNestedRef(TQXDataType AType) {
  return AType == TQXDataType::dtRowSetRef || AType == TQXDataType::dtCursorRef || AType == TQXDataType::dtRowRef ||
         AType == TQXDataType::dtArrayRef;
}

}  // namespace

// Frees the rows below ARow, deepest first, and leaves ARow itself to the caller.
void TQXPhysCommand::FreeNestedRows(TQXDatSRow* ARow) {
  TQXDatSTable* table = ARow->GetTable();
  if (!table) return;
  TQXDatSColumnList* columns = table->GetColumns();
  for (int i = 0; i < columns->GetCount(); ++i) {
    const TQXDataType type = columns->GetItemsI(i)->GetDataType();
    if (!IsNestedRef(type)) continue;
    // The children are collected first, so the list is not being walked while its rows are
    // deleted.
    std::vector<TQXDatSRow*> children;
    if (type == TQXDataType::dtRowRef || type == TQXDataType::dtArrayRef) {
      if (TQXDatSRow* child = ARow->GetNestedRow(i)) children.push_back(child);
    } else if (TQXDatSNestedRowList* list = ARow->GetNestedRows(i)) {
      for (int k = 0; k < list->GetCount(); ++k) children.push_back(list->GetItemsI(k));
    }
    for (TQXDatSRow* child : children) {
      FreeNestedRows(child);
      delete child;
    }
  }
}

// The two containers run in parallel: the state at an index belongs to the table at that index,
// and End takes both from the back.
struct TQXPhysCommand::TNestedLoad::TStates {
  std::vector<TQXDatSTable*> Tables;
  TQXDatSLoadStates States;
};

TQXPhysCommand::TNestedLoad::TNestedLoad(TQXDatSTable* ATable) : FStates(std::make_unique<TStates>()) {
  std::vector<TQXDatSTable*> pending{ATable};
  while (!pending.empty()) {
    TQXDatSTable* table = pending.back();
    pending.pop_back();
    TQXDatSColumnList* columns = table->GetColumns();
    for (int i = 0; i < columns->GetCount(); ++i) {
      TQXDatSColumn* column = columns->GetItemsI(i);
      if (!IsNestedRef(column->GetDataType())) continue;
      TQXDatSTable* nested = column->GetNestedTable();
      // A nested table that was already found is passed over. This starts its load just once when
      // several columns lead to it, and ends the search when tables refer to each other in a
      // circle.
      if (!nested || std::find(FStates->Tables.begin(), FStates->Tables.end(), nested) != FStates->Tables.end())
        continue;
      FStates->Tables.push_back(nested);
      pending.push_back(nested);
    }
  }
  // Sized before the first load begins, so no state moves while BeginLoadData is given references
  // to them.
  FStates->States.resize(FStates->Tables.size());
  for (size_t i = 0; i < FStates->Tables.size(); ++i)
    FStates->Tables[i]->BeginLoadData(FStates->States[i], TQXDatSHandleMode::lmFetching);
}

void TQXPhysCommand::TNestedLoad::End() {
  // Ends the loads in the reverse order of their start and empties the lists, so the destructor
  // finds nothing left after an explicit End.
  while (!FStates->Tables.empty()) {
    TQXDatSTable* table = FStates->Tables.back();
    FStates->Tables.pop_back();
    if (table->GetDataHandleMode() != TQXDatSHandleMode::lmDestroying) table->EndLoadData(FStates->States.back());
    FStates->States.pop_back();
  }
}

TQXPhysCommand::TNestedLoad::~TNestedLoad() {
  // A destructor must not let an exception out: during the unwinding of another failure that would
  // end the program.
  try {
    End();
  } catch (...) {
    // The fetch's own failure is what the caller hears of.
  }
}

void TQXPhysCommand::SetErrorRowIndex(EQXDBEngineException& AError, int ARow) {
  // Marks the first item only and does nothing for an error without items. ExecuteCollecting reads
  // this index to find the failing row.
  if (AError.GetErrorCount() > 0) AError.GetErrors(0)->SetRowIndex(ARow);
}

void TQXPhysCommand::CheckParamMatching(TQXParam* AParam, TFieldType ADataType, TParamType AParamType, int APrec) {
  using F = TFieldType;
  // Types of the same group above 0 stand for each other: a definition of ftAutoInc accepts a
  // parameter of ftInteger, both in group 2. Group 0 means that the type matches only itself.
  auto group = [](F AType) {
    switch (AType) {
      case F::ftFmtMemo:
      case F::ftWideMemo: return 1;
      case F::ftInteger:
      case F::ftAutoInc:
      case F::ftLongWord: return 2;
      case F::ftParadoxOle:
      case F::ftOraInterval: return 3;
      default: return 0;
    }
  };
  const TParamType paramType = AParam->GetParamType();
  const F dataType = AParam->GetDataType();
  const bool typeOk =
      AParamType == paramType || (paramType == TParamType::ptUnknown && AParamType == TParamType::ptInput);
  const bool dataOk = ADataType == dataType || (group(ADataType) != 0 && group(ADataType) == group(dataType));
  // A precision of 0 means that none is asked for, so the parameter's own is not compared.
  const bool precOk = APrec == 0 || APrec == AParam->GetPrecision();
  if (!(typeOk && dataOk && precOk)) ParDefChangedError(ADataType, AParam);
}

}  // namespace Quonix
