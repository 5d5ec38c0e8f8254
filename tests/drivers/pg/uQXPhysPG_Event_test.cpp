// The PostgreSQL "Notifies" alerter on the test server: names LISTENed on a connection of its
// own, payloads intact, delivery ending with the registration or with the wait connection, and
// hostile names and payloads that never run as SQL.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

#include "../uQXTestEvent_fixture.h"
#include "RtlThread.h"
#include "uQXPhysPG_Driver_fixture.h"
#include "uQXPhysPG_Event.h"

namespace QuonixTest {
namespace {

// Keeps every event as "<name>|<process id>|<payload>".
class TNotifyLog : public TInterfacedObject, public IQXPhysEventHandler {
  QX_CLASS(TNotifyLog, TInterfacedObject)
  QX_INTERFACES(TInterfacedObject, IQXPhysEventHandler)
 public:
  void HandleEvent(const String& AEventName, const Variant& AParams) override {
    std::string text = Utf8Encode(AEventName);
    if (VarIsArray(AParams))
      for (int i = VarArrayLowBound(AParams, 1); i <= VarArrayHighBound(AParams, 1); ++i)
        text += "|" + Utf8Encode(VarToStr(VarArrayGet(AParams, i)));
    std::lock_guard lock(FLock);
    FEvents.push_back(text);
  }
  void HandleTimeout(bool&) override {}
  // The events so far, once one satisfies AUntil (or after patience ran out).
  template <class P>
  std::vector<std::string> WaitFor(P AUntil) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      {
        std::lock_guard lock(FLock);
        for (const std::string& e : FEvents)
          if (AUntil(e)) return FEvents;
        if (std::chrono::steady_clock::now() > deadline) return FEvents;
      }
      CheckSynchronize(5);
    }
  }
  std::vector<std::string> WaitFor(const std::string& AEvent) {
    return WaitFor([&](const std::string& e) { return e == AEvent; });
  }
  std::vector<std::string> Events() {
    std::lock_guard lock(FLock);
    return FEvents;
  }

 private:
  std::mutex FLock;
  std::vector<std::string> FEvents;
};

bool Has(const std::vector<std::string>& AEvents, const std::string& AEvent) {
  return std::find(AEvents.begin(), AEvents.end(), AEvent) != AEvents.end();
}

class PgEventTest : public PgDriverTest {
 protected:
  struct TListener {
    IPtr<IQXPhysConnection> Conn;
    IPtr<IQXPhysEventAlerter> Alerter;
    IPtr<TNotifyLog> Log{new TNotifyLog()};
    ~TListener() {
      if (Alerter) Alerter->SetHandler(nullptr);
      Alerter = nullptr;
    }
    TQXPhysPgEventAlerter* Pg() const {
      return static_cast<TQXPhysPgEventAlerter*>(static_cast<TQXPhysEventAlerter*>(Alerter.Get()));
    }
  };
  // A registered alerter of a new connection named AAppName, listening for ANames.
  std::unique_ptr<TListener> Listen(const std::vector<String>& ANames, const std::string& AAppName = "qx_evt") {
    auto l = std::make_unique<TListener>();
    l->Conn = Connect(u"ApplicationName=" + Utf8ToString(AAppName));
    l->Conn->CreateEvent(u"Notifies", l->Alerter);
    l->Alerter->SetHandler(l->Log.Get());
    for (const String& name : ANames) l->Alerter->GetNames()->Add(name);
    l->Alerter->Register();
    return l;
  }
  // pg_notify from the raw session: the channel as given, never folded.
  void Notify(const std::string& AChannel, const std::string& APayload) {
    auto literal = [](const std::string& AText) {
      std::string result = "'";
      for (char c : AText) result += c == '\'' ? std::string("''") : std::string(1, c);
      return result + "'";
    };
    Exec("SELECT pg_notify(" + literal(AChannel) + ", " + literal(APayload) + ")");
  }
  std::string RawPid() { return Rows("SELECT pg_backend_pid()")[0][0]; }
  std::string AppName() {
    return QXTestUniqueName("qx_evt_");
  }
};

// Two names on the clone, not on the application's session; a payload with a quote and non-ASCII
// text comes as the channel and (process id, payload); Signal's payload arrives the same.
TEST_F(PgEventTest, TwoNamesOnTheCloneAndPayloadsArriveWhole) {
  const std::string app = AppName();
  auto l = Listen({u"alpha", u"Beta"}, app);
  EXPECT_EQ(Value(l->Conn, u"SELECT count(*) FROM pg_listening_channels()"), "0");
  EXPECT_EQ(Rows("SELECT count(*) FROM pg_stat_activity WHERE application_name = '" + app + "'")[0][0], "2");
  const std::string pid = RawPid();
  Notify("alpha", "it's \xc3\xbc" "ber \xe2\x9c\x93");
  Notify("beta", "");
  const auto events = l->Log->WaitFor("beta|" + pid + "|");
  EXPECT_TRUE(Has(events, "alpha|" + pid + "|it's \xc3\xbc" "ber \xe2\x9c\x93")) << testing::PrintToString(events);
  EXPECT_TRUE(Has(events, "beta|" + pid + "|")) << testing::PrintToString(events);

  l->Alerter->Signal(u"ALPHA", Variant(String(u"q'uote \\ \u00e9")));
  const auto signalled = l->Log->WaitFor([](const std::string& e) { return e.find("q'uote") != std::string::npos; });
  bool found = false;
  for (const std::string& e : signalled)
    found |= e.rfind("alpha|", 0) == 0 && e.ends_with("|q'uote \\ \xc3\xa9");
  EXPECT_TRUE(found) << testing::PrintToString(signalled);
}

// Channels are shared by every session of the database, so this one is the test's own: a
// notification another test sends must not reach the alerter before it unregisters.
TEST_F(PgEventTest, UnregisterStopsDelivery) {
  auto gone = Listen({u"unregister_chan"});
  auto stays = Listen({u"unregister_chan"});
  gone->Alerter->Unregister();
  EXPECT_EQ(gone->Alerter->GetState(), TQXPhysEventAlerterState::esInactive);
  Notify("unregister_chan", "after");
  const std::string pid = RawPid();
  const std::string after = "unregister_chan|" + pid + "|after", again = "unregister_chan|" + pid + "|again";
  EXPECT_TRUE(Has(stays->Log->WaitFor(after), after));
  EXPECT_TRUE(gone->Log->Events().empty());
  gone->Alerter->Register();
  Notify("unregister_chan", "again");
  EXPECT_TRUE(Has(gone->Log->WaitFor(again), again));
}

// The wait connection's backend is ended from another session: the loss reaches the connection's
// error handler from the event thread and the job stops; registering again listens on a new
// wait connection, and the application's session lives on throughout.
TEST_F(PgEventTest, ATerminatedWaitConnectionIsReportedAndRegisteringAgainListens) {
  const std::string app = AppName();
  auto l = Listen({u"lost_wait_chan"}, app);
  IPtr<TQXTestFailureLog> failures(new TQXTestFailureLog());
  l->Conn->SetErrorHandler(failures.Get());
  const std::string own = Value(l->Conn, u"SELECT pg_backend_pid()");
  auto waitPids = [&](const std::string& AOther) {
    return Rows("SELECT pid FROM pg_stat_activity WHERE application_name = '" + app + "' AND pid NOT IN (" + own +
                ", " + AOther + ")");
  };
  const auto waits = waitPids(own);
  ASSERT_EQ(waits.size(), 1u);
  Exec("SELECT pg_terminate_backend(" + waits[0][0] + ")");
  const auto reported = failures->WaitForOne();
  ASSERT_EQ(reported.size(), 1u) << "the loss is reported";
  EXPECT_FALSE(reported[0].empty());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (l->Pg()->IsRunning() && std::chrono::steady_clock::now() < deadline) CheckSynchronize(10);
  EXPECT_FALSE(l->Pg()->IsRunning()) << "the wait thread aborted the job";
  EXPECT_EQ(Value(l->Conn, u"SELECT 1"), "1") << "the application's session lives on";

  l->Alerter->Register();
  EXPECT_TRUE(l->Pg()->IsRunning());
  EXPECT_EQ(waitPids(waits[0][0]).size(), 1u) << "a new wait connection";
  Notify("lost_wait_chan", "back");
  const std::string back = "lost_wait_chan|" + RawPid() + "|back";
  EXPECT_TRUE(Has(l->Log->WaitFor(back), back));
  EXPECT_NO_THROW(l->Alerter->Unregister());
  EXPECT_EQ(l->Alerter->GetState(), TQXPhysEventAlerterState::esInactive);
  l->Conn->SetErrorHandler(nullptr);
}

// On a busy core, where the caller loses every race for the CPU to the wait thread: Signal,
// Unregister and Register still get the wait connection between two of the thread's turns, and
// every signal arrives.
TEST_F(PgEventTest, SignalAndUnregisterEndWhileTheWaitThreadPolls) {
  TQXTestBusyCore core;
  auto l = Listen({u"busy_chan"});
  ASSERT_TRUE(core.EndsWithin(std::chrono::seconds(10), [&] {
    for (int i = 0; i < 100; ++i) l->Alerter->Signal(u"busy_chan", Variant(IntToStr(i)));
  }));
  const auto events = l->Log->WaitFor([](const std::string& e) { return e.ends_with("|99"); });
  int received = 0;
  for (const std::string& e : events) received += e.rfind("busy_chan|", 0) == 0;
  EXPECT_EQ(received, 100) << testing::PrintToString(events);
  ASSERT_TRUE(core.EndsWithin(std::chrono::seconds(10), [&] {
    for (int i = 0; i < 3; ++i) {
      l->Alerter->Unregister();
      l->Alerter->Register();
    }
  }));
  EXPECT_EQ(l->Alerter->GetState(), TQXPhysEventAlerterState::esRegistered);
}

// The wait connection is lost just before or while the alerter unregisters, on a busy core: the
// wait thread stops the job without waiting for the event thread that Unregister is ending, so
// Unregister ends.
TEST_F(PgEventTest, UnregisterRacingALostWaitConnectionEnds) {
  TQXTestBusyCore core;
  for (int delay : {0, 40, 80, 120, 160}) {
    const std::string app = AppName();
    auto l = Listen({u"lost_chan"}, app);
    const std::string own = Value(l->Conn, u"SELECT pg_backend_pid()");
    Exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = '" + app +
         "' AND pid <> " + own);
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    EXPECT_TRUE(core.EndsWithin(std::chrono::seconds(15), [&] { l->Alerter->Unregister(); })) << delay << " ms";
    EXPECT_EQ(l->Alerter->GetState(), TQXPhysEventAlerterState::esInactive);
  }
}

// Names and payloads that hold SQL reach LISTEN, UNLISTEN and NOTIFY as one name and one text.
TEST_F(PgEventTest, HostileNamesDoNothingElse) {
  struct TCase {
    const char16_t* Name;
    const char16_t* Text;
    const char* Channel;
  };
  const TCase cases[] = {
      {u"plain_1$", u"plain_1$", "plain_1$"},
      {u"MixedCase", u"MixedCase", "mixedcase"},
      {u"x; DROP TABLE t; --", u"\"x; DROP TABLE t; --\"", "x; DROP TABLE t; --"},
      {u"q\"uote", u"\"q\"\"uote\"", "q\"uote"},
      {u"\u00fcber", u"\"\u00fcber\"", "\xc3\xbc" "ber"},
      {u"1st", u"\"1st\"", "1st"},
  };
  Exec("CREATE TABLE t (x int)");
  std::vector<String> names;
  for (const TCase& c : cases) {
    EXPECT_EQ(TQXPhysPgEventAlerter::ChannelText(c.Name), c.Text);
    names.push_back(c.Name);
  }
  auto l = Listen(names);
  const std::string pid = RawPid();
  for (const TCase& c : cases) {
    Notify(c.Channel, "raw");
    EXPECT_TRUE(Has(l->Log->WaitFor(std::string(c.Channel) + "|" + pid + "|raw"),
                    std::string(c.Channel) + "|" + pid + "|raw"))
        << c.Channel;
  }
  l->Alerter->Signal(u"x; DROP TABLE t; --", Variant(String(u"'); DROP TABLE t; --")));
  const auto events =
      l->Log->WaitFor([](const std::string& e) { return e.find("'); DROP TABLE t; --") != std::string::npos; });
  bool found = false;
  for (const std::string& e : events) found |= e.rfind("x; DROP TABLE t; --|", 0) == 0;
  EXPECT_TRUE(found) << testing::PrintToString(events);
  l->Alerter->Unregister();
  EXPECT_EQ(Rows("SELECT count(*) FROM t")[0][0], "0") << "the table is still there";
}

// A server before 9.0 (simulated) takes no payload: error 303; a name alone still goes.
TEST_F(PgEventTest, APayloadOnAnOldServerIsNotSupported) {
  TPgEntrySwap old(Lib()->FPQserverVersion, +[](const PGconn*) { return 80400; });
  IPtr<IQXPhysConnection> conn = Connect();
  IPtr<IQXPhysEventAlerter> alerter;
  conn->CreateEvent(u"Notifies", alerter);
  int code = 0;
  try {
    alerter->Signal(u"chan", Variant(String(u"payload")));
  } catch (const EQXException& e) {
    code = e.GetQXCode();
  }
  EXPECT_EQ(code, 303);
  EXPECT_NO_THROW(alerter->Signal(u"chan", Variant()));
}

}  // namespace
}  // namespace QuonixTest
