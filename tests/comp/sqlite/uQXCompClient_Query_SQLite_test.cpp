// The query and the meta-info query over a real SQLite file: parameters and macros, opening and
// executing with text, values and types, the connection a client while the query is open, a
// master query driving a parameterised detail, the total count by count statement, the
// provider's statements, the transaction and connection walks, catalog answers, posting through
// an update object.
#include <gtest/gtest.h>

#include "RtlDBSource.h"
#include "uQXCompClient_SQLite_fixture.h"
#include "../../drivers/uQXTestCode_fixture.h"

namespace QuonixTest {
namespace {

class CompQuerySQLite : public CompSQLite {
 protected:
  void SetUp() override {
    CompSQLite::SetUp();
    FConn = Connect(u"Q");
    FConn->GetResourceOptions()->SetSilentMode(true);
    RunSQL(*FConn, u"CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME VARCHAR(20), PRICE REAL)");
    RunSQL(*FConn, u"CREATE TABLE U (ID INTEGER PRIMARY KEY, NAME VARCHAR(20))");
    for (int i = 1; i <= 25; ++i)
      RunSQL(*FConn, u"INSERT INTO T VALUES (" + IntToStr(i) + u", 'n" + IntToStr(i) + u"', " + IntToStr(i) + u".5)");
    RunSQL(*FConn, u"INSERT INTO U VALUES (1, 'u1')");
  }
  void TearDown() override {
    FConn.reset();
    CompSQLite::TearDown();
  }
  String Count(const String& ATable) { return Value(*FConn, u"SELECT count(*) FROM " + ATable); }
  // The IDs of the rows the dataset shows, as "1,2,3".
  static String Ids(TDataSet& ADataSet) {
    String ids;
    ADataSet.First();
    for (; !ADataSet.GetEOF(); ADataSet.Next())
      ids += (ids.empty() ? u"" : u",") + ADataSet.FieldByName(u"ID")->GetAsString();
    return ids;
  }

  std::unique_ptr<TQXConnection> FConn;
};

}  // namespace

TEST_F(CompQuerySQLite, ParametersAndMacrosShapeWhatOpens) {
  TQXQuery q;
  q.SetConnection(FConn.get());
  q.GetSQL()->SetText(u"SELECT ID, NAME FROM &TAB WHERE ID > :MIN ORDER BY ID");
  ASSERT_NE(q.FindParam(u"MIN"), nullptr) << "the text made its parameter";
  ASSERT_EQ(q.GetMacroCount(), 1);
  q.MacroByName(u"TAB")->SetData(Variant(u"T"), TQXMacroDataType::mdRaw);
  q.ParamByName(u"MIN")->SetAsInteger(22);
  q.Open();
  EXPECT_EQ(Ids(q), u"23,24,25");
  EXPECT_TRUE(q.GetPrepared());

  // A new macro value is another statement: the query is closed and prepared again.
  q.MacroByName(u"TAB")->SetData(Variant(u"U"), TQXMacroDataType::mdRaw);
  EXPECT_FALSE(q.GetActive());
  q.ParamByName(u"MIN")->SetAsInteger(0);
  q.Open();
  EXPECT_EQ(q.FieldByName(u"NAME")->GetAsString(), u"u1");
  EXPECT_EQ(Ids(q), u"1");
}

// Open and ExecSQL with a text, values and types: the values go to the parameters by index, by
// name or bound by number; more values than parameters are refused (522) before anything
// changes.
TEST_F(CompQuerySQLite, OpenAndExecSQLTakeTextValuesAndTypes) {
  struct Case {
    const char* What;
    TQXParamBindMode Mode;
    const char16_t* SQL;
    TQXVariantArray Values;
    const char16_t* Ids;
  };
  const Case cases[] = {
      {"by name", TQXParamBindMode::pbByName, u"SELECT ID FROM T WHERE ID = :A OR NAME = :B ORDER BY ID",
       {Variant(2), Variant(u"n5")}, u"2,5"},
      {"one name twice", TQXParamBindMode::pbByName, u"SELECT ID FROM T WHERE ID = :A OR ID = :A + 1 ORDER BY ID",
       {Variant(7)}, u"7,8"},
      {"by number", TQXParamBindMode::pbByNumber, u"SELECT ID FROM T WHERE ID = :X OR NAME = :Y ORDER BY ID",
       {Variant(3), Variant(u"n4")}, u"3,4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TQXQuery q;
    q.SetConnection(FConn.get());
    q.SetParamBindMode(c.Mode);
    q.Open(c.SQL, c.Values);
    EXPECT_EQ(Ids(q), c.Ids);
    if (c.Mode == TQXParamBindMode::pbByNumber) {
      EXPECT_EQ(q.GetCommand()->GetParams()->GetItems(0)->GetPosition(), 1);
      EXPECT_EQ(q.GetCommand()->GetParams()->GetItems(1)->GetPosition(), 2);
    }
  }

  TQXQuery q;
  q.SetConnection(FConn.get());
  EXPECT_EQ(q.ExecSQL(u"INSERT INTO U VALUES (:ID, :NAME)", {Variant(u"10"), Variant(20)},
                      {TFieldType::ftInteger, TFieldType::ftString}),
            1);
  EXPECT_EQ(q.ParamByName(u"ID")->GetDataType(), TFieldType::ftInteger) << "the given type";
  EXPECT_EQ(Value(*FConn, u"SELECT typeof(ID) || ':' || NAME FROM U WHERE ID = 10"), u"integer:20");
  EXPECT_EQ(q.ExecSQL(u"UPDATE T SET PRICE = 0 WHERE ID <= :N", {Variant(4)}), 4) << "rows affected";

  q.Open(u"SELECT ID FROM T WHERE ID = :A", {Variant(1)});
  EXPECT_EQ(QXCode([&] { q.Open(u"SELECT ID FROM T WHERE ID = :A", {Variant(1), Variant(2)}); }), 522);
  EXPECT_EQ(QXCode([&] { q.ExecSQL(u"DELETE FROM T WHERE ID = :A", {Variant(1), Variant(2)}); }), 522);
  EXPECT_TRUE(q.GetActive()) << "refused before anything changed";
  EXPECT_EQ(Ids(q), u"1");
  EXPECT_EQ(Count(u"T"), u"25");
}

// While open, a query is a client of its connection component: the connection opens for it, sees
// it in its dataset list (which AbortJob and the release walks use), and once nothing uses it any
// more closes without KeepConnection. A query bound by name alone uses a temporary connection
// of the saved definition and gives back every reference it took.
TEST_F(CompQuerySQLite, TheConnectionOpensOnDemandAndClosesAfterItsLastClient) {
  FConn->Close();
  FConn->GetTopResourceOptions()->SetKeepConnection(false);
  TQXQuery q;
  q.SetConnection(FConn.get());
  q.GetSQL()->SetText(u"SELECT ID FROM T");
  q.Open();
  EXPECT_TRUE(FConn->GetConnected());
  ASSERT_EQ(FConn->GetDataSetCount(), 1);
  EXPECT_EQ(FConn->GetDataSets(0), &q);
  q.Close();
  EXPECT_EQ(FConn->GetDataSetCount(), 0) << "a closed query is no client";
  q.Open();
  q.Disconnect();
  EXPECT_FALSE(q.GetPrepared());
  EXPECT_FALSE(FConn->GetConnected()) << "the last client went";

  // A failing open leaves no client behind.
  q.GetSQL()->SetText(u"SELECT * FROM NOWHERE");
  EXPECT_ANY_THROW(q.Open());
  EXPECT_EQ(FConn->GetDataSetCount(), 0);
  EXPECT_FALSE(FConn->GetConnected());

  SaveDefinition(u"QDef", {});
  TQXQuery named;
  named.SetConnectionName(u"QDef");
  named.GetSQL()->SetText(u"SELECT ID FROM T WHERE ID < 3");
  named.Open();
  TQXCustomConnection* temporary = FManager->FindConnection(u"QDef");
  ASSERT_NE(temporary, nullptr);
  EXPECT_TRUE(temporary->GetTemporary());
  EXPECT_EQ(Ids(named), u"1,2");
  EXPECT_GT(temporary->GetRefCount(), 0);
  named.Disconnect();
  EXPECT_EQ(temporary->GetRefCount(), 0) << "every reference given back";
}

TEST_F(CompQuerySQLite, AMasterQueryDrivesAParameterisedDetail) {
  RunSQL(*FConn, u"CREATE TABLE D (ID INTEGER PRIMARY KEY, MID INTEGER)");
  for (int i = 1; i <= 6; ++i) RunSQL(*FConn, u"INSERT INTO D VALUES (" + IntToStr(i) + u", " + IntToStr((i + 1) / 2) + u")");
  TQXQuery master, detail;
  master.SetConnection(FConn.get());
  master.GetSQL()->SetText(u"SELECT ID FROM T WHERE ID <= 4 ORDER BY ID");
  TDataSource source;
  source.SetDataSet(&master);
  detail.SetConnection(FConn.get());
  detail.GetSQL()->SetText(u"SELECT ID, MID FROM D WHERE MID = :ID ORDER BY ID");
  detail.SetDataSource(&source);
  EXPECT_EQ(detail.GetMasterSource(), &source);
  master.Open();
  detail.Open();
  EXPECT_EQ(Ids(detail), u"1,2");
  master.Next();
  EXPECT_EQ(Ids(detail), u"3,4");
  master.Next();
  EXPECT_EQ(Ids(detail), u"5,6");
  master.Next();
  EXPECT_EQ(Ids(detail), u"") << "no detail rows for master 4";
  master.First();
  EXPECT_EQ(Ids(detail), u"1,2");
}

// The total count of a query comes from the dialect's count statement over its text with the
// same parameter values, while only the first rowset was fetched. Under fmExactRecsMax the count
// is what the exact fetch shows: at most RecsMax.
TEST_F(CompQuerySQLite, TheTotalCountComesFromACountStatement) {
  struct Case {
    const char* What;
    TQXFetchMode Mode;
    int RecsMax;
    int Below;  // rows with ID < Below
    int Count;
  };
  const Case cases[] = {
      {"on demand", TQXFetchMode::fmOnDemand, -1, 26, 25},
      {"nothing", TQXFetchMode::fmOnDemand, -1, 1, 0},
      // An exact fetch shows exactly RecsMax rows (else raises), or a rowset without RecsMax.
      {"exact, at the limit", TQXFetchMode::fmExactRecsMax, 10, 11, 10},
      {"exact, a rowset without a limit", TQXFetchMode::fmExactRecsMax, 0, 6, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TQXQuery q;
    q.SetConnection(FConn.get());
    q.GetFetchOptions()->SetRecordCountMode(TQXRecordCountMode::cmTotal);
    q.GetFetchOptions()->SetRowsetSize(5);
    q.GetFetchOptions()->SetMode(c.Mode);
    q.GetFetchOptions()->SetRecsMax(c.RecsMax);
    q.Open(u"SELECT ID, NAME FROM T WHERE ID < :BELOW ORDER BY ID", {Variant(c.Below)});
    EXPECT_EQ(q.GetRecordCount(), c.Count);
    if (c.Mode == TQXFetchMode::fmOnDemand && c.Count > 5) {
      EXPECT_EQ(q.GetTable()->GetRows()->GetCount(), 5) << "counted, not fetched";
    }
  }
}

// The provider's statements run through a temporary query on the dataset's connection: executed
// for a count, or opened and handed to the caller, who frees it.
TEST_F(CompQuerySQLite, ProviderStatementsRunThroughATemporaryQuery) {
  TQXQuery q;
  q.SetConnection(FConn.get());
  q.GetSQL()->SetText(u"SELECT ID FROM T");
  TParams params;
  params.CreateParam(TFieldType::ftInteger, u"N", TParamType::ptInput)->SetValue(Variant(3));
  EXPECT_EQ(q.PSExecuteStatement(u"DELETE FROM T WHERE ID <= :N", &params), 3);
  EXPECT_EQ(Count(u"T"), u"22");

  TDataSet* result = nullptr;
  EXPECT_EQ(q.PSExecuteStatement(u"SELECT ID FROM T WHERE ID > :N ORDER BY ID", &params, &result), 22);
  ASSERT_NE(result, nullptr);
  std::unique_ptr<TDataSet> owned(result);
  EXPECT_TRUE(result->GetActive());
  EXPECT_EQ(result->FieldByName(u"ID")->GetAsInteger(), 4);
  EXPECT_EQ(q.PSExecuteStatement(u"DELETE FROM T WHERE ID = :N + 1", &params, static_cast<TDataSet**>(nullptr)), 1);

  // The reference form hands the query back either way: opened when a dataset came in.
  TDataSet* given = &q;
  EXPECT_EQ(q.PSExecuteStatement(u"SELECT ID FROM T WHERE ID > :N", &params, given), 21);
  std::unique_ptr<TDataSet> opened(given);
  ASSERT_NE(given, &q);
  EXPECT_TRUE(given->GetActive());
  TDataSet* none = nullptr;
  EXPECT_EQ(q.PSExecuteStatement(u"DELETE FROM T WHERE ID = :N + 2", &params, none), 1);
  std::unique_ptr<TDataSet> executed(none);
  ASSERT_NE(none, nullptr);
  EXPECT_FALSE(none->GetActive());
}

// A query with a transaction component of its own is released by that component when it lets
// its physical transaction go: all rows fetched, the cursor closed, the rows kept. The connection
// sends the walk to the queries without a transaction of their own, through the filter.
TEST_F(CompQuerySQLite, TransactionAndConnectionWalksReachTheirQueries) {
  TQXTransaction tx;
  tx.SetConnection(FConn.get());
  TQXQuery withTx, plain;
  for (TQXQuery* q : {&withTx, &plain}) {
    q->SetConnection(FConn.get());
    q->GetFetchOptions()->SetRowsetSize(5);
    q->GetSQL()->SetText(u"SELECT ID FROM T ORDER BY ID");
  }
  withTx.SetTransaction(&tx);
  EXPECT_EQ(tx.GetDataSetCount(), 1);
  withTx.Open();
  plain.Open();

  FConn->HandleDisconnectCommands([](TObject*) { return false; }, TQXPhysDisconnectMode::dmOffline);
  EXPECT_TRUE(plain.GetPrepared()) << "the filter kept it";
  FConn->HandleDisconnectCommands(nullptr, TQXPhysDisconnectMode::dmOffline);
  EXPECT_FALSE(plain.GetPrepared()) << "offline: the command went";
  EXPECT_TRUE(plain.GetActive());
  EXPECT_EQ(plain.GetRecordCount(), 25) << "with every row";
  EXPECT_TRUE(withTx.GetCommand()->GetActive()) << "its own transaction decides for it";

  tx.SetConnection(nullptr);
  EXPECT_FALSE(withTx.GetCommand()->GetActive()) << "released: the cursor closed";
  EXPECT_TRUE(withTx.GetActive());
  EXPECT_EQ(withTx.GetRecordCount(), 25);
}

TEST_F(CompQuerySQLite, AMetaInfoQueryShowsTheCatalog) {
  TQXMetaInfoQuery meta;
  meta.SetConnection(FConn.get());
  meta.Open();
  std::vector<String> tables;
  for (meta.First(); !meta.GetEOF(); meta.Next()) tables.push_back(meta.FieldByName(u"TABLE_NAME")->GetAsString());
  EXPECT_EQ(tables, (std::vector<String>{u"T", u"U"}));
  EXPECT_FALSE(meta.GetCanModify()) << "browse only";
  meta.Close();

  meta.SetMetaInfoKind(TQXPhysMetaInfoKind::mkTableFields);
  meta.SetObjectName(u"T");
  meta.Open();
  std::vector<String> columns;
  for (meta.First(); !meta.GetEOF(); meta.Next()) columns.push_back(meta.FieldByName(u"COLUMN_NAME")->GetAsString());
  EXPECT_EQ(columns, (std::vector<String>{u"ID", u"NAME", u"PRICE"}));
  meta.Close();
  meta.SetWildcard(u"N%");
  meta.Open();
  EXPECT_EQ(meta.GetRecordCount(), 1);
  EXPECT_EQ(meta.FieldByName(u"COLUMN_NAME")->GetAsString(), u"NAME");
}

// A query whose update object gives the text of its updates: the edit posts through that text
// (here it also writes a marker the generated statement would not), the insert through the
// generated one.
TEST_F(CompQuerySQLite, AQueryPostsThroughItsUpdateObject) {
  TQXQuery q;
  TQXUpdateSQL update;
  q.SetConnection(FConn.get());
  q.GetSQL()->SetText(u"SELECT ID, NAME FROM U ORDER BY ID");
  update.GetModifySQL()->SetText(u"UPDATE U SET NAME = :NEW_NAME || '!' WHERE ID = :OLD_ID");
  update.SetDataSet(&q);
  q.Open();
  q.Edit();
  q.FieldByName(u"NAME")->SetAsString(u"edited");
  q.Post();
  EXPECT_EQ(Value(*FConn, u"SELECT NAME FROM U WHERE ID = 1"), u"edited!");
  q.Append();
  q.FieldByName(u"ID")->SetAsInteger(2);
  q.FieldByName(u"NAME")->SetAsString(u"new");
  q.Post();
  EXPECT_EQ(Value(*FConn, u"SELECT NAME FROM U WHERE ID = 2"), u"new");
}

}  // namespace QuonixTest
