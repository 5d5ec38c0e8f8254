#include "RtlDataSet.h"

#include "RtlExcept.h"

namespace Quonix {

void DatabaseError(const String& AMessage, const TComponent* AComponent) {
  if (AComponent && !AComponent->GetName().empty())
    throw EDatabaseError(Format(u"%s: %s", {AComponent->GetName(), AMessage}));
  throw EDatabaseError(AMessage);
}

void DatabaseErrorFmt(StringView AMessage, TVarRecList AArgs, const TComponent* AComponent) {
  DatabaseError(Format(AMessage, AArgs), AComponent);
}

}  // namespace Quonix
