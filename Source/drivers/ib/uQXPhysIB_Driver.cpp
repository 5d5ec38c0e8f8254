// The InterBase/Firebird driver class: its client library object and its connection parameters;
// the driver link.
#include <iterator>

#include "uQXPhysIB.h"

namespace Quonix {

namespace {

// A row holds pointers to string literals only, so the table below can be constexpr. Type is
// either a code that starts with "@" or a list of allowed values split by ";".
struct TIBParamRow {
  const char16_t* Name;
  const char16_t* Type;
  const char16_t* DefVal;
};

// After the base's rows; none takes part in the login dialog.
constexpr TIBParamRow CIBParams[] = {
    {u"OSAuthent", u"@Y", u""},
    {u"Protocol", u"Local;NetBEUI;SPX;TCPIP", u"Local"},
    {u"Server", u"@S", u""},
    {u"InstanceName", u"@S", u""},
    {u"SQLDialect", u"@I", u"3"},
    {u"RoleName", u"@S", u""},
    {u"CharacterSet",
     u"NONE;ASCII;BIG_5;CYRL;DOS437;DOS850;DOS852;DOS857;DOS860;DOS861;DOS863;DOS865;EUCJ_0208;GB_2312;ISO8859_1;"
     u"ISO8859_2;KSC_5601;NEXT;OCTETS;SJIS_0208;UNICODE_FSS;WIN1250;WIN1251;WIN1252;WIN1253;WIN1254;DOS737;DOS775;"
     u"DOS858;DOS862;DOS864;DOS866;DOS869;WIN1255;WIN1256;WIN1257;ISO8859_3;ISO8859_4;ISO8859_5;ISO8859_6;"
     u"ISO8859_7;ISO8859_8;ISO8859_9;ISO8859_13;ISO8859_15;KOI8R;KOI8U;UTF8",
     u""},
    {u"ExtendedMetadata", u"@L", u"False"},
    {u"CreateDatabase", u"@Y", u"No"},
    {u"PageSize", u"1024;2048;4096;8192;16384", u"1024"},
    {u"IBAdvanced", u"@S", u""},
};

}  // namespace

// The library object is made here but nothing is loaded yet; that waits for InternalLoad.
TQXPhysIBDriver::TQXPhysIBDriver(TQXPhysManager* AManager, IQXStanDefinition* ADriverDef)
    : TQXPhysDriver(AManager, ADriverDef), FLib(std::make_unique<TIBLib>(AManager)) {}

// The library outlives the base's teardown, which may still unload it.
TQXPhysIBDriver::~TQXPhysIBDriver() = default;

// GetConnParams splits its index at the base's count for the same AKeys, so a caller must pass the
// same keys to both methods.
int TQXPhysIBDriver::GetConnParamCount(TStrings* AKeys) {
  return TQXPhysDriver::GetConnParamCount(AKeys) + static_cast<int>(std::size(CIBParams));
}

// Indexes below the base's count belong to the base, the rest to CIBParams. If the base reports 5
// rows, index 5 is OSAuthent and index 7 is Server.
void TQXPhysIBDriver::GetConnParams(TStrings* AKeys, int AIndex, String& AName, String& AType, String& ADefVal,
                                    String& ACaption, int& ALoginIndex) {
  const int baseCount = TQXPhysDriver::GetConnParamCount(AKeys);
  if (AIndex < baseCount) {
    TQXPhysDriver::GetConnParams(AKeys, AIndex, AName, AType, ADefVal, ACaption, ALoginIndex);
    // The base's Database row is kept but becomes a file choice with filters for both products'
    // file extensions, and it gets place 2 in the login dialog.
    if (AName == u"Database") {
      AType = u"@F:Firebird Database|*.fdb;*.fb|Interbase Database|*.gdb;*.ib";
      ALoginIndex = 2;
    }
    return;
  }
  const size_t own = static_cast<size_t>(AIndex - baseCount);
  // An index past the last row leaves the output arguments as the caller passed them.
  if (own >= std::size(CIBParams)) return;
  const TIBParamRow& row = CIBParams[own];
  AName = row.Name;
  AType = row.Type;
  ADefVal = row.DefVal;
  ACaption = row.Name;
  ALoginIndex = -1;
}

// GetVendorParams fills both strings before the load; they are passed on as they come, empty or
// not.
void TQXPhysIBDriver::InternalLoad() {
  String home, lib;
  GetVendorParams(home, lib);
  FLib->Load(home, lib);
}

void TQXPhysIBDriver::InternalUnload() { FLib->Unload(); }

TQXPhysConnection* TQXPhysIBDriver::InternalCreateConnection(TQXPhysConnectionHost* AConnHost) {
  return new TQXPhysIBConnection(this, AConnHost);
}

// ---------------------------------------------------------------------------------------------
// TQXPhysIBDriverLink

TQXPhysIBDriverLink::TQXPhysIBDriverLink(TComponent* AOwner) : TQXPhysDriverLink(AOwner) {}

String TQXPhysIBDriverLink::GetBaseDriverID() { return u"IB"; }

}  // namespace Quonix
