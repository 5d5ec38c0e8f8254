/*
 * Gives a database object node its place between sets: it hands its own parameters and then those
 * of its ancestors down the tree, and its expander turns the child types named by the definition
 * file into set nodes.
 */
#include "fDbObjDesc.h"

#include "fDbSetDesc.h"

namespace Quonix {

TQXExplorerNodeStatuses TQXDbObjNode::GetStatus() {
  TQXExplorerNodeStatuses status = TQXDbNode::GetStatus();
  if (auto* set = dynamic_cast<TQXDbSetNode*>(GetParentNode()); set && set->GetObjTerminal())
    status -= TQXExplorerNodeStatus::nsExpandable;
  return status;
}

void TQXDbObjNode::GetParamStack(TStrings& AStack) {
  for (int i = 0; i < FParams.GetCount(); ++i) AStack.Add(FParams.GetStrings(i));
  TQXDbNode::GetParamStack(AStack);
}

std::unique_ptr<TQXExplorerNodeExpander> TQXDbObjNode::DoCreateExpander() {
  return std::make_unique<TQXDbObjNodeExpander>(this);
}

TQXDbObjNodeExpander::TQXDbObjNodeExpander(TQXDbNode* ANode) : TQXExplorerNodeExpander(ANode) {
  String rdbms, hier;
  std::unique_ptr<TCustomIniFile> ini = ANode->GetDef(rdbms, hier);
  // Empty entries are dropped here, so Next makes no set without a type name.
  for (String& type : QXExplorerNameList(QXExplorerChildTypes(*ini, rdbms, hier, ANode->GetObjTypeName())))
    if (!type.empty()) FVals.push_back(std::move(type));
}

TQXExplorerNode* TQXDbObjNodeExpander::Next() {
  if (FValsIndex >= FVals.size()) return nullptr;
  auto* node = static_cast<TQXDbNode*>(FNode);
  const String& type = FVals[FValsIndex];
  String rdbms, hier;
  std::unique_ptr<TCustomIniFile> ini = node->GetDef(rdbms, hier);
  // A type with no child types makes a terminal set, and GetStatus then takes nsExpandable from
  // its objects.
  const bool terminal = QXExplorerChildTypes(*ini, rdbms, hier, type).empty();
  ini.reset();
  auto* set = new TQXDbSetNode(node, type, terminal);
  // Advanced only after the set is built: if its constructor throws, the index stays put.
  ++FValsIndex;
  return set;
}

}  // namespace Quonix
