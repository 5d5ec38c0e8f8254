// Database events: names split into slices of 15, posts from a second attachment counted per
// name, the silent first delivery, registering again after a cancel, and unregistering while
// posts keep arriving (no delivery after Cancel; under the sanitizers nothing touches a freed
// slice).
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "../../stan/uQXStanTestDoubles_fixture.h"
#include "uQXPhysIB_fixture.h"

namespace QuonixTest {
namespace {

// What OnFired reported, by event name, collected from the client's thread.
class TEventLog {
 public:
  // ABase is the position of the slice's first name in the whole list, and ACounts has one entry
  // for each name of that slice only. With ABase 15 the slice is 15 / 15 = 1, and ACounts[1]
  // belongs to name 16, "E16". The handlers run on the client's thread, so they share the lock
  // with the readers below.
  void Attach(TIBEvents& AEvents) {
    AEvents.SetOnFired([this](TIBEvents* AEv, int ABase, const ISC_ULONG* ACounts) {
      std::lock_guard lock(FLock);
      ++FDeliveries;
      for (int i = 0; i < AEv->GetSlice(ABase / TIBEventSlice::C_MaxNames)->GetCount(); ++i)
        if (ACounts[i] != 0) FCounts[Utf8Encode(AEv->GetNames()->GetStrings(ABase + i))] += ACounts[i];
      FChanged.notify_all();
    });
    AEvents.SetOnFailed([this](TIBEvents*, std::exception_ptr) {
      std::lock_guard lock(FLock);
      ++FFailures;
    });
  }
  // Waits (generously) until the counts are at least AWanted; answers the counts then.
  std::map<std::string, unsigned> WaitFor(const std::map<std::string, unsigned>& AWanted) {
    // A timeout is not reported here; the counts come back as they are, and the caller's
    // comparison shows what is lacking.
    std::unique_lock lock(FLock);
    FChanged.wait_for(lock, std::chrono::seconds(60), [&] {
      // Looking a name up adds it with 0, so a wanted name that was never heard is in the answer
      // as 0.
      for (const auto& [name, count] : AWanted)
        if (FCounts[name] < count) return false;
      return true;
    });
    return FCounts;
  }
  int Deliveries() {
    std::lock_guard lock(FLock);
    return FDeliveries;
  }
  int Failures() {
    std::lock_guard lock(FLock);
    return FFailures;
  }

 private:
  std::mutex FLock;
  std::condition_variable FChanged;
  std::map<std::string, unsigned> FCounts;
  int FDeliveries = 0;
  int FFailures = 0;
};

class IBEventsTest : public IBWrapperTest {
 protected:
  // The names E0 .. E<ACount - 1>.
  static void Names(TIBEvents& AEvents, int ACount) {
    for (int i = 0; i < ACount; ++i) AEvents.GetNames()->Add(u"E" + IntToStr(i));
  }
  // Posts each name in one committed transaction of APoster.
  void Post(TIBDatabase& APoster, std::initializer_list<const char*> ANames) {
    // A single statement holds all the posts. The server delivers them when the transaction
    // commits, and a name posted twice counts twice.
    std::string block = "EXECUTE BLOCK AS BEGIN";
    for (const char* name : ANames) block += std::string(" POST_EVENT '") + name + "';";
    Run(APoster, {block + " END"});
  }
  // Waits until every slice of AEvents had its first delivery (seen in the trace).
  static void WaitForFirstDeliveries(TRecordingMonitor& AMonitor, int ASlices) {
    // 600 waits of 100 ms, up to a minute. The calls are counted over the whole trace, so tracing
    // must be on and the monitor cleared before Register, or deliveries of an earlier registration
    // would be taken for the new ones.
    for (int i = 0; i < 600; ++i) {
      int counted = 0;
      for (const auto& e : AMonitor.Events()) counted += e.Msg == "isc_event_counts";
      if (counted >= ASlices) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ADD_FAILURE() << "no first delivery";
  }
};

TEST_F(IBEventsTest, PostsAcrossASliceBoundaryReachOnFiredWithTheirCounts) {
  auto listener = Create();
  TIBEnv posterEnv(&IBLib(), nullptr);
  TIBDatabase poster(&posterEnv, nullptr);
  TStringList login;
  Login(login);
  poster.Attach(Paths.back(), &login);

  IPtr<TRecordingMonitor> monitor(new TRecordingMonitor());
  Env->SetMonitor(monitor.Get());
  Env->SetTracing(true);
  TIBEvents events(listener.get(), nullptr);
  Names(events, 17);
  TEventLog log;
  log.Attach(events);
  // Splits the names into slices, so they have to be added before it: 17 names make one slice of
  // 15 and one of 2.
  events.Allocate();
  ASSERT_EQ(events.GetSliceCount(), 2);
  EXPECT_EQ(events.GetSlice(0)->GetBaseIndex(), 0);
  EXPECT_EQ(events.GetSlice(0)->GetCount(), 15);
  EXPECT_EQ(events.GetSlice(1)->GetBaseIndex(), 15);
  EXPECT_EQ(events.GetSlice(1)->GetCount(), 2);

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "first registration" : "registered again after Cancel");
    monitor->Clear();
    const int seen = log.Deliveries();
    events.Register();
    // The first delivery after registering only takes the counts so far, the earlier posts too.
    WaitForFirstDeliveries(*monitor, 2);
    // The first delivery was seen in the trace but must not have reached OnFired.
    EXPECT_EQ(log.Deliveries(), seen);
    Post(poster, {"E0", "E14", "E15", "E16", "E16"});
    // The log is not reset between the rounds, so its totals grow: the second round expects 2 for
    // E0 and 4 for E16.
    const unsigned n = round + 1;
    const auto counts = log.WaitFor({{"E0", n}, {"E14", n}, {"E15", n}, {"E16", 2 * n}});
    // WaitFor asks for at least these counts; the exact comparison also finds surplus ones. It
    // shows as well that E1, posted after the first round's Cancel, is not reported by the second
    // registration.
    EXPECT_EQ(counts, (std::map<std::string, unsigned>{{"E0", n}, {"E14", n}, {"E15", n}, {"E16", 2 * n}}));
    events.Cancel();
    for (int i = 0; i < events.GetSliceCount(); ++i) EXPECT_EQ(events.GetSlice(i)->GetEventsID(), 0);
    // Posted while nobody listens: never reported.
    Post(poster, {"E1"});
  }
  EXPECT_EQ(log.Failures(), 0);
  Env->SetTracing(false);
}

TEST_F(IBEventsTest, UnregisteringWhilePostsArriveLeavesNoLateDelivery) {
  auto listener = Create();
  // Copied before the thread starts, so that the thread does not read the fixture's list.
  const String path = Paths.back();
  std::atomic<bool> stop{false};
  std::atomic<bool> cancelled{false};
  std::atomic<int> late{0};
  std::atomic<int> fired{0};
  // The poster has an environment and an attachment of its own, made and used on this thread, and
  // posts without a pause so that each round cancels amid arriving events.
  std::thread posting([&] {
    TIBEnv env(&IBLib(), nullptr);
    TIBDatabase poster(&env, nullptr);
    TStringList login;
    Login(login);
    poster.Attach(path, &login);
    while (!stop) Post(poster, {"E0", "E20"});
  });
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    cancelled = false;
    const int before = fired;
    {
      TIBEvents events(listener.get(), nullptr);
      // 21 names make two slices, with E0 in the first and E20 in the second, so both have a
      // delivery to give up.
      Names(events, 21);
      events.SetOnFired([&](TIBEvents*, int, const ISC_ULONG*) {
        if (cancelled) ++late;
        ++fired;
      });
      events.Allocate();
      events.Register();
      // Waits up to 6000 times 10 ms for two deliveries in this round, so that Cancel meets a
      // registration that is in use.
      for (int i = 0; i < 6000 && fired < before + 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      EXPECT_GE(fired, before + 2) << "posts were heard";
      if (round % 2 == 0) {
        events.Cancel();
        // Set only once Cancel has returned: a delivery still running during the call is allowed,
        // one that starts afterwards is late.
        cancelled = true;
        events.Release();
      } else {
        // Destroying cancels and releases.
        cancelled = false;
      }
    }
    // In the odd rounds the flag is set here, when the destructor has finished.
    cancelled = true;
    // Gives a late delivery time to show up before it is counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(late, 0);
  }
  // The thread finishes the post it is in and leaves its loop. It has to be joined while the flag
  // and the path it uses still exist.
  stop = true;
  posting.join();
}

TEST_F(IBEventsTest, AHandlerThatThrowsIsHandedToTheOwnerAndListeningGoesOn) {
  auto listener = Create();
  TIBEnv posterEnv(&IBLib(), nullptr);
  TIBDatabase poster(&posterEnv, nullptr);
  TStringList login;
  Login(login);
  poster.Attach(Paths.back(), &login);
  IPtr<TRecordingMonitor> monitor(new TRecordingMonitor());
  Env->SetMonitor(monitor.Get());
  Env->SetTracing(true);

  TIBEvents events(listener.get(), nullptr);
  Names(events, 1);
  std::mutex lock;
  std::condition_variable changed;
  int fired = 0;
  std::vector<std::string> failures;
  events.SetOnFired([&](TIBEvents*, int, const ISC_ULONG*) {
    std::lock_guard guard(lock);
    // Counted and announced before the throw, so the wait for the first post ends although its
    // handler fails.
    ++fired;
    changed.notify_all();
    if (fired == 1) throw std::runtime_error("handler failed");
  });
  // Takes the same mutex as the handler, whose guard is released when the exception leaves it.
  events.SetOnFailed([&](TIBEvents*, std::exception_ptr AError) {
    std::lock_guard guard(lock);
    try {
      std::rethrow_exception(AError);
    } catch (const std::exception& e) {
      failures.push_back(e.what());
    }
  });
  events.Allocate();
  events.Register();
  WaitForFirstDeliveries(*monitor, 1);
  Env->SetTracing(false);
  // One post at a time, each awaited before the next. Hearing the second shows that the slice was
  // registered again after the handler had thrown.
  for (int post = 1; post <= 2; ++post) {
    Post(poster, {"E0"});
    std::unique_lock wait(lock);
    changed.wait_for(wait, std::chrono::seconds(60), [&] { return fired >= post; });
    EXPECT_EQ(fired, post);
  }
  std::lock_guard guard(lock);
  // Exactly one entry: the second call did not throw, and the first failure is handed over once.
  EXPECT_EQ(failures, std::vector<std::string>{"handler failed"});
}

}  // namespace
}  // namespace QuonixTest
