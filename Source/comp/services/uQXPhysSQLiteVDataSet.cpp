// SQL over datasets on a SQLite connection (uQXPhysSQLiteVDataSet.h): the local-SQL component's
// statements, the module, its tables and cursors.
#include "uQXPhysSQLiteVDataSet.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "RtlDateTime.h"
#include "RtlNumber.h"
#include "uQXStanResStrs.h"

namespace Quonix {

namespace {

using FT = TFieldType;

// AMessage goes through Format only when arguments are given, so a message without them is taken
// as it stands. Being noreturn, it lets callers go on after a failed test without a return of
// their own, as in VTabBestIndex or FindSavePoint.
[[noreturn]] void VTabError(int ACode, const char16_t* AMessage, TVarRecList AArgs = {}) {
  throw EQXException(ACode, AArgs.size() ? Format(AMessage, AArgs) : String(AMessage));
}
[[noreturn]] void NotSupported() { VTabError(1652, S_QX_SQLiteVTabDSNotSupported); }

// Reads the component's state, so AComponent must not be null: callers test the pointer first.
bool IsDestroying(const TComponent* AComponent) {
  return AComponent->GetComponentState().Contains(TComponentStateItem::csDestroying);
}

bool In(FT AType, std::initializer_list<FT> ATypes) {
  return std::find(ATypes.begin(), ATypes.end(), AType) != ATypes.end();
}
// Types whose values travel as a date-time between engine and field. ftParadoxOle belongs here
// because Columns declares it as TIME.
bool IsDateTimeType(FT T) {
  return In(T, {FT::ftDate, FT::ftTime, FT::ftDateTime, FT::ftParadoxOle, FT::ftTimeStamp, FT::ftOraTimeStamp,
                FT::ftOraInterval, FT::ftTimeStampOffset});
}
// ftFmtMemo and ftDBaseOle count as wide text here, in line with Columns, which declares them
// NTEXT and XML.
bool IsWideTextType(FT T) {
  return In(T, {FT::ftFmtMemo, FT::ftDBaseOle, FT::ftWideString, FT::ftFixedWideChar, FT::ftWideMemo});
}
// A GUID travels as text, so ftGuid sits with the string types.
bool IsTextType(FT T) { return In(T, {FT::ftString, FT::ftMemo, FT::ftFixedChar, FT::ftOraClob, FT::ftGuid}); }
bool IsBinaryType(FT T) {
  return In(T, {FT::ftBytes, FT::ftVarBytes, FT::ftBlob, FT::ftGraphic, FT::ftTypedBinary, FT::ftOraBlob});
}
bool IsIntegerType(FT T) {
  return In(T, {FT::ftSmallint, FT::ftInteger, FT::ftWord, FT::ftAutoInc, FT::ftLongWord, FT::ftShortint, FT::ftByte,
                FT::ftLargeint});
}

// Double quotes around an identifier, each one inside doubled: nothing in the name ends it.
String QuoteIdent(const String& AName) {
  String r = u"\"";
  // The name a"b comes out as "a""b".
  for (char16_t c : AName) r += c == u'"' ? String(u"\"\"") : String(1, c);
  return r + u"\"";
}
// Single quotes around a literal, each one inside doubled.
String QuoteLiteral(const String& AText) {
  String r = u"'";
  // The text O'Neil comes out as 'O''Neil'.
  for (char16_t c : AText) r += c == u'\'' ? String(u"''") : String(1, c);
  return r + u"'";
}
// One pair of enclosing quotes off, and the doubled closing quote inside back to one.
String Unquote(const String& AName) {
  // A single character cannot hold a pair of quotes, so it is returned as it is, even when it is a
  // quote.
  if (AName.size() < 2) return AName;
  const char16_t open = AName.front(), close = AName.back();
  const bool quoted = (open == u'\'' && close == u'\'') || (open == u'"' && close == u'"') ||
                      (open == u'`' && close == u'`') || (open == u'[' && close == u']');
  if (!quoted) return AName;
  String r;
  // Runs over the characters between the two outer quotes. For "a""b" it meets a, then a quote
  // whose twin is skipped, then b, and gives a"b. The test on i + 2 keeps the outer closing quote
  // from being taken for the second half of a doubled one.
  for (size_t i = 1; i + 1 < AName.size(); ++i) {
    r += AName[i];
    if (AName[i] == close && i + 2 < AName.size() && AName[i + 1] == close) ++i;
  }
  return r;
}

// Null for a null pointer and for a dataset of another library. Callers take null as the sign to
// use the plain TDataSet interface, without clones, cached views or direct reads of rows.
TQXDataSet* LibraryDataSet(TDataSet* ADataSet) { return dynamic_cast<TQXDataSet*>(ADataSet); }

// A dataset of the library with no command to post its rows: they live in it alone, and no
// database transaction takes a write into them back.
bool KeepsOwnRows(TDataSet* ADataSet) {
  auto* adapted = dynamic_cast<TQXAdaptedDataSet*>(ADataSet);
  return adapted && !adapted->GetCommand();
}

// Tells a cursor that the dataset its memory table clones lets its table go.
class TCloneListener : public TInterfacedObject, public IQXDataSetListener {
  QX_CLASS(TCloneListener, TInterfacedObject)
  QX_INTERFACES(TInterfacedObject, IQXDataSetListener)
 public:
  // The callback holds its owner by a bare pointer, so the owner has to take the listener off the
  // dataset before it goes itself: see StopListening and the scan cache's destructor. Of the three
  // notices only the detaching of the table is passed on.
  explicit TCloneListener(std::function<void()> ADetaching) : FDetaching(std::move(ADetaching)) {}
  void TableAttached(TQXDataSet*) override {}
  void TableDetaching(TQXDataSet*) override { FDetaching(); }
  void DataSetOpened(TQXDataSet*) override {}

 private:
  std::function<void()> FDetaching;
};

// Tells that rows of a local table changed.
class TDataChangeListener : public TInterfacedObject, public IQXDatSTableDataCallback {
  QX_CLASS(TDataChangeListener, TInterfacedObject)
  QX_INTERFACES(TInterfacedObject, IQXDatSTableDataCallback)
 public:
  // The row and its state are dropped: owners only need to know that something changed. It runs
  // inside the table's own notice, once for each notice the table sends, so the callback must stay
  // cheap.
  explicit TDataChangeListener(std::function<void()> AChanged) : FChanged(std::move(AChanged)) {}
  void DataChanged(TQXDatSRow*, TQXDatSRowState) override { FChanged(); }

 private:
  std::function<void()> FChanged;
};

}  // namespace

// What scans of a library dataset leave for the next scan while the dataset's rows do not change:
// the sorted views their cloned cursors made on the dataset's local table (a clone asking for an
// order takes a view of the table that sorts so, and sorts the rows only when there is none), and
// the last scan's clone itself, open on the rows with its order. A change of the rows lets the
// views go at once, as views are kept up to date row by row and writes should not pay for orders
// that no scan reads; the clone, which cannot close inside the table's notice, goes at the next
// scan's start. So do all with the table going (the views are its) and with the dataset closing.
class TSQLiteVDSScanCache {
 public:
  // The dataset is listened to from the start, but its table only from the first Keep or Park on,
  // through Listen. Until then there is nothing that a change of rows could make stale.
  explicit TSQLiteVDSScanCache(TQXDataSet* ADataSet) : FDataSet(ADataSet) {
    FListener = IPtr<IQXDataSetListener>(new TCloneListener([this] { Release(); }));
    FDataSet->AddListener(FListener.Get());
  }
  ~TSQLiteVDSScanCache() {
    Release();
    // A dataset being destroyed tells of its removal after its listeners went.
    if (!IsDestroying(FDataSet)) FDataSet->RemoveListener(FListener.Get());
  }

  // Looks up the view that sorts by ASortText in the table that clone and dataset share, and takes
  // a reference so that the view outlives the clone. Views of another creator are left alone, as
  // they do not come from a scan's temporary order, and one already held is not added again, or
  // the list would grow with each scan.
  void Keep(TQXDataSet* AClone, const String& ASortText) {
    if (!Listen(AClone->GetTable())) return;
    TQXDatSView* view = FTable->GetViews()->FindSortedView(ASortText, {}, {});
    if (!view || view->GetCreator() != TQXDatSViewCreator::vcDataSetTempIndex ||
        std::find(FViews.begin(), FViews.end(), view) != FViews.end())
      return;
    // Paired with the RemRef in ReleaseViews.
    view->AddRef();
    FViews.push_back(view);
  }
  void Park(std::unique_ptr<TQXMemTable> AClone) {
    // The clone parked before goes first, even if the new one is then refused. A refused clone is
    // destroyed with the parameter. The stale mark is cleared last, so that from here on any
    // change of rows spoils the parked clone.
    FIdle.reset();
    if (!AClone->GetActive() || !Listen(AClone->GetTable())) return;
    FIdle = std::move(AClone);
    FStale = false;
  }
  // The parked clone when it still shows the dataset's rows as they are, else nil.
  std::unique_ptr<TQXMemTable> Unpark() {
    // The clone is moved out, so two scans never share one: a second cursor opened meanwhile gets
    // nil and makes its own. The table is compared too, because a dataset opened again may have a
    // new one.
    std::unique_ptr<TQXMemTable> clone = std::move(FIdle);
    if (clone && (FStale || !clone->GetActive() || clone->GetTable() != FDataSet->GetTable())) clone.reset();
    return clone;
  }
  // The views go; the table is still listened to.
  void ReleaseViews() {
    // The list is emptied before the references are dropped, so that a call coming back in here
    // finds nothing to release twice.
    for (TQXDatSView* view : std::exchange(FViews, {})) view->RemRef();
  }
  void Release() {
    // The order counts: the views and the clone go while the table is still held, then the
    // callback is taken off it, and the table's own reference is dropped last, as it may be the
    // one that keeps the table alive.
    ReleaseViews();
    FIdle.reset();
    if (FTable && FChanges) FTable->RemoveDataCallback(FChanges);
    FChanges = nullptr;
    if (TQXDatSTable* table = std::exchange(FTable, nullptr)) table->RemRef();
  }

 private:
  // Listens to ATable's changes when it is the dataset's table.
  bool Listen(TQXDatSTable* ATable) {
    // A clone that has a table of its own, or one left from before the dataset was opened again,
    // is refused. For the table already listened to nothing more is done, so there is one callback
    // at a time; for a new table all that hangs on the old one is released first.
    if (!ATable || ATable != FDataSet->GetTable()) return false;
    if (ATable == FTable) return true;
    Release();
    // Held as the views are: they are the table's.
    ATable->AddRef();
    FTable = ATable;
    FChanges = IPtr<IQXDatSTableDataCallback>(new TDataChangeListener([this] {
      ReleaseViews();
      FStale = true;
    }));
    FTable->AddDataCallback(FChanges.Get());
    return true;
  }

  // Not owned. The cache belongs to a TSQLiteVDSTable, which drops it in ReleaseDataSet before it
  // forgets the dataset.
  TQXDataSet* FDataSet;
  TQXDatSTable* FTable = nullptr;
  std::vector<TQXDatSView*> FViews;  // counted
  std::unique_ptr<TQXMemTable> FIdle;
  // Set by the change callback, cleared by Park and read by Unpark: it speaks of the parked clone,
  // not of the views.
  bool FStale = false;
  IPtr<IQXDataSetListener> FListener;
  IPtr<IQXDatSTableDataCallback> FChanges;
};

// =============================================================================================
// The component

TQXLocalSQL::~TQXLocalSQL() {
  // The connection is let go in this destructor and not left to the base class: once this body has
  // ended, virtual calls no longer arrive at the overrides of this class.
  Destroying();
  try {
    SetConnection(nullptr);
  } catch (...) {
    // The component goes in any case.
  }
}

void TQXLocalSQL::SetSchemaName(const String& AValue) {
  if (FSchemaName == AValue) return;
  // The old schema name must still stand while the component is deactivated, because GetObjectName
  // builds the DROP and DETACH statements from it. The new name takes effect with the activation
  // after it.
  CheckDeactivate();
  FSchemaName = AValue;
  CheckActivate();
}

// Null unless there is a connected connection to SQLite. InternalAttachToSQL turns that null into
// error 1659.
TSQLiteDatabase* TQXLocalSQL::Database() const {
  TQXCustomConnection* conn = GetConnection();
  if (!conn || !conn->GetConnected() || conn->GetRDBMSKind() != TQXRDBMSKind::mkSQLite) return nullptr;
  return dynamic_cast<TSQLiteDatabase*>(conn->GetCliObj());
}

// Needs FDatabase to be set. InternalDetachFromSQL, which has cleared it by then, puts it back for
// the length of its own statement.
void TQXLocalSQL::Run(const String& ASQL) {
  QX_ASSERT(FDatabase != nullptr);
  TSQLiteStatement stmt(FDatabase, this);
  stmt.Prepare(ASQL);
  stmt.Execute();
}

String TQXLocalSQL::GetObjectName(TQXLocalSQLDataSet* AItem) const {
  // Without a schema of its own a table lives in the connection's temporary database: created in
  // the main one it would be written into the database file, which other programs then open
  // without the module.
  String name = FSchemaName.empty() ? String(u"temp") : QuoteIdent(FSchemaName);
  // For an item named Orders this gives temp."Orders" without a schema and "my"."Orders" with the
  // schema my. With a null item it is the schema alone, as ATTACH and DETACH need it.
  if (AItem) name += u"." + QuoteIdent(AItem->GetActualName());
  return name;
}

void TQXLocalSQL::InternalAttachToSQL() {
  FDatabase = Database();
  if (!FDatabase) {
    // The throw after this call makes sure that the method does not go on with a null FDatabase,
    // whatever the call does.
    QXException(GetConnection(), {u"Phys", u"SQLite", u"sqlite3"}, 1659);
    throw EQXException(1659, String());
  }
  // The handler has to be in the list before any table is created: VTabCreate finds the dataset of
  // a CREATE VIRTUAL TABLE statement by asking the handlers in it.
  FDatabase->GetSQLHandlerList().emplace_back(static_cast<IQXPhysSQLHandler*>(this));
  // A schema of its own is an attached in-memory database. The temporary schema needs no ATTACH,
  // as SQLite has it on each connection.
  if (!FSchemaName.empty()) Run(u"ATTACH DATABASE ':memory:' AS " + GetObjectName(nullptr));
}

void TQXLocalSQL::InternalDetachFromSQL() {
  // Clearing the pointer first makes a second detach do nothing, and InternalDataSetRemoving then
  // skips its DROP.
  TSQLiteDatabase* db = std::exchange(FDatabase, nullptr);
  if (!db) return;
  std::erase_if(db->GetSQLHandlerList(), [this](const IPtr<IQXPhysSQLHandler>& AHandler) {
    return AHandler.Get() == static_cast<IQXPhysSQLHandler*>(this);
  });
  if (!FSchemaName.empty()) {
    // Run works on FDatabase, so it is set again for this one statement. It is cleared on both
    // ways out: even when DETACH fails, the component counts as detached and the error goes on to
    // the caller.
    FDatabase = db;
    try {
      Run(u"DETACH DATABASE " + GetObjectName(nullptr));
    } catch (...) {
      FDatabase = nullptr;
      throw;
    }
    FDatabase = nullptr;
  }
}

void TQXLocalSQL::InternalDataSetAdded(TQXLocalSQLDataSet* AItem) {
  const auto flag = [](bool AValue) { return String(AValue ? u"1" : u"0"); };
  // The clause is added from library version number 307110000 up. Below that a plain CREATE runs,
  // which fails when a table of that name exists.
  const bool ifNotExists = FDatabase->GetLib()->GetVersion() > 307109999;
  // With all three flags on, a dataset named Orders gives CREATE VIRTUAL TABLE IF NOT EXISTS
  // temp."Orders" USING DataSet('Orders', 1, 1, 1). The order of the flags must agree with
  // VTabCreate, which reads them by position, and the module name with the one registered at the
  // end.
  Run(String(u"CREATE VIRTUAL TABLE ") + (ifNotExists ? u"IF NOT EXISTS " : u"") + GetObjectName(AItem) +
      u" USING DataSet(" + QuoteLiteral(AItem->GetActualName()) + u", " + flag(FMultipleCursors) + u", " +
      flag(FDisableControls) + u", " + flag(FIncludeHiddenFields) + u")");
}

void TQXLocalSQL::InternalDataSetRemoving(TQXLocalSQLDataSet* AItem) {
  // After a detach there is no database left to drop the table from.
  if (FDatabase) Run(u"DROP TABLE IF EXISTS " + GetObjectName(AItem));
}

IPtr<IQXPhysLocalQueryAdapter> TQXLocalSQL::FindDataSet(const String& ASchemaName, const String& ATableName) {
  // The names may arrive quoted as in the SQL text. The schemas main and temp both stand for "no
  // schema", so they match a component whose schema name is empty. An empty result means the table
  // is not this component's, and VTabCreate then asks the next handler.
  String schema = Unquote(ASchemaName);
  if (SameText(schema, u"main") || SameText(schema, u"temp")) schema.clear();
  if (!SameText(schema, FSchemaName)) return {};
  return TQXCustomLocalSQL::FindDataSet(schema, Unquote(ATableName));
}

const TPropTable& TQXLocalSQL::StaticPropTable() {
  using T = TQXLocalSQL;
  static const TPropTable table = [] {
    TPropTable t;
    TPropTableBuilder<T>(t)
        .Prop(u"Active", &T::GetActive, &T::SetActive)
        .Default(false)
        .Prop(u"MultipleCursors", &T::GetMultipleCursors, &T::SetMultipleCursors)
        .Default(true)
        .Prop(u"DisableControls", &T::GetDisableControls, &T::SetDisableControls)
        .Default(true)
        .Prop(u"IncludeHiddenFields", &T::GetIncludeHiddenFields, &T::SetIncludeHiddenFields)
        .Default(true)
        .Prop(u"SchemaName", &T::GetSchemaName, &T::SetSchemaName)
        .Default(u"");
    return t;
  }();
  return table;
}

// =============================================================================================
// The notifier

TSQLiteVDSNotifier::TSQLiteVDSNotifier(TSQLiteVDSTable* ATable, TDataSet* ADataSet)
    : FTable(ATable), FDataSet(ADataSet), FLastState(ADataSet->GetState()) {
  // The handler is set, and FLastState holds the present state, before the source is linked to the
  // dataset. Linking to a dataset that is already open therefore reports no change.
  FSource.OnStateChange = [this](TObject*) {
    // A dataset being destroyed leaves its sources from its destructor; the table lets it go
    // at the removal notice that follows, not from inside this source.
    if (!FDataSet || IsDestroying(FDataSet)) return;
    const TDataSetState state = FDataSet->GetState();
    // Only opening and closing matter to the table. The edit states are passed over without being
    // remembered, so browse, edit, browse again ends with the same FLastState and brings no call.
    if (state == FLastState || (state != TDataSetState::dsInactive && state != TDataSetState::dsBrowse)) return;
    FLastState = state;
    FTable->DataSetChanged(FDataSet);
  };
  FSource.SetDataSet(ADataSet);
  ADataSet->FreeNotification(this);
}

TSQLiteVDSNotifier::~TSQLiteVDSNotifier() {
  // After a removal notice FDataSet is null and there is nothing left to unlink from.
  if (FDataSet) {
    FSource.SetDataSet(nullptr);
    FDataSet->RemoveFreeNotification(this);
  }
}

void TSQLiteVDSNotifier::Notification(TComponent* AComponent, TOperation AOperation) {
  TComponent::Notification(AComponent, AOperation);
  if (AOperation != TOperation::opRemove || AComponent != static_cast<TComponent*>(FDataSet)) return;
  // Cleared before the call, because the call ends in ReleaseDataSet, which destroys this object:
  // its destructor must not touch the dataset any more. No member may be used after the call
  // returns.
  FDataSet = nullptr;
  // Frees this notifier.
  FTable->DataSetChanged(nullptr);
}

// =============================================================================================
// The module

TSQLiteVTable* TSQLiteVDSModule::VTabCreate(const TSQLiteVArgs& AArgs) {
  // SQLite passes the module name, the database name and the table name first. The arguments
  // written in the statement follow from index 3, so the dataset's name is required and the three
  // flags are optional.
  const int count = static_cast<int>(AArgs.size());
  if (count < 4) VTabError(1650, S_QX_SQLiteVTabInvalidArgs, {4, count});
  const String& dbName = AArgs[1];
  const String& dsName = AArgs[3];
  IPtr<IQXPhysLocalQueryAdapter> adapter;
  // A copy of the list, with counted handlers: a handler that joins or leaves while one is being
  // asked does not upset the loop. The first one that knows the dataset wins.
  const std::vector<IPtr<IQXPhysSQLHandler>> handlers = GetDatabase()->GetSQLHandlerList();
  for (const auto& handler : handlers)
    if ((adapter = handler->FindDataSet(dbName, dsName))) break;
  if (!adapter || !adapter->GetDataSet())
    VTabError(1651, S_QX_SQLiteVTabDSNotFoundOrEmpty,
              {(dbName.empty() ? String() : dbName + u".") + Unquote(dsName)});
  // A flag that is left out counts as on, and any text but 1 as off. USING DataSet('Orders') thus
  // has multiple cursors, disabled controls and hidden fields included.
  const auto flag = [&](size_t AIndex) { return AIndex >= AArgs.size() || Trim(AArgs[AIndex]) == u"1"; };
  return new TSQLiteVDSTable(this, AArgs[2], dbName, adapter.Get(), flag(4), flag(5), flag(6));
}

// =============================================================================================
// Tables

TSQLiteVDSTable::TSQLiteVDSTable(TSQLiteVModule* AModule, const String& AName, const String& ASchemaName,
                                 IQXPhysLocalQueryAdapter* AAdapter, bool AMultipleCursors, bool ADisableControls,
                                 bool AIncludeHiddenFields)
    : TSQLiteVTable(AModule, AName),
      FSchemaName(ASchemaName),
      FAdapter(AAdapter),
      FDataSet(AAdapter->GetDataSet()),
      FMultipleCursors(AMultipleCursors),
      FDisableControls(ADisableControls),
      FIncludeHiddenFields(AIncludeHiddenFields) {
  FNotifier = std::make_unique<TSQLiteVDSNotifier>(this, FDataSet);
  // The cache exists for datasets of the library alone, so each use of FScanCache tests it for
  // null.
  if (TQXDataSet* library = LibraryDataSet(FDataSet)) FScanCache = std::make_unique<TSQLiteVDSScanCache>(library);
  Prepare(false);
}

TSQLiteVDSTable::~TSQLiteVDSTable() { ReleaseDataSet(); }

void TSQLiteVDSTable::ReleaseDataSet() {
  FKeysDetermined = false;
  FKeyFieldNames.clear();
  FKeyFields.clear();
  FSavePoints.clear();
  FRowHandles.clear();
  FInsertRowids.clear();
  // The cache and the notifier go while the dataset pointer still stands, since both unlink
  // themselves from the dataset. Afterwards CheckDataSet answers each call with 1656.
  FScanCache.reset();
  FNotifier.reset();
  FDataSet = nullptr;
  FAdapter = nullptr;
}

void TSQLiteVDSTable::DataSetChanged(TDataSet* ADataSet) {
  // The dataset was opened: keys are read if they are not known yet. When Prepare itself did the
  // opening, this call returns at once on FPreparing.
  if (FDataSet && ADataSet == FDataSet && FDataSet->GetState() != TDataSetState::dsInactive) {
    Prepare(false);
    return;
  }
  // The dataset closed or went. The key fields are forgotten, as the field objects may be made
  // anew at the next open, and savepoints of the closed data mean nothing any more. A closed
  // dataset stays linked, and a later Prepare opens it again; one that is going is released for
  // good.
  FKeysDetermined = false;
  FKeyFieldNames.clear();
  FKeyFields.clear();
  FSavePoints.clear();
  if (FScanCache) FScanCache->Release();
  if (!ADataSet || !FDataSet || IsDestroying(FDataSet)) ReleaseDataSet();
}

void TSQLiteVDSTable::KeepSortView(TQXDataSet* AClone, const String& ASortText) {
  // A scan without an order has no sorted view to keep.
  if (FScanCache && !ASortText.empty()) FScanCache->Keep(AClone, ASortText);
}

void TSQLiteVDSTable::ParkClone(std::unique_ptr<TQXMemTable> AClone) {
  // A clone that is not parked is destroyed with the parameter.
  if (FScanCache && FDataSet && !IsDestroying(FDataSet)) FScanCache->Park(std::move(AClone));
}

std::unique_ptr<TQXMemTable> TSQLiteVDSTable::UnparkClone() {
  return FScanCache ? FScanCache->Unpark() : nullptr;
}

// With AOpen the dataset must be active as well: the calls that read or write rows ask for that,
// while those that can open it themselves do not.
void TSQLiteVDSTable::CheckDataSet(bool AOpen) {
  if (!FDataSet || IsDestroying(FDataSet) || (AOpen && !FDataSet->GetActive()))
    VTabError(1656, S_QX_SQLiteVTabDSChangedOrFreed);
}

bool TSQLiteVDSTable::IsUnidirectional() const {
  // For a library dataset the fetch option counts only together with a client cursor. FDataSet
  // must not be null here.
  if (TQXDataSet* ds = LibraryDataSet(FDataSet))
    return ds->GetClientCursor() && ds->GetFetchOptions()->GetUnidirectional();
  return FDataSet->IsUniDirectional();
}

void TSQLiteVDSTable::Prepare(bool AReadDataSet) {
  // Opening the dataset below fires the notifier, which calls Prepare again through
  // DataSetChanged. The flag ends that second call at once, and it is reset on the error path too,
  // or the table would never be prepared again.
  if (FPreparing || !FDataSet) return;
  FPreparing = true;
  try {
    if (AReadDataSet) {
      const std::vector<IPtr<IQXPhysSQLHandler>> handlers = GetDatabase()->GetSQLHandlerList();
      // Handlers are told apart by the adapter they return, not by the table's name alone, so that
      // only the one this dataset came from is asked to fill it.
      for (const auto& handler : handlers)
        if (handler->FindDataSet(FSchemaName, GetName()).Get() == FAdapter.Get()) {
          handler->ReadDataSet(FSchemaName, GetName(), FDataSet);
          break;
        }
    }
    // The pointer is tested again here and below: both the read and the open run other code, which
    // may free the dataset and so lead to ReleaseDataSet.
    if (FDataSet && !FDataSet->GetActive()) FDataSet->Open();
    if (FDataSet && !FKeysDetermined) {
      // The dataset's own key comes first. Without one, the data fields flagged pfInWhere serve
      // together, joined as in ID;Name. When there are none either, FKeyFields stays empty: rows
      // can be read and inserted, but no row id can be given out.
      FKeyFieldNames = FDataSet->PSGetKeyFields();
      if (FKeyFieldNames.empty())
        for (int i = 0; i < FDataSet->GetFieldCount(); ++i) {
          TField* f = FDataSet->GetFields()->GetFields(i);
          if (f->GetFieldKind() == TFieldKind::fkData && f->GetProviderFlags().Contains(TProviderFlag::pfInWhere))
            FKeyFieldNames += (FKeyFieldNames.empty() ? u"" : u";") + f->GetFieldName();
        }
      FKeyFields.clear();
      FDataSet->GetFieldList(FKeyFields, FKeyFieldNames);
      FKeysDetermined = true;
    }
  } catch (...) {
    FPreparing = false;
    throw;
  }
  FPreparing = false;
}

void TSQLiteVDSTable::Reset() {
  if (!FDataSet->GetActive()) return;
  // A forward-only dataset cannot go back, so one that has moved is closed, and the Prepare that
  // callers run next opens it at its start. A shared dataset is moved to its first row. With
  // multiple cursors the source is left where it is, as each cursor has a position of its own.
  if (IsUnidirectional()) {
    if (!FDataSet->GetBOF() || FDataSet->GetEOF()) FDataSet->Close();
  } else if (!FMultipleCursors && !FDataSet->GetBOF()) {
    FDataSet->First();
  }
}

TSQLiteVColDefs TSQLiteVDSTable::Columns() {
  CheckDataSet(false);
  TSQLiteVColDefs cols;
  // A column's index is its field's index, and VTabBestIndex, SetFieldValues and the cursors rely
  // on that. So a hidden field still gets its column, only marked hidden, and a type that cannot
  // be declared raises an error rather than being skipped.
  for (int i = 0; i < FDataSet->GetFieldCount(); ++i) {
    TField* f = FDataSet->GetFields()->GetFields(i);
    TSQLiteVColDef col;
    col.FName = f->GetFieldName();
    col.FHidden = !FIncludeHiddenFields && (f->GetProviderFlags().Contains(TProviderFlag::pfHidden) || !f->GetVisible());
    const String size = IntToStr(f->GetSize());
    switch (f->GetDataType()) {
      case FT::ftString:
      case FT::ftFixedChar:
      case FT::ftFixedWideChar:
        col.FDataType = (f->GetFixedChar() ? u"CHAR(" : u"VARCHAR(") + size + u")";
        break;
      case FT::ftWideString: col.FDataType = (f->GetFixedChar() ? u"NCHAR(" : u"NVARCHAR(") + size + u")"; break;
      case FT::ftSmallint: col.FDataType = u"SMALLINT"; break;
      case FT::ftInteger:
      case FT::ftAutoInc: col.FDataType = u"MEDIUMINT"; break;
      case FT::ftWord: col.FDataType = u"UNSIGNED SMALLINT"; break;
      case FT::ftLongWord: col.FDataType = u"UNSIGNED MEDIUMINT"; break;
      case FT::ftShortint: col.FDataType = u"TINYINT"; break;
      case FT::ftByte: col.FDataType = u"UNSIGNED TINYINT"; break;
      case FT::ftLargeint: col.FDataType = u"BIGINT"; break;
      case FT::ftBoolean: col.FDataType = u"BOOLEAN"; break;
      case FT::ftFloat:
      case FT::ftExtended: col.FDataType = u"DOUBLE"; break;
      case FT::ftSingle: col.FDataType = u"SINGLE"; break;
      case FT::ftCurrency: col.FDataType = u"CURRENCY"; break;
      case FT::ftBCD:
      case FT::ftFMTBcd: {
        // The precision is read from the concrete field class, and the field's size is its number
        // of decimals: precision 18 and size 4 give NUMERIC(18,4).
        int precision = 0;
        if (auto* bcd = dynamic_cast<TBCDField*>(f)) precision = bcd->GetPrecision();
        if (auto* fmt = dynamic_cast<TFMTBCDField*>(f)) precision = fmt->GetPrecision();
        col.FDataType = u"NUMERIC(" + IntToStr(precision) + u"," + size + u")";
        break;
      }
      case FT::ftDate: col.FDataType = u"DATE"; break;
      case FT::ftTime:
      case FT::ftParadoxOle: col.FDataType = u"TIME"; break;
      case FT::ftDateTime: col.FDataType = u"DATETIME"; break;
      case FT::ftTimeStamp:
      case FT::ftOraTimeStamp:
      case FT::ftOraInterval:
      case FT::ftTimeStampOffset: col.FDataType = u"TIMESTAMP"; break;
      case FT::ftBytes: col.FDataType = u"BINARY(" + size + u")"; break;
      case FT::ftVarBytes: col.FDataType = u"VARBINARY(" + size + u")"; break;
      case FT::ftBlob:
      case FT::ftGraphic:
      case FT::ftTypedBinary:
      case FT::ftOraBlob: col.FDataType = u"BLOB"; break;
      case FT::ftMemo:
      case FT::ftOraClob: col.FDataType = u"TEXT"; break;
      case FT::ftFmtMemo:
      case FT::ftWideMemo: col.FDataType = u"NTEXT"; break;
      case FT::ftDBaseOle: col.FDataType = u"XML"; break;
      case FT::ftGuid: col.FDataType = u"GUID"; break;
      default: NotSupported();
    }
    cols.push_back(std::move(col));
  }
  return cols;
}

TSQLiteVColDefs TSQLiteVDSTable::DescribeColumns() { return Columns(); }

void TSQLiteVDSTable::DescribeColumn(const String& AColName, bool& ANotNull, bool& AInPK, bool& AAutoInc) {
  // An unknown column or a table without its dataset leaves the three results as the caller set
  // them.
  if (!FDataSet) return;
  TField* f = FDataSet->FindField(AColName);
  if (!f) return;
  AInPK = f->GetProviderFlags().Contains(TProviderFlag::pfInKey);
  AAutoInc = f->GetAutoGenerateValue() == TAutoRefreshFlag::arAutoInc || f->GetDataType() == FT::ftAutoInc;
  // Key and auto-increment columns are reported as not null even when the field itself is not
  // marked as required.
  ANotNull = f->GetRequired() || AInPK || AAutoInc;
}

void TSQLiteVDSTable::VTabRename(const String& AName) {
  CheckDataSet(false);
  FDataSet->SetName(AName);
}

void TSQLiteVDSTable::VTabSync() {
  // SQLite calls this before the commit, while a failure can still turn it into a rollback. That
  // is why cached changes are sent from here and not from VTabCommit.
  CheckDataSet(false);
  if (FAdapter->GetFeatures().Contains(TQXPhysLocalQueryAdapterFeature::afCachedUpdates) &&
      FAdapter->GetCachedUpdates() && !FTransactionLog) {
    // The log that VTabBegin turned on is left out by the test above: its rows live in the dataset
    // alone, and EndTransactionLog merges them. When applying fails, CommitUpdates is not reached
    // and the cached changes stay in the log.
    if (FAdapter->ApplyUpdates(-1) != 0) VTabError(1654, S_QX_SQLiteVTabDSDataModFailed);
    FAdapter->CommitUpdates();
  } else if (FDataSet->GetActive()) {
    FDataSet->CheckBrowseMode();
  }
}

void TSQLiteVDSTable::VTabBegin() {
  // -1 says that the transaction has no savepoint to return to. Both members are reset first, so
  // nothing is carried over from the transaction before.
  FBeginSavePoint = -1;
  FTransactionLog = false;
  if (!FDataSet || IsDestroying(FDataSet)) return;
  using enum TQXPhysLocalQueryAdapterFeature;
  const TQXPhysLocalQueryAdapterFeatures features = FAdapter->GetFeatures();
  if (features.Contains(afCachedUpdates) && features.Contains(afSavePoints)) {
    // A memory table that logs no changes logs those of the transaction, so that a rollback can
    // take them back; a commit merges them.
    if (!FAdapter->GetCachedUpdates() && KeepsOwnRows(FDataSet) && FDataSet->GetActive()) {
      // A pending edit is finished before logging starts. FTransactionLog is set only once the log
      // is on, so EndTransactionLog turns off what was turned on here and never the caching a user
      // chose.
      FDataSet->CheckBrowseMode();
      FAdapter->SetCachedUpdates(true);
      FTransactionLog = true;
    }
    // Taken after the log was turned on, so this also covers a dataset that was caching changes
    // before the transaction: its earlier changes lie before the savepoint and survive a rollback.
    if (FAdapter->GetCachedUpdates()) FBeginSavePoint = FAdapter->GetSavePoint();
  }
  FDataSet->PSStartTransaction();
}

void TSQLiteVDSTable::EndTransactionLog() {
  // The flag is cleared as it is read, so a second call does nothing. What is merged here is what
  // is left in the log: the transaction's changes on a commit, and on a rollback the log after
  // VTabRollback has gone back to its savepoint.
  if (!std::exchange(FTransactionLog, false)) return;
  if (FDataSet->GetActive()) FAdapter->CommitUpdates();
  FAdapter->SetCachedUpdates(false);
}

void TSQLiteVDSTable::VTabCommit() {
  // Handles of inserted rows live until the write ends: the engine has used them by then.
  for (int64_t id : FInsertRowids) FRowHandles.erase(id);
  FInsertRowids.clear();
  FBeginSavePoint = -1;
  if (!FDataSet || IsDestroying(FDataSet)) {
    FTransactionLog = false;
    return;
  }
  EndTransactionLog();
  if (FDataSet->PSInTransaction()) FDataSet->PSEndTransaction(true);
}

void TSQLiteVDSTable::VTabRollback() {
  for (int64_t id : FInsertRowids) FRowHandles.erase(id);
  FInsertRowids.clear();
  // The cached changes the transaction made go with it; those from before it stay.
  const int savePoint = std::exchange(FBeginSavePoint, -1);
  if (!FDataSet || IsDestroying(FDataSet)) {
    FTransactionLog = false;
    return;
  }
  // Must come before EndTransactionLog, which would otherwise merge the very changes that are to
  // be taken back.
  if (savePoint >= 0 && FAdapter->GetCachedUpdates()) FAdapter->SetSavePoint(savePoint);
  EndTransactionLog();
  if (FDataSet->PSInTransaction()) FDataSet->PSEndTransaction(false);
}

void TSQLiteVDSTable::CheckSavePoints() {
  CheckDataSet(false);
  using enum TQXPhysLocalQueryAdapterFeature;
  const TQXPhysLocalQueryAdapterFeatures features = FAdapter->GetFeatures();
  // A memory table's change log a transaction turned on (VTabBegin) serves its savepoints too: the
  // engine takes one around each statement of a transaction that may fail halfway.
  if (!features.Contains(afCachedUpdates) || !features.Contains(afSavePoints) || !FAdapter->GetCachedUpdates())
    NotSupported();
}

std::vector<std::pair<int, int>>::iterator TSQLiteVDSTable::FindSavePoint(int AIndex) {
  // The engine hands a table that joins a transaction only its innermost savepoint: the outer
  // ones find the dataset as the first record holds it, as nothing of it changed before. The
  // record stands for the outer one from now on, the inner ones going with the rollback or
  // release.
  if (!FSavePoints.empty() && AIndex < FSavePoints.front().first) {
    // With the single record (3, 40), a call for savepoint 1 turns it into (1, 40) and returns it:
    // the dataset's own savepoint 40 is kept and only the engine's number changes. The comparison
    // with the first record relies on the numbers rising through the list.
    FSavePoints.front().first = AIndex;
    return FSavePoints.begin();
  }
  const auto it = std::find_if(FSavePoints.begin(), FSavePoints.end(), [AIndex](const auto& P) { return P.first == AIndex; });
  if (it == FSavePoints.end()) VTabError(1653, S_QX_SQLiteVTabDSSPNotFound, {AIndex});
  return it;
}

void TSQLiteVDSTable::VTabSavepoint(int AIndex) {
  CheckSavePoints();
  // Each record pairs the engine's number with the savepoint the dataset gave at that moment.
  FSavePoints.emplace_back(AIndex, FAdapter->GetSavePoint());
}

void TSQLiteVDSTable::VTabRelease(int AIndex) {
  CheckSavePoints();
  // Releasing 2 out of 1, 2, 3 drops the records 2 and 3. The dataset is not touched, as its
  // changes are kept.
  FSavePoints.erase(FindSavePoint(AIndex), FSavePoints.end());
}

void TSQLiteVDSTable::VTabRollbackTo(int AIndex) {
  CheckSavePoints();
  const auto it = FindSavePoint(AIndex);
  FAdapter->SetSavePoint(it->second);
  // The savepoint itself stays: a transaction goes on after rolling back to it, and may roll
  // back to it or release it again.
  FSavePoints.erase(it + 1, FSavePoints.end());
}

void TSQLiteVDSTable::VTabBestIndex(int& AIdxNum, String& AIdxStr, bool& AOrdered, bool& AUsed, double& ACost) {
  using enum TQXPhysLocalQueryAdapterFeature;
  // Plans a scan: for each usable constraint it hands out an argument number and writes an item
  // into the plan string, which ParsePlan reads back later. An item is a letter (A or D for an
  // ORDER BY column, C for none), the column, = and the operator. With = as 0 and > as 1, the
  // query "column 0 = ? AND column 2 > ?" ordered by column 0 gives A0=0;C2=1;.
  CheckDataSet(false);
  Prepare(false);
  ACost = 0;
  AIdxNum = 0;
  AIdxStr.clear();
  AOrdered = AUsed = false;
  int argument = 1;
  const TQXPhysLocalQueryAdapterFeatures features = FAdapter->GetFeatures();
  // A shared dataset that only runs forward, or that can neither sort, range nor filter, gets no
  // plan: the string stays empty and the engine checks the rows itself.
  if (!FMultipleCursors && (IsUnidirectional() || (!features.Contains(afIndexFieldNames) &&
                                                   !features.Contains(afRanges) && !features.Contains(afFilters))))
    return;
  auto& orders = GetOrderBys();
  std::vector<bool> taken(orders.size(), false);
  for (TSQLiteVConstraint& c : GetConstraints()) {
    // A constraint marked with this number takes no part in the plan and gets no argument.
    if (c.FColumn == static_cast<int>(C_QX_SQLiteUndefRowid)) continue;
    TField* f = c.FColumn >= 0 && c.FColumn < FDataSet->GetFieldCount() ? FDataSet->GetFields()->GetFields(c.FColumn)
                                                                        : nullptr;
    if (c.FColumn < 0) {
      ACost += 1;
      AIdxNum |= 1;
    } else if (f && (f->GetProviderFlags().Contains(TProviderFlag::pfInKey) || f->GetDataType() == FT::ftAutoInc ||
                     f->GetAutoGenerateValue() == TAutoRefreshFlag::arAutoInc)) {
      ACost += 5;
      AIdxNum |= 2;
    } else {
      ACost += 10;
      AIdxNum |= 4;
    }
    // The row id is a handle the engine cannot compare, and MATCH has no filter form: the
    // engine checks those itself.
    if (c.FOp == TSQLiteVConstraintOp::coMatch || c.FColumn < 0) continue;
    // Numbers start at 1 and follow the order of the items in the string. ParsePlan counts the
    // items with = from 0 in the same order, so argument n here is FExprId n - 1 there. Any change
    // to one of the two counts must be made to the other.
    c.FArgvIndex = argument++;
    // Equalities are the dataset's to check; bounds the engine checks again, as an open-ended
    // range of the dataset holds the nulls its index sorts beyond the bound.
    c.FOmit = c.FOp == TSQLiteVConstraintOp::coEqual;
    const String item = IntToStr(c.FColumn) + u"=" + IntToStr(static_cast<int>(c.FOp)) + u";";
    String prefix = u"C";
    for (size_t i = 0; i < orders.size(); ++i)
      if (!taken[i] && orders[i].FColumn == c.FColumn) {
        // An ORDER BY column that also has a constraint is written into that constraint's item
        // through its letter, and marked so that the loop below does not write it again.
        taken[i] = true;
        prefix = orders[i].FDesc ? u"D" : u"A";
        break;
      }
    AIdxStr += prefix + item;
  }
  for (size_t i = 0; i < orders.size(); ++i)
    if (!taken[i] && orders[i].FColumn != static_cast<int>(C_QX_SQLiteUndefRowid) && orders[i].FColumn >= 0)
      AIdxStr += (orders[i].FDesc ? u"D" : u"A") + IntToStr(orders[i].FColumn) + u";";
  AOrdered = FMultipleCursors || features.Contains(afIndexFieldNames);
  // An ORDER BY on the row id cannot be delivered.
  for (const auto& o : orders)
    if (o.FColumn < 0 && o.FColumn != static_cast<int>(C_QX_SQLiteUndefRowid)) AOrdered = false;
  AUsed = FMultipleCursors || features.Contains(afRanges) || features.Contains(afFilters);
}

void TSQLiteVDSTable::CheckModify() {
  // The common gate of insert, update and delete: the dataset must be there, open and open to
  // changes before anything is moved.
  CheckDataSet(true);
  if (!FDataSet->GetCanModify()) VTabError(1654, S_QX_SQLiteVTabDSDataModFailed);
}

int64_t TSQLiteVDSTable::NewRowHandle(TDataSet* ADataSet) {
  // Without key fields a row could not be found again from its handle.
  if (FKeyFields.empty()) VTabError(1657, S_QX_SQLiteVTabDSNoRowExists);
  TSQLiteVDSBookmark mark;
  mark.FNames = FKeyFieldNames;
  if (FKeyFields.size() == 1) {
    // Fields are looked up by name in ADataSet, since FKeyFields belong to the table's own dataset
    // while a cursor passes its clone or copy.
    mark.FFields = ADataSet->FieldByName(FKeyFields[0]->GetFieldName())->GetValue();
  } else {
    TVariantArray values;
    for (TField* f : FKeyFields) values.push_back(ADataSet->FieldByName(f->GetFieldName())->GetValue());
    // Several key values go into one variant array, the form Locate takes with a list of names:
    // for ID;Line the row 7, 2 becomes the array (7, 2). A single key is passed as a plain value
    // instead.
    mark.FFields = VarArrayOf(values);
  }
  // The row id is a running number and not the key itself, so keys of any type and any number of
  // fields fit. A number is not given out twice during the table's life.
  const int64_t id = FNextHandle++;
  FRowHandles.emplace(id, std::move(mark));
  return id;
}

void TSQLiteVDSTable::LocateRow(int64_t AHandle) {
  const auto it = FRowHandles.find(AHandle);
  if (it == FRowHandles.end()) VTabError(1657, S_QX_SQLiteVTabDSNoRowExists);
  // Copied before the entry is erased, as it would go with it. A handle is used up by the write
  // that locates its row.
  const TSQLiteVDSBookmark mark = it->second;
  FRowHandles.erase(it);
  if (FMultipleCursors || (!IsUnidirectional() &&
                           FAdapter->GetFeatures().Contains(TQXPhysLocalQueryAdapterFeature::afIndexFieldNames)))
    if (FAdapter->GetIndexFieldNames() != mark.FNames) FAdapter->SetIndexFieldNames(mark.FNames);
  if (!FDataSet->Locate(mark.FNames, mark.FFields, {})) VTabError(1657, S_QX_SQLiteVTabDSNoRowExists);
}

void TSQLiteVDSTable::SetFieldValues() {
  // Value i belongs to field i. Read-only fields are skipped, as setting them would fail. The
  // conversion is chosen by how the engine stored the value first and by the field's type second,
  // since SQLite does not tie a value's kind to its column.
  for (int i = 0; i < FDataSet->GetFieldCount() && i < GetCount(); ++i) {
    TField* f = FDataSet->GetFields()->GetFields(i);
    if (f->GetReadOnly()) continue;
    TSQLiteInput* v = GetColsIN(i);
    const FT type = f->GetDataType();
    switch (v->GetIntDataType()) {
      case SQLITE_INTEGER: {
        // 64 bits all the way: the field's own range check decides what fits.
        const int64_t value = v->GetAsInteger();
        if (type == FT::ftBoolean)
          f->SetAsBoolean(value != 0);
        else if (IsIntegerType(type) || type == FT::ftBCD)
          f->SetAsLargeInt(value);
        else if (IsDateTimeType(type))
          f->SetAsDateTime(v->GetAsDateTime());
        else if (IsTextType(type) || IsWideTextType(type))
          f->SetAsString(IntToStr(value));
        else if (type == FT::ftFMTBcd)
          f->SetAsBCD(v->GetAsNumber());
        else
          f->SetAsFloat(static_cast<double>(value));
        break;
      }
      case SQLITE_FLOAT:
        if (IsDateTimeType(type))
          f->SetAsDateTime(v->GetAsDateTime());
        else if (type == FT::ftBoolean)
          f->SetAsBoolean(v->GetAsFloat() != 0);
        else
          f->SetAsFloat(v->GetAsFloat());
        break;
      case SQLITE_TEXT:
        if (IsWideTextType(type))
          f->SetAsWideString(v->GetAsWideString());
        else if (type == FT::ftTime)
          f->SetAsDateTime(v->GetAsTime());
        else if (IsDateTimeType(type))
          f->SetAsDateTime(v->GetAsDateTime());
        else if (type == FT::ftBoolean)
          f->SetAsBoolean(v->GetAsBoolean());
        else if (In(type, {FT::ftCurrency, FT::ftBCD, FT::ftFMTBcd}))
          f->SetAsBCD(v->GetAsNumber());
        else
          f->SetAsString(v->GetAsString());
        break;
      case SQLITE_BLOB: {
        void* data = nullptr;
        int size = 0;
        if (v->GetData(data, size, true, TSQLiteExtDataType::etBlob) && size > 0)
          f->SetAsBytes(TBytes(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size));
        break;
      }
      default:
        // A null value, or any kind not named above, clears the field.
        f->Clear();
    }
  }
}

namespace {
// Keeps the dataset's position across a write: back to the remembered row when it still exists.
class TPositionKeeper {
 public:
  // The bookmark is taken when the object is made, so it must be declared before the write moves
  // the dataset. The destructor goes back at the end of the caller's scope, after a failed write
  // as well.
  explicit TPositionKeeper(TDataSet* ADataSet) : FDataSet(ADataSet), FMark(ADataSet->GetBookmark()) {}
  ~TPositionKeeper() {
    // The destructor may run while an exception of the write is under way, and a second one
    // leaving it would end the program.
    try {
      if (!FMark.empty() && FDataSet->GetActive() && FDataSet->BookmarkValid(FMark)) FDataSet->GotoBookmark(FMark);
    } catch (...) {
    }
  }

 private:
  TDataSet* FDataSet;
  TBookmark FMark;
};

// A failing post leaves no pending row behind.
template <class F>
void Posting(TDataSet* ADataSet, F&& AWrite) {
  // The dataset must already be in insert or edit state. An error while setting fields is caught
  // just as one of Post. The state is looked at first, because Cancel is wanted only while the row
  // is still pending; the error itself goes on to the engine.
  try {
    AWrite();
    ADataSet->Post();
  } catch (...) {
    if (ADataSet->GetState() == TDataSetState::dsInsert || ADataSet->GetState() == TDataSetState::dsEdit)
      ADataSet->Cancel();
    throw;
  }
}
}  // namespace

void TSQLiteVDSTable::VTabInsert(int64_t& ARowid) {
  CheckModify();
  // Row ids are handles that the table makes up, so a statement cannot choose one.
  if (ARowid != C_QX_SQLiteUndefRowid) VTabError(1655, S_QX_SQLiteVTabDSRowidInvalid);
  TPositionKeeper keeper(FDataSet);
  FDataSet->Append();
  Posting(FDataSet, [this] { SetFieldValues(); });
  // Without key fields the insert still succeeds, but the engine learns no row id for the new row.
  if (FKeyFields.empty()) {
    ARowid = C_QX_SQLiteUndefRowid;
    return;
  }
  // Read after Post, so key values filled in by the post are included, and before the position
  // keeper leaves the new row at the end of this method.
  ARowid = NewRowHandle(FDataSet);
  FInsertRowids.push_back(ARowid);
}

void TSQLiteVDSTable::VTabUpdate(int64_t AOldRowid, int64_t ANewRowid) {
  CheckModify();
  // An update may change fields but not move a row to another row id.
  if (ANewRowid != AOldRowid && ANewRowid != C_QX_SQLiteUndefRowid) NotSupported();
  TPositionKeeper keeper(FDataSet);
  LocateRow(AOldRowid);
  FDataSet->Edit();
  Posting(FDataSet, [this] { SetFieldValues(); });
}

void TSQLiteVDSTable::VTabDelete(int64_t ARowid) {
  CheckModify();
  // When the remembered row is the one deleted here, the keeper finds its bookmark invalid and
  // leaves the position alone.
  TPositionKeeper keeper(FDataSet);
  LocateRow(ARowid);
  FDataSet->Delete();
}

TSQLiteVCursor* TSQLiteVDSTable::VTabOpen() {
  CheckDataSet(false);
  // Without multiple cursors a scan moves the dataset itself, so a second one at the same time
  // would pull the first off its row.
  if (!FMultipleCursors && !GetCursors().empty()) VTabError(1660, S_QX_SQLiteVTabDataSetBusy, {GetName()});
  return new TSQLiteVDSCursor(this);
}

// =============================================================================================
// Cursors

TSQLiteVDSCursor::TSQLiteVDSCursor(TSQLiteVDSTable* ATable) : TSQLiteVCursor(ATable) {
  TDataSet* source = ATable->GetDataSet();
  if (ATable->FDisableControls) {
    // Must be balanced by one EnableControls. The flag records the debt, which VTabClose pays, or
    // the handler below when this constructor fails.
    source->DisableControls();
    FControlsDisabled = true;
  }
  try {
    // Reset may close a forward-only dataset, and Prepare then opens it from its start. Prepare
    // may also end up releasing the dataset, so it is checked and its pointer read again
    // afterwards.
    ATable->Reset();
    ATable->Prepare(true);
    ATable->CheckDataSet(false);
    source = ATable->GetDataSet();
    if (ATable->GetMultipleCursors()) {
      TQXDataSet* library = LibraryDataSet(source);
      // A library dataset that can scroll is cloned: the clone shares its rows but has its own
      // position, order, range and filter. Others are copied row by row further down, so such a
      // scan shows the rows as they were when the cursor opened.
      if (library && library->GetClientCursor() && !ATable->IsUnidirectional()) {
        // The last scan's clone, when the rows did not change since, is open on them already.
        if (!(FMemTable = ATable->UnparkClone())) {
          FMemTable = std::make_unique<TQXMemTable>();
          FMemTable->CloneCursor(library, true, false);
          // Nothing shows the scan's own table: its moves need not tell anyone.
          FMemTable->DisableControls();
        }
        FCloneSource = library;
        if ((FChangeTable = FMemTable->GetTable())) {
          // Counts the changes of the shared rows. A walk compares the count with the one it
          // started with to learn whether its index still holds.
          FChangeListener = IPtr<IQXDatSTableDataCallback>(new TDataChangeListener([this] { ++FChanges; }));
          FChangeTable->AddDataCallback(FChangeListener.Get());
        }
        FListener = IPtr<IQXDataSetListener>(new TCloneListener([this] { SourceDetaching(); }));
        library->AddListener(FListener.Get());
      } else {
        using enum TQXCopyDataSetOption;
        FMemTable = std::make_unique<TQXMemTable>();
        FMemTable->CopyDataSet(source, {coStructure, coCalcFields, coIndexesCopy, coConstraintsCopy, coAggregatesCopy,
                                        coRestart, coAppend});
        FMemTable->DisableControls();
      }
      FDataSet = FMemTable.get();
      FAdapter = IPtr<IQXPhysLocalQueryAdapter>(static_cast<IQXPhysLocalQueryAdapter*>(FMemTable.get()));
    } else {
      // With a single cursor the scan runs on the dataset itself, and its moves, filter and order
      // are the dataset's own.
      FDataSet = source;
      FAdapter = IPtr<IQXPhysLocalQueryAdapter>(ATable->GetAdapter());
    }
    if (TQXDataSet* library = LibraryDataSet(FDataSet); library && library->GetTable())
      library->GetTable()->SetLocale(0);
    // Field i answers for column i, in the order in which the table's Columns declared them.
    for (int i = 0; i < FDataSet->GetFieldCount(); ++i) FFields.push_back(FDataSet->GetFields()->GetFields(i));
    MapSlots();
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the listeners and the
    // disabled controls are undone here.
    StopListening();
    if (FControlsDisabled) source->EnableControls();
    throw;
  }
}

namespace {
template <class T>
T LoadSlot(const void* AValue) {
  // Copied byte by byte, as a value inside a row's buffer need not lie at an address that suits
  // its type.
  T value;
  std::memcpy(&value, AValue, sizeof(value));
  return value;
}
}  // namespace

void TSQLiteVDSCursor::MapSlots() {
  using DT = TQXDataType;
  using K = TSlotKind;
  // Finds the fields whose value can be read straight out of the row's storage, without going
  // through the field object. A field passed over below keeps the default slot and is read through
  // its field in VTabColumn.
  FSlots.assign(FFields.size(), TSlot());
  FLibrary = LibraryDataSet(FDataSet);
  if (!FLibrary || !FLibrary->GetTable()) return;
  FEmptyIsNull = FLibrary->GetFormatOptions()->GetStrsEmpty2Null();
  // A field's value is its column's slot when the field type is the column type's own: a field
  // of another width or kind converts on the way, and fixed-length texts are trimmed.
  static const struct {
    DT FColumn;
    FT FField;
    K FKind;
  } C_Plain[] = {
      {DT::dtSByte, FT::ftShortint, K::skInt8},    {DT::dtInt16, FT::ftSmallint, K::skInt16},
      {DT::dtInt32, FT::ftInteger, K::skInt32},    {DT::dtInt32, FT::ftAutoInc, K::skInt32},
      {DT::dtInt64, FT::ftLargeint, K::skInt64},   {DT::dtByte, FT::ftByte, K::skUInt8},
      {DT::dtUInt16, FT::ftWord, K::skUInt16},     {DT::dtUInt32, FT::ftLongWord, K::skUInt32},
      {DT::dtDouble, FT::ftFloat, K::skDouble},    {DT::dtWideString, FT::ftWideString, K::skWideString},
  };
  for (size_t i = 0; i < FFields.size(); ++i) {
    TField* f = FFields[i];
    if (f->GetFieldKind() != TFieldKind::fkData) continue;
    TQXDatSColumn* col = FLibrary->GetFieldColumn(f);
    // Columns of nested tables live in nested rows, and computed ones are the field's to read.
    if (!col || col->GetTable() != FLibrary->GetTable() ||
        col->GetAttributes().Contains(TQXDataAttribute::caFixedLen) ||
        col->GetAttributes().Contains(TQXDataAttribute::caCalculated) ||
        col->GetAttributes().Contains(TQXDataAttribute::caBlobData))
      continue;
    // Both types must match: a 32-bit column under a ftLargeint field is not in the table and is
    // left to the field.
    for (const auto& plain : C_Plain)
      if (plain.FColumn == col->GetDataType() && plain.FField == f->GetDataType()) {
        FSlots[i] = {plain.FKind, col->GetIndex()};
        break;
      }
  }
}

// Returns true when the column is dealt with, null included, and false when VTabColumn has to read
// the field instead.
bool TSQLiteVDSCursor::ColumnFromSlot(int AIndex) {
  using K = TSlotKind;
  const TSlot& slot = FSlots[size_t(AIndex)];
  if (slot.FKind == K::skField) return false;
  // While an undisturbed walk is on, the row is known and the dataset need not move. Otherwise
  // StopWalk first brings the dataset to the scan's row, and the current row is taken from there.
  TQXDatSRow* row = FWalking && FChanges == FWalkChanges ? FWalkRow : (StopWalk(), FLibrary->GetCurrentRow());
  if (!row) return false;
  void* value = nullptr;
  uint32_t len = 0;
  // Null: the engine's result stays null.
  if (!row->GetData(slot.FColumn, FLibrary->GetRowVersion(), value, 0, len, false)) return true;
  TSQLiteOutput* out = GetColsOUT(AIndex);
  switch (slot.FKind) {
    case K::skInt8: out->SetAsInteger(LoadSlot<int8_t>(value)); break;
    case K::skInt16: out->SetAsInteger(LoadSlot<int16_t>(value)); break;
    case K::skInt32: out->SetAsInteger(LoadSlot<int32_t>(value)); break;
    case K::skInt64: out->SetAsInteger(LoadSlot<int64_t>(value)); break;
    case K::skUInt8: out->SetAsInteger(LoadSlot<uint8_t>(value)); break;
    case K::skUInt16: out->SetAsInteger(LoadSlot<uint16_t>(value)); break;
    case K::skUInt32: out->SetAsInteger(LoadSlot<uint32_t>(value)); break;
    case K::skDouble: out->SetAsFloat(LoadSlot<double>(value)); break;
    case K::skWideString: {
      // An empty text is handed over as empty, or left null when the format option turns empty
      // strings into null.
      if (len == 0) {
        if (!FEmptyIsNull) out->SetData(u"", 0, TSQLiteExtDataType::etUString);
        break;
      }
      // ASCII text is handed over as the engine keeps it: narrowed here into a buffer the
      // cursor reuses, with nothing for the engine to translate. Inline texts of a row need not
      // be aligned: read unit by unit.
      const auto* units = static_cast<const uint8_t*>(value);
      FNarrow.resize(len);
      // All units are OR-ed together, so one comparison tells whether each is below 0x80. The
      // letters A and é give 0x41 | 0xE9 = 0xE9, and the text goes over in its 16-bit form
      // instead.
      char16_t bits = 0;
      for (uint32_t i = 0; i < len; ++i) {
        char16_t unit;
        std::memcpy(&unit, units + i * sizeof(char16_t), sizeof(unit));
        bits |= unit;
        FNarrow[i] = static_cast<char>(unit);
      }
      if (bits < 0x80)
        out->SetData(FNarrow.data(), static_cast<int>(len), TSQLiteExtDataType::etString);
      else
        out->SetData(value, static_cast<int>(len), TSQLiteExtDataType::etUString);
      break;
    }
    case K::skField: break;
  }
  return true;
}

void TSQLiteVDSCursor::StopListening() {
  // Must run before the memory table goes or is parked, since the callbacks point to this cursor.
  // The pointers are cleared, so a second call does nothing. The walk ends as well, as without the
  // change count it could not tell whether its index still holds.
  if (FCloneSource && FListener) FCloneSource->RemoveListener(FListener.Get());
  FCloneSource = nullptr;
  FListener = nullptr;
  if (FChangeTable && FChangeListener) FChangeTable->RemoveDataCallback(FChangeListener);
  FChangeTable = nullptr;
  FChangeListener = nullptr;
  FWalking = false;
}

TQXDatSRowListBase* TSQLiteVDSCursor::WalkRows() const {
  // The rows in the order and selection the scan's dataset shows them, or null when it has no such
  // view.
  TQXDatSView* view = FLibrary ? FLibrary->GetSourceView() : nullptr;
  return view ? view->GetRows() : nullptr;
}

void TSQLiteVDSCursor::StartWalk() {
  // A walk steps through the view by index and leaves the dataset on its first row, which saves
  // moving it for each row. It has to start right after First, so that index 0 and the dataset
  // agree.
  FWalking = false;
  // Only the scan's own memory table stands still for it: nobody else moves it.
  TQXDatSRowListBase* rows = FMemTable ? WalkRows() : nullptr;
  if (!rows || FLibrary->GetState() != TDataSetState::dsBrowse) return;
  FWalking = true;
  FWalkIndex = 0;
  // In an empty view the row is null and the index 0, which VTabEof sees as the end at once.
  FWalkRow = rows->GetCount() > 0 ? rows->GetItemsI(0) : nullptr;
  FWalkChanges = FChanges;
}

void TSQLiteVDSCursor::StopWalk() {
  // Catches the dataset up with the walk. It has to be called before anything reads or moves the
  // dataset itself: reading a field, making a row handle, Next or GetEOF.
  if (!FWalking) return;
  FWalking = false;
  TQXDatSRowListBase* rows = WalkRows();
  if (!rows) return;
  int index = FWalkIndex;
  if (FChanges != FWalkChanges || index >= rows->GetCount() || rows->GetItemsI(index) != FWalkRow) {
    // The rows changed under the walk: its row where it is now, else its place. The row is only
    // compared, as it may be gone.
    index = std::min(FWalkIndex, rows->GetCount());
    // If the walk stood at index 5 and a row before it was removed, its row is now found at 4.
    for (int i = 0; i < rows->GetCount(); ++i)
      if (rows->GetItemsI(i) == FWalkRow) {
        index = i;
        break;
      }
  }
  if (index >= rows->GetCount()) {
    // Last followed by Next puts the dataset past its last row, so GetEOF answers as the walk
    // would have.
    FDataSet->Last();
    FDataSet->Next();
  } else {
    // Record numbers start at 1 and the walk's index at 0, so index 4 is record 5.
    FDataSet->SetRecNo(index + 1);
  }
}

void TSQLiteVDSCursor::SourceDetaching() {
  // Runs inside the dataset's notice, before its table goes. The listeners come off first, then
  // the pointers into the clone are cleared, and the clone itself is destroyed last.
  StopListening();
  // Further calls find no dataset (1656).
  FAdapter = nullptr;
  FDataSet = nullptr;
  FLibrary = nullptr;
  FMemTable.reset();
}

TSQLiteVDSCursor::~TSQLiteVDSCursor() {
  // Closes a cursor the engine did not close, and after a normal close finds little left to do.
  // Nothing may leave a destructor, so errors end here.
  try {
    VTabClose();
  } catch (...) {
  }
}

void TSQLiteVDSCursor::ReleaseRowHandles() {
  // The handles sit in the table's map and outlive the cursor unless they are given back. Without
  // this the map would keep a set of key values for each row id ever read.
  if (TSQLiteVDSTable* t = Table())
    for (int64_t id : FRowHandles) t->ReleaseRowHandle(id);
  FRowHandles.clear();
}

void TSQLiteVDSCursor::VTabClose() {
  ReleaseRowHandles();
  TSQLiteVDSTable* t = Table();
  if (FControlsDisabled) {
    FControlsDisabled = false;
    // The dataset may have gone since the cursor opened, and then there are no controls to enable.
    if (t && t->GetDataSet() && !IsDestroying(t->GetDataSet())) t->GetDataSet()->EnableControls();
  }
  // Asked before StopListening, which clears FCloneSource. Only clones are parked: a copy has rows
  // of its own and is freed below.
  const bool cloned = FCloneSource != nullptr;
  StopListening();
  FAdapter = nullptr;
  FDataSet = nullptr;
  FLibrary = nullptr;
  // A clone serves the next scan while the rows stay as they are.
  if (cloned && FMemTable && t) t->ParkClone(std::move(FMemTable));
  FMemTable.reset();
}

void TSQLiteVDSCursor::ClearPlan() {
  FConstrs.clear();
  FRangeCols.clear();
  FFilterCols.clear();
  FUseRanges = FEmptyStart = FEmptyEnd = FStartExclusive = FEndExclusive = false;
  FSortText.clear();
}

void TSQLiteVDSCursor::ParsePlan(const String& AIdxStr) {
  using enum TQXPhysLocalQueryAdapterFeature;
  // Turns the plan string into FConstrs and divides the conditions between an index range
  // (FRangeCols) and a filter (FFilterCols). For C0=0;C2=1; on fields ID and Qty, the equality on
  // ID opens the range, Qty > ? joins it as an exclusive start, FSortText becomes ID:A;Qty:A and
  // no filter is left.
  ClearPlan();
  FUseRanges = AIdxStr.find(u'=') != String::npos &&
               (Table()->GetMultipleCursors() || FAdapter->GetFeatures().Contains(afRanges));
  bool ordered = false;
  int predicates = 0;
  size_t pos = 0;
  while (pos < AIdxStr.size()) {
    size_t end = AIdxStr.find(u';', pos);
    if (end == String::npos) end = AIdxStr.size();
    const String item = AIdxStr.substr(pos, end - pos);
    pos = end + 1;
    if (item.empty()) continue;
    TSQLiteVDSIndexRec rec;
    rec.FOrd = item[0] == u'D' ? u":D;" : u":A;";
    rec.FSkipSort = item[0] == u'C';
    if (item[0] != u'C') ordered = true;
    const size_t eq = item.find(u'=');
    if (eq != String::npos) {
      // Each condition starts out in the filter. The range steps below take out the ones they can
      // serve, so none is lost on the way.
      rec.FPredicate = rec.FInFilter = true;
      rec.FCol = StrToInt(item.substr(1, eq - 1));
      rec.FOp = StrToInt(item.substr(eq + 1));
      // The position among the conditions is also the position of its value among the arguments,
      // as VTabBestIndex numbered them.
      rec.FExprId = predicates++;
    } else {
      rec.FCol = StrToInt(item.substr(1));
    }
    // The column becomes an index into FFields, so it is checked before any use.
    if (rec.FCol < 0 || rec.FCol >= static_cast<int>(FFields.size())) NotSupported();
    FConstrs.push_back(rec);
  }
  if (predicates > GetCount()) NotSupported();
  if (FUseRanges) {
    // Equalities make the range, one per column; a column named twice goes to the filter.
    std::vector<int> seen;
    for (int i = 0; i < static_cast<int>(FConstrs.size()); ++i) {
      TSQLiteVDSIndexRec& rec = FConstrs[size_t(i)];
      if (!rec.FPredicate) continue;
      rec.FBorders = rec.FOp == 0                   ? TSQLiteVDSRange::rgBoth
                     : rec.FOp == 1 || rec.FOp == 4 ? TSQLiteVDSRange::rgStart
                     : rec.FOp == 2 || rec.FOp == 3 ? TSQLiteVDSRange::rgEnd
                                                    : TSQLiteVDSRange::rgNone;
      const auto ranged = std::find_if(FRangeCols.begin(), FRangeCols.end(),
                                       [&](int R) { return FConstrs[size_t(R)].FCol == rec.FCol; });
      if (ranged != FRangeCols.end()) {
        // For ID = 1 AND ID > 0 the equality had already entered the range. It is taken out again
        // and both conditions go to the filter. The list of columns seen keeps a third mention
        // from entering the range once more.
        FConstrs[size_t(*ranged)].FInFilter = true;
        FRangeCols.erase(ranged);
      } else if (rec.FOp == 0 && std::find(seen.begin(), seen.end(), rec.FCol) == seen.end()) {
        rec.FInFilter = false;
        FRangeCols.push_back(i);
      }
      seen.push_back(rec.FCol);
    }
    for (int r : FRangeCols) {
      TSQLiteVDSIndexRec& rec = FConstrs[size_t(r)];
      // A range works on the leading index fields, so its columns open the sort text, in the order
      // in which their values are passed.
      FSortText += FFields[size_t(rec.FCol)]->GetFieldName() + rec.FOrd;
      rec.FSkipSort = true;
    }
    for (size_t i = 0; i < FRangeCols.size(); ++i) FConstrs[size_t(FRangeCols[i])].FRangeInd = int(i);
    FEmptyStart = FEmptyEnd = FRangeCols.empty();
    // When the statement asks for an order, bounds stay in the filter: in the range their column
    // would come into the sort text ahead of the ORDER BY columns.
    if (!ordered) {
      // One column of bounds joins the range: both bounds where a column has them, else one.
      const auto bounds = [&](int ACol) {
        std::vector<int> r;
        for (int i = 0; i < static_cast<int>(FConstrs.size()); ++i) {
          const TSQLiteVDSIndexRec& rec = FConstrs[size_t(i)];
          if (rec.FPredicate && rec.FCol == ACol && rec.FInFilter) r.push_back(i);
        }
        return r;
      };
      const auto isBound = [&](int I) {
        const TSQLiteVDSIndexRec& rec = FConstrs[size_t(I)];
        return rec.FBorders == TSQLiteVDSRange::rgStart || rec.FBorders == TSQLiteVDSRange::rgEnd;
      };
      std::vector<int> chosen;
      // The first pass looks for a column with exactly two bounds, one from each side, as in Qty >
      // 5 AND Qty <= 9. The second takes a column with a single bound. Two bounds from the same
      // side, Qty > 5 AND Qty > 7, fit neither pass and stay in the filter.
      for (int pass = 2; pass >= 1 && chosen.empty(); --pass)
        for (const TSQLiteVDSIndexRec& rec : FConstrs) {
          if (!rec.FPredicate || !rec.FInFilter || !isBound(int(&rec - FConstrs.data()))) continue;
          std::vector<int> b = bounds(rec.FCol);
          if (int(b.size()) != pass || !std::all_of(b.begin(), b.end(), isBound)) continue;
          if (pass == 2 && FConstrs[size_t(b[0])].FBorders == FConstrs[size_t(b[1])].FBorders) continue;
          chosen = b;
          break;
        }
      if (!chosen.empty()) {
        const int rangeInd = static_cast<int>(FRangeCols.size());
        bool hasStart = false, hasEnd = false;
        for (int i : chosen) {
          TSQLiteVDSIndexRec& rec = FConstrs[size_t(i)];
          rec.FInFilter = false;
          // Both bounds of the column share one position in the range, the one after the
          // equalities.
          rec.FRangeInd = rangeInd;
          rec.FAlone = chosen.size() == 1;
          rec.FSkipSort = true;
          if (rec.FBorders == TSQLiteVDSRange::rgStart) {
            hasStart = true;
            if (rec.FOp == 1) FStartExclusive = true;
          } else {
            hasEnd = true;
            if (rec.FOp == 2) FEndExclusive = true;
          }
          FRangeCols.push_back(i);
        }
        const TSQLiteVDSIndexRec& first = FConstrs[size_t(chosen[0])];
        FSortText += FFields[size_t(first.FCol)]->GetFieldName() + first.FOrd;
        FEmptyStart = FEmptyEnd = false;
        // A missing bound leaves that side open only when no equality comes before it: Qty > 5
        // alone has start (5) and an empty end. With ID = 3 in front, the start is (3, 5) and the
        // end (3), so the range stays within that ID.
        if (!hasStart && rangeInd == 0) FEmptyStart = true;
        if (!hasEnd && rangeInd == 0) FEmptyEnd = true;
      }
    }
    FUseRanges = !FRangeCols.empty();
  }
  for (TSQLiteVDSIndexRec& rec : FConstrs)
    if (!rec.FSkipSort) {
      // A column sorts once: two predicates on an ORDER BY column name it twice.
      const String item = FFields[size_t(rec.FCol)]->GetFieldName() + rec.FOrd;
      // The semicolon put in front makes a name match only as a whole: without it ID:A; would be
      // found inside GRID:A;.
      if ((u";" + FSortText).find(u";" + item) == String::npos) FSortText += item;
      rec.FSkipSort = true;
    }
  if (!FSortText.empty() && FSortText.back() == u';') FSortText.pop_back();
  for (int i = 0; i < static_cast<int>(FConstrs.size()); ++i)
    if (FConstrs[size_t(i)].FInFilter) FFilterCols.push_back(i);
}

Variant TSQLiteVDSCursor::ArgValue(TField* AField, int AExprId) {
  TSQLiteInput* v = GetColsIN(AExprId);
  const FT type = AField->GetDataType();
  // Converts an argument to the kind of value the field holds, so that the range compares like
  // with like.
  if (IsDateTimeType(type)) return Variant(type == FT::ftTime ? v->GetAsTime() : v->GetAsDateTime());
  if (type == FT::ftBoolean) return Variant(v->GetAsBoolean());
  // An integer argument keeps its 64 bits. Any other for an integer field goes on as a float, so
  // that 2.5 is not cut to 2 before the comparison.
  if (IsIntegerType(type) && v->GetIntDataType() == SQLITE_INTEGER) return Variant(v->GetAsInteger());
  if (IsIntegerType(type) || In(type, {FT::ftFloat, FT::ftSingle, FT::ftExtended, FT::ftCurrency, FT::ftBCD,
                                       FT::ftFMTBcd}))
    return Variant(v->GetAsFloat());
  return Variant(v->GetAsString());
}

String TSQLiteVDSCursor::FilterLiteral(TField* AField, int AExprId) {
  TSQLiteInput* v = GetColsIN(AExprId);
  const FT type = AField->GetDataType();
  if (IsDateTimeType(type))
    return QuoteLiteral(DateTimeToStr(type == FT::ftTime ? v->GetAsTime() : v->GetAsDateTime()));
  // Text is quoted with its inner quotes doubled, so a quote in the value cannot end the literal:
  // O'Neil is compared as 'O''Neil'.
  if (IsTextType(type) || IsWideTextType(type) || IsBinaryType(type)) return QuoteLiteral(v->GetAsString());
  if (type == FT::ftBoolean) return v->GetAsBoolean() ? u"True" : u"False";
  // Numbers are written from the engine's number, never from its text: nothing but digits gets in.
  if (v->GetIntDataType() == SQLITE_INTEGER) return IntToStr(v->GetAsInteger());
  TFormatSettings fs = FormatSettings();
  // The filter text needs a point, whatever separator the regional settings use: 1.5 must not be
  // written as 1,5.
  fs.DecimalSeparator = u'.';
  return FloatToStr(v->GetAsFloat(), fs);
}

void TSQLiteVDSCursor::VTabFilter(int, const String& AIdxStr) {
  TSQLiteVDSTable* t = Table();
  if (!t || !FDataSet) VTabError(1656, S_QX_SQLiteVTabDSChangedOrFreed);
  t->CheckDataSet(false);
  // What the scan handed out before is not needed once it starts again.
  ReleaseRowHandles();
  FCurrentHandle = 0;
  FNoRows = false;
  FWalking = false;
  // The engine restarts a scan with new arguments, for example for each outer row of a join. While
  // the string stays the same, the parsed plan is kept and only the values are read again.
  if (AIdxStr != FLastIndexStr) {
    ClearPlan();
    FLastIndexStr.clear();
  }
  if (AIdxStr.empty()) {
    // No plan: the dataset is scanned whole, so a filter or range left by an earlier scan is
    // removed first.
    FDataSet->SetFiltered(false);
    FDataSet->SetFilter(String());
    if (FMemTable) {
      if (!FDataSet->GetActive()) FDataSet->Open();
      // A clone an earlier scan left may hold that scan's range.
      if (FAdapter->GetFeatures().Contains(TQXPhysLocalQueryAdapterFeature::afRanges)) FAdapter->CancelRange();
      FDataSet->First();
      StartWalk();
    } else {
      t->Reset();
      t->Prepare(true);
      t->CheckDataSet(true);
      FDataSet->First();
    }
    return;
  }
  if (FLastIndexStr.empty()) {
    ParsePlan(AIdxStr);
    FLastIndexStr = AIdxStr;
  }
  // A memory table was filled or cloned when the cursor opened. The shared dataset instead has to
  // be rewound or opened again for each start.
  if (!FMemTable) {
    t->Reset();
    t->Prepare(true);
    t->CheckDataSet(true);
  }
  // A comparison with null is never true, so one null argument means no rows. The dataset is then
  // left as it is, and VTabEof answers from FNoRows alone.
  for (const TSQLiteVDSIndexRec& rec : FConstrs)
    if (rec.FPredicate && GetColsIN(rec.FExprId)->GetIsNull()) FNoRows = true;
  if (FNoRows) return;
  // The range: the equality columns, then the bounds of one column.
  TQXVariantArray starts, ends;
  // An equality gives its value to both ends and a bound only to its own. For ID = 3 AND Qty > 5
  // the start is (3, 5) and the end (3).
  for (int r : FRangeCols) {
    const TSQLiteVDSIndexRec& rec = FConstrs[size_t(r)];
    TField* f = FFields[size_t(rec.FCol)];
    if (rec.FBorders == TSQLiteVDSRange::rgBoth) {
      starts.push_back(ArgValue(f, rec.FExprId));
      ends.push_back(ArgValue(f, rec.FExprId));
    } else if (rec.FBorders == TSQLiteVDSRange::rgStart) {
      starts.push_back(ArgValue(f, rec.FExprId));
    } else {
      ends.push_back(ArgValue(f, rec.FExprId));
    }
  }
  String filter;
  for (int i : FFilterCols) {
    const TSQLiteVDSIndexRec& rec = FConstrs[size_t(i)];
    TField* f = FFields[size_t(rec.FCol)];
    static const char16_t* const C_Ops[] = {u"=", u">", u"<", u"<=", u">=", u""};
    // Builds a text such as [Qty] > 5 AND [Name] = 'O''Neil'. The operators are looked up by the
    // same numbers that stand in the plan string.
    filter += (filter.empty() ? u"" : u" AND ") + String(u"[") + f->GetFieldName() + u"] " +
              C_Ops[std::clamp(rec.FOp, 0, 5)] + u" " + FilterLiteral(f, rec.FExprId);
  }
  if (!FSortText.empty()) {
    // The order comes before the range, because SetRange takes its values for the fields of the
    // current index.
    FAdapter->SetIndexFieldNames(FSortText);
    // Only a clone sorts through a view of the dataset's own table, which a later scan can use
    // again.
    if (FCloneSource) t->KeepSortView(FMemTable.get(), FSortText);
  }
  if (FUseRanges)
    FAdapter->SetRange(FEmptyStart ? TQXVariantArray() : starts, FEmptyEnd ? TQXVariantArray() : ends,
                       FStartExclusive, FEndExclusive);
  else if (FAdapter->GetFeatures().Contains(TQXPhysLocalQueryAdapterFeature::afRanges))
    // A range of an earlier plan on the same dataset must not narrow this one.
    FAdapter->CancelRange();
  if (!filter.empty()) {
    if (!FAdapter->GetFeatures().Contains(TQXPhysLocalQueryAdapterFeature::afFilters)) NotSupported();
    FDataSet->SetFilter(filter);
    FDataSet->SetFiltered(true);
  } else {
    FDataSet->SetFiltered(false);
    FDataSet->SetFilter(String());
  }
  // Comes after order, range and filter, so that the scan, and the walk that starts from it, begin
  // on the first row these leave.
  FDataSet->First();
  StartWalk();
}

void TSQLiteVDSCursor::VTabNext() {
  TSQLiteVDSTable* t = Table();
  if (!t || !FDataSet) VTabError(1656, S_QX_SQLiteVTabDSChangedOrFreed);
  t->CheckDataSet(true);
  // The row handle belongs to the row being left.
  FCurrentHandle = 0;
  if (FWalking) {
    TQXDatSRowListBase* rows = WalkRows();
    // The quick step: if nothing changed and the row is still in its place, only the index moves
    // and the dataset stays where it is. Otherwise the dataset is brought to the walk's row and
    // steps on itself, and the rest of the scan goes that way.
    if (rows && FChanges == FWalkChanges && FWalkIndex < rows->GetCount() && rows->GetItemsI(FWalkIndex) == FWalkRow) {
      ++FWalkIndex;
      FWalkRow = FWalkIndex < rows->GetCount() ? rows->GetItemsI(FWalkIndex) : nullptr;
      return;
    }
    StopWalk();
  }
  FDataSet->Next();
}

bool TSQLiteVDSCursor::VTabEof() {
  TSQLiteVDSTable* t = Table();
  if (!t || !FDataSet) VTabError(1656, S_QX_SQLiteVTabDSChangedOrFreed);
  // Tested before the dataset is asked, as VTabFilter returned early and set neither range nor
  // position for this scan.
  if (FNoRows) return true;
  t->CheckDataSet(true);
  if (FWalking && FChanges == FWalkChanges)
    if (TQXDatSRowListBase* rows = WalkRows()) return FWalkIndex >= rows->GetCount();
  StopWalk();
  return !FDataSet->GetActive() || FDataSet->GetEOF();
}

void TSQLiteVDSCursor::VTabColumn(int AIndex) {
  TSQLiteVDSTable* t = Table();
  if (!t || !FDataSet) VTabError(1656, S_QX_SQLiteVTabDSChangedOrFreed);
  t->CheckDataSet(true);
  // A column outside the fields, like a null one further down, gets no value, and the engine's
  // result stays null.
  if (AIndex < 0 || AIndex >= static_cast<int>(FFields.size()) || ColumnFromSlot(AIndex)) return;
  // From here the value is read through the field, which shows the dataset's current row, so the
  // dataset must first stand where the walk is.
  StopWalk();
  TField* f = FFields[size_t(AIndex)];
  if (f->GetIsNull()) return;
  TSQLiteOutput* out = GetColsOUT(AIndex);
  const FT type = f->GetDataType();
  switch (type) {
    case FT::ftBoolean: out->SetAsBoolean(f->GetAsBoolean()); break;
    // Every integer as 64 bits: an unsigned 32-bit value does not fit in 32 signed ones.
    case FT::ftSmallint:
    case FT::ftInteger:
    case FT::ftWord:
    case FT::ftAutoInc:
    case FT::ftLongWord:
    case FT::ftShortint:
    case FT::ftByte:
    case FT::ftLargeint: out->SetAsInteger(f->GetAsLargeInt()); break;
    case FT::ftFloat:
    case FT::ftExtended:
    case FT::ftSingle: out->SetAsFloat(f->GetAsFloat()); break;
    case FT::ftCurrency:
    case FT::ftBCD: out->SetAsCurrency(f->GetAsCurrency()); break;
    case FT::ftFMTBcd: out->SetAsNumber(f->GetAsBCD()); break;
    case FT::ftDateTime:
    case FT::ftParadoxOle:
    case FT::ftTimeStamp:
    case FT::ftOraTimeStamp:
    case FT::ftOraInterval:
    case FT::ftTimeStampOffset: out->SetAsDateTime(f->GetAsDateTime()); break;
    case FT::ftDate: out->SetAsDate(f->GetAsDateTime()); break;
    case FT::ftTime: out->SetAsTime(f->GetAsDateTime()); break;
    case FT::ftString:
    case FT::ftFixedChar:
    case FT::ftGuid:
    case FT::ftMemo:
    case FT::ftOraClob: out->SetAsString(f->GetAsString()); break;
    case FT::ftFmtMemo:
    case FT::ftDBaseOle:
    case FT::ftWideString:
    case FT::ftFixedWideChar:
    case FT::ftWideMemo: out->SetAsWideString(f->GetAsWideString()); break;
    default:
      // Of the types not named above only the binary ones have a form for the engine.
      if (!IsBinaryType(type)) NotSupported();
      const TBytes bytes = f->GetAsBytes();
      if (!bytes.empty()) out->SetData(bytes.data(), static_cast<int>(bytes.size()), TSQLiteExtDataType::etBlob);
  }
}

void TSQLiteVDSCursor::VTabRowid(int64_t& ARowid) {
  TSQLiteVDSTable* t = Table();
  if (!t || !FDataSet) VTabError(1656, S_QX_SQLiteVTabDSChangedOrFreed);
  t->CheckDataSet(true);
  // The engine asks again for the same row (an UPDATE reads the old and the new row id): one
  // handle per row of the scan.
  if (!FCurrentHandle) {
    // NewRowHandle reads the key values from the dataset's current row, so the walk has to hand
    // over its position first.
    StopWalk();
    FCurrentHandle = t->NewRowHandle(FDataSet);
    // Noted here so that ReleaseRowHandles can give it back when the scan restarts or closes.
    FRowHandles.push_back(FCurrentHandle);
  }
  ARowid = FCurrentHandle;
}

// =============================================================================================
// Registration

void QXPhysSQLiteVDataSetInitialize() {
  // The name must be the one InternalDataSetAdded writes after USING, and it has to be registered
  // before the first such table is created.
  QXExtensionManager()->AddModule(u"DataSet", TSQLiteVDSModule::StaticClass());
}

void QXPhysSQLiteVDataSetFinalize() { QXExtensionManager()->RemoveModule(u"DataSet"); }

}  // namespace Quonix
