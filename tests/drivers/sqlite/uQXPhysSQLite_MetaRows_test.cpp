// Metadata rows from the engine's PRAGMA results: a schema in a temporary main database and an
// attached one, each PRAGMA run through the wrapper's statement and every row fed to
// QXSQLiteAddMetaRow, the rows checked in the metadata tables' layouts.
#include <gtest/gtest.h>

#include <memory>

#include "RtlString.h"
#include "uQXDatSManager.h"
#include "uQXPhysSQLite.h"
#include "uQXPhysSQLiteMeta.h"
#include "uQXPhysSQLiteTestDoubles_fixture.h"
#include "uQXPhysSQLite_MetaRows.h"

namespace QuonixTest {
namespace {

using namespace Quonix;
using MK = TQXPhysMetaInfoKind;

// The names of the enumerated columns, so that expectations read as the layouts mean them.
String CellText(const TQXDatSColumn* ACol, const Variant& AValue) {
  if (AValue.IsNull()) return u"~";
  const String& name = ACol->GetName();
  if (name == u"COLUMN_DATATYPE") return GetEnumName(static_cast<TQXDataType>(AValue.AsInteger()));
  if (name == u"COLUMN_ATTRIBUTES") return SetToString(TQXDataAttributes::FromBits(AValue.AsInt64()));
  if (name == u"INDEX_TYPE") return GetEnumName(static_cast<TQXPhysIndexKind>(AValue.AsInteger()));
  if (name == u"DELETE_RULE" || name == u"UPDATE_RULE")
    return GetEnumName(static_cast<TQXPhysCascadeRuleKind>(AValue.AsInteger()));
  return VarToStr(AValue);
}

// The table in the load state the command's fetch holds it in (metadata columns are read-only
// outside it).
class TFetching {
 public:
  explicit TFetching(TQXDatSTable* ATable) : FTable(ATable) { FTable->BeginLoadData(FLoad, TQXDatSHandleMode::lmFetching); }
  ~TFetching() { FTable->EndLoadData(FLoad); }

 private:
  TQXDatSTable* FTable;
  TQXDatSLoadState FLoad;
};

class SQLiteMetaRows : public TSQLiteTest {
 protected:
  void SetUp() override {
    TSQLiteTest::SetUp();
    DB = std::make_unique<TSQLiteDatabase>(&Lib, nullptr, nullptr);
    DB->Open(Dir.File("main.db"), TSQLiteDatabaseMode::smCreate, TSQLiteSharedCache::scPrivate);
    DB->Attach(Dir.File("aux.db"), u"aux1", String());
    Exec(*DB,
         u"CREATE TABLE dept (id INTEGER PRIMARY KEY AUTOINCREMENT, code VARCHAR(10) NOT NULL UNIQUE,"
         u"  name NVARCHAR(40) DEFAULT 'x', budget NUMERIC(12,2), note TEXT, flag, big BIGINT NOT NULL DEFAULT 0);"
         u"CREATE TABLE emp (a INT NOT NULL, b VARCHAR(5), dept_id INTEGER, boss_a INT, boss_b VARCHAR(5), born DATE,"
         u"  PRIMARY KEY (b, a),"
         u"  FOREIGN KEY (dept_id) REFERENCES dept(id) ON DELETE CASCADE ON UPDATE SET NULL,"
         u"  FOREIGN KEY (boss_b, boss_a) REFERENCES emp(b, a) ON DELETE SET DEFAULT ON UPDATE RESTRICT);"
         u"CREATE TABLE assign (emp_a INT, emp_b VARCHAR(5), dept_id INT,"
         u"  FOREIGN KEY (dept_id) REFERENCES dept ON DELETE RESTRICT);"
         u"CREATE TABLE log (x);"
         u"CREATE TEMP TABLE tmp (k INT NOT NULL);"
         u"CREATE INDEX emp_born ON emp(born, dept_id);"
         u"CREATE INDEX emp_expr ON emp(a + 1, b);"
         u"CREATE VIEW v_emp AS SELECT a, b || 'x' AS bx FROM emp;"
         u"CREATE TABLE aux1.item (k TEXT PRIMARY KEY NOT NULL, qty BIGINT UNSIGNED DEFAULT 0, pic BLOB,"
         u"  parent TEXT REFERENCES item(k) ON DELETE SET NULL);"
         u"CREATE UNIQUE INDEX aux1.item_qty ON item(qty);");
  }
  void TearDown() override {
    DB.reset();
    TSQLiteTest::TearDown();
  }

  // Runs APragma and feeds each of its rows; the table holds what was added, each row as the
  // text of its cells from CATALOG_NAME on ("~" for null), RECNO checked against the count.
  std::vector<std::string> Rows(TQXSQLiteMetaRowContext ACtx, const String& APragma) {
    auto table = std::make_unique<TQXDatSTable>();
    Meta->DefineMetadataStructure(table.get(), ACtx.Kind);
    ACtx.Options = Opts.Get();
    const int64_t first = ACtx.RowsBefore;
    TSQLiteStatement stmt(DB.get(), nullptr);
    stmt.Prepare(APragma);
    stmt.Execute();
    {
      TFetching fetching(table.get());
      while (stmt.Fetch())
        if (QXSQLiteAddMetaRow(ACtx, stmt, table.get())) ++ACtx.RowsBefore;
    }
    TQXDatSTableRowList* rows = table->GetRows();
    EXPECT_EQ(rows->GetCount(), ACtx.RowsBefore - first);
    std::vector<std::string> result;
    for (int i = 0; i < rows->GetCount(); ++i) {
      TQXDatSRow* row = rows->GetItemsI(i);
      EXPECT_EQ(row->GetData(0).AsInt64(), first + i + 1);
      String text;
      for (int c = 1; c < table->GetColumns()->GetCount(); ++c)
        text += (c > 1 ? u"|" : u"") + CellText(table->GetColumns()->GetItemsI(c), row->GetData(c));
      result.push_back(Utf8Encode(text));
    }
    return result;
  }
  static TQXSQLiteMetaRowContext Ctx(MK AKind, const String& ACatalog, const String& ABase, const String& AObject,
                                     const String& AWildcard = String()) {
    TQXSQLiteMetaRowContext ctx;
    ctx.Kind = AKind;
    ctx.Catalog = ACatalog;
    ctx.BaseObject = ABase;
    ctx.Object = AObject;
    ctx.Wildcard = AWildcard;
    return ctx;
  }

  TTempDir Dir;
  std::unique_ptr<TSQLiteDatabase> DB;
  IPtr<IQXStanOptions> Opts{new TQXOptionsContainer(nullptr, TQXFetchOptions::StaticClass(),
                                                    TQXUpdateOptions::StaticClass(),
                                                    TQXResourceOptions::StaticClass(), nullptr)};
  IPtr<TQXPhysSQLiteMetadata> Meta{new TQXPhysSQLiteMetadata(nullptr, TQXPhysSQLiteBrand::sbSQLite, 340000000,
                                                             340000000, true, true)};
};

using Lines = std::vector<std::string>;

TEST_F(SQLiteMetaRows, TableFieldsOnMainAndAttachedTablesAndViews) {
  struct TCase {
    const char16_t* Catalog;
    const char16_t* Table;
    const char16_t* Pragma;
    TSQLiteExtDataType StringFormat;
    Lines Expected;
  };
  const TCase cases[] = {
      {u"MAIN", u"dept", u"PRAGMA table_info(\"dept\")", TSQLiteExtDataType::etUnknown,
       {"MAIN|~|dept|id|1|dtInt32|INTEGER|[caSearchable, caAllowNull, caAutoInc, caBase]|0|0|0",
        "MAIN|~|dept|code|2|dtAnsiString|VARCHAR|[caSearchable, caBase]|0|0|10",
        "MAIN|~|dept|name|3|dtWideString|NVARCHAR|[caSearchable, caAllowNull, caDefault, caBase]|0|0|40",
        "MAIN|~|dept|budget|4|dtBCD|NUMERIC|[caSearchable, caAllowNull, caBase]|12|2|0",
        "MAIN|~|dept|note|5|dtMemo|TEXT|[caSearchable, caAllowNull, caBlobData, caBase]|0|0|0",
        "MAIN|~|dept|flag|6|dtWideString||[caSearchable, caAllowNull, caBase]|0|0|32767",
        "MAIN|~|dept|big|7|dtInt64|BIGINT|[caSearchable, caDefault, caBase]|0|0|0"}},
      // StringFormat makes the 8-bit text types wide.
      {u"main", u"emp", u"PRAGMA table_info(\"emp\")", TSQLiteExtDataType::etUString,
       {"main|~|emp|a|1|dtInt32|INT|[caSearchable, caBase]|0|0|0",
        "main|~|emp|b|2|dtWideString|VARCHAR|[caSearchable, caAllowNull, caBase]|0|0|5",
        "main|~|emp|dept_id|3|dtInt32|INTEGER|[caSearchable, caAllowNull, caBase]|0|0|0",
        "main|~|emp|boss_a|4|dtInt32|INT|[caSearchable, caAllowNull, caBase]|0|0|0",
        "main|~|emp|boss_b|5|dtWideString|VARCHAR|[caSearchable, caAllowNull, caBase]|0|0|5",
        "main|~|emp|born|6|dtDate|DATE|[caSearchable, caAllowNull, caBase]|0|0|0"}},
      {u"aux1", u"item", u"PRAGMA aux1.table_info(\"item\")", TSQLiteExtDataType::etString,
       {"aux1|~|item|k|1|dtMemo|TEXT|[caSearchable, caBlobData, caBase]|0|0|0",
        "aux1|~|item|qty|2|dtUInt64|BIGINT|[caSearchable, caAllowNull, caDefault, caBase]|0|0|0",
        "aux1|~|item|pic|3|dtBlob|BLOB|[caSearchable, caAllowNull, caBlobData, caBase]|0|0|0",
        "aux1|~|item|parent|4|dtMemo|TEXT|[caSearchable, caAllowNull, caBlobData, caBase]|0|0|0"}},
      // The main database's PRAGMA finds a temporary table first, and so does the column's description.
      {u"MAIN", u"tmp", u"PRAGMA table_info(\"tmp\")", TSQLiteExtDataType::etUnknown,
       {"MAIN|~|tmp|k|1|dtInt32|INT|[caSearchable, caBase]|0|0|0"}},
      // A view's columns have no table behind them: nothing is raised, the declaration is all.
      {u"MAIN", u"v_emp", u"PRAGMA table_info(\"v_emp\")", TSQLiteExtDataType::etUnknown,
       {"MAIN|~|v_emp|a|1|dtInt32|INT|[caSearchable, caAllowNull, caBase]|0|0|0",
        "MAIN|~|v_emp|bx|2|dtWideString||[caSearchable, caAllowNull, caBase]|0|0|32767"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.Pragma));
    TQXSQLiteMetaRowContext ctx = Ctx(MK::mkTableFields, c.Catalog, String(), c.Table);
    ctx.StringFormat = c.StringFormat;
    EXPECT_EQ(Rows(ctx, c.Pragma), c.Expected);
  }
}

TEST_F(SQLiteMetaRows, RecnoContinuesFromTheRowsFetchedBefore) {
  TQXSQLiteMetaRowContext ctx = Ctx(MK::mkIndexes, u"MAIN", String(), u"emp");
  ctx.RowsBefore = 7;
  // Rows() checks RECNO 8, 9, ...
  EXPECT_EQ(Rows(ctx, u"PRAGMA index_list(\"emp\")").size(), 3u);
}

TEST_F(SQLiteMetaRows, IndexesAndTheirFields) {
  struct TCase {
    MK Kind;
    const char16_t* Catalog;
    const char16_t* Base;
    const char16_t* Object;
    const char16_t* Wildcard;
    const char16_t* Pragma;
    Lines Expected;
  };
  const TCase cases[] = {
      {MK::mkIndexes, u"MAIN", u"", u"emp", u"", u"PRAGMA index_list(\"emp\")",
       {"MAIN|~|emp|emp_expr|~|ikNonUnique", "MAIN|~|emp|emp_born|~|ikNonUnique",
        "MAIN|~|emp|sqlite_autoindex_emp_1|~|ikUnique"}},
      // The mask ignores case, and "\" makes "_" a plain character.
      {MK::mkIndexes, u"MAIN", u"", u"emp", u"EMP\\_B%", u"PRAGMA index_list(\"emp\")",
       {"MAIN|~|emp|emp_born|~|ikNonUnique"}},
      {MK::mkIndexes, u"MAIN", u"", u"emp", u"emp\\_", u"PRAGMA index_list(\"emp\")", {}},
      {MK::mkIndexes, u"aux1", u"", u"item", u"", u"PRAGMA aux1.index_list(\"item\")",
       {"aux1|~|item|item_qty|~|ikUnique", "aux1|~|item|sqlite_autoindex_item_1|~|ikUnique"}},
      {MK::mkIndexFields, u"MAIN", u"emp", u"emp_born", u"", u"PRAGMA index_info(\"emp_born\")",
       {"MAIN|~|emp|emp_born|born|1|A|~", "MAIN|~|emp|emp_born|dept_id|2|A|~"}},
      {MK::mkIndexFields, u"MAIN", u"emp", u"emp_born", u"DEPT%", u"PRAGMA index_info(\"emp_born\")",
       {"MAIN|~|emp|emp_born|dept_id|2|A|~"}},
      // An expression has no column name: kept without a mask, never matched by one.
      {MK::mkIndexFields, u"MAIN", u"emp", u"emp_expr", u"", u"PRAGMA index_info(\"emp_expr\")",
       {"MAIN|~|emp|emp_expr|~|1|A|~", "MAIN|~|emp|emp_expr|b|2|A|~"}},
      {MK::mkIndexFields, u"MAIN", u"emp", u"emp_expr", u"%", u"PRAGMA index_info(\"emp_expr\")",
       {"MAIN|~|emp|emp_expr|b|2|A|~"}},
      {MK::mkIndexFields, u"aux1", u"item", u"item_qty", u"", u"PRAGMA aux1.index_info(\"item_qty\")",
       {"aux1|~|item|item_qty|qty|1|A|~"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(String(c.Pragma) + u" " + c.Wildcard));
    EXPECT_EQ(Rows(Ctx(c.Kind, c.Catalog, c.Base, c.Object, c.Wildcard), c.Pragma), c.Expected);
  }
}

TEST_F(SQLiteMetaRows, PrimaryKeyIsOneRowAndItsFieldsComeInKeyOrder) {
  struct TCase {
    MK Kind;
    const char16_t* Catalog;
    const char16_t* Table;
    const char16_t* Wildcard;
    int64_t RowsBefore;
    Lines Expected;
  };
  const TCase cases[] = {
      // PRIMARY KEY (b, a): one key row; b is the key's first column although declared second.
      {MK::mkPrimaryKey, u"MAIN", u"emp", u"", 0, {"MAIN|~|emp|PRIMARY|PRIMARY|ikPrimaryKey"}},
      {MK::mkPrimaryKey, u"MAIN", u"dept", u"", 0, {"MAIN|~|dept|PRIMARY|PRIMARY|ikPrimaryKey"}},
      {MK::mkPrimaryKey, u"MAIN", u"log", u"", 0, {}},
      {MK::mkPrimaryKey, u"aux1", u"item", u"", 0, {"aux1|~|item|PRIMARY|PRIMARY|ikPrimaryKey"}},
      // The mask is matched against the key's name.
      {MK::mkPrimaryKey, u"MAIN", u"emp", u"pri%", 0, {"MAIN|~|emp|PRIMARY|PRIMARY|ikPrimaryKey"}},
      {MK::mkPrimaryKey, u"MAIN", u"emp", u"a%", 0, {}},
      // A fetch that stored rows before has delivered the key already.
      {MK::mkPrimaryKey, u"MAIN", u"emp", u"", 1, {}},
      {MK::mkPrimaryKeyFields, u"MAIN", u"emp", u"", 0,
       {"MAIN|~|emp|PRIMARY|a|2|A|~", "MAIN|~|emp|PRIMARY|b|1|A|~"}},
      {MK::mkPrimaryKeyFields, u"MAIN", u"emp", u"B", 0, {"MAIN|~|emp|PRIMARY|b|1|A|~"}},
      {MK::mkPrimaryKeyFields, u"MAIN", u"log", u"", 0, {}},
      {MK::mkPrimaryKeyFields, u"aux1", u"item", u"", 0, {"aux1|~|item|PRIMARY|k|1|A|~"}},
  };
  for (const TCase& c : cases) {
    const String pragma = u"PRAGMA " + (SameText(c.Catalog, u"MAIN") ? String() : String(c.Catalog) + u".") +
                          u"table_info(\"" + c.Table + u"\")";
    SCOPED_TRACE(Utf8Encode(GetEnumName(c.Kind) + u" " + pragma + u" " + c.Wildcard));
    // The key fields name their table as the base object, the key its table as the object.
    TQXSQLiteMetaRowContext ctx = c.Kind == MK::mkPrimaryKey ? Ctx(c.Kind, c.Catalog, String(), c.Table, c.Wildcard)
                                                             : Ctx(c.Kind, c.Catalog, c.Table, String(), c.Wildcard);
    ctx.RowsBefore = c.RowsBefore;
    EXPECT_EQ(Rows(ctx, pragma), c.Expected);
  }
}

// Every rule text the engine reports, keys with one and with several columns, a key to the
// parent's primary key without named columns, and the attached database.
TEST_F(SQLiteMetaRows, ForeignKeysWithTheirRulesAndFields) {
  // The engine numbers a table's keys from the last declared one: FK_0 of emp is its key to
  // itself. Fields find their key by that name in any case.
  struct TCase {
    MK Kind;
    const char16_t* Catalog;
    const char16_t* Base;
    const char16_t* Object;
    const char16_t* Wildcard;
    const char16_t* Pragma;
    Lines Expected;
  };
  const TCase cases[] = {
      {MK::mkForeignKeys, u"MAIN", u"", u"emp", u"", u"PRAGMA foreign_key_list(\"emp\")",
       {"MAIN|~|emp|FK_0|MAIN|~|emp|ckSetDefault|ckRestrict", "MAIN|~|emp|FK_1|MAIN|~|dept|ckCascade|ckSetNull"}},
      {MK::mkForeignKeys, u"MAIN", u"", u"emp", u"fk\\_1", u"PRAGMA foreign_key_list(\"emp\")",
       {"MAIN|~|emp|FK_1|MAIN|~|dept|ckCascade|ckSetNull"}},
      {MK::mkForeignKeys, u"MAIN", u"", u"assign", u"", u"PRAGMA foreign_key_list(\"assign\")",
       {"MAIN|~|assign|FK_0|MAIN|~|dept|ckRestrict|ckNone"}},
      {MK::mkForeignKeys, u"aux1", u"", u"item", u"", u"PRAGMA aux1.foreign_key_list(\"item\")",
       {"aux1|~|item|FK_0|aux1|~|item|ckSetNull|ckNone"}},
      {MK::mkForeignKeyFields, u"MAIN", u"emp", u"fk_0", u"", u"PRAGMA foreign_key_list(\"emp\")",
       {"MAIN|~|emp|fk_0|boss_b|b|0", "MAIN|~|emp|fk_0|boss_a|a|1"}},
      {MK::mkForeignKeyFields, u"MAIN", u"emp", u"FK_0", u"%\\_A", u"PRAGMA foreign_key_list(\"emp\")",
       {"MAIN|~|emp|FK_0|boss_a|a|1"}},
      {MK::mkForeignKeyFields, u"MAIN", u"emp", u"FK_1", u"", u"PRAGMA foreign_key_list(\"emp\")",
       {"MAIN|~|emp|FK_1|dept_id|id|0"}},
      {MK::mkForeignKeyFields, u"MAIN", u"assign", u"FK_0", u"", u"PRAGMA foreign_key_list(\"assign\")",
       {"MAIN|~|assign|FK_0|dept_id|~|0"}},
      {MK::mkForeignKeyFields, u"MAIN", u"assign", u"FK_9", u"", u"PRAGMA foreign_key_list(\"assign\")", {}},
      {MK::mkForeignKeyFields, u"aux1", u"item", u"FK_0", u"", u"PRAGMA aux1.foreign_key_list(\"item\")",
       {"aux1|~|item|FK_0|parent|k|0"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(String(c.Pragma) + u" " + c.Object + u" " + c.Wildcard));
    EXPECT_EQ(Rows(Ctx(c.Kind, c.Catalog, c.Base, c.Object, c.Wildcard), c.Pragma), c.Expected);
  }
}

// A declared precision beyond the 16 bits of COLUMN_PRECISION is refused, not wrapped, and the
// table stays as it was.
TEST_F(SQLiteMetaRows, AValueBeyondItsColumnRaisesAndAddsNothing) {
  Exec(*DB, u"CREATE TABLE wide (ok INT, d DECIMAL(40000, 2))");
  auto table = std::make_unique<TQXDatSTable>();
  Meta->DefineMetadataStructure(table.get(), MK::mkTableFields);
  TQXSQLiteMetaRowContext ctx = Ctx(MK::mkTableFields, u"MAIN", String(), u"wide");
  ctx.Options = Opts.Get();
  TSQLiteStatement stmt(DB.get(), nullptr);
  stmt.Prepare(u"PRAGMA table_info(\"wide\")");
  stmt.Execute();
  TFetching fetching(table.get());
  ASSERT_TRUE(stmt.Fetch());
  EXPECT_TRUE(QXSQLiteAddMetaRow(ctx, stmt, table.get()));
  ASSERT_TRUE(stmt.Fetch());
  ++ctx.RowsBefore;
  EXPECT_THROW(QXSQLiteAddMetaRow(ctx, stmt, table.get()), EQXException);
  EXPECT_EQ(table->GetRows()->GetCount(), 1);
}

// Kinds the PRAGMAs do not answer add nothing.
TEST_F(SQLiteMetaRows, OtherKindsAddNothing) {
  for (MK kind : {MK::mkTables, MK::mkProcs, MK::mkGenerators})
    EXPECT_TRUE(Rows(Ctx(kind, u"MAIN", String(), u"dept"), u"PRAGMA table_info(\"dept\")").empty());
}

}  // namespace
}  // namespace QuonixTest
