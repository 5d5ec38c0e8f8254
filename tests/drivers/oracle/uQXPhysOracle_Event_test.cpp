// The "DBMS_ALERT" and "DBMS_PIPE" alerters over the stand-in server: alerts after commit only,
// pipe messages of every item type, the names each kind takes, and a wait thread that stopping
// ends and joins while events keep coming, that reports a lost session once, and that sends
// nothing anyone else could read.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "../uQXTestEvent_fixture.h"
#include "uQXPhysOracle_Driver_fixture.h"
#include "uQXPhysOracle_Event.h"

namespace QuonixTest {
namespace {

using ES = TQXPhysEventAlerterState;

// A value as text: arrays as "[a,b]", null as "<null>".
std::string Shown(const Variant& AValue) {
  if (AValue.IsNull() || AValue.IsEmpty()) return "<null>";
  if (!VarIsArray(AValue)) return Utf8Encode(VarToStr(AValue));
  std::string text = "[";
  for (int i = VarArrayLowBound(AValue, 1); i <= VarArrayHighBound(AValue, 1); ++i)
    text += (i > VarArrayLowBound(AValue, 1) ? "," : "") + Shown(VarArrayGet(AValue, i));
  return text + "]";
}

struct TOraEventScene : TOraDriverScene {
  TOraEventScene() {
    Control.SetWaitCap(30000);
    Other = Open();
  }
  IPtr<IQXPhysConnection> Open() {
    IPtr<IQXPhysConnection> conn = Make(u"Database=orcl;User_Name=scott;Password=tiger");
    conn->Open();
    return conn;
  }
  // An alerter of the kind on a connection of its own, registered for the names with a log.
  struct TListener {
    IPtr<IQXPhysConnection> Conn;
    IPtr<IQXPhysEventAlerter> Alerter;
    IPtr<TQXTestEventLog> Log{new TQXTestEventLog(Shown)};
    ~TListener() {
      if (Alerter) Alerter->SetHandler(nullptr);
      Alerter = nullptr;
    }
  };
  std::unique_ptr<TListener> Listen(const char16_t* AKind, const std::vector<String>& ANames, bool ARegister = true) {
    auto l = std::make_unique<TListener>();
    l->Conn = Open();
    l->Conn->CreateEvent(AKind, l->Alerter);
    if (!l->Alerter) throw std::runtime_error("no alerter");
    l->Alerter->SetHandler(l->Log.Get());
    for (const String& name : ANames) l->Alerter->GetNames()->Add(name);
    if (ARegister) l->Alerter->Register();
    return l;
  }
  // AText run on the second connection.
  void Exec(const String& AText) {
    IPtr<IQXPhysCommand> cmd;
    Other->CreateCommand(cmd);
    cmd->Prepare(AText, true);
    cmd->Execute(1, 0, true);
  }
  // Waits until the stand-in has the wait count (or a generous time passed).
  void WaitUntilWaiting(int ACount) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Control.Waiting() < ACount && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  IPtr<IQXPhysConnection> Other;
};

TEST(OraEvent, KindsAndTheNamesAPipeTakes) {
  TOraEventScene scene;
  IPtr<IQXPhysEventAlerter> alerter;
  for (const char16_t* kind : {u"DBMS_ALERT", u"dbms_pipe"}) {
    scene.Other->CreateEvent(kind, alerter);
    EXPECT_TRUE(alerter) << Utf8Encode(kind);
    alerter = nullptr;
  }
  EXPECT_NE(QXCode([&] { scene.Other->CreateEvent(u"Notifies", alerter); }), 0);
  EXPECT_FALSE(alerter);

  const int handles = scene.Control.LiveHandles();
  auto none = scene.Listen(u"DBMS_PIPE", {}, false);
  EXPECT_EQ(QXCode([&] { none->Alerter->Register(); }), 1336);
  auto two = scene.Listen(u"DBMS_PIPE", {u"a", u"b"}, false);
  EXPECT_EQ(QXCode([&] { two->Alerter->Register(); }), 1333);
  EXPECT_EQ(none->Alerter->GetState(), ES::esInactive);
  EXPECT_EQ(two->Alerter->GetState(), ES::esInactive);
  none.reset();
  two.reset();
  EXPECT_EQ(scene.Control.LiveHandles(), handles);
}

// Texts reach the handler after the signalling transaction commits, never after a rollback; the
// wake-up name signalled by another session delivers nothing; a null argument is an empty text;
// a wait ended by the time-out (capped here) waits again; a change committed to a watched table
// signals its alert.
TEST(OraEvent, AlertsArriveAfterCommitOnly) {
  TOraEventScene scene;
  scene.Control.SetWaitCap(200);
  ASSERT_EQ(scene.Control.Exec(scene.Svc(scene.Other), "CREATE TABLE t (k INTEGER)"), 0);
  scene.Control.SignalOnChange("orcl", "T", "T_CHANGED", "t changed");
  auto l = scene.Listen(u"DBMS_ALERT", {u"one", u" it's two ", u"T_CHANGED"});
  auto signaller = scene.Listen(u"DBMS_ALERT", {}, false);
  IPtr<IQXPhysTransaction> tx = signaller->Conn->GetTransaction();

  tx->StartTransaction();
  signaller->Alerter->Signal(u"one", Variant(String(u"rolled back")));
  tx->Rollback();
  scene.Exec(u"BEGIN SYS.DBMS_ALERT.SIGNAL('_QX_WAKEUP', 'nothing'); END;");
  tx->StartTransaction();
  signaller->Alerter->Signal(u"ONE", Variant(String(u"committed")));
  std::this_thread::sleep_for(std::chrono::milliseconds(600));  // capped waits go on meanwhile
  EXPECT_TRUE(l->Log->Events().empty());
  tx->Commit();
  EXPECT_EQ(l->Log->WaitFor(1), (std::vector<std::string>{"ONE|committed"}));
  signaller->Alerter->Signal(u"it's two", Variant::Null());
  EXPECT_EQ(l->Log->WaitFor(2).back(), "IT'S TWO|");
  scene.Exec(u"INSERT INTO t VALUES (1)");
  EXPECT_EQ(l->Log->WaitFor(3).back(), "T_CHANGED|t changed");
  l->Alerter->Unregister();
  EXPECT_EQ(l->Log->Events().size(), 3u);
  EXPECT_EQ(scene.Control.RegisteredAlerts(), 0);
}

// Items of the five types arrive in order as a variant array; another type as null (the message
// ends there: no unpack form takes it); an empty message as null; a signal's array with a null
// element arrives whole; an item longer than 1024 characters arrives whole.
TEST(OraEvent, PipeMessagesArriveItemByItem) {
  TOraEventScene scene;
  auto l = scene.Listen(u"DBMS_PIPE", {u"jobs"});
  const std::string longText(4000, 'x');
  struct TMessage {
    std::vector<int> Types;
    std::vector<const char*> Values;
  };
  const std::vector<TMessage> messages{
      {{6, 9, 11, 12, 23}, {"2.5", "text", "AAAR3sAAEAAAACXAAA", "2026-12-25 10:30:05", "01AB"}},
      {{9, 101, 9}, {"before", "1", "after"}},
      {{}, {}},
      {{9}, {longText.c_str()}},
  };
  for (const TMessage& m : messages)
    scene.Control.PipePut("orcl", "JOBS", static_cast<int>(m.Types.size()), m.Types.data(), m.Values.data());
  l->Alerter->Signal(u"jobs", VarArrayOf({Variant(7), Variant::Null(), Variant(String(u"x"))}));
  const std::vector<std::string> events = l->Log->WaitFor(5);
  ASSERT_EQ(events.size(), 5u);
  // The pipe's name as the alerter has it; the date as the thread's format shows it.
  EXPECT_EQ(events[0].substr(0, 36), "jobs|[2.5,text,AAAR3sAAEAAAACXAAA,12") << events[0];
  EXPECT_EQ(events[0].substr(events[0].size() - 6), ",01AB]") << events[0];
  EXPECT_NE(events[0].find("2026 10:30:05,"), std::string::npos) << events[0];
  EXPECT_EQ(events[1], "jobs|[before,<null>]");
  EXPECT_EQ(events[2], "jobs|<null>");
  EXPECT_TRUE(events[3] == "jobs|[" + longText + "]") << events[3].size();
  EXPECT_EQ(events[4], "jobs|[7,<null>,x]");
}

// Registering and unregistering again and again while another session keeps signalling: nothing
// arrives after an unregistration, each stop ends a wait that only the break can end (the cap is
// far away), and nothing is left alive. Stopping a pipe alerter leaves no message in its pipe.
TEST(OraEvent, RegisterAndUnregisterWhileEventsFire) {
  TOraEventScene scene;
  const int handles = scene.Control.LiveHandles();
  {
    auto alerts = scene.Listen(u"DBMS_ALERT", {u"busy"}, false);
    auto pipes = scene.Listen(u"DBMS_PIPE", {u"busy"}, false);
    std::atomic<bool> stop{false};
    std::thread signaller([&] {
      IPtr<IQXPhysConnection> conn = scene.Open();
      IPtr<IQXPhysEventAlerter> a;
      conn->CreateEvent(u"DBMS_ALERT", a);
      while (!stop) a->Signal(u"busy", Variant(String(u"x")));
    });
    for (int round = 0; round < 5; ++round) {
      SCOPED_TRACE(round);
      alerts->Alerter->Register();
      pipes->Alerter->Register();
      scene.WaitUntilWaiting(2);
      TQXTestBusyCore busy;
      EXPECT_TRUE(busy.EndsWithin(std::chrono::seconds(10), [&] {
        alerts->Alerter->Unregister();
        pipes->Alerter->Unregister();
      }));
      const size_t seen = alerts->Log->Events().size();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      EXPECT_EQ(alerts->Log->Events().size(), seen);
      EXPECT_EQ(scene.Control.PipeMessages("orcl", "busy"), 0);
    }
    stop = true;
    signaller.join();
    EXPECT_FALSE(alerts->Log->Events().empty());
    EXPECT_TRUE(pipes->Log->Events().empty());
  }
  EXPECT_EQ(scene.Control.Waiting(), 0);
  EXPECT_EQ(scene.Control.LiveHandles(), handles);
}

// An alerter let go while its wait blocks: the last reference ends the wait, joins the thread and
// frees everything within a bounded time.
TEST(OraEvent, AWaitingAlerterGoesWithinABoundedTime) {
  TOraEventScene scene;
  const int handles = scene.Control.LiveHandles();
  for (const char16_t* kind : {u"DBMS_ALERT", u"DBMS_PIPE"}) {
    SCOPED_TRACE(Utf8Encode(kind));
    auto l = scene.Listen(kind, {u"gone"});
    scene.WaitUntilWaiting(1);
    TQXTestBusyCore busy;
    EXPECT_TRUE(busy.EndsWithin(std::chrono::seconds(10), [&] { l.reset(); }));
    EXPECT_EQ(scene.Control.Waiting(), 0);
  }
  EXPECT_EQ(scene.Control.LiveHandles(), handles);
}

// The server gone during the wait: the failure reaches the connection's error handler once, and
// the alerter no longer listens until registered again.
TEST(OraEvent, ALostWaitSessionReachesTheErrorPathOnce) {
  TOraEventScene scene;
  for (const char16_t* kind : {u"DBMS_ALERT", u"DBMS_PIPE"}) {
    SCOPED_TRACE(Utf8Encode(kind));
    auto l = scene.Listen(kind, {u"lost"});
    IPtr<TQXTestFailureLog> failures(new TQXTestFailureLog());
    l->Conn->SetErrorHandler(failures.Get());
    scene.WaitUntilWaiting(1);
    scene.Control.ServerGone("orcl", true);
    const std::vector<std::string> messages = failures->WaitForOne();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    scene.Control.ServerGone("orcl", false);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("ORA-03113"), std::string::npos) << messages[0];
    {
      std::lock_guard lock(failures->FLock);
      EXPECT_EQ(failures->FMessages.size(), 1u);
    }
    l->Conn->SetErrorHandler(nullptr);
    l->Alerter->Unregister();
  }
}

}  // namespace
}  // namespace QuonixTest
