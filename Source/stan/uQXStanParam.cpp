#include "uQXStanParam.h"

#include <algorithm>

#include "RtlConsts.h"
#include "RtlDBParams.h"
#include "RtlDataSet.h"
#include "RtlExcept.h"
#include "RtlVarCustom.h"
#include "uQXStanError.h"
#include "uQXStanSQLTimeInt.h"
#include "uQXStanUtil.h"

namespace Quonix {

using enum TFieldType;

std::array<TVarType, EnumCount<TFieldType>()> C_FieldType2VarType = [] {
  std::array<TVarType, EnumCount<TFieldType>()> t{};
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

void QXStanParamInitialize() {
  C_FieldType2VarType[static_cast<size_t>(ftTimeStamp)] = VarSQLTimeStamp();
  C_FieldType2VarType[static_cast<size_t>(ftFMTBcd)] = VarFMTBcd();
  C_FieldType2VarType[static_cast<size_t>(ftOraInterval)] = QXVarSQLTimeInterval();
}

namespace {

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
  switch (TVarType vt = AValue.VarType()) {
    case varSmallint: return ftSmallint;
    case varInteger: return ftInteger;
    case varSingle: return ftSingle;
    case varDouble: return ftFloat;
    case varCurrency: return ftCurrency;
    case varDate: return ftDateTime;
    case varOleStr:
    case varString:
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
    case varUString: return static_cast<int64_t>(AValue.StrRef().size());
    case varString: return static_cast<int64_t>(AValue.AnsiRef().size());
    case varArray | varByte: return VarArrayHighBound(AValue, 1) - VarArrayLowBound(AValue, 1) + 1;
    default: return -1;
  }
}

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

TQXParam::TQXParam(TCollection* ACollection) : TCollectionItem(ACollection) {
  auto* params = dynamic_cast<TQXParams*>(ACollection);
  int size = params ? params->GetArraySize() : 1;
  FValue.assign(size, Variant::Null());
  if (size != 1) FArrayType = TQXParamArrayType::atArray;
}

TQXParams* TQXParam::GetParams() const { return dynamic_cast<TQXParams*>(GetCollection()); }

TDataSet* TQXParam::GetDataSet() const {
  TQXParams* params = GetParams();
  return params ? params->GetDataSet() : nullptr;
}

String TQXParam::GetDisplayName() const { return FName.empty() ? TCollectionItem::GetDisplayName() : FName; }

void TQXParam::Assign(TPersistent* ASource) {
  if (auto* param = dynamic_cast<TQXParam*>(ASource))
    AssignParam(param);
  else if (auto* dlpParam = dynamic_cast<TParam*>(ASource))
    AssignDlpParam(dlpParam);
  else if (auto* strings = dynamic_cast<TStrings*>(ASource))
    SetAsWideMemo(strings->GetText());
  else
    TCollectionItem::Assign(ASource);
}

void TQXParam::AssignParam(const TQXParam* AParam) {
  if (!AParam || AParam == this) return;
  FDataType = AParam->FDataType;
  FQXDataType = AParam->FQXDataType;
  FBound = AParam->FBound;
  FName = AParam->FName;
  if (FParamType == TParamType::ptUnknown) FParamType = AParam->FParamType;
  FSize = AParam->FSize;
  FPrecision = AParam->FPrecision;
  FNumericScale = AParam->FNumericScale;
  FPosition = AParam->FPosition;
  FIsCaseSensitive = AParam->FIsCaseSensitive;
  SetArraySize(AParam->GetArraySize());
  SetArrayType(AParam->FArrayType);
  FValue = AParam->FValue;
}

void TQXParam::AssignTo(TPersistent* ADest) {
  if (auto* dlpParam = dynamic_cast<TParam*>(ADest))
    AssignToDlpParam(dlpParam);
  else
    TCollectionItem::AssignTo(ADest);
}

void TQXParam::AssignDlpParam(const TParam* AParam) {
  if (!AParam) return;
  FDataType = AParam->GetDataType();
  FQXDataType = TQXDataType::dtUnknown;
  FBound = AParam->GetBound();
  FName = AParam->GetName();
  if (FParamType == TParamType::ptUnknown) FParamType = AParam->GetParamType();
  FSize = AParam->GetSize();
  FPrecision = AParam->GetPrecision();
  FNumericScale = AParam->GetNumericScale();
  FPosition = AParam->GetIndex() + 1;
  FIsCaseSensitive = false;
  SetArraySize(1);
  SetArrayType(TQXParamArrayType::atScalar);
  bool ansiText = FDataType == ftString || FDataType == ftMemo || FDataType == ftFixedChar;
  if (!ansiText)
    FValue[0] = AParam->GetValue();
  else if (AParam->GetIsNull())
    FValue[0] = Variant::Null();
  else
    FValue[0] = Variant(AParam->GetValue().AsAnsiString());
}

void TQXParam::AssignToDlpParam(TParam* AParam) const {
  if (!AParam) return;
  AParam->SetDataType(FDataType);
  AParam->SetName(FName);
  if (AParam->GetParamType() == TParamType::ptUnknown) AParam->SetParamType(FParamType);
  AParam->SetSize(FSize);
  AParam->SetPrecision(FPrecision);
  AParam->SetNumericScale(FNumericScale);
  AParam->SetValue(FValue.empty() ? Variant::Null() : FValue[0]);
  AParam->SetBound(FBound);
}

bool TQXParam::IsEqual(const TQXParam* AValue) const {
  auto firstIsNull = [](const TQXParam* p) { return p->FValue.empty() || IsNullOrEmpty(p->FValue[0]); };
  if (!AValue || FPosition != AValue->FPosition || FIsCaseSensitive != AValue->FIsCaseSensitive ||
      FArrayType != AValue->FArrayType || FValue.size() != AValue->FValue.size() ||
      FDataType != AValue->FDataType || FQXDataType != AValue->FQXDataType || FPrecision != AValue->FPrecision ||
      FNumericScale != AValue->FNumericScale || FName != AValue->FName || FParamType != AValue->FParamType ||
      FSize != AValue->FSize || firstIsNull(this) != firstIsNull(AValue) || FBound != AValue->FBound)
    return false;
  for (size_t i = 0; i < FValue.size(); ++i)
    if (!SameValue(FValue[i], AValue->FValue[i])) return false;
  return true;
}

String TQXParam::GetSQLName() const {
  String result = FName;
  const TQXParams* params = GetParams();
  if (result.empty() && params && params->GetBindMode() == TQXParamBindMode::pbByNumber)
    result = FParamType == TParamType::ptResult ? String(u"RESULT") : u"P" + IntToStr(FPosition);
  if (FIsCaseSensitive) result = u"\"" + result + u"\"";
  return result;
}

int TQXParam::CheckIndex(int AIndex) const {
  int size = GetArraySize();
  if (size == 0 || AIndex >= size)
    QXException(nullptr, {u"Stan"}, 707, {FName, std::max(AIndex, 0), size - 1});
  return std::max(AIndex, 0);
}

void TQXParam::SetArraySize(int AValue) {
  AValue = std::max(AValue, 0);
  if (AValue == GetArraySize()) return;
  if (AValue == 1) {
    if (FArrayType == TQXParamArrayType::atArray) FArrayType = TQXParamArrayType::atScalar;
  } else if (FArrayType == TQXParamArrayType::atScalar) {
    FArrayType = TQXParamArrayType::atArray;
  }
  FValue.resize(AValue, Variant::Null());
}

void TQXParam::SetArrayType(TQXParamArrayType AValue) {
  if (AValue == FArrayType) return;
  FArrayType = AValue;
  if (AValue == TQXParamArrayType::atScalar && GetArraySize() != 1) SetArraySize(1);
}

void TQXParam::SetDataType(TFieldType AValue) {
  if (AValue == FDataType) return;
  FDataType = AValue;
  if (!IsDesigning(GetDataSet()) || FValue.empty() || IsNullOrEmpty(FValue[0])) {
    Clear(-1);
    return;
  }
  TVarType varType = C_FieldType2VarType[static_cast<size_t>(AValue)];
  if (varType == varError) {
    Clear(-1);
    return;
  }
  // Cast into a copy so that a failing cast leaves no half-converted array behind.
  TQXVariantArray values = FValue;
  try {
    for (Variant& value : values)
      if (!IsNullOrEmpty(value)) value = VarAsType(value, varType);
  } catch (const Exception&) {
    Clear(-1);
    return;
  }
  FValue.swap(values);
}

void TQXParam::Clear(int AIndex) {
  if (FArrayType == TQXParamArrayType::atScalar || AIndex == -1) {
    for (Variant& value : FValue) value = Variant::Null();
  } else {
    FValue[CheckIndex(AIndex)] = Variant::Null();
  }
}

bool TQXParam::GetIsNulls(int AIndex) const { return IsNullOrEmpty(FValue[CheckIndex(AIndex)]); }

Variant TQXParam::GetAsVariants(int AIndex) const { return FValue[CheckIndex(AIndex)]; }

Variant& TQXParam::GetVarData(int AIndex) { return FValue[CheckIndex(AIndex)]; }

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

void TQXParam::SetAsVariants(int AIndex, const Variant& AValue) {
  int index = CheckIndex(AIndex);
  // Nothing of the parameter changes until the value has passed the size check. A type inferred
  // from the value is never a wide type, so IsWideType may answer for the current type.
  TFieldType dataType = FDataType == ftUnknown ? FieldTypeOfValue(AValue) : FDataType;
  Variant value;
  TVarType vt = AValue.VarType();
  if (!IsWideType() && (vt == varOleStr || vt == varUString))
    value = Variant(AValue.AsAnsiString());
  else if (IsWideType() && vt == varString)
    value = Variant(AValue.AsString());
  else
    value = AValue;

  if (FSize > 0 && C_SizeCheckedTypes.Contains(dataType)) {
    int64_t length = MeasuredLength(value);
    if (length > FSize)
      QXException(nullptr, {u"Stan"}, 704, {GetDisplayName(), static_cast<int>(length), FSize});
  }
  FBound = FArrayType != TQXParamArrayType::atScalar || !AValue.IsEmpty();
  FDataType = dataType;
  FValue[index] = std::move(value);
}

void TQXParam::SetAsWideMemos(int AIndex, const String& AValue) {
  FDataType = ftWideMemo;
  SetAsVariants(AIndex, Variant(AValue));
}

// =============================================================================================
// TQXSharedCollection

TQXSharedCollection::TQXSharedCollection(TCollectionItemClass AItemClass) : TCollection(AItemClass) {}

TQXSharedCollection::TQXSharedCollection(TCollectionItemClass AItemClass, TQXGetOwner AGetOwner)
    : TCollection(AItemClass), FGetOwner(std::move(AGetOwner)), FRefs(std::make_unique<TQXRefCounter>(this)) {
  FRefs->CountRef(1);
}

TQXSharedCollection::~TQXSharedCollection() = default;

void TQXSharedCollection::AddRef() {
  if (FRefs) FRefs->AddRef();
}

void TQXSharedCollection::RemRef() {
  if (FRefs) FRefs->RemRef();  // the last reference frees this collection
}

bool TQXSharedCollection::GetIsRefCounted() const { return FRefs && FRefs->GetRefs() >= 0; }

TPersistent* TQXSharedCollection::GetOwner() const { return FGetOwner ? FGetOwner() : nullptr; }

TDataSet* TQXSharedCollection::GetDataSet() const { return dynamic_cast<TDataSet*>(GetOwner()); }

// =============================================================================================
// TQXParams

TQXParams::TQXParams() : TQXSharedCollection(TQXParam::StaticClass()), FMarkers(std::make_unique<TStringList>()) {}

TQXParams::TQXParams(TQXGetOwner AGetOwner)
    : TQXSharedCollection(TQXParam::StaticClass(), std::move(AGetOwner)), FMarkers(std::make_unique<TStringList>()) {}

TQXParams::~TQXParams() {
  FMarkers.reset();
  Clear();
}

void TQXParams::SetMarkers(TStrings* AValue) { FMarkers->Assign(AValue); }

TQXParam* TQXParams::Add() { return static_cast<TQXParam*>(TCollection::Add()); }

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
  if (ASize != -1) param->SetSize(ASize);
  if (AParamType != TParamType::ptUnknown) param->SetParamType(AParamType);
  return param;
}

TQXParam* TQXParams::CreateParam(TFieldType AFldType, const String& AParamName, TParamType AParamType) {
  return Add(AParamName, AFldType, -1, AParamType);
}

TQXParam* TQXParams::FindParam(const String& AValue) const {
  for (int i = 0; i < GetCount(); ++i)
    if (QXCompareText(GetItems(i)->GetName(), AValue) == 0) return GetItems(i);
  return nullptr;
}

TQXParam* TQXParams::FindParam(int APosition) const {
  if (APosition >= 1 && APosition <= GetCount() && GetItems(APosition - 1)->GetPosition() == APosition)
    return GetItems(APosition - 1);
  for (int i = 0; i < GetCount(); ++i)
    if (GetItems(i)->GetPosition() == APosition) return GetItems(i);
  return nullptr;
}

TQXParam* TQXParams::ParamByName(const String& AValue) const {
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
  int pos = 1;
  while (pos <= static_cast<int>(AParamNames.size())) AList.Add(ParamByName(QXExtractFieldName(AParamNames, pos)));
}

void TQXParams::Assign(TPersistent* ASource) {
  if (ASource == this) return;
  if (auto* params = dynamic_cast<TQXParams*>(ASource)) {
    FBindMode = params->FBindMode;
    FMarkers->Assign(params->FMarkers.get());
  }
  TCollection::Assign(ASource);
}

void TQXParams::AssignValues(const TQXParams* AValue) {
  if (!AValue || AValue == this) return;
  if (FBindMode == TQXParamBindMode::pbByNumber) {
    for (int i = 0; i < std::min(GetCount(), AValue->GetCount()); ++i) GetItems(i)->AssignParam(AValue->GetItems(i));
    return;
  }
  bool designing = IsDesigning(GetDataSet());
  for (int j = AValue->GetCount() - 1; j >= 0; --j) {
    const TQXParam* source = AValue->GetItems(j);
    for (int i = 0; i < GetCount(); ++i) {
      TQXParam* param = GetItems(i);
      if (QXCompareText(param->GetName(), source->GetName()) != 0) continue;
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
    if (param->GetSize() < 0) param->SetSize(0);
    anyPosition = anyPosition || param->GetPosition() > 0;
    anyName = anyName || !param->GetName().empty();
  }
  if (!anyPosition && (FBindMode == TQXParamBindMode::pbByNumber || !anyName)) {
    FBindMode = TQXParamBindMode::pbByNumber;
    for (int i = 0; i < GetCount(); ++i) GetItems(i)->SetPosition(i + 1);
  } else if (!anyName) {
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
  if (GetCount() == 0 || GetItems(0)->GetArrayType() != TQXParamArrayType::atArray) return 1;
  return GetItems(0)->GetArraySize();
}

void TQXParams::SetArraySize(int AValue) {
  for (int i = 0; i < GetCount(); ++i) GetItems(i)->SetArraySize(AValue);
}

Variant TQXParams::GetParamValues(const String& AParamName) const {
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

}  // namespace Quonix
