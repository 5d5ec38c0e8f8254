// The statement base: attributes and diagnostics of a statement handle, its result columns, the
// rowset fetch (block cursors, or one row per SQLFetch into the same buffer by shifting it),
// late-bound and long columns read in growing pieces, more results, cancel and close.
#include <algorithm>
#include <cassert>
#include <cstring>

#include "RtlFormat.h"
#include "RtlString.h"
#include "uQXPhysODBCWrapper.h"
#include "uQXStanResStrs.h"
#include "uQXStanUtil.h"

namespace Quonix {

namespace {

// Up to this capacity ReadPieces doubles its block: 1073741823 * 2 is 2147483646, still within a
// signed 32-bit number. Above it the block grows by C_PieceStep instead.
constexpr SQLLEN C_PieceDoublingLimit = 1073741823;
// 100 * 1024 * 1024 bytes, the fixed growth of a block too large to double.
constexpr SQLLEN C_PieceStep = 104857600;
// The column attribute FetchLateBindedColumn asks for once a variant value has been probed; the
// answer serves as the C type to read the value with.
constexpr SQLUSMALLINT C_SS_VARIANT_SQL_TYPE = 1215;

// The driver may report the full length of a value it had to cut, or a negative one, so the count
// is clamped to what the buffer holds: 300 characters reported for a capacity of 255 give at most
// 255. Zero characters at the end are dropped, for lengths that count the terminator.
String CutText(const SQLWCHAR* ABuffer, SQLLEN AChars, size_t ACapacity) {
  size_t n = static_cast<size_t>(std::clamp<SQLLEN>(AChars, 0, static_cast<SQLLEN>(ACapacity)));
  const auto* text = reinterpret_cast<const char16_t*>(ABuffer);
  while (n > 0 && text[n - 1] == 0) --n;
  return String(text, n);
}

// In bytes. A buffer given to the driver for text holds that much less of the value: 10 bytes of
// wide text carry 8 bytes of characters.
SQLLEN TerminatorSize(SQLSMALLINT ACType) {
  return ACType == SQL_C_WCHAR ? 2 : ACType == SQL_C_CHAR ? 1 : 0;
}

// Some drivers write a bit column's indicator only for a NULL and leave it alone for a value,
// so the buffer's preset NULL would stand for every value: the bit's size stands in each row of
// the rowset before a fetch, and a NULL overwrites it.
void PresetBitIndicators(TODBCVariableList* AColumns, TODBCPageBuffer* ABuffer, SQLULEN ARows) {
  for (int i = 0; i < AColumns->Count(); ++i) {
    const TODBCVariable* var = AColumns->Items(i);
    if (var->GetCDataType() != SQL_C_BIT) continue;
    for (SQLULEN row = 0; row < ARows; ++row) {
      SQLLEN* ind = nullptr;
      void* data = nullptr;
      ABuffer->GetDataPtr(var, static_cast<SQLLEN>(row), ind, data);
      if (ind) *ind = static_cast<SQLLEN>(sizeof(unsigned char));
    }
  }
}

}  // namespace

// If AllocHandle throws, this class's destructor does not run; the column list is then freed by
// its own pointer.
TODBCStatementBase::TODBCStatementBase(TODBCConnection* AOwner, TObject* AOwningObj)
    : TODBCHandle(AOwner->GetLib(), AOwner, AOwningObj, SQL_HANDLE_STMT),
      FColumnList(std::make_unique<TODBCVariableList>(this, false)) {
  AllocHandle();
}

// Within this destructor only the base Unprepare can run, so a descendant with more to release
// does that in its own destructor. Exceptions stop here, since one leaving a destructor would end
// the process. The handle goes last: closing and unbinding still need it.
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

// The driver gets no buffer size, so ABuffer must point to a variable as wide as the attribute's
// own type.
void TODBCStatementBase::GetNonStrAttribute(SQLINTEGER AAttr, SQLPOINTER ABuffer) {
  Check(FODBCLib->FSQLGetStmtAttr(FHandle, AAttr, ABuffer, 0, nullptr));
}

// The driver counts in bytes, CutText in characters. One of the 4096 characters is the
// terminator's, so at most 4095 come back.
String TODBCStatementBase::GetStrAttribute(SQLINTEGER AAttr) {
  SQLWCHAR buffer[4096] = {};
  SQLINTEGER bytes = 0;
  Check(FODBCLib->FSQLGetStmtAttr(FHandle, AAttr, buffer, sizeof(buffer), &bytes));
  return CutText(buffer, bytes / 2, 4095);
}

// A text goes with its length in bytes and must end in a zero character, which is how its length
// is found. Any other value travels in the pointer itself or behind it, with length 0.
void TODBCStatementBase::SetAttribute(SQLINTEGER AAttr, SQLPOINTER AValue, bool AIsString) {
  const SQLINTEGER length =
      AIsString ? static_cast<SQLINTEGER>(std::char_traits<char16_t>::length(static_cast<const char16_t*>(AValue)) * 2)
                : 0;
  Check(FODBCLib->FSQLSetStmtAttr(FHandle, AAttr, AValue, length));
}

// AShift is written only when the result is true, that is, for a bound array of two rows or more.
bool TODBCStatementBase::GetParamArrayShift(int& AShift) const {
  TODBCVariableList* params = GetParamList();
  TODBCPageBuffer* buffer = params ? params->GetBuffer() : nullptr;
  if (buffer == nullptr || buffer->GetRowCount() <= 1) return false;
  AShift = static_cast<int>(buffer->GetShifted());
  return true;
}

// Columns and parameters are both bound with this class, so FVarBindingKind decides the memory
// layout of the two alike.
TODBCPageBufferClass TODBCStatementBase::GetPageBufferClass() const {
  return FVarBindingKind == TODBCBindingKind::bkRowWise ? &TODBCRowWiseBuffer::Make : &TODBCColWiseBuffer::Make;
}

// ---------------------------------------------------------------------------------------------
// Column attributes and diagnostics

SQLLEN TODBCStatementBase::ColAttributeInt(SQLUSMALLINT ACol, SQLUSMALLINT AAttr) {
  // The driver writes a whole SQLLEN here, whatever the attribute's range; ColAttributeSmallint
  // therefore narrows the result afterwards instead of passing a smaller variable.
  SQLLEN value = 0;
  Check(FODBCLib->FSQLColAttributeInt(FHandle, ACol, AAttr, nullptr, 0, nullptr, &value));
  return value;
}

SQLSMALLINT TODBCStatementBase::ColAttributeSmallint(SQLUSMALLINT ACol, SQLUSMALLINT AAttr) {
  return static_cast<SQLSMALLINT>(ColAttributeInt(ACol, AAttr));
}

// For attributes a driver may not know: a failure gives 0 without an exception, and the caller
// cannot tell it from a real 0.
SQLLEN TODBCStatementBase::ColAttributeIntSilent(SQLUSMALLINT ACol, SQLUSMALLINT AAttr) {
  SQLLEN value = 0;
  const SQLRETURN rc = FODBCLib->FSQLColAttributeInt(FHandle, ACol, AAttr, nullptr, 0, nullptr, &value);
  return SQL_SUCCEEDED(rc) ? value : 0;
}

SQLSMALLINT TODBCStatementBase::ColAttributeSmallintSilent(SQLUSMALLINT ACol, SQLUSMALLINT AAttr) {
  return static_cast<SQLSMALLINT>(ColAttributeIntSilent(ACol, AAttr));
}

// 510 bytes are 255 characters, so the last of the 256 stays zero whatever the driver writes.
String TODBCStatementBase::ColAttributeString(SQLUSMALLINT ACol, SQLUSMALLINT AAttr) {
  SQLWCHAR buffer[256] = {};
  SQLSMALLINT bytes = 0;
  Check(FODBCLib->FSQLColAttributeString(FHandle, ACol, AAttr, buffer, 510, &bytes, nullptr));
  return CutText(buffer, bytes / 2, 255);
}

// The three numeric readers differ only in the width of the variable. SQLGetDiagField gets no size
// for a number, so the caller must pick the reader that matches the field's type.
SQLLEN TODBCStatementBase::GetSQLLenDiag(SQLSMALLINT ARecNo, SQLSMALLINT ADiagId) {
  SQLLEN value = 0;
  const SQLRETURN rc = FODBCLib->FSQLGetDiagField(FHandleType, FHandle, ARecNo, ADiagId, &value, 0, nullptr);
  // SQL_NO_DATA means there is no record of that number; the answer is then 0, not an error.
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

// The buffer is offered as 8190 of its 8192 bytes, which keeps its last character zero. A missing
// record gives an empty text.
String TODBCStatementBase::GetStrDiag(SQLSMALLINT ARecNo, SQLSMALLINT ADiagId) {
  SQLWCHAR buffer[4096] = {};
  SQLSMALLINT bytes = 0;
  const SQLRETURN rc =
      FODBCLib->FSQLGetDiagField(FHandleType, FHandle, ARecNo, ADiagId, buffer, sizeof(buffer) - 2, &bytes);
  if (rc != SQL_SUCCESS && rc != SQL_NO_DATA) Check(rc);
  return rc == SQL_NO_DATA ? String() : CutText(buffer, bytes / 2, 4095);
}

// Lengths are in characters here, not in bytes as with the attributes. A driver that reports 0 for
// the longest name has no known limit, so 128 is taken, plus one for the terminator. Only a plain
// success counts: a name that was cut, or an error, gives an empty text.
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

// The driver's entry takes a pointer to changeable text, so it is given a copy.
void TODBCStatementBase::SetCursorName(const String& AName) {
  String name = AName;
  Check(FODBCLib->FSQLSetCursorName(FHandle, reinterpret_cast<SQLWCHAR*>(name.data()), SQL_NTS));
}

// FResultCols below 0 means not asked yet. Executing, closing and moving to the next result put it
// back to -1; without that, the count of an earlier result would be returned.
SQLSMALLINT TODBCStatementBase::NumResultCols() {
  if (FResultCols < 0) {
    SQLSMALLINT count = 0;
    Check(FODBCLib->FSQLNumResultCols(FHandle, &count));
    FResultCols = count;
  }
  return FResultCols;
}

// Shares the cached count with NumResultCols, but a failure only answers false. It is not cached,
// so the next call asks the driver again.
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
  // The list owns the column; the pointer returned is good only while the column stays in the
  // list.
  auto column = std::make_unique<TODBCColumn>();
  column->SetPosition(APos);
  column->SetSQLDataType(ASQLType);
  column->SetCDataType(ACType);
  // An unlimited column keeps the size it was created with.
  if (ALen != C_ODBCUnlimited) column->SetColumnSize(ALen);
  return static_cast<TODBCColumn*>(FColumnList->Add(std::move(column)));
}

void TODBCStatementBase::BindColumns(SQLULEN ARowCount) {
  // Worked out before Bind, which may change what is tested. When the same rowset is already
  // bound, the choice of fetch mode made at the first binding stands.
  const bool bound = FColumnList->GetBuffer() && FColumnList->GetBuffer()->GetIsAllocated() &&
                     FColumnList->GetBuffer()->GetRowCount() == ARowCount;
  FColumnList->Bind(GetPageBufferClass(), ARowCount, false);
  if (bound) return;
  // Whether one SQLFetch fills the rowset: the driver took the rowset size, and no column is read
  // late. Else the rowset is filled a row per SQLFetch, each late-bound column read from the
  // current row: positioning in a rowset for SQLGetData costs more than a fetch of one row
  // (psqlODBC's SQLSetPos took a third of a fetch), some drivers cannot read late-bound columns
  // of a rowset at all (no SQL_GD_BLOCK), and MariaDB's claims it but answers no data after the
  // rowset's first row.
  FBlockFetch = ARowCount > 1 && GetROW_ARRAY_SIZE() == ARowCount;
  // The driver goes back to one row per SQLFetch while the buffer keeps all its slots: for
  // ARowCount 100, Fetch then makes up to 100 SQLFetch calls to fill it.
  if (FBlockFetch && FColumnList->GetHasLateBindedVars()) {
    SetROW_ARRAY_SIZE(1);
    FBlockFetch = false;
  }
}

// With no columns the driver is not called at all, so repeated calls cost nothing.
void TODBCStatementBase::UnbindColumns() {
  if (FColumnList->Count() == 0) return;
  FColumnList->Clear();
  Check(FODBCLib->FSQLFreeStmt(FHandle, SQL_UNBIND));
}

// ---------------------------------------------------------------------------------------------
// Fetching

SQLULEN TODBCStatementBase::Fetch(SQLLEN ARowCount) {
  // Fills the buffer's slots from 0 and returns how many rows came. A negative ARowCount asks for
  // exactly one SQLFetch, whatever the rowset. Columns not bound yet are bound here, so the first
  // call sets the rowset size for the later ones.
  if (ARowCount > 65535) throw EInvalidOperation(u"Fetch takes rowsets of at most 65535 rows");
  if (TODBCConnection* connection = GetConnection()) connection->ClearInfo();
  if (FColumnList->GetBuffer() == nullptr && FColumnList->Count() > 0)
    BindColumns(static_cast<SQLULEN>(std::max<SQLLEN>(ARowCount, 1)));
  TODBCPageBuffer* buffer = FColumnList->GetBuffer();
  if (buffer == nullptr) return 0;
  // Slots are counted from the buffer's start, so a shift left from an earlier call would put rows
  // in other slots. Both ways out of the loop below undo the shift.
  assert(buffer->GetShifted() == 0);
  const SQLULEN rowset = buffer->GetRowCount();
  // A call cannot bring more than the bound rowset: with 50 rows bound, a request for 80 returns
  // at most 50.
  const SQLULEN wanted = ARowCount < 0 ? 1 : std::min(static_cast<SQLULEN>(ARowCount), rowset);
  const bool late = FColumnList->GetHasLateBindedVars();
  // Values read again in the last call belong to rows about to be overwritten, so they are dropped
  // before the first SQLFetch.
  bool rereads = false;
  for (int i = 0; i < FColumnList->Count(); ++i)
    if (FColumnList->Items(i)->GetReadsCutValues()) {
      FColumnList->Items(i)->ClearCutValues();
      rereads = true;
    }
  PresetBitIndicators(FColumnList.get(), buffer, rowset);
  SQLULEN n = 0;
  // Rows fetched one per SQLFetch land in the last slot wanted, bound there once for the call, and
  // their bound values move on to their own slots: binding every column again for every row cost
  // more than copying its values.
  const SQLULEN landing = FBlockFetch ? 0 : wanted - 1;
  try {
    if (landing > 0) buffer->ShiftBuffersPtr(static_cast<SQLLEN>(landing));
    for (SQLULEN slot = 0;; ++slot) {
      // Every SQLFetch leaves the cursor on its row. What SQLGetData has to read of that row must
      // be read before the next turn of the loop.
      const SQLRETURN rc = FODBCLib->FSQLFetch(FHandle);
      SQLULEN round = 0;
      if (rc != SQL_NO_DATA) {
        Check(rc);
        round = buffer->GetRowsProcessed();
        if (!FBlockFetch) {
          // The order matters. The bound values and their indicators move to the row's own slot
          // first, since ReadCutValues looks at the indicator there to see whether a value was
          // cut. Late-bound columns are read straight into that slot and need no copy.
          if (slot != landing) buffer->CopyBoundRow(static_cast<SQLLEN>(landing), static_cast<SQLLEN>(slot));
          if (late) FetchLateBindedColumns(slot);
          if (rereads) ReadCutValues(slot, slot + 1);
          round = 1;
        }
      }
      n += round;
      // Ends after the single round of a negative request or of a block fetch, once enough rows
      // are there, or at the end of the data, where the round brought nothing.
      if (ARowCount < 0 || n >= wanted || round == 0 || FBlockFetch) break;
    }
  } catch (...) {
    // The buffer outlives the failed call, so its addresses must be back at slot 0 for the next
    // one.
    buffer->UnShift();
    throw;
  }
  buffer->UnShift();
  if (FBlockFetch) {
    if (late)
      for (SQLULEN row = 0; row < n; ++row) FetchLateBindedColumns(row);
    if (rereads) ReadCutValues(0, n);
  } else if (n > 0) {
    // The driver counted only its last SQLFetch; the buffer has to tell the rows of the whole
    // call.
    buffer->SetRowsProcessed(n);
  }
  CheckCutValues(n);
  if (GetTracing()) DumpColumns(n, ARowCount >= 0 && n != static_cast<SQLULEN>(ARowCount));
  return n;
}

// Looks for bound text and binary values longer than their slot. A wide text slot of 22 bytes has
// room for 20: an indicator of 30 raises error 1203, while NULL (-1) passes as not above the room.
// Long columns and those with re-read values are left out, as their values are read to the end
// elsewhere.
void TODBCStatementBase::CheckCutValues(SQLULEN ARows) {
  for (int i = 0; i < FColumnList->Count(); ++i) {
    TODBCVariable* var = FColumnList->Items(i);
    const SQLSMALLINT c = var->GetCDataType();
    if (var->GetLongData() || var->GetReadsCutValues() || (c != SQL_C_CHAR && c != SQL_C_WCHAR && c != SQL_C_BINARY))
      continue;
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
  // The rows-processed count is saved around the call, because the position tests in
  // FetchLateBindedColumns and ReadCutValues need the number SQLFetch gave.
  TODBCPageBuffer* buffer = FColumnList->GetBuffer();
  const SQLULEN processed = buffer->GetRowsProcessed();
  // SQL_ARD_TYPE makes the driver take the type, precision and scale from the row descriptor;
  // asked for SQL_C_NUMERIC directly, it would use its default scale and lose the decimals.
  const SQLRETURN rc =
      FODBCLib->FSQLGetData(FHandle, static_cast<SQLUSMALLINT>(AVar->GetPosition()),
                            ACType == SQL_C_NUMERIC ? SQL_ARD_TYPE : ACType, ABuffer, ALength, AInd);
  // Put back before the check, so the count also holds when the check throws.
  buffer->SetRowsProcessed(processed);
  // These two go back to the caller: ReadPieces tells from them whether a value has ended or was
  // cut.
  if (rc != SQL_NO_DATA && rc != SQL_SUCCESS_WITH_INFO) Check(rc);
  return rc;
}

// Reads the late-bound columns in list order. Drivers without SQL_GD_ANY_ORDER read columns only
// by rising position, so the list should be in that order.
void TODBCStatementBase::FetchLateBindedColumns(SQLULEN ARow) {
  TODBCPageBuffer* buffer = FColumnList->GetBuffer();
  bool positioned = false;
  for (int i = 0; i < FColumnList->Count(); ++i) {
    TODBCVariable* var = FColumnList->Items(i);
    if (!var->GetLateBinding()) continue;
    // One positioning serves all columns of the row, and a single-row rowset needs none. SQLSetPos
    // counts rows from 1, hence ARow + 1.
    if (!positioned && buffer->GetRowsProcessed() > 1) SetPos(ARow + 1, SQL_POSITION, SQL_LOCK_NO_CHANGE);
    positioned = true;
    FetchLateBindedColumn(var, ARow, var->GetDataSize());
  }
}

// Reads one column of the current row into slot ARow, in one of three ways: a variant by a probe
// and one read in its base type, a long column in pieces, any other by a single SQLGetData of at
// most ALength bytes into its slot.
void TODBCStatementBase::FetchLateBindedColumn(TODBCVariable* AVar, SQLULEN ARow, SQLLEN ALength) {
  const auto row = static_cast<SQLLEN>(ARow);
  void* data = nullptr;
  SQLLEN* ind = nullptr;
  if (AVar->GetMSSQLVariantBinary()) {
    AVar->GetDataInd(row, data, ind);
    char probe = 0;
    // A read of zero bytes takes nothing from the value. It tells NULL or the length, and SQL
    // Server's drivers know the base type of a variant only after it.
    GetData(AVar, &probe, 0, ind, SQL_C_BINARY);
    if (*ind == SQL_NULL_DATA) {
      AVar->FreeLongData(row);
      return;
    }
    SQLLEN length = *ind;
    AVar->SetCVariantSbType(ColAttributeSmallintSilent(static_cast<SQLUSMALLINT>(AVar->GetPosition()),
                                                       C_SS_VARIANT_SQL_TYPE));
    // A numeric is read as text. A probed length of 19 becomes 21 here and 22 with the terminator
    // added below.
    if (AVar->GetCVariantSbType() == SQL_C_NUMERIC) length += 2;
    const SQLSMALLINT type = AVar->GetCVariantSbType() == SQL_C_NUMERIC ? SQL_C_CHAR : AVar->GetCVariantSbType();
    // A text base type is read with its terminator, which needs room beyond the value's bytes.
    if (length >= 0) length += TerminatorSize(type);
    // A block already large enough is used again, so rows of like size do not allocate at each
    // fetch.
    if (length < 0 || AVar->LongDataCapacity(row) < length) AVar->ResizeLongData(row, std::max<SQLLEN>(length, 0));
    // Asked for again because the resize may have moved the block; the earlier address would point
    // to freed memory.
    AVar->GetDataInd(row, data, ind);
    try {
      GetData(AVar, data, length, ind, type);
    } catch (...) {
      // The block may hold part of a value, which must not be taken for the row's data.
      AVar->FreeLongData(row);
      throw;
    }
    return;
  }
  if (AVar->GetLongData()) return FetchLongPieces(AVar, ARow);
  AVar->GetDataInd(row, data, ind);
  GetData(AVar, data, ALength, ind, AVar->GetCDataType());
}

// Has ReadPieces build the value in the slot's own block. The slot's indicator is written only at
// the end, with the whole length, so it does not show the length of a single piece. NULL or a
// failure leaves the slot without a block.
void TODBCStatementBase::FetchLongPieces(TODBCVariable* AVar, SQLULEN ARow) {
  const auto row = static_cast<SQLLEN>(ARow);
  try {
    const SQLLEN total =
        ReadPieces(AVar, [&](SQLLEN ABytes) { return static_cast<char*>(AVar->ResizeLongData(row, ABytes)); });
    if (total == SQL_NULL_DATA) {
      AVar->FreeLongData(row);
      return;
    }
    void* data = nullptr;
    SQLLEN* slotInd = nullptr;
    AVar->GetDataInd(row, data, slotInd);
    *slotInd = total;
  } catch (...) {
    AVar->FreeLongData(row);
    throw;
  }
}

// Returns the value's length in bytes without terminator, or SQL_NULL_DATA. AResize must return a
// block of at least the size asked for and keep the bytes already in it: once the value has left
// the piece buffer, later pieces are added behind them without another copy.
SQLLEN TODBCStatementBase::ReadPieces(TODBCVariable* AVar, const std::function<char*(SQLLEN)>& AResize) {
  const SQLLEN t = TerminatorSize(AVar->GetCDataType());
  // The first piece goes to the statement's piece buffer, kept from value to value: most values
  // end in it and take a block of their own size, not one of the piece's size each.
  SQLLEN capacity = std::max<SQLLEN>(FPieceBuffLen, t + 1);
  // The piece buffer grows and is not shrunk here. Only capacity bytes of it are offered to the
  // driver, even if it is larger.
  if (static_cast<SQLLEN>(FPieceBuff.size()) < capacity) FPieceBuff.resize(static_cast<size_t>(capacity));
  char* target = FPieceBuff.data();
  bool inPieceBuff = true;
  SQLLEN total = 0;
  SQLLEN ind = 0;
  for (;;) {
    const SQLLEN room = capacity - total;
    const SQLRETURN rc = GetData(AVar, target + total, room, &ind, AVar->GetCDataType());
    // The piece before had already brought the last byte, so the total stands as it is.
    if (rc == SQL_NO_DATA) break;
    if (ind == SQL_NULL_DATA) return SQL_NULL_DATA;
    // The last piece: it left room to spare, or filled the room exactly without the
    // truncation warning (a warning of a value that fit is no reason to read on).
    if (ind >= 0 && (ind < room - t || (ind == room - t && rc != SQL_SUCCESS_WITH_INFO))) {
      total += ind;
      break;
    }
    // The piece filled its room but for the terminator: read on into a larger block, sized
    // for the rest when the driver told it, else grown geometrically.
    total += room - t;
    // Twice the size keeps the number of reads low for a driver that answers SQL_NO_TOTAL: from
    // 1024 bytes, ten further blocks reach 1 MB.
    SQLLEN next = capacity > C_PieceDoublingLimit ? capacity + C_PieceStep : capacity * 2;
    // The indicator tells what was left before this piece. Wide text of 5000 bytes, capacity 1024:
    // the first piece brings 1022, and next becomes the larger of 2048 and 1022 + (5000 - 1022) +
    // 2 = 5002. The second read then has room for exactly the remaining 3978 bytes and their
    // terminator.
    if (ind > room - t && ind <= C_ODBCMaxLongValue) next = std::max(next, total + (ind - (room - t)) + t);
    if (next > C_ODBCMaxLongValue)
      QXException(FOwningObj, ODBCLayers(), 1205, {AVar->GetDumpLabel(), static_cast<int64_t>(C_ODBCMaxLongValue)});
    char* block = AResize(next);
    // Done at the first change of block only; from then on AResize carries the bytes over.
    if (inPieceBuff) std::memcpy(block, FPieceBuff.data(), static_cast<size_t>(total));
    inPieceBuff = false;
    target = block;
    capacity = next;
  }
  // Cuts the block to the value's real size. An empty value gets here too, with total 0, and so
  // remains different from NULL, which returned earlier.
  char* block = AResize(total);
  if (inPieceBuff) std::memcpy(block, FPieceBuff.data(), static_cast<size_t>(total));
  // The zeros end the value for readers that expect a terminator, wide or not. They lie behind
  // total, so AResize has to leave two bytes beyond the size asked for.
  std::memset(block + total, 0, 2);
  return total;
}

// Completes the values of rows AFirst up to but not including ALast that did not fit their slots.
// Fetch calls it for one row at a time when each SQLFetch brings one, and for the whole rowset
// after a block fetch.
void TODBCStatementBase::ReadCutValues(SQLULEN AFirst, SQLULEN ALast) {
  // Without a block fetch the cursor already stands on the row just fetched.
  const bool positioning = FBlockFetch && FColumnList->GetBuffer()->GetRowsProcessed() > 1;
  for (SQLULEN row = AFirst; row < ALast; ++row) {
    bool positioned = false;
    for (int i = 0; i < FColumnList->Count(); ++i) {
      TODBCVariable* var = FColumnList->Items(i);
      if (!var->GetReadsCutValues()) continue;
      void* data = nullptr;
      SQLLEN* ind = nullptr;
      const auto slot = static_cast<SQLLEN>(row);
      var->GetDataInd(slot, data, ind);
      // NULL, or the whole value in the buffer.
      if (*ind != SQL_NO_TOTAL && *ind <= var->GetDataSize() - TerminatorSize(var->GetCDataType())) continue;
      // The cursor is moved only for a row that really has a cut value, and once for all its
      // columns.
      if (positioning && !positioned) SetPos(row + 1, SQL_POSITION, SQL_LOCK_NO_CHANGE);
      positioned = true;
      // SQLGetData of a bound column starts at the value's beginning.
      try {
        *ind = ReadPieces(var, [&](SQLLEN ABytes) { return static_cast<char*>(var->ResizeCutValue(slot, ABytes)); });
      } catch (...) {
        // Never a part of the value as if it were all of it.
        var->ClearCutValues();
        *ind = SQL_NULL_DATA;
        throw;
      }
    }
  }
}

void TODBCStatementBase::SetPos(SQLSETPOSIROW ARow, SQLUSMALLINT AOperation, SQLUSMALLINT ALockType) {
  Check(FODBCLib->FSQLSetPos(FHandle, ARow, AOperation, ALockType));
}

// ---------------------------------------------------------------------------------------------
// Results, cancel, close

bool TODBCStatementBase::MoreResults() {
  // Once the driver has told the end, it is not asked again until the next execution.
  if (FNoMoreResults) return false;
  const SQLRETURN rc = FODBCLib->FSQLMoreResults(FHandle);
  if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
    // Set before the check, which may throw: the statement is on the new result by then, and the
    // old column count no longer applies.
    FResultCols = -1;
    if (rc == SQL_SUCCESS_WITH_INFO) Check(rc);
    return true;
  }
  // Any answer but success ends the results, an error included, so a caller looping on this method
  // stops. SQL_NEED_DATA counts as an end without error.
  FNoMoreResults = true;
  FResultCols = 0;
  if (rc != SQL_NEED_DATA && rc != SQL_NO_DATA) Check(rc);
  return false;
}

// The state flags stay as they are, so a later Close still frees the cursor.
void TODBCStatementBase::Cancel() { Check(FODBCLib->FSQLCancel(FHandle)); }

// The flags change before the driver is called: if the call fails, a second Close does nothing
// rather than fail again. SQL_CLOSE is no error in ODBC when no cursor is open, so statements
// without a result may come here too.
void TODBCStatementBase::Close() {
  if (!FExecuted) return;
  FExecuted = false;
  FNoMoreResults = true;
  FResultCols = -1;
  Check(FODBCLib->FSQLFreeStmt(FHandle, SQL_CLOSE));
}

// The cursor is closed before its columns are unbound. If closing fails, the columns are unbound
// all the same and the error goes on to the caller.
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

// Formats every value of every row, so Fetch calls it only while tracing. Each row is a start and
// end pair of events with its columns in between.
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

// =============================================================================================
// Command statements: prepare, parameters, execution of one row or an array of rows, values at
// execution, rows changed, parameter traces.

namespace Quonix {

namespace {

// SQL_LEN_DATA_AT_EXEC encodes a length as -100 minus the length: 10 bytes give -110, which
// passes. NULL (-1), SQL_DATA_AT_EXEC (-2) and SQL_NTS (-3) do not.
bool IsDataAtExec(SQLLEN AIndicator) { return AIndicator <= SQL_LEN_DATA_AT_EXEC_OFFSET; }

// SQL_PARAM_SUCCESS is 0, so a status array that was only zeroed would read as rows that ran;
// Execute therefore fills it with another value before each round.
bool RowRan(SQLUSMALLINT AStatus) {
  return AStatus == SQL_PARAM_SUCCESS || AStatus == SQL_PARAM_SUCCESS_WITH_INFO || AStatus == 4;  // 4: SQL_ROW_ADDED
}

// The connection chooses the class, so the error is of the type its driver uses. That class must
// descend from EODBCNativeException, as the cast does not test it.
std::unique_ptr<EODBCNativeException> NewException(TODBCConnection* AConnection) {
  EODBCNativeExceptionClass cls = AConnection ? AConnection->GetExceptionClass() : EODBCNativeException::StaticClass();
  std::unique_ptr<EQXException> made(cls->Create());
  return std::unique_ptr<EODBCNativeException>(static_cast<EODBCNativeException*>(made.release()));
}

}  // namespace

TODBCCommandStatement::TODBCCommandStatement(TODBCConnection* AOwner, TObject* AOwningObj)
    : TODBCStatementBase(AOwner, AOwningObj), FParamList(std::make_unique<TODBCVariableList>(this, true)) {}

// The parameters must be unbound here: by the time the base destructor runs, the parameter list is
// gone and only the base Unprepare is left.
TODBCCommandStatement::~TODBCCommandStatement() {
  FIgnoreErrors = true;
  try {
    Unprepare();
  } catch (...) {
  }
}

void TODBCCommandStatement::Prepare(const String& ACommandText) {
  TODBCConnection* connection = GetConnection();
  connection->ClearInfo();
  // Recorded before the call, so the text is there when preparing fails.
  connection->SetLastCommandText(ACommandText);
  String text = ACommandText;
  Check(FODBCLib->FSQLPrepare(FHandle, reinterpret_cast<SQLWCHAR*>(text.data()), SQL_NTS));
}

SQLSMALLINT TODBCCommandStatement::NumParams() {
  SQLSMALLINT count = 0;
  Check(FODBCLib->FSQLNumParams(FHandle, &count));
  return count;
}

void TODBCCommandStatement::BindParameters(SQLULEN ARowCount, bool AFixedLenOnly) {
  FParamList->Bind(GetPageBufferClass(), ARowCount, AFixedLenOnly);
}

void TODBCCommandStatement::UnbindParameters() {
  if (FParamList->Count() == 0) return;
  FParamList->Clear();
  Check(FODBCLib->FSQLFreeStmt(FHandle, SQL_RESET_PARAMS));
}

// A driver that does not know the attribute handles one set of parameters at a time, hence 1 on
// failure.
SQLULEN TODBCCommandStatement::GetPARAMSET_SIZE() {
  SQLULEN value = 1;
  if (!SQL_SUCCEEDED(FODBCLib->FSQLGetStmtAttr(FHandle, SQL_ATTR_PARAMSET_SIZE, &value, 0, nullptr))) return 1;
  return value;
}

// The result is not checked. Execute also calls this while an exception is on its way, and another
// one would replace it.
void TODBCCommandStatement::SetPARAMSET_SIZE(SQLULEN AValue) {
  FODBCLib->FSQLSetStmtAttr(FHandle, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(AValue), 0);
}

// Runs parameter rows AOffset to ARowCount - 1, in one call or one call per row, and adds up the
// rows affected in ACount; -1 there means unknown. AExact makes SQL_NO_DATA, the answer of an
// update that found no row, go through the error check. A non-empty AExecDirectCommand is run
// directly instead of the prepared statement.
void TODBCCommandStatement::Execute(SQLULEN ARowCount, SQLULEN AOffset, SQLLEN& ACount, bool AExact,
                                    const String& AExecDirectCommand) {
  TODBCConnection* connection = GetConnection();
  if (connection) connection->ClearInfo();
  FExecuted = true;
  FResultCols = -1;
  // MoreResults answers false while the execution is under way. Both ways out set the flag back to
  // false, so results can be read, after an error too.
  FNoMoreResults = true;
  ACount = 0;
  ARowCount = std::max<SQLULEN>(ARowCount, 1);
  if (AOffset >= ARowCount) throw EInvalidOperation(u"the offset is beyond the parameter rows");
  // For 10 rows and offset 4, n is 6: one round of 6 rows, or six rounds of one row when perRow is
  // set.
  const SQLULEN n = ARowCount - AOffset;
  const bool params = FParamList->Count() > 0;
  // Row-wise, a value sent at execution is asked for by a token the driver moves on by the row
  // size from the second row on; and some drivers ask for the values at execution of an array's
  // first row only (MariaDB's then stores other bytes in the rest). So then each round runs the
  // one row the buffer is shifted to.
  const bool perRow = params && n > 1 && (FVarBindingKind == TODBCBindingKind::bkRowWise || HasLongInput());
  TODBCPageBuffer* buffer = nullptr;
  bool sizeSet = false;
  // Unknown wins: once a round gives a negative count, the total stays -1 whatever the later
  // rounds add.
  auto add = [&ACount](SQLLEN ARound) {
    if (ARound < 0) ACount = -1;
    else if (ACount >= 0) ACount += ARound;
  };
  try {
    if (params) {
      // All ARowCount rows are bound even with an offset, since row numbers count from the start
      // of the buffer. The shift then moves the addresses the driver reads to the first row to
      // run.
      BindParameters(ARowCount, true);
      buffer = FParamList->GetBuffer();
      if (AOffset > 0) buffer->ShiftBuffersPtr(static_cast<SQLLEN>(AOffset));
      const SQLULEN setSize = perRow ? 1 : n;
      // The driver's set size is taken to be ARowCount at this point. With 10 rows and offset 4 it
      // goes to 6, or to 1 per round, and is set back to 10 at the end, also on failure.
      if (FParamSetSupported && setSize != ARowCount) {
        SetPARAMSET_SIZE(setSize);
        sizeSet = true;
      }
      if (GetTracing()) DumpParameters(true, AOffset, n);
    }
    const SQLULEN rounds = perRow ? n : 1;
    for (SQLULEN round = 0; round < rounds; ++round) {
      // Shifts add up: with offset 4, the third round stands at row 6. The one UnShift at the end
      // takes all of them back.
      if (round > 0) buffer->ShiftBuffersPtr(1);
      const SQLULEN rows = perRow ? 1 : n;
      if (buffer) {
        // No status of an earlier execution is read as this one's. FreeTDS wants the entries it
        // does not fill to say so.
        const SQLUSMALLINT none = connection && connection->GetDriverKind() == TODBCDriverKind::dkFreeTDS
                                      ? SQLUSMALLINT(SQL_PARAM_DIAG_UNAVAILABLE)
                                      : SQLUSMALLINT(SQL_PARAM_UNUSED);
        std::fill_n(buffer->GetRowStatusPtr(), rows, none);
        buffer->SetRowsProcessed(0);
      }
      // Stays in place when ExecuteRound throws before giving a code, so the handler below counts
      // the round as a failed one.
      SQLRETURN rc = SQL_ERROR;
      try {
        rc = ExecuteRound(AExecDirectCommand, AOffset + round);
        if (rc != SQL_NO_DATA || AExact) Check(rc);
      } catch (EODBCNativeException& e) {
        {
          // Rows that ran before the failing one still count. Errors of the counting are ignored,
          // as they would hide the one being handled.
          TIgnoringErrors ignoring(this);
          add(RoundRowsAffected(rc, ARowCount, rows));
        }
        NumberErrorRows(e, rows);
        throw;
      }
      add(RoundRowsAffected(rc, ARowCount, rows));
      // A round of a single row has no rest that could be left out, so only whole arrays are
      // tested.
      if (!perRow) CheckRowsProcessed(rc, rows);
    }
  } catch (...) {
    if (buffer) {
      // The first error is the one to report; tracing and restoring the buffer must not put
      // another in its place.
      TIgnoringErrors ignoring(this);
      try {
        if (GetTracing()) DumpParameters(false, AOffset, n);
        buffer->UnShift();
      } catch (...) {
      }
      if (sizeSet) SetPARAMSET_SIZE(ARowCount);
    }
    FNoMoreResults = false;
    throw;
  }
  if (buffer) {
    if (GetTracing()) DumpParameters(false, AOffset, n);
    buffer->UnShift();
    if (sizeSet) SetPARAMSET_SIZE(ARowCount);
  }
  FNoMoreResults = false;
}

// Only pure input counts. The long value must be one the driver asks for during execution.
bool TODBCCommandStatement::HasLongInput() const {
  for (int i = 0; i < FParamList->Count(); ++i) {
    TODBCVariable* var = FParamList->Items(i);
    if (var->GetLongData() && var->GetParamType() == SQL_PARAM_INPUT) return true;
  }
  return false;
}

SQLRETURN TODBCCommandStatement::ExecuteRound(const String& AExecDirectCommand, SQLULEN AFirstRow) {
  SQLRETURN rc;
  if (AExecDirectCommand.empty()) {
    rc = FODBCLib->FSQLExecute(FHandle);
  } else {
    String text = AExecDirectCommand;
    GetConnection()->SetLastCommandText(AExecDirectCommand);
    rc = FODBCLib->FSQLExecDirect(FHandle, reinterpret_cast<SQLWCHAR*>(text.data()), SQL_NTS);
  }
  // SQL_NEED_DATA means the execution is waiting for values. Once they are sent, the code of the
  // last SQLParamData is the result of the execution itself.
  if (rc == SQL_NEED_DATA) rc = PutLongParam(AFirstRow);
  return rc;
}

// For statements that return rows: all parameter rows from 0, SQL_NO_DATA is no error, and the
// count is dropped.
void TODBCCommandStatement::Open(SQLULEN ARowCount, const String& AExecDirectCommand) {
  SQLLEN count = 0;
  Execute(ARowCount, 0, count, false, AExecDirectCommand);
}

SQLRETURN TODBCCommandStatement::PutLongParam(SQLULEN ARow) {
  try {
    return PutLongParams(ARow);
  } catch (...) {
    // The statement would go on waiting for the values; cancelling ends that.
    TIgnoringErrors ignoring(this);
    // Called without a check, so the error that led here is the one that leaves.
    FODBCLib->FSQLCancel(FHandle);
    throw;
  }
}

SQLRETURN TODBCCommandStatement::PutLongParams(SQLULEN ARow) {
  // The driver asks for the values parameter by parameter, row after row. A parameter's next
  // value is that of its next row with a value at execution: a NULL is bound as such and never
  // asked for, so the order of the tokens alone would give a later row's value to its row.
  std::vector<SQLULEN> next(static_cast<size_t>(FParamList->Count()), ARow);
  // The bound row count, which also covers rows before the offset, because ARow and the entries of
  // next count from the buffer's start.
  const SQLULEN rows = FParamList->GetBuffer() ? FParamList->GetBuffer()->GetRowCount() : 1;
  for (;;) {
    SQLPOINTER token = nullptr;
    const SQLRETURN rc = FODBCLib->FSQLParamData(FHandle, &token);
    if (rc != SQL_NEED_DATA) return rc;
    // The token is what the binding gave as the parameter's value address, here its position and
    // not a real pointer. It is looked up by position because list index and position may differ.
    const auto position = static_cast<SQLSMALLINT>(reinterpret_cast<intptr_t>(token));
    int index = 0;
    while (index < FParamList->Count() && FParamList->Items(index)->GetPosition() != position) ++index;
    if (index == FParamList->Count())
      throw EInvalidOperation(Format(u"the driver asked for the value of parameter %d, which has none", {position}));
    TODBCVariable* var = FParamList->Items(index);
    SQLULEN& row = next[static_cast<size_t>(index)];
    void* data = nullptr;
    SQLLEN* ind = nullptr;
    SQLLEN size = 0;
    // With 3 rows where row 1 is NULL, the first request sends row 0, and the second steps over
    // row 1 and sends row 2. The last row ends the search untested, so its indicator is looked at
    // again before sending.
    while (row + 1 < rows) {
      var->GetDataInd(static_cast<SQLLEN>(row), data, ind);
      if (IsDataAtExec(*ind)) break;
      ++row;
    }
    var->GetDataPtr(static_cast<SQLLEN>(row), data, ind, size);
    ++row;
    // The driver waits for an answer to each request, so a row without a value is answered with
    // NULL.
    if (!IsDataAtExec(*ind) || data == nullptr)
      Check(FODBCLib->FSQLPutData(FHandle, nullptr, SQL_NULL_DATA));
    else
      Check(FODBCLib->FSQLPutData(FHandle, data, size));
  }
}

// The rows affected by one round, or -1 if unknown. For an array the status entries come first,
// counting the rows that ran; SQLRowCount is asked when there is no array or no entry tells
// anything. ARowCount is the size of the whole array, ARows that of this round.
SQLLEN TODBCCommandStatement::RoundRowsAffected(SQLRETURN AStatus, SQLULEN ARowCount, SQLULEN ARows) {
  TODBCConnection* connection = GetConnection();
  const TODBCDriverKind kind = connection ? connection->GetDriverKind() : TODBCDriverKind::dkOther;
  const bool sqlServer = kind == TODBCDriverKind::dkSQLSrv || kind == TODBCDriverKind::dkSQLNC;
  TODBCPageBuffer* buffer = FParamList->GetBuffer();
  if (buffer && ARowCount > 1 && FParamSetSupported) {
    // The driver filled the status array and the rows-processed count.
    if (sqlServer && ARows == 1) {
      if (buffer->GetRowsProcessed() != 1) return 0;
      if (AStatus == SQL_SUCCESS) return 1;
      // SQL Server's messages below severity 11 are information only, so the row still ran.
      return AStatus == SQL_SUCCESS_WITH_INFO && GetDIAG_SS_SEVERITY(1) < 11 ? 1 : 0;
    }
    if (buffer->GetRowsProcessed() == 0) return 0;
    SQLLEN count = 0;
    bool told = false;
    for (SQLULEN i = 0; i < ARows; ++i) {
      const SQLUSMALLINT status = buffer->GetRowStatusArr(i);
      count += RowRan(status) ? 1 : 0;
      told = told || (status != SQL_PARAM_UNUSED && status != SQL_PARAM_DIAG_UNAVAILABLE);
    }
    // A driver that counts the rows processed but fills no status (SQLite's) tells the rows
    // changed by SQLRowCount.
    if (told) return count;
  }
  if (sqlServer) {
    TIgnoringErrors ignoring(this);
    // With NOCOUNT on, the server sends no counts, and a number from SQLRowCount would mean
    // nothing.
    if (GetSS_NOCOUNT_STATUS() == 1) return -1;
  }
  SQLLEN count = -1;
  const SQLRETURN rc = FODBCLib->FSQLRowCount(FHandle, &count);
  if (rc == SQL_SUCCESS) return count;
  if (connection && connection->GetRdbmsKind() == TQXRDBMSKind::mkMSAccess && !FIgnoreErrors &&
      (AStatus == SQL_SUCCESS || AStatus == SQL_SUCCESS_WITH_INFO || AStatus == SQL_NEED_DATA) &&
      !SQL_SUCCEEDED(rc) && GetDIAG_SQLSTATE(1) == u"HY010") {
    // Access answers HY010 here when the statement was cancelled while it ran.
    std::unique_ptr<EODBCNativeException> error;
    {
      TIgnoringErrors ignoring(this);
      error = connection->GetExceptionClass()->Create(rc, this);
    }
    FilterServerOuput(connection, error.get());
    if (error->GetErrorCount() > 0) error->ReplaceError(0, TQXCommandExceptionKind::ekCmdAborted, error->GetErrors(0)->GetRowIndex());
    QXException(FOwningObj, std::move(error), connection->GetTracing());
  }
  Check(rc);
  return SQL_SUCCEEDED(rc) ? count : -1;
}

// Asks again for the current result's count, without the status array. ACount is -1 from the
// start, so it reads as unknown with NOCOUNT on or when the check throws.
void TODBCCommandStatement::UpdateRowsAffected(SQLLEN& ACount) {
  ACount = -1;
  TODBCConnection* connection = GetConnection();
  const TODBCDriverKind kind = connection ? connection->GetDriverKind() : TODBCDriverKind::dkOther;
  if (kind == TODBCDriverKind::dkSQLSrv || kind == TODBCDriverKind::dkSQLNC) {
    TIgnoringErrors ignoring(this);
    if (GetSS_NOCOUNT_STATUS() == 1) return;
  }
  SQLLEN count = -1;
  Check(FODBCLib->FSQLRowCount(FHandle, &count));
  ACount = count;
}

void TODBCCommandStatement::CheckRowsProcessed(SQLRETURN AStatus, SQLULEN ARows) {
  TODBCPageBuffer* buffer = FParamList->GetBuffer();
  if (!buffer || ARows < 2 || !FParamSetSupported || (AStatus != SQL_SUCCESS && AStatus != SQL_SUCCESS_WITH_INFO))
    return;
  const SQLULEN processed = buffer->GetRowsProcessed();
  if (processed >= ARows) return;
  // If 6 of 10 rows were processed, entries 6 to 9 are looked at. A single one with a real status
  // means the driver did report on the rest, and the usual error handling applies; if all four are
  // silent, error 1206 is raised.
  for (SQLULEN i = processed; i < ARows; ++i) {
    const SQLUSMALLINT status = buffer->GetRowStatusArr(i);
    if (status != SQL_PARAM_UNUSED && status != SQL_PARAM_DIAG_UNAVAILABLE) return;
  }
  // The driver took the whole array, ran part of it and tells nothing of the rest: those rows
  // must not pass for rows that changed nothing.
  TODBCConnection* connection = GetConnection();
  std::unique_ptr<EODBCNativeException> error = NewException(connection);
  const String text =
      Format(QXGetErrorMessage(1206, {}), {static_cast<int64_t>(processed), static_cast<int64_t>(ARows)});
  error->SetMessage(QXExceptionLayers(ODBCLayers()) + u" " + text);
  error->AppendError(1, 1206, text, String(), TQXCommandExceptionKind::ekArrExecMalfunc, -1, -1);
  QXException(FOwningObj, std::move(error), connection && connection->GetTracing());
}

// Gives each error item the parameter row it belongs to, where -1 means none yet. If the first
// item has a row, the driver numbered them itself and nothing is changed.
void TODBCCommandStatement::NumberErrorRows(EODBCNativeException& AError, SQLULEN ARows) {
  TODBCPageBuffer* buffer = FParamList->GetBuffer();
  if (!buffer || AError.GetErrorCount() == 0 || AError.GetErrors(0)->GetRowIndex() != -1) return;
  const auto shift = static_cast<int>(buffer->GetShifted());
  int item = 0;
  // Moves item on to the next error without a row. Numbering an item makes the next call pass it,
  // so no error gets two rows.
  auto nextUnnumbered = [&]() {
    while (item < AError.GetErrorCount() && AError.GetErrors(item)->GetRowIndex() != -1) ++item;
    return item < AError.GetErrorCount();
  };
  // Only one row ran, so every error is its own, and the shift is its number in the whole array.
  if (ARows <= 1) {
    while (nextUnnumbered()) AError.ReplaceError(item, AError.GetErrors(item)->GetKind(), shift);
    return;
  }
  for (SQLULEN i = 0; i < ARows; ++i) {
    const SQLUSMALLINT status = buffer->GetRowStatusArr(i);
    if (status == SQL_PARAM_DIAG_UNAVAILABLE || status == SQL_PARAM_UNUSED) break;
    // Rows with a warning left a diagnostic record too, so they use up an error item as failed
    // rows do; without that, later errors would go to earlier rows.
    if (status != SQL_PARAM_ERROR && status != SQL_PARAM_SUCCESS_WITH_INFO) continue;
    if (!nextUnnumbered()) break;
    // The status array starts at the shifted row: with a shift of 4, a failure at entry 2 is row
    // 6.
    AError.ReplaceError(item, AError.GetErrors(item)->GetKind(), static_cast<int>(i) + shift);
  }
}

// The cursor and columns go first, then the parameters, which are unbound even if the first part
// fails. The last command text is cleared only when all of it succeeded.
void TODBCCommandStatement::Unprepare() {
  try {
    TODBCStatementBase::Unprepare();
  } catch (...) {
    UnbindParameters();
    throw;
  }
  UnbindParameters();
  if (TODBCConnection* connection = GetConnection()) connection->SetLastCommandText(String());
  FExecuted = false;
}

// Execute calls it before running for the input values and afterwards for the output values; an
// input and output parameter is in both. The first row is traced with the parameter's description,
// the further ones as short continuation lines.
void TODBCCommandStatement::DumpParameters(bool AInput, SQLULEN AOffset, SQLULEN ACount) {
  for (int i = 0; i < FParamList->Count(); ++i) {
    TODBCVariable* var = FParamList->Items(i);
    const SQLSMALLINT mode = var->GetParamType();
    const bool dumped = AInput ? mode == SQL_PARAM_INPUT || mode == SQL_PARAM_INPUT_OUTPUT
                               : mode == SQL_PARAM_INPUT_OUTPUT || mode == SQL_PARAM_OUTPUT || mode == SQL_RETURN_VALUE;
    if (!dumped) continue;
    auto length = [var](SQLULEN ARow) {
      void* data = nullptr;
      SQLLEN* ind = nullptr;
      SQLLEN size = 0;
      var->GetDataPtr(static_cast<SQLLEN>(ARow), data, ind, size);
      return static_cast<int64_t>(size);
    };
    Trace(TQXMoniEventKind::ekCmdDataIn, TQXMoniEventStep::esProgress, u"Param",
          {u"N", i + 1, u"Name", var->GetDumpLabel(), u"@Mode", TODBCVariable::DumpParamType(mode), u"@Type",
           TODBCVariable::DumpCDataType(var->GetCDataType()), u"Size", static_cast<int64_t>(var->GetColumnSize()),
           u"Len", length(AOffset), u"@Data(" + IntToStr(static_cast<int64_t>(AOffset)) + u")",
           var->DumpValue(static_cast<SQLLEN>(AOffset))});
    for (SQLULEN row = AOffset + 1; row < AOffset + ACount; ++row)
      Trace(TQXMoniEventKind::ekCmdDataIn, TQXMoniEventStep::esProgress, u"  ... Data",
            {u"I", static_cast<int64_t>(row), u"L", length(row), u"@V", var->DumpValue(static_cast<SQLLEN>(row))});
  }
}

// =============================================================================================
// Catalog statements

namespace {

// A catalog argument: none for an empty text.
struct TCatalogArg {
  // Holds its own copy of the text, because the catalog functions take changeable pointers. The
  // pointer is good only as long as this object lives.
  explicit TCatalogArg(const String& AValue) : FText(AValue) {}
  // To the catalog functions a null pointer means no restriction, while an empty text would ask
  // for objects that have no catalog or schema.
  SQLWCHAR* Ptr() { return FText.empty() ? nullptr : reinterpret_cast<SQLWCHAR*>(FText.data()); }
  SQLSMALLINT Len() const { return static_cast<SQLSMALLINT>(FText.size()); }
  String FText;
};

}  // namespace

// The common end of the request methods. They put their arguments into fields first, and AMode
// tells Execute which catalog function to call; the request itself goes out only then. Fields of
// an earlier request may remain, but each mode passes only those its own method has set.
void TODBCMetaInfoStatement::Store(int AMode) {
  // The result of the last request would keep the cursor busy for the next.
  Close();
  FMode = AMode;
  FExecuted = false;
  FNoMoreResults = false;
  FResultCols = -1;
}

void TODBCMetaInfoStatement::Columns(const String& ACatalog, const String& ASchema, const String& ATable,
                                     const String& AColumn) {
  FCatalog = ACatalog;
  FSchema = ASchema;
  FObject = ATable;
  FColumn = AColumn;
  Store(0);
}

// The referenced table goes to the shared fields, the referring one to the FFK fields. With only
// the first given, ODBC lists the keys that refer to it; with only the second, that table's own
// foreign keys.
void TODBCMetaInfoStatement::ForeignKeys(const String& APKCatalog, const String& APKSchema, const String& APKTable,
                                         const String& AFKCatalog, const String& AFKSchema, const String& AFKTable) {
  FCatalog = APKCatalog;
  FSchema = APKSchema;
  FObject = APKTable;
  FFKCatalog = AFKCatalog;
  FFKSchema = AFKSchema;
  FFKTable = AFKTable;
  Store(1);
}

void TODBCMetaInfoStatement::PrimaryKeys(const String& ACatalog, const String& ASchema, const String& ATable) {
  FCatalog = ACatalog;
  FSchema = ASchema;
  FObject = ATable;
  Store(2);
}

// The procedure's name shares FObject with the table names of the other requests.
void TODBCMetaInfoStatement::Procedures(const String& ACatalog, const String& ASchema, const String& AProc) {
  FCatalog = ACatalog;
  FSchema = ASchema;
  FObject = AProc;
  Store(3);
}

void TODBCMetaInfoStatement::ProcedureColumns(const String& ACatalog, const String& ASchema, const String& AProc,
                                              const String& AColumn) {
  FCatalog = ACatalog;
  FSchema = ASchema;
  FObject = AProc;
  FColumn = AColumn;
  Store(4);
}

void TODBCMetaInfoStatement::SpecialColumns(const String& ACatalog, const String& ASchema, const String& ATable,
                                            SQLSMALLINT AIdentifierType) {
  FCatalog = ACatalog;
  FSchema = ASchema;
  FObject = ATable;
  FIdentifierType = AIdentifierType;
  Store(5);
}

void TODBCMetaInfoStatement::Statistics(const String& ACatalog, const String& ASchema, const String& ATable,
                                        SQLUSMALLINT AUnique) {
  FCatalog = ACatalog;
  FSchema = ASchema;
  FObject = ATable;
  FUnique = AUnique;
  Store(6);
}

// ATableTypes is a list separated by commas, such as TABLE,VIEW; empty means every type.
void TODBCMetaInfoStatement::Tables(const String& ACatalog, const String& ASchema, const String& ATable,
                                    const String& ATableTypes) {
  FCatalog = ACatalog;
  FSchema = ASchema;
  FObject = ATable;
  FTableTypes = ATableTypes;
  Store(7);
}

void TODBCMetaInfoStatement::Catalogs() { Store(8); }

void TODBCMetaInfoStatement::Schemas() { Store(9); }

// Sends the request stored last. The argument objects are locals, so their pointers last until the
// driver call returns. The case numbers are those the request methods give to Store, and both
// sides must change together.
void TODBCMetaInfoStatement::Execute() {
  if (TODBCConnection* connection = GetConnection()) connection->ClearInfo();
  TCatalogArg cat(FCatalog), sch(FSchema), obj(FObject), col(FColumn), fkCat(FFKCatalog), fkSch(FFKSchema),
      fkTab(FFKTable), types(FTableTypes);
  SQLWCHAR all[] = {u'%', 0};
  SQLWCHAR empty[] = {0};
  SQLRETURN rc;
  switch (FMode) {
    case 0:
      rc = FODBCLib->FSQLColumns(FHandle, cat.Ptr(), cat.Len(), sch.Ptr(), sch.Len(), obj.Ptr(), obj.Len(), col.Ptr(),
                                 col.Len());
      break;
    case 1:
      rc = FODBCLib->FSQLForeignKeys(FHandle, cat.Ptr(), cat.Len(), sch.Ptr(), sch.Len(), obj.Ptr(), obj.Len(),
                                     fkCat.Ptr(), fkCat.Len(), fkSch.Ptr(), fkSch.Len(), fkTab.Ptr(), fkTab.Len());
      break;
    case 2:
      rc = FODBCLib->FSQLPrimaryKeys(FHandle, cat.Ptr(), cat.Len(), sch.Ptr(), sch.Len(), obj.Ptr(), obj.Len());
      break;
    case 3:
      rc = FODBCLib->FSQLProcedures(FHandle, cat.Ptr(), cat.Len(), sch.Ptr(), sch.Len(), obj.Ptr(), obj.Len());
      break;
    case 4:
      rc = FODBCLib->FSQLProcedureColumns(FHandle, cat.Ptr(), cat.Len(), sch.Ptr(), sch.Len(), obj.Ptr(), obj.Len(),
                                          col.Ptr(), col.Len());
      break;
    case 5:
      // Asks for columns that identify a row at least while the cursor is on it, and only for ones
      // that cannot be NULL.
      rc = FODBCLib->FSQLSpecialColumns(FHandle, static_cast<SQLUSMALLINT>(FIdentifierType), cat.Ptr(), cat.Len(),
                                        sch.Ptr(), sch.Len(), obj.Ptr(), obj.Len(), SQL_SCOPE_CURROW, SQL_NO_NULLS);
      break;
    case 6:
      // SQL_QUICK lets the driver leave out row and page counts it does not have at hand.
      rc = FODBCLib->FSQLStatistics(FHandle, cat.Ptr(), cat.Len(), sch.Ptr(), sch.Len(), obj.Ptr(), obj.Len(), FUnique,
                                    SQL_QUICK);
      break;
    case 7:
      rc = FODBCLib->FSQLTables(FHandle, cat.Ptr(), cat.Len(), sch.Ptr(), sch.Len(), obj.Ptr(), obj.Len(),
                                types.Ptr(), types.Len());
      break;
    case 8:
      // ODBC's special form for listing catalogs: a percent sign for the catalog and empty texts
      // for the rest. The empty texts have to be real ones, since null pointers would make it an
      // ordinary table search. Mode 9 does the same for schemas.
      rc = FODBCLib->FSQLTables(FHandle, all, SQL_NTS, empty, SQL_NTS, empty, SQL_NTS, empty, SQL_NTS);
      break;
    case 9:
      rc = FODBCLib->FSQLTables(FHandle, empty, SQL_NTS, all, SQL_NTS, empty, SQL_NTS, empty, SQL_NTS);
      break;
    default:
      throw EInvalidOperation(u"no catalog request to execute");
  }
  Check(rc);
  // Set only after the check, so a failed request leaves Close with nothing to do.
  FExecuted = true;
  // A catalog function gives a single result, so MoreResults answers false without asking the
  // driver.
  FNoMoreResults = true;
  FResultCols = -1;
}

}  // namespace Quonix
