// The InterBase/Firebird connection: the database path and parameters of a definition, the attach
// or create sequence, the server's product and version, password changes, direct execution,
// monitor items and session warnings.
#include "RtlString.h"
#include "uQXPhysIB.h"
#include "uQXPhysIBMeta.h"
#include "uQXPhysIB_Event.h"
#include "uQXStanUtil.h"

namespace Quonix {

namespace {

using Ik = TQXMoniAdapterItemKind;
using CS = TQXPhysConnectionState;

// Firebird 2.5: the first server that changes passwords by statement.
constexpr int64_t CFirebird25 = 205000000;
// The information items of the server's version texts.
constexpr uint8_t CInfoVersion = 12;
constexpr uint8_t CInfoFirebirdVersion = 103;

// The value of AName when the definition (or its parents) has the name at all.
bool IsSet(IQXStanConnectionDef* ADef, const char16_t* AName) { return ADef->HasValue(AName); }
// A name the definition lacks counts as no, and its value is then never read, so a missing option
// and one set to false behave alike.
bool YesNo(IQXStanConnectionDef* ADef, const char16_t* AName) {
  return IsSet(ADef, AName) && ADef->GetAsBoolean(AName);
}

// The text shown by the "Brand" monitor item. Yaffil is the default branch, so any value besides
// the two named ones reads as Yaffil.
const char16_t* BrandName(TQXPhysIBBrand ABrand) {
  switch (ABrand) {
    case TQXPhysIBBrand::ibInterbase:
      return u"Interbase";
    case TQXPhysIBBrand::ibFirebird:
      return u"Firebird";
    default:
      return u"Yaffil";
  }
}

// The system's names of the server's 8-bit and legacy multi-byte character sets. A set missing
// here (CYRL, NEXT) has no converter on this system.
constexpr std::pair<const char16_t*, const char16_t*> CCharsets[] = {
    {u"ASCII", u"ASCII"},         {u"BIG_5", u"BIG5"},          {u"DOS437", u"CP437"},
    {u"DOS737", u"CP737"},        {u"DOS775", u"CP775"},        {u"DOS850", u"CP850"},
    {u"DOS852", u"CP852"},        {u"DOS857", u"CP857"},        {u"DOS858", u"CP858"},
    {u"DOS860", u"CP860"},        {u"DOS861", u"CP861"},        {u"DOS862", u"CP862"},
    {u"DOS863", u"CP863"},        {u"DOS864", u"CP864"},        {u"DOS865", u"CP865"},
    {u"DOS866", u"CP866"},        {u"DOS869", u"CP869"},        {u"EUCJ_0208", u"EUC-JP"},
    {u"GB_2312", u"GB2312"},      {u"ISO8859_1", u"ISO-8859-1"}, {u"ISO8859_2", u"ISO-8859-2"},
    {u"ISO8859_3", u"ISO-8859-3"}, {u"ISO8859_4", u"ISO-8859-4"}, {u"ISO8859_5", u"ISO-8859-5"},
    {u"ISO8859_6", u"ISO-8859-6"}, {u"ISO8859_7", u"ISO-8859-7"}, {u"ISO8859_8", u"ISO-8859-8"},
    {u"ISO8859_9", u"ISO-8859-9"}, {u"ISO8859_13", u"ISO-8859-13"}, {u"ISO8859_15", u"ISO-8859-15"},
    {u"KOI8R", u"KOI8-R"},        {u"KOI8U", u"KOI8-U"},        {u"KSC_5601", u"EUC-KR"},
    {u"SJIS_0208", u"SHIFT_JIS"}, {u"WIN1250", u"WINDOWS-1250"}, {u"WIN1251", u"WINDOWS-1251"},
    {u"WIN1252", u"WINDOWS-1252"}, {u"WIN1253", u"WINDOWS-1253"}, {u"WIN1254", u"WINDOWS-1254"},
    {u"WIN1255", u"WINDOWS-1255"}, {u"WIN1256", u"WINDOWS-1256"}, {u"WIN1257", u"WINDOWS-1257"},
};

// ASCII ranges on purpose: an accented or Cyrillic letter fails here, which makes UserIdent quote
// the name.
bool IsAsciiLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// A name as the server's statement takes it: bare when it is a plain identifier, else quoted with
// inner double quotes doubled.
String UserIdent(const String& AName) {
  // An empty name or one that starts with a digit, an underscore or a dollar sign is not plain.
  // BOB_1 stays bare, while 1BOB becomes "1BOB" in double quotes.
  bool plain = !AName.empty() && IsAsciiLetter(AName[0]);
  for (char16_t c : AName)
    if (!(IsAsciiLetter(c) || (c >= u'0' && c <= u'9') || c == u'_' || c == u'$')) plain = false;
  if (plain) return AName;
  String quoted = u"\"";
  for (char16_t c : AName) {
    // Doubling keeps an inner quote from ending the identifier early: a"b comes out as "a""b".
    if (c == u'"') quoted += c;
    quoted += c;
  }
  return quoted + u"\"";
}

// Builds a string constant for statement text, with inner apostrophes doubled so that the value
// cannot end the constant: it's becomes 'it''s', and an empty value becomes ''.
String Literal(const String& AValue) {
  String quoted = u"'";
  for (char16_t c : AValue) {
    if (c == u'\'') quoted += c;
    quoted += c;
  }
  return quoted + u"'";
}

}  // namespace

// Builds the path that attach and create take. With server srv and database C:\a.fdb, NetBEUI
// gives \\srv\C:\a.fdb, SPX gives srv@C:\a.fdb and TCPIP gives srv:C:\a.fdb. Protocol names are
// compared without regard to case.
String QXIBDatabasePath(IQXStanConnectionDef* ADef) {
  const String database = ADef->GetExpandedDatabase();
  const String server = IsSet(ADef, u"Server") ? ADef->GetAsString(u"Server") : String();
  // With neither a protocol nor a server the expanded database name goes out unchanged, as a local
  // path or an alias.
  if (!IsSet(ADef, u"Protocol") && server.empty()) return database;
  const String protocol = IsSet(ADef, u"Protocol") ? ADef->GetAsString(u"Protocol") : String();
  if (SameText(protocol, u"NetBEUI")) return u"\\\\" + server + u"\\" + database;
  if (SameText(protocol, u"SPX")) return server + u"@" + database;
  // A server without a protocol, or with one not recognised above, takes the TCP/IP form. An
  // unrecognised protocol without a server falls through to the bare database name.
  if (SameText(protocol, u"TCPIP") || !server.empty()) return server + u":" + database;
  return database;
}

// Appends name=value entries to AParams without clearing it. The free-form IBAdvanced entries go
// in first, ahead of the ones derived from named options, and nothing removes a name that occurs
// in both.
void QXIBDatabaseParams(IQXStanConnectionDef* ADef, int ADialect, TStrings* AParams) {
  if (IsSet(ADef, u"IBAdvanced")) {
    const String advanced = ADef->GetAsString(u"IBAdvanced");
    // The position is 1-based and QXExtractFieldName moves it past each entry it returns; the loop
    // ends once it lies beyond the last character. Empty entries are dropped.
    int pos = 1;
    while (pos <= static_cast<int>(advanced.size())) {
      const String entry = QXExtractFieldName(advanced, pos);
      if (!entry.empty()) AParams->Add(entry);
    }
  }
  if (IsSet(ADef, u"InstanceName")) AParams->Add(u"instance_name=" + ADef->GetAsString(u"InstanceName"));
  if (YesNo(ADef, u"OSAuthent")) {
    // The operating system's login: neither a user name nor a password travels.
    AParams->Add(u"trusted_auth");
  } else {
    if (IsSet(ADef, u"User_Name")) AParams->Add(u"user_name=" + ADef->GetUserName());
    if (IsSet(ADef, u"Password")) AParams->Add(u"password=" + ADef->GetPassword());
  }
  if (IsSet(ADef, u"RoleName")) AParams->Add(u"sql_role_name=" + ADef->GetAsString(u"RoleName"));
  const String charset = IsSet(ADef, u"CharacterSet") ? ADef->GetAsString(u"CharacterSet") : String();
  // An empty character set sends no lc_ctype at all, the same as when the option is absent.
  if (!charset.empty()) AParams->Add(u"lc_ctype=" + charset);
  if (IsSet(ADef, u"PageSize")) AParams->Add(u"page_size=" + ADef->GetAsString(u"PageSize"));
  // Sent on every attach and create, from the caller's value rather than the definition, so that
  // the attachment and FDialect agree.
  AParams->Add(u"sql_dialect=" + IntToStr(ADialect));
}

TQXPhysIBBrand QXIBServerBrand(const String& AVersion) {
  // Firebird must be tested first: its Windows version texts also carry the WI-V prefix, so
  // "WI-V2.5.0 Firebird 2.5" would otherwise be taken for InterBase. A text that matches nothing,
  // an empty one included, yields ibYaffil.
  if (AVersion.find(u"Firebird") != String::npos) return TQXPhysIBBrand::ibFirebird;
  if (AVersion.find(u"Interbase") != String::npos || AVersion.find(u"WI-V") != String::npos)
    return TQXPhysIBBrand::ibInterbase;
  return TQXPhysIBBrand::ibYaffil;
}

String QXIBCharsetSystemName(const String& ACharset) {
  // These sets have no 8-bit converter to name: NONE and OCTETS carry no character set of their
  // own, and the two Unicode ones are handled as UTF-8 by the encoder. The empty result tells the
  // caller so.
  if (ACharset.empty() || SameText(ACharset, u"NONE") || SameText(ACharset, u"OCTETS") ||
      SameText(ACharset, u"UTF8") || SameText(ACharset, u"UNICODE_FSS"))
    return String();
  for (const auto& [name, system] : CCharsets)
    if (SameText(ACharset, name)) return system;
  // A set outside the table, such as CYRL, is reported by name instead of being converted through
  // a wrong one.
  QXException(nullptr, IBLayers(), 1405, {ACharset});
  return String();
}

// ---------------------------------------------------------------------------------------------
// Life cycle

TQXPhysIBConnection::TQXPhysIBConnection(TQXPhysDriver* ADriverObj, TQXPhysConnectionHost* AConnHost)
    : TQXPhysConnection(ADriverObj, AConnHost),
      FEnv(std::make_unique<TIBEnv>(static_cast<TQXPhysIBDriver*>(ADriverObj)->GetLib(), this)) {}

// The base's teardown has disconnected and left the metadata transaction without a connection.
TQXPhysIBConnection::~TQXPhysIBConnection() { FMetaTransaction = nullptr; }

TIBLib* TQXPhysIBConnection::GetLib() const { return static_cast<TQXPhysIBDriver*>(FDriverObj)->GetLib(); }

// ---------------------------------------------------------------------------------------------
// Connecting

void TQXPhysIBConnection::InternalConnect() {
  // Made at the first connect, not in the constructor: the constructor runs under the driver's
  // lock, and a transaction takes the connection's, which elsewhere is held while the driver's is
  // taken.
  if (!FMetaTransaction) {
    FMetaTransaction = CreateHeldTransaction();
    // InternalCreateMetaInfoCommand hands this transaction to metadata commands. Read committed
    // lets them see definitions that other transactions have committed meanwhile, and read-only
    // keeps them from changing data.
    TQXTxOptions* options = FMetaTransaction->GetOptions();
    options->SetAutoCommit(true);
    options->SetReadOnly(true);
    options->SetIsolation(TQXTxIsolation::xiReadCommitted);
  }
  IPtr<IQXStanConnectionDef> def = GetConnectionDef();
  IQXStanConnectionDef* d = def.Get();
  // Non-null when this connection is to work on an attachment that already exists. The database
  // object then wraps that handle, and the attach or create step below is skipped.
  auto* shared = static_cast<TQXPhysIBCliHandles*>(InternalGetSharedCliHandle());
  FDatabase = shared ? std::make_unique<TIBDatabase>(FEnv.get(), shared->FDatabase, this)
                     : std::make_unique<TIBDatabase>(FEnv.get(), this);
  FSharedTransaction = shared ? shared->FTransaction : 0;
  // Comes before the attach, so that the environment already has its monitor and tracing state
  // when the first calls to the server are made.
  InternalTracingChanged();

  // The encoder is set up ahead of the attach, so an unsupported character set is reported before
  // a database has been attached or created. Encoding and charset must follow the same option:
  // UTF8 and UNICODE_FSS select ecUTF8, everything else, including no set, selects ecANSI.
  const String charset = IsSet(d, u"CharacterSet") ? d->GetAsString(u"CharacterSet") : String();
  FDatabase->GetEncoder()->SetEncoding(SameText(charset, u"UTF8") || SameText(charset, u"UNICODE_FSS")
                                           ? TQXEncoding::ecUTF8
                                           : TQXEncoding::ecANSI);
  // The text of an 8-bit attachment is converted through its set, never taken as UTF-8.
  FDatabase->GetEncoder()->SetCharset(QXIBCharsetSystemName(charset), IBLayers(), charset);
  FExtendedMetadata = YesNo(d, u"ExtendedMetadata");
  // Dialect 3 is the default when the definition does not name one.
  FDialect = IsSet(d, u"SQLDialect") ? d->GetAsInteger(u"SQLDialect") : 3;

  if (!shared) {
    TStringList params;
    QXIBDatabaseParams(d, FDialect, &params);
    const String path = QXIBDatabasePath(d);
    // A companion connection attaches even if the definition asks for a new database; otherwise it
    // would try to create the same file again. InternalDisconnect likewise never drops for a
    // companion.
    if (!FCompanion && YesNo(d, u"CreateDatabase"))
      FDatabase->CreateDatabase(path, &params);
    else
      FDatabase->Attach(path, &params);
  }

  // The client library's brand decides which version item is asked for, since the server's brand
  // is not known until the answer has been parsed below.
  TStrings* versions = GetLib()->GetBrand() == TQXPhysIBBrand::ibInterbase ? FDatabase->GetIscVersion()
                                                                            : FDatabase->GetFirebirdVersion();
  // With two or more texts the second is used, with one text that one, and with none an empty
  // string, from which QXIBServerBrand makes ibYaffil.
  const String version = versions->GetCount() >= 2   ? versions->GetStrings(1)
                         : versions->GetCount() == 1 ? versions->GetStrings(0)
                                                     : String();
  // The number is comparable with CFirebird25, where 2.5 is 205000000. InternalChangePassword and
  // the metadata object rely on it, so it is set for shared attachments too.
  FServerVersion = QXVerStr2Int(version);
  FServerBrand = QXIBServerBrand(version);
}

void TQXPhysIBConnection::InternalDisconnect() {
  // Moving the object into a local clears FDatabase at once and frees the object on every way out,
  // even when the drop throws. A second call finds null and returns.
  std::unique_ptr<TIBDatabase> database = std::move(FDatabase);
  if (!database) return;
  // Only the orderly close of a live attachment drops: the base also comes here to undo a connect
  // that failed half-way and while a lost session recovers.
  IPtr<IQXStanConnectionDef> def = GetConnectionDef();
  if (GetState() == CS::csDisconnecting && database->GetDBHandle() != 0 && !FCompanion &&
      YesNo(def.Get(), u"DropDatabase"))
    database->Drop();  // forgets the attachment also when it fails; the failure passes on
}

void TQXPhysIBConnection::InternalPing() { FDatabase->Ping(); }

void TQXPhysIBConnection::InternalTracingChanged() {
  FEnv->SetMonitor(GetMonitor().Get());
  FEnv->SetTracing(GetTracing());
}

// ---------------------------------------------------------------------------------------------
// Statements of the connection

void TQXPhysIBConnection::ExecuteImmediate(const String& ASQL, TQXPhysTransaction* ATransaction,
                                           const String& ATraceSQL) {
  // A null ATransaction means the connection's current transaction. The casts are unchecked and
  // rely on InternalCreateTransaction being the source of these objects.
  auto* tx = static_cast<TQXPhysIBTransaction*>(ATransaction ? ATransaction : GetTransactionObj());
  TIBTransaction* ibTx = tx ? tx->GetIBTransaction() : nullptr;
  // Inside a running transaction the statement is neither committed nor rolled back here; that
  // stays with whoever runs the transaction. One that is passed but not active is not started: the
  // statement then goes the way below.
  if (ibTx && ibTx->GetActive()) {
    TIBStatement stmt(FDatabase.get(), ibTx, this);
    stmt.ExecuteImmediate(ASQL, ATraceSQL);
    return;
  }
  // No transaction runs: the statement gets one of its own, committed after it.
  TIBTransaction own(FEnv.get(), this);
  // The write mode and the database must both be in place before StartTransaction.
  own.GetParams()->Add(u"write");
  own.AddDatabase(FDatabase.get());
  own.StartTransaction();
  try {
    TIBStatement stmt(FDatabase.get(), &own, this);
    stmt.ExecuteImmediate(ASQL, ATraceSQL);
    // The commit stands inside the try block, so a failed commit is rolled back like a failed
    // statement. On a failure the statement object is already destroyed when the rollback runs.
    own.Commit();
  } catch (...) {
    try {
      own.Rollback();
    } catch (...) {
      // The statement's failure is the one that counts.
    }
    throw;
  }
}

void TQXPhysIBConnection::InternalExecuteDirect(const String& ASQL, TQXPhysTransaction* ATransaction) {
  ExecuteImmediate(ASQL, ATransaction, String());
}

void TQXPhysIBConnection::InternalChangePassword(const String& AUserName, const String&, const String& ANewPassword) {
  // Both sides must qualify: a Firebird client library and a server of at least 2.5.
  // FServerVersion is filled by InternalConnect, so the test is meaningful after a connect.
  if (GetLib()->GetBrand() != TQXPhysIBBrand::ibFirebird || FServerVersion < CFirebird25) Error(303);
  // The head is shared by the real statement and the traced one, which differ in the password
  // alone: for BOB and a'b the server gets ALTER USER BOB PASSWORD 'a''b', while the trace shows
  // '*****'. The old password is not used.
  const String head = u"ALTER USER " + UserIdent(AUserName) + u" PASSWORD ";
  ExecuteImmediate(head + Literal(ANewPassword), nullptr, head + u"'*****'");
}

void* TQXPhysIBConnection::InternalGetCliHandle() {
  // Without a database there is no handle to offer. Otherwise the result points to a member that
  // each call refills, so it lives as long as the connection and its contents change with the next
  // call. InternalConnect reads the same two fields from a shared handle.
  if (!FDatabase) return nullptr;
  FCliHandles.FDatabase = FDatabase->GetDBHandle();
  auto* tx = static_cast<TQXPhysIBTransaction*>(GetTransactionObj());
  FCliHandles.FTransaction = tx && tx->GetIBTransaction() ? tx->GetIBTransaction()->GetTRHandle() : 0;
  return &FCliHandles;
}

void TQXPhysIBConnection::InternalAnalyzeSession(TStrings* AMessages) {
  TQXPhysConnection::InternalAnalyzeSession(AMessages);
  const TQXPhysIBBrand client = GetLib()->GetBrand();
  // Only the two crossed pairs of Firebird and InterBase give a warning; when either side counts
  // as Yaffil nothing is added.
  if (FServerBrand == TQXPhysIBBrand::ibFirebird && client == TQXPhysIBBrand::ibInterbase)
    AMessages->Add(u"Warning: For Firebird server use the fbclient.dll");
  else if (FServerBrand == TQXPhysIBBrand::ibInterbase && client == TQXPhysIBBrand::ibFirebird)
    AMessages->Add(u"Warning: For Interbase server use the gds32.dll");
}

// ---------------------------------------------------------------------------------------------
// Objects of the session

TQXPhysConnectionMetadata* TQXPhysIBConnection::InternalCreateMetadata() {
  // Stays false before a connect, as there is no encoder to ask yet.
  bool unicode = false;
  if (FDatabase) {
    const TQXEncoding encoding = FDatabase->GetEncoder()->GetEncoding();
    unicode = encoding == TQXEncoding::ecUTF8 || encoding == TQXEncoding::ecUTF16;
  }
  return new TQXPhysIBMetadata(this, GetLib()->GetBrand(), FServerVersion, GetLib()->GetVersion(), FDialect, unicode);
}

TQXPhysTransaction* TQXPhysIBConnection::InternalCreateTransaction() { return new TQXPhysIBTransaction(this); }

IPtr<IQXPhysEventAlerter> TQXPhysIBConnection::InternalCreateEvent(const String& AEventKind) {
  // Other event kinds yield null rather than an error.
  if (!SameText(AEventKind, u"Events")) return nullptr;
  return IPtr<IQXPhysEventAlerter>(new TQXPhysIBEventAlerter(this, AEventKind));
}

TQXPhysCommand* TQXPhysIBConnection::InternalCreateCommand() { return new TQXPhysIBCommand(this); }

TQXPhysCommand* TQXPhysIBConnection::InternalCreateMetaInfoCommand() {
  auto* cmd = new TQXPhysIBCommand(this);
  // Before the first connect there is no metadata transaction, and the command is returned without
  // one being set.
  if (FMetaTransaction) cmd->SetTransaction(FMetaTransaction.Get());
  return cmd;
}

IPtr<IQXPhysCommandGenerator> TQXPhysIBConnection::InternalCreateCommandGenerator(IQXPhysCommand* ACommand) {
  // Falls back to ANSI when no database object exists, so a generator can be made before
  // connecting.
  const TQXEncoding encoding = FDatabase ? FDatabase->GetEncoder()->GetEncoding() : TQXEncoding::ecANSI;
  const int utf8 = GetLib()->GetIDUTF8();
  if (ACommand) return IPtr<IQXPhysCommandGenerator>(new TQXPhysIBCommandGenerator(ACommand, utf8, encoding));
  return IPtr<IQXPhysCommandGenerator>(
      new TQXPhysIBCommandGenerator(static_cast<IQXPhysConnection*>(this), utf8, encoding));
}

// ---------------------------------------------------------------------------------------------
// Monitor items

int TQXPhysIBConnection::BaseItemCount() { return TQXPhysConnection::GetItemCount(); }

int TQXPhysIBConnection::GetItemCount() {
  if (!FEnv) return BaseItemCount();
  // Must agree with the cases in GetItem: three client items, plus the server version while an
  // attachment is live. With 5 base items the total is 8 or 9.
  return BaseItemCount() + (FDatabase && FDatabase->GetDBHandle() != 0 ? 4 : 3);
}

// Uses FDatabase without a check, so the caller has to make sure of a live attachment first, as
// GetItem does.
String TQXPhysIBConnection::ServerVersionText() {
  TStrings* texts = GetLib()->GetBrand() == TQXPhysIBBrand::ibInterbase ? FDatabase->GetIscVersion()
                                                                         : FDatabase->GetFirebirdVersion();
  String text;
  // The line break goes in front of every text but the first, so the result has none at its end.
  for (int i = 0; i < texts->GetCount(); ++i) text += (i ? u"\r\n" : u"") + texts->GetStrings(i);
  return QXFixCRLF(text);
}

void TQXPhysIBConnection::GetItem(int AIndex, String& AName, Variant& AValue, TQXMoniAdapterItemKind& AKind) {
  const int base = BaseItemCount();
  // Base items come first and own items follow: with 5 base items, index 7 is case 2, the client
  // DLL name.
  if (AIndex < base) {
    TQXPhysConnection::GetItem(AIndex, AName, AValue, AKind);
    return;
  }
  AKind = Ik::ikClientInfo;
  switch (AIndex - base) {
    case 0:
      AName = u"Brand";
      AValue = String(BrandName(GetLib()->GetBrand()));
      break;
    case 1:
      AName = u"Client version";
      AValue = GetLib()->GetVersion();
      break;
    case 2:
      AName = u"Client DLL name";
      AValue = GetLib()->GetDLLName();
      break;
    case 3:
      // The attachment may have closed after the items were counted; the name and value are then
      // left as the caller passed them, as they are for an index past the last case.
      if (!FDatabase || FDatabase->GetDBHandle() == 0) return;
      AKind = Ik::ikSessionInfo;
      AName = u"Server version";
      AValue = ServerVersionText();
      break;
    default:
      break;
  }
}

}  // namespace Quonix
