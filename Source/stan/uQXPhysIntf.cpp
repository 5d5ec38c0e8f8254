/*
 * Turns fetch options into the parts of a row to fill, and obtains the driver manager from the
 * interface factory.
 */
#include "uQXPhysIntf.h"

#include "uQXStanFactory.h"

namespace Quonix {

TQXPhysFillRowOptions QXGetFillRowOptions(const TQXFetchOptions* AOptions) {
  using O = TQXPhysFillRowOption;
  if (!AOptions) return TQXPhysFillRowOptions{O::foBlobs, O::foDetails, O::foData};
  // Data is filled whatever the items hold: fiBlobs alone gives foData and foBlobs, without
  // foDetails.
  TQXPhysFillRowOptions result{O::foData};
  const TQXFetchItems items = AOptions->GetItems();
  if (items.Contains(TQXFetchItem::fiBlobs)) result.Include(O::foBlobs);
  if (items.Contains(TQXFetchItem::fiDetails)) result.Include(O::foDetails);
  return result;
}

IPtr<IQXPhysManager> QXPhysManager() {
  IPtr<IQXPhysManager> manager;
  // The true argument makes an unregistered manager raise here rather than come back as nil.
  QXCreateInterface(manager, true);
  return manager;
}

}  // namespace Quonix
