// Row values as variants (each data type's mapping both ways and the convenience forms by index,
// column, name, key and column list), default values, calculated columns and the text dumps of
// rows. The raw forms are in uQXDatSManager_RowValues.cpp.
#include "uQXDatSManager.h"

#include <bit>
#include <cfloat>
#include <cstring>
#include <cmath>
#include <limits>

#include "RtlDateTime.h"
#include "RtlNumber.h"
#include "RtlString.h"
#include "RtlVarCustom.h"
#include "uQXDatSManager_Internal.h"
#include "uQXStanConst.h"
#include "uQXStanSQLTimeInt.h"
#include "uQXStanUtil.h"

namespace Quonix {

using enum TQXDataType;
using enum TQXDataAttribute;
using enum TQXDatSColumnThing;
using enum TQXDatSRowState;
using enum TQXDatSRowVersion;

// ---------------------------------------------------------------------------------------------
// Reading as a variant

namespace {

// Types whose value is always its slot in the buffer: no out-of-line block, no length, never
// refused on reading.
bool IsPlainFixed(TQXDataType AType) {
  switch (AType) {
    case dtBoolean: case dtSByte: case dtInt16: case dtInt32: case dtInt64: case dtByte: case dtUInt16:
    case dtUInt32: case dtUInt64: case dtSingle: case dtDouble: case dtCurrency: case dtDateTime:
      return true;
    default: return false;
  }
}

// The variant of a value of a plain fixed-size type at AValue.
Variant PlainFixedVariant(TQXDataType AType, const void* AValue) {
  switch (AType) {
    case dtBoolean: return Variant(QXDatSReadRaw<uint16_t>(AValue) != 0);
    case dtSByte: return Variant(QXDatSReadRaw<int8_t>(AValue));
    case dtInt16: return Variant(QXDatSReadRaw<int16_t>(AValue));
    case dtInt32: return Variant(QXDatSReadRaw<int32_t>(AValue));
    case dtInt64: return Variant(QXDatSReadRaw<int64_t>(AValue));
    case dtByte: return Variant(QXDatSReadRaw<uint8_t>(AValue));
    case dtUInt16: return Variant(QXDatSReadRaw<uint16_t>(AValue));
    case dtUInt32: return Variant(QXDatSReadRaw<uint32_t>(AValue));
    case dtUInt64: return Variant(QXDatSReadRaw<uint64_t>(AValue));
    case dtSingle: return Variant(static_cast<double>(QXDatSReadRaw<float>(AValue)));
    case dtDouble: return Variant(QXDatSReadRaw<double>(AValue));
    case dtCurrency: return Variant(Currency::FromRaw(QXDatSReadRaw<int64_t>(AValue)));
    case dtDateTime: return Variant(QXMSecs2DateTime(std::round(QXDatSReadRaw<double>(AValue))));
    default: return Variant();
  }
}

}  // namespace

Variant TQXDatSRow::ReadVariant(int AColumn, TQXDatSRowVersion AVersion) {
  const TQXDatSColumnList* columns = FTable->GetColumns();
  const TQXDataType type = columns->GetItemsI(AColumn)->GetDataType();
  if (IsPlainFixed(type) && GetRowState() != rsChecking) {
    // The common read, straight from the version's slot (a row under check may read a candidate
    // value instead, which the general read finds). These types are never reference columns, so
    // the null bit alone tells a null.
    const auto* buffer = static_cast<const uint8_t*>(GetBuffer(AVersion));
    if (buffer == nullptr || !columns->HoldsValue(buffer, AColumn)) return Variant::Null();
    return PlainFixedVariant(type, buffer + columns->GetDataOffsets(AColumn));
  }
  void* value = nullptr;
  uint32_t len = 0;
  if (!GetData(AColumn, AVersion, value, 0, len, false)) return Variant::Null();
  switch (type) {
    case dtBoolean: case dtSByte: case dtInt16: case dtInt32: case dtInt64: case dtByte: case dtUInt16:
    case dtUInt32: case dtUInt64: case dtSingle: case dtDouble: case dtCurrency: case dtDateTime:
      return PlainFixedVariant(type, value);
    case dtExtended: return Variant(static_cast<double>(ExtendedFromBytes10(static_cast<const uint8_t*>(value))));
    case dtBCD: case dtFmtBCD: return VarFMTBcdCreate(QXDatSReadRaw<TBcd>(value));
    case dtTime: {
      const auto time = QXDatSReadRaw<int32_t>(value);
      return time >= 0 ? VarSQLTimeStampCreate(QXTime2SQLTimeStamp(time)) : Variant(QXTime2DateTime(time));
    }
    case dtDate: return VarSQLTimeStampCreate(QXDate2SQLTimeStamp(QXDatSReadRaw<int32_t>(value)));
    case dtDateTimeStamp: return VarSQLTimeStampCreate(QXDatSReadRaw<TSQLTimeStamp>(value));
    case dtTimeIntervalFull: case dtTimeIntervalYM: case dtTimeIntervalDS:
      return QXVarSQLTimeIntervalCreate(QXDatSReadRaw<TQXSQLTimeInterval>(value));
    case dtAnsiString: case dtBlob: case dtMemo: case dtHBlob: case dtHMemo: case dtHBFile:
      return Variant(AnsiString(static_cast<const char*>(value), len));
    case dtWideString: case dtWideMemo: case dtXML: case dtWideHMemo: {
      String text(len, u'\0');  // copied out: wide text in a row buffer need not be aligned
      // An empty out-of-line text has no block.
      if (len > 0) std::memcpy(text.data(), value, len * sizeof(char16_t));
      return VarAsType(Variant(std::move(text)), varOleStr);
    }
    case dtByteString: return VarArrayFromBytes(value, len);
    case dtGUID: return Variant(GUIDToString(QXDatSReadRaw<TGUID>(value)));
    case dtObject: return Variant(QXDatSReadRaw<IInterface*>(value));
    default: return Variant();
  }
}

Variant TQXDatSRow::GetData(const TQXDatSColumn* AColumn, TQXDatSRowVersion AVersion) {
  return GetData(AColumn->GetIndex(), AVersion);
}

Variant TQXDatSRow::GetData(const String& AColumnName, TQXDatSRowVersion AVersion) {
  return GetData(FTable->GetColumns()->ColumnByName(AColumnName)->GetIndex(), AVersion);
}

// ---------------------------------------------------------------------------------------------
// Writing a variant

namespace {

// A variant converted to a column's raw form: fixed-size values in Fixed, text and bytes in
// their own holders (or, for a variant that already holds the right string, in the variant).
struct TRawValue {
  uint8_t Fixed[sizeof(TBcd)];
  String Wide;
  AnsiString Ansi;
  TBytes Bytes;
  const void* Ptr = nullptr;
  uint32_t Len = 0;

  template <class T>
  void SetFixed(const T& AValue) {
    static_assert(sizeof(T) <= sizeof(Fixed));
    std::memcpy(Fixed, &AValue, sizeof AValue);
    Ptr = Fixed;
    Len = sizeof AValue;
  }
  // Characters or bytes that stay alive until the value is stored.
  template <class S>
  void SetText(const S& AText) {
    Ptr = AText.data();
    Len = static_cast<uint32_t>(AText.size());
  }
  void SetBytes(TBytes&& AValue) { SetText(Bytes = std::move(AValue)); }
};

String ValueText(const Variant& AValue) {
  try {
    return VarToStr(AValue);
  } catch (const Exception&) {
    return u"<unknown>";
  }
}

// Error 43: AText is out of the range of the column's type.
[[noreturn]] void RaiseOutOfRange(const TQXDatSRow* ARow, const String& AText, TQXDataType AType) {
  QXDatSError(ARow, 43, {AText, String(C_QX_DataTypeNames[Ord(AType)])});
}

// Whether a plain variant of AVarType holds a value of the column type AType exactly as its slot
// does (in its low bytes): such a value needs no conversion and lies in the type's range.
bool IsOwnKind(TQXDataType AType, TVarType AVarType) {
  switch (AType) {
    case dtBoolean: return AVarType == varBoolean;
    case dtSByte: return AVarType == varShortInt;
    case dtInt16: return AVarType == varSmallint;
    case dtInt32: return AVarType == varInteger;
    case dtInt64: return AVarType == varInt64;
    case dtByte: return AVarType == varByte;
    case dtUInt16: return AVarType == varWord;
    case dtUInt32: return AVarType == varLongWord;
    case dtUInt64: return AVarType == varUInt64;
    case dtDouble: return AVarType == varDouble;
    case dtCurrency: return AVarType == varCurrency;
    default: return false;
  }
}

bool IsStringKey(const Variant& AKey) { return VarIsType(AKey, {varOleStr, varString, varUString}); }

bool IsIndexKey(const Variant& AKey) {
  return VarIsType(AKey, {varSmallint, varInteger, varSingle, varDouble, varCurrency, varShortInt, varByte,
                          varWord, varLongWord, varInt64, varUInt64});
}

}  // namespace

namespace {

// Variant SetData of a value that is converted first: out of line, so that the common value of
// the column's own kind, which goes in as it is, pays nothing for the conversions' holders.
[[gnu::noinline]] void ConvertAndStore(TQXDatSRow* ARow, int AColumn, const TQXDatSColumn* AColumnDef,
                                       TQXDataType AType, const Variant& AValue) {
  // A value outside the type's range is refused, never cut to its low bits.
  const auto outOfRange = [&] { RaiseOutOfRange(ARow, ValueText(AValue), AType); };
  const auto integer = [&](int64_t AMin, int64_t AMax) {
    const int64_t value = AValue.AsInt64();
    if (value < AMin || value > AMax) outOfRange();
    return value;
  };
  TRawValue raw;
  try {
    switch (AType) {
      case dtBoolean: raw.SetFixed(static_cast<uint16_t>(AValue.AsBoolean() ? 1 : 0)); break;
      case dtSByte: raw.SetFixed(static_cast<int8_t>(integer(INT8_MIN, INT8_MAX))); break;
      case dtInt16: raw.SetFixed(static_cast<int16_t>(integer(INT16_MIN, INT16_MAX))); break;
      case dtInt32: raw.SetFixed(static_cast<int32_t>(integer(INT32_MIN, INT32_MAX))); break;
      case dtByte: raw.SetFixed(static_cast<uint8_t>(integer(0, UINT8_MAX))); break;
      case dtUInt16: raw.SetFixed(static_cast<uint16_t>(integer(0, UINT16_MAX))); break;
      case dtUInt32: raw.SetFixed(static_cast<uint32_t>(integer(0, UINT32_MAX))); break;
      case dtInt64: raw.SetFixed(AValue.AsInt64()); break;
      case dtUInt64: raw.SetFixed(AValue.AsUInt64()); break;
      case dtSingle: {
        const double value = AValue.AsDouble();
        if (std::isfinite(value) && std::fabs(value) > FLT_MAX) outOfRange();
        raw.SetFixed(static_cast<float>(value));
        break;
      }
      case dtDouble: raw.SetFixed(AValue.AsDouble()); break;
      case dtExtended: {
        uint8_t bytes[10];
        ExtendedToBytes10(AValue.AsDouble(), bytes);
        raw.SetFixed(bytes);
        break;
      }
      case dtCurrency: raw.SetFixed(AValue.AsCurrency().Value); break;
      case dtBCD: case dtFmtBCD:
        // A float goes through its decimal text, so that 0.1 stays 0.1 rather than its binary digits.
        raw.SetFixed(VarIsType(AValue, {varSingle, varDouble})
                         ? StrToBcd(FormatFloat(u"0.##################", AValue.AsDouble()))
                         : VarToBcd(AValue));
        break;
      case dtDateTime: raw.SetFixed(std::round(QXDateTime2MSecs(AValue.AsDateTime()))); break;
      case dtTime: case dtDate: case dtDateTimeStamp: {
        TSQLTimeStamp stamp;
        QXVar2SQLTimeStamp(AValue, stamp);
        if (AType == dtTime)
          raw.SetFixed(QXSQLTimeStamp2Time(stamp));
        else if (AType == dtDate)
          raw.SetFixed(QXSQLTimeStamp2Date(stamp));
        else
          raw.SetFixed(stamp);
        break;
      }
      case dtTimeIntervalFull: case dtTimeIntervalYM: case dtTimeIntervalDS:
        raw.SetFixed(QXVar2SQLTimeInterval(AValue));
        break;
      case dtWideString: case dtWideMemo: case dtXML: case dtWideHMemo:
        if (VarIsType(AValue, {varOleStr, varUString}))
          raw.SetText(AValue.StrRef());
        else
          raw.SetText(raw.Wide = AValue.AsString());
        break;
      case dtGUID:
        if (VarIsArray(AValue))
          raw.SetBytes(VarArrayToBytes(AValue));
        else
          raw.SetFixed(StringToGUID(AValue.AsString()));
        break;
      case dtObject:
        if (VarIsType(AValue, {varUnknown, varDispatch})) raw.SetFixed(AValue.AsInterface());
        break;
      case dtAnsiString: case dtByteString: case dtBlob: case dtMemo: case dtHBlob: case dtHMemo: case dtHBFile: {
        if (VarIsArray(AValue))
          raw.SetBytes(VarArrayToBytes(AValue));
        else if (AValue.VarType() == varString)
          raw.SetText(AValue.AnsiRef());
        else
          raw.SetText(raw.Ansi = AValue.AsAnsiString());
        break;
      }
      default: break;  // no value of its own in a buffer: stored as null
    }
  } catch (const EVariantOverflowError&) {
    outOfRange();
  } catch (const EBcdOverflowException&) {
    outOfRange();
  } catch (const Exception& e) {
    // The platform's failed conversions; anything else passes on as it is.
    if (!e.InheritsFrom(EVariantError::StaticClass()) && !e.InheritsFrom(EConvertError::StaticClass()) &&
        !e.InheritsFrom(EBcdException::StaticClass()))
      throw;
    QXDatSError(ARow, 42, {ValueText(AValue), AColumnDef->GetName(), e.GetMessage()});
  }
  ARow->SetData(AColumn, raw.Ptr, raw.Ptr != nullptr ? raw.Len : 0);
}

}  // namespace

void TQXDatSRow::SetData(int AColumn, const Variant& AValue) {
  if (AValue.IsNull() || AValue.IsEmpty()) {
    SetData(AColumn, nullptr, 0);
    return;
  }
  const TQXDatSColumn* column = FTable->GetColumns()->GetItemsI(AColumn);
  const TQXDataType type = column->GetDataType();
  if (IsOwnKind(type, AValue.VarType())) {
    static_assert(std::endian::native == std::endian::little);
    const int64_t raw = AValue.RawInt64();  // the slot's bytes first
    SetData(AColumn, &raw, 0);
    return;
  }
  ConvertAndStore(this, AColumn, column, type, AValue);
}

void TQXDatSRow::SetData(const TQXDatSColumn* AColumn, const Variant& AValue) { SetData(AColumn->GetIndex(), AValue); }

// ---------------------------------------------------------------------------------------------
// Convenience forms

Variant TQXDatSRow::GetDataI(int AColumn) { return GetData(AColumn, rvDefault); }
Variant TQXDatSRow::GetDataO(const TQXDatSColumn* AColumn) { return GetData(AColumn, rvDefault); }
Variant TQXDatSRow::GetDataS(const String& AColumnName) { return GetData(AColumnName, rvDefault); }

Variant TQXDatSRow::GetDataV(const Variant& AKey) {
  if (IsIndexKey(AKey)) return GetDataI(AKey.AsInteger());
  if (IsStringKey(AKey)) return GetDataS(AKey.AsString());
  return Variant();
}

void TQXDatSRow::SetDataI(int AColumn, const Variant& AValue) { SetData(AColumn, AValue); }
void TQXDatSRow::SetDataO(const TQXDatSColumn* AColumn, const Variant& AValue) { SetData(AColumn, AValue); }

void TQXDatSRow::SetDataS(const String& AColumnName, const Variant& AValue) {
  SetData(FTable->GetColumns()->ColumnByName(AColumnName), AValue);
}

void TQXDatSRow::SetDataV(const Variant& AKey, const Variant& AValue) {
  if (IsIndexKey(AKey))
    SetDataI(AKey.AsInteger(), AValue);
  else if (IsStringKey(AKey))
    SetDataS(AKey.AsString(), AValue);
}

namespace {

std::vector<String> SplitNames(const String& ANames) {
  std::vector<String> names;
  int pos = 1;
  while (pos <= static_cast<int>(ANames.size())) names.push_back(QXExtractFieldName(ANames, pos));
  return names;
}

}  // namespace

Variant TQXDatSRow::GetValues(const String& AColumnNames) {
  const std::vector<String> names = SplitNames(AColumnNames);
  if (names.size() <= 1) return GetDataS(names.empty() ? AColumnNames : names.front());
  Variant values = VarArrayCreate({0, static_cast<int>(names.size()) - 1}, varVariant);
  for (size_t i = 0; i < names.size(); ++i) VarArrayPut(values, GetDataS(names[i]), static_cast<int>(i));
  return values;
}

void TQXDatSRow::SetValues(const String& AColumnNames, const Variant& AValue) {
  if (AColumnNames.find(u';') == String::npos) {
    SetDataS(AColumnNames, AValue);
    return;
  }
  const std::vector<String> names = SplitNames(AColumnNames);
  const int low = VarArrayLowBound(AValue, 1);
  for (size_t i = 0; i < names.size(); ++i) SetDataS(names[i], VarArrayGet(AValue, low + static_cast<int>(i)));
}

void TQXDatSRow::SetValues(const TQXVariantArray& AValues) {
  for (size_t i = 0; i < AValues.size(); ++i)
    if (!AValues[i].IsEmpty()) SetData(static_cast<int>(i), AValues[i]);
}

String TQXDatSRow::GetAsString(const String& AColumnName) { return VarToStr(GetDataS(AColumnName)); }
void TQXDatSRow::SetAsString(const String& AColumnName, const String& AValue) { SetDataS(AColumnName, Variant(AValue)); }

// ---------------------------------------------------------------------------------------------
// Defaults and calculated columns

void TQXDatSRow::AssignDefaults() {
  TQXDatSColumnList* columns = FTable->GetColumns();
  const TQXDatSColumnThings things = columns->GetHasThings();
  if (!things.Contains(ctDefs) || IsFetching()) return;
  InternalAssignDefaults(columns);
  if (things.Contains(ctExps)) InternalCalculateColumns(true, columns);
}

namespace {

// The range a generated value must lie in. Unsigned columns also take the negative placeholders
// of keys the server generates (seed and step -1), as their two's complement.
bool CounterFits(TQXDataType AType, int64_t AValue) {
  switch (AType) {
    case dtSByte: return AValue >= INT8_MIN && AValue <= INT8_MAX;
    case dtByte: return AValue >= INT8_MIN && AValue <= UINT8_MAX;
    case dtInt16: return AValue >= INT16_MIN && AValue <= INT16_MAX;
    case dtUInt16: return AValue >= INT16_MIN && AValue <= UINT16_MAX;
    case dtInt32: return AValue >= INT32_MIN && AValue <= INT32_MAX;
    case dtUInt32: return AValue >= INT32_MIN && AValue <= UINT32_MAX;
    default: return true;
  }
}

}  // namespace

void TQXDatSRow::InternalAssignDefaults(TQXDatSColumnList* AColumns) {
  if (!AColumns->GetHasThings().Contains(ctAutoIncs)) return;
  const TStatesSaver saved(this);
  SetStates(rsInitializing, GetRowState());
  for (int i = 0; i < AColumns->GetCount(); ++i) {
    const TQXDatSColumn* column = AColumns->GetItemsI(i);
    if (!column->GetAutoIncrement()) continue;
    const TQXDataType type = column->GetDataType();
    // The counter moves only when its next value fits the column.
    const int64_t next = AColumns->GetCurrValues(i) + column->GetAutoIncrementStep();
    if (!CounterFits(type, next)) RaiseOutOfRange(this, IntToStr(next), type);
    const int64_t value = AColumns->NextAutoInc(i);
    const auto store = [&](const auto& ARaw) { SetData(i, &ARaw, sizeof ARaw); };
    switch (type) {
      case dtSByte: case dtByte: store(static_cast<uint8_t>(value)); break;
      case dtInt16: case dtUInt16: store(static_cast<uint16_t>(value)); break;
      case dtInt32: case dtUInt32: store(static_cast<uint32_t>(value)); break;
      case dtInt64: case dtUInt64: store(value); break;
      case dtSingle: store(static_cast<float>(value)); break;
      case dtDouble: store(static_cast<double>(value)); break;
      case dtExtended: {
        uint8_t bytes[10];
        ExtendedToBytes10(static_cast<Extended>(value), bytes);
        store(bytes);
        break;
      }
      case dtBCD: case dtFmtBCD: store(VarToBcd(Variant(value))); break;
      default: SetData(i, nullptr, 0); break;
    }
  }
}

void TQXDatSRow::CalculateColumns(bool AAllExpressions) {
  TQXDatSColumnList* columns = FTable->GetColumns();
  if (columns->GetHasThings().Contains(AAllExpressions ? ctExps : ctCalcs))
    InternalCalculateColumns(AAllExpressions, columns);
}

void TQXDatSRow::InternalCalculateColumns(bool AAllExpressions, TQXDatSColumnList* AColumns) {
  const TStatesSaver saved(this);
  SetStates(rsCalculating, GetRowState());
  for (int i = 0; i < AColumns->GetCount(); ++i) {
    const TQXDatSColumn* column = AColumns->GetItemsI(i);
    const IPtr<IQXStanExpressionEvaluator> evaluator = column->GetEvaluator();
    if (!evaluator) continue;
    const TQXDataAttributes attributes = column->GetAttributes();
    if (!AAllExpressions && !attributes.Contains(caCalculated) && !attributes.Contains(caVirtual)) continue;
    // The expression assigns its result to the column through its data source, positioned at
    // this row only while it runs.
    const IPtr<IQXStanExpressionDataSource> source = evaluator->GetDataSource();
    source->SetPosition(this);
    try {
      evaluator->Evaluate();
    } catch (...) {
      source->SetPosition(nullptr);
      throw;
    }
    source->SetPosition(nullptr);
  }
  if (!AAllExpressions) {
    if (const TQXDatSColumnsCalculateEvent handler = AColumns->GetOnCalcColumns()) handler(this);
  }
}

// ---------------------------------------------------------------------------------------------
// Dumps

String TQXDatSRow::DumpRow(bool AWithNames, TQXDatSRowVersion AVersion) {
  const TQXDatSColumnList* columns = FTable->GetColumns();
  String text;
  if (AWithNames) text = FTable->GetName() + u": ";
  for (int i = 0; i < columns->GetCount(); ++i) {
    if (i > 0) text += u"; ";
    if (AWithNames) text += columns->GetItemsI(i)->GetName() + u": ";
    text += DumpCol(i, AWithNames, AVersion);
  }
  return text;
}

String TQXDatSRow::DumpCol(int AColumn, bool AWithNames, TQXDatSRowVersion AVersion) {
  const TQXDataType type = FTable->GetColumns()->GetItemsI(AColumn)->GetDataType();
  switch (type) {
    case dtRowSetRef: return u"<rowset>";
    case dtCursorRef: return u"<cursor>";
    case dtParentRowRef: return u"<parent>";
    // A reference to no row shows as null.
    case dtRowRef: case dtArrayRef: {
      TQXDatSRow* nested = GetNestedRow(AColumn);
      if (nested == nullptr) return u"<null>";
      return u"(" + nested->DumpRow(type == dtRowRef && AWithNames, AVersion) + u")";
    }
    default: break;
  }
  const Variant value = GetData(AColumn, AVersion);
  if (value.IsNull()) return u"<null>";
  switch (type) {
    case dtDateTime: case dtDateTimeStamp: return FormatDateTime(u"yyyy-mm-dd hh:nn:ss.zzz", value.AsDateTime());
    case dtTime: return TimeToStr(value.AsDateTime());
    // Values without a text of their own: bytes in hexadecimal, an object by its address.
    case dtByteString: {
      const TBytes bytes = VarArrayToBytes(value);
      String text;
      for (uint8_t b : bytes) text += IntToHex(b, 2);
      return text;
    }
    case dtObject: return QXObjectAddressText(value.AsInterface());
    default: return VarToStr(value);
  }
}

}  // namespace Quonix
