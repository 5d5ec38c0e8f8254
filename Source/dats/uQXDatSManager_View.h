// Part of uQXDatSManager.h (include that header): views over a table's rows, their mechanisms
// (filters, ranges, sorts, post-processing) and the aggregates they carry.
#pragma once

#include <optional>

#include "uQXDatSManager_Row.h"

namespace Quonix {

// The sort in force of a view, offered by a sort mechanism. Not reference-counted: the mechanism
// lives as long as its view's mechanism list keeps it.
struct IQXDatSMechSort : virtual IInterface {
  static constexpr TGUID IID = QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2019}");
  virtual TQXSortOptions GetSortOptions() = 0;
  // Empty unless the sort is by columns.
  virtual TQXDatSColumnSublist* GetSortColumnList() = 0;
  virtual TQXDatSColumnSublist* GetSortDescendingColumnList() = 0;
  virtual TQXDatSColumnSublist* GetSortCaseInsensitiveColumnList() = 0;
  virtual TQXDatSMechSortSource GetSortSource() = 0;
  virtual TQXDatSRowListBase* GetSortedRows() = 0;
  virtual void Sort(TQXDatSRowListBase* AList) = 0;
  virtual bool SortingOn(const String& AColumns, TQXSortOptions ARequiredOptions,
                         TQXSortOptions AProhibitedOptions) = 0;
  virtual bool SortingOn(TQXDatSColumnSublist* AColumnList, int AColumnCount, TQXSortOptions ARequiredOptions,
                         TQXSortOptions AProhibitedOptions) = 0;
  virtual int CompareRows(TQXDatSRow* ARow1, TQXDatSRow* ARow2, int AColumnCount, TQXCompareDataOptions AOptions) = 0;
  virtual int CompareRows(TQXDatSRow* ARow1, TQXDatSRow* ARow2, int AColumnCount) = 0;
  // Binary search of AKeyRow in AList (ordered by this sort); the last comparison result.
  virtual int Search(TQXDatSRowListBase* AList, TQXDatSRow* AKeyRow, TQXDatSColumnSublist* AKeyColumnList,
                     TQXDatSColumnSublist* AKeyColumnList2, int AKeyColumnCount, TQXLocateOptions AOptions,
                     int& AIndex, bool& AFound, TQXDatSRowVersion ARowVersion) = 0;
  virtual void RemoveDuplicates(TQXDatSRowListBase* AList, int AColumnCount) = 0;
  // Whether the rows at AIndex1 and AIndex2 of AList (ordered by this sort) are equal on its first
  // AColumnCount columns, as the keys AList keeps for this sort tell without reading the rows: 1
  // equal, 0 different, -1 where the keys cannot tell (none kept, or columns not packed whole).
  virtual int KeysEqual(TQXDatSRowListBase* AList, int AIndex1, int AIndex2, int AColumnCount) = 0;
};

// ---------------------------------------------------------------------------------------------
// Mechanisms. Each contributes one rule to its view; the setters of a mechanism's settings switch
// it inactive until its owner activates it again.

class TQXDatSMechBase : public TQXDatSObject {
  QX_DATS_CLASS(TQXDatSMechBase, TQXDatSObject)
 public:
  TQXDatSMechBase() = default;

  bool GetActive() const;
  void SetActive(bool AValue);
  // Used only to find rows (the view's Locate), never to filter.
  bool GetLocator() const;
  void SetLocator(bool AValue);
  TQXDatSMechanismKinds GetKinds() const;
  TQXDatSView* GetView() const;
  TQXDatSViewList* GetViewList() const;

  virtual bool GetActualActive() const;
  // Prepares or releases what the mechanism needs; the base raises snMechanismStateChanged
  // (not for locators).
  virtual void DoActiveChanged();
  // Narrows or replaces the rows a rebuild scans; the base changes nothing (false).
  virtual bool GetRowsRange(TQXDatSRowListBase*& AList, int& AFrom, int& ATo);
  // The base accepts every row.
  virtual bool AcceptRow(TQXDatSRow* ARow, TQXDatSRowVersion AVersion);
  // Works on the built row list; the base does nothing.
  virtual void PostProcess(TQXDatSRowListBase* AList);

  void Assign(const TQXDatSObject* AObj) override;
  TQXDatSTable* GetTable() const override;
  void DoListInserted() override;
  void DoListRemoving() override;
  void DoListRemoved(TQXDatSObject* AOwner) override;
  void InternalSaveToStorage(TQXStorage* AStorage) override;
  void InternalLoadFromStorage(TQXStorage* AStorage) override;
 protected:
  friend class TQXDatSView;
  // Re-evaluates the effective activity and acts on a change (see DoActiveChanged).
  void CheckActiveChanged();
  // A setter changed a setting: off until the owner switches it on again.
  void SettingChanged();
  void SetKinds(TQXDatSMechanismKinds AKinds) { FKinds = AKinds; }

 private:
  bool FPrevActualActive = false;
  bool FActive = false;
  bool FLocator = false;
  TQXDatSMechanismKinds FKinds;
};

// Orders the rows by columns (with ":A", ":D", ":N" suffixes), by an expression or by row id
// ("#" or empty columns), and serves as the view's index.
class TQXDatSMechSort : public TQXDatSMechBase, public virtual IQXDatSMechSort {
  QX_DATS_CLASS(TQXDatSMechSort, TQXDatSMechBase)
 public:
  TQXDatSMechSort();
  TQXDatSMechSort(const String& AColumns, const String& ADescColumns, const String& ACaseInsColumns,
                  TQXSortOptions AOptions);
  TQXDatSMechSort(const String& AExpression, TQXSortOptions AOptions);

  String GetColumns() const;
  void SetColumns(const String& AValue);
  String GetExpression() const;
  void SetExpression(const String& AValue);
  String GetDescendingColumns() const;
  void SetDescendingColumns(const String& AValue);
  String GetCaseInsensitiveColumns() const;
  void SetCaseInsensitiveColumns(const String& AValue);
  void SetSortOptions(TQXSortOptions AValue);
  TQXDatSUniqueConstraint* GetUniqueKey() const;

  // Not counted.
  HRESULT QueryInterface(const TGUID& AIID, void** AObj) override;
  int32_t _AddRef() override;
  int32_t _Release() override;

  TQXSortOptions GetSortOptions() override;
  TQXDatSColumnSublist* GetSortColumnList() override;
  TQXDatSColumnSublist* GetSortDescendingColumnList() override;
  TQXDatSColumnSublist* GetSortCaseInsensitiveColumnList() override;
  TQXDatSMechSortSource GetSortSource() override;
  TQXDatSRowListBase* GetSortedRows() override;
  void Sort(TQXDatSRowListBase* AList) override;
  bool SortingOn(const String& AColumns, TQXSortOptions ARequiredOptions, TQXSortOptions AProhibitedOptions) override;
  bool SortingOn(TQXDatSColumnSublist* AColumnList, int AColumnCount, TQXSortOptions ARequiredOptions,
                 TQXSortOptions AProhibitedOptions) override;
  int CompareRows(TQXDatSRow* ARow1, TQXDatSRow* ARow2, int AColumnCount, TQXCompareDataOptions AOptions) override;
  int CompareRows(TQXDatSRow* ARow1, TQXDatSRow* ARow2, int AColumnCount) override;
  int Search(TQXDatSRowListBase* AList, TQXDatSRow* AKeyRow, TQXDatSColumnSublist* AKeyColumnList,
             TQXDatSColumnSublist* AKeyColumnList2, int AKeyColumnCount, TQXLocateOptions AOptions, int& AIndex,
             bool& AFound, TQXDatSRowVersion ARowVersion) override;
  // Search, and where the list keeps this sort's keys and the search packed the key row's current
  // values whole by them, that key in ANewKey: a row placed by its new values then needs no
  // second packing for the key it keeps at its new place.
  int Search(TQXDatSRowListBase* AList, TQXDatSRow* AKeyRow, TQXDatSColumnSublist* AKeyColumnList,
             TQXDatSColumnSublist* AKeyColumnList2, int AKeyColumnCount, TQXLocateOptions AOptions, int& AIndex,
             bool& AFound, TQXDatSRowVersion ARowVersion, std::optional<TQXDatSRowKey>* ANewKey);
  void RemoveDuplicates(TQXDatSRowListBase* AList, int AColumnCount) override;
  int KeysEqual(TQXDatSRowListBase* AList, int AIndex1, int AIndex2, int AColumnCount) override;
  // Where ARow stands in AList, which this sort orders with ARow by its previous values and
  // every other row by its current ones (a view while it takes in the row's edit or delete); -1
  // where a search cannot tell (not a column sort, a row of another table, an order the list
  // does not have).
  int PreviousPlace(TQXDatSRowListBase* AList, TQXDatSRow* ARow);

  void DoActiveChanged() override;
  void HandleNotification(const TQXDatSNotifyParam& AParam) override;
  void Assign(const TQXDatSObject* AObj) override;
  bool IsEqualTo(const TQXDatSObject* AObj) const override;
  void InternalSaveToStorage(TQXStorage* AStorage) override;
  void InternalLoadFromStorage(TQXStorage* AStorage) override;
 private:
  void Prepare();
  void MakeUniqueKey();
  void Unprepare();
  TQXCompareDataOptions CompareOptions() const;
  bool IsUnique() const;
  void SortByKeys(TQXDatSRowListBase* AList);
  // Search that heeds case on a sort that ignores it.
  int SearchWithCase(TQXDatSRowListBase* AList, TQXDatSRow* AKeyRow, TQXDatSColumnSublist* AKeyColumnList,
                     TQXDatSColumnSublist* AKeyColumnList2, int AKeyColumnCount, TQXLocateOptions AOptions,
                     int& AIndex, bool& AFound, TQXDatSRowVersion ARowVersion);
  // One list row against the key row, row ids deciding ties when asked.
  int SearchCompare(TQXDatSRow* ARow, TQXDatSRow* AKeyRow, TQXDatSColumnSublist* AKeyColumnList,
                    TQXDatSColumnSublist* AKeyColumnList2, int AKeyColumnCount, TQXCompareDataOptions AOptions,
                    bool ARowIdTie, TQXDatSRowVersion AVersion, TQXDatSCompareRowsCache& ACache);

  std::unique_ptr<TQXDatSColumnSublist> FCaseInsensitiveColumnList;
  String FCaseInsensitiveColumns;
  TQXDatSColumnSublist FColumnList;
  String FColumns;
  // The packer of the keys the last column sort left in its view's row list; dropped whenever
  // the sort is prepared again.
  std::shared_ptr<const TQXDatSRowKeyPacker> FKeyPacker;
  std::unique_ptr<TQXDatSColumnSublist> FDescendingColumnList;
  String FDescendingColumns;
  TQXSortOptions FSortOptions;
  String FExpression;
  IPtr<IQXStanExpressionEvaluator> FEvaluator;
  TQXDatSMechSortSource FSortSource = TQXDatSMechSortSource::ssRowId;
  bool FSortOptionsChanged = false;
  TQXDatSUniqueConstraint* FUniqueKey = nullptr;
};

// Accepts the rows whose state is in its set.
class TQXDatSMechRowState : public TQXDatSMechBase {
  QX_DATS_CLASS(TQXDatSMechRowState, TQXDatSMechBase)
 public:
  TQXDatSMechRowState();
  explicit TQXDatSMechRowState(TQXDatSRowStates AStates);

  TQXDatSRowStates GetRowStates() const;
  void SetRowStates(TQXDatSRowStates AValue);

  bool AcceptRow(TQXDatSRow* ARow, TQXDatSRowVersion AVersion) override;
  void Assign(const TQXDatSObject* AObj) override;
  bool IsEqualTo(const TQXDatSObject* AObj) const override;
  void InternalSaveToStorage(TQXStorage* AStorage) override;
  void InternalLoadFromStorage(TQXStorage* AStorage) override;
 private:
  TQXDatSRowStates FRowStates;
};

// Accepts the rows between a bottom and a top key row on the view's sort.
class TQXDatSMechRange : public TQXDatSMechBase {
  QX_DATS_CLASS(TQXDatSMechRange, TQXDatSMechBase)
 public:
  TQXDatSMechRange();

  TQXDatSRow* GetBottom() const;
  void SetBottom(TQXDatSRow* AValue);
  TQXDatSRow* GetTop() const;
  void SetTop(TQXDatSRow* AValue);
  bool GetBottomExclusive() const;
  void SetBottomExclusive(bool AValue);
  bool GetTopExclusive() const;
  void SetTopExclusive(bool AValue);
  IQXDatSMechSort* GetSortMech() const;
  void SetSortMech(IQXDatSMechSort* AValue);
  // -1: all key columns.
  int GetBottomColumnCount() const;
  void SetBottomColumnCount(int AValue);
  int GetTopColumnCount() const;
  void SetTopColumnCount(int AValue);
  TQXDatSColumnSublist* GetBottomColumnList() const;
  TQXDatSColumnSublist* GetTopColumnList() const;

  // Without bounds or a sort: no rows at all (details and master) or every row (a plain range).
  virtual bool NoRangeNoRecords() const;
  bool GetRowsRange(TQXDatSRowListBase*& AList, int& AFrom, int& ATo) override;
  bool AcceptRow(TQXDatSRow* ARow, TQXDatSRowVersion AVersion) override;
  void DoActiveChanged() override;
  void Assign(const TQXDatSObject* AObj) override;
  bool IsEqualTo(const TQXDatSObject* AObj) const override;
  void InternalSaveToStorage(TQXStorage* AStorage) override;
  void InternalLoadFromStorage(TQXStorage* AStorage) override;
 protected:
  // Both bounds on AColumnList (nil: the sort's columns); used by details and master.
  void SetBounds(TQXDatSRow* ARow, TQXDatSColumnSublist* AColumnList);
  // The sort the range searches, chosen while it becomes effective (no setting changes).
  void SetRangeSort(IQXDatSMechSort* AValue) { FSortMech = AValue; }
  // Details and master: bounds on AColumns of ARow, the view's sort only when it is on exactly
  // AKeyColumns; cleared while inactive.
  void PrepareKeyRange(TQXDatSRow* ARow, TQXDatSColumnSublist* AColumns, TQXDatSColumnSublist* AKeyColumns);
  // Details and master: the range's settings, then the relation (by name across managers).
  void AssignKeyRange(const TQXDatSMechRange* ASource, TQXDatSRelation*& ATarget, TQXDatSRelation* ARelation);
  // Stores the relation's name under AName, or defers its lookup by name in the manager.
  static void SaveRelation(TQXStorage* AStorage, const char16_t* AName, const TQXDatSRelation* ARelation);
  void LoadRelation(TQXStorage* AStorage, const char16_t* AName, TQXDatSRelation*& ATarget);

 private:
  TQXDatSRow* FBottom = nullptr;
  TQXDatSRow* FTop = nullptr;
  bool FBottomExclusive = false;
  bool FTopExclusive = false;
  IQXDatSMechSort* FSortMech = nullptr;
  int FBottomColumnCount = -1;
  int FTopColumnCount = -1;
  TQXDatSColumnSublist* FTopColumnList = nullptr;
  TQXDatSColumnSublist* FBottomColumnList = nullptr;
};

// Drops rows equal to an earlier one on the first ColumnCount sort columns.
class TQXDatSMechDistinct : public TQXDatSMechBase {
  QX_DATS_CLASS(TQXDatSMechDistinct, TQXDatSMechBase)
 public:
  TQXDatSMechDistinct();
  explicit TQXDatSMechDistinct(int AColumnCount);

  IQXDatSMechSort* GetSortMech() const;
  void SetSortMech(IQXDatSMechSort* AValue);
  int GetColumnCount() const;
  void SetColumnCount(int AValue);

  bool AcceptRow(TQXDatSRow* ARow, TQXDatSRowVersion AVersion) override;
  void PostProcess(TQXDatSRowListBase* AList) override;
  void DoActiveChanged() override;
  void Assign(const TQXDatSObject* AObj) override;
  bool IsEqualTo(const TQXDatSObject* AObj) const override;
  void InternalSaveToStorage(TQXStorage* AStorage) override;
  void InternalLoadFromStorage(TQXStorage* AStorage) override;
 private:
  IQXDatSMechSort* FSortMech = nullptr;
  int FColumnCount = -1;
};

// Accepts the rows for which its expression is true and, when set, its row callback agrees.
class TQXDatSMechFilter : public TQXDatSMechBase {
  QX_DATS_CLASS(TQXDatSMechFilter, TQXDatSMechBase)
 public:
  TQXDatSMechFilter();
  TQXDatSMechFilter(const String& AExpression, TQXExpressionOptions AOptions, TQXFilterRowEvent AEvent);

  String GetExpression() const;
  void SetExpression(const String& AValue);
  TQXExpressionOptions GetOptions() const;
  void SetOptions(TQXExpressionOptions AValue);
  TQXFilterRowEvent GetOnFilterRow() const;
  void SetOnFilterRow(TQXFilterRowEvent AValue);

  bool AcceptRow(TQXDatSRow* ARow, TQXDatSRowVersion AVersion) override;
  void DoActiveChanged() override;
  void HandleNotification(const TQXDatSNotifyParam& AParam) override;
  void Assign(const TQXDatSObject* AObj) override;
  bool IsEqualTo(const TQXDatSObject* AObj) const override;
  void InternalSaveToStorage(TQXStorage* AStorage) override;
  void InternalLoadFromStorage(TQXStorage* AStorage) override;
 private:
  String FExpression;
  TQXExpressionOptions FOptions;
  IPtr<IQXStanExpressionEvaluator> FEvaluator;
  // The evaluator's data source, held with it so that testing a row takes no reference.
  IQXStanExpressionDataSource* FDataSource = nullptr;
  TQXFilterRowEvent FOnFilterRow;
};

// Accepts the rows that carry an error.
class TQXDatSMechError : public TQXDatSMechBase {
  QX_DATS_CLASS(TQXDatSMechError, TQXDatSMechBase)
 public:
  TQXDatSMechError();
  // CreateErr: created active; the argument is ignored.
  explicit TQXDatSMechError(int ADummy);

  bool AcceptRow(TQXDatSRow* ARow, TQXDatSRowVersion AVersion) override;
};

// The child rows of a parent row over a relation: a range on the relation's child columns.
class TQXDatSMechDetails : public TQXDatSMechRange {
  QX_DATS_CLASS(TQXDatSMechDetails, TQXDatSMechRange)
 public:
  TQXDatSMechDetails() = default;
  TQXDatSMechDetails(TQXDatSRelation* AParentRel, TQXDatSRow* AParentRow);

  TQXDatSRelation* GetParentRelation() const;
  void SetParentRelation(TQXDatSRelation* AValue);
  TQXDatSRow* GetParentRow() const;
  void SetParentRow(TQXDatSRow* AValue);

  bool GetActualActive() const override;
  bool NoRangeNoRecords() const override;
  void DoActiveChanged() override;
  void Assign(const TQXDatSObject* AObj) override;
  bool IsEqualTo(const TQXDatSObject* AObj) const override;
  void InternalSaveToStorage(TQXStorage* AStorage) override;
  void InternalLoadFromStorage(TQXStorage* AStorage) override;

 private:
  TQXDatSRelation* FParentRelation = nullptr;
  TQXDatSRow* FParentRow = nullptr;
};

// The nested rows of a parent row (row-set, cursor, row and array references).
class TQXDatSMechChilds : public TQXDatSMechBase {
  QX_DATS_CLASS(TQXDatSMechChilds, TQXDatSMechBase)
 public:
  TQXDatSMechChilds();
  explicit TQXDatSMechChilds(TQXDatSRow* AParentRow);

  TQXDatSRow* GetParentRow() const;
  void SetParentRow(TQXDatSRow* AValue);

  bool GetRowsRange(TQXDatSRowListBase*& AList, int& AFrom, int& ATo) override;
  bool AcceptRow(TQXDatSRow* ARow, TQXDatSRowVersion AVersion) override;
  void DoActiveChanged() override;
  void Assign(const TQXDatSObject* AObj) override;
  bool IsEqualTo(const TQXDatSObject* AObj) const override;

 private:
  TQXDatSRow* FParentRow = nullptr;
  int FRefCol = -1;
  TQXDataType FRefColType = TQXDataType::dtUnknown;
  // A row or array reference's one row, while effective.
  std::unique_ptr<TQXDatSRowListBase> FRefRow;
};

// The parent row of a child row over a relation: a range on the relation's parent columns.
class TQXDatSMechMaster : public TQXDatSMechRange {
  QX_DATS_CLASS(TQXDatSMechMaster, TQXDatSMechRange)
 public:
  TQXDatSMechMaster() = default;
  TQXDatSMechMaster(TQXDatSRelation* AChildRel, TQXDatSRow* AChildRow);

  TQXDatSRelation* GetChildRelation() const;
  void SetChildRelation(TQXDatSRelation* AValue);
  TQXDatSRow* GetChildRow() const;
  void SetChildRow(TQXDatSRow* AValue);

  bool GetActualActive() const override;
  bool NoRangeNoRecords() const override;
  void DoActiveChanged() override;
  void Assign(const TQXDatSObject* AObj) override;
  bool IsEqualTo(const TQXDatSObject* AObj) const override;
  void InternalSaveToStorage(TQXStorage* AStorage) override;
  void InternalLoadFromStorage(TQXStorage* AStorage) override;

 private:
  TQXDatSRelation* FChildRelation = nullptr;
  TQXDatSRow* FChildRow = nullptr;
};

// The parent row of a nested child row.
class TQXDatSMechParent : public TQXDatSMechBase {
  QX_DATS_CLASS(TQXDatSMechParent, TQXDatSMechBase)
 public:
  TQXDatSMechParent();
  explicit TQXDatSMechParent(TQXDatSRow* AChildRow);

  TQXDatSRow* GetChildRow() const;
  void SetChildRow(TQXDatSRow* AValue);

  bool GetActualActive() const override;
  bool GetRowsRange(TQXDatSRowListBase*& AList, int& AFrom, int& ATo) override;
  bool AcceptRow(TQXDatSRow* ARow, TQXDatSRowVersion AVersion) override;
  void DoActiveChanged() override;
  void Assign(const TQXDatSObject* AObj) override;
  bool IsEqualTo(const TQXDatSObject* AObj) const override;

 private:
  TQXDatSRow* FChildRow = nullptr;
  // The child row's parent row, while effective.
  std::unique_ptr<TQXDatSRowListBase> FParentRow;
};

// The mechanisms of a view, in the order they apply. Passes on only metadata notices.
class TQXDatSViewMechList : public TQXDatSList {
  QX_DATS_CLASS(TQXDatSViewMechList, TQXDatSList)
 public:
  TQXDatSViewMechList();
  // CreateForView.
  explicit TQXDatSViewMechList(TQXDatSView* AView);

  int Add(TQXDatSMechBase* AObj) { return AddObject(AObj); }
  TQXDatSMechBase* GetItemsI(int AIndex) const {
    return static_cast<TQXDatSMechBase*>(TQXDatSList::GetItemsI(AIndex));
  }
  // Each creates its mechanism with the settings, active, appends it and answers it.
  TQXDatSMechSort* AddSort(const String& AColumns, const String& ADescColumns, const String& ACaseInsColumns,
                           TQXSortOptions AOptions);
  TQXDatSMechSort* AddSort(const String& AExpression, TQXSortOptions AOptions);
  TQXDatSMechDistinct* AddDistinct(int AColumnCount);
  TQXDatSMechRowState* AddStates(TQXDatSRowStates AStates);
  TQXDatSMechFilter* AddFilter(const String& AExpression, TQXExpressionOptions AOptions,
                               TQXFilterRowEvent AEvent = TQXFilterRowEvent());
  TQXDatSMechError* AddError();
  TQXDatSMechDetails* AddDetail(TQXDatSRelation* AParentRel, TQXDatSRow* AParentRow);
  // Every mechanism, active or not, accepts the row.
  bool AcceptRow(TQXDatSRow* ARow, TQXDatSRowVersion AVersion);

  void Clear() override;
  void HandleNotification(const TQXDatSNotifyParam& AParam) override;

 protected:
  TClass GetMemberClass() const override;
 private:
  // Appends a new mechanism; one that cannot join is freed.
  template <class T>
  T* AddMech(T* AMech) {
    AddEx(AMech);
    return AMech;
  }
};

// ---------------------------------------------------------------------------------------------
// Aggregates

// One group's value, shared by the rows of the group (one reference each).
class TQXDatSAggregateValue : public TObject {
  QX_CLASS(TQXDatSAggregateValue, TObject)
 public:
  explicit TQXDatSAggregateValue(int ACount);
  explicit TQXDatSAggregateValue(const TQXDatSAggregateValue* AValue);
  ~TQXDatSAggregateValue() override;

  void Clear();
  void AddRef();
  // Destroys the value at 0.
  void RemRef();
  int GetRefs() const;

 private:
  friend class TQXDatSAggregate;
  int FRefCnt = 1;
  Variant FValue;
  std::vector<Variant> FSubValues;
};

// A named aggregate expression over a view's rows, optionally per group of the view's first
// GroupingLevel sort columns.
class TQXDatSAggregate : public TQXDatSNamedObject {
  QX_DATS_CLASS(TQXDatSAggregate, TQXDatSNamedObject)
 public:
  TQXDatSAggregate() = default;
  // Named (when a name is given) and active.
  TQXDatSAggregate(const String& AName, const String& AExpression, int AGroupingLevel);
  ~TQXDatSAggregate() override;

  String GetExpression() const;
  void SetExpression(const String& AValue);
  int GetGroupingLevel() const;
  void SetGroupingLevel(int AValue);
  bool GetActive() const;
  void SetActive(bool AValue);
  bool GetActualActive() const;
  TQXDataType GetDataType() const;
  // The value of the group of the row at ARow; Unassigned when unprepared.
  Variant GetValue(int ARow) const;
  TQXDatSView* GetView() const;
  TQXDatSRowListWithAggregates* GetRows() const;
  IQXDatSMechSort* GetSortMech() const;

  void Prepare();
  void Unprepare();
  void Update();
  void Recalc();
  void CountRef(int AInit = 0);
  void AddRef();
  void RemRef();
  bool GetIsRefCounted() const;
  Variant GetSubAggregateValue(int AIndex);

  void DoListInserted() override;
  void DoListRemoving() override;
  void Assign(const TQXDatSObject* AObj) override;
  bool IsEqualTo(const TQXDatSObject* AObj) const override;
  void InternalSaveToStorage(TQXStorage* AStorage) override;
  void InternalLoadFromStorage(TQXStorage* AStorage) override;

 private:
  friend class TQXDatSAggregateExpressionDS;
  friend class TQXDatSAggregateList;
  // The view's rows and sort while a change is handled.
  struct TContext {
    TQXDatSRowListWithAggregates* Rows;
    IQXDatSMechSort* Sort;
  };
  TContext Context() const;
  static TContext Context(TQXDatSView* AView);
  // A row entered, left or moved in the view (the view's list hands the changes on).
  void RowInserted(const TContext& AAt, int APosition);
  void RowDeleted(const TContext& AAt, int APosition);
  void RowUpdated(const TContext& AAt, int ANewPosition, int AOldPosition);
  void CheckActiveChanged();
  bool GroupingFits() const;
  void CalcAll();
  // Whether the row handlers keep the values up; when not, the values are stale.
  bool Maintained();
  // Accumulates the rows AFirst..ALast (but AExcluded) into their group values, then evaluates
  // the expression of each group met.
  void CalcGroup(const TContext& AAt, int AFirst, int ALast, int AExcluded);
  // Gives the rows of the group around APosition one cleared value that no other row holds.
  void ClearGroup(const TContext& AAt, int APosition, int& AFirst, int& ALast);
  // Adds up again the rows holding AValue (a run through APosition), but AExcluded.
  void RecalcHolders(const TContext& AAt, TQXDatSAggregateValue* AValue, int APosition, int AExcluded);
  // Recalculates the groups a changed row may have left or joined, from their keys.
  void RecalcAround(const TContext& AAt, int ANewPosition, int AOldPosition);
  bool SameGroup(const TContext& AAt, int APosition1, int APosition2) const;
  // The row the expression is evaluated on, and the group value it reads.
  void SetCurrentRow(const TContext& AAt, int APosition, TQXDatSAggregateValue* AValue);
  TQXDatSAggregateValue* ValueAt(const TContext& AAt, int APosition) const;
  // Adds the arguments of the current row to AValue's accumulators and keeps them in the row's
  // slot.
  void Accumulate(TQXDatSAggregateSlot& ASlot, TQXDatSAggregateValue* AValue);
  // Takes the arguments kept in the row's slot out of AValue's accumulators; false when that
  // cannot be done exactly, and the group must be added up again.
  bool Withdraw(const TQXDatSAggregateSlot& ASlot, TQXDatSAggregateValue* AValue);

  String FExpression;
  IPtr<IQXStanExpressionEvaluator> FEvaluator;
  IQXStanExpressionDataSource* FDataSource = nullptr;  // held by FEvaluator
  bool FActive = false;
  int FGroupingLevel = 0;
  int FValueIndex = -1;
  TQXDatSAggregateStates FState;
  std::vector<TQXDatSSubAggregate> FSubAggregates;
  int FSubAggregateValues = 0;
  // The expression has a first or last value: an inserted row recalculates its group.
  bool FOrdered = false;
  int FCurrentRow = -1;
  TQXDatSAggregateValue* FCurrentValue = nullptr;
  // -1: not counted.
  int FRefs = -1;
  bool FPrevActualActive = false;
};

class TQXDatSAggregateList : public TQXDatSNamedList {
  QX_DATS_CLASS(TQXDatSAggregateList, TQXDatSNamedList)
 public:
  TQXDatSAggregateList();
  explicit TQXDatSAggregateList(TQXDatSView* AView);

  int Add(TQXDatSAggregate* AObj) { return AddObject(AObj); }
  TQXDatSAggregate* Add(const String& AName, const String& AExpression, int AGroupingLevel);
  TQXDatSAggregate* GetItemsI(int AIndex) const {
    return static_cast<TQXDatSAggregate*>(TQXDatSList::GetItemsI(AIndex));
  }
  // Error 2 when missing.
  TQXDatSAggregate* AggregateByName(const String& AName) const;
  void RowInserted(int APosition);
  void RowUpdated(int ANewPosition, int AOldPosition);
  void RowDeleted(int APosition);
  void Update();
  void Recalc();

 protected:
  TClass GetMemberClass() const override;
};

// The data source of an aggregate expression: the table's columns, then the view's aggregates
// as variables, positioned on a row of the view.
class TQXDatSAggregateExpressionDS : public TQXDatSTableExpressionDS {
  QX_CLASS(TQXDatSAggregateExpressionDS, TQXDatSTableExpressionDS)
 public:
  TQXDatSAggregateExpressionDS(TQXDatSView* AView, TQXDatSAggregate* AAggregate);

  int GetVarIndex(const String& AName) override;
  TQXDataType GetVarType(int AIndex) override;
  TQXExpressionScopeKind GetVarScope(int AIndex) override;
  Variant GetVarData(int AIndex) override;
  Variant GetSubAggregateValue(int AIndex) override;
  int GetRowNum() override;
  void GetVarRaw(int AIndex, TQXExpressionRawValue& AValue) override;

 private:
  TQXDatSView* FView;
  // The view's table, as the base holds it: read on every variable, without the owner walk.
  TQXDatSTable* FTable;
  TQXDatSAggregate* FAggregate;
};

// ---------------------------------------------------------------------------------------------
// Views

// An ordered, filtered selection of a table's rows (or of another view's), kept up to date row
// by row from the table's notices.
class TQXDatSView : public TQXDatSNamedObject {
  QX_DATS_CLASS(TQXDatSView, TQXDatSNamedObject)
 public:
  // Inactive and outdated.
  TQXDatSView();
  // A sort on ASort, a filter on AFilter and a row-state mechanism; active, in ATable's views.
  TQXDatSView(TQXDatSTable* ATable, const String& AFilter, const String& ASort, TQXDatSRowStates AStates);
  // In ATable's views under the unique form of ABaseName; the caller adds mechanisms and activates.
  TQXDatSView(TQXDatSTable* ATable, const String& ABaseName, TQXDatSViewCreator ACreator, bool ACountRef = false);
  // Deactivates first: the views over this one lose their source.
  ~TQXDatSView() override;

  // Counting starts at AInit unless it is on already; the RemRef that drops the count from 1 to
  // 0 destroys the view.
  void CountRef(int AInit = 0);
  void AddRef();
  void RemRef();
  bool GetIsRefCounted() const;

  bool GetActive() const;
  void SetActive(bool AValue);
  // Active, in a table whose view list is active, over no source view or an active one of the
  // same table.
  bool GetActualActive() const;
  // Up to date (not outdated).
  bool GetActual() const;
  TQXDatSView* GetSourceView() const;
  // Deactivates the view (the caller activates it again) and moves the source view before it
  // in the view list, so that the source hears of every row change first.
  void SetSourceView(TQXDatSView* AValue);
  TQXDatSRowListBase* GetRows() const;
  TQXDatSViewMechList* GetMechanisms() const;
  TQXDatSAggregateList* GetAggregates() const;
  IQXDatSMechSort* GetSortingMechanism() const;
  TQXDatSViewCreator GetCreator() const;
  TQXDatSViewList* GetViewList() const;
  // Position hint for the next row change (-1: none).
  int GetProposedPosition() const;
  void SetProposedPosition(int AValue);
  // Where the last processed row ended up (-1: none).
  int GetLastUpdatePosition() const;
  int GetGroupingLevel() const;
  String GetRowFilter() const;
  void SetRowFilter(const String& AValue);
  TQXDatSRowStates GetRowStateFilter() const;
  void SetRowStateFilter(TQXDatSRowStates AValue);
  String GetSort() const;
  void SetSort(const String& AValue);

  // Empties the rows and marks the view outdated.
  void Clear();
  // Refills the rows from the table (or the source view); on failure the view is left empty and
  // outdated, and the error passes on.
  void Rebuild();
  // AKeyColumnList nil: the sort columns; AIndex is the start position with loFromCurrent and
  // the position found. Answers the last comparison result. ANewKey: see TQXDatSMechSort::Search.
  int Search(TQXDatSRow* AKeyRow, TQXDatSColumnSublist* AKeyColumnList, TQXDatSColumnSublist* AKeyColumnList2,
             int AKeyColumnCount, TQXLocateOptions AOptions, int& AIndex, bool& AFound,
             TQXDatSRowVersion ARowVersion = TQXDatSRowVersion::rvDefault,
             std::optional<TQXDatSRowKey>* ANewKey = nullptr);
  // The position of a row equal on the sort columns (or AColumns), -1 when none or unsorted.
  int Find(TQXDatSRow* ARow, TQXLocateOptions AOptions);
  int Find(TQXDatSRow* ARow, const String& AColumns, TQXLocateOptions AOptions);
  int Find(const TQXVariantArray& AValues, TQXLocateOptions AOptions);
  int Find(const TQXVariantArray& AValues, const String& AColumns, TQXLocateOptions AOptions);
  using TQXDatSObject::IndexOf;
  int IndexOf(TQXDatSRow* AKeyRow, TQXDatSRowVersion ARowVersion, int APossibleIndex = -1);
  bool Locate(int& ARowIndex, bool AGoForward, bool ARestart);
  TQXDatSGroupPositions GetGroupState(int ARecordIndex, int AGroupingLevel);
  void DeleteAll(bool AAcceptChanges);

  TQXDatSTable* GetTable() const override;
  void HandleNotification(const TQXDatSNotifyParam& AParam) override;
  void DoListInserted() override;
  void DoListRemoving() override;
  void Assign(const TQXDatSObject* AObj) override;
  bool IsEqualTo(const TQXDatSObject* AObj) const override;
  void InternalSaveToStorage(TQXStorage* AStorage) override;
  void InternalLoadFromStorage(TQXStorage* AStorage) override;
 private:
  friend class TQXDatSTable;
  friend class TQXDatSViewList;
  // The mechanisms of the filter/sort/state constructor: a sort on ASort and a filter on AFilter
  // when given, and a row-state mechanism on AStates (or the states of live rows).
  void AddStandardMechanisms(const String& AFilter, const String& ASort, TQXDatSRowStates AStates);
  // Appended to ATable's views; when that fails (a mechanism cannot prepare), the view leaves the
  // list again and the error passes on.
  void JoinTable(TQXDatSTable* ATable);
  // Re-evaluates the view's activity; on a change its sorts first, then its other mechanisms.
  void CheckActiveChanged();
  // AExcept (a view being removed) lends no sort to the views over it.
  void UpdateSortingMechanism(const TQXDatSView* AExcept = nullptr);
  // Links the source view named by the stored data once the view is in its list.
  void LinkLoadedSource();
  // AView is this view or one of the views it takes its rows from.
  bool InSourceChain(const TQXDatSView* AView) const;
  // Some view of the list takes its rows from this one.
  bool HasViewsOver() const;
  void MarkOutdated();
  void DoRowAdded(TQXDatSRow* ARow);
  void DoRowChanged(TQXDatSRow* ARow);
  void DoRowDeleted(TQXDatSRow* ARow);
  // Filters one row and moves it to its place; the positions before and after the change.
  TQXDatSViewProcessRowStatus ProcessRow(TQXDatSRow* ARow, bool ANew, int& ANewPosition, int& APrevPosition);
  TQXDatSViewProcessRowStatus DoProcessRow(TQXDatSRow* ARow, bool ANew, int& ANewPosition, int& APrevPosition);
  // The position of ARow taken from the hint APosition when it holds the row, else looked up.
  int PositionOf(TQXDatSRow* ARow, int APosition);
  void NotifyUpdated(TQXDatSViewUpdateInfoKind AKind, int AIndex, int APrevIndex, TQXDatSRow* ARow);
  // The scratch key row of the value forms of Find, made on first use.
  TQXDatSRow* FindRow();
  int FindValues(const TQXVariantArray& AValues, TQXDatSColumnSublist* AColumns, TQXLocateOptions AOptions);
  bool IsFilter(const TQXDatSMechBase* AMech) const;
  template <class T>
  T* FirstMechanism() const;

  bool FActive = false;
  bool FPrevActualActive = false;
  TQXDatSViewStates FState{TQXDatSViewState::vsOutdated};
  TQXDatSViewCreator FCreator = TQXDatSViewCreator::vcUser;
  // -1: not counted.
  int FRefs = -1;
  int FProposedPosition = -1;
  int FLastUpdatePosition = -1;
  TQXDatSView* FSourceView = nullptr;
  IQXDatSMechSort* FSortingMechanism = nullptr;
  std::unique_ptr<TQXDatSViewMechList> FMechanisms;
  std::unique_ptr<TQXDatSViewRowList> FRows;
  std::unique_ptr<TQXDatSAggregateList> FAggregates;
  std::unique_ptr<TQXDatSRow> FFindRow;
  // The name of the stored source view, linked once the loaded view joins its list.
  String FLoadedSourceView;
};

// The views of a table.
class TQXDatSViewList : public TQXDatSNamedList {
  QX_DATS_CLASS(TQXDatSViewList, TQXDatSNamedList)
 public:
  TQXDatSViewList();
  // CreateForTable.
  explicit TQXDatSViewList(TQXDatSTable* ATable);

  int Add(TQXDatSView* AObj) { return AddObject(AObj); }
  // A new active view of that name.
  TQXDatSView* Add(const String& AName);
  TQXDatSView* GetItemsI(int AIndex) const { return static_cast<TQXDatSView*>(TQXDatSList::GetItemsI(AIndex)); }
  // Error 2 when missing.
  TQXDatSView* ViewByName(const String& AName) const;
  // An up-to-date view with exactly one sort mechanism that sorts on AColumns with fitting
  // options, or nil.
  TQXDatSView* FindSortedView(const String& AColumns, TQXSortOptions ARequiredOptions,
                              TQXSortOptions AProhibitedOptions);
  void Rebuild();
  bool GetActive() const;
  void SetActive(bool AValue);

  void Clear() override;
  void HandleNotification(const TQXDatSNotifyParam& AParam) override;
  void Assign(const TQXDatSObject* AObj) override;
  void InternalSaveToStorage(TQXStorage* AStorage) override;

 protected:
  TClass GetMemberClass() const override;

 private:
  bool FActive = true;
};

}  // namespace Quonix
