// The SQL Server driver, its link, connection, error item and native exception.
#include "uQXPhysMSSQL.h"

#include "RtlString.h"
#include "uQXPhysMSSQLMeta.h"
#include "uQXPhysMSSQL_Event.h"
#include "uQXStanStorage.h"

namespace Quonix {

namespace {

using K = TQXCommandExceptionKind;

// Plugs SQL Server into the ODBC bridge. The driver object chooses an installed ODBC driver and
// turns a connection definition into a connect string; the connection object then goes through
// set-up, connect and the reading of session metadata, in that order. Set-up may swap passwords in
// the shared definition, and the connect step either keeps or undoes that swap. The collation and
// browse-mode flags read after connecting are kept in fields and handed to the metadata object
// when one is created. Diagnostic records take a separate path, through a native exception that
// sorts each into an error kind and stores the server's own fields with it.
constexpr int64_t C_Version8 = 800000000;
constexpr int64_t C_Version9 = 900000000;
constexpr int64_t C_Version10 = 1000000000;

// Each row holds a name, a type, a default and a login position, where -1 stands for a parameter
// without one. GetConnParamCount and GetConnParams both work from this table, so a row added here
// shows up in both.
constexpr TQXPhysODBCConnParam CMSSQLParams[] = {
    {u"Server", u"@S", u"", 3},
    {u"Network", u"@S", u"", -1},
    {u"Address", u"@S", u"", -1},
    {u"OSAuthent", u"@Y", u"", 2},
    {u"MARS", u"@Y", u"Yes", -1},
    {u"Workstation", u"@S", u"", -1},
    {u"Language", u"@S", u"", -1},
    {u"Encrypt", u"@Y", u"", -1},
    {u"VariantFormat", u"String;Binary", u"String", -1},
    {u"ExtendedMetadata", u"@L", u"False", -1},
    {u"ApplicationName", u"@S", u"", -1},
    {u"MetaDefCatalog", u"@S", u"", -1},
    {u"MetaDefSchema", u"@S", u"", -1},
    {u"MetaCurCatalog", u"@S", u"", -1},
    {u"MetaCurSchema", u"@S", u"", -1},
    {u"MetaCaseIns", u"@L", u"False", -1},
};

// The drivers that share sessions between result sets (MARS) and change passwords at login.
bool IsNativeClient(const String& ADriver) {
  // The match is on the whole name, ignoring case. Any other name, plain "SQL SERVER" included,
  // gets no automatic MARS and is refused a password change at login unless a data source is used.
  for (const char16_t* name : {u"SQL SERVER NATIVE CLIENT 11.0", u"SQL NATIVE CLIENT", u"SQL SERVER NATIVE CLIENT 10.0"})
    if (SameText(ADriver, name)) return true;
  return false;
}

// The native numbers with an error kind of their own, and whether the message names the object.
constexpr TQXODBCNativeCode CMSSQLCodes[] = {
    {201, K::ekInvalidParams, false},   {8144, K::ekInvalidParams, false}, {208, K::ekObjNotExists, true},
    {3701, K::ekObjNotExists, true},    {1204, K::ekRecordLocked, false},  {1222, K::ekRecordLocked, false},
    {2601, K::ekUKViolated, true},      {2627, K::ekUKViolated, true},     {18456, K::ekUserPwdInvalid, false},
    {18463, K::ekUserPwdInvalid, false}, {18464, K::ekUserPwdInvalid, false}, {18465, K::ekUserPwdInvalid, false},
    {18466, K::ekUserPwdInvalid, false}, {18467, K::ekUserPwdInvalid, false}, {18468, K::ekUserPwdInvalid, false},
    {18487, K::ekUserPwdExpired, false}, {18488, K::ekUserPwdExpired, false},
};

// The search is case-sensitive, so callers upper-case the text first and pass upper-case words.
bool Contains(const String& AText, const char16_t* AWord) { return AText.find(AWord) != String::npos; }

// The statement of a parameter array of more than one row: its failures may be the driver's
// array malfunction, which the command then runs row by row.
bool IsArrayStatement(TODBCHandle* AHandle) {
  // A null handle or another kind of handle makes the cast yield null, and the answer is then
  // false.
  auto* stmt = dynamic_cast<TODBCCommandStatement*>(AHandle);
  return stmt && stmt->GetPARAMSET_SIZE() > 1;
}

// A numeric diagnostic field of record ARecNum; 0 when the driver does not answer it. The buffer
// is cleared 32 bits: the line is a 16-bit field, and a driver that writes either width gives
// the same low 16 bits.
SQLUINTEGER DiagInt(TODBCHandle* AHandle, int ARecNum, SQLSMALLINT AField) {
  SQLUINTEGER value = 0;
  const SQLRETURN rc = AHandle->GetLib()->FSQLGetDiagField(AHandle->GetHandleType(), AHandle->GetHandle(),
                                                           static_cast<SQLSMALLINT>(ARecNum), AField, &value,
                                                           SQL_IS_INTEGER, nullptr);
  return SQL_SUCCEEDED(rc) ? value : 0;
}

// A text diagnostic field of record ARecNum (cut to 255 characters); empty when not answered.
String DiagText(TODBCHandle* AHandle, int ARecNum, SQLSMALLINT AField) {
  SQLWCHAR buffer[256] = {};
  SQLSMALLINT bytes = 0;
  // The driver takes and reports lengths in bytes, while the buffer holds two-byte characters: 24
  // bytes reported become 12 characters. A negative length counts as 0, and the cap keeps a
  // reported length larger than the buffer from reading past its end.
  const SQLRETURN rc = AHandle->GetLib()->FSQLGetDiagField(AHandle->GetHandleType(), AHandle->GetHandle(),
                                                           static_cast<SQLSMALLINT>(ARecNum), AField, buffer,
                                                           sizeof(buffer) - sizeof(SQLWCHAR), &bytes);
  if (!SQL_SUCCEEDED(rc)) return String();
  const size_t chars = std::min<size_t>(bytes < 0 ? 0 : static_cast<size_t>(bytes) / 2, std::size(buffer) - 1);
  return String(reinterpret_cast<const char16_t*>(buffer), chars);
}

}  // namespace

TQXPhysMSSQLDriverLink::TQXPhysMSSQLDriverLink(TComponent* AOwner) : TQXPhysODBCBaseDriverLink(AOwner) {}

String QXMSSQLServerMessage(const String& AMessage) {
  // Each round searches just after the previous "]"; npos serves as the "not started" mark in the
  // first round only. "[A][B][C]Hello" finds positions 2, 5 and 8 and returns "Hello", while
  // "[A][B]Hello" fails in the third round and comes back unchanged.
  size_t at = String::npos;
  for (int n = 0; n < 3; ++n) {
    at = AMessage.find(u']', at == String::npos ? 0 : at + 1);
    if (at == String::npos) return AMessage;
  }
  return AMessage.substr(at + 1);
}

// ---------------------------------------------------------------------------------------------
// TQXMSSQLError

void TQXMSSQLError::Assign(const TQXDBError& ASource) {
  TQXODBCNativeError::Assign(ASource);
  // A source of another error class has no such fields, so this item's five values then stay as
  // they were.
  if (auto* source = dynamic_cast<const TQXMSSQLError*>(&ASource)) {
    FLine = source->FLine;
    FMessageState = source->FMessageState;
    FSeverity = source->FSeverity;
    FProcName = source->FProcName;
    FServerName = source->FServerName;
  }
}

void TQXMSSQLError::LoadFromStorage(TQXStorage* AStorage) {
  TQXODBCNativeError::LoadFromStorage(AStorage);
  // The keys and defaults here must match those in SaveToStorage, or a saved item would not read
  // back with the same values.
  FLine = AStorage->ReadInteger(u"Line", 0);
  FMessageState = AStorage->ReadInteger(u"MessageState", 0);
  FSeverity = AStorage->ReadInteger(u"Severity", 0);
  FProcName = AStorage->ReadString(u"ProcName", String());
  FServerName = AStorage->ReadString(u"ServerName", String());
}

void TQXMSSQLError::SaveToStorage(TQXStorage* AStorage) const {
  TQXODBCNativeError::SaveToStorage(AStorage);
  AStorage->WriteInteger(u"Line", FLine, 0);
  AStorage->WriteInteger(u"MessageState", FMessageState, 0);
  AStorage->WriteInteger(u"Severity", FSeverity, 0);
  AStorage->WriteString(u"ProcName", FProcName, String());
  AStorage->WriteString(u"ServerName", FServerName, String());
}

// ---------------------------------------------------------------------------------------------
// EMSSQLNativeException

TQXODBCNativeError* EMSSQLNativeException::AppendError(TODBCHandle* AHandle, int ARecNum, const String& ASQLState,
                                                       int ANativeError, const String& ADiagMessage,
                                                       const String& AResultMessage, const String& ACommandText,
                                                       const String& AObject, TQXCommandExceptionKind AKind,
                                                       int ACmdOffset, int ARowIndex) {
  // The caller's kind, object and message are the starting values. The branches below are tried in
  // order and at most one applies, so the special cases that need more than the native number come
  // before the table lookup.
  K kind = AKind;
  String object = AObject;
  String message = AResultMessage;
  const String upper = UpperCase(ADiagMessage);
  if (ANativeError == 0 && ASQLState == u"01000") {
    kind = K::ekServerOutput;
    // Only the result message loses its source prefix; the raw diagnostic text is still passed on
    // as it came.
    message = QXMSSQLServerMessage(AResultMessage);
  } else if (ANativeError == 0 && (ASQLState == u"22018" || ASQLState == u"24000" || ASQLState == u"22026") &&
             IsArrayStatement(AHandle)) {
    // These states mean an array malfunction only for a statement with more than one parameter
    // row. From a single-row statement they fall through to the table lookup.
    kind = K::ekArrExecMalfunc;
  } else if (ANativeError == 170 && Contains(upper, u"'{'") && ACommandText.find(u'{') == String::npos &&
             IsArrayStatement(AHandle)) {
    // The server complains about a "{" that the command text does not contain, so the brace did
    // not come from the caller's SQL. If the text has one, the error is treated as an ordinary one
    // and goes to the lookup.
    kind = K::ekArrExecMalfunc;
  } else if (ANativeError == 547 && (Contains(upper, u"COLUMN FOREIGN KEY") ||
                                     (Contains(upper, u"CONFLICTED") && Contains(upper, u"REFERENCE") &&
                                      Contains(upper, u"CONSTRAINT")))) {
    // Number 547 is absent from CMSSQLCodes because it also covers other constraints, such as
    // CHECK. The message wording decides, and a 547 without the foreign key wording goes to the
    // lookup, which has no row for it.
    kind = K::ekFKViolated;
    QXODBCQuotedName(ADiagMessage, u'\'', object);
  } else {
    QXODBCApplyNativeCode(CMSSQLCodes, ANativeError, ADiagMessage, u'\'', kind, object);
  }
  // The SQL Server fields of a statement's record, read straight from the driver: the reads
  // leave the records as they are, and a field the driver does not answer stays empty.
  int line = 0, state = 0, severity = 0;
  String procName, serverName;
  // Records of an environment or connection handle, or of a statement not yet allocated, skip
  // these reads and keep zeros and empty names.
  if (AHandle && AHandle->GetHandleType() == SQL_HANDLE_STMT && AHandle->GetHandle() != SQL_NULL_HANDLE) {
    // Only the line number is masked to its low 16 bits: 0xFFFF0007 would give 7. State and
    // severity are taken at full width.
    line = static_cast<int>(DiagInt(AHandle, ARecNum, -1154) & 0xFFFFu);
    state = static_cast<int>(DiagInt(AHandle, ARecNum, -1150));
    severity = static_cast<int>(DiagInt(AHandle, ARecNum, -1151));
    procName = DiagText(AHandle, ARecNum, -1153);
    serverName = DiagText(AHandle, ARecNum, -1152);
    // The procedure name is only a fallback; an object named by the caller or found in the message
    // wins.
    if (object.empty()) object = procName;
  }
  // The cast relies on the bridge creating its items from GetErrorClass, which names TQXMSSQLError
  // for this exception. A derived exception that names an unrelated error class would break the
  // field writes below.
  auto* item = static_cast<TQXMSSQLError*>(EODBCNativeException::AppendError(
      AHandle, ARecNum, ASQLState, ANativeError, ADiagMessage, message, ACommandText, object, kind, ACmdOffset,
      ARowIndex));
  item->FLine = line;
  item->FMessageState = state;
  item->FSeverity = severity;
  item->FProcName = procName;
  item->FServerName = serverName;
  return item;
}

TObject* EMSSQLNativeException::StorageLoad(TQXStorage* AStorage) {
  // The unique_ptr frees the exception if loading throws; after release the caller owns the
  // object.
  auto result = std::make_unique<EMSSQLNativeException>();
  result->LoadFromStorage(AStorage);
  return result.release();
}

// ---------------------------------------------------------------------------------------------
// TQXPhysMSSQLDriver

void TQXPhysMSSQLDriver::InternalLoad() {
  TQXPhysODBCDriverBase::InternalLoad();
  // The base load runs first so that a configured driver name is already in place; the search
  // happens only when there is none. The names run from the most preferred to the last resort.
  if (FODBCDriver.empty())
    FODBCDriver = FindBestDriver({u"SQL SERVER NATIVE CLIENT 11.0", u"SQL SERVER NATIVE CLIENT 10.0",
                                  u"SQL NATIVE CLIENT", u"SQL SERVER"},
                                 String());
}

TQXPhysConnection* TQXPhysMSSQLDriver::InternalCreateConnection(TQXPhysConnectionHost* AConnHost) {
  return new TQXPhysMSSQLConnection(this, AConnHost);
}

void TQXPhysMSSQLDriver::GetODBCConnectStringKeywords(TStrings* AKeywords) {
  TQXPhysODBCDriverBase::GetODBCConnectStringKeywords(AKeywords);
  // An entry "Name=Keyword" renames a parameter for the driver, so Workstation is sent as WSID; a
  // bare entry is its own keyword.
  for (const char16_t* entry : {u"Server", u"Database", u"Language", u"Address", u"Workstation=WSID", u"Network",
                                u"OSAuthent=Trusted_Connection", u"MARS=MARS_Connection", u"Encrypt",
                                u"ApplicationName=APP"})
    AKeywords->Add(entry);
}

int TQXPhysMSSQLDriver::GetConnParamCount(TStrings* AKeys) { return ConnParamCountWith(AKeys, CMSSQLParams); }

void TQXPhysMSSQLDriver::GetConnParams(TStrings* AKeys, int AIndex, String& AName, String& AType, String& ADefVal,
                                       String& ACaption, int& ALoginIndex) {
  ConnParamsWith(AKeys, AIndex, CMSSQLParams, AName, AType, ADefVal, ACaption, ALoginIndex);
  // Only the bridge's own "Database" row moves, and its rows come before the ones in CMSSQLParams.
  // The count is called on the base class by name because this class's override also counts the
  // added rows, which would let every index through.
  if (AName == u"Database" && AIndex < TQXPhysODBCDriverBase::GetConnParamCount(AKeys)) ALoginIndex = 4;
}

String TQXPhysMSSQLDriver::BuildODBCConnectString(IQXStanConnectionDef* AConnectionDef) {
  String result = TQXPhysODBCDriverBase::BuildODBCConnectString(AConnectionDef);
  // A MARS value in the definition has already been mapped to MARS_Connection in the string, so an
  // explicit choice is not overridden. With a DSN or FIL the real driver is not known here, and
  // nothing is added.
  if (IsNativeClient(FODBCDriver) && !AConnectionDef->HasValue(u"DSN") && !AConnectionDef->HasValue(u"FIL") &&
      !Contains(UpperCase(result), u"MARS_CONNECTION="))
    result += u";MARS_Connection=yes";
  return result;
}

// ---------------------------------------------------------------------------------------------
// TQXPhysMSSQLConnection

void TQXPhysMSSQLConnection::GetStrsMaxSizes(SQLSMALLINT AStrDataType, bool, SQLLEN& ACharSize, SQLLEN& AByteSize) {
  switch (AStrDataType) {
    case SQL_C_CHAR:
    case SQL_C_BINARY:
      ACharSize = AByteSize = 8000;
      break;
    case SQL_C_WCHAR:
      // Wide characters take two bytes each, so 4000 of them fill the same 8000 bytes: 4000 * 2 =
      // 8000.
      ACharSize = 4000;
      AByteSize = 8000;
      break;
    default:
      QXCapabilityNotSupported(this, {u"Phys", u"MSSQL"});
  }
}

bool TQXPhysMSSQLConnection::HasNotifications() {
  int64_t server = 0, client = 0;
  GetVersions(server, client);
  // Both conditions must hold: a recent server reached through the plain driver still answers
  // false, as does a missing ODBC connection.
  return server >= C_Version9 && FODBCConnection && FODBCConnection->GetDriverKind() == TODBCDriverKind::dkSQLNC;
}

void TQXPhysMSSQLConnection::CheckPasswordChange() {
  if (!HasNotifications()) QXCapabilityNotSupported(this, {u"Phys", u"MSSQL"});
}

IPtr<IQXPhysEventAlerter> TQXPhysMSSQLConnection::InternalCreateEvent(const String& AEventKind) {
  // An unsupported kind or server gives a null alerter rather than an error, so callers must test
  // the result.
  if (!SameText(AEventKind, u"QueryNotifies") || !HasNotifications()) return nullptr;
  return IPtr<IQXPhysEventAlerter>(new TQXPhysMSSQLEventAlerter(this, AEventKind));
}

void TQXPhysMSSQLConnection::ChangeQuietly(const std::function<void(IQXStanConnectionDef*)>& AChange) {
  // The handlers are put back on both the normal and the throwing path; without the catch, a
  // failing change would leave the definition permanently silent. The local reference keeps the
  // definition alive while AChange works on its raw pointer.
  IPtr<IQXStanConnectionDef> def = GetConnectionDef();
  const TNotifyEvent changing = def->GetOnChanging();
  const TNotifyEvent changed = def->GetOnChanged();
  def->SetOnChanging(nullptr);
  def->SetOnChanged(nullptr);
  try {
    AChange(def.Get());
  } catch (...) {
    def->SetOnChanging(changing);
    def->SetOnChanged(changed);
    throw;
  }
  def->SetOnChanging(changing);
  def->SetOnChanged(changed);
}

void TQXPhysMSSQLConnection::SetupConnection() {
  IPtr<IQXStanConnectionDef> def = GetConnectionDef();
  // Cleared first, so that a connect without a NewPassword never triggers the restore left over
  // from an earlier attempt.
  FChangingPassword = false;
  if (!def->GetNewPassword().empty()) {
    // No session yet tells the server's version: the driver the string names must be a Native
    // Client (a data source's driver is known only to the driver manager and is let through).
    if (!def->HasValue(u"DSN") && !def->HasValue(u"FIL") && !IsNativeClient(GetODBCDriverObj()->GetODBCDriver()))
      QXCapabilityNotSupported(this, {u"Phys", u"MSSQL"});
    // Both values are copied before the definition is altered, since InternalConnect needs them to
    // undo the swap. With Password "a" and NewPassword "b", the driver attribute gets "a" and the
    // definition ends with Password "b" and no NewPassword.
    FOldPassword = def->GetPassword();
    FNewPassword = def->GetNewPassword();
    FODBCConnection->SetSS_OLDPWD(FOldPassword);
    ChangeQuietly([&](IQXStanConnectionDef* ADef) {
      ADef->SetPassword(FNewPassword);
      ADef->SetNewPassword(String());
    });
    FChangingPassword = true;
  }
  // This must follow the swap, because the bridge's set-up has to see the new password in the
  // definition.
  TQXPhysODBCConnectionBase::SetupConnection();
  // Any value other than "Binary", in any case, selects the non-binary reading.
  FODBCConnection->SetMSSQLVariantBinary(SameText(def->GetAsString(u"VariantFormat"), u"Binary"));
}

void TQXPhysMSSQLConnection::InternalConnect() {
  // The old values are restored only if no session was made. When a later step fails after the
  // login succeeded, the server has already taken the new password, so the definition must keep
  // it.
  try {
    TQXPhysODBCConnectionBase::InternalConnect();
  } catch (...) {
    // A password change the server refused: the login may be tried again as it was asked for.
    if (FChangingPassword && !(FODBCConnection && FODBCConnection->GetConnected()))
      ChangeQuietly([&](IQXStanConnectionDef* ADef) {
        ADef->SetPassword(FOldPassword);
        ADef->SetNewPassword(FNewPassword);
      });
    FChangingPassword = false;
    // The copies are cleared after the restore has read them, on failure as on success, so the
    // passwords do not linger in the object.
    FOldPassword.clear();
    FNewPassword.clear();
    throw;
  }
  FChangingPassword = false;
  FOldPassword.clear();
  FNewPassword.clear();
}

void TQXPhysMSSQLConnection::InternalSetMeta() {
  TQXPhysODBCConnectionBase::InternalSetMeta();
  int64_t server = 0, client = 0;
  GetVersions(server, client);
  TODBCCommandStatement statement(FODBCConnection.get(), this);
  // Before version 9 a schema was the same as its owning user and SCHEMA_NAME() did not exist, so
  // the user name stands in for it.
  statement.Prepare(server < C_Version9 ? u"SELECT USER_NAME(), SERVERPROPERTY('COLLATION')"
                                        : u"SELECT SCHEMA_NAME(), SERVERPROPERTY('COLLATION')");
  statement.Open(1, String());
  TODBCColumn* schemaCol = statement.AddCol(1, SQL_WVARCHAR, 128, SQL_C_WCHAR);
  TODBCColumn* collationCol = statement.AddCol(2, SQL_WVARCHAR, 128, SQL_C_WCHAR);
  auto text = [](TODBCColumn* AColumn) {
    void* data = nullptr;
    SQLLEN size = 0;
    // A NULL column yields an empty string, which the schema fallback below relies on.
    if (!AColumn->GetData(0, data, size, true)) return String();
    return String(static_cast<const char16_t*>(data), static_cast<size_t>(size));
  };
  String schema, collation;
  if (statement.Fetch(1) == 1) {
    schema = text(schemaCol);
    collation = text(collationCol);
  }
  statement.Close();
  // A schema set in the definition is left alone. Otherwise an empty answer, or no row at all,
  // falls back to "dbo".
  if (!GetConnectionDef()->HasValue(u"MetaCurSchema")) SetCurrentSchema(schema.empty() ? String(u"dbo") : schema);
  // "SQL_Latin1_General_CP1_CI_AS" contains "_CI_" and gives false; "Latin1_General_CS_AS" or a
  // binary collation gives true. An empty collation also counts as case-sensitive.
  FCatalogCaseSensitive = !Contains(UpperCase(collation), u"_CI_");
  FExtendedMetadata = GetConnectionDef()->GetAsBoolean(u"ExtendedMetadata");
  if (FExtendedMetadata) {
    // The statement object is reused, so the prepared query is dropped before other text is
    // executed. The SET option belongs to the session and outlasts this statement.
    statement.Unprepare();
    SQLLEN count = 0;
    statement.Execute(1, 0, count, false, u"SET NO_BROWSETABLE ON");
  }
}

TQXPhysConnectionMetadata* TQXPhysMSSQLConnection::InternalCreateMetadata() {
  if (!FODBCConnection || !FODBCConnection->GetConnected())
    return new TQXPhysMSSQLMetadata(this, false, true, true, true, false, 0, 0, GetKeywords(), FExtendedMetadata);
  // SQL_IC_MIXED means names are stored in mixed case but compared without it, and turns on both
  // flags passed below; SQL_IC_SENSITIVE turns on only the first. The unconnected branch above
  // uses fixed values and version 0, as there is no driver to ask.
  const SQLUSMALLINT idCase = FODBCConnection->GetIDENTIFIER_CASE();
  const TODBCDriverKind kind = FODBCConnection->GetDriverKind();
  int64_t server = 0, client = 0;
  GetVersions(server, client);
  return new TQXPhysMSSQLMetadata(this, FCatalogCaseSensitive, idCase == SQL_IC_SENSITIVE || idCase == SQL_IC_MIXED,
                                  idCase == SQL_IC_MIXED, FODBCConnection->GetIDENTIFIER_QUOTE_CHAR() == u"\"",
                                  kind == TODBCDriverKind::dkSQLSrv || kind == TODBCDriverKind::dkSQLNC, server,
                                  client, GetKeywords(), FExtendedMetadata);
}

IPtr<IQXPhysCommandGenerator> TQXPhysMSSQLConnection::InternalCreateCommandGenerator(IQXPhysCommand* ACommand) {
  if (ACommand) return IPtr<IQXPhysCommandGenerator>(new TQXPhysMSSQLCommandGenerator(ACommand));
  // The cast selects the generator's connection constructor, used when there is no command to
  // build for.
  return IPtr<IQXPhysCommandGenerator>(new TQXPhysMSSQLCommandGenerator(static_cast<IQXPhysConnection*>(this)));
}

void TQXPhysMSSQLConnection::InternalChangePassword(const String& AUserName, const String& AOldPassword,
                                                    const String& ANewPassword) {
  if (!FODBCConnection) QXCapabilityNotSupported(this, {u"Phys", u"MSSQL"});
  CheckPasswordChange();
  IPtr<IQXStanConnectionDef> def;
  QXCreateInterface(def, true);
  // The new definition has the session's one as its parent and sets only the user and password
  // itself, so the session's definition is not modified.
  def->SetParentDefinition(GetConnectionDef().Get());
  def->SetUserName(AUserName);
  def->SetPassword(ANewPassword);
  // This local connection closes when the method ends, and the current session is not used for the
  // change. The old password must be set before Connect, because the login itself performs the
  // change. The exception class makes a refused login raise the same SQL Server error kinds as the
  // main connection.
  TODBCConnection separate(FODBCEnvironment.get(), this);
  separate.SetExceptionClass(GetExceptionClass());
  separate.SetSS_OLDPWD(AOldPassword);
  separate.Connect(GetODBCDriverObj()->BuildODBCConnectString(def.Get()), false);
}

void TQXPhysMSSQLConnection::InternalAnalyzeSession(TStrings* AMessages) {
  TQXPhysODBCConnectionBase::InternalAnalyzeSession(AMessages);
  int64_t server = 0, client = 0;
  GetVersions(server, client);
  // Server 800194000 with client 1050000000 gets the warning; a version 9 client on that server,
  // or any server from 900000000 up, does not.
  if (server >= C_Version8 && server < C_Version9 && client >= C_Version10)
    AMessages->Add(u"Warning: SQL NC 2008 is not full compatible with SQL Server 2000.");
}

}  // namespace Quonix
