// A program that names the PostgreSQL driver only through its link, as an application that drops
// the link on a form: the link alone keeps the driver's library in the program, and the driver is
// registered. It runs alone so that nothing else of the driver is linked.
#include <gtest/gtest.h>

#include "RtlFiles.h"
#include "uQXPhysPG.h"

using namespace Quonix;

TEST(PgDriverLink, AloneKeepsTheDriverRegistered) {
  TQXPhysPgDriverLink link;
  IPtr<IQXPhysManager> manager = QXPhysManager();
  const String file = CreateTempFile(GetTempDir(), u"qxpgdrivers");
  const String oldFile = manager->GetDriverDefs()->GetStorage()->GetFileName();
  manager->GetDriverDefs()->Clear();
  manager->GetDriverDefs()->GetStorage()->SetFileName(file);
  manager->Open();
  IPtr<IQXPhysDriver> driver;
  manager->CreateDriver(u"PG", driver, true);  // error 300 when no class serves it
  ASSERT_TRUE(driver);
  EXPECT_EQ(driver->GetDriverID(), u"PG");
  EXPECT_EQ(link.GetBaseDriverID(), u"PG");
  driver = nullptr;
  manager->Close();
  manager->GetDriverDefs()->Clear();
  manager->GetDriverDefs()->GetStorage()->SetFileName(oldFile);
  DeleteFile(file);
}
