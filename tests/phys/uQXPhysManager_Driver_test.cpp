// The driver base: states, the load log, the parameter table, vendor keys, stopping without
// holding the driver's lock, and letting the manager forget a driver.
#include "uQXPhysManager.h"

#include <gtest/gtest.h>

#include <thread>

#include "RtlSync.h"
#include "uQXPhysTestDriver.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

using D = TQXPhysDriverState;

QX_TEST_DRIVER_CLASS(TIBTestDriver, u"IB");

// Returns the connection still closed, so each test decides when the driver gets loaded and can
// sample its state before the first Open.
IPtr<IQXPhysConnection> NewConnection(TTestManagerScope& AScope, const String& AText = u"DriverID=Test") {
  IPtr<IQXPhysConnection> conn;
  AScope->CreateConnection(AText, conn, true);
  return conn;
}

// Copies the list into a vector, so one EXPECT_EQ compares a whole log: its length, its order and
// the text of each line.
std::vector<String> Lines(TStrings* AList) {
  std::vector<String> result;
  for (int i = 0; i < AList->GetCount(); ++i) result.push_back(AList->GetStrings(i));
  return result;
}

}  // namespace

TEST(PhysDriver, StatesFollowLoadingAndEmployment) {
  TTestManagerScope scope;
  IPtr<IQXPhysConnection> conn = NewConnection(scope);
  IPtr<IQXPhysDriver> driver = conn->GetDriver();
  // The first sample must be taken before Open, since opening is what moves the driver out of
  // drsRegistered. The later samples show that Close goes back to drsLoaded, not to drsRegistered.
  std::vector<D> states{driver->GetState()};
  conn->Open();
  states.push_back(driver->GetState());
  conn->Close();
  states.push_back(driver->GetState());
  conn->Open();
  states.push_back(driver->GetState());
  EXPECT_EQ(states, (std::vector<D>{D::drsRegistered, D::drsActive, D::drsLoaded, D::drsActive}));
  EXPECT_EQ(TestDriverScript().Loads, 1) << "reopening keeps the library loaded";
  conn->Close();
}

TEST(PhysDriver, FailedLoadIsLoggedAndTriedAgain) {
  TTestManagerScope scope;
  IPtr<IQXPhysConnection> conn = NewConnection(scope);
  IPtr<IQXPhysDriver> driver = conn->GetDriver();
  // Only one load fails, so the second Open below succeeds. Loads counts attempts: the failed one
  // and the good one make 2.
  TestDriverScript().FailLoads = 1;
  TCaughtError e = CatchQX([&] { conn->Open(); });
  EXPECT_EQ(e.Code, 314);
  EXPECT_EQ(e.Message,
            u"[Quonix][Phys][Test]-314. Cannot load vendor library [libquonixtest.so].\r\n"
            u"Hint: check it is located in one of the PATH directories or in the application EXE directory");
  EXPECT_EQ(driver->GetState(), D::drsRegistered);
  // The error is a single log entry, although its text contains a line break before the hint.
  EXPECT_EQ(Lines(driver->GetMessages()), (std::vector<String>{u"Loading driver Test ...", u"  Error: " + e.Message}));

  conn->Open();
  EXPECT_EQ(driver->GetState(), D::drsActive);
  // The second attempt starts the log anew: the error line of the first one is gone.
  EXPECT_EQ(Lines(driver->GetMessages()), std::vector<String>{u"Loading driver Test ..."});
  EXPECT_EQ(TestDriverScript().Loads, 2);
  conn->Close();
}

TEST(PhysDriver, ConnectionParameterTable) {
  TTestManagerScope scope(u"[MyTest]\r\nBaseDriverID=Test\r\n");
  IPtr<IQXPhysDriver> other;
  scope->CreateDriver(u"MyTest", other, true);
  IPtr<IQXPhysManagerMetadata> managerMeta;
  scope->CreateMetadata(managerMeta);
  IPtr<IQXPhysDriverMetadata> meta;
  managerMeta->CreateDriverMetadata(u"Test", meta);

  // The key name and the value True match in any case, while Yes does not count as true. Pooling
  // adds three rows to the basic six.
  TStringList pooled, pooledLower, notPooled;
  pooled.Add(u"Pooled=True");
  pooledLower.Add(u"pooled=tRUE");
  notPooled.Add(u"Pooled=Yes");
  EXPECT_EQ(meta->GetConnParamCount(nullptr), 6);
  EXPECT_EQ(meta->GetConnParamCount(&notPooled), 6);
  EXPECT_EQ(meta->GetConnParamCount(&pooled), 9);
  EXPECT_EQ(meta->GetConnParamCount(&pooledLower), 9);

  // Each row reads name|type|default|caption|login index. The login index is -1 except for
  // User_Name (0) and Password (1). The last three rows appear only with Pooled=True.
  const std::vector<String> expected{
      u"DriverID|MyTest;Test|Test|DriverID|-1",
      u"Pooled|@L|False|Pooled|-1",
      u"Database|@S||Database|-1",
      u"User_Name|@S||User name|0",
      u"Password|@S||Password|1",
      u"MonitorBy|FlatFile;Remote;Custom||MonitorBy|-1",
      u"POOL_CleanupTimeout|@I|30000|POOL_CleanupTimeout|-1",
      u"POOL_ExpireTimeout|@I|90000|POOL_ExpireTimeout|-1",
      u"POOL_MaximumItems|@I|50|POOL_MaximumItems|-1",
  };
  for (int i = 0; i < 9; ++i) {
    String name, type, defVal, caption;
    // 7 occurs in no expected row, so a call that left the login index unset would show up.
    int login = 7;
    meta->GetConnParams(&pooled, i, name, type, defVal, caption, login);
    EXPECT_EQ(name + u"|" + type + u"|" + defVal + u"|" + caption + u"|" + IntToStr(login), expected[i]);
  }
  // Rows the keys do not open, and rows past the table, fill nothing.
  for (int i : {6, 9, -1}) {
    String name = u"untouched";
    int login = 7;
    String type, defVal, caption;
    // Index 9 is tried with the pooled keys, whose rows are 0 to 8; 6 and -1 are tried without
    // keys, where the rows are 0 to 5.
    meta->GetConnParams(i == 9 ? &pooled : nullptr, i, name, type, defVal, caption, login);
    EXPECT_EQ(name, u"untouched") << i;
    EXPECT_EQ(login, 7) << i;
  }
}

TEST(PhysDriver, VendorKeysComeFromTheBaseDefinitionUnlessOwnOrPlatformKeysSayOtherwise) {
  // Declared before the scope, so it is destroyed after it and outlives the manager.
  TTestDriverClassRegistration ib(TIBTestDriver::StaticClass());
  TTestManagerScope scope(
      u"[IB]\r\nVendorHome=/opt/ib\r\nVendorLib=libfbclient.so.2\r\n"
      u"[MyIB]\r\nBaseDriverID=IB\r\n"
      u"[OwnIB]\r\nBaseDriverID=IB\r\nVendorLib=libown.so\r\n"
      u"[PlatformIB]\r\nBaseDriverID=IB\r\nVendorLib=libplain.so\r\nVendorLibLinux64=libplatform.so\r\n");
  struct Case {
    const char16_t* ID;
    const char16_t* Home;
    const char16_t* Lib;
  };
  // Keys are resolved one by one: OwnIB replaces the library but still takes the home from IB. For
  // PlatformIB the Linux64 key beats the plain VendorLib of the same section, so these values hold
  // on that platform.
  const Case cases[] = {
      {u"MyIB", u"/opt/ib", u"libfbclient.so.2"},
      {u"OwnIB", u"/opt/ib", u"libown.so"},
      {u"PlatformIB", u"/opt/ib", u"libplatform.so"},
  };
  for (const Case& c : cases) {
    IPtr<IQXPhysDriver> driver;
    scope->CreateDriver(c.ID, driver, true);
    String home, lib;
    static_cast<TQXPhysDriver*>(driver.Get())->GetVendorParams(home, lib);
    EXPECT_EQ(home, c.Home) << Utf8Encode(c.ID);
    EXPECT_EQ(lib, c.Lib) << Utf8Encode(c.ID);
  }
}

// Opening a connection holds the connection's lock and then takes the driver's; stopping the
// driver must therefore not wait for a connection's lock while it holds the driver's.
TEST(PhysDriver, StopDisconnectsConnectionsAfterLeavingTheDriverLock) {
  TTestManagerScope scope;
  IPtr<IQXPhysConnection> conn = NewConnection(scope);
  conn->Open();
  // Taken before conn is moved into the thread. The raw pointer stays valid only as long as the
  // thread keeps its reference.
  TTestConnection* testConn = static_cast<TTestConnection*>(conn.Get());
  IPtr<IQXPhysDriver> driver = conn->GetDriver();
  TestDriverScript().ForceDisconnectWaitMs = 1000;

  TEvent locked, disconnecting;
  testConn->OnForceDisconnect = [&] { disconnecting.SetEvent(); };
  // Plays an open in progress: holds the connection's lock and needs the driver's.
  std::thread opener([&, conn = std::move(conn), driver = std::move(driver)]() mutable {
    // The lock is taken before the event is set, so Close below starts with the connection's lock
    // already held elsewhere.
    std::unique_lock lock(testConn->GetConnLock());
    locked.SetEvent();
    // Waits until the stop has reached the disconnect, so that Employ asks for the driver's lock
    // in the middle of it. The time limit keeps a failure from hanging the test.
    disconnecting.WaitFor(5000);
    driver->Employ();
    driver->Vacate();
    // Unlocked before the reference is dropped: the lock belongs to the connection, which may be
    // destroyed with its last reference.
    lock.unlock();
    conn = nullptr;
    driver = nullptr;
  });
  locked.WaitFor(5000);
  EXPECT_EQ(CatchQX([&] { scope->Close(); }).Code, 0);
  opener.join();
  EXPECT_EQ(TestDriverScript().ForceDisconnects, 1);
  EXPECT_EQ(TestDriverScript().DisconnectTimeouts, 0) << "the disconnect waited under the driver's lock";
  EXPECT_EQ(scope->GetState(), TQXPhysManagerState::dmsInactive);
}

TEST(PhysDriver, ReleasedLinkDriverIsMadeAfreshOnNextUse) {
  TTestManagerScope scope;
  TTestDriverLink link;
  IPtr<IQXPhysDriver> first = link.GetDriverIntf();
  IPtr<IQXPhysConnection> conn = NewConnection(scope);

  // The connection is what blocks the release. The reference in first does not, as the release
  // after conn is dropped succeeds with first still held.
  TCaughtError e = CatchQX([&] { link.Release(); });
  EXPECT_EQ(e.Code, 301);
  EXPECT_EQ(e.Message,
            u"[Quonix][Phys][Test]-301. Driver [Test] cannot be released.\r\n"
            u"Hint: Close all TQXConnection objects and release pools");
  EXPECT_EQ(link.GetDriverIntf(), first) << "a refused release keeps the driver";

  conn = nullptr;
  link.Release();
  // Set between the release and the next GetDriverIntf, so the new driver is built with it.
  link.SetVendorLib(u"libnew.so");
  IPtr<IQXPhysDriver> second = link.GetDriverIntf();
  // first is still held, so its address cannot have been reused and the comparison is meaningful.
  EXPECT_NE(second, first);
  EXPECT_EQ(static_cast<TQXPhysDriver*>(second.Get())->GetParams()->GetAsString(u"VendorLib"), u"libnew.so");
  EXPECT_FALSE(static_cast<TQXPhysDriver*>(first.Get())->GetManaged());
  // One construction for first and one for second; the refused release caused none.
  EXPECT_EQ(TestDriverScript().Constructions, 2);
}
