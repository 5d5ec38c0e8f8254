// One database object of the tree (or, as the base of the connection definition node, the
// connection itself): the parameters it passes down, the lines describing it, and the expander
// that lists its child sets from the definition file's hierarchy.
#pragma once

#include "RtlClasses.h"
#include "fDbDesc.h"

namespace Quonix {

class TQXDbObjNode : public TQXDbNode {
  QX_CLASS(TQXDbObjNode, TQXDbNode)
 public:
  using TQXDbNode::TQXDbNode;

  // "name=value" lines this object passes down; "label=text" lines describing it.
  TStringList& GetParams() { return FParams; }
  TStringList& GetProps() { return FProps; }

  // Not expandable below a terminal set.
  TQXExplorerNodeStatuses GetStatus() override;
  // Its own parameters first, then the inherited stack.
  void GetParamStack(TStrings& AStack) override;
  // Its property page (made in fDbDescForm).
  TfrmBaseDesc* CreateFrame() override;

 protected:
  std::unique_ptr<TQXExplorerNodeExpander> DoCreateExpander() override;

 private:
  TStringList FParams;
  TStringList FProps;
};

// The child sets of an object: one set node per child type of the object's type.
class TQXDbObjNodeExpander : public TQXExplorerNodeExpander {
  QX_CLASS(TQXDbObjNodeExpander, TQXExplorerNodeExpander)
 public:
  explicit TQXDbObjNodeExpander(TQXDbNode* ANode);
  TQXExplorerNode* Next() override;

 private:
  size_t FValsIndex = 0;
  std::vector<String> FVals;
};

}  // namespace Quonix
