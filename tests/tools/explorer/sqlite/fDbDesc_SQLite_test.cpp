// The database object nodes over a real SQLite file with the shipped definition file: the sets a
// connection, a table, an index show, the objects in them, what each passes down, and names made
// to break SQL (every quote kind, ";", comment marks, blanks, non-ASCII case twins) reaching the
// metadata, the bound parameters and the object-name macros as exactly those names.
#include <dlfcn.h>

#include <regex>

#include "../TQXExplorerTree_fixture.h"
#include "uQXMoniFlatFile.h"
#include "uQXStanError.h"

namespace QuonixTest {
namespace {

using S = TQXExplorerNodeStatus;

class ExplorerSQLite : public TQXExplorerTreeTest {
 protected:
  static void SetUpTestSuite() {
    // Keeps the engine mapped across the tests' driver managers, as a program linking it does.
    static void* engine = dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE(engine, nullptr);
  }
  void SetUp() override {
    TQXExplorerTreeTest::SetUp();
    FDatabase = File("db.sqlite");
    AddDefinition(u"Local", u"SQLite", {u"Database=" + FDatabase});
  }
  // Runs SQL on the database through a connection of its own.
  void Run(std::initializer_list<String> AStatements) {
    TQXConnection conn;
    conn.SetDriverName(u"SQLite");
    conn.GetParams()->SetValues(u"Database", FDatabase);
    conn.SetLoginPrompt(false);
    conn.Open();
    for (const String& sql : AStatements) conn.ExecSQL(sql);
  }
  String Scalar(const String& ASQL) {
    TQXConnection conn;
    conn.SetDriverName(u"SQLite");
    conn.GetParams()->SetValues(u"Database", FDatabase);
    conn.SetLoginPrompt(false);
    conn.Open();
    return VarToStr(conn.ExecSQLScalar(ASQL));
  }
  String FDatabase;
};

using V = std::vector<String>;

TEST_F(ExplorerSQLite, TheShippedFileListsTablesViewsAndWhatTheyHold) {
  Run({u"CREATE TABLE parent (id integer PRIMARY KEY, name text)",
       u"CREATE TABLE child (id integer PRIMARY KEY, parent_id integer REFERENCES parent (id), note text)",
       u"CREATE INDEX child_note ON child (note)", u"CREATE VIEW v_child AS SELECT id, note FROM child",
       u"CREATE TRIGGER child_trg AFTER INSERT ON child BEGIN SELECT 1; END",
       u"INSERT INTO child (id, note) VALUES (7, 'seven')"});
  ShowTree();
  EXPECT_EQ(Captions(RootItem()), V{u"Local"});
  EXPECT_EQ(Expand({u"Local"}), (V{u"Tables", u"Views"}));
  // Nothing is listed before a set opens.
  EXPECT_FALSE(Set(Item({u"Local", u"Tables"}))->GetExpanderCalled());
  EXPECT_EQ(Item({u"Local", u"Tables"})->childCount(), 0);
  EXPECT_EQ(Expand({u"Local", u"Tables"}), (V{u"child", u"parent"}));
  EXPECT_EQ(Expand({u"Local", u"Tables", u"child"}),
            (V{u"Fields", u"Indexes", u"Primary Key", u"Foreign Keys", u"Triggers"}));
  EXPECT_EQ(Expand({u"Local", u"Tables", u"child", u"Fields"}), (V{u"id", u"parent_id", u"note"}));
  EXPECT_EQ(Expand({u"Local", u"Tables", u"child", u"Indexes"}), V{u"child_note"});
  EXPECT_EQ(Expand({u"Local", u"Tables", u"child", u"Indexes", u"child_note"}), V{u"Fields"});
  EXPECT_EQ(Expand({u"Local", u"Tables", u"child", u"Indexes", u"child_note", u"Fields"}), V{u"note"});
  EXPECT_EQ(Expand({u"Local", u"Tables", u"child", u"Primary Key"}), V{u"id"});
  EXPECT_EQ(Expand({u"Local", u"Tables", u"child", u"Foreign Keys"}).size(), 1u);
  EXPECT_EQ(Expand({u"Local", u"Tables", u"child", u"Triggers"}), V{u"child_trg"});
  EXPECT_EQ(Expand({u"Local", u"Views"}), V{u"v_child"});
  EXPECT_EQ(Expand({u"Local", u"Views", u"v_child"}), V{u"Fields"});
  EXPECT_EQ(Expand({u"Local", u"Views", u"v_child", u"Fields"}), (V{u"id", u"note"}));
  EXPECT_EQ(FErrors, V{});

  // What a table passes down, what describes it, its image and its data.
  TQXDbObjNode* child = Obj(Item({u"Local", u"Tables", u"child"}));
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(Utf8Encode(child->GetParams().GetValues(u"TABLE_NAME")), "child");
  EXPECT_EQ(Utf8Encode(child->GetParams().GetValues(u"FULL_NAME")), "child");
  EXPECT_EQ(Utf8Encode(child->GetProps().GetValues(u"TABLE_NAME")), "child");
  EXPECT_EQ(child->GetImageIndex(), Set(Item({u"Local", u"Tables"}))->GetImageIndex() + 1);
  EXPECT_EQ(Utf8Encode(DataOf(*child)), "7");
  // A terminal set's objects show no expand button; the others do.
  EXPECT_FALSE(Obj(Item({u"Local", u"Tables", u"child", u"Fields", u"note"}))->GetStatus().Contains(S::nsExpandable));
  EXPECT_EQ(Item({u"Local", u"Tables", u"child", u"Fields", u"note"})->childIndicatorPolicy(),
            QTreeWidgetItem::DontShowIndicatorWhenChildless);
  EXPECT_TRUE(child->GetStatus().Contains(S::nsExpandable));
  EXPECT_TRUE(Set(Item({u"Local", u"Tables", u"child", u"Fields"}))->GetObjTerminal());
  EXPECT_FALSE(Set(Item({u"Local", u"Tables", u"child", u"Indexes"}))->GetObjTerminal());
}

// Names that end a quoted name, a literal or a statement, start a comment, carry blanks, or
// differ only in the case of letters beyond ASCII (SQLite folds ASCII only, so they are distinct).
const std::vector<String> CHostileNames = {
    u"x'; drop table sentinel; --", u"a\"b", u"c]d", u"e`f", u"[g]", u"h;i", u"j -- k", u"l /* m */",
    u" lead and inner blanks",
    u"\u00C4rger", u"\u00E4rger"};

TEST_F(ExplorerSQLite, HostileNamesReachEveryQueryAsExactlyThemselves) try {
  Run({u"CREATE TABLE sentinel (v integer)", u"INSERT INTO sentinel VALUES (1)"});
  for (size_t i = 0; i < CHostileNames.size(); ++i) {
    const String table = Quoted(CHostileNames[i]);
    Run({u"CREATE TABLE " + table + u" (" + Quoted(CHostileNames[i] + u"!") + u" integer)",
         u"INSERT INTO " + table + u" VALUES (" + IntToStr(static_cast<int>(i) + 100) + u")",
         u"CREATE TRIGGER trg_" + IntToStr(static_cast<int>(i)) + u" AFTER INSERT ON " + table +
             u" BEGIN SELECT 1; END"});
  }
  // Traced: every statement the explorer runs on the database.
  TStringList traced;
  traced.Add(u"MonitorBy=FlatFile");
  FManager->ModifyConnectionDef(u"Local", &traced);
  TQXMoniFlatFileClientLink link;
  const String oldFile = link.GetFileName();
  link.SetFileName(File("trace.txt"));
  link.SetTracing(true);
  ShowTree();
  Expand({u"Local"});
  QTreeWidgetItem* tables = Item({u"Local", u"Tables"});
  Expand(tables);
  ASSERT_EQ(tables->childCount(), static_cast<int>(CHostileNames.size()) + 1);
  std::vector<String> seen;
  for (int n = 0; n < tables->childCount(); ++n) {
    TQXDbObjNode* object = Obj(tables->child(n));
    const String raw = object->GetParams().GetValues(u"TABLE_NAME");
    if (raw == u"sentinel") continue;
    const auto at = std::find(CHostileNames.begin(), CHostileNames.end(), raw);
    ASSERT_NE(at, CHostileNames.end()) << "[" << Utf8Encode(raw) << "] " << Utf8Encode(object->GetObjectName());
    const int i = static_cast<int>(at - CHostileNames.begin());
    seen.push_back(raw);
    SCOPED_TRACE(Utf8Encode(raw));
    // The metadata got the name quoted, the parameter bound, the macro every part quoted.
    Expand(tables->child(n));
    EXPECT_EQ(Expand(Item({u"Local", u"Tables", object->GetObjectName().c_str(), u"Fields"})), V{raw + u"!"});
    EXPECT_EQ(Expand(Item({u"Local", u"Tables", object->GetObjectName().c_str(), u"Triggers"})),
              V{u"trg_" + IntToStr(i)});
    EXPECT_EQ(Utf8Encode(DataOf(*object)), Utf8Encode(IntToStr(i + 100)));
  }
  EXPECT_EQ(seen.size(), CHostileNames.size());
  EXPECT_EQ(FErrors, V{});
  FTree.reset();
  link.SetTracing(false);
  link.SetFileName(oldFile);
  // Each statement prepared is a catalogue read, the bound trigger query, or a data query naming
  // one quoted table: nothing a name carried ran.
  std::ifstream in(Utf8Encode(File("trace.txt")), std::ios::binary);
  const std::string trace((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::regex dataQuery(R"(^SELECT \* FROM "([^"]|"")*"$)");
  int statements = 0, dataQueries = 0;
  for (size_t at = trace.find("zSql=\""); at != std::string::npos; at = trace.find("zSql=\"", at)) {
    at += 6;
    size_t end = trace.find("\"]", at);
    while (end != std::string::npos && end + 2 < trace.size() && trace[end + 2] != '\r' && trace[end + 2] != '\n')
      end = trace.find("\"]", end + 1);
    ASSERT_NE(end, std::string::npos);
    const std::string sql = trace.substr(at, end - at);
    ++statements;
    if (std::regex_match(sql, dataQuery)) {
      ++dataQueries;
      continue;
    }
    EXPECT_TRUE(sql.rfind("PRAGMA ", 0) == 0 || sql.rfind("SELECT NULL AS RECNO", 0) == 0 ||
                sql.rfind("SELECT name AS NAME, sql AS SOURCE FROM sqlite_master", 0) == 0)
        << sql;
  }
  EXPECT_GT(statements, 0);
  EXPECT_EQ(dataQueries, static_cast<int>(CHostileNames.size()));
  EXPECT_EQ(Utf8Encode(Scalar(u"SELECT count(*) FROM sentinel")), "1");
  EXPECT_EQ(Utf8Encode(Scalar(u"SELECT count(*) FROM sqlite_master WHERE type = 'table'")),
            Utf8Encode(IntToStr(static_cast<int>(CHostileNames.size()) + 1)));
} catch (const Exception& E) {
  FAIL() << Utf8Encode(E.GetMessage());
}

// A macro's value is an object name: a value holding SQL of its own names no object, and one
// that does not decode as a name is refused with the explorer's code; the sentinel stays.
TEST_F(ExplorerSQLite, AMacroValueIsAnObjectNameOrRefused) {
  Run({u"CREATE TABLE sentinel (v integer)", u"INSERT INTO sentinel VALUES (1)"});
  ShowTree();
  Expand({u"Local"});
  Expand({u"Local", u"Tables"});
  TQXDbObjNode* sentinel = Obj(Item({u"Local", u"Tables", u"sentinel"}));
  ASSERT_NE(sentinel, nullptr);
  struct TCase {
    const char16_t* Value;
    int Code;  // -1: the database's own error (no such table)
  } cases[] = {
      {u"sentinel", 0},
      {u"main.sentinel", 0},
      {u"sentinel; DELETE FROM sentinel", -1},
      {u"sentinel WHERE 1 = 0 UNION SELECT 2", -1},
      {u"\"sentinel\" ; DELETE FROM sentinel; --", -1},
      {u"\"sentinel", er_QX_ExplMacroNotName},         // a quote left open
      {u"a.b.c.d.e.sentinel", er_QX_ExplMacroNotName},  // more parts than a name has
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.Value));
    sentinel->GetParams().SetValues(u"FULL_NAME", c.Value);
    int code = 0;
    try {
      EXPECT_EQ(Utf8Encode(DataOf(*sentinel)), "1");
    } catch (const EQXException& E) {
      code = E.GetQXCode() == er_QX_ExplMacroNotName ? er_QX_ExplMacroNotName : -1;
    }
    EXPECT_EQ(code, c.Code);
  }
  EXPECT_EQ(Utf8Encode(Scalar(u"SELECT count(*) FROM sentinel")), "1");
}

// A file of the test's own over a database without tables: each level's query is bound to what
// the objects above pushed, the nearest push of a name hiding those further up; a set without a
// section of its own lists nothing and reports the empty command; an ImageIndex that is no number
// gives the set and its objects no image.
TEST_F(ExplorerSQLite, TheNearestPushedParameterWinsAndAMissingSectionReportsTheEmptyCommand) {
  WriteFile("explorer.ini",
            "[ANY.Hierarchy.ByObjType]\nLevel=:A;Missing\nLevel1=A:B\nLevel2=B:C\n"
            "[ANY.A]\nObjName=N:\nObjPush=N;N:X;Y\nImageIndex=4\n"
            "SQL=SELECT 'a1' AS N UNION ALL SELECT 'a2' ORDER BY 1\n"
            "[ANY.B]\nObjName=N:\nObjPush=N:X\nImageIndex=x\nSQL=SELECT :X || '-b' AS N\n"
            "[ANY.C]\nObjName=N:\nSQL=SELECT :X || '/' || :Y AS N\n");
  QXSetExplorerDefinitionFileName(File("explorer.ini"));
  ShowTree();
  EXPECT_EQ(Expand({u"Local"}), (V{u"A", u"Missing"}));
  EXPECT_EQ(Expand({u"Local", u"A"}), (V{u"a1", u"a2"}));
  EXPECT_EQ(Item({u"Local", u"A", u"a2"})->childCount(), 0);
  EXPECT_EQ(Obj(Item({u"Local", u"A", u"a2"}))->GetImageIndex(), 5);
  EXPECT_EQ(Expand({u"Local", u"A", u"a2"}), V{u"B"});
  EXPECT_EQ(Expand({u"Local", u"A", u"a2", u"B"}), V{u"a2-b"});
  EXPECT_EQ(Set(Item({u"Local", u"A", u"a2", u"B"}))->GetImageIndex(), -1);
  EXPECT_EQ(Obj(Item({u"Local", u"A", u"a2", u"B", u"a2-b"}))->GetImageIndex(), -1);
  EXPECT_EQ(Expand({u"Local", u"A", u"a2", u"B", u"a2-b"}), V{u"C"});
  // X from the nearest object, Y from the one above it.
  EXPECT_EQ(Expand({u"Local", u"A", u"a2", u"B", u"a2-b", u"C"}), V{u"a2-b/a2"});
  // The objects of a set whose type has no child types show no expand button.
  EXPECT_FALSE(
      Obj(Item({u"Local", u"A", u"a2", u"B", u"a2-b", u"C", u"a2-b/a2"}))->GetStatus().Contains(S::nsExpandable));
  EXPECT_EQ(FErrors, V{});
  EXPECT_EQ(Expand({u"Local", u"Missing"}), V{});
  EXPECT_EQ(FErrors.size(), 1u);
  EXPECT_FALSE(Item({u"Local", u"Missing"})->isExpanded());
}

}  // namespace
}  // namespace QuonixTest
