// The bridge command's metadata queries: the object name written into a framework metadata
// command, the command text per metadata kind, the primary-index lookup, the open and the rows.
#include <memory>
#include <utility>

#include "RtlString.h"
#include "uQXDatSManager.h"
#include "uQXPhysConnMeta.h"
#include "uQXPhysTDBXBase.h"

namespace Quonix {

namespace {

using MK = TQXPhysMetaInfoKind;
using TK = TQXPhysTableKind;
using OS = TQXPhysObjectScope;
using T = TQXDataType;
using A = TQXDataAttribute;

// These four types are the ones MetaCopy accepts for an integer column; MetaInteger then picks the
// getter by the exact type.
bool IsIntegerValue(int AType) {
  return AType == dbx4::Int16Type || AType == dbx4::Int32Type || AType == dbx4::UInt16Type ||
         AType == dbx4::UInt32Type;
}

// Enumerations go into the metadata rows as their ordinal, so reordering the members of one of
// them changes the numbers that readers of those rows see.
template <class E>
int32_t MetaOrd(E AValue) {
  return static_cast<int32_t>(AValue);
}

// A character that ends a name part or an argument of a metadata command where it stands bare.
bool SplitsMetaText(WideChar AChar, WideChar ALeft, WideChar ARight) {
  // Every character up to the blank counts, so tabs and line breaks split too. A quote character
  // of 0 stands for none and is skipped, otherwise the test would compare against a character the
  // database does not use.
  return AChar <= u' ' || AChar == u';' || AChar == u'.' || AChar == u'"' || AChar == u'[' || AChar == u']' ||
         AChar == u'`' || (ALeft != 0 && AChar == ALeft) || (ARight != 0 && AChar == ARight);
}

}  // namespace

// Returns the wildcard as it stands when no character in it can split the command text, and in the
// connection's name quotes otherwise. An empty wildcard passes through empty, which MetaObjName
// reads as no wildcard at all.
String TQXPhysTDBXCommand::MetaWildcard(IQXPhysConnectionMetadata* AMeta) {
  const String wildcard = GetWildcard();
  const WideChar left = AMeta->GetNameQuoteChar(TQXPhysNameQuoteLevel::ncDefault, TQXPhysNameQuoteSide::nsLeft);
  const WideChar right = AMeta->GetNameQuoteChar(TQXPhysNameQuoteLevel::ncDefault, TQXPhysNameQuoteSide::nsRight);
  bool splits = false;
  for (WideChar c : wildcard) splits = splits || SplitsMetaText(c, left, right);
  if (!splits) return wildcard;
  // Written bare it would end the name and add arguments of its own (other table kinds, names).
  if (left == 0 || right == 0) Error(er_QX_TDBXWildcardUnsafe, {wildcard});
  // Doubling the right quote keeps one inside the wildcard from closing the quoted part early.
  // With [ and ] as quotes, a]b becomes [a]]b].
  return left + StringReplace(wildcard, String(1, right), String(2, right), {TReplaceFlag::rfReplaceAll}) + right;
}

// Builds the name argument in a fixed order: decode the command text, fill in missing parts, clear
// or replace the object, split it off, encode, then append the wildcard or the split part. The
// steps depend on each other, since the split must take the object after any replacement.
String TQXPhysTDBXCommand::MetaObjName(bool AClearObject, bool ASplit, bool AWildcard, const String& AReplacement) {
  IPtr<IQXPhysConnectionMetadata> meta;
  FConnection->CreateMetadata(meta);
  TQXPhysParsedName name;
  meta->DecodeObjName(Trim(FCommandText), name, this, {TQXPhysDecodeOption::doUnquote});
  // The command's own catalog and schema properties only fill gaps; a part written in the command
  // text wins.
  if (name.FCatalog.empty()) name.FCatalog = GetCatalogName();
  if (name.FSchema.empty()) name.FSchema = GetSchemaName();
  if (AClearObject) name.FObject.clear();
  if (!AReplacement.empty()) {
    // The replaced object moves down to the base object when that is still free, so with ORDERS as
    // the object and PK_ORDERS as the replacement, the table name stays in the result and
    // PK_ORDERS becomes the object.
    if (name.FBaseObject.empty()) name.FBaseObject = name.FObject;
    name.FObject = AReplacement;
  }
  String split;
  // The exchange empties the object, so the encoding below yields just the parts that qualify it,
  // and the object itself returns as a second argument at the end.
  if (ASplit) split = std::exchange(name.FObject, String());
  String result = meta->EncodeObjName(name, this, {TQXPhysEncodeOption::eoQuote});
  if (AWildcard) {
    const String wildcard = MetaWildcard(meta.Get());
    if (!wildcard.empty())
      result += u"." + wildcard;
    else if (result.empty())
      result = u".%";
  }
  // The split part is encoded by itself, after a blank, because the index commands take the table
  // and the index or key as two arguments. For table ORDERS and index PK_ORDERS the result is the
  // encoded ORDERS, a blank and the encoded PK_ORDERS.
  if (!split.empty()) {
    TQXPhysParsedName part;
    part.FObject = split;
    result += u" " + meta->EncodeObjName(part, nullptr, {TQXPhysEncodeOption::eoQuote});
  }
  return result;
}

// Gives the framework command for the requested kind, or an empty text when there is nothing to
// ask, which OpenMeta takes as no reader to open. For procedures and their arguments it also sets
// FMetaForPackage, so it has to run before FetchMetaRow reads rows of those kinds.
String TQXPhysTDBXCommand::MetaCommandText() {
  const bool dataSnap = GetTDBXConn()->GetIsDataSnap();
  // A base object in the decoded name means the procedure belongs to a package. The answer is
  // stored as well as returned, because the package commands deliver one more column and
  // FetchMetaRow shifts its reads by it.
  const auto packaged = [&] {
    IPtr<IQXPhysConnectionMetadata> meta;
    FConnection->CreateMetadata(meta);
    TQXPhysParsedName name;
    meta->DecodeObjName(Trim(FCommandText), name, this, {TQXPhysDecodeOption::doUnquote});
    FMetaForPackage = !name.FBaseObject.empty();
    return FMetaForPackage;
  };
  switch (FMetaInfoKind) {
    case MK::mkSchemas:
      // On DataSnap the schemas are derived from the procedure list: FetchMetaRow takes the class
      // part of each method name and drops the repeats.
      if (dataSnap) return u"GetProcedures";
      return GetCatalogName().empty() ? String(u"GetSchemas") : u"GetSchemas " + GetCatalogName();
    case MK::mkProcs:
      return (packaged() ? u"GetPackageProcedures " : u"GetProcedures ") + MetaObjName(false, false, true);
    case MK::mkProcArgs:
      return (packaged() ? u"GetPackageProcedureParameters " : u"GetProcedureParameters ") +
             MetaObjName(false, false, false);
    default:
      break;
  }
  // Past this point DataSnap has no command, so each remaining kind gives an empty text and no
  // rows.
  if (dataSnap) return String();
  switch (FMetaInfoKind) {
    case MK::mkCatalogs: return u"GetCatalogs";
    case MK::mkTables: {
  const TQXPhysTableKinds kinds = GetTableKinds();
      String text = u"GetTables " + MetaObjName(false, false, true) + u" ";
      if (kinds.Contains(TK::tkTable)) text += u"Table;";
      if (kinds.Contains(TK::tkView)) text += u"View;";
      if (kinds.Contains(TK::tkSynonym)) text += u"Synonym;";
      // System tables are asked for only when both the system scope and the table kind are wanted,
      // as FetchMetaRow reports them as tables in system scope. Kinds table and view without the
      // system scope end the text with Table;View; and nothing more.
      if (GetObjectScopes().Contains(TQXPhysObjectScope::osSystem) && kinds.Contains(TK::tkTable))
        text += u"SystemTable;";
      return text;
    }
    case MK::mkTableFields: return u"GetColumns " + MetaObjName(false, false, true);
    case MK::mkIndexes: case MK::mkPrimaryKey: return u"GetIndexes " + MetaObjName(false, false, false);
    case MK::mkIndexFields: return u"GetIndexColumns " + MetaObjName(false, true, false);
    case MK::mkPrimaryKeyFields: {
      // The primary key's columns take two queries: the first finds the index name, the second
      // lists that index's columns. Without a primary or unique index the text stays empty and
      // nothing is opened.
      const String index = MetaPrimaryIndexName();
      return index.empty() ? String() : u"GetIndexColumns " + MetaObjName(false, true, false, index);
    }
    case MK::mkForeignKeys: return u"GetForeignKeys " + MetaObjName(false, false, false);
    case MK::mkForeignKeyFields: return u"GetForeignKeyColumns " + MetaObjName(false, true, false);
    case MK::mkPackages: return u"GetPackages " + MetaObjName(false, false, true);
    default: return String();
  }
}

// Runs one metadata command and hands the reader to the caller, who owns it and must free it. The
// result can be null, which MetaPrimaryIndexName checks for.
dbx4::TDBXReader* TQXPhysTDBXCommand::RunMeta(dbx4::TDBXCommand& ACommand, const String& ACommandText) {
  ACommand.SetCommandType(dbx4::DbxMetaData);
  ACommand.SetText(StringToUtf8(ACommandText));
  dbx4::TDBXReader* reader = nullptr;
  Executing([&] { reader = ACommand.ExecuteQuery(); });
  return reader;
}

// Looks through the table's indexes for the primary one and returns as soon as it is found.
// Failing that it returns the last unique index seen, or an empty name if there is none.
String TQXPhysTDBXCommand::MetaPrimaryIndexName() {
  TQXPhysTDBXConnectionBase* conn = GetTDBXConn();
  std::unique_ptr<dbx4::TDBXCommand> command(conn->GetDbxConnection()->CreateCommand());
  // Declared after the command so that it is destroyed before it.
  std::unique_ptr<dbx4::TDBXReader> reader(RunMeta(*command, u"GetIndexes " + MetaObjName(true, false, false)));
  String unique;
  if (!reader) return unique;
  // The two framework generations lay out index rows differently: the newer one has wide names and
  // separate flag columns, the older one an integer flag column and names in UTF-8. Reading one
  // layout with the other's positions would give wrong names.
  const bool dbx4 = conn->GetDBX4();
  while (reader->Next()) {
    if (dbx4) {
      const auto flag = [&](int APos) { return !reader->Value(APos).IsNull() && reader->Value(APos).GetBoolean(); };
      const String name = reader->Value(3).IsNull() ? String() : reader->Value(3).GetWideString();
      if (flag(5)) return name;
      if (flag(6)) unique = name;
    } else {
      // A NULL flag value counts as 0, neither primary nor unique. Here 4 ends the search as the
      // primary flag does above, and 2 only records a candidate.
      const int flags = reader->Value(8).IsNull() ? 0 : reader->Value(8).GetInt32();
      const String name = reader->Value(4).IsNull() ? String() : Utf8ToString(reader->Value(4).GetAnsiString());
      if (flags == 4) return name;
      if (flags == 2) unique = name;
    }
  }
  return unique;
}

// The command is kept in a member because the reader stays in use for the row fetch after this
// method returns. With an empty text neither the command nor the readers change.
void TQXPhysTDBXCommand::OpenMeta() {
  const String text = MetaCommandText();
  if (text.empty()) return;
  FDBXCommand.reset(GetTDBXConn()->GetDbxConnection()->CreateCommand());
  AddReader(RunMeta(*FDBXCommand, text));
}

// ---------------------------------------------------------------------------------------------
// Rows

bool TQXPhysTDBXCommand::MetaTrue(int AFrom) {
  dbx4::TDBXWritableValue& value = FDBXReader->Value(AFrom);
  return !value.IsNull() && value.GetBoolean();
}

// Text arrives either wide or as UTF-8 bytes, and the reader's declared type decides which getter
// is valid. NULL comes back as an empty string, so callers that must tell the two apart, such as
// MetaCopy, test for NULL first.
String TQXPhysTDBXCommand::MetaText(int AFrom) {
  dbx4::TDBXWritableValue& value = FDBXReader->Value(AFrom);
  if (value.IsNull()) return String();
  return FDBXReader->ValueType(AFrom).DataType == dbx4::WideStringType ? String(value.GetWideString())
                                                                        : Utf8ToString(value.GetAnsiString());
}

// NULL reads as 0. The 16-bit types need their own getters; everything else is read as a 32-bit
// value.
int64_t TQXPhysTDBXCommand::MetaInteger(int AFrom) {
  dbx4::TDBXWritableValue& value = FDBXReader->Value(AFrom);
  if (value.IsNull()) return 0;
  switch (FDBXReader->ValueType(AFrom).DataType) {
    case dbx4::Int16Type: return value.GetInt16();
    case dbx4::UInt16Type: return value.GetUInt16();
    default: return value.GetInt32();
  }
}

void TQXPhysTDBXCommand::MetaSetInt(TQXDatSRow* ARow, int ATo, int32_t AValue) {
  SetMetaValue(ARow, ATo, T::dtInt32, &AValue, sizeof AValue);
}

// Copies reader column AFrom to row column ATo, letting the destination's type decide. An integer
// of any accepted width lands as Int32 even in an Int16 column definition, and both string types
// land as wide text. NULL stays NULL instead of turning into 0 or an empty string.
void TQXPhysTDBXCommand::MetaCopy(TQXDatSRow* ARow, int AFrom, int ATo) {
  dbx4::TDBXWritableValue& value = FDBXReader->Value(AFrom);
  if (value.IsNull()) {
    ARow->SetData(ATo, nullptr, 0);
    return;
  }
  TQXDatSColumn* column = ARow->GetTable()->GetColumns()->GetItemsI(ATo);
  const int type = FDBXReader->ValueType(AFrom).DataType;
  const T dest = column->GetDataType();
  if ((dest == T::dtInt16 || dest == T::dtInt32) && IsIntegerValue(type)) {
    MetaSetInt(ARow, ATo, static_cast<int32_t>(MetaInteger(AFrom)));
  } else if (dest == T::dtWideString && (type == dbx4::AnsiStringType || type == dbx4::WideStringType)) {
    String text = MetaText(AFrom);
    SetMetaValue(ARow, ATo, T::dtWideString, text.data(), static_cast<uint32_t>(text.size()));
  } else {
    // A value the rows of this kind never hold there: the framework's rows are not the layout read.
    Error(er_QX_TDBXMetaCopyUnsupported, {ARow->GetTable()->GetName(), column->GetName(), type});
  }
}

// Copies a name and, on DataSnap, splits a dotted one: TServer.Echo leaves Echo in ATo and TServer
// in ASchema. That overwrites what was copied into the schema column before, so callers copy the
// schema first. A name without a schema part stays as copied.
void TQXPhysTDBXCommand::MetaName(TQXDatSRow* ARow, int AFrom, int ATo, int ASchema) {
  MetaCopy(ARow, AFrom, ATo);
  if (!GetTDBXConn()->GetIsDataSnap() || ARow->GetData(ATo).IsNull()) return;
  IPtr<IQXPhysConnectionMetadata> meta;
  FConnection->CreateMetadata(meta);
  TQXPhysParsedName name;
  // A server method name that does not parse must not stop the fetch, hence the option not to
  // raise.
  meta->DecodeObjName(VarToStr(ARow->GetData(ATo)), name, nullptr, {TQXPhysDecodeOption::doNotRaise});
  if (name.FSchema.empty()) return;
  SetMetaValue(ARow, ATo, T::dtWideString, name.FObject.data(), static_cast<uint32_t>(name.FObject.size()));
  SetMetaValue(ARow, ASchema, T::dtWideString, name.FSchema.data(), static_cast<uint32_t>(name.FSchema.size()));
}

// Classifies a row by the schema already stored in it, so it must run after MetaName has had its
// chance to fill that column. It relies on FMetaHasSchemas and FMetaCurrentSchema, which
// FetchMetaRows sets before the first row. Where names have no schema part, everything counts as
// the user's own.
TQXPhysObjectScope TQXPhysTDBXCommand::MetaScope(TQXDatSRow* ARow, int ASchema) {
  const String schema = ARow->GetData(ASchema).IsNull() ? String() : VarToStr(ARow->GetData(ASchema));
  if (GetTDBXConn()->GetIsDataSnap())
    return SameText(schema, u"DSAdmin") || SameText(schema, u"DSMetadata") ? OS::osSystem : OS::osMy;
  if (!FMetaHasSchemas) return OS::osMy;
  return SameText(schema, FMetaCurrentSchema) ? OS::osMy : OS::osOther;
}

// Fills one row from the reader's current record and tells whether to keep it. A false result
// makes FetchMetaRows discard the row, which is how kind, scope and wildcard filters work when the
// command text cannot express them. Column 0, the row number, is already set by the caller.
bool TQXPhysTDBXCommand::FetchMetaRow(TQXDatSRow* ARow) {
  const TQXPhysTableKinds kinds = GetTableKinds();
  const TQXPhysObjectScopes scopes = GetObjectScopes();
  // Catalog, schema, then the table's name (with its schema on DataSnap) and the next column.
  const auto head = [&] {
    MetaCopy(ARow, 0, 1);
    MetaCopy(ARow, 1, 2);
    MetaName(ARow, 2, 3, 2);
  };
  switch (FMetaInfoKind) {
    case MK::mkCatalogs:
      MetaCopy(ARow, 0, 1);
      return true;
    case MK::mkSchemas: {
      if (!GetTDBXConn()->GetIsDataSnap()) {
        MetaCopy(ARow, 0, 1);
        MetaCopy(ARow, 1, 2);
        return true;
      }
      // DataSnap's server methods: one row per server class, without a catalog.
      MetaName(ARow, 2, 1, 2);
      ARow->SetData(1, nullptr, 0);
      const String schema = ARow->GetData(2).IsNull() ? String() : VarToStr(ARow->GetData(2));
      // The GetProcedures command also applies the wildcard, but to the name as a whole; here the
      // schema alone has to match.
      if (!GetWildcard().empty() && !QXStrLike(schema, GetWildcard(), true, u'%', u'_', u'\\')) return false;
      TQXDatSTableRowList* rows = ARow->GetTable()->GetRows();
      // Each method of a class repeats its schema, so a linear search over the kept rows drops the
      // duplicates. Three methods of one class leave a single row.
      for (int i = 0; i < rows->GetCount(); ++i)
        if (VarToStr(rows->GetItemsI(i)->GetData(2)) == schema) return false;
      return true;
    }
    case MK::mkTables: {
      head();
      const String type = MetaText(3);
      TK kind = TK::tkTable;
      // The scope starts from the schema and is overridden for a system table, whatever schema it
      // lies in.
      OS scope = MetaScope(ARow, 2);
      if (type == u"VIEW")
        kind = TK::tkView;
      else if (type == u"SYNONYM")
        kind = TK::tkSynonym;
      else if (type == u"SYSTEM_TABLE")
        scope = OS::osSystem;
      MetaSetInt(ARow, 4, MetaOrd(kind));
      MetaSetInt(ARow, 5, MetaOrd(scope));
      return kinds.Contains(kind) && scopes.Contains(scope);
    }
    case MK::mkTableFields: {
      head();
      MetaCopy(ARow, 3, 4);
      MetaCopy(ARow, 7, 5);
      T type;
      uint32_t len;
      int prec, scale;
      TQXDataAttributes attrs;
      // Translates the framework's type, precision and scale into the local data type and its
      // length under the connection's format options. The flags below are added afterwards, on top
      // of the attributes this call returns.
      QXTDBXColumnTypeOf(static_cast<int>(MetaInteger(12)), 0, MetaInteger(5), static_cast<int>(MetaInteger(6)),
                         FOptions->GetFormatOptions(), type, len, prec, scale, attrs);
      if (MetaTrue(9)) attrs.Include(A::caAllowNull);
      // An auto-increment column is marked as allowing NULL too, even when the nullable flag in
      // column 9 is off.
      if (MetaTrue(10)) attrs.Include(A::caAllowNull).Include(A::caAutoInc);
      if (MetaTrue(13)) attrs.Include(A::caFixedLen);
      if (!FDBXReader->Value(8).IsNull()) attrs.Include(A::caDefault);
      MetaSetInt(ARow, 6, MetaOrd(type));
      MetaSetInt(ARow, 8, static_cast<int32_t>(attrs.Bits()));
      MetaSetInt(ARow, 9, prec);
      MetaSetInt(ARow, 10, scale);
      MetaSetInt(ARow, 11, static_cast<int32_t>(len));
      return true;
    }
    case MK::mkIndexes:
    case MK::mkPrimaryKey: {
      head();
      MetaCopy(ARow, 3, 4);
      MetaCopy(ARow, 4, 5);
      TQXPhysIndexKind kind = MetaTrue(5)   ? TQXPhysIndexKind::ikPrimaryKey
                              : MetaTrue(6) ? TQXPhysIndexKind::ikUnique
                                            : TQXPhysIndexKind::ikNonUnique;
      // For a primary key request on Access, a unique index stands in for the primary key,
      // otherwise the filter below would drop it. A plain index request still reports the same
      // index as unique.
      if (FMetaInfoKind == MK::mkPrimaryKey && kind == TQXPhysIndexKind::ikUnique &&
          GetTDBXConn()->GetRdbmsKind() == TQXRDBMSKind::mkMSAccess)
        kind = TQXPhysIndexKind::ikPrimaryKey;
      MetaSetInt(ARow, 6, MetaOrd(kind));
      return FMetaInfoKind == MK::mkIndexes || kind == TQXPhysIndexKind::ikPrimaryKey;
    }
    case MK::mkIndexFields:
    case MK::mkPrimaryKeyFields: {
      head();
      MetaCopy(ARow, 3, 4);
      MetaCopy(ARow, 4, 5);
      MetaCopy(ARow, 5, 6);
      String order = MetaTrue(6) ? u"ASC" : u"DESC";
      SetMetaValue(ARow, 7, T::dtWideString, order.data(), static_cast<uint32_t>(order.size()));
      return true;
    }
    case MK::mkForeignKeys:
      head();
      MetaCopy(ARow, 3, 4);
      // Columns 8 and 9 get a constant 0; nothing in the reader's row is consulted for them.
      MetaSetInt(ARow, 8, 0);
      MetaSetInt(ARow, 9, 0);
      return true;
    case MK::mkForeignKeyFields:
      head();
      MetaCopy(ARow, 3, 4);
      MetaCopy(ARow, 4, 5);
      MetaCopy(ARow, 9, 6);
      MetaCopy(ARow, 10, 7);
      return true;
    case MK::mkPackages: {
      MetaCopy(ARow, 0, 1);
      MetaCopy(ARow, 1, 2);
      MetaName(ARow, 2, 3, 2);
      const String schema = ARow->GetData(2).IsNull() ? String() : VarToStr(ARow->GetData(2));
      // Packages compare with the login name from the connection definition, not with the current
      // schema that MetaScope uses. SYS and SYSTEM are system scope unless the user is logged in
      // as one of them, since the user test comes first.
      const String user = FConnection->GetConnectionDef() ? FConnection->GetConnectionDef()->GetUserName() : String();
      const OS scope = SameText(schema, user)                                   ? OS::osMy
                       : SameText(schema, u"SYS") || SameText(schema, u"SYSTEM") ? OS::osSystem
                                                                                 : OS::osOther;
      MetaSetInt(ARow, 4, MetaOrd(scope));
      return scopes.Contains(scope);
    }
    case MK::mkProcs: {
      MetaCopy(ARow, 0, 1);
      MetaCopy(ARow, 1, 2);
      int kindColumn = 3;
      if (FMetaForPackage) {
        MetaName(ARow, 2, 3, 2);
        MetaCopy(ARow, 3, 4);
        kindColumn = 4;
      } else {
        // Without a package the procedure name goes straight to column 4 and column 3 stays unset;
        // the kind then sits one reader column earlier.
        MetaName(ARow, 2, 4, 2);
      }
      const OS scope = MetaScope(ARow, 2);
      const auto kind = MetaText(kindColumn) == u"FUNCTION" ? TQXPhysProcedureKind::pkFunction
                                                            : TQXPhysProcedureKind::pkProcedure;
      MetaSetInt(ARow, 6, MetaOrd(kind));
      MetaSetInt(ARow, 7, MetaOrd(scope));
      return scopes.Contains(scope);
    }
    case MK::mkProcArgs: {
      // The package form has the package's name before the procedure's: one column more.
      const int shift = FMetaForPackage ? 1 : 0;
      // From here each reader position after the name is written as base plus shift. The
      // direction, for instance, is column 4 for a plain procedure and column 5 for a packaged
      // one.
      MetaCopy(ARow, 0, 1);
      MetaCopy(ARow, 1, 2);
      if (FMetaForPackage) {
        MetaName(ARow, 2, 3, 2);
        MetaCopy(ARow, 3, 4);
      } else {
        MetaName(ARow, 2, 4, 2);
      }
      MetaCopy(ARow, 3 + shift, 6);
      MetaCopy(ARow, 8 + shift, 7);
      MetaCopy(ARow, 5 + shift, 10);
      const String direction = MetaText(4 + shift);
      TParamType type = direction == u"IN"      ? TParamType::ptInput
                        : direction == u"OUT"   ? TParamType::ptOutput
                        : direction == u"INOUT" ? TParamType::ptInputOutput
                        : direction == u"RESULT" ? TParamType::ptResult
                                                 : TParamType::ptUnknown;
      // DataSnap reports a function's result as an output parameter called ReturnValue, so it is
      // turned into a result parameter here. With unified parameters it is also renamed to Result.
      if (GetTDBXConn()->GetIsDataSnap() && type == TParamType::ptOutput &&
          SameText(VarToStr(ARow->GetData(6)), u"ReturnValue")) {
        type = TParamType::ptResult;
        if (FOptions->GetResourceOptions()->GetUnifyParams()) {
          String result = u"Result";
          SetMetaValue(ARow, 6, T::dtWideString, result.data(), static_cast<uint32_t>(result.size()));
        }
      }
      T dataType;
      uint32_t len;
      int prec, scale;
      TQXDataAttributes attrs;
      QXTDBXColumnTypeOf(static_cast<int>(MetaInteger(10 + shift)), 0, MetaInteger(6 + shift),
                         static_cast<int>(MetaInteger(7 + shift)), FOptions->GetFormatOptions(), dataType, len, prec,
                         scale, attrs);
      if (MetaTrue(9 + shift)) attrs.Include(A::caAllowNull);
      if (MetaTrue(11 + shift)) attrs.Include(A::caFixedLen);
      MetaSetInt(ARow, 8, MetaOrd(type));
      MetaSetInt(ARow, 9, MetaOrd(dataType));
      MetaSetInt(ARow, 11, static_cast<int32_t>(attrs.Bits()));
      MetaSetInt(ARow, 12, prec);
      MetaSetInt(ARow, 13, scale);
      MetaSetInt(ARow, 14, static_cast<int32_t>(len));
      return true;
    }
    default:
      return false;
  }
}

// Reads the open reader to its end and returns how many rows were kept, not how many were read.
// OpenMeta must have produced a reader first.
uint32_t TQXPhysTDBXCommand::FetchMetaRows(TQXDatSTable* ATable, TQXDatSRow* AParentRow) {
  TQXDatSTableRowList* rows = ATable->GetRows();
  // What every row's scope compares with, asked once.
  IPtr<IQXPhysConnectionMetadata> meta;
  FConnection->CreateMetadata(meta);
  FMetaHasSchemas = meta->GetNameParts().Contains(TQXPhysNamePart::npSchema);
  FMetaCurrentSchema = FMetaHasSchemas ? FConnection->GetCurrentSchema() : String();
  uint32_t n = 0;
  while (FDBXReader->Next()) {
    std::unique_ptr<TQXDatSRow> row(ATable->NewRow(false));
    // Numbers follow the rows already in the table, so a rejected row leaves no gap: with two rows
    // kept and the third rejected, the next one kept is still number 3.
    MetaSetInt(row.get(), 0, rows->GetCount() + 1);
    if (!FetchMetaRow(row.get())) continue;
    if (AParentRow) row->SetParentRow(AParentRow);
    rows->Add(row.get());
    // Ownership is given up only after the list has taken the row; if adding fails, the pointer
    // still frees it.
    row.release();
    ++n;
  }
  // The parent is marked as fetched only when at least one child row was added and the table has a
  // parent column.
  if (AParentRow && n > 0) {
    const int parentCol = ATable->GetColumns()->GetParentCol();
    if (parentCol >= 0) AParentRow->SetFetched(parentCol, true);
  }
  return n;
}

}  // namespace Quonix
