// The bridge's driver base, connection base and transaction.
#include <memory>
#include <mutex>

#include "RtlSettings.h"
#include "RtlString.h"
#include "uQXPhysTDBXBase.h"
#include "uQXStanDef.h"
#include "uQXStanOption.h"

namespace Quonix {

namespace {

using Ik = TQXMoniAdapterItemKind;

constexpr const char16_t* CCfgFileName = u"dbxdrivers.ini";
constexpr int COwnRowsBefore = 1;  // DBXAdvanced
// GetConnParams indexes this array with its own limit of 4, and COwnRowsAfter counts these names
// plus RDBMS. A name added here needs all three changed together.
constexpr const char16_t* CMetaRows[] = {u"MetaDefCatalog", u"MetaDefSchema", u"MetaCurCatalog", u"MetaCurSchema"};
constexpr int COwnRowsAfter = 5;   // the four Meta rows and RDBMS
// The product name and product version that GetItem returns after the base items.
constexpr int CDbxItems = 2;

std::string U8(const String& A) { return StringToUtf8(A); }

// An absent registry key gives an empty string, which the constructor passes on as one of the
// candidate paths.
String ConfigFileFromSettings() {
  TRegistry reg;
  String value;
  if (reg.OpenKeyReadOnly(u"\\Software\\Velmor\\Quonix\\TDBX")) value = reg.ReadString(u"Driver Registry File");
  return value;
}

// A list item as a delimited text writes it: quoted only when it holds a blank, ";" or a quote.
String DelimitedItem(const String& AItem) {
  for (char16_t c : AItem)
    if (c <= u' ' || c == u';' || c == u'"') return AnsiQuotedStr(AItem, u'"');
  return AItem;
}

// Entry 0 is skipped, as in GetRdbmsKind, where a position in this table is also the value of the
// kind.
String RDBMSKindList() {
  String result;
  for (size_t i = 1; i < C_QX_PhysRDBMSKinds.size(); ++i) {
    if (!result.empty()) result += u";";
    result += String(C_QX_PhysRDBMSKinds[i]);
  }
  return result;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TQXPhysTDBXDriverBase

TQXPhysTDBXDriverBase::TQXPhysTDBXDriverBase(TQXPhysManager* AManager, IQXStanDefinition* ADriverDef)
    : TQXPhysDriver(AManager, ADriverDef) {
  // Without a library the wrapper is still created, holding a null factory.
  TQXTDBXLibrary* lib = QXTDBXLibrary();
  FLib = std::make_unique<TQXPhysTDBXLib>(lib ? lib->GetFactory() : nullptr);
  FCfgFile = QXGetBestPath(String(), QXExpandStr(ConfigFileFromSettings()), QXExpandStr(CCfgFileName));
}

TQXPhysTDBXDriverBase::~TQXPhysTDBXDriverBase() = default;

// Collects the name=value lines of the driver's section in the configuration file, less those the
// base class or DBXAdvanced already cover. AIni comes back null when there is no driver name or no
// file, and ARows then gets nothing; otherwise the caller owns it and must delete it.
void TQXPhysTDBXDriverBase::DriverRows(TStrings* AKeys, int ABaseCount, TStringList& ARows, TQXIniFile*& AIni) {
  AIni = nullptr;
  const String driverName = AKeys ? QXUnquote(AKeys->GetValues(u"DriverName")) : String();
  if (driverName.empty() || FCfgFile.empty() || !FileExists(FCfgFile)) return;
  AIni = new TQXIniFile(FCfgFile);
  TStringList all;
  AIni->ReadSectionValues(driverName, all);
  TStringList base;
  for (int i = 0; i < ABaseCount; ++i) {
    String name, type, def, caption;
    int login;
    TQXPhysDriver::GetConnParams(AKeys, i, name, type, def, caption, login);
    base.Add(name);
  }
  base.Add(u"DBXAdvanced");
  for (int i = 0; i < all.GetCount(); ++i) {
    const String name = all.GetNames(i);
    bool isBase = false;
    // Names compare without regard to case, so a file entry cannot repeat a base parameter in
    // another spelling.
    for (int j = 0; j < base.GetCount() && !isBase; ++j) isBase = SameText(base.Get(j), name);
    if (!isBase) ARows.Add(all.Get(i));
  }
}

// The count must agree with the order GetConnParams walks: base parameters, DBXAdvanced, driver
// rows, the Meta rows, RDBMS. With 10 base parameters and 3 driver rows it is 10 + 1 + 3 + 5 = 19.
int TQXPhysTDBXDriverBase::GetConnParamCount(TStrings* AKeys) {
  const int base = TQXPhysDriver::GetConnParamCount(AKeys);
  TStringList rows;
  TQXIniFile* ini;
  DriverRows(AKeys, base, rows, ini);
  delete ini;
  return base + COwnRowsBefore + rows.GetCount() + COwnRowsAfter;
}

// Turns a flat index into a parameter by subtracting each group's size in turn. With 10 base
// parameters and 3 driver rows, index 15 gives own 5, then 4 after DBXAdvanced, then 1 after the
// driver rows, which is MetaDefSchema. The driver rows are read again on each call beyond
// DBXAdvanced, so AKeys must match the one used for the count.
void TQXPhysTDBXDriverBase::GetConnParams(TStrings* AKeys, int AIndex, String& AName, String& AType, String& ADefVal,
                                          String& ACaption, int& ALoginIndex) {
  const int base = TQXPhysDriver::GetConnParamCount(AKeys);
  if (AIndex < base) {
    TQXPhysDriver::GetConnParams(AKeys, AIndex, AName, AType, ADefVal, ACaption, ALoginIndex);
    if (AName == u"Database") ALoginIndex = 2;
    return;
  }
  AType = String();
  ADefVal = String();
  ALoginIndex = -1;
  int own = AIndex - base;
  if (own == 0) {
    AName = u"DBXAdvanced";
    AType = u"@S";
  } else {
    TStringList rows;
    TQXIniFile* ini;
    DriverRows(AKeys, base, rows, ini);
    std::unique_ptr<TQXIniFile> iniOwner(ini);
    own -= COwnRowsBefore;
    if (own < rows.GetCount()) {
      AName = rows.GetNames(own);
      ADefVal = rows.GetValueFromIndex(own);
      // A section named like the parameter lists its allowed values.
      TStringList keys;
      // The file object exists here, since DriverRows adds rows only after creating it.
      ini->ReadSection(AName, keys);
      for (int i = 0; i < keys.GetCount(); ++i) AType += (i ? u";" : u"") + DelimitedItem(keys.Get(i));
    } else {
      own -= rows.GetCount();
      if (own < 4) {
        AName = CMetaRows[own];
        AType = u"@S";
      } else {
        AName = u"RDBMS";
        AType = RDBMSKindList();
      }
    }
  }
  ACaption = AName;
}

// ---------------------------------------------------------------------------------------------
// TQXPhysTDBXConnectionBase

TQXPhysTDBXConnectionBase::~TQXPhysTDBXConnectionBase() = default;

// A kind already stored wins; otherwise the RDBMS parameter is looked up by name. Only the
// parameter is put in upper case, so it matches just those table entries that are written that
// way. An unmatched name gives mkUnknown.
TQXRDBMSKind TQXPhysTDBXConnectionBase::GetRdbmsKind() {
  if (FRdbmsKind != TQXRDBMSKind::mkUnknown) return FRdbmsKind;
  const String text = UpperCase(GetConnectionDef()->GetAsString(u"RDBMS"));
  for (size_t i = 1; i < C_QX_PhysRDBMSKinds.size(); ++i)
    if (text == String(C_QX_PhysRDBMSKinds[i])) return static_cast<TQXRDBMSKind>(i);
  return TQXRDBMSKind::mkUnknown;
}

// The two product items exist only while the framework connection does, because GetItem asks that
// connection for them.
int TQXPhysTDBXConnectionBase::GetItemCount() {
  return TQXPhysConnection::GetItemCount() + (FDbxConnection ? CDbxItems : 0);
}

void TQXPhysTDBXConnectionBase::GetItem(int AIndex, String& AName, Variant& AValue, TQXMoniAdapterItemKind& AKind) {
  const int base = TQXPhysConnection::GetItemCount();
  if (AIndex < base || !FDbxConnection) {
    TQXPhysConnection::GetItem(AIndex, AName, AValue, AKind);
    return;
  }
  AKind = Ik::ikClientInfo;
  if (AIndex - base == 0) {
    AName = u"DBX product name";
    AValue = Utf8ToString(FDbxConnection->ProductName());
  } else {
    AName = u"DBX product version";
    AValue = Utf8ToString(FDbxConnection->ProductVersion());
  }
}

// Must run before FillDBXProperties and ApplyDefinitionOptions, which both use FDriverName.
void TQXPhysTDBXConnectionBase::ResolveDriverName() {
  FDriverName = QXUnquote(GetConnectionDef()->GetAsString(u"DriverName"));
  if (FDriverName.empty()) QXException(this, {u"Phys", u"DBX"}, 1001, {String(u"DriverName")});
}

void TQXPhysTDBXConnectionBase::FillDBXProperties(IQXStanConnectionDef* ADef, dbx4::TDBXProperties& AProps) {
  // Walks from the connection definition up through its parents, adding the nearest definition's
  // lines first.
  for (IPtr<IQXStanDefinition> def(ADef); def; def = def->GetParentDefinition()) {
    TStrings* params = def->GetParams();
    for (int i = 0; i < params->GetCount(); ++i) AProps.Properties().push_back(U8(params->Get(i)));
  }
  // Set after the raw lines are copied, using the unquoted driver name and the expanded database
  // in place of the text as written in the definition.
  AProps.SetValues("DriverName", U8(FDriverName));
  AProps.SetValues("Database", U8(ADef->GetExpandedDatabase()));
  AProps.SetValues("User_Name", U8(ADef->GetUserName()));
  AProps.SetValues("Password", U8(ADef->GetPassword()));
}

// Opens the framework connection under the library's lock, then reads the metadata version and
// applies the options. The lock covers the current connection and the factory's trace hook, both
// shared by the connections of this driver, so only one of them opens at a time.
void TQXPhysTDBXConnectionBase::InternalConnect() {
  ResolveDriverName();
  IPtr<IQXPhysConnectionMetadata> meta;
  CreateMetadata(meta);
  IPtr<IQXStanConnectionDef> def = GetConnectionDef();
  TQXPhysTDBXLib* lib = GetTDBXDriver()->GetLib();
  dbx4::TDBXConnectionFactory* factory = lib->GetFactory();
  {
    std::lock_guard<TCriticalSection> g(lib->GetLock());
    lib->SetCurrentConnection(this, FDriverName);
    // Clears the current connection on every way out, including an exception. Being declared after
    // the lock guard, it runs while the lock is still held.
    struct TClear {
      TQXPhysTDBXLib* Lib;
      ~TClear() { Lib->SetCurrentConnection(nullptr, String()); }
    } clear{lib};
    dbx4::TDBXProperties props;
    if (GetTracing()) {
      props.Add("DelegateConnection", "_QX_TRC");
      props.Add("_QX_TRC.DriverName", "DBXTrace");
      // No connection object exists yet, so tracing of the opening itself has to hang on the
      // factory. InternalTracingChanged below removes this hook and moves tracing to the new
      // connection.
      factory->SetOnTrace([this](const dbx4::TDBXTraceInfo& AInfo) { return HandleTrace(AInfo); });
    }
    FillDBXProperties(def.Get(), props);
    if (def->HasValue(u"DBXAdvanced")) {
      const String adv = def->GetAsString(u"DBXAdvanced");
      // The position is 1-based and moved on by the extraction. Each item is expanded and added
      // after the definition's own properties; empty items are skipped.
      int pos = 1;
      while (pos <= static_cast<int>(adv.size())) {
        const String item = QXExtractFieldName(adv, pos);
        if (!item.empty()) props.Properties().push_back(U8(QXExpandStr(item)));
      }
    }
    FDbxConnection.reset(factory->GetConnection(props));
    // A framework that answers none without reporting an error still leaves the connection closed.
    if (!FDbxConnection)
      QXException(this, std::make_unique<ETDBXNativeException>(FDriverName, 0, u"The connection did not open"));
    if (!FDbxConnection) return;
    FDbxConnection->SetOnErrorEvent([this](dbx4::TDBXError* AError) { HandleError(AError); });
    InternalTracingChanged();
  }
  dbx4::TDBXDatabaseMetaData* dbxMeta = FDbxConnection->DatabaseMetaData();
  // Selects the index row layout that MetaPrimaryIndexName reads.
  FDBX4 = dbxMeta && QXTDBXIsDBX4(Utf8ToString(dbxMeta->MetaDataVersion()));
  ApplyDefinitionOptions(def.Get());
  // Keeps the kind for the life of the connection; InternalDisconnect clears it, so that a changed
  // RDBMS parameter takes effect on the next connect.
  FRdbmsKind = GetRdbmsKind();
}

// The isolation key that starts with the driver's name takes precedence over IsolationLevel. Two
// spellings are recognised, without regard to case, and any other non-empty value means repeatable
// read. Options missing from the definition keep their present values.
void TQXPhysTDBXConnectionBase::ApplyDefinitionOptions(IQXStanConnectionDef* ADef) {
  TQXTxOptions* tx = GetTransactionObj()->GetOptions();
  if (ADef->HasValue(u"AutoCommit")) tx->SetAutoCommit(ADef->GetAsBoolean(u"AutoCommit"));
  const String isoKey = FDriverName + u" TransIsolation";
  String iso;
  if (ADef->HasValue(isoKey))
    iso = LowerCase(ADef->GetAsString(isoKey));
  else if (ADef->HasValue(u"IsolationLevel"))
    iso = LowerCase(ADef->GetAsString(u"IsolationLevel"));
  if (iso == u"readcommitted")
    tx->SetIsolation(TQXTxIsolation::xiReadCommitted);
  else if (iso == u"dirtyread")
    tx->SetIsolation(TQXTxIsolation::xiDirtyRead);
  else if (!iso.empty())
    tx->SetIsolation(TQXTxIsolation::xiRepeatableRead);
  if (ADef->HasValue(u"Trim Char")) GetOptions()->GetFormatOptions()->SetStrsTrim(ADef->GetAsBoolean(u"Trim Char"));
}

void TQXPhysTDBXConnectionBase::InternalDisconnect() {
  FDbxConnection.reset();
  FRdbmsKind = TQXRDBMSKind::mkUnknown;
}

TQXPhysTransaction* TQXPhysTDBXConnectionBase::InternalCreateTransaction() { return new TQXPhysTDBXTransaction(this); }

TQXPhysCommand* TQXPhysTDBXConnectionBase::InternalCreateCommand() { return new TQXPhysTDBXCommand(this); }

void TQXPhysTDBXConnectionBase::InternalTracingChanged() {
  // The factory is shared, so a hook left on it would go on calling into this connection.
  if (dbx4::TDBXConnectionFactory* f = GetTDBXDriver()->GetLib()->GetFactory()) f->SetOnTrace(nullptr);
  if (!FDbxConnection) return;
  if (GetTracing())
    FDbxConnection->SetTraceInfoEvent([this](const dbx4::TDBXTraceInfo& AInfo) { return HandleTrace(AInfo); });
  else
    FDbxConnection->SetTraceInfoEvent(nullptr);
}

int TQXPhysTDBXConnectionBase::HandleTrace(const dbx4::TDBXTraceInfo& AInfo) {
  // The framework traces the property list as it opens: the password must not reach the monitor.
  if (IQXMoniClient* moni = GetMonitor().Get())
    moni->Notify(TQXMoniEventKind::ekVendor, TQXMoniEventStep::esProgress, FCurrentCommand ? FCurrentCommand : this,
                 QXMaskSecrets(Utf8ToString(AInfo.Message())), {});
  return 0;
}

// Takes ownership of the framework's error. Its code and message are copied into the exception and
// the error is freed before the report, which names the running command if there is one and the
// connection otherwise.
void TQXPhysTDBXConnectionBase::HandleError(dbx4::TDBXError* AError) {
  std::unique_ptr<dbx4::TDBXError> error(AError);
  auto e = std::make_unique<ETDBXNativeException>(FDriverName, error->ErrorCode(), Utf8ToString(error->Message()));
  error.reset();
  QXException(FCurrentCommand ? FCurrentCommand : this, std::move(e), GetTracing());
}

// Any reader the statement returns is discarded, and it is freed before its command because it is
// declared later.
void TQXPhysTDBXConnectionBase::InternalExecuteDirect(const String& ASQL, TQXPhysTransaction*) {
  std::unique_ptr<dbx4::TDBXCommand> cmd(FDbxConnection->CreateCommand());
  cmd->SetCommandType(dbx4::DbxSQL);
  cmd->SetText(U8(ASQL));
  std::unique_ptr<dbx4::TDBXReader> reader(cmd->ExecuteQuery());
}

// ---------------------------------------------------------------------------------------------
// TQXPhysTDBXTransaction

TQXPhysTDBXTransaction::~TQXPhysTDBXTransaction() {
  // Only transactions neither committed nor rolled back are still in the map here.
  for (auto& entry : FTransactions) delete entry.second;
}

TQXPhysTDBXConnectionBase* TQXPhysTDBXTransaction::GetTDBXConn() const {
  return static_cast<TQXPhysTDBXConnectionBase*>(GetConnectionObj());
}

// Maps the isolation option to the framework's number, which does not follow a rising order.
// Access gets 0 whatever the option says, the same value as read committed and anything not
// listed.
int TQXPhysTDBXTransaction::DbxIsolation() {
  IPtr<IQXPhysConnectionMetadata> meta;
  GetConnectionObj()->CreateMetadata(meta);
  if (meta && meta->GetKind() == TQXRDBMSKind::mkMSAccess) return 0;
  switch (GetOptions()->GetIsolation()) {
    case TQXTxIsolation::xiDirtyRead:
      return 2;
    case TQXTxIsolation::xiRepeatableRead:
      return 1;
    case TQXTxIsolation::xiSnapshot:
      return 4;
    case TQXTxIsolation::xiSerializible:
      return 3;
    default:
      return 0;
  }
}

void TQXPhysTDBXTransaction::InternalStartTransaction(uint32_t AID) {
  dbx4::TDBXTransaction* t = GetTDBXConn()->GetDbxConnection()->BeginTransaction(DbxIsolation());
  // If the framework returns no transaction, nothing is stored, and a later commit or rollback
  // with this ID does nothing.
  if (t) FTransactions[AID] = t;
}

void TQXPhysTDBXTransaction::InternalCommit(uint32_t AID) {
  auto it = FTransactions.find(AID);
  if (it == FTransactions.end()) return;
  dbx4::TDBXTransaction* t = it->second;
  // The entry leaves the map before the call that frees the transaction, so a failing commit
  // cannot leave a pointer behind for the destructor to delete again.
  FTransactions.erase(it);
  GetTDBXConn()->GetDbxConnection()->CommitFreeAndNil(t);
}

void TQXPhysTDBXTransaction::InternalRollback(uint32_t AID) {
  auto it = FTransactions.find(AID);
  if (it == FTransactions.end()) return;
  dbx4::TDBXTransaction* t = it->second;
  // Removed first for the same reason as in InternalCommit.
  FTransactions.erase(it);
  GetTDBXConn()->GetDbxConnection()->RollbackFreeAndNil(t);
}

}  // namespace Quonix
