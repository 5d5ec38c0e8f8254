// Process-wide state shared by the source files of uQXStanUtil; not for other units.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include "uQXStanUtil.h"

namespace Quonix::detail {

class TQXTimerPoolBase;

struct TQXUtilState {
  // The unit's lock: creation of the timer pool, the expansion cache, the machine-type cache.
  TCriticalSection Lock;
  std::map<String, String> ExpandCache;  // upper-case name -> value
  String MachineTypeFile;
  int MachineType = 0;
  TThread* TimerPool = nullptr;
  // The live worker threads; a lock of its own.
  std::mutex WorkersLock;
  std::vector<TQXThread*> Workers;
};

// Null before the unit's start-up and after its shut-down.
extern std::atomic<TQXUtilState*> GQXUtilState;

void QXShutdownTimerPool();

}  // namespace Quonix::detail
