// The bridge's catalog requests: the ODBC catalog function of a metadata kind with its arguments,
// and each catalog row mapped into the kind's metadata layout, numbered without gaps and with
// duplicates dropped.
#include <algorithm>

#include "uQXDatSManager.h"
#include "uQXPhysODBCBase.h"
#include "uQXStanUtil.h"

namespace Quonix {

namespace {

using MK = TQXPhysMetaInfoKind;
using TK = TQXPhysTableKind;
using OS = TQXPhysObjectScope;
using So = TQXPhysODBCSupportedOption;

// The table types of a tables request, in the order the kinds are listed.
String TableTypes(TQXPhysTableKinds AKinds, TQXPhysObjectScopes AScopes, bool AQuoted) {
  // Builds the comma-separated list for the catalog call: tables and views give TABLE,VIEW, with
  // each entry quoted on its own when AQuoted is set. SYSTEM TABLE is added only if both system
  // scope and tables are wanted. No kinds give an empty string.
  String out;
  auto add = [&](const char16_t* AType) {
    String type = AType;
    if (AQuoted) type = QuotedStr(type);
    out += (out.empty() ? u"" : u",") + type;
  };
  if (AKinds.Contains(TK::tkTable)) add(u"TABLE");
  if (AKinds.Contains(TK::tkView)) add(u"VIEW");
  if (AKinds.Contains(TK::tkSynonym)) add(u"SYNONYM");
  if (AKinds.Contains(TK::tkTempTable)) add(u"GLOBAL TEMPORARY");
  if (AKinds.Contains(TK::tkLocalTable)) add(u"LOCAL TEMPORARY");
  if (AScopes.Contains(OS::osSystem) && AKinds.Contains(TK::tkTable)) add(u"SYSTEM TABLE");
  return out;
}

// Null and empty text become the same here, so callers that must tell them apart test VarIsNull
// themselves.
String Text(const Variant& AValue) { return VarIsNull(AValue) ? String() : VarToStr(AValue); }

TQXPhysCascadeRuleKind CascadeRule(const Variant& AValue) {
  using CK = TQXPhysCascadeRuleKind;
  // Null is tested before the conversion to a number. A missing rule, SQL_NO_ACTION and unknown
  // codes all end as ckNone.
  if (VarIsNull(AValue)) return CK::ckNone;
  switch (AValue.AsInt64()) {
    case SQL_CASCADE: return CK::ckCascade;
    case SQL_RESTRICT: return CK::ckRestrict;
    case SQL_SET_NULL: return CK::ckSetNull;
    case SQL_SET_DEFAULT: return CK::ckSetDefault;
    default: return CK::ckNone;
  }
}

// The parameter kind of a procedure column's type; result-set columns are no parameters.
TParamType ParamType(int64_t AColumnType) {
  // The reverse of AD2SQLParamType, except that a return value keeps its own kind. FetchMetaRow
  // drops result-set columns before it calls this, so ptUnknown is left for codes the driver
  // itself cannot classify.
  switch (AColumnType) {
    case SQL_PARAM_INPUT: return TParamType::ptInput;
    case SQL_PARAM_INPUT_OUTPUT: return TParamType::ptInputOutput;
    case SQL_PARAM_OUTPUT: return TParamType::ptOutput;
    case SQL_RETURN_VALUE: return TParamType::ptResult;
    default: return TParamType::ptUnknown;
  }
}

}  // namespace

// Reads one catalog value, with ACol counted from 0 and ARowIndex naming the row within the
// fetched block. A column the driver did not deliver, or one without a variable, gives Null just
// like a database null, so callers may ask for optional columns.
Variant TQXPhysODBCCommand::MetaValue(int ACol, uint32_t ARowIndex) {
  if (ACol < 0 || static_cast<size_t>(ACol) >= FColInfos.size()) return Variant::Null();
  const TQXODBCVarInfoRec& info = FColInfos[static_cast<size_t>(ACol)];
  if (!info.FVar) return Variant::Null();
  alignas(16) uint8_t local[128];
  const bool text = info.FOutDataType == TQXDataType::dtWideString || info.FOutDataType == TQXDataType::dtAnsiString;
  // Text can be longer than the local buffer, so data starts as null and GetData supplies a
  // pointer to the characters. Values of other types are copied into the aligned buffer. The text
  // must be copied into the Variant before returning, as each case does.
  void* data = text ? nullptr : local;
  SQLLEN size = 0;
  if (!info.FVar->GetData(static_cast<SQLLEN>(ARowIndex), data, size, text)) return Variant::Null();
  switch (info.FOutDataType) {
    case TQXDataType::dtWideString: return Variant(String(static_cast<const char16_t*>(data), static_cast<size_t>(size)));
    case TQXDataType::dtAnsiString:
      return Variant(Utf8ToString(std::string(static_cast<const char*>(data), static_cast<size_t>(size))));
    // Small integers are widened to int32, which also holds an unsigned 16-bit 60000. An unsigned
    // 32-bit value needs int64, since 4000000000 would not fit.
    case TQXDataType::dtSByte: return Variant(int32_t(*static_cast<int8_t*>(data)));
    case TQXDataType::dtByte: return Variant(int32_t(*static_cast<uint8_t*>(data)));
    case TQXDataType::dtInt16: return Variant(int32_t(*static_cast<int16_t*>(data)));
    case TQXDataType::dtUInt16: return Variant(int32_t(*static_cast<uint16_t*>(data)));
    case TQXDataType::dtInt32: return Variant(*static_cast<int32_t*>(data));
    case TQXDataType::dtUInt32: return Variant(int64_t(*static_cast<uint32_t*>(data)));
    case TQXDataType::dtInt64: case TQXDataType::dtUInt64: return Variant(*static_cast<int64_t*>(data));
    default: {
      // Anything else as the text the conversion gives.
      void* value = data;
      // Pointer and length are separate variables because after ConvertValue they describe the
      // converted text: value is read as char16_t and length counts characters.
      uint32_t length = static_cast<uint32_t>(size);
      ConvertValue(info.FOutDataType, TQXDataType::dtWideString, value, length, false);
      return Variant(String(static_cast<const char16_t*>(value), length));
    }
  }
}

// Takes the names from one of two places: the command's catalog and schema properties, or the
// object name decoded from the command text. AName is filled only in the second case. Either way
// an empty schema may be replaced by the current one, unless the connection avoids implicit
// schemas.
void TQXPhysODBCCommand::MetaNames(bool ACommandNames, String& ACatalog, String& ASchema, TQXPhysParsedName& AName) {
  IPtr<IQXPhysConnectionMetadata> meta;
  FConnection->CreateMetadata(meta);
  const bool noCurrentSchema = FConnectionObj->GetAvoidImplicitMeta().Contains(TQXPhysNamePart::npSchema);
  if (ACommandNames) {
    ACatalog = FCatalogName;
    ASchema = FSchemaName;
    // The current schema is filled in only if the user's own objects are the sole scope asked for.
    // With any other scope an empty schema stays empty, so other schemas are not shut out and
    // FetchMetaRow sorts the rows by scope.
    if (ASchema.empty() && !noCurrentSchema && FObjectScopes == TQXPhysObjectScopes{OS::osMy})
      ASchema = FConnection->GetCurrentSchema();
    // The catalog functions take names as stored, not as written in SQL.
    ACatalog = meta->UnQuoteObjName(ACatalog);
    ASchema = meta->UnQuoteObjName(ASchema);
  } else {
    GetSelectMetaInfoParams(AName);
    ACatalog = AName.FCatalog;
    ASchema = AName.FSchema;
    if (ASchema.empty() && !noCurrentSchema) ASchema = FConnection->GetCurrentSchema();
  }
  // A database without schemas (or catalogs) is asked with none: the drivers refuse or misread
  // a name for a part the database lacks.
  const TQXPhysNameParts parts = meta->GetNameParts();
  // Done last so that it also clears a current schema filled in above. The parts inside AName are
  // left as decoded.
  if (!parts.Contains(TQXPhysNamePart::npSchema)) ASchema.clear();
  if (!parts.Contains(TQXPhysNamePart::npCatalog)) ACatalog.clear();
}

// The order of the tests matters: the current schema wins over the system names, so for a user
// whose current schema is SYS those objects are osMy. Without schemas everything is osMy.
// Comparisons ignore case, and SYSPROC counts as a system schema only on DB2.
TQXPhysObjectScope TQXPhysODBCCommand::MetaScope(const String& ASchema) {
  IPtr<IQXPhysConnectionMetadata> meta;
  FConnection->CreateMetadata(meta);
  if (!meta->GetNameParts().Contains(TQXPhysNamePart::npSchema)) return OS::osMy;
  if (AnsiSameText(ASchema, meta->UnQuoteObjName(FConnection->GetCurrentSchema()))) return OS::osMy;
  for (const char16_t* system : {u"SYS", u"SYSTEM", u"INFORMATION_SCHEMA"})
    if (AnsiSameText(ASchema, system)) return OS::osSystem;
  if (FMapping.FRdbmsKind == TQXRDBMSKind::mkDB2 && AnsiSameText(ASchema, u"SYSPROC")) return OS::osSystem;
  return OS::osOther;
}

// Picks the catalog function for the metadata kind, sets its arguments and only then executes it.
// A result of false means there is nothing to fetch: no statement, a kind without a function, or a
// driver that has no answer. Other driver errors are raised. The rows are mapped later by
// FetchMetaRow, which relies on the same choice of function.
bool TQXPhysODBCCommand::OpenMetaInfo() {
  TODBCMetaInfoStatement* stmt = FMetainfoStatement;
  if (!stmt) return false;
  const TQXPhysODBCSupportedOptions supported = GetConnection()->GetSupportedOptions();
  // State that FetchMetaRow uses across blocks. It must be cleared for each run, or a reopened
  // command would drop its best-row-id row or match indexes against another table's key.
  FBestRowIdDone = false;
  FMetaPrimaryKeys.clear();
  String cat, sch;
  TQXPhysParsedName name;
  switch (FMetaInfoKind) {
    // Neither this call nor the one for schemas takes a filter, so FetchMetaRow applies the
    // wildcard to their rows itself.
    case MK::mkCatalogs: stmt->Catalogs(); break;
    case MK::mkSchemas: stmt->Schemas(); break;
    case MK::mkTables:
      MetaNames(true, cat, sch, name);
      stmt->Tables(cat, sch, FWildcard,
                   TableTypes(FTableKinds, FObjectScopes, FMapping.FDriverKind == TODBCDriverKind::dkSybaseASE));
      break;
    case MK::mkTableFields:
      MetaNames(false, cat, sch, name);
      stmt->Columns(cat, sch, name.FObject, FWildcard);
      break;
    case MK::mkIndexes: {
      MetaNames(false, cat, sch, name);
      // The primary key's index names, to mark the index that is the key. The cache's view is
      // read at once: it belongs to the metadata object, which may go before this command.
      IPtr<IQXPhysConnectionMetadata> meta;
      FConnection->CreateMetadata(meta);
      std::unique_ptr<TQXDatSView> keys(meta->GetTablePrimaryKey(cat, sch, name.FObject));
      TQXDatSRowListBase* rows = keys->GetRows();
      const int indexCol = keys->GetTable()->GetColumns()->IndexOfName(u"INDEX_NAME");
      const int keyCol = keys->GetTable()->GetColumns()->IndexOfName(u"PKEY_NAME");
      // A null index name is stored as empty text. FetchMetaRow later compares these names
      // exactly, case included.
      for (int r = 0; r < rows->GetCount(); ++r)
        FMetaPrimaryKeys.emplace_back(Text(rows->GetItemsI(r)->GetData(indexCol)),
                                      rows->GetItemsI(r)->GetData(keyCol));
      stmt->Statistics(cat, sch, name.FObject, SQL_INDEX_ALL);
      break;
    }
    case MK::mkIndexFields:
      MetaNames(false, cat, sch, name);
      // For fields of an index the command text names the index, so the table is the base object.
      // The index name is not an argument of the function, so FetchMetaRow picks out its rows.
      stmt->Statistics(cat, sch, name.FBaseObject, SQL_INDEX_ALL);
      break;
    case MK::mkPrimaryKey:
    case MK::mkPrimaryKeyFields: {
      MetaNames(false, cat, sch, name);
      const String& table = FMetaInfoKind == MK::mkPrimaryKey ? name.FObject : name.FBaseObject;
      // The two functions return different column layouts. FetchMetaRow tests the same option to
      // know which one it is reading.
      if (supported.Contains(So::soPKFunction))
        stmt->PrimaryKeys(cat, sch, table);
      else
        stmt->SpecialColumns(cat, sch, table, SQL_BEST_ROWID);
      break;
    }
    case MK::mkForeignKeys:
    case MK::mkForeignKeyFields: {
      MetaNames(false, cat, sch, name);
      // A driver without the function has no foreign keys to tell: an empty answer.
      if (!supported.Contains(So::soFKFunction)) return false;
      // The first three arguments describe the referenced table and are left empty, the last three
      // the referencing one. The answer is therefore the keys that the named table has, not those
      // that point to it.
      stmt->ForeignKeys(String(), String(), String(), cat, sch,
                        FMetaInfoKind == MK::mkForeignKeys ? name.FObject : name.FBaseObject);
      break;
    }
    case MK::mkProcs: {
      // A package's procedures are named by the text; the others by the command's names.
      GetSelectMetaInfoParams(name);
      MetaNames(name.FBaseObject.empty(), cat, sch, name);
      stmt->Procedures(cat, sch, FWildcard);
      break;
    }
    case MK::mkProcArgs: {
      MetaNames(false, cat, sch, name);
      // A packaged procedure is passed as one name: package PKG and procedure ADD_ROW become
      // PKG.ADD_ROW.
      const String proc = name.FBaseObject.empty() ? name.FObject : name.FBaseObject + u"." + name.FObject;
      stmt->ProcedureColumns(cat, sch, proc, FWildcard);
      break;
    }
    default: return false;
  }
  try {
    stmt->Execute();
  } catch (EODBCNativeException& e) {
    // What a driver answers when it has nothing to tell: the function is not implemented
    // (HYC00), no data, or Access's "not found" for the object asked about (-1034).
    if (e.GetKind() == TQXCommandExceptionKind::ekNoDataFound) return false;
    // The error list may be empty, so the count is tested before the first entry is read. Only
    // that first entry decides whether the failure counts as an empty answer.
    if (e.GetErrorCount() > 0) {
      const auto* first = static_cast<const TQXODBCNativeError*>(e.GetErrors(0));
      if (first->GetSQLState() == u"HYC00") return false;
      if (FMapping.FRdbmsKind == TQXRDBMSKind::mkMSAccess && first->GetErrorCode() == -1034) return false;
    }
    // Rethrows the exception being handled, with its own type and error list intact.
    throw;
  }
  return true;
}

// Maps one catalog row into a new row of ATable and returns whether it was added. Each kind fills
// its columns first and then decides on keep, since the checks for duplicates and names read the
// new row. The row joins the table only at the end, so a dropped one leaves no trace there.
bool TQXPhysODBCCommand::FetchMetaRow(TQXDatSTable* ATable, TQXDatSRow* AParentRow, uint32_t ARowNumber,
                                      uint32_t ARowIndex) {
  TQXDatSColumnList* columns = ATable->GetColumns();
  // Built from ARowNumber and not from ARowIndex, the place in the block. The numbers stay free of
  // gaps as long as the caller advances ARowNumber only after a result of true.
  const int recno = GetRecordsFetched() + static_cast<int>(ARowNumber);
  // The pointer owns the row until the table has taken it, so a dropped row or an exception on the
  // way frees it.
  std::unique_ptr<TQXDatSRow> row(ATable->NewRow(false));
  // Columns count from 0 here, one less than in ODBC's own tables: the index name is the sixth
  // column of SQLStatistics and so value(5).
  auto value = [&](int ACol) { return MetaValue(ACol, ARowIndex); };
  // Null becomes 0. Where a null has a meaning of its own, as with nullability, the code below
  // tests the value itself.
  auto number = [&](int ACol) {
    const Variant v = value(ACol);
    return VarIsNull(v) ? int64_t(0) : v.AsInt64();
  };
  // A null is not written, so the column keeps the state it had in the new row.
  auto set = [&](const char16_t* AColumn, const Variant& AValue) {
    if (!VarIsNull(AValue)) row->SetData(columns->IndexOfName(AColumn), AValue);
  };
  // Columns AFirst... of the catalog row into the named columns, in order.
  auto copy = [&](int AFirst, std::initializer_list<const char16_t*> ANames) {
    // AFirst is a copy that moves on by one for each name: copy(8, ...) with two names reads
    // columns 8 and 9.
    for (const char16_t* n : ANames) set(n, value(AFirst++));
  };
  auto setInt = [&](const char16_t* AColumn, int64_t AValue) { set(AColumn, Variant(static_cast<int32_t>(AValue))); };
  // A row of ATable with the same values in the named columns.
  auto exists = [&](std::initializer_list<const char16_t*> ANames) {
    // Scans all rows already in ATable, earlier blocks included. The new row is not among them yet
    // and so cannot match itself. A null equals only another null, not an empty text, and the
    // comparison heeds case. The work grows with each row kept.
    for (int r = 0; r < ATable->GetRows()->GetCount(); ++r) {
      TQXDatSRow* other = ATable->GetRows()->GetItemsI(r);
      bool same = true;
      for (const char16_t* n : ANames) {
        const int c = columns->IndexOfName(n);
        if (VarIsNull(other->GetData(c)) != VarIsNull(row->GetData(c)) ||
            Text(other->GetData(c)) != Text(row->GetData(c))) {
          same = false;
          break;
        }
      }
      if (same) return true;
    }
    return false;
  };
  // The command's name AText as the object part of its decoding.
  auto decoded = [&](const String& AText) {
    // Empty text skips the decoding and leaves an empty object name. With doNotRaise a name that
    // cannot be decoded is not meant to stop the fetch.
    TQXPhysParsedName n;
    if (!AText.empty()) {
      IPtr<IQXPhysConnectionMetadata> meta;
      FConnection->CreateMetadata(meta);
      meta->DecodeObjName(AText, n, nullptr, {TQXPhysDecodeOption::doNotRaise});
    }
    return Variant(n.FObject);
  };
  // The name decoded from the command text, which index-field and foreign-key-field rows must
  // belong to.
  auto ofObject = [&](const char16_t* AColumn) {
    // Reads the name from the new row, so AColumn must be set before this is called. Blanks around
    // the catalog's name are trimmed and case is ignored.
    TQXPhysParsedName n;
    GetSelectMetaInfoParams(n);
    return AnsiSameText(Trim(Text(row->GetData(columns->IndexOfName(AColumn)))), n.FObject);
  };
  // The type columns of a field or parameter into APrefix + "DATATYPE", "ATTRIBUTES",
  // "PRECISION", "SCALE" and "LENGTH".
  auto types = [&](const String& APrefix, int ATypeCol, int ASizeCol, int ADigitsCol, TQXDataAttributes AAttrs) {
    // Runs the described type through SQL2ADColInfo, so metadata shows the types a result column
    // of the same description would get. AAttrs comes in by value with what the caller knows, such
    // as nullability, and gets the type's attributes added.
    const SQLSMALLINT sqlType = static_cast<SQLSMALLINT>(number(ATypeCol));
    SQLLEN size = static_cast<SQLLEN>(number(ASizeCol));
    // SQL Server reports its (MAX) types with a size of 0.
    if (FMapping.FRdbmsKind == TQXRDBMSKind::mkMSSQL && size == 0 &&
        (sqlType == SQL_VARCHAR || sqlType == SQL_WVARCHAR || sqlType == SQL_VARBINARY || sqlType == SQL_SS_XML))
      size = C_ODBCUnlimited;
    TQXDataType type = TQXDataType::dtUnknown;
    int len = 0, prec = 0, scale = 0;
    // The sign is passed as false, so integers are reported as their signed types.
    SQL2ADColInfo(sqlType, false, size, static_cast<SQLSMALLINT>(number(ADigitsCol)), type, AAttrs, len, prec, scale);
    row->SetData(columns->IndexOfName(APrefix + u"DATATYPE"), Variant(static_cast<int32_t>(type)));
    row->SetData(columns->IndexOfName(APrefix + u"ATTRIBUTES"), Variant(static_cast<int64_t>(AAttrs.Bits())));
    row->SetData(columns->IndexOfName(APrefix + u"PRECISION"), Variant(static_cast<int32_t>(prec)));
    row->SetData(columns->IndexOfName(APrefix + u"SCALE"), Variant(static_cast<int32_t>(scale)));
    row->SetData(columns->IndexOfName(APrefix + u"LENGTH"), Variant(static_cast<int32_t>(len)));
  };
  // Matches with % and _ as wildcards and the backslash as escape: ORD\_% finds ORD_1 but not
  // ORDX1.
  auto like = [&](int ACol) { return QXStrLike(Text(value(ACol)), FWildcard, true, u'%', u'_', u'\\'); };
  const TQXPhysODBCSupportedOptions supported = GetConnection()->GetSupportedOptions();
  bool keep = true;
  switch (FMetaInfoKind) {
    case MK::mkCatalogs:
      set(u"CATALOG_NAME", value(0));
      // Duplicates are tested after the name has been set in the row, since exists compares the
      // row's own values.
      keep = (FWildcard.empty() || like(0)) && !exists({u"CATALOG_NAME"});
      break;
    case MK::mkSchemas:
      copy(0, {u"CATALOG_NAME", u"SCHEMA_NAME"});
      // An empty wildcard or catalog name filters nothing. The catalog is compared without regard
      // to case.
      keep = (FWildcard.empty() || like(1)) && (FCatalogName.empty() || AnsiSameText(FCatalogName, Text(value(0)))) &&
             !exists({u"CATALOG_NAME", u"SCHEMA_NAME"});
      break;
    case MK::mkTables: {
      copy(0, {u"CATALOG_NAME", u"SCHEMA_NAME", u"TABLE_NAME"});
      const Variant type = value(3);
      // These defaults remain when the driver gives no table type: the row is then a table of
      // scope osOther, whatever its schema.
      TK kind = TK::tkTable;
      OS scope = OS::osOther;
      if (!VarIsNull(type)) {
        // Types of no kind of their own ("SYSTEM VIEW", ...) are tables.
        const String t = Text(type);
        // The scope comes from the schema first. A SYSTEM TABLE then becomes osSystem even when it
        // lies in the user's own schema.
        scope = MetaScope(Text(value(1)));
        if (AnsiSameText(t, u"VIEW")) kind = TK::tkView;
        else if (AnsiSameText(t, u"SYSTEM TABLE")) scope = OS::osSystem;
        else if (AnsiSameText(t, u"GLOBAL TEMPORARY")) kind = TK::tkTempTable;
        else if (AnsiSameText(t, u"LOCAL TEMPORARY")) kind = TK::tkLocalTable;
        else if (AnsiSameText(t, u"ALIAS") || AnsiSameText(t, u"SYNONYM")) kind = TK::tkSynonym;
      }
      setInt(u"TABLE_TYPE", static_cast<int>(kind));
      setInt(u"TABLE_SCOPE", static_cast<int>(scope));
      // Scopes are no argument of the catalog function, and a type such as SYSTEM VIEW falls back
      // to tkTable, so the kind and scope worked out here are tested again.
      keep = FTableKinds.Contains(kind) && FObjectScopes.Contains(scope);
      break;
    }
    case MK::mkTableFields: {
      // The column's position is the 17th catalog column. A driver with a shorter layout does not
      // report it, and the record number takes its place.
      copy(0, {u"CATALOG_NAME", u"SCHEMA_NAME", u"TABLE_NAME", u"COLUMN_NAME"});
      set(u"COLUMN_POSITION", FColInfos.size() >= 17 ? value(16) : Variant(recno));
      TQXDataAttributes attrs{TQXDataAttribute::caBase};
      const String typeName = Text(value(5));
      set(u"COLUMN_TYPENAME", value(5));
      // The catalog row has no flag for self-numbering columns, so they are told by the type name
      // these two databases use. Such a column is also marked read-only.
      if ((FMapping.FRdbmsKind == TQXRDBMSKind::mkMSAccess && AnsiSameText(typeName, u"COUNTER")) ||
          (FMapping.FRdbmsKind == TQXRDBMSKind::mkADS && AnsiSameText(typeName, u"AUTOINC")))
        attrs.Include(TQXDataAttribute::caAutoInc).Include(TQXDataAttribute::caReadOnly);
      // Column 12 holds the default's text. It is read only if the layout reaches that far, and a
      // null or empty text counts as no default.
      if (FColInfos.size() > 12 && !Text(value(12)).empty()) attrs.Include(TQXDataAttribute::caDefault);
      const Variant nullable = value(10);
      // Only a 0 says that nulls are refused. A null or the code for unknown is treated as
      // allowing them.
      if (VarIsNull(nullable) || nullable.AsInt64() != 0) attrs.Include(TQXDataAttribute::caAllowNull);
      // The type is in column 4, the size in 6 and the decimals in 8. In procedure columns each
      // sits one further on, because the parameter's kind comes before the type.
      types(u"COLUMN_", 4, 6, 8, attrs);
      break;
    }
    case MK::mkIndexes: {
      // A statistics row describes the table as a whole and has no index, so it is dropped before
      // any column is read.
      if (number(6) == SQL_TABLE_STAT) {
        keep = false;
        break;
      }
      copy(0, {u"CATALOG_NAME", u"SCHEMA_NAME", u"TABLE_NAME"});
      set(u"INDEX_NAME", value(5));
      const Variant nonUnique = value(3);
      const String index = Text(value(5));
      // Only an explicit 0 in the non-unique column makes the index unique. Null leaves it
      // non-unique.
      TQXPhysIndexKind kind =
          !VarIsNull(nonUnique) && nonUnique.AsInt64() == 0 ? TQXPhysIndexKind::ikUnique : TQXPhysIndexKind::ikNonUnique;
      // An index found among the names collected by OpenMetaInfo is the primary key. This
      // overrides the unique kind set above, as a key's index is reported as unique too.
      for (const auto& [keyIndex, keyName] : FMetaPrimaryKeys)
        if (keyIndex == index) {
          set(u"PKEY_NAME", keyName);
          kind = TQXPhysIndexKind::ikPrimaryKey;
          break;
        }
      setInt(u"INDEX_TYPE", static_cast<int>(kind));
      // The function returns one row for each column of an index. An index over three columns
      // arrives three times, and only its first row is kept.
      keep = !exists({u"CATALOG_NAME", u"SCHEMA_NAME", u"TABLE_NAME", u"INDEX_NAME"});
      break;
    }
    case MK::mkIndexFields:
      if (number(6) == SQL_TABLE_STAT) {
        keep = false;
        break;
      }
      copy(0, {u"CATALOG_NAME", u"SCHEMA_NAME", u"TABLE_NAME"});
      set(u"INDEX_NAME", value(5));
      set(u"COLUMN_POSITION", value(7));
      copy(8, {u"COLUMN_NAME", u"SORT_ORDER"});
      set(u"FILTER", value(12));
      // The function was asked for all indexes of the table, so rows of the others are dropped
      // here.
      keep = ofObject(u"INDEX_NAME");
      break;
    case MK::mkPrimaryKey:
      if (supported.Contains(So::soPKFunction)) {
        copy(0, {u"CATALOG_NAME", u"SCHEMA_NAME", u"TABLE_NAME"});
        // The key's name is the sixth column and may be absent. One name serves for both the index
        // and the key.
        if (FColInfos.size() > 5) {
          set(u"INDEX_NAME", value(5));
          set(u"PKEY_NAME", value(5));
        }
        setInt(u"INDEX_TYPE", static_cast<int>(TQXPhysIndexKind::ikPrimaryKey));
        // A key over several columns comes as one row for each of them, and they fold into one
        // here.
        keep = !exists({u"CATALOG_NAME", u"SCHEMA_NAME", u"TABLE_NAME", u"PKEY_NAME"});
      } else {
        // One row for the whole run, however many columns the key has and blocks it spans.
        keep = !FBestRowIdDone;
        // Set after keep has read it, so the first row passes and later ones do not. The
        // best-row-id function returns no table names, hence the names are taken from the command.
        FBestRowIdDone = true;
        set(u"CATALOG_NAME", decoded(FCatalogName));
        set(u"SCHEMA_NAME", decoded(FSchemaName));
        set(u"TABLE_NAME", decoded(Trim(FCommandText)));
        set(u"INDEX_NAME", Variant(String(u"SQL_BEST_ROWID")));
        set(u"PKEY_NAME", Variant(String(u"SQL_BEST_ROWID")));
        setInt(u"INDEX_TYPE", static_cast<int>(TQXPhysIndexKind::ikPrimaryKey));
      }
      break;
    case MK::mkPrimaryKeyFields:
      if (supported.Contains(So::soPKFunction)) {
        // Five columns in a row: three names of the table, the key column and its place in the
        // key.
        copy(0, {u"CATALOG_NAME", u"SCHEMA_NAME", u"TABLE_NAME", u"COLUMN_NAME", u"COLUMN_POSITION"});
        if (FColInfos.size() > 5) set(u"INDEX_NAME", value(5));
      } else {
        set(u"CATALOG_NAME", decoded(FCatalogName));
        set(u"SCHEMA_NAME", decoded(FSchemaName));
        set(u"TABLE_NAME", decoded(FBaseObjectName));
        set(u"INDEX_NAME", Variant(String(u"SQL_BEST_ROWID")));
        set(u"COLUMN_NAME", value(1));
        // The best-row-id function gives its columns no sequence number, so the order of arrival
        // serves as the position.
        setInt(u"COLUMN_POSITION", recno);
      }
      set(u"SORT_ORDER", Variant(String(u"A")));
      break;
    case MK::mkForeignKeys:
      // The catalog row holds the referenced table in columns 0 to 3 and the referencing one from
      // 4 on. The metadata layout names the referencing table first, so the two copies run in
      // reverse order.
      copy(4, {u"CATALOG_NAME", u"SCHEMA_NAME", u"TABLE_NAME"});
      set(u"FKEY_NAME", value(11));
      copy(0, {u"PKEY_CATALOG_NAME", u"PKEY_SCHEMA_NAME", u"PKEY_TABLE_NAME"});
      // The update rule comes before the delete rule in the catalog row: column 9 is update and
      // column 10 delete.
      setInt(u"DELETE_RULE", static_cast<int>(CascadeRule(value(10))));
      setInt(u"UPDATE_RULE", static_cast<int>(CascadeRule(value(9))));
      // A foreign key over several columns comes as several rows, of which the first is kept.
      keep = !exists({u"CATALOG_NAME", u"SCHEMA_NAME", u"TABLE_NAME", u"FKEY_NAME"});
      break;
    case MK::mkForeignKeyFields:
      // Columns 4 to 8 are the referencing table's names, its column and the column's place in the
      // key.
      copy(4, {u"CATALOG_NAME", u"SCHEMA_NAME", u"TABLE_NAME", u"COLUMN_NAME", u"COLUMN_POSITION"});
      set(u"FKEY_NAME", value(11));
      set(u"PKEY_COLUMN_NAME", value(3));
      // OpenMetaInfo asked for all foreign keys of the table, so only rows of the key named in the
      // command text stay.
      keep = ofObject(u"FKEY_NAME");
      break;
    case MK::mkProcs: {
      copy(0, {u"CATALOG_NAME", u"SCHEMA_NAME"});
      String proc = Text(value(2));
      // SQL Server reports a procedure's number 1 as "name;1".
      const size_t semi = proc.rfind(u';');
      // Only the ending ;1 is cut, two characters, so name;1 becomes name. A name;2 keeps its
      // number and stays distinct from the first.
      if (FMapping.FRdbmsKind == TQXRDBMSKind::mkMSSQL && semi != String::npos && proc.substr(semi + 1) == u"1")
        proc.resize(proc.size() - 2);
      // The catalog value is tested instead of proc, which is empty text for a null and would
      // otherwise be stored.
      if (!VarIsNull(value(2))) set(u"PROC_NAME", Variant(proc));
      setInt(u"PROC_TYPE", static_cast<int>(number(7) == SQL_PT_FUNCTION ? TQXPhysProcedureKind::pkFunction
                                                                          : TQXPhysProcedureKind::pkProcedure));
      const OS scope = MetaScope(Text(value(1)));
      setInt(u"PROC_SCOPE", static_cast<int>(scope));
      // -1: the driver does not know.
      for (const auto& [column, col] : {std::pair{u"IN_PARAMS", 3}, std::pair{u"OUT_PARAMS", 4}})
        if (!VarIsNull(value(col))) setInt(column, std::max<int64_t>(number(col), 0));
      // The catalog call cannot filter by scope, so procedures of unwanted schemas are dropped
      // here.
      keep = FObjectScopes.Contains(scope);
      break;
    }
    case MK::mkProcArgs: {
      // Columns of a procedure's result set arrive in the same answer. Dropping them here keeps
      // them out of the parameter numbering below.
      if (number(4) == SQL_RESULT_COL) {
        keep = false;
        break;
      }
      copy(0, {u"CATALOG_NAME", u"SCHEMA_NAME", u"PROC_NAME"});
      String param = Text(value(3));
      // The empty test must come before the first character is read. Only one leading @ is
      // removed.
      if (FStatementProps.Contains(TQXPhysODBCStatementProp::cpStripAtFromParam) && !param.empty() && param[0] == u'@')
        param.erase(0, 1);
      if (!VarIsNull(value(3))) set(u"PARAM_NAME", Variant(param));
      // The position is the record number among the kept rows, so it follows the order in which
      // the driver lists the parameters.
      setInt(u"PARAM_POSITION", recno);
      setInt(u"PARAM_TYPE", static_cast<int>(ParamType(number(4))));
      set(u"PARAM_TYPENAME", value(6));
      TQXDataAttributes attrs;
      const Variant nullable = value(11);
      if (VarIsNull(nullable) || nullable.AsInt64() != 0) attrs.Include(TQXDataAttribute::caAllowNull);
      types(u"PARAM_", 5, 7, 9, attrs);
      break;
    }
    default: keep = false; break;
  }
  if (!keep) return false;
  // Written only for a row that stays, and before the row joins the table.
  setInt(u"RECNO", recno);
  if (AParentRow) row->SetParentRow(AParentRow);
  ATable->GetRows()->Add(row.get());
  // Ownership is given up only after Add has returned. If Add throws, the pointer still frees the
  // row.
  row.release();
  return true;
}

}  // namespace Quonix
