/*
 * Holds the behaviour that fields share whatever their type, and the named definitions from which
 * fields are built. A field sits in one list, chosen by its parent field, its dataset and its
 * kind, so a move must leave the old list before any of these change. Values go through GetData
 * and SetData to the dataset's record, with a conversion for some types; during validation, reads
 * are served from the value under test. Definition lists find names through a hash index built on
 * demand, and CreateField turns a definition and its children into attached fields.
 */
#include "RtlDBFields.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <utility>

#include "RtlConsts.h"
#include "RtlDataSet.h"
#include "RtlString.h"
#include "RtlTypInfo.h"

namespace Quonix {

namespace {

using enum TFieldType;

// The types a field works on in a form of its own (TDateTime, Currency): their values pass
// through the dataset's DataConvert unless the caller asks for the native form.
bool IsConvertedType(TFieldType AType) { return AType == ftDate || AType == ftTime || AType == ftDateTime || AType == ftBCD; }

// The widest native value of a converted type, and the width of the field's own form.
constexpr size_t C_MaxConvertedNativeSize = sizeof(TBcd);
constexpr size_t C_ConvertedFormSize = sizeof(double);
// GetData and SetData handle both forms as a block of C_ConvertedFormSize bytes, so a form of
// another size would be cut or read past its end.
static_assert(sizeof(TDateTime) == C_ConvertedFormSize && sizeof(Currency) == C_ConvertedFormSize);

// One counter for all fields of all datasets. It starts at 1 and goes up with each change of list
// membership or order, so an equal serial means that no field has moved since it was read.
std::atomic<uint64_t> GPostingSerial{1};

}  // namespace

// ---------------------------------------------------------------------------------------------
// TField: identity

uint64_t TField::GetPostingSerial() { return GPostingSerial.load(std::memory_order_relaxed); }
// Relaxed order is enough for the count itself, but it publishes nothing else: a thread that sees
// the new serial is not thereby sure to see the changed lists.
void TField::PostingChanged() { GPostingSerial.fetch_add(1, std::memory_order_relaxed); }

const TPropTable& TField::StaticPropTable() {
  // Built by the first call and kept for the life of the program; the language runs a local
  // static's initializer once even when several threads arrive together.
  static const TPropTable table = [] {
    TPropTable t(nullptr);
    TPropTableBuilder<TField>(t)
        .Prop(u"ConstraintErrorMessage", &TField::GetConstraintErrorMessage, &TField::SetConstraintErrorMessage)
        .Default(u"")
        .Prop(u"CustomConstraint", &TField::GetCustomConstraint, &TField::SetCustomConstraint)
        .Default(u"")
        .Prop(u"ImportedConstraint", &TField::GetImportedConstraint, &TField::SetImportedConstraint)
        .Default(u"");
    return t;
  }();
  return table;
}

// Destroying a field closes its dataset, since an open dataset must not go on with a field that no
// longer exists.
TField::~TField() { CloseDataSet(); }

void TField::CloseDataSet() noexcept {
  // Out of the list first: closing destroys a dataset's default fields, and this one must not be
  // among them.
  LeaveList();
  if (!FDataSet) return;
  // This runs in the destructor, where an escaping exception would end the program. Failures to
  // close are shown through the application's handler when they are an Exception and dropped
  // otherwise.
  try {
    FDataSet->Close();
  } catch (const Exception& E) {
    HandleApplicationException(E);
  } catch (...) {
  }
}

// A parent field takes precedence over the dataset: a part of a structured value is listed in its
// parent only. Answers null for a field with neither. The result depends on FParentField, FDataSet
// and FFieldKind, so it names the current list only until one of them is changed.
TFields* TField::OwningList() const {
  if (FParentField) return FParentField->FFields.get();
  if (!FDataSet) return nullptr;
  return FFieldKind == TFieldKind::fkAggregate ? FDataSet->GetAggFields() : FDataSet->GetFields();
}

// Must run while FParentField, FDataSet and FFieldKind still have their old values, because
// OwningList derives the list from them. A field that is in no list is accepted, so the destructor
// can call this in any state.
void TField::LeaveList() {
  if (FDataSet) FDataSet->DetachBlobStreams(this);
  // Looked for from the end, where a dataset frees its fields.
  if (TFields* list = OwningList()) {
    auto it = std::find(list->FList.rbegin(), list->FList.rend(), this);
    // A reverse iterator's base points one element further on, so the step with next comes first:
    // for the last element it gives end() - 1, the element found.
    if (it != list->FList.rend()) list->FList.erase(std::next(it).base());
  }
  PostingChanged();
}

void TField::SetDataSet(TDataSet* AValue) {
  // A part of a structured value that is given its own dataset goes on: it leaves its parent and
  // becomes a top-level field.
  if (AValue == FDataSet && !FParentField) return;
  // Both datasets must be closed. The checks raise before anything is changed, so a refused move
  // leaves the field where it was.
  if (FDataSet) FDataSet->CheckInactive();
  if (AValue) AValue->CheckInactive();
  LeaveList();
  FParentField = nullptr;
  FDataSet = AValue;
  // OwningList now answers from the new dataset, and the field goes to the end of that list.
  if (TFields* list = OwningList()) list->FList.push_back(this);
  PostingChanged();
  // The parts of a structured field keep a dataset pointer of their own, which has to follow the
  // field's.
  if (auto* object = ClassCast<TObjectField>(this)) object->SetSubFieldsDataSet(AValue);
}

// The dataset comes from the new parent, so null as the parent also takes the field away from its
// dataset. As in SetDataSet, the checks come before the first change.
void TField::SetParentField(TObjectField* AValue) {
  if (AValue == FParentField) return;
  TDataSet* target = AValue ? AValue->GetDataSet() : nullptr;
  if (FDataSet) FDataSet->CheckInactive();
  if (target) target->CheckInactive();
  // Walks up from the new parent. If A holds B and A is to be placed in B, the walk visits B, then
  // A, and raises; without this, GetFullName would recurse without end.
  for (TObjectField* p = AValue; p; p = p->FParentField)
    if (p == this) DatabaseError(SCircularDataLink, this);
  LeaveList();
  FParentField = AValue;
  FDataSet = target;
  // Appended to the parent's own list, so the order in which parts are attached is their order in
  // the structure.
  if (AValue) AValue->FFields->FList.push_back(this);
  PostingChanged();
  if (auto* object = dynamic_cast<TObjectField*>(this)) object->SetSubFieldsDataSet(target);
}

// Built by recursion up the parents. Element PHONES[2] of array PHONES in ADDRESS takes the
// array's full name ADDRESS.PHONES and adds the rest of its own name, [2], to give
// ADDRESS.PHONES[2]; other parts are joined with a dot.
String TField::GetFullName() const {
  if (!FParentField) return FFieldName;
  // An element is named "<array>[i]": its full name continues the array's.
  if (FParentField->GetDataType() == ftArray && FFieldName.starts_with(FParentField->FFieldName))
    return FParentField->GetFullName() + FFieldName.substr(FParentField->FFieldName.size());
  return FParentField->GetFullName() + u"." + FFieldName;
}

void TField::CheckInactive() const {
  if (FDataSet) FDataSet->CheckInactive();
}

void TField::SetFieldName(const String& AValue) {
  if (AValue == FFieldName) return;
  CheckInactive();
  FFieldName = AValue;
}

void TField::SetSize(int AValue) {
  if (AValue == FSize) return;
  CheckInactive();
  // The check is made before the size is stored, so a refused size leaves the old one in place.
  CheckTypeSize(AValue);
  FSize = AValue;
}

void TField::CheckTypeSize(int ASize) const {
  if (ASize < 0) DatabaseErrorFmt(SInvalidFieldSize, {ASize, GetDisplayName()});
}

// The bytes a value takes in its native form. GetData and SetData use it as the length of a
// converted value, so for those types it must not exceed C_MaxConvertedNativeSize.
size_t TField::GetDataSize() const {
  // A negative size counts as 0; cast as it is, it would become a huge unsigned number.
  size_t size = static_cast<size_t>(std::max(FSize, 0));
  switch (FDataType) {
    case ftString:
    case ftFixedChar:
      // Three bytes for each unit of Size and one more: Size 20 gives 61.
      return size * 3 + 1;
    case ftWideString:
    case ftFixedWideChar:
      // Size counts characters; one outside the basic plane takes two units.
      return (size * 2 + 1) * sizeof(char16_t);
    // From here down to the SQL time stamps Size plays no part; the width follows from the type
    // alone.
    case ftShortint:
    case ftByte:
      return 1;
    case ftSmallint:
    case ftWord:
    case ftBoolean:
      return 2;
    case ftInteger:
    case ftLongWord:
    case ftAutoInc:
    case ftDate:
    case ftTime:
      return 4;
    case ftSingle:
      return sizeof(float);
    case ftLargeint:
      return 8;
    case ftFloat:
    case ftCurrency:
    case ftDateTime:
      return sizeof(double);
    case ftExtended:
      return 10;
    case ftBCD:
    case ftFMTBcd:
      return sizeof(TBcd);
    case ftTimeStamp:
    case ftOraTimeStamp:
      return sizeof(TSQLTimeStamp);
    case ftOraInterval:
    case ftParadoxOle:
      return 25;
    case ftGuid:
      return 39;
    case ftBytes:
    case ftReference:
      return size;
    case ftVariant:
      return sizeof(Variant);
    case ftVarBytes:
      // Two bytes more than ftBytes for the same Size: 100 gives 102.
      return size + sizeof(uint16_t);
    default:
      // Types not listed, such as ftBlob, ftADT and ftDataSet, have no fixed-width value here.
      return 0;
  }
}

void TField::SetFieldKind(TFieldKind AValue) {
  if (AValue == FFieldKind) return;
  CheckInactive();
  // Aggregate fields live in a list of their own.
  TFields* before = OwningList();
  TFieldKind old = FFieldKind;
  // Set for a moment only to ask OwningList where the new kind belongs. If that is the same list,
  // the new kind simply stays.
  FFieldKind = AValue;
  TFields* after = OwningList();
  if (before == after) return;
  // The old kind is put back so that LeaveList looks in the list the field is really in; with the
  // new kind it would search the other one and leave a second entry behind.
  FFieldKind = old;
  LeaveList();
  FFieldKind = AValue;
  after->FList.push_back(this);
  PostingChanged();
}

int TField::GetIndex() const {
  TFields* list = OwningList();
  return list ? list->IndexOf(this) : -1;
}

// The position is the one the field has afterwards. In A, B, C, D moving A to 2 erases it first,
// leaving B, C, D, and inserts at 2: B, C, A, D. Values out of range are clamped, so -5 means 0
// and 99 means 3. The dataset may be open; it is told of a layout change.
void TField::SetIndex(int AValue) {
  TFields* owning = OwningList();
  if (!owning) return;
  std::vector<TField*>& list = owning->FList;
  int current = GetIndex();
  int target = std::clamp(AValue, 0, static_cast<int>(list.size()) - 1);
  if (target == current) return;
  list.erase(list.begin() + current);
  list.insert(list.begin() + target, this);
  PostingChanged();
  PropertyChanged(true);
}

// Only an open dataset is told. A change of layout and a change that merely affects how values
// look are sent as different events.
void TField::PropertyChanged(bool ALayoutAffected) {
  if (FDataSet && FDataSet->GetActive())
    FDataSet->DataEvent(ALayoutAffected ? TDataEvent::deLayoutChange : TDataEvent::deDataSetChange, 0);
}

void TField::SetVisible(bool AValue) {
  if (AValue == FVisible) return;
  FVisible = AValue;
  PropertyChanged(true);
}

void TField::SetDisplayLabel(const String& AValue) {
  // A label equal to the name is no label of its own: the label follows later renames.
  String label = AValue == FFieldName ? String() : AValue;
  if (label == FDisplayLabel) return;
  FDisplayLabel = label;
  PropertyChanged(true);
}

void TField::SetDisplayWidth(int AValue) {
  if (AValue == FDisplayWidth) return;
  FDisplayWidth = AValue;
  PropertyChanged(true);
}

void TField::SetAlignment(TAlignment AValue) {
  if (AValue == FAlignment) return;
  FAlignment = AValue;
  PropertyChanged(false);
}

// ---------------------------------------------------------------------------------------------
// TField: lookup

void TField::SetLookupDataSet(TDataSet* AValue) {
  if (AValue == FLookupDataSet) return;
  CheckInactive();
  // The link to the old dataset is given up before the new one is made, so each field watches one
  // lookup dataset at a time.
  if (FLookupDataSet) FLookupDataSet->RemoveFreeNotification(this);
  FLookupDataSet = AValue;
  if (AValue) AValue->FreeNotification(this);
}

void TField::SetLookupKeyFields(const String& AValue) {
  CheckInactive();
  FLookupKeyFields = AValue;
}

void TField::SetKeyFields(const String& AValue) {
  CheckInactive();
  FKeyFields = AValue;
}

void TField::SetLookupResultField(const String& AValue) {
  CheckInactive();
  FLookupResultField = AValue;
}

void TField::Notification(TComponent* AComponent, TOperation AOperation) {
  TComponent::Notification(AComponent, AOperation);
  // Without this the pointer would outlive the lookup dataset, and CalcLookupValue would use it.
  if (AOperation == TOperation::opRemove && AComponent == FLookupDataSet) FLookupDataSet = nullptr;
}

// Takes this dataset's values of FKeyFields, finds the record whose FLookupKeyFields match them,
// and stores that record's FLookupResultField here. With no lookup dataset, or a closed one, the
// field keeps the value it has.
void TField::CalcLookupValue() {
  if (!FLookupDataSet || !FLookupDataSet->GetActive()) return;
  SetValue(FLookupDataSet->Lookup(FLookupKeyFields, FDataSet->GetFieldValues(FKeyFields), FLookupResultField));
}

// ---------------------------------------------------------------------------------------------
// TField: values

void TField::Assign(TPersistent* ASource) {
  if (!ASource)
    Clear();
  else if (auto* field = dynamic_cast<TField*>(ASource))
    SetValue(field->GetValue());
  else
    TComponent::Assign(ASource);
}

// The dataset answers for the state named here, whatever state it is in. Without a dataset the
// three state getters answer Null, while SetNewValue raises.
Variant TField::GetOldValue() const {
  return FDataSet ? FDataSet->GetStateFieldValue(TDataSetState::dsOldValue, const_cast<TField*>(this)) : Variant::Null();
}

Variant TField::GetCurValue() const {
  return FDataSet ? FDataSet->GetStateFieldValue(TDataSetState::dsCurValue, const_cast<TField*>(this)) : Variant::Null();
}

Variant TField::GetNewValue() const {
  return FDataSet ? FDataSet->GetStateFieldValue(TDataSetState::dsNewValue, const_cast<TField*>(this)) : Variant::Null();
}

void TField::SetNewValue(const Variant& AValue) {
  if (!FDataSet) DatabaseErrorFmt(SDataSetMissing, {GetDisplayName()}, this);
  FDataSet->SetStateFieldValue(TDataSetState::dsNewValue, this, AValue);
}

// A field whose FFieldNo is not positive cannot be modified. While a search key is being entered
// only index fields can, and FReadOnly is then not asked, since the key is not the record's data.
bool TField::GetCanModify() const {
  if (FFieldNo <= 0 || !FDataSet) return false;
  if (FDataSet->GetState() == TDataSetState::dsSetKey) return GetIsIndexField();
  return !FReadOnly && FDataSet->GetCanModify();
}

bool TField::GetIsIndexField() const { return FFieldNo > 0 && FDataSet && FDataSet->GetIsIndexField(const_cast<TField*>(this)); }

// The base supports no value type: every accessor raises except this one, which answers a
// description so that a field can always be shown. Descendants override the conversions they
// support.
String TField::GetAsString() const { return GetClassDesc(); }
void TField::SetAsString(const String&) { AccessError(u"String"); }
int32_t TField::GetAsInteger() const { AccessError(u"Integer"); }
void TField::SetAsInteger(int32_t) { AccessError(u"Integer"); }
int64_t TField::GetAsLargeInt() const { AccessError(u"LargeInt"); }
void TField::SetAsLargeInt(int64_t) { AccessError(u"LargeInt"); }
double TField::GetAsFloat() const { AccessError(u"Float"); }
void TField::SetAsFloat(double) { AccessError(u"Float"); }
Currency TField::GetAsCurrency() const { AccessError(u"Currency"); }
void TField::SetAsCurrency(Currency) { AccessError(u"Currency"); }
TBcd TField::GetAsBCD() const { AccessError(u"BCD"); }
void TField::SetAsBCD(const TBcd&) { AccessError(u"BCD"); }
TDateTime TField::GetAsDateTime() const { AccessError(u"DateTime"); }
void TField::SetAsDateTime(TDateTime) { AccessError(u"DateTime"); }
TSQLTimeStamp TField::GetAsSQLTimeStamp() const { AccessError(u"SQLTimeStamp"); }
void TField::SetAsSQLTimeStamp(const TSQLTimeStamp&) { AccessError(u"SQLTimeStamp"); }
bool TField::GetAsBoolean() const { AccessError(u"Boolean"); }
void TField::SetAsBoolean(bool) { AccessError(u"Boolean"); }
TBytes TField::GetAsBytes() const { AccessError(u"Bytes"); }
void TField::SetAsBytes(const TBytes&) { AccessError(u"Bytes"); }
Variant TField::GetAsVariant() const { AccessError(u"Variant"); }
void TField::SetVarValue(const Variant&) { AccessError(u"Variant"); }

// Null and Empty both clear the field, so an override of SetVarValue reached from here gets a real
// value.
void TField::SetAsVariant(const Variant& AValue) {
  if (AValue.IsNull() || AValue.IsEmpty())
    Clear();
  else
    SetVarValue(AValue);
}

// ---------------------------------------------------------------------------------------------
// TField: text

String TField::GetDisplayText() const {
  if (!OnGetText) return FormatValue(true);
  // The handler replaces the formatted text altogether; one that leaves the string alone gives an
  // empty text.
  String text;
  OnGetText(const_cast<TField*>(this), text, true);
  return text;
}

String TField::GetText() const {
  if (!OnGetText) return FormatValue(false);
  String text;
  OnGetText(const_cast<TField*>(this), text, false);
  return text;
}

// With a handler the field itself stores nothing: the handler must set the value.
void TField::SetText(const String& AValue) {
  if (OnSetText)
    OnSetText(this, AValue);
  else
    SetAsString(AValue);
}

String TField::FormatValue(bool) const { return GetAsString(); }

// A class name TMemoField loses its T and its Field suffix and becomes "(Memo)" for a null value
// and "(MEMO)" for one that holds data.
String TField::GetClassDesc() const {
  String name = ClassName();
  if (!name.empty() && name[0] == u'T') name.erase(0, 1);
  constexpr StringView kSuffix = u"Field";
  if (name.size() >= kSuffix.size() && SameText(StringView(name).substr(name.size() - kSuffix.size()), kSuffix))
    name.resize(name.size() - kSuffix.size());
  String desc = u"(" + name + u")";
  return GetIsNull() ? desc : UpperCase(desc);
}

// ---------------------------------------------------------------------------------------------
// TField: the native buffer

bool TField::GetData(void* ABuffer, size_t ACapacity, bool ANativeFormat) const {
  // The value being validated, or the dataset's, into ABuffer (at most ACapacity bytes).
  auto read = [this](void* ABuf, size_t ACap) {
    // Outside validation the dataset's record is read; a field without a dataset reads as null.
    if (!FValidating) return FDataSet && FDataSet->GetFieldData(const_cast<TField*>(this), ABuf, ACap);
    // A null buffer under validation means that the field is being cleared.
    if (!FValidateBuffer) return false;
    if (ABuf) std::memcpy(ABuf, FValidateBuffer, std::min(ACap, FValidateSize));
    return true;
  };
  if (ANativeFormat || !IsConvertedType(FDataType)) return read(ABuffer, ACapacity);
  // Zeroed, so that a value shorter than its type's width does not hand stray bytes to the
  // conversion.
  alignas(8) uint8_t native[C_MaxConvertedNativeSize] = {};
  // The native value is read at its own width, 4 bytes for ftDate for example, and not at the
  // caller's capacity, which is meant for the converted form.
  if (!read(ABuffer ? native : nullptr, GetDataSize())) return false;
  if (ABuffer) {
    alignas(8) uint8_t form[C_ConvertedFormSize];
    FDataSet->DataConvert(const_cast<TField*>(this), native, form, false);
    std::memcpy(ABuffer, form, std::min(ACapacity, sizeof form));
  }
  return true;
}

// A null ABuffer stores a null value and skips the conversion, which needs a value to work on.
void TField::SetData(const void* ABuffer, size_t ASize, bool ANativeFormat) {
  if (!FDataSet) DatabaseErrorFmt(SDataSetMissing, {GetDisplayName()}, this);
  if (!ABuffer || ANativeFormat || !IsConvertedType(FDataType)) {
    FDataSet->SetFieldData(this, ABuffer, ASize);
    return;
  }
  // The conversion reads the field's whole 8-byte form, so the caller's buffer must hold at least
  // that much.
  QX_ASSERT(ASize >= C_ConvertedFormSize);
  alignas(8) uint8_t native[C_MaxConvertedNativeSize] = {};
  FDataSet->DataConvert(this, ABuffer, native, true);
  FDataSet->SetFieldData(this, native, GetDataSize());
}

// While OnValidate runs, GetData answers from ABuffer, so a handler that reads the field sees the
// new value and not the stored one. The buffer is borrowed, not copied, and must stay valid until
// the call returns. A handler refuses the value by raising.
void TField::Validate(const void* ABuffer, size_t ASize) {
  if (!OnValidate) return;
  // The former state is saved rather than reset, so a validation started inside another one gives
  // the outer one its value back.
  const void* savedBuffer = FValidateBuffer;
  size_t savedSize = FValidateSize;
  bool savedValidating = FValidating;
  FValidateBuffer = ABuffer;
  FValidateSize = ASize;
  FValidating = true;
  try {
    OnValidate(this);
  } catch (...) {
    // Restored before the exception goes on; otherwise later reads would still be served from a
    // buffer that may be gone.
    FValidateBuffer = savedBuffer;
    FValidateSize = savedSize;
    FValidating = savedValidating;
    throw;
  }
  FValidateBuffer = savedBuffer;
  FValidateSize = savedSize;
  FValidating = savedValidating;
}

// When false comes back, the outputs are untouched. True with a null AData means that null is the
// value under test.
bool TField::GetValidatingValue(const void*& AData, size_t& ASize) const {
  if (!FValidating) return false;
  AData = FValidateBuffer;
  ASize = FValidateSize;
  return true;
}

void TField::Change() {
  if (OnChange) OnChange(this);
}

// ---------------------------------------------------------------------------------------------
// TField: errors

void TField::AccessError(const char16_t* ATypeName) const {
  DatabaseErrorFmt(SFieldAccessError, {GetDisplayName(), ATypeName});
}

void TField::RangeError(const String& AValue, const String& AMin, const String& AMax) const {
  // The order must match SFieldRangeError: value, field, minimum, maximum.
  DatabaseErrorFmt(SFieldRangeError, {AValue, GetDisplayName(), AMin, AMax});
}

void TField::OutOfRange() const { DatabaseErrorFmt(SFieldOutOfRange, {GetDisplayName()}); }

void TField::TooLong(size_t ALength) const {
  DatabaseErrorFmt(SFieldValueTooLong, {static_cast<int64_t>(ALength), GetDisplayName(), FSize});
}

// ---------------------------------------------------------------------------------------------
// TFields

TField* TFields::GetFields(int AIndex) const {
  if (AIndex < 0 || AIndex >= GetCount()) throw EListError(Format(SListIndexError, {AIndex}));
  return FList[static_cast<size_t>(AIndex)];
}

int TFields::IndexOf(const TField* AField) const {
  auto it = std::find(FList.begin(), FList.end(), AField);
  return it == FList.end() ? -1 : static_cast<int>(it - FList.begin());
}

// Searches one by one without regard to case and answers the first match, so the list's order
// decides between equal names. Parts of a structured field are not searched, as they are in their
// parent's list.
TField* TFields::FindField(const String& AFieldName) const {
  for (TField* field : FList)
    if (AnsiSameText(field->GetFieldName(), AFieldName)) return field;
  return nullptr;
}

// For callers that need the field: it never answers null but raises.
TField* TFields::FieldByName(const String& AFieldName) const {
  TField* field = FindField(AFieldName);
  if (!field) DatabaseErrorFmt(SFieldNotFound, {AFieldName}, FDataSet);
  return field;
}

void TFields::GetFieldNames(TStrings* AList) const {
  WithinUpdate(*AList, [&] {
    AList->Clear();
    for (TField* field : FList) AList->Add(field->GetFieldName());
  });
}

// ---------------------------------------------------------------------------------------------
// Default field classes

TFieldClass DefaultFieldClass(TFieldType AType) {
  switch (AType) {
    case ftString:
    case ftFixedChar:
      return TStringField::StaticClass();
    case ftWideString:
    case ftFixedWideChar:
      return TWideStringField::StaticClass();
    case ftGuid:
      return TGuidField::StaticClass();
    case ftBytes:
      return TBytesField::StaticClass();
    case ftVarBytes:
      return TVarBytesField::StaticClass();
    case ftSmallint:
      return TSmallintField::StaticClass();
    case ftShortint:
      return TShortintField::StaticClass();
    case ftByte:
      return TByteField::StaticClass();
    case ftWord:
      return TWordField::StaticClass();
    case ftInteger:
      return TIntegerField::StaticClass();
    case ftLongWord:
      return TLongWordField::StaticClass();
    case ftAutoInc:
      return TAutoIncField::StaticClass();
    case ftLargeint:
      return TLargeintField::StaticClass();
    case ftFloat:
      return TFloatField::StaticClass();
    case ftCurrency:
      return TCurrencyField::StaticClass();
    case ftSingle:
      return TSingleField::StaticClass();
    case ftExtended:
      return TExtendedField::StaticClass();
    case ftBCD:
      return TBCDField::StaticClass();
    case ftFMTBcd:
      return TFMTBCDField::StaticClass();
    case ftBoolean:
      return TBooleanField::StaticClass();
    case ftDate:
      return TDateField::StaticClass();
    case ftTime:
      return TTimeField::StaticClass();
    case ftDateTime:
      return TDateTimeField::StaticClass();
    case ftTimeStamp:
    case ftOraTimeStamp:
      return TSQLTimeStampField::StaticClass();
    case ftBlob:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
    case ftOraBlob:
      return TBlobField::StaticClass();
    case ftMemo:
    case ftFmtMemo:
    case ftOraClob:
      return TMemoField::StaticClass();
    case ftWideMemo:
      return TWideMemoField::StaticClass();
    case ftGraphic:
      return TGraphicField::StaticClass();
    case ftADT:
      return TADTField::StaticClass();
    case ftArray:
      return TArrayField::StaticClass();
    case ftDataSet:
      return TDataSetField::StaticClass();
    case ftReference:
      return TReferenceField::StaticClass();
    case ftVariant:
      return TVariantField::StaticClass();
    // Reached by ftUnknown, ftCursor and ftStream, for example.
    default:
      return nullptr;
  }
}

// ---------------------------------------------------------------------------------------------
// Definition lists

void TNamedItem::SetName(const String& AValue) {
  if (AValue == FName) return;
  auto* defs = ClassCast<TDefCollection>(GetCollection());
  // A change of case alone is not checked, because the list would find this very item: renaming id
  // to ID must work. Empty names may repeat. The check raises before FName is touched.
  if (defs && !AValue.empty() && (FName.empty() || !AnsiSameText(AValue, FName))) defs->CheckNewName(AValue);
  const String old = std::exchange(FName, AValue);
  // The list must hear of the new name after it is stored, since it indexes the item by the name
  // it now has.
  if (defs) defs->ItemRenamed(this, old);
  Changed(false);
}

TDefCollection::TDefCollection(TDataSet* ADataSet, TPersistent* AOwner, TCollectionItemClass AItemClass)
    : TOwnedCollection(AOwner, AItemClass), FDataSet(ADataSet) {}

TNamedItem* TDefCollection::Find(const String& AName) const {
  int i = IndexOf(AName);
  return i < 0 ? nullptr : static_cast<TNamedItem*>(GetItems(i));
}

namespace {

// The name's hash as its upper-cased form's, ASCII letters folded: an ASCII name by its letters
// alone, which is what the locale's mapping does to it, without the locale's cost.
uint32_t DefNameHash(StringView AName) {
  uint64_t hash = 14695981039346656037ull;  // FNV-1a over the folded characters
  for (const char16_t c : AName) {
    if (c >= 0x80) {
      const String upper = AnsiUpperCase(AName);
      // The first character outside ASCII throws away the hash so far and starts again over the
      // whole upper-cased name, so the result does not depend on where that character stands.
      hash = 14695981039346656037ull;
      for (const char16_t u : upper) hash = (hash ^ AsciiUpper(u)) * 1099511628211ull;
      break;
    }
    hash = (hash ^ AsciiUpper(c)) * 1099511628211ull;
  }
  // Both halves are mixed, so the upper 32 bits still count after the cut.
  return static_cast<uint32_t>(hash ^ (hash >> 32));
}

// The two names upper-case alike (ASCII letters folded).
bool DefNamesEqual(StringView A, StringView B) {
  const auto ascii = [](StringView AName) {
    return std::all_of(AName.begin(), AName.end(), [](char16_t c) { return c < 0x80; });
  };
  // Plain ASCII names, the common case, skip the locale and the two copies it would need.
  if (ascii(A) && ascii(B)) return SameText(A, B);
  return SameText(AnsiUpperCase(A), AnsiUpperCase(B));
}

// The first slot to probe for AHash among ASlots (a power of two): the hash's bits spread by a
// multiplication, its upper bits taken.
size_t DefNameStart(uint32_t AHash, size_t ASlots) {
  // The mask works as a remainder only because the slot count is a power of two.
  return static_cast<size_t>((static_cast<uint64_t>(AHash) * 0x9E3779B97F4A7C15ull) >> 32) & (ASlots - 1);
}

const String& ItemName(const TCollectionItem* AItem) { return static_cast<const TNamedItem*>(AItem)->GetName(); }

}  // namespace

// Adds a name by open addressing: from its start slot it steps to the first free one, marked by a
// negative Position. Unnamed items stay out. When a live entry has the same name nothing is added,
// so the first item of a name is the one found.
void TDefCollection::IndexItem(const TCollectionItem* AItem, int APosition) const {
  const String& name = ItemName(AItem);
  if (name.empty()) return;
  // At most half the slots are ever used, which keeps probes short and ensures that they meet a
  // free slot and end. With 16 slots the 8th name still fits (16 > 16 is false); the 9th makes 18
  // > 16 and grows the table to bit_ceil(36) = 64.
  if (static_cast<size_t>(FNameCount + 1) * 2 > FNameSlots.size()) {
    // Grown by rehashing the entries there.
    std::vector<TNameSlot> slots(std::max<size_t>(16, std::bit_ceil(static_cast<size_t>(FNameCount + 1) * 4)));
    for (const TNameSlot& slot : FNameSlots) {
      // Free slots are skipped; entries keep their stored hash, so no name is hashed again.
      if (slot.Position < 0) continue;
      size_t i = DefNameStart(slot.Hash, slots.size());
      while (slots[i].Position >= 0) i = (i + 1) & (slots.size() - 1);
      // No comparison is needed here, as the entries already differ from each other.
      slots[i] = slot;
    }
    FNameSlots = std::move(slots);
  }
  const uint32_t hash = DefNameHash(name);
  size_t i = DefNameStart(hash, FNameSlots.size());
  for (; FNameSlots[i].Position >= 0; i = (i + 1) & (FNameSlots.size() - 1)) {
    // An entry whose item moved is left for the look-up that finds it to make the index again.
    const TNameSlot& slot = FNameSlots[i];
    if (slot.Hash == hash && slot.Position < GetCount() && GetItems(slot.Position) == slot.Item &&
        DefNamesEqual(ItemName(slot.Item), name))
      return;
  }
  FNameSlots[i] = TNameSlot{hash, APosition, AItem};
  ++FNameCount;
}

// The pointer goes into FNameSlots and is good only until the index is next changed. Null with
// AStale false means that the name is not there; with AStale true nothing is known until the index
// is rebuilt.
const TDefCollection::TNameSlot* TDefCollection::FindIndexed(StringView AName, bool& AStale) const {
  AStale = false;
  if (FNameSlots.empty()) return nullptr;
  const uint32_t hash = DefNameHash(AName);
  for (size_t i = DefNameStart(hash, FNameSlots.size()); FNameSlots[i].Position >= 0;
       i = (i + 1) & (FNameSlots.size() - 1)) {
    const TNameSlot& slot = FNameSlots[i];
    if (slot.Hash != hash) continue;
    // The position is tested against the count first, since the list may have shrunk. The stored
    // item is only compared as a pointer and used after it is found in the list, so an entry for a
    // removed item does no harm.
    if (slot.Position >= GetCount() || GetItems(slot.Position) != slot.Item) {
      AStale = true;
      return nullptr;
    }
    if (DefNamesEqual(ItemName(slot.Item), AName)) return &slot;
  }
  return nullptr;
}

int TDefCollection::IndexOf(const String& AName) const {
  // Items not named yet stay out of the index (each new item is one until its name is set).
  if (AName.empty()) {
    for (int i = 0; i < GetCount(); ++i)
      if (static_cast<TNamedItem*>(GetItems(i))->GetName().empty()) return i;
    return -1;
  }
  // A move within the list changes positions unseen: an entry's item is checked against the
  // list, and the index made again once when it moved.
  for (int pass = 0; pass < 2; ++pass) {
    if (!FNameIndexValid) {
      // Sized so that all present items fit without growing: 10 items give bit_ceil(22) = 32
      // slots.
      FNameSlots.assign(std::max<size_t>(16, std::bit_ceil(static_cast<size_t>(GetCount()) * 2 + 2)), TNameSlot{});
      FNameCount = 0;
      for (int i = 0; i < GetCount(); ++i) IndexItem(GetItems(i), i);
      FNameIndexValid = true;
    }
    bool stale = false;
    const TNameSlot* slot = FindIndexed(AName, stale);
    if (slot == nullptr && !stale) return -1;
    // The full comparison has the last word; the index only proposes an item.
    if (slot != nullptr && AnsiSameText(ItemName(slot->Item), AName)) return slot->Position;
    FNameIndexValid = false;
  }
  return -1;
}

void TDefCollection::GetItemNames(TStrings* AList) const {
  WithinUpdate(*AList, [&] {
    AList->Clear();
    for (int i = 0; i < GetCount(); ++i) AList->Add(static_cast<TNamedItem*>(GetItems(i))->GetName());
  });
}

void TDefCollection::CheckNewName(const String& AName) const {
  if (IndexOf(AName) >= 0) DatabaseErrorFmt(SDuplicateDefName, {AName, ClassName()}, FDataSet);
}

// Keeps the index while a list is filled, so that adding many items does not rebuild it each time.
// This works only for the item at the end: an insertion further up shifts the positions behind it,
// and the index is dropped. An invalid index is left alone, as the next look-up builds it.
void TDefCollection::IndexLastItem(TCollectionItem* AItem) {
  if (!FNameIndexValid) return;
  const int last = GetCount() - 1;
  if (last < 0 || GetItems(last) != AItem) {
    FNameIndexValid = false;
    return;
  }
  IndexItem(AItem, last);
}

void TDefCollection::ItemRenamed(TNamedItem* AItem, const String& AOldName) {
  // The index keeps the first item of a name: an old name's entry may stand for this item.
  if (AOldName.empty())
    IndexLastItem(AItem);
  else
    FNameIndexValid = false;
}

void TDefCollection::Notify(TCollectionItem* AItem, TCollectionNotification AAction) {
  // A new item is usually still unnamed and adds nothing here; its entry comes from ItemRenamed.
  // Any other action may shift positions or remove items, so the index is dropped.
  if (AAction == TCollectionNotification::cnAdded)
    IndexLastItem(AItem);
  else
    FNameIndexValid = false;
  TOwnedCollection::Notify(AItem, AAction);
}

void TDefCollection::Update(TCollectionItem* AItem) {
  TOwnedCollection::Update(AItem);
  if (!FDataSet) return;
  // A dataset that is loading or being destroyed is not told: its definitions change then without
  // anyone having edited them.
  TComponentState state = FDataSet->GetComponentState();
  if (!state.Contains(TComponentStateItem::csLoading) && !state.Contains(TComponentStateItem::csDestroying))
    FDataSet->DefChanged(this);
}

// ---------------------------------------------------------------------------------------------
// Field definitions

TFieldDef::TFieldDef(TCollection* ACollection) : TNamedItem(ACollection) {}

TFieldDef::TFieldDef(const String& AName, TFieldType AType, int ASize, int APrecision)
    : TNamedItem(nullptr), FDataType(AType), FSize(ASize), FPrecision(APrecision) {
  SetName(AName);
}

// Defined here, where TFieldDefs is complete, as the unique_ptr to the child list needs that to
// destroy it.
TFieldDef::~TFieldDef() = default;

void TFieldDef::Assign(TPersistent* ASource) {
  auto* source = dynamic_cast<TFieldDef*>(ASource);
  if (!source) {
    TNamedItem::Assign(ASource);
    return;
  }
  auto change = [&] {
    // The name goes first because it can fail: copying from a named sibling in the same list finds
    // the name taken and raises, before any other part is copied.
    SetName(source->GetName());
    FFieldNo = source->FFieldNo;
    FDataType = source->FDataType;
    FSize = source->FSize;
    FPrecision = source->FPrecision;
    FAttributes = source->FAttributes;
    FInternalCalcField = source->FInternalCalcField;
    // Children are copied into this definition's own list. When the source has none, an existing
    // list is emptied but kept, so pointers to the list stay good.
    if (source->HasChildDefs())
      GetChildDefs()->Assign(source->FChildDefs.get());
    else if (FChildDefs)
      FChildDefs->Clear();
    Changed(false);
  };
  // In a collection all the changes run as one update of it; a definition on its own has nobody to
  // tell.
  if (GetCollection())
    WithinUpdate(*GetCollection(), change);
  else
    change();
}

void TFieldDef::SetDataType(TFieldType AValue) {
  FDataType = AValue;
  Changed(false);
}

void TFieldDef::SetSize(int AValue) {
  FSize = AValue;
  Changed(false);
}

void TFieldDef::SetPrecision(int AValue) {
  FPrecision = AValue;
  Changed(false);
}

void TFieldDef::SetAttributes(TFieldAttributes AValue) {
  FAttributes = AValue;
  Changed(false);
}

void TFieldDef::SetRequired(bool AValue) {
  // Only the faRequired bit changes; the other attributes stay.
  SetAttributes(AValue ? FAttributes + TFieldAttribute::faRequired : FAttributes - TFieldAttribute::faRequired);
}

void TFieldDef::SetInternalCalcField(bool AValue) {
  FInternalCalcField = AValue;
  Changed(false);
}

// Makes the list on first use, with this definition as its parent and the same dataset. Callers
// that only want to know whether there are children use HasChildDefs, which creates nothing.
TFieldDefs* TFieldDef::GetChildDefs() {
  if (!FChildDefs) {
    auto* defs = dynamic_cast<TFieldDefs*>(GetCollection());
    FChildDefs = std::make_unique<TFieldDefs>(defs ? defs->GetDataSet() : nullptr, this);
  }
  return FChildDefs.get();
}

bool TFieldDef::HasChildDefs() const { return FChildDefs && FChildDefs->GetCount() > 0; }

TFieldDef* TFieldDef::GetParentDef() const {
  auto* defs = dynamic_cast<TFieldDefs*>(GetCollection());
  return defs ? defs->GetParentDef() : nullptr;
}

TFieldClass TFieldDef::GetFieldClass() const {
  auto* defs = ClassCast<TFieldDefs>(GetCollection());
  TDataSet* dataSet = defs ? defs->GetDataSet() : nullptr;
  // The dataset may map a type to a class of its own; the default table serves definitions outside
  // a dataset.
  return dataSet ? dataSet->GetFieldClass(FDataType) : DefaultFieldClass(FDataType);
}

// Configures the field completely before attaching it: most setters used here demand a closed
// dataset, which a field without one passes. AOwner becomes the component owner, while
// AParentField or the dataset decides the list. An empty AFieldName means the definition's own
// name.
TField* TFieldDef::CreateField(TComponent* AOwner, TObjectField* AParentField, const String& AFieldName) {
  auto* defs = ClassCast<TFieldDefs>(GetCollection());
  TDataSet* dataSet = defs ? defs->GetDataSet() : nullptr;
  TFieldClass fieldClass = GetFieldClass();
  if (!fieldClass) DatabaseErrorFmt(SUnknownFieldType, {GetDisplayName()}, dataSet);
  QX_ASSERT(fieldClass->InheritsFrom(TField::StaticClass()));
  // Held by the unique_ptr until the end, so a setter or a child that raises does not leave half a
  // field behind.
  std::unique_ptr<TField> field(static_cast<TField*>(fieldClass->Create(AOwner)));
  // A size of 0 leaves the class's own (a GUID's 38 characters, a string's default).
  if (FSize != 0) field->SetSize(FSize);
  field->SetFieldName(AFieldName.empty() ? GetName() : AFieldName);
  field->SetRequired(FAttributes.Contains(TFieldAttribute::faRequired));
  field->SetReadOnly(FAttributes.Contains(TFieldAttribute::faReadonly));
  field->SetFieldType(FDataType);
  if (FAttributes.Contains(TFieldAttribute::faFixed)) field->SetFixedChar(true);
  // Precision 0 likewise keeps the class's own value, and classes without a precision ignore it.
  if (FPrecision != 0) {
    if (auto* f = dynamic_cast<TFloatField*>(field.get())) f->SetPrecision(FPrecision);
    if (auto* f = dynamic_cast<TBCDField*>(field.get())) f->SetPrecision(FPrecision);
    if (auto* f = dynamic_cast<TFMTBCDField*>(field.get())) f->SetPrecision(FPrecision);
  }
  // Must come before the field is attached, because SetDataSet picks the list by the kind.
  if (FInternalCalcField) field->SetFieldKind(TFieldKind::fkInternalCalc);
  if (AParentField)
    field->SetParentField(AParentField);
  else
    field->SetDataSet(dataSet);
  // The parts of a structured value or an array; a nested dataset makes its fields itself.
  if ((FDataType == ftADT || FDataType == ftArray) && FChildDefs) {
    auto* object = dynamic_cast<TObjectField*>(field.get());
    if (!object) DatabaseErrorFmt(SBadFieldType, {field->GetDisplayName()}, dataSet);
    for (int i = 0; i < FChildDefs->GetCount(); ++i) {
      // Elements are numbered from 0: array PHONES makes PHONES[0], PHONES[1] and so on, the form
      // GetFullName looks for. Parts of an ADT pass an empty name and so keep their own.
      String name = FDataType == ftArray ? Format(u"%s[%d]", {object->GetFieldName(), i}) : String();
      // Recursion builds nested structures. The structured field is both owner and parent, so its
      // parts are destroyed with it.
      FChildDefs->GetItems(i)->CreateField(object, object, name);
    }
  }
  return field.release();
}

// A nested list is owned by the definition it describes, a top-level one by the dataset.
TFieldDefs::TFieldDefs(TDataSet* ADataSet, TFieldDef* AParentDef)
    : TDefCollection(ADataSet, AParentDef ? static_cast<TPersistent*>(AParentDef) : ADataSet, TFieldDef::StaticClass()),
      FParentDef(AParentDef) {}

TFieldDef* TFieldDefs::Add(const String& AName, TFieldType ADataType, int ASize, bool ARequired) {
  return AddNamed<TFieldDef>(AName, [&](TFieldDef* ADef) {
    ADef->SetDataType(ADataType);
    ADef->SetSize(ASize);
    ADef->SetRequired(ARequired);
  });
}

// Raises when the name is missing, so the result is never null.
TFieldDef* TFieldDefs::Find(const String& AName) const {
  TFieldDef* def = FindDef(AName);
  if (!def) DatabaseErrorFmt(SFieldNotFound, {AName}, GetDataSet());
  return def;
}

void TFieldDefs::Update() {
  UpdateDefs([this] {
    if (GetDataSet()) GetDataSet()->InitFieldDefs();
  });
}

// ---------------------------------------------------------------------------------------------
// Index definitions

void TIndexDef::Assign(TPersistent* ASource) {
  auto* source = dynamic_cast<TIndexDef*>(ASource);
  if (!source) {
    TNamedItem::Assign(ASource);
    return;
  }
  SetName(source->GetName());
  FFieldExpression = source->FFieldExpression;
  FDescFields = source->FDescFields;
  FCaseInsFields = source->FCaseInsFields;
  FOptions = source->FOptions;
  Changed(false);
}

// Fields and expression share one string, and ixExpression tells which of them it holds; setting
// either replaces the other.
void TIndexDef::SetFields(const String& AValue) {
  FFieldExpression = AValue;
  FOptions.Exclude(TIndexOption::ixExpression);
  Changed(false);
}

void TIndexDef::SetExpression(const String& AValue) {
  FFieldExpression = AValue;
  // An empty expression clears the flag too, so the definition does not claim an expression it
  // lacks.
  if (AValue.empty())
    FOptions.Exclude(TIndexOption::ixExpression);
  else
    FOptions.Include(TIndexOption::ixExpression);
  Changed(false);
}

void TIndexDef::SetDescFields(const String& AValue) {
  FDescFields = AValue;
  Changed(false);
}

void TIndexDef::SetCaseInsFields(const String& AValue) {
  FCaseInsFields = AValue;
  Changed(false);
}

void TIndexDef::SetOptions(TIndexOptions AValue) {
  FOptions = AValue;
  Changed(false);
}

TIndexDefs::TIndexDefs(TDataSet* ADataSet) : TDefCollection(ADataSet, ADataSet, TIndexDef::StaticClass()) {}

TIndexDef* TIndexDefs::Add(const String& AName, const String& AFields, TIndexOptions AOptions) {
  return AddNamed<TIndexDef>(AName, [&](TIndexDef* ADef) {
    ADef->SetFields(AFields);
    // This comes after SetFields, which clears ixExpression; the other way round the flag in
    // AOptions would be lost.
    ADef->SetOptions(AOptions);  // with ixExpression the text is the expression
  });
}

TIndexDef* TIndexDefs::Find(const String& AName) const {
  TIndexDef* def = FindDef(AName);
  if (!def) DatabaseErrorFmt(SIndexNotFound, {AName}, GetDataSet());
  return def;
}

void TIndexDefs::Update() {
  UpdateDefs([this] {
    if (GetDataSet()) GetDataSet()->UpdateIndexDefs();
  });
}

// Answers null when no index fits. The definitions are brought up to date first, as the answer
// depends on them.
TIndexDef* TIndexDefs::GetIndexForFields(const String& AFields, bool ACaseInsensitive) {
  Update();
  const TIndexOptions unusable = {TIndexOption::ixDescending, TIndexOption::ixExpression};
  // All definitions are tried for an exact match before one that merely begins with the fields is
  // accepted, so a longer index earlier in the list does not win over an exact one.
  for (bool exact : {true, false})
    for (int i = 0; i < GetCount(); ++i) {
      TIndexDef* def = GetItems(i);
      TIndexOptions options = def->GetOptions();
      // An index with either of these options is passed over, whatever its fields.
      if (!(options * unusable).Empty()) continue;
      if (ACaseInsensitive && !options.Contains(TIndexOption::ixCaseInsensitive)) continue;
      String fields = def->GetFields();
      if (exact) {
        if (AnsiSameText(fields, AFields)) return def;
      } else if (fields.size() > AFields.size() && fields[AFields.size()] == u';' &&
                 AnsiSameText(StringView(fields).substr(0, AFields.size()), AFields)) {
        return def;
      }
    }
  return nullptr;
}

TIndexDef* TIndexDefs::FindIndexForFields(const String& AFields) {
  TIndexDef* def = GetIndexForFields(AFields, false);
  if (!def) DatabaseErrorFmt(SNoIndexForFields, {AFields}, GetDataSet());
  return def;
}

}  // namespace Quonix
