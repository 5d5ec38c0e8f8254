// The heap requests of a full fetch, for the drivers' isolated allocation tests (the counters of
// uQXTestAllocCounter.h, which this header brings into the one program that includes it).
#pragma once

#include <gtest/gtest.h>

#include "uQXDatSManager.h"
#include "uQXTestAllocCounter.h"

namespace QuonixTest {

// The heap requests of a full fetch by ACmd into a new table, defined first and, with
// AOpenFirst, opened first (so that only the fetch is counted); the table must take ARows rows.
inline long QXFetchRequests(Quonix::IQXPhysCommand* ACmd, int ARows, bool AOpenFirst) {
  Quonix::TQXDatSTable table;
  ACmd->Define(&table, Quonix::TQXPhysMetaInfoMergeMode::mmReset);
  if (AOpenFirst) ACmd->Open(true);
  GRequests = 0;
  GCounting = true;
  ACmd->Fetch(&table, true, true);
  GCounting = false;
  EXPECT_EQ(table.GetRows()->GetCount(), ARows);
  return GRequests.load();
}

}  // namespace QuonixTest
