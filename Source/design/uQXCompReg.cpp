/*
 * Connects the components to the host's object inspector: Register ties each editor class to a
 * component class and property name, and the host later calls the editors when a property is shown
 * or edited. List editors share one path, in which GetValues hands a temporary list to the
 * GetValueList override and passes the result on. Lists that need database metadata borrow a
 * connection from the manager for the length of one call and narrow the request with the global
 * GQXDT settings. Field-list editors share one Edit that asks a GetFieldsSource override for the
 * dataset and caption. The selection editor works apart from these, matching the form's components
 * against a table of units.
 */
#include "uQXCompReg.h"

#include <algorithm>

#include "QXPrompts.h"
#include "RtlFiles.h"
#include "uQXCompClient.h"
#include "uQXCompDataMove.h"
#include "uQXCompGUIx.h"
#include "uQXCompScript.h"
#include "uQXGUIxFormsfDesignTimeOptions.h"
#include "uQXGUIxFormsfFields.h"
#include "uQXGUIxFormsfQBldr.h"
#include "uQXMoniCustom.h"
#include "uQXMoniFlatFile.h"
#include "uQXMoniRemoteClient.h"
#include "uQXPhysASA.h"
#include "uQXPhysDB2.h"
#include "uQXPhysIB.h"
#include "uQXPhysIB_Service.h"
#include "uQXPhysMSAcc.h"
#include "uQXPhysMSSQL.h"
#include "uQXPhysMySQL.h"
#include "uQXPhysODBC.h"
#include "uQXPhysODBCWrapper.h"
#include "uQXPhysPG.h"
#include "uQXPhysSQLite.h"
#include "uQXPhysSQLiteVDataSet.h"
#include "uQXPhysSQLite_Service.h"
#include "uQXStanFactory.h"
#include "uQXStanUtil.h"

namespace Quonix {

namespace {

// The connection of a command, acquired through the manager for one list and given back on
// every path, errors included. AObjName names the requester in the manager's errors.
class TQXDTConnection {
 public:
  // A connection object set on the command wins over its connection name. If AcquireConnection
  // throws, the object was never constructed, so the destructor does not run and nothing is
  // released.
  TQXDTConnection(TQXCustomCommand* ACommand, const String& AObjName) {
    TQXCustomManager* manager = QXManager();
    FConnection = ACommand->GetConnection()
                      ? manager->AcquireConnection(ACommand->GetConnection(), AObjName)
                      : manager->AcquireConnection(ACommand->GetConnectionName(), AObjName);
  }
  // Runs during unwinding too, so an error in a metadata call still gives the connection back
  // before a caller's catch block sees the error.
  ~TQXDTConnection() {
    if (FConnection) QXManager()->ReleaseConnection(FConnection);
  }
  // A copy would release the same connection a second time, so the holder can be neither copied
  // nor assigned.
  TQXDTConnection(const TQXDTConnection&) = delete;
  TQXDTConnection& operator=(const TQXDTConnection&) = delete;
  TQXCustomConnection* operator->() const { return FConnection; }
  // Lends the pointer only; it must not be used after the holder goes out of scope.
  TQXCustomConnection* Get() const { return FConnection; }

 private:
  TQXCustomConnection* FConnection = nullptr;
};

// The catalog and schema a list asks for: the object's own, else the design-time defaults.
String DTCatalog(const String& ACatalog) { return ACatalog.empty() ? GQXDTCatalog : ACatalog; }
// Catalog and schema fall back separately: with an empty catalog and the schema "sales", the list
// is asked for GQXDTCatalog and "sales".
String DTSchema(const String& ASchema) { return ASchema.empty() ? GQXDTSchema : ASchema; }

// Metadata lists that are offered only when they can be made: any failure leaves AList empty.
template <class F>
void ListOrEmpty(TStrings* AList, F AFill) {
  try {
    AFill();
  } catch (...) {
    // The failure may come after some names were added, so the partial list is dropped as well.
    // Connection holders inside AFill have already been destroyed by then.
    AList->Clear();
  }
}

// paMultiSelect keeps the property available while several components are selected, although
// GetValues builds the list from the first one only.
TPropertyAttributes ListAttributes() {
  return {TPropertyAttribute::paValueList, TPropertyAttribute::paMultiSelect, TPropertyAttribute::paSortList};
}
TPropertyAttributes DialogAttributes() { return {TPropertyAttribute::paDialog, TPropertyAttribute::paMultiSelect}; }
// Without paMultiSelect the property is not offered for a multiple selection, and without
// paSortList the inspector is not asked to sort the values.
TPropertyAttributes PlainListAttributes() { return {TPropertyAttribute::paValueList}; }

// The dataset that owns update options: through its command, or itself.
TDataSet* OptionsDataSet(TPersistent* AOptions) {
  // Each cast yields null for a type that does not fit, so an object that is not an options
  // object, or one with an unrelated owner, ends as a null dataset. TQXFieldsProp::Edit then opens
  // nothing.
  auto* options = dynamic_cast<TQXCustomOptions*>(AOptions);
  TPersistent* owner = options ? options->GetOwner() : nullptr;
  if (auto* command = dynamic_cast<TQXCustomCommand*>(owner)) return command->GetDataSet();
  return dynamic_cast<TDataSet*>(owner);
}

}  // namespace

// =============================================================================================
// Value lists

TPropertyAttributes TQXListProperty::GetAttributes() { return ListAttributes(); }

// AProc is called only after GetValueList has returned, so an error raised there reaches the
// caller before any value was offered. An override that returns early simply gives an empty list.
void TQXListProperty::GetValues(const TGetStrProc& AProc) {
  TStringList list;
  GetValueList(GetComponent(0), &list);
  for (int i = 0; i < list.GetCount(); ++i) AProc(list.GetStrings(i));
}

// The edited component is ignored here, as in the next two lists; the names come from the manager
// alone, so the editor can serve unrelated classes that have such a property.
void TQXConnectionNameProp::GetValueList(TPersistent*, TStrings* AList) { QXManager()->GetConnectionNames(AList); }

void TQXConnectionDefNameProp::GetValueList(TPersistent*, TStrings* AList) {
  QXManager()->GetConnectionDefNames(AList);
}

void TQXDriverNameProp::GetValueList(TPersistent*, TStrings* AList) { QXManager()->GetDriverNames(AList); }

TPropertyAttributes TQXProviderProp::GetAttributes() { return PlainListAttributes(); }

// Works on a private list because the names need sorting and duplicate removal; Assign then
// replaces whatever AList held.
void TQXProviderProp::GetValueList(TPersistent* AComponent, TStrings* AList) {
  auto* component = dynamic_cast<TQXGUIxComponent*>(AComponent);
  if (!component) return;
  std::vector<String> lines;
  QXGetProviders(component->GetGUID(), lines);
  TStringList names;
  // A string list looks for duplicates only while it is sorted, so dupIgnore would have no effect
  // without this.
  names.SetSorted(true);
  names.SetDuplicates(TDuplicates::dupIgnore);
  // Lines have the form "provider=unit" and only the part before the first "=" is kept, so
  // "Forms=Unit1" gives "Forms". Without a "=", find returns npos and substr takes the whole line.
  for (const String& line : lines) names.Add(line.substr(0, line.find(u'=')));
  AList->Assign(&names);
}

// Not wrapped in ListOrEmpty, unlike the table and generator lists: a failed connection or query
// is reported instead of showing as an empty list.
void TQXPackageNameProp::GetValueList(TPersistent* AComponent, TStrings* AList) {
  auto* proc = dynamic_cast<TQXCustomStoredProc*>(AComponent);
  if (!proc) return;
  TQXDTConnection connection(proc->GetCommand(), proc->GetName());
  connection->GetPackageNames(DTCatalog(proc->GetCatalogName()), DTSchema(proc->GetSchemaName()), GQXDTMask, AList,
                              GQXDTScope, GQXDTFullName);
}

// Catalog and schema fall back to the design-time defaults, but the package name is passed as it
// stands, even when empty.
void TQXStoredProcNameProp::GetValueList(TPersistent* AComponent, TStrings* AList) {
  auto* proc = dynamic_cast<TQXCustomStoredProc*>(AComponent);
  if (!proc) return;
  TQXDTConnection connection(proc->GetCommand(), proc->GetName());
  connection->GetStoredProcNames(DTCatalog(proc->GetCatalogName()), DTSchema(proc->GetSchemaName()),
                                 proc->GetPackageName(), GQXDTMask, AList, GQXDTScope, GQXDTFullName);
}

// Serves two kinds of component: a dataset directly, or an aggregate through the dataset it
// belongs to. An aggregate without a dataset gives an empty list.
void TQXIndexNameProp::GetValueList(TPersistent* AComponent, TStrings* AList) {
  TQXDataSet* dataSet = dynamic_cast<TQXDataSet*>(AComponent);
  if (auto* aggregate = dynamic_cast<TQXAggregate*>(AComponent)) dataSet = aggregate->GetDataSet();
  if (!dataSet) return;
  // The definitions are updated before the names are read, and the names then come from the index
  // collection, not from the definitions.
  dataSet->GetIndexDefs()->Update();
  TQXIndexes* indexes = dataSet->GetIndexes();
  for (int i = 0; i < indexes->GetCount(); ++i) AList->Add(indexes->GetItems(i)->GetName());
}

// The schema to list is found in three steps: the table's own catalog and schema, then the parts
// decoded from its current name, then the defaults for whatever is still empty. If decoding
// "sales.orders" yields the schema "sales" and no catalog, the list covers "sales" in
// GQXDTCatalog.
void TQXTableNameProp::GetValueList(TPersistent* AComponent, TStrings* AList) {
  auto* table = dynamic_cast<TQXTable*>(AComponent);
  if (!table) return;
  ListOrEmpty(AList, [&] {
    TQXDTConnection connection(table->GetCommand(), table->GetName());
    String catalog = table->GetCatalogName();
    String schema = table->GetSchemaName();
    // One of the two being set is enough to skip decoding, so a qualifier inside the table name
    // never overrides an explicit catalog or schema.
    if (catalog.empty() && schema.empty() && !table->GetTableName().empty()) {
      // Decoding a name needs the session: its dialect and its defaults.
      connection->GetConnectionMetadata(true);
      // Only catalog and schema are wanted from the decoding; the two object parts are required by
      // the call and then dropped.
      String baseObject, object;
      connection->DecodeObjectName(table->GetTableName(), catalog, schema, baseObject, object);
    }
    connection->GetTableNames(DTCatalog(catalog), DTSchema(schema), GQXDTMask, AList, GQXDTScope, GQXDTTableKinds,
                              GQXDTFullName);
  });
}

// The edited object is the options object, so the command is reached through its owner. The cast
// asks for TQXCommand, which is narrower than the TQXCustomCommand accepted by the generator list,
// and the request always uses the design-time catalog and schema.
void TQXUpdateTableNameProp::GetValueList(TPersistent* AComponent, TStrings* AList) {
  auto* options = dynamic_cast<TQXBottomUpdateOptions*>(AComponent);
  auto* command = options ? dynamic_cast<TQXCommand*>(options->GetOwner()) : nullptr;
  if (!command) return;
  ListOrEmpty(AList, [&] {
    TQXDTConnection connection(command, command->GetName());
    connection->GetTableNames(GQXDTCatalog, GQXDTSchema, GQXDTMask, AList, GQXDTScope, GQXDTTableKinds,
                              GQXDTFullName);
  });
}

// The edited object may be update options or an auto-increment field, and each leads to a
// connection by its own route. Any other object or owner adds nothing, which is not treated as an
// error.
void TQXGeneratorNameProp::GetValueList(TPersistent* AComponent, TStrings* AList) {
  auto list = [&](TQXCustomConnection* AConnection) {
    AConnection->GetGeneratorNames(GQXDTCatalog, GQXDTSchema, GQXDTMask, AList, GQXDTScope, GQXDTFullName);
  };
  // The holder lives until the lambda returns, so the connection stays acquired while the names
  // are read. When the options belong to a connection, that connection is used directly and
  // nothing is acquired or released.
  auto listOfCommand = [&](TQXCustomCommand* ACommand, const String& AObjName) {
    TQXDTConnection connection(ACommand, AObjName);
    list(connection.Get());
  };
  ListOrEmpty(AList, [&] {
    if (auto* options = dynamic_cast<TQXUpdateOptions*>(AComponent)) {
      TPersistent* owner = options->GetOwner();
      if (auto* command = dynamic_cast<TQXCustomCommand*>(owner))
        listOfCommand(command, command->GetName());
      else if (auto* connection = dynamic_cast<TQXCustomConnection*>(owner))
        list(connection);
    } else if (auto* field = dynamic_cast<TQXAutoIncField*>(AComponent)) {
      // A field whose dataset is missing, is not an adapted dataset or has no command gives no
      // names. The dataset's name, not the command's, is passed as the requester.
      auto* dataSet = dynamic_cast<TQXAdaptedDataSet*>(field->GetDataSet());
      if (dataSet && dataSet->GetCommand()) listOfCommand(dataSet->GetCommand(), dataSet->GetName());
    }
  });
}

void TQXStoreExtProp::GetValueList(TPersistent*, TStrings* AList) {
  AList->Add(u".xml");
  AList->Add(u".qxb");
}

TPropertyAttributes TQXDataMoveMapFieldEditor::GetAttributes() { return PlainListAttributes(); }

// One editor serves both sides of a mapping, and each side is looked up by its own kind. With a
// text source and a dataset destination, SourceFieldName lists the fields of the text definition
// and DestinationFieldName those of the destination dataset.
void TQXDataMoveMapFieldEditor::GetValueList(TPersistent* AComponent, TStrings* AList) {
  auto* item = dynamic_cast<TQXMappingItem*>(AComponent);
  TQXDataMove* move = item && item->GetMappings() ? item->GetMappings()->GetDataMove() : nullptr;
  if (!move) return;
  // The side is known only from the property's name; every name other than SourceFieldName counts
  // as the destination.
  const bool source = SameText(GetName(), u"SourceFieldName");
  if ((source ? move->GetSourceKind() : move->GetDestinationKind()) == TQXDataSourceKind::skText) {
    TQXTextFields* fields = move->GetTextDataDef()->GetFields();
    for (int i = 0; i < fields->GetCount(); ++i) AList->Add(fields->GetItems(i)->GetFieldName());
  } else if (TDataSet* dataSet = source ? move->GetSource() : move->GetDestination()) {
    dataSet->GetFieldNames(AList);
  }
}

// Declaration order matters: env is declared after release, so it is destroyed first, while the
// library it uses is still held. Both are cleaned up when enumeration throws as well.
void TQXODBCDriverProp::GetValueList(TPersistent* AComponent, TStrings* AList) {
  TODBCLib* lib = TODBCLib::Allocate(String(), String(), AComponent);
  struct TRelease {
    TODBCLib* FLib;
    ~TRelease() { TODBCLib::Release(FLib); }
  } release{lib};
  TODBCEnvironment env(lib, AComponent);
  String driver, attributes;
  // The attributes are fetched because the calls return them, but only the driver name is listed.
  // When DriverFirst returns false the list stays empty.
  for (bool more = env.DriverFirst(driver, attributes); more; more = env.DriverNext(driver, attributes))
    AList->Add(driver);
}

// =============================================================================================
// Pickers

TPropertyAttributes TQXFileNameProp::GetAttributes() { return DialogAttributes(); }

// Subclasses supply only the filter and the default extension. The dialog starts in the folder of
// the current value, so "/etc/qx/conn.ini" opens "/etc/qx/", and an empty value gives no starting
// folder.
void TQXFileNameProp::Edit() {
  TQXFileRequest request;
  request.FFilter = GetFilter();
  request.FDefaultExt = GetDefaultExt();
  request.FFileName = GetValue();
  request.FInitialDir = ExtractFilePath(request.FFileName);
  if (QXPrompts()->OpenFile(request)) SetValue(request.FFileName);
}

TPropertyAttributes TQXFolderProp::GetAttributes() { return DialogAttributes(); }

// The picker is not given the current value, so unlike the file picker it does not start from it.
void TQXFolderProp::Edit() {
  String folder = QXBrowseForFolder(u"Select folder");
  if (!folder.empty()) SetValue(folder);
}

// =============================================================================================
// Field lists

TPropertyAttributes TQXFieldsProp::GetAttributes() { return DialogAttributes(); }

// The shared flow of all field-list properties; subclasses change only where the fields come from
// and the caption. The dialog edits a local copy, so the property is untouched unless EditFields
// returns true.
void TQXFieldsProp::Edit() {
  TDataSet* dataSet = nullptr;
  String caption;
  GetFieldsSource(dataSet, caption);
  if (!dataSet) return;
  String fields = GetValue();
  if (TfrmQXGUIxFormsFields::EditFields(fields, dataSet, caption)) SetValue(fields);
}

void TQXFieldsProp::GetFieldsSource(TDataSet*& ADataSet, String& ACaption) {
  ADataSet = dynamic_cast<TDataSet*>(GetComponent(0));
  ACaption = u"Select field names";
}

// The property may sit on an index or on a dataset, so the index is tried first.
// TQXIndexFieldNamesSimpleProp inherits this unchanged.
void TQXIndexFieldNamesProp::GetFieldsSource(TDataSet*& ADataSet, String& ACaption) {
  if (auto* index = dynamic_cast<TQXIndex*>(GetComponent(0)))
    ADataSet = index->GetDataSet();
  else
    ADataSet = dynamic_cast<TDataSet*>(GetComponent(0));
  ACaption = u"Select sort field list";
}

// The names offered belong to the master dataset, not to the one being edited. If the master
// source or its dataset is missing, ADataSet becomes null and no dialog opens.
void TQXMasterFieldsProp::GetFieldsSource(TDataSet*& ADataSet, String& ACaption) {
  auto* dataSet = dynamic_cast<TQXDataSet*>(GetComponent(0));
  TDataSource* master = dataSet ? dataSet->GetMasterSource() : nullptr;
  ADataSet = master ? master->GetDataSet() : nullptr;
  ACaption = u"Select master dataset field list";
}

void TQXAutoIncFieldsProp::GetFieldsSource(TDataSet*& ADataSet, String& ACaption) {
  ADataSet = OptionsDataSet(GetComponent(0));
  ACaption = u"Select auto incremented field list";
}

// The inherited call finds the dataset but also sets its own caption, so the caption must be
// replaced after it, not before.
void TQXKeyFieldsProp::GetFieldsSource(TDataSet*& ADataSet, String& ACaption) {
  TQXAutoIncFieldsProp::GetFieldsSource(ADataSet, ACaption);
  ACaption = u"Select primary key field list";
}

// =============================================================================================
// SQL text

void TQXSQLProperty::Edit() {
  TStringListProperty::Edit();
  // The inspector shows a list's text only when the selection is set again.
  if (IDesigner* designer = GetDesigner()) {
    // The selection has to be copied before it is cleared, or there would be nothing to restore.
    // This also happens after a cancelled edit, because the base Edit returns no result.
    std::vector<TPersistent*> selection;
    designer->GetSelections(selection);
    designer->SetSelections({});
    designer->SetSelections(selection);
  }
}

// =============================================================================================
// Units

namespace {

// A component matches the row when it inherits from at least one of FClasses. FUnits holds bare
// pointers, so its entries must outlive the table, as string literals do.
struct TQXUnitsRow {
  std::vector<TClass> FClasses;
  std::vector<const char16_t*> FUnits;
  // Then the unit of the dialog component's provider.
  bool FProviderUnit = false;
};

// In the order the units are reported; a component matching several rows reports each.
const std::vector<TQXUnitsRow>& UnitsTable() {
  // Built on the first call and kept afterwards, so the class references are taken at that moment
  // and not during static initialization.
  static const std::vector<TQXUnitsRow> rows = {
      {{TQXDataSet::StaticClass()}, {u"uQXStanIntf", u"uQXStanOption", u"uQXStanParam", u"uQXStanError", u"uQXDatSManager"}},
      {{TQXAdaptedDataSet::StaticClass()}, {u"uQXPhysIntf", u"uQXDAptIntf"}},
      {{TQXRdbmsDataSet::StaticClass()}, {u"uQXStanAsync", u"uQXDAptManager"}},
      {{TQXCustomManager::StaticClass()},
       {u"uQXStanIntf", u"uQXStanOption", u"uQXStanError", u"uQXGUIxIntf", u"uQXPhysIntf", u"uQXStanDef",
        u"uQXPhysManager"}},
      {{TQXCustomConnection::StaticClass()},
       {u"uQXStanIntf", u"uQXStanOption", u"uQXStanError", u"uQXGUIxIntf", u"uQXPhysIntf", u"uQXStanDef",
        u"uQXStanPool", u"uQXStanAsync", u"uQXPhysManager"}},
      {{TQXCustomCommand::StaticClass()},
       {u"uQXStanIntf", u"uQXStanOption", u"uQXStanError", u"uQXStanParam", u"uQXDatSManager", u"uQXPhysIntf",
        u"uQXDAptIntf", u"uQXStanAsync"}},
      {{TQXUpdateSQL::StaticClass()}, {u"uQXStanIntf", u"uQXStanParam", u"uQXPhysIntf"}},
      {{TQXCustomTableAdapter::StaticClass(), TQXCustomSchemaAdapter::StaticClass()},
       {u"uQXStanIntf", u"uQXStanOption", u"uQXDatSManager", u"uQXPhysIntf", u"uQXDAptIntf", u"uQXDAptManager"}},
      {{TQXScript::StaticClass()}, {u"uQXGUIxIntf", u"uQXStanAsync", u"uQXCompScriptCommands"}},
      {{TQXGUIxFormsQBldrDialog::StaticClass()}, {u"uQXGUIxIntf"}},
      {{TQXGUIxComponent::StaticClass()}, {u"uQXGUIxIntf"}, true},
      {{TQXPhysSQLiteDriverLink::StaticClass()}, {u"uQXStanExprFuncs"}},
      {{TQXSQLiteFunction::StaticClass()}, {u"uQXPhysSQLiteWrapper"}},
      {{TQXSQLiteValidate::StaticClass()}, {u"uQXStanAsync"}},
      {{TQXASAService::StaticClass()}, {u"uQXPhysASAWrapper"}},
  };
  return rows;
}

}  // namespace

// Lines without "=" are skipped, since they name no unit. For "Forms=Unit1" the "=" is at position
// 5, so exactly "Forms" is compared with the provider: "Form" does not match, and a match returns
// "Unit1".
String QXProviderUnit(TQXGUIxComponent* AComponent) {
  std::vector<String> lines;
  QXGetProviders(AComponent->GetGUID(), lines);
  const String provider = AComponent->GetProvider();
  for (const String& line : lines) {
    const size_t eq = line.find(u'=');
    if (eq != String::npos && line.compare(0, eq, provider) == 0) return line.substr(eq + 1);
  }
  return String();
}

// Walks the components owned by the designer's root, whatever is selected. Units are not collected
// or compared, so AProc receives the same name again when several components or rows need it.
void TQXSelectionEditor::RequiresUnits(const TGetStrProc& AProc) {
  TComponent* root = GetDesigner() ? GetDesigner()->GetRoot() : nullptr;
  if (!root) return;
  for (int i = 0; i < root->GetComponentCount(); ++i) {
    TComponent* component = root->GetComponents(i);
    // The search goes on after a match. A component that inherits from both TQXDataSet and
    // TQXAdaptedDataSet therefore reports the five units of the first row and then the two of the
    // second.
    for (const TQXUnitsRow& row : UnitsTable()) {
      const bool matches = std::any_of(row.FClasses.begin(), row.FClasses.end(),
                                       [&](TClass AClass) { return component->InheritsFrom(AClass); });
      if (!matches) continue;
      for (const char16_t* unit : row.FUnits) AProc(unit);
      if (row.FProviderUnit) {
        // The static_cast relies on the flag being set only on the row whose single class is
        // TQXGUIxComponent. Setting it on a row with another class would make the cast invalid.
        const String unit = QXProviderUnit(static_cast<TQXGUIxComponent*>(component));
        if (!unit.empty()) AProc(unit);
      }
    }
  }
}

// =============================================================================================
// Registration

namespace {

// The property is matched by its name as text, so a misspelled or renamed property still compiles
// but no longer gets its editor. The null argument leaves the type open beyond being a string.
void RegisterString(TClass AComponentClass, const String& APropName, TClass AEditorClass) {
  RegisterPropertyEditor(TTypeKind::tkString, nullptr, AComponentClass, APropName, AEditorClass);
}

}  // namespace

// Passed as a function pointer to QXDesignRunRegistration by the start-up entry, which runs it
// with the host's registrar.
void Register() {
  // 1. The palette. Not built yet, so not on it: the Oracle and Advantage links and the Advantage
  // services. The developers' page holds Qt widgets, which are not components of the class
  // registry.
  RegisterComponents(u"Quonix",
                     {TQXManager::StaticClass(), TQXConnection::StaticClass(), TQXTransaction::StaticClass(),
                      TQXCommand::StaticClass(), TQXTableAdapter::StaticClass(), TQXSchemaAdapter::StaticClass(),
                      TQXMemTable::StaticClass(), TQXQuery::StaticClass(), TQXStoredProc::StaticClass(),
                      TQXTable::StaticClass(), TQXUpdateSQL::StaticClass(), TQXDataMove::StaticClass(),
                      TQXScript::StaticClass(), TQXMetaInfoQuery::StaticClass(), TQXEventAlerter::StaticClass(),
                      TQXLocalSQL::StaticClass()});
  RegisterComponents(u"Quonix UI",
                     {TQXGUIxErrorDialog::StaticClass(), TQXGUIxLoginDialog::StaticClass(),
                      TQXGUIxAsyncExecuteDialog::StaticClass(), TQXGUIxScriptDialog::StaticClass(),
                      TQXGUIxWaitCursor::StaticClass(), TQXGUIxFormsQBldrDialog::StaticClass()});
  RegisterComponents(u"Quonix Links",
                     {TQXMoniRemoteClientLink::StaticClass(), TQXMoniCustomClientLink::StaticClass(),
                      TQXMoniFlatFileClientLink::StaticClass(), TQXPhysDB2DriverLink::StaticClass(),
                      TQXPhysMSSQLDriverLink::StaticClass(), TQXPhysODBCDriverLink::StaticClass(),
                      TQXPhysMSAccessDriverLink::StaticClass(), TQXPhysMySQLDriverLink::StaticClass(),
                      TQXPhysASADriverLink::StaticClass(), TQXPhysIBDriverLink::StaticClass(),
                      TQXPhysPgDriverLink::StaticClass(), TQXPhysSQLiteDriverLink::StaticClass()});
  RegisterComponents(u"Quonix Services",
                     {TQXMSAccessService::StaticClass(), TQXIBBackup::StaticClass(), TQXIBRestore::StaticClass(),
                      TQXIBNBackup::StaticClass(), TQXIBNRestore::StaticClass(), TQXIBValidate::StaticClass(),
                      TQXIBTrace::StaticClass(), TQXIBSecurity::StaticClass(), TQXSQLiteFunction::StaticClass(),
                      TQXSQLiteCollation::StaticClass(), TQXSQLiteRTree::StaticClass(),
                      TQXSQLiteBackup::StaticClass(), TQXSQLiteValidate::StaticClass(),
                      TQXSQLiteSecurity::StaticClass(), TQXASABackup::StaticClass(),
                      TQXASAValidate::StaticClass()});

  // 2. Field classes.
  RegisterFields({TQXWideMemoField::StaticClass(), TQXAutoIncField::StaticClass(),
                  TQXSQLTimeIntervalField::StaticClass(), TQXXMLField::StaticClass()});

  // 3. Editors, by the class they apply to. The manager has no provider property of its own
  // here, and the default store extension belongs to the top-level resource options.
  RegisterString(TQXCustomManager::StaticClass(), u"ConnectionDefFileName", TQXConnectionDefFileNameProp::StaticClass());
  RegisterString(TQXCustomManager::StaticClass(), u"DriverDefFileName", TQXConnectionDefFileNameProp::StaticClass());
  RegisterSelectionEditor(TQXCustomManager::StaticClass(), TQXSelectionEditor::StaticClass());

  RegisterString(TQXGUIxComponent::StaticClass(), u"Provider", TQXProviderProp::StaticClass());
  RegisterSelectionEditor(TQXGUIxComponent::StaticClass(), TQXSelectionEditor::StaticClass());

  RegisterString(TQXCustomConnection::StaticClass(), u"ConnectionDefName", TQXConnectionDefNameProp::StaticClass());
  RegisterString(TQXCustomConnection::StaticClass(), u"DriverName", TQXDriverNameProp::StaticClass());
  RegisterComponentEditor(TQXCustomConnection::StaticClass(), TQXConnectionEditor::StaticClass());
  RegisterSelectionEditor(TQXCustomConnection::StaticClass(), TQXSelectionEditor::StaticClass());

  RegisterString(TQXCustomCommand::StaticClass(), u"ConnectionName", TQXConnectionNameProp::StaticClass());
  RegisterSelectionEditor(TQXCustomCommand::StaticClass(), TQXSelectionEditor::StaticClass());
  RegisterComponentEditor(TQXCustomCommand::StaticClass(), TQXCommandEditor::StaticClass());

  RegisterString(TQXAggregate::StaticClass(), u"IndexName", TQXIndexNameProp::StaticClass());

  RegisterString(TQXIndex::StaticClass(), u"Fields", TQXIndexFieldNamesProp::StaticClass());
  // The Simple class adds no behaviour of its own, so both properties open the same dialog as
  // Fields.
  RegisterString(TQXIndex::StaticClass(), u"CaseInsFields", TQXIndexFieldNamesSimpleProp::StaticClass());
  RegisterString(TQXIndex::StaticClass(), u"DescFields", TQXIndexFieldNamesSimpleProp::StaticClass());

  RegisterString(TQXDataSet::StaticClass(), u"IndexName", TQXIndexNameProp::StaticClass());
  RegisterString(TQXDataSet::StaticClass(), u"IndexFieldNames", TQXIndexFieldNamesProp::StaticClass());
  RegisterString(TQXDataSet::StaticClass(), u"MasterFields", TQXMasterFieldsProp::StaticClass());
  RegisterSelectionEditor(TQXDataSet::StaticClass(), TQXSelectionEditor::StaticClass());
  // Queries and stored procedures are given editors of their own below, while TQXTable is
  // registered with this same one again.
  RegisterComponentEditor(TQXDataSet::StaticClass(), TQXDataSetEditor::StaticClass());

  RegisterString(TQXAutoIncField::StaticClass(), u"GeneratorName", TQXGeneratorNameProp::StaticClass());

  RegisterString(TQXRdbmsDataSet::StaticClass(), u"ConnectionName", TQXConnectionNameProp::StaticClass());

  RegisterComponentEditor(TQXCustomQuery::StaticClass(), TQXQueryEditor::StaticClass());

  // The component class is null, so the editor is tied to no single component: it applies to
  // TStrings properties with either of these two names.
  for (const char16_t* name : {u"SQL", u"CommandText"})
    RegisterPropertyEditor(TTypeKind::tkClass, TStrings::StaticClass(), nullptr, name, TQXSQLProperty::StaticClass());

  RegisterString(TQXCustomStoredProc::StaticClass(), u"PackageName", TQXPackageNameProp::StaticClass());
  RegisterString(TQXCustomStoredProc::StaticClass(), u"StoredProcName", TQXStoredProcNameProp::StaticClass());
  RegisterComponentEditor(TQXCustomStoredProc::StaticClass(), TQXStoredProcEditor::StaticClass());

  RegisterString(TQXUpdateSQL::StaticClass(), u"ConnectionName", TQXConnectionNameProp::StaticClass());
  RegisterComponentEditor(TQXUpdateSQL::StaticClass(), TQXUpdateSQLEditor::StaticClass());

  RegisterString(TQXDataMove::StaticClass(), u"TextFileName", TQXTextFileNameProp::StaticClass());
  RegisterString(TQXDataMove::StaticClass(), u"LogFileName", TQXLogFileNameProp::StaticClass());
  RegisterComponentEditor(TQXDataMove::StaticClass(), TQXDataMoveEditor::StaticClass());

  // Both properties share one editor that tells the sides apart by the text "SourceFieldName", so
  // a renamed property must be changed in TQXDataMoveMapFieldEditor::GetValueList too.
  RegisterString(TQXMappingItem::StaticClass(), u"SourceFieldName", TQXDataMoveMapFieldEditor::StaticClass());
  RegisterString(TQXMappingItem::StaticClass(), u"DestinationFieldName", TQXDataMoveMapFieldEditor::StaticClass());

  // The script has no default driver of its own here (its options carry the driver).
  RegisterString(TQXScript::StaticClass(), u"SQLScriptFileName", TQXSQLScriptFileNameProp::StaticClass());
  RegisterComponentEditor(TQXScript::StaticClass(), TQXScriptEditor::StaticClass());

  RegisterString(TQXTable::StaticClass(), u"TableName", TQXTableNameProp::StaticClass());
  RegisterComponentEditor(TQXTable::StaticClass(), TQXDataSetEditor::StaticClass());

  // These properties live on the options object, so GetComponent(0) returns the options and the
  // editors have to go through the owner to reach a command or dataset.
  RegisterString(TQXBottomUpdateOptions::StaticClass(), u"UpdateTableName", TQXUpdateTableNameProp::StaticClass());
  RegisterString(TQXBottomUpdateOptions::StaticClass(), u"AutoIncFields", TQXAutoIncFieldsProp::StaticClass());
  RegisterString(TQXBottomUpdateOptions::StaticClass(), u"KeyFields", TQXKeyFieldsProp::StaticClass());

  RegisterString(TQXUpdateOptions::StaticClass(), u"GeneratorName", TQXGeneratorNameProp::StaticClass());

  RegisterString(TQXTopResourceOptions::StaticClass(), u"DefaultStoreFolder", TQXFolderProp::StaticClass());
  RegisterString(TQXTopResourceOptions::StaticClass(), u"BackupFolder", TQXFolderProp::StaticClass());

  RegisterString(TQXTopResourceOptions::StaticClass(), u"DefaultStoreExt", TQXStoreExtProp::StaticClass());
  RegisterString(TQXBottomResourceOptions::StaticClass(), u"PersistentFileName",
                 TQXPersistentFileNameProp::StaticClass());

  RegisterString(TQXGUIxFormsQBldrDialog::StaticClass(), u"ConnectionName", TQXConnectionNameProp::StaticClass());
  RegisterComponentEditor(TQXGUIxFormsQBldrDialog::StaticClass(), TQXGUIxFormsQBldrDialogEditor::StaticClass());

  RegisterString(TQXPhysDriverLink::StaticClass(), u"VendorLib", TQXVendorLibProp::StaticClass());
  RegisterString(TQXPhysDriverLink::StaticClass(), u"VendorHome", TQXFolderProp::StaticClass());

  // Reuses the VendorLib picker, so the filter and default extension for the tool library are the
  // same.
  RegisterString(TQXPhysASADriverLink::StaticClass(), u"ToolLib", TQXVendorLibProp::StaticClass());

  RegisterString(TQXPhysODBCBaseDriverLink::StaticClass(), u"ODBCDriver", TQXODBCDriverProp::StaticClass());

  // 4. The IDE menu.
  RegisterPackageWizard(std::make_unique<TQXExpert>());
}

}  // namespace Quonix
