// DML on the stand-in through OCI statements: RETURNING ... INTO per array row (plain and
// dynamic out binds, LOB locators of the new rows), and sequences read in queries and DML by
// sessions of their own.
#include <cstring>

#include "uQXPhysOracle_fixture.h"

namespace QuonixTest {
namespace {

using DT = TOCIVarDataType;
using VT = TOCIVarType;

constexpr const char* CRows =
    "CREATE TABLE t (k INTEGER PRIMARY KEY, v VARCHAR2(20)); INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, 'c');";

// Each array row's returned values go to its own elements of the out binds; a row that returns
// none leaves them NULL, one that returns two gives the first.
TEST(OCIDml, ReturningIntoFillsTheElementsOfEachArrayRow) {
  struct TCase {
    const char16_t* SQL;
    bool ByName;
    std::vector<const char*> Keys;
    std::vector<std::string> Out;
    int Changed;
  };
  const TCase cases[] = {
      {u"INSERT INTO t (k, v) VALUES (:1, 'n') RETURNING k * 10, v || k INTO :2, :3", false, {"7", "8", "9"},
       {"70|n7", "80|n8", "90|n9"}, 3},
      {u"UPDATE t SET v = v || '+' WHERE k = :K RETURNING k, v INTO :RK, :RV", true, {"2", "5", "1"},
       {"2|b+", "<null>|<null>", "1|a+"}, 2},
      {u"UPDATE t SET v = v || '*' WHERE k >= :K RETURNING k, v INTO :RK, :RV", true, {"2", "4"},
       {"2|b*", "<null>|<null>"}, 2},
      {u"DELETE FROM t WHERE k = :1 RETURNING v, k INTO :2, :3", false, {"3", "3"}, {"c|3", "<null>|<null>"}, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.SQL));
    TSqlScene scene(CRows);
    auto stmt = scene.Prepare(c.SQL);
    const ub4 n = static_cast<ub4>(c.Keys.size());
    auto key = SqlTextVar(stmt.get(), VT::odIn, 1, n, c.ByName ? u"K" : u"");
    auto first = SqlTextVar(stmt.get(), VT::odOut, 2, n, c.ByName ? u"RK" : u"");
    auto second = SqlTextVar(stmt.get(), VT::odOut, 3, n, c.ByName ? u"RV" : u"");
    for (ub4 i = 0; i < n; ++i) key->SetData(i, c.Keys[i], static_cast<int64_t>(std::strlen(c.Keys[i])));
    stmt->Execute(n, 0, false, true);
    std::vector<std::string> out;
    for (ub4 i = 0; i < n; ++i) out.push_back(SqlText(*first, i) + "|" + SqlText(*second, i));
    EXPECT_EQ(out, c.Out);
    EXPECT_EQ(stmt->GetLastRowCount(), c.Changed);
  }
}

// Values a dynamic out bind's callback is handed: by iteration and index, with the count the bind
// reported at index 0.
struct TReturned {
  TOCILib* Lib = nullptr;
  OCIError* Err = nullptr;
  std::vector<std::string> Got;
  char Buff[8][32] = {};
  ub4 Len[8] = {};
  sb2 Ind[8] = {};
  int Slot = 0;

  static sb4 Out(void* ACtx, OCIBind* ABind, ub4 AIter, ub4 AIndex, void** ABuff, ub4** ALen, ub1* APiece,
                 void** AInd, ub2** ARCode) {
    auto* self = static_cast<TReturned*>(ACtx);
    self->Flush();
    if (AIndex == 0) {
      ub4 rows = 0;
      self->Lib->FOCIAttrGet(ABind, OCI_HTYPE_BIND, &rows, nullptr, 42, self->Err);
      self->Got.push_back("iter " + std::to_string(AIter) + ": " + std::to_string(rows));
    }
    const int slot = self->Slot++;
    self->Len[slot] = sizeof self->Buff[slot];
    *ABuff = self->Buff[slot];
    *ALen = &self->Len[slot];
    *AInd = &self->Ind[slot];
    *ARCode = nullptr;
    *APiece = 0;
    return 0;
  }
  // The value of the last slot handed out, once written.
  void Flush() {
    if (Slot == 0 || Pending == Slot) return;
    Pending = Slot;
    const int s = Slot - 1;
    Got.push_back(Ind[s] == -1 ? "<null>" : std::string(Buff[s], Len[s]));
  }
  int Pending = 0;
};

TEST(OCIDml, ADynamicOutBindIsCalledForEveryReturnedRow) {
  TSqlScene scene(CRows);
  auto stmt = scene.Prepare(u"UPDATE t SET v = v || '!' WHERE k >= :K RETURNING v INTO :RV");
  auto key = SqlTextVar(stmt.get(), VT::odIn, 1, 3, u"K");
  auto out = SqlTextVar(stmt.get(), VT::odOut, 2, 3, u"RV");
  const char* keys[] = {"2", "9", "3"};
  for (ub4 i = 0; i < 3; ++i) key->SetData(i, keys[i], 1);
  TReturned returned;
  returned.Lib = &scene.Client.Lib;
  returned.Err = static_cast<OCIError*>(scene.Env.GetError()->GetHandle());
  ASSERT_EQ(scene.Client.Lib.FOCIBindDynamic(static_cast<OCIBind*>(out->GetHandle()), returned.Err, nullptr, nullptr,
                                             &returned, &TReturned::Out),
            OCI_SUCCESS);
  stmt->Execute(3, 0, false, true);
  returned.Flush();
  EXPECT_EQ(returned.Got, (std::vector<std::string>{"iter 0: 2", "b!", "c!", "iter 2: 1", "c!!"}));
  EXPECT_EQ(stmt->GetLastRowCount(), 3);
}

// A LOB returned by INSERT or UPDATE is the row's: written through the locator, read back by SQL.
TEST(OCIDml, AReturnedLocatorWritesTheNewRowsLob) {
  struct TCase {
    const char16_t* SQL;
    DT Kind;
    const char* Key;
  };
  const TCase cases[] = {
      {u"INSERT INTO d (k, c, b) VALUES (:1, EMPTY_CLOB(), EMPTY_BLOB()) RETURNING c INTO :2", DT::otCLOB, "5"},
      {u"INSERT INTO d (k, c, b) VALUES (:1, EMPTY_CLOB(), EMPTY_BLOB()) RETURNING b INTO :2", DT::otBLOB, "6"},
      {u"UPDATE d SET c = EMPTY_CLOB() WHERE k = :1 RETURNING d.c INTO :2", DT::otCLOB, "1"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.SQL));
    TSqlScene scene(CRows);
    ASSERT_EQ(scene.Client.Control.Exec(scene.Service->GetHandle(),
                                        "CREATE TABLE d (k INTEGER PRIMARY KEY, c CLOB, b BLOB); "
                                        "INSERT INTO d VALUES (1, 'old', NULL);"),
              0);
    auto stmt = scene.Prepare(c.SQL);
    auto key = SqlTextVar(stmt.get(), VT::odIn, 1, 1);
    key->SetData(0, c.Key, 1);
    auto lob = std::make_unique<TOCIVariable>(stmt.get());
    lob->SetPosition(2);
    lob->SetVarType(VT::odOut);
    lob->SetDataType(c.Kind);
    lob->Bind();
    stmt->Execute(1, 0, false, false);
    void* descriptor = nullptr;
    ub4 size = 0;
    ASSERT_TRUE(lob->GetData(0, &descriptor, size));
    auto locator = TOCIIntLocator::CreateUseHandle(scene.Service.get(), descriptor);
    auto& written = static_cast<TOCIIntLocator&>(*locator);
    EXPECT_EQ(written.GetLength(), 0u);
    written.Write("new text", 8, 1);
    TOCITransaction(scene.Service.get()).Commit();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(scene.File.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* row = nullptr;
    const std::string query = std::string("SELECT CAST(") + (c.Kind == DT::otBLOB ? "b" : "c") +
                              " AS TEXT) FROM d WHERE k = " + c.Key;
    ASSERT_EQ(sqlite3_prepare_v2(db, query.c_str(), -1, &row, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(row), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(row, 0)), "new text");
    sqlite3_finalize(row);
    sqlite3_close(db);
  }
}

// The value of a one-column query; the server's error code raised, as "ORA-<code>".
std::string Value(TSqlScene& AScene, const char16_t* ASQL, TOCIService* AService = nullptr) {
  std::string result;
  const int code = OraCode([&] {
    auto stmt = AScene.Prepare(ASQL, AService);
    auto out = SqlTextVar(stmt.get(), VT::odDefine, 1, 1);
    stmt->Execute(1, 0, false, false);
    result = SqlText(*out, 0);
  });
  return code ? "ORA-" + std::to_string(code) : result;
}

// Sequences: shared by the server's sessions, CURRVAL each session's own last NEXTVAL; a query's
// description takes no value.
TEST(OCIDml, SequencesGiveEachSessionItsNextValuesAndItsCurrentOne) {
  TSqlScene scene(CRows);
  TOtherSession other(scene);
  auto create = scene.Prepare(u"CREATE SEQUENCE scott.s START WITH 5 INCREMENT BY 2 NOCACHE");
  create->Execute(1, 0, false, false);
  EXPECT_EQ(OraCode([&] { create->Execute(1, 0, false, false); }), 955);
  EXPECT_EQ(Value(scene, u"SELECT s.CURRVAL FROM DUAL"), "ORA-8002");
  EXPECT_EQ(Value(scene, u"SELECT s.NEXTVAL FROM DUAL"), "5");
  auto described = scene.Prepare(u"SELECT s.NEXTVAL, s.CURRVAL AS now FROM DUAL");
  described->Describe();
  EXPECT_EQ(TOCISelectItem(described.get(), scene.Service.get(), 1).GetNAME(), u"NEXTVAL");
  EXPECT_EQ(TOCISelectItem(described.get(), scene.Service.get(), 2).GetNAME(), u"NOW");
  EXPECT_EQ(Value(scene, u"SELECT S.nextval AS n FROM DUAL"), "7");
  EXPECT_EQ(Value(scene, u"SELECT scott.s.CURRVAL FROM DUAL"), "7");
  EXPECT_EQ(Value(scene, u"SELECT s.CURRVAL FROM DUAL", &other.Service), "ORA-8002");
  EXPECT_EQ(Value(scene, u"SELECT s.NEXTVAL FROM DUAL", &other.Service), "9");
  EXPECT_EQ(Value(scene, u"SELECT s.CURRVAL FROM DUAL"), "7");
  // In array DML each row takes its own.
  auto insert = scene.Prepare(u"INSERT INTO t (k, v) VALUES (s.NEXTVAL, :1) RETURNING k INTO :2");
  auto v = SqlTextVar(insert.get(), VT::odIn, 1, 2);
  auto k = SqlTextVar(insert.get(), VT::odOut, 2, 2);
  v->SetData(0, "x", 1);
  v->SetData(1, "y", 1);
  insert->Execute(2, 0, false, true);
  EXPECT_EQ(SqlText(*k, 0) + " " + SqlText(*k, 1), "11 13");
  EXPECT_EQ(Value(scene, u"SELECT s.CURRVAL FROM DUAL"), "13");
  scene.Prepare(u"DROP SEQUENCE s")->Execute(1, 0, false, false);
  EXPECT_EQ(Value(scene, u"SELECT s.NEXTVAL FROM DUAL"), "ORA-2289");
  EXPECT_EQ(OraCode([&] { scene.Prepare(u"DROP SEQUENCE s")->Execute(1, 0, false, false); }), 2289);
  // A quoted name keeps its case and whatever it holds.
  scene.Prepare(u"CREATE SEQUENCE \"it's\"")->Execute(1, 0, false, false);
  EXPECT_EQ(Value(scene, u"SELECT \"it's\".NEXTVAL FROM DUAL"), "1");
}

}  // namespace
}  // namespace QuonixTest
