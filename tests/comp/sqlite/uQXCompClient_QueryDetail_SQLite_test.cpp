// A master query linking a detail query over a real SQLite file: by parameters (the detail runs
// again with the master's values, unless DetailOptimize finds them unchanged; a master being
// inserted shows no detail rows) and by cached detail rows behind an index range; the link
// fields each way answers.
#include <gtest/gtest.h>

#include "RtlDBSource.h"
#include "uQXCompClient_SQLite_fixture.h"

namespace QuonixTest {
namespace {

class CompQueryDetailSQLite : public CompSQLite {
 protected:
  void SetUp() override {
    CompSQLite::SetUp();
    FConn = Connect();
    FConn->GetResourceOptions()->SetSilentMode(true);
    // Masters 1..4 with the link values 1,1,2,2; details 1..6 under the values 1,1,2,2,3,3.
    RunSQL(*FConn, u"CREATE TABLE M (ID INTEGER PRIMARY KEY, MID INTEGER)");
    RunSQL(*FConn, u"CREATE TABLE D (ID INTEGER PRIMARY KEY, MID INTEGER)");
    for (int i = 1; i <= 6; ++i) {
      const String link = IntToStr((i + 1) / 2);
      if (i <= 4) RunSQL(*FConn, u"INSERT INTO M VALUES (" + IntToStr(i) + u", " + link + u")");
      RunSQL(*FConn, u"INSERT INTO D VALUES (" + IntToStr(i) + u", " + link + u")");
    }
    FLinked = std::make_unique<TLinked>(FConn.get(), DetailRuns);
  }
  void TearDown() override {
    FLinked.reset();
    FConn.reset();
    CompSQLite::TearDown();
  }
  // The detail rows shown, by ID, as "1,2".
  String Shown() {
    String ids;
    for (Detail().First(); !Detail().GetEOF(); Detail().Next())
      ids += (ids.empty() ? u"" : u",") + Detail().FieldByName(u"DID")->GetAsString();
    return ids;
  }
  static String Names(const std::vector<TField*>& AFields) {
    String names;
    for (TField* f : AFields) names += (names.empty() ? u"" : u";") + f->GetDataSet()->GetName() + u"." + f->GetFieldName();
    return names;
  }

  // The two queries and the source between them; the detail counts its runs.
  struct TLinked {
    TQXQuery Master;
    TDataSource Source;
    TQXQuery Detail;
    TLinked(TQXCustomConnection* AConn, int& ARuns) {
      Master.SetName(u"MasterQ");
      Master.SetConnection(AConn);
      Master.GetSQL()->SetText(u"SELECT ID, MID FROM M ORDER BY ID");
      Source.SetDataSet(&Master);
      Detail.SetName(u"DetailQ");
      Detail.SetConnection(AConn);
      Detail.GetCommand()->BeforeOpen = [&ARuns](TObject*) { ++ARuns; };
      Detail.GetFetchOptions()->SetDetailDelay(0);
    }
    ~TLinked() { Detail.SetMasterSource(nullptr); }
  };

  std::unique_ptr<TQXConnection> FConn;
  int DetailRuns = 0;
  std::unique_ptr<TLinked> FLinked;
  TQXQuery& Master() { return FLinked->Master; }
  TQXQuery& Detail() { return FLinked->Detail; }
};

}  // namespace

// Parameters take the master fields named like them. With DetailOptimize a master scroll that
// keeps the link value does not run the detail again; without it every scroll does.
TEST_F(CompQueryDetailSQLite, ParametersFollowTheMasterAndUnchangedValuesAreSkipped) {
  for (const bool optimize : {true, false}) {
    SCOPED_TRACE(optimize ? "optimized" : "not optimized");
    Detail().Close();
    Master().Close();
    DetailRuns = 0;
    Detail().GetSQL()->SetText(u"SELECT ID AS DID, MID FROM D WHERE MID = :MID ORDER BY ID");
    Detail().GetFetchOptions()->SetDetailOptimize(optimize);
    Detail().SetMasterSource(&FLinked->Source);
    Master().Open();
    Detail().Open();
    EXPECT_EQ(Detail().GetMasterFields(), u"MID") << "taken from the parameter's name";
    std::vector<TField*> masterFields, detailFields;
    Detail().GetDetailLinkFields(masterFields, detailFields);
    EXPECT_EQ(Names(masterFields), u"MasterQ.MID");
    EXPECT_EQ(Names(detailFields), u"DetailQ.MID") << "the field named like the parameter";

    EXPECT_EQ(Shown(), u"1,2");
    const int first = DetailRuns;
    Master().Next();  // the same link value
    EXPECT_EQ(Shown(), u"1,2");
    EXPECT_EQ(DetailRuns, optimize ? first : first + 1);
    Master().Next();  // another one
    EXPECT_EQ(Shown(), u"3,4");
    EXPECT_EQ(DetailRuns, optimize ? first + 1 : first + 2);

    Master().Append();
    EXPECT_EQ(Shown(), u"") << "a master being inserted has no detail rows";
    Master().Cancel();
    EXPECT_EQ(Shown(), u"3,4");
  }
}

// A detail linked by parameters alone, with cached updates and no index to keep every master's
// rows behind a range, fetches the rows of each master anew: while it holds cached changes, a
// master scroll that would replace them is refused with 219 and the changes stay until applied
// or undone; a master being inserted leaves them shown.
TEST_F(CompQueryDetailSQLite, CachedDetailChangesSurviveAMasterScroll) {
  Detail().GetSQL()->SetText(u"SELECT ID AS DID, MID FROM D WHERE MID = :MID ORDER BY ID");
  Detail().SetCachedUpdates(true);
  Detail().SetMasterSource(&FLinked->Source);
  Master().Open();
  Detail().Open();
  EXPECT_EQ(Shown(), u"1,2");
  Detail().Append();
  Detail().FieldByName(u"DID")->SetAsInteger(7);
  Detail().FieldByName(u"MID")->SetAsInteger(1);
  Detail().Post();
  Master().Next();  // the same link value: nothing fetched
  EXPECT_EQ(Shown(), u"1,2,7");
  Master().Append();
  EXPECT_EQ(Shown(), u"1,2,7");
  Master().Cancel();
  EXPECT_EQ(Shown(), u"1,2,7");
  // Each scroll to another value is refused while the change waits.
  for (int i = 0; i < 2; ++i) {
    int code = 0;
    try {
      Master().Next();
    } catch (const EQXException& e) {
      code = e.GetQXCode();
    }
    EXPECT_EQ(code, 219);
    EXPECT_EQ(Shown(), u"1,2,7") << "the change is still there";
  }
  EXPECT_EQ(Detail().ApplyUpdates(0), 0);
  Detail().CommitUpdates();
  EXPECT_EQ(Value(*FConn, u"SELECT MID FROM D WHERE ID = 7"), u"1");
  Master().First();
  Master().Last();
  EXPECT_EQ(Shown(), u"3,4") << "without changes the next master's rows come";
}

// With fiDetails the detail keeps the rows of every master and shows the current one's through
// a range on its index: scrolling the master never runs the detail again. The link's detail
// fields are then the index fields.
TEST_F(CompQueryDetailSQLite, CachedDetailsShowARangeWithoutRunningAgain) {
  Master().SetName(u"MasterQ");
  Detail().SetName(u"DetailQ");
  Detail().GetSQL()->SetText(u"SELECT ID AS DID, MID FROM D ORDER BY ID");
  TQXFetchItems cache = Detail().GetFetchOptions()->GetCache();
  cache.Include(TQXFetchItem::fiDetails);
  Detail().GetFetchOptions()->SetCache(cache);
  Detail().GetFetchOptions()->SetDetailDelay(0);
  Detail().SetIndexFieldNames(u"MID;DID");
  Detail().SetMasterSource(&FLinked->Source);
  Detail().SetMasterFields(u"MID");
  Master().Open();
  Detail().Open();
  std::vector<TField*> masterFields, detailFields;
  Detail().GetDetailLinkFields(masterFields, detailFields);
  EXPECT_EQ(Names(masterFields), u"MasterQ.MID");
  EXPECT_EQ(Names(detailFields), u"DetailQ.MID;DetailQ.DID") << "the index fields";

  EXPECT_EQ(Shown(), u"1,2");
  const int runs = DetailRuns;
  Master().Last();
  EXPECT_EQ(Shown(), u"3,4");
  Master().First();
  EXPECT_EQ(Shown(), u"1,2");
  EXPECT_EQ(DetailRuns, runs) << "shown from the rows kept";
}

}  // namespace QuonixTest
