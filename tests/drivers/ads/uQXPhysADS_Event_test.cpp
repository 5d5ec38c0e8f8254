// The "Events" alerter over the stand-in engine: the helper procedure made once, names and data
// arriving as sent, the wake-up kept to itself, and a wait thread that unregistering ends and joins
// while events keep coming.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "../uQXTestEvent_fixture.h"
#include "uQXPhysADS_Driver_fixture.h"
#include "uQXPhysADS_Event.h"

namespace QuonixTest {
namespace {

class ADSEventTest : public ADSDriverTest {
 protected:
  struct TListener {
    IPtr<IQXPhysConnection> Conn;
    IPtr<IQXPhysEventAlerter> Alerter;
    IPtr<TQXTestEventLog> Log{new TQXTestEventLog()};
    ~TListener() {
      if (Alerter) Alerter->SetHandler(nullptr);
      Alerter = nullptr;
    }
  };
  std::unique_ptr<TListener> Listen(const std::vector<String>& ANames) {
    auto l = std::make_unique<TListener>();
    l->Conn = Open();
    l->Conn->CreateEvent(u"Events", l->Alerter);
    if (!l->Alerter) throw std::runtime_error("no alerter");
    l->Alerter->SetHandler(l->Log.Get());
    for (const String& name : ANames) l->Alerter->GetNames()->Add(name);
    l->Alerter->Register();
    return l;
  }
  int CallsHolding(const std::string& AText) {
    int n = 0;
    for (const char* entry : {"AdsPrepareSQL", "AdsPrepareSQLW", "AdsExecuteSQLDirect", "AdsExecuteSQLDirectW"})
      for (const std::string& call : Calls(entry)) n += call.find(AText) != std::string::npos;
    return n;
  }
};

TEST_P(ADSEventTest, OnlyEventsOnServersFrom10) {
  IPtr<IQXPhysEventAlerter> alerter;
  IPtr<IQXPhysConnection> conn = Open();
  conn->CreateEvent(u"events", alerter);
  EXPECT_TRUE(alerter);
  alerter = nullptr;
  EXPECT_EQ(QXCode([&] { conn->CreateEvent(u"Notifies", alerter); }), 303);
  Control->SetServerVersion("9.10.0.0");
  IPtr<IQXPhysConnection> old = Open();
  EXPECT_EQ(QXCode([&] { old->CreateEvent(u"Events", alerter); }), 303);
}

// The helper is made by the first registration only; a name with a quote and non-ASCII letters
// and data that is null, empty or quoted arrive as sent (the data as text); the wake-up event that
// unregistering sends is never delivered.
TEST_P(ADSEventTest, NamesAndDataArriveAsSent) {
  const String odd = u"it's \u00fcber";
  auto first = Listen({u"plain"});
  first->Alerter->Unregister();
  auto l = Listen({odd, u"plain"});
  EXPECT_EQ(CallsHolding("CREATE PROCEDURE _QX__SIGNALEVENT"), 1);

  l->Alerter->Signal(odd, Variant(String(u"say 'hi'")));
  std::vector<std::string> events = l->Log->WaitFor(1);
  l->Alerter->Signal(u"plain", Variant::Null());
  events = l->Log->WaitFor(2);
  l->Alerter->Signal(u"PLAIN", Variant(String()));
  events = l->Log->WaitFor(3);
  EXPECT_EQ(events, (std::vector<std::string>{"it's \xc3\xbc" "ber|say 'hi'", "plain|", "plain|"}));
  EXPECT_EQ(CallsHolding("_QX__SIGNALEVENT('plain', true, NULL)"), 1);
  EXPECT_EQ(CallsHolding("_QX__SIGNALEVENT('PLAIN', true, '')"), 1);

  l->Alerter->Unregister();
  EXPECT_EQ(l->Alerter->GetState(), TQXPhysEventAlerterState::esInactive);
  EXPECT_EQ(l->Log->Events().size(), 3u);
}

// Unregistering while the thread waits in the engine ends the wait, joins the thread and drops
// the registrations: a later signal reaches no one, and registering again works.
TEST_P(ADSEventTest, UnregisterEndsTheWaitAndDropsTheEvents) {
  auto l = Listen({u"e1"});
  IPtr<IQXPhysConnection> other = Open();
  l->Alerter->Unregister();
  EXPECT_EQ(CallsHolding("sp_DropAllEvents(0)"), 1);
  Exec(other, u"EXECUTE PROCEDURE sp_SignalEvent('e1', true, 0, 'late')");
  l->Alerter->Register();
  Exec(other, u"EXECUTE PROCEDURE sp_SignalEvent('e1', true, 0, 'again')");
  EXPECT_EQ(l->Log->WaitFor(1), (std::vector<std::string>{"e1|again"}));
}

// Two alerters on one database stopped while a third connection keeps signalling: both end, and
// under the thread sanitizer without a race.
TEST_P(ADSEventTest, TwoAlertersStopWhileEventsFire) {
  auto a = Listen({u"busy"});
  auto b = Listen({u"busy"});
  std::atomic<bool> stop{false};
  std::thread signaller([&] {
    IPtr<IQXPhysConnection> conn = Open();
    while (!stop) Exec(conn, u"EXECUTE PROCEDURE sp_SignalEvent('busy', true, 0, 'x')");
  });
  a->Log->WaitFor(1);
  b->Log->WaitFor(1);
  a->Alerter->Unregister();
  b->Alerter->Unregister();
  stop = true;
  signaller.join();
  EXPECT_EQ(a->Alerter->GetState(), TQXPhysEventAlerterState::esInactive);
  EXPECT_EQ(b->Alerter->GetState(), TQXPhysEventAlerterState::esInactive);
}

INSTANTIATE_TEST_SUITE_P(Builds, ADSEventTest, ::testing::Values(CADSBuilds[0]),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

}  // namespace
}  // namespace QuonixTest
