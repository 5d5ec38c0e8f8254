// The connection host: monitor clients by MonitorBy, hosts by definition identity, protection of
// the definition, the pool, and the host of an inline text.
#include <gtest/gtest.h>

#include "uQXPhysManager.h"
#include "uQXPhysTestDriver.h"
#include "uQXStanResStrs.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

using CS = TQXPhysConnectionState;

// Returns a plain pointer that holds no reference, so something else has to keep the driver alive
// while a test reads it.
TQXPhysDriver* DriverOf(const IPtr<IQXPhysConnection>& AConn) { return AsTestConnection(AConn)->GetDriverObj(); }

// The library error code of changing (or deleting) the definition, 0 when it goes through.
int ChangeError(IQXStanConnectionDef* ADef) {
  // When the change goes through, it is real: Server then stays "elsewhere" in the definition. A
  // test that expects the old value has to check it before a call that returns 0.
  return CatchQX([&] { ADef->SetAsString(u"Server", u"elsewhere"); }).Code;
}
int DeleteError(IQXStanConnectionDef* ADef) {
  // A result of 0 means the definition has really been deleted, so this belongs last among the
  // uses of a definition.
  return CatchQX([&] { ADef->Delete(); }).Code;
}

}  // namespace

TEST(PhysConnectionHost, MonitorByNamesTheClientAndItsInitialTracing) {
  TTestManagerScope scope;
  TTestMoniFactories factories;
  struct Case {
    const char16_t* MonitorBy;
    const char16_t* Kind;  // empty: no client
    bool Tracing;
  };
  // A trailing sign sets the initial tracing: "-" turns it off, "+" or no sign leaves it on.
  // Letter case and surrounding blanks don't matter, as "rEMOTE+" and "  custom-  " show.
  // "Console" and an empty value give no client, and the connection then reports no tracing.
  const Case cases[] = {
      {u"FlatFile-", u"FlatFile", false}, {u"rEMOTE+", u"Remote", true}, {u"Custom", u"Custom", true},
      {u"  custom-  ", u"Custom", false}, {u"Console", u"", false},      {u"", u"", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case gets a name of its own, Mon1 to Mon6, and so a separate definition and host.
    // Otherwise a later case could meet the client of an earlier one.
    IPtr<IQXStanConnectionDef> def = AddConnectionDef(scope, u"Mon" + IntToStr(++n), u"MonitorBy=" + String(c.MonitorBy));
    IPtr<IQXPhysConnection> conn = MakeConnection(scope, def.Get());
    TTestMoniClient* client = MonitorOf(conn.Get());
    const std::string what = Utf8Encode(c.MonitorBy);
    EXPECT_EQ(client ? client->GetKindName() : String(), c.Kind) << what;
    EXPECT_EQ(conn->GetTracing(), c.Tracing) << what;
    // Only a client that traces from the start can have recorded the creation of its connection,
    // so the line is looked up just for those cases. For "rEMOTE+", the second case, it ends in
    // ConnectionDef=Mon2.
    if (client && c.Tracing) {
      EXPECT_EQ(client->Lines(TQXMoniEventKind::ekLiveCycle).front(),
                u"ekLiveCycle esProgress CreateConnection ConnectionDef=Mon" + IntToStr(n));
    }
  }
}

TEST(PhysConnectionHost, AClientThatIsNotLinkedFailsAndLeavesNothingBehind) {
  TTestManagerScope scope;
  // The first flag stands for the remote client's factory: it is off here and is the only one on
  // in the second set below.
  TTestMoniFactories factories(false, true, true);
  IPtr<IQXStanConnectionDef> def = AddConnectionDef(scope, u"Main", u"MonitorBy=Remote");
  // The second round shows that the first failure left no half-built host behind that a later
  // request would find and use.
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      MakeConnection(scope, def.Get());
      FAIL() << "the remote client's factory is missing";
    } catch (const Exception& e) {
      // Only the identifier is searched for, so the wording around it may change.
      EXPECT_NE(e.GetMessage().find(u"3E9B315B-F456-4175-A864-B2573C4A2026"), String::npos) << Utf8Encode(e.GetMessage());
    }
  }
  IPtr<IQXPhysDriver> driver;
  scope->CreateDriver(u"Test", driver, true);
  EXPECT_EQ(static_cast<TQXPhysDriver*>(driver.Get())->GetConnHostCount(), 0);
  EXPECT_EQ(ChangeError(def.Get()), 0) << "the failed host did not keep the definition locked";

  // With the factory present, the same definition now works, so the earlier failures did not spoil
  // it. The temporary connection lives until the end of the full expression, long enough for its
  // monitor to be read.
  TTestMoniFactories remote(true, false, false);
  EXPECT_TRUE(MonitorOf(MakeConnection(scope, def.Get()).Get()));
}

TEST(PhysConnectionHost, ConnectionsOfOneDefinitionObjectShareHostPoolAndClient) {
  TTestManagerScope scope;
  TTestMoniFactories factories;
  IPtr<IQXStanConnectionDef> def = AddConnectionDef(scope, u"Main", u"MonitorBy=Custom;Pooled=True");
  // The twin has the same name and settings as the first definition but is a separate object,
  // which is what tells the two hosts apart.
  IPtr<IQXStanConnectionDef> twin =
      IPtr<IQXStanConnectionDef>::Query(scope->GetConnectionDefs()->AddTemporary());
  twin->ParseString(u"Name=Main;DriverID=Test;MonitorBy=Custom;Pooled=True", nullptr);

  IPtr<IQXPhysConnection> a = MakeConnection(scope, def.Get());
  // The name leads to the definition that was added first, not to the temporary twin, so this
  // connection joins the host of the first one.
  IPtr<IQXPhysConnection> b = MakeConnection(scope, u"Main");
  IPtr<IQXPhysConnection> c = MakeConnection(scope, twin.Get());
  TQXPhysConnectionHost* host = AsTestConnection(a)->GetConnHost();
  EXPECT_EQ(AsTestConnection(b)->GetConnHost(), host);
  EXPECT_EQ(a->GetMonitor(), b->GetMonitor());
  ASSERT_TRUE(host->GetPool());
  EXPECT_NE(AsTestConnection(c)->GetConnHost(), host) << "equal names and contents, another object";
  EXPECT_NE(c->GetMonitor(), a->GetMonitor());
  EXPECT_NE(AsTestConnection(c)->GetConnHost()->GetPool(), host->GetPool());
  EXPECT_EQ(host->GetObjectKindName(), u"connection Main");
}

// A non-temporary, unpooled definition cannot be changed while a connection of it exists and
// cannot be deleted until the driver lets its host go.
TEST(PhysConnectionHost, ProtectsTheDefinitionWhileConnectionsUseIt) {
  TTestManagerScope scope;
  IPtr<IQXStanConnectionDef> def = AddConnectionDef(scope, u"Main");
  IPtr<IQXPhysConnection> conn = MakeConnection(scope, def.Get());
  TCaughtError e = CatchQX([&] { def->SetAsString(u"Server", u"elsewhere"); });
  EXPECT_EQ(e.Code, 251);
  EXPECT_EQ(e.Message, u"[Quonix][Stan][Def]-251. Cannot change definition [Main]. It has associated connection");
  EXPECT_EQ(DeleteError(def.Get()), 251);
  // The connection's private definition is its own to change.
  conn->GetConnectionDef()->SetAsString(u"Server", u"mine");
  // Shows both that the private change did not reach the shared definition and that the refused
  // change above left no trace. It has to come before the ChangeError call below, which succeeds
  // and sets Server.
  EXPECT_EQ(def->GetAsString(u"Server"), u"");

  // Releasing the last connection lifts the lock on changes only. Deletion stays refused until
  // closing the manager makes the driver give up its host.
  conn = nullptr;
  EXPECT_EQ(ChangeError(def.Get()), 0);
  EXPECT_EQ(DeleteError(def.Get()), 251) << "the driver keeps the host";
  scope->Close();
  EXPECT_EQ(DeleteError(def.Get()), 0);
  scope->Open();
}

TEST(PhysConnectionHost, TheHostOfAnInlineTextGoesWithItsLastConnection) {
  TTestManagerScope scope;
  IPtr<IQXPhysConnection> first = MakeConnection(scope, u"DriverID=Test;Database=x.db");
  TQXPhysDriver* driver = DriverOf(first);
  IPtr<IQXPhysConnection> clone = first->Clone();
  EXPECT_EQ(AsTestConnection(clone)->GetConnHost(), AsTestConnection(first)->GetConnHost());
  IPtr<IQXStanConnectionDef> named = AddConnectionDef(scope, u"Main");
  IPtr<IQXPhysConnection> byName = MakeConnection(scope, named.Get());
  // One host for the inline text, shared by the first connection and its clone, and one for Main.
  EXPECT_EQ(driver->GetConnHostCount(), 2);
  first = nullptr;
  EXPECT_EQ(driver->GetConnHostCount(), 2) << "the clone still uses the inline host";
  clone = nullptr;
  EXPECT_EQ(driver->GetConnHostCount(), 1);
  byName = nullptr;
  EXPECT_EQ(driver->GetConnHostCount(), 1) << "a named definition's host stays";
}

// A pooled connection keeps its session in the pool; its user's settings do not come back with it.
TEST(PhysConnectionHost, PooledConnectionsComeBackResetWithTheirSession) {
  TTestManagerScope scope;
  // With a maximum of one item, the next request must get the same object back, and a request
  // while it is in use must fail.
  IPtr<IQXStanConnectionDef> def =
      AddConnectionDef(scope, u"Pool", u"Pooled=True;POOL_MaximumItems=1;FetchOptions.RowsetSize= 17");
  IPtr<IQXPhysConnection> conn = MakeConnection(scope, def.Get());
  TQXPhysConnection* obj = AsTestConnection(conn);
  EXPECT_FALSE(obj->GetPoolManaged());
  EXPECT_EQ(conn->GetOptions()->GetFetchOptions()->GetRowsetSize(), 17);
  conn->Open();
  conn->GetOptions()->GetFetchOptions()->SetRowsetSize(99);
  // The user's handlers would call into an object that may be gone by the next use.
  IPtr<TTestHandler> handler(new TTestHandler());
  conn->SetErrorHandler(handler.Get());
  conn->SetRecoveryHandler(handler.Get());
  conn->SetLoginPrompt(true);
  // Empties the log of what opening the session wrote, so that the later check sees only what
  // happens from the release on.
  TestDriverScript().TakeLog();

  conn = nullptr;  // back to the pool
  // The plain pointer is still valid after the release because the pool now owns the connection.
  EXPECT_TRUE(obj->GetPoolManaged());
  IPtr<IQXPhysConnection> again = MakeConnection(scope, def.Get());
  EXPECT_EQ(again.Get(), static_cast<IQXPhysConnection*>(obj)) << "the idle connection is handed out";
  EXPECT_EQ(again->GetState(), CS::csConnected);
  EXPECT_EQ(again->GetOptions()->GetFetchOptions()->GetRowsetSize(), 17) << "the definition's options again";
  EXPECT_FALSE(again->GetLoginPrompt());
  EXPECT_FALSE(again->GetErrorHandler());
  EXPECT_FALSE(again->GetRecoveryHandler());
  EXPECT_TRUE(TestDriverScript().TakeLog().empty()) << "the session stayed open";
  again->Open();  // handed out open: nothing to do
  static_cast<TQXTopResourceOptions*>(again->GetOptions()->GetResourceOptions())->SetAutoReconnect(true);
  again->Open();  // with AutoReconnect it checks the session
  EXPECT_EQ(TestDriverScript().TakeLog(), std::vector<String>{u"ping"});

  // The only item is still held by "again", so the pool can neither hand one out nor create
  // another.
  TCaughtError e = CatchQX([&] { MakeConnection(scope, def.Get()); });
  EXPECT_EQ(e.Code, 708);
  EXPECT_EQ(e.Message,
            u"[Quonix][Stan]-708. Cannot acquire item (connection) from pool.\r\n"
            u"Maximal number [1] of parallel items (connections) reached.");
  EXPECT_EQ(ChangeError(def.Get()), 251) << "pooled definitions stay locked";
}

TEST(PhysConnectionHost, ClosingTheManagerClosesThePoolsThatHoldTheDriver) {
  TTestManagerScope scope(String(), 500);
  IPtr<IQXStanConnectionDef> def = AddConnectionDef(scope, u"Pool", u"Pooled=True");
  // The temporary reference ends with this statement, which sends the opened connection back to
  // the pool.
  MakeConnection(scope, def.Get())->Open();  // idle in the pool with its session
  // An idle connection keeps its driver in use, so closing has to empty the pools first; otherwise
  // the wait for the driver would end in an error instead of 0.
  EXPECT_EQ(CatchQX([&] { scope->Close(); }).Code, 0) << "idle pooled connections held the driver";
  EXPECT_EQ(TestDriverScript().Unloads, 1);
  scope->Open();
  // The driver of the next request is a new one, with a pool opened again.
  MakeConnection(scope, def.Get());
  // One construction for the connection before the close and one for the connection after
  // reopening.
  EXPECT_EQ(TestDriverScript().Constructions, 2);
}
