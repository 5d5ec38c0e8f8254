// The bridge's catalog requests on SQLite ODBC, psqlODBC and MariaDB ODBC against tables the test
// made, and on the stand-in's driver without key functions: catalogs, tables with kinds and
// scopes, table fields with types and nullability, primary keys and their fields, RECNO without
// gaps over several fetch calls.
#include <gtest/gtest.h>

#include "RtlString.h"
#include "uQXDatSManager.h"
#include "uQXPhysODBCDriver_fixture.h"
#include "uQXTestCommand_fixture.h"

namespace QuonixTest {
namespace {

using MK = TQXPhysMetaInfoKind;
using D = TQXDataType;

std::string LowerCase(std::string AText) {
  for (char& c : AText) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return AText;
}

// The rows of a metadata table, the named columns of each joined by "|", rows by ";".
std::string Render(TQXDatSTable* ATable, std::initializer_list<const char16_t*> AColumns) {
  std::string out;
  for (int r = 0; r < ATable->GetRows()->GetCount(); ++r) {
    if (r > 0) out += ";";
    bool first = true;
    for (const char16_t* name : AColumns) {
      const Variant v = ATable->GetRows()->GetItemsI(r)->GetData(ATable->GetColumns()->IndexOfName(name));
      out += (first ? "" : "|") + (VarIsNull(v) ? std::string("<null>") : Utf8Encode(VarToStr(v)));
      first = false;
    }
  }
  return out;
}

class ODBCBridgeMetaTest : public ODBCDriverTest, public testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    ODBCDriverTest::SetUp();
    const std::string d = GetParam();
    // PostgreSQL's tables are in public; the driver's user name is no schema there.
    if (d == "sqlite") Conn = Connect(u"DriverID=ODBC;DataSource=qx_sqlite");
    else if (d == "postgres") Conn = ConnectServer("postgres", u"MetaCurSchema=public");
    else Conn = ConnectServer("mariadb");
    Name = Utf8ToString(QXTestUniqueName("qx_brm_"));
    Exec(Conn, u"CREATE TABLE " + Name + u" (a INTEGER NOT NULL, b VARCHAR(20) NOT NULL, c DOUBLE PRECISION, "
                                          u"PRIMARY KEY (a, b))");
  }
  void TearDown() override {
    if (Conn) {
      try {
        Exec(Conn, u"DROP TABLE " + Name);
      } catch (...) {
      }
      Conn = nullptr;
    }
    ODBCDriverTest::TearDown();
  }
  // The metadata rows of AKind for the text ACommand (wildcard AWildcard), fetched in rowsets of
  // ARowset.
  std::unique_ptr<TQXDatSTable> Meta(MK AKind, const String& ACommand, const String& AWildcard = String(),
                                     int ARowset = 50, const String& ABaseObject = String()) {
    IPtr<IQXPhysMetaInfoCommand> cmd;
    Conn->CreateMetaInfoCommand(cmd);
    cmd->SetMetaInfoKind(AKind);
    cmd->SetBaseObjectName(ABaseObject);
    cmd->SetCommandText(ACommand);
    cmd->SetWildcard(AWildcard);
    cmd->GetOptions()->GetFetchOptions()->SetRowsetSize(ARowset);
    auto table = std::make_unique<TQXDatSTable>();
    cmd->Define(table.get(), TQXPhysMetaInfoMergeMode::mmReset);
    cmd->Open(true);
    if (cmd->GetState() == TQXPhysCommandState::csOpen) cmd->Fetch(table.get(), true, true);
    return table;
  }
  bool Is(const char* AName) const { return std::string(GetParam()) == AName; }

  IPtr<IQXPhysConnection> Conn;
  String Name;
};

INSTANTIATE_TEST_SUITE_P(Drivers, ODBCBridgeMetaTest, testing::Values("sqlite", "postgres", "mariadb"),
                         [](const auto& AInfo) { return std::string(AInfo.param); });

TEST_P(ODBCBridgeMetaTest, TablesFieldsAndKeysOfATableTheTestMade) {
  const std::string name = Utf8Encode(Name);
  EXPECT_EQ(Render(Meta(MK::mkTables, String(), Name).get(), {u"RECNO", u"TABLE_NAME", u"TABLE_TYPE"}),
            "1|" + name + "|" + std::to_string(int(TQXPhysTableKind::tkTable)));

  // Fields in rowsets of 1: RECNO runs on over the fetch calls.
  const std::string fields =
      Render(Meta(MK::mkTableFields, Name, String(), 1).get(),
             {u"RECNO", u"TABLE_NAME", u"COLUMN_NAME", u"COLUMN_POSITION", u"COLUMN_DATATYPE"});
  const std::string text = std::to_string(int(Is("sqlite") ? D::dtAnsiString : D::dtWideString));
  EXPECT_EQ(fields, "1|" + name + "|a|1|" + std::to_string(int(D::dtInt32)) + ";2|" + name + "|b|2|" + text +
                        ";3|" + name + "|c|3|" + std::to_string(int(D::dtDouble)));
  std::unique_ptr<TQXDatSTable> cols = Meta(MK::mkTableFields, Name);
  const int attrs = cols->GetColumns()->IndexOfName(u"COLUMN_ATTRIBUTES");
  auto allowsNull = [&](int ARow) {
    return TQXDataAttributes::FromBits(static_cast<uint32_t>(cols->GetRows()->GetItemsI(ARow)->GetData(attrs).AsInt64()))
        .Contains(TQXDataAttribute::caAllowNull);
  };
  ASSERT_EQ(cols->GetRows()->GetCount(), 3);
  EXPECT_FALSE(allowsNull(0));
  EXPECT_TRUE(allowsNull(2));

  // The key's table as the driver answers it: some echo the name asked for in the dialect's case.
  EXPECT_EQ(LowerCase(Render(Meta(MK::mkPrimaryKey, Name).get(), {u"RECNO", u"TABLE_NAME", u"INDEX_TYPE"})),
            "1|" + name + "|" + std::to_string(int(TQXPhysIndexKind::ikPrimaryKey)));
  EXPECT_EQ(LowerCase(Render(Meta(MK::mkPrimaryKeyFields, String(), String(), 1, Name).get(),
                             {u"RECNO", u"COLUMN_NAME", u"COLUMN_POSITION", u"SORT_ORDER"})),
            "1|a|1|a;2|b|2|a");
}

TEST_P(ODBCBridgeMetaTest, CatalogsAndSchemasByWildcard) {
  if (Is("sqlite")) {
    // SQLite's driver lists one catalog without a name.
    EXPECT_EQ(Render(Meta(MK::mkCatalogs, String(), u"%").get(), {u"RECNO", u"CATALOG_NAME"}), "1|<null>");
    return;
  }
  const std::string db = QXTestServiceParams(GetParam()).Database;
  EXPECT_EQ(Render(Meta(MK::mkCatalogs, String(), Utf8ToString(db)).get(), {u"RECNO", u"CATALOG_NAME"}), "1|" + db);
  if (Is("postgres")) {
    EXPECT_EQ(Render(Meta(MK::mkSchemas, String(), u"publ%").get(), {u"RECNO", u"SCHEMA_NAME"}), "1|public");
  }
}

TEST_F(ODBCDriverTest, WithoutAKeyFunctionTheBestRowIdRowIsMadeOncePerRun) {
  Files.push_back(UniqueDatabase());
  // The bare driver without key functions, its other catalog calls answering.
  IPtr<IQXPhysConnection> conn = Connect(u"DriverID=ODBC;DataSource=qx_standin_bare;ODBCAdvanced={DATABASE=" +
                                         Utf8ToString(Files.back()) + u";QX_CATALOG_CALLS=1}");
  Exec(conn, u"CREATE TABLE k (a INTEGER NOT NULL, b INTEGER NOT NULL, PRIMARY KEY (a, b))");
  for (int rowset : {1, 50}) {
    SCOPED_TRACE(rowset);
    IPtr<IQXPhysMetaInfoCommand> cmd;
    conn->CreateMetaInfoCommand(cmd);
    cmd->SetMetaInfoKind(MK::mkPrimaryKey);
    cmd->SetCommandText(u"k");
    cmd->GetOptions()->GetFetchOptions()->SetRowsetSize(rowset);
    TQXDatSTable table;
    cmd->Define(&table, TQXPhysMetaInfoMergeMode::mmReset);
    cmd->Open(true);
    if (cmd->GetState() == TQXPhysCommandState::csOpen) cmd->Fetch(&table, true, true);
    EXPECT_EQ(LowerCase(Render(&table, {u"RECNO", u"TABLE_NAME", u"PKEY_NAME"})), "1|k|sql_best_rowid");
  }
}

}  // namespace
}  // namespace QuonixTest
