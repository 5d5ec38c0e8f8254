// The "QueryNotifies" alerter on the stand-in's SQL Server personas: which connections make one,
// its scripts with hostile names and the ";" refusal, generated service and queue made and
// dropped while named ones stay, listeners each on a queue of their own, table events (the events table, a known row, a signal that
// comes back by name), change events, the time-out in the subscription and in the receive, a
// broken wait connection, and an abort that ends a receive without limit.
#include <chrono>
#include <future>
#include <thread>

#include "uQXPhysMSSQL_Event.h"
#include "uQXPhysMSSQL_fixture.h"
#include "uQXTestEvent_fixture.h"

namespace QuonixTest {
namespace {

bool WaitUntil(const std::function<bool()>& ACondition) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!ACondition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class MSSQLEventTest : public MSSQLDriverTest {
 protected:
  struct TListener {
    IPtr<IQXPhysEventAlerter> Alerter;
    IPtr<TQXTestEventLog> Log{new TQXTestEventLog()};
    TQXPhysMSSQLEventAlerter* Obj() const {
      return static_cast<TQXPhysMSSQLEventAlerter*>(static_cast<TQXPhysEventAlerter*>(Alerter.Get()));
    }
    ~TListener() {
      if (Alerter) {
        Alerter->Unregister();
        Alerter->SetHandler(nullptr);
      }
    }
  };
  // An alerter of AConn for ANames, registered unless ARegister is false.
  static std::unique_ptr<TListener> Listen(const IPtr<IQXPhysConnection>& AConn, std::initializer_list<String> ANames,
                                           int ATimeout = 0, bool ARegister = true) {
    auto l = std::make_unique<TListener>();
    AConn->CreateEvent(u"QueryNotifies", l->Alerter);
    l->Alerter->SetHandler(l->Log.Get());
    l->Alerter->GetOptions()->SetTimeout(ATimeout);
    for (const String& name : ANames) l->Alerter->GetNames()->Add(name);
    if (ARegister) l->Alerter->Register();
    return l;
  }
  const char* File() const { return Files.back().c_str(); }
  // Whether the queue exists on the database file (by its plain name).
  bool HasQueue(const String& AQueue) const {
    return Standin().QueueLength(File(), Utf8Encode(AQueue).c_str()) >= 0;
  }
  // The Value of an event's row, -1 without one.
  static long EventValue(const IPtr<IQXPhysConnection>& AConn, const char* AEvent) {
    return Count(AConn, u"SELECT COALESCE((SELECT Value FROM _QX_EVENTS WHERE Name = '" + Utf8ToString(AEvent) +
                            u"'), -1)");
  }
  // The values of statement attribute AAttr as set, in order.
  static std::vector<std::string> StatementAttr(int AAttr) {
    std::vector<std::string> values;
    for (const QXOdbcAttrLogEntry& e : Standin().AttrLog())
      if (std::string(e.scope) == "stmt" && e.attribute == AAttr) values.emplace_back(e.value);
    return values;
  }
};

// The alerter needs "QueryNotifies", a 9.0 or later server and the Native Client; anything else
// answers 303.
TEST_F(MSSQLEventTest, MadeForQueryNotifiesOnNineThroughTheNativeClient) {
  struct TCase {
    const char* FPersona;
    const char16_t* FKeywords;
    const char16_t* FKind;
    int FCode;
  };
  const TCase cases[] = {
      {"mssql11", u"", u"QueryNotifies", 0},
      {"mssql10", u"", u"querynotifies", 0},
      {"mssql11", u"", u"", 0},  // the dialect's one kind
      {"mssql11", u"", u"Events", 303},
      {"mssql11", u";QX_DBMS_VER=08.00.2039", u"QueryNotifies", 303},
      {"mssql8", u"", u"QueryNotifies", 303},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.FPersona) + " " + Utf8Encode(c.FKind));
    Files.push_back(UniqueDatabase());
    IPtr<IQXPhysConnection> conn = Connect(u"DriverID=MSSQL;DSN=qx_standin_" + Utf8ToString(c.FPersona) +
                                           u";ODBCAdvanced={DATABASE=" + Utf8ToString(Files.back()) + c.FKeywords +
                                           u"}");
    IPtr<IQXPhysEventAlerter> alerter;
    EXPECT_EQ(QXCode([&] { conn->CreateEvent(c.FKind, alerter); }), c.FCode);
    EXPECT_EQ(alerter.Get() != nullptr, c.FCode == 0);
  }
}

// Names with "]" and "'" stay names: bracket-quoted as identifiers, doubled in literals, and the
// server objects get exactly those names. A service name with ";" would add notification options:
// refused with 1207 before anything is made.
TEST_F(MSSQLEventTest, ScriptsQuoteHostileNamesAndRefuseASemicolon) {
  IPtr<IQXPhysConnection> conn = Connect(DsnDef("mssql11"));
  const String queue = u"q']; CREATE QUEUE [evil";
  auto l = Listen(conn, {u"SERVICE=s]x'y", u"QUEUE=" + queue, u"it's"});
  EXPECT_EQ(Utf8Encode(l->Obj()->RegisterScript()),
            "IF OBJECT_ID(N'[q'']]; CREATE QUEUE [evil]') IS NULL CREATE QUEUE [q']]; CREATE QUEUE [evil];\n"
            "IF NOT EXISTS (SELECT * FROM sys.services WHERE name = N's]x''y') BEGIN CREATE SERVICE [s]]x'y] ON "
            "QUEUE [q']]; CREATE QUEUE [evil] ([http://schemas.microsoft.com/SQL/Notifications/PostQueryNotification]); "
            "IF EXISTS (SELECT * FROM sys.database_principals WHERE name = N'sql_dependency_subscriber' AND type = "
            "'R') GRANT SEND ON SERVICE::[s]]x'y] TO sql_dependency_subscriber; END;\n"
            "IF OBJECT_ID(N'[sales].[_QX_EVENTS]') IS NULL CREATE TABLE [sales].[_QX_EVENTS] (Name NVARCHAR(128) "
            "NOT NULL PRIMARY KEY CLUSTERED, Value BIGINT);");
  EXPECT_TRUE(HasQueue(queue));
  EXPECT_FALSE(HasQueue(u"evil")) << "a name made no statement";
  // The wait thread makes the row, then subscribes; the signal reaches the queue of the service
  // of that name.
  ASSERT_TRUE(WaitUntil([&] { return Standin().Subscriptions(File()) == 1; }));
  EXPECT_EQ(EventValue(conn, "it''s"), 0);
  l->Alerter->Signal(u"it's", Variant());
  EXPECT_EQ(l->Log->WaitFor(1), std::vector<std::string>{"it's|"});
  EXPECT_EQ(l->Obj()->UnregisterScript(), String()) << "named objects are kept";
  l->Alerter->Unregister();
  EXPECT_TRUE(HasQueue(queue));

  const int before = Standin().CallsOf("SQLExecDirectW");
  auto refused = Listen(conn, {u"SERVICE=s;LOCAL DATABASE=other", u"orders"}, 0, false);
  EXPECT_EQ(QXCode([&] { refused->Alerter->Register(); }), 1207);
  EXPECT_EQ(refused->Alerter->GetState(), TQXPhysEventAlerterState::esInactive);
  EXPECT_EQ(Standin().CallsOf("SQLExecDirectW"), before) << "nothing ran";
}

// "?" generates the service's and the queue's names, and so does an entry left out: made at
// registration, dropped at unregistration once the receive on the queue has ended. Named ones
// are made when missing and kept.
TEST_F(MSSQLEventTest, GeneratedServiceAndQueueAreDroppedNamedOnesKept) {
  IPtr<IQXPhysConnection> conn = Connect(DsnDef("mssql11"));
  for (const auto& names : {std::vector<String>{u"SERVICE=?", u"QUEUE=?"}, std::vector<String>{}}) {
    SCOPED_TRACE(names.size());
    auto l = Listen(conn, {u"CHANGE=t;SELECT 1"}, 0, false);
    for (const String& name : names) l->Alerter->GetNames()->Add(name);
    l->Alerter->Register();
    const String service = l->Obj()->GetServiceName(), queue = l->Obj()->GetQueueName();
    EXPECT_EQ(service.rfind(u"_QX_SERVICE", 0), 0u);
    EXPECT_EQ(queue.rfind(u"_QX_QUEUE", 0), 0u);
    EXPECT_GT(service.size(), String(u"_QX_SERVICE").size());
    EXPECT_TRUE(HasQueue(queue));
    EXPECT_FALSE(HasQueue(u"_QX_QUEUE"));
    l->Alerter->Unregister();
    EXPECT_FALSE(HasQueue(queue));
    // A new registration generates new names.
    l->Alerter->Register();
    EXPECT_NE(l->Obj()->GetQueueName(), queue);
    EXPECT_TRUE(HasQueue(l->Obj()->GetQueueName()));
  }
  auto kept = Listen(conn, {u"SERVICE=_QX_SERVICE", u"QUEUE=_QX_QUEUE", u"CHANGE=t;SELECT 1"});
  EXPECT_EQ(Utf8Encode(kept->Obj()->GetServiceName()), "_QX_SERVICE");
  EXPECT_TRUE(HasQueue(u"_QX_QUEUE"));
  kept->Alerter->Unregister();
  EXPECT_TRUE(HasQueue(u"_QX_QUEUE"));
}

// Two listeners of one database with the default names: each receives only the events it
// watches (a receive takes whatever its queue holds, so a shared queue would hand both to one).
TEST_F(MSSQLEventTest, ListenersWithTheDefaultNamesEachGetTheirOwnEvents) {
  IPtr<IQXPhysConnection> conn = Connect(DsnDef("mssql11"));
  IPtr<IQXPhysConnection> other = Connect(u"DriverID=MSSQL;DSN=qx_standin_mssql11;ODBCAdvanced={DATABASE=" +
                                          Utf8ToString(Files.back()) + u"}");
  // The events' rows made first: a listener making its row would tell the other one.
  Exec(conn, u"CREATE TABLE _QX_EVENTS (Name NVARCHAR(128) NOT NULL PRIMARY KEY, Value BIGINT)");
  Exec(conn, u"INSERT INTO _QX_EVENTS VALUES ('orders', 0), ('stock', 0)");
  auto mine = Listen(conn, {u"orders"});
  auto theirs = Listen(other, {u"stock"});
  EXPECT_NE(mine->Obj()->GetQueueName(), theirs->Obj()->GetQueueName());
  for (size_t round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    // Both subscriptions are renewed after each delivery.
    ASSERT_TRUE(WaitUntil([&] { return Standin().Subscriptions(File()) == 2; }));
    mine->Alerter->Signal(u"orders", Variant());
    // The stand-in tells every subscription on the table: each listener hears once a round.
    EXPECT_EQ(mine->Log->WaitFor(round).size(), round);
    EXPECT_EQ(theirs->Log->WaitFor(round).size(), round);
  }
  EXPECT_EQ(mine->Log->Events(), (std::vector<std::string>{"orders|", "orders|", "orders|"}));
  EXPECT_EQ(theirs->Log->Events(), (std::vector<std::string>{"stock|", "stock|", "stock|"}));
}

// Table events: the events table and a row per event, a row another alerter made is no error, a
// signal adds 1 and comes back to every listener by the event's name, again after the
// subscriptions were renewed. Without table events a signal is refused with 303.
TEST_F(MSSQLEventTest, TableEventsSignalAndComeBackByName) {
  IPtr<IQXPhysConnection> conn = Connect(DsnDef("mssql11"));
  IPtr<IQXPhysConnection> other = Connect(u"DriverID=MSSQL;DSN=qx_standin_mssql11;ODBCAdvanced={DATABASE=" +
                                          Utf8ToString(Files.back()) + u"}");
  auto mine = Listen(conn, {u"orders", u"stock"});
  // The stand-in tells of any change of the table: the rows first, then the other listener.
  ASSERT_TRUE(WaitUntil([&] { return Standin().Subscriptions(File()) == 2; }));
  auto theirs = Listen(other, {u"orders"});
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(WaitUntil([&] { return Standin().Subscriptions(File()) == 3; }));
    EXPECT_EQ(EventValue(conn, "orders"), round - 1);
    EXPECT_EQ(EventValue(conn, "stock"), 0);
    mine->Alerter->Signal(u"orders", Variant());
    EXPECT_EQ(EventValue(conn, "orders"), round);
    EXPECT_EQ(theirs->Log->WaitFor(static_cast<size_t>(round)).size(), static_cast<size_t>(round));
    // The stand-in ends every subscription on the table: the other event comes with its own name.
    const auto events = mine->Log->WaitFor(static_cast<size_t>(2 * round));
    EXPECT_EQ(std::count(events.begin(), events.end(), "orders|"), round);
    EXPECT_EQ(std::count(events.begin(), events.end(), "stock|"), round);
  }
  EXPECT_EQ(theirs->Log->Events(), (std::vector<std::string>{"orders|", "orders|"}));
  EXPECT_EQ(EventValue(conn, "stock"), 0);

  auto changes = Listen(conn, {u"CHANGE=x;SELECT 1"});
  EXPECT_EQ(QXCode([&] { changes->Alerter->Signal(u"orders", Variant()); }), 303);
}

// A change event watches its query: the handler gets the text before the first ";", or nothing
// when the value has none (the whole value is then the query).
TEST_F(MSSQLEventTest, ChangeEventsWithAndWithoutAMessage) {
  IPtr<IQXPhysConnection> conn = Connect(DsnDef("mssql11"));
  Exec(conn, u"CREATE TABLE prices (p INTEGER)");
  Exec(conn, u"CREATE TABLE stock (q INTEGER)");
  auto l = Listen(conn, {u"CHANGE1=prices;SELECT p FROM dbo.prices WHERE ';' <> ''", u"Change2=SELECT q FROM [dbo].[stock]"});
  ASSERT_TRUE(WaitUntil([&] { return Standin().Subscriptions(File()) == 2; }));
  Exec(conn, u"INSERT INTO prices VALUES (1)");
  EXPECT_EQ(l->Log->WaitFor(1), std::vector<std::string>{"prices|"});
  ASSERT_TRUE(WaitUntil([&] { return Standin().Subscriptions(File()) == 2; }));
  Exec(conn, u"INSERT INTO stock VALUES (1)");
  EXPECT_EQ(l->Log->WaitFor(2), (std::vector<std::string>{"prices|", "|"}));
}

// Timeout reaches both places: the subscriptions' notification time-out in seconds and the
// receive's TIMEOUT in milliseconds; with 0 neither. A failure of the receive that is no abort
// (the wait connection broke) stops the alerter.
TEST_F(MSSQLEventTest, TimeoutInBothPlacesAndABrokenWaitStopsTheAlerter) {
  struct TCase {
    int FTimeout;
    const char* FReceive;
    std::vector<std::string> FNotifyTimeouts;
  };
  const TCase cases[] = {
      {5000, "^WAITFOR \\(RECEIVE message_body FROM \\[_QX_QUEUE[^\\]]+\\]\\), TIMEOUT 5000$", {"5"}},
      {0, "^WAITFOR \\(RECEIVE message_body FROM \\[_QX_QUEUE[^\\]]+\\]\\)$", {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.FTimeout);
    Reset();
    // Only the expected receive fails: another text would wait, and the alerter keep running.
    Standin().AddHandler(c.FReceive, "error", "08S01|0|Communication link failure");
    IPtr<IQXPhysConnection> conn = Connect(DsnDef("mssql11"));
    auto l = Listen(conn, {u"CHANGE=t;SELECT 1"}, c.FTimeout);
    EXPECT_TRUE(WaitUntil([&] { return !l->Obj()->IsRunning(); })) << "the broken wait stopped it";
    EXPECT_EQ(StatementAttr(1233), c.FNotifyTimeouts);
    EXPECT_EQ(StatementAttr(1235),
              std::vector<std::string>{"SERVICE=" + Utf8Encode(l->Obj()->GetServiceName()) + ";LOCAL DATABASE="});
    l->Alerter->Unregister();
    EXPECT_EQ(l->Alerter->GetState(), TQXPhysEventAlerterState::esInactive);
  }
}

// An unregistration aborts a receive that waits without limit at once, then drops the queue it
// waited on; the alerter registers again and delivers.
TEST_F(MSSQLEventTest, AbortEndsAReceiveWithoutLimit) {
  IPtr<IQXPhysConnection> conn = Connect(DsnDef("mssql11"));
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const int before = Standin().CallsOf("SQLExecDirectW");
    auto l = Listen(conn, {u"QUEUE=?", u"SERVICE=?", u"orders"});
    const String queue = l->Obj()->GetQueueName();
    // The registration, the row, the watched query and then the receive.
    ASSERT_TRUE(WaitUntil([&] { return Standin().CallsOf("SQLExecDirectW") >= before + 4; }));
    auto done = std::async(std::launch::async, [&] { l->Alerter->Unregister(); });
    ASSERT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    done.get();
    EXPECT_FALSE(HasQueue(queue));
    // The stand-in keeps the subscriptions of dropped services, as they never fired.
    const int subscriptions = Standin().Subscriptions(File());
    l->Alerter->Register();
    ASSERT_TRUE(WaitUntil([&] { return Standin().Subscriptions(File()) == subscriptions + 1; }));
    l->Alerter->Signal(u"orders", Variant());
    EXPECT_EQ(l->Log->WaitFor(1), std::vector<std::string>{"orders|"});
  }
}

// The server sends the body as UTF-16 bytes, with or without a byte-order mark.
TEST(MSSQLNotificationName, ABinaryBodyIsUTF16) {
  const std::u16string text = u"<qn:Message>caf\u00e9 \u20ac</qn:Message>";
  for (bool mark : {false, true}) {
    TBytes bytes;
    if (mark) bytes = {0xFF, 0xFE};
    for (char16_t c : text) {
      bytes.push_back(static_cast<uint8_t>(c & 0xFF));
      bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    EXPECT_EQ(QXMSSQLNotificationName(QXMSSQLMessageBodyText(VarArrayFromBytes(bytes))), String(u"caf\u00e9 \u20ac"))
        << mark;
  }
  EXPECT_EQ(QXMSSQLMessageBodyText(Variant(String(u"as text"))), String(u"as text"));
}

TEST(MSSQLNotificationName, TheMessageBetweenItsTags) {
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"<qn:Message>orders</qn:Message>", u"orders"},
      {u"<x><qn:Message>a<b</qn:Message></x>", u"a<b"},
      {u"<qn:Message></qn:Message>", u""},
      {u"</qn:Message>x<qn:Message>", u"</qn:Message>x<qn:Message>"},
      {u"plain body", u"plain body"},
  };
  for (const auto& [body, name] : cases) EXPECT_EQ(QXMSSQLNotificationName(body), String(name)) << Utf8Encode(body);
}

}  // namespace
}  // namespace QuonixTest
