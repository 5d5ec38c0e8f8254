// The run of the data mover: the three directions, the row loops with their dispositions, the
// key search, transactions with commit points and an undo level per row (per batch of rows from
// text), failure handling with the OnError actions, progress phases, the error log and the
// clean-up after every run.
#include <unistd.h>

#include <atomic>
#include <exception>
#include <memory>

#include "RtlDateTime.h"
#include "RtlExcept.h"
#include "RtlFiles.h"
#include "RtlStream.h"
#include "RtlString.h"
#include "uQXCompClient.h"
#include "uQXCompDataMove.h"
#include "uQXGUIxIntf.h"
#include "uQXStanError.h"
#include "uQXStanFactory.h"
#include "uQXStanResStrs.h"

namespace Quonix {

namespace {

using K = TQXDataSourceKind;
using M = TQXDataMoveMode;
using O = TQXDataMoveOption;
using EA = TQXErrorAction;
using P = TQXDataMovePhase;

// A dataset of the library with no command behind it keeps its rows itself (a memory table): it
// is neither closed nor disconnected by a run, and its rows are written and found locally.
bool IsMemTable(TDataSet* ADataSet) {
  if (!dynamic_cast<TQXDataSet*>(ADataSet)) return false;
  auto* adapted = dynamic_cast<TQXAdaptedDataSet*>(ADataSet);
  return !adapted || !adapted->GetCommand();
}

const char16_t* ModeName(M AMode) {
  switch (AMode) {
    case M::dmAppend: return u"dmAppend";
    case M::dmUpdate: return u"dmUpdate";
    case M::dmAppendUpdate: return u"dmAppendUpdate";
    case M::dmDelete: return u"dmDelete";
    default: return u"dmAlwaysInsert";
  }
}

enum class TRowOp { roInsert, roUpdate, roDelete, roSkip };
enum class TDisposition { dpInsertAlways, dpDeleteAlways, dpPerRow };

// Rows read from text that share one undo level: a level per row costs the database a savepoint
// and its release for every row.
constexpr size_t C_BatchRows = 256;

// Finds a destination row in the database by the values the key mappings give it: one prepared
// SELECT over the key columns whose values are bound parameters, so no value ever becomes SQL
// text.
class TKeySearch {
 public:
  TKeySearch(TQXAdaptedDataSet* ADest, const std::vector<TQXMappingItem*>& AKeys) : FKeys(AKeys) {
    TQXCustomConnection* conn = ADest->GetConnection(true);
    conn->CheckOnline();
    IQXPhysConnection* phys = conn->GetConnectionIntf();
    phys->CreateCommand(FCommand);
    IPtr<IQXPhysConnectionMetadata> meta = conn->GetConnectionMetadata(true);
    // The table's name as the user wrote it: unquoted, it takes the server's case before it is
    // quoted (a server that folds to upper case knows no quoted lower-case name).
    TQXPhysParsedName table;
    meta->DecodeObjName(ADest->PSGetTableName(), table, FCommand.Get(), {TQXPhysDecodeOption::doNormalize});
    String sql = u"SELECT 1 FROM " + meta->EncodeObjName(table, FCommand.Get(), {TQXPhysEncodeOption::eoQuote});
    for (size_t i = 0; i < FKeys.size(); ++i) {
      TField* field = FKeys[i]->GetDestField();
      String column;
      if (TQXDatSColumn* col = ADest->GetFieldColumn(field)) column = col->GetActualOriginColName();
      if (column.empty()) column = field->GetFieldName();
      TQXPhysParsedName name;
      name.FObject = column;
      sql += (i == 0 ? u" WHERE " : u" AND ") + meta->EncodeObjName(name, FCommand.Get(), {TQXPhysEncodeOption::eoQuote}) +
             u" = :K" + IntToStr(static_cast<int>(i));
    }
    // The parameters are the key fields' own, typed before the text is prepared.
    FCommand->GetOptions()->GetResourceOptions()->SetParamCreate(false);
    for (size_t i = 0; i < FKeys.size(); ++i) {
      TQXParam* param = FCommand->GetParams()->Add();
      param->SetName(u"K" + IntToStr(static_cast<int>(i)));
      param->SetDataType(FKeys[i]->GetDestField()->GetDataType());
      param->SetParamType(TParamType::ptInput);
    }
    FCommand->SetCommandText(sql);
    FCommand->Prepare(sql, true);
  }

  bool Find() {
    for (size_t i = 0; i < FKeys.size(); ++i)
      FCommand->GetParams()->GetItems(static_cast<int>(i))->AssignFieldValue(FKeys[i]->GetDestField(), FKeys[i]->GetItemValue());
    // The result's structure is the same for every row searched: defined once, emptied per
    // search. Defined only once the values are bound: a driver may run the statement to
    // describe it, and the open then reads that run.
    if (FDefined)
      FTable.Clear();
    else
      FCommand->Define(&FTable, TQXPhysMetaInfoMergeMode::mmReset);
    FDefined = true;
    FCommand->Open(true);
    try {
      FCommand->Fetch(&FTable, false, true);
    } catch (...) {
      FCommand->Close();
      throw;
    }
    FCommand->Close();
    return FTable.GetRows()->GetCount() > 0;
  }

 private:
  std::vector<TQXMappingItem*> FKeys;
  IPtr<IQXPhysCommand> FCommand;
  TQXDatSTable FTable;
  bool FDefined = false;
};

}  // namespace

// One run of a mover: what it opened, started and changed, so that the clean-up can undo it.
class TQXDataMoveRun {
 public:
  explicit TQXDataMoveRun(TQXDataMove& AMove)
      : FMove(AMove),
        FSource(AMove.FSource),
        FDest(AMove.FDestination),
        FDestAdapted(dynamic_cast<TQXAdaptedDataSet*>(FDest)) {}
  TQXDataMoveRun(const TQXDataMoveRun&) = delete;
  TQXDataMoveRun& operator=(const TQXDataMoveRun&) = delete;

  int Execute();

 private:
  // Written rows of the open transaction: taken off the counters when it is rolled back.
  struct TPending {
    int32_t Inserted = 0, Updated = 0, Deleted = 0;
    int32_t Total() const { return Inserted + Updated + Deleted; }
  };

  void CheckEnds();
  void Phase(P APhase) {
    if (FMove.FOnProgress) FMove.FOnProgress(&FMove, APhase);
  }
  void Progress() {
    if (FMove.FStatisticsInterval > 0 && FMove.FReadCount % FMove.FStatisticsInterval == 0) Phase(P::psProgress);
  }
  bool ClearDest() const {
    return FMove.FOptions.Contains(O::poClearDest) || FMove.FOptions.Contains(O::poClearDestNoUndo);
  }
  bool Transactions() const { return FConn && FMove.FCommitCount > 0; }

  void MoveDataSets();
  void ExportText();
  void ImportText();
  // Runs the body; a failure anywhere in it gets the outer handling: the open transaction is
  // rolled back, and the move either ends with the failure or normally with the rows written.
  template <class F>
  void Guarded(F ABody);

  void PrepareConnection();
  void StartTransaction();
  void CheckCommit(bool AForce);
  void EndTransaction();
  void RollbackTransaction();
  void SetupSource();
  void SetupDestination();
  void PrepareMappings();
  void PrepareRows();
  TQXTextFile& OpenText(bool ARead);
  // After the last record: the file written whole (its last buffer too) and in its place.
  void FinishText();
  // After a failure: a file written anew goes, one appended to is cut back to its old end.
  void DropUnfinishedText();

  TRowOp Decide();
  bool FindDestRecord();
  bool LocateLocal();
  void PerformRow(TRowOp AOp);
  // A row read from text: written on the batch's undo level, opened for its first row. A failing
  // row takes the batch's level back, the rows before it are written again each on a level of
  // its own, and the failing row then gets the handling PerformRow gives it.
  void PerformBatched(TRowOp AOp);
  void Replay();
  // Ends the batch's level: kept (ACommit) or taken back.
  void EndBatch(bool ACommit);
  void Count(TRowOp AOp, int32_t ADelta);
  bool Operation(TRowOp AOp);
  void CancelOperation();
  void Advance();
  bool ReadRecord(TQXTextRecordReader& AReader);
  // What to do after a failure (ProcessException): counts and logs a database failure that the
  // handler let fail or skip.
  EA Process(const std::exception_ptr& AError);
  // Applies a row's action; false while the row is to be tried again.
  bool Settle(EA AAction, const std::exception_ptr& AError);

  void OpenLog();
  void LogLine(const String& AText) {
    if (FLog) FLog->WriteLine(AText);
  }
  void CleanUp();

  TQXDataMove& FMove;
  TDataSet* FSource;
  TQXDataSet* FDest;
  // The destination's class is fixed for the run: the cast is made once, not once a row.
  TQXAdaptedDataSet* const FDestAdapted;
  // The destination when it writes through a table adapter to the database.
  TQXAdaptedDataSet* ServerDest() const { return FDestAdapted && FDestAdapted->GetAdapter() ? FDestAdapted : nullptr; }
  TQXCustomConnection* FConn = nullptr;
  bool FConnOpened = false;
  bool FSavepoints = false;
  bool FSrcActive = false, FDestActive = false;
  bool FSrcControls = false, FDestControls = false;
  bool FMappingsPrepared = false;
  bool FHandled = false;  // the failure leaving the row loop was processed already
  bool FHeaderFields = false;  // the text fields were made from the file's header
  // Destination fields no mapping writes, with their flags as they were: an update must leave
  // their columns as they are, not set them to the nulls of the row it writes.
  std::vector<std::pair<String, TProviderFlags>> FUnwritten;
  TDisposition FDisposition = TDisposition::dpPerRow;
  TPending FPending;
  // A row of the open batch: what was done with it, its number and the values read for it.
  struct TBatchRow {
    TRowOp Op = TRowOp::roSkip;
    int32_t Read = 0;
    std::vector<Variant> Values;
  };
  std::vector<TBatchRow> FBatch;
  size_t FBatchRows = 0;
  bool FBatchLevel = false;
  std::unique_ptr<TKeySearch> FKeySearch;
  std::vector<TQXMappingItem*> FKeys;
  std::unique_ptr<TQXTextFile> FText;
  // A text file written anew goes to FTextPart first and takes FTextFileName's place only once
  // whole; one appended to had FTextAppendFrom bytes before, which a failed move leaves it.
  String FTextPart;
  int64_t FTextAppendFrom = -1;
  std::unique_ptr<TQXTextFile> FLog;
  IPtr<IQXGUIxWaitCursor> FCursor;
};

// =============================================================================================
// The run skeleton

void TQXDataMoveRun::CheckEnds() {
  if (FMove.FSourceKind == K::skDataSet && !FSource) QXDataMoveError(601);
  if (FMove.FDestinationKind == K::skDataSet && !FDest) QXDataMoveError(602);
  if (FMove.FDestinationKind == K::skText && FMove.FTextFileName.empty() && !FMove.FTextStream) QXDataMoveError(603);
  if (FMove.FSourceKind == K::skText && FMove.FTextFileName.empty() && !FMove.FTextStream) QXDataMoveError(604);
}

int TQXDataMoveRun::Execute() {
  CheckEnds();
  FMove.ResetCounters();
  Phase(P::psPreparing);
  if (!FMove.FAborted) {
    // A program without dialogs moves data as well: no cursor is no failure.
    if (!QXGUIxSilent()) QXCreateInterface(FCursor, false);
    if (FCursor) FCursor->StartWait();
    try {
      OpenLog();
      if (FMove.FSourceKind == K::skDataSet && FMove.FDestinationKind == K::skDataSet)
        MoveDataSets();
      else if (FMove.FSourceKind == K::skDataSet)
        ExportText();
      else
        ImportText();
    } catch (...) {
      CleanUp();
      throw;
    }
    CleanUp();
  }
  Phase(P::psUnpreparing);
  return FMove.GetWriteCount();
}

template <class F>
void TQXDataMoveRun::Guarded(F ABody) {
  try {
    ABody();
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    try {
      RollbackTransaction();
    } catch (...) {
      // The failure that brought the move here is the one to report.
    }
    const EA action = FHandled ? EA::eaExitFailure : Process(error);
    if (action == EA::eaExitFailure) throw;
  }
}

void TQXDataMoveRun::CleanUp() {
  // Each step runs whatever the others do: a failure here must not hide the run's own.
  const auto quietly = [](auto AStep) {
    try {
      AStep();
    } catch (...) {
    }
  };
  if (FSource && FMove.FSourceKind == K::skDataSet) {
    quietly([&] {
      if (FSource->GetActive() != FSrcActive) FSource->SetActive(FSrcActive);
    });
    if (FSrcControls) FSource->EnableControls();
  }
  if (FDest && FMove.FDestinationKind == K::skDataSet) {
    quietly([&] {
      if (ServerDest()) ServerDest()->ServerCancel();
      if (FDest->GetActive() != FDestActive) FDest->SetActive(FDestActive);
    });
    if (FDestControls) FDest->EnableControls();
  }
  FKeySearch.reset();
  // Fields the destination made for itself are gone once it closed; its own keep their flags.
  if (FDest)
    for (const auto& [name, flags] : FUnwritten)
      if (TField* field = FDest->GetFields()->FindField(name)) field->SetProviderFlags(flags);
  if (FConn && FConnOpened) quietly([&] { FConn->Close(); });
  if (FMappingsPrepared) FMove.FMappings->Unprepare();
  if (FHeaderFields) FMove.FTextDataDef->GetFields()->Clear();
  // A text file the move did not finish writing is not left as if it were whole.
  quietly([&] { DropUnfinishedText(); });
  FText.reset();
  if (FLog) {
    quietly([&] {
      if (FMove.FExceptionCount == 0)
        LogLine(String(u"\r\n          **********  ") + S_QX_NoErrorsLogged + u" " + u"**********");
      LogLine(String(u"\r\n*************** ") + S_QX_EndLog + u" " + DateTimeToStr(Now()) + u" ***************");
    });
    FLog.reset();
  }
  if (FCursor) FCursor->StopWait();
}

// =============================================================================================
// Directions

void TQXDataMoveRun::MoveDataSets() {
  PrepareConnection();
  FSrcActive = FSource->GetActive();
  FDestActive = FDest->GetActive();
  Guarded([&] {
    SetupSource();
    FMove.CreateDestinationDataSet();
    FDestActive = FDest->GetActive();
    SetupDestination();
    PrepareMappings();
    PrepareRows();
    Phase(P::psStarting);
    while (!FSource->GetEOF() && !FMove.FAborted) {
      if (FCursor) FCursor->StartWait();
      ++FMove.FReadCount;
      const TRowOp op = Decide();
      if (op != TRowOp::roSkip) PerformRow(op);
      // The commit point comes before the source moves on: a failing advance must not take the
      // row just written back with it.
      CheckCommit(false);
      Advance();
      Progress();
      if (FCursor) FCursor->StopWait();
    }
    Phase(P::psFinishing);
    if (!IsMemTable(FSource)) FSource->Close();
    if (!IsMemTable(FDest)) FDest->Disconnect();
    EndTransaction();
  });
}

void TQXDataMoveRun::ExportText() {
  FSrcActive = FSource->GetActive();
  TQXTextFile& text = OpenText(false);
  SetupSource();
  PrepareMappings();
  FMove.FTextDataDef->CheckSetup();
  Phase(P::psStarting);
  Guarded([&] {
    if (FMove.FTextDataDef->GetWithFieldNames()) FMove.FTextDataDef->WriteHeader(text);
    while (!FSource->GetEOF() && !FMove.FAborted) {
      if (FCursor) FCursor->StartWait();
      ++FMove.FReadCount;
      FMove.FMappings->Move(false);
      FMove.FTextDataDef->WriteRecord(text, *FMove.FMappings);
      ++FMove.FInsertCount;
      Advance();
      Progress();
      if (FCursor) FCursor->StopWait();
    }
  });
  FinishText();
  Phase(P::psFinishing);
  if (!IsMemTable(FSource)) FSource->Close();
}

void TQXDataMoveRun::FinishText() {
  // The last buffer is written here, where its failure can still fail the move: closing the file
  // could not report it.
  if (auto* file = dynamic_cast<TQXFileStream*>(FText->GetStream())) file->SyncBuffer(false);
  FText.reset();
  FTextAppendFrom = -1;
  if (FTextPart.empty()) return;
  if (!RenameFile(FTextPart, FMove.FTextFileName)) RaiseLastOSError();
  FTextPart.clear();
}

void TQXDataMoveRun::DropUnfinishedText() {
  FText.reset();
  if (!FTextPart.empty()) DeleteFile(FTextPart);
  FTextPart.clear();
  if (FTextAppendFrom >= 0) {
    TFileStream f(FMove.FTextFileName, fmOpenReadWrite);
    f.SetSize(FTextAppendFrom);
  }
  FTextAppendFrom = -1;
}

void TQXDataMoveRun::ImportText() {
  PrepareConnection();
  FDestActive = FDest->GetActive();
  Guarded([&] {
    TQXTextFile& text = OpenText(true);
    if (!FMove.FTextAnalyze.Empty()) {
      const int64_t start = text.GetPosition();
      FMove.FTextDataDef->Guess(text, FMove.FTextAnalyze, FMove.FTextAnalyzeSample);
      text.SetPosition(start);
    }
    TQXTextRecordReader reader(*FMove.FTextDataDef, text);
    std::vector<String> header;
    if (FMove.FTextDataDef->GetWithFieldNames()) header = reader.ReadHeader();
    FMove.CreateDestinationDataSet();
    FDestActive = FDest->GetActive();
    SetupDestination();
    // Without fields of its own the layout follows the file's header: its columns are found by
    // name, whatever their order, not taken for the destination's fields by position.
    TQXTextFields* fields = FMove.FTextDataDef->GetFields();
    if (!header.empty() && fields->GetCount() == 0) FHeaderFields = fields->AddByNames(header, FDest);
    PrepareMappings();
    FMove.FTextDataDef->CheckSetup();
    PrepareRows();
    Phase(P::psStarting);
    while (!FMove.FAborted && !reader.Eof()) {
      if (FCursor) FCursor->StartWait();
      // Counted before it is read: a record that fails to read is the one counted, as a row that
      // fails to write is.
      ++FMove.FReadCount;
      const bool read = ReadRecord(reader);
      if (read) {
        const TRowOp op = Decide();
        if (op != TRowOp::roSkip) PerformBatched(op);
      }
      CheckCommit(false);
      Progress();
      if (FCursor) FCursor->StopWait();
    }
    Phase(P::psFinishing);
    if (!IsMemTable(FDest)) FDest->Disconnect();
    EndTransaction();
  });
}

// =============================================================================================
// Set-up

void TQXDataMoveRun::PrepareConnection() {
  auto* adapted = dynamic_cast<TQXAdaptedDataSet*>(FDest);
  FConn = adapted ? adapted->GetPointedConnection() : nullptr;
  if (!FConn) return;
  FConnOpened = !FConn->GetConnected();
  FConn->Open();
  IPtr<IQXPhysConnectionMetadata> meta = FConn->GetConnectionMetadata(false);
  FSavepoints = meta && (meta->GetTxNested() || meta->GetTxSavepoints());
  StartTransaction();
}

void TQXDataMoveRun::StartTransaction() {
  if (!Transactions() || FConn->GetInTransaction()) return;
  FConn->StartTransaction();
  FPending = {};
}

void TQXDataMoveRun::CheckCommit(bool AForce) {
  if (!Transactions() || !FConn->GetInTransaction()) return;
  // A commit point is reached when CommitCount rows were written since the last one; rows read
  // but not written do not make empty commits.
  if (!AForce && FPending.Total() < FMove.FCommitCount) return;
  EndBatch(true);
  FConn->Commit();
  FPending = {};
}

void TQXDataMoveRun::EndTransaction() {
  // An aborted move keeps only what reached a commit point: the rows since the last one are a
  // part of a batch, which a stopped run must not leave behind as if it were whole.
  if (FMove.FAborted) {
    RollbackTransaction();
  } else {
    EndBatch(true);
    CheckCommit(true);
  }
}

void TQXDataMoveRun::RollbackTransaction() {
  if (!FConn || !FConn->GetConnected() || !FConn->GetInTransaction()) return;
  EndBatch(false);
  // Dataset to dataset handles transactions only with a commit count; from text an open one is
  // rolled back in any case.
  if (FMove.FSourceKind == K::skDataSet && FMove.FCommitCount <= 0) return;
  FConn->Rollback();
  // The rows of the transaction are gone: the counters keep only the rows that stay written.
  FMove.FInsertCount -= FPending.Inserted;
  FMove.FUpdateCount -= FPending.Updated;
  FMove.FDeleteCount -= FPending.Deleted;
  FPending = {};
}

void TQXDataMoveRun::SetupSource() {
  FSource->DisableControls();
  FSrcControls = true;
  auto* adapted = dynamic_cast<TQXAdaptedDataSet*>(FSource);
  // Fetch options of an open dataset stay: it keeps its cursor and position.
  if (FMove.FOptions.Contains(O::poOptimiseSrc) && adapted && adapted->GetClientCursor() && !FSource->GetActive()) {
    TQXFetchOptions* fetch = adapted->GetFetchOptions();
    fetch->SetItems({TQXFetchItem::fiBlobs, TQXFetchItem::fiDetails});
    fetch->SetMode(TQXFetchMode::fmOnDemand);
    if (fetch->GetRowsetSize() < FMove.FCommitCount) fetch->SetRowsetSize(FMove.FCommitCount);
    // The BLOBs and details fetched with a row stay with it: without them in the cache, reading
    // a BLOB field fetches the row again, one statement per row, and the row of a cursor without
    // its key (a plain SELECT of no key information) is then looked for by all its values, which
    // fails the row where a value does not compare equal to what it was read from.
    fetch->SetCache({TQXFetchItem::fiBlobs, TQXFetchItem::fiDetails});
    fetch->SetUnidirectional(true);
  }
  if (FMove.FOptions.Contains(O::poSrcFromCurRec) || !FSource->GetActive()) {
    FSource->Open();
    return;
  }
  try {
    FSource->First();
  } catch (...) {
    if (IsMemTable(FSource)) throw;
    FSource->Close();
    FSource->Open();
  }
}

void TQXDataMoveRun::SetupDestination() {
  FDest->DisableControls();
  FDestControls = true;
  if (FMove.FOptions.Contains(O::poOptimiseDest) && !IsMemTable(FDest)) {
    FDest->GetFetchOptions()->SetItems({TQXFetchItem::fiMeta});
    FDest->GetFetchOptions()->SetMode(TQXFetchMode::fmManual);
    FDest->GetUpdateOptions()->SetFastUpdates(true);
  }
  // Opening makes the dataset online first when it has a command.
  FDest->Open();
}

void TQXDataMoveRun::PrepareMappings() {
  FMove.FMappings->Prepare();
  FMappingsPrepared = true;
}

void TQXDataMoveRun::PrepareRows() {
  const M mode = FMove.FMode;
  if (ClearDest() || mode == M::dmAlwaysInsert)
    FDisposition = TDisposition::dpInsertAlways;
  else if (mode == M::dmDelete)
    FDisposition = TDisposition::dpDeleteAlways;
  else
    FDisposition = TDisposition::dpPerRow;
  // Rows are found and deleted by their key: without key fields no row could be named, and a
  // statement without them would reach rows it must not.
  if (FDisposition != TDisposition::dpInsertAlways) {
    TQXMappings* maps = FMove.FMappings.get();
    for (int i = 0; i < maps->GetCount(); ++i)
      if (maps->GetItems(i)->GetInKey() && maps->GetItems(i)->GetDestField()) FKeys.push_back(maps->GetItems(i));
    const bool byHandler = FDisposition == TDisposition::dpPerRow && FMove.FOnFindDestRecord;
    if (FKeys.empty() && !byHandler) QXDataMoveError(611, {FDest->GetName(), ModeName(mode)});
    if (FDisposition == TDisposition::dpPerRow && !byHandler && ServerDest())
      FKeySearch = std::make_unique<TKeySearch>(ServerDest(), FKeys);
  }
  if ((mode == M::dmUpdate || mode == M::dmAppendUpdate) && FDisposition == TDisposition::dpPerRow &&
      ServerDest()) {
    TFields* fields = FDest->GetFields();
    for (int i = 0; i < fields->GetCount(); ++i) {
      TField* field = fields->GetFields(i);
      bool written = false;
      for (int m = 0; m < FMove.FMappings->GetCount() && !written; ++m)
        written = FMove.FMappings->GetItems(m)->GetDestField() == field;
      if (written || !field->GetProviderFlags().Contains(TProviderFlag::pfInUpdate)) continue;
      FUnwritten.emplace_back(field->GetFieldName(), field->GetProviderFlags());
      TProviderFlags flags = field->GetProviderFlags();
      flags.Exclude(TProviderFlag::pfInUpdate);
      field->SetProviderFlags(flags);
    }
  }
  if (!ClearDest()) return;
  const bool noUndo = FMove.FOptions.Contains(O::poClearDestNoUndo);
  if (TQXAdaptedDataSet* server = ServerDest()) {
    server->ServerDeleteAll(noUndo);
    // Deleting without undo may have committed the transaction.
    StartTransaction();
  } else {
    FDest->EmptyDataSet();
  }
}

TQXTextFile& TQXDataMoveRun::OpenText(bool ARead) {
  const TQXTextEndOfLine eol = FMove.FTextDataDef->GetEndOfLine();
  const bool append = !ARead && !ClearDest();
  if (FMove.FTextStream) {
    FText = std::make_unique<TQXTextFile>(FMove.FTextStream, false, ARead, append, FMove.FTextFileEncoding, eol);
    return *FText;
  }
  String name = FMove.FTextFileName;
  if (!ARead && !append) {
    // Beside the file, so that taking its place is a rename on the same file system.
    static std::atomic<unsigned> counter{0};
    FTextPart = name + u"." + IntToStr(static_cast<int64_t>(getpid())) + u"_" + IntToStr(static_cast<int64_t>(++counter)) +
                u".part";
    name = FTextPart;
  } else if (!ARead) {
    FTextAppendFrom = std::max<int64_t>(0, FileSize(name));
  }
  FText = std::make_unique<TQXTextFile>(name, ARead, append, FMove.FTextFileEncoding, eol);
  return *FText;
}

// =============================================================================================
// Rows

TRowOp TQXDataMoveRun::Decide() {
  if (FDisposition == TDisposition::dpInsertAlways) return TRowOp::roInsert;
  if (FDisposition == TDisposition::dpDeleteAlways) return TRowOp::roDelete;
  const M mode = FMove.FMode;
  const bool found = FindDestRecord();
  if (found && (mode == M::dmUpdate || mode == M::dmAppendUpdate)) return TRowOp::roUpdate;
  if (!found && (mode == M::dmAppend || mode == M::dmAppendUpdate)) return TRowOp::roInsert;
  return TRowOp::roSkip;
}

bool TQXDataMoveRun::FindDestRecord() {
  if (FMove.FOnFindDestRecord) {
    bool found = false;
    FMove.FOnFindDestRecord(&FMove, found);
    return found;
  }
  return FKeySearch ? FKeySearch->Find() : LocateLocal();
}

bool TQXDataMoveRun::LocateLocal() {
  String names;
  TVariantArray values;
  for (TQXMappingItem* key : FKeys) {
    names += (names.empty() ? String() : String(u";")) + key->GetDestField()->GetFieldName();
    values.push_back(key->GetItemValue());
  }
  return FDest->Locate(names, values.size() == 1 ? values[0] : VarArrayOf(values), {});
}

void TQXDataMoveRun::PerformRow(TRowOp AOp) {
  for (;;) {
    StartTransaction();
    // Inside a transaction each row has a level of its own (a savepoint where the database has
    // no nested transactions), so a failing row undoes only itself.
    const bool ownLevel = FSavepoints && FConn && FConn->GetInTransaction();
    if (ownLevel) FConn->StartTransaction();
    try {
      const bool written = Operation(AOp);
      if (ownLevel) FConn->Commit();
      if (written) Count(AOp, 1);
      return;
    } catch (...) {
      const std::exception_ptr error = std::current_exception();
      CancelOperation();
      bool whole = false;
      if (ownLevel) {
        FConn->Rollback();
      } else if (FConn && FConn->GetInTransaction() && Transactions()) {
        // No level of its own: only the whole transaction can take the row back, and the rows
        // before it with it. The move cannot go on as if they were written.
        RollbackTransaction();
        whole = true;
      }
      EA action = Process(error);
      if (whole) action = EA::eaExitFailure;
      if (Settle(action, error)) return;
    }
  }
}

void TQXDataMoveRun::Count(TRowOp AOp, int32_t ADelta) {
  int32_t& total = AOp == TRowOp::roInsert ? FMove.FInsertCount
                   : AOp == TRowOp::roUpdate ? FMove.FUpdateCount
                                             : FMove.FDeleteCount;
  int32_t& pending = AOp == TRowOp::roInsert ? FPending.Inserted
                     : AOp == TRowOp::roUpdate ? FPending.Updated
                                               : FPending.Deleted;
  total += ADelta;
  if (Transactions() && FConn->GetInTransaction()) pending += ADelta;
}

void TQXDataMoveRun::PerformBatched(TRowOp AOp) {
  StartTransaction();
  // Without a transaction to hold them, or without savepoints, rows go one by one as ever.
  if (!FSavepoints || !FConn || !FConn->GetInTransaction()) return PerformRow(AOp);
  if (!FBatchLevel) {
    FConn->StartTransaction();
    FBatchLevel = true;
    FBatchRows = 0;
  }
  bool written = false;
  try {
    written = Operation(AOp);
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    CancelOperation();
    EndBatch(false);
    Replay();  // the rows the batch's level took back
    const EA action = Process(error);
    if (!Settle(action, error)) PerformRow(AOp);  // tried again on a level of its own
    return;
  }
  if (!written) return;
  Count(AOp, 1);
  // The row's values are kept aside for a replay; what the mappings get back is read over.
  if (FBatch.size() <= FBatchRows) FBatch.emplace_back();
  TBatchRow& row = FBatch[FBatchRows++];
  row.Op = AOp;
  row.Read = FMove.FReadCount;
  TQXMappings* maps = FMove.FMappings.get();
  row.Values.resize(static_cast<size_t>(maps->GetCount()));
  for (int i = 0; i < maps->GetCount(); ++i) maps->GetItems(i)->SwapSourceValue(row.Values[static_cast<size_t>(i)]);
  if (FBatchRows == C_BatchRows) EndBatch(true);
}

void TQXDataMoveRun::Replay() {
  TQXMappings* maps = FMove.FMappings.get();
  const auto swapValues = [maps](TBatchRow& ARow) {
    for (int i = 0; i < maps->GetCount(); ++i) maps->GetItems(i)->SwapSourceValue(ARow.Values[static_cast<size_t>(i)]);
  };
  // The failing row's values and number wait aside while the batch's rows take their place.
  TBatchRow failing;
  failing.Read = FMove.FReadCount;
  failing.Values.resize(static_cast<size_t>(maps->GetCount()));
  swapValues(failing);
  const size_t rows = FBatchRows;
  FBatchRows = 0;
  try {
    for (size_t r = 0; r < rows; ++r) {
      TBatchRow& row = FBatch[r];
      swapValues(row);
      FMove.FReadCount = row.Read;
      // Written and counted once already: a row that fails now is taken off and handled as any.
      Count(row.Op, -1);
      PerformRow(row.Op);
      swapValues(row);
    }
  } catch (...) {
    FMove.FReadCount = failing.Read;
    throw;
  }
  FMove.FReadCount = failing.Read;
  swapValues(failing);
}

void TQXDataMoveRun::EndBatch(bool ACommit) {
  if (!FBatchLevel) return;
  FBatchLevel = false;
  if (ACommit)
    FConn->Commit();
  else
    FConn->Rollback();
}

bool TQXDataMoveRun::Settle(EA AAction, const std::exception_ptr& AError) {
  switch (AAction) {
    case EA::eaRetry: return false;
    case EA::eaExitSuccess: FMove.FAborted = true; return true;
    case EA::eaExitFailure: FHandled = true; std::rethrow_exception(AError);
    default: return true;
  }
}

bool TQXDataMoveRun::Operation(TRowOp AOp) {
  TQXMappings* maps = FMove.FMappings.get();
  if (TQXAdaptedDataSet* server = ServerDest()) {
    if (AOp == TRowOp::roInsert)
      server->ServerAppend();
    else if (AOp == TRowOp::roUpdate)
      server->ServerEdit();
    else
      server->ServerDelete();
    maps->Move(AOp == TRowOp::roDelete);
    server->ServerPerform();
    return true;
  }
  // A memory table: its own rows. Updates go to the row the search made current.
  switch (AOp) {
    case TRowOp::roInsert: FDest->Append(); break;
    case TRowOp::roUpdate: FDest->Edit(); break;
    default:
      if (!LocateLocal()) return false;
      FDest->Delete();
      return true;
  }
  maps->Move(false);
  FDest->Post();
  return true;
}

void TQXDataMoveRun::CancelOperation() {
  try {
    if (TQXAdaptedDataSet* server = ServerDest())
      server->ServerCancel();
    else if (dsEditModes.Contains(FDest->GetState()))
      FDest->Cancel();
  } catch (...) {
    // The row's own failure is the one to handle.
  }
}

void TQXDataMoveRun::Advance() {
  try {
    FSource->Next();
  } catch (...) {
    // The cursor goes back on its current row, and the failure ends the move: after a failed
    // fetch a command answers the next one with the end of its rows, so going on would take the
    // rest as missing, and trying again could loop without end or read a row twice.
    try {
      FSource->CursorPosChanged();
      FSource->Resync({});
    } catch (...) {
    }
    throw;
  }
}

bool TQXDataMoveRun::ReadRecord(TQXTextRecordReader& AReader) {
  try {
    AReader.ReadRecord(*FMove.FMappings);
    return true;
  } catch (...) {
    // The record was read to its end and nothing of it written: a failed row, which a retry
    // could not read again.
    const std::exception_ptr error = std::current_exception();
    EA action = Process(error);
    if (action == EA::eaRetry) action = EA::eaSkip;
    Settle(action, error);
    return false;
  }
}

EA TQXDataMoveRun::Process(const std::exception_ptr& AError) {
  EA action = EA::eaFail;
  try {
    std::rethrow_exception(AError);
  } catch (const EDatabaseError& E) {
    if (FMove.FOnError) {
      FMove.FOnError(&FMove, action);
      if (action == EA::eaDefault) action = EA::eaFail;
    }
    if (action == EA::eaFail || action == EA::eaSkip) {
      ++FMove.FExceptionCount;
      const auto* engine = dynamic_cast<const EQXDBEngineException*>(&E);
      LogLine(u"\r\n" + E.GetMessage() + u"\r\n" + u"\r\n" + (engine ? engine->GetSQL() : String()));
    }
    if (action == EA::eaFail && FMove.FOptions.Contains(O::poAbortOnExc)) action = EA::eaExitFailure;
  } catch (...) {
    action = EA::eaExitFailure;
  }
  return action;
}

// =============================================================================================
// Error log

void TQXDataMoveRun::OpenLog() {
  using LA = TQXLogFileAction;
  if (FMove.FLogFileAction == LA::laNone || (!FMove.FLogStream && !(FMove.FLogFileName > String(u" ")))) return;
  const bool append = FMove.FLogFileAction == LA::laAppend;
  const TQXTextEndOfLine eol = TQXTextEndOfLine::elDefault;
  FLog = FMove.FLogStream
             ? std::make_unique<TQXTextFile>(FMove.FLogStream, false, false, append, FMove.FLogFileEncoding, eol)
             : std::make_unique<TQXTextFile>(FMove.FLogFileName, false, append, FMove.FLogFileEncoding, eol);
  LogLine(String(u"\r\n\r\n*************** ") + S_QX_StartLog + u" " + DateTimeToStr(Now()) + u" ***************");
}

// =============================================================================================
// The mover's operations

int TQXDataMove::Execute() {
  if (FSourceKind == K::skText && FDestinationKind == K::skText) return -1;
  TQXDataMoveRun run(*this);
  return run.Execute();
}

void TQXDataMove::AbortJob() {
  FAborted = true;
  if (auto* src = dynamic_cast<TQXAdaptedDataSet*>(FSource)) src->AbortJob(true);
  if (auto* dest = dynamic_cast<TQXAdaptedDataSet*>(FDestination)) dest->AbortJob(true);
}

void TQXDataMove::CreateDestinationDataSet() {
  if (!DestinationIsDataSet() || !IsMemTable(FDestination) || FDestination->GetActive()) return;
  TFieldDefs* defs = FDestination->GetFieldDefs();
  if (FSourceKind == K::skText) {
    defs->Clear();
    TQXTextFields* fields = FTextDataDef->GetFields();
    for (int i = 0; i < fields->GetCount(); ++i) fields->GetItems(i)->DefineFieldDef(defs->AddFieldDef(), FTextFileEncoding);
  } else if (FSource) {
    FSource->GetFieldDefs()->Update();
    defs->Assign(FSource->GetFieldDefs());
  }
  FDestination->CreateDataSet();
}

}  // namespace Quonix
