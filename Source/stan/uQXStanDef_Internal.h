// Error codes and the error routine shared by the source files of uQXStanDef; not for other units.
#pragma once

#include "RtlFormat.h"

namespace Quonix::detail {

constexpr int C_DefErrCircular = 250;
constexpr int C_DefErrRO = 251;
constexpr int C_DefErrCantMakePers = 252;
constexpr int C_DefErrAlreadyLoaded = 253;
constexpr int C_DefErrNotExists = 254;
constexpr int C_DefErrDupName = 255;
constexpr int C_DefErrRawValueUnsafe = 256;

// Raises the definitions' error ACode (layer "Stan", object "Def").
[[noreturn]] void DefError(int ACode, TVarRecList AArgs = {});

}  // namespace Quonix::detail
