// Array DML of the Oracle command on the stand-in: a batch's rows in the arrays from their first
// element, the failing row of a later batch under each answer of the error handler (the table
// holds exactly the rows the base reports, none lost or run twice), client auto-commit and a
// transaction seen from a second session.
#include <gtest/gtest.h>

#include "RtlVarCustom.h"
#include "uQXPhysOracle_Command_fixture.h"

namespace QuonixTest {
namespace {

using F = TFieldType;
using EA = TQXErrorAction;

class OraArrayDMLTest : public OraCommandTest {
 protected:
  // An INSERT of ARows rows (id, v = id * 2) into t by arrays of ABatch; row AFailing (if any)
  // takes a NULL v, which t refuses.
  IPtr<IQXPhysCommand> Insert(int ARows, int ABatch, int AFailing = -1) {
    IPtr<IQXPhysCommand> cmd = Command(u"INSERT INTO t VALUES (:id, :v)");
    cmd->GetOptions()->GetResourceOptions()->SetArrayDMLSize(ABatch);
    TQXParams* params = cmd->GetParams();
    params->SetArraySize(ARows);
    TQXParam* id = params->ParamByName(u"ID");
    TQXParam* v = params->ParamByName(u"V");
    id->SetDataType(F::ftInteger);
    v->SetDataType(F::ftInteger);
    for (int i = 0; i < ARows; ++i) {
      id->SetAsIntegers(i, i);
      if (i == AFailing)
        v->Clear(i);
      else
        v->SetAsIntegers(i, i * 2);
    }
    return cmd;
  }
  // The ids of t, in order, as one text: runs of consecutive ids as "a-b".
  std::string Ids() {
    return RawValue("SELECT group_concat(r, ',') FROM (SELECT CASE WHEN min(id) = max(id) THEN min(id) ELSE "
                    "min(id) || '-' || max(id) END AS r FROM (SELECT id, id - row_number() OVER (ORDER BY id) AS g "
                    "FROM t) GROUP BY g ORDER BY min(id))")
        .value_or("");
  }
};

TEST_F(OraArrayDMLTest, ManyRowsGoInArraysOfArrayDMLSizeEachFromItsFirstElement) {
  Run(u"CREATE TABLE t (id NUMBER(5) PRIMARY KEY, v NUMBER(5) NOT NULL)");
  IPtr<IQXPhysCommand> cmd = Insert(1000, 100);
  const int before = Scene.Control.CallsOf("OCIStmtExecute");
  const int binds = Scene.Control.CallsOf("OCIBindByName");
  cmd->Execute(1000, 0, true);
  // Each parameter was bound once, for every batch of the run.
  EXPECT_EQ(Scene.Control.CallsOf("OCIBindByName") - binds, 2);
  EXPECT_EQ(Scene.Control.CallsOf("OCIStmtExecute") - before, 10);
  // The last batch, rows 900 to 999, ran as the arrays' 100 elements from the first.
  EXPECT_EQ(Scene.Control.LastDetail("OCIStmtExecute").substr(0, 19), "iters=100 rowoff=0 ");
  EXPECT_EQ(Ora(cmd)->GetParams()->GetArraySize(), 1000);
  EXPECT_EQ(cmd->GetRowsAffected(), 1000);
  EXPECT_EQ(Ids(), "0-999");
  EXPECT_EQ(RawValue("SELECT count(*) FROM t WHERE v = id * 2").value_or(""), "1000");
}

// Every time stamp of a batch is written into the descriptor its element keeps, which is never
// read first; the stored values are those set, batch after batch.
TEST_F(OraArrayDMLTest, TimeStampsAreWrittenIntoTheirDescriptorsWithoutReadingThemFirst) {
  Run(u"CREATE TABLE s (id NUMBER(5), ts TIMESTAMP(6))");
  IPtr<IQXPhysCommand> cmd = Command(u"INSERT INTO s VALUES (:id, :ts)");
  cmd->GetOptions()->GetResourceOptions()->SetArrayDMLSize(100);
  TQXParams* params = cmd->GetParams();
  params->SetArraySize(250);
  for (int i = 0; i < 250; ++i) {
    params->ParamByName(u"ID")->SetAsIntegers(i, i);
    params->ParamByName(u"TS")->SetAsSQLTimeStamps(
        i, TSQLTimeStamp{2026, 1, static_cast<uint16_t>(1 + i % 28), 10, static_cast<uint16_t>(i % 60), 5,
                         static_cast<uint32_t>(i)});
  }
  const int constructs = Scene.Control.CallsOf("OCIDateTimeConstruct");
  const int reads = Scene.Control.CallsOf("OCIDateTimeGetDate") + Scene.Control.CallsOf("OCIDateTimeGetTime") +
                    Scene.Control.CallsOf("OCIDateTimeGetTimeZoneOffset");
  cmd->Execute(250, 0, true);
  EXPECT_EQ(Scene.Control.CallsOf("OCIDateTimeConstruct") - constructs, 250);
  EXPECT_EQ(Scene.Control.CallsOf("OCIDateTimeGetDate") + Scene.Control.CallsOf("OCIDateTimeGetTime") +
                Scene.Control.CallsOf("OCIDateTimeGetTimeZoneOffset") - reads,
            0);
  EXPECT_EQ(RawValue("SELECT ts FROM s WHERE id = 0").value_or(""), "2026-01-01 10:00:05.000000000");
  EXPECT_EQ(RawValue("SELECT ts FROM s WHERE id = 249").value_or(""), "2026-01-26 10:09:05.249000000");
  // Read back through the command, each descriptor is read once it is asked for.
  std::unique_ptr<TQXDatSTable> table = Query(u"SELECT ts FROM s WHERE id = 137");
  ASSERT_EQ(table->GetRows()->GetCount(), 1);
  const TSQLTimeStamp read = VarToSQLTimeStamp(table->GetRows()->GetItemsI(0)->GetData(0));
  EXPECT_EQ(read.Day, 26u);
  EXPECT_EQ(read.Minute, 17u);
  EXPECT_EQ(read.Fractions, 137u);
}

TEST_F(OraArrayDMLTest, AFailingRowInALaterBatchLeavesExactlyTheRowsTheAnswerMeans) {
  struct TCase {
    const char* Name;
    EA Answer;
    bool Raises;
    const char* Ids;
    int RowsAffected;
  };
  // 250 rows by arrays of 100; row 150, the 51st element of the second batch, fails.
  const TCase cases[] = {
      {"skip", EA::eaSkip, false, "0-149,151-249", 249},
      {"applied", EA::eaApplied, false, "0-149,151-249", 250},
      {"fail", EA::eaFail, true, "0-149", 150},
      {"exit with success", EA::eaExitSuccess, false, "0-149", 150},
      {"exit with failure", EA::eaExitFailure, false, "0-149", 150},
  };
  for (bool inTransaction : {false, true}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(c.Name);
      SCOPED_TRACE(inTransaction ? "in a transaction" : "client auto-commit");
      Raw("DROP TABLE IF EXISTS t");
      Raw("CREATE TABLE t (id NUMBER(5) PRIMARY KEY, v NUMBER(5) NOT NULL)");
      IPtr<IQXPhysCommand> cmd = Insert(250, 100, 150);
      IPtr<TQXTestRowErrorHandler> handler(new TQXTestRowErrorHandler());
      handler->Answer = [&](int) { return c.Answer; };
      cmd->SetErrorHandler(handler.Get());
      IPtr<IQXPhysTransaction> tx = cmd->GetTransaction() ? cmd->GetTransaction() : Conn->GetTransaction();
      if (inTransaction) tx->StartTransaction();
      bool raised = false;
      try {
        cmd->Execute(250, 0, true);
      } catch (const EQXDBEngineException&) {
        raised = true;
      }
      EXPECT_EQ(raised, c.Raises);
      EXPECT_EQ(handler->Rows, std::vector<int>{150});
      EXPECT_EQ(cmd->GetRowsAffected(), c.RowsAffected);
      if (inTransaction) {
        // A second session sees nothing before the commit.
        EXPECT_EQ(RawCount("t"), 0);
        tx->Commit();
      }
      // After the run (and the commit) the second session sees what the base reports.
      EXPECT_EQ(Ids(), c.Ids);
      EXPECT_FALSE(tx->GetActive());
    }
  }
}

TEST_F(OraArrayDMLTest, AnUpdateTouchingNoneOrTwoRowsPerArrayRowRunsEachRowOnce) {
  // Key k has two rows when k is a multiple of 3, none otherwise; v counts the updates a row got.
  Raw("CREATE TABLE u (k NUMBER(5), v NUMBER(5) CHECK (v < 10))");
  Raw("WITH RECURSIVE n(k) AS (SELECT 0 UNION ALL SELECT k + 3 FROM n WHERE k + 3 < 250) "
      "INSERT INTO u SELECT k, 0 FROM n UNION ALL SELECT k, 0 FROM n");
  for (EA answer : {EA::eaSkip, EA::eaFail}) {
    SCOPED_TRACE(static_cast<int>(answer));
    Raw("UPDATE u SET v = 0");
    IPtr<IQXPhysCommand> cmd = Command(u"UPDATE u SET v = v + :d WHERE k = :k");
    cmd->GetOptions()->GetResourceOptions()->SetArrayDMLSize(100);
    TQXParams* params = cmd->GetParams();
    params->SetArraySize(250);
    params->ParamByName(u"D")->SetDataType(F::ftInteger);
    params->ParamByName(u"K")->SetDataType(F::ftInteger);
    for (int i = 0; i < 250; ++i) {
      params->ParamByName(u"K")->SetAsIntegers(i, i);
      // Row 150 (two rows of key 150) would break the check.
      params->ParamByName(u"D")->SetAsIntegers(i, i == 150 ? 100 : 1);
    }
    IPtr<TQXTestRowErrorHandler> handler(new TQXTestRowErrorHandler());
    handler->Answer = [&](int) { return answer; };
    cmd->SetErrorHandler(handler.Get());
    const bool raised = QXCode([&] { cmd->Execute(250, 0, true); }) != 0;
    EXPECT_EQ(raised, answer == EA::eaFail);
    EXPECT_EQ(handler->Rows, std::vector<int>{150});
    // No row was updated twice; the rows before the failing one were, and with skip those after.
    EXPECT_EQ(RawCount("u WHERE v > 1"), 0);
    const int before = 2 * 50;  // keys 0, 3, ..., 147
    const int after = 2 * 33;   // keys 153, ..., 249
    EXPECT_EQ(RawCount("u WHERE v = 1"), answer == EA::eaSkip ? before + after : before);
    EXPECT_EQ(RawCount("u WHERE k = 150 AND v = 0"), 2);
    EXPECT_EQ(cmd->GetRowsAffected(), answer == EA::eaSkip ? before + after : before);
  }
}

}  // namespace
}  // namespace QuonixTest

namespace QuonixTest {
namespace {

TEST_F(OraArrayDMLTest, ReturnedValuesReachTheRowsTheyBelongToAlsoAroundAFailingRow) {
  Run(u"CREATE TABLE t (id NUMBER(5) PRIMARY KEY, v NUMBER(5) NOT NULL)");
  for (int failing : {-1, 150}) {
    SCOPED_TRACE(failing);
    Raw("DELETE FROM t");
    IPtr<IQXPhysCommand> cmd = Insert(250, 100, failing);
    cmd->SetCommandText(u"INSERT INTO t VALUES (:id, :v) RETURNING id * 10 INTO :o");
    TQXParams* params = cmd->GetParams();
    params->SetArraySize(250);
    for (int i = 0; i < 250; ++i) {
      params->ParamByName(u"ID")->SetAsIntegers(i, i);
      if (i == failing)
        params->ParamByName(u"V")->Clear(i);
      else
        params->ParamByName(u"V")->SetAsIntegers(i, i * 2);
    }
    TQXParam* o = params->ParamByName(u"O");
    o->SetDataType(F::ftInteger);
    o->SetParamType(TParamType::ptOutput);
    IPtr<TQXTestRowErrorHandler> handler(new TQXTestRowErrorHandler());
    handler->Answer = [](int) { return EA::eaSkip; };
    cmd->SetErrorHandler(handler.Get());
    cmd->Execute(250, 0, true);
    o = cmd->GetParams()->ParamByName(u"O");
    for (int i = 0; i < 250; ++i) {
      SCOPED_TRACE(i);
      if (i == failing)
        EXPECT_TRUE(o->GetIsNulls(i));
      else
        ASSERT_EQ(o->GetAsIntegers(i), i * 10);
    }
  }
}

}  // namespace
}  // namespace QuonixTest
