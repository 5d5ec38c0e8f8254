// The Oracle connection: the connect string, the login (over shared handles none), the session's
// set-up and information, server output, the current schema, password changes, direct execution,
// monitor items and session warnings.
#include "RtlEncoding.h"
#include "RtlString.h"
#include "uQXPhysOracle.h"
#include "uQXPhysOracleMeta.h"
#include "uQXPhysOracle_Event.h"
#include "uQXMoniBase.h"
#include "uQXStanUtil.h"

namespace Quonix {

namespace {

using Ik = TQXMoniAdapterItemKind;
using CS = TQXPhysConnectionState;
using DT = TOCIVarDataType;
using VT = TOCIVarType;

// A version is one integer with two decimal digits for each part after the first: 801050000 splits
// into 8, 01, 05, 00, 00, that is 8.1.5. Plain integer comparison therefore orders releases, which
// UpdateCurrentSchema and InternalAnalyzeSession rely on.
constexpr int64_t CVer815 = 801050000;
constexpr int64_t CVer92 = 902000000;
// The longest line DBMS_OUTPUT keeps.
constexpr ub4 CServerOutputLine = 32767;

// A key that is present but holds an empty text counts as not set.
bool IsSet(IQXStanConnectionDef* ADef, const char16_t* AName) {
  return ADef->HasValue(AName) && !ADef->GetAsString(AName).empty();
}

// Doubles each apostrophe, so O'Brien becomes 'O''Brien'. SetUpSession needs this because it
// places the application name in the text of its PL/SQL block instead of binding it; a single
// apostrophe would end the literal early.
String Literal(const String& AValue) {
  String quoted = u"'";
  for (char16_t c : AValue) {
    if (c == u'\'') quoted += c;
    quoted += c;
  }
  return quoted + u"'";
}

// AStmt must already be prepared. Name, direction, type and size are set first because Bind comes
// last. With ASize 0 no size is set, which is how the integer variables are made. The variable
// stays tied to AStmt, so callers declare it after the statement and it is destroyed before it.
std::unique_ptr<TOCIVariable> AddVar(TOCIStatement* AStmt, const String& AName, VT ADir, DT AKind, ub4 ASize = 0) {
  auto var = std::make_unique<TOCIVariable>(AStmt);
  var->SetName(AName);
  var->SetVarType(ADir);
  var->SetDataType(AKind);
  if (ASize) var->SetDataSize(ASize);
  var->Bind();
  return var;
}

// Reads row 0 as raw bytes and decodes them with the encoder of the statement's own environment.
// No data gives an empty string, so a caller that wants the first character has to test for that,
// as InternalSetMeta does with the separator.
String TextOf(TOCIVariable& AVar) {
  void* data = nullptr;
  ub4 size = 0;
  if (!AVar.GetRawData(0, data, size)) return String();
  return AVar.GetStmt()->GetEnv()->GetDataEncoder()->Decode(
      RawByteString(static_cast<const char*>(data), size));
}

// The value starts at 0, so a GetData that writes nothing is read as 0.
sb4 IntOf(TOCIVariable& AVar) {
  sb4 value = 0;
  ub4 size = 0;
  AVar.GetData(0, &value, size);
  return value;
}

// The position of the last occurrence of AWhat in AText (ASCII letters compared in upper case).
size_t FindLastUpper(const String& AText, const char16_t* AWhat) { return UpperCase(AText).rfind(AWhat); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// The connect string

TQXOraConnectString QXOraReadConnectString(const String& ADatabase) {
  TQXOraConnectString result;
  String rest = ADatabase;
  // The last "@" is the separator, so a password may contain one itself: app/a@b@orcl gives the
  // password a@b and the server orcl.
  const size_t at = rest.rfind(u'@');
  size_t as = FindLastUpper(rest, u" AS ");
  // A " AS " inside the user part belongs to the password.
  if (at != String::npos && as != String::npos && as < at) as = String::npos;
  // With neither mark the whole text is the server name; user and password then have to come from
  // the connection definition.
  if (at == String::npos && as == String::npos) {
    result.Server = Trim(rest);
    return result;
  }
  // The parts are cut off from the right: mode, then server, then password. For app/pw1@//host/db
  // AS SYSDBA this leaves app/pw1 before the first slash is looked for, so the slashes of
  // //host/db are not taken for the one before the password.
  if (as != String::npos) {
    result.Mode = Trim(rest.substr(as + 4));
    rest.resize(as);
  }
  if (at != String::npos) {
    result.Server = Trim(rest.substr(at + 1));
    rest.resize(at);
  }
  const size_t slash = rest.find(u'/');
  if (slash != String::npos) {
    result.Password = Trim(rest.substr(slash + 1));
    rest.resize(slash);
  }
  result.User = Trim(rest);
  return result;
}

String QXOraMaskConnectString(const String& ADatabase) {
  const TQXOraConnectString parts = QXOraReadConnectString(ADatabase);
  if (parts.Password.empty()) return ADatabase;
  // The password is the text between the first "/" and the "@" (or " AS ") after it.
  const size_t slash = ADatabase.find(u'/');
  // The same marks as in QXOraReadConnectString are used, so the masked stretch is the one parsed
  // as the password: app/pw1@orcl keeps "app/" and "@orcl", and app/pw1 AS SYSDBA keeps "app/" and
  // " AS SYSDBA". If the marks cannot be placed in that order, the whole text is replaced.
  size_t end = ADatabase.rfind(u'@');
  if (end == String::npos || end < slash) end = FindLastUpper(ADatabase, u" AS ");
  if (slash == String::npos || end == String::npos || end < slash) return String(C_QX_MoniMasked);
  return ADatabase.substr(0, slash + 1) + C_QX_MoniMasked + ADatabase.substr(end);
}

// Letter case does not matter. Any text other than the two names, the empty one and "Normal"
// included, gives the default mode.
ub4 QXOraAuthMode(const String& AMode) {
  if (SameText(AMode, u"SysDBA")) return OCI_SYSDBA;
  if (SameText(AMode, u"SysOper")) return OCI_SYSOPER;
  return OCI_DEFAULT;
}

// ---------------------------------------------------------------------------------------------
// Life cycle

TQXPhysOracleConnection::TQXPhysOracleConnection(TQXPhysDriver* ADriverObj, TQXPhysConnectionHost* AConnHost)
    : TQXPhysConnection(ADriverObj, AConnHost) {}

TQXPhysOracleConnection::~TQXPhysOracleConnection() = default;

// The cast holds because connections of this class are made by
// TQXPhysOracleDriver::InternalCreateConnection, which passes itself as the driver.
TOCILib* TQXPhysOracleConnection::GetLib() const { return static_cast<TQXPhysOracleDriver*>(FDriverObj)->GetLib(); }

// ---------------------------------------------------------------------------------------------
// Connecting

void TQXPhysOracleConnection::InternalConnect() {
  IPtr<IQXStanConnectionDef> def = GetConnectionDef();
  IQXStanConnectionDef* d = def.Get();
  IQXMoniClient* monitor = GetTracing() ? GetMonitor().Get() : nullptr;
  FBooleanFormat = SameText(d->GetAsString(u"BooleanFormat"), u"String") ? DT::otString : DT::otInteger;

  // Another driver's record would be read as OCI handles.
  if (auto* shared = static_cast<TQXPhysOracleCliHandles*>(CheckedSharedCliHandle())) {
    // Someone else's session: wrapped as it is, nothing sent.
    FEnv = std::make_unique<TOCIEnv>(GetLib(), this, shared->FEnv, shared->FError,
                                     shared->FCharsetName ? String(shared->FCharsetName) : String(),
                                     shared->FExplicitCharsetID, shared->FByteSemantic, monitor);
    FService = std::make_unique<TOCIService>(FEnv.get(), shared->FService, this);
    FServer = std::make_unique<TOCIServer>(FService.get(), shared->FServer);
    FSession = std::make_unique<TOCISession>(FService.get(), shared->FSession);
    if (auto* tx = static_cast<TQXPhysOracleTransaction*>(GetTransactionObj()))
      tx->AttachHandle(shared->FTransaction);
    // The record read here has the layout InternalGetCliHandle fills. Returning now also skips
    // SetUpSession, so OracleAdvanced and ApplicationName have no effect on a shared session.
    return;
  }

  String charset = d->GetAsString(u"CharacterSet");
  // The placeholder means that no character set is named, so InitEnv receives an empty text.
  if (SameText(charset, u"<NLS_LANG>")) charset.clear();
  FEnv = std::make_unique<TOCIEnv>(GetLib(), this, monitor);
  // Needs FEnv, and runs before InitEnv so that the environment already has its monitor and
  // tracing flag while it is being initialised.
  InternalTracingChanged();
  FEnv->InitEnv(charset);
  FService = std::make_unique<TOCIService>(FEnv.get(), this);
  FService->SetNonblockingMode(false);
  FServer = std::make_unique<TOCIServer>(FService.get());
  FSession = std::make_unique<TOCISession>(FService.get());

  TQXOraConnectString parts = QXOraReadConnectString(d->GetExpandedDatabase());
  // Separate settings win over the connect string: user name and password when not empty, and
  // AuthMode over an " AS " part. The database text only fills what the definition leaves open.
  if (!d->GetUserName().empty()) parts.User = d->GetUserName();
  if (!d->GetPassword().empty()) parts.Password = d->GetPassword();
  if (SameText(parts.Server, u"<LOCAL>")) parts.Server.clear();
  if (IsSet(d, u"AuthMode")) parts.Mode = d->GetAsString(u"AuthMode");
  // External credentials only when asked for: OSAuthent, or the user part "/" alone. A forgotten
  // user name is no login of the operating system's user.
  const bool external = d->GetOSAuthent() || (Trim(d->GetExpandedDatabase()).rfind(u"/@", 0) == 0) ||
                        Trim(d->GetExpandedDatabase()) == u"/";
  if (external) {
    // External login drops a user and password even when they were given, so Start receives both
    // empty.
    parts.User.clear();
    parts.Password.clear();
  } else if (parts.User.empty()) {
    QXException(this, OraLayers(), 1334, {});
  }
  FServer->Attach(parts.Server);
  const String newPassword = d->GetNewPassword();
  // The change uses the old password on the attached server before the normal login. Afterwards
  // parts.Password must hold the new one, or the Start below would log in with a password that is
  // no longer valid.
  if (!newPassword.empty()) {
    FSession->Select();
    FSession->ChangePassword(parts.User, parts.Password, newPassword);
    parts.Password = newPassword;
  }
  // Start is left out when the session already reports itself started; a second login on the same
  // handle is not attempted.
  if (!FSession->GetStarted()) FSession->Start(parts.User, parts.Password, QXOraAuthMode(parts.Mode));
  SetUpSession(d);
}

void TQXPhysOracleConnection::SetUpSession(IQXStanConnectionDef* ADef) {
  if (IsSet(ADef, u"OracleAdvanced")) {
    const String advanced = ADef->GetAsString(u"OracleAdvanced");
    // The items are joined with blanks into a single statement: A=1 and B=2 give ALTER SESSION SET
    // A=1 B=2. QXExtractFieldName moves pos forward, which ends the loop. If no item has any text,
    // nothing is sent, as a bare ALTER SESSION SET would be a syntax error.
    String items;
    int pos = 1;
    while (pos <= static_cast<int>(advanced.size())) {
      const String item = QXExtractFieldName(advanced, pos);
      if (!item.empty()) items += u" " + item;
    }
    if (!items.empty()) InternalExecuteDirect(u"ALTER SESSION SET" + items, nullptr);
  }
  if (IsSet(ADef, u"ApplicationName"))
    InternalExecuteDirect(
        u"BEGIN DBMS_APPLICATION_INFO.SET_MODULE(" + Literal(ADef->GetAsString(u"ApplicationName")) + u", NULL); END;",
        nullptr);
}

void TQXPhysOracleConnection::InternalSetMeta() {
  TQXPhysConnection::InternalSetMeta();
  // These values are set before the server is asked because they stay in force when the query
  // block cannot run on a database that is not open.
  FUseDBAViews = false;
  FServerVersion = 900010101;
  FDecimalSep = u'.';
  FDBCharacterSet.clear();
  const String block = String(u"BEGIN\n") +
                       u"SELECT COUNT(*) INTO :PRV FROM SESSION_PRIVS WHERE PRIVILEGE = 'SELECT ANY TABLE' OR "
                       u"PRIVILEGE = 'SELECT ANY DICTIONARY';\n"
                       u"SELECT BANNER INTO :VER FROM V$VERSION WHERE ROWNUM = 1;\n"
                       u"SELECT VALUE INTO :NUM FROM V$NLS_PARAMETERS WHERE PARAMETER = 'NLS_NUMERIC_CHARACTERS';\n"
                       u"SELECT GREATEST(LENGTH(CHR(2000000000)), LENGTH(CHR(2000000)), LENGTH(CHR(20000))) INTO "
                       u":BTS FROM DUAL;\n"
                       u"SELECT USER INTO :USR FROM DUAL;\n"
                       u"SELECT VALUE INTO :CHS FROM V$NLS_PARAMETERS WHERE PARAMETER = 'NLS_CHARACTERSET';\n"
                       u"SELECT VALUE INTO :NCS FROM V$NLS_PARAMETERS WHERE PARAMETER = 'NLS_NCHAR_CHARACTERSET';\n"
                       u"END;";
  // One PL/SQL block collects all the answers in a single execution. Each variable below is
  // matched by name to a placeholder in the block, so a new query needs both an INTO target and an
  // AddVar line.
  std::unique_ptr<TOCIStatement> stmt = NewStatement(block);
  auto prv = AddVar(stmt.get(), u":PRV", VT::odOut, DT::otInteger);
  auto ver = AddVar(stmt.get(), u":VER", VT::odOut, DT::otString, 128);
  auto num = AddVar(stmt.get(), u":NUM", VT::odOut, DT::otString, 64);
  auto bts = AddVar(stmt.get(), u":BTS", VT::odOut, DT::otInteger);
  auto usr = AddVar(stmt.get(), u":USR", VT::odOut, DT::otString, 64);
  auto chs = AddVar(stmt.get(), u":CHS", VT::odOut, DT::otString, 64);
  auto ncs = AddVar(stmt.get(), u":NCS", VT::odOut, DT::otString, 64);
  try {
    stmt->Execute(1, 0, false, false);
  } catch (const EOCINativeException& e) {
    // Mounted, not open: no dictionary to ask, so no metadata.
    if (e.GetMessage().find(u"ORA-01219") == String::npos) throw;
    // Only fiMeta is taken out; the other fetch items stay as they were. The changed set has to be
    // written back because items is a local copy.
    TQXFetchOptions* fetch = GetOptions()->GetFetchOptions();
    TQXFetchItems items = fetch->GetItems();
    items.Exclude(TQXFetchItem::fiMeta);
    fetch->SetItems(items);
    return;
  }
  // The query counts two privilege names, so 2 means the session holds both; with one alone the
  // DBA views are not used.
  FUseDBAViews = IntOf(*prv) == 2;
  const String banner = UpperCase(TextOf(*ver));
  // Takes the digits and dots after the word "Release": a banner with "Release 19.0.0.0.0 -
  // Production" gives 19.0.0.0.0. Without that word, or without a number behind it, the default
  // version set above remains.
  const size_t release = banner.find(u"RELEASE");
  if (release != String::npos) {
    size_t from = release + 7;
    while (from < banner.size() && banner[from] == u' ') ++from;
    size_t to = from;
    while (to < banner.size() && ((banner[to] >= u'0' && banner[to] <= u'9') || banner[to] == u'.')) ++to;
    if (to > from) FServerVersion = QXVerStr2Int(StringView(banner).substr(from, to - from));
  }
  const String sep = TextOf(*num);
  // NLS_NUMERIC_CHARACTERS holds the decimal character first and the group separator second, so
  // ",." gives a comma here.
  if (!sep.empty()) FDecimalSep = sep[0];
  FService->SetBytesPerChar(static_cast<ub1>(IntOf(*bts)));
  // A schema that is already known is kept; the login user is only the fallback.
  if (GetCurrentSchema().empty()) SetCurrentSchema(TextOf(*usr));
  FDBCharacterSet = TextOf(*chs);
  FNDBCharacterSet = TextOf(*ncs);
}

void TQXPhysOracleConnection::InternalDisconnect() {
  // While a lost connection is being recovered, freeing the handles may fail, so errors are
  // ignored from here on. In any other state the flag is switched off. This has to come first,
  // since the error object belongs to FEnv.
  if (FEnv && FEnv->GetError()) FEnv->GetError()->SetIgnoreErrors(GetState() == CS::csRecovering);
  // Server and session were built on the service, and the service on the environment, through
  // plain pointers. The objects therefore go in this order, with FEnv last.
  FSession.reset();
  FServer.reset();
  FService.reset();
  FEnv.reset();
}

void TQXPhysOracleConnection::InternalPing() { FService->Ping(); }

void TQXPhysOracleConnection::InternalTracingChanged() {
  // Tracing can change before a connection exists; InternalConnect calls this method again once it
  // has created FEnv.
  if (!FEnv) return;
  FEnv->SetMonitor(GetMonitor().Get());
  FEnv->SetTracing(GetTracing());
}

// ---------------------------------------------------------------------------------------------
// Statements of the connection

std::unique_ptr<TOCIStatement> TQXPhysOracleConnection::NewStatement(const String& ASQL) {
  // The statement keeps plain pointers to the environment and the service, so it must be gone
  // before InternalDisconnect frees them.
  auto stmt = std::make_unique<TOCIStatement>(FEnv.get(), FService.get(), nullptr, this);
  stmt->Prepare(ASQL);
  return stmt;
}

void TQXPhysOracleConnection::InternalExecuteDirect(const String& ASQL, TQXPhysTransaction*) {
  NewStatement(ASQL)->Execute(1, 0, false, false);
}

void TQXPhysOracleConnection::UpdateServerOutput() {
  auto* options = dynamic_cast<TQXTopResourceOptions*>(GetOptions()->GetResourceOptions());
  if (!options) return;
  const bool on = options->GetServerOutput();
  const int size = options->GetServerOutputSize();
  // Sends nothing when the server already has the wanted state. The size counts only while output
  // is on: off with a changed size is no change, on with a changed size enables again.
  if (on == FLastServerOutput && (!on || size == FLastServerOutputSize)) return;
  if (on) {
    std::unique_ptr<TOCIStatement> stmt = NewStatement(u"BEGIN DBMS_OUTPUT.ENABLE(:SIZE); END;");
    auto var = AddVar(stmt.get(), u":SIZE", VT::odIn, DT::otInteger);
    const sb4 value = size;
    var->SetData(0, &value, sizeof value);
    stmt->Execute(1, 0, false, false);
  } else {
    NewStatement(u"BEGIN DBMS_OUTPUT.DISABLE; END;")->Execute(1, 0, false, false);
  }
  // Remembered only after the execution succeeded, so a call that raised is tried again the next
  // time.
  FLastServerOutput = on;
  FLastServerOutputSize = size;
}

void TQXPhysOracleConnection::FetchServerOutput() {
  auto* options = dynamic_cast<TQXTopResourceOptions*>(GetOptions()->GetResourceOptions());
  if (!options || !options->GetServerOutput()) return;
  // Collected first: each execution clears the error object's info.
  std::vector<String> lines;
  bool failed = false;
  int failCode = 0;
  String failMessage;
  try {
    std::unique_ptr<TOCIStatement> stmt = NewStatement(u"BEGIN DBMS_OUTPUT.GET_LINE(:LINE, :STATUS); END;");
    auto line = AddVar(stmt.get(), u":LINE", VT::odOut, DT::otString, CServerOutputLine);
    auto status = AddVar(stmt.get(), u":STATUS", VT::odOut, DT::otInteger);
    // GET_LINE returns one line for each execution; the same statement and variables are reused
    // until the buffer is empty.
    for (;;) {
      stmt->Execute(1, 0, false, false);
      // Any status but 0 ends the lines.
      if (IntOf(*status) != 0) break;
      lines.push_back(TextOf(*line));
    }
  } catch (const EOCINativeException& e) {
    // What the statement did is done: a failure to collect its output is told, not raised.
    failed = true;
    failCode = e.GetErrorCode();
    failMessage = e.GetMessage();
  }
  // With nothing to tell, the error object is left untouched. After a failure, the lines read
  // before it are still delivered, followed by the failure itself.
  if (lines.empty() && !failed) return;
  TOCIError* error = FEnv->GetError();
  error->CheckAllocateInfo();
  for (const String& text : lines)
    error->GetInfo()->AppendError(0, 0, text, String(), TQXCommandExceptionKind::ekServerOutput, -1, -1);
  if (failed)
    error->GetInfo()->AppendError(0, failCode, failMessage, String(),
                                  TQXCommandExceptionKind::ekServerOutput, -1, -1);
}

void TQXPhysOracleConnection::UpdateCurrentSchema() {
  // Servers before 8.1.5 are asked for USER, which is the login name and does not follow a changed
  // current schema. The version compared is the one InternalSetMeta stored.
  const String expr = FServerVersion < CVer815 ? u"USER" : u"SYS_CONTEXT('USERENV', 'CURRENT_SCHEMA')";
  std::unique_ptr<TOCIStatement> stmt = NewStatement(u"SELECT " + expr + u" FROM DUAL");
  auto var = std::make_unique<TOCIVariable>(stmt.get());
  // A select list column is defined by its position, not by a placeholder name, which is why
  // AddVar is not used here.
  var->SetPosition(1);
  var->SetVarType(VT::odDefine);
  var->SetDataType(DT::otString);
  var->SetDataSize(64);
  var->Bind();
  stmt->Execute(1, 0, false, false);
  SetCurrentSchema(TextOf(*var));
}

void TQXPhysOracleConnection::InternalChangePassword(const String&, const String&, const String& ANewPassword) {
  // The first two arguments are ignored: the change is made for the user and password the session
  // itself logged in with.
  const String user = FSession->GetUSERNAME();
  const String password = FSession->GetPASSWORD();
  FSession->ChangePassword(user, password, ANewPassword);
}

void* TQXPhysOracleConnection::InternalGetCliHandle() {
  if (!FEnv) return nullptr;
  // The record is a member, so the returned pointer belongs to the connection, and the next call
  // overwrites what it points to. Starting from a fresh record leaves FTransaction at its default
  // when there is no OCI transaction.
  FCliHandles = TQXPhysOracleCliHandles();
  FCliHandles.FEnv = static_cast<OCIEnv*>(FEnv->GetHandle());
  FCliHandles.FService = static_cast<OCISvcCtx*>(FService->GetHandle());
  FCliHandles.FServer = static_cast<OCIServer*>(FServer->GetHandle());
  FCliHandles.FSession = static_cast<OCISession*>(FSession->GetHandle());
  if (auto* tx = static_cast<TQXPhysOracleTransaction*>(GetTransactionObj()))
    if (tx->GetOCITransaction()) FCliHandles.FTransaction = static_cast<OCITrans*>(tx->GetOCITransaction()->GetHandle());
  FCliHandles.FError = static_cast<OCIError*>(FEnv->GetError()->GetHandle());
  FCliHandles.FCharsetName = FEnv->GetCharsetName().c_str();
  FCliHandles.FExplicitCharsetID = FEnv->GetExplicitCharsetID();
  FCliHandles.FByteSemantic = FEnv->GetByteSemantic();
  return &FCliHandles;
}

// ---------------------------------------------------------------------------------------------
// Objects of the session

TQXPhysConnectionMetadata* TQXPhysOracleConnection::InternalCreateMetadata() {
  // Without an environment the encoding counts as ANSI, so the metadata object is told that the
  // client is not using Unicode.
  const TQXEncoding encoding = FEnv ? FEnv->GetDataEncoder()->GetEncoding() : TQXEncoding::ecANSI;
  return new TQXPhysOraMetadata(this, FServerVersion, GetLib()->GetVersion(),
                                encoding == TQXEncoding::ecUTF8 || encoding == TQXEncoding::ecUTF16);
}

TQXPhysTransaction* TQXPhysOracleConnection::InternalCreateTransaction() { return new TQXPhysOracleTransaction(this); }

IPtr<IQXPhysEventAlerter> TQXPhysOracleConnection::InternalCreateEvent(const String& AEventKind) {
  if (SameText(AEventKind, u"DBMS_ALERT"))
    return IPtr<IQXPhysEventAlerter>(new TQXPhysOracleEventAlerter_DBMS_ALERT(this, AEventKind));
  if (SameText(AEventKind, u"DBMS_PIPE"))
    return IPtr<IQXPhysEventAlerter>(new TQXPhysOracleEventAlerter_DBMS_PIPE(this, AEventKind));
  return nullptr;
}

TQXPhysCommand* TQXPhysOracleConnection::InternalCreateCommand() { return new TQXPhysOracleCommand(this); }

IPtr<IQXPhysCommandGenerator> TQXPhysOracleConnection::InternalCreateCommandGenerator(IQXPhysCommand* ACommand) {
  if (ACommand) return IPtr<IQXPhysCommandGenerator>(new TQXPhysOraCommandGenerator(ACommand, FUseDBAViews));
  return IPtr<IQXPhysCommandGenerator>(
      new TQXPhysOraCommandGenerator(static_cast<IQXPhysConnection*>(this), FUseDBAViews));
}

// ---------------------------------------------------------------------------------------------
// Monitor items and warnings

int TQXPhysOracleConnection::BaseItemCount() { return TQXPhysConnection::GetItemCount(); }

// Five items describe the client library and need it loaded; seven more describe the session,
// which makes 12. These counts must match the cases in GetItem, so a new item changes both.
int TQXPhysOracleConnection::GetItemCount() {
  const TQXPhysDriverState state = FDriverObj->GetState();
  if (state != TQXPhysDriverState::drsLoaded && state != TQXPhysDriverState::drsActive) return BaseItemCount();
  return BaseItemCount() + (FSession ? 12 : 5);
}

void TQXPhysOracleConnection::GetItem(int AIndex, String& AName, Variant& AValue, TQXMoniAdapterItemKind& AKind) {
  const int base = BaseItemCount();
  if (AIndex < base) {
    TQXPhysConnection::GetItem(AIndex, AName, AValue, AKind);
    return;
  }
  TOCILib* lib = GetLib();
  // Offsets 0 to 4 are client items, 5 and up are session items; a case inserted among the first
  // five moves this border.
  AKind = AIndex - base < 5 ? Ik::ikClientInfo : Ik::ikSessionInfo;
  switch (AIndex - base) {
    case 0:
      AName = u"Home";
      AValue = lib->GetInstantClient() ? u"<instant client at> " + ExtractFileDir(lib->GetDLLName())
                                       : lib->GetOracleHome();
      break;
    case 1: AName = u"Version"; AValue = lib->GetVersion(); break;
    case 2: AName = u"OCI DLL name"; AValue = lib->GetDLLName(); break;
    case 3: AName = u"TNSNAMES dir"; AValue = ExtractFileDir(lib->GetTNSNames()); break;
    case 4: AName = u"NLS_LANG"; AValue = lib->GetNLSLangValue(); break;
    // From here on the cases use FServer, FEnv and FService without a test. GetItemCount offers
    // them only while FSession exists, and FSession is created last and released first.
    case 5: AName = u"Server ver"; AValue = QXFixCRLF(FServer->GetServerVersion()); break;
    case 6: AName = u"Use DBA views"; AValue = FUseDBAViews; break;
    case 7: AName = u"Decimal sep"; AValue = String(1, FDecimalSep); break;
    case 8: AName = u"Client character set"; AValue = FEnv->GetCharsetName(); break;
    case 9: AName = u"DB character set"; AValue = FDBCharacterSet; break;
    case 10: AName = u"NDB character set"; AValue = FNDBCharacterSet; break;
    case 11: AName = u"Database bytes/char"; AValue = static_cast<int>(FService->GetBytesPerChar()); break;
    default: break;
  }
}

void TQXPhysOracleConnection::InternalAnalyzeSession(TStrings* AMessages) {
  TQXPhysConnection::InternalAnalyzeSession(AMessages);
  const int64_t client = GetLib()->GetVersion();
  const String text = QXVerInt2Str(client);
  // The last four digits are the fourth and fifth parts of the version: 1002000100 (10.2.0.1.0)
  // leaves 100 and is warned about, 1002000300 leaves 300 and is not.
  if (client % 10000 <= 200)
    AMessages->Add(u"Warning: The client version [" + text + u"] with low minor version may be unstable.");
  if (client < CVer92)
    AMessages->Add(u"Warning: The client version [" + text + u"] does not support Unicode in full.");
  // Matches a server from 10.2 on with a client from 10.0 up to, but not including, 10.2: server
  // 1002000100 with client 1001000200 gives the warning.
  if (FServerVersion > 1001999999 && client > 999999999 && client < 1002000000)
    AMessages->Add(u"Warning: The client [" + text + u"] and server [" + QXVerInt2Str(FServerVersion) +
                   u"] versions may lead to various issues.");
  // A process whose 8-bit text keeps Western European letters, on a 7-bit database.
  const String letter = u"\u00E4";
  // The letter is sent to the process's 8-bit encoding and back; only if it survives can such text
  // be lost in a 7-bit database.
  TEncoding* ansi = TEncoding::ANSI();
  if (ansi->GetString(ansi->GetBytes(letter)) == letter && SameText(FDBCharacterSet, u"US7ASCII"))
    AMessages->Add(u"Warning: The US7ASCII for Western Europa languages may lead to conversion losts.");
}

}  // namespace Quonix
