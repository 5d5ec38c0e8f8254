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
