// Value and row comparison: two raw values of a column, null ordering, two rows over column
// lists (with the caller's cache of the second row's values), two rows by an expression, and one
// column between two versions of a row.
#include "uQXDatSManager.h"

#include "RtlBcd.h"
#include "RtlNumber.h"
#include "uQXDatSManager_Internal.h"
#include "uQXStanSQLTimeInt.h"
#include "uQXStanUtil.h"

namespace Quonix {

using enum TQXDataType;
using enum TQXCompareDataOption;

namespace {

// Two comparisons are used instead of a subtraction, whose result could overflow for 64-bit values
// or wrap around for unsigned ones.
template <class T>
int Sign(T AValue1, T AValue2) {
  return AValue1 > AValue2 ? 1 : AValue1 < AValue2 ? -1 : 0;
}

// A difference against a tolerance: within it the values are equal.
template <class T>
int WithTolerance(T ADiff, T ATolerance) {
  // The bound itself still counts as equal: a difference of exactly ATolerance gives 0, where
  // AtLeast would give 1.
  return ADiff > ATolerance ? 1 : ADiff < -ATolerance ? -1 : 0;
}

// A difference against a tolerance that is itself a difference (at least T apart decides).
template <class T>
int AtLeast(T ADiff, T ATolerance) {
  // Needed for a tolerance of 0: without this line a zero difference would pass the >= test below
  // and equal values would answer 1. With a tolerance of 10, a difference of 9 gives 0 and one of
  // 10 gives 1.
  if (ADiff == 0) return 0;
  return ADiff >= ATolerance ? 1 : ADiff <= -ATolerance ? -1 : 0;
}

// Rests on the order of the enumeration: every type declared between the two bounds counts as a
// reference, so a type inserted there is skipped by CompareRows.
bool IsReferenceType(TQXDataType AType) { return AType >= dtRowSetRef && AType <= dtParentRowRef; }

// Time stamps field by field: seconds drop out above a scale of a minute, fractions above one of
// a second, so values rounded to the column's scale compare by what the scale keeps.
int CompareTimeStamps(const TSQLTimeStamp& A, const TSQLTimeStamp& B, int AScale) {
  const uint16_t a[] = {static_cast<uint16_t>(A.Year), A.Month, A.Day, A.Hour, A.Minute};
  const uint16_t b[] = {static_cast<uint16_t>(B.Year), B.Month, B.Day, B.Hour, B.Minute};
  // The fields run from the most significant down, so the first difference decides: January 31
  // sorts before February 1 by the month, and the day is never looked at.
  for (size_t i = 0; i < std::size(a); ++i)
    if (a[i] != b[i]) return Sign(a[i], b[i]);
  // Both limits are inclusive. At a scale of 60000 the seconds still count but the fractions do
  // not; at 1000 both count.
  if (AScale <= 60000 && A.Second != B.Second) return Sign(A.Second, B.Second);
  if (AScale <= 1000) return Sign(A.Fractions, B.Fractions);
  return 0;
}

// The three leading fields compare as whole numbers and the last eight bytes one by one; the first
// difference decides.
int CompareGUIDs(const TGUID& A, const TGUID& B) {
  if (A.D1 != B.D1) return Sign(A.D1, B.D1);
  if (A.D2 != B.D2) return Sign(A.D2, B.D2);
  if (A.D3 != B.D3) return Sign(A.D3, B.D3);
  for (size_t i = 0; i < std::size(A.D4); ++i)
    if (A.D4[i] != B.D4[i]) return Sign(A.D4[i], B.D4[i]);
  return 0;
}

// Two BCD records the digit comparison finds equal are checked once more through their text as
// floating-point numbers, with the tolerance of doubles.
int CompareBcds(const TBcd& A, const TBcd& B) {
  const int result = BcdCompare(A, B);
  if (result != 0) return result;
  char text1[C_QX_BcdStrBufLen], text2[C_QX_BcdStrBufLen];
  int len1 = 0, len2 = 0;
  // Both texts are written and read back with a fixed '.', so the regional decimal separator has
  // no part in the result.
  QXBCD2Str(text1, len1, A, '.');
  QXBCD2Str(text2, len2, B, '.');
  Extended value1 = 0, value2 = 0;
  QXStr2Float(text1, value1, '.');
  QXStr2Float(text2, value2, '.');
  return WithTolerance<Extended>(value1 - value2, 1e-13L);
}

// Brings a helper's answer to -1, 0 or 1, so that CompareData can negate it for a descending order
// without overflow.
int ClampSign(int AValue) { return AValue > 0 ? 1 : AValue < 0 ? -1 : 0; }

}  // namespace

// Compares two values that are both present; nulls must be sorted out first, as the callers do
// through CompareNulls. The column gives the type by which both buffers are read, and the table
// gives the locale for text. The answer is negative, zero or positive, already turned round for
// coDescending, so a caller must not negate it again.
int TQXDatSRow::CompareData(int AColumn, const void* ABuff1, int ALen1, const void* ABuff2, int ALen2,
                            TQXCompareDataOptions AOptions) {
  const TQXDatSColumn* column = FTable->GetColumns()->GetItemsI(AColumn);
  const int scale = column->GetScale();
  const bool noCase = AOptions.Contains(coNoCase), partial = AOptions.Contains(coPartial),
             noSymbols = AOptions.Contains(coNoSymbols);
  int result = 0;
  switch (column->GetDataType()) {
    case dtBoolean:
      // The stored word is reduced to true or false before comparing, so 1 and 65535 are the same
      // true value.
      result = Sign(QXDatSReadRaw<uint16_t>(ABuff1) != 0, QXDatSReadRaw<uint16_t>(ABuff2) != 0);
      break;
    case dtSByte: result = Sign(QXDatSReadRaw<int8_t>(ABuff1), QXDatSReadRaw<int8_t>(ABuff2)); break;
    case dtInt16: result = Sign(QXDatSReadRaw<int16_t>(ABuff1), QXDatSReadRaw<int16_t>(ABuff2)); break;
    case dtInt32: result = Sign(QXDatSReadRaw<int32_t>(ABuff1), QXDatSReadRaw<int32_t>(ABuff2)); break;
    case dtInt64:
    // Currency is compared through its raw 64-bit integer, which keeps the comparison exact and
    // needs no tolerance.
    case dtCurrency: result = Sign(QXDatSReadRaw<int64_t>(ABuff1), QXDatSReadRaw<int64_t>(ABuff2)); break;
    case dtByte: result = Sign(QXDatSReadRaw<uint8_t>(ABuff1), QXDatSReadRaw<uint8_t>(ABuff2)); break;
    case dtUInt16: result = Sign(QXDatSReadRaw<uint16_t>(ABuff1), QXDatSReadRaw<uint16_t>(ABuff2)); break;
    case dtUInt32: result = Sign(QXDatSReadRaw<uint32_t>(ABuff1), QXDatSReadRaw<uint32_t>(ABuff2)); break;
    case dtUInt64:
      result = QXCompareUInt64(QXDatSReadRaw<uint64_t>(ABuff1), QXDatSReadRaw<uint64_t>(ABuff2));
      break;
    case dtSingle: {
      const float diff = QXDatSReadRaw<float>(ABuff1) - QXDatSReadRaw<float>(ABuff2);
      // The tolerance is absolute, not relative to the size of the values: 0.000001 and 0.000002
      // compare as equal.
      result = WithTolerance(diff, 0.00001f);
      break;
    }
    case dtDouble: result = WithTolerance(QXDatSReadRaw<double>(ABuff1) - QXDatSReadRaw<double>(ABuff2), 1e-13); break;
    case dtExtended: {
      const Extended diff = ExtendedFromBytes10(static_cast<const uint8_t*>(ABuff1)) -
                            ExtendedFromBytes10(static_cast<const uint8_t*>(ABuff2));
      result = WithTolerance<Extended>(diff, 1e-13L);
      break;
    }
    case dtBCD:
    case dtFmtBCD: result = CompareBcds(QXDatSReadRaw<TBcd>(ABuff1), QXDatSReadRaw<TBcd>(ABuff2)); break;
    // With a scale of 1000, values 900 ms apart are equal and values 1000 ms apart are not.
    case dtDateTime:
      // Milliseconds; below a scale of 1 ms the tolerance absorbs the error of the conversion.
      result = AtLeast(QXDatSReadRaw<double>(ABuff1) - QXDatSReadRaw<double>(ABuff2), scale >= 1 ? double(scale) : 0.1);
      break;
    case dtTime:
    case dtDate:
      // The first operand is widened before the subtraction, as two 32-bit extremes would overflow
      // it. A scale below 1 gives a tolerance of 0, which means an exact comparison.
      result = AtLeast<int64_t>(int64_t{QXDatSReadRaw<int32_t>(ABuff1)} - QXDatSReadRaw<int32_t>(ABuff2),
                                scale >= 1 ? scale : 0);
      break;
    case dtDateTimeStamp:
      result = CompareTimeStamps(QXDatSReadRaw<TSQLTimeStamp>(ABuff1), QXDatSReadRaw<TSQLTimeStamp>(ABuff2), scale);
      break;
    case dtTimeIntervalFull:
    case dtTimeIntervalYM:
    case dtTimeIntervalDS:
      result = ClampSign(QXSQLTimeIntervalCompare(QXDatSReadRaw<TQXSQLTimeInterval>(ABuff1),
                                                  QXDatSReadRaw<TQXSQLTimeInterval>(ABuff2)));
      break;
    case dtAnsiString:
    case dtMemo:
    case dtHMemo:
      result = QXCompareAnsiStr(static_cast<const char*>(ABuff1), static_cast<const char*>(ABuff2), ALen1, ALen2,
                                FTable->GetLocale(), noCase, partial, noSymbols);
      break;
    case dtWideString:
    case dtWideMemo:
    case dtXML:
    case dtWideHMemo:
      result = QXCompareWideStr(static_cast<const WideChar*>(ABuff1), static_cast<const WideChar*>(ABuff2), ALen1,
                                ALen2, FTable->GetLocale(), noCase, partial, noSymbols);
      break;
    case dtByteString:
    case dtBlob:
    case dtHBlob:
    case dtHBFile:
      result = QXCompareByteStr(static_cast<const uint8_t*>(ABuff1), static_cast<const uint8_t*>(ABuff2), ALen1, ALen2);
      break;
    case dtGUID: result = CompareGUIDs(QXDatSReadRaw<TGUID>(ABuff1), QXDatSReadRaw<TGUID>(ABuff2)); break;
    case dtObject: {
      // The first object compares itself with the second. An object that cannot compare itself
      // is treated as a value of an uncomparable type.
      IInterface* obj1 = QXDatSReadRaw<IInterface*>(ABuff1);
      IInterface* obj2 = QXDatSReadRaw<IInterface*>(ABuff2);
      IPtr<IQXDataStoredObject> stored1, stored2;
      // Both objects must be present and support the interface; otherwise control falls to the
      // default branch, which decides by the column's attributes.
      if (obj1 != nullptr && obj2 != nullptr && Supports(obj1, stored1) && Supports(obj2, stored2)) {
        result = ClampSign(stored1->Compare(stored2.Get(), AOptions));
        break;
      }
      [[fallthrough]];
    }
    default:
      // A column marked searchable lets its uncomparable values pass as equal; for one without the
      // mark the comparison is reported as an error.
      if (!column->GetAttributes().Contains(TQXDataAttribute::caSearchable))
        QXDatSError(this, 20, {column->GetName()});
      return 0;
  }
  return AOptions.Contains(coDescending) ? -result : result;
}

// In ascending order nulls come last unless coNullFirst asks otherwise; in descending order they
// come first unless coDescNullLast does. CompareNulls thus has the direction already worked in.
bool TQXDatSRow::NullsFirst(TQXCompareDataOptions AOptions) {
  return AOptions.Contains(coDescending) ? !AOptions.Contains(coDescNullLast) : AOptions.Contains(coNullFirst);
}

// Expects at least one of the two values to be null. With nulls last and only the second one null,
// ANull1 and NullsFirst are both false, so the answer is -1 and the present value goes first.
int TQXDatSRow::CompareNulls(bool ANull1, bool ANull2, TQXCompareDataOptions AOptions) const {
  // The first null sorts first exactly when this answers -1.
  if (ANull1 != ANull2) return ANull1 == NullsFirst(AOptions) ? -1 : 1;
  // With coNullsNotEqual two nulls answer -1 whichever way round they are passed. That serves a
  // test for equality, such as the search for duplicates, but gives no order between them.
  return AOptions.Contains(coNullsNotEqual) ? -1 : 0;
}

// Pairs the columns of both rows by position and stops at the first pair that differs. Without
// AColumns all columns of the table are taken, and without AColumns2 the second row is read at the
// first row's column indexes. The descending and case-insensitive lists are searched for the first
// row's columns.
int TQXDatSRow::CompareRows(TQXDatSColumnSublist* AColumns, TQXDatSColumnSublist* ADescColumns,
                            TQXDatSColumnSublist* ACaseInsColumns, int AColumnCount, TQXDatSRow* ARow2,
                            TQXDatSColumnSublist* AColumns2, TQXDatSRowVersion AVersion,
                            TQXCompareDataOptions AOptions, TQXDatSCompareRowsCache& ACache) {
  if (ARow2 == nullptr || (AColumns2 != nullptr && AColumns == nullptr)) QXDatSError(this, 18);
  const TQXDatSColumnList* columns1 = FTable->GetColumns();
  const TQXDatSColumnList* columns2 = ARow2->FTable->GetColumns();
  // A count beyond either side's columns is cut to what both sides have.
  const int available1 = AColumns != nullptr ? AColumns->GetCount() : columns1->GetCount();
  const int available2 = AColumns2 != nullptr ? AColumns2->GetCount() : columns2->GetCount();
  // A negative count means all columns. A count of 5 with 3 columns on this side and 2 on the
  // other ends as 2; with no columns left the rows compare as equal.
  int count = AColumnCount < 0 ? available1 : std::min(AColumnCount, available1);
  count = std::min(count, available2);
  // Cache items are kept by position in the column list, not by column index, so one cache serves
  // only calls with the same second row, version, column lists and options.
  const bool useCache = AOptions.Contains(coCache);
  // A cache sized by a shorter comparison grows with the items unfilled.
  if (useCache && static_cast<int>(ACache.size()) < count) ACache.resize(static_cast<size_t>(count));

  int result = 0;
  for (int i = 0; i < count && result == 0; ++i) {
    TQXDatSColumn* column1 = AColumns != nullptr ? AColumns->GetItemsI(i) : columns1->GetItemsI(i);
    const int index1 = column1->GetIndex();
    const int index2 = AColumns2 != nullptr ? AColumns2->GetItemsI(i)->GetIndex() : index1;
    // The second row may belong to another table with fewer columns, so the index is checked
    // before it is used there.
    if (index2 >= columns2->GetCount()) QXDatSError(this, 18);
    const TQXDataType type = column1->GetDataType();
    // CompareData reads both buffers by the first column's type, so a pair of different types must
    // not reach it.
    if (type != columns2->GetItemsI(index2)->GetDataType()) QXDatSError(this, 18);
    // Reference columns hold no value to compare: they count as equal, and their cache item stays
    // unfilled.
    if (IsReferenceType(type)) continue;

    void* value1 = nullptr;
    uint32_t len1 = 0;
    const bool null1 = !GetData(index1, AVersion, value1, 0, len1, false);
    const void* value2;
    int32_t len2;
    bool null2;
    TQXCompareDataOptions options;
    TQXDatSCompareRowsCacheItem* item = useCache ? &ACache[static_cast<size_t>(i)] : nullptr;
    // A filled item replaces both the read of the second row and the options of this call; the
    // options are those in force when the item was filled.
    if (item != nullptr && item->FInit) {
      value2 = item->FpBuff;
      len2 = item->FLen;
      null2 = item->FIsNull;
      options = item->FOpts;
    } else {
      void* read = nullptr;
      uint32_t readLen = 0;
      null2 = !ARow2->GetData(index2, AVersion, read, 0, readLen, false);
      value2 = read;
      len2 = static_cast<int32_t>(readLen);
      // The lists only add to the caller's options: coDescending passed in AOptions holds for
      // every column, listed or not.
      options = AOptions;
      if (ADescColumns != nullptr && ADescColumns->IndexOf(column1) != -1) options.Include(coDescending);
      if (ACaseInsColumns != nullptr && ACaseInsColumns->IndexOf(column1) != -1) options.Include(coNoCase);
      // The item keeps the pointer, not the bytes behind it, so the second row's data must stay in
      // place and unchanged while the cache is in use. Later columns are filled only once a
      // comparison gets that far.
      if (item != nullptr) *item = {value2, len2, options, null2, true};
    }
    result = null1 || null2 ? CompareNulls(null1, null2, options)
                            : CompareData(index1, value1, static_cast<int>(len1), value2, len2, options);
  }
  return result;
}

// No cache is shared between calls: the short form keeps none, so callers on other threads
// working on other tables never meet.
int TQXDatSRow::CompareRows(TQXDatSRow* ARow2, TQXDatSRowVersion AVersion, TQXCompareDataOptions AOptions) {
  TQXDatSCompareRowsCache cache;
  return CompareRows(nullptr, nullptr, nullptr, -1, ARow2, nullptr, AVersion, AOptions - coCache, cache);
}

int TQXDatSRow::CompareRowsExp(IQXStanExpressionEvaluator* AEvaluator, TQXDatSRow* ARow2, TQXDatSRowVersion,
                               TQXCompareDataOptions AOptions) {
  QX_ASSERT(AEvaluator != nullptr && ARow2 != nullptr);
  const IPtr<IQXStanExpressionDataSource> source = AEvaluator->GetDataSource();
  // The evaluator works on the row its data source stands at, so the first value must be taken
  // before the source moves on. The source is left at ARow2 afterwards.
  source->SetPosition(this);
  const Variant value1 = AEvaluator->Evaluate();
  source->SetPosition(ARow2);
  const Variant value2 = AEvaluator->Evaluate();
  const bool null1 = value1.IsNull() || value1.IsEmpty(), null2 = value2.IsNull() || value2.IsEmpty();
  if (null1 || null2) return CompareNulls(null1, null2, AOptions);
  const bool noCase = AOptions.Contains(coNoCase), partial = AOptions.Contains(coPartial),
             noSymbols = AOptions.Contains(coNoSymbols);
  const TVarType type = value1.VarType();
  // Only two strings of the same kind take the text comparisons, where the case, partial and
  // symbol options apply. Any other pair goes to the general variant comparison, which is not
  // given these options.
  if (type == value2.VarType()) {
    if (type == varOleStr || type == varUString) {
      const String& text1 = value1.StrRef();
      const String& text2 = value2.StrRef();
      return QXCompareWideStr(text1.data(), text2.data(), static_cast<int>(text1.size()),
                              static_cast<int>(text2.size()), FTable->GetLocale(), noCase, partial, noSymbols);
    }
    if (type == varString) {
      const AnsiString& text1 = value1.AnsiRef();
      const AnsiString& text2 = value2.AnsiRef();
      return QXCompareAnsiStr(text1.data(), text2.data(), static_cast<int>(text1.size()),
                              static_cast<int>(text2.size()), FTable->GetLocale(), noCase, partial, noSymbols);
    }
  }
  // Values that are neither greater nor less, including those the variant comparison can only call
  // unequal, answer 0.
  switch (VarCompareValue(value1, value2)) {
    case TVariantRelationship::vrGreaterThan: return 1;
    case TVariantRelationship::vrLessThan: return -1;
    default: return 0;
  }
}

// Answers true when the column holds the same value in both versions of this row.
bool TQXDatSRow::CompareColumnVersions(int AColumn, TQXDatSRowVersion AVersion1, TQXDatSRowVersion AVersion2) {
  void* value1 = nullptr;
  void* value2 = nullptr;
  uint32_t len1 = 0, len2 = 0;
  const bool null1 = !GetData(AColumn, AVersion1, value1, 0, len1, false);
  const bool null2 = !GetData(AColumn, AVersion2, value2, 0, len2, false);
  // A null reads as no pointer and no length, and so does an empty out-of-line value: the two
  // are not told apart.
  const bool empty1 = value1 == nullptr && len1 == 0, empty2 = value2 == nullptr && len2 == 0;
  // Two nulls match, and so do a null and an empty value that reads without a pointer.
  if ((null1 && null2) || (empty1 && empty2)) return true;
  // One side alone without a value is a difference; past this line CompareData gets two present
  // values.
  if (null1 || null2 || empty1 || empty2) return false;
  // Without options letter case counts, but the tolerances and the column's scale still apply: a
  // date-time moved by 400 ms in a column with a scale of 1000 reads as unchanged.
  return CompareData(AColumn, value1, static_cast<int>(len1), value2, static_cast<int>(len2), {}) == 0;
}

// Stops at the first column that differs; an empty list answers true.
bool TQXDatSRow::CompareColumnsVersions(TQXDatSColumnSublist* AColumns, TQXDatSRowVersion AVersion1,
                                        TQXDatSRowVersion AVersion2) {
  for (int i = 0; i < AColumns->GetCount(); ++i)
    if (!CompareColumnVersions(AColumns->GetItemsI(i)->GetIndex(), AVersion1, AVersion2)) return false;
  return true;
}

}  // namespace Quonix
