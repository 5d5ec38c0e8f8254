// The base of the nodes below a connection definition: the DBMS and hierarchy names that choose
// the definition file's sections, the object type of the nearest set, and the parameter stack
// that objects pass down to the sets and queries below them.
#pragma once

#include "RtlClasses.h"
#include "fBase.h"
#include "fDbDef.h"

namespace Quonix {

class TQXQuery;
struct IQXPhysConnectionMetadata;


class TQXDbNode : public TQXExplorerNode {
  QX_CLASS(TQXDbNode, TQXExplorerNode)
 public:
  explicit TQXDbNode(TQXExplorerNode* AParentNode, IQXExplorerTree* ATree = nullptr);

  // The DBMS name of the node's connection; the "Hierarchy" option; the object type of the nearest
  // set among the node and its ancestors (empty when there is none).
  String GetRDBMSName();
  String GetHierarchyName();
  String GetObjTypeName();

  // Appends the parameter stack of the parent when it is a database node. Each entry is
  // "name=value"; the nearest node's come first.
  virtual void GetParamStack(TStrings& AStack);
  // Every parameter of the query gets, as its bound value, the stack's value of its name (empty
  // when the stack has none; the first match wins). A macro's value is taken as an object name:
  // decoded by the connection's metadata and written again with every part quoted, so it names
  // exactly that object and nothing else reaches the SQL; a value that does not decode raises
  // er_QX_ExplMacroNotName.
  void SetQParams(TQXQuery& AQuery);
  // A raw name (as the catalogue holds it) in the first-level quotes of the connection's dialect,
  // the closing quote doubled inside, so the metadata reads it back as exactly that name; a
  // dialect without quotes keeps a plain name and answers empty for any other.
  static String QuoteName(IQXPhysConnectionMetadata& AMeta, const String& AName);
  // The definition file, open, with the section pair chosen for this node.
  std::unique_ptr<TCustomIniFile> GetDef(String& ARDBMS, String& AHier);
};

}  // namespace Quonix
