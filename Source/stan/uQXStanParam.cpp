/*
 * Holds query parameters with one or more value slots each, and moves their values between
 * Variants, typed accessors, native buffers, streams, data set fields and plain TParam objects. A
 * typed setter settles the field type and hands the value to PutValue, PutText, SetTyped or
 * SetRecord, which convert text to the form the type keeps and apply the size limit where the type
 * has one. Getters read the slot back, with a direct path for stored text and records. The
 * collection finds parameters by name or position, binds them by either, and loads them from a
 * binary stream. QXStanParamInitialize has to run before the type table is right for the custom
 * variant types.
 */
#include "uQXStanParam.h"

#include <algorithm>

#include <cstring>
#include <limits>
#include <unordered_map>

#include "RtlBcd.h"
#include "RtlConsts.h"
#include "RtlDateTime.h"
#include "RtlNumber.h"
#include "RtlStream.h"
#include "RtlString.h"
#include "RtlDBParams.h"
#include "RtlDataSet.h"
#include "RtlExcept.h"
#include "RtlVarCustom.h"
#include "uQXStanError.h"
#include "uQXStanSQLTimeInt.h"
#include "uQXStanUtil.h"

namespace Quonix {

using enum TFieldType;

// Indexed by the ordinal of the field type, this gives the variant type SetDataType casts a
// design-time value to. A later set call overwrites an earlier one, so a type named twice ends
// with the last entry. The table is not const because QXStanParamInitialize replaces three entries
// at start-up.
std::array<TVarType, EnumCount<TFieldType>()> C_FieldType2VarType = [] {
  std::array<TVarType, EnumCount<TFieldType>()> t{};
  // Types that no set call names keep varError, for example ftCursor and ftDBaseOle. SetDataType
  // takes varError to mean that no cast exists and clears the value instead.
  t.fill(varError);
  auto set = [&t](TVarType vt, std::initializer_list<TFieldType> types) {
    for (TFieldType ft : types) t[static_cast<size_t>(ft)] = vt;
  };
  set(varString, {ftString, ftBytes, ftVarBytes, ftBlob, ftMemo, ftGraphic, ftTypedBinary, ftFixedChar, ftOraBlob,
                  ftOraClob, ftGuid, ftTimeStampOffset});
  set(varOleStr, {ftFmtMemo, ftWideString, ftFixedWideChar, ftWideMemo});
  set(varSmallint, {ftSmallint, ftWord});
  set(varInteger, {ftInteger, ftAutoInc});
  set(varBoolean, {ftBoolean});
  set(varDouble, {ftFloat, ftExtended});
  set(varCurrency, {ftCurrency, ftBCD});
  set(varDate, {ftDate, ftTime, ftDateTime, ftOraTimeStamp});
  set(varInt64, {ftLargeint});
  set(varVariant, {ftVariant});
  set(varUnknown, {ftInterface});
  set(varDispatch, {ftIDispatch});
  set(varLongWord, {ftLongWord});
  set(varShortInt, {ftShortint});
  set(varByte, {ftByte});
  set(varSingle, {ftSingle});
  // Stand-ins until start-up stores the custom types.
  set(varDate, {ftTimeStamp});
  set(varCurrency, {ftFMTBcd});
  set(varString, {ftOraInterval});
  return t;
}();

// Codes of custom variant types are only known at run time, so they cannot stand in the static
// table. Until this has run, a cast to ftTimeStamp would give a varDate and one to ftFMTBcd a
// varCurrency.
void QXStanParamInitialize() {
  C_FieldType2VarType[static_cast<size_t>(ftTimeStamp)] = VarSQLTimeStamp();
  C_FieldType2VarType[static_cast<size_t>(ftFMTBcd)] = VarFMTBcd();
  C_FieldType2VarType[static_cast<size_t>(ftOraInterval)] = QXVarSQLTimeInterval();
}

namespace {

// A parameter without a data set counts as not designing, so SetDataType clears its value on a
// type change instead of converting it.
bool IsDesigning(const TDataSet* ADataSet) {
  return ADataSet && ADataSet->GetComponentState().Contains(TComponentStateItem::csDesigning);
}

bool IsNullOrEmpty(const Variant& AValue) { return AValue.IsNull() || AValue.IsEmpty(); }

// Variable-length types whose values are measured against the parameter size.
constexpr TFieldTypes C_SizeCheckedTypes = {ftString,   ftBytes,  ftVarBytes,  ftBlob,    ftMemo,
                                            ftFmtMemo,  ftDBaseOle, ftFixedChar, ftWideString, ftADT,
                                            ftOraBlob,  ftOraClob, ftFixedWideChar, ftWideMemo};

// The field type an untyped parameter takes from a value; ftUnknown when the value tells none.
TFieldType FieldTypeOfValue(const Variant& AValue) {
  // The custom types are tested in the default branch because their codes come from function calls
  // and cannot be case labels. Null and Empty match nothing and give ftUnknown, so writing them
  // leaves an untyped parameter untyped.
  switch (TVarType vt = AValue.VarType()) {
    case varSmallint: return ftSmallint;
    case varInteger: return ftInteger;
    case varSingle: return ftSingle;
    case varDouble: return ftFloat;
    case varCurrency: return ftCurrency;
    case varDate: return ftDateTime;
    case varOleStr:
    case varString:
    // Wide text also gives ftString here. PutValue relies on this: an untyped parameter is not a
    // wide type, so its text is turned into 8-bit form before it is stored, which is the form
    // ftString keeps.
    case varUString: return ftString;
    case varBoolean: return ftBoolean;
    case varShortInt: return ftShortint;
    case varByte: return ftByte;
    case varWord: return ftWord;
    case varLongWord: return ftLongWord;
    case varInt64:
    case varUInt64: return ftLargeint;
    case varArray | varByte: return ftBlob;
    default:
      if (vt == VarFMTBcd()) return ftFMTBcd;
      if (vt == VarSQLTimeStamp()) return ftTimeStamp;
      if (vt == QXVarSQLTimeInterval()) return ftOraInterval;
      return ftUnknown;
  }
}

// The length a size check measures: characters of wide text, bytes of ANSI text, elements of a
// byte array; -1 for values that are not measured.
int64_t MeasuredLength(const Variant& AValue) {
  switch (AValue.VarType()) {
    case varOleStr:
    case varUString: return static_cast<int64_t>(Utf16CharCount(AValue.StrRef()));
    case varString: return static_cast<int64_t>(AValue.AnsiRef().size());
    // Both bounds are inclusive, so bounds 0 and 4 give 5 elements, and an empty array with bounds
    // 0 and -1 gives 0.
    case varArray | varByte: return VarArrayHighBound(AValue, 1) - VarArrayLowBound(AValue, 1) + 1;
    default: return -1;
  }
}

// Two values that cannot be compared, such as text against a number it does not spell, count as
// different. Without the catch, IsEqual would raise an error instead of answering false.
bool SameValue(const Variant& AValue1, const Variant& AValue2) {
  try {
    return VarCompareValue(AValue1, AValue2) == TVariantRelationship::vrEqual;
  } catch (const EVariantError&) {
    return false;
  }
}

}  // namespace

// =============================================================================================
// TQXParam

const TPropTable& TQXParam::StaticPropTable() {
  using T = TQXParam;
  // The table is built on the first call and shared afterwards. C++ runs the initializer of a
  // local static once, even when several threads arrive together.
  static const TPropTable table = [] {
    TPropTable t(nullptr);
    TPropTableBuilder<T>(t)
        .Prop(u"Position", &T::GetPosition, &T::SetPosition)
        .Prop(u"Name", &T::GetName, &T::SetName)
        .Prop(u"IsCaseSensitive", &T::GetIsCaseSensitive, &T::SetIsCaseSensitive)
        .Prop(u"ArrayType", &T::GetArrayType, &T::SetArrayType)
        .Prop(u"ArraySize", &T::GetArraySize, &T::SetArraySize)
        .Prop(u"DataType", &T::GetDataType, &T::SetDataType)
        .Prop(u"QXDataType", &T::GetQXDataType, &T::SetQXDataType)
        .Prop(u"Precision", &T::GetPrecision, &T::SetPrecision)
        .Prop(u"NumericScale", &T::GetNumericScale, &T::SetNumericScale)
        .Prop(u"ParamType", &T::GetParamType, &T::SetParamType)
        .Prop(u"Size", &T::GetSize, &T::SetSize);
    return t;
  }();
  return table;
}

// A new parameter takes the array size its collection reports, so that rows line up with the
// parameters already there. Outside a TQXParams it starts with one slot. The array type is set
// only for a size other than 1, so an existing array parameter of size 1 does not make the new one
// an array.
TQXParam::TQXParam(TCollection* ACollection) : TCollectionItem(ACollection) {
  auto* params = dynamic_cast<TQXParams*>(ACollection);
  int size = params ? params->GetArraySize() : 1;
  FValue.Resize(size);
  if (size != 1) FArrayType = TQXParamArrayType::atArray;
}

// Gives null when the item has no collection or sits in one of another class, which is why callers
// test the result before they use it.
TQXParams* TQXParam::GetParams() const { return dynamic_cast<TQXParams*>(GetCollection()); }

TDataSet* TQXParam::GetDataSet() const {
  TQXParams* params = GetParams();
  return params ? params->GetDataSet() : nullptr;
}

String TQXParam::GetDisplayName() const { return FName.empty() ? TCollectionItem::GetDisplayName() : FName; }

// The run-time class of the source picks the way of copying. A string list arrives as one wide
// memo value holding its whole text, and a source of no known class goes to the base class.
void TQXParam::Assign(TPersistent* ASource) {
  if (auto* param = dynamic_cast<TQXParam*>(ASource))
    AssignParam(param);
  else if (auto* dlpParam = dynamic_cast<TParam*>(ASource))
    AssignDlpParam(dlpParam);
  else if (auto* field = dynamic_cast<TField*>(ASource))
    AssignField(field);
  else if (auto* strings = dynamic_cast<TStrings*>(ASource))
    SetAsWideMemo(strings->GetText());
  else
    TCollectionItem::Assign(ASource);
}

// The collection must hear of a new name because FindParam may answer from an index keyed by
// names. An unchanged name returns early and causes no rebuild; the comparison is exact, so a
// change of case alone is still reported.
void TQXParam::SetName(const String& AValue) {
  if (AValue == FName) return;
  FName = AValue;
  if (TQXParams* params = GetParams()) params->NamesChanged();
}

// Moving an item changes the numbers a name index refers to, and also which of several parameters
// with the same name comes first.
void TQXParam::SetIndex(int AValue) {
  TCollectionItem::SetIndex(AValue);
  if (TQXParams* params = GetParams()) params->NamesChanged();
}

// The type fields are copied directly and not through SetDataType, which would clear or cast a
// value that the last line replaces anyway. The parameter type is taken over only while this one
// is still ptUnknown, so a direction already chosen survives the copy.
void TQXParam::AssignParam(const TQXParam* AParam) {
  if (!AParam || AParam == this) return;
  FDataType = AParam->FDataType;
  FQXDataType = AParam->FQXDataType;
  FBound = AParam->FBound;
  SetName(AParam->FName);
  if (FParamType == TParamType::ptUnknown) FParamType = AParam->FParamType;
  FSize = AParam->FSize;
  FPrecision = AParam->FPrecision;
  FNumericScale = AParam->FNumericScale;
  FPosition = AParam->FPosition;
  FIsCaseSensitive = AParam->FIsCaseSensitive;
  FIsSecret = AParam->FIsSecret;
  // The size goes first because SetArraySize adjusts the array type. Copying an atArray source of
  // size 1 onto an array of 5 first turns this parameter into atScalar, and SetArrayType then
  // restores atArray. In the reverse order the parameter would end up scalar.
  SetArraySize(AParam->GetArraySize());
  SetArrayType(AParam->FArrayType);
  FValue = AParam->FValue;
}

// Only the first slot reaches a field or a plain TParam, since neither takes rows from here. An
// array of size 0 has no first slot and is passed on as Null.
void TQXParam::AssignTo(TPersistent* ADest) {
  if (auto* dlpParam = dynamic_cast<TParam*>(ADest))
    AssignToDlpParam(dlpParam);
  else if (auto* field = dynamic_cast<TField*>(ADest))
    field->SetValue(FValue.Size() == 0 ? Variant::Null() : FValue.Get(0));
  else
    TCollectionItem::AssignTo(ADest);
}

void TQXParam::AssignDlpParam(const TParam* AParam) {
  if (!AParam) return;
  FDataType = AParam->GetDataType();
  FQXDataType = TQXDataType::dtUnknown;
  FBound = AParam->GetBound();
  SetName(AParam->GetName());
  if (FParamType == TParamType::ptUnknown) FParamType = AParam->GetParamType();
  FSize = AParam->GetSize();
  FPrecision = AParam->GetPrecision();
  FNumericScale = AParam->GetNumericScale();
  // A TParam is counted from 0 in its collection while positions count from 1, so index 0 becomes
  // position 1.
  FPosition = AParam->GetIndex() + 1;
  FIsCaseSensitive = false;
  SetArraySize(1);
  SetArrayType(TQXParamArrayType::atScalar);
  // For 8-bit text types the value is fetched as an AnsiString, the form these types keep. Null is
  // handled before that conversion, so it stays Null whatever AsAnsiString makes of it. The stores
  // go straight to the slot and leave FBound as it was copied above, where PutValue would compute
  // it anew.
  bool ansiText = FDataType == ftString || FDataType == ftMemo || FDataType == ftFixedChar;
  if (!ansiText)
    FValue.Put(0, Variant(AParam->GetValue()));
  else if (AParam->GetIsNull())
    FValue.SetNull(0);
  else
    FValue.Put(0, Variant(AParam->GetValue().AsAnsiString()));
}

void TQXParam::AssignToDlpParam(TParam* AParam) const {
  if (!AParam) return;
  AParam->SetDataType(FDataType);
  AParam->SetName(FName);
  if (AParam->GetParamType() == TParamType::ptUnknown) AParam->SetParamType(FParamType);
  AParam->SetSize(FSize);
  AParam->SetPrecision(FPrecision);
  AParam->SetNumericScale(FNumericScale);
  AParam->SetValue(FValue.Size() == 0 ? Variant::Null() : FValue.Get(0));
  // The flag is written after the value so that the copy ends with this parameter's own state,
  // whatever SetValue does to it.
  AParam->SetBound(FBound);
}

void TQXParam::AssignFieldValue(const TField* AField, const Variant& AValue) {
  if (!AField) return;
  TFieldType type = AField->GetDataType();
  // A memo field with a size above 255 is treated as a plain string with a limit: an ftMemo of
  // size 4000 becomes ftString, an ftFmtMemo of the same size ftWideString. A memo of size 0 stays
  // a memo.
  bool longMemo = AField->GetSize() > 255;
  if (type == ftString && AField->GetFixedChar())
    type = ftFixedChar;
  else if (type == ftWideString && AField->GetFixedChar())
    type = ftFixedWideChar;
  else if (type == ftMemo && longMemo)
    type = ftString;
  else if ((type == ftFmtMemo || type == ftWideMemo) && longMemo)
    type = ftWideString;
  // SetDataType drops the previous value when the type changes, outside design time. The new value
  // follows below, after size, scale and array shape are set, because PutValue measures it against
  // FSize.
  SetDataType(type);
  FQXDataType = TQXDataType::dtUnknown;
  // For 8-bit text the data size is the UTF-8 capacity, the bytes a size check measures.
  FSize = type == ftWideString ? AField->GetSize() : static_cast<int32_t>(AField->GetDataSize());
  // For these BCD fields the Size property holds the number of digits after the decimal point, not
  // a length.
  if (AField->GetDataType() == ftBCD || AField->GetDataType() == ftFMTBcd) FNumericScale = AField->GetSize();
  SetArraySize(1);
  SetArrayType(TQXParamArrayType::atScalar);
  // Clear does not touch this flag, so a Null field leaves the parameter bound with a Null value
  // and not unbound.
  FBound = true;
  if (IsNullOrEmpty(AValue))
    Clear();
  else
    SetAsVariant(AValue);
}

void TQXParam::AssignFieldValue(const TField* AField) {
  if (AField) AssignFieldValue(AField, AField->GetValue());
}

void TQXParam::AssignField(const TField* AField) {
  if (!AField) return;
  SetName(AField->GetFieldName());
  AssignFieldValue(AField);
}

bool TQXParam::IsEqual(const TQXParam* AValue) const {
  // An array of size 0 is treated like one whose first slot is Null, which avoids reading a slot
  // that does not exist.
  auto firstIsNull = [](const TQXParam* p) { return p->FValue.Size() == 0 || p->FValue.IsNull(0); };
  if (!AValue || FPosition != AValue->FPosition || FIsCaseSensitive != AValue->FIsCaseSensitive ||
      FArrayType != AValue->FArrayType || FValue.Size() != AValue->FValue.Size() ||
      FDataType != AValue->FDataType || FQXDataType != AValue->FQXDataType || FPrecision != AValue->FPrecision ||
      FNumericScale != AValue->FNumericScale || FName != AValue->FName || FParamType != AValue->FParamType ||
      FSize != AValue->FSize || firstIsNull(this) != firstIsNull(AValue) || FBound != AValue->FBound)
    return false;
  // The test above has already established equal array sizes, so index i is valid on both sides.
  for (int i = 0; i < FValue.Size(); ++i)
    if (!SameValue(FValue.Get(i), AValue->FValue.Get(i))) return false;
  return true;
}

// An unnamed parameter gets a made-up name only when binding by number: position 3 gives P3, or
// RESULT for a function result. The quotes are added last, so with case sensitivity on, the same
// parameter reads "P3" including the quotes.
String TQXParam::GetSQLName() const {
  String result = FName;
  const TQXParams* params = GetParams();
  if (result.empty() && params && params->GetBindMode() == TQXParamBindMode::pbByNumber)
    result = FParamType == TParamType::ptResult ? String(u"RESULT") : u"P" + IntToStr(FPosition);
  if (FIsCaseSensitive) result = u"\"" + result + u"\"";
  return result;
}

// The message shows a negative index as 0 and gives the highest valid index as its bound, so an
// array of 5 reports 4.
void TQXParam::BadIndex(int AIndex) const {
  QXException(nullptr, {u"Stan"}, 707, {FName, std::max(AIndex, 0), GetArraySize() - 1});
}

// A negative size is taken as 0. The limit is tested before the array type or the slots change, so
// a refused size leaves the parameter as it was.
void TQXParam::SetArraySize(int AValue) {
  AValue = std::max(AValue, 0);
  if (AValue == GetArraySize()) return;
  if (AValue > C_QX_MaxParamArraySize)
    QXException(nullptr, {u"Stan"}, 707, {FName, AValue - 1, C_QX_MaxParamArraySize - 1});
  // The array type follows the size: 1 turns atArray into atScalar, and every other size, 0
  // included, turns atScalar into atArray. An array type other than these two is left alone.
  if (AValue == 1) {
    if (FArrayType == TQXParamArrayType::atArray) FArrayType = TQXParamArrayType::atScalar;
  } else if (FArrayType == TQXParamArrayType::atScalar) {
    FArrayType = TQXParamArrayType::atArray;
  }
  FValue.Resize(AValue);
}

// Changing to atScalar cuts the parameter down to one slot. Changing to atArray keeps the size,
// which is how an array with a single row comes about.
void TQXParam::SetArrayType(TQXParamArrayType AValue) {
  if (AValue == FArrayType) return;
  FArrayType = AValue;
  if (AValue == TQXParamArrayType::atScalar && GetArraySize() != 1) SetArraySize(1);
}

void TQXParam::SetDataType(TFieldType AValue) {
  if (AValue == FDataType) return;
  FDataType = AValue;
  // Outside design time a new type throws the old values away in all rows, so the type must be set
  // before the value. Setting the same type again returns above and keeps them. Only a design-time
  // value that is not Null in its first slot is worth converting.
  if (!IsDesigning(GetDataSet()) || FValue.Size() == 0 || FValue.IsNull(0)) {
    Clear(-1);
    return;
  }
  TVarType varType = C_FieldType2VarType[static_cast<size_t>(AValue)];
  if (varType == varError) {
    Clear(-1);
    return;
  }
  // Cast into a copy so that a failing cast leaves no half-converted array behind.
  TQXVariantArray values;
  for (int i = 0; i < FValue.Size(); ++i) values.push_back(FValue.Get(i));
  try {
    // Null and Empty elements are skipped since they hold nothing to cast. If one element fails,
    // the handler clears the whole array, so rows of the old and the new type never stand side by
    // side.
    for (Variant& value : values)
      if (!IsNullOrEmpty(value)) value = VarAsType(value, varType);
  } catch (const Exception&) {
    Clear(-1);
    return;
  }
  FValue.Assign(std::move(values));
}

// For a scalar the index is ignored and everything is cleared; for arrays -1 means all rows and
// another index is checked and sets that row to Null. The field type and the bound flag stay as
// they are.
void TQXParam::Clear(int AIndex) {
  if (FArrayType == TQXParamArrayType::atScalar || AIndex == -1) {
    FValue.ClearAll();
  } else {
    FValue.SetNull(CheckIndex(AIndex));
  }
}

Variant TQXParam::GetAsVariants(int AIndex) const { return FValue.Get(CheckIndex(AIndex)); }

// Writing through this reference bypasses PutValue, so no text is converted, no size is checked
// and neither the type nor the bound flag follows the new value.
Variant& TQXParam::GetVarData(int AIndex) { return FValue.Ref(CheckIndex(AIndex)); }

bool TQXParam::GetFixedBits(int AIndex, TVarType AType, uint64_t& ABits) const {
  return FValue.GetFixedBits(CheckIndex(AIndex), AType, ABits);
}

// Decides whether text is kept as 16-bit or 8-bit units, and with it how PutText and
// EndSetBlobRawData read their lengths. For ftOraClob the answer depends on FQXDataType: with
// dtXML it is wide, with dtUnknown it is not. That type therefore has to be set before the text.
bool TQXParam::IsWideType() const {
  switch (FDataType) {
    case ftFmtMemo:
    case ftDBaseOle:
    case ftWideString:
    case ftFixedWideChar:
    case ftWideMemo: return true;
    case ftOraClob:
      return FQXDataType == TQXDataType::dtWideMemo || FQXDataType == TQXDataType::dtXML ||
             FQXDataType == TQXDataType::dtWideHMemo;
    default: return false;
  }
}

// The value is copied here because PutValue moves from its argument.
void TQXParam::SetAsVariants(int AIndex, const Variant& AValue) { PutValue(AIndex, Variant(AValue)); }

void TQXParam::PutValue(int AIndex, Variant&& AValue) {
  int index = CheckIndex(AIndex);
  // Nothing of the parameter changes until the value has passed the size check. A type inferred
  // from the value is never a wide type, so IsWideType may answer for the current type.
  TFieldType dataType = FDataType == ftUnknown ? FieldTypeOfValue(AValue) : FDataType;
  Variant value;
  // Text is first brought into the form the field type keeps and measured afterwards, so the limit
  // applies to what is really stored. Values that are not text pass through unchanged.
  TVarType vt = AValue.VarType();
  if (!IsWideType() && (vt == varOleStr || vt == varUString))
    value = Variant(AValue.AsAnsiString());
  else if (IsWideType() && vt == varString)
    value = Variant(AValue.AsString());
  else
    value = std::move(AValue);

  // A size of 0 or less means no limit. Values that have no length measure -1 and so never exceed
  // it. With size 10 an ftString accepts "hello" but raises error 704 for "hello world", which
  // measures 11.
  if (FSize > 0 && C_SizeCheckedTypes.Contains(dataType)) {
    int64_t length = MeasuredLength(value);
    if (length > FSize)
      QXException(nullptr, {u"Stan"}, 704, {GetDisplayName(), static_cast<int>(length), FSize});
  }
  // Assigning Empty to a scalar marks it as unbound, while Null is a real value and binds it. An
  // array counts as bound after a write to one of its rows, whatever was written.
  FBound = FArrayType != TQXParamArrayType::atScalar || !value.IsEmpty();
  FDataType = dataType;
  FValue.Put(index, std::move(value));
}

// Stores text from a raw pointer without building a Variant, provided its form matches the field
// type. The length is given in units, 16-bit ones when AWide is set and bytes otherwise, and no
// terminating zero is needed.
void TQXParam::PutText(int AIndex, const void* AData, size_t AUnits, bool AWide) {
  int index = CheckIndex(AIndex);
  // Text in the other form than the field type keeps is converted on PutValue's way.
  if (AWide != IsWideType()) {
    if (AWide)
      PutValue(index, Variant(String(static_cast<const char16_t*>(AData), AUnits)));
    else
      PutValue(index, Variant(AnsiString(static_cast<const char*>(AData), AUnits)));
    return;
  }
  // An untyped parameter is not wide, so only 8-bit text gets here with ftUnknown, and ftString is
  // the matching type.
  TFieldType dataType = FDataType == ftUnknown ? ftString : FDataType;
  // Units are compared first because a text never has more characters than units, so the slower
  // count is needed only when the units exceed the size. With size 5, six units holding one
  // surrogate pair count as 5 characters and are accepted.
  if (FSize > 0 && C_SizeCheckedTypes.Contains(dataType) && AUnits > static_cast<size_t>(FSize)) {
    // Wide text counts characters (a surrogate pair is one), other text and bytes their units.
    const size_t length =
        AWide ? Utf16CharCount(StringView(static_cast<const char16_t*>(AData), AUnits)) : AUnits;
    if (length > static_cast<size_t>(FSize))
      QXException(nullptr, {u"Stan"}, 704, {GetDisplayName(), static_cast<int>(length), FSize});
  }
  FBound = true;
  FDataType = dataType;
  FValue.PutText(index, AWide, AData, AUnits);
}

// The index is checked before the type changes, so a bad index leaves the parameter untouched.
// Setting FDataType directly keeps the other rows of an array, which SetDataType would clear.
void TQXParam::SetText(int AIndex, TFieldType AType, const void* AData, size_t AUnits, bool AWide) {
  CheckIndex(AIndex);
  FDataType = AType;
  PutText(AIndex, AData, AUnits, AWide);
}

void TQXParam::SetAsWideMemos(int AIndex, const String& AValue) {
  FDataType = ftWideMemo;
  PutText(AIndex, AValue.data(), AValue.size(), true);
}

// The type is assigned without SetDataType, so filling an array row by row keeps the rows already
// written. If PutFixed does not accept the value, it takes PutValue's way, with conversion and
// size check.
void TQXParam::SetTyped(int AIndex, TFieldType AType, Variant&& AValue) {
  const int index = CheckIndex(AIndex);
  FDataType = AType;
  // A number of a type without a size check (every typed number setter, and SetData for every
  // posted number): PutValue would convert no text and check no size, the value goes straight
  // into its slot.
  if (AType != ftUnknown && !(FSize > 0 && C_SizeCheckedTypes.Contains(AType)) && FValue.PutFixed(index, AValue)) {
    FBound = true;
    return;
  }
  PutValue(AIndex, std::move(AValue));
}

// Type and bound flag change only after the record has been stored. On false nothing of them has
// changed, and the caller falls back to SetTyped with a Variant. AMake is the function that builds
// a Variant from the raw bytes of such a record.
bool TQXParam::SetRecord(int AIndex, TFieldType AType, TVarType AVarType, const void* ARecord, uint32_t ASize,
                         TQXParamValues::TRecordVariant AMake) {
  const int index = CheckIndex(AIndex);
  if (!FValue.PutRecord(index, AVarType, ARecord, ASize, AMake)) return false;
  FDataType = AType;
  FBound = true;
  return true;
}

namespace {
// Make is a template argument, so each instance is an ordinary function whose pointer can be
// handed to SetRecord. The bytes are copied into a local because the stored record need not be
// aligned for R.
template <class R, Variant (*Make)(const R&)>
Variant MakeFromRecord(const void* ARecord) {
  R value;
  std::memcpy(&value, ARecord, sizeof value);
  return Make(value);
}
}  // namespace

// This must not return: the default branch of GetDataLength has no value to give after it. An
// untyped parameter gets its own message, different from a type that is known but not supported.
void TQXParam::BadFieldType() const {
  DatabaseErrorFmt(FDataType == ftUnknown ? SUnknownFieldType : SBadFieldType, {GetDisplayName()}, GetDataSet());
}

// Null and Empty read as false here, and as zero in the numeric getters below, so a caller who
// must tell them apart has to test for Null first.
bool TQXParam::GetAsBooleans(int AIndex) const {
  const Variant v = FValue.Get(CheckIndex(AIndex));
  return IsNullOrEmpty(v) ? false : v.AsBoolean();
}
void TQXParam::SetAsBooleans(int AIndex, bool AValue) { SetTyped(AIndex, ftBoolean, Variant(AValue)); }

int32_t TQXParam::GetAsIntegers(int AIndex) const {
  const Variant v = FValue.Get(CheckIndex(AIndex));
  return IsNullOrEmpty(v) ? 0 : v.AsInteger();
}
void TQXParam::SetAsIntegers(int AIndex, int32_t AValue) { SetTyped(AIndex, ftInteger, Variant(AValue)); }

uint32_t TQXParam::GetAsLongWords(int AIndex) const {
  const Variant v = FValue.Get(CheckIndex(AIndex));
  return IsNullOrEmpty(v) ? 0 : static_cast<uint32_t>(v.AsInt64());
}
void TQXParam::SetAsLongWords(int AIndex, uint32_t AValue) {
  // The value is kept as a signed number with the same 32 bits: 4294967295 is stored as -1.
  // GetAsLongWords reads -1 as a 64-bit integer and casts it to uint32_t, which gives 4294967295
  // again.
  SetTyped(AIndex, ftLongWord, Variant(static_cast<int32_t>(AValue)));
}

int64_t TQXParam::GetAsLargeInts(int AIndex) const {
  const Variant v = FValue.Get(CheckIndex(AIndex));
  return IsNullOrEmpty(v) ? 0 : v.AsInt64();
}
void TQXParam::SetAsLargeInts(int AIndex, int64_t AValue) { SetTyped(AIndex, ftLargeint, Variant(AValue)); }

double TQXParam::GetAsFloats(int AIndex) const {
  const Variant v = FValue.Get(CheckIndex(AIndex));
  return IsNullOrEmpty(v) ? 0.0 : v.AsDouble();
}

Currency TQXParam::GetAsCurrencys(int AIndex) const {
  const Variant v = FValue.Get(CheckIndex(AIndex));
  return IsNullOrEmpty(v) ? Currency{} : v.AsCurrency();
}

TBcd TQXParam::GetAsFMTBCDs(int AIndex) const {
  const int index = CheckIndex(AIndex);
  // A BCD stored as a raw record is copied out directly. Only a slot in another form goes through
  // a Variant and its conversion.
  if (TBcd bcd; FValue.GetRecord(index, VarFMTBcd(), &bcd)) return bcd;
  const Variant v = FValue.Get(index);
  return IsNullOrEmpty(v) ? TBcd{} : VarToBcd(v);
}
// The record store is tried first, and a Variant is built only when it refuses. The static_cast
// selects one overload of VarFMTBcdCreate, which a template argument needs.
void TQXParam::SetAsFMTBCDs(int AIndex, const TBcd& AValue) {
  if (!SetRecord(AIndex, ftFMTBcd, VarFMTBcd(), &AValue, sizeof AValue,
                 MakeFromRecord<TBcd, static_cast<Variant (*)(const TBcd&)>(VarFMTBcdCreate)>))
    SetTyped(AIndex, ftFMTBcd, VarFMTBcdCreate(AValue));
}

TSQLTimeStamp TQXParam::GetAsSQLTimeStamps(int AIndex) const {
  const int index = CheckIndex(AIndex);
  TSQLTimeStamp result{};
  if (FValue.GetRecord(index, VarSQLTimeStamp(), &result)) return result;
  const Variant v = FValue.Get(index);
  if (!IsNullOrEmpty(v)) QXVar2SQLTimeStamp(v, result);
  return result;
}
void TQXParam::SetAsSQLTimeStamps(int AIndex, const TSQLTimeStamp& AValue) {
  // Only ftOraTimeStamp survives this setter. Every other type, ftDateTime included, becomes
  // ftTimeStamp.
  const TFieldType type = FDataType == ftOraTimeStamp ? ftOraTimeStamp : ftTimeStamp;
  if (!SetRecord(AIndex, type, VarSQLTimeStamp(), &AValue, sizeof AValue,
                 MakeFromRecord<TSQLTimeStamp, static_cast<Variant (*)(const TSQLTimeStamp&)>(VarSQLTimeStampCreate)>))
    SetTyped(AIndex, type, VarSQLTimeStampCreate(AValue));
}

TQXSQLTimeInterval TQXParam::GetAsSQLTimeIntervals(int AIndex) const {
  return QXVar2SQLTimeInterval(FValue.Get(CheckIndex(AIndex)));
}
void TQXParam::SetAsSQLTimeIntervals(int AIndex, const TQXSQLTimeInterval& AValue) {
  SetTyped(AIndex, ftOraInterval, QXVarSQLTimeIntervalCreate(AValue));
}

TDateTime TQXParam::GetAsDateTimes(int AIndex) const {
  const Variant v = FValue.Get(CheckIndex(AIndex));
  return IsNullOrEmpty(v) ? TDateTime{} : v.AsDateTime();
}

String TQXParam::GetAsStrings(int AIndex) const {
  void* text;
  uint32_t units;
  // Text already held wide is copied without a Variant. Booleans are kept out of this path so that
  // they reach the line that spells them True or False.
  if (FDataType != ftBoolean && FValue.Kind() == TQXParamValues::TKind::vkWide &&
      FValue.GetText(CheckIndex(AIndex), text, units))
    return String(static_cast<const char16_t*>(text), units);
  const Variant v = FValue.Get(CheckIndex(AIndex));
  if (IsNullOrEmpty(v)) return String();
  if (FDataType == ftBoolean) return v.AsBoolean() ? u"True" : u"False";
  return v.AsString();
}

namespace {
// The string types that a string setter leaves in place. With another type, SetAsStrings switches
// to ftString and SetAsFixedChars to ftFixedChar, so an ftInteger parameter that receives a string
// becomes a string parameter.
bool IsKeptStringType(TFieldType AType) {
  return AType == ftString || AType == ftFixedChar || AType == ftWideString || AType == ftFixedWideChar;
}
}  // namespace

void TQXParam::SetAsStrings(int AIndex, const String& AValue) {
  SetText(AIndex, IsKeptStringType(FDataType) ? FDataType : ftString, AValue.data(), AValue.size(), true);
}
void TQXParam::SetAsFixedChars(int AIndex, const String& AValue) {
  SetText(AIndex, IsKeptStringType(FDataType) ? FDataType : ftFixedChar, AValue.data(), AValue.size(), true);
}

// The 8-bit counterpart of GetAsStrings: only text held as ANSI is copied directly, while wide
// text goes through the conversion of the Variant.
AnsiString TQXParam::GetAsAnsiStrings(int AIndex) const {
  void* text;
  uint32_t units;
  if (FDataType != ftBoolean && FValue.Kind() == TQXParamValues::TKind::vkAnsi &&
      FValue.GetText(CheckIndex(AIndex), text, units))
    return AnsiString(static_cast<const char*>(text), units);
  const Variant v = FValue.Get(CheckIndex(AIndex));
  if (IsNullOrEmpty(v)) return AnsiString();
  if (FDataType == ftBoolean) return v.AsBoolean() ? "True" : "False";
  return v.AsAnsiString();
}
void TQXParam::SetAsAnsiStrings(int AIndex, const AnsiString& AValue) {
  // Wide string types are not kept here: an ftWideString parameter becomes ftString, since the
  // text arrives in 8-bit form.
  SetText(AIndex, FDataType == ftString || FDataType == ftFixedChar ? FDataType : ftString, AValue.data(),
          AValue.size(), false);
}

String TQXParam::GetAsWideStrings(int AIndex) const {
  void* text;
  uint32_t units;
  if (FValue.Kind() == TQXParamValues::TKind::vkWide && FValue.GetText(CheckIndex(AIndex), text, units))
    return String(static_cast<const char16_t*>(text), units);
  const Variant v = FValue.Get(CheckIndex(AIndex));
  return IsNullOrEmpty(v) ? String() : v.AsString();
}
void TQXParam::SetAsWideStrings(int AIndex, const String& AValue) {
  // The check comes first because SetDataType may clear every row, and a bad index must not cost
  // the values already there.
  CheckIndex(AIndex);
  if (FDataType != ftWideString && FDataType != ftFixedWideChar) SetDataType(ftWideString);
  PutText(AIndex, AValue.data(), AValue.size(), true);
}

void TQXParam::SetAsMemos(int AIndex, const AnsiString& AValue) {
  // Types that can carry a memo stay as they are, others become ftMemo. If ftWideMemo is kept,
  // PutText sees that the type is wide and converts the 8-bit text before storing it.
  static const TFieldTypes kept{ftBlob, ftMemo, ftOraBlob, ftOraClob, ftWideMemo};
  SetText(AIndex, kept.Contains(FDataType) ? FDataType : ftMemo, AValue.data(), AValue.size(), false);
}
void TQXParam::SetAsBlobs(int AIndex, const AnsiString& AValue) {
  static const TFieldTypes kept{ftBlob,         ftMemo,    ftGraphic, ftFmtMemo, ftDBaseOle,
                                ftTypedBinary, ftOraBlob, ftOraClob, ftWideMemo};
  SetText(AIndex, kept.Contains(FDataType) ? FDataType : ftBlob, AValue.data(), AValue.size(), false);
}

AnsiString TQXParam::GetAsByteStrs(int AIndex) const {
  AnsiString result(static_cast<size_t>(GetDataSize(AIndex)), '\0');
  GetBytesValue(AIndex, result.data());
  return result;
}
void TQXParam::SetAsByteStrs(int AIndex, const AnsiString& AValue) {
  SetTyped(AIndex, ftBytes, VarArrayFromBytes(AValue.data(), AValue.size()));
}
void TQXParam::SetAsVarByteStrs(int AIndex, const AnsiString& AValue) {
  SetTyped(AIndex, ftVarBytes, VarArrayFromBytes(AValue.data(), AValue.size()));
}

TGUID TQXParam::GetAsGUIDs(int AIndex) const {
  const Variant v = FValue.Get(CheckIndex(AIndex));
  return IsNullOrEmpty(v) ? TGUID{} : StringToGUID(v.AsString());
}
void TQXParam::SetAsGUIDs(int AIndex, const TGUID& AValue) {
  CheckIndex(AIndex);
  SetDataType(ftGuid);
  SetAsVariants(AIndex, Variant(GUIDToString(AValue)));
}

// The text is kept under ftDBaseOle, which IsWideType counts as wide, so it stays in 16-bit units.
// The index is checked before the type change, which can clear the existing values.
void TQXParam::SetAsXMLs(int AIndex, const String& AValue) {
  CheckIndex(AIndex);
  SetDataType(ftDBaseOle);
  SetAsVariants(AIndex, Variant(AValue));
}

void TQXParam::AssignVarRec(const VarRec& AValue, int AIndex) {
  switch (AValue.GetKind()) {
    case VarRec::vtInteger: SetAsIntegers(AIndex, AValue.AsInteger()); break;
    case VarRec::vtBoolean: SetAsBooleans(AIndex, AValue.AsBoolean()); break;
    case VarRec::vtChar: SetAsAnsiStrings(AIndex, AnsiString(1, AValue.AsChar())); break;
    // A null pointer becomes an empty string, because constructing a string from it would be
    // undefined behaviour. The wide pointer case below does the same.
    case VarRec::vtPChar: SetAsAnsiStrings(AIndex, AValue.AsPChar() ? AnsiString(AValue.AsPChar()) : AnsiString()); break;
    case VarRec::vtAnsiString: SetAsAnsiStrings(AIndex, AValue.AsAnsiString()); break;
    case VarRec::vtExtended: SetAsFloats(AIndex, static_cast<double>(AValue.AsExtended())); break;
    // A 32-bit store would cut 64-bit addresses.
    case VarRec::vtPointer:
      SetAsLargeInts(AIndex, static_cast<int64_t>(reinterpret_cast<intptr_t>(AValue.AsPointer())));
      break;
    case VarRec::vtWideChar: SetAsWideStrings(AIndex, String(1, AValue.AsWideChar())); break;
    case VarRec::vtPWideChar:
      SetAsWideStrings(AIndex, AValue.AsPWideChar() ? String(AValue.AsPWideChar()) : String());
      break;
    case VarRec::vtCurrency: SetAsCurrencys(AIndex, AValue.AsCurrency()); break;
    case VarRec::vtVariant: SetAsVariants(AIndex, AValue.AsVariant()); break;
    case VarRec::vtInt64: SetAsLargeInts(AIndex, AValue.AsInt64()); break;
    case VarRec::vtUnicodeString: SetAsStrings(AIndex, AValue.AsUnicodeString()); break;
    default: throw EInvalidCast(Format(SInvalidParamElement, {GetDisplayName()}));
  }
}

// ftVarBytes is kept and every type other than the two byte types becomes ftBytes. A negative
// length counts as 0 and stores an empty array.
void TQXParam::SetBytesValue(int AIndex, const void* AValue, int32_t ALength) {
  CheckIndex(AIndex);
  if (FDataType != ftBytes && FDataType != ftVarBytes) SetDataType(ftBytes);
  SetAsVariants(AIndex, VarArrayFromBytes(AValue, static_cast<size_t>(std::max(ALength, 0))));
}

// Null and Empty copy nothing, so the buffer keeps its former content. No buffer size is passed
// in: the caller has to provide room for the whole value.
void TQXParam::GetBytesValue(int AIndex, void* ABuffer) const {
  const Variant v = FValue.Get(CheckIndex(AIndex));
  if (IsNullOrEmpty(v)) return;
  if (v.VarType() == (varArray | varByte)) {
    TBytes bytes = VarArrayToBytes(v);
    // The data pointer of an empty vector may be null, and memcpy must not get a null pointer even
    // for zero bytes.
    if (!bytes.empty()) std::memcpy(ABuffer, bytes.data(), bytes.size());
  } else {
    AnsiString text = v.AsAnsiString();
    std::memcpy(ABuffer, text.data(), text.size());
  }
}

// ---------------------------------------------------------------------------------------------
// Native buffers

namespace {

// Characters of a wide or Unicode string, bytes of an ANSI string or byte array, else the length
// of the value as text; Null measures 0.
int32_t TextLength(const Variant& AValue) {
  if (IsNullOrEmpty(AValue)) return 0;
  switch (AValue.VarType()) {
    case varOleStr:
    // This counts 16-bit units, so a surrogate pair adds 2 here but only 1 in MeasuredLength.
    // Buffers need units, size limits need characters.
    case varUString: return static_cast<int32_t>(AValue.StrRef().size());
    case varString: return static_cast<int32_t>(AValue.AnsiRef().size());
    default: return static_cast<int32_t>(AValue.AsString().size());
  }
}

bool IsByteArray(const Variant& AValue) { return AValue.VarType() == (varArray | varByte); }

template <class T>
T Narrow(int64_t AValue, const char16_t* ATypeName) {
  // The range is tested on the 64-bit value, before the cast could cut it. For uint8_t, 200 passes
  // and 300 raises error 43 with the number and the type name.
  if (AValue < std::numeric_limits<T>::min() || AValue > std::numeric_limits<T>::max())
    QXException(nullptr, {u"Stan"}, 43, {IntToStr(AValue), String(ATypeName)});
  return static_cast<T>(AValue);
}

// Caller buffers carry no promise of alignment, so values are copied byte by byte and not through
// a cast pointer. Get below reads in the same way.
template <class T>
void Put(void* ABuffer, T AValue) {
  std::memcpy(ABuffer, &AValue, sizeof(T));
}

template <class T>
T Get(const void* ABuffer) {
  T v;
  std::memcpy(&v, ABuffer, sizeof(T));
  return v;
}

}  // namespace

// Text is measured in units, without the terminating zero that GetData adds for string types. The
// fixed forms return their size even for a Null slot, so a length above 0 does not prove that
// there is a value.
int32_t TQXParam::GetDataLength(int AIndex) const {
  const int index = CheckIndex(AIndex);
  // A text in the text pages is measured there, without a variant.
  void* text;
  uint32_t units;
  const bool held = FValue.GetText(index, text, units);
  // Only the sized forms look at the value: the fixed ones make no variant of it.
  const auto value = [&] { return FValue.Get(index); };
  switch (FDataType) {
    case ftString: case ftFixedChar: case ftADT: case ftMemo: case ftWideString: case ftFixedWideChar:
    case ftFmtMemo: case ftDBaseOle: case ftWideMemo: case ftOraClob:
      return held ? static_cast<int32_t>(units) : TextLength(value());
    case ftShortint: case ftByte: return 1;
    // A Boolean counts two bytes because GetData and SetData pass it as a 16-bit integer.
    case ftSmallint: case ftWord: case ftBoolean: return 2;
    case ftInteger: case ftAutoInc: case ftLongWord: case ftSingle: case ftDate: case ftTime: return 4;
    case ftLargeint: case ftFloat: case ftCurrency: case ftDateTime: return 8;
    case ftExtended: return 10;
    case ftBCD: case ftFMTBcd: return static_cast<int32_t>(sizeof(TBcd));
    case ftTimeStamp: case ftOraTimeStamp: case ftGuid: return 16;
    case ftParadoxOle: case ftOraInterval: return static_cast<int32_t>(sizeof(TQXSQLTimeInterval));
    case ftBytes: case ftVarBytes: {
      if (held) return static_cast<int32_t>(units);
      const Variant v = value();
      if (IsByteArray(v)) return static_cast<int32_t>(VarArrayHighBound(v, 1) - VarArrayLowBound(v, 1) + 1);
      // In a byte type only an array or a string has a length and other values give 0, whereas the
      // blob types below measure such values as text.
      return VarIsStr(v) ? TextLength(v) : 0;
    }
    case ftBlob: case ftGraphic: case ftTypedBinary: case ftOraBlob: {
      if (held) return static_cast<int32_t>(units);
      const Variant v = value();
      if (IsByteArray(v)) return static_cast<int32_t>(VarArrayHighBound(v, 1) - VarArrayLowBound(v, 1) + 1);
      return TextLength(v);
    }
    case ftCursor: case ftArray: case ftReference: case ftDataSet: return 0;
    default: BadFieldType();
  }
}

// Turns units into bytes for the wide types: a text of 5 units takes 10 bytes. The terminating
// zero is not included.
int32_t TQXParam::GetDataSize(int AIndex) const {
  int32_t length = GetDataLength(AIndex);
  switch (FDataType) {
    case ftFmtMemo: case ftDBaseOle: case ftWideString: case ftFixedWideChar: case ftWideMemo: return length * 2;
    default: return length;
  }
}

void TQXParam::GetData(void* ABuffer, int AIndex) const {
  int index = CheckIndex(AIndex);
  auto* out = static_cast<uint8_t*>(ABuffer);
  switch (FDataType) {
    case ftString: case ftFixedChar: case ftADT: case ftMemo: case ftOraClob: {
      AnsiString text = GetAsAnsiStrings(index);
      std::memcpy(out, text.data(), text.size());
      // String types get a closing zero byte, memo and CLOB text does not. "abc" in an ftString
      // thus writes 4 bytes, one more than GetDataSize reports, and the buffer must have room for
      // it.
      if (FDataType != ftMemo && FDataType != ftOraClob) out[text.size()] = 0;
      break;
    }
    case ftWideString: case ftFixedWideChar: case ftFmtMemo: case ftDBaseOle: case ftWideMemo: {
      String text = GetAsWideStrings(index);
      std::memcpy(out, text.data(), text.size() * 2);
      // The closing zero is a full 16-bit unit, so the buffer needs two bytes beyond GetDataSize
      // for these two types.
      if (FDataType == ftWideString || FDataType == ftFixedWideChar) Put<char16_t>(out + text.size() * 2, 0);
      break;
    }
    case ftShortint: Put(out, Narrow<int8_t>(GetAsIntegers(index), u"ShortInt")); break;
    case ftByte: Put(out, Narrow<uint8_t>(GetAsLongWords(index), u"Byte")); break;
    case ftSmallint: Put(out, Narrow<int16_t>(GetAsIntegers(index), u"SmallInt")); break;
    case ftWord: Put(out, Narrow<uint16_t>(GetAsLongWords(index), u"Word")); break;
    case ftBoolean: Put<int16_t>(out, GetAsBooleans(index) ? 1 : 0); break;
    case ftInteger: case ftAutoInc: Put(out, GetAsIntegers(index)); break;
    case ftLongWord: Put(out, GetAsLongWords(index)); break;
    case ftSingle: Put(out, static_cast<float>(GetAsFloats(index))); break;
    case ftDate: Put(out, DateTimeToTimeStamp(GetAsDateTimes(index)).Date); break;
    case ftTime: Put(out, DateTimeToTimeStamp(GetAsDateTimes(index)).Time); break;
    case ftLargeint: Put(out, GetAsLargeInts(index)); break;
    case ftFloat: Put(out, GetAsFloats(index)); break;
    case ftCurrency: Put(out, GetAsCurrencys(index).Value); break;
    case ftDateTime: {
      if (FQXDataType == TQXDataType::dtDateTimeStamp) {
        Put(out, GetAsSQLTimeStamps(index));
      } else {
        TTimeStamp ts = DateTimeToTimeStamp(GetAsDateTimes(index));
        // Day number and milliseconds of the day are joined into one count of milliseconds: day 2
        // and time 1000 give 2 * 86400000 + 1000 = 172801000. SetData splits the number again with
        // MSecsToTimeStamp.
        Put(out, static_cast<double>(ts.Date) * MSecsPerDay + ts.Time);
      }
      break;
    }
    case ftExtended: ExtendedToBytes10(GetAsFloats(index), out); break;
    case ftBCD: {
      TBcd bcd;
      // A value that is already a BCD is used as it is. Sending it through Currency would cut it
      // to four decimals.
      if (const Variant v = FValue.Get(index); v.VarType() == VarFMTBcd()) {
        bcd = VarToBcd(v);
      } else {
        // Through the value's shortest decimal text, so that precision and scale are the value's
        // own (12.34: 4 and 2): drivers size the parameter from them.
        char text[C_QX_CurrStrBufLen];
        int len = 0;
        QXCurr2Str(text, len, GetAsCurrencys(index), '.');
        QXStr2BCD(text, len, bcd, '.');
      }
      Put(out, bcd);
      break;
    }
    case ftFMTBcd: Put(out, GetAsFMTBCDs(index)); break;
    case ftTimeStamp: case ftOraTimeStamp: Put(out, GetAsSQLTimeStamps(index)); break;
    case ftParadoxOle: case ftOraInterval: Put(out, QXVar2SQLTimeInterval(FValue.Get(index))); break;
    case ftBytes: case ftVarBytes: case ftBlob: case ftGraphic: case ftTypedBinary: case ftOraBlob:
      GetBytesValue(index, out);
      break;
    case ftGuid: {
      TGUID guid{};
      if (const Variant v = FValue.Get(index); !IsNullOrEmpty(v)) guid = StringToGUID(v.AsString());
      Put(out, guid);
      break;
    }
    case ftCursor: case ftArray: case ftReference: case ftDataSet: break;
    default: BadFieldType();
  }
}

// Reads the native form that GetData writes, guided by the field type already set. A null buffer
// means Null and leaves the type alone. ALength counts bytes for 8-bit data and 16-bit units for
// wide text; forms of fixed size ignore it.
void TQXParam::SetData(const void* ABuffer, int32_t ALength, int AIndex) {
  int index = CheckIndex(AIndex);
  if (!ABuffer) {
    FValue.SetNull(index);
    return;
  }
  const auto* in = static_cast<const uint8_t*>(ABuffer);
  // A length of -1 means text ending in a zero byte. String types pass true, so 0 also asks for
  // the scan. Bytes and blobs pass false, because there 0 means no data.
  auto ansiLength = [&](bool AZeroToo) {
    if (ALength == -1 || (AZeroToo && ALength == 0)) return static_cast<int32_t>(std::strlen(reinterpret_cast<const char*>(in)));
    return ALength;
  };
  auto wideLength = [&] {
    // Zero or a negative length makes the loop count units up to the first 16-bit zero, so such a
    // buffer has to be terminated.
    if (ALength > 0) return ALength;
    int32_t n = 0;
    while (Get<char16_t>(in + n * 2) != 0) ++n;
    return n;
  };
  switch (FDataType) {
    case ftString: case ftFixedChar:
      // 8-bit text as the value keeps it: the bytes go to the value without a string on the way.
      PutText(index, in, static_cast<size_t>(ansiLength(true)), false);
      break;
    case ftADT:
      SetAsVariants(index, Variant(AnsiString(reinterpret_cast<const char*>(in), ansiLength(true))));
      break;
    case ftWideString: case ftFixedWideChar: case ftFmtMemo: case ftDBaseOle: case ftWideMemo:
      // Every one of these keeps wide text: the units go to the value without a string on the way.
      PutText(index, in, static_cast<size_t>(wideLength()), true);
      break;
    case ftShortint: SetAsShortInts(index, Get<int8_t>(in)); break;
    case ftByte: SetAsBytes(index, Get<uint8_t>(in)); break;
    case ftSmallint:
      // With a one-byte QX type the buffer holds a single byte, and reading two would take in
      // whatever follows. A byte with all bits set becomes -1 for dtSByte and 255 for dtByte.
      if (FQXDataType == TQXDataType::dtSByte) SetAsSmallInts(index, Get<int8_t>(in));
      else if (FQXDataType == TQXDataType::dtByte) SetAsSmallInts(index, Get<uint8_t>(in));
      else SetAsSmallInts(index, Get<int16_t>(in));
      break;
    case ftWord:
      SetAsWords(index, FQXDataType == TQXDataType::dtByte ? Get<uint8_t>(in) : Get<uint16_t>(in));
      break;
    case ftBoolean: SetAsBooleans(index, Get<int16_t>(in) != 0); break;
    case ftInteger: case ftAutoInc: SetAsIntegers(index, Get<int32_t>(in)); break;
    case ftLongWord: SetAsLongWords(index, Get<uint32_t>(in)); break;
    case ftSingle: SetAsSingles(index, Get<float>(in)); break;
    // The fields of TTimeStamp are the time first, then the day, so a date is filled in with time
    // 0. In the next case DateDelta is the day number of TDateTime zero, which leaves a value with
    // a time part only.
    case ftDate: SetAsDates(index, TimeStampToDateTime(TTimeStamp{0, Get<int32_t>(in)})); break;
    case ftTime: SetAsTimes(index, TimeStampToDateTime(TTimeStamp{Get<int32_t>(in), DateDelta})); break;
    case ftLargeint: SetAsLargeInts(index, Get<int64_t>(in)); break;
    case ftFloat:
      // The QX type tells what really lies in the buffer. A single or a BCD read as a double would
      // give a wrong number and a wrong count of bytes.
      if (FQXDataType == TQXDataType::dtSingle) SetAsSingles(index, Get<float>(in));
      else if (FQXDataType == TQXDataType::dtFmtBCD) SetAsFMTBCDs(index, Get<TBcd>(in));
      else SetAsFloats(index, Get<double>(in));
      break;
    case ftCurrency: SetAsCurrencys(index, Currency::FromRaw(Get<int64_t>(in))); break;
    case ftDateTime:
      if (FQXDataType == TQXDataType::dtDateTimeStamp) {
        SetAsSQLTimeStamps(index, Get<TSQLTimeStamp>(in));
      } else {
        SetAsDateTimes(index, TimeStampToDateTime(MSecsToTimeStamp(static_cast<int64_t>(Get<double>(in)))));
      }
      break;
    case ftBCD: {
      Currency c;
      // The value is kept as Currency, which covers a far smaller range than a BCD. One that does
      // not fit raises an overflow error, and the old value stays.
      if (!BcdToCurr(Get<TBcd>(in), c)) throw EOverflow(Format(SFieldOutOfRange, {GetDisplayName()}));
      SetAsBCDs(index, c);
      break;
    }
    case ftFMTBcd: SetAsFMTBCDs(index, Get<TBcd>(in)); break;
    case ftTimeStamp: case ftOraTimeStamp: SetAsSQLTimeStamps(index, Get<TSQLTimeStamp>(in)); break;
    case ftParadoxOle: case ftOraInterval:
      // The parameter ends as ftOraInterval even if it was ftParadoxOle before.
      SetTyped(index, ftOraInterval, QXVarSQLTimeIntervalCreate(Get<TQXSQLTimeInterval>(in)));
      break;
    case ftGuid: {
      String text = GUIDToString(Get<TGUID>(in));
      CheckIndex(index);
      SetDataType(ftGuid);
      SetAsVariants(index, Variant(text));
      break;
    }
    case ftBytes: case ftVarBytes: SetBytesValue(index, in, ansiLength(false)); break;
    case ftBlob: case ftMemo: case ftGraphic: case ftTypedBinary: case ftOraBlob: case ftOraClob:
      SetBlobRawData(ansiLength(false), in, index);
      break;
    // The buffer is not read for a cursor; a Byte of 0 is stored so that the slot holds a value
    // and is not Null.
    case ftCursor: SetAsVariants(index, Variant(uint8_t{0})); break;
    case ftArray: case ftReference: case ftDataSet: break;
    default: BadFieldType();
  }
}

// ---------------------------------------------------------------------------------------------
// Raw blob data

namespace {
// Types under which raw data may be written without changing the type. The byte types are not
// among them, so a raw write turns an ftBytes parameter into ftBlob, while GetBlobRawData admits
// them by a test of its own.
const TFieldTypes C_RawTextTypes{ftString,   ftBlob,      ftMemo,        ftGraphic, ftFmtMemo,      ftDBaseOle, ftTypedBinary,
                                 ftFixedChar, ftWideString, ftOraBlob, ftOraClob, ftFixedWideChar, ftWideMemo};
}  // namespace

// Settles the type before any data arrives, since it decides whether the data is read as wide
// units or bytes. The slot is set to Null here, so it stays Null if EndSetBlobRawData then gets no
// data.
void TQXParam::BeginSetBlobRawData(int AIndex) {
  int index = CheckIndex(AIndex);
  if (!C_RawTextTypes.Contains(FDataType)) FDataType = ftBlob;
  FBound = true;
  FValue.SetNull(index);
}

// ALength counts 16-bit units for wide types and bytes for the others. A length of 0 or less
// stores nothing and returns null. FSize is not consulted on this path, so raw data may be longer
// than the parameter size.
void* TQXParam::EndSetBlobRawData(int32_t ALength, const void* APtr, int AIndex) {
  int index = CheckIndex(AIndex);
  if (ALength <= 0) return nullptr;
  return FValue.PutText(index, IsWideType(), APtr, static_cast<size_t>(ALength));
}

void* TQXParam::SetBlobRawData(int32_t ALength, const void* APtr, int AIndex) {
  BeginSetBlobRawData(AIndex);
  return EndSetBlobRawData(ALength, APtr, AIndex);
}

// Hands out a pointer to the data inside the slot, not a copy, so it must not be used after the
// slot is written again. The length counts units, as in EndSetBlobRawData. A Null slot gives false
// with length 0 and a null pointer.
bool TQXParam::GetBlobRawData(int32_t& ALength, void*& APtr, int AIndex) {
  int index = CheckIndex(AIndex);
  if (!C_RawTextTypes.Contains(FDataType) && FDataType != ftBytes && FDataType != ftVarBytes)
    QXException(nullptr, {u"Stan"}, 701, {});
  ALength = 0;
  APtr = nullptr;
  if (FValue.IsNull(index)) return false;
  if (uint32_t units; FValue.GetText(index, APtr, units)) {
    ALength = static_cast<int32_t>(units);
    return true;
  }
  Variant& v = FValue.Ref(index);
  TVarType vt = v.VarType();
  if (vt != varOleStr && vt != varUString && vt != varString && !IsByteArray(v)) {
    bool wide = FDataType == ftFmtMemo || FDataType == ftWideString || FDataType == ftFixedWideChar ||
                FDataType == ftWideMemo;
    // The text replaces the value in the slot itself, because a pointer into a temporary would be
    // dead on return. An integer 42 in an ftString parameter is the text "42" from here on, with
    // length 2.
    v = wide ? Variant(v.AsString()) : Variant(v.AsAnsiString());
    vt = v.VarType();
  }
  if (vt == varOleStr || vt == varUString) {
    String& text = v.MutableStr();
    ALength = static_cast<int32_t>(text.size());
    APtr = text.data();
  } else if (vt == varString) {
    AnsiString& text = v.MutableAnsi();
    ALength = static_cast<int32_t>(text.size());
    APtr = text.data();
  } else {
    ALength = VarArrayHighBound(v, 1) - VarArrayLowBound(v, 1) + 1;
    APtr = VarArrayLock(v);
  }
  return true;
}

void TQXParam::LoadFromStream(TStream* AStream, TFieldType ABlobType, int AIndex) {
  int index = CheckIndex(AIndex);
  constexpr int32_t C_Chunk = 32767;
  AnsiString content;
  // Reading starts at the beginning, wherever the caller left the stream.
  AStream->SetPosition(0);
  int64_t size = -1;
  try {
    size = AStream->GetSize();
  } catch (const EStreamError&) {
    // A stream that cannot tell its size is no error here: -1 selects the loop that reads in
    // chunks until the data ends.
    size = -1;
  }
  if (size >= 0) {
    content.resize(static_cast<size_t>(size));
    if (size > 0) AStream->ReadBuffer(content.data(), size);
  } else {
    int32_t got;
    do {
      size_t at = content.size();
      content.resize(at + C_Chunk);
      // A read shorter than the chunk ends the loop: 70000 bytes arrive as 32767, 32767 and 4466.
      // If the length is an exact multiple, one more read returns 0. The resize after each read
      // trims the text to what really came.
      got = AStream->Read(content.data() + at, C_Chunk);
      content.resize(at + static_cast<size_t>(std::max(got, 0)));
    } while (got == C_Chunk);
  }
  // The slot is cleared only after the stream has been read, so a failing read leaves the old
  // value. The type is set after this call, which may itself put ftBlob in its place, and before
  // IsWideType is asked.
  BeginSetBlobRawData(index);
  FDataType = ABlobType;
  // Wide types take their length in 16-bit units, so 10 bytes are passed on as 5.
  if (IsWideType())
    EndSetBlobRawData(static_cast<int32_t>(content.size() / 2), content.data(), index);
  else
    EndSetBlobRawData(static_cast<int32_t>(content.size()), content.data(), index);
}

void TQXParam::LoadFromFile(const String& AFileName, TFieldType ABlobType, int AIndex) {
  TFileStream stream(AFileName, fmOpenRead);
  LoadFromStream(&stream, ABlobType, AIndex);
}

// =============================================================================================
// TQXSharedCollection

TQXSharedCollection::TQXSharedCollection(TCollectionItemClass AItemClass) : TCollection(AItemClass) {}

// Only this constructor creates a reference counter. A collection made by the other one has none,
// so AddRef and RemRef do nothing and its lifetime is up to whoever created it.
TQXSharedCollection::TQXSharedCollection(TCollectionItemClass AItemClass, TQXGetOwner AGetOwner)
    : TCollection(AItemClass), FGetOwner(std::move(AGetOwner)), FRefs(std::make_unique<TQXRefCounter>(this)) {
  FRefs->CountRef(1);
}

TQXSharedCollection::~TQXSharedCollection() = default;

void TQXSharedCollection::AddRef() {
  if (FRefs) FRefs->AddRef();
}

void TQXSharedCollection::RemRef() {
  // No member may be used after this call, as the object may be gone.
  if (FRefs) FRefs->RemRef();  // the last reference frees this collection
}

bool TQXSharedCollection::GetIsRefCounted() const { return FRefs && FRefs->GetRefs() >= 0; }

// The owner is asked for on each call and not stored, so the answer follows the callback.
TPersistent* TQXSharedCollection::GetOwner() const { return FGetOwner ? FGetOwner() : nullptr; }

// Null when there is no owner or the owner is not a data set. IsDesigning then answers false, and
// errors are raised without a data set.
TDataSet* TQXSharedCollection::GetDataSet() const { return dynamic_cast<TDataSet*>(GetOwner()); }

// =============================================================================================
// TQXParams

TQXParams::TQXParams() : TQXSharedCollection(TQXParam::StaticClass()), FMarkers(std::make_unique<TStringList>()) {}

TQXParams::TQXParams(TQXGetOwner AGetOwner)
    : TQXSharedCollection(TQXParam::StaticClass(), std::move(AGetOwner)), FMarkers(std::make_unique<TStringList>()) {}

// The items are removed here and not left to the base destructor, because once this destructor has
// finished, a virtual call no longer reaches the Notify of this class.
TQXParams::~TQXParams() {
  FMarkers.reset();
  Clear();
}

void TQXParams::SetMarkers(TStrings* AValue) { FMarkers->Assign(AValue); }

TQXParam* TQXParams::Add() { return static_cast<TQXParam*>(TCollection::Add()); }

// A new parameter has no type yet, so the value written here also decides the data type. ptUnknown
// leaves the parameter type as it was created.
TQXParam* TQXParams::Add(const String& AName, const Variant& AValue, TParamType AParamType) {
  TQXParam* param = Add();
  param->SetName(AName);
  param->SetAsVariant(AValue);
  if (AParamType != TParamType::ptUnknown) param->SetParamType(AParamType);
  return param;
}

TQXParam* TQXParams::Add(const String& AName, TFieldType ADataType, int32_t ASize, TParamType AParamType) {
  TQXParam* param = Add();
  param->SetName(AName);
  param->SetDataType(ADataType);
  // A size of -1 means that the caller gave none, and the default of the parameter stays.
  if (ASize != -1) param->SetSize(ASize);
  if (AParamType != TParamType::ptUnknown) param->SetParamType(AParamType);
  return param;
}

TQXParam* TQXParams::CreateParam(TFieldType AFldType, const String& AParamName, TParamType AParamType) {
  return Add(AParamName, AFldType, -1, AParamType);
}

namespace {

// Below this count a lookup by name scans: cheaper than keeping an index.
constexpr int CIndexedParams = 16;

}  // namespace

void TQXParams::Notify(TCollectionItem* AItem, TCollectionNotification AAction) {
  // Added and removed items shift the numbers kept in the name index. It is reported before the
  // base class passes the change on, so a lookup made from there does not meet old numbers.
  NamesChanged();
  TQXSharedCollection::Notify(AItem, AAction);
}

// Small collections are scanned, larger ones use an index that is built on the first lookup after
// a change. Both ways must return the first parameter of several with one name. A const call can
// therefore write to the index, so lookups count as writes when threads share a collection.
TQXParam* TQXParams::FindParam(const String& AValue) const {
  if (GetCount() < CIndexedParams) {
    for (int i = 0; i < GetCount(); ++i)
      if (QXCompareText(GetItems(i)->GetName(), AValue) == 0) return GetItems(i);
    return nullptr;
  }
  if (!FNameIndexValid) {
    FNameIndex.clear();
    // From the last to the first, so that the first of a name stays.
    for (int i = GetCount() - 1; i >= 0; --i) FNameIndex.insert_or_assign(GetItems(i)->GetName(), i);
    FNameIndexValid = true;
  }
  const auto it = FNameIndex.find(StringView(AValue));
  return it == FNameIndex.end() ? nullptr : GetItems(it->second);
}

TQXParam* TQXParams::FindParam(int APosition) const {
  // Positions often follow the item order, so position 3 is first looked for at item 2. The full
  // scan is needed only when the numbering is different.
  if (APosition >= 1 && APosition <= GetCount() && GetItems(APosition - 1)->GetPosition() == APosition)
    return GetItems(APosition - 1);
  for (int i = 0; i < GetCount(); ++i)
    if (GetItems(i)->GetPosition() == APosition) return GetItems(i);
  return nullptr;
}

TQXParam* TQXParams::ParamByName(const String& AValue) const {
  // DatabaseErrorFmt raises, so callers get a valid parameter and need no null test. FindParam is
  // the choice when a missing name is acceptable.
  TQXParam* param = FindParam(AValue);
  if (!param) DatabaseErrorFmt(SParameterNotFound, {AValue}, GetDataSet());
  return param;
}

TQXParam* TQXParams::ParamByPosition(int APosition) const {
  TQXParam* param = FindParam(APosition);
  if (!param) DatabaseErrorFmt(SParameterNotFound, {u"#" + IntToStr(APosition)}, GetDataSet());
  return param;
}

void TQXParams::GetParamList(TList& AList, const String& AParamNames) const {
  // The position counts from 1 and is moved on by QXExtractFieldName: "A;B" adds A, then B. An
  // unknown name raises an error in ParamByName and ends the walk.
  int pos = 1;
  while (pos <= static_cast<int>(AParamNames.size())) AList.Add(ParamByName(QXExtractFieldName(AParamNames, pos)));
}

void TQXParams::Assign(TPersistent* ASource) {
  // The base class empties the target before it copies, so assigning a collection to itself would
  // lose its items.
  if (ASource == this) return;
  if (auto* params = dynamic_cast<TQXParams*>(ASource)) {
    FBindMode = params->FBindMode;
    FMarkers->Assign(params->FMarkers.get());
  }
  TCollection::Assign(ASource);
}

void TQXParams::AssignValues(const TQXParams* AValue) {
  if (!AValue || AValue == this) return;
  // By number, parameters are paired by their place in the collection, and those beyond the
  // shorter one stay unchanged. AssignParam copies the whole definition, type and size included,
  // not just the value.
  if (FBindMode == TQXParamBindMode::pbByNumber) {
    for (int i = 0; i < std::min(GetCount(), AValue->GetCount()); ++i) GetItems(i)->AssignParam(AValue->GetItems(i));
    return;
  }
  bool designing = IsDesigning(GetDataSet());
  // Each parameter takes the values of every source parameter of its name, the last first, so the
  // first one's stay; the sources of a name are found through one index of the source names.
  std::unordered_map<String, std::vector<const TQXParam*>, TQXNameHash, TQXNameEqual> sources;
  for (int j = AValue->GetCount() - 1; j >= 0; --j)
    sources[AValue->GetItems(j)->GetName()].push_back(AValue->GetItems(j));
  for (int i = 0; i < GetCount(); ++i) {
    TQXParam* param = GetItems(i);
    const auto named = sources.find(StringView(param->GetName()));
    if (named == sources.end()) continue;
    // With source names A, B, A the list for A holds item 2, then item 0, so item 0 is assigned
    // last and wins.
    for (const TQXParam* source : named->second) {
      // While designing, a parameter with a chosen type accepts only sources of that type. At run
      // time the type of the source replaces it.
      if (designing && param->GetDataType() != ftUnknown && param->GetDataType() != source->GetDataType()) continue;
      param->AssignParam(source);
    }
  }
}

void TQXParams::Prepare(TFieldType ADefaultDataType, TParamType ADefaultParamType) {
  if (GetCount() == 0) return;
  bool anyPosition = false;
  bool anyName = false;
  for (int i = 0; i < GetCount(); ++i) {
    TQXParam* param = GetItems(i);
    if (param->GetDataType() == ftUnknown) param->SetDataType(ADefaultDataType);
    if (param->GetParamType() == TParamType::ptUnknown) param->SetParamType(ADefaultParamType);
    // A negative size stands for not set and becomes 0, which the size checks read as no limit.
    if (param->GetSize() < 0) param->SetSize(0);
    anyPosition = anyPosition || param->GetPosition() > 0;
    anyName = anyName || !param->GetName().empty();
  }
  // Without positions, parameters are numbered in item order if binding is by number or no names
  // exist to bind by. Two unnamed parameters in name mode thus switch to number mode with
  // positions 1 and 2.
  if (!anyPosition && (FBindMode == TQXParamBindMode::pbByNumber || !anyName)) {
    FBindMode = TQXParamBindMode::pbByNumber;
    for (int i = 0; i < GetCount(); ++i) GetItems(i)->SetPosition(i + 1);
  } else if (!anyName) {
    // Positions were given but no names, so number mode is the only one that can work, and the
    // given positions stay.
    FBindMode = TQXParamBindMode::pbByNumber;
  }
}

bool TQXParams::IsEqual(const TQXParams* AValue) const {
  if (!AValue || GetCount() != AValue->GetCount()) return false;
  for (int i = 0; i < GetCount(); ++i)
    if (!GetItems(i)->IsEqual(AValue->GetItems(i))) return false;
  return true;
}

int TQXParams::GetArraySize() const {
  // The first parameter speaks for the whole collection, as SetArraySize gives all of them the
  // same size. An empty collection counts as a single row.
  if (GetCount() == 0 || GetItems(0)->GetArrayType() != TQXParamArrayType::atArray) return 1;
  return GetItems(0)->GetArraySize();
}

void TQXParams::SetArraySize(int AValue) {
  // Refused before any parameter changes.
  if (AValue > C_QX_MaxParamArraySize && GetCount() > 0)
    QXException(nullptr, {u"Stan"}, 707, {GetItems(0)->GetName(), AValue - 1, C_QX_MaxParamArraySize - 1});
  for (int i = 0; i < GetCount(); ++i) GetItems(i)->SetArraySize(AValue);
}

Variant TQXParams::GetParamValues(const String& AParamName) const {
  // Without a semicolon the plain value is returned. A list such as "A;B" gives a Variant array
  // with bounds 0 and 1, in the order of the names.
  if (AParamName.find(u';') == String::npos) return ParamByName(AParamName)->GetAsVariant();
  TList list;
  GetParamList(list, AParamName);
  Variant result = VarArrayCreate({0, list.GetCount() - 1}, varVariant);
  for (int i = 0; i < list.GetCount(); ++i)
    VarArrayPut(result, static_cast<TQXParam*>(list.GetItems(i))->GetAsVariant(), i);
  return result;
}

void TQXParams::SetParamValues(const String& AParamName, const Variant& AValue) {
  if (AParamName.find(u';') == String::npos) {
    ParamByName(AParamName)->SetAsVariant(AValue);
    return;
  }
  TList list;
  GetParamList(list, AParamName);
  // Every element is read before any parameter changes, so a short array changes nothing.
  TQXVariantArray values(list.GetCount());
  for (int i = 0; i < list.GetCount(); ++i) values[i] = VarArrayGet(AValue, i);
  for (int i = 0; i < list.GetCount(); ++i) static_cast<TQXParam*>(list.GetItems(i))->SetAsVariant(values[i]);
}

void TQXParams::ClearValues(int AIndex) {
  for (int i = 0; i < GetCount(); ++i) GetItems(i)->Clear(AIndex);
}

namespace {

// Little-endian unsigned integer of ASize bytes.
uint32_t ReadUInt(TStream* AStream, int ASize) {
  // Bytes that are not read stay zero, so a short number needs no case of its own: the bytes 0x34
  // 0x12 give 0x1234. ASize must not exceed 4.
  uint8_t b[4] = {};
  AStream->ReadBuffer(b, ASize);
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
         static_cast<uint32_t>(b[3]) << 24;
}

// A length read from the stream must fit in what is left of it; a damaged length must not make
// us allocate or read beyond the data.
void CheckLeft(TStream* AStream, uint32_t ALength) {
  // Compared in 64 bits, so a length near the top of the 32-bit range does not turn negative and
  // slip through.
  if (static_cast<int64_t>(ALength) > AStream->GetSize() - AStream->GetPosition()) throw EReadError(SReadError);
}

}  // namespace

void TQXParams::DefineProperties(TFiler& AFiler) {
  TQXSharedCollection::DefineProperties(AFiler);
  // There is a reader but no writer, and the flag says that there is nothing to write: stored data
  // can be loaded, while saving does not produce this property.
  AFiler.DefineBinaryProperty(u"Data", [this](TStream* AStream) { ReadBinaryData(AStream); }, nullptr, false);
}

// The stream holds a version of two bytes, a count, and then for each parameter its name,
// parameter type, data type, value unless the type is ftUnknown, Null flag and bound flag. The
// order of the reads is the format, so none may be moved.
void TQXParams::ReadBinaryData(TStream* AStream) {
  Clear();
  uint32_t version = ReadUInt(AStream, 2);
  if (version > 2) DatabaseError(SInvalidVersion, GetDataSet());
  // Version 2 stores counts and value lengths in four bytes, earlier ones in two. The length of a
  // name grows from one byte to four.
  int wide = version == 2 ? 4 : 2;
  uint32_t count = ReadUInt(AStream, wide);
  for (uint32_t i = 0; i < count; ++i) {
    TQXParam* param = Add();
    uint32_t nameLength = ReadUInt(AStream, version == 2 ? 4 : 1);
    CheckLeft(AStream, nameLength);
    AnsiString name(nameLength, '\0');
    AStream->ReadBuffer(name.data(), nameLength);
    param->SetName(Variant(name).AsString());
    uint32_t paramType = ReadUInt(AStream, 1);
    uint32_t dataType = ReadUInt(AStream, 1);
    // Both bytes are tested before the casts, since the field type later serves as an index into
    // arrays and switches.
    if (paramType >= static_cast<uint32_t>(EnumCount<TParamType>()) ||
        dataType >= static_cast<uint32_t>(EnumCount<TFieldType>()))
      throw EReadError(SReadError);
    param->SetParamType(static_cast<TParamType>(paramType));
    param->FDataType = static_cast<TFieldType>(dataType);
    if (param->FDataType != ftUnknown) {
      uint32_t length = ReadUInt(AStream, wide);
      CheckLeft(AStream, length);
      // Zeros after the value end text read up to its first zero and pad fixed forms that are cut short.
      std::vector<uint8_t> buffer(std::max<size_t>(length + 2, 64), 0);
      // The buffer is larger than the value: length 3 gives 64 bytes and length 100 gives 102. The
      // two extra bytes make sure that 16-bit text also finds a full zero unit at its end.
      AStream->ReadBuffer(buffer.data(), length);
      switch (param->FDataType) {
        case ftBlob: case ftGraphic: case ftFmtMemo: case ftParadoxOle: case ftDBaseOle: case ftTypedBinary:
        case ftOraBlob: case ftOraClob:
          param->SetBlobRawData(static_cast<int32_t>(length), buffer.data(), 0);
          break;
        case ftBytes: case ftVarBytes:
          // Byte values are kept whole: zero bytes are data.
          param->SetData(buffer.data(), static_cast<int32_t>(length), 0);
          break;
        default: param->SetData(buffer.data(), -1, 0);
      }
    }
    // The flag follows the value in the stream, so a value is read even for a Null parameter and
    // dropped again here.
    if (ReadUInt(AStream, 1) != 0) param->FValue.SetNull(0);
    // Restored last, because the setters used for the value turn the bound flag on.
    param->SetBound(ReadUInt(AStream, 1) != 0);
  }
}

}  // namespace Quonix
