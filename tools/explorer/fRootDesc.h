// The root of the explorer tree: the pair of files the component manager works with (connection
// definitions and driver definitions); its children are the connection definitions of that
// file. Opening it points the manager at the files and activates it; closing it deactivates it.
#pragma once

#include "fBase.h"
#include "uQXStanIntf.h"

namespace Quonix {

class TQXCustomManager;

class TQXRootNode : public TQXExplorerNode {
  QX_CLASS(TQXRootNode, TQXExplorerNode)
 public:
  // Takes the file names of the process's component manager.
  explicit TQXRootNode(IQXExplorerTree* ATree);
  ~TQXRootNode() override;

  const String& GetConnectionDefFile() const { return FConnectionDefFile; }
  const String& GetDriverCfgFile() const { return FDriverCfgFile; }
  bool GetDefaultFile() const { return FDefaultFile; }
  // The page writes the names back (trimmed) and the default mark.
  void SetFiles(const String& AConnectionDefFile, const String& ADriverCfgFile, bool ADefaultFile);

  // The default files: "QXConnectionDefs.ini" and "QXDrivers.ini" in the settings store's folder.
  static String DefaultConnectionDefFile();
  static String DefaultDriverCfgFile();
  // Whether a connection definition file name is the workstation's default one: the per-user
  // value "ConnectionDefFile" with its references expanded, compared without regard to case.
  static bool IsDefaultFile(const String& AConnectionDefFile);

  TQXExplorerNodeStatuses GetStatus() override;
  String GetObjectKindName() override { return u"Connection Definitions"; }
  String GetObjectSubKindName() override { return u"Connection Definition"; }
  IQXStanConnectionDefs* GetConnectionDefs() override;
  // A TfrmRootDesc (made in fRootDescForm).
  TfrmBaseDesc* CreateFrame() override;

 protected:
  void DoClose() override;
  void DoCancel() override;
  void DoApply() override;
  void DoOpen() override;
  TQXExplorerNode* DoNewChild() override;
  std::unique_ptr<TQXExplorerNodeExpander> DoCreateExpander() override;

 private:
  // Deactivates the manager and sets each name that differs from the node's.
  void Reconfigure();
  void CopyFromManager();
  String FConnectionDefFile;
  String FDriverCfgFile;
  bool FDefaultFile = false;
};

// The connection definitions of the manager's list, in order.
class TQXRootNodeExpander : public TQXExplorerNodeExpander {
  QX_CLASS(TQXRootNodeExpander, TQXExplorerNodeExpander)
 public:
  using TQXExplorerNodeExpander::TQXExplorerNodeExpander;
  TQXExplorerNode* Next() override;

 private:
  int FConnectionDefIndex = 0;
};

}  // namespace Quonix
