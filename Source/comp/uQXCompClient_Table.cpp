// The table component (uQXCompClient_Table.h): the table name, the mode and key chosen at open,
// the window statement and its fetch, navigation over window requests, record numbers and
// counts, key search, locate and lookup on the server, key-value bookmarks, refresh, ranges,
// sort, filter and master changes, and the editing rules of the live window.
#include <cstring>

#include "RtlTypInfo.h"
#include "uQXCompClient.h"
#include "uQXStanUtil.h"

namespace Quonix {

namespace {

using TC = TQXPhysTableCommand;
using CS = TQXPhysCommandState;

// The prefix of a window parameter tells BindWindowParams which row supplies its value: QX__RS_
// the range start row, QX__RF_ the range end row, QX__LC_ the locate row and QX__WN_ the boundary
// row of the window. The rest of the parameter name is the field name.
constexpr const char16_t* C_WindowPrefixes[] = {u"QX__RS_", u"QX__RF_", u"QX__LC_", u"QX__WN_"};

bool StartsText(const String& APrefix, const String& AText) {
  return AText.size() >= APrefix.size() && SameText(AText.substr(0, APrefix.size()), APrefix);
}

// The window prefix AName starts with, or nullptr.
const char16_t* WindowPrefix(const String& AName) {
  // The comparison ignores case. No prefix is the beginning of another, so the order of the list
  // does not matter.
  for (const char16_t* prefix : C_WindowPrefixes)
    if (StartsText(prefix, AName)) return prefix;
  return nullptr;
}

// Window statements the command keeps prepared besides its current one.
constexpr int C_KeptStatements = 4;
// Window texts GenerateSQL keeps, more than the statements the command keeps: requests whose
// parameters differ only in what goes into no text (the options of a locate by a NULL value)
// have one statement and an entry each.
constexpr size_t C_GeneratedTexts = 2 * (C_KeptStatements + 1);

// The paging requests extend the window, so FetchWindow keeps the rows already there unless its
// caller asks for a clear.
bool IsPaging(TC ARequest) { return ARequest == TC::tcPageUp || ARequest == TC::tcPageDown; }

bool IsStringParamType(TFieldType AType) {
  return AType == TFieldType::ftString || AType == TFieldType::ftFixedChar || AType == TFieldType::ftWideString ||
         AType == TFieldType::ftFixedWideChar;
}

bool IsWideType(TQXDataType AType) {
  using enum TQXDataType;
  return AType == dtWideString || AType == dtWideMemo || AType == dtXML || AType == dtWideHMemo;
}

// Splits a field list into names. The position is 1-based and is moved on by ExtractFieldName.
// Empty entries are dropped, so "A;;B" gives A and B.
std::vector<String> Names(const String& AList) {
  std::vector<String> names;
  int pos = 1;
  while (pos <= static_cast<int>(AList.size())) {
    String name = ExtractFieldName(AList, pos);
    if (!name.empty()) names.push_back(name);
  }
  return names;
}

String Join(const std::vector<String>& ANames) {
  String list;
  for (const String& name : ANames) list += (list.empty() ? u"" : u";") + name;
  return list;
}

using TViewPtr = std::unique_ptr<TQXDatSView>;

// Runs AStep with ATable in a whole-move mode (lmHavyMove, lmHavyFetching): rows enter and
// leave without a notice each, and the views are built once at the end, which costs less than
// placing a window's rows in every view one by one. Nothing happens to the mode when the table
// is in one already.
template <class F>
void InBatch(TQXDatSTable* ATable, TQXDatSHandleMode AMode, F&& AStep) {
  // The load state must be closed on both ways out: without EndLoadData the table would stay in
  // the batch mode after a failed step.
  TQXDatSLoadState state;
  ATable->BeginLoadData(state, AMode);
  try {
    AStep();
  } catch (...) {
    ATable->EndLoadData(state);
    throw;
  }
  ATable->EndLoadData(state);
}

// A name the metadata gives, as the connection reads metadata values ("<NULL>" is none).
String MetaText(TQXDatSRow* ARow, const char16_t* AColumn) {
  return TQXCustomConnection::CnvMetaValue(ARow->GetData(String(AColumn)));
}

// The column names of a metadata view of index or key fields; a row without a name adds none.
String MetaColumns(TQXDatSView* AView) {
  std::vector<String> columns;
  for (int i = 0; AView && i < AView->GetRows()->GetCount(); ++i) {
    String name = MetaText(AView->GetRows()->GetItemsI(i), u"COLUMN_NAME");
    if (!name.empty()) columns.push_back(std::move(name));
  }
  return Join(columns);
}

}  // namespace

// =============================================================================================
// Lifetime and the table name

TQXTable::TQXTable(TComponent* AOwner) : TQXCustomQuery(AOwner) {
  // This is only the starting mode. SetupTable chooses between the live window and the client
  // cursor at each open, when the key and the fetch options are known.
  SetClientCursor(false);
  GetUpdateOptions()->SetRequestLive(true);
  // Navigation alternates between a few window statements (first, last, paging, locate): the
  // command keeps them prepared.
  GetCommand()->SetKeepStatements(C_KeptStatements);
  // The window statement and its boundary values are made anew for every request: a stored
  // value would only be one of the last request's.
  GetCommand()->SetEnableParamsStorage(false);
}

TQXTable::~TQXTable() = default;

void TQXTable::TableChanged() {
  // What was derived from the old name goes: the prepared statement, the key columns, the
  // statement texts and the index and field definitions. The structure notice comes last, when
  // listeners can no longer meet leftovers of the old table.
  Unprepare();
  FPrimaryKeyFields.clear();
  // The flag says that OpenCursor put the key columns in as the sort order. Such an order belongs
  // to the old table and is dropped, while an order set from outside stays.
  if (std::exchange(FResetIndexFieldNames, false)) SetIndexFieldNames(String());
  ClearSQL();
  DeleteIndexes();
  GetIndexDefs()->Clear();
  GetIndexDefs()->SetUpdated(false);
  GetFieldDefs()->SetUpdated(false);
  DataEvent(TDataEvent::deStructureChange, 0);
}

void TQXTable::ClearSQL() {
  GetCommand()->SetCommandText(String(), true);
  FWindowSQL.clear();
  ForgetGeneratedSQL();
}

// Empties the store of generated texts and what GenerateSQL and RowShape derive once and keep: the
// decoded table name and the unquoted column names. The write position goes back to 0 because it
// must lie inside the store, which grows from empty again.
void TQXTable::ForgetGeneratedSQL() {
  FGeneratedSQL.clear();
  FNextGenerated = 0;
  FNameDecoded = false;
  FShapeColumns.Valid = false;
}

void TQXTable::SetTableName(const String& AValue) {
  // An equal name returns before the check, so assigning the current name to an open table is no
  // error.
  if (AValue == FTableName) return;
  CheckInactive();
  FTableName = AValue;
  GetUpdateOptions()->SetUpdateTableName(AValue);
  TableChanged();
}

void TQXTable::SetCatalogName(const String& AValue) {
  if (AValue == FCatalogName) return;
  CheckInactive();
  FCatalogName = AValue;
  TableChanged();
}

void TQXTable::SetSchemaName(const String& AValue) {
  if (AValue == FSchemaName) return;
  CheckInactive();
  FSchemaName = AValue;
  TableChanged();
}

void TQXTable::PSSetCommandText(const String& ACommandText) {
  if (!ACommandText.empty()) SetTableName(ACommandText);
}

void TQXTable::Open(const String& ATableName) {
  // The close has to come first, because SetTableName refuses to change the name of an open table.
  Close();
  if (!ATableName.empty()) SetTableName(ATableName);
  TDataSet::Open();
}

void TQXTable::RefireSQL() {
  // A closed table only loses its texts and builds them at the next open. An open one is
  // disconnected and opened again. Controls stay disabled meanwhile, and are enabled on the
  // failure path too, to keep the calls paired.
  if (!GetActive()) {
    ClearSQL();
    return;
  }
  DisableControls();
  try {
    Disconnect();
    TDataSet::Open();
  } catch (...) {
    EnableControls();
    throw;
  }
  EnableControls();
}

bool TQXTable::GetExists() {
  // A failure of any kind, a connection that cannot be made included, is answered with false, just
  // as a missing table is.
  try {
    TStringList names;
    GetConnection(true)->GetTableNames(FCatalogName, FSchemaName, FTableName, &names,
                                       {TQXPhysObjectScope::osMy, TQXPhysObjectScope::osOther},
                                       {TQXPhysTableKind::tkSynonym, TQXPhysTableKind::tkTable,
                                        TQXPhysTableKind::tkView});
    return names.GetCount() > 0;
  } catch (...) {
    return false;
  }
}

void TQXTable::DoCachedUpdatesChanged() {
  TQXCustomQuery::DoCachedUpdatesChanged();
  // Cached updates work on a client cursor, as SetupTable also decides. The statement of the other
  // mode must not be used again, so it is unprepared and its text dropped.
  SetClientCursor(GetCachedUpdates());
  Unprepare();
  ClearSQL();
}

// FetchWindow closes and changes the command between requests, so for a live table the dataset's
// own state tells whether the source is open.
bool TQXTable::DoIsSourceOpen() { return Live() ? GetActive() : TQXCustomQuery::DoIsSourceOpen(); }

void TQXTable::DSRaise(int ACode, TVarRecList AArgs) const {
  QXException(const_cast<TQXTable*>(this), {u"Comp", u"DS"}, ACode, AArgs);
  // Makes sure that control does not come back to the caller. CompareKeys relies on it in valueOf,
  // which has no value to return after the call.
  throw EQXException(ACode, String());
}

TQXDatSColumn* TQXTable::Column(const String& AName) const {
  TQXDatSTable* table = GetTable();
  if (!table) return nullptr;
  const int index = table->GetColumns()->IndexOfName(AName);
  return index >= 0 ? table->GetColumns()->GetItemsI(index) : nullptr;
}

// =============================================================================================
// Mode and key

String TQXTable::FindKeyColumns(TQXCustomConnection* AConn) {
  // The key is sought in steps: the key fields that are set, then the primary key of the metadata,
  // then the first named unique index. Without fiMeta the search ends after the first step. An
  // empty result means that no key is known, which SetupTable has to deal with.
  String keys = KeyFieldNames();
  if (!keys.empty() || !GetFetchOptions()->GetItems().Contains(TQXFetchItem::fiMeta)) return keys;
  String catalog, schema, base, object;
  AConn->DecodeObjectName(FTableName, catalog, schema, base, object);
  // A catalog or schema written in the table name wins over the property, which only fills the
  // gap.
  if (catalog.empty()) catalog = FCatalogName;
  if (schema.empty()) schema = FSchemaName;
  if (object.empty()) object = base;
  IPtr<IQXPhysConnectionMetadata> meta = AConn->GetConnectionMetadata(true);
  TViewPtr pk(meta->GetTablePrimaryKeyFields(catalog, schema, object, String()));
  String columns = MetaColumns(pk.get());
  if (!columns.empty()) return columns;
  TViewPtr indexes(meta->GetTableIndexes(catalog, schema, object, String()));
  for (int i = 0; indexes && i < indexes->GetRows()->GetCount(); ++i) {
    TQXDatSRow* index = indexes->GetRows()->GetItemsI(i);
    const Variant kind = index->GetData(String(u"INDEX_TYPE"));
    const String name = MetaText(index, u"INDEX_NAME");
    // Type 1 stands for a unique index, as in UpdateIndexDefs. The first one with a name decides,
    // and later ones are not looked at.
    if (VarIsNull(kind) || kind.AsInteger() != 1 || name.empty()) continue;
    TViewPtr fields(meta->GetTableIndexFields(catalog, schema, object, name, String()));
    return MetaColumns(fields.get());
  }
  return String();
}

void TQXTable::SetupTable() {
  TQXCustomConnection* conn = GetConnection(true);
  IPtr<IQXPhysConnectionMetadata> meta = conn->GetConnectionMetadata(true);
  FServerCursor = meta->GetServerCursorSupported();
  // Looked up once and kept until TableChanged clears it, so reopening the same table costs no
  // further metadata query for a key that was found.
  if (FPrimaryKeyFields.empty()) FPrimaryKeyFields = FindKeyColumns(conn);
  TQXFetchOptions* fetch = GetFetchOptions();
  bool client;
  if (GetCachedUpdates() || fetch->GetUnidirectional()) {
    client = true;
  } else {
    // The automatic kind takes the live window when a key is known and the client cursor
    // otherwise. The dynamic kind insists on the live window, and without a key ends in error 517
    // below. The remaining kinds use the client cursor.
    switch (fetch->GetCursorKind()) {
      case TQXCursorKind::ckAutomatic: client = FPrimaryKeyFields.empty(); break;
      case TQXCursorKind::ckDynamic: client = false; break;
      default: client = true; break;
    }
  }
  SetClientCursor(client);
  // The live window cannot do without a key: paging, bookmarks and the return to a row all need
  // columns that tell one row from another.
  if (!client && FPrimaryKeyFields.empty()) ClientError(517, {GetDisplayName()});
  FTableParams.FNullLocation = meta->GetNullLocation();
}

// =============================================================================================
// Index columns and definitions

TQXTable::TIndexColumns TQXTable::ParseIndexFields() {
  TIndexColumns result;
  const String names = GetIndexFieldNames();
  if (!names.empty()) {
    // Without a colon no entry can carry flags, so the list is passed on unchanged.
    if (names.find(u':') == String::npos) {
      result.Fields = names;
      return result;
    }
    // Each entry may carry flags after its last colon: D descending, N case-insensitive (A, the
    // default ascending, is accepted too); an entry whose suffix is not all flags is a name.
    std::vector<String> fields, desc, noCase;
    // For example "A:D;B:N;C:X" gives the fields A, B and C:X, with A descending and B
    // case-insensitive. X is no flag, so the last entry stays whole.
    for (String name : Names(names)) {
      const size_t colon = name.rfind(u':');
      // A colon in first place leaves no name before it, so such an entry is taken as a name. Of A
      // and D in one suffix the later one wins.
      bool isDesc = false, isNoCase = false, flags = colon != String::npos && colon > 0;
      for (size_t i = colon + 1; flags && i < name.size(); ++i) {
        switch (name[i]) {
          case u'A': case u'a': isDesc = false; break;
          case u'D': case u'd': isDesc = true; break;
          case u'N': case u'n': isNoCase = true; break;
          default: flags = false; break;
        }
      }
      if (flags) name.resize(colon);
      fields.push_back(name);
      if (flags && isDesc) desc.push_back(name);
      if (flags && isNoCase) noCase.push_back(name);
    }
    result.Fields = Join(fields);
    result.DescFields = Join(desc);
    result.NoCaseFields = Join(noCase);
    return result;
  }
  if (GetIndexName().empty()) return result;
  UpdateIndexDefs();
  TQXIndex* index = GetIndexes()->FindIndex(GetIndexName());
  // The window statement sorts and compares by columns, so an index that is unknown, is built on
  // an expression or lists no fields cannot serve.
  if (!index || !index->GetExpression().empty() || index->GetFields().empty())
    ClientError(519, {GetDisplayName(), GetIndexName()});
  result.Fields = index->GetFields();
  result.DescFields = index->GetDescFields();
  result.NoCaseFields = index->GetCaseInsFields();
  // An option of the whole index overrides its column list: all its fields then count as
  // case-insensitive, or as descending in the next line.
  if (index->GetOptions().Contains(TQXSortOption::soNoCase)) result.NoCaseFields = result.Fields;
  if (index->GetOptions().Contains(TQXSortOption::soDescending)) result.DescFields = result.Fields;
  return result;
}

// The key columns follow the index columns, so that rows with equal index values still have a
// definite order. An index on Name with the key Id gives Name;Id.
String TQXTable::GetActualIndexFieldNames() { return QXMergeFieldNames(ParseIndexFields().Fields, FPrimaryKeyFields); }

String TQXTable::DoAdjustSortFields(const String& AFields, const String& AExpression, TQXSortOptions& AOptions) {
  if (GetClientCursor() || !AExpression.empty()) return TQXCustomQuery::DoAdjustSortFields(AFields, AExpression, AOptions);
  // The local view has to place NULLs where the database does, otherwise its first and last rows
  // would not be the edges of the fetched window. If the database states no place for a direction,
  // the option keeps the value it came with.
  const TQXPhysNullLocations nulls = FTableParams.FNullLocation;
  if (nulls.Contains(TQXPhysNullLocation::nlAscFirst))
    AOptions.Include(TQXSortOption::soNullFirst);
  else if (nulls.Contains(TQXPhysNullLocation::nlAscLast))
    AOptions.Exclude(TQXSortOption::soNullFirst);
  if (nulls.Contains(TQXPhysNullLocation::nlDescLast))
    AOptions.Include(TQXSortOption::soDescNullLast);
  else if (nulls.Contains(TQXPhysNullLocation::nlDescFirst))
    AOptions.Exclude(TQXSortOption::soDescNullLast);
  return QXMergeFieldNames(AFields, FPrimaryKeyFields);
}

void TQXTable::UpdateIndexDefs() {
  const bool designing = QXIsDesigning(this);
  // At design time the metadata is read only while no index exists, so indexes defined by hand are
  // not overwritten. At run time the updated flag keeps the query from being repeated.
  if ((!designing || GetIndexes()->GetCount() == 0) && !GetIndexDefs()->GetUpdated() && !FTableName.empty() &&
      GetFetchOptions()->GetItems().Contains(TQXFetchItem::fiMeta) && GetCommand()->GetConnection()) {
    WithConnection([&](TQXCustomConnection* AConn) {
      String catalog, schema, base, object;
      AConn->DecodeObjectName(FTableName, catalog, schema, base, object);
      if (catalog.empty()) catalog = FCatalogName;
      if (schema.empty()) schema = FSchemaName;
      if (object.empty()) object = base;
      IPtr<IQXPhysConnectionMetadata> meta = AConn->GetConnectionMetadata(true);
      TViewPtr indexes(meta->GetTableIndexes(catalog, schema, object, String()));
      for (int i = 0; indexes && i < indexes->GetRows()->GetCount(); ++i) {
        TQXDatSRow* row = indexes->GetRows()->GetItemsI(i);
        const String name = MetaText(row, u"INDEX_NAME");
        if (name.empty()) continue;
        TViewPtr fields(meta->GetTableIndexFields(catalog, schema, object, name, String()));
        // The options start from the dataset's general sort options. Unique and primary are taken
        // out first, since they must come from this index's own type and not from the general
        // setting.
        TQXSortOptions options = GetFormatOptions()->GetSortOptions();
        options.Exclude(TQXSortOption::soUnique);
        options.Exclude(TQXSortOption::soPrimary);
        const Variant kind = row->GetData(String(u"INDEX_TYPE"));
        const int type = VarIsNull(kind) ? 0 : kind.AsInteger();
        if (type == 1) options.Include(TQXSortOption::soUnique);
        if (type == 2) options.Include(TQXSortOption::soPrimary);
        // An index of the same name is brought up to date instead of being added again, so
        // repeated updates make no duplicates.
        TQXIndex* index = GetIndexes()->FindIndex(name);
        if (!index) {
          index = GetIndexes()->Add();
          index->SetName(name);
        }
        index->SetFields(MetaColumns(fields.get()));
        index->SetOptions(options);
        index->SetActive(true);
      }
    });
  }
  TQXCustomQuery::UpdateIndexDefs();
}

void TQXTable::DoSortOrderChanging() {
  TQXCustomQuery::DoSortOrderChanging();
  // The open selects its sort: the statement it ran is already in that order.
  if (!GetFlags().Contains(TQXDataSetFlag::dfDataSetOpening)) {
    ForgetLastRequest();
    ForgetKeptStatements();
  }
}

void TQXTable::DoSortOrderChanged() {
  TQXCustomQuery::DoSortOrderChanged();
  if (!Live() || !GetActive()) return;
  InitBufferPointers();
  ClearBuffers();
  // Within a window operation a refresh would enter FetchWindow a second time, which its assertion
  // forbids. For a linked detail no refresh is started from here.
  if (!IsLinkedDetail() && !FWindowOperation) Refresh();
}

// =============================================================================================
// Window statement

TQXDatSRow* TQXTable::ViewRow(int AIndex) const {
  // A negative index asks for the last row, and an index past the end is cut back to it. An empty
  // or absent view gives null.
  TQXDatSView* view = GetSourceView();
  if (!view || view->GetRows()->GetCount() == 0) return nullptr;
  const int count = view->GetRows()->GetCount();
  return view->GetRows()->GetItemsI(AIndex < 0 ? count - 1 : std::min(AIndex, count - 1));
}

TQXDatSRow* TQXTable::BoundaryRow(TC ARequest) const {
  // A row set for the request, as InternalGotoKey does with its key buffer, comes before any row
  // of the window. Without it, paging up continues from the first row, paging down from the last
  // one, and the requests about a position use the current row. The remaining requests have no
  // boundary.
  if (FRequestRow) return FRequestRow;
  switch (ARequest) {
    case TC::tcPageUp: return ViewRow(0);
    case TC::tcPageDown: return ViewRow(-1);
    case TC::tcLocate:
    case TC::tcCurrentRecord:
    case TC::tcGetRecNo: {
      if (GetBOF()) return ViewRow(0);
      if (GetEOF()) return ViewRow(-1);
      return CurrentWindowRow();
    }
    default: return nullptr;
  }
}

String TQXTable::GenerateSQL() {
  // Fills FTableParams for the request in FTableCommand and turns it into a statement. The caller
  // must have set the command, and the locate fields or record number where the request needs
  // them, because these are not touched here.
  TQXCustomConnection* conn = GetConnection(true);
  if (!conn->GetConnected()) conn->Open();
  TQXPhysTableParams& tp = FTableParams;
  const TC request = tp.FTableCommand;

  // The names cannot change while the table is open: they are decoded once.
  if (!FNameDecoded) {
    String catalog, schema, base, object;
    conn->DecodeObjectName(FTableName, catalog, schema, base, object);
    tp.FCatalog = catalog.empty() ? FCatalogName : catalog;
    tp.FSchema = schema.empty() ? FSchemaName : schema;
    tp.FTable = object.empty() ? base : object;
    FNameDecoded = true;
  }

  // The parameters live on between requests. Whatever an earlier request may have left is cleared
  // first, so that a range, filter or master link that no longer applies cannot slip into this
  // statement.
  tp.FSelectFields = FSelectFieldsForSearch;
  tp.FPrimaryKeyFields.clear();
  tp.FIndexFields.clear();
  tp.FDescFields.clear();
  tp.FNoCaseFields.clear();
  tp.FIndexExpression.clear();
  tp.FMasterFields.clear();
  tp.FMasterNullFields.clear();
  tp.FFilter.clear();
  tp.FFilterNoCase = tp.FFilterPartial = tp.FRanged = tp.FExclusive = tp.FFiltered = false;
  tp.FRangeStartRow = tp.FRangeEndRow = nullptr;
  tp.FRangeStartFieldCount = tp.FRangeEndFieldCount = -1;
  tp.FCustomWhere.clear();
  tp.FKeyFieldCount = -1;

  // A total count covers the whole table: index, master link, range and filter are left out of its
  // statement. The other count modes count under the same conditions as the window.
  const bool wholeTable =
      request == TC::tcGetRowCount && GetFetchOptions()->GetRecordCountMode() == TQXRecordCountMode::cmTotal;
  TQXKeyBuffer* key = nullptr;
  if (!wholeTable) {
    const TIndexColumns index = ParseIndexFields();
    tp.FIndexFields = index.Fields;
    tp.FDescFields = index.DescFields;
    tp.FNoCaseFields = index.NoCaseFields;
    tp.FPrimaryKeyFields = FPrimaryKeyFields;
    if (IsLinkedDetail()) {
      tp.FMasterFields = GetMasterFields();
      std::vector<String> nulls;
      for (TField* field : GetMasterLink()->GetFields())
        if (field->GetIsNull()) nulls.push_back(field->GetFieldName());
      // Master fields that are NULL are listed separately, because a comparison with a NULL
      // parameter would match no row.
      tp.FMasterNullFields = Join(nulls);
    }
    if (IsRanged()) {
      tp.FRanged = true;
      tp.FRangeStartRow = GetRangeFromRow();
      tp.FRangeStartFieldCount = GetRangeFromFieldCount();
      tp.FRangeEndRow = GetRangeToRow();
      tp.FRangeEndFieldCount = GetRangeToFieldCount();
    }
  }

  // With a rowset of 50 and a window size of 2, a page request asks for 100 rows. The limit of -1
  // is used where the rows come in packets from an open cursor, or all of them are wanted: there
  // the statement must not end after one window.
  const int window = GetFetchOptions()->GetRowsetSize() * FWindowSize;
  const bool unlimited = GetClientCursor() || (FServerCursor && !GetFetchOptions()->GetLiveWindowFastFirst());
  switch (request) {
    case TC::tcPageUp:
    case TC::tcPageDown:
    case TC::tcBof:
    case TC::tcEof: tp.FRecordCount = unlimited ? -1 : window; break;
    case TC::tcFindKey:
    case TC::tcFindNearest:
      key = GetKeyBuffer(TQXKeyIndex::kiLookup, false);
      tp.FRecordCount = 1;
      // A field count given in the key buffer wins. Otherwise the default count is used, which for
      // a live table reckons with the key columns as well.
      tp.FKeyFieldCount = key && key->FFieldCount > 0 ? key->FFieldCount : InternalDefaultKeyFieldCount(key, 0);
      break;
    case TC::tcGetRowCount: tp.FRecordCount = 0; break;
    default: tp.FRecordCount = 1; break;
  }

  if (!wholeTable) {
    tp.FFilter = GetFilter();
    // With an OnFilterRecord handler the filter is not marked as applied in the statement.
    tp.FFiltered = GetFiltered() && !GetOnFilterRecord();
    tp.FFilterNoCase = GetFilterOptions().Contains(TFilterOption::foCaseInsensitive);
    tp.FFilterPartial = !GetFilterOptions().Contains(TFilterOption::foNoPartialCompare);
    if (!key) key = GetKeyBuffer(TQXKeyIndex::kiLookup, false);
    tp.FExclusive = key && key->FExclusive;
    tp.FCustomWhere = GetCustomWhere();
  }

  // The text of a request is the one made last with the same parameters and rows of the same
  // shape: a repeated request (first, last, a locate or lookup with other values) binds its
  // values to the statement it had, and nothing is generated.
  TQXDatSRow* boundary = BoundaryRow(request);
  std::vector<uintptr_t> shape;
  // The shape belongs to the lookup because two requests with equal parameters still need
  // different texts when a key value is NULL in one row and set in the other.
  RowShape(conn, boundary, shape);
  for (TGeneratedSQL& made : FGeneratedSQL)
    if (made.Matches(tp, shape)) return made.Text;

  IPtr<IQXPhysCommandGenerator> gen;
  conn->GetConnectionIntf()->CreateCommandGenerator(gen, nullptr);
  gen->SetOptions(GetOptionsIntf());
  gen->SetParams(GetCommand()->GetParams());
  gen->SetTable(GetTable());
  gen->SetRow(boundary);
  String text = gen->GenerateSelectTable(tp);
  // The store is a ring. It grows to 10 entries, with the write position always on the newest one.
  // The eleventh text then replaces entry 0, the oldest.
  if (FGeneratedSQL.size() < C_GeneratedTexts) FGeneratedSQL.emplace_back();
  TGeneratedSQL& made = FGeneratedSQL[FNextGenerated];
  FNextGenerated = (FNextGenerated + 1) % C_GeneratedTexts;
  made.Params = tp;
  made.Shape = std::move(shape);
  made.Text = text;
  return text;
}

bool TQXTable::TGeneratedSQL::Matches(const TQXPhysTableParams& AParams, const std::vector<uintptr_t>& AShape) {
  // The request before and the rows' addresses go into no text (the rows' shape is compared
  // apart): they are taken over before the member-wise comparison.
  Params.FLastTableCommand = AParams.FLastTableCommand;
  Params.FRangeStartRow = AParams.FRangeStartRow;
  Params.FRangeEndRow = AParams.FRangeEndRow;
  Params.FLocateRow = AParams.FLocateRow;
  return Shape == AShape && Params == AParams;
}

void TQXTable::RowShape(TQXCustomConnection* AConn, TQXDatSRow* ABoundary, std::vector<uintptr_t>& AShape) {
  // The generator reads of a row only whether a key or locate column is blank there (IS NULL in
  // place of a parameter), and the attributes of its table's columns; the columns are found as
  // it finds them.
  const TQXPhysTableParams& tp = FTableParams;
  TQXDatSRow* rows[] = {ABoundary, tp.FRangeStartRow, tp.FRangeEndRow, tp.FLocateRow};
  const bool anyRow = ABoundary || tp.FRangeStartRow || tp.FRangeEndRow || tp.FLocateRow;
  // The column names, unquoted, are kept while the lists they come from stay.
  TShapeColumns& sc = FShapeColumns;
  // The names are rebuilt only when one of the three lists differs from the one they were made of,
  // which spares a metadata access for each repeated request.
  if (anyRow && !(sc.Valid && sc.IndexFields == tp.FIndexFields && sc.PrimaryKeyFields == tp.FPrimaryKeyFields &&
                  sc.LocateFields == tp.FLocateFields)) {
    IPtr<IQXPhysConnectionMetadata> meta = AConn->GetConnectionMetadata(true);
    sc.Names.clear();
    for (const String& name : Names(QXMergeFieldNames(tp.FIndexFields, tp.FPrimaryKeyFields)))
      sc.Names.push_back(meta->UnQuoteObjName(name));
    for (const String& name : Names(tp.FLocateFields)) sc.Names.push_back(meta->UnQuoteObjName(name));
    sc.IndexFields = tp.FIndexFields;
    sc.PrimaryKeyFields = tp.FPrimaryKeyFields;
    sc.LocateFields = tp.FLocateFields;
    sc.Valid = true;
  }
  AShape.reserve(std::size(rows) * (1 + (anyRow ? sc.Names.size() : 0)));
  for (TQXDatSRow* row : rows) {
    // Each row adds the address of its table and then one flag per name, 1 for blank. A row with
    // Id set and Name NULL adds the address, 0 and 1. An absent row adds a single 0, and a column
    // that is not found counts as blank.
    AShape.push_back(reinterpret_cast<uintptr_t>(row ? row->GetTable() : nullptr));
    if (!row) continue;
    TQXDatSColumnList* columns = row->GetTable()->GetColumns();
    for (const String& name : sc.Names) {
      const int index = columns->IndexOfName(name);
      const Variant value = index >= 0 ? row->GetData(index) : Variant::Null();
      AShape.push_back(VarIsNull(value) || VarIsEmpty(value) ? 1 : 0);
    }
  }
}

// =============================================================================================
// Window fetch

void TQXTable::BindWindowParams() {
  // Gives the parameters of the current statement their values. It has to run after the text is
  // set, since the parameters come from the text, and before execution. The boundary row is
  // determined in the same way as in GenerateSQL, so text and values fit together.
  const TC request = FTableParams.FTableCommand;
  TQXDatSRow* boundary = BoundaryRow(request);
  TQXParams* params = GetCommand()->GetParams();
  for (int i = 0; i < params->GetCount(); ++i) {
    TQXParam* param = params->GetItems(i);
    const char16_t* prefix = WindowPrefix(param->GetName());
    if (!prefix) continue;
    // QX__LC_NAME leads to the field NAME. A parameter without a window prefix, or one whose field
    // is not found, keeps the value it has.
    TField* field = FindField(param->GetName().substr(std::char_traits<char16_t>::length(prefix)));
    if (!field) continue;
    TQXDatSRow* row = nullptr;
    const String p(prefix);
    if (p == u"QX__RS_")
      row = FTableParams.FRangeStartRow;
    else if (p == u"QX__RF_")
      row = FTableParams.FRangeEndRow;
    else if (p == u"QX__LC_")
      row = FTableParams.FLocateRow;
    else
      row = boundary;
    TQXDatSColumn* column = row ? row->GetTable()->GetColumns()->ColumnByName(field->GetFieldName()) : nullptr;
    // A missing row or column binds NULL. FetchWindow looks for such NULLs afterwards and may then
    // not send the statement at all.
    Variant value = column ? row->GetData(column) : Variant::Null();
    param->AssignFieldValue(field, value);
    // A partial locate works by pattern: the value Smi is bound as Smi%. This holds for string
    // parameters alone; other types and NULL stay as they were bound.
    if (p == u"QX__LC_" && FTableParams.FLocatePartial && !VarIsNull(value) && IsStringParamType(param->GetDataType()))
      param->SetAsVariant(Variant(VarToStr(value) + u"%"));
  }
  // The master values of a linked detail.
  if (!IsLinkedDetail()) return;
  for (TField* master : GetMasterLink()->GetFields())
    if (TQXParam* param = params->FindParam(master->GetFieldName())) param->AssignFieldValue(master, master->GetValue());
}

// Tries to answer a request from the cursor that is already there. True means that the request is
// done, even when ACount is 0; false means that a statement has to be generated and run.
bool TQXTable::ReuseCursor(TC ARequest, int& ACount) {
  if (!FServerCursor || (Live() && GetFetchOptions()->GetLiveWindowFastFirst())) return false;
  TQXCustomCommand* cmd = GetCommand();
  const TC last = FTableParams.FLastTableCommand;
  const bool open = cmd->GetState() == CS::csOpen;
  const auto fetchPacket = [&] {
    ACount = 0;
    // A closed command has no more rows to give. The request still counts as answered, with no
    // rows, which tells the caller that this end is reached.
    if (!open) return;
    InBatch(GetTable(), TQXDatSHandleMode::lmHavyFetching, [&] { GetAdapter()->Fetch(false); });
    ACount = cmd->GetRowsAffected();
  };
  // Only the direction in which the cursor already runs can go on: up after the last page or a
  // page up, down after the first page or a page down. A turn in direction needs a new statement.
  if ((ARequest == TC::tcPageUp && (last == TC::tcPageUp || last == TC::tcEof)) ||
      (ARequest == TC::tcPageDown && (last == TC::tcPageDown || last == TC::tcBof))) {
    fetchPacket();
    return true;
  }
  if ((ARequest == TC::tcBof && last == TC::tcBof) || (ARequest == TC::tcEof && last == TC::tcEof)) {
    // The open statement's first packet is still to come when the window is empty (right after
    // the open ran it).
    ACount = GetTable()->GetRows()->GetCount();
    // The window already holds the rows of this same request, so nothing is read.
    if (ACount > 0) return true;
    if (!open) return false;
    fetchPacket();
    return true;
  }
  return false;
}

int TQXTable::FetchWindow(TC ARequest, bool ASQLOnly, TQXDatSTable* ATarget, bool AClearTarget) {
  // Not reentrant: the request, the command and the parameters are shared by the whole table.
  // While the flag is set, Disconnect, ReleaseBase and ForgetKeptStatements also spare what this
  // fetch still needs.
  QX_ASSERT(!FWindowOperation);
  QX_ASSERT(Live() || ARequest == TC::tcBof);
  FTableParams.FTableCommand = ARequest;
  TFieldDefs* defs = GetFieldDefs();
  TIndexDefs* indexDefs = GetIndexDefs();
  // Giving the command a new text can mark the definitions as outdated, although the columns of
  // the table have not changed. The flags are therefore saved here and put back on both ways out.
  const bool defsUpdated = defs->GetUpdated(), indexDefsUpdated = indexDefs->GetUpdated();
  TQXDatSTable* own = GetTable();
  TQXDatSTable* target = ATarget ? ATarget : own;
  int count = 0;
  FWindowOperation = true;
  const auto restore = [&] {
    FWindowOperation = false;
    defs->SetUpdated(defsUpdated);
    indexDefs->SetUpdated(indexDefsUpdated);
  };
  try {
    // The cursor may be continued only for the table's own rows and when its columns exist. A
    // foreign target always gets a statement of its own.
    const bool intoOwn = target && target == own && own->GetColumns()->GetCount() > 0;
    if (!(intoOwn && !ASQLOnly && ReuseCursor(ARequest, count))) {
      TQXCustomCommand* cmd = GetCommand();
      const String sql = GenerateSQL();
      if (cmd->GetState() == CS::csOpen) cmd->Close();
      // Bound before a prepare: the database learns the parameters' types there. A statement
      // the command still has prepared (the last one or one it kept) only gets its values bound
      // anew; a new one is prepared beside the kept ones while the command is prepared.
      const auto bind = [this] { BindWindowParams(); };
      if (sql == FWindowSQL && cmd->GetPrepared()) {
        bind();
      } else if (!cmd->SwitchText(sql, bind)) {
        cmd->SetCommandText(sql, true);
        bind();
      }
      FWindowSQL = sql;
      DoPrepareSource();
      TQXParams* params = cmd->GetParams();
      // If the statement has parameters and every one is a window parameter with NULL, there is no
      // position to compare with, so it is not run and the count is 0. A single other parameter or
      // set value is enough to run it.
      bool allNullWindow = params->GetCount() > 0;
      for (int i = 0; allNullWindow && i < params->GetCount(); ++i)
        allNullWindow = WindowPrefix(params->GetItems(i)->GetName()) && params->GetItems(i)->GetIsNull();
      if (allNullWindow) {
        count = 0;
      } else if (!ASQLOnly) {
        DoOpenSource(true, false, false);
        // Paging adds to the window, other requests replace it. AClearTarget makes paging replace
        // it too, which InternalRefresh uses.
        const bool clear = (AClearTarget || !IsPaging(ARequest)) && target->GetRows()->GetCount() > 0;
        // Rows are read in packets only for first, last and page requests on a server cursor
        // without the fast-first mode. In the other cases the statement itself limits the rows, so
        // its whole result is fetched.
        const bool all = (Live() && GetFetchOptions()->GetLiveWindowFastFirst()) || !FServerCursor ||
                         !(IsPaging(ARequest) || ARequest == TC::tcBof || ARequest == TC::tcEof);
        if (target == own) {
          // The old rows go and the packet enters as a whole fetch does, in one batch: the views
          // are built once, when it is all there.
          InBatch(own, TQXDatSHandleMode::lmHavyFetching, [&] {
            if (clear) own->Clear();
            GetAdapter()->Fetch(all);
          });
          count = cmd->GetRowsAffected();
        } else {
          if (clear) InBatch(target, TQXDatSHandleMode::lmHavyMove, [&] { target->Clear(); });
          // The search table keeps its columns while its statement repeats.
          if (target == FSearchTable.get() && (FSearchSQL != sql || target->GetColumns()->GetCount() == 0)) {
            FSearchSQL.clear();
            target->Reset();
            cmd->Define(target);
            FSearchSQL = sql;
          } else if (target->GetColumns()->GetCount() == 0) {
            cmd->Define(target);
          }
          // A foreign target may keep its earlier rows, so the count is the growth: 3 rows before
          // and 8 after give 5.
          const int before = target->GetRows()->GetCount();
          cmd->Fetch(target, all, true);
          count = target->GetRows()->GetCount() - before;
        }
      }
    }
    // Noted only after a success, because ReuseCursor takes it as a description of where the open
    // cursor stands. A text-only call runs nothing and leaves it alone.
    if (!ASQLOnly) FTableParams.FLastTableCommand = ARequest;
  } catch (...) {
    restore();
    throw;
  }
  restore();
  return count;
}

// Fetches the answer to a request beside the window. The table returned belongs to this object,
// and its rows last only until the next call, so callers must take what they need before starting
// another search or count.
TQXDatSTable* TQXTable::FetchTemp(TC ARequest) {
  if (!FSearchTable) FSearchTable = std::make_unique<TQXDatSTable>();
  TQXDatSTable* table = FSearchTable.get();
  const int count = FetchWindow(ARequest, false, table, true);
  // A statement that was not sent leaves the rows of the previous search in place. They would pass
  // for an answer to this one.
  if (count == 0 && table->GetRows()->GetCount() > 0) table->Clear();
  return table;
}

void TQXTable::ForgetSearchTable() {
  FSearchTable.reset();
  FSearchSQL.clear();
}

void TQXTable::ReplaceWindow(TQXDatSTable* ASource) {
  TQXDatSTable* own = GetTable();
  // Quietly: the dataset resyncs once the whole window is there.
  InBatch(own, TQXDatSHandleMode::lmHavyMove, [&] {
    own->Clear();
    own->Import(ASource);
  });
  // What the open cursor would continue is no longer next to the window.
  ForgetLastRequest();
  SetSourceEOF(false);
  // The new window begins with the row that was asked for, so the position goes to its first row.
  SetRecordIndex(0);
}

void TQXTable::RemoveRows(const std::vector<TQXDatSRow*>& ARows) {
  if (ARows.empty()) return;
  // Unchanged rows leave the table only while it moves rows as a whole (no change records).
  TQXDatSTableRowList* rows = GetTable()->GetRows();
  InBatch(GetTable(), TQXDatSHandleMode::lmHavyMove, [&] {
    // The index is looked up anew for each row, since every removal shifts those behind it.
    for (TQXDatSRow* row : ARows) rows->RemoveAt(rows->IndexOf(row));
  });
}

TQXDatSRow* TQXTable::CurrentWindowRow() const {
  const int index = GetRecordIndex();
  return index >= 0 && GetSourceView() && index < GetSourceView()->GetRows()->GetCount()
             ? GetSourceView()->GetRows()->GetItemsI(index)
             : nullptr;
}

void TQXTable::ClearTableButCurrent() {
  // Keeps the current row as the only fixed point when its neighbours can no longer be relied on.
  // Later navigation fetches new ones around it. Without a current row the table is emptied.
  TQXDatSRow* current = CurrentWindowRow();
  TQXDatSTableRowList* rows = GetTable()->GetRows();
  std::vector<TQXDatSRow*> others;
  for (int i = 0; i < rows->GetCount(); ++i)
    if (rows->GetItemsI(i) != current) others.push_back(rows->GetItemsI(i));
  RemoveRows(others);
  ForgetLastRequest();
  SetSourceEOF(false);
  // The removals changed the row's place in the view, so its index is determined again.
  if (current) SetRecordIndex(GetSourceView()->IndexOf(current, TQXDatSRowVersion::rvDefault, -1));
}

// =============================================================================================
// Opening and releasing

void TQXTable::OpenCursor(bool AInfoQuery) {
  // Each open gives the command its window statement again and defines its search table again:
  // the table's columns may have changed since it was last open. A command still prepared with
  // that statement (a close keeps it) only binds its values.
  ForgetSearchTable();
  FWindowSQL.clear();
  ForgetGeneratedSQL();
  WithConnection([&](TQXCustomConnection*) {
    SetupTable();
    UpdateIndexDefs();
    // Without an order of its own the table is sorted by its key. The flag remembers that this
    // order was put in by the open, so that TableChanged can take it out again.
    if (GetIndexFieldNames().empty() && GetIndexName().empty()) {
      SetIndexFieldNames(FPrimaryKeyFields);
      FResetIndexFieldNames = !FPrimaryKeyFields.empty();
    }
    FTableParams.FLastTableCommand = TC::tcUnknown;
    // This only generates, binds and prepares the statement; the inherited open below runs it.
    // That is why the last request is unknown before the call and is set to the first page by hand
    // after it.
    FetchWindow(TC::tcBof, true);
    // The open runs the statement: its cursor stands at the first packet.
    FTableParams.FLastTableCommand = TC::tcBof;
    TQXCustomQuery::OpenCursor(AInfoQuery);
  });
  if (Live() && GetRecordIndex() >= 0) SetRecordIndex(0);
}

void TQXTable::ReleaseBase(bool AUnprepare) {
  // A window fetch that gives the command a new statement releases the base as well; the search
  // table it fetches into stays.
  if (!FWindowOperation) ForgetSearchTable();
  if (!Live()) return TQXCustomQuery::ReleaseBase(AUnprepare);
  // The window is fetched again on demand: nothing is read to the end first.
  SetSourceEOF(true);
  TQXCustomQuery::ReleaseBase(AUnprepare);
  SetSourceEOF(false);
  ForgetLastRequest();
}

void TQXTable::DoCloseSource() {
  ForgetKeptStatements();
  TQXCustomQuery::DoCloseSource();
}

void TQXTable::ForgetKeptStatements() {
  ForgetGeneratedSQL();
  // A window fetch can pass through here while it switches statements, and the kept ones are just
  // what it may switch to. The generated texts are dropped in either case.
  if (FWindowOperation) return;
  if (TQXCustomCommand* cmd = GetCommand()) cmd->ReleaseKeptStatements();
}

void TQXTable::Disconnect(bool AAbortJob) {
  if (!Live() || !FWindowOperation) return TQXCustomQuery::Disconnect(AAbortJob);
  // A new window statement: the command goes back to unprepared, the window stays.
  SetPrepared(false);
}

// =============================================================================================
// Navigation

void TQXTable::InternalFirst() {
  // The window is fetched before the inherited method sets the position, so that it finds the
  // first rows of the whole table and not those of the old window.
  if (Live()) {
    SetSourceEOF(false);
    FetchWindow(TC::tcBof);
  }
  TQXCustomQuery::InternalFirst();
}

void TQXTable::InternalLast() {
  if (Live()) {
    SetSourceEOF(false);
    FetchWindow(TC::tcEof);
  }
  TQXCustomQuery::InternalLast();
}

int TQXTable::DoFetch(TQXDatSTable* ATable, bool AAll, TQXFetchDirection ADirection) {
  if (!Live()) return TQXCustomQuery::DoFetch(ATable, AAll, ADirection);
  // A live window never holds the whole table, so a request to fetch everything is refused.
  if (AAll) ClientError(303, {});
  // An empty window has no boundary row to page from. Going up then starts at the end of the table
  // and going down at its beginning.
  const bool rows = GetSourceView() && GetSourceView()->GetRows()->GetCount() > 0;
  if (ADirection == TQXFetchDirection::fdUp) return FetchWindow(rows ? TC::tcPageUp : TC::tcEof);
  return FetchWindow(rows ? TC::tcPageDown : TC::tcBof);
}

int TQXTable::DoPurge(TQXDatSView* AView, TQXFetchDirection ADirection) {
  TQXCustomQuery::DoPurge(AView, ADirection);
  if (!Live()) return 0;
  // The window may exceed its nominal size by the number of record buffers. With 130 rows, a
  // rowset of 50, a window size of 2 and 10 buffers, 130 - 100 - 10 leaves 20 rows to drop.
  const int excess =
      AView->GetRows()->GetCount() - GetFetchOptions()->GetRowsetSize() * FWindowSize - GetBufferCount();
  if (excess <= 0) return 0;
  std::vector<TQXDatSRow*> gone;
  const int count = AView->GetRows()->GetCount();
  // Rows go from the side opposite to the movement: from the bottom after fetching up, from the
  // top after fetching down. The rows just fetched and those near the position stay.
  for (int i = 0; i < excess; ++i)
    gone.push_back(AView->GetRows()->GetItemsI(ADirection == TQXFetchDirection::fdUp ? count - 1 - i : i));
  RemoveRows(gone);
  return excess;
}

void TQXTable::InternalSetRecNo(int ARecNo) {
  if (!Live()) return TQXCustomQuery::InternalSetRecNo(ARecNo);
  if (ARecNo < 1) {
    SetRecordIndex(-1);
    return;
  }
  FTableParams.FRecordNumber = ARecNo;
  TQXDatSTable* found = FetchTemp(TC::tcSetRecNo);
  // A number beyond the last record finds nothing. The window and the position then stay as they
  // were.
  if (found->GetRows()->GetCount() > 0) ReplaceWindow(found);
}

void TQXTable::SetRecNo(int AValue) {
  SetFlag(TQXDataSetFlag::dfNoRecNoCmp, Live());
  TQXCustomQuery::SetRecNo(AValue);
}

int TQXTable::CountBy(TC ARequest) const {
  auto* self = const_cast<TQXTable*>(this);
  // The count is itself a query that goes through the search table, so it overwrites the result of
  // an earlier search. This is also why a const method has to drop the const.
  TQXDatSTable* answer = self->FetchTemp(ARequest);
  // No row: the statement was not sent (every parameter a NULL window value).
  if (answer->GetRows()->GetCount() == 0) return -1;
  const Variant value = answer->GetRows()->GetItemsI(0)->GetData(0);
  return VarIsNull(value) ? -1 : value.AsInteger();
}

int TQXTable::GetRecNo() const {
  if (!Live()) return TQXCustomQuery::GetRecNo();
  auto* self = const_cast<TQXTable*>(this);
  // The record number costs a query, so it is asked for only in the Paranoic mode. Otherwise the
  // answer is -1 even though a record is current.
  if (!GetActive() || !self->Paranoic() || !GetSourceView() || GetSourceView()->GetRows()->GetCount() == 0)
    return -1;
  // The window position is moved to the active record first, because BoundaryRow takes the row to
  // be numbered from it.
  self->UpdateCursorPos();
  return CountBy(TC::tcGetRecNo);
}

int TQXTable::GetRecordCount() const {
  if (!Live()) return TQXCustomQuery::GetRecordCount();
  // An empty window is answered with 0 without a query.
  if (!GetActive() || !GetSourceView() || GetSourceView()->GetRows()->GetCount() == 0) return 0;
  const int count = CountBy(TC::tcGetRowCount);
  return count < 0 ? 0 : count;
}

// =============================================================================================
// Key search, locate, lookup

int TQXTable::InternalDefaultKeyFieldCount(TQXKeyBuffer* ABuffer, int ADefault) {
  if (!Live()) return TQXCustomQuery::InternalDefaultKeyFieldCount(ABuffer, ADefault);
  // The key columns count as well: an index on Name with the key Id gives a default of 2 fields. A
  // default passed by the caller comes first.
  const int sortColumns = static_cast<int>(Names(GetActualIndexFieldNames()).size());
  return TQXCustomQuery::InternalDefaultKeyFieldCount(ABuffer, ADefault > 0 ? ADefault : sortColumns);
}

bool TQXTable::InternalGotoKey(bool ANearest) {
  const bool local = TQXCustomQuery::InternalGotoKey(ANearest);
  // A key found in the window needs no query, except in the Paranoic mode, where the database is
  // asked in any case. A key missing from the window may still be in the table.
  if (!Live() || (local && !Paranoic())) return local;
  TQXKeyBuffer* key = GetKeyBuffer(TQXKeyIndex::kiLookup, true);
  // The key buffer's row serves as the boundary of this request. It has to be cleared on both ways
  // out, since BoundaryRow would prefer it in every later request.
  FRequestRow = GetRow(key->FRecBuff, true);
  TQXDatSTable* found = nullptr;
  try {
    found = FetchTemp(ANearest ? TC::tcFindNearest : TC::tcFindKey);
  } catch (...) {
    FRequestRow = nullptr;
    throw;
  }
  FRequestRow = nullptr;
  const bool any = found->GetRows()->GetCount() > 0;
  if (any) {
    ReplaceWindow(found);
    Resync({});
  }
  SetFound(any);
  return any;
}

TQXDatSTable* TQXTable::InternalSearch(TQXDatSRow* ALocateRow, const String& AFields, const String& AExpression,
                                       TQXDataSetLocateOptions AOptions, const String& ASelectFields) {
  // Puts the search conditions into the shared parameters, runs the request and takes them out
  // again. The result is the search table of FetchTemp with its limited lifetime.
  TQXPhysTableParams& tp = FTableParams;
  tp.FLocateRow = ALocateRow;
  // An expression takes the place of the key fields, so only one of the two reaches the statement.
  tp.FLocateFields = AExpression.empty() ? AFields : String();
  tp.FLocateExpression = AExpression;
  tp.FLocateIgnoreCase = AOptions.Contains(TQXDataSetLocateOption::lxoCaseInsensitive);
  tp.FLocatePartial = AOptions.Contains(TQXDataSetLocateOption::lxoPartialKey);
  tp.FLocateBackward = AOptions.Contains(TQXDataSetLocateOption::lxoBackward);
  tp.FLocateFromCurrent = AOptions.Contains(TQXDataSetLocateOption::lxoFromCurrent);
  // The locate row belongs to the caller, which frees it after the search, so the pointer must not
  // stay behind. Fields and expression would otherwise find their way into later statements.
  const auto reset = [&] {
    tp.FLocateRow = nullptr;
    tp.FLocateFields.clear();
    tp.FLocateExpression.clear();
  };
  TQXDatSTable* found = nullptr;
  try {
    // GenerateSQL clears the select list; a lookup sets it through the request's row of fields.
    FSelectFieldsForSearch = ASelectFields;
    found = FetchTemp(TC::tcLocate);
  } catch (...) {
    FSelectFieldsForSearch.clear();
    reset();
    throw;
  }
  FSelectFieldsForSearch.clear();
  reset();
  return found;
}

TQXDatSRow* TQXTable::MakeLocateRow(const String& AKeyFields, const Variant& AKeyValues) {
  // Builds a detached row that holds the sought values in their columns. It never enters the
  // table; the caller owns it and must free it.
  std::vector<String> fields = Names(AKeyFields);
  TQXDatSRow* row = GetTable()->NewRow(false);
  try {
    for (size_t i = 0; i < fields.size(); ++i) {
      // A single field may come with a plain value. In the other cases element i is taken from the
      // array, counted from its lower bound, so an array of one element works for a single field
      // too.
      const Variant value = fields.size() == 1 && !VarIsArray(AKeyValues)
                                ? AKeyValues
                                : VarArrayGet(AKeyValues, VarArrayLowBound(AKeyValues, 1) + static_cast<int>(i));
      TQXDatSColumn* column = Column(InternalFieldByName(fields[i], u"LocateEx")->GetFieldName());
      if (!column) continue;
      row->SetData(column, VarIsNull(value) || value.IsEmpty() ? Variant::Null() : value);
    }
  } catch (...) {
    delete row;
    throw;
  }
  return row;
}

bool TQXTable::ServerLocate(const String& AKeyFields, const Variant& AKeyValues, const String& AExpression,
                            TQXDataSetLocateOptions AOptions, int* ApRecordIndex) {
  std::unique_ptr<TQXDatSRow> row(AExpression.empty() ? MakeLocateRow(AKeyFields, AKeyValues) : nullptr);
  TQXDatSTable* found = InternalSearch(row.get(), AKeyFields, AExpression, AOptions);
  const bool any = found->GetRows()->GetCount() > 0;
  SetFound(any);
  // With lxoCheckOnly or an index pointer only the answer is wanted: the window, the position and
  // the scroll events are left alone.
  if (!any || AOptions.Contains(TQXDataSetLocateOption::lxoCheckOnly) || ApRecordIndex) return any;
  // A pending edit has to be settled before the window is replaced, because its row goes with the
  // old rows.
  CheckBrowseMode();
  DoBeforeScroll();
  ReplaceWindow(found);
  Resync({});
  DoAfterScroll();
  return true;
}

bool TQXTable::LocateEx(const String& AKeyFields, const Variant& AKeyValues, TQXDataSetLocateOptions AOptions,
                        int* ApRecordIndex) {
  const bool local = TQXCustomQuery::LocateEx(AKeyFields, AKeyValues, AOptions, ApRecordIndex);
  // A hit in the window is enough only outside the Paranoic mode and when the window has more than
  // one row. In the other cases the database is asked, also after a local hit.
  if (!Live() || (local && !Paranoic() && GetSourceView()->GetRows()->GetCount() > 1)) return local;
  return ServerLocate(AKeyFields, AKeyValues, String(), AOptions, ApRecordIndex);
}

bool TQXTable::LocateEx(const String& AExpression, TQXDataSetLocateOptions AOptions, int* ApRecordIndex) {
  const bool local = TQXCustomQuery::LocateEx(AExpression, AOptions, ApRecordIndex);
  if (!Live() || (local && !Paranoic() && GetSourceView()->GetRows()->GetCount() > 1)) return local;
  return ServerLocate(String(), Variant(), AExpression, AOptions, ApRecordIndex);
}

Variant TQXTable::ServerLookup(const String& AKeyFields, const Variant& AKeyValues, const String& AExpression,
                               const String& AResultFields, TQXDataSetLocateOptions AOptions) {
  std::unique_ptr<TQXDatSRow> row(AExpression.empty() ? MakeLocateRow(AKeyFields, AKeyValues) : nullptr);
  TQXDatSTable* found = InternalSearch(row.get(), AKeyFields, AExpression, AOptions, AResultFields);
  if (found->GetRows()->GetCount() == 0) return Variant::Null();
  TQXDatSRow* first = found->GetRows()->GetItemsI(0);
  std::vector<Variant> values;
  TQXDatSColumnList* columns = found->GetColumns();
  // Columns marked as internal were not asked for by the caller and would shift the places of the
  // result values.
  for (int i = 0; i < columns->GetCount(); ++i)
    if (!columns->GetItemsI(i)->GetAttributes().Contains(TQXDataAttribute::caInternal)) values.push_back(first->GetData(i));
  // One value is returned as it is, several as an array from 0: three fields give the bounds 0 to
  // 2.
  if (values.size() == 1) return values[0];
  Variant result = VarArrayCreate({0, static_cast<int>(values.size()) - 1}, varVariant);
  for (size_t i = 0; i < values.size(); ++i) VarArrayPut(result, values[i], static_cast<int>(i));
  return result;
}

Variant TQXTable::LookupEx(const String& AKeyFields, const Variant& AKeyValues, const String& AResultFields,
                           TQXDataSetLocateOptions AOptions, int* ApRecordIndex) {
  Variant result = TQXCustomQuery::LookupEx(AKeyFields, AKeyValues, AResultFields, AOptions, ApRecordIndex);
  // A NULL from the window can mean that no row was found or that the field is NULL there. The two
  // cannot be told apart, so both lead to a query.
  if (!Live() || (!VarIsNull(result) && !Paranoic())) return result;
  return ServerLookup(AKeyFields, AKeyValues, String(), AResultFields, AOptions);
}

Variant TQXTable::LookupEx(const String& AExpression, const String& AResultFields, TQXDataSetLocateOptions AOptions,
                           int* ApRecordIndex) {
  Variant result = TQXCustomQuery::LookupEx(AExpression, AResultFields, AOptions, ApRecordIndex);
  if (!Live() || (!VarIsNull(result) && !Paranoic())) return result;
  return ServerLookup(String(), Variant(), AExpression, AResultFields, AOptions);
}

// =============================================================================================
// Bookmarks

namespace {

// A live bookmark holds the inherited data, the byte length of the column list, the list itself
// and then a slot per column with a length and a fixed value area. For one column Id with a 4-byte
// value, that is 4 + 4 + 4 + 4 bytes after the inherited part.
constexpr size_t C_RowPart = sizeof(TQXBookmarkData);
constexpr size_t C_KeyHeader = C_RowPart + sizeof(int32_t);

// Values of these columns have a length of their own; the others take their fixed size.
bool IsVariableColumn(const TQXDatSColumn* AColumn) {
  using enum TQXDataType;
  const TQXDataType type = AColumn->GetDataType();
  return AColumn->GetAttributes().Contains(TQXDataAttribute::caBlobData) || type == dtAnsiString ||
         type == dtWideString || type == dtByteString;
}

uint32_t CharSize(const TQXDatSColumn* AColumn) {
  const TQXDataType type = AColumn->GetDataType();
  return type == TQXDataType::dtWideString || IsWideType(type) ? 2 : 1;
}

}  // namespace

// Bytes reserved for the column's value in a bookmark. Sizing, writing and reading all compute
// their offsets from it, so the result must be the same in the three places.
uint32_t TQXTable::SlotSize(const TQXDatSColumn* AColumn) const {
  // A string longer than the inline size is kept out of the row once the layout is built, which
  // may come after the bookmark size is taken: both sizes must agree.
  const TQXDatSColumnList* list = AColumn->GetColumnList();
  const bool outOfRow = AColumn->GetAttributes().Contains(TQXDataAttribute::caBlobData) ||
                        (IsVariableColumn(AColumn) && list && AColumn->GetSize() > list->GetInlineDataSize());
  if (outOfRow)
    return static_cast<uint32_t>(std::max(0, const_cast<TQXTable*>(this)->GetFormatOptions()->GetInlineDataSize()));
  return AColumn->GetStorageSize();
}

int TQXTable::CalcBookmarkSize() {
  // Cleared before the early return, so that a table that is no longer live keeps no list from
  // before.
  FBookmarkColumns.clear();
  if (!Live() || !GetTable()) return TQXCustomQuery::CalcBookmarkSize();
  size_t size = C_KeyHeader;
  std::vector<String> columns;
  for (const String& name : Names(GetActualIndexFieldNames())) {
    TQXDatSColumn* column = Column(name);
    // A name without a column in the table gets no slot and is left out of the stored list, which
    // keeps list and slots in step.
    if (!column) continue;
    columns.push_back(column->GetName());
    size += sizeof(int32_t) + SlotSize(column);
  }
  FBookmarkColumns = Join(columns);
  size += FBookmarkColumns.size() * sizeof(char16_t);
  return static_cast<int>(size);
}

void TQXTable::GetBookmarkData(TRecordBuffer ABuffer, uint8_t* AData) const {
  TQXCustomQuery::GetBookmarkData(ABuffer, AData);
  if (!Live() || !GetTable()) return;
  const int32_t listBytes = static_cast<int32_t>(FBookmarkColumns.size() * sizeof(char16_t));
  std::memcpy(AData + C_RowPart, &listBytes, sizeof(listBytes));
  std::memcpy(AData + C_KeyHeader, FBookmarkColumns.data(), static_cast<size_t>(listBytes));
  uint8_t* slot = AData + C_KeyHeader + listBytes;
  TQXDatSRow* row = const_cast<TQXTable*>(this)->GetRow(ABuffer);
  for (const String& name : Names(FBookmarkColumns)) {
    TQXDatSColumn* column = Column(name);
    const uint32_t capacity = SlotSize(column);
    // The unused rest of a slot is zeroed, so it never carries leftovers of the buffer.
    std::memset(slot, 0, sizeof(int32_t) + capacity);
    // A length of -1 marks NULL, which keeps it apart from an empty string with length 0.
    int32_t length = -1;
    void* value = nullptr;
    uint32_t count = 0;
    if (row && row->GetData(column->GetIndex(), TQXDatSRowVersion::rvDefault, value, 0, count, false)) {
      // For columns of variable length the count is in characters: 3 wide characters take 6 bytes.
      // For the others it is taken as bytes.
      const size_t bytes = IsVariableColumn(column) ? size_t{count} * CharSize(column) : count;
      // A cut value could name another row with the same beginning: refused, not shortened.
      if (bytes > capacity)
        QXException(const_cast<TQXTable*>(this), {u"Comp", u"Clnt"}, 526,
                    {GetDisplayName(), column->GetName(), static_cast<int64_t>(bytes), static_cast<int64_t>(capacity)});
      length = static_cast<int32_t>(bytes);
      std::memcpy(slot + sizeof(int32_t), value, bytes);
    }
    std::memcpy(slot, &length, sizeof(length));
    slot += sizeof(int32_t) + capacity;
  }
}

bool TQXTable::ReadBookmark(const uint8_t* ABookmark, size_t ASize, TBmkKey& AKey) const {
  // Takes a bookmark apart and checks each length before it is used, since the bytes come from the
  // caller. False means that the bookmark does not fit the present table; nothing is raised here.
  if (!ABookmark || ASize < C_KeyHeader || !GetTable()) return false;
  int32_t listBytes;
  std::memcpy(&listBytes, ABookmark + C_RowPart, sizeof(listBytes));
  // The list consists of 2-byte characters, so an odd length cannot be right, and it must end
  // within the bookmark.
  if (listBytes < 0 || listBytes % 2 != 0 || static_cast<size_t>(listBytes) > ASize - C_KeyHeader) return false;
  AKey.Columns.assign(reinterpret_cast<const char16_t*>(ABookmark + C_KeyHeader), static_cast<size_t>(listBytes) / 2);
  AKey.Values.clear();
  size_t offset = C_KeyHeader + static_cast<size_t>(listBytes);
  for (const String& name : Names(AKey.Columns)) {
    TQXDatSColumn* column = Column(name);
    if (!column) return false;
    const size_t capacity = SlotSize(column);
    // The offset never passes ASize, as earlier rounds checked, so the unsigned subtraction cannot
    // wrap.
    if (ASize - offset < sizeof(int32_t) + capacity) return false;
    int32_t length;
    std::memcpy(&length, ABookmark + offset, sizeof(length));
    if (length < -1 || static_cast<size_t>(std::max(length, 0)) > capacity) return false;
    // Only a pointer into the bookmark is stored, so the key may be used no longer than the
    // bookmark's bytes exist.
    AKey.Values.emplace_back(ABookmark + offset + sizeof(int32_t), length);
    offset += sizeof(int32_t) + capacity;
  }
  // Bytes left over mean that the bookmark was made for other column sizes.
  return offset == ASize;
}

Variant TQXTable::BookmarkValue(const TQXDatSColumn* AColumn, const uint8_t* AData, int32_t ALen) const {
  if (ALen < 0) return Variant::Null();
  // A scratch row turns the raw bytes into a value of the column's type. Variable columns need
  // their length in characters, so 6 bytes of wide text are passed as 3.
  std::unique_ptr<TQXDatSRow> row(GetTable()->NewRow(false));
  const uint32_t count = IsVariableColumn(AColumn) ? static_cast<uint32_t>(ALen) / CharSize(AColumn) : 0;
  row->SetData(AColumn->GetIndex(), AData, count);
  return row->GetData(AColumn->GetIndex());
}

bool TQXTable::BookmarkValid(const TBookmark& ABookmark) {
  if (!Live()) return TQXCustomQuery::BookmarkValid(ABookmark);
  TBmkKey key;
  if (ABookmark.empty() || !ReadBookmark(ABookmark.data(), ABookmark.size(), key)) return false;
  // The check covers the form and the presence of every key column. Whether the row still exists
  // is not asked. A bookmark made under another sort order remains valid as long as it contains
  // the key.
  for (const String& name : Names(FPrimaryKeyFields))
    if (!QXFieldInFieldNames(key.Columns, name)) return false;
  return true;
}

void TQXTable::InternalGotoBookmark(const uint8_t* ABookmark) {
  if (!Live()) return TQXCustomQuery::InternalGotoBookmark(ABookmark);
  const size_t size = static_cast<size_t>(GetBookmarkSize());
  TBmkKey key;
  const bool readable = ReadBookmark(ABookmark, size, key);
  if (!readable || !BookmarkValid(TBookmark(ABookmark, ABookmark + size)))
    DSRaise(212, {readable ? key.Columns : String(), GetDisplayName(), FPrimaryKeyFields});
  std::vector<String> keys = Names(FPrimaryKeyFields);
  std::vector<String> columns = Names(key.Columns);
  // The values are arranged in the order of the key fields, which may differ from the order of the
  // columns in the bookmark.
  Variant values = VarArrayCreate({0, static_cast<int>(keys.size()) - 1}, varVariant);
  for (size_t i = 0; i < keys.size(); ++i)
    for (size_t j = 0; j < columns.size(); ++j)
      if (SameText(columns[j], keys[i]))
        VarArrayPut(values, BookmarkValue(Column(columns[j]), key.Values[j].first, key.Values[j].second),
                    static_cast<int>(i));
  int position = -1;
  // The window is searched first, which costs no query. The position is only returned here, so it
  // has to be set by hand.
  if (TQXCustomQuery::LocateEx(FPrimaryKeyFields, values, {}, &position)) {
    SetRecordIndex(position);
    return;
  }
  std::unique_ptr<TQXDatSRow> row(MakeLocateRow(FPrimaryKeyFields, values));
  TQXDatSTable* found = InternalSearch(row.get(), FPrimaryKeyFields, String(), {});
  if (found->GetRows()->GetCount() == 0) DSRaise(200, {GetDisplayName()});
  ReplaceWindow(found);
}

int TQXTable::CompareKeys(const TBmkKey& A, const TBmkKey& B) const {
  const TQXPhysNullLocations nulls = FTableParams.FNullLocation;
  const bool nullsFirst =
      nulls.Contains(TQXPhysNullLocation::nlAscFirst) && nulls.Contains(TQXPhysNullLocation::nlDescLast);
  const TIndexColumns index = const_cast<TQXTable*>(this)->ParseIndexFields();
  std::vector<String> order = Names(A.Columns);
  // The full sort order can be compared only if both bookmarks were made under the present one.
  // Otherwise the order of the key columns alone is used.
  if (!SameText(A.Columns, B.Columns) || !SameText(A.Columns, FBookmarkColumns)) order = Names(FPrimaryKeyFields);
  if (order.empty()) DSRaise(212, {A.Columns, GetDisplayName(), FPrimaryKeyFields});
  const auto valueOf = [&](const TBmkKey& AKey, const String& AName) {
    std::vector<String> columns = Names(AKey.Columns);
    for (size_t i = 0; i < columns.size(); ++i)
      if (SameText(columns[i], AName)) return BookmarkValue(Column(columns[i]), AKey.Values[i].first, AKey.Values[i].second);
    DSRaise(212, {AKey.Columns, GetDisplayName(), FPrimaryKeyFields});
  };
  for (const String& name : order) {
    const Variant a = valueOf(A, name), b = valueOf(B, name);
    const bool nullA = VarIsNull(a), nullB = VarIsNull(b);
    if (nullA && nullB) continue;
    int result;
    if (nullA || nullB) {
      // With NULLs first, a NULL in a gives -1 and a NULL in b gives 1; with NULLs last it is the
      // other way round. A descending column reverses the result below, which moves the NULLs to
      // the other end.
      result = nullA == nullsFirst ? -1 : 1;
    } else if (QXFieldInFieldNames(index.NoCaseFields, name)) {
      const int c = AnsiCompareText(VarToStr(a), VarToStr(b));
      result = c < 0 ? -1 : c > 0 ? 1 : 0;
    } else {
      const TVariantRelationship r = VarCompareValue(a, b);
      result = r == TVariantRelationship::vrLessThan ? -1 : r == TVariantRelationship::vrGreaterThan ? 1 : 0;
    }
    if (result != 0 && QXFieldInFieldNames(index.DescFields, name)) result = -result;
    if (result != 0) return result;
  }
  return 0;
}

int TQXTable::CompareBookmarks(const TBookmark& ABookmark1, const TBookmark& ABookmark2) {
  if (!Live()) return TQXCustomQuery::CompareBookmarks(ABookmark1, ABookmark2);
  const bool nil1 = ABookmark1.empty(), nil2 = ABookmark2.empty();
  if (nil1 && nil2) return 0;
  // An empty bookmark is placed like a NULL value: before the others if the database sorts NULLs
  // lowest, after them if not.
  if (nil1 || nil2) {
    const TQXPhysNullLocations nulls = FTableParams.FNullLocation;
    const bool nullsFirst =
        nulls.Contains(TQXPhysNullLocation::nlAscFirst) && nulls.Contains(TQXPhysNullLocation::nlDescLast);
    return nil1 == nullsFirst ? -1 : 1;
  }
  TBmkKey a, b;
  if (!ReadBookmark(ABookmark1.data(), ABookmark1.size(), a)) DSRaise(212, {String(), GetDisplayName(), FPrimaryKeyFields});
  if (!ReadBookmark(ABookmark2.data(), ABookmark2.size(), b)) DSRaise(212, {String(), GetDisplayName(), FPrimaryKeyFields});
  return CompareKeys(a, b);
}

// =============================================================================================
// Refresh

void TQXTable::InternalRefresh() {
  if (!Live()) return TQXCustomQuery::InternalRefresh();
  // A refresh replaces the rows of the window, and cached changes not yet applied would be lost
  // with them.
  if (GetUpdates() && GetCachedUpdates() && GetTable()->HasChanges({TQXDatSRowState::rsInserted,
                                                                     TQXDatSRowState::rsDeleted,
                                                                     TQXDatSRowState::rsModified}))
    DSRaise(205, {GetDisplayName()});
  TQXDatSRow* current = CurrentWindowRow();
  bool keyed = false;
  // One sort column with a value is enough for the row to serve as a position. If all are NULL, as
  // without a current row, the refresh starts at the first page.
  if (current)
    for (const String& name : Names(GetActualIndexFieldNames()))
      if (TQXDatSColumn* column = Column(name); column && !VarIsNull(current->GetData(column))) keyed = true;
  if (current && keyed) {
    ClearTableButCurrent();
    // The current row alone stands for the position while the neighbours are asked for.
    std::unique_ptr<TQXDatSTable> saved = GetTable()->Copy();
    // The row itself, else its next row (the first of the next page), else its previous one
    // (the last of the page before).
    int position = 0;
    if (FetchWindow(TC::tcCurrentRecord, false, nullptr, true) == 0) {
      // The fetch that found nothing has emptied the window. The copy brings the position row back
      // for the next request to start from, and ReplaceWindow also forgets the last request, so a
      // new statement is made.
      ReplaceWindow(saved.get());
      if (FetchWindow(TC::tcPageDown, false, nullptr, true) == 0) {
        ReplaceWindow(saved.get());
        if (FetchWindow(TC::tcPageUp, false, nullptr, true) == 0) {
          SetSourceEOF(true);
          // Neither the row nor a neighbour on either side exists any more, so there is no current
          // row.
          position = -1;
        } else {
          position = GetSourceView()->GetRows()->GetCount() - 1;
        }
      }
    }
    SetRecordIndex(position);
  } else {
    ForgetLastRequest();
    const int count = FetchWindow(TC::tcBof, false, nullptr, true);
    SetRecordIndex(count > 0 ? 0 : -1);
  }
  const int rows = GetSourceView()->GetRows()->GetCount();
  // The position is cut back to the last row, and to -1 when the window is empty.
  SetRecordIndex(std::min(GetRecordIndex(), rows - 1));
}

// =============================================================================================
// Editing

void TQXTable::SetFieldData(TField* AField, const void* ABuffer, size_t ASize) {
  // Only a change to a sort or key column can move the row to another place in the order. The flag
  // is read after the post, and cleared by a cancel.
  if (Live() && (GetState() == TDataSetState::dsEdit || GetState() == TDataSetState::dsInsert) &&
      QXFieldInFieldNames(GetActualIndexFieldNames(), AField->GetFieldName()))
    FIndexFieldChanged = true;
  TQXCustomQuery::SetFieldData(AField, ABuffer, ASize);
}

void TQXTable::InternalAddRecord(TRecordBuffer ABuffer, bool AAppend) {
  TQXCustomQuery::InternalAddRecord(ABuffer, AAppend);
  if (Live() && std::exchange(FIndexFieldChanged, false)) ClearTableButCurrent();
}

void TQXTable::InternalPost() {
  const bool editing = GetState() == TDataSetState::dsEdit;
  TQXCustomQuery::InternalPost();
  // The row's place in the order may have changed: its old neighbours are no longer its own.
  if (Live() && editing && std::exchange(FIndexFieldChanged, false)) ClearTableButCurrent();
  // Cleared after each post, inserts included, so that a change belongs to one edit only.
  FIndexFieldChanged = false;
}

void TQXTable::InternalCancel() {
  FIndexFieldChanged = false;
  TQXCustomQuery::InternalCancel();
}

void TQXTable::InternalDelete() {
  // Navigation goes on after the last row of the window is gone when the next page is there.
  if (Live() && GetSourceView()->GetRows()->GetCount() == 1) FetchWindow(TC::tcPageDown);
  TQXCustomQuery::InternalDelete();
}

// =============================================================================================
// Ranges, filters, master

void TQXTable::InternalResetRange() {
  if (!Live()) return TQXCustomQuery::InternalResetRange();
  ForgetLastRequest();
  ForgetKeptStatements();
  SetSourceEOF(false);
  // A new range makes the rows of the window invalid, so they go and the first page is fetched.
  // When a range is lifted they still belong to the table, and the resync fetches what is now
  // around them.
  if (IsRanged()) {
    GetTable()->Clear();
    First();
  } else {
    Resync({});
  }
}

void TQXTable::DoFilteringUpdated(bool AResync) {
  // A handler filters rows on the client, so the inherited way applies. The filter text of a live
  // table is part of its statement and needs a new window.
  if (GetOnFilterRecord() || !GetActive() || !Live()) return TQXCustomQuery::DoFilteringUpdated(AResync);
  ForgetLastRequest();
  ForgetKeptStatements();
  TQXCustomQuery::DoFilteringUpdated(false);
  Variant keep;
  TQXDatSRow* current = CurrentWindowRow();
  // The key values are copied before the table is cleared, because the row does not outlive that.
  // They are used below to return to the same record, which fails quietly if the filter now
  // excludes it.
  if (current) keep = current->GetValues(FPrimaryKeyFields);
  GetTable()->Clear();
  SetRecordIndex(-1);
  First();
  if (AResync && current) LocateEx(FPrimaryKeyFields, keep, {}, nullptr);
}

void TQXTable::DoMasterDefined() {
  ForgetKeptStatements();
  const String before = GetMasterFields();
  TQXCustomQuery::DoMasterDefined();
  // The master fields are part of the statement, so the table is opened anew, but only if they
  // have really changed.
  if (GetMasterFields() != before) RefireSQL();
}

void TQXTable::DoMasterReset() {
  ForgetKeptStatements();
  TQXCustomQuery::DoMasterReset();
  if (Live() && GetActive()) Refresh();
}

void TQXTable::MasterChanged(TObject* ASender) {
  // A live table without any sort order has nothing to link its master values to, so the change is
  // ignored.
  if (Live() && GetIndexFieldNames().empty() && GetIndexName().empty()) return;
  ForgetLastRequest();
  TQXCustomQuery::MasterChanged(ASender);
}

void TQXTable::CheckMasterRange() {
  if (!Live()) return TQXCustomQuery::CheckMasterRange();
  if (!GetActive() || !IsLinkedDetail()) return;
  // The rows in the window belong to the previous master record. They are removed and the request
  // forgotten, so that First runs the statement with the new master values and does not continue
  // the old cursor.
  SetRecordIndex(-1);
  GetTable()->Clear();
  ForgetLastRequest();
  First();
}

}  // namespace Quonix
