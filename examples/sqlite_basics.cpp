// A first program on Quonix, written as an application would: it saves a connection definition
// named "Shop" (the SQLite driver, a database file in a fresh temporary folder), reads the
// definitions back from their file and connects by that name, creates a parent and a child table
// through commands, inserts rows with one array execution per table, fetches both tables into
// local tables and prints what it fetched. The temporary folder is removed at the end.
#include <stdlib.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "RtlString.h"
#include "RtlVariant.h"
#include "uQXDAptIntf.h"
#include "uQXDatSManager.h"
#include "uQXPhysSQLite.h"
#include "uQXPhysIntf.h"
#include "uQXStanError.h"
#include "uQXStanIntf.h"
#include "uQXStanParam.h"

using namespace Quonix;

namespace {

// A temporary folder that goes with everything in it.
struct TTempFolder {
  std::filesystem::path Path;
  TTempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quonix_basics_XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
    Path = pattern;
  }
  ~TTempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(Path, ec);
  }
  String File(const char* AName) const { return Utf8ToString((Path / AName).string()); }
};

// Writes the definition "Shop" into the definition file, then forgets the list, so that
// connecting by name below reads it from the file as a later run of the application would.
void WriteConnectionDef(IQXPhysManager* AManager, const TTempFolder& AFolder) {
  IPtr<IQXStanConnectionDefs> defs = AManager->GetConnectionDefs();
  defs->GetStorage()->SetFileName(AFolder.File("connections.ini"));
  IPtr<IQXStanConnectionDef> def = defs->AddConnectionDef();
  def->SetName(u"Shop");
  def->SetDriverID(u"SQLite");
  def->SetDatabase(AFolder.File("shop.db"));
  def->MarkPersistent();
  defs->Save(false);
  defs->Clear();
}

IPtr<IQXPhysCommand> Command(IQXPhysConnection* AConn, const String& ASQL) {
  IPtr<IQXPhysCommand> cmd;
  AConn->CreateCommand(cmd);
  cmd->SetCommandText(ASQL);
  return cmd;
}

void CreateTables(IQXPhysConnection* AConn) {
  Command(AConn,
          u"CREATE TABLE customers (id INTEGER PRIMARY KEY AUTOINCREMENT, name VARCHAR(40) NOT NULL UNIQUE, "
          u"since DATE)")
      ->Execute(1, 0, true);
  Command(AConn,
          u"CREATE TABLE orders (id INTEGER PRIMARY KEY AUTOINCREMENT, "
          u"customer_id INTEGER NOT NULL REFERENCES customers(id), item VARCHAR(40) NOT NULL, price DOUBLE)")
      ->Execute(1, 0, true);
}

// Every row of the parent, then of the child, each table in one execution of its INSERT.
void InsertRows(IQXPhysConnection* AConn) {
  struct TCustomer {
    const char16_t* Name;
    const char16_t* Since;
  };
  const TCustomer customers[] = {{u"Ada", u"2021-03-01"}, {u"Brook", u"2022-11-15"}, {u"Chen", u"2024-06-30"}};
  IPtr<IQXPhysCommand> insert = Command(AConn, u"INSERT INTO customers (name, since) VALUES (:NAME, :SINCE)");
  TQXParams* params = insert->GetParams();
  params->SetArraySize(std::size(customers));
  for (int i = 0; i < static_cast<int>(std::size(customers)); ++i) {
    params->ParamByName(u"NAME")->SetAsStrings(i, customers[i].Name);
    params->ParamByName(u"SINCE")->SetAsStrings(i, customers[i].Since);
  }
  insert->Execute(params->GetArraySize(), 0, true);

  struct TOrder {
    const char16_t* Customer;
    const char16_t* Item;
    double Price;
  };
  const TOrder orders[] = {{u"Ada", u"lamp", 24.5},
                           {u"Ada", u"desk", 180.0},
                           {u"Brook", u"chair", 65.25},
                           {u"Chen", u"shelf", 99.9},
                           {u"Chen", u"lamp", 24.5}};
  // The child rows find their parent's generated key by the parent's name.
  insert = Command(AConn,
                   u"INSERT INTO orders (customer_id, item, price) "
                   u"VALUES ((SELECT id FROM customers WHERE name = :CUSTOMER), :ITEM, :PRICE)");
  params = insert->GetParams();
  params->SetArraySize(std::size(orders));
  for (int i = 0; i < static_cast<int>(std::size(orders)); ++i) {
    params->ParamByName(u"CUSTOMER")->SetAsStrings(i, orders[i].Customer);
    params->ParamByName(u"ITEM")->SetAsStrings(i, orders[i].Item);
    params->ParamByName(u"PRICE")->SetAsFloats(i, orders[i].Price);
  }
  insert->Execute(params->GetArraySize(), 0, true);
}

// The rows of a query in a local table of the schema adapter's manager: a table adapter per
// table, its columns defined from the result set.
TQXDatSTable* FetchInto(IQXPhysConnection* AConn, IQXDAptSchemaAdapter* ASchema, const String& AName,
                        const String& ASQL) {
  IPtr<IQXDAptTableAdapter> adapter = ASchema->GetTableAdapters()->Add(AName, AName, AName);
  adapter->SetSelectCommand(Command(AConn, ASQL).Get());
  TQXDatSTable* table = adapter->Define();
  adapter->Fetch(true, true);
  return table;
}

void Print(TQXDatSTable* ATable) {
  TQXDatSColumnList* columns = ATable->GetColumns();
  TQXDatSTableRowList* rows = ATable->GetRows();
  printf("%s: %d rows\n", Utf8Encode(ATable->GetName()).c_str(), rows->GetCount());
  for (int r = 0; r < rows->GetCount(); ++r) {
    String line = u" ";
    for (int c = 0; c < columns->GetCount(); ++c)
      line += u" " + columns->GetItemsI(c)->GetName() + u"=" + VarToStr(rows->GetItemsI(r)->GetData(c));
    printf("%s\n", Utf8Encode(line).c_str());
  }
}

void Run() {
  // The SQLite driver's link, as an application places it: the driver comes with it.
  TQXPhysSQLiteDriverLink sqliteLink;
  TTempFolder folder;
  IPtr<IQXPhysManager> manager = QXPhysManager();
  // This program brings its own definitions; the user's driver settings play no part.
  manager->GetDriverDefs()->GetStorage()->SetFileName(folder.File("drivers.ini"));
  WriteConnectionDef(manager.Get(), folder);
  manager->Open();
  {
    IPtr<IQXPhysConnection> conn;
    manager->CreateConnection(u"Shop", conn, true);
    conn->Open();
    printf("connected through the definition \"Shop\" to %s\n",
           Utf8Encode(conn->GetConnectionDef()->GetDatabase()).c_str());
    CreateTables(conn.Get());
    InsertRows(conn.Get());

    IPtr<IQXDAptSchemaAdapter> schema;
    QXCreateInterface(schema);
    TQXDatSTable* customers =
        FetchInto(conn.Get(), schema.Get(), u"customers", u"SELECT id, name, since FROM customers ORDER BY id");
    TQXDatSTable* orders = FetchInto(conn.Get(), schema.Get(), u"orders",
                                     u"SELECT id, customer_id, item, price FROM orders ORDER BY id");
    Print(customers);
    Print(orders);
  }
  manager->Close();
}

}  // namespace

int main() {
  try {
    Run();
  } catch (const std::exception& e) {
    fprintf(stderr, "sqlite_basics: %s\n", e.what());
    return 1;
  }
  return 0;
}
