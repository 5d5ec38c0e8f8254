// The database object nodes on the PostgreSQL test server with the shipped definition file: by
// schema (the "ByUsers" hierarchy) and by object type, names made to break SQL reaching every
// query as exactly themselves, and a connection the server drops closing its node.
#include <dlfcn.h>

#include "../../../drivers/uQXTestService_fixture.h"
#include "../TQXExplorerWindow_fixture.h"
#include "uQXPhysPG.h"

namespace QuonixTest {
namespace {

using S = TQXExplorerNodeStatus;
using V = std::vector<String>;

// A definition of the test server, and a schema of the test's own dropped at the end; the tree alone
// or the main window.
class ExplorerPG : public TQXExplorerWindowTest {
 protected:
  // The client stays loaded for the process: what it keeps for itself is not taken for lost when
  // the driver unloads it between tests.
  static void SetUpTestSuite() {
    static void* client = dlopen("libpq.so.5", RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE(client, nullptr);
  }
  void SetUp() override {
    TQXExplorerWindowTest::SetUp();
    const TTestServiceParams p = QXTestServiceParams("postgres");
    FParams = {u"Server=" + Utf8Decode(p.Host), u"Port=" + IntToStr(p.Port), u"Database=" + Utf8Decode(p.Database),
               u"User_Name=" + Utf8Decode(p.User), u"Password=" + Utf8Decode(p.Password), u"CharacterSet=UTF8"};
    AddDefinition(u"Server", u"PG", {FParams[0], FParams[1], FParams[2], FParams[3], FParams[4], FParams[5]});
    FAdmin = std::make_unique<TQXConnection>();
    FAdmin->SetDriverName(u"PG");
    for (const String& line : FParams) FAdmin->GetParams()->Add(line);
    FAdmin->SetLoginPrompt(false);
    FAdmin->Open();
    FSchema = Utf8Decode(QXTestUniqueName("qx_expl_"));
    FAdmin->ExecSQL(u"CREATE SCHEMA " + FSchema);
  }
  void TearDown() override {
    // The explorer's sessions end first, so nothing holds the schema's tables; closing the root
    // closed the manager and this connection with it, so it connects again.
    FTree.reset();
    FWindow.reset();
    if (FAdmin) {
      FAdmin->Open();
      FAdmin->ExecSQL(u"DROP SCHEMA " + FSchema + u" CASCADE");
    }
    FAdmin.reset();
    TQXExplorerWindowTest::TearDown();
  }
  void Run(const String& ASQL) { FAdmin->ExecSQL(ASQL); }
  String Scalar(const String& ASQL) { return VarToStr(FAdmin->ExecSQLScalar(ASQL)); }
  // The child of AItem whose node passes APar=AValue down.
  static QTreeWidgetItem* ChildWith(QTreeWidgetItem* AItem, const String& APar, const String& AValue) {
    for (int i = 0; AItem && i < AItem->childCount(); ++i)
      if (TQXDbObjNode* node = Obj(AItem->child(i)); node && node->GetParams().GetValues(APar) == AValue)
        return AItem->child(i);
    return nullptr;
  }

  TQXPhysPgDriverLink FLink;
  std::vector<String> FParams;
  std::unique_ptr<TQXConnection> FAdmin;
  String FSchema;
};

TEST_F(ExplorerPG, TheShippedFileBySchemaAndByObjectType) {
  Run(u"CREATE TABLE " + FSchema + u".parent (id integer PRIMARY KEY, name text)");
  Run(u"CREATE TABLE " + FSchema + u".child (id integer PRIMARY KEY, parent_id integer REFERENCES " + FSchema +
      u".parent (id), note text)");
  Run(u"CREATE INDEX child_note ON " + FSchema + u".child (note)");
  Run(u"CREATE VIEW " + FSchema + u".v_child AS SELECT id, note FROM " + FSchema + u".child");
  Run(u"CREATE FUNCTION " + FSchema + u".twice(n integer) RETURNS integer AS 'SELECT n * 2' LANGUAGE sql");
  Run(u"INSERT INTO " + FSchema + u".child (id, note) VALUES (7, 'seven')");

  // By schema: schemas, then each schema's objects listed by queries bound to the schema's name.
  QXExplorerManager().GetOptions().FHierarchy = TQXExplorerOptions::CByUsers;
  ShowTree();
  EXPECT_EQ(Expand({u"Server"}), V{u"Schemas"});
  const V schemas = Expand({u"Server", u"Schemas"});
  ASSERT_NE(std::find(schemas.begin(), schemas.end(), FSchema), schemas.end());
  ASSERT_NE(std::find(schemas.begin(), schemas.end(), u"public"), schemas.end());
  const char16_t* schema = FSchema.c_str();
  EXPECT_EQ(Expand({u"Server", u"Schemas", schema}), (V{u"Tables", u"Views", u"Procedures"}));
  EXPECT_EQ(Expand({u"Server", u"Schemas", schema, u"Tables"}), (V{u"child", u"parent"}));
  EXPECT_EQ(Expand({u"Server", u"Schemas", schema, u"Tables", u"child"}),
            (V{u"Fields", u"Indexes", u"Primary Key", u"Foreign Keys"}));
  EXPECT_EQ(Expand({u"Server", u"Schemas", schema, u"Tables", u"child", u"Fields"}), (V{u"id", u"parent_id", u"note"}));
  const V indexes = Expand({u"Server", u"Schemas", schema, u"Tables", u"child", u"Indexes"});
  EXPECT_NE(std::find(indexes.begin(), indexes.end(), u"child_note"), indexes.end());
  EXPECT_EQ(Expand({u"Server", u"Schemas", schema, u"Tables", u"child", u"Indexes", u"child_note"}), V{u"Fields"});
  EXPECT_EQ(Expand({u"Server", u"Schemas", schema, u"Tables", u"child", u"Indexes", u"child_note", u"Fields"}),
            V{u"note"});
  EXPECT_EQ(Expand({u"Server", u"Schemas", schema, u"Tables", u"child", u"Primary Key"}), V{u"id"});
  EXPECT_EQ(Expand({u"Server", u"Schemas", schema, u"Tables", u"child", u"Foreign Keys"}).size(), 1u);
  EXPECT_EQ(Expand({u"Server", u"Schemas", schema, u"Views"}), V{u"v_child"});
  EXPECT_EQ(Expand({u"Server", u"Schemas", schema, u"Views", u"v_child"}), V{u"Fields"});
  EXPECT_EQ(Expand({u"Server", u"Schemas", schema, u"Views", u"v_child", u"Fields"}), (V{u"id", u"note"}));
  EXPECT_EQ(Expand({u"Server", u"Schemas", schema, u"Procedures"}), V{u"twice"});
  EXPECT_EQ(Expand({u"Server", u"Schemas", schema, u"Procedures", u"twice"}), V{u"Arguments"});
  EXPECT_EQ(Expand({u"Server", u"Schemas", schema, u"Procedures", u"twice", u"Arguments"}).size(), 2u);
  EXPECT_EQ(Utf8Encode(DataOf(*Obj(Item({u"Server", u"Schemas", schema, u"Tables", u"child"})))), "7");
  EXPECT_EQ(FErrors, V{});

  // By object type: every schema's tables through the metadata, ours among them.
  QXExplorerManager().GetOptions().FHierarchy = TQXExplorerOptions::CByObjType;
  QXExplorerManager().OptionsChanged();
  EXPECT_EQ(Expand({u"Server"}), (V{u"Tables", u"Views", u"Procedures"}));
  QTreeWidgetItem* tables = Item({u"Server", u"Tables"});
  Expand(tables);
  QTreeWidgetItem* child = ChildWith(tables, u"TABLE_NAME", u"child");
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(Utf8Encode(Obj(child)->GetParams().GetValues(u"SCHEMA_NAME")), Utf8Encode(FSchema));
  EXPECT_EQ(Utf8Encode(QXFromQString(child->text(0))), Utf8Encode(FSchema + u".child"));
  EXPECT_EQ(Expand(child), (V{u"Fields", u"Indexes", u"Primary Key", u"Foreign Keys"}));
  EXPECT_EQ(Expand(child->child(0)), (V{u"id", u"parent_id", u"note"}));
  EXPECT_EQ(Utf8Encode(DataOf(*Obj(child))), "7");
  EXPECT_EQ(FErrors, V{});
}

// Every quote kind, ";", comment marks, blanks, and case twins inside and beyond ASCII (quoted,
// the server keeps them apart).
const std::vector<String> CHostileNames = {
    u"x'; drop table sentinel; --", u"a\"b", u"c]d", u"e`f", u"[g]", u"h;i", u"j -- k", u"l /* m */", u" blank ",
    u"Foo", u"foo", u"\u00C4rger", u"\u00E4rger", u"t.u"};

TEST_F(ExplorerPG, HostileNamesReachEveryQueryAsExactlyThemselves) {
  Run(u"CREATE TABLE " + FSchema + u".sentinel (v integer)");
  Run(u"INSERT INTO " + FSchema + u".sentinel VALUES (1)");
  for (size_t i = 0; i < CHostileNames.size(); ++i) {
    const String table = FSchema + u"." + Quoted(CHostileNames[i]);
    Run(u"CREATE TABLE " + table + u" (" + Quoted(CHostileNames[i] + u"!") + u" integer PRIMARY KEY)");
    Run(u"INSERT INTO " + table + u" VALUES (" + IntToStr(static_cast<int>(i) + 100) + u")");
  }
  for (const char16_t* hierarchy : {TQXExplorerOptions::CByUsers, TQXExplorerOptions::CByObjType}) {
    SCOPED_TRACE(Utf8Encode(hierarchy));
    QXExplorerManager().GetOptions().FHierarchy = hierarchy;
    if (FTree)
      QXExplorerManager().OptionsChanged();
    else
      ShowTree();
    Expand({u"Server"});
    QTreeWidgetItem* tables;
    if (String(hierarchy) == TQXExplorerOptions::CByUsers) {
      Expand({u"Server", u"Schemas"});
      Expand({u"Server", u"Schemas", FSchema.c_str()});
      tables = Item({u"Server", u"Schemas", FSchema.c_str(), u"Tables"});
    } else {
      tables = Item({u"Server", u"Tables"});
    }
    Expand(tables);
    for (size_t i = 0; i < CHostileNames.size(); ++i) {
      const String& raw = CHostileNames[i];
      SCOPED_TRACE(Utf8Encode(raw));
      QTreeWidgetItem* item = nullptr;
      for (int n = 0; n < tables->childCount() && !item; ++n)
        if (Obj(tables->child(n))->GetParams().GetValues(u"TABLE_NAME") == raw &&
            Obj(tables->child(n))->GetParams().GetValues(u"SCHEMA_NAME") == FSchema)
          item = tables->child(n);
      ASSERT_NE(item, nullptr);
      Expand(item);
      EXPECT_EQ(Expand(item->child(0)), V{raw + u"!"});                   // Fields: the metadata
      EXPECT_EQ(Expand(item->child(2)), V{raw + u"!"});                   // Primary Key
      EXPECT_EQ(Utf8Encode(DataOf(*Obj(item))), Utf8Encode(IntToStr(static_cast<int>(i) + 100)));  // the macro
    }
  }
  EXPECT_EQ(FErrors, V{});
  EXPECT_EQ(Utf8Encode(Scalar(u"SELECT count(*) FROM " + FSchema + u".sentinel")), "1");
  EXPECT_EQ(Utf8Encode(Scalar(u"SELECT count(*) FROM pg_catalog.pg_tables WHERE schemaname = '" + FSchema + u"'")),
            Utf8Encode(IntToStr(static_cast<int>(CHostileNames.size()) + 1)));
}

TEST_F(ExplorerPG, AConnectionTheServerDropsClosesItsNode) {
  ShowTree();
  EXPECT_EQ(Expand({u"Server"}), (V{u"Tables", u"Views", u"Procedures"}));
  auto* def = dynamic_cast<TQXConnectionDefNode*>(NodeOf(Item({u"Server"})));
  ASSERT_NE(def->GetConnection(), nullptr);
  const String pid = VarToStr(def->GetConnection()->ExecSQLScalar(u"SELECT pg_backend_pid()"));
  EXPECT_EQ(Utf8Encode(Scalar(u"SELECT pg_terminate_backend(" + pid + u")")), "True");
  // The next listing finds the session gone: the error is shown and the node closes.
  Expand({u"Server", u"Tables"});
  EXPECT_TRUE(QXWaitFor([&] { return def->GetConnection() == nullptr; }));
  EXPECT_EQ(FErrors.size(), 1u);
  EXPECT_FALSE(Item({u"Server"})->isExpanded());
  EXPECT_EQ(Item({u"Server"})->childCount(), 0);
  EXPECT_TRUE(def->GetStatus().Contains(S::nsInactive));
  // Opened again, it lists afresh.
  EXPECT_EQ(Expand({u"Server"}), (V{u"Tables", u"Views", u"Procedures"}));
}

TEST_F(ExplorerPG, ANewUserDefinesOpensBrowsesAndRunsAScriptAndNoWindowShowsThePassword) {
  Run(u"CREATE TABLE " + FSchema + u".orders (id integer PRIMARY KEY, item text)");
  Run(u"INSERT INTO " + FSchema + u".orders VALUES (1, 'bolt'), (2, 'nut')");
  const TTestServiceParams p = QXTestServiceParams("postgres");
  TQXNewUserWalk walk;
  walk.FDriver = QStringLiteral("PG");
  walk.FParams = {{QStringLiteral("Server"), QString::fromStdString(p.Host)},
                  {QStringLiteral("Port"), QString::number(p.Port)},
                  {QStringLiteral("Database"), QString::fromStdString(p.Database)},
                  {QStringLiteral("User_Name"), QString::fromStdString(p.User)},
                  {QStringLiteral("Password"), QString::fromStdString(p.Password)}};
  walk.FTable = {u"Tables", FSchema + u".orders"};
  walk.FScript = QXToQString(u"INSERT INTO " + FSchema + u".orders VALUES (3, 'washer');");
  walk.FCount = [this] { return Scalar(u"SELECT count(*) FROM " + FSchema + u".orders"); };
  walk.FSecret = QString::fromStdString(p.Password);
  walk.FSecretDefinition = u"Shop";
  walk.FShot = QStringLiteral("explorer_new_user_pg");
  WalkAsANewUser(walk);
}

}  // namespace
}  // namespace QuonixTest
