// The virtual-table framework through a small module over an array of rows:
//   CREATE VIRTUAL TABLE t USING qx_arr   columns name TEXT, qty INTEGER, tag TEXT HIDDEN
// Its best index uses equality on qty (omitted) and on tag (checked again by the engine), and
// consumes ORDER BY name; its filter records what it was given.
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "uQXPhysSQLiteWrapper_Ext_fixture.h"

namespace QuonixTest {
namespace {

struct TArrRow {
  // Serves as the rowid: the cursor reports it, and updates and deletes find their row by it.
  int64_t Id;
  String Name;
  int64_t Qty;
  String Tag;
};

// What the module works on and what it saw; one per test.
struct TArrStore {
  // The rows live here and not in the database, so they outlast a closed connection and are found
  // again by the next one.
  std::vector<TArrRow> Rows;
  bool SourceGone = false;  // connecting raises 1651
  bool ThrowNonException = false;
  // Stays -1 until a filter has run, a value VTabBestIndex cannot produce.
  int FilterIdxNum = -1;
  String FilterIdxStr;
  // Holds the qty argument only; a tag argument is used but not recorded.
  std::vector<int64_t> FilterArgs;
  std::vector<int64_t> InsertRowids;  // as VTabInsert received them
  int Closed = 0;
};
// Module, tables and cursors are created by the framework and reach the running test's store only
// through this pointer, so it must be set whenever one of them can be called.
TArrStore* GStore = nullptr;

// Bits of the index number that VTabBestIndex hands to VTabFilter. CUseQty and CUseTag have to
// equal the column numbers of qty and tag, because VTabBestIndex tests AIdxNum against the column
// number itself.
enum : int { CUseQty = 1, CUseTag = 2, CSorted = 4 };

class TArrTable;

// Works on its own copy of the matching rows, so rows added to or erased from the store during a
// scan do not disturb its position.
class TArrCursor : public TSQLiteVCursor {
  QX_CLASS(TArrCursor, TSQLiteVCursor)
 public:
  using TSQLiteVCursor::TSQLiteVCursor;
  void VTabFilter(int AIdxNum, const String& AIdxStr) override {
    GStore->FilterIdxNum = AIdxNum;
    GStore->FilterIdxStr = AIdxStr;
    GStore->FilterArgs.clear();
    // The engine may filter the same cursor again, for instance as the inner side of a join, so
    // rows and position start afresh each time.
    FRows.clear();
    int arg = 0;
    // Arguments come without gaps in the order VTabBestIndex numbered them: qty first if used,
    // then tag. With tag alone, tag is argument 0, which is why the index is counted and not
    // fixed.
    const int64_t qty = (AIdxNum & CUseQty) ? GetColsIN(arg++)->GetAsInteger() : 0;
    const String tag = (AIdxNum & CUseTag) ? GetColsIN(arg++)->GetAsWideString() : String();
    if (AIdxNum & CUseQty) GStore->FilterArgs.push_back(qty);
    // The test on qty has to be exact, as the engine was told not to repeat it; a wrong row let
    // through here would reach the result.
    for (const TArrRow& r : GStore->Rows)
      if ((!(AIdxNum & CUseQty) || r.Qty == qty) && (!(AIdxNum & CUseTag) || r.Tag == tag)) FRows.push_back(r);
    // Once the ordering was reported as consumed the engine does not sort, so leaving this out
    // would return rows in store order.
    if (AIdxNum & CSorted)
      std::sort(FRows.begin(), FRows.end(), [](const TArrRow& a, const TArrRow& b) { return a.Name < b.Name; });
    FPos = 0;
  }
  void VTabNext() override { ++FPos; }
  bool VTabEof() override { return FPos >= FRows.size(); }
  void VTabColumn(int AIndex) override {
    // An int is thrown because it has no common base with Exception, which exercises the catch-all
    // path of the framework.
    if (GStore->ThrowNonException) throw 7;
    const TArrRow& r = FRows.at(FPos);
    if (AIndex == 0) GetColsOUT(0)->SetAsWideString(r.Name);
    if (AIndex == 1) GetColsOUT(1)->SetAsInteger(r.Qty);
    if (AIndex == 2) GetColsOUT(2)->SetAsWideString(r.Tag);
  }
  void VTabRowid(int64_t& ARowid) override { ARowid = FRows.at(FPos).Id; }
  void VTabClose() override { ++GStore->Closed; }

 private:
  std::vector<TArrRow> FRows;
  size_t FPos = 0;
};

class TArrTable : public TSQLiteVTable {
  QX_CLASS(TArrTable, TSQLiteVTable)
 public:
  using TSQLiteVTable::TSQLiteVTable;
  void DescribeColumn(const String& AColName, bool& ANotNull, bool& AInPK, bool& AAutoInc) override {
    // The comparison binds first, so both flags are true for name and false for the other columns.
    ANotNull = AInPK = AColName == u"name";
    AAutoInc = false;
  }
  TSQLiteVColDefs DescribeColumns() override {
    // The order fixes the column numbers 0, 1 and 2 used throughout. The last flag hides tag:
    // SELECT * leaves it out, but it can be read, filtered and inserted by name.
    return {{u"name", u"TEXT", false}, {u"qty", u"INTEGER", false}, {u"tag", u"TEXT", true}};
  }
  void VTabDisconnect() override {}
  void VTabDestroy() override {}
  void VTabRename(const String&) override {}
  void VTabSync() override {}
  void VTabBegin() override {}
  void VTabCommit() override {}
  void VTabRollback() override {}
  void VTabSavepoint(int) override {}
  void VTabRelease(int) override {}
  void VTabRollbackTo(int) override {}
  bool VTabFindFunction(int, const String&, TSQLiteVFunction&, void*&) override { return false; }
  void VTabBestIndex(int& AIdxNum, String& AIdxStr, bool& AOrdered, bool& AUsed, double& ACost) override {
    int argv = 0;
    // Going by column first gives qty the lower argument number however the WHERE clause is
    // written: for tag = 'x' AND qty = 2 it is still qty 1, tag 2. VTabFilter relies on this. The
    // check on AIdxNum takes only the first equality per column and leaves a repeated one to the
    // engine.
    for (int want : {1, 2})
      for (TSQLiteVConstraint& c : GetConstraints())
        if (c.FColumn == want && c.FOp == TSQLiteVConstraintOp::coEqual && !(AIdxNum & want)) {
          // Numbered from 1, as 0 means not passed; argument 1 arrives as GetColsIN(0).
          c.FArgvIndex = ++argv;
          c.FOmit = want == 1;
          AIdxNum |= want == 1 ? CUseQty : CUseTag;
          AIdxStr += want == 1 ? u"qty;" : u"tag;";
        }
    const auto& ords = GetOrderBys();
    // Only an ascending order that begins with name is taken over. With DESC or ORDER BY qty the
    // flag stays off and the engine sorts.
    if (!ords.empty() && ords[0].FColumn == 0 && !ords[0].FDesc &&
        (ords.size() < 2 || ords[1].FColumn == int(C_QX_SQLiteUndefRowid))) {
      AIdxNum |= CSorted;
      AOrdered = true;
    }
    AUsed = argv > 0;
    // The low cost draws the planner to plans that pass an equality. An ordering alone does not
    // count as used, so ORDER BY name gives index number 4 at cost 1000.
    ACost = AUsed ? 1 : 1000;
  }
  void VTabInsert(int64_t& ARowid) override {
    if (GStore->ThrowNonException) throw std::string("not an exception");
    GStore->InsertRowids.push_back(ARowid);
    const String name = GetColsIN(0)->GetAsWideString();
    // The check comes before anything is stored, so a refused insert leaves the rows as they were.
    for (const TArrRow& r : GStore->Rows)
      if (r.Name == name) {
        EQXDBEngineException e(1600, u"Name [" + name + u"] exists");
        e.AppendError(1, SQLITE_CONSTRAINT, e.GetMessage(), u"", TQXCommandExceptionKind::ekUKViolated, -1, -1);
        throw e;
      }
    // The marker asks the table to choose a rowid, and the choice goes back through the reference
    // for the engine to report. With rows 1 to 3 the result is 100, the lowest number given out; a
    // row 100 would make it 101.
    if (ARowid == C_QX_SQLiteUndefRowid) {
      ARowid = 100;
      for (const TArrRow& r : GStore->Rows) ARowid = std::max(ARowid, r.Id + 1);
    }
    GStore->Rows.push_back({ARowid, name, GetColsIN(1)->GetAsInteger(), GetColsIN(2)->GetAsWideString()});
  }
  void VTabUpdate(int64_t AOldRowid, int64_t ANewRowid) override {
    for (TArrRow& r : GStore->Rows)
      if (r.Id == AOldRowid) {
        // The marker as new rowid means that the row keeps its old one.
        r = {ANewRowid == C_QX_SQLiteUndefRowid ? AOldRowid : ANewRowid, GetColsIN(0)->GetAsWideString(),
             GetColsIN(1)->GetAsInteger(), GetColsIN(2)->GetAsWideString()};
      }
  }
  void VTabDelete(int64_t ARowid) override {
    std::erase_if(GStore->Rows, [&](const TArrRow& r) { return r.Id == ARowid; });
  }
  TSQLiteVCursor* VTabOpen() override { return new TArrCursor(this); }
};

class TArrModule : public TSQLiteVModule {
  QX_CLASS_META(TArrModule, TSQLiteVModule, TSQLiteVModuleClassOf)
 public:
  using TSQLiteVModule::TSQLiteVModule;
  TSQLiteVTable* VTabCreate(const TSQLiteVArgs& AArgs) override { return new TArrTable(this, AArgs.at(2)); }
  TSQLiteVTable* VTabConnect(const TSQLiteVArgs& AArgs) override {
    // Only connecting checks the source, so creating the table still works while the flag is set.
    if (GStore->SourceGone) QXException(nullptr, {u"Phys", u"SQLite"}, 1651, {AArgs.at(2)});
    return new TArrTable(this, AArgs.at(2));
  }
};

class TSQLiteVTabTest : public TSQLiteSQLTest {
 protected:
  void SetUp() override {
    // The store comes first, since the module needs it as soon as it is called.
    GStore = &Store;
    QXExtensionManager()->AddModule(u"qx_arr", TArrModule::StaticClass());
    TSQLiteSQLTest::SetUp();
  }
  void TearDown() override {
    // The order of SetUp is reversed: a cursor closed during the base class's tear-down still
    // counts itself in the store.
    TSQLiteSQLTest::TearDown();
    QXExtensionManager()->RemoveModule(u"qx_arr");
    GStore = nullptr;
  }
  void Fill() {
    // The names are deliberately out of order and two rows share each of qty 2 and tag y, so a
    // missing sort or filter shows in the results.
    Exec("CREATE VIRTUAL TABLE a USING qx_arr;"
         "INSERT INTO a(rowid, name, qty, tag) VALUES(1, 'pear', 2, 'x'), (2, 'apple', 5, 'y'), (3, 'fig', 2, 'y')");
  }
  std::string Plan(const char* ASQL) { return Query((std::string("EXPLAIN QUERY PLAN ") + ASQL).c_str()); }

  TArrStore Store;
};

TEST_F(TSQLiteVTabTest, ReadsThroughBestIndexFilterAndHiddenColumns) {
  Fill();
  EXPECT_EQ(Query("SELECT * FROM a ORDER BY rowid"), "pear|2;apple|5;fig|2");
  EXPECT_EQ(Query("SELECT name, tag FROM a WHERE tag = 'y' ORDER BY name"), "apple|y;fig|y");
  struct TCase {
    const char* SQL;
    const char* Rows;
    int IdxNum;
    const char* IdxStr;
  } cases[] = {
      {"SELECT name FROM a WHERE qty = 2 ORDER BY name", "fig;pear", CUseQty | CSorted, "qty;"},
      {"SELECT name FROM a WHERE qty = 2 AND tag = 'x'", "pear", CUseQty | CUseTag, "qty;tag;"},
      {"SELECT name FROM a ORDER BY name", "apple;fig;pear", CSorted, ""},
      {"SELECT name FROM a ORDER BY name DESC", "pear;fig;apple", 0, ""},
      // Operators the table is not told about are checked by the engine.
      {"SELECT name FROM a WHERE qty != 2", "apple", 0, ""},
      {"SELECT name FROM a WHERE qty > 2", "apple", 0, ""},
      {"SELECT name FROM a WHERE name LIKE 'p%'", "pear", 0, ""},
      {"SELECT name FROM a WHERE qty IS NOT 2", "apple", 0, ""},
      {"SELECT name FROM a WHERE tag IS NULL", "", 0, ""},
      {"SELECT name FROM a ORDER BY name LIMIT 1 OFFSET 1", "fig", CSorted, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.SQL);
    // The query has to run first, because the store keeps only what the latest filter was given.
    EXPECT_EQ(Query(c.SQL), c.Rows);
    EXPECT_EQ(Store.FilterIdxNum, c.IdxNum);
    EXPECT_EQ(Utf8Encode(Store.FilterIdxStr), c.IdxStr);
  }
  Query("SELECT name FROM a WHERE qty = 5");
  EXPECT_EQ(Store.FilterArgs, std::vector<int64_t>{5});
  // A consumed ordering needs no sort of the engine's own.
  EXPECT_EQ(Plan("SELECT name FROM a ORDER BY name").find("TEMP B-TREE"), std::string::npos);
  EXPECT_NE(Plan("SELECT name FROM a ORDER BY qty").find("TEMP B-TREE"), std::string::npos);
  // Column flags of a virtual table come from its object.
  String type, coll;
  // Each flag starts as the opposite of what is expected, so a call that leaves one unwritten
  // fails the test.
  bool notNull = false, inPK = false, autoInc = true;
  ASSERT_TRUE(DB->DescribeColumn(u"main", u"a", u"name", type, coll, notNull, inPK, autoInc, true));
  EXPECT_EQ(type, u"TEXT");
  EXPECT_TRUE(notNull && inPK && !autoInc);
}

TEST_F(TSQLiteVTabTest, WritesReachTheTable) {
  Fill();
  Exec("INSERT INTO a(name, qty, tag) VALUES('kiwi', 7, 'z')");
  EXPECT_EQ(Store.InsertRowids.back(), C_QX_SQLiteUndefRowid);
  EXPECT_EQ(sqlite3_last_insert_rowid(DB->GetDBHandle()), 100);
  EXPECT_EQ(Store.InsertRowids.front(), 1);
  Exec("UPDATE a SET qty = qty + 1, tag = 'w' WHERE name = 'kiwi'");
  Exec("UPDATE a SET rowid = 50 WHERE name = 'fig'");
  Exec("DELETE FROM a WHERE name = 'pear'");
  // kiwi went from 7 to 8 under its rowid 100, fig moved from 3 to 50, and pear is gone.
  EXPECT_EQ(Query("SELECT rowid, name, qty, tag FROM a ORDER BY rowid"), "2|apple|5|y;50|fig|2|y;100|kiwi|8|w");
  // A unique-key violation of the table is a constraint error with its message.
  EXPECT_EQ(Query("INSERT INTO a(name, qty) VALUES('apple', 1)"), "error: Name [apple] exists");
  // The mask cuts an extended code down to its primary one. It has to be read before another call
  // on this connection replaces it.
  EXPECT_EQ(sqlite3_errcode(DB->GetDBHandle()) & 0xFF, SQLITE_CONSTRAINT);
}

TEST_F(TSQLiteVTabTest, AnythingThrownBecomesAnEngineError) {
  Fill();
  Store.ThrowNonException = true;
  EXPECT_EQ(Query("INSERT INTO a(name) VALUES('x')"), "error: Unknown exception in an SQLite callback");
  EXPECT_EQ(Query("SELECT name FROM a"), "error: Unknown exception in an SQLite callback");
  Store.ThrowNonException = false;
  // The failed insert threw before it stored anything, so there are still three rows, and the
  // table works again.
  EXPECT_EQ(Query("SELECT count(*) FROM a"), "3");
  EXPECT_GT(Store.Closed, 0);
}

TEST_F(TSQLiteVTabTest, AGoneSourceCanBeDroppedButNotRead) {
  // A file is needed because the table's definition must survive reopening. Process id and object
  // address keep runs side by side apart.
  const String file = Format(u"/tmp/qx_vtab_%d_%p.db", {int(getpid()), static_cast<void*>(this)});
  OpenDB(file);
  Fill();
  OpenDB(file);  // a new connection connects the table again
  // Setting the flag after opening is in time, as the engine connects a virtual table when a
  // statement first needs it, not when the file is opened.
  Store.SourceGone = true;
  const std::string fail = Query("SELECT name FROM a");
  EXPECT_NE(fail.find("VTab: Dataset [a] is not found or empty"), std::string::npos) << fail;
  // DROP TABLE goes through the library's statement, which the framework checks.
  TSQLiteStatement drop(DB.get(), nullptr);
  drop.Prepare(u"DROP TABLE a");
  drop.Execute();
  drop.Unprepare();
  EXPECT_EQ(Query("SELECT count(*) FROM sqlite_master WHERE name = 'a'"), "0");
  // The connection is closed before its file is deleted.
  DB.reset();
  std::remove(Utf8Encode(file).c_str());
}

}  // namespace
}  // namespace QuonixTest
