/*
 * Registers a frame with the explorer manager for exactly as long as it lives.
 */
#include "fBaseFrame.h"

namespace Quonix {

TfrmBase::TfrmBase(QWidget* AParent) : QWidget(AParent) { QXExplorerManager().RegisterFrame(this); }

TfrmBase::~TfrmBase() { QXExplorerManager().UnregisterFrame(this); }

}  // namespace Quonix
