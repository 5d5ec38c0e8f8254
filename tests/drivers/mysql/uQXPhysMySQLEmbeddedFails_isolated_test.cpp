// The embedded-server build on a data folder it cannot use: error 1104, and nothing stays loaded.
#include "uQXPhysMySQL_fixture.h"

namespace QuonixTest {
namespace {

TEST(MySQLEmbedded, ABadDataFolderFailsTheLoad) {
  const TTestServiceParams params = QXTestServiceParams("mariadb");
  const String args = Utf8ToString("--datadir=" + params.Values.at("EMBEDDED_DATADIR") +
                                   "/qx-no-such-folder;--lc-messages-dir=" + params.Values.at("MESSAGES"));
  TMySQLLib lib(nullptr);
  try {
    lib.Load(String(), TMySQLLib::C_MySQLEmbLib, args, String());
    ADD_FAILURE() << "loaded";
  } catch (const EQXException& e) {
    EXPECT_EQ(e.GetQXCode(), 1104);
  }
  EXPECT_FALSE(lib.GetMySQLEmbeddedInit());
  EXPECT_EQ(lib.GethDLL(), nullptr);
}

}  // namespace
}  // namespace QuonixTest
