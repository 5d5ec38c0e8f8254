/*
 * Holds the state of named query parameters and the collection that creates them, finds them by
 * name and copies them between lists. Name lookups all go through one linear search, so the first
 * match wins.
 */
#include "RtlDBParams.h"

#include "RtlConsts.h"
#include "RtlDataSet.h"
#include "RtlString.h"

namespace Quonix {

void TParam::Assign(TPersistent* ASource) {
  auto* param = dynamic_cast<TParam*>(ASource);
  if (!param) {
    // A null source also lands here, since dynamic_cast yields null for it.
    TCollectionItem::Assign(ASource);
    return;
  }
  if (param == this) return;
  FName = param->FName;
  FDataType = param->FDataType;
  FParamType = param->FParamType;
  FSize = param->FSize;
  FPrecision = param->FPrecision;
  FNumericScale = param->FNumericScale;
  FBound = param->FBound;
  FValue = param->FValue;
}

String TParam::GetDisplayName() const { return FName.empty() ? TCollectionItem::GetDisplayName() : FName; }

void TParam::SetValue(const Variant& AValue) {
  FValue = AValue;
  // Binding follows the value: storing an empty Variant leaves the parameter unbound.
  FBound = !AValue.IsEmpty();
}

void TParam::Clear() {
  FValue = Variant::Null();
  FBound = false;
}

TParam* TParams::CreateParam(TFieldType AFldType, const String& AParamName, TParamType AParamType) {
  // The unchecked cast relies on Add() creating TParam items.
  auto* param = static_cast<TParam*>(Add());
  param->SetName(AParamName);
  param->SetDataType(AFldType);
  param->SetParamType(AParamType);
  return param;
}

TParam* TParams::FindParam(const String& AValue) const {
  for (int i = 0; i < GetCount(); ++i)
    if (CompareText(GetItems(i)->GetName(), AValue) == 0) return GetItems(i);
  return nullptr;
}

TParam* TParams::ParamByName(const String& AValue) const {
  TParam* param = FindParam(AValue);
  if (!param) DatabaseErrorFmt(SParameterNotFound, {AValue}, dynamic_cast<TComponent*>(FOwner));
  return param;
}

// Copies whole parameters, type and bound flag included, not just values. Source names without a
// match here are skipped; with targets A, B and source B, C, only B changes.
void TParams::AssignValues(const TParams* AValue) {
  if (!AValue || AValue == this) return;
  for (int i = 0; i < AValue->GetCount(); ++i)
    if (TParam* param = FindParam(AValue->GetItems(i)->GetName())) param->Assign(AValue->GetItems(i));
}

}  // namespace Quonix
