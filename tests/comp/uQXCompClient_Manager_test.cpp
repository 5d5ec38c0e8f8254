// The component manager over the fake driver: one global manager, activation, acquisition and
// release of connections by name, dropping unused ones, the driver names and the definitions.
#include <gtest/gtest.h>

#include <functional>

#include "RtlFiles.h"
#include "uQXCompClient_fixture.h"
#include "uQXStanUtil.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

// The cast is unchecked, so it holds only while the manager's GetResourceOptions returns an object
// of the top kind; the tests need that type to reach SetAutoConnect.
TQXTopResourceOptions* Top(TQXCustomManager& AManager) {
  return static_cast<TQXTopResourceOptions*>(AManager.GetResourceOptions());
}

// Copies the list in its own order, so one EXPECT_EQ against a vector checks count, order and text
// together. AList is dereferenced at once and must not be null.
std::vector<String> Lines(TStrings* AList) {
  std::vector<String> lines;
  for (int i = 0; i < AList->GetCount(); ++i) lines.push_back(AList->GetStrings(i));
  return lines;
}

// A driver whose object cannot be made.
class TBrokenDriver : public TTestDriver {
  QX_PHYS_DRIVER_CLASS(TBrokenDriver, TTestDriver)
 public:
  // The base is fully built before the throw, so the language destroys it again and no
  // TBrokenDriver ever exists. The class can still be registered and listed, which is what the
  // validating cases of the driver names test rely on.
  TBrokenDriver(TQXPhysManager* AManager, IQXStanDefinition* ADriverDef) : TTestDriver(AManager, ADriverDef) {
    throw EQXException(1, u"cannot be made");
  }
  static String GetBaseDriverID() { return u"Broken"; }
};

}  // namespace

TEST(CompManager, APlacedManagerReplacesTheAutomaticOneAndStaysTheOnlyOne) {
  TCompScope scope;
  std::unique_ptr<TQXConnection> kept = TestConnection(u"Kept");
  TQXCustomManager* automatic = QXManager();
  EXPECT_TRUE(automatic->GetAutoCreated());
  // Acquired while the automatic manager is still the current one, so there is an owned temporary
  // connection to hand over besides the placed one.
  TQXCustomConnection* temporary = automatic->AcquireConnection(u"Temp", u"Query1");
  ASSERT_EQ(temporary->GetOwner(), automatic);

  auto placed = std::make_unique<TQXManager>();
  EXPECT_EQ(QXManager(), placed.get());
  EXPECT_FALSE(placed->GetAutoCreated());
  // The lookups use another case than the names given, KEPT for Kept and temp for Temp, so they
  // also check that matching ignores case.
  EXPECT_EQ(placed->FindConnection(u"KEPT"), kept.get()) << "the connections are taken over";
  EXPECT_EQ(placed->FindConnection(u"temp"), temporary);
  EXPECT_EQ(temporary->GetOwner(), placed.get()) << "with the temporary ones it owned";
  EXPECT_EQ(kept->GetParentOptions().Get(), placed->GetOptionsIntf()) << "the options chain ends at the new one";

  // The constructor itself throws, so the local never comes to life and placed stays the current
  // manager.
  EXPECT_EQ(CatchQX([] { TQXManager second; }).Message, u"[Quonix][Comp][Clnt]-500. Application must have only single QXManager");
  {
    // The designer holds managers of every open form beside the running one.
    TComponent form;
    // The flag has to be on the form before the manager is constructed with it as owner; otherwise
    // this would be a second manager as in the check above, which throws error 500.
    form.SetDesigning(true);
    new TQXManager(&form);
    EXPECT_EQ(QXManager(), placed.get());
  }
  // Both connections go before their manager: the temporary one is owned by placed, and kept has
  // its options chained to it.
  placed->ReleaseConnection(temporary);
  kept.reset();
  placed.reset();
  EXPECT_NE(QXManager(), nullptr) << "a new automatic one once the placed one is gone";
  EXPECT_TRUE(QXManager()->GetAutoCreated());
}

TEST(CompManager, ActivationFollowsTheDriverManagerAndAutoConnect) {
  TCompScope scope;
  TQXManager manager;
  int startups = 0, shutdowns = 0;
  // The handlers are attached after construction, when the manager is already active. That first
  // activation is therefore not counted, and startups reaches 1 only with the Open after the
  // Close.
  manager.OnStartup = [&](TObject*) { ++startups; };
  manager.OnShutdown = [&](TObject*) { ++shutdowns; };
  EXPECT_TRUE(manager.GetActive()) << "the driver manager is open";

  std::unique_ptr<TQXConnection> open = TestConnection(u"Open");
  open->Open();
  TQXCustomConnection* temporary = manager.AcquireConnection(u"Temp", u"Query1");
  manager.Close();
  // The repeated Close must not fire OnShutdown again, so shutdowns stays at 1.
  manager.Close();
  EXPECT_FALSE(manager.GetActive());
  EXPECT_EQ(manager.GetState(), TQXPhysManagerState::dmsInactive);
  EXPECT_EQ(shutdowns, 1);
  EXPECT_FALSE(open->GetConnected()) << "closing closes the connections";
  EXPECT_EQ(manager.FindConnection(u"Temp"), nullptr) << "and frees the temporary ones";
  (void)temporary;

  // With AutoConnect on, CheckActive would open the manager instead of raising 502, so it is
  // switched off before the failing checks.
  Top(manager)->SetAutoConnect(false);
  EXPECT_EQ(CatchQX([&] { manager.CheckActive(); }).Code, 502);
  EXPECT_EQ(CatchQX([&] { open->Open(); }).Code, 502) << "a connection needs an active manager";
  manager.Open();
  manager.Open();
  EXPECT_EQ(startups, 1);
  EXPECT_EQ(CatchQX([&] { manager.CheckInactive(); }).Message, u"[Quonix][Comp][Clnt]-501. QXManager must be inactive");

  Top(manager)->SetAutoConnect(true);
  // With AutoConnect on, the same check that raised 501 closes the manager instead, taking
  // shutdowns from 1 to 2. CheckActive then opens it and takes startups from 1 to 2.
  manager.CheckInactive();
  EXPECT_FALSE(manager.GetActive());
  manager.CheckActive();
  EXPECT_TRUE(manager.GetActive());
  EXPECT_EQ(startups, 2);
  EXPECT_EQ(shutdowns, 2);
}

TEST(CompManager, AcquisitionByNameCountsReferencesAndReleaseClosesOrFrees) {
  TCompScope scope;
  TQXManager manager;
  std::unique_ptr<TQXConnection> main = TestConnection(u"Main");

  TQXCustomConnection* got = manager.AcquireConnection(u"MAIN", u"Query1");
  EXPECT_EQ(got, main.get());
  EXPECT_EQ(main->GetRefCount(), 1);
  EXPECT_EQ(manager.AcquireConnection(main.get(), u"Query2"), main.get());
  EXPECT_EQ(main->GetRefCount(), 2);
  // The failed call must leave main's count alone: it stays at 2, and the two releases below bring
  // it to 0.
  EXPECT_EQ(CatchQX([&] { manager.AcquireConnection(String(), u"Query3"); }).Message,
            u"[Quonix][Comp][Clnt]-512. Connection is not defined for [Query3].\r\n"
            u"Possible reason: Connection and ConnectionName property values are both empty");

  // Released to 0: kept open with KeepConnection, closed without; a count of 0 stays 0.
  main->Open();
  manager.ReleaseConnection(got);
  // ReleaseConnection can set the caller's pointer to null, so it is given a variable of its own
  // rather than the result of get().
  TQXCustomConnection* again = main.get();
  manager.ReleaseConnection(again);
  EXPECT_EQ(main->GetRefCount(), 0);
  EXPECT_TRUE(main->GetConnected());
  main->GetTopResourceOptions()->SetKeepConnection(false);
  // The count is already 0, so this release cannot lower it; it shows that the KeepConnection
  // setting is applied even then, and the connection closes.
  manager.ReleaseConnection(again);
  EXPECT_EQ(main->GetRefCount(), 0);
  EXPECT_FALSE(main->GetConnected());
  EXPECT_EQ(again, main.get()) << "a placed connection is only closed";

  // A name no component bears makes a temporary connection that the release frees.
  TQXCustomConnection* temporary = manager.AcquireConnection(u"Other", u"Query1");
  EXPECT_TRUE(temporary->GetTemporary());
  EXPECT_EQ(temporary->GetConnectionName(), u"Other");
  EXPECT_EQ(temporary->GetOwner(), &manager);
  EXPECT_EQ(manager.AcquireConnection(u"other", u"Query2"), temporary) << "found again by its name";
  // Switched off before the releases, because with KeepConnection on an unused temporary
  // connection would stay in the manager.
  temporary->GetTopResourceOptions()->SetKeepConnection(false);
  // Two acquisitions stand for two holders, each with a pointer. Releasing through first takes the
  // count from 2 to 1 and leaves the pointer as it was; the second release frees the object and
  // nulls only temporary, so first must not be used after that.
  TQXCustomConnection* first = temporary;
  manager.ReleaseConnection(first);
  EXPECT_EQ(first, temporary) << "still in use";
  manager.ReleaseConnection(temporary);
  EXPECT_EQ(temporary, nullptr);
  EXPECT_EQ(manager.FindConnection(u"Other"), nullptr);
}

TEST(CompManager, DropConnectionsFreesUnusedTemporariesAndClosesUnusedOthers) {
  TCompScope scope;
  TQXManager manager;
  std::unique_ptr<TQXConnection> unused = TestConnection(u"Unused");
  std::unique_ptr<TQXConnection> used = TestConnection(u"Used");
  unused->Open();
  used->Open();
  // This one reference, never released, is what keeps the connection open through DropConnections.
  manager.AcquireConnection(used.get(), u"Query1");
  manager.AcquireConnection(u"Temp", u"Query2");
  TQXCustomConnection* temp = manager.FindConnection(u"Temp");
  manager.ReleaseConnection(temp);  // KeepConnection: released, still there
  ASSERT_NE(manager.FindConnection(u"Temp"), nullptr);

  manager.DropConnections();
  EXPECT_EQ(manager.FindConnection(u"Temp"), nullptr);
  EXPECT_FALSE(unused->GetConnected());
  EXPECT_TRUE(used->GetConnected());
  // The two left are the placed ones: dropping closes an unused placed connection but does not
  // remove it.
  EXPECT_EQ(manager.GetConnectionCount(), 2);
}

TEST(CompManager, DriverNamesAreFilteredByBaseAndByWhatCanBeMade) {
  // Declared before the scope, so the class is registered when the scope is set up and, as locals
  // are destroyed in reverse order, still registered when it ends.
  TTestDriverClassRegistration broken(TBrokenDriver::StaticClass());
  TCompScope scope(u"[TestLite]\r\nBaseDriverID=Test\r\n");
  TQXManager manager;
  TStringList names;
  struct Case {
    bool Validate, BaseOnly;
    std::vector<String> Expected;
  };
  // Validation leaves out Broken, whose constructor throws, and base only leaves out TestLite,
  // which is a definition on top of Test. Both together leave SQLite and Test.
  const Case cases[] = {
      {false, false, {u"Broken", u"SQLite", u"Test", u"TestLite"}},
      {false, true, {u"Broken", u"SQLite", u"Test"}},
      {true, false, {u"SQLite", u"Test", u"TestLite"}},
      {true, true, {u"SQLite", u"Test"}},
  };
  for (const Case& c : cases) {
    // The same list is passed for each case, so the call has to replace its content; names left
    // from an earlier case would break the exact comparison.
    manager.GetDriverNames(&names, c.Validate, c.BaseOnly);
    EXPECT_EQ(Lines(&names), c.Expected) << "validate " << c.Validate << ", base only " << c.BaseOnly;
  }
  EXPECT_EQ(manager.GetBaseDriverID(u"TestLite"), u"Test");
}

TEST(CompManager, DefinitionsAreAddedChangedSavedAndReloaded) {
  TCompScope scope;
  TQXManager manager;
  const String file = CreateTempFile(GetTempDir(), u"qxcompdefs");
  DeleteFile(file);
  // Definitions left in the list would turn up in the exact name lists compared below.
  manager.GetConnectionDefs()->Clear();
  manager.SetConnectionDefFileName(file);
  std::unique_ptr<TQXConnection> component = TestConnection(u"FromComponent");

  TStringList params;
  params.Add(u"Database=first.db");
  manager.AddConnectionDef(u"Stored", u"Test", &params, true);
  EXPECT_TRUE(manager.IsConnectionDef(u"stored"));
  EXPECT_FALSE(manager.IsConnectionDef(String()));
  params.Clear();
  params.Add(u"Database=second.db");
  params.Add(u"User_Name=me");
  // The new parameters carry no DriverID, yet it still reads Test after the reload: the change
  // keeps what it does not mention.
  manager.ModifyConnectionDef(u"Stored", &params);
  manager.SaveConnectionDefFile();
  EXPECT_EQ(manager.GetConnectionDefFileName(), file);

  // Reloading after the save makes the reads below prove what went through the file, not just what
  // was held in memory.
  manager.RefreshConnectionDefFile();
  TStringList read;
  manager.GetConnectionDefParams(u"Stored", &read);
  EXPECT_EQ(read.GetValues(u"Database"), u"second.db");
  EXPECT_EQ(read.GetValues(u"User_Name"), u"me");
  EXPECT_EQ(read.GetValues(u"DriverID"), u"Test");

  manager.GetConnectionDefNames(&read);
  EXPECT_EQ(Lines(&read), std::vector<String>{u"Stored"});
  // Unlike the call before, this one merges the names of connection components with those of the
  // definitions, in sorted order.
  manager.GetConnectionNames(&read);
  EXPECT_EQ(Lines(&read), (std::vector<String>{u"FromComponent", u"Stored"}));

  manager.DeleteConnectionDef(u"Stored");
  // The deletion has to be saved before the refresh, or the old file would bring Stored back.
  manager.SaveConnectionDefFile();
  manager.RefreshConnectionDefFile();
  EXPECT_FALSE(manager.IsConnectionDef(u"Stored"));
  EXPECT_NE(CatchQX([&] { manager.DeleteConnectionDef(u"Stored"); }).Code, 0);

  manager.GetConnectionDefs()->Clear();
  // The manager is detached from the file before the file and its lock companion are deleted.
  manager.SetConnectionDefFileName(String());
  DeleteFile(file);
  DeleteFile(file + u".lock");
}

TEST(CompManager, DefaultConnectionIsTheNearestOwnersFirst) {
  TCompScope scope;
  TComponent form;
  auto* module = new TComponent(&form);
  auto* child = new TComponent(module);
  EXPECT_EQ(QXFindDefaultConnection(child), nullptr);
  // Made before the module's connections, so finding first for child shows that the nearer owner
  // wins over the earlier connection.
  auto* onForm = new TQXConnection(&form);
  auto* first = new TQXConnection(module);
  new TQXConnection(module);
  EXPECT_EQ(QXFindDefaultConnection(child), first) << "the module owns one: its first";
  // The search starts at the owner and not at the component itself: module owns two connections,
  // yet it gets the one on the form.
  EXPECT_EQ(QXFindDefaultConnection(module), onForm) << "from the owner upwards";

  EXPECT_FALSE(QXIsDesigning(child));
  form.SetDesigning(true);
  EXPECT_TRUE(QXIsDesigning(child));
  // The second argument keeps the change from reaching child, whose own flag stays set; the answer
  // turns false because its owner is no longer designing.
  module->SetDesigning(false, false);
  EXPECT_FALSE(QXIsDesigning(child)) << "the owner is not in the designer";
}

// A streamed Active applies in Loaded, where the stored usage allows it.
TEST(CompManager, AStreamedActiveFollowsTheStoredUsage) {
  TCompScope scope;
  using U = TQXStoredActivationUsageItem;
  for (bool runTime : {true, false}) {
    TQXManager manager;
    // The manager starts out active, so it is closed first; otherwise the check during reading
    // could not tell a held back value from an applied one.
    manager.Close();
    manager.SetActiveStoredUsage(runTime ? TQXStoredActivationUsage{U::auRunTime}
                                         : TQXStoredActivationUsage{U::auDesignTime});
    manager.BeginReading();
    manager.SetActive(true);
    EXPECT_FALSE(manager.GetActive()) << "not while reading";
    manager.EndReading();
    manager.Loaded();
    EXPECT_EQ(manager.GetActive(), runTime);
    // In the auDesignTime pass the manager is still inactive here, so it is opened again before it
    // is destroyed.
    manager.Open();
  }
}

TEST(CompManager, OptionLookupsFollowEveryChangeAlongTheChainAtOnce) {
  // A command and a query bound to connection "A" read RowsetSize (set on connections and on
  // the query) and RecsMax (set on managers only) through their chains; without a connection
  // they read the defaults. Each step changes one
  // level or one link, and every reader reads after every step: what a container kept from the
  // reads before must not outlive the change.
  TCompScope scope;
  // These values differ from the defaults 50 and -1, so the first step shows that a command
  // without a connection does not read the manager's options at all.
  QXManager()->GetFetchOptions()->SetRowsetSize(10);
  QXManager()->GetFetchOptions()->SetRecsMax(11);
  std::unique_ptr<TQXConnection> a, b;
  std::unique_ptr<TQXManager> placed;
  TQXCommand cmd;
  TQXQuery query;
  cmd.SetConnectionName(u"A");
  query.SetConnectionName(u"A");
  struct Step {
    const char* What;
    std::function<void()> Do;
    int CommandRowset, QueryRowset, RecsMax;
  };
  // The steps build on each other and must run in this order; each expectation includes what the
  // earlier ones left behind.
  const Step steps[] = {
      {"no connection of the name yet: the defaults", [] {}, 50, 50, -1},
      {"the connection is made",
       [&] {
         a = TestConnection(u"A");
         a->GetFetchOptions()->SetRowsetSize(20);
       },
       20, 20, 11},
      {"the connection's value changes", [&] { a->GetFetchOptions()->SetRowsetSize(25); }, 25, 25, 11},
      {"the manager's value changes", [&] { QXManager()->GetFetchOptions()->SetRecsMax(12); }, 25, 25, 12},
      {"the connection is renamed", [&] { a->SetConnectionName(u"A2"); }, 50, 50, -1},
      {"another connection takes the name",
       [&] {
         b = TestConnection(u"A");
         b->GetFetchOptions()->SetRowsetSize(30);
       },
       30, 30, 12},
      {"both are linked to the first by object",
       [&] {
         // The name A now belongs to b with 30, so reading 25 proves that the object link decides
         // and not the name.
         cmd.SetConnection(a.get());
         query.SetConnection(a.get());
       },
       25, 25, 12},
      {"the query's own value", [&] { query.GetFetchOptions()->SetRowsetSize(40); }, 25, 40, 12},
      {"the first connection goes", [&] { a.reset(); }, 50, 40, -1},
      {"both are named again",
       [&] {
         // The link by object ended with the first connection; the name now leads to b, so the
         // command reads 30 while the query keeps its own 40.
         cmd.SetConnectionName(u"A");
         query.SetConnectionName(u"A");
       },
       30, 40, 12},
      {"a placed manager takes over",
       [&] {
         placed = std::make_unique<TQXManager>();
         placed->GetFetchOptions()->SetRecsMax(13);
       },
       30, 40, 13},
      {"the second connection's value goes back to inherited",
       [&] {
         // An empty set of assigned values makes b's 30 count no longer, so the command reads the
         // 50 set next on the placed manager.
         b->GetFetchOptions()->SetAssignedValues(TQXFetchOptionValues());
         placed->GetFetchOptions()->SetRowsetSize(50);
       },
       50, 40, 13},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.What);
    s.Do();
    EXPECT_EQ(cmd.GetFetchOptions()->GetRowsetSize(), s.CommandRowset);
    EXPECT_EQ(query.GetFetchOptions()->GetRowsetSize(), s.QueryRowset);
    EXPECT_EQ(cmd.GetFetchOptions()->GetRecsMax(), s.RecsMax);
    EXPECT_EQ(query.GetFetchOptions()->GetRecsMax(), s.RecsMax);
  }
  cmd.SetConnection(nullptr);
  query.SetConnection(nullptr);
}
