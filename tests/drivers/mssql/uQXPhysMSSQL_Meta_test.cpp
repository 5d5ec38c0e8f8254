// The SQL Server driver's catalog requests on the stand-in's SQL Server persona: procedures
// reported with their number 1 ("name;1") are listed under their plain names, their arguments
// keep the name as reported, and columns of the (MAX) types, reported with size 0, are unlimited.
#include "odbc/uQXPhysODBCDriver_fixture.h"
#include "uQXPhysMSSQL.h"

namespace QuonixTest {
namespace {

using MSSQLMetaTest = ODBCDriverTest;

TEST_F(MSSQLMetaTest, CatalogRequestsDropTheProcedureNumber) {
  // The stand-in's engine cannot answer the session query of a connect: it is answered here.
  Standin().AddHandler("^SELECT (SCHEMA|USER)_NAME\\(\\), SERVERPROPERTY\\('COLLATION'\\)$", "rewrite",
                       "SELECT 'dbo', 'Latin1_General_CI_AS'");
  Files.push_back(UniqueDatabase());
  IPtr<IQXPhysConnection> conn =
      Connect(u"DriverID=MSSQL;DSN=qx_standin_mssql11;ODBCAdvanced={DATABASE=" + Utf8ToString(Files.back()) + u"}");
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
