// Without the framework's library the explorer still starts its tree: a "TDBX" definition is
// listed and opening it reports the driver manager's registration error.
#include <stdlib.h>

#include "../TQXExplorerTree_fixture.h"
#include "uQXPhysTDBX.h"

namespace QuonixTest {
namespace {

class ExplorerTDBXAbsent : public TQXExplorerTreeTest {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(setenv("QX_DBX4_LIB", "/nonexistent/libqxdbx4.so", 1), 0);
    QXPhysTDBXInitialize();
  }
};

using V = std::vector<String>;

TEST_F(ExplorerTDBXAbsent, ExpandingADefinitionShowsTheRegistrationError) {
  AddDefinition(u"Bridge", u"TDBX", {u"DriverName=SQLite", u"Database=" + File("none.sqlite")});
  ShowTree();
  EXPECT_EQ(Captions(RootItem()), V{u"Bridge"});
  EXPECT_EQ(Expand({u"Bridge"}), V{});
  ASSERT_EQ(FErrors.size(), 1u);
  EXPECT_GT(Pos(u"not registered", FErrors[0]), 0) << Utf8Encode(FErrors[0]);
}

}  // namespace
}  // namespace QuonixTest
