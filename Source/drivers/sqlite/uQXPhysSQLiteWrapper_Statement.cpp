// TSQLiteStatement: preparing a text command by command, stepping and the statement state.
#include <algorithm>

#include "RtlString.h"
#include "uQXPhysSQLiteCli.h"
#include "uQXPhysSQLiteWrapper.h"

namespace Quonix {

namespace {

// Makes a statement the database's current one for a scope, restoring the previous one after
// (a callback may prepare and step another statement meanwhile).
class TCurStatementScope {
 public:
  TCurStatementScope(TSQLiteDatabase* ADatabase, TSQLiteStatement* AStatement)
      : FDatabase(ADatabase), FPrevious(ADatabase->GetCurStatement()) {
    FDatabase->SetCurStatement(AStatement);
  }
  ~TCurStatementScope() { FDatabase->SetCurStatement(FPrevious); }
  TCurStatementScope(const TCurStatementScope&) = delete;
  TCurStatementScope& operator=(const TCurStatementScope&) = delete;

 private:
  TSQLiteDatabase* FDatabase;
  TSQLiteStatement* FPrevious;
};

// Floating-point exceptions masked for a scope: the engine computes with the hardware's defaults.
class TFPExcScope {
 public:
  TFPExcScope() : FSaved(QXDisableFPExc()) {}
  ~TFPExcScope() { QXResetFPExc(FSaved); }
  TFPExcScope(const TFPExcScope&) = delete;
  TFPExcScope& operator=(const TFPExcScope&) = delete;

 private:
  uint32_t FSaved;
};

// Whether the text at the 0-based position APos, ALength long, stands alone: at the text's start
// or end or next to a blank, a line break or a parenthesis.
bool IsWholeWord(const String& AText, size_t APos, size_t ALength) {
  auto separates = [](char16_t c) {
    return c == u'\t' || c == u'\n' || c == u'\r' || c == u' ' || c == u'(' || c == u')';
  };
  return (APos == 0 || separates(AText[APos - 1])) &&
         (APos + ALength == AText.size() || separates(AText[APos + ALength]));
}

// The UTF-16 units of well-formed UTF-8 text from ABegin to AEnd: one for each sequence, two for
// a four-byte one.
int Utf16Length(const char* ABegin, const char* AEnd) {
  int n = 0;
  for (auto* p = reinterpret_cast<const uint8_t*>(ABegin); p < reinterpret_cast<const uint8_t*>(AEnd); ++p)
    n += ((*p & 0xC0) != 0x80) + (*p >= 0xF0);
  return n;
}

}  // namespace

TSQLiteStatement::TSQLiteStatement(TSQLiteDatabase* ADatabase, TObject* AOwningObj)
    : TSQLiteHandle(ADatabase->GetLib(), AOwningObj),
      FParams(std::make_unique<TSQLiteVariables>(this)),
      FColumns(std::make_unique<TSQLiteVariables>(this)) {
  FDatabase = ADatabase;
}

TSQLiteStatement::~TSQLiteStatement() {
  if (FHandle) FLib->Fsqlite3_finalize(GetStmtHandle());
}

// ---------------------------------------------------------------------------------------------
// Preparing

void TSQLiteStatement::Prepare(const String& ACmd) {
  Unprepare();
  FCmdText = ACmd;
  FCmdText8.resize(FCmdText.size() * 3);
  FCmdText8.resize(Utf16ToUtf8Buf(FCmdText.data(), FCmdText.size(), FCmdText8.data()));
  Prepare();
}

void TSQLiteStatement::Prepare() {
  Unprepare();
  FCmdCurr = FCmdCurr8 = 0;
  FCmdTail = FCmdTail8 = 0;
  FCmdTailLen = static_cast<int>(FCmdText.size());
  FBaseParamIndex = FParamDefsCount = FColumnDefsCount = 0;
  PrepareBase();
}

void TSQLiteStatement::PrepareBase() {
  sqlite3* db = FDatabase->GetDBHandle();
  QX_ASSERT(db != nullptr);
  TCurStatementScope current(FDatabase, this);
  TSQLiteCodecScope codec(db);
  TFPExcScope fpu;
  const char16_t* start = FCmdText.c_str() + FCmdCurr;
  const char* start8 = FCmdText8.c_str() + FCmdCurr8;
  const int bytes8 = static_cast<int>(FCmdText8.size()) - FCmdCurr8;
  // The characters from the command's start to where the engine stopped: all that is left when
  // it read to the end, as it does for the last command of a text.
  const auto taken = [&](const char* ATail) {
    return ATail == start8 + bytes8 ? FCmdTailLen : Utf16Length(start8, ATail);
  };
  std::vector<String> offered;
  const char* tail = nullptr;
  for (;;) {
    sqlite3_stmt* stmt = nullptr;
    int rc;
    bool schemaRetried = false;
    uint64_t deadline = 0;
    for (;;) {
      if (GetTracing()) Trace(u"sqlite3_prepare_v2", {u"db", static_cast<const void*>(db), u"zSql", start});
      // Preparing reads the schema: only what the connection may read.
      rc = FDatabase->CodecAdmission();
      // The length counts the terminator, which spares the engine a copy of the text.
      if (rc == SQLITE_OK)
        rc = FLib->Fsqlite3_prepare8(db, start8, bytes8 + 1, &stmt, &tail);
      // Result 17: the schema changed under the preparation; once more is enough.
      if (rc == SQLITE_SCHEMA && !schemaRetried) {
        schemaRetried = true;
        continue;
      }
      // The schema is locked by another connection of the shared cache.
      if (rc == SQLITE_LOCKED_SHAREDCACHE && FDatabase->WaitForSharedCacheLock(deadline)) continue;
      break;
    }
    if (rc == SQLITE_OK && stmt && FLib->Fqx_codec_vfs) {
      // The engine would run an ATTACH with a KEY clause and drop the key, or ignore a key pragma.
      const size_t length = tail ? taken(tail) : std::char_traits<char16_t>::length(start);
      if (SQLiteCodecRefuseKeyCommand(db, start, length)) {
        FLib->Fsqlite3_finalize(stmt);
        stmt = nullptr;
        rc = SQLITE_ERROR;
      }
    }
    if (rc == SQLITE_OK) {
      FHandle = stmt;
      break;
    }
    // Decided before raising: a missing object that an SQL handler supplies is no error for the
    // owner's error handler to see.
    auto error = std::make_unique<ESQLiteNativeException>(rc, this, nullptr);
    if (error->GetKind() == TQXCommandExceptionKind::ekObjNotExists &&
        OfferToSQLHandlers(error->GetErrors(0)->GetObjName(), offered))
      continue;
    RaiseError(std::move(error));
    // The error handler cleared the error: nothing of the rest of the text is prepared.
    FCmdTailLen = FParamDefsCount = FColumnDefsCount = 0;
    return;
  }

  if (!FHandle) {  // only blanks and comments
    FCmdTailLen = FParamDefsCount = FColumnDefsCount = 0;
    return;
  }
  FState = TSQLiteStatementState::ssPrepared;
  const int end = FCmdCurr + FCmdTailLen;
  FCmdTail = tail ? FCmdCurr + taken(tail) : end;
  FCmdTail8 = tail ? static_cast<int>(tail - FCmdText8.c_str()) : static_cast<int>(FCmdText8.size());
  // A blank is one unit in both forms.
  while (FCmdTail < end && FCmdText[FCmdTail] < 33) ++FCmdTail, ++FCmdTail8;
  FCmdTailLen = std::max(0, end - FCmdTail);
  FBaseParamIndex += FParamDefsCount;
  FParamDefsCount = FLib->Fsqlite3_bind_parameter_count(GetStmtHandle());
  FColumnDefsCount = FLib->Fsqlite3_column_count(GetStmtHandle());
}

bool TSQLiteStatement::OfferToSQLHandlers(const String& AObjName, std::vector<String>& AOffered) {
  // A handler that answers True without supplying the object would otherwise be asked forever.
  if (std::any_of(AOffered.begin(), AOffered.end(), [&](const String& n) { return SameText(n, AObjName); }))
    return false;
  AOffered.push_back(AObjName);
  // A copy: a handler may change the list.
  const std::vector<IPtr<IQXPhysSQLHandler>> handlers = FDatabase->GetSQLHandlerList();
  for (const auto& handler : handlers)
    if (handler->DataSetNotFound(AObjName)) return true;
  return false;
}

bool TSQLiteStatement::PrepareNextCommand() {
  Unprepare();
  while (MoreCommands() && !FHandle) {
    FCmdCurr = FCmdTail;
    FCmdCurr8 = FCmdTail8;
    PrepareBase();
  }
  return FHandle != nullptr;
}

void TSQLiteStatement::Unprepare() {
  if (!FHandle) return;
  sqlite3_stmt* stmt = GetStmtHandle();
  if (GetTracing()) Trace(u"sqlite3_finalize", {u"stmt", static_cast<const void*>(stmt)});
  const int rc = FLib->Fsqlite3_finalize(stmt);
  const int raised = FLastStepError;
  FHandle = nullptr;
  FState = TSQLiteStatementState::ssInactive;
  FLastStepError = 0;
  if (rc != raised) Check(rc);
}

// ---------------------------------------------------------------------------------------------
// Stepping

void TSQLiteStatement::Execute() {
  QX_ASSERT(FHandle != nullptr);
  TCurStatementScope current(FDatabase, this);
  TSQLiteCodecScope codec(FDatabase->GetDBHandle());
  sqlite3_stmt* stmt = GetStmtHandle();
  const bool started = FState == TSQLiteStatementState::ssFirstFetch || FState == TSQLiteStatementState::ssNextFetch;
  int rc = SQLITE_OK;
  for (uint64_t deadline = 0;;) {
    // A run reads what the connection may read at its start (a file another connection of the
    // shared cache may have keyed meanwhile).
    if (!started) rc = FDatabase->CodecAdmission();
    if (GetTracing()) Trace(u"sqlite3_step", {u"stmt", static_cast<const void*>(stmt)});
    if (rc == SQLITE_OK) rc = FLib->Fsqlite3_step(stmt);
    // A table lock of another connection of the shared cache. The engine takes its locks before
    // the first row, so a statement that gave none yet runs again from its start.
    if (rc != SQLITE_LOCKED_SHAREDCACHE || started || !FDatabase->WaitForSharedCacheLock(deadline)) break;
    FLib->Fsqlite3_reset(stmt);
  }
  FLastStepError = rc;
  switch (rc & 0xFF) {
    case SQLITE_ROW:
      if (FState == TSQLiteStatementState::ssFirstFetch)
        FState = TSQLiteStatementState::ssNextFetch;
      else if (FState == TSQLiteStatementState::ssPrepared || FState == TSQLiteStatementState::ssRewinded)
        FState = TSQLiteStatementState::ssFirstFetch;
      break;
    case SQLITE_DONE:
      FState = IsFetching() ? TSQLiteStatementState::ssEOF : TSQLiteStatementState::ssExecuted;
      break;
    case SQLITE_OK:
      if (IsFetching()) FState = TSQLiteStatementState::ssEOF;
      break;
    default: {
      // The reset tells the precise error; should it tell none, the step's own code stands.
      if (GetTracing()) Trace(u"sqlite3_reset", {u"stmt", static_cast<const void*>(stmt)});
      const int resetRc = FLib->Fsqlite3_reset(stmt);
      if (resetRc != SQLITE_OK) rc = resetRc;
      if ((rc & 0xFF) == SQLITE_INTERRUPT) FDatabase->ClearInterrupt();  // the kept one is spent
      if (IsFetching()) FState = TSQLiteStatementState::ssEOF;
      FLastStepError = rc;
      Check(rc);
    }
  }
}

bool TSQLiteStatement::Fetch() {
  switch (FState) {
    case TSQLiteStatementState::ssFirstFetch:
      FState = TSQLiteStatementState::ssNextFetch;
      return true;
    case TSQLiteStatementState::ssNextFetch:
      Execute();
      return FState == TSQLiteStatementState::ssNextFetch;
    default:
      return false;
  }
}

void TSQLiteStatement::Reset() {
  if (FState < TSQLiteStatementState::ssExecuted) return;
  sqlite3_stmt* stmt = GetStmtHandle();
  if (GetTracing()) Trace(u"sqlite3_reset", {u"stmt", static_cast<const void*>(stmt)});
  const int rc = FLib->Fsqlite3_reset(stmt);
  const int raised = FLastStepError;
  FState = TSQLiteStatementState::ssPrepared;
  FLastStepError = 0;
  if (rc != raised) Check(rc);
}

void TSQLiteStatement::Rewind() {
  Reset();
  if (FirstCommand()) return;
  Prepare();
  if (FHandle) FState = TSQLiteStatementState::ssRewinded;
}

void TSQLiteStatement::Clear() {
  if (!FHandle) return;
  if (GetTracing()) Trace(u"sqlite3_clear_bindings", {u"stmt", FHandle});
  Check(FLib->Fsqlite3_clear_bindings(GetStmtHandle()));
}

// ---------------------------------------------------------------------------------------------
// Properties

int TSQLiteStatement::GetChanges() {
  if (FColumnDefsCount != 0) return 0;
  if (GetTracing()) Trace(u"sqlite3_changes", {u"db", static_cast<const void*>(FDatabase->GetDBHandle())});
  return FLib->Fsqlite3_changes(FDatabase->GetDBHandle());
}

bool TSQLiteStatement::GetIsDrop() const {
  const String text = UpperCase(FCmdText);
  const size_t drop = text.find(u"DROP"), table = text.find(u"TABLE");
  return drop != String::npos && table != String::npos && IsWholeWord(text, drop, 4) && IsWholeWord(text, table, 5);
}

}  // namespace Quonix
