// A full fetch from the server takes its rows and their texts from the table's arena and every
// value through the statement's own buffers: the heap is asked for memory a few times per page of
// rows (the client's network reads included), never once per row or per value. The program counts
// every heap request of its own process, so it runs alone.
#include <gtest/gtest.h>

#include "uQXDatSManager.h"
#include "uQXPhysIB_Driver_fixture.h"
#include "uQXTestFetchRequests_fixture.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

class IBAllocTest : public IBDriverTest {
 protected:
  // Alone, the program has the driver only through its link.
  TQXPhysIBDriverLink FLink;

  // The heap requests of a fetch of the first ARows rows into a new table.
  long FetchRequests(const IPtr<IQXPhysConnection>& AConn, int ARows) {
    IPtr<IQXPhysCommand> cmd;
    AConn->CreateCommand(cmd);
    cmd->SetCommandText(u"SELECT ID, D, S, O, TS FROM T WHERE ID <= " + IntToStr(ARows));
    cmd->GetOptions()->GetFetchOptions()->SetRowsetSize(500);
    return QXFetchRequests(cmd.Get(), ARows, true);
  }
};

TEST_F(IBAllocTest, AFullFetchAsksTheHeapForPagesNotForValues) {
#if !QX_ALLOC_COUNTED
  GTEST_SKIP() << "the sanitizers own the heap's entry points";
#endif
  constexpr int CFew = 2000, CMany = 8000;
  IPtr<IQXPhysConnection> conn = Connect(String(), false);
  conn->SetTracing(false);  // a trace of the values is not the fetch's path
  Admin({"CREATE TABLE T (ID INTEGER, D DOUBLE PRECISION, S VARCHAR(20), O CHAR(16) CHARACTER SET OCTETS, "
         "TS TIMESTAMP)"});
  Admin({"EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= " + std::to_string(CMany) +
             ") DO BEGIN INSERT INTO T VALUES (:I, :I / 7.0, 'text ' || :I, 'octets ' || :I, "
             "DATEADD(:I SECOND TO TIMESTAMP '2026-01-01 00:00:00')); I = I + 1; END END"});
  // Warm: the statement's buffers and the client's are in place for both fetches.
  FetchRequests(conn, CMany);
  const long few = FetchRequests(conn, CFew);
  const long many = FetchRequests(conn, CMany);
  // One request per row or value would add 6,000 to 30,000 requests; pages of rows, the row
  // list's growth and the client's packets add a few hundred at most.
  EXPECT_LT(many - few, (CMany - CFew) / 10) << "fetching " << CFew << " rows asked " << few << " times, " << CMany
                                             << " rows " << many << " times";
  conn->Close();
}

}  // namespace
