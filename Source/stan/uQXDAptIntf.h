// Shared declarations of the data adapter.
#pragma once

#include "uQXStanIntf.h"

namespace Quonix {

// What reconciliation of a failed cached update does with the row.
QX_ENUM(TQXDAptReconcileAction, raSkip, raAbort, raMerge, raCorrect, raCancel, raRefresh)

}  // namespace Quonix
