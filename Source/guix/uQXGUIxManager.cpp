#include "uQXGUIxManager.h"

#include "uQXStanUtil.h"

namespace Quonix {

bool TQXGUIxObject::ClassIsFactoryEnabled(const String& AFactoryProvider, const String& ARequestedProvider) {
  String requested;
  if (QXIsDesignTime())
    requested = u"Forms";
  else if (ARequestedProvider.empty())
    requested = FQXGUIxProvider;
  else
    requested = ARequestedProvider;
  return QXCompareText(AFactoryProvider, requested) == 0;
}

}  // namespace Quonix
