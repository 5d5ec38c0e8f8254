// A parameter keeps BCDs and time stamps as records, beside its typed numbers and dates: setting
// them and reading them in the form the drivers bind (GetDataSize, then GetData into the driver's
// buffer) asks the heap nothing per value. The program counts every heap request of its own
// process, so it runs alone.
#include <gtest/gtest.h>

#include <cstring>

#include "../drivers/uQXTestAllocCounter.h"
#include "RtlBcd.h"
#include "RtlDateTime.h"
#include "RtlVarCustom.h"
#include "uQXStanParam.h"

using namespace Quonix;

TEST(QXParamAlloc, ArrayValuesAreSetAndReadForBindingWithoutTheHeap) {
#if !QX_ALLOC_COUNTED
  GTEST_SKIP() << "the sanitizers own the heap's entry points";
#endif
  constexpr int CRows = 1000;
  const TBcd bcd = StrToBcd(u"-1234567890.125", u'.');
  const TSQLTimeStamp stamp{2026, 1, 31, 23, 59, 58, 125};
  const TDateTime date = EncodeDateTime(2026, 1, 1, 10, 0, 0, 0);
  TQXParams params;
  TQXParam *n = params.Add(), *ts = params.Add(), *d = params.Add(), *id = params.Add();
  params.SetArraySize(CRows);
  const auto set = [&](int ARow) {
    n->SetAsFMTBCDs(ARow, bcd);
    ts->SetAsSQLTimeStamps(ARow, stamp);
    d->SetAsDateTimes(ARow, date);
    id->SetAsIntegers(ARow, ARow);
  };
  // The first value of each makes its storage.
  set(0);
  alignas(16) uint8_t buffer[64];
  long requests[2] = {};
  for (int pass = 0; pass < 2; ++pass) {
    GRequests = 0;
    GCounting = true;
    if (pass == 0) {
      for (int row = 0; row < CRows; ++row) set(row);
    } else {
      for (int row = 0; row < CRows; ++row)
        for (TQXParam* p : {n, ts, d, id}) {
          ASSERT_LE(p->GetDataSize(row), static_cast<int32_t>(sizeof buffer));
          p->GetData(buffer, row);
        }
    }
    GCounting = false;
    requests[pass] = GRequests.load();
  }
  EXPECT_EQ(requests[0], 0) << "setting " << CRows << " rows";
  EXPECT_EQ(requests[1], 0) << "reading " << CRows << " rows for binding";
  // What the drivers read is what was set, and the values read as variants stay the same.
  ts->GetData(buffer, CRows - 1);
  TSQLTimeStamp read;
  std::memcpy(&read, buffer, sizeof read);
  EXPECT_EQ(read.Fractions, 125u);
  EXPECT_EQ(read.Second, 58u);
  n->GetData(buffer, CRows - 1);
  TBcd readBcd;
  std::memcpy(&readBcd, buffer, sizeof readBcd);
  EXPECT_EQ(BcdToStr(readBcd, u'.'), u"-1234567890.125");
  EXPECT_EQ(BcdToStr(VarToBcd(n->GetAsVariants(7)), u'.'), u"-1234567890.125");
  EXPECT_EQ(VarToSQLTimeStamp(ts->GetAsVariants(7)).Minute, 59u);
}
