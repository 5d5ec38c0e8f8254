// The statement base: attributes and diagnostics of a statement handle, its result columns, the
// rowset fetch (block cursors, or one row per SQLFetch into the same buffer by shifting it),
// late-bound and long columns read in growing pieces, more results, cancel and close.
#include <algorithm>
#include <cassert>
#include <cstring>

#include "RtlString.h"
#include "uQXPhysODBCWrapper.h"
#include "uQXStanUtil.h"

namespace Quonix {

namespace {

constexpr SQLLEN C_PieceDoublingLimit = 1073741823;
constexpr SQLLEN C_PieceStep = 104857600;
constexpr SQLUSMALLINT C_SS_VARIANT_SQL_TYPE = 1215;

String CutText(const SQLWCHAR* ABuffer, SQLLEN AChars, size_t ACapacity) {
  size_t n = static_cast<size_t>(std::clamp<SQLLEN>(AChars, 0, static_cast<SQLLEN>(ACapacity)));
  const auto* text = reinterpret_cast<const char16_t*>(ABuffer);
  while (n > 0 && text[n - 1] == 0) --n;
  return String(text, n);
}

SQLLEN TerminatorSize(SQLSMALLINT ACType) {
  return ACType == SQL_C_WCHAR ? 2 : ACType == SQL_C_CHAR ? 1 : 0;
}

}  // namespace

TODBCStatementBase::TODBCStatementBase(TODBCConnection* AOwner, TObject* AOwningObj)
    : TODBCHandle(AOwner->GetLib(), AOwner, AOwningObj, SQL_HANDLE_STMT),
      FColumnList(std::make_unique<TODBCVariableList>(this, false)) {
  AllocHandle();
}

TODBCStatementBase::~TODBCStatementBase() {
  FIgnoreErrors = true;
  try {
    Unprepare();
  } catch (...) {
  }
  FColumnList.reset();
  try {
    FreeHandle();
  } catch (...) {
  }
}

void TODBCStatementBase::GetNonStrAttribute(SQLINTEGER AAttr, SQLPOINTER ABuffer) {
  Check(FODBCLib->FSQLGetStmtAttr(FHandle, AAttr, ABuffer, 0, nullptr));
}

String TODBCStatementBase::GetStrAttribute(SQLINTEGER AAttr) {
  SQLWCHAR buffer[4096] = {};
  SQLINTEGER bytes = 0;
  Check(FODBCLib->FSQLGetStmtAttr(FHandle, AAttr, buffer, sizeof(buffer), &bytes));
  return CutText(buffer, bytes / 2, 4095);
}

void TODBCStatementBase::SetAttribute(SQLINTEGER AAttr, SQLPOINTER AValue, bool AIsString) {
  const SQLINTEGER length =
      AIsString ? static_cast<SQLINTEGER>(std::char_traits<char16_t>::length(static_cast<const char16_t*>(AValue)) * 2)
                : 0;
  Check(FODBCLib->FSQLSetStmtAttr(FHandle, AAttr, AValue, length));
}

bool TODBCStatementBase::GetParamArrayShift(int& AShift) const {
  TODBCVariableList* params = GetParamList();
  TODBCPageBuffer* buffer = params ? params->GetBuffer() : nullptr;
  if (buffer == nullptr || buffer->GetRowCount() <= 1) return false;
  AShift = static_cast<int>(buffer->GetShifted());
  return true;
}

TODBCPageBufferClass TODBCStatementBase::GetPageBufferClass() const {
  return FVarBindingKind == TODBCBindingKind::bkRowWise ? &TODBCRowWiseBuffer::Make : &TODBCColWiseBuffer::Make;
}

// ---------------------------------------------------------------------------------------------
// Column attributes and diagnostics

SQLLEN TODBCStatementBase::ColAttributeInt(SQLUSMALLINT ACol, SQLUSMALLINT AAttr) {
  SQLLEN value = 0;
  Check(FODBCLib->FSQLColAttributeInt(FHandle, ACol, AAttr, nullptr, 0, nullptr, &value));
  return value;
}

SQLSMALLINT TODBCStatementBase::ColAttributeSmallint(SQLUSMALLINT ACol, SQLUSMALLINT AAttr) {
  return static_cast<SQLSMALLINT>(ColAttributeInt(ACol, AAttr));
}

SQLLEN TODBCStatementBase::ColAttributeIntSilent(SQLUSMALLINT ACol, SQLUSMALLINT AAttr) {
  SQLLEN value = 0;
  const SQLRETURN rc = FODBCLib->FSQLColAttributeInt(FHandle, ACol, AAttr, nullptr, 0, nullptr, &value);
  return SQL_SUCCEEDED(rc) ? value : 0;
}

SQLSMALLINT TODBCStatementBase::ColAttributeSmallintSilent(SQLUSMALLINT ACol, SQLUSMALLINT AAttr) {
  return static_cast<SQLSMALLINT>(ColAttributeIntSilent(ACol, AAttr));
}

String TODBCStatementBase::ColAttributeString(SQLUSMALLINT ACol, SQLUSMALLINT AAttr) {
  SQLWCHAR buffer[256] = {};
  SQLSMALLINT bytes = 0;
  Check(FODBCLib->FSQLColAttributeString(FHandle, ACol, AAttr, buffer, 510, &bytes, nullptr));
  return CutText(buffer, bytes / 2, 255);
}

SQLLEN TODBCStatementBase::GetSQLLenDiag(SQLSMALLINT ARecNo, SQLSMALLINT ADiagId) {
  SQLLEN value = 0;
  const SQLRETURN rc = FODBCLib->FSQLGetDiagField(FHandleType, FHandle, ARecNo, ADiagId, &value, 0, nullptr);
  if (rc != SQL_SUCCESS && rc != SQL_NO_DATA) Check(rc);
  return value;
}

SQLINTEGER TODBCStatementBase::GetIntDiag(SQLSMALLINT ARecNo, SQLSMALLINT ADiagId) {
  SQLINTEGER value = 0;
  const SQLRETURN rc = FODBCLib->FSQLGetDiagField(FHandleType, FHandle, ARecNo, ADiagId, &value, 0, nullptr);
  if (rc != SQL_SUCCESS && rc != SQL_NO_DATA) Check(rc);
  return value;
}

SQLUSMALLINT TODBCStatementBase::GetUSmallIntDiag(SQLSMALLINT ARecNo, SQLSMALLINT ADiagId) {
  SQLUSMALLINT value = 0;
  const SQLRETURN rc = FODBCLib->FSQLGetDiagField(FHandleType, FHandle, ARecNo, ADiagId, &value, 0, nullptr);
  if (rc != SQL_SUCCESS && rc != SQL_NO_DATA) Check(rc);
  return value;
}

String TODBCStatementBase::GetStrDiag(SQLSMALLINT ARecNo, SQLSMALLINT ADiagId) {
  SQLWCHAR buffer[4096] = {};
  SQLSMALLINT bytes = 0;
  const SQLRETURN rc =
      FODBCLib->FSQLGetDiagField(FHandleType, FHandle, ARecNo, ADiagId, buffer, sizeof(buffer) - 2, &bytes);
  if (rc != SQL_SUCCESS && rc != SQL_NO_DATA) Check(rc);
  return rc == SQL_NO_DATA ? String() : CutText(buffer, bytes / 2, 4095);
}

String TODBCStatementBase::GetCursorName() {
  TODBCConnection* connection = GetConnection();
  SQLUSMALLINT chars = connection ? connection->GetInfoOptionSmInt(SQL_MAX_CURSOR_NAME_LEN) : 0;
  if (chars == 0) chars = 128;
  std::vector<SQLWCHAR> buffer(static_cast<size_t>(chars) + 1);
  SQLSMALLINT length = 0;
  const SQLRETURN rc =
      FODBCLib->FSQLGetCursorName(FHandle, buffer.data(), static_cast<SQLSMALLINT>(chars + 1), &length);
  return rc == SQL_SUCCESS ? CutText(buffer.data(), length, chars) : String();
}

void TODBCStatementBase::SetCursorName(const String& AName) {
  String name = AName;
  Check(FODBCLib->FSQLSetCursorName(FHandle, reinterpret_cast<SQLWCHAR*>(name.data()), SQL_NTS));
}

SQLSMALLINT TODBCStatementBase::NumResultCols() {
  if (FResultCols < 0) {
    SQLSMALLINT count = 0;
    Check(FODBCLib->FSQLNumResultCols(FHandle, &count));
    FResultCols = count;
  }
  return FResultCols;
}

bool TODBCStatementBase::ResultColsExists() {
  if (FResultCols < 0) {
    SQLSMALLINT count = 0;
    if (!SQL_SUCCEEDED(FODBCLib->FSQLNumResultCols(FHandle, &count))) return false;
    FResultCols = count;
  }
  return FResultCols > 0;
}

// ---------------------------------------------------------------------------------------------
// Columns

TODBCColumn* TODBCStatementBase::AddCol(SQLSMALLINT APos, SQLSMALLINT ASQLType, SQLLEN ALen, SQLSMALLINT ACType) {
  auto column = std::make_unique<TODBCColumn>();
  column->SetPosition(APos);
  column->SetSQLDataType(ASQLType);
  column->SetCDataType(ACType);
  if (ALen != C_ODBCUnlimited) column->SetColumnSize(ALen);
  return static_cast<TODBCColumn*>(FColumnList->Add(std::move(column)));
}

void TODBCStatementBase::BindColumns(SQLULEN ARowCount) {
  const bool bound = FColumnList->GetBuffer() && FColumnList->GetBuffer()->GetIsAllocated() &&
                     FColumnList->GetBuffer()->GetRowCount() == ARowCount;
  FColumnList->Bind(GetPageBufferClass(), ARowCount, false);
  if (bound) return;
  // Whether one SQLFetch fills the rowset: the driver took the rowset size, and can read the
  // late-bound columns of any row of it. Else the rowset is filled a row per SQLFetch. MariaDB's
  // driver claims SQL_GD_BLOCK, but positioning in a rowset moves its result's cursor and leaves
  // SQLGetData answering no data for the rows after the first.
  FBlockFetch = ARowCount > 1 && GetROW_ARRAY_SIZE() == ARowCount;
  if (FBlockFetch && FColumnList->GetHasLateBindedVars()) {
    TODBCConnection* connection = GetConnection();
    if (!connection || (connection->GetGETDATA_EXTENSIONS() & SQL_GD_BLOCK) == 0 ||
        connection->GetDriverKind() == TODBCDriverKind::dkMySQL) {
      SetROW_ARRAY_SIZE(1);
      FBlockFetch = false;
    }
  }
}

void TODBCStatementBase::UnbindColumns() {
  if (FColumnList->Count() == 0) return;
  FColumnList->Clear();
  Check(FODBCLib->FSQLFreeStmt(FHandle, SQL_UNBIND));
}

// ---------------------------------------------------------------------------------------------
// Fetching

SQLULEN TODBCStatementBase::Fetch(SQLLEN ARowCount) {
  if (ARowCount > 65535) throw EInvalidOperation(u"Fetch takes rowsets of at most 65535 rows");
  if (TODBCConnection* connection = GetConnection()) connection->ClearInfo();
  if (FColumnList->GetBuffer() == nullptr && FColumnList->Count() > 0)
    BindColumns(static_cast<SQLULEN>(std::max<SQLLEN>(ARowCount, 1)));
  TODBCPageBuffer* buffer = FColumnList->GetBuffer();
  if (buffer == nullptr) return 0;
  assert(buffer->GetShifted() == 0);
  const SQLULEN rowset = buffer->GetRowCount();
  const SQLULEN wanted = ARowCount < 0 ? 1 : std::min(static_cast<SQLULEN>(ARowCount), rowset);
  const bool late = FColumnList->GetHasLateBindedVars();
  SQLULEN n = 0;
  try {
    for (SQLULEN slot = 0;; ++slot) {
      if (slot > 0) buffer->ShiftBuffersPtr(1);
      const SQLRETURN rc = FODBCLib->FSQLFetch(FHandle);
      SQLULEN round = 0;
      if (rc != SQL_NO_DATA) {
        Check(rc);
        round = buffer->GetRowsProcessed();
        if (!FBlockFetch) {
          if (late) FetchLateBindedColumns(slot);
          round = 1;
        }
      }
      n += round;
      if (ARowCount < 0 || n >= wanted || round == 0 || FBlockFetch) break;
    }
  } catch (...) {
    buffer->UnShift();
    throw;
  }
  buffer->UnShift();
  if (FBlockFetch) {
    if (late)
      for (SQLULEN row = 0; row < n; ++row) FetchLateBindedColumns(row);
  } else if (n > 0) {
    buffer->SetRowsProcessed(n);
  }
  CheckCutValues(n);
  if (GetTracing()) DumpColumns(n, ARowCount >= 0 && n != static_cast<SQLULEN>(ARowCount));
  return n;
}

void TODBCStatementBase::CheckCutValues(SQLULEN ARows) {
  for (int i = 0; i < FColumnList->Count(); ++i) {
    TODBCVariable* var = FColumnList->Items(i);
    const SQLSMALLINT c = var->GetCDataType();
    if (var->GetLongData() || (c != SQL_C_CHAR && c != SQL_C_WCHAR && c != SQL_C_BINARY)) continue;
    if (c == SQL_C_BINARY && var->GetSQLDataType() == SQL_SS_TIME2) continue;
    const SQLLEN room = var->GetDataSize() - TerminatorSize(c);
    for (SQLULEN row = 0; row < ARows; ++row) {
      void* data = nullptr;
      SQLLEN* ind = nullptr;
      var->GetDataInd(static_cast<SQLLEN>(row), data, ind);
      if (*ind == SQL_NO_TOTAL || *ind > room) {
        // Never hand on a part of the value as if it were all of it.
        QXException(FOwningObj, ODBCLayers(), 1203,
                    {var->GetDumpLabel(), static_cast<int64_t>(*ind), static_cast<int64_t>(room)});
      }
    }
  }
}

SQLRETURN TODBCStatementBase::GetData(TODBCVariable* AVar, void* ABuffer, SQLLEN ALength, SQLLEN* AInd,
                                      SQLSMALLINT ACType) {
  TODBCPageBuffer* buffer = FColumnList->GetBuffer();
  const SQLULEN processed = buffer->GetRowsProcessed();
  const SQLRETURN rc =
      FODBCLib->FSQLGetData(FHandle, static_cast<SQLUSMALLINT>(AVar->GetPosition()),
                            ACType == SQL_C_NUMERIC ? SQL_ARD_TYPE : ACType, ABuffer, ALength, AInd);
  buffer->SetRowsProcessed(processed);
  if (rc != SQL_NO_DATA && rc != SQL_SUCCESS_WITH_INFO) Check(rc);
  return rc;
}

void TODBCStatementBase::FetchLateBindedColumns(SQLULEN ARow) {
  TODBCPageBuffer* buffer = FColumnList->GetBuffer();
  bool positioned = false;
  for (int i = 0; i < FColumnList->Count(); ++i) {
    TODBCVariable* var = FColumnList->Items(i);
    if (!var->GetLateBinding()) continue;
    if (!positioned && buffer->GetRowsProcessed() > 1) SetPos(ARow + 1, SQL_POSITION, SQL_LOCK_NO_CHANGE);
    positioned = true;
    FetchLateBindedColumn(var, ARow, var->GetDataSize());
  }
}

void TODBCStatementBase::FetchLateBindedColumn(TODBCVariable* AVar, SQLULEN ARow, SQLLEN ALength) {
  const auto row = static_cast<SQLLEN>(ARow);
  void* data = nullptr;
  SQLLEN* ind = nullptr;
  if (AVar->GetMSSQLVariantBinary()) {
    AVar->GetDataInd(row, data, ind);
    char probe = 0;
    GetData(AVar, &probe, 0, ind, SQL_C_BINARY);
    if (*ind == SQL_NULL_DATA) {
      AVar->FreeLongData(row);
      return;
    }
    SQLLEN length = *ind;
    AVar->SetCVariantSbType(ColAttributeSmallintSilent(static_cast<SQLUSMALLINT>(AVar->GetPosition()),
                                                       C_SS_VARIANT_SQL_TYPE));
    if (AVar->GetCVariantSbType() == SQL_C_NUMERIC) length += 2;
    if (length < 0 || AVar->LongDataCapacity(row) < length) AVar->ResizeLongData(row, std::max<SQLLEN>(length, 0));
    AVar->GetDataInd(row, data, ind);
    const SQLSMALLINT type = AVar->GetCVariantSbType() == SQL_C_NUMERIC ? SQL_C_CHAR : AVar->GetCVariantSbType();
    try {
      GetData(AVar, data, length, ind, type);
    } catch (...) {
      AVar->FreeLongData(row);
      throw;
    }
    return;
  }
  if (AVar->GetLongData()) return FetchLongPieces(AVar, ARow);
  AVar->GetDataInd(row, data, ind);
  GetData(AVar, data, ALength, ind, AVar->GetCDataType());
}

void TODBCStatementBase::FetchLongPieces(TODBCVariable* AVar, SQLULEN ARow) {
  const auto row = static_cast<SQLLEN>(ARow);
  const SQLLEN t = TerminatorSize(AVar->GetCDataType());
  SQLLEN capacity = std::max<SQLLEN>(FPieceBuffLen, t + 1);
  SQLLEN total = 0;
  SQLLEN ind = 0;
  try {
    AVar->ResizeLongData(row, capacity);
    for (;;) {
      void* block = nullptr;
      SQLLEN* slotInd = nullptr;
      AVar->GetDataInd(row, block, slotInd);
      const SQLLEN room = capacity - total;
      const SQLRETURN rc = GetData(AVar, static_cast<char*>(block) + total, room, &ind, AVar->GetCDataType());
      if (rc == SQL_NO_DATA) break;
      if (ind == SQL_NULL_DATA) {
        AVar->FreeLongData(row);
        return;
      }
      // The last piece: it left room to spare, or filled the room exactly without the
      // truncation warning (a warning of a value that fit is no reason to read on).
      if (ind >= 0 && (ind < room - t || (ind == room - t && rc != SQL_SUCCESS_WITH_INFO))) {
        total += ind;
        break;
      }
      // The piece filled its room but for the terminator: read on into a larger block, sized
      // for the rest when the driver told it, else grown geometrically.
      total += room - t;
      SQLLEN next = capacity > C_PieceDoublingLimit ? capacity + C_PieceStep : capacity * 2;
      if (ind > room - t && ind <= C_ODBCMaxLongValue) next = std::max(next, total + (ind - (room - t)) + t);
      if (next > C_ODBCMaxLongValue)
        QXException(FOwningObj, ODBCLayers(), 1205,
                    {AVar->GetDumpLabel(), static_cast<int64_t>(C_ODBCMaxLongValue)});
      AVar->ResizeLongData(row, next);
      capacity = next;
    }
    void* block = AVar->ResizeLongData(row, total);
    std::memset(static_cast<char*>(block) + total, 0, 2);
    void* data = nullptr;
    SQLLEN* slotInd = nullptr;
    AVar->GetDataInd(row, data, slotInd);
    *slotInd = total;
  } catch (...) {
    AVar->FreeLongData(row);
    throw;
  }
}

void TODBCStatementBase::SetPos(SQLSETPOSIROW ARow, SQLUSMALLINT AOperation, SQLUSMALLINT ALockType) {
  Check(FODBCLib->FSQLSetPos(FHandle, ARow, AOperation, ALockType));
}

// ---------------------------------------------------------------------------------------------
// Results, cancel, close

bool TODBCStatementBase::MoreResults() {
  if (FNoMoreResults) return false;
  const SQLRETURN rc = FODBCLib->FSQLMoreResults(FHandle);
  if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
    FResultCols = -1;
    if (rc == SQL_SUCCESS_WITH_INFO) Check(rc);
    return true;
  }
  FNoMoreResults = true;
  FResultCols = 0;
  if (rc != SQL_NEED_DATA && rc != SQL_NO_DATA) Check(rc);
  return false;
}

void TODBCStatementBase::Cancel() { Check(FODBCLib->FSQLCancel(FHandle)); }

void TODBCStatementBase::Close() {
  if (!FExecuted) return;
  FExecuted = false;
  FNoMoreResults = true;
  FResultCols = -1;
  Check(FODBCLib->FSQLFreeStmt(FHandle, SQL_CLOSE));
}

void TODBCStatementBase::Unprepare() {
  if (TODBCConnection* connection = GetConnection()) connection->ClearInfo();
  try {
    Close();
  } catch (...) {
    UnbindColumns();
    throw;
  }
  UnbindColumns();
}

void TODBCStatementBase::DumpColumns(SQLULEN ARowCount, bool AEnd) {
  for (SQLULEN row = 0; row < ARowCount; ++row) {
    Trace(TQXMoniEventKind::ekCmdDataOut, TQXMoniEventStep::esStart, u"Fetched", {u"Row", static_cast<int64_t>(row)});
    for (int i = 0; i < FColumnList->Count(); ++i) {
      TODBCVariable* var = FColumnList->Items(i);
      void* data = nullptr;
      SQLLEN* ind = nullptr;
      SQLLEN size = 0;
      var->GetDataPtr(static_cast<SQLLEN>(row), data, ind, size);
      Trace(TQXMoniEventKind::ekCmdDataOut, TQXMoniEventStep::esProgress, u"Column",
            {u"N", static_cast<int>(var->GetPosition()), u"@Type", TODBCVariable::DumpCDataType(var->GetCDataType()),
             u"Size", static_cast<int64_t>(var->GetColumnSize()), u"Len", static_cast<int64_t>(size), u"@Data",
             var->DumpValue(static_cast<SQLLEN>(row))});
    }
    Trace(TQXMoniEventKind::ekCmdDataOut, TQXMoniEventStep::esEnd, u"Fetched", {u"Row", static_cast<int64_t>(row)});
  }
  if (AEnd) Trace(TQXMoniEventKind::ekCmdDataOut, TQXMoniEventStep::esProgress, u"EOF", {});
}

}  // namespace Quonix
