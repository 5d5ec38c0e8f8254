// The MySQL driver class with its connection parameters, and its driver link.
#include <iterator>

#include "RtlString.h"
#include "uQXPhysMySQL.h"

namespace Quonix {

namespace {

// Describes the MySQL driver to the rest of the program: which connection parameters it offers,
// how its client library is loaded and how connections are created. Parameters are numbered in one
// run, the base driver's first, then the fixed MySQL table, then the SSL names when the keys ask
// for them, so the count and the lookup by index must agree. The driver link collects
// embedded-server arguments and groups, writes them as joined text into a driver definition, and
// loading reads the same two names back from the driver's definition.
struct TMySQLParamRow {
  const char16_t* Name;
  const char16_t* Type;
  const char16_t* DefVal;
  int LoginIndex;
};

// After the base's rows.
constexpr TMySQLParamRow CMySQLParams[] = {
    {u"Server", u"<LOCAL>", u"<LOCAL>", 2},
    {u"Port", u"@I", u"3306", 3},
    {u"Compress", u"@L", u"True", -1},
    {u"UseSSL", u"@L", u"False", -1},
    {u"LoginTimeout", u"@I", u"", -1},
    {u"ReadTimeout", u"@I", u"", -1},
    {u"WriteTimeout", u"@I", u"", -1},
    {u"ResultMode", u"Store;Use;Choose", u"Store", -1},
    {u"CharacterSet",
     u"big5;dec8;cp850;hp8;koi8r;latin1;latin2;swe7;ascii;ujis;sjis;cp1251;hebrew;tis620;euckr;koi8u;gb2312;greek;"
     u"cp1250;gbk;latin5;armscii8;cp866;keybcs2;macce;macroman;cp852;latin7;cp1256;cp1257;binary;utf8;utf8mb4",
     u"", -1},
    {u"TinyIntFormat", u"Boolean;Integer", u"Boolean", -1},
    {u"MetaDefCatalog", u"@S", u"", -1},
    {u"MetaCurCatalog", u"@S", u"", -1},
};

// Only when the keys say UseSSL=True.
constexpr const char16_t* CMySQLSSLParams[] = {u"SSL_key", u"SSL_cert", u"SSL_ca", u"SSL_capath", u"SSL_cipher"};

// A null AKeys counts as no SSL. The value is compared without regard to case, so "true" also
// switches the SSL rows on.
bool SSLWanted(TStrings* AKeys) { return AKeys && SameText(AKeys->GetValues(u"UseSSL"), u"True"); }

String Joined(TStrings* ALines) {
  String s;
  // The separator goes before each line but the first: "a" and "b" give "a;b", and an empty list
  // gives an empty text.
  for (int i = 0; i < ALines->GetCount(); ++i) s += (i ? u";" : u"") + ALines->GetStrings(i);
  return s;
}

}  // namespace

TCriticalSection& TQXPhysMySQLDriver::DriverLock() {
  // Never destroyed: connections of other drivers' objects may disconnect during process exit.
  static TCriticalSection* lock = new TCriticalSection();
  // The static pointer is set once, on the first call, so each caller gets the same lock.
  return *lock;
}

TQXPhysMySQLDriver::TQXPhysMySQLDriver(TQXPhysManager* AManager, IQXStanDefinition* ADriverDef)
    : TQXPhysDriver(AManager, ADriverDef), FLib(std::make_unique<TMySQLLib>(AManager)) {}

// The library outlives the base's teardown, which may still unload it.
TQXPhysMySQLDriver::~TQXPhysMySQLDriver() = default;

int TQXPhysMySQLDriver::GetConnParamCount(TStrings* AKeys) {
  // Must use the same SSL test as GetConnParams. With 3 base rows the count is 15, or 20 with SSL.
  return TQXPhysDriver::GetConnParamCount(AKeys) + static_cast<int>(std::size(CMySQLParams)) +
         (SSLWanted(AKeys) ? static_cast<int>(std::size(CMySQLSSLParams)) : 0);
}

// An index past the last row returns with the output arguments untouched.
void TQXPhysMySQLDriver::GetConnParams(TStrings* AKeys, int AIndex, String& AName, String& AType, String& ADefVal,
                                       String& ACaption, int& ALoginIndex) {
  const int baseCount = TQXPhysDriver::GetConnParamCount(AKeys);
  if (AIndex < baseCount) {
    TQXPhysDriver::GetConnParams(AKeys, AIndex, AName, AType, ADefVal, ACaption, ALoginIndex);
    // Puts the base's Database row after Server (2) and Port (3) in the login order.
    if (AName == u"Database") ALoginIndex = 4;
    return;
  }
  // Index within the driver's own rows. With 3 base rows, AIndex 16 gives 13, which is past the 12
  // fixed rows; less 12 it is 1, SSL_cert.
  size_t own = static_cast<size_t>(AIndex - baseCount);
  if (own < std::size(CMySQLParams)) {
    const TMySQLParamRow& row = CMySQLParams[own];
    AName = row.Name;
    AType = row.Type;
    ADefVal = row.DefVal;
    ALoginIndex = row.LoginIndex;
  } else if ((own -= std::size(CMySQLParams)) < std::size(CMySQLSSLParams) && SSLWanted(AKeys)) {
    AName = CMySQLSSLParams[own];
    AType = u"@S";
    ADefVal = String();
    ALoginIndex = -1;
  } else {
    return;
  }
  ACaption = AName;
}

void TQXPhysMySQLDriver::InternalLoad() {
  String home, lib, args, groups;
  GetVendorParams(home, lib);
  // Without a definition, or without these values in it, both texts reach the library empty.
  if (IQXStanDefinition* def = GetParams()) {
    if (def->HasValue(u"EmbeddedArgs")) args = def->GetAsString(u"EmbeddedArgs");
    if (def->HasValue(u"EmbeddedGroups")) groups = def->GetAsString(u"EmbeddedGroups");
  }
  FLib->Load(home, lib, args, groups);
}

void TQXPhysMySQLDriver::InternalUnload() { FLib->Unload(); }

TQXPhysConnection* TQXPhysMySQLDriver::InternalCreateConnection(TQXPhysConnectionHost* AConnHost) {
  return new TQXPhysMySQLConnection(this, AConnHost);
}

// ---------------------------------------------------------------------------------------------
// TQXPhysMySQLDriverLink

const TPropTable& TQXPhysMySQLDriverLink::StaticPropTable() {
  using T = TQXPhysMySQLDriverLink;
  static const TPropTable table = [] {
    TPropTable t(&TQXPhysDriverLink::StaticPropTable());
    TPropTableBuilder<T>(t)
        .Prop(u"EmbeddedArgs", &T::GetEmbeddedArgs, &T::SetEmbeddedArgs)
        .Prop(u"EmbeddedGroups", &T::GetEmbeddedGroups, &T::SetEmbeddedGroups);
    return t;
  }();
  return table;
}

TQXPhysMySQLDriverLink::TQXPhysMySQLDriverLink(TComponent* AOwner)
    : TQXPhysDriverLink(AOwner),
      FEmbeddedArgs(std::make_unique<TStringList>()),
      FEmbeddedGroups(std::make_unique<TStringList>()) {}

TQXPhysMySQLDriverLink::~TQXPhysMySQLDriverLink() = default;

String TQXPhysMySQLDriverLink::GetBaseDriverID() { return u"MySQL"; }

// Either embedded list is enough by itself, even when the base has nothing set.
bool TQXPhysMySQLDriverLink::IsConfigured() {
  return TQXPhysDriverLink::IsConfigured() || FEmbeddedArgs->GetCount() > 0 || FEmbeddedGroups->GetCount() > 0;
}

void TQXPhysMySQLDriverLink::ApplyTo(IQXStanDefinition* ADef) {
  TQXPhysDriverLink::ApplyTo(ADef);
  // An empty list writes nothing, so it does not overwrite a value with an empty text.
  if (FEmbeddedArgs->GetCount() > 0) ADef->SetAsString(u"EmbeddedArgs", Joined(FEmbeddedArgs.get()));
  if (FEmbeddedGroups->GetCount() > 0) ADef->SetAsString(u"EmbeddedGroups", Joined(FEmbeddedGroups.get()));
}

}  // namespace Quonix
