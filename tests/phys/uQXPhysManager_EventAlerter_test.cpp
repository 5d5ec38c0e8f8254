// The event alerter base: registration around the event thread, delivery in the event thread or
// the main thread, name changes, the idle timeout, failures, and unregistering while events
// arrive.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "uQXPhysManager.h"
#include "uQXPhysTestDriver.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

using ES = TQXPhysEventAlerterState;
using Lines = std::vector<String>;

// How long a test waits for something another thread does before it fails.
constexpr auto C_Patience = std::chrono::seconds(10);

// Runs the main-thread queue until APred holds (or patience runs out); answers APred.
template <class F>
bool PumpUntil(F&& APred) {
  const auto deadline = std::chrono::steady_clock::now() + C_Patience;
  while (!APred() && std::chrono::steady_clock::now() < deadline) CheckSynchronize(1);
  return APred();
}

// Declares that this (main) thread pumps the queue, for the life of the object.
struct TPumpScope {
  explicit TPumpScope(bool APumps) { SetMainThreadPump(APumps); }
  ~TPumpScope() {
    while (CheckSynchronize(0)) {
    }
    SetMainThreadPump(false);
  }
};

// Records events as "<name>=<argument> main|worker"; answers timeouts with Continue.
class TTestEventHandler : public TInterfacedObject, public IQXPhysEventHandler {
  QX_CLASS(TTestEventHandler, TInterfacedObject)
  QX_INTERFACES(TInterfacedObject, IQXPhysEventHandler)
 public:
  std::atomic<bool> Continue{true};
  std::atomic<int> Timeouts{0};
  std::atomic<int> Count{0};
  // Called with each event, in the thread that delivers it.
  std::function<void()> OnEvent;

  void HandleEvent(const String& AEventName, const Variant& AArgument) override {
    if (OnEvent) OnEvent();
    std::lock_guard lock(FLock);
    FEvents.push_back(AEventName + u"=" + VarToStr(AArgument) + (IsMainThread() ? u" main" : u" worker"));
    ++Count;
  }
  void HandleTimeout(bool& AContinue) override {
    ++Timeouts;
    AContinue = Continue;
  }
  Lines Events() {
    std::lock_guard lock(FLock);
    return FEvents;
  }

 private:
  std::mutex FLock;
  Lines FEvents;
};

// An open connection of the fake driver with event support and one alerter of kind "Events"
// listening to A and B through a recording handler.
struct TAlerterEnv {
  TTestManagerScope Scope;
  IPtr<IQXPhysConnection> Conn;
  IPtr<IQXPhysEventAlerter> Alerter;
  IPtr<TTestEventHandler> Handler{new TTestEventHandler()};

  explicit TAlerterEnv(bool ASynchronize = false) {
    TestDriverScript().SetUpDialect = [](TStubDialect& ADialect) {
      ADialect.EventSupported = true;
      ADialect.EventKinds = u"Events;Other";
    };
    Conn = MakeConnection(Scope, u"DriverID=Test");
    Conn->Open();
    Conn->CreateEvent(String(), Alerter);
    Alerter->GetOptions()->SetSynchronize(ASynchronize);
    Alerter->SetHandler(Handler.Get());
    Alerter->GetNames()->SetCommaText(u"A,B");
    TestDriverScript().TakeLog();
  }
  ~TAlerterEnv() {
    Alerter->SetHandler(nullptr);
    Alerter = nullptr;
  }
  TTestEventAlerter* Obj() const { return static_cast<TTestEventAlerter*>(Alerter.Get()); }
  static Lines Log() { return TestDriverScript().TakeLog(); }
};

}  // namespace

TEST(PhysEventAlerter, RegisterDeliverAndUnregister) {
  struct Case {
    const char* What;
    bool Synchronize;
    bool Pump;
    const char16_t* DeliveredIn;
  };
  const Case cases[] = {
      {"in the event thread", false, false, u"worker"},
      {"synchronised with a pumping main thread", true, true, u"main"},
      {"synchronised without a pump: the calling thread", true, false, u"worker"},
  };
  for (const Case& c : cases) {
    TPumpScope pump(c.Pump);
    TAlerterEnv env(c.Synchronize);
    EXPECT_EQ(env.Alerter->GetKind(), u"Events") << "the dialect's first kind";
    env.Alerter->Register();
    env.Alerter->Register();  // harmless
    EXPECT_EQ(env.Alerter->GetState(), ES::esRegistered) << c.What;
    EXPECT_TRUE(env.Obj()->IsRunning()) << c.What;
    std::thread poster([&] {
      env.Obj()->Post(u"A", 1);
      env.Obj()->Post(u"C", 2);  // not listened to
    });
    env.Alerter->Signal(u"B", 3);
    poster.join();
    EXPECT_TRUE(PumpUntil([&] { return env.Handler->Count >= 2; })) << c.What;
    Lines events = env.Handler->Events();
    std::sort(events.begin(), events.end());
    EXPECT_EQ(events, (Lines{String(u"A=1 ") + c.DeliveredIn, String(u"B=3 ") + c.DeliveredIn})) << c.What;
    env.Alerter->Unregister();
    env.Alerter->Unregister();  // harmless
    EXPECT_EQ(env.Alerter->GetState(), ES::esInactive) << c.What;
    EXPECT_FALSE(env.Obj()->IsRunning()) << c.What;
    EXPECT_EQ(env.Log(), (Lines{u"alloc", u"register A,B", u"signal B", u"unregister", u"release"})) << c.What;
  }
}

TEST(PhysEventAlerter, StateFollowsTheConnectionAndTheNames) {
  TAlerterEnv env;
  IPtr<IQXMoniAdapter> items = IPtr<IQXMoniAdapter>::Query(env.Alerter);
  auto stateItem = [&] {
    String name;
    Variant value;
    TQXMoniAdapterItemKind kind;
    items->GetItem(0, name, value, kind);
    return name + u"=" + VarToStr(value);
  };
  env.Alerter->Register();
  EXPECT_EQ(stateItem(), u"State=Registered");
  env.Alerter->GetNames()->Add(u"C");  // any change unregisters
  EXPECT_EQ(env.Alerter->GetState(), ES::esInactive);
  EXPECT_EQ(stateItem(), u"State=Inactive");
  env.Alerter->Register();
  TStringList names;
  names.Add(u"D");
  env.Alerter->SetNames(&names);
  EXPECT_EQ(env.Alerter->GetState(), ES::esInactive);
  env.Alerter->Register();
  EXPECT_EQ(env.Log(), (Lines{u"alloc", u"register A,B", u"unregister", u"release", u"alloc", u"register A,B,C",
                              u"unregister", u"release", u"alloc", u"register D"}));

  // Closing the connection unregisters; an inactive connection refuses (302).
  env.Conn->Close();
  EXPECT_EQ(env.Alerter->GetState(), ES::esInactive);
  EXPECT_EQ(CatchQX([&] { env.Alerter->Register(); }).Code, 302);
  EXPECT_EQ(CatchQX([&] { env.Alerter->Signal(u"D", 1); }).Code, 302);
}

TEST(PhysEventAlerter, AFailingRegistrationLeavesNoThread) {
  TAlerterEnv env;
  const int threads = QXWorkerThreadCount();
  TestDriverScript().CommandFailures[u"register"] = TTestFailure{0, 1, TQXCommandExceptionKind::ekOther};
  EXPECT_THROW(env.Alerter->Register(), EQXDBEngineException);
  EXPECT_EQ(env.Alerter->GetState(), ES::esInactive);
  EXPECT_FALSE(env.Obj()->IsRunning());
  EXPECT_EQ(QXWorkerThreadCount(), threads);
  EXPECT_EQ(env.Log(), (Lines{u"alloc", u"register A,B", u"release"})) << "nothing to unregister";
  env.Alerter->Register();  // the next one works
  EXPECT_EQ(env.Alerter->GetState(), ES::esRegistered);
}

TEST(PhysEventAlerter, TimeoutAsksTheHandler) {
  struct Case {
    const char* What;
    int Timeout;
    bool Synchronize;
  };
  const Case cases[] = {
      {"in the event thread", 20, false},
      {"synchronised", 20, true},
  };
  for (const Case& c : cases) {
    TPumpScope pump(true);
    TAlerterEnv env(c.Synchronize);
    env.Alerter->GetOptions()->SetTimeout(c.Timeout);
    env.Handler->Continue = false;
    env.Alerter->Register();
    // The handler said stop: the listening ends, the state stays until Unregister.
    EXPECT_TRUE(PumpUntil([&] { return !env.Obj()->IsRunning(); })) << c.What;
    EXPECT_EQ(env.Handler->Timeouts, 1) << c.What;
    EXPECT_EQ(env.Alerter->GetState(), ES::esRegistered) << c.What;
    env.Alerter->Unregister();
    EXPECT_EQ(env.Log(), (Lines{u"alloc", u"register A,B", u"unregister", u"release"})) << c.What;
  }

  // Timeout 0: the thread wakes at its idle timeout, but the handler is not asked.
  TAlerterEnv env;
  env.Obj()->SetIdleTimeout(10);
  env.Alerter->GetOptions()->SetTimeout(0);
  env.Alerter->Register();
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(env.Handler->Timeouts, 0);
  EXPECT_TRUE(env.Obj()->IsRunning());
}

// A synchronised handler needs the connection while a worker unregisters or closes the
// connection: the worker must not hold the connection's lock while it waits for the event thread,
// which waits for the main thread.
TEST(PhysEventAlerter, UnregisterFromAWorkerWhileEventsArrive) {
  for (bool close : {false, true}) {
    TPumpScope pump(true);
    TAlerterEnv env(true);
    env.Handler->OnEvent = [&] { TLockGuard lock(AsTestConnection(env.Conn)->GetConnLock()); };
    env.Alerter->Register();
    std::atomic<bool> stop{false};
    std::thread poster([&] {
      for (int i = 0; !stop; ++i) {
        env.Obj()->Post(u"A", i);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
    EXPECT_TRUE(PumpUntil([&] { return env.Handler->Count >= 5; }));
    std::atomic<bool> done{false};
    std::thread worker([&] {
      close ? env.Conn->Close() : env.Alerter->Unregister();
      done = true;
    });
    EXPECT_TRUE(PumpUntil([&] { return done.load(); })) << (close ? "close" : "unregister");
    worker.join();
    stop = true;
    poster.join();
    EXPECT_EQ(env.Alerter->GetState(), ES::esInactive);
  }

  TPumpScope pump(true);
  TAlerterEnv env(true);
  std::atomic<bool> stop{false};
  // From the main thread too, with a synchronised call pending.
  env.Alerter->Register();
  std::thread poster2([&] {
    for (int i = 0; !stop; ++i) {
      env.Obj()->Post(u"B", i);
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  env.Alerter->Unregister();
  stop = true;
  poster2.join();
  EXPECT_FALSE(env.Obj()->IsRunning());
}

// A driver's wait thread that stops the job (its connection failed) while the event thread is
// busy never waits for that thread: an Unregister may be ending it meanwhile and then joins the
// wait thread. The event thread stops itself once it is free, and Unregister ends.
TEST(PhysEventAlerter, AbortJobFromAWaitThreadDoesNotWaitForTheEventThread) {
  TAlerterEnv env;
  // The handler keeps the event thread busy until released. A flag, not a held mutex: the worker
  // performs its messages under its queue lock, which every post takes, so a mutex held by the
  // posting thread would order the two locks both ways.
  std::atomic<bool> busy{false}, release{false};
  env.Handler->OnEvent = [&] {
    busy = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  env.Alerter->Register();
  env.Obj()->Post(u"A", 1);
  ASSERT_TRUE(PumpUntil([&] { return busy.load(); }));

  std::atomic<bool> stop{false}, aborted{false};
  {
    TQXPhysEventWaitThread waiter(stop, [&] {
      env.Obj()->AbortJob();
      aborted = true;
    });
    EXPECT_TRUE(PumpUntil([&] { return aborted.load(); })) << "the wait thread waited for the event thread";
    release = true;
  }
  EXPECT_TRUE(PumpUntil([&] { return !env.Obj()->IsRunning(); }));
  env.Alerter->Unregister();
  EXPECT_EQ(env.Alerter->GetState(), ES::esInactive);
}
