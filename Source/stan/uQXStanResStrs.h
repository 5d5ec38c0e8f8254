// The message table: every text the library shows for its own errors and in its dialogs.
#pragma once

#include "RtlTypes.h"

namespace Quonix {

// Hints appended to the missing-factory message.
inline constexpr const char16_t* S_QX_StanHowToReg =
    u".\r\nTo register it, you can drop component [%s] into your project";
inline constexpr const char16_t* S_QX_StanHowToInc =
    u".\r\nTo register it, you can include unit [%s] into your project";

}  // namespace Quonix
