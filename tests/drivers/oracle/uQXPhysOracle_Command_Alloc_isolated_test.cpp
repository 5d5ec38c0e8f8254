// A full fetch takes its rows and their texts from the table's arena and every value through the
// command's define arrays and its one work buffer: the heap is asked for memory a few times per
// rowset, never once per row or per value (the stand-in reads its values without asking either).
// The program counts every heap request of its own process, so it runs alone.
#include <gtest/gtest.h>

#include "uQXPhysOracle_Command_fixture.h"
#include "uQXTestFetchRequests_fixture.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

class OraAllocTest : public OraCommandTest {
 protected:
  // Alone, the program has the driver only through its link.
  TQXPhysOracleDriverLink FLink;

  // The heap requests of a fetch of the first ARows rows into a new table.
  long FetchRequests(int ARows) {
    IPtr<IQXPhysCommand> cmd = Command(u"SELECT id, n, s, r, d, ts, f FROM t WHERE id <= " + IntToStr(ARows));
    cmd->GetOptions()->GetFetchOptions()->SetRowsetSize(500);
    return QXFetchRequests(cmd.Get(), ARows, true);
  }
};

TEST_F(OraAllocTest, AFullFetchAsksTheHeapForRowsetsNotForValues) {
#if !QX_ALLOC_COUNTED
  GTEST_SKIP() << "the sanitizers own the heap's entry points";
#endif
  constexpr int CFew = 1000, CMany = 4000;
  Raw("CREATE TABLE t (id NUMBER(10), n NUMBER(12,2), s VARCHAR2(20), r RAW(16), d DATE, ts TIMESTAMP(6), "
      "f BINARY_DOUBLE)");
  Raw("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < " + std::to_string(CMany) +
      ") INSERT INTO t SELECT x, x * 1.25, 'text ' || x, randomblob(16), '2026-01-01 10:00:00', "
      "'2026-01-01 10:00:00.125000000', x / 7.0 FROM c");
  // Warm: the define arrays, the buffers and the table's arena reach their sizes for both fetches.
  FetchRequests(CMany);
  const long few = FetchRequests(CFew);
  const long many = FetchRequests(CMany);
  // One request per row or value would add 3,000 to 21,000 requests; rowsets, their calls and the
  // row list's growth add a few hundred at most.
  EXPECT_LT(many - few, (CMany - CFew) / 10) << "fetching " << CFew << " rows asked " << few << " times, " << CMany
                                             << " rows " << many << " times";
}

}  // namespace
