// A full fetch takes its rows and their texts and blobs from the table's arena: the heap is asked
// for memory a few times per page of rows, never once per row or per value. The program counts
// every heap request of its own process (the engine's included), so it runs alone.
#include <gtest/gtest.h>

#include "uQXPhysSQLite_Command_fixture.h"
#include "../uQXTestFetchRequests_fixture.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

class SQLiteAllocTest : public SQLiteCommandTest {
 protected:
  // Alone, the program has the driver only through its link.
  TQXPhysSQLiteDriverLink FLink;
  // ARows rows of the six kinds of value (texts and blobs longer than any inline buffer).
  void Fill(int ARows) {
    Run(u"CREATE TABLE t (id INTEGER PRIMARY KEY, i INTEGER, d REAL, s TEXT, b BLOB, dt TEXT)");
    Run(u"WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < " + IntToStr(ARows) +
        u") INSERT INTO t SELECT x, x * 1000003, x / 7.0, printf('text number %08d', x), randomblob(16), "
        u"datetime(x * 3600, 'unixepoch') FROM n");
  }
  // The heap requests of a fetch of the first ARows rows into a new table.
  long FetchRequests(int ARows, int ARowsetSize, bool AParsedDates) {
    IPtr<IQXPhysCommand> cmd = Command(u"SELECT id, i, d, s, b, dt FROM t WHERE id <= " + IntToStr(ARows));
    cmd->GetOptions()->GetFetchOptions()->SetRowsetSize(ARowsetSize);
    TQXFormatOptions* format = cmd->GetOptions()->GetFormatOptions();
    format->SetOwnMapRules(true);
    format->GetMapRules()->Add(TQXDataType::dtInt32, TQXDataType::dtInt64);
    if (AParsedDates) {
      TQXMapRule* rule = format->GetMapRules()->Add();
      rule->SetNameMask(u"dt");
      rule->SetTargetDataType(TQXDataType::dtDateTimeStamp);
    }
    return QXFetchRequests(cmd.Get(), ARows, false);
  }
};

TEST_F(SQLiteAllocTest, AFullFetchAsksTheHeapForPagesNotForValues) {
#if !QX_ALLOC_COUNTED
  GTEST_SKIP() << "the sanitizers own the heap's entry points";
#endif
  struct TCase {
    const char16_t* StringFormat;
    int RowsetSize;
    bool ParsedDates;
  };
  const TCase cases[] = {
      {u"Unicode", 1000, false},
      {u"Choose", 1000, false},
      {u"ANSI", 1000, true},
      {u"Unicode", 7, true},
  };
  constexpr int CFew = 2000, CMany = 8000;
  Connect();
  Fill(CMany);
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.StringFormat) + " rowset " + std::to_string(c.RowsetSize) +
                 (c.ParsedDates ? " dates parsed" : " dates as text"));
    Conn->Close();
    Connect(String(u"LockingMode=Normal;StringFormat=") + c.StringFormat);
    // Warm: the engine's page cache and the statement's buffers are in place for both fetches.
    FetchRequests(CMany, c.RowsetSize, c.ParsedDates);
    const long few = FetchRequests(CFew, c.RowsetSize, c.ParsedDates);
    const long many = FetchRequests(CMany, c.RowsetSize, c.ParsedDates);
    // Four values of the six live out of line: one request per row or value would add 6,000
    // to 24,000 requests. Pages of rows, the row list's growth and the engine's reads add a few
    // hundred at most.
    EXPECT_LT(many - few, (CMany - CFew) / 10) << "fetching " << CFew << " rows asked " << few << " times, " << CMany
                                               << " rows " << many << " times";
  }
}

}  // namespace
