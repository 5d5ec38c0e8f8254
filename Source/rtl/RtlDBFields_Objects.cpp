// The field classes of RtlDBFields whose values are not held in a record buffer: blobs (through
// blob streams), structured values and arrays (sub-fields), nested datasets, references,
// variants, and aggregates (computed by the dataset).
#include <climits>
#include <cstring>

#include "RtlConsts.h"
#include "RtlDBFields.h"
#include "RtlDataSet.h"
#include "RtlStream.h"
#include "RtlString.h"

namespace Quonix {

namespace {

using enum TFieldType;

// The range test relies on the types from ftBlob to ftTypedBinary standing next to each other in
// the enumeration. The three blob types outside that run are tested by name, so a new one must be
// added here unless it falls inside the run.
bool IsBlobType(TFieldType AType) {
  return (AType >= ftBlob && AType <= ftTypedBinary) || AType == ftOraBlob || AType == ftOraClob ||
         AType == ftWideMemo;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TBlobField

TBlobField::TBlobField(TComponent* AOwner, TFieldType AType) : TField(AOwner) { SetDataType(AType); }

// A type that is no blob type is ignored without an error and the field keeps its present one.
void TBlobField::SetFieldType(TFieldType AValue) {
  if (IsBlobType(AValue)) SetDataType(AValue);
}

// Returns false for a null value and leaves AValue untouched, while an empty blob returns true
// with no bytes. The other readers build on this difference. During validation the bytes come from
// the value being checked, otherwise from a blob stream of the dataset.
bool TBlobField::ReadBytes(TBytes& AValue) const {
  const void* data;
  size_t size;
  if (GetValidatingValue(data, size)) {  // the value OnValidate is looking at
    if (!data) return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    AValue.assign(bytes, bytes + size);
    return true;
  }
  // Tested before a stream is opened, because a size of zero could not tell null from an empty
  // blob.
  if (GetIsNull()) return false;
  std::unique_ptr<TCustomBlobStream> stream =
      GetDataSet()->CreateBlobStream(const_cast<TBlobField*>(this), TBlobStreamMode::bmRead);
  // The whole blob is held in memory, sized up front so that one ReadBuffer call fills it.
  AValue.resize(static_cast<size_t>(stream->GetSize()));
  stream->ReadBuffer(AValue.data(), static_cast<int64_t>(AValue.size()));
  return true;
}

// Text, bytes and variants stored through this class end here. The dataset is tested first, so a
// field without one raises an error that names it instead of calling through a null pointer.
void TBlobField::WriteBytes(const void* AData, size_t ASize) {
  if (!GetDataSet()) DatabaseErrorFmt(SDataSetMissing, {GetDisplayName()}, this);
  GetDataSet()->WriteBlobData(this, AData, ASize);
}

// Null and an empty blob both give an empty array. A caller that must tell them apart has to ask
// GetIsNull.
TBytes TBlobField::GetAsBytes() const {
  TBytes value;
  ReadBytes(value);
  return value;
}

void TBlobField::SetAsBytes(const TBytes& AValue) { WriteBytes(AValue.data(), AValue.size()); }

String TBlobField::GetAsString() const {
  TBytes value;
  if (!ReadBytes(value)) return String();
  return Utf8ToString(std::string_view(reinterpret_cast<const char*>(value.data()), value.size()));
}

void TBlobField::SetAsString(const String& AValue) {
  // Most texts are short enough to be encoded on the stack (at most 3 bytes a code unit).
  char local[768];
  // The limit is 768 / 3 = 256 code units. A surrogate pair takes 4 bytes for its two units, so it
  // stays below 3 a unit, and 256 units can at worst fill the buffer exactly. No terminator is
  // written, as the length is passed along.
  if (AValue.size() <= sizeof(local) / 3) return WriteBytes(local, Utf16ToUtf8Buf(AValue.data(), AValue.size(), local));
  const AnsiString text = Utf8Encode(AValue);
  WriteBytes(text.data(), text.size());
}

Variant TBlobField::GetAsVariant() const {
  TBytes value;
  return ReadBytes(value) ? VarArrayFromBytes(value) : Variant::Null();
}

// An array is taken as raw bytes. Other variants are stored as their text.
void TBlobField::SetVarValue(const Variant& AValue) {
  if (VarIsArray(AValue))
    SetAsBytes(VarArrayToBytes(AValue));
  else
    SetAsString(AValue.AsString());
}

void TBlobField::Assign(TPersistent* ASource) {
  auto* blob = dynamic_cast<TBlobField*>(ASource);
  // Text between memos of the two encodings goes as text: its bytes, UTF-8 in one and UTF-16 in
  // the other, would be another text.
  const auto wide = [](const TBlobField* AField) { return dynamic_cast<const TWideMemoField*>(AField) != nullptr; };
  // True only when both fields are memos and exactly one of them is a TWideMemoField. Memos of the
  // same encoding, and blobs of other classes, take the byte copy below.
  if (blob && dynamic_cast<TMemoField*>(this) && dynamic_cast<TMemoField*>(blob) && wide(this) != wide(blob)) {
    // Null is carried over as null. GetAsString would turn it into an empty text.
    if (blob->GetIsNull())
      Clear();
    else
      SetAsString(blob->GetAsString());
  } else if (blob) {
    // A false result means the source is null, so the target is cleared rather than given an empty
    // value.
    TBytes value;
    if (blob->ReadBytes(value))
      SetAsBytes(value);
    else
      Clear();
  } else if (auto* lines = dynamic_cast<TStrings*>(ASource); lines && dynamic_cast<TMemoField*>(this)) {
    // Only a memo takes the text of a string list. For other blob fields the source falls through
    // to TField::Assign.
    SetAsString(lines->GetText());
  } else {
    TField::Assign(ASource);
  }
}

// A null blob leaves the array empty, so zero bytes are written and no error is raised.
void TBlobField::SaveToStream(TStream* AStream) const {
  TBytes value;
  ReadBytes(value);
  AStream->WriteBuffer(value.data(), static_cast<int64_t>(value.size()));
}

void TBlobField::LoadFromStream(TStream* AStream) {
  if (!GetDataSet()) DatabaseErrorFmt(SDataSetMissing, {GetDisplayName()}, this);
  std::unique_ptr<TCustomBlobStream> stream = GetDataSet()->CreateBlobStream(this, TBlobStreamMode::bmWrite);
  stream->CopyFrom(AStream, 0);
  // Commit follows the complete copy. If CopyFrom raises, it is never reached.
  stream->Commit();
}

// The file is opened with fmCreate before the blob is read, so a null blob still leaves a file, an
// empty one.
void TBlobField::SaveToFile(const String& AFileName) const {
  TFileStream file(AFileName, fmCreate);
  SaveToStream(&file);
}

void TBlobField::LoadFromFile(const String& AFileName) {
  // Others may read the file while it is loaded but not write to it.
  TFileStream file(AFileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&file);
}

// ---------------------------------------------------------------------------------------------
// TMemoField, TWideMemoField

Variant TMemoField::GetAsVariant() const { return GetIsNull() ? Variant::Null() : Variant(GetAsString()); }

// The bytes are taken as UTF-16 code units in the machine's own byte order. Five stored bytes give
// 5 / 2 = 2 code units.
String TWideMemoField::GetAsString() const {
  TBytes value;
  if (!ReadBytes(value)) return String();
  String text(value.size() / sizeof(char16_t), u'\0');  // an odd last byte is no code unit
  if (!text.empty()) std::memcpy(text.data(), value.data(), text.size() * sizeof(char16_t));  // empty: no buffer
  return text;
}

// WriteBytes counts bytes, so the length is scaled: 3 code units are stored as 6 bytes, without a
// terminator.
void TWideMemoField::SetAsString(const String& AValue) { WriteBytes(AValue.data(), AValue.size() * sizeof(char16_t)); }

// ---------------------------------------------------------------------------------------------
// TObjectField

TObjectField::TObjectField(TComponent* AOwner, TFieldType AType)
    : TField(AOwner), FFields(std::make_unique<TFields>(nullptr)) {
  SetDataType(AType);
}

TObjectField::~TObjectField() {
  CloseDataSet();
  // The sub-fields made for this field go while it is whole; the others leave it.
  Destroying();
  // Called here because FFields is a member and would already be gone when the base class
  // destructor runs.
  DestroyComponents();
  // What is still listed belongs to other owners and outlives this field, so its pointers to the
  // parent and the dataset are cut before they dangle.
  for (TField* field : FFields->FList) {
    field->FParentField = nullptr;
    field->FDataSet = nullptr;
  }
  FFields->FList.clear();
  PostingChanged();
}

// Goes down through nested object fields, so that sub-fields at every depth point to the same
// dataset.
void TObjectField::SetSubFieldsDataSet(TDataSet* AValue) {
  for (TField* field : FFields->FList) {
    field->FDataSet = AValue;
    if (auto* object = dynamic_cast<TObjectField*>(field)) object->SetSubFieldsDataSet(AValue);
  }
}

int TObjectField::GetFieldCount() const { return FFields->GetCount(); }

Variant TObjectField::GetFieldValues(int AIndex) const { return FFields->GetFields(AIndex)->GetValue(); }

void TObjectField::SetFieldValues(int AIndex, const Variant& AValue) { FFields->GetFields(AIndex)->SetValue(AValue); }

// The array follows the order of the sub-fields, which is the order SetVarValue stores them in.
Variant TObjectField::GetAsVariant() const {
  if (GetIsNull()) return Variant::Null();
  TVariantArray values;
  values.reserve(FFields->FList.size());
  for (TField* field : FFields->FList) values.push_back(field->GetValue());
  return VarArrayOf(values);
}

void TObjectField::SetVarValue(const Variant& AValue) {
  if (!VarIsArray(AValue)) TField::SetVarValue(AValue);
  int low = VarArrayLowBound(AValue, 1);
  // The shorter side decides. An array with bounds 1 to 3 given to five sub-fields yields min(3 -
  // 1 + 1, 5) = 3: the first three are set and the last two keep their values. Surplus elements
  // are ignored.
  int count = std::min(VarArrayHighBound(AValue, 1) - low + 1, GetFieldCount());
  for (int i = 0; i < count; ++i) SetFieldValues(i, VarArrayGet(AValue, low + i));
}

// ---------------------------------------------------------------------------------------------
// TDataSetField, TReferenceField

TDataSetField::~TDataSetField() {
  CloseDataSet();  // the parent's nested datasets are closed while this field is whole
  TDataSet* nested = FNestedDataSet;
  if (!nested) return;
  // A nested dataset owned by this field, as GetNestedDataSet makes it, is deleted. One with
  // another owner is only detached.
  if (nested->GetOwner() == this)
    delete nested;  // its destructor unlinks it
  else
    nested->LeaveDataSetField();
}

// Makes the nested dataset on first use, with this field as its owner. Without a parent dataset
// there is no class to make it from, and the result is null.
TDataSet* TDataSetField::GetNestedDataSet() {
  if (FNestedDataSet || !GetDataSet()) return FNestedDataSet;
  TComponentClass nestedClass = GetDataSet()->GetNestedDataSetClass();
  std::unique_ptr<TComponent> made(nestedClass ? nestedClass->Create(this) : nullptr);
  // The cast of a null pointer is null, so one test covers both a dataset that names no class and
  // a class that is no TDataSet.
  auto* nested = dynamic_cast<TDataSet*>(made.get());
  if (!nested) DatabaseErrorFmt(SBadFieldType, {GetDisplayName()}, GetDataSet());
  nested->SetDataSetField(this);
  // The pointer is given up only after linking, so an exception from the lines above still frees
  // the new object. From here on the field, as owner, answers for it.
  made.release();
  return nested;
}

TBytes TReferenceField::GetAsBytes() const {
  TBytes value(GetDataSize());
  if (!GetData(value.data(), value.size())) value.clear();
  return value;
}

// A shorter value is padded with zeros to the data size: 10 bytes in a field of 16 are stored with
// 6 zeros after them, and GetAsBytes returns all 16.
void TReferenceField::SetAsBytes(const TBytes& AValue) {
  if (AValue.size() > GetDataSize()) TooLong(AValue.size());
  TBytes value(AValue);
  value.resize(GetDataSize());
  SetData(value.data(), value.size());
}

Variant TReferenceField::GetAsVariant() const {
  return GetIsNull() ? Variant::Null() : VarArrayFromBytes(GetAsBytes());
}

// ---------------------------------------------------------------------------------------------
// TVariantField

TVariantField::TVariantField(TComponent* AOwner) : TField(AOwner) { SetDataType(ftVariant); }

// The buffer exchanged with the dataset is a live Variant object, not plain bytes, so both sides
// must treat it as one.
Variant TVariantField::GetAsVariant() const {
  const void* data;
  size_t size;
  if (GetValidatingValue(data, size)) return data ? *static_cast<const Variant*>(data) : Variant::Null();
  Variant value;  // the dataset assigns into it
  return GetData(&value, sizeof value) ? value : Variant::Null();
}

void TVariantField::SetVarValue(const Variant& AValue) {
  Variant value(AValue);
  SetData(&value, sizeof value);
}

int32_t TVariantField::GetAsInteger() const {
  int64_t value = GetAsLargeInt();
  // Checked on the 64-bit value before narrowing: 3000000000 raises instead of wrapping to a
  // negative number.
  if (value < INT32_MIN || value > INT32_MAX) OutOfRange();
  return static_cast<int32_t>(value);
}

int64_t TVariantField::GetAsLargeInt() const {
  Variant value = GetAsVariant();
  // Null reads as 0 here, and as 0.0, false or an empty date in the readers below. Only
  // GetAsVariant shows that the value is null.
  return value.IsNull() ? 0 : value.AsInt64();
}

double TVariantField::GetAsFloat() const {
  Variant value = GetAsVariant();
  return value.IsNull() ? 0.0 : value.AsDouble();
}

bool TVariantField::GetAsBoolean() const {
  Variant value = GetAsVariant();
  return !value.IsNull() && value.AsBoolean();
}

TDateTime TVariantField::GetAsDateTime() const {
  Variant value = GetAsVariant();
  return value.IsNull() ? TDateTime() : value.AsDateTime();
}

// ---------------------------------------------------------------------------------------------
// TAggregateField

TAggregateField::TAggregateField(TComponent* AOwner) : TField(AOwner) {
  SetFieldKind(TFieldKind::fkAggregate);
  SetVisible(false);
}

template <class T>
void TAggregateField::Change(T& AMember, const T& AValue) {
  // Setting the same value again does not reach the dataset, which spares a needless reset of the
  // aggregate.
  if (AMember == AValue) return;
  // Stored before ResetAggField is called, so the dataset finds the new setting in the field.
  AMember = AValue;
  if (GetDataSet()) GetDataSet()->ResetAggField(this);
}

void TAggregateField::SetExpression(const String& AValue) { Change(FExpression, AValue); }
void TAggregateField::SetGroupingLevel(int AValue) { Change(FGroupingLevel, AValue); }
void TAggregateField::SetIndexName(const String& AValue) { Change(FIndexName, AValue); }
void TAggregateField::SetActive(bool AValue) { Change(FActive, AValue); }

// The field keeps no value of its own: each read asks the dataset, and without one the result is
// null.
Variant TAggregateField::GetAsVariant() const {
  return GetDataSet() ? GetDataSet()->GetAggregateValue(const_cast<TAggregateField*>(this)) : Variant::Null();
}

}  // namespace Quonix
