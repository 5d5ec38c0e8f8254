// The environment of the client-library wrappers: tracing.
#include "uQXPhysWrapperBase.h"

namespace Quonix {

void TQXPhysWrapperEnv::Trace(const String& AMsg, TVarRecList AArgs) {
  Trace(TQXMoniEventKind::ekVendor, TQXMoniEventStep::esProgress, AMsg, AArgs);
}

void TQXPhysWrapperEnv::Trace(TQXMoniEventKind AKind, TQXMoniEventStep AStep, const String& AMsg, TVarRecList AArgs) {
  if (GetTracing()) FMonitor->Notify(AKind, AStep, FOwningObj, AMsg, AArgs);
}

}  // namespace Quonix
