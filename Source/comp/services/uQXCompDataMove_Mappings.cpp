// The data mover's mappings: destination fields (or text fields) bound to source fields, text
// fields or expressions over the other mappings for one move.
#include <functional>

#include "RtlDBFields.h"
#include "RtlString.h"
#include "uQXCompDataMove.h"
#include "uQXCompDataSet.h"
#include "uQXStanError.h"
#include "uQXStanFactory.h"

namespace Quonix {

namespace {

// An empty string passes, and so does one that starts with a digit. SetAsText therefore stores
// "123" as a source field name rather than a constant, while a space, a dot or a letter outside
// ASCII makes the text an expression.
bool IsPlainName(const String& s) {
  for (WideChar c : s)
    if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_' ||
          c == u'#' || c == u'$'))
      return false;
  return true;
}

// A dataset field's type as the format options of a library dataset convert it.
TQXDataType FieldDataType(TField* AField) {
  // A null field is accepted, so callers can hand over a FindField result unchecked; it gives
  // dtUnknown, as does a field of any other kind of dataset.
  auto* ds = dynamic_cast<TQXDataSet*>(AField ? AField->GetDataSet() : nullptr);
  if (!ds) return TQXDataType::dtUnknown;
  TQXDataType type;
  uint32_t size;
  int32_t prec, scale;
  TQXDataAttributes attrs;
  ds->GetFormatOptions()->FieldDef2ColumnDef(AField, type, size, prec, scale, attrs);
  return type;
}

// A string, memo or blob field's variant setter takes text through SetAsString, an integer
// field's takes integers through SetAsLargeInt, a float field's numbers through SetAsFloat and a
// date-time field's dates through SetAsDateTime.
TQXMappingItem::TDestKind DestKindOf(TField* AField) {
  using K = TQXMappingItem::TDestKind;
  // The first matching class wins, so the order of these tests matters wherever one field class
  // derives from another.
  if (dynamic_cast<TBinaryField*>(AField)) return K::dkBinary;
  if (dynamic_cast<TLargeintField*>(AField)) return K::dkLargeint;
  if (dynamic_cast<TIntegerField*>(AField)) return K::dkInteger;
  if (dynamic_cast<TFloatField*>(AField)) return K::dkFloat;
  if (dynamic_cast<TDateTimeField*>(AField)) return K::dkDateTime;
  if (dynamic_cast<TStringField*>(AField) || dynamic_cast<TBlobField*>(AField)) return K::dkText;
  return K::dkOther;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TQXMappingItemExpressionDS

int TQXMappingItemExpressionDS::GetVarIndex(const String& AName) {
  // Gathers the references that CheckExpressionCycles walks later. An item's reference to itself
  // is left out because GetVarData answers it with the base value and so evaluates nothing
  // further. A name used twice may be listed twice, which the walk tolerates.
  const int i = FMappings->IndexOfName(AName);
  if (i >= 0 && i != FItemIndex) FReferences.push_back(i);
  return i;
}

// An item with an expression has the type of its destination, since that is where the result goes;
// one without has the type of its named source field.
TQXDataType TQXMappingItemExpressionDS::GetVarType(int AIndex) {
  const TQXMappingItem* item = FMappings->GetItems(AIndex);
  TQXDataMove* dm = FMappings->GetDataMove();
  if (!item->GetSourceExpression().empty()) {
    if (item->GetDestTextField()) return item->GetDestTextField()->GetExpressionDataType();
    if (item->GetDestField()) return FieldDataType(item->GetDestField());
    // Not bound yet (a later item): looked up by name.
    const String& name = item->GetDestinationFieldName();
    if (dm->GetDestinationKind() == TQXDataSourceKind::skText) {
      if (TQXTextField* f = dm->GetTextDataDef()->GetFields()->FindField(name)) return f->GetExpressionDataType();
    } else if (dm->GetDestination()) {
      return FieldDataType(dm->GetDestination()->FindField(name));
    }
    return TQXDataType::dtUnknown;
  }
  const String& src = item->GetSourceFieldName();
  // An item without a source name is bound by position in Prepare, but there is no name to look up
  // here, so its type stays unknown.
  if (src.empty()) return TQXDataType::dtUnknown;
  if (dm->GetSourceKind() == TQXDataSourceKind::skText) {
    if (TQXTextField* f = dm->GetTextDataDef()->GetFields()->FindField(src)) return f->GetExpressionDataType();
    return TQXDataType::dtUnknown;
  }
  return dm->GetSource() ? FieldDataType(dm->GetSource()->FindField(src)) : TQXDataType::dtUnknown;
}

// The item's own name stands for its raw source value, which keeps a self reference from
// recursing. If PRICE has the expression PRICE * 2 and its source holds 10, the result is 20. Any
// other name gives that item's final value, with its expression evaluated.
Variant TQXMappingItemExpressionDS::GetVarData(int AIndex) {
  const TQXMappingItem* item = FMappings->GetItems(AIndex);
  return AIndex == FItemIndex ? item->GetItemBaseValue() : item->GetItemValue();
}

void TQXMappingItemExpressionDS::SetVarData(int AIndex, const Variant& AValue) {
  FMappings->GetItems(AIndex)->SetSourceValue(AValue);
}

// Raises for every index: the mappings offer no aggregates to expressions.
Variant TQXMappingItemExpressionDS::GetSubAggregateValue(int AIndex) { QXDataMoveError(303); }

int TQXMappingItemExpressionDS::GetRowNum() { return FMappings->GetDataMove()->GetReadCount(); }

String TQXMappingItemExpressionDS::GetDatabase() {
  TQXDataMove* dm = FMappings->GetDataMove();
  return dm->GetSourceKind() == TQXDataSourceKind::skText ? dm->GetTextFileName() : String();
}

// ---------------------------------------------------------------------------------------------
// TQXMappingItem

TQXMappingItem::~TQXMappingItem() { Unprepare(); }

TQXMappings* TQXMappingItem::GetMappings() const { return static_cast<TQXMappings*>(GetCollection()); }

// Copies only the three texts that define the mapping. Bindings and values stay behind, so the
// target has to be prepared before it can move anything.
void TQXMappingItem::Assign(TPersistent* ASource) {
  auto* src = dynamic_cast<TQXMappingItem*>(ASource);
  if (!src) return inherited::Assign(ASource);
  FDestinationFieldName = src->FDestinationFieldName;
  FSourceFieldName = src->FSourceFieldName;
  FSourceExpression = src->FSourceExpression;
}

String TQXMappingItem::GetDisplayName() const {
  const String& src = FSourceFieldName.empty() ? FSourceExpression : FSourceFieldName;
  if (src.empty() && FDestinationFieldName.empty()) return inherited::GetDisplayName();
  return src + u"->" + FDestinationFieldName;
}

// Writes the form SetAsText reads: ID from ID gives "ID", and A from the expression B+1 gives
// "A=B+1". When both a source field and an expression are set, only the field name appears.
String TQXMappingItem::GetAsText() const {
  const String& src = FSourceFieldName.empty() ? FSourceExpression : FSourceFieldName;
  return src == FDestinationFieldName ? FDestinationFieldName : FDestinationFieldName + u"=" + src;
}

void TQXMappingItem::SetAsText(const String& AValue) {
  // Only the first equals sign separates, so "FLAG=A=B" gives the destination FLAG and the
  // expression A=B. Without one, the same text serves as both destination and source.
  const size_t eq = AValue.find(u'=');
  FDestinationFieldName = eq == String::npos ? AValue : AValue.substr(0, eq);
  String src = eq == String::npos ? AValue : AValue.substr(eq + 1);
  if (IsPlainName(src)) {
    FSourceFieldName = src;
    FSourceExpression.clear();
  } else {
    FSourceExpression = src;
    FSourceFieldName.clear();
  }
}

// The value before any expression: the one held by the item for a text source, or the source
// field's current one for a dataset. An unbound item gives Null.
Variant TQXMappingItem::GetItemBaseValue() const {
  if (FSourceTextField) return FSourceValue;
  if (FSourceField) return FSourceField->GetValue();
  return Variant::Null();
}

Variant TQXMappingItem::GetItemValue() const {
  return FSourceEvaluator ? FSourceEvaluator->Evaluate() : GetItemBaseValue();
}

// Binds the destination first, because its position is the fallback for finding the source. An
// error leaves the item partly bound; TQXMappings::Prepare then unprepares all items.
void TQXMappingItem::Prepare() {
  TQXDataMove* dm = GetMappings()->GetDataMove();
  TQXTextFields* text = dm->GetTextDataDef()->GetFields();
  const int index = GetIndex();
  int position;
  if (dm->GetDestinationKind() == TQXDataSourceKind::skText) {
    if (!FDestinationFieldName.empty())
      FDestTextField = text->FieldByName(FDestinationFieldName);
    else if (index < text->GetCount())
      FDestTextField = text->GetItems(index);
    else
      QXDataMoveError(600, {FDestinationFieldName});
    // The position is that of the destination field, not of the item. If item 0 names the fourth
    // destination field and no source, it reads the fourth source field.
    position = FDestTextField->GetIndex();
  } else {
    TQXDataSet* dest = dm->GetDestination();
    if (!dest) QXDataMoveError(602);
    FDestField = FDestinationFieldName.empty() ? dest->GetFields()->GetFields(index)
                                               : dest->GetFields()->FieldByName(FDestinationFieldName);
    position = FDestField->GetIndex();
    FDestKind = DestKindOf(FDestField);
    FInKey = FDestField->GetProviderFlags().Contains(TProviderFlag::pfInKey);
    // An identity column is recognised either by its field class or by the attribute of its
    // dataset column, and it counts only when poIdentityInsert is set.
    bool autoInc = dynamic_cast<TQXAutoIncField*>(FDestField) != nullptr;
    if (!autoInc)
      if (TQXDatSColumn* col = dest->GetFieldColumn(FDestField))
        autoInc = col->GetAttributes().Contains(TQXDataAttribute::caAutoInc);
    FIsIdentity = dm->GetOptions().Contains(TQXDataMoveOption::poIdentityInsert) && autoInc;
  }

  if (!FSourceExpression.empty()) {
    IPtr<IQXStanExpressionParser> parser;
    QXCreateInterface(parser);
    // The interface reference holds the data source for as long as the evaluator needs it, while
    // FExpressionDS gives the cycle check access to the collected references.
    FExpressionDS = new TQXMappingItemExpressionDS(GetMappings(), index);
    FExpressionDSIntf = IPtr<IQXStanExpressionDataSource>(FExpressionDS);
    FSourceEvaluator = parser->Prepare(FExpressionDS, FSourceExpression, {},
                                       {TQXParserOption::poDefaultExpr}, String());
  }

  const bool fromText = dm->GetSourceKind() == TQXDataSourceKind::skText;
  TDataSet* src = dm->GetSource();
  // The source is bound even when there is an expression, since the expression may read the item's
  // own base value. Such an item therefore also needs a source field at its position: position 5
  // with five source fields raises error 608.
  if (!FSourceFieldName.empty()) {
    if (fromText)
      FSourceTextField = text->FieldByName(FSourceFieldName);
    else if (src)
      FSourceField = src->GetFields()->FieldByName(FSourceFieldName);
    else
      QXDataMoveError(601);
  } else if (fromText && position < text->GetCount()) {
    FSourceTextField = text->GetItems(position);
  } else if (!fromText && src && position < src->GetFields()->GetCount()) {
    FSourceField = src->GetFields()->GetFields(position);
  } else {
    QXDataMoveError(608, {FDestinationFieldName});
  }
}

// Drops everything Prepare bound but keeps the names and the expression, so the item can be
// prepared again. The evaluator is released before the data source it reads from.
void TQXMappingItem::Unprepare() {
  FDestField = nullptr;
  FDestKind = TDestKind::dkOther;
  FDestTextField = nullptr;
  FSourceField = nullptr;
  FSourceTextField = nullptr;
  FSourceEvaluator = nullptr;
  FExpressionDSIntf = nullptr;
  FExpressionDS = nullptr;
  FDestValue = Variant();
  FSourceValue = Variant();
}

// Needs a bound destination field. An auto-increment field has its own switch; any other identity
// field must be made writable and be included in updates, with its remaining provider flags kept.
void TQXMappingItem::EnableIdentityWriting() {
  if (auto* f = dynamic_cast<TQXAutoIncField*>(FDestField)) {
    f->SetIdentityInsert(true);
    return;
  }
  FDestField->SetReadOnly(false);
  TProviderFlags flags = FDestField->GetProviderFlags();
  flags.Include(TProviderFlag::pfInUpdate);
  FDestField->SetProviderFlags(flags);
}

void TQXMappingItem::Move() {
  if (FDestTextField) {
    // For a text destination the value is only kept in FDestValue; no field is written here.
    FDestValue = GetItemValue();
    return;
  }
  if (!FDestField) return;
  if (FSourceField && !FSourceEvaluator) {
    // A null source does not switch on identity writing, so the column is not opened for an
    // explicit value that isn't there.
    if (FIsIdentity && !FSourceField->GetIsNull()) EnableIdentityWriting();
    FDestField->Assign(FSourceField);
    return;
  }
  // A value read from the text is written from where it is held, an expression's result from
  // its own copy.
  const Variant evaluated = FSourceEvaluator ? FSourceEvaluator->Evaluate() : Variant();
  // With neither an evaluator nor a text source, this refers to an empty Variant, and the
  // destination is cleared below.
  const Variant& v = FSourceEvaluator || !FSourceTextField ? evaluated : FSourceValue;
  if (v.IsNull() || v.IsEmpty()) {
    FDestField->Clear();
    return;
  }
  if (FIsIdentity) EnableIdentityWriting();
  // The typed setter a field's variant setter would pick for the value's type, called directly:
  // the same conversions and errors, without the value going through the variant layer.
  const TVarType type = v.VarType();
  const bool integer = type == varInteger || type == varInt64;
  switch (FDestKind) {
    case TDestKind::dkBinary:
      // Bytes read from text stay bytes; text goes in as it is.
      if (VarIsArray(v))
        FDestField->SetAsBytes(VarArrayToBytes(v));
      else
        FDestField->SetAsString(VarToStr(v));
      return;
    case TDestKind::dkLargeint:
      // A signed field converts a value of any type through AsInt64; an unsigned one goes on to
      // SetValue.
      if (!static_cast<TLargeintField*>(FDestField)->GetUnsigned()) return FDestField->SetAsLargeInt(v.AsInt64());
      break;
    case TDestKind::dkInteger:
      if (integer) return FDestField->SetAsLargeInt(v.AsInt64());
      break;
    case TDestKind::dkFloat:
      // Integers are widened here, so 7 is stored as 7.0; text and other types take the general
      // setter below.
      if (type == varDouble || integer) return FDestField->SetAsFloat(v.AsDouble());
      break;
    case TDestKind::dkDateTime:
      if (type == varDate) return FDestField->SetAsDateTime(v.AsDateTime());
      break;
    case TDestKind::dkText:
      if (type == varUString) return FDestField->SetAsString(v.StrRef());
      break;
    case TDestKind::dkOther:
      break;
  }
  FDestField->SetValue(v);
}

const TPropTable& TQXMappingItem::StaticPropTable() {
  using T = TQXMappingItem;
  static const TPropTable table = [] {
    TPropTable t;
    TPropTableBuilder<T>(t)
        .Prop(u"SourceFieldName", &T::GetSourceFieldName, &T::SetSourceFieldName)
        .Prop(u"SourceExpression", &T::GetSourceExpression, &T::SetSourceExpression)
        .Prop(u"DestinationFieldName", &T::GetDestinationFieldName, &T::SetDestinationFieldName);
    return t;
  }();
  return table;
}

// ---------------------------------------------------------------------------------------------
// TQXMappings

TQXMappings::TQXMappings(TQXDataMove* ADataMove)
    : TOwnedCollection(ADataMove, TQXMappingItem::StaticClass()), FDataMove(ADataMove) {}

TQXMappingItem* TQXMappings::Add(const String& AText) {
  TQXMappingItem* item = Add();
  item->SetAsText(AText);
  return item;
}

// Each string of a list becomes one mapping in the form SetAsText reads, replacing the present
// ones. Other sources go to the inherited method.
void TQXMappings::Assign(TPersistent* ASource) {
  auto* list = dynamic_cast<TStrings*>(ASource);
  if (!list) return TCollection::Assign(ASource);
  WithinUpdate(*this, [&] {
    Clear();
    for (int i = 0; i < list->GetCount(); ++i) Add(list->GetStrings(i));
  });
}

// Replaces the mappings with ones derived from the fields. Between two datasets, destination
// fields without a namesake in the source are skipped. When one side is text, every destination
// field gets a mapping, and text to text leaves the list empty.
void TQXMappings::AddAll() {
  using K = TQXDataSourceKind;
  const K sk = FDataMove->GetSourceKind(), dk = FDataMove->GetDestinationKind();
  TDataSet* src = FDataMove->GetSource();
  TQXDataSet* dest = FDataMove->GetDestination();
  TQXTextFields* text = FDataMove->GetTextDataDef()->GetFields();
  const auto add = [this](const String& ADest, const String& ASource) {
    TQXMappingItem* item = Add();
    item->SetDestinationFieldName(ADest);
    item->SetSourceFieldName(ASource);
  };
  WithinUpdate(*this, [&] {
    Clear();
    if (sk == K::skDataSet && dk == K::skDataSet) {
      if (!src || !dest) return;
      // Both datasets are opened first so that their fields can be listed.
      src->Open();
      dest->Open();
      for (int i = 0; i < dest->GetFields()->GetCount(); ++i) {
        const String& name = dest->GetFields()->GetFields(i)->GetFieldName();
        if (TField* f = src->GetFields()->FindField(name)) add(name, f->GetFieldName());
      }
    } else if (sk == K::skDataSet && dk == K::skText) {
      if (!src) return;
      src->Open();
      for (int i = 0; i < text->GetCount(); ++i) {
        const String& name = text->GetItems(i)->GetFieldName();
        TField* f = src->GetFields()->FindField(name);
        // An empty source name makes Prepare bind by position. With text fields ID and NOTE and
        // source fields ID and MEMO, NOTE finds no namesake and takes MEMO, the second field.
        add(name, f ? f->GetFieldName() : String());
      }
    } else if (sk == K::skText && dk == K::skDataSet) {
      if (!dest) return;
      dest->Open();
      for (int i = 0; i < dest->GetFields()->GetCount(); ++i) {
        const String& name = dest->GetFields()->GetFields(i)->GetFieldName();
        TQXTextField* f = text->FindField(name);
        add(name, f ? f->GetFieldName() : String());
      }
    }
  });
}

void TQXMappings::Prepare() {
  TQXTextFields* text = FDataMove->GetTextDataDef()->GetFields();
  const bool overText = FDataMove->GetSourceKind() == TQXDataSourceKind::skText ||
                        FDataMove->GetDestinationKind() == TQXDataSourceKind::skText;
  try {
    // The text fields must exist before the mappings, because AddAll and the items look them up.
    // The two flags record what was generated here, so that Unprepare removes just that.
    if (overText && text->GetCount() == 0) {
      text->AddAll();
      FAddedTextFields = true;
    }
    if (GetCount() == 0) {
      AddAll();
      FAddedMappings = true;
    }
    for (int i = 0; i < GetCount(); ++i) GetItems(i)->Prepare();
    // Runs after all items are prepared, since preparing an expression is what collects its
    // references.
    CheckExpressionCycles();
  } catch (...) {
    Unprepare();
    throw;
  }
}

void TQXMappings::CheckExpressionCycles() const {
  // Depth-first over "evaluating item i reads the value of item j"; only items with an expression
  // evaluate anything further. A back edge is a cycle, which would recurse without end.
  const int n = GetCount();
  std::vector<int> state(static_cast<size_t>(n), 0);  // 0 new, 1 on the path, 2 done
  std::function<void(int)> visit = [&](int i) {
    state[static_cast<size_t>(i)] = 1;
    if (const TQXMappingItemExpressionDS* ds = GetItems(i)->FExpressionDS)
      for (int j : ds->GetReferences()) {
        if (!GetItems(j)->FExpressionDS) continue;
        // With A=B+1 and B=A+1, visiting A leads to B, which refers back to A while A is still on
        // the path, so error 610 names both.
        if (state[static_cast<size_t>(j)] == 1) QXDataMoveError(610, {GetItems(j)->GetDisplayName(), GetItems(i)->GetDisplayName()});
        if (state[static_cast<size_t>(j)] == 0) visit(j);
      }
    // Marking the item done lets several expressions share a reference: if A and B both read D, D
    // is visited once and is not taken for a cycle.
    state[static_cast<size_t>(i)] = 2;
  };
  for (int i = 0; i < n; ++i)
    if (state[static_cast<size_t>(i)] == 0) visit(i);
}

// The items let go of their bindings before the generated text fields they point to are cleared.
// Mappings and text fields that existed before Prepare are kept, and with the flags reset a second
// call clears nothing more.
void TQXMappings::Unprepare() {
  for (int i = 0; i < GetCount(); ++i) GetItems(i)->Unprepare();
  if (FAddedMappings) Clear();
  if (FAddedTextFields) FDataMove->GetTextDataDef()->GetFields()->Clear();
  FAddedMappings = false;
  FAddedTextFields = false;
}

// The order of the items does not affect expression results, because a reference is worked out
// from source values and not from destination fields already written.
void TQXMappings::Move(bool AKeysOnly) {
  for (int i = 0; i < GetCount(); ++i)
    if (!AKeysOnly || GetItems(i)->GetInKey()) GetItems(i)->Move();
}

// Ignores case and returns the first match, so of two mappings to the same destination an
// expression sees only the earlier one.
int TQXMappings::IndexOfName(const String& AName) const {
  for (int i = 0; i < GetCount(); ++i)
    if (SameText(GetItems(i)->GetDestinationFieldName(), AName)) return i;
  return -1;
}

}  // namespace Quonix
