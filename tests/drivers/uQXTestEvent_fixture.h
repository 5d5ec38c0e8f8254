// An event handler for the driver tests' alerters: it keeps what it is given, from any thread.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "RtlThread.h"
#include "uQXPhysIntf.h"

namespace QuonixTest {

// Keeps every event as "<name>|<value>".
class TQXTestEventLog : public Quonix::TInterfacedObject, public Quonix::IQXPhysEventHandler {
  QX_CLASS(TQXTestEventLog, Quonix::TInterfacedObject)
  QX_INTERFACES(Quonix::TInterfacedObject, Quonix::IQXPhysEventHandler)
 public:
  void HandleEvent(const Quonix::String& AEventName, const Quonix::Variant& AParams) override {
    std::lock_guard lock(FLock);
    FEvents.push_back(Quonix::Utf8Encode(AEventName) + "|" + Quonix::Utf8Encode(Quonix::VarToStr(AParams)));
  }
  void HandleTimeout(bool&) override {}
  // The events once there are at least ACount (or after a generous wait).
  std::vector<std::string> WaitFor(size_t ACount) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      {
        std::lock_guard lock(FLock);
        if (FEvents.size() >= ACount || std::chrono::steady_clock::now() > deadline) return FEvents;
      }
      Quonix::CheckSynchronize(5);
    }
  }
  std::vector<std::string> Events() {
    std::lock_guard lock(FLock);
    return FEvents;
  }

 private:
  std::mutex FLock;
  std::vector<std::string> FEvents;
};

}  // namespace QuonixTest
