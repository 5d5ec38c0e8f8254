// The generic ODBC driver, its link and its connection.
#include "uQXPhysODBC.h"

#include <iterator>

#include "RtlString.h"
#include "uQXPhysADSMeta.h"
#include "uQXPhysASAMeta.h"
#include "uQXPhysDB2Meta.h"
#include "uQXPhysIBMeta.h"
#include "uQXPhysMSAccMeta.h"
#include "uQXPhysMSSQLMeta.h"
#include "uQXPhysMySQLMeta.h"
#include "uQXPhysNexusMeta.h"
#include "uQXPhysODBCMeta.h"
#include "uQXPhysOracleMeta.h"
#include "uQXPhysPGMeta.h"
#include "uQXPhysSQLiteMeta.h"

namespace Quonix {

namespace {

using Mk = TQXRDBMSKind;

// The rows after the bridge's; the pick lists of the first two are read when asked for.
struct TODBCParamRow {
  const char16_t* Name;
  // Null marks a type that GetConnParams works out when the row is asked for, because the list
  // depends on what is installed or on the kind table.
  const char16_t* Type;
  const char16_t* DefVal;
  // Copied unchanged to ALoginIndex; of these rows only "DataSource" has a value other than -1.
  int LoginIndex;
};
// Row order matters: GetConnParams tells the null types apart by position. Row 0 gets the driver
// list, row 1 the data source list, and a null type at any later position gets the RDBMS kind
// names. A row put in front of these two would shift the lists onto the wrong parameters.
constexpr TODBCParamRow CGenericParams[] = {
    {u"ODBCDriver", nullptr, u"", -1},
    {u"DataSource", nullptr, u"", 2},
    {u"NumericFormat", u"Binary;String", u"Binary", -1},
    {u"MetaDefCatalog", u"@S", u"", -1},
    {u"MetaDefSchema", u"@S", u"", -1},
    {u"MetaCurCatalog", u"@S", u"", -1},
    {u"MetaCurSchema", u"@S", u"", -1},
    {u"RDBMS", nullptr, u"", -1},
};

// The kind names after the unnamed first one, joined with ";".
String RdbmsKindNames() {
  String names;
  // The separator depends on what has been gathered so far, so skipped empty names leave no stray
  // ";": the entries "", "A", "B" give "A;B".
  for (StringView name : C_QX_PhysRDBMSKinds)
    if (!name.empty()) names += (names.empty() ? u"" : u";") + String(name);
  return names;
}

// A generator of class G for the command, or for the connection alone.
template <class G, class... TArgs>
IPtr<IQXPhysCommandGenerator> Generator(IQXPhysCommand* ACommand, IQXPhysConnection* AConnection, TArgs... AArgs) {
  // Both branches are compiled for every G, so a generator class needs a constructor for a command
  // and one for a connection, each taking the same trailing arguments.
  if (ACommand) return IPtr<IQXPhysCommandGenerator>(new G(ACommand, AArgs...));
  return IPtr<IQXPhysCommandGenerator>(new G(AConnection, AArgs...));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TQXPhysODBCDriverLink

TQXPhysODBCDriverLink::TQXPhysODBCDriverLink(TComponent* AOwner) : TQXPhysODBCBaseDriverLink(AOwner) {}

String TQXPhysODBCDriverLink::GetBaseDriverID() { return u"ODBC"; }

// ---------------------------------------------------------------------------------------------
// TQXPhysODBCDriver

void TQXPhysODBCDriver::GetODBCConnectStringKeywords(TStrings* AKeywords) {
  // The inherited map has to be filled first, since the loop below removes entries from it.
  TQXPhysODBCDriverBase::GetODBCConnectStringKeywords(AKeywords);
  // IndexOf compares whole entries, so "DSN" removes only the bare entry and not one such as
  // "X=DSN". An entry that is absent gives -1 and is passed over.
  for (const char16_t* gone : {u"=DRIVER", u"DSN"}) {
    const int index = AKeywords->IndexOf(gone);
    if (index >= 0) AKeywords->Delete(index);
  }
  // "Database" is entered twice on purpose, so that one parameter is mapped to both the DBQ and
  // the DATABASE keyword.
  for (const char16_t* entry : {u"ODBCDriver=DRIVER", u"DataSource=DSN", u"Database=DBQ", u"Database=DATABASE"})
    AKeywords->Add(entry);
}

TQXPhysConnection* TQXPhysODBCDriver::InternalCreateConnection(TQXPhysConnectionHost* AConnHost) {
  return new TQXPhysODBCConnection(this, AConnHost);
}

// Must agree with GetConnParams, which subtracts the same inherited count to find its own row;
// both therefore pass the same AKeys on.
int TQXPhysODBCDriver::GetConnParamCount(TStrings* AKeys) {
  return TQXPhysODBCDriverBase::GetConnParamCount(AKeys) + static_cast<int>(std::size(CGenericParams));
}

void TQXPhysODBCDriver::GetConnParams(TStrings* AKeys, int AIndex, String& AName, String& AType, String& ADefVal,
                                      String& ACaption, int& ALoginIndex) {
  // Indexes below the inherited count belong to the base class. With 10 inherited rows, index 12
  // becomes own row 2, "NumericFormat".
  const int baseCount = TQXPhysODBCDriverBase::GetConnParamCount(AKeys);
  if (AIndex < baseCount) {
    TQXPhysODBCDriverBase::GetConnParams(AKeys, AIndex, AName, AType, ADefVal, ACaption, ALoginIndex);
    return;
  }
  const size_t own = static_cast<size_t>(AIndex - baseCount);
  // An index past the last row returns with all output arguments untouched.
  if (own >= std::size(CGenericParams)) return;
  const TODBCParamRow& row = CGenericParams[own];
  AName = row.Name;
  ADefVal = row.DefVal;
  ACaption = row.Name;
  ALoginIndex = row.LoginIndex;
  // A null type may call PickList, which goes through the ODBC environment and can throw; the
  // name, default, caption and login index are already assigned by then.
  if (row.Type)
    AType = row.Type;
  else if (own == 0 || own == 1)
    AType = PickList(own == 1);
  else
    AType = RdbmsKindNames();
}

String TQXPhysODBCDriver::PickList(bool ADataSources) {
  // Employ is paired with exactly one Vacate on either way out, and the environment is used only
  // between the two.
  Employ();
  String result;
  try {
    TODBCEnvironment* env = GetODBCEnvironment();
    String name, other;
    // One loop serves both lists: the First call starts the listing and Next continues it until
    // either returns false. The second string each call fills is not used. No entries give an
    // empty result.
    for (bool more = ADataSources ? env->DSNFirst(name, other) : env->DriverFirst(name, other); more;
         more = ADataSources ? env->DSNNext(name, other) : env->DriverNext(name, other))
      result += (result.empty() ? u"" : u";") + TODBCLib::DecorateKeyValue(name);
  } catch (...) {
    Vacate();
    throw;
  }
  Vacate();
  return result;
}

// ---------------------------------------------------------------------------------------------
// TQXPhysODBCConnection

TQXRDBMSKind TQXPhysODBCConnection::ChooseRdbmsKind() {
  // A kind already chosen skips the definition lookup, so a changed "RDBMS" value takes effect
  // only after the next connect.
  if (FRdbmsKind == Mk::mkUnknown) {
    IPtr<IQXStanConnectionDef> def = GetConnectionDef();
    // Only the wanted text is put in upper case, so the names in the kind table must be upper case
    // to match.
    const String wanted = UpperCase(Trim(def->GetAsString(u"RDBMS")));
    // The position in the table is cast straight to the enum, so the table must keep the enum's
    // order. The test for empty text keeps a missing parameter from matching the unnamed first
    // entry.
    for (size_t i = 0; i < C_QX_PhysRDBMSKinds.size(); ++i)
      if (!wanted.empty() && StringView(wanted) == C_QX_PhysRDBMSKinds[i]) FRdbmsKind = static_cast<Mk>(i);
  }
  // If the driver reports no known kind either, the field stays mkUnknown and the next call tries
  // again.
  if (FRdbmsKind == Mk::mkUnknown && FODBCConnection) FRdbmsKind = FODBCConnection->GetRdbmsKind();
  return FRdbmsKind;
}

void TQXPhysODBCConnection::InternalConnect() {
  // Drops the kind of an earlier session, so that nothing asked for during the inherited connect
  // is answered with the old dialect.
  FRdbmsKind = Mk::mkUnknown;
  TQXPhysODBCConnectionBase::InternalConnect();
  // The next choice sees the ODBC driver now connected.
  FRdbmsKind = Mk::mkUnknown;
  // Reached only when the inherited connect succeeds; if it throws, the numeric format keeps its
  // previous value.
  IPtr<IQXStanConnectionDef> def = GetConnectionDef();
  FNumericFormat =
      SameText(Trim(def->GetAsString(u"NumericFormat")), u"Binary") ? TQXDataType::dtBCD : TQXDataType::dtAnsiString;
}

TQXPhysConnectionMetadata* TQXPhysODBCConnection::InternalCreateMetadata() {
  int64_t server = 0, client = 0;
  GetVersions(server, client);
  const Mk kind = ChooseRdbmsKind();
  // Decides at the end whether the dialect is wrapped in driver-based metadata or returned by
  // itself.
  const bool connected = FODBCConnection && FODBCConnection->GetConnected();
  const String keywords = GetKeywords();
  // Holds the dialect until it is handed over, so an exception on the way frees it. It stays null
  // for a kind without a case below.
  std::unique_ptr<TQXPhysConnectionMetadata> dialect;
  switch (kind) {
    case Mk::mkOracle:
      dialect = std::make_unique<TQXPhysOraMetadata>(this, server, client, false);
      break;
    case Mk::mkMSSQL: {
      // Without a connection object the driver counts as dkOther, which makes the microsoft flag
      // false.
      const TODBCDriverKind driver = FODBCConnection ? FODBCConnection->GetDriverKind() : TODBCDriverKind::dkOther;
      const bool microsoft = driver == TODBCDriverKind::dkSQLSrv || driver == TODBCDriverKind::dkSQLNC;
      dialect = std::make_unique<TQXPhysMSSQLMetadata>(this, false, true, true, true, microsoft, server, client,
                                                       keywords, false);
      break;
    }
    case Mk::mkMSAccess:
      dialect = std::make_unique<TQXPhysMSAccMetadata>(this, server, client, keywords);
      break;
    case Mk::mkMySQL:
      dialect = std::make_unique<TQXPhysMySQLMetadata>(
          this, false, server, client,
          TQXPhysMySQLNameModes{TQXPhysMySQLNameMode::nmCaseSens, TQXPhysMySQLNameMode::nmDBApply}, false);
      break;
    case Mk::mkDB2:
      dialect = std::make_unique<TQXPhysDb2Metadata>(this, server, client, keywords);
      break;
    case Mk::mkASA:
      dialect = std::make_unique<TQXPhysASAMetadata>(this, server, client, keywords);
      break;
    case Mk::mkADS:
      dialect = std::make_unique<TQXPhysADSMetadata>(this, server, client);
      break;
    case Mk::mkInterbase:
      dialect = std::make_unique<TQXPhysIBMetadata>(this, TQXPhysIBBrand::ibInterbase, server, client, 3, false);
      break;
    case Mk::mkSQLite:
      dialect = std::make_unique<TQXPhysSQLiteMetadata>(this, TQXPhysSQLiteBrand::sbSQLite, server, client, false, false);
      break;
    case Mk::mkPostgreSQL:
      dialect = std::make_unique<TQXPhysPgMetadata>(this, server, client, false, false, false);
      break;
    case Mk::mkNexus:
      dialect = std::make_unique<TQXPhysNexusMetadata>(this, server, client);
      break;
    default:
      break;
  }
  // The wrapper takes over the dialect, which is null here when the kind is unknown.
  if (connected) return new TQXPhysODBCMetadata(this, server, client, std::move(dialect));
  // release gives up ownership, so the returned object is not destroyed with the local pointer.
  if (dialect) return dialect.release();
  return new TQXPhysConnectionMetadata(this, server, client, false);
}

IPtr<IQXPhysCommandGenerator> TQXPhysODBCConnection::InternalCreateCommandGenerator(IQXPhysCommand* ACommand) {
  IQXPhysConnection* self = this;
  // Lists the same kinds as InternalCreateMetadata; a kind added to one switch needs a case in the
  // other, or generated SQL and metadata would follow different dialects.
  switch (ChooseRdbmsKind()) {
    case Mk::mkOracle: return Generator<TQXPhysOraCommandGenerator>(ACommand, self, false);
    case Mk::mkMSSQL: return Generator<TQXPhysMSSQLCommandGenerator>(ACommand, self);
    case Mk::mkMSAccess: return Generator<TQXPhysMSAccCommandGenerator>(ACommand, self);
    case Mk::mkMySQL: return Generator<TQXPhysMySQLCommandGenerator>(ACommand, self);
    case Mk::mkDB2: return Generator<TQXPhysDb2CommandGenerator>(ACommand, self);
    case Mk::mkASA: return Generator<TQXPhysASACommandGenerator>(ACommand, self);
    case Mk::mkADS: return Generator<TQXPhysADSCommandGenerator>(ACommand, self);
    case Mk::mkInterbase: return Generator<TQXPhysIBCommandGenerator>(ACommand, self, 0, TQXEncoding::ecDefault);
    case Mk::mkSQLite: return Generator<TQXPhysSQLiteCommandGenerator>(ACommand, self);
    case Mk::mkPostgreSQL: return Generator<TQXPhysPgCommandGenerator>(ACommand, self);
    case Mk::mkNexus: return Generator<TQXPhysNexusCommandGenerator>(ACommand, self);
    // An unknown kind gets the general generator, matching the null dialect in
    // InternalCreateMetadata.
    default: return Generator<TQXPhysCommandGenerator>(ACommand, self);
  }
}

}  // namespace Quonix
