// Orders, written with the components as an application would: a manager whose definition file
// names the database "Orders" (the SQLite driver, a file in a fresh temporary folder), a
// connection by that name, the schema made with direct SQL, a customers query driving an items
// query by parameter, cached changes of both posted through one schema adapter inside one
// transaction (a new customer's key reaching its new items), and a summary printed from a second
// connection. The temporary folder is removed at the end.
#include <stdlib.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

#include "RtlDBSource.h"
#include "RtlString.h"
#include "RtlVariant.h"
#include "uQXCompClient.h"
#include "uQXPhysSQLite.h"
#include "uQXStanError.h"

using namespace Quonix;

namespace {

struct TTempFolder {
  std::filesystem::path Path;
  TTempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quonix_orders_XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
    Path = pattern;
  }
  ~TTempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(Path, ec);
  }
  String File(const char* AName) const { return Utf8ToString((Path / AName).string()); }
};

void Print(const String& AText) { std::printf("%s\n", Utf8Encode(AText).c_str()); }

void Run(const TTempFolder& AFolder) {
  TQXPhysSQLiteDriverLink link;
  TQXManager manager;
  manager.SetConnectionDefFileName(AFolder.File("connections.ini"));
  TStringList def;
  def.Add(u"Database=" + AFolder.File("orders.db"));
  manager.AddConnectionDef(u"Orders", u"SQLite", &def, true);
  manager.SaveConnectionDefFile();
  manager.GetConnectionDefs()->Clear();
  manager.LoadConnectionDefFile();
  manager.Open();

  TQXConnection conn;
  conn.SetConnectionDefName(u"Orders");
  conn.SetLoginPrompt(false);
  conn.Open();
  conn.ExecSQL(u"CREATE TABLE CUSTOMERS (ID INTEGER PRIMARY KEY AUTOINCREMENT, NAME VARCHAR(40) NOT NULL)");
  conn.ExecSQL(u"CREATE TABLE ITEMS (ID INTEGER PRIMARY KEY AUTOINCREMENT, CUST_ID INTEGER NOT NULL, "
               u"SKU VARCHAR(20) NOT NULL, QTY INTEGER NOT NULL)");
  conn.ExecSQL(u"INSERT INTO CUSTOMERS (NAME) VALUES (:NAME)", {Variant(u"Ann")});
  conn.ExecSQL(u"INSERT INTO ITEMS (CUST_ID, SKU, QTY) VALUES (:C, :S, :Q)", {Variant(1), Variant(u"A1"), Variant(2)});

  TQXSchemaAdapter schema;
  TQXTransaction tx;
  tx.SetConnection(&conn);
  TQXQuery customers;
  customers.SetConnection(&conn);
  customers.GetSQL()->SetText(u"SELECT ID, NAME FROM CUSTOMERS ORDER BY ID");
  TDataSource source;
  source.SetDataSet(&customers);
  TQXQuery items;
  items.SetConnection(&conn);
  items.GetSQL()->SetText(u"SELECT ID, CUST_ID, SKU, QTY FROM ITEMS WHERE CUST_ID = :ID ORDER BY ID");
  items.SetDataSource(&source);
  items.SetIndexFieldNames(u"CUST_ID;ID");
  items.GetFetchOptions()->SetDetailCascade(true);
  for (TQXQuery* q : {&customers, &items}) {
    q->SetSchemaAdapter(&schema);
    q->SetUpdateTransaction(&tx);
    q->SetCachedUpdates(true);
    q->SetAutoCommitUpdates(true);
    q->Open();
  }

  // Ann orders more; Ben is new, with an item of his own.
  items.Edit();
  items.FieldByName(u"QTY")->SetAsInteger(5);
  items.Post();
  customers.Append();
  customers.FieldByName(u"NAME")->SetAsString(u"Ben");
  customers.Post();
  items.Append();
  items.FieldByName(u"CUST_ID")->SetAsInteger(customers.FieldByName(u"ID")->GetAsInteger());
  items.FieldByName(u"SKU")->SetAsString(u"B7");
  items.FieldByName(u"QTY")->SetAsInteger(1);
  items.Post();
  const int errors = schema.ApplyUpdates(-1);
  if (errors != 0) throw std::runtime_error("the changes did not post");

  TQXConnection reader;
  reader.SetConnectionDefName(u"Orders");
  reader.SetLoginPrompt(false);
  reader.Open();
  Print(u"Orders: " + VarToStr(reader.ExecSQLScalar(
                          u"SELECT group_concat(NAME || ' ' || SKU || ' x' || QTY, ', ') FROM (SELECT NAME, SKU, QTY "
                          u"FROM CUSTOMERS C JOIN ITEMS I ON I.CUST_ID = C.ID ORDER BY C.ID, I.ID)")));
  TStringList tables;
  reader.GetTableNames(String(), String(), String(), &tables);
  Print(u"Tables: " + tables.GetCommaText());
}

}  // namespace

int main() {
  try {
    TTempFolder folder;
    Run(folder);
    return 0;
  } catch (const Exception& e) {
    std::fprintf(stderr, "comp_orders failed: %s\n", Utf8Encode(e.GetMessage()).c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "comp_orders failed: %s\n", e.what());
  }
  return 1;
}
