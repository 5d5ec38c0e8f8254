#include "RtlDBFields.h"

#include <algorithm>

#include "RtlConsts.h"
#include "RtlDataSet.h"
#include "RtlString.h"

namespace Quonix {

// ---------------------------------------------------------------------------------------------
// TField

TField::~TField() {
  if (!FDataSet) return;
  try {
    FDataSet->Close();
  } catch (const Exception& E) {
    HandleApplicationException(E);
  } catch (...) {
  }
  std::erase(FDataSet->GetFields()->FList, this);
}

void TField::SetDataSet(TDataSet* AValue) {
  if (AValue == FDataSet) return;
  if (FDataSet) FDataSet->CheckInactive();
  if (AValue) AValue->CheckInactive();
  if (FDataSet) std::erase(FDataSet->GetFields()->FList, this);
  if (AValue) AValue->GetFields()->FList.push_back(this);
  FDataSet = AValue;
}

size_t TField::GetDataSize() const {
  using enum TFieldType;
  switch (FDataType) {
    case ftString:
    case ftFixedChar:
      return static_cast<size_t>(std::max(FSize, 0)) * 3 + 1;
    case ftWideString:
    case ftFixedWideChar:
      return (static_cast<size_t>(std::max(FSize, 0)) + 1) * sizeof(char16_t);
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
      return sizeof(TSQLTimeStamp);
    case ftOraInterval:
    case ftParadoxOle:
      return 25;
    case ftGuid:
      return 39;
    case ftBytes:
      return static_cast<size_t>(std::max(FSize, 0));
    case ftVarBytes:
      return static_cast<size_t>(std::max(FSize, 0)) + sizeof(uint16_t);
    default:
      return 0;
  }
}

bool TField::GetData(void* ABuffer, size_t ACapacity) const {
  return FDataSet && FDataSet->GetFieldData(const_cast<TField*>(this), ABuffer, ACapacity);
}

void TField::SetData(const void* ABuffer, size_t ASize) {
  if (!FDataSet) DatabaseErrorFmt(SDataSetMissing, {GetDisplayName()}, this);
  FDataSet->SetFieldData(this, ABuffer, ASize);
}

Variant TField::GetAsVariant() const { AccessError(u"Variant"); }

void TField::SetVarValue(const Variant&) { AccessError(u"Variant"); }

void TField::AccessError(const char16_t* ATypeName) const {
  DatabaseErrorFmt(SFieldAccessError, {GetDisplayName(), ATypeName});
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

TField* TFields::FindField(const String& AFieldName) const {
  for (TField* field : FList)
    if (AnsiSameText(field->GetFieldName(), AFieldName)) return field;
  return nullptr;
}

TField* TFields::FieldByName(const String& AFieldName) const {
  TField* field = FindField(AFieldName);
  if (!field) DatabaseErrorFmt(SFieldNotFound, {AFieldName}, FDataSet);
  return field;
}

}  // namespace Quonix
