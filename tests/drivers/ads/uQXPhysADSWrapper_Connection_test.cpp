// The engine connection on each build: how it connects and what it learns, wrapped handles, login
// and lost-connection failures, the neutral answers of an engine without optional entries,
// switches sent only on change, the engine's settings, the server search, the traces of its calls
// and releases that never raise from a destructor.
#include <algorithm>

#include "uQXPhysADS_fixture.h"

namespace QuonixTest {
namespace {

using K = TQXCommandExceptionKind;

// The fixture holds no state. Each test builds its own TADSSession from the parameter, and where
// the builds behave differently the body branches on GetParam().Modern, so a change to one branch
// leaves the other build's expectation alone.
class ADSConnectionTest : public ::testing::TestWithParam<TADSBuild> {};

// The build's Name becomes the suffix of the test name. GoogleTest accepts only letters, digits
// and underscores there and refuses duplicates, which limits the names an entry of CADSBuilds can
// have.
INSTANTIATE_TEST_SUITE_P(Builds, ADSConnectionTest, ::testing::ValuesIn(CADSBuilds),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

TEST_P(ADSConnectionTest, ConnectsByBuildAndLearnsTheServerVersion) {
  TADSSession s(GetParam());
  // Set before Connect, so the connection finds this version whenever it asks for it.
  s.Control.SetServerVersion("11.20.0.7");
  auto conn = s.Connect(false, AnsiString(), "adm", "s3cret");
  EXPECT_NE(conn->GetHandle(), 0u);
  EXPECT_TRUE(conn->GetOwnHandle());
  EXPECT_EQ(conn->GetServerVersionStr(), "11.20.0.7");
  EXPECT_EQ(conn->GetServerVersion(), QXVerStr2Int(std::string_view("11.20.0.7")));
  EXPECT_EQ(conn->GetConnectionPath(), s.Path());
  const std::string path = s.Path();
  if (GetParam().Modern) {
    EXPECT_EQ(s.Control.Calls("AdsConnect101"),
              std::vector<std::string>{"AdsConnect101(Data Source=" + path + ";User ID=adm;Password=***;ServerType=1)"});
    EXPECT_TRUE(s.Control.Calls("AdsConnect60").empty());
  } else {
    EXPECT_EQ(s.Control.Calls("AdsConnect60"), std::vector<std::string>{"AdsConnect60(" + path + ", 1, adm, ***, 0)"});
  }
  EXPECT_TRUE(conn->Ping());
  // The count is read while conn still exists, so the one AdsDisconnect comes from this explicit
  // call and not from the destructor.
  conn->Disconnect();
  EXPECT_EQ(conn->GetHandle(), 0u);
  EXPECT_EQ(s.Control.Calls("AdsDisconnect").size(), 1u);
}

TEST_P(ADSConnectionTest, AWrappedHandleIsNeitherClosedNorAsked) {
  TADSSession s(GetParam());
  auto owner = s.Connect();
  // The modern build runs SQL through the W entry and the other through the plain one, so the sum
  // serves both. It is taken once the owner is connected; a later increase could only come from
  // the wrapping connection.
  const int asked = s.Control.CallsOf("AdsExecuteSQLDirect") + s.Control.CallsOf("AdsExecuteSQLDirectW");
  {
    // Built on a handle that belongs to owner. The version stays 0 because asking for it would
    // take a statement, while the path is still known. Both Disconnect and the destructor at the
    // block's end must leave the handle open, which the owner's Ping confirms afterwards.
    TADSConnection wrapped(&s.Lib, owner->GetHandle(), nullptr, nullptr);
    EXPECT_FALSE(wrapped.GetOwnHandle());
    EXPECT_EQ(wrapped.GetServerVersion(), 0);
    EXPECT_EQ(wrapped.GetConnectionPath(), s.Path());
    wrapped.Disconnect();
  }
  EXPECT_EQ(s.Control.CallsOf("AdsDisconnect"), 0);
  EXPECT_EQ(s.Control.CallsOf("AdsExecuteSQLDirect") + s.Control.CallsOf("AdsExecuteSQLDirectW"), asked);
  EXPECT_TRUE(owner->Ping());
}

// The same dictionary user is tried with a wrong and then the right password, so only the password
// can cause the first failure. Once the connection is lost, Ping answers false, whereas running a
// statement raises ekServerGone.
TEST_P(ADSConnectionTest, LoginAndLostConnectionFailuresHaveTheirKinds) {
  TADSSession s(GetParam());
  const std::string dictionary = s.Path() + "/shop.add";
  s.Control.AddUser(dictionary, "adm", "right");
  EXPECT_EQ(ADSKind([&] { s.Connect(false, dictionary, "adm", "wrong"); }), K::ekUserPwdInvalid);
  auto conn = s.Connect(false, dictionary, "adm", "right");
  s.Control.LoseConnections();
  EXPECT_FALSE(conn->Ping());
  EXPECT_EQ(ADSKind([&] { TADSSession::Exec(*conn, u"SELECT 1 FROM system.iota"); }), K::ekServerGone);
}

TEST_P(ADSConnectionTest, AnEngineWithoutOptionalEntriesGivesNeutralAnswers) {
  TADSSession s(GetParam());
  auto conn = s.Connect();
  if (GetParam().Modern) {
    conn->SetCollation("GERMAN_VFP_CI_AS_1252");
    EXPECT_EQ(conn->GetCollation(), "GERMAN_VFP_CI_AS_1252");
    conn->BeginTransaction();
    EXPECT_EQ(conn->GetTransactionCount(), 1u);
    conn->Rollback();
  } else {
    // Without the entries the calls are accepted and have no effect: the collation reads back
    // empty and the transaction count stays 0 even between BeginTransaction and Commit. Callers
    // therefore can't use the count to tell whether BeginTransaction was called on such an engine.
    conn->SetCollation("GERMAN_VFP_CI_AS_1252");
    EXPECT_EQ(conn->GetCollation(), "");
    conn->BeginTransaction();
    EXPECT_EQ(conn->GetTransactionCount(), 0u);
    conn->Commit();
  }
  EXPECT_EQ(conn->GetTransactionCount(), 0u);
}

TEST_P(ADSConnectionTest, SwitchesAndSavepointsReachTheEngineOnlyWhenTheyChange) {
  TADSSession s(GetParam());
  auto conn = s.Connect();
  // A new connection takes these three switches to be on already, so setting them to true is no
  // change and the sum of the enabling calls stays 0.
  conn->SetRIEnforcement(true);
  conn->SetUniqueEnforcement(true);
  conn->SetAutoIncEnforcement(true);
  EXPECT_EQ(s.Control.CallsOf("AdsEnableRI") + s.Control.CallsOf("AdsEnableUniqueEnforcement") +
                s.Control.CallsOf("AdsEnableAutoIncEnforcement"),
            0);
  // Two equal requests give one AdsDisableRI, while off and on again gives one call each way for
  // the auto-increment switch.
  conn->SetRIEnforcement(false);
  conn->SetRIEnforcement(false);
  conn->SetAutoIncEnforcement(false);
  conn->SetAutoIncEnforcement(true);
  EXPECT_EQ(s.Control.CallsOf("AdsDisableRI"), 1);
  EXPECT_EQ(s.Control.CallsOf("AdsDisableAutoIncEnforcement"), 1);
  EXPECT_EQ(s.Control.CallsOf("AdsEnableAutoIncEnforcement"), 1);
  EXPECT_FALSE(conn->GetRIEnforcement());

  conn->SetDateFormat("DD.MM.CCYY");
  EXPECT_EQ(conn->GetDateFormat(), "DD.MM.CCYY");
  // Given a name, BeginTransaction creates a savepoint, and Rollback with that name hands it on to
  // AdsRollbackTransaction80.
  conn->BeginTransaction("sp1");
  EXPECT_EQ(s.Control.Calls("AdsCreateSavepoint").size(), 1u);
  conn->Rollback("sp1");
  EXPECT_NE(s.Control.Calls("AdsRollbackTransaction80").back().find("sp1"), std::string::npos);
  conn->Rollback();
}

// These settings belong to the library object, so no connection is opened. The accented path shows
// that text survives the conversion in both directions, and ShowDeleted is written both ways so
// that a getter stuck on true would fail.
TEST_P(ADSConnectionTest, EngineSettingsReadBackWhatWasWritten) {
  TADSSession s(GetParam());
  s.Lib.SetDateFormat(u"CCYY-MM-DD");
  s.Lib.SetDecimals(4);
  s.Lib.SetDefaultPath(u"/data/\u00e9t\u00e9");
  s.Lib.SetSearchPath(u"/a;/b");
  s.Lib.SetShowDeleted(true);
  s.Lib.SetEpoch(1950);
  s.Lib.SetExact(true);
  EXPECT_EQ(s.Lib.GetDateFormat(), u"CCYY-MM-DD");
  EXPECT_EQ(s.Lib.GetDecimals(), 4);
  EXPECT_EQ(s.Lib.GetDefaultPath(), u"/data/\u00e9t\u00e9");
  EXPECT_EQ(s.Lib.GetSearchPath(), u"/a;/b");
  EXPECT_TRUE(s.Lib.GetShowDeleted());
  EXPECT_EQ(s.Lib.GetEpoch(), 1950);
  EXPECT_TRUE(s.Lib.GetExact());
  s.Lib.SetShowDeleted(false);
  EXPECT_FALSE(s.Lib.GetShowDeleted());
}

TEST_P(ADSConnectionTest, ServersAreListedOnceEachAndSearchedOncePerLibrary) {
  TADSSession s(GetParam());
  // Three registrations give two lines: the repeated address is listed once. A server without a
  // name appears as address and port, a named one by its name alone.
  s.Control.AddServer("", "10.0.0.5", 6262);
  s.Control.AddServer("main", "10.0.0.6", 0);
  s.Control.AddServer("", "10.0.0.5", 6262);
  TStringList first, second;
  s.Lib.ListServers(first);
  // Added between the two listings. Its absence from the second shows that the library reuses its
  // first search result, and the call count of 1 confirms it.
  s.Control.AddServer("late", "10.0.0.9", 1);
  s.Lib.ListServers(second);
  if (GetParam().Modern) {
    EXPECT_EQ(first.GetText(), u"//10.0.0.5:6262/\r\n//main/\r\n");
    EXPECT_EQ(s.Control.CallsOf("AdsFindServers"), 1);
  } else {
    EXPECT_EQ(first.GetCount(), 0);  // an engine without the search
  }
  EXPECT_EQ(second.GetText(), first.GetText());
}

TEST(ADSConnection, AFailedSearchListsNothingAndRaisesNothing) {
  TADSSession s(CADSBuilds[0]);
  // A server is registered so that the empty list can only come from the failing search.
  s.Control.AddServer("main", "10.0.0.6", 0);
  s.Control.FailNext("AdsFindServers", 6420, "no network");
  TStringList servers;
  s.Lib.ListServers(servers);
  EXPECT_EQ(servers.GetCount(), 0);
}

TEST_P(ADSConnectionTest, TracesShowEachCallWithItsArgumentsAndNoSecret) {
  TADSSession s(GetParam());
  {
    auto conn = s.Connect(true, AnsiString(), "adm", "s3cret");
    conn->SetRIEnforcement(false);
    conn->BeginTransaction("sp1");
    conn->Rollback();
    const auto events = s.Monitor->Events();
    // Gives the first event with that message, or events.end(), so each result is checked against
    // the end before its items are read.
    auto find = [&](const std::string& AName) {
      return std::find_if(events.begin(), events.end(), [&](const auto& AEvent) { return AEvent.Msg == AName; });
    };
    for (const auto& event : events)
      for (const std::string& item : event.Items) EXPECT_EQ(item.find("s3cret"), std::string::npos) << item;
    if (GetParam().Modern) {
      const auto connect = find("AdsConnect101");
      ASSERT_NE(connect, events.end());
      EXPECT_EQ(connect->Item("@pucConnectString"),
                "Data Source=" + s.Path() + ";User ID=adm;Password=***;ServerType=1");
      // The engine fills this argument, so a value other than 0 shows that the trace holds what
      // the call returned.
      EXPECT_NE(connect->Item("phConnect"), "0");
    } else {
      const auto connect = find("AdsConnect60");
      ASSERT_NE(connect, events.end());
      EXPECT_EQ(connect->Item("pucConnectPath"), s.Path());
      EXPECT_EQ(connect->Item("pucUserName"), "adm");
      EXPECT_EQ(connect->Item("@pucPassword"), "***");
      EXPECT_EQ(connect->Item("usServerTypes"), "1");
    }
    const auto ri = find("AdsDisableRI");
    ASSERT_NE(ri, events.end());
    EXPECT_EQ(ri->Item("hConnect"), std::to_string(conn->GetHandle()));
    const auto savepoint = find("AdsCreateSavepoint");
    ASSERT_NE(savepoint, events.end());
    EXPECT_EQ(savepoint->Item("pucSavepoint"), "sp1");
    EXPECT_NE(find(GetParam().Modern ? "AdsExecuteSQLDirectW" : "AdsExecuteSQLDirect"), events.end());

    // Off: nothing more, on the connection's switch or the monitor's.
    s.Monitor->Clear();
    // Each switch is really changed here, since an unchanged one makes no engine call and the
    // check would prove nothing. First the connection's tracing is off with the monitor on, then
    // the reverse.
    conn->SetTracing(false);
    conn->SetRIEnforcement(true);
    s.Monitor->Tracing = false;
    conn->SetTracing(true);
    conn->SetUniqueEnforcement(false);
    s.Monitor->Tracing = true;
    // Turned off while the monitor listens again, so that closing conn at the block's end adds no
    // event either; the check after the block depends on this.
    conn->SetTracing(false);
  }
  EXPECT_TRUE(s.Monitor->Events().empty());
}

// A destructor may not raise, so a refused close there is only traced as an error. An explicit
// Close reports it to the caller.
TEST(ADSConnection, ReleasesARefusedCloseFromADestructorWithoutRaisingAndAnExplicitCloseRaises) {
  TADSSession s(CADSBuilds[0]);
  auto conn = s.Connect(true);
  {
    auto stmt = std::make_unique<TADSStatement>(conn.get(), nullptr);
    stmt->ExecuteDirect(u"SELECT 1 AS ONE FROM system.iota");
    auto cursor = stmt->GetCursor();
    ASSERT_NE(cursor, nullptr);
    // Kept because the cursor forgets its handle. Closing it directly through the engine's entry
    // later succeeds, which proves the table was still open, and also frees it.
    const ADSHANDLE refused = cursor->GetHandle();
    s.Control.FailNext("AdsCloseTable", 5018, "refused close");
    s.Monitor->Clear();
    EXPECT_NO_THROW(cursor.reset());
    EXPECT_EQ(s.Lib.FAdsCloseTable(refused), AE_SUCCESS);  // the engine kept it
    s.Control.FailNext("AdsCloseSQLStatement", 5018, "refused close");
    EXPECT_NO_THROW(stmt.reset());
    const auto events = s.Monitor->Events();
    const auto refusals = std::count_if(events.begin(), events.end(), [](const auto& AEvent) {
      return AEvent.Kind == TQXMoniEventKind::ekError && AEvent.Msg.find("refused close") != std::string::npos;
    });
    // One refusal from the cursor and one from the statement; the monitor was cleared just before
    // the first.
    EXPECT_EQ(refusals, 2);
  }
  TADSStatement stmt(conn.get(), nullptr);
  stmt.ExecuteDirect(u"SELECT 1 AS ONE FROM system.iota");
  auto cursor = stmt.GetCursor();
  const ADSHANDLE refused = cursor->GetHandle();
  s.Control.FailNext("AdsCloseTable", 5018, "refused close");
  const auto e = ADSRaised([&] { cursor->Close(); });
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->GetErrors(0)->GetErrorCode(), 5018);
  // The handle is given up even though the close failed, so the cursor's destructor has nothing
  // left to close and the test releases the saved handle itself.
  EXPECT_EQ(cursor->GetHandle(), 0u);
  EXPECT_EQ(s.Lib.FAdsCloseTable(refused), AE_SUCCESS);
}

}  // namespace
}  // namespace QuonixTest
