// A set of database objects (all tables of a schema, the fields of a table, ...) as the
// definition file describes it, and its two expanders: one over the set's SQL query, one over a
// metadata request of the library.
#pragma once

#include <memory>

#include "fDbDesc.h"

namespace Quonix {

class TQXQuery;
class TQXMetaInfoQuery;
class TQXDataSet;
class TQXDbObjNode;

class TQXDbSetNode : public TQXDbNode {
  QX_CLASS(TQXDbSetNode, TQXDbNode)
 public:
  // Reads the set section with the section choice of the parent; a metadata request's four names
  // are resolved from the parent's parameter stack.
  TQXDbSetNode(TQXDbNode* AParentNode, const String& AObjTypeName, bool AObjTerminal);

  // The type this set lists (GetObjTypeName answers it for the set and the nodes below it).
  const String& GetSetTypeName() const { return FObjTypeName; }
  const String& GetNameField() const { return FDef.FNameField; }
  const String& GetPushFields() const { return FDef.FPushFields; }
  const String& GetDataSQL() const { return FDef.FDataSQL; }
  const String& GetExpandSQL() const { return FDef.FExpandSQL; }
  bool GetObjTerminal() const { return FObjTerminal; }
  bool GetNodeFromMetaInfo() const { return FDef.FFromMetaInfo; }
  TQXPhysMetaInfoKind GetMetaInfoKind() const { return FDef.FMetaInfoKind; }
  TQXPhysTableKinds GetMetaTableKinds() const { return FDef.FTableKinds; }
  TQXPhysObjectScopes GetMetaObjectScopes() const { return FDef.FObjectScopes; }
  const String& GetMetaCatalogName() const { return FMetaCatalogName; }
  const String& GetMetaSchemaName() const { return FMetaSchemaName; }
  const String& GetMetaBaseObjectName() const { return FMetaBaseObjectName; }
  const String& GetMetaObjectName() const { return FMetaObjectName; }
  // Its property page (made in fDbDescForm).
  TfrmBaseDesc* CreateFrame() override;

 protected:
  std::unique_ptr<TQXExplorerNodeExpander> DoCreateExpander() override;

 private:
  String FObjTypeName;
  bool FObjTerminal;
  TQXExplorerSetDef FDef;
  String FMetaCatalogName, FMetaSchemaName, FMetaBaseObjectName, FMetaObjectName;
};

// What both set expanders share: the object made from the current row of their dataset.
class TQXDbSetNodeExpander : public TQXExplorerNodeExpander {
  QX_CLASS(TQXDbSetNodeExpander, TQXExplorerNodeExpander)
 public:
  explicit TQXDbSetNodeExpander(TQXDbSetNode* ANode);
  TQXExplorerNode* Next() override;

 protected:
  // The derived constructor's dataset, before it opens.
  void Use(TQXDataSet* ADataSet);
  // The object's name and parameters from the current row.
  virtual void NameObject(TQXDbObjNode& AObject) = 0;
  TQXDbSetNode* SetNode() const { return static_cast<TQXDbSetNode*>(FNode); }
  TQXDataSet* FDataSet = nullptr;
  // The ObjPush pairs: source and parameter name.
  std::vector<std::pair<String, String>> FPush;
};

class TQXDbKnownSetNodeExpander : public TQXDbSetNodeExpander {
  QX_CLASS(TQXDbKnownSetNodeExpander, TQXDbSetNodeExpander)
 public:
  explicit TQXDbKnownSetNodeExpander(TQXDbSetNode* ANode);
  ~TQXDbKnownSetNodeExpander() override;

 protected:
  void NameObject(TQXDbObjNode& AObject) override;

 private:
  std::unique_ptr<TQXQuery> FQuery;
};

class TQXDbUnknownSetNodeExpander : public TQXDbSetNodeExpander {
  QX_CLASS(TQXDbUnknownSetNodeExpander, TQXDbSetNodeExpander)
 public:
  explicit TQXDbUnknownSetNodeExpander(TQXDbSetNode* ANode);
  ~TQXDbUnknownSetNodeExpander() override;

 protected:
  void NameObject(TQXDbObjNode& AObject) override;

 private:
  std::unique_ptr<TQXMetaInfoQuery> FMetaInfo;
  IPtr<IQXPhysConnectionMetadata> FMeta;
  TQXExplorerNameSource FSource;
  // The set's parameter stack, for the parts of full names that a row leaves empty.
  TStringList FStack;
};

}  // namespace Quonix
