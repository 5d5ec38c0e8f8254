// The Advantage service components: backup, restore and the table utility.
#include "uQXPhysADS_Service.h"

#include "RtlString.h"
#include "RtlTypInfo.h"
#include "uQXStanError.h"
#include "uQXStanUtil.h"

namespace Quonix {

// =============================================================================================
// TQXADSService

const TPropTable& TQXADSService::StaticPropTable() {
  using T = TQXADSService;
  // The property chain of the services starts here, with no parent table; the tables of the
  // derived services link back to this one.
  static const TPropTable table = [] {
    TPropTable t(nullptr);
    TPropTableBuilder<T>(t)
        .Prop(u"DriverLink", &T::GetDriverLink, &T::SetDriverLink)
        .Prop(u"Database", &T::GetDatabase, &T::SetDatabase)
        .Default(u"")
        .Prop(u"UserName", &T::GetUserName, &T::SetUserName)
        .Default(u"")
        // Published, never written to the object text.
        .Prop(u"Password", &T::GetPassword, &T::SetPassword)
        .NotStored();
    return t;
  }();
  return table;
}

// Gives null when no link is set or when the link belongs to another driver.
TQXPhysADSDriverLink* TQXADSService::GetDriverLink() const {
  return dynamic_cast<TQXPhysADSDriverLink*>(TQXPhysDriverService::GetDriverLink());
}

// Builds the definition, opens the connection and then creates the command on it. An empty user
// name or password adds no key, so whatever the definition already holds for it stays in force.
void TQXADSService::GetConnection(IPtr<IQXPhysConnection>& AConn, IPtr<IQXPhysCommand>& ACmd) {
  IPtr<IQXStanConnectionDef> def = NewConnectionDef(FDatabase);
  if (!FUserName.empty()) def->SetAsString(u"User_Name", FUserName);
  if (!FPassword.empty()) def->SetAsString(u"Password", FPassword);
  AConn = OpenConnection(def.Get());
  ACmd = NewCommand(AConn.Get());
}

// =============================================================================================
// TQXADSBackupRestore

const TPropTable& TQXADSBackupRestore::StaticPropTable() {
  using T = TQXADSBackupRestore;
  static const TPropTable table = [] {
    TPropTable t(&TQXADSService::StaticPropTable());
    TPropTableBuilder<T>(t)
        .Prop(u"Include", &T::GetInclude, &T::SetInclude)
        .Prop(u"Exclude", &T::GetExclude, &T::SetExclude)
        .Prop(u"TableTypeMap", &T::GetTableTypeMap, &T::SetTableTypeMap);
    return t;
  }();
  return table;
}

TQXADSBackupRestore::TQXADSBackupRestore(TComponent* AOwner)
    : TQXADSService(AOwner),
      FInclude(std::make_unique<TStringList>()),
      FExclude(std::make_unique<TStringList>()),
      FTableTypeMap(std::make_unique<TStringList>()),
      FResults(new TQXDatSTable()) {
  // The results table is counted, not owned outright: this reference is given back with RemRef in
  // the destructor and the table must not be deleted directly. Code that keeps the table longer
  // than the component needs a reference of its own.
  FResults->CountRef(1);
}

TQXADSBackupRestore::~TQXADSBackupRestore() { FResults->RemRef(); }

// Adding DontOverwrite to "include=A" gives "include=A;DontOverwrite"; an option without a value
// gets no "=".
void TQXADSBackupRestore::AddOption(String& AText, const String& AName, const String& AValue) {
  if (!AText.empty()) AText += u";";
  AText += AName;
  if (!AValue.empty()) AText += u"=" + AValue;
}

// Builds the part of the option text that backup and restore share; their overrides call this
// first and append to it. Include lines A, blank and B give "include=A, B".
String TQXADSBackupRestore::GetOptions() {
  String result;
  auto addList = [&](const char16_t* AName, TStrings* AList) {
    if (AList->GetCount() == 0) return;
    String value;
    for (int i = 0; i < AList->GetCount(); ++i) {
      // Trim serves only the blank test; the line itself is added with its spaces.
      if (Trim(AList->Get(i)).empty()) continue;
      if (!value.empty()) value += u", ";
      value += AList->Get(i);
    }
    AddOption(result, AName, value);
  };
  addList(u"include", FInclude.get());
  addList(u"exclude", FExclude.get());
  addList(u"TABLETYPEMAP", FTableTypeMap.get());
  return result;
}

// Opens a connection for this one call, binds the arguments by position and fetches the report.
// The order of AArgs must match the placeholders in ASQL: the first item becomes p1, the second
// p2.
void TQXADSBackupRestore::RunProcedure(const String& ASQL, const std::vector<TArg>& AArgs) {
  IPtr<IQXPhysConnection> conn;
  IPtr<IQXPhysCommand> cmd;
  GetConnection(conn, cmd);
  TQXParams* params = cmd->GetParams();
  params->Clear();
  for (size_t i = 0; i < AArgs.size(); ++i) {
    // The option text goes last, as a memo.
    const bool memo = i + 1 == AArgs.size();
    TQXParam* param = params->Add(u"p" + IntToStr(static_cast<int>(i + 1)), memo ? TFieldType::ftMemo : TFieldType::ftString);
    // The secret mark is set before the value, so a secret never sits in an unmarked parameter.
    param->SetIsSecret(AArgs[i].Secret);
    param->SetAsString(AArgs[i].Value);
  }
  cmd->Prepare(ASQL, false);
  // The old report is dropped only once the connection is open and the call prepared. A failure
  // before this point leaves the previous run's rows in Results.
  FResults->Reset();
  cmd->Define(FResults, TQXPhysMetaInfoMergeMode::mmReset);
  cmd->Open(true);
  cmd->Fetch(FResults, true, true);
  // The command lets go of its statement before the connection under it closes. If a step above
  // throws, these two lines are skipped and the interface pointers release both objects.
  cmd->Disconnect();
  conn->Close();
}

// =============================================================================================
// TQXADSBackup

const TPropTable& TQXADSBackup::StaticPropTable() {
  using T = TQXADSBackup;
  // The default of Options is the empty set, so a component with no option chosen writes nothing
  // for it.
  static const TPropTable table = [] {
    TPropTable t(&TQXADSBackupRestore::StaticPropTable());
    TPropTableBuilder<T>(t)
        .Prop(u"BackupPath", &T::GetBackupPath, &T::SetBackupPath)
        .Default(u"")
        .Prop(u"Options", &T::GetBackupOptions, &T::SetBackupOptions)
        .Default(TQXADSBackupOptions());
    return t;
  }();
  return table;
}

String TQXADSBackup::GetOptions() {
  using O = TQXADSBackupOption;
  String result = TQXADSBackupRestore::GetOptions();
  // The order of this array is the order in the text: boDiff and boDontOverwrite together give
  // "DontOverwrite;Diff", in whatever order they were set.
  static const std::pair<O, const char16_t*> CNames[] = {
      {O::boDontOverwrite, u"DontOverwrite"}, {O::boMetaOnly, u"MetaOnly"}, {O::boPrepareDiff, u"PrepareDiff"}, {O::boDiff, u"Diff"}};
  for (const auto& [option, name] : CNames)
    if (FOptions.Contains(option)) AddOption(result, name);
  return result;
}

void TQXADSBackup::InternalExecute() {
  RunProcedure(u"EXECUTE PROCEDURE sp_BackupDatabase(:p1, :p2)", {{FBackupPath}, {GetOptions()}});
}

// =============================================================================================
// TQXADSRestore

const TPropTable& TQXADSRestore::StaticPropTable() {
  using T = TQXADSRestore;
  // Both passwords are marked not stored, so they have to be set again after the component is read
  // from its object text.
  static const TPropTable table = [] {
    TPropTable t(&TQXADSBackupRestore::StaticPropTable());
    TPropTableBuilder<T>(t)
        .Prop(u"SourcePath", &T::GetSourcePath, &T::SetSourcePath)
        .Default(u"")
        .Prop(u"SourcePassword", &T::GetSourcePassword, &T::SetSourcePassword)
        .NotStored()
        .Prop(u"DestinationPath", &T::GetDestinationPath, &T::SetDestinationPath)
        .Default(u"")
        .Prop(u"DDPassword", &T::GetDDPassword, &T::SetDDPassword)
        .NotStored()
        .Prop(u"Options", &T::GetRestoreOptions, &T::SetRestoreOptions)
        .Default(TQXADSRestoreOptions());
    return t;
  }();
  return table;
}

// With roMetaOnly set, empty lists and x as the new dictionary password, the text is
// "MetaOnly;DDPassword=x". Because the password becomes part of this text, InternalExecute has to
// mark the whole text as secret.
String TQXADSRestore::GetOptions() {
  using O = TQXADSRestoreOption;
  String result = TQXADSBackupRestore::GetOptions();
  if (FOptions.Contains(O::roDontOverwrite)) AddOption(result, u"DontOverwrite");
  if (FOptions.Contains(O::roMetaOnly)) AddOption(result, u"MetaOnly");
  if (!FDDPassword.empty()) AddOption(result, u"DDPassword", FDDPassword);
  return result;
}

void TQXADSRestore::InternalExecute() {
  // The source's password, and the option text when it carries the new dictionary password.
  RunProcedure(u"EXECUTE PROCEDURE sp_RestoreDatabase(:p1, :p2, :p3, :p4)",
               {{FSourcePath}, {FSourcePassword, true}, {FDestinationPath}, {GetOptions(), !FDDPassword.empty()}});
}

// =============================================================================================
// TQXADSUtility

const TPropTable& TQXADSUtility::StaticPropTable() {
  using T = TQXADSUtility;
  // The default given for TableType equals the field's initial value, as it must for an untouched
  // component to read back the same.
  static const TPropTable table = [] {
    TPropTable t(&TQXADSService::StaticPropTable());
    TPropTableBuilder<T>(t)
        .Prop(u"Tables", &T::GetTables, &T::SetTables)
        .Prop(u"TableType", &T::GetTableType, &T::SetTableType)
        .Default(TADSTableType::ttDefault)
        .Prop(u"TablePassword", &T::GetTablePassword, &T::SetTablePassword)
        .NotStored();
    return t;
  }();
  return table;
}

TQXADSUtility::TQXADSUtility(TComponent* AOwner) : TQXADSService(AOwner), FTables(std::make_unique<TStringList>()) {}

// Appends to ATables without clearing it, so the caller passes an empty list. System objects are
// left out, since only the osMy and osOther scopes are asked for.
void TQXADSUtility::ListTables(IQXPhysConnection* AConn, TStrings* ATables) {
  using K = TQXPhysTableKind;
  using S = TQXPhysObjectScope;
  IPtr<IQXPhysMetaInfoCommand> cmd;
  AConn->CreateMetaInfoCommand(cmd);
  cmd->SetMetaInfoKind(TQXPhysMetaInfoKind::mkTables);
  cmd->SetTableKinds({K::tkTable, K::tkTempTable, K::tkLocalTable});
  cmd->SetObjectScopes({S::osMy, S::osOther});
  // The blocking mode makes Open finish before the state is tested and the rows are fetched.
  cmd->GetOptions()->GetResourceOptions()->SetCmdExecMode(TQXStanAsyncMode::amBlocking);
  cmd->Prepare(String(), true);
  TQXDatSTable table;
  cmd->Define(&table, TQXPhysMetaInfoMergeMode::mmReset);
  cmd->Open(true);
  // If the command did not stay open there is nothing to fetch; the table then has no rows and no
  // name is added.
  if (cmd->GetState() == TQXPhysCommandState::csOpen) cmd->Fetch(&table, true, true);
  TQXDatSTableRowList* rows = table.GetRows();
  for (int i = 0; i < rows->GetCount(); ++i) ATables->Add(VarToStr(rows->GetItemsI(i)->GetData(u"TABLE_NAME")));
}

// Runs the operation chosen by FMode on each table in turn over a single connection. Any exception
// leaves the loop, so the tables before the failing one are already changed and those after it are
// untouched.
void TQXADSUtility::InternalExecute() {
  using M = TQXADSUtilityMode;
  IPtr<IQXPhysConnection> conn;
  IPtr<IQXPhysCommand> cmd;
  GetConnection(conn, cmd);
  TStrings* tables = FTables.get();
  // Holds the names read from the database for the length of the run. FTables itself stays empty,
  // so the next run reads the names afresh.
  std::unique_ptr<TStringList> listed;
  if (tables->GetCount() == 0) {
    listed = std::make_unique<TStringList>();
    ListTables(conn.Get(), listed.get());
    tables = listed.get();
  }
  auto* engineConn = static_cast<TADSConnection*>(conn->GetCliObj());
  String prefix;
  if (!TADSDictionary(engineConn).GetHasDictionary()) prefix = QXNormPath(Utf8ToString(engineConn->GetConnectionPath()));
  {
    // The table lives in a block of its own so that it is destroyed before the connection it works
    // on is closed below.
    TADSTable table(engineConn, this);
    for (int i = 0; i < tables->GetCount(); ++i) {
      const String name = prefix + tables->Get(i);
      // One table object serves all names, so the previous table is closed before the options,
      // name and type are changed for the next.
      table.Close();
      table.SetOptions(1);  // exclusive
      table.SetTableName(Utf8Encode(name));
      table.SetTableType(FTableType);
      table.Open();
      // The password has to be in place before the operation runs, and it is given in every mode,
      // not only for encrypting and decrypting.
      if (!FTablePassword.empty()) table.EnableEncryption(Utf8Encode(FTablePassword));
      // Run sets FMode just before Execute. When Execute is called without one of the named
      // methods, the mode of the last run applies, or umPack at first.
      switch (FMode) {
        case M::umEncrypt: table.Encrypt(); break;
        case M::umDecrypt: table.Decrypt(); break;
        case M::umPack: table.Pack(); break;
        case M::umZap: table.Zap(); break;
        case M::umReindex: table.Reindex(); break;
        case M::umRecall: table.RecallAll(); break;
      }
      // Called only after the operation has succeeded, so a table that fails is not reported. The
      // name includes the folder prefix.
      if (FOnProgress) FOnProgress(this, name);
    }
  }
  // The command is released before the connection it was created on is closed.
  cmd = nullptr;
  conn->Close();
}

}  // namespace Quonix
