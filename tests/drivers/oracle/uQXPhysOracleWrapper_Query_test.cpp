// Queries on the stand-in through OCI statements: the dialect's ROWNUM row windows, answers a
// test registers for dictionary queries, and SELECT ... FOR UPDATE row locks between sessions.
#include <chrono>
#include <thread>

#include "../../phys/dialects/uQXPhysDialect_fixture.h"
#include "uQXPhysOracleMeta.h"
#include "uQXPhysOracle_fixture.h"

namespace QuonixTest {
namespace {

using VT = TOCIVarType;

constexpr const char* CRows =
    "CREATE TABLE t (k INTEGER PRIMARY KEY, v VARCHAR2(20)); "
    "INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, 'c'), (4, 'd'), (5, 'e'), (6, 'f'), (7, 'g');";

// Every row of a query of AColumns columns, fetched in rowsets of 2: "col|col" each.
std::vector<std::string> Rows(TSqlScene& AScene, const String& ASQL, ub4 AColumns, TOCIService* AService = nullptr) {
  auto stmt = AScene.Prepare(ASQL.c_str(), AService);
  std::vector<std::unique_ptr<TOCIVariable>> cols;
  for (ub4 c = 1; c <= AColumns; ++c) cols.push_back(SqlTextVar(stmt.get(), VT::odDefine, c, 2));
  std::vector<std::string> rows;
  const auto take = [&] {
    for (int r = 0; r < stmt->GetLastRowCount(); ++r) {
      std::string row;
      for (auto& col : cols) row += (row.empty() ? "" : "|") + SqlText(*col, static_cast<ub4>(r));
      rows.push_back(row);
    }
  };
  stmt->Execute(2, 0, false, false);
  take();
  while (!stmt->GetEof()) {
    stmt->Fetch(2);
    take();
  }
  return rows;
}

// The windows exactly as the dialect writes them (blank or line-break separated) read the rows
// they name, numbered from the first one skipped.
TEST(OCIQuery, TheDialectsRowWindowsReadTheirRows) {
  const String q = u"SELECT v FROM t ORDER BY k";
  const String numbered = u"SELECT T.* FROM (SELECT T.*, ROWNUM QX__rn FROM (" + q + u") T";
  struct TCase {
    String SQL;
    ub4 Columns;
    std::vector<std::string> Rows;
  };
  const TCase cases[] = {
      {numbered + u" WHERE ROWNUM <= 5) T WHERE T.QX__rn > 2", 2, {"c|3", "d|4", "e|5"}},
      {numbered + u") T WHERE T.QX__rn > 5", 2, {"f|6", "g|7"}},
      {numbered + u" WHERE ROWNUM <= 4294967294) T WHERE T.QX__rn > 2147483647", 2, {}},
      {u"SELECT * FROM ( " + q + u" ) WHERE ROWNUM <= 3", 1, {"a", "b", "c"}},
      {u"SELECT * FROM (\r\n" + q + u"\r\n) WHERE ROWNUM <= 2", 1, {"a", "b"}},
      {u"SELECT * FROM ( " + q + u" ) WHERE ROWNUM <= 0", 1, {}},
  };
  TSqlScene scene(CRows);
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.SQL));
    EXPECT_EQ(Rows(scene, c.SQL, c.Columns), c.Rows);
  }
}

// A registered answer runs for its text, however the text's white space runs, with its binds;
// another text is the server's to refuse.
TEST(OCIQuery, ADictionaryQueryRunsTheAnswerRegisteredForItsText) {
  TSqlScene scene(
      "CREATE TABLE users_answer (RECNO NUMBER, CATALOG_NAME VARCHAR2(128), SCHEMA_NAME VARCHAR2(128)); "
      "INSERT INTO users_answer VALUES (NULL, NULL, 'SCOTT'), (NULL, NULL, 'HR'), (NULL, NULL, 'SYS');");
  const char* text =
      "SELECT TO_NUMBER(NULL) AS RECNO, TO_CHAR(NULL) AS CATALOG_NAME, USERNAME AS SCHEMA_NAME FROM SYS.ALL_USERS "
      "WHERE USERNAME LIKE :WIL ORDER BY 3";
  ASSERT_EQ(scene.Client.Control.AddAnswer(
                text, "SELECT * FROM users_answer WHERE SCHEMA_NAME LIKE :WIL ORDER BY SCHEMA_NAME"),
            0);
  const String sent =
      u"SELECT TO_NUMBER(NULL) AS RECNO, TO_CHAR(NULL) AS CATALOG_NAME,\r\n  USERNAME AS SCHEMA_NAME\r\nFROM "
      u"SYS.ALL_USERS WHERE USERNAME LIKE :WIL ORDER BY 3";
  auto stmt = scene.Prepare(sent.c_str());
  auto wil = SqlTextVar(stmt.get(), VT::odIn, 0, 1, u"WIL");
  wil->SetData(0, "S%", 2);
  auto schema = SqlTextVar(stmt.get(), VT::odDefine, 3, 4);
  stmt->Execute(4, 0, false, false);
  ASSERT_EQ(stmt->GetLastRowCount(), 2);
  EXPECT_EQ(SqlText(*schema, 0) + " " + SqlText(*schema, 1), "SCOTT SYS");
  EXPECT_NE(OraCode([&] { Rows(scene, u"SELECT USERNAME FROM SYS.ALL_USERS", 1); }), 0);
}

// The Oracle dialect's generator over a test connection, its texts broken into lines (ABeautify)
// or not.
struct TOraGen : TQXPhysOraCommandGenerator {
  explicit TOraGen(IQXPhysConnection* AConnection) : TQXPhysOraCommandGenerator(AConnection, false) {}
};
struct TOraDialect : TDialectGen<TOraGen> {
  explicit TOraDialect(bool ABeautify)
      : TDialectGen<TOraGen>([](TQXPhysMetadataOwner* AOwner) -> TQXPhysConnectionMetadata* {
          return new TQXPhysOraMetadata(AOwner, 1100020000, 1100020000, false);
        }) {
    if (ABeautify) Gen->SetGenOptions({TQXPhysCommandGeneratorOption::goBeautify});
  }
};

// What the generator itself writes: its windows read their rows, and a dictionary query meets
// the answer registered for its text.
TEST(OCIQuery, TheGeneratorsTextsRunAsWritten) {
  TSqlScene scene(CRows);
  ASSERT_EQ(scene.Client.Control.Exec(scene.Service->GetHandle(),
                                      "CREATE TABLE users_answer (SCHEMA_NAME VARCHAR2(128)); "
                                      "INSERT INTO users_answer VALUES ('SCOTT'), ('HR');"),
            0);
  for (const bool beautify : {false, true}) {
    SCOPED_TRACE(beautify);
    TOraDialect dialect(beautify);
    const auto window = [&](int ASkip, int ARows) {
      return dialect([&](auto& G) { return G.GenerateLimitSelect(u"SELECT v FROM t ORDER BY k", ASkip, ARows, false); });
    };
    EXPECT_EQ(Rows(scene, window(0, 2), 1), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(Rows(scene, window(5, 10), 1), (std::vector<std::string>{"f", "g"}));
    EXPECT_EQ(Rows(scene, window(1, 2), 2), (std::vector<std::string>{"b|2", "c|3"}));
    TQXParams params;
    dialect.Gen->SetParams(&params);
    const String text = dialect([&](auto& G) {
      return G.GenerateSelectMetaInfo(TQXPhysMetaInfoKind::mkSchemas, u"", u"", u"", u"", u"S%", {}, {}, 0);
    });
    ASSERT_EQ(params.GetCount(), 1);
    const std::string answer = "SELECT NULL AS RECNO, NULL AS CATALOG_NAME, SCHEMA_NAME FROM users_answer "
                               "WHERE SCHEMA_NAME LIKE :" + Utf8Encode(params.GetItems(0)->GetName());
    scene.Client.Control.AddAnswer(Utf8Encode(text).c_str(), answer.c_str());
    auto stmt = scene.Prepare(text.c_str());
    auto wildcard = SqlTextVar(stmt.get(), VT::odIn, 0, 1, params.GetItems(0)->GetName());
    wildcard->SetData(0, "S%", 2);
    auto schema = SqlTextVar(stmt.get(), VT::odDefine, 3, 4);
    stmt->Execute(4, 0, false, false);
    ASSERT_EQ(stmt->GetLastRowCount(), 1);
    EXPECT_EQ(SqlText(*schema, 0), "SCOTT");
  }
}

// Row locks of FOR UPDATE between two sessions: NOWAIT on a row the other holds fails, on a free
// one it locks; a commit or rollback (or a commit on success) lets the rows go.
TEST(OCIQuery, ForUpdateLocksTheRowsReadUntilTheTransactionEnds) {
  TSqlScene scene(CRows);
  TOtherSession other(scene);
  TOCIService* services[] = {scene.Service.get(), &other.Service};
  enum TAction { Run, RunCommitted, Commit, Rollback };
  struct TStep {
    int Session;
    TAction Action;
    const char16_t* SQL;
    int Code;
  };
  const TStep steps[] = {
      {0, Run, u"SELECT k, v FROM t WHERE k <= 2 FOR UPDATE", 0},
      {1, Run, u"SELECT v FROM t WHERE k = 2 FOR UPDATE NOWAIT", 54},
      {1, Run, u"SELECT t.v FROM t WHERE k = 3 FOR UPDATE OF t.v NOWAIT", 0},
      {0, Run, u"SELECT x.v FROM t x WHERE x.k >= 3 FOR UPDATE NOWAIT", 54},
      // A session meets no lock of its own.
      {0, Run, u"SELECT v FROM t WHERE k = 1 FOR UPDATE NOWAIT", 0},
      {0, Commit, nullptr, 0},
      {1, Run, u"SELECT v FROM t WHERE k = 1 FOR UPDATE NOWAIT", 0},
      {1, Rollback, nullptr, 0},
      {0, RunCommitted, u"SELECT v FROM t WHERE k IN (1, 3) FOR UPDATE NOWAIT", 0},
      {1, Run, u"SELECT v FROM t WHERE k IN (1, 3) FOR UPDATE NOWAIT", 0},
      {0, Run, u"SELECT v FROM t FOR UPDATE NOWAIT", 54},
  };
  for (const TStep& s : steps) {
    SCOPED_TRACE(s.SQL ? Utf8Encode(s.SQL) : std::string(s.Action == Commit ? "commit" : "rollback"));
    TOCIService* service = services[s.Session];
    if (s.Action == Commit || s.Action == Rollback) {
      TOCITransaction trans(service);
      s.Action == Commit ? trans.Commit() : trans.RollBack();
      continue;
    }
    auto stmt = scene.Prepare(s.SQL, service);
    auto v = SqlTextVar(stmt.get(), VT::odDefine, 1, 5);
    EXPECT_EQ(OraCode([&] { stmt->Execute(5, 0, false, s.Action == RunCommitted); }), s.Code);
  }
}

// A plain FOR UPDATE waits for the rows another session holds, with the client free for other
// calls, until that session commits; a break ends a wait.
TEST(OCIQuery, APlainForUpdateWaitsForTheOtherSessionsCommitOrABreak) {
  TSqlScene scene(CRows);
  TOtherSession other(scene);
  auto lock = scene.Prepare(u"SELECT v FROM t WHERE k = 4 FOR UPDATE");
  auto held = SqlTextVar(lock.get(), VT::odDefine, 1, 1);
  lock->Execute(1, 0, false, false);
  const auto waitUntilWaiting = [&] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (scene.Client.Control.Sleeping() == 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return scene.Client.Control.Sleeping() > 0;
  };
  for (const bool breaks : {true, false}) {
    SCOPED_TRACE(breaks ? "break" : "commit");
    auto wait = scene.Prepare(u"SELECT v FROM t WHERE k = 4 FOR UPDATE", &other.Service);
    auto got = SqlTextVar(wait.get(), VT::odDefine, 1, 1);
    int code = -1;
    std::thread waiter([&] { code = OraCode([&] { wait->Execute(1, 0, false, false); }); });
    const bool waited = waitUntilWaiting();
    if (breaks)
      other.Service.Break(true);
    else
      TOCITransaction(scene.Service.get()).Commit();
    waiter.join();
    EXPECT_TRUE(waited);
    EXPECT_EQ(code, breaks ? 1013 : 0);
    if (!breaks) {
      EXPECT_EQ(SqlText(*got, 0), "d");
      // Now the other session holds the row.
      auto nowait = scene.Prepare(u"SELECT v FROM t WHERE k = 4 FOR UPDATE NOWAIT");
      auto v = SqlTextVar(nowait.get(), VT::odDefine, 1, 1);
      EXPECT_EQ(OraCode([&] { nowait->Execute(1, 0, false, false); }), 54);
    }
  }
}

}  // namespace
}  // namespace QuonixTest
