// The bridge's catalog requests: the ODBC catalog function of a metadata kind with its arguments,
// and each catalog row mapped into the kind's metadata layout, numbered without gaps and with
// duplicates dropped.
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

String Text(const Variant& AValue) { return VarIsNull(AValue) ? String() : VarToStr(AValue); }

}  // namespace

Variant TQXPhysODBCCommand::MetaValue(int ACol, uint32_t ARowIndex) {
  if (ACol < 0 || static_cast<size_t>(ACol) >= FColInfos.size()) return Variant::Null();
  const TQXODBCVarInfoRec& info = FColInfos[static_cast<size_t>(ACol)];
  if (!info.FVar) return Variant::Null();
  alignas(16) uint8_t local[128];
  const bool text = info.FOutDataType == TQXDataType::dtWideString || info.FOutDataType == TQXDataType::dtAnsiString;
  void* data = text ? nullptr : local;
  SQLLEN size = 0;
  if (!info.FVar->GetData(static_cast<SQLLEN>(ARowIndex), data, size, text)) return Variant::Null();
  switch (info.FOutDataType) {
    case TQXDataType::dtWideString: return Variant(String(static_cast<const char16_t*>(data), static_cast<size_t>(size)));
    case TQXDataType::dtAnsiString:
      return Variant(Utf8ToString(std::string(static_cast<const char*>(data), static_cast<size_t>(size))));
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
      uint32_t length = static_cast<uint32_t>(size);
      ConvertValue(info.FOutDataType, TQXDataType::dtWideString, value, length, false);
      return Variant(String(static_cast<const char16_t*>(value), length));
    }
  }
}

void TQXPhysODBCCommand::MetaNames(bool ACommandNames, String& ACatalog, String& ASchema, TQXPhysParsedName& AName) {
  IPtr<IQXPhysConnectionMetadata> meta;
  FConnection->CreateMetadata(meta);
  const bool noCurrentSchema = FConnectionObj->GetAvoidImplicitMeta().Contains(TQXPhysNamePart::npSchema);
  if (ACommandNames) {
    ACatalog = FCatalogName;
    ASchema = FSchemaName;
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
  if (!parts.Contains(TQXPhysNamePart::npSchema)) ASchema.clear();
  if (!parts.Contains(TQXPhysNamePart::npCatalog)) ACatalog.clear();
}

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

bool TQXPhysODBCCommand::OpenMetaInfo() {
  TODBCMetaInfoStatement* stmt = FMetainfoStatement;
  if (!stmt) return false;
  const TQXPhysODBCSupportedOptions supported = GetConnection()->GetSupportedOptions();
  FBestRowIdDone = false;
  String cat, sch;
  TQXPhysParsedName name;
  switch (FMetaInfoKind) {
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
    case MK::mkPrimaryKey:
    case MK::mkPrimaryKeyFields: {
      MetaNames(false, cat, sch, name);
      const String& table = FMetaInfoKind == MK::mkPrimaryKey ? name.FObject : name.FBaseObject;
      if (supported.Contains(So::soPKFunction))
        stmt->PrimaryKeys(cat, sch, table);
      else
        stmt->SpecialColumns(cat, sch, table, SQL_BEST_ROWID);
      break;
    }
    default: return false;
  }
  try {
    stmt->Execute();
  } catch (EODBCNativeException& e) {
    // A driver without the function (optional feature not implemented) has nothing to answer.
    if (e.GetErrorCount() > 0 && e.GetODBCErrors(0)->GetSQLState() == u"HYC00") return false;
    throw;
  }
  return true;
}

bool TQXPhysODBCCommand::FetchMetaRow(TQXDatSTable* ATable, TQXDatSRow* AParentRow, uint32_t ARowNumber,
                                      uint32_t ARowIndex) {
  TQXDatSColumnList* columns = ATable->GetColumns();
  const int recno = GetRecordsFetched() + static_cast<int>(ARowNumber);
  std::unique_ptr<TQXDatSRow> row(ATable->NewRow(false));
  auto set = [&](const char16_t* AColumn, const Variant& AValue) {
    if (!VarIsNull(AValue)) row->SetData(columns->IndexOfName(AColumn), AValue);
  };
  // A row of ATable with the same values in the named columns.
  auto exists = [&](std::initializer_list<const char16_t*> ANames) {
    for (int r = 0; r < ATable->GetRows()->GetCount(); ++r) {
      TQXDatSRow* other = ATable->GetRows()->GetItemsI(r);
      bool same = true;
      for (const char16_t* n : ANames) {
        const int c = columns->IndexOfName(n);
        if (Text(other->GetData(c)) != Text(row->GetData(c))) {
          same = false;
          break;
        }
      }
      if (same) return true;
    }
    return false;
  };
  const TQXPhysODBCSupportedOptions supported = GetConnection()->GetSupportedOptions();
  bool keep = true;
  switch (FMetaInfoKind) {
    case MK::mkCatalogs:
      set(u"CATALOG_NAME", MetaValue(0, ARowIndex));
      keep = (FWildcard.empty() || QXStrLike(Text(MetaValue(0, ARowIndex)), FWildcard, true, u'%', u'_', u'\\')) &&
             !exists({u"CATALOG_NAME"});
      break;
    case MK::mkSchemas: {
      const String catalog = Text(MetaValue(0, ARowIndex));
      set(u"CATALOG_NAME", MetaValue(0, ARowIndex));
      set(u"SCHEMA_NAME", MetaValue(1, ARowIndex));
      keep = (FWildcard.empty() || QXStrLike(Text(MetaValue(1, ARowIndex)), FWildcard, true, u'%', u'_', u'\\')) &&
             (FCatalogName.empty() || AnsiSameText(FCatalogName, catalog)) &&
             !exists({u"CATALOG_NAME", u"SCHEMA_NAME"});
      break;
    }
    case MK::mkTables: {
      set(u"CATALOG_NAME", MetaValue(0, ARowIndex));
      set(u"SCHEMA_NAME", MetaValue(1, ARowIndex));
      set(u"TABLE_NAME", MetaValue(2, ARowIndex));
      const Variant type = MetaValue(3, ARowIndex);
      TK kind = TK::tkTable;
      OS scope = OS::osOther;
      if (!VarIsNull(type)) {
        const String t = Text(type);
        scope = MetaScope(Text(MetaValue(1, ARowIndex)));
        if (AnsiSameText(t, u"VIEW")) kind = TK::tkView;
        else if (AnsiSameText(t, u"SYSTEM TABLE")) scope = OS::osSystem;
        else if (AnsiSameText(t, u"GLOBAL TEMPORARY")) kind = TK::tkTempTable;
        else if (AnsiSameText(t, u"LOCAL TEMPORARY")) kind = TK::tkLocalTable;
        else if (AnsiSameText(t, u"ALIAS") || AnsiSameText(t, u"SYNONYM")) kind = TK::tkSynonym;
      }
      set(u"TABLE_TYPE", Variant(static_cast<int32_t>(kind)));
      set(u"TABLE_SCOPE", Variant(static_cast<int32_t>(scope)));
      keep = FTableKinds.Contains(kind) && FObjectScopes.Contains(scope);
      break;
    }
    case MK::mkTableFields: {
      for (int c = 0; c < 4; ++c)
        set(std::initializer_list<const char16_t*>{u"CATALOG_NAME", u"SCHEMA_NAME", u"TABLE_NAME",
                                                    u"COLUMN_NAME"}.begin()[c],
            MetaValue(c, ARowIndex));
      set(u"COLUMN_POSITION", FColInfos.size() >= 17 ? MetaValue(16, ARowIndex) : Variant(recno));
      TQXDataAttributes attrs{TQXDataAttribute::caBase};
      const String typeName = Text(MetaValue(5, ARowIndex));
      set(u"COLUMN_TYPENAME", MetaValue(5, ARowIndex));
      if ((FMapping.FRdbmsKind == TQXRDBMSKind::mkMSAccess && AnsiSameText(typeName, u"COUNTER")) ||
          (FMapping.FRdbmsKind == TQXRDBMSKind::mkADS && AnsiSameText(typeName, u"AUTOINC")))
        attrs.Include(TQXDataAttribute::caAutoInc).Include(TQXDataAttribute::caReadOnly);
      if (FColInfos.size() > 12 && !Text(MetaValue(12, ARowIndex)).empty()) attrs.Include(TQXDataAttribute::caDefault);
      const Variant nullable = MetaValue(10, ARowIndex);
      if (VarIsNull(nullable) || nullable.AsInt64() != 0) attrs.Include(TQXDataAttribute::caAllowNull);
      auto number = [&](int ACol) {
        const Variant v = MetaValue(ACol, ARowIndex);
        return VarIsNull(v) ? int64_t(0) : v.AsInt64();
      };
      const SQLSMALLINT sqlType = static_cast<SQLSMALLINT>(number(4));
      SQLLEN size = static_cast<SQLLEN>(number(6));
      const SQLSMALLINT digits = static_cast<SQLSMALLINT>(number(8));
      if (FMapping.FRdbmsKind == TQXRDBMSKind::mkMSSQL && size == 0 &&
          (sqlType == SQL_VARCHAR || sqlType == SQL_WVARCHAR || sqlType == SQL_VARBINARY || sqlType == SQL_SS_XML))
        size = C_ODBCUnlimited;
      TQXDataType type = TQXDataType::dtUnknown;
      int len = 0, prec = 0, scale = 0;
      SQL2ADColInfo(sqlType, false, size, digits, type, attrs, len, prec, scale);
      set(u"COLUMN_DATATYPE", Variant(static_cast<int32_t>(type)));
      set(u"COLUMN_ATTRIBUTES", Variant(static_cast<int64_t>(attrs.Bits())));
      set(u"COLUMN_PRECISION", Variant(static_cast<int32_t>(prec)));
      set(u"COLUMN_SCALE", Variant(static_cast<int32_t>(scale)));
      set(u"COLUMN_LENGTH", Variant(static_cast<int32_t>(len)));
      break;
    }
    case MK::mkPrimaryKey:
      if (supported.Contains(So::soPKFunction)) {
        set(u"CATALOG_NAME", MetaValue(0, ARowIndex));
        set(u"SCHEMA_NAME", MetaValue(1, ARowIndex));
        set(u"TABLE_NAME", MetaValue(2, ARowIndex));
        if (FColInfos.size() > 5) {
          set(u"INDEX_NAME", MetaValue(5, ARowIndex));
          set(u"PKEY_NAME", MetaValue(5, ARowIndex));
        }
        set(u"INDEX_TYPE", Variant(static_cast<int32_t>(TQXPhysIndexKind::ikPrimaryKey)));
        keep = !exists({u"CATALOG_NAME", u"SCHEMA_NAME", u"TABLE_NAME", u"PKEY_NAME"});
      } else {
        // One row for the whole run, however many columns the key has and blocks it spans.
        keep = !FBestRowIdDone;
        FBestRowIdDone = true;
        IPtr<IQXPhysConnectionMetadata> meta;
        FConnection->CreateMetadata(meta);
        auto decoded = [&](const String& AText) {
          TQXPhysParsedName n;
          if (!AText.empty()) meta->DecodeObjName(AText, n, nullptr, {TQXPhysDecodeOption::doNotRaise});
          return n.FObject;
        };
        set(u"CATALOG_NAME", Variant(decoded(FCatalogName)));
        set(u"SCHEMA_NAME", Variant(decoded(FSchemaName)));
        set(u"TABLE_NAME", Variant(decoded(Trim(FCommandText))));
        set(u"INDEX_NAME", Variant(String(u"SQL_BEST_ROWID")));
        set(u"PKEY_NAME", Variant(String(u"SQL_BEST_ROWID")));
        set(u"INDEX_TYPE", Variant(static_cast<int32_t>(TQXPhysIndexKind::ikPrimaryKey)));
      }
      break;
    case MK::mkPrimaryKeyFields:
      if (supported.Contains(So::soPKFunction)) {
        set(u"CATALOG_NAME", MetaValue(0, ARowIndex));
        set(u"SCHEMA_NAME", MetaValue(1, ARowIndex));
        set(u"TABLE_NAME", MetaValue(2, ARowIndex));
        if (FColInfos.size() > 5) set(u"INDEX_NAME", MetaValue(5, ARowIndex));
        set(u"COLUMN_NAME", MetaValue(3, ARowIndex));
        set(u"COLUMN_POSITION", MetaValue(4, ARowIndex));
      } else {
        IPtr<IQXPhysConnectionMetadata> meta;
        FConnection->CreateMetadata(meta);
        auto decoded = [&](const String& AText) {
          TQXPhysParsedName n;
          if (!AText.empty()) meta->DecodeObjName(AText, n, nullptr, {TQXPhysDecodeOption::doNotRaise});
          return n.FObject;
        };
        set(u"CATALOG_NAME", Variant(decoded(FCatalogName)));
        set(u"SCHEMA_NAME", Variant(decoded(FSchemaName)));
        set(u"TABLE_NAME", Variant(decoded(FBaseObjectName)));
        set(u"INDEX_NAME", Variant(String(u"SQL_BEST_ROWID")));
        set(u"COLUMN_NAME", MetaValue(1, ARowIndex));
        set(u"COLUMN_POSITION", Variant(recno));
      }
      set(u"SORT_ORDER", Variant(String(u"A")));
      break;
    default: keep = false; break;
  }
  if (!keep) return false;
  set(u"RECNO", Variant(recno));
  if (AParentRow) row->SetParentRow(AParentRow);
  ATable->GetRows()->Add(row.get());
  row.release();
  return true;
}

}  // namespace Quonix
