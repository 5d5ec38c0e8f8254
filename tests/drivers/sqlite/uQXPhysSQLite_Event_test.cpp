// SQLite database events: POST_EVENT from statements and triggers reaches the listening alerters
// of the same connection object only, Signal quotes what it sends, and the handler runs in the
// event thread or, synchronised, in the main thread.
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "RtlThread.h"
#include "uQXPhysSQLite_Event.h"
#include "uQXPhysSQLite_Service_fixture.h"

namespace QuonixTest {
namespace {

// Keeps every event as "<name>(<param>|<param>...) main|worker".
class TEventLog : public TInterfacedObject, public IQXPhysEventHandler {
  QX_CLASS(TEventLog, TInterfacedObject)
  QX_INTERFACES(TInterfacedObject, IQXPhysEventHandler)
 public:
  void HandleEvent(const String& AEventName, const Variant& AParams) override {
    std::string text = Utf8Encode(AEventName) + "(";
    if (VarIsArray(AParams))
      for (int i = VarArrayLowBound(AParams, 1); i <= VarArrayHighBound(AParams, 1); ++i)
        text += (i > 0 ? "|" : "") + Utf8Encode(VarToStr(VarArrayGet(AParams, i)));
    else
      text += AParams.IsEmpty() ? "unassigned" : "?";
    text += IsMainThread() ? ") main" : ") worker";
    std::lock_guard lock(FLock);
    FEvents.push_back(text);
  }
  void HandleTimeout(bool&) override {}

  // The events so far, once there are at least ACount (or after patience ran out), pumping the
  // main-thread queue meanwhile.
  std::vector<std::string> Wait(size_t ACount) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Count() < ACount && std::chrono::steady_clock::now() < deadline) CheckSynchronize(1);
    std::lock_guard lock(FLock);
    return FEvents;
  }

 private:
  size_t Count() {
    std::lock_guard lock(FLock);
    return FEvents.size();
  }
  std::mutex FLock;
  std::vector<std::string> FEvents;
};

using Events = std::vector<std::string>;

class SQLiteEventTest : public SQLiteServiceTest {
 protected:
  // A registered alerter of AConn listening for ANames, with its own log.
  struct TListener {
    IPtr<IQXPhysEventAlerter> Alerter;
    IPtr<TEventLog> Log{new TEventLog()};
    ~TListener() {
      if (Alerter) Alerter->SetHandler(nullptr);
    }
  };
  std::unique_ptr<TListener> Listen(const IPtr<IQXPhysConnection>& AConn, const char16_t* ANames, bool ASync = false) {
    auto l = std::make_unique<TListener>();
    AConn->CreateEvent(String(), l->Alerter);
    l->Alerter->GetOptions()->SetSynchronize(ASync);
    l->Alerter->SetHandler(l->Log.Get());
    l->Alerter->GetNames()->SetCommaText(ANames);
    l->Alerter->Register();
    return l;
  }
  String File() const { return Dir.File("events.db"); }
};

TEST_F(SQLiteEventTest, TriggerReachesEveryListenerOfItsConnectionOnly) {
  IPtr<IQXPhysConnection> conn = Connect(File());
  IPtr<IQXPhysConnection> other = Connect(File());
  Exec(DB(conn),
       u"CREATE TABLE t(x); CREATE TRIGGER tr AFTER INSERT ON t BEGIN SELECT POST_EVENT('Changed', NEW.x, 'two'); END");
  auto first = Listen(conn, u"changed");  // names compare without case
  auto second = Listen(conn, u"Other,Changed");
  auto elsewhere = Listen(other, u"Changed");
  auto deaf = Listen(conn, u"Other");

  Exec(DB(conn), u"INSERT INTO t VALUES (1)");
  EXPECT_EQ(first->Log->Wait(1), (Events{"Changed(1|two) worker"}));
  EXPECT_EQ(second->Log->Wait(1), (Events{"Changed(1|two) worker"}));
  // The other connection's own insert is the first event its alerter sees.
  Exec(DB(other), u"INSERT INTO t VALUES (2)");
  EXPECT_EQ(elsewhere->Log->Wait(1), (Events{"Changed(2|two) worker"}));
  EXPECT_EQ(first->Log->Wait(1), (Events{"Changed(1|two) worker"}));
  EXPECT_EQ(deaf->Log->Wait(0), Events{});
}

TEST_F(SQLiteEventTest, CallsAndSignals) {
  IPtr<IQXPhysConnection> conn = Connect(File());
  auto l = Listen(conn, u"E,it's");
  // A name nobody listens for does nothing; the call's value is null.
  EXPECT_EQ(QueryText(DB(conn), u"SELECT POST_EVENT('nobody', 1) IS NULL"), "1");
  EXPECT_EQ(QueryText(DB(conn), u"SELECT POST_EVENT('E') IS NULL"), "1");
  EXPECT_EQ(RaisedCode([&] { QueryText(DB(conn), u"SELECT POST_EVENT('E', 1, 2, 3, 4, 5)"); }), "1600/1");
  QueryText(DB(conn), u"SELECT POST_EVENT('E', 1, 2.5, NULL, x'41')");
  l->Alerter->Signal(u"it's", u"o'k); SELECT POST_EVENT('E'");
  l->Alerter->Signal(u"E", Variant());
  EXPECT_EQ(l->Log->Wait(4), (Events{"E(unassigned) worker", "E(1|2.5||A) worker",
                                     "it's(o'k); SELECT POST_EVENT('E') worker", "E(unassigned) worker"}));
}

TEST_F(SQLiteEventTest, HandlerRunsInTheEventThreadOrSynchronisedInTheMainThread) {
  struct Case {
    bool Synchronize;
    const char* Thread;
  };
  for (const Case& c : {Case{false, "worker"}, Case{true, "main"}}) {
    SCOPED_TRACE(c.Synchronize);
    SetMainThreadPump(c.Synchronize);
    {
      IPtr<IQXPhysConnection> conn = Connect(File());
      auto l = Listen(conn, u"E", c.Synchronize);
      l->Alerter->Signal(u"E", 1);
      EXPECT_EQ(l->Log->Wait(1), (Events{std::string("E(1) ") + c.Thread}));
      l->Alerter->Unregister();
    }
    while (CheckSynchronize(0)) {
    }
    SetMainThreadPump(false);
  }
}

// The owner changes what an alerter listens for while another thread's statements post.
TEST_F(SQLiteEventTest, NamesChangeWhileAnotherThreadPosts) {
  IPtr<IQXPhysConnection> conn = Connect(File());
  auto l = Listen(conn, u"E");
  std::atomic<bool> done{false};
  std::atomic<int> failures{0};
  std::thread poster([&] {
    try {
      while (!done) QueryText(DB(conn), u"SELECT POST_EVENT('E'), POST_EVENT('F')");
    } catch (const Exception& e) {
      ADD_FAILURE() << Utf8Encode(e.ClassName()) << ": " << Utf8Encode(e.GetMessage());
      ++failures;
    }
  });
  for (int round = 0; round < 100; ++round) {
    l->Alerter->GetNames()->Add(u"N" + IntToStr(round));
    l->Alerter->GetNames()->SetCommaText(round % 2 ? u"E" : u"F,G");
    l->Alerter->Register();
  }
  done = true;
  poster.join();
  EXPECT_EQ(failures, 0);
  // The names the alerter registered last are the ones it hears. Events the loop posted may still be
  // on their way, so the check waits for G and asks only that a name never registered stays unheard.
  const size_t before = l->Log->Wait(0).size();
  l->Alerter->Unregister();
  l->Alerter->GetNames()->SetCommaText(u"G");
  l->Alerter->Register();
  QueryText(DB(conn), u"SELECT POST_EVENT('X'), POST_EVENT('G')");
  Events events;
  for (size_t want = before + 1; want < before + 1000; ++want) {
    events = l->Log->Wait(want);
    if (events.size() < want || events.back() == "G(unassigned) worker") break;
  }
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), "G(unassigned) worker");
  for (size_t i = before; i < events.size(); ++i) EXPECT_NE(events[i].rfind("X(", 0), 0u) << events[i];
}

// The last reference to an alerter let go while its handler runs: by another thread, which waits
// for the delivery; by the handler itself (also after unregistering it), in the event thread or
// synchronised in the main thread, where the alerter cannot stop or wait for the thread that runs
// the delivery (the process ended with a thread joining itself). Either way the delivery ends
// whole and nothing comes after it.
TEST_F(SQLiteEventTest, AnAlerterLetGoWhileItDeliversEndsTheDeliveryFirst) {
  // Holds the alerter's last reference; the handler lets it go when told so.
  class TLetGo : public TInterfacedObject, public IQXPhysEventHandler {
    QX_CLASS(TLetGo, TInterfacedObject)
    QX_INTERFACES(TInterfacedObject, IQXPhysEventHandler)
   public:
    IPtr<IQXPhysEventAlerter> Alerter;
    bool FromHandler = false, UnregisterFirst = false;
    std::atomic<int> Inside{0}, Done{0};
    void HandleEvent(const String&, const Variant&) override {
      ++Inside;
      if (UnregisterFirst) Alerter->Unregister();
      if (FromHandler)
        Alerter = nullptr;
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the other thread lets go meanwhile
      ++Done;
    }
    void HandleTimeout(bool&) override {}
  };
  enum class TBy { byOtherThread, byHandler, bySynchronisedHandler, byHandlerAfterUnregistering };
  IPtr<IQXPhysConnection> conn = Connect(File());
  for (TBy by : {TBy::byOtherThread, TBy::byHandler, TBy::bySynchronisedHandler, TBy::byHandlerAfterUnregistering}) {
    const bool sync = by == TBy::bySynchronisedHandler;
    SetMainThreadPump(sync);
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(testing::Message() << static_cast<int>(by) << " " << round);
      IPtr<TLetGo> handler(new TLetGo());
      handler->FromHandler = by != TBy::byOtherThread;
      handler->UnregisterFirst = by == TBy::byHandlerAfterUnregistering;
      conn->CreateEvent(String(), handler->Alerter);
      handler->Alerter->GetOptions()->SetSynchronize(sync);
      handler->Alerter->SetHandler(handler.Get());
      handler->Alerter->GetNames()->SetCommaText(u"E");
      handler->Alerter->Register();
      QueryText(DB(conn), u"SELECT POST_EVENT('E')");
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (handler->Inside == 0 && std::chrono::steady_clock::now() < deadline) CheckSynchronize(1);
      ASSERT_EQ(handler->Inside.load(), 1);
      if (by == TBy::byOtherThread) {
        std::thread other([&] { handler->Alerter = nullptr; });
        other.join();
        EXPECT_EQ(handler->Done.load(), 1) << "the delivery under way ended before the alerter went";
      }
      while (handler->Done == 0 && std::chrono::steady_clock::now() < deadline) CheckSynchronize(1);
      EXPECT_EQ(handler->Done.load(), 1);
      QueryText(DB(conn), u"SELECT POST_EVENT('E')");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      CheckSynchronize(1);
      EXPECT_EQ(handler->Inside.load(), 1) << "nothing delivered after the alerter went";
    }
    while (CheckSynchronize(0)) {
    }
    SetMainThreadPump(false);
  }
}

}  // namespace
}  // namespace QuonixTest
