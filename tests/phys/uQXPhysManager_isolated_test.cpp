// The end of the driver manager: the factory registry's termination releases the last reference.
// It ends process-wide state, so it runs in a process of its own.
#include "uQXPhysManager.h"

#include <gtest/gtest.h>

#include "uQXPhysTestDriver.h"

using namespace Quonix;
using namespace QuonixTest;

TEST(DriverManagerEnd, LastReferenceWithoutDriversFreesTheManagerAtOnce) {
  {
    TTestManagerScope scope;
    IPtr<IQXPhysDriver> driver;
    scope->CreateDriver(u"Test", driver, true);
  }
  ASSERT_NE(QXPhysManagerObj(), nullptr);
  QXTerminate();
  EXPECT_EQ(QXPhysManagerObj(), nullptr);
  EXPECT_FALSE(QXPhysManager());
}
