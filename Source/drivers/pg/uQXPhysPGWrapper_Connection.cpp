// The PostgreSQL connection wrapper and large objects.
#include "RtlFormat.h"
#include "RtlSocket.h"
#include "RtlString.h"
#include "uQXPhysCharset.h"
#include "uQXPhysPGWrapper.h"

namespace Quonix {

// ---------------------------------------------------------------------------------------------
// TPgConnection

TPgConnection::TPgConnection(TPgEnv* AEnv, TObject* AOwningObj) : TPgConnection(AEnv, nullptr, AOwningObj) {
  // The delegated constructor leaves the wrapper as a borrower; the flag is raised afterwards so
  // that Connect passes its assertion and Disconnect finishes the handle.
  FOwnHandle = true;
}

// Wraps a handle that somebody else opened. With FOwnHandle false, Connect is refused by its
// assertion and Disconnect leaves the handle open and still set. The encoder works through a raw
// pointer to FBuffer, so the two belong together for the wrapper's life.
TPgConnection::TPgConnection(TPgEnv* AEnv, PGconn* AHandle, TObject* AOwningObj)
    : TPgObject(AEnv, AOwningObj),
      FOwnHandle(false),
      FBuffer(std::make_unique<TQXBuffer>()),
      FEncoder(std::make_unique<TQXEncoder>(FBuffer.get())),
      FTypesManager(std::make_unique<TPgTypesManager>(this)),
      FHandle(AHandle) {
  // The driver switches to UTF-8 after connecting when the client encoding is UTF8.
  FEncoder->SetEncoding(TQXEncoding::ecANSI);
}

// For a borrowed handle this still matters: Disconnect takes in rows under way and drops the
// notices, without finishing the handle.
TPgConnection::~TPgConnection() {
  if (FHandle) Disconnect();
}

// The client returns null for an absent field or parameter; it becomes an empty string here, so
// callers pass its results straight in.
String TPgConnection::DecodeText(const char* AText) const {
  return AText ? FEncoder->Decode(std::string_view(AText)) : String();
}

// Opens the session and leaves the wrapper either fully connected or without a handle. A handle
// from an earlier Connect is finished first.
void TPgConnection::Connect(const String& AConnStr) {
  QX_ASSERT(FOwnHandle);
  if (FHandle) Disconnect();
  // INT32_MAX and 0 mean "not asked yet". Both caches describe one server, so they are dropped
  // before another one may answer.
  FIntegerDateTimes = INT32_MAX;
  FServerVersion = 0;
  try {
    // A failed attempt normally still returns a handle, which carries the error text. It is
    // therefore stored before Check, and the catch block has to finish it.
    FHandle = GetLib()->FPQconnectdb(Utf8Encode(AConnStr).c_str());
    if (FEnv->GetTracing())
      FEnv->Trace(u"PQconnectdb", {u"@ConnInfo", PgMaskConnInfo(AConnStr), u"Result", static_cast<const void*>(FHandle)});
    Check();
    // The receiver gets this object's address, so the wrapper must not move or die while the
    // handle can still deliver notices.
    GetLib()->FPQsetNoticeReceiver(FHandle, NoticeReceiver, this);
    // Comes after Check because asking for the server version needs a working connection; the
    // answer is cached for later callers.
    FTypesManager->Connected(GetServerVersion());
  } catch (...) {
    // The exception already holds its own copy of the message, so the handle it was read from can
    // go before the rethrow.
    Disconnect();
    throw;
  }
}

// Rows under way are read first, because that needs the live handle.
void TPgConnection::Disconnect() {
  // Rows still on their way stay readable, as a whole result does.
  if (FStreaming) KeepStreamedRows();
  if (FEnv->GetTracing()) FEnv->Trace(u"PQfinish", {u"ppgconn", static_cast<const void*>(FHandle)});
  ClearNotices();
  // A borrowed handle stays in FHandle; an owned one is reset to null, which keeps the destructor
  // or a second call from finishing it twice.
  if (FHandle && FOwnHandle) {
    GetLib()->FPQfinish(FHandle);
    FHandle = nullptr;
  }
}

// Raises unless the connection is usable, with the status as the error code. A null handle reports
// a bad status too, so it also ends in DoError. The text is right-trimmed because client messages
// end in a line break.
void TPgConnection::Check() {
  const ConnStatusType status = GetLib()->FPQstatus(FHandle);
  if (status != CONNECTION_OK) DoError(TrimRight(DecodeText(GetLib()->FPQerrorMessage(FHandle))), status);
}

// Turns a failed result into an exception; it does not free AResult, which stays with the caller.
// A null result counts as a fatal error in the client, so callers may pass one to have the
// connection's message raised.
void TPgConnection::CheckResult(PGresult* AResult, TObject* AOwningObj, int ATextOffset) {
  const ExecStatusType status = GetLib()->FPQresultStatus(AResult);
  // Any other status goes on to the error path, including an empty query, COPY OUT and a single
  // streamed row, which the streaming code filters out before it checks.
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_COPY_IN) return;
  auto error = std::make_unique<EPgNativeException>();
  ReadResultError(AResult, error.get(), ATextOffset);
  if (FEnv->GetTracing())
    FEnv->Trace(TQXMoniEventKind::ekError, TQXMoniEventStep::esProgress, u"ERROR: " + error->GetErrors(0)->GetMessage(),
                {u"Status", static_cast<int>(status)});
  // Ownership of the exception moves away here, so the trace above has to come first. Its
  // GetErrors(0) exists because ReadResultError appends one entry per call.
  QXException(AOwningObj, std::move(error));
}

// Appends one entry to AException without clearing it, so the same code serves a single error and
// a growing list of notices. ATextOffset is the length of the text put before the caller's SQL.
void TPgConnection::ReadResultError(const PGresult* AResult, EPgNativeException* AException, int ATextOffset) {
  TPgLib* lib = GetLib();
  auto field = [&](int ACode) { return DecodeText(lib->FPQresultErrorField(AResult, ACode)); };
  String message = field(PG_DIAG_MESSAGE_PRIMARY);
  // A result the client made itself (a lost connection, no result at all) has no fields: its
  // text, or the connection's, is the message.
  if (message.empty()) message = TrimRight(DecodeText(lib->FPQresultErrorMessage(AResult)));
  if (message.empty()) message = TrimRight(DecodeText(lib->FPQerrorMessage(FHandle)));
  // "S" is in the server's language; "V" (servers 9.6 on) is not, and notices are told apart by it.
  String severity = field(PG_DIAG_SEVERITY_NONLOCALIZED);
  if (severity.empty()) severity = field(PG_DIAG_SEVERITY);
  int position = StrToIntDef(field(PG_DIAG_STATEMENT_POSITION), 0);
  // Makes the position count from the start of the caller's own SQL: with a prefix of 26
  // characters, server position 30 becomes 4. A position inside the prefix, or 0 for none, is left
  // as it is.
  if (position > ATextOffset) position -= ATextOffset;
  AException->AppendError(severity, field(PG_DIAG_SQLSTATE), message, field(PG_DIAG_MESSAGE_DETAIL),
                          field(PG_DIAG_MESSAGE_HINT), position,
                          StrToIntDef(field(PG_DIAG_INTERNAL_POSITION), 0), field(PG_DIAG_INTERNAL_QUERY),
                          field(PG_DIAG_CONTEXT), field(PG_DIAG_SOURCE_FILE),
                          StrToIntDef(field(PG_DIAG_SOURCE_LINE), 0), field(PG_DIAG_SOURCE_FUNCTION));
}

void TPgConnection::NoticeReceiver(void* AArg, const PGresult* AResult) {
  auto* self = static_cast<TPgConnection*>(AArg);
  // Called from inside the client library: nothing may unwind through it.
  try {
    // The list is created by the first notice and grows until ClearNotices, which execution calls
    // before each new command.
    if (!self->FNotices) self->FNotices = std::make_unique<EPgNativeException>();
    self->ReadResultError(AResult, self->FNotices.get());
  } catch (...) {
  }
}

// Hands over to the streaming statement, so FStreaming must be set; Disconnect tests it before the
// call.
void TPgConnection::KeepStreamedRows() { FStreaming->KeepStreamedRows(); }

void TPgConnection::ExecuteQuery(const String& ASQL) { ExecuteQuery(ASQL, ASQL); }

// ATraceSQL is what the trace shows in place of ASQL, so a caller can keep part of the text out of
// it. ATextOffset is passed on for error positions.
void TPgConnection::ExecuteQuery(const String& ASQL, const String& ATraceSQL, int ATextOffset) {
  if (FEnv->GetTracing()) FEnv->Trace(u"PQexec", {u"ppgconn", static_cast<const void*>(FHandle), u"sql", ATraceSQL});
  ClearNotices();
  // The holder frees the result even when CheckResult raises. PQexec waits for the whole answer
  // and returns one result, the last one when the text holds several commands.
  TPgResultHolder result(GetLib(), GetLib()->FPQexec(GetHandle(), FEncoder->Encode(ASQL).c_str()));
  CheckResult(result.Get(), FOwningObj, ATextOffset);
}

// Returns the hash computed by the client library, or an empty string when that library has no
// such function; the caller has to tell that case from a hash.
String TPgConnection::EncryptPassword(const String& APassword, const String& AUser) {
  TPgLib* lib = GetLib();
  if (!lib->FPQencryptPasswordConn) return String();
  // No algorithm: the client asks the server which one it stores.
  char* hashed = lib->FPQencryptPasswordConn(GetHandle(), FEncoder->EncodeSecret(APassword).c_str(),
                                             FEncoder->Encode(AUser).c_str(), nullptr);
  if (FEnv->GetTracing())
    FEnv->Trace(u"PQencryptPasswordConn", {u"conn", static_cast<const void*>(FHandle), u"passwd", u"***", u"user",
                                           AUser, u"Result", String(hashed ? u"***" : u"NULL")});
  if (!hashed) {
    String message = TrimRight(DecodeText(lib->FPQerrorMessage(FHandle)));
    // Gives DoError a text even when the client left none on the connection.
    if (message.empty()) message = u"could not encrypt the password";
    DoError(message, 0);
    return String();
  }
  const String result = DecodeText(hashed);
  // The hash was allocated by the client library and must go back through its own free function,
  // after DecodeText has made a copy.
  lib->FPQfreemem(hashed);
  return result;
}

// Reads a value the server has already reported to the client, without a round trip. A parameter
// the server does not report gives an empty string.
String TPgConnection::GetParameterStatus(const String& AName) {
  const String result = DecodeText(GetLib()->FPQparameterStatus(FHandle, Utf8Encode(AName).c_str()));
  if (FEnv->GetTracing())
    FEnv->Trace(u"PQparameterStatus",
                {u"conn", static_cast<const void*>(FHandle), u"ParamName", AName, u"Result", result});
  return result;
}

int TPgConnection::GetTransactionStatus() {
  // Rows on their way keep the session active: they are kept first, as a whole result was.
  const int result = GetLib()->FPQtransactionStatus(GetHandle());
  if (FEnv->GetTracing())
    FEnv->Trace(u"PQtransactionStatus", {u"conn", static_cast<const void*>(FHandle), u"Result", result});
  return result;
}

// Asked once per session, then served from FServerVersion until Connect resets it.
int64_t TPgConnection::GetServerVersion() {
  if (FServerVersion != 0) return FServerVersion;
  TPgLib* lib = GetLib();
  if (lib->FPQserverVersion) {
    const int version = lib->FPQserverVersion(FHandle);
    if (FEnv->GetTracing())
      FEnv->Trace(u"PQserverVersion", {u"conn", static_cast<const void*>(FHandle), u"Result", version});
    // The client gives version 0 for a bad connection; Check raises then, before a zero could be
    // taken as the version.
    Check();
    // Version 9.6.3 arrives as 90603 and is kept as 906030000. The widening comes before the
    // multiplication because a number from 214749 on would overflow 32 bits.
    FServerVersion = int64_t{version} * 10000;
  } else {
    FServerVersion = QXVerStr2Int(GetParameterStatus(u"server_version"));
  }
  return FServerVersion;
}

// The field holds the result of CompareText, so 0 means "on", INT32_MAX means not asked yet and
// other values mean "off". A server that reports nothing counts as "off".
bool TPgConnection::GetIntegerDateTimes() {
  if (FIntegerDateTimes == INT32_MAX) FIntegerDateTimes = CompareText(GetParameterStatus(u"integer_datetimes"), u"on");
  return FIntegerDateTimes == 0;
}

String TPgConnection::GetClientEncoding() {
  TPgLib* lib = GetLib();
  const String result = DecodeText(lib->Fpg_encoding_to_char(lib->FPQclientEncoding(FHandle)));
  if (FEnv->GetTracing())
    FEnv->Trace(u"PQclientEncoding", {u"conn", static_cast<const void*>(FHandle), u"Result", result});
  return result;
}

// Changes the encoding of the session but not FEncoder; FollowClientEncoding brings the encoder in
// line afterwards.
void TPgConnection::SetClientEncoding(const String& AValue) {
  if (FEnv->GetTracing())
    FEnv->Trace(u"PQsetClientEncoding", {u"conn", static_cast<const void*>(FHandle), u"encoding", AValue});
  const int result = GetLib()->FPQsetClientEncoding(GetHandle(), FEncoder->Encode(AValue).c_str());
  if (result != 0) {
    // The client refuses a name it does not know without a text of its own.
    String message = TrimRight(DecodeText(GetLib()->FPQerrorMessage(FHandle)));
    if (message.empty()) message = Format(u"invalid client encoding \"%s\"", {AValue});
    DoError(message, result);
  }
  // The call may have succeeded on a connection that has gone bad since, so the status is checked
  // as well.
  Check();
}

// Sets FEncoder to the encoding the session uses now. UTF-8 needs no table; other names are mapped
// to the name the system's converter knows.
void TPgConnection::FollowClientEncoding() {
  // The server's names (pg_encoding_to_char) of the sets a client may use. PostgreSQL's SJIS
  // carries the Windows extensions, hence code page 932.
  static constexpr TQXPhysCharsetName CEncodings[] = {
      {u"BIG5", u"BIG5"},           {u"EUC_CN", u"EUC-CN"},         {u"EUC_JP", u"EUC-JP"},
      {u"EUC_JIS_2004", u"EUC-JISX0213"}, {u"EUC_KR", u"EUC-KR"},   {u"EUC_TW", u"EUC-TW"},
      {u"GB18030", u"GB18030"},     {u"GBK", u"GBK"},               {u"ISO_8859_5", u"ISO-8859-5"},
      {u"ISO_8859_6", u"ISO-8859-6"}, {u"ISO_8859_7", u"ISO-8859-7"}, {u"ISO_8859_8", u"ISO-8859-8"},
      {u"JOHAB", u"JOHAB"},         {u"KOI8R", u"KOI8-R"},          {u"KOI8U", u"KOI8-U"},
      {u"LATIN1", u"ISO-8859-1"},   {u"LATIN2", u"ISO-8859-2"},     {u"LATIN3", u"ISO-8859-3"},
      {u"LATIN4", u"ISO-8859-4"},   {u"LATIN5", u"ISO-8859-9"},     {u"LATIN6", u"ISO-8859-10"},
      {u"LATIN7", u"ISO-8859-13"},  {u"LATIN8", u"ISO-8859-14"},    {u"LATIN9", u"ISO-8859-15"},
      {u"LATIN10", u"ISO-8859-16"}, {u"SJIS", u"CP932"},            {u"SHIFT_JIS_2004", u"SHIFT_JISX0213"},
      {u"UHC", u"CP949"},           {u"WIN866", u"CP866"},          {u"WIN874", u"CP874"},
      {u"WIN1250", u"WINDOWS-1250"}, {u"WIN1251", u"WINDOWS-1251"}, {u"WIN1252", u"WINDOWS-1252"},
      {u"WIN1253", u"WINDOWS-1253"}, {u"WIN1254", u"WINDOWS-1254"}, {u"WIN1255", u"WINDOWS-1255"},
      {u"WIN1256", u"WINDOWS-1256"}, {u"WIN1257", u"WINDOWS-1257"}, {u"WIN1258", u"WINDOWS-1258"},
      {u"MULE_INTERNAL", nullptr},
  };
  const String encoding = GetClientEncoding();
  if (SameText(encoding, u"UTF8") || SameText(encoding, u"UNICODE")) {
    FEncoder->SetCharset(String());
    FEncoder->SetEncoding(TQXEncoding::ecUTF8);
    return;
  }
  // Looked up before the encoder is touched: if the lookup raises, the encoder keeps its previous
  // settings.
  const String system = QXPhysCharsetSystemName(CEncodings, encoding, FOwningObj, PgLayers(), 1510);
  FEncoder->SetEncoding(TQXEncoding::ecANSI);
  FEncoder->SetCharset(system, PgLayers(), encoding);
}

// With the counter at 4 the next name is 5STM. Statements and cursors share the counter, so their
// names do not collide within the connection. A name starting with a digit must be quoted in SQL
// text.
String TPgConnection::GenerateName() { return Format(u"%dSTM", {static_cast<int64_t>(++FStmtIDCounter)}); }

// Asks the server to stop the running query. Without all three cancel functions in the client
// library it returns silently and the query goes on.
void TPgConnection::Abort() {
  TPgLib* lib = GetLib();
  if (!lib->FPQgetCancel || !lib->FPQcancel || !lib->FPQfreeCancel) return;
  PGcancel* cancel = lib->FPQgetCancel(FHandle);
  if (!cancel) return;  // no connection to cancel on
  // The running query's thread uses the connection's buffer: the cancel text has its own.
  char text[256] = {};
  // The size passed leaves the last byte of the zeroed buffer alone, so the text stays terminated.
  // Success means the request was sent; the query itself then fails, or finishes, in its own
  // thread.
  const int result = lib->FPQcancel(cancel, text, 255);
  // Freed before the result is looked at, because DoError may leave by exception.
  lib->FPQfreeCancel(cancel);
  if (FEnv->GetTracing())
    FEnv->Trace(u"PQcancel", {u"conn", static_cast<const void*>(FHandle), u"FPQcancel", result});
  if (result == 0) DoError(TrimRight(DecodeText(text)), lib->FPQstatus(FHandle));
}

// Waits a bounded time for data from the server. True says that bytes were read, not that a
// notification is complete; ReadNotifies tells that.
bool TPgConnection::CheckForInput() {
  const int socket = GetSocket();
  // The client gives a negative socket when there is no connection, and that must not reach the
  // wait.
  if (socket < 0 || !WaitReadable(socket, 100)) return false;
  ConsumeInput();
  return true;
}

int TPgConnection::GetSocket() { return GetLib()->FPQsocket(FHandle); }

void TPgConnection::ConsumeInput() {
  // A zero return means trouble, and Check raises when the connection's status has gone bad with
  // it.
  if (GetLib()->FPQconsumeInput(FHandle) == 0) Check();
}

// Takes one notification from the client's queue per call, so a caller repeats it until it returns
// false. The outputs are reset then and hold nothing of an earlier one.
bool TPgConnection::ReadNotifies(String& AName, int& AProcID, String& AParameter) {
  PGnotify* notify = GetLib()->FPQnotifies(FHandle);
  if (!notify) {
    AName.clear();
    AProcID = 0;
    AParameter.clear();
    return false;
  }
  AName = DecodeText(notify->relname);
  AProcID = notify->be_pid;
  AParameter = DecodeText(notify->extra);
  // The strings live in the same block as the notification, so both are decoded first and one call
  // frees everything.
  GetLib()->FPQfreemem(notify);
  return true;
}

// ---------------------------------------------------------------------------------------------
// TPgLargeObject

namespace {
// Mode bits the server defines for lo_open; a writable object gets both, 0x60000.
constexpr int CInvRead = 0x40000, CInvWrite = 0x20000;
}

TPgLargeObject::TPgLargeObject(TPgConnection* AConnection, bool AReadOnly, TObject* AOwningObj, uint32_t AObjOid)
    : TPgObject(AConnection->GetEnv(), AOwningObj), FConnection(AConnection), FReadOnly(AReadOnly), FObjOid(AObjOid) {}

// An object left open is closed as by Close, so a block that Open began is committed, not rolled
// back.
TPgLargeObject::~TPgLargeObject() {
  if (!FIsOpen) return;
  try {
    Close();
  } catch (...) {  // a destructor cannot report it; the server drops the descriptor with the block
  }
}

// Must be called before the next command on the connection, which would replace the client's text.
// Without a text it builds one such as "could not open large object".
String TPgLargeObject::ErrorText(const String& AOperation) {
  String message = TrimRight(FConnection->GetEncoder()->Decode(
      std::string_view(GetLib()->FPQerrorMessage(FConnection->GetHandle()))));
  return message.empty() ? u"could not " + AOperation + u" large object" : message;
}

void TPgLargeObject::EndOwnBlock(bool ACommit) {
  if (!FOwnBlock) return;
  // Cleared before the command runs, so a COMMIT or ROLLBACK that fails is not sent again by a
  // later call.
  FOwnBlock = false;
  FConnection->ExecuteQuery(ACommit ? u"COMMIT" : u"ROLLBACK");
}

void TPgLargeObject::CheckReadWrite() {
  // Refused before the client is asked, so the client's last text has nothing to do with it.
  if (FReadOnly) DoError(u"could not write read-only large object", -1);
}

void TPgLargeObject::CreateObj() {
  PGconn* conn = FConnection->GetHandle();
  // Creates the object without opening it and outside any block of its own: in autocommit it
  // exists for good at once, even if Open fails later. OID 0 is the failure value.
  FObjOid = GetLib()->Flo_creat(conn, 0);
  if (FEnv->GetTracing())
    FEnv->Trace(u"lo_creat", {u"conn", static_cast<const void*>(conn), u"objoid", static_cast<int64_t>(FObjOid)});
  if (FObjOid == 0) DoError(ErrorText(u"create"), 0);
}

void TPgLargeObject::Open() {
  QX_ASSERT(!FIsOpen);
  PGconn* conn = FConnection->GetHandle();
  // A descriptor lives until its transaction ends: in autocommit that is the open call itself.
  if (FConnection->GetTransactionStatus() == PQTRANS_IDLE) {
    FConnection->ExecuteQuery(u"BEGIN");
    FOwnBlock = true;
  }
  const int mode = FReadOnly ? CInvRead : CInvRead | CInvWrite;
  const int handle = GetLib()->Flo_open(conn, FObjOid, mode);
  if (FEnv->GetTracing())
    FEnv->Trace(u"lo_open", {u"conn", static_cast<const void*>(conn), u"objoid", static_cast<int64_t>(FObjOid),
                             u"mode", mode, u"objhandle", handle});
  if (handle < 0) {
    // The text is saved first because the ROLLBACK would overwrite the client's message.
    const String text = ErrorText(u"open");
    EndOwnBlock(false);
    DoError(text, handle);
    return;
  }
  FObjHandle = handle;
  // A separate flag is needed because 0 is a valid descriptor.
  FIsOpen = true;
}

void TPgLargeObject::Close() {
  QX_ASSERT(FIsOpen);
  PGconn* conn = FConnection->GetHandle();
  const int result = GetLib()->Flo_close(conn, FObjHandle);
  if (FEnv->GetTracing())
    FEnv->Trace(u"lo_close", {u"conn", static_cast<const void*>(conn), u"objoid", static_cast<int64_t>(FObjOid),
                              u"objhandle", FObjHandle, u"Result", result});
  // The state is reset before the result is judged, so that after a failure the destructor does
  // not close the object a second time.
  FIsOpen = false;
  FPosition = 0;
  FObjHandle = 0;
  if (result < 0) {
    const String text = ErrorText(u"close");
    EndOwnBlock(false);
    DoError(text, result);
    return;
  }
  // This COMMIT makes the writes permanent when Open began the block. If it fails, the error
  // leaves Close with the object already marked closed.
  EndOwnBlock(true);
}

// Deletes the object on the server within the current transaction, without starting a block. It is
// refused for a read-only object.
void TPgLargeObject::UnLink() {
  QX_ASSERT(FObjHandle == 0);
  CheckReadWrite();
  PGconn* conn = FConnection->GetHandle();
  const int result = GetLib()->Flo_unlink(conn, FObjOid);
  if (FEnv->GetTracing())
    FEnv->Trace(u"lo_unlink",
                {u"conn", static_cast<const void*>(conn), u"objoid", static_cast<int64_t>(FObjOid), u"Result", result});
  if (result < 0) DoError(ErrorText(u"unlink"), result);
}

// Moves the server's position and mirrors it in FPosition, which changes only on success. Offsets
// and results are int, so a position beyond 2147483647 cannot be expressed.
int TPgLargeObject::Seek(int AOffset, int ASeekOrigin) {
  PGconn* conn = FConnection->GetHandle();
  const int result = GetLib()->Flo_lseek(conn, FObjHandle, AOffset, ASeekOrigin);
  if (FEnv->GetTracing())
    FEnv->Trace(u"lo_lseek", {u"conn", static_cast<const void*>(conn), u"objoid", static_cast<int64_t>(FObjOid),
                              u"objhandle", FObjHandle, u"offset", AOffset, u"seekorigin", ASeekOrigin, u"Result",
                              result});
  if (result < 0) {
    DoError(ErrorText(u"lseek"), result);
    return result;
  }
  FPosition = result;
  return result;
}

// Costs two round trips: at position 100 of a 5000-byte object it seeks to the end, gets 5000, and
// seeks back to 100.
int TPgLargeObject::GetLen() {
  const int position = FPosition;
  const int result = Seek(0, SEEK_END);
  Seek(position, SEEK_SET);
  return result;
}

// May return fewer bytes than asked, and 0 at the end: 4096 bytes asked at position 4096 of a
// 5000-byte object give 904. FPosition moves by what was read.
int TPgLargeObject::Read(void* ABuff, int ABuffLen) {
  QX_ASSERT(FIsOpen);
  PGconn* conn = FConnection->GetHandle();
  const int result = GetLib()->Flo_read(conn, FObjHandle, static_cast<char*>(ABuff), static_cast<size_t>(ABuffLen));
  if (FEnv->GetTracing())
    FEnv->Trace(u"lo_read", {u"conn", static_cast<const void*>(conn), u"objoid", static_cast<int64_t>(FObjOid),
                             u"objhandle", FObjHandle, u"buflen", ABuffLen, u"Result", result});
  if (result < 0) {
    DoError(ErrorText(u"read"), result);
    return 0;
  }
  FPosition += result;
  return result;
}

// Returns the number of bytes written and moves FPosition by it. In a block that Open began, the
// data becomes permanent with the COMMIT in Close.
int TPgLargeObject::Write(const void* ABuff, int ABuffLen) {
  QX_ASSERT(FIsOpen);
  CheckReadWrite();
  PGconn* conn = FConnection->GetHandle();
  const int result =
      GetLib()->Flo_write(conn, FObjHandle, static_cast<const char*>(ABuff), static_cast<size_t>(ABuffLen));
  if (FEnv->GetTracing())
    FEnv->Trace(u"lo_write", {u"conn", static_cast<const void*>(conn), u"objoid", static_cast<int64_t>(FObjOid),
                              u"objhandle", FObjHandle, u"buflen", ABuffLen, u"Result", result});
  if (result < 0) {
    DoError(ErrorText(u"write"), result);
    return 0;
  }
  FPosition += result;
  return result;
}

}  // namespace Quonix
