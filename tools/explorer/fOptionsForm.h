// The dialog that edits the explorer's options: one vertical grid of three categories. Confirming
// saves the options and tells every explorer frame; cancelling changes nothing.
#pragma once

#include "fDialog.h"

namespace Quonix {

class QXVerticalGrid;
class TQXExplorerOptions;

class TfrmOptions : public TfrmDialog {
 public:
  TfrmOptions();

  // The process's dialog (made on first use) over the explorer manager's options; True when the
  // user confirmed.
  static bool Execute();

  QXVerticalGrid* GetGrid() const { return FGrid; }
  // Rows from the options; the options, saved and told, from the rows.
  void Prepare() override;
  void WriteBack() override;

 private:
  TQXExplorerOptions& Options() const;
  QXVerticalGrid* FGrid;
};

}  // namespace Quonix
