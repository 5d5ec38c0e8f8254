// The InterBase/Firebird "Events" alerter on the test server: names beyond one slice, posts of
// another attachment reaching the handler with their counts and only for the names that fired,
// Signal of a name holding a quote, the refusal of Signal on a client of the other product,
// unregistering while posts keep arriving (nothing reaches the handler afterwards), and failures
// inside a delivery reported in the alerter's thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "../uQXTestCode_fixture.h"
#include "../uQXTestEvent_fixture.h"
#include "RtlString.h"
#include "RtlThread.h"
#include "uQXPhysIB_Driver_fixture.h"
#include "uQXPhysIB_Event.h"

namespace QuonixTest {
namespace {

// Keeps every event the handler heard as "<name>|<count>".
class TEventLog : public TInterfacedObject, public IQXPhysEventHandler {
  QX_CLASS(TEventLog, TInterfacedObject)
  QX_INTERFACES(TInterfacedObject, IQXPhysEventHandler)
 public:
  void HandleEvent(const String& AEventName, const Variant& AParams) override {
    std::lock_guard lock(FLock);
    FEvents.push_back(Utf8Encode(AEventName) + "|" + Utf8Encode(VarToStr(AParams)));
  }
  void HandleTimeout(bool&) override {}
  // The events so far, once every one of AWanted is among them (or after patience ran out).
  std::vector<std::string> WaitFor(const std::vector<std::string>& AWanted, int ASeconds = 60) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(ASeconds);
    for (;;) {
      {
        std::lock_guard lock(FLock);
        bool all = true;
        for (const std::string& w : AWanted) all &= std::find(FEvents.begin(), FEvents.end(), w) != FEvents.end();
        if (all || std::chrono::steady_clock::now() > deadline) return FEvents;
      }
      CheckSynchronize(5);
    }
  }
  std::vector<std::string> Events() {
    std::lock_guard lock(FLock);
    return FEvents;
  }
  void Clear() {
    std::lock_guard lock(FLock);
    FEvents.clear();
  }

 private:
  std::mutex FLock;
  std::vector<std::string> FEvents;
};

std::vector<std::string> Sorted(std::vector<std::string> AValues) {
  std::sort(AValues.begin(), AValues.end());
  return AValues;
}

class IBEventTest : public IBDriverTest {
 protected:
  struct TListener {
    IPtr<IQXPhysEventAlerter> Alerter;
    IPtr<TEventLog> Log{new TEventLog()};
    ~TListener() {
      if (Alerter) Alerter->SetHandler(nullptr);
      Alerter = nullptr;
    }
    TQXPhysIBEventAlerter* IB() const {
      return static_cast<TQXPhysIBEventAlerter*>(static_cast<TQXPhysEventAlerter*>(Alerter.Get()));
    }
  };

  void SetUp() override {
    IBDriverTest::SetUp();
    if (HasFatalFailure()) return;
    // The database is made once; the connection the alerters clone neither makes nor drops it.
    Connect().Reset();
    Conn = Connect();
  }
  void TearDown() override {
    if (Conn) Conn->Close();
    Conn = nullptr;
    IBDriverTest::TearDown();
  }

  // ACount event names of the test's own.
  static std::vector<String> Names(int ACount) {
    std::vector<String> result;
    for (int i = 0; i < ACount; ++i) result.push_back(Utf8ToString(QXTestUniqueName("QX_E")));
    return result;
  }
  // A registered alerter of the connection for ANames.
  std::unique_ptr<TListener> Listen(const std::vector<String>& ANames) {
    auto l = std::make_unique<TListener>();
    Conn->CreateEvent(u"events", l->Alerter);
    l->Alerter->SetHandler(l->Log.Get());
    for (const String& name : ANames) l->Alerter->GetNames()->Add(name);
    l->Alerter->Register();
    return l;
  }
  // Each name posted in one committed transaction of an attachment of its own.
  void Post(std::initializer_list<String> ANames) {
    std::string block = "EXECUTE BLOCK AS BEGIN";
    for (const String& name : ANames) {
      std::string literal;
      for (char c : Utf8Encode(name)) literal += c == '\'' ? std::string("''") : std::string(1, c);
      block += " POST_EVENT '" + literal + "';";
    }
    Admin({block + " END"});
  }
  // The first delivery of a registration only takes the counts: posts the first name of each
  // slice until the handler heard them all, then forgets what it heard.
  void Prime(TListener& AListener, const std::vector<String>& ASliceFirsts) {
    std::vector<std::string> wanted;
    for (const String& name : ASliceFirsts) wanted.push_back(Utf8Encode(name) + "|1");
    for (int round = 0; round < 60; ++round) {
      for (const String& name : ASliceFirsts) Post({name});
      const std::vector<std::string> heard = AListener.Log->WaitFor(wanted, 1);
      bool all = true;
      for (const std::string& w : wanted) all &= std::find(heard.begin(), heard.end(), w) != heard.end();
      if (all) {
        AListener.Log->Clear();
        return;
      }
    }
    FAIL() << "the alerter never heard its names";
  }

  IPtr<IQXPhysConnection> Conn;
};

TEST_F(IBEventTest, PostsAcrossSlicesReachTheHandlerWithTheirCountsForTheFiredNamesOnly) {
  const std::vector<String> names = Names(20);
  auto l = Listen(names);
  EXPECT_NE(l->IB()->GetEventConnection(), nullptr);
  EXPECT_NE(l->IB()->GetEventConnection(), static_cast<TQXPhysConnection*>(Conn.Get())) << "a clone carries them";
  ASSERT_NO_FATAL_FAILURE(Prime(*l, {names[0], names[15]}));
  auto heard = [](const String& AName, int ACount) { return Utf8Encode(AName) + "|" + std::to_string(ACount); };
  // Twice in one transaction counts 2; the second slice fires on its own.
  Post({names[3], names[3], names[17]});
  Post({names[19]});
  const std::vector<std::string> wanted = {heard(names[3], 2), heard(names[17], 1), heard(names[19], 1)};
  EXPECT_EQ(Sorted(l->Log->WaitFor(wanted)), Sorted(wanted));
  l->Alerter->Unregister();
  EXPECT_EQ(l->IB()->GetEventConnection(), nullptr);
  IPtr<IQXPhysEventAlerter> other;
  EXPECT_EQ(QXCode([&] { Conn->CreateEvent(u"Alerts", other); }), 303) << "only the kind Events";
}

// The alerter's own attachment joins the database of a connection that made it and would drop it
// at its close: the alerter neither makes it again nor drops it under its owner.
TEST_F(IBEventTest, AnAlerterJoinsTheDatabaseItsOwnerMadeAndNeverDropsIt) {
  Conn->Close();
  FPath = NewPath();
  FMade = false;
  Conn = Make();  // CreateDatabase=Yes, DropDatabase=Yes
  Conn->Open();
  FMade = true;
  const std::vector<String> names = Names(1);
  {
    std::unique_ptr<TListener> l = Listen(names);
    Prime(*l, names);
    l->Alerter->Unregister();
  }
  EXPECT_EQ(Rows(), -1) << "the database is still there (it has no table T)";
  // The owner's own drop is shown elsewhere; the test's end drops the database.
  Conn->GetConnectionDef()->SetAsString(u"DropDatabase", u"No");
}

TEST_F(IBEventTest, SignalPostsANameHoldingAQuoteAndNeedsAFirebirdClient) {
  EXPECT_EQ(TQXPhysIBEventAlerter::SignalText(u"it's"), u"EXECUTE BLOCK AS BEGIN POST_EVENT 'it''s'; END");
  const String quoted = Utf8ToString(QXTestUniqueName("it's \u00e9 {x} :y"));
  auto l = Listen({quoted});
  ASSERT_NO_FATAL_FAILURE(Prime(*l, {quoted}));
  l->Alerter->Signal(quoted, Variant());
  const std::string wanted = Utf8Encode(quoted) + "|1";
  EXPECT_EQ(l->Log->WaitFor({wanted}), std::vector<std::string>{wanted});

  TIBLib* lib = IB(Conn)->GetLib();
  const int64_t version = lib->GetVersion();
  lib->Simulate(TQXPhysIBBrand::ibInterbase, 705000000);
  const int code = QXCode([&] { l->Alerter->Signal(quoted, Variant()); });
  lib->Simulate(TQXPhysIBBrand::ibFirebird, version);
  EXPECT_EQ(code, 303);
}

// A second alerter on the same names stays registered: once it heard a post made after the
// first one unregistered, a late delivery to the first would have arrived too.
TEST_F(IBEventTest, UnregisteringWhilePostsArriveLeavesNoLateDelivery) {
  const std::vector<String> names = Names(2);
  auto stays = Listen(names);
  ASSERT_NO_FATAL_FAILURE(Prime(*stays, {names[0]}));
  std::atomic<bool> stop{false};
  std::atomic<int> posts{0};
  std::thread poster;
  // The poster ends with the test, whatever ends it.
  struct TJoin {
    std::atomic<bool>& Stop;
    std::thread& Thread;
    ~TJoin() {
      Stop = true;
      if (Thread.joinable()) Thread.join();
    }
  } join{stop, poster};
  poster = std::thread([&] {
    // Bounded, whatever happens to the test's thread.
    for (int i = 0; i < 5000 && !stop; ++i) {
      try {
        Post({names[0]});
        ++posts;
      } catch (...) {
        return;
      }
    }
  });
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    auto gone = Listen(names);
    // Until the alerter heard a post, bounded generously.
    for (int i = 0; i < 600 && gone->Log->Events().empty(); ++i) CheckSynchronize(100);
    gone->Alerter->Unregister();
    const size_t heard = gone->Log->Events().size();
    stays->Log->Clear();
    Post({names[1]});
    const std::string after = Utf8Encode(names[1]) + "|1";
    const std::vector<std::string> stayed = stays->Log->WaitFor({after});
    EXPECT_NE(std::find(stayed.begin(), stayed.end(), after), stayed.end());
    EXPECT_EQ(gone->Log->Events().size(), heard) << "nothing after Unregister";
  }
  stop = true;
  poster.join();
  EXPECT_GT(posts.load(), 0);
}

// A failure inside a delivery (the client's thread) reaches the connection's error handler in
// the alerter's event thread; once the alerter stopped, one is dropped.
TEST_F(IBEventTest, AFailureInsideADeliveryReachesTheErrorHandlerInTheEventThread) {
  IPtr<TQXTestFailureLog> failures(new TQXTestFailureLog());
  Conn->SetErrorHandler(failures.Get());
  auto l = Listen(Names(1));
  std::thread::id client;
  std::thread delivery([&] {
    client = std::this_thread::get_id();
    l->IB()->DeliveryFailed(std::make_exception_ptr(Exception(u"registering again failed")));
  });
  delivery.join();
  for (int i = 0; i < 600; ++i) {
    {
      std::lock_guard lock(failures->FLock);
      if (!failures->FMessages.empty()) break;
    }
    CheckSynchronize(100);
  }
  l->Alerter->Unregister();
  l->IB()->DeliveryFailed(std::make_exception_ptr(Exception(u"after the stop")));
  Conn->SetErrorHandler(nullptr);
  std::lock_guard lock(failures->FLock);
  ASSERT_EQ(failures->FMessages, std::vector<std::string>{"registering again failed"});
  EXPECT_NE(failures->FThreads[0], client);
  EXPECT_NE(failures->FThreads[0], std::this_thread::get_id());
}

}  // namespace
}  // namespace QuonixTest
