// The bridge's catalog requests on SQLite ODBC, psqlODBC and MariaDB ODBC against objects the
// test made, and on the stand-in's personas for what those drivers cannot show: catalogs, tables
// with kinds and scopes, table fields with types and nullability, indexes with the primary key
// marked, primary and foreign keys with their fields, procedures and their arguments, RECNO
// without gaps over several fetch calls, the same through the connection metadata's cached
// queries, and the failures a driver answers instead of rows.
#include <gtest/gtest.h>

#include <algorithm>

#include "RtlString.h"
#include "uQXDatSManager.h"
#include "uQXPhysConnMeta.h"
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

// The rows of a row list over ATable, the named columns of each joined by "|", lower-cased and in
// order (drivers differ in the case they answer names in and the order of their rows).
template <class TRows>
std::vector<std::string> SortedRows(TRows* ARows, TQXDatSTable* ATable, std::initializer_list<const char16_t*> AColumns) {
  std::vector<std::string> rows;
  for (int r = 0; r < ARows->GetCount(); ++r) {
    std::string row;
    for (const char16_t* name : AColumns) {
      const Variant v = ARows->GetItemsI(r)->GetData(ATable->GetColumns()->IndexOfName(name));
      row += (row.empty() ? "" : "|") + (VarIsNull(v) ? std::string("<null>") : Utf8Encode(VarToStr(v)));
    }
    rows.push_back(LowerCase(row));
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}
std::vector<std::string> Sorted(TQXDatSTable* ATable, std::initializer_list<const char16_t*> AColumns) {
  return SortedRows(ATable->GetRows(), ATable, AColumns);
}
// The rows of a cached query's view; the view is freed.
std::vector<std::string> Sorted(TQXDatSView* AView, std::initializer_list<const char16_t*> AColumns) {
  std::unique_ptr<TQXDatSView> view(AView);
  return SortedRows(view->GetRows(), view->GetTable(), AColumns);
}
bool RecnoRuns(TQXDatSTable* ATable) {
  for (int r = 0; r < ATable->GetRows()->GetCount(); ++r)
    if (ATable->GetRows()->GetItemsI(r)->GetData(ATable->GetColumns()->IndexOfName(u"RECNO")).AsInt64() != r + 1)
      return false;
  return true;
}
std::string N(int AValue) { return std::to_string(AValue); }
using Rows = std::vector<std::string>;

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
      for (const String& drop : Drops) {
        try {
          Exec(Conn, drop);
        } catch (...) {
        }
      }
      try {
        Exec(Conn, u"DROP TABLE " + Name);
      } catch (...) {
      }
      Conn = nullptr;
    }
    ODBCDriverTest::TearDown();
  }
  std::unique_ptr<TQXDatSTable> Meta(MK AKind, const String& ACommand, const String& AWildcard = String(),
                                     int ARowset = 50, const String& ABaseObject = String()) {
    return ODBCDriverTest::MetaRows(Conn, AKind, ACommand, AWildcard, ARowset, ABaseObject);
  }
  IPtr<IQXPhysConnectionMetadata> ConnMeta() {
    IPtr<IQXPhysConnectionMetadata> meta;
    Conn->CreateMetadata(meta);
    return meta;
  }
  bool Is(const char* AName) const { return std::string(GetParam()) == AName; }

  IPtr<IQXPhysConnection> Conn;
  String Name;
  // What the test made besides the table, dropped first, in order.
  std::vector<String> Drops;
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
  const std::string integer = std::to_string(int(Is("sqlite") ? D::dtInt64 : D::dtInt32));
  EXPECT_EQ(fields, "1|" + name + "|a|1|" + integer + ";2|" + name + "|b|2|" + text +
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

TEST_P(ODBCBridgeMetaTest, TablesAndViewsByKind) {
  const String view = Name + u"_v";
  Exec(Conn, u"CREATE VIEW " + view + u" AS SELECT a FROM " + Name);
  Drops.push_back(u"DROP VIEW " + view);
  const std::string t = Utf8Encode(Name), v = Utf8Encode(view);
  const std::string table = N(int(TQXPhysTableKind::tkTable)), viewKind = N(int(TQXPhysTableKind::tkView));
  const std::string my = N(int(TQXPhysObjectScope::osMy));
  using TK = TQXPhysTableKind;
  struct TCase {
    const char* Name;
    TQXPhysTableKinds Kinds;
    Rows Expected;
  };
  const TCase cases[] = {
      {"tables", {TK::tkTable}, {t + "|" + table + "|" + my}},
      {"views", {TK::tkView}, {v + "|" + viewKind + "|" + my}},
      {"both", {TK::tkTable, TK::tkView}, {t + "|" + table + "|" + my, v + "|" + viewKind + "|" + my}},
  };
  IPtr<IQXPhysConnectionMetadata> meta = ConnMeta();
  for (TCase c : cases) {
    SCOPED_TRACE(c.Name);
    std::sort(c.Expected.begin(), c.Expected.end());
    std::unique_ptr<TQXDatSTable> rows =
        MetaRows(Conn, MK::mkTables, String(), Name + u"%", 50, String(),
                 [&](IQXPhysMetaInfoCommand* ACmd) { ACmd->SetTableKinds(c.Kinds); });
    EXPECT_TRUE(RecnoRuns(rows.get()));
    EXPECT_EQ(Sorted(rows.get(), {u"TABLE_NAME", u"TABLE_TYPE", u"TABLE_SCOPE"}), c.Expected);
    // The connection metadata's query answers the same.
    EXPECT_EQ(Sorted(meta->GetTables({TQXPhysObjectScope::osMy}, c.Kinds, String(), String(), Name + u"%"),
                     {u"TABLE_NAME", u"TABLE_TYPE", u"TABLE_SCOPE"}),
              c.Expected);
  }
}

TEST_P(ODBCBridgeMetaTest, FieldsWithADefaultAreMarked) {
  const String other = Name + u"_d";
  Exec(Conn, u"CREATE TABLE " + other + u" (a INTEGER NOT NULL, d INTEGER DEFAULT 7)");
  Drops.push_back(u"DROP TABLE " + other);
  std::unique_ptr<TQXDatSTable> cols = Meta(MK::mkTableFields, other);
  ASSERT_EQ(cols->GetRows()->GetCount(), 2);
  auto attrs = [&](int ARow) {
    return TQXDataAttributes::FromBits(
        static_cast<uint32_t>(cols->GetRows()->GetItemsI(ARow)->GetData(u"COLUMN_ATTRIBUTES").AsInt64()));
  };
  // SQLite's driver reports the word NULL as the default of a column without one.
  EXPECT_EQ(attrs(0).Contains(TQXDataAttribute::caDefault), Is("sqlite"));
  EXPECT_TRUE(attrs(1).Contains(TQXDataAttribute::caDefault));
  EXPECT_TRUE(attrs(1).Contains(TQXDataAttribute::caAllowNull));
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

TEST_P(ODBCBridgeMetaTest, IndexesAndForeignKeysWithTheirFields) {
  const String child = Name + u"_c", unique = Name + u"_u", fk = Name + u"_fk";
  Exec(Conn, u"CREATE UNIQUE INDEX " + unique + u" ON " + Name + u" (c)");
  Exec(Conn, u"CREATE TABLE " + child + u" (id INTEGER NOT NULL PRIMARY KEY, pa INTEGER, pb VARCHAR(20), CONSTRAINT " +
                 fk + u" FOREIGN KEY (pa, pb) REFERENCES " + Name + u" (a, b) ON DELETE CASCADE)");
  Drops.push_back(u"DROP TABLE " + child);
  const std::string t = Utf8Encode(Name), c = Utf8Encode(child), u = Utf8Encode(unique), f = Utf8Encode(fk);
  const std::string pk = N(int(TQXPhysIndexKind::ikPrimaryKey)), uq = N(int(TQXPhysIndexKind::ikUnique));

  // Indexes in rowsets of one: the primary key's index is marked and named after the key.
  std::unique_ptr<TQXDatSTable> indexes = Meta(MK::mkIndexes, Name, String(), 1);
  EXPECT_TRUE(RecnoRuns(indexes.get()));
  const std::string key = Is("postgres") ? t + "_pkey" : Is("mariadb") ? "primary" : "sqlite_autoindex_" + t + "_1";
  Rows expected = {t + "|" + u + "|<null>|" + uq,
                   t + "|" + key + "|" + (Is("sqlite") ? "<null>|" + uq : key + "|" + pk)};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Sorted(indexes.get(), {u"TABLE_NAME", u"INDEX_NAME", u"PKEY_NAME", u"INDEX_TYPE"}), expected);
  EXPECT_EQ(Sorted(Meta(MK::mkIndexFields, unique, String(), 50, Name).get(),
                   {u"INDEX_NAME", u"COLUMN_NAME", u"COLUMN_POSITION", u"SORT_ORDER"}),
            Rows{u + "|c|1|a"});

  // The child's foreign key with its rules and fields, the key's columns in order.
  EXPECT_EQ(Sorted(Meta(MK::mkForeignKeys, child).get(),
                   {u"RECNO", u"TABLE_NAME", u"FKEY_NAME", u"PKEY_TABLE_NAME", u"DELETE_RULE"}),
            Rows{"1|" + c + "|" + (Is("sqlite") ? "<null>" : f) + "|" + t + "|" +
                 N(int(TQXPhysCascadeRuleKind::ckCascade))});
  if (!Is("sqlite")) {
    EXPECT_EQ(Sorted(Meta(MK::mkForeignKeyFields, fk, String(), 1, child).get(),
                     {u"RECNO", u"COLUMN_NAME", u"PKEY_COLUMN_NAME", u"COLUMN_POSITION"}),
              (Rows{"1|pa|a|1", "2|pb|b|2"}));
  }
}

TEST_P(ODBCBridgeMetaTest, ProceduresAndTheirArguments) {
  const String proc = Name + u"_p";
  if (Is("sqlite")) {
    // SQLite has none: an empty answer, no error.
    EXPECT_EQ(Meta(MK::mkProcs, String(), u"%")->GetRows()->GetCount(), 0);
    return;
  }
  if (Is("postgres"))
    Exec(Conn, u"CREATE FUNCTION " + proc + u"(x integer, y varchar) RETURNS integer AS 'SELECT 1' LANGUAGE sql");
  else
    Exec(Conn, u"CREATE PROCEDURE " + proc + u"(IN x INT, OUT y VARCHAR(10)) BEGIN SET y = 'a'; END");
  Drops.push_back((Is("postgres") ? u"DROP FUNCTION " : u"DROP PROCEDURE ") + proc);
  const std::string p = Utf8Encode(proc);
  const std::string kind = N(int(Is("postgres") ? TQXPhysProcedureKind::pkFunction : TQXPhysProcedureKind::pkProcedure));
  EXPECT_EQ(Sorted(Meta(MK::mkProcs, String(), proc).get(), {u"RECNO", u"PROC_NAME", u"PROC_TYPE", u"PROC_SCOPE"}),
            Rows{"1|" + p + "|" + kind + "|" + N(int(TQXPhysObjectScope::osMy))});
  // Arguments in rowsets of one, positions following RECNO; a function's result comes first.
  const std::string text = N(int(D::dtWideString));
  const Rows args = Sorted(Meta(MK::mkProcArgs, proc, String(), 1).get(),
                           {u"PARAM_POSITION", u"PARAM_NAME", u"PARAM_TYPE", u"PARAM_DATATYPE"});
  if (Is("postgres"))
    EXPECT_EQ(args, (Rows{"1|<null>|" + N(int(TParamType::ptResult)) + "|" + N(int(D::dtInt32)),
                          "2|x|" + N(int(TParamType::ptInput)) + "|" + N(int(D::dtInt32)),
                          "3|y|" + N(int(TParamType::ptInput)) + "|" + text}));
  else
    EXPECT_EQ(args, (Rows{"1|x|" + N(int(TParamType::ptInput)) + "|" + N(int(D::dtInt32)),
                          "2|y|" + N(int(TParamType::ptOutput)) + "|" + text}));
}

TEST_P(ODBCBridgeMetaTest, CachedQueriesAnswerAsTheCommands) {
  const String child = Name + u"_c", fk = Name + u"_fk";
  Exec(Conn, u"CREATE TABLE " + child + u" (id INTEGER NOT NULL PRIMARY KEY, pa INTEGER, pb VARCHAR(20), CONSTRAINT " +
                 fk + u" FOREIGN KEY (pa, pb) REFERENCES " + Name + u" (a, b))");
  Drops.push_back(u"DROP TABLE " + child);
  IPtr<IQXPhysConnectionMetadata> meta = ConnMeta();
  // The foreign-key queries are the metadata object's own.
  auto* keys = dynamic_cast<TQXPhysConnectionMetadata*>(meta.Get());
  ASSERT_NE(keys, nullptr);
  const std::initializer_list<const char16_t*> fields = {u"TABLE_NAME", u"COLUMN_NAME", u"COLUMN_POSITION",
                                                         u"COLUMN_DATATYPE", u"COLUMN_ATTRIBUTES"};
  const std::initializer_list<const char16_t*> indexes = {u"TABLE_NAME", u"INDEX_NAME", u"PKEY_NAME", u"INDEX_TYPE"};
  const std::initializer_list<const char16_t*> keyFields = {u"TABLE_NAME", u"COLUMN_NAME", u"COLUMN_POSITION"};
  const std::initializer_list<const char16_t*> fks = {u"TABLE_NAME", u"PKEY_TABLE_NAME", u"DELETE_RULE"};
  const std::initializer_list<const char16_t*> fkFields = {u"TABLE_NAME", u"COLUMN_NAME", u"PKEY_COLUMN_NAME"};
  // Each twice: the second answer comes from the cache.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    EXPECT_EQ(Sorted(meta->GetTableFields(String(), String(), Name, String()), fields),
              Sorted(Meta(MK::mkTableFields, Name).get(), fields));
    EXPECT_EQ(Sorted(meta->GetTableFields(String(), String(), Name, u"b"), fields).size(), 1u);
    EXPECT_EQ(Sorted(meta->GetTableIndexes(String(), String(), Name, String()), indexes),
              Sorted(Meta(MK::mkIndexes, Name).get(), indexes));
    EXPECT_EQ(Sorted(meta->GetTablePrimaryKeyFields(String(), String(), Name, String()), keyFields),
              Sorted(Meta(MK::mkPrimaryKeyFields, String(), String(), 50, Name).get(), keyFields));
    const Rows foreign = Sorted(keys->GetTableForeignKeys(String(), String(), child, String()), fks);
    EXPECT_EQ(foreign, Sorted(Meta(MK::mkForeignKeys, child).get(), fks));
    EXPECT_EQ(foreign.size(), 1u);
    if (!Is("sqlite")) {
      EXPECT_EQ(Sorted(keys->GetTableForeignKeyFields(String(), String(), child, fk, String()), fkFields),
                Sorted(Meta(MK::mkForeignKeyFields, fk, String(), 50, child).get(), fkFields));
    }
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

// Every scope and every kind: the personas' rows are of no schema the session knows.
void AllScopes(IQXPhysMetaInfoCommand* ACmd) {
  ACmd->SetObjectScopes({TQXPhysObjectScope::osMy, TQXPhysObjectScope::osOther, TQXPhysObjectScope::osSystem});
}

TEST_F(ODBCDriverTest, SqlServerProcedureNumbersAndZeroSizes) {
  IPtr<IQXPhysConnection> conn = ConnectPersona("mssql11");
  ASSERT_EQ(Cli(conn)->GetRdbmsKind(), TQXRDBMSKind::mkMSSQL);
  // Procedure number 1 is the plain name; another number stays; -1 counts are 0.
  Standin().CatalogRows("SQLProceduresW",
                        "db|dbo|sp_a;1|2|-1|0|<null>|1\n"
                        "db|dbo|fn_b;1|1|0|0|<null>|2\n"
                        "db|dbo|grp;2|0|1|0|<null>|1");
  EXPECT_EQ(Sorted(MetaRows(conn, MK::mkProcs, String(), u"%", 50, String(), AllScopes).get(),
                   {u"RECNO", u"PROC_NAME", u"PROC_TYPE", u"IN_PARAMS", u"OUT_PARAMS"}),
            (Rows{"1|sp_a|0|2|0", "2|fn_b|1|1|0", "3|grp;2|0|0|1"}));

  // Arguments keep the reported name and lose "@" when parameters are unified; a result-set
  // column is no argument and uses no position; a zero-sized NVARCHAR is unlimited.
  Standin().CatalogRows("SQLProcedureColumnsW",
                        "db|dbo|sp_a;1|@RETURN_VALUE|5|4|int|10|4|0|10|0\n"
                        "db|dbo|sp_a;1|col|3|4|int|10|4|0|10|1\n"
                        "db|dbo|sp_a;1|@x|2|-9|nvarchar|0|0|0|<null>|1");
  std::unique_ptr<TQXDatSTable> args =
      MetaRows(conn, MK::mkProcArgs, u"sp_a", String(), 50, String(), [](IQXPhysMetaInfoCommand* ACmd) {
        ACmd->GetOptions()->GetResourceOptions()->SetUnifyParams(true);
      });
  EXPECT_EQ(Sorted(args.get(), {u"PROC_NAME", u"PARAM_NAME", u"PARAM_POSITION", u"PARAM_TYPE", u"PARAM_LENGTH"}),
            (Rows{"sp_a;1|return_value|1|" + N(int(TParamType::ptResult)) + "|0",
                  "sp_a;1|x|2|" + N(int(TParamType::ptInputOutput)) + "|2147483647"}));

  // Columns of (MAX) types come with size 0: unlimited, the national one a blob.
  Standin().CatalogRows("SQLColumnsW",
                        "db|dbo|t|w|-9|nvarchar|0|0|0|10|1|<null>|<null>|-9|<null>|<null>|1|YES\n"
                        "db|dbo|t|v|12|varchar|0|0|0|10|1|<null>|<null>|12|<null>|<null>|2|YES\n"
                        "db|dbo|t|n|4|int|10|4|0|10|1|<null>|<null>|4|<null>|<null>|3|YES");
  std::unique_ptr<TQXDatSTable> cols = MetaRows(conn, MK::mkTableFields, u"t");
  ASSERT_EQ(cols->GetRows()->GetCount(), 3);
  for (int r = 0; r < 2; ++r) {
    TQXDatSRow* row = cols->GetRows()->GetItemsI(r);
    SCOPED_TRACE(Utf8Encode(VarToStr(row->GetData(u"COLUMN_NAME"))));
    EXPECT_EQ(row->GetData(u"COLUMN_LENGTH").AsInt64(), 2147483647);
    EXPECT_EQ(TQXDataAttributes::FromBits(static_cast<uint32_t>(row->GetData(u"COLUMN_ATTRIBUTES").AsInt64()))
                  .Contains(TQXDataAttribute::caBlobData),
              r == 0);
  }
}

TEST_F(ODBCDriverTest, AccessMissingObjectsAndCounterColumns) {
  IPtr<IQXPhysConnection> conn = ConnectPersona("ace");
  ASSERT_EQ(Cli(conn)->GetRdbmsKind(), TQXRDBMSKind::mkMSAccess);
  // Access answers -1034 for an object it cannot find: no rows and no error; other codes raise.
  Standin().FailNextNative("SQLColumnsW", "HY000", -1034, "Not found");
  EXPECT_EQ(MetaRows(conn, MK::mkTableFields, u"gone")->GetRows()->GetCount(), 0);
  Standin().FailNextNative("SQLColumnsW", "HY000", -1035, "Other");
  EXPECT_THROW(MetaRows(conn, MK::mkTableFields, u"gone"), EODBCNativeException);

  Standin().CatalogRows("SQLColumnsW",
                        "<null>|<null>|t|id|4|COUNTER|10|4|0|10|0|<null>|<null>|4|<null>|<null>|1|NO\n"
                        "<null>|<null>|t|n|4|INTEGER|10|4|0|10|1|<null>|0|4|<null>|<null>|2|YES");
  std::unique_ptr<TQXDatSTable> cols = MetaRows(conn, MK::mkTableFields, u"t");
  ASSERT_EQ(cols->GetRows()->GetCount(), 2);
  auto attrs = [&](int ARow) {
    return TQXDataAttributes::FromBits(
        static_cast<uint32_t>(cols->GetRows()->GetItemsI(ARow)->GetData(u"COLUMN_ATTRIBUTES").AsInt64()));
  };
  EXPECT_TRUE(attrs(0).Contains(TQXDataAttribute::caAutoInc));
  EXPECT_TRUE(attrs(0).Contains(TQXDataAttribute::caReadOnly));
  EXPECT_FALSE(attrs(0).Contains(TQXDataAttribute::caAllowNull));
  EXPECT_FALSE(attrs(1).Contains(TQXDataAttribute::caAutoInc));
  EXPECT_TRUE(attrs(1).Contains(TQXDataAttribute::caDefault));
}

TEST_F(ODBCDriverTest, OnlyAccessToleratesItsMissingObjectCode) {
  IPtr<IQXPhysConnection> conn = ConnectPersona("mssql11");
  Standin().FailNextNative("SQLColumnsW", "HY000", -1034, "Not found");
  EXPECT_THROW(MetaRows(conn, MK::mkTableFields, u"gone"), EODBCNativeException);
}

TEST_F(ODBCDriverTest, CatalogsListedTwiceAndTypesOfNoKind) {
  IPtr<IQXPhysConnection> conn = ConnectPersona("mssql11");
  // A catalog listed twice is kept once, the next one numbered on without a gap.
  Standin().CatalogRows("SQLTablesW", "one|<null>|<null>|<null>|<null>\none|<null>|<null>|<null>|<null>\n"
                                      "two|<null>|<null>|<null>|<null>");
  EXPECT_EQ(Render(MetaRows(conn, MK::mkCatalogs, String()).get(), {u"RECNO", u"CATALOG_NAME"}), "1|one;2|two");

  // Views only: a system view is of no kind of its own, so a table, and passed over.
  Standin().CatalogRows("SQLTablesW", "db|dbo|sv|SYSTEM VIEW|<null>\ndb|dbo|v|VIEW|<null>");
  EXPECT_EQ(Render(MetaRows(conn, MK::mkTables, String(), String(), 50, String(),
                            [](IQXPhysMetaInfoCommand* ACmd) {
                              AllScopes(ACmd);
                              ACmd->SetTableKinds({TQXPhysTableKind::tkView});
                            })
                       .get(),
                   {u"RECNO", u"TABLE_NAME", u"TABLE_TYPE"}),
            "1|v|" + N(int(TQXPhysTableKind::tkView)));
}

TEST_F(ODBCDriverTest, ARowThatFailsToMapRaisesAndTheRowsBeforeItStay) {
  IPtr<IQXPhysConnection> conn = ConnectPersona("mssql11");
  // The second field's position does not fit the layout's column.
  Standin().CatalogRows("SQLColumnsW",
                        "db|dbo|t|a|4|int|10|4|0|10|1|<null>|<null>|4|<null>|<null>|1|YES\n"
                        "db|dbo|t|b|4|int|10|4|0|10|1|<null>|<null>|4|<null>|<null>|70000|YES\n"
                        "db|dbo|t|c|4|int|10|4|0|10|1|<null>|<null>|4|<null>|<null>|3|YES");
  IPtr<IQXPhysMetaInfoCommand> cmd;
  conn->CreateMetaInfoCommand(cmd);
  cmd->SetMetaInfoKind(MK::mkTableFields);
  cmd->SetCommandText(u"t");
  TQXDatSTable table;
  cmd->Define(&table, TQXPhysMetaInfoMergeMode::mmReset);
  cmd->Open(true);
  EXPECT_EQ(QXCode([&] { cmd->Fetch(&table, true, true); }), 43);
  EXPECT_EQ(Render(&table, {u"RECNO", u"COLUMN_NAME"}), "1|a");
}

TEST_F(ODBCDriverTest, ADriverWithoutCatalogFunctionsAnswersNoRows) {
  // The bare driver: without key functions a foreign-key request is empty and raises nothing;
  // without catalog calls (HYC00) every request is empty.
  for (const char* calls : {"1", "0"}) {
    SCOPED_TRACE(calls);
    Files.push_back(UniqueDatabase());
    IPtr<IQXPhysConnection> conn = Connect(u"DriverID=ODBC;DataSource=qx_standin_bare;ODBCAdvanced={DATABASE=" +
                                           Utf8ToString(Files.back()) + u";QX_CATALOG_CALLS=" + Utf8ToString(calls) + u"}");
    Exec(conn, u"CREATE TABLE p (a INTEGER NOT NULL PRIMARY KEY)");
    Exec(conn, u"CREATE TABLE k (a INTEGER REFERENCES p (a))");
    EXPECT_EQ(MetaRows(conn, MK::mkForeignKeys, u"k")->GetRows()->GetCount(), 0);
    EXPECT_EQ(MetaRows(conn, MK::mkForeignKeyFields, u"fk", String(), 50, u"k")->GetRows()->GetCount(), 0);
    EXPECT_EQ(MetaRows(conn, MK::mkTables, String())->GetRows()->GetCount(), std::string(calls) == "1" ? 2 : 0);
    EXPECT_EQ(MetaRows(conn, MK::mkProcs, String())->GetRows()->GetCount(), 0);
  }
}

}  // namespace
}  // namespace QuonixTest
