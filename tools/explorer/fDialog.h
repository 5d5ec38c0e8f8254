// The base of the explorer's own dialogs: the library's dialog base (title strip with a prompt,
// OK and Cancel, the window's state in the settings section named by the form) as a fixed-size
// dialog without the window's minimise, maximise and help buttons.
#pragma once

#include "uQXGUIxFormsfOptsBase.h"

namespace Quonix {

class TfrmDialog : public TfrmQXGUIxFormsOptsBase {
 public:
  explicit TfrmDialog(const String& AName = u"frmDialog");
};

}  // namespace Quonix
