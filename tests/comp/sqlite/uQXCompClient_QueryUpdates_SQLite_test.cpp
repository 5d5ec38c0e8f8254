// A query's posting errors over a real SQLite file: a unique-key violation reaches OnUpdateError,
// whose action retries, skips or fails the row, posted at once or from the cache; a reconcile
// handler choosing raRefresh reads the failed row back from the database.
#include <gtest/gtest.h>

#include "uQXCompClient_SQLite_fixture.h"

namespace QuonixTest {
namespace {

using AR = TQXActionRequest;
using EA = TQXErrorAction;
using RA = TQXDAptReconcileAction;

class CompQueryUpdatesSQLite : public CompSQLite {
 protected:
  void SetUp() override {
    CompSQLite::SetUp();
    FConn = Connect();
    FConn->GetResourceOptions()->SetSilentMode(true);
    RunSQL(*FConn, u"CREATE TABLE U (ID INTEGER PRIMARY KEY, CODE VARCHAR(10) UNIQUE NOT NULL)");
    RunSQL(*FConn, u"INSERT INTO U VALUES (1, 'a'), (2, 'b'), (3, 'c')");
  }
  void TearDown() override {
    FConn.reset();
    CompSQLite::TearDown();
  }
  String Codes() { return Value(*FConn, u"SELECT group_concat(CODE, ',') FROM (SELECT CODE FROM U ORDER BY ID)"); }
  // Opens AQuery on U with its first row current.
  void OpenOn(TQXQuery& AQuery, bool ACached) {
    AQuery.SetConnection(FConn.get());
    AQuery.SetCachedUpdates(ACached);
    // A query leaves accepting to CommitUpdates by default; here the rows that applied are
    // accepted by the apply, the failed ones stay.
    AQuery.SetAutoCommitUpdates(true);
    AQuery.GetSQL()->SetText(u"SELECT ID, CODE FROM U ORDER BY ID");
    AQuery.Open();
  }

  std::unique_ptr<TQXConnection> FConn;
};

}  // namespace

// Row 1 takes row 2's code. The handler sees the violation as such, for the row being posted;
// a retry after the conflict is removed in the database posts the row, a skip leaves the row
// changed without counting it as failed, a fail counts it (cached) or raises (immediate).
TEST_F(CompQueryUpdatesSQLite, AUniqueKeyViolationReachesOnUpdateError) {
  struct Case {
    const char* What;
    bool Cached;
    EA Action;
    int Errors;          // ApplyUpdates' answer (cached)
    bool Raises;         // Post raises (immediate)
    const char* Codes;   // in the database afterwards
    int Pending;         // changes left in the cache
  };
  const Case cases[] = {
      {"cached retry", true, EA::eaRetry, 0, false, "b,b-old,c", 0},
      {"cached skip", true, EA::eaSkip, 0, false, "a,b,c", 1},
      {"cached fail", true, EA::eaFail, 1, false, "a,b,c", 1},
      {"immediate retry", false, EA::eaRetry, 0, false, "b,b-old,c", 0},
      {"immediate fail", false, EA::eaFail, 0, true, "a,b,c", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    RunSQL(*FConn, u"UPDATE U SET CODE = substr('abc', ID, 1)");
    TQXQuery q;
    OpenOn(q, c.Cached);
    std::vector<String> heard;
    q.OnUpdateError = [&](TDataSet* ADs, EQXException* E, TQXDatSRow*, AR ARequest, EA& AAction) {
      const auto* engine = dynamic_cast<EQXDBEngineException*>(E);
      const bool unique = engine && engine->GetKind() == TQXCommandExceptionKind::ekUKViolated;
      heard.push_back(GetEnumName(ARequest) + (unique ? u" unique " : u" other ") + ADs->FieldByName(u"ID")->GetAsString());
      if (c.Action == EA::eaRetry && heard.size() == 1) RunSQL(*FConn, u"UPDATE U SET CODE = 'b-old' WHERE ID = 2");
      AAction = c.Action;
    };
    q.Edit();
    q.FieldByName(u"CODE")->SetAsString(u"b");
    if (c.Raises) {
      EXPECT_ANY_THROW(q.Post());
      EXPECT_EQ(q.GetState(), TDataSetState::dsEdit) << "the record stays being edited";
      EXPECT_EQ(q.FieldByName(u"CODE")->GetAsString(), u"b");
      q.Cancel();
    } else {
      q.Post();
    }
    if (c.Cached) {
      EXPECT_EQ(q.ApplyUpdates(-1), c.Errors);
    }
    EXPECT_EQ(heard, std::vector<String>{u"arUpdate unique 1"}) << "once, for the row being posted";
    EXPECT_EQ(Codes(), String(Utf8ToString(c.Codes)));
    if (c.Cached) {
      EXPECT_EQ(q.ChangeCount(), c.Pending);
      q.First();
      EXPECT_EQ(q.RowError() != nullptr, c.Action == EA::eaFail) << "only a failed row keeps its error";
    }
  }
}

// A row skipped by the apply (its error handler or its update handler says so) is not a failed
// row: it carries no error, so the reconcile handler, whose default merges, never takes its
// change as posted; the row stays changed for a later apply. The second case skips a row whose
// earlier apply failed.
TEST_F(CompQueryUpdatesSQLite, ASkippedRowCarriesNoErrorAndIsNotReconciled) {
  struct Case {
    const char* What;
    bool FailFirst;  // an apply that fails the row runs before the skipping one
  };
  const Case cases[] = {{"error action skips", false}, {"update handler skips after a failure", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TQXQuery q;
    OpenOn(q, true);
    q.Edit();
    q.FieldByName(u"CODE")->SetAsString(u"b");  // row 1: taken by row 2
    q.Post();
    std::vector<String> reconciled;
    q.OnReconcileError = [&](TQXDataSet* ADs, EQXException*, TQXDatSRowState, RA&) {
      reconciled.push_back(ADs->FieldByName(u"ID")->GetAsString());  // the action stays raMerge
    };
    if (c.FailFirst) {
      q.OnUpdateError = [](TDataSet*, EQXException*, TQXDatSRow*, AR, EA& AAction) { AAction = EA::eaFail; };
      q.OnReconcileError = [](TQXDataSet*, EQXException*, TQXDatSRowState, RA& AAction) { AAction = RA::raSkip; };
      EXPECT_EQ(q.ApplyUpdates(-1), 1);
      q.First();
      ASSERT_NE(q.RowError(), nullptr);
      q.OnUpdateError = nullptr;
      q.OnUpdateRecord = [](TDataSet*, AR ARequest, EA& AAction, TQXUpdateRowOptions) {
        if (ARequest == AR::arUpdate) AAction = EA::eaSkip;
      };
      q.OnReconcileError = [&](TQXDataSet* ADs, EQXException*, TQXDatSRowState, RA&) {
        reconciled.push_back(ADs->FieldByName(u"ID")->GetAsString());
      };
    } else {
      q.OnUpdateError = [](TDataSet*, EQXException*, TQXDatSRow*, AR, EA& AAction) { AAction = EA::eaSkip; };
    }
    EXPECT_EQ(q.ApplyUpdates(-1), 0);
    EXPECT_EQ(reconciled, std::vector<String>{}) << "a skipped row is not offered as failed";
    EXPECT_EQ(q.ChangeCount(), 1) << "the skipped change waits for a later apply";
    q.First();
    EXPECT_EQ(q.RowError(), nullptr);
    EXPECT_EQ(q.FieldByName(u"CODE")->GetAsString(), u"b");
    EXPECT_EQ(Codes(), u"a,b,c");
    q.CancelUpdates();
  }
}

// A row that failed to apply and is reconciled with raRefresh shows the database's values again,
// written there meanwhile by someone else, and leaves the cache; the row that applied stays so.
TEST_F(CompQueryUpdatesSQLite, AReconcileRefreshReadsTheFailedRowFromTheDatabase) {
  TQXQuery q;
  OpenOn(q, true);
  q.Edit();
  q.FieldByName(u"CODE")->SetAsString(u"c");  // row 1: taken by row 3
  q.Post();
  q.Next();
  q.Edit();
  q.FieldByName(u"CODE")->SetAsString(u"z");  // row 2: applies
  q.Post();
  RunSQL(*FConn, u"UPDATE U SET CODE = 'outside' WHERE ID = 1");

  std::vector<String> reconciled;
  q.OnReconcileError = [&](TQXDataSet* ADs, EQXException* AError, TQXDatSRowState, RA& AAction) {
    reconciled.push_back(ADs->FieldByName(u"ID")->GetAsString() + (AError ? u" with error" : u" without error"));
    AAction = RA::raRefresh;
  };
  EXPECT_EQ(q.ApplyUpdates(-1), 1);
  EXPECT_EQ(reconciled, std::vector<String>{u"1 with error"});
  EXPECT_EQ(q.ChangeCount(), 0) << "nothing is left to apply";
  EXPECT_FALSE(q.UpdatesPending());
  q.First();
  EXPECT_EQ(q.FieldByName(u"CODE")->GetAsString(), u"outside") << "read back from the database";
  EXPECT_EQ(q.RowError(), nullptr);
  q.Next();
  EXPECT_EQ(q.FieldByName(u"CODE")->GetAsString(), u"z");
  EXPECT_EQ(Codes(), u"outside,z,c");
}

}  // namespace QuonixTest
