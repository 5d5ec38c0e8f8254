// TQXPhysConnectionMetadata: the metadata tables (their names and fixed column layouts), the
// meta-info command runs that fill them, and the per-connection cache of object-level answers.
#include <initializer_list>
#include <memory>
#include <vector>

#include "uQXDatSManager.h"
#include "uQXPhysConnMeta.h"
#include "uQXStanFactory.h"
#include "uQXStanOption.h"

namespace Quonix {

namespace {

using MK = TQXPhysMetaInfoKind;
using DT = TQXDataType;
using NP = TQXPhysNamePart;

// One column of a fixed layout, as DefineMetadataStructure passes it to AddMetadataCol. The name
// points to a string literal, so nothing has to free it.
struct TMetaCol {
  const char16_t* FName;
  DT FType;
};

constexpr DT I32 = DT::dtInt32;
constexpr DT I16 = DT::dtInt16;
constexpr DT U32 = DT::dtUInt32;
constexpr DT WS = DT::dtWideString;

// The layouts after RECNO, by kind.
const std::initializer_list<TMetaCol> C_Layouts[] = {
    /* mkNone */ {},
    /* mkCatalogs */ {{u"CATALOG_NAME", WS}},
    /* mkSchemas */ {{u"CATALOG_NAME", WS}, {u"SCHEMA_NAME", WS}},
    /* mkTables */
    {{u"CATALOG_NAME", WS}, {u"SCHEMA_NAME", WS}, {u"TABLE_NAME", WS}, {u"TABLE_TYPE", I16}, {u"TABLE_SCOPE", I16}},
    /* mkTableFields */
    {{u"CATALOG_NAME", WS},
     {u"SCHEMA_NAME", WS},
     {u"TABLE_NAME", WS},
     {u"COLUMN_NAME", WS},
     {u"COLUMN_POSITION", I16},
     {u"COLUMN_DATATYPE", I16},
     {u"COLUMN_TYPENAME", WS},
     {u"COLUMN_ATTRIBUTES", U32},
     {u"COLUMN_PRECISION", I16},
     {u"COLUMN_SCALE", I16},
     {u"COLUMN_LENGTH", I32}},
    /* mkIndexes */
    {{u"CATALOG_NAME", WS}, {u"SCHEMA_NAME", WS}, {u"TABLE_NAME", WS}, {u"INDEX_NAME", WS}, {u"PKEY_NAME", WS},
     {u"INDEX_TYPE", I16}},
    /* mkIndexFields */
    {{u"CATALOG_NAME", WS}, {u"SCHEMA_NAME", WS}, {u"TABLE_NAME", WS}, {u"INDEX_NAME", WS}, {u"COLUMN_NAME", WS},
     {u"COLUMN_POSITION", I16}, {u"SORT_ORDER", WS}, {u"FILTER", WS}},
    /* mkPrimaryKey */
    {{u"CATALOG_NAME", WS}, {u"SCHEMA_NAME", WS}, {u"TABLE_NAME", WS}, {u"INDEX_NAME", WS}, {u"PKEY_NAME", WS},
     {u"INDEX_TYPE", I16}},
    /* mkPrimaryKeyFields */
    {{u"CATALOG_NAME", WS}, {u"SCHEMA_NAME", WS}, {u"TABLE_NAME", WS}, {u"INDEX_NAME", WS}, {u"COLUMN_NAME", WS},
     {u"COLUMN_POSITION", I16}, {u"SORT_ORDER", WS}, {u"FILTER", WS}},
    /* mkForeignKeys */
    {{u"CATALOG_NAME", WS}, {u"SCHEMA_NAME", WS}, {u"TABLE_NAME", WS}, {u"FKEY_NAME", WS},
     {u"PKEY_CATALOG_NAME", WS}, {u"PKEY_SCHEMA_NAME", WS}, {u"PKEY_TABLE_NAME", WS}, {u"DELETE_RULE", I16},
     {u"UPDATE_RULE", I16}},
    /* mkForeignKeyFields */
    {{u"CATALOG_NAME", WS}, {u"SCHEMA_NAME", WS}, {u"TABLE_NAME", WS}, {u"FKEY_NAME", WS}, {u"COLUMN_NAME", WS},
     {u"PKEY_COLUMN_NAME", WS}, {u"COLUMN_POSITION", I16}},
    /* mkPackages */
    {{u"CATALOG_NAME", WS}, {u"SCHEMA_NAME", WS}, {u"PACKAGE_NAME", WS}, {u"PACKAGE_SCOPE", I16}},
    /* mkProcs */
    {{u"CATALOG_NAME", WS}, {u"SCHEMA_NAME", WS}, {u"PACK_NAME", WS}, {u"PROC_NAME", WS}, {u"OVERLOAD", I16},
     {u"PROC_TYPE", I16}, {u"PROC_SCOPE", I16}, {u"IN_PARAMS", I16}, {u"OUT_PARAMS", I16}},
    /* mkProcArgs */
    {{u"CATALOG_NAME", WS},
     {u"SCHEMA_NAME", WS},
     {u"PACK_NAME", WS},
     {u"PROC_NAME", WS},
     {u"OVERLOAD", I16},
     {u"PARAM_NAME", WS},
     {u"PARAM_POSITION", I16},
     {u"PARAM_TYPE", I16},
     {u"PARAM_DATATYPE", I16},
     {u"PARAM_TYPENAME", WS},
     {u"PARAM_ATTRIBUTES", U32},
     {u"PARAM_PRECISION", I16},
     {u"PARAM_SCALE", I16},
     {u"PARAM_LENGTH", I32}},
    /* mkGenerators */
    {{u"CATALOG_NAME", WS}, {u"SCHEMA_NAME", WS}, {u"GENERATOR_NAME", WS}, {u"GENERATOR_SCOPE", I16}},
    /* mkResultSetFields */ {{u"RESULTSET_KEY", WS}},
};
// C_Layouts is indexed by the ordinal of the kind, so it needs one entry per kind, in the order of
// the enumeration. This catches a missing entry; the order has to be kept by hand.
static_assert(std::size(C_Layouts) == static_cast<size_t>(EnumCount<MK>()));

// The last part of a metadata table's name, indexed by the kind's ordinal like C_Layouts. The
// suffixes differ, so the tables of two kinds can share one cache without meeting under the same
// name.
const char16_t* const C_TableSuffixes[] = {
    u"",          u"#CATALOGS",      u"#SCHEMAS",          u"#TABLES",       u"#TABLEFIELDS",
    u"#INDEXES",  u"#INDEXFIELDS",   u"#PRIMARYKEYS",      u"#PRIMARYKEYFIELDS", u"#FOREIGNKEYS",
    u"#FOREIGNKEYFIELDS", u"#PACKAGES", u"#PROCS",         u"#PROCARGS",     u"#GENERATORS",
    u"#RESULTSETFIELDS"};
static_assert(std::size(C_TableSuffixes) == static_cast<size_t>(EnumCount<MK>()));

// What the cache filter of a kind compares. FBaseCol holds the table (or package) and FObjCol
// the part of it; a table-level kind has no FObjCol and names its table (or package) as the
// request's FObject or FBaseObject.
struct TCacheFilter {
  // The key that CacheFilterOf searches by.
  MK FKind;
  const char16_t* FBaseCol;
  // Null makes GetCacheFilter treat a lone object name as the table or package itself.
  const char16_t* FObjCol;
  // The column that the request's wildcard is matched against with LIKE. Null, as for
  // mkPrimaryKey, means that a wildcard adds no condition.
  const char16_t* FWildcardCol;
  // The name part whose case rules apply to the wildcard column.
  NP FWildcardPart;
};

// The kinds that SelectMetaCache can answer, apart from mkResultSetFields, which GetCacheFilter
// handles before it looks here. A further kind sent through the cache needs a row in this table,
// or GetCacheFilter asserts. mkProcs is here for GetPackageProcs; GetProcs uses the same kind but
// bypasses the cache.
const TCacheFilter C_CacheFilters[] = {
    {MK::mkTableFields, u"TABLE_NAME", nullptr, u"COLUMN_NAME", NP::npObject},
    {MK::mkIndexes, u"TABLE_NAME", nullptr, u"INDEX_NAME", NP::npObject},
    {MK::mkIndexFields, u"TABLE_NAME", u"INDEX_NAME", u"COLUMN_NAME", NP::npObject},
    {MK::mkPrimaryKey, u"TABLE_NAME", nullptr, nullptr, NP::npObject},
    {MK::mkPrimaryKeyFields, u"TABLE_NAME", nullptr, u"COLUMN_NAME", NP::npObject},
    {MK::mkForeignKeys, u"TABLE_NAME", nullptr, u"FKEY_NAME", NP::npObject},
    {MK::mkForeignKeyFields, u"TABLE_NAME", u"FKEY_NAME", u"COLUMN_NAME", NP::npObject},
    {MK::mkProcs, u"PACK_NAME", nullptr, u"PROC_NAME", NP::npBaseObject},
    {MK::mkProcArgs, u"PACK_NAME", u"PROC_NAME", u"PARAM_NAME", NP::npObject},
};

// Returns null for a kind without a row in C_CacheFilters; the caller has to check.
const TCacheFilter* CacheFilterOf(MK AKind) {
  for (const TCacheFilter& f : C_CacheFilters)
    if (f.FKind == AKind) return &f;
  return nullptr;
}

// The answer of an uncached query: every live row of a table that nobody else holds. Deleting
// the view frees the table.
class TOwningView final : public TQXDatSView {
 public:
  // The empty filter, sort and state set leave the view unrestricted, so it shows whatever the
  // command put into the table.
  explicit TOwningView(TQXDatSTable* ATable) : TQXDatSView(ATable, String(), String(), TQXDatSRowStates()) {}
  ~TOwningView() override {
    // Read while the view is still attached, so the delete at the end does not depend on the link
    // to the table.
    TQXDatSTable* table = GetTable();
    // Out of the table's views and empty before the table and its rows go.
    DetachFromList();
    Clear();
    // The base class destructor runs after this body, when the table is already gone. That is why
    // the view has to be detached and emptied first.
    delete table;
  }
};

// Takes over ATable at once, whether it succeeds or throws, so a caller can pass the result of
// FetchMetaInfoTable straight in without holding it.
TQXDatSView* OwningView(TQXDatSTable* ATable) {
  try {
    return new TOwningView(ATable);
  } catch (...) {
    // When the constructor throws, the destructor of TOwningView does not run, so the table is
    // freed here instead.
    delete ATable;
    throw;
  }
}

}  // namespace

// =============================================================================================
// Metadata tables

String TQXPhysConnectionMetadata::DefineMetadataTableName(TQXPhysMetaInfoKind AKind) {
  // This kind has no table. It is answered before the assertion, so it needs no connection.
  if (AKind == MK::mkNone) return String();
  QX_ASSERT(FConnectionObj != nullptr);
  IPtr<IQXStanConnectionDef> def = FConnectionObj->GetConnectionDef();
  QX_ASSERT(def);
  // For a database that expands to Sales, mkIndexes gives "_QX_#Sales#INDEXES". SelectMetaCache
  // finds its table by this name, so a changed database name leads to a different cache table.
  return u"_QX_#" + def->GetExpandedDatabase() + C_TableSuffixes[Ord(AKind)];
}

// Appends one searchable, nullable, read-only column to the table. The column is set up completely
// before the list receives it.
void TQXPhysConnectionMetadata::AddMetadataCol(TQXDatSTable* ATable, const String& AName, TQXDataType AType) {
  TQXDatSColumnList* columns = ATable->GetColumns();
  // Until AddEx is called the column belongs to this method, so a setter that throws must not
  // leave it behind.
  auto* col = new TQXDatSColumn(AName, AType);
  try {
    col->SetSourceName(String());
    // The column is not in the list yet, so the count plus one gives source numbers from 1: the
    // first column of an empty table gets 1, the second 2.
    col->SetSourceID(columns->GetCount() + 1);
    col->SetSourceDataType(AType);
    col->SetSourceSize(static_cast<uint32_t>(-1));
    col->SetAttributes({TQXDataAttribute::caSearchable, TQXDataAttribute::caAllowNull, TQXDataAttribute::caReadOnly,
                        TQXDataAttribute::caBase});
    // Only string columns get a size. DefineMetadataStructure raises it afterwards for
    // RESULTSET_KEY.
    if (AType == DT::dtWideString) col->SetSize(128);
  } catch (...) {
    delete col;
    throw;
  }
  columns->AddEx(col);
}

// Expects a table without columns and adds them in layout order. For mkCatalogs the result is
// RECNO with source number 1 and CATALOG_NAME with 2.
void TQXPhysConnectionMetadata::DefineMetadataStructure(TQXDatSTable* ATable, TQXPhysMetaInfoKind AKind) {
  if (AKind == MK::mkNone) return;
  // Common to every kind but mkNone, so the layouts leave it out.
  AddMetadataCol(ATable, u"RECNO", I32);
  for (const TMetaCol& col : C_Layouts[Ord(AKind)]) AddMetadataCol(ATable, col.FName, col.FType);
  // The key of a result set is its whole SQL text.
  if (AKind == MK::mkResultSetFields) ATable->GetColumns()->ColumnByName(u"RESULTSET_KEY")->SetSize(1024);
}

// =============================================================================================
// The meta-info command

void TQXPhysConnectionMetadata::RunMetaInfoCommand(const TQXPhysMetaInfoRequest& ARequest, TQXDatSTable* ATable,
                                                   bool ADefine) {
  // Both callers raise error 303 for a missing connection before they get here; the assertion
  // guards against a new caller that does not.
  QX_ASSERT(FConnectionObj != nullptr);
  IPtr<IQXPhysConnection> conn = IPtr<IQXPhysConnection>::Query(static_cast<IInterface*>(FConnectionObj));
  IPtr<IQXPhysMetaInfoCommand> cmd;
  conn->CreateMetaInfoCommand(cmd);
  // The kind first: a metadata command's text is an object name, which is not preprocessed.
  cmd->SetMetaInfoKind(ARequest.FKind);
  cmd->SetCatalogName(ARequest.FCatalog);
  cmd->SetSchemaName(ARequest.FSchema);
  cmd->SetBaseObjectName(ARequest.FBaseObject);
  // The object's name travels as the command text. For mkResultSetFields it is the SQL statement
  // itself.
  cmd->SetCommandText(ARequest.FObject);
  cmd->SetOverload(ARequest.FOverload);
  cmd->SetWildcard(ARequest.FWildcard);
  cmd->SetObjectScopes(ARequest.FObjectScopes);
  cmd->SetTableKinds(ARequest.FTableKinds);
  // The answer is needed now, whatever mode the connection's commands run in.
  TQXResourceOptions* res = cmd->GetOptions()->GetResourceOptions();
  // Only the asynchronous mode is replaced; with it, the state test and the fetch below could run
  // before the command had finished opening. Any other mode stays as it was set.
  if (res->GetCmdExecMode() == TQXStanAsyncMode::amAsync) res->SetCmdExecMode(TQXStanAsyncMode::amBlocking);
  cmd->Prepare(String(), true);
  // Lets the command lay out a table that has no columns yet. A cache table normally has its
  // columns from DefineMetadataStructure and keeps them.
  if (ADefine) cmd->Define(ATable, TQXPhysMetaInfoMergeMode::mmReset);
  cmd->Open(true);
  // If the command did not end up open there is nothing to fetch: the table keeps its columns and
  // gains no rows, and no error is raised here.
  if (cmd->GetState() == TQXPhysCommandState::csOpen) cmd->Fetch(ATable, true, true);
}

// A bare driver's metadata has no connection to ask.
TQXDatSTable* TQXPhysConnectionMetadata::FetchMetaInfoTable(const TQXPhysMetaInfoRequest& ARequest) {
  // Checked before the table is allocated, so there is nothing to free on this path.
  if (FConnectionObj == nullptr) Error(303);
  // It bears the same name as a cache table of this kind would, but is never added to the cache.
  // It belongs to this method until it is returned, then to the caller.
  auto* table = new TQXDatSTable(DefineMetadataTableName(ARequest.FKind));
  try {
    // The table is new and has no columns, so the command has to define them.
    RunMetaInfoCommand(ARequest, table, true);
  } catch (...) {
    delete table;
    throw;
  }
  return table;
}

// =============================================================================================
// The cache

TQXDatSManager* TQXPhysConnectionMetadata::GetMetadataCache() {
  // Made on the first cached query, so a metadata object that is asked only uncached questions
  // never has one.
  if (!FMetadataCache) FMetadataCache = std::make_unique<TQXDatSManager>();
  return FMetadataCache.get();
}

// Emptied, not freed: the views that cached queries handed out live in the cache's tables.
void TQXPhysConnectionMetadata::RefreshMetadataCache() {
  // Without a cache there is nothing to empty. Afterwards a cached query finds no rows for its
  // object and runs the command again.
  if (FMetadataCache) FMetadataCache->Clear();
}

// Turns the names of a request into unquoted, normalized parts for GetCacheFilter. A catalog or
// schema written inside the object's own name wins over the separate request fields: if the name
// decodes to schema A while FSchema says B, the result is A.
TQXPhysParsedName TQXPhysConnectionMetadata::ParseMetaInfoParams(const TQXPhysMetaInfoRequest& ARequest) {
  using DO = TQXPhysDecodeOption;
  TQXPhysParsedName name;
  if (!ARequest.FBaseObject.empty()) {
    TQXPhysParsedName base;
    // The base name is decoded like any object name, which puts the table or package into FObject;
    // the lines below move it to FBaseObject.
    DecodeObjName(ARequest.FBaseObject, base, nullptr, {DO::doUnquote, DO::doNormalize});
    name = base;
    name.FBaseObject = base.FObject;
    // Without this, a request that has only a base object, such as that of GetPackageProcs, would
    // also look for a part with the table's or package's name.
    name.FObject.clear();
    if (!ARequest.FObject.empty()) {
      TQXPhysParsedName sub;
      DecodeObjName(ARequest.FObject, sub, nullptr, {DO::doSubObj, DO::doUnquote, DO::doNormalize});
      // Only the last part is taken. The catalog and schema come from the base name, whatever the
      // part's own text decodes to.
      name.FObject = sub.FObject;
    }
  } else if (!ARequest.FObject.empty()) {
    // A lone name stays in FObject here; GetCacheFilter decides by kind whether it means the table
    // or a part of it.
    DecodeObjName(ARequest.FObject, name, nullptr, {DO::doUnquote, DO::doNormalize});
  }
  // The separate fields only fill gaps, and go through the same normalizing and unquoting so that
  // they compare like decoded names.
  if (name.FCatalog.empty() && !ARequest.FCatalog.empty())
    name.FCatalog = UnQuoteObjName(NormObjName(ARequest.FCatalog, NP::npCatalog));
  if (name.FSchema.empty() && !ARequest.FSchema.empty())
    name.FSchema = UnQuoteObjName(NormObjName(ARequest.FSchema, NP::npSchema));
  return name;
}

// Builds the row filter that picks one object's rows out of a cache table shared by all objects of
// the kind. With upper-case comparison and no file-based names, table Orders in schema dbo with
// wildcard Id% gives: UPPER(SCHEMA_NAME) = 'DBO' AND UPPER(TABLE_NAME) = 'ORDERS' AND
// UPPER(COLUMN_NAME) LIKE 'ID%'.
String TQXPhysConnectionMetadata::GetCacheFilter(const TQXPhysMetaInfoRequest& ARequest) {
  // SQL text must not be parsed as an object name, so this returns first. The text is compared
  // without case folding: two statements that differ only in case have separate entries.
  if (ARequest.FKind == MK::mkResultSetFields) return u"RESULTSET_KEY = " + QuotedStr(ARequest.FObject);
  const TCacheFilter* cols = CacheFilterOf(ARequest.FKind);
  QX_ASSERT(cols != nullptr);
  TQXPhysParsedName name = ParseMetaInfoParams(ARequest);
  // A table-level request may name its table (or package) as the object.
  if (cols->FObjCol == nullptr && name.FBaseObject.empty()) {
    // GetTableFields passes the table as FObject, GetTablePrimaryKeyFields as FBaseObject. After
    // this move both are compared with FBaseCol.
    name.FBaseObject = name.FObject;
    name.FObject.clear();
  }

  const bool fileBased = GetIsFileBased();
  const TQXPhysNameParts quotedCaseSens = GetNameQuotedCaseSensParts();
  const TQXPhysNameParts lowCase = GetNameDefLowCaseParts();
  // The column and the constant compared the way the database compares names of APart. Every
  // constant is quoted with its embedded quotes doubled, so a name cannot end the constant.
  auto compared = [&](const String& ACol, const String& AValue, NP APart, String& AExpr, String& AConst) {
    // The order of the tests matters. FCISearch overrides the database's own rules; then parts
    // with case-sensitive quoted names are compared exactly; the rest ignore case. Column and
    // constant must be folded the same way, or no row would match.
    if (FCISearch) {
      AExpr = u"UPPER(" + ACol + u")";
      AConst = AnsiUpperCase(AValue);
    } else if (quotedCaseSens.Contains(APart)) {
      AExpr = ACol;
      AConst = AValue;
    } else if (lowCase.Contains(APart)) {
      AExpr = u"LOWER(" + ACol + u")";
      AConst = AnsiLowerCase(AValue);
    } else {
      AExpr = u"UPPER(" + ACol + u")";
      AConst = AnsiUpperCase(AValue);
    }
    // Quoting comes last, after the case change, and covers all the branches above.
    AConst = QuotedStr(AConst);
  };
  String filter;
  // Puts AND only between conditions, so the first one stands alone and a request without names
  // yields an empty filter.
  auto add = [&](const String& ACondition) {
    if (!filter.empty()) filter += u" AND ";
    filter += ACondition;
  };
  auto addPart = [&](const char16_t* ACol, const String& AValue, NP APart) {
    // A part that was not given does not restrict the rows: without a schema, rows of every schema
    // match.
    if (AValue.empty() || ACol == nullptr) return;
    // For file-based databases these two parts are paths and file names, so the filter's own
    // comparison functions replace the case rules above. Table orders.csv gives
    // CmpFileName(TABLE_NAME,'orders.csv').
    if (fileBased && (APart == NP::npBaseObject || APart == NP::npCatalog)) {
      add(String(APart == NP::npCatalog ? u"CmpFilePath(" : u"CmpFileName(") + ACol + u"," + QuotedStr(AValue) +
          u")");
      return;
    }
    String expr, constant;
    compared(ACol, AValue, APart, expr, constant);
    add(expr + u" = " + constant);
  };
  // A copy, because the number may be appended: GetOrder becomes GetOrder;1, while GetOrder;2
  // stays as it is.
  String object = name.FObject;
  // That server numbers the procedures of one name; a name without a number means number 1.
  if (ARequest.FKind == MK::mkProcArgs && GetKind() == TQXRDBMSKind::mkMSSQL && !object.empty() &&
      object.find(u';') == String::npos)
    object += u";1";
  addPart(u"CATALOG_NAME", name.FCatalog, NP::npCatalog);
  addPart(u"SCHEMA_NAME", name.FSchema, NP::npSchema);
  addPart(cols->FBaseCol, name.FBaseObject, NP::npBaseObject);
  addPart(cols->FObjCol, object, NP::npObject);
  // Zero means that no overload was asked for, so the rows of all overloads match.
  if (ARequest.FKind == MK::mkProcArgs && ARequest.FOverload != 0)
    add(u"OVERLOAD = " + IntToStr(static_cast<int>(ARequest.FOverload)));
  if (!ARequest.FWildcard.empty() && cols->FWildcardCol != nullptr) {
    String expr, constant;
    compared(cols->FWildcardCol, ARequest.FWildcard, cols->FWildcardPart, expr, constant);
    add(expr + u" LIKE " + constant);
  }
  return filter;
}

// Answers from the cache when it holds rows for the object and runs the command otherwise. The
// caller owns the view but not the table below it, which stays in the cache for later queries.
TQXDatSView* TQXPhysConnectionMetadata::SelectMetaCache(const TQXPhysMetaInfoRequest& ARequest) {
  if (FConnectionObj == nullptr) Error(303);
  // A refresh asked for from another thread takes effect here, in the connection's thread.
  if (FConnectionObj->TakeMetadataCacheStale()) RefreshMetadataCache();
  TQXDatSTableList* tables = GetMetadataCache()->GetTables();
  const String tableName = DefineMetadataTableName(ARequest.FKind);
  const int index = tables->IndexOfName(tableName);
  TQXDatSTable* table;
  if (index != -1) {
    table = tables->GetItemsI(index);
  } else {
    // The table joins the cache before it has columns. If defining them fails it is taken out
    // again, or the next query would find it by name and use it half defined.
    table = tables->Add(tableName);
    try {
      DefineMetadataStructure(table, ARequest.FKind);
    } catch (...) {
      tables->Remove(table);
      throw;
    }
  }
  // The object's rows are fetched whole; the wildcard narrows them afterwards.
  TQXPhysMetaInfoRequest objectOnly = ARequest;
  // Rows fetched with a wildcard would be only a part of the object, and a later query without one
  // would find them and take them for the whole.
  objectOnly.FWildcard.clear();
  // Made before the command runs: it shows whether rows are cached, and rows fetched into its
  // table later appear in it. The smart pointer frees it if the command throws.
  std::unique_ptr<TQXDatSView> view(table->Select(GetCacheFilter(objectOnly), String(), TQXDatSRowStates()));
  // No rows counts as not fetched yet. An object that really has none, such as a table without
  // foreign keys, is therefore asked for again on each call.
  if (view->GetRows()->GetCount() == 0)
    RunMetaInfoCommand(objectOnly, table, table->GetColumns()->GetCount() == 0);
  // Adds the LIKE condition to this view alone; the cached rows stay complete for other callers.
  if (!ARequest.FWildcard.empty()) view->SetRowFilter(GetCacheFilter(ARequest));
  return view.release();
}

// Removes the rows that the view shows from their cache table. Once none of an object's rows are
// left, the next SelectMetaCache for it runs the command again.
void TQXPhysConnectionMetadata::DeleteCachedRows(TQXDatSView* AView) {
  TQXDatSRowListBase* viewRows = AView->GetRows();
  // Leaves before a load is begun, as there would be nothing to remove.
  if (viewRows->GetCount() == 0) return;
  // The view drops each row as it leaves the table: take them first.
  std::vector<TQXDatSRow*> rows;
  for (int i = 0; i < viewRows->GetCount(); ++i) rows.push_back(viewRows->GetItemsI(i));
  TQXDatSTable* table = AView->GetTable();
  TQXDatSTableRowList* tableRows = table->GetRows();
  // Cached rows carry no changes: they leave without change records.
  TQXDatSLoadState load;
  table->BeginLoadData(load, TQXDatSHandleMode::lmHavyMove);
  try {
    for (TQXDatSRow* row : rows) tableRows->Remove(row);
  } catch (...) {
    // A load that was begun has to be ended on the failing path too, or the table would stay in
    // its loading state.
    table->EndLoadData(load);
    throw;
  }
  table->EndLoadData(load);
}

// =============================================================================================
// The queries

TQXDatSView* TQXPhysConnectionMetadata::GetCatalogs(const String& AWildcard) {
  // Lists such as this one are fetched anew on each call, with the wildcard applied by the
  // command. The view returned owns its table, so it does not depend on the cache.
  return OwningView(FetchMetaInfoTable({.FKind = MK::mkCatalogs, .FWildcard = AWildcard}));
}

TQXDatSView* TQXPhysConnectionMetadata::GetSchemas(const String& ACatalog, const String& AWildcard) {
  return OwningView(FetchMetaInfoTable({.FKind = MK::mkSchemas, .FCatalog = ACatalog, .FWildcard = AWildcard}));
}

TQXDatSView* TQXPhysConnectionMetadata::GetTables(TQXPhysObjectScopes AScope, TQXPhysTableKinds AKinds,
                                                  const String& ACatalog, const String& ASchema,
                                                  const String& AWildcard) {
  return OwningView(FetchMetaInfoTable({.FKind = MK::mkTables,
                                        .FCatalog = ACatalog,
                                        .FSchema = ASchema,
                                        .FWildcard = AWildcard,
                                        .FObjectScopes = AScope,
                                        .FTableKinds = AKinds}));
}

TQXDatSView* TQXPhysConnectionMetadata::GetPackages(TQXPhysObjectScopes AScope, const String& ACatalog,
                                                    const String& ASchema, const String& AWildcard) {
  return OwningView(FetchMetaInfoTable({.FKind = MK::mkPackages,
                                        .FCatalog = ACatalog,
                                        .FSchema = ASchema,
                                        .FWildcard = AWildcard,
                                        .FObjectScopes = AScope}));
}

// Covers procedures without naming a package; GetPackageProcs asks for the same kind through the
// cache.
TQXDatSView* TQXPhysConnectionMetadata::GetProcs(TQXPhysObjectScopes AScope, const String& ACatalog,
                                                 const String& ASchema, const String& AWildcard) {
  return OwningView(FetchMetaInfoTable(
      {.FKind = MK::mkProcs, .FCatalog = ACatalog, .FSchema = ASchema, .FWildcard = AWildcard, .FObjectScopes = AScope}));
}

TQXDatSView* TQXPhysConnectionMetadata::GetGenerators(TQXPhysObjectScopes AScope, const String& ACatalog,
                                                      const String& ASchema, const String& AWildcard) {
  return OwningView(FetchMetaInfoTable({.FKind = MK::mkGenerators,
                                        .FCatalog = ACatalog,
                                        .FSchema = ASchema,
                                        .FWildcard = AWildcard,
                                        .FObjectScopes = AScope}));
}

// The table goes in as the object, and GetCacheFilter moves it to the base name.
TQXDatSView* TQXPhysConnectionMetadata::GetTableFields(const String& ACatalog, const String& ASchema,
                                                       const String& ATable, const String& AWildcard) {
  return SelectMetaCache(
      {.FKind = MK::mkTableFields, .FCatalog = ACatalog, .FSchema = ASchema, .FObject = ATable, .FWildcard = AWildcard});
}

TQXDatSView* TQXPhysConnectionMetadata::GetTableIndexes(const String& ACatalog, const String& ASchema,
                                                        const String& ATable, const String& AWildcard) {
  return SelectMetaCache(
      {.FKind = MK::mkIndexes, .FCatalog = ACatalog, .FSchema = ASchema, .FObject = ATable, .FWildcard = AWildcard});
}

// Table and index are both named, so the table is the base object and the index the part that is
// compared with INDEX_NAME.
TQXDatSView* TQXPhysConnectionMetadata::GetTableIndexFields(const String& ACatalog, const String& ASchema,
                                                            const String& ATable, const String& AIndex,
                                                            const String& AWildcard) {
  return SelectMetaCache({.FKind = MK::mkIndexFields,
                          .FCatalog = ACatalog,
                          .FSchema = ASchema,
                          .FBaseObject = ATable,
                          .FObject = AIndex,
                          .FWildcard = AWildcard});
}

TQXDatSView* TQXPhysConnectionMetadata::GetTablePrimaryKey(const String& ACatalog, const String& ASchema,
                                                           const String& ATable) {
  return SelectMetaCache({.FKind = MK::mkPrimaryKey, .FCatalog = ACatalog, .FSchema = ASchema, .FObject = ATable});
}

// The table is passed as the base object with no part, so the filter needs no move and covers all
// fields of the key.
TQXDatSView* TQXPhysConnectionMetadata::GetTablePrimaryKeyFields(const String& ACatalog, const String& ASchema,
                                                                 const String& ATable, const String& AWildcard) {
  return SelectMetaCache({.FKind = MK::mkPrimaryKeyFields,
                          .FCatalog = ACatalog,
                          .FSchema = ASchema,
                          .FBaseObject = ATable,
                          .FWildcard = AWildcard});
}

TQXDatSView* TQXPhysConnectionMetadata::GetTableForeignKeys(const String& ACatalog, const String& ASchema,
                                                            const String& ATable, const String& AWildcard) {
  return SelectMetaCache(
      {.FKind = MK::mkForeignKeys, .FCatalog = ACatalog, .FSchema = ASchema, .FObject = ATable, .FWildcard = AWildcard});
}

TQXDatSView* TQXPhysConnectionMetadata::GetTableForeignKeyFields(const String& ACatalog, const String& ASchema,
                                                                 const String& ATable, const String& AForeignKey,
                                                                 const String& AWildcard) {
  return SelectMetaCache({.FKind = MK::mkForeignKeyFields,
                          .FCatalog = ACatalog,
                          .FSchema = ASchema,
                          .FBaseObject = ATable,
                          .FObject = AForeignKey,
                          .FWildcard = AWildcard});
}

TQXDatSView* TQXPhysConnectionMetadata::GetPackageProcs(const String& ACatalog, const String& ASchema,
                                                        const String& APackage, const String& AWildcard) {
  return SelectMetaCache({.FKind = MK::mkProcs,
                          .FCatalog = ACatalog,
                          .FSchema = ASchema,
                          .FBaseObject = APackage,
                          .FWildcard = AWildcard});
}

// An overload of 0 leaves the overload open. On Microsoft SQL Server a procedure name without a
// number is looked up as number 1.
TQXDatSView* TQXPhysConnectionMetadata::GetProcArgs(const String& ACatalog, const String& ASchema,
                                                    const String& APackage, const String& AProc,
                                                    const String& AWildcard, uint16_t AOverload) {
  return SelectMetaCache({.FKind = MK::mkProcArgs,
                          .FCatalog = ACatalog,
                          .FSchema = ASchema,
                          .FBaseObject = APackage,
                          .FObject = AProc,
                          .FWildcard = AWildcard,
                          .FOverload = AOverload});
}

// The whole statement is the cache key, so the same text asked for again is answered from the rows
// already stored under it.
TQXDatSView* TQXPhysConnectionMetadata::GetResultSetFields(const String& ASQL) {
  return SelectMetaCache({.FKind = MK::mkResultSetFields, .FObject = ASQL});
}

}  // namespace Quonix
