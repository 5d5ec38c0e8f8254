// TQXDataSet: Locate and Lookup by key values and by expression, FindRecord and GotoCurrent.
//
// Every search works on the source view: the rows the dataset shows, in its current order. A key
// search fills the reused locate row through the key fields and lets the source view search for
// it (a binary search when the sort leads with the key columns). Keys that are not columns of the
// table (calculated and lookup fields) are searched by an expression built from the values. An
// expression search runs the locator, a filter mechanism of the source view that filters nothing:
// its expression is evaluated over the dataset's fields, columns first, so calculated and lookup
// fields can be named too.
#include "RtlBcd.h"
#include "RtlVarCustom.h"
#include "uQXCompDataSet.h"
#include "uQXStanError.h"
#include "uQXStanExpr.h"
#include "uQXStanFactory.h"
#include "uQXStanUtil.h"

namespace Quonix {

using enum TQXDataSetLocateOption;
// The data source of the locator's expression: the table's columns as an expression over the
// table reads them; other names are the dataset's fields (calculated, lookup), read from the row
// presented in force-row mode with its calculated fields.
class TQXDataSetExpressionDS : public TQXDatSTableExpressionDS {
  QX_CLASS(TQXDataSetExpressionDS, TQXDatSTableExpressionDS)
 public:
  explicit TQXDataSetExpressionDS(TQXDataSet* ADataSet)
      : TQXDatSTableExpressionDS(ADataSet->GetTable()), FDataSet(ADataSet) {}

  int GetVarIndex(const String& AName) override {
    const int index = TQXDatSTableExpressionDS::GetVarIndex(AName);
    if (index >= 0) return index;
    TField* field = FDataSet->FindField(AName);
    if (!field) return -1;
    FFields.push_back(field);
    return CFieldBase + static_cast<int>(FFields.size()) - 1;
  }
  TQXDataType GetVarType(int AIndex) override {
    if (AIndex < CFieldBase) return TQXDatSTableExpressionDS::GetVarType(AIndex);
    TQXDataType type;
    uint32_t size;
    int32_t precision, scale;
    TQXDataAttributes attributes;
    FDataSet->GetFormatOptions()->FieldDef2ColumnDef(Field(AIndex), type, size, precision, scale, attributes);
    return type;
  }
  Variant GetVarData(int AIndex) override {
    if (AIndex < CFieldBase) return TQXDatSTableExpressionDS::GetVarData(AIndex);
    FDataSet->BeginForceRow(static_cast<TQXDatSRow*>(GetPosition()), false, true);
    Variant value;
    try {
      value = Field(AIndex)->GetAsVariant();
    } catch (...) {
      FDataSet->EndForceRow();
      throw;
    }
    FDataSet->EndForceRow();
    return value;
  }
  void SetVarData(int AIndex, const Variant& AValue) override {
    if (AIndex < CFieldBase) TQXDatSTableExpressionDS::SetVarData(AIndex, AValue);
  }
  void GetVarRaw(int AIndex, TQXExpressionRawValue& AValue) override {
    if (AIndex < CFieldBase)
      TQXDatSTableExpressionDS::GetVarRaw(AIndex, AValue);
    else
      AValue.FKind = TQXExpressionRawKind::rkVariant;
  }

 private:
  static constexpr int CFieldBase = 1 << 24;
  TField* Field(int AIndex) const { return FFields[static_cast<size_t>(AIndex - CFieldBase)]; }
  TQXDataSet* FDataSet;
  std::vector<TField*> FFields;
};

namespace {

TQXLocateOptions ViewLocateOptions(TQXDataSetLocateOptions AOptions) {
  TQXLocateOptions options;
  if (AOptions.Contains(lxoCaseInsensitive)) options.Include(TQXLocateOption::loNoCase);
  if (AOptions.Contains(lxoPartialKey)) options.Include(TQXLocateOption::loPartial);
  if (AOptions.Contains(lxoFromCurrent)) options.Include(TQXLocateOption::loFromCurrent);
  if (AOptions.Contains(lxoBackward)) options.Include(TQXLocateOption::loBackward);
  return options;
}

TQXExpressionOptions ExpressionOptions(TQXDataSetLocateOptions AOptions) {
  TQXExpressionOptions options;
  if (AOptions.Contains(lxoCaseInsensitive)) options.Include(TQXExpressionOption::ekNoCase);
  if (AOptions.Contains(lxoPartialKey)) options.Include(TQXExpressionOption::ekPartial);
  return options;
}

// The element AIndex of an array of key values, or the single value.
Variant KeyValue(const Variant& AValues, int AIndex) {
  return VarIsArray(AValues) ? VarArrayGet(AValues, VarArrayLowBound(AValues, 1) + AIndex) : AValues;
}

String Quoted(const String& AText) {
  String result = u"'";
  for (char16_t c : AText) {
    if (c == u'\'') result += u'\'';
    result += c;
  }
  return result + u"'";
}

// A date and time as the expression engine reads it back as the same instant whatever the
// format settings: the day number with its fraction to the last digit of a double.
String DateTimeText(double AValue) { return u"{E " + QXFloat2Str(AValue, u'.', 17) + u"}"; }

// One condition of the expression form of a key search.
String KeyCondition(const String& AName, const Variant& AValue, bool APartial) {
  const String name = u"[" + AName + u"]";
  if (VarIsNull(AValue) || AValue.IsEmpty()) return name + u" IS NULL";
  if (VarIsFMTBcd(AValue)) return name + u" = " + BcdToStr(VarToBcd(AValue), u'.');
  if (AValue.VarType() == VarSQLTimeStamp())
    return name + u" = " + DateTimeText(AValue.AsDateTime().Value);
  switch (AValue.VarType()) {
    case varSingle:
    case varDouble:
    case varCurrency: return name + u" = " + QXFloat2Str(static_cast<Extended>(AValue.AsDouble()), u'.', 18);
    case varDate: return name + u" = " + DateTimeText(AValue.RawDouble());
    case varUString:
    case varOleStr:
    case varString: {
      String text = AValue.AsString();
      if (text.empty()) return name + u" IS NULL";
      if (APartial && text.back() != u'*') text += u'*';
      return name + u" = " + Quoted(text);
    }
    default: return name + u" = " + AValue.AsString();
  }
}

}  // namespace

// =============================================================================================
// Starting and ending a search

int TQXDataSet::BeginLocate(TQXDataSetLocateOptions AOptions, int* ApRecordIndex, bool ALookup) {
  if (!ALookup) CheckActive();
  SetFound(false);
  int start = -1;
  if (ApRecordIndex) {
    if (!AOptions.Contains(lxoFromCurrent)) *ApRecordIndex = -1;
    start = *ApRecordIndex;
  } else if (!ALookup) {
    if (!AOptions.Contains(lxoCheckOnly)) {
      CheckBrowseMode();
      DoBeforeScroll();
    }
    if (AOptions.Contains(lxoFromCurrent)) {
      UpdateCursorPos();
      start = FRecordIndex;
    }
    if (!AOptions.Contains(lxoCheckOnly)) CursorPosChanged();
  } else if (AOptions.Contains(lxoFromCurrent)) {
    UpdateCursorPos();
    start = FRecordIndex;
  }
  if (!AOptions.Contains(lxoNoFetchAll)) CheckFetchedAll();
  return start;
}

void TQXDataSet::EndLocate(bool AFound, int APosition, int* ApRecordIndex, TQXDataSetLocateOptions AOptions) {
  SetFound(AFound);
  if (!AFound) return;
  if (ApRecordIndex) {
    *ApRecordIndex = APosition;
  } else if (!AOptions.Contains(lxoCheckOnly)) {
    FRecordIndex = APosition;
    if (APosition != -1)
      Resync({TResyncModeItem::rmExact, TResyncModeItem::rmCenter});
    else
      Resync({TResyncModeItem::rmCenter});
    DoAfterScroll();
  }
}

Variant TQXDataSet::EndLookup(bool AFound, int APosition, int* ApRecordIndex, const String& AResultFields) {
  if (!AFound) return Variant::Null();
  if (ApRecordIndex) *ApRecordIndex = APosition;
  BeginForceRow(FSourceView->GetRows()->GetItemsI(APosition), false, true);
  Variant result;
  try {
    result = GetFieldValues(AResultFields);
  } catch (...) {
    EndForceRow();
    throw;
  }
  EndForceRow();
  return result;
}

// =============================================================================================
// By key values

String TQXDataSet::KeyExpression(const String& AKeyFields, const Variant& AKeyValues,
                                 TQXDataSetLocateOptions AOptions) {
  String expression;
  int pos = 1, index = 0;
  while (pos <= static_cast<int>(AKeyFields.size())) {
    const String name = ExtractFieldName(AKeyFields, pos);
    if (name.empty()) continue;
    const String condition = KeyCondition(name, KeyValue(AKeyValues, index), AOptions.Contains(lxoPartialKey));
    if (index == 0)
      expression = condition;
    else
      expression = (index == 1 ? u"(" + expression + u")" : expression) + u" AND (" + condition + u")";
    ++index;
  }
  return expression;
}

bool TQXDataSet::LocateRecord(const String& AKeyFields, const Variant& AKeyValues, TQXDataSetLocateOptions AOptions,
                              int& APosition) {
  std::vector<TField*> fields;
  try {
    if (!FLocateRow) {
      FLocateRow = FTable->NewRow(false);
      FLocateColumns = std::make_unique<TQXDatSColumnSublist>();
      FLocateKeyFields.clear();
    }
    int pos = 1;
    while (pos <= static_cast<int>(AKeyFields.size())) {
      const String name = ExtractFieldName(AKeyFields, pos);
      if (!name.empty()) fields.push_back(InternalFieldByName(name, u"LocateRecord(AKeyFields)"));
    }
    // The column list is refilled only when the names change. A field without a column (a
    // calculated or lookup one) fails here, before any value is written.
    if (AKeyFields != FLocateKeyFields) {
      FLocateColumns->Fill(FTable, AKeyFields);
      FLocateKeyFields = AKeyFields;
    }
    BeginForceRow(FLocateRow, true, false);
    try {
      for (size_t i = 0; i < fields.size(); ++i) {
        const Variant value = fields.size() == 1 ? KeyValue(AKeyValues, 0)
                                                 : VarArrayGet(AKeyValues, VarArrayLowBound(AKeyValues, 1) + static_cast<int>(i));
        TField* field = fields[i];
        if (VarIsNull(value) || value.IsEmpty())
          field->Clear();
        else if (dynamic_cast<TLargeintField*>(field))
          field->SetAsLargeInt(value.AsInt64());
        else
          field->SetAsVariant(value);
      }
    } catch (...) {
      EndForceRow();
      throw;
    }
    EndForceRow();
  } catch (const EQXException& E) {
    // A name that is not a column of the table: the search goes by expression.
    if (E.GetQXCode() != 2) throw;
    FLocateKeyFields.clear();
    return LocateRecord(KeyExpression(AKeyFields, AKeyValues, AOptions), AOptions, APosition);
  }
  bool found = false;
  FSourceView->Search(FLocateRow, FLocateColumns.get(), nullptr, FLocateColumns->GetCount(),
                      ViewLocateOptions(AOptions), APosition, found);
  return found;
}

bool TQXDataSet::LocateEx(const String& AKeyFields, const Variant& AKeyValues, TQXDataSetLocateOptions AOptions,
                          int* ApRecordIndex) {
  int position = BeginLocate(AOptions, ApRecordIndex);
  const bool found = LocateRecord(AKeyFields, AKeyValues, AOptions, position);
  EndLocate(found, position, ApRecordIndex, AOptions);
  return found;
}

bool TQXDataSet::Locate(const String& AKeyFields, const Variant& AKeyValues, TLocateOptions AOptions) {
  TQXDataSetLocateOptions options;
  if (AOptions.Contains(TLocateOption::loCaseInsensitive)) options.Include(lxoCaseInsensitive);
  if (AOptions.Contains(TLocateOption::loPartialKey)) options.Include(lxoPartialKey);
  return LocateEx(AKeyFields, AKeyValues, options, nullptr);
}

Variant TQXDataSet::LookupEx(const String& AKeyFields, const Variant& AKeyValues, const String& AResultFields,
                             TQXDataSetLocateOptions AOptions, int* ApRecordIndex) {
  if (!GetActive()) return Variant::Null();
  int position = BeginLocate(AOptions, ApRecordIndex, true);
  const bool found = LocateRecord(AKeyFields, AKeyValues, AOptions, position);
  return EndLookup(found, position, ApRecordIndex, AResultFields);
}

Variant TQXDataSet::Lookup(const String& AKeyFields, const Variant& AKeyValues, const String& AResultFields) {
  return LookupEx(AKeyFields, AKeyValues, AResultFields, {}, nullptr);
}

// =============================================================================================
// By expression

bool TQXDataSet::AcceptLocatorRow(TQXDatSMechFilter*, TQXDatSRow* ARow, TQXDatSRowVersion) {
  if (!FLocateEvaluator) return true;
  IQXStanExpressionDataSource* source = FLocateSource;
  source->SetPosition(ARow);
  bool accepted;
  try {
    const Variant value = FLocateEvaluator->Evaluate();
    accepted = !VarIsNull(value) && value.AsBoolean();
  } catch (...) {
    source->SetPosition(nullptr);
    throw;
  }
  source->SetPosition(nullptr);
  return accepted;
}

void TQXDataSet::SetLocator(const String& AExpression, TQXExpressionOptions AOptions) {
  IPtr<IQXStanExpressionEvaluator> evaluator;
  if (!AExpression.empty()) {
    IPtr<IQXStanExpressionParser> parser;
    QXCreateInterface(parser);
    IPtr<IQXStanExpressionDataSource> source =
        MakeIntf<TQXDataSetExpressionDS, IQXStanExpressionDataSource>(this);
    evaluator = parser->Prepare(source.Get(), AExpression, AOptions,
                                TQXParserOptions{TQXParserOption::poCheck}, String());
  }
  if (!FSourceViewLocator) {
    auto* locator = new TQXDatSMechFilter();
    locator->SetLocator(true);
    locator->SetOnFilterRow(TQXFilterRowEvent(this, &TQXDataSet::AcceptLocatorRow));
    FSourceView->GetMechanisms()->Add(locator);
    FSourceViewLocator = locator;
  }
  FLocateEvaluator = evaluator;
  FLocateSource = evaluator ? evaluator->GetDataSource().Get() : nullptr;
  try {
    FSourceViewLocator->SetActive(true);
  } catch (...) {
    DropLocator();
    throw;
  }
}

void TQXDataSet::DropLocator() {
  FLocateEvaluator = nullptr;
  FLocateSource = nullptr;
  if (TQXDatSMechFilter* locator = std::exchange(FSourceViewLocator, nullptr))
    locator->GetView()->GetMechanisms()->Remove(locator);
}

bool TQXDataSet::LocateRecord(const String& AExpression, TQXDataSetLocateOptions AOptions, int& APosition) {
  SetLocator(AExpression, ExpressionOptions(AOptions));
  return FSourceView->Locate(APosition, !AOptions.Contains(lxoBackward), !AOptions.Contains(lxoFromCurrent));
}

bool TQXDataSet::LocateEx(const String& AExpression, TQXDataSetLocateOptions AOptions, int* ApRecordIndex) {
  int position = BeginLocate(AOptions, ApRecordIndex);
  const bool found = LocateRecord(AExpression, AOptions, position);
  EndLocate(found, position, ApRecordIndex, AOptions);
  return found;
}

Variant TQXDataSet::LookupEx(const String& AExpression, const String& AResultFields, TQXDataSetLocateOptions AOptions,
                             int* ApRecordIndex) {
  if (!GetActive()) return Variant::Null();
  int position = BeginLocate(AOptions, ApRecordIndex, true);
  const bool found = LocateRecord(AExpression, AOptions, position);
  return EndLookup(found, position, ApRecordIndex, AResultFields);
}

bool TQXDataSet::FindRecord(bool ARestart, bool AGoForward) {
  int position = BeginLocate({lxoFromCurrent}, nullptr);
  // Unfiltered, the search goes by the filter settings; filtered, the rows shown all pass them,
  // so the next one is the answer (not a row of an earlier expression search).
  TQXExpressionOptions options;
  if (GetFilterOptions().Contains(TFilterOption::foCaseInsensitive)) options.Include(TQXExpressionOption::ekNoCase);
  if (!GetFilterOptions().Contains(TFilterOption::foNoPartialCompare)) options.Include(TQXExpressionOption::ekPartial);
  SetLocator(GetFiltered() ? String() : GetFilter(), options);
  const bool found = FSourceView->Locate(position, AGoForward, ARestart);
  EndLocate(found, position, nullptr, {});
  return found;
}

void TQXDataSet::GotoCurrent(TQXDataSet* ADataSet) {
  CheckBrowseMode();
  CheckFetchedAll();
  ADataSet->CheckActive();
  GotoBookmark(ADataSet->GetBookmark());
}

}  // namespace Quonix
