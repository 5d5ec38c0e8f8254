// The registered bridge driver and its choice of dialect.
#include "uQXPhysTDBX.h"

#include <memory>
#include <mutex>

#include "RtlString.h"
#include "uQXPhysADSMeta.h"
#include "uQXPhysASAMeta.h"
#include "uQXPhysCmdGenerator.h"
#include "uQXPhysConnMeta.h"
#include "uQXPhysDB2Meta.h"
#include "uQXPhysIBMeta.h"
#include "uQXPhysMSAccMeta.h"
#include "uQXPhysMSSQLMeta.h"
#include "uQXPhysMySQLMeta.h"
#include "uQXPhysNexusMeta.h"
#include "uQXPhysOracleMeta.h"
#include "uQXPhysPGMeta.h"
#include "uQXPhysSQLiteMeta.h"
#include "uQXPhysTDBXMeta.h"

namespace Quonix {

namespace {

using K = TQXRDBMSKind;

// A generator of class G for the command when there is one, else for the connection.
template <class G, class... A>
IPtr<IQXPhysCommandGenerator> Generator(IQXPhysCommand* ACommand, IQXPhysConnection* AConnection, A... AArgs) {
  // The command is preferred when both are given. The extra arguments go unchanged to whichever
  // constructor runs, so G must accept the same trailing arguments after a command and after a
  // connection.
  if (ACommand) return IPtr<IQXPhysCommandGenerator>(new G(ACommand, AArgs...));
  return IPtr<IQXPhysCommandGenerator>(new G(AConnection, AArgs...));
}

}  // namespace

TQXPhysConnection* TQXPhysTDBXDriver::InternalCreateConnection(TQXPhysConnectionHost* AConnHost) {
  return new TQXPhysTDBXConnection(this, AConnHost);
}

int64_t TQXPhysTDBXConnection::GetClientVersion() {
  dbx4::TDBXConnection* conn = GetDbxConnection();
  // No framework connection gives 0, which the metadata objects below then receive as their
  // version.
  return conn ? QXVerStr2Int(conn->ProductVersion()) : 0;
}

String TQXPhysTDBXConnection::GetReservedWords() {
  dbx4::TDBXConnection* conn = GetDbxConnection();
  // The order matters: the pointer is tested before IsOpen is called on it. Each of these cases
  // yields an empty list without sending a command.
  if (!conn || !conn->IsOpen() || GetIsDataSnap()) return String();
  // Declared before the reader, so the reader is destroyed first and never outlives the command
  // that produced it.
  std::unique_ptr<dbx4::TDBXCommand> cmd(conn->CreateCommand());
  cmd->SetCommandType(dbx4::DbxMetaData);
  cmd->SetText("GetReservedWords");
  std::unique_ptr<dbx4::TDBXReader> reader(cmd->ExecuteQuery());
  String result;
  while (reader && reader->Next()) {
    // The type is read for every row because it selects the getter. A row of another type is
    // skipped before the separator is added: "ADD", an integer, "ALL" gives "ADD,ALL".
    const int type = reader->ValueType(0).DataType;
    String word;
    if (type == dbx4::AnsiStringType)
      word = Utf8ToString(reader->Value(0).GetAnsiString());
    else if (type == dbx4::WideStringType)
      word = String(reader->Value(0).GetWideString());
    else
      continue;
    if (!result.empty()) result += u",";
    result += word;
  }
  return result;
}

TQXPhysConnectionMetadata* TQXPhysTDBXConnection::InternalCreateMetadata() {
  // Read once for all branches. Oracle takes it for two arguments, while the other named kinds
  // pass a literal 0 followed by it.
  const int64_t cli = GetClientVersion();
  // Keep these cases in step with InternalCreateCommandGenerator, or a connection would describe
  // one dialect and generate SQL for another.
  switch (GetRdbmsKind()) {
    case K::mkOracle:
      return new TQXPhysOraMetadata(this, cli, cli, false);
    case K::mkMSSQL:
      // GetReservedWords runs a metadata command when the connection is open, so only the branches
      // that pass its result on pay for that query.
      return new TQXPhysMSSQLMetadata(this, false, true, true, true, false, 0, cli, GetReservedWords(), false);
    case K::mkMSAccess:
      return new TQXPhysMSAccMetadata(this, 0, cli, GetReservedWords());
    case K::mkMySQL:
      return new TQXPhysMySQLMetadata(this, false, 0, cli,
                                      TQXPhysMySQLNameModes{TQXPhysMySQLNameMode::nmCaseSens, TQXPhysMySQLNameMode::nmDBApply},
                                      false);
    case K::mkDB2:
      return new TQXPhysDb2Metadata(this, 0, cli, GetReservedWords());
    case K::mkASA:
      return new TQXPhysASAMetadata(this, 0, cli, GetReservedWords());
    case K::mkADS:
      return new TQXPhysADSMetadata(this, 0, cli);
    case K::mkInterbase: {
      // Only the driver name "firebird", in any letter case, selects Firebird; every other name is
      // treated as InterBase.
      const TQXPhysIBBrand brand =
          SameText(GetDriverName(), u"firebird") ? TQXPhysIBBrand::ibFirebird : TQXPhysIBBrand::ibInterbase;
      const int dialect = GetConnectionDef()->GetAsInteger(u"SQLDialect");
      // A dialect of 0 becomes 3, while an explicit 1 stays 1.
      return new TQXPhysIBMetadata(this, brand, 0, cli, dialect == 0 ? 3 : dialect, false);
    }
    case K::mkSQLite:
      return new TQXPhysSQLiteMetadata(this, TQXPhysSQLiteBrand::sbSQLite, 0, cli, false, false);
    case K::mkPostgreSQL:
      return new TQXPhysPgMetadata(this, 0, cli, false, false, false);
    case K::mkNexus:
      return new TQXPhysNexusMetadata(this, 0, cli);
    default:
      // Without a kind: what the framework tells about the open connection.
      if (GetDbxConnection()) return new TQXPhysTDBXMetadata(this, GetReservedWords());
      // With neither a known kind nor a framework connection there is nothing to ask, so the
      // generic metadata is built with zero and false arguments.
      return new TQXPhysConnectionMetadata(this, 0, 0, false);
  }
}

IPtr<IQXPhysCommandGenerator> TQXPhysTDBXConnection::InternalCreateCommandGenerator(IQXPhysCommand* ACommand) {
  IQXPhysConnection* self = this;
  // Chooses by the same kind as InternalCreateMetadata; Generator then decides whether the object
  // is bound to the command or to the connection.
  switch (GetRdbmsKind()) {
    case K::mkOracle:
      return Generator<TQXPhysOraCommandGenerator>(ACommand, self, false);
    case K::mkMSSQL:
      return Generator<TQXPhysMSSQLCommandGenerator>(ACommand, self);
    case K::mkMSAccess:
      return Generator<TQXPhysMSAccCommandGenerator>(ACommand, self);
    case K::mkMySQL:
      return Generator<TQXPhysMySQLCommandGenerator>(ACommand, self);
    case K::mkDB2:
      return Generator<TQXPhysDb2CommandGenerator>(ACommand, self);
    case K::mkASA:
      return Generator<TQXPhysASACommandGenerator>(ACommand, self);
    case K::mkADS:
      return Generator<TQXPhysADSCommandGenerator>(ACommand, self);
    case K::mkInterbase:
      // The 0 and the ANSI encoding are fixed here and reach either constructor form; they are not
      // taken from the connection.
      return Generator<TQXPhysIBCommandGenerator>(ACommand, self, 0, TQXEncoding::ecANSI);
    case K::mkSQLite:
      return Generator<TQXPhysSQLiteCommandGenerator>(ACommand, self);
    case K::mkPostgreSQL:
      return Generator<TQXPhysPgCommandGenerator>(ACommand, self);
    case K::mkNexus:
      return Generator<TQXPhysNexusCommandGenerator>(ACommand, self);
    default:
      // Unlike the metadata's default branch, this one does not look at the framework connection:
      // the generic generator serves with or without it.
      return Generator<TQXPhysCommandGenerator>(ACommand, self);
  }
}

void QXPhysTDBXInitialize() {
  static std::once_flag once;
  std::call_once(once, [] {
    // This and the manager call stand outside the try block. If either throws, the exception
    // reaches the caller and call_once does not count as done, so a later call runs the whole
    // sequence again.
    QXPhysTDBXBaseInitialize();
    QXPhysManager();
    try {
      TQXTDBXLibrary* lib = QXTDBXLibrary();
      // Both the library and its factory are required before the driver class is registered. A
      // failure inside the try block is swallowed, so call_once counts it as done and registration
      // is not tried again.
      if (lib && lib->GetFactory()) TQXPhysManager::RegisterDriverClass(TQXPhysTDBXDriver::StaticClass());
    } catch (...) {
      // Without the framework the driver is absent; the rest of the program goes on.
    }
  });
}

}  // namespace Quonix
