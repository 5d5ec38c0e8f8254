// The PostgreSQL client library object, the environment, the wrapper base and the native errors.
#include "uQXPhysPGWrapper.h"

#include "RtlFiles.h"
#include "RtlFormat.h"
#include "RtlString.h"
#include "uQXStanStorage.h"

namespace Quonix {

// Binds the PostgreSQL client library at run time and turns its failures into exceptions. Load
// settles the file name and loads it, LoadEntries fills the function pointers inherited from
// TPgEntries, and Unload nulls them again, so they may be called only in between. A failure known
// as one text goes through DoError into the short AppendError, which judges it by its wording. A
// failure with an SQLSTATE goes into the long AppendError, which judges it by that code. Both add
// a TQXPgError item to the exception. PgMaskConnInfo stands apart and hides passwords in a
// connection string meant for traces.
const TQXStringArray& PgLayers() {
  static const TQXStringArray layers{u"Phys", u"PG"};
  return layers;
}

const TQXStringArray& PgLibLayers() {
  static const TQXStringArray layers{u"Phys", u"PG", u"libpq"};
  return layers;
}

// ---------------------------------------------------------------------------------------------
// TPgLib

TPgLib::TPgLib(TObject* AOwningObj) : TQXLibrary(u"PG", AOwningObj) {}

// The call belongs here and not in the base destructor: by the time that one runs, a virtual call
// no longer reaches this class's override.
TPgLib::~TPgLib() { Unload(); }

void TPgLib::Load(const String& AVendorHome, const String& AVendorLib) {
  // With home "/opt/pg" and no library name this gives "/opt/pg/lib/libpq.so.5". A name that
  // carries a folder, such as "/usr/lib/libpq.so.5", is used as it is and the home is ignored.
  String name = AVendorLib.empty() ? String(C_PgDefaultLib) : AVendorLib;
  // The client's shared objects live in a home's "lib" folder (Windows homes keep them in "bin").
  if (!AVendorHome.empty() && ExtractFilePath(name).empty())
    name = IncludeTrailingPathDelimiter(IncludeTrailingPathDelimiter(AVendorHome) + u"lib") + name;
  try {
    TQXLibrary::Load({name}, true);
  } catch (...) {
    // A library without its required entries is never used half-bound.
    Unload();
    throw;
  }
}

// Builds the field and the looked-up name from one token, so the two cannot drift apart: PQexec
// gives FPQexec and u"PQexec". The empty u"" literal makes the joined literal UTF-16.
#define QX_PG_BIND(N, ARequired) Bind(F##N, u"" #N, ARequired)

// The flag decides what a missing entry means: true makes the load fail, false leaves the pointer
// null for callers to test. A new entry needs both a field in TPgEntries and a line here.
void TPgLib::LoadEntries() {
  QX_PG_BIND(PQconnectdb, true);
  QX_PG_BIND(PQfinish, true);
  QX_PG_BIND(PQserverVersion, false);
  QX_PG_BIND(PQprotocolVersion, false);
  QX_PG_BIND(PQstatus, true);
  QX_PG_BIND(PQerrorMessage, true);
  QX_PG_BIND(PQparameterStatus, true);
  QX_PG_BIND(PQtransactionStatus, true);
  QX_PG_BIND(PQsetClientEncoding, true);
  QX_PG_BIND(PQclientEncoding, true);
  QX_PG_BIND(pg_encoding_to_char, true);
  QX_PG_BIND(PQexec, true);
  QX_PG_BIND(PQexecParams, false);
  QX_PG_BIND(PQprepare, false);
  QX_PG_BIND(PQexecPrepared, true);
  QX_PG_BIND(PQsendQueryPrepared, false);
  QX_PG_BIND(PQsetSingleRowMode, false);
  QX_PG_BIND(PQcopyResult, false);
  QX_PG_BIND(PQsetvalue, false);
  QX_PG_BIND(PQresultStatus, true);
  QX_PG_BIND(PQresultErrorMessage, true);
  QX_PG_BIND(PQresultErrorField, true);
  QX_PG_BIND(PQclear, true);
  QX_PG_BIND(PQntuples, true);
  QX_PG_BIND(PQnfields, true);
  QX_PG_BIND(PQfname, true);
  QX_PG_BIND(PQftable, true);
  QX_PG_BIND(PQftablecol, true);
  QX_PG_BIND(PQfformat, true);
  QX_PG_BIND(PQftype, true);
  QX_PG_BIND(PQfmod, true);
  QX_PG_BIND(PQfsize, true);
  QX_PG_BIND(PQgetvalue, true);
  QX_PG_BIND(PQgetisnull, true);
  QX_PG_BIND(PQgetlength, true);
  QX_PG_BIND(PQnparams, false);
  QX_PG_BIND(PQparamtype, false);
  QX_PG_BIND(PQcmdStatus, true);
  QX_PG_BIND(PQoidValue, true);
  QX_PG_BIND(PQoidStatus, true);
  QX_PG_BIND(PQcmdTuples, true);
  QX_PG_BIND(PQsetNoticeReceiver, true);
  QX_PG_BIND(PQgetCancel, false);
  QX_PG_BIND(PQfreeCancel, false);
  QX_PG_BIND(PQcancel, false);
  QX_PG_BIND(PQputCopyData, true);
  QX_PG_BIND(PQputCopyEnd, true);
  QX_PG_BIND(lo_creat, true);
  QX_PG_BIND(lo_open, true);
  QX_PG_BIND(lo_write, true);
  QX_PG_BIND(lo_read, true);
  QX_PG_BIND(lo_lseek, true);
  QX_PG_BIND(lo_tell, true);
  QX_PG_BIND(lo_close, true);
  QX_PG_BIND(lo_unlink, true);
  QX_PG_BIND(PQgetResult, true);
  QX_PG_BIND(PQnotifies, true);
  QX_PG_BIND(PQfreemem, true);
  QX_PG_BIND(PQconsumeInput, true);
  QX_PG_BIND(PQsocket, true);
  QX_PG_BIND(PQlibVersion, false);
  QX_PG_BIND(PQencryptPasswordConn, false);

  // An older client lacks this entry, so the version is read only when the pointer was bound.
  if (FPQlibVersion) {
    FVersionStr = VersionText(FPQlibVersion());
    FVersion = QXVerStr2Int(FVersionStr);
  }
}

#undef QX_PG_BIND

void TPgLib::Unload() {
  TQXLibrary::Unload();
  // Assigning a fresh TPgEntries through the cast resets just that base and leaves the TQXLibrary
  // part alone. Fields added to the struct later are cleared without a change here.
  static_cast<TPgEntries&>(*this) = TPgEntries();
}

String TPgLib::VersionText(int ANumber) {
  // The client reports 0 when it has no version to give, for example on a bad connection; that
  // becomes an empty text.
  if (ANumber <= 0) return String();
  // From 10 on the number is major x 10000 + minor; before, major x 10000 + minor x 100 + patch.
  if (ANumber >= 100000) return Format(u"%d.%d", {ANumber / 10000, ANumber % 10000});
  // 90624 gives 90624 / 10000 = 9, 906 % 100 = 6 and 90624 % 100 = 24, so "9.6.24". Above, 150004
  // gives 15 and 4, so "15.4".
  return Format(u"%d.%d.%d", {ANumber / 10000, ANumber / 100 % 100, ANumber % 100});
}

// ---------------------------------------------------------------------------------------------
// TPgEnv, TPgObject

void TPgObject::DoError(const String& AMessage, int AStatus) {
  auto error = std::make_unique<EPgNativeException>();
  error->AppendError(AMessage);
  // Tracing has to come before the raise: the move below empties the pointer, and the raise
  // normally does not return.
  if (FEnv->GetTracing())
    FEnv->Trace(TQXMoniEventKind::ekError, TQXMoniEventStep::esProgress, u"ERROR: " + error->GetErrors(0)->GetMessage(),
                {u"Status", AStatus});
  QXException(FOwningObj, std::move(error));
}

String PgMaskConnInfo(const String& AConnInfo) {
  // keyword = value pairs apart by blanks; a value is a run of non-blanks, or quoted with ' and
  // with \ escaping the next character.
  const size_t n = AConnInfo.size();
  // Every character up to the space counts as blank, so tabs and line breaks separate pairs too.
  // The bounds test lets the loops below run up to the end of the text.
  auto blank = [&](size_t i) { return i < n && AConnInfo[i] <= u' '; };
  String result;
  size_t i = 0;
  while (i < n) {
    // Remembers the position before the leading blanks, so that the original spacing is copied to
    // the result unchanged.
    const size_t start = i;
    while (blank(i)) ++i;
    const size_t keyStart = i;
    while (i < n && AConnInfo[i] != u'=' && !blank(i)) ++i;
    const String keyword = AConnInfo.substr(keyStart, i - keyStart);
    while (blank(i)) ++i;
    if (i >= n || AConnInfo[i] != u'=') {
      // Not a connection string the client would take: nothing after this point is shown, since
      // it may hold a password.
      if (keyStart < n) result += AConnInfo.substr(start, keyStart - start) + u"***";
      return result;
    }
    ++i;
    while (blank(i)) ++i;
    const size_t valueStart = i;
    if (i < n && AConnInfo[i] == u'\'') {
      // A backslash skips the character after it, so in 'it\'s' the middle quote does not end the
      // value. A backslash at the very end can carry i one past n; the outer loop then stops and
      // substr cuts the length to what is there.
      for (++i; i < n && AConnInfo[i] != u'\''; ++i)
        if (AConnInfo[i] == u'\\') ++i;
      // Takes the closing quote into the value, so that it is masked along with it and not read as
      // the next keyword.
      if (i < n) ++i;
    } else {
      while (i < n && !blank(i)) ++i;
    }
    result += AConnInfo.substr(start, valueStart - start);
    // Every secret keyword ends in "password" (password, sslpassword).
    const bool secret = keyword.size() >= 8 && SameText(StringView(keyword).substr(keyword.size() - 8), u"password");
    // The quotes go with the value: host=db password='a b' port=5432 becomes host=db password=***
    // port=5432. The fixed mask does not show the length either.
    result += secret ? String(u"***") : AConnInfo.substr(valueStart, i - valueStart);
  }
  return result;
}

// ---------------------------------------------------------------------------------------------
// TQXPgError

const std::vector<TQXDBErrorField<TQXPgError>>& TQXPgError::OwnFields() {
  static const std::vector<TQXDBErrorField<TQXPgError>> fields{
      {u"Severity", &TQXPgError::FSeverity},
      {u"ErrorCode", &TQXPgError::FErrorCode},
      {u"DetailedMessage", &TQXPgError::FDetailedMessage},
      {u"Hint", &TQXPgError::FHint},
      {u"Position", &TQXPgError::FPosition},
      {u"InternalPosition", &TQXPgError::FInternalPosition},
      {u"InternalQuery", &TQXPgError::FInternalQuery},
      {u"Context", &TQXPgError::FContext},
      {u"SourceFile", &TQXPgError::FSourceFile},
      {u"SourceLine", &TQXPgError::FSourceLine},
      {u"SourceFunction", &TQXPgError::FSourceFunction}};
  return fields;
}

// ---------------------------------------------------------------------------------------------
// EPgNativeException

EPgNativeException::EPgNativeException() : EQXDBEngineException(1500, QXExceptionLayers(PgLibLayers())) {}

namespace {

// Where the server's own "ERROR:" or "FATAL:" text starts in a client failure text: at its
// beginning, or, as clients since 14 report connect failures, after a head such as
// `connection to server at "host", port 5432 failed: ` (one per address tried). npos when none.
size_t ServerTextStart(const String& AText) {
  // A position equal to the text's length is allowed: compare then sees an empty piece and answers
  // no match.
  auto isServerText = [&](size_t p) {
    return AText.compare(p, 6, u"ERROR:") == 0 || AText.compare(p, 6, u"FATAL:") == 0;
  };
  if (isServerText(0)) return 0;
  static constexpr StringView CHeadEnd = u"failed: ";
  // Each head is tried in turn, as an earlier address may have failed without reaching a server:
  // "failed: Connection refused" is passed over and a later "failed: FATAL:" is taken.
  for (size_t p = AText.find(CHeadEnd); p != String::npos; p = AText.find(CHeadEnd, p + 1))
    if (isServerText(p + CHeadEnd.size())) return p + CHeadEnd.size();
  return String::npos;
}

// The text between the last complete pair of double quotes; empty when there is none.
String LastQuoted(const String& AText) {
  String result;
  size_t from = 0;
  // Quotes are consumed in pairs, so a lone one at the end is ignored. For a message such as:
  // table "a" violates foreign key constraint "b", the result is b.
  for (;;) {
    const size_t open = AText.find(u'"', from);
    if (open == String::npos) break;
    const size_t close = AText.find(u'"', open + 1);
    if (close == String::npos) break;
    result = AText.substr(open + 1, close - open - 1);
    from = close + 1;
  }
  return result;
}

// The first two characters of an SQLSTATE are its class. Specific codes are tested inside their
// class before the class falls back to ekOther, so a not-null violation (23502) ends as ekOther.
TQXCommandExceptionKind KindOfSQLState(const String& ACode) {
  using K = TQXCommandExceptionKind;
  const StringView cls = StringView(ACode).substr(0, 2);
  if (cls == u"02") return K::ekNoDataFound;
  // 40P01 is a detected deadlock, reported as a locked record.
  if (ACode == u"40P01") return K::ekRecordLocked;
  if (cls == u"23") {
    if (ACode == u"23505") return K::ekUKViolated;
    if (ACode == u"23503") return K::ekFKViolated;
    return K::ekOther;
  }
  if (cls == u"42") {
    // Undefined table, column, function and other object, in this order.
    if (ACode == u"42P01" || ACode == u"42703" || ACode == u"42883" || ACode == u"42704") return K::ekObjNotExists;
    if (ACode == u"42P02") return K::ekInvalidParams;
    return K::ekOther;
  }
  // 57014 is a cancelled query, which is also how the server answers a cancel request.
  if (ACode == u"57014") return K::ekCmdAborted;
  // The server uses this protocol violation code when, for instance, the number of bound
  // parameters does not fit the prepared statement.
  if (ACode == u"08P01") return K::ekInvalidParams;
  // An empty code counts as a lost server because failures the client itself produces, such as a
  // dropped connection, carry no SQLSTATE. The 57P codes are server shutdown, crash and not yet
  // accepting connections.
  if (ACode.empty() || ACode == u"08000" || ACode == u"08003" || ACode == u"08006" || ACode == u"57P01" ||
      ACode == u"57P02" || ACode == u"57P03")
    return K::ekServerGone;
  return K::ekOther;
}

}  // namespace

TQXDBError* EPgNativeException::AppendError(const String& ADetailedMessage) {
  const size_t colon = ADetailedMessage.find(u':');
  // This is the fallback for texts without a server part; it is replaced below when one is found.
  String severity = colon == String::npos ? String() : ADetailedMessage.substr(0, colon);
  String message = ADetailedMessage;
  const size_t serverText = ServerTextStart(ADetailedMessage);
  if (serverText != String::npos) {
    // Both "ERROR" and "FATAL" have five letters, and the colon is the sixth character, hence the
    // 5 here and the 6 below. The trim drops the padding after the colon and the line break the
    // client ends its texts with.
    severity = ADetailedMessage.substr(serverText, 5);
    message = Trim(StringView(ADetailedMessage).substr(serverText + 6));
  }

  auto kind = TQXCommandExceptionKind::ekOther;
  // Lower case makes the tests independent of the client's capitals; the stored message keeps its
  // own.
  const String lower = AnsiLowerCase(message);
  if (QXStrLike(lower, u"role \"%\" does not exist") ||
      QXStrLike(lower, u"password authentication failed for user \"%\""))
    kind = TQXCommandExceptionKind::ekUserPwdInvalid;
  else if (lower.find(u"connection refused") != String::npos || lower.find(u"could not connect to server") != String::npos)
    kind = TQXCommandExceptionKind::ekServerGone;

  // The cast relies on GetErrorClass naming TQXPgError as the class of this exception's items.
  auto* item = static_cast<TQXPgError*>(AppendError(1, 0, message, String(), kind, -1, -1));
  item->FSeverity = severity;
  SetMessage(GetMessage() + u" " + message);
  return item;
}

TQXDBError* EPgNativeException::AppendError(const String& ASeverity, const String& AErrorCode, const String& AMessage,
                                            const String& ADetailedMessage, const String& AHint, int APosition,
                                            int AInternalPosition, const String& AInternalQuery,
                                            const String& AContext, const String& ASourceFile, int ASourceLine,
                                            const String& ASourceFunction) {
  const StringView cls = StringView(AErrorCode).substr(0, 2);
  // Only these two classes are searched for a name, since quoted text in other messages need not
  // be an object.
  const String objName = cls == u"23" || cls == u"42" ? LastQuoted(AMessage) : String();
  auto* item = static_cast<TQXPgError*>(
      AppendError(1, 0, AMessage, objName, KindOfSQLState(AErrorCode), APosition, -1));
  item->FSeverity = ASeverity;
  item->FErrorCode = AErrorCode;
  item->FDetailedMessage = ADetailedMessage;
  item->FHint = AHint;
  item->FPosition = APosition;
  item->FInternalPosition = AInternalPosition;
  item->FInternalQuery = AInternalQuery;
  item->FContext = AContext;
  item->FSourceFile = ASourceFile;
  item->FSourceLine = ASourceLine;
  item->FSourceFunction = ASourceFunction;

  // A notice is an item of the notice list, never part of an error's text.
  if (ASeverity != u"NOTICE") {
    // Each call extends the message already there, so several failures in one exception read one
    // after another in the order they were appended.
    String text = GetMessage() + u" " + ASeverity + u": " + AMessage;
    if (!ADetailedMessage.empty()) text += u"." + String(sLineBreak) + ADetailedMessage;
    if (!AHint.empty()) text += u"." + String(sLineBreak) + AHint;
    SetMessage(text);
  }
  return item;
}

// ---------------------------------------------------------------------------------------------
// Start-up

void QXPhysPGWrapperInitialize() { QXRegisterNativeException<EPgNativeException>(u"PgNativeException"); }

}  // namespace Quonix
