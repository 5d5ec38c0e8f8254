// Columns, the column list with the row layout, column sublists and the table expression data
// source.
#include "uQXDatSManager.h"
#include "uQXDatSManager_Internal.h"

namespace Quonix {

// ---------------------------------------------------------------------------------------------
// TQXDatSColumn

void TQXDatSColumn::Assign(const TQXDatSObject*) { QX_DATS_NOT_BUILT; }
int TQXDatSColumn::GetIndex() const { QX_DATS_NOT_BUILT; }
void TQXDatSColumn::Notify(const TQXDatSNotifyParam&) { QX_DATS_NOT_BUILT; }
void TQXDatSColumn::DoListInserted() { QX_DATS_NOT_BUILT; }
void TQXDatSColumn::DoListInserting() { QX_DATS_NOT_BUILT; }
void TQXDatSColumn::DoListRemoving() { QX_DATS_NOT_BUILT; }
void TQXDatSColumn::InternalSaveToStorage(TQXStorage*) { QX_DATS_NOT_BUILT; }
void TQXDatSColumn::InternalLoadFromStorage(TQXStorage*) { QX_DATS_NOT_BUILT; }

// ---------------------------------------------------------------------------------------------
// TQXDatSColumnList

TQXDatSColumnList::TQXDatSColumnList() : TQXDatSColumnList(nullptr) {}

TQXDatSColumnList::TQXDatSColumnList(TQXDatSTable* ATable)
    : TQXDatSBindedList(ATable, true, TQXDatSNotificationReason::srMetaChange) {}

TClass TQXDatSColumnList::GetMemberClass() const { return TQXDatSColumn::StaticClass(); }

void TQXDatSColumnList::AddObjectAt(TQXDatSObject*, int) { QX_DATS_NOT_BUILT; }
void TQXDatSColumnList::RemoveAt(int, bool) { QX_DATS_NOT_BUILT; }
void TQXDatSColumnList::Assign(const TQXDatSObject*) { QX_DATS_NOT_BUILT; }
void TQXDatSColumnList::HandleNotification(const TQXDatSNotifyParam&) { QX_DATS_NOT_BUILT; }
void TQXDatSColumnList::InternalSaveToStorage(TQXStorage*) { QX_DATS_NOT_BUILT; }
void TQXDatSColumnList::InternalLoadFromStorage(TQXStorage*) { QX_DATS_NOT_BUILT; }

// ---------------------------------------------------------------------------------------------
// TQXDatSTableExpressionDS

int TQXDatSTableExpressionDS::GetVarIndex(const String&) { QX_DATS_NOT_BUILT; }
TQXDataType TQXDatSTableExpressionDS::GetVarType(int) { QX_DATS_NOT_BUILT; }
TQXExpressionScopeKind TQXDatSTableExpressionDS::GetVarScope(int) { QX_DATS_NOT_BUILT; }
Variant TQXDatSTableExpressionDS::GetVarData(int) { QX_DATS_NOT_BUILT; }
void TQXDatSTableExpressionDS::SetVarData(int, const Variant&) { QX_DATS_NOT_BUILT; }
Variant TQXDatSTableExpressionDS::GetSubAggregateValue(int) { QX_DATS_NOT_BUILT; }
void* TQXDatSTableExpressionDS::GetPosition() { QX_DATS_NOT_BUILT; }
void TQXDatSTableExpressionDS::SetPosition(void*) { QX_DATS_NOT_BUILT; }
int TQXDatSTableExpressionDS::GetRowNum() { QX_DATS_NOT_BUILT; }
String TQXDatSTableExpressionDS::GetDatabase() { QX_DATS_NOT_BUILT; }
String TQXDatSTableExpressionDS::GetUser() { QX_DATS_NOT_BUILT; }

}  // namespace Quonix
