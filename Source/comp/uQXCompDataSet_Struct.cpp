// TQXDataSet: the local table from field definitions, field definitions from the table, the
// column map, the exchange of attributes between fields and columns, and the check constraints
// made from the host's constraint properties.
#include "uQXCompDataSet.h"

#include "RtlFormat.h"
#include "uQXStanError.h"
#include "uQXStanUtil.h"

namespace Quonix {

using enum TQXDataSetFlag;
using A = TQXDataAttribute;
using DT = TQXDataType;

namespace {

// Marks the names InitColumnsFromFieldDefs makes up for nested data. For a table Orders with a
// structured column Items, it asks for the child table "_QX_#Orders#Items", the back-reference
// column "_QX_#Items" and the relation "_QX_#Orders#Items"; BuildUniqueName has the last word on
// each.
const String C_NestedPrefix = u"_QX_#";

// Compares ordinals, both ends included, so the results depend on the order in which TQXDataType
// declares its values. A type inserted between two bounds used here changes what counts as nested
// or searchable.
bool InRange(DT AType, DT AFirst, DT ALast) { return Ord(AType) >= Ord(AFirst) && Ord(AType) <= Ord(ALast); }
bool IsNestedType(DT AType) { return InRange(AType, DT::dtRowSetRef, DT::dtArrayRef); }
bool IsRowOrArray(DT AType) { return AType == DT::dtRowRef || AType == DT::dtArrayRef; }

// Runs AStep for every name of a ";"-separated list.
template <class F>
void ForEachName(const String& AList, F AStep) {
  // Positions are 1-based and QXExtractFieldName moves pos past the name it returns, which ends
  // the loop. Empty parts, as in "A;;B", are passed over.
  int pos = 1;
  while (pos <= static_cast<int>(AList.size())) {
    String name = QXExtractFieldName(AList, pos);
    if (!name.empty()) AStep(name);
  }
}

}  // namespace

// =============================================================================================
// Creating the table

void TQXDataSet::CheckTable() {
  // A missing table is made only while the dataset is closed or opening. In other states, or when
  // there is neither a field nor a definition to make it from, the call ends in error 206.
  const TDataSetState state = GetState();
  if (!FTable && (state == TDataSetState::dsInactive || state == TDataSetState::dsOpening)) {
    DoDefineDatSManager();
    if (FTable) FTable->Setup(GetOptionsIntf());
  }
  if (!FTable) DSError(206, {GetDisplayName()});
}

// With neither fields nor definitions this does nothing and FTable stays null, which CheckTable
// then reports.
void TQXDataSet::DoDefineDatSManager() {
  if (GetFields()->GetCount() > 0 || GetFieldDefs()->GetCount() > 0) InitTable(true);
}

// Makes a table, names it, puts it into the manager if there is one, and attaches it to the
// dataset. With AUseFieldDefs the columns come from the definitions, which are first derived from
// the fields if the list is empty; without it the attached table has no columns yet.
void TQXDataSet::InitTable(bool AUseFieldDefs) {
  if (AUseFieldDefs && GetFieldDefs()->GetCount() == 0) InitFieldDefsFromFields();
  auto* table = new TQXDatSTable();
  // The method holds a reference of its own while the table is being filled and gives it up on
  // both ways out: in the handler after an error, and at the end after AttachTable.
  table->CountRef(1);
  try {
    table->Setup(GetOptionsIntf());
    TQXDatSManager* manager = GetDatSManager();
    if (manager) {
      // Stored relations name their tables: a nameless table's nested rows would not find their
      // parents when loaded again.
      table->SetName(manager->GetTables()->BuildUniqueName(GetName().empty() ? String(u"Table") : GetName()));
      manager->GetTables()->Add(table);
    } else {
      table->SetName(GetName());
    }
    if (AUseFieldDefs) InitColumnsFromFieldDefs(GetFieldDefs(), table, manager);
  } catch (...) {
    table->RemRef();
    throw;
  }
  // Attaching comes before RemRef, so the table is not let go before the dataset has taken it
  // over.
  AttachTable(table, nullptr);
  table->RemRef();
}

// Makes one column for each definition, in order, and calls itself for the child definitions of
// nested types. For A (integer), B (dataset), C (string) with a manager, A and B join the table
// together, then B's child table is built, and C joins with the final AddColumns. Without a
// manager a nested column is still made, but gets no child table or relation.
void TQXDataSet::InitColumnsFromFieldDefs(TFieldDefs* ADefs, TQXDatSTable* ATable, TQXDatSManager* AManager) {
  ATable->Setup(GetOptionsIntf());
  TQXFormatOptions* format = GetFormatOptions();
  TQXBottomUpdateOptions* update = GetUpdateOptions();
  const String& autoIncFields = update->GetAutoIncFields();
  const String& keyFields = update->GetKeyFields();
  TQXDatSColumnList* columns = ATable->GetColumns();
  // The columns join the table together (one change heard), up to each that needs its own
  // child table.
  std::vector<std::unique_ptr<TQXDatSColumn>> pending;
  pending.reserve(static_cast<size_t>(ADefs->GetCount()));
  for (int i = 0; i < ADefs->GetCount(); ++i) {
    TFieldDef* def = ADefs->GetItems(i);
    DT type;
    uint32_t size;
    int32_t prec, scale;
    TQXDataAttributes attrs;
    format->FieldDef2ColumnDef(def, type, size, prec, scale, attrs);
    const TFieldAttributes defAttrs = def->GetAttributes();
    const auto put = [&](A AAttr, bool AOn) { AOn ? attrs.Include(AAttr) : attrs.Exclude(AAttr); };
    // Overrides whatever FieldDef2ColumnDef set for nulls: the definition's required flag decides
    // in both directions. The searchable attribute below is forced the same way, off for the
    // reference types and on for the others.
    put(A::caAllowNull, !defAttrs.Contains(TFieldAttribute::faRequired));
    if (defAttrs.Contains(TFieldAttribute::faReadonly)) attrs.Include(A::caReadOnly);
    if (defAttrs.Contains(TFieldAttribute::faHiddenCol)) attrs.Include(A::caInternal);
    if (defAttrs.Contains(TFieldAttribute::faUnNamed)) attrs.Include(A::caUnnamed);
    attrs.Include(def->GetInternalCalcField() ? A::caCalculated : A::caBase);
    put(A::caSearchable, !InRange(type, DT::dtRowSetRef, DT::dtArrayRef));
    // Auto-increment comes either from the definition's type or from its name being listed in the
    // AutoIncFields option.
    const bool autoInc = def->GetDataType() == TFieldType::ftAutoInc ||
                         (!autoIncFields.empty() && QXFieldInFieldNames(autoIncFields, def->GetName()));
    if (autoInc) {
      // Has to follow the required test above: a required auto-increment definition lost
      // caAllowNull there and gets it back here, so a row can exist before its number is known.
      attrs.Include(A::caAllowNull);
      attrs.Include(A::caAutoInc);
    }

    auto owned = std::make_unique<TQXDatSColumn>();
    // The plain pointer stays valid when ownership moves to pending and then to the table, because
    // only the owner changes and not the column's place in memory. The nested part below still
    // uses it.
    TQXDatSColumn* col = owned.get();
    col->SetName(def->GetName());
    col->SetDataType(type);
    col->SetSize(size);
    col->SetPrecision(prec);
    col->SetScale(scale);
    col->SetAttributes(attrs);
    if (autoInc) col->SetAutoIncrement(true);
    if (!keyFields.empty() && QXFieldInFieldNames(keyFields, def->GetName())) {
      // The options are read, extended and written back, so those the column already has are kept.
      TQXDataOptions options = col->GetOptions();
      options.Include(TQXDataOption::coInKey);
      col->SetOptions(options);
    }
    // DescribeColumn reads this number back: a calculated column counts as an internal calculated
    // field only if its source ID is 0 or less.
    col->SetSourceID(def->GetFieldNo());
    pending.push_back(std::move(owned));

    if (!IsNestedType(type) || !AManager) continue;
    // The nested column is the last one pending, so it is in its table before the child table and
    // the relation are built on it.
    columns->AddColumns(std::move(pending));
    // The vector is used again after having been moved from, so it is brought into a known empty
    // state first.
    pending.clear();
    // A structured, array or dataset definition: its parts go into a child table, whose rows
    // point back at their parent row through a column of their own.
    auto* child = new TQXDatSTable();
    child->CountRef(1);
    try {
      child->Setup(GetOptionsIntf());
      child->SetName(AManager->GetTables()->BuildUniqueName(C_NestedPrefix + ATable->GetName() + u"#" + col->GetName()));
      AManager->GetTables()->Add(child);
    } catch (...) {
      child->RemRef();
      throw;
    }
    InitColumnsFromFieldDefs(def->GetChildDefs(), child, AManager);
    TQXDatSColumnList* childColumns = child->GetColumns();
    TQXDatSColumn* parentRef =
        childColumns->Add(childColumns->BuildUniqueName(C_NestedPrefix + col->GetName()), DT::dtParentRowRef);
    // The back reference takes over the parent column's attributes, but is internal and not
    // searchable. Being internal keeps it out of AddTableDesc, RenewTableMap and the part count in
    // DescribeColumn, so it gets no definition and no field number.
    TQXDataAttributes refAttrs = attrs;
    refAttrs.Exclude(A::caSearchable);
    refAttrs.Include(A::caInternal);
    parentRef->SetAttributes(refAttrs);
    TQXDatSRelationList* relations = AManager->GetRelations();
    relations->Add(relations->BuildUniqueName(C_NestedPrefix + ATable->GetName() + u"#" + col->GetName()), col,
                   parentRef, true, false);
  }
  // Adds what came after the last nested column. The list is empty if there were no definitions or
  // the last one got a child table.
  columns->AddColumns(std::move(pending));
}

// =============================================================================================
// Field definitions and the column map

void TQXDataSet::ResetColumnMap() {
  // The cached field and column pair has to go along with the map, or GetFieldColumn and
  // GetColumnField would go on answering from a column the map no longer holds.
  FColumns.clear();
  ClearFieldColumnCache();
}

// Works in up to two passes. The first only compares the definitions with the table and fills the
// column map on the way; if something differs, the definitions are cleared and made again from the
// table. Without a table both the definitions and the map end up empty.
void TQXDataSet::InternalInitFieldDefs() {
  ResetColumnMap();
  TFieldDefs* defs = GetFieldDefs();
  int fieldNo = 1;
  std::vector<int32_t> path;
  // Definitions that already describe the table (those it was made from) stay as they are: only
  // the column map is made.
  if (FTable && defs->GetCount() > 0 && AddTableDesc(FTable, defs, fieldNo, path, true)) {
    // AddTableDesc makes room for internal columns too, though they get no number. With 5 columns,
    // one of them internal, the map grows to 5 slots, the numbers 1 to 4 are given out and fieldNo
    // ends at 5, so the map is cut to 4. RenewColumnMap relies on this exact size.
    FColumns.resize(static_cast<size_t>(fieldNo - 1));
    return;
  }
  // A failed comparison stops midway and leaves a partly filled map, so the second pass has to
  // start from an empty one with number and path set back.
  ResetColumnMap();
  defs->Clear();
  if (!FTable) return;
  fieldNo = 1;
  path.clear();
  AddTableDesc(FTable, defs, fieldNo, path, false);
  FColumns.resize(static_cast<size_t>(fieldNo - 1));
}

// What a column's definition is made of.
struct TQXDataSet::TColumnFieldDef {
  String Name;
  TFieldType Type = TFieldType::ftUnknown;
  // For row and array columns this is the number of visible columns in the nested table, not a
  // length.
  int Size = 0;
  int Precision = 0;
  bool InternalCalc = false;
  TFieldAttributes Attributes;
};

// Walks the visible columns of one table. The position counts within this table and its definition
// list, while AFieldNo runs on through nested tables. With AKeep nothing is added, and false means
// that the definitions do not match; the walk stops at the first difference.
bool TQXDataSet::AddTableDesc(TQXDatSTable* ATable, TFieldDefs* ADefs, int& AFieldNo, std::vector<int32_t>& APath,
                              bool AKeep) {
  // The walk reads the columns' own attributes, not those the fields would make of them.
  IPtr<IQXDatSTableMetadataCallback> callback = ATable->GetMetadataCallback();
  // The local pointer holds the callback while it is detached. It is put back on the normal way
  // out and after an exception, so the table does not lose it.
  ATable->SetMetadataCallback(nullptr);
  bool described = true;
  try {
    TQXDatSColumnList* columns = ATable->GetColumns();
    FColumns.resize(FColumns.size() + static_cast<size_t>(columns->GetCount()));
    int position = 0;
    for (int i = 0; described && i < columns->GetCount(); ++i) {
      TQXDatSColumn* col = columns->GetItemsI(i);
      if (!col->GetAttributes().Contains(A::caInternal))
        described = AddFieldDesc(col, ADefs, position++, AFieldNo, APath, AKeep);
    }
    // Catches surplus definitions: with 3 visible columns and 4 definitions each column finds its
    // match, but position ends at 3. Too few definitions are already refused by AddFieldDesc.
    if (AKeep && position != ADefs->GetCount()) described = false;
  } catch (...) {
    ATable->SetMetadataCallback(callback.Get());
    throw;
  }
  ATable->SetMetadataCallback(callback.Get());
  return described;
}

// Works out the definition a column should have without changing the list, so AddFieldDesc can use
// the result both to compare and to create.
TQXDataSet::TColumnFieldDef TQXDataSet::DescribeColumn(TQXDatSColumn* AColumn, TFieldDefs* ADefs, int APosition) {
  TColumnFieldDef desc;
  // A repeated name gets the first free "<name>_<n>" among the definitions before its own. Names
  // are unique in the list: a definition already in the place with exactly the name has it.
  desc.Name = AColumn->GetName();
  const bool inPlace = APosition < ADefs->GetCount() && !desc.Name.empty() &&
                       ADefs->GetItems(APosition)->GetName() == desc.Name;
  // The first turn tests the plain name and later turns the numbered ones. Three columns named ID
  // become ID, ID_1 and ID_2. A definition found at or after this position does not count as
  // taking the name.
  for (int n = 1; !inPlace; ++n) {
    const TFieldDef* taken = ADefs->FindDef(desc.Name);
    if (!taken || taken->GetIndex() >= APosition) break;
    desc.Name = Format(u"%s_%d", {AColumn->GetName(), n});
  }

  uint32_t size;
  int32_t prec, scale;
  const DT type = AColumn->GetDataType();
  const TQXDataAttributes attrs = AColumn->GetAttributes();
  GetFormatOptions()->ColumnDef2FieldDef(type, AColumn->GetSize(), AColumn->GetPrecision(), AColumn->GetScale(), attrs,
                                         desc.Type, size, prec, scale);
  // For the BCD types Size means the number of decimals. If the conversion gives size 0 and scale
  // 4, Size becomes 4.
  if ((desc.Type == TFieldType::ftBCD || desc.Type == TFieldType::ftFMTBcd) && size == 0 && scale > 0)
    size = static_cast<uint32_t>(scale);
  // The size given by the conversion is dropped and the visible parts are counted. A structure of
  // 3 parts plus its internal back reference gives 3; without a nested table the size stays 0.
  if (IsRowOrArray(type)) {
    size = 0;
    if (TQXDatSTable* nested = AColumn->GetNestedTable()) {
      TQXDatSColumnList* nestedColumns = nested->GetColumns();
      for (int i = 0; i < nestedColumns->GetCount(); ++i)
        if (!nestedColumns->GetItemsI(i)->GetAttributes().Contains(A::caInternal)) ++size;
    }
  }
  // In this mode the types listed below report Size 0, whatever size the column has.
  if (GetFormatOptions()->GetDataSnapCompatibility()) {
    using enum TFieldType;
    switch (desc.Type) {
      case ftBlob: case ftMemo: case ftGraphic: case ftFmtMemo: case ftDBaseOle: case ftTypedBinary: case ftOraBlob:
      case ftOraClob: case ftWideMemo:
        size = 0;
        break;
      default: break;
    }
  }
  desc.Size = static_cast<int>(size);
  desc.Precision = prec;
  // A calculated column with a positive source ID is described as an ordinary data column.
  desc.InternalCalc = attrs.Contains(A::caCalculated) && AColumn->GetSourceID() <= 0;
  if (!attrs.Contains(A::caAllowNull)) desc.Attributes.Include(TFieldAttribute::faRequired);
  // Read-only shows in the definition only while the option asks for the check. If the option
  // changes, a read-only column no longer matches its old definition, and InternalInitFieldDefs
  // builds the list anew.
  if (attrs.Contains(A::caReadOnly) && GetUpdateOptions()->GetCheckReadOnly())
    desc.Attributes.Include(TFieldAttribute::faReadonly);
  if (attrs.Contains(A::caInternal)) desc.Attributes.Include(TFieldAttribute::faHiddenCol);
  if (attrs.Contains(A::caUnnamed)) desc.Attributes.Include(TFieldAttribute::faUnNamed);
  if (attrs.Contains(A::caFixedLen)) desc.Attributes.Include(TFieldAttribute::faFixed);
  return desc;
}

// Checks or creates the definition of one column, enters the column in the map, then goes down
// into its parts. Numbers are given depth first: for A, R(x, y), B they are A 1, R 2, x 3, y 4, B
// 5, and number n lives in slot n - 1.
bool TQXDataSet::AddFieldDesc(TQXDatSColumn* AColumn, TFieldDefs* ADefs, int APosition, int& AFieldNo,
                              std::vector<int32_t>& APath, bool AKeep) {
  // Has to run before a new definition is added, since the search for a free name looks at the
  // definitions already in the list.
  const TColumnFieldDef desc = DescribeColumn(AColumn, ADefs, APosition);
  // Only rows and arrays are walked into. A dataset column stays a single field, and the columns
  // of its child table get no numbers here.
  TQXDatSTable* nested = IsRowOrArray(AColumn->GetDataType()) ? AColumn->GetNestedTable() : nullptr;
  TFieldDef* def;
  if (AKeep) {
    // The definition in its place must be the one the column would make, children and all.
    if (APosition >= ADefs->GetCount()) return false;
    def = ADefs->GetItems(APosition);
    // Every property DescribeColumn works out has to agree. Child definitions are refused as well
    // where there is no nested table to compare them with.
    if (def->GetName() != desc.Name || def->GetDataType() != desc.Type || def->GetSize() != desc.Size ||
        def->GetPrecision() != desc.Precision || def->GetInternalCalcField() != desc.InternalCalc ||
        def->GetAttributes() != desc.Attributes || (!nested && def->HasChildDefs() && def->GetChildDefs()->GetCount() > 0))
      return false;
    // A kept definition is still renumbered, because the slot filled below is found through this
    // number.
    def->SetFieldNo(AFieldNo);
  } else {
    def = ADefs->AddFieldDef();
    def->SetName(desc.Name);
    def->SetFieldNo(AFieldNo);
    def->SetDataType(desc.Type);
    def->SetSize(desc.Size);
    if (desc.Precision != 0) def->SetPrecision(desc.Precision);
    if (desc.InternalCalc) def->SetInternalCalcField(true);
    def->SetAttributes(desc.Attributes);
  }

  auto item = std::make_unique<TQXColMapItem>();
  item->FColumn = AColumn;
  item->FColumnIndex = AColumn->GetIndex();
  // The path holds the column indexes leading down from the root table, without the column itself.
  // For x, the first column of a structure R at index 1, the path is {1} and FColumnIndex is 0;
  // root columns have an empty path.
  item->FPath = APath;
  const size_t slot = static_cast<size_t>(AFieldNo - 1);
  if (slot >= FColumns.size()) FColumns.resize(slot + 1);
  FColumns[slot] = std::move(item);
  ++AFieldNo;

  if (!nested) return true;
  // The index is on the path only while the nested table is walked. It is taken off after an
  // exception too, so the columns that follow do not inherit it.
  APath.push_back(AColumn->GetIndex());
  bool described;
  try {
    described = AddTableDesc(nested, def->GetChildDefs(), AFieldNo, APath, AKeep);
  } catch (...) {
    APath.pop_back();
    throw;
  }
  APath.pop_back();
  return described;
}

// Points the existing map at the columns of the current table and leaves definitions and field
// numbers alone. False means that the map does not fit; some slots may already have been changed
// by then. The final count catches a shorter table: with 4 slots and 3 visible columns each column
// fits, but 3 is not 4.
bool TQXDataSet::RenewColumnMap() {
  ClearFieldColumnCache();
  if (!FTable) return false;
  int fieldNo = 1;
  return RenewTableMap(FTable, fieldNo) && static_cast<size_t>(fieldNo - 1) == FColumns.size();
}

// Has to visit columns in the same order as AddTableDesc and AddFieldDesc, internal ones skipped
// and row or array parts directly after their parent, or the numbers drift apart. Only the index
// of a column is compared, not its name or type.
bool TQXDataSet::RenewTableMap(TQXDatSTable* ATable, int& AFieldNo) {
  TQXDatSColumnList* columns = ATable->GetColumns();
  for (int i = 0; i < columns->GetCount(); ++i) {
    TQXDatSColumn* col = columns->GetItemsI(i);
    if (col->GetAttributes().Contains(A::caInternal)) continue;
    const size_t slot = static_cast<size_t>(AFieldNo - 1);
    if (slot >= FColumns.size() || !FColumns[slot] || FColumns[slot]->FColumnIndex != i) return false;
    FColumns[slot]->FColumn = col;
    ++AFieldNo;
    if (IsRowOrArray(col->GetDataType())) {
      TQXDatSTable* nested = col->GetNestedTable();
      if (nested && !RenewTableMap(nested, AFieldNo)) return false;
    }
  }
  return true;
}

// A field without a number of its own is looked up through the definition of the same name. The
// result is null if no number is found, if the number lies beyond the map, or if the slot is
// empty.
TQXColMapItem* TQXDataSet::ColMapItem(TField* AField) const {
  int fieldNo = AField->GetFieldNo();
  if (fieldNo <= 0) {
    TFieldDef* def = GetFieldDefs()->FindDef(AField->GetFieldName());
    fieldNo = def ? def->GetFieldNo() : 0;
  }
  if (fieldNo <= 0 || static_cast<size_t>(fieldNo) > FColumns.size()) return nullptr;
  return FColumns[static_cast<size_t>(fieldNo - 1)].get();
}

// Remembers the last pair found, since the same field is often asked for repeatedly.
// GetColumnField shares this pair, and whatever changes the map has to clear it. A failed search
// leaves it untouched.
TQXDatSColumn* TQXDataSet::GetFieldColumn(TField* AField) {
  if (AField == FLastField && FLastField) return FLastColumn;
  TQXColMapItem* item = ColMapItem(AField);
  if (!item || !item->FColumn) return nullptr;
  FLastField = AField;
  FLastColumn = item->FColumn;
  return FLastColumn;
}

// Finds the column's slot, which gives the field number, then the field with that number. The
// result is null if the column is not in the map or no field in the dataset's own list has the
// number.
TField* TQXDataSet::GetColumnField(TQXDatSColumn* AColumn) {
  if (AColumn == FLastColumn && FLastColumn) return FLastField;
  for (size_t i = 0; i < FColumns.size(); ++i) {
    if (!FColumns[i] || FColumns[i]->FColumn != AColumn) continue;
    const int fieldNo = static_cast<int>(i) + 1;
    TFields* fields = GetFields();
    // Tries the field at the slot's position first, which is right as long as list and numbers run
    // in step. With a list A, R, B numbered 1, 2, 5, column B is in slot 4 while the field is at
    // position 2, so the search by number takes over.
    TField* field = static_cast<int>(i) < fields->GetCount() ? fields->GetFields(static_cast<int>(i)) : nullptr;
    if (!field || field->GetFieldNo() != fieldNo) {
      field = nullptr;
      for (int f = 0; f < fields->GetCount() && !field; ++f)
        if (fields->GetFields(f)->GetFieldNo() == fieldNo) field = fields->GetFields(f);
    }
    if (field) {
      FLastField = field;
      FLastColumn = AColumn;
    }
    return field;
  }
  return nullptr;
}

// =============================================================================================
// Field and column attributes

struct TQXDataSet::TFieldAttributeOptions {
  // The options one pass over the fields needs, read once and handed down to the parts of object
  // fields.
  bool CheckReadOnly;
  bool DefaultFields;
  String DisplayDate, DisplayTime, DisplayDateTime, DisplayNumeric, EditNumeric;
};

TQXDataSet::TFieldAttributeOptions TQXDataSet::FieldAttributeOptions() {
  TQXFormatOptions* format = GetFormatOptions();
  // The values must keep the order in which the members are declared. Five of them are strings, so
  // two swapped formats would still compile.
  return {GetUpdateOptions()->GetCheckReadOnly(), GetDefaultFields(),      format->GetFmtDisplayDate(),
          format->GetFmtDisplayTime(),            format->GetFmtDisplayDateTime(), format->GetFmtDisplayNumeric(),
          format->GetFmtEditNumeric()};
}

void TQXDataSet::SetFieldAttributes(TField* AField, TQXDatSColumn* AColumn) {
  SetFieldAttributes(AField, AColumn, FieldAttributeOptions());
}

// Carries attributes from the column to the field, the reverse of SetColumnAttributes. The parts
// of an object field are done first, each from its own column; a part without a column is left
// alone.
void TQXDataSet::SetFieldAttributes(TField* AField, TQXDatSColumn* AColumn, const TFieldAttributeOptions& AOptions) {
  if (auto* object = ClassCast<TObjectField>(AField)) {
    object->SetObjectType(AColumn->GetSourceDataTypeName());
    for (int i = 0; i < object->GetFields()->GetCount(); ++i) {
      TField* sub = object->GetFields()->GetFields(i);
      if (TQXDatSColumn* col = GetFieldColumn(sub)) SetFieldAttributes(sub, col, AOptions);
    }
  }
  AField->SetOrigin(AColumn->GetActualOriginColName());
  AField->SetDefaultExpression(AColumn->GetExpression());

  using enum TProviderFlag;
  const TQXDataOptions options = AColumn->GetActualOptions();
  // Starts from the field's present flags, so only the three set below follow the column.
  TProviderFlags flags = AField->GetProviderFlags();
  const auto put = [&](TProviderFlag AFlag, bool AOn) { AOn ? flags.Include(AFlag) : flags.Exclude(AFlag); };
  put(pfInUpdate, options.Contains(TQXDataOption::coInUpdate));
  put(pfInWhere, options.Contains(TQXDataOption::coInWhere));
  put(pfInKey, options.Contains(TQXDataOption::coInKey));
  AField->SetProviderFlags(flags);

  // A default auto-increment field comes with arAutoInc from its class: the column decides here too.
  if (AField->GetAutoGenerateValue() == TAutoRefreshFlag::arNone ||
      (AOptions.DefaultFields && ClassCast<TAutoIncField>(AField))) {
    // A value already chosen for the field is kept, as this block is entered only for arNone or a
    // default auto-increment field. Inside, the last match wins: a column with both caAutoInc and
    // caROWID ends as arDefault, and so does one without caBase.
    AField->SetAutoGenerateValue(TAutoRefreshFlag::arNone);
    const TQXDataAttributes attrs = AColumn->GetActualAttributes();
    if (attrs.Contains(A::caAutoInc)) AField->SetAutoGenerateValue(TAutoRefreshFlag::arAutoInc);
    if (attrs.Contains(A::caROWID) || attrs.Contains(A::caRowVersion) || attrs.Contains(A::caCalculated) ||
        attrs.Contains(A::caVolatile) || attrs.Contains(A::caExpr) || !attrs.Contains(A::caBase))
      AField->SetAutoGenerateValue(TAutoRefreshFlag::arDefault);
  }
  // Written in both directions, so a ReadOnly set on the field before does not survive this call.
  AField->SetReadOnly(AOptions.CheckReadOnly && options.Contains(TQXDataOption::coReadOnly));

  // Date and time fields descend from TDateTimeField, so they have to be told apart inside this
  // branch.
  if (auto* dt = ClassCast<TDateTimeField>(AField)) {
    if (ClassCast<TDateField>(AField))
      dt->SetDisplayFormat(AOptions.DisplayDate);
    else if (ClassCast<TTimeField>(AField))
      dt->SetDisplayFormat(AOptions.DisplayTime);
    else
      dt->SetDisplayFormat(AOptions.DisplayDateTime);
  } else if (auto* ts = ClassCast<TSQLTimeStampField>(AField)) {
    ts->SetDisplayFormat(AOptions.DisplayDateTime);
  } else if (auto* num = ClassCast<TNumericField>(AField)) {
    num->SetDisplayFormat(AOptions.DisplayNumeric);
    num->SetEditFormat(AOptions.EditNumeric);
  }
}

void TQXDataSet::SetFieldAttributes(TFields* AFields) {
  const TFieldAttributeOptions options = FieldAttributeOptions();
  for (int i = 0; i < AFields->GetCount(); ++i) {
    TField* field = AFields->GetFields(i);
    // Fields not bound to a column have no positive number. Skipping them here also avoids the
    // search by name in ColMapItem, which could match them to a column of the same name.
    if (field->GetFieldNo() <= 0) continue;
    if (TQXDatSColumn* col = GetFieldColumn(field)) SetFieldAttributes(field, col, options);
  }
}

void TQXDataSet::SetFieldAttributes() { SetFieldAttributes(GetFields()); }

// Lets the name lists in the update options replace what the fields say about keys and
// auto-increment. An empty list leaves the fields as they are. With KeyFields "ID;LINE", pfInKey
// is first taken from every field in the list and then given to ID and LINE.
void TQXDataSet::SetPersFieldAttributes() {
  TQXBottomUpdateOptions* update = GetUpdateOptions();
  TFields* fields = GetFields();
  if (!update->GetKeyFields().empty()) {
    for (int i = 0; i < fields->GetCount(); ++i) {
      TField* field = fields->GetFields(i);
      TProviderFlags flags = field->GetProviderFlags();
      flags.Exclude(TProviderFlag::pfInKey);
      field->SetProviderFlags(flags);
    }
    ForEachName(update->GetKeyFields(), [&](const String& AName) {
      TField* field = InternalFieldByName(AName, u"UpdateOptions.KeyFields");
      TProviderFlags flags = field->GetProviderFlags();
      flags.Include(TProviderFlag::pfInKey);
      field->SetProviderFlags(flags);
    });
  }
  if (!update->GetAutoIncFields().empty()) {
    // Only arAutoInc is cleared; a field set to arDefault keeps its value unless it is named in
    // the list.
    for (int i = 0; i < fields->GetCount(); ++i)
      if (fields->GetFields(i)->GetAutoGenerateValue() == TAutoRefreshFlag::arAutoInc)
        fields->GetFields(i)->SetAutoGenerateValue(TAutoRefreshFlag::arNone);
    ForEachName(update->GetAutoIncFields(), [&](const String& AName) {
      TField* field = InternalFieldByName(AName, u"UpdateOptions.AutoIncFields");
      field->SetAutoGenerateValue(TAutoRefreshFlag::arAutoInc);
      field->SetRequired(false);
    });
  }
}

// An auto-increment field is left out of updates, is used to find its row, and may be empty until
// its number arrives. The other values change only the property itself: going from arAutoInc back
// to arNone does not restore the flags or Required.
void TQXDataSet::SetFieldAutoGenerateValue(TField* AField, TAutoRefreshFlag AValue) {
  AField->SetAutoGenerateValue(AValue);
  if (AValue != TAutoRefreshFlag::arAutoInc) return;
  TProviderFlags flags = AField->GetProviderFlags();
  flags.Exclude(TProviderFlag::pfInUpdate);
  flags.Include(TProviderFlag::pfInWhere);
  flags.Include(TProviderFlag::pfInKey);
  AField->SetProviderFlags(flags);
  AField->SetRequired(false);
}

// Carries settings from the fields to their columns, once until UpdateAttributes clears the flag.
// It only adds: an empty default expression does not erase the column's, and a required field does
// not take caAllowNull away.
void TQXDataSet::SetColumnAttributes() {
  if (FFlags.Contains(dfColumnAttributesUpdated)) return;
  TFields* fields = GetFields();
  for (int i = 0; i < fields->GetCount(); ++i) {
    TField* field = fields->GetFields(i);
    // Internal calculated fields are left to SetInternalCalcs, which makes columns for them.
    if (field->GetFieldKind() != TFieldKind::fkData) continue;
    TQXDatSColumn* col = GetFieldColumn(field);
    if (!col) continue;
    if (!field->GetDefaultExpression().empty()) col->SetExpression(field->GetDefaultExpression());
    if (!field->GetRequired()) {
      TQXDataAttributes attrs = col->GetAttributes();
      attrs.Include(A::caAllowNull);
      col->SetAttributes(attrs);
    }
    // The auto-increment field class with its client counter comes with the field classes.
    if (field->GetAutoGenerateValue() == TAutoRefreshFlag::arAutoInc) col->SetServerAutoIncrement(true);
  }
  FFlags.Include(dfColumnAttributesUpdated);
}

void TQXDataSet::UpdateAttributes() {
  FFlags.Exclude(dfColumnAttributesUpdated);
  SetColumnAttributes();
}

// Gives each internal calculated field a column in the table, reusing one of the same name if it
// exists. FTable must be set.
void TQXDataSet::SetInternalCalcs() {
  TFields* fields = GetFields();
  TQXDatSColumnList* columns = FTable->GetColumns();
  for (int i = 0; i < fields->GetCount(); ++i) {
    TField* field = fields->GetFields(i);
    if (field->GetFieldKind() != TFieldKind::fkInternalCalc) continue;
    DT type;
    uint32_t size;
    int32_t prec, scale;
    TQXDataAttributes attrs;
    GetFormatOptions()->FieldDef2ColumnDef(field, type, size, prec, scale, attrs);
    TQXDatSColumn* col = columns->GetCount() > 0 && columns->IndexOfName(field->GetFieldName()) >= 0
                             ? columns->ColumnByName(field->GetFieldName())
                             : nullptr;
    std::unique_ptr<TQXDatSColumn> owned;
    if (!col) {
      owned = std::make_unique<TQXDatSColumn>();
      col = owned.get();
      col->SetName(field->GetFieldName());
    }
    col->SetDataType(type);
    col->SetSize(size);
    col->SetPrecision(prec);
    col->SetScale(scale);
    // Attributes and options are replaced as a whole, so a reused column loses those it had
    // before.
    TQXDataAttributes colAttrs{A::caAllowNull, A::caCalculated};
    if (!InRange(type, DT::dtBlob, DT::dtParentRowRef)) colAttrs.Include(A::caSearchable);
    col->SetAttributes(colAttrs);
    col->SetOptions({TQXDataOption::coAllowNull});
    col->SetExpression(field->GetDefaultExpression());
    if (field->GetDataType() == TFieldType::ftAutoInc) col->SetAutoIncrement(true);
    // A new column joins the table only once it is fully set up, and the list takes ownership at
    // that point.
    if (owned) columns->Add(owned.release());
  }
}

void TQXDataSet::SetUpdateFieldAttributes() {
  // FTable must be set. The options are copied into the table, so it has to be told again after
  // they change.
  FTable->SetCheckNotNull(GetUpdateOptions()->GetCheckRequired());
  FTable->SetCheckReadOnly(GetUpdateOptions()->GetCheckReadOnly());
}

// =============================================================================================
// Constraints

void TQXDataSet::SetTableConstraints() {
  TQXDatSConstraintList* list = FTable->GetConstraints();
  const auto add = [&](TQXDatSConstraintList* AList, const String& AExpression, const String& AMessage,
                       TQXDatSCheckTime ATime) {
    if (AExpression.empty()) return;
    FCreatedConstraints.push_back(AList->AddChk(AList->BuildUniqueName(u"_QX_CHK"), AExpression, AMessage, ATime));
  };
  TCheckConstraints* constraints = GetConstraints();
  for (int i = 0; i < constraints->GetCount(); ++i) {
    TCheckConstraint* c = constraints->GetItems(i);
    add(list, c->GetImportedConstraint(), c->GetErrorMessage(), TQXDatSCheckTime::ctAtEditEnd);
    add(list, c->GetCustomConstraint(), c->GetErrorMessage(), TQXDatSCheckTime::ctAtEditEnd);
  }
  AddFieldConstraints(GetFields(), FTable);
}

void TQXDataSet::AddFieldConstraints(TFields* AFields, TQXDatSTable* ATable) {
  for (int i = 0; i < AFields->GetCount(); ++i) {
    TField* field = AFields->GetFields(i);
    TQXDatSConstraintList* list = ATable->GetConstraints();
    for (const String* text : {&field->GetImportedConstraint(), &field->GetCustomConstraint()}) {
      if (text->empty()) continue;
      FCreatedConstraints.push_back(list->AddChk(list->BuildUniqueName(u"_QX_CHK"), *text,
                                                 field->GetConstraintErrorMessage(),
                                                 TQXDatSCheckTime::ctAtColumnChange));
    }
    auto* object = ClassCast<TObjectField>(field);
    // Dataset fields are object fields too, but are passed over. For the others the parts'
    // constraints go into the nested table, where their columns are.
    if (!object || ClassCast<TDataSetField>(field)) continue;
    TQXDatSColumn* col = GetFieldColumn(field);
    if (TQXDatSTable* nested = col ? col->GetNestedTable() : nullptr) AddFieldConstraints(object->GetFields(), nested);
  }
}

void TQXDataSet::ResetTableConstraints() {
  for (TQXDatSCheckConstraint* c : FCreatedConstraints) {
    // A constraint may belong to a nested table, so its own table is asked and not FTable. The
    // recorded constraints must therefore still exist when this runs.
    TQXDatSConstraintList* list = c->GetTable()->GetConstraints();
    const int index = list->IndexOf(c);
    if (index >= 0) list->RemoveAt(index);
  }
  FCreatedConstraints.clear();
}

void TQXDataSet::UpdateConstraints() {
  // The old checks go first, otherwise a second call would add them twice. On a closed dataset
  // only the removal takes place.
  ResetTableConstraints();
  if (FTable && GetActive()) SetTableConstraints();
}

void TQXDataSet::DisableConstraints() {
  // Calls may be nested: only the step from 0 to 1 switches the table off, and only the step back
  // to 0 in EnableConstraints switches it on. The count is kept even without a table.
  if (FConstDisableCount++ == 0 && FTable) FTable->SetEnforceConstraints(false);
}

void TQXDataSet::EnableConstraints() {
  // A call without a matching DisableConstraints finds the count at 0 and does nothing, so the
  // count cannot become negative.
  if (FConstDisableCount > 0 && --FConstDisableCount == 0 && FTable) FTable->SetEnforceConstraints(true);
}

// Repeats single steps until the state agrees, so setting true unwinds nested DisableConstraints
// calls that are still open. The EnableConstraints calls meant to match them then have no effect.
void TQXDataSet::SetConstraintsEnabled(bool AValue) {
  while (GetConstraintsEnabled() != AValue) AValue ? EnableConstraints() : DisableConstraints();
}

}  // namespace Quonix
