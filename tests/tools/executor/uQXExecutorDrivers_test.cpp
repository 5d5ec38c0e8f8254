// The executor's driver links: one per driver library of the build, each of the class the driver
// manager's "not registered" hint names for its driver.
#include "uQXExecutorDrivers.h"

#include <gtest/gtest.h>

#include <set>

#include "RtlString.h"

using namespace Quonix;

TEST(ExecutorDrivers, EachLinkIsTheClassTheNotRegisteredHintNames) {
  TQXExecutorDrivers drivers;
  std::set<String> ids;
  for (TQXPhysDriverLink* link : drivers.GetLinks()) {
    const String id = link->GetBaseDriverID();
    SCOPED_TRACE(Utf8Encode(id));
    EXPECT_TRUE(ids.insert(UpperCase(id)).second) << "placed twice";
    EXPECT_EQ(TQXPhysManager::DriverLinkClassName(id), link->ClassName());
  }
  // The drivers whose libraries this build makes, the ODBC family included.
  for (const char16_t* id : {u"SQLITE", u"PG", u"MYSQL", u"IB", u"ODBC", u"MSSQL", u"MSACC", u"DB2", u"ASA", u"ORA", u"ADS"})
    EXPECT_EQ(ids.count(id), 1u) << Utf8Encode(id);
}
