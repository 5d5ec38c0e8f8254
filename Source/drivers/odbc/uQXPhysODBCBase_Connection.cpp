// The bridge's connection: connecting (or wrapping an application's handles), what the driver
// supports, isolation levels, versions and monitor items.
#include "uQXPhysODBCBase.h"
#include "uQXStanUtil.h"

namespace Quonix {

namespace {

using Ik = TQXMoniAdapterItemKind;

// The monitor items an ODBC connection adds.
constexpr int CODBCItems = 6;
// The block bit of SQL_GETDATA_EXTENSIONS.
constexpr SQLUINTEGER CGetDataBlock = 4;
// What the probe asks a driver to take as the rowset and parameter-set size.
constexpr SQLULEN CProbeSize = 5;

// The ODBC bit each level asks for, in TQXTxIsolation order: unspecified, dirty read, read
// committed, repeatable read, snapshot, serializable.
constexpr SQLUINTEGER CWantedIsolation[] = {SQL_TXN_READ_COMMITTED,  SQL_TXN_READ_UNCOMMITTED, SQL_TXN_READ_COMMITTED,
                                            SQL_TXN_REPEATABLE_READ, 32 /* snapshot */,        SQL_TXN_SERIALIZABLE};
// QXODBCMapTxIsolations indexes this table by level, so a level added to the enum without a row
// here must stop the build.
static_assert(std::size(CWantedIsolation) == EnumCount<TQXTxIsolation>());

}  // namespace

// Gives each level the ODBC bit to set for it, trying the wanted bit, then weaker ones, then
// stronger ones. With AOptions 10 (read committed 2, serializable 8), repeatable read 4 falls to
// 2, snapshot 32 falls through 16 to 8, and dirty read 1 finds nothing below and rises to 2.
TQXPhysODBCTxIsolations QXODBCMapTxIsolations(SQLUINTEGER AOptions) {
  TQXPhysODBCTxIsolations result{};
  for (size_t level = 0; level < result.size(); ++level) {
    SQLUINTEGER bit = CWantedIsolation[level];
    while (bit != 0 && (bit & AOptions) == 0) bit >>= 1;
    if (bit == 0) {
      // Nothing weaker: the next stronger level the driver has. (A 32-bit shift past the top
      // ends at 0.)
      bit = CWantedIsolation[level];
      while (bit != 0 && (bit & AOptions) == 0) bit <<= 1;
    }
    // The two walks together pass over all 32 bits, so a 0 is stored only when AOptions itself is
    // 0.
    result[level] = bit;
  }
  return result;
}

// ---------------------------------------------------------------------------------------------
// Life cycle

TQXPhysODBCConnectionBase::TQXPhysODBCConnectionBase(TQXPhysDriver* ADriverObj, TQXPhysConnectionHost* AConnHost)
    : TQXPhysConnection(ADriverObj, AConnHost) {}

TQXPhysODBCConnectionBase::~TQXPhysODBCConnectionBase() = default;

// ---------------------------------------------------------------------------------------------
// Connecting

void TQXPhysODBCConnectionBase::InternalConnect() {
  // Both paths end with the same wrapper objects. A connection of our own is set up and opened
  // here; a wrapped one is already open, so the setup, the connect and the driver-specific
  // switches are skipped and the application's settings stay. The dialect, the options and the
  // isolation levels are worked out for both.
  TODBCLib* lib = GetODBCDriverObj()->GetODBCLib();
  // The cast is unchecked: whoever supplies a shared handle must pass a TQXPhysODBCCliHandles.
  auto* shared = static_cast<TQXPhysODBCCliHandles*>(InternalGetSharedCliHandle());
  if (shared) {
    FODBCEnvironment = std::make_unique<TODBCEnvironment>(lib, shared->FEnvironment, this);
    FODBCConnection = std::make_unique<TODBCConnection>(FODBCEnvironment.get(), shared->FConnection, this);
  } else {
    FODBCEnvironment = std::make_unique<TODBCEnvironment>(lib, this);
    FODBCConnection = std::make_unique<TODBCConnection>(FODBCEnvironment.get(), this);
  }
  // The exception class, the size callback and tracing are set before Connect, so they already
  // apply to the connect itself.
  FODBCConnection->SetExceptionClass(GetExceptionClass());
  // The callback captures this object, so FODBCConnection must not outlive it.
  FODBCConnection->SetOnGetMaxSizes(
      [this](SQLSMALLINT AType, bool AFixedLen, SQLLEN& ACharSize, SQLLEN& AByteSize) {
        GetStrsMaxSizes(AType, AFixedLen, ACharSize, AByteSize);
      });
  InternalTracingChanged();
  if (!shared) {
    // Has to come before Connect: a login timeout has no effect on a connection that is already
    // open.
    SetupConnection();
    IPtr<IQXStanConnectionDef> def = GetConnectionDef();
    FODBCConnection->Connect(GetODBCDriverObj()->BuildODBCConnectString(def.Get()), false);
  }

  // The dialect of this very session (a metadata object cached before the connect knew no
  // driver); the connection makes its own again once connected.
  const TQXRDBMSKind kind = std::unique_ptr<TQXPhysConnectionMetadata>(InternalCreateMetadata())->GetKind();
  // ProbeSupportedOptions reads the kind back from the connection, so it must be stored before the
  // probe runs.
  FODBCConnection->SetRdbmsKind(kind);
  // The probe only adds options; without this reset a reconnect to another driver would keep the
  // old ones.
  FSupportedOptions = {};
  if (!shared) {
    if (kind == TQXRDBMSKind::mkDB2) FODBCConnection->SetLONGDATA_COMPAT(1);
    if (FODBCConnection->GetDriverKind() == TODBCDriverKind::dkInformix) {
      FODBCConnection->SetINFX_LO_AUTOMATIC(1);
      FODBCConnection->SetINFX_ODBC_TYPES_ONLY(1);
    }
  }
  ProbeSupportedOptions();
  UpdateDecimalSep();
  // Levels stay 0 for a data source without transactions, and nothing from an earlier connect
  // survives.
  FTxnIsolations = {};
  if (FODBCConnection->GetTXN_CAPABLE() != SQL_TC_NONE)
    FTxnIsolations = QXODBCMapTxIsolations(FODBCConnection->GetTXN_ISOLATION_OPTION());
}

// Finds the options from three sources: the dialect or driver kind, the driver's own function
// list, and a trial on a throwaway statement, where a size is set and then read back. A driver
// that answers 1 after being asked for 5 does not get the option.
void TQXPhysODBCConnectionBase::ProbeSupportedOptions() {
  using So = TQXPhysODBCSupportedOption;
  const TQXRDBMSKind kind = FODBCConnection->GetRdbmsKind();
  const TODBCDriverKind driverKind = FODBCConnection->GetDriverKind();
  if (kind == TQXRDBMSKind::mkMSSQL || kind == TQXRDBMSKind::mkMSAccess || kind == TQXRDBMSKind::mkASA ||
      kind == TQXRDBMSKind::mkADS || driverKind == TODBCDriverKind::dkSybaseASE)
    FSupportedOptions.Include(So::soMoney);
  if (FODBCConnection->GetFunctions(SQL_API_SQLPRIMARYKEYS) == SQL_TRUE) FSupportedOptions.Include(So::soPKFunction);
  if (FODBCConnection->GetFunctions(SQL_API_SQLFOREIGNKEYS) == SQL_TRUE) FSupportedOptions.Include(So::soFKFunction);
  if (kind != TQXRDBMSKind::mkASA) FSupportedOptions.Include(So::soArrayBatch);

  // A driver that refuses a size, or quietly keeps its own, lacks the feature; nothing of the
  // probe is raised.
  TODBCStatementBase probe(FODBCConnection.get(), this);
  probe.SetIgnoreErrors(true);
  // Fetching several rows at once is tried only if SQLGetData also works on such rowsets: a mask
  // of 15 contains the bit 4, a mask of 3 does not. Firebird is left out whatever it reports.
  if ((FODBCConnection->GetGETDATA_EXTENSIONS() & CGetDataBlock) != 0 && driverKind != TODBCDriverKind::dkFirebird) {
    probe.SetROW_ARRAY_SIZE(CProbeSize);
    if (probe.GetROW_ARRAY_SIZE() == CProbeSize) FSupportedOptions.Include(So::soRowSet);
  }
  // Parameter sets do not depend on SQLGetData, so this trial runs for every driver.
  probe.SetSQLULenAttribute(SQL_ATTR_PARAMSET_SIZE, CProbeSize);
  if (probe.GetSQLULenAttribute(SQL_ATTR_PARAMSET_SIZE) == CProbeSize) FSupportedOptions.Include(So::soParamSet);
  // Whatever the probe's calls left in the connection's messages is no news for the caller.
  FODBCConnection->ClearInfo();
}

void TQXPhysODBCConnectionBase::InternalDisconnect() {
  // The binding would keep tracing for a connection that is gone.
  if (TODBCLib* lib = GetODBCDriverObj()->GetODBCLib()) lib->DeactivateTracing(this);
  // A wrapped connection stays open: its handles are the application's.
  FODBCConnection.reset();
  // The environment goes last: the connection was built on it, and ODBC refuses to free an
  // environment that still has connections.
  FODBCEnvironment.reset();
}

// Runs between creating the connection handle and connecting. Without a LoginTimeout parameter the
// driver's own default stays.
void TQXPhysODBCConnectionBase::SetupConnection() {
  IPtr<IQXStanConnectionDef> def = GetConnectionDef();
  if (def->HasValue(u"LoginTimeout"))
    FODBCConnection->SetLOGIN_TIMEOUT(static_cast<SQLUINTEGER>(def->GetAsInteger(u"LoginTimeout")));
}

// The base leaves both sizes as the caller passed them.
void TQXPhysODBCConnectionBase::GetStrsMaxSizes(SQLSMALLINT, bool, SQLLEN&, SQLLEN&) {}

TQXDataType TQXPhysODBCConnectionBase::GetStrsType() { return TQXDataType::dtUnknown; }

TQXDataType TQXPhysODBCConnectionBase::GetNumType() { return TQXDataType::dtBCD; }

// Runs at every connect, because each one creates a new FODBCConnection.
void TQXPhysODBCConnectionBase::UpdateDecimalSep() {
  FODBCConnection->SetDecimalSepCol('.');
  FODBCConnection->SetDecimalSepPar('.');
}

EODBCNativeExceptionClass TQXPhysODBCConnectionBase::GetExceptionClass() {
  return EODBCNativeException::StaticClass();
}

// ---------------------------------------------------------------------------------------------
// Session work

TQXPhysTransaction* TQXPhysODBCConnectionBase::InternalCreateTransaction() { return new TQXPhysODBCTransaction(this); }

TQXPhysCommand* TQXPhysODBCConnectionBase::InternalCreateCommand() { return new TQXPhysODBCCommand(this); }

// Runs the text on a statement of its own, without preparing it. The transaction argument is
// ignored: the work belongs to whatever transaction the connection is in.
void TQXPhysODBCConnectionBase::InternalExecuteDirect(const String& ASQL, TQXPhysTransaction*) {
  TODBCStatementBase statement(FODBCConnection.get(), this);
  // Stored before the call, so the text is already known if Check raises.
  FODBCConnection->SetLastCommandText(ASQL);
  // The ODBC call takes a non-const pointer, hence the copy. SQL_NTS makes it read up to the first
  // null character.
  String text = ASQL;
  if (statement.GetTracing()) statement.Trace(u"SQLExecDirect", {u"StatementText", ASQL});
  const SQLRETURN rc =
      FODBCConnection->GetLib()->FSQLExecDirect(statement.GetHandle(), reinterpret_cast<SQLWCHAR*>(text.data()), SQL_NTS);
  // A statement that touches no row answers SQL_NO_DATA: that is no failure.
  if (rc != SQL_NO_DATA) statement.Check(rc);
  statement.Close();
}

void TQXPhysODBCConnectionBase::InternalTracingChanged() {
  TODBCLib* lib = GetODBCDriverObj()->GetODBCLib();
  if (lib) {
    IPtr<IQXMoniClient> monitor = GetMonitor();
    // The library traces for this connection only while its own flag, a monitor and that monitor's
    // tracing are all on; losing one of them ends it.
    if (GetTracing() && monitor && monitor->GetTracing())
      lib->ActivateTracing(monitor.Get(), this);
    else
      lib->DeactivateTracing(this);
  }
  // InternalConnect calls this once the wrapper exists; at other times there may be none. The
  // wrapper follows the connection's flag alone, whatever the monitor says.
  if (FODBCConnection) FODBCConnection->SetTracing(GetTracing());
}

String TQXPhysODBCConnectionBase::InternalGetCurrentCatalog() {
  if (FODBCConnection && FODBCConnection->GetConnected()) return FODBCConnection->GetDATABASE_NAME();
  return TQXPhysConnection::InternalGetCurrentCatalog();
}

// The session's user name serves as the current schema; without an open connection the base class
// answers.
String TQXPhysODBCConnectionBase::InternalGetCurrentSchema() {
  if (FODBCConnection && FODBCConnection->GetConnected()) return FODBCConnection->GetUSER_NAME();
  return TQXPhysConnection::InternalGetCurrentSchema();
}

// The result points into this object, so the caller must not free it. The handles are refreshed at
// each call, and a pointer kept across a disconnect holds stale ones.
void* TQXPhysODBCConnectionBase::InternalGetCliHandle() {
  if (!FODBCEnvironment) return nullptr;
  FCliHandles.FEnvironment = FODBCEnvironment->GetHandle();
  FCliHandles.FConnection = FODBCConnection ? FODBCConnection->GetHandle() : SQL_NULL_HDBC;
  return &FCliHandles;
}

EODBCNativeException* TQXPhysODBCConnectionBase::GetODBCMessages() const {
  return FODBCConnection ? FODBCConnection->GetInfo() : nullptr;
}

String TQXPhysODBCConnectionBase::GetKeywords() {
  return FODBCConnection && FODBCConnection->GetConnected() ? FODBCConnection->GetKeywords() : String();
}

// Both versions are 0 without a connection. A file-based driver is itself the database engine, so
// its DBMS version counts as the client version too.
void TQXPhysODBCConnectionBase::GetVersions(int64_t& AServerVersion, int64_t& AClientVersion) {
  AServerVersion = AClientVersion = 0;
  if (!FODBCConnection) return;
  AServerVersion = QXVerStr2Int(FODBCConnection->GetDBMS_VER());
  AClientVersion =
      FODBCConnection->GetFILE_USAGE() != SQL_FILE_NOT_SUPPORTED ? AServerVersion : QXVerStr2Int(FODBCConnection->GetDRIVER_VER());
}

// ---------------------------------------------------------------------------------------------
// Monitor items

int TQXPhysODBCConnectionBase::GetItemCount() {
  // The extra items exist only while there is a connection object; GetItem tests the same
  // condition, and CODBCItems must match its cases.
  return TQXPhysConnection::GetItemCount() + (FODBCConnection ? CODBCItems : 0);
}

void TQXPhysODBCConnectionBase::GetItem(int AIndex, String& AName, Variant& AValue, TQXMoniAdapterItemKind& AKind) {
  const int baseCount = TQXPhysConnection::GetItemCount();
  if (AIndex < baseCount || !FODBCConnection) {
    TQXPhysConnection::GetItem(AIndex, AName, AValue, AKind);
    return;
  }
  TODBCConnection* c = FODBCConnection.get();
  AKind = Ik::ikSessionInfo;
  // With 10 base items, index 10 is case 0 and index 15 is case 5.
  switch (AIndex - baseCount) {
    case 0:
      AName = u"Driver Manager version";
      AValue = c->GetDM_VER();
      AKind = Ik::ikClientInfo;
      break;
    case 1:
      AName = u"Driver name";
      AValue = c->GetDRIVER_NAME();
      break;
    case 2:
      AName = u"Driver version";
      AValue = c->GetDRIVER_VER();
      break;
    case 3:
      AName = u"Driver conformance";
      // Interface conformance is an ODBC 3 information type, so drivers below that bound are not
      // asked for it.
      AValue = QXVerStr2Int(c->GetDRIVER_ODBC_VER()) < 300000000 ? String(u"<undefined>")
                                                                 : IntToStr(static_cast<int64_t>(c->GetINTERFACE_CONFORMANCE()));
      break;
    case 4:
      AName = u"DBMS name";
      AValue = c->GetDBMS_NAME();
      break;
    case 5:
      AName = u"DBMS version";
      AValue = c->GetDBMS_VER();
      break;
    // An index past the last item leaves the name and value as they were passed in.
    default:
      break;
  }
}

}  // namespace Quonix
