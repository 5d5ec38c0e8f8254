// The SQLite service components: backup, validation, security and the extension components.
#include "uQXPhysSQLite_Service.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "RtlFiles.h"
#include "RtlString.h"
#include "RtlTypInfo.h"
#include "uQXPhysSQLiteCli.h"
#include "uQXStanError.h"

namespace Quonix {

namespace {

using VA = TQXSQLiteValidateAction;
using SA = TQXSQLiteSecurityAction;

// Files at least this large (in 1 KB units, with a tenth added) get a cache of their size while a
// password changes.
constexpr int64_t CLargeCacheMinimum = 10000;

// ASCII letters and underscore only, so a name that starts with a digit or an accented letter is
// not plain and QuoteTableName puts it in quotes.
bool IsIdentStart(char16_t C) { return (C >= u'A' && C <= u'Z') || (C >= u'a' && C <= u'z') || C == u'_'; }
// Digits and "$" count only after the first character: t$1 is plain, 1t is not.
bool IsIdentChar(char16_t C) { return IsIdentStart(C) || (C >= u'0' && C <= u'9') || C == u'$'; }

// The empty test comes first because APart[0] and begin() + 1 need at least one character.
bool IsPlainIdent(StringView APart) {
  return !APart.empty() && IsIdentStart(APart[0]) && std::all_of(APart.begin() + 1, APart.end(), IsIdentChar);
}

// "..." with every inner quote doubled.
bool IsQuotedIdent(StringView APart) {
  // At least two characters are needed, else a lone quote would serve as both the opening and the
  // closing one. The two characters "" pass as an empty quoted name.
  if (APart.size() < 2 || APart.front() != u'"' || APart.back() != u'"') return false;
  for (size_t i = 1; i + 1 < APart.size(); ++i) {
    if (APart[i] != u'"') continue;
    // A quote inside must be followed by a second one that is not the closing quote. In "a""b" (6
    // characters) the quote at 2 pairs with the one at 3 and the name passes; in "a"b" the quote
    // at 2 is followed by b and it fails; in "a"" the quote at 2 has only the closing quote after
    // it and it fails too.
    if (i + 2 >= APart.size() || APart[i + 1] != u'"') return false;
    // Steps over the second quote of the pair, which would otherwise be taken for the start of a
    // new pair.
    ++i;
  }
  return true;
}

// The table name as SQL: the dotted parts (a dot inside double quotes does not split) each kept
// when they are plain or quoted identifiers, else quoted with inner quotes doubled. Nothing in
// the name can end the statement or add to it.
String QuoteTableName(const String& AName) {
  // For example, main.my table becomes main."my table", and "a.b".c stays as it is because the
  // first dot lies inside quotes.
  String result;
  size_t start = 0;
  bool inQuote = false;
  // The loop runs one step past the end so that the last part, which no dot follows, is written
  // too. That step ignores inQuote: an unclosed "ab is still written, as """ab", with its own
  // quote doubled.
  for (size_t i = 0; i <= AName.size(); ++i) {
    if (i < AName.size()) {
      // A doubled quote flips the state twice and so leaves it unchanged, which is why pairs need
      // no handling of their own here.
      if (AName[i] == u'"') inQuote = !inQuote;
      if (inQuote || AName[i] != u'.') continue;
    }
    const StringView part = StringView(AName).substr(start, i - start);
    if (!result.empty() || start > 0) result += u'.';
    if (IsPlainIdent(part) || IsQuotedIdent(part))
      result += part;
    else
      result += u'"' + StringReplace(part, u"\"", u"\"\"", {TReplaceFlag::rfReplaceAll}) + u'"';
    // The next part begins after the dot; a trailing dot therefore leaves an empty part, which is
    // written as "".
    start = i + 1;
  }
  return result;
}

// Runs the first command of ASQL to its end; the rows' first columns as text.
std::vector<String> RunSQL(TSQLiteDatabase* ADB, TObject* AOwner, const String& ASQL) {
  // The statement is a local, so it is gone when the function returns and the caller can close the
  // connection afterwards.
  TSQLiteStatement stmt(ADB, AOwner);
  // Set before Prepare, so that an empty text in a result is kept as an empty string and not
  // turned into a null.
  stmt.SetStrsEmpty2Null(false);
  stmt.Prepare(ASQL);
  // The column is added between Prepare and Execute and asks for text whatever the engine returns,
  // so a number such as COUNT(*) can be read with GetAsString as well.
  auto* column = new TSQLiteColumn(stmt.GetColumns(), TSQLiteExtDataType::etUString);
  std::vector<String> rows;
  stmt.Execute();
  while (stmt.Fetch()) rows.push_back(column->GetAsString());
  return rows;
}

// The cast is unchecked: AConn must be a connection of the SQLite driver, whose CLI object is a
// TSQLiteDatabase.
TSQLiteDatabase* DatabaseOf(IQXPhysConnection* AConn) { return static_cast<TSQLiteDatabase*>(AConn->GetCliObj()); }

}  // namespace

// =============================================================================================
// TQXSQLiteService

const TPropTable& TQXSQLiteService::StaticPropTable() {
  using T = TQXSQLiteService;
  // Built once, at the first call, and kept for the life of the process, because the tables of the
  // derived components hold its address as their parent. The null parent makes this the root of
  // that chain.
  static const TPropTable table = [] {
    TPropTable t(nullptr);
    TPropTableBuilder<T>(t).Prop(u"DriverLink", &T::GetDriverLink, &T::SetDriverLink);
    return t;
  }();
  return table;
}

TQXPhysSQLiteDriverLink* TQXSQLiteService::GetDriverLink() const {
  // Narrows the base's link to the SQLite type; the result is null when no link is set or when it
  // is of another type.
  return dynamic_cast<TQXPhysSQLiteDriverLink*>(TQXPhysDriverService::GetDriverLink());
}

TSQLiteLib* TQXSQLiteService::GetLib() {
  // The base hands out an untyped CLI object; the checked cast makes a wrong or absent library
  // stop at the assertion here instead of failing later in an engine call.
  auto* lib = dynamic_cast<TSQLiteLib*>(GetCliObj());
  QX_ASSERT(lib != nullptr);
  return lib;
}

// =============================================================================================
// TQXSQLiteBackup

const TPropTable& TQXSQLiteBackup::StaticPropTable() {
  using T = TQXSQLiteBackup;
  static const TPropTable table = [] {
    TPropTable t(&TQXSQLiteService::StaticPropTable());
    // Passwords are never written to the object text.
    TPropTableBuilder<T>(t)
        .Prop(u"PagesPerStep", &T::GetPagesPerStep, &T::SetPagesPerStep)
        .Default(-1)
        .Prop(u"WaitForLocks", &T::GetWaitForLocks, &T::SetWaitForLocks)
        .Default(true)
        .Prop(u"BusyTimeout", &T::GetBusyTimeout, &T::SetBusyTimeout)
        .Default(10000)
        .Prop(u"Database", &T::GetDatabase, &T::SetDatabase)
        .Default(u"")
        .Prop(u"Catalog", &T::GetCatalog, &T::SetCatalog)
        .Default(u"MAIN")
        .Prop(u"Password", &T::GetPassword, &T::SetPassword)
        .NotStored()
        .Prop(u"DestDatabase", &T::GetDestDatabase, &T::SetDestDatabase)
        .Default(u"")
        .Prop(u"DestCatalog", &T::GetDestCatalog, &T::SetDestCatalog)
        .Default(u"MAIN")
        .Prop(u"DestMode", &T::GetDestMode, &T::SetDestMode)
        .Default(TSQLiteDatabaseMode::smCreate)
        .Prop(u"DestPassword", &T::GetDestPassword, &T::SetDestPassword)
        .NotStored();
    return t;
  }();
  return table;
}

// FBackup is set only while InternalExecute is stepping, so the page counts are meant to be read
// from an OnProgress handler; before and after a run both getters return 0.
int TQXSQLiteBackup::GetRemaining() { return FBackup ? FBackup->GetRemaining() : 0; }

int TQXSQLiteBackup::GetPageCount() { return FBackup ? FBackup->GetPageCount() : 0; }

void TQXSQLiteBackup::InternalExecute() {
  TSQLiteLib* lib = GetLib();
  // Declared before the backup object, so that they close after it.
  std::unique_ptr<TSQLiteDatabase> ownSource, ownDest;
  // A database object given by the owner is used as it stands: the name, the password and the busy
  // timeout of this component are applied only to a database opened here.
  TSQLiteDatabase* source = FDatabaseObj;
  if (!source) {
    ownSource = std::make_unique<TSQLiteDatabase>(lib, this, nullptr);
    // Read-only is enough for the side that is copied from, and it keeps the run from creating a
    // file when the source name is wrong.
    ownSource->Open(QXExpandStr(FDatabase), TSQLiteDatabaseMode::smReadOnly, TSQLiteSharedCache::scDefault);
    // Without WaitForLocks the engine does not wait either: a busy source fails at once.
    if (FWaitForLocks) ownSource->SetBusyTimeout(FBusyTimeout);
    // The key has to be set before the first page is read, thus before the backup object touches
    // the database.
    if (!FPassword.empty()) ownSource->Key(FPassword);
    source = ownSource.get();
  }
  TSQLiteDatabase* dest = FDestDatabaseObj;
  if (!dest) {
    ownDest = std::make_unique<TSQLiteDatabase>(lib, this, nullptr);
    // FDestMode decides whether a missing destination file is created; the default smCreate allows
    // it.
    ownDest->Open(QXExpandStr(FDestDatabase), FDestMode, TSQLiteSharedCache::scDefault);
    if (!FDestPassword.empty()) ownDest->Key(FDestPassword);
    dest = ownDest.get();
  }
  TSQLiteBackup backup(lib, dest);
  backup.SetSourceDatabase(source);
  backup.SetSourceDBName(FCatalog);
  backup.SetDestinationDBName(FDestCatalog);
  backup.SetPagesPerStep(FPagesPerStep);
  backup.SetWaitForLocks(FWaitForLocks);
  backup.Init();
  // Published only after Init, so that a handler asking for the counts meets a backup that has
  // started.
  FBackup = &backup;
  // Clears FBackup on every way out, also when Step, Finish or a handler throws. Being declared
  // after backup, it is destroyed before it, so the member does not point to a dead object.
  struct TRunning {
    TSQLiteBackup*& Backup;
    ~TRunning() { Backup = nullptr; }
  } running{FBackup};
  // Step returns true once the copy is complete. The handler is called after each step that leaves
  // work to do, so a backup that is done in a single step reports no progress.
  while (!backup.Step())
    if (FOnProgress) FOnProgress(this, String());
  backup.Finish();
}

// =============================================================================================
// TQXSQLiteValidate

const TPropTable& TQXSQLiteValidate::StaticPropTable() {
  using T = TQXSQLiteValidate;
  static const TPropTable table = [] {
    TPropTable t(&TQXSQLiteService::StaticPropTable());
    TPropTableBuilder<T>(t)
        .Prop(u"Database", &T::GetDatabase, &T::SetDatabase)
        .Default(u"")
        .Prop(u"Password", &T::GetPassword, &T::SetPassword)
        .NotStored()
        .Prop(u"MaxErrors", &T::GetMaxErrors, &T::SetMaxErrors)
        .Default(-1)
        .Prop(u"Options", &T::GetOptions, &T::SetOptions)
        .Default(TQXSQLiteValidateOptions{TQXSQLiteValidateOption::voCheckIndexes});
    return t;
  }();
  return table;
}

bool TQXSQLiteValidate::CheckOnly() {
  // The action travels in a field because Execute takes no arguments; InternalExecute picks its
  // branch from it and leaves the answer in FStatus.
  FAction = VA::saCheckOnly;
  Execute();
  return FStatus;
}

void TQXSQLiteValidate::Sweep() {
  FAction = VA::saSweep;
  Execute();
}

void TQXSQLiteValidate::Analyze(const String& ATable, const String& AIndex) {
  FAction = VA::saAnalyze;
  FTable = ATable;
  FIndex = AIndex;
  Execute();
}

void TQXSQLiteValidate::InternalExecute() {
  FStatus = true;
  IPtr<IQXStanConnectionDef> def = NewConnectionDef(FDatabase);
  // With an empty password the definition stays as NewConnectionDef made it.
  if (!FPassword.empty()) def->SetPassword(FPassword);
  IPtr<IQXPhysConnection> conn = OpenConnection(def.Get());
  TSQLiteDatabase* db = DatabaseOf(conn.Get());
  switch (FAction) {
    case VA::saSweep:
      RunSQL(db, this, u"VACUUM");
      break;
    case VA::saAnalyze:
      // The table name goes into the SQL text itself, as a name cannot be a parameter; hence the
      // quoting. Without a table the bare ANALYZE covers the whole database.
      RunSQL(db, this, FTable.empty() ? String(u"ANALYZE") : u"ANALYZE " + QuoteTableName(FTable));
      break;
    case VA::saCheckOnly: {
      // quick_check is the faster of the two: it does not compare the contents of the indexes with
      // their tables.
      String sql = FOptions.Contains(TQXSQLiteValidateOption::voCheckIndexes) ? u"PRAGMA integrity_check"
                                                                              : u"PRAGMA quick_check";
      if (FMaxErrors >= 0) sql += u"(" + IntToStr(FMaxErrors) + u")";
      const std::vector<String> rows = RunSQL(db, this, sql);
      // A sound database answers with the single row "ok"; any other row describes a problem.
      FStatus = rows.empty() || (rows.size() == 1 && SameText(rows[0], u"ok"));
      if (FStatus || !FOnProgress) break;
      // One row can hold several lines of text; each line becomes a call of its own, so a handler
      // gets one message at a time.
      for (const String& row : rows) {
        TStringList lines;
        lines.SetText(row);
        for (int i = 0; i < lines.GetCount(); ++i) FOnProgress(this, lines.Get(i));
      }
      break;
    }
  }
  conn->Close();
}

// =============================================================================================
// TQXSQLiteSecurity

const TPropTable& TQXSQLiteSecurity::StaticPropTable() {
  using T = TQXSQLiteSecurity;
  static const TPropTable table = [] {
    TPropTable t(&TQXSQLiteService::StaticPropTable());
    // SetPassword is overloaded: the setter shares its name with the action that takes no
    // arguments. The cast picks the setter, since the builder could not choose between them.
    TPropTableBuilder<T>(t)
        .Prop(u"Database", &T::GetDatabase, &T::SetDatabase)
        .Default(u"")
        .Prop(u"Password", &T::GetPassword, static_cast<void (T::*)(const String&)>(&T::SetPassword))
        .NotStored()
        .Prop(u"ToPassword", &T::GetToPassword, &T::SetToPassword)
        .NotStored()
        .Prop(u"Options", &T::GetOptions, &T::SetOptions)
        .Default(TQXSQLiteSecurityOptions());
    return t;
  }();
  return table;
}

void TQXSQLiteSecurity::SetPassword() { Run(SA::saSetPassword); }
void TQXSQLiteSecurity::RemovePassword() { Run(SA::saRemovePassword); }
void TQXSQLiteSecurity::ChangePassword() { Run(SA::saChangePassword); }

String TQXSQLiteSecurity::CheckEncryption() {
  Run(SA::saCheckEncryption);
  return FEncryption;
}

void TQXSQLiteSecurity::Run(TQXSQLiteSecurityAction AAction) {
  // InternalExecute reads the action from the field, so it must be set before Execute.
  FAction = AAction;
  Execute();
}

IPtr<IQXStanConnectionDef> TQXSQLiteSecurity::MakeConnectionDef(TQXSQLiteSecurityAction AAction) {
  IPtr<IQXStanConnectionDef> def = NewConnectionDef(FDatabase);
  // Password is the key the file has now and NewPassword the one it is to get. Setting a password
  // gives only the new one, as the file is taken to have none yet; changing gives both; removing
  // and checking need only the present one.
  switch (AAction) {
    case SA::saSetPassword:
      def->SetNewPassword(FPassword);
      break;
    case SA::saChangePassword:
      def->SetPassword(FPassword);
      def->SetNewPassword(FToPassword);
      break;
    case SA::saRemovePassword:
    case SA::saCheckEncryption:
      def->SetPassword(FPassword);
      break;
  }
  // The check only reads the schema, so a large cache would gain it nothing.
  if (AAction != SA::saCheckEncryption && FOptions.Contains(TQXSQLiteSecurityOption::soSetLargeCache)) {
    const int64_t size = FileSize(FDatabase);
    // For a file of 20,480,000 bytes this is 22,528,000 / 1024 = 22000, above the minimum, so
    // CacheSize becomes 22000. A file of 5,120,000 bytes gives 5500 and keeps the default cache.
    const int64_t cache = static_cast<int64_t>(std::trunc(static_cast<double>(size) * 1.1)) / 1024;
    if (size > 0 && cache > CLargeCacheMinimum)
      def->SetAsString(u"CacheSize", IntToStr(static_cast<long long>(std::min<int64_t>(cache, INT_MAX))));
  }
  return def;
}

void TQXSQLiteSecurity::InternalExecute() {
  IPtr<IQXStanConnectionDef> def = MakeConnectionDef(FAction);
  if (FAction != SA::saCheckEncryption) {
    // The connect sequence keys the database with Password and rekeys it with NewPassword.
    IPtr<IQXPhysConnection> conn = OpenConnection(def.Get());
    // An empty NewPassword in a definition changes nothing (a stray empty key in a stored
    // definition must not decipher a database): the key is removed here explicitly.
    if (FAction == SA::saRemovePassword) DatabaseOf(conn.Get())->ReKey(String());
    conn->Close();
    return;
  }
  // Cleared first, so that an engine error not recognized below leaves an empty result and not the
  // answer of an earlier check.
  FEncryption.clear();
  try {
    IPtr<IQXPhysConnection> conn = OpenConnection(def.Get());
    TSQLiteDatabase* db = DatabaseOf(conn.Get());
    // Opening reads no page yet: the schema read shows whether the key fits the file.
    RunSQL(db, this, u"SELECT COUNT(*) FROM sqlite_master");
    // Reached only when the schema could be read, so the key, or its absence, fits the file.
    FEncryption = db->GetEncryption();
    conn->Close();
  } catch (const EQXDBEngineException& e) {
    // The codec's own codes are tested first. Otherwise the first engine error decides: the low
    // byte of an extended result code is the primary code, so 282 (26 + 256) would count as
    // SQLITE_NOTADB, 26. That error is what a read with the wrong key looks like, as the file
    // header makes no sense.
    const int code = e.GetQXCode();
    if (code == C_QXSQLiteCodecNotEncrypted)
      FEncryption = u"<unencrypted>";
    else if (code == C_QXSQLiteCodecInvalid || code == C_QXSQLiteCodecFailed ||
             (e.GetErrorCount() > 0 && (e.GetErrors(0)->GetErrorCode() & 0xFF) == SQLITE_NOTADB))
      FEncryption = u"<encrypted>";
  }
}

// =============================================================================================
// Extension components

const TPropTable& TQXSQLiteExtensionService::StaticPropTable() {
  using T = TQXSQLiteExtensionService;
  static const TPropTable table = [] {
    TPropTable t(&TQXSQLiteService::StaticPropTable());
    TPropTableBuilder<T>(t).Prop(u"Active", &T::GetActive, &T::SetActive).Default(false);
    return t;
  }();
  return table;
}

TQXSQLiteExtensionService::~TQXSQLiteExtensionService() {
  // An exception that left the destructor would end the process, so it is handed to the library's
  // handler.
  try {
    SetActive(false);
  } catch (...) {
    QXHandleException();
  }
}

void TQXSQLiteExtensionService::Changing() {
  // The setters call this before they store a value: an installed extension got its settings when
  // it was created and would not follow the change. The component then stays inactive until the
  // owner sets Active again. During loading the properties arrive one after another, and switching
  // off would undo an Active already read.
  if (!GetComponentState().Contains(TComponentStateItem::csLoading)) SetActive(false);
}

void TQXSQLiteExtensionService::InternalInstall() {
  // Does nothing when an extension is already installed, or when the derived component still lacks
  // a name or handler that its GetActualActive asks for.
  if (FExtension || !GetActualActive()) return;
  FExtension = CreateExtension(GetLib());
}

void TQXSQLiteExtensionService::InternalUninstall() {
  if (!FExtension) return;
  // The library is asked from the extension and not through GetLib, so the extension goes back to
  // the library it was created with, whatever the driver link refers to now.
  TSQLiteLib* lib = FExtension->GetLib();
  lib->ReleaseExtension(std::move(FExtension));
}

// ---- TQXSQLiteFunction

const TPropTable& TQXSQLiteFunction::StaticPropTable() {
  using T = TQXSQLiteFunction;
  static const TPropTable table = [] {
    TPropTable t(&TQXSQLiteExtensionService::StaticPropTable());
    TPropTableBuilder<T>(t)
        .Prop(u"FunctionName", &T::GetFunctionName, &T::SetFunctionName)
        .Default(u"")
        .Prop(u"ArgumentsCount", &T::GetArgumentsCount, &T::SetArgumentsCount)
        .Default(0)
        .Prop(u"Aggregated", &T::GetAggregated, &T::SetAggregated)
        .Default(false);
    return t;
  }();
  return table;
}

bool TQXSQLiteFunction::GetActualActive() {
  // A function without a name cannot be called from SQL, and one without OnCalculate has nothing
  // to compute; OnFinalize is optional.
  return TQXSQLiteExtensionService::GetActualActive() && !FFunctionName.empty() && FOnCalculate != nullptr;
}

void TQXSQLiteFunction::SetFunctionName(const String& AValue) {
  // Called before the assignment, here and in the other setters, so the old extension is removed
  // while the fields still describe it. Assigning the same value switches the component off too.
  Changing();
  FFunctionName = AValue;
}

void TQXSQLiteFunction::SetArgumentsCount(int AValue) {
  Changing();
  FArgumentsCount = AValue;
}

void TQXSQLiteFunction::SetAggregated(bool AValue) {
  Changing();
  FAggregated = AValue;
}

void TQXSQLiteFunction::SetOnCalculate(TSQLiteFunctionCalculateEvent AValue) {
  Changing();
  FOnCalculate = std::move(AValue);
}

void TQXSQLiteFunction::SetOnFinalize(TSQLiteFunctionFinalizeEvent AValue) {
  Changing();
  FOnFinalize = std::move(AValue);
}

std::unique_ptr<TSQLiteExtension> TQXSQLiteFunction::CreateExtension(TSQLiteLib* ALib) {
  // The settings reach the extension here and nowhere else, so a new setting must be passed here
  // and its setter must call Changing.
  auto func = std::make_unique<TSQLiteFunction>(ALib);
  func->SetName(FFunctionName);
  func->SetArgs(FArgumentsCount);
  func->SetAggregate(FAggregated);
  func->SetOnCalculate(FOnCalculate);
  func->SetOnFinalize(FOnFinalize);
  return func;
}

// ---- TQXSQLiteCollation

uint32_t QXSQLiteCollationFlags(TQXSQLiteCollationFlags AFlags) {
  using F = TQXSQLiteCollationFlag;
  // Pairs each option with its Windows comparison flag, so the order of the enumeration is
  // independent of the system's bit values; a new option needs a line here to have an effect.
  static constexpr std::pair<F, uint32_t> CMap[] = {
      {F::sfLingIngoreCase, LINGUISTIC_IGNORECASE}, {F::sfLingIgnoreDiacritic, LINGUISTIC_IGNOREDIACRITIC},
      {F::sfIgnoreCase, NORM_IGNORECASE},           {F::sfIgnoreKanatype, NORM_IGNOREKANATYPE},
      {F::sfIgnoreNonSpace, NORM_IGNORENONSPACE},   {F::sfIgnoreSymbols, NORM_IGNORESYMBOLS},
      {F::sfIgnoreWidth, NORM_IGNOREWIDTH},         {F::sfLingCasing, NORM_LINGUISTIC_CASING},
      {F::sfDigitAsNumbers, SORT_DIGITSASNUMBERS},  {F::sfStringSort, SORT_STRINGSORT},
  };
  // An empty set gives 0; sfIgnoreCase with sfIgnoreWidth gives 0x1 | 0x20000 = 0x20001.
  uint32_t result = 0;
  for (const auto& [flag, value] : CMap)
    if (AFlags.Contains(flag)) result |= value;
  return result;
}

const TPropTable& TQXSQLiteCollation::StaticPropTable() {
  using T = TQXSQLiteCollation;
  static const TPropTable table = [] {
    TPropTable t(&TQXSQLiteExtensionService::StaticPropTable());
    TPropTableBuilder<T>(t)
        .Prop(u"CollationName", &T::GetCollationName, &T::SetCollationName)
        .Default(u"")
        .Prop(u"CollationKind", &T::GetCollationKind, &T::SetCollationKind)
        .Default(TQXSQLiteCollationKind::scCompareString)
        .Prop(u"Locale", &T::GetLocale, &T::SetLocale)
        .Default(LOCALE_USER_DEFAULT)
        .Prop(u"Flags", &T::GetFlags, &T::SetFlags)
        .Default(TQXSQLiteCollationFlags());
    return t;
  }();
  return table;
}

bool TQXSQLiteCollation::GetActualActive() {
  // The scCompareString kind compares through the system and needs no handler; the custom kinds
  // depend on OnCompare and stay uninstalled without it.
  return TQXSQLiteExtensionService::GetActualActive() && !FCollationName.empty() &&
         (FCollationKind == TQXSQLiteCollationKind::scCompareString || FOnCompare != nullptr);
}

void TQXSQLiteCollation::SetCollationName(const String& AValue) {
  Changing();
  FCollationName = AValue;
}

void TQXSQLiteCollation::SetCollationKind(TQXSQLiteCollationKind AValue) {
  Changing();
  FCollationKind = AValue;
}

void TQXSQLiteCollation::SetLocale(LCID AValue) {
  Changing();
  FLocale = AValue;
}

void TQXSQLiteCollation::SetFlags(TQXSQLiteCollationFlags AValue) {
  Changing();
  FFlags = AValue;
}

void TQXSQLiteCollation::SetOnCompare(TSQLiteCollationEvent AValue) {
  Changing();
  FOnCompare = std::move(AValue);
}

std::unique_ptr<TSQLiteExtension> TQXSQLiteCollation::CreateExtension(TSQLiteLib* ALib) {
  std::unique_ptr<TSQLiteCollation> coll;
  // Locale and Flags matter only in this branch, and OnCompare only in the other.
  if (FCollationKind == TQXSQLiteCollationKind::scCompareString) {
    auto compare = std::make_unique<TSQLiteCollationCompareStringW>(ALib);
    compare->SetLocale(FLocale);
    compare->SetFlags(QXSQLiteCollationFlags(FFlags));
    coll = std::move(compare);
  } else {
    coll = std::make_unique<TSQLiteCollation>(ALib);
    // The encoding is the form in which the engine hands over the texts to compare; SQLITE_UTF16
    // means the byte order of the machine.
    coll->SetEncoding(FCollationKind == TQXSQLiteCollationKind::scCustomUTF8 ? SQLITE_UTF8 : SQLITE_UTF16);
    coll->SetOnCompare(FOnCompare);
  }
  // Set for both kinds, after the branches have joined.
  coll->SetOwningObj(this);
  coll->SetName(FCollationName);
  return coll;
}

// ---- TQXSQLiteRTree

const TPropTable& TQXSQLiteRTree::StaticPropTable() {
  using T = TQXSQLiteRTree;
  static const TPropTable table = [] {
    TPropTable t(&TQXSQLiteExtensionService::StaticPropTable());
    TPropTableBuilder<T>(t).Prop(u"RTreeName", &T::GetRTreeName, &T::SetRTreeName).Default(u"");
    return t;
  }();
  return table;
}

bool TQXSQLiteRTree::GetActualActive() {
  // OnCalculate is the test of a point or box against the query, so without it there is nothing to
  // install.
  return TQXSQLiteExtensionService::GetActualActive() && FOnCalculate != nullptr;
}

void TQXSQLiteRTree::SetRTreeName(const String& AValue) {
  Changing();
  FRTreeName = AValue;
}

void TQXSQLiteRTree::SetOnCalculate(TSQLiteRTreeCalculateEvent AValue) {
  Changing();
  FOnCalculate = std::move(AValue);
}

void TQXSQLiteRTree::SetOnFinalize(TSQLiteRTreeFinalizeEvent AValue) {
  Changing();
  FOnFinalize = std::move(AValue);
}

std::unique_ptr<TSQLiteExtension> TQXSQLiteRTree::CreateExtension(TSQLiteLib* ALib) {
  // As with the other components, the handlers are passed on only at creation; that is why both
  // event setters switch the component off first.
  auto rtree = std::make_unique<TSQLiteRTree>(ALib);
  rtree->SetName(FRTreeName);
  rtree->SetOnCalculate(FOnCalculate);
  rtree->SetOnFinalize(FOnFinalize);
  return rtree;
}

}  // namespace Quonix
