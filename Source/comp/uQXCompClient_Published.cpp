// The published-property tables of the components: what a form stores of each one, by name, in
// the order the components publish it. Only values that differ from a row's default are written
// (ObjectToText, ComponentToText); option sets write only the values assigned on the component
// itself; references to other components are written by name and resolved once the whole form
// is read (ReadComponentText). Events are set in code and are not streamed.
//
// Secrets: the connection's Params never carry a password (or another secret key) into the
// stored form; a stored connection gets it at run time (login dialog, OnLogin, or its
// connection definition).
#include "RtlObjText.h"
#include "uQXCompClient.h"
#include "uQXStanDef.h"
#include "uQXStanError.h"
#include "uQXStanFactory.h"

namespace Quonix {

namespace {

// A getter that is not const (it answers an option set or reaches through an interface) read
// for the table; reading changes nothing.
template <class T, auto Getter>
auto Read(const T* AObject) {
  // The getter is a template argument, so each instance is a plain function on a const object and
  // fits a row in the same way as a const getter. The cast holds only while the component itself
  // was not created const. A getter listed this way must leave the stored state alone, since the
  // writer calls it just to compare a value with its default.
  return (const_cast<T*>(AObject)->*Getter)();
}

// The four option sets of a component that holds an option container, in published order.
template <class T, class TResource, class TUpdate>
void OptionProps(TPropTableBuilder<T>& ABuilder) {
  // Resource and update options are cast down without a check, so a table must name the classes
  // its component really holds: the manager and the connection pass TQXTopResourceOptions with
  // TQXUpdateOptions, commands and datasets pass TQXBottomResourceOptions with
  // TQXBottomUpdateOptions. A wrong pair would still compile and then read the object through the
  // wrong type. The rows have no default here, because each set decides for itself which values it
  // writes.
  ABuilder.Prop(u"FetchOptions", &Read<T, &T::GetFetchOptions>, &T::SetFetchOptions)
      .Prop(u"FormatOptions", &Read<T, &T::GetFormatOptions>, &T::SetFormatOptions)
      .Prop(u"ResourceOptions", +[](const T* o) -> TResource* { return static_cast<TResource*>(Read<T, &T::GetResourceOptions>(o)); },
            &T::SetResourceOptions)
      .Prop(u"UpdateOptions", +[](const T* o) -> TUpdate* { return static_cast<TUpdate*>(Read<T, &T::GetUpdateOptions>(o)); },
            &T::SetUpdateOptions);
}

// Activation (Active, Connected) is stored only for a component placed on a form (one with an
// owner): a free component would be opened by reading it back, before whoever reads it has wired
// it to its connection.
template <class T>
bool IsPlaced(const T* AComponent) {
  return AComponent->GetOwner() != nullptr;
}

// With both items present the usage row equals its default and nothing is written; only a usage
// narrowed to one item, or to none, reaches the form.
const TQXStoredActivationUsage CBothUsages{TQXStoredActivationUsageItem::auDesignTime,
                                           TQXStoredActivationUsageItem::auRunTime};

// The rows every published dataset starts with: activation, filtering, indexes, aggregates,
// constraints and the master link.
template <class T>
void DataSetProps(TPropTableBuilder<T>& ABuilder) {
  // Each default has to equal what a new component holds. A value equal to it is left out of the
  // form, so after reading the component keeps what its constructor gave it: if a constructor set
  // AutoCalcFields to false while the row said true, a stored true would come back as false. The
  // setter of Indexes copies into the dataset's own collection, so the collection passed in stays
  // with the caller.
  ABuilder.Prop(u"ActiveStoredUsage", &T::GetActiveStoredUsage, &T::SetActiveStoredUsage)
      .Default(CBothUsages)
      .Prop(u"Active", &T::GetActive, &T::SetActive)
      .Default(false)
      .Stored(&IsPlaced<T>)
      .Prop(u"AutoCalcFields", &T::GetAutoCalcFields, &T::SetAutoCalcFields)
      .Default(true)
      .Prop(u"Filtered", &T::GetFiltered, &T::SetFiltered)
      .Default(false)
      .Prop(u"FilterOptions", &T::GetFilterOptions, &T::SetFilterOptions)
      .Default(TFilterOptions{})
      .Prop(u"Filter", +[](const T* o) { return String(o->GetFilter()); }, &T::SetFilter)
      .Default(u"")
      // Before FilterChanges, which an RDBMS dataset takes only in cached updates mode (511).
      .Prop(u"CachedUpdates", &Read<T, &T::GetCachedUpdates>, &T::SetCachedUpdates)
      .Default(false)
      .Prop(u"FilterChanges", &T::GetFilterChanges, &T::SetFilterChanges)
      .Default(TQXUpdateRecordTypes{TQXUpdateRecordType::rtModified, TQXUpdateRecordType::rtInserted,
                                    TQXUpdateRecordType::rtUnmodified})
      .Prop(u"Indexes", +[](const T* o) { return o->GetIndexes(); }, +[](T* o, TQXIndexes* v) { o->GetIndexes()->Assign(v); })
      .Stored(+[](const T* o) { return o->GetIndexes()->GetCount() > 0; })
      .Prop(u"IndexesActive", &T::GetIndexesActive, &T::SetIndexesActive)
      .Default(true)
      .Prop(u"IndexName", +[](const T* o) { return String(o->GetIndexName()); }, &T::SetIndexName)
      .Default(u"")
      .Prop(u"IndexFieldNames", &Read<T, &T::GetIndexFieldNames>, &T::SetIndexFieldNames)
      .Default(u"")
      .Prop(u"Aggregates", &T::GetAggregates, &T::SetAggregates)
      .Stored(+[](const T* o) { return o->GetAggregates()->GetCount() > 0; })
      .Prop(u"AggregatesActive", &T::GetAggregatesActive, &T::SetAggregatesActive)
      .Default(false)
      .Prop(u"ConstraintsEnabled", &T::GetConstraintsEnabled, &T::SetConstraintsEnabled)
      .Default(false)
      .Prop(u"MasterSource", &T::GetMasterSource, &T::SetMasterSource)
      .Prop(u"MasterFields", +[](const T* o) { return String(o->GetMasterFields()); }, &T::SetMasterFields)
      .Default(u"")
      .Prop(u"LocalSQL", &T::GetLocalSQL, &T::SetLocalSQL);
}

// After the binding rows of an RDBMS dataset: its transactions, schema adapter, options and
// update object.
template <class T>
void RdbmsProps(TPropTableBuilder<T>& ABuilder) {
  // Called after DataSetProps and BindingProps, so the connection stands in the form ahead of the
  // transactions. The update object is added by each table itself, after the options.
  ABuilder.Prop(u"Transaction", &T::GetTransaction, &T::SetTransaction)
      .Prop(u"UpdateTransaction", &T::GetUpdateTransaction, &T::SetUpdateTransaction)
      .Prop(u"SchemaAdapter", &T::GetSchemaAdapter, &T::SetSchemaAdapter);
  OptionProps<T, TQXBottomResourceOptions, TQXBottomUpdateOptions>(ABuilder);
}

// The connection's parameters as stored: every line except those of secret keys.
TStrings* StoredParams(const TQXConnection* AConnection) {
  // One list per thread is reused by every call. The pointer stays valid, but the next call on the
  // same thread, even for another connection, replaces the lines behind it. Use or copy the result
  // before asking again, and do not free it.
  thread_local TStringList stored;
  stored.Clear();
  TStrings* params = AConnection->GetParams();
  // The test looks at the key, the part before the equals sign; lines that pass are copied whole
  // and in their order. With the lines DriverID=SQLite and Password=abc, just the first one is
  // stored.
  for (int i = 0; i < params->GetCount(); ++i)
    if (!QXIsSecretKey(params->GetNames(i))) stored.Add(params->Get(i));
  return &stored;
}

}  // namespace

// =============================================================================================
// Manager, connection, transaction, event alerter

const TPropTable& TQXManager::StaticPropTable() {
  using T = TQXManager;
  // The table is built by the first call and shared from then on. Initialization of a local static
  // runs once even when several threads arrive together, and the returned reference stays good
  // until the program ends. The other tables with rows are built in the same way, so a row must
  // not depend on the state of a particular object at build time.
  static const TPropTable table = [] {
    TPropTable t;
    TPropTableBuilder<T> b(t);
    // The two file name rows are decided by the file name held in the definition storage, not by
    // what the getters answer: while the storage has none, nothing is written even if a getter
    // gives a name. The driver definitions are reached through QXPhysManager(), so that test has
    // no use for the object it is given.
    b.Prop(u"DriverDefFileAutoLoad", &Read<T, &T::GetDriverDefFileAutoLoad>, &T::SetDriverDefFileAutoLoad)
        .Default(true)
        .Prop(u"DriverDefFileName", &Read<T, &T::GetDriverDefFileName>, &T::SetDriverDefFileName)
        .Stored(+[](const T*) { return !QXPhysManager()->GetDriverDefs()->GetStorage()->GetFileName().empty(); })
        .Prop(u"ConnectionDefFileAutoLoad", &Read<T, &T::GetConnectionDefFileAutoLoad>,
              &T::SetConnectionDefFileAutoLoad)
        .Default(true)
        .Prop(u"ConnectionDefFileName", &Read<T, &T::GetConnectionDefFileName>, &T::SetConnectionDefFileName)
        .Stored(+[](const T* o) {
          return !const_cast<T*>(o)->GetConnectionDefs()->GetStorage()->GetFileName().empty();
        })
        // Without a wait cursor (no dialogs in the process) there is nothing but the default.
        .Prop(u"WaitCursor",
              +[](const T* o) {
                // The request passes false and the result is tested, so an absent cursor leads to
                // gcrSQLWait instead of a call to the getter. That is also the row's default, so
                // such a process writes no WaitCursor at all.
                IPtr<IQXGUIxWaitCursor> cursor;
                QXCreateInterface(cursor, false);
                return cursor ? Read<T, &T::GetWaitCursor>(o) : TQXGUIxScreenCursor::gcrSQLWait;
              },
              &T::SetWaitCursor)
        .Default(TQXGUIxScreenCursor::gcrSQLWait)
        .Prop(u"SilentMode", &T::GetSilentMode, &T::SetSilentMode)
        .Default(false);
    OptionProps<T, TQXTopResourceOptions, TQXUpdateOptions>(b);
    // Active closes the table: rows are written in table order, so the definition files, the
    // cursor and the options stand before it in the form. New rows that matter for activation
    // belong above this one.
    b.Prop(u"ActiveStoredUsage", &T::GetActiveStoredUsage, &T::SetActiveStoredUsage)
        .Default(CBothUsages)
        .Prop(u"Active", &Read<T, &T::GetActive>, &T::SetActive)
        .Default(false)
        .Stored(&IsPlaced<T>);
    return t;
  }();
  return table;
}

const TPropTable& TQXConnection::StaticPropTable() {
  using T = TQXConnection;
  static const TPropTable table = [] {
    TPropTable t;
    TPropTableBuilder<T> b(t);
    // Both live in Params, which is stored.
    b.Prop(u"ConnectionDefName", &T::GetConnectionDefName, &T::SetConnectionDefName)
        .NotStored()
        .Prop(u"DriverName", &T::GetDriverName, &T::SetDriverName)
        .NotStored()
        .Prop(u"ConnectionName", &T::GetConnectionName, &T::SetConnectionName)
        .Default(u"")
        .Prop(u"Params", &StoredParams, &T::SetParams);
    // Params and the options come ahead of Connected in the stored order, so the values a
    // connection is opened with are already given when the reader meets the activation row.
    OptionProps<T, TQXTopResourceOptions, TQXUpdateOptions>(b);
    b.Prop(u"TxOptions", &T::GetTxOptions, &T::SetTxOptions)
        .Prop(u"ConnectedStoredUsage", &T::GetConnectedStoredUsage, &T::SetConnectedStoredUsage)
        .Default(CBothUsages)
        .Prop(u"Connected", &T::GetConnected, &T::SetConnected)
        .Default(false)
        .Stored(&IsPlaced<T>)
        .Prop(u"LoginDialog", &T::GetLoginDialog, &T::SetLoginDialog)
        .Prop(u"LoginPrompt", &T::GetLoginPrompt, &T::SetLoginPrompt)
        .Default(true)
        .Prop(u"Transaction", &T::GetTransaction, &T::SetTransaction)
        .Prop(u"UpdateTransaction", &T::GetUpdateTransaction, &T::SetUpdateTransaction);
    return t;
  }();
  return table;
}

const TPropTable& TQXTransaction::StaticPropTable() {
  using T = TQXTransaction;
  static const TPropTable table = [] {
    TPropTable t;
    TPropTableBuilder<T>(t)
        .Prop(u"Options", &T::GetOptions, &T::SetOptions)
        .Prop(u"Connection", &T::GetConnection, &T::SetConnection);
    return t;
  }();
  return table;
}

const TPropTable& TQXEventAlerter::StaticPropTable() {
  using T = TQXEventAlerter;
  static const TPropTable table = [] {
    TPropTable t;
    TPropTableBuilder<T>(t)
        .Prop(u"Active", &T::GetActive, &T::SetActive)
        .Default(false)
        .Stored(&IsPlaced<T>)
        .Prop(u"Connection", &T::GetConnection, &T::SetConnection)
        .Prop(u"Names", &T::GetNames, &T::SetNames)
        .Prop(u"Options", &T::GetOptions, &T::SetOptions);
    return t;
  }();
  return table;
}

// =============================================================================================
// Commands

namespace {

// What a meta-info command and a meta-info query ask for.
template <class T>
void MetaInfoProps(TPropTableBuilder<T>& ABuilder) {
  // Shared by the meta-info command and the meta-info query, so a change of a default here touches
  // both, and both constructors have to agree with it. A component that asks for the tables, views
  // and synonyms of its own scope, with no wildcard or names set, writes none of these rows.
  ABuilder.Prop(u"MetaInfoKind", &T::GetMetaInfoKind, &T::SetMetaInfoKind)
      .Default(TQXPhysMetaInfoKind::mkTables)
      .Prop(u"TableKinds", &T::GetTableKinds, &T::SetTableKinds)
      .Default(TQXPhysTableKinds{TQXPhysTableKind::tkSynonym, TQXPhysTableKind::tkTable, TQXPhysTableKind::tkView})
      .Prop(u"Wildcard", &T::GetWildcard, &T::SetWildcard)
      .Default(u"")
      .Prop(u"ObjectScopes", &T::GetObjectScopes, &T::SetObjectScopes)
      .Default(TQXPhysObjectScopes{TQXPhysObjectScope::osMy})
      .Prop(u"CatalogName", &T::GetCatalogName, &T::SetCatalogName)
      .Default(u"")
      .Prop(u"SchemaName", &T::GetSchemaName, &T::SetSchemaName)
      .Default(u"")
      .Prop(u"BaseObjectName", &T::GetBaseObjectName, &T::SetBaseObjectName)
      .Default(u"");
}

template <class T>
void CommandBindingProps(TPropTableBuilder<T>& ABuilder) {
  // At most one of the two rows is written, chosen by how the component is bound: bbName gives the
  // name, if it is not empty, and bbObject gives the reference. Storing both would bind twice on
  // reading, and the later row would replace the binding made by the earlier one.
  ABuilder.Prop(u"ConnectionName", &T::GetConnectionName, &T::SetConnectionName)
      .Stored(+[](const T* o) { return o->GetBindedBy() == TQXBindedBy::bbName && !o->GetConnectionName().empty(); })
      .Prop(u"Connection", &T::GetConnection, &T::SetConnection)
      .Stored(+[](const T* o) { return o->GetBindedBy() == TQXBindedBy::bbObject; });
}

}  // namespace

const TPropTable& TQXCommand::StaticPropTable() {
  using T = TQXCommand;
  static const TPropTable table = [] {
    TPropTable t;
    TPropTableBuilder<T> b(t);
    // The binding goes first, so the transaction, the object names and the text follow a
    // connection that is already named in the form.
    CommandBindingProps(b);
    b.Prop(u"Transaction", &T::GetTransaction, &T::SetTransaction)
        .Prop(u"CatalogName", &T::GetCatalogName, &T::SetCatalogName)
        .Default(u"")
        .Prop(u"SchemaName", &T::GetSchemaName, &T::SetSchemaName)
        .Default(u"")
        .Prop(u"BaseObjectName", &T::GetBaseObjectName, &T::SetBaseObjectName)
        .Default(u"")
        .Prop(u"Overload", &T::GetOverload, &T::SetOverload)
        .Default(0);
    OptionProps<T, TQXBottomResourceOptions, TQXBottomUpdateOptions>(b);
    // CommandKind stands before CommandText, and Active after both, so the stored order gives a
    // fixed kind first, then the text, and asks for activation once the command is described.
    b.Prop(u"CommandKind", &T::GetCommandKind, &T::SetCommandKind)
        .Stored(+[](const T* o) {
          // Only a kind marked as fixed is worth keeping. One that is not fixed is left out
          // whatever its value, and so is skUnknown, which says nothing even when fixed.
          return o->GetFixedCommandKind() && o->GetCommandKind() != TQXPhysCommandKind::skUnknown;
        })
        .Prop(u"CommandText", &T::GetCommandText, &T::SetCommandText)
        .Prop(u"ActiveStoredUsage", &T::GetActiveStoredUsage, &T::SetActiveStoredUsage)
        .Default(CBothUsages)
        .Prop(u"Active", &T::GetActive, &T::SetActive)
        .Default(false)
        .Stored(&IsPlaced<T>);
    return t;
  }();
  return table;
}

const TPropTable& TQXMetaInfoCommand::StaticPropTable() {
  using T = TQXMetaInfoCommand;
  static const TPropTable table = [] {
    TPropTable t;
    TPropTableBuilder<T> b(t);
    // Unlike the plain command, this one puts Active first, has no usage row beside it and
    // publishes just one of the four option sets. That is why the rows are listed one by one
    // instead of through OptionProps.
    b.Prop(u"Active", &T::GetActive, &T::SetActive).Default(false).Stored(&IsPlaced<T>);
    CommandBindingProps(b);
    b.Prop(u"FormatOptions", &Read<T, &T::GetFormatOptions>, &T::SetFormatOptions)
        .Prop(u"Overload", &T::GetOverload, &T::SetOverload)
        .Default(0)
        .Prop(u"ObjectName", &T::GetObjectName, &T::SetObjectName)
        .Default(u"");
    MetaInfoProps(b);
    return t;
  }();
  return table;
}

// =============================================================================================
// Datasets

const TPropTable& TQXIndex::StaticPropTable() {
  using T = TQXIndex;
  static const TPropTable table = [] {
    TPropTable t;
    // Active and Selected close the list, so the fields, expression, options and filter of an
    // index are given before it is switched on. With the defaults, an index over one field writes
    // little more than its Name, Fields and Active.
    TPropTableBuilder<T>(t)
        .Prop(u"Name", +[](const T* o) { return String(o->GetName()); }, &T::SetName)
        .Default(u"")
        .Prop(u"Fields", +[](const T* o) { return String(o->GetFields()); }, &T::SetFields)
        .Default(u"")
        .Prop(u"CaseInsFields", +[](const T* o) { return String(o->GetCaseInsFields()); }, &T::SetCaseInsFields)
        .Default(u"")
        .Prop(u"DescFields", +[](const T* o) { return String(o->GetDescFields()); }, &T::SetDescFields)
        .Default(u"")
        .Prop(u"Expression", +[](const T* o) { return String(o->GetExpression()); }, &T::SetExpression)
        .Default(u"")
        .Prop(u"Options", &T::GetOptions, &T::SetOptions)
        .Prop(u"Distinct", &T::GetDistinct, &T::SetDistinct)
        .Default(false)
        .Prop(u"Filter", +[](const T* o) { return String(o->GetFilter()); }, &T::SetFilter)
        .Default(u"")
        .Prop(u"FilterOptions", &T::GetFilterOptions, &T::SetFilterOptions)
        .Default(TQXExpressionOptions{})
        .Prop(u"Active", &T::GetActive, &T::SetActive)
        .Default(false)
        .Prop(u"Selected", &T::GetSelected, &T::SetSelected)
        .Default(false);
    return t;
  }();
  return table;
}

const TPropTable& TQXAggregate::StaticPropTable() {
  using T = TQXAggregate;
  static const TPropTable table = [] {
    TPropTable t;
    // Active comes last for the same reason as in an index: expression, grouping level and index
    // name are there before the aggregate is asked to calculate. A grouping level of 0 is the
    // default and is not written.
    TPropTableBuilder<T>(t)
        .Prop(u"Name", +[](const T* o) { return String(o->GetName()); }, &T::SetName)
        .Default(u"")
        .Prop(u"Expression", +[](const T* o) { return String(o->GetExpression()); }, &T::SetExpression)
        .Default(u"")
        .Prop(u"GroupingLevel", &T::GetGroupingLevel, &T::SetGroupingLevel)
        .Default(0)
        .Prop(u"IndexName", +[](const T* o) { return String(o->GetIndexName()); }, &T::SetIndexName)
        .Default(u"")
        .Prop(u"Active", &T::GetActive, &T::SetActive)
        .Default(false);
    return t;
  }();
  return table;
}

const TPropTable& TQXMemTable::StaticPropTable() {
  using T = TQXMemTable;
  static const TPropTable table = [] {
    // The dataset tables are built on top of the table of TDataSet, whose address they keep, while
    // commands and adapters start from an empty one. The call makes sure the base table exists
    // before its address is taken.
    TPropTable t(&TDataSet::StaticPropTable());
    TPropTableBuilder<T> b(t);
    DataSetProps(b);
    OptionProps<T, TQXBottomResourceOptions, TQXBottomUpdateOptions>(b);
    // There are no binding or transaction rows here: a memory table gets to a database only
    // through its adapter, which is stored as a reference by name.
    b.Prop(u"Adapter", &T::GetAdapter, &T::SetAdapter)
        .Prop(u"StoreDefs", &T::GetStoreDefs, &T::SetStoreDefs)
        .Default(false);
    return t;
  }();
  return table;
}

const TPropTable& TQXQuery::StaticPropTable() {
  using T = TQXQuery;
  static const TPropTable table = [] {
    TPropTable t(&TDataSet::StaticPropTable());
    TPropTableBuilder<T> b(t);
    DataSetProps(b);
    BindingProps<T>(t);
    RdbmsProps(b);
    // SQL is the last row, after the resource options. Setting a text may rebuild the parameters,
    // depending on the ParamCreate option, so that option has to be read before the text.
    b.Prop(u"UpdateObject", &T::GetUpdateObject, &T::SetUpdateObject).Prop(u"SQL", &T::GetSQL, &T::SetSQL);
    return t;
  }();
  return table;
}

const TPropTable& TQXStoredProc::StaticPropTable() {
  using T = TQXStoredProc;
  static const TPropTable table = [] {
    TPropTable t(&TDataSet::StaticPropTable());
    TPropTableBuilder<T> b(t);
    DataSetProps(b);
    BindingProps<T>(t);
    RdbmsProps(b);
    // Catalog, schema and package stand before the procedure name and the overload number after
    // it. Keep them together and in this order, as they describe one procedure. An overload of 0
    // is the default and is not written, so a procedure without overloads needs just its name.
    b.Prop(u"UpdateObject", &T::GetUpdateObject, &T::SetUpdateObject)
        .Prop(u"ParamBindMode", &T::GetParamBindMode, &T::SetParamBindMode)
        .Default(TQXParamBindMode::pbByName)
        .Prop(u"CatalogName", &T::GetCatalogName, &T::SetCatalogName)
        .Default(u"")
        .Prop(u"SchemaName", &T::GetSchemaName, &T::SetSchemaName)
        .Default(u"")
        .Prop(u"PackageName", &T::GetPackageName, &T::SetPackageName)
        .Default(u"")
        .Prop(u"StoredProcName", &T::GetStoredProcName, &T::SetStoredProcName)
        .Default(u"")
        .Prop(u"Overload", &T::GetOverload, &T::SetOverload)
        .Default(0);
    return t;
  }();
  return table;
}

const TPropTable& TQXMetaInfoQuery::StaticPropTable() {
  using T = TQXMetaInfoQuery;
  static const TPropTable table = [] {
    TPropTable t(&TDataSet::StaticPropTable());
    TPropTableBuilder<T> b(t);
    DataSetProps(b);
    BindingProps<T>(t);
    // RdbmsProps is not used here because it would also add UpdateOptions, which this query does
    // not publish. The transactions and the schema adapter are therefore repeated by hand, and a
    // row added to RdbmsProps does not appear here by itself.
    b.Prop(u"Transaction", &T::GetTransaction, &T::SetTransaction)
        .Prop(u"UpdateTransaction", &T::GetUpdateTransaction, &T::SetUpdateTransaction)
        .Prop(u"SchemaAdapter", &T::GetSchemaAdapter, &T::SetSchemaAdapter)
        .Prop(u"FetchOptions", &Read<T, &T::GetFetchOptions>, &T::SetFetchOptions)
        .Prop(u"FormatOptions", &Read<T, &T::GetFormatOptions>, &T::SetFormatOptions)
        .Prop(u"ResourceOptions", &Read<T, &T::GetResourceOptions>, &T::SetResourceOptions);
    MetaInfoProps(b);
    b.Prop(u"Overload", &T::GetOverload, &T::SetOverload)
        .Default(0)
        .Prop(u"ObjectName", &T::GetObjectName, &T::SetObjectName)
        .Default(u"");
    return t;
  }();
  return table;
}

const TPropTable& TQXTable::StaticPropTable() {
  using T = TQXTable;
  static const TPropTable table = [] {
    TPropTable t(&TDataSet::StaticPropTable());
    TPropTableBuilder<T> b(t);
    // First: a new table name clears the indexes, the SQL and the key.
    b.Prop(u"TableName", &T::GetTableName, &T::SetTableName)
        .Default(u"")
        .Prop(u"CatalogName", &T::GetCatalogName, &T::SetCatalogName)
        .Default(u"")
        .Prop(u"SchemaName", &T::GetSchemaName, &T::SetSchemaName)
        .Default(u"")
        .Prop(u"Exclusive", &T::GetExclusive, &T::SetExclusive)
        .Default(false);
    // These rows include Indexes, IndexName and IndexFieldNames. Placed above TableName they would
    // be read first and then cleared by the name, so the call has to stay below.
    DataSetProps(b);
    BindingProps<T>(t);
    RdbmsProps(b);
    b.Prop(u"UpdateObject", &T::GetUpdateObject, &T::SetUpdateObject);
    return t;
  }();
  return table;
}

// =============================================================================================
// Adapters and update objects

const TPropTable& TQXTableAdapter::StaticPropTable() {
  using T = TQXTableAdapter;
  static const TPropTable table = [] {
    TPropTable t;
    // The source name is listed before the update and DatS table names, which are stored only as
    // deviations from it. A table adapter that uses one name for everything therefore writes that
    // name once at most.
    TPropTableBuilder<T>(t)
        .Prop(u"SchemaAdapter", &T::GetSchemaAdapter, &T::SetSchemaAdapter)
        // Not stored when the select command's physical command names the same source.
        .Prop(u"SourceRecordSetName", &Read<T, &T::GetSourceRecordSetName>, &T::SetSourceRecordSetName)
        .Stored(+[](const T* o) {
          // An empty name is never stored. Without a select command, or before it has a physical
          // one, there is nothing to compare with, so the name is kept to be sure. Example: with
          // the name ORDERS and a physical command that reports ORDERS the row is left out; if it
          // reports ORDERS_V, or does not exist yet, ORDERS is written.
          const String name = Read<T, &T::GetSourceRecordSetName>(o);
          if (name.empty()) return false;
          TQXCustomCommand* select = o->GetSelectCommand();
          IQXPhysCommand* physical = select ? select->GetCommandIntf() : nullptr;
          return !physical || physical->GetSourceObjectName() != name;
        })
        .Prop(u"SourceRecordSetID", &Read<T, &T::GetSourceRecordSetID>, &T::SetSourceRecordSetID)
        .Default(-1)
        .Prop(u"UpdateTableName", &Read<T, &T::GetUpdateTableName>, &T::SetUpdateTableName)
        .Stored(+[](const T* o) {
          // Compared with the source name instead of a fixed default: source ORDERS with update
          // table ORDERS writes nothing, source ORDERS_V with update table ORDERS writes ORDERS.
          return Read<T, &T::GetUpdateTableName>(o) != Read<T, &T::GetSourceRecordSetName>(o);
        })
        .Prop(u"DatSTableName", &Read<T, &T::GetDatSTableName>, &T::SetDatSTableName)
        .Stored(+[](const T* o) {
          // The same comparison as for the update table, so a local table named like its source
          // leaves no trace in the form.
          return Read<T, &T::GetDatSTableName>(o) != Read<T, &T::GetSourceRecordSetName>(o);
        })
        .Prop(u"MetaInfoMergeMode", &Read<T, &T::GetMetaInfoMergeMode>, &T::SetMetaInfoMergeMode)
        .Default(TQXPhysMetaInfoMergeMode::mmReset)
        .Prop(u"UpdateTransaction", &T::GetUpdateTransaction, &T::SetUpdateTransaction)
        .Prop(u"SelectCommand", &T::GetSelectCommand, &T::SetSelectCommand)
        .Prop(u"InsertCommand", &T::GetInsertCommand, &T::SetInsertCommand)
        .Prop(u"UpdateCommand", &T::GetUpdateCommand, &T::SetUpdateCommand)
        .Prop(u"DeleteCommand", &T::GetDeleteCommand, &T::SetDeleteCommand)
        .Prop(u"LockCommand", &T::GetLockCommand, &T::SetLockCommand)
        .Prop(u"UnLockCommand", &T::GetUnLockCommand, &T::SetUnLockCommand)
        .Prop(u"FetchRowCommand", &T::GetFetchRowCommand, &T::SetFetchRowCommand)
        .Prop(u"ColumnMappings", &Read<T, &T::GetColumnMappings>, &T::SetColumnMappings)
        .Stored(+[](const T* o) { return Read<T, &T::GetColumnMappings>(o)->GetCount() > 0; });
    return t;
  }();
  return table;
}

// Only events.
const TPropTable& TQXSchemaAdapter::StaticPropTable() {
  // An empty table still lets the component be written and read like the others; just its class
  // and name need to be in the text.
  static const TPropTable table;
  return table;
}

const TPropTable& TQXUpdateSQL::StaticPropTable() {
  using T = TQXUpdateSQL;
  static const TPropTable table = [] {
    TPropTable t;
    // The SQL rows have no default or condition of their own. Their getters are not const and so
    // go through Read.
    TPropTableBuilder<T>(t)
        .Prop(u"Connection", &T::GetConnection, &T::SetConnection)
        .Prop(u"ConnectionName", &T::GetConnectionName, &T::SetConnectionName)
        .Default(u"")
        .Prop(u"InsertSQL", &Read<T, &T::GetInsertSQL>, &T::SetInsertSQL)
        .Prop(u"ModifySQL", &Read<T, &T::GetModifySQL>, &T::SetModifySQL)
        .Prop(u"DeleteSQL", &Read<T, &T::GetDeleteSQL>, &T::SetDeleteSQL)
        .Prop(u"LockSQL", &Read<T, &T::GetLockSQL>, &T::SetLockSQL)
        .Prop(u"UnlockSQL", &Read<T, &T::GetUnlockSQL>, &T::SetUnlockSQL)
        .Prop(u"FetchRowSQL", &Read<T, &T::GetFetchRowSQL>, &T::SetFetchRowSQL);
    return t;
  }();
  return table;
}

// =============================================================================================
// Reading stored forms

namespace {

template <class F>
void ReadStored(TComponent* ARoot, F ARead) {
  // Only EReadError is translated, into error 527 of the library with the component and the
  // original message. Other exceptions leave unchanged, and whatever was read into the component
  // before the failure stays in it.
  try {
    ARead();
  } catch (const EReadError& E) {
    // The name is taken after the failure, so a name the text has already set is used. A nameless
    // root is reported by its class, for example TQXQuery.
    const String name = ARoot->GetName().empty() ? String(ARoot->ClassName()) : ARoot->GetName();
    QXException(nullptr, {u"Comp", u"Clnt"}, 527, {name, E.GetMessage()});
  }
}

}  // namespace

void QXReadComponentText(const String& AText, TComponent* ARoot) {
  // ReadStored runs the step before it returns, so capturing the arguments by reference is fine.
  ReadStored(ARoot, [&] { ReadComponentText(AText, ARoot); });
}

void QXReadComponentBinary(TStream* AStream, TComponent* ARoot) {
  // The conversion to text happens inside the guarded step, so a damaged binary form is reported
  // with error 527 just like a bad property, and both formats share one reader.
  ReadStored(ARoot, [&] { ReadComponentText(ObjectBinaryToText(AStream), ARoot); });
}

void QXWriteComponentBinary(TStream* AStream, const TComponent* ARoot) {
  // The binary form is made from the text form, so the same rows, defaults and conditions apply,
  // and the connection's secret keys stay out of it too. Errors are passed on as they come; only
  // reading translates them.
  ObjectTextToBinary(ComponentToText(ARoot), AStream);
}

// =============================================================================================
// Registration: the classes a form names, so that a reader can create them.

void QXCompClientRegisterClasses() {
  // A name that is already registered is skipped, so the function can be called again and leaves
  // an earlier registration in place. Indexes and aggregates are missing from the list because
  // they are items of a dataset's collections, not components a form names. A new published
  // component needs both a table above and an entry here.
  for (TClass cls : std::initializer_list<TClass>{TDataSource::StaticClass(), TQXManager::StaticClass(), TQXConnection::StaticClass(),
                     TQXTransaction::StaticClass(), TQXEventAlerter::StaticClass(), TQXCommand::StaticClass(),
                     TQXMetaInfoCommand::StaticClass(), TQXMemTable::StaticClass(), TQXQuery::StaticClass(),
                     TQXStoredProc::StaticClass(), TQXMetaInfoQuery::StaticClass(), TQXTable::StaticClass(),
                     TQXTableAdapter::StaticClass(), TQXSchemaAdapter::StaticClass(), TQXUpdateSQL::StaticClass()})
    if (!GetClass(cls->ClassName())) RegisterClass(cls);
}

}  // namespace Quonix
