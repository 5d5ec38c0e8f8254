// Aggregates of a view: group values, the aggregate, the aggregate list and the data source of
// aggregate expressions.
#include "uQXDatSManager.h"
#include "uQXDatSManager_Internal.h"

namespace Quonix {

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

// No aggregate can be prepared yet, so there is nothing to release.
TQXDatSAggregate::~TQXDatSAggregate() = default;

void TQXDatSAggregate::DoListInserted() { QX_DATS_NOT_BUILT; }
void TQXDatSAggregate::DoListRemoving() { QX_DATS_NOT_BUILT; }
void TQXDatSAggregate::Assign(const TQXDatSObject*) { QX_DATS_NOT_BUILT; }
bool TQXDatSAggregate::IsEqualTo(const TQXDatSObject*) const { QX_DATS_NOT_BUILT; }
void TQXDatSAggregate::InternalSaveToStorage(TQXStorage*) { QX_DATS_NOT_BUILT; }
void TQXDatSAggregate::InternalLoadFromStorage(TQXStorage*) { QX_DATS_NOT_BUILT; }

TQXDatSAggregateList::TQXDatSAggregateList() : TQXDatSAggregateList(nullptr) {}

TQXDatSAggregateList::TQXDatSAggregateList(TQXDatSView* AView)
    : TQXDatSNamedList(AView, true, TQXDatSNotificationReason::srMetaChange) {}

TClass TQXDatSAggregateList::GetMemberClass() const { return TQXDatSAggregate::StaticClass(); }

// The view tells its aggregates of every row it takes, moves or drops and of every rebuild. No
// aggregate can join the list yet, so an empty list has nothing to update.
void TQXDatSAggregateList::RowInserted(int) {
  if (GetCount() > 0) QX_DATS_NOT_BUILT;
}
void TQXDatSAggregateList::RowUpdated(int, int) {
  if (GetCount() > 0) QX_DATS_NOT_BUILT;
}
void TQXDatSAggregateList::RowDeleted(int) {
  if (GetCount() > 0) QX_DATS_NOT_BUILT;
}
void TQXDatSAggregateList::Recalc() {
  if (GetCount() > 0) QX_DATS_NOT_BUILT;
}

int TQXDatSAggregateExpressionDS::GetVarIndex(const String&) { QX_DATS_NOT_BUILT; }
TQXDataType TQXDatSAggregateExpressionDS::GetVarType(int) { QX_DATS_NOT_BUILT; }
TQXExpressionScopeKind TQXDatSAggregateExpressionDS::GetVarScope(int) { QX_DATS_NOT_BUILT; }
Variant TQXDatSAggregateExpressionDS::GetVarData(int) { QX_DATS_NOT_BUILT; }
Variant TQXDatSAggregateExpressionDS::GetSubAggregateValue(int) { QX_DATS_NOT_BUILT; }
int TQXDatSAggregateExpressionDS::GetRowNum() { QX_DATS_NOT_BUILT; }

}  // namespace Quonix
