// The Advantage connection: the connection path and string of a definition, the connect of either
// engine generation, password changes, direct execution, monitor items and session warnings.
#include "RtlString.h"
#include "uQXPhysADS.h"
#include "uQXPhysADS_Event.h"
#include "uQXPhysADSMeta.h"
#include "uQXStanUtil.h"

namespace Quonix {

namespace {

using Ik = TQXMoniAdapterItemKind;

// The first engine and server generation the driver serves in full (10.0).
constexpr int64_t CADSVersion10 = 1000000000;

// A parameter is present when its value (the definition's or a parent's) is not blank.
bool IsSet(IQXStanConnectionDef* ADef, const char16_t* AName) {
  // Blanks alone count as not set, but the trimming is for this test only: ValueOf returns the
  // value with its outer blanks.
  return ADef->HasValue(AName) && !Trim(ADef->GetAsString(AName)).empty();
}
String ValueOf(IQXStanConnectionDef* ADef, const char16_t* AName) {
  return IsSet(ADef, AName) ? ADef->GetAsString(AName) : String();
}

// A value as the connection string takes it: braced, with "}" doubled, when it holds a character
// the string's syntax reads (a ";" would start a key of its own).
String ConnStrValue(const String& AValue) {
  // An empty value stays plain, while one that starts or ends with a blank or control character is
  // braced to keep it whole. For example, a;b} becomes {a;b}}}: the inner brace is doubled and the
  // last one closes the value.
  bool plain = AValue.empty() || (AValue.front() > u' ' && AValue.back() > u' ');
  for (char16_t c : AValue)
    if (c == u';' || c == u'{' || c == u'}' || c == u'=') plain = false;
  if (plain) return AValue;
  String braced = u"{";
  for (char16_t c : AValue) {
    braced += c;
    if (c == u'}') braced += c;
  }
  return braced + u"}";
}

// The separator goes before each pair except the first, so the string never ends in one. Only the
// value is braced; the key must already be fit for the string.
void AddPair(String& AConnStr, const char16_t* AKey, const String& AValue) {
  if (!AConnStr.empty()) AConnStr += u';';
  AConnStr += AKey;
  AConnStr += u'=';
  AConnStr += ConnStrValue(AValue);
}

const char16_t* const CModifyPassword = u"EXECUTE PROCEDURE sp_ModifyUserProperty(";

}  // namespace

// Makes an SQL string literal by doubling each single quote, so it's becomes 'it''s' and the text
// cannot end the literal early. An empty value gives ''.
String QXADSLiteral(const String& AValue) {
  String quoted = u"'";
  for (char16_t c : AValue) {
    if (c == u'\'') quoted += c;
    quoted += c;
  }
  return quoted + u"'";
}

// ---------------------------------------------------------------------------------------------
// The connection path and string of a definition

UNSIGNED16 TQXPhysADSConnection::GetServerTypes(IQXStanConnectionDef* ADef) {
  // Returns the server types as bits: 1 for local, 2 for remote, 4 for internet. A value that is a
  // number is taken as the bits themselves, and 0 means that nothing was set or recognised.
  if (!IsSet(ADef, u"ServerTypes")) return 0;
  const String value = Trim(ADef->GetAsString(u"ServerTypes"));
  int number = 0;
  if (TryStrToInt(value, number)) return static_cast<UNSIGNED16>(number);
  UNSIGNED16 types = 0;
  size_t from = 0;
  // Walks the names between the bars; a name not known adds nothing. "Remote|Local" has 12
  // characters: the first pass ends at 6 and adds 2, the second starts at 7, ends at 12 and adds
  // 1, and the next start of 13 ends the loop with 3.
  while (from <= value.size()) {
    size_t to = value.find(u'|', from);
    if (to == String::npos) to = value.size();
    const String name = Trim(StringView(value).substr(from, to - from));
    if (SameText(name, u"Remote"))
      types |= 2;
    else if (SameText(name, u"Local"))
      types |= 1;
    else if (SameText(name, u"Internet"))
      types |= 4;
    from = to + 1;
  }
  return types;
}

UNSIGNED32 TQXPhysADSConnection::GetConnectOptions(IQXStanConnectionDef* ADef) {
  // Used for the older connect call, which takes protocol and compression as one set of bits.
  // TCPIP with Always gives 128 + 4 = 132. An unknown or blank protocol or compression adds no
  // bits.
  const String protocol = ValueOf(ADef, u"Protocol");
  UNSIGNED32 options = SameText(protocol, u"UDP")     ? 32
                       : SameText(protocol, u"IPX")   ? 64
                       : SameText(protocol, u"TCPIP") ? 128
                       : SameText(protocol, u"TLS")   ? 4096
                                                      : 0;
  const String compress = ValueOf(ADef, u"Compress");
  if (SameText(compress, u"Internet"))
    options |= 12;
  else if (SameText(compress, u"Always"))
    options |= 4;
  else if (SameText(compress, u"Never"))
    options |= 8;
  return options;
}

// Joins server, port and database into one path, which both connect calls use. Without a server
// the result is just the database or alias path; with none of them it is empty.
String TQXPhysADSConnection::BuildConnectionPath(IQXStanConnectionDef* ADef, const String& AAliasPath) {
  String path;
  if (IsSet(ADef, u"Server")) {
    path = ADef->GetAsString(u"Server");
    // A server already written with two leading slashes or backslashes is left alone; otherwise
    // "//" is put in front.
    if (!path.empty() && path.compare(0, 2, u"//") != 0 && path.compare(0, 2, u"\\\\") != 0) path = u"//" + path;
    if (IsSet(ADef, u"Port")) {
      // The Port parameter takes the place of a port written in the server name: "srv:1000" with
      // Port 2000 gives "//srv:2000". A Port of 0 removes the written port and adds none.
      const size_t colon = path.find(u':');
      if (colon != String::npos) path.erase(colon);
      const int port = ADef->GetAsInteger(u"Port");
      if (port != 0) path += u":" + IntToStr(port);
    }
  }
  const bool hasDatabase = IsSet(ADef, u"Database");
  if (hasDatabase || !AAliasPath.empty()) {
    // One separator is placed between server and database, and none when the server already ends
    // in a slash or backslash. The definition's own database takes precedence over the path of the
    // alias.
    if (!path.empty() && path.back() != u'/' && path.back() != u'\\') path += u'/';
    path += hasDatabase ? ADef->GetExpandedDatabase() : AAliasPath;
  }
  return path;
}

// Only parameters that have a value become pairs, so the client library is left to its own
// defaults for the rest. Each value passes through AddPair, which braces it where needed, except
// for the advanced text at the end.
String TQXPhysADSConnection::BuildConnectionString(IQXStanConnectionDef* ADef, const String& AAliasPath,
                                                   const String& AAliasTableType) {
  String s;
  // Server types of 0 write no pair at all.
  if (const UNSIGNED16 types = GetServerTypes(ADef)) AddPair(s, u"ServerType", IntToStr(types));
  const String protocol = ValueOf(ADef, u"Protocol");
  // The connection string spells two protocols differently from the definition: UDP becomes UDP_IP
  // and TCPIP becomes TCP_IP. A protocol not listed is passed on as written.
  const String commType = SameText(protocol, u"UDP")     ? String(u"UDP_IP")
                          : SameText(protocol, u"IPX")   ? String(u"IPX")
                          : SameText(protocol, u"TCPIP") ? String(u"TCP_IP")
                          : SameText(protocol, u"TLS")   ? String(u"TLS")
                                                         : protocol;
  if (!commType.empty()) AddPair(s, u"CommType", commType);
  const String path = BuildConnectionPath(ADef, AAliasPath);
  if (!path.empty()) AddPair(s, u"Data Source", path);
  if (IsSet(ADef, u"User_Name")) AddPair(s, u"User ID", ADef->GetUserName());
  if (IsSet(ADef, u"Password")) AddPair(s, u"Password", ADef->GetPassword());
  if (IsSet(ADef, u"CharacterSet")) AddPair(s, u"CharType", ADef->GetAsString(u"CharacterSet"));
  if (IsSet(ADef, u"Compress")) AddPair(s, u"Compression", ADef->GetAsString(u"Compress"));
  // The definition's table type wins; the type found with the alias is used only when the
  // definition has none.
  if (IsSet(ADef, u"TableType"))
    AddPair(s, u"TableType", ADef->GetAsString(u"TableType"));
  else if (!AAliasTableType.empty())
    AddPair(s, u"TableType", AAliasTableType);
  if (IsSet(ADef, u"Locking")) AddPair(s, u"LockMode", ADef->GetAsString(u"Locking"));
  // This text is appended without bracing because it may hold several key and value pairs of its
  // own.
  if (IsSet(ADef, u"ADSAdvanced")) s += u";" + ADef->GetAsString(u"ADSAdvanced");
  return s;
}

// ---------------------------------------------------------------------------------------------
// Life cycle

TQXPhysADSConnection::TQXPhysADSConnection(TQXPhysDriver* ADriverObj, TQXPhysConnectionHost* AConnHost)
    : TQXPhysConnection(ADriverObj, AConnHost) {}

TQXPhysADSConnection::~TQXPhysADSConnection() = default;

// The cast is unchecked, so this connection must be created by a TQXPhysADSDriver.
TADSLib* TQXPhysADSConnection::GetLib() const { return static_cast<TQXPhysADSDriver*>(FDriverObj)->GetLib(); }

// ---------------------------------------------------------------------------------------------
// Connecting

void TQXPhysADSConnection::DoConnect(TADSConnection* AConnection, IQXStanConnectionDef* ADef) {
  // The alias results are cleared first so that a connect without an alias cannot pick up the path
  // or table type of an earlier one.
  FAliasPath.clear();
  FAliasTableType.clear();
  if (IsSet(ADef, u"Alias")) GetLib()->ResolveAlias(ADef->GetAsString(u"Alias"), FAliasPath, FAliasTableType);
  // The presence of the newer entry point in the client library decides the route, not the version
  // of the server. The newer call takes everything in one string; the older one takes path, server
  // types, user, password and options separately.
  if (GetLib()->FAdsConnect101) {
    AConnection->Connect101(Utf8Encode(BuildConnectionString(ADef, FAliasPath, FAliasTableType)));
    return;
  }
  AConnection->Connect60(Utf8Encode(BuildConnectionPath(ADef, FAliasPath)), GetServerTypes(ADef),
                         Utf8Encode(ValueOf(ADef, u"User_Name")), Utf8Encode(ValueOf(ADef, u"Password")),
                         GetConnectOptions(ADef));
  // The older call has no argument for the character set, so it is set once the connection is
  // open.
  if (IsSet(ADef, u"CharacterSet")) AConnection->SetCollation(Utf8Encode(ADef->GetAsString(u"CharacterSet")));
}

void TQXPhysADSConnection::InternalConnect() {
  IPtr<IQXStanConnectionDef> def = GetConnectionDef();
  // A shared handle is read as an array whose first element is the connection handle, the same
  // layout that InternalGetCliHandle gives out.
  auto* shared = static_cast<ADSHANDLE*>(InternalGetSharedCliHandle());
  FConnection = shared ? std::make_unique<TADSConnection>(GetLib(), shared[0], this, nullptr)
                       : std::make_unique<TADSConnection>(GetLib(), this, nullptr);
  // Monitor and tracing are set before the connect, so that they are already in place while it
  // runs.
  InternalTracingChanged();
  // A shared handle belongs to a connection that is already open, so neither the connect nor the
  // password change is repeated for it.
  if (!shared) {
    DoConnect(FConnection.get(), def.Get());
    // The new password is applied after the login with the present one, over the same connection.
    const String newPassword = def->GetNewPassword();
    if (!newPassword.empty()) ModifyPassword(FConnection.get(), ValueOf(def.Get(), u"User_Name"), newPassword);
  }
  FDictionary = std::make_unique<TADSDictionary>(FConnection.get());
  // The version is kept here because InternalCreateMetadata passes it on to the metadata object.
  FServerVersion = FConnection->GetServerVersion();
}

void TQXPhysADSConnection::InternalSetMeta() {
  TQXPhysConnection::InternalSetMeta();
  // Without a connection there is no path to use as a catalog name, so only the inherited part is
  // done.
  if (!FConnection) return;
  const String path = Utf8Decode(FConnection->GetConnectionPath());
  // A name the definition gives, or clears with "*", stays.
  IPtr<IQXStanConnectionDef> def = GetConnectionDef();
  if (!def->HasValue(u"MetaCurCatalog") && GetCurrentCatalog().empty()) SetCurrentCatalog(path);
  if (!def->HasValue(u"MetaDefCatalog") && GetDefaultCatalog().empty()) SetDefaultCatalog(path);
}

// The dictionary goes first: it lives on the wrapper's connection.
void TQXPhysADSConnection::InternalDisconnect() {
  FDictionary.reset();
  FConnection.reset();
}

void TQXPhysADSConnection::InternalPing() { FConnection->Ping(); }

void TQXPhysADSConnection::InternalTracingChanged() {
  // This can be called before there is a connection; InternalConnect calls it again once the
  // wrapper exists.
  if (!FConnection) return;
  FConnection->SetMonitor(GetMonitor().Get());
  FConnection->SetTracing(GetTracing());
}

// ---------------------------------------------------------------------------------------------
// Statements of the connection

void TQXPhysADSConnection::InternalExecuteDirect(const String& ASQL, TQXPhysTransaction*) {
  TADSStatement stmt(FConnection.get(), this);
  stmt.ExecuteDirect(ASQL);
}

void TQXPhysADSConnection::ModifyPassword(TADSConnection* AConnection, const String& AUserName,
                                          const String& ANewPassword) {
  // The statement is built twice from the same head: once with the real password, and once with
  // '***' in its place as the second text. Changes to the statement must keep the password out of
  // the second text.
  const String head = CModifyPassword + QXADSLiteral(AUserName) + u", 'USER_PASSWORD', ";
  TADSStatement stmt(AConnection, AConnection->GetOwningObj());
  stmt.ExecuteDirect(head + QXADSLiteral(ANewPassword) + u")", head + u"'***')");
}

void TQXPhysADSConnection::InternalChangePassword(const String& AUserName, const String& AOldPassword,
                                                  const String& ANewPassword) {
  // Logs in over a second connection with the given user and old password, then changes the
  // password there. The new definition has the current one as its parent, so server, database and
  // the other parameters are inherited and just the user and password differ.
  IPtr<IQXStanConnectionDef> def;
  QXCreateInterface(def, true);
  def->SetParentDefinition(GetConnectionDef().Get());
  def->SetAsString(u"User_Name", AUserName);
  def->SetAsString(u"Password", AOldPassword);
  // The alias of this connection's last connect stays as it was.
  const String aliasPath = FAliasPath, aliasType = FAliasTableType;
  TADSConnection other(GetLib(), this, nullptr);
  try {
    DoConnect(&other, def.Get());
  } catch (...) {
    FAliasPath = aliasPath;
    FAliasTableType = aliasType;
    throw;
  }
  // The alias fields are put back before the password statement runs, so a failure of that
  // statement leaves them right as well.
  FAliasPath = aliasPath;
  FAliasTableType = aliasType;
  ModifyPassword(&other, AUserName, ANewPassword);
}

// Returns the address of a member array, so the pointer must not be used after this object is
// gone. The handle is written again at each call; without a connection the result is null.
void* TQXPhysADSConnection::InternalGetCliHandle() {
  if (!FConnection) return nullptr;
  FCliHandles[0] = FConnection->GetHandle();
  return &FCliHandles;
}

Variant TQXPhysADSConnection::GetLastAutoGenValue(const String& AName) {
  // The last autoincrement value is used only when no name is given. A value of 0 counts as none,
  // and then, as for a named generator, the inherited method answers.
  if (AName.empty() && FConnection)
    if (const UNSIGNED32 last = FConnection->GetLastAutoInc()) return static_cast<int64_t>(last);
  return TQXPhysConnection::GetLastAutoGenValue(AName);
}

void TQXPhysADSConnection::InternalAnalyzeSession(TStrings* AMessages) {
  TQXPhysConnection::InternalAnalyzeSession(AMessages);
  IPtr<IQXPhysConnectionMetadata> meta;
  CreateMetadata(meta);
  const int64_t server = meta->GetServerVersion(), client = meta->GetClientVersion();
  // A version of 0 is treated as unknown and gives no warning. Server and client are tested
  // separately, so both messages can appear.
  if (server != 0 && server < CADSVersion10)
    AMessages->Add(u"Warning: invalid Advantage version [" + QXVerInt2Str(server) + u"]. Minimal version is [10.0]");
  if (client != 0 && client < CADSVersion10)
    AMessages->Add(u"Warning: invalid ACE version [" + QXVerInt2Str(client) + u"]. Minimal version is [10.0]");
}

// ---------------------------------------------------------------------------------------------
// Objects of the session

TQXPhysConnectionMetadata* TQXPhysADSConnection::InternalCreateMetadata() {
  return new TQXPhysADSMetadata(this, FServerVersion, GetLib()->GetVersion());
}

TQXPhysTransaction* TQXPhysADSConnection::InternalCreateTransaction() { return new TQXPhysADSTransaction(this); }

TQXPhysCommand* TQXPhysADSConnection::InternalCreateCommand() { return new TQXPhysADSCommand(this); }

IPtr<IQXPhysEventAlerter> TQXPhysADSConnection::InternalCreateEvent(const String& AEventKind) {
  constexpr int64_t CADSVersion100 = 1000000000;
  // Callers must expect null: it is returned for servers before 10.0 and for event kinds other
  // than "Events", whose case is ignored.
  if (GetServerVersion() < CADSVersion100 || !SameText(AEventKind, u"Events")) return nullptr;
  return IPtr<IQXPhysEventAlerter>(new TQXPhysADSEventAlerter(this, AEventKind));
}

IPtr<IQXPhysCommandGenerator> TQXPhysADSConnection::InternalCreateCommandGenerator(IQXPhysCommand* ACommand) {
  // With a command the generator is built on it, otherwise on the connection; the cast selects the
  // constructor that takes the connection interface.
  if (ACommand) return IPtr<IQXPhysCommandGenerator>(new TQXPhysADSCommandGenerator(ACommand));
  return IPtr<IQXPhysCommandGenerator>(new TQXPhysADSCommandGenerator(static_cast<IQXPhysConnection*>(this)));
}

// ---------------------------------------------------------------------------------------------
// Monitor items

int TQXPhysADSConnection::GetItemCount() {
  // The count must agree with the cases in GetItem: two items need just the loaded library, and
  // three more need a connection. With 4 inherited items an open connection gives 9, with indexes
  // 4 to 8.
  const TQXPhysDriverState state = FDriverObj->GetState();
  if (state != TQXPhysDriverState::drsLoaded && state != TQXPhysDriverState::drsActive) return BaseItemCount();
  return BaseItemCount() + (FConnection ? 5 : 2);
}

void TQXPhysADSConnection::GetItem(int AIndex, String& AName, Variant& AValue, TQXMoniAdapterItemKind& AKind) {
  const int base = BaseItemCount();
  if (AIndex < base) {
    TQXPhysConnection::GetItem(AIndex, AName, AValue, AKind);
    return;
  }
  // The first two items describe the client library and the others the session. Items 2 to 4 use
  // FConnection without a test, so callers must keep the index below GetItemCount.
  AKind = AIndex - base < 2 ? Ik::ikClientInfo : Ik::ikSessionInfo;
  switch (AIndex - base) {
    case 0:
      AName = u"Client version";
      AValue = GetLib()->GetVersion();
      break;
    case 1:
      AName = u"Client DLL name";
      AValue = GetLib()->GetDLLName();
      break;
    case 2:
      AName = u"Server version";
      AValue = Utf8Decode(FConnection->GetServerVersionStr());
      break;
    case 3:
      AName = u"Server collation";
      AValue = Utf8Decode(FConnection->GetCollation());
      break;
    case 4:
      AName = u"Connection path";
      AValue = Utf8Decode(FConnection->GetConnectionPath());
      break;
    default:
      break;
  }
}

}  // namespace Quonix
