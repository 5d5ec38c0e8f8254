// The drivers the executor carries: one link component of each driver of the build's list
// (tools/executor/CMakeLists.txt), placed for the program's whole run.
#pragma once

#include <vector>

#include "QXExecutorDriverList.h"

namespace Quonix {

class TQXExecutorDrivers {
 public:
  TQXExecutorDrivers() = default;
  TQXExecutorDrivers(const TQXExecutorDrivers&) = delete;
  TQXExecutorDrivers& operator=(const TQXExecutorDrivers&) = delete;

  // The placed links, in the list's order.
  std::vector<TQXPhysDriverLink*> GetLinks() {
#define QX_EXECUTOR_DRIVER_ADDRESS(T) &F##T,
    return {QX_EXECUTOR_DRIVER_LINKS(QX_EXECUTOR_DRIVER_ADDRESS)};
#undef QX_EXECUTOR_DRIVER_ADDRESS
  }

 private:
#define QX_EXECUTOR_DRIVER_MEMBER(T) T F##T;
  QX_EXECUTOR_DRIVER_LINKS(QX_EXECUTOR_DRIVER_MEMBER)
#undef QX_EXECUTOR_DRIVER_MEMBER
};

}  // namespace Quonix
