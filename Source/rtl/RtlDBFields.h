// Fields, field definitions and index definitions of the dataset family.
//
// A field names one value of its dataset's current record. It reads and writes the value through
// the dataset (TDataSet::GetFieldData / SetFieldData) in the native buffer format of its type; the
// value classes turn that into the As... accessors, variants and text. Calculated and lookup
// fields live in the calculated area of the record buffer, laid out by TDataSet::BindFields.
//
// Native buffer formats (datasets copy the local engine's raw values in these forms):
//   ftString, ftFixedChar          UTF-8 with a terminating NUL, Size * 3 + 1 bytes
//   ftWideString, ftFixedWideChar  UTF-16 with a terminating NUL, (Size + 1) * 2 bytes
//   integer types                  native width; ftAutoInc is int32
//   ftBoolean                      16 bits: 0 is false, anything else true (written as -1)
//   ftFloat, ftCurrency            double         ftSingle  float        ftExtended  10 bytes (x87)
//   ftBCD, ftFMTBcd                TBcd, 34 bytes
//   ftDate                         int32 day number (1 = 0001-01-01)
//   ftTime                         int32 milliseconds since midnight
//   ftDateTime                     double milliseconds since 0001-01-01
//   ftTimeStamp, ftOraTimeStamp    TSQLTimeStamp, 16 bytes
//   ftGuid                         the 38-character "{...}" text and a NUL
//   ftBytes                        Size bytes     ftVarBytes  uint16 length, then up to Size bytes
//   ftReference                    Size bytes (an opaque reference)
//   ftVariant                      a Variant object: a dataset copies it as a Variant, never bytewise
//   blobs (ftBlob, ftMemo, ...)    none in a record buffer: values go through blob streams
//                                  (TDataSet::CreateBlobStream; WriteBlobData for a whole value,
//                                  as one committed stream); a dataset's SetFieldData takes a
//                                  blob's whole value (UTF-8 for memos, UTF-16 for wide memos)
//   ftADT, ftArray, ftDataSet      none: GetFieldData only answers whether the value is null; the
//                                  parts are sub-fields and nested datasets
// Date and time fields work on TDateTime and TBCDField on Currency: they read and write through
// the dataset's DataConvert (GetData / SetData with ANativeFormat false).
//
// Every buffer handed to a dataset carries its capacity, sized from DataSize, and the dataset
// writes no more. A text the dataset answers at full capacity without a terminator is cut at the
// last whole character, and a var-bytes length beyond the capacity at the capacity.
#pragma once

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "RtlBcd.h"
#include "RtlClasses.h"
#include "RtlDBConsts.h"
#include "RtlTypInfo.h"
#include "RtlVariant.h"

namespace Quonix {

class TDataSet;
class TField;
class TFields;
class TObjectField;
class TStream;

using TFieldNotifyEvent = std::function<void(TField* ASender)>;
// Supplies the text of a field: ADisplayText asks for the display text, else the edit text.
using TFieldGetTextEvent = std::function<void(TField* ASender, String& AText, bool ADisplayText)>;
using TFieldSetTextEvent = std::function<void(TField* ASender, const String& AText)>;
// The metaclass of a field class (a TField descendant).
using TFieldClass = TComponentClass;

// The dataset-independent part of every field. Accessors that a class does not support raise
// EDatabaseError "Cannot access field '<name>' as type <type>". Reading a null value gives the
// type's zero (empty text, 0, false), and Null as a variant.
class TField : public TComponent {
  QX_COMPONENT_CLASS(TField, TComponent)
  QX_PUBLISHED()
 public:
  // A field hears of its lookup dataset through a FreeNotification link only, so a dataset of many
  // fields does not pass every sibling's insertion and removal to each of them.
  explicit TField(TComponent* AOwner = nullptr) : TComponent(AOwner) { HearOnlyLinkedNotices(); }
  // Leaves its list and closes an open dataset, whose record buffers may still be read through
  // this field; blob streams open on the field lose it.
  ~TField() override;

  // -- Identity. FieldName, FieldKind, Size and the lookup properties change only while the
  // dataset is closed (EDatabaseError otherwise): the record layout depends on them.
  TDataSet* GetDataSet() const { return FDataSet; }
  // Moves the field into the dataset's field list (out of the previous list, a parent object
  // field's included), or its aggregate fields for fkAggregate. Both datasets must be closed.
  void SetDataSet(TDataSet* AValue);
  // The structured, array or dataset field this one is a part of; null for a field of the
  // dataset itself. Setting it moves the field into that field's sub-fields (and dataset).
  TObjectField* GetParentField() const { return FParentField; }
  void SetParentField(TObjectField* AValue);
  const String& GetFieldName() const { return FFieldName; }
  void SetFieldName(const String& AValue);
  // The name through the parent fields: "Address.City", "Phones[1]", "Address.Phones[1]".
  String GetFullName() const;
  TFieldType GetDataType() const { return FDataType; }
  // Characters of text, bytes of binary values, the scale of BCD values; 0 for other types.
  // A size the class cannot hold raises EDatabaseError.
  int GetSize() const { return FSize; }
  void SetSize(int AValue);
  // Bytes of the value in the native buffer format: text takes its terminator (UTF-8 at three
  // bytes a character), fixed types their width, var-bytes a 16-bit length prefix; blobs and
  // object types hold nothing here (they go through blob streams and nested datasets).
  virtual size_t GetDataSize() const;
  TFieldKind GetFieldKind() const { return FFieldKind; }
  void SetFieldKind(TFieldKind AValue);
  // The record column this field shows (from 1) while bound; 0 for fields bound to none.
  int GetFieldNo() const { return FFieldNo; }
  // The position in the dataset's field list; setting it moves the field (clamped to the list).
  int GetIndex() const;
  void SetIndex(int AValue);
  const String& GetOrigin() const { return FOrigin; }
  void SetOrigin(const String& AValue) { SetPosting(FOrigin, AValue); }
  // Where a bound calculated or lookup field keeps its null flag and value in the calculated area.
  size_t GetOffset() const { return FOffset; }

  // -- Flags
  bool GetRequired() const { return FRequired; }
  void SetRequired(bool AValue) { SetPosting(FRequired, AValue); }
  bool GetReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool AValue) { SetPosting(FReadOnly, AValue); }
  bool GetVisible() const { return FVisible; }
  void SetVisible(bool AValue);
  TProviderFlags GetProviderFlags() const { return FProviderFlags; }
  void SetProviderFlags(TProviderFlags AValue) { SetPosting(FProviderFlags, AValue); }
  TAutoRefreshFlag GetAutoGenerateValue() const { return FAutoGenerateValue; }
  void SetAutoGenerateValue(TAutoRefreshFlag AValue) { SetPosting(FAutoGenerateValue, AValue); }

  // Counts the changes, anywhere in the process, to what tells how a field's value is posted:
  // Required, ReadOnly, ProviderFlags, AutoGenerateValue and Origin, the members of field lists
  // and their binding to record columns. Work derived from them (the statements a table adapter
  // keeps for a dataset's table) compares it to learn cheaply that nothing changed since.
  static uint64_t GetPostingSerial();
  // Moves the count: for a dataset whose own map from fields to columns changed.
  static void PostingChanged();
  // Fixed-length text (ftFixedChar, ftFixedWideChar columns).
  bool GetFixedChar() const { return FFixedChar; }
  void SetFixedChar(bool AValue) { FFixedChar = AValue; }

  // -- Display
  // The label, or the field name while no label is set.
  String GetDisplayLabel() const { return FDisplayLabel.empty() ? FFieldName : FDisplayLabel; }
  void SetDisplayLabel(const String& AValue);
  // The name in messages: the display label.
  virtual String GetDisplayName() const { return GetDisplayLabel(); }
  // Characters a control shows; the class's default while none is set.
  int GetDisplayWidth() const { return FDisplayWidth > 0 ? FDisplayWidth : GetDefaultWidth(); }
  void SetDisplayWidth(int AValue);
  TAlignment GetAlignment() const { return FAlignment; }
  void SetAlignment(TAlignment AValue);
  const String& GetEditMask() const { return FEditMask; }
  void SetEditMask(const String& AValue) { FEditMask = AValue; }
  const String& GetDefaultExpression() const { return FDefaultExpression; }
  void SetDefaultExpression(const String& AValue) { FDefaultExpression = AValue; }

  // -- Constraints: stored for the dataset, which turns them into checks; published, so a
  // streamer writes each only when it is not empty.
  const String& GetCustomConstraint() const { return FCustomConstraint; }
  void SetCustomConstraint(const String& AValue) { FCustomConstraint = AValue; }
  const String& GetImportedConstraint() const { return FImportedConstraint; }
  void SetImportedConstraint(const String& AValue) { FImportedConstraint = AValue; }
  const String& GetConstraintErrorMessage() const { return FConstraintErrorMessage; }
  void SetConstraintErrorMessage(const String& AValue) { FConstraintErrorMessage = AValue; }

  // -- Lookup: a lookup field shows LookupResultField of the LookupDataSet record whose
  // LookupKeyFields equal this dataset's KeyFields (";"-separated lists of the same length).
  TDataSet* GetLookupDataSet() const { return FLookupDataSet; }
  void SetLookupDataSet(TDataSet* AValue);
  const String& GetLookupKeyFields() const { return FLookupKeyFields; }
  void SetLookupKeyFields(const String& AValue);
  const String& GetKeyFields() const { return FKeyFields; }
  void SetKeyFields(const String& AValue);
  const String& GetLookupResultField() const { return FLookupResultField; }
  void SetLookupResultField(const String& AValue);

  // -- Values
  Variant GetValue() const { return GetAsVariant(); }
  void SetValue(const Variant& AValue) { SetAsVariant(AValue); }
  virtual bool GetIsNull() const { return !GetData(nullptr, 0); }
  virtual void Clear() { SetData(nullptr, 0); }
  // From a field: its value (null clears); nil clears.
  void Assign(TPersistent* ASource) override;
  // The value before the edit, as the source holds it now, and as being edited (the dataset's
  // GetStateFieldValue in dsOldValue, dsCurValue, dsNewValue); Null for calculated fields.
  Variant GetOldValue() const;
  Variant GetCurValue() const;
  Variant GetNewValue() const;
  void SetNewValue(const Variant& AValue);
  // A bound data field of a dataset that can modify, not read-only; in dsSetKey an index field.
  virtual bool GetCanModify() const;
  virtual bool IsBlob() const { return false; }
  bool GetIsIndexField() const;

  virtual String GetAsString() const;  // the base: the class description
  virtual void SetAsString(const String& AValue);
  virtual String GetAsWideString() const { return GetAsString(); }
  virtual void SetAsWideString(const String& AValue) { SetAsString(AValue); }
  virtual int32_t GetAsInteger() const;
  virtual void SetAsInteger(int32_t AValue);
  virtual int64_t GetAsLargeInt() const;
  virtual void SetAsLargeInt(int64_t AValue);
  virtual double GetAsFloat() const;
  virtual void SetAsFloat(double AValue);
  virtual Currency GetAsCurrency() const;
  virtual void SetAsCurrency(Currency AValue);
  virtual TBcd GetAsBCD() const;
  virtual void SetAsBCD(const TBcd& AValue);
  virtual TDateTime GetAsDateTime() const;
  virtual void SetAsDateTime(TDateTime AValue);
  virtual TSQLTimeStamp GetAsSQLTimeStamp() const;
  virtual void SetAsSQLTimeStamp(const TSQLTimeStamp& AValue);
  virtual bool GetAsBoolean() const;
  virtual void SetAsBoolean(bool AValue);
  virtual TBytes GetAsBytes() const;
  virtual void SetAsBytes(const TBytes& AValue);
  // Null for a null value; the base knows no value and raises.
  virtual Variant GetAsVariant() const;
  // Null or Empty clear the field; anything else goes to SetVarValue.
  void SetAsVariant(const Variant& AValue);

  // -- Text: OnGetText, else the class's display text (DisplayFormat) or edit text (EditFormat);
  // writing goes to OnSetText, else AsString.
  String GetDisplayText() const;
  String GetText() const;
  void SetText(const String& AValue);
  // "(<class name without T and Field>)", upper case when the value is not null.
  virtual String GetClassDesc() const;

  // -- Native buffer (through the dataset)
  // Copies the current value into ABuffer, at most ACapacity bytes; a null ABuffer only asks.
  // False for null (and without a dataset). Without ANativeFormat the value comes in the field's
  // own form (TDateTime, Currency; see the top of this file). While OnValidate runs, the value
  // being validated is answered.
  bool GetData(void* ABuffer, size_t ACapacity, bool ANativeFormat = true) const;
  // Stores ASize bytes of value; a null ABuffer stores null.
  void SetData(const void* ABuffer, size_t ASize, bool ANativeFormat = true);
  // A dataset calls this with the native value it is about to store: OnValidate runs, and
  // reading the field inside it answers that value. An exception keeps the old value.
  void Validate(const void* ABuffer, size_t ASize);
  // The dataset calls it after the field's value changed: OnChange.
  virtual void Change();

  // -- Events
  TFieldNotifyEvent OnChange;
  TFieldNotifyEvent OnValidate;
  TFieldGetTextEvent OnGetText;
  TFieldSetTextEvent OnSetText;

 protected:
  // Stores a variant that is neither Null nor Empty; the base raises.
  virtual void SetVarValue(const Variant& AValue);
  // The display text (ADisplayText) or the edit text of the value; the base: AsString.
  virtual String FormatValue(bool ADisplayText) const;
  // A field definition's type for this class: the classes for two related types (fixed-length
  // text) take it; the others keep theirs.
  virtual void SetFieldType(TFieldType) {}
  virtual int GetDefaultWidth() const { return 10; }
  // Raises when the class cannot hold ASize; the base takes anything from 0.
  virtual void CheckTypeSize(int ASize) const;
  void SetDataType(TFieldType AValue) { FDataType = AValue; }
  void SetFieldNo(int AValue) { FFieldNo = AValue; }
  // The dataset must be closed (when there is one).
  void CheckInactive() const;
  // Tells an active dataset that a display property changed.
  void PropertyChanged(bool ALayoutAffected);
  void Notification(TComponent* AComponent, TOperation AOperation) override;
  [[noreturn]] void AccessError(const char16_t* ATypeName) const;
  // Storing AValue, outside [AMin, AMax] (all as text).
  [[noreturn]] void RangeError(const String& AValue, const String& AMin, const String& AMax) const;
  // Reading the value into an accessor whose type cannot hold it.
  [[noreturn]] void OutOfRange() const;
  // A value of ALength characters or bytes does not fit Size.
  [[noreturn]] void TooLong(size_t ALength) const;
  // While OnValidate runs: the value being validated (null data for null), true; else false.
  bool GetValidatingValue(const void*& AData, size_t& ASize) const;
  // Takes a field that goes out of its list and closes its dataset, whose record buffers and
  // nested datasets may still be reached through it. Never raises; a failure goes to the
  // application's handler.
  void CloseDataSet() noexcept;

 private:
  friend class TDataSet;
  friend class TFields;
  friend class TFieldDef;
  friend class TObjectField;
  TDataSet* FDataSet = nullptr;
  TObjectField* FParentField = nullptr;
  String FFieldName;
  TFieldType FDataType = TFieldType::ftUnknown;
  int FSize = 0;
  TFieldKind FFieldKind = TFieldKind::fkData;
  int FFieldNo = 0;
  size_t FOffset = 0;
  String FOrigin;
  bool FRequired = false;
  bool FReadOnly = false;
  bool FVisible = true;
  bool FFixedChar = false;
  TProviderFlags FProviderFlags = {TProviderFlag::pfInUpdate, TProviderFlag::pfInWhere};
  TAutoRefreshFlag FAutoGenerateValue = TAutoRefreshFlag::arNone;
  String FDisplayLabel;
  int FDisplayWidth = 0;
  TAlignment FAlignment = TAlignment::taLeftJustify;
  String FEditMask;
  String FDefaultExpression;
  String FCustomConstraint;
  String FImportedConstraint;
  String FConstraintErrorMessage;
  TDataSet* FLookupDataSet = nullptr;
  String FLookupKeyFields;
  String FKeyFields;
  String FLookupResultField;
  // The value OnValidate is looking at.
  const void* FValidateBuffer = nullptr;
  size_t FValidateSize = 0;
  bool FValidating = false;

  // Recomputes a lookup field of the record being calculated.
  void CalcLookupValue();
  template <class T>
  void SetPosting(T& AField, const T& AValue) {
    if (AField == AValue) return;
    AField = AValue;
    PostingChanged();
  }
  // The list the field is in: its parent field's sub-fields, or its dataset's fields or
  // aggregate fields; null outside any.
  TFields* OwningList() const;
  // Leaves OwningList; blob streams open on the field are cut off from it.
  void LeaveList();
};

// The fields of a dataset in their order. The list does not own them: a field belongs to its
// owner component (the dataset's owner for persistent fields, the dataset for default fields).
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
  // Clears AList and adds the field names in order.
  void GetFieldNames(TStrings* AList) const;

 private:
  friend class TField;
  friend class TObjectField;
  friend class TDataSet;
  TDataSet* FDataSet;
  std::vector<TField*> FList;
};

// -----------------------------------------------------------------------------------------------
// Text and binary fields

// 8-bit text in UTF-8 (ftString, ftFixedChar). Size counts characters (UTF-16 units; 20 by
// default); a longer text raises instead of being cut. The text converts to and from numbers,
// dates and Booleans ("T"/"F" written; "T", "t", "Y", "y" read as true).
class TStringField : public TField {
  QX_COMPONENT_CLASS(TStringField, TField)
 public:
  explicit TStringField(TComponent* AOwner = nullptr);

  String GetAsString() const override;
  void SetAsString(const String& AValue) override;
  int32_t GetAsInteger() const override;
  void SetAsInteger(int32_t AValue) override { SetAsLargeInt(AValue); }
  int64_t GetAsLargeInt() const override;
  void SetAsLargeInt(int64_t AValue) override;
  double GetAsFloat() const override;
  void SetAsFloat(double AValue) override;
  Currency GetAsCurrency() const override;
  void SetAsCurrency(Currency AValue) override;
  TBcd GetAsBCD() const override;
  void SetAsBCD(const TBcd& AValue) override;
  TDateTime GetAsDateTime() const override;
  void SetAsDateTime(TDateTime AValue) override;
  TSQLTimeStamp GetAsSQLTimeStamp() const override;
  void SetAsSQLTimeStamp(const TSQLTimeStamp& AValue) override;
  bool GetAsBoolean() const override;
  void SetAsBoolean(bool AValue) override { SetAsString(AValue ? u"T" : u"F"); }
  // The text's UTF-8 bytes.
  TBytes GetAsBytes() const override;
  void SetAsBytes(const TBytes& AValue) override;
  Variant GetAsVariant() const override;

 protected:
  void SetVarValue(const Variant& AValue) override { SetAsString(AValue.AsString()); }
  void SetFieldType(TFieldType AValue) override;
  int GetDefaultWidth() const override { return GetSize(); }
  // The text; false for null.
  virtual bool ReadValue(String& AValue) const;
  // Stores a text that fits Size.
  virtual void StoreValue(const String& AValue);
};

// UTF-16 text (ftWideString, ftFixedWideChar).
class TWideStringField : public TStringField {
  QX_COMPONENT_CLASS(TWideStringField, TStringField)
 public:
  explicit TWideStringField(TComponent* AOwner = nullptr);

 protected:
  void SetFieldType(TFieldType AValue) override;
  bool ReadValue(String& AValue) const override;
  void StoreValue(const String& AValue) override;
};

// A GUID in its 38-character text form.
class TGuidField : public TStringField {
  QX_COMPONENT_CLASS(TGuidField, TStringField)
 public:
  explicit TGuidField(TComponent* AOwner = nullptr);
  // The zero GUID for null; EConvertError for a text that is no GUID.
  TGUID GetAsGuid() const;
  void SetAsGuid(const TGUID& AValue) { SetAsString(GUIDToString(AValue)); }

 protected:
  void CheckTypeSize(int ASize) const override;
};

// Bytes: fixed length (TBytesField, ftBytes; shorter values are padded with zeros) or up to Size
// (TVarBytesField, ftVarBytes). Text is read and written as the UTF-8 bytes; the variant is a
// byte array.
class TBinaryField : public TField {
  QX_COMPONENT_CLASS(TBinaryField, TField)
 public:
  explicit TBinaryField(TComponent* AOwner = nullptr);

  String GetAsString() const override;
  void SetAsString(const String& AValue) override;
  TBytes GetAsBytes() const override;
  void SetAsBytes(const TBytes& AValue) override;
  Variant GetAsVariant() const override;

 protected:
  void SetVarValue(const Variant& AValue) override;
};

class TBytesField : public TBinaryField {
  QX_COMPONENT_CLASS(TBytesField, TBinaryField)
 public:
  explicit TBytesField(TComponent* AOwner = nullptr);
};

class TVarBytesField : public TBinaryField {
  QX_COMPONENT_CLASS(TVarBytesField, TBinaryField)
 public:
  explicit TVarBytesField(TComponent* AOwner = nullptr);
};

// -----------------------------------------------------------------------------------------------
// Numbers

// The display and edit formats of numbers (FormatFloat patterns); the edit text uses the display
// format while no edit format is set. Right-aligned.
class TNumericField : public TField {
  QX_COMPONENT_CLASS(TNumericField, TField)
 public:
  explicit TNumericField(TComponent* AOwner = nullptr);
  const String& GetDisplayFormat() const { return FDisplayFormat; }
  void SetDisplayFormat(const String& AValue);
  const String& GetEditFormat() const { return FEditFormat; }
  void SetEditFormat(const String& AValue);

 protected:
  // The pattern for the display or edit text; empty for the class's plain form.
  const String& ActiveFormat(bool ADisplayText) const {
    return ADisplayText || FEditFormat.empty() ? FDisplayFormat : FEditFormat;
  }

 private:
  String FDisplayFormat;
  String FEditFormat;
};

// Whole numbers of the integer types; the class sets the type and its range. MinValue and
// MaxValue narrow the range when either is set. A value outside the range raises, never wraps.
class TIntegerField : public TNumericField {
  QX_COMPONENT_CLASS(TIntegerField, TNumericField)
 public:
  explicit TIntegerField(TComponent* AOwner = nullptr);

  int64_t GetMinValue() const { return FMinValue; }
  void SetMinValue(int64_t AValue) { FMinValue = AValue; }
  int64_t GetMaxValue() const { return FMaxValue; }
  void SetMaxValue(int64_t AValue) { FMaxValue = AValue; }

  String GetAsString() const override;
  void SetAsString(const String& AValue) override;
  int32_t GetAsInteger() const override;
  void SetAsInteger(int32_t AValue) override { SetAsLargeInt(AValue); }
  int64_t GetAsLargeInt() const override;
  void SetAsLargeInt(int64_t AValue) override;
  double GetAsFloat() const override;
  void SetAsFloat(double AValue) override;
  Currency GetAsCurrency() const override;
  void SetAsCurrency(Currency AValue) override;
  TBcd GetAsBCD() const override;
  void SetAsBCD(const TBcd& AValue) override;
  Variant GetAsVariant() const override;

 protected:
  // The integer type and its natural range.
  TIntegerField(TComponent* AOwner, TFieldType AType, int64_t ATypeMin, int64_t ATypeMax);
  void SetVarValue(const Variant& AValue) override;
  String FormatValue(bool ADisplayText) const override;
  // The value; false for null. For an unsigned field a negative value stands for one above the
  // signed range (the same 64 bits).
  bool ReadValue(int64_t& AValue) const;
  // A value of an unsigned field, also above the signed range.
  void SetUnsignedValue(uint64_t AValue);

  bool FUnsigned = false;

 private:
  int64_t FTypeMin, FTypeMax;
  int64_t FMinValue = 0, FMaxValue = 0;
};

class TSmallintField : public TIntegerField {
  QX_COMPONENT_CLASS(TSmallintField, TIntegerField)
 public:
  explicit TSmallintField(TComponent* AOwner = nullptr);
};

class TShortintField : public TIntegerField {
  QX_COMPONENT_CLASS(TShortintField, TIntegerField)
 public:
  explicit TShortintField(TComponent* AOwner = nullptr);
};

class TByteField : public TIntegerField {
  QX_COMPONENT_CLASS(TByteField, TIntegerField)
 public:
  explicit TByteField(TComponent* AOwner = nullptr);
};

class TWordField : public TIntegerField {
  QX_COMPONENT_CLASS(TWordField, TIntegerField)
 public:
  explicit TWordField(TComponent* AOwner = nullptr);
};

class TLongWordField : public TIntegerField {
  QX_COMPONENT_CLASS(TLongWordField, TIntegerField)
 public:
  explicit TLongWordField(TComponent* AOwner = nullptr);
};

// ftAutoInc: values the database generates (AutoGenerateValue arAutoInc).
class TAutoIncField : public TIntegerField {
  QX_COMPONENT_CLASS(TAutoIncField, TIntegerField)
 public:
  explicit TAutoIncField(TComponent* AOwner = nullptr);
};

class TLargeintField : public TIntegerField {
  QX_COMPONENT_CLASS(TLargeintField, TIntegerField)
 public:
  explicit TLargeintField(TComponent* AOwner = nullptr);

  // Over an unsigned 64-bit column the field reads its 64 bits as unsigned: a value above the
  // signed range is itself as text, variant, float and BCD, and as a large integer (which cannot
  // hold it) raises the out-of-range error; negative values are refused. The dataset sets it from
  // the column the field is bound to.
  bool GetUnsigned() const { return FUnsigned; }
  void SetUnsigned(bool AValue) { FUnsigned = AValue; }

 protected:
  int GetDefaultWidth() const override { return 15; }
};

// Floating point: ftFloat, ftCurrency (a double shown as money), ftSingle, ftExtended. Precision
// is the significant digits of the plain text; MinValue and MaxValue narrow the range when
// either is set. A value beyond the type (1e300 into a single) raises instead of turning infinite.
class TFloatField : public TNumericField {
  QX_COMPONENT_CLASS(TFloatField, TNumericField)
 public:
  explicit TFloatField(TComponent* AOwner = nullptr) : TFloatField(AOwner, TFieldType::ftFloat, 15) {}

  int GetPrecision() const { return FPrecision; }
  void SetPrecision(int AValue);
  // Shown as money: the currency form for display, fixed decimals for editing.
  bool GetCurrency() const { return FCurrency; }
  void SetCurrency(bool AValue);
  double GetMinValue() const { return FMinValue; }
  void SetMinValue(double AValue) { FMinValue = AValue; }
  double GetMaxValue() const { return FMaxValue; }
  void SetMaxValue(double AValue) { FMaxValue = AValue; }

  String GetAsString() const override;
  void SetAsString(const String& AValue) override;
  int32_t GetAsInteger() const override;
  void SetAsInteger(int32_t AValue) override { SetAsExtended(AValue); }
  int64_t GetAsLargeInt() const override;
  void SetAsLargeInt(int64_t AValue) override { SetAsExtended(static_cast<Extended>(AValue)); }
  double GetAsFloat() const override;
  void SetAsFloat(double AValue) override { SetAsExtended(AValue); }
  Currency GetAsCurrency() const override;
  void SetAsCurrency(Currency AValue) override { SetAsExtended(CurrToFloat(AValue)); }
  TBcd GetAsBCD() const override;
  void SetAsBCD(const TBcd& AValue) override;
  Variant GetAsVariant() const override;
  // The full value (an ftExtended field keeps 64 mantissa bits).
  Extended GetAsExtended() const;
  void SetAsExtended(Extended AValue);

 protected:
  TFloatField(TComponent* AOwner, TFieldType AType, int APrecision);
  void SetVarValue(const Variant& AValue) override { SetAsFloat(AValue.AsDouble()); }
  String FormatValue(bool ADisplayText) const override;
  bool ReadValue(Extended& AValue) const;

 private:
  int FPrecision;
  bool FCurrency = false;
  double FMinValue = 0, FMaxValue = 0;
};

class TCurrencyField : public TFloatField {
  QX_COMPONENT_CLASS(TCurrencyField, TFloatField)
 public:
  explicit TCurrencyField(TComponent* AOwner = nullptr);
};

class TSingleField : public TFloatField {
  QX_COMPONENT_CLASS(TSingleField, TFloatField)
 public:
  explicit TSingleField(TComponent* AOwner = nullptr) : TFloatField(AOwner, TFieldType::ftSingle, 7) {}
};

class TExtendedField : public TFloatField {
  QX_COMPONENT_CLASS(TExtendedField, TFloatField)
 public:
  explicit TExtendedField(TComponent* AOwner = nullptr) : TFloatField(AOwner, TFieldType::ftExtended, 19) {}
};

// ftBCD: a decimal held as Currency in the field (four places) and as TBcd in the record. Size is
// the scale (0..4, 4 by default), Precision the digits (0: up to 32); a value needing more
// integer digits raises, more places are rounded to Size. MinValue and MaxValue narrow the range
// when either is set.
class TBCDField : public TNumericField {
  QX_COMPONENT_CLASS(TBCDField, TNumericField)
 public:
  explicit TBCDField(TComponent* AOwner = nullptr);

  int GetPrecision() const { return FPrecision; }
  void SetPrecision(int AValue);
  bool GetCurrency() const { return FCurrency; }
  void SetCurrency(bool AValue);
  Currency GetMinValue() const { return FMinValue; }
  void SetMinValue(Currency AValue) { FMinValue = AValue; }
  Currency GetMaxValue() const { return FMaxValue; }
  void SetMaxValue(Currency AValue) { FMaxValue = AValue; }

  String GetAsString() const override;
  void SetAsString(const String& AValue) override;
  int32_t GetAsInteger() const override;
  void SetAsInteger(int32_t AValue) override { SetAsLargeInt(AValue); }
  int64_t GetAsLargeInt() const override;
  void SetAsLargeInt(int64_t AValue) override;
  double GetAsFloat() const override { return CurrToFloat(GetAsCurrency()); }
  void SetAsFloat(double AValue) override;
  Currency GetAsCurrency() const override;
  void SetAsCurrency(Currency AValue) override;
  TBcd GetAsBCD() const override;
  void SetAsBCD(const TBcd& AValue) override;
  Variant GetAsVariant() const override;

 protected:
  void SetVarValue(const Variant& AValue) override;
  void CheckTypeSize(int ASize) const override;
  String FormatValue(bool ADisplayText) const override;
  bool ReadValue(Currency& AValue) const;

 private:
  int FPrecision = 0;
  bool FCurrency = false;
  Currency FMinValue{}, FMaxValue{};
};

// ftFMTBcd: a decimal of up to 64 digits held as TBcd. Size is the scale (8 by default, up to
// 64), Precision the digits (15 by default; 0: up to 64); a value needing more integer digits
// raises, more places are rounded to Size.
class TFMTBCDField : public TNumericField {
  QX_COMPONENT_CLASS(TFMTBCDField, TNumericField)
 public:
  explicit TFMTBCDField(TComponent* AOwner = nullptr);

  int GetPrecision() const { return FPrecision; }
  void SetPrecision(int AValue);
  bool GetCurrency() const { return FCurrency; }
  void SetCurrency(bool AValue);

  String GetAsString() const override;
  void SetAsString(const String& AValue) override;
  int32_t GetAsInteger() const override;
  void SetAsInteger(int32_t AValue) override { SetAsBCD(IntegerToBcd(AValue)); }
  int64_t GetAsLargeInt() const override;
  void SetAsLargeInt(int64_t AValue) override { SetAsBCD(IntegerToBcd(AValue)); }
  double GetAsFloat() const override;
  void SetAsFloat(double AValue) override;
  Currency GetAsCurrency() const override;
  void SetAsCurrency(Currency AValue) override;
  TBcd GetAsBCD() const override;
  void SetAsBCD(const TBcd& AValue) override;
  Variant GetAsVariant() const override;

 protected:
  void SetVarValue(const Variant& AValue) override;
  void CheckTypeSize(int ASize) const override;
  String FormatValue(bool ADisplayText) const override;
  bool ReadValue(TBcd& AValue) const;

 private:
  int FPrecision = 15;
  bool FCurrency = false;
};

// -----------------------------------------------------------------------------------------------
// Booleans, dates and times

// DisplayValues "<true text>;<false text>" ("True;False" by default) give the text both ways;
// reading text takes any leading part of either, without regard to case.
class TBooleanField : public TField {
  QX_COMPONENT_CLASS(TBooleanField, TField)
 public:
  explicit TBooleanField(TComponent* AOwner = nullptr);

  const String& GetDisplayValues() const { return FDisplayValues; }
  void SetDisplayValues(const String& AValue);

  String GetAsString() const override;
  void SetAsString(const String& AValue) override;
  bool GetAsBoolean() const override;
  void SetAsBoolean(bool AValue) override;
  int32_t GetAsInteger() const override { return GetAsBoolean() ? 1 : 0; }
  void SetAsInteger(int32_t AValue) override { SetAsBoolean(AValue != 0); }
  Variant GetAsVariant() const override;

 protected:
  void SetVarValue(const Variant& AValue) override { SetAsBoolean(AValue.AsBoolean()); }
  int GetDefaultWidth() const override;

 private:
  String FDisplayValues = u"True;False";
  String FTextValues[2] = {u"False", u"True"};
  bool ReadValue(bool& AValue) const;
};

// ftDateTime, ftDate (the date part only) and ftTime (the time of day only). DisplayFormat is a
// FormatDateTime pattern for the display text; the edit text and AsString use the short date,
// the long time, or both.
class TDateTimeField : public TField {
  QX_COMPONENT_CLASS(TDateTimeField, TField)
 public:
  explicit TDateTimeField(TComponent* AOwner = nullptr) : TDateTimeField(AOwner, TFieldType::ftDateTime) {}

  const String& GetDisplayFormat() const { return FDisplayFormat; }
  void SetDisplayFormat(const String& AValue);

  String GetAsString() const override { return FormatValue(false); }
  void SetAsString(const String& AValue) override;
  double GetAsFloat() const override { return GetAsDateTime().Value; }
  void SetAsFloat(double AValue) override { SetAsDateTime(TDateTime(AValue)); }
  TDateTime GetAsDateTime() const override;
  // EConvertError outside 0001-01-01 .. 9999-12-31.
  void SetAsDateTime(TDateTime AValue) override;
  TSQLTimeStamp GetAsSQLTimeStamp() const override;
  void SetAsSQLTimeStamp(const TSQLTimeStamp& AValue) override;
  Variant GetAsVariant() const override;

 protected:
  TDateTimeField(TComponent* AOwner, TFieldType AType);
  void SetVarValue(const Variant& AValue) override { SetAsDateTime(AValue.AsDateTime()); }
  String FormatValue(bool ADisplayText) const override;
  bool ReadValue(TDateTime& AValue) const;

 private:
  String FDisplayFormat;
};

class TDateField : public TDateTimeField {
  QX_COMPONENT_CLASS(TDateField, TDateTimeField)
 public:
  explicit TDateField(TComponent* AOwner = nullptr) : TDateTimeField(AOwner, TFieldType::ftDate) {}
};

class TTimeField : public TDateTimeField {
  QX_COMPONENT_CLASS(TTimeField, TDateTimeField)
 public:
  explicit TTimeField(TComponent* AOwner = nullptr) : TDateTimeField(AOwner, TFieldType::ftTime) {}
};

// ftTimeStamp: the SQL time stamp record. DisplayFormat is a FormatDateTime pattern.
class TSQLTimeStampField : public TField {
  QX_COMPONENT_CLASS(TSQLTimeStampField, TField)
 public:
  explicit TSQLTimeStampField(TComponent* AOwner = nullptr);

  const String& GetDisplayFormat() const { return FDisplayFormat; }
  void SetDisplayFormat(const String& AValue);

  String GetAsString() const override { return FormatValue(false); }
  void SetAsString(const String& AValue) override;
  double GetAsFloat() const override { return GetAsDateTime().Value; }
  void SetAsFloat(double AValue) override { SetAsDateTime(TDateTime(AValue)); }
  TDateTime GetAsDateTime() const override;
  void SetAsDateTime(TDateTime AValue) override;
  TSQLTimeStamp GetAsSQLTimeStamp() const override;
  // EConvertError for a record that is no valid time stamp.
  void SetAsSQLTimeStamp(const TSQLTimeStamp& AValue) override;
  Variant GetAsVariant() const override;

 protected:
  void SetVarValue(const Variant& AValue) override;
  String FormatValue(bool ADisplayText) const override;
  bool ReadValue(TSQLTimeStamp& AValue) const;

 private:
  String FDisplayFormat;
};

// -----------------------------------------------------------------------------------------------
// Blobs (RtlDBFields_Objects.cpp)

// A value of any length, read and written through the dataset's blob streams (ftBlob and the
// other binary blob types; the class takes the type of the definition it is made for). Size is
// the part a dataset may keep in line, in bytes (0 by default). Modified tells that a value was
// written through a blob stream since the record's edit began. Reading a null value gives no
// bytes; writing an empty one stores an empty value, which is not null (Clear stores null).
class TBlobField : public TField {
  QX_COMPONENT_CLASS(TBlobField, TField)
 public:
  explicit TBlobField(TComponent* AOwner = nullptr) : TBlobField(AOwner, TFieldType::ftBlob) {}

  bool GetModified() const { return FModified; }
  void SetModified(bool AValue) { FModified = AValue; }
  bool IsBlob() const override { return true; }
  // From another blob field its bytes (null stays null); a memo also takes a string list's text.
  void Assign(TPersistent* ASource) override;

  // The bytes of the value.
  TBytes GetAsBytes() const override;
  void SetAsBytes(const TBytes& AValue) override;
  // The bytes as 8-bit (UTF-8) text.
  String GetAsString() const override;
  void SetAsString(const String& AValue) override;
  Variant GetAsVariant() const override;

  // Writes the whole value to AStream, from its position.
  void SaveToStream(TStream* AStream) const;
  // Replaces the value with the whole of AStream (from its start) and stores it.
  void LoadFromStream(TStream* AStream);
  void SaveToFile(const String& AFileName) const;
  void LoadFromFile(const String& AFileName);

 protected:
  TBlobField(TComponent* AOwner, TFieldType AType);
  void SetVarValue(const Variant& AValue) override;
  // Any blob type (a definition's ftFmtMemo, ftOraBlob, ...).
  void SetFieldType(TFieldType AValue) override;
  // The class description, as the class library shows blobs in grids.
  String FormatValue(bool ADisplayText) const override { return GetClassDesc(); }
  // The value's bytes; false for null.
  bool ReadBytes(TBytes& AValue) const;
  // Stores ASize bytes through a blob stream opened for writing, committed.
  void WriteBytes(const void* AData, size_t ASize);

 private:
  bool FModified = false;
};

// Text in UTF-8 (ftMemo, ftFmtMemo, ftOraClob).
class TMemoField : public TBlobField {
  QX_COMPONENT_CLASS(TMemoField, TBlobField)
 public:
  explicit TMemoField(TComponent* AOwner = nullptr) : TBlobField(AOwner, TFieldType::ftMemo) {}
  Variant GetAsVariant() const override;

 protected:
  TMemoField(TComponent* AOwner, TFieldType AType) : TBlobField(AOwner, AType) {}
  void SetVarValue(const Variant& AValue) override { SetAsString(AValue.AsString()); }
};

// Text in UTF-16 (ftWideMemo): two bytes a code unit, in the machine's byte order.
class TWideMemoField : public TMemoField {
  QX_COMPONENT_CLASS(TWideMemoField, TMemoField)
 public:
  explicit TWideMemoField(TComponent* AOwner = nullptr) : TMemoField(AOwner, TFieldType::ftWideMemo) {}
  String GetAsString() const override;
  void SetAsString(const String& AValue) override;
};

class TGraphicField : public TBlobField {
  QX_COMPONENT_CLASS(TGraphicField, TBlobField)
 public:
  explicit TGraphicField(TComponent* AOwner = nullptr) : TBlobField(AOwner, TFieldType::ftGraphic) {}
};

// -----------------------------------------------------------------------------------------------
// Structured values, nested datasets, references and variants (RtlDBFields_Objects.cpp)

// A value made of parts: a structured value (TADTField), an array (TArrayField) or the rows of a
// nested dataset (TDataSetField). The parts of structured values and arrays are sub-fields: they
// are in GetFields(), not in the dataset's field list (the dataset shows objects as objects), and
// the dataset finds them by their full names. Sub-fields made from child definitions belong to
// the object field and go with it; others leave it when it goes. ObjectType is the type's name in
// the database.
class TObjectField : public TField {
  QX_COMPONENT_CLASS(TObjectField, TField)
 public:
  explicit TObjectField(TComponent* AOwner = nullptr) : TObjectField(AOwner, TFieldType::ftUnknown) {}
  ~TObjectField() override;

  TFields* GetFields() const { return FFields.get(); }
  int GetFieldCount() const;
  Variant GetFieldValues(int AIndex) const;
  void SetFieldValues(int AIndex, const Variant& AValue);
  const String& GetObjectType() const { return FObjectType; }
  void SetObjectType(const String& AValue) { FObjectType = AValue; }

  // A variant array of the sub-fields' values; Null when the value is null.
  Variant GetAsVariant() const override;

 protected:
  TObjectField(TComponent* AOwner, TFieldType AType);
  // An array's element i goes to sub-field i.
  void SetVarValue(const Variant& AValue) override;

 private:
  friend class TField;
  friend class TDataSet;
  std::unique_ptr<TFields> FFields;
  String FObjectType;

  // The sub-fields follow the object field into another dataset.
  void SetSubFieldsDataSet(TDataSet* AValue);
};

// ftADT: a structured value; one sub-field per attribute, named after it.
class TADTField : public TObjectField {
  QX_COMPONENT_CLASS(TADTField, TObjectField)
 public:
  explicit TADTField(TComponent* AOwner = nullptr) : TObjectField(AOwner, TFieldType::ftADT) {}
};

// ftArray: Size elements; element i is the sub-field "<name>[i]".
class TArrayField : public TObjectField {
  QX_COMPONENT_CLASS(TArrayField, TObjectField)
 public:
  explicit TArrayField(TComponent* AOwner = nullptr) : TObjectField(AOwner, TFieldType::ftArray) {}
};

// ftDataSet: the rows of a nested dataset, which shows those of the parent's current record.
class TDataSetField : public TObjectField {
  QX_COMPONENT_CLASS(TDataSetField, TObjectField)
 public:
  explicit TDataSetField(TComponent* AOwner = nullptr) : TDataSetField(AOwner, TFieldType::ftDataSet) {}
  // Frees the nested dataset it made; another one is left without its dataset field.
  ~TDataSetField() override;
  // The dataset whose DataSetField this is. Without one, a dataset of the parent dataset's
  // NestedDataSetClass is made on first use, owned by this field.
  TDataSet* GetNestedDataSet();

 protected:
  TDataSetField(TComponent* AOwner, TFieldType AType) : TObjectField(AOwner, AType) {}

 private:
  friend class TDataSet;
  TDataSet* FNestedDataSet = nullptr;
};

// ftReference: a reference to a row of ReferenceTableName, held as Size opaque bytes.
class TReferenceField : public TDataSetField {
  QX_COMPONENT_CLASS(TReferenceField, TDataSetField)
 public:
  explicit TReferenceField(TComponent* AOwner = nullptr) : TDataSetField(AOwner, TFieldType::ftReference) {}
  const String& GetReferenceTableName() const { return FReferenceTableName; }
  void SetReferenceTableName(const String& AValue) { FReferenceTableName = AValue; }
  TBytes GetAsBytes() const override;
  void SetAsBytes(const TBytes& AValue) override;
  // The bytes as a byte array.
  Variant GetAsVariant() const override;

 protected:
  void SetVarValue(const Variant& AValue) override { SetAsBytes(VarArrayToBytes(AValue)); }

 private:
  String FReferenceTableName;
};

// ftVariant: any value; the accessors convert it as variants convert.
class TVariantField : public TField {
  QX_COMPONENT_CLASS(TVariantField, TField)
 public:
  explicit TVariantField(TComponent* AOwner = nullptr);

  String GetAsString() const override { return VarToStr(GetAsVariant()); }
  void SetAsString(const String& AValue) override { SetVarValue(AValue); }
  int32_t GetAsInteger() const override;
  void SetAsInteger(int32_t AValue) override { SetVarValue(AValue); }
  int64_t GetAsLargeInt() const override;
  void SetAsLargeInt(int64_t AValue) override { SetVarValue(AValue); }
  double GetAsFloat() const override;
  void SetAsFloat(double AValue) override { SetVarValue(AValue); }
  bool GetAsBoolean() const override;
  void SetAsBoolean(bool AValue) override { SetVarValue(AValue); }
  TDateTime GetAsDateTime() const override;
  void SetAsDateTime(TDateTime AValue) override { SetVarValue(Variant(AValue)); }
  Variant GetAsVariant() const override;

 protected:
  void SetVarValue(const Variant& AValue) override;
};

// -----------------------------------------------------------------------------------------------
// Aggregates (RtlDBFields_Objects.cpp)

// A value summarising the dataset's records (fkAggregate): the dataset computes it
// (TDataSet::GetAggregateValue) from Expression, per group of GroupingLevel fields of the index
// IndexName, while Active. The field is in the dataset's AggFields, not its Fields, and is not
// visible by default. Handle is the dataset's own object for the aggregate; ResultType the type
// of its value. Each property change tells the dataset (TDataSet::ResetAggField).
class TAggregateField : public TField {
  QX_COMPONENT_CLASS(TAggregateField, TField)
 public:
  explicit TAggregateField(TComponent* AOwner = nullptr);

  const String& GetExpression() const { return FExpression; }
  void SetExpression(const String& AValue);
  int GetGroupingLevel() const { return FGroupingLevel; }
  void SetGroupingLevel(int AValue);
  const String& GetIndexName() const { return FIndexName; }
  void SetIndexName(const String& AValue);
  bool GetActive() const { return FActive; }
  void SetActive(bool AValue);
  TObject* GetHandle() const { return FHandle; }
  void SetHandle(TObject* AValue) { FHandle = AValue; }
  TFieldType GetResultType() const { return FResultType; }
  void SetResultType(TFieldType AValue) { FResultType = AValue; }

  // The dataset's value for the current record; Null without a dataset.
  Variant GetAsVariant() const override;
  bool GetIsNull() const override { return GetAsVariant().IsNull(); }
  String GetAsString() const override { return VarToStr(GetAsVariant()); }

 private:
  String FExpression;
  int FGroupingLevel = 0;
  String FIndexName;
  bool FActive = false;
  TObject* FHandle = nullptr;
  TFieldType FResultType = TFieldType::ftUnknown;

  // Sets a property and tells the dataset when it changed.
  template <class T>
  void Change(T& AMember, const T& AValue);
};

// The field class for a type, as datasets create their default fields; null for the types that
// have none here.
TFieldClass DefaultFieldClass(TFieldType AType);

// A value in a native buffer, which need not be aligned for T.
template <class T>
T ReadNative(const void* ABuffer) {
  T value;
  std::memcpy(&value, ABuffer, sizeof value);
  return value;
}
template <class T>
void WriteNative(void* ABuffer, T AValue) {
  std::memcpy(ABuffer, &AValue, sizeof AValue);
}

// -----------------------------------------------------------------------------------------------
// Definitions

class TFieldDefs;

// A named item of a definition list; names are unique in their list, ignoring case.
class TNamedItem : public TCollectionItem {
  QX_COLLECTION_ITEM_CLASS(TNamedItem, TCollectionItem)
 public:
  explicit TNamedItem(TCollection* ACollection) : TCollectionItem(ACollection) {}
  const String& GetName() const { return FName; }
  // EDatabaseError "Duplicate name ..." when another item of the list has the name.
  void SetName(const String& AValue);
  String GetDisplayName() const override { return FName.empty() ? TCollectionItem::GetDisplayName() : FName; }

 private:
  String FName;
};

// The definitions of a dataset (field or index definitions). Updated tells whether they reflect
// the dataset's source; a change tells the dataset (DefChanged) unless it is being read from a
// stream.
class TDefCollection : public TOwnedCollection {
  QX_CLASS(TDefCollection, TOwnedCollection)
 public:
  TDefCollection(TDataSet* ADataSet, TPersistent* AOwner, TCollectionItemClass AItemClass);

  TDataSet* GetDataSet() const { return FDataSet; }
  bool GetUpdated() const { return FUpdated; }
  void SetUpdated(bool AValue) { FUpdated = AValue; }
  // The item with that name (case ignored), nil when there is none.
  TNamedItem* Find(const String& AName) const;
  int IndexOf(const String& AName) const;
  // Clears AList and adds the names in order.
  void GetItemNames(TStrings* AList) const;
  // EDatabaseError "Duplicate name ..." when an item has the name.
  void CheckNewName(const String& AName) const;
  // AItem was renamed from AOldName: the name index learns it.
  void ItemRenamed(TNamedItem* AItem, const String& AOldName);

 protected:
  void Update(TCollectionItem* AItem) override;
  void Notify(TCollectionItem* AItem, TCollectionNotification AAction) override;
  // A new item of class T named AName (checked first), set up by ASetup in one update.
  template <class T, class F>
  T* AddNamed(const String& AName, F&& ASetup) {
    CheckNewName(AName);
    T* item = nullptr;
    WithinUpdate(*this, [&] {
      item = static_cast<T*>(Add());
      item->SetName(AName);
      ASetup(item);
    });
    return item;
  }
  // Runs AMethod unless the definitions are updated, then marks them updated.
  template <class F>
  void UpdateDefs(F&& AMethod) {
    if (FUpdated) return;
    AMethod();
    FUpdated = true;
  }

 private:
  TDataSet* FDataSet;
  bool FUpdated = false;
  // The name index: open addressing over (name hash, position, item) slots, at most half of
  // them used, without a node or key string per name. Names compare as AnsiSameText does: an
  // ASCII name by its letters folded, any other by its upper-cased form. An entry stands for the
  // first item of its name; its item is checked against the list before it is believed.
  struct TNameSlot {
    uint32_t Hash = 0;
    int Position = -1;  // -1: empty
    const TCollectionItem* Item = nullptr;
  };
  mutable std::vector<TNameSlot> FNameSlots;
  mutable int FNameCount = 0;
  mutable bool FNameIndexValid = false;
  // The last item, just added or named, joins a valid index; any other change makes it again
  // at the next look-up.
  void IndexLastItem(TCollectionItem* AItem);
  // AItem at APosition joins the index under its name unless an earlier item holds that name.
  void IndexItem(const TCollectionItem* AItem, int APosition) const;
  // The entry of AName, or nil; AStale is set when an entry's item is no longer at its position.
  const TNameSlot* FindIndexed(StringView AName, bool& AStale) const;
};

// One column of a dataset's source. FieldNo is the position among the dataset's columns (from 1;
// the position in the list until set); a row or array column has child definitions.
class TFieldDef : public TNamedItem {
  QX_COLLECTION_ITEM_CLASS(TFieldDef, TNamedItem)
 public:
  explicit TFieldDef(TCollection* ACollection = nullptr);
  // A definition outside any list.
  TFieldDef(const String& AName, TFieldType AType, int ASize = 0, int APrecision = 0);
  ~TFieldDef() override;

  void Assign(TPersistent* ASource) override;

  int GetFieldNo() const { return FFieldNo > 0 ? FFieldNo : GetIndex() + 1; }
  void SetFieldNo(int AValue) { FFieldNo = AValue; }
  TFieldType GetDataType() const { return FDataType; }
  void SetDataType(TFieldType AValue);
  int GetSize() const { return FSize; }
  void SetSize(int AValue);
  int GetPrecision() const { return FPrecision; }
  void SetPrecision(int AValue);
  TFieldAttributes GetAttributes() const { return FAttributes; }
  void SetAttributes(TFieldAttributes AValue);
  bool GetRequired() const { return FAttributes.Contains(TFieldAttribute::faRequired); }
  void SetRequired(bool AValue);
  // Computed by the dataset's source rather than read from it.
  bool GetInternalCalcField() const { return FInternalCalcField; }
  void SetInternalCalcField(bool AValue);

  // The definitions of a row or array column's parts; created on first use.
  TFieldDefs* GetChildDefs();
  bool HasChildDefs() const;
  // The definition whose child list holds this one; nil at the top.
  TFieldDef* GetParentDef() const;
  // The dataset's field class for the type.
  TFieldClass GetFieldClass() const;
  // A field of that class with this definition's name (or AFieldName), size, flags and
  // precision, in the dataset's field list, or among the sub-fields of AParentField. A structured
  // or array definition's field gets its sub-fields from the child definitions (owned by it; array
  // elements named "<name>[i]"). EDatabaseError for a type without a field class.
  TField* CreateField(TComponent* AOwner, TObjectField* AParentField = nullptr, const String& AFieldName = String());

 private:
  int FFieldNo = 0;
  TFieldType FDataType = TFieldType::ftUnknown;
  int FSize = 0;
  int FPrecision = 0;
  TFieldAttributes FAttributes;
  bool FInternalCalcField = false;
  std::unique_ptr<TFieldDefs> FChildDefs;
};

// The field definitions of a dataset, or the child definitions of a row or array column.
// HiddenFields makes CreateFields create fields for hidden columns (faHiddenCol) too.
class TFieldDefs : public TDefCollection {
  QX_CLASS(TFieldDefs, TDefCollection)
 public:
  explicit TFieldDefs(TDataSet* ADataSet, TFieldDef* AParentDef = nullptr);

  TFieldDef* GetItems(int AIndex) const { return static_cast<TFieldDef*>(TCollection::GetItems(AIndex)); }
  TFieldDef* AddFieldDef() { return static_cast<TFieldDef*>(TCollection::Add()); }
  TFieldDef* Add(const String& AName, TFieldType ADataType, int ASize = 0, bool ARequired = false);
  // By name; Find raises EDatabaseError "Field '<name>' not found".
  TFieldDef* FindDef(const String& AName) const { return static_cast<TFieldDef*>(TDefCollection::Find(AName)); }
  TFieldDef* Find(const String& AName) const;
  // Reads the definitions from the dataset (InitFieldDefs) unless they are updated.
  void Update();
  TFieldDef* GetParentDef() const { return FParentDef; }
  bool GetHiddenFields() const { return FHiddenFields; }
  void SetHiddenFields(bool AValue) { FHiddenFields = AValue; }

 private:
  TFieldDef* FParentDef;
  bool FHiddenFields = false;
};

// An index of a dataset's source: a ";"-separated field list, or an expression (ixExpression
// in Options; the two share one text), with the fields sorted descending and without regard to
// case.
class TIndexDef : public TNamedItem {
  QX_COLLECTION_ITEM_CLASS(TIndexDef, TNamedItem)
 public:
  explicit TIndexDef(TCollection* ACollection = nullptr) : TNamedItem(ACollection) {}

  void Assign(TPersistent* ASource) override;

  String GetFields() const { return FOptions.Contains(TIndexOption::ixExpression) ? String() : FFieldExpression; }
  void SetFields(const String& AValue);
  String GetExpression() const { return FOptions.Contains(TIndexOption::ixExpression) ? FFieldExpression : String(); }
  // A non-empty expression adds ixExpression; an empty one removes it.
  void SetExpression(const String& AValue);
  const String& GetDescFields() const { return FDescFields; }
  void SetDescFields(const String& AValue);
  const String& GetCaseInsFields() const { return FCaseInsFields; }
  void SetCaseInsFields(const String& AValue);
  TIndexOptions GetOptions() const { return FOptions; }
  void SetOptions(TIndexOptions AValue);

 private:
  String FFieldExpression;
  String FDescFields;
  String FCaseInsFields;
  TIndexOptions FOptions;
};

class TIndexDefs : public TDefCollection {
  QX_CLASS(TIndexDefs, TDefCollection)
 public:
  explicit TIndexDefs(TDataSet* ADataSet);

  TIndexDef* GetItems(int AIndex) const { return static_cast<TIndexDef*>(TCollection::GetItems(AIndex)); }
  TIndexDef* AddIndexDef() { return static_cast<TIndexDef*>(TCollection::Add()); }
  TIndexDef* Add(const String& AName, const String& AFields, TIndexOptions AOptions);
  // By name; Find raises EDatabaseError "Index '<name>' not found".
  TIndexDef* FindDef(const String& AName) const { return static_cast<TIndexDef*>(TDefCollection::Find(AName)); }
  TIndexDef* Find(const String& AName) const;
  // Reads the definitions from the dataset (UpdateIndexDefs) unless they are updated.
  void Update();
  // After Update: the first ascending field index (not an expression; with ACaseInsensitive
  // one that ignores case) on exactly AFields, else the first whose fields begin with AFields
  // followed by ";" (a leading part of its key); nil when none. Names compare without case.
  TIndexDef* GetIndexForFields(const String& AFields, bool ACaseInsensitive);
  // The same; EDatabaseError "No index for fields ..." when there is none.
  TIndexDef* FindIndexForFields(const String& AFields);
};

}  // namespace Quonix
