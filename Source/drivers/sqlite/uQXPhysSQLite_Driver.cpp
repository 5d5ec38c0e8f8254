// The SQLite driver class: its library object and its connection parameters.
#include <iterator>

#include "RtlString.h"
#include "uQXPhysSQLite.h"
#include "uQXStanCipher.h"

namespace Quonix {

namespace {

// One connection parameter as GetConnParams reports it. The type text is either a semicolon list
// of choices or a code starting with "@".
struct TSQLiteParamRow {
  // Serves as the caption too.
  const char16_t* Name;
  const char16_t* Type;  // empty: the cipher choice, built when asked
  const char16_t* DefVal;
};

// After the base's rows; every one is hidden from the login dialog (login index -1).
constexpr TSQLiteParamRow CSQLiteParams[] = {
    {u"OpenMode", u"CreateUTF8;CreateUTF16;ReadWrite;ReadOnly", u"CreateUTF8"},
    {u"Encrypt", u"", u"No"},
    {u"BusyTimeout", u"@I", u"10000"},
    {u"CacheSize", u"@I", u"10000"},
    {u"SharedCache", u"@L", u"True"},
    {u"LockingMode", u"Normal;Exclusive", u"Exclusive"},
    {u"Synchronous", u"Full;Normal;Off", u"Off"},
    {u"JournalMode", u"Delete;Truncate;Persist;Memory; WAL;Off", u"Delete"},
    {u"ForeignKeys", u"On;Off", u"On"},
    {u"StringFormat", u"Choose;Unicode;ANSI", u"Choose"},
    {u"GUIDFormat", u"String;Binary", u"String"},
    {u"DateTimeFormat", u"String;Binary;DateTime", u"String"},
    {u"Extensions", u"@S", u"False"},
    {u"SQLiteAdvanced", u"@S", u""},
    {u"MetaDefCatalog", u"@S", u"MAIN"},
    {u"MetaCurCatalog", u"@S", u""},
};

}  // namespace

// Puts the chosen cipher in front of the password: Encrypt "X" and password "abc" give "X:abc". A
// password that already holds a colon is taken to name its own cipher and passes unchanged, as
// does an empty one or any password when Encrypt is absent or "No".
String QXSQLiteMergePassword(IQXStanConnectionDef* ADef, const String& APassword) {
  const String encrypt = ADef->HasValue(u"Encrypt") ? ADef->GetAsString(u"Encrypt") : String();
  if (encrypt.empty() || SameText(encrypt, u"No") || APassword.empty() || Pos(u":", APassword) > 0) return APassword;
  return encrypt + u":" + APassword;
}

TQXPhysSQLiteDriver::TQXPhysSQLiteDriver(TQXPhysManager* AManager, IQXStanDefinition* ADriverDef)
    : TQXPhysDriver(AManager, ADriverDef), FLib(std::make_unique<TSQLiteLib>(AManager)) {}

// The library outlives the base's teardown, which may still unload it.
TQXPhysSQLiteDriver::~TQXPhysSQLiteDriver() = default;

// The base's rows plus the 16 of the table; GetConnParams relies on the same order, base first.
int TQXPhysSQLiteDriver::GetConnParamCount(TStrings* AKeys) {
  return TQXPhysDriver::GetConnParamCount(AKeys) + static_cast<int>(std::size(CSQLiteParams));
}

// Rows below the base's count come from the base and are then adjusted for SQLite; the rest come
// from the table.
void TQXPhysSQLiteDriver::GetConnParams(TStrings* AKeys, int AIndex, String& AName, String& AType, String& ADefVal,
                                        String& ACaption, int& ALoginIndex) {
  const int baseCount = TQXPhysDriver::GetConnParamCount(AKeys);
  if (AIndex < baseCount) {
    TQXPhysDriver::GetConnParams(AKeys, AIndex, AName, AType, ADefVal, ACaption, ALoginIndex);
    if (AName == u"Database") {
      AType = u"@F:SQLite Database|*.sdb;*.db";
      ALoginIndex = 0;
    } else if (AName == u"User_Name") {
      // SQLite has no users, so the login dialog asks just for the database, at place 0, and the
      // password, at place 1.
      ALoginIndex = -1;
    } else if (AName == u"Password") {
      ALoginIndex = 1;
    }
    return;
  }
  // Cannot be negative, since smaller indexes have returned above; the first index after the
  // base's rows gives 0.
  const size_t own = static_cast<size_t>(AIndex - baseCount);
  // An index past the table leaves the output arguments untouched.
  if (own >= std::size(CSQLiteParams)) return;
  const TSQLiteParamRow& row = CSQLiteParams[own];
  AName = row.Name;
  // The cipher list is asked for at each call, so it shows the classes known at that moment, after
  // the fixed choice "No".
  AType = *row.Type ? String(row.Type) : u"No;" + QXCipherGetClasses();
  ADefVal = row.DefVal;
  ACaption = row.Name;
  ALoginIndex = -1;
}

void TQXPhysSQLiteDriver::InternalLoad() {
  String home, lib;
  // Fills in the library's home directory and name from the driver's settings, which Load then
  // uses.
  GetVendorParams(home, lib);
  FLib->Load(home, lib);
}

// Unloads the library but keeps the FLib object, so InternalLoad can load it again.
void TQXPhysSQLiteDriver::InternalUnload() { FLib->Unload(); }

TQXPhysConnection* TQXPhysSQLiteDriver::InternalCreateConnection(TQXPhysConnectionHost* AConnHost) {
  return new TQXPhysSQLiteConnection(this, AConnHost);
}

// ---------------------------------------------------------------------------------------------
// TQXPhysSQLiteDriverLink

TQXPhysSQLiteDriverLink::TQXPhysSQLiteDriverLink(TComponent* AOwner) : TQXPhysDriverLink(AOwner) {}

String TQXPhysSQLiteDriverLink::GetBaseDriverID() { return u"SQLite"; }

}  // namespace Quonix
