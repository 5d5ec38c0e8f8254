// Part of uQXDatSManager.h (include that header): tables and their callbacks, the change
// journal, relations and the data-store manager.
#pragma once

#include <cstring>

#include "uQXDatSManager_Constraint.h"

namespace Quonix {

// What a table's user (a dataset) may adjust of what the table reports. Each operation receives
// the stored value in its variable.
struct IQXDatSTableMetadataCallback : virtual IInterface {
  static constexpr TGUID IID = QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2020}");
  virtual void GetColumnOptions(TQXDatSColumn* AColumn, TQXDataOptions& AOptions) = 0;
  virtual void GetColumnAttributes(TQXDatSColumn* AColumn, TQXDataAttributes& AAttributes) = 0;
  virtual void GetColumnOriginName(TQXDatSColumn* AColumn, String& AName) = 0;
  virtual void GetColumnGenerator(TQXDatSColumn* AColumn, String& AName) = 0;
  virtual void GetColumnCaption(TQXDatSColumn* AColumn, String& ACaption) = 0;
  virtual void GetTableOriginName(String& AName) = 0;
  // The object behind the callback; the engine never asks.
  virtual TObject* GetOwnerObject() = 0;
  // A number that moves whenever an answer above may have changed, so that work derived from the
  // answers holds while it stands still; 0 (the default) for a callback that cannot tell, whose
  // answers are asked again each time they matter.
  virtual uint64_t GetVersion() { return 0; }
};

// Told when a row's data or state changed: rsInserted (joined the table), rsModified (an edit
// ended), rsDeleted (deleted). ARow is nil when the operation destroyed the row.
struct IQXDatSTableDataCallback : virtual IInterface {
  static constexpr TGUID IID = QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2021}");
  virtual void DataChanged(TQXDatSRow* ARow, TQXDatSRowState ARowState) = 0;
};

// ---------------------------------------------------------------------------------------------

// The in-memory table: columns with the row layout, constraints, rows, views and its own change
// journal; it may belong to a manager's table list.
class TQXDatSTable : public TQXDatSBindedObject {
  QX_DATS_CLASS(TQXDatSTable, TQXDatSBindedObject)
 public:
  TQXDatSTable();
  explicit TQXDatSTable(const String& AName);
  ~TQXDatSTable() override;

  // Reference counting, off until CountRef; the last RemRef destroys the table.
  void CountRef(int AInit = 0);
  void AddRef();
  void RemRef();
  bool GetIsRefCounted() const;
  int GetRefCount() const;

  TQXDatSColumnList* GetColumns() const { return FColumns.get(); }
  TQXDatSConstraintList* GetConstraints() const { return FConstraints.get(); }
  TQXDatSTableRowList* GetRows() const { return FRows.get(); }
  TQXDatSViewList* GetViews() const;
  TQXDatSTableList* GetTableList() const;
  // The table's own journal; it is the one in force while the updates registry is on, else the
  // manager's is.
  TQXDatSUpdatesJournal* GetUpdates() const { return FUpdates.get(); }
  bool GetUpdatesRegistry() const { return FUpdatesRegistry; }
  void SetUpdatesRegistry(bool AValue);
  TQXDatSHandleMode GetDataHandleMode() const { return FDataHandleMode; }
  // The rows' and values' memory (uQXDatSManager_Row.h).
  TQXDatSArena* GetArena() const { return FArena.get(); }

  // Structure.
  void UpdateLayout();
  // The row layout is about to go: the rows it laid out that no row list holds (the views'
  // search rows) are freed first, while their sizes are still known.
  void LayoutEnding();
  // Error 38 while the table has rows and is not being destroyed.
  void CheckLayoutChanging();
  // Drops rows and structure.
  void Reset();
  // Removes all rows without change records.
  void Clear();
  // A copy with all rows; the caller owns it.
  std::unique_ptr<TQXDatSTable> Copy() const;
  String GetPrimaryKey() const;
  void SetPrimaryKey(const String& AValue);
  bool GetEnforceConstraints() const { return FConstraints->GetEnforce(); }
  void SetEnforceConstraints(bool AValue);
  int GetMinimumCapacity() const;
  void SetMinimumCapacity(int AValue);
  uint32_t GetLocale() const;
  void SetLocale(uint32_t AValue);
  bool GetCaseSensitive() const;
  void SetCaseSensitive(bool AValue);
  // The source name, as the metadata callback adjusts it.
  String GetActualOriginName() const;
  TQXDatSRelationArray GetChildRelations() const;
  // The tables of the rows this table's row-set, cursor, row and array columns refer to.
  TQXDatSTableArray NestedTables() const;
  TQXDatSRelationArray GetParentRelations() const;
  bool GetNested() const;
  void SetNested(bool AValue);
  bool GetRound2Scale() const { return FRound2Scale; }
  void SetRound2Scale(bool AValue);
  bool GetStrsTrim2Len() const { return FStrsTrim2Len; }
  void SetStrsTrim2Len(bool AValue);
  bool GetCheckNotNull() const { return FCheckNotNull; }
  void SetCheckNotNull(bool AValue);
  bool GetCheckReadOnly() const { return FCheckReadOnly; }
  void SetCheckReadOnly(bool AValue);
  // Row capacity, inline data size, rounding, trimming, locale, required and read-only checks.
  void Setup(IQXStanOptions* AOptions);
  IQXDatSTableMetadataCallback* GetMetadataCallback() const { return FMetadataCallback.Get(); }
  void SetMetadataCallback(IQXDatSTableMetadataCallback* AValue);
  // The position the table had in its manager when it was stored, as the last load read it; -1
  // when that load stored none. A manager's journal finds its entries' tables by it.
  int GetStoredID() const { return FStoredID; }
  void SetStoredID(int AValue) { FStoredID = AValue; }
  // Loading: a loaded nested row names its parent row's identifier; the manager links them once
  // the whole tree, relations included, is loaded (error 711 for a row or parent not there).
  void NoteParentLink(uint32_t ARowID, uint32_t AParentID) { FParentLinks.emplace_back(ARowID, AParentID); }
  void LinkNestedRows();

  // Rows. A new row is detached: not yet in the table.
  TQXDatSRow* NewRow(bool ASetToDefaults = true);
  TQXDatSRow* NewRow(const TQXVariantArray& AValues, bool ASetToDefaults = true);
  // Enforced cascading foreign keys copy each parent row's key into the new row.
  TQXDatSRow* NewRow(bool ASetToDefaults, const TQXDatSRowArray& AParentRows);
  TQXDatSRow* LoadDataRow(const TQXVariantArray& AValues, bool AAcceptChanges);
  int FindRowByPK(TQXDatSRow* ARow);
  void MakeColumnMap(TQXDatSRow* ASrcRow, TQXDatSColumnMap& AColumnMap);
  // Copies a row with its versions and state into ADestRow (nil: a new row of this table);
  // answers the destination row.
  TQXDatSRow* Import(TQXDatSRow* ASrcRow, TQXDatSRow* ADestRow, const TQXDatSColumnMap& AColumnMap);
  TQXDatSRow* Import(TQXDatSRow* ASrcRow, TQXDatSRow* ADestRow);
  void Import(TQXDatSRowListBase* ARowList);
  void Import(TQXDatSView* AView);
  void Import(TQXDatSTable* ATable);
  TQXDatSRow* ImportRow(TQXDatSRow* ASrcRow);
  void AcceptChanges();
  void RejectChanges();
  bool HasChanges(TQXDatSRowStates ARowStates) const;
  bool GetHasErrors() const;
  void BeginLoadData(TQXDatSLoadState& AState, TQXDatSHandleMode ADataHandleMode);
  void EndLoadData(TQXDatSLoadState& AState);

  // Views.
  TQXDatSView* GetDefaultView();
  TQXDatSView* GetErrors();
  // The changes view of those states: the one made for an equal set before, else a new one.
  TQXDatSView* GetChangesView(TQXDatSRowStates ARowStates);
  // The changes view of inserted, deleted and modified rows.
  TQXDatSView* GetChanges2();
  // A new table with the rows in those states; the caller owns it.
  std::unique_ptr<TQXDatSTable> GetChanges(TQXDatSRowStates ARowStates);
  // A new view in the table's views.
  TQXDatSView* Select(const String& AFilter, const String& ASort, TQXDatSRowStates AStates);
  // The aggregate of AExpression over the rows AFilter selects; Null when there are none.
  Variant Compute(const String& AExpression, const String& AFilter);

  // Callbacks, called in registration order under lmStandard, lmMove and lmDestroying.
  void AddDataCallback(IQXDatSTableDataCallback* ACallback);
  // Clears the caller's reference.
  void RemoveDataCallback(IPtr<IQXDatSTableDataCallback>& ACallback);
  void NotifyDataChanged(TQXDatSRow* ARow, TQXDatSRowState ARowState);
  // False when a notice raised by one of the table's rows would reach nothing that acts on it:
  // no views and no constraints in the table, nor (in a manager) relations or views and
  // constraints in any of its tables. A row then skips its state notices. The answer is kept
  // while QXDatSRowHearersEpoch and the owner stand still; always inline, as every edit asks
  // thrice (an inline function the compiler keeps out of line is called through the dynamic
  // linker's table).
  [[gnu::always_inline]] bool GetRowNoticesHeard() const {
    if (FHearersEpoch == QXDatSRowHearersEpoch() && FHearersOwner == GetOwner()) return FHearersHeard;
    return RowNoticesHeardNow();
  }

  TQXDatSManager* GetManager() const override;
  TQXDatSTable* GetTable() const override;
  void HandleNotification(const TQXDatSNotifyParam& AParam) override;
  void DoListInserted() override;
  void DoListRemoved(TQXDatSObject* AOwner) override;
  void DoListRemoving() override;
  void Assign(const TQXDatSObject* AObj) override;
  bool IsEqualTo(const TQXDatSObject* AObj) const override;
  void InternalSaveToStorage(TQXStorage* AStorage) override;
  void InternalLoadFromStorage(TQXStorage* AStorage) override;

 private:
  // Parts made with the table and freed with it (rows before columns: rows are sized by the
  // columns' layout). The arena comes first, so it goes last, after every row.
  std::unique_ptr<TQXDatSArena> FArena;
  std::unique_ptr<TQXDatSColumnList> FColumns;
  std::unique_ptr<TQXDatSConstraintList> FConstraints;
  std::unique_ptr<TQXDatSTableRowList> FRows;
  std::unique_ptr<TQXDatSViewList> FViews;
  // The table's own views, made on first use and owned by FViews.
  TQXDatSView* FDefaultView = nullptr;
  TQXDatSView* FErrors = nullptr;
  TQXDatSView* FChanges = nullptr;
  std::unique_ptr<TQXDatSUpdatesJournal> FUpdates;
  TQXDatSManager* FManager = nullptr;
  // -1: not counted.
  int FRefs = -1;
  bool FUpdatesRegistry = true;
  bool FCaseSensitive = true;
  bool FNested = false;
  // Being taken out of its manager by TQXDatSTableList::Extract: it keeps its data.
  friend class TQXDatSTableList;
  bool FExtracting = false;
  // What Extract does in place of the reset: the pending changes in the manager's journal move to
  // the table's own, and its foreign keys to other tables are switched off.
  void LeaveManagerKeepingData();
  // Whether anything outside the table may hear of its columns: in a tree of tables, only the
  // relations of their manager and the foreign keys of the other tables hold columns of another
  // table.
  bool ColumnsHeardElsewhere() const;
  TQXDatSHandleMode FDataHandleMode = TQXDatSHandleMode::lmStandard;
  // GetRowNoticesHeard's answer, read at FHearersEpoch (0: never) under FHearersOwner.
  mutable uint64_t FHearersEpoch = 0;
  mutable const TQXDatSObject* FHearersOwner = nullptr;
  mutable bool FHearersHeard = false;
  // GetRowNoticesHeard worked out again, and kept.
  bool RowNoticesHeardNow() const;
  IPtr<IQXDatSTableMetadataCallback> FMetadataCallback;
  std::vector<IPtr<IQXDatSTableDataCallback>> FDataCallbacks;
  bool FRound2Scale = false;
  bool FStrsTrim2Len = false;
  bool FCheckNotNull = true;
  bool FCheckReadOnly = true;
  // Locale of text comparisons: 0 compares code units.
  uint32_t FLocale = LOCALE_USER_DEFAULT;
  int FStoredID = -1;
  std::vector<std::pair<uint32_t, uint32_t>> FParentLinks;  // (row, parent row) identifiers

  // A new active view of the table's own, named by the unique form of ABaseName, with the
  // mechanisms AddMechanisms gives it; freed again when that or its activation fails.
  template <class F>
  TQXDatSView* MakeOwnView(const String& ABaseName, TQXDatSViewCreator ACreator, F AddMechanisms);
  // The source row's versions and values into the destination row, column by column.
  void ImportValues(TQXDatSRow* ASrcRow, TQXDatSRow* ADestRow, const TQXDatSColumnMap& AColumnMap);
  // New rows of the nested tables, linked to ADestRow, from ASrcRow's nested rows.
  void ImportNestedRows(TQXDatSRow* ASrcRow, TQXDatSRow* ADestRow, const TQXDatSColumnMap& AColumnMap);
  // Runs AStep in lmDestroying, then sets ARestoreMode, also on failure.
  template <class F>
  void Destroying(TQXDatSHandleMode ARestoreMode, F AStep);
  // Runs AStep inside the load mode AMode, left also on failure.
  template <class F>
  void InLoadMode(TQXDatSHandleMode AMode, F AStep);
  // Runs AStep for every row from the first; a row that left the list is not stepped over.
  template <class F>
  void ForEachRow(F AStep);
};

// The tables of a manager.
class TQXDatSTableList : public TQXDatSBindedList {
  QX_DATS_CLASS(TQXDatSTableList, TQXDatSBindedList)
 public:
  TQXDatSTableList();
  // CreateForManager.
  explicit TQXDatSTableList(TQXDatSManager* AManager);

  int Add(TQXDatSTable* AObj) { return AddObject(AObj); }
  // A new table of that name, appended.
  TQXDatSTable* Add(const String& AName);
  TQXDatSTable* GetItemsI(int AIndex) const { return static_cast<TQXDatSTable*>(TQXDatSList::GetItemsI(AIndex)); }
  // Error 2 when missing.
  TQXDatSTable* TableByName(const String& AName) const;
  TQXDatSTable* GetItemsS(const String& AName) const { return TableByName(AName); }
  // Takes ATable out of the list (and the manager) without destroying it and without the reset a
  // removal does: its columns, rows, views and changes stay, so that it can join another manager.
  // Only its ties to this manager go: relations and other tables' foreign keys let go of it as on
  // any removal, its own foreign keys to other tables are switched off, and the changes of its
  // rows leave the manager's shared journal for the table's own. Nothing for a table not in the
  // list.
  void Extract(TQXDatSTable* ATable);

 protected:
  TClass GetMemberClass() const override;
};

// ---------------------------------------------------------------------------------------------

// The rows with changes not yet accepted, in change order. The links live in the rows.
class TQXDatSUpdatesJournal : public TQXStorableObject {
  QX_DATS_CLASS(TQXDatSUpdatesJournal, TQXStorableObject)
 public:
  static String GetClassPrefix() { return u"TQXDatS"; }
  // AOwner: the table or manager that owns the journal.
  explicit TQXDatSUpdatesJournal(TQXDatSObject* AOwner);

  // While locked, a row changed again keeps its place.
  void Lock();
  void Unlock();
  bool GetLocked() const;
  // Rows call these; the row's change number is answered.
  uint32_t RegisterRow(TQXDatSRow* ARow);
  void UnregisterRow(TQXDatSRow* ARow);
  // The owner filter: nil selects every row, a table its rows, a manager the rows of its tables.
  TQXDatSRow* FirstChange(TQXDatSObject* AOwner) const;
  TQXDatSRow* NextChange(TQXDatSRow* ACurRow, TQXDatSObject* AOwner) const;
  TQXDatSRow* LastChange(TQXDatSObject* AOwner) const;
  bool HasChanges(TQXDatSObject* AOwner) const;
  int GetCount(TQXDatSObject* AOwner) const;
  // The number the next change receives.
  uint32_t GetSavePoint() const;
  // Rolls back every change numbered ASavePoint or later, the latest first.
  void SetSavePoint(uint32_t ASavePoint);
  // As SetSavePoint, for the changes of the rows nested under AParentRow at any depth only.
  void RejectNestedSince(uint32_t ASavePoint, const TQXDatSRow* AParentRow);
  void AcceptChanges(TQXDatSObject* AOwner);
  void RejectChanges(TQXDatSObject* AOwner);
  // Empties the journal; the rows it held are let go (their links cleared), not changed.
  void Clear();
  ~TQXDatSUpdatesJournal() override;

  void InternalSaveToStorage(TQXStorage* AStorage) override;
  void InternalLoadFromStorage(TQXStorage* AStorage) override;

 private:
  bool Selects(const TQXDatSRow* ARow, const TQXDatSObject* AOwner) const;
  void Append(TQXDatSRow* ARow, uint32_t ANumber);
  // The table a stored change names: the owner, or the manager's table at "TabID".
  TQXDatSTable* StoredTable(TQXStorage* AStorage) const;

  int FLocked = 0;
  uint32_t FChangeNumber = 0;
  TQXDatSObject* FOwner;
  TQXDatSRow* FFirstChange = nullptr;
  TQXDatSRow* FLastChange = nullptr;
  // During AcceptChanges: the row the walk goes to next.
  TQXDatSRow* FTmpNextRow = nullptr;
  bool FAccepting = false;
};

// ---------------------------------------------------------------------------------------------

// A link from a parent table to a child table through key columns, optionally owning matching
// key constraints; a nested relation links a reference column to a nested table.
class TQXDatSRelation : public TQXDatSNamedObject {
  QX_DATS_CLASS(TQXDatSRelation, TQXDatSNamedObject)
 public:
  TQXDatSRelation() = default;
  TQXDatSRelation(const String& ARelName, const String& AParentColumnNames, const String& AChildColumnNames,
                  TQXDatSTable* AParentTable, TQXDatSTable* AChildTable, bool ANested, bool ACreateConstraints);
  TQXDatSRelation(const String& ARelName, TQXDatSColumn* AParentColumn, TQXDatSColumn* AChildColumn, bool ANested,
                  bool ACreateConstraints);
  TQXDatSRelation(TQXDatSColumn* AParentColumn, TQXDatSColumn* AChildColumn, bool ANested, bool ACreateConstraints);
  TQXDatSRelation(const String& ARelName, const TQXDatSColumnArray& AParentColumns,
                  const TQXDatSColumnArray& AChildColumns, bool ANested, bool ACreateConstraints);
  TQXDatSRelation(const String& ARelName, TQXDatSUniqueConstraint* AParentKey,
                  TQXDatSForeignKeyConstraint* AChildKey);
  ~TQXDatSRelation() override;

  TQXDatSTable* GetParentTable() const;
  void SetParentTable(TQXDatSTable* AValue);
  String GetParentColumnNames() const;
  void SetParentColumnNames(const String& AValue);
  TQXDatSColumnSublist* GetParentColumns() const { return FParent.FColumns.get(); }
  TQXDatSColumn* GetParentColumns(int AIndex) const;
  int GetParentColumnCount() const;
  TQXDatSUniqueConstraint* GetParentKeyConstraint() const;
  void SetParentKeyConstraint(TQXDatSUniqueConstraint* AValue);
  TQXDatSTable* GetChildTable() const;
  void SetChildTable(TQXDatSTable* AValue);
  String GetChildColumnNames() const;
  void SetChildColumnNames(const String& AValue);
  TQXDatSColumnSublist* GetChildColumns() const { return FChild.FColumns.get(); }
  TQXDatSColumn* GetChildColumns(int AIndex) const;
  int GetChildColumnCount() const;
  TQXDatSForeignKeyConstraint* GetChildKeyConstraint() const;
  void SetChildKeyConstraint(TQXDatSForeignKeyConstraint* AValue);
  bool GetNested() const;
  void SetNested(bool AValue);
  bool GetIsDefined() const;
  TQXDatSRelationList* GetRelationList() const;

  TQXDatSUniqueConstraint* BuildParentKeyConstraint();
  TQXDatSForeignKeyConstraint* BuildChildKeyConstraint();
  // Error 36 when the definition is invalid.
  void Check();
  // The deferred action of loading that resolves tables, keys and columns by name.
  void ResolveReferences(const String& APropName, const String& AValue);

  void HandleNotification(const TQXDatSNotifyParam& AParam) override;
  void Assign(const TQXDatSObject* AObj) override;
  void InternalSaveToStorage(TQXStorage* AStorage) override;
  void InternalLoadFromStorage(TQXStorage* AStorage) override;

 private:
  // One side of the link: a table, its key columns by name and resolved, and the key constraint.
  // The constraint belongs to the table's constraint list, the table to the manager.
  template <class K>
  struct TSide {
    String FColumnNames;
    std::unique_ptr<TQXDatSColumnSublist> FColumns = std::make_unique<TQXDatSColumnSublist>();
    K* FKeyConstraint = nullptr;
    TQXDatSTable* FTable = nullptr;
    // The names resolved in the table (none without a table or names); error 2 for a missing name.
    void Resolve();
  };
  // A table of this relation's manager by name (error 2 without it).
  TQXDatSTable* ManagerTable(const String& AName) const;
  // Validates after a setter; on failure AUndo runs and the error passes on.
  template <class F>
  void CheckOrUndo(F AUndo);
  // A nested relation marks its child table nested.
  void MarkNestedTable();

  TSide<TQXDatSForeignKeyConstraint> FChild;
  bool FNested = false;
  TSide<TQXDatSUniqueConstraint> FParent;
};

// The relations of a manager. Passes on only metadata notices.
class TQXDatSRelationList : public TQXDatSNamedList {
  QX_DATS_CLASS(TQXDatSRelationList, TQXDatSNamedList)
 public:
  TQXDatSRelationList();
  // CreateForManager.
  explicit TQXDatSRelationList(TQXDatSManager* AManager);

  int Add(TQXDatSRelation* AObj) { return AddObject(AObj); }
  TQXDatSRelation* Add(TQXDatSColumn* AParentColumn, TQXDatSColumn* AChildColumn, bool ANested,
                       bool ACreateConstraints);
  TQXDatSRelation* Add(const String& ARelName, TQXDatSColumn* AParentColumn, TQXDatSColumn* AChildColumn,
                       bool ANested, bool ACreateConstraints);
  TQXDatSRelation* Add(const String& ARelName, const String& AParentColumnNames, const String& AChildColumnNames,
                       TQXDatSTable* AParentTable, TQXDatSTable* AChildTable, bool ANested, bool ACreateConstraints);
  TQXDatSRelation* Add(const String& ARelName, TQXDatSUniqueConstraint* AParentKey,
                       TQXDatSForeignKeyConstraint* AChildKey);
  TQXDatSRelation* Add(const String& ARelName, const TQXDatSColumnArray& AParentColumns,
                       const TQXDatSColumnArray& AChildColumns, bool ANested, bool ACreateConstraints);
  TQXDatSRelation* GetItemsI(int AIndex) const {
    return static_cast<TQXDatSRelation*>(TQXDatSList::GetItemsI(AIndex));
  }
  // Among the relations of exactly these tables (nested ones only with AMBNested): the first
  // defined one, else the first, else nil.
  TQXDatSRelation* FindRelation(TQXDatSTable* AParentTable, TQXDatSTable* AChildTable, bool AMBNested) const;
  TQXDatSRelation* FindRelation(TQXDatSTable* AParentTable, TQXDatSColumn* AObjColumn) const;
  TQXDatSRelation* FindRelation(TQXDatSTable* ANestedTable) const;
  // Error 2 when missing.
  TQXDatSRelation* RelationByName(const String& AName) const;
  // AParentRelations: the relations whose child table is ATable; else those whose parent it is.
  TQXDatSRelationArray GetRelationsForTable(bool AParentRelations, TQXDatSTable* ATable) const;

  void HandleNotification(const TQXDatSNotifyParam& AParam) override;

 protected:
  TClass GetMemberClass() const override;
};

// ---------------------------------------------------------------------------------------------

// The root of a set of related tables: the tables, the relations between them, one change
// journal they may share and the settings that apply to all of them. Shared by datasets
// through its reference count.
class TQXDatSManager : public TQXDatSNamedObject {
  QX_DATS_CLASS(TQXDatSManager, TQXDatSNamedObject)
 public:
  TQXDatSManager();
  ~TQXDatSManager() override;

  // Reference counting, off until CountRef; the last RemRef destroys the manager.
  void CountRef(int AInit = 0);
  void AddRef();
  void RemRef();
  bool GetIsRefCounted() const;
  int GetRefs() const;

  TQXDatSTableList* GetTables() const;
  TQXDatSRelationList* GetRelations() const;
  // The shared journal; it is in force while the updates registry is on.
  TQXDatSUpdatesJournal* GetUpdates() const { return FUpdates.get(); }
  // Root tables: the child table of no relation, ordered by source identifier or position.
  TQXDatSTableArray GetRootTables() const;
  bool GetHasErrors() const;

  // Destroys every table, then every relation.
  void Reset();
  // Clears every table's rows; structure and relations stay.
  void Clear();
  // A copy with all rows; the caller owns it.
  std::unique_ptr<TQXDatSManager> Copy() const;
  void BeginLoadData(TQXDatSLoadStates& AStates, TQXDatSHandleMode ADataHandleMode);
  void EndLoadData(TQXDatSLoadStates& AStates);
  void AcceptChanges();
  void RejectChanges();
  bool HasChanges(TQXDatSRowStates ARowStates) const;
  void Setup(IQXStanOptions* AOptions);

  bool GetEnforceConstraints() const { return FEnforceConstraints; }
  void SetEnforceConstraints(bool AValue);
  bool GetUpdatesRegistry() const { return FUpdatesRegistry; }
  // Error 29 while a table has inserted, deleted or modified rows.
  void SetUpdatesRegistry(bool AValue);
  bool GetCaseSensitive() const;
  void SetCaseSensitive(bool AValue);
  uint32_t GetLocale() const;
  void SetLocale(uint32_t AValue);
  bool GetRound2Scale() const;
  void SetRound2Scale(bool AValue);
  bool GetStrsTrim2Len() const;
  void SetStrsTrim2Len(bool AValue);
  bool GetCheckNotNull() const;
  void SetCheckNotNull(bool AValue);
  bool GetCheckReadOnly() const;
  void SetCheckReadOnly(bool AValue);

  TQXDatSManager* GetManager() const override;
  void HandleNotification(const TQXDatSNotifyParam& AParam) override;
  void Assign(const TQXDatSObject* AObj) override;
  bool IsEqualTo(const TQXDatSObject* AObj) const override;
  void InternalSaveToStorage(TQXStorage* AStorage) override;
  void InternalLoadFromStorage(TQXStorage* AStorage) override;

 private:
  bool FEnforceConstraints = true;
  std::unique_ptr<TQXDatSRelationList> FRelations;
  std::unique_ptr<TQXDatSTableList> FTables;
  std::unique_ptr<TQXDatSUpdatesJournal> FUpdates;
  bool FUpdatesRegistry = false;
  std::unique_ptr<TQXRefCounter> FRefs;
  bool FCaseSensitive = true;
  uint32_t FLocale = LOCALE_USER_DEFAULT;
  bool FRound2Scale = false;
  bool FStrsTrim2Len = false;
  bool FCheckNotNull = true;
  bool FCheckReadOnly = true;

  template <class F>
  void ForEachTable(F AStep) const;
};

// ---------------------------------------------------------------------------------------------
// Row operations that need the table: inline, because every value written in a fetch asks.

inline bool TQXDatSRow::IsFetching() const {
  const TQXDatSHandleMode mode = FTable->GetDataHandleMode();
  return mode == TQXDatSHandleMode::lmFetching || mode == TQXDatSHandleMode::lmHavyFetching ||
         mode == TQXDatSHandleMode::lmRefreshing;
}

inline uint8_t* TQXDatSRow::FetchedMarks() const {
  return reinterpret_cast<uint8_t*>(const_cast<TQXDatSRow*>(this)) + FTable->GetColumns()->GetFetchedOffset();
}

// Always inline: every value read and written and every version made resolves its buffer.
[[gnu::always_inline]] inline void* TQXDatSRow::BufferOf(uint32_t ABuffer) const {
  if (ABuffer == C_OwnBuffer)
    return reinterpret_cast<uint8_t*>(const_cast<TQXDatSRow*>(this)) + FTable->GetColumns()->GetRowSize();
  return FTable->GetArena()->Resolve(ABuffer);
}

inline uint8_t* TQXDatSRow::GetFetchBuffer() const {
  return GetRowState() == TQXDatSRowState::rsDetached && FProposed != 0 ? static_cast<uint8_t*>(BufferOf(FProposed))
                                                                         : nullptr;
}

template <class T>
inline void TQXDatSRow::PutFetchedFixed(uint8_t* ABuffer, const TQXDatSFetchPlace& APlace, const T& AValue) {
  QX_ASSERT(ABuffer != nullptr && APlace.Column >= 0 && APlace.Size == sizeof AValue);
  std::memcpy(ABuffer + APlace.Offset, &AValue, sizeof AValue);
  ABuffer[APlace.NullOffset] |= APlace.NullMask;  // a set bit is a value
  const auto column = static_cast<uint32_t>(APlace.Column);
  FetchedMarks()[column / 8] |= static_cast<uint8_t>(1u << (column % 8));
}

// Read for every value: inline, with the buffer of an unchanged row (most rows are), which
// serves every version but the proposed one, at hand.
inline void* TQXDatSRow::GetBuffer(TQXDatSRowVersion AVersion) const {
  if (GetRowState() == TQXDatSRowState::rsUnchanged)
    return AVersion == TQXDatSRowVersion::rvProposed ? nullptr : BufferOf(FOriginal);
  return BufferOf(GetBufferRef(AVersion));
}

// A loop reads a value per row: a fixed-size value whose variant holds it as it is, in a row that
// is not under check (that one may read a candidate value), is read here. These types are never
// reference columns, so the null bit alone tells a null. Always inline: the compiler would make a
// call of it, which costs as much as the read itself.
[[gnu::always_inline]] inline Variant TQXDatSRow::GetData(int AColumn, TQXDatSRowVersion AVersion) {
  const TQXDatSColumnList* columns = FTable->GetColumns();
  QX_ASSERT(AColumn >= 0 && AColumn < columns->GetCount());
  const TQXDataType type = columns->GetLaidDataType(AColumn);
  switch (type) {
    case TQXDataType::dtBoolean: case TQXDataType::dtInt16: case TQXDataType::dtInt32: case TQXDataType::dtInt64:
    case TQXDataType::dtDouble: case TQXDataType::dtCurrency:
      if (GetRowState() != TQXDatSRowState::rsChecking) break;
      [[fallthrough]];
    default: return ReadVariant(AColumn, AVersion);
  }
  const auto* buffer = static_cast<const uint8_t*>(GetBuffer(AVersion));
  if (buffer == nullptr || !columns->HoldsValue(buffer, AColumn)) return Variant::Null();
  const uint8_t* slot = buffer + columns->GetDataOffsets(AColumn);
  const auto raw = [slot]<class T>(T AValue) {
    std::memcpy(&AValue, slot, sizeof AValue);  // slots are packed without alignment
    return AValue;
  };
  switch (type) {
    case TQXDataType::dtBoolean: return Variant(raw(uint16_t{}) != 0);
    case TQXDataType::dtInt16: return Variant(raw(int16_t{}));
    case TQXDataType::dtInt32: return Variant(raw(int32_t{}));
    case TQXDataType::dtInt64: return Variant(raw(int64_t{}));
    case TQXDataType::dtCurrency: return Variant(Currency::FromRaw(raw(int64_t{})));
    default: return Variant(raw(double{}));
  }
}

inline TQXDatSRowExtraInfo* TQXDatSRow::ExtraInfo() const {
  return (FFlags & C_HasExtraInfo) != 0 ? static_cast<TQXDatSRowExtraInfo*>(FTable->GetArena()->Resolve(FRowIDOrInfo))
                                        : nullptr;
}

// Inline: a fetch and a search by identifier ask for every row.
inline uint32_t TQXDatSRow::GetRowID() const {
  return (FFlags & C_HasExtraInfo) != 0 ? ExtraInfo()->FRowID : FRowIDOrInfo;
}

inline void TQXDatSRow::SetRowID(uint32_t AValue) {
  if ((FFlags & C_HasExtraInfo) != 0)
    ExtraInfo()->FRowID = AValue;
  else
    FRowIDOrInfo = AValue;
}

}  // namespace Quonix
