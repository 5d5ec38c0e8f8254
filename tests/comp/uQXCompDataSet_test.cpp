// The dataset's lifecycle: listeners, streamed activation, asynchronous opening, Execute and
// OpenOrExecute, going offline, Disconnect, and following changes another holder makes.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "../stan/uQXStanAsync_fixture.h"
#include "RtlThread.h"
#include "uQXCompDataSet_fixture.h"

namespace Quonix::Testing {
namespace {

using DT = TQXDataType;

// Each call is kept as text, so one comparison checks both the order and the table involved. The
// table's name is read at the moment of the call: "detaching:T1" can only be recorded while the
// dataset still holds T1. A call made with no table attached would give "-".
class TRecorder : public TInterfacedObject, public IQXDataSetListener {
  QX_CLASS(TRecorder, TInterfacedObject)
  QX_INTERFACES(TInterfacedObject, IQXDataSetListener)
 public:
  std::vector<std::string> Calls;
  void TableAttached(TQXDataSet* ADataSet) override { Calls.push_back("attached:" + Name(ADataSet)); }
  void TableDetaching(TQXDataSet* ADataSet) override { Calls.push_back("detaching:" + Name(ADataSet)); }
  void DataSetOpened(TQXDataSet* ADataSet) override { Calls.push_back("opened"); }

 private:
  static std::string Name(TQXDataSet* ADataSet) {
    return ADataSet->GetTable() ? StringToUtf8(ADataSet->GetTable()->GetName()) : "-";
  }
};

// Attaching a second table to an open dataset closes it, reports the detach of T1 and then the
// attach of T2. The recorder is declared before the dataset, so it is destroyed after it; the
// dataset is given a bare pointer.
TEST(CompDataSet, ListenersHearAttachDetachAndOpenInOrder) {
  TTableRef t1(NewTable(u"T1", {{u"A", DT::dtInt32}}));
  TTableRef t2(NewTable(u"T2", {{u"A", DT::dtInt32}}));
  IPtr<TRecorder> rec(new TRecorder());
  TTestDataSet ds;
  ds.AddListener(rec.Get());
  bool afterOpen = false;
  ds.AfterOpen = [&](TDataSet*) {
    afterOpen = true;
    EXPECT_EQ(rec->Calls.back(), "opened") << "listeners before the host's event";
  };
  ds.AttachTable(t1.Table, nullptr);
  ds.Open();
  ds.AttachTable(t2.Table, nullptr);
  EXPECT_FALSE(ds.GetActive()) << "attaching closes";
  ds.AttachTable(t2.Table, nullptr);  // the same table: nothing to tell
  // Removed ahead of the last detach, so the expected list ends at "attached:T2" with no
  // "detaching:T2" after it.
  ds.RemoveListener(rec.Get());
  ds.AttachTable(nullptr, nullptr);
  EXPECT_TRUE(afterOpen);
  EXPECT_EQ(rec->Calls, (std::vector<std::string>{"attached:T1", "opened", "detaching:T1", "attached:T2"}));
  // The one reference left is the one NewTable took, which TTableRef releases at the end of the
  // scope.
  EXPECT_EQ(t1->GetRefCount(), 1) << "the dataset let its reference go";
}

// Supports is asked through the TComponent base, as a caller that knows nothing of the dataset's
// own class would do.
TEST(CompDataSet, HandsOutItsInterfacesAndItsOptionContainer) {
  TTableRef table(NewTable(u"T", {{u"N", DT::dtInt32}}));
  TTestDataSet ds;
  ds.AttachTable(table.Table, nullptr);
  ds.Open();
  IPtr<IQXStanOptions> options;
  ASSERT_TRUE(Supports(static_cast<TComponent*>(&ds), options));
  EXPECT_EQ(options, ds.GetOptionsIntf()) << "the container itself";
  IPtr<IQXPhysLocalQueryAdapter> adapter;
  ASSERT_TRUE(Supports(static_cast<TComponent*>(&ds), adapter));
  EXPECT_EQ(adapter->GetDataSet(), &ds);
  EXPECT_TRUE(adapter->GetFeatures().Contains(TQXPhysLocalQueryAdapterFeature::afRanges));
  IPtr<IQXDataSetReference> reference;
  ASSERT_TRUE(Supports(static_cast<TComponent*>(&ds), reference));
  EXPECT_EQ(reference->GetDataView(), ds.GetSourceView());
}

// Opening, fetching and executing run inside the wait cursor, nested ones inside the outer one;
// an error shown from an event handler suspends it meanwhile. Silent datasets ask for none.
TEST(CompDataSet, WaitCursorBracketsTheWorkUnlessSilent) {
  using namespace QuonixTest;
  TTestGUIScope gui;
  // The counters are not local to this test, so they start from zero here.
  GStarts = GStops = GPushes = GPops = 0;
  TTableRef table(NewTable(u"T", {{u"N", DT::dtInt32}}));
  TTestDataSet ds;
  // The fixture's constructor makes every test dataset silent; without this line no cursor would
  // be requested and the counts would stay at zero.
  ds.GetResourceOptions()->SetSilentMode(false);
  ds.AttachTable(table.Table, nullptr);
  int sent = 0;
  // The first fetch delivers one row and later ones answer 0, which ends the source.
  ds.OnFetch = [&](TQXDatSTable* ATable) {
    if (sent++ > 0) return 0;
    ATable->GetRows()->Add(TQXVariantArray{Variant(1)});
    return 1;
  };
  std::vector<String> shown;
  TApplicationExceptionHandler previous =
      SetApplicationExceptionHandler([&](const Exception& E) { shown.push_back(E.GetMessage()); });
  // Runs during the opening's fetch. The difference of 1 shows that the nested work did not start
  // a second cursor. The exception does not leave Open: it goes to the application's handler, and
  // showing it accounts for the single push and pop checked below.
  ds.AfterGetRecord = [&](TQXDataSet*) {
    EXPECT_EQ(GStarts - GStops, 1) << "fetching inside the opening's cursor";
    throw EQXException(1, u"handler failed");
  };
  ds.Open();
  SetApplicationExceptionHandler(previous);
  EXPECT_EQ(shown, (std::vector<String>{u"handler failed"}));
  EXPECT_EQ(GStarts, 1);
  EXPECT_EQ(GStops, 1);
  EXPECT_EQ(GPushes, 1);
  EXPECT_EQ(GPops, 1);
  // Execute refuses an open dataset, so it is closed first. The execution then adds one start and
  // one stop of its own, giving 2 and 2.
  ds.Close();
  ds.Execute();
  EXPECT_EQ(GStarts, 2);
  EXPECT_EQ(GStops, 2);

  ds.GetResourceOptions()->SetSilentMode(true);
  // The same call in silent mode leaves the count of starts at 2.
  ds.Execute();
  EXPECT_EQ(GStarts, 2);
}

// The table asks the dataset how its fields see each column.
TEST(CompDataSet, MetadataCallbackAnswersFromTheFields) {
  using O = TQXDataOption;
  TTableRef table(NewTable(u"T", {{u"A", DT::dtInt32}, {u"B", DT::dtInt32}, {u"C", DT::dtInt32}}));
  TTestDataSet ds;
  ds.AttachTable(table.Table, nullptr);
  ds.GetUpdateOptions()->SetUpdateTableName(u"ORDERS");
  ds.Open();
  TField* a = ds.FieldByName(u"A");
  a->SetRequired(true);
  a->SetReadOnly(true);
  a->SetProviderFlags({TProviderFlag::pfInKey});
  a->SetOrigin(u"ORDERS.ID");
  a->SetDisplayLabel(u"Order number");
  ds.FieldByName(u"B")->SetAutoGenerateValue(TAutoRefreshFlag::arAutoInc);
  // The plain columns have no caBase: their default fields came with arDefault.
  EXPECT_EQ(a->GetAutoGenerateValue(), TAutoRefreshFlag::arDefault);
  ds.FieldByName(u"C")->SetAutoGenerateValue(TAutoRefreshFlag::arNone);
  TQXDatSColumnList* cols = table->GetColumns();
  struct Case {
    const char16_t* Column;
    TQXDataOptions Options;
  };
  // A is required, so it lacks coAllowNull, and its provider flags hold only pfInKey, so
  // coInUpdate and coInWhere are missing too. A keeps arDefault and B has arAutoInc, and both
  // carry coAfterInsChanged; C, set to arNone, does not.
  const Case cases[] = {
      {u"A", {O::coReadOnly, O::coInKey, O::coAfterInsChanged}},
      {u"B", {O::coAllowNull, O::coInUpdate, O::coInWhere, O::coAfterInsChanged}},
      {u"C", {O::coAllowNull, O::coInUpdate, O::coInWhere}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << StringToUtf8(c.Column));
    EXPECT_EQ(cols->ColumnByName(c.Column)->GetActualOptions(), c.Options);
  }
  // The column was created as a plain integer; the attribute comes from the setting of field B.
  EXPECT_TRUE(cols->ColumnByName(u"B")->GetActualAttributes().Contains(TQXDataAttribute::caAutoInc));
  EXPECT_EQ(cols->ColumnByName(u"A")->GetActualOriginColName(), u"ORDERS.ID");
  EXPECT_EQ(cols->ColumnByName(u"A")->GetActualCaption(), u"Order number");
  EXPECT_EQ(table->GetActualOriginName(), u"ORDERS");
}

// The stored usage must contain the mode the dataset is in: auDesignTime when designing, auRunTime
// otherwise. With both items given, the run-time dataset opens as well.
TEST(CompDataSet, StreamedActiveFollowsTheStoredUsage) {
  using U = TQXStoredActivationUsageItem;
  struct Case {
    bool Designing;
    TQXStoredActivationUsage Usage;
    bool Opens;
  };
  const Case cases[] = {
      {false, {U::auRunTime}, true},   {false, {U::auDesignTime}, false}, {true, {U::auDesignTime}, true},
      {true, {U::auRunTime}, false},   {false, {U::auDesignTime, U::auRunTime}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Designing << " " << c.Opens);
    TTableRef table(NewTable(u"T", {{u"A", DT::dtInt32}}));
    TTestDataSet ds;
    ds.AttachTable(table.Table, nullptr);
    ds.SetActiveStoredUsage(c.Usage);
    if (c.Designing) ds.SetDesigning(true);
    // The order matters: a SetActive between BeginReading and EndReading is only remembered, and
    // Loaded then decides whether to open. The remembered flag is cleared either way, also when
    // the usage forbids opening.
    ds.BeginReading();
    ds.SetActive(true);
    EXPECT_FALSE(ds.GetActive()) << "only recorded while reading";
    ds.EndReading();
    ds.Loaded();
    EXPECT_EQ(ds.GetActive(), c.Opens);
    EXPECT_FALSE(ds.GetFlags().Contains(TQXDataSetFlag::dfStreamedActive));
  }
}

// Pumps the main-thread queue until ADone holds or a generous bound passes.
template <class F>
bool PumpUntil(F ADone) {
  // The bound turns a completion that never arrives into a failed expectation instead of an
  // endless loop. A steady clock is used because changes to the system time do not move it.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!ADone()) {
    if (std::chrono::steady_clock::now() > until) return false;
    CheckSynchronize(10);
  }
  return true;
}

TEST(CompDataSet, AsynchronousOpenCompletesInThePump) {
  // This thread pumps the main-thread queue while the test runs.
  const bool pumped = GetMainThreadPump();
  SetMainThreadPump(true);
  // Puts the pump setting back however the test ends, including by an exception.
  struct Restore {
    bool Value;
    ~Restore() { SetMainThreadPump(Value); }
  } restore{pumped};
  // Over an attached table, failing, and over a table the completion defines from definitions.
  for (int mode : {0, 1, 2}) {
    const bool fail = mode == 1;
    SCOPED_TRACE(mode);
    TTableRef table(NewTable(u"T", {{u"N", DT::dtInt32}}));
    TTestDataSet ds;
    // The fixture's AsyncSource is left unset, so this option is what makes the source
    // asynchronous.
    ds.GetResourceOptions()->SetCmdExecMode(TQXStanAsyncMode::amAsync);
    if (mode == 2)
      ds.GetFieldDefs()->Add(u"N", TFieldType::ftInteger);
    else
      ds.AttachTable(table.Table, nullptr);
    int fetches = 0;
    ds.OnFetch = [&](TQXDatSTable* ATable) {
      if (fail) throw EQXException(999, u"fetch failed");
      if (fetches++ > 0) return 0;
      ATable->GetRows()->Add(TQXVariantArray{Variant(42)});
      return 1;
    };
    std::thread worker;
    bool workerFailed = false;
    ds.OnOpenSource = [&](bool ABlocked, bool) {
      EXPECT_FALSE(ABlocked);
      // The worker plays the source's thread. The exception has to be caught here, because one
      // that leaves a thread's function terminates the process.
      worker = std::thread([&] {
        try {
          ds.CheckAsyncOpenComplete();
        } catch (const EQXException&) {
          workerFailed = true;
        }
      });
    };
    ds.Open();
    // Open has returned but the completion has not taken effect, as this thread has not pumped
    // yet.
    EXPECT_EQ(ds.GetState(), TDataSetState::dsOpening);
    EXPECT_FALSE(ds.GetActive());
    if (fail) {
      // GetActive is false from the start in this mode, so only the change of state to dsInactive
      // tells that the opening ended. Pumping comes before join, since a worker waiting for this
      // thread would otherwise never finish; workerFailed is read only after join, when the worker
      // can no longer write it.
      EXPECT_TRUE(PumpUntil([&] { return ds.GetState() == TDataSetState::dsInactive; }));
      worker.join();
      EXPECT_TRUE(workerFailed);
      EXPECT_FALSE(ds.GetActive());
    } else {
      EXPECT_TRUE(PumpUntil([&] { return ds.GetActive(); }));
      worker.join();
      EXPECT_EQ(ds.FieldByName(u"N")->GetAsInteger(), 42);
    }
  }
}

TEST(CompDataSet, OpenOrExecuteSwallowsOnlyNoResultSet) {
  TTableRef table(NewTable(u"T", {{u"N", DT::dtInt32}}));
  TTestDataSet ds;
  ds.AttachTable(table.Table, nullptr);
  int code = 308;
  // The handler captures code by reference, so changing the variable changes what the next opening
  // raises: 308 is turned into a false answer, 309 reaches the caller.
  ds.OnOpenSource = [&](bool, bool) { throw EQXException(code, u"no result set"); };
  EXPECT_FALSE(ds.OpenOrExecute());
  EXPECT_FALSE(ds.GetActive());
  code = 309;
  EXPECT_EQ(CodeOf([&] { ds.OpenOrExecute(); }), 309);
  // With the handler gone the same dataset opens, so the two failed attempts left it usable.
  ds.OnOpenSource = nullptr;
  EXPECT_TRUE(ds.OpenOrExecute());
}

TEST(CompDataSet, ExecuteRunsBetweenItsEventsOnAnInactiveDataSet) {
  TTableRef table(NewTable(u"T", {{u"N", DT::dtInt32}}));
  TTestDataSet ds;
  ds.AttachTable(table.Table, nullptr);
  std::vector<std::string> calls;
  ds.BeforeExecute = [&](TQXDataSet*) { calls.push_back("before"); };
  ds.AfterExecute = [&](TQXDataSet*) { calls.push_back("after"); };
  ds.OnExecute = [&](int ATimes) { calls.push_back("execute " + std::to_string(ATimes)); };
  ds.Execute(3);
  EXPECT_EQ(calls, (std::vector<std::string>{"before", "execute 3", "after"}));
  ds.Open();
  EXPECT_THROW(ds.Execute(), EDatabaseError);
}

// A source with rows still to come when the dataset goes offline: AutoFetchAll decides.
struct TPendingSource {
  // Declared before DataSet, so the dataset is destroyed and closed before the table's reference
  // is released.
  TTableRef Table{NewTable(u"T", {{u"N", DT::dtInt32}})};
  TTestDataSet DataSet;
  int Sent = 0;
  std::function<void()> DuringFetch;
  TPendingSource() {
    DataSet.SetName(u"Pending");
    DataSet.AttachTable(Table.Table, nullptr);
    // One row per fetch, numbered 1 to 5, then 0. It must be set before Open, which already
    // fetches; DuringFetch is looked up at each fetch and can be set later.
    DataSet.OnFetch = [this](TQXDatSTable* ATable) {
      if (DuringFetch) DuringFetch();
      if (Sent == 5) return 0;
      ATable->GetRows()->Add(TQXVariantArray{Variant(++Sent)});
      return 1;
    };
    DataSet.Open();
  }
};

TEST(CompDataSet, GoingOfflineFollowsAutoFetchAll) {
  {
    TPendingSource src;
    src.DataSet.GetFetchOptions()->SetAutoFetchAll(TQXAutoFetchAll::afAll);
    // Rows must still be outstanding here, or going offline would have nothing to decide.
    ASSERT_FALSE(src.DataSet.GetSourceEOF());
    src.DataSet.Release();
    EXPECT_EQ(src.Table->GetRows()->GetCount(), 5);
    EXPECT_TRUE(src.DataSet.GetSourceEOF());
    EXPECT_TRUE(src.DataSet.GetActive());
  }
  {
    TPendingSource src;
    src.DataSet.GetFetchOptions()->SetAutoFetchAll(TQXAutoFetchAll::afTruncate);
    // Taken before Offline, to show that truncating marks the source as ended without fetching
    // another row.
    const int fetched = src.Sent;
    src.DataSet.Offline();
    EXPECT_TRUE(src.DataSet.GetSourceEOF());
    EXPECT_EQ(src.Sent, fetched);
  }
  {
    TPendingSource src;
    src.DataSet.GetFetchOptions()->SetAutoFetchAll(TQXAutoFetchAll::afDisable);
    const String message = MessageOf([&] { src.DataSet.Release(); });
    EXPECT_NE(message.find(u"Cannot set dataset [Pending] to offline mode"), String::npos) << StringToUtf8(message);
    // The second attempt fails with the same code, so the first refusal did not leave the dataset
    // half offline.
    EXPECT_EQ(CodeOf([&] { src.DataSet.Release(); }), 217);
    EXPECT_FALSE(src.DataSet.GetFlags().Contains(TQXDataSetFlag::dfOfflining)) << "a failure ends the offlining";
  }
}

TEST(CompDataSet, DisconnectInsideReleaseBaseDoesNothing) {
  TPendingSource src;
  src.DataSet.GetFetchOptions()->SetAutoFetchAll(TQXAutoFetchAll::afAll);
  int disconnects = 0;
  src.DuringFetch = [&] {
    ++disconnects;
    src.DataSet.Disconnect();  // as a connection going offline would
  };
  src.DataSet.Release();
  // Proves that Disconnect really was called from within a fetch; otherwise the checks after it
  // would pass without testing anything.
  EXPECT_GT(disconnects, 0);
  EXPECT_TRUE(src.DataSet.GetActive());
  EXPECT_EQ(src.Table->GetRows()->GetCount(), 5);
  // Outside Release the same call closes the dataset.
  src.DuringFetch = nullptr;
  src.DataSet.Disconnect();
  EXPECT_FALSE(src.DataSet.GetActive());
}

TEST(CompDataSet, ChangesByAnotherHolderResyncTheDataSet) {
  TTableRef table(NewTable(u"T", {{u"N", DT::dtInt32}}));
  table->GetRows()->Add(TQXVariantArray{Variant(1)});
  TTestDataSet ds, other;
  ds.AttachTable(table.Table, nullptr);
  other.AttachTable(table.Table, nullptr);
  ds.Open();
  other.Open();
  int changes = 0;
  ds.AfterScroll = [&](TDataSet*) { ++changes; };

  // Added straight to the table, through neither dataset, yet both count it.
  table->GetRows()->Add(TQXVariantArray{Variant(2)});
  EXPECT_EQ(ds.GetRecordCount(), 2);
  EXPECT_EQ(other.GetRecordCount(), 2);

  TQXDatSRow* first = table->GetRows()->GetItemsI(0);
  first->BeginEdit();
  first->SetData(0, Variant(10));
  first->EndEdit();
  EXPECT_EQ(ds.FieldByName(u"N")->GetAsInteger(), 10) << "the shown record was refreshed";

  // The dataset that opened second leaves, so the callback of the first must survive; it goes only
  // when its own dataset closes.
  other.Close();
  EXPECT_EQ(table->GetMetadataCallback()->GetOwnerObject(), &ds) << "the first opener's callback stays";
  ds.Close();
  EXPECT_EQ(table->GetMetadataCallback(), nullptr);
}

}  // namespace
}  // namespace Quonix::Testing
