// Cursors the stand-in server opens on the client's statement handles: REF cursors a block or a
// routine's body opens, CURSOR expressions of a select list per fetched row, and the failure to
// describe a statement handle that never ran.
#include "uQXPhysOracle_fixture.h"

namespace QuonixTest {
namespace {

using DT = TOCIVarDataType;
using VT = TOCIVarType;

constexpr const char* CRows =
    "CREATE TABLE t (k INTEGER PRIMARY KEY, v VARCHAR2(20)); "
    "INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, 'c'), (4, 'd'); "
    "CREATE TABLE dept (id INTEGER PRIMARY KEY, name VARCHAR2(20)); "
    "INSERT INTO dept VALUES (10, 'sales'), (20, 'none'), (30, 'it'); "
    "CREATE TABLE emp (name VARCHAR2(20), dept INTEGER); "
    "INSERT INTO emp VALUES ('ann', 10), ('bob', 30), ('cy', 10), ('di', 30), ('ed', 30);";

// A variable holding statement handles (a REF cursor bind, a CURSOR column's define).
std::unique_ptr<TOCIVariable> CursorVar(TOCIStatement* AStmt, VT ADir, DT AKind, ub4 APosition, const String& AName,
                                        ub4 AArray = 1) {
  auto var = std::make_unique<TOCIVariable>(AStmt);
  if (AName.empty())
    var->SetPosition(APosition);
  else
    var->SetName(AName);
  var->SetVarType(ADir);
  var->SetDataType(AKind);
  var->SetArrayLen(AArray);
  var->Bind();
  return var;
}

OCIStmt* HandleAt(TOCIVariable& AVar, ub4 AIndex) {
  void* handle = nullptr;
  ub4 size = 0;
  AVar.GetData(AIndex, &handle, size);
  return static_cast<OCIStmt*>(handle);
}

// Every row of the cursor on a statement handle, its first AColumns columns as "col|col", fetched
// two at a time.
std::vector<std::string> CursorRows(TSqlScene& AScene, OCIStmt* AHandle, ub4 AColumns) {
  TOCIStatement cursor(&AScene.Env, AScene.Service.get(), nullptr, AHandle, nullptr);
  std::vector<std::unique_ptr<TOCIVariable>> cols;
  for (ub4 c = 1; c <= AColumns; ++c) cols.push_back(SqlTextVar(&cursor, VT::odDefine, c, 2));
  std::vector<std::string> rows;
  for (bool first = true; first || !cursor.GetEof(); first = false) {
    if (first)
      cursor.Execute(2, 0, false, false);
    else
      cursor.Fetch(2);
    for (int r = 0; r < cursor.GetLastRowCount(); ++r) {
      std::string row;
      for (auto& col : cols) row += (row.empty() ? "" : "|") + SqlText(*col, static_cast<ub4>(r));
      rows.push_back(row);
    }
  }
  return rows;
}

using TRows = std::vector<std::string>;

// Both REF cursors a block opens read their queries with the block's binds, renewed with new rows
// by the next execution; one the block leaves unopened cannot be described.
TEST(OCICursor, ABlockOpensItsRefCursorsOnTheBindsHandles) {
  TSqlScene scene(CRows);
  auto block = scene.Prepare(
      u"BEGIN OPEN :C1 FOR SELECT k, v FROM t WHERE k >= :K ORDER BY k; "
      u"IF :K IS NULL THEN NULL; ELSE OPEN :C2 FOR SELECT v FROM t WHERE k < :K AND v <> ';'; END IF; END;");
  auto k = SqlTextVar(block.get(), VT::odIn, 0, 1, u"K");
  auto c1 = CursorVar(block.get(), VT::odOut, DT::otCursor, 0, u"C1");
  auto c2 = CursorVar(block.get(), VT::odOut, DT::otCursor, 0, u"C2");
  k->SetData(0, "3", 1);
  block->Execute(1, 0, false, false);
  EXPECT_EQ(CursorRows(scene, HandleAt(*c1, 0), 2), (TRows{"3|c", "4|d"}));
  EXPECT_EQ(CursorRows(scene, HandleAt(*c2, 0), 1), (TRows{"a", "b"}));
  k->SetData(0, "2", 1);
  block->Execute(1, 0, false, false);
  EXPECT_EQ(CursorRows(scene, HandleAt(*c1, 0), 2), (TRows{"2|b", "3|c", "4|d"}));
  EXPECT_EQ(CursorRows(scene, HandleAt(*c2, 0), 1), (TRows{"a"}));
  // An execution that leaves one unopened leaves it unrun, not as the last run left it.
  k->SetIsNull(0, true);
  block->Execute(1, 0, false, false);
  EXPECT_EQ(CursorRows(scene, HandleAt(*c1, 0), 2), TRows{});
  TOCIStatement left(&scene.Env, scene.Service.get(), nullptr, HandleAt(*c2, 0), nullptr);
  EXPECT_EQ(OraCode([&] { left.GetPARAM_COUNT(); }), 24338);

  // Never opened: a handle the server never ran.
  auto only = scene.Prepare(u"BEGIN IF :K IS NULL THEN OPEN :C1 FOR SELECT v FROM t; END IF; END;");
  auto k2 = SqlTextVar(only.get(), VT::odIn, 0, 1, u"K");
  auto d1 = CursorVar(only.get(), VT::odOut, DT::otCursor, 0, u"C1");
  k2->SetData(0, "1", 1);
  only->Execute(1, 0, false, false);
  TOCIStatement unopened(&scene.Env, scene.Service.get(), nullptr, HandleAt(*d1, 0), nullptr);
  EXPECT_EQ(OraCode([&] { unopened.GetPARAM_COUNT(); }), 24338);
  EXPECT_EQ(OraCode([&] { TOCISelectItem(&unopened, scene.Service.get(), 1); }), 24338);
}

// A statement prepared but never executed cannot be described; described, it can.
TEST(OCICursor, DescribingAStatementNeverExecutedFails) {
  TSqlScene scene(CRows);
  auto query = scene.Prepare(u"SELECT k, v FROM t");
  EXPECT_EQ(OraCode([&] { query->GetPARAM_COUNT(); }), 24338);
  EXPECT_EQ(OraCode([&] { TOCISelectItem(query.get(), scene.Service.get(), 1); }), 24338);
  query->Describe();
  EXPECT_EQ(query->GetPARAM_COUNT(), 2u);
  EXPECT_EQ(TOCISelectItem(query.get(), scene.Service.get(), 1).GetDataType(), DT::otNumber);
  // Prepared again: not run again yet.
  query->Prepare(u"SELECT v FROM t");
  EXPECT_EQ(OraCode([&] { query->GetPARAM_COUNT(); }), 24338);
}

// A CURSOR item is a result set; as each parent row is fetched (in rowsets) its query runs with
// that row's columns, also under a REF cursor.
TEST(OCICursor, ACursorExpressionRunsPerParentRowWithItsColumns) {
  const String query =
      u"SELECT d.id, CURSOR(SELECT e.name, d.name FROM emp e WHERE e.dept = d.id ORDER BY e.name) AS staff, d.name "
      u"FROM dept d ORDER BY d.id";
  struct TCase {
    bool UnderRefCursor;
  };
  for (const TCase c : {TCase{false}, TCase{true}}) {
    SCOPED_TRACE(c.UnderRefCursor);
    TSqlScene scene(CRows);
    std::unique_ptr<TOCIStatement> block, parent;
    std::unique_ptr<TOCIVariable> ref;
    if (c.UnderRefCursor) {
      block = scene.Prepare((u"BEGIN OPEN :C FOR " + query + u"; END;").c_str());
      ref = CursorVar(block.get(), VT::odOut, DT::otCursor, 0, u"C");
      block->Execute(1, 0, false, false);
      parent = std::make_unique<TOCIStatement>(&scene.Env, scene.Service.get(), nullptr, HandleAt(*ref, 0), nullptr);
    } else {
      parent = scene.Prepare(query.c_str());
      parent->Describe();
    }
    EXPECT_EQ(parent->GetPARAM_COUNT(), 3u);
    EXPECT_EQ(TOCISelectItem(parent.get(), scene.Service.get(), 2).GetDataType(), DT::otNestedDataSet);
    auto id = SqlTextVar(parent.get(), VT::odDefine, 1, 2);
    auto staff = CursorVar(parent.get(), VT::odDefine, DT::otNestedDataSet, 2, u"", 2);
    auto name = SqlTextVar(parent.get(), VT::odDefine, 3, 2);
    std::vector<std::string> got;
    for (bool first = true; first || !parent->GetEof(); first = false) {
      if (first)
        parent->Execute(2, 0, false, false);
      else
        parent->Fetch(2);
      for (int r = 0; r < parent->GetLastRowCount(); ++r) {
        std::string row = SqlText(*id, static_cast<ub4>(r)) + " " + SqlText(*name, static_cast<ub4>(r)) + ":";
        for (const std::string& n : CursorRows(scene, HandleAt(*staff, static_cast<ub4>(r)), 2)) row += " " + n;
        got.push_back(row);
      }
    }
    EXPECT_EQ(got, (TRows{"10 sales: ann|sales cy|sales", "20 none:", "30 it: bob|it di|it ed|it"}));
  }
}

// A routine whose body opens a REF cursor, called by the block the driver builds: the cursor
// reads the routine's arguments.
TEST(OCICursor, ARoutineBodyOpensTheRefCursorItGivesOut) {
  TSqlScene scene(CRows);
  const int proc = scene.Client.Control.AddObject("SCOTT", "ROWS_AFTER", 3);
  scene.Client.Control.AddArgument(proc, "FROM_K", 0, 2);
  scene.Client.Control.AddArgument(proc, "RESULT_SET", 1, 102);
  ASSERT_EQ(scene.Client.Control.SetBodySql(proc, "OPEN :RESULT_SET FOR SELECT k, v FROM t WHERE k > :FROM_K ORDER BY k"),
            0);
  auto call = scene.Prepare(u"BEGIN ROWS_AFTER(:FROM_K, :RESULT_SET); END;");
  auto from = SqlTextVar(call.get(), VT::odIn, 0, 1, u"FROM_K");
  auto rows = CursorVar(call.get(), VT::odOut, DT::otCursor, 0, u"RESULT_SET");
  from->SetData(0, "2", 1);
  call->Execute(1, 0, false, false);
  EXPECT_EQ(CursorRows(scene, HandleAt(*rows, 0), 2), (TRows{"3|c", "4|d"}));
  from->SetData(0, "O'Neil", 6);
  call->Execute(1, 0, false, false);
  EXPECT_EQ(CursorRows(scene, HandleAt(*rows, 0), 2), TRows{});
}

}  // namespace
}  // namespace QuonixTest
