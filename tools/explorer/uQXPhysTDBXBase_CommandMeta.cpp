// The bridge command's metadata queries: the object name written into a framework metadata
// command, the command text per metadata kind, the primary-index lookup and the open.
#include <memory>
#include <utility>

#include "RtlString.h"
#include "uQXPhysConnMeta.h"
#include "uQXPhysTDBXBase.h"

namespace Quonix {

namespace {

using MK = TQXPhysMetaInfoKind;
using TK = TQXPhysTableKind;

// A character that ends a name part or an argument of a metadata command where it stands bare.
bool SplitsMetaText(WideChar AChar, WideChar ALeft, WideChar ARight) {
  return AChar <= u' ' || AChar == u';' || AChar == u'.' || AChar == u'"' || AChar == u'[' || AChar == u']' ||
         AChar == u'`' || (ALeft != 0 && AChar == ALeft) || (ARight != 0 && AChar == ARight);
}

}  // namespace

String TQXPhysTDBXCommand::MetaWildcard(IQXPhysConnectionMetadata* AMeta) {
  const String wildcard = GetWildcard();
  const WideChar left = AMeta->GetNameQuoteChar(TQXPhysNameQuoteLevel::ncDefault, TQXPhysNameQuoteSide::nsLeft);
  const WideChar right = AMeta->GetNameQuoteChar(TQXPhysNameQuoteLevel::ncDefault, TQXPhysNameQuoteSide::nsRight);
  bool splits = false;
  for (WideChar c : wildcard) splits = splits || SplitsMetaText(c, left, right);
  if (!splits) return wildcard;
  // Written bare it would end the name and add arguments of its own (other table kinds, names).
  if (left == 0 || right == 0) Error(er_QX_TDBXWildcardUnsafe, {wildcard});
  return left + StringReplace(wildcard, String(1, right), String(2, right), {TReplaceFlag::rfReplaceAll}) + right;
}

String TQXPhysTDBXCommand::MetaObjName(bool AClearObject, bool ASplit, bool AWildcard, const String& AReplacement) {
  IPtr<IQXPhysConnectionMetadata> meta;
  FConnection->CreateMetadata(meta);
  TQXPhysParsedName name;
  meta->DecodeObjName(Trim(FCommandText), name, this, {TQXPhysDecodeOption::doUnquote});
  if (name.FCatalog.empty()) name.FCatalog = GetCatalogName();
  if (name.FSchema.empty()) name.FSchema = GetSchemaName();
  if (AClearObject) name.FObject.clear();
  if (!AReplacement.empty()) {
    if (name.FBaseObject.empty()) name.FBaseObject = name.FObject;
    name.FObject = AReplacement;
  }
  String split;
  if (ASplit) split = std::exchange(name.FObject, String());
  String result = meta->EncodeObjName(name, this, {TQXPhysEncodeOption::eoQuote});
  if (AWildcard) {
    const String wildcard = MetaWildcard(meta.Get());
    if (!wildcard.empty())
      result += u"." + wildcard;
    else if (result.empty())
      result = u".%";
  }
  if (!split.empty()) {
    TQXPhysParsedName part;
    part.FObject = split;
    result += u" " + meta->EncodeObjName(part, nullptr, {TQXPhysEncodeOption::eoQuote});
  }
  return result;
}

String TQXPhysTDBXCommand::MetaCommandText() {
  const bool dataSnap = GetTDBXConn()->GetIsDataSnap();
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
  if (dataSnap) return String();
  switch (FMetaInfoKind) {
    case MK::mkCatalogs: return u"GetCatalogs";
    case MK::mkTables: {
      const TQXPhysTableKinds kinds = GetTableKinds();
      String text = u"GetTables " + MetaObjName(false, false, true) + u" ";
      if (kinds.Contains(TK::tkTable)) text += u"Table;";
      if (kinds.Contains(TK::tkView)) text += u"View;";
      if (kinds.Contains(TK::tkSynonym)) text += u"Synonym;";
      if (GetObjectScopes().Contains(TQXPhysObjectScope::osSystem) && kinds.Contains(TK::tkTable))
        text += u"SystemTable;";
      return text;
    }
    case MK::mkTableFields: return u"GetColumns " + MetaObjName(false, false, true);
    case MK::mkIndexes: case MK::mkPrimaryKey: return u"GetIndexes " + MetaObjName(false, false, false);
    case MK::mkIndexFields: return u"GetIndexColumns " + MetaObjName(false, true, false);
    case MK::mkPrimaryKeyFields: {
      const String index = MetaPrimaryIndexName();
      return index.empty() ? String() : u"GetIndexColumns " + MetaObjName(false, true, false, index);
    }
    case MK::mkForeignKeys: return u"GetForeignKeys " + MetaObjName(false, false, false);
    case MK::mkForeignKeyFields: return u"GetForeignKeyColumns " + MetaObjName(false, true, false);
    case MK::mkPackages: return u"GetPackages " + MetaObjName(false, false, true);
    default: return String();
  }
}

dbx4::TDBXReader* TQXPhysTDBXCommand::RunMeta(dbx4::TDBXCommand& ACommand, const String& ACommandText) {
  ACommand.SetCommandType(dbx4::DbxMetaData);
  ACommand.SetText(StringToUtf8(ACommandText));
  dbx4::TDBXReader* reader = nullptr;
  Executing([&] { reader = ACommand.ExecuteQuery(); });
  return reader;
}

String TQXPhysTDBXCommand::MetaPrimaryIndexName() {
  TQXPhysTDBXConnectionBase* conn = GetTDBXConn();
  std::unique_ptr<dbx4::TDBXCommand> command(conn->GetDbxConnection()->CreateCommand());
  std::unique_ptr<dbx4::TDBXReader> reader(RunMeta(*command, u"GetIndexes " + MetaObjName(true, false, false)));
  String unique;
  if (!reader) return unique;
  const bool dbx4 = conn->GetDBX4();
  while (reader->Next()) {
    if (dbx4) {
      const auto flag = [&](int APos) { return !reader->Value(APos).IsNull() && reader->Value(APos).GetBoolean(); };
      const String name = reader->Value(3).IsNull() ? String() : reader->Value(3).GetWideString();
      if (flag(5)) return name;
      if (flag(6)) unique = name;
    } else {
      const int flags = reader->Value(8).IsNull() ? 0 : reader->Value(8).GetInt32();
      const String name = reader->Value(4).IsNull() ? String() : Utf8ToString(reader->Value(4).GetAnsiString());
      if (flags == 4) return name;
      if (flags == 2) unique = name;
    }
  }
  return unique;
}

void TQXPhysTDBXCommand::OpenMeta() {
  const String text = MetaCommandText();
  if (text.empty()) return;
  FDBXCommand.reset(GetTDBXConn()->GetDbxConnection()->CreateCommand());
  AddReader(RunMeta(*FDBXCommand, text));
}

}  // namespace Quonix
