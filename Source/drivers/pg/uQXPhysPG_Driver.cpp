// The PostgreSQL driver class: its client library object and its connection parameters; the
// driver link.
#include <iterator>

#include "uQXPhysPG.h"

namespace Quonix {

namespace {

// One parameter the driver adds to the base's list. GetConnParams copies a row out field by field
// and uses Name a second time as the caption.
struct TPgParamRow {
  const char16_t* Name;
  const char16_t* Type;
  const char16_t* DefVal;
  int LoginIndex;
};

// After the base's rows.
constexpr TPgParamRow CPgParams[] = {
    {u"Server", u"<LOCAL>", u"<LOCAL>", 2},
    {u"Port", u"@I", u"5432", 3},
    {u"LoginTimeout", u"@I", u"0", -1},
    {u"CharacterSet",
     u"BIG5;EUC_CN;EUC_JP;EUC_KR;EUC_TW;GB18030;GBK;ISO_8859_5;ISO_8859_6;ISO_8859_7;ISO_8859_8;JOHAB;KOI8;"
     u"LATIN1;LATIN2;LATIN3;LATIN4;LATIN5;LATIN6;LATIN7;LATIN8;LATIN9;LATIN10;MULE_INTERNAL;SJIS;SQL_ASCII;UHC;"
     u"UTF8;WIN866;WIN874;WIN1250;WIN1251;WIN1252;WIN1256;WIN1258",
     u"", -1},
    {u"ExtendedMetadata", u"@L", u"False", -1},
    {u"OidAsBlob", u"No;Yes;Choose", u"Choose", -1},
    {u"UnknownFormat", u"Error;BYTEA", u"Error", -1},
    {u"ApplicationName", u"@S", u"", -1},
    {u"PGAdvanced", u"@S", u"", -1},
    {u"MetaDefSchema", u"@S", u"public", -1},
    {u"MetaCurSchema", u"@S", u"", -1},
};

}  // namespace

// Only creates the library object. The client library itself is loaded in InternalLoad.
TQXPhysPgDriver::TQXPhysPgDriver(TQXPhysManager* AManager, IQXStanDefinition* ADriverDef)
    : TQXPhysDriver(AManager, ADriverDef), FLib(std::make_unique<TPgLib>(AManager)) {}

// The library outlives the base's teardown, which may still unload it.
TQXPhysPgDriver::~TQXPhysPgDriver() = default;

// Has to agree with GetConnParams on the numbering: the base's rows come first, then CPgParams.
// Both sides take the table's size from std::size, so a new row needs no other change here.
int TQXPhysPgDriver::GetConnParamCount(TStrings* AKeys) {
  return TQXPhysDriver::GetConnParamCount(AKeys) + static_cast<int>(std::size(CPgParams));
}

void TQXPhysPgDriver::GetConnParams(TStrings* AKeys, int AIndex, String& AName, String& AType, String& ADefVal,
                                    String& ACaption, int& ALoginIndex) {
  // Asked with the same AKeys as in GetConnParamCount, so that the split between base rows and own
  // rows falls at the same index. With 6 base rows, for example, index 7 gives own = 1, the Port
  // row.
  const int baseCount = TQXPhysDriver::GetConnParamCount(AKeys);
  if (AIndex < baseCount) {
    TQXPhysDriver::GetConnParams(AKeys, AIndex, AName, AType, ADefVal, ACaption, ALoginIndex);
    // The base's login index is replaced, which puts Database right after Server (2) and Port (3).
    if (AName == u"Database") ALoginIndex = 4;
    return;
  }
  const size_t own = static_cast<size_t>(AIndex - baseCount);
  // An index past the last row leaves all output arguments as the caller passed them. A negative
  // index never gets here, as it is below baseCount and goes to the base.
  if (own >= std::size(CPgParams)) return;
  const TPgParamRow& row = CPgParams[own];
  AName = row.Name;
  AType = row.Type;
  ADefVal = row.DefVal;
  ACaption = row.Name;
  ALoginIndex = row.LoginIndex;
}

void TQXPhysPgDriver::InternalLoad() {
  String home, lib;
  GetVendorParams(home, lib);
  FLib->Load(home, lib);
}

void TQXPhysPgDriver::InternalUnload() { FLib->Unload(); }

TQXPhysConnection* TQXPhysPgDriver::InternalCreateConnection(TQXPhysConnectionHost* AConnHost) {
  return new TQXPhysPgConnection(this, AConnHost);
}

// ---------------------------------------------------------------------------------------------
// TQXPhysPgDriverLink

TQXPhysPgDriverLink::TQXPhysPgDriverLink(TComponent* AOwner) : TQXPhysDriverLink(AOwner) {}

String TQXPhysPgDriverLink::GetBaseDriverID() { return u"PG"; }

}  // namespace Quonix
