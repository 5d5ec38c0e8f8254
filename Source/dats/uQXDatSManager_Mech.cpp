// View mechanisms: sort, row state, range, distinct, filter, error, details, nested rows, master
// and parent; the view's mechanism list.
#include <bit>
#include <cstring>
#include <optional>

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

// What the keyed sort knows of a sort column's type: integers it compares in place, text it
// hands straight to the text comparison; other kinds go through the row's value comparison.
enum class TSortKind : uint8_t { skOther, skSigned, skUnsigned, skAnsiText, skWideText };

// A sort column as the keyed sort reads it.
struct TSortColumn {
  int FIndex = 0;
  TQXCompareDataOptions FOptions;  // the sort's, with the column's own descending and no-case
  TSortKind FKind = TSortKind::skOther;
  int FWidth = 0;  // bytes of an integer
  uint32_t FLocale = 0;
  bool FNullFirst = false;
  bool IsInteger() const { return FKind == TSortKind::skSigned || FKind == TSortKind::skUnsigned; }
  // Text packs into a key only where it compares by code units: a collation's order has no bytes.
  bool Packs() const { return IsInteger() || (FKind != TSortKind::skOther && FLocale == 0); }
  int64_t ReadInteger(const void* AData) const {
    const bool sign = FKind == TSortKind::skSigned;
    switch (FWidth) {
      // Each side widened on its own: a conditional of int32 and uint32 would read as uint32.
      case 1: return sign ? int64_t{QXDatSReadRaw<int8_t>(AData)} : int64_t{QXDatSReadRaw<uint8_t>(AData)};
      case 2: return sign ? int64_t{QXDatSReadRaw<int16_t>(AData)} : int64_t{QXDatSReadRaw<uint16_t>(AData)};
      case 4: return sign ? int64_t{QXDatSReadRaw<int32_t>(AData)} : int64_t{QXDatSReadRaw<uint32_t>(AData)};
      default: return QXDatSReadRaw<int64_t>(AData);
    }
  }
};

// One value of a row, read once: integers also in place.
struct TSortValue {
  const void* FData;
  int64_t FInt;
  int32_t FLen;
  bool FNull;
};

// A row's leading sort columns packed into bytes that order as the values do (held as big-endian
// words, so that words compare as the bytes), the first column not packed whole (its value; length
// -1 for null), and the row's position. Records whose keys differ are ordered by their keys alone;
// equal keys leave the order to the values themselves, the first one at hand in the record.
struct TSortRecord {
  uint64_t FKey[3];
  const void* FData;
  int32_t FLen;
  uint32_t FRow;
};

TSortColumn SortColumn(TQXDatSColumn* AColumn, uint32_t ALocale, TQXCompareDataOptions AOptions) {
  using enum TSortKind;
  TSortColumn result;
  result.FIndex = AColumn->GetIndex();
  result.FOptions = AOptions;
  result.FLocale = ALocale;
  switch (AColumn->GetDataType()) {
    case TQXDataType::dtSByte: result.FKind = skSigned; result.FWidth = 1; break;
    case TQXDataType::dtInt16: result.FKind = skSigned; result.FWidth = 2; break;
    case TQXDataType::dtInt32: result.FKind = skSigned; result.FWidth = 4; break;
    case TQXDataType::dtInt64:
    case TQXDataType::dtCurrency: result.FKind = skSigned; result.FWidth = 8; break;
    case TQXDataType::dtByte: result.FKind = skUnsigned; result.FWidth = 1; break;
    case TQXDataType::dtUInt16: result.FKind = skUnsigned; result.FWidth = 2; break;
    case TQXDataType::dtUInt32: result.FKind = skUnsigned; result.FWidth = 4; break;
    case TQXDataType::dtAnsiString:
    case TQXDataType::dtMemo:
    case TQXDataType::dtHMemo: result.FKind = skAnsiText; break;
    case TQXDataType::dtWideString:
    case TQXDataType::dtWideMemo:
    case TQXDataType::dtXML:
    case TQXDataType::dtWideHMemo: result.FKind = skWideText; break;
    default: break;
  }
  return result;
}

// The comparison CompareRows makes of two values of a column.
int CompareValues(TQXDatSRow* ARow, const TSortColumn& AColumn, const TSortValue& A, const TSortValue& B) {
  if (A.FNull || B.FNull) return ARow->CompareNulls(A.FNull, B.FNull, AColumn.FOptions);
  const TQXCompareDataOptions options = AColumn.FOptions;
  const bool noCase = options.Contains(coNoCase), partial = options.Contains(coPartial),
             noSymbols = options.Contains(coNoSymbols);
  int result;
  switch (AColumn.FKind) {
    case TSortKind::skSigned:
    case TSortKind::skUnsigned: result = (A.FInt > B.FInt) - (A.FInt < B.FInt); break;
    case TSortKind::skAnsiText:
      result = QXCompareAnsiStr(static_cast<const char*>(A.FData), static_cast<const char*>(B.FData), A.FLen, B.FLen,
                                AColumn.FLocale, noCase, partial, noSymbols);
      break;
    case TSortKind::skWideText:
      result = QXCompareWideStr(static_cast<const WideChar*>(A.FData), static_cast<const WideChar*>(B.FData), A.FLen,
                                B.FLen, AColumn.FLocale, noCase, partial, noSymbols);
      break;
    default: return ARow->CompareData(AColumn.FIndex, A.FData, A.FLen, B.FData, B.FLen, options);
  }
  return options.Contains(coDescending) ? -result : result;
}

// The leading columns that pack whole into a key (integers): equal keys mean equal values there.
size_t WholeColumns(const std::vector<TSortColumn>& AColumns) {
  size_t result = 0, bytes = 0;
  for (; result < AColumns.size() && AColumns[result].IsInteger(); ++result) {
    bytes += 1 + static_cast<size_t>(AColumns[result].FWidth);
    if (bytes > sizeof(TSortRecord::FKey)) break;
  }
  return result;
}

// Each value starts with a byte that puts a null where CompareNulls does. An integer follows in
// its width, sign-flipped and big-endian. A text follows with its first code units, ASCII letters
// folded where the column ignores case (the ordinal comparison's rules), up to and including a
// zero unit (the comparison stops there), and the rest of the key padded so that a shorter text
// sorts first; it ends the key, since a cut text says nothing of the columns after it. A column
// that does not pack ends the key before it. Descending columns invert their value bytes.
void PackKey(const std::vector<TSortColumn>& AColumns, const TSortValue* AValues, size_t ACount, TSortRecord& ARecord) {
  uint8_t bytes[sizeof ARecord.FKey] = {};
  size_t pos = 0;
  auto put = [&](unsigned AByte) {
    if (pos < sizeof bytes) bytes[pos++] = static_cast<uint8_t>(AByte);
  };
  for (size_t c = 0; c < ACount && pos < sizeof bytes; ++c) {
    const TSortColumn& column = AColumns[c];
    const TSortValue& value = AValues[c];
    if (!column.Packs()) break;
    const unsigned flip = column.FOptions.Contains(coDescending) ? 0xFF : 0;
    put(value.FNull == column.FNullFirst ? 0 : 1);
    if (column.IsInteger()) {
      uint64_t bits = value.FNull ? 0 : static_cast<uint64_t>(value.FInt);
      if (column.FKind == TSortKind::skSigned) bits ^= uint64_t{1} << (column.FWidth * 8 - 1);
      for (int b = column.FWidth - 1; b >= 0; --b) put(((bits >> (b * 8)) & 0xFF) ^ flip);
      continue;
    }
    const bool noCase = column.FOptions.Contains(coNoCase), wide = column.FKind == TSortKind::skWideText;
    for (int i = 0; !value.FNull && i < value.FLen && pos < sizeof bytes; ++i) {
      // Text in a row buffer need not be aligned to its code units.
      const auto* at = static_cast<const uint8_t*>(value.FData) + (wide ? 2 * i : i);
      unsigned unit = wide ? QXDatSReadRaw<char16_t>(at) : *at;
      if (noCase && unit >= 'a' && unit <= 'z') unit -= 32;
      if (wide) put((unit >> 8) ^ flip);
      put((unit & 0xFF) ^ flip);
      if (unit == 0) break;
    }
    while (pos < sizeof bytes) bytes[pos++] = static_cast<uint8_t>(flip);
  }
  for (size_t k = 0; k < std::size(ARecord.FKey); ++k) {
    uint64_t word;
    std::memcpy(&word, bytes + k * sizeof word, sizeof word);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    ARecord.FKey[k] = word;
  }
}

// The packer a column sort leaves with its view's rows: the sort's columns as it read them, with
// what each column was when they were read, so that keys are trusted only while it still holds.
class TColumnKeyPacker final : public TQXDatSRowKeyPacker {
 public:
  TColumnKeyPacker(TQXDatSTable* ATable, std::vector<TSortColumn> AColumns)
      : FTable(ATable), FLocale(ATable->GetLocale()), FColumns(std::move(AColumns)) {
    for (const TSortColumn& column : FColumns)
      FTypes.push_back(ATable->GetColumns()->GetItemsI(column.FIndex)->GetDataType());
  }

  const std::vector<TSortColumn>& Columns() const { return FColumns; }

  void Pack(TQXDatSRow* ARow, TQXDatSRowVersion AVersion, TQXDatSRowKey& AKey) const override {
    TSortValue values[sizeof AKey.FWords];
    const size_t count = std::min(FColumns.size(), std::size(values));
    for (size_t c = 0; c < count; ++c) {
      void* data = nullptr;
      uint32_t len = 0;
      const bool null = !ARow->GetData(FColumns[c].FIndex, AVersion, data, 0, len, false);
      values[c] = {data, !null && FColumns[c].IsInteger() ? FColumns[c].ReadInteger(data) : 0,
                   static_cast<int32_t>(len), null};
    }
    PackValues(values, count, AKey);
  }

  // The key of values read in the order of the columns, the first ACount of them.
  void PackValues(const TSortValue* AValues, size_t ACount, TQXDatSRowKey& AKey) const {
    TSortRecord record;
    PackKey(FColumns, AValues, std::min(ACount, FColumns.size()), record);
    std::copy_n(record.FKey, std::size(AKey.FWords), AKey.FWords);
  }

  bool Fits() const override {
    if (FTable->GetLocale() != FLocale) return false;
    TQXDatSColumnList* columns = FTable->GetColumns();
    for (size_t c = 0; c < FColumns.size(); ++c)
      if (FColumns[c].FIndex >= columns->GetCount() ||
          columns->GetItemsI(FColumns[c].FIndex)->GetDataType() != FTypes[c])
        return false;
    return true;
  }

  // The bytes of a key that the first ACount columns fill: a text fills the rest of the key, a
  // column that does not pack ends it.
  int Bytes(int ACount) const {
    int bytes = 0;
    for (int c = 0; c < ACount && c < static_cast<int>(FColumns.size()); ++c) {
      const TSortColumn& column = FColumns[static_cast<size_t>(c)];
      if (!column.Packs()) break;
      if (!column.IsInteger()) return static_cast<int>(sizeof(TQXDatSRowKey));
      bytes += 1 + column.FWidth;
    }
    return std::min(bytes, static_cast<int>(sizeof(TQXDatSRowKey)));
  }

  // The first ACount columns are integers packed whole: equal keys mean equal values there.
  bool Whole(int ACount) const {
    if (ACount <= 0 || ACount > static_cast<int>(FColumns.size())) return false;
    size_t bytes = 0;
    for (int c = 0; c < ACount; ++c) {
      const TSortColumn& column = FColumns[static_cast<size_t>(c)];
      if (!column.IsInteger()) return false;
      bytes += 1 + static_cast<size_t>(column.FWidth);
    }
    return bytes <= sizeof(TQXDatSRowKey);
  }

 private:
  TQXDatSTable* FTable;
  uint32_t FLocale;
  std::vector<TSortColumn> FColumns;
  std::vector<TQXDataType> FTypes;
};

// The packer of the keys AList holds, when they are APacker's and it still fits the table.
const TColumnKeyPacker* KeysOf(const std::shared_ptr<const TQXDatSRowKeyPacker>& APacker, TQXDatSRowListBase* AList) {
  if (!APacker) return nullptr;
  const auto* keyed = dynamic_cast<TQXDatSViewRowList*>(AList);
  if (keyed == nullptr || keyed->GetKeyPacker() != APacker.get() || !APacker->Fits()) return nullptr;
  return static_cast<const TColumnKeyPacker*>(APacker.get());
}

// The order of two keys over their first ABytes bytes.
int CompareKeyBytes(const TQXDatSRowKey& A, const TQXDatSRowKey& B, int ABytes) {
  for (size_t k = 0; k < std::size(A.FWords) && ABytes > 0; ++k, ABytes -= 8) {
    uint64_t a = A.FWords[k], b = B.FWords[k];
    if (ABytes < 8) {
      a >>= 64 - 8 * ABytes;
      b >>= 64 - 8 * ABytes;
    }
    if (a != b) return a < b ? -1 : 1;
  }
  return 0;
}

// The keys of both probes that may follow the one at AMid of ALow..AHigh are fetched ahead: in a
// large list each probe would otherwise wait for its key in turn.
void PrefetchNextKeys(const TQXDatSViewRowList* AList, int ALow, int AMid, int AHigh) {
  if (ALow < AMid) __builtin_prefetch(&AList->KeyAt(ALow + (AMid - 1 - ALow) / 2));
  if (AMid < AHigh) __builtin_prefetch(&AList->KeyAt(AMid + 1 + (AHigh - AMid - 1) / 2));
}

// The key side of a search on a column sort, read once: each probe then reads the probed row's
// values and compares them with the typed comparisons of the keyed sort. It answers as the
// general row comparison does for rows of the key row's own table with the same columns on both
// sides; reference columns take no part, as there.
class TKeySearch {
 public:
  // AVersion: the key row's values; AProbeVersion: the probed rows' values.
  TKeySearch(TQXDatSRow* AKeyRow, TQXDatSColumnSublist* AKeyColumns, int ACount, TQXDatSColumnSublist* ADescColumns,
             TQXDatSColumnSublist* ACaseInsColumns, TQXCompareDataOptions AOptions, TQXDatSRowVersion AVersion,
             TQXDatSRowVersion AProbeVersion)
      : FProbeVersion(AProbeVersion) {
    const uint32_t locale = AKeyRow->GetTable()->GetLocale();
    FOwnColumns.reserve(static_cast<size_t>(std::max(ACount, 0)));
    for (int i = 0; i < ACount; ++i) {
      TQXDatSColumn* column = AKeyColumns->GetItemsI(i);
      if (column->GetDataType() >= TQXDataType::dtRowSetRef && column->GetDataType() <= TQXDataType::dtParentRowRef)
        continue;
      TQXCompareDataOptions options = AOptions;
      if (ADescColumns != nullptr && ADescColumns->IndexOf(column) != -1) options.Include(coDescending);
      if (ACaseInsColumns != nullptr && ACaseInsColumns->IndexOf(column) != -1) options.Include(coNoCase);
      FOwnColumns.push_back(SortColumn(column, locale, options));
    }
    FColumns = FOwnColumns.data();
    FCount = FOwnColumns.size();
    ReadKey(AKeyRow, AVersion);
  }
  // On the first ACount of a sort's columns as its packer read them (the sort's own comparison).
  TKeySearch(const std::vector<TSortColumn>& AColumns, int ACount, TQXDatSRow* AKeyRow, TQXDatSRowVersion AVersion,
             TQXDatSRowVersion AProbeVersion)
      : FColumns(AColumns.data()),
        FCount(std::min(static_cast<size_t>(std::max(ACount, 0)), AColumns.size())),
        FProbeVersion(AProbeVersion) {
    ReadKey(AKeyRow, AVersion);
  }
  TKeySearch(const TKeySearch&) = delete;
  TKeySearch& operator=(const TKeySearch&) = delete;

  int Compare(TQXDatSRow* ARow) const {
    for (size_t c = 0; c < FCount; ++c)
      if (const int result = CompareValues(ARow, FColumns[c], Read(ARow, FColumns[c], FProbeVersion), FKey[c]);
          result != 0)
        return result;
    return 0;
  }
  // The key row's values, one per column compared.
  const TSortValue* Values() const { return FKey; }
  size_t Count() const { return FCount; }

 private:
  void ReadKey(TQXDatSRow* AKeyRow, TQXDatSRowVersion AVersion) {
    if (FCount > std::size(FInlineKey)) {
      FMoreKey.resize(FCount);
      FKey = FMoreKey.data();
    }
    for (size_t c = 0; c < FCount; ++c) FKey[c] = Read(AKeyRow, FColumns[c], AVersion);
  }
  static TSortValue Read(TQXDatSRow* ARow, const TSortColumn& AColumn, TQXDatSRowVersion AVersion) {
    void* data = nullptr;
    uint32_t len = 0;
    const bool null = !ARow->GetData(AColumn.FIndex, AVersion, data, 0, len, false);
    return {data, !null && AColumn.IsInteger() ? AColumn.ReadInteger(data) : 0, static_cast<int32_t>(len), null};
  }

  std::vector<TSortColumn> FOwnColumns;
  const TSortColumn* FColumns = nullptr;
  size_t FCount = 0;
  // A key of a few columns needs no allocation.
  TSortValue FInlineKey[4];
  std::vector<TSortValue> FMoreKey;
  TSortValue* FKey = FInlineKey;
  TQXDatSRowVersion FProbeVersion;
};

// The order of a row and a key row with equal values: their identifiers. A key row of its own
// (a view's scratch row) may carry the very identifier searched for.
int RowIdOrder(TQXDatSRow* ARow, TQXDatSRow* AKeyRow) {
  if (ARow == AKeyRow) return 0;
  return ARow->GetRowID() < AKeyRow->GetRowID() ? -1 : ARow->GetRowID() > AKeyRow->GetRowID() ? 1 : 0;
}

// Both lists absent or empty, or the same columns in the same order.
bool SameColumns(const TQXDatSColumnSublist* A, const TQXDatSColumnSublist* B) {
  const int countA = A != nullptr ? A->GetCount() : 0, countB = B != nullptr ? B->GetCount() : 0;
  if (countA != countB) return false;
  for (int i = 0; i < countA; ++i)
    if (A->GetItemsI(i) != B->GetItemsI(i)) return false;
  return true;
}

// The sort in force of the mechanism's view, or nil.
IQXDatSMechSort* ViewSort(const TQXDatSMechBase* AMech) {
  TQXDatSView* view = AMech->GetView();
  return view != nullptr ? view->GetSortingMechanism() : nullptr;
}

}  // namespace

IPtr<IQXStanExpressionEvaluator> QXDatSPrepareExpression(TQXDatSTable* ATable, const String& AExpression,
                                                         TQXExpressionOptions AOptions,
                                                         TQXParserOption AParserOption) {
  IPtr<IQXStanExpressionParser> parser;
  QXCreateInterface(parser);
  IPtr<IQXStanExpressionDataSource> source = MakeIntf<TQXDatSTableExpressionDS, IQXStanExpressionDataSource>(ATable);
  return parser->Prepare(source.Get(), AExpression, AOptions, TQXParserOptions{AParserOption}, String());
}

bool QXDatSEvaluateCondition(IQXStanExpressionEvaluator* AEvaluator) {
  const Variant value = AEvaluator->Evaluate();
  try {
    return value.AsBoolean();
  } catch (const EQXException&) {
    throw;
  } catch (const Exception& e) {
    QXException(nullptr, {u"Stan", u"Eval"}, 118, {e.GetMessage()});
  }
  throw Exception(u"unreachable");  // QXException always raises
}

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
  FKeyPacker.reset();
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
    evaluator = QXDatSPrepareExpression(table, FExpression, TQXExpressionOptions(), TQXParserOption::poDefaultExpr);
  }
  FSortSource = source;
  FSortOptions = options;
  FColumnList.Clear();
  for (int i = 0; i < columns.GetCount(); ++i) FColumnList.Add(columns.GetItemsI(i));
  FDescendingColumnList = std::move(desc);
  FCaseInsensitiveColumnList = std::move(caseIns);
  FEvaluator = std::move(evaluator);
  if (source == ssColumns && IsUnique()) MakeUniqueKey();
}

// A unique sort keeps its table's rows unique through a constraint of its own, unless the table
// has one on exactly these columns. The rows it sorted are trusted (Rely).
void TQXDatSMechSort::MakeUniqueKey() {
  TQXDatSConstraintList* constraints = GetTable()->GetConstraints();
  if (constraints->FindUnique(FColumns) != nullptr) return;
  const TQXDatSView* view = GetView();
  auto* key = new TQXDatSUniqueConstraint(
      constraints->BuildUniqueName(u"_QX_UC_" + (view != nullptr ? view->GetName() : String())), FColumns, false);
  key->SetOptions(FSortOptions);
  key->SetRely(true);
  constraints->AddEx(key);
  key->SetEnforce(true);
  FUniqueKey = key;
}

void TQXDatSMechSort::Unprepare() {
  FKeyPacker.reset();
  FColumnList.Clear();
  FDescendingColumnList.reset();
  FCaseInsensitiveColumnList.reset();
  FEvaluator = nullptr;
  // A table being destroyed frees its constraints itself, after its views.
  TQXDatSUniqueConstraint* key = std::exchange(FUniqueKey, nullptr);
  const TQXDatSTable* table = GetTable();
  if (table != nullptr && table->GetDataHandleMode() != TQXDatSHandleMode::lmDestroying) delete key;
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

// A column sort reads each row's keys once and sorts records of packed keys (see TSortRecord):
// most comparisons then look at two small records in one array, and only records with equal packed
// keys read the values, through the same value comparison CompareRows uses. The order is the one
// CompareRows gives over those columns, ties by row id when asked.
bool QXDatSSortByKeys(TQXDatSRowListBase* AList, TQXDatSColumnSublist* AColumns, TQXDatSColumnSublist* ADescColumns,
                      TQXDatSColumnSublist* ACaseInsColumns, TQXCompareDataOptions AOptions,
                      TQXDatSRowVersion AVersion, bool ARowIdTie, std::shared_ptr<const TQXDatSRowKeyPacker>* AKeys) {
  QX_ASSERT(AColumns != nullptr);
  const int count = AList->GetCount(), columnCount = AColumns->GetCount();
  auto* keyed = AKeys != nullptr ? dynamic_cast<TQXDatSViewRowList*>(AList) : nullptr;
  if (count < 2 && keyed == nullptr) return true;
  TQXDatSTable* table = count > 0          ? AList->GetItemsI(0)->GetTable()
                        : columnCount > 0 ? AColumns->GetItemsI(0)->GetTable()
                                          : nullptr;
  if (table == nullptr) return false;
  std::vector<TSortColumn> columns(static_cast<size_t>(columnCount));
  for (int c = 0; c < columnCount; ++c) {
    TQXDatSColumn* column = AColumns->GetItemsI(c);
    // Reference columns take no part in comparisons; they are left to the general path.
    if (column->GetDataType() >= TQXDataType::dtRowSetRef && column->GetDataType() <= TQXDataType::dtParentRowRef)
      return false;
    TQXCompareDataOptions options = AOptions;
    if (ADescColumns != nullptr && ADescColumns->IndexOf(column) != -1) options.Include(coDescending);
    if (ACaseInsColumns != nullptr && ACaseInsColumns->IndexOf(column) != -1) options.Include(coNoCase);
    columns[c] = SortColumn(column, table->GetLocale(), options);
    columns[c].FNullFirst = TQXDatSRow::NullsFirst(options);
  }
  const size_t whole = WholeColumns(columns);
  if (count < 2) {
    // Nothing to sort; the keys of the rows to come start here.
    auto packer = std::make_shared<TColumnKeyPacker>(table, std::move(columns));
    TQXDatSRowKeys keys;
    keys.Resize(count);
    if (count == 1) packer->Pack(AList->GetItemsI(0), AVersion, keys[0]);
    keyed->SetKeys(packer, std::move(keys));
    *AKeys = std::move(packer);
    return true;
  }
  // Any row of the table serves the value comparisons.
  TQXDatSRow* first = AList->GetItemsI(0);

  // The values past the one a record holds are kept only where there are such columns.
  const bool keepValues = columns.size() > whole + 1;
  std::vector<TSortValue> values(static_cast<size_t>(keepValues ? count : 1) * static_cast<size_t>(columnCount));
  std::vector<TSortRecord> records(static_cast<size_t>(count));
  TQXDatSRowArray rows(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    TQXDatSRow* row = AList->GetItemsI(i);
    // The columns are read by position in the first row's table: a list of mixed tables is left
    // to the general comparison.
    if (row->GetTable() != table) return false;
    rows[i] = row;
    TSortValue* rowValues = values.data() + (keepValues ? static_cast<size_t>(i) * columnCount : 0);
    for (int c = 0; c < columnCount; ++c) {
      void* data = nullptr;
      uint32_t len = 0;
      const bool null = !row->GetData(columns[c].FIndex, AVersion, data, 0, len, false);
      const int64_t value = !null && columns[c].IsInteger() ? columns[c].ReadInteger(data) : 0;
      rowValues[c] = {data, value, static_cast<int32_t>(len), null};
    }
    TSortRecord& record = records[i];
    PackKey(columns, rowValues, columns.size(), record);
    record.FRow = static_cast<uint32_t>(i);
    if (whole < columns.size()) {
      const TSortValue& open = rowValues[whole];
      record.FData = open.FData;
      record.FLen = open.FNull ? -1 : open.FLen;
    }
  }

  // Equal packed keys: the values not packed whole decide, then the row ids.
  auto compareValues = [&](const TSortRecord& A, const TSortRecord& B) {
    if (whole < columns.size()) {
      const TSortColumn& column = columns[whole];
      auto value = [&column](const TSortRecord& R) {
        return TSortValue{R.FData, R.FLen >= 0 && column.IsInteger() ? column.ReadInteger(R.FData) : 0, R.FLen,
                          R.FLen < 0};
      };
      if (const int result = CompareValues(first, column, value(A), value(B)); result != 0) return result < 0;
    }
    if (keepValues) {
      const TSortValue* a = &values[size_t{A.FRow} * columnCount];
      const TSortValue* b = &values[size_t{B.FRow} * columnCount];
      for (size_t c = whole + 1; c < columns.size(); ++c)
        if (const int result = CompareValues(first, columns[c], a[c], b[c]); result != 0) return result < 0;
    }
    return ARowIdTie && rows[A.FRow]->GetRowID() < rows[B.FRow]->GetRowID();
  };
  const auto less = [&](const TSortRecord& A, const TSortRecord& B) {
    for (size_t k = 0; k < std::size(A.FKey); ++k)
      if (A.FKey[k] != B.FKey[k]) return A.FKey[k] < B.FKey[k];
    return compareValues(A, B);
  };
  // Rows often come in this order or its reverse already (a window read from the database in
  // index order, either way): one pass finds that out, and they are kept or turned round. Only a
  // strictly falling run is turned round, so equal rows keep their places from one sort to the next.
  const auto notFalling = [&](const TSortRecord& A, const TSortRecord& B) { return !less(B, A); };
  if (std::is_sorted(records.begin(), records.end(), less)) {
  } else if (std::adjacent_find(records.begin(), records.end(), notFalling) == records.end()) {
    std::reverse(records.begin(), records.end());
  } else {
    std::sort(records.begin(), records.end(), less);
  }
  TQXDatSRowArray sorted(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) sorted[i] = rows[records[i].FRow];
  AList->Reorder(sorted);
  if (keyed == nullptr) return true;
  // The records hold the rows' keys in their new order: the list keeps them for its searches.
  TQXDatSRowKeys keys;
  keys.Resize(count);
  for (int i = 0; i < count; ++i) std::copy_n(records[i].FKey, std::size(keys[i].FWords), keys[i].FWords);
  auto packer = std::make_shared<TColumnKeyPacker>(table, std::move(columns));
  keyed->SetKeys(packer, std::move(keys));
  *AKeys = std::move(packer);
  return true;
}

// The view's rows keep the keys for the view's searches.
void TQXDatSMechSort::SortByKeys(TQXDatSRowListBase* AList) {
  FKeyPacker.reset();
  if (QXDatSSortByKeys(AList, &FColumnList, FDescendingColumnList.get(), FCaseInsensitiveColumnList.get(),
                       CompareOptions(), TQXDatSRowVersion::rvCurrent, !IsUnique(), &FKeyPacker))
    return;
  using TCompare = int (TQXDatSMechSort::*)(TQXDatSRow*, TQXDatSRow*, int, TQXCompareDataOptions);
  AList->Sort(TQXCompareRowsProc(this, static_cast<TCompare>(&TQXDatSMechSort::CompareRows)), CompareOptions());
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

int TQXDatSMechSort::KeysEqual(TQXDatSRowListBase* AList, int AIndex1, int AIndex2, int AColumnCount) {
  if (AColumnCount <= 0) return -1;
  const TColumnKeyPacker* packer = KeysOf(FKeyPacker, AList);
  if (packer == nullptr) return -1;
  const int bytes = packer->Bytes(AColumnCount);
  if (bytes == 0) return -1;
  const auto* keyed = static_cast<const TQXDatSViewRowList*>(AList);
  if (CompareKeyBytes(keyed->KeyAt(AIndex1), keyed->KeyAt(AIndex2), bytes) != 0) return 0;
  return packer->Whole(AColumnCount) ? 1 : -1;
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
  return result == 0 && ARowIdTie ? RowIdOrder(ARow, AKeyRow) : result;
}

int TQXDatSMechSort::Search(TQXDatSRowListBase* AList, TQXDatSRow* AKeyRow, TQXDatSColumnSublist* AKeyColumnList,
                            TQXDatSColumnSublist* AKeyColumnList2, int AKeyColumnCount, TQXLocateOptions AOptions,
                            int& AIndex, bool& AFound, TQXDatSRowVersion ARowVersion) {
  return Search(AList, AKeyRow, AKeyColumnList, AKeyColumnList2, AKeyColumnCount, AOptions, AIndex, AFound,
                ARowVersion, nullptr);
}

int TQXDatSMechSort::Search(TQXDatSRowListBase* AList, TQXDatSRow* AKeyRow, TQXDatSColumnSublist* AKeyColumnList,
                            TQXDatSColumnSublist* AKeyColumnList2, int AKeyColumnCount, TQXLocateOptions AOptions,
                            int& AIndex, bool& AFound, TQXDatSRowVersion ARowVersion,
                            std::optional<TQXDatSRowKey>* ANewKey) {
  if (FSortSource == ssColumns && FSortOptions.Contains(soNoCase) && !AOptions.Contains(loNoCase) &&
      !AOptions.Contains(loUseRowID))
    return SearchWithCase(AList, AKeyRow, AKeyColumnList, AKeyColumnList2, AKeyColumnCount, AOptions, AIndex, AFound,
                          ARowVersion);
  TQXCompareDataOptions options = OrderOptions(FSortOptions) + coCache;
  if (AOptions.Contains(loNoCase)) options.Include(coNoCase);
  if (AOptions.Contains(loPartial)) options.Include(coPartial);
  TQXDatSColumnSublist* keyColumns = AKeyColumnList != nullptr ? AKeyColumnList : &FColumnList;
  const bool rowIdTie = FSortSource == ssRowId || (AOptions.Contains(loUseRowID) && !IsUnique());
  const bool exclude = AOptions.Contains(loExcludeKeyRow);
  TQXDatSCompareRowsCache cache;
  // Key columns that are the same on both sides of the key row's own table take the typed path.
  // The list is in this sort's order, which is the rows' current values (a deleted row's are
  // nulls): the probed rows are read so, whatever version of the key row is searched for. The
  // key side is read once, at the first probe that needs it.
  std::optional<TKeySearch> keySearch;
  TQXDatSTable* table = GetTable();
  const bool typed =
      FSortSource == ssColumns && AKeyColumnList2 == nullptr && table != nullptr && AKeyRow->GetTable() == table;
  auto typedSearch = [&]() -> const TKeySearch& {
    if (!keySearch) {
      const int available = std::min(keyColumns->GetCount(), table->GetColumns()->GetCount());
      keySearch.emplace(AKeyRow, keyColumns, AKeyColumnCount < 0 ? available : std::min(AKeyColumnCount, available),
                        FDescendingColumnList.get(), FCaseInsensitiveColumnList.get(), options, ARowVersion,
                        TQXDatSRowVersion::rvCurrent);
    }
    return *keySearch;
  };
  // Where the list keeps this sort's keys (its rows' current values), a probe whose key differs
  // from the searched one is ordered by the keys alone; equal keys leave it to the values. The
  // keys order as the sort's own comparison, so only a search with its case rule and whole
  // values takes them.
  TQXDatSRowKey key;
  int keyBytes = 0;
  const TColumnKeyPacker* packer = nullptr;
  if (typed && AKeyColumnList == nullptr && !AOptions.Contains(loPartial) &&
      AOptions.Contains(loNoCase) == FSortOptions.Contains(soNoCase))
    packer = KeysOf(FKeyPacker, AList);
  if (packer != nullptr) {
    // The search compares as the sort does: the key side, read once on the packer's columns,
    // gives the packed key and serves the probes the keys leave undecided.
    const int available = std::min(keyColumns->GetCount(), table->GetColumns()->GetCount());
    const int count = AKeyColumnCount < 0 ? available : std::min(AKeyColumnCount, available);
    keySearch.emplace(packer->Columns(), count, AKeyRow, ARowVersion, TQXDatSRowVersion::rvCurrent);
    packer->PackValues(keySearch->Values(), keySearch->Count(), key);
    keyBytes = packer->Bytes(count);
    // The key the list keeps for a row is packed from all the packer's columns, current values.
    if (ANewKey != nullptr && ARowVersion == TQXDatSRowVersion::rvCurrent &&
        keySearch->Count() == packer->Columns().size())
      *ANewKey = key;
  }
  const auto* keyed = static_cast<const TQXDatSViewRowList*>(AList);
  // A probe the keys decide touches its key alone, not the row.
  auto compareAt = [&](int AIdx) {
    if (keyBytes > 0)
      if (const int order = CompareKeyBytes(keyed->KeyAt(AIdx), key, keyBytes); order != 0) return order;
    TQXDatSRow* row = AList->GetItemsI(AIdx);
    if (!typed)
      return SearchCompare(row, AKeyRow, keyColumns, AKeyColumnList2, AKeyColumnCount, options, rowIdTie,
                           ARowVersion, cache);
    const int result = typedSearch().Compare(row);
    return result == 0 && rowIdTie ? RowIdOrder(row, AKeyRow) : result;
  };
  const int count = AList->GetCount();
  int low = 0, high = count - 1, mid = -1, result = 0;
  bool skipped = false;
  AIndex = -1;
  AFound = false;
  while (low <= high) {
    mid = (low + high) / 2;
    // The kept keys stand in the list's order, the key row's own (its former values) at its
    // place: a probe they order needs no look at the row, the key row's included.
    if (keyBytes > 0) {
      PrefetchNextKeys(keyed, low, mid, high);
      if (const int order = CompareKeyBytes(keyed->KeyAt(mid), key, keyBytes); order != 0) {
        result = order;
        if (result > 0)
          high = mid - 1;
        else
          low = mid + 1;
        continue;
      }
    }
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

// A sort that ignores case holds the rows that differ in case alone in one run, in no order of
// their case: a search that heeds case finds the run by the sort's own rule, then the first row
// in it (the last with loLast) that is equal with case too.
int TQXDatSMechSort::SearchWithCase(TQXDatSRowListBase* AList, TQXDatSRow* AKeyRow,
                                    TQXDatSColumnSublist* AKeyColumnList, TQXDatSColumnSublist* AKeyColumnList2,
                                    int AKeyColumnCount, TQXLocateOptions AOptions, int& AIndex, bool& AFound,
                                    TQXDatSRowVersion ARowVersion) {
  const int result = Search(AList, AKeyRow, AKeyColumnList, AKeyColumnList2, AKeyColumnCount, AOptions + loNoCase,
                            AIndex, AFound, ARowVersion);
  if (!AFound) return result;
  TQXCompareDataOptions options = OrderOptions(FSortOptions) + coCache;
  if (AOptions.Contains(loPartial)) options.Include(coPartial);
  TQXDatSColumnSublist* keyColumns = AKeyColumnList != nullptr ? AKeyColumnList : &FColumnList;
  TQXDatSTable* table = GetTable();
  // As Search compares: the typed comparison for the key row's own table, probes by their
  // current values.
  std::optional<TKeySearch> exact, caseless;
  if (AKeyColumnList2 == nullptr && table != nullptr && AKeyRow->GetTable() == table) {
    const int available = std::min(keyColumns->GetCount(), table->GetColumns()->GetCount());
    const int count = AKeyColumnCount < 0 ? available : std::min(AKeyColumnCount, available);
    for (auto& [search, with] : {std::pair{&exact, options}, std::pair{&caseless, options + coNoCase}})
      search->emplace(AKeyRow, keyColumns, count, FDescendingColumnList.get(), FCaseInsensitiveColumnList.get(), with,
                      ARowVersion, TQXDatSRowVersion::rvCurrent);
  }
  TQXDatSCompareRowsCache cache;
  auto compare = [&](TQXDatSRow* ARow, bool ANoCase) {
    if (exact) return (ANoCase ? caseless : exact)->Compare(ARow);
    return SearchCompare(ARow, AKeyRow, keyColumns, AKeyColumnList2, AKeyColumnCount,
                         ANoCase ? options + coNoCase : options, false, ARowVersion, cache);
  };
  const int step = AOptions.Contains(loLast) ? -1 : 1;
  for (int i = AIndex; i >= 0 && i < AList->GetCount(); i += step) {
    TQXDatSRow* row = AList->GetItemsI(i);
    if (AOptions.Contains(loExcludeKeyRow) && row == AKeyRow) continue;
    if (compare(row, true) != 0) break;
    if (compare(row, false) == 0) {
      AIndex = i;
      return 0;
    }
  }
  AFound = false;
  return 1;
}

int TQXDatSMechSort::PreviousPlace(TQXDatSRowListBase* AList, TQXDatSRow* ARow) {
  TQXDatSTable* table = GetTable();
  if (FSortSource != ssColumns || table == nullptr || ARow->GetTable() != table) return -1;
  const int available = std::min(FColumnList.GetCount(), table->GetColumns()->GetCount());
  // The sort's own comparison, its case rule included: read with the packed key where the list
  // keeps keys, else at the first probe.
  std::optional<TKeySearch> key;
  auto compare = [&](TQXDatSRow* AProbe) {
    if (!key)
      key.emplace(ARow, &FColumnList, available, FDescendingColumnList.get(), FCaseInsensitiveColumnList.get(),
                  CompareOptions(), TQXDatSRowVersion::rvPrevious, TQXDatSRowVersion::rvCurrent);
    return key->Compare(AProbe);
  };
  const bool rowIdTie = !IsUnique();
  // The other rows' kept keys are their current values' (see Search).
  TQXDatSRowKey packed;
  int keyBytes = 0;
  const TColumnKeyPacker* packer = KeysOf(FKeyPacker, AList);
  if (packer != nullptr) {
    key.emplace(packer->Columns(), available, ARow, TQXDatSRowVersion::rvPrevious, TQXDatSRowVersion::rvCurrent);
    packer->PackValues(key->Values(), key->Count(), packed);
    keyBytes = packer->Bytes(available);
  }
  const auto* keyed = static_cast<const TQXDatSViewRowList*>(AList);
  int low = 0, high = AList->GetCount() - 1;
  while (low <= high) {
    const int mid = low + (high - low) / 2;
    // The row's own kept key is its previous values' key: a probe whose key differs is another
    // row, ordered by the keys without reading it.
    if (keyBytes > 0) PrefetchNextKeys(keyed, low, mid, high);
    int result = keyBytes > 0 ? CompareKeyBytes(keyed->KeyAt(mid), packed, keyBytes) : 0;
    if (result != 0) {
      if (result > 0)
        high = mid - 1;
      else
        low = mid + 1;
      continue;
    }
    TQXDatSRow* row = AList->GetItemsI(mid);
    if (row == ARow) return mid;
    result = compare(row);
    if (result == 0) {
      // A unique sort's equal keys have no order to follow.
      if (!rowIdTie) return -1;
      result = RowIdOrder(row, ARow);
    }
    if (result > 0)
      high = mid - 1;
    else
      low = mid + 1;
  }
  return -1;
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
  QXDatSWriteSet(AStorage, FSortOptions, 2);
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
  SetSortOptions(QXDatSReadSet<TQXSortOption>(AStorage, 2));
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
  QXDatSWriteSet(AStorage, FRowStates, 2);
}

void TQXDatSMechRowState::InternalLoadFromStorage(TQXStorage* AStorage) {
  TQXDatSMechBase::InternalLoadFromStorage(AStorage);
  const bool active = GetActive();
  SetRowStates(QXDatSReadSet<TQXDatSRowState>(AStorage, 2));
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

// Without bounds a plain range takes every row, details and master none: also a row that
// arrives after the rebuild.
bool TQXDatSMechRange::AcceptRow(TQXDatSRow* ARow, TQXDatSRowVersion AVersion) {
  if (FSortMech == nullptr || (FBottom == nullptr && FTop == nullptr)) return !NoRangeNoRecords();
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
  FDataSource = nullptr;
  if (GetActualActive() && !FExpression.empty())
    FEvaluator = QXDatSPrepareExpression(GetTable(), FExpression, FOptions, TQXParserOption::poCheck);
  else
    FEvaluator = nullptr;
  if (FEvaluator) FDataSource = FEvaluator->GetDataSource().Get();
  TQXDatSMechBase::DoActiveChanged();
}

void TQXDatSMechFilter::HandleNotification(const TQXDatSNotifyParam& AParam) {
  if (FEvaluator && FEvaluator->HandleNotification(AParam.FKind, AParam.FReason, AParam.FParam1, AParam.FParam2))
    SetActive(false);
}

bool TQXDatSMechFilter::AcceptRow(TQXDatSRow* ARow, TQXDatSRowVersion AVersion) {
  if (FEvaluator) {
    FDataSource->SetPosition(ARow);
    bool accepted;
    try {
      accepted = QXDatSEvaluateCondition(FEvaluator.Get());
    } catch (...) {
      FDataSource->SetPosition(nullptr);
      throw;
    }
    FDataSource->SetPosition(nullptr);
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
  QXDatSWriteSet(AStorage, FOptions, 2);
}

void TQXDatSMechFilter::InternalLoadFromStorage(TQXStorage* AStorage) {
  TQXDatSMechBase::InternalLoadFromStorage(AStorage);
  const bool active = GetActive();
  SetExpression(AStorage->ReadString(u"Expression", String()));
  SetOptions(QXDatSReadSet<TQXExpressionOption>(AStorage, 2));
  SetActive(active);
}

// ---------------------------------------------------------------------------------------------
// TQXDatSMechError

TQXDatSMechError::TQXDatSMechError() { SetKinds(TQXDatSMechanismKinds{TQXDatSMechanismKind::mkFilter}); }

TQXDatSMechError::TQXDatSMechError(int) : TQXDatSMechError() { SetActive(true); }

bool TQXDatSMechError::AcceptRow(TQXDatSRow* ARow, TQXDatSRowVersion) { return ARow->GetHasErrors(); }

// ---------------------------------------------------------------------------------------------
// TQXDatSMechDetails, TQXDatSMechChilds, TQXDatSMechMaster, TQXDatSMechParent

void TQXDatSMechRange::PrepareKeyRange(TQXDatSRow* ARow, TQXDatSColumnSublist* AColumns,
                                       TQXDatSColumnSublist* AKeyColumns) {
  if (!GetActualActive()) {
    SetBounds(nullptr, nullptr);
    SetRangeSort(nullptr);
    return;
  }
  SetBounds(ARow, AColumns);
  // Any other order would put the key's rows apart: the range then shows no rows at all.
  IQXDatSMechSort* sort = ViewSort(this);
  const bool onKey = sort != nullptr && sort->GetSortSource() == ssColumns &&
                     sort->GetSortColumnList()->Matches(AKeyColumns, -2);
  SetRangeSort(onKey ? sort : nullptr);
}

void TQXDatSMechRange::AssignKeyRange(const TQXDatSMechRange* ASource, TQXDatSRelation*& ATarget,
                                      TQXDatSRelation* ARelation) {
  TQXDatSMechRange::Assign(ASource);
  const bool active = GetActive();
  TQXDatSManager* manager = GetManager();
  if (ARelation == nullptr || manager == ARelation->GetManager() || manager == nullptr)
    ATarget = ARelation;
  else
    ATarget = manager->GetRelations()->RelationByName(ARelation->GetName());
  SettingChanged();
  SetActive(active);
}

void TQXDatSMechRange::SaveRelation(TQXStorage* AStorage, const char16_t* AName, const TQXDatSRelation* ARelation) {
  if (ARelation != nullptr) AStorage->WriteString(AName, ARelation->GetName(), String());
}

// The relation is found by name once the whole manager is loaded; the mechanism is switched on
// again after that by its own deferred action.
void TQXDatSMechRange::LoadRelation(TQXStorage* AStorage, const char16_t* AName, TQXDatSRelation*& ATarget) {
  const String name = AStorage->ReadString(AName, String());
  if (name.empty()) return;
  AStorage->DeferAction(AName, name, [this, &ATarget](const String&, const String& AValue) {
    TQXDatSManager* manager = GetManager();
    if (manager == nullptr) QXDatSError(this, 2, {AValue});
    ATarget = manager->GetRelations()->RelationByName(AValue);
    CheckActiveChanged();
  });
}

TQXDatSMechDetails::TQXDatSMechDetails(TQXDatSRelation* AParentRel, TQXDatSRow* AParentRow)
    : FParentRelation(AParentRel), FParentRow(AParentRow) {
  SetActive(true);
}

TQXDatSRelation* TQXDatSMechDetails::GetParentRelation() const { return FParentRelation; }
TQXDatSRow* TQXDatSMechDetails::GetParentRow() const { return FParentRow; }

void TQXDatSMechDetails::SetParentRelation(TQXDatSRelation* AValue) {
  if (AValue == FParentRelation) return;
  FParentRelation = AValue;
  SettingChanged();
}

void TQXDatSMechDetails::SetParentRow(TQXDatSRow* AValue) {
  if (AValue == FParentRow) return;
  FParentRow = AValue;
  SettingChanged();
}

bool TQXDatSMechDetails::GetActualActive() const {
  return TQXDatSMechRange::GetActualActive() && FParentRelation != nullptr;
}

bool TQXDatSMechDetails::NoRangeNoRecords() const { return true; }

void TQXDatSMechDetails::DoActiveChanged() {
  PrepareKeyRange(FParentRow, FParentRelation != nullptr ? FParentRelation->GetParentColumns() : nullptr,
                  FParentRelation != nullptr ? FParentRelation->GetChildColumns() : nullptr);
  TQXDatSMechBase::DoActiveChanged();
}

void TQXDatSMechDetails::Assign(const TQXDatSObject* AObj) {
  const auto* source = dynamic_cast<const TQXDatSMechDetails*>(AObj);
  if (source == nullptr) return TQXDatSMechRange::Assign(AObj);
  AssignKeyRange(source, FParentRelation, source->FParentRelation);
  if (FParentRow == nullptr) FParentRow = source->FParentRow;
}

bool TQXDatSMechDetails::IsEqualTo(const TQXDatSObject* AObj) const {
  return TQXDatSMechRange::IsEqualTo(AObj) &&
         FParentRelation == static_cast<const TQXDatSMechDetails*>(AObj)->FParentRelation;
}

void TQXDatSMechDetails::InternalSaveToStorage(TQXStorage* AStorage) {
  TQXDatSMechRange::InternalSaveToStorage(AStorage);
  SaveRelation(AStorage, u"ParentRelation", FParentRelation);
}

void TQXDatSMechDetails::InternalLoadFromStorage(TQXStorage* AStorage) {
  TQXDatSMechRange::InternalLoadFromStorage(AStorage);
  LoadRelation(AStorage, u"ParentRelation", FParentRelation);
}

TQXDatSMechMaster::TQXDatSMechMaster(TQXDatSRelation* AChildRel, TQXDatSRow* AChildRow)
    : FChildRelation(AChildRel), FChildRow(AChildRow) {
  SetActive(true);
}

TQXDatSRelation* TQXDatSMechMaster::GetChildRelation() const { return FChildRelation; }
TQXDatSRow* TQXDatSMechMaster::GetChildRow() const { return FChildRow; }

void TQXDatSMechMaster::SetChildRelation(TQXDatSRelation* AValue) {
  if (AValue == FChildRelation) return;
  FChildRelation = AValue;
  SettingChanged();
}

void TQXDatSMechMaster::SetChildRow(TQXDatSRow* AValue) {
  if (AValue == FChildRow) return;
  FChildRow = AValue;
  SettingChanged();
}

bool TQXDatSMechMaster::GetActualActive() const {
  return TQXDatSMechRange::GetActualActive() && FChildRelation != nullptr;
}

bool TQXDatSMechMaster::NoRangeNoRecords() const { return true; }

void TQXDatSMechMaster::DoActiveChanged() {
  PrepareKeyRange(FChildRow, FChildRelation != nullptr ? FChildRelation->GetChildColumns() : nullptr,
                  FChildRelation != nullptr ? FChildRelation->GetParentColumns() : nullptr);
  TQXDatSMechBase::DoActiveChanged();
}

void TQXDatSMechMaster::Assign(const TQXDatSObject* AObj) {
  const auto* source = dynamic_cast<const TQXDatSMechMaster*>(AObj);
  if (source == nullptr) return TQXDatSMechRange::Assign(AObj);
  AssignKeyRange(source, FChildRelation, source->FChildRelation);
  if (FChildRow == nullptr) FChildRow = source->FChildRow;
}

bool TQXDatSMechMaster::IsEqualTo(const TQXDatSObject* AObj) const {
  return TQXDatSMechRange::IsEqualTo(AObj) &&
         FChildRelation == static_cast<const TQXDatSMechMaster*>(AObj)->FChildRelation;
}

void TQXDatSMechMaster::InternalSaveToStorage(TQXStorage* AStorage) {
  TQXDatSMechRange::InternalSaveToStorage(AStorage);
  SaveRelation(AStorage, u"ChildRelation", FChildRelation);
}

void TQXDatSMechMaster::InternalLoadFromStorage(TQXStorage* AStorage) {
  TQXDatSMechRange::InternalLoadFromStorage(AStorage);
  LoadRelation(AStorage, u"ChildRelation", FChildRelation);
}

// ---------------------------------------------------------------------------------------------
// TQXDatSMechChilds, TQXDatSMechParent: they read the links of the rows themselves.

namespace {

bool IsListRefType(TQXDataType AType) {
  return AType == TQXDataType::dtRowSetRef || AType == TQXDataType::dtCursorRef;
}

bool IsRowRefType(TQXDataType AType) { return AType == TQXDataType::dtRowRef || AType == TQXDataType::dtArrayRef; }

// The list holds ARow alone, or nothing.
void HoldOneRow(TQXDatSRowListBase* AList, TQXDatSRow* ARow) {
  AList->Clear();
  if (ARow != nullptr) AList->Add(ARow);
}

}  // namespace

TQXDatSMechChilds::TQXDatSMechChilds() {
  SetKinds(TQXDatSMechanismKinds{TQXDatSMechanismKind::mkFilter, TQXDatSMechanismKind::mkHasList});
}

TQXDatSMechChilds::TQXDatSMechChilds(TQXDatSRow* AParentRow) : TQXDatSMechChilds() {
  FParentRow = AParentRow;
  SetActive(true);
}

TQXDatSRow* TQXDatSMechChilds::GetParentRow() const { return FParentRow; }

void TQXDatSMechChilds::SetParentRow(TQXDatSRow* AValue) {
  if (AValue == FParentRow) return;
  FParentRow = AValue;
  SettingChanged();
}

void TQXDatSMechChilds::DoActiveChanged() {
  FRefCol = -1;
  FRefColType = TQXDataType::dtUnknown;
  FRefRow.reset();
  if (GetActualActive() && FParentRow != nullptr) {
    TQXDatSManager* manager = GetManager();
    TQXDatSRelation* relation =
        manager != nullptr ? manager->GetRelations()->FindRelation(FParentRow->GetTable(), GetTable(), true) : nullptr;
    if (relation == nullptr || relation->GetParentColumnCount() == 0) {
      SetActive(false);
      return;
    }
    FRefCol = relation->GetParentColumns(0)->GetIndex();
    FRefColType = relation->GetParentColumns(0)->GetDataType();
    if (IsRowRefType(FRefColType)) FRefRow = std::make_unique<TQXDatSRowListBase>();
  }
  TQXDatSMechBase::DoActiveChanged();
}

bool TQXDatSMechChilds::GetRowsRange(TQXDatSRowListBase*& AList, int& AFrom, int& ATo) {
  AFrom = 0;
  if (FParentRow == nullptr) {
    ATo = -1;
    return true;
  }
  if (IsListRefType(FRefColType)) {
    AList = FParentRow->GetNestedRows(FRefCol);
  } else if (IsRowRefType(FRefColType)) {
    HoldOneRow(FRefRow.get(), FParentRow->GetNestedRow(FRefCol));
    AList = FRefRow.get();
  }
  ATo = AList->GetCount() - 1;
  return true;
}

// A linked row that has not entered its table yet is no row of the view.
bool TQXDatSMechChilds::AcceptRow(TQXDatSRow* ARow, TQXDatSRowVersion) {
  if (FParentRow == nullptr || ARow->GetRowList() == nullptr) return false;
  if (IsListRefType(FRefColType)) return FParentRow->GetNestedRows(FRefCol)->ContainsObj(ARow);
  if (IsRowRefType(FRefColType)) return FParentRow->GetNestedRow(FRefCol) == ARow;
  return false;
}

// The parent row is a row of another table: it is carried over.
void TQXDatSMechChilds::Assign(const TQXDatSObject* AObj) {
  if (const auto* source = dynamic_cast<const TQXDatSMechChilds*>(AObj)) {
    if (source->FParentRow == nullptr || source->FParentRow->GetTable() != GetTable())
      FParentRow = source->FParentRow;
  }
  TQXDatSMechBase::Assign(AObj);
}

bool TQXDatSMechChilds::IsEqualTo(const TQXDatSObject* AObj) const { return TQXDatSMechBase::IsEqualTo(AObj); }

TQXDatSMechParent::TQXDatSMechParent() {
  SetKinds(TQXDatSMechanismKinds{TQXDatSMechanismKind::mkFilter, TQXDatSMechanismKind::mkHasRow});
}

TQXDatSMechParent::TQXDatSMechParent(TQXDatSRow* AChildRow) : TQXDatSMechParent() {
  FChildRow = AChildRow;
  SetActive(true);
}

TQXDatSRow* TQXDatSMechParent::GetChildRow() const { return FChildRow; }

void TQXDatSMechParent::SetChildRow(TQXDatSRow* AValue) {
  if (AValue == FChildRow) return;
  FChildRow = AValue;
  SettingChanged();
}

bool TQXDatSMechParent::GetActualActive() const { return TQXDatSMechBase::GetActualActive() && FChildRow != nullptr; }

void TQXDatSMechParent::DoActiveChanged() {
  if (GetActualActive()) {
    FParentRow = std::make_unique<TQXDatSRowListBase>();
    HoldOneRow(FParentRow.get(), FChildRow->GetParentRow());
  } else {
    FParentRow.reset();
  }
  TQXDatSMechBase::DoActiveChanged();
}

// The child row may have been linked to another parent since: the list follows it.
bool TQXDatSMechParent::GetRowsRange(TQXDatSRowListBase*& AList, int& AFrom, int& ATo) {
  HoldOneRow(FParentRow.get(), FChildRow->GetParentRow());
  AList = FParentRow.get();
  AFrom = 0;
  ATo = AList->GetCount() - 1;
  return true;
}

bool TQXDatSMechParent::AcceptRow(TQXDatSRow* ARow, TQXDatSRowVersion) {
  return FChildRow != nullptr && FChildRow->GetParentRow() == ARow && ARow->GetRowList() != nullptr;
}

void TQXDatSMechParent::Assign(const TQXDatSObject* AObj) {
  if (const auto* source = dynamic_cast<const TQXDatSMechParent*>(AObj)) {
    if (source->FChildRow == nullptr || source->FChildRow->GetTable() != GetTable())
      FChildRow = source->FChildRow;
  }
  TQXDatSMechBase::Assign(AObj);
}

bool TQXDatSMechParent::IsEqualTo(const TQXDatSObject* AObj) const { return TQXDatSMechBase::IsEqualTo(AObj); }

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

TQXDatSMechError* TQXDatSViewMechList::AddError() { return AddMech(new TQXDatSMechError(0)); }

TQXDatSMechDetails* TQXDatSViewMechList::AddDetail(TQXDatSRelation* AParentRel, TQXDatSRow* AParentRow) {
  return AddMech(new TQXDatSMechDetails(AParentRel, AParentRow));
}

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
