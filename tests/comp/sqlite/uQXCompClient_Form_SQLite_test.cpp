// A form of components over a real SQLite file, stored by name and read back into a new form: the
// connection, its transaction, a master and a detail query, a memory table fed by a table adapter
// and an update object come back wired to each other, open their data, follow the master and
// post through the update object's SQL.
#include <gtest/gtest.h>

#include "RtlDBSource.h"
#include "RtlObjText.h"
#include "uQXCompClient_SQLite_fixture.h"

namespace QuonixTest {
namespace {

// Adds nothing to TComponent but a class name of its own, which SetUp registers and TearDown
// removes again.
class TFormRoot : public TComponent {
  QX_COMPONENT_CLASS(TFormRoot, TComponent)
 public:
  using TComponent::TComponent;
};

// The owner frees the component, so the plain pointer returned must not be deleted. The name
// matters as much as the owner: the stored text writes references by it, as in "Connection =
// Conn", and Find looks components up by it.
template <class T>
T* Make(TComponent* AOwner, const String& AName) {
  T* comp = new T(AOwner);
  comp->SetName(AName);
  return comp;
}

// Gives null both for an unknown name and for a component of another type. The failure is only
// recorded here, because a fatal gtest assertion needs a function returning void, so the caller
// has to check before using the pointer.
template <class T>
T* Find(TComponent& AForm, const String& AName) {
  auto* comp = dynamic_cast<T*>(AForm.FindComponent(AName));
  EXPECT_NE(comp, nullptr) << StringToUtf8(AName);
  return comp;
}

class CompFormSQLite : public CompSQLite {
 protected:
  void SetUp() override {
    CompSQLite::SetUp();
    RegisterClass(TFormRoot::StaticClass());
    std::unique_ptr<TQXConnection> conn = Connect();
    RunSQL(*conn, u"CREATE TABLE CUST (ID INTEGER PRIMARY KEY, NAME VARCHAR(20))");
    RunSQL(*conn, u"CREATE TABLE ORD (ID INTEGER PRIMARY KEY, CUST_ID INTEGER, AMOUNT INTEGER)");
    RunSQL(*conn, u"INSERT INTO CUST VALUES (1, 'ann'), (2, 'bob')");
    // Customer 1 gets the amounts 5 and 6, customer 2 only the 7 of order 12; the test's expected
    // strings come from these rows.
    RunSQL(*conn, u"INSERT INTO ORD VALUES (10, 1, 5), (11, 1, 6), (12, 2, 7)");
  }
  void TearDown() override {
    UnRegisterClass(TFormRoot::StaticClass());
    CompSQLite::TearDown();
  }

  // The form an application would place, connected and open.
  std::unique_ptr<TFormRoot> PlacedForm() {
    auto form = std::make_unique<TFormRoot>(nullptr);
    form->SetName(u"OrdersForm");
    auto* conn = Make<TQXConnection>(form.get(), u"Conn");
    conn->SetDriverName(u"SQLite");
    conn->GetParams()->SetValues(u"Database", FDatabase);
    conn->SetLoginPrompt(false);
    conn->GetResourceOptions()->SetSilentMode(true);
    auto* tx = Make<TQXTransaction>(form.get(), u"Tx");
    tx->SetConnection(conn);
    // Conn and Tx now refer to each other, so whichever is read back first names a component that
    // does not exist yet.
    conn->SetTransaction(tx);
    auto* master = Make<TQXQuery>(form.get(), u"Customers");
    master->SetConnection(conn);
    master->GetSQL()->SetText(u"SELECT ID, NAME FROM CUST ORDER BY ID");
    auto* source = Make<TDataSource>(form.get(), u"CustomersSource");
    source->SetDataSet(master);
    auto* upd = Make<TQXUpdateSQL>(form.get(), u"OrdersUpdate");
    upd->SetConnection(conn);
    // The factor 10 marks this statement: a posted 8 is stored as 80, while a plain update of the
    // field would leave 8.
    upd->GetModifySQL()->SetText(u"UPDATE ORD SET AMOUNT = :NEW_AMOUNT * 10 WHERE ID = :OLD_ID");
    auto* detail = Make<TQXQuery>(form.get(), u"Orders");
    detail->SetConnection(conn);
    detail->SetTransaction(tx);
    // :ID takes the master's ID, the customer number, and not the order's own ID selected here.
    detail->GetSQL()->SetText(u"SELECT ID, CUST_ID, AMOUNT FROM ORD WHERE CUST_ID = :ID ORDER BY ID");
    // Without a delay the detail rows can be read straight after the master moves, as the test
    // does.
    detail->GetFetchOptions()->SetDetailDelay(0);
    detail->SetMasterSource(source);
    detail->SetUpdateObject(upd);
    auto* select = Make<TQXCommand>(form.get(), u"NamesSelect");
    select->SetConnection(conn);
    select->SetCommandText(u"SELECT ID, NAME FROM CUST ORDER BY ID", false);
    auto* adapter = Make<TQXTableAdapter>(form.get(), u"NamesAdapter");
    adapter->SetSelectCommand(select);
    auto* names = Make<TQXMemTable>(form.get(), u"Names");
    names->SetAdapter(adapter);
    // Only the connection and the master are opened, so the test has to open Orders and Names
    // itself after reading the form back.
    conn->Open();
    master->Open();
    return form;
  }
};

}  // namespace

TEST_F(CompFormSQLite, AStoredFormComesBackWiredAndOpensItsData) {
  String text;
  {
    std::unique_ptr<TFormRoot> placed = PlacedForm();
    text = ComponentToText(placed.get());
    placed->FindComponent(u"Customers")->GetComponentState();  // still there until the form goes
    // Comes after the text is taken, so the link is still stored, and before the form frees the
    // source and the detail.
    static_cast<TQXQuery*>(placed->FindComponent(u"Orders"))->SetMasterSource(nullptr);
  }
  for (const char16_t* line : {u"object Conn: TQXConnection", u"Connected = True", u"Transaction = Tx",
                               u"Connection = Conn", u"MasterSource = CustomersSource", u"UpdateObject = OrdersUpdate",
                               u"SelectCommand = NamesSelect", u"Adapter = NamesAdapter", u"DataSet = Customers",
                               u"Active = True"})
    EXPECT_NE(text.find(line), String::npos) << StringToUtf8(line) << "\n" << StringToUtf8(text);

  TFormRoot form(nullptr);
  QXReadComponentText(text, &form);
  auto* conn = Find<TQXConnection>(form, u"Conn");
  auto* tx = Find<TQXTransaction>(form, u"Tx");
  auto* master = Find<TQXQuery>(form, u"Customers");
  auto* detail = Find<TQXQuery>(form, u"Orders");
  auto* names = Find<TQXMemTable>(form, u"Names");
  ASSERT_TRUE(conn && tx && master && detail && names);
  EXPECT_EQ(conn->GetTransaction(), tx);
  EXPECT_EQ(tx->GetConnection(), conn);
  EXPECT_EQ(detail->GetTransaction(), tx);
  EXPECT_EQ(detail->GetUpdateObject(), form.FindComponent(u"OrdersUpdate"));
  EXPECT_TRUE(conn->GetConnected()) << "Connected = True applied once the form was read";
  ASSERT_TRUE(master->GetActive()) << "so was the master's Active";

  detail->Open();
  // Walks the detail from its first row to the end and joins the amounts with commas, which moves
  // the detail's cursor.
  const auto amounts = [&] {
    String r;
    for (detail->First(); !detail->GetEOF(); detail->Next()) r += (r.empty() ? u"" : u",") + detail->FieldByName(u"AMOUNT")->GetAsString();
    return r;
  };
  EXPECT_EQ(amounts(), u"5,6");
  master->Next();
  EXPECT_EQ(amounts(), u"7") << "the detail follows its master";

  // Customer 2 has a single order, so the row edited after the walk is order 12.
  detail->Edit();
  detail->FieldByName(u"AMOUNT")->SetAsInteger(8);
  detail->Post();
  EXPECT_EQ(Value(*conn, u"SELECT AMOUNT FROM ORD WHERE ID = 12"), u"80") << "posted through the update object's SQL";

  names->Open();
  EXPECT_EQ(names->GetRecordCount(), 2) << "the memory table reads through its table adapter";
  EXPECT_EQ(names->FieldByName(u"NAME")->GetAsString(), u"ann");
  // Unlinks the detail while its source still exists; the form frees both on leaving the test.
  detail->SetMasterSource(nullptr);
}

}  // namespace QuonixTest
