// The dialog that makes a connection definition BDE compatible: whether BCD and integers are
// enabled, then the BDE's map rules appended to the definition when confirmed.
#pragma once

#include "fDialog.h"
#include "uQXStanIntf.h"

class QCheckBox;

namespace Quonix {

class TfrmMakeBDECompatible : public TfrmDialog {
 public:
  TfrmMakeBDECompatible();

  // True when the user confirmed; the rules were then added to the definition.
  static bool Execute(IQXStanConnectionDef* AConnectionDef, bool ABDEEnableBCD, bool ABDEEnableIntegers);

  QCheckBox* GetEnableBCDBox() const { return FCbEnableBCD; }
  QCheckBox* GetEnableIntegersBox() const { return FCbEnableIntegers; }

 private:
  QCheckBox* FCbEnableBCD;
  QCheckBox* FCbEnableIntegers;
};

}  // namespace Quonix
