// The Access driver's catalog requests on the stand-in's Access persona: an object the engine
// cannot find (its native code -1034) answers no rows, and COUNTER columns are read-only
// auto-increment fields.
#include "uQXPhysMSAcc_fixture.h"

namespace QuonixTest {
namespace {

TEST_F(MSAccTest, CatalogRequestsKnowAccessMissingObjectsAndCounters) {
  IPtr<IQXPhysConnection> conn = ConnectAccess("ace");
  Standin().FailNextNative("SQLColumnsW", "HY000", -1034, "Could not find the object");
  EXPECT_EQ(MetaRows(conn, TQXPhysMetaInfoKind::mkTableFields, u"gone")->GetRows()->GetCount(), 0);

  Standin().CatalogRows("SQLColumnsW", "<null>|<null>|t|id|4|COUNTER|10|4|0|10|0|<null>|<null>|4|<null>|<null>|1|NO");
  std::unique_ptr<TQXDatSTable> cols = MetaRows(conn, TQXPhysMetaInfoKind::mkTableFields, u"t");
  ASSERT_EQ(cols->GetRows()->GetCount(), 1);
  const TQXDataAttributes attrs = TQXDataAttributes::FromBits(
      static_cast<uint32_t>(cols->GetRows()->GetItemsI(0)->GetData(u"COLUMN_ATTRIBUTES").AsInt64()));
  EXPECT_TRUE(attrs.Contains(TQXDataAttribute::caAutoInc));
  EXPECT_TRUE(attrs.Contains(TQXDataAttribute::caReadOnly));
}

}  // namespace
}  // namespace QuonixTest
