// Without the framework's library the bridge is silently left out: a definition naming it fails
// with the driver manager's "not registered" error, and nothing else is disturbed.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "RtlString.h"
#include "uQXPhysTDBX.h"

using namespace Quonix;

TEST(TDBXAbsent, DefinitionFailsAsNotRegistered) {
  ASSERT_EQ(setenv("QX_DBX4_LIB", "/nonexistent/libqxdbx4.so", 1), 0);
  EXPECT_NO_THROW(QXPhysTDBXInitialize());
  IPtr<IQXPhysManager> manager = QXPhysManager();
  manager->GetDriverDefs()->Clear();
  manager->Open();
  IPtr<IQXPhysConnection> conn;
  try {
    manager->CreateConnection(u"DriverID=TDBX;DriverName=SQLite", conn, true);
    ADD_FAILURE() << "created";
  } catch (const EQXException& e) {
    EXPECT_GT(Pos(u"not registered", e.GetMessage()), 0) << StringToUtf8(e.GetMessage());
  }
  manager->Close();
}
