// Server messages through the ODBC driver's message callback and the "Message" alerter: event
// messages reach the alerter that registered their name, others are swallowed or become the
// connection's server output; Signal's statement comes back through the callback; an 8.0 driver
// registers nothing; the callback goes with the disconnect; messages from other threads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "uQXPhysASA_fixture.h"

namespace QuonixTest {
namespace {

bool Has(const std::vector<std::string>& AList, const std::string& AItem) {
  return std::find(AList.begin(), AList.end(), AItem) != AList.end();
}

class ASAEventTest : public ASADriverTest {
 protected:
  void TearDown() override {
    Standin().PersonaSet("asa12", "HABIT_FOREIGN_THREAD_CALLBACKS", nullptr);
    ASADriverTest::TearDown();
  }
  struct TListener {
    IPtr<IQXPhysEventAlerter> Alerter;
    IPtr<TASAEventLog> Log{new TASAEventLog()};
    ~TListener() {
      if (Alerter) {
        Alerter->Unregister();
        Alerter->SetHandler(nullptr);
      }
    }
  };
  // A registered "Message" alerter of AConn for ANames.
  std::unique_ptr<TListener> Listen(const IPtr<IQXPhysConnection>& AConn, std::initializer_list<String> ANames) {
    auto l = std::make_unique<TListener>();
    AConn->CreateEvent(u"message", l->Alerter);
    l->Alerter->SetHandler(l->Log.Get());
    for (const String& name : ANames) l->Alerter->GetNames()->Add(name);
    l->Alerter->Register();
    return l;
  }
  // The settings of the message callback the stand-in saw, in order.
  static std::vector<std::string> CallbackSettings() { return StandinAttr(1904); }
};

// An event for a registered name (any case) with and without a value; one for a name nobody
// registered is swallowed; plain text is server output with its code.
TEST_F(ASAEventTest, EventMessagesAndServerOutput) {
  IPtr<IQXPhysConnection> conn = ConnectASA();
  ASSERT_TRUE(Asa(conn)->GetMessageCallbackRegistered());
  auto l = Listen(conn, {u"orders"});
  ASSERT_EQ(Standin().SendMessage(LastFile(), 0, "_QX_$$ORDERS$$42"), 0);
  ASSERT_EQ(Standin().SendMessage(LastFile(), 0, "_QX_$$ORDERS"), 0);
  ASSERT_EQ(Standin().SendMessage(LastFile(), 0, "_QX_$$NOBODY$$1"), 0);
  ASSERT_EQ(Standin().SendMessage(LastFile(), 3, "backup 50% done"), 0);
  const auto events = l->Log->WaitFor(2);
  EXPECT_EQ(events, (std::vector<std::string>{"ORDERS|42", "ORDERS|"}));
  EXPECT_EQ(Messages(conn), (std::vector<std::string>{"3|ekServerOutput|backup 50% done"}));
}

// Signal sends MESSAGE ... FOR ALL with the quote doubled; the text comes back whole through the
// callback of every connection of the database, here the alerter's own and another one's.
TEST_F(ASAEventTest, SignalComesBackThroughTheCallback) {
  IPtr<IQXPhysConnection> conn = ConnectASA();
  const String file = Utf8ToString(LastFile());
  IPtr<IQXPhysConnection> other =
      Connect(u"DriverID=ASA;ODBCAdvanced={DATABASE=" + file + u"}");
  auto mine = Listen(conn, {u"ORDERS"});
  auto theirs = Listen(other, {u"ORDERS"});
  mine->Alerter->Signal(u"ORDERS", Variant(String(u"it's 42")));
  mine->Alerter->Signal(u"ORDERS", Variant());
  EXPECT_EQ(mine->Log->WaitFor(2), (std::vector<std::string>{"ORDERS|it's 42", "ORDERS|"}));
  EXPECT_EQ(theirs->Log->WaitFor(2), (std::vector<std::string>{"ORDERS|it's 42", "ORDERS|"}));
  EXPECT_TRUE(Messages(conn).empty());
}

// A message of one connection's own statement (no FOR ALL) reaches that connection only: each
// connection's callback finds its own connection.
TEST_F(ASAEventTest, EachConnectionGetsItsOwnMessages) {
  IPtr<IQXPhysConnection> a = ConnectASA();
  const String file = Utf8ToString(LastFile());
  IPtr<IQXPhysConnection> b = Connect(u"DriverID=ASA;ODBCAdvanced={DATABASE=" + file + u"}");
  Exec(a, u"MESSAGE 'for a' TYPE WARNING TO CLIENT");
  Exec(b, u"MESSAGE 'for b' TO CLIENT");
  EXPECT_EQ(Messages(a), (std::vector<std::string>{"1|ekServerOutput|for a"}));
  EXPECT_EQ(Messages(b), (std::vector<std::string>{"0|ekServerOutput|for b"}));
}

// An 8.0 driver registers no callback: messages never reach the connection or its alerter.
TEST_F(ASAEventTest, DriverBeforeNineRegistersNoCallback) {
  IPtr<IQXPhysConnection> conn = ConnectASA(ASA8());
  EXPECT_FALSE(Asa(conn)->GetMessageCallbackRegistered());
  EXPECT_TRUE(CallbackSettings().empty());
  auto l = Listen(conn, {u"ORDERS"});
  ASSERT_EQ(Standin().SendMessage(LastFile(), 0, "_QX_$$ORDERS$$1"), 0);
  ASSERT_EQ(Standin().SendMessage(LastFile(), 0, "plain"), 0);
  EXPECT_TRUE(Messages(conn).empty());
}

// The disconnect takes the callback back from the driver; a message sent afterwards reaches no
// one, and the connection registers again when it reconnects.
TEST_F(ASAEventTest, DisconnectClearsTheCallback) {
  IPtr<IQXPhysConnection> conn = ConnectASA();
  conn->Close();
  // Set at the connect, set to nothing at the disconnect.
  EXPECT_EQ(CallbackSettings().size(), 2u);
  EXPECT_FALSE(Asa(conn)->GetMessageCallbackRegistered());
  conn->Open();
  EXPECT_TRUE(Asa(conn)->GetMessageCallbackRegistered());
  ASSERT_EQ(Standin().SendMessage(LastFile(), 0, "again"), 0);
  EXPECT_EQ(Messages(conn), (std::vector<std::string>{"0|ekServerOutput|again"}));
}

// Messages and events from several threads at once, some of them from a thread of the driver's
// own, while the connection's thread reads its messages: every one arrives, once.
TEST_F(ASAEventTest, MessagesFromOtherThreadsArriveWhole) {
  Standin().PersonaSet("asa12", "HABIT_FOREIGN_THREAD_CALLBACKS", "1");
  IPtr<IQXPhysConnection> conn = ConnectASA();
  auto l = Listen(conn, {u"TICK"});
  constexpr int CThreads = 4, CEach = 50;
  const std::string file = LastFile();
  std::atomic<bool> go{false};
  std::vector<std::thread> senders;
  for (int t = 0; t < CThreads; ++t)
    senders.emplace_back([&, t] {
      while (!go) std::this_thread::yield();
      for (int i = 0; i < CEach; ++i) {
        Standin().SendMessage(file.c_str(), 0, ("m" + std::to_string(t) + "_" + std::to_string(i)).c_str());
        Standin().SendMessage(file.c_str(), 0, ("_QX_$$TICK$$" + std::to_string(t)).c_str());
      }
    });
  go = true;
  size_t seen = 0;
  std::vector<std::string> all;
  // The connection's own thread keeps reading while the others post.
  for (int round = 0; round < 100; ++round) {
    const auto now = Messages(conn);
    EXPECT_GE(now.size(), seen);
    seen = now.size();
  }
  for (std::thread& s : senders) s.join();
  all = Messages(conn);
  EXPECT_EQ(all.size(), size_t(CThreads * CEach));
  EXPECT_TRUE(Has(all, "0|ekServerOutput|m3_49"));
  EXPECT_EQ(l->Log->WaitFor(CThreads * CEach).size(), size_t(CThreads * CEach));
}

// The event message texts: the marker, the name up to "$$", the value after it.
TEST(ASAEventMessages, ParseAndBuild) {
  struct TCase {
    const char16_t* Text;
    bool Event;
    const char16_t* Name;
    const char16_t* Value;
  };
  for (const TCase& c : {TCase{u"_QX_$$ORDERS$$42", true, u"ORDERS", u"42"}, TCase{u"_QX_$$ORDERS", true, u"ORDERS", u""},
                         TCase{u"_QX_$$A$$b$$c", true, u"A", u"b$$c"}, TCase{u"_QX_$$", true, u"", u""},
                         TCase{u"_QX_$", false, u"", u""}, TCase{u"x_QX_$$A", false, u"", u""}}) {
    String name, value;
    EXPECT_EQ(QXASAParseEventMessage(c.Text, name, value), c.Event) << Utf8Encode(c.Text);
    if (!c.Event) continue;
    EXPECT_EQ(name, c.Name) << Utf8Encode(c.Text);
    EXPECT_EQ(value, c.Value) << Utf8Encode(c.Text);
  }
  EXPECT_EQ(QXASAEventMessage(u"E", Variant(42)), u"_QX_$$E$$42");
  EXPECT_EQ(QXASAEventMessage(u"E", Variant::Null()), u"_QX_$$E");
  EXPECT_EQ(QXASAMessageStatement(u"a'b''c"), u"MESSAGE 'a''b''''c' TYPE INFO TO CLIENT FOR ALL");
}

}  // namespace
}  // namespace QuonixTest
