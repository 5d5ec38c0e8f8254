// The Advantage driver class: its engine library, the engine settings of the driver definition
// and its connection parameters.
#include <iterator>

#include "uQXPhysADS.h"

namespace Quonix {

namespace {

struct TADSParamRow {
  const char16_t* Name;
  const char16_t* Type;  // none: the listed choices (Alias, Server)
  const char16_t* DefVal;
};

// After the base's rows; none takes part in the login dialog.
constexpr TADSParamRow CADSParams[] = {
    {u"Alias", nullptr, u""},
    {u"ServerTypes", u"Remote;Local;Internet", u""},
    {u"Protocol", u"UDP;IPX;TCPIP;TLS", u""},
    {u"Server", nullptr, u""},
    {u"Port", u"@I", u""},
    {u"CharacterSet", u"ANSI;OEM", u"ANSI"},
    {u"Compress", u"Internet;Always;Never", u""},
    {u"TableType", u"ADT;VFP;CDX;NTX", u""},
    {u"TablePassword", u"@S", u""},
    {u"Locking", u"Proprietary;Compatible", u""},
    {u"ADSAdvanced", u"@S", u""},
    {u"MetaDefCatalog", u"@S", u""},
    {u"MetaCurCatalog", u"@S", u""},
};

}  // namespace

TQXPhysADSDriver::TQXPhysADSDriver(TQXPhysManager* AManager, IQXStanDefinition* ADriverDef)
    : TQXPhysDriver(AManager, ADriverDef), FLib(std::make_unique<TADSLib>(AManager)) {}

// The library outlives the base's teardown, which may still unload it.
TQXPhysADSDriver::~TQXPhysADSDriver() = default;

int TQXPhysADSDriver::GetConnParamCount(TStrings* AKeys) {
  return TQXPhysDriver::GetConnParamCount(AKeys) + static_cast<int>(std::size(CADSParams));
}

void TQXPhysADSDriver::GetConnParams(TStrings* AKeys, int AIndex, String& AName, String& AType, String& ADefVal,
                                     String& ACaption, int& ALoginIndex) {
  const int baseCount = TQXPhysDriver::GetConnParamCount(AKeys);
  if (AIndex < baseCount) {
    TQXPhysDriver::GetConnParams(AKeys, AIndex, AName, AType, ADefVal, ACaption, ALoginIndex);
    if (AName == u"Database") {
      AType = u"@F:Advantage Dictionary|*.add";
      ALoginIndex = 2;
    }
    return;
  }
  const size_t own = static_cast<size_t>(AIndex - baseCount);
  if (own >= std::size(CADSParams)) return;
  const TADSParamRow& row = CADSParams[own];
  AName = row.Name;
  AType = row.Type ? String(row.Type) : Choices(AName == u"Server");
  ADefVal = row.DefVal;
  ACaption = row.Name;
  ALoginIndex = -1;
}

String TQXPhysADSDriver::Choices(bool AServers) {
  TStringList list;
  WithClientLoaded([&] {
    if (AServers)
      FLib->ListServers(list);
    else
      FLib->ListAliases(list);
  });
  String result;
  for (int i = 0; i < list.GetCount(); ++i) result += (i ? u";" : u"") + list.GetStrings(i);
  return result;
}

void TQXPhysADSDriver::InternalLoad() {
  String home, lib;
  GetVendorParams(home, lib);
  FLib->Load(home, lib);
  IQXStanDefinition* def = GetParams();
  if (!def) return;
  auto has = [&](const char16_t* AName) { return !Trim(def->GetAsString(AName)).empty(); };
  if (has(u"DateFormat")) FLib->SetDateFormat(def->GetAsString(u"DateFormat"));
  if (has(u"Decimals")) FLib->SetDecimals(static_cast<UNSIGNED16>(def->GetAsInteger(u"Decimals")));
  if (has(u"DefaultPath")) FLib->SetDefaultPath(def->GetAsString(u"DefaultPath"));
  if (has(u"SearchPath")) FLib->SetSearchPath(def->GetAsString(u"SearchPath"));
  if (has(u"ShowDeleted")) FLib->SetShowDeleted(def->GetAsBoolean(u"ShowDeleted"));
  if (has(u"Epoch")) FLib->SetEpoch(static_cast<UNSIGNED16>(def->GetAsInteger(u"Epoch")));
  if (has(u"Exact")) FLib->SetExact(def->GetAsBoolean(u"Exact"));
}

void TQXPhysADSDriver::InternalUnload() { FLib->Unload(); }

TQXPhysConnection* TQXPhysADSDriver::InternalCreateConnection(TQXPhysConnectionHost* AConnHost) {
  return new TQXPhysADSConnection(this, AConnHost);
}

}  // namespace Quonix
