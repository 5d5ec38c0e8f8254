// A full fetch takes its rows and their texts from the table's arena and every value through the
// command's one work buffer: the heap is asked for memory a few times per rowset, never once per
// row or per value. The engine is quiet meanwhile (its call log is the stand-in's, not the
// driver's). The program counts every heap request of its own process, so it runs alone.
#include <gtest/gtest.h>

#include "uQXDatSManager.h"
#include "uQXPhysADS_Driver_fixture.h"
#include "uQXTestFetchRequests_fixture.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

class ADSAllocTest : public ADSDriverTest {
 protected:
  void SetUp() override {
    // Alone, the program loads the driver's library (which registers the driver) only once it
    // names something of it.
    ASSERT_EQ(TQXPhysADSCommand::DataTypeToADSType(TQXDataType::dtInt32), ADS_INTEGER);
    ADSDriverTest::SetUp();
  }
  // The heap requests of a fetch of the first ARows rows into a new table.
  long FetchRequests(const IPtr<IQXPhysConnection>& AConn, int ARows) {
    IPtr<IQXPhysCommand> cmd;
    AConn->CreateCommand(cmd);
    cmd->SetCommandText(u"SELECT id, d, s, m, ts, n FROM T WHERE id <= " + IntToStr(ARows));
    cmd->GetOptions()->GetFetchOptions()->SetRowsetSize(500);
    TQXFetchItems items = cmd->GetOptions()->GetFetchOptions()->GetItems();
    cmd->GetOptions()->GetFetchOptions()->SetItems(items.Include(TQXFetchItem::fiBlobs));
    return QXFetchRequests(cmd.Get(), ARows, true);
  }
};

TEST_P(ADSAllocTest, AFullFetchAsksTheHeapForRowsetsNotForValues) {
#if !QX_ALLOC_COUNTED
  GTEST_SKIP() << "the sanitizers own the heap's entry points";
#endif
  constexpr int CFew = 1000, CMany = 4000;
  IPtr<IQXPhysConnection> conn = Open();
  conn->SetTracing(false);  // a trace of the values is not the fetch's path
  Exec(conn, u"CREATE TABLE T (id INTEGER, d DOUBLE, s VARCHAR(20), m MEMO, ts TIMESTAMP, n NUMERIC(12,2))");
  Exec(conn, u"INSERT INTO T WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < " +
                 IntToStr(CMany) +
                 u") SELECT x, x / 7.0, 'text ' || x, 'a memo of row ' || x, '2026-01-01 10:00:00', x * 1.25 FROM c");
  Control->Get<void (*)(int)>("qxads_set_quiet")(1);
  // Warm: the command's buffer and the table's arena reach their sizes for both fetches.
  FetchRequests(conn, CMany);
  const long few = FetchRequests(conn, CFew);
  const long many = FetchRequests(conn, CMany);
  Control->Get<void (*)(int)>("qxads_set_quiet")(0);
  // One request per row or value would add 3,000 to 18,000 requests; rowsets and the row list's
  // growth add a few hundred at most.
  EXPECT_LT(many - few, (CMany - CFew) / 10) << "fetching " << CFew << " rows asked " << few << " times, " << CMany
                                             << " rows " << many << " times";
  conn->Close();
}

INSTANTIATE_TEST_SUITE_P(Builds, ADSAllocTest, ::testing::ValuesIn(CADSBuilds),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

}  // namespace
