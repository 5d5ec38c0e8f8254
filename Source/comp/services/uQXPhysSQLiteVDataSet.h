// Unit uQXPhysSQLiteVDataSet: SQL over datasets on a SQLite connection. TQXLocalSQL attaches the
// dataset list of the local-SQL component to the connection and creates one virtual table of the
// module "DataSet" per entry; the module makes a dataset look like a table of the engine.
//
// The engine plans over a table through its best index: equalities and bounds become a plan text
// ("C<col>=<op>;", "A<col>=<op>;"/"D<col>=<op>;" for a predicate on an ORDER BY column,
// "A<col>;"/"D<col>;" for a remaining ORDER BY column) that the cursor turns into the dataset's
// index field names, a range over them and a filter expression for what the range cannot take.
// With MultipleCursors every scan works on a memory table of its own (a clone of a library
// dataset's cursor, else a copy), so scans do not move each other; without it the single scan
// moves the dataset itself.
//
// A cloned scan sorts through a view of the dataset's local table; the table holds those views,
// and the last scan's clone, for the next scan until the rows change. A scan reads its own memory table's
// rows from their slots as it walks them, and moves the memory table only where a field or a row
// id is asked for or the rows change under it.
//
// A row id is a handle of the row's key values, kept by the table: handles a scan made go when
// the scan is filtered again or closed, handles of inserted rows when the write transaction ends,
// and all when the table goes. Updates and deletes locate the row by its handle.
#pragma once

#include <map>
#include <memory>

#include "RtlDBSource.h"
#include "uQXCompClient.h"
#include "uQXPhysSQLiteWrapper.h"

namespace Quonix {

class TSQLiteVDSTable;

// The local-SQL component of a SQLite connection.
class TQXLocalSQL : public TQXCustomLocalSQL {
  QX_COMPONENT_CLASS(TQXLocalSQL, TQXCustomLocalSQL)
  QX_PUBLISHED()
 public:
  explicit TQXLocalSQL(TComponent* AOwner = nullptr) : TQXCustomLocalSQL(AOwner) {}
  // Drops the tables while the statements that do it are still this class's.
  ~TQXLocalSQL() override;

  bool GetMultipleCursors() const { return FMultipleCursors; }
  void SetMultipleCursors(bool AValue) { FMultipleCursors = AValue; }
  bool GetDisableControls() const { return FDisableControls; }
  void SetDisableControls(bool AValue) { FDisableControls = AValue; }
  bool GetIncludeHiddenFields() const { return FIncludeHiddenFields; }
  void SetIncludeHiddenFields(bool AValue) { FIncludeHiddenFields = AValue; }
  const String& GetSchemaName() const { return FSchemaName; }
  // The tables move: dropped under the old schema, created under the new one.
  void SetSchemaName(const String& AValue);

  // One pair of enclosing quotes goes from both names, with the doubling inside undone; "main"
  // counts as no schema; a schema other than SchemaName finds nothing.
  IPtr<IQXPhysLocalQueryAdapter> FindDataSet(const String& ASchemaName, const String& ATableName) override;
  // The quoted object name of an entry's table ("schema"."name"), or of the schema alone.
  String GetObjectName(TQXLocalSQLDataSet* AItem) const;

 protected:
  // 1659 unless the connection is an open SQLite connection; joins its SQL handler list and
  // attaches the in-memory schema.
  void InternalAttachToSQL() override;
  void InternalDetachFromSQL() override;
  void InternalDataSetAdded(TQXLocalSQLDataSet* AItem) override;
  void InternalDataSetRemoving(TQXLocalSQLDataSet* AItem) override;

 private:
  TSQLiteDatabase* Database() const;
  // Runs one statement on the connection's database. Not through the connection's direct-SQL
  // command: a table may be made while that very command prepares a statement naming it.
  void Run(const String& ASQL);

  bool FMultipleCursors = true;
  bool FDisableControls = true;
  bool FIncludeHiddenFields = true;
  String FSchemaName;
  TSQLiteDatabase* FDatabase = nullptr;
};

QX_ENUM(TSQLiteVDSRange, rgNone, rgStart, rgEnd, rgBoth)

// One parsed item of a plan text.
struct TSQLiteVDSIndexRec {
  bool FPredicate = false;
  int FCol = -1;
  int FOp = 0;
  TSQLiteVDSRange FBorders = TSQLiteVDSRange::rgNone;
  String FOrd;  // ":A;" or ":D;"
  int FRangeInd = -1;
  bool FSkipSort = false;
  bool FInFilter = false;
  bool FAlone = false;
  int FExprId = -1;  // the filter argument that carries the value
};

// The key values behind a row handle.
struct TSQLiteVDSBookmark {
  String FNames;
  Variant FFields;  // one value, or an array of the key fields' values
};

// Watches the table's dataset: closing and reopening it, and its removal.
class TSQLiteVDSNotifier : public TComponent {
  QX_CLASS(TSQLiteVDSNotifier, TComponent)
 public:
  TSQLiteVDSNotifier(TSQLiteVDSTable* ATable, TDataSet* ADataSet);
  ~TSQLiteVDSNotifier() override;

 protected:
  void Notification(TComponent* AComponent, TOperation AOperation) override;

 private:
  TSQLiteVDSTable* FTable;
  TDataSet* FDataSet;
  TDataSource FSource;
  TDataSetState FLastState;
};

class TSQLiteVDSModule : public TSQLiteVModule {
  QX_CLASS_META(TSQLiteVDSModule, TSQLiteVModule, TSQLiteVModuleClassOf)
 public:
  using TSQLiteVModule::TSQLiteVModule;
  TSQLiteVTable* VTabCreate(const TSQLiteVArgs& AArgs) override;
  TSQLiteVTable* VTabConnect(const TSQLiteVArgs& AArgs) override { return VTabCreate(AArgs); }
};

class TSQLiteVDSCursor;
class TSQLiteVDSScanCache;

class TSQLiteVDSTable : public TSQLiteVTable {
  QX_CLASS(TSQLiteVDSTable, TSQLiteVTable)
 public:
  TSQLiteVDSTable(TSQLiteVModule* AModule, const String& AName, const String& ASchemaName,
                  IQXPhysLocalQueryAdapter* AAdapter, bool AMultipleCursors, bool ADisableControls,
                  bool AIncludeHiddenFields);
  ~TSQLiteVDSTable() override;

  void DescribeColumn(const String& AColName, bool& ANotNull, bool& AInPK, bool& AAutoInc) override;
  TSQLiteVColDefs DescribeColumns() override;
  void VTabDisconnect() override { DataSetChanged(nullptr); }
  void VTabDestroy() override { DataSetChanged(nullptr); }
  void VTabRename(const String& AName) override;
  void VTabSync() override;
  void VTabBegin() override;
  void VTabCommit() override;
  void VTabRollback() override;
  void VTabSavepoint(int AIndex) override;
  void VTabRelease(int AIndex) override;
  void VTabRollbackTo(int AIndex) override;
  bool VTabFindFunction(int, const String&, TSQLiteVFunction&, void*&) override { return false; }
  void VTabBestIndex(int& AIdxNum, String& AIdxStr, bool& AOrdered, bool& AUsed, double& ACost) override;
  void VTabInsert(int64_t& ARowid) override;
  void VTabUpdate(int64_t AOldRowid, int64_t ANewRowid) override;
  void VTabDelete(int64_t ARowid) override;
  TSQLiteVCursor* VTabOpen() override;

  // From the notifier (ADataSet: the dataset that changed state; nil: it goes away).
  void DataSetChanged(TDataSet* ADataSet);

  TDataSet* GetDataSet() const { return FDataSet; }
  IQXPhysLocalQueryAdapter* GetAdapter() const { return FAdapter.Get(); }
  bool GetMultipleCursors() const { return FMultipleCursors; }
  const String& GetKeyFieldNames() const { return FKeyFieldNames; }
  // 1656 without a dataset, or with a closed one when AOpen.
  void CheckDataSet(bool AOpen);
  // Opens a closed dataset and determines the key fields once; AReadDataSet: a scan starts, the
  // handler is asked to read the dataset first.
  void Prepare(bool AReadDataSet);
  // A closed unidirectional dataset that is not at its first row, or is at its end, is closed;
  // without MultipleCursors an open one goes to its first row.
  void Reset();
  bool IsUnidirectional() const;

  // A new handle of ADataSet's current row (1657 without key fields), owned by the table.
  int64_t NewRowHandle(TDataSet* ADataSet);
  void ReleaseRowHandle(int64_t AHandle) { FRowHandles.erase(AHandle); }
  size_t GetRowHandleCount() const { return FRowHandles.size(); }
  // Holds the sorted view AClone (a scan's clone of the dataset) reads in the order ASortText, so
  // that the next scan in that order finds the rows sorted.
  void KeepSortView(TQXDataSet* AClone, const String& ASortText);
  // A closing scan's clone, kept for the next scan while the dataset's rows do not change.
  void ParkClone(std::unique_ptr<TQXMemTable> AClone);
  std::unique_ptr<TQXMemTable> UnparkClone();

 private:
  friend class TSQLiteVDSCursor;
  // Goes to the row of AHandle (1657 when it is unknown or the row is gone) and releases it.
  void LocateRow(int64_t AHandle);
  void CheckModify();
  // 1652 unless the adapter caches its updates and has savepoints.
  void CheckSavePoints();
  // The record of savepoint AIndex (1653 when there is none).
  std::vector<std::pair<int, int>>::iterator FindSavePoint(int AIndex);
  // The engine's values of a write into the dataset's fields.
  void SetFieldValues();
  void ReleaseDataSet();
  void EndTransactionLog();
  TSQLiteVColDefs Columns();

  String FSchemaName;
  IPtr<IQXPhysLocalQueryAdapter> FAdapter;
  TDataSet* FDataSet = nullptr;
  bool FMultipleCursors, FDisableControls, FIncludeHiddenFields;
  String FKeyFieldNames;
  std::vector<TField*> FKeyFields;
  bool FKeysDetermined = false;
  std::vector<std::pair<int, int>> FSavePoints;
  // The dataset's savepoint when the table joined the engine's transaction (a dataset caching
  // its updates), which a rollback of the whole transaction goes back to; -1 for none.
  int FBeginSavePoint = -1;
  // The transaction turned on the change log of a memory table that keeps none (VTabBegin): its
  // end merges the changes, or takes them back, and turns it off again.
  bool FTransactionLog = false;
  std::map<int64_t, TSQLiteVDSBookmark> FRowHandles;
  int64_t FNextHandle = 1;
  std::vector<int64_t> FInsertRowids;
  std::unique_ptr<TSQLiteVDSNotifier> FNotifier;
  std::unique_ptr<TSQLiteVDSScanCache> FScanCache;
  bool FPreparing = false;
};

class TSQLiteVDSCursor : public TSQLiteVCursor {
  QX_CLASS(TSQLiteVDSCursor, TSQLiteVCursor)
 public:
  explicit TSQLiteVDSCursor(TSQLiteVDSTable* ATable);
  ~TSQLiteVDSCursor() override;

  void VTabFilter(int AIdxNum, const String& AIdxStr) override;
  void VTabNext() override;
  bool VTabEof() override;
  void VTabColumn(int AIndex) override;
  void VTabRowid(int64_t& ARowid) override;
  void VTabClose() override;

  TDataSet* GetDataSet() const { return FDataSet; }

 private:
  // How a column's value is read: through its field, or straight from the local row's slot for
  // the plain kinds whose field would hand over the slot's value unchanged.
  enum class TSlotKind : uint8_t { skField, skInt8, skInt16, skInt32, skInt64, skUInt8, skUInt16, skUInt32,
                                   skDouble, skWideString };
  struct TSlot {
    TSlotKind FKind = TSlotKind::skField;
    int FColumn = -1;
  };
  TSQLiteVDSTable* Table() const { return static_cast<TSQLiteVDSTable*>(GetTable()); }
  void MapSlots();
  // False when the column is read through its field.
  bool ColumnFromSlot(int AIndex);
  // The scan's own memory table is walked row by row in its visible rows without moving it,
  // until a column that needs a field, a row id or a change of the rows wants the memory table
  // on the row: it goes there (StopWalk) and moves from then on.
  void StartWalk();
  void StopWalk();
  TQXDatSRowListBase* WalkRows() const;
  void ClearPlan();
  void ParsePlan(const String& AIdxStr);
  void ReleaseRowHandles();
  // The argument's value as the field's type wants it.
  Variant ArgValue(TField* AField, int AExprId);
  String FilterLiteral(TField* AField, int AExprId);

  // The memory table goes before the table it shares with a cloned dataset is detached from
  // it: its views live on that table.
  void SourceDetaching();
  void StopListening();

  TDataSet* FDataSet = nullptr;
  std::unique_ptr<TQXMemTable> FMemTable;
  TQXDataSet* FCloneSource = nullptr;
  IPtr<IQXDataSetListener> FListener;
  IPtr<IQXPhysLocalQueryAdapter> FAdapter;
  std::vector<TField*> FFields;  // the dataset's fields, one per column
  std::vector<TSlot> FSlots;     // one per column
  TQXDataSet* FLibrary = nullptr;  // FDataSet when it is one of the library's datasets
  bool FEmptyIsNull = false;     // empty texts read as null (the dataset's format options)
  std::string FNarrow;           // an ASCII text on its way to the engine
  bool FWalking = false;
  int FWalkIndex = 0;
  TQXDatSRow* FWalkRow = nullptr;  // compared, never read, once the rows changed
  uint64_t FWalkChanges = 0;       // FChanges when the walk began
  uint64_t FChanges = 0;           // changes of the cloned rows
  IPtr<IQXDatSTableDataCallback> FChangeListener;
  TQXDatSTable* FChangeTable = nullptr;
  std::vector<TSQLiteVDSIndexRec> FConstrs;
  std::vector<int> FRangeCols;   // positions in FConstrs, in range order
  std::vector<int> FFilterCols;  // positions in FConstrs
  bool FUseRanges = false, FEmptyStart = false, FEmptyEnd = false, FStartExclusive = false, FEndExclusive = false;
  // A predicate with a null value: nothing compares equal, greater or less than null.
  bool FNoRows = false;
  String FSortText;
  String FLastIndexStr;
  bool FControlsDisabled = false;
  std::vector<int64_t> FRowHandles;
  int64_t FCurrentHandle = 0;  // of the current row, 0 until asked
};

// Registers the module "DataSet" with the SQLite extension manager.
void QXPhysSQLiteVDataSetInitialize();
void QXPhysSQLiteVDataSetFinalize();

}  // namespace Quonix
