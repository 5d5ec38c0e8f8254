// The DB2 driver, its link, connection and native exception.
#include "uQXPhysDB2.h"

#include "RtlString.h"
#include "uQXPhysDB2Meta.h"
#include "uQXStanStorage.h"

namespace Quonix {

namespace {

using K = TQXCommandExceptionKind;

// Each row holds name, type, default and login position, where -1 stands for no position.
// GetConnParamCount and GetConnParams both read this array, so a row added here shows up in the
// count and the listing together.
constexpr TQXPhysODBCConnParam CDB2Params[] = {
    {u"Alias", u"@S", u"", 2},
    {u"Server", u"@S", u"", -1},
    {u"Port", u"@I", u"", -1},
    {u"Protocol", u"@S", u"", -1},
    {u"Trusted", u"@Y", u"", -1},
    {u"StringFormat", u"Choose;Unicode", u"Choose", -1},
    {u"MetaDefSchema", u"@S", u"", -1},
    {u"MetaCurSchema", u"@S", u"", -1},
};

// The native codes with an error kind of their own, and whether the message names the object.
constexpr TQXODBCNativeCode CDB2Codes[] = {
    {100, K::ekNoDataFound, false},  {-30082, K::ekUserPwdInvalid, false}, {-803, K::ekUKViolated, true},
    {-530, K::ekFKViolated, true},   {-204, K::ekObjNotExists, true},
};

// Sizes of the CLI's text and binary values: short fixed-length ones and the longest others.
constexpr SQLLEN CFixedBytes = 254;
constexpr SQLLEN CVaryingBytes = 32672;

}  // namespace

TQXPhysDB2DriverLink::TQXPhysDB2DriverLink(TComponent* AOwner) : TQXPhysODBCBaseDriverLink(AOwner) {}

bool QXDB2ObjectName(const String& AMessage, String& AObject) { return QXODBCQuotedName(AMessage, u'"', AObject); }

// ---------------------------------------------------------------------------------------------
// EDB2NativeException

TQXODBCNativeError* EDB2NativeException::AppendError(TODBCHandle* AHandle, int ARecNum, const String& ASQLState,
                                                     int ANativeError, const String& ADiagMessage,
                                                     const String& AResultMessage, const String& ACommandText,
                                                     const String& AObject, TQXCommandExceptionKind AKind,
                                                     int ACmdOffset, int ARowIndex) {
  // Kind and object are working copies that start with the caller's values, because the code table
  // may replace them. A -803 whose message quotes "T1", for example, is passed to the base as
  // ekUKViolated with the object T1.
  K kind = AKind;
  String object = AObject;
  QXODBCApplyNativeCode(CDB2Codes, ANativeError, ADiagMessage, u'"', kind, object);
  return EODBCNativeException::AppendError(AHandle, ARecNum, ASQLState, ANativeError, ADiagMessage, AResultMessage,
                                           ACommandText, object, kind, ACmdOffset, ARowIndex);
}

TObject* EDB2NativeException::StorageLoad(TQXStorage* AStorage) {
  // The unique_ptr frees the exception object if loading fails; release then hands ownership to
  // the caller.
  auto result = std::make_unique<EDB2NativeException>();
  result->LoadFromStorage(AStorage);
  return result.release();
}

// ---------------------------------------------------------------------------------------------
// TQXPhysDB2Driver

void TQXPhysDB2Driver::InternalLoad() {
  // Set before the base loads, so that it acts as a default which a configured ODBCAdvanced can
  // replace.
  FODBCAdvanced = u"IGNOREWARNINGS=1";
  TQXPhysODBCDriverBase::InternalLoad();
  // Checked after the base has loaded, when a configured driver name is already in place; the
  // search runs only if there is none.
  if (FODBCDriver.empty())
    FODBCDriver = FindBestDriver(
        {u"IBM DATA SERVER DRIVER for ODBC%", u"IBM DB2 ODBC DRIVER%", u"IBM DB2 DRIVER FOR ODBC%"}, String());
}

TQXPhysConnection* TQXPhysDB2Driver::InternalCreateConnection(TQXPhysConnectionHost* AConnHost) {
  return new TQXPhysDB2Connection(this, AConnHost);
}

void TQXPhysDB2Driver::GetODBCConnectStringKeywords(TStrings* AKeywords) {
  TQXPhysODBCDriverBase::GetODBCConnectStringKeywords(AKeywords);
  // An entry "Alias=DBALIAS" sends the parameter Alias under the keyword DBALIAS, and an entry
  // without "=" uses one name for both. These follow the bridge's own entries.
  for (const char16_t* entry :
       {u"Alias=DBALIAS", u"Database", u"Server=HOSTNAME", u"Port", u"Protocol", u"=IGNOREWARNINGS"})
    AKeywords->Add(entry);
}

int TQXPhysDB2Driver::GetConnParamCount(TStrings* AKeys) { return ConnParamCountWith(AKeys, CDB2Params); }

void TQXPhysDB2Driver::GetConnParams(TStrings* AKeys, int AIndex, String& AName, String& AType, String& ADefVal,
                                     String& ACaption, int& ALoginIndex) {
  ConnParamsWith(AKeys, AIndex, CDB2Params, AName, AType, ADefVal, ACaption, ALoginIndex);
}

// ---------------------------------------------------------------------------------------------
// TQXPhysDB2Connection

void TQXPhysDB2Connection::GetStrsMaxSizes(SQLSMALLINT AStrDataType, bool AFixedLen, SQLLEN& ACharSize,
                                           SQLLEN& AByteSize) {
  // Both limits are in bytes. A varying wide string therefore gets 32672 bytes but 16336
  // characters, a fixed one 254 bytes and 127 characters.
  const SQLLEN bytes = AFixedLen ? CFixedBytes : CVaryingBytes;
  switch (AStrDataType) {
    case SQL_C_CHAR:
    case SQL_C_BINARY:
      ACharSize = AByteSize = bytes;
      break;
    case SQL_C_WCHAR:
      AByteSize = bytes;
      ACharSize = bytes / 2;
      break;
    default:
      QXCapabilityNotSupported(this, {u"Phys", u"DB2"});
  }
}

void TQXPhysDB2Connection::UpdateDecimalSep() {
  // The base goes first because it sets the full stop, which remains in force whenever the probe
  // below gives no usable answer.
  TQXPhysODBCConnectionBase::UpdateDecimalSep();
  try {
    TODBCCommandStatement probe(FODBCConnection.get(), this);
    probe.Prepare(u"SELECT 12.34 FROM SYSIBM.SYSDUMMY1");
    probe.Open(1, String());
    // The numeric column is fetched as text on purpose: only the text form shows which separator
    // is used.
    TODBCColumn* column = probe.AddCol(1, SQL_NUMERIC, C_ODBCUnlimited, SQL_C_CHAR);
    void* data = nullptr;
    SQLLEN size = 0;
    // The separator is the third character, index 2, of "12.34" or "12,34", hence the minimum size
    // of 3. A null, a shorter text or another character at that place changes nothing.
    if (probe.Fetch(1) == 1 && column->GetData(0, data, size, true) && size >= 3) {
      const char separator = static_cast<const char*>(data)[2];
      if (separator == '.' || separator == ',') FODBCConnection->SetDecimalSepCol(separator);
    }
    probe.Close();
  } catch (const Exception&) {
    // A server that cannot answer the probe is read with the full stop.
  }
  // Whatever the probe left in the connection's messages is no news for the caller.
  FODBCConnection->ClearInfo();
}

void TQXPhysDB2Connection::SetupConnection() {
  TQXPhysODBCConnectionBase::SetupConnection();
  IPtr<IQXStanConnectionDef> def = GetConnectionDef();
  // A missing or false Trusted leaves the attribute untouched instead of writing a 0.
  if (def->HasValue(u"Trusted") && def->GetAsBoolean(u"Trusted")) FODBCConnection->SetUSE_TRUSTED_CONTEXT(1);
  if (SameText(Trim(def->GetAsString(u"StringFormat")), u"Unicode")) FODBCConnection->SetMAPCHAR(1);
}

void TQXPhysDB2Connection::RefreshCurrentSchema() {
  // Schema names reach the longest length the driver reports (none: read as long text).
  const SQLUSMALLINT longest = FODBCConnection->GetMAX_SCHEMA_NAME_LEN();
  TODBCCommandStatement statement(FODBCConnection.get(), this);
  statement.Prepare(u"SELECT CURRENT_SCHEMA FROM SYSIBM.SYSDUMMY1");
  statement.Open(1, String());
  TODBCColumn* column =
      statement.AddCol(1, SQL_VARCHAR, longest == 0 ? C_ODBCUnlimited : static_cast<SQLLEN>(longest), SQL_C_CHAR);
  // Stays empty when no row comes back or the value is null, and that empty name is then stored as
  // the current schema. An exception before the last line leaves the earlier cached name as it
  // was.
  String schema;
  void* data = nullptr;
  SQLLEN size = 0;
  if (statement.Fetch(1) == 1 && column->GetData(0, data, size, true))
    schema = Utf8ToString(std::string(static_cast<const char*>(data), static_cast<size_t>(size)));
  statement.Close();
  SetCurrentSchema(schema);
}

TQXPhysCommand* TQXPhysDB2Connection::InternalCreateCommand() { return new TQXPhysDB2Command(this); }

TQXPhysConnectionMetadata* TQXPhysDB2Connection::InternalCreateMetadata() {
  // The metadata object is built for the versions of both sides, so GetVersions must fill them
  // first.
  int64_t server = 0, client = 0;
  GetVersions(server, client);
  return new TQXPhysDb2Metadata(this, server, client, GetKeywords());
}

IPtr<IQXPhysCommandGenerator> TQXPhysDB2Connection::InternalCreateCommandGenerator(IQXPhysCommand* ACommand) {
  // With a command the generator works for that command; without one it works for the connection,
  // and the cast picks the constructor taking the connection interface.
  if (ACommand) return IPtr<IQXPhysCommandGenerator>(new TQXPhysDb2CommandGenerator(ACommand));
  return IPtr<IQXPhysCommandGenerator>(new TQXPhysDb2CommandGenerator(static_cast<IQXPhysConnection*>(this)));
}

bool TQXPhysDB2Command::InternalOpen() {
  // The refresh runs only if the open did not raise, and the result is kept so that the extra
  // query cannot alter what the caller sees.
  const bool opened = TQXPhysODBCCommand::InternalOpen();
  RefreshSchemaAfterSet();
  return opened;
}

void TQXPhysDB2Command::InternalExecute(int ATimes, int AOffset, int& ACount) {
  // The statement must have run first, since the refresh asks the server for the schema it has
  // just set.
  TQXPhysODBCCommand::InternalExecute(ATimes, AOffset, ACount);
  RefreshSchemaAfterSet();
}

// Shared by open and execute, so a schema change is noticed whichever way the statement is run.
// Other command kinds cost no extra query. The cast relies on these commands being created by
// TQXPhysDB2Connection.
void TQXPhysDB2Command::RefreshSchemaAfterSet() {
  if (FCommandKind == TQXPhysCommandKind::skSetSchema)
    static_cast<TQXPhysDB2Connection*>(GetConnection())->RefreshCurrentSchema();
}

}  // namespace Quonix
