// The ODBC driver list of a link, from the real unixODBC driver manager over the odbc test
// service's files.
#include <gtest/gtest.h>

#include <fstream>

#include "designhost.h"
#include "uQXPhysODBC.h"
#include "uQXPhysODBC_fixture.h"

namespace QuonixTest {

namespace {

// The drivers of the service's odbcinst.ini, in the file's order.
std::vector<String> InstalledDrivers() {
  const auto& env = ODBCService();
  std::ifstream in(env.at("ODBCSYSINI") + "/" + env.at("ODBCINSTINI"));
  std::vector<String> drivers;
  for (std::string line; std::getline(in, line);)
    if (line.size() > 2 && line.front() == '[' && line.back() == ']')
      drivers.push_back(Utf8ToString(line.substr(1, line.size() - 2)));
  return drivers;
}

}  // namespace

TEST(DesignODBC, TheDriverListIsTheDriverManagersAndReleasesItAfterwards) {
  const std::vector<String> installed = InstalledDrivers();
  ASSERT_GE(installed.size(), 3u);
  TQXDesignHost host;
  host.Load(Utf8ToString(QX_DCL));
  TQXPhysODBCDriverLink link;
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(host.Values(&link, u"ODBCDriver"), installed);
    EXPECT_EQ(TODBCLib::Instance(), nullptr) << "the driver manager's binding went with the list";
  }
  EXPECT_TRUE(host.PropertyEditor(&link, u"ODBCDriver")->AutoFill());
}

}  // namespace QuonixTest
