// A program that names the SQLite driver only through its link, as an application that drops the
// link on a form: the link alone keeps the driver's library in the program, and the driver is
// registered. It runs alone so that nothing else of the library is linked.
#include <gtest/gtest.h>

#include "RtlFiles.h"
#include "uQXPhysSQLite.h"

using namespace Quonix;

namespace {

// The driver manager open on a driver-definition file of its own, put back and removed after.
class TOwnDriverDefs {
 public:
  TOwnDriverDefs() : FFile(CreateTempFile(GetTempDir(), u"qxdrivers")) {
    FOldFile = FManager->GetDriverDefs()->GetStorage()->GetFileName();
    FManager->GetDriverDefs()->Clear();
    FManager->GetDriverDefs()->GetStorage()->SetFileName(FFile);
    FManager->Open();
  }
  ~TOwnDriverDefs() {
    FManager->Close();
    FManager->GetDriverDefs()->Clear();
    FManager->GetDriverDefs()->GetStorage()->SetFileName(FOldFile);
    DeleteFile(FFile);
  }
  IQXPhysManager* operator->() const { return FManager.Get(); }

 private:
  IPtr<IQXPhysManager> FManager = QXPhysManager();
  String FFile, FOldFile;
};

}  // namespace

TEST(SQLiteDriverLink, AloneKeepsTheDriverRegistered) {
  TQXPhysSQLiteDriverLink link;
  TOwnDriverDefs manager;
  IPtr<IQXPhysDriver> driver;
  manager->CreateDriver(u"SQLite", driver, true);  // error 300 when no class serves it
  ASSERT_TRUE(driver);
  EXPECT_EQ(driver->GetDriverID(), u"SQLite");
}
