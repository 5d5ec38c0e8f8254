// The SQLite connection and transaction.
#include <optional>
#include <span>
#include <type_traits>

#include "RtlFiles.h"
#include "RtlString.h"
#include "uQXPhysSQLite.h"
#include "uQXPhysSQLite_Event.h"
#include "uQXPhysSQLiteMeta.h"
#include "uQXStanUtil.h"

namespace Quonix {

namespace {

using Ik = TQXMoniAdapterItemKind;

// The values a PRAGMA parameter may take; the first matching one (any case, trimmed) is what the
// statement gets, so nothing the definition holds reaches the SQL text as it is.
constexpr const char16_t* CLockingModes[] = {u"Normal", u"Exclusive"};
constexpr const char16_t* CSynchronousModes[] = {u"Full", u"Normal", u"Off"};
constexpr const char16_t* CJournalModes[] = {u"Delete", u"Truncate", u"Persist", u"Memory", u"WAL", u"Off"};
constexpr const char16_t* COnOff[] = {u"On", u"Off"};

// Engine versions from which the journal_mode and foreign_keys statements exist.
constexpr int64_t CJournalModeVersion = 306999999;
// The test is a strict greater-than, so 306190000 is the lowest version number that gets the
// foreign_keys statement.
constexpr int64_t CForeignKeysVersion = 306189999;

// The monitor items the driver adds while it is loaded, and with an open database.
constexpr int CDriverItems = 3;
// Must match the session cases 3 to 6 of GetItem, just as CDriverItems matches cases 0 to 2;
// GetItemCount adds both to the base's count.
constexpr int CDatabaseItems = 4;
// Widest line, in characters, that GetItem builds for the compile options before it breaks to a
// new one.
constexpr size_t CCompileOptionsLine = 50;

// The value of AName when the definition holds one.
std::optional<String> Param(IQXStanConnectionDef* ADef, const char16_t* AName) {
  // An absent parameter gives nullopt rather than an empty string, so callers can leave their
  // default standing.
  if (!ADef->HasValue(AName)) return std::nullopt;
  return ADef->GetAsString(AName);
}

// Builds the list of allowed values for the bad-parameter error: CSynchronousModes gives
// "Full;Normal;Off", with no separator before the first item.
String Joined(std::span<const char16_t* const> AItems) {
  String s;
  for (const char16_t* item : AItems) s += (s.empty() ? u"" : u";") + String(item);
  return s;
}

}  // namespace

TQXPhysSQLiteConnection::~TQXPhysSQLiteConnection() = default;

// The cast holds because TQXPhysSQLiteDriver::InternalCreateConnection creates these connections
// and passes itself as the driver.
TSQLiteLib* TQXPhysSQLiteConnection::GetLib() const { return static_cast<TQXPhysSQLiteDriver*>(FDriverObj)->GetLib(); }

// ---------------------------------------------------------------------------------------------
// Connecting

namespace {

// The checked parameters of a connect: each is either the default or a value the engine reads as
// one number or one keyword.
struct TSQLiteConnectValues {
  String CacheSize = u"10000";
  // With Exclusive, SQLite keeps its file locks once taken, so other processes stay shut out until
  // this connection closes.
  String LockingMode = u"Exclusive";
  // Off means SQLite does not wait for the disk to sync: faster, but a power loss can damage the
  // database file.
  String Synchronous = u"Off";
  String JournalMode = u"Delete";
  String ForeignKeys = u"On";
  // A number, unlike its neighbours, because it goes to SetBusyTimeout and never into SQL text.
  int BusyTimeout = 10000;
};

}  // namespace

void TQXPhysSQLiteConnection::InternalConnect() {
  IPtr<IQXStanConnectionDef> def = GetConnectionDef();
  IQXStanConnectionDef* d = def.Get();

  // Everything is checked before the database is touched.
  auto badParam = [&](const char16_t* AName, const String& AValue, const String& AAllowed) {
    Error(C_QXSQLiteBadConnParam, {String(AName), AValue, AAllowed});
  };
  // Parses the number and, for a text target, prints it again: " 0500 " becomes "500". Negative
  // values pass, and SQLite reads a negative cache_size as an amount in KiB instead of a page
  // count.
  auto integer = [&](const char16_t* AName, auto& AOut) {
    if (auto v = Param(d, AName)) {
      int n = 0;
      if (!TryStrToInt(Trim(*v), n)) badParam(AName, *v, u"an integer");
      if constexpr (std::is_same_v<std::decay_t<decltype(AOut)>, int>)
        AOut = n;
      else
        AOut = IntToStr(n);
    }
  };
  // On a match AOut receives the constant from the table, so the case and spaces of the definition
  // are dropped. When nothing matches, the error names the value as it was written along with the
  // allowed list.
  auto choice = [&](const char16_t* AName, std::span<const char16_t* const> AChoices, String& AOut) {
    if (auto v = Param(d, AName)) {
      const String value = Trim(*v);
      for (const char16_t* c : AChoices)
        if (SameText(value, c)) {
          AOut = c;
          return;
        }
      badParam(AName, *v, Joined(AChoices));
    }
  };
  TSQLiteConnectValues values;
  integer(u"CacheSize", values.CacheSize);
  integer(u"BusyTimeout", values.BusyTimeout);
  choice(u"LockingMode", CLockingModes, values.LockingMode);
  choice(u"Synchronous", CSynchronousModes, values.Synchronous);
  choice(u"JournalMode", CJournalModes, values.JournalMode);
  choice(u"ForeignKeys", COnOff, values.ForeignKeys);

  // The file's name may hold environment references ("$(NAME)"): they are expanded here, at each
  // open, so a definition written once serves wherever the variable points.
  String fileName = d->GetExpandedDatabase();
  // From here on an empty name is the in-memory database, which is also the text
  // CheckEncryptedCreate compares with.
  if (fileName.empty()) fileName = u":memory:";

  TSQLiteDatabaseMode mode = TSQLiteDatabaseMode::smCreate;
  const char16_t* encoding = nullptr;
  if (auto openMode = Param(d, u"OpenMode")) {
    if (SameText(*openMode, u"CreateUTF8"))
      encoding = u"UTF-8";
    else if (SameText(*openMode, u"CreateUTF16"))
      encoding = u"UTF-16";
    else if (SameText(*openMode, u"ReadWrite"))
      mode = TSQLiteDatabaseMode::smReadWrite;
    else if (SameText(*openMode, u"ReadOnly"))
      mode = TSQLiteDatabaseMode::smReadOnly;
  }
  // Three outcomes: no parameter leaves the engine's default, "True" shares the cache, and any
  // other text makes it private.
  TSQLiteSharedCache cache = TSQLiteSharedCache::scDefault;
  if (auto shared = Param(d, u"SharedCache"))
    cache = SameText(Trim(*shared), u"True") ? TSQLiteSharedCache::scShared : TSQLiteSharedCache::scPrivate;

  auto* sharedHandle = static_cast<sqlite3*>(InternalGetSharedCliHandle());
  // Statements kept from an earlier connect were prepared on the old database object, so they go
  // before FDatabase is replaced.
  FKept.clear();
  FShapeStmt.reset();
  FDatabase = sharedHandle ? std::make_unique<TSQLiteDatabase>(GetLib(), this, GetMonitor().Get(), sharedHandle)
                           : std::make_unique<TSQLiteDatabase>(GetLib(), this, GetMonitor().Get());
  // The new database object has no monitor flag from the old one; setting it before Open lets the
  // opening itself be traced.
  InternalTracingChanged();

  // The formats are set ahead of the shared-handle return, so a connection on a borrowed handle
  // maps its data the same way. An unknown text falls back to the last branch of each choice.
  const String stringFormat = Param(d, u"StringFormat").value_or(String());
  FStringFormat = SameText(stringFormat, u"Unicode") ? TSQLiteExtDataType::etUString
                  : SameText(stringFormat, u"ANSI")  ? TSQLiteExtDataType::etString
                                                     : TSQLiteExtDataType::etUnknown;
  FGuidFormat = SameText(Param(d, u"GUIDFormat").value_or(String()), u"Binary") ? TSQLiteExtDataType::etBlob
                                                                                : TSQLiteExtDataType::etString;
  const String dateTimeFormat = Param(d, u"DateTimeFormat").value_or(String());
  FDateTimeFormat = SameText(dateTimeFormat, u"Binary")     ? TSQLiteExtDataType::etInteger
                    : SameText(dateTimeFormat, u"DateTime") ? TSQLiteExtDataType::etDateTime
                                                            : TSQLiteExtDataType::etString;
  FDatabase->SetDateTimeFormat(FDateTimeFormat);
  FBusyTimeout = values.BusyTimeout;
  if (sharedHandle) return;
  // From the first read on, which may be the key's check of the schema, a write lock of another
  // process is waited for.
  FDatabase->SetBusyTimeout(FBusyTimeout);
  FConnecting = true;
  struct TConnecting {
    bool& Flag;
    ~TConnecting() { Flag = false; }
  } connecting{FConnecting};

  TStringList extensions;
  extensions.SetDelimiter(u';');
  extensions.SetStrictDelimiter(true);
  extensions.SetDelimitedText(Param(d, u"Extensions").value_or(u"False"));
  // Handed over before Open, with the single item "False" when the definition has no such
  // parameter.
  FDatabase->SetExtensions(&extensions);

  const std::optional<String> password = Param(d, u"Password");
  // Has to come before Open, which in the create mode could itself make the file.
  CheckEncryptedCreate(d, fileName, password.value_or(String()));
  FDatabase->Open(fileName, mode, cache);
  if (password && !password->empty()) {
    FDatabase->Key(QXSQLiteMergePassword(d, *password));
    // Temporary tables and indexes of a keyed database never reach the disk in the clear.
    InternalExecuteDirect(u"PRAGMA temp_store = MEMORY", nullptr);
  }
  // SQLite fixes the encoding once a database has content, so this comes before the other settings
  // and has no effect on an existing file.
  if (encoding) InternalExecuteDirect(String(u"PRAGMA encoding = \"") + encoding + u"\"", nullptr);
  InternalExecuteDirect(u"PRAGMA cache_size = " + values.CacheSize, nullptr);
  // Comes before journal_mode because SQLite, when it first uses a WAL database in exclusive
  // locking mode, works without the shared-memory file.
  InternalExecuteDirect(u"PRAGMA locking_mode = " + values.LockingMode, nullptr);
  InternalExecuteDirect(u"PRAGMA synchronous = " + values.Synchronous, nullptr);
  const int64_t version = GetLib()->GetVersion();
  if (version > CJournalModeVersion) InternalExecuteDirect(u"PRAGMA journal_mode = " + values.JournalMode, nullptr);
  if (version > CForeignKeysVersion) InternalExecuteDirect(u"PRAGMA foreign_keys = " + values.ForeignKeys, nullptr);
  if (auto advanced = Param(d, u"SQLiteAdvanced")) {
    TStringList items;
    items.SetDelimiter(u';');
    // Only the semicolon separates, so spaces inside an item survive: "page_size =
    // 4096;auto_vacuum = FULL" gives two items.
    items.SetStrictDelimiter(true);
    items.SetDelimitedText(*advanced);
    for (int i = 0; i < items.GetCount(); ++i) {
      // Expansion follows the split, so a semicolon brought in by a variable does not make a new
      // item; ExecuteSingle then judges the text as one statement. Empty items, as left by a
      // trailing semicolon, are skipped.
      const String item = Trim(QXExpandStr(items.Get(i)));
      if (!item.empty()) ExecuteSingle(u"PRAGMA " + item, u"SQLiteAdvanced");
    }
  }
  // Last, because the database must already be open and readable with its current key before it
  // can be rekeyed.
  if (auto newPassword = Param(d, u"NewPassword")) FDatabase->ReKey(QXSQLiteMergePassword(d, *newPassword));
}

void TQXPhysSQLiteConnection::CheckEncryptedCreate(IQXStanConnectionDef* ADef, const String& AFileName,
                                                   const String& APassword) {
  const String encrypt = Param(ADef, u"Encrypt").value_or(String());
  if (encrypt.empty() || SameText(encrypt, u"No") || !APassword.empty()) return;
  // A missing or empty file would be created in the clear; an existing plain file stays readable.
  if (AFileName == u":memory:" || FileSize(AFileName) <= 0) Error(C_QXSQLiteEncryptNoPassword, {encrypt, AFileName});
}

// Prepares the text once just to see whether more commands follow, then runs it. The check is
// needed because InternalExecuteDirect would run every command in the text. The inner block ends
// the trial statement before the real one starts.
void TQXPhysSQLiteConnection::ExecuteSingle(const String& ASQL, const String& AParam) {
  {
    TSQLiteStatement stmt(FDatabase.get(), this);
    stmt.Prepare(ASQL);
    if (stmt.MoreCommands()) Error(C_QXSQLiteBadConnParam, {AParam, ASQL, String(u"one statement per item")});
  }
  InternalExecuteDirect(ASQL, nullptr);
}

// Statements go before the database they were prepared on; SQLite cannot fully close a connection
// that still has unfinalized statements.
void TQXPhysSQLiteConnection::InternalDisconnect() {
  FKept.clear();
  FShapeStmt.reset();
  FDatabase.reset();
}

// With FBusyTimeout at 10000 and lock waiting turned off the engine gets 0 and reports a busy
// database at once; during a connect it gets 10000 regardless.
void TQXPhysSQLiteConnection::ApplyBusyTimeout(IQXStanOptions* AOptions) {
  FDatabase->SetBusyTimeout(FConnecting || AOptions->GetUpdateOptions()->GetLockWait() ? FBusyTimeout : 0);
}

// Runs each command of the text in turn: "A; B" is executed in two rounds of the loop. The timeout
// is set anew on each call since the options may have changed in between. The transaction argument
// is unused, as an SQLite connection has just one transaction.
void TQXPhysSQLiteConnection::InternalExecuteDirect(const String& ASQL, TQXPhysTransaction*) {
  ApplyBusyTimeout(GetOptions().Get());
  TSQLiteStatement stmt(FDatabase.get(), this);
  stmt.Prepare(ASQL);
  do stmt.Execute();
  while (stmt.PrepareNextCommand());
}

// Runs a one-command text through a statement that stays prepared, so repeated savepoint commands
// are parsed once. Texts are compared exactly; the 24 places cover eight depths of three texts
// each.
void TQXPhysSQLiteConnection::ExecuteKept(const String& ASQL) {
  // A handful of texts at most (three per savepoint depth): a deeper nesting than the list
  // holds starts it anew rather than growing it. No busy timeout is applied: a savepoint command
  // inside an open transaction waits for no lock, and every other statement applies its own.
  constexpr size_t CMaxKept = 24;
  TSQLiteStatement* stmt = nullptr;
  for (auto& kept : FKept)
    if (kept.first == ASQL) {
      stmt = kept.second.get();
      break;
    }
  if (!stmt) {
    auto fresh = std::make_unique<TSQLiteStatement>(FDatabase.get(), this);
    fresh->Prepare(ASQL);
    // Only the first command of a kept text is ever executed, so a second one would be lost
    // without notice.
    QX_ASSERT(!fresh->MoreCommands());
    // Happens only when no entry matched, so no pointer into the list is in use when it is
    // emptied.
    if (FKept.size() >= CMaxKept) FKept.clear();
    stmt = FKept.emplace_back(ASQL, std::move(fresh)).second.get();
  }
  // A step that failed left the statement unreset: its error was raised then.
  stmt->Reset();
  stmt->Execute();
  // Resetting right after the step keeps an idle statement from counting as still running, which
  // could hinder a later commit or rollback.
  stmt->Reset();
}

// Gives the kept statement away when the shape is the same, with AOwner as its new owning object.
// The slot is empty afterwards, so a second command of that shape gets null and has to prepare its
// own until KeepShapeStatement refills it.
std::unique_ptr<TSQLiteStatement> TQXPhysSQLiteConnection::TakeShapeStatement(const String& AShape, TObject* AOwner) {
  std::lock_guard<std::mutex> lock(FShapeLock);
  if (!FShapeStmt || FShape != AShape) return nullptr;
  FShapeStmt->SetOwningObj(AOwner);
  return std::move(FShapeStmt);
}

// Takes over a non-null statement and puts it in the single slot, replacing any earlier one,
// whatever its shape.
void TQXPhysSQLiteConnection::KeepShapeStatement(const String& AShape, std::unique_ptr<TSQLiteStatement> AStmt) {
  // Reset and without values, it holds no lock and no other command's data; one that cannot be
  // reset goes.
  try {
    AStmt->Reset();
    AStmt->Clear();
  } catch (...) {
    // AStmt is owned by this call, so returning destroys the statement and leaves the slot as it
    // was.
    return;
  }
  AStmt->SetOwningObj(this);
  // Taken only now, so the reset above does not hold up another thread; the lock keeps FShape and
  // FShapeStmt a matching pair.
  std::lock_guard<std::mutex> lock(FShapeLock);
  FShape = AShape;
  FShapeStmt = std::move(AStmt);
}

void TQXPhysSQLiteConnection::InternalTracingChanged() {
  // Tracing may change while disconnected; InternalConnect calls this again once a database object
  // exists.
  if (!FDatabase) return;
  FDatabase->SetMonitor(GetMonitor().Get());
  FDatabase->SetTracing(GetTracing());
}

// ---------------------------------------------------------------------------------------------
// Objects of the session

TQXPhysConnectionMetadata* TQXPhysSQLiteConnection::InternalCreateMetadata() {
  TSQLiteLib* lib = GetLib();
  // The engine runs inside this process, so there is no separate server version and the library's
  // number is passed twice. The last argument tests for an entry point that SQLite exports only
  // when built with column metadata.
  return new TQXPhysSQLiteMetadata(this, lib->GetBrand(), lib->GetVersion(), lib->GetVersion(),
                                   FStringFormat == TSQLiteExtDataType::etUString,
                                   lib->Fsqlite3_column_database_name != nullptr);
}

TQXPhysTransaction* TQXPhysSQLiteConnection::InternalCreateTransaction() { return new TQXPhysSQLiteTransaction(this); }

// The one kind the dialect names: events that statements of this connection post.
IPtr<IQXPhysEventAlerter> TQXPhysSQLiteConnection::InternalCreateEvent(const String& AEventKind) {
  if (!SameText(AEventKind, u"Events")) return nullptr;
  return IPtr<IQXPhysEventAlerter>(new TQXPhysSQLiteEventAlerter(this, AEventKind));
}

TQXPhysCommand* TQXPhysSQLiteConnection::InternalCreateCommand() { return new TQXPhysSQLiteCommand(this); }

IPtr<IQXPhysCommandGenerator> TQXPhysSQLiteConnection::InternalCreateCommandGenerator(IQXPhysCommand* ACommand) {
  // With a command the generator works from that command; without one it works from the connection
  // alone.
  if (ACommand) return IPtr<IQXPhysCommandGenerator>(new TQXPhysSQLiteCommandGenerator(ACommand));
  return IPtr<IQXPhysCommandGenerator>(new TQXPhysSQLiteCommandGenerator(static_cast<IQXPhysConnection*>(this)));
}

// The user name is ignored, as SQLite has no users. An open database is rekeyed in place;
// otherwise a temporary one is opened for the change and closed on return, even when an error is
// raised.
void TQXPhysSQLiteConnection::InternalChangePassword(const String&, const String& AOldPassword,
                                                     const String& ANewPassword) {
  IPtr<IQXStanConnectionDef> def = GetConnectionDef();
  std::unique_ptr<TSQLiteDatabase> temporary;
  TSQLiteDatabase* db = FDatabase.get();
  if (!db) {
    temporary = std::make_unique<TSQLiteDatabase>(GetLib(), this, GetMonitor().Get());
    temporary->SetBusyTimeout(FBusyTimeout);
    // Read-write rather than create, so a wrong file name fails instead of producing a new
    // database; the private cache keeps the rekeying apart from other connections.
    temporary->Open(def->GetExpandedDatabase(), TSQLiteDatabaseMode::smReadWrite, TSQLiteSharedCache::scPrivate);
    db = temporary.get();
  }
  // Without the current key the file cannot be read, and ReKey has to read it to write it again.
  if (!AOldPassword.empty()) db->Key(QXSQLiteMergePassword(def.Get(), AOldPassword));
  db->ReKey(QXSQLiteMergePassword(def.Get(), ANewPassword));
}

Variant TQXPhysSQLiteConnection::GetLastAutoGenValue(const String& AName) {
  // SQLite has no named generators: only an empty name means the last inserted rowid, which is
  // kept per connection. Any other name goes to the base.
  if (FDatabase && AName.empty()) return Variant(FDatabase->GetLastInsertRowid());
  return TQXPhysConnection::GetLastAutoGenValue(AName);
}

// Never empty: MAIN is SQLite's name for the database file the connection was opened on.
String TQXPhysSQLiteConnection::GetDefaultCatalog() {
  const String catalog = TQXPhysConnection::GetDefaultCatalog();
  return catalog.empty() ? String(u"MAIN") : catalog;
}

// ---------------------------------------------------------------------------------------------
// Monitor items

int TQXPhysSQLiteConnection::BaseItemCount() { return TQXPhysConnection::GetItemCount(); }

// The driver items call into the library, so they count only while it is loaded. With an open
// database the total is the base's count plus 3 plus 4.
int TQXPhysSQLiteConnection::GetItemCount() {
  const TQXPhysDriverState state = FDriverObj->GetState();
  if (state != TQXPhysDriverState::drsLoaded && state != TQXPhysDriverState::drsActive) return BaseItemCount();
  return BaseItemCount() + CDriverItems + (FDatabase ? CDatabaseItems : 0);
}

// Numbers the items after the base's: offsets 0 to 2 describe the library, 3 to 6 the open
// database. AIndex must be below GetItemCount, because the later cases use FDatabase without
// testing it.
void TQXPhysSQLiteConnection::GetItem(int AIndex, String& AName, Variant& AValue, TQXMoniAdapterItemKind& AKind) {
  const int base = BaseItemCount();
  if (AIndex < base) {
    TQXPhysConnection::GetItem(AIndex, AName, AValue, AKind);
    return;
  }
  TSQLiteLib* lib = GetLib();
  AKind = AIndex - base < CDriverItems ? Ik::ikClientInfo : Ik::ikSessionInfo;
  switch (AIndex - base) {
    case 0:
      AName = u"DLL";
      AValue = lib->GetDLLName();
      break;
    case 1:
      AName = u"Client version";
      AValue = lib->GetVersionStr();
      break;
    case 2: {
      AName = u"Compile options";
      // The entry point is optional in the library, so it is tested before the call.
      if (!lib->Fsqlite3_compileoption_get) {
        AValue = u"<unknown>";
        break;
      }
      String text;
      size_t lineLength = 0;
      // The engine returns null past the last option, which ends the loop.
      for (int i = 0; const char* option = lib->Fsqlite3_compileoption_get(i); ++i) {
        const String item = Utf8ToString(option);
        if (i > 0) {
          text += u";";
          ++lineLength;
          // Breaks before an option that would pass the limit. On a line of 40 characters the
          // semicolon makes 41, and an option of 10 would make 51, so it moves to a new line that
          // starts at 2 for the indent and ends at 12.
          if (lineLength + item.size() > CCompileOptionsLine) {
            text += u"\n  ";
            lineLength = 2;
          }
        }
        text += item;
        lineLength += item.size();
      }
      AValue = text;
      break;
    }
    case 3:
      AName = u"Total changes";
      AValue = FDatabase->GetTotalChanges();
      break;
    case 4:
      AName = u"Database encoding";
      AValue = FDatabase->GetCharacterSet();
      break;
    case 5:
      AName = u"Encryption mode";
      AValue = FDatabase->GetEncryption();
      break;
    case 6:
      AName = u"Cache size";
      AValue = FDatabase->GetCacheSize();
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// TQXPhysSQLiteTransaction

TQXPhysSQLiteConnection* TQXPhysSQLiteTransaction::GetSQLiteConnection() const {
  return static_cast<TQXPhysSQLiteConnection*>(FConnectionObj);
}

// Isolation decides when locks are taken: IMMEDIATE reserves writing at once, EXCLUSIVE also shuts
// out other connections' access, and DEFERRED waits for the first read or write. Snapshot
// isolation with AID 7 gives "BEGIN IMMEDIATE TRANSACTION t_7".
void TQXPhysSQLiteTransaction::InternalStartTransaction(uint32_t AID) {
  const TQXTxIsolation isolation = GetOptions()->GetIsolation();
  const char16_t* mode = isolation == TQXTxIsolation::xiSnapshot       ? u"IMMEDIATE"
                         : isolation == TQXTxIsolation::xiSerializible ? u"EXCLUSIVE"
                                                                       : u"DEFERRED";
  GetSQLiteConnection()->ExecuteDirect(String(u"BEGIN ") + mode + u" TRANSACTION t_" + UIntToStr(AID));
}

// The engine has no retaining end: the transaction ends and a new one begins at once, so the
// level the caller still counts on is really open.
void TQXPhysSQLiteTransaction::InternalCommit(uint32_t AID) {
  GetSQLiteConnection()->ExecuteDirect(u"COMMIT TRANSACTION t_" + UIntToStr(AID));
  if (GetRetaining()) InternalStartTransaction(AID);
}

void TQXPhysSQLiteTransaction::InternalRollback(uint32_t AID) {
  // Statements still being read would be aborted by the rollback, or make it fail in older
  // engines, so they are released first.
  ReleaseCommands();
  GetSQLiteConnection()->ExecuteDirect(u"ROLLBACK TRANSACTION t_" + UIntToStr(AID));
  if (GetRetaining()) InternalStartTransaction(AID);
}

void TQXPhysSQLiteTransaction::InternalExecuteSavepoint(const String& ASQL) {
  // A savepoint runs inside the open transaction and its few texts repeat, which is what
  // ExecuteKept relies on.
  GetSQLiteConnection()->ExecuteKept(ASQL);
}

// Acts only when the isolation level itself changed. In SQLite read_uncommitted matters just
// between connections that share a cache.
void TQXPhysSQLiteTransaction::InternalChanged() {
  TQXTxOptions* opts = GetOptions();
  if (!opts->GetChanged().Contains(TQXTxValue::xoIsolation)) return;
  GetSQLiteConnection()->ExecuteDirect(String(u"PRAGMA read_uncommitted = ") +
                                       (opts->GetIsolation() == TQXTxIsolation::xiDirtyRead ? u"1" : u"0"));
}

// A rollback sent as a command does not pass through InternalRollback, so the open commands are
// released here, before it executes.
void TQXPhysSQLiteTransaction::InternalNotify(TQXPhysTxNotification ANotification, TQXPhysCommand* ACommand) {
  if (ANotification == TQXPhysTxNotification::cpBeforeCmdExecute &&
      ACommand->GetCommandKind() == TQXPhysCommandKind::skRollback)
    ReleaseCommands();
  TQXPhysTransaction::InternalNotify(ANotification, ACommand);
}

// The engine knows whether a transaction is open, whatever text started or ended it.
void TQXPhysSQLiteTransaction::InternalCheckState(TQXPhysCommand*, bool) {
  TSQLiteDatabase* db = GetSQLiteConnection()->GetSQLiteDatabase();
  if (!db) return;
  const bool inTransaction = db->GetInTransaction();
  // Only a difference is reported. After a BEGIN executed as plain text the engine says true while
  // GetActive is still false, so TransactionStarted brings the object in line.
  if (inTransaction == GetActive()) return;
  if (inTransaction)
    TransactionStarted();
  else
    TransactionFinished();
}

// Shared by both ways to roll back: InternalRollback and the command seen in InternalNotify.
void TQXPhysSQLiteTransaction::ReleaseCommands() { DisconnectCommands(nullptr, TQXPhysDisconnectMode::dmRelease); }

}  // namespace Quonix
