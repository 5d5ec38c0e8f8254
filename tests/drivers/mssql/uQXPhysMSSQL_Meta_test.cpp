// The SQL Server driver's catalog requests on the stand-in's SQL Server persona: procedures
// reported with their number 1 ("name;1") are listed under their plain names, their arguments
// keep the name as reported, and columns of the (MAX) types, reported with size 0, are unlimited.
#include "uQXPhysMSSQL_fixture.h"

namespace QuonixTest {
namespace {

using MSSQLMetaTest = MSSQLDriverTest;

TEST_F(MSSQLMetaTest, CatalogRequestsDropTheProcedureNumber) {
  IPtr<IQXPhysConnection> conn = Connect(DsnDef("mssql11"));
  Standin().CatalogRows("SQLProceduresW", "db|dbo|sp_a;1|1|0|0|<null>|1\ndb|dbo|sp_b;2|0|0|0|<null>|1");
  std::unique_ptr<TQXDatSTable> procs = MetaRows(conn, TQXPhysMetaInfoKind::mkProcs, String(), u"%");
  ASSERT_EQ(procs->GetRows()->GetCount(), 2);
  EXPECT_EQ(VarToStr(procs->GetRows()->GetItemsI(0)->GetData(u"PROC_NAME")), u"sp_a");
  EXPECT_EQ(VarToStr(procs->GetRows()->GetItemsI(1)->GetData(u"PROC_NAME")), u"sp_b;2");

  Standin().CatalogRows("SQLProcedureColumnsW", "db|dbo|sp_a;1|@x|1|4|int|10|4|0|10|1");
  std::unique_ptr<TQXDatSTable> args = MetaRows(conn, TQXPhysMetaInfoKind::mkProcArgs, u"sp_a");
  ASSERT_EQ(args->GetRows()->GetCount(), 1);
  EXPECT_EQ(VarToStr(args->GetRows()->GetItemsI(0)->GetData(u"PROC_NAME")), u"sp_a;1");

  Standin().CatalogRows("SQLColumnsW", "db|dbo|t|w|-9|nvarchar|0|0|0|10|1|<null>|<null>|-9|<null>|<null>|1|YES");
  std::unique_ptr<TQXDatSTable> cols = MetaRows(conn, TQXPhysMetaInfoKind::mkTableFields, u"t");
  ASSERT_EQ(cols->GetRows()->GetCount(), 1);
  EXPECT_EQ(cols->GetRows()->GetItemsI(0)->GetData(u"COLUMN_LENGTH").AsInt64(), 2147483647);
}

}  // namespace
}  // namespace QuonixTest
