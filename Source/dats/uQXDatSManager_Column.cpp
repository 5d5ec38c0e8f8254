// Columns, the column list with the row layout, column sublists and the table expression data
// source.
#include "uQXDatSManager.h"

#include <cstring>

#include "RtlBcd.h"
#include "RtlNumber.h"
#include "RtlString.h"
#include "uQXDatSManager_Internal.h"
#include "uQXStanFactory.h"

namespace Quonix {

using enum TQXDataType;
using enum TQXDataAttribute;
using enum TQXDataOption;
using enum TQXDatSColumnThing;
using enum TQXDatSNotificationKind;
using enum TQXDatSNotificationReason;

namespace {

bool IsStringType(TQXDataType AType) { return AType == dtAnsiString || AType == dtWideString || AType == dtByteString; }

bool InRange(TQXDataType AType, TQXDataType AFirst, TQXDataType ALast) {
  return Ord(AType) >= Ord(AFirst) && Ord(AType) <= Ord(ALast);
}

// The attributes that move a value in or out of the buffer, or make it computed.
constexpr TQXDataAttributes C_LayoutAttributes{caBlobData, caAutoInc, caCalculated, caVirtual};

// An attribute's or option's name as stored: its enumeration name without the two-letter prefix.
template <class E>
String StoredName(E AValue) {
  // These names are keys in saved data: coInUpdate gives InUpdate, so renaming an enumerator
  // changes what is written and what can be read back. The storage methods put an O before option
  // names, which keeps OAllowNull (coAllowNull) apart from AllowNull (caAllowNull).
  return GetEnumName(AValue).substr(2);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TQXDatSColumn

TQXDatSColumn::TQXDatSColumn(const String& AName, TQXDataType AType, const String& AExpression) {
  // The column has no list yet, so SetExpression only stores the text here; the evaluator is made
  // when a list builds its layout.
  if (!AName.empty()) SetName(AName);
  SetDataType(AType);
  SetExpression(AExpression);
}

// The types that can hold a counter. SetDataType clears FAutoIncrement for the others. FixAutoIncs
// has a read for each type named here; a type added here but not there would be skipped, and its
// counter would not follow the values already in the rows.
bool TQXDatSColumn::IsAutoIncrementType(TQXDataType AValue) {
  switch (AValue) {
    case dtSByte: case dtInt16: case dtInt32: case dtInt64: case dtByte: case dtUInt16: case dtUInt32:
    case dtUInt64: case dtSingle: case dtDouble: case dtExtended: case dtBCD: case dtFmtBCD:
      return true;
    default:
      return false;
  }
}

// Null for a column that stands alone or has some other owner; callers take null to mean that
// there is no layout to care for.
TQXDatSColumnList* TQXDatSColumn::GetColumnList() const {
  TQXDatSObject* owner = GetOwner();
  return owner != nullptr && owner->InheritsFrom(TQXDatSColumnList::StaticClass())
             ? static_cast<TQXDatSColumnList*>(owner)
             : nullptr;
}

// BuildLayout stores the position in FIndex and TerminateLayout sets it back to -1, so the
// inherited lookup is needed only while no layout exists.
int TQXDatSColumn::GetIndex() const { return FIndex != -1 ? FIndex : TQXDatSObject::GetIndex(); }

// Goes before the first change to a field: the table gets its chance to refuse while the column is
// still whole. A change that leaves the layout alone is not checked, and a column outside a table
// has nothing to ask.
void TQXDatSColumn::DefinitionChanging(bool ALayout) {
  if (!ALayout) return;
  if (TQXDatSTable* table = GetTable()) table->CheckLayoutChanging();
}

void TQXDatSColumn::DefinitionChanged(bool ALayout) {
  QXDatSDefinitionChanged();
  // Dropped here, not by the notice, which a column or list that takes no notices stops: a
  // layout that no longer fits its columns must never be used.
  if (ALayout)
    if (TQXDatSColumnList* list = GetColumnList()) list->TerminateLayout();
  Notify(snColumnDefChanged, srMetaChange, QXDatSParam(this), ALayout ? 1 : 0);
}

IQXDatSTableMetadataCallback* TQXDatSColumn::GetMetadataCallback() const {
  // Asked for every column of every edited or posted row: a column in its table's own list
  // reaches the table in two steps, without walking the class chain of each owner.
  TQXDatSTable* table = nullptr;
  const TQXDatSObject* list = GetOwner();
  // The class types are compared for an exact match, so a descendant of the list or of the table
  // takes the slower GetTable path and still gets its answer.
  if (list != nullptr && list->ClassType() == TQXDatSColumnList::StaticClass() && list->GetOwner() != nullptr &&
      list->GetOwner()->ClassType() == TQXDatSTable::StaticClass())
    table = static_cast<TQXDatSTable*>(list->GetOwner());
  else
    table = GetTable();
  return table != nullptr ? table->GetMetadataCallback() : nullptr;
}

void TQXDatSColumn::SetDataType(TQXDataType AValue) {
  if (AValue == FDataType) return;
  DefinitionChanging(true);
  if (TQXDatSTable* table = GetTable(); table != nullptr && table->GetRows()->GetCount() > 0)
    QXDatSError(this, 35, {GetName()});
  // The old values are kept because the source fields follow the column only while they equal it.
  // A source type, size or precision that was set apart stays as it was.
  const TQXDataType oldType = FDataType;
  const uint32_t oldSize = FSize;
  const int oldPrecision = FPrecision;
  FDataType = AValue;
  if (!IsAutoIncrementType(AValue)) FAutoIncrement = false;
  // A string starts at a default size: 50 outside a list, otherwise the list's inline limit, such
  // as 1000. That size does not exceed the limit, so BuildLayout keeps the value inline. With a
  // limit of 0 the size becomes 2147483647, which BuildLayout turns into a blob slot.
  if (IsStringType(AValue)) {
    const TQXDatSColumnList* list = GetColumnList();
    if (list == nullptr)
      FSize = 50;
    else
      FSize = list->GetInlineDataSize() != 0 ? list->GetInlineDataSize() : 2147483647u;
  } else {
    FSize = 0;
  }
  // The range that loses caSearchable is wider than the one that gains caBlobData: it also covers
  // the reference types up to dtParentRowRef. The else branch below also removes the mark
  // BuildLayout put on a long string, so a column that becomes an integer gets a slot of its own
  // size again.
  if (InRange(AValue, dtBlob, dtParentRowRef)) FAttributes.Exclude(caSearchable);
  if (InRange(AValue, dtBlob, dtHBFile))
    FAttributes.Include(caBlobData);
  else
    FAttributes.Exclude(caBlobData);
  // Precision is reset along with the type, so a caller that wants its own must set it afterwards.
  // GetDisplayWidth reads 0 as no precision given.
  switch (AValue) {
    case dtSingle: FPrecision = 8; break;
    case dtDouble: FPrecision = 16; break;
    case dtExtended: case dtCurrency: FPrecision = 20; break;
    case dtBCD: case dtFmtBCD: FPrecision = 64; break;
    default: FPrecision = 0; break;
  }
  if (FSourceDataType == oldType) FSourceDataType = AValue;
  if (FSourceSize == oldSize) FSourceSize = FSize;
  if (FSourcePrecision == oldPrecision) FSourcePrecision = FPrecision;
  DefinitionChanged(true);
}

void TQXDatSColumn::SetSize(uint32_t AValue) {
  if (AValue == FSize) return;
  DefinitionChanging(true);
  // Compared before FSize is overwritten; afterwards the old size would be gone. With both at 50,
  // SetSize(20) gives 20 and 20; with a source size of 80, the 80 stays.
  if (FSourceSize == FSize) FSourceSize = AValue;
  FSize = AValue;
  DefinitionChanged(true);
}

int TQXDatSColumn::GetPrecision() const { return FPrecision; }

// Allowed while the table has rows, as no slot size depends on precision: GetStorageSize gives a
// dtBCD value 34 bytes whatever its digits. SetScale works the same way.
void TQXDatSColumn::SetPrecision(int AValue) {
  if (AValue == FPrecision) return;
  if (FSourcePrecision == FPrecision) FSourcePrecision = AValue;
  FPrecision = AValue;
  DefinitionChanged(false);
}

void TQXDatSColumn::SetScale(int AValue) {
  if (AValue == FScale) return;
  if (FSourceScale == FScale) FSourceScale = AValue;
  FScale = AValue;
  DefinitionChanged(false);
}

// A blob type keeps caBlobData whatever is set (a stored column may lack it), and a type of fixed
// size never takes it (a stored column may claim it): the row layout sizes its slot by that
// attribute, and a value of fixed size is read from its slot.
void TQXDatSColumn::SetAttributes(TQXDataAttributes AValue) {
  if (InRange(FDataType, dtBlob, dtHBFile))
    AValue.Include(caBlobData);
  else if (!IsStringType(FDataType))
    AValue.Exclude(caBlobData);
  if (AValue == FAttributes) return;
  const TQXDataAttributes old = FAttributes;
  // Only the four attributes in C_LayoutAttributes need the table's consent and drop the layout.
  // Switching caReadOnly goes through on a table with rows, while switching caCalculated is
  // checked first.
  const bool layout = (old * C_LayoutAttributes) != (AValue * C_LayoutAttributes);
  DefinitionChanging(layout);
  FAttributes = AValue;
  // A column that is no longer calculated loses its expression as well. FAttributes is assigned
  // before this call, because SetExpression edits that field itself and a later assignment would
  // undo its work.
  if (old.Contains(caCalculated) && !AValue.Contains(caCalculated)) SetExpression(String());
  if (InRange(FDataType, dtBlob, dtParentRowRef)) FAttributes.Exclude(caSearchable);
  // Null and read-only permission exist both as attribute and as option. The option is moved only
  // when its attribute changes, so an option set apart through SetOptions survives an unrelated
  // change of attributes.
  if (AValue.Contains(caAllowNull) != old.Contains(caAllowNull)) {
    if (AValue.Contains(caAllowNull))
      FOptions.Include(coAllowNull);
    else
      FOptions.Exclude(coAllowNull);
  }
  if (AValue.Contains(caReadOnly) != old.Contains(caReadOnly)) {
    if (AValue.Contains(caReadOnly))
      FOptions.Include(coReadOnly);
    else
      FOptions.Exclude(coReadOnly);
  }
  DefinitionChanged(layout);
}

TQXDataOptions TQXDatSColumn::GetOptions() const { return FOptions; }

// The unique key that coUnique stands for is kept by the table's constraints; until they exist
// the option is stored as given.
void TQXDatSColumn::SetOptions(TQXDataOptions AValue) {
  // Nothing flows back from here into FAttributes, and the layout is not touched, so options can
  // change while the table has rows.
  FOptions = AValue;
  QXDatSDefinitionChanged();
}

bool TQXDatSColumn::GetAutoIncrement() const { return FAutoIncrement; }

// A layout change, because BuildLayout creates the counters and sets ctAutoIncs from this flag. A
// type outside IsAutoIncrementType becomes dtUInt32, as FixAutoIncs can read a counter value only
// from the types listed there.
void TQXDatSColumn::SetAutoIncrement(bool AValue) {
  if (AValue == FAutoIncrement) return;
  DefinitionChanging(true);
  FAutoIncrement = AValue;
  if (AValue && !IsAutoIncrementType(FDataType)) FDataType = dtUInt32;
  DefinitionChanged(true);
}

// There is no field for this state: it is recognised by the exact combination
// SetServerAutoIncrement(true) writes. Changing one part, such as a seed of -10 in place of -1,
// makes the answer false although the column still counts.
bool TQXDatSColumn::GetServerAutoIncrement() const {
  return FAutoIncrement && FAttributes.Contains(caAllowNull) && FAttributes.Contains(caAutoInc) &&
         FOptions.Contains(coAfterInsChanged) && !FOptions.Contains(coInUpdate) && FAutoIncrementSeed == -1 &&
         FAutoIncrementStep == -1;
}

// With seed and step at -1 the counter starts at -1 - (-1) = 0 and NextAutoInc hands out -1, -2,
// -3, so new rows carry negative numbers. Turning it off puts seed and step at 1 and the column
// back into updates, but leaves caAllowNull as it is.
void TQXDatSColumn::SetServerAutoIncrement(bool AValue) {
  SetAutoIncrement(AValue);
  // Copied after SetAutoIncrement and written back through the setters, so that the blob rule, the
  // layout check and the change report in SetAttributes still apply.
  TQXDataAttributes attributes = FAttributes;
  TQXDataOptions options = FOptions;
  if (AValue) {
    attributes += TQXDataAttributes{caAllowNull, caAutoInc};
    options.Exclude(coInUpdate);
    options.Include(coAfterInsChanged);
  } else {
    attributes.Exclude(caAutoInc);
    options.Exclude(coAfterInsChanged);
    options.Include(coInUpdate);
  }
  SetAttributes(attributes);
  SetOptions(options);
  SetAutoIncrementSeed(AValue ? -1 : 1);
  SetAutoIncrementStep(AValue ? -1 : 1);
}

int TQXDatSColumn::GetAutoIncrementSeed() const { return FAutoIncrementSeed; }

// Reports no layout change, so counters already built keep their value and the new seed counts
// from the next BuildLayout. The step differs: NextAutoInc reads it at each call.
void TQXDatSColumn::SetAutoIncrementSeed(int AValue) {
  if (AValue == FAutoIncrementSeed) return;
  FAutoIncrementSeed = AValue;
  DefinitionChanged(false);
}

int TQXDatSColumn::GetAutoIncrementStep() const { return FAutoIncrementStep; }

void TQXDatSColumn::SetAutoIncrementStep(int AValue) {
  if (AValue == FAutoIncrementStep) return;
  FAutoIncrementStep = AValue;
  DefinitionChanged(false);
}

String TQXDatSColumn::GetCaption() const { return FCaption.empty() ? GetName() : FCaption; }

// An empty FCaption means that the caption follows the name. A caption equal to the name is
// therefore stored as empty, and a later rename shows up in GetCaption without further work.
void TQXDatSColumn::SetCaption(const String& AValue) {
  if (AValue == GetCaption()) return;
  FCaption = AValue == GetName() ? String() : AValue;
}

String TQXDatSColumn::GetExpression() const { return FExpression; }

// Needs a column that is already in a table, as the expression's names are looked up among that
// table's columns. Each call makes a data source of its own, so the current row of one evaluator
// is not shared with another.
IPtr<IQXStanExpressionEvaluator> TQXDatSColumn::PrepareEvaluator(IQXStanExpressionParser* AParser,
                                                                 const String& AExpression) const {
  TQXDatSTable* table = GetTable();
  QX_ASSERT(table != nullptr);
  IPtr<IQXStanExpressionDataSource> source = MakeIntf<TQXDatSTableExpressionDS, IQXStanExpressionDataSource>(table);
  return AParser->Prepare(source.Get(), AExpression, TQXExpressionOptions(),
                          TQXParserOptions{TQXParserOption::poDefaultExpr}, GetName());
}

void TQXDatSColumn::SetExpression(const String& AValue) {
  if (AValue == FExpression) return;
  TQXDatSColumnList* list = GetColumnList();
  // With a layout in place and a text to prepare, the evaluator is swapped in and the layout kept,
  // so this works on a table with rows. Otherwise the layout is dropped and BuildLayout prepares
  // the text later. Clearing an expression takes the second way.
  const bool prepareNow = !AValue.empty() && list != nullptr && list->GetHasLayout();
  // The layout is dropped by the report below, so it is checked first: a table with rows keeps
  // its layout and its column as they were.
  DefinitionChanging(!prepareNow);
  // Prepared before anything changes: an expression that cannot be prepared leaves the column
  // calculating as before, and the error passes on.
  IPtr<IQXStanExpressionEvaluator> evaluator;
  if (prepareNow) {
    IPtr<IQXStanExpressionParser> parser;
    QXCreateInterface(parser);
    evaluator = PrepareEvaluator(parser.Get(), AValue);
  }
  FExpression = AValue;
  FEvaluator = nullptr;
  QXDatSDefinitionChanged();
  // A column with a positive source ID keeps its attributes, so an expression on it does not mark
  // it calculated; BuildLayout then counts it under ctExps, not ctCalcs. Clearing an expression
  // takes back caCalculated only; the read-only marks stay.
  if (GetSourceID() <= 0) {
    if (!AValue.empty()) {
      FAttributes += TQXDataAttributes{caReadOnly, caCalculated};
      FOptions.Include(coReadOnly);
    } else {
      FAttributes.Exclude(caCalculated);
    }
  }
  if (prepareNow) {
    // The kept layout was built without this expression, so its flags are widened here, or code
    // that tests them would pass the column by. Both ctCalcs and ctExps are set without sorting
    // out which one applies; the next BuildLayout does that.
    list->FHasThings += TQXDatSColumnThings{ctCalcs, ctExps, ctDefs};
    FEvaluator = evaluator;
  } else {
    DefinitionChanged(true);
  }
}

IPtr<IQXStanExpressionEvaluator> TQXDatSColumn::GetEvaluator() const { return FEvaluator; }

void TQXDatSColumn::SetEvaluator(IQXStanExpressionEvaluator* AValue) {
  if (AValue == FEvaluator.Get()) return;
  // Expression text and a directly given evaluator exclude each other. The empty text is also what
  // protects the evaluator: TerminateLayout, DoListRemoving and BuildLayout drop or replace it
  // only where FExpression is not empty.
  FExpression.clear();
  FEvaluator = AValue;
  if (AValue != nullptr) {
    FAttributes += TQXDataAttributes{caReadOnly, caCalculated};
    FOptions.Include(coReadOnly);
  }
  DefinitionChanged(false);
}

// The three getters answer with the options after the metadata callback has had its say, while the
// setters below write the stored options. With a callback in place, a getter may therefore return
// something other than what was just set.
bool TQXDatSColumn::GetAllowDBNull() const { return GetActualOptions().Contains(coAllowNull); }
bool TQXDatSColumn::GetReadOnly() const { return GetActualOptions().Contains(coReadOnly); }
bool TQXDatSColumn::GetUnique() const { return GetActualOptions().Contains(coUnique); }

namespace {

TQXDataOptions WithOption(TQXDataOptions AOptions, TQXDataOption AOption, bool AValue) {
  if (AValue)
    AOptions.Include(AOption);
  else
    AOptions.Exclude(AOption);
  return AOptions;
}

}  // namespace

void TQXDatSColumn::SetAllowDBNull(bool AValue) { SetOptions(WithOption(FOptions, coAllowNull, AValue)); }
void TQXDatSColumn::SetReadOnly(bool AValue) { SetOptions(WithOption(FOptions, coReadOnly, AValue)); }
void TQXDatSColumn::SetUnique(bool AValue) { SetOptions(WithOption(FOptions, coUnique, AValue)); }

TQXDataType TQXDatSColumn::GetSourceDataType() const { return FSourceDataType; }
void TQXDatSColumn::SetSourceDataType(TQXDataType AValue) { FSourceDataType = AValue; }
int TQXDatSColumn::GetSourcePrecision() const { return FSourcePrecision; }
void TQXDatSColumn::SetSourcePrecision(int AValue) { FSourcePrecision = AValue; }
int TQXDatSColumn::GetSourceScale() const { return FSourceScale; }
void TQXDatSColumn::SetSourceScale(int AValue) { FSourceScale = AValue; }
uint32_t TQXDatSColumn::GetSourceSize() const { return FSourceSize; }
void TQXDatSColumn::SetSourceSize(uint32_t AValue) { FSourceSize = AValue; }
String TQXDatSColumn::GetSourceDataTypeName() const { return FSourceDataTypeName; }
void TQXDatSColumn::SetSourceDataTypeName(const String& AValue) {
  FSourceDataTypeName = AValue;
  QXDatSDefinitionChanged();
}
// The directory and the source type name share one field, so setting either changes both.
String TQXDatSColumn::GetSourceDirectory() const { return FSourceDataTypeName; }
void TQXDatSColumn::SetSourceDirectory(const String& AValue) { SetSourceDataTypeName(AValue); }
String TQXDatSColumn::GetSourceGenerator() const { return FSourceGenerator; }

// A change of generator also puts the column into updates. SetServerAutoIncrement(true) takes it
// out again, so when both are used the later call decides.
void TQXDatSColumn::SetSourceGenerator(const String& AValue) {
  if (AValue == FSourceGenerator) return;
  FSourceGenerator = AValue;
  FOptions.Include(coInUpdate);
  QXDatSDefinitionChanged();
}

String TQXDatSColumn::GetOriginTabName() const { return FOriginTabName; }
void TQXDatSColumn::SetOriginTabName(const String& AValue) {
  FOriginTabName = AValue;
  QXDatSDefinitionChanged();
}
String TQXDatSColumn::GetOriginColName() const { return FOriginColName; }
void TQXDatSColumn::SetOriginColName(const String& AValue) {
  FOriginColName = AValue;
  QXDatSDefinitionChanged();
}

// Bytes the value takes in the row buffer, without its null bit. The blob attribute is tested
// first, so a long string costs one blob slot whatever its size.
uint32_t TQXDatSColumn::GetStorageSize() const {
  if (FAttributes.Contains(caBlobData)) return C_QX_DatSBlobSlotSize;
  switch (FDataType) {
    case dtSByte: case dtByte: return 1;
    case dtBoolean: case dtInt16: case dtUInt16: return 2;
    case dtInt32: case dtUInt32: case dtSingle: case dtTime: case dtDate: return 4;
    case dtObject: return C_QX_DatSSlotSize;
    case dtInt64: case dtUInt64: case dtDouble: case dtCurrency: case dtDateTime: return 8;
    case dtExtended: return 10;
    case dtDateTimeStamp: case dtGUID: return 16;
    case dtTimeIntervalFull: case dtTimeIntervalYM: case dtTimeIntervalDS: return 25;
    case dtBCD: case dtFmtBCD: return 34;
    // With FSize 50 the three string types take 53, 204 and 52 bytes. BuildLayout first marks
    // strings above the 16-bit inline limit as blobs, so the largest wide string to get here in a
    // layout has 65535 characters and takes 262144 bytes. A size of 2147483647 without that mark
    // would wrap to 0.
    case dtAnsiString: return FSize + 3;
    case dtWideString: return FSize * 4 + 4;  // a character may take two units
    case dtByteString: return FSize + 2;
    // These hold no bytes in the buffer: the column shares its offset with the one after it, yet
    // it still has a null bit and a position.
    case dtRowSetRef: case dtCursorRef: case dtRowRef: case dtArrayRef: case dtParentRowRef: return 0;
    case dtUnknown: QXDatSError(this, 3, {GetName()});
    default:
      // The blob types always carry caBlobData (SetDataType gives it to them).
      QXAssertionFailed("a blob type carries caBlobData", __FILE__, __LINE__);
  }
}

// Width in characters. A precision above 0 replaces the fixed width of a numeric or interval type:
// dtInt32 with precision 5 gives 6, without one 11. A dtDouble whose precision SetDataType set to
// 16 gives 18.
int TQXDatSColumn::GetDisplayWidth() const {
  const int p = FPrecision;
  const auto width = [p](int AWithPrecision, int AOtherwise) { return p > 0 ? AWithPrecision : AOtherwise; };
  switch (FDataType) {
    case dtBoolean: return 5;
    case dtSByte: return width(p + 1, 4);
    case dtInt16: return width(p + 1, 6);
    case dtInt32: return width(p + 1, 11);
    case dtInt64: return width(p + 1, 21);
    case dtByte: return width(p + 1, 3);
    case dtUInt16: return width(p + 1, 5);
    case dtUInt32: return width(p + 1, 10);
    case dtUInt64: return width(p + 1, 20);
    case dtSingle: return width(p + 2, 10);
    case dtDouble: return width(p + 2, 18);
    case dtExtended: case dtCurrency: case dtBCD: return width(p + 2, 22);
    case dtFmtBCD: return width(p + 2, 38);
    case dtDateTime: case dtDateTimeStamp: return 27;
    case dtTime: return 11;
    case dtDate: return 16;
    case dtTimeIntervalFull: return width(p + 26, 35);
    case dtTimeIntervalYM: return width(p + 4, 13);
    case dtTimeIntervalDS: return width(p + 14, 23);
    case dtAnsiString: case dtWideString: return static_cast<int>(FSize);
    // Two characters for each byte.
    case dtByteString: return static_cast<int>(FSize * 2);
    case dtGUID: return 38;
    default: return 20;
  }
}

// Nested tables and parent columns come from the manager's relations; a column outside a manager
// has neither.
TQXDatSTable* TQXDatSColumn::GetNestedTable() const {
  TQXDatSManager* manager = GetManager();
  if (manager == nullptr) return nullptr;
  const TQXDatSRelation* relation =
      manager->GetRelations()->FindRelation(GetTable(), const_cast<TQXDatSColumn*>(this));
  return relation != nullptr ? relation->GetChildTable() : nullptr;
}

// The column itself plays no part in the search: the relation is looked up by table, and the first
// of its parent columns is returned. BuildLayout uses this to fill FParentCol.
TQXDatSColumn* TQXDatSColumn::GetParentColumn() const {
  TQXDatSManager* manager = GetManager();
  if (manager == nullptr) return nullptr;
  const TQXDatSRelation* relation = manager->GetRelations()->FindRelation(GetTable());
  return relation != nullptr && relation->GetParentColumnCount() > 0 ? relation->GetParentColumns(0) : nullptr;
}

// This and the other getters named Actual that ask the callback hand it a local copy to change, so
// the stored fields stay as they were. InternalSaveToStorage writes these results, which means
// that the callback's answers become the stored values of a column loaded from that data.
String TQXDatSColumn::GetActualCaption() const {
  String caption = GetCaption();
  if (IQXDatSTableMetadataCallback* callback = GetMetadataCallback())
    callback->GetColumnCaption(const_cast<TQXDatSColumn*>(this), caption);
  return caption;
}

TQXDataOptions TQXDatSColumn::GetActualOptions() const {
  TQXDataOptions options = FOptions;
  if (IQXDatSTableMetadataCallback* callback = GetMetadataCallback())
    callback->GetColumnOptions(const_cast<TQXDatSColumn*>(this), options);
  return options;
}

TQXDataAttributes TQXDatSColumn::GetActualAttributes() const {
  TQXDataAttributes attributes = FAttributes;
  if (IQXDatSTableMetadataCallback* callback = GetMetadataCallback())
    callback->GetColumnAttributes(const_cast<TQXDatSColumn*>(this), attributes);
  return attributes;
}

String TQXDatSColumn::GetActualOriginTabName() const { return FOriginTabName; }

String TQXDatSColumn::GetActualOriginColName() const {
  // Without an origin name the source name stands in, and the callback gets to see that
  // substitute.
  String name = FOriginColName.empty() ? GetSourceName() : FOriginColName;
  if (IQXDatSTableMetadataCallback* callback = GetMetadataCallback())
    callback->GetColumnOriginName(const_cast<TQXDatSColumn*>(this), name);
  return name;
}

String TQXDatSColumn::GetActualGenerator() const {
  String name = FSourceGenerator;
  if (IQXDatSTableMetadataCallback* callback = GetMetadataCallback())
    callback->GetColumnGenerator(const_cast<TQXDatSColumn*>(this), name);
  return name;
}

// The fields are copied directly, not through the setters, because those influence one another:
// SetDataType alone would reset size, precision and attributes. The check at the top and the one
// report at the end stand in for theirs. Dropping the layout is also what gets a copied expression
// prepared, at the next BuildLayout.
void TQXDatSColumn::Assign(const TQXDatSObject* AObj) {
  DefinitionChanging(true);
  TQXDatSBindedObject::Assign(AObj);
  if (AObj != nullptr && AObj->InheritsFrom(TQXDatSColumn::StaticClass())) {
    const auto* source = static_cast<const TQXDatSColumn*>(AObj);
    FAttributes = source->FAttributes;
    FAutoIncrement = source->FAutoIncrement;
    FAutoIncrementSeed = source->FAutoIncrementSeed;
    FAutoIncrementStep = source->FAutoIncrementStep;
    FCaption = source->FCaption;
    FDataType = source->FDataType;
    FExpression = source->FExpression;
    // An expression is prepared again over this column's own table; a bare evaluator is shared.
    FEvaluator = FExpression.empty() ? source->FEvaluator : nullptr;
    FOptions = source->FOptions;
    FPrecision = source->FPrecision;
    FSize = source->FSize;
    FScale = source->FScale;
    FSourceDataType = source->FSourceDataType;
    FSourcePrecision = source->FSourcePrecision;
    FSourceScale = source->FSourceScale;
    FSourceSize = source->FSourceSize;
    FSourceDataTypeName = source->FSourceDataTypeName;
    FOriginTabName = source->FOriginTabName;
    FOriginColName = source->FOriginColName;
    FSourceGenerator = source->FSourceGenerator;
  }
  DefinitionChanged(true);
}

void TQXDatSColumn::Notify(const TQXDatSNotifyParam& AParam) {
  TQXDatSBindedObject::Notify(AParam);
  if (AParam.FKind != snObjectNameChanged || AParam.FParam1 != QXDatSParam(this)) return;
  // Source and origin names follow a rename only while they still equal the old name. Renaming ID
  // to CODE changes a source name ID to CODE, but an origin name OrderID stays.
  const String& prevName = QXDatSParamObj<TQXDatSNamedObjectUpdateInfo>(AParam.FParam2)->FPrevName;
  if (GetSourceName() == prevName) SetSourceName(GetName());
  if (FOriginColName == prevName) FOriginColName = GetName();
}

// A column that joins a list changes the list's layout.
void TQXDatSColumn::DoListInserted() { DefinitionChanged(true); }

// A column that leaves drops the layout while it is still a member (its position is reset with
// the others) and lets go of the evaluator that reads its old table.
void TQXDatSColumn::DoListRemoving() {
  if (TQXDatSColumnList* list = GetColumnList()) list->TerminateLayout();
  if (!FExpression.empty()) FEvaluator = nullptr;
}

void TQXDatSColumn::InternalSaveToStorage(TQXStorage* AStorage) {
  TQXDatSBindedObject::InternalSaveToStorage(AStorage);
  // Type, precision, scale and size are stored with the same defaults that InternalLoadFromStorage
  // passes; change a default in both places or not at all.
  AStorage->WriteEnum(u"DataType", FDataType, dtUnknown);
  AStorage->WriteInteger(u"Precision", FPrecision, 0);
  AStorage->WriteInteger(u"Scale", FScale, 0);
  AStorage->WriteInteger(u"Size", static_cast<int32_t>(FSize), 0);
  // The attributes and, below, the options are written one by one and only when set; on load a
  // missing name counts as false.
  const TQXDataAttributes attributes = GetActualAttributes();
  for (int i = 0; i < EnumCount<TQXDataAttribute>(); ++i) {
    const auto attribute = static_cast<TQXDataAttribute>(i);
    if (attributes.Contains(attribute)) AStorage->WriteBoolean(StoredName(attribute), true, false);
  }
  AStorage->WriteBoolean(u"AutoIncrement", FAutoIncrement, FAttributes.Contains(caAutoInc));
  AStorage->WriteInteger(u"AutoIncrementSeed", FAutoIncrementSeed, 1);
  AStorage->WriteInteger(u"AutoIncrementStep", FAutoIncrementStep, 1);
  const String caption = GetActualCaption();
  if (!caption.empty() && caption != GetName()) AStorage->WriteString(u"Caption", caption, String());
  AStorage->WriteString(u"Expression", FExpression, String());
  const TQXDataOptions options = GetActualOptions();
  for (int i = 0; i < EnumCount<TQXDataOption>(); ++i) {
    const auto option = static_cast<TQXDataOption>(i);
    if (options.Contains(option)) AStorage->WriteBoolean(u"O" + StoredName(option), true, false);
  }
  // Streams below version 2 have one origin name and no table name. Loading tells the two forms
  // apart by the presence of OriginName, not by the version, so the newer form must not write that
  // property.
  if (AStorage->GetStreamVersion() < 2) {
    AStorage->WriteString(u"OriginName", GetActualOriginColName(), String());
  } else {
    AStorage->WriteString(u"OriginTabName", FOriginTabName, String());
    AStorage->WriteString(u"OriginColName", GetActualOriginColName(), String());
  }
  // Left out when it equals the column's type; loading then keeps the source type that SetDataType
  // arrived at.
  if (FSourceDataType != dtUnknown && FSourceDataType != FDataType)
    AStorage->WriteEnum(u"SourceDataType", FSourceDataType, dtUnknown);
  AStorage->WriteInteger(u"SourcePrecision", FSourcePrecision, 0);
  AStorage->WriteInteger(u"SourceScale", FSourceScale, 0);
  AStorage->WriteInteger(u"SourceSize", static_cast<int32_t>(FSourceSize), 0);
  AStorage->WriteString(u"SourceDataTypeName", FSourceDataTypeName, String());
  AStorage->WriteString(u"SourceDirectory", FSourceDataTypeName, String());
  AStorage->WriteString(u"SourceGenerator", GetActualGenerator(), String());
}

void TQXDatSColumn::InternalLoadFromStorage(TQXStorage* AStorage) {
  TQXDatSBindedObject::InternalLoadFromStorage(AStorage);
  // Row values are stored by column name: a column without one could not be saved again whole.
  if (GetName().empty()) QXDatSStorageError(this, 711, {u"Name"});
  // The type goes first because SetDataType resets size, precision and the blob mark, and would
  // wipe out values read before it. SetAttributes then corrects the stored attributes against this
  // type.
  SetDataType(AStorage->ReadEnum(u"DataType", dtUnknown));
  SetPrecision(AStorage->ReadInteger(u"Precision", 0));
  SetScale(AStorage->ReadInteger(u"Scale", 0));
  SetSize(static_cast<uint32_t>(AStorage->ReadInteger(u"Size", 0)));
  TQXDataAttributes attributes;
  for (int i = 0; i < EnumCount<TQXDataAttribute>(); ++i) {
    const auto attribute = static_cast<TQXDataAttribute>(i);
    if (AStorage->ReadBoolean(StoredName(attribute), false)) attributes.Include(attribute);
  }
  SetAttributes(attributes);
  // The attributes must be in place by now, as caAutoInc supplies the default for a stream that
  // has no AutoIncrement entry.
  SetAutoIncrement(AStorage->ReadBoolean(u"AutoIncrement", FAttributes.Contains(caAutoInc)));
  SetAutoIncrementSeed(AStorage->ReadInteger(u"AutoIncrementSeed", 1));
  SetAutoIncrementStep(AStorage->ReadInteger(u"AutoIncrementStep", 1));
  SetCaption(AStorage->ReadString(u"Caption", GetCaption()));
  SetExpression(AStorage->ReadString(u"Expression", String()));
  // Read after attributes and expression, since both of those setters also change FOptions; the
  // assignment here lets the stored options win.
  TQXDataOptions options;
  for (int i = 0; i < EnumCount<TQXDataOption>(); ++i) {
    const auto option = static_cast<TQXDataOption>(i);
    if (AStorage->ReadBoolean(u"O" + StoredName(option), false)) options.Include(option);
  }
  SetOptions(options);
  if (AStorage->TestProperty(u"OriginName")) {
    FOriginTabName.clear();
    FOriginColName = AStorage->ReadString(u"OriginName", String());
  } else {
    FOriginTabName = AStorage->ReadString(u"OriginTabName", String());
    FOriginColName = AStorage->ReadString(u"OriginColName", String());
  }
  if (AStorage->TestProperty(u"SourceDataType")) FSourceDataType = AStorage->ReadEnum(u"SourceDataType", dtUnknown);
  // The source fields are read last, because the setters above move them along with the column's
  // own type, precision, scale and size.
  FSourcePrecision = AStorage->ReadInteger(u"SourcePrecision", 0);
  FSourceScale = AStorage->ReadInteger(u"SourceScale", 0);
  FSourceSize = static_cast<uint32_t>(AStorage->ReadInteger(u"SourceSize", 0));
  FSourceDataTypeName = AStorage->ReadString(u"SourceDataTypeName", String());
  // The directory's default is the type name just read, so a stored directory wins and a missing
  // one leaves the type name in the shared field.
  FSourceDataTypeName = AStorage->ReadString(u"SourceDirectory", FSourceDataTypeName);
  // The options were read as stored: the setter's coInUpdate would override a stored server
  // auto-increment column's choice to stay out of updates.
  FSourceGenerator = AStorage->ReadString(u"SourceGenerator", String());
}

// ---------------------------------------------------------------------------------------------
// TQXDatSColumnList

TQXDatSColumnList::TQXDatSColumnList() : TQXDatSColumnList(nullptr) {}

TQXDatSColumnList::TQXDatSColumnList(TQXDatSTable* ATable)
    : TQXDatSBindedList(ATable, true, TQXDatSNotificationReason::srMetaChange) {}

TClass TQXDatSColumnList::GetMemberClass() const { return TQXDatSColumn::StaticClass(); }

int TQXDatSColumnList::Add(TQXDatSColumn* AObj) { return AddObject(AObj); }

TQXDatSColumn* TQXDatSColumnList::Add(const String& AName, TQXDataType AType, const String& AExpression) {
  auto* column = new TQXDatSColumn(AName, AType, AExpression);
  AddEx(column);
  return column;
}

// Takes a whole batch with one layout check and one append. The caller's columns belong to the
// list only once they are in it, and an empty batch does nothing.
void TQXDatSColumnList::AddColumns(std::vector<std::unique_ptr<TQXDatSColumn>> AColumns) {
  if (AColumns.empty()) return;
  CheckLayoutChanging();
  std::vector<TQXDatSNamedObject*> members;
  members.reserve(AColumns.size());
  for (const auto& column : AColumns) members.push_back(column.get());
  // The unique pointers keep ownership while AppendNamed runs. If it throws, the columns that
  // already name this list as owner are let go, as deleting them here would leave the list with
  // dead members; the rest are deleted with AColumns.
  try {
    AppendNamed(members);
  } catch (...) {
    // A failing hook leaves those already in the list to it.
    for (auto& column : AColumns)
      if (column->GetOwner() == this) column.release();
    throw;
  }
  for (auto& column : AColumns) column.release();
  QXDatSDefinitionChanged();
}

TQXDatSColumn* TQXDatSColumnList::ColumnByName(const String& AName) const {
  return static_cast<TQXDatSColumn*>(ItemByName(AName));
}

// Offsets, null bits and counters are stored by position, so a new order makes them describe the
// wrong columns.
void TQXDatSColumnList::DoReordered() {
  CheckLayoutChanging();
  TerminateLayout();
  QXDatSDefinitionChanged();
}

void TQXDatSColumnList::CheckLayoutChanging() const {
  if (TQXDatSTable* table = GetTable()) table->CheckLayoutChanging();
}

// The check comes before the list changes, so a refusal leaves the membership as it was. RemoveAt
// keeps the same order.
void TQXDatSColumnList::AddObjectAt(TQXDatSObject* AObj, int AIndex) {
  CheckLayoutChanging();
  TQXDatSBindedList::AddObjectAt(AObj, AIndex);
  QXDatSDefinitionChanged();
}

void TQXDatSColumnList::RemoveAt(int AIndex, bool ANotDestroy) {
  CheckLayoutChanging();
  TQXDatSBindedList::RemoveAt(AIndex, ANotDestroy);
  QXDatSDefinitionChanged();
}

void TQXDatSColumnList::Assign(const TQXDatSObject* AObj) {
  TQXDatSBindedList::Assign(AObj);
  if (AObj == nullptr || !AObj->InheritsFrom(TQXDatSColumnList::StaticClass())) return;
  const auto* source = static_cast<const TQXDatSColumnList*>(AObj);
  FOnCalcColumns = source->FOnCalcColumns;
  // Goes through the setter and not a plain assignment, so that a layout built with the old limit
  // is checked and dropped.
  SetInlineDataSize(source->FInlineDataSize);
}

// Broadcast notices do not reach the columns: nothing below the list reacts to them.
void TQXDatSColumnList::HandleNotification(const TQXDatSNotifyParam&) {}

void TQXDatSColumnList::Notify(const TQXDatSNotifyParam& AParam) {
  if (AParam.FKind == snColumnDefChanged) return;  // the column dropped an affected layout itself
  TQXDatSBindedList::Notify(AParam);
}

// The last number handed out, or seed minus step before the first one. Other columns get 0 without
// a look at FAutoIncs, which stays empty when no column counts.
int64_t TQXDatSColumnList::GetCurrValues(int AIndex) const {
  QX_ASSERT(GetHasLayout());
  return GetItemsI(AIndex)->FAutoIncrement ? FAutoIncs[static_cast<size_t>(AIndex)] : 0;
}

// Steps first and returns the result, which is why BuildLayout starts the counter one step before
// the seed. Seed 10 and step 5 start at 5 and give 10, 15, 20.
int64_t TQXDatSColumnList::NextAutoInc(int AIndex) {
  QX_ASSERT(GetHasLayout() && GetItemsI(AIndex)->FAutoIncrement);
  int64_t& counter = FAutoIncs[static_cast<size_t>(AIndex)];
  counter += GetItemsI(AIndex)->FAutoIncrementStep;
  return counter;
}

uint16_t TQXDatSColumnList::GetInlineDataSize() const { return FInlineDataSize; }

void TQXDatSColumnList::SetInlineDataSize(uint16_t AValue) {
  if (AValue == FInlineDataSize) return;
  // Rows are sized by the layout this drops: not while the table has any.
  CheckLayoutChanging();
  FInlineDataSize = AValue;
  TerminateLayout();
}

TQXDatSColumnsCalculateEvent TQXDatSColumnList::GetOnCalcColumns() const { return FOnCalcColumns; }
void TQXDatSColumnList::SetOnCalcColumns(TQXDatSColumnsCalculateEvent AValue) { FOnCalcColumns = AValue; }
int TQXDatSColumnList::GetParentRowRefCol() const { return FParentRowRefCol; }
int TQXDatSColumnList::GetParentCol() const { return FParentCol; }
TQXMemPool* TQXDatSColumnList::GetRowsPool() const { return FRowsPool.get(); }
TQXMemPool* TQXDatSColumnList::GetBuffsPool() const { return FBuffsPool.get(); }

// Gives -1 for a column without an invariant slot, and for every column when the list has no
// invariants, as the map is then left empty.
int TQXDatSColumnList::GetInvariantMap(int AIndex) const {
  return FInvariantMap.empty() ? -1 : FInvariantMap[static_cast<size_t>(AIndex)];
}

void TQXDatSColumnList::CheckUpdateLayout(uint32_t ARowSize) {
  if (!GetHasLayout()) UpdateLayout(ARowSize);
}

// Either a complete layout results or none: an old one is ended first, and a failure halfway, such
// as an expression that cannot be prepared, clears what was built before the error passes on. A
// list without columns is an error. ARowSize is the space at the start of each row block that
// comes before the parts added here.
void TQXDatSColumnList::UpdateLayout(uint32_t ARowSize) {
  if (GetCount() == 0) QXDatSError(GetOwner() != nullptr ? static_cast<const TObject*>(GetOwner()) : this, 4);
  // The layout marks long texts as blob data, which the columns' attributes report.
  QXDatSDefinitionChanged();
  TerminateLayout();
  try {
    BuildLayout(ARowSize);
  } catch (...) {
    TerminateLayout();
    throw;
  }
}

// Plans two blocks. The buffer holds the values packed one after another, followed by the null
// bits; the row block holds ARowSize bytes, one fetched bit per column, then the invariant slots.
// Columns dtInt32, dtWideString(10) and dtBoolean take 4, 44 and 2 bytes, so their offsets are 0,
// 4 and 48, the end is 50, and one null byte makes a buffer of 51.
void TQXDatSColumnList::BuildLayout(uint32_t ARowSize) {
  const int count = GetCount();
  const auto n = static_cast<size_t>(count);
  // One entry more than there are columns: the last holds the end of the values, so the size of
  // slot i is entry i + 1 minus entry i, for the last column too.
  FDataOffsets.assign(n + 1, 0);
  FNullOffsets.assign(n, 0);
  FNullMasks.assign(n, 0);
  FLaidDataTypes.assign(n, dtUnknown);
  FInvariants = 0;
  FParentRowRefCol = -1;
  FParentCol = -1;
  FHasThings.Clear();
  uint32_t offset = 0;
  for (int i = 0; i < count; ++i) {
    TQXDatSColumn* column = GetItemsI(i);
    column->FIndex = i;
    // Must come before GetStorageSize is called, which looks at the blob mark to choose between a
    // slot and the full text. With a limit of 1000, a string of 1000 stays inline and one of 1001
    // gets a slot.
    if (IsStringType(column->FDataType) && column->FSize > FInlineDataSize) column->FAttributes.Include(caBlobData);
    FDataOffsets[static_cast<size_t>(i)] = offset;
    FLaidDataTypes[static_cast<size_t>(i)] = column->FDataType;
    const uint32_t size = column->GetStorageSize();
    if (column->FAutoIncrement) FHasThings.Include(ctAutoIncs);
    if (column->FDataType == dtParentRowRef) {
      // A table can point to its parent row through one column only; a second one is an error.
      if (FParentRowRefCol != -1) QXDatSError(this, 21);
      FParentRowRefCol = i;
      if (TQXDatSColumn* parent = column->GetParentColumn()) FParentCol = parent->GetIndex();
    }
    if (IsInvariantType(column->FDataType)) {
      ++FInvariants;
      FHasThings.Include(ctInvars);
    }
    // A column counts as calculated or as having an expression, not both. Either way, an
    // expression also sets ctDefs below.
    if (column->FAttributes.Contains(caCalculated))
      FHasThings.Include(ctCalcs);
    else if (!column->FExpression.empty())
      FHasThings.Include(ctExps);
    if (!column->FExpression.empty() || column->FAutoIncrement) FHasThings.Include(ctDefs);
    if (column->FAttributes.Contains(caBlobData) || column->FDataType == dtObject) FHasThings.Include(ctComp);
    offset += size;
  }
  FDataOffsets[n] = offset;
  // Needs a second pass, because the null bits start where the values end, which is known only
  // now. Column 9 has its bit in the second null byte with mask 2.
  for (int i = 0; i < count; ++i) {
    FNullOffsets[static_cast<size_t>(i)] = offset + static_cast<uint32_t>(i / 8);
    FNullMasks[static_cast<size_t>(i)] = static_cast<uint8_t>(1u << (i % 8));
  }
  if (FHasThings.Contains(ctAutoIncs)) {
    FAutoIncs.assign(n, 0);
    for (int i = 0; i < count; ++i) {
      const TQXDatSColumn* column = GetItemsI(i);
      if (column->FAutoIncrement)
        FAutoIncs[static_cast<size_t>(i)] = int64_t{column->FAutoIncrementSeed} - column->FAutoIncrementStep;
    }
  }
  // Asked only after offsets, null places and types are filled in for all columns. The places keep
  // column order, and a column that GetFetchBlockPlace declines has no entry.
  FBlockPlaces.clear();
  FHasObjects = false;
  for (int i = 0; i < count; ++i) {
    TQXDatSFetchPlace place;
    if (GetFetchBlockPlace(i, place)) FBlockPlaces.push_back(place);
    if (GetItemsI(i)->FDataType == dtObject) FHasObjects = true;
  }
  // Numbers the invariant columns in order: with four columns of which 1 and 3 are invariant, the
  // map is -1, 0, -1, 1.
  if (FInvariants > 0) {
    FInvariantMap.assign(n, -1);
    int slot = 0;
    for (int i = 0; i < count; ++i)
      if (IsInvariantType(GetItemsI(i)->FDataType)) FInvariantMap[static_cast<size_t>(i)] = slot++;
  }
  // The parser is created at the first expression and shared by the rest, so a list without
  // expressions creates none. Evaluators given directly through SetEvaluator are left alone, as
  // their columns have no text.
  IPtr<IQXStanExpressionParser> parser;
  for (int i = 0; i < count; ++i) {
    TQXDatSColumn* column = GetItemsI(i);
    if (column->FExpression.empty()) continue;
    if (!parser) QXCreateInterface(parser);
    column->FEvaluator = column->PrepareEvaluator(parser.Get(), column->FExpression);
  }
  FFetchedOffset = static_cast<int>(ARowSize);
  // One bit per column, rounded up to whole bytes: 8 columns take 1 byte, 9 take 2.
  FFetchedSize = (count + 7) / 8;
  if (FInvariants > 0) {
    FInvariantOffset = FFetchedOffset + FFetchedSize;
    FInvariantSize = FInvariants * static_cast<int>(C_QX_DatSSlotSize);
  }
  // Rounded up to a multiple of 8. An ARowSize of 100 with 9 columns and no invariants gives 102,
  // which becomes 104.
  FRowSize = (ARowSize + static_cast<uint32_t>(FFetchedSize + FInvariantSize) + 7) & ~7u;
  FRowsPool = std::make_unique<TQXMemPool>(FRowSize, 16, 0);
  // The null bits are also one per column, so FFetchedSize serves as their byte count here.
  FBuffsPool = std::make_unique<TQXMemPool>(offset + static_cast<uint32_t>(FFetchedSize), 16, 0);
}

void TQXDatSColumnList::TerminateLayout() {
  if (!GetHasLayout()) return;
  // The table is told first, while offsets and pools still exist and it can still deal with what
  // was built on them. The pools go last. Without a layout the method returns at once, so repeated
  // calls do no harm.
  if (TQXDatSTable* table = GetTable()) table->LayoutEnding();
  FParentRowRefCol = -1;
  FParentCol = -1;
  FFetchedOffset = 0;
  FFetchedSize = 0;
  FInvariantOffset = -1;
  FInvariantSize = 0;
  FInvariants = 0;
  FRowSize = 0;
  FHasThings.Clear();
  // The counters are lost with the layout; the next BuildLayout starts them from the seed again,
  // and FixAutoIncs has to raise them past values that rows already hold.
  FAutoIncs.clear();
  FDataOffsets.clear();
  FNullOffsets.clear();
  FNullMasks.clear();
  FLaidDataTypes.clear();
  FInvariantMap.clear();
  FBlockPlaces.clear();
  FHasObjects = false;
  for (int i = 0; i < GetCount(); ++i) {
    TQXDatSColumn* column = GetItemsI(i);
    column->FIndex = -1;
    // An evaluator made from text is made again by BuildLayout, whereas one given directly could
    // not be replaced, so it is kept.
    if (!column->FExpression.empty()) column->FEvaluator = nullptr;
  }
  FRowsPool.reset();
  FBuffsPool.reset();
}

// Moves the counters up to the values a row already has, so that NextAutoInc does not hand out the
// same numbers again. Does nothing when the layout has no counting columns.
void TQXDatSColumnList::FixAutoIncs(TQXDatSRow* ARow) {
  if (!FHasThings.Contains(ctAutoIncs)) return;
  for (int i = 0; i < GetCount(); ++i) {
    const TQXDatSColumn* column = GetItemsI(i);
    if (!column->FAutoIncrement) continue;
    void* raw = nullptr;
    uint32_t len = 0;
    // A null moves no counter, whichever way it counts.
    if (!ARow->GetData(i, TQXDatSRowVersion::rvDefault, raw, 0, len, false)) continue;
    int64_t value;
    // Each read has the width GetStorageSize gives the type. Fractions are cut off for the
    // floating types, as the counter is a whole number.
    switch (column->FDataType) {
      case dtSByte: value = QXDatSReadRaw<int8_t>(raw); break;
      case dtInt16: value = QXDatSReadRaw<int16_t>(raw); break;
      case dtInt32: value = QXDatSReadRaw<int32_t>(raw); break;
      case dtInt64: value = QXDatSReadRaw<int64_t>(raw); break;
      case dtByte: value = QXDatSReadRaw<uint8_t>(raw); break;
      case dtUInt16: value = QXDatSReadRaw<uint16_t>(raw); break;
      case dtUInt32: value = QXDatSReadRaw<uint32_t>(raw); break;
      case dtUInt64: value = static_cast<int64_t>(QXDatSReadRaw<uint64_t>(raw)); break;
      case dtSingle: value = static_cast<int64_t>(QXDatSReadRaw<float>(raw)); break;
      case dtDouble: value = static_cast<int64_t>(QXDatSReadRaw<double>(raw)); break;
      case dtExtended: value = static_cast<int64_t>(ExtendedFromBytes10(static_cast<const uint8_t*>(raw))); break;
      case dtBCD: case dtFmtBCD: value = BcdToInt64(QXDatSReadRaw<TBcd>(raw)); break;
      default: continue;
    }
    int64_t& counter = FAutoIncs[static_cast<size_t>(i)];
    // The counter moves only in its own direction. With step 1 and counter 5, a value of 9 makes
    // it 9 and the next number is 10, while a value of 3 is ignored. With step -1 and counter -3,
    // a value of -7 makes it -7 and a value of 4 is ignored.
    if (column->FAutoIncrementStep >= 1 ? counter < value : counter > value) counter = value;
  }
}

void TQXDatSColumnList::InternalSaveToStorage(TQXStorage* AStorage) {
  TQXDatSObject::InternalSaveToStorage(AStorage);
  AStorage->WriteInteger(u"InlineDataSize", FInlineDataSize, 1000);
  for (int i = 0; i < GetCount(); ++i) AStorage->SaveObject(GetItemsI(i));
}

void TQXDatSColumnList::InternalLoadFromStorage(TQXStorage* AStorage) {
  // The limit is set before the columns are read, as a string column in the list takes its default
  // size from it. Its default of 1000 matches the one used when saving.
  SetInlineDataSize(static_cast<uint16_t>(AStorage->ReadInteger(u"InlineDataSize", 1000)));
  TQXDatSBindedList::InternalLoadFromStorage(AStorage);
}

// ---------------------------------------------------------------------------------------------
// TQXDatSColumnSublist

void TQXDatSColumnSublist::Fill(TQXDatSObject* AObject, const String& AFields,
                                TQXDatSColumnSublist* ADescendingColumnList,
                                TQXDatSColumnSublist* ACaseInsensitiveColumnList) {
  // Turns a text such as Name;Price:DN into columns, in the order given. The object must belong to
  // a table, whose columns are searched. This list is emptied first; the two optional lists are
  // only added to, and either may be null. An asterisk takes all columns in table order, without
  // flags, and spells their names out in FNames.
  QX_ASSERT(AObject != nullptr);
  TQXDatSTable* table = AObject->GetTable();
  QX_ASSERT(table != nullptr);
  Clear();
  TQXDatSColumnList* columns = table->GetColumns();
  if (AFields == u"*") {
    for (int i = 0; i < columns->GetCount(); ++i) {
      if (i > 0) FNames += u';';
      FNames += columns->GetItemsI(i)->GetName();
      Add(columns->GetItemsI(i));
    }
    return;
  }
  int pos = 1;
  // The position counts from 1, and QXExtractFieldName moves it past the name it returns, which is
  // what ends the loop.
  while (pos <= static_cast<int>(AFields.size())) {
    String name = QXExtractFieldName(AFields, pos);
    bool descending = false, noCase = false;
    // Letters after the last colon are flags: D descending, A ascending, N ignoring case. The
    // later of A and D wins, so Price:DA is ascending. With another character among them the whole
    // text stays the name; a colon with nothing after it is cut off. A colon in first place is not
    // a separator, as no name would be left.
    const size_t colon = name.rfind(u':');
    if (colon != String::npos && colon > 0) {
      bool allLetters = true;
      bool desc = false, nc = false;
      for (size_t i = colon + 1; i < name.size() && allLetters; ++i) {
        switch (name[i]) {
          case u'A': case u'a': desc = false; break;
          case u'D': case u'd': desc = true; break;
          case u'N': case u'n': nc = true; break;
          default: allLetters = false; break;
        }
      }
      if (allLetters) {
        descending = desc;
        noCase = nc;
        name.resize(colon);
      }
    }
    TQXDatSColumn* column = columns->ColumnByName(name);
    Add(column);
    if (noCase && ACaseInsensitiveColumnList != nullptr) ACaseInsensitiveColumnList->Add(column);
    if (descending && ADescendingColumnList != nullptr) ADescendingColumnList->Add(column);
  }
  // The text is kept as given, flags included, so GetNames returns Price:DN and not just Price.
  FNames = AFields;
}

void TQXDatSColumnSublist::Clear() {
  FArray.clear();
  FNames.clear();
}

// Returns the new count, not the position: the first column added gives 1. FNames is not extended
// here; Fill takes care of it.
int TQXDatSColumnSublist::Add(TQXDatSColumn* AColumn) {
  FArray.push_back(AColumn);
  return GetCount();
}

int TQXDatSColumnSublist::GetCount() const { return static_cast<int>(FArray.size()); }

TQXDatSColumn* TQXDatSColumnSublist::GetItemsI(int AIndex) const {
  QX_ASSERT(AIndex >= 0 && AIndex < GetCount());
  return FArray[static_cast<size_t>(AIndex)];
}

TQXDatSColumn* TQXDatSColumnSublist::GetItemsS(const String& AName) const { return FindColumn(AName); }

int TQXDatSColumnSublist::IndexOf(const TQXDatSColumn* AColumn) const {
  QX_ASSERT(AColumn != nullptr);
  for (int i = 0; i < GetCount(); ++i)
    if (FArray[static_cast<size_t>(i)] == AColumn) return i;
  return -1;
}

// Returns the first match or -1, which FindColumn turns into null.
int TQXDatSColumnSublist::IndexOfName(const String& AName) const {
  for (int i = 0; i < GetCount(); ++i)
    if (QXCompareText(FArray[static_cast<size_t>(i)]->GetName(), AName) == 0) return i;
  return -1;
}

TQXDatSColumn* TQXDatSColumnSublist::FindColumn(const String& AName) const {
  const int index = IndexOfName(AName);
  return index < 0 ? nullptr : FArray[static_cast<size_t>(index)];
}

const String& TQXDatSColumnSublist::GetNames() const { return FNames; }

// Compares the leading columns by identity and in order. With -2 the lengths must agree, another
// negative count takes the whole of AList as the prefix, and a count of 0 or more takes that many.
// For a list A, B, C against A, B the answer is false with -2 and true with -1. A null AList
// matches.
bool TQXDatSColumnSublist::Matches(const TQXDatSColumnSublist* AList, int ACount) const {
  if (AList == nullptr) return true;
  if (ACount == -2 && AList->GetCount() != GetCount()) return false;
  const int count = ACount < 0 ? AList->GetCount() : ACount;
  QX_ASSERT(count <= AList->GetCount());
  if (GetCount() < count) return false;
  for (int i = 0; i < count; ++i)
    if (FArray[static_cast<size_t>(i)] != AList->FArray[static_cast<size_t>(i)]) return false;
  return true;
}

// True when a column of this sublist was renamed or removed, so the owner knows that what it built
// on the sublist is out of date. The two notices carry the object in different parameters. Only
// addresses are compared, so the column being removed is not read.
bool TQXDatSColumnSublist::HandleNotification(const TQXDatSNotifyParam& AParam) const {
  if (AParam.FReason != srMetaChange) return false;
  const auto contains = [this](intptr_t AObj) {
    for (TQXDatSColumn* column : FArray)
      if (QXDatSParam(column) == AObj) return true;
    return false;
  };
  if (AParam.FKind == snObjectNameChanged) return contains(AParam.FParam1);
  if (AParam.FKind == snObjectRemoved) return contains(AParam.FParam2);
  return false;
}

// ---------------------------------------------------------------------------------------------
// TQXDatSTableExpressionDS

TQXDatSTableExpressionDS::TQXDatSTableExpressionDS(TQXDatSTable* ATable) : FTable(ATable) {
  QX_ASSERT(ATable != nullptr);
}

// The number is the column's position in the table's list, and the other methods take it back as
// such. It holds only while the order stands; a reordering ends the layout, and the evaluators
// made from expression text go with it.
int TQXDatSTableExpressionDS::GetVarIndex(const String& AName) {
  return FTable->GetColumns()->IndexOfName(AName);
}

TQXDataType TQXDatSTableExpressionDS::GetVarType(int AIndex) {
  return FTable->GetColumns()->GetItemsI(AIndex)->GetDataType();
}

TQXExpressionScopeKind TQXDatSTableExpressionDS::GetVarScope(int) { return TQXExpressionScopeKind::ckField; }

// Needs a row from SetPosition first. SetVarData, GetVarRaw and GetRowNum depend on it in the same
// way.
Variant TQXDatSTableExpressionDS::GetVarData(int AIndex) {
  QX_ASSERT(FRow != nullptr);
  return FRow->GetData(AIndex, TQXDatSRowVersion::rvDefault);
}

void TQXDatSTableExpressionDS::SetVarData(int AIndex, const Variant& AValue) {
  QX_ASSERT(FRow != nullptr);
  FRow->SetData(AIndex, AValue);
}

// Reads the slot in place: no Variant and no copy of the text.
void TQXDatSTableExpressionDS::GetVarRaw(int AIndex, TQXExpressionRawValue& AValue) {
  // Fills in the kind and the one matching field. FText points into the row's own storage, so it
  // must be used before that value changes or the row goes away.
  QX_ASSERT(FRow != nullptr);
  using RK = TQXExpressionRawKind;
  void* data;
  uint32_t len;
  // False for null (AValue says so); only called for the types handed out below.
  auto read = [&] {
    const bool notNull = FRow->GetData(AIndex, TQXDatSRowVersion::rvDefault, data, 0, len, false);
    if (!notNull) AValue.FKind = RK::rkNull;
    return notNull;
  };
  // The argument's value is not used; it only carries the type to read, so int16_t{} reads two
  // bytes with sign. The type must match the slot width of the column.
  auto integer = [&](auto ASample) {
    if (!read()) return;
    AValue.FKind = RK::rkInteger;
    AValue.FInteger = QXDatSReadRaw<decltype(ASample)>(data);
  };
  auto text = [&](RK AKind) {
    if (!read()) return;
    AValue.FKind = AKind;
    AValue.FText = data;
    AValue.FLength = len;
  };
  switch (FTable->GetColumns()->GetItemsI(AIndex)->GetDataType()) {
    case dtBoolean:
      if (!read()) return;
      AValue.FKind = RK::rkBoolean;
      // A boolean takes two bytes in the buffer, and a value other than 0 counts as true.
      AValue.FBoolean = QXDatSReadRaw<uint16_t>(data) != 0;
      return;
    case dtSByte: integer(int8_t{}); return;
    case dtInt16: integer(int16_t{}); return;
    case dtInt32: integer(int32_t{}); return;
    case dtInt64: integer(int64_t{}); return;
    case dtByte: integer(uint8_t{}); return;
    case dtUInt16: integer(uint16_t{}); return;
    case dtUInt32: integer(uint32_t{}); return;
    case dtSingle:
      if (!read()) return;
      AValue.FKind = RK::rkFloat;
      AValue.FFloat = QXDatSReadRaw<float>(data);
      return;
    case dtDouble:
      if (!read()) return;
      AValue.FKind = RK::rkFloat;
      AValue.FFloat = QXDatSReadRaw<double>(data);
      return;
    case dtCurrency:
      if (!read()) return;
      AValue.FKind = RK::rkCurrency;
      // Passed on as the stored 64-bit integer without conversion; rkCurrency is what tells the
      // reader that it is not a plain integer.
      AValue.FInteger = QXDatSReadRaw<int64_t>(data);
      return;
    case dtAnsiString: case dtMemo: text(RK::rkUTF8); return;
    case dtWideString: case dtWideMemo: text(RK::rkUTF16); return;
    // The other types, among them dtUInt64, dtExtended and the dates, are marked rkVariant without
    // reading the row, so a null among them is not reported as rkNull here.
    default: AValue.FKind = RK::rkVariant; return;
  }
}

Variant TQXDatSTableExpressionDS::GetSubAggregateValue(int) {
  QXAssertionFailed("a table expression has no sub-aggregates", __FILE__, __LINE__);
}

// A position is the row's address passed as an untyped pointer, so SetPosition must be given a
// TQXDatSRow and nothing else.
void* TQXDatSTableExpressionDS::GetPosition() { return FRow; }
void TQXDatSTableExpressionDS::SetPosition(void* AValue) { FRow = static_cast<TQXDatSRow*>(AValue); }

int TQXDatSTableExpressionDS::GetRowNum() {
  QX_ASSERT(FRow != nullptr);
  // Row numbers in expressions start at 1: the row at index 0 is number 1.
  return FRow->GetIndex() + 1;
}

String TQXDatSTableExpressionDS::GetDatabase() { return String(); }
String TQXDatSTableExpressionDS::GetUser() { return String(); }

}  // namespace Quonix
