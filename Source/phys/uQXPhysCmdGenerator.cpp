/*
 * Writes SQL text, and the parameters bound to it, for a local table's rows: insert, update,
 * delete, refresh, lock, table windows, row limits, counts, generators, procedure calls and
 * catalogue queries. The row statements walk FTable's columns with FRow's values, or without a
 * row, and ask the column predicates which ones take part. Generate methods set FCommandKind and
 * leave dialect differences to Get hooks, whose base versions stand here. FTable, FRow, FOptions
 * and FParams are shared by one build and must be set beforehand. Text pieces holding markers are
 * built in their order in the statement, because parameters are numbered as they are added.
 */
#include "uQXPhysCmdGenerator.h"

#include <algorithm>
#include <limits>
#include <memory>

#include "RtlString.h"
#include "uQXDatSManager.h"
#include "uQXPhysConnMeta.h"
#include "uQXStanError.h"
#include "uQXStanParam.h"
#include "uQXStanUtil.h"

namespace Quonix {

using enum TQXDataAttribute;
using enum TQXDataOption;
using enum TQXDataType;
using enum TQXPhysCommandGeneratorOption;
using enum TQXPhysCommandGeneratorFlag;
using enum TQXPhysCommandPart;
using enum TQXPhysFillRowOption;
using enum TQXActionRequest;
using TQXPhysCommandKind::skUnknown;
using TQXDatSRowVersion::rvCurrent;
using TQXDatSRowVersion::rvOriginal;

namespace {

// A row count meaning no limit.
constexpr int CMaxRows = std::numeric_limits<int>::max();

// A list grows by this many characters before goBeautify breaks it.
constexpr size_t CWrapWidth = 60;
const String CWrapIndent = u"  ";

// The column and value lists of an INSERT, which break together: when either has grown by
// CWrapWidth characters since the last break, both break and the longer one sets the new mark.
class TInsertListWriter {
 public:
  TInsertListWriter(String ABreak, bool ABeautify) : FBreak(std::move(ABreak)), FBeautify(ABeautify) {}

  // The separators are appended before the width test, so they count towards it. With FMark 0,
  // columns at 30 characters and values at 60, both lists get the line break and two blanks (4
  // characters) and become 34 and 64 long; FMark is then 64, and the next break comes when either
  // list reaches 124.
  void Add(const String& AColumn, const String& AValue) {
    if (!FColumns.empty()) {
      FColumns += u", ";
      FValues += u", ";
    }
    if (FBeautify && (Grown(FColumns) || Grown(FValues))) {
      FColumns += FBreak + CWrapIndent;
      FValues += FBreak + CWrapIndent;
      FMark = std::max(FColumns.size(), FValues.size());
    }
    FColumns += AColumn;
    FValues += AValue;
  }
  const String& Columns() const { return FColumns; }
  const String& Values() const { return FValues; }

 private:
  // The mark is added on the right instead of subtracted on the left: the shorter list may be
  // below FMark, and an unsigned difference would wrap to a huge number and break the lists at
  // once.
  bool Grown(const String& AList) const { return AList.size() >= FMark + CWrapWidth; }
  String FBreak;
  bool FBeautify;
  String FColumns, FValues;
  // Length of the longer list just after the last break, the indent included; 0 until the first
  // break.
  size_t FMark = 0;
};

// "P" and "$_" + the column index for each level from the outermost parent column of ATable down
// to ACol.
String ColumnPositionPath(TQXDatSColumn* ACol, TQXDatSTable* ATable) {
  // Climbs from the column to its outermost parent and puts each level in front of the path so
  // far. A field with index 2 inside an object column with index 4 of ATable gives "$_2", then
  // "$_4$_2", and returns "P$_4$_2". The climb ends after the column that belongs to ATable, or
  // when a table has no parent column.
  String path;
  for (TQXDatSColumn* col = ACol; col; col = col->GetTable() == ATable ? nullptr : col->GetParentColumn())
    path = u"$_" + IntToStr(col->GetIndex()) + path;
  return u"P" + path;
}

// A SQL string literal: the text between single quotes, embedded quotes doubled.
String SQLLiteral(const String& AText) { return QuotedStr(AText); }

// Values that are row sets of their own. AddSelectItems reads them under foDetails, whatever
// foData and foBlobs say.
bool IsDetailType(TQXDataType AType) { return AType == dtRowSetRef || AType == dtCursorRef; }

// Large values that a SELECT list reads only when blobs are asked for.
bool IsFetchedAsBlob(TQXDataType AType) {
  // dtWideMemo and dtXML are not in this list: AddSelectItems takes them when either foData or
  // foBlobs is set.
  return AType == dtBlob || AType == dtMemo || AType == dtHBlob || AType == dtHMemo || AType == dtWideHMemo ||
         AType == dtHBFile;
}

// Columns whose value is one nested row: an object's fields, or an array's elements.
bool IsNestedType(TQXDataType AType) { return AType == dtRowRef || AType == dtArrayRef; }

}  // namespace

// With goBeautify the list breaks before an item once it has grown by CWrapWidth characters since
// the last break.
class TQXPhysCommandGenerator::TListWriter {
 public:
  TListWriter(String ABreak, bool ABeautify) : FBreak(std::move(ABreak)), FBeautify(ABeautify) {}

  // The separator is given with each item, so one writer serves lists joined by ", " as well as
  // conditions joined by " AND ". It is written before the break, which leaves it at the end of
  // the old line. FText only grows and FMark is one of its earlier lengths, so the subtraction
  // cannot wrap.
  void Add(const String& AItem, StringView ASeparator) {
    if (!FText.empty()) FText += ASeparator;
    if (FBeautify && FText.size() - FMark >= CWrapWidth) {
      FText += FBreak + CWrapIndent;
      FMark = FText.size();
    }
    FText += AItem;
  }
  const String& Text() const { return FText; }

 private:
  String FBreak;
  bool FBeautify;
  String FText;
  // Length of FText just after the last break, or 0 before the first one.
  size_t FMark = 0;
};

// =============================================================================================
// Construction and settings

TQXPhysCommandGenerator::TQXPhysCommandGenerator(IQXPhysCommand* ACommand) {
  // The command supplies more than its connection: its own options, the kind of its statement,
  // which GenerateLimitSelect tests before it touches a text, and the position of ORDER BY in that
  // text. The connection and its metadata are needed by nearly all that follows, so a missing
  // command or connection stops here.
  QX_ASSERT(ACommand != nullptr);
  IPtr<IQXPhysConnection> connection = ACommand->GetConnection();
  QX_ASSERT(connection != nullptr);
  connection->CreateMetadata(FConnMeta);
  // FLayers goes with each error raised. Without a driver it stays empty and errors carry no
  // driver ID.
  if (IPtr<IQXPhysDriver> driver = connection->GetDriver()) FLayers.push_back(driver->GetDriverID());
  FCommand = ACommand;
  FOptions = ACommand->GetOptions();
  FCommandKind = ACommand->GetCommandKind();
  FSQLOrderByPos = ACommand->GetSQLOrderByPos();
  // Having both foAfterIns and foAfterUpd set means a plain read of the row: AddSelectItems then
  // leaves out its refresh filter, and GetWhereBy looks the row up by key with the current values.
  FFillRowOptions = {foBlobs, foDetails, foData, foAfterIns, foAfterUpd, foUpdatable, foClear};
}

// Serves statements that belong to no command. FCommand is not assigned, so table names are
// decoded and encoded without one, and the options are those of the connection.
TQXPhysCommandGenerator::TQXPhysCommandGenerator(IQXPhysConnection* AConnection) {
  QX_ASSERT(AConnection != nullptr);
  AConnection->CreateMetadata(FConnMeta);
  if (IPtr<IQXPhysDriver> driver = AConnection->GetDriver()) FLayers.push_back(driver->GetDriverID());
  FOptions = AConnection->GetOptions();
  FFillRowOptions = {foBlobs, foDetails, foData, foAfterIns, foAfterUpd, foUpdatable, foClear};
}

TQXPhysCommandGenerator::~TQXPhysCommandGenerator() = default;

// The cached attributes belong to a column of the old table, under the old options and names.
void TQXPhysCommandGenerator::SetTable(TQXDatSTable* AValue) {
  FTable = AValue;
  FLastColumn = nullptr;
}

void TQXPhysCommandGenerator::SetOptions(IQXStanOptions* AValue) {
  FOptions = AValue;
  FLastColumn = nullptr;
}

void TQXPhysCommandGenerator::SetMappingHandler(IQXPhysMappingHandler* AValue) {
  FMappingHandler = AValue;
  FLastColumn = nullptr;
}

// Callers go on without a return of their own, as GetFrom does when it uses the name straight
// after its check, so control must not come back from here.
void TQXPhysCommandGenerator::Error(int ACode, TVarRecList AArgs) {
  QXException(this, FLayers, ACode, AArgs);
  // The generator offers no error handler that could have cleared the error.
  QXAssertionFailed("QXException returned", __FILE__, __LINE__);
}

// Has a String result so that a hook can end with "return Unsupported()".
String TQXPhysCommandGenerator::Unsupported() {
  QXCapabilityNotSupported(this, FLayers);
  return String();
}

// Update settings are read through this method alone, so a generator without options stops at the
// assertion and not at a null pointer somewhere in a half-built statement.
TQXUpdateOptions* TQXPhysCommandGenerator::UpdateOptions() const {
  QX_ASSERT(FOptions != nullptr);
  return FOptions->GetUpdateOptions();
}

TQXPhysConnectionMetadata& TQXPhysCommandGenerator::MetaObj() {
  // Every dialect derives from the metadata base, whose name checks the generator needs.
  auto* meta = dynamic_cast<TQXPhysConnectionMetadata*>(FConnMeta.Get());
  QX_ASSERT(meta != nullptr);
  return *meta;
}

void TQXPhysCommandGenerator::BeginStatement() {
  // Column definitions, options and mappings may have changed since the last statement.
  FLastColumn = nullptr;
  // Numbers the markers when there is no parameter list. FParams itself is not cleared:
  // AppendRefreshSelect starts a second statement through GenerateSelect, whose parameters must
  // follow those of the statement before it.
  FMarkerCount = 0;
}

// =============================================================================================
// Text and names

String TQXPhysCommandGenerator::BRK() const {
  // Both results separate two words, so text joined with BRK needs no extra blank and differs
  // between the two settings in layout only.
  return FGenOptions.Contains(goBeautify) ? String(u"\r\n") : String(u" ");
}

void TQXPhysCommandGenerator::CheckNameSafe(const TQXPhysParsedName& AName, const String& AOriginal) {
  // A part holding the quote character of every level comes back from QuoteObjName as it is; in
  // SQL it would end the name early and add text of its own.
  TQXPhysConnectionMetadata& meta = MetaObj();
  // Each part is tested in its quoted form, and the error names the whole name as the caller gave
  // it. The test has to come before EncodeObjName joins the parts, because in the joined text a
  // name that ended early looks like ordinary SQL.
  for (const String* part : {&AName.FCatalog, &AName.FSchema, &AName.FBaseObject, &AName.FObject, &AName.FLink})
    if (!meta.IsNameSafe(meta.QuoteObjName(*part))) Error(331, {AOriginal});
}

// Decodes the name into parts, checks them and encodes them again. goForceNoQuoteCol strips quotes
// while decoding and goForceQuoteCol adds them while encoding, so with both set the result is
// quoted. No command is passed, in contrast to NormalizeTabName.
String TQXPhysCommandGenerator::NormalizeColName(const String& AName) {
  TQXPhysDecodeOptions decode{TQXPhysDecodeOption::doNormalize, TQXPhysDecodeOption::doSubObj};
  if (FGenOptions.Contains(goForceNoQuoteCol)) decode.Include(TQXPhysDecodeOption::doUnquote);
  TQXPhysParsedName name;
  FConnMeta->DecodeObjName(AName, name, nullptr, decode);
  CheckNameSafe(name, AName);
  TQXPhysEncodeOptions encode;
  if (FGenOptions.Contains(goForceQuoteCol)) encode.Include(TQXPhysEncodeOption::eoQuote);
  return FConnMeta->EncodeObjName(name, nullptr, encode);
}

// Works like NormalizeColName, but with the table options and with FCommand passed to both steps.
// GetRowConstructor uses it for the names of object types too.
String TQXPhysCommandGenerator::NormalizeTabName(const String& AName) {
  TQXPhysDecodeOptions decode{TQXPhysDecodeOption::doNormalize};
  if (FGenOptions.Contains(goForceNoQuoteTab)) decode.Include(TQXPhysDecodeOption::doUnquote);
  TQXPhysParsedName name;
  FConnMeta->DecodeObjName(AName, name, FCommand.Get(), decode);
  CheckNameSafe(name, AName);
  TQXPhysEncodeOptions encode;
  if (FGenOptions.Contains(goBeautify)) encode.Include(TQXPhysEncodeOption::eoBeautify);
  if (FGenOptions.Contains(goForceQuoteTab)) encode.Include(TQXPhysEncodeOption::eoQuote);
  return FConnMeta->EncodeObjName(name, FCommand.Get(), encode);
}

// An index of 0 or more names an array element by position: path "A.TAGS" and index 2 give
// "A.TAGS[2]", and the column's own name is not used. For a field the parent path goes in front,
// as in "A.ADDR" and "CITY" giving "A.ADDR.CITY". FTabAlias is added at the outermost level only,
// since a parent path already begins with it.
String TQXPhysCommandGenerator::GetColumn(const String& AParentPath, int AIndex, TQXDatSColumn* ACol) {
  if (AIndex >= 0) return AParentPath + u"[" + IntToStr(AIndex) + u"]";
  TQXDataAttributes attrs;
  TQXDataOptions options;
  String objName, alias;
  GetColumnAttributes(ACol, attrs, options, objName, alias);
  String name = NormalizeColName(objName);
  if (!AParentPath.empty()) return GetSubColumn(AParentPath, name);
  if (!FTabAlias.empty()) return FTabAlias + u"." + name;
  return name;
}

// A null row gives a null nested row, so statements written without a row can descend through
// nested columns with the same code.
TQXDatSRow* TQXPhysCommandGenerator::GetNestedRow(TQXDatSRow* ARow, TQXDatSColumn* ACol) {
  return ARow ? ARow->GetNestedRow(ACol->GetIndex()) : nullptr;
}

String TQXPhysCommandGenerator::GetFrom() {
  FCommandPart = cpFROM;
  QX_ASSERT(FTable != nullptr);
  String name;
  // Without a handler the table's own origin name is used, the same as when the handler answers
  // mrDefault.
  TQXPhysMappingResult answer = TQXPhysMappingResult::mrDefault;
  if (FMappingHandler) {
    int sourceID = -1;
    String sourceName, datSName, updateName;
    TQXDatSTable* datSTable = nullptr;
    answer = FMappingHandler->MapRecordSet(Variant(FTable->GetName()), TQXPhysNameKind::nkDatS, sourceID,
                                           sourceName, datSName, updateName, datSTable);
    // The update name wins because the statement addresses the database table, which may differ
    // from the source the rows were read from. The answer mrNotMapped leaves the name empty and
    // ends in error 330 below.
    if (answer == TQXPhysMappingResult::mrMapped) name = updateName.empty() ? sourceName : updateName;
  }
  if (answer == TQXPhysMappingResult::mrDefault) name = FTable->GetActualOriginName();
  if (name.empty()) Error(330);
  String result = NormalizeTabName(name);
  if (!FTabAlias.empty()) result += u" " + FTabAlias;
  return result;
}

// =============================================================================================
// Column attributes and predicates

void TQXPhysCommandGenerator::GetColumnAttributes(TQXDatSColumn* ACol, TQXDataAttributes& AAttrs,
                                                  TQXDataOptions& AOptions, String& AObjName, String& AAliasName) {
  // A cache of one column: the predicates below ask for the same column several times in a row,
  // and the mapping handler would otherwise be called each time. The key is the column's address,
  // so whatever changes a column's names or options must reset FLastColumn, as BeginStatement and
  // the setters do.
  if (ACol != FLastColumn) {
    TQXPhysMappingResult answer = TQXPhysMappingResult::mrDefault;
    String sourceName, datSName, updateName;
    TQXDatSTable* table = ACol->GetTable();
    // Columns of nested tables are not put to the handler; they keep mrDefault and their own
    // names.
    if (FMappingHandler && table && !table->GetNested()) {
      int sourceID = -1;
      TQXDatSColumn* datSColumn = nullptr;
      answer = FMappingHandler->MapRecordSetColumn(Variant(table->GetName()), TQXPhysNameKind::nkDatS,
                                                   Variant(ACol->GetName()), TQXPhysNameKind::nkDatS, sourceID,
                                                   sourceName, datSName, updateName, datSColumn);
    }
    switch (answer) {
      case TQXPhysMappingResult::mrDefault:
        FLastColumnAttrs = ACol->GetActualAttributes();
        FLastColumnOptions = ACol->GetActualOptions();
        FLastColumnObjName = ACol->GetActualOriginColName();
        FLastColumnAliasName = ACol->GetName();
        break;
      case TQXPhysMappingResult::mrMapped:
        // The database column is the mapping's update name; the result set names it by its
        // source name, which the fetch maps back to the local column.
        FLastColumnAttrs = ACol->GetActualAttributes();
        FLastColumnOptions = ACol->GetActualOptions();
        FLastColumnObjName = updateName.empty() ? sourceName : updateName;
        FLastColumnAliasName = sourceName.empty() ? FLastColumnObjName : sourceName;
        break;
      // The empty name is what keeps the column out of statements: ColumnStorable refuses it, and
      // ColumnSearchable and ColumnUpdatable both begin with ColumnStorable.
      case TQXPhysMappingResult::mrNotMapped:
        FLastColumnAttrs = {};
        FLastColumnOptions = {};
        FLastColumnObjName.clear();
        FLastColumnAliasName.clear();
        break;
    }
    // An alias that repeats the column's name, letter case ignored, is dropped, so callers can
    // take an empty alias to mean that no " AS " is needed.
    if (SameText(FLastColumnAliasName, FLastColumnObjName)) FLastColumnAliasName.clear();
    FLastColumn = ACol;
  }
  AAttrs = FLastColumnAttrs;
  AOptions = FLastColumnOptions;
  AObjName = FLastColumnObjName;
  AAliasName = FLastColumnAliasName;
}

// The first gate for columns, on which the searchable and updatable tests build. It needs a name
// in the database; a calculated column also needs a source ID above 0, and an internal column must
// be the row ID. What remains must be a base column unless UpdateNonBaseFields lets others in.
bool TQXPhysCommandGenerator::ColumnStorable(TQXDatSColumn* ACol) {
  TQXDataAttributes attrs;
  TQXDataOptions options;
  String objName, alias;
  GetColumnAttributes(ACol, attrs, options, objName, alias);
  if (attrs.Contains(caUnnamed) || objName.empty() || (attrs.Contains(caCalculated) && ACol->GetSourceID() <= 0) ||
      (attrs.Contains(caInternal) && !attrs.Contains(caROWID)))
    return false;
  return attrs.Contains(caBase) || UpdateOptions()->GetUpdateNonBaseFields();
}

// Decides what may stand in a WHERE. One of coInWhere and coInKey is enough, so a key column can
// be searched even when coInWhere is off.
bool TQXPhysCommandGenerator::ColumnSearchable(TQXDatSColumn* ACol) {
  if (!ColumnStorable(ACol)) return false;
  TQXDataAttributes attrs;
  TQXDataOptions options;
  String objName, alias;
  GetColumnAttributes(ACol, attrs, options, objName, alias);
  return attrs.Contains(caSearchable) && (options.Contains(coInWhere) || options.Contains(coInKey));
}

// AInInsert matters for read-only identity columns alone: such a column may be written in an
// INSERT if the server supports identity insert, but not in an UPDATE. Other read-only columns may
// be written when CheckReadOnly is off. Calculated and internal columns are refused in both
// statements, the row ID included.
bool TQXPhysCommandGenerator::ColumnUpdatable(TQXDatSColumn* ACol, bool AInInsert) {
  if (!ColumnStorable(ACol)) return false;
  TQXDataAttributes attrs;
  TQXDataOptions options;
  String objName, alias;
  GetColumnAttributes(ACol, attrs, options, objName, alias);
  if (!options.Contains(coInUpdate) || attrs.Contains(caInternal) || attrs.Contains(caCalculated)) return false;
  if (!attrs.Contains(caReadOnly)) return true;
  if (attrs.Contains(caAutoInc)) return AInInsert && FConnMeta->GetIdentityInsertSupported();
  return !UpdateOptions()->GetCheckReadOnly();
}

// Without a row the answer is true, so a statement prepared ahead of any row names every column
// that could change. For an object or array the fields of the nested row are compared one by one,
// to any depth, and one difference is enough; a missing nested row counts as unchanged.
bool TQXPhysCommandGenerator::ColumnChanged(TQXDatSRow* ARow, TQXDatSColumn* ACol) {
  if (ARow == nullptr) return true;
  TQXDataType type = ACol->GetDataType();
  if (type == dtParentRowRef) return false;
  // The column slot of a nested row holds only the link, which edits of the row leave as it is.
  if (IsNestedType(type)) {
    TQXDatSRow* nested = GetNestedRow(ARow, ACol);
    if (!nested) return false;
    TQXDatSColumnList* columns = nested->GetTable()->GetColumns();
    for (int i = 0; i < columns->GetCount(); ++i)
      if (ColumnChanged(nested, columns->GetItemsI(i))) return true;
    return false;
  }
  // CompareColumnVersions answers true for equal versions, hence the negation.
  return !ARow->CompareColumnVersions(ACol->GetIndex(), rvCurrent, rvOriginal);
}

// Tells whether the INSERT will carry a value for the identity column. Where generators are
// supported and fetched, a generator's name is enough, because the value is to be read ahead of
// the INSERT. With ANoGenerator that shortcut is left out and the row's own value decides.
bool TQXPhysCommandGenerator::ColumnIdentityAssigned(TQXDatSRow* ARow, TQXDatSColumn* ACol, bool ANoGenerator) {
  TQXUpdateOptions* update = UpdateOptions();
  if (!ANoGenerator && update->GetFetchGeneratorsPoint() != TQXFetchGeneratorsPoint::gpNone &&
      FConnMeta->GetGeneratorSupported())
    return !ACol->GetActualGenerator().empty() || !update->GetGeneratorName().empty();
  if (ARow == nullptr || !ColumnChanged(ARow, ACol)) return false;
  Variant value = ARow->GetData(ACol, rvCurrent);
  if (VarIsNull(value) || VarIsEmpty(value)) return false;
  // A numeric identity counts as assigned when it is above 0: 15 is a value to send, while 0 and
  // -1 leave the number to the server.
  if (VarIsNumeric(value)) return value.AsDouble() > 0;
  return true;
}

// Looks at coInKey alone; AddConditions calls it after ColumnSearchable has already dropped
// columns that cannot be compared.
bool TQXPhysCommandGenerator::ColumnInKey(TQXDatSColumn* ACol) {
  TQXDataAttributes attrs;
  TQXDataOptions options;
  String objName, alias;
  GetColumnAttributes(ACol, attrs, options, objName, alias);
  return options.Contains(coInKey);
}

// Narrower than IsFetchedAsBlob: dtBlob and dtMemo are missing, so ColumnValue sends those as
// plain parameters and the two-step writing of large values does not touch them.
bool TQXPhysCommandGenerator::ColumnIsHBLOB(TQXDatSColumn* ACol) {
  TQXDataType type = ACol->GetDataType();
  return type == dtHBlob || type == dtHMemo || type == dtWideHMemo || type == dtHBFile;
}

// A key column a new row leaves NULL gets its value from the server (a default, a sequence, a
// trigger), also where the result's description did not tell that the column is generated (a
// server's plain metadata): without the value the row could not be found again.
bool TQXPhysCommandGenerator::KeyLeftToServer(TQXDatSColumn* ACol, const TQXDataOptions& AOptions) {
  // FRow belongs to the outer table. For a column of a nested table its index would pick an
  // unrelated value out of FRow, so the tables are compared first.
  if (!AOptions.Contains(coInKey) || FRow == nullptr || ACol->GetTable() != FRow->GetTable()) return false;
  return VarIsNull(FRow->GetData(ACol->GetIndex()));
}

// Decides whether the server may have changed the column by itself, so that its local value is out
// of date. RefreshMode overrules the column's attributes: rmAll asks for each column put to it,
// rmManual for none.
bool TQXPhysCommandGenerator::ColumnReqRefresh(TQXActionRequest ARequest, TQXDatSColumn* ACol) {
  TQXDataAttributes attrs;
  TQXDataOptions options;
  String objName, alias;
  GetColumnAttributes(ACol, attrs, options, objName, alias);
  TQXRefreshMode mode = UpdateOptions()->GetRefreshMode();
  auto afterInsert = [&] {
    if (mode == TQXRefreshMode::rmAll) return true;
    if (mode == TQXRefreshMode::rmManual) return false;
    return options.Contains(coAfterInsChanged) || attrs.Contains(caAutoInc) || attrs.Contains(caROWID) ||
           attrs.Contains(caDefault) || attrs.Contains(caRowVersion) || attrs.Contains(caCalculated) ||
           attrs.Contains(caVolatile);
  };
  // Shorter than the insert list: caAutoInc, caROWID and caDefault are missing, since those values
  // are given when the row is inserted and an UPDATE does not give them anew.
  auto afterUpdate = [&] {
    if (mode == TQXRefreshMode::rmAll) return true;
    if (mode == TQXRefreshMode::rmManual) return false;
    return options.Contains(coAfterUpdChanged) || attrs.Contains(caRowVersion) || attrs.Contains(caCalculated) ||
           attrs.Contains(caVolatile);
  };
  switch (ARequest) {
    // Only a statement that hands back the row it inserted can return such a key: a refresh by
    // key would look for a NULL one.
    case arInsert: return afterInsert() || (mode == TQXRefreshMode::rmOnDemand && KeyLeftToServer(ACol, options));
    case arUpdate: return afterUpdate();
    // A refresh SELECT takes its request from FFillRowOptions and not from ARequest. With both
    // flags set, one reason is enough. An identity key for which GetIdentity is empty does not
    // pass the insert test, but may still pass the update test.
    case arFetchRow: {
      bool result = false;
      // A new row's identity key can be read back only through the dialect's identity expression.
      if (FFillRowOptions.Contains(foAfterIns) &&
          !(attrs.Contains(caAutoInc) && options.Contains(coInKey) && GetIdentity(false).empty()))
        result = afterInsert();
      if (!result && FFillRowOptions.Contains(foAfterUpd)) result = afterUpdate();
      return result;
    }
    default: return false;
  }
}

// =============================================================================================
// Parameters

bool TQXPhysCommandGenerator::LocalNameServesParam(const String& APrefix, const String& AName) {
  // The table adapter reads a parameter's column back from its name: "NEW_"/"OLD_", then a
  // "P$_" position path, else the column name up to "$#" (a repeated name's counter). A local
  // name that this reading would take apart names another column, or none.
  auto startsWith = [](StringView AText, StringView APrefix) {
    return AText.size() >= APrefix.size() && SameText(AText.substr(0, APrefix.size()), APrefix);
  };
  if (AName.find(u"$#") != String::npos) return false;
  // One prefix is taken off when the name is read back. A column NEW_PRICE used without a prefix
  // would be read as the new value of PRICE and is refused, whereas with the prefix it becomes
  // "NEW_NEW_PRICE" and reads back correctly. After a prefix, a name that begins with "P$_" would
  // be taken for a position path.
  if (APrefix.empty() ? startsWith(AName, u"NEW_") || startsWith(AName, u"OLD_") : startsWith(AName, u"P$_"))
    return false;
  // A marker writes the name in quotes where it must; a name holding the quotes of every level
  // has no such form.
  TQXPhysConnectionMetadata& meta = MetaObj();
  return meta.IsNameSafe(meta.QuoteObjName(APrefix + AName));
}

// Adds a parameter for the column's value and returns the marker that stands for it. Column ID at
// index 0, kind vkOld, without goBeautify and with question mark markers gives the parameter
// "OLD_P$_0" and the marker "?". Because of this side effect a call must be made once for each
// marker, in text order.
String TQXPhysCommandGenerator::AddColumnParam(TQXDatSColumn* ACol, TValueKind AValueKind, TParamType AParamType) {
  // Indexed by the ordinal of TValueKind, so this list and the enumeration have to change
  // together.
  static const String CPrefixes[] = {u"OLD_", u"", u"NEW_"};
  const String& prefix = CPrefixes[static_cast<int>(AValueKind)];
  // Local names are unique only in their own table: with nested columns names follow positions.
  const bool byName = FGenOptions.Contains(goBeautify) &&
                      !FTable->GetColumns()->GetHasThings().Contains(TQXDatSColumnThing::ctInvars);
  // Naming by column needs goBeautify, a table without nested columns, and a name that survives
  // being read back. Otherwise the position path, which is unique across all levels, takes its
  // place.
  const bool localName = byName && LocalNameServesParam(prefix, ACol->GetName());
  String name = prefix + (localName ? ACol->GetName() : ColumnPositionPath(ACol, FTable));

  // Without FParams this running number is the marker's number; with a list, the list's length
  // replaces it below.
  int count = ++FMarkerCount;
  if (FParams) {
    String first = name;
    // The suffix is built from the first name each time, so a third use of NEW_ID becomes
    // "NEW_ID$#2" and not "NEW_ID$#1$#2".
    for (int n = 1; FParams->FindParam(name) != nullptr; ++n) name = Format(u"%s$#%d", {first, n});
    TQXParam* param = FParams->Add();
    param->SetPosition(FParams->GetCount());
    param->SetName(name);
    param->SetParamType(AParamType);
    TFieldType fieldType;
    uint32_t size;
    int32_t precision, scale;
    // The parameter gets the field type that the format options give a column of this definition,
    // so the value is bound in the same form in which the row holds it.
    FOptions->GetFormatOptions()->ColumnDef2FieldDef(ACol->GetDataType(), ACol->GetSize(), ACol->GetPrecision(),
                                                     ACol->GetScale(), ACol->GetAttributes(), fieldType, size,
                                                     precision, scale);
    param->SetDataType(fieldType);
    param->SetQXDataType(ACol->GetDataType());
    param->SetSize(static_cast<int32_t>(size));
    param->SetPrecision(precision);
    param->SetNumericScale(scale);
    // Taken from the list, which may already hold parameters of an earlier part of the text, so
    // that a numbered marker points at the parameter just added.
    count = FParams->GetCount();
  }

  String marker;
  if (byName) {
    // The name may have gained a "$#" suffix or need quotes, so it goes through NormalizeColName
    // like a column name.
    marker = u":" + NormalizeColName(name);
  } else {
    // For the third parameter, count is 3 and the marker is ":2" with prNumber, which counts from
    // zero, "$3" with prDollar and "?3" with prQNumber. With prQMark the order of the markers
    // alone ties them to the parameters.
    switch (FConnMeta->GetPositionedParamMark()) {
      case TQXPhysParamMark::prQMark: marker = u"?"; break;
      case TQXPhysParamMark::prName: marker = u":" + name; break;
      case TQXPhysParamMark::prNumber: marker = u":" + IntToStr(count - 1); break;
      case TQXPhysParamMark::prDollar: marker = u"$" + IntToStr(count); break;
      case TQXPhysParamMark::prQNumber: marker = u"?" + IntToStr(count); break;
    }
  }
  // The marker passes through the hook so that a dialect can wrap it in a cast to the column's
  // type.
  return GetCastColumn(marker, ACol);
}

// =============================================================================================
// WHERE

struct TQXPhysCommandGenerator::TWherePass {
  // The text grows across the recursion into nested objects; the other members stay as BuildWhere
  // set them for the whole pass.
  TListWriter Where;
  // True compares with the row's current values, false with those of its read version.
  bool Current;
  // Picks the prefix of the parameter names. It has to fit Current, since the prefix tells the
  // binder which value of the row to take.
  TValueKind Kind;
  TUpdateMode Mode;
  // The row was inserted a moment ago: an identity may have to be stated by expression, and values
  // the server has changed since cannot be compared.
  bool AfterInsert;
  // Leaves out columns without a value instead of testing them for NULL.
  bool SkipNulls;
};

// Makes one pass over FTable. If AddConditions gives up, the text collected so far is thrown away,
// because a condition that lacks its key part would match other rows.
String TQXPhysCommandGenerator::BuildWhere(bool ACurrent, TValueKind AKind, TUpdateMode AMode,
                                           bool AAfterInsert, bool ASkipNulls, bool& AStopped) {
  TWherePass pass{TListWriter(BRK(), FGenOptions.Contains(goBeautify)), ACurrent, AKind, AMode, AAfterInsert,
                  ASkipNulls};
  AStopped = !AddConditions(pass, FTable, FRow, String());
  return AStopped ? String() : pass.Where.Text();
}

// Appends one condition for each column that identifies the row and descends into object columns
// with their path and nested row. False means that the row cannot be identified in this way at
// all; it is passed up through the recursion at once.
bool TQXPhysCommandGenerator::AddConditions(TWherePass& APass, TQXDatSTable* ATable, TQXDatSRow* ARow,
                                            const String& APath) {
  TQXDatSColumnList* columns = ATable->GetColumns();
  for (int i = 0; i < columns->GetCount(); ++i) {
    TQXDatSColumn* col = columns->GetItemsI(i);
    if (col->GetDataType() == dtRowRef) {
      // The fields of an object identify the row like columns; an array's elements do not.
      TQXDatSTable* nested = ColumnStorable(col) ? col->GetNestedTable() : nullptr;
      if (nested && !AddConditions(APass, nested, GetNestedRow(ARow, col), GetColumn(APath, -1, col))) return false;
      continue;
    }
    if (col->GetDataType() == dtArrayRef || !ColumnSearchable(col)) continue;
    // upWhereKeyOnly keeps key columns, upWhereChanged adds the changed ones, and upWhereAll keeps
    // whatever is searchable. For a key ID with NAME edited and CITY untouched, the three modes
    // compare ID, then ID and NAME, then all three.
    bool inKey = ColumnInKey(col);
    if (APass.Mode == TUpdateMode::upWhereKeyOnly ? !inKey
        : APass.Mode == TUpdateMode::upWhereChanged ? !(inKey || ColumnChanged(ARow, col))
                                                     : false)
      continue;
    TQXDataAttributes attrs;
    TQXDataOptions options;
    String objName, alias;
    GetColumnAttributes(col, attrs, options, objName, alias);
    // True when the dialect has an expression for the identity the session created last; it can
    // stand in for a value that the row does not yet know.
    bool serverIdentity = attrs.Contains(caAutoInc) && !GetIdentity(false).empty();
    // After an insert the local value of these columns is no longer what the table holds, and a
    // comparison with it would find nothing. An identity with an expression stays in, as it is
    // handled below.
    if (APass.AfterInsert &&
        (attrs.Contains(caRowVersion) || (options.Contains(coAfterInsChanged) && !serverIdentity)))
      continue;
    // Without a row (the statements of an update object, written ahead of any row) a value is
    // not known to be null: the condition compares with the parameter.
    Variant value = ARow ? ARow->GetData(col, APass.Current ? rvCurrent : ARow->GetReadVersion()) : Variant::Null();
    bool isNull = ARow && (VarIsNull(value) || VarIsEmpty(value));
    // For a read with foUnkRec, where an empty value means that it is not known and not that the
    // column is NULL.
    if (APass.SkipNulls && isNull) continue;

    String column = GetColumn(APath, -1, col);
    String condition;
    // The key was left to the server, so the row's own value is missing or a local placeholder.
    // The column is compared with the session's identity expression and takes no parameter. A
    // dialect that cannot use this expression in a WHERE ends the pass.
    if (APass.AfterInsert && serverIdentity && !ColumnIdentityAssigned(ARow, col, true)) {
      if (!FConnMeta->GetIdentityInWhere()) return false;
      condition = column + u" = " + GetIdentity(false);
    } else if (isNull) {
      // In SQL "= NULL" is not true for any row, so a missing value needs a test of its own and no
      // parameter.
      condition = GetColumnIsNull(column, col);
    } else {
      // The parameter is added at the moment its condition is written, which keeps the parameter
      // list in the order of the conditions.
      condition = GetColumnEquals(column, AddColumnParam(col, APass.Kind, TParamType::ptInput), col);
    }
    APass.Where.Add(condition, u" AND ");
  }
  return true;
}

// The usual case, with the mode from the update options. GenerateLock goes to AppendFrom with a
// mode of its own instead.
String TQXPhysCommandGenerator::GetWhere(bool AAfterInsert, bool ARaiseIfEmpty, bool ASkipNulls) {
  return GetWhereBy(UpdateOptions()->GetUpdateMode(), AAfterInsert, ARaiseIfEmpty, ASkipNulls);
}

// Chooses which values identify the row, then builds the condition. An edited or deleted row is
// found by its values before editing under OLD_; a row just inserted by its key's current values
// under NEW_.
String TQXPhysCommandGenerator::GetWhereBy(TUpdateMode AMode, bool AAfterInsert, bool ARaiseIfEmpty,
                                           bool ASkipNulls) {
  FCommandPart = cpWHERE;
  bool current = false;  // else the values before editing
  TValueKind kind = TValueKind::vkOld;
  TUpdateMode mode = AMode;
  if (AAfterInsert) {
    current = true;
    kind = TValueKind::vkNew;
    mode = TUpdateMode::upWhereKeyOnly;
  } else if (FFillRowOptions.Contains(foAfterIns) && FFillRowOptions.Contains(foAfterUpd)) {
    // Both flags set means a plain re-read: the key with its current values and parameters without
    // a prefix. The mode asked for by the caller is overruled.
    current = true;
    kind = TValueKind::vkNone;
    mode = TUpdateMode::upWhereKeyOnly;
  } else if (FFillRowOptions.Contains(foAfterUpd)) {
    // After an update the table already holds the new values, so those are compared, in the
    // caller's mode.
    current = true;
    kind = TValueKind::vkNew;
  }

  // The state before the first pass, kept so that the pass can be undone if it leads nowhere.
  int paramCount = FParams ? FParams->GetCount() : 0;
  int markerCount = FMarkerCount;
  bool stopped = false;
  String result = BuildWhere(current, kind, mode, AAfterInsert, ASkipNulls, stopped);
  // A table without a usable key gives no condition here, and a second pass compares all
  // searchable columns instead. The other modes have no such second try.
  if (result.empty() && mode == TUpdateMode::upWhereKeyOnly) {
    // Parameters of an abandoned pass would be bound without a marker.
    if (FParams)
      while (FParams->GetCount() > paramCount) FParams->Delete(FParams->GetCount() - 1);
    // Goes back together with the parameters, so the second pass numbers its markers from the same
    // start.
    FMarkerCount = markerCount;
    stopped = false;
    result = BuildWhere(current, kind, TUpdateMode::upWhereAll, AAfterInsert, ASkipNulls, stopped);
  }
  // A caller that does not ask for the error must treat the empty text as "no statement". Written
  // as "WHERE" with nothing behind it, the statement would not be valid.
  if (result.empty() && ARaiseIfEmpty) Error(329);
  return result;
}

// =============================================================================================
// INSERT, UPDATE, DELETE

String TQXPhysCommandGenerator::FileLocator(TQXDatSColumn* ACol, TQXDatSRow* ARow) {
  // Builds the locator of an external file from the column's directory and the file name held in
  // the row, such as BFILENAME('DOCS', 'a.pdf'). Both are literals in the text and no parameter is
  // added.
  String file = ARow ? VarToStr(ARow->GetData(ACol, rvCurrent)) : String();
  return u"BFILENAME(" + SQLLiteral(ACol->GetSourceDirectory()) + u", " + SQLLiteral(file) + u")";
}

// What stands for the column in VALUES or SET: normally a parameter, for large values sometimes a
// locator. It also sets gfHasHBlob, which GenerateInsert tests later, so the values must be built
// before that test.
String TQXPhysCommandGenerator::ColumnValue(TQXDatSColumn* ACol, TQXDatSRow* ARow, bool AInInsert) {
  TQXDataType type = ACol->GetDataType();
  if (ColumnIsHBLOB(ACol)) {
    FFlags.Include(gfHasHBlob);
    // In this mode the row is first stored with an empty locator. The content follows through the
    // RETURNING clause, where AddReturningItems binds the same column to an input parameter.
    if (FConnMeta->GetInsertHBlobMode() == TQXPhysInsertHBlobMode::hmSetAfterReturning) {
      if (type == dtHBlob) return u"EMPTY_BLOB()";
      if (type == dtHMemo || type == dtWideHMemo) return u"EMPTY_CLOB()";
      return FileLocator(ACol, ARow);
    }
    // In the other modes a file column gets its locator when the row is inserted, but an UPDATE
    // binds it like any other value.
    if (type == dtHBFile && AInInsert) return FileLocator(ACol, ARow);
  }
  return AddColumnParam(ACol, TValueKind::vkNew, TParamType::ptInput);
}

// Writes an object or array as one value, for example "ADDR_T(?, ?)", and calls itself for nested
// levels. A row without a nested row gives NULL; with no row at all the constructor is written in
// full, so that a prepared statement has all its parameters.
String TQXPhysCommandGenerator::RowConstructor(TQXDatSColumn* ARowCol, TQXDatSRow* ARow) {
  TQXDatSRow* nested = GetNestedRow(ARow, ARowCol);
  if (ARow && !nested) return u"NULL";
  TListWriter values(BRK(), FGenOptions.Contains(goBeautify));
  TQXDatSColumnList* columns = ARowCol->GetNestedTable()->GetColumns();
  for (int i = 0; i < columns->GetCount(); ++i) {
    TQXDatSColumn* col = columns->GetItemsI(i);
    // Tested as for an INSERT even when the value is used elsewhere, because a constructor builds
    // the whole value anew.
    if (!ColumnUpdatable(col, true)) continue;
    if (!IsNestedType(col->GetDataType()))
      values.Add(ColumnValue(col, nested, true), u", ");
    else if (col->GetNestedTable())
      values.Add(RowConstructor(col, nested), u", ");
  }
  return GetRowConstructor(values.Text(), ARowCol);
}

String TQXPhysCommandGenerator::GenerateInsert() {
  BeginStatement();
  // The statement names its table without an alias, and a leftover alias would be put in front of
  // each column. The alias stays cleared afterwards.
  FTabAlias.clear();
  FFlags = {};
  // Left open while the text is built, so that a hook may set a kind of its own; the end of the
  // method fills in skInsert if none did.
  FCommandKind = skUnknown;
  TQXUpdateOptions* update = UpdateOptions();
  bool changedOnly = update->GetUpdateChangedFields();
  bool generators = FConnMeta->GetGeneratorSupported();
  FCommandPart = cpVALUES;

  TInsertListWriter lists(BRK(), FGenOptions.Contains(goBeautify));
  String nullable, nullableExpr;
  TQXDatSColumnList* columns = FTable->GetColumns();
  for (int i = 0; i < columns->GetCount(); ++i) {
    TQXDatSColumn* col = columns->GetItemsI(i);
    bool nested = IsNestedType(col->GetDataType());
    if (!ColumnUpdatable(col, true) || (nested && !col->GetNestedTable())) continue;
    TQXDataAttributes attrs;
    TQXDataOptions options;
    String objName, alias;
    GetColumnAttributes(col, attrs, options, objName, alias);
    bool identity = attrs.Contains(caAutoInc);

    // With UpdateChangedFields the list is kept to changed columns, identities that will have a
    // value, and large values. The last are written even when unchanged, since their content may
    // need a locator in the new row.
    bool write = true;
    if (changedOnly)
      write = (!identity && ColumnChanged(FRow, col)) || (identity && ColumnIdentityAssigned(FRow, col, false)) ||
              ColumnIsHBLOB(col);
    if (identity) {
      // The column's own generator or the common one from the options will do. Without one, a
      // written identity value goes into the table directly, which gfIdentityInsert records. With
      // one, gfFetchGenerator asks for a number if the row has none above 0 yet.
      bool hasGenerator = !col->GetActualGenerator().empty() || !update->GetGeneratorName().empty();
      if (!generators || !hasGenerator) {
        if (write) FFlags.Include(gfIdentityInsert);
      } else if (update->GetFetchGeneratorsPoint() != TQXFetchGeneratorsPoint::gpNone &&
                 !ColumnIdentityAssigned(FRow, col, true)) {
        FFlags.Include(gfFetchGenerator);
      }
    }
    // Remembers the first column that can take NULL in case nothing at all is written. One without
    // an expression is preferred, and one with an expression is kept apart as second choice.
    if (options.Contains(coAllowNull)) {
      String& first = col->GetExpression().empty() ? nullable : nullableExpr;
      if (first.empty()) first = GetColumn(String(), -1, col);
    }
    if (write)
      lists.Add(GetColumn(String(), -1, col), nested ? RowConstructor(col, FRow) : ColumnValue(col, FRow, true));
  }

  String table = GetFrom();
  String result = u"INSERT INTO " + table + BRK();
  if (!lists.Columns().empty()) {
    result += u"(" + lists.Columns() + u")" + BRK() + u"VALUES (" + lists.Values() + u")";
  } else {
    // An INSERT needs some form even with no values to send. With NOTE as the first nullable
    // column, dvNone gives "(NOTE) VALUES (NULL)", dvDef gives "(NOTE) VALUES (DEFAULT)" and
    // dvDefVals names no column.
    String column = nullable.empty() ? nullableExpr : nullable;
    switch (FConnMeta->GetDefValuesSupported()) {
      case TQXPhysDefaultValues::dvNone: result += u"(" + column + u") VALUES (NULL)"; break;
      case TQXPhysDefaultValues::dvDefVals: result += u"DEFAULT VALUES"; break;
      case TQXPhysDefaultValues::dvDef: result += u"(" + column + u") VALUES (DEFAULT)"; break;
    }
  }
  // The order matters: the refresh is added to the bare INSERT first, and the identity wrapper
  // then encloses the two together. Large values that are set after RETURNING need the refresh
  // step even if the dialect does not refresh inline.
  if (FConnMeta->GetInlineRefresh() ||
      (FFlags.Contains(gfHasHBlob) &&
       FConnMeta->GetInsertHBlobMode() == TQXPhysInsertHBlobMode::hmSetAfterReturning))
    result = GenerateInlineRefresh(result, arInsert);
  if (FFlags.Contains(gfIdentityInsert) && FConnMeta->GetIdentityInsertSupported())
    result = GenerateIdentityInsert(table, result, arInsert);
  // A hook may already have made the text something that returns rows, and its kind is then kept.
  if (FCommandKind == skUnknown) FCommandKind = TQXPhysCommandKind::skInsert;
  return result;
}

// Builds SET before WHERE, so the parameters of the new values come ahead of those that find the
// row, as in the text. An empty result tells the caller that nothing has changed and no statement
// is to be run; FCommandKind is skUnknown in that case.
String TQXPhysCommandGenerator::GenerateUpdate() {
  BeginStatement();
  FTabAlias.clear();
  FFlags = {};
  FCommandKind = skUnknown;
  bool changedOnly = UpdateOptions()->GetUpdateChangedFields();
  FCommandPart = cpSET;

  TListWriter set(BRK(), FGenOptions.Contains(goBeautify));
  AddSetItems(set, FTable, FRow, String(), false, changedOnly);
  if (set.Text().empty()) return String();

  String result = u"UPDATE " + GetFrom() + BRK() + u"SET " + set.Text() + BRK() + u"WHERE " +
                  GetWhere(false, true, false);
  if (FConnMeta->GetInlineRefresh()) result = GenerateInlineRefresh(result, arUpdate);
  if (FCommandKind == skUnknown) FCommandKind = TQXPhysCommandKind::skUpdate;
  return result;
}

// Writes one "column = value" item for each column to be changed. Objects and arrays are not
// assigned as a whole: the recursion names each field or element, as in "ADDR.CITY = ?" or
// "TAGS[2] = ?", so that untouched fields stay as they are in the database.
void TQXPhysCommandGenerator::AddSetItems(TListWriter& ASet, TQXDatSTable* ATable, TQXDatSRow* ARow,
                                          const String& APath, bool AElements, bool AChangedOnly) {
  TQXDatSColumnList* columns = ATable->GetColumns();
  for (int i = 0; i < columns->GetCount(); ++i) {
    TQXDatSColumn* col = columns->GetItemsI(i);
    if (!ColumnUpdatable(col, false)) continue;
    // AElements is true when ATable holds the elements of an array: they are addressed by index,
    // fields by name. It is a lambda so that the name is worked out only for columns that get
    // written.
    auto column = [&] { return GetColumn(APath, AElements ? col->GetIndex() : -1, col); };
    if (IsNestedType(col->GetDataType())) {
      // A parent row that holds no row here has nothing to write into it.
      TQXDatSRow* nested = GetNestedRow(ARow, col);
      if (TQXDatSTable* table = col->GetNestedTable(); table && (nested || !ARow))
        AddSetItems(ASet, table, nested, column(), col->GetDataType() == dtArrayRef, AChangedOnly);
    } else if (!AChangedOnly || ColumnChanged(ARow, col)) {
      ASet.Add(column() + u" = " + ColumnValue(col, ARow, false), u", ");
    }
  }
}

// The second step for large values: it writes them into a row that has already been inserted. The
// WHERE therefore goes by the key's new values or the session's identity. FFlags is not reset, so
// what GenerateInsert recorded remains readable. An empty text means that no large value has
// changed.
String TQXPhysCommandGenerator::GenerateUpdateHBlobs() {
  BeginStatement();
  FTabAlias.clear();
  FCommandPart = cpSET;
  TListWriter set(BRK(), FGenOptions.Contains(goBeautify));
  TQXDatSColumnList* columns = FTable->GetColumns();
  for (int i = 0; i < columns->GetCount(); ++i) {
    TQXDatSColumn* col = columns->GetItemsI(i);
    if (ColumnIsHBLOB(col) && ColumnUpdatable(col, false) && ColumnChanged(FRow, col))
      set.Add(GetColumn(String(), -1, col) + u" = " + AddColumnParam(col, TValueKind::vkNew, TParamType::ptInput),
              u", ");
  }
  FCommandKind = TQXPhysCommandKind::skUpdate;
  if (set.Text().empty()) return String();
  return u"UPDATE " + GetFrom() + BRK() + u"SET " + set.Text() + BRK() + u"WHERE " + GetWhere(true, true, false);
}

// The WHERE is demanded: a row with nothing to identify it raises error 329 instead of producing a
// DELETE for the whole table.
String TQXPhysCommandGenerator::GenerateDelete() {
  BeginStatement();
  FTabAlias.clear();
  String result = u"DELETE FROM " + GetFrom() + BRK() + u"WHERE " + GetWhere(false, true, false);
  FCommandKind = TQXPhysCommandKind::skDelete;
  return result;
}

// Empties the whole table. TRUNCATE is used only when the caller states that the deletion need not
// be undone and the server has the statement; otherwise a DELETE without WHERE does the work.
String TQXPhysCommandGenerator::GenerateDeleteAll(bool ANoUndo) {
  BeginStatement();
  FTabAlias.clear();
  if (ANoUndo && FConnMeta->GetTruncateSupported()) {
    FCommandKind = TQXPhysCommandKind::skOther;
    return u"TRUNCATE TABLE " + GetFrom();
  }
  FCommandKind = TQXPhysCommandKind::skDelete;
  return u"DELETE FROM " + GetFrom();
}

// =============================================================================================
// SELECT list, row refresh, lock

struct TQXPhysCommandGenerator::TSelectPass {
  TListWriter List;
  // Allows a new row's identity to be taken from the session's expression instead of being read
  // from the table.
  bool AllowIdentity;
  // True puts the fields of an object in the list one by one; false selects the object as one
  // item.
  bool ExpandNested;
  // Becomes true with the first item read from the table. While it is false the list holds session
  // expressions alone, and AppendFrom writes no WHERE.
  bool NeedFrom = false;

  // AItem, with " AS " + the column's alias when it has one.
  void Add(TQXPhysCommandGenerator& AGen, TQXDatSColumn* ACol, const String& AItem) {
    TQXDataAttributes attrs;
    TQXDataOptions options;
    String objName, alias;
    AGen.GetColumnAttributes(ACol, attrs, options, objName, alias);
    List.Add(alias.empty() ? AItem : AItem + u" AS " + AGen.NormalizeColName(alias), u", ");
    NeedFrom = true;
  }
};

// With FColumn set the list is for that one column, for instance a large value fetched later, and
// the fill options are not consulted. Otherwise FFillRowOptions chooses among the columns of
// FTable. An empty list means that there is nothing to read.
String TQXPhysCommandGenerator::GetSelectList(bool AAllowIdentity, bool AExpandNested, bool& ANeedFrom) {
  FCommandPart = cpSELECT;
  TSelectPass pass{TListWriter(BRK(), FGenOptions.Contains(goBeautify)), AAllowIdentity, AExpandNested};
  if (!FColumn)
    AddSelectItems(pass, FTable, String());
  else if (FColumn->GetDataType() == dtRowRef && !AExpandNested && FColumn->GetNestedTable())
    AddNestedItems(pass, FColumn, GetColumn(String(), -1, FColumn));
  else
    pass.Add(*this, FColumn, GetColumn(String(), -1, FColumn));
  ANeedFrom = pass.NeedFrom;
  return pass.List.Text();
}

// Lists the fields of one object, going down through objects inside it. Fields are tested for
// ColumnStorable alone, so fill options and refresh needs play no part here, in contrast to
// AddSelectItems.
void TQXPhysCommandGenerator::AddNestedItems(TSelectPass& APass, TQXDatSColumn* ARowCol, const String& APath) {
  TQXDatSColumnList* columns = ARowCol->GetNestedTable()->GetColumns();
  for (int i = 0; i < columns->GetCount(); ++i) {
    TQXDatSColumn* col = columns->GetItemsI(i);
    if (!ColumnStorable(col)) continue;
    if (col->GetDataType() == dtRowRef && col->GetNestedTable())
      AddNestedItems(APass, col, GetColumn(APath, -1, col));
    else
      APass.Add(*this, col, GetColumn(APath, -1, col));
  }
}

// Puts each column through several filters: storable, kind of value wanted, updatable, in need of
// refresh. False means that the list ended early at a new row's identity, and is handed up through
// the nested levels.
bool TQXPhysCommandGenerator::AddSelectItems(TSelectPass& APass, TQXDatSTable* ATable, const String& APath) {
  bool afterIns = FFillRowOptions.Contains(foAfterIns), afterUpd = FFillRowOptions.Contains(foAfterUpd);
  bool pessimistic = UpdateOptions()->GetLockMode() == TQXLockMode::lmPessimistic;
  TQXDatSColumnList* columns = ATable->GetColumns();
  for (int i = 0; i < columns->GetCount(); ++i) {
    TQXDatSColumn* col = columns->GetItemsI(i);
    TQXDataType type = col->GetDataType();
    if (!ColumnStorable(col)) continue;
    if (type == dtRowRef && APass.ExpandNested) {
      // Each field is asked for by its own kind, updatability and refresh needs.
      TQXDatSTable* nested = col->GetNestedTable();
      if (nested && !AddSelectItems(APass, nested, GetColumn(APath, -1, col))) return false;
      continue;
    }
    bool detail = IsDetailType(type), blob = IsFetchedAsBlob(type);
    // Every column falls into one of three groups, details, blobs or data, each with its own
    // option. dtWideMemo and dtXML belong to data, but are also read when just the blobs are asked
    // for.
    bool wanted = detail ? FFillRowOptions.Contains(foDetails)
                  : blob ? FFillRowOptions.Contains(foBlobs)
                         : FFillRowOptions.Contains(foData) ||
                               ((type == dtWideMemo || type == dtXML) && FFillRowOptions.Contains(foBlobs));
    if (!wanted) continue;
    // Large values are let through under a pessimistic lock even if they cannot be updated.
    if (FFillRowOptions.Contains(foUpdatable) && !ColumnUpdatable(col, false) && !(pessimistic && ColumnIsHBLOB(col)))
      continue;
    // When exactly one of the two flags is set this is a refresh after that action, and columns
    // the server cannot have changed are left out. With both or neither set, all of them pass.
    if (afterIns != afterUpd && !ColumnReqRefresh(arFetchRow, col)) continue;

    TQXDataAttributes attrs;
    TQXDataOptions options;
    String objName, alias;
    GetColumnAttributes(col, attrs, options, objName, alias);
    if (!detail && !blob && attrs.Contains(caAutoInc) && APass.AllowIdentity && afterIns &&
        !GetIdentity(false).empty()) {
      // A new row's identity comes from the session, without reading the table.
      if (!FFillRowOptions.Contains(foNoIdentity))
        APass.List.Add(GetIdentity(false) + u" AS " + NormalizeColName(alias.empty() ? objName : alias), u", ");
      // Without the identity in a WHERE the new row cannot be found yet, so no column of the table
      // may join this SELECT. The list ends with what it has, and once the identity is known the
      // rest can be read by it.
      if (!FConnMeta->GetIdentityInWhere()) return false;
      continue;
    }
    APass.Add(*this, col, GetColumn(APath, -1, col));
  }
  return true;
}

// Completes a SELECT. False means that the table is needed but no condition could be built; AText
// has not been changed then. A list without table columns gets the dialect's one-row table, or no
// FROM if the dialect has none.
bool TQXPhysCommandGenerator::AppendFrom(String& AText, bool ANeedFrom, TUpdateMode AMode, bool AAfterInsert,
                                         bool ARequired, bool ASkipNulls) {
  if (ANeedFrom) {
    String where = GetWhereBy(AMode, AAfterInsert, ARequired, ASkipNulls);
    if (where.empty()) return false;
    AText += BRK() + u"FROM " + GetFrom() + BRK() + u"WHERE " + where;
  } else if (String table = GetSingleRowTable(); !table.empty()) {
    AText += u" FROM " + table;
  }
  return true;
}

// Reads the row again, or just what changed after a post, depending on FFillRowOptions. ARequired
// turns a missing condition into error 329; without it the result is empty, as it is when no
// column needs reading.
String TQXPhysCommandGenerator::GenerateSelect(bool ARequired) {
  BeginStatement();
  bool needFrom;
  String list = GetSelectList(FConnMeta->GetSelectWithoutFrom(), false, needFrom);
  if (list.empty()) return String();
  FCommandKind = TQXPhysCommandKind::skSelect;
  String result = u"SELECT " + list;
  // With foAfterIns alone the row is looked up as a newly inserted one, by new key values or
  // identity. If foAfterUpd is set as well, GetWhereBy makes the choice itself.
  bool afterInsertOnly = FFillRowOptions.Contains(foAfterIns) && !FFillRowOptions.Contains(foAfterUpd);
  if (!AppendFrom(result, needFrom, UpdateOptions()->GetUpdateMode(), afterInsertOnly, ARequired,
                  FFillRowOptions.Contains(foUnkRec)))
    return String();
  return result;
}

String TQXPhysCommandGenerator::GenerateLock() {
  BeginStatement();
  FCommandKind = TQXPhysCommandKind::skSelect;
  const bool pessimistic = UpdateOptions()->GetLockMode() == TQXLockMode::lmPessimistic;
  if (pessimistic)
    if (String lock = GetPessimisticLock(); !lock.empty()) return lock;
  // Re-reading the row tells whether another session changed it. A pessimistic lock without a
  // statement of the dialect is only this re-read, and the post after it goes by the key: the
  // re-read finds the row only with every value as it was read, so a row changed since fails
  // as a conflict instead of being overwritten.
  bool needFrom;
  // The identity expression is ruled out here: the lock is about an existing row, whose columns
  // must come from the table.
  String list = GetSelectList(false, false, needFrom);
  if (list.empty()) return String();
  String result = u"SELECT " + list;
  // The answer can be ignored, because a missing condition raises an error when it is required, as
  // it is here.
  AppendFrom(result, needFrom, pessimistic ? TUpdateMode::upWhereAll : UpdateOptions()->GetUpdateMode(), false,
             true, false);
  return result;
}

// An empty text means that there is nothing to run, either because locking is not pessimistic or
// because the dialect releases its locks in another way.
String TQXPhysCommandGenerator::GenerateUnLock() {
  BeginStatement();
  FCommandKind = skUnknown;
  if (UpdateOptions()->GetLockMode() == TQXLockMode::lmPessimistic) return GetPessimisticUnLock();
  return String();
}

// =============================================================================================
// RETURNING, inline refresh, identity insert

String TQXPhysCommandGenerator::GetReturning(TQXActionRequest ARequest, bool AWithInto) {
  // Builds the clause with the line break in front, ready to be appended to an INSERT or UPDATE,
  // and returns an empty text if nothing has to come back. AWithInto adds the markers that receive
  // the values, in the order of the columns.
  FCommandPart = cpRETURNING;
  TListWriter columnList(BRK(), FGenOptions.Contains(goBeautify));
  TListWriter markers(BRK(), FGenOptions.Contains(goBeautify));
  AddReturningItems(columnList, markers, FTable, FRow, String(), ARequest, AWithInto);
  if (columnList.Text().empty()) return String();
  String result = BRK() + u"RETURNING " + columnList.Text();
  if (AWithInto) result += u" INTO " + markers.Text();
  return result;
}

// Fills the two lists in step, so the n-th marker belongs to the n-th column; whatever skips a
// column has to skip both.
void TQXPhysCommandGenerator::AddReturningItems(TListWriter& AColumns, TListWriter& AMarkers, TQXDatSTable* ATable,
                                                TQXDatSRow* ARow, const String& APath, TQXActionRequest ARequest,
                                                bool AWithInto) {
  bool afterReturning = FConnMeta->GetInsertHBlobMode() == TQXPhysInsertHBlobMode::hmSetAfterReturning;
  TQXDatSColumnList* columns = ATable->GetColumns();
  for (int i = 0; i < columns->GetCount(); ++i) {
    TQXDatSColumn* col = columns->GetItemsI(i);
    if (!ColumnStorable(col)) continue;
    if (IsNestedType(col->GetDataType())) {
      // An object's fields come back one by one into its nested row; arrays are read back by the
      // refresh SELECT.
      if (TQXDatSTable* nested = col->GetNestedTable(); nested && col->GetDataType() == dtRowRef)
        AddReturningItems(AColumns, AMarkers, nested, GetNestedRow(ARow, col), GetColumn(APath, -1, col), ARequest,
                          AWithInto);
      continue;
    }
    // A changed large value whose empty locator has just been stored. It is listed even when it
    // needs no refresh, because the locator is what the content is written through. Its parameter
    // is an input one, as it carries data to the server, while refreshed columns come back in
    // output parameters.
    bool pendingBlob = afterReturning && ColumnIsHBLOB(col) && col->GetDataType() != dtHBFile &&
                       ColumnChanged(ARow, col);
    bool refreshed = ColumnReqRefresh(ARequest, col);
    if (!refreshed && !pendingBlob) continue;
    AColumns.Add(GetColumn(APath, -1, col), u", ");
    if (AWithInto)
      AMarkers.Add(AddColumnParam(col, TValueKind::vkNew, pendingBlob ? TParamType::ptInput : TParamType::ptOutput),
                   u", ");
  }
}

// Joins the refresh to the statement as a batch, for dialects without RETURNING. GenerateSelect
// leaves FCommandKind at skSelect, which GenerateInsert and GenerateUpdate keep because it is no
// longer skUnknown. If there is nothing to refresh, the statement stays alone.
String TQXPhysCommandGenerator::AppendRefreshSelect(const String& AStmt) {
  const String select = GenerateSelect(false);
  return select.empty() ? AStmt : AStmt + u";" + BRK() + select;
}

// The hook may call GenerateSelect, which reads FFillRowOptions, so the options are set for a
// refresh after this action during the call. They are put back on an exception as well; left
// changed, they would make GetWhereBy choose other values for the next statement.
String TQXPhysCommandGenerator::GenerateInlineRefresh(const String& AStmt, TQXActionRequest ARequest) {
  TQXPhysFillRowOptions saved = FFillRowOptions;
  FFillRowOptions.Include(foData);
  FFillRowOptions.Include(ARequest == arInsert ? foAfterIns : foAfterUpd);
  try {
    String result = GetInlineRefresh(AStmt, ARequest);
    FFillRowOptions = saved;
    return result;
  } catch (...) {
    FFillRowOptions = saved;
    throw;
  }
}

// ATable is the name as GetFrom returned it, already checked and quoted, and AStmt may already
// contain the inline refresh.
String TQXPhysCommandGenerator::GenerateIdentityInsert(const String& ATable, const String& AStmt,
                                                       TQXActionRequest ARequest) {
  return GetIdentityInsert(ATable, AStmt, ARequest);
}

// =============================================================================================
// Base hooks

String TQXPhysCommandGenerator::GetSubColumn(const String& AParentCol, const String& ASubCol) {
  return AParentCol + u"." + ASubCol;
}

// The type's name is treated like a table name, so it may have a schema and gets the same check
// and quoting.
String TQXPhysCommandGenerator::GetRowConstructor(const String& AValues, TQXDatSColumn* ARowCol) {
  return NormalizeTabName(ARowCol->GetSourceDataTypeName()) + u"(" + AValues + u")";
}

String TQXPhysCommandGenerator::GetCastColumn(const String& AValue, TQXDatSColumn*) { return AValue; }
String TQXPhysCommandGenerator::GetColumnEquals(const String& AColumn, const String& AValue, TQXDatSColumn*) {
  return AColumn + u" = " + AValue;
}
String TQXPhysCommandGenerator::GetColumnIsNull(const String& AColumn, TQXDatSColumn* ACol) {
  // With StrsEmpty2Null an empty text is read as null: the row may hold either.
  const TQXDataType type = ACol->GetDataType();
  // The parentheses keep the OR to this column: the condition is joined to others by AND, which
  // binds more tightly.
  if ((type == dtAnsiString || type == dtWideString) && FOptions && FOptions->GetFormatOptions()->GetStrsEmpty2Null())
    return u"(" + AColumn + u" IS NULL OR " + AColumn + u" = '')";
  return AColumn + u" IS NULL";
}
// A dialect without inline refresh leaves the statement as it is.
String TQXPhysCommandGenerator::GetInlineRefresh(const String& AStmt, TQXActionRequest) { return AStmt; }
String TQXPhysCommandGenerator::GetIdentityInsert(const String&, const String& AStmt, TQXActionRequest) {
  return AStmt;
}
// Empty means that the dialect has no identity expression. AddConditions, AddSelectItems and
// ColumnReqRefresh test for this before they rely on one.
String TQXPhysCommandGenerator::GetIdentity(bool) { return String(); }
// Empty means that a SELECT without a table needs no FROM in this dialect.
String TQXPhysCommandGenerator::GetSingleRowTable() { return String(); }
// The empty text makes GenerateLock fall back to reading the row again.
String TQXPhysCommandGenerator::GetPessimisticLock() { return String(); }
String TQXPhysCommandGenerator::GetPessimisticUnLock() { return String(); }
String TQXPhysCommandGenerator::GetSavepoint(const String&) { return Unsupported(); }
String TQXPhysCommandGenerator::GetRollbackToSavepoint(const String&) { return Unsupported(); }
// Returns an empty text instead of raising, in contrast to the two savepoint hooks above: a
// savepoint can simply be left to the end of the transaction.
String TQXPhysCommandGenerator::GetCommitSavepoint(const String&) { return String(); }
String TQXPhysCommandGenerator::GetCall(const String&) { return Unsupported(); }
String TQXPhysCommandGenerator::GetPing() { return Unsupported(); }
String TQXPhysCommandGenerator::GetSelectMetaInfo(TQXPhysMetaInfoKind, const String&, const String&, const String&,
                                                  const String&, const String&, TQXPhysObjectScopes,
                                                  TQXPhysTableKinds, uint16_t) {
  return String();
}


// =============================================================================================
// Live table window

namespace {

// Splits a list of field names, leaving empty entries out. QXExtractFieldName counts from 1 and
// moves pos past the name it returns, which is what ends the loop.
std::vector<String> SplitNames(const String& AList) {
  std::vector<String> result;
  int pos = 1;
  while (pos <= static_cast<int>(AList.size())) {
    String name = QXExtractFieldName(AList, pos);
    if (!name.empty()) result.push_back(name);
  }
  return result;
}

// ASkip + ARows without wrapping: a sum past the largest integer means no limit.
int SaturatedAdd(int ASkip, int ARows) {
  // Added in 64 bits, where two int values cannot overflow. 20 and 10 give 30, while a skip of 10
  // with CMaxRows rows is past the limit and gives CMaxRows.
  int64_t sum = int64_t{ASkip} + ARows;
  return sum >= CMaxRows ? CMaxRows : static_cast<int>(sum);
}

// Types for which LocateCondition may ignore letter case or match a part of the text.
bool IsCharType(TQXDataType AType) {
  return AType == dtAnsiString || AType == dtWideString || AType == dtMemo || AType == dtWideMemo ||
         AType == dtXML || AType == dtHMemo || AType == dtWideHMemo;
}

bool IsBlank(const Variant& AValue) { return VarIsNull(AValue) || VarIsEmpty(AValue); }

// A catalogue row's ordinal as the enumeration, its first value when out of range.
template <typename E>
E EnumFromInt(int AValue) {
  // The range is checked before the cast, so an ordinal from the catalogue that the enumeration
  // does not know cannot end up in a switch or an index.
  return AValue >= 0 && AValue < EnumCount<E>() ? static_cast<E>(AValue) : static_cast<E>(0);
}

// Whether AText begins with APrefix, ASCII letters compared without case.
bool StartsText(StringView APrefix, StringView AText) {
  // The prefix is the first argument and the text the second; swapped, a short text would be
  // sought in a long one.
  return AText.size() >= APrefix.size() && SameText(AText.substr(0, APrefix.size()), APrefix);
}

}  // namespace

// Looks the column up in the row's own table, or in FTable when there is no row. The name may come
// quoted, as it does in index and key lists, while local names are stored without quotes. An
// unknown name gives nullptr.
TQXDatSColumn* TQXPhysCommandGenerator::RowColumn(TQXDatSRow* ARow, const String& AName) const {
  TQXDatSTable* table = ARow ? ARow->GetTable() : FTable;
  if (!table) return nullptr;
  int index = table->GetColumns()->IndexOfName(FConnMeta->UnQuoteObjName(AName));
  return index >= 0 ? table->GetColumns()->GetItemsI(index) : nullptr;
}

// A missing row or an unknown column reads as NULL, so the conditions below treat it like a column
// without a value.
Variant TQXPhysCommandGenerator::RowValue(TQXDatSRow* ARow, const String& AName) const {
  TQXDatSColumn* col = ARow ? RowColumn(ARow, AName) : nullptr;
  return col ? ARow->GetData(col) : Variant::Null();
}

// The quotes come off before the prefix goes on, since a prefix in front of a quoted name would
// stay outside the quotes. This writes the marker alone and adds nothing to FParams. QX__WN_
// stands for values of FRow, QX__RS_ and QX__RF_ for the start and end of a range, and QX__LC_ for
// the locate row.
String TQXPhysCommandGenerator::WindowParam(const String& APrefix, const String& AColumn) {
  return u":" + NormalizeColName(APrefix + FConnMeta->UnQuoteObjName(AColumn));
}

String TQXPhysCommandGenerator::WindowColumn(const String& AColumn) {
  String name = NormalizeColName(AColumn);
  return FTabAlias.empty() ? name : FTabAlias + u"." + name;
}

String TQXPhysCommandGenerator::PositionCondition(const TQXPhysTableParams& AParams,
                                                  const std::vector<String>& AKeys, bool AForward,
                                                  bool AInclusive) {
  // Expresses "after (or before) the current row in key order" as a chain of ORs. For keys A and
  // B, both without NULLs, going forward and exclusive, it gives "((A = :QX__WN_A) AND (B >
  // :QX__WN_B)) OR ((A > :QX__WN_A))": rows with equal A and a larger B, then rows with a larger
  // A. FKeyFieldCount may cut the comparison to the leading keys.
  size_t n = AKeys.size();
  if (AParams.FKeyFieldCount > 0 && static_cast<size_t>(AParams.FKeyFieldCount) < n) n = AParams.FKeyFieldCount;
  const TQXPhysNullLocations& nulls = AParams.FNullLocation;
  // The metadata tells where NULLs stand in ascending order. Read backwards the order is mirrored,
  // so NULLs that are last in ascending order come first.
  const bool nullsFirst = AForward ? nulls.Contains(TQXPhysNullLocation::nlAscFirst)
                                   : nulls.Contains(TQXPhysNullLocation::nlAscLast);
  const bool nullsAfter = AForward ? nulls.Contains(TQXPhysNullLocation::nlAscLast)
                                   : nulls.Contains(TQXPhysNullLocation::nlAscFirst);
  // In an inclusive search the current row itself must match once. The first and longest term
  // takes care of that, and shorter terms then use the strict comparison.
  bool inclusiveUsed = false;
  String result;
  // Goes from all keys down to the first one. p is unsigned but is tested against 1, so the loop
  // ends at 0 without wrapping, and with no keys it does not run.
  for (size_t p = n; p >= 1; --p) {
    String term;
    // All keys before the p-th must equal the current row's. A NULL among them needs IS NULL,
    // since "=" would match nothing.
    for (size_t i = 0; i + 1 < p; ++i) {
      String c = WindowColumn(AKeys[i]);
      term += IsBlank(RowValue(FRow, AKeys[i])) ? c + u" IS NULL"
                                                : u"(" + c + u" = " + WindowParam(u"QX__WN_", AKeys[i]) + u")";
      term += u" AND ";
    }
    const String& key = AKeys[p - 1];
    String c = WindowColumn(key);
    TQXDatSColumn* col = RowColumn(FRow, key);
    const bool allowNull = col && col->GetAttributes().Contains(caAllowNull);
    if (IsBlank(RowValue(FRow, key))) {
      if (AInclusive && !inclusiveUsed) {
        // Where NULLs sort first every value follows the current NULL, so none may be left out.
        term += allowNull && nullsFirst ? u"(" + c + u" IS NULL OR " + c + u" IS NOT NULL)" : c + u" IS NULL";
        inclusiveUsed = true;
      } else if (allowNull && nullsFirst) {
        // NULLs come first in this direction and the current row has one, so each row with a value
        // in this key lies beyond it.
        term += c + u" IS NOT NULL";
      } else {
        inclusiveUsed = false;
        continue;
      }
    } else {
      String op;
      if (AInclusive && !inclusiveUsed) {
        op = AForward ? u" >= " : u" <= ";
        inclusiveUsed = true;
      } else {
        op = AForward ? u" > " : u" < ";
      }
      String cond = c + op + WindowParam(u"QX__WN_", key);
      // NULLs that sort after all values also lie beyond the current row, but a comparison is not
      // true for them. Ascending with NULLs last, key A gives "(A > :QX__WN_A OR A IS NULL)".
      if (allowNull && nullsAfter) cond += u" OR " + c + u" IS NULL";
      term += u"(" + cond + u")";
    }
    if (!result.empty()) result += u" OR ";
    result += u"(" + term + u")";
  }
  // No term means that no row can lie beyond this one, for example with a single key that is NULL
  // where NULLs sort last. The condition then matches nothing; left empty, it would let all rows
  // through.
  return result.empty() ? String(u"(0 = 1)") : result;
}

String TQXPhysCommandGenerator::RangeCondition(const TQXPhysTableParams& AParams, const String& AKey,
                                               int AKeyIndex) {
  // Columns past a bound's field count are open, whatever the bound row holds.
  auto bound = [&](TQXDatSRow* ARow, int ACount) {
    return ARow && AKeyIndex < ACount && !IsBlank(RowValue(ARow, AKey));
  };
  // A bound counts when its row exists, its field count reaches this key and the value is not
  // NULL. With a start field count of 1, the second key has no lower bound.
  const bool hasStart = bound(AParams.FRangeStartRow, AParams.FRangeStartFieldCount);
  const bool hasEnd = bound(AParams.FRangeEndRow, AParams.FRangeEndFieldCount);
  String c = WindowColumn(AKey);
  String s = WindowParam(u"QX__RS_", AKey);
  String f = WindowParam(u"QX__RF_", AKey);
  // For key A with both bounds this gives "A BETWEEN :QX__RS_A AND :QX__RF_A", or with FExclusive
  // "A > :QX__RS_A AND A < :QX__RF_A". With no bound at all the result is empty and the caller
  // adds no condition.
  if (hasStart && hasEnd)
    return AParams.FExclusive ? c + u" > " + s + u" AND " + c + u" < " + f : c + u" BETWEEN " + s + u" AND " + f;
  if (hasEnd) return c + (AParams.FExclusive ? u" < " : u" <= ") + f;
  if (hasStart) return c + (AParams.FExclusive ? u" > " : u" >= ") + s;
  return String();
}

// The condition for one column of a locate. A missing value is looked up as NULL, whatever the
// options for letter case and partial match say; these two apply to character columns alone.
String TQXPhysCommandGenerator::LocateCondition(const TQXPhysTableParams& AParams, const String& AColumn) {
  String c = WindowColumn(AColumn);
  if (IsBlank(RowValue(AParams.FLocateRow, AColumn))) return c + u" IS NULL";
  String n = WindowParam(u"QX__LC_", AColumn);
  TQXDatSColumn* col = AParams.FLocateRow ? RowColumn(AParams.FLocateRow, AColumn) : nullptr;
  const bool isChar = col && IsCharType(col->GetDataType());
  String left = c, right = n;
  // Both sides are turned to upper case by the server, so its own rules for letters apply to
  // column and value alike.
  if (isChar && AParams.FLocateIgnoreCase) {
    left = u"{FN UCASE(" + c + u")}";
    right = u"{FN UCASE(" + n + u")}";
  }
  // The text adds no wildcard of its own: a partial match depends on the pattern in the bound
  // value. For Interbase the left side is converted to VARCHAR first.
  if (isChar && AParams.FLocatePartial) {
    if (FConnMeta->GetKind() == TQXRDBMSKind::mkInterbase) left = u"{FN CONVERT(" + left + u", VARCHAR(250))}";
    return left + u" LIKE " + right;
  }
  return left + u" = " + right;
}

String TQXPhysCommandGenerator::GenerateSelectTable(const TQXPhysTableParams& ATableParams) {
  using enum TQXPhysTableCommand;
  // Builds the SELECT for one step of a window that moves over a table: a page, a search, a count
  // or a single record. Each request adds its own conditions to those that apply throughout, such
  // as master link, range and filter. Parameters appear as named markers only.
  BeginStatement();
  FCommandKind = TQXPhysCommandKind::skSelect;
  const TQXPhysTableParams& tp = ATableParams;
  const TQXPhysTableCommand request = tp.FTableCommand;
  // These two requests ask for a number. They get COUNT(*) as their list and no ORDER BY.
  const bool counting = request == tcGetRowCount || request == tcGetRecNo;
  const TQXRDBMSKind kind = FConnMeta->GetKind();
  const String prefix = FTabAlias.empty() ? String() : FTabAlias + u".";

  FCommandPart = cpSELECT;
  String list;
  if (counting) {
    list = u"COUNT(*)";
  } else {
    std::vector<String> fields = SplitNames(tp.FSelectFields);
    for (const String& f : fields) list += (list.empty() ? u"" : u", ") + WindowColumn(f);
    // The star takes the alias as well, so that the row's physical address can be added to the
    // list after it.
    if (fields.empty()) list = prefix + u"*";
    if (kind == TQXRDBMSKind::mkOracle || kind == TQXRDBMSKind::mkADS || kind == TQXRDBMSKind::mkSQLite)
      list += u", " + prefix + u"ROWID AS QX__ROWID";
    else if (kind == TQXRDBMSKind::mkInterbase)
      list += u", " + prefix + u"RDB$DB_KEY AS QX__DB_KEY";
  }

  FCommandPart = cpFROM;
  TQXPhysParsedName tableName;
  tableName.FCatalog = tp.FCatalog;
  tableName.FSchema = tp.FSchema;
  tableName.FObject = tp.FTable;
  // The parts come straight from the table's settings and do not pass through NormalizeTabName, so
  // they are checked here.
  CheckNameSafe(tableName, tp.FTable);
  String from = FConnMeta->EncodeObjName(tableName, FCommand.Get(), {TQXPhysEncodeOption::eoBeautify});
  if (!FTabAlias.empty()) from += u" " + FTabAlias;

  FCommandPart = cpWHERE;
  // The primary key follows the index fields, so rows with equal index values still have a fixed
  // order. Without that, a page boundary within such a group could skip or repeat rows.
  const std::vector<String> keys = SplitNames(QXMergeFieldNames(tp.FIndexFields, tp.FPrimaryKeyFields));
  // A limited number of rows needs a key to continue from; without one the next page could not be
  // defined.
  if (keys.empty() && tp.FRecordCount > 0) Unsupported();
  const std::vector<String> masters = SplitNames(tp.FMasterFields);
  // Pages before the current row are read in reverse order so that the row limit keeps the nearest
  // ones. At ID 50 with 10 rows, page up asks for ID < 50 in descending order and gets 49 down to
  // 40. The rows arrive in that order, and the receiver has to turn them round.
  const bool reversed = request == tcPageUp || request == tcEof || (request == tcLocate && tp.FLocateBackward);
  std::vector<String> conditions, orderBy;
  for (size_t i = 0; i < keys.size(); ++i) {
    const String& key = keys[i];
    String c = WindowColumn(key);
    // Master fields are paired with the keys by position, the first with the first, so they must
    // correspond to the leading index fields. A master field listed as NULL is tested with IS NULL
    // and needs no parameter.
    if (i < masters.size())
      conditions.push_back(QXFieldInFieldNames(tp.FMasterNullFields, masters[i])
                               ? c + u" IS NULL"
                               : c + u" = :" + NormalizeColName(masters[i]));
    // Keys without a value are left out, so a search may give only some of them.
    if (request == tcFindKey && !IsBlank(RowValue(FRow, key)))
      conditions.push_back(c + u" = " + WindowParam(u"QX__WN_", key));
    if (tp.FRanged) {
      String range = RangeCondition(tp, key, static_cast<int>(i));
      if (!range.empty()) conditions.push_back(range);
    }
    if (!counting) {
      String item = QXFieldInFieldNames(tp.FNoCaseFields, key) ? u"{FN UCASE(" + c + u")}" : c;
      // Reversing flips each key's own direction: a descending key becomes ascending when the
      // window is read backwards, and the other way round.
      bool desc = QXFieldInFieldNames(tp.FDescFields, key) != reversed;
      orderBy.push_back(item + (desc ? u" DESC" : u" ASC"));
    }
  }

  switch (request) {
    // Strict comparison: the current row is already in the window and must not come again.
    case tcPageUp: conditions.push_back(PositionCondition(tp, keys, false, false)); break;
    case tcPageDown: conditions.push_back(PositionCondition(tp, keys, true, false)); break;
    case tcLocate:
      // Inclusive, so the current row itself can be found.
      if (tp.FLocateFromCurrent) conditions.push_back(PositionCondition(tp, keys, !tp.FLocateBackward, true));
      break;
    // The nearest row at or after the given key values, or strictly after them with FExclusive.
    case tcFindNearest: conditions.push_back(PositionCondition(tp, keys, true, !tp.FExclusive)); break;
    // Counts the rows up to and including the current one, which makes its record number: with two
    // rows before it the count is 3.
    case tcGetRecNo: conditions.push_back(PositionCondition(tp, keys, false, true)); break;
    default: break;
  }
  if (tp.FFiltered && !tp.FFilter.empty()) conditions.push_back(tp.FFilter);
  // A ready expression takes the place of the list of locate fields.
  if (request == tcLocate) {
    if (!tp.FLocateExpression.empty())
      conditions.push_back(tp.FLocateExpression);
    else
      for (const String& l : SplitNames(tp.FLocateFields)) conditions.push_back(LocateCondition(tp, l));
  }
  // Goes by the primary key alone; a key field without a value adds no condition.
  if (request == tcCurrentRecord)
    for (const String& k : SplitNames(tp.FPrimaryKeyFields))
      if (!IsBlank(RowValue(FRow, k))) conditions.push_back(WindowColumn(k) + u" = " + WindowParam(u"QX__WN_", k));
  if (!tp.FCustomWhere.empty()) conditions.push_back(tp.FCustomWhere);

  String limit;
  // The limit is written as an escape sequence, for known servers that can limit rows. To reach
  // record 5, tcSetRecNo skips four rows and reads one: "{LIMIT(4,1)}". Record numbers below 1 are
  // taken as the first.
  if (FConnMeta->GetLimitOptions().Contains(TQXPhysLimitOption::loRows) && kind != TQXRDBMSKind::mkUnknown &&
      kind != TQXRDBMSKind::mkOther && tp.FRecordCount > 0)
    limit = request == tcSetRecNo ? Format(u"{LIMIT(%d,1)}", {std::max(tp.FRecordNumber - 1, 0)})
                                  : Format(u"{LIMIT(%d)}", {tp.FRecordCount});

  String text = u"SELECT " + list + BRK() + u"FROM " + from;
  // Each condition is put in parentheses: a filter, a custom condition or PositionCondition may
  // have OR at its top level, and AND between the conditions would otherwise split it.
  for (size_t i = 0; i < conditions.size(); ++i)
    text += (i == 0 ? BRK() + u"WHERE " : u" AND" + BRK()) + u"(" + conditions[i] + u")";
  FCommandPart = cpORDERBY;
  for (size_t i = 0; i < orderBy.size(); ++i) text += (i == 0 ? BRK() + u"ORDER BY " : String(u", ")) + orderBy[i];
  if (!limit.empty()) text += BRK() + limit;
  return text;
}

// =============================================================================================
// Row limits and counts

bool TQXPhysCommandGenerator::HasKW(const String& AText, const String& AKeyword) {
  // Blanks, line breaks, tabs and parentheses end a word, as do the ends of the text. The search
  // is case-sensitive, so callers pass text and word in upper case. A word inside a literal or a
  // sub-query is found as well.
  auto delimiter = [](char16_t ch) {
    return ch == u'\t' || ch == u'\n' || ch == u'\r' || ch == u' ' || ch == u'(' || ch == u')';
  };
  if (AKeyword.empty()) return false;
  // Every occurrence counts: the word may first appear inside a longer name.
  for (size_t pos = AText.find(AKeyword); pos != String::npos; pos = AText.find(AKeyword, pos + 1)) {
    size_t end = pos + AKeyword.size();
    if ((pos == 0 || delimiter(AText[pos - 1])) && (end == AText.size() || delimiter(AText[end]))) return true;
  }
  return false;
}

int TQXPhysCommandGenerator::OrderByPosIn(const String& AText) const {
  // A position stored for an earlier text may lie outside this one; it is then no position.
  return FSQLOrderByPos >= 1 && static_cast<size_t>(FSQLOrderByPos) <= AText.size() ? FSQLOrderByPos : 0;
}

// Returns the text unchanged when there is no limit, when it is known not to be a SELECT, or when
// it begins with neither SELECT nor WITH. Otherwise negative values are replaced, so the hook
// receives a skip and a row count of at least 0.
String TQXPhysCommandGenerator::GenerateLimitSelect(const String& ASQL, int ASkip, int ARows, bool AOneMore) {
  using enum TQXPhysCommandKind;
  if (ASkip < 0 && ARows < 0) return ASQL;
  if (FCommandKind != skUnknown && FCommandKind != skSelect) return ASQL;
  if (!StartsText(u"SELECT", ASQL) && !StartsText(u"WITH", ASQL)) return ASQL;
  const int skip = std::max(ASkip, 0);
  int rows = ARows;
  // Asks for one row beyond the limit, but leaves "no limit" alone. The saturated sum keeps the
  // largest count from wrapping to a negative number.
  if (AOneMore && rows >= 0) rows = SaturatedAdd(rows, 1);
  // A skip without a row limit becomes a count that adds up to CMaxRows again: for a skip of 10 it
  // is CMaxRows - 10. GetLimitSelect recognises this sum as no limit.
  String result = GetLimitSelect(ASQL, skip, rows < 0 ? CMaxRows - skip : rows);
  // The position belongs to the text that came in and does not fit the rewritten one.
  FSQLOrderByPos = 0;
  return result;
}

// TOP cannot skip rows, so the base asks for skip and rows together: skip 20 and 10 rows give
// "SELECT TOP 30", and the first 20 rows still arrive and must be passed over by the reader. A
// statement that begins with WITH is returned unchanged.
String TQXPhysCommandGenerator::GetLimitSelect(const String& ASQL, int ASkip, int ARows) {
  const int n = SaturatedAdd(ASkip, ARows);
  if (n == CMaxRows || !StartsText(u"SELECT", ASQL)) return ASQL;
  const String top = u"SELECT TOP " + IntToStr(n);
  const String upper = UpperCase(ASQL);
  // TOP placed in the first SELECT of a set operation would limit that part alone, so such a
  // statement is wrapped as a whole.
  const bool setOperator =
      HasKW(upper, u"UNION") || HasKW(upper, u"MINUS") || HasKW(upper, u"INTERSECT") || HasKW(upper, u"EXCEPT");
  auto wrapped = [&](const String& AInner) { return top + u" * FROM (" + BRK() + AInner + BRK() + u") A"; };
  auto inline_ = [&]() {
    // TOP has to follow DISTINCT. 15 is the length of "SELECT DISTINCT" and 6, below, that of
    // "SELECT"; the rest of the text is taken over as it stands, including its leading blank.
    if (StartsText(u"SELECT DISTINCT", ASQL)) return u"SELECT DISTINCT TOP " + IntToStr(n) + ASQL.substr(15);
    return top + ASQL.substr(6);
  };
  const int orderBy = OrderByPosIn(ASQL);
  // With no known ORDER BY the statement can be wrapped as it is. MSSQL, ASA and ADS get TOP in
  // the statement itself unless it is a set operation.
  if (orderBy == 0) {
    const TQXRDBMSKind kind = FConnMeta->GetKind();
    if (kind != TQXRDBMSKind::mkMSSQL && kind != TQXRDBMSKind::mkASA && kind != TQXRDBMSKind::mkADS)
      return wrapped(ASQL);
    return setOperator ? wrapped(ASQL) : inline_();
  }
  // The ORDER BY moves outside the wrapper, so that TOP works on the ordered result. The position
  // counts from 1: at 20, the first 19 characters are wrapped and the text from the 20th on
  // follows the closing part.
  if (setOperator) return wrapped(ASQL.substr(0, orderBy - 1)) + BRK() + ASQL.substr(orderBy - 1);
  return inline_();
}

// Cuts the text off at ORDER BY before wrapping it: order does not affect a count, and some
// servers refuse it in a derived table. The stored position is used up, since it does not fit the
// new text.
String TQXPhysCommandGenerator::GenerateCountSelect(const String& ASQL) {
  const int orderBy = OrderByPosIn(ASQL);
  String text = orderBy > 0 ? ASQL.substr(0, orderBy - 1) : ASQL;
  FSQLOrderByPos = 0;
  FCommandKind = TQXPhysCommandKind::skSelect;
  return GetCountSelect(text);
}

String TQXPhysCommandGenerator::GetCountSelect(const String& ASQL) {
  return u"SELECT COUNT(*) FROM (" + BRK() + ASQL + BRK() + u") A";
}

// =============================================================================================
// Generators, identity and expressions

String TQXPhysCommandGenerator::GenerateFetchGenerators() {
  // Reads the next values of all generators the row's columns need, in one SELECT. An empty text
  // means that there is nothing to fetch: the server has no generators, or no identity column has
  // one.
  BeginStatement();
  FCommandKind = TQXPhysCommandKind::skSelect;
  if (!FConnMeta->GetGeneratorSupported()) return String();
  QX_ASSERT(FTable != nullptr);
  String items;
  AddGeneratorReads(items, FTable);
  if (items.empty()) return String();
  String text = u"SELECT " + items;
  String single = GetSingleRowTable();
  if (!single.empty()) text += BRK() + u"FROM " + single;
  return text;
}

// Adds one item for each writable identity column, including those in nested objects, so every
// level is tested in the same way as for the INSERT.
void TQXPhysCommandGenerator::AddGeneratorReads(String& AItems, TQXDatSTable* ATable) {
  const String generatorName = UpdateOptions()->GetGeneratorName();
  TQXDatSColumnList* columns = ATable->GetColumns();
  for (int i = 0; i < columns->GetCount(); ++i) {
    TQXDatSColumn* col = columns->GetItemsI(i);
    if (!ColumnUpdatable(col, true)) continue;
    if (col->GetDataType() == dtRowRef) {
      if (TQXDatSTable* nested = col->GetNestedTable()) AddGeneratorReads(AItems, nested);
      continue;
    }
    TQXDataAttributes attrs;
    TQXDataOptions options;
    String objName, alias;
    GetColumnAttributes(col, attrs, options, objName, alias);
    if (!attrs.Contains(caAutoInc)) continue;
    // A generator of the column itself goes before the common one in the options. A column with
    // neither is skipped.
    String generator = col->GetActualGenerator().empty() ? generatorName : col->GetActualGenerator();
    if (generator.empty()) continue;
    // The value comes back under the column's alias, or its name if there is no alias, so that the
    // fetch can put it into the right column.
    AItems += (AItems.empty() ? u"" : u", ") +
              GetReadGenerator(generator, NormalizeColName(alias.empty() ? objName : alias), true, false);
  }
}

// Does not begin a new statement: it reads no column attributes and writes no marker itself, so
// there is nothing to reset.
String TQXPhysCommandGenerator::GenerateReadGenerator(const String& AName, const String& AAlias, bool ANextValue,
                                                      bool AFullSelect) {
  FCommandKind = TQXPhysCommandKind::skSelect;
  return GetReadGenerator(AName, AAlias, ANextValue, AFullSelect);
}

// The base reads only the identity of the session: named generators and next values are a
// dialect's.
String TQXPhysCommandGenerator::GetReadGenerator(const String& AName, const String& AAlias, bool ANextValue,
                                                 bool AFullSelect) {
  if (ANextValue || !AName.empty()) return Unsupported();
  String text = GetIdentity(true);
  if (text.empty()) return Unsupported();
  if (!AAlias.empty()) text += u" AS " + AAlias;
  // Without AFullSelect the result is a bare item for a list, as AddGeneratorReads needs it; with
  // it the item becomes a statement that can be run.
  if (AFullSelect) {
    text = u"SELECT " + text;
    String single = GetSingleRowTable();
    if (!single.empty()) text += u" FROM " + single;
  }
  return text;
}

// The expression is put into the text as it is, and its value comes back in a column named V.
// Servers that need a FROM get the one-row table.
String TQXPhysCommandGenerator::GenerateEval(const String& AExpression) {
  FCommandKind = TQXPhysCommandKind::skSelect;
  String text = u"SELECT " + AExpression + u" AS V";
  if (!FConnMeta->GetSelectWithoutFrom()) text += u" FROM " + GetSingleRowTable();
  return text;
}

// =============================================================================================
// Stored procedures

String TQXPhysCommandGenerator::GenerateStoredProcParams(const String& ACatalog, const String& ASchema,
                                                         const String& APackage, const String& AProc,
                                                         uint16_t AOverload) {
  // Fills FParams anew from the procedure's description. The hook may return a text of its own;
  // its kind becomes skStoredProc unless the hook has set another.
  QX_ASSERT(FParams != nullptr);
  FParams->Clear();
  String text = GetStoredProcParams(ACatalog, ASchema, APackage, AProc, AOverload);
  if (!text.empty() && FCommandKind == TQXPhysCommandKind::skUnknown)
    FCommandKind = TQXPhysCommandKind::skStoredProc;
  return text;
}

String TQXPhysCommandGenerator::GetStoredProcParams(const String& ACatalog, const String& ASchema,
                                                    const String& APackage, const String& AProc,
                                                    uint16_t AOverload) {
  using enum TQXPhysCommandKind;
  // The base finds the arguments in the metadata cache and writes no SQL, so its result is empty
  // and its work is in FParams and FCommandKind.
  QX_ASSERT(FParams != nullptr);
  TQXPhysMetaInfoRequest request;
  request.FKind = TQXPhysMetaInfoKind::mkProcArgs;
  request.FCatalog = ACatalog;
  request.FSchema = ASchema;
  request.FBaseObject = APackage;
  request.FObject = AProc;
  request.FOverload = AOverload;
  // The view returned is owned here and must outlive the loop, since argRows belongs to it.
  const std::unique_ptr<TQXDatSView> args(MetaObj().SelectMetaCache(request));
  TQXDatSRowListBase* argRows = args->GetRows();
  const bool unify = FOptions->GetResourceOptions()->GetUnifyParams();
  TQXFormatOptions* format = FOptions->GetFormatOptions();
  // Number of leading arguments left out, taken off the positions of those that follow.
  int shift = 0;
  bool hasCursor = false, hasOutput = false;
  for (int i = 0; i < argRows->GetCount(); ++i) {
    TQXDatSRow* row = argRows->GetItemsI(i);
    auto field = [&](const char16_t* AName) { return row->GetData(String(AName)); };
    // A missing number in the catalogue counts as 0.
    auto intField = [&](const char16_t* AName) {
      Variant v = field(AName);
      return IsBlank(v) ? 0 : v.AsInteger();
    };
    const int position = intField(u"PARAM_POSITION");
    const Variant paramType = field(u"PARAM_TYPE");
    const TParamType type = EnumFromInt<TParamType>(IsBlank(paramType) ? 0 : paramType.AsInteger());
    const Variant nameValue = field(u"PARAM_NAME");
    // The catalogue gives no name for an unnamed argument, such as a function's result; the
    // parameter still needs one to be found by.
    String name = IsBlank(nameValue) ? String(u"Result") : VarToStr(nameValue);
    if (unify) {
      // With UnifyParams the procedure's return code is not shown as a parameter and the others
      // move up: @RETURN_VALUE at 1 and @ID at 2 become a single parameter ID at 1. The leading
      // "@" is removed below for the same purpose.
      if (position == 1 && type == TParamType::ptResult && name == u"@RETURN_VALUE") {
        shift = 1;
        continue;
      }
      if (StartsText(u"@", name)) name.erase(0, 1);
    }
    TQXParam* param = FParams->Add();
    param->SetPosition(position - shift);
    // Left at the parameter's own default if the catalogue does not tell the direction.
    if (!IsBlank(paramType)) param->SetParamType(type);
    param->SetName(name);

    const Variant dataType = field(u"PARAM_DATATYPE");
    const TQXDataType srcType = EnumFromInt<TQXDataType>(IsBlank(dataType) ? 0 : dataType.AsInteger());
    const Variant attrValue = field(u"PARAM_ATTRIBUTES");
    TQXDataAttributes attrs =
        TQXDataAttributes::FromBits(IsBlank(attrValue) ? 0 : static_cast<uint64_t>(attrValue.AsInt64()));
    const int32_t precision = intField(u"PARAM_PRECISION");
    const int32_t scale = intField(u"PARAM_SCALE");
    TQXDataType destType;
    uint32_t destSize;
    // Two steps: the format options first turn the server's type into the one the application
    // wants, then that type becomes the field type of the parameter. Size, precision and scale are
    // carried along, so the order cannot be changed.
    format->ResolveDataType(name, srcType, static_cast<uint32_t>(intField(u"PARAM_LENGTH")), precision, scale,
                            destType, destSize, true);
    TFieldType fieldType;
    uint32_t fieldSize;
    int32_t fieldPrec, fieldScale;
    format->ColumnDef2FieldDef(destType, destSize, precision, scale, attrs, fieldType, fieldSize, fieldPrec,
                               fieldScale);
    param->SetDataType(fieldType);
    param->SetQXDataType(destType);
    param->SetSize(static_cast<int32_t>(fieldSize));
    param->SetPrecision(fieldPrec);
    param->SetNumericScale(fieldScale);
    hasCursor = hasCursor || fieldType == TFieldType::ftCursor || fieldType == TFieldType::ftDataSet;
    hasOutput = hasOutput || type == TParamType::ptOutput || type == TParamType::ptInputOutput ||
                type == TParamType::ptResult;
  }
  const TQXRDBMSKind kind = FConnMeta->GetKind();
  // A cursor among the arguments proves that rows will come. For ADS, Interbase and PostgreSQL a
  // procedure without output arguments is marked as one without a cursor. In all other cases the
  // kind stays as it was, and the caller's usage can settle it in GenerateStoredProcCall.
  if (hasCursor)
    FCommandKind = skStoredProcWithCrs;
  else if (!hasOutput && (kind == TQXRDBMSKind::mkADS || kind == TQXRDBMSKind::mkInterbase ||
                          kind == TQXRDBMSKind::mkPostgreSQL))
    FCommandKind = skStoredProcNoCrs;
  return String();
}

String TQXPhysCommandGenerator::GenerateStoredProcCall(const String& ACatalog, const String& ASchema,
                                                       const String& APackage, const String& AProc,
                                                       TQXPhysCommandKind ASPUsage) {
  using enum TQXPhysCommandKind;
  String text = GetStoredProcCall(ACatalog, ASchema, APackage, AProc, ASPUsage);
  // The caller's wish only refines the general skStoredProc; a more exact kind, found from the
  // arguments, is kept.
  if (FCommandKind == skStoredProc && (ASPUsage == skStoredProcWithCrs || ASPUsage == skStoredProcNoCrs))
    FCommandKind = ASPUsage;
  return text;
}

String TQXPhysCommandGenerator::GetStoredProcCall(const String& ACatalog, const String& ASchema,
                                                  const String& APackage, const String& AProc,
                                                  TQXPhysCommandKind) {
  // Needs FParams filled beforehand, since the call's form is read from it. Two arguments and a
  // result give "{? = CALL P(?, ?)}".
  QX_ASSERT(FParams != nullptr);
  TQXPhysParsedName name;
  name.FCatalog = ACatalog;
  name.FSchema = ASchema;
  name.FBaseObject = APackage;
  name.FObject = AProc;
  // The parts arrive separately and undecoded, so they are checked here before the encoder quotes
  // them.
  CheckNameSafe(name, AProc);
  bool hasResult = false;
  String args;
  for (int i = 0; i < FParams->GetCount(); ++i) {
    TQXParam* param = FParams->GetItems(i);
    // The result is written in front of CALL wherever it stands in the list, and so must not
    // appear among the arguments.
    if (param->GetParamType() == TParamType::ptResult) {
      hasResult = true;
      continue;
    }
    if (!args.empty()) args += u", ";
    // A PL/SQL table is passed with its size and name in an escape sequence of its own; other
    // arguments are plain question marks and depend on the order of the list.
    args += param->GetArrayType() == TQXParamArrayType::atPLSQLTable
                ? Format(u"{RESULTSET %d, %s}", {param->GetArraySize(), param->GetSQLName()})
                : String(u"?");
  }
  String text = u"{";
  if (hasResult) text += u"? = ";
  text += u"CALL " +
          FConnMeta->EncodeObjName(name, FCommand.Get(), {TQXPhysEncodeOption::eoQuote, TQXPhysEncodeOption::eoNormalize});
  // No empty parentheses are written for a procedure without arguments.
  if (!args.empty()) text += u"(" + args + u")";
  return text + u"}";
}

// =============================================================================================
// Savepoints, calls, ping and catalogue queries

String TQXPhysCommandGenerator::GenerateSavepoint(const String& AName) {
  // In this group the kind is set before the hook runs, so a dialect can replace it.
  FCommandKind = TQXPhysCommandKind::skOther;
  return GetSavepoint(AName);
}

String TQXPhysCommandGenerator::GenerateRollbackToSavepoint(const String& AName) {
  FCommandKind = TQXPhysCommandKind::skOther;
  return GetRollbackToSavepoint(AName);
}

String TQXPhysCommandGenerator::GenerateCommitSavepoint(const String& AName) {
  FCommandKind = TQXPhysCommandKind::skOther;
  return GetCommitSavepoint(AName);
}

String TQXPhysCommandGenerator::GenerateCall(const String& AName) {
  FCommandKind = TQXPhysCommandKind::skExecute;
  return GetCall(AName);
}

// Classed as a SELECT, so a dialect's ping is expected to return rows unless its hook sets another
// kind.
String TQXPhysCommandGenerator::GeneratePing() {
  FCommandKind = TQXPhysCommandKind::skSelect;
  return GetPing();
}

String TQXPhysCommandGenerator::GenerateSelectMetaInfo(TQXPhysMetaInfoKind AKind, const String& ACatalog,
                                                       const String& ASchema, const String& ABaseObject,
                                                       const String& AObject, const String& AWildcard,
                                                       TQXPhysObjectScopes AObjectScopes,
                                                       TQXPhysTableKinds ATableKinds, uint16_t AOverload) {
  // Cleared first, so that a kind left by an earlier statement is not taken for the hook's choice.
  // An empty text leaves skUnknown, which tells the caller that the dialect has no query for this
  // kind of object.
  FCommandKind = TQXPhysCommandKind::skUnknown;
  String text = GetSelectMetaInfo(AKind, ACatalog, ASchema, ABaseObject, AObject, AWildcard, AObjectScopes,
                                  ATableKinds, AOverload);
  if (!text.empty() && FCommandKind == TQXPhysCommandKind::skUnknown) FCommandKind = TQXPhysCommandKind::skSelect;
  return text;
}

}  // namespace Quonix
