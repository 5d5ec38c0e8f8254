/*
 * Supplies database nodes with what they need to run queries: the definition sections that apply,
 * the nearest set's type and the values handed down by ancestors. SetQParams gathers those values
 * in a stack and delivers them in two ways. Parameters are bound as strings, while macros become
 * part of the SQL and so are first split into name parts, quoted and put together again.
 */
#include "fDbDesc.h"

#include "fDbSetDesc.h"
#include "fOptions.h"
#include "uQXCompClient.h"
#include "uQXPhysConnMeta.h"

namespace Quonix {

namespace {

// Every part of a decoded name quoted; false when a part cannot stand in SQL as one name.
bool QuoteEveryPart(IQXPhysConnectionMetadata& AMeta, TQXPhysParsedName& AName) {
  for (String* part : {&AName.FCatalog, &AName.FSchema, &AName.FBaseObject, &AName.FObject, &AName.FLink}) {
    if (part->empty()) continue;
    *part = TQXDbNode::QuoteName(AMeta, *part);
    // Earlier parts are already quoted at this point, so the caller must not use the name after
    // false.
    if (part->empty()) return false;
  }
  return true;
}

}  // namespace

String TQXDbNode::QuoteName(IQXPhysConnectionMetadata& AMeta, const String& AName) {
  if (AName.empty()) return AName;
  const WideChar left = AMeta.GetNameQuoteChar(TQXPhysNameQuoteLevel::ncDefault, TQXPhysNameQuoteSide::nsLeft);
  const WideChar right = AMeta.GetNameQuoteChar(TQXPhysNameQuoteLevel::ncDefault, TQXPhysNameQuoteSide::nsRight);
  // A quote character no greater than a space counts as none. With double quotes, a"b becomes
  // "a""b".
  if (left > u' ' && right > u' ')
    return left + StringReplace(AName, String(1, right), String(2, right), {TReplaceFlag::rfReplaceAll}) + right;
  return TQXPhysConnectionMetadata::IsNameValid(AName) ? AName : String();
}

TQXDbNode::TQXDbNode(TQXExplorerNode* AParentNode, IQXExplorerTree* ATree) : TQXExplorerNode(AParentNode, ATree) {
  SetStoredStatus(TQXExplorerNode::GetStatus() + TQXExplorerNodeStatus::nsSettingsInvalidate);
}

String TQXDbNode::GetRDBMSName() {
  TQXCustomConnection* conn = GetConnection();
  // Without a connection the DBMS name is that of mkUnknown, which is empty.
  return QXExplorerRDBMSName(conn ? conn->GetRDBMSKind() : TQXRDBMSKind::mkUnknown);
}

String TQXDbNode::GetHierarchyName() { return QXExplorerManager().GetOptions().FHierarchy; }

String TQXDbNode::GetObjTypeName() {
  // Starts with the node itself, so a set answers its own type.
  for (TQXExplorerNode* node = this; node; node = node->GetParentNode())
    if (auto* set = dynamic_cast<TQXDbSetNode*>(node)) return set->GetSetTypeName();
  return String();
}

void TQXDbNode::GetParamStack(TStrings& AStack) {
  // Adds nothing of its own. An override must append its entries before calling this one, or the
  // nearest value would no longer be found first.
  if (auto* parent = dynamic_cast<TQXDbNode*>(GetParentNode())) parent->GetParamStack(AStack);
}

void TQXDbNode::SetQParams(TQXQuery& AQuery) {
  TStringList stack;
  GetParamStack(stack);
  TQXParams* params = AQuery.GetParams();
  for (int i = 0; i < params->GetCount(); ++i)
    params->GetItems(i)->SetAsString(QXExplorerStackValue(stack, params->GetItems(i)->GetName()));
  TQXMacros* macros = AQuery.GetMacros();
  // Leaves before the metadata is made, so a query without macros does not need GetConnection()
  // here.
  if (macros->GetCount() == 0) return;
  IPtr<IQXPhysConnectionMetadata> meta;
  GetConnection()->GetConnectionIntf()->CreateMetadata(meta);
  for (int i = 0; i < macros->GetCount(); ++i) {
    TQXMacro* macro = macros->GetItems(i);
    const String value = QXExplorerStackValue(stack, macro->GetName());
    TQXPhysParsedName name;
    // Cleared before any check, so a macro without a usable value does not keep the one from an
    // earlier run.
    macro->SetAsRaw(String());
    if (value.empty()) continue;
    if (!meta->DecodeObjName(value, name, nullptr,
                             {TQXPhysDecodeOption::doNormalize, TQXPhysDecodeOption::doUnquote,
                              TQXPhysDecodeOption::doNotRaise}) ||
        !QuoteEveryPart(*meta, name)) {
      QXException(GetConnection(), {u"Explorer"}, er_QX_ExplMacroNotName, {value, macro->GetName()});
      continue;  // an error handler cleared it: the macro stays empty
    }
    macro->SetAsRaw(meta->EncodeObjName(name, nullptr, {}));
  }
}

std::unique_ptr<TCustomIniFile> TQXDbNode::GetDef(String& ARDBMS, String& AHier) {
  return QXExplorerOpenDef(GetRDBMSName(), GetHierarchyName(), ARDBMS, AHier);
}

}  // namespace Quonix
