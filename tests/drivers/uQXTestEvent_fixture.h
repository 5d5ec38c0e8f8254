// What the driver tests' alerters share: an event handler that keeps what it is given, from any
// thread, an error handler that keeps the failures reported, and a busy core to show that
// registering and signalling still end.
#pragma once

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "RtlThread.h"
#include "RtlVariant.h"
#include "uQXPhysIntf.h"

namespace QuonixTest {

// Keeps every event as "<name>|<value>", the value as text or as AShow shows it.
class TQXTestEventLog : public Quonix::TInterfacedObject, public Quonix::IQXPhysEventHandler {
  QX_CLASS(TQXTestEventLog, Quonix::TInterfacedObject)
  QX_INTERFACES(Quonix::TInterfacedObject, Quonix::IQXPhysEventHandler)
 public:
  explicit TQXTestEventLog(std::function<std::string(const Quonix::Variant&)> AShow = nullptr)
      : FShow(std::move(AShow)) {}
  void HandleEvent(const Quonix::String& AEventName, const Quonix::Variant& AParams) override {
    std::lock_guard lock(FLock);
    FEvents.push_back(Quonix::Utf8Encode(AEventName) + "|" +
                      (FShow ? FShow(AParams) : Quonix::Utf8Encode(Quonix::VarToStr(AParams))));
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
  std::function<std::string(const Quonix::Variant&)> FShow;
  std::mutex FLock;
  std::vector<std::string> FEvents;
};

// Hears the failures the connection reports, with the thread each came in.
class TQXTestFailureLog : public Quonix::TInterfacedObject, public Quonix::IQXStanErrorHandler {
  QX_CLASS(TQXTestFailureLog, Quonix::TInterfacedObject)
  QX_INTERFACES(Quonix::TInterfacedObject, Quonix::IQXStanErrorHandler)
 public:
  void HandleException(Quonix::IQXStanObject*, std::unique_ptr<Quonix::Exception>& AException) override {
    std::lock_guard lock(FLock);
    FMessages.push_back(AException ? Quonix::Utf8Encode(AException->GetMessage()) : std::string());
    FThreads.push_back(std::this_thread::get_id());
  }
  // The messages once there is one (or after a generous wait).
  std::vector<std::string> WaitForOne() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      {
        std::lock_guard lock(FLock);
        if (!FMessages.empty() || std::chrono::steady_clock::now() > deadline) return FMessages;
      }
      Quonix::CheckSynchronize(5);
    }
  }
  std::mutex FLock;
  std::vector<std::string> FMessages;
  std::vector<std::thread::id> FThreads;
};

// A busy machine as a caller meets it, for the object's life: the calling thread, and every
// thread it starts from now on (an alerter's event and wait threads), share one core, and
// EndsWithin runs its action there at the lowest priority, so that the action loses every race
// for the core. A thread that gives a lock back and takes it again at once then starves it.
class TQXTestBusyCore {
 public:
  TQXTestBusyCore() {
    ::pthread_getaffinity_np(::pthread_self(), sizeof FOldSet, &FOldSet);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(::sched_getcpu(), &one);
    ::pthread_setaffinity_np(::pthread_self(), sizeof one, &one);
  }
  ~TQXTestBusyCore() { ::pthread_setaffinity_np(::pthread_self(), sizeof FOldSet, &FOldSet); }
  TQXTestBusyCore(const TQXTestBusyCore&) = delete;
  TQXTestBusyCore& operator=(const TQXTestBusyCore&) = delete;

  // Whether AAction ends within ALimit (synchronised calls are served meanwhile); its failure is
  // raised. When it does not, it is still waited for, at normal priority on any core.
  template <class F>
  bool EndsWithin(std::chrono::seconds ALimit, F AAction) {
    std::atomic<pthread_t> actor{};
    std::future<void> done = std::async(std::launch::async, [&] {
      actor = ::pthread_self();
      sched_param param{};
      ::pthread_setschedparam(::pthread_self(), SCHED_IDLE, &param);
      AAction();
    });
    const auto deadline = std::chrono::steady_clock::now() + ALimit;
    bool ended = false;
    while (!(ended = done.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready) &&
           std::chrono::steady_clock::now() < deadline)
      Quonix::CheckSynchronize(10);
    if (!ended) {
      sched_param param{};
      ::pthread_setschedparam(actor.load(), SCHED_OTHER, &param);
      ::pthread_setaffinity_np(actor.load(), sizeof FOldSet, &FOldSet);
    }
    while (done.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) Quonix::CheckSynchronize(10);
    done.get();
    return ended;
  }

 private:
  cpu_set_t FOldSet;
};

}  // namespace QuonixTest
