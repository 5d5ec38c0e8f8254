/*
 * Limits the dialog's window frame to a title and close button.
 */
#include "fDialog.h"

namespace Quonix {

TfrmDialog::TfrmDialog(const String& AName) : TfrmQXGUIxFormsOptsBase(AName) {
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
}

}  // namespace Quonix
