// The end of a driver manager whose driver the application still holds: the shut-down's time-out
// reaches the application's exception handler instead of ending the process. It ends process-wide
// state, so it runs in a process of its own.
#include "uQXPhysManager.h"

#include <gtest/gtest.h>

#include "uQXPhysTestDriver.h"

using namespace Quonix;
using namespace QuonixTest;

TEST(DriverManagerEnd, ShutdownTimeoutOfTheLastReleaseGoesToTheExceptionHandler) {
  RegisterTestDriver();
  IPtr<IQXPhysManager> manager = QXPhysManager();
  TQXPhysManager* obj = QXPhysManagerObj();
  obj->SetShutdownTimeout(100);
  manager->Open();
  IPtr<IQXPhysDriver> held;
  manager->CreateDriver(u"Test", held, true);
  manager = nullptr;

  std::vector<String> handled;
  TApplicationExceptionHandler previous =
      SetApplicationExceptionHandler([&](const Exception& e) { handled.push_back(e.GetMessage()); });
  QXTerminate();
  SetApplicationExceptionHandler(previous);

  ASSERT_EQ(handled.size(), 1u);
  EXPECT_EQ(handled[0],
            u"[Quonix][Phys]-334. QXPhysManager shutdown timeout.\r\n"
            u"Possible reason: application has not released all connection interfaces");
  EXPECT_EQ(QXPhysManagerObj(), obj) << "a manager whose drivers live on stays";
  EXPECT_EQ(obj->GetState(), TQXPhysManagerState::dmsTerminating);
  held = nullptr;  // the driver leaves the manager's list and goes
}
