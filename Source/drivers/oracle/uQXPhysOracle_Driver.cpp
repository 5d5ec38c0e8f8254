// The Oracle driver class: its client library object and its connection parameters; the driver
// link with the NLS language and the names-file folder it configures.
#include <iterator>

#include "uQXPhysOracle.h"

namespace Quonix {

namespace {

// One connection parameter as GetConnParams hands it out. The order of the rows in COraParams is
// the order of the indexes after the base's.
struct TOraParamRow {
  const char16_t* Name;
  const char16_t* Type;
  const char16_t* DefVal;
  const char16_t* Caption;  // none: the key's name
  int LoginIndex;
};

// After the base's rows.
constexpr TOraParamRow COraParams[] = {
    {u"OSAuthent", u"@Y", u"", nullptr, -1},
    {u"AuthMode", u"Normal;SysDBA;SysOper", u"Normal", u"Mode", 3},
    {u"CharacterSet", u"<NLS_LANG>;UTF8", u"<NLS_LANG>", nullptr, -1},
    {u"BooleanFormat", u"Integer;String", u"Integer", nullptr, -1},
    {u"ApplicationName", u"@S", u"", nullptr, -1},
    {u"OracleAdvanced", u"@S", u"", nullptr, -1},
    {u"MetaDefSchema", u"@S", u"", nullptr, -1},
    {u"MetaCurSchema", u"@S", u"", nullptr, -1},
};

// Puts a semicolon between the entries and none at the ends: A and B give "A;B". An empty list
// gives an empty text.
String Joined(TStrings& AList) {
  String result;
  for (int i = 0; i < AList.GetCount(); ++i) result += (i ? u";" : u"") + AList.GetStrings(i);
  return result;
}

}  // namespace

TQXPhysOracleDriver::TQXPhysOracleDriver(TQXPhysManager* AManager, IQXStanDefinition* ADriverDef)
    : TQXPhysDriver(AManager, ADriverDef), FLib(std::make_unique<TOCILib>(GetMessages(), AManager)) {}

// The library outlives the base's teardown, which may still unload it.
TQXPhysOracleDriver::~TQXPhysOracleDriver() = default;

int TQXPhysOracleDriver::GetConnParamCount(TStrings* AKeys) {
  return TQXPhysDriver::GetConnParamCount(AKeys) + static_cast<int>(std::size(COraParams));
}

void TQXPhysOracleDriver::GetConnParams(TStrings* AKeys, int AIndex, String& AName, String& AType, String& ADefVal,
                                        String& ACaption, int& ALoginIndex) {
  // The base's parameters come first, so with 10 of them index 10 is OSAuthent and index 17 is
  // MetaCurSchema. The count must be taken with the same AKeys as in GetConnParamCount, or the
  // rows shift.
  const int baseCount = TQXPhysDriver::GetConnParamCount(AKeys);
  if (AIndex < baseCount) {
    TQXPhysDriver::GetConnParams(AKeys, AIndex, AName, AType, ADefVal, ACaption, ALoginIndex);
    // The base's Database row is turned into a pick list of the names-file services. Asking for
    // this row therefore needs the client library.
    if (AName == u"Database") {
      TStringList services;
      GetTNSServices(&services);
      AType = Joined(services);
      ACaption = u"Service";
      ALoginIndex = 2;
    }
    return;
  }
  const size_t own = static_cast<size_t>(AIndex - baseCount);
  // An index past the last row leaves the output arguments as the caller passed them.
  if (own >= std::size(COraParams)) return;
  const TOraParamRow& row = COraParams[own];
  AName = row.Name;
  AType = row.Type;
  ADefVal = row.DefVal;
  ACaption = row.Caption ? String(row.Caption) : AName;
  ALoginIndex = row.LoginIndex;
}

// The service list is read through FLib, so the call runs with the client library loaded.
void TQXPhysOracleDriver::GetTNSServices(TStrings* AList) {
  WithClientLoaded([&] { FLib->GetTNSServicesList(*AList); });
}

void TQXPhysOracleDriver::InternalLoad() {
  String home, lib, nlsLang, tnsAdmin;
  GetVendorParams(home, lib);
  // The two keys are the ones the driver link's ApplyTo writes. Without a driver definition both
  // texts stay empty.
  if (IQXStanDefinition* def = GetParams()) {
    nlsLang = def->GetAsString(u"NLSLang");
    tnsAdmin = def->GetAsString(u"TNSAdmin");
  }
  FLib->Load(home, lib, nlsLang, tnsAdmin);
}

void TQXPhysOracleDriver::InternalUnload() { FLib->Unload(); }

TQXPhysConnection* TQXPhysOracleDriver::InternalCreateConnection(TQXPhysConnectionHost* AConnHost) {
  return new TQXPhysOracleConnection(this, AConnHost);
}

// ---------------------------------------------------------------------------------------------
// TQXPhysOracleDriverLink

TQXPhysOracleDriverLink::TQXPhysOracleDriverLink(TComponent* AOwner) : TQXPhysDriverLink(AOwner) {}

String TQXPhysOracleDriverLink::GetBaseDriverID() { return u"Ora"; }

bool TQXPhysOracleDriverLink::IsConfigured() {
  return TQXPhysDriverLink::IsConfigured() || !FNLSLang.empty() || !FTNSAdmin.empty();
}

// Empty properties are not written, so values already in the definition are not blanked.
void TQXPhysOracleDriverLink::ApplyTo(IQXStanDefinition* ADef) {
  TQXPhysDriverLink::ApplyTo(ADef);
  if (!FNLSLang.empty()) ADef->SetAsString(u"NLSLang", FNLSLang);
  if (!FTNSAdmin.empty()) ADef->SetAsString(u"TNSAdmin", FTNSAdmin);
}

void TQXPhysOracleDriverLink::GetOracleHomes(TStrings* AList) { TOCILib::GetOracleHomeList(*AList); }

void TQXPhysOracleDriverLink::GetTNSServices(TStrings* AList) {
  IPtr<IQXPhysManager> manager = QXPhysManager();
  // The driver can be asked for only once the manager is open, so an inactive manager is opened
  // here and stays open.
  if (manager->GetState() == TQXPhysManagerState::dmsInactive) manager->Open();
  // Held in a local so that the driver stays alive during the call through the plain pointer
  // below.
  IPtr<IQXPhysDriver> driver = GetDriverIntf();
  static_cast<TQXPhysOracleDriver*>(static_cast<TQXPhysDriver*>(driver.Get()))->GetTNSServices(AList);
}

}  // namespace Quonix
