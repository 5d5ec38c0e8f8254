// General routines of the foundation.
#pragma once

#include "RtlString.h"

namespace Quonix {

// Case-insensitive comparison of names (ASCII letters folded): parameters, macros, definitions,
// columns, options, expression functions and providers compare with it.
int QXCompareText(StringView a, StringView b);

// True when running inside the design environment that hosts the components.
bool QXIsDesignTime();

// A top-most message box with the OK button (the warning icon when `warning` is set); without a
// GUI it goes to standard error. Blocks until closed; answers the box's result.
int QXSystemMessage(const String& caption, const String& text, bool warning);

}  // namespace Quonix
