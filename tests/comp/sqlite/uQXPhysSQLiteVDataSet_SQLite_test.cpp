// SQL over datasets on a real SQLite connection: memory tables and a query over the test's
// database file offered as tables of the module "DataSet"; the local-SQL component's lifecycle,
// plans, ranges and filters, results against the same rows in a real table, writes, savepoints,
// row handles, temporary entries and quoted names.
#include <gtest/gtest.h>

#include "RtlObjText.h"
#include "uQXCompClient_SQLite_fixture.h"
#include "uQXPhysSQLiteVDataSet.h"
#include "uQXStanResStrs.h"

namespace QuonixTest {
namespace {

using FT = TFieldType;

int CodeOf(const std::function<void()>& AFn) {
  try {
    AFn();
  } catch (const EQXException& e) {
    return e.GetQXCode();
  } catch (const Exception&) {
    return -1;
  }
  return 0;
}

// The message of what AFn raises, empty when it does not.
String MessageOf(const std::function<void()>& AFn) {
  try {
    AFn();
  } catch (const Exception& e) {
    return e.GetMessage();
  }
  return String();
}

// ID (a key), NAME, GRP, PRICE; the rows (id, "n<id>", id mod 3, id * 1.5).
void FillItems(TQXMemTable& ATable, const String& AName, int ACount) {
  ATable.SetName(AName);
  ATable.GetFieldDefs()->Clear();
  ATable.GetFieldDefs()->Add(u"ID", FT::ftInteger, 0, true);
  ATable.GetFieldDefs()->Add(u"NAME", FT::ftWideString, 20);
  ATable.GetFieldDefs()->Add(u"GRP", FT::ftInteger);
  ATable.GetFieldDefs()->Add(u"PRICE", FT::ftFloat);
  ATable.CreateDataSet();
  ATable.FieldByName(u"ID")->SetProviderFlags({TProviderFlag::pfInKey, TProviderFlag::pfInWhere,
                                                TProviderFlag::pfInUpdate});
  for (int i = 1; i <= ACount; ++i) {
    ATable.Append();
    ATable.FieldByName(u"ID")->SetAsInteger(i);
    ATable.FieldByName(u"NAME")->SetAsString(u"n" + IntToStr(i));
    ATable.FieldByName(u"GRP")->SetAsInteger(i % 3);
    ATable.FieldByName(u"PRICE")->SetAsFloat(i * 1.5);
    ATable.Post();
  }
  ATable.MergeChangeLog();
}

// Appends one row, a value per field in order; an unassigned value leaves its field null.
void AppendRow(TDataSet& ADataSet, const std::vector<Variant>& AValues) {
  ADataSet.Append();
  for (size_t i = 0; i < AValues.size(); ++i)
    if (!AValues[i].IsEmpty()) ADataSet.GetFields()->GetFields(static_cast<int>(i))->SetValue(AValues[i]);
  ADataSet.Post();
}

class LocalSQLSQLite : public CompSQLite {
 protected:
  void SetUp() override {
    CompSQLite::SetUp();
    FConn = Connect(u"L");
    FConn->GetResourceOptions()->SetSilentMode(true);
    FillItems(FItems, u"Items", 12);
    FLocal.SetConnection(FConn.get());
    FLocal.GetDataSets()->Add(&FItems);
  }
  void TearDown() override {
    FLocal.SetConnection(nullptr);
    FConn.reset();
    CompSQLite::TearDown();
  }
  TSQLiteDatabase* DB() { return static_cast<TSQLiteDatabase*>(FConn->GetCliObj()); }
  // The module's table object of a table name.
  TSQLiteVDSTable* VTab(const String& AName) {
    for (TSQLiteVTable* t : DB()->GetVTabs())
      if (SameText(t->GetName(), AName)) return dynamic_cast<TSQLiteVDSTable*>(t);
    return nullptr;
  }
  // Every row as "a|b", rows joined by ";".
  String Rows(const String& ASQL) {
    IPtr<IQXPhysCommand> cmd;
    FConn->GetConnectionIntf()->CreateCommand(cmd);
    cmd->SetCommandText(ASQL);
    TQXDatSTable table;
    cmd->Define(&table, TQXPhysMetaInfoMergeMode::mmReset);
    cmd->Open(true);
    cmd->Fetch(&table, true, true);
    String out;
    for (int r = 0; r < table.GetRows()->GetCount(); ++r) {
      if (r) out += u";";
      for (int c = 0; c < table.GetColumns()->GetCount(); ++c)
        out += (c ? u"|" : u"") + VarToStr(table.GetRows()->GetItemsI(r)->GetData(c));
    }
    return out;
  }
  void Exec(const String& ASQL) { RunSQL(*FConn, ASQL); }

  std::unique_ptr<TQXConnection> FConn;
  TQXMemTable FItems;
  TQXLocalSQL FLocal;
};

}  // namespace

// Active before and after connecting, deactivating and activating again, a schema of its own, an
// entry without a name, duplicated names.
TEST_F(LocalSQLSQLite, ActivationCreatesAndDropsTheTablesOfValidEntries) {
  TQXMemTable nameless;
  nameless.GetFieldDefs()->Add(u"X", FT::ftInteger);
  nameless.CreateDataSet();
  FLocal.GetDataSets()->Add(&nameless);  // neither a name nor a named dataset: no table
  FConn->Close();
  FLocal.SetActive(true);
  FConn->Open();
  EXPECT_EQ(Rows(u"SELECT count(*) FROM Items"), u"12") << "connecting created the table";
  // In the connection's temporary database: the database file holds nothing of it, so other
  // programs open it without the module.
  EXPECT_EQ(Rows(u"SELECT count(*) FROM sqlite_temp_master WHERE sql LIKE '%USING DataSet%'"), u"1");
  EXPECT_EQ(Rows(u"SELECT count(*) FROM sqlite_master WHERE sql LIKE '%USING DataSet%'"), u"0");

  FLocal.SetActive(false);
  EXPECT_NE(MessageOf([&] { Rows(u"SELECT count(*) FROM Items"); }).find(u"no such table"), String::npos);
  EXPECT_TRUE(DB()->GetSQLHandlerList().empty()) << "the handler left with the tables";
  FLocal.SetActive(true);
  EXPECT_EQ(Rows(u"SELECT max(ID) FROM Items"), u"12");

  // Under a schema of its own the tables live in an in-memory database of that name.
  FLocal.SetSchemaName(u"MEM");
  EXPECT_EQ(Rows(u"SELECT count(*) FROM MEM.Items"), u"12");
  EXPECT_NE(MessageOf([&] { Rows(u"SELECT count(*) FROM main.Items"); }), String());
  FLocal.SetSchemaName(String());
  EXPECT_NE(MessageOf([&] { Rows(u"SELECT count(*) FROM MEM.Items"); }), String()) << "MEM was detached";
  EXPECT_EQ(Rows(u"SELECT count(*) FROM temp.Items"), u"12");

  // ORDERS and orders clash, on activation and when an entry joins an active component.
  TQXMemTable orders, other;
  FillItems(orders, u"ORDERS", 1);
  FillItems(other, u"Other", 1);
  EXPECT_EQ(CodeOf([&] { FLocal.GetDataSets()->Add(&orders)->SetName(u"orders"); }), 0);
  EXPECT_EQ(CodeOf([&] { FLocal.GetDataSets()->Add(&other, u"Orders"); }), 521);
  EXPECT_EQ(FLocal.GetDataSets()->GetCount(), 3) << "the refused entry did not stay";
  FLocal.SetActive(false);
  FLocal.GetDataSets()->GetItems(2)->SetName(String());
  FLocal.GetDataSets()->Add(nullptr, u"orders", static_cast<IQXPhysLocalQueryAdapter*>(&other));
  EXPECT_EQ(CodeOf([&] { FLocal.SetActive(true); }), 521);
  EXPECT_FALSE(FLocal.GetActive());
}

// A streamed Active applies once loading ends, and only then.
TEST_F(LocalSQLSQLite, AStreamedActiveAppliesAfterLoading) {
  FLocal.BeginReading();
  ReadObjectText(u"object TQXLocalSQL\r\n  Active = True\r\n  MultipleCursors = False\r\nend", &FLocal);
  EXPECT_FALSE(FLocal.GetActive()) << "only remembered while loading";
  FLocal.EndReading();
  FLocal.Loaded();
  EXPECT_TRUE(FLocal.GetActive());
  EXPECT_FALSE(FLocal.GetMultipleCursors());
  EXPECT_EQ(Rows(u"SELECT count(*) FROM Items"), u"12");
}

// A dataset of the component whose query runs on the component's connection: opening it before
// the connection is connected would connect behind the component's back (518).
TEST_F(LocalSQLSQLite, AQueryOfTheComponentRefusesToConnectItsConnection) {
  Exec(u"CREATE TABLE R (ID INTEGER PRIMARY KEY)");
  FConn->Close();
  TQXQuery query;
  query.SetName(u"Q");
  query.SetConnection(FConn.get());
  query.GetSQL()->SetText(u"SELECT * FROM R");
  query.SetLocalSQL(&FLocal);
  ASSERT_EQ(FLocal.GetDataSets()->GetCount(), 2);
  EXPECT_TRUE(FLocal.GetDataSets()->GetItems(1)->GetTemporary());
  EXPECT_EQ(CodeOf([&] { query.Open(); }), 518);
  FConn->Open();
  query.Open();
  EXPECT_TRUE(query.GetActive());
  query.SetLocalSQL(nullptr);
  EXPECT_EQ(FLocal.GetDataSets()->GetCount(), 1) << "the temporary entry went with the link";
}

// Results over the module equal those of the same rows in a real table, for filters the plan
// turns into ranges, filter expressions, index field names, or leaves to the engine; a join of
// two memory tables and a query over the database file.
TEST_F(LocalSQLSQLite, ResultsEqualThoseOfTheSameRowsInARealTable) {
  Exec(u"CREATE TABLE R (ID INTEGER PRIMARY KEY, NAME VARCHAR(20), GRP INTEGER, PRICE REAL)");
  for (int i = 1; i <= 12; ++i)
    Exec(u"INSERT INTO R VALUES (" + IntToStr(i) + u", 'n" + IntToStr(i) + u"', " + IntToStr(i % 3) + u", " +
         FloatToStr(i * 1.5, TFormatSettings::Invariant()) + u")");
  TQXMemTable groups;
  groups.SetName(u"Groups");
  groups.GetFieldDefs()->Add(u"GRP", FT::ftInteger);
  groups.GetFieldDefs()->Add(u"TITLE", FT::ftWideString, 10);
  groups.CreateDataSet();
  for (int g = 0; g < 3; ++g) {
    groups.Append();
    groups.FieldByName(u"GRP")->SetAsInteger(g);
    groups.FieldByName(u"TITLE")->SetAsString(u"g" + IntToStr(g));
    groups.Post();
  }
  TQXQuery query;
  query.SetName(u"RQ");
  query.SetConnection(FConn.get());
  query.GetSQL()->SetText(u"SELECT ID, NAME FROM R WHERE ID <= 6");
  query.Open();
  FLocal.GetDataSets()->Add(&groups);
  FLocal.GetDataSets()->Add(&query);
  FLocal.SetActive(true);

  const char16_t* const clauses[] = {
      u"WHERE ID = 5",
      u"WHERE ID > 3 AND ID < 9",
      u"WHERE ID >= 3 AND ID <= 9 ORDER BY ID DESC",
      u"WHERE ID > 10",
      u"WHERE ID <= 2",
      u"WHERE GRP = 1 AND ID > 4",
      u"WHERE GRP = 2 AND NAME = 'n5'",
      u"WHERE NAME = 'n5' OR ID = 1",
      u"WHERE NAME > 'n5' ORDER BY NAME",
      u"WHERE PRICE >= 6 AND PRICE < 12",
      u"WHERE ID = NULL",
      u"WHERE NAME LIKE 'n1%'",
      u"WHERE ID = 5 AND ID = 6",
      u"ORDER BY GRP DESC, NAME",
      u"ORDER BY PRICE DESC LIMIT 3",
  };
  for (const char16_t* clause : clauses) {
    SCOPED_TRACE(StringToUtf8(String(clause)));
    const String columns = u"SELECT ID, NAME, GRP, PRICE FROM ";
    const String order = String(clause).find(u"ORDER BY") == String::npos ? u" ORDER BY ID" : u"";
    EXPECT_EQ(Rows(columns + u"Items " + clause + order), Rows(columns + u"R " + clause + order));
  }
  EXPECT_EQ(Rows(u"SELECT i.ID, g.TITLE, q.NAME FROM Items i JOIN Groups g ON g.GRP = i.GRP "
                 u"JOIN RQ q ON q.ID = i.ID WHERE i.ID > 2 ORDER BY i.ID"),
            u"3|g0|n3;4|g1|n4;5|g2|n5;6|g0|n6");
}

// The plan the engine gets: the plan text, cost and plan number of the constraints and
// orderings, and what the cursor makes of it on the dataset (MultipleCursors off, so the scan
// moves the dataset itself and leaves its settings to be seen).
TEST_F(LocalSQLSQLite, PlansBecomeIndexFieldNamesRangesAndFilters) {
  using Op = TSQLiteVConstraintOp;
  FLocal.SetMultipleCursors(false);
  FLocal.SetActive(true);
  TSQLiteVDSTable* table = VTab(u"Items");
  ASSERT_NE(table, nullptr);
  struct Case {
    std::vector<std::pair<int, Op>> Constraints;
    std::vector<std::pair<int, bool>> Orders;
    const char16_t* Plan;
    double Cost;
    int PlanNumber;
  };
  const Case cases[] = {
      {{{0, Op::coEqual}}, {}, u"C0=0;", 5, 2},
      {{{1, Op::coGreater}, {1, Op::coLess}}, {}, u"C1=1;C1=2;", 20, 4},
      {{}, {{1, true}}, u"D1;", 0, 0},
      {{{0, Op::coEqual}, {2, Op::coGreaterOrEqual}}, {{2, false}}, u"C0=0;A2=4;", 15, 6},
      {{{-1, Op::coEqual}}, {}, u"", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(String(c.Plan)));
    for (auto& k : table->GetConstraints()) k = TSQLiteVConstraint();
    for (auto& o : table->GetOrderBys()) o = TSQLiteVOrderBy();
    for (size_t i = 0; i < c.Constraints.size(); ++i)
      table->GetConstraints()[i] = {c.Constraints[i].first, c.Constraints[i].second, 0, false};
    for (size_t i = 0; i < c.Orders.size(); ++i) table->GetOrderBys()[i] = {c.Orders[i].first, c.Orders[i].second};
    int number = -1;
    String plan;
    bool ordered = false, used = false;
    double cost = -1;
    table->VTabBestIndex(number, plan, ordered, used, cost);
    EXPECT_EQ(plan, c.Plan);
    EXPECT_EQ(cost, c.Cost);
    EXPECT_EQ(number, c.PlanNumber);
    EXPECT_TRUE(ordered && used) << "the memory table has indexes, ranges and filters";
  }

  struct Scan {
    const char16_t* Where;
    const char16_t* IndexFieldNames;
    bool Ranged;
    const char16_t* Filter;
    const char16_t* Ids;
  };
  const Scan scans[] = {
      {u"WHERE ID = 5", u"ID:A", true, u"", u"5"},
      {u"WHERE ID > 1 AND ID < 4", u"ID:A", true, u"", u"2;3"},
      {u"WHERE GRP = 1 AND NAME = 'n''7'", u"GRP:A;NAME:A", true, u"", u""},
      {u"WHERE GRP = 1 AND PRICE > 10", u"GRP:A;PRICE:A", true, u"", u"7;10"},
      {u"WHERE GRP = 1 AND PRICE > 10 ORDER BY ID", u"GRP:A;ID:A", true, u"[PRICE] > 10", u"7;10"},
      {u"WHERE NAME >= 'n''' ORDER BY ID DESC LIMIT 1", u"ID:D", false, u"[NAME] >= 'n'''", u"12"},
      {u"ORDER BY NAME DESC LIMIT 2", u"NAME:D", false, u"", u"9;8"},
  };
  for (const Scan& s : scans) {
    SCOPED_TRACE(StringToUtf8(String(s.Where)));
    EXPECT_EQ(Rows(u"SELECT ID FROM Items " + String(s.Where)), s.Ids);
    EXPECT_EQ(FItems.GetIndexFieldNames(), s.IndexFieldNames);
    EXPECT_EQ(FItems.IsRanged(), s.Ranged);
    EXPECT_EQ(FItems.GetFilter(), s.Filter);
    EXPECT_EQ(FItems.GetFiltered(), String(s.Filter) != u"");
  }
  // Both bounds of one column: a range whose ends are left out.
  Rows(u"SELECT ID FROM Items WHERE ID > 1 AND ID < 4");
  FItems.SetRange({Variant(1)}, {Variant(4)}, true, true);
  EXPECT_EQ(FItems.GetRecordCount(), 2) << "the same exclusive range";
}

// Inserts, updates and deletes reach the dataset; what the module refuses comes with its code and
// changes nothing.
TEST_F(LocalSQLSQLite, WritesReachTheDatasetAndRefusalsChangeNothing) {
  TQXMemTable wide;
  wide.SetName(u"Wide");
  wide.GetFieldDefs()->Add(u"ID", FT::ftInteger);
  wide.GetFieldDefs()->Add(u"F", FT::ftFloat);
  wide.GetFieldDefs()->Add(u"I", FT::ftInteger);
  wide.GetFieldDefs()->Add(u"U", FT::ftLongWord);
  wide.GetFieldDefs()->Add(u"B", FT::ftLargeint);
  wide.CreateDataSet();
  wide.Append();
  for (int i = 0; i < 5; ++i) wide.GetFields()->GetFields(i)->SetAsInteger(1);
  wide.Post();
  TQXMemTable keyless;
  keyless.SetName(u"Keyless");
  keyless.GetFieldDefs()->Add(u"V", FT::ftInteger);
  keyless.CreateDataSet();
  keyless.Append();
  keyless.FieldByName(u"V")->SetAsInteger(7);
  keyless.Post();
  keyless.FieldByName(u"V")->SetProviderFlags({});
  TQXMemTable frozen;
  FillItems(frozen, u"Frozen", 2);
  frozen.SetReadOnly(true);
  FLocal.GetDataSets()->Add(&wide);
  FLocal.GetDataSets()->Add(&keyless);
  FLocal.GetDataSets()->Add(&frozen);
  FLocal.SetActive(true);

  Exec(u"INSERT INTO Items (ID, NAME, GRP, PRICE) VALUES (13, 'new', 0, 2.25)");
  ASSERT_TRUE(FItems.Locate(u"ID", Variant(13), {}));
  EXPECT_EQ(FItems.FieldByName(u"NAME")->GetAsString(), u"new");
  Exec(u"UPDATE Items SET NAME = NAME || '!' WHERE GRP = 1");
  ASSERT_TRUE(FItems.Locate(u"ID", Variant(4), {}));
  EXPECT_EQ(FItems.FieldByName(u"NAME")->GetAsString(), u"n4!");
  Exec(u"DELETE FROM Items WHERE ID > 10");
  EXPECT_EQ(FItems.GetRecordCount(), 10);
  EXPECT_EQ(Rows(u"SELECT count(*) FROM Items WHERE NAME LIKE '%!'"), u"4");

  // Integers beyond 32 bits go through whole, and the field's own range decides.
  Exec(u"UPDATE Wide SET F = 10000000000, U = 4000000000, B = 9000000000000000000");
  EXPECT_EQ(wide.FieldByName(u"F")->GetAsFloat(), 1e10);
  EXPECT_EQ(wide.FieldByName(u"U")->GetAsLargeInt(), 4000000000);
  EXPECT_EQ(Rows(u"SELECT U, B FROM Wide"), u"4000000000|9000000000000000000");
  EXPECT_NE(MessageOf([&] { Exec(u"UPDATE Wide SET I = 10000000000"); }), String());
  EXPECT_EQ(wide.FieldByName(u"I")->GetAsInteger(), 1) << "the refused value changed nothing";
  EXPECT_EQ(wide.GetState(), TDataSetState::dsBrowse) << "the failed post was cancelled";

  // The engine reports the module's message (1650, 1651, 1655, 1652, 1657, 1654) as the
  // statement's error.
  const String invalidArgs = Format(S_QX_SQLiteVTabInvalidArgs, {4, 3});
  const String notFound = Format(S_QX_SQLiteVTabDSNotFoundOrEmpty, {u"main.Nowhere"});
  const struct {
    const char16_t* SQL;
    const char16_t* Message;
  } refusals[] = {
      {u"CREATE VIRTUAL TABLE V1 USING DataSet", invalidArgs.c_str()},
      {u"CREATE VIRTUAL TABLE V2 USING DataSet('Nowhere', 1, 1, 1)", notFound.c_str()},
      {u"UPDATE Frozen SET NAME = 'x'", S_QX_SQLiteVTabDSDataModFailed},
      {u"INSERT INTO Items (rowid, ID) VALUES (99, 99)", S_QX_SQLiteVTabDSRowidInvalid},
      {u"UPDATE Items SET rowid = rowid + 1000 WHERE ID = 1", S_QX_SQLiteVTabDSNotSupported},
      {u"UPDATE Keyless SET V = 8", S_QX_SQLiteVTabDSNoRowExists},
      {u"DELETE FROM Keyless", S_QX_SQLiteVTabDSNoRowExists},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(StringToUtf8(String(r.SQL)));
    const String message = MessageOf([&] { Exec(r.SQL); });
    EXPECT_NE(message.find(r.Message), String::npos) << Utf8Encode(message);
  }
  EXPECT_EQ(FItems.GetRecordCount(), 10);
  EXPECT_EQ(Rows(u"SELECT V FROM Keyless"), u"7") << "selecting needs no key";
}

// Savepoints of the engine become the dataset's savepoints when it caches its updates (or, a
// memory table, logs a transaction's changes); the transaction's end applies them.
TEST_F(LocalSQLSQLite, SavepointsFollowTheDatasetsCachedUpdates) {
  FItems.SetCachedUpdates(true);
  FLocal.SetActive(true);
  Exec(u"BEGIN");
  Exec(u"SAVEPOINT a");
  Exec(u"INSERT INTO Items (ID, NAME) VALUES (20, 'x')");
  Exec(u"SAVEPOINT b");
  Exec(u"INSERT INTO Items (ID, NAME) VALUES (21, 'y')");
  Exec(u"ROLLBACK TO b");
  Exec(u"RELEASE a");
  Exec(u"COMMIT");
  EXPECT_TRUE(FItems.Locate(u"ID", Variant(20), {}));
  EXPECT_FALSE(FItems.Locate(u"ID", Variant(21), {})) << "rolled back to b";
  EXPECT_FALSE(FItems.UpdatesPending()) << "the sync applied and merged the changes";

  // A memory table caching nothing logs the changes of a transaction, which its savepoints follow
  // (the engine takes one around every statement after the first).
  FItems.SetCachedUpdates(false);
  Exec(u"BEGIN");
  Exec(u"UPDATE Items SET NAME = 'y' WHERE ID = 1");
  Exec(u"SAVEPOINT a");
  Exec(u"UPDATE Items SET NAME = 'z' WHERE ID = 2");
  Exec(u"ROLLBACK TO a");
  Exec(u"COMMIT");
  EXPECT_EQ(Rows(u"SELECT NAME FROM Items WHERE ID IN (1, 2) ORDER BY ID"), u"y;n2");
  EXPECT_FALSE(FItems.GetCachedUpdates());
}

// A rollback of the whole transaction takes back what it wrote into a dataset caching its
// updates, and only that: a change the dataset had pending before the transaction stays.
TEST_F(LocalSQLSQLite, ARollbackTakesBackTheTransactionsCachedChanges) {
  FItems.SetCachedUpdates(true);
  FLocal.SetActive(true);
  ASSERT_TRUE(FItems.Locate(u"ID", Variant(3), {}));
  FItems.Edit();
  FItems.FieldByName(u"NAME")->SetAsString(u"before");
  FItems.Post();
  Exec(u"BEGIN");
  Exec(u"INSERT INTO Items (ID, NAME) VALUES (40, 'x')");
  Exec(u"UPDATE Items SET NAME = 'y' WHERE ID = 1");
  Exec(u"DELETE FROM Items WHERE ID = 2");
  Exec(u"ROLLBACK");
  EXPECT_FALSE(FItems.Locate(u"ID", Variant(40), {}));
  EXPECT_TRUE(FItems.Locate(u"ID", Variant(2), {})) << "the deletion went back";
  EXPECT_EQ(Rows(u"SELECT NAME FROM Items WHERE ID IN (1, 3) ORDER BY ID"), u"n1;before");
  EXPECT_EQ(FItems.ChangeCount(), 1) << "the change from before the transaction";
}

// A memory table that logs no changes: a rollback of the whole transaction (and of a statement
// failing in autocommit) takes back what it wrote, a commit keeps it; either way the table logs
// nothing afterwards.
TEST_F(LocalSQLSQLite, ARollbackTakesBackWhatATransactionWroteIntoAMemoryTable) {
  FLocal.SetActive(true);
  ASSERT_FALSE(FItems.GetCachedUpdates());
  const String before = Rows(u"SELECT ID, NAME FROM Items ORDER BY ID");
  const String writes[] = {u"INSERT INTO Items (ID, NAME) VALUES (40, 'x')", u"UPDATE Items SET NAME = 'y' WHERE ID = 1",
                           u"DELETE FROM Items WHERE ID = 2"};
  Exec(u"BEGIN");
  for (const String& sql : writes) Exec(sql);
  Exec(u"ROLLBACK");
  EXPECT_EQ(Rows(u"SELECT ID, NAME FROM Items ORDER BY ID"), before);
  EXPECT_FALSE(FItems.Locate(u"ID", Variant(40), {}));
  EXPECT_TRUE(FItems.Locate(u"ID", Variant(2), {})) << "the deletion went back";
  EXPECT_FALSE(FItems.GetCachedUpdates());
  EXPECT_FALSE(FItems.UpdatesPending());
  // A statement that fails on its third row (a key beyond the field's range) takes back its
  // first two.
  EXPECT_NE(MessageOf([&] { Exec(u"INSERT INTO Items (ID, NAME) VALUES (50, 'a'), (51, 'b'), (10000000000, 'c')"); }),
            String());
  EXPECT_FALSE(FItems.Locate(u"ID", Variant(50), {}));
  Exec(u"BEGIN");
  for (const String& sql : writes) Exec(sql);
  Exec(u"COMMIT");
  EXPECT_EQ(Rows(u"SELECT count(*), max(ID) FROM Items"), u"12|40");
  EXPECT_EQ(Rows(u"SELECT NAME FROM Items WHERE ID = 1"), u"y");
  EXPECT_FALSE(FItems.GetCachedUpdates());
  EXPECT_FALSE(FItems.UpdatesPending()) << "the committed changes are the table's rows";
}

// The engine hands a table that joins a transaction at its first write only the innermost
// savepoint: rolling back to an outer one rolls the dataset back to the first one it recorded,
// and a savepoint rolled back to stays to be rolled back to or released again. A number beyond
// every record is no savepoint of the table (1653).
TEST_F(LocalSQLSQLite, SavepointsTheTableJoinedLateOrRolledBackToStayUsable) {
  FItems.SetCachedUpdates(true);
  FLocal.SetActive(true);
  TSQLiteVDSTable* table = VTab(u"Items");
  ASSERT_NE(table, nullptr);
  Exec(u"BEGIN");
  Exec(u"SAVEPOINT a");
  Exec(u"SAVEPOINT b");
  Exec(u"INSERT INTO Items (ID, NAME) VALUES (30, 'x')");
  Exec(u"ROLLBACK TO a");
  EXPECT_FALSE(FItems.Locate(u"ID", Variant(30), {})) << "rolled back to a, before the table joined";
  Exec(u"INSERT INTO Items (ID, NAME) VALUES (31, 'y')");
  Exec(u"ROLLBACK TO a");
  EXPECT_FALSE(FItems.Locate(u"ID", Variant(31), {})) << "a stayed after the first rollback to it";
  Exec(u"INSERT INTO Items (ID, NAME) VALUES (32, 'z')");
  Exec(u"SAVEPOINT c");
  EXPECT_EQ(CodeOf([&] { table->VTabRelease(99); }), 1653);
  EXPECT_EQ(CodeOf([&] { table->VTabRollbackTo(99); }), 1653);
  Exec(u"INSERT INTO Items (ID, NAME) VALUES (33, 'w')");
  Exec(u"ROLLBACK TO c");
  Exec(u"RELEASE c");
  Exec(u"RELEASE a");
  Exec(u"COMMIT");
  EXPECT_TRUE(FItems.Locate(u"ID", Variant(32), {}));
  EXPECT_FALSE(FItems.Locate(u"ID", Variant(33), {})) << "rolled back to c";
  EXPECT_FALSE(FItems.UpdatesPending()) << "the sync applied the changes";
  EXPECT_EQ(CodeOf([&] { table->VTabRelease(0); }), 1653) << "the commit left no savepoint";
}

// A unidirectional query cannot be positioned, ranged, filtered or cloned: without
// MultipleCursors the plan hands nothing over and each scan runs the query again from its start;
// with it every scan reads a copy. Either way the engine's results are those of the real table.
TEST_F(LocalSQLSQLite, UnidirectionalDatasetsAreScannedFromTheirStart) {
  using Op = TSQLiteVConstraintOp;
  Exec(u"CREATE TABLE R (ID INTEGER PRIMARY KEY, NAME VARCHAR(20))");
  for (int i = 1; i <= 6; ++i) Exec(u"INSERT INTO R VALUES (" + IntToStr(i) + u", 'n" + IntToStr(i) + u"')");
  TQXQuery query;
  query.SetName(u"UQ");
  query.SetConnection(FConn.get());
  query.GetFetchOptions()->SetUnidirectional(true);
  query.GetSQL()->SetText(u"SELECT ID, NAME FROM R");
  query.Open();
  query.FieldByName(u"ID")->SetProviderFlags({TProviderFlag::pfInKey, TProviderFlag::pfInWhere});
  FLocal.GetDataSets()->Add(&query);
  const char16_t* const selects[] = {
      u"SELECT ID, NAME FROM %s WHERE ID > 2 AND ID <= 5 ORDER BY ID DESC",
      u"SELECT NAME FROM %s WHERE ID = 4",
      u"SELECT count(*) FROM %s a JOIN %s b ON b.ID = a.ID + 1",
  };
  for (const bool multiple : {false, true}) {
    SCOPED_TRACE(multiple ? "MultipleCursors" : "one cursor");
    FLocal.SetActive(false);
    FLocal.SetMultipleCursors(multiple);
    FLocal.SetActive(true);
    TSQLiteVDSTable* table = VTab(u"UQ");
    ASSERT_NE(table, nullptr);
    ASSERT_TRUE(table->IsUnidirectional());
    if (!multiple) {
      for (auto& k : table->GetConstraints()) k = TSQLiteVConstraint();
      for (auto& o : table->GetOrderBys()) o = TSQLiteVOrderBy();
      table->GetConstraints()[0] = {0, Op::coEqual, 0, false};
      table->GetOrderBys()[0] = {1, true};
      int number = -1;
      String plan = u"?";
      bool ordered = true, used = true;
      double cost = -1;
      table->VTabBestIndex(number, plan, ordered, used, cost);
      EXPECT_EQ(plan, u"");
      EXPECT_EQ(cost, 0);
      EXPECT_EQ(number, 0);
      EXPECT_FALSE(ordered || used) << "the engine filters and sorts itself";
      EXPECT_EQ(table->GetConstraints()[0].FArgvIndex, 0);
    }
    for (const char16_t* select : selects) {
      SCOPED_TRACE(StringToUtf8(String(select)));
      const String text(select);
      String local = text, real = text;
      for (size_t at; (at = local.find(u"%s")) != String::npos;) local.replace(at, 2, u"UQ");
      for (size_t at; (at = real.find(u"%s")) != String::npos;) real.replace(at, 2, u"R");
      if (!multiple && text.find(u"JOIN") != String::npos) {
        EXPECT_NE(MessageOf([&] { Rows(local); }).find(Format(S_QX_SQLiteVTabDataSetBusy, {u"UQ"})), String::npos);
        continue;
      }
      // Twice: a scan that ran to the end leaves the query at its end, and the next starts it over.
      EXPECT_EQ(Rows(local), Rows(real));
      EXPECT_EQ(Rows(local), Rows(real));
    }
    EXPECT_EQ(query.GetFilter(), u"");
    EXPECT_EQ(query.GetIndexFieldNames(), u"");
  }
}

// The sorted view a scan's clone made, and the clone itself, serve the next scan until the
// dataset's rows change; the rows a lookup finds are the dataset's current ones either way.
TEST_F(LocalSQLSQLite, SortedViewsLastUntilTheRowsChange) {
  FLocal.SetActive(true);
  const auto sortViews = [&] {
    int n = 0;
    TQXDatSViewList* views = FItems.GetTable()->GetViews();
    for (int i = 0; i < views->GetCount(); ++i) n += views->GetItemsI(i)->GetName().starts_with(u"_QX_IND_");
    return n;
  };
  const auto idOrder = [&] { return FItems.GetTable()->GetViews()->FindSortedView(u"ID:A", {}, {}); };
  EXPECT_EQ(Rows(u"SELECT NAME FROM Items WHERE ID = 5"), u"n5");
  TQXDatSView* sorted = idOrder();
  ASSERT_NE(sorted, nullptr);
  EXPECT_EQ(Rows(u"SELECT NAME FROM Items WHERE ID = 6"), u"n6");
  EXPECT_EQ(idOrder(), sorted) << "the next scan read the rows sorted already";
  EXPECT_EQ(Rows(u"SELECT ID FROM Items WHERE GRP = 2 ORDER BY NAME DESC"), u"8;5;2;11");
  EXPECT_EQ(sortViews(), 2) << "one view per order, kept after the scans";

  const struct {
    const char16_t* What;
    std::function<void()> Change;
    const char16_t* Names;
  } changes[] = {
      {u"append", [&] { AppendRow(FItems, {Variant(40), Variant(u"n40"), Variant(1), Variant(1.0)}); }, u"n40"},
      {u"edit",
       [&] {
         ASSERT_TRUE(FItems.Locate(u"ID", Variant(40), {}));
         FItems.Edit();
         FItems.FieldByName(u"NAME")->SetAsString(u"m40");
         FItems.Post();
       },
       u"m40"},
      {u"delete", [&] { ASSERT_TRUE(FItems.Locate(u"ID", Variant(40), {})); FItems.Delete(); }, u""},
      {u"SQL insert", [&] { Exec(u"INSERT INTO Items (ID, NAME) VALUES (40, 'k40')"); }, u"k40"},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(StringToUtf8(String(c.What)));
    EXPECT_EQ(Rows(u"SELECT ID FROM Items WHERE GRP = 2 ORDER BY NAME DESC LIMIT 1"), u"8");
    EXPECT_EQ(Rows(u"SELECT NAME FROM Items WHERE ID = 5"), u"n5");
    EXPECT_EQ(sortViews(), 2);
    c.Change();
    EXPECT_EQ(Rows(u"SELECT NAME FROM Items WHERE ID = 40"), c.Names);
    EXPECT_EQ(sortViews(), 1) << "what the scans kept went with the change: only the new scan's order is there";
  }
  // Closing the dataset takes its table and views away; the table finds the reopened dataset.
  FItems.Close();
  FItems.Open();
  EXPECT_EQ(Rows(u"SELECT count(*) FROM Items WHERE ID = 40"), u"0") << "a memory table reopens empty";
}

// Plain columns are read from the row's slots, the others through their fields: each kind gives
// the engine the dataset's value (empty texts read as null, fixed-length ones trimmed, as the
// fields read them), ASCII text and other text alike.
TEST_F(LocalSQLSQLite, ColumnValuesReachTheEngineAsTheFieldsHoldThem) {
  TQXMemTable kinds;
  kinds.SetName(u"Kinds");
  const struct {
    const char16_t* Name;
    FT Type;
    int Size;
  } columns[] = {{u"K", FT::ftInteger, 0},   {u"I8", FT::ftShortint, 0},  {u"I16", FT::ftSmallint, 0},
                 {u"U8", FT::ftByte, 0},     {u"U16", FT::ftWord, 0},     {u"U32", FT::ftLongWord, 0},
                 {u"I64", FT::ftLargeint, 0}, {u"D", FT::ftFloat, 0},      {u"W", FT::ftWideString, 10},
                 {u"S", FT::ftString, 10},    {u"FC", FT::ftFixedWideChar, 4}};
  for (const auto& c : columns) kinds.GetFieldDefs()->Add(c.Name, c.Type, c.Size);
  kinds.CreateDataSet();
  AppendRow(kinds, {Variant(1), Variant(-128), Variant(-32768), Variant(255), Variant(65535),
                      Variant(int64_t{4294967295}), Variant(int64_t{-9000000000000000000}), Variant(-2.5),
                      Variant(u"abc\x7f"), Variant(u"x'y"), Variant(u"ab")});
  AppendRow(kinds, {Variant(2), Variant(), Variant(), Variant(), Variant(), Variant(), Variant(), Variant(),
                      Variant(u"\u017elu\u0165"), Variant(), Variant()});
  AppendRow(kinds, {Variant(3), Variant(0), Variant(0), Variant(0), Variant(0), Variant(0), Variant(0),
                      Variant(0.0), Variant(u""), Variant(u""), Variant()});
  FLocal.GetDataSets()->Add(&kinds);
  FLocal.SetActive(true);
  String list;
  for (const auto& c : columns) list += (list.empty() ? u"quote(" : u" || ' ' || quote(") + String(c.Name) + u")";
  EXPECT_EQ(Rows(u"SELECT " + list + u" FROM Kinds ORDER BY K"),
            u"1 -128 -32768 255 65535 4294967295 -9000000000000000000 -2.5 'abc\x7f' 'x''y' 'ab';"
            u"2 NULL NULL NULL NULL NULL NULL NULL '\u017elu\u0165' NULL NULL;"
            u"3 0 0 0 0 0 0 0.0 NULL NULL NULL");
  EXPECT_EQ(Rows(u"SELECT K FROM Kinds WHERE W = '\u017elu\u0165'"), u"2");
}

// A scan reads its own memory table without moving it; rows that change between the scan's steps
// leave it going on from the row it is on, each row once.
TEST_F(LocalSQLSQLite, AScanGoesOnOverRowsThatChangeBetweenItsSteps) {
  const auto locate = [&](int AId) { ASSERT_TRUE(FItems.Locate(u"ID", Variant(AId), {})); };
  const struct {
    const char16_t* What;
    std::function<void()> Change;
    const char16_t* Rest;  // nil: any rising run of rows without the current one
  } cases[] = {
      {u"a later row goes", [&] { locate(6); FItems.Delete(); }, u"5;7;8;9;10;11;12"},
      {u"an earlier row goes", [&] { locate(3); FItems.Delete(); }, u"5;6;7;8;9;10;11;12"},
      {u"the row changes",
       [&] {
         locate(4);
         FItems.Edit();
         FItems.FieldByName(u"NAME")->SetAsString(u"changed");
         FItems.Post();
       },
       u"5;6;7;8;9;10;11;12"},
      {u"a row joins", [&] { AppendRow(FItems, {Variant(15), Variant(u"n15"), Variant(0), Variant(1.0)}); },
       u"5;6;7;8;9;10;11;12;15"},
      {u"the row goes", [&] { locate(4); FItems.Delete(); }, nullptr},
  };
  FLocal.SetActive(true);
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUtf8(String(c.What)));
    FItems.Close();
    FillItems(FItems, u"Items", 12);
    TSQLiteStatement stmt(DB(), nullptr);
    const auto id = [&] { return DB()->GetLib()->Fsqlite3_column_int64(stmt.GetStmtHandle(), 0); };
    stmt.Prepare(u"SELECT ID FROM Items WHERE ID > 2 AND ID < 20");
    stmt.Execute();
    ASSERT_TRUE(stmt.Fetch());
    EXPECT_EQ(id(), 3);
    ASSERT_TRUE(stmt.Fetch());
    EXPECT_EQ(id(), 4);
    c.Change();
    String rest;
    int64_t last = 4;
    while (stmt.Fetch()) {
      EXPECT_GT(id(), last) << "each row once, in order";
      last = id();
      rest += (rest.empty() ? u"" : u";") + IntToStr(last);
    }
    if (c.Rest)
      EXPECT_EQ(rest, c.Rest);
    else
      EXPECT_EQ(last, 12);
  }
}

// Without MultipleCursors a second scan of the table is refused; a dataset closed under a scan
// ends it with its code.
TEST_F(LocalSQLSQLite, ScansRefuseASecondCursorAndADatasetClosedUnderThem) {
  FLocal.SetActive(true);
  EXPECT_EQ(Rows(u"SELECT count(*) FROM Items a, Items b"), u"144") << "each scan on its own memory table";
  {
    // The scan's own memory table shares the dataset's rows: it goes before they do.
    TSQLiteStatement stmt(DB(), nullptr);
    stmt.Prepare(u"SELECT ID FROM Items");
    stmt.Execute();
    FItems.Close();
    EXPECT_NE(MessageOf([&] {
                while (stmt.Fetch()) {
                }
              }).find(S_QX_SQLiteVTabDSChangedOrFreed),
              String::npos);
  }
  FillItems(FItems, u"Items", 12);
  FLocal.SetActive(false);
  FLocal.SetMultipleCursors(false);
  FLocal.SetActive(true);
  EXPECT_NE(MessageOf([&] { Rows(u"SELECT count(*) FROM Items a, Items b"); })
                .find(Format(S_QX_SQLiteVTabDataSetBusy, {u"Items"})),
            String::npos);
  EXPECT_EQ(Rows(u"SELECT count(*) FROM Items"), u"12") << "the table is usable again";

  TSQLiteStatement stmt(DB(), nullptr);
  stmt.Prepare(u"SELECT ID FROM Items");
  stmt.Execute();
  FItems.Close();
  EXPECT_NE(MessageOf([&] {
              while (stmt.Fetch()) {
              }
            }).find(S_QX_SQLiteVTabDSChangedOrFreed),
            String::npos);
}

// Row handles the engine never hands back go when their statement ends, handles used by a write
// go at once, and no statement uses a handle after that.
TEST_F(LocalSQLSQLite, RowHandlesLastOnlyAsLongAsTheirStatement) {
  FLocal.SetActive(true);
  TSQLiteVDSTable* table = VTab(u"Items");
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(Rows(u"SELECT count(rowid) FROM Items"), u"12");
  EXPECT_EQ(table->GetRowHandleCount(), 0u) << "released when the scan closed";
  {
    TSQLiteStatement stmt(DB(), nullptr);
    stmt.Prepare(u"SELECT rowid FROM Items WHERE GRP = 1");
    stmt.Execute();
    while (stmt.Fetch()) {
    }
    stmt.Reset();
    stmt.Execute();
    EXPECT_LE(table->GetRowHandleCount(), 4u) << "a new filter releases what the last one made";
  }
  EXPECT_EQ(table->GetRowHandleCount(), 0u);
  Exec(u"UPDATE Items SET GRP = GRP + 10");
  Exec(u"INSERT INTO Items (ID) VALUES (50)");
  EXPECT_EQ(table->GetRowHandleCount(), 0u) << "updates and inserts keep nothing";
  EXPECT_EQ(Rows(u"SELECT min(GRP) FROM Items"), u"10");
  EXPECT_EQ(Rows(u"SELECT count(*) FROM Items WHERE GRP >= 10"), u"12");
  // A handle of another statement is not a row.
  EXPECT_EQ(CodeOf([&] { table->VTabDelete(12345); }), 1657);
}

// Unknown tables through OnGetDataSet, the driver's retry, OnReadDataSet before scans, removing
// a dataset, RENAME, and quoted names that hold quotes, brackets and blanks.
TEST_F(LocalSQLSQLite, TemporaryEntriesRenamesAndQuotedNames) {
  TQXMemTable extra;
  FillItems(extra, u"Extra", 3);
  std::vector<String> asked, read;
  FLocal.OnGetDataSet = [&](TObject*, const String& AName, TDataSet*& ADataSet, IPtr<IQXPhysLocalQueryAdapter>&) {
    asked.push_back(AName);
    if (SameText(AName, u"More")) ADataSet = &extra;
  };
  FLocal.OnReadDataSet = [&](TObject*, const String& AName, TDataSet*) { read.push_back(AName); };
  FLocal.SetActive(true);
  EXPECT_EQ(Rows(u"SELECT count(*) FROM More"), u"3");
  ASSERT_EQ(FLocal.GetDataSets()->GetCount(), 2);
  EXPECT_TRUE(FLocal.GetDataSets()->GetItems(1)->GetTemporary());
  const String missing = MessageOf([&] { Rows(u"SELECT * FROM Missing"); });
  EXPECT_NE(missing.find(u"no such table"), String::npos) << Utf8Encode(missing);
  EXPECT_EQ(asked, (std::vector<String>{u"More", u"Missing"}));
  EXPECT_NE(std::find(read.begin(), read.end(), u"More"), read.end()) << "read before its scan";

  // Object text holds the entries that are not temporary.
  const String text = ObjectToText(&FLocal);
  EXPECT_NE(text.find(u"Name = 'Items'"), String::npos) << Utf8Encode(text);
  EXPECT_EQ(text.find(u"More"), String::npos) << Utf8Encode(text);

  // A renamed table renames its dataset; a dataset that goes takes its temporary entries along.
  Exec(u"ALTER TABLE Items RENAME TO Goods");
  EXPECT_EQ(FItems.GetName(), u"Goods");
  {
    TQXMemTable gone;
    FillItems(gone, u"Gone", 2);
    FLocal.GetDataSets()->Add(&gone);
    FLocal.GetDataSets()->Add(&gone, u"GoneToo")->SetTemporary(true);
    EXPECT_EQ(Rows(u"SELECT count(*) FROM GoneToo"), u"2");
  }
  ASSERT_EQ(FLocal.GetDataSets()->GetCount(), 3);
  EXPECT_EQ(FLocal.GetDataSets()->GetItems(2)->GetDataSet(), nullptr) << "a kept entry without its dataset";
  EXPECT_NE(MessageOf([&] { Rows(u"SELECT count(*) FROM GoneToo"); }), String());

  // Names whose quotes, brackets and blanks must not end their quoting.
  const char16_t* const names[] = {u"it's", u"say \"hi\"", u"[odd] one", u"a`b"};
  for (const char16_t* name : names) {
    SCOPED_TRACE(StringToUtf8(String(name)));
    TQXMemTable odd;
    FillItems(odd, String(), 4);
    auto* entry = FLocal.GetDataSets()->Add(&odd, name);
    String quoted = u"\"";
    for (char16_t c : String(name)) quoted += c == u'"' ? String(u"\"\"") : String(1, c);
    quoted += u"\"";
    EXPECT_EQ(Rows(u"SELECT count(*) FROM " + quoted), u"4");
    EXPECT_EQ(FLocal.FindDataSet(String(), u"'" + String(name) + u"'").Get(), entry->GetAdapter());
    delete entry;
  }
}

}  // namespace QuonixTest
