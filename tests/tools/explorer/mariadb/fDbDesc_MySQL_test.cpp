// The database object nodes and pages on the MariaDB test server with the shipped definition
// file: by database and by object type, tables, views, procedures and their arguments, and data
// pages with text, numeric, date and blob columns, a table named to break SQL included.
#include "../../../drivers/uQXTestService_fixture.h"
#include "../TQXExplorerPages_fixture.h"
#include "QXVerticalGrid.h"
#include "uQXPhysMySQL.h"

#include <QPlainTextEdit>

namespace QuonixTest {
namespace {

using V = std::vector<String>;

// A definition of the test server on a database of the test's own, dropped at the end.
class ExplorerMySQL : public TQXExplorerPagesTest {
 protected:
  // Works in two steps: FAdmin first connects to the service's own database, the only one known to
  // exist, and creates FDatabase from there. Then both FAdmin and the "Server" definition are
  // pointed at the new database, so the tree and the test's own SQL look at the same objects.
  void SetUp() override {
    TQXExplorerPagesTest::SetUp();
    const TTestServiceParams p = QXTestServiceParams("mariadb");
    FDatabase = Utf8Decode(QXTestUniqueName("qx_expl_"));
    FAdmin = std::make_unique<TQXConnection>();
    FAdmin->SetDriverName(u"MySQL");
    for (const String& line : {u"Server=" + Utf8Decode(p.Host), u"Port=" + IntToStr(p.Port),
                               u"User_Name=" + Utf8Decode(p.User), u"Password=" + Utf8Decode(p.Password),
                               u"Database=" + Utf8Decode(p.Database), String(u"CharacterSet=utf8mb4")})
      FAdmin->GetParams()->Add(line);
    FAdmin->SetLoginPrompt(false);
    FAdmin->Open();
    // The name is joined in without quotes, here and in TearDown, so it must stay a plain
    // identifier: the prefix and whatever is added to it may hold no character that needs
    // backticks.
    FAdmin->ExecSQL(u"CREATE DATABASE " + FDatabase + u" CHARACTER SET utf8mb4");
    TStringList* params = static_cast<TStringList*>(FAdmin->GetParams());
    // Changing the parameter does not move the open session. The close and reopen at the end of
    // SetUp do, and without them the unqualified names given to Run would land in the service's
    // database.
    params->SetValues(u"Database", FDatabase);
    AddDefinition(u"Server", u"MySQL",
                  {u"Server=" + Utf8Decode(p.Host), u"Port=" + IntToStr(p.Port), u"User_Name=" + Utf8Decode(p.User),
                   u"Password=" + Utf8Decode(p.Password), u"Database=" + FDatabase, String(u"CharacterSet=utf8mb4")});
    FAdmin->Close();
    FAdmin->Open();
  }
  // The page and the tree go first, ending their use of the database before it is dropped. FAdmin
  // is null if SetUp failed early, and IF EXISTS covers a failure before the database was created.
  void TearDown() override {
    FPage.reset();
    FTree.reset();
    if (FAdmin) {
      FAdmin->Open();
      FAdmin->ExecSQL(u"DROP DATABASE IF EXISTS " + FDatabase);
    }
    FAdmin.reset();
    TQXExplorerPagesTest::TearDown();
  }
  void Run(const String& ASQL) { FAdmin->ExecSQL(ASQL); }

  TQXPhysMySQLDriverLink FLink;
  std::unique_ptr<TQXConnection> FAdmin;
  String FDatabase;
};

TEST_F(ExplorerMySQL, ByDatabaseAndByTypeWithDataPages) {
  // The raw name, as the tree should show it. Pasted into SQL between backticks without escaping,
  // its own backtick would end the identifier and the rest would drop sentinel.
  const String hostile = u"x`; drop table sentinel; -- '\"";
  Run(u"CREATE TABLE sentinel (v integer)");
  Run(u"CREATE TABLE item (id integer PRIMARY KEY, name varchar(40), price decimal(10,2), made date, pic blob)");
  Run(u"INSERT INTO item VALUES (1, 'bolt', 12.50, '2024-02-29', x'00FF10')");
  // Inside a quoted identifier a doubled backtick stands for one, so this table's real name equals
  // hostile.
  Run(u"CREATE TABLE `x``; drop table sentinel; -- '\"` (v integer)");
  Run(u"INSERT INTO `x``; drop table sentinel; -- '\"` VALUES (42)");
  Run(u"CREATE VIEW v_item AS SELECT id, name FROM item");
  Run(u"CREATE PROCEDURE twice(IN n integer, OUT r integer) BEGIN SET r = n * 2; END");

  // By database: the test's database among the others, its objects bound to its name.
  QXExplorerManager().GetOptions().FHierarchy = TQXExplorerOptions::CByUsers;
  ShowTree();
  EXPECT_EQ(Expand({u"Server"}), V{u"Databases"});
  const V databases = Expand({u"Server", u"Databases"});
  // An assertion, not an expectation, because every path below goes through this node.
  ASSERT_NE(std::find(databases.begin(), databases.end(), FDatabase), databases.end());
  const char16_t* db = FDatabase.c_str();
  EXPECT_EQ(Expand({u"Server", u"Databases", db}), (V{u"Tables", u"Views", u"Procedures"}));
  // Tables are expected in name order, not in the order of creation; the fields further down keep
  // the order of the CREATE TABLE.
  EXPECT_EQ(Expand({u"Server", u"Databases", db, u"Tables"}), (V{u"item", u"sentinel", hostile}));
  EXPECT_EQ(Expand({u"Server", u"Databases", db, u"Tables", u"item"}),
            (V{u"Fields", u"Indexes", u"Primary Key", u"Foreign Keys"}));
  EXPECT_EQ(Expand({u"Server", u"Databases", db, u"Tables", u"item", u"Fields"}),
            (V{u"id", u"name", u"price", u"made", u"pic"}));
  EXPECT_EQ(Expand({u"Server", u"Databases", db, u"Views"}), V{u"v_item"});
  EXPECT_EQ(Expand({u"Server", u"Databases", db, u"Procedures"}), V{u"twice"});
  EXPECT_EQ(Expand({u"Server", u"Databases", db, u"Procedures", u"twice"}), V{u"Arguments"});
  EXPECT_EQ(Expand({u"Server", u"Databases", db, u"Procedures", u"twice", u"Arguments"}), (V{u"n", u"r"}));

  const std::vector<QString> row = FirstDataRow(Item({u"Server", u"Databases", db, u"Tables", u"item"}));
  EXPECT_EQ(row, (std::vector<QString>{QStringLiteral("1"), QStringLiteral("bolt"), QStringLiteral("12.5"),
                                       QStringLiteral("02/29/2024"), QStringLiteral("(BLOB)")}))
      << row.size();
  QXScreenshot(FPage.get(), QStringLiteral("explorer_page_mariadb_data"));
  // The blob's bytes in the viewer.
  auto* page = dynamic_cast<TfrmDbObjDesc*>(FPage.get());
  QTableView* data = page->GetDataView();
  // Column 4, counted from zero, is pic; the current cell decides which value ShowBLOB takes.
  data->setCurrentIndex(data->model()->index(0, 4));
  page->ShowBLOB();
  ASSERT_NE(TfrmBlob::Instance(), nullptr);
  // The three bytes 00, FF and 10 appear as hex digits, so the leading zero byte must not end the
  // value early.
  EXPECT_EQ(TfrmBlob::Instance()->GetBinary()->toPlainText(), QStringLiteral("00FF10"));
  EXPECT_EQ(FirstDataRow(Item({u"Server", u"Databases", db, u"Tables", hostile.c_str()})),
            std::vector<QString>{QStringLiteral("42")});
  EXPECT_EQ(FirstDataRow(Item({u"Server", u"Databases", db, u"Views", u"v_item"})),
            (std::vector<QString>{QStringLiteral("1"), QStringLiteral("bolt")}));
  // Sentinel was never filled, so 0 means it still exists; had it been dropped, the query itself
  // would fail.
  EXPECT_EQ(VarToStr(FAdmin->ExecSQLScalar(u"SELECT count(*) FROM sentinel")), u"0");
  EXPECT_EQ(FErrors, V{});

  // By object type: the connection's database, its objects by full name. (The driver's table
  // list holds the views too.)
  FTree.reset();
  FPage.reset();
  // Set while no tree exists, so the ShowTree that follows builds its nodes by object type from
  // the start.
  QXExplorerManager().GetOptions().FHierarchy = TQXExplorerOptions::CByObjType;
  ShowTree();
  EXPECT_EQ(Expand({u"Server"}), (V{u"Tables", u"Views", u"Procedures"}));
  const V tables = Expand({u"Server", u"Tables"});
  EXPECT_NE(std::find(tables.begin(), tables.end(), FDatabase + u".item"), tables.end());
  // In a full name only the part that needs quoting gets it: item stays bare above, while this one
  // is in backticks with its inner backtick doubled.
  EXPECT_NE(std::find(tables.begin(), tables.end(), FDatabase + u".`x``; drop table sentinel; -- '\"`"), tables.end());
  EXPECT_EQ(Expand({u"Server", u"Procedures"}), V{FDatabase + u".twice"});
  const String item = FDatabase + u".item";
  // The five columns of item; their values were already compared in the first half.
  EXPECT_EQ(FirstDataRow(Item({u"Server", u"Tables", item.c_str()})).size(), 5u);
  EXPECT_EQ(FErrors, V{});
}

}  // namespace
}  // namespace QuonixTest
