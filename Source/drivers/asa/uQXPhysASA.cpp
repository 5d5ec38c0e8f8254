// The SQL Anywhere driver, its link and its connection.
#include "uQXPhysASA.h"

#include "RtlString.h"

namespace Quonix {

namespace {

// After the bridge's rows; no defaults, each its own caption.
constexpr TQXPhysODBCConnParam CASAParams[] = {
    {u"Server", u"@S", u"", 3},
    {u"DatabaseFile", u"@F:SQL Anywhere Database|*.db", u"", -1},
    {u"OSAuthent", u"@Y", u"", 2},
    {u"Compress", u"@Y", u"", -1},
    {u"Encrypt", u"@S", u"", -1},
    {u"ApplicationName", u"@S", u"", -1},
    {u"MetaDefCatalog", u"@S", u"", -1},
    {u"MetaDefSchema", u"@S", u"", -1},
    {u"MetaCurCatalog", u"@S", u"", -1},
    {u"MetaCurSchema", u"@S", u"", -1},
};

// The extra keywords unless a definition has its own: shared memory, as a local server listens.
constexpr const char16_t* CDefaultAdvanced = u"CommLinks=ShMem";

// The first driver version with the message callback.
constexpr int64_t CMessageCallbackVersion = 900000000;

}  // namespace

// ---------------------------------------------------------------------------------------------
// TQXPhysASADriverLink

const TPropTable& TQXPhysASADriverLink::StaticPropTable() {
  using T = TQXPhysASADriverLink;
  // The table is built once, on the first call, and chained to the bridge link's table, so the
  // inherited properties stay reachable beside ToolLib.
  static const TPropTable table = [] {
    TPropTable t(&TQXPhysODBCBaseDriverLink::StaticPropTable());
    TPropTableBuilder<T>(t).Prop(u"ToolLib", &T::GetToolLib, &T::SetToolLib);
    return t;
  }();
  return table;
}

String TQXPhysASADriverLink::GetBaseDriverID() { return TQXPhysASADriver::GetBaseDriverID(); }

bool TQXPhysASADriverLink::IsConfigured() { return TQXPhysODBCBaseDriverLink::IsConfigured() || !FToolLib.empty(); }

// An empty ToolLib writes nothing, so a value that the definition already holds under that key is
// not replaced by an empty one.
void TQXPhysASADriverLink::ApplyTo(IQXStanDefinition* ADef) {
  TQXPhysODBCBaseDriverLink::ApplyTo(ADef);
  if (!FToolLib.empty()) ADef->SetAsString(u"ToolLib", FToolLib);
}

// ---------------------------------------------------------------------------------------------
// TQXPhysASADriver

TQXPhysASADriver::TQXPhysASADriver(TQXPhysManager* AManager, IQXStanDefinition* ADriverDef)
    : TQXPhysODBCDriverBase(AManager, ADriverDef), FToolLib(std::make_unique<TASAToolLib>(this)) {}

TQXPhysASADriver::~TQXPhysASADriver() = default;

const std::vector<String>& TQXPhysASADriver::ODBCDriverPatterns() {
  // The order is the preference: version 12 comes before 11 and 10, and the broad Sybase pattern
  // comes last. A new version belongs ahead of the older ones.
  static const std::vector<String> patterns = {
      u"SQL Anywhere 12", u"SQL Anywhere 11", u"SQL Anywhere 10", u"Adaptive Server Anywhere 9.%",
      u"Adaptive Server Anywhere 8.%", u"Adaptive Server Anywhere 7.%", u"Sybase SQL Anywhere %"};
  return patterns;
}

// The order matters. The default keywords are set before the bridge's load, so that the
// definition's own ODBCAdvanced can replace them; set afterwards, they would overwrite it. The
// search for an installed driver runs only when that load left no driver name.
void TQXPhysASADriver::InternalLoad() {
  FODBCAdvanced = CDefaultAdvanced;
  TQXPhysODBCDriverBase::InternalLoad();
  if (FODBCDriver.empty()) FODBCDriver = FindBestDriver(ODBCDriverPatterns(), String());
  IQXStanDefinition* def = GetParams();
  // Without a definition the tools library is loaded with an empty name.
  FToolLib->Load(def ? def->GetAsPlatformString(u"ToolLib") : String());
}

void TQXPhysASADriver::InternalUnload() {
  // The reverse of the load: the tools library goes first, while the bridge's part is still
  // loaded.
  FToolLib->Unload();
  TQXPhysODBCDriverBase::InternalUnload();
}

// Both pointers are refreshed on each call, and the result is a member of the driver: callers
// share one object, must not free it and must not keep it beyond the driver's life.
TObject* TQXPhysASADriver::GetCliObj() {
  FCliObj.FEnvironment = GetODBCEnvironment();
  FCliObj.FToolLib = FToolLib.get();
  return &FCliObj;
}

TQXPhysConnection* TQXPhysASADriver::InternalCreateConnection(TQXPhysConnectionHost* AConnHost) {
  return new TQXPhysASAConnection(this, AConnHost);
}

void TQXPhysASADriver::GetODBCConnectStringKeywords(TStrings* AKeywords) {
  TQXPhysODBCDriverBase::GetODBCConnectStringKeywords(AKeywords);
  for (const char16_t* entry :
       {u"Server=EngineName", u"Database=DatabaseName", u"DatabaseFile=DatabaseFile*", u"OSAuthent=Integrated",
        u"Compress", u"Encrypt=Encryption", u"ApplicationName=AppInfo", u"=COMMLINKS"})
    AKeywords->Add(entry);
}

// The count and the rows below must use the same table, or an index within the count would miss
// its row.
int TQXPhysASADriver::GetConnParamCount(TStrings* AKeys) { return ConnParamCountWith(AKeys, CASAParams); }

void TQXPhysASADriver::GetConnParams(TStrings* AKeys, int AIndex, String& AName, String& AType, String& ADefVal,
                                     String& ACaption, int& ALoginIndex) {
  // The bridge's rows come first, so with n of them index n is Server. The check that follows
  // keeps the login position change to the bridge's own rows.
  ConnParamsWith(AKeys, AIndex, CASAParams, AName, AType, ADefVal, ACaption, ALoginIndex);
  // The bridge's Database row takes its place in the login dialog.
  if (AIndex < TQXPhysODBCDriverBase::GetConnParamCount(AKeys) && AName == u"Database") ALoginIndex = 4;
}

// ---------------------------------------------------------------------------------------------
// TQXPhysASAConnection

TQXPhysASAConnection::~TQXPhysASAConnection() {
  // A connection that goes without its disconnect gives its slot back all the same.
  if (FMessageSlot >= 0) UnregisterMessageCallback();
}

// The bridge connects first because the driver version is read from the ODBC connection. A version
// of exactly 900000000 gets the callback; a lower one leaves the slot at -1.
void TQXPhysASAConnection::InternalConnect() {
  TQXPhysODBCConnectionBase::InternalConnect();
  if (FODBCConnection->GetDriverVersion() >= CMessageCallbackVersion) RegisterMessageCallback();
}

void TQXPhysASAConnection::InternalDisconnect() {
  // This must come before the bridge's disconnect, since the callback is taken back from the
  // driver through the open connection.
  if (FMessageSlot >= 0) UnregisterMessageCallback();
  TQXPhysODBCConnectionBase::InternalDisconnect();
}

// Kinds other than "Message" get a null pointer, which callers have to expect. The new alerter
// joins this connection's list by itself.
IPtr<IQXPhysEventAlerter> TQXPhysASAConnection::InternalCreateEvent(const String& AEventKind) {
  if (!SameText(AEventKind, u"Message")) return nullptr;
  return IPtr<IQXPhysEventAlerter>(new TQXPhysASAEventAlerter(this, AEventKind));
}

TQXPhysConnectionMetadata* TQXPhysASAConnection::InternalCreateMetadata() {
  int64_t server = 0, client = 0;
  GetVersions(server, client);
  return new TQXPhysASAMetadata(this, server, client, GetKeywords());
}

// Without a command the generator is built on the connection; the cast picks that constructor
// overload.
IPtr<IQXPhysCommandGenerator> TQXPhysASAConnection::InternalCreateCommandGenerator(IQXPhysCommand* ACommand) {
  if (ACommand) return IPtr<IQXPhysCommandGenerator>(new TQXPhysASACommandGenerator(ACommand));
  return IPtr<IQXPhysCommandGenerator>(new TQXPhysASACommandGenerator(static_cast<IQXPhysConnection*>(this)));
}

// The fixed-length argument is ignored, as both kinds share the limits. For an unsupported type
// the sizes are left unset and the error is raised.
void TQXPhysASAConnection::GetStrsMaxSizes(SQLSMALLINT AStrDataType, bool, SQLLEN& ACharSize, SQLLEN& AByteSize) {
  switch (AStrDataType) {
    case SQL_C_CHAR:
    case SQL_C_BINARY:
      ACharSize = 32766;
      AByteSize = 32766;
      break;
    case SQL_C_WCHAR:
      // UTF-16 units take two bytes each: 16383 * 2 = 32766, the same byte limit as above.
      ACharSize = 16383;
      AByteSize = 32766;
      break;
    default:
      QXCapabilityNotSupported(this, ASALayers());
  }
}

EODBCNativeExceptionClass TQXPhysASAConnection::GetExceptionClass() { return EASANativeException::StaticClass(); }

}  // namespace Quonix
