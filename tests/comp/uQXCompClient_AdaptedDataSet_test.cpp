// The adapted dataset over the fake driver: what a post does while the connection recovers a lost
// session.
#include <gtest/gtest.h>

#include "uQXCompClient_fixture.h"

namespace QuonixTest {
namespace {

using A = TQXPhysConnectionRecoverAction;

TTestResultSet Rows() {
  TTestResultSet set;
  set.Columns.emplace_back(u"ID", TQXDataType::dtInt32, u"T", u"ID");
  for (int i = 1; i <= 3; ++i) set.Rows.push_back({Variant(i)});
  return set;
}

}  // namespace

// Handled locally, a post during the recovery would look done and never reach the database: an
// immediate post fails with 524 and keeps the record; a cached one is only journalled anyway.
TEST(CompAdaptedDataSet, APostWhileTheConnectionRecoversFailsAndKeepsTheRecord) {
  for (const bool cached : {false, true}) {
    TCompScope scope;
    std::unique_ptr<TQXConnection> conn = TestConnection(u"Recovering");
    conn->GetResourceOptions()->SetSilentMode(true);
    conn->Open();
    static_cast<TTestConnection*>(conn->GetConnectionIntf())->SetAutoReconnectWait(0);
    TestDriverScript().ResultSets = {Rows()};
    TQXCommand select;
    select.SetConnection(conn.get());
    select.SetCommandText(u"SELECT ID FROM T", false);
    TQXTableAdapter adapter;
    adapter.SetSelectCommand(&select);
    TQXAdaptedDataSet ds;
    ds.SetAdapter(&adapter);
    ds.SetCachedUpdates(cached);
    ds.Open();
    ASSERT_EQ(ds.GetRecordCount(), 3);

    int code = -1;
    conn->OnRecover = [&](TObject*, IQXStanObject*, Exception*, A& AAction) {
      ds.Append();
      ds.FieldByName(u"ID")->SetAsInteger(4);
      try {
        ds.Post();
        code = 0;
      } catch (const EQXException& e) {
        code = e.GetQXCode();
      }
      AAction = A::faRetry;
    };
    TestDriverScript().FailPings = 1;
    EXPECT_TRUE(conn->Ping());
    if (cached) {
      EXPECT_EQ(code, 0) << "cached: the change waits in the journal";
      EXPECT_EQ(ds.ChangeCount(), 1);
    } else {
      EXPECT_EQ(code, 524);
      EXPECT_EQ(ds.GetState(), TDataSetState::dsInsert) << "the record stays for a retry";
      EXPECT_EQ(ds.FieldByName(u"ID")->GetAsInteger(), 4);
      ds.Cancel();
      EXPECT_EQ(ds.GetRecordCount(), 3);
    }
    ds.Close();
  }
}

}  // namespace QuonixTest

namespace QuonixTest {

// The adapter's errors reach the dataset's events before the adapter component's own OnError: a
// row failure its OnUpdateError, an array failure its OnExecuteError (the chosen action written
// back), anything else its OnError; an exception the dataset's handler clears goes no further.
TEST(CompAdaptedDataSet, AdapterErrorsReachTheDataSetEventsFirst) {
  TCompScope scope;
  TQXTableAdapter adapter;
  TQXAdaptedDataSet ds;
  ds.SetAdapter(&adapter);
  std::vector<std::string> calls;
  ds.OnUpdateError = [&](TDataSet*, EQXException* E, TQXDatSRow*, TQXActionRequest ARequest, TQXErrorAction& AAction) {
    calls.push_back("update " + StringToUtf8(E->GetMessage()) + " " + StringToUtf8(GetEnumName(ARequest)));
    AAction = TQXErrorAction::eaSkip;
  };
  ds.OnExecuteError = [&](TObject*, int ATimes, int AOffset, EQXDBEngineException* E, TQXErrorAction& AAction) {
    calls.push_back("execute " + std::to_string(ATimes) + " " + std::to_string(AOffset) + " " +
                    StringToUtf8(E->GetMessage()));
    AAction = TQXErrorAction::eaRetry;
  };
  bool clear = false;
  ds.OnError = [&](TObject*, IQXStanObject*, std::unique_ptr<Exception>& AException) {
    calls.push_back("dataset " + StringToUtf8(AException->GetMessage()));
    if (clear) AException.reset();
  };
  adapter.OnError = [&](TObject* ASender, IQXStanObject*, std::unique_ptr<Exception>& AException) {
    calls.push_back(std::string("adapter ") + (ASender == &ds ? "sender=dataset " : "") +
                    StringToUtf8(AException->GetMessage()));
  };

  EQXDBEngineException rowCause(1, u"row");
  std::unique_ptr<Exception> row =
      std::make_unique<EQXDAptRowUpdateException>(TQXActionRequest::arUpdate, nullptr, TQXErrorAction::eaFail, &rowCause);
  adapter.HandleException(nullptr, row);
  EXPECT_EQ(static_cast<EQXDAptRowUpdateException*>(row.get())->GetAction(), TQXErrorAction::eaSkip);

  EQXDBEngineException arrayCause(2, u"array");
  std::unique_ptr<Exception> array = std::make_unique<EQXDBArrayExecuteError>(10, 4, &arrayCause, 0);
  adapter.HandleException(nullptr, array);
  EXPECT_EQ(static_cast<EQXDBArrayExecuteError*>(array.get())->GetAction(), TQXErrorAction::eaRetry);

  std::unique_ptr<Exception> other = std::make_unique<EQXException>(3, u"other");
  adapter.HandleException(nullptr, other);
  clear = true;
  std::unique_ptr<Exception> cleared = std::make_unique<EQXException>(4, u"cleared");
  adapter.HandleException(nullptr, cleared);
  EXPECT_EQ(cleared, nullptr);

  EXPECT_EQ(calls, (std::vector<std::string>{"update row arUpdate", "adapter sender=dataset ",
                                             "execute 10 4 array", "adapter sender=dataset Array DML failed: array",
                                             "dataset other", "adapter sender=dataset other", "dataset cleared"}));
}

}  // namespace QuonixTest

namespace QuonixTest {

// A streamed Active opens the dataset only where the manager's, the connection's and the
// dataset's usages all allow it.
TEST(CompAdaptedDataSet, StreamedActiveFollowsEveryStoredUsage) {
  using U = TQXStoredActivationUsageItem;
  const TQXStoredActivationUsage runTime{U::auRunTime}, designTime{U::auDesignTime}, both{U::auDesignTime, U::auRunTime};
  struct Case {
    const char* What;
    TQXStoredActivationUsage Manager, Connection, DataSet;
    bool Opens;
  };
  const Case cases[] = {
      {"all allow", both, both, runTime, true},
      {"the manager refuses", designTime, both, both, false},
      {"the connection refuses", both, designTime, both, false},
      {"the dataset refuses", both, both, designTime, false},
  };
  for (const Case& c : cases) {
    TCompScope scope;
    QXManager()->SetActiveStoredUsage(c.Manager);
    std::unique_ptr<TQXConnection> conn = TestConnection(u"Stored");
    conn->GetResourceOptions()->SetSilentMode(true);
    conn->SetConnectedStoredUsage(c.Connection);
    conn->Open();
    TestDriverScript().ResultSets = {Rows()};
    TQXCommand select;
    select.SetConnection(conn.get());
    select.SetCommandText(u"SELECT ID FROM T", false);
    TQXTableAdapter adapter;
    adapter.SetSelectCommand(&select);
    TQXAdaptedDataSet ds;
    ds.SetAdapter(&adapter);
    ds.SetActiveStoredUsage(c.DataSet);
    ds.BeginReading();
    ds.SetActive(true);
    ds.EndReading();
    ds.Loaded();
    EXPECT_EQ(ds.GetActive(), c.Opens) << c.What;
    ds.Close();
  }
}

}  // namespace QuonixTest

namespace QuonixTest {

// The table a dataset posts to: the prepared command's source object, before that the table the
// text selects from (a macro expanded).
TEST(CompAdaptedDataSet, TheTableNameComesFromTheCommandOrItsText) {
  struct TNamedDataSet : TQXAdaptedDataSet {
    using TQXAdaptedDataSet::DoGetTableName;
  };
  TCompScope scope;
  std::unique_ptr<TQXConnection> conn = TestConnection(u"Named");
  TQXCommand select;
  select.SetConnection(conn.get());
  select.SetCommandText(u"SELECT ID FROM &TAB WHERE ID > 0", false);
  select.MacroByName(u"TAB")->SetAsRaw(u"ORDERS");
  TQXTableAdapter adapter;
  adapter.SetSelectCommand(&select);
  TNamedDataSet ds;
  EXPECT_EQ(ds.DoGetTableName(), u"") << "no command";
  ds.SetAdapter(&adapter);
  EXPECT_EQ(ds.DoGetTableName(), u"ORDERS");
}

}  // namespace QuonixTest
