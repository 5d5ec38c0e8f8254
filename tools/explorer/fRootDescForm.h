// The property page of the root node: the connection definition file, the driver configuration
// file, and whether both are to be the workstation's defaults.
#pragma once

#include "fBaseDesc.h"

namespace Quonix {

class QXVerticalGrid;
class TQXRootNode;

class TfrmRootDesc : public TfrmBaseDesc {
 public:
  explicit TfrmRootDesc(IQXBaseFile& ATreeFile, QWidget* AParent = nullptr);

  QXVerticalGrid* GetSettingsGrid() const { return FSettings; }

  // Fills the rows from the node. Without a connection definition file name it resets the page
  // to the default files, applies and opens them, and warns that a new file will be made.
  void LoadData() override;
  void SaveData() override;
  void ResetPageData() override;
  void UpdateReadOnly() override;

 private:
  TQXRootNode* Node() const;
  void SettingsChanged(const String& ARow);
  // Either ellipsis button: the file chosen goes into its row.
  void FileButtonClick(const String& ARow);
  QXVerticalGrid* FSettings;
};

}  // namespace Quonix
