// The adapted dataset with its table adapter and select command over a real SQLite file, wired as
// an application does: fetching on demand, immediate and cached posting with the update events,
// reconciliation, schema adapters, the connection's ApplyUpdates over several datasets,
// server-side edits and several result sets.
#include <gtest/gtest.h>

#include "uQXCompClient_SQLite_fixture.h"

namespace QuonixTest {
namespace {

using AR = TQXActionRequest;
using EA = TQXErrorAction;
using RA = TQXDAptReconcileAction;

int Code(const std::function<void()>& AFn) {
  try {
    AFn();
  } catch (const EQXException& e) {
    return e.GetQXCode();
  }
  return 0;
}

class CompAdaptedSQLite : public CompSQLite {
 protected:
  void SetUp() override {
    CompSQLite::SetUp();
    FConn = Connect();
    FConn->GetResourceOptions()->SetSilentMode(true);
    RunSQL(*FConn,
           u"CREATE TABLE T (ID INTEGER PRIMARY KEY AUTOINCREMENT, NAME VARCHAR(20) UNIQUE NOT NULL, DATA BLOB)");
    for (int i = 1; i <= 25; ++i)
      RunSQL(*FConn, u"INSERT INTO T (NAME, DATA) VALUES ('n" + IntToStr(i) + u"', x'0102')");
    RunSQL(*FConn, u"CREATE TABLE U (ID INTEGER PRIMARY KEY, CODE VARCHAR(10) UNIQUE)");
  }
  void TearDown() override {
    FConn.reset();
    CompSQLite::TearDown();
  }
  String Count(const String& AWhere) { return Value(*FConn, u"SELECT count(*) FROM T WHERE " + AWhere); }

  std::unique_ptr<TQXConnection> FConn;
};

}  // namespace

TEST_F(CompAdaptedSQLite, OpensFetchesOnDemandAndPostsImmediately) {
  TAdapted a(FConn.get(), u"SELECT ID, NAME, DATA FROM T ORDER BY ID");
  a.DataSet.GetFetchOptions()->SetRowsetSize(10);
  // Blobs come with the row only when asked for: the adapter reads the row's blobs then.
  a.DataSet.GetFetchOptions()->SetItems({TQXFetchItem::fiMeta});
  a.DataSet.Open();
  ASSERT_TRUE(a.DataSet.GetActive());
  EXPECT_EQ(a.DataSet.GetFieldDefs()->GetCount(), 3) << "definitions come from the result set";
  EXPECT_EQ(a.LocalRows(), 10) << "the first rowset only";
  EXPECT_EQ(a.F(u"NAME")->GetAsString(), u"n1");
  for (int i = 0; i < 12; ++i) a.DataSet.Next();
  EXPECT_EQ(a.F(u"ID")->GetAsInteger(), 13);
  EXPECT_EQ(a.LocalRows(), 20) << "the next rowset came when the cursor needed it";
  a.DataSet.Last();
  EXPECT_EQ(a.DataSet.GetRecordCount(), 25);
  std::vector<AR> requests;
  a.DataSet.OnUpdateRecord = [&](TDataSet*, AR ARequest, EA& AAction, TQXUpdateRowOptions) {
    requests.push_back(ARequest);
    AAction = EA::eaDefault;
  };
  EXPECT_EQ(a.F(u"DATA")->GetAsBytes(), (TBytes{1, 2})) << "blobs come through the adapter";
  EXPECT_EQ(requests, std::vector<AR>{AR::arFetchRow});
  a.DataSet.OnUpdateRecord = nullptr;

  // Immediate posting through generated SQL.
  a.DataSet.Append();
  a.F(u"NAME")->SetAsString(u"new");
  a.DataSet.Post();
  EXPECT_EQ(Count(u"NAME = 'new'"), u"1");
  EXPECT_EQ(a.F(u"ID")->GetAsInteger(), 26) << "the insert got its auto-increment key back";
  EXPECT_EQ(a.DataSet.UpdatesPending(), false);

  a.DataSet.First();
  a.DataSet.Edit();
  a.F(u"NAME")->SetAsString(u"first");
  a.DataSet.Post();
  EXPECT_EQ(Value(*FConn, u"SELECT NAME FROM T WHERE ID = 1"), u"first");
  a.DataSet.Delete();
  EXPECT_EQ(Count(u"ID = 1"), u"0");

  // A failing immediate post keeps the record being edited with its values, and its error.
  a.DataSet.Edit();
  a.F(u"NAME")->SetAsString(u"n3");
  EXPECT_ANY_THROW(a.DataSet.Post()) << "NAME is unique";
  EXPECT_EQ(a.DataSet.GetState(), TDataSetState::dsEdit);
  EXPECT_EQ(a.F(u"NAME")->GetAsString(), u"n3");
  a.DataSet.Cancel();
  EXPECT_EQ(Value(*FConn, u"SELECT NAME FROM T WHERE ID = 2"), u"n2");

  // Refresh of the current row reads the database.
  RunSQL(*FConn, u"UPDATE T SET NAME = 'outside' WHERE ID = 2");
  a.DataSet.RefreshRecord();
  EXPECT_EQ(a.F(u"NAME")->GetAsString(), u"outside");
}

TEST_F(CompAdaptedSQLite, CachedChangesApplyAndReconcileThroughTheEvents) {
  TAdapted a(FConn.get(), u"SELECT ID, NAME FROM T ORDER BY ID");
  a.DataSet.SetCachedUpdates(true);
  a.DataSet.Open();
  a.DataSet.Edit();
  a.F(u"NAME")->SetAsString(u"n2");  // fails: unique
  a.DataSet.Post();
  a.DataSet.Next();
  a.F(u"NAME");  // row 2
  a.DataSet.Edit();
  a.F(u"NAME")->SetAsString(u"skipped-by-handler");
  a.DataSet.Post();
  a.DataSet.Next();
  a.DataSet.Delete();  // row 3
  a.DataSet.Append();
  a.F(u"NAME")->SetAsString(u"appended");
  a.DataSet.Post();
  EXPECT_EQ(Count(u"NAME = 'appended'"), u"0") << "cached: nothing reached the database yet";

  std::vector<String> calls;
  a.DataSet.OnUpdateRecord = [&](TDataSet* ADs, AR ARequest, EA& AAction, TQXUpdateRowOptions) {
    const String name = ADs->FieldByName(u"NAME")->GetAsString();
    calls.push_back(u"record " + GetEnumName(ARequest) + u" " + name);
    // Applying a row in the handler skips its SQL.
    if (name == u"skipped-by-handler") AAction = EA::eaApplied;
    else AAction = EA::eaDefault;
  };
  a.DataSet.OnUpdateError = [&](TDataSet*, EQXException*, TQXDatSRow*, AR ARequest, EA& AAction) {
    calls.push_back(u"error " + GetEnumName(ARequest));
    AAction = EA::eaFail;
  };
  a.DataSet.OnReconcileError = [&](TQXDataSet*, EQXException* AError, TQXDatSRowState, RA& AAction) {
    calls.push_back(u"reconcile " + String(AError ? u"with error" : u"without error"));
    AAction = RA::raCorrect;  // keep the change and let the application fix it
  };
  const int errors = a.DataSet.ApplyUpdates(-1);
  EXPECT_EQ(errors, 1);
  // Changed and deleted rows go through lock, post and unlock; the failed row's error comes
  // between its post and its unlock, the reconcile after the walk.
  EXPECT_EQ(calls, (std::vector<String>{u"record arLock n2", u"record arUpdate n2", u"error arUpdate",
                                        u"record arUnlock n2", u"record arLock skipped-by-handler",
                                        u"record arUpdate skipped-by-handler", u"record arUnlock skipped-by-handler",
                                        u"record arLock n3", u"record arDelete n3", u"record arUnlock n3",
                                        u"record arInsert appended", u"reconcile with error"}));
  EXPECT_EQ(Count(u"NAME = 'appended'"), u"1");
  EXPECT_EQ(Count(u"ID = 3"), u"0");
  EXPECT_EQ(Count(u"NAME = 'skipped-by-handler'"), u"0") << "the handler applied it: no SQL ran";
  EXPECT_EQ(a.DataSet.ChangeCount(), 1) << "only the failed row stays changed";

  // Fixed and applied again.
  a.DataSet.First();
  a.DataSet.Edit();
  a.F(u"NAME")->SetAsString(u"fixed");
  a.DataSet.Post();
  EXPECT_EQ(a.DataSet.ApplyUpdates(-1), 0);
  EXPECT_EQ(Value(*FConn, u"SELECT NAME FROM T WHERE ID = 1"), u"fixed");
  EXPECT_FALSE(a.DataSet.UpdatesPending());

  // A retry chosen in OnUpdateError posts the row again.
  a.DataSet.Edit();
  a.F(u"NAME")->SetAsString(u"n2");
  a.DataSet.Post();
  int tries = 0;
  a.DataSet.OnUpdateError = [&](TDataSet*, EQXException*, TQXDatSRow*, AR, EA& AAction) {
    // The conflict is removed in the database, and the row tried again.
    ++tries;
    RunSQL(*FConn, u"UPDATE T SET NAME = 'n2-old' WHERE ID = 2");
    AAction = EA::eaRetry;
  };
  EXPECT_EQ(a.DataSet.ApplyUpdates(-1), 0);
  EXPECT_EQ(tries, 1);
  EXPECT_EQ(Value(*FConn, u"SELECT NAME FROM T WHERE ID = 1"), u"n2");
  EXPECT_FALSE(a.DataSet.UpdatesPending()) << "the row that posted on its retry is not left with the error";
}

// What OnUpdateError chooses for a row that failed: skipped it is no error of the apply, failed it
// is; either way the row keeps its change, and the rows after it post.
TEST_F(CompAdaptedSQLite, OnUpdateErrorSkipsOrFailsTheRow) {
  for (const EA choice : {EA::eaSkip, EA::eaFail}) {
    SCOPED_TRACE(StringToUtf8(GetEnumName(choice)));
    RunSQL(*FConn, u"DELETE FROM U");
    TAdapted a(FConn.get(), u"SELECT ID, CODE FROM U ORDER BY ID");
    a.DataSet.SetCachedUpdates(true);
    a.DataSet.Open();
    for (const char16_t* code : {u"x", u"x", u"y"}) {
      a.DataSet.Append();
      a.F(u"CODE")->SetAsString(code);
      a.DataSet.Post();
    }
    a.DataSet.OnUpdateError = [&](TDataSet*, EQXException*, TQXDatSRow*, AR, EA& AAction) { AAction = choice; };
    EXPECT_EQ(a.DataSet.ApplyUpdates(-1), choice == EA::eaFail ? 1 : 0);
    EXPECT_EQ(Value(*FConn, u"SELECT group_concat(CODE, ',') FROM (SELECT CODE FROM U ORDER BY CODE)"), u"x,y");
    EXPECT_EQ(a.DataSet.ChangeCount(), 1) << "the failed row keeps its change";
  }
}

TEST_F(CompAdaptedSQLite, AnErrorLimitLeavesTheChangesAfterItUnaccepted) {
  TAdapted a(FConn.get(), u"SELECT ID, NAME FROM T ORDER BY ID");
  a.DataSet.SetCachedUpdates(true);
  a.DataSet.Open();
  a.DataSet.Edit();
  a.F(u"NAME")->SetAsString(u"n2");  // fails
  a.DataSet.Post();
  a.DataSet.Next();
  a.DataSet.Edit();
  a.F(u"NAME")->SetAsString(u"not-reached");
  a.DataSet.Post();
  EXPECT_EQ(a.DataSet.ApplyUpdates(0), 1);
  EXPECT_EQ(Count(u"NAME = 'not-reached'"), u"0");
  EXPECT_EQ(a.DataSet.ChangeCount(), 2) << "the change the walk never reached is still to be applied";
  // Reconciled through the adapter without a handler deciding, the failed row is not merged.
  EXPECT_FALSE(a.Adapter.Reconcile());
  EXPECT_EQ(a.DataSet.ChangeCount(), 2);
  a.DataSet.First();
  EXPECT_NE(a.DataSet.RowError(), nullptr);
}

// The command of one slot is the application's; the others are generated. The adapter prepares
// the command it is handed, which must stay the component's.
TEST_F(CompAdaptedSQLite, AnOwnCommandServesOneSlotBesideGeneratedOnes) {
  TAdapted a(FConn.get(), u"SELECT ID, NAME FROM T ORDER BY ID");
  TQXCommand update;
  update.SetConnection(FConn.get());
  update.SetCommandText(u"UPDATE T SET NAME = :NEW_NAME || '!' WHERE ID = :OLD_ID", false);
  a.Adapter.SetUpdateCommand(&update);
  EXPECT_EQ(update.GetTableAdapter(), &a.Adapter);
  a.DataSet.SetCachedUpdates(true);
  a.DataSet.Open();
  for (int round = 1; round <= 2; ++round) {
    a.DataSet.Edit();
    a.F(u"NAME")->SetAsString(u"own" + IntToStr(round));
    a.DataSet.Post();
    a.DataSet.Append();
    a.F(u"NAME")->SetAsString(u"generated" + IntToStr(round));
    a.DataSet.Post();
    EXPECT_EQ(a.DataSet.ApplyUpdates(-1), 0) << round;
    EXPECT_EQ(Value(*FConn, u"SELECT NAME FROM T WHERE ID = 1"), u"own" + IntToStr(round) + u"!")
        << "the update ran the application's text";
    EXPECT_EQ(Count(u"NAME = 'generated" + IntToStr(round) + u"'"), u"1") << "the insert was generated";
    EXPECT_NE(update.GetCommandIntf(), nullptr) << "the component keeps its physical command";
    a.DataSet.First();
  }
  a.Adapter.SetUpdateCommand(nullptr);
  EXPECT_EQ(update.GetTableAdapter(), nullptr);
}

TEST_F(CompAdaptedSQLite, AnAdapterServesOneDataSet) {
  TAdapted a(FConn.get(), u"SELECT ID, NAME FROM T");
  TQXAdaptedDataSet other;
  EXPECT_EQ(Code([&] { other.SetAdapter(&a.Adapter); }), 515);
  EXPECT_EQ(other.GetAdapter(), nullptr);
  EXPECT_EQ(a.Adapter.GetAdaptedDataSet(), &a.DataSet);
}

TEST_F(CompAdaptedSQLite, ServerSideEditsChangeTheDatabaseNotTheLocalRows) {
  TAdapted a(FConn.get(), u"SELECT ID, NAME FROM T ORDER BY ID");
  a.DataSet.Open();
  // The values assigned to the edit row name the row and give its new values.
  a.DataSet.ServerEdit();
  a.F(u"ID")->SetAsInteger(5);
  a.F(u"NAME")->SetAsString(u"server");
  a.DataSet.ServerPerform();
  EXPECT_EQ(Value(*FConn, u"SELECT NAME FROM T WHERE ID = 5"), u"server");
  EXPECT_EQ(a.DataSet.GetServerEditRequest(), AR::arNone);
  a.DataSet.Locate(u"ID", Variant(5), {});
  EXPECT_EQ(a.F(u"NAME")->GetAsString(), u"n5") << "the local row is as fetched";
  a.DataSet.First();

  a.DataSet.ServerDelete();
  a.F(u"ID")->SetAsInteger(6);
  a.DataSet.ServerPerform();
  EXPECT_EQ(Count(u"ID = 6"), u"0");

  a.DataSet.ServerAppend();
  a.F(u"NAME")->SetAsString(u"appended on server");
  a.DataSet.ServerPerform();
  EXPECT_EQ(Count(u"NAME = 'appended on server'"), u"1");
  EXPECT_EQ(a.DataSet.GetRecordCount(), 25) << "the local rows are as fetched";
  EXPECT_EQ(a.F(u"NAME")->GetAsString(), u"n1") << "field access is the current record again";
  EXPECT_FALSE(a.DataSet.UpdatesPending());

  a.DataSet.ServerDelete();
  a.F(u"ID")->SetAsInteger(7);
  a.DataSet.ServerCancel();
  EXPECT_EQ(Count(u"ID = 7"), u"1") << "a cancelled edit changes nothing";
  EXPECT_EQ(a.DataSet.GetServerEditRequest(), AR::arNone);

  a.DataSet.ServerDeleteAll();
  EXPECT_EQ(Count(u"1 = 1"), u"0");
  EXPECT_EQ(a.DataSet.GetRecordCount(), 25);

  for (const auto& call : std::vector<std::function<void()>>{[&] { a.DataSet.ServerSetKey(); },
                                                              [&] { a.DataSet.ServerGotoKey(); }}) {
    try {
      call();
      ADD_FAILURE() << "must raise";
    } catch (const Exception& e) {
      EXPECT_EQ(e.GetMessage(), u"Not implemented");
    }
  }
}

// The adapter calls the update events only while one is set; an event set after opening (and
// after rows were posted without one) decides the next rows, and once cleared the adapter posts
// them again. An applied row is the event's: no statement reaches the database.
TEST_F(CompAdaptedSQLite, UpdateEventsSetAfterOpeningDecideTheNextRows) {
  TAdapted a(FConn.get(), u"SELECT ID, NAME FROM T ORDER BY ID");
  a.DataSet.Open();
  std::vector<AR> calls;
  const auto applied = [&calls](AR ARequest, EA& AAction) {
    calls.push_back(ARequest);
    AAction = EA::eaApplied;
  };
  struct TCase {
    const char* Name;
    std::function<void()> Set, Clear;
  };
  const TCase cases[] = {
      {"the dataset's event",
       [&] { a.DataSet.OnUpdateRecord = [&](TDataSet*, AR R, EA& E, TQXUpdateRowOptions) { applied(R, E); }; },
       [&] { a.DataSet.OnUpdateRecord = nullptr; }},
      {"the adapter's event",
       [&] { a.Adapter.OnUpdateRow = [&](TObject*, TQXDatSRow*, AR R, TQXUpdateRowOptions, EA& E) { applied(R, E); }; },
       [&] { a.Adapter.OnUpdateRow = nullptr; }},
  };
  int n = 0;
  const auto post = [&](bool AServer) {
    const String name = u"row" + IntToStr(++n);
    if (AServer) {
      a.DataSet.ServerAppend();
      a.F(u"NAME")->SetAsString(name);
      a.DataSet.ServerPerform();
    } else {
      a.DataSet.Append();
      a.F(u"NAME")->SetAsString(name);
      a.DataSet.Post();
    }
    return Count(u"NAME = '" + name + u"'");
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    for (bool server : {true, false}) {
      calls.clear();
      EXPECT_EQ(post(server), u"1") << "without an event the adapter posts";
      c.Set();
      EXPECT_EQ(post(server), u"0") << "the event applied the row";
      EXPECT_EQ(calls, std::vector<AR>{AR::arInsert});
      c.Clear();
      EXPECT_EQ(post(server), u"1");
      EXPECT_EQ(calls.size(), 1u);
    }
  }
}

TEST_F(CompAdaptedSQLite, NextRecordSetAndGetResultsWalkAMultiCommandText) {
  TAdapted a(FConn.get(), u"SELECT ID FROM T WHERE ID <= 2; SELECT NAME FROM T WHERE ID = 3");
  a.DataSet.Open();
  EXPECT_NE(a.DataSet.FindField(u"ID"), nullptr);
  EXPECT_EQ(a.DataSet.GetRecordCount(), 2);
  a.DataSet.NextRecordSet();
  ASSERT_TRUE(a.DataSet.GetActive());
  EXPECT_EQ(a.F(u"NAME")->GetAsString(), u"n3");
  a.DataSet.NextRecordSet();
  EXPECT_FALSE(a.DataSet.GetActive()) << "past the last result set the dataset stays closed";

  a.DataSet.Open();
  a.DataSet.GetResults();
  EXPECT_FALSE(a.DataSet.GetActive());

  // Closed while on a later result set, the next open runs the text from its start.
  a.DataSet.Open();
  a.DataSet.NextRecordSet();
  ASSERT_TRUE(a.DataSet.GetActive());
  a.DataSet.Close();
  a.DataSet.Open();
  EXPECT_NE(a.DataSet.FindField(u"ID"), nullptr);
  EXPECT_EQ(a.DataSet.GetRecordCount(), 2);
}

TEST_F(CompAdaptedSQLite, TheProviderInterfaceAnswersFromTheCommandAndConnection) {
  TAdapted a(FConn.get(), u"SELECT ID, NAME FROM T");
  EXPECT_TRUE(a.DataSet.PSIsSQLBased());
  EXPECT_EQ(a.DataSet.PSGetQuoteChar(), u"\"");
  EXPECT_EQ(a.DataSet.PSGetCommandType(), TPSCommandType::ctSelect);
  a.DataSet.PSSetCommandText(u"DELETE FROM T WHERE ID = 0");
  EXPECT_EQ(a.DataSet.PSGetCommandType(), TPSCommandType::ctDelete);
  EXPECT_FALSE(a.DataSet.PSInTransaction());
  a.DataSet.PSStartTransaction();
  EXPECT_TRUE(a.DataSet.PSInTransaction());
  a.DataSet.PSEndTransaction(false);
  EXPECT_FALSE(a.DataSet.PSInTransaction());
  // Parameters both ways through the host's list.
  a.DataSet.PSSetCommandText(u"SELECT ID, NAME FROM T WHERE ID = :ID");
  a.Select.ParamByName(u"ID")->SetAsInteger(4);
  TParams* params = a.DataSet.PSGetParams();
  ASSERT_NE(params, nullptr);
  ASSERT_EQ(params->GetCount(), 1);
  EXPECT_EQ(params->GetItems(0)->GetName(), u"ID");
  EXPECT_EQ(params->GetItems(0)->GetValue().AsInteger(), 4);
  a.DataSet.Open();
  TParams given;
  given.CreateParam(TFieldType::ftInteger, u"ID", TParamType::ptInput)->SetValue(Variant(7));
  a.DataSet.PSSetParams(&given);
  EXPECT_FALSE(a.DataSet.GetActive()) << "new parameters close the dataset";
  a.DataSet.Open();
  EXPECT_EQ(a.F(u"NAME")->GetAsString(), u"n7");
  a.DataSet.Close();
  TQXAdaptedDataSet bare;
  EXPECT_EQ(bare.PSGetParams(), nullptr);
  EXPECT_FALSE(bare.PSIsSQLBased());
  EXPECT_EQ(bare.PSGetCommandText(), u"");
  EXPECT_EQ(bare.PSGetCommandType(), TPSCommandType::ctUnknown);
}

}  // namespace QuonixTest

namespace QuonixTest {

TEST_F(CompAdaptedSQLite, ASchemaAdapterAppliesTwoDataSetsInOneWalk) {
  TQXSchemaAdapter schema;
  TQXTransaction tx;
  tx.SetConnection(FConn.get());
  TAdapted t(FConn.get(), u"SELECT ID, NAME FROM T ORDER BY ID");
  TAdapted u(FConn.get(), u"SELECT ID, CODE FROM U ORDER BY ID");
  for (TAdapted* a : {&t, &u}) {
    a->Adapter.SetSchemaAdapter(&schema);
    a->Adapter.SetUpdateTransaction(&tx);
    a->DataSet.SetCachedUpdates(true);
    a->DataSet.Open();
  }
  EXPECT_EQ(schema.GetCount(), 2);
  EXPECT_EQ(t.DataSet.GetTable()->GetManager(), schema.GetDatSManager()) << "the tables share the schema's manager";
  EXPECT_EQ(u.DataSet.GetTable()->GetManager(), schema.GetDatSManager());

  t.DataSet.Edit();
  t.F(u"NAME")->SetAsString(u"schema");
  t.DataSet.Post();
  for (const char16_t* code : {u"a", u"b", u"a"}) {  // the second "a" fails
    u.DataSet.Append();
    u.F(u"CODE")->SetAsString(code);
    u.DataSet.Post();
  }
  int before = 0, after = 0;
  schema.BeforeApplyUpdate = [&](TObject*) { ++before; };
  schema.AfterApplyUpdate = [&](TObject*) { ++after; };
  EXPECT_EQ(schema.ApplyUpdates(-1), 1);
  EXPECT_EQ(before + after, 2);
  EXPECT_EQ(Value(*FConn, u"SELECT NAME FROM T WHERE ID = 1"), u"schema");
  EXPECT_EQ(Value(*FConn, u"SELECT count(*) FROM U"), u"2") << "the rows that did not fail posted";
  EXPECT_FALSE(tx.GetActive()) << "the posting transaction ended";
  EXPECT_TRUE(u.DataSet.UpdatesPending()) << "the failed row is not taken as posted";
  // Without a reconcile handler the failed row keeps its change and its error.
  TQXDatSTableRowList* localRows = u.DataSet.GetTable()->GetRows();
  ASSERT_EQ(localRows->GetCount(), 3);
  TQXDatSRow* failed = localRows->GetItemsI(2);
  EXPECT_NE(failed->GetRowError(), nullptr);
  EXPECT_EQ(failed->GetRowState(), TQXDatSRowState::rsInserted);

  // The rows live in the schema's manager: the dataset does not leave it while it shows them.
  const int rows = u.DataSet.GetRecordCount();
  EXPECT_EQ(Code([&] { u.Adapter.SetSchemaAdapter(nullptr); }), 523);
  EXPECT_EQ(u.Adapter.GetSchemaAdapter(), &schema);
  EXPECT_EQ(u.DataSet.GetRecordCount(), rows);
  EXPECT_EQ(Code([&] { u.DataSet.SetDatSManager(nullptr); }), 523);
  EXPECT_EQ(u.DataSet.GetRecordCount(), rows);

  u.DataSet.Close();
  u.Adapter.SetSchemaAdapter(nullptr);
  EXPECT_EQ(schema.GetCount(), 1);
  EXPECT_TRUE(u.Adapter.GetTableAdapterOwned());
  u.DataSet.SetCachedUpdates(false);
  u.DataSet.Open();
  EXPECT_EQ(u.DataSet.GetRecordCount(), 2) << "stand-alone again, it reads the database";
  EXPECT_NE(u.DataSet.GetTable()->GetManager(), schema.GetDatSManager());
}

// After a walk in which one row failed, datasets that take applied changes at once hold only the
// failed row as a change: the next walk, once it is mended, posts it alone and nothing twice.
TEST_F(CompAdaptedSQLite, ASchemaWalkTakesWhatPostedAsPosted) {
  RunSQL(*FConn, u"CREATE TABLE W (ID INTEGER PRIMARY KEY, V VARCHAR(10))");
  TQXSchemaAdapter schema;
  TAdapted w(FConn.get(), u"SELECT ID, V FROM W ORDER BY ID");
  TAdapted u(FConn.get(), u"SELECT ID, CODE FROM U ORDER BY ID");
  for (TAdapted* a : {&w, &u}) {
    a->Adapter.SetSchemaAdapter(&schema);
    a->DataSet.SetCachedUpdates(true);
    a->DataSet.SetAutoCommitUpdates(true);
    a->DataSet.Open();
  }
  w.DataSet.Append();
  w.F(u"V")->SetAsString(u"once");
  w.DataSet.Post();
  for (const char16_t* code : {u"a", u"a"}) {
    u.DataSet.Append();
    u.F(u"CODE")->SetAsString(code);
    u.DataSet.Post();
  }
  EXPECT_EQ(schema.ApplyUpdates(-1), 1);
  EXPECT_FALSE(w.DataSet.UpdatesPending()) << "the posted row is no change any more";
  EXPECT_TRUE(u.DataSet.UpdatesPending()) << "the failed one still is";
  u.DataSet.Last();
  u.DataSet.Edit();
  u.F(u"CODE")->SetAsString(u"b");
  u.DataSet.Post();
  EXPECT_EQ(schema.ApplyUpdates(-1), 0);
  EXPECT_EQ(Value(*FConn, u"SELECT count(*) FROM W WHERE V = 'once'"), u"1") << "posted once, not again";
  EXPECT_EQ(Value(*FConn, u"SELECT group_concat(CODE) FROM (SELECT CODE FROM U ORDER BY CODE)"), u"a,b");
  EXPECT_FALSE(u.DataSet.UpdatesPending());
}

// The schema's manager holds the changes of every table in it. Closing the one dataset open on
// it lets that dataset's table go and nothing else: a table the program fills and edits through
// its adapter alone keeps its rows and changes for the schema's walk.
TEST_F(CompAdaptedSQLite, ClosingTheOnlyDataSetOfASchemaLeavesItsOtherTables) {
  TQXSchemaAdapter schema;
  TQXCommand select;
  select.SetConnection(FConn.get());
  select.SetCommandText(u"SELECT ID, NAME FROM T ORDER BY ID", false);
  TQXTableAdapter bare;
  bare.SetSelectCommand(&select);
  bare.SetSchemaAdapter(&schema);
  bare.Define();
  bare.Fetch(true);
  TQXDatSTable* kept = bare.GetDatSTable();
  ASSERT_NE(kept, nullptr);
  ASSERT_EQ(kept->GetRows()->GetCount(), 25);
  TQXDatSRow* first = kept->GetRows()->GetItemsI(0);
  first->BeginEdit();
  first->SetData(1, Variant(u"kept"));
  first->EndEdit();

  TAdapted u(FConn.get(), u"SELECT ID, CODE FROM U ORDER BY ID");
  u.Adapter.SetSchemaAdapter(&schema);
  u.DataSet.SetCachedUpdates(true);
  for (int round = 0; round < 2; ++round) {  // closed once more after the dataset's own table went
    SCOPED_TRACE(round);
    u.DataSet.Open();
    u.DataSet.Close();
    ASSERT_EQ(bare.GetDatSTable(), kept);
    EXPECT_EQ(kept->GetRows()->GetCount(), 25);
    EXPECT_EQ(kept->GetRows()->GetItemsI(0)->GetRowState(), TQXDatSRowState::rsModified);
  }
  EXPECT_EQ(schema.ApplyUpdates(-1), 0);
  EXPECT_EQ(Value(*FConn, u"SELECT NAME FROM T WHERE ID = 1"), u"kept");
}

// A schema adapter or a table adapter freed under an open dataset closes it instead of leaving
// it on rows that are going.
TEST_F(CompAdaptedSQLite, AdaptersFreedUnderAnOpenDataSetCloseIt) {
  for (const bool freeSchema : {true, false}) {
    auto schema = std::make_unique<TQXSchemaAdapter>();
    auto select = std::make_unique<TQXCommand>();
    select->SetConnection(FConn.get());
    select->SetCommandText(u"SELECT ID, NAME FROM T", false);
    auto adapter = std::make_unique<TQXTableAdapter>();
    adapter->SetSelectCommand(select.get());
    adapter->SetSchemaAdapter(schema.get());
    TQXAdaptedDataSet ds;
    ds.SetAdapter(adapter.get());
    ds.Open();
    ASSERT_EQ(ds.GetRecordCount(), 25);
    if (freeSchema) {
      schema.reset();
      EXPECT_EQ(adapter->GetSchemaAdapter(), nullptr);
      EXPECT_EQ(ds.GetAdapter(), adapter.get());
    } else {
      adapter.reset();
      EXPECT_EQ(ds.GetAdapter(), nullptr);
    }
    EXPECT_FALSE(ds.GetActive());
  }
}

TEST_F(CompAdaptedSQLite, TwoAdaptersOfASchemaNamingOneSourceShareItsAdapter) {
  TQXSchemaAdapter schema;
  TQXTableAdapter first, second;
  first.SetSchemaAdapter(&schema);
  second.SetSchemaAdapter(&schema);
  first.SetSourceRecordSetName(u"T");
  second.SetSourceRecordSetName(u"T");
  EXPECT_EQ(first.GetTableAdapterIntf(), second.GetTableAdapterIntf());
  EXPECT_TRUE(first.GetTableAdapterOwned());
  EXPECT_FALSE(second.GetTableAdapterOwned());
  IQXDAptTableAdapter* shared = second.GetTableAdapterIntf();
  second.SetSchemaAdapter(nullptr);
  EXPECT_NE(second.GetTableAdapterIntf(), shared) << "leaving the schema gives a fresh adapter";
  EXPECT_EQ(second.GetSourceRecordSetName(), u"");
  EXPECT_EQ(first.GetTableAdapterIntf(), shared);
}

TEST_F(CompAdaptedSQLite, TheConnectionAppliesSeveralDataSetsInOneTransaction) {
  TAdapted t(FConn.get(), u"SELECT ID, NAME FROM T ORDER BY ID");
  TAdapted u(FConn.get(), u"SELECT ID, CODE FROM U ORDER BY ID");
  for (TAdapted* a : {&t, &u}) {
    a->DataSet.SetCachedUpdates(true);
    a->DataSet.Open();
  }
  int commits = 0;
  FConn->AfterCommit = [&](TObject*) { ++commits; };
  t.DataSet.Edit();
  t.F(u"NAME")->SetAsString(u"both");
  t.DataSet.Post();
  u.DataSet.Append();
  u.F(u"CODE")->SetAsString(u"x");
  u.DataSet.Post();
  FConn->ApplyUpdates({&t.DataSet, &u.DataSet});
  EXPECT_EQ(commits, 1);
  EXPECT_EQ(Value(*FConn, u"SELECT NAME FROM T WHERE ID = 1"), u"both");
  EXPECT_EQ(Value(*FConn, u"SELECT CODE FROM U"), u"x");
  EXPECT_FALSE(t.DataSet.UpdatesPending());
  EXPECT_FALSE(u.DataSet.UpdatesPending());

  // One failing row: everything rolled back, both journals as they were, the error raised.
  t.DataSet.Edit();
  t.F(u"NAME")->SetAsString(u"rolled back");
  t.DataSet.Post();
  u.DataSet.Append();
  u.F(u"CODE")->SetAsString(u"x");  // unique
  u.DataSet.Post();
  EXPECT_EQ(Code([&] { FConn->ApplyUpdates({&t.DataSet, &u.DataSet}); }), 525);
  EXPECT_EQ(commits, 1);
  EXPECT_FALSE(FConn->GetInTransaction());
  EXPECT_EQ(Value(*FConn, u"SELECT NAME FROM T WHERE ID = 1"), u"both");
  EXPECT_EQ(t.DataSet.ChangeCount(), 1);
  EXPECT_EQ(u.DataSet.ChangeCount(), 1);
  u.DataSet.Last();
  EXPECT_NE(u.DataSet.RowError(), nullptr);

  // A dataset of another connection.
  auto other = Connect();
  TAdapted o(other.get(), u"SELECT ID, NAME FROM T");
  o.DataSet.SetCachedUpdates(true);
  o.DataSet.Open();
  EXPECT_EQ(Code([&] { FConn->ApplyUpdates({&o.DataSet}); }), 516);
  EXPECT_FALSE(FConn->GetInTransaction());
}

}  // namespace QuonixTest
