// Fields and field definitions of the dataset family, as far as the foundation reads them: a
// field's data type, size and precision, a field definition's type, size and precision. The
// components extend these classes with values, buffers and events.
#pragma once

#include "RtlClasses.h"
#include "RtlDBConsts.h"

namespace Quonix {

class TDataSet;

class TField : public TComponent {
  QX_COMPONENT_CLASS(TField, TComponent)
 public:
  explicit TField(TComponent* AOwner = nullptr) : TComponent(AOwner) {}

  const String& GetFieldName() const { return FFieldName; }
  void SetFieldName(const String& AValue) { FFieldName = AValue; }
  TFieldType GetDataType() const { return FDataType; }
  int GetSize() const { return FSize; }
  void SetSize(int AValue) { FSize = AValue; }

 protected:
  void SetDataType(TFieldType AValue) { FDataType = AValue; }

 private:
  String FFieldName;
  TFieldType FDataType = TFieldType::ftUnknown;
  int FSize = 0;
};

// Floating-point fields carry a precision (significant digits); 15 by default.
class TFloatField : public TField {
  QX_COMPONENT_CLASS(TFloatField, TField)
 public:
  explicit TFloatField(TComponent* AOwner = nullptr) : TField(AOwner) { SetDataType(TFieldType::ftFloat); }
  int GetPrecision() const { return FPrecision; }
  void SetPrecision(int AValue) { FPrecision = AValue; }

 private:
  int FPrecision = 15;
};

// BCD fields carry a precision (digits); their size is the scale (digits after the point).
class TBCDField : public TField {
  QX_COMPONENT_CLASS(TBCDField, TField)
 public:
  explicit TBCDField(TComponent* AOwner = nullptr) : TField(AOwner) {
    SetDataType(TFieldType::ftBCD);
    SetSize(4);
  }
  int GetPrecision() const { return FPrecision; }
  void SetPrecision(int AValue) { FPrecision = AValue; }

 private:
  int FPrecision = 0;
};

class TFMTBCDField : public TBCDField {
  QX_COMPONENT_CLASS(TFMTBCDField, TBCDField)
 public:
  explicit TFMTBCDField(TComponent* AOwner = nullptr) : TBCDField(AOwner) {
    SetDataType(TFieldType::ftFMTBcd);
    SetSize(8);
  }
};

class TFieldDef : public TPersistent {
  QX_CLASS(TFieldDef, TPersistent)
 public:
  TFieldDef() = default;
  TFieldDef(const String& AName, TFieldType AType, int ASize = 0, int APrecision = 0)
      : FName(AName), FDataType(AType), FSize(ASize), FPrecision(APrecision) {}

  const String& GetName() const { return FName; }
  void SetName(const String& AValue) { FName = AValue; }
  TFieldType GetDataType() const { return FDataType; }
  void SetDataType(TFieldType AValue) { FDataType = AValue; }
  int GetSize() const { return FSize; }
  void SetSize(int AValue) { FSize = AValue; }
  int GetPrecision() const { return FPrecision; }
  void SetPrecision(int AValue) { FPrecision = AValue; }

 private:
  String FName;
  TFieldType FDataType = TFieldType::ftUnknown;
  int FSize = 0;
  int FPrecision = 0;
};

}  // namespace Quonix
