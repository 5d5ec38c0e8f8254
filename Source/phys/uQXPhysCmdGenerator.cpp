#include "uQXPhysCmdGenerator.h"

#include "RtlString.h"
#include "uQXDatSManager.h"
#include "uQXPhysConnMeta.h"
#include "uQXStanError.h"
#include "uQXStanParam.h"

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

// A list grows by this many characters before goBeautify breaks it.
constexpr size_t CWrapWidth = 60;
const String CWrapIndent = u"  ";

// A list written item by item: with goBeautify it breaks before an item once it has grown by
// CWrapWidth characters since the last break.
class TListWriter {
 public:
  TListWriter(String ABreak, bool ABeautify) : FBreak(std::move(ABreak)), FBeautify(ABeautify) {}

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
  size_t FMark = 0;
};

// The column and value lists of an INSERT, which break together: when either has grown by
// CWrapWidth characters since the last break, both break and the longer one sets the new mark.
class TInsertListWriter {
 public:
  TInsertListWriter(String ABreak, bool ABeautify) : FBreak(std::move(ABreak)), FBeautify(ABeautify) {}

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
  bool Grown(const String& AList) const { return AList.size() >= FMark + CWrapWidth; }
  String FBreak;
  bool FBeautify;
  String FColumns, FValues;
  size_t FMark = 0;
};

// A SQL string literal: the text between single quotes, embedded quotes doubled.
String SQLLiteral(const String& AText) { return QuotedStr(AText); }

bool IsDetailType(TQXDataType AType) { return AType == dtRowSetRef || AType == dtCursorRef; }

// Large values that a SELECT list reads only when blobs are asked for.
bool IsFetchedAsBlob(TQXDataType AType) {
  return AType == dtBlob || AType == dtMemo || AType == dtHBlob || AType == dtHMemo || AType == dtWideHMemo ||
         AType == dtHBFile;
}

// Columns whose value is a nested row or rows; their SQL needs the nested tables (not written yet).
bool IsNestedType(TQXDataType AType) { return AType == dtRowRef || AType == dtArrayRef; }

}  // namespace

// =============================================================================================
// Construction and settings

TQXPhysCommandGenerator::TQXPhysCommandGenerator(IQXPhysCommand* ACommand) {
  QX_ASSERT(ACommand != nullptr);
  IPtr<IQXPhysConnection> connection = ACommand->GetConnection();
  QX_ASSERT(connection != nullptr);
  connection->CreateMetadata(FConnMeta);
  if (IPtr<IQXPhysDriver> driver = connection->GetDriver()) FLayers.push_back(driver->GetDriverID());
  FCommand = ACommand;
  FOptions = ACommand->GetOptions();
  FCommandKind = ACommand->GetCommandKind();
  FSQLOrderByPos = ACommand->GetSQLOrderByPos();
  FFillRowOptions = {foBlobs, foDetails, foData, foAfterIns, foAfterUpd, foUpdatable, foClear};
}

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

void TQXPhysCommandGenerator::Error(int ACode, TVarRecList AArgs) {
  QXException(this, FLayers, ACode, AArgs);
  // The generator offers no error handler that could have cleared the error.
  QXAssertionFailed("QXException returned", __FILE__, __LINE__);
}

String TQXPhysCommandGenerator::Unsupported() {
  QXCapabilityNotSupported(this, FLayers);
  return String();
}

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
  FMarkerCount = 0;
}

// =============================================================================================
// Text and names

String TQXPhysCommandGenerator::BRK() const {
  return FGenOptions.Contains(goBeautify) ? String(u"\r\n") : String(u" ");
}

void TQXPhysCommandGenerator::CheckNameSafe(const TQXPhysParsedName& AName, const String& AOriginal) {
  // A part holding the quote character of every level comes back from QuoteObjName as it is; in
  // SQL it would end the name early and add text of its own.
  TQXPhysConnectionMetadata& meta = MetaObj();
  for (const String* part : {&AName.FCatalog, &AName.FSchema, &AName.FBaseObject, &AName.FObject, &AName.FLink})
    if (!meta.IsNameSafe(meta.QuoteObjName(*part))) Error(331, {AOriginal});
}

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

String TQXPhysCommandGenerator::GetFrom() {
  FCommandPart = cpFROM;
  QX_ASSERT(FTable != nullptr);
  String name;
  TQXPhysMappingResult answer = TQXPhysMappingResult::mrDefault;
  if (FMappingHandler) {
    int sourceID = -1;
    String sourceName, datSName, updateName;
    TQXDatSTable* datSTable = nullptr;
    answer = FMappingHandler->MapRecordSet(Variant(FTable->GetName()), TQXPhysNameKind::nkDatS, sourceID,
                                           sourceName, datSName, updateName, datSTable);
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
  if (ACol != FLastColumn) {
    TQXPhysMappingResult answer = TQXPhysMappingResult::mrDefault;
    String sourceName, datSName, updateName;
    TQXDatSTable* table = ACol->GetTable();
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
      case TQXPhysMappingResult::mrNotMapped:
        FLastColumnAttrs = {};
        FLastColumnOptions = {};
        FLastColumnObjName.clear();
        FLastColumnAliasName.clear();
        break;
    }
    if (SameText(FLastColumnAliasName, FLastColumnObjName)) FLastColumnAliasName.clear();
    FLastColumn = ACol;
  }
  AAttrs = FLastColumnAttrs;
  AOptions = FLastColumnOptions;
  AObjName = FLastColumnObjName;
  AAliasName = FLastColumnAliasName;
}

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

bool TQXPhysCommandGenerator::ColumnSearchable(TQXDatSColumn* ACol) {
  if (!ColumnStorable(ACol)) return false;
  TQXDataAttributes attrs;
  TQXDataOptions options;
  String objName, alias;
  GetColumnAttributes(ACol, attrs, options, objName, alias);
  return attrs.Contains(caSearchable) && (options.Contains(coInWhere) || options.Contains(coInKey));
}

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

bool TQXPhysCommandGenerator::ColumnChanged(TQXDatSRow* ARow, TQXDatSColumn* ACol) {
  return ARow == nullptr || !ARow->CompareColumnVersions(ACol->GetIndex(), rvCurrent, rvOriginal);
}

bool TQXPhysCommandGenerator::ColumnIdentityAssigned(TQXDatSRow* ARow, TQXDatSColumn* ACol, bool ANoGenerator) {
  TQXUpdateOptions* update = UpdateOptions();
  if (!ANoGenerator && update->GetFetchGeneratorsPoint() != TQXFetchGeneratorsPoint::gpNone &&
      FConnMeta->GetGeneratorSupported())
    return !ACol->GetActualGenerator().empty() || !update->GetGeneratorName().empty();
  if (ARow == nullptr || !ColumnChanged(ARow, ACol)) return false;
  Variant value = ARow->GetData(ACol, rvCurrent);
  if (VarIsNull(value) || VarIsEmpty(value)) return false;
  if (VarIsNumeric(value)) return value.AsDouble() > 0;
  return true;
}

bool TQXPhysCommandGenerator::ColumnInKey(TQXDatSColumn* ACol) {
  TQXDataAttributes attrs;
  TQXDataOptions options;
  String objName, alias;
  GetColumnAttributes(ACol, attrs, options, objName, alias);
  return options.Contains(coInKey);
}

bool TQXPhysCommandGenerator::ColumnIsHBLOB(TQXDatSColumn* ACol) {
  TQXDataType type = ACol->GetDataType();
  return type == dtHBlob || type == dtHMemo || type == dtWideHMemo || type == dtHBFile;
}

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
  auto afterUpdate = [&] {
    if (mode == TQXRefreshMode::rmAll) return true;
    if (mode == TQXRefreshMode::rmManual) return false;
    return options.Contains(coAfterUpdChanged) || attrs.Contains(caRowVersion) || attrs.Contains(caCalculated) ||
           attrs.Contains(caVolatile);
  };
  switch (ARequest) {
    case arInsert: return afterInsert();
    case arUpdate: return afterUpdate();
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

String TQXPhysCommandGenerator::AddColumnParam(TQXDatSColumn* ACol, TValueKind AValueKind, TParamType AParamType) {
  static const String CPrefixes[] = {u"OLD_", u"", u"NEW_"};
  const String& prefix = CPrefixes[static_cast<int>(AValueKind)];
  // Local names are unique only in their own table: with nested columns names follow positions.
  bool byName = FGenOptions.Contains(goBeautify) &&
                !FTable->GetColumns()->GetHasThings().Contains(TQXDatSColumnThing::ctInvars);
  String name = byName ? prefix + ACol->GetName() : prefix + u"P$_" + IntToStr(ACol->GetIndex());

  int count = ++FMarkerCount;
  if (FParams) {
    String first = name;
    for (int n = 1; FParams->FindParam(name) != nullptr; ++n) name = Format(u"%s$#%d", {first, n});
    TQXParam* param = FParams->Add();
    param->SetPosition(FParams->GetCount());
    param->SetName(name);
    param->SetParamType(AParamType);
    TFieldType fieldType;
    uint32_t size;
    int32_t precision, scale;
    FOptions->GetFormatOptions()->ColumnDef2FieldDef(ACol->GetDataType(), ACol->GetSize(), ACol->GetPrecision(),
                                                     ACol->GetScale(), ACol->GetAttributes(), fieldType, size,
                                                     precision, scale);
    param->SetDataType(fieldType);
    param->SetQXDataType(ACol->GetDataType());
    param->SetSize(static_cast<int32_t>(size));
    param->SetPrecision(precision);
    param->SetNumericScale(scale);
    count = FParams->GetCount();
  }

  String marker;
  if (byName) {
    marker = u":" + NormalizeColName(name);
  } else {
    switch (FConnMeta->GetPositionedParamMark()) {
      case TQXPhysParamMark::prQMark: marker = u"?"; break;
      case TQXPhysParamMark::prName: marker = u":" + name; break;
      case TQXPhysParamMark::prNumber: marker = u":" + IntToStr(count - 1); break;
      case TQXPhysParamMark::prDollar: marker = u"$" + IntToStr(count); break;
      case TQXPhysParamMark::prQNumber: marker = u"?" + IntToStr(count); break;
    }
  }
  return GetCastColumn(marker, ACol);
}

// =============================================================================================
// WHERE

String TQXPhysCommandGenerator::BuildWhere(bool ACurrent, TValueKind AKind, TUpdateMode AMode,
                                           bool AAfterInsert, bool ASkipNulls, bool& AStopped) {
  TListWriter where(BRK(), FGenOptions.Contains(goBeautify));
  TQXDatSColumnList* columns = FTable->GetColumns();
  for (int i = 0; i < columns->GetCount(); ++i) {
    TQXDatSColumn* col = columns->GetItemsI(i);
    if (IsNestedType(col->GetDataType()) || !ColumnSearchable(col)) continue;
    bool inKey = ColumnInKey(col);
    if (AMode == TUpdateMode::upWhereKeyOnly ? !inKey
        : AMode == TUpdateMode::upWhereChanged ? !(inKey || ColumnChanged(FRow, col))
                                                : false)
      continue;
    TQXDataAttributes attrs;
    TQXDataOptions options;
    String objName, alias;
    GetColumnAttributes(col, attrs, options, objName, alias);
    bool serverIdentity = attrs.Contains(caAutoInc) && !GetIdentity(false).empty();
    if (AAfterInsert &&
        (attrs.Contains(caRowVersion) || (options.Contains(coAfterInsChanged) && !serverIdentity)))
      continue;
    Variant value = FRow ? FRow->GetData(col, ACurrent ? rvCurrent : rvOriginal) : Variant::Null();
    bool isNull = VarIsNull(value) || VarIsEmpty(value);
    if (ASkipNulls && isNull) continue;

    String condition;
    if (AAfterInsert && serverIdentity && !ColumnIdentityAssigned(FRow, col, true)) {
      if (!FConnMeta->GetIdentityInWhere()) {
        AStopped = true;
        return String();
      }
      condition = GetColumn(String(), -1, col) + u" = " + GetIdentity(false);
    } else if (isNull) {
      condition = GetColumn(String(), -1, col) + u" IS NULL";
    } else {
      condition = GetColumn(String(), -1, col) + u" = " + AddColumnParam(col, AKind, TParamType::ptInput);
    }
    where.Add(condition, u" AND ");
  }
  return where.Text();
}

String TQXPhysCommandGenerator::GetWhere(bool AAfterInsert, bool ARaiseIfEmpty, bool ASkipNulls) {
  FCommandPart = cpWHERE;
  bool current = false;  // else the values before editing
  TValueKind kind = TValueKind::vkOld;
  TUpdateMode mode = UpdateOptions()->GetUpdateMode();
  if (AAfterInsert) {
    current = true;
    kind = TValueKind::vkNew;
    mode = TUpdateMode::upWhereKeyOnly;
  } else if (FFillRowOptions.Contains(foAfterIns) && FFillRowOptions.Contains(foAfterUpd)) {
    current = true;
    kind = TValueKind::vkNone;
    mode = TUpdateMode::upWhereKeyOnly;
  } else if (FFillRowOptions.Contains(foAfterUpd)) {
    current = true;
    kind = TValueKind::vkNew;
  }

  int paramCount = FParams ? FParams->GetCount() : 0;
  int markerCount = FMarkerCount;
  bool stopped = false;
  String result = BuildWhere(current, kind, mode, AAfterInsert, ASkipNulls, stopped);
  if (result.empty() && mode == TUpdateMode::upWhereKeyOnly) {
    // Parameters of an abandoned pass would be bound without a marker.
    if (FParams)
      while (FParams->GetCount() > paramCount) FParams->Delete(FParams->GetCount() - 1);
    FMarkerCount = markerCount;
    stopped = false;
    result = BuildWhere(current, kind, TUpdateMode::upWhereAll, AAfterInsert, ASkipNulls, stopped);
  }
  if (result.empty() && ARaiseIfEmpty) Error(329);
  return result;
}

// =============================================================================================
// INSERT, UPDATE, DELETE

String TQXPhysCommandGenerator::FileLocator(TQXDatSColumn* ACol) {
  String file = FRow ? VarToStr(FRow->GetData(ACol, rvCurrent)) : String();
  return u"BFILENAME(" + SQLLiteral(ACol->GetSourceDirectory()) + u", " + SQLLiteral(file) + u")";
}

String TQXPhysCommandGenerator::ColumnValue(TQXDatSColumn* ACol, bool AInInsert) {
  TQXDataType type = ACol->GetDataType();
  if (ColumnIsHBLOB(ACol)) {
    FFlags.Include(gfHasHBlob);
    if (FConnMeta->GetInsertHBlobMode() == TQXPhysInsertHBlobMode::hmSetAfterReturning) {
      if (type == dtHBlob) return u"EMPTY_BLOB()";
      if (type == dtHMemo || type == dtWideHMemo) return u"EMPTY_CLOB()";
      return FileLocator(ACol);
    }
    if (type == dtHBFile && AInInsert) return FileLocator(ACol);
  }
  return AddColumnParam(ACol, TValueKind::vkNew, TParamType::ptInput);
}

String TQXPhysCommandGenerator::GenerateInsert() {
  BeginStatement();
  FTabAlias.clear();
  FFlags = {};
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
    if (IsNestedType(col->GetDataType()) || !ColumnUpdatable(col, true)) continue;
    TQXDataAttributes attrs;
    TQXDataOptions options;
    String objName, alias;
    GetColumnAttributes(col, attrs, options, objName, alias);
    bool identity = attrs.Contains(caAutoInc);

    bool write = true;
    if (changedOnly)
      write = (!identity && ColumnChanged(FRow, col)) || (identity && ColumnIdentityAssigned(FRow, col, false)) ||
              ColumnIsHBLOB(col);
    if (identity) {
      bool hasGenerator = !col->GetActualGenerator().empty() || !update->GetGeneratorName().empty();
      if (!generators || !hasGenerator) {
        if (write) FFlags.Include(gfIdentityInsert);
      } else if (update->GetFetchGeneratorsPoint() != TQXFetchGeneratorsPoint::gpNone &&
                 !ColumnIdentityAssigned(FRow, col, true)) {
        FFlags.Include(gfFetchGenerator);
      }
    }
    if (options.Contains(coAllowNull)) {
      String& first = col->GetExpression().empty() ? nullable : nullableExpr;
      if (first.empty()) first = GetColumn(String(), -1, col);
    }
    if (write) lists.Add(GetColumn(String(), -1, col), ColumnValue(col, true));
  }

  String table = GetFrom();
  String result = u"INSERT INTO " + table + BRK();
  if (!lists.Columns().empty()) {
    result += u"(" + lists.Columns() + u")" + BRK() + u"VALUES (" + lists.Values() + u")";
  } else {
    String column = nullable.empty() ? nullableExpr : nullable;
    switch (FConnMeta->GetDefValuesSupported()) {
      case TQXPhysDefaultValues::dvNone: result += u"(" + column + u") VALUES (NULL)"; break;
      case TQXPhysDefaultValues::dvDefVals: result += u"DEFAULT VALUES"; break;
      case TQXPhysDefaultValues::dvDef: result += u"(" + column + u") VALUES (DEFAULT)"; break;
    }
  }
  if (FConnMeta->GetInlineRefresh() ||
      (FFlags.Contains(gfHasHBlob) &&
       FConnMeta->GetInsertHBlobMode() == TQXPhysInsertHBlobMode::hmSetAfterReturning))
    result = GenerateInlineRefresh(result, arInsert);
  if (FFlags.Contains(gfIdentityInsert) && FConnMeta->GetIdentityInsertSupported())
    result = GenerateIdentityInsert(table, result, arInsert);
  if (FCommandKind == skUnknown) FCommandKind = TQXPhysCommandKind::skInsert;
  return result;
}

String TQXPhysCommandGenerator::GenerateUpdate() {
  BeginStatement();
  FTabAlias.clear();
  FFlags = {};
  FCommandKind = skUnknown;
  bool changedOnly = UpdateOptions()->GetUpdateChangedFields();
  FCommandPart = cpSET;

  TListWriter set(BRK(), FGenOptions.Contains(goBeautify));
  TQXDatSColumnList* columns = FTable->GetColumns();
  for (int i = 0; i < columns->GetCount(); ++i) {
    TQXDatSColumn* col = columns->GetItemsI(i);
    if (IsNestedType(col->GetDataType()) || !ColumnUpdatable(col, false)) continue;
    if (!changedOnly || ColumnChanged(FRow, col))
      set.Add(GetColumn(String(), -1, col) + u" = " + ColumnValue(col, false), u", ");
  }
  if (set.Text().empty()) return String();

  String result = u"UPDATE " + GetFrom() + BRK() + u"SET " + set.Text() + BRK() + u"WHERE " +
                  GetWhere(false, true, false);
  if (FConnMeta->GetInlineRefresh()) result = GenerateInlineRefresh(result, arUpdate);
  if (FCommandKind == skUnknown) FCommandKind = TQXPhysCommandKind::skUpdate;
  return result;
}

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

String TQXPhysCommandGenerator::GenerateDelete() {
  BeginStatement();
  FTabAlias.clear();
  String result = u"DELETE FROM " + GetFrom() + BRK() + u"WHERE " + GetWhere(false, true, false);
  FCommandKind = TQXPhysCommandKind::skDelete;
  return result;
}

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

String TQXPhysCommandGenerator::GetSelectList(bool AAllowIdentity, bool& ANeedFrom) {
  FCommandPart = cpSELECT;
  ANeedFrom = false;
  TListWriter list(BRK(), FGenOptions.Contains(goBeautify));
  auto addColumn = [&](TQXDatSColumn* ACol, const String& AItem) {
    TQXDataAttributes attrs;
    TQXDataOptions options;
    String objName, alias;
    GetColumnAttributes(ACol, attrs, options, objName, alias);
    list.Add(alias.empty() ? AItem : AItem + u" AS " + NormalizeColName(alias), u", ");
  };
  if (FColumn) {
    addColumn(FColumn, GetColumn(String(), -1, FColumn));
    ANeedFrom = true;
    return list.Text();
  }

  bool afterIns = FFillRowOptions.Contains(foAfterIns), afterUpd = FFillRowOptions.Contains(foAfterUpd);
  bool pessimistic = UpdateOptions()->GetLockMode() == TQXLockMode::lmPessimistic;
  TQXDatSColumnList* columns = FTable->GetColumns();
  for (int i = 0; i < columns->GetCount(); ++i) {
    TQXDatSColumn* col = columns->GetItemsI(i);
    TQXDataType type = col->GetDataType();
    if (IsNestedType(type) || !ColumnStorable(col)) continue;
    bool detail = IsDetailType(type), blob = IsFetchedAsBlob(type);
    bool wanted = detail ? FFillRowOptions.Contains(foDetails)
                  : blob ? FFillRowOptions.Contains(foBlobs)
                         : FFillRowOptions.Contains(foData) ||
                               ((type == dtWideMemo || type == dtXML) && FFillRowOptions.Contains(foBlobs));
    if (!wanted) continue;
    if (FFillRowOptions.Contains(foUpdatable) && !ColumnUpdatable(col, false) && !(pessimistic && ColumnIsHBLOB(col)))
      continue;
    if (afterIns != afterUpd && !ColumnReqRefresh(arFetchRow, col)) continue;

    TQXDataAttributes attrs;
    TQXDataOptions options;
    String objName, alias;
    GetColumnAttributes(col, attrs, options, objName, alias);
    if (!detail && !blob && attrs.Contains(caAutoInc) && AAllowIdentity && afterIns && !GetIdentity(false).empty()) {
      // A new row's identity comes from the session, without reading the table.
      if (!FFillRowOptions.Contains(foNoIdentity))
        list.Add(GetIdentity(false) + u" AS " + NormalizeColName(alias.empty() ? objName : alias), u", ");
      if (!FConnMeta->GetIdentityInWhere()) break;
      continue;
    }
    addColumn(col, GetColumn(String(), -1, col));
    ANeedFrom = true;
  }
  return list.Text();
}

bool TQXPhysCommandGenerator::AppendFrom(String& AText, bool ANeedFrom, bool AAfterInsert, bool ARequired,
                                         bool ASkipNulls) {
  if (ANeedFrom) {
    String where = GetWhere(AAfterInsert, ARequired, ASkipNulls);
    if (where.empty()) return false;
    AText += BRK() + u"FROM " + GetFrom() + BRK() + u"WHERE " + where;
  } else if (String table = GetSingleRowTable(); !table.empty()) {
    AText += u" FROM " + table;
  }
  return true;
}

String TQXPhysCommandGenerator::GenerateSelect(bool ARequired) {
  BeginStatement();
  bool needFrom;
  String list = GetSelectList(FConnMeta->GetSelectWithoutFrom(), needFrom);
  if (list.empty()) return String();
  FCommandKind = TQXPhysCommandKind::skSelect;
  String result = u"SELECT " + list;
  bool afterInsertOnly = FFillRowOptions.Contains(foAfterIns) && !FFillRowOptions.Contains(foAfterUpd);
  if (!AppendFrom(result, needFrom, afterInsertOnly, ARequired, FFillRowOptions.Contains(foUnkRec)))
    return String();
  return result;
}

String TQXPhysCommandGenerator::GenerateLock() {
  BeginStatement();
  FCommandKind = TQXPhysCommandKind::skSelect;
  if (UpdateOptions()->GetLockMode() == TQXLockMode::lmPessimistic)
    if (String lock = GetPessimisticLock(); !lock.empty()) return lock;
  // Re-reading the row tells whether another session changed it.
  bool needFrom;
  String list = GetSelectList(false, needFrom);
  if (list.empty()) return String();
  String result = u"SELECT " + list;
  AppendFrom(result, needFrom, false, true, false);
  return result;
}

String TQXPhysCommandGenerator::GenerateUnLock() {
  BeginStatement();
  FCommandKind = skUnknown;
  if (UpdateOptions()->GetLockMode() == TQXLockMode::lmPessimistic) return GetPessimisticUnLock();
  return String();
}

// =============================================================================================
// RETURNING, inline refresh, identity insert

String TQXPhysCommandGenerator::GetReturning(TQXActionRequest ARequest, bool AWithInto) {
  FCommandPart = cpRETURNING;
  bool afterReturning = FConnMeta->GetInsertHBlobMode() == TQXPhysInsertHBlobMode::hmSetAfterReturning;
  TListWriter columnList(BRK(), FGenOptions.Contains(goBeautify));
  TListWriter markers(BRK(), FGenOptions.Contains(goBeautify));
  TQXDatSColumnList* columns = FTable->GetColumns();
  for (int i = 0; i < columns->GetCount(); ++i) {
    TQXDatSColumn* col = columns->GetItemsI(i);
    if (IsNestedType(col->GetDataType()) || !ColumnStorable(col)) continue;
    bool pendingBlob = afterReturning && ColumnIsHBLOB(col) && col->GetDataType() != dtHBFile &&
                       ColumnChanged(FRow, col);
    bool refreshed = ColumnReqRefresh(ARequest, col);
    if (!refreshed && !pendingBlob) continue;
    columnList.Add(GetColumn(String(), -1, col), u", ");
    if (AWithInto)
      markers.Add(AddColumnParam(col, TValueKind::vkNew, pendingBlob ? TParamType::ptInput : TParamType::ptOutput),
                  u", ");
  }
  if (columnList.Text().empty()) return String();
  String result = BRK() + u"RETURNING " + columnList.Text();
  if (AWithInto) result += u" INTO " + markers.Text();
  return result;
}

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

String TQXPhysCommandGenerator::GenerateIdentityInsert(const String& ATable, const String& AStmt,
                                                       TQXActionRequest ARequest) {
  return GetIdentityInsert(ATable, AStmt, ARequest);
}

// =============================================================================================
// Base hooks

String TQXPhysCommandGenerator::GetSubColumn(const String& AParentCol, const String& ASubCol) {
  return AParentCol + u"." + ASubCol;
}

String TQXPhysCommandGenerator::GetRowConstructor(const String& AValues, TQXDatSColumn* ARowCol) {
  return NormalizeTabName(ARowCol->GetSourceDataTypeName()) + u"(" + AValues + u")";
}

String TQXPhysCommandGenerator::GetCastColumn(const String& AValue, TQXDatSColumn*) { return AValue; }
String TQXPhysCommandGenerator::GetInlineRefresh(const String& AStmt, TQXActionRequest) { return AStmt; }
String TQXPhysCommandGenerator::GetIdentityInsert(const String&, const String& AStmt, TQXActionRequest) {
  return AStmt;
}
String TQXPhysCommandGenerator::GetIdentity(bool) { return String(); }
String TQXPhysCommandGenerator::GetSingleRowTable() { return String(); }
String TQXPhysCommandGenerator::GetPessimisticLock() { return String(); }
String TQXPhysCommandGenerator::GetPessimisticUnLock() { return String(); }
String TQXPhysCommandGenerator::GetSavepoint(const String&) { return Unsupported(); }
String TQXPhysCommandGenerator::GetRollbackToSavepoint(const String&) { return Unsupported(); }
String TQXPhysCommandGenerator::GetCommitSavepoint(const String&) { return String(); }
String TQXPhysCommandGenerator::GetCall(const String&) { return Unsupported(); }
String TQXPhysCommandGenerator::GetPing() { return Unsupported(); }
String TQXPhysCommandGenerator::GetSelectMetaInfo(TQXPhysMetaInfoKind, const String&, const String&, const String&,
                                                  const String&, const String&, TQXPhysObjectScopes,
                                                  TQXPhysTableKinds, uint16_t) {
  return String();
}

// The generator's other products (table window, limits, generators, calls, savepoints) are
// written on top of this base; until then they are not supported.
String TQXPhysCommandGenerator::GetReadGenerator(const String&, const String&, bool, bool) { return Unsupported(); }
String TQXPhysCommandGenerator::GetStoredProcParams(const String&, const String&, const String&, const String&,
                                                    uint16_t) { return Unsupported(); }
String TQXPhysCommandGenerator::GetStoredProcCall(const String&, const String&, const String&, const String&,
                                                  TQXPhysCommandKind) { return Unsupported(); }
String TQXPhysCommandGenerator::GetLimitSelect(const String&, int, int) { return Unsupported(); }
String TQXPhysCommandGenerator::GetCountSelect(const String&) { return Unsupported(); }

String TQXPhysCommandGenerator::GenerateSavepoint(const String&) { return Unsupported(); }
String TQXPhysCommandGenerator::GenerateRollbackToSavepoint(const String&) { return Unsupported(); }
String TQXPhysCommandGenerator::GenerateCommitSavepoint(const String&) { return Unsupported(); }
String TQXPhysCommandGenerator::GenerateFetchGenerators() { return Unsupported(); }
String TQXPhysCommandGenerator::GenerateReadGenerator(const String&, const String&, bool, bool) {
  return Unsupported();
}
String TQXPhysCommandGenerator::GenerateCall(const String&) { return Unsupported(); }
String TQXPhysCommandGenerator::GenerateEval(const String&) { return Unsupported(); }
String TQXPhysCommandGenerator::GeneratePing() { return Unsupported(); }
String TQXPhysCommandGenerator::GenerateSelectTable(const TQXPhysTableParams&) { return Unsupported(); }
String TQXPhysCommandGenerator::GenerateStoredProcParams(const String&, const String&, const String&, const String&,
                                                         uint16_t) { return Unsupported(); }
String TQXPhysCommandGenerator::GenerateStoredProcCall(const String&, const String&, const String&, const String&,
                                                       TQXPhysCommandKind) { return Unsupported(); }
String TQXPhysCommandGenerator::GenerateSelectMetaInfo(TQXPhysMetaInfoKind, const String&, const String&,
                                                       const String&, const String&, const String&,
                                                       TQXPhysObjectScopes, TQXPhysTableKinds, uint16_t) {
  return Unsupported();
}
String TQXPhysCommandGenerator::GenerateLimitSelect(const String&, int, int, bool) { return Unsupported(); }
String TQXPhysCommandGenerator::GenerateCountSelect(const String&) { return Unsupported(); }

}  // namespace Quonix
