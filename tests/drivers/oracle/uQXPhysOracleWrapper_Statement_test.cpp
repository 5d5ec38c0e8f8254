// OCI statements on the stand-in: the statuses the execute and fetch loops accept, raise or retry,
// the end of a cursor, and a fetch after it calling nothing.
#include "uQXPhysOracle_fixture.h"

namespace QuonixTest {
namespace {

using K = TQXCommandExceptionKind;

// A connected server scene (data in UTF-8) and a statement prepared with ASQL.
struct TExecScene : TServerScene {
  explicit TExecScene(const char16_t* ASQL) : TServerScene({11, 2, 0, 4, 0}, nullptr, u"AL32UTF8") {
    Connect();
    Stmt = std::make_unique<TOCIStatement>(&Env, Service.get(), nullptr, nullptr);
    Stmt->Prepare(ASQL);
  }
  std::unique_ptr<TOCIStatement> Stmt;
};

// The kind an action raises; nothing when it raises none.
std::optional<K> Raised(const std::function<void()>& AAction) {
  try {
    AAction();
  } catch (const EQXDBEngineException& e) {
    return e.GetErrorCount() ? e.GetErrors(0)->GetKind() : e.GetKind();
  }
  return std::nullopt;
}

TEST(OCIStatement, ExecuteStatusesRaiseRetryOrEndTheCursor) {
  struct TCase {
    const char16_t* SQL;
    std::vector<int> Statuses;  // what the executes answer, in order
    bool Exact;
    std::optional<K> Kind;
    int Executes, Yields;
    bool Eof;
  };
  const char16_t* dml = u"UPDATE t SET x = 1";
  const char16_t* query = u"SELECT x FROM t";
  const TCase cases[] = {
      // No data on DML is a failure; on a query it ends the cursor, unless the fetch was exact.
      {dml, {100}, false, K::ekNoDataFound, 1, 0, false},
      {query, {100}, false, std::nullopt, 1, 0, true},
      {query, {100}, true, K::ekNoDataFound, 1, 0, false},
      {query, {0}, true, std::nullopt, 1, 0, true},
      // Still executing: the yield handler runs and the call is made again.
      {dml, {-3123, -3123, 0}, false, std::nullopt, 3, 2, false},
      // Need-data with no LONG variable to answer it: raised, not asked again for ever.
      {dml, {99, 99, 99, 0}, false, K::ekOther, 1, 0, false},
  };
  for (const TCase& c : cases) {
    TExecScene scene(c.SQL);
    int yields = 0;
    scene.Service->SetOnYield([&yields](TOCIService*) { ++yields; });
    // Each answers the first call after those before it have answered theirs.
    for (int status : c.Statuses)
      scene.Client.Control.Inject("OCIStmtExecute", 1, status, status == 100 ? "1403|ORA-01403: no data found" : "");
    const int before = scene.Client.Control.CallsOf("OCIStmtExecute");
    const auto raised = Raised([&] { scene.Stmt->Execute(10, 0, c.Exact, false); });
    EXPECT_EQ(raised.has_value(), c.Kind.has_value()) << Utf8Encode(c.SQL);
    if (raised && c.Kind) {
      EXPECT_EQ(*raised, *c.Kind) << Utf8Encode(c.SQL);
    }
    EXPECT_EQ(scene.Client.Control.CallsOf("OCIStmtExecute") - before, c.Executes) << Utf8Encode(c.SQL);
    EXPECT_EQ(yields, c.Yields);
    if (!c.Kind) {
      EXPECT_EQ(scene.Stmt->GetEof(), c.Eof);
      EXPECT_EQ(scene.Stmt->GetCanceled(), c.Eof);
    }
  }
}

TEST(OCIStatement, FetchAfterTheEndCallsNothingAndCancelOnlyOnce) {
  TExecScene scene(u"SELECT x FROM t");
  scene.Client.Control.Inject("OCIStmtExecute", 1, 100, "1403|ORA-01403: no data found");
  scene.Stmt->Execute(5, 0, false, false);
  ASSERT_TRUE(scene.Stmt->GetEof());
  const int calls = scene.Client.Control.CallCount();
  scene.Stmt->Fetch(5);
  scene.Stmt->CancelCursor();
  EXPECT_EQ(scene.Client.Control.CallCount(), calls);
  EXPECT_EQ(scene.Stmt->GetLastRowCount(), 0);
  EXPECT_TRUE(scene.Stmt->GetEof());

  // An open cursor is cancelled by a fetch of no rows, once.
  scene.Client.Control.Inject("OCIStmtExecute", 1, 0);
  scene.Stmt->Execute(0, 0, false, false);
  EXPECT_FALSE(scene.Stmt->GetCanceled());
  scene.Client.Control.Inject("OCIStmtFetch", 1, 0);
  scene.Stmt->CancelCursor();
  scene.Stmt->CancelCursor();
  EXPECT_EQ(scene.Client.Control.CallsOf("OCIStmtFetch"), 1);
  EXPECT_TRUE(scene.Stmt->GetCanceled());
}

// A variable of the statement: text of ASize bytes, AArray elements.
std::unique_ptr<TOCIVariable> TextVar(TOCIStatement* AStmt, TOCIVarType ADir, ub4 APosition, ub4 AArray,
                                      ub4 ASize = 20) {
  auto var = std::make_unique<TOCIVariable>(AStmt);
  var->SetPosition(APosition);
  var->SetVarType(ADir);
  var->SetDataType(TOCIVarDataType::otString);
  var->SetDataSize(ASize);
  var->SetArrayLen(AArray);
  var->Bind();
  return var;
}

std::string TextAt(TOCIVariable& AVar, ub4 AIndex) {
  char buff[64] = {};
  ub4 size = 0;
  return AVar.GetData(AIndex, buff, size) ? std::string(buff, size) : "<null>";
}

TEST(OCIStatement, QueryFetchedInArraysToTheEnd) {
  TExecScene scene(u"SELECT v FROM t ORDER BY k");
  ASSERT_EQ(scene.Client.Control.Exec(scene.Service->GetHandle(),
                                      "CREATE TABLE t (k INTEGER, v TEXT); INSERT INTO t VALUES "
                                      "(1, 'a'), (2, 'b'), (3, NULL), (4, 'd'), (5, 'e');"),
            0);
  auto v = TextVar(scene.Stmt.get(), TOCIVarType::odDefine, 1, 2);
  std::vector<std::string> got;
  scene.Stmt->Execute(2, 0, false, false);
  std::vector<int> counts{scene.Stmt->GetLastRowCount()};
  for (int i = 0; i < scene.Stmt->GetLastRowCount(); ++i) got.push_back(TextAt(*v, static_cast<ub4>(i)));
  while (!scene.Stmt->GetEof()) {
    scene.Stmt->Fetch(2);
    counts.push_back(scene.Stmt->GetLastRowCount());
    for (int i = 0; i < scene.Stmt->GetLastRowCount(); ++i) got.push_back(TextAt(*v, static_cast<ub4>(i)));
  }
  EXPECT_EQ(counts, (std::vector<int>{2, 2, 1}));
  EXPECT_EQ(got, (std::vector<std::string>{"a", "b", "<null>", "d", "e"}));
  const int fetches = scene.Client.Control.CallsOf("OCIStmtFetch");
  scene.Stmt->Fetch(2);
  EXPECT_EQ(scene.Client.Control.CallsOf("OCIStmtFetch"), fetches);
  // Described only: nothing runs.
  TOCIStatement remove(&scene.Env, scene.Service.get(), nullptr, nullptr);
  remove.Prepare(u"DELETE FROM t");
  remove.Describe();
  TOCIStatement count(&scene.Env, scene.Service.get(), nullptr, nullptr);
  count.Prepare(u"SELECT count(*) FROM t");
  auto n = TextVar(&count, TOCIVarType::odDefine, 1, 1);
  count.Execute(1, 0, true, false);
  EXPECT_EQ(TextAt(*n, 0), "5");
}

TEST(OCIStatement, ArrayDMLNamesTheIterationThatFailed) {
  struct TCase {
    const char16_t* SQL;
    std::vector<std::pair<const char*, const char*>> Rows;
    int Native, Row;
  };
  const TCase cases[] = {
      {u"INSERT INTO t (k, v) VALUES (:1, :2)", {{"7", "x"}, {"8", "y"}, {"9", "a"}}, 1, 2},
      // The first row touches nothing: the row count alone would name row 1.
      {u"UPDATE t SET k = :1 WHERE v = :2", {{"0", "nothing"}, {"5", "a"}, {"3", "b"}}, 1, 2},
      // The first row touches two rows: the row count alone would name row 2.
      {u"UPDATE t SET k = k + :1 WHERE v >= :2", {{"10", "b"}, {"11", "a"}, {"0", "z"}}, 1, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.SQL));
    TExecScene scene(c.SQL);
    ASSERT_EQ(scene.Client.Control.Exec(scene.Service->GetHandle(),
                                        "CREATE TABLE t (k INTEGER PRIMARY KEY, v TEXT UNIQUE); INSERT INTO t VALUES "
                                        "(1, 'a'), (2, 'b'), (3, 'c');"),
              0);
    const ub4 n = static_cast<ub4>(c.Rows.size());
    auto k = TextVar(scene.Stmt.get(), TOCIVarType::odIn, 1, n);
    auto v = TextVar(scene.Stmt.get(), TOCIVarType::odIn, 2, n);
    for (ub4 i = 0; i < n; ++i) {
      k->SetData(i, c.Rows[i].first, static_cast<int64_t>(std::strlen(c.Rows[i].first)));
      v->SetData(i, c.Rows[i].second, static_cast<int64_t>(std::strlen(c.Rows[i].second)));
    }
    try {
      scene.Stmt->Execute(n, 0, false, false);
      ADD_FAILURE() << "no failure";
    } catch (const EQXDBEngineException& e) {
      ASSERT_GT(e.GetErrorCount(), 0);
      EXPECT_EQ(e.GetErrors(0)->GetErrorCode(), c.Native);
      EXPECT_EQ(e.GetErrors(0)->GetRowIndex(), c.Row);
    }
  }
}

}  // namespace
}  // namespace QuonixTest
