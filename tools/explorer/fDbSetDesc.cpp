/*
 * Builds a set node from its section of the definition file and lists the set's objects, one for
 * each row of a dataset. The definition decides between an SQL query and a metadata request, and
 * the constructor of the chosen expander prepares its dataset, passes it to Use and opens it. Next
 * then makes a node from the current row, lets NameObject fill in name and parameters, and steps
 * forward. A metadata request is narrowed by names which the set has resolved from its parent's
 * parameter stack on construction.
 */
#include "fDbSetDesc.h"

#include "fDbObjDesc.h"
#include "uQXCompClient.h"

namespace Quonix {

TQXDbSetNode::TQXDbSetNode(TQXDbNode* AParentNode, const String& AObjTypeName, bool AObjTerminal)
    : TQXDbNode(AParentNode), FObjTypeName(AObjTypeName), FObjTerminal(AObjTerminal) {
  String rdbms, hier;
  std::unique_ptr<TCustomIniFile> ini = AParentNode->GetDef(rdbms, hier);
  FDef = QXExplorerReadSet(*ini, rdbms, AObjTypeName);
  SetObjectName(FDef.FSetName);
  SetImageIndex(FDef.FImageIndex);
  if (!FDef.FFromMetaInfo) return;
  TStringList stack;
  AParentNode->GetParamStack(stack);
  // The pointers stand in the order of FMetaNames: entry 0 is the catalog, 1 the schema, 2 the
  // base object, 3 the object. An empty entry leaves its name empty.
  String* names[] = {&FMetaCatalogName, &FMetaSchemaName, &FMetaBaseObjectName, &FMetaObjectName};
  for (size_t i = 0; i < FDef.FMetaNames.size(); ++i)
    if (!FDef.FMetaNames[i].empty()) *names[i] = QXExplorerStackValue(stack, FDef.FMetaNames[i]);
}

std::unique_ptr<TQXExplorerNodeExpander> TQXDbSetNode::DoCreateExpander() {
  if (FDef.FFromMetaInfo) return std::make_unique<TQXDbUnknownSetNodeExpander>(this);
  return std::make_unique<TQXDbKnownSetNodeExpander>(this);
}

// ---------------------------------------------------------------------------------------------

TQXDbSetNodeExpander::TQXDbSetNodeExpander(TQXDbSetNode* ANode)
    : TQXExplorerNodeExpander(ANode), FPush(QXExplorerPushPairs(ANode->GetPushFields())) {
  // Objects take the image after the set's own: 4 gives 5. A negative index stays at -1, as adding
  // one to it would pick image 0.
  FImageIndex = ANode->GetImageIndex() < 0 ? -1 : ANode->GetImageIndex() + 1;
}

void TQXDbSetNodeExpander::Use(TQXDataSet* ADataSet) {
  FDataSet = ADataSet;
  // Names are taken as the database holds them: a trailing blank is part of the name.
  FDataSet->GetFormatOptions()->SetStrsTrim(false);
}

TQXExplorerNode* TQXDbSetNodeExpander::Next() {
  if (FDataSet->GetEOF()) return nullptr;
  // Held by the unique_ptr until the row is read and the dataset has moved on, so an exception on
  // the way frees the node.
  auto object = std::make_unique<TQXDbObjNode>(SetNode());
  object->SetImageIndex(FImageIndex);
  NameObject(*object);
  TFields* fields = FDataSet->GetFields();
  for (int i = 0; i < fields->GetCount(); ++i)
    object->GetProps().Add(fields->GetFields(i)->GetDisplayLabel() + u"=" + fields->GetFields(i)->GetDisplayText());
  FDataSet->Next();
  return object.release();
}

// ---------------------------------------------------------------------------------------------

TQXDbKnownSetNodeExpander::TQXDbKnownSetNodeExpander(TQXDbSetNode* ANode)
    : TQXDbSetNodeExpander(ANode), FQuery(std::make_unique<TQXQuery>()) {
  Use(FQuery.get());
  FQuery->SetConnection(ANode->GetConnection());
  FQuery->GetUpdateOptions()->SetRequestLive(false);
  FQuery->GetSQL()->SetText(ANode->GetExpandSQL());
  // The query's parameters come from its text, so they are filled after SetText and before Open.
  ANode->SetQParams(*FQuery);
  FQuery->Open();
}

TQXDbKnownSetNodeExpander::~TQXDbKnownSetNodeExpander() = default;

void TQXDbKnownSetNodeExpander::NameObject(TQXDbObjNode& AObject) {
  // Made for each row: an evaluator keeps the row it was made on.
  auto text = [this](const String& AExpression) {
    return AExpression.empty() ? String() : VarToStr(FQuery->CreateExpression(AExpression)->Evaluate());
  };
  AObject.SetObjectName(text(SetNode()->GetNameField()));
  // The pair ("NAME", "TABLE") on a row whose NAME is EMP adds the line "TABLE=EMP".
  for (const auto& [source, name] : FPush) AObject.GetParams().Add(name + u"=" + text(source));
}

// ---------------------------------------------------------------------------------------------

TQXDbUnknownSetNodeExpander::TQXDbUnknownSetNodeExpander(TQXDbSetNode* ANode)
    : TQXDbSetNodeExpander(ANode),
      FMetaInfo(std::make_unique<TQXMetaInfoQuery>()),
      FSource(QXExplorerParseNameSource(ANode->GetNameField())) {
  TQXCustomConnection* conn = ANode->GetConnection();
  conn->GetConnectionIntf()->CreateMetadata(FMeta);
  // Borrowed: FMeta keeps the interface alive, as NameObject needs it for later rows.
  IQXPhysConnectionMetadata* meta = FMeta.Get();
  Use(FMetaInfo.get());
  ANode->GetParamStack(FStack);
  FMetaInfo->SetConnection(conn);
  FMetaInfo->SetMetaInfoKind(ANode->GetMetaInfoKind());
  FMetaInfo->SetTableKinds(ANode->GetMetaTableKinds());
  FMetaInfo->SetObjectScopes(ANode->GetMetaObjectScopes());
  FMetaInfo->SetCatalogName(TQXDbNode::QuoteName(*meta, ANode->GetMetaCatalogName()));
  FMetaInfo->SetSchemaName(TQXDbNode::QuoteName(*meta, ANode->GetMetaSchemaName()));
  FMetaInfo->SetBaseObjectName(TQXDbNode::QuoteName(*meta, ANode->GetMetaBaseObjectName()));
  FMetaInfo->SetObjectName(TQXDbNode::QuoteName(*meta, ANode->GetMetaObjectName()));
  FMetaInfo->Open();
}

TQXDbUnknownSetNodeExpander::~TQXDbUnknownSetNodeExpander() = default;

void TQXDbUnknownSetNodeExpander::NameObject(TQXDbObjNode& AObject) {
  auto column = [this](const String& AName) { return FMetaInfo->FieldByName(AName)->GetAsString(); };
  if (FSource.FFullName) {
    TQXPhysParsedName parts;
    String* targets[] = {&parts.FCatalog, &parts.FSchema, &parts.FBaseObject, &parts.FObject};
    for (size_t i = 0; i < FSource.FParts.size(); ++i) {
      if (FSource.FParts[i].empty()) continue;
      TField* field = FMetaInfo->FindField(FSource.FParts[i]);
      *targets[i] = field ? field->GetAsString() : String();
      // Covers a column the request does not have as well as one that is empty on this row.
      if (targets[i]->empty()) *targets[i] = QXExplorerStackValue(FStack, FSource.FParts[i]);
    }
    // The parts are raw names, as the catalogue holds them: one that only looks quoted ("[g]")
    // is quoted all the same, so the name reads back as those very parts.
    const String name =
        FMeta->EncodeObjName(parts, nullptr, {TQXPhysEncodeOption::eoBeautify, TQXPhysEncodeOption::eoRaw});
    AObject.SetObjectName(name);
    AObject.GetParams().Add(u"FULL_NAME=" + name);
  } else {
    AObject.SetObjectName(FSource.FColumn.empty() ? String() : column(FSource.FColumn));
  }
  // FULL_NAME is not read as a column: for full names the branch above has added it already, and
  // FieldByName raises an error for a name the dataset lacks.
  for (const auto& [source, name] : FPush)
    if (!SameText(source, u"FULL_NAME")) AObject.GetParams().Add(name + u"=" + column(source));
}

}  // namespace Quonix
