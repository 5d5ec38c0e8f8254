// The Oracle command's REF cursors: one cursor record per REF cursor output of a block, made at
// prepare on the statement handle of its variable, renewed after every execution (the handle and
// its columns), opened in turn by next-record-set, released by unprepare. A cursor the block left
// unopened was never run by the server and cannot be described: it is passed over, as a set
// without rows or columns that no table could take.
//
// Nested cursor columns (CURSOR(...) items): the server opens one cursor per fetched row, on the
// statement handle in that row's element of the column's define. The column's cursor record is
// described on the first row's handle and moved onto each row's handle as the rows are stored,
// its rows going into the column's nested table under their parent row.
#include <algorithm>

#include "uQXDatSManager.h"
#include "uQXPhysOracle.h"

namespace Quonix {

namespace {

using DT = TOCIVarDataType;
using CK = TQXPhysCommandKind;

// The server's answer to describing a statement it never ran.
constexpr int CNotExecuted = 24338;

// The statement handle in element AElement; none when the element is null.
OCIStmt* HandleOf(TOCIVariable* AVar, ub4 AElement = 0) {
  void* handle = nullptr;
  ub4 size = 0;
  if (!AVar->GetData(AElement, &handle, size)) return nullptr;
  return static_cast<OCIStmt*>(handle);
}

}  // namespace

void TQXPhysOracleCommand::CreateRefCursors() {
  for (TQXOraVarInfoRec& info : FParInfos) {
    if (info.FOOutputType != DT::otCursor || !info.FVar) continue;
    auto crs = std::make_unique<TQXOraCrsDataRec>();
    crs->FParent = &FBase;
    crs->FStmt = NewStatement(HandleOf(info.FVar.get()));
    crs->FUnopened = true;
    FCrsInfos.push_back(crs.get());
    FRefCrsInfos.push_back(std::move(crs));
  }
  if (FRefCrsInfos.empty()) {
    if (FCommandKind == CK::skUnknown || FCommandKind == CK::skStoredProc) FCommandKind = CK::skStoredProcNoCrs;
    return;
  }
  if (FCommandKind == CK::skUnknown || FCommandKind == CK::skStoredProc) FCommandKind = CK::skStoredProcWithCrs;
  FActiveCrs = 0;
}

void TQXPhysOracleCommand::RenewRefCursors() {
  size_t next = 0;
  for (TQXOraVarInfoRec& info : FParInfos) {
    if (info.FOOutputType != DT::otCursor || !info.FVar || next >= FRefCrsInfos.size()) continue;
    TQXOraCrsDataRec& crs = *FRefCrsInfos[next++];
    crs.FColInfos.clear();
    crs.FStmt->AttachToHandle(HandleOf(info.FVar.get()));
    crs.FExecuted = false;
    crs.FUnopened = false;
    try {
      DefineColumns(crs);
    } catch (EOCINativeException& e) {
      if (e.GetErrorCount() == 0 || e.GetErrors(0)->GetErrorCode() != CNotExecuted) throw;
      // Left unopened by the block: no columns, no rows.
      crs.FColInfos.clear();
      crs.FUnopened = true;
    }
  }
}

bool TQXPhysOracleCommand::OpenRefCursor() {
  TQXFetchOptions* fetch = FetchOptions();
  try {
    if (!FBase.FExecuted) {
      int count = 0;
      InternalExecute(1, 0, count);
    }
    // One the block left unopened is passed over: it has no columns to describe.
    const int count = static_cast<int>(FCrsInfos.size());
    while (FActiveCrs < count && FCrsInfos[static_cast<size_t>(FActiveCrs)]->FUnopened) ++FActiveCrs;
    if (FActiveCrs >= count) {
      FBase.FExecuted = false;
      return false;
    }
    TQXOraCrsDataRec& crs = *FCrsInfos[static_cast<size_t>(FActiveCrs)];
    const ub4 rows = RowsPerFetch(crs);
    BindDefines(crs, rows);
    const int rowset = std::max(fetch->GetActualRowsetSize(), 1);
    crs.FStmt->SetPREFETCH_ROWS(static_cast<ub4>(rowset + (fetch->GetMode() == TQXFetchMode::fmExactRecsMax ? 1 : 0)));
    // The cursor's first rows come with its execution; the first fetch takes them.
    crs.FStmt->Execute(rows, 0, false, false);
    crs.FExecuted = true;
  } catch (EOCINativeException& e) {
    const TQXCommandExceptionKind kind = e.GetKind();
    if (fetch->GetMode() == TQXFetchMode::fmExactRecsMax &&
        (kind == TQXCommandExceptionKind::ekNoDataFound || kind == TQXCommandExceptionKind::ekTooManyRows))
      e.SetQXCode(312);
    FCursorCanceled = false;
    InternalClose();
    throw;
  }
  FCursorCanceled = false;
  return true;
}

bool TQXPhysOracleCommand::InternalNextRecordSet() {
  if (!FBase.FExecuted || FActiveCrs < 0) {
    FBase.FExecuted = false;
    return false;
  }
  if (FActiveCrs < static_cast<int>(FCrsInfos.size())) ++FActiveCrs;
  if (FActiveCrs < static_cast<int>(FCrsInfos.size())) return InternalOpen();
  FBase.FExecuted = false;
  return false;
}

bool TQXPhysOracleCommand::DescribeNestedCursor(TQXOraCrsDataRec& AParent, TQXOraVarInfoRec& AInfo) {
  if (AInfo.FOOutputType != DT::otNestedDataSet || !AInfo.FVar) return false;
  if (AInfo.FCrsInfo) return true;
  if (!AParent.FExecuted) {
    // The server opens a row's cursor as it fetches the row: the parent's first rows are fetched
    // now, for the rows per fetch its defines are bound for, and wait for the fetch.
    const ub4 rows = RowsPerFetch(AParent);
    BindDefines(AParent, rows);
    AParent.FStmt->Fetch(rows);
    AParent.FExecuted = true;
  }
  OCIStmt* handle = AParent.FStmt->GetLastRowCount() > 0 ? HandleOf(AInfo.FVar.get()) : nullptr;
  if (!handle) return false;
  MakeNestedCursor(AInfo, handle);
  return true;
}

void TQXPhysOracleCommand::MakeNestedCursor(TQXOraVarInfoRec& AInfo, OCIStmt* AHandle) {
  auto crs = std::make_unique<TQXOraCrsDataRec>();
  crs->FParent = &FBase;
  crs->FStmt = NewStatement(AHandle);
  DefineColumns(*crs);
  AInfo.FCrsInfo = std::move(crs);
}

void TQXPhysOracleCommand::FetchNestedRows(TQXDatSRow* ARow, int AColumn, TQXOraVarInfoRec& AInfo, ub4 AElement) {
  TQXDatSTable* nested = ARow->GetTable()->GetColumns()->GetItemsI(AColumn)->GetNestedTable();
  if (!nested) return;
  // Fetched, also when NULL: nobody asks the server for its rows again.
  ARow->SetFetched(AColumn, true);
  OCIStmt* handle = HandleOf(AInfo.FVar.get(), AElement);
  if (!handle) return;
  if (!AInfo.FCrsInfo) {
    // A table defined before this command was prepared: the cursor is described here.
    MakeNestedCursor(AInfo, handle);
  } else {
    AInfo.FCrsInfo->FStmt->AttachToHandle(handle);
  }
  TQXOraCrsDataRec& crs = *AInfo.FCrsInfo;
  TOCIStatement* stmt = crs.FStmt.get();
  const ub4 rows = RowsPerFetch(crs);
  // The defines go onto this row's handle.
  for (TQXOraVarInfoRec& info : crs.FColInfos) {
    if (!info.FVar) continue;
    info.FVar->BindOff();
    info.FVar->SetArrayLen(rows);
    info.FVar->BindTo(stmt);
  }
  stmt->Execute(rows, 0, false, false);
  crs.FExecuted = true;
  const auto targets = FetchTargets(nested, static_cast<int>(crs.FColInfos.size()),
                                    [&](int AIndex) { return crs.FColInfos[static_cast<size_t>(AIndex)].FVar != nullptr; });
  while (FetchBatch(nested, ARow, crs, rows, targets) == rows && !stmt->GetEof()) {
  }
}

void TQXPhysOracleCommand::ReleaseRefCursors() {
  for (std::unique_ptr<TQXOraCrsDataRec>& crs : FRefCrsInfos) ReleaseCursor(*crs);
  FRefCrsInfos.clear();
}

}  // namespace Quonix
