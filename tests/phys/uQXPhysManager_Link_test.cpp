// The driver link and driver service components.
#include "uQXPhysManager.h"

#include <gtest/gtest.h>

#include "RtlTypInfo.h"
#include "uQXPhysTestDriver.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

using D = TQXPhysDriverState;

// Goes through the manager rather than a link, so opening it loads the driver by itself; the
// caller owns the reference and must drop it before closing the manager.
IPtr<IQXPhysConnection> OpenConnection(TTestManagerScope& AScope) {
  IPtr<IQXPhysConnection> conn;
  AScope->CreateConnection(u"DriverID=Test", conn, true);
  conn->Open();
  return conn;
}

}  // namespace

TEST(PhysDriverLink, SettingsReachTheDriverDefinitionWithoutMarkingItModified) {
  TTestManagerScope scope(u"[Test]\r\nVendorHome=/old\r\n");
  TTestDriverLink link;
  struct Case {
    const char16_t* DriverID;
    const char16_t* Home;
    const char16_t* Lib;
    bool Configured;
    const char16_t* ActualID;
  };
  // The actual ID is the link's own DriverID when set and the base driver's Test otherwise. One
  // link serves all rows, so each row writes all three settings, and an empty string undoes the
  // row before.
  const Case cases[] = {
      {u"", u"", u"", false, u"Test"},
      {u"", u"/opt/test", u"", true, u"Test"},
      {u"", u"", u"libtest.so", true, u"Test"},
      {u"Mine", u"", u"", true, u"Mine"},
  };
  for (const Case& c : cases) {
    link.SetDriverID(c.DriverID);
    link.SetVendorHome(c.Home);
    link.SetVendorLib(c.Lib);
    EXPECT_EQ(link.IsConfigured(), c.Configured) << Utf8Encode(c.ActualID);
    EXPECT_EQ(link.GetActualDriverID(), c.ActualID);
  }
  EXPECT_EQ(GetStrProp(&link, u"DriverID"), u"Mine");

  // The last row left DriverID at Mine. Clearing it makes the link resolve to Test again, while
  // VendorHome stays empty from that row.
  link.SetDriverID(u"");
  link.SetVendorLib(u"libtest.so");
  IPtr<IQXStanDefinition> def = scope->GetDriverDefs()->FindDefinition(u"Test");
  // Checked before SetupDef too, so that the same state afterwards proves that writing
  // BaseDriverID and VendorLib left no mark.
  ASSERT_EQ(def->GetState(), TQXDefinitionState::asLoaded);
  link.SetupDef(def.Get());
  EXPECT_EQ(def->GetAsString(u"BaseDriverID"), u"Test");
  EXPECT_EQ(def->GetAsString(u"VendorLib"), u"libtest.so");
  EXPECT_EQ(def->GetAsString(u"VendorHome"), u"/old") << "an empty setting writes nothing";
  EXPECT_EQ(def->GetState(), TQXDefinitionState::asLoaded) << "the keys are not saved back";
}

TEST(PhysDriverLink, DriverStateIsUnknownUntilTheDriverExists) {
  TTestManagerScope scope;
  TTestDriverLink link;
  EXPECT_EQ(link.GetDriverState(), D::drsUnknown);
  // Asking for the interface creates the driver, which is registered but not yet loaded. Employ
  // then takes it to drsActive.
  IPtr<IQXPhysDriver> driver = link.GetDriverIntf();
  EXPECT_EQ(link.GetDriverState(), D::drsRegistered);
  driver->Employ();
  EXPECT_EQ(link.GetDriverState(), D::drsActive);
  driver->Vacate();
  // The reference goes before the manager closes, because closing waits for drivers that are still
  // held.
  driver = nullptr;
  scope->Close();
  EXPECT_EQ(link.GetDriverState(), D::drsUnknown) << "an inactive manager answers no driver";
}

TEST(PhysDriverService, ErrorsWithoutLinkOrActivationAndTheSilentAbort) {
  TTestManagerScope scope;
  TTestDriverLink link;
  TTestDriverService service;
  EXPECT_EQ(CatchQX([&] { service.Execute(); }).Message,
            u"[Quonix][Phys]-370. To perform operation DriverLink must be specified");
  service.SetDriverLink(&link);
  // The first argument decides about auto-activation: with false an inactive service raises 371,
  // with true, as below, it is switched on. The message carries the driver ID now that a link is
  // set.
  EXPECT_EQ(CatchQX([&] { service.CheckActive(false, true); }).Message,
            u"[Quonix][Phys][Test]-371. To perform operation service must be active");
  service.CheckActive(true, true);
  EXPECT_TRUE(service.GetActive()) << "auto-activation";

  // OnError sees the error first; clearing it ends the operation silently.
  service.SetActive(false);
  int seen = 0;
  // The handler receives the owning pointer by reference. Emptying it leaves nothing to raise, so
  // the caller gets EAbort instead of 371.
  service.SetOnError([&](TObject*, IQXStanObject*, std::unique_ptr<Exception>& AException) {
    ++seen;
    AException.reset();
  });
  EXPECT_THROW(service.CheckActive(false, true), EAbort);
  EXPECT_EQ(seen, 1);
}

TEST(PhysDriverService, ServiceReadActiveFromItsFormInstallsWhenItsDriverIsCreated) {
  TTestManagerScope scope;
  TTestDriverLink link;
  TTestDriverService streamed;
  streamed.BeginLoading();
  // Active is set before the link here, so nothing can be installed yet; the installation waits
  // for the driver that the connection below loads.
  streamed.SetActive(true);
  streamed.SetDriverLink(&link);
  streamed.Loaded();
  EXPECT_TRUE(streamed.GetActive());
  EXPECT_EQ(streamed.Installs, 0) << "no driver is loaded yet";

  IPtr<IQXPhysConnection> conn = OpenConnection(scope);
  EXPECT_EQ(streamed.Installs, 1);
  // A service activated while its driver is loaded installs at once.
  TTestDriverService late;
  late.SetDriverLink(&link);
  late.SetActive(true);
  EXPECT_EQ(late.Installs, 1);

  // Connection closed, reference dropped, manager closed, in this order: the driver can then
  // unload, which uninstalls both services once each.
  conn->Close();
  conn = nullptr;
  scope->Close();
  EXPECT_EQ(streamed.Uninstalls, 1);
  EXPECT_EQ(late.Uninstalls, 1);
}

TEST(PhysDriverService, ExecuteEmploysTheDriverAndVacatesItOnFailure) {
  TTestManagerScope scope;
  TTestDriverLink link;
  TTestDriverService service;
  service.SetDriverLink(&link);
  std::vector<std::string> events;
  service.SetBeforeExecute([&](TObject*) { events.push_back("before"); });
  service.SetAfterExecute([&](TObject*) { events.push_back("after"); });

  // Closed on purpose, to show that Execute opens the manager itself. The driver is active only
  // during the run and falls back to drsLoaded, not to unloaded.
  scope->Close();
  service.Execute();
  EXPECT_EQ(scope->GetState(), TQXPhysManagerState::dmsActive) << "running opens the manager";
  EXPECT_EQ(service.StateDuringExecute, D::drsActive);
  EXPECT_EQ(link.GetDriverState(), D::drsLoaded);

  service.FailExecute = true;
  try {
    service.Execute();
    // FAIL returns from the test and throws nothing by default, so the handler below cannot
    // swallow it.
    FAIL() << "the run raises";
  } catch (const Exception& e) {
    EXPECT_EQ(e.GetMessage(), u"service run failed");
  }
  EXPECT_EQ(link.GetDriverState(), D::drsLoaded) << "the failed run vacated the driver";
  // The first run gives before and after, the failing one only before; Executes still counts both.
  EXPECT_EQ(events, (std::vector<std::string>{"before", "after", "before"}));
  EXPECT_EQ(service.Executes, 2);
}
