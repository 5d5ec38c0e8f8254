// Statements, cursors and column definitions.
#include <cmath>

#include "RtlString.h"
#include "uQXPhysADSWrapper_Internal.h"

namespace Quonix {

namespace {

// Runs SQL through the engine and walks the result sets. A TADSStatement prepares or executes its
// text and holds the resulting table handle until GetCursor passes it to a TADSCursor, which from
// then on closes it. The cursor counts its fields when opened; AddColumns asks for a TADSColumnDef
// per field and sets up the variables from it. Engine calls are checked through the handle base,
// which raises on failure, while destructors trace a refused release and go on. Most trace lines
// are written before the check, so a failing call shows up in the trace as well.
TADSTableType TableTypeOf(UNSIGNED16 ACode) {
  switch (ACode) {
    case 1: return TADSTableType::ttNTX;
    case 2: return TADSTableType::ttCDX;
    case 3: return TADSTableType::ttADT;
    case 4: return TADSTableType::ttVFP;
    default: return TADSTableType::ttDefault;
  }
}

// Passes a field number where the engine expects a name pointer. The number counts from 1;
// TADSLib::DumpField tells the two forms apart by size.
ADSFIELD FieldNo(UNSIGNED32 APosition) { return reinterpret_cast<ADSFIELD>(static_cast<uintptr_t>(APosition)); }

// Shortens a handle for the trace output; the result must not be used to call the engine.
unsigned H(ADSHANDLE AHandle) { return static_cast<unsigned>(AHandle); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// TADSStatement

TADSStatement::TADSStatement(TADSConnection* AConn, TObject* AOwningObj)
    : TADSHandle(AConn->GetLib(), AConn, AOwningObj), FParams(std::make_unique<TADSVariables>(this, this)) {
  ADSHANDLE handle = 0;
  const UNSIGNED32 rc = FLib->FAdsCreateSQLStatement(AConn->GetHandle(), &handle);
  if (GetTracing()) Trace(u"AdsCreateSQLStatement", {u"hConnect", H(AConn->GetHandle())});
  // Raises before FHandle is set, so a statement is never left holding a handle the engine refused
  // to create.
  Check(rc);
  FHandle = handle;
}

TADSStatement::~TADSStatement() {
  if (FHandle) {
    // Nothing raises here: a refused release is traced and dropped.
    if (FCursorHandle) Drop(FLib->FAdsCloseTable(FCursorHandle), u"AdsCloseTable");
    FCursorHandle = 0;
    Drop(FLib->FAdsClearSQLParams(FHandle), u"AdsClearSQLParams");
  }
  // The variables go after the engine has been told to clear its parameters, and before the
  // statement itself is closed.
  FParams.reset();
  if (FHandle) Drop(FLib->FAdsCloseSQLStatement(FHandle), u"AdsCloseSQLStatement");
  FHandle = 0;
}

void TADSStatement::Prepare(const String& ASQL) {
  // Stored before the call because a failing Check builds its exception from it: ErrorOffset looks
  // up the position in FSQL.
  FSQL = ASQL;
  // The wide entry is preferred and may be absent. FSQL8 records which form was sent, as the
  // engine counts error positions in UTF-8 bytes for one and in characters for the other.
  FSQL8 = !FLib->FAdsPrepareSQLW;
  UNSIGNED32 rc;
  if (!FSQL8) {
    if (GetTracing()) Trace(u"AdsPrepareSQLW", {u"hStatement", H(FHandle), u"pwcSQL", ASQL});
    rc = FLib->FAdsPrepareSQLW(FHandle, const_cast<WCHAR16*>(FSQL.c_str()));
  } else {
    // Held in a local so that the pointer made by ADSText stays valid until the engine returns.
    const AnsiString sql = Utf8Encode(ASQL);
    if (GetTracing()) Trace(u"AdsPrepareSQL", {u"hStatement", H(FHandle), u"pucSQL", ASQL});
    rc = FLib->FAdsPrepareSQL(FHandle, ADSText(sql));
  }
  Check(rc);
}

// Closes an open result set and clears the parameters but keeps the statement handle, so Prepare
// can be called again. Unlike the destructor, it raises when the engine refuses.
void TADSStatement::Unprepare() {
  if (!FHandle) return;
  Close();
  if (GetTracing()) Trace(u"AdsClearSQLParams", {u"hStatement ", H(FHandle)});
  Check(FLib->FAdsClearSQLParams(FHandle));
}

void TADSStatement::ExecuteDirect(const String& ASQL, const String& AShown) {
  // A result set nobody took is closed, not forgotten: the engine would keep it open.
  Close();
  FSQL = ASQL;
  FSQL8 = !FLib->FAdsExecuteSQLDirectW;
  ADSHANDLE cursor = 0;
  UNSIGNED32 rc;
  if (!FSQL8) {
    // AShown replaces the SQL in the trace alone; the engine and the error offset still work with
    // ASQL. An empty AShown means the real text may be shown.
    if (GetTracing()) Trace(u"AdsExecuteSQLDirectW", {u"hStatement", H(FHandle), u"pwcSQL", AShown.empty() ? ASQL : AShown});
    rc = FLib->FAdsExecuteSQLDirectW(FHandle, const_cast<WCHAR16*>(FSQL.c_str()), &cursor);
  } else {
    const AnsiString sql = Utf8Encode(ASQL);
    if (GetTracing()) Trace(u"AdsExecuteSQLDirect", {u"hStatement", H(FHandle), u"pucSQL", AShown.empty() ? ASQL : AShown});
    rc = FLib->FAdsExecuteSQLDirect(FHandle, ADSText(sql), &cursor);
  }
  Check(rc);
  // Stays zero when the command gave no result set, and GetCursor then returns null.
  FCursorHandle = cursor;
  Executed();
}

void TADSStatement::Execute() {
  // The result set of the previous run has to go first, because its handle is about to be
  // overwritten below.
  Close();
  ADSHANDLE cursor = 0;
  if (GetTracing()) Trace(u"AdsExecuteSQL", {u"hStatement", H(FHandle)});
  Check(FLib->FAdsExecuteSQL(FHandle, &cursor));
  FCursorHandle = cursor;
  Executed();
}

// Runs after each successful execution and makes one more engine call. If that call fails, the new
// cursor handle is already stored, so a later Close or the destructor still releases it.
void TADSStatement::Executed() { FConnection->FLastAutoInc = GetLastAutoInc(); }

void TADSStatement::Close() {
  if (!FCursorHandle) return;
  const ADSHANDLE cursor = FCursorHandle;
  // Cleared before the engine is called, so when the close raises, neither a later Close nor the
  // destructor closes the same handle again.
  FCursorHandle = 0;
  if (GetTracing()) Trace(u"AdsCloseTable", {u"hTable", H(cursor)});
  Check(FLib->FAdsCloseTable(cursor));
}

std::unique_ptr<TADSCursor> TADSStatement::GetCursor() {
  if (!FCursorHandle) return nullptr;
  const ADSHANDLE cursor = FCursorHandle;
  // Ownership moves to the cursor: the statement forgets the handle, so it is closed once, and a
  // second call returns null until the next execution.
  FCursorHandle = 0;
  return std::make_unique<TADSCursor>(this, cursor, FOwningObj);
}

UNSIGNED32 TADSStatement::GetLastAutoInc() {
  UNSIGNED32 value = 0;
  const UNSIGNED32 rc = FLib->FAdsGetLastAutoinc(FHandle, &value);
  if (GetTracing()) Trace(u"AdsGetLastAutoinc", {u"hStatement", H(FHandle), u"ulAutoIncVal", value});
  Check(rc);
  return value;
}

UNSIGNED32 TADSStatement::GetRecordCount() {
  UNSIGNED32 count = 0;
  const UNSIGNED32 rc = FLib->FAdsGetRecordCount(FHandle, 3, &count);
  if (GetTracing()) Trace(u"AdsGetRecordCount", {u"hStatement", H(FHandle), u"ulCount", count});
  Check(rc);
  return count;
}

void TADSStatement::SetTimeout(UNSIGNED32 AValue) {
  // The entry is optional; without it the request is ignored and FTimeout is not changed.
  if (!FLib->FAdsSetSQLTimeout || AValue == FTimeout) return;
  FTimeout = AValue;
  if (GetTracing()) Trace(u"AdsSetSQLTimeout", {u"hObj", H(FHandle), u"ulTimeout", AValue});
  Check(FLib->FAdsSetSQLTimeout(FHandle, AValue));
}

// Serves the options whose engine entries take a statement handle and one 16-bit value. AArg is
// the name under which the value is shown in the trace.
void TADSStatement::SetOption(const char16_t* ACall, const char16_t* AArg, TAdsStmtSetTableType AEntry,
                              UNSIGNED16 AValue) {
  if (GetTracing()) Trace(ACall, {u"hStatement", H(FHandle), AArg, static_cast<int>(AValue)});
  Check(AEntry(FHandle, AValue));
}

void TADSStatement::SetCharType(UNSIGNED16 AValue) {
  if (AValue == FCharType) return;
  FCharType = AValue;
  SetOption(u"AdsStmtSetTableCharType", u"usCharType", FLib->FAdsStmtSetTableCharType, AValue);
}

void TADSStatement::SetCollation(const AnsiString& AValue) {
  if (!FLib->FAdsStmtSetTableCollation || AValue == FCollation) return;
  FCollation = AValue;
  if (GetTracing()) Trace(u"AdsStmtSetTableCollation", {u"hStatement", H(FHandle), u"pucCollation", AValue});
  // The pointer is taken from the member, which outlives the call. This option takes text, so it
  // cannot go through SetOption.
  Check(FLib->FAdsStmtSetTableCollation(FHandle, ADSText(FCollation)));
}

void TADSStatement::SetLockType(TADSLockType AValue) {
  if (AValue == FLockType) return;
  FLockType = AValue;
  SetOption(u"AdsStmtSetTableLockType", u"usLockType", FLib->FAdsStmtSetTableLockType, ADSLockCode(AValue));
}

void TADSStatement::SetReadOnly(bool AValue) {
  if (AValue == FReadOnly) return;
  FReadOnly = AValue;
  // The engine is told 1 for read-only and 2 for writable; zero is not sent for either.
  SetOption(u"AdsStmtSetTableReadOnly", u"usReadOnly", FLib->FAdsStmtSetTableReadOnly, AValue ? 1 : 2);
}

void TADSStatement::SetTableType(TADSTableType AValue) {
  if (AValue == FTableType) return;
  FTableType = AValue;
  SetOption(u"AdsStmtSetTableType", u"usTableType", FLib->FAdsStmtSetTableType, ADSTableCode(AValue));
}

int TADSStatement::ErrorOffset(int APosition) const {
  // Before a text has been set there is nothing to look the position up in, so the base class
  // decides.
  if (FSQL.empty()) return TADSHandle::ErrorOffset(APosition);
  return ADSCommandTextOffset(APosition, FSQL, FSQL8);
}

// ---------------------------------------------------------------------------------------------
// TADSCursor

TADSCursor::TADSCursor(TADSHandle* AObj, ADSHANDLE AHandle, TObject* AOwningObj)
    : TADSHandle(AObj->GetLib(), AObj->GetConnection(), AOwningObj) {
  // AObj need not be a statement; for another kind of handle the cast gives null and the cursor
  // works without one.
  FStmt = dynamic_cast<TADSStatement*>(AObj);
  FColumns = std::make_unique<TADSVariables>(FStmt, this);
  FHandle = AHandle;
  FOwnHandle = false;
  Opened();
}

// For tables that belong to no connection, such as the answer to a server search. With a null
// connection the cursor never traces, yet it checks and closes like the other kind.
TADSCursor::TADSCursor(TADSLib* ALib, ADSHANDLE AHandle, TObject* AOwningObj) : TADSHandle(ALib, nullptr, AOwningObj) {
  FColumns = std::make_unique<TADSVariables>(nullptr, this);
  FHandle = AHandle;
  FOwnHandle = false;
  Opened();
}

void TADSCursor::Opened() {
  // A zero handle makes a cursor without a table: its field count is not asked for, and the table
  // properties below answer from stored fields.
  if (!FHandle) return;
  try {
    UpdateFieldsNum();
  } catch (...) {
    // The handle is ours to close, and a cursor that is never made cannot close it.
    FLib->FAdsCloseTable(FHandle);
    FHandle = 0;
    throw;
  }
}

// The table is closed while the columns still exist, and they are freed afterwards. After Close
// the handle is zero and the engine is not called.
TADSCursor::~TADSCursor() {
  if (FHandle) Drop(FLib->FAdsCloseTable(FHandle), u"AdsCloseTable");
  FHandle = 0;
  FColumns.reset();
}

void TADSCursor::UpdateFieldsNum() {
  UNSIGNED16 count = 0;
  const UNSIGNED32 rc = FLib->FAdsGetNumFields(FHandle, &count);
  if (GetTracing()) Trace(u"AdsGetNumFields", {u"hTable", H(FHandle), u"usCount", static_cast<int>(count)});
  Check(rc);
  FColumnDefsCount = count;
}

void TADSCursor::AddColumns() {
  // Uses the count taken when the cursor was opened, so no field count is asked here. The count is
  // set first because Items(i) needs the variables to exist.
  FColumns->SetCount(FColumnDefsCount);
  for (int i = 0; i < FColumnDefsCount; ++i) {
    const std::unique_ptr<TADSColumnDef> def = ColumnDefs(i);
    TADSVariable* var = FColumns->Items(i);
    // By number, with the name kept for lookups and traces: a result set may name two columns alike.
    var->SetName(def->GetName());
    // Engine fields count from 1, the variables from 0.
    var->SetPosition(static_cast<UNSIGNED16>(i + 1));
    var->SetValueType(def->GetFieldType());
    var->SetIsImage(def->GetFieldType() == ADS_IMAGE);
  }
}

// Each call queries the engine afresh and gives the caller a definition of its own; nothing is
// cached.
std::unique_ptr<TADSColumnDef> TADSCursor::ColumnDefs(int AIndex) { return std::make_unique<TADSColumnDef>(this, AIndex); }

// One routine serves the entries that answer yes or no for a table. AEntry must be bound, as it is
// called without a test.
bool TADSCursor::Flag(TAdsAtBOF AEntry, const char16_t* ACall, const char16_t* AArg) {
  UNSIGNED16 flag = 0;
  const UNSIGNED32 rc = AEntry(FHandle, &flag);
  if (GetTracing()) Trace(ACall, {u"hTable", H(FHandle), AArg, flag != 0});
  Check(rc);
  return flag != 0;
}

bool TADSCursor::GetBOF() { return Flag(FLib->FAdsAtBOF, u"AdsAtBOF", u"pbBOF"); }
bool TADSCursor::GetEOF() { return Flag(FLib->FAdsAtEOF, u"AdsAtEOF", u"pbEOF"); }

void TADSCursor::SetCacheRecords(UNSIGNED32 AValue) {
  if (AValue == FCacheRecords) return;
  FCacheRecords = AValue;
  if (GetTracing()) Trace(u"AdsCacheRecords", {u"hTable", H(FHandle), u"usRecords", AValue});
  Check(FLib->FAdsCacheRecords(FHandle, static_cast<UNSIGNED16>(AValue)));
}

UNSIGNED32 TADSCursor::GetRecordCount() {
  UNSIGNED32 count = 0;
  const UNSIGNED32 rc = FLib->FAdsGetRecordCount(FHandle, 3, &count);
  if (GetTracing()) Trace(u"AdsGetRecordCount", {u"hTable", H(FHandle), u"ulCount", count});
  Check(rc);
  return count;
}

// Reads one 16-bit property of the open table. The callers test the handle first, since this goes
// to the engine in any case.
UNSIGNED16 TADSCursor::TableWord(TAdsGetTableType AEntry, const char16_t* ACall, const char16_t* AArg) {
  UNSIGNED16 value = 0;
  const UNSIGNED32 rc = AEntry(FHandle, &value);
  if (GetTracing()) Trace(ACall, {u"hTable", H(FHandle), AArg, static_cast<int>(value)});
  Check(rc);
  return value;
}

TADSTableType TADSCursor::GetTableType() {
  // An open table is asked for its real type; without a handle the stored setting is the answer.
  return FHandle ? TableTypeOf(TableWord(FLib->FAdsGetTableType, u"AdsGetTableType", u"pusType")) : FTableType;
}

UNSIGNED16 TADSCursor::GetCharType() {
  return FHandle ? TableWord(FLib->FAdsGetTableCharType, u"AdsGetTableCharType", u"pusCharType") : FCharType;
}

TADSLockType TADSCursor::GetLockType() {
  if (!FHandle) return FLockType;
  // The reverse of ADSLockCode: 0 is compatible and any other value counts as proprietary.
  return TableWord(FLib->FAdsGetTableLockType, u"AdsGetTableLockType", u"pusLockType") == 0
             ? TADSLockType::ltCompatible
             : TADSLockType::ltProprietary;
}

UNSIGNED16 TADSCursor::GetCheckRights() {
  return FHandle ? TableWord(FLib->FAdsGetTableRights, u"AdsGetTableRights", u"pusRights") : FCheckRights;
}

void TADSCursor::Close() {
  if (!FHandle) return;
  const ADSHANDLE handle = FHandle;
  // The handle is given up before the call, so a refused close is reported once and the destructor
  // does not repeat it.
  FHandle = 0;
  if (GetTracing()) Trace(u"AdsCloseTable", {u"hTable", H(handle)});
  Check(FLib->FAdsCloseTable(handle));
}

void TADSCursor::OnTable(TAdsCloseTable AEntry, const char16_t* ACall) {
  if (GetTracing()) Trace(ACall, {u"hTable", H(FHandle)});
  Check(AEntry(FHandle));
}

void TADSCursor::Moved(bool ADump) {
  if (ADump) DumpColumns();
}

void TADSCursor::Skip(SIGNED32 ACount) {
  if (GetTracing()) Trace(u"AdsSkip", {u"hTable", H(FHandle), u"lRecs", static_cast<int>(ACount)});
  Check(FLib->FAdsSkip(FHandle, ACount));
  // The position is asked for when tracing is on, which saves an engine call per move otherwise.
  // Moving forward can run off the end and moving back off the start, so the matching end is
  // tested and no columns are dumped without a row.
  if (GetTracing()) Moved(ACount >= 0 ? !GetEOF() : !GetBOF());
}

void TADSCursor::Top() {
  OnTable(FLib->FAdsGotoTop, u"AdsGotoTop");
  // On an empty table there is no first row, and the dump is left out.
  if (GetTracing()) Moved(!GetBOF());
}

void TADSCursor::Bottom() {
  OnTable(FLib->FAdsGotoBottom, u"AdsGotoBottom");
  if (GetTracing()) Moved(!GetEOF());
}

UNSIGNED32 TADSCursor::GetRecNo() {
  UNSIGNED32 recNo = 0;
  const UNSIGNED32 rc = FLib->FAdsGetRecordNum(FHandle, 1, &recNo);
  if (GetTracing()) Trace(u"AdsGetRecordNum", {u"hTable", H(FHandle)});
  Check(rc);
  return recNo;
}

void TADSCursor::SetRecNo(UNSIGNED32 AValue) {
  if (GetTracing()) Trace(u"AdsGotoRecord", {u"hTable", H(FHandle), u"ulRec", AValue});
  Check(FLib->FAdsGotoRecord(FHandle, AValue));
  // A record number may lead to no row at all, so both ends are tested before the dump.
  if (GetTracing()) Moved(!GetEOF() && !GetBOF());
}

AnsiString TADSCursor::GetKeyColumns() {
  UNSIGNED8 buf[512] = {};
  // One byte less than the buffer is offered, so the last byte stays zero whatever the engine
  // writes.
  UNSIGNED16 len = 511;
  const UNSIGNED32 rc = FLib->FAdsGetKeyColumn(FHandle, buf, &len);
  AnsiString keys = rc == AE_SUCCESS ? ADSEngineBytes(buf, 511, len) : AnsiString();
  while (!keys.empty() && (keys.back() == ';' || keys.back() == 0)) keys.pop_back();
  if (GetTracing()) Trace(u"AdsGetKeyColumn", {u"hTable", H(FHandle), u"ucKeyColumn", keys});
  // A table without a key is an ordinary answer and gives an empty text. This test must stand
  // before the Check, which would raise.
  if (rc == AE_NO_KEY) return AnsiString();
  Check(rc);
  return keys;
}

TDateTime TADSCursor::GetLastUpdate() {
  UNSIGNED8 buf[33] = {};
  UNSIGNED16 len = sizeof buf;
  const UNSIGNED32 rc = FLib->FAdsGetLastTableUpdate(FHandle, buf, &len);
  const AnsiString date = rc == AE_SUCCESS ? ADSEngineBytes(buf, sizeof buf, len) : AnsiString();
  if (GetTracing()) Trace(u"AdsGetLastTableUpdate", {u"hTable", H(FHandle), u"ucDate", date});
  // Comes before the conversion, so an empty date from a failed call is never converted.
  Check(rc);
  double julian = 0;
  // The engine itself turns the text into a day number, so its date format need not be known here.
  // The fraction is dropped on the next line, leaving a whole day.
  Check(FLib->FAdsConvertStringToJulian(ADSText(date), static_cast<UNSIGNED16>(date.size()), &julian));
  return QXDate2DateTime(static_cast<int32_t>(std::trunc(julian - 1721425)));
}

void TADSCursor::Append() { OnTable(FLib->FAdsAppendRecord, u"AdsAppendRecord"); }
void TADSCursor::Delete() { OnTable(FLib->FAdsDeleteRecord, u"AdsDeleteRecord"); }
void TADSCursor::Recall() { OnTable(FLib->FAdsRecallRecord, u"AdsRecallRecord"); }
void TADSCursor::Post() { OnTable(FLib->FAdsWriteRecord, u"AdsWriteRecord"); }

bool TADSCursor::IsDeleted() {
  UNSIGNED16 flag = 0;
  const UNSIGNED32 rc = FLib->FAdsIsRecordDeleted(FHandle, &flag);
  if (GetTracing()) Trace(u"AdsIsRecordDeleted", {u"hTable", H(FHandle)});
  Check(rc);
  return flag != 0;
}

void TADSCursor::Lock(UNSIGNED32 ARecNo) {
  if (GetTracing()) Trace(u"AdsLockRecord", {u"hTable", H(FHandle), u"ulRec", ARecNo});
  Check(FLib->FAdsLockRecord(FHandle, ARecNo));
}

void TADSCursor::UnLock(UNSIGNED32 ARecNo) {
  if (GetTracing()) Trace(u"AdsUnlockRecord", {u"hTable", H(FHandle), u"ulRec", ARecNo});
  Check(FLib->FAdsUnLockRecord(FHandle, ARecNo));
}

void TADSCursor::CopyTable(const AnsiString& AFile, UNSIGNED16 AFilterOptions) {
  if (GetTracing())
    Trace(u"AdsCopyTable", {u"hTable", H(FHandle), u"usFilterOptions", static_cast<int>(AFilterOptions), u"pucFile", AFile});
  Check(FLib->FAdsCopyTable(FHandle, AFilterOptions, ADSText(AFile)));
}

void TADSCursor::EnableEncryption(const AnsiString& APassword) {
  // The password is deliberately left out of the arguments, so the trace shows the call and the
  // table but not the secret.
  if (GetTracing()) Trace(u"AdsEnableEncryption", {u"hTable", H(FHandle)});
  Check(FLib->FAdsEnableEncryption(FHandle, ADSText(APassword)));
}

void TADSCursor::DumpColumns() {
  // Reading values for the trace costs work for every column, so nothing is done when nobody
  // listens or AddColumns has not been called.
  if (!GetTracing() || FColumns->GetCount() == 0) return;
  Trace(TQXMoniEventKind::ekCmdDataOut, TQXMoniEventStep::esStart, u"Fetched", {});
  for (int i = 0; i < FColumns->GetCount(); ++i) {
    TADSVariable* var = FColumns->Items(i);
    const String label = var->DumpLabel(), type = var->DumpSQLDataType(), value = var->DumpValue();
    Trace(TQXMoniEventKind::ekCmdDataOut, TQXMoniEventStep::esProgress, u"Field",
          {u"N", i, u"Name", label, u"@Type", type, u"@Data", value});
  }
  Trace(TQXMoniEventKind::ekCmdDataOut, TQXMoniEventStep::esEnd, u"Fetched", {});
}

// ---------------------------------------------------------------------------------------------
// TADSColumnDef

TADSColumnDef::TADSColumnDef(TADSCursor* ACursor, int AIndex)
    : FPosition(static_cast<UNSIGNED32>(AIndex + 1)) {
  // AIndex counts from 0 and FPosition from 1. The first engine calls are checked by the library,
  // the later ones by the cursor, which can also trace their errors.
  TADSLib* lib = ACursor->GetLib();
  const ADSHANDLE handle = ACursor->GetHandle();
  const ADSFIELD field = FieldNo(FPosition);
  UNSIGNED8 name[129] = {};
  UNSIGNED16 nameLen = sizeof name;
  // The name is fetched by number, and the other properties as well, so two columns with the same
  // name do not get mixed up.
  lib->Check(lib->FAdsGetFieldName(handle, static_cast<UNSIGNED16>(FPosition), name, &nameLen));
  FName = ADSEngineBytes(name, sizeof name, nameLen);
  lib->Check(lib->FAdsGetFieldType(handle, field, &FFieldType));
  lib->Check(lib->FAdsGetFieldLength(handle, field, &FLength));
  switch (FFieldType) {
    case ADS_NUMERIC: {
      ACursor->Check(lib->FAdsGetFieldDecimals(handle, field, &FScale));
      // The length counts the sign, and the point when there are decimals; ADT tables count one
      // place more.
      int precision = static_cast<int>(FLength) - (ACursor->GetTableType() == TADSTableType::ttADT ? 1 : 0) -
                      (FScale != 0 ? 1 : 0);
      // A very short field could come out below zero, which would turn into a huge number in the
      // unsigned result; it becomes 0 instead.
      FPrecision = static_cast<UNSIGNED16>(precision > 0 ? precision : 0);
      break;
    }
    case ADS_MEMO: {
      FMemoType = ADS_MEMO;
      const UNSIGNED32 rc = lib->FAdsGetMemoDataType(handle, field, &FMemoType);
      // The engine may refuse to name a memo type for the field. That is no error here: the field
      // counts as a plain memo, and the value is set again in case the call changed it.
      if (rc == AE_INVALID_MEMO_TYPE)
        FMemoType = ADS_MEMO;
      else
        ACursor->Check(rc);
      break;
    }
    case ADS_DOUBLE:
    // Fifteen decimal digits are what a double holds reliably; the declared length is not used for
    // this.
    case ADS_CURDOUBLE: FPrecision = 15; break;
    case ADS_MONEY:
      // Fixed values: the engine is not asked for the decimals of a money field.
      FPrecision = 19;
      FScale = 4;
      break;
    default: break;
  }
  // One line sums up the queries above, written after they have all succeeded.
  if (ACursor->GetTracing())
    ACursor->Trace(u"AdsGetFieldXxx", {u"hTable", H(handle), u"usFld", FPosition, u"Name", FName, u"FieldType",
                                       static_cast<int>(FFieldType), u"MemoType", static_cast<int>(FMemoType),
                                       u"Length", FLength, u"Precision", static_cast<int>(FPrecision), u"Scale",
                                       static_cast<int>(FScale)});
}

}  // namespace Quonix
