// Views: building, incremental maintenance, searching and grouping; the table's view list.
#include "uQXDatSManager.h"
#include "uQXDatSManager_Internal.h"

namespace Quonix {

namespace {

using enum TQXDatSNotificationKind;
using enum TQXDatSNotificationReason;
using enum TQXDatSMechanismKind;
using enum TQXDatSRowState;
using enum TQXDatSRowVersion;
using enum TQXDatSHandleMode;
using enum TQXDatSViewUpdateInfoKind;
using enum TQXDatSViewProcessRowStatus;
using enum TQXLocateOption;
using enum TQXCompareDataOption;
using enum TQXSortOption;
using enum TQXDatSGroupPosition;
using enum TQXDatSViewState;

// The rows a view built without a state set shows: every live row, none deleted or detached.
constexpr TQXDatSRowStates C_LiveRowStates{rsInitializing, rsInserted, rsModified, rsUnchanged,
                                           rsEditing,      rsCalculating, rsChecking};

// A primary sort counts as unique. IndexOf relies on this to decide whether a search by key values
// can lead to one particular row.
bool IsUniqueSort(IQXDatSMechSort* ASort) {
  const TQXSortOptions options = ASort->GetSortOptions();
  return options.Contains(soUnique) || options.Contains(soPrimary);
}

// Checks both the kind and the interface, so that code which passed this test can use the result
// of its dynamic_cast without a null check.
bool IsSortMechanism(const TQXDatSMechBase* AMech) {
  return AMech->GetKinds().Contains(mkSort) && dynamic_cast<const IQXDatSMechSort*>(AMech) != nullptr;
}

// Whether a search that ignores case can follow the sort: only where the sort ignores case on
// every text column it searches, do the values equal but for case stand side by side.
bool SortIgnoresCaseOfKeys(IQXDatSMechSort* ASort, int AKeyColumnCount) {
  // An expression or row ID sort has no column list to check, so it is taken as able to follow a
  // search that ignores case.
  if (ASort->GetSortOptions().Contains(soNoCase) || ASort->GetSortSource() != TQXDatSMechSortSource::ssColumns)
    return true;
  TQXDatSColumnSublist* columns = ASort->GetSortColumnList();
  TQXDatSColumnSublist* caseIns = ASort->GetSortCaseInsensitiveColumnList();
  // A negative count means the whole key, and a larger one is cut to it. With three sort columns,
  // -1 and 5 both give 3, while 2 checks the two leading columns.
  const int count = AKeyColumnCount < 0 ? columns->GetCount() : std::min(AKeyColumnCount, columns->GetCount());
  for (int i = 0; i < count; ++i) {
    TQXDatSColumn* column = columns->GetItemsI(i);
    switch (column->GetDataType()) {
      case TQXDataType::dtAnsiString: case TQXDataType::dtMemo: case TQXDataType::dtHMemo:
      case TQXDataType::dtWideString: case TQXDataType::dtWideMemo: case TQXDataType::dtXML:
      case TQXDataType::dtWideHMemo:
        // One text column sorted with regard to case is enough to refuse. Search then leaves the
        // sort aside and scans, because "a" and "A" may stand far apart.
        if (caseIns == nullptr || caseIns->IndexOf(column) == -1) return false;
        break;
      default: break;
    }
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction and lifetime

// A view made now is inactive and holds no rows; its mechanisms come from its users.
TQXDatSView::TQXDatSView()
    : FMechanisms(std::make_unique<TQXDatSViewMechList>(this)),
      FRows(std::make_unique<TQXDatSViewRowList>(this)),
      FAggregates(std::make_unique<TQXDatSAggregateList>(this)) {}

// Order matters: the mechanisms are added first, and SetActive finds no table yet, so it just
// records the flag. Joining the table then makes the view actually active and builds it with its
// full set of mechanisms.
TQXDatSView::TQXDatSView(TQXDatSTable* ATable, const String& AFilter, const String& ASort, TQXDatSRowStates AStates)
    : TQXDatSView() {
  QX_ASSERT(ATable != nullptr);
  AddStandardMechanisms(AFilter, ASort, AStates);
  SetActive(true);
  JoinTable(ATable);
}

// The view starts inactive and without mechanisms, which the caller adds. The name is made unique
// before the view joins the list. With ACountRef the count starts at 1 for the caller; otherwise
// AddRef and RemRef do nothing.
TQXDatSView::TQXDatSView(TQXDatSTable* ATable, const String& ABaseName, TQXDatSViewCreator ACreator, bool ACountRef)
    : TQXDatSView() {
  QX_ASSERT(ATable != nullptr);
  if (!ABaseName.empty()) SetName(ATable->GetViews()->BuildUniqueName(ABaseName));
  FCreator = ACreator;
  JoinTable(ATable);
  if (ACountRef) CountRef(1);
}

// Out of its view list first: the list's notices still reach this view's mechanisms, and the
// views over this one let it go.
TQXDatSView::~TQXDatSView() {
  DetachFromList();
  SetActive(false);
  // Mechanisms and aggregates are destroyed here by hand, while the row list and the other members
  // still exist. Left to the member destructors, the order would hang on the order of declaration.
  FMechanisms.reset();
  FAggregates.reset();
}

// An empty filter or sort adds no mechanism, but a state mechanism is added in either case: an
// empty state set is replaced by the live states, so deleted and detached rows stay out by
// default.
void TQXDatSView::AddStandardMechanisms(const String& AFilter, const String& ASort, TQXDatSRowStates AStates) {
  if (!ASort.empty()) FMechanisms->AddSort(ASort, String(), String(), TQXSortOptions());
  if (!AFilter.empty()) FMechanisms->AddFilter(AFilter, TQXExpressionOptions());
  FMechanisms->AddStates(AStates.Empty() ? C_LiveRowStates : AStates);
}

// A constructor cannot hand itself to AddEx: on failure it leaves the list by itself.
void TQXDatSView::JoinTable(TQXDatSTable* ATable) {
  try {
    ATable->GetViews()->Add(this);
  } catch (...) {
    // The constructors that call this delegate to the default one, which has already completed, so
    // the rethrown exception also runs the destructor. DetachFromList is then called a second time
    // on a view that has left its list.
    DetachFromList();
    throw;
  }
}

void TQXDatSView::CountRef(int AInit) {
  QX_ASSERT(AInit >= 0);
  // FRefs is -1 while the view is not counted, and only the first call starts the count. A later
  // call leaves a running count as it is, so references already held are not lost.
  if (FRefs == -1) FRefs = AInit;
}

void TQXDatSView::AddRef() {
  if (FRefs != -1) ++FRefs;
}

void TQXDatSView::RemRef() {
  // Covers both an uncounted view (-1) and a count started at 0 that nobody has raised yet;
  // neither is deleted here.
  if (FRefs <= 0) return;
  // The last release destroys the view, so the caller must not touch it after this call.
  if (--FRefs == 0) delete this;
}

bool TQXDatSView::GetIsRefCounted() const { return FRefs != -1; }

// ---------------------------------------------------------------------------------------------
// Properties

TQXDatSTable* TQXDatSView::GetTable() const { return TQXDatSNamedObject::GetTable(); }
TQXDatSViewList* TQXDatSView::GetViewList() const {
  // The owner may be absent or of another class; the result is null in both cases, and callers
  // have to check for it.
  TQXDatSObject* owner = GetOwner();
  return owner != nullptr && owner->InheritsFrom(TQXDatSViewList::StaticClass()) ? static_cast<TQXDatSViewList*>(owner)
                                                                                  : nullptr;
}
TQXDatSViewMechList* TQXDatSView::GetMechanisms() const { return FMechanisms.get(); }
TQXDatSRowListBase* TQXDatSView::GetRows() const { return FRows.get(); }
TQXDatSAggregateList* TQXDatSView::GetAggregates() const { return FAggregates.get(); }
IQXDatSMechSort* TQXDatSView::GetSortingMechanism() const { return FSortingMechanism; }
TQXDatSView* TQXDatSView::GetSourceView() const { return FSourceView; }
TQXDatSViewCreator TQXDatSView::GetCreator() const { return FCreator; }
bool TQXDatSView::GetActive() const { return FActive; }
// Tells whether the rows can be relied on, not whether the view is active. MarkOutdated sets the
// state and a completed Rebuild takes it away.
bool TQXDatSView::GetActual() const { return !FState.Contains(vsOutdated); }
int TQXDatSView::GetProposedPosition() const { return FProposedPosition; }
void TQXDatSView::SetProposedPosition(int AValue) { FProposedPosition = AValue; }
int TQXDatSView::GetLastUpdatePosition() const { return FLastUpdatePosition; }

void TQXDatSView::SetActive(bool AValue) {
  if (AValue == FActive) return;
  // The flag is stored first because CheckActiveChanged works out the actual activity from it.
  FActive = AValue;
  CheckActiveChanged();
}

// The view's own flag is not enough: it also needs a table, an active list if it is in one, and a
// source view, if any, that is switched on and belongs to the same table. Since these can change
// without SetActive, CheckActiveChanged compares the result with the one it last acted on.
bool TQXDatSView::GetActualActive() const {
  const TQXDatSViewList* list = GetViewList();
  return FActive && GetTable() != nullptr && (list == nullptr || list->GetActive()) &&
         (FSourceView == nullptr || (FSourceView->FActive && FSourceView->GetTable() == GetTable()));
}

// Leaves the view inactive, even if it was active before. A caller that wants it active must
// switch it on afterwards, as Assign does.
void TQXDatSView::SetSourceView(TQXDatSView* AValue) {
  QX_ASSERT(AValue != this);
  SetActive(false);
  FSourceView = AValue;
  // The whole chain moves: a source moved before this view must still follow its own source.
  TQXDatSViewList* list = GetViewList();
  // A source has to stand before the views over it, since the list rebuilds and activates its
  // views in index order. With V over S in the list [V, S], own is 0 and at is 1, so S moves to 0
  // and gives [S, V]; the loop then repeats this for the source of S. It ends if the chain comes
  // back to this view.
  for (TQXDatSView* view = this; list != nullptr && view->FSourceView != nullptr && view->FSourceView != this;
       view = view->FSourceView) {
    TQXDatSView* source = view->FSourceView;
    if (source->GetOwner() != list) break;
    const int own = list->IndexOf(view), at = list->IndexOf(source);
    if (at > own) list->Move(at, own);
  }
}

// The deepest level at which the rows can be grouped: three sort columns give 3, an expression
// counts as one level, and a row ID sort or no sort gives 0.
int TQXDatSView::GetGroupingLevel() const {
  if (FSortingMechanism == nullptr) return 0;
  switch (FSortingMechanism->GetSortSource()) {
    case TQXDatSMechSortSource::ssColumns: return FSortingMechanism->GetSortColumnList()->GetCount();
    case TQXDatSMechSortSource::ssExpression: return 1;
    default: return 0;
  }
}

// Takes the first mechanism of the type in list order, whether or not it is active, so the
// property getters also report a mechanism that is switched off.
template <class T>
T* TQXDatSView::FirstMechanism() const {
  for (int i = 0; i < FMechanisms->GetCount(); ++i)
    if (auto* mech = dynamic_cast<T*>(FMechanisms->GetItemsI(i))) return mech;
  return nullptr;
}

String TQXDatSView::GetRowFilter() const {
  const TQXDatSMechFilter* filter = FirstMechanism<TQXDatSMechFilter>();
  return filter != nullptr ? filter->GetExpression() : String();
}

void TQXDatSView::SetRowFilter(const String& AValue) {
  // The present filter is changed instead of adding another: a row has to pass each active filter,
  // so a second one would narrow the first rather than replace it.
  if (TQXDatSMechFilter* filter = FirstMechanism<TQXDatSMechFilter>()) {
    filter->SetExpression(AValue);
    filter->SetActive(true);
  } else {
    FMechanisms->AddFilter(AValue, TQXExpressionOptions());
  }
}

TQXDatSRowStates TQXDatSView::GetRowStateFilter() const {
  const TQXDatSMechRowState* states = FirstMechanism<TQXDatSMechRowState>();
  if (states != nullptr) return states->GetRowStates();
  // Without a state mechanism nothing limits the rows by state, so the full set is returned,
  // deleted and detached included. This differs from the constructor, where an empty set means the
  // live states.
  TQXDatSRowStates all;
  for (int i = 0; i < QXEnumCountOf(TQXDatSRowState{}); ++i) all.Include(static_cast<TQXDatSRowState>(i));
  return all;
}

void TQXDatSView::SetRowStateFilter(TQXDatSRowStates AValue) {
  if (TQXDatSMechRowState* states = FirstMechanism<TQXDatSMechRowState>()) {
    states->SetRowStates(AValue);
    states->SetActive(true);
  } else {
    FMechanisms->AddStates(AValue);
  }
}

String TQXDatSView::GetSort() const {
  const TQXDatSMechSort* sort = FirstMechanism<TQXDatSMechSort>();
  return sort != nullptr ? sort->GetColumns() : String();
}

void TQXDatSView::SetSort(const String& AValue) {
  if (TQXDatSMechSort* sort = FirstMechanism<TQXDatSMechSort>()) {
    sort->SetColumns(AValue);
    sort->SetActive(true);
  } else {
    FMechanisms->AddSort(AValue, String(), String(), TQXSortOptions());
  }
}

// ---------------------------------------------------------------------------------------------
// Activity and the sort in force

// Sorts first, so that the other mechanisms find the sort in force when they prepare.
void TQXDatSView::CheckActiveChanged() {
  const bool actual = GetActualActive();
  // Work is done only on a real change. A view switched on before it has a table compares false
  // with false and stops here; once it joins a table, the same check gives true and the view is
  // built.
  if (actual == FPrevActualActive) return;
  FPrevActualActive = actual;
  // Notices are locked while the mechanisms switch over. A mechanism's state change leads to a
  // rebuild in HandleNotification, which here would run with some of them not ready yet; one
  // rebuild at the end replaces those.
  LockNotification();
  try {
    // The scratch row was made for the table the view had until now. FindRow makes a new one when
    // it is next needed.
    FFindRow.reset();
    for (int i = 0; i < FMechanisms->GetCount(); ++i) {
      TQXDatSMechBase* mech = FMechanisms->GetItemsI(i);
      if (mech->GetKinds().Contains(mkSort)) mech->CheckActiveChanged();
    }
    UpdateSortingMechanism();
    for (int i = 0; i < FMechanisms->GetCount(); ++i) {
      TQXDatSMechBase* mech = FMechanisms->GetItemsI(i);
      if (!mech->GetKinds().Contains(mkSort)) mech->CheckActiveChanged();
    }
  } catch (...) {
    UnlockNotification();
    throw;
  }
  UnlockNotification();
  // An inactive view no longer follows row changes, so its rows are kept but marked as outdated.
  // That mark is what makes the next activation rebuild them.
  if (!actual)
    MarkOutdated();
  else if (!GetActual())
    Rebuild();
}

// The last actually active sort of the view, else the source view's.
void TQXDatSView::UpdateSortingMechanism(const TQXDatSView* AExcept) {
  FSortingMechanism = nullptr;
  // Walks backwards so that the last active sort wins. This agrees with Rebuild, which applies the
  // sorts in list order, so that the last one decides the final order.
  for (int i = FMechanisms->GetCount() - 1; i >= 0; --i) {
    TQXDatSMechBase* mech = FMechanisms->GetItemsI(i);
    if (IsSortMechanism(mech) && mech->GetActualActive()) {
      FSortingMechanism = dynamic_cast<IQXDatSMechSort*>(mech);
      return;
    }
  }
  if (FSourceView != nullptr && FSourceView != AExcept) {
    // The source is brought up to date first, because its own field may still hold a sort that is
    // no longer active. The call goes down the chain until a view has an active sort of its own.
    FSourceView->UpdateSortingMechanism(AExcept);
    FSortingMechanism = FSourceView->FSortingMechanism;
  }
}

// Looks only for views placed directly over this one. DoRowChanged uses it to avoid a notice that
// no view would need.
bool TQXDatSView::HasViewsOver() const {
  const TQXDatSViewList* list = GetViewList();
  if (list == nullptr) return false;
  for (int i = 0; i < list->GetCount(); ++i)
    if (list->GetItemsI(i)->FSourceView == this) return true;
  return false;
}

// The view counts as part of its own chain. LinkLoadedSource depends on this to refuse a view that
// names itself as its source.
bool TQXDatSView::InSourceChain(const TQXDatSView* AView) const {
  for (const TQXDatSView* view = this; view != nullptr; view = view->FSourceView)
    if (view == AView) return true;
  return false;
}

void TQXDatSView::MarkOutdated() { FState.Include(vsOutdated); }

// ---------------------------------------------------------------------------------------------
// Building

void TQXDatSView::Clear() {
  // -1 means that no position is known. Both positions refer to the rows dropped here and would
  // point at the wrong row after a rebuild.
  FProposedPosition = -1;
  FLastUpdatePosition = -1;
  MarkOutdated();
  FRows->Clear();
}

// Locators are left out: they do not decide which rows the view holds, only where Locate stops.
bool TQXDatSView::IsFilter(const TQXDatSMechBase* AMech) const {
  return AMech->GetKinds().Contains(mkFilter) && !AMech->GetLocator() && AMech->GetActualActive();
}

// Works in fixed stages: choose the list and range to read, filter row by row, sort, run the post
// filters, then compute the aggregates. Each stage needs the result of the one before. If any of
// them fails, the view is left empty and outdated and the exception goes on to the caller.
void TQXDatSView::Rebuild() {
  try {
    TQXDatSTable* table = GetTable();
    TQXDatSRowListBase* list = nullptr;
    int from = 0, to = -1;
    if (FSourceView != nullptr) {
      // A view over another reads that view's rows, already filtered and sorted by it. It is
      // always read in full, because the shortcut for fetched rows applies to the table's own
      // list.
      list = FSourceView->FRows.get();
      to = list->GetCount() - 1;
      Clear();
    } else if (table == nullptr) {
      Clear();
      return;
    } else {
      TQXDatSTableRowList* rows = table->GetRows();
      list = rows;
      to = rows->GetCount() - 1;
      // The table's row count before the last fetch. If it is 100 and the table now has 150 rows,
      // a view whose last row has table index 99 reads just 100 to 149. If its last row is already
      // at 149, it followed the fetch itself, so it is cleared and read from 0.
      const int last = rows->GetLastRowCount();
      // A fetch appended rows to an unsorted view: only those are new to it, unless the view
      // followed them one by one already (a fetch that kept the views active).
      if (last > 0 && last <= rows->GetCount() && FSortingMechanism == nullptr && GetActual() &&
          (FRows->GetCount() == 0 || rows->IndexOf(FRows->GetItemsI(FRows->GetCount() - 1)) < last))
        from = last;
      else
        Clear();
    }
    if (to >= 0) {
      std::vector<TQXDatSMechBase*> filters;
      bool listSupplied = false;
      for (int i = 0; i < FMechanisms->GetCount(); ++i) {
        TQXDatSMechBase* mech = FMechanisms->GetItemsI(i);
        // Post filters work on the finished list and are run after the sort, so they take no part
        // in accepting single rows here.
        if (!IsFilter(mech) || mech->GetKinds().Contains(mkPost)) continue;
        filters.push_back(mech);
        // Once a mechanism has supplied its own list, from and to are positions in that list.
        // Ranges from later mechanisms are not asked for, though those mechanisms still filter the
        // rows.
        if (listSupplied) continue;
        if (mech->GetKinds().Contains(mkHasList)) {
          listSupplied = mech->GetRowsRange(list, from, to);
        } else {
          // Copies are passed so that a mechanism which declines cannot disturb the range found so
          // far. Accepted ranges are intersected: 0 to 99 narrowed by 10 to 60 and then by 40 to
          // 80 leaves 40 to 60.
          int newFrom = from, newTo = to;
          if (mech->GetRowsRange(list, newFrom, newTo)) {
            from = std::max(from, newFrom);
            to = std::min(to, newTo);
          }
        }
      }
      FRows->ReserveRows(to - from + 1);
      for (int i = from; i <= to; ++i) {
        TQXDatSRow* row = list->GetItemsI(i);
        const TQXDatSRowState state = row->GetRowState();
        // A row being edited or checked has no settled values yet. It is left out here and comes
        // in through DoRowChanged when its state changes again.
        if (state == rsEditing || state == rsChecking) continue;
        bool accepted = true;
        for (TQXDatSMechBase* mech : filters)
          if (!mech->AcceptRow(row, rvDefault)) {
            accepted = false;
            break;
          }
        if (accepted) FRows->AppendRow(row);
      }
    }
    // Each active sort is applied in list order, so the last one sets the final order, which is
    // also the one UpdateSortingMechanism takes as the sort in force.
    for (int i = 0; i < FMechanisms->GetCount(); ++i) {
      TQXDatSMechBase* mech = FMechanisms->GetItemsI(i);
      if (IsSortMechanism(mech) && mech->GetActualActive()) dynamic_cast<IQXDatSMechSort*>(mech)->Sort(FRows.get());
    }
    for (int i = 0; i < FMechanisms->GetCount(); ++i) {
      TQXDatSMechBase* mech = FMechanisms->GetItemsI(i);
      if (IsFilter(mech) && mech->GetKinds().Contains(mkPost)) mech->PostProcess(FRows.get());
    }
    // The state is cleared before the aggregates are computed, so they find the view up to date.
    // If Recalc fails, Clear in the handler marks it as outdated again.
    FState.Exclude(vsOutdated);
    FAggregates->Recalc();
  } catch (...) {
    Clear();
    throw;
  }
}

// ---------------------------------------------------------------------------------------------
// Notices and incremental maintenance

void TQXDatSView::HandleNotification(const TQXDatSNotifyParam& AParam) {
  // The mechanisms and aggregates hear of the notice before the view acts on it, because the view
  // then judges and places rows with their help.
  FMechanisms->HandleNotification(AParam);
  FAggregates->HandleNotification(AParam);
  switch (AParam.FKind) {
    case snMechanismStateChanged: {
      auto* mech = QXDatSParamObj<TQXDatSMechBase>(AParam.FParam1);
      // A mechanism of a source view matters as well, since it changes the rows or the order this
      // view is built from. Mechanisms of unrelated views are ignored.
      if (!InSourceChain(mech->GetView())) return;
      UpdateSortingMechanism();
      // Marked even when no rebuild follows, so that an inactive view is rebuilt once it becomes
      // active.
      MarkOutdated();
      if (GetActualActive()) Rebuild();
      return;
    }
    case snObjectRemoving: {
      auto* obj = QXDatSParamObj<TQXDatSObject>(AParam.FParam2);
      if (obj == this || !obj->InheritsFrom(TQXDatSView::StaticClass())) break;
      // The views over this one may hear of it after their source let it go: a sort in force that
      // the removed view owns is dropped by its own view, not only along the chain.
      auto* view = static_cast<TQXDatSView*>(obj);
      const auto* sort = dynamic_cast<const TQXDatSMechBase*>(FSortingMechanism);
      // Losing its source switches the view off. It does not go on by itself as a view over the
      // table's rows.
      if (view == FSourceView)
        SetSourceView(nullptr);
      if (InSourceChain(view) || (sort != nullptr && sort->GetView() == view)) UpdateSortingMechanism(view);
      return;
    }
    default: break;
  }
  TQXDatSTable* table = GetTable();
  if (table == nullptr) return;
  // A view over another listens to that view alone and ignores the table's row notices. A row is
  // therefore taken in once, after the source has accepted and placed it, and not at all if the
  // source refuses it.
  if (FSourceView != nullptr) {
    if (AParam.FKind != snViewUpdated || QXDatSParamObj<TQXDatSView>(AParam.FParam1) != FSourceView) return;
    const auto* info = QXDatSParamObj<TQXDatSViewUpdateInfo>(AParam.FParam2);
    switch (info->FKind) {
      case vuRowAdded: DoRowAdded(info->FRow); break;
      case vuRowChanged: DoRowChanged(info->FRow); break;
      case vuRowDeleted: DoRowDeleted(info->FRow); break;
    }
    return;
  }
  switch (AParam.FKind) {
    case snObjectInserted:
      // Other objects send the same kind of notice when something is inserted into them. Only a
      // notice from this table's row list carries a row in its second parameter.
      if (QXDatSParamObj<TQXDatSObject>(AParam.FParam1) == table->GetRows())
        DoRowAdded(QXDatSParamObj<TQXDatSRow>(AParam.FParam2));
      break;
    case snObjectRemoved:
      if (QXDatSParamObj<TQXDatSObject>(AParam.FParam1) == table->GetRows())
        DoRowDeleted(QXDatSParamObj<TQXDatSRow>(AParam.FParam2));
      break;
    case snRowStateChanged: case snRowErrorStateChanged: case snRowDataChanged: {
      auto* row = QXDatSParamObj<TQXDatSRow>(AParam.FParam1);
      if (row->GetTable() != table) break;
      const TQXDatSRowState state = row->GetRowState();
      // On entering an edit or an import the row keeps its place, and it is placed anew when a
      // later state is reported. Only the state notice is skipped: a change of data or error state
      // in such a row is still processed.
      if (AParam.FKind == snRowStateChanged && (state == rsEditing || state == rsImportingCurent ||
                                                state == rsImportingOriginal || state == rsImportingProposed))
        break;
      DoRowChanged(row);
      break;
    }
    default: break;
  }
}

void TQXDatSView::NotifyUpdated(TQXDatSViewUpdateInfoKind AKind, int AIndex, int APrevIndex, TQXDatSRow* ARow) {
  // The information lives on the stack for the length of the call, so a receiver must use it at
  // once and not keep the pointer.
  TQXDatSViewUpdateInfo info{AKind, AIndex, APrevIndex, ARow};
  Notify(snViewUpdated, srDataChange, QXDatSParam(this), QXDatSParam(&info));
}

void TQXDatSView::DoRowAdded(TQXDatSRow* ARow) {
  // An inactive view does not follow single rows. It is marked as outdated instead and catches up
  // with one rebuild, and the remembered positions are dropped because they no longer fit the
  // table.
  if (!GetActualActive()) {
    MarkOutdated();
    FProposedPosition = FLastUpdatePosition = -1;
    return;
  }
  int position = -1, previous = -1;
  if (ProcessRow(ARow, true, position, previous) == psAccepted) NotifyUpdated(vuRowAdded, position, -1, ARow);
}

// Compares where the row was with whether it is accepted now, and reports the change as seen from
// this view. For a filter of Amount > 10, a change from 5 to 20 is reported as an added row, 20 to
// 5 as a deleted one and 20 to 30 as a changed one, if the row is placed anew by the sort.
void TQXDatSView::DoRowChanged(TQXDatSRow* ARow) {
  if (!GetActualActive()) {
    MarkOutdated();
    FProposedPosition = FLastUpdatePosition = -1;
    return;
  }
  int position = -1, previous = -1;
  switch (ProcessRow(ARow, false, position, previous)) {
    case psAccepted:
      if (previous == -1)
        NotifyUpdated(vuRowAdded, position, -1, ARow);
      else
        NotifyUpdated(vuRowChanged, position, previous, ARow);
      break;
    case psRejected:
      // A row that was not in the view and is still refused changes nothing here, so no notice is
      // sent.
      if (previous != -1) NotifyUpdated(vuRowDeleted, previous, -1, ARow);
      break;
    case psUnchanged:
      // The row keeps its place here, but its values changed: a view over this one may filter
      // or sort on them, so it hears of the change all the same.
      if (HasViewsOver()) NotifyUpdated(vuRowChanged, position, previous, ARow);
      break;
  }
}

void TQXDatSView::DoRowDeleted(TQXDatSRow* ARow) {
  if (!GetActualActive()) {
    MarkOutdated();
    FProposedPosition = FLastUpdatePosition = -1;
    return;
  }
  // The proposed position is a hint for one operation. It is taken and reset before any work, so
  // that it cannot be applied to another row later.
  const int hint = FProposedPosition;
  FProposedPosition = FLastUpdatePosition = -1;
  const int position = PositionOf(ARow, hint);
  if (position == -1) return;
  // The aggregates are told while the row still stands at this position; after RemoveAt the same
  // index belongs to the next row.
  FAggregates->RowDeleted(position);
  FRows->RemoveAt(position);
  NotifyUpdated(vuRowDeleted, position, -1, ARow);
}

int TQXDatSView::PositionOf(TQXDatSRow* ARow, int APosition) {
  // The hint is used only if the row really stands there. Otherwise the row is searched by its
  // previous values, because the list is still in the order those gave it.
  if (APosition >= 0 && APosition < FRows->GetCount() && FRows->GetItemsI(APosition) == ARow) return APosition;
  return IndexOf(ARow, rvPrevious);
}

// A mechanism that fails half way leaves the list as it stands, which may no longer match the
// row: the view is marked outdated, so that it serves as no index until it is rebuilt.
TQXDatSViewProcessRowStatus TQXDatSView::ProcessRow(TQXDatSRow* ARow, bool ANew, int& ANewPosition,
                                                     int& APrevPosition) {
  try {
    return DoProcessRow(ARow, ANew, ANewPosition, APrevPosition);
  } catch (...) {
    MarkOutdated();
    FProposedPosition = FLastUpdatePosition = -1;
    throw;
  }
}

// Places one row without a rebuild: find where it stands, let the filters judge it, find its new
// place, then insert or move it and tell the aggregates. A refused row that was present is
// removed. On success, ANewPosition is the final index in the list.
TQXDatSViewProcessRowStatus TQXDatSView::DoProcessRow(TQXDatSRow* ARow, bool ANew, int& ANewPosition,
                                                       int& APrevPosition) {
  FLastUpdatePosition = -1;
  if (ANew) {
    APrevPosition = -1;
    // For a new row the proposed position is where it should be inserted; for a present row it is
    // a hint to where it stands now.
    ANewPosition = FProposedPosition;
  } else {
    const int hint = FProposedPosition;
    FProposedPosition = -1;
    APrevPosition = PositionOf(ARow, hint);
    ANewPosition = APrevPosition;
  }
  for (int i = 0; i < FMechanisms->GetCount(); ++i) {
    TQXDatSMechBase* mech = FMechanisms->GetItemsI(i);
    // Post filters are asked here too, through AcceptRow, since a single row gets no pass over the
    // whole list as in Rebuild.
    if (IsFilter(mech) && !mech->AcceptRow(ARow, rvDefault)) {
      if (APrevPosition != -1) {
        FAggregates->RowDeleted(APrevPosition);
        FRows->RemoveAt(APrevPosition);
      }
      return psRejected;
    }
  }
  const bool unsorted = FSortingMechanism == nullptr;
  TQXDatSViewProcessRowStatus status = psAccepted;
  // The row's key by its new values, where the search packed it.
  std::optional<TQXDatSRowKey> newKey;
  // Without a sort, or in row ID order, new values cannot move a row, so a present row stays where
  // it is and no search is needed.
  if ((unsorted || FSortingMechanism->GetSortSource() == TQXDatSMechSortSource::ssRowId) && !ANew &&
      APrevPosition != -1) {
    status = psUnchanged;
  } else if (unsorted && ANew) {
    // A proposed position outside the list, including the -1 for none, puts the new row at the
    // end.
    if (ANewPosition < 0 || ANewPosition > FRows->GetCount()) ANewPosition = FRows->GetCount();
  } else {
    // By current values and the sort's case rule, as the sort orders the rows: a deleted row
    // has none and sorts as nulls there, so its original values would search the wrong place.
    TQXLocateOptions options{loNearest, loLast, loExcludeKeyRow, loUseRowID};
    if (!unsorted && FSortingMechanism->GetSortOptions().Contains(soNoCase)) options.Include(loNoCase);
    bool found = false;
    Search(ARow, nullptr, nullptr, -1, options, ANewPosition, found, rvCurrent, &newKey);
    if (ANewPosition < 0)
      ANewPosition = 0;
    else if (found)
      ++ANewPosition;
  }
  if (ANewPosition != APrevPosition) {
    // The search counted the row's old place, which is vacated by the move. In A B C D, moving B
    // from 1 to behind D gives 4 and becomes 3, for the result A C D B.
    if (APrevPosition != -1 && ANewPosition > APrevPosition) --ANewPosition;
    // A present row moves in place, its aggregate entry with it: only the rows between its two
    // places shift.
    if (APrevPosition != -1) {
      FRows->Move(APrevPosition, ANewPosition);
    } else {
      if (APrevPosition != -1) FRows->RemoveAt(APrevPosition);
      FRows->AddAt(ARow, ANewPosition);
    }
  }
  // A row that stayed or moved keeps the key of its former values until it is packed again.
  if (APrevPosition != -1) FRows->UpdateKey(ANewPosition, newKey ? &*newKey : nullptr);
  // Unlike a deletion, an insertion or update is reported after the list has changed, when the row
  // already stands at ANewPosition.
  if (APrevPosition == -1)
    FAggregates->RowInserted(ANewPosition);
  else
    FAggregates->RowUpdated(ANewPosition, APrevPosition);
  // Set only on success. After a refused row it stays -1, as set at the start.
  FLastUpdatePosition = ANewPosition;
  return status;
}

// ---------------------------------------------------------------------------------------------
// Searching

int TQXDatSView::Search(TQXDatSRow* AKeyRow, TQXDatSColumnSublist* AKeyColumnList,
                        TQXDatSColumnSublist* AKeyColumnList2, int AKeyColumnCount, TQXLocateOptions AOptions,
                        int& AIndex, bool& AFound, TQXDatSRowVersion ARowVersion,
                        std::optional<TQXDatSRowKey>* ANewKey) {
  // Uses the sort in force if it covers the key columns and follows the same case rule; otherwise
  // it falls back to identity or a scan. Callers must go by AFound and not by the result alone: 0
  // can also mean that the row after the current one does not match, and 1 gives a place to
  // insert, not a match.
  QX_ASSERT(AKeyRow != nullptr);
  TQXCompareDataOptions options{coCache};
  if (AOptions.Contains(loPartial)) options.Include(coPartial);
  if (AOptions.Contains(loNoCase)) options.Include(coNoCase);
  TQXDatSCompareRowsCache cache;
  const int count = FRows->GetCount();
  // Without a valid current row there is nothing to continue from, so the search covers the whole
  // view.
  if (AIndex < 0 || AIndex >= count) AOptions.Exclude(loFromCurrent);
  const bool backward = AOptions.Contains(loBackward);
  AFound = false;
  // A scan past a sort (one whose case rule the search cannot follow) compares the sort's columns.
  TQXDatSColumnSublist* scanColumns = AKeyColumnList != nullptr || FSortingMechanism == nullptr
                                          ? AKeyColumnList
                                          : FSortingMechanism->GetSortColumnList();
  auto compareAt = [&](int AIdx) {
    return FRows->GetItemsI(AIdx)->CompareRows(scanColumns, nullptr, nullptr, AKeyColumnCount, AKeyRow,
                                               AKeyColumnList2, ARowVersion, options, cache);
  };

  // A search that respects case cannot use a sort that ignores it, as values differing only in
  // case are mixed there. With no column list given, the key is the sort's own and this test is
  // not made.
  const TQXSortOptions prohibited =
      AOptions.Contains(loNoCase) ? TQXSortOptions() : TQXSortOptions{soNoCase};
  if (FSortingMechanism != nullptr &&
      (AKeyColumnList == nullptr ||
       FSortingMechanism->SortingOn(AKeyColumnList, AKeyColumnCount, TQXSortOptions(), prohibited)) &&
      (!AOptions.Contains(loNoCase) || SortIgnoresCaseOfKeys(FSortingMechanism, AKeyColumnCount))) {
    // Comparing the current row needs named columns; an expression sort always searches.
    if (AOptions.Contains(loFromCurrent) &&
        (AKeyColumnList != nullptr || FSortingMechanism->GetSortSource() == TQXDatSMechSortSource::ssColumns)) {
      // "After" in the sort's order: its descending columns count.
      TQXDatSColumnSublist* columns =
          AKeyColumnList != nullptr ? AKeyColumnList : FSortingMechanism->GetSortColumnList();
      TQXCompareDataOptions ordered = options;
      if (FSortingMechanism->GetSortOptions().Contains(soDescending)) ordered.Include(coDescending);
      const int result =
          FRows->GetItemsI(AIndex)->CompareRows(columns, FSortingMechanism->GetSortDescendingColumnList(), nullptr,
                                                AKeyColumnCount, AKeyRow, AKeyColumnList2, ARowVersion, ordered, cache);
      // The current row matches, so any further match must be its direct neighbour. For the keys
      // 10, 20, 20, 30 and a search for 20, going on from index 1 finds 2; going on from 2 reaches
      // 30 at index 3 and reports nothing found.
      if (result == 0) {
        AIndex += backward ? -1 : 1;
        // Only equality matters for the neighbour, so the descending columns are left out of this
        // comparison.
        AFound = AIndex >= 0 && AIndex < count &&
                 FRows->GetItemsI(AIndex)->CompareRows(columns, nullptr, nullptr, AKeyColumnCount, AKeyRow,
                                                       AKeyColumnList2, ARowVersion, options, cache) == 0;
        return 0;
      }
      // The current row is already past the key in the search direction, so no match can lie
      // ahead. Standing on 30 and searching forward for 20 ends here, without a search of the
      // whole list.
      if ((result > 0 && !backward) || (result < 0 && backward)) {
        AIndex = -1;
        return -1;
      }
    }
    // The overload of TQXDatSMechSort can also hand back the key it packed, which DoProcessRow
    // stores with the row. With another kind of sort the key stays empty and the row list is
    // updated without one.
    if (ANewKey != nullptr)
      if (auto* sort = dynamic_cast<TQXDatSMechSort*>(FSortingMechanism))
        return sort->Search(FRows.get(), AKeyRow, AKeyColumnList, AKeyColumnList2, AKeyColumnCount, AOptions, AIndex,
                            AFound, ARowVersion, ANewKey);
    return FSortingMechanism->Search(FRows.get(), AKeyRow, AKeyColumnList, AKeyColumnList2, AKeyColumnCount,
                                     AOptions, AIndex, AFound, ARowVersion);
  }

  TQXDatSTable* table = GetTable();
  const TQXDatSRowState state = AKeyRow->GetRowState(), prior = AKeyRow->GetRowPriorState();
  // A row on its way in from a fetch cannot be in the view yet. Looking for it would cost a full
  // scan for each fetched row, so the search goes straight to the result for no match.
  const bool beingFetched = table != nullptr && state == rsUnchanged &&
                            (prior == rsInitializing || prior == rsDetached) &&
                            (table->GetDataHandleMode() == lmFetching || table->GetDataHandleMode() == lmHavyFetching);
  if (!beingFetched) {
    // A row that belongs to the table is looked up as that very row, not by equal values. A row
    // from elsewhere, such as the scratch row of FindValues, is compared by value below.
    if (table != nullptr && AKeyRow->GetOwner() == table->GetRows()) {
      AIndex = IndexOf(AKeyRow, ARowVersion);
      if (AIndex != -1) {
        AFound = true;
        return 0;
      }
    } else {
      const bool exclude = AOptions.Contains(loExcludeKeyRow);
      int first, last;
      // The scan starts beside the current row, not on it. With five rows and the current one at
      // 2, forward covers 3 to 4 and backward 1 to 0.
      if (AOptions.Contains(loFromCurrent)) {
        first = backward ? AIndex - 1 : AIndex + 1;
        last = backward ? 0 : count - 1;
      } else {
        first = backward ? count - 1 : 0;
        last = backward ? 0 : count - 1;
      }
      const int step = backward ? -1 : 1;
      for (int i = first; backward ? i >= last : i <= last; i += step) {
        TQXDatSRow* row = FRows->GetItemsI(i);
        // The key row itself counts as a match without comparing, unless the caller excluded it.
        if (row == AKeyRow ? exclude : compareAt(i) != 0) continue;
        AIndex = i;
        AFound = true;
        return 0;
      }
    }
  }
  // A scan knows no order, so the nearest place is the end of the list. AFound stays false, which
  // tells the caller that this is a place to insert.
  if (AOptions.Contains(loNearest)) {
    AIndex = count;
    return 1;
  }
  return -1;
}

int TQXDatSView::Find(TQXDatSRow* ARow, TQXLocateOptions AOptions) {
  // Value searches need a sort in force. An unsorted view answers -1 even if it holds the row;
  // IndexOf finds a given row there.
  if (FSortingMechanism == nullptr) return -1;
  int index = -1;
  bool found = false;
  Search(ARow, nullptr, nullptr, -1, AOptions, index, found);
  return found ? index : -1;
}

int TQXDatSView::Find(TQXDatSRow* ARow, const String& AColumns, TQXLocateOptions AOptions) {
  if (FSortingMechanism == nullptr) return -1;
  TQXDatSColumnSublist columns;
  columns.Fill(this, AColumns);
  int index = -1;
  bool found = false;
  Search(ARow, &columns, nullptr, -1, AOptions, index, found);
  return found ? index : -1;
}

TQXDatSRow* TQXDatSView::FindRow() {
  // Made on first use and kept for later searches until the view's activity changes. It holds
  // search values and is not a row of the view.
  if (FFindRow == nullptr) FFindRow.reset(GetTable()->NewRow(false));
  return FFindRow.get();
}

// The values go into the scratch row by force: its columns may be read-only for editing.
int TQXDatSView::FindValues(const TQXVariantArray& AValues, TQXDatSColumnSublist* AColumns,
                            TQXLocateOptions AOptions) {
  if (FSortingMechanism == nullptr) return -1;
  TQXDatSRow* row = FindRow();
  // In row ID order the value is the ID itself, so it is set on the row and no column is written.
  if (FSortingMechanism->GetSortSource() == TQXDatSMechSortSource::ssRowId) {
    row->SetRowID(AValues.empty() ? UINT32_MAX : static_cast<uint32_t>(AValues[0].AsInteger()));
  } else {
    TQXDatSColumnSublist* columns = AColumns != nullptr ? AColumns : FSortingMechanism->GetSortColumnList();
    const int count = std::min(columns->GetCount(), static_cast<int>(AValues.size()));
    row->BeginForceWrite();
    try {
      // Columns beyond the given values keep what an earlier search left in them. The key count
      // passed to Search has to keep them out of the comparison.
      for (int i = 0; i < count; ++i) row->SetData(columns->GetItemsI(i), AValues[static_cast<size_t>(i)]);
    } catch (...) {
      row->EndForceWrite();
      throw;
    }
    row->EndForceWrite();
  }
  // Fewer values than key columns search on the leading columns only.
  const int keyCount = AColumns != nullptr ? std::min(AColumns->GetCount(), static_cast<int>(AValues.size()))
                                           : static_cast<int>(AValues.size());
  int index = -1;
  bool found = false;
  Search(row, AColumns, nullptr, keyCount, AOptions, index, found);
  return found ? index : -1;
}

int TQXDatSView::Find(const TQXVariantArray& AValues, TQXLocateOptions AOptions) {
  return FindValues(AValues, nullptr, AOptions);
}

int TQXDatSView::Find(const TQXVariantArray& AValues, const String& AColumns, TQXLocateOptions AOptions) {
  TQXDatSColumnSublist columns;
  columns.Fill(this, AColumns);
  return FindValues(AValues, &columns, AOptions);
}

// A unique sort finds the row by its values; the row found must be the row itself, since a
// pending duplicate can share them.
int TQXDatSView::IndexOf(TQXDatSRow* AKeyRow, TQXDatSRowVersion ARowVersion, int APossibleIndex) {
  // Tries the cheap ways first: the row ID as index, the caller's guess, the place by previous
  // values, then a search of a unique sort. A miss in one of them proves nothing, and only the
  // full walk at the end can settle that the row is absent.
  QX_ASSERT(AKeyRow != nullptr);
  const int count = FRows->GetCount();
  const uint32_t id = AKeyRow->GetRowID();
  // Where the view holds the table's rows in their own order, the row ID is also the index, so
  // this hits at once. The row is compared by identity, so a filtered or sorted view just goes on.
  if (id < static_cast<uint32_t>(count) && FRows->GetItemsI(static_cast<int>(id)) == AKeyRow)
    return static_cast<int>(id);
  if (APossibleIndex >= 0 && APossibleIndex < count && FRows->GetItemsI(APossibleIndex) == AKeyRow)
    return APossibleIndex;
  // A row whose edit or delete the view takes in stands where its previous values sorted it.
  if (ARowVersion == rvPrevious && FSortingMechanism != nullptr) {
    if (auto* sort = dynamic_cast<TQXDatSMechSort*>(FSortingMechanism)) {
      const int index = sort->PreviousPlace(FRows.get(), AKeyRow);
      if (index != -1) return index;
    }
  }
  if (FSortingMechanism != nullptr && IsUniqueSort(FSortingMechanism)) {
    int index = -1;
    bool found = false;
    FSortingMechanism->Search(FRows.get(), AKeyRow, nullptr, nullptr, -1, TQXLocateOptions(), index, found,
                              ARowVersion);
    if (found && FRows->GetItemsI(index) == AKeyRow) return index;
  }
  for (int i = 0; i < count; ++i)
    if (FRows->GetItemsI(i) == AKeyRow) return i;
  return -1;
}

// ARowIndex changes only on success, so a failed call leaves the caller where it was. Without a
// restart the search begins beside it: 2 going forward starts at 3, and -1 starts at the first
// row. If no locator is active, the first row looked at is accepted.
bool TQXDatSView::Locate(int& ARowIndex, bool AGoForward, bool ARestart) {
  const int step = AGoForward ? 1 : -1;
  int index = ARestart ? (AGoForward ? 0 : FRows->GetCount() - 1) : ARowIndex + step;
  for (; index >= 0 && index < FRows->GetCount(); index += step) {
    TQXDatSRow* row = FRows->GetItemsI(index);
    bool accepted = true;
    for (int i = 0; i < FMechanisms->GetCount() && accepted; ++i) {
      TQXDatSMechBase* mech = FMechanisms->GetItemsI(i);
      if (mech->GetLocator() && mech->GetActualActive()) accepted = mech->AcceptRow(row, rvDefault);
    }
    if (accepted) {
      ARowIndex = index;
      return true;
    }
  }
  return false;
}

// A row starts or ends a group where its neighbour differs at the given level. For the keys A A A
// B, the rows are first, middle, last, and then both first and last. With level 0 or no sort, the
// whole view is one group.
TQXDatSGroupPositions TQXDatSView::GetGroupState(int ARecordIndex, int AGroupingLevel) {
  const int count = FRows->GetCount();
  const bool grouped = AGroupingLevel != 0 && FSortingMechanism != nullptr;
  auto differs = [&](int A, int B) {
    return FSortingMechanism->CompareRows(FRows->GetItemsI(A), FRows->GetItemsI(B), AGroupingLevel) != 0;
  };
  // The bounds are tested before comparing, so that differs never gets an index outside the list,
  // even if the caller passes one.
  const bool first = ARecordIndex <= 0 || (grouped && ARecordIndex < count && differs(ARecordIndex - 1, ARecordIndex));
  const bool last =
      ARecordIndex >= count - 1 || (grouped && ARecordIndex >= 0 && differs(ARecordIndex, ARecordIndex + 1));
  TQXDatSGroupPositions result;
  if (first) result.Include(gpFirst);
  if (last) result.Include(gpLast);
  if (!first && !last) result.Include(gpMiddle);
  return result;
}

// The rows are taken first: each deletion may move or remove rows of the view.
void TQXDatSView::DeleteAll(bool AAcceptChanges) {
  TQXDatSRowArray rows;
  for (int i = 0; i < FRows->GetCount(); ++i) rows.push_back(FRows->GetItemsI(i));
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    TQXDatSRow* row = *it;
    const TQXDatSRowState state = row->GetRowState();
    // Worked out before Delete, which changes the state. A row inserted and then edited counts as
    // inserted too, so its prior state is looked at.
    const bool inserted = state == rsInserted || (state == rsEditing && row->GetRowPriorState() == rsInserted);
    // A row already deleted is not deleted again, but its deletion can still be accepted below.
    if (state != rsDeleted) row->Delete();
    // An inserted row leaves its table at once: nothing is left to accept.
    if (AAcceptChanges && !inserted) row->AcceptChanges();
  }
}

// ---------------------------------------------------------------------------------------------
// Copying and storage

void TQXDatSView::DoListInserted() {
  // The source must be linked before activity is checked, because both GetActualActive and Rebuild
  // depend on it. Linking also switches the view off; the deferred step of the load switches it on
  // again.
  if (!FLoadedSourceView.empty()) LinkLoadedSource();
  CheckActiveChanged();
}

// Stored data names the source: a missing one is error 2, one that is this view or takes its
// rows from it (a chain that would run in a circle) cannot be read.
void TQXDatSView::LinkLoadedSource() {
  // The name is taken out of the field as it is used, so the link is tried once and not again when
  // the view later joins another list.
  TQXDatSView* source = GetViewList()->ViewByName(std::exchange(FLoadedSourceView, String()));
  if (source->InSourceChain(this)) QXDatSStorageError(this, 711, {u"SourceView"});
  SetSourceView(source);
}
// Switched off before it leaves, while its table can still be reached by the mechanisms that are
// turned off.
void TQXDatSView::DoListRemoving() { SetActive(false); }

// A source view of another table is taken by name from this view's own list, where the copy of
// a table's views puts it.
void TQXDatSView::Assign(const TQXDatSObject* AObj) {
  // Kept off while the source and the mechanisms are replaced, so that no rebuild runs on a
  // half-copied view. An object that is not a view passes on just the base part, and the view
  // stays off.
  SetActive(false);
  TQXDatSNamedObject::Assign(AObj);
  if (AObj == nullptr || !AObj->InheritsFrom(TQXDatSView::StaticClass())) return;
  const auto* source = static_cast<const TQXDatSView*>(AObj);
  FCreator = source->FCreator;
  TQXDatSView* sourceView = source->FSourceView;
  TQXDatSViewList* list = GetViewList();
  if (sourceView != nullptr && list != nullptr && sourceView->GetOwner() != list) {
    const int index = list->IndexOfName(sourceView->GetName());
    sourceView = index != -1 ? list->GetItemsI(index) : nullptr;
  }
  SetSourceView(sourceView);
  FMechanisms->Assign(source->FMechanisms.get());
  // Has to come last, since SetSourceView switches the view off. The rows are not copied but built
  // from this view's own table.
  SetActive(source->FActive);
}

bool TQXDatSView::IsEqualTo(const TQXDatSObject* AObj) const {
  if (!TQXDatSNamedObject::IsEqualTo(AObj)) return false;
  const auto* other = static_cast<const TQXDatSView*>(AObj);
  // The source views must be the same object; two sources that merely share a name do not make the
  // views equal.
  return FSourceView == other->FSourceView && FMechanisms->IsEqualTo(other->FMechanisms.get());
}

void TQXDatSView::InternalSaveToStorage(TQXStorage* AStorage) {
  TQXDatSNamedObject::InternalSaveToStorage(AStorage);
  AStorage->WriteBoolean(u"Active", FActive, false);
  // The source is stored by its name alone, which LinkLoadedSource looks up in the view's list
  // after loading.
  if (FSourceView != nullptr) AStorage->WriteString(u"SourceView", FSourceView->GetName(), String());
  FMechanisms->SaveToStorage(AStorage);
  FAggregates->SaveToStorage(AStorage);
}

// Activated once the whole graph is loaded: its mechanisms may need what follows it.
void TQXDatSView::InternalLoadFromStorage(TQXStorage* AStorage) {
  SetActive(false);
  TQXDatSNamedObject::InternalLoadFromStorage(AStorage);
  if (AStorage->ReadBoolean(u"Active", false))
    AStorage->DeferAction(u"Active", u"True", [this](const String&, const String&) { SetActive(true); });
  // A view read anew joins its list only after this: the source is linked then.
  FLoadedSourceView = AStorage->ReadString(u"SourceView", String());
  if (!FLoadedSourceView.empty() && GetViewList() != nullptr) LinkLoadedSource();
  FMechanisms->LoadFromStorage(AStorage);
  FAggregates->LoadFromStorage(AStorage);
}

// ---------------------------------------------------------------------------------------------
// TQXDatSViewList

TQXDatSViewList::TQXDatSViewList() : TQXDatSViewList(nullptr) {}

TQXDatSViewList::TQXDatSViewList(TQXDatSTable* ATable)
    : TQXDatSNamedList(ATable, true, TQXDatSNotificationReason::srMetaChange) {}

TClass TQXDatSViewList::GetMemberClass() const { return TQXDatSView::StaticClass(); }

TQXDatSView* TQXDatSViewList::Add(const String& AName) {
  auto* view = new TQXDatSView();
  // Owns the view while it is named and switched on. It is released before AddEx, which takes
  // charge of the view from then on, even on failure. Switching on has no effect yet, as the view
  // gets its table by joining the list.
  std::unique_ptr<TQXDatSView> guard(view);
  view->SetName(AName);
  view->SetActive(true);
  guard.release();
  AddEx(view);
  return view;
}

TQXDatSView* TQXDatSViewList::ViewByName(const String& AName) const {
  return static_cast<TQXDatSView*>(ItemByName(AName));
}

// Finds a view that can serve as an index. It must be up to date and have a sort as its single
// mechanism, as any further one could leave rows out. The exact comparison of kinds also excludes
// a sort that filters at the same time.
TQXDatSView* TQXDatSViewList::FindSortedView(const String& AColumns, TQXSortOptions ARequiredOptions,
                                             TQXSortOptions AProhibitedOptions) {
  for (int i = 0; i < GetCount(); ++i) {
    TQXDatSView* view = GetItemsI(i);
    TQXDatSViewMechList* mechs = view->GetMechanisms();
    if (!view->GetActual() || mechs->GetCount() != 1) continue;
    TQXDatSMechBase* mech = mechs->GetItemsI(0);
    auto* sort = dynamic_cast<IQXDatSMechSort*>(mech);
    if (mech->GetKinds() == TQXDatSMechanismKinds{mkSort} && sort != nullptr &&
        sort->SortingOn(AColumns, ARequiredOptions, AProhibitedOptions))
      return view;
  }
  return nullptr;
}

// Only views that are actually active: an inactive one filled now would pass for up to date
// with its mechanisms switched off.
void TQXDatSViewList::Rebuild() {
  // Index order makes a source ready before the views over it, because SetSourceView moves it in
  // front of them.
  for (int i = 0; i < GetCount(); ++i)
    if (GetItemsI(i)->GetActualActive()) GetItemsI(i)->Rebuild();
}

bool TQXDatSViewList::GetActive() const { return FActive; }

void TQXDatSViewList::SetActive(bool AValue) {
  if (AValue == FActive) return;
  FActive = AValue;
  // Switching off does not visit the views. Each of them finds itself inactive at the next row
  // change and marks itself as outdated.
  if (!AValue) return;
  // A view that missed row changes while the list was off is brought up to date as well.
  for (int i = 0; i < GetCount(); ++i) {
    TQXDatSView* view = GetItemsI(i);
    view->CheckActiveChanged();
    // CheckActiveChanged sees no change in a view that was active before the list went off, since
    // it was never told of the break. The rows it missed are therefore made up for here.
    if (view->GetActualActive() && !view->GetActual()) view->Rebuild();
  }
}

void TQXDatSViewList::Clear() {
  // The views are switched off first, while they are still in the list and have their table.
  for (int i = 0; i < GetCount(); ++i) GetItemsI(i)->SetActive(false);
  TQXDatSNamedList::Clear();
}

void TQXDatSViewList::HandleNotification(const TQXDatSNotifyParam& AParam) {
  if (GetCount() == 0) return;
  // In these modes row notices stop here, so the views are neither updated nor marked as outdated
  // and stay as they are until a rebuild. Other notices, such as changes of structure, still pass.
  if (AParam.FReason == srDataChange) {
    const TQXDatSTable* table = GetTable();
    const TQXDatSHandleMode mode = table != nullptr ? table->GetDataHandleMode() : lmStandard;
    if (mode == lmHavyMove || mode == lmHavyFetching || mode == lmHavyLoading) return;
  }
  TQXDatSNamedList::HandleNotification(AParam);
}

void TQXDatSViewList::Assign(const TQXDatSObject* AObj) {
  // Off during the copy, so that the views do not build one by one as they arrive. Taking over the
  // flag at the end activates and builds them together; without another view list to copy from,
  // the list stays off.
  SetActive(false);
  TQXDatSNamedList::Assign(AObj);
  if (AObj != nullptr && AObj->InheritsFrom(TQXDatSViewList::StaticClass()))
    SetActive(static_cast<const TQXDatSViewList*>(AObj)->FActive);
}

// Views made by the engine itself (indexes, the table's own views) are made again on use.
void TQXDatSViewList::InternalSaveToStorage(TQXStorage* AStorage) {
  TQXDatSObject::InternalSaveToStorage(AStorage);
  for (int i = 0; i < GetCount(); ++i)
    if (GetItemsI(i)->GetCreator() == TQXDatSViewCreator::vcUser) AStorage->SaveObject(GetItemsI(i));
}

}  // namespace Quonix
