// The dialog that imports BDE aliases into a connection definition file: the BDE's databases in a
// grid with a check per row (all checked at first), the choice to overwrite definitions of the
// same name, and the import of the checked aliases when confirmed.
#pragma once

#include <vector>

#include "fDialog.h"

class QCheckBox;
class QPushButton;
class QTableWidget;

namespace Quonix {

class TQXBDESession;

class TfrmImportAliases : public TfrmDialog {
 public:
  TfrmImportAliases();

  // True when the user confirmed with at least one alias checked; the import then ran. A null
  // session reads the BDE configuration export the settings or the environment name.
  static bool Execute(const String& AConnectionDefFileName, bool ABDEOverwriteConnectionDef,
                      TQXBDESession* ASession = nullptr);

  // One unchecked row per entry of the session's database list, then every row checked.
  void LoadAliases(TQXBDESession& ASession);
  // The aliases of the checked rows, in the grid's order.
  std::vector<String> CheckedAliases() const;
  void SetAllChecked(bool AChecked);

  QTableWidget* GetGrid() const { return FGrid; }
  QCheckBox* GetOverwriteBox() const { return FCbOverwrite; }

 private:
  QTableWidget* FGrid;
  QCheckBox* FCbOverwrite;
  QPushButton* FBtnSelectAll;
  QPushButton* FBtnUnselectAll;
};

}  // namespace Quonix
