// The MySQL connection and transaction.
#include "RtlOS.h"
#include "RtlString.h"
#include "uQXPhysMySQL.h"
#include "uQXStanUtil.h"

namespace Quonix {

namespace {

using Ik = TQXMoniAdapterItemKind;
using Nm = TQXPhysMySQLNameMode;

// The monitor items the driver adds while it is loaded, and with a session.
constexpr int CDriverItems = 2;
// Both counts must match the cases in GetItem, two for the driver and six for the session; a new
// case there stays out of reach until its count grows too.
constexpr int CSessionItems = 6;

// Server versions of the connect steps.
constexpr int64_t CVersion3236 = 323006000;
// Versions are packed as major, two digits of minor, three of release and three more, so 400002000
// reads 4.0.2 and versions compare as plain integers.
constexpr int64_t CVersion402 = 400002000;
constexpr int64_t CVersion410 = 401000000;
constexpr int64_t CVersion500 = 500000000;

// Client flags (the client header's values).
constexpr unsigned long CFoundRows = CLIENT_FOUND_ROWS, CLongFlag = CLIENT_LONG_FLAG,
                        CInteractive = CLIENT_INTERACTIVE, CConnectWithDB = CLIENT_CONNECT_WITH_DB,
                        CSSL = CLIENT_SSL, CProtocol41 = CLIENT_PROTOCOL_41,
                        CReserved41 = CLIENT_RESERVED,
                        CMultiStatements = CLIENT_MULTI_STATEMENTS, CMultiResults = CLIENT_MULTI_RESULTS;

// An absent parameter reads as an empty string, which matches none of the keywords it is compared
// with and so selects the default.
String Param(IQXStanConnectionDef* ADef, const char16_t* AName) {
  return ADef->HasValue(AName) ? ADef->GetAsString(AName) : String();
}

// The default applies only when the parameter is absent; a present one is converted, whatever it
// holds.
bool BoolParam(IQXStanConnectionDef* ADef, const char16_t* AName, bool ADefault) {
  return ADef->HasValue(AName) ? ADef->GetAsBoolean(AName) : ADefault;
}

// The text in the program's 8-bit form.
RawByteString Ansi(const String& AText) { return Utf8Encode(AText); }

}  // namespace

TQXPhysMySQLConnection::~TQXPhysMySQLConnection() = default;

// The cast is unchecked, so the connection must have been created by a MySQL driver object.
TMySQLLib* TQXPhysMySQLConnection::GetLib() const { return static_cast<TQXPhysMySQLDriver*>(FDriverObj)->GetLib(); }

// ---------------------------------------------------------------------------------------------
// Connecting

void TQXPhysMySQLConnection::InternalConnect() {
  // This reference keeps the definition alive while the raw pointer d is used below.
  IPtr<IQXStanConnectionDef> def = GetConnectionDef();
  IQXStanConnectionDef* d = def.Get();
  String server = d->HasValue(u"Server") ? d->GetAsString(u"Server") : String(u"<LOCAL>");
  // The embedded build reaches its in-process server only without a host: a TCP host, even the
  // loopback, is another server.
  if (SameText(server, u"<LOCAL>")) server = GetLib()->GetMySQLEmbedded() ? String() : String(u"127.0.0.1");
  unsigned port = 3306;
  if (d->HasValue(u"Port")) port = static_cast<unsigned>(d->GetAsInteger(u"Port"));
  const String database = d->GetDatabase();
  const String user = d->GetUserName();
  const String password = d->GetPassword();

  // With another connection's handle the session is only wrapped around it: Init, the options,
  // Connect and the session setup are skipped, as that handle has been through them.
  auto* shared = static_cast<MYSQL*>(InternalGetSharedCliHandle());
  FSession = shared ? std::make_unique<TMySQLSession>(GetLib(), shared, this)
                    : std::make_unique<TMySQLSession>(GetLib(), this);
  // This call and the next do nothing while FSession is null, so they follow its creation, and
  // they precede Init and Connect so that those already run with the monitor and output settings.
  UpdateServerOutput();
  InternalTracingChanged();
  FClientVersion = FSession->GetClientVersion();
  if (!shared) FSession->Init();

  // An absent or unknown ResultMode leaves hrStore in force.
  FResultMode = TQXPhysMySQLResultMode::hrStore;
  const String resultMode = Param(d, u"ResultMode");
  if (SameText(resultMode, u"Use"))
    FResultMode = TQXPhysMySQLResultMode::hrUse;
  else if (SameText(resultMode, u"Choose"))
    FResultMode = TQXPhysMySQLResultMode::hrChoose;
  FTinyIntFormat = SameText(Param(d, u"TinyIntFormat"), u"Integer") ? TQXDataType::dtSByte : TQXDataType::dtBoolean;

  // The client library takes these options only between initialising the handle and connecting, so
  // they all have to be set before Connect.
  if (!shared) {
    if (BoolParam(d, u"Compress", true)) FSession->SetOptions(MYSQL_OPT_COMPRESS, nullptr);
    SetIntOption(d, u"LoginTimeout", MYSQL_OPT_CONNECT_TIMEOUT);
    SetIntOption(d, u"ReadTimeout", MYSQL_OPT_READ_TIMEOUT);
    SetIntOption(d, u"WriteTimeout", MYSQL_OPT_WRITE_TIMEOUT);
    // With the found-rows flag an UPDATE reports the rows it matched, not just those it changed.
    // The interactive flag makes the server apply its interactive idle timeout instead of the
    // ordinary one.
    unsigned long flags = CFoundRows | CLongFlag;
    if (!IsConsole()) flags |= CInteractive;
    if (!database.empty()) flags |= CConnectWithDB;
    if (BoolParam(d, u"UseSSL", false)) {
      const String ca = Param(d, u"SSL_ca"), capath = Param(d, u"SSL_capath");
      FSession->SSLInit(Ansi(Param(d, u"SSL_key")), Ansi(Param(d, u"SSL_cert")), Ansi(ca), Ansi(capath),
                        Ansi(Param(d, u"SSL_cipher")));
      // A given authority is what the server's certificate must be signed by: without the check
      // any server (or one between) would do.
      if (!ca.empty() || !capath.empty()) {
        const my_bool verify = 1;
        FSession->SetOptions(MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &verify);
      }
      flags |= CSSL;
    }
    // The choice goes by the client library's version, since the server's is not known before
    // Connect. A 4.1.0 client (401000000) gets the reserved and multi-statement flags, a 5.0.0
    // client also multi-results, and an older one neither.
    if (FClientVersion >= CVersion500)
      flags |= CProtocol41 | CMultiStatements | CMultiResults;
    else if (FClientVersion >= CVersion410)  // 16384: the new protocol of 4.1 clients
      flags |= CReserved41 | CMultiStatements;
    // InternalDisconnect takes the same driver-wide lock, so connects and disconnects run one at a
    // time across connections. It is released at the end of this block, before any statement is
    // sent.
    TLockGuard guard(TQXPhysMySQLDriver::DriverLock());
    FSession->Connect(Ansi(server), Ansi(user), Ansi(password), Ansi(database), port, flags);
  }
  FServerVersion = FSession->GetServerVersion();
  // A session over another's handle has not asked the server.
  if (shared && FServerVersion == 0) FServerVersion = QXVerStr2Int(FSession->GetServerInfo());
  if (FServerVersion < TMySQLLib::C_MySQLMinVersion)
    QXException(this, MySQLLayers(), 1101, {FServerVersion});
  if (!shared) {
    if (d->HasValue(u"CharacterSet")) FSession->SetCharacterSetName(Ansi(d->GetAsString(u"CharacterSet")));
    // Otherwise the server may answer "column IS NULL" on an auto-increment column with the row
    // just inserted.
    InternalExecuteDirect(u"SET SQL_AUTO_IS_NULL = 0", nullptr);
  }
  // This comes last because it needs FServerVersion and may run a query on the connected session.
  ReadNameModes();
}

void TQXPhysMySQLConnection::ReadNameModes() {
  FNameModes = {Nm::nmCaseSens, Nm::nmDBApply};
  if (FServerVersion < CVersion3236) return;
  int lower = 0;
  // SHOW VARIABLES returns name and value, so column 1 is the value. An empty or non-numeric
  // answer counts as 0, that is, case sensitive.
  if (!TryStrToInt(QueryValue(u"SHOW VARIABLES LIKE 'lower_case_table_names'", 1), lower)) lower = 0;
  switch (lower) {
    case 0: FNameModes = {Nm::nmCaseSens}; break;
    case 1: FNameModes = {Nm::nmDefLowerCase}; break;
    case 2: FNameModes = {}; break;
    default: break;
  }
  if (FServerVersion >= CVersion402) FNameModes.Include(Nm::nmDBApply);
}

void TQXPhysMySQLConnection::SetIntOption(IQXStanConnectionDef* ADef, const char16_t* AKey, mysql_option AOption) {
  // An absent or empty parameter leaves the library's own default in place; a given 0 is still
  // passed on.
  if (!ADef->HasValue(AKey) || ADef->GetAsString(AKey).empty()) return;
  const unsigned value = static_cast<unsigned>(ADef->GetAsInteger(AKey));
  FSession->SetOptions(AOption, &value);
}

void TQXPhysMySQLConnection::UpdateServerOutput() {
  if (!FSession) return;
  // If the resource options are not the top-level kind, the cast gives null and server output is
  // turned off.
  auto* top = dynamic_cast<TQXTopResourceOptions*>(GetOptions()->GetResourceOptions());
  FSession->SetServerOutput(top && top->GetServerOutput());
}

void TQXPhysMySQLConnection::InternalDisconnect() {
  TLockGuard guard(TQXPhysMySQLDriver::DriverLock());
  // Moving the session out first makes FSession null before Disconnect runs, so methods that test
  // it already see a closed connection. The local is declared after the guard, so the session is
  // also destroyed under the lock.
  std::unique_ptr<TMySQLSession> session = std::move(FSession);
  // The limit belongs to the server just left; zero makes GetMaxStatementSize ask again after the
  // next connect.
  FMaxStatementSize = 0;
  if (session) session->Disconnect();
}

void TQXPhysMySQLConnection::InternalPing() {
  TLockGuard guard(FLock);
  FSession->Ping();
}

// ---------------------------------------------------------------------------------------------
// Statements

void TQXPhysMySQLConnection::InternalExecuteDirect(const String& ASQL, TQXPhysTransaction*) {
  // QueryValue calls this while already holding FLock, so the lock has to be re-entrant.
  TLockGuard guard(FLock);
  // Refreshed before each statement, so a change of the option made since connecting takes effect.
  UpdateServerOutput();
  FSession->Query(ASQL, this);
}

// Returns one column of the first row as text. A missing result, no row, a column out of range or
// a failed GetData all give an empty string, so callers cannot tell these from an empty value.
String TQXPhysMySQLConnection::QueryValue(const String& ASQL, unsigned AColumn) {
  // Also while connecting, once the session exists.
  if (!FSession) CheckActive();
  // Held across both the query and StoreResult, so that another thread's statement cannot come
  // between them and take or disturb the result.
  TLockGuard guard(FLock);
  InternalExecuteDirect(ASQL, nullptr);
  std::unique_ptr<TMySQLResult> result = FSession->StoreResult();
  const char* data;
  unsigned long len;
  if (!result || !result->Fetch() || AColumn >= result->GetFieldCount() || !result->GetData(AColumn, data, len))
    return String();
  // The bytes are decoded into a string of its own before the result is freed on return.
  return FSession->GetEncoder().Decode(std::string_view(data, len));
}

void TQXPhysMySQLConnection::InternalChangePassword(const String&, const String&, const String& ANewPassword) {
  TLockGuard guard(FLock);
  // The account the server authenticated (CURRENT_USER()), not the one the client asked for:
  // 'u'@'%' logs in as u from some host, and only the first names a row of the user table.
  const String account = QueryValue(u"SELECT CURRENT_USER()", 0);
  // An account of app@% splits into user app and host %. Without an @ the whole text is the user
  // and the host is empty.
  const size_t first = account.find(u'@'), last = account.rfind(u'@');
  const String userPart = first == String::npos ? account : account.substr(0, first);
  const String hostPart = last == String::npos ? String() : account.substr(last + 1);
  TMySQLSession* s = FSession.get();
  auto literal = [s](const RawByteString& AValue, bool ASecret = false) {
    // Escaping can double every byte and adds a terminator, hence twice the size plus one. The
    // three bytes a'b get a buffer of 7, which is then cut to the 4 bytes written.
    RawByteString escaped(2 * AValue.size() + 1, '\0');
    escaped.resize(
        s->EscapeString(escaped.data(), AValue.data(), static_cast<unsigned long>(AValue.size()), ASecret));
    RawByteString quoted = "'" + escaped + "'";
    std::fill(escaped.begin(), escaped.end(), '\0');
    return quoted;
  };
  RawByteString password = s->GetEncoder().EncodeSecret(ANewPassword);
  RawByteString secret = literal(password, true);
  std::fill(password.begin(), password.end(), '\0');
  RawByteString sql = "SET PASSWORD FOR " + literal(s->GetEncoder().Encode(userPart)) + "@" +
                            literal(s->GetEncoder().Encode(hostPart)) + " = PASSWORD(" + secret + ")";
  UpdateServerOutput();
  // Being a destructor, the wipe also runs when Query throws. It is declared after the two strings
  // it refers to, so it runs while they still exist.
  struct TWipe {
    RawByteString& A;
    RawByteString& B;
    ~TWipe() { std::fill(A.begin(), A.end(), '\0'), std::fill(B.begin(), B.end(), '\0'); }
  } wipe{sql, secret};
  s->Query(sql, this, secret);
}

String TQXPhysMySQLConnection::InternalGetCurrentCatalog() {
  if (!FSession) return TQXPhysConnection::InternalGetCurrentCatalog();
  return FSession->GetEncoder().Decode(FSession->GetDB());
}

void TQXPhysMySQLConnection::InternalTracingChanged() {
  if (!FSession) return;
  FSession->SetMonitor(GetMonitor().Get());
  FSession->SetTracing(GetTracing());
}

Variant TQXPhysMySQLConnection::GetLastAutoGenValue(const String& AName) {
  // The value is the session's last insert id, whatever AName says; without a session it is Null.
  if (!FSession) return Variant::Null();
  return Variant(static_cast<int64_t>(FSession->GetInsert_ID()));
}

// ---------------------------------------------------------------------------------------------
// Dialect objects, transaction and command

TQXPhysConnectionMetadata* TQXPhysMySQLConnection::InternalCreateMetadata() {
  // Without a session there is no encoder to ask, and the metadata is created as non-Unicode.
  const bool unicode = FSession && (FSession->GetEncoder().GetEncoding() == TQXEncoding::ecUTF8 ||
                                    FSession->GetEncoder().GetEncoding() == TQXEncoding::ecUTF16);
  return new TQXPhysMySQLMetadata(this, false, FServerVersion, FClientVersion, FNameModes, unicode);
}

IPtr<IQXPhysCommandGenerator> TQXPhysMySQLConnection::InternalCreateCommandGenerator(IQXPhysCommand* ACommand) {
  if (ACommand) return IPtr<IQXPhysCommandGenerator>(new TQXPhysMySQLCommandGenerator(ACommand));
  return IPtr<IQXPhysCommandGenerator>(new TQXPhysMySQLCommandGenerator(this));
}

TQXPhysTransaction* TQXPhysMySQLConnection::InternalCreateTransaction() { return new TQXPhysMySQLTransaction(this); }

TQXPhysCommand* TQXPhysMySQLConnection::InternalCreateCommand() { return new TQXPhysMySQLCommand(this); }

uint64_t TQXPhysMySQLConnection::GetMaxStatementSize() {
  // Zero means not asked yet. The fallback of 1048576 bytes is cached like a real answer, so a
  // server that gives no usable value is asked only once per session.
  if (FMaxStatementSize == 0) {
    uint64_t size = 0;
    const String text = QueryValue(u"SELECT @@max_allowed_packet", 0);
    int64_t value;
    if (TryStrToInt64(text, value) && value > 0) size = static_cast<uint64_t>(value);
    // The server's default of the oldest versions, when it does not say.
    FMaxStatementSize = size ? size : uint64_t{1} << 20;
  }
  return FMaxStatementSize;
}

// ---------------------------------------------------------------------------------------------
// Monitor items

int TQXPhysMySQLConnection::BaseItemCount() { return TQXPhysConnection::GetItemCount(); }

// With 3 base items, a loaded driver gives 5 and an open session 11. GetItem relies on the same
// order: base, driver, session.
int TQXPhysMySQLConnection::GetItemCount() {
  const TQXPhysDriverState state = FDriverObj->GetState();
  if (state != TQXPhysDriverState::drsLoaded && state != TQXPhysDriverState::drsActive) return BaseItemCount();
  return BaseItemCount() + CDriverItems + (FSession ? CSessionItems : 0);
}

void TQXPhysMySQLConnection::GetItem(int AIndex, String& AName, Variant& AValue, TQXMoniAdapterItemKind& AKind) {
  const int base = BaseItemCount();
  if (AIndex < base) {
    TQXPhysConnection::GetItem(AIndex, AName, AValue, AKind);
    return;
  }
  // Continuing with 3 base items, index 4 is driver case 1, the client version, and index 5 is
  // session case 0, the server info.
  AKind = AIndex - base < CDriverItems ? Ik::ikClientInfo : Ik::ikSessionInfo;
  TMySQLSession* s = FSession.get();
  switch (AIndex - base) {
    case 0: AName = u"DLL"; AValue = GetLib()->GetDLLName(); return;
    case 1: AName = u"Client version"; AValue = IntToStr(GetLib()->GetVersion()); return;
    default: break;
  }
  // Without a session AName and AValue stay as the caller passed them; GetItemCount does not offer
  // these indexes then.
  if (!s) return;
  switch (AIndex - base - CDriverItems) {
    case 0: AName = u"Server info"; AValue = s->GetServerInfo(); break;
    case 1: AName = u"Client info"; AValue = s->GetClientInfo(); break;
    case 2: AName = u"Characterset name"; AValue = s->GetEncoder().Decode(s->GetCharacterSetName()); break;
    case 3: AName = u"Host info"; AValue = s->GetHostInfo(); break;
    case 4:
      AName = u"Name modes";
      // Three codes are joined: a 5.0 server with lower_case_table_names at 1 shows CILCTD, and at
      // 0 it shows CSAITD.
      AValue = String(FNameModes.Contains(Nm::nmCaseSens) ? u"CS" : u"CI") +
               (FNameModes.Contains(Nm::nmDefLowerCase) ? u"LC" : u"AI") +
               (FNameModes.Contains(Nm::nmDBApply) ? u"TD" : u"T");
      break;
    case 5: AName = u"SSL Cipher"; AValue = s->GetSSLCipher(); break;
    default: break;
  }
}

}  // namespace Quonix
