// Fields and field definitions of the dataset family. A field names one value of the dataset's
// current record and reads and writes it through the dataset in the native buffer format; so far
// it carries what the dataset engine reads of it (identity, kind, flags, data size), and the value
// classes extend it.
#pragma once

#include <vector>

#include "RtlClasses.h"
#include "RtlDBConsts.h"
#include "RtlVariant.h"

namespace Quonix {

class TDataSet;
class TFields;

class TField : public TComponent {
  QX_COMPONENT_CLASS(TField, TComponent)
 public:
  explicit TField(TComponent* AOwner = nullptr) : TComponent(AOwner) {}
  // Leaves its dataset's field list; an open dataset is closed first, because its record buffers
  // may still be read through this field.
  ~TField() override;

  TDataSet* GetDataSet() const { return FDataSet; }
  // Moves the field into the dataset's field list (out of the previous one). Both datasets must
  // be closed (EDatabaseError otherwise).
  void SetDataSet(TDataSet* AValue);

  const String& GetFieldName() const { return FFieldName; }
  void SetFieldName(const String& AValue) { FFieldName = AValue; }
  // The name in messages.
  virtual String GetDisplayName() const { return FFieldName; }
  TFieldType GetDataType() const { return FDataType; }
  int GetSize() const { return FSize; }
  void SetSize(int AValue) { FSize = AValue; }
  TFieldKind GetFieldKind() const { return FFieldKind; }
  void SetFieldKind(TFieldKind AValue) { FFieldKind = AValue; }
  // The record column this field shows (from 1); 0 for fields that are not bound to one.
  int GetFieldNo() const { return FFieldNo; }
  bool GetRequired() const { return FRequired; }
  void SetRequired(bool AValue) { FRequired = AValue; }
  bool GetReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool AValue) { FReadOnly = AValue; }
  TProviderFlags GetProviderFlags() const { return FProviderFlags; }
  void SetProviderFlags(TProviderFlags AValue) { FProviderFlags = AValue; }
  // Bytes of the value in the native buffer format: text takes its terminator (UTF-8 at three
  // bytes a character), fixed types their width, var-bytes a 16-bit length prefix; blobs and
  // object types hold nothing here (they go through blob streams and nested datasets).
  virtual size_t GetDataSize() const;

  // Copies the native value of the current record into ABuffer, writing at most ACapacity bytes;
  // a null ABuffer only asks. False for null (and when the field has no dataset).
  bool GetData(void* ABuffer, size_t ACapacity) const;
  // Stores ASize bytes of native value; a null ABuffer stores null.
  void SetData(const void* ABuffer, size_t ASize);
  bool GetIsNull() const { return !GetData(nullptr, 0); }
  Variant GetValue() const { return GetAsVariant(); }
  void SetValue(const Variant& AValue) { SetVarValue(AValue); }
  // The value as a variant; the base knows no native format and raises EDatabaseError.
  virtual Variant GetAsVariant() const;
  // The dataset calls it after the field's value changed.
  virtual void Change() {}

 protected:
  // Stores a variant; the base knows no native format and raises EDatabaseError.
  virtual void SetVarValue(const Variant& AValue);
  void SetDataType(TFieldType AValue) { FDataType = AValue; }
  void SetFieldNo(int AValue) { FFieldNo = AValue; }
  [[noreturn]] void AccessError(const char16_t* ATypeName) const;

 private:
  friend class TDataSet;  // clears FDataSet when the dataset goes first
  TDataSet* FDataSet = nullptr;
  String FFieldName;
  TFieldType FDataType = TFieldType::ftUnknown;
  int FSize = 0;
  TFieldKind FFieldKind = TFieldKind::fkData;
  int FFieldNo = 0;
  bool FRequired = false;
  bool FReadOnly = false;
  TProviderFlags FProviderFlags = {TProviderFlag::pfInUpdate, TProviderFlag::pfInWhere};
};

// The fields of a dataset in their order. The list does not own them: a field belongs to its
// owner component (the dataset's owner for persistent fields).
class TFields : public TObject {
  QX_CLASS(TFields, TObject)
 public:
  explicit TFields(TDataSet* ADataSet) : FDataSet(ADataSet) {}
  TFields(const TFields&) = delete;
  TFields& operator=(const TFields&) = delete;

  TDataSet* GetDataSet() const { return FDataSet; }
  int GetCount() const { return static_cast<int>(FList.size()); }
  // EListError for an index out of range.
  TField* GetFields(int AIndex) const;
  int IndexOf(const TField* AField) const;
  // By name without regard to case; FieldByName raises EDatabaseError "Field '<name>' not found",
  // prefixed with the dataset's name.
  TField* FindField(const String& AFieldName) const;
  TField* FieldByName(const String& AFieldName) const;

 private:
  friend class TField;
  friend class TDataSet;
  TDataSet* FDataSet;
  std::vector<TField*> FList;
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
