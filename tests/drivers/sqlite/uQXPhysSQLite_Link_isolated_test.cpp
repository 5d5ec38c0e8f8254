// A program that names the SQLite driver only through its link, as an application that drops the
// link on a form: the link alone keeps the driver's library in the program, and the driver is
// registered. It runs alone so that nothing else of the library is linked.
#include <gtest/gtest.h>

#include "RtlFiles.h"
#include "uQXPhysSQLite.h"

using namespace Quonix;

TEST(SQLiteDriverLink, AloneKeepsTheDriverRegistered) {
  TQXPhysSQLiteDriverLink link;
  IPtr<IQXPhysManager> manager = QXPhysManager();
  const String file = CreateTempFile(GetTempDir(), u"qxdrivers");
  IPtr<IQXStanDefinitions> defs = manager->GetDriverDefs();
  const String oldFile = defs->GetStorage()->GetFileName();
  defs->Clear();
  defs->GetStorage()->SetFileName(file);
  manager->Open();
  IPtr<IQXPhysDriver> driver;
  manager->CreateDriver(u"SQLite", driver, true);  // error 300 when no class serves it
  ASSERT_TRUE(driver);
  EXPECT_EQ(driver->GetDriverID(), u"SQLite");
  driver = nullptr;
  manager->Close();
  defs->Clear();
  defs->GetStorage()->SetFileName(oldFile);
  DeleteFile(file);
}
