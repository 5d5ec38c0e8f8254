/*
 * Keeps a property page's read-only flag and calls UpdateReadOnly only when its value changes.
 */
#include "fBaseDesc.h"

namespace Quonix {

TfrmBaseDesc::TfrmBaseDesc(IQXBaseFile& ATreeFile, QWidget* AParent) : TfrmBase(AParent), FTreeFile(ATreeFile) {}

void TfrmBaseDesc::SetReadOnly(bool AValue) {
  if (AValue == FReadOnly) return;
  FReadOnly = AValue;
  UpdateReadOnly();
}

}  // namespace Quonix
