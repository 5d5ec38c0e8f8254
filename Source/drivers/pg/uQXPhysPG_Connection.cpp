// The PostgreSQL connection: the connection string, the connect sequence, the session's names,
// password changes and monitor items.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "RtlString.h"
#include "uQXPhysPG.h"
#include "uQXPhysPGMeta.h"
#include "uQXPhysPG_Event.h"
#include "uQXStanUtil.h"

namespace Quonix {

namespace {

using Ik = TQXMoniAdapterItemKind;

// Servers from 9.0 on know application names (and NOTIFY payloads).
constexpr int64_t CPgVersion90 = 900000000;
// The monitor items the driver adds with its environment, and while connected.
constexpr int CClientItems = 2;
constexpr int CSessionItems = 9;

// The value of AName when the definition holds a non-empty one.
std::optional<String> Param(IQXStanConnectionDef* ADef, const char16_t* AName) {
  if (!ADef->HasValue(AName)) return std::nullopt;
  String value = ADef->GetAsString(AName);
  if (value.empty()) return std::nullopt;
  return value;
}

// A value in the connection string's quotes: backslash and single quote escaped by a backslash.
String ConnValue(const String& AValue) {
  String result = u"'";
  for (char16_t c : AValue) {
    if (c == u'\\' || c == u'\'') result += u'\\';
    result += c;
  }
  return result + u"'";
}

// A value the client reads whole without quotes: printable ASCII, no blank, quote or backslash.
bool PlainConnValue(const String& AValue) {
  if (AValue.empty()) return false;
  for (char16_t c : AValue)
    if (c <= u' ' || c > u'~' || c == u'\'' || c == u'\\') return false;
  return true;
}

// A PGAdvanced entry as one keyword=value pair of the connection string. The keyword is letters,
// digits and "_"; the value is taken as written, or, when it starts with a quote, read by the
// client's quoting (a backslash takes the next character) up to its closing quote. Anything else
// (a URI, a bare word, text after the closing quote) would make the client read the keys after it
// as part of it: error 1508, naming the entry by its number only (it may hold a password).
String AdvancedEntry(const String& AEntry, int ANumber) {
  auto refuse = [&] { QXException(nullptr, PgLayers(), 1508, {ANumber}); };
  const size_t eq = AEntry.find(u'=');
  if (eq == String::npos) refuse();
  const String keyword = Trim(AEntry.substr(0, eq));
  if (keyword.empty()) refuse();
  for (char16_t c : keyword)
    if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_')) refuse();
  String value = Trim(AEntry.substr(eq + 1));
  if (!value.empty() && value.front() == u'\'') {
    String read;
    size_t i = 1;
    for (; i < value.size() && value[i] != u'\''; ++i) {
      if (value[i] == u'\\' && i + 1 < value.size()) ++i;
      read += value[i];
    }
    if (i + 1 != value.size()) refuse();
    value = read;
  }
  return keyword + u"=" + (PlainConnValue(value) ? value : ConnValue(value));
}

// Four "."-separated integers, each below 256.
bool IsIPv4(const String& AValue) {
  int parts = 0;
  size_t start = 0;
  for (;;) {
    const size_t dot = AValue.find(u'.', start);
    const String part = AValue.substr(start, dot == String::npos ? String::npos : dot - start);
    if (part.empty() || part.size() > 3) return false;
    for (char16_t c : part)
      if (c < u'0' || c > u'9') return false;
    if (StrToInt(part) > 255) return false;
    ++parts;
    if (dot == String::npos) break;
    start = dot + 1;
  }
  return parts == 4;
}

}  // namespace

String QXPgBuildConnectString(IQXStanConnectionDef* ADef) {
  String result;
  auto add = [&](const String& AEntry) { result += (result.empty() ? u"" : u" ") + AEntry; };
  // The client takes a C string: a NUL would cut off every key after it (error 1509).
  auto param = [&](const char16_t* AName) {
    std::optional<String> value = Param(ADef, AName);
    if (value && value->find(u'\0') != String::npos) QXException(nullptr, PgLayers(), 1509, {String(AName)});
    return value;
  };
  if (auto advanced = param(u"PGAdvanced")) {
    int pos = 1, number = 0;
    while (pos <= static_cast<int>(advanced->size())) {
      const String entry = QXExtractFieldName(*advanced, pos);
      ++number;
      if (!entry.empty()) add(AdvancedEntry(entry, number));
    }
  }
  if (auto server = param(u"Server")) add((IsIPv4(*server) ? u"hostaddr=" : u"host=") + ConnValue(*server));
  if (auto port = param(u"Port")) add(u"port=" + ConnValue(IntToStr(StrToInt(Trim(*port)))));
  if (auto database = param(u"Database")) add(u"dbname=" + ConnValue(*database));
  if (auto user = param(u"User_Name")) add(u"user=" + ConnValue(*user));
  if (auto password = param(u"Password")) add(u"password=" + ConnValue(*password));
  if (auto timeout = param(u"LoginTimeout")) add(u"connect_timeout=" + ConnValue(*timeout));
  return result;
}

String QXPgStringLiteral(const String& AValue, bool AStandardStrings) {
  String result = u"'";
  for (char16_t c : AValue) {
    if (c == u'\'' || (c == u'\\' && !AStandardStrings)) result += c;
    result += c;
  }
  return result + u"'";
}

String QXPgQuotedIdent(const String& AName) {
  String result = u"\"";
  for (char16_t c : AName) {
    if (c == u'"') result += c;
    result += c;
  }
  return result + u"\"";
}

// ---------------------------------------------------------------------------------------------
// Life cycle

TQXPhysPgConnection::TQXPhysPgConnection(TQXPhysDriver* ADriverObj, TQXPhysConnectionHost* AConnHost)
    : TQXPhysConnection(ADriverObj, AConnHost),
      FEnv(std::make_unique<TPgEnv>(static_cast<TQXPhysPgDriver*>(ADriverObj)->GetLib(), this)) {}

TQXPhysPgConnection::~TQXPhysPgConnection() = default;

TPgLib* TQXPhysPgConnection::GetLib() const { return static_cast<TQXPhysPgDriver*>(FDriverObj)->GetLib(); }

// ---------------------------------------------------------------------------------------------
// Connecting

void TQXPhysPgConnection::InternalConnect() {
  IPtr<IQXStanConnectionDef> def = GetConnectionDef();
  IQXStanConnectionDef* d = def.Get();
  auto* shared = static_cast<TQXPhysPGCliHandles*>(InternalGetSharedCliHandle());
  FConnection = shared ? std::make_unique<TPgConnection>(FEnv.get(), static_cast<PGconn*>(shared->FConnection), this)
                       : std::make_unique<TPgConnection>(FEnv.get(), this);
  InternalTracingChanged();
  if (!shared) {
    FConnection->Connect(QXPgBuildConnectString(d));
    if (auto charset = Param(d, u"CharacterSet")) FConnection->SetClientEncoding(*charset);
  }
  FServerVersion = FConnection->GetServerVersion();
  if (shared) FConnection->GetTypesManager()->Connected(FServerVersion);
  // Before anything of the definition travels as text: a new password too is sent in the
  // session's encoding.
  FConnection->FollowClientEncoding();
  if (!shared)
    if (auto newPassword = Param(d, u"NewPassword")) SetUserPassword(FConnection.get(), d->GetUserName(), *newPassword);
  FExtendedMetadata = d->HasValue(u"ExtendedMetadata") && d->GetAsBoolean(u"ExtendedMetadata");
  const String oidAsBlob = Param(d, u"OidAsBlob").value_or(String());
  FOidAsBlob = SameText(oidAsBlob, u"Yes")  ? TQXPhysOidAsBlob::oabYes
               : SameText(oidAsBlob, u"No") ? TQXPhysOidAsBlob::oabNo
                                            : TQXPhysOidAsBlob::oabChoose;
  FConnection->SetUnknownFormat(SameText(Param(d, u"UnknownFormat").value_or(String()), u"BYTEA") ? 17 : 0);
  if (FServerVersion >= CPgVersion90)
    if (auto appName = Param(d, u"ApplicationName")) ExecuteDirect(u"SET APPLICATION_NAME TO " + StringLiteral(*appName));
}

void TQXPhysPgConnection::SetSessionTimeZone() {
  // The client's zone: TZ (a zone name, a POSIX rule, or ":" and a zone file), else the zone file
  // that /etc/localtime links to.
  std::string zone;
  if (const char* tz = std::getenv("TZ"); tz && *tz) {
    zone = tz[0] == ':' ? tz + 1 : tz;
  } else {
    char path[512];
    const ssize_t n = ::readlink("/etc/localtime", path, sizeof path - 1);
    if (n > 0) zone.assign(path, static_cast<size_t>(n));
  }
  if (const size_t at = zone.find("zoneinfo/"); at != std::string::npos) zone = zone.substr(at + 9);
  const bool plain = !zone.empty() && std::all_of(zone.begin(), zone.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("_+-/:.,<>", c);
  });
  // DO blocks come with servers from 9.0 on.
  if (!plain || FServerVersion < CPgVersion90) return;
  // A zone the server does not know leaves the session's own: no failure of the connect.
  ExecuteDirect(u"DO $qx$BEGIN PERFORM set_config('TimeZone', " + StringLiteral(Utf8ToString(zone)) +
                u", false); EXCEPTION WHEN OTHERS THEN NULL; END$qx$");
}

void TQXPhysPgConnection::SetUserPassword(TPgConnection* AConnection, const String& AUser,
                                          const String& ANewPassword) {
  const bool standard = SameText(AConnection->GetSTANDARD_CONFORMING_STRINGS(), u"on");
  const String head = u"ALTER USER " + QXPgQuotedIdent(AUser) + u" PASSWORD ";
  // The server stores what it gets: a hash reaches neither its statement log nor its memory in
  // the clear.
  String secret = AConnection->EncryptPassword(ANewPassword, AUser);
  if (secret.empty()) secret = ANewPassword;
  AConnection->ExecuteQuery(head + QXPgStringLiteral(secret, standard), head + u"'***'");
}

void TQXPhysPgConnection::InternalSetMeta() {
  TQXPhysConnection::InternalSetMeta();
  IPtr<IQXStanConnectionDef> def = GetConnectionDef();
  if (!Param(def.Get(), u"MetaCurSchema")) ReadConnectionInfo();
}

String TQXPhysPgConnection::GetDefaultSchema() {
  const String schema = TQXPhysConnection::GetDefaultSchema();
  if (schema.empty() && !GetRemoveDefaultMeta().Contains(TQXPhysNamePart::npSchema)) return u"public";
  return schema;
}

void TQXPhysPgConnection::ReadConnectionInfo() {
  FUseMonthsBetween = false;
  TPgStatement stmt(FConnection.get(), this);
  stmt.PrepareSQL(
      u"SELECT CURRENT_SCHEMA(), (SELECT MIN(1) FROM PG_CATALOG.PG_PROC WHERE PRONAME = 'months_between')");
  stmt.Execute();
  stmt.DescribeFields();
  if (!stmt.Fetch()) return;
  SetCurrentSchema(stmt.GetFields()->GetItems(0)->GetAsString());
  if (stmt.GetResultFormat() == 1) {
    int32_t one = 0;
    FUseMonthsBetween = stmt.GetFields()->GetItems(1)->GetData(&one) && one == 1;
  }
  stmt.Close();
  // The server hands out timestamptz values in UTC; the session shows them in the client's zone,
  // and the server converts in that zone too.
  FConnection->SetLocalTimeZone(true);
  SetSessionTimeZone();
}

void TQXPhysPgConnection::InternalDisconnect() { FConnection.reset(); }

void TQXPhysPgConnection::InternalExecuteDirect(const String& ASQL, TQXPhysTransaction*) {
  FConnection->ExecuteQuery(ASQL);
}

void TQXPhysPgConnection::InternalTracingChanged() {
  FEnv->SetMonitor(GetMonitor().Get());
  FEnv->SetTracing(GetTracing());
}

void* TQXPhysPgConnection::InternalGetCliHandle() {
  if (!FConnection) return nullptr;
  FCliHandles.FConnection = FConnection->GetHandle();
  FConnection->MarkShared();
  return &FCliHandles;
}

String TQXPhysPgConnection::StringLiteral(const String& AValue) {
  return QXPgStringLiteral(AValue, SameText(FConnection->GetSTANDARD_CONFORMING_STRINGS(), u"on"));
}

void TQXPhysPgConnection::InternalChangePassword(const String& AUserName, const String& AOldPassword,
                                                 const String& ANewPassword) {
  IPtr<IQXStanConnectionDef> def;
  QXCreateInterface(def, true);
  def->SetParentDefinition(GetConnectionDef().Get());
  def->SetUserName(AUserName);
  def->SetPassword(AOldPassword);
  InternalTracingChanged();
  TPgConnection temporary(FEnv.get(), this);
  temporary.Connect(QXPgBuildConnectString(def.Get()));
  temporary.FollowClientEncoding();
  SetUserPassword(&temporary, AUserName, ANewPassword);
}

// ---------------------------------------------------------------------------------------------
// Objects of the session

TQXPhysConnectionMetadata* TQXPhysPgConnection::InternalCreateMetadata() {
  bool unicode = false;
  if (FConnection) {
    const TQXEncoding encoding = FConnection->GetEncoder()->GetEncoding();
    unicode = encoding == TQXEncoding::ecUTF8 || encoding == TQXEncoding::ecUTF16;
  }
  return new TQXPhysPgMetadata(this, FServerVersion, GetLib()->GetVersion(), unicode, FExtendedMetadata,
                               FUseMonthsBetween);
}

TQXPhysTransaction* TQXPhysPgConnection::InternalCreateTransaction() { return new TQXPhysPgTransaction(this); }

IPtr<IQXPhysEventAlerter> TQXPhysPgConnection::InternalCreateEvent(const String& AEventKind) {
  if (!SameText(AEventKind, u"Notifies")) return nullptr;
  return IPtr<IQXPhysEventAlerter>(new TQXPhysPgEventAlerter(this, AEventKind));
}

TQXPhysCommand* TQXPhysPgConnection::InternalCreateCommand() { return new TQXPhysPgCommand(this); }

IPtr<IQXPhysCommandGenerator> TQXPhysPgConnection::InternalCreateCommandGenerator(IQXPhysCommand* ACommand) {
  if (ACommand) return IPtr<IQXPhysCommandGenerator>(new TQXPhysPgCommandGenerator(ACommand));
  return IPtr<IQXPhysCommandGenerator>(new TQXPhysPgCommandGenerator(static_cast<IQXPhysConnection*>(this)));
}

Variant TQXPhysPgConnection::GetLastAutoGenValue(const String& AName) {
  if (FConnection && AName.empty()) {
    const uint32_t oid = FConnection->GetLastInsertOid();
    return oid == 0 ? Variant::Null() : Variant(static_cast<int32_t>(oid));
  }
  return TQXPhysConnection::GetLastAutoGenValue(AName);
}

bool TQXPhysPgConnection::IsOidBlob(const String& ATypeName, const String& ASchemaName, TQXDataAttributes& AAttrs,
                                    TQXDataType& AType) {
  const bool blob =
      FOidAsBlob == TQXPhysOidAsBlob::oabYes ||
      (FOidAsBlob == TQXPhysOidAsBlob::oabChoose &&
       (SameText(ATypeName, u"LO") || SameText(ATypeName, u"LARGEOBJECT") || SameText(ATypeName, u"BLOB")) &&
       !SameText(ASchemaName, u"information_schema") && !SameText(ASchemaName, u"pg_catalog"));
  if (blob) {
    AAttrs.Exclude(TQXDataAttribute::caSearchable);
    AAttrs.Include(TQXDataAttribute::caBlobData);
    AType = TQXDataType::dtHBlob;
  } else {
    AAttrs.Exclude(TQXDataAttribute::caBlobData);
    AAttrs.Include(TQXDataAttribute::caSearchable);
    AType = TQXDataType::dtUInt32;
  }
  return blob;
}

// ---------------------------------------------------------------------------------------------
// Monitor items

int TQXPhysPgConnection::BaseItemCount() { return TQXPhysConnection::GetItemCount(); }

int TQXPhysPgConnection::GetItemCount() {
  return BaseItemCount() + (FEnv ? CClientItems : 0) + (FConnection ? CSessionItems : 0);
}

void TQXPhysPgConnection::GetItem(int AIndex, String& AName, Variant& AValue, TQXMoniAdapterItemKind& AKind) {
  const int base = BaseItemCount();
  if (AIndex < base) {
    TQXPhysConnection::GetItem(AIndex, AName, AValue, AKind);
    return;
  }
  const int own = AIndex - base;
  if (own < CClientItems) {
    AKind = Ik::ikClientInfo;
    if (own == 0) {
      AName = u"Client version";
      AValue = GetLib()->GetVersion();
    } else {
      AName = u"Client DLL name";
      AValue = GetLib()->GetDLLName();
    }
    return;
  }
  using TGetter = String (TPgConnection::*)();
  struct TItem {
    const char16_t* Name;
    TGetter Get;
  };
  static const TItem items[CSessionItems] = {
      {u"Server version", &TPgConnection::GetSERVER_VERSION},
      {u"Server encoding", &TPgConnection::GetSERVER_ENCODING},
      {u"Client encoding", &TPgConnection::GetCLIENT_ENCODING},
      {u"Is superuser", &TPgConnection::GetIS_SUPERUSER},
      {u"Session authorization", &TPgConnection::GetSESSION_AUTHORIZATION},
      {u"Date style", &TPgConnection::GetDATESTYLE},
      {u"Integer date/times", &TPgConnection::GetINTEGER_DATETIMES},
      {u"Time zone", &TPgConnection::GetTIMEZONE},
      {u"Standard conforming strings", &TPgConnection::GetSTANDARD_CONFORMING_STRINGS},
  };
  const int session = own - CClientItems;
  if (session >= CSessionItems || !FConnection) return;
  AKind = Ik::ikSessionInfo;
  AName = items[session].Name;
  AValue = (FConnection.get()->*items[session].Get)();
}

}  // namespace Quonix
