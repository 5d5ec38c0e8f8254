// The dataset family's own parameters: a collection of named, typed values. The system's
// parameter classes copy their values to and from these.
#pragma once

#include "RtlClasses.h"
#include "RtlDBConsts.h"
#include "RtlVariant.h"

namespace Quonix {

class TParams;

class TParam : public TCollectionItem {
  QX_COLLECTION_ITEM_CLASS(TParam, TCollectionItem)
 public:
  explicit TParam(TCollection* ACollection) : TCollectionItem(ACollection) {}

  // From another TParam: every property and the value.
  void Assign(TPersistent* ASource) override;
  // The name, or the class name when it is empty.
  String GetDisplayName() const override;

  const String& GetName() const { return FName; }
  void SetName(const String& AValue) { FName = AValue; }
  TFieldType GetDataType() const { return FDataType; }
  void SetDataType(TFieldType AValue) { FDataType = AValue; }
  TParamType GetParamType() const { return FParamType; }
  void SetParamType(TParamType AValue) { FParamType = AValue; }
  int GetSize() const { return FSize; }
  void SetSize(int AValue) { FSize = AValue; }
  int GetPrecision() const { return FPrecision; }
  void SetPrecision(int AValue) { FPrecision = AValue; }
  int GetNumericScale() const { return FNumericScale; }
  void SetNumericScale(int AValue) { FNumericScale = AValue; }
  bool GetBound() const { return FBound; }
  void SetBound(bool AValue) { FBound = AValue; }
  const Variant& GetValue() const { return FValue; }
  // Binds the parameter unless the value is Empty.
  void SetValue(const Variant& AValue);
  bool GetIsNull() const { return FValue.IsNull() || FValue.IsEmpty(); }
  // Null, unbound.
  void Clear();

 private:
  String FName;
  TFieldType FDataType = TFieldType::ftUnknown;
  TParamType FParamType = TParamType::ptUnknown;
  int FSize = 0;
  int FPrecision = 0;
  int FNumericScale = 0;
  bool FBound = false;
  Variant FValue;
};

class TParams : public TCollection {
  QX_CLASS(TParams, TCollection)
 public:
  explicit TParams(TPersistent* AOwner = nullptr) : TCollection(TParam::StaticClass()), FOwner(AOwner) {}
  TPersistent* GetOwner() const override { return FOwner; }

  TParam* CreateParam(TFieldType AFldType, const String& AParamName, TParamType AParamType);
  TParam* GetItems(int AIndex) const { return static_cast<TParam*>(TCollection::GetItems(AIndex)); }
  // By name without regard to case; ParamByName raises EDatabaseError "Parameter '<name>' not found".
  TParam* FindParam(const String& AValue) const;
  TParam* ParamByName(const String& AValue) const;
  // Copies each source parameter into the one of the same name here.
  void AssignValues(const TParams* AValue);

 private:
  TPersistent* FOwner;
};

}  // namespace Quonix
