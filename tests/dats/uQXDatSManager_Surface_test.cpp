// What the physical layer, the data adapter, the SQLite driver and the datasets call on the local
// data engine, checked at compile time: each requires-expression names the operations with the
// kinds of arguments those callers pass. Nothing here is evaluated or linked, so the checks hold
// while bodies are still being built; a changed signature breaks the build here first.
#include <concepts>

#include "uQXDatSManager.h"
#include "uQXStanExpr.h"

namespace Quonix {
namespace {

using enum TQXDatSRowState;
using enum TQXDatSRowVersion;

// The data-store manager, its table list, relation list and journal.
static_assert(requires(TQXDatSManager& m, TQXDatSTable* t, TQXDatSObject* o, const String& s, IQXStanOptions* opts,
                       TQXDatSLoadStates& states, TQXStorage* storage) {
  // Only the validity of the new-expression is checked: the class must be complete, not abstract
  // and constructible without arguments. The operand is unevaluated, so no object is created and
  // there is nothing to release.
  new TQXDatSManager();
  // A bare requirement like this one fixes the call and its argument types but leaves the return
  // type free. The braced form with an arrow also fixes the result.
  m.CountRef(1);
  m.AddRef();
  m.RemRef();
  { m.GetRefs() } -> std::same_as<int>;
  m.SetUpdatesRegistry(true);
  m.Reset();
  m.Clear();
  { m.GetHasErrors() } -> std::same_as<bool>;
  { m.GetTables()->Add(s) } -> std::same_as<TQXDatSTable*>;
  { m.GetTables()->Add(t) } -> std::same_as<int>;
  { m.GetTables()->GetItemsI(0) } -> std::same_as<TQXDatSTable*>;
  { m.GetTables()->IndexOfName(s) } -> std::same_as<int>;
  { m.GetTables()->IndexOfSourceName(s) } -> std::same_as<int>;
  { m.GetTables()->Remove(t, false) } -> std::same_as<int>;
  { m.GetTables()->BuildUniqueName(s) } -> std::same_as<String>;
  { m.GetRelations()->Add(s, s, s, t, t, false, true) } -> std::same_as<TQXDatSRelation*>;
  { m.GetRelations()->FindRelation(t, t, false) } -> std::same_as<TQXDatSRelation*>;
  { m.GetRelations()->BuildUniqueName(s) } -> std::same_as<String>;
  { m.GetRootTables() } -> std::same_as<TQXDatSTableArray>;
  // The states object is a non-const lvalue and is passed to both calls, so either side may take
  // it by reference and a caller can keep one object across the begin and end pair.
  m.BeginLoadData(states, TQXDatSHandleMode::lmHavyFetching);
  m.EndLoadData(states);
  m.Setup(opts);
  { m.GetUpdates()->GetSavePoint() } -> std::same_as<uint32_t>;
  // The unsigned literal matches the uint32_t that GetSavePoint must return, so a caller can read
  // a save point, hold it and hand it back without a change of type.
  m.GetUpdates()->SetSavePoint(0u);
  m.SaveToStorage(storage);
  m.LoadFromStorage(storage);
});

// The row pointer returned by FirstChange has exactly the type NextChange takes as its first
// argument, so a caller can walk the changes by feeding each result back in with the same owner.
// The owner is passed as TQXDatSObject*, so a parameter of a type derived from it would not accept
// this call.
static_assert(requires(TQXDatSUpdatesJournal& j, TQXDatSObject* owner, TQXDatSRow* r) {
  { j.FirstChange(owner) } -> std::same_as<TQXDatSRow*>;
  { j.NextChange(r, owner) } -> std::same_as<TQXDatSRow*>;
  { j.LastChange(owner) } -> std::same_as<TQXDatSRow*>;
  { j.HasChanges(owner) } -> std::same_as<bool>;
  j.AcceptChanges(owner);
  j.Lock();
  j.Unlock();
});

// Tables.
static_assert(requires(TQXDatSTable& t, TQXDatSRow* r, TQXDatSView* v, TQXDatSTable* other, const String& s,
                       IQXStanOptions* opts, TQXDatSLoadState& state, TQXDatSColumnMap& map,
                       IQXDatSTableDataCallback* dataCallback, IPtr<IQXDatSTableDataCallback>& dataRef,
                       IQXDatSTableMetadataCallback* metaCallback, const TQXDatSRowArray& parents) {
  new TQXDatSTable();
  // The name is a const String, so a constructor that took it by non-const reference would fail
  // here. The same holds for every setter below that is given s.
  new TQXDatSTable(s);
  t.AddRef();
  t.RemRef();
  t.CountRef(1);
  t.Setup(opts);
  t.Reset();
  t.Clear();
  t.SetMinimumCapacity(100);
  t.SetName(s);
  { t.GetName() } -> std::convertible_to<String>;
  { t.GetSourceName() } -> std::convertible_to<String>;
  { t.GetSourceID() } -> std::same_as<int>;
  { t.GetActualOriginName() } -> std::same_as<String>;
  { t.GetNested() } -> std::same_as<bool>;
  t.SetCheckNotNull(false);
  t.SetCheckReadOnly(false);
  { t.NewRow(true) } -> std::same_as<TQXDatSRow*>;
  { t.NewRow(true, parents) } -> std::same_as<TQXDatSRow*>;
  { t.GetRows()->Add(r) } -> std::same_as<int>;
  { t.GetRows()->GetCount() } -> std::same_as<int>;
  { t.GetRows()->GetItemsI(0) } -> std::same_as<TQXDatSRow*>;
  { t.GetRows()->GetResultSetNum() } -> std::same_as<int>;
  { t.GetColumns() } -> std::same_as<TQXDatSColumnList*>;
  // The constraint list is reached through the pointer-like result of GetConstraints, and the
  // switch takes a bool that GetEnforce returns as exactly bool, so a caller can save the setting,
  // turn it off and put it back.
  t.GetConstraints()->SetEnforce(false);
  { t.GetConstraints()->GetEnforce() } -> std::same_as<bool>;
  { t.GetConstraints()->AddChk(s, s, s, TQXDatSCheckTime::ctAtColumnChange) } -> std::same_as<TQXDatSCheckConstraint*>;
  { t.GetViews()->FindSortedView(s, TQXSortOptions(), TQXSortOptions()) } -> std::same_as<TQXDatSView*>;
  { t.GetViews()->ViewByName(s) } -> std::same_as<TQXDatSView*>;
  { t.GetDefaultView() } -> std::same_as<TQXDatSView*>;
  { t.Select(s, s, TQXDatSRowStates{rsInserted}) } -> std::same_as<TQXDatSView*>;
  { t.GetChangesView(TQXDatSRowStates{rsInserted, rsDeleted, rsModified}) } -> std::same_as<TQXDatSView*>;
  { t.HasChanges(TQXDatSRowStates{rsModified}) } -> std::same_as<bool>;
  { t.GetHasErrors() } -> std::same_as<bool>;
  { t.Import(r, r) } -> std::same_as<TQXDatSRow*>;
  // Import is overloaded on a view, a table, a pair of rows, and a pair of rows with a column map.
  // Each call must resolve without ambiguity, so a new overload or a new implicit conversion
  // between these types can break these lines. The view and table forms leave their result open,
  // while the row forms must return the row.
  t.Import(v);
  t.Import(other);
  { t.ImportRow(r) } -> std::same_as<TQXDatSRow*>;
  // The map is a non-const lvalue, so MakeColumnMap may write to it by reference. The same
  // variable is then the third argument of Import, which ties the two signatures to one map type.
  t.MakeColumnMap(r, map);
  { t.Import(r, r, map) } -> std::same_as<TQXDatSRow*>;
  t.UpdateLayout();
  // The single-table form takes one TQXDatSLoadState, whereas the manager takes the plural
  // TQXDatSLoadStates. The two types are separate parameters here and both begin and end calls
  // must agree on theirs.
  t.BeginLoadData(state, TQXDatSHandleMode::lmFetching);
  t.EndLoadData(state);
  t.AddDataCallback(dataCallback);
  // Adding takes a plain interface pointer, but removal is called with the caller's own IPtr
  // variable as a non-const lvalue, so the parameter may be a non-const reference to that smart
  // pointer.
  t.RemoveDataCallback(dataRef);
  t.SetMetadataCallback(metaCallback);
  { t.GetMetadataCallback() } -> std::same_as<IQXDatSTableMetadataCallback*>;
  { t.GetManager() } -> std::same_as<TQXDatSManager*>;
  { t.GetUpdates() } -> std::same_as<TQXDatSUpdatesJournal*>;
  { t.GetUpdatesRegistry() } -> std::same_as<bool>;
});

// Options, attributes and text are non-const lvalues, so the metadata calls can hand back their
// results through reference parameters. Their return types are left open; only GetOwnerObject has
// its result fixed.
static_assert(requires(IQXDatSTableMetadataCallback& m, IQXDatSTableDataCallback& d, TQXDatSColumn* c,
                       TQXDatSRow* r, TQXDataOptions& options, TQXDataAttributes& attributes, String& text) {
  m.GetColumnOptions(c, options);
  m.GetColumnAttributes(c, attributes);
  m.GetColumnOriginName(c, text);
  m.GetColumnGenerator(c, text);
  m.GetColumnCaption(c, text);
  m.GetTableOriginName(text);
  { m.GetOwnerObject() } -> std::same_as<TObject*>;
  d.DataChanged(r, rsModified);
});

// Columns, the column list and sublists.
static_assert(requires(TQXDatSColumn& c, TQXDatSColumnList& l, TQXDatSColumnSublist& sub, TQXDatSTable* t,
                       TQXDatSColumn* col, const String& s) {
  new TQXDatSColumn();
  c.SetName(s);
  { c.GetSourceName() } -> std::convertible_to<String>;
  { c.GetSourceID() } -> std::same_as<int>;
  { c.GetSourceDataType() } -> std::same_as<TQXDataType>;
  { c.GetSourceDataTypeName() } -> std::same_as<String>;
  { c.GetSourceDirectory() } -> std::same_as<String>;
  { c.GetSourcePrecision() } -> std::same_as<int>;
  { c.GetSourceScale() } -> std::same_as<int>;
  { c.GetSourceSize() } -> std::same_as<uint32_t>;
  { c.GetOriginTabName() } -> std::same_as<String>;
  { c.GetOriginColName() } -> std::same_as<String>;
  { c.GetActualOriginColName() } -> std::same_as<String>;
  // The argument is a set built from a single enumerator in braces. Both attribute getters must
  // return this same set type by value, since a getter returning a reference would not satisfy
  // same_as.
  c.SetAttributes(TQXDataAttributes{TQXDataAttribute::caAllowNull});
  { c.GetAttributes() } -> std::same_as<TQXDataAttributes>;
  { c.GetActualAttributes() } -> std::same_as<TQXDataAttributes>;
  { c.GetOptions() } -> std::same_as<TQXDataOptions>;
  { c.GetActualOptions() } -> std::same_as<TQXDataOptions>;
  c.SetDataType(TQXDataType::dtInt32);
  { c.GetDataType() } -> std::same_as<TQXDataType>;
  c.SetSize(20u);
  { c.GetSize() } -> std::same_as<uint32_t>;
  { c.GetPrecision() } -> std::same_as<int>;
  { c.GetScale() } -> std::same_as<int>;
  { c.GetExpression() } -> std::same_as<String>;
  { c.GetServerAutoIncrement() } -> std::same_as<bool>;
  c.SetAutoIncrement(true);
  // Seed and step are passed as int literals, so a wider integer parameter also fits through
  // implicit conversion.
  c.SetAutoIncrementSeed(1);
  c.SetAutoIncrementStep(1);
  { c.GetActualGenerator() } -> std::same_as<String>;
  { c.GetStorageSize() } -> std::same_as<uint32_t>;
  { c.GetNestedTable() } -> std::same_as<TQXDatSTable*>;
  { c.GetParentColumn() } -> std::same_as<TQXDatSColumn*>;
  { c.GetColumnList() } -> std::same_as<TQXDatSColumnList*>;
  { c.GetTable() } -> std::same_as<TQXDatSTable*>;
  { l.Add(col) } -> std::same_as<int>;
  { l.Add(s, TQXDataType::dtWideString) } -> std::same_as<TQXDatSColumn*>;
  { l.GetItemsI(0) } -> std::same_as<TQXDatSColumn*>;
  { l.ColumnByName(s) } -> std::same_as<TQXDatSColumn*>;
  { l.IndexOfName(s) } -> std::same_as<int>;
  { l.BuildUniqueName(s) } -> std::same_as<String>;
  { l.IndexOfSourceName(s) } -> std::same_as<int>;
  { l.IndexOfSourceID(1) } -> std::same_as<int>;
  { l.GetHasThings().Contains(TQXDatSColumnThing::ctInvars) } -> std::same_as<bool>;
  sub.Fill(t, s);
  { sub.FindColumn(s) } -> std::same_as<TQXDatSColumn*>;
  { sub.IndexOfName(s) } -> std::same_as<int>;
  { sub.GetCount() } -> std::same_as<int>;
});

static_assert(requires(TQXDatSRelation& rel) {
  new TQXDatSRelation();
  { rel.GetNested() } -> std::same_as<bool>;
  { rel.GetParentTable() } -> std::same_as<TQXDatSTable*>;
  { rel.GetParentColumnNames() } -> std::same_as<String>;
  { rel.GetChildTable() } -> std::same_as<TQXDatSTable*>;
  { rel.GetChildColumnNames() } -> std::same_as<String>;
});

// Rows and row lists.
static_assert(requires(TQXDatSRow& r, TQXDatSRow* other, TQXDatSColumn* col, const Variant& v, const String& s,
                       void*& buff, uint32_t& len, const TQXVariantArray& values, const EQXException* error,
                       TQXDatSColumnSublist* cols, TQXDatSCompareRowsCache& cache) {
  { r.GetRowState() } -> std::same_as<TQXDatSRowState>;
  { r.GetRowPriorState() } -> std::same_as<TQXDatSRowState>;
  { r.GetTable() } -> std::same_as<TQXDatSTable*>;
  { r.GetData(0, rvOriginal) } -> std::same_as<Variant>;
  { r.GetData(col, rvCurrent) } -> std::same_as<Variant>;
  { r.GetDataS(s) } -> std::same_as<Variant>;
  { r.GetDataI(0) } -> std::same_as<Variant>;
  { r.GetData(0, rvDefault, buff, 0u, len, false) } -> std::same_as<bool>;
  // The literal 0 is an int but also a null pointer constant. An int index parameter is an exact
  // match and wins over the column pointer overload used on the next line; an unsigned index would
  // only tie with the pointer and make the call ambiguous.
  r.SetData(0, v);
  r.SetData(col, v);
  // The cast gives the null the type const void*, so this overload must accept a pointer to const
  // data. A parameter of type void* would reject it, although a bare nullptr would still have
  // compiled.
  r.SetData(0, static_cast<const void*>(nullptr), 0u);
  { r.GetValues(s) } -> std::same_as<Variant>;
  r.SetValues(s, v);
  // The one-argument form takes a whole array of values, and the two-argument form above takes a
  // string and a Variant; the argument count keeps the overloads apart.
  r.SetValues(values);
  { r.CompareColumnVersions(0, rvOriginal, rvCurrent) } -> std::same_as<bool>;
  { r.CompareRows(cols, cols, cols, -1, other, cols, rvDefault, TQXCompareDataOptions(), cache) } -> std::same_as<int>;
  r.BeginEdit();
  r.EndEdit(false);
  r.CancelEdit();
  r.EndEditNested(false);
  r.AcceptChanges(true);
  r.RejectChanges(true);
  r.Delete(false);
  r.Clear(true);
  r.BeginForceWrite();
  r.EndForceWrite();
  { r.GetFetched(0) } -> std::same_as<bool>;
  r.SetFetched(0, true);
  { r.GetNestedRow(0) } -> std::same_as<TQXDatSRow*>;
  { r.GetNestedRows(0) } -> std::same_as<TQXDatSNestedRowList*>;
  { r.GetParentRow() } -> std::same_as<TQXDatSRow*>;
  r.SetParentRow(other);
  { r.GetHasErrors() } -> std::same_as<bool>;
  { r.GetRowError() } -> std::same_as<EQXException*>;
  // The setter must accept a pointer to a const exception, while GetRowError returns a non-const
  // one. The pointer passed in therefore cannot become the returned pointer without a cast.
  r.SetRowErrorPrc(error);
  r.ClearErrors();
  // The lock ID is passed as unsigned to match the uint32_t result of GetDBLockID. Unlocking takes
  // no ID.
  r.DBLock(7u);
  r.DBUnlock();
  { r.GetDBLockID() } -> std::same_as<uint32_t>;
  { r.GetRowID() } -> std::same_as<uint32_t>;
});

// The checks go through the base class, so these members must be reachable there and not just in a
// derived list. The view's GetRows returns this base type, so its callers depend on exactly that.
static_assert(requires(TQXDatSRowListBase& l, TQXDatSRow* r, const String& s) {
  { l.Add(r) } -> std::same_as<int>;
  { l.GetItemsI(0) } -> std::same_as<TQXDatSRow*>;
  { l.GetCount() } -> std::same_as<int>;
  { l.GetValuesList(s, s) } -> std::same_as<String>;
  { l.GetValuesList(s, s, s) } -> std::same_as<String>;
});

// Views, their mechanisms and aggregates.
static_assert(requires(TQXDatSView& v, TQXDatSView* other, TQXDatSTable* t, TQXDatSRow* r, TQXDatSMechBase* mech,
                       TQXDatSColumnSublist* cols, const String& s, int& index, bool& found) {
  new TQXDatSView(t, s, TQXDatSViewCreator::vcDataSetIndex);
  v.AddRef();
  v.RemRef();
  v.SetActive(true);
  { v.GetActive() } -> std::same_as<bool>;
  { v.GetActualActive() } -> std::same_as<bool>;
  // The source is another view, passed and returned as the same pointer type, so a caller can read
  // the current source and later set it again.
  v.SetSourceView(other);
  { v.GetSourceView() } -> std::same_as<TQXDatSView*>;
  { v.GetMechanisms()->Add(mech) } -> std::same_as<int>;
  { v.GetMechanisms()->AddSort(s, s, s, TQXSortOptions{TQXSortOption::soNoCase}) } -> std::same_as<TQXDatSMechSort*>;
  { v.GetMechanisms()->AddSort(s, TQXSortOptions()) } -> std::same_as<TQXDatSMechSort*>;
  { v.GetMechanisms()->AddDistinct(2) } -> std::same_as<TQXDatSMechDistinct*>;
  { v.GetMechanisms()->AddFilter(s, TQXExpressionOptions{TQXExpressionOption::ekNoCase}) }
      -> std::same_as<TQXDatSMechFilter*>;
  v.SetRowFilter(s);
  { v.GetRowFilter() } -> std::same_as<String>;
  { v.GetRows() } -> std::same_as<TQXDatSRowListBase*>;
  { v.IndexOf(r, rvDefault, 3) } -> std::same_as<int>;
  { v.Search(r, cols, cols, -1, TQXLocateOptions{TQXLocateOption::loNearest}, index, found, rvDefault) }
      -> std::same_as<int>;
  { v.Locate(index, true, false) } -> std::same_as<bool>;
  v.Rebuild();
  v.DeleteAll(false);
  { v.GetAggregates() } -> std::same_as<TQXDatSAggregateList*>;
  { v.GetGroupingLevel() } -> std::same_as<int>;
  { v.GetGroupState(0, 1) } -> std::same_as<TQXDatSGroupPositions>;
  v.SetProposedPosition(0);
  { v.GetProposedPosition() } -> std::same_as<int>;
  { v.GetLastUpdatePosition() } -> std::same_as<int>;
});

static_assert(requires(TQXDatSViewMechList& l, TQXDatSMechFilter& f, TQXDatSMechRange& range,
                       TQXDatSMechRowState& states, TQXDatSMechChilds& childs, TQXDatSRow* r, const String& s,
                       TQXFilterRowEvent event) {
  { l.AddSort(s, s, s, TQXSortOptions()) } -> std::same_as<TQXDatSMechSort*>;
  { f.GetExpression() } -> std::same_as<String>;
  f.SetExpression(s);
  { f.GetOptions() } -> std::same_as<TQXExpressionOptions>;
  // The getter must return this event type by value, so a caller can copy out the current handler,
  // install another and restore the first.
  f.SetOnFilterRow(event);
  { f.GetOnFilterRow() } -> std::same_as<TQXFilterRowEvent>;
  f.SetLocator(true);
  { f.GetLocator() } -> std::same_as<bool>;
  f.SetActive(true);
  range.SetBottom(r);
  range.SetTop(r);
  range.SetBottomExclusive(true);
  range.SetTopExclusive(false);
  range.SetBottomColumnCount(1);
  // Callers pass -1 here, so the parameter has to stay signed. Implicit conversion would let an
  // unsigned 32-bit parameter compile and receive 4294967295 instead.
  range.SetTopColumnCount(-1);
  states.SetRowStates(TQXDatSRowStates{rsUnchanged});
  new TQXDatSMechError();
  childs.SetParentRow(r);
});

static_assert(requires(TQXDatSAggregateList& l, TQXDatSAggregate& a, const String& s) {
  { l.Add(s, s, 1) } -> std::same_as<TQXDatSAggregate*>;
  a.CountRef(1);
  a.RemRef();
  { a.GetActualActive() } -> std::same_as<bool>;
  { a.GetValue(0) } -> std::same_as<Variant>;
  { a.GetDataType() } -> std::same_as<TQXDataType>;
});

// Names, the table list and the expression data source over a table.
static_assert(requires(TQXDatSNamedObject& o, TQXDatSTableList& tl, TQXDatSNamedList& nl, TQXDatSTable* t,
                       const String& s) {
  o.SetName(s);
  { tl.Add(s) } -> std::same_as<TQXDatSTable*>;
  { tl.GetItemsI(0) } -> std::same_as<TQXDatSTable*>;
  { nl.IndexOfName(s) } -> std::same_as<int>;
  // Creating the object requires a concrete class, so a pure virtual method added to a base
  // interface without an implementation in this class stops the build at this line.
  new TQXDatSTableExpressionDS(t);
});
// Implicit pointer conversion holds only while the interface is a public and unambiguous base,
// which lets callers pass the new object straight to a parameter of the interface type.
static_assert(std::is_convertible_v<TQXDatSTableExpressionDS*, IQXStanExpressionDataSource*>);

// The expression function registry (Call of a descriptor is its routine; nil evaluator for a
// function that is not per row).
static_assert(requires(const TQXExpressionFunctionDesc& d, const Variant* args, Variant& result) {
  { QXExpressionManager()->GetFunctionCount() } -> std::same_as<int>;
  { QXExpressionManager()->GetFunctions(0)->GetName() } -> std::convertible_to<String>;
  { d.GetName() } -> std::convertible_to<String>;
  { d.GetScopeKind() } -> std::same_as<TQXExpressionScopeKind>;
  { d.GetArgMin() } -> std::same_as<int>;
  { d.GetArgMax() } -> std::same_as<int>;
  { d.GetArgTypeFamiles() } -> std::convertible_to<String>;
  // GetCall yields something callable, which is then invoked with an argument array, its count, a
  // null evaluator and a non-const Variant that can receive the result by reference.
  d.GetCall()(args, 1, nullptr, result);
});

// Row states and versions keep their declared order (ordinals are stored and compared).
static_assert(EnumCount<TQXDatSRowState>() == 14 && Ord(rsImportingProposed) == 13 && Ord(rsEditing) == 6);
// Ordinals start at 0, so with 5 versions the last one is 4: adding a version changes the count,
// and inserting one before rvPrevious also moves it off 3. The order among the versions below
// rvPrevious is not fixed by these numbers and has to be kept by hand.
static_assert(EnumCount<TQXDatSRowVersion>() == 5 && Ord(rvPrevious) == 3 && Ord(rvProposed) == 4);

}  // namespace
}  // namespace Quonix
