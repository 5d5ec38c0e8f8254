// The components end to end, written as an application uses them: a definition file holding an
// encrypted SQLite database and a flat-file trace, a connection by definition name, the schema
// made with direct SQL, customers driving their items, a filter and aggregates on the items,
// cached changes of both applied through one schema adapter inside a transaction, a failing row,
// all or nothing through the connection, the result read back through a second connection, items
// carried in a file with their change log into a memory table and applied later, a database event
// fired by a trigger, and a trace that holds the statements but no password.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <random>

#include "RtlDBSource.h"
#include "RtlThread.h"
#include "uQXCompClient_SQLite_fixture.h"
#include "uQXMoniFlatFile.h"
#include "uQXStanCipher.h"
#include "../../drivers/uQXTestCode_fixture.h"

namespace QuonixTest {
namespace {

std::string FileBytes(const String& AFile) {
  std::ifstream in(Utf8Encode(AFile), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A password made for this run only.
String NewPassword() {
  std::random_device device;
  const uint64_t value = (uint64_t(device()) << 32) ^ device();
  return u"Flow-" + IntToHex(static_cast<int64_t>(value), 16);
}

// Pumps the main thread's queue until ADone holds, 30 s at most (delayed scrolls and
// synchronised alerts are delivered there).
bool PumpUntil(const std::function<bool()>& ADone) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!ADone()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    CheckSynchronize(10);
  }
  return true;
}

struct TPumping {
  bool Previous = GetMainThreadPump();
  TPumping() { SetMainThreadPump(true); }
  ~TPumping() {
    while (CheckSynchronize(0)) {
    }
    SetMainThreadPump(Previous);
  }
};

// The rows a dataset shows, one "a:b:c" text per row of the named fields.
String Rows(TDataSet& ADataSet, std::initializer_list<const char16_t*> AFields) {
  String rows;
  for (ADataSet.First(); !ADataSet.GetEOF(); ADataSet.Next()) {
    String row;
    for (const char16_t* field : AFields) row += (row.empty() ? u"" : u":") + ADataSet.FieldByName(field)->GetAsString();
    rows += (rows.empty() ? u"" : u",") + row;
  }
  return rows;
}

// The orders application: its definition file, its connection and its two queries.
class CompFlow : public CompSQLite {
 protected:
  void SetUp() override {
    CompSQLite::SetUp();
    FPassword = NewPassword();
    FTraceFile = NewFile(u"qxflowtrace");
    const String cipher = [] {
      const String all = QXCipherGetClasses() + u";";
      return all.substr(0, all.find(u';'));
    }();
    FOldTraceFile = FTrace.GetFileName();
    FTrace.SetFileName(FTraceFile);
    FTrace.SetTracing(true);

    // The definition goes into the file and comes back from it, as an installed program finds it.
    TStringList def;
    def.Add(u"Database=" + FDatabase);
    def.Add(u"Encrypt=" + cipher);
    def.Add(u"Password=" + FPassword);
    def.Add(u"MonitorBy=FlatFile");
    def.Add(u"LockingMode=Normal");
    FManager->AddConnectionDef(u"Orders", u"SQLite", &def, true);
    FManager->SaveConnectionDefFile();
    FManager->GetConnectionDefs()->Clear();
    FManager->LoadConnectionDefFile();

    FConn.SetConnectionDefName(u"Orders");
    FConn.SetLoginPrompt(false);
    FConn.GetResourceOptions()->SetSilentMode(true);
    FConn.Open();
    FConn.ExecSQL(u"CREATE TABLE CUSTOMERS (ID INTEGER PRIMARY KEY AUTOINCREMENT, NAME VARCHAR(40) NOT NULL UNIQUE)");
    FConn.ExecSQL(u"CREATE TABLE ITEMS (ID INTEGER PRIMARY KEY AUTOINCREMENT, CUST_ID INTEGER NOT NULL, "
                  u"SKU VARCHAR(20) NOT NULL, QTY INTEGER NOT NULL, PRICE REAL NOT NULL, UNIQUE (CUST_ID, SKU))");
    FConn.ExecSQL(u"CREATE TRIGGER ITEMS_ADDED AFTER INSERT ON ITEMS BEGIN SELECT POST_EVENT('ITEMS_CHANGED'); END");
    for (const char16_t* name : {u"Ann", u"Bob"}) FConn.ExecSQL(u"INSERT INTO CUSTOMERS (NAME) VALUES (:NAME)", {Variant(name)});
    const struct {
      int Cust;
      const char16_t* Sku;
      int Qty;
      double Price;
    } items[] = {{1, u"A1", 2, 1.5}, {1, u"A2", 1, 10.0}, {2, u"B1", 5, 2.0}};
    for (const auto& item : items)
      FConn.ExecSQL(u"INSERT INTO ITEMS (CUST_ID, SKU, QTY, PRICE) VALUES (:C, :S, :Q, :P)",
                    {Variant(item.Cust), Variant(item.Sku), Variant(item.Qty), Variant(item.Price)});

    FCustomers.SetConnection(&FConn);
    FCustomers.GetSQL()->SetText(u"SELECT ID, NAME FROM CUSTOMERS ORDER BY ID");
    FCustomerSource.SetDataSet(&FCustomers);
    FItems.SetConnection(&FConn);
    FItems.GetSQL()->SetText(u"SELECT ID, CUST_ID, SKU, QTY, PRICE FROM ITEMS WHERE CUST_ID = :ID ORDER BY ID");
    FItems.SetDataSource(&FCustomerSource);
    FItems.SetIndexFieldNames(u"CUST_ID;ID");
  }
  void TearDown() override {
    FItemsPtr.reset();
    FCustomerSourcePtr.reset();
    FCustomersPtr.reset();
    // Unregistered first: its event thread may be delivering right now.
    FAlerter->SetConnection(nullptr);
    FAlerter.reset();
    FTx.reset();
    FSchema.reset();
    FConnPtr.reset();
    FTrace.SetTracing(false);
    FTrace.SetFileName(FOldTraceFile);
    FTraceLink.reset();
    CompSQLite::TearDown();
  }
  // The database's rows as the second connection reads them.
  String Stored(TQXConnection& AConn, const String& ASelect) { return VarToStr(AConn.ExecSQLScalar(ASelect)); }
  String StoredItems(TQXConnection& AConn) {
    return Stored(AConn, u"SELECT group_concat(CUST_ID || ':' || SKU || ':' || QTY, ',') FROM "
                         u"(SELECT * FROM ITEMS ORDER BY CUST_ID, ID)");
  }
  // Every item the application shows, customer by customer.
  String ShownItems() {
    String all;
    for (FCustomers.First(); !FCustomers.GetEOF(); FCustomers.Next()) {
      const String rows = Rows(FItems, {u"CUST_ID", u"SKU", u"QTY"});
      if (!rows.empty()) all += (all.empty() ? u"" : u",") + rows;
    }
    return all;
  }

  String FPassword, FTraceFile, FOldTraceFile;
  std::atomic<int> FAlerts{0};
  // The application's components go before the manager of the fixture.
  std::unique_ptr<TQXSchemaAdapter> FSchema = std::make_unique<TQXSchemaAdapter>();
  std::unique_ptr<TQXTransaction> FTx = std::make_unique<TQXTransaction>();
  std::unique_ptr<TQXEventAlerter> FAlerter = std::make_unique<TQXEventAlerter>();
  std::unique_ptr<TQXMoniFlatFileClientLink> FTraceLink = std::make_unique<TQXMoniFlatFileClientLink>();
  std::unique_ptr<TQXConnection> FConnPtr = std::make_unique<TQXConnection>();
  std::unique_ptr<TQXQuery> FCustomersPtr = std::make_unique<TQXQuery>();
  std::unique_ptr<TDataSource> FCustomerSourcePtr = std::make_unique<TDataSource>();
  std::unique_ptr<TQXQuery> FItemsPtr = std::make_unique<TQXQuery>();
  TQXMoniFlatFileClientLink& FTrace = *FTraceLink;
  TQXConnection& FConn = *FConnPtr;
  TQXQuery& FCustomers = *FCustomersPtr;
  TDataSource& FCustomerSource = *FCustomerSourcePtr;
  TQXQuery& FItems = *FItemsPtr;
};

}  // namespace

// Browsing: the items follow their customer after the scroll delay; a filter and an aggregate
// work on the items shown.
TEST_F(CompFlow, CustomersDriveTheirItemsWithAFilterAndAnAggregate) {
  TPumping pumping;
  FItems.GetFetchOptions()->SetDetailDelay(50);
  TQXAggregate* total = FItems.GetAggregates()->Add();
  total->SetName(u"Total");
  total->SetExpression(u"Sum(QTY * PRICE)");
  total->SetActive(true);
  FItems.SetAggregatesActive(true);
  FCustomers.Open();
  FItems.Open();
  EXPECT_EQ(Rows(FItems, {u"SKU"}), u"A1,A2");
  EXPECT_DOUBLE_EQ(total->GetValue().AsDouble(), 2 * 1.5 + 1 * 10.0);

  FCustomers.Next();
  EXPECT_TRUE(PumpUntil([&] { return Rows(FItems, {u"SKU"}) == u"B1"; })) << "the items of the second customer";
  EXPECT_DOUBLE_EQ(total->GetValue().AsDouble(), 5 * 2.0);

  FCustomers.First();
  ASSERT_TRUE(PumpUntil([&] { return Rows(FItems, {u"SKU"}) == u"A1,A2"; }));
  FItems.SetFilter(u"QTY > 1");
  FItems.SetFiltered(true);
  EXPECT_EQ(Rows(FItems, {u"SKU"}), u"A1");
  EXPECT_DOUBLE_EQ(total->GetValue().AsDouble(), 2 * 1.5);
  FItems.SetFiltered(false);
  EXPECT_EQ(Rows(FItems, {u"SKU"}), u"A1,A2");
}

// Cached changes of customers and items go to the database through one schema adapter inside a
// transaction: a new customer's key reaches its new items; a duplicate item keeps its error while
// the rest posts; through the connection it is all or nothing.
TEST_F(CompFlow, CachedChangesApplyThroughOneSchemaAdapterAndOneTransaction) {
  TPumping pumping;
  TQXSchemaAdapter& schema = *FSchema;
  TQXTransaction& tx = *FTx;
  tx.SetConnection(&FConn);
  TQXEventAlerter& alerter = *FAlerter;
  // The alerter's thread may still deliver after the test body: the count lives with the fixture.
  alerter.OnAlert = [this](TObject*, const String& AName, const Variant&) {
    if (AName == u"ITEMS_CHANGED") ++FAlerts;
  };
  alerter.GetNames()->SetCommaText(u"ITEMS_CHANGED");
  alerter.SetConnection(&FConn);
  alerter.Register();
  for (TQXQuery* q : {&FCustomers, &FItems}) {
    q->SetSchemaAdapter(&schema);
    q->SetUpdateTransaction(&tx);
    q->SetCachedUpdates(true);
    // What posted counts as posted at once; a failed row waits with its error.
    q->SetAutoCommitUpdates(true);
  }
  FItems.GetFetchOptions()->SetDetailCascade(true);
  // A key the database gave once and took back: the next customer's key is one no local guess
  // from the rows shown can make.
  FConn.ExecSQL(u"INSERT INTO CUSTOMERS (NAME) VALUES ('gone')");
  FConn.ExecSQL(u"DELETE FROM CUSTOMERS WHERE NAME = 'gone'");
  FCustomers.Open();
  FItems.Open();

  // Ann's first item changes, her second goes, and she gets a duplicate of the first.
  FItems.First();
  FItems.Edit();
  FItems.FieldByName(u"QTY")->SetAsInteger(3);
  FItems.Post();
  FItems.Next();
  FItems.Delete();
  FItems.Append();
  FItems.FieldByName(u"CUST_ID")->SetAsInteger(FCustomers.FieldByName(u"ID")->GetAsInteger());
  FItems.FieldByName(u"SKU")->SetAsString(u"A1");
  FItems.FieldByName(u"QTY")->SetAsInteger(1);
  FItems.FieldByName(u"PRICE")->SetAsFloat(1.5);
  FItems.Post();
  // Bob is renamed; Cara comes with two items.
  FCustomers.Next();
  FCustomers.Edit();
  FCustomers.FieldByName(u"NAME")->SetAsString(u"Bobby");
  FCustomers.Post();
  FCustomers.Append();
  FCustomers.FieldByName(u"NAME")->SetAsString(u"Cara");
  FCustomers.Post();
  for (const char16_t* sku : {u"C1", u"C2"}) {
    FItems.Append();
    FItems.FieldByName(u"CUST_ID")->SetAsInteger(FCustomers.FieldByName(u"ID")->GetAsInteger());
    FItems.FieldByName(u"SKU")->SetAsString(sku);
    FItems.FieldByName(u"QTY")->SetAsInteger(4);
    FItems.FieldByName(u"PRICE")->SetAsFloat(0.5);
    FItems.Post();
  }

  EXPECT_EQ(schema.ApplyUpdates(-1), 1) << "only the duplicate fails";
  EXPECT_FALSE(tx.GetActive()) << "the transaction ended with the walk";
  TQXConnection reader;
  reader.SetConnectionDefName(u"Orders");
  reader.SetLoginPrompt(false);
  reader.Open();
  EXPECT_EQ(Stored(reader, u"SELECT group_concat(NAME, ',') FROM (SELECT NAME FROM CUSTOMERS ORDER BY ID)"),
            u"Ann,Bobby,Cara");
  const String cara = Stored(reader, u"SELECT ID FROM CUSTOMERS WHERE NAME = 'Cara'");
  EXPECT_EQ(cara, u"4");
  EXPECT_EQ(StoredItems(reader), u"1:A1:3,2:B1:5," + cara + u":C1:4," + cara + u":C2:4")
      << "the new customer's key reached its items";
  EXPECT_TRUE(FItems.UpdatesPending()) << "the duplicate waits with its error";
  EXPECT_TRUE(PumpUntil([&] { return FAlerts > 0; })) << "the trigger's event was heard";

  // All or nothing: the duplicate mended, but another customer takes Ann's name: nothing posts.
  FCustomers.First();
  EXPECT_EQ(FItems.GetRecordCount(), 2) << "Ann's item and the duplicate waiting with its error";
  ASSERT_TRUE(FItems.Locate(u"QTY", Variant(1), {}));
  FItems.Edit();
  FItems.FieldByName(u"SKU")->SetAsString(u"A3");
  FItems.Post();
  FCustomers.Next();
  FCustomers.Edit();
  FCustomers.FieldByName(u"NAME")->SetAsString(u"Ann");
  FCustomers.Post();
  EXPECT_EQ(QXCode([&] { FConn.ApplyUpdates({&FCustomers, &FItems}); }), 525);
  EXPECT_EQ(Stored(reader, u"SELECT count(*) FROM ITEMS WHERE SKU = 'A3'"), u"0") << "nothing posted";
  FCustomers.Edit();
  FCustomers.FieldByName(u"NAME")->SetAsString(u"Bob");
  FCustomers.Post();
  FConn.ApplyUpdates({&FCustomers, &FItems});
  EXPECT_FALSE(FCustomers.UpdatesPending());
  EXPECT_FALSE(FItems.UpdatesPending());

  // What the application shows is what the database holds.
  EXPECT_EQ(Rows(FCustomers, {u"ID", u"NAME"}),
            Stored(reader, u"SELECT group_concat(ID || ':' || NAME, ',') FROM (SELECT * FROM CUSTOMERS ORDER BY ID)"));
  EXPECT_EQ(ShownItems(), StoredItems(reader));
  reader.Close();
}

// Items edited away from the database travel in a file with their change log, are loaded into a
// memory table with an adapter later and applied from there.
TEST_F(CompFlow, ItemsTravelWithTheirChangeLogAndApplyLater) {
  FItems.SetCachedUpdates(true);
  FCustomers.Open();
  FItems.Open();
  FItems.First();
  FItems.Edit();
  FItems.FieldByName(u"QTY")->SetAsInteger(9);
  FItems.Post();
  FItems.Append();
  FItems.FieldByName(u"CUST_ID")->SetAsInteger(1);
  FItems.FieldByName(u"SKU")->SetAsString(u"A9");
  FItems.FieldByName(u"QTY")->SetAsInteger(1);
  FItems.FieldByName(u"PRICE")->SetAsFloat(3.0);
  FItems.Post();
  const String file = NewFile(u"qxflowitems");
  FItems.SaveToFile(file, TQXStorageFormat::sfBinary);
  FItems.CancelUpdates();
  FItems.Close();

  TQXCommand select;
  select.SetConnection(&FConn);
  select.SetCommandText(u"SELECT ID, CUST_ID, SKU, QTY, PRICE FROM ITEMS", false);
  TQXTableAdapter adapter;
  adapter.SetSelectCommand(&select);
  adapter.SetUpdateTableName(u"ITEMS");
  TQXMemTable later;
  later.SetAdapter(&adapter);
  later.LoadFromFile(file, TQXStorageFormat::sfBinary);
  EXPECT_TRUE(later.UpdatesPending()) << "the change log came with the rows";
  EXPECT_EQ(later.ApplyUpdates(-1), 0);
  EXPECT_EQ(StoredItems(FConn), u"1:A1:9,1:A2:1,1:A9:1,2:B1:5");
}

// The trace holds what ran, never the password; the database file is enciphered.
TEST_F(CompFlow, TheTraceHoldsTheStatementsAndNoPassword) {
  FCustomers.Open();
  EXPECT_EQ(FCustomers.GetRecordCount(), 2);
  FCustomers.Close();
  FConn.Close();
  FTrace.SetTracing(false);
  const std::string trace = FileBytes(FTraceFile);
  EXPECT_NE(trace.find("CREATE TABLE CUSTOMERS"), std::string::npos);
  EXPECT_NE(trace.find("SELECT ID, NAME FROM CUSTOMERS ORDER BY ID"), std::string::npos);
  EXPECT_EQ(trace.find(Utf8Encode(FPassword)), std::string::npos);
  EXPECT_NE(FileBytes(FDatabase).compare(0, 15, "SQLite format 3"), 0) << "the file is enciphered";
  TStringList report;
  FConn.GetInfoReport(&report, {TQXInfoReportItem::riConnDef, TQXInfoReportItem::riSession});
  EXPECT_EQ(Pos(FPassword, report.GetText()), 0);
}

}  // namespace QuonixTest
