// The expression function library: mathematics, text, dates and intervals, conversions,
// conditionals, a regular-expression match, and the data source's row number, database and user,
// registered in the process-wide expression registry next to the base functions.
#pragma once

#include <cstdint>

namespace Quonix {

// The longest text (in UTF-16 code units) a function of the library builds from counts taken
// from its arguments; beyond it the call fails with error 118.
constexpr int64_t CQXExprMaxTextLength = int64_t{1} << 24;

// Start-up: seeds the random generator once and registers the functions and synonyms in their
// fixed order. The finalization removes nothing.
void QXStanExprFuncsInitialize();

}  // namespace Quonix
