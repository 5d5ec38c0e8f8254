// OCI statements on the stand-in: the statuses the execute and fetch loops accept, raise or retry,
// the end of a cursor, and a fetch after it calling nothing.
#include <algorithm>
#include <chrono>
#include <thread>

#include "RtlBcd.h"
#include "uQXPhysOracle_fixture.h"
#include "uQXPhysTestDriver.h"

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

// With LONG data in play a server failure breaks and resets the call so that the session stays
// usable; a failure of the caller's own (the yield handler's) passes on with nothing called.
TEST(OCIStatement, OnlyAServerFailureBreaksAPiecedExchange) {
  struct TCase {
    int Status;
    bool YieldRaises;
    int Breaks;
  };
  const TCase cases[] = {{-1, false, 1}, {-3123, true, 0}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Status);
    TExecScene scene(u"SELECT v FROM t");
    ASSERT_EQ(scene.Client.Control.Exec(scene.Service->GetHandle(), "CREATE TABLE t (v TEXT)"), 0);
    auto lng = std::make_unique<TOCIVariable>(scene.Stmt.get());
    lng->SetPosition(1);
    lng->SetVarType(TOCIVarType::odDefine);
    lng->SetDataType(TOCIVarDataType::otLong);
    lng->Bind();
    ASSERT_TRUE(scene.Stmt->GetPiecedExchange());
    scene.Service->SetOnYield([&c](TOCIService*) {
      if (c.YieldRaises) throw Exception(u"stopped by the caller");
    });
    scene.Client.Control.Inject("OCIStmtExecute", 1, c.Status, "942|ORA-00942: table or view does not exist");
    EXPECT_ANY_THROW(scene.Stmt->Execute(1, 0, false, false));
    EXPECT_EQ(scene.Client.Control.CallsOf("OCIBreak"), c.Breaks);
    EXPECT_EQ(scene.Client.Control.CallsOf("OCIReset"), c.Breaks);
  }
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

// A break from another thread ends a call sleeping on the server; the statement runs again.
TEST(OCIStatement, ABreakFromAnotherThreadEndsASleepingCall) {
  TExecScene scene(u"BEGIN DBMS_LOCK.SLEEP(30); END;");
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    std::thread breaker([&scene] {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (scene.Client.Control.Sleeping() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      scene.Service->Break(true);
    });
    const auto raised = Raised([&] { scene.Stmt->Execute(1, 0, false, false); });
    breaker.join();
    ASSERT_TRUE(raised.has_value());
    EXPECT_EQ(*raised, K::ekCmdAborted);
  }
  scene.Stmt->Prepare(u"BEGIN DBMS_LOCK.SLEEP(0.01); END;");
  scene.Stmt->Execute(1, 0, false, false);
  EXPECT_EQ(scene.Client.Control.Sleeping(), 0);
}

// While tracing, an execution dumps the inputs of the rows it runs, the outputs after it, and each
// fetched row's columns with the end of the cursor.
TEST(OCIStatement, DumpsShowBindsOfTheRowsRunAndFetchedColumns) {
  IPtr<TTestMoniClient> monitor(new TTestMoniClient);
  TServerScene scene({11, 2, 0, 4, 0}, monitor.Get(), u"AL32UTF8");
  scene.Connect();
  ASSERT_EQ(scene.Client.Control.Exec(scene.Service->GetHandle(), "CREATE TABLE t (k INTEGER, v TEXT)"), 0);
  TOCIStatement insert(&scene.Env, scene.Service.get(), nullptr, nullptr);
  insert.Prepare(u"INSERT INTO t VALUES (:1, :2)");
  auto k = TextVar(&insert, TOCIVarType::odIn, 1, 4);
  auto v = TextVar(&insert, TOCIVarType::odIn, 2, 4);
  const char* rows[][2] = {{"1", "one"}, {"2", "two"}, {"3", "three"}, {"4", "four"}};
  for (ub4 i = 0; i < 4; ++i) {
    k->SetData(i, rows[i][0], 1);
    v->SetData(i, rows[i][1], static_cast<int64_t>(std::strlen(rows[i][1])));
  }
  const size_t start = monitor->Lines().size();
  // Rows 1 and 2 of the array run.
  insert.Execute(3, 1, false, true);
  const auto between = [&monitor](size_t AFrom) {
    const auto all = monitor->Lines();
    return std::vector<String>(all.begin() + static_cast<std::ptrdiff_t>(AFrom), all.end());
  };
  const auto count = [](const std::vector<String>& ALines, const String& AText) {
    return std::count_if(ALines.begin(), ALines.end(), [&](const String& L) { return L.find(AText) != String::npos; });
  };
  auto lines = between(start);
  EXPECT_EQ(count(lines, u"ekCmdDataIn esStart Binds"), 1);
  EXPECT_EQ(count(lines, u"ekCmdDataIn esEnd Binds"), 1);
  EXPECT_EQ(count(lines, u"esProgress Param N=1"), 1);
  EXPECT_EQ(count(lines, u"esProgress Param N=2"), 1);
  EXPECT_EQ(count(lines, u"@Mode=odIn"), 2);
  EXPECT_EQ(count(lines, u"@Type=otString"), 2);
  EXPECT_EQ(count(lines, u"@Data(1)='two'"), 1);
  EXPECT_EQ(count(lines, u"  ... Data Row=2 @V='three'"), 1);
  EXPECT_EQ(count(lines, u"'one'"), 0);
  EXPECT_EQ(count(lines, u"'four'"), 0);
  EXPECT_EQ(count(lines, u"Fetched"), 0);

  TOCIStatement query(&scene.Env, scene.Service.get(), nullptr, nullptr);
  query.Prepare(u"SELECT v FROM t ORDER BY k");
  auto out = TextVar(&query, TOCIVarType::odDefine, 1, 2);
  const size_t fetch = monitor->Lines().size();
  query.Execute(2, 0, false, false);
  lines = between(fetch);
  EXPECT_EQ(count(lines, u"ekCmdDataOut esStart Fetched"), 2);
  EXPECT_EQ(count(lines, u"ekCmdDataOut esProgress Column N=1"), 2);
  EXPECT_EQ(count(lines, u"@Data='two'"), 1);
  EXPECT_EQ(count(lines, u"@Data='three'"), 1);
  EXPECT_EQ(count(lines, u"ekCmdDataOut esProgress EOF"), 0);
  query.Fetch(2);
  EXPECT_EQ(count(between(fetch), u"ekCmdDataOut esProgress EOF"), 1);
}

// Values go to the server's table in their canonical forms (decimal text, a date-time's text,
// bytes, doubles) and come back through the defines of their kinds as they went.
TEST(OCIStatement, TypedValuesAreKeptCanonicalBothWays) {
  using DT = TOCIVarDataType;
  TExecScene scene(u"INSERT INTO t VALUES (:1, :2, :3, :4, :5)");
  ASSERT_EQ(scene.Client.Control.Exec(scene.Service->GetHandle(),
                                      "CREATE TABLE t (n NUMBER(10,2), d DATE, r RAW(8), x BINARY_DOUBLE, "
                                      "f BINARY_FLOAT)"),
            0);
  const auto var = [](TOCIStatement* AStmt, TOCIVarType ADir, ub4 APos, DT AKind) {
    auto v = std::make_unique<TOCIVariable>(AStmt);
    v->SetPosition(APos);
    v->SetVarType(ADir);
    v->SetDataType(AKind);
    if (AKind == DT::otRaw) v->SetDataSize(8);
    v->Bind();
    return v;
  };
  const DT kinds[] = {DT::otNumber, DT::otDateTime, DT::otRaw, DT::otDouble, DT::otSingle};
  std::vector<std::unique_ptr<TOCIVariable>> in;
  for (ub4 i = 0; i < 5; ++i) in.push_back(var(scene.Stmt.get(), TOCIVarType::odIn, i + 1, kinds[i]));
  TBcd bcd;
  QXStr2BCD("-12345.5", 8, bcd, '.');
  in[0]->SetData(0, &bcd, sizeof bcd);
  TQXDateTimeData dt;
  dt.DateTime = QXDateTime2MSecs(QXEncodeDateTime(2024, 2, 29, 13, 45, 7, 0));
  in[1]->SetData(0, &dt, 8);
  const ub1 bytes[] = {0, 0xFF, 0x10, 0};
  in[2]->SetData(0, bytes, sizeof bytes);
  const double x = -1.0 / 3;
  in[3]->SetData(0, &x, 8);
  const float f = 0.25f;
  in[4]->SetData(0, &f, 4);
  scene.Stmt->Execute(1, 0, false, true);
  // As the server keeps them.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(scene.File.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* row = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT CAST(n AS TEXT), d, hex(r), x, f FROM t", -1, &row, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(row), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(row, 0)), "-12345.5");
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(row, 1)), "2024-02-29 13:45:07");
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(row, 2)), "00FF1000");
  EXPECT_EQ(sqlite3_column_double(row, 3), x);
  EXPECT_EQ(sqlite3_column_double(row, 4), 0.25);
  sqlite3_finalize(row);
  sqlite3_close(db);
  // And back.
  TOCIStatement query(&scene.Env, scene.Service.get(), nullptr, nullptr);
  query.Prepare(u"SELECT n, d, r, x, f FROM t");
  std::vector<std::unique_ptr<TOCIVariable>> out;
  for (ub4 i = 0; i < 5; ++i) out.push_back(var(&query, TOCIVarType::odDefine, i + 1, kinds[i]));
  query.Execute(1, 0, true, false);
  EXPECT_EQ(Utf8Encode(out[0]->DumpValue(0)), "-12345.5");
  EXPECT_EQ(Utf8Encode(out[1]->DumpValue(0)), "2024-02-29 13:45:07.000");
  EXPECT_EQ(Utf8Encode(out[2]->DumpValue(0)), "00FF1000");
  double xo = 0;
  float fo = 0;
  ub4 size = 0;
  ASSERT_TRUE(out[3]->GetData(0, &xo, size));
  ASSERT_TRUE(out[4]->GetData(0, &fo, size));
  EXPECT_EQ(xo, x);
  EXPECT_EQ(fo, f);
}

// Array rows stay the session's until a commit; an auto-committed run that fails before any row
// rolls the transaction back, one that ran a row keeps it.
TEST(OCIStatement, ArrayRowsAreSeenAfterTheCommitAndAFailedAutoCommitWithNoRowRollsBack) {
  TExecScene scene(u"INSERT INTO t (k) VALUES (:1)");
  ASSERT_EQ(scene.Client.Control.Exec(scene.Service->GetHandle(), "CREATE TABLE t (k INTEGER PRIMARY KEY)"), 0);
  TOCITransaction trans(scene.Service.get());
  const auto run = [&](std::vector<const char*> AKeys, bool ACommit) {
    TOCIStatement stmt(&scene.Env, scene.Service.get(), &trans, nullptr);
    stmt.Prepare(u"INSERT INTO t (k) VALUES (:1)");
    const ub4 n = static_cast<ub4>(AKeys.size());
    auto k = TextVar(&stmt, TOCIVarType::odIn, 1, n);
    for (ub4 i = 0; i < n; ++i) k->SetData(i, AKeys[i], static_cast<int64_t>(std::strlen(AKeys[i])));
    return Raised([&] { stmt.Execute(n, 0, false, ACommit); });
  };
  EXPECT_FALSE(run({"1", "2", "3"}, false));
  EXPECT_EQ(scene.Rows(), 0);
  trans.Commit();
  EXPECT_EQ(scene.Rows(), 3);
  // A pending row, then a committed run failing in its first row: both gone.
  EXPECT_FALSE(run({"4"}, false));
  EXPECT_EQ(run({"1", "5"}, true), K::ekUKViolated);
  trans.Commit();
  EXPECT_EQ(scene.Rows(), 3);
  // Failing in its second row: the first and the pending one stay, committed by the next commit.
  EXPECT_FALSE(run({"6"}, false));
  EXPECT_EQ(run({"7", "2"}, true), K::ekUKViolated);
  trans.Commit();
  EXPECT_EQ(scene.Rows(), 5);
}

// A text the server cannot read names the place it stopped at.
TEST(OCIStatement, ABadTextNamesItsOffsetAndPrefetchIsKept) {
  const String text = u"SELECT k FROM t WHER k = 1";
  TExecScene scene(text.c_str());
  ASSERT_EQ(scene.Client.Control.Exec(scene.Service->GetHandle(), "CREATE TABLE t (k INTEGER)"), 0);
  try {
    scene.Stmt->Execute(1, 0, false, false);
    ADD_FAILURE() << "no failure";
  } catch (const EOCINativeException& e) {
    EXPECT_EQ(e.GetErrors(0)->GetCommandTextOffset(), static_cast<int>(text.find(u"k = 1")));
  }
  scene.Stmt->SetPREFETCH_ROWS(50);
  scene.Stmt->SetPREFETCH_MEMORY(65536);
  EXPECT_EQ(scene.Stmt->GetPREFETCH_ROWS(), 50u);
  EXPECT_EQ(scene.Stmt->GetPREFETCH_MEMORY(), 65536u);
}

}  // namespace
}  // namespace QuonixTest
