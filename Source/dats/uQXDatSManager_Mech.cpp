// View mechanisms: sort, row state, range, distinct, filter, error, details, nested rows, master
// and parent; the view's mechanism list.
#include "uQXDatSManager.h"
#include "uQXDatSManager_Internal.h"

namespace Quonix {

// ---------------------------------------------------------------------------------------------
// Shared helpers

namespace {

using enum TQXDatSNotificationKind;
using enum TQXDatSNotificationReason;
using enum TQXSortOption;
using enum TQXCompareDataOption;
using enum TQXLocateOption;
using enum TQXDatSMechSortSource;

// Unique and primary sorts are the same sort for matching.
TQXSortOptions NormalizeUnique(TQXSortOptions AOptions) {
  if (AOptions.Contains(soUnique) || AOptions.Contains(soPrimary)) AOptions += TQXSortOptions{soUnique, soPrimary};
  return AOptions;
}

// The ordering options a sort lends to its comparisons (case aside).
TQXCompareDataOptions OrderOptions(TQXSortOptions AOptions) {
  TQXCompareDataOptions result;
  if (AOptions.Contains(soNullFirst)) result.Include(coNullFirst);
  if (AOptions.Contains(soDescNullLast)) result.Include(coDescNullLast);
  if (AOptions.Contains(soDescending)) result.Include(coDescending);
  if (AOptions.Contains(soNoSymbols)) result.Include(coNoSymbols);
  return result;
}

// The options of a sort's own comparisons.
TQXCompareDataOptions SortCompareOptions(TQXSortOptions AOptions) {
  TQXCompareDataOptions result = OrderOptions(AOptions);
  if (AOptions.Contains(soNoCase)) result.Include(coNoCase);
  return result;
}

// The required options lie within the sort's and the prohibited ones share nothing with them.
bool OptionsMatch(TQXSortOptions AOwn, TQXSortOptions ARequired, TQXSortOptions AProhibited) {
  const TQXSortOptions own = NormalizeUnique(AOwn);
  return NormalizeUnique(ARequired).SubsetOf(own) && (NormalizeUnique(AProhibited) * own).Empty();
}

// Integer kinds that fit 64 bits signed, read for comparing in place; false for other types.
bool ReadInteger(TQXDataType AType, const void* AData, int64_t& AValue) {
  switch (AType) {
    case TQXDataType::dtSByte: AValue = QXDatSReadRaw<int8_t>(AData); return true;
    case TQXDataType::dtInt16: AValue = QXDatSReadRaw<int16_t>(AData); return true;
    case TQXDataType::dtInt32: AValue = QXDatSReadRaw<int32_t>(AData); return true;
    case TQXDataType::dtInt64:
    case TQXDataType::dtCurrency: AValue = QXDatSReadRaw<int64_t>(AData); return true;
    case TQXDataType::dtByte: AValue = QXDatSReadRaw<uint8_t>(AData); return true;
    case TQXDataType::dtUInt16: AValue = QXDatSReadRaw<uint16_t>(AData); return true;
    case TQXDataType::dtUInt32: AValue = QXDatSReadRaw<uint32_t>(AData); return true;
    default: return false;
  }
}

// Both lists absent or empty, or the same columns in the same order.
bool SameColumns(const TQXDatSColumnSublist* A, const TQXDatSColumnSublist* B) {
  const int countA = A != nullptr ? A->GetCount() : 0, countB = B != nullptr ? B->GetCount() : 0;
  if (countA != countB) return false;
  for (int i = 0; i < countA; ++i)
    if (A->GetItemsI(i) != B->GetItemsI(i)) return false;
  return true;
}

// One Boolean per member of a set, named by the member without its prefix of APrefixLength.
template <class E>
void WriteSet(TQXStorage* AStorage, TQXSet<E> ASet, size_t APrefixLength) {
  for (int i = 0; i < QXEnumCountOf(E{}); ++i)
    if (ASet.Contains(static_cast<E>(i)))
      AStorage->WriteBoolean(GetEnumName(static_cast<E>(i)).substr(APrefixLength), true, false);
}

template <class E>
TQXSet<E> ReadSet(TQXStorage* AStorage, size_t APrefixLength) {
  TQXSet<E> result;
  for (int i = 0; i < QXEnumCountOf(E{}); ++i)
    if (AStorage->ReadBoolean(GetEnumName(static_cast<E>(i)).substr(APrefixLength), false))
      result.Include(static_cast<E>(i));
  return result;
}

IPtr<IQXStanExpressionEvaluator> PrepareExpression(TQXDatSTable* ATable, const String& AExpression,
                                                   TQXExpressionOptions AOptions, TQXParserOption AParserOption) {
  IPtr<IQXStanExpressionParser> parser;
  QXCreateInterface(parser);
  IPtr<IQXStanExpressionDataSource> source = MakeIntf<TQXDatSTableExpressionDS, IQXStanExpressionDataSource>(ATable);
  return parser->Prepare(source.Get(), AExpression, AOptions, TQXParserOptions{AParserOption}, String());
}

// The sort in force of the mechanism's view, or nil.
IQXDatSMechSort* ViewSort(const TQXDatSMechBase* AMech) {
  TQXDatSView* view = AMech->GetView();
  return view != nullptr ? view->GetSortingMechanism() : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TQXDatSMechBase

bool TQXDatSMechBase::GetActive() const { return FActive; }

void TQXDatSMechBase::SetActive(bool AValue) {
  if (AValue == FActive) return;
  FActive = AValue;
  CheckActiveChanged();
}

bool TQXDatSMechBase::GetLocator() const { return FLocator; }
void TQXDatSMechBase::SetLocator(bool AValue) { FLocator = AValue; }
TQXDatSMechanismKinds TQXDatSMechBase::GetKinds() const { return FKinds; }

TQXDatSView* TQXDatSMechBase::GetView() const {
  TQXDatSObject* list = GetOwner();
  TQXDatSObject* view = list != nullptr ? list->GetOwner() : nullptr;
  return view != nullptr && view->InheritsFrom(TQXDatSView::StaticClass()) ? static_cast<TQXDatSView*>(view) : nullptr;
}

TQXDatSViewList* TQXDatSMechBase::GetViewList() const {
  TQXDatSView* view = GetView();
  return view != nullptr ? view->GetViewList() : nullptr;
}

TQXDatSTable* TQXDatSMechBase::GetTable() const {
  TQXDatSView* view = GetView();
  return view != nullptr ? view->GetTable() : nullptr;
}

bool TQXDatSMechBase::GetActualActive() const {
  TQXDatSView* view = GetView();
  return FActive && view != nullptr && view->GetActualActive();
}

// A failed preparation passes on with the recorded activity unchanged: the next check prepares
// again.
void TQXDatSMechBase::CheckActiveChanged() {
  if (GetActualActive() == FPrevActualActive) return;
  DoActiveChanged();
  FPrevActualActive = GetActualActive();
}

void TQXDatSMechBase::SettingChanged() {
  if (FActive) SetActive(false);
}

void TQXDatSMechBase::DoActiveChanged() {
  if (!FLocator) Notify(snMechanismStateChanged, srMetaChange, QXDatSParam(this), 0);
}

bool TQXDatSMechBase::GetRowsRange(TQXDatSRowListBase*&, int&, int&) { return false; }
bool TQXDatSMechBase::AcceptRow(TQXDatSRow*, TQXDatSRowVersion) { return true; }
void TQXDatSMechBase::PostProcess(TQXDatSRowListBase*) {}

void TQXDatSMechBase::Assign(const TQXDatSObject* AObj) {
  if (AObj != nullptr && AObj->InheritsFrom(TQXDatSMechBase::StaticClass()))
    SetActive(static_cast<const TQXDatSMechBase*>(AObj)->FActive);
}

void TQXDatSMechBase::DoListInserted() { CheckActiveChanged(); }
void TQXDatSMechBase::DoListRemoving() { SetActive(false); }
void TQXDatSMechBase::DoListRemoved(TQXDatSObject*) { CheckActiveChanged(); }

void TQXDatSMechBase::InternalSaveToStorage(TQXStorage* AStorage) {
  TQXDatSObject::InternalSaveToStorage(AStorage);
  AStorage->WriteBoolean(u"Active", FActive, false);
  AStorage->WriteBoolean(u"Locator", FLocator, false);
}

// Switched on again once the whole graph is loaded: what it needs (its view, columns, relations)
// may only follow it in the stored file.
void TQXDatSMechBase::InternalLoadFromStorage(TQXStorage* AStorage) {
  SetActive(false);
  const bool active = AStorage->ReadBoolean(u"Active", false);
  SetActive(active);
  if (active)
    AStorage->DeferAction(u"Active", u"True", [this](const String&, const String&) {
      SetActive(true);
      CheckActiveChanged();
    });
  FLocator = AStorage->ReadBoolean(u"Locator", false);
  TQXDatSObject::InternalLoadFromStorage(AStorage);
}

// ---------------------------------------------------------------------------------------------
// TQXDatSMechSort. Its interface is not counted: the mechanism lives as long as its list keeps it.

TQXDatSMechSort::TQXDatSMechSort() { SetKinds(TQXDatSMechanismKinds{TQXDatSMechanismKind::mkSort}); }

TQXDatSMechSort::TQXDatSMechSort(const String& AColumns, const String& ADescColumns, const String& ACaseInsColumns,
                                 TQXSortOptions AOptions)
    : TQXDatSMechSort() {
  FCaseInsensitiveColumns = ACaseInsColumns;
  FColumns = AColumns;
  FDescendingColumns = ADescColumns;
  FSortOptions = AOptions;
  FSortOptionsChanged = !AOptions.Empty();
  SetActive(true);
}

TQXDatSMechSort::TQXDatSMechSort(const String& AExpression, TQXSortOptions AOptions) : TQXDatSMechSort() {
  FSortOptions = AOptions;
  FExpression = AExpression;
  FSortOptionsChanged = !AOptions.Empty();
  SetActive(true);
}

HRESULT TQXDatSMechSort::QueryInterface(const TGUID& AIID, void** AObj) {
  if (AIID == IQXDatSMechSort::IID) {
    *AObj = static_cast<IQXDatSMechSort*>(this);
    return S_OK;
  }
  if (AIID == IInterface::IID) {
    *AObj = static_cast<IInterface*>(this);
    return S_OK;
  }
  *AObj = nullptr;
  return E_NOINTERFACE;
}
int32_t TQXDatSMechSort::_AddRef() { return -1; }
int32_t TQXDatSMechSort::_Release() { return -1; }

String TQXDatSMechSort::GetColumns() const { return FColumns; }
String TQXDatSMechSort::GetExpression() const { return FExpression; }
String TQXDatSMechSort::GetDescendingColumns() const { return FDescendingColumns; }
String TQXDatSMechSort::GetCaseInsensitiveColumns() const { return FCaseInsensitiveColumns; }
TQXDatSUniqueConstraint* TQXDatSMechSort::GetUniqueKey() const { return FUniqueKey; }

void TQXDatSMechSort::SetColumns(const String& AValue) {
  if (AValue == FColumns) return;
  FColumns = AValue;
  FExpression.clear();
  SettingChanged();
}

void TQXDatSMechSort::SetExpression(const String& AValue) {
  if (AValue == FExpression) return;
  FExpression = AValue;
  FColumns.clear();
  FDescendingColumns.clear();
  FCaseInsensitiveColumns.clear();
  SettingChanged();
}

void TQXDatSMechSort::SetDescendingColumns(const String& AValue) {
  if (AValue == FDescendingColumns) return;
  FDescendingColumns = AValue;
  SettingChanged();
}

void TQXDatSMechSort::SetCaseInsensitiveColumns(const String& AValue) {
  if (AValue == FCaseInsensitiveColumns) return;
  FCaseInsensitiveColumns = AValue;
  SettingChanged();
}

void TQXDatSMechSort::SetSortOptions(TQXSortOptions AValue) {
  if (AValue == FSortOptions) return;
  FSortOptions = AValue;
  FSortOptionsChanged = true;
  SettingChanged();
}

TQXSortOptions TQXDatSMechSort::GetSortOptions() { return FSortOptions; }
TQXDatSColumnSublist* TQXDatSMechSort::GetSortColumnList() { return &FColumnList; }
TQXDatSColumnSublist* TQXDatSMechSort::GetSortDescendingColumnList() { return FDescendingColumnList.get(); }
TQXDatSColumnSublist* TQXDatSMechSort::GetSortCaseInsensitiveColumnList() { return FCaseInsensitiveColumnList.get(); }
TQXDatSMechSortSource TQXDatSMechSort::GetSortSource() { return FSortSource; }

TQXDatSRowListBase* TQXDatSMechSort::GetSortedRows() {
  TQXDatSView* view = GetView();
  return view != nullptr ? view->GetRows() : nullptr;
}

bool TQXDatSMechSort::IsUnique() const { return FSortOptions.Contains(soUnique) || FSortOptions.Contains(soPrimary); }

TQXCompareDataOptions TQXDatSMechSort::CompareOptions() const { return SortCompareOptions(FSortOptions); }

// Everything is resolved into locals first: a name or expression that fails leaves the sort as
// it was, and the error passes on.
void TQXDatSMechSort::Prepare() {
  TQXDatSTable* table = GetTable();
  FUniqueKey = nullptr;
  const TQXDatSMechSortSource source = !FExpression.empty()                       ? ssExpression
                                       : FColumns.empty() || FColumns == u"#" ? ssRowId
                                                                                  : ssColumns;
  TQXSortOptions options = FSortOptions;
  if (!FSortOptionsChanged && !table->GetCaseSensitive()) options.Include(soNoCase);
  IPtr<IQXStanExpressionEvaluator> evaluator;
  TQXDatSColumnSublist columns;
  std::unique_ptr<TQXDatSColumnSublist> desc, caseIns;
  if (source == ssColumns) {
    desc = std::make_unique<TQXDatSColumnSublist>();
    caseIns = std::make_unique<TQXDatSColumnSublist>();
    if (!FDescendingColumns.empty()) desc->Fill(this, FDescendingColumns);
    if (!FCaseInsensitiveColumns.empty()) caseIns->Fill(this, FCaseInsensitiveColumns);
    // The column list's suffixes add to the two lists filled from their own settings.
    TQXDatSColumnSublist descSuffix, caseInsSuffix;
    columns.Fill(this, FColumns, &descSuffix, &caseInsSuffix);
    for (int i = 0; i < descSuffix.GetCount(); ++i)
      if (desc->IndexOf(descSuffix.GetItemsI(i)) == -1) desc->Add(descSuffix.GetItemsI(i));
    for (int i = 0; i < caseInsSuffix.GetCount(); ++i)
      if (caseIns->IndexOf(caseInsSuffix.GetItemsI(i)) == -1) caseIns->Add(caseInsSuffix.GetItemsI(i));
    if (desc->GetCount() == 0) desc.reset();
    if (caseIns->GetCount() == 0) caseIns.reset();
  } else if (source == ssExpression) {
    evaluator = PrepareExpression(table, FExpression, TQXExpressionOptions(), TQXParserOption::poDefaultExpr);
  }
  FSortSource = source;
  FSortOptions = options;
  FColumnList.Clear();
  for (int i = 0; i < columns.GetCount(); ++i) FColumnList.Add(columns.GetItemsI(i));
  FDescendingColumnList = std::move(desc);
  FCaseInsensitiveColumnList = std::move(caseIns);
  FEvaluator = std::move(evaluator);
}

void TQXDatSMechSort::Unprepare() {
  FColumnList.Clear();
  FDescendingColumnList.reset();
  FCaseInsensitiveColumnList.reset();
  FEvaluator = nullptr;
  FUniqueKey = nullptr;
}

void TQXDatSMechSort::DoActiveChanged() {
  if (GetActualActive())
    Prepare();
  else
    Unprepare();
  TQXDatSMechBase::DoActiveChanged();
}

void TQXDatSMechSort::HandleNotification(const TQXDatSNotifyParam& AParam) {
  if (AParam.FKind == snObjectRemoved && FUniqueKey != nullptr &&
      QXDatSParamObj<TQXDatSObject>(AParam.FParam1) == reinterpret_cast<TQXDatSObject*>(FUniqueKey))
    FUniqueKey = nullptr;
  if (AParam.FReason != srMetaChange || !GetActualActive()) return;
  const bool affected =
      FColumnList.HandleNotification(AParam) ||
      (FDescendingColumnList != nullptr && FDescendingColumnList->HandleNotification(AParam)) ||
      (FCaseInsensitiveColumnList != nullptr && FCaseInsensitiveColumnList->HandleNotification(AParam)) ||
      (FEvaluator && FEvaluator->HandleNotification(AParam.FKind, AParam.FReason, AParam.FParam1, AParam.FParam2));
  if (affected) SetActive(false);
}

int TQXDatSMechSort::CompareRows(TQXDatSRow* ARow1, TQXDatSRow* ARow2, int AColumnCount,
                                 TQXCompareDataOptions AOptions) {
  int result = 0;
  if (FSortSource == ssColumns) {
    TQXDatSCompareRowsCache cache;
    result = ARow1->CompareRows(&FColumnList, FDescendingColumnList.get(), FCaseInsensitiveColumnList.get(),
                                AColumnCount, ARow2, nullptr, TQXDatSRowVersion::rvCurrent, AOptions - coCache, cache);
  } else if (FSortSource == ssExpression) {
    result = ARow1->CompareRowsExp(FEvaluator.Get(), ARow2, TQXDatSRowVersion::rvCurrent, AOptions);
  }
  // The row ids make a full comparison of a non-unique sort total.
  if (result == 0 && (FSortSource == ssRowId || (AColumnCount == -1 && !IsUnique())) && ARow1 != ARow2)
    result = ARow1->GetRowID() < ARow2->GetRowID() ? -1 : 1;
  return result;
}

int TQXDatSMechSort::CompareRows(TQXDatSRow* ARow1, TQXDatSRow* ARow2, int AColumnCount) {
  return CompareRows(ARow1, ARow2, AColumnCount, CompareOptions());
}

// A column sort reads each row's keys once into one array and sorts that: the comparisons then
// skip the per-comparison column lookups and value reads. The order is the one CompareRows gives.
void TQXDatSMechSort::SortByKeys(TQXDatSRowListBase* AList) {
  const int count = AList->GetCount(), columns = FColumnList.GetCount();
  struct TKey {
    const void* FData;
    int64_t FInt;  // integer kinds up to 64 bits, compared in place
    int32_t FLen;
    bool FNull;
  };
  std::vector<TQXCompareDataOptions> options(static_cast<size_t>(columns));
  std::vector<int> indexes(static_cast<size_t>(columns));
  std::vector<TQXDataType> types(static_cast<size_t>(columns));
  for (int c = 0; c < columns; ++c) {
    TQXDatSColumn* column = FColumnList.GetItemsI(c);
    // Reference columns take no part in comparisons; they are left to the general path.
    if (column->GetDataType() >= TQXDataType::dtRowSetRef && column->GetDataType() <= TQXDataType::dtParentRowRef) {
      using TCompare = int (TQXDatSMechSort::*)(TQXDatSRow*, TQXDatSRow*, int, TQXCompareDataOptions);
      AList->Sort(TQXCompareRowsProc(this, static_cast<TCompare>(&TQXDatSMechSort::CompareRows)), CompareOptions());
      return;
    }
    indexes[c] = column->GetIndex();
    types[c] = column->GetDataType();
    options[c] = CompareOptions();
    if (FDescendingColumnList != nullptr && FDescendingColumnList->IndexOf(column) != -1) options[c].Include(coDescending);
    if (FCaseInsensitiveColumnList != nullptr && FCaseInsensitiveColumnList->IndexOf(column) != -1)
      options[c].Include(coNoCase);
  }
  std::vector<TKey> keys(static_cast<size_t>(count) * static_cast<size_t>(columns));
  TQXDatSRowArray rows(static_cast<size_t>(count));
  std::vector<uint32_t> order(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    TQXDatSRow* row = AList->GetItemsI(i);
    rows[i] = row;
    order[i] = static_cast<uint32_t>(i);
    for (int c = 0; c < columns; ++c) {
      void* data = nullptr;
      uint32_t len = 0;
      const bool null = !row->GetData(indexes[c], TQXDatSRowVersion::rvCurrent, data, 0, len, false);
      int64_t value = 0;
      const bool integer = !null && ReadInteger(types[c], data, value);
      keys[static_cast<size_t>(i) * columns + c] = {integer ? nullptr : data, value, static_cast<int32_t>(len), null};
    }
  }
  std::vector<char> descending(static_cast<size_t>(columns));
  for (int c = 0; c < columns; ++c) descending[c] = options[c].Contains(coDescending);
  const bool rowIdTie = !IsUnique();
  std::sort(order.begin(), order.end(), [&](uint32_t A, uint32_t B) {
    TQXDatSRow* row = rows[A];
    const TKey* a = &keys[size_t{A} * columns];
    const TKey* b = &keys[size_t{B} * columns];
    for (int c = 0; c < columns; ++c) {
      int result;
      if (a[c].FNull || b[c].FNull)
        result = row->CompareNulls(a[c].FNull, b[c].FNull, options[c]);
      else if (a[c].FData == nullptr)
        result = descending[c] ? (a[c].FInt < b[c].FInt) - (a[c].FInt > b[c].FInt)
                               : (a[c].FInt > b[c].FInt) - (a[c].FInt < b[c].FInt);
      else
        result = row->CompareData(indexes[c], a[c].FData, a[c].FLen, b[c].FData, b[c].FLen, options[c]);
      if (result != 0) return result < 0;
    }
    return rowIdTie && row->GetRowID() < rows[B]->GetRowID();
  });
  TQXDatSRowArray sorted(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) sorted[i] = rows[order[i]];
  AList->Reorder(sorted);
}

void TQXDatSMechSort::Sort(TQXDatSRowListBase* AList) {
  using TCompare = int (TQXDatSMechSort::*)(TQXDatSRow*, TQXDatSRow*, int, TQXCompareDataOptions);
  const TQXCompareRowsProc compare(this, static_cast<TCompare>(&TQXDatSMechSort::CompareRows));
  if (FSortSource == ssColumns)
    SortByKeys(AList);
  else
    AList->Sort(compare, CompareOptions());
  if (IsUnique() && FSortSource != ssRowId) AList->CheckDuplicates(compare, CompareOptions());
}

void TQXDatSMechSort::RemoveDuplicates(TQXDatSRowListBase* AList, int AColumnCount) {
  using TCompare = int (TQXDatSMechSort::*)(TQXDatSRow*, TQXDatSRow*, int, TQXCompareDataOptions);
  AList->RemoveDuplicates(TQXCompareRowsProc(this, static_cast<TCompare>(&TQXDatSMechSort::CompareRows)),
                          AColumnCount, CompareOptions());
}

bool TQXDatSMechSort::SortingOn(const String& AColumns, TQXSortOptions ARequiredOptions,
                                TQXSortOptions AProhibitedOptions) {
  const bool optionsMatch = OptionsMatch(FSortOptions, ARequiredOptions, AProhibitedOptions);
  if (FSortSource == ssExpression) return false;
  if (FSortSource == ssRowId) return AColumns == u"#" && optionsMatch;
  if (!optionsMatch || AColumns.empty() || AColumns == u"#") return false;
  TQXDatSColumnSublist columns, desc, caseIns;
  columns.Fill(this, AColumns, &desc, &caseIns);
  return FColumnList.Matches(&columns, -1) && SameColumns(FDescendingColumnList.get(), &desc) &&
         SameColumns(FCaseInsensitiveColumnList.get(), &caseIns);
}

bool TQXDatSMechSort::SortingOn(TQXDatSColumnSublist* AColumnList, int AColumnCount,
                                TQXSortOptions ARequiredOptions, TQXSortOptions AProhibitedOptions) {
  return FSortSource == ssColumns && OptionsMatch(FSortOptions, ARequiredOptions, AProhibitedOptions) &&
         (AColumnList == nullptr || FColumnList.Matches(AColumnList, AColumnCount));
}

int TQXDatSMechSort::SearchCompare(TQXDatSRow* ARow, TQXDatSRow* AKeyRow, TQXDatSColumnSublist* AKeyColumnList,
                                   TQXDatSColumnSublist* AKeyColumnList2, int AKeyColumnCount,
                                   TQXCompareDataOptions AOptions, bool ARowIdTie, TQXDatSRowVersion AVersion,
                                   TQXDatSCompareRowsCache& ACache) {
  int result = 0;
  if (FSortSource == ssColumns)
    result = ARow->CompareRows(AKeyColumnList, FDescendingColumnList.get(), FCaseInsensitiveColumnList.get(),
                               AKeyColumnCount, AKeyRow, AKeyColumnList2, AVersion, AOptions, ACache);
  else if (FSortSource == ssExpression)
    result = ARow->CompareRowsExp(FEvaluator.Get(), AKeyRow, AVersion, AOptions - coCache);
  // A key row of its own (a view's scratch row) may carry the very identifier searched for.
  if (result == 0 && ARowIdTie && ARow != AKeyRow)
    result = ARow->GetRowID() < AKeyRow->GetRowID() ? -1 : ARow->GetRowID() > AKeyRow->GetRowID() ? 1 : 0;
  return result;
}

int TQXDatSMechSort::Search(TQXDatSRowListBase* AList, TQXDatSRow* AKeyRow, TQXDatSColumnSublist* AKeyColumnList,
                            TQXDatSColumnSublist* AKeyColumnList2, int AKeyColumnCount, TQXLocateOptions AOptions,
                            int& AIndex, bool& AFound, TQXDatSRowVersion ARowVersion) {
  TQXCompareDataOptions options = OrderOptions(FSortOptions) + coCache;
  if (AOptions.Contains(loNoCase)) options.Include(coNoCase);
  if (AOptions.Contains(loPartial)) options.Include(coPartial);
  TQXDatSColumnSublist* keyColumns = AKeyColumnList != nullptr ? AKeyColumnList : &FColumnList;
  const bool rowIdTie = FSortSource == ssRowId || (AOptions.Contains(loUseRowID) && !IsUnique());
  const bool exclude = AOptions.Contains(loExcludeKeyRow);
  TQXDatSCompareRowsCache cache;
  auto compareAt = [&](int AIdx) {
    return SearchCompare(AList->GetItemsI(AIdx), AKeyRow, keyColumns, AKeyColumnList2, AKeyColumnCount, options,
                         rowIdTie, ARowVersion, cache);
  };
  const int count = AList->GetCount();
  int low = 0, high = count - 1, mid = -1, result = 0;
  bool skipped = false;
  AIndex = -1;
  AFound = false;
  while (low <= high) {
    mid = (low + high) / 2;
    if (exclude && AList->GetItemsI(mid) == AKeyRow) {
      if (mid < high) {
        ++mid;
      } else if (mid > low) {
        --mid;
      } else {
        skipped = true;
        result = -1;
        --mid;
        break;
      }
    }
    result = compareAt(mid);
    if (result > 0) {
      high = mid - 1;
    } else if (result < 0) {
      low = mid + 1;
    } else {
      // The key row itself never ends a run it is excluded from.
      auto equalAt = [&](int AIdx) {
        return AIdx >= 0 && AIdx < count && !(exclude && AList->GetItemsI(AIdx) == AKeyRow) && compareAt(AIdx) == 0;
      };
      auto stepOver = [&](int AIdx, int AStep) {
        return exclude && AIdx >= 0 && AIdx < count && AList->GetItemsI(AIdx) == AKeyRow ? AIdx + AStep : AIdx;
      };
      const int step = AOptions.Contains(loLast) ? 1 : -1;
      for (int next = stepOver(mid + step, step); equalAt(next); next = stepOver(next + step, step)) mid = next;
      AFound = true;
      result = 0;
      break;
    }
  }
  if (low >= count)
    AIndex = count;
  else if (high < 0)
    AIndex = -1;
  else if (mid < 0)
    AIndex = low;
  else {
    AIndex = mid;
    if ((skipped || result == -1) && (AOptions.Contains(loNearest) || AOptions.Contains(loLast))) AIndex = mid + 1;
  }
  return result;
}

void TQXDatSMechSort::Assign(const TQXDatSObject* AObj) {
  if (AObj != nullptr && AObj->InheritsFrom(TQXDatSMechSort::StaticClass())) {
    const auto* src = static_cast<const TQXDatSMechSort*>(AObj);
    SetExpression(src->FExpression);
    SetColumns(src->FColumns);
    SetDescendingColumns(src->FDescendingColumns);
    SetCaseInsensitiveColumns(src->FCaseInsensitiveColumns);
    SetSortOptions(src->FSortOptions);
    FSortOptionsChanged = src->FSortOptionsChanged;
  }
  TQXDatSMechBase::Assign(AObj);
}

bool TQXDatSMechSort::IsEqualTo(const TQXDatSObject* AObj) const {
  if (!TQXDatSMechBase::IsEqualTo(AObj)) return false;
  const auto* other = static_cast<const TQXDatSMechSort*>(AObj);
  return FColumns == other->FColumns && FDescendingColumns == other->FDescendingColumns &&
         FCaseInsensitiveColumns == other->FCaseInsensitiveColumns && FSortOptions == other->FSortOptions &&
         FExpression == other->FExpression;
}

void TQXDatSMechSort::InternalSaveToStorage(TQXStorage* AStorage) {
  TQXDatSMechBase::InternalSaveToStorage(AStorage);
  AStorage->WriteString(u"Expression", FExpression, String());
  AStorage->WriteString(u"Columns", FColumns, String());
  AStorage->WriteString(u"DescendingColumns", FDescendingColumns, String());
  AStorage->WriteString(u"CaseInsensitiveColumns", FCaseInsensitiveColumns, String());
  WriteSet(AStorage, FSortOptions, 2);
}

void TQXDatSMechSort::InternalLoadFromStorage(TQXStorage* AStorage) {
  TQXDatSMechBase::InternalLoadFromStorage(AStorage);
  const bool active = GetActive();
  // Expression first: each setter clears the other source, so whichever was stored survives.
  SetExpression(AStorage->ReadString(u"Expression", String()));
  const String columns = AStorage->ReadString(u"Columns", String());
  if (!columns.empty()) SetColumns(columns);
  SetDescendingColumns(AStorage->ReadString(u"DescendingColumns", String()));
  SetCaseInsensitiveColumns(AStorage->ReadString(u"CaseInsensitiveColumns", String()));
  SetSortOptions(ReadSet<TQXSortOption>(AStorage, 2));
  SetActive(active);
}

// ---------------------------------------------------------------------------------------------
// TQXDatSMechRowState

TQXDatSMechRowState::TQXDatSMechRowState() { SetKinds(TQXDatSMechanismKinds{TQXDatSMechanismKind::mkFilter}); }

TQXDatSMechRowState::TQXDatSMechRowState(TQXDatSRowStates AStates) : TQXDatSMechRowState() {
  FRowStates = AStates;
  SetActive(true);
}

TQXDatSRowStates TQXDatSMechRowState::GetRowStates() const { return FRowStates; }

void TQXDatSMechRowState::SetRowStates(TQXDatSRowStates AValue) {
  if (AValue == FRowStates) return;
  FRowStates = AValue;
  SettingChanged();
}

bool TQXDatSMechRowState::AcceptRow(TQXDatSRow* ARow, TQXDatSRowVersion) {
  return FRowStates.Contains(ARow->GetRowState());
}

void TQXDatSMechRowState::Assign(const TQXDatSObject* AObj) {
  if (AObj != nullptr && AObj->InheritsFrom(TQXDatSMechRowState::StaticClass()))
    SetRowStates(static_cast<const TQXDatSMechRowState*>(AObj)->FRowStates);
  TQXDatSMechBase::Assign(AObj);
}

bool TQXDatSMechRowState::IsEqualTo(const TQXDatSObject* AObj) const {
  return TQXDatSMechBase::IsEqualTo(AObj) && FRowStates == static_cast<const TQXDatSMechRowState*>(AObj)->FRowStates;
}

void TQXDatSMechRowState::InternalSaveToStorage(TQXStorage* AStorage) {
  TQXDatSMechBase::InternalSaveToStorage(AStorage);
  WriteSet(AStorage, FRowStates, 2);
}

void TQXDatSMechRowState::InternalLoadFromStorage(TQXStorage* AStorage) {
  TQXDatSMechBase::InternalLoadFromStorage(AStorage);
  const bool active = GetActive();
  SetRowStates(ReadSet<TQXDatSRowState>(AStorage, 2));
  SetActive(active);
}

// ---------------------------------------------------------------------------------------------
// TQXDatSMechRange

// Both counts -1 (all key columns), both bounds inclusive.
TQXDatSMechRange::TQXDatSMechRange() { SetKinds(TQXDatSMechanismKinds{TQXDatSMechanismKind::mkFilter}); }

TQXDatSRow* TQXDatSMechRange::GetBottom() const { return FBottom; }
TQXDatSRow* TQXDatSMechRange::GetTop() const { return FTop; }
bool TQXDatSMechRange::GetBottomExclusive() const { return FBottomExclusive; }
bool TQXDatSMechRange::GetTopExclusive() const { return FTopExclusive; }
IQXDatSMechSort* TQXDatSMechRange::GetSortMech() const { return FSortMech; }
int TQXDatSMechRange::GetBottomColumnCount() const { return FBottomColumnCount; }
int TQXDatSMechRange::GetTopColumnCount() const { return FTopColumnCount; }
TQXDatSColumnSublist* TQXDatSMechRange::GetBottomColumnList() const { return FBottomColumnList; }
TQXDatSColumnSublist* TQXDatSMechRange::GetTopColumnList() const { return FTopColumnList; }

void TQXDatSMechRange::SetBottom(TQXDatSRow* AValue) {
  if (AValue == FBottom) return;
  FBottom = AValue;
  SettingChanged();
}

void TQXDatSMechRange::SetTop(TQXDatSRow* AValue) {
  if (AValue == FTop) return;
  FTop = AValue;
  SettingChanged();
}

void TQXDatSMechRange::SetBottomExclusive(bool AValue) {
  if (AValue == FBottomExclusive) return;
  FBottomExclusive = AValue;
  SettingChanged();
}

void TQXDatSMechRange::SetTopExclusive(bool AValue) {
  if (AValue == FTopExclusive) return;
  FTopExclusive = AValue;
  SettingChanged();
}

void TQXDatSMechRange::SetSortMech(IQXDatSMechSort* AValue) {
  FSortMech = AValue;
  SettingChanged();
}

void TQXDatSMechRange::SetBottomColumnCount(int AValue) {
  if (AValue == FBottomColumnCount) return;
  FBottomColumnCount = AValue;
  SettingChanged();
}

void TQXDatSMechRange::SetTopColumnCount(int AValue) {
  if (AValue == FTopColumnCount) return;
  FTopColumnCount = AValue;
  SettingChanged();
}

void TQXDatSMechRange::SetBounds(TQXDatSRow* ARow, TQXDatSColumnSublist* AColumnList) {
  FBottom = FTop = ARow;
  FBottomColumnList = FTopColumnList = AColumnList;
}

bool TQXDatSMechRange::NoRangeNoRecords() const { return false; }

void TQXDatSMechRange::DoActiveChanged() {
  if (GetActualActive() && FSortMech == nullptr) FSortMech = ViewSort(this);
  TQXDatSMechBase::DoActiveChanged();
}

bool TQXDatSMechRange::AcceptRow(TQXDatSRow* ARow, TQXDatSRowVersion AVersion) {
  if (FSortMech == nullptr) return !NoRangeNoRecords();
  const TQXCompareDataOptions options = SortCompareOptions(FSortMech->GetSortOptions());
  TQXDatSColumnSublist* columns = FSortMech->GetSortColumnList();
  auto compare = [&](TQXDatSRow* ABound, TQXDatSColumnSublist* ABoundColumns, int ACount) {
    TQXDatSCompareRowsCache cache;
    return ARow->CompareRows(columns, FSortMech->GetSortDescendingColumnList(),
                             FSortMech->GetSortCaseInsensitiveColumnList(), ACount, ABound, ABoundColumns, AVersion,
                             options, cache);
  };
  if (FBottom != nullptr) {
    const int result = compare(FBottom, FBottomColumnList, FBottomColumnCount);
    if (result < 0 || (result == 0 && FBottomExclusive)) return false;
  }
  if (FTop != nullptr) {
    const int result = compare(FTop, FTopColumnList, FTopColumnCount);
    if (result > 0 || (result == 0 && FTopExclusive)) return false;
  }
  return true;
}

// The bounds may take one row too many at each end; AcceptRow still tests each row. Only a list
// in the sort's order can be searched (a source view's rows, not the table's).
bool TQXDatSMechRange::GetRowsRange(TQXDatSRowListBase*& AList, int& AFrom, int& ATo) {
  if (FSortMech != nullptr && (FBottom != nullptr || FTop != nullptr)) {
    if (AList != FSortMech->GetSortedRows()) return false;
    TQXLocateOptions options{loNearest};
    if (FSortMech->GetSortOptions().Contains(soNoCase)) options.Include(loNoCase);
    bool found = false;
    if (FBottom != nullptr) {
      int index = 0;
      const int result = FSortMech->Search(AList, FBottom, nullptr, FBottomColumnList, FBottomColumnCount, options,
                                           index, found, TQXDatSRowVersion::rvDefault);
      AFrom = std::max(0, result > 0 ? index - 1 : index);
    }
    if (FTop != nullptr) {
      int index = 0;
      FSortMech->Search(AList, FTop, nullptr, FTopColumnList, FTopColumnCount, options + loLast, index, found,
                        TQXDatSRowVersion::rvDefault);
      ATo = std::min(index, AList->GetCount() - 1);
    }
    return true;
  }
  if (NoRangeNoRecords()) {
    AFrom = 0;
    ATo = -1;
    return true;
  }
  return false;
}

void TQXDatSMechRange::Assign(const TQXDatSObject* AObj) {
  if (AObj != nullptr && AObj->InheritsFrom(TQXDatSMechRange::StaticClass())) {
    const auto* src = static_cast<const TQXDatSMechRange*>(AObj);
    TQXDatSTable* table = GetTable();
    // Rows of this mechanism's own table are not carried over: they would be another copy's.
    auto carried = [table](TQXDatSRow* ARow) {
      return ARow != nullptr && (table == nullptr || ARow->GetTable() != table) ? ARow : nullptr;
    };
    SetBottom(carried(src->FBottom));
    SetTop(carried(src->FTop));
    SetBottomExclusive(src->FBottomExclusive);
    SetTopExclusive(src->FTopExclusive);
    SetBottomColumnCount(src->FBottomColumnCount);
    SetTopColumnCount(src->FTopColumnCount);
    SetSortMech(src->FSortMech);
  }
  TQXDatSMechBase::Assign(AObj);
}

bool TQXDatSMechRange::IsEqualTo(const TQXDatSObject* AObj) const {
  if (!TQXDatSMechBase::IsEqualTo(AObj)) return false;
  const auto* other = static_cast<const TQXDatSMechRange*>(AObj);
  return FSortMech == other->FSortMech && FBottomExclusive == other->FBottomExclusive &&
         FTopExclusive == other->FTopExclusive && FBottomColumnCount == other->FBottomColumnCount &&
         FTopColumnCount == other->FTopColumnCount;
}

void TQXDatSMechRange::InternalSaveToStorage(TQXStorage* AStorage) {
  TQXDatSMechBase::InternalSaveToStorage(AStorage);
  AStorage->WriteBoolean(u"BottomExclusive", FBottomExclusive, false);
  AStorage->WriteBoolean(u"TopExclusive", FTopExclusive, false);
  AStorage->WriteInteger(u"BottomColumnCount", FBottomColumnCount, -1);
  AStorage->WriteInteger(u"TopColumnCount", FTopColumnCount, -1);
}

void TQXDatSMechRange::InternalLoadFromStorage(TQXStorage* AStorage) {
  TQXDatSMechBase::InternalLoadFromStorage(AStorage);
  const bool active = GetActive();
  SetBottomExclusive(AStorage->ReadBoolean(u"BottomExclusive", false));
  SetTopExclusive(AStorage->ReadBoolean(u"TopExclusive", false));
  SetBottomColumnCount(AStorage->ReadInteger(u"BottomColumnCount", -1));
  SetTopColumnCount(AStorage->ReadInteger(u"TopColumnCount", -1));
  SetActive(active);
}

// ---------------------------------------------------------------------------------------------
// TQXDatSMechDistinct

TQXDatSMechDistinct::TQXDatSMechDistinct() {
  SetKinds(TQXDatSMechanismKinds{TQXDatSMechanismKind::mkFilter, TQXDatSMechanismKind::mkPost});
}

TQXDatSMechDistinct::TQXDatSMechDistinct(int AColumnCount) : TQXDatSMechDistinct() {
  FColumnCount = AColumnCount;
  SetActive(true);
}

IQXDatSMechSort* TQXDatSMechDistinct::GetSortMech() const { return FSortMech; }
int TQXDatSMechDistinct::GetColumnCount() const { return FColumnCount; }

void TQXDatSMechDistinct::SetSortMech(IQXDatSMechSort* AValue) {
  FSortMech = AValue;
  SettingChanged();
}

void TQXDatSMechDistinct::SetColumnCount(int AValue) {
  if (AValue == FColumnCount) return;
  FColumnCount = AValue;
  SettingChanged();
}

void TQXDatSMechDistinct::DoActiveChanged() {
  if (GetActualActive()) {
    if (FSortMech == nullptr) FSortMech = ViewSort(this);
    if (FColumnCount == -1 && FSortMech != nullptr) FColumnCount = FSortMech->GetSortColumnList()->GetCount();
  }
  TQXDatSMechBase::DoActiveChanged();
}

// The tested row itself is excluded: a changed row already in the view must not count as its
// own duplicate.
bool TQXDatSMechDistinct::AcceptRow(TQXDatSRow* ARow, TQXDatSRowVersion AVersion) {
  if (FSortMech == nullptr) return true;
  TQXLocateOptions options{loExcludeKeyRow};
  if (FSortMech->GetSortOptions().Contains(soNoCase)) options.Include(loNoCase);
  int index = -1;
  bool found = false;
  FSortMech->Search(FSortMech->GetSortedRows(), ARow, nullptr, nullptr, FColumnCount, options, index, found,
                    AVersion);
  return !found;
}

void TQXDatSMechDistinct::PostProcess(TQXDatSRowListBase* AList) {
  if (FSortMech != nullptr) FSortMech->RemoveDuplicates(AList, FColumnCount);
}

void TQXDatSMechDistinct::Assign(const TQXDatSObject* AObj) {
  if (AObj != nullptr && AObj->InheritsFrom(TQXDatSMechDistinct::StaticClass())) {
    const auto* src = static_cast<const TQXDatSMechDistinct*>(AObj);
    SetSortMech(src->FSortMech);
    SetColumnCount(src->FColumnCount);
  }
  TQXDatSMechBase::Assign(AObj);
}

bool TQXDatSMechDistinct::IsEqualTo(const TQXDatSObject* AObj) const {
  if (!TQXDatSMechBase::IsEqualTo(AObj)) return false;
  const auto* other = static_cast<const TQXDatSMechDistinct*>(AObj);
  return FSortMech == other->FSortMech && FColumnCount == other->FColumnCount;
}

void TQXDatSMechDistinct::InternalSaveToStorage(TQXStorage* AStorage) {
  TQXDatSMechBase::InternalSaveToStorage(AStorage);
  AStorage->WriteInteger(u"ColumnCount", FColumnCount, -1);
}

void TQXDatSMechDistinct::InternalLoadFromStorage(TQXStorage* AStorage) {
  TQXDatSMechBase::InternalLoadFromStorage(AStorage);
  const bool active = GetActive();
  SetColumnCount(AStorage->ReadInteger(u"ColumnCount", -1));
  SetActive(active);
}

// ---------------------------------------------------------------------------------------------
// TQXDatSMechFilter

TQXDatSMechFilter::TQXDatSMechFilter() { SetKinds(TQXDatSMechanismKinds{TQXDatSMechanismKind::mkFilter}); }

TQXDatSMechFilter::TQXDatSMechFilter(const String& AExpression, TQXExpressionOptions AOptions,
                                     TQXFilterRowEvent AEvent)
    : TQXDatSMechFilter() {
  FExpression = AExpression;
  FOptions = AOptions;
  FOnFilterRow = AEvent;
  SetActive(true);
}

String TQXDatSMechFilter::GetExpression() const { return FExpression; }
TQXExpressionOptions TQXDatSMechFilter::GetOptions() const { return FOptions; }
TQXFilterRowEvent TQXDatSMechFilter::GetOnFilterRow() const { return FOnFilterRow; }

void TQXDatSMechFilter::SetExpression(const String& AValue) {
  if (AValue == FExpression) return;
  FExpression = AValue;
  SettingChanged();
}

void TQXDatSMechFilter::SetOptions(TQXExpressionOptions AValue) {
  if (AValue == FOptions) return;
  FOptions = AValue;
  SettingChanged();
}

void TQXDatSMechFilter::SetOnFilterRow(TQXFilterRowEvent AValue) {
  if (AValue == FOnFilterRow) return;
  FOnFilterRow = AValue;
  SettingChanged();
}

void TQXDatSMechFilter::DoActiveChanged() {
  if (GetActualActive() && !FExpression.empty())
    FEvaluator = PrepareExpression(GetTable(), FExpression, FOptions, TQXParserOption::poCheck);
  else
    FEvaluator = nullptr;
  TQXDatSMechBase::DoActiveChanged();
}

void TQXDatSMechFilter::HandleNotification(const TQXDatSNotifyParam& AParam) {
  if (FEvaluator && FEvaluator->HandleNotification(AParam.FKind, AParam.FReason, AParam.FParam1, AParam.FParam2))
    SetActive(false);
}

bool TQXDatSMechFilter::AcceptRow(TQXDatSRow* ARow, TQXDatSRowVersion AVersion) {
  if (FEvaluator) {
    IQXStanExpressionDataSource* source = FEvaluator->GetDataSource().Get();
    source->SetPosition(ARow);
    bool accepted;
    try {
      accepted = FEvaluator->Evaluate().AsBoolean();
    } catch (...) {
      source->SetPosition(nullptr);
      throw;
    }
    source->SetPosition(nullptr);
    if (!accepted) return false;
  }
  return !FOnFilterRow || FOnFilterRow(this, ARow, AVersion);
}

void TQXDatSMechFilter::Assign(const TQXDatSObject* AObj) {
  if (AObj != nullptr && AObj->InheritsFrom(TQXDatSMechFilter::StaticClass())) {
    const auto* src = static_cast<const TQXDatSMechFilter*>(AObj);
    SetExpression(src->FExpression);
    SetOptions(src->FOptions);
    SetOnFilterRow(src->FOnFilterRow);
  }
  TQXDatSMechBase::Assign(AObj);
}

bool TQXDatSMechFilter::IsEqualTo(const TQXDatSObject* AObj) const {
  if (!TQXDatSMechBase::IsEqualTo(AObj)) return false;
  const auto* other = static_cast<const TQXDatSMechFilter*>(AObj);
  return FExpression == other->FExpression && FOptions == other->FOptions && FOnFilterRow == other->FOnFilterRow;
}

void TQXDatSMechFilter::InternalSaveToStorage(TQXStorage* AStorage) {
  TQXDatSMechBase::InternalSaveToStorage(AStorage);
  AStorage->WriteString(u"Expression", FExpression, String());
  WriteSet(AStorage, FOptions, 2);
}

void TQXDatSMechFilter::InternalLoadFromStorage(TQXStorage* AStorage) {
  TQXDatSMechBase::InternalLoadFromStorage(AStorage);
  const bool active = GetActive();
  SetExpression(AStorage->ReadString(u"Expression", String()));
  SetOptions(ReadSet<TQXExpressionOption>(AStorage, 2));
  SetActive(active);
}

// ---------------------------------------------------------------------------------------------
// TQXDatSMechError

TQXDatSMechError::TQXDatSMechError() { SetKinds(TQXDatSMechanismKinds{TQXDatSMechanismKind::mkFilter}); }

bool TQXDatSMechError::AcceptRow(TQXDatSRow* ARow, TQXDatSRowVersion) { return ARow->GetHasErrors(); }

// ---------------------------------------------------------------------------------------------
// TQXDatSMechDetails, TQXDatSMechChilds, TQXDatSMechMaster, TQXDatSMechParent

bool TQXDatSMechDetails::GetActualActive() const { QX_DATS_NOT_BUILT; }
bool TQXDatSMechDetails::NoRangeNoRecords() const { QX_DATS_NOT_BUILT; }
void TQXDatSMechDetails::DoActiveChanged() { QX_DATS_NOT_BUILT; }
void TQXDatSMechDetails::Assign(const TQXDatSObject*) { QX_DATS_NOT_BUILT; }
bool TQXDatSMechDetails::IsEqualTo(const TQXDatSObject*) const { QX_DATS_NOT_BUILT; }
void TQXDatSMechDetails::InternalSaveToStorage(TQXStorage*) { QX_DATS_NOT_BUILT; }
void TQXDatSMechDetails::InternalLoadFromStorage(TQXStorage*) { QX_DATS_NOT_BUILT; }

bool TQXDatSMechChilds::GetRowsRange(TQXDatSRowListBase*&, int&, int&) { QX_DATS_NOT_BUILT; }
bool TQXDatSMechChilds::AcceptRow(TQXDatSRow*, TQXDatSRowVersion) { QX_DATS_NOT_BUILT; }
void TQXDatSMechChilds::DoActiveChanged() { QX_DATS_NOT_BUILT; }
void TQXDatSMechChilds::Assign(const TQXDatSObject*) { QX_DATS_NOT_BUILT; }
bool TQXDatSMechChilds::IsEqualTo(const TQXDatSObject*) const { QX_DATS_NOT_BUILT; }

bool TQXDatSMechMaster::GetActualActive() const { QX_DATS_NOT_BUILT; }
bool TQXDatSMechMaster::NoRangeNoRecords() const { QX_DATS_NOT_BUILT; }
void TQXDatSMechMaster::DoActiveChanged() { QX_DATS_NOT_BUILT; }
void TQXDatSMechMaster::Assign(const TQXDatSObject*) { QX_DATS_NOT_BUILT; }
bool TQXDatSMechMaster::IsEqualTo(const TQXDatSObject*) const { QX_DATS_NOT_BUILT; }
void TQXDatSMechMaster::InternalSaveToStorage(TQXStorage*) { QX_DATS_NOT_BUILT; }
void TQXDatSMechMaster::InternalLoadFromStorage(TQXStorage*) { QX_DATS_NOT_BUILT; }

bool TQXDatSMechParent::GetActualActive() const { QX_DATS_NOT_BUILT; }
bool TQXDatSMechParent::GetRowsRange(TQXDatSRowListBase*&, int&, int&) { QX_DATS_NOT_BUILT; }
bool TQXDatSMechParent::AcceptRow(TQXDatSRow*, TQXDatSRowVersion) { QX_DATS_NOT_BUILT; }
void TQXDatSMechParent::DoActiveChanged() { QX_DATS_NOT_BUILT; }
void TQXDatSMechParent::Assign(const TQXDatSObject*) { QX_DATS_NOT_BUILT; }
bool TQXDatSMechParent::IsEqualTo(const TQXDatSObject*) const { QX_DATS_NOT_BUILT; }

// ---------------------------------------------------------------------------------------------
// TQXDatSViewMechList

TQXDatSViewMechList::TQXDatSViewMechList() : TQXDatSViewMechList(nullptr) {}

TQXDatSViewMechList::TQXDatSViewMechList(TQXDatSView* AView)
    : TQXDatSList(AView, true, TQXDatSNotificationReason::srMetaChange) {}

TClass TQXDatSViewMechList::GetMemberClass() const { return TQXDatSMechBase::StaticClass(); }

TQXDatSMechSort* TQXDatSViewMechList::AddSort(const String& AColumns, const String& ADescColumns,
                                              const String& ACaseInsColumns, TQXSortOptions AOptions) {
  return AddMech(new TQXDatSMechSort(AColumns, ADescColumns, ACaseInsColumns, AOptions));
}

TQXDatSMechSort* TQXDatSViewMechList::AddSort(const String& AExpression, TQXSortOptions AOptions) {
  return AddMech(new TQXDatSMechSort(AExpression, AOptions));
}

TQXDatSMechDistinct* TQXDatSViewMechList::AddDistinct(int AColumnCount) {
  return AddMech(new TQXDatSMechDistinct(AColumnCount));
}

TQXDatSMechRowState* TQXDatSViewMechList::AddStates(TQXDatSRowStates AStates) {
  return AddMech(new TQXDatSMechRowState(AStates));
}

TQXDatSMechFilter* TQXDatSViewMechList::AddFilter(const String& AExpression, TQXExpressionOptions AOptions,
                                                  TQXFilterRowEvent AEvent) {
  return AddMech(new TQXDatSMechFilter(AExpression, AOptions, AEvent));
}

TQXDatSMechError* TQXDatSViewMechList::AddError() {
  auto* mech = new TQXDatSMechError();
  mech->SetActive(true);
  return AddMech(mech);
}

TQXDatSMechDetails* TQXDatSViewMechList::AddDetail(TQXDatSRelation*, TQXDatSRow*) { QX_DATS_NOT_BUILT; }

bool TQXDatSViewMechList::AcceptRow(TQXDatSRow* ARow, TQXDatSRowVersion AVersion) {
  for (int i = 0; i < GetCount(); ++i)
    if (!GetItemsI(i)->AcceptRow(ARow, AVersion)) return false;
  return true;
}

void TQXDatSViewMechList::Clear() {
  for (int i = 0; i < GetCount(); ++i) GetItemsI(i)->SetActive(false);
  TQXDatSList::Clear();
}

// Row data changes concern the view, not its mechanisms.
void TQXDatSViewMechList::HandleNotification(const TQXDatSNotifyParam& AParam) {
  if (AParam.FReason != TQXDatSNotificationReason::srDataChange) TQXDatSList::HandleNotification(AParam);
}

}  // namespace Quonix
