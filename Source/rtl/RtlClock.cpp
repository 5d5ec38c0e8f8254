/*
 * Reads the POSIX clocks as 64-bit counts; both millisecond ticks first load one shared atomic
 * function pointer and call it instead of the clock when it is set, while the nanosecond counter
 * ignores it.
 */
#include "RtlClock.h"

#include <time.h>

#include <atomic>

namespace Quonix {

namespace {

uint64_t MonotonicMs(clockid_t AClock) {
  timespec ts;
  clock_gettime(AClock, &ts);
  // Seconds and nanoseconds are scaled apart: 2 s and 345678901 ns give 2000 + 345 = 2345, the
  // fraction cut off.
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

std::atomic<TTickSource> GTickSource{nullptr};

}  // namespace

uint64_t GetTickCount64Ms() {
  TTickSource s = GTickSource.load(std::memory_order_acquire);
  return s ? s() : MonotonicMs(CLOCK_MONOTONIC);
}

uint64_t GetCoarseTickCount64Ms() {
  TTickSource s = GTickSource.load(std::memory_order_acquire);
  return s ? s() : MonotonicMs(CLOCK_MONOTONIC_COARSE);
}

TTickSource SetTickSourceForTesting(TTickSource source) { return GTickSource.exchange(source); }

uint64_t PerformanceCounterNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

}  // namespace Quonix
