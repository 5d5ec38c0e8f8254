// The base of the property pages: the node shown, whether the user changed something, and the
// read-only state. File commands given while a page is the active panel act on the connection
// definitions, as the tree's.
#pragma once

#include "fBaseFrame.h"

namespace Quonix {

class TfrmBaseDesc : public TfrmBase, public IQXBaseFile {
 public:
  // ATreeFile: the tree's file of the connection definitions.
  explicit TfrmBaseDesc(IQXBaseFile& ATreeFile, QWidget* AParent = nullptr);

  TQXExplorerNode* GetExplNode() const { return FExplNode; }
  void SetExplNode(TQXExplorerNode* AValue) { FExplNode = AValue; }
  bool GetModified() const { return FModified; }
  bool GetReadOnly() const { return FReadOnly; }
  // A different value is stored and the editors follow it.
  void SetReadOnly(bool AValue);
  // Pages attach it to the change signals of their editors.
  void CtrlChange() { FModified = true; }

  // Pages fill their editors from the node, then call the base last.
  virtual void LoadData() { FModified = false; }
  // Pages write their editors back into the node.
  virtual void SaveData() { FModified = false; }
  virtual void UpdateReadOnly() {}
  // Pages commit a pending in-place edit.
  virtual void PostChanges() {}
  virtual void ResetState(bool AClear) { FModified = false; }
  // Pages reset the current page to default values.
  virtual void ResetPageData() {}
  virtual bool RunWizard() { return false; }
  virtual void Test() {}

  bool CanClose() override { return FTreeFile.CanClose(); }
  void Close() override { FTreeFile.Close(); }
  bool HasFileName() override { return FTreeFile.HasFileName(); }
  void Save() override { FTreeFile.Save(); }
  bool CanSaveAs() override { return FTreeFile.CanSaveAs(); }
  void SaveAs(const String& AFileName) override { FTreeFile.SaveAs(AFileName); }
  bool IsModified() override { return FTreeFile.IsModified(); }

 private:
  IQXBaseFile& FTreeFile;
  bool FReadOnly = false;
  TQXExplorerNode* FExplNode = nullptr;
  bool FModified = false;
};

}  // namespace Quonix
