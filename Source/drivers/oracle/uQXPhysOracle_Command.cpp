// The Oracle command: prepare on an OCI statement, execution of one row or of a batch of rows as
// one array (errors, outputs and the commit of client auto-commit mapped onto the caller's rows),
// the select list described and defined into arrays of the rowset size, fetch, close, abort.
#include <algorithm>

#include "RtlString.h"
#include "uQXDatSManager.h"
#include "uQXPhysOracle.h"

namespace Quonix {

namespace {

using T = TQXDataType;
using A = TQXDataAttribute;
using DT = TOCIVarDataType;
using CK = TQXPhysCommandKind;
using HF = TQXOraCommandHasField;
using HP = TQXOraCommandHasParam;

// The SQL function code of ALTER SESSION.
constexpr ub2 CFnAlterSession = 52;
// The piece size of LONG data.
constexpr ub4 CPieceSize = 262144;

bool IsNational(DT AType) { return AType == DT::otNString || AType == DT::otNChar || AType == DT::otNLong; }
// This range test and the two after it compare enumerators by order, so they hold only while
// TOCIVarDataType keeps each family contiguous between the named ends.
bool IsLob(DT AType) { return AType >= DT::otCLOB && AType <= DT::otBFile; }
bool IsSized(DT AType) { return AType >= DT::otString && AType <= DT::otRaw; }
bool IsLong(DT AType) { return AType >= DT::otLong && AType <= DT::otLongRaw; }
bool IsRef(T AType) {
  return AType == T::dtRowSetRef || AType == T::dtCursorRef || AType == T::dtRowRef || AType == T::dtArrayRef;
}

}  // namespace

TQXPhysOracleCommand::TQXPhysOracleCommand(TQXPhysOracleConnection* AConnection) : TQXPhysCommand(AConnection) {}

TQXPhysOracleCommand::~TQXPhysOracleCommand() = default;

TQXPhysOracleConnection* TQXPhysOracleCommand::GetOraConnection() const {
  return static_cast<TQXPhysOracleConnection*>(FConnectionObj);
}

// Dereferences the transaction object without a test, so a transaction must be assigned before a
// statement is made or a failed batch is committed.
TOCITransaction* TQXPhysOracleCommand::GetOCITransaction() const {
  return static_cast<TQXPhysOracleTransaction*>(FTransactionObj)->GetOCITransaction();
}

// With a handle, the new statement wraps an existing cursor; with null it gets a handle of its
// own. The format settings below go to both kinds, so text and numbers read alike from a base
// query and from a wrapped cursor.
std::unique_ptr<TOCIStatement> TQXPhysOracleCommand::NewStatement(OCIStmt* AHandle) {
  TQXPhysOracleConnection* conn = GetOraConnection();
  auto stmt = AHandle ? std::make_unique<TOCIStatement>(conn->GetEnv(), conn->GetService(), GetOCITransaction(), AHandle, this)
                      : std::make_unique<TOCIStatement>(conn->GetEnv(), conn->GetService(), GetOCITransaction(), this);
  TQXFormatOptions* format = FOptions->GetFormatOptions();
  stmt->SetDecimalSep(conn->GetDecimalSep());
  stmt->SetPieceBuffLen(CPieceSize);
  stmt->SetStrsTrim(format->GetStrsTrim());
  stmt->SetStrsEmpty2Null(format->GetStrsEmpty2Null());
  return stmt;
}

// =============================================================================================
// Prepare, unprepare

void TQXPhysOracleCommand::ReleaseCursor(TQXOraCrsDataRec& ACrs) {
  // Nested cursors go before the variables whose handles they wrap, the variables before their
  // statement.
  for (TQXOraVarInfoRec& info : ACrs.FColInfos)
    if (info.FCrsInfo) ReleaseCursor(*info.FCrsInfo);
  ACrs.FColInfos.clear();
  ACrs.FStmt.reset();
  // Assigning a fresh record also clears the flags and the column index, so the record can be used
  // by the next prepare.
  ACrs = TQXOraCrsDataRec();
}

// Drops what an earlier prepare left, settles the command text, prepares it, and then lets the
// statement type decide which cursors exist. Reference cursors are released before the parameter
// infos because their statements wrap handles held by the parameters' variables.
void TQXPhysOracleCommand::InternalPrepare() {
  FCurrentCrsInfo = nullptr;
  FInfoStack.clear();
  FActiveCrs = -1;
  FCrsInfos.clear();
  ReleaseRefCursors();
  FParInfos.clear();
  FBindVarsDirty = false;
  FHasParams = {};
  ReleaseCursor(FBase);
  if (FMetaInfoKind != TQXPhysMetaInfoKind::mkNone) {
    TQXPhysParsedName name;
    GetSelectMetaInfoParams(name);
    GenerateSelectMetaInfo(name);
    // A kind the server has no query for opens nothing.
    if (FDbCommandText.empty()) return;
  } else if (IsStoredProc()) {
    PrepareStoredProc();
  }
  // Both steps may still rewrite FDbCommandText, so they have to come before it is handed to
  // Prepare.
  GenerateLimitSelect();
  GenerateParamMarkers();
  FBase.FStmt = NewStatement();
  FBase.FStmt->Prepare(FDbCommandText);
  // The type is known only once the text is prepared; the binds and the cursor list below depend
  // on it.
  const ub2 type = FBase.FStmt->GetSTMT_TYPE();
  // An EXPLAIN PLAN takes no binds.
  if (type != CStmtExplain1 && type != CStmtExplain2) CreateParamInfos();
  // Marks the command as having nothing open. InternalOpen runs the statement only while this flag
  // is set.
  FCursorCanceled = true;
  // A query serves as its own single cursor, and a PL/SQL block gets its cursors from
  // CreateRefCursors. Other statements leave FCrsInfos empty, which InternalOpen takes as a
  // command to execute without a result set.
  if (type == CStmtSelect) {
    FCrsInfos.push_back(&FBase);
    FActiveCrs = 0;
    if (FCommandKind == CK::skUnknown) FCommandKind = CK::skSelect;
  } else if (type == CStmtBegin || type == CStmtDeclare) {
    CreateRefCursors();
  } else if (FCommandKind == CK::skUnknown) {
    FCommandKind = CK::skOther;
  }
}

// Does nothing without a statement, which is also the state after preparing a metadata kind that
// has no query. The close comes first because it still needs the cursor list and the live
// statement.
void TQXPhysOracleCommand::InternalUnprepare() {
  if (!FBase.FStmt) return;
  InternalClose();
  // The cursors first: their statements wrap handles of the parameters' variables.
  ReleaseRefCursors();
  for (TQXOraVarInfoRec& info : FParInfos) {
    if (!info.FVar) continue;
    try {
      // Each variable is unbound while its statement still exists, and a failure is caught per
      // variable so that the remaining ones are still unbound.
      info.FVar->BindOff();
    } catch (const EOCINativeException&) {
      // The statement goes anyway.
    }
  }
  FParInfos.clear();
  for (TQXOraVarInfoRec& info : FBase.FColInfos) {
    if (!info.FVar) continue;
    try {
      info.FVar->BindOff();
    } catch (const EOCINativeException&) {
    }
  }
  FCrsInfos.clear();
  ReleaseCursor(FBase);
}

// =============================================================================================
// Execute

bool TQXPhysOracleCommand::CommitFlag() { return FTransactionObj->GetCLIAutoCommit() && !FTransactionObj->GetActive(); }

// Runs ARows elements in one execution and adds the affected rows to ACount, on failure as well as
// on success. AOffset is the caller's row held by element 0. Example: with AOffset 10, ARows 5 and
// an error at element 2, the error is reported for row 12, outputs are read for rows 10 and 11,
// and FRowsRunBeforeFailure is 2.
void TQXPhysOracleCommand::RunStatement(ub4 ARows, int AOffset, bool AExact, int& ACount) {
  TOCIStatement* stmt = FBase.FStmt.get();
  // Taken once before the run, so the handler below commits under the same decision the execution
  // was given.
  const bool commit = CommitFlag();
  try {
    // The batch is in the elements from the first, whatever rows of the caller it holds.
    stmt->Execute(ARows, 0, AExact, commit);
  } catch (EOCINativeException& e) {
    ACount += std::max<sb4>(stmt->GetLastRowCount(), 0);
    // The rows before the failing element ran and stay: the base goes on after them.
    int ran = 0;
    // A single-row run keeps 0. For a batch the clamp holds the index inside the array, so at
    // least one row, the failing one, is never counted as run.
    if (ARows > 1 && e.GetErrorCount() > 0)
      ran = std::clamp(e.GetErrors(0)->GetRowIndex(), 0, static_cast<int>(ARows) - 1);
    SetErrorRowIndex(e, AOffset + ran);
    FRowsRunBeforeFailure = ran;
    if (ran > 0) {
      if (FHasParams.Contains(HP::hpOutput)) GetParamValues(AOffset + ran, AOffset);
      // Under client auto-commit those rows are committed, as the base counts them applied; the
      // failing one and the rest are not there.
      if (commit) GetOCITransaction()->Commit();
    }
    // The same exception goes on to the caller, now carrying the caller's row index.
    throw;
  }
  ACount += std::max<sb4>(stmt->GetLastRowCount(), 0);
}

// ATimes is the end of the row range, not a count: ATimes 10 with AOffset 4 runs the six rows 4 to
// 9. A statement without parameter rows still runs once, because the count is raised to at least
// 1.
void TQXPhysOracleCommand::InternalExecute(int ATimes, int AOffset, int& ACount) {
  ACount = 0;
  GetOraConnection()->UpdateServerOutput();
  const bool exact = FetchOptions()->GetMode() == TQXFetchMode::fmExactRecsMax;
  const int rows = std::max(ATimes - AOffset, 1);
  // LONG parameters force one execution per row, except for the stored procedure and execute
  // kinds, which keep the array path.
  const bool rowByRow = FHasParams.Contains(HP::hpLongData) && FCommandKind != CK::skStoredProc &&
                        FCommandKind != CK::skStoredProcWithCrs && FCommandKind != CK::skStoredProcNoCrs &&
                        FCommandKind != CK::skExecute;
  if (!rowByRow) {
    SetParamValues(AOffset + rows, AOffset);
    RunStatement(static_cast<ub4>(rows), AOffset, exact, ACount);
    // Returned LOBs are filled in a second step, since the statement has to run before it can
    // return their locators.
    if (FHasParams.Contains(HP::hpHBlobsRet)) SetReturnedLobValues(AOffset + rows, AOffset);
  } else {
    // LONG data goes piece by piece, one row per execution.
    for (int row = AOffset; row < AOffset + rows; ++row) {
      SetParamValues(row + 1, row);
      int count = 0;
      try {
        RunStatement(1, row, exact, count);
      } catch (EOCINativeException&) {
        ACount += count;
        // RunStatement saw a batch of one and stored 0, so the count is set again relative to the
        // whole range: with AOffset 3 and a failure at row 5, two rows ran.
        FRowsRunBeforeFailure = row - AOffset;
        throw;
      }
      ACount += count;
      if (FHasParams.Contains(HP::hpHBlobsRet)) SetReturnedLobValues(row + 1, row);
      // Outputs are read inside the loop because the next execution reuses the same first element.
      // The array path reads them all at once after the run.
      if (FHasParams.Contains(HP::hpOutput)) GetParamValues(row + 1, row);
    }
  }
  FBase.FExecuted = true;
  if (!rowByRow && FHasParams.Contains(HP::hpOutput)) GetParamValues(AOffset + rows, AOffset);
  if (FHasParams.Contains(HP::hpCursors)) RenewRefCursors();
  CheckAfterExecute();
}

// Shared by InternalExecute and InternalOpen, and called after the statement ran.
void TQXPhysOracleCommand::CheckAfterExecute() {
  TOCIStatement* stmt = FBase.FStmt.get();
  TQXPhysOracleConnection* conn = GetOraConnection();
  // ALTER SESSION can switch the current schema, so the connection's remembered one is refreshed.
  if (stmt->GetSQLFNCODE() == CFnAlterSession) conn->UpdateCurrentSchema();
  const ub2 type = stmt->GetSTMT_TYPE();
  // In OCI's numbering update, delete and insert are 2, 3 and 4, so the range covers DELETE too.
  // Such statements can fire triggers that write server output, as a block can itself.
  if ((type >= CStmtUpdate && type <= CStmtInsert) || type == CStmtBegin || type == CStmtDeclare)
    conn->FetchServerOutput();
}

// =============================================================================================
// Open, close, abort

ub4 TQXPhysOracleCommand::RowsPerFetch(const TQXOraCrsDataRec& ACrs) {
  // Gives the length of the define arrays. National text together with LONG or LOB columns, or
  // more than two national columns, drops it to one row; otherwise it is the rowset size, at least
  // 1. BindDefines and InternalFetchRowSet must agree on this value, or a fetch could ask for more
  // rows than the arrays hold.
  const TQXOraCommandHasFields& f = ACrs.FHasFields;
  if ((f.Contains(HF::hfNChar) && (f.Contains(HF::hfLongData) || f.Contains(HF::hfBlob))) ||
      f.Contains(HF::hfManyNChars))
    return 1;
  return static_cast<ub4>(std::max(FetchOptions()->GetActualRowsetSize(), 1));
}

// Called before each fetch as well as at open, so it rebinds only variables that have no handle
// yet or whose array length differs from ARows. Columns without a variable are not fetched and are
// passed over.
void TQXPhysOracleCommand::BindDefines(TQXOraCrsDataRec& ACrs, ub4 ARows) {
  for (TQXOraVarInfoRec& info : ACrs.FColInfos) {
    TOCIVariable* var = info.FVar.get();
    if (!var) continue;
    if (!var->GetHandle() || var->GetArrayLen() != ARows) {
      var->SetArrayLen(ARows);
      var->Bind();
    } else if (!ACrs.FExecuted && var->GetLongData()) {
      // Pieces of LONG data are appended: they start anew. Other elements are overwritten by the
      // fetch, and a time stamp's descriptor is kept rather than made again for every row.
      var->ResetBuffer();
    }
  }
}

// Returns true when a cursor is open for fetching, and false when there is none, including after a
// command without a result set was executed here.
bool TQXPhysOracleCommand::InternalOpen() {
  // Unless the next record set was asked for, opening starts again at the first cursor, or at -1
  // when there are none.
  if (!GetNextRecordSet()) FActiveCrs = FCrsInfos.empty() ? -1 : 0;
  // A cursor that is already open is kept as it is; the statement is not run again.
  if (!FCursorCanceled) return true;
  if (!FBase.FStmt) return false;
  if (FCrsInfos.empty()) {
    int count = 0;
    // With no cursor to open, the command runs for the whole parameter array, and its affected-row
    // count is dropped.
    InternalExecute(std::max(FParams->GetArraySize(), 1), 0, count);
    return false;
  }
  TQXOraCrsDataRec& crs = *FCrsInfos[static_cast<size_t>(FActiveCrs)];
  // Any cursor other than the base statement belongs to a PL/SQL block and is opened by its own
  // path.
  if (&crs != &FBase) return OpenRefCursor();
  TOCIStatement* stmt = crs.FStmt.get();
  try {
    GetOraConnection()->UpdateServerOutput();
    // A query takes its binds from the first parameter row only; it is not run as an array.
    SetParamValues(1, 0);
    // Columns are described on the first open after a prepare. Later opens reuse them, as the list
    // is emptied only when the cursor is released or defined anew.
    if (crs.FColInfos.empty()) {
      stmt->Describe();
      DefineColumns(crs);
    }
    BindDefines(crs, RowsPerFetch(crs));
    TQXFetchOptions* fetch = FetchOptions();
    const int rowset = std::max(fetch->GetActualRowsetSize(), 1);
    // In exact mode one row more than the rowset is prefetched, for example 51 for a rowset of 50,
    // so a surplus row comes along with the wanted ones.
    stmt->SetPREFETCH_ROWS(static_cast<ub4>(rowset + (fetch->GetMode() == TQXFetchMode::fmExactRecsMax ? 1 : 0)));
    // Zero iterations open the query without fetching; the rows come later through FetchBatch.
    stmt->Execute(0, 0, false, CommitFlag());
    if (FHasParams.Contains(HP::hpOutput)) GetParamValues(1, 0);
    CheckAfterExecute();
  } catch (EOCINativeException& e) {
    // In exact mode, finding no row and finding too many both get the same code, so callers can
    // test for one condition.
    const TQXCommandExceptionKind kind = e.GetKind();
    if (FetchOptions()->GetMode() == TQXFetchMode::fmExactRecsMax &&
        (kind == TQXCommandExceptionKind::ekNoDataFound || kind == TQXCommandExceptionKind::ekTooManyRows))
      e.SetQXCode(312);
    // InternalClose skips a cursor marked as canceled, so the flag is cleared first to make it
    // clean up the half-opened one.
    FCursorCanceled = false;
    InternalClose();
    throw;
  }
  // The execution brought no rows, so the first FetchBatch has to fetch instead of taking rows
  // already in the arrays.
  crs.FExecuted = false;
  FBase.FExecuted = false;
  FCursorCanceled = false;
  return true;
}

// Closes the active cursor but keeps the statement, the columns and the binds, so the command can
// be opened again without a prepare. A repeated call finds the flag set and cancels nothing.
void TQXPhysOracleCommand::InternalClose() {
  if (FActiveCrs >= 0 && FActiveCrs < static_cast<int>(FCrsInfos.size()) && !FCursorCanceled) {
    TQXOraCrsDataRec& crs = *FCrsInfos[static_cast<size_t>(FActiveCrs)];
    // Set before the cancel, so the cursor counts as closed even if CancelCursor throws.
    FCursorCanceled = true;
    // An open cursor with rows left goes at once; the server frees it.
    if (crs.FStmt && !crs.FUnopened && !crs.FStmt->GetEof()) crs.FStmt->CancelCursor();
    crs.FExecuted = false;
  }
  FCurrentCrsInfo = nullptr;
  FInfoStack.clear();
  if (!GetNextRecordSet()) FBase.FExecuted = false;
}

// The break goes to the connection's service, not to this command's statement, so it acts on the
// call that session is running.
void TQXPhysOracleCommand::InternalAbort() { GetOraConnection()->GetService()->Break(true); }

// =============================================================================================
// Columns

void TQXPhysOracleCommand::DefineColumns(TQXOraCrsDataRec& ACrs) {
  ACrs.FHasFields = {};
  TOCIStatement* stmt = ACrs.FStmt.get();
  // The count comes from the describe, so the statement must have been described before the
  // columns are defined.
  const ub4 count = stmt->GetPARAM_COUNT();
  ACrs.FColInfos.clear();
  // Sized once up front: select list position j sits in element j - 1, and nested cursor lookups
  // rely on that.
  ACrs.FColInfos.resize(count);
  const bool meta = FMetaInfoKind != TQXPhysMetaInfoKind::mkNone;
  TQXFormatOptions* format = FOptions->GetFormatOptions();
  TOCIService* service = GetOraConnection()->GetService();
  int nchars = 0;
  for (ub4 j = 1; j <= count; ++j) {
    TQXOraVarInfoRec& info = ACrs.FColInfos[j - 1];
    TOCISelectItem item(stmt, service, j);
    info.FName = item.GetNAME();
    info.FPos = static_cast<int>(j);
    info.FVarType = TOCIVarType::odDefine;
    info.FOSrcType = item.GetDataType();
    info.FByteSize = item.GetDataSize();
    info.FLogSize = item.GetColumnSize();
    info.FPrec = item.GetDataPrecision();
    info.FScale = item.GetDataScale();
    TQXDataAttributes attrs;
    if (item.GetIsNull()) attrs.Include(A::caAllowNull);
    const TQXOraTypeInfo src = MapOraType(info.FOSrcType, info.FLogSize, info.FPrec, info.FScale, attrs);
    info.FSrcType = src.FType;
    info.FAttrs = src.FAttrs;
    info.FLogSize = src.FLen;
    info.FADScale = src.FScale;
    if (meta) {
      // Metadata queries bypass the caller's mapping rules; only ANSI text is turned into wide
      // text.
      info.FDestType = info.FSrcType == T::dtAnsiString ? T::dtWideString : info.FSrcType;
    } else {
      uint32_t size = info.FLogSize;
      info.FDestType = T::dtUnknown;
      // The format options may choose another type and length for the column. When they leave the
      // type unknown, the source type stands.
      format->ResolveDataType(info.FName, info.FSrcType, info.FLogSize, src.FPrec, src.FScale, info.FDestType, size,
                              true);
      if (info.FDestType == T::dtUnknown) info.FDestType = info.FSrcType;
      info.FLogSize = size;
    }
    const bool fixed = info.FOSrcType == DT::otChar || info.FOSrcType == DT::otNChar;
    DT output = OraTypeOf(info.FDestType, fixed);
    // Text and bytes read as LONG keep their own type: the server converts neither.
    if (IsSized(info.FOSrcType) && IsLong(output)) output = info.FOSrcType;
    // A LOB is read through its locator whatever it becomes: the type changes after the read.
    if (IsLob(info.FOSrcType)) output = info.FOSrcType;
    if (output != DT::otUnknown) {
      const TQXOraTypeInfo out = MapOraType(output, info.FLogSize, info.FPrec, info.FScale);
      // If the caller gets the source type, the column is defined exactly as the server described
      // it; otherwise the define asks for the converted type, and the conversion happens during
      // the fetch.
      info.FOOutputType = info.FDestType == info.FSrcType ? info.FOSrcType : output;
      info.FOutputType = info.FDestType == info.FSrcType ? info.FSrcType : out.FType;
      info.FADScale = out.FScale;
    } else {
      info.FOOutputType = info.FOSrcType;
      info.FOutputType = info.FSrcType;
    }
    if (info.FOOutputType != info.FOSrcType) {
      // Bytes per character of a conversion to text or bytes; 0 leaves the sizes alone. Example: a
      // number read as wide text with a display size of 40 gets a length of 40 and a buffer of 80
      // bytes. A display size of 0 keeps the length found above.
      const int factor = info.FDestType == T::dtWideString                                         ? 2
                         : info.FDestType == T::dtAnsiString || info.FDestType == T::dtByteString ? 1
                                                                                                  : 0;
      if (factor > 0) {
        const ub4 display = item.GetDISP_SIZE();
        info.FLogSize = display != 0 ? display : info.FLogSize;
        info.FByteSize = static_cast<uint32_t>(factor) * info.FLogSize;
      }
    }
    // Changes only the type the fetched value is read as; FDestType still holds the type the table
    // column gets.
    if (info.FSrcType == T::dtBCD && info.FOutputType == T::dtFmtBCD) info.FOutputType = T::dtBCD;
    const String typeName = item.GetTYPE_NAME();
    if (!typeName.empty()) {
      const String schema = item.GetSCHEMA_NAME();
      info.FExtName = schema.empty() ? typeName : schema + u"." + typeName;
    }
    // A column skipped here stays in FColInfos and is still reported by InternalColInfoGet, but
    // has no variable and is not fetched. It also leaves the field flags and the national count
    // untouched, so it cannot lower RowsPerFetch.
    if (!meta && !CheckFetchColumn(info.FSrcType) && !IsRef(info.FDestType)) continue;
    auto var = std::make_unique<TOCIVariable>(stmt);
    var->SetVarType(TOCIVarType::odDefine);
    var->SetPosition(j);
    var->SetDumpLabel(info.FName);
    var->SetDataType(info.FOOutputType);
    if (IsSized(info.FOOutputType)) var->SetDataSize(info.FByteSize);
    if (IsNational(info.FOOutputType)) {
      ACrs.FHasFields.Include(HF::hfNChar);
      ++nchars;
    }
    if (IsLob(info.FOOutputType))
      ACrs.FHasFields.Include(HF::hfBlob);
    else if (var->GetLongData())
      ACrs.FHasFields.Include(HF::hfLongData);
    info.FVar = std::move(var);
  }
  if (nchars > 2) ACrs.FHasFields.Include(HF::hfManyNChars);
}

// Starts the column walk that InternalColInfoGet continues: source ID -1 means the active cursor,
// a positive one a cursor column of the cursor being walked.
bool TQXPhysOracleCommand::InternalColInfoStart(TQXPhysDataTableInfo& ATabInfo) {
  // Comes first, as the column list read below is filled while the cursor is opened.
  const bool open = OpenBlocked();
  if (ATabInfo.FSourceID == -1) {
    if (FActiveCrs < 0 || FActiveCrs >= static_cast<int>(FCrsInfos.size())) {
      if (FMetaInfoKind != TQXPhysMetaInfoKind::mkNone) return false;
      NoCursorError();
    }
    ATabInfo.FSourceName = GetCommandText();
    ATabInfo.FSourceID = 1;
    ATabInfo.FOriginName.clear();
    // Starting at the top drops the parents of a nested walk that was not finished.
    FInfoStack.clear();
    FCurrentCrsInfo = FCrsInfos[static_cast<size_t>(FActiveCrs)];
    FCurrentCrsInfo->FColIndex = 0;
    return open;
  }
  // A nested table: the cursor column of that position in the cursor being described.
  TQXOraCrsDataRec* parent = FCurrentCrsInfo;
  // The ID is the 1-based position that InternalColInfoGet reported, so ID 3 means element 2.
  if (!parent || ATabInfo.FSourceID < 1 || ATabInfo.FSourceID > static_cast<int>(parent->FColInfos.size()))
    return false;
  TQXOraVarInfoRec& info = parent->FColInfos[static_cast<size_t>(ATabInfo.FSourceID - 1)];
  if (!DescribeNestedCursor(*parent, info)) return false;
  ATabInfo.FSourceName = info.FName;
  ATabInfo.FOriginName = info.FName;
  // The parent keeps its column index while it waits on the stack. If its second column is a
  // cursor, the index is already 2, and the walk resumes with the third column once the nested
  // list ends.
  FInfoStack.push_back(parent);
  FCurrentCrsInfo = info.FCrsInfo.get();
  FCurrentCrsInfo->FColIndex = 0;
  return open;
}

// Hands out one column per call and returns false at the end of the current list. After the false
// that ends a nested list, the next call continues with the parent.
bool TQXPhysOracleCommand::InternalColInfoGet(TQXPhysDataColumnInfo& AColInfo) {
  if (!FCurrentCrsInfo) return false;
  if (FCurrentCrsInfo->FColIndex >= static_cast<int>(FCurrentCrsInfo->FColInfos.size())) {
    // A nested table's columns end: its parent's go on.
    if (!FInfoStack.empty()) {
      FCurrentCrsInfo = FInfoStack.back();
      FInfoStack.pop_back();
    }
    return false;
  }
  const TQXOraVarInfoRec& info = FCurrentCrsInfo->FColInfos[static_cast<size_t>(FCurrentCrsInfo->FColIndex++)];
  AColInfo.FSourceName = info.FName;
  AColInfo.FSourceID = info.FPos;
  AColInfo.FSourceTypeName = info.FExtName;
  AColInfo.FSourceType = info.FSrcType;
  AColInfo.FType = info.FDestType;
  AColInfo.FLen = static_cast<int>(info.FLogSize);
  AColInfo.FPrec = info.FPrec;
  AColInfo.FScale = info.FADScale;
  AColInfo.FAttrs = info.FAttrs;
  return true;
}

// =============================================================================================
// Fetch

uint32_t TQXPhysOracleCommand::FetchBatch(TQXDatSTable* ATable, TQXDatSRow* AParentRow, TQXOraCrsDataRec& ACrs,
                                          ub4 ARows, const std::vector<std::pair<int, int>>& ATargets) {
  TOCIStatement* stmt = ACrs.FStmt.get();
  if (ACrs.FExecuted) {
    // The rows the cursor's execution fetched.
    ACrs.FExecuted = false;
  } else {
    // FExecuted is false on this path, so LONG buffers are emptied before each fetch and pieces of
    // earlier rows don't run into the new ones.
    BindDefines(ACrs, RowsPerFetch(ACrs));
    stmt->Fetch(ARows);
  }
  // The number of rows this batch really brought, which may be below ARows at the end of the
  // cursor; a negative count is taken as none.
  const ub4 got = static_cast<ub4>(std::max<sb4>(stmt->GetLastRowCount(), 0));
  const bool meta = FMetaInfoKind != TQXPhysMetaInfoKind::mkNone;
  // Index into the define arrays, shared by the two lambdas: the first stops at the last fetched
  // element, the second stores one row and moves on.
  ub4 element = 0;
  AppendFetchedRows(
      ATable, got, [&] { return element < got; },
      [&](TQXDatSRow* ARow) {
        for (const auto& [column, index] : ATargets) {
          if (meta)
            StoreMetaColumn(ARow, column, index, element);
          else
            StoreColumn(ARow, column, ACrs.FColInfos[static_cast<size_t>(index)], element);
        }
        ++element;
      },
      AParentRow);
  return got;
}

// Fills the table in batches until the rowset is full or the cursor ends. With a rowset of 120 and
// 50 rows per fetch the batches are 50, 50 and 20.
uint32_t TQXPhysOracleCommand::InternalFetchRowSet(TQXDatSTable* ATable, TQXDatSRow* AParentRow,
                                                   uint32_t ARowsetSize) {
  const bool meta = FMetaInfoKind != TQXPhysMetaInfoKind::mkNone;
  if (FActiveCrs < 0 || FActiveCrs >= static_cast<int>(FCrsInfos.size())) {
    // A metadata kind without a query has no cursor and yields an empty result; for other commands
    // a missing cursor is an error.
    if (meta) return 0;
    NoCursorError();
  }
  TQXOraCrsDataRec& crs = *FCrsInfos[static_cast<size_t>(FActiveCrs)];
  if (crs.FUnopened) return 0;
  // Worked out once for all batches: pairs of a table column and the index of its source column.
  // Columns defined without a variable are left out.
  const auto targets = FetchTargets(ATable, static_cast<int>(crs.FColInfos.size()), [&](int AIndex) {
    const TQXOraVarInfoRec& info = crs.FColInfos[static_cast<size_t>(AIndex)];
    return info.FVar != nullptr || (meta && info.FPos == 1);
  });
  const ub4 perFetch = RowsPerFetch(crs);
  // Nested cursor columns fill their tables row by row with the parents.
  TNestedLoad nested(ATable);
  uint32_t total = 0;
  // Rows already fetched by an execution are still taken when the statement has reached its end,
  // hence the test of FExecuted before GetEof.
  while (total < ARowsetSize && (crs.FExecuted || !crs.FStmt->GetEof())) {
    const ub4 want = std::min<ub4>(perFetch, ARowsetSize - total);
    const ub4 got = FetchBatch(ATable, AParentRow, crs, want, targets);
    total += got;
    // A short batch means the cursor has run out, so no further round trip is made to learn it.
    if (got < want) break;
  }
  nested.End();
  return total;
}

}  // namespace Quonix
