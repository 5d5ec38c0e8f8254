// The driver manager: finding and making drivers, its errors, connections from definitions and
// inline text, the driver-identifier cache, closing and its time-out.
#include "uQXPhysManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "uQXPhysTestDriver.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

using MS = TQXPhysManagerState;
using F = TQXPhysFindObjMode;

// A driver class for the base identifier "SQLite", as the SQLite driver library registers one.
QX_TEST_DRIVER_CLASS(TSQLiteTestDriver, u"SQLite");

// ARequired is passed as true here, so a driver that cannot be made raises instead of coming back
// empty, and callers use the result without a null check. The returned reference counts as a
// holder: a test that keeps it makes Close wait for it.
IPtr<IQXPhysDriver> Driver(TTestManagerScope& AScope, const String& AID) {
  IPtr<IQXPhysDriver> driver;
  AScope->CreateDriver(AID, driver, true);
  return driver;
}

// The cast is unchecked, so it holds only for connections of the test driver, reached through
// "Test" or a virtual driver based on it. The plain pointer takes no reference; AConn has to
// outlive it.
TTestConnection* AsTest(const IPtr<IQXPhysConnection>& AConn) { return static_cast<TTestConnection*>(AConn.Get()); }

// The cast to milliseconds cuts the fraction off, so 199.9 ms reads as 199. Lower bounds in the
// tests therefore sit a little under the configured time-out.
int64_t ElapsedMs(std::chrono::steady_clock::time_point AStart) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - AStart).count();
}

}  // namespace

TEST(DriverManager, MakesOneDriverPerIdentifierFromItsClass) {
  TTestManagerScope scope(u"[MyTest]\r\nBaseDriverID=Test\r\n");
  IPtr<IQXPhysDriver> test = Driver(scope, u"Test");
  EXPECT_EQ(Driver(scope, u"tEST"), test) << "identifiers are found without regard to case";
  EXPECT_EQ(test->GetDriverID(), u"Test");

  // A virtual driver takes its class from BaseDriverID but is an object of its own, cached under
  // its own name. Hence it differs from the "Test" object, while asking for "MyTest" again gives
  // the same pointer.
  IPtr<IQXPhysDriver> virt = Driver(scope, u"MyTest");
  EXPECT_NE(virt, test);
  EXPECT_EQ(Driver(scope, u"MyTest"), virt);
  auto* virtObj = static_cast<TQXPhysDriver*>(virt.Get());
  EXPECT_TRUE(virtObj->Is<TTestDriver>());
  EXPECT_EQ(virt->GetDriverID(), u"MyTest");
  EXPECT_EQ(virtObj->GetBaseDrvID(), u"Test");
  // In the tree of names a driver stands under the manager.
  IPtr<IQXStanObject> named = IPtr<IQXStanObject>::Query(virt);
  EXPECT_EQ(named->GetName(), u"MyTest");
  EXPECT_EQ(named->GetParent()->GetName(), u"TQXPhysManager");
  // The virtual driver's definition inherits from its base's.
  ASSERT_TRUE(virtObj->GetParams()->GetParentDefinition());
  EXPECT_EQ(virtObj->GetParams()->GetParentDefinition()->GetName(), u"Test");
  // Four lookups made two objects: "Test" and "tEST" share one, and both requests for "MyTest"
  // share the other.
  EXPECT_EQ(TestDriverScript().Constructions, 2);
  EXPECT_EQ(TestDriverScript().Loads, 0) << "no driver loads before it is employed";
}

TEST(DriverManager, ErrorsCarryTheirExactTexts) {
  TTestManagerScope scope(u"[Virt]\r\nBaseDriverID=ib\r\n");
  IPtr<IQXPhysDriver> driver;
  IPtr<IQXPhysConnection> conn;
  // The text of error 254 quotes the file that was searched, so the name is read from the storage
  // at run time rather than written into the table.
  const String connDefsFile = scope->GetConnectionDefs()->GetStorage()->ActualFileName();
  // What labels the row in a failure message. Call captures the locals by reference, so the rows
  // work on the same scope, driver and conn and run in table order.
  struct Case {
    const char* What;
    std::function<void()> Call;
    int Code;
    String Message;
  };
  const Case cases[] = {
      {"empty identifier", [&] { scope->CreateDriver(u"", driver, true); }, 340,
       u"[Quonix][Phys]-340. Driver ID is not defined.\r\n"
       u"Set TQXConnection.DriverName or add DriverID to your connection definition"},
      {"unknown identifier", [&] { scope->CreateDriver(u"Foo", driver, true); }, 300,
       u"[Quonix][Phys]-300. Driver [Foo] is not registered.\r\n"
       u"Correct driver ID or define [FOO] virtual driver in QXDrivers.ini"},
      {"known driver without its library", [&] { scope->CreateDriver(u"MySQL", driver, true); }, 300,
       u"[Quonix][Phys]-300. Driver [MySQL] is not registered.\r\n"
       u"To register it, you can drop component [TQXPhysMySQLDriverLink] into your project"},
      {"virtual driver of a missing base", [&] { scope->CreateDriver(u"Virt", driver, true); }, 300,
       u"[Quonix][Phys]-300. Driver [Virt] is not registered.\r\n"
       u"To register it, you can drop component [TQXPhysIBDriverLink] into your project"},
      {"unknown connection definition", [&] { scope->CreateConnection(u"Nope", conn, true); }, 254,
       u"[Quonix][Stan][Def]-254. Definition [Nope] is not found in [" + connDefsFile + u"]"},
      {"inline text without a driver", [&] { scope->CreateConnection(u"Database=x.db", conn, true); }, 340,
       u"[Quonix][Phys]-340. Driver ID is not defined.\r\n"
       u"Set TQXConnection.DriverName or add DriverID to your connection definition"},
  };
  for (const Case& c : cases) {
    // A call that raises nothing yields code 0 here, so a row whose error does not come fails the
    // code comparison instead of passing unnoticed.
    TCaughtError e = CatchQX(c.Call);
    EXPECT_EQ(e.Code, c.Code) << c.What;
    EXPECT_EQ(e.Message, c.Message) << c.What;
  }
  // An identifier no class serves still leaves its definition behind.
  EXPECT_TRUE(scope->GetDriverDefs()->FindDefinition(u"Foo"));
}

// The hint names the link class as it is spelled, for the identifier in any case and for a virtual
// driver of the base; identifiers without a link class get the virtual-driver hint.
TEST(DriverManager, NotRegisteredHintNamesTheDriversLinkClass) {
  // The base is spelled "msacc" on purpose: the "Virt" row below still expects the link class of
  // "MSAcc", which shows that the hint goes through the base and ignores case.
  TTestManagerScope scope(u"[Virt]\r\nBaseDriverID=msacc\r\n");
  // The first string is the identifier as requested, the second the link class expected in the
  // hint. An empty second string marks an identifier that should get the virtual-driver hint
  // instead.
  const std::pair<String, String> cases[] = {
      {u"ODBC", u"TQXPhysODBCDriverLink"},   {u"MSSQL", u"TQXPhysMSSQLDriverLink"},
      {u"MSAcc", u"TQXPhysMSAccessDriverLink"}, {u"DB2", u"TQXPhysDB2DriverLink"},
      {u"mysql", u"TQXPhysMySQLDriverLink"}, {u"Ora", u"TQXPhysOracleDriverLink"},
      {u"ASA", u"TQXPhysASADriverLink"},     {u"ADS", u"TQXPhysADSDriverLink"},
      {u"IB", u"TQXPhysIBDriverLink"},       {u"pg", u"TQXPhysPgDriverLink"},
      {u"Virt", u"TQXPhysMSAccessDriverLink"}, {u"DBX", String()},
      {u"TDBX", String()},                    {u"DataSnap", String()},
  };
  IPtr<IQXPhysDriver> driver;
  for (const auto& c : cases) {
    const String& id = c.first;
    const String& link = c.second;
    TCaughtError e = CatchQX([&] { scope->CreateDriver(id, driver, true); });
    EXPECT_EQ(e.Code, 300) << Utf8Encode(id);
    // Only the section name in the hint is upper-cased; the first line of the message keeps the
    // identifier as it was given. For "DataSnap" the message says Driver [DataSnap] and then
    // advises to define [DATASNAP].
    const String hint = link.empty() ? u"Correct driver ID or define [" + UpperCase(id) + u"] virtual driver in QXDrivers.ini"
                                     : u"To register it, you can drop component [" + link + u"] into your project";
    EXPECT_EQ(e.Message, u"[Quonix][Phys]-300. Driver [" + id + u"] is not registered.\r\n" + hint) << Utf8Encode(id);
  }
}

TEST(DriverManager, FindModesFollowTheManagerState) {
  TTestManagerScope scope;
  const String mustBeActive = u"[Quonix][Phys]-320. To perform operation driver manager, must be [Active]";
  const String mustBeNotInactive =
      u"[Quonix][Phys]-320. To perform operation driver manager, must be [Active or Stoping]";
  // Found and Error are separate because a refusal can be silent: on an inactive manager
  // fomIfActive gives neither a driver nor an error, while fomMBActive and fomMBNotInactive raise
  // with different texts. fomNone does not look at the state and finds the driver even when the
  // manager is inactive.
  struct Case {
    MS State;
    F Mode;
    bool Found;
    String Error;
  };
  const Case cases[] = {
      {MS::dmsInactive, F::fomNone, true, u""},          {MS::dmsInactive, F::fomMBActive, false, mustBeActive},
      {MS::dmsInactive, F::fomMBNotInactive, false, mustBeNotInactive},
      {MS::dmsInactive, F::fomIfActive, false, u""},     {MS::dmsActive, F::fomNone, true, u""},
      {MS::dmsActive, F::fomMBActive, true, u""},        {MS::dmsActive, F::fomMBNotInactive, true, u""},
      {MS::dmsActive, F::fomIfActive, true, u""},
  };
  for (const Case& c : cases) {
    // Each row sets its own state, so neighbouring rows repeat Close on a closed manager and Open
    // on an open one. Neither repetition may raise, since these calls stand outside CatchQX.
    if (c.State == MS::dmsActive)
      scope->Open();
    else
      scope->Close();
    // This is an ASSERT because in the wrong state the expectations of the row would mean nothing.
    ASSERT_EQ(scope->GetState(), c.State);
    bool found = false;
    // The result is reduced to a bool inside the lambda, so the driver reference is gone when the
    // call ends. If it were kept, the Close of a later row would wait for it and time out.
    TCaughtError e = CatchQX([&] { found = static_cast<bool>(scope.Obj()->DriverByID(u"Test", c.Mode, true)); });
    EXPECT_EQ(found, c.Found) << Utf8Encode(GetEnumName(c.State)) << " " << Utf8Encode(GetEnumName(c.Mode));
    EXPECT_EQ(e.Message, c.Error) << Utf8Encode(GetEnumName(c.State)) << " " << Utf8Encode(GetEnumName(c.Mode));
  }

  // The interface's flag: off answers nothing on an inactive manager, on raises.
  scope->Close();
  IPtr<IQXPhysDriver> driver;
  // Code 0 means that nothing was raised. With the flag off the call behaves like fomIfActive, and
  // with it on like fomMBActive, down to the same message.
  EXPECT_EQ(CatchQX([&] { scope->CreateDriver(u"Test", driver, false); }).Code, 0);
  EXPECT_FALSE(driver);
  EXPECT_EQ(CatchQX([&] { scope->CreateDriver(u"Test", driver, true); }).Message, mustBeActive);
}

TEST(DriverManager, FailedDriverConstructionLeavesOnlyTheAddedDefinition) {
  TTestManagerScope scope;
  TestDriverScript().FailConstruction = true;
  IPtr<IQXPhysDriver> driver;
  // The exception of the driver's constructor has to come through CreateDriver with its own text.
  // FAIL() leaves the test at once, so the checks further down run only after the expected
  // failure.
  try {
    scope->CreateDriver(u"Test", driver, true);
    FAIL() << "the constructor raises";
  } catch (const Exception& e) {
    EXPECT_EQ(e.GetMessage(), u"test driver construction failed");
  }
  // The definition is added before the driver is constructed, so it outlives the failure. The
  // count is checked again after the retry: it stays at 1 because the second attempt finds that
  // definition and adds no other.
  EXPECT_EQ(scope->GetDriverDefs()->GetCount(), 1);
  EXPECT_TRUE(scope->GetDriverDefs()->FindDefinition(u"Test"));

  TestDriverScript().FailConstruction = false;
  driver = Driver(scope, u"Test");
  EXPECT_EQ(scope->GetDriverDefs()->GetCount(), 1);
  // The driver-identifier row lists the live drivers: the failed one never joined.
  IPtr<IQXPhysDriverMetadata> meta;
  driver->CreateMetadata(meta);
  String name, type, defVal, caption;
  int loginIndex = 0;
  meta->GetConnParams(nullptr, 0, name, type, defVal, caption, loginIndex);
  EXPECT_EQ(type, u"Test");
}

// A connection host belongs to a definition object, not to a name or to equal content. The test
// compares host pointers for equal inline texts, for one named definition reached in two ways, and
// for a separate definition with the same values.
TEST(DriverManager, ConnectionsComeFromTheHostOfTheirDefinitionObject) {
  TTestManagerScope scope;
  // Inline text needs no named definition; each text is a definition of its own.
  IPtr<IQXPhysConnection> inline1, inline2;
  // Both texts are identical on purpose. Their hosts must still differ, as each call builds a
  // temporary definition of its own.
  scope->CreateConnection(u"DriverID=Test;Database=x.db;Password=secret", inline1, true);
  scope->CreateConnection(u"DriverID=Test;Database=x.db;Password=secret", inline2, true);
  ASSERT_TRUE(inline1);
  IPtr<IQXStanConnectionDef> inlineDef = inline1->GetConnectionDef();
  EXPECT_EQ(inlineDef->GetStyle(), TQXDefinitionStyle::atTemporary);
  EXPECT_EQ(inlineDef->GetDatabase(), u"x.db");
  EXPECT_EQ(inline1->GetDriver()->GetDriverID(), u"Test");
  EXPECT_NE(AsTest(inline1)->GetConnHost(), AsTest(inline2)->GetConnHost());

  // A named definition: one host for every connection made from it; an equal definition object
  // of its own gets another.
  IPtr<IQXStanConnectionDef> named = scope->GetConnectionDefs()->AddConnectionDef();
  named->SetName(u"Named");
  named->SetDriverID(u"Test");
  // The twin has the same name and driver as the named definition but is added as a temporary one.
  // The lookup by the name "Named" below still resolves to the first, so only passing the object
  // itself reaches the twin's host.
  IPtr<IQXStanConnectionDef> twin = IPtr<IQXStanConnectionDef>::Query(scope->GetConnectionDefs()->AddTemporary());
  twin->SetName(u"Named");
  twin->SetDriverID(u"Test");
  IPtr<IQXPhysConnection> byName1, byName2, byTwin;
  scope->CreateConnection(u"Named", byName1, true);
  scope->CreateConnection(named.Get(), byName2, true);
  scope->CreateConnection(twin.Get(), byTwin, true);
  EXPECT_EQ(AsTest(byName1)->GetConnHost(), AsTest(byName2)->GetConnHost());
  EXPECT_NE(AsTest(byName1)->GetConnHost(), AsTest(byTwin)->GetConnHost());
  // Two inline connections, two from the named definition and one from the twin make five. The
  // driver counts across its hosts, and the count holds because the five references are still
  // alive here.
  EXPECT_EQ(inline1->GetDriver()->GetConnectionCount(), 5);

  // A driver that is not registered answers nothing when not required.
  IPtr<IQXPhysConnection> none;
  scope->CreateConnection(u"DriverID=Foo", none, false);
  EXPECT_FALSE(none);
}

TEST(DriverManager, MetadataListsTheIdentifiersThatAClassServes) {
  // Declared before the scope, so it is destroyed after it: the manager goes away while the class
  // is still registered.
  TTestDriverClassRegistration sqlite(TSQLiteTestDriver::StaticClass());
  TTestManagerScope scope(
      u"[MyTest]\r\nBaseDriverID=Test\r\n"
      u"[Orphan]\r\nBaseDriverID=Nothing\r\n"
      u"[MySQLite]\r\nBaseDriverID=SQLite\r\n"
      // Only vendor keys: the definition serves its own name, as DriverByID reads it.
      u"[Test]\r\nVendorLib=libquonixtest.so\r\n");
  TTestDriverLink link;
  link.SetDriverID(u"LinkedTest");

  IPtr<IQXPhysManagerMetadata> meta;
  scope->CreateMetadata(meta);
  std::vector<String> pairs;
  for (int i = 0; i < meta->GetDriverCount(); ++i) pairs.push_back(meta->GetDriverID(i) + u"=" + meta->GetBaseDriverID(i));
  // The comparison is exact, so it also fixes the order by name, the absence of "Orphan", whose
  // base no class serves, and a single entry for "Test", although it has both a class and a
  // section in the definitions.
  const std::vector<String> expected{u"LinkedTest=Test", u"MySQLite=SQLite", u"MyTest=Test", u"SQLite=SQLite",
                                     u"Test=Test"};
  EXPECT_EQ(pairs, expected);

  struct Case {
    const char16_t* ID;
    const char16_t* Base;
    TQXRDBMSKind Kind;
  };
  // "mysqlite" is found in spite of its case and takes its kind from the base. "Orphan" has a
  // definition, but without a class behind it the base comes back empty, not as "Nothing".
  const Case cases[] = {
      {u"mysqlite", u"SQLite", TQXRDBMSKind::mkSQLite},
      {u"MyTest", u"Test", TQXRDBMSKind::mkUnknown},
      {u"Orphan", u"", TQXRDBMSKind::mkUnknown},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(meta->GetBaseDriverID(c.ID), c.Base) << Utf8Encode(c.ID);
    EXPECT_EQ(meta->GetRDBMSKind(c.ID), c.Kind) << Utf8Encode(c.ID);
  }
}

TEST(DriverManager, SharedClientHandleNamesItsDriver) {
  TTestManagerScope scope;
  EXPECT_EQ(scope->DriverIDFromSharedCliHandle(nullptr), u"");
  TQXPhysCliHandles handles;
  std::strcpy(handles.FDriverID, "SQLite");
  EXPECT_EQ(scope->DriverIDFromSharedCliHandle(&handles), u"SQLite");
  // A field without its NUL is read up to its end, never beyond.
  std::memset(handles.FDriverID, 'X', sizeof(handles.FDriverID));
  // The neighbouring value is filled with nonzero bytes, so a read that ran past the identifier
  // would find no NUL there to stop it and would return a longer text than expected.
  handles.FTxSerialID = 0x41414141;
  EXPECT_EQ(scope->DriverIDFromSharedCliHandle(&handles), u"XXXXXXXXXXX");
}

TEST(DriverManager, DefaultConnectionMetadataIsDialectFree) {
  TTestManagerScope scope;
  IPtr<IQXPhysConnectionMetadata> meta;
  scope->CreateDefaultConnectionMetadata(meta);
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->GetKind(), TQXRDBMSKind::mkOther);
  // The space makes the name one that needs quotes, so the answer shows the default quote
  // character on both sides.
  EXPECT_EQ(meta->QuoteObjName(u"a b"), u"\"a b\"");
}

TEST(DriverManager, CloseUnloadsAndFreesTheDriversAndForgetsTheDefinitions) {
  TTestManagerScope scope(u"[MyTest]\r\nBaseDriverID=Test\r\n");
  {
    // The connection lives in a block of its own so that its reference is gone before the manager
    // closes; otherwise Close would run into its time-out. Opening it makes the driver load, which
    // gives Close something to unload.
    IPtr<IQXPhysConnection> conn;
    scope->CreateConnection(u"DriverID=MyTest", conn, true);
    conn->Open();
    conn->Close();
  }
  ASSERT_TRUE(scope->GetDriverDefs()->GetLoaded());
  scope->Close();
  EXPECT_EQ(scope->GetState(), MS::dmsInactive);
  EXPECT_EQ(TestDriverScript().Unloads, 1);
  EXPECT_FALSE(scope->GetDriverDefs()->GetLoaded()) << "definitions reload on their next use";

  scope->Open();
  Driver(scope, u"MyTest");
  // The two constructions are "MyTest" before the Close and "MyTest" after it. The base "Test"
  // adds none, because a virtual driver needs only its class, not a driver object of the base.
  EXPECT_EQ(TestDriverScript().Constructions, 2) << "the closed manager freed its driver";
}

TEST(DriverManager, CloseWithAConnectionHeldTimesOut) {
  // The second argument is the shutdown time-out in milliseconds, kept short so that the test
  // waits about 200 ms instead of the default ten seconds.
  TTestManagerScope scope(String(), 200);
  IPtr<IQXPhysConnection> conn;
  scope->CreateConnection(u"DriverID=Test", conn, true);
  conn->Open();

  const auto start = std::chrono::steady_clock::now();
  TCaughtError e = CatchQX([&] { scope->Close(); });
  EXPECT_GE(ElapsedMs(start), 195) << "the wait counts whole milliseconds of its own clock";
  EXPECT_EQ(e.Code, 334);
  EXPECT_EQ(e.Message,
            u"[Quonix][Phys]-334. QXPhysManager shutdown timeout.\r\n"
            u"Possible reason: application has not released all connection interfaces");
  // The time-out does not take the stop back: the manager stays between active and inactive until
  // a further Close finds the references released.
  EXPECT_EQ(scope->GetState(), MS::dmsStoping);
  EXPECT_EQ(conn->GetState(), TQXPhysConnectionState::csDisconnected) << "stopping force-disconnected it";

  // Once the application lets go, a second Close finishes the stop; the manager was not active,
  // which it still reports.
  conn = nullptr;
  EXPECT_EQ(CatchQX([&] { scope->Close(); }).Code, 320);
  EXPECT_EQ(scope->GetState(), MS::dmsInactive);
}

TEST(DriverManager, ShutdownWaitsTenSecondsByDefault) {
  TTestManagerScope scope(String(), C_QX_PhysShutdownTimeout);
  // A bare driver reference is enough to hold up the shutdown; no connection is needed. Being
  // declared after the scope, it is released before the scope is destroyed.
  IPtr<IQXPhysDriver> held = Driver(scope, u"Test");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(CatchQX([&] { scope->Close(); }).Code, 334);
  const int64_t elapsed = ElapsedMs(start);
  // The lower bound allows 5 ms for the difference between clocks. The upper one leaves room for a
  // slow machine but would catch a time-out that was waited out twice, about 20000 ms.
  EXPECT_GE(elapsed, 9995);
  EXPECT_LT(elapsed, 15000);
}

TEST(DriverManager, RefreshMetadataCacheMarksEveryConnection) {
  TTestManagerScope scope(u"[MyTest]\r\nBaseDriverID=Test\r\n");
  // The connections belong to two different drivers, so the refresh has to walk through the
  // manager's drivers and not just the connections of one.
  IPtr<IQXPhysConnection> a, b;
  scope->CreateConnection(u"DriverID=Test", a, true);
  scope->CreateConnection(u"DriverID=MyTest", b, true);
  EXPECT_FALSE(AsTest(a)->GetMetadataCacheStale());
  scope->RefreshMetadataCache();
  EXPECT_TRUE(AsTest(a)->GetMetadataCacheStale());
  EXPECT_TRUE(AsTest(b)->GetMetadataCacheStale());
}
