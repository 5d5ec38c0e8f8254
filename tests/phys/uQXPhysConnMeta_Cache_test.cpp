// Metadata tables and the metadata cache: table names and column layouts, the cache filter's
// text, what the cache fetches and when, refreshes from the connection's own thread and from
// another one, and uncached queries.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <thread>

#include "uQXDatSManager.h"
#include "uQXPhysConnMeta.h"
#include "uQXPhysManager.h"
#include "uQXPhysTestDriver.h"
#include "uQXStanConst.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

using MK = TQXPhysMetaInfoKind;

// An open connection of the fake driver with its metadata object.
struct TMetaEnv {
  // Members are destroyed in reverse order, so the metadata object goes first, then the
  // connection, and the manager scope last. Keep Scope at the top: the other members are created
  // through it.
  TTestManagerScope Scope;
  IPtr<IQXPhysConnection> Conn;
  IPtr<IQXPhysConnectionMetadata> MetaIntf;
  // Borrowed pointer to the object that MetaIntf holds, typed as the class so tests can call
  // methods outside the interface. It is valid only as long as MetaIntf is.
  TQXPhysConnectionMetadata* Meta = nullptr;

  explicit TMetaEnv(const String& ADef = u"DriverID=Test;Database=db1",
                    std::function<void(TStubDialect&)> ASetUpDialect = nullptr) {
    // The hook is assigned even when it is null, which replaces whatever an earlier environment
    // left in the shared script. It has to be in place before the connection is made and opened
    // below.
    TestDriverScript().SetUpDialect = std::move(ASetUpDialect);
    Conn = MakeConnection(Scope, ADef);
    TopOptions(Conn)->SetSilentMode(true);
    Conn->Open();
    Conn->CreateMetadata(MetaIntf);
    // The cast gives nullptr if the driver ever returns a metadata object of another class, and
    // the tests use Meta without checking it.
    Meta = dynamic_cast<TQXPhysConnectionMetadata*>(MetaIntf.Get());
    // Throws away what opening the connection and creating the metadata have logged, so the first
    // Asked() or Fetches() of a test counts the test's own commands.
    TestDriverScript().TakeLog();
  }
  // The meta-info commands opened since the last call.
  static std::vector<String> Asked() {
    std::vector<String> asked;
    // Searching backwards from position 0 can only match at the start of the line, so this is a
    // prefix test. Lines of other kinds are dropped, and since the log has been taken, they are
    // gone for later calls as well.
    for (const String& line : TestDriverScript().TakeLog())
      if (line.rfind(u"meta ", 0) == 0) asked.push_back(line);
    return asked;
  }
  // Counting uses up the log, so each call starts a new count. The Refresh test relies on this
  // when it expects 3, then 1, then 1.
  static int Fetches() { return static_cast<int>(Asked().size()); }
};

// The object comes before its base object: Request(mkIndexFields, "IX1", "ORDERS") means index IX1
// of table ORDERS. Catalog and schema have no parameter here; a test that needs one sets the field
// itself.
TQXPhysMetaInfoRequest Request(MK AKind, const String& AObject, const String& ABase = String(),
                               const String& AWildcard = String(), uint16_t AOverload = 0) {
  TQXPhysMetaInfoRequest r;
  r.FKind = AKind;
  r.FObject = AObject;
  r.FBaseObject = ABase;
  r.FWildcard = AWildcard;
  r.FOverload = AOverload;
  return r;
}

// A mkTableFields row of table ATable.
TQXVariantArray FieldRow(const String& ATable, const String& AColumn) {
  // The twelve values follow the mkTableFields layout by position, from RECNO and the empty
  // catalog and schema to COLUMN_LENGTH 20. A change to that layout has to be repeated here. RECNO
  // and COLUMN_POSITION are 1 in every row, so two rows of one table differ only in the column
  // name.
  return {Variant(1), Variant(u""), Variant(u""), Variant(ATable), Variant(AColumn), Variant(1), Variant(24),
          Variant(u"VARCHAR"), Variant(0), Variant(0), Variant(0), Variant(20)};
}

// The row count of a query's answer; the view is freed.
int RowsOf(TQXDatSView* AView) {
  // Takes ownership at once, so callers can pass the raw pointer of a query straight in. The view
  // must not be used after the call.
  std::unique_ptr<TQXDatSView> view(AView);
  return view->GetRows()->GetCount();
}

// A row of the kind's metadata table with the named values, nulls elsewhere.
using TNamedValues = std::vector<std::pair<const char16_t*, const char16_t*>>;
// Finds each column by name in the layout that the metadata object itself defines, so the cases
// don't depend on column positions. Values are strings, which limits this to the text columns of a
// kind.
TQXVariantArray MetaRow(TQXPhysConnectionMetadata* AMeta, MK AKind, const TNamedValues& AValues) {
  TQXDatSTable layout;
  AMeta->DefineMetadataStructure(&layout, AKind);
  // The row must be as wide as the layout, including the columns no case names; these stay null.
  TQXVariantArray row(layout.GetColumns()->GetCount(), Variant::Null());
  for (const auto& [column, value] : AValues) row[layout.GetColumns()->ColumnByName(column)->GetIndex()] = Variant(value);
  return row;
}

// Tells when the table it watches is freed (the table lets its callbacks go then).
struct TTableGone : TInterfacedObject, IQXDatSTableDataCallback {
  QX_INTERFACES(TInterfacedObject, IQXDatSTableDataCallback)
 public:
  // AGone must outlive the table, because the destructor writes through it.
  explicit TTableGone(bool* AGone) : FGone(AGone) {}
  // The destructor is the signal: the object is reference counted, so it runs when the last
  // reference, the table's, is released.
  ~TTableGone() override { *FGone = true; }
  void DataChanged(TQXDatSRow*, TQXDatSRowState) override {}
  bool* FGone;
};

// A mkProcArgs row of procedure AProc, overload AOverload.
TQXVariantArray ArgRow(const String& AProc, int AOverload, const String& AParam) {
  // Fifteen values in the order of the mkProcArgs layout, with the package empty. AProc is stored
  // as given, so rows for a dialect that numbers procedures must already carry the number, as in
  // "P;1".
  return {Variant(1), Variant(u""), Variant(u""), Variant(u""), Variant(AProc), Variant(AOverload),
          Variant(AParam), Variant(1), Variant(1), Variant(4), Variant(u"INT"), Variant(0),
          Variant(0), Variant(0), Variant(4)};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Tables

// The name and the column layout of every kind's table, as applications see them.
TEST(PhysMetaCache, TableNamesAndLayouts) {
  // Set before the connection definition that refers to the variable is used. ASSERT leaves the
  // test on failure, before the guard below exists.
  ASSERT_EQ(setenv("QX_META_TEST_DIR", "/data", 1), 0);
  // Removes the variable on every way out of the test, so it can't leak into later tests of the
  // same process. Being declared before env, it is destroyed after it.
  struct TUnset {
    ~TUnset() { unsetenv("QX_META_TEST_DIR"); }
  } unset;
  // The variable is written inside the database name to show that table names are built from the
  // expanded value: "$(QX_META_TEST_DIR)/shop.db" turns into "/data/shop.db" in the expected
  // names.
  TMetaEnv env(u"DriverID=Test;Database=$(QX_META_TEST_DIR)/shop.db");
  const String lead = u"RECNO I32;";
  const String names = u"CATALOG_NAME WS;SCHEMA_NAME WS;";
  struct Case {
    MK Kind;
    const char16_t* Suffix;
    // The expected layout as one string, "NAME TYPE" pairs joined by semicolons, in the short type
    // names that abbrev produces.
    String Columns;
  };
  // RECNO leads each layout, and catalog and schema follow in most. The catalog, schema and result
  // set kinds differ: they have only the columns that identify them.
  const Case cases[] = {
      {MK::mkCatalogs, u"#CATALOGS", lead + u"CATALOG_NAME WS"},
      {MK::mkSchemas, u"#SCHEMAS", lead + u"CATALOG_NAME WS;SCHEMA_NAME WS"},
      {MK::mkTables, u"#TABLES", lead + names + u"TABLE_NAME WS;TABLE_TYPE I16;TABLE_SCOPE I16"},
      {MK::mkTableFields, u"#TABLEFIELDS",
       lead + names +
           u"TABLE_NAME WS;COLUMN_NAME WS;COLUMN_POSITION I16;COLUMN_DATATYPE I16;COLUMN_TYPENAME WS;"
           u"COLUMN_ATTRIBUTES U32;COLUMN_PRECISION I16;COLUMN_SCALE I16;COLUMN_LENGTH I32"},
      {MK::mkIndexes, u"#INDEXES", lead + names + u"TABLE_NAME WS;INDEX_NAME WS;PKEY_NAME WS;INDEX_TYPE I16"},
      {MK::mkIndexFields, u"#INDEXFIELDS",
       lead + names + u"TABLE_NAME WS;INDEX_NAME WS;COLUMN_NAME WS;COLUMN_POSITION I16;SORT_ORDER WS;FILTER WS"},
      {MK::mkPrimaryKey, u"#PRIMARYKEYS", lead + names + u"TABLE_NAME WS;INDEX_NAME WS;PKEY_NAME WS;INDEX_TYPE I16"},
      {MK::mkPrimaryKeyFields, u"#PRIMARYKEYFIELDS",
       lead + names + u"TABLE_NAME WS;INDEX_NAME WS;COLUMN_NAME WS;COLUMN_POSITION I16;SORT_ORDER WS;FILTER WS"},
      {MK::mkForeignKeys, u"#FOREIGNKEYS",
       lead + names +
           u"TABLE_NAME WS;FKEY_NAME WS;PKEY_CATALOG_NAME WS;PKEY_SCHEMA_NAME WS;PKEY_TABLE_NAME WS;"
           u"DELETE_RULE I16;UPDATE_RULE I16"},
      {MK::mkForeignKeyFields, u"#FOREIGNKEYFIELDS",
       lead + names + u"TABLE_NAME WS;FKEY_NAME WS;COLUMN_NAME WS;PKEY_COLUMN_NAME WS;COLUMN_POSITION I16"},
      {MK::mkPackages, u"#PACKAGES", lead + names + u"PACKAGE_NAME WS;PACKAGE_SCOPE I16"},
      {MK::mkProcs, u"#PROCS",
       lead + names +
           u"PACK_NAME WS;PROC_NAME WS;OVERLOAD I16;PROC_TYPE I16;PROC_SCOPE I16;IN_PARAMS I16;OUT_PARAMS I16"},
      {MK::mkProcArgs, u"#PROCARGS",
       lead + names +
           u"PACK_NAME WS;PROC_NAME WS;OVERLOAD I16;PARAM_NAME WS;PARAM_POSITION I16;PARAM_TYPE I16;"
           u"PARAM_DATATYPE I16;PARAM_TYPENAME WS;PARAM_ATTRIBUTES U32;PARAM_PRECISION I16;PARAM_SCALE I16;"
           u"PARAM_LENGTH I32"},
      {MK::mkGenerators, u"#GENERATORS", lead + names + u"GENERATOR_NAME WS;GENERATOR_SCOPE I16"},
      {MK::mkResultSetFields, u"#RESULTSETFIELDS", lead + u"RESULTSET_KEY WS1024"},
  };
  // Turns a column's type and size into the notation of the cases. A type not listed gives "?",
  // which matches no expected layout, so a changed type makes the comparison fail.
  auto abbrev = [](const TQXDatSColumn* ACol) -> String {
    switch (ACol->GetDataType()) {
      case TQXDataType::dtInt32: return u"I32";
      case TQXDataType::dtInt16: return u"I16";
      case TQXDataType::dtUInt32: return u"U32";
      // Plain "WS" stands for the usual size of 128; any other size is written out, so
      // RESULTSET_KEY with 1024 characters reads "WS1024".
      case TQXDataType::dtWideString: return ACol->GetSize() == 128 ? u"WS" : u"WS" + IntToStr(ACol->GetSize());
      default: return u"?";
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.Suffix));
    EXPECT_EQ(env.Meta->DefineMetadataTableName(c.Kind), u"_QX_#/data/shop.db" + String(c.Suffix));
    TQXDatSTable table;
    env.Meta->DefineMetadataStructure(&table, c.Kind);
    String layout;
    TQXDatSColumnList* cols = table.GetColumns();
    for (int i = 0; i < cols->GetCount(); ++i) {
      auto* col = static_cast<TQXDatSColumn*>(cols->GetItemsI(i));
      layout += (i ? u";" : u"") + col->GetName() + u" " + abbrev(col);
      // Source IDs count from 1 while list indexes count from 0: RECNO at index 0 has source ID 1.
      EXPECT_EQ(col->GetSourceID(), i + 1);
      EXPECT_EQ(col->GetSourceDataType(), col->GetDataType());
      EXPECT_TRUE(col->GetAttributes().Contains(TQXDataAttribute::caReadOnly));
      EXPECT_TRUE(col->GetAttributes().Contains(TQXDataAttribute::caBase));
    }
    EXPECT_EQ(layout, c.Columns);
  }
  // The kind for "nothing" has no table, so its name is empty, without even the prefix and
  // database part.
  EXPECT_EQ(env.Meta->DefineMetadataTableName(MK::mkNone), u"");
}

// ---------------------------------------------------------------------------------------------
// The cache filter

// The filter's text per dialect rule: case handling, MetaCaseIns, quotes inside names and
// wildcards, the file-name comparisons, procedure numbers and overloads.
TEST(PhysMetaCache, FilterText) {
  // A dialect without case-sensitive quoted parts that folds both object parts to lower case. The
  // filter then lowers the column as well: ORDERS gives LOWER(TABLE_NAME) = 'orders'.
  auto lowCase = [](TStubDialect& D) {
    D.QuotedCaseSensParts = {};
    D.DefLowCaseParts = {TQXPhysNamePart::npBaseObject, TQXPhysNamePart::npObject};
  };
  auto mssql = [](TStubDialect& D) { D.Kind = TQXRDBMSKind::mkMSSQL; };
  auto files = [](TStubDialect& D) { D.FileBased = true; };
  struct Case {
    const char* What;
    std::function<void(TStubDialect&)> SetUp;
    const char16_t* Def;
    TQXPhysMetaInfoRequest Req;
    const char16_t* Filter;
  };
  const char16_t* plain = u"DriverID=Test;Database=db1";
  // What the wildcard applies to depends on the kind: column names for mkTableFields, procedure
  // names for mkProcs, where the object is the package. Quotes inside names and wildcards are
  // doubled, so x' OR 1=1 OR 'a stays one literal and can't end it early. A procedure name without
  // a number gets ";1" on the MSSQL dialect, but "P;2" is kept. Overload 0 means none was asked
  // for and adds no condition, while 3 adds AND OVERLOAD = 3.
  const Case cases[] = {
      {"unquoted name folded", nullptr, plain, Request(MK::mkTableFields, u"Orders"), u"TABLE_NAME = 'ORDERS'"},
      {"quoted name keeps its case", nullptr, plain, Request(MK::mkTableFields, u"\"Orders\""),
       u"TABLE_NAME = 'Orders'"},
      {"MetaCaseIns", nullptr, u"DriverID=Test;Database=db1;MetaCaseIns=True", Request(MK::mkTableFields, u"Orders"),
       u"UPPER(TABLE_NAME) = 'ORDERS'"},
      {"folded to lower case", lowCase, plain, Request(MK::mkTableFields, u"ORDERS"),
       u"LOWER(TABLE_NAME) = 'orders'"},
      {"table and index", nullptr, plain, Request(MK::mkIndexFields, u"IX1", u"ORDERS"),
       u"TABLE_NAME = 'ORDERS' AND INDEX_NAME = 'IX1'"},
      {"quote in a name", nullptr, plain, Request(MK::mkTableFields, u"\"O'Hara\""), u"TABLE_NAME = 'O''Hara'"},
      {"quote in a wildcard", nullptr, plain, Request(MK::mkTableFields, u"T", String(), u"x' OR 1=1 OR 'a"),
       u"TABLE_NAME = 'T' AND COLUMN_NAME LIKE 'x'' OR 1=1 OR ''a'"},
      {"package procedures", nullptr, plain, Request(MK::mkProcs, u"PKG", String(), u"GET%"),
       u"PACK_NAME = 'PKG' AND PROC_NAME LIKE 'GET%'"},
      {"procedure number added", mssql, plain, Request(MK::mkProcArgs, u"P"), u"PROC_NAME = 'P;1'"},
      {"procedure number kept", mssql, plain, Request(MK::mkProcArgs, u"\"P;2\""), u"PROC_NAME = 'P;2'"},
      {"no number elsewhere", nullptr, plain, Request(MK::mkProcArgs, u"P"), u"PROC_NAME = 'P'"},
      {"overload", nullptr, plain, Request(MK::mkProcArgs, u"P", String(), String(), 3),
       u"PROC_NAME = 'P' AND OVERLOAD = 3"},
      {"file names", files, plain, Request(MK::mkTableFields, u"\"it's.db\""), u"CmpFileName(TABLE_NAME,'it''s.db')"},
      {"table as base object", nullptr, plain, Request(MK::mkPrimaryKeyFields, String(), u"Orders"),
       u"TABLE_NAME = 'ORDERS'"},
      {"result set key", nullptr, plain, Request(MK::mkResultSetFields, u"SELECT 'a' FROM T"),
       u"RESULTSET_KEY = 'SELECT ''a'' FROM T'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // Each case needs its own environment, because the dialect hook and the connection definition
    // take effect while the connection is set up.
    TMetaEnv env(c.Def, c.SetUp);
    EXPECT_EQ(env.Meta->GetCacheFilter(c.Req), c.Filter);
  }
  // A catalog on a file-based dialect is a path.
  TMetaEnv env(plain, [](TStubDialect& D) {
    D.FileBased = true;
    // The catalog is made one of the dialect's name parts here, next to the base object and the
    // object, so that the filter has a catalog to compare.
    D.SetNameParts({TQXPhysNamePart::npCatalog, TQXPhysNamePart::npBaseObject, TQXPhysNamePart::npObject});
  });
  TQXPhysMetaInfoRequest req = Request(MK::mkTableFields, u"\"t.db\"");
  req.FCatalog = u"\"/data\"";
  // The two parts use different functions: the catalog is compared as a path and the table as a
  // file name. The catalog condition comes first.
  EXPECT_EQ(env.Meta->GetCacheFilter(req), u"CmpFilePath(CATALOG_NAME,'/data') AND CmpFileName(TABLE_NAME,'t.db')");
}

// ---------------------------------------------------------------------------------------------
// Cached queries

// What a second request finds without a fetch: the same object, the object in another case with
// MetaCaseIns, a wildcard, names with a quote, file names, procedure overloads.
TEST(PhysMetaCache, SecondRequestNeedsNoFetch) {
  const char16_t* plain = u"DriverID=Test;Database=db1";
  struct Case {
    const char* What;
    const char16_t* Def;
    std::function<void(TStubDialect&)> SetUp;
    MK Kind;
    const char16_t* Fetched;  // the object the fake answers for
    // The rows hold names as the database stores them, while the key above is the name as
    // requested. For the quoted case the key is "O'Hara" with its double quotes and the row has
    // O'Hara without them.
    std::vector<TQXVariantArray> Rows;
    TQXPhysMetaInfoRequest First, Second;
    int FirstRows, SecondRows;
  };
  const std::vector<TQXVariantArray> orders = {FieldRow(u"ORDERS", u"ID"), FieldRow(u"ORDERS", u"NAME")};
  // The second request is chosen so that the rows of the first one can answer it. With ID and NAME
  // cached, the wildcard N% leaves 1 row of 2. The rows for P;1 have overloads 1, 2 and 2, so
  // asking without an overload finds 3 and asking for overload 2 finds 2.
  const Case cases[] = {
      {"same object", plain, nullptr, MK::mkTableFields, u"ORDERS", orders, Request(MK::mkTableFields, u"ORDERS"),
       Request(MK::mkTableFields, u"ORDERS"), 2, 2},
      {"MetaCaseIns", u"DriverID=Test;Database=db1;MetaCaseIns=True", nullptr, MK::mkTableFields, u"ORDERS", orders,
       Request(MK::mkTableFields, u"ORDERS"), Request(MK::mkTableFields, u"orders"), 2, 2},
      {"wildcard narrows", plain, nullptr, MK::mkTableFields, u"ORDERS", orders,
       Request(MK::mkTableFields, u"ORDERS"), Request(MK::mkTableFields, u"ORDERS", String(), u"N%"), 2, 1},
      {"quote in a name", plain, nullptr, MK::mkTableFields, u"\"O'Hara\"", {FieldRow(u"O'Hara", u"ID")},
       Request(MK::mkTableFields, u"\"O'Hara\""), Request(MK::mkTableFields, u"\"O'Hara\""), 1, 1},
      {"file names", plain, [](TStubDialect& D) { D.FileBased = true; }, MK::mkTableFields, u"\"orders.db\"",
       {FieldRow(u"orders.db", u"ID")}, Request(MK::mkTableFields, u"\"orders.db\""),
       Request(MK::mkTableFields, u"\"orders.db\""), 1, 1},
      {"procedure overloads", plain, [](TStubDialect& D) { D.Kind = TQXRDBMSKind::mkMSSQL; }, MK::mkProcArgs, u"P",
       {ArgRow(u"P;1", 1, u"@A"), ArgRow(u"P;1", 2, u"@A"), ArgRow(u"P;1", 2, u"@B")},
       Request(MK::mkProcArgs, u"P"), Request(MK::mkProcArgs, u"P", String(), String(), 2), 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TMetaEnv env(c.Def, c.SetUp);
    TestDriverScript().MetaRows[{c.Kind, c.Fetched}] = c.Rows;
    EXPECT_EQ(RowsOf(env.Meta->SelectMetaCache(c.First)), c.FirstRows);
    EXPECT_EQ(RowsOf(env.Meta->SelectMetaCache(c.Second)), c.SecondRows);
    // Counts both requests together. The first has to fetch, or it would have no rows to show, so
    // a total of 1 means the second was answered from the cache.
    EXPECT_EQ(TMetaEnv::Fetches(), 1);
  }
}

// An object without rows is asked for again; a refresh through the metadata empties the cache at
// once, one through the driver manager at the next cached query. A view handed out before stays
// valid and follows the cache.
TEST(PhysMetaCache, Refresh) {
  TMetaEnv env;
  TestDriverScript().MetaRows[{MK::mkTableFields, u"ORDERS"}] = {FieldRow(u"ORDERS", u"ID")};
  const TQXPhysMetaInfoRequest orders = Request(MK::mkTableFields, u"ORDERS");
  const TQXPhysMetaInfoRequest none = Request(MK::mkTableFields, u"NONE");
  // Held open through the whole test, to see what a refresh does to a view that is already in use.
  std::unique_ptr<TQXDatSView> held(env.Meta->SelectMetaCache(orders));
  EXPECT_EQ(RowsOf(env.Meta->SelectMetaCache(none)), 0);
  EXPECT_EQ(RowsOf(env.Meta->SelectMetaCache(none)), 0);
  // One fetch for ORDERS and two for NONE. No rows are cached for NONE, so the cache can't tell an
  // object known to be empty from one never asked for.
  EXPECT_EQ(TMetaEnv::Fetches(), 3);

  env.Meta->RefreshMetadataCache();
  EXPECT_EQ(held->GetRows()->GetCount(), 0);
  // The table is emptied, not replaced, which is why a view handed out earlier can stay on it.
  EXPECT_EQ(held->GetTable()->GetRows()->GetCount(), 0);
  EXPECT_EQ(RowsOf(env.Meta->SelectMetaCache(orders)), 1);
  EXPECT_EQ(TMetaEnv::Fetches(), 1);
  // The view was not touched in between: the refetched row went into the same table and passed the
  // view's filter.
  EXPECT_EQ(held->GetRows()->GetCount(), 1);

  // Goes through the manager instead of the connection's metadata object, so the rows stay until
  // the next cached query.
  env.Scope->RefreshMetadataCache();
  // Only marked: the cache is the connection thread's.
  EXPECT_EQ(held->GetRows()->GetCount(), 1);
  EXPECT_EQ(RowsOf(env.Meta->SelectMetaCache(orders)), 1);
  EXPECT_EQ(RowsOf(env.Meta->SelectMetaCache(orders)), 1);
  // The first of the two queries saw the mark, emptied the cache and fetched; the second found the
  // row there. Two fetches would mean the mark was not cleared.
  EXPECT_EQ(TMetaEnv::Fetches(), 1);
  held.reset();
  // Freeing the view leaves the cached rows alone. The count of 1 also shows that the refetches
  // replaced the row and did not add to it.
  EXPECT_EQ(env.Meta->GetMetadataCache()->GetTables()->GetItemsI(0)->GetRows()->GetCount(), 1);
}

// The driver manager refreshes from another thread while the connection's thread uses the
// cache: the refresh only marks the connection, so nothing is shared without a lock.
TEST(PhysMetaCache, RefreshFromAnotherThread) {
  TMetaEnv env;
  // The meta-info lines are still logged with this off, as the count at the end of the test needs
  // them.
  TestDriverScript().LogFetches = false;
  TestDriverScript().MetaRows[{MK::mkTableFields, u"ORDERS"}] = {FieldRow(u"ORDERS", u"ID")};
  std::atomic<bool> done{false};
  // The thread captures env and done by reference, so it must be joined before either goes out of
  // scope. That is why the loop below uses EXPECT: an ASSERT would return early and destroy a
  // running std::thread, which terminates the program.
  std::thread refresher([&] {
    while (!done) {
      env.Scope->RefreshMetadataCache();
      std::this_thread::yield();
    }
  });
  // Whenever a mark arrives, a query must see exactly one row: 0 would mean the cache was emptied
  // but not refilled, 2 that it was filled twice.
  for (int i = 0; i < 200; ++i)
    EXPECT_EQ(RowsOf(env.Meta->SelectMetaCache(Request(MK::mkTableFields, u"ORDERS"))), 1);
  done = true;
  refresher.join();
  // How often the marks lead to a fetch depends on timing, so only the lower bound is certain: the
  // first query starts with an empty cache.
  EXPECT_GE(TMetaEnv::Fetches(), 1);
}

// ---------------------------------------------------------------------------------------------
// The queries

// What each query asks the meta-info command for ("<base object>|<object>") and answers. The
// fake sends a row of the object and one of another: a catalog-wide query answers both (the
// driver filters) and fetches each time; an object-level one answers the object's row from the
// cache, which it fills once.
TEST(PhysMetaCache, Queries) {
  using M = TQXPhysConnectionMetadata;
  struct Case {
    MK Kind;
    const char16_t* Key;  // the object the fake answers for
    // Match is the row an object-level query must answer and Other the one its filter must drop.
    // For index and foreign key fields both rows belong to ORDERS, so only the index or key name
    // tells them apart.
    TNamedValues Match, Other;
    const char16_t* Asked;
    bool Cached;
    std::function<TQXDatSView*(M*)> Query;
  };
  // Captured by reference in the lambdas of the cases, so it has to live as long as they do.
  const TQXPhysObjectScopes my{TQXPhysObjectScope::osMy};
  // mkProcs appears twice: catalog-wide with an empty key and uncached, then for package PKG and
  // cached. The second still has to fetch in its first round, since the catalog-wide answer never
  // goes into the cache. Package procedures and primary key fields send their owner as the base
  // object with an empty object, hence "PKG|" and "ORDERS|".
  const Case cases[] = {
      {MK::mkCatalogs, u"", {{u"CATALOG_NAME", u"A"}}, {{u"CATALOG_NAME", u"B"}}, u"|", false,
       [](M* AMeta) { return AMeta->GetCatalogs(u"%"); }},
      {MK::mkSchemas, u"", {{u"SCHEMA_NAME", u"S"}}, {{u"SCHEMA_NAME", u"T"}}, u"|", false,
       [](M* AMeta) { return AMeta->GetSchemas(u"C", String()); }},
      {MK::mkTables, u"", {{u"TABLE_NAME", u"A"}}, {{u"TABLE_NAME", u"B"}}, u"|", false,
       [&](M* AMeta) { return AMeta->GetTables(my, {TQXPhysTableKind::tkTable}, String(), String(), u"%"); }},
      {MK::mkPackages, u"", {{u"PACKAGE_NAME", u"A"}}, {{u"PACKAGE_NAME", u"B"}}, u"|", false,
       [&](M* AMeta) { return AMeta->GetPackages(my, String(), String(), String()); }},
      {MK::mkProcs, u"", {{u"PROC_NAME", u"A"}}, {{u"PROC_NAME", u"B"}}, u"|", false,
       [&](M* AMeta) { return AMeta->GetProcs(my, String(), String(), String()); }},
      {MK::mkGenerators, u"", {{u"GENERATOR_NAME", u"A"}}, {{u"GENERATOR_NAME", u"B"}}, u"|", false,
       [&](M* AMeta) { return AMeta->GetGenerators(my, String(), String(), String()); }},
      {MK::mkTableFields, u"ORDERS", {{u"TABLE_NAME", u"ORDERS"}, {u"COLUMN_NAME", u"ID"}},
       {{u"TABLE_NAME", u"ITEMS"}, {u"COLUMN_NAME", u"ID"}}, u"|ORDERS", true,
       [](M* AMeta) { return AMeta->GetTableFields(String(), String(), u"ORDERS", String()); }},
      {MK::mkIndexes, u"ORDERS", {{u"TABLE_NAME", u"ORDERS"}, {u"INDEX_NAME", u"IX1"}},
       {{u"TABLE_NAME", u"ITEMS"}, {u"INDEX_NAME", u"IX1"}}, u"|ORDERS", true,
       [](M* AMeta) { return AMeta->GetTableIndexes(String(), String(), u"ORDERS", String()); }},
      {MK::mkIndexFields, u"IX1", {{u"TABLE_NAME", u"ORDERS"}, {u"INDEX_NAME", u"IX1"}},
       {{u"TABLE_NAME", u"ORDERS"}, {u"INDEX_NAME", u"IX2"}}, u"ORDERS|IX1", true,
       [](M* AMeta) { return AMeta->GetTableIndexFields(String(), String(), u"ORDERS", u"IX1", String()); }},
      {MK::mkPrimaryKey, u"ORDERS", {{u"TABLE_NAME", u"ORDERS"}}, {{u"TABLE_NAME", u"ITEMS"}}, u"|ORDERS", true,
       [](M* AMeta) { return AMeta->GetTablePrimaryKey(String(), String(), u"ORDERS"); }},
      {MK::mkPrimaryKeyFields, u"ORDERS", {{u"TABLE_NAME", u"ORDERS"}}, {{u"TABLE_NAME", u"ITEMS"}}, u"ORDERS|",
       true, [](M* AMeta) { return AMeta->GetTablePrimaryKeyFields(String(), String(), u"ORDERS", String()); }},
      {MK::mkForeignKeys, u"ORDERS", {{u"TABLE_NAME", u"ORDERS"}, {u"FKEY_NAME", u"FK1"}},
       {{u"TABLE_NAME", u"ITEMS"}, {u"FKEY_NAME", u"FK1"}}, u"|ORDERS", true,
       [](M* AMeta) { return AMeta->GetTableForeignKeys(String(), String(), u"ORDERS", String()); }},
      {MK::mkForeignKeyFields, u"FK1", {{u"TABLE_NAME", u"ORDERS"}, {u"FKEY_NAME", u"FK1"}},
       {{u"TABLE_NAME", u"ORDERS"}, {u"FKEY_NAME", u"FK2"}}, u"ORDERS|FK1", true,
       [](M* AMeta) { return AMeta->GetTableForeignKeyFields(String(), String(), u"ORDERS", u"FK1", String()); }},
      {MK::mkProcs, u"PKG", {{u"PACK_NAME", u"PKG"}, {u"PROC_NAME", u"P"}},
       {{u"PACK_NAME", u"PKG2"}, {u"PROC_NAME", u"P"}}, u"PKG|", true,
       [](M* AMeta) { return AMeta->GetPackageProcs(String(), String(), u"PKG", String()); }},
      {MK::mkProcArgs, u"P", {{u"PACK_NAME", u"PKG"}, {u"PROC_NAME", u"P"}},
       {{u"PACK_NAME", u"PKG"}, {u"PROC_NAME", u"Q"}}, u"PKG|P", true,
       [](M* AMeta) { return AMeta->GetProcArgs(String(), String(), u"PKG", u"P", String(), 0); }},
      {MK::mkResultSetFields, u"SELECT 1", {{u"RESULTSET_KEY", u"SELECT 1"}}, {{u"RESULTSET_KEY", u"SELECT 2"}},
       u"|SELECT 1", true, [](M* AMeta) { return AMeta->GetResultSetFields(u"SELECT 1"); }},
  };
  // One environment serves all cases, so the cache fills up as they run. They don't disturb each
  // other, since the cached cases are each of a different kind and so use different tables.
  TMetaEnv env;
  for (const Case& c : cases) {
    const String asked = u"meta " + GetEnumName(c.Kind) + u" " + c.Asked;
    SCOPED_TRACE(Utf8Encode(asked));
    TestDriverScript().MetaRows[{c.Kind, c.Key}] = {MetaRow(env.Meta, c.Kind, c.Match),
                                                     MetaRow(env.Meta, c.Kind, c.Other)};
    // The first round fetches in every case. The second tells the two sorts apart: catalog-wide
    // queries ask again, object-level ones ask nothing.
    for (int round = 0; round < 2; ++round) {
      std::unique_ptr<TQXDatSView> view(c.Query(env.Meta));
      EXPECT_EQ(view->GetTable()->GetName(), env.Meta->DefineMetadataTableName(c.Kind));
      EXPECT_EQ(view->GetRows()->GetCount(), c.Cached ? 1 : 2);
      // A table's manager shows where it lives: the cache's manager for an object-level answer,
      // something else for a catalog-wide one.
      EXPECT_EQ(view->GetTable()->GetManager() == env.Meta->GetMetadataCache(), c.Cached);
      // Compares the whole list, so an extra or differently worded request fails too. It also has
      // to run in each round, because it clears the log for the next.
      EXPECT_EQ(TMetaEnv::Asked(), (c.Cached && round ? std::vector<String>{} : std::vector{asked}));
    }
  }
}

// The answer of a catalog-wide query owns its table: the table goes with the view, also when a
// view of the caller's is still on it. A failing query leaves nothing behind. An object-level
// answer leaves its table to the cache.
TEST(PhysMetaCache, ViewLifetime) {
  TMetaEnv env;
  // A row of the catalogs layout has just two values, RECNO and CATALOG_NAME.
  TestDriverScript().MetaRows[{MK::mkCatalogs, u""}] = {{Variant(1), Variant(u"A")}};
  TestDriverScript().MetaRows[{MK::mkTableFields, u"ORDERS"}] = {FieldRow(u"ORDERS", u"ID")};
  bool gone = false;
  std::unique_ptr<TQXDatSView> catalogs(env.Meta->GetCatalogs(String()));
  // The table holds the reference to the watcher, so freeing the table destroys the watcher and
  // sets gone.
  catalogs->GetTable()->AddDataCallback(new TTableGone(&gone));
  // A second view on the same table. It must not keep the table alive once the view returned by
  // the query is freed.
  new TQXDatSView(catalogs->GetTable(), u"CATALOG_NAME = 'A'", String(), TQXDatSRowStates());
  EXPECT_FALSE(gone);
  catalogs.reset();
  EXPECT_TRUE(gone);

  std::unique_ptr<TQXDatSView> fields(env.Meta->GetTableFields(String(), String(), u"ORDERS", String()));
  // A borrowed pointer that stays valid after the view is freed, because the cache owns the table.
  TQXDatSTable* cached = fields->GetTable();
  fields.reset();
  // Has to hold before item 0 is read below. A count of 1 also shows that the catalogs table was
  // never added to the cache.
  ASSERT_EQ(env.Meta->GetMetadataCache()->GetTables()->GetCount(), 1);
  EXPECT_EQ(env.Meta->GetMetadataCache()->GetTables()->GetItemsI(0), cached);
  EXPECT_EQ(cached->GetRows()->GetCount(), 1);

  // Makes the open fail for both queries below, one catalog-wide and one object-level.
  TestDriverScript().CommandFailures[u"open"] = {0, 2, TQXCommandExceptionKind::ekOther};
  EXPECT_THROW(env.Meta->GetCatalogs(String()), EQXDBEngineException);
  // Asks for ITEMS, not ORDERS: the rows of ORDERS are cached, so that query would open nothing
  // and could not fail.
  EXPECT_THROW(env.Meta->GetTableFields(String(), String(), u"ITEMS", String()), EQXDBEngineException);
  // The cached query's view went with its failure; the cache keeps what it had.
  EXPECT_EQ(cached->GetViews()->GetCount(), 0);
  EXPECT_EQ(cached->GetRows()->GetCount(), 1);
}

// ---------------------------------------------------------------------------------------------
// Uncached queries

// A new table of the kind, named and filled; a failing meta-info command leaves nothing behind.
TEST(PhysMetaCache, UncachedQuery) {
  TMetaEnv env;
  TestDriverScript().MetaRows[{MK::mkCatalogs, u""}] = {{Variant(1), Variant(u"A")}, {Variant(2), Variant(u"B")}};
  // The caller owns the table returned here, unlike a cached one, and gets it directly instead of
  // through a view.
  std::unique_ptr<TQXDatSTable> table(env.Meta->FetchMetaInfoTable(Request(MK::mkCatalogs, u"")));
  EXPECT_EQ(table->GetName(), u"_QX_#db1#CATALOGS");
  EXPECT_EQ(table->GetRows()->GetCount(), 2);
  // Asked in the asynchronous mode, the query still answers at once.
  TopOptions(env.Conn)->SetCmdExecMode(TQXStanAsyncMode::amAsync);
  // Each call builds a new table, so the count stays 2 and does not grow to 4. The rows are read
  // right after the call with no waiting, which works only if the fetch has finished by then.
  table.reset(env.Meta->FetchMetaInfoTable(Request(MK::mkCatalogs, u"")));
  EXPECT_EQ(table->GetRows()->GetCount(), 2);
  TopOptions(env.Conn)->SetCmdExecMode(TQXStanAsyncMode::amBlocking);

  TestDriverScript().CommandFailures[u"open"] = {0, 1, TQXCommandExceptionKind::ekOther};
  // On failure the exception takes the place of the returned pointer, so the caller has no table
  // to free.
  EXPECT_THROW(env.Meta->FetchMetaInfoTable(Request(MK::mkCatalogs, u"")), EQXDBEngineException);
}
