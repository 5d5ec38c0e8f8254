// TQXDataSet: the field classes it makes in place of the host's, and its blob stream.
#include "RtlConsts.h"
#include "RtlString.h"
#include "uQXCompDataSet.h"

namespace Quonix {

using DS = TDataSetState;

// =============================================================================================
// The dataset's choice of classes

TFieldClass TQXDataSet::GetFieldClass(TFieldType AFieldType) const {
  // The two memo types share one class and so do the two interval types; a type not listed falls
  // through to the host's own choice.
  switch (AFieldType) {
    case TFieldType::ftAutoInc: return TQXAutoIncField::StaticClass();
    case TFieldType::ftFmtMemo: case TFieldType::ftWideMemo: return TQXWideMemoField::StaticClass();
    case TFieldType::ftDBaseOle: return TQXXMLField::StaticClass();
    case TFieldType::ftParadoxOle: case TFieldType::ftOraInterval: return TQXSQLTimeIntervalField::StaticClass();
    default: return TDataSet::GetFieldClass(AFieldType);
  }
}

// Constructing the stream can already fetch the blob, since its constructor runs FetchFirst before
// the base class sees the field.
std::unique_ptr<TCustomBlobStream> TQXDataSet::CreateBlobStream(TField* AField, TBlobStreamMode AMode) {
  return std::make_unique<TQXBlobStream>(AField, AMode);
}

// The check raises before anything is stored, so a refused write leaves the field's data as it
// was.
void TQXDataSet::WriteBlobData(TField* AField, const void* AData, size_t ASize) {
  CheckBlobWritable(AField);
  StoreBlobData(AField, AData, ASize);
}

void TQXDataSet::CheckBlobWritable(TField* AField) const {
  // While a record buffer is forced, neither the read-only flag nor the dataset state is looked
  // at.
  if (FForceRecBuffer) return;
  // A read-only field refuses the write only while the CheckReadOnly option is on; with it off,
  // only the state check below remains. The cast is there because GetUpdateOptions is not const.
  if (AField->GetReadOnly() && const_cast<TQXDataSet*>(this)->GetUpdateOptions()->GetCheckReadOnly())
    DatabaseErrorFmt(SFieldReadOnly, {AField->GetDisplayName()}, this);
  // A blob may also be written in dsNewValue; in dsBrowse, for example, the call raises
  // SNotEditing.
  const DS state = GetState();
  if (state != DS::dsEdit && state != DS::dsInsert && state != DS::dsNewValue) DatabaseError(SNotEditing, this);
}

// =============================================================================================
// TQXAutoIncField

const TPropTable& TQXAutoIncField::StaticPropTable() {
  using T = TQXAutoIncField;
  // Built once, on the first call, on top of TField's table. Each Default belongs to the Prop just
  // before it, so the order of the chain matters. The defaults of AutoGenerateValue, ReadOnly and
  // ProviderFlags repeat what the constructor sets: change both together.
  static const TPropTable table = [] {
    TPropTable t(&TField::StaticPropTable());
    TPropTableBuilder<T>(t)
        .Prop(u"AutoGenerateValue", &T::GetAutoGenerateValue, &T::SetAutoGenerateValue)
        .Default(TAutoRefreshFlag::arAutoInc)
        .Prop(u"ReadOnly", &T::GetReadOnly, &T::SetReadOnly)
        .Default(true)
        .Prop(u"ProviderFlags", &T::GetProviderFlags, &T::SetProviderFlags)
        .Default(TProviderFlags{TProviderFlag::pfInWhere})
        .Prop(u"ClientAutoIncrement", &T::GetClientAutoIncrement, &T::SetClientAutoIncrement)
        .Default(true)
        .Prop(u"ServerAutoIncrement", &T::GetServerAutoIncrement, &T::SetServerAutoIncrement)
        .Default(true)
        .Prop(u"AutoIncrementSeed", &T::GetAutoIncrementSeed, &T::SetAutoIncrementSeed)
        .Default(-1)
        .Prop(u"AutoIncrementStep", &T::GetAutoIncrementStep, &T::SetAutoIncrementStep)
        .Default(-1)
        // It is ReadOnly and ProviderFlags seen together, which are stored themselves.
        .Prop(u"IdentityInsert", &T::GetIdentityInsert, &T::SetIdentityInsert)
        .NotStored()
        .Prop(u"GeneratorName", &T::GetGeneratorName, &T::SetGeneratorName)
        .Default(u"");
    return t;
  }();
  return table;
}

// The flags start without pfInUpdate and the field starts read-only, so IdentityInsert reads false
// at first. Without pfInKey, KeyFieldNames passes the field over until that flag is set.
TQXAutoIncField::TQXAutoIncField(TComponent* AOwner) : TAutoIncField(AOwner) {
  SetRequired(false);
  SetProviderFlags({TProviderFlag::pfInWhere});
  SetAutoGenerateValue(TAutoRefreshFlag::arAutoInc);
  SetReadOnly(true);
}

// Runs a property change under the rule for its dataset: with a designer attached the change is
// bracketed by BeginDesign and EndDesign, otherwise the dataset must be closed.
template <class F>
void TQXAutoIncField::Change(F AChange) {
  TDataSetDesigner* designer = GetDataSet() ? GetDataSet()->GetDesigner() : nullptr;
  if (!designer) {
    // Raises on an open dataset before AChange runs, so the property keeps its old value.
    CheckInactive();
    AChange();
    return;
  }
  designer->BeginDesign();
  try {
    AChange();
  } catch (...) {
    // EndDesign has to pair with BeginDesign on the failing path too, or the designer would stay
    // in its design bracket.
    designer->EndDesign();
    throw;
  }
  designer->EndDesign();
}

void TQXAutoIncField::SetAutoIncrementSeed(int32_t AValue) {
  Change([&] { FAutoIncrementSeed = AValue; });
}

void TQXAutoIncField::SetAutoIncrementStep(int32_t AValue) {
  Change([&] { FAutoIncrementStep = AValue; });
}

void TQXAutoIncField::SetClientAutoIncrement(bool AValue) {
  Change([&] { FClientAutoIncrement = AValue; });
}

void TQXAutoIncField::SetServerAutoIncrement(bool AValue) {
  Change([&] {
    // Tested inside Change, so even assigning the present value needs a closed dataset when there
    // is no designer. Leaving here also keeps a seed and step that were set by hand.
    if (AValue == FServerAutoIncrement) return;
    FServerAutoIncrement = AValue;
    TProviderFlags flags = GetProviderFlags();
    if (AValue) {
      SetRequired(false);
      flags.Exclude(TProviderFlag::pfInUpdate);
      SetAutoGenerateValue(TAutoRefreshFlag::arAutoInc);
    } else {
      flags.Include(TProviderFlag::pfInUpdate);
      SetAutoGenerateValue(TAutoRefreshFlag::arNone);
    }
    SetProviderFlags(flags);
    // A real switch overwrites both numbers: turning the property off gives seed 1 and step 1,
    // turning it on gives -1 and -1. Custom values must therefore be set after
    // ServerAutoIncrement.
    FAutoIncrementSeed = FAutoIncrementStep = AValue ? -1 : 1;
  });
}

bool TQXAutoIncField::GetIdentityInsert() const {
  // Both conditions count: turning ServerAutoIncrement off adds pfInUpdate but leaves ReadOnly
  // alone, so a new field still answers false afterwards.
  return !GetReadOnly() && GetProviderFlags().Contains(TProviderFlag::pfInUpdate);
}

// Keeps no state of its own. On a new field, true turns {pfInWhere} into {pfInWhere, pfInUpdate}
// and clears ReadOnly; false undoes both, leaving the other flags alone.
void TQXAutoIncField::SetIdentityInsert(bool AValue) {
  TProviderFlags flags = GetProviderFlags();
  AValue ? flags.Include(TProviderFlag::pfInUpdate) : flags.Exclude(TProviderFlag::pfInUpdate);
  SetProviderFlags(flags);
  SetReadOnly(!AValue);
}

// =============================================================================================
// Wide memo and XML fields

String TQXWideMemoField::ClassDescOf(const char16_t* ALabel) const {
  // The case of the label tells whether there is a value: "(Abc)" stays so for null and becomes
  // "(ABC)" otherwise.
  return GetIsNull() ? String(ALabel) : UpperCase(String(ALabel));
}

// Replaces the type set by the base constructor with the one GetFieldClass maps to this class.
TQXXMLField::TQXXMLField(TComponent* AOwner) : TQXWideMemoField(AOwner) { SetDataType(TFieldType::ftDBaseOle); }

String TQXXMLField::GetSchemaName() const {
  auto* ds = dynamic_cast<TQXDataSet*>(GetDataSet());
  // The name comes from the column of an open dataset; with another kind of dataset, a closed one
  // or no column, the result is empty.
  if (!ds || !ds->GetActive()) return String();
  TQXDatSColumn* col = ds->GetFieldColumn(const_cast<TQXXMLField*>(this));
  return col ? col->GetSourceDataTypeName() : String();
}

// =============================================================================================
// TQXSQLTimeIntervalField

TQXSQLTimeIntervalField::TQXSQLTimeIntervalField(TComponent* AOwner) : TField(AOwner) {
  SetDataType(TFieldType::ftOraInterval);
}

void TQXSQLTimeIntervalField::SetFieldType(TFieldType AValue) {
  // Any other type is ignored without an error, and the field keeps the type it has.
  if (AValue == TFieldType::ftOraInterval || AValue == TFieldType::ftParadoxOle) SetDataType(AValue);
}

TQXSQLTimeIntervalKind TQXSQLTimeIntervalField::GetIntervalKind() const {
  auto* ds = dynamic_cast<TQXDataSet*>(GetDataSet());
  if (!ds || !ds->GetActive()) return TQXSQLTimeIntervalKind::itUnknown;
  TQXDatSColumn* col = ds->GetFieldColumn(const_cast<TQXSQLTimeIntervalField*>(this));
  const TQXDataType type = col ? col->GetDataType() : TQXDataType::dtUnknown;
  // A full interval is counted with the day-to-second kind; itUnknown comes only from the early
  // return above.
  return type == TQXDataType::dtTimeIntervalFull || type == TQXDataType::dtTimeIntervalDS
             ? TQXSQLTimeIntervalKind::itDay2Second
             : TQXSQLTimeIntervalKind::itYear2Month;
}

bool TQXSQLTimeIntervalField::ReadInterval(TQXSQLTimeInterval& AValue) const {
  // Callers pass an uninitialised struct, so it gets the null interval first; the result tells
  // whether the field supplied a value.
  AValue = C_NullSQLTimeInterval;
  return GetData(&AValue, sizeof(AValue));
}

TQXSQLTimeInterval TQXSQLTimeIntervalField::GetAsSQLTimeInterval() const {
  TQXSQLTimeInterval value;
  return ReadInterval(value) ? value : C_NullSQLTimeInterval;
}

void TQXSQLTimeIntervalField::SetAsSQLTimeInterval(const TQXSQLTimeInterval& AValue) {
  SetData(&AValue, sizeof(AValue));
}

String TQXSQLTimeIntervalField::GetAsString() const {
  TQXSQLTimeInterval value;
  return ReadInterval(value) ? QXSQLTimeInterval2Str(value) : String();
}

void TQXSQLTimeIntervalField::SetAsString(const String& AValue) {
  // Empty text means null and never reaches the parser, mirroring GetAsString, which gives an
  // empty string for null.
  if (AValue.empty())
    Clear();
  else
    SetAsSQLTimeInterval(QXStr2SQLTimeInterval(AValue));
}

Variant TQXSQLTimeIntervalField::GetAsVariant() const {
  TQXSQLTimeInterval value;
  return ReadInterval(value) ? QXVarSQLTimeIntervalCreate(value) : Variant::Null();
}

String TQXSQLTimeIntervalField::GetClassDesc() const {
  const String desc = u"(SQLTimeInterval)";
  return GetIsNull() ? desc : UpperCase(desc);
}

// =============================================================================================
// TQXBlobStream

TQXBlobStream::TQXBlobStream(TField* AField, TBlobStreamMode AMode) : TCustomBlobStream(FetchFirst(AField, AMode), AMode) {}

// Runs while the argument for the base constructor is being evaluated, so it must not touch any
// member of the stream.
TField* TQXBlobStream::FetchFirst(TField* AField, TBlobStreamMode AMode) {
  auto* ds = dynamic_cast<TQXDataSet*>(AField->GetDataSet());
  if (!ds) DatabaseErrorFmt(SDataSetMissing, {AField->GetDisplayName()}, AField);
  // A bmWrite stream replaces the contents, so fetching the old ones would be wasted; the other
  // modes need them present before the base class starts.
  if (AMode != TBlobStreamMode::bmWrite) ds->FetchBlobsOnDemand(AField);
  return AField;
}

}  // namespace Quonix
