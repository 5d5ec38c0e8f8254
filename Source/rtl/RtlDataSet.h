// The dataset base and the dataset family's error routine. For now the dataset is what the
// foundation reads of it: a component whose state tells whether it is being designed. The
// components extend it with the dataset engine.
#pragma once

#include "RtlClasses.h"
#include "RtlFormat.h"

namespace Quonix {

class TDataSet : public TComponent {
  QX_COMPONENT_CLASS(TDataSet, TComponent)
 public:
  explicit TDataSet(TComponent* AOwner = nullptr) : TComponent(AOwner) {}
};

// Raises EDatabaseError with the message, prefixed with "<name>: " when the component has a name.
[[noreturn]] void DatabaseError(const String& AMessage, const TComponent* AComponent = nullptr);
[[noreturn]] void DatabaseErrorFmt(StringView AMessage, TVarRecList AArgs, const TComponent* AComponent = nullptr);

}  // namespace Quonix
