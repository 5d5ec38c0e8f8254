// The flow of an application over an encrypted SQLite file: the schema created and filled through
// commands, both tables fetched into local tables through a schema adapter, views and an
// aggregate over them, local changes posted through the adapters' generated SQL and read back by a
// second connection; a change that breaks a unique key, posted row by row and all or nothing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "RtlBcd.h"
#include "RtlVarCustom.h"
#include "uQXDAptIntf.h"
#include "uQXE2E_fixture.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

constexpr int C_Customers = 50;
constexpr int C_Items = 10000;
constexpr int C_FewItems = 100;  // where the number does not matter

// The bytes of a binary value, held as a byte array or as a one-byte string.
AnsiString BlobBytes(const Variant& AValue) {
  if (AValue.VarType() == (varArray | varByte)) {
    const TBytes bytes = VarArrayToBytes(AValue);
    return AnsiString(bytes.begin(), bytes.end());
  }
  return AValue.IsNull() ? AnsiString() : AValue.AsAnsiString();
}

// One value of a column as text; binary values in hexadecimal.
String ValueText(const TQXDatSColumn* AColumn, const Variant& AValue) {
  if (AValue.IsNull()) return u"<null>";
  if (AColumn->GetDataType() == TQXDataType::dtBlob) {
    String hex = u"x";
    for (char b : BlobBytes(AValue)) hex += IntToHex(static_cast<uint8_t>(b), 2);
    return hex;
  }
  return VarToStr(AValue);
}

// Every row of ATable that is not deleted, by its ID: "name=value|..." over the columns.
std::map<int64_t, String> RowsByID(TQXDatSTable* ATable) {
  std::map<int64_t, String> rows;
  TQXDatSColumnList* cols = ATable->GetColumns();
  for (int i = 0; i < ATable->GetRows()->GetCount(); ++i) {
    TQXDatSRow* row = ATable->GetRows()->GetItemsI(i);
    if (row->GetRowState() == TQXDatSRowState::rsDeleted) continue;
    String text;
    for (int c = 0; c < cols->GetCount(); ++c)
      text += cols->GetItemsI(c)->GetName() + u"=" + ValueText(cols->GetItemsI(c), row->GetData(c)) + u"|";
    rows[row->GetData(u"ID").AsInt64()] = text;
  }
  return rows;
}

// Both sides hold the same rows; the first rows that differ are shown.
void ExpectSameRows(const std::map<int64_t, String>& AStored, const std::map<int64_t, String>& ALocal) {
  EXPECT_EQ(AStored.size(), ALocal.size());
  int shown = 0;
  for (const auto& [id, text] : ALocal) {
    const auto it = AStored.find(id);
    const String stored = it == AStored.end() ? String(u"<missing>") : it->second;
    if (stored != text && shown++ < 3) ADD_FAILURE() << "stored " << Utf8Encode(stored) << "\nlocal  " << Utf8Encode(text);
  }
}

TQXDatSRow* RowWith(TQXDatSTable* ATable, const String& AColumn, const Variant& AValue) {
  for (int i = 0; i < ATable->GetRows()->GetCount(); ++i)
    if (ATable->GetRows()->GetItemsI(i)->GetData(AColumn) == AValue) return ATable->GetRows()->GetItemsI(i);
  return nullptr;
}

void Edit(TQXDatSRow* ARow, const String& AColumn, const Variant& AValue) {
  ARow->BeginEdit();
  ARow->SetData(ARow->GetTable()->GetColumns()->ColumnByName(AColumn), AValue);
  ARow->EndEdit();
}

class E2EFlow : public E2ETest {
 protected:
  void TearDown() override {
    Release();
    E2ETest::TearDown();
  }
  void Release() {
    Customers = Items = nullptr;
    Schema = nullptr;
    Conn = nullptr;
  }
  // A new database file with AItems items, and a connection to it. The file of C_Items items is
  // made once and copied for the tests after the first, closed; the suite removes that copy.
  void Rebuild(int AItems) {
    Release();
    const std::filesystem::path file = Utf8Encode(DatabaseFile());
    std::filesystem::remove(file);
    if (AItems == C_Items && !FFilled.empty()) {
      std::filesystem::copy_file(FFilled, file);
      Conn = Connect();
      return;
    }
    Conn = Connect();
    CreateSchema(Conn.Get());
    Fill(Conn.Get(), C_Customers, AItems);
    if (AItems != C_Items) return;
    Conn = nullptr;
    FFilled = std::filesystem::temp_directory_path() / ("qxe2e-filled-" + std::to_string(::getpid()) + ".db");
    std::filesystem::copy_file(file, FFilled, std::filesystem::copy_options::overwrite_existing);
    Conn = Connect();
  }
  static void TearDownTestSuite() {
    if (!FFilled.empty()) std::filesystem::remove(FFilled);
    FFilled.clear();
  }
  static inline std::filesystem::path FFilled;

  // The schema adapter with a table adapter per table, both tables defined and fetched, and the
  // local relation whose foreign key carries a new customer's key, once the engine gave it, to the
  // customer's new items.
  void FetchBoth() {
    QXCreateInterface(Schema);
    Customers = Adapter(u"Customer");
    Items = Adapter(u"Item");
    TQXDatSRelation* relation = Schema->GetDatSManager()->GetRelations()->Add(
        u"CustomerItems", u"ID", u"CustomerID", Customers->GetDatSTable(), Items->GetDatSTable(), false, true);
    relation->GetChildKeyConstraint()->SetUpdateRule(TQXDatSConstraintRule::crCascade);
  }
  IPtr<IQXDAptTableAdapter> Adapter(const String& ATable) {
    IPtr<IQXDAptTableAdapter> adapter = Schema->GetTableAdapters()->Add(ATable, ATable, ATable);
    adapter->SetSelectCommand(Command(Conn.Get(), u"SELECT * FROM " + ATable).Get());
    adapter->Define();
    adapter->Fetch(true, true);
    return adapter;
  }
  TQXDatSTable* CustomerTable() { return Customers->GetDatSTable(); }
  TQXDatSTable* ItemTable() { return Items->GetDatSTable(); }

  // What an application does after posting: the rows that went through leave the journal, the
  // failed ones stay with their errors.
  void AcceptPosted() {
    TQXDatSUpdatesJournal* journal = Schema->GetDatSManager()->GetUpdates();
    std::vector<TQXDatSRow*> posted;
    for (TQXDatSRow* r = journal->FirstChange(nullptr); r; r = journal->NextChange(r, nullptr))
      if (!r->GetHasErrors()) posted.push_back(r);
    for (TQXDatSRow* r : posted) r->AcceptChanges();
  }

  // Both tables as a second connection reads them from the file equal the local tables.
  void ExpectFileEqualsLocalTables() {
    IPtr<IQXPhysConnection> other = Connect();
    ExpectSameRows(RowsByID(Query(other.Get(), u"SELECT * FROM Customer").get()), RowsByID(CustomerTable()));
    ExpectSameRows(RowsByID(Query(other.Get(), u"SELECT * FROM Item").get()), RowsByID(ItemTable()));
  }

  IPtr<IQXPhysConnection> Conn;
  IPtr<IQXDAptSchemaAdapter> Schema;
  IPtr<IQXDAptTableAdapter> Customers, Items;
};

// =============================================================================================
// Fetching, views, aggregates

TEST_F(E2EFlow, FetchedRowsViewsAndAggregates) {
  Rebuild(C_Items);
  FetchBoth();
  // Every fetched value is the one inserted.
  ASSERT_EQ(CustomerTable()->GetRows()->GetCount(), C_Customers);
  ASSERT_EQ(ItemTable()->GetRows()->GetCount(), C_Items);
  EXPECT_TRUE(CustomerTable()->GetColumns()->ColumnByName(u"ID")->GetAutoIncrement());
  for (int i = 0; i < C_Items; ++i) {
    TQXDatSRow* row = ItemTable()->GetRows()->GetItemsI(i);
    SCOPED_TRACE(i);
    ASSERT_EQ(row->GetData(u"ID").AsInt64(), i + 1);
    EXPECT_EQ(row->GetData(u"CustomerID").AsInt64(), i % C_Customers + 1);
    EXPECT_EQ(VarToStr(row->GetData(u"Name")), ItemName(i));
    EXPECT_EQ(row->GetData(u"Price").AsDouble(), ItemPrice(i));
    EXPECT_EQ(BcdCompare(VarToBcd(row->GetData(u"Cost")), StrToBcd(ItemCost(i), u'.')), 0);
    EXPECT_EQ(row->GetData(u"Sold").AsDateTime().Value, ItemSold(i).Value);
    EXPECT_EQ(BlobBytes(row->GetData(u"Photo")), ItemPhoto(i));
    if (HasFailure()) break;
  }

  // Sorted by price descending, then by name.
  auto* sorted = new TQXDatSView(ItemTable(), u"ByPrice", TQXDatSViewCreator::vcUser);
  sorted->GetMechanisms()->AddSort(u"Price;Name", u"Price", u"", {});
  sorted->SetActive(true);
  std::unique_ptr<TQXDatSTable> engineSorted = Query(Conn.Get(), u"SELECT ID FROM Item ORDER BY Price DESC, Name");
  ASSERT_EQ(sorted->GetRows()->GetCount(), C_Items);
  for (int i = 0; i < C_Items; ++i) {
    ASSERT_EQ(sorted->GetRows()->GetItemsI(i)->GetData(u"ID").AsInt64(),
              engineSorted->GetRows()->GetItemsI(i)->GetData(0).AsInt64())
        << i;
  }

  // Filtered, and the aggregates of the filtered rows.
  auto* filtered = new TQXDatSView(ItemTable(), u"Cheap", TQXDatSViewCreator::vcUser);
  filtered->GetMechanisms()->AddFilter(u"Price > 10 AND Name LIKE 'A%'", {});
  filtered->GetMechanisms()->AddSort(u"ID", u"", u"", {});
  TQXDatSAggregate* count = filtered->GetAggregates()->Add(String(), u"COUNT(*)", 0);
  TQXDatSAggregate* total = filtered->GetAggregates()->Add(String(), u"SUM(Cost)", 0);
  filtered->SetActive(true);
  std::unique_ptr<TQXDatSTable> engineFiltered =
      Query(Conn.Get(), u"SELECT ID FROM Item WHERE Price > 10 AND Name LIKE 'A%' ORDER BY ID");
  const int n = engineFiltered->GetRows()->GetCount();
  ASSERT_GT(n, 0);
  ASSERT_LT(n, C_Items);
  ASSERT_EQ(filtered->GetRows()->GetCount(), n);
  TBcd expected = StrToBcd(u"0", u'.');
  for (int i = 0; i < n; ++i) {
    const int64_t id = engineFiltered->GetRows()->GetItemsI(i)->GetData(0).AsInt64();
    ASSERT_EQ(filtered->GetRows()->GetItemsI(i)->GetData(u"ID").AsInt64(), id);
    BcdAdd(TBcd(expected), StrToBcd(ItemCost(static_cast<int>(id - 1)), u'.'), expected);
  }
  EXPECT_EQ(count->GetValue(0).AsInteger(), n);
  EXPECT_EQ(BcdToStr(VarToBcd(total->GetValue(0)), u'.'), BcdToStr(expected, u'.'));

  // Views follow a local change.
  Edit(filtered->GetRows()->GetItemsI(0), u"Price", 5.0);
  EXPECT_EQ(filtered->GetRows()->GetCount(), n - 1);
  EXPECT_EQ(count->GetValue(0).AsInteger(), n - 1);
}

// =============================================================================================
// Posting

TEST_F(E2EFlow, LocalChangesArePostedAndReadBackByASecondConnection) {
  Rebuild(C_Items);
  FetchBoth();
  // Modify: every hundredth item gets new values of every kind.
  for (int i = 0; i < C_Items; i += 100) {
    TQXDatSRow* row = ItemTable()->GetRows()->GetItemsI(i);
    row->BeginEdit();
    row->SetData(ItemTable()->GetColumns()->ColumnByName(u"Price"), ItemPrice(i) + 1000.5);
    row->SetData(ItemTable()->GetColumns()->ColumnByName(u"Cost"), VarFMTBcdCreate(StrToBcd(u"0.0001", u'.')));
    row->SetData(ItemTable()->GetColumns()->ColumnByName(u"Sold"), Variant(EncodeDate(1999, 12, 31)));
    row->SetData(ItemTable()->GetColumns()->ColumnByName(u"Photo"), Variant::Null());
    row->EndEdit();
  }
  // Delete: two items, and the last customer, whose items go with it locally.
  for (const char16_t* name : {u"A-item-5", u"B-item-6"}) RowWith(ItemTable(), u"Name", Variant(String(name)))->Delete();
  RowWith(CustomerTable(), u"ID", Variant(int64_t{C_Customers}))->Delete();
  // Insert with a parent: a new customer and two items of it, whose keys the engine assigns.
  TQXDatSRow* customer = CustomerTable()->NewRow(true);
  customer->SetData(1, String(u"New customer"));
  CustomerTable()->GetRows()->Add(customer);
  for (const char16_t* name : {u"A-new-1", u"Z-new-2"}) {
    TQXDatSRow* item = ItemTable()->NewRow(true, {customer});
    item->SetData(ItemTable()->GetColumns()->ColumnByName(u"Name"), Variant(String(name)));
    item->SetData(ItemTable()->GetColumns()->ColumnByName(u"Price"), 12.5);
    item->SetData(ItemTable()->GetColumns()->ColumnByName(u"Cost"), VarFMTBcdCreate(StrToBcd(u"7.25", u'.')));
    ItemTable()->GetRows()->Add(item);
  }
  ASSERT_EQ(RowWith(ItemTable(), u"Name", Variant(String(u"A-new-1")))->GetData(u"CustomerID"), customer->GetData(u"ID"));

  EXPECT_EQ(Schema->Update(-1), 0);
  AcceptPosted();
  EXPECT_FALSE(Schema->GetDatSManager()->GetUpdates()->HasChanges(nullptr));

  // The keys the engine gave are in the local rows, and the items follow their customer's.
  EXPECT_EQ(customer->GetData(u"ID").AsInt64(), C_Customers + 1);
  for (const char16_t* name : {u"A-new-1", u"Z-new-2"}) {
    TQXDatSRow* item = RowWith(ItemTable(), u"Name", Variant(String(name)));
    EXPECT_GT(item->GetData(u"ID").AsInt64(), C_Items);
    EXPECT_EQ(item->GetData(u"CustomerID").AsInt64(), C_Customers + 1);
  }
  Conn->Close();
  ExpectFileEqualsLocalTables();
}

// A change that breaks the unique key of item names, among good changes before and after it.
// Row by row, the others are posted; all or nothing (an update transaction that is rolled back
// on any error), none is. Either way the failed change stays in the journal with its error, and
// posting again after mending it succeeds.
TEST_F(E2EFlow, AUniqueKeyViolationFailsItsRowAndStaysToBeRetried) {
  struct TCase {
    const char* Name;
    bool AllOrNothing;
  };
  for (const TCase c : {TCase{"row by row", false}, TCase{"all or nothing", true}}) {
    SCOPED_TRACE(c.Name);
    Rebuild(C_FewItems);
    FetchBoth();
    Edit(RowWith(ItemTable(), u"ID", Variant(int64_t{10})), u"Price", 99.0);
    TQXDatSRow* bad = RowWith(ItemTable(), u"ID", Variant(int64_t{11}));
    Edit(bad, u"Name", Variant(ItemName(0)));  // the name of item 1
    TQXDatSRow* added = ItemTable()->NewRow(true);
    added->SetData(ItemTable()->GetColumns()->ColumnByName(u"CustomerID"), Variant(int64_t{1}));
    added->SetData(ItemTable()->GetColumns()->ColumnByName(u"Name"), Variant(String(u"C-added")));
    ItemTable()->GetRows()->Add(added);

    IPtr<IQXPhysTransaction> tx;
    if (c.AllOrNothing) {
      Conn->CreateTransaction(tx);
      Schema->SetUpdateTransaction(tx.Get());
      tx->StartTransaction();
    }
    EXPECT_EQ(Schema->Update(c.AllOrNothing ? 0 : -1), 1);
    if (c.AllOrNothing)
      tx->Rollback();
    else
      AcceptPosted();
    ASSERT_TRUE(bad->GetHasErrors());
    auto* error = dynamic_cast<EQXDBEngineException*>(bad->GetRowError());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->GetKind(), TQXCommandExceptionKind::ekUKViolated);

    std::unique_ptr<TQXDatSTable> stored = Query(Conn.Get(), u"SELECT Price FROM Item WHERE ID = 10");
    EXPECT_EQ(stored->GetRows()->GetItemsI(0)->GetData(0).AsDouble(), c.AllOrNothing ? ItemPrice(9) : 99.0);
    EXPECT_EQ(Query(Conn.Get(), u"SELECT ID FROM Item WHERE Name = 'C-added'")->GetRows()->GetCount(),
              c.AllOrNothing ? 0 : 1);
    EXPECT_EQ(Query(Conn.Get(), u"SELECT Name FROM Item WHERE ID = 11")->GetRows()->GetItemsI(0)->GetData(0),
              Variant(ItemName(10)));
    TQXDatSUpdatesJournal* journal = Schema->GetDatSManager()->GetUpdates();
    EXPECT_EQ(journal->GetCount(nullptr), c.AllOrNothing ? 3 : 1);

    // Mended, the change goes through.
    Edit(bad, u"Name", Variant(String(u"B-mended")));
    bad->ClearErrors();
    if (c.AllOrNothing) tx->StartTransaction();
    EXPECT_EQ(Schema->Update(c.AllOrNothing ? 0 : -1), 0);
    if (c.AllOrNothing) tx->Commit();
    AcceptPosted();
    EXPECT_FALSE(journal->HasChanges(nullptr));
    ExpectFileEqualsLocalTables();

    tx = nullptr;
  }
}

}  // namespace
