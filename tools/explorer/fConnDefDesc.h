// One connection definition of the tree: it owns the explorer's connection component for that
// definition from opening (expansion, a script window's connection) until closing or until the
// connection is reported lost. Below it, in the explorer, follow the database objects.
#pragma once

#include <memory>

#include "fDbObjDesc.h"
#include "uQXStanIntf.h"

namespace Quonix {

class TComponent;

class TQXConnectionDefNode : public TQXDbObjNode {
  QX_CLASS(TQXConnectionDefNode, TQXDbObjNode)
 public:
  TQXConnectionDefNode(TQXExplorerNode* AParentNode, const IPtr<IQXStanConnectionDef>& AConnectionDef);
  ~TQXConnectionDefNode() override;

  // The login dialog component every opened connection is given (the main window's); not owned.
  static void SetLoginDialog(TComponent* AValue);

  // Adds the wizard mark when the driver or one of its parents is "ODBC", "MSSQL", "MSAcc",
  // "DB2", "ASA" or "ADS", and the connection's state.
  TQXExplorerNodeStatuses GetStatus() override;
  String GetObjectKindName() override { return u"Connection"; }
  String GetTemplateName() override { return u"ConnectionDef"; }
  TQXCustomConnection* GetConnection() override { return FConnection; }
  IQXStanConnectionDef* GetConnectionDef() override { return FConnectionDef.Get(); }
  // The definition's page (made in the page's unit).
  TfrmBaseDesc* CreateFrame() override;

 protected:
  void DoClose() override;
  void DoCancel() override;
  void DoApply() override;
  void DoDelete() override;
  // A cancelled login ends silently (EAbort); another error of the library leaves no connection
  // and passes on.
  void DoOpen() override;
  // None in the administrator program.
  std::unique_ptr<TQXExplorerNodeExpander> DoCreateExpander() override;

 private:
  TQXCustomConnection* FConnection = nullptr;
  IPtr<IQXStanConnectionDef> FConnectionDef;
  // Set when the connection was reported lost, so its node closes once the report returns.
  bool FLost = false;
  // Tells a posted close whether the node still exists.
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

}  // namespace Quonix
