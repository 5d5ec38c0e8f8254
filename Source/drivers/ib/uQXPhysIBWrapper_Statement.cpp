// One DSQL statement of the InterBase/Firebird client: prepare, describe, execute, cursors, the
// row counts and plan from the statement's information replies, and the value traces.
#include <cstring>

#include "uQXPhysIBWrapper.h"

namespace Quonix {

namespace {

// Cancel compares the client's version with these: a Firebird client below 205000000 or an
// InterBase client below 700000000 gets no cancel call.
constexpr int64_t CVFB2_5 = 205000000;
constexpr int64_t CVIB7 = 700000000;
constexpr int CSQLBooleanIB = 590;
// isc_dsql_free_statement's option that cancels the statement's running request on InterBase.
constexpr unsigned short CDSQLCancel = 4;
// Fetch takes this status, like 100, as the end of the rows and not as an error.
constexpr ISC_STATUS CEndOfCursor = 335544374;
// Reply room for the two larger requests, the texts of GetSQLInfoStr and the records item of
// GetRowCounts.
constexpr int CSQLInfoLen = 1025;

[[noreturn]] void BadReply() { QXAssertionFailed("a statement information reply of a bad shape", __FILE__, __LINE__); }

// Low byte first: the bytes 2C 01 give 300. Without the casts to uint8_t a char of 80 hex or more
// would be sign-extended and spoil the upper bits.
uint16_t Word(std::string_view AReply, size_t APos) {
  if (APos + 2 > AReply.size()) BadReply();
  return static_cast<uint16_t>(static_cast<uint8_t>(AReply[APos]) | static_cast<uint8_t>(AReply[APos + 1]) << 8);
}

// ALen bytes at APos as a little-endian number of up to 8 bytes.
int64_t Number(std::string_view AReply, size_t APos, size_t ALen) {
  // The limit of 8 also keeps the shifts below within 64 bits, so it must be tested before the
  // loop runs.
  if (ALen > 8 || APos + ALen > AReply.size()) BadReply();
  uint64_t v = 0;
  for (size_t i = 0; i < ALen; ++i) v |= uint64_t{static_cast<uint8_t>(AReply[APos + i])} << (8 * i);
  // A shorter number is signed in its own width.
  if (ALen > 0 && ALen < 8 && (v >> (8 * ALen - 1)) & 1) v |= ~uint64_t{0} << (8 * ALen);
  // The single byte FF comes out as -1, while FF 00 is 255 because the top bit of its two bytes is
  // clear. A length of 0 gives 0.
  return static_cast<int64_t>(v);
}

}  // namespace

// A reply is the item's code, a two-byte length and the value, so the value starts at offset 3.
// For example, the code followed by 04 00 03 00 00 00 yields 3. A reply that starts with another
// code raises, unlike in the two readers below.
int64_t IBSQLInfoInt(std::string_view AReply, uint8_t AItem) {
  if (AReply.empty() || static_cast<uint8_t>(AReply[0]) != AItem) BadReply();
  return Number(AReply, 3, Word(AReply, 1));
}

// An answer the server did not give, or gave truncated, becomes an empty string; a length that
// runs past the reply still raises. The truncation mark is looked for in the last byte of the
// view, so the caller has to pass the whole buffer.
AnsiString IBSQLInfoStr(std::string_view AReply, uint8_t AItem) {
  if (AReply.empty() || static_cast<uint8_t>(AReply[0]) != AItem) return AnsiString();
  if (static_cast<uint8_t>(AReply.back()) == isc_info_truncated) return AnsiString();
  const size_t len = Word(AReply, 1);
  if (3 + len > AReply.size()) BadReply();
  return AnsiString(AReply.substr(3, len));
}

// The records item wraps a list of inner items, each with its own code, length and value. The
// counts gather in a local array that is copied out at the end, so a false result or an exception
// leaves ACounts as it was.
bool IBSQLInfoCounts(std::string_view AReply, int64_t (&ACounts)[4]) {
  if (AReply.empty() || static_cast<uint8_t>(AReply[0]) != isc_info_sql_records) return false;
  const size_t total = Word(AReply, 1);
  if (total > 255) return false;
  if (3 + total > AReply.size()) BadReply();
  int64_t counts[4] = {0, 0, 0, 0};
  // Cut to the announced total, so that an inner length is checked against the list itself and not
  // against the unused rest of the buffer.
  const std::string_view body = AReply.substr(0, 3 + total);
  for (size_t pos = 3; pos < body.size();) {
    const uint8_t item = static_cast<uint8_t>(body[pos]);
    if (item == isc_info_end) break;
    const size_t len = Word(body, pos + 1);
    const int64_t value = Number(body, pos + 3, len);
    // The four request codes are consecutive, which makes the difference an index: 0 for select, 1
    // insert, 2 update, 3 delete. Other codes are stepped over, and the range test keeps the index
    // inside the array.
    if (item >= isc_info_req_select_count && item <= isc_info_req_delete_count)
      counts[item - isc_info_req_select_count] = value;
    // Three bytes of code and length plus the value; even an empty value moves the position on, so
    // the loop ends.
    pos += 3 + len;
  }
  std::memcpy(ACounts, counts, sizeof counts);
  return true;
}

// No statement handle is made here; the first Prepare allocates it. The two variable sets read the
// environment and the owner from this object while being built, which works because the TIBObject
// base is complete by then.
TIBStatement::TIBStatement(TIBDatabase* ADatabase, TIBTransaction* ATransaction, TObject* AOwningObj)
    : TIBObject(ADatabase->GetEnv(), AOwningObj),
      FDatabase(ADatabase),
      FTransaction(ATransaction),
      FInVars(std::make_unique<TIBVariables>(this)),
      FOutVars(std::make_unique<TIBVariables>(this)) {}

TIBStatement::~TIBStatement() {
  // Zero means that nothing was prepared, or that Unprepare or a lost connection has already
  // cleared the handle.
  if (FSTHandle == 0) return;
  // Raises nothing, and builds no error either: an error names its initiator, the owning
  // command, whose own destructor may be running this one (a statement left behind by a lost
  // connection, whose drop then fails). The drop also closes an open cursor; its status goes to a
  // vector of its own and is dropped with the handle.
  if (FEnv->GetTracing())
    FEnv->Trace(u"isc_dsql_free_statement", {u"stmt_handle", static_cast<int64_t>(FSTHandle), u"option", u"DSQL_drop"});
  ISC_STATUS_ARRAY status{};
  GetLib()->Fisc_dsql_free_statement(status, &FSTHandle, DSQL_drop);
}

// The number of parameter rows that fit in 32768 bytes, counting 28 bytes per row besides the bind
// areas. One SQL_LONG parameter takes 6, so 32768 / 34 gives 963 rows. A row larger than the whole
// limit would give 0 and is raised to 1.
int TIBStatement::GetMaximumBatchSize() const {
  if (FInVars->GetVarCount() == 0) return 1;
  int size = 28;
  for (int i = 0; i < FInVars->GetVarCount(); ++i) size += FInVars->GetItems(i)->GetBindSize();
  return std::max(1, 32768 / size);
}

// One parameter of a type outside these four rules the batch out; a statement without parameters
// passes.
bool TIBStatement::GetIB2007BatchSupported() const {
  for (int i = 0; i < FInVars->GetVarCount(); ++i) {
    const int type = FInVars->GetItems(i)->GetSQLDataType();
    if (type != SQL_VARYING && type != SQL_TEXT && type != SQL_SHORT && type != CSQLBooleanIB) return false;
  }
  return true;
}

AnsiString TIBStatement::EncodeSQL(const String& ASQL) { return FDatabase->GetEncoder()->Encode(ASQL); }

// Puts the statement in the finished state: Fetch returns false and Close does nothing until Open
// changes the flags. It changes fields alone and tells the server nothing, so an open cursor has
// to be closed with Close beforehand. Counts of -1 mean that none were reported.
void TIBStatement::Reset(bool AAllocate) {
  for (int64_t& n : FRows) n = -1;
  FEOF = true;
  FClosed = true;
  FSingleRecord = false;
  if (AAllocate) {
    FInVars->CheckBuff();
    FOutVars->CheckBuff();
  }
}

// Starts from one row and one variable on both sides, because the real numbers are not known yet.
// DescribeSelect and DescribeBind then size the sets, and they have to run after this and before
// values are read or set.
void TIBStatement::Prepare(const String& ASQL) {
  FInVars->SetRowCount(1);
  FOutVars->SetRowCount(1);
  FInVars->SetVarCount(1);
  FOutVars->SetVarCount(1);
  Reset(false);
  TIBLib* lib = GetLib();
  // A handle left from an earlier Prepare is used again; a new one is allocated only after a drop
  // or a lost connection.
  if (FSTHandle == 0) {
    if (FEnv->GetTracing()) FEnv->Trace(u"isc_dsql_allocate_statement", {u"db_handle", static_cast<int64_t>(FDatabase->GetDBHandle())});
    Check(lib->Fisc_dsql_allocate_statement(GetError()->GetStatusVector(), FDatabase->GetDBHandlePtr(), &FSTHandle));
  }
  const AnsiString sql = EncodeSQL(ASQL);
  if (FEnv->GetTracing())
    FEnv->Trace(u"isc_dsql_prepare", {u"tra_handle", static_cast<int64_t>(FTransaction->GetTRHandle()), u"stmt_handle",
                                      static_cast<int64_t>(FSTHandle), u"sql", ASQL, u"dialect", int{FDialect}});
  // Length 0 lets the client read up to the terminating zero: a text beyond 64 KB still goes whole.
  const unsigned short len = sql.size() <= 0xFFFF ? static_cast<unsigned short>(sql.size()) : 0;
  // The call also describes the result into the one-entry output descriptor and sets its sqld to
  // the true number of columns, from which DescribeSelect works.
  Check(lib->Fisc_dsql_prepare(GetError()->GetStatusVector(), FTransaction->GetTRHandlePtr(), &FSTHandle, len,
                               sql.c_str(), FDialect, FOutVars->GetXSQLDA()));
  // GetRowCounts decides by this type whether to ask for counts, so it has to be read anew for
  // each prepared text.
  Fsql_stmt_type = static_cast<int>(GetSQLInfoInt(isc_info_sql_stmt_type));
}

// With exactly one column Prepare has already filled the entry and no call is made. With five,
// AdjustCount replaces the descriptor by an empty one of five entries, which must be described
// again. With none the set shrinks to zero and the call is skipped.
void TIBStatement::DescribeSelect() {
  if (FOutVars->AdjustCount() && FOutVars->GetVarCount() > 0) {
    if (FEnv->GetTracing())
      FEnv->Trace(u"isc_dsql_describe", {u"stmt_handle", static_cast<int64_t>(FSTHandle), u"dialect", int{FDialect}});
    Check(GetLib()->Fisc_dsql_describe(GetError()->GetStatusVector(), &FSTHandle, FDialect, FOutVars->GetXSQLDA()));
  }
  for (int i = 0; i < FOutVars->GetVarCount(); ++i) FOutVars->GetItems(i)->CheckDescription(true);
}

// Prepare describes the columns but not the parameters, so the first call is unconditional. It
// fills one entry and reports the true count; a count other than one needs a second call on the
// resized descriptor.
void TIBStatement::DescribeBind() {
  auto describe = [this] {
    if (FEnv->GetTracing())
      FEnv->Trace(u"isc_dsql_describe_bind", {u"stmt_handle", static_cast<int64_t>(FSTHandle), u"dialect", int{FDialect}});
    Check(GetLib()->Fisc_dsql_describe_bind(GetError()->GetStatusVector(), &FSTHandle, FDialect, FInVars->GetXSQLDA()));
  };
  describe();
  if (FInVars->AdjustCount() && FInVars->GetVarCount() > 0) describe();
  for (int i = 0; i < FInVars->GetVarCount(); ++i) FInVars->GetItems(i)->CheckDescription(false);
}

// The output descriptor goes along with the execute, so a row the statement returns, as a
// procedure does, lands in FOutVars without a Fetch.
void TIBStatement::Execute(bool AForceGetCounts) {
  Reset(true);
  if (FEnv->GetTracing()) DumpInVars();
  if (FEnv->GetTracing())
    FEnv->Trace(u"isc_dsql_execute2", {u"tra_handle", static_cast<int64_t>(FTransaction->GetTRHandle()), u"stmt_handle",
                                       static_cast<int64_t>(FSTHandle), u"dialect", int{FDialect}});
  Check(GetLib()->Fisc_dsql_execute2(GetError()->GetStatusVector(), FTransaction->GetTRHandlePtr(), &FSTHandle,
                                     FDialect, FInVars->GetXSQLDA(), FOutVars->GetXSQLDA()));
  if (FEnv->GetTracing()) DumpOutVars(false);
  GetRowCounts(AForceGetCounts);
}

// With ASingleRecord the row arrives with the execute itself: FEOF stays true and FSingleRecord
// tells the first Fetch to hand that row over. Otherwise the output descriptor is null, a cursor
// opens and the rows come through Fetch.
void TIBStatement::Open(bool ASingleRecord) {
  Reset(true);
  if (FEnv->GetTracing()) DumpInVars();
  if (FEnv->GetTracing())
    FEnv->Trace(u"isc_dsql_execute2", {u"tra_handle", static_cast<int64_t>(FTransaction->GetTRHandle()), u"stmt_handle",
                                       static_cast<int64_t>(FSTHandle), u"dialect", int{FDialect}});
  Check(GetLib()->Fisc_dsql_execute2(GetError()->GetStatusVector(), FTransaction->GetTRHandlePtr(), &FSTHandle,
                                     FDialect, FInVars->GetXSQLDA(), ASingleRecord ? FOutVars->GetXSQLDA() : nullptr));
  // Set after Check, so a failed execute leaves the statement closed and a later Close sends
  // nothing.
  FClosed = false;
  if (ASingleRecord) {
    FSingleRecord = true;
    if (FEnv->GetTracing()) DumpOutVars(false);
  } else {
    FEOF = false;
  }
  GetRowCounts(false);
}

bool TIBStatement::Fetch() {
  // For a single record the first call returns true with the row Open has already read, and the
  // second returns false. FClosed is set as well, so a later Close makes no call for it.
  if (FEOF) {
    if (!FSingleRecord) return false;
    FSingleRecord = false;
    FClosed = true;
    return true;
  }
  if (FEnv->GetTracing())
    FEnv->Trace(u"isc_dsql_fetch", {u"stmt_handle", static_cast<int64_t>(FSTHandle), u"dialect", int{FDialect}});
  const ISC_STATUS status =
      GetLib()->Fisc_dsql_fetch(GetError()->GetStatusVector(), &FSTHandle, FDialect, FOutVars->GetXSQLDA());
  FEOF = status == 100 || status == CEndOfCursor;
  if (FEnv->GetTracing()) DumpOutVars(FEOF);
  // The end of the rows closes the cursor at once but keeps the statement prepared. The status
  // goes to Check in the other case alone, since the end would be reported as an error there.
  if (FEOF)
    Close();
  else
    Check(status);
  return !FEOF;
}

// Needs no statement handle and asks for no row counts, so FRows stays at -1. ATraceSQL, when not
// empty, is what the trace shows in place of the text that is executed.
void TIBStatement::ExecuteImmediate(const String& ASQL, const String& ATraceSQL) {
  Reset(true);
  if (FEnv->GetTracing()) DumpInVars();
  const AnsiString sql = EncodeSQL(ASQL);
  if (FEnv->GetTracing())
    FEnv->Trace(u"isc_dsql_execute_immediate",
                {u"db_handle", static_cast<int64_t>(FDatabase->GetDBHandle()), u"tra_handle",
                 static_cast<int64_t>(FTransaction->GetTRHandle()), u"sql", ATraceSQL.empty() ? ASQL : ATraceSQL,
                 u"dialect", int{FDialect}});
  const unsigned short len = sql.size() <= 0xFFFF ? static_cast<unsigned short>(sql.size()) : 0;
  Check(GetLib()->Fisc_dsql_execute_immediate(GetError()->GetStatusVector(), FDatabase->GetDBHandlePtr(),
                                              FTransaction->GetTRHandlePtr(), len, sql.c_str(), FDialect,
                                              FInVars->GetVarCount() > 0 ? FInVars->GetXSQLDA() : nullptr));
}

// Sends the rows of FInVars in one call; the client writes one count per row into the set's
// rows-affected array. The row count and the values must be in place before.
void TIBStatement::ExecuteBatch() {
  TIBLib* lib = GetLib();
  // The entry point is null when the loaded client does not offer it.
  if (!lib->Fisc_dsql_batch_execute) QXAssertionFailed("a client with batch execution", __FILE__, __LINE__);
  Reset(true);
  if (FEnv->GetTracing()) DumpInVars();
  const int rows = FInVars->GetRowCount();
  if (FEnv->GetTracing())
    FEnv->Trace(u"isc_dsql_batch_execute",
                {u"tra_handle", static_cast<int64_t>(FTransaction->GetTRHandle()), u"stmt_handle",
                 static_cast<int64_t>(FSTHandle), u"dialect", int{FDialect}, u"number_of_rows", rows});
  // One pointer per row, to the first entry of that row: with two variables, rows 0, 1 and 2 start
  // at entries 0, 2 and 4. The pointers hold as long as the set's buffer is not released.
  std::vector<XSQLVAR*> entries;
  if (FInVars->GetVarCount() > 0)
    for (int r = 0; r < rows; ++r) entries.push_back(FInVars->GetRowEntries(r));
  ISC_STATUS* vector = GetError()->GetStatusVector();
  const ISC_STATUS status =
      lib->Fisc_dsql_batch_execute(vector, FTransaction->GetTRHandlePtr(), &FSTHandle, FDialect, FInVars->GetXSQLDA(),
                                   static_cast<unsigned short>(rows), entries.empty() ? nullptr : entries.data(),
                                   FInVars->GetRowsAffected());
  // The batch's own failure outlives the describe, which reports through the same vector.
  ISC_STATUS_ARRAY failure;
  std::memcpy(failure, vector, sizeof failure);
  // The describe that follows takes sqln as the number of entries it may fill.
  if (XSQLDA* da = FInVars->GetXSQLDA()) da->sqln = da->sqld;
  try {
    DescribeBind();
  } catch (...) {
    // A failed describe is raised only after a good batch; after a failed one the batch's own
    // error is the one to report.
    if (status == 0) throw;
  }
  std::memcpy(vector, failure, sizeof failure);
  Check(status);
}

// AName serves the trace alone. After DSQL_close the handle stays valid for another execute,
// whereas DSQL_drop ends it.
void TIBStatement::Free(unsigned short AOption, const char16_t* AName) {
  if (FEnv->GetTracing())
    FEnv->Trace(u"isc_dsql_free_statement", {u"stmt_handle", static_cast<int64_t>(FSTHandle), u"option", AName});
  try {
    Check(GetLib()->Fisc_dsql_free_statement(GetError()->GetStatusVector(), &FSTHandle, AOption));
  } catch (const EIBNativeException& e) {
    // The statement died with its connection: nothing is left to free.
    if (e.GetKind() != TQXCommandExceptionKind::ekServerGone) throw;
    // Zero makes the next Prepare allocate a new handle and keeps the destructor from dropping
    // this one.
    FSTHandle = 0;
  }
}

// The flags change before the server is called, so if Free raises, a second Close returns at once
// and does not repeat the call.
void TIBStatement::Close() {
  if (FClosed) return;
  FClosed = true;
  FEOF = true;
  FSingleRecord = false;
  if (FSTHandle != 0) Free(DSQL_close, u"DSQL_close");
}

// Local memory goes first, so it is released even if the drop raises. Values fetched by reference
// may lie in the database's buffer and must not be used afterwards.
void TIBStatement::Unprepare() {
  FDatabase->GetBuffer()->Release();
  FInVars->SetRowCount(0);
  FOutVars->SetRowCount(0);
  FInVars->SetVarCount(0);
  FOutVars->SetVarCount(0);
  if (FSTHandle != 0) Free(DSQL_drop, u"DSQL_drop");
}

// InterBase cancels this one statement, while on Firebird the request goes to the whole attachment
// through FDatabase. For other brands and older versions it returns without doing anything or
// raising.
void TIBStatement::Cancel() {
  TIBLib* lib = GetLib();
  if (lib->GetBrand() == TQXPhysIBBrand::ibInterbase && lib->GetVersion() >= CVIB7) {
    if (lib->GetLoadedBrand() != TQXPhysIBBrand::ibInterbase) return;
    if (FEnv->GetTracing())
      FEnv->Trace(u"isc_dsql_free_statement", {u"stmt_handle", static_cast<int64_t>(FSTHandle), u"option", u"DSQL_cancel"});
    // The statement's thread uses the environment's vector meanwhile; it gets this one only when
    // the cancel itself fails.
    ISC_STATUS_ARRAY own{};
    // A copy, so the call cannot write to FSTHandle while the statement's own thread is using it.
    isc_stmt_handle handle = FSTHandle;
    const ISC_STATUS status = lib->Fisc_dsql_free_statement(own, &handle, CDSQLCancel);
    if (status != 0) {
      std::memcpy(GetError()->GetStatusVector(), own, sizeof own);
      Check(status);
    }
  } else if (lib->GetBrand() == TQXPhysIBBrand::ibFirebird && lib->GetVersion() >= CVFB2_5) {
    FDatabase->Cancel();
  }
}

// Asks for a single item. ALen is passed as a short, so it may not exceed 32767.
void TIBStatement::GetSQLInfo(uint8_t AItem, char* ABuffer, int ALen) {
  const char item = static_cast<char>(AItem);
  if (FEnv->GetTracing()) FEnv->Trace(u"isc_dsql_sql_info", {u"stmt_handle", static_cast<int64_t>(FSTHandle), u"info", int{AItem}});
  Check(GetLib()->Fisc_dsql_sql_info(GetError()->GetStatusVector(), &FSTHandle, 1, &item, static_cast<short>(ALen),
                                     ABuffer));
}

int64_t TIBStatement::GetSQLInfoInt(uint8_t AItem) {
  char buffer[64] = {};
  GetSQLInfo(AItem, buffer, sizeof buffer);
  return IBSQLInfoInt(std::string_view(buffer, sizeof buffer), AItem);
}

String TIBStatement::GetSQLInfoStr(uint8_t AItem) {
  std::string buffer(CSQLInfoLen, '\0');
  GetSQLInfo(AItem, buffer.data(), CSQLInfoLen);
  return FDatabase->GetEncoder()->Decode(IBSQLInfoStr(buffer, AItem));
}

// Which statements ask is a matter of the type: insert, update and delete do, a procedure does if
// forced, and the remaining types up to savepoint do not. A code above savepoint is asked as well.
void TIBStatement::GetRowCounts(bool AForceGetCounts) {
  switch (Fsql_stmt_type) {
    case isc_info_sql_stmt_insert:
    case isc_info_sql_stmt_update:
    case isc_info_sql_stmt_delete:
      break;
    case isc_info_sql_stmt_exec_procedure:
      if (!AForceGetCounts) return;
      break;
    default:
      if (Fsql_stmt_type <= isc_info_sql_stmt_savepoint) return;
  }
  // Inserts ask too: INSERT ... SELECT and an insert whose trigger skips the row are no one row.
  std::string buffer(CSQLInfoLen, '\0');
  GetSQLInfo(isc_info_sql_records, buffer.data(), CSQLInfoLen);
  // The result is not needed: when the reply holds no counts, FRows keeps the -1 that Reset gave
  // it.
  IBSQLInfoCounts(buffer, FRows);
}

// Row 0 is shown on the variable's own line, and the further rows of a parameter array follow as
// lines of their own.
void TIBStatement::DumpInVars() {
  if (FInVars->GetVarCount() == 0) return;
  FEnv->Trace(TQXMoniEventKind::ekCmdDataIn, TQXMoniEventStep::esStart, u"Sent", {});
  for (int i = 0; i < FInVars->GetVarCount(); ++i) {
    TIBVariable* v = FInVars->GetItems(i);
    FEnv->Trace(TQXMoniEventKind::ekCmdDataIn, TQXMoniEventStep::esProgress, u"Var",
                {u"N", i, u"Name", v->GetDumpLabel(), u"@Type", v->DumpSQLDataType(), u"Prec", v->Getsqlprecision(),
                 u"Scale", v->Getsqlscale(), u"Size", v->GetDataSize(), u"@Data(0)", v->DumpValue(0)});
    for (int row = 1; row < FInVars->GetRowCount(); ++row)
      FEnv->Trace(TQXMoniEventKind::ekCmdDataIn, TQXMoniEventStep::esProgress, u"  ... Data",
                  {u"I", row, u"@V", v->DumpValue(row)});
  }
  FEnv->Trace(TQXMoniEventKind::ekCmdDataIn, TQXMoniEventStep::esEnd, u"Sent", {});
}

void TIBStatement::DumpOutVars(bool AEof) {
  // At the end of the cursor no new row was delivered, so the buffer holds nothing to show.
  if (FOutVars->GetVarCount() == 0 || AEof) return;
  FEnv->Trace(TQXMoniEventKind::ekCmdDataOut, TQXMoniEventStep::esStart, u"Fetched", {});
  for (int i = 0; i < FOutVars->GetVarCount(); ++i) {
    TIBVariable* v = FOutVars->GetItems(i);
    FEnv->Trace(TQXMoniEventKind::ekCmdDataOut, TQXMoniEventStep::esProgress, u"Var",
                {u"N", i, u"@Type", v->DumpSQLDataType(), u"Prec", v->Getsqlprecision(), u"Scale", v->Getsqlscale(),
                 u"Size", v->GetDataSize(), u"@Data", v->DumpValue(0)});
  }
  FEnv->Trace(TQXMoniEventKind::ekCmdDataOut, TQXMoniEventStep::esEnd, u"Fetched", {});
}

}  // namespace Quonix
