// Clocks: one 64-bit monotonic millisecond tick that never wraps (tests may replace its source)
// and a high-resolution counter.
#pragma once

#include <cstdint>

namespace Quonix {

using TTickSource = uint64_t (*)();

// Milliseconds of CLOCK_MONOTONIC, or of the installed test source.
uint64_t GetTickCount64Ms();
// The same clock as of its last scheduler tick (CLOCK_MONOTONIC_COARSE): never ahead of
// GetTickCount64Ms, behind it by a few ms at most, and several times cheaper to read. For time
// stamps that only age (idle items), not for waits. The test source replaces it too.
uint64_t GetCoarseTickCount64Ms();
// Installs a tick source for tests (nullptr restores the clock); answers the previous one.
TTickSource SetTickSourceForTesting(TTickSource source);

// Nanoseconds of CLOCK_MONOTONIC_RAW: for measuring short intervals.
uint64_t PerformanceCounterNs();

}  // namespace Quonix
