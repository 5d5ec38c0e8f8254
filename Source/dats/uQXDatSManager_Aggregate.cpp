// Aggregates of a view: group values, the aggregate, the aggregate list and the data source of
// aggregate expressions.
#include "uQXDatSManager.h"
#include "uQXDatSManager_Internal.h"
#include "RtlVarCustom.h"
#include "uQXStanUtil.h"

namespace Quonix {

using enum TQXAggregateKind;
using enum TQXDatSAggregateState;

// A new value holds one reference, for the row that makes it; its accumulators start Null.
TQXDatSAggregateValue::TQXDatSAggregateValue(int ACount)
    : FValue(Variant::Null()), FSubValues(static_cast<size_t>(ACount), Variant::Null()) {}

TQXDatSAggregateValue::TQXDatSAggregateValue(const TQXDatSAggregateValue* AValue)
    : FValue(AValue->FValue), FSubValues(AValue->FSubValues) {}

TQXDatSAggregateValue::~TQXDatSAggregateValue() = default;

void TQXDatSAggregateValue::Clear() {
  FValue = Variant::Null();
  std::fill(FSubValues.begin(), FSubValues.end(), Variant::Null());
}

void TQXDatSAggregateValue::AddRef() { ++FRefCnt; }

void TQXDatSAggregateValue::RemRef() {
  if (--FRefCnt == 0) delete this;
}

int TQXDatSAggregateValue::GetRefs() const { return FRefCnt; }

// ---------------------------------------------------------------------------------------------
// Accumulating

namespace {

bool IsNullArg(const Variant& AValue) { return VarIsNull(AValue) || VarIsEmpty(AValue); }

// Adds AValue to a group's accumulators by the rule of its kind; nulls are ignored. A sum counts
// its values as an average does, so that taking the last one out leaves Null again.
void IncAggVals(TQXAggregateKind AKind, const Variant& AValue, Variant& AResult, Variant* ACount) {
  const bool isNull = IsNullArg(AValue);
  switch (AKind) {
    case akSum:
    case akAvg:
      if (isNull) return;
      if (VarIsNull(AResult))
        AResult = AValue;
      else
        QXFixFMTBcdAdd(AResult, AValue, AResult);
      *ACount = VarIsNull(*ACount) ? Variant(1) : *ACount + Variant(1);
      return;
    case akCount:
      if (!isNull) AResult = VarIsNull(AResult) ? Variant(1) : AResult + Variant(1);
      return;
    case akMin:
    case akMax:
      if (isNull) return;
      if (VarIsNull(AResult))
        AResult = AValue;
      else if (VarCompareValue(AResult, AValue) ==
               (AKind == akMin ? TVariantRelationship::vrGreaterThan : TVariantRelationship::vrLessThan))
        AResult = AValue;
      return;
    case akFirst:
      if (!isNull && VarIsNull(AResult)) AResult = AValue;
      return;
    case akLast:
      if (!isNull) AResult = AValue;
      return;
  }
}

// Whether subtracting gives exactly what adding up the rest gives: integers, currency and BCD
// add exactly; floating-point values (and anything else) do not, so their groups add up again.
bool IsExactNumber(const Variant& AValue) {
  switch (AValue.VarType()) {
    case varSmallint: case varInteger: case varShortInt: case varByte: case varWord: case varLongWord:
    case varInt64: case varCurrency:
      return true;
    default: return VarIsFMTBcd(AValue);
  }
}

// Takes a value back out of a group's accumulators. False when that cannot be done exactly: a
// sum that is not exact, or the group's minimum or maximum going (the next one is unknown).
bool DecAggVals(TQXAggregateKind AKind, const Variant& AValue, Variant& AResult, Variant* ACount) {
  if (IsNullArg(AValue)) return true;
  switch (AKind) {
    case akSum:
    case akAvg:
      if (VarIsNull(*ACount) || VarIsNull(AResult)) return false;
      if (*ACount == Variant(1)) {
        AResult = Variant::Null();
        *ACount = Variant::Null();
        return true;
      }
      if (!IsExactNumber(AResult) || !IsExactNumber(AValue)) return false;
      QXFixFMTBcdSub(AResult, AValue, AResult);
      *ACount = *ACount - Variant(1);
      return true;
    case akCount:
      if (VarIsNull(AResult)) return false;
      AResult = AResult == Variant(1) ? Variant::Null() : AResult - Variant(1);
      return true;
    case akMin:
    case akMax:
      return !VarIsNull(AResult) &&
             VarCompareValue(AResult, AValue) ==
                 (AKind == akMin ? TVariantRelationship::vrLessThan : TVariantRelationship::vrGreaterThan);
    case akFirst:
    case akLast: return false;
  }
  return false;
}

// A new group value for the rows of AAggregate, held by the rows it is attached to only.
struct TNewValue {
  TQXDatSAggregateValue* FValue;
  explicit TNewValue(int ACount) : FValue(new TQXDatSAggregateValue(ACount)) {}
  ~TNewValue() { FValue->RemRef(); }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// TQXDatSAggregate: properties

TQXDatSAggregate::TQXDatSAggregate(const String& AName, const String& AExpression, int AGroupingLevel) {
  if (!AName.empty()) SetName(AName);
  FExpression = AExpression;
  FGroupingLevel = AGroupingLevel < 0 ? 0 : AGroupingLevel;
  FActive = true;
}

// The slot is given back while the view is still known.
TQXDatSAggregate::~TQXDatSAggregate() {
  Unprepare();
  DetachFromList();
}

String TQXDatSAggregate::GetExpression() const { return FExpression; }
int TQXDatSAggregate::GetGroupingLevel() const { return FGroupingLevel; }
bool TQXDatSAggregate::GetActive() const { return FActive; }

// A changed aggregate stays inactive (and unprepared) until it is activated again.
void TQXDatSAggregate::SetExpression(const String& AValue) {
  if (AValue == FExpression) return;
  FExpression = AValue;
  FActive = false;
  CheckActiveChanged();
}

void TQXDatSAggregate::SetGroupingLevel(int AValue) {
  if (AValue < 0 || AValue == FGroupingLevel) return;
  FGroupingLevel = AValue;
  FActive = false;
  CheckActiveChanged();
}

void TQXDatSAggregate::SetActive(bool AValue) {
  if (AValue == FActive) return;
  FActive = AValue;
  CheckActiveChanged();
}

bool TQXDatSAggregate::GetActualActive() const {
  TQXDatSView* view = GetView();
  return FActive && view != nullptr && GetOwner() == view->GetAggregates() && view->GetActualActive();
}

void TQXDatSAggregate::CheckActiveChanged() {
  const bool actual = GetActualActive();
  if (actual == FPrevActualActive) return;
  Unprepare();
  FPrevActualActive = actual;
  if (actual) Update();
}

TQXDataType TQXDatSAggregate::GetDataType() const {
  return FEvaluator ? FEvaluator->GetDataType() : TQXDataType::dtUnknown;
}

Variant TQXDatSAggregate::GetValue(int ARow) const {
  if (!FState.Contains(agPrepared)) return Variant::Unassigned();
  TQXDatSAggregateValue* value = GetRows()->FetchAggregate(ARow, FValueIndex);
  return value != nullptr ? value->FValue : Variant::Null();
}

TQXDatSView* TQXDatSAggregate::GetView() const { return GetOwnerByClass<TQXDatSView>(); }

TQXDatSRowListWithAggregates* TQXDatSAggregate::GetRows() const {
  TQXDatSView* view = GetView();
  return view != nullptr ? static_cast<TQXDatSRowListWithAggregates*>(view->GetRows()) : nullptr;
}

IQXDatSMechSort* TQXDatSAggregate::GetSortMech() const {
  TQXDatSView* view = GetView();
  return view != nullptr ? view->GetSortingMechanism() : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Preparing

// Column sorts group by up to their column count, an expression sort by its one key; a row-id
// sort and an unsorted view form one group only.
bool TQXDatSAggregate::GroupingFits() const {
  IQXDatSMechSort* sort = GetSortMech();
  int maxLevel = 0;
  if (sort != nullptr) switch (sort->GetSortSource()) {
      case TQXDatSMechSortSource::ssColumns: maxLevel = sort->GetSortColumnList()->GetCount(); break;
      case TQXDatSMechSortSource::ssExpression: maxLevel = 1; break;
      default: break;
    }
  return FGroupingLevel <= maxLevel;
}

void TQXDatSAggregate::Prepare() {
  if (FState.Contains(agPrepared)) return;
  FState = TQXDatSAggregateStates();
  TQXDatSView* view = GetView();
  QX_ASSERT(view != nullptr);
  if (!GroupingFits()) QXDatSError(this, 31, {GetName()});
  try {
    IPtr<IQXStanExpressionParser> parser;
    QXCreateInterface(parser);
    IPtr<IQXStanExpressionDataSource> source =
        MakeIntf<TQXDatSAggregateExpressionDS, IQXStanExpressionDataSource>(view, this);
    FEvaluator = parser->Prepare(source.Get(), FExpression, TQXExpressionOptions(),
                                 TQXParserOptions{TQXParserOption::poAggregate, TQXParserOption::poDefaultExpr},
                                 String());
    FDataSource = FEvaluator->GetDataSource().Get();
    FSubAggregates.resize(static_cast<size_t>(FEvaluator->GetSubAggregateCount()));
    FSubAggregateValues = 0;
    for (size_t i = 0; i < FSubAggregates.size(); ++i) {
      TQXDatSSubAggregate& sub = FSubAggregates[i];
      sub.FKind = FEvaluator->GetSubAggregateKind(static_cast<int>(i));
      sub.FValueIndex = FSubAggregateValues++;
      sub.FCountIndex = sub.FKind == akAvg || sub.FKind == akSum ? FSubAggregateValues++ : -1;
      if (sub.FKind == akMin || sub.FKind == akMax) FState.Include(agMinMax);
      if (sub.FKind == akFirst || sub.FKind == akLast) FOrdered = true;
    }
    FValueIndex = GetRows()->AllocateAggregate();
    FState.Include(agPrepared);
  } catch (...) {
    FEvaluator = nullptr;
    FDataSource = nullptr;
    FSubAggregates.clear();
    FOrdered = false;
    FState = TQXDatSAggregateStates();
    throw;
  }
}

void TQXDatSAggregate::Unprepare() {
  if (!FState.Contains(agPrepared)) return;
  FState = TQXDatSAggregateStates();
  FSubAggregates.clear();
  FOrdered = false;
  FEvaluator = nullptr;
  FDataSource = nullptr;
  FCurrentRow = -1;
  FCurrentValue = nullptr;
  if (TQXDatSRowListWithAggregates* rows = GetRows())
    rows->DeleteAggregate(FValueIndex);
  else
    FValueIndex = -1;
}

void TQXDatSAggregate::Update() {
  if (!FState.Contains(agActual) && GetActualActive()) CalcAll();
}

void TQXDatSAggregate::Recalc() {
  if (GetActualActive())
    CalcAll();
  else
    FState.Exclude(agActual);
}

// ---------------------------------------------------------------------------------------------
// Calculating

// Finding the view walks the owner chain: a handler does it once and hands its rows and sort on.
TQXDatSAggregate::TContext TQXDatSAggregate::Context() const { return Context(GetView()); }

TQXDatSAggregate::TContext TQXDatSAggregate::Context(TQXDatSView* AView) {
  return {static_cast<TQXDatSRowListWithAggregates*>(AView->GetRows()), AView->GetSortingMechanism()};
}

TQXDatSAggregateValue* TQXDatSAggregate::ValueAt(const TContext& AAt, int APosition) const {
  return AAt.Rows->FetchAggregate(APosition, FValueIndex);
}

void TQXDatSAggregate::SetCurrentRow(const TContext& AAt, int APosition, TQXDatSAggregateValue* AValue) {
  FCurrentRow = APosition;
  FCurrentValue = AValue;
  FDataSource->SetPosition(AAt.Rows->GetItemsI(APosition));
}

bool TQXDatSAggregate::SameGroup(const TContext& AAt, int APosition1, int APosition2) const {
  if (FGroupingLevel == 0 || AAt.Sort == nullptr) return true;
  // The view's kept keys mostly tell without reading the two rows.
  if (const int equal = AAt.Sort->KeysEqual(AAt.Rows, APosition1, APosition2, FGroupingLevel); equal != -1)
    return equal == 1;
  return AAt.Sort->CompareRows(AAt.Rows->GetItemsI(APosition1), AAt.Rows->GetItemsI(APosition2), FGroupingLevel) ==
         0;
}

void TQXDatSAggregate::Accumulate(TQXDatSAggregateSlot& ASlot, TQXDatSAggregateValue* AValue) {
  if (FSubAggregates.empty()) return;
  Variant* args = ASlot.Args(static_cast<int>(FSubAggregates.size()));
  for (size_t i = 0; i < FSubAggregates.size(); ++i) {
    const TQXDatSSubAggregate& sub = FSubAggregates[i];
    args[i] = FEvaluator->EvaluateSubAggregateArg(static_cast<int>(i));
    IncAggVals(sub.FKind, args[i], AValue->FSubValues[static_cast<size_t>(sub.FValueIndex)],
               sub.FCountIndex >= 0 ? &AValue->FSubValues[static_cast<size_t>(sub.FCountIndex)] : nullptr);
  }
}

// A failing step leaves the accumulators half changed; the caller then adds the group up again.
bool TQXDatSAggregate::Withdraw(const TQXDatSAggregateSlot& ASlot, TQXDatSAggregateValue* AValue) {
  if (FOrdered) return false;
  if (FSubAggregates.empty()) return true;
  const Variant* args = ASlot.Args();
  if (args == nullptr) return false;
  try {
    for (size_t i = 0; i < FSubAggregates.size(); ++i) {
      const TQXDatSSubAggregate& sub = FSubAggregates[i];
      if (!DecAggVals(sub.FKind, args[i], AValue->FSubValues[static_cast<size_t>(sub.FValueIndex)],
                      sub.FCountIndex >= 0 ? &AValue->FSubValues[static_cast<size_t>(sub.FCountIndex)] : nullptr))
        return false;
    }
  } catch (const Exception&) {
    return false;
  }
  return true;
}

// A sort that no longer supports the grouping level (the view's sort changed) unprepares the
// aggregate before it compares rows past the sort's columns. A failure leaves it unprepared and
// inactive: otherwise every rebuild of its view would fail on it again.
// It runs only while the aggregate is actually active. A rebuild of a view that has just become
// active prepares it without passing CheckActiveChanged, so the state is noted here: otherwise
// leaving the view (or going inactive) would look like no change and keep the view's slot.
void TQXDatSAggregate::CalcAll() {
  try {
    if (FState.Contains(agPrepared)) {
      if (GroupingFits())
        GetRows()->ClearAggregate(FValueIndex);
      else
        Unprepare();
    }
    Prepare();
    FPrevActualActive = true;
    const TContext at = Context();
    const int count = at.Rows->GetCount();
    TQXDatSAggregateValue* value = nullptr;
    for (int j = 0; j < count; ++j) {
      TQXDatSAggregateSlot& slot = at.Rows->AggregateSlot(j, FValueIndex);
      if (j == 0 || !SameGroup(at, j, j - 1)) {
        TNewValue fresh(FSubAggregateValues);
        slot.Attach(fresh.FValue);
        value = fresh.FValue;
      } else {
        slot.Attach(value);
      }
    }
    if (count > 0) CalcGroup(at, 0, count - 1, -1);
    FState.Include(agActual);
  } catch (...) {
    Unprepare();
    FActive = FPrevActualActive = false;
    throw;
  }
}

// The expression of a group is evaluated on the first row of each run of its value.
void TQXDatSAggregate::CalcGroup(const TContext& AAt, int AFirst, int ALast, int AExcluded) {
  std::vector<std::pair<int, TQXDatSAggregateValue*>> runs;
  for (int j = AFirst; j <= ALast; ++j) {
    if (j == AExcluded) continue;
    TQXDatSAggregateSlot& slot = AAt.Rows->AggregateSlot(j, FValueIndex);
    SetCurrentRow(AAt, j, slot.FValue);
    Accumulate(slot, slot.FValue);
    if (runs.empty() || runs.back().second != slot.FValue) runs.emplace_back(j, slot.FValue);
  }
  for (const auto& [position, value] : runs) {
    SetCurrentRow(AAt, position, value);
    value->FValue = FEvaluator->Evaluate();
  }
}

// The group's value is kept only when every row of the group holds it and no row outside does:
// a row that changed its group in place still holds its former group's value.
void TQXDatSAggregate::ClearGroup(const TContext& AAt, int APosition, int& AFirst, int& ALast) {
  AFirst = APosition;
  ALast = APosition;
  while (AFirst > 0 && SameGroup(AAt, AFirst - 1, AFirst)) --AFirst;
  while (ALast < AAt.Rows->GetCount() - 1 && SameGroup(AAt, ALast + 1, ALast)) ++ALast;
  TQXDatSAggregateValue* kept = ValueAt(AAt, AFirst);
  for (int j = AFirst; j <= ALast && kept != nullptr; ++j)
    if (ValueAt(AAt, j) != kept) kept = nullptr;
  if (kept != nullptr && kept->GetRefs() != ALast - AFirst + 1) kept = nullptr;
  if (kept == nullptr) {
    TNewValue fresh(FSubAggregateValues);
    for (int j = AFirst; j <= ALast; ++j) AAt.Rows->AttachAggregate(j, FValueIndex, fresh.FValue);
    return;
  }
  kept->Clear();
}

// ---------------------------------------------------------------------------------------------
// Row changes

// The view hands rows to its aggregates only while it is actually active, so the aggregate's
// own switch and state tell whether it keeps its values up.
bool TQXDatSAggregate::Maintained() {
  if (FActive && FState.Contains(agPrepared) && FState.Contains(agActual)) return true;
  FState.Exclude(agActual);
  return false;
}

// A first or last value depends on where the row lands in its group, so such a group is
// recalculated; every other kind takes the row's arguments in any order.
void TQXDatSAggregate::RowInserted(const TContext& AAt, int APosition) {
  if (!Maintained()) return;
  TQXDatSAggregateValue* value = nullptr;
  if (APosition > 0 && SameGroup(AAt, APosition, APosition - 1))
    value = ValueAt(AAt, APosition - 1);
  else if (APosition < AAt.Rows->GetCount() - 1 && SameGroup(AAt, APosition, APosition + 1))
    value = ValueAt(AAt, APosition + 1);
  TQXDatSAggregateSlot& slot = AAt.Rows->AggregateSlot(APosition, FValueIndex);
  if (value != nullptr) {
    slot.Attach(value);
  } else {
    TNewValue fresh(FSubAggregateValues);
    slot.Attach(fresh.FValue);
    value = fresh.FValue;
  }
  if (FOrdered) {
    int first, last;
    ClearGroup(AAt, APosition, first, last);
    CalcGroup(AAt, first, last, -1);
    return;
  }
  SetCurrentRow(AAt, APosition, value);
  Accumulate(slot, value);
  value->FValue = FEvaluator->Evaluate();
}

// The row takes out the arguments it was counted with, not its values now: those may differ (an
// edit that takes it out of a filter). The group is the rows holding the row's value, not the
// rows equal to its key: that key may have changed too. A group that cannot take the row out
// exactly is recalculated without it.
void TQXDatSAggregate::RowDeleted(const TContext& AAt, int APosition) {
  if (!Maintained()) return;
  TQXDatSAggregateSlot* slot = AAt.Rows->FindAggregateSlot(APosition, FValueIndex);
  if (slot == nullptr) return;
  TQXDatSAggregateValue* value = slot->FValue;
  if (value != nullptr && value->GetRefs() > 1) {
    if (Withdraw(*slot, value)) {
      SetCurrentRow(AAt, APosition > 0 && ValueAt(AAt, APosition - 1) == value ? APosition - 1 : APosition + 1, value);
      value->FValue = FEvaluator->Evaluate();
    } else {
      RecalcHolders(AAt, value, APosition, APosition);
    }
  }
  slot->Reset();
}

// The rows holding AValue lie in one run through APosition; each row's slot is looked up once.
// They add up in their order, as a recalculation adds them.
void TQXDatSAggregate::RecalcHolders(const TContext& AAt, TQXDatSAggregateValue* AValue, int APosition,
                                     int AExcluded) {
  std::vector<std::pair<int, TQXDatSAggregateSlot*>> run;
  for (int j = APosition - 1; j >= 0; --j) {
    TQXDatSAggregateSlot* slot = AAt.Rows->FindAggregateSlot(j, FValueIndex);
    if (slot == nullptr || slot->FValue != AValue) break;
    run.emplace_back(j, slot);
  }
  std::reverse(run.begin(), run.end());
  run.emplace_back(APosition, &AAt.Rows->AggregateSlot(APosition, FValueIndex));
  for (int j = APosition + 1; j < AAt.Rows->GetCount(); ++j) {
    TQXDatSAggregateSlot* slot = AAt.Rows->FindAggregateSlot(j, FValueIndex);
    if (slot == nullptr || slot->FValue != AValue) break;
    run.emplace_back(j, slot);
  }
  AValue->Clear();
  int evaluated = -1;
  for (const auto& [position, slot] : run) {
    if (position == AExcluded) continue;
    if (evaluated == -1) evaluated = position;
    SetCurrentRow(AAt, position, AValue);
    Accumulate(*slot, AValue);
  }
  if (evaluated == -1) return;
  SetCurrentRow(AAt, evaluated, AValue);
  AValue->FValue = FEvaluator->Evaluate();
}

// The row moved with its entry: it takes its arguments out of the group it held and adds its
// values now to the group of the neighbour it equals (a new group when it equals neither).
void TQXDatSAggregate::RowUpdated(const TContext& AAt, int ANewPosition, int AOldPosition) {
  if (!Maintained()) return;
  TQXDatSAggregateSlot* slot = AAt.Rows->FindAggregateSlot(ANewPosition, FValueIndex);
  TQXDatSAggregateValue* former = slot != nullptr ? slot->FValue : nullptr;
  if (former == nullptr || FOrdered) {
    RecalcAround(AAt, ANewPosition, AOldPosition);
    return;
  }
  const int count = AAt.Rows->GetCount();
  TQXDatSAggregateValue* joined = nullptr;
  if (ANewPosition > 0 && SameGroup(AAt, ANewPosition, ANewPosition - 1))
    joined = ValueAt(AAt, ANewPosition - 1);
  else if (ANewPosition < count - 1 && SameGroup(AAt, ANewPosition, ANewPosition + 1))
    joined = ValueAt(AAt, ANewPosition + 1);
  // Where the rest of the former group lies: next to the row's former place, which the move
  // shifted by one place at most.
  int holder = -1;
  if (joined != former && former->GetRefs() > 1)
    for (const int position : {AOldPosition - 1, AOldPosition, AOldPosition + 1, ANewPosition - 1, ANewPosition + 1})
      if (position >= 0 && position < count && position != ANewPosition && ValueAt(AAt, position) == former) {
        holder = position;
        break;
      }
  if (joined != former && former->GetRefs() > 1 && holder == -1) {
    RecalcAround(AAt, ANewPosition, AOldPosition);
    return;
  }
  const bool exact = Withdraw(*slot, former);
  if (joined == nullptr && former->GetRefs() == 1) {
    // Alone before and after: its group is its own value again.
    joined = former;
    former->Clear();
  } else if (joined == nullptr) {
    TNewValue fresh(FSubAggregateValues);
    slot->Attach(fresh.FValue);
    joined = fresh.FValue;
  } else {
    slot->Attach(joined);
  }
  if (joined == former && !exact && former->GetRefs() > 1) {
    RecalcHolders(AAt, former, ANewPosition, -1);
  } else {
    SetCurrentRow(AAt, ANewPosition, joined);
    Accumulate(*slot, joined);
    joined->FValue = FEvaluator->Evaluate();
  }
  if (holder == -1) return;
  if (!exact) {
    RecalcHolders(AAt, former, holder, -1);
  } else {
    SetCurrentRow(AAt, holder, former);
    former->FValue = FEvaluator->Evaluate();
  }
}

// The groups around the row's former place (the rows on both sides of it, which may be a group
// it left in place) and the group it joined.
void TQXDatSAggregate::RecalcAround(const TContext& AAt, int ANewPosition, int AOldPosition) {
  const int count = AAt.Rows->GetCount();
  int doneFirst = -1, doneLast = -2;
  auto recalc = [&](int APosition) {
    if (APosition < 0 || APosition >= count || (APosition >= doneFirst && APosition <= doneLast)) return;
    int first, last;
    ClearGroup(AAt, APosition, first, last);
    CalcGroup(AAt, first, last, -1);
    doneFirst = first;
    doneLast = last;
  };
  recalc(ANewPosition);
  recalc(AOldPosition - 1);
  recalc(AOldPosition);
  recalc(AOldPosition + 1);
}

// Read while the expression is evaluated on the current row.
Variant TQXDatSAggregate::GetSubAggregateValue(int AIndex) {
  TQXDatSAggregateValue* value = FCurrentValue;
  if (value == nullptr) return Variant::Null();
  const TQXDatSSubAggregate& sub = FSubAggregates[static_cast<size_t>(AIndex)];
  const Variant& result = value->FSubValues[static_cast<size_t>(sub.FValueIndex)];
  if (VarIsNull(result) || VarIsEmpty(result)) return Variant::Null();
  if (sub.FKind != akAvg) return result;
  const Variant& count = value->FSubValues[static_cast<size_t>(sub.FCountIndex)];
  if (VarIsNull(count)) return Variant::Null();
  Variant average;
  QXFixFMTBcdDiv(result, count, average);
  return average;
}

// ---------------------------------------------------------------------------------------------
// Shared lifetime

void TQXDatSAggregate::CountRef(int AInit) {
  QX_ASSERT(AInit >= 0);
  if (FRefs == -1) FRefs = AInit;
}

void TQXDatSAggregate::AddRef() {
  if (FRefs != -1) ++FRefs;
}

void TQXDatSAggregate::RemRef() {
  if (FRefs <= 0) return;
  if (--FRefs == 0) delete this;
}

bool TQXDatSAggregate::GetIsRefCounted() const { return FRefs != -1; }

// ---------------------------------------------------------------------------------------------
// List membership, copying and storage

void TQXDatSAggregate::DoListInserted() { CheckActiveChanged(); }
void TQXDatSAggregate::DoListRemoving() { SetActive(false); }

void TQXDatSAggregate::Assign(const TQXDatSObject* AObj) {
  TQXDatSNamedObject::Assign(AObj);
  if (AObj == nullptr || !AObj->InheritsFrom(TQXDatSAggregate::StaticClass())) return;
  const auto* source = static_cast<const TQXDatSAggregate*>(AObj);
  SetExpression(source->FExpression);
  SetGroupingLevel(source->FGroupingLevel);
  SetActive(source->FActive);
}

bool TQXDatSAggregate::IsEqualTo(const TQXDatSObject* AObj) const {
  if (!TQXDatSNamedObject::IsEqualTo(AObj)) return false;
  const auto* other = static_cast<const TQXDatSAggregate*>(AObj);
  return FExpression == other->FExpression && FGroupingLevel == other->FGroupingLevel && FActive == other->FActive;
}

void TQXDatSAggregate::InternalSaveToStorage(TQXStorage* AStorage) {
  TQXDatSNamedObject::InternalSaveToStorage(AStorage);
  AStorage->WriteBoolean(u"Active", FActive, false);
  AStorage->WriteString(u"Expression", FExpression, String());
  AStorage->WriteInteger(u"GroupingLevel", FGroupingLevel, 0);
}

// Activated once the whole graph is loaded: the view's sort and rows come after.
void TQXDatSAggregate::InternalLoadFromStorage(TQXStorage* AStorage) {
  SetActive(false);
  TQXDatSNamedObject::InternalLoadFromStorage(AStorage);
  if (AStorage->ReadBoolean(u"Active", false))
    AStorage->DeferAction(u"Active", u"True", [this](const String&, const String&) { SetActive(true); });
  SetExpression(AStorage->ReadString(u"Expression", String()));
  SetGroupingLevel(std::max(0, AStorage->ReadInteger(u"GroupingLevel", 0)));
}

// ---------------------------------------------------------------------------------------------
// TQXDatSAggregateList

TQXDatSAggregateList::TQXDatSAggregateList() : TQXDatSAggregateList(nullptr) {}

TQXDatSAggregateList::TQXDatSAggregateList(TQXDatSView* AView)
    : TQXDatSNamedList(AView, true, TQXDatSNotificationReason::srMetaChange) {}

TClass TQXDatSAggregateList::GetMemberClass() const { return TQXDatSAggregate::StaticClass(); }

TQXDatSAggregate* TQXDatSAggregateList::Add(const String& AName, const String& AExpression, int AGroupingLevel) {
  auto* aggregate = new TQXDatSAggregate(AName, AExpression, AGroupingLevel);
  AddEx(aggregate);
  return aggregate;
}

TQXDatSAggregate* TQXDatSAggregateList::AggregateByName(const String& AName) const {
  return static_cast<TQXDatSAggregate*>(ItemByName(AName));
}

// In list order: an aggregate reads the values of those before it. The view calls these on its
// own list: its rows and sort are read once for all. A new row's entry and its neighbour's are
// looked up after the group comparison: their loads start first.
void TQXDatSAggregateList::RowInserted(int APosition) {
  if (GetCount() == 0) return;
  const TQXDatSAggregate::TContext at = TQXDatSAggregate::Context(static_cast<TQXDatSView*>(GetOwner()));
  at.Rows->PrefetchAggregate(APosition - 1);
  at.Rows->PrefetchAggregate(APosition);
  for (int i = 0; i < GetCount(); ++i) GetItemsI(i)->RowInserted(at, APosition);
}
void TQXDatSAggregateList::RowUpdated(int ANewPosition, int AOldPosition) {
  if (GetCount() == 0) return;
  const TQXDatSAggregate::TContext at = TQXDatSAggregate::Context(static_cast<TQXDatSView*>(GetOwner()));
  for (int i = 0; i < GetCount(); ++i) GetItemsI(i)->RowUpdated(at, ANewPosition, AOldPosition);
}
void TQXDatSAggregateList::RowDeleted(int APosition) {
  if (GetCount() == 0) return;
  const TQXDatSAggregate::TContext at = TQXDatSAggregate::Context(static_cast<TQXDatSView*>(GetOwner()));
  for (int i = 0; i < GetCount(); ++i) GetItemsI(i)->RowDeleted(at, APosition);
}
void TQXDatSAggregateList::Update() {
  for (int i = 0; i < GetCount(); ++i) GetItemsI(i)->Update();
}
void TQXDatSAggregateList::Recalc() {
  for (int i = 0; i < GetCount(); ++i) GetItemsI(i)->Recalc();
}

// ---------------------------------------------------------------------------------------------
// TQXDatSAggregateExpressionDS

TQXDatSAggregateExpressionDS::TQXDatSAggregateExpressionDS(TQXDatSView* AView, TQXDatSAggregate* AAggregate)
    : TQXDatSTableExpressionDS(AView->GetTable()), FView(AView), FTable(AView->GetTable()), FAggregate(AAggregate) {}

// A name that is not a column names one of the view's aggregates: column count + its position.
int TQXDatSAggregateExpressionDS::GetVarIndex(const String& AName) {
  const int index = TQXDatSTableExpressionDS::GetVarIndex(AName);
  if (index != -1) return index;
  const int aggregate = FView->GetAggregates()->IndexOfName(AName);
  return aggregate == -1 ? -1 : FTable->GetColumns()->GetCount() + aggregate;
}

TQXDataType TQXDatSAggregateExpressionDS::GetVarType(int AIndex) {
  const int columns = FTable->GetColumns()->GetCount();
  if (AIndex < columns) return TQXDatSTableExpressionDS::GetVarType(AIndex);
  return FView->GetAggregates()->GetItemsI(AIndex - columns)->GetDataType();
}

TQXExpressionScopeKind TQXDatSAggregateExpressionDS::GetVarScope(int AIndex) {
  if (AIndex < FTable->GetColumns()->GetCount()) return TQXDatSTableExpressionDS::GetVarScope(AIndex);
  return TQXExpressionScopeKind::ckAgg;
}

Variant TQXDatSAggregateExpressionDS::GetVarData(int AIndex) {
  const int columns = FTable->GetColumns()->GetCount();
  if (AIndex < columns) return TQXDatSTableExpressionDS::GetVarData(AIndex);
  return FView->GetAggregates()->GetItemsI(AIndex - columns)->GetValue(FAggregate->FCurrentRow);
}

// An aggregate's value has no typed form: it is read as a Variant.
void TQXDatSAggregateExpressionDS::GetVarRaw(int AIndex, TQXExpressionRawValue& AValue) {
  if (AIndex < FTable->GetColumns()->GetCount())
    TQXDatSTableExpressionDS::GetVarRaw(AIndex, AValue);
  else
    AValue.FKind = TQXExpressionRawKind::rkVariant;
}

Variant TQXDatSAggregateExpressionDS::GetSubAggregateValue(int AIndex) {
  return FAggregate->GetSubAggregateValue(AIndex);
}

int TQXDatSAggregateExpressionDS::GetRowNum() { return FAggregate->FCurrentRow + 1; }

}  // namespace Quonix
