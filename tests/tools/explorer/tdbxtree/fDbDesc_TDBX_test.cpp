// A "TDBX" definition over the stand-in framework's SQLite backend, browsed in the explorer's tree
// with the shipped definition file as a user would: with the database kind named and without it.
#include <dlfcn.h>
#include <stdlib.h>

#include <algorithm>

#include "../TQXExplorerTree_fixture.h"
#include "QXGuiTest_fixture.h"
#include "uQXPhysTDBX.h"

namespace QuonixTest {
namespace {

// Creates a small SQLite database through the bridge itself, then browses it in the explorer's
// tree under definitions that point to the same file. The library path is put into the environment
// once for the suite, before the driver is initialised. SetUp then makes two tables, a view and a
// single row, and the tests compare the captions and data the tree shows with them.
class ExplorerTDBX : public TQXExplorerTreeTest {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(setenv("QX_DBX4_LIB", QX_DBX4_STANDIN, 1), 0);
    QXPhysTDBXInitialize();
  }
  void SetUp() override {
    TQXExplorerTreeTest::SetUp();
    FDatabase = File("bridge.sqlite");
    TQXConnection conn;
    conn.SetDriverName(u"TDBX");
    conn.GetParams()->SetValues(u"DriverName", u"SQLite");
    conn.GetParams()->SetValues(u"Database", FDatabase);
    // No user is there to answer a login dialog.
    conn.SetLoginPrompt(false);
    conn.Open();
    for (const char16_t* sql :
         {u"CREATE TABLE parent (id INTEGER, name VARCHAR(20), PRIMARY KEY (id, name))",
          u"CREATE TABLE child (id INTEGER PRIMARY KEY, parent_id INTEGER, note VARCHAR(30))",
          u"CREATE VIEW v_child AS SELECT id, note FROM child", u"INSERT INTO child (id, note) VALUES (7, 'seven')"})
      conn.ExecSQL(sql);
  }
  String FDatabase;
};

using V = std::vector<String>;

TEST_F(ExplorerTDBX, ADefinitionWithAndWithoutADatabaseKindShowsTablesViewsFieldsAndData) {
  AddDefinition(u"Named", u"TDBX", {u"DriverName=SQLite", u"RDBMS=SQLITE", u"Database=" + FDatabase});
  AddDefinition(u"Generic", u"TDBX", {u"DriverName=SQLite", u"Database=" + FDatabase});
  ShowTree();
  // Both definitions must give the same tree, although the second lacks the RDBMS parameter.
  for (const char16_t* name : {u"Named", u"Generic"}) {
    SCOPED_TRACE(Utf8Encode(name));
    const V sets = Expand({name});
    ASSERT_FALSE(sets.empty());
    EXPECT_EQ(sets.front(), u"Tables");
    // Child comes first although parent was created first, so the expected order is by name.
    EXPECT_EQ(Expand({name, u"Tables"}), (V{u"child", u"parent"}));
    const V childSets = Expand({name, u"Tables", u"child"});
    EXPECT_NE(std::find(childSets.begin(), childSets.end(), String(u"Fields")), childSets.end());
    EXPECT_EQ(Expand({name, u"Tables", u"child", u"Fields"}), (V{u"id", u"parent_id", u"note"}));
    TQXDbObjNode* child = Obj(Item({name, u"Tables", u"child"}));
    ASSERT_NE(child, nullptr);
    // The table's one row has id 7, and DataOf yields that value.
    EXPECT_EQ(Utf8Encode(DataOf(*child)), "7");
    EXPECT_EQ(Expand({name, u"Views"}), V{u"v_child"});
  }
  // Checked after both passes, so an error from either definition fails the test.
  EXPECT_EQ(FErrors, V{});
  List()->setCurrentItem(Item({u"Named", u"Tables", u"child"}));
  QXScreenshot(FTree.get(), QStringLiteral("explorer_tdbx_tree"));
}

TEST_F(ExplorerTDBX, TheAdministratorListsTheDefinitionWithoutChildren) {
  AddDefinition(u"Bridge", u"TDBX", {u"DriverName=SQLite", u"Database=" + FDatabase});
  // The mode is set before the tree is shown. The same kind of definition that opens into tables
  // above must now stay a leaf, and without reporting an error.
  QXSetExplorerMode(TQXExplorerMode::emAdministrator);
  ShowTree();
  EXPECT_EQ(Captions(RootItem()), V{u"Bridge"});
  EXPECT_EQ(Expand({u"Bridge"}), V{});
  EXPECT_EQ(Item({u"Bridge"})->childCount(), 0);
  EXPECT_EQ(FErrors, V{});
}

}  // namespace
}  // namespace QuonixTest
