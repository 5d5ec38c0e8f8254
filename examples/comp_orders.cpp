// Orders, written with the components as an application would: a manager whose definition file
// names the database, a connection by that name, the schema made with direct SQL (the key the
// server makes in its own words), a customers query driving an items query by parameter, cached
// changes of both posted through one schema adapter inside one transaction (a new customer's key
// reaching its new items), and a summary printed from a second connection.
//
//   comp_orders                     the definition "Orders" of the SQLite driver, a file in a fresh
//                                   temporary folder, removed at the end
//   comp_orders NAME [FILE]         the definition NAME of the definition file FILE (else the
//                                   manager's own file) on any server: PostgreSQL, MySQL/MariaDB,
//                                   Firebird, or either through ODBC; the example's two tables
//                                   (QXO_CUSTOMERS, QXO_ITEMS) are made there and dropped at the end
#include <stdlib.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "RtlDBSource.h"
#include "RtlString.h"
#include "RtlVariant.h"
#include "uQXCompClient.h"
#include "uQXPhysIB.h"
#include "uQXPhysMySQL.h"
#include "uQXPhysODBC.h"
#include "uQXPhysPG.h"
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

// The key column of a table whose keys the server makes, and what makes them besides, in the
// words of the server's kind.
struct TKeys {
  String Column;
  std::vector<String> Makers;
  String Generator;
};

TKeys KeysOf(TQXRDBMSKind AKind, const String& ATable) {
  switch (AKind) {
    case TQXRDBMSKind::mkPostgreSQL: return {u"ID SERIAL PRIMARY KEY", {}, String()};
    case TQXRDBMSKind::mkMySQL: return {u"ID INTEGER AUTO_INCREMENT PRIMARY KEY", {}, String()};
    case TQXRDBMSKind::mkInterbase:
      // A generator and a trigger; the dataset reads the generator when a row is appended.
      return {u"ID INTEGER NOT NULL PRIMARY KEY",
              {u"CREATE SEQUENCE G_" + ATable,
               u"CREATE TRIGGER " + ATable + u"_BI FOR " + ATable +
                   u" ACTIVE BEFORE INSERT AS BEGIN IF (NEW.ID IS NULL) THEN NEW.ID = NEXT VALUE FOR G_" + ATable +
                   u"; END"},
              u"G_" + ATable};
    default: return {u"ID INTEGER PRIMARY KEY AUTOINCREMENT", {}, String()};
  }
}

void Run(const String& ADefinition, bool ADrop) {
  TQXConnection conn;
  conn.SetConnectionDefName(ADefinition);
  conn.SetLoginPrompt(false);
  conn.Open();
  const TQXRDBMSKind kind = conn.GetRDBMSKind();
  const TKeys customerKeys = KeysOf(kind, u"QXO_CUSTOMERS"), itemKeys = KeysOf(kind, u"QXO_ITEMS");
  conn.ExecSQL(u"CREATE TABLE QXO_CUSTOMERS (" + customerKeys.Column + u", NAME VARCHAR(40) NOT NULL)");
  conn.ExecSQL(u"CREATE TABLE QXO_ITEMS (" + itemKeys.Column +
               u", CUST_ID INTEGER NOT NULL, SKU VARCHAR(20) NOT NULL, QTY INTEGER NOT NULL)");
  struct TDrop {
    TQXConnection& Conn;
    bool Drop;
    ~TDrop() {
      if (!Drop) return;
      for (const char16_t* sql : {u"DROP TABLE QXO_ITEMS", u"DROP TABLE QXO_CUSTOMERS", u"DROP SEQUENCE G_QXO_ITEMS",
                                  u"DROP SEQUENCE G_QXO_CUSTOMERS"}) {
        try {
          Conn.ExecSQL(sql);
        } catch (const Exception&) {
          // The sequences exist only where the server needs them.
        }
      }
    }
  } drop{conn, ADrop};
  for (const TKeys* keys : {&customerKeys, &itemKeys})
    for (const String& sql : keys->Makers) conn.ExecSQL(sql);
  conn.ExecSQL(u"INSERT INTO QXO_CUSTOMERS (NAME) VALUES (:NAME)", {Variant(u"Ann")});
  const Variant ann = conn.ExecSQLScalar(u"SELECT ID FROM QXO_CUSTOMERS WHERE NAME = 'Ann'");
  conn.ExecSQL(u"INSERT INTO QXO_ITEMS (CUST_ID, SKU, QTY) VALUES (:C, :S, :Q)", {ann, Variant(u"A1"), Variant(2)});

  TQXSchemaAdapter schema;
  TQXTransaction tx;
  tx.SetConnection(&conn);
  TQXQuery customers;
  customers.SetConnection(&conn);
  customers.GetSQL()->SetText(u"SELECT ID, NAME FROM QXO_CUSTOMERS ORDER BY ID");
  TDataSource source;
  source.SetDataSet(&customers);
  TQXQuery items;
  items.SetConnection(&conn);
  items.GetSQL()->SetText(u"SELECT ID, CUST_ID, SKU, QTY FROM QXO_ITEMS WHERE CUST_ID = :ID ORDER BY ID");
  items.SetDataSource(&source);
  items.SetIndexFieldNames(u"CUST_ID;ID");
  items.GetFetchOptions()->SetDetailCascade(true);
  for (TQXQuery* q : {&customers, &items}) {
    // The key is the server's: a new row gets a local one until the server's comes back.
    q->GetUpdateOptions()->SetAutoIncFields(u"ID");
    const TKeys& keys = q == &customers ? customerKeys : itemKeys;
    if (!keys.Generator.empty()) q->GetUpdateOptions()->SetGeneratorName(keys.Generator);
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
  reader.SetConnectionDefName(ADefinition);
  reader.SetLoginPrompt(false);
  reader.Open();
  TQXQuery summary;
  summary.SetConnection(&reader);
  summary.GetSQL()->SetText(
      u"SELECT C.NAME, I.SKU, I.QTY FROM QXO_CUSTOMERS C JOIN QXO_ITEMS I ON I.CUST_ID = C.ID ORDER BY C.ID, I.ID");
  summary.Open();
  String orders;
  for (; !summary.GetEOF(); summary.Next())
    orders += (orders.empty() ? u"" : u", ") + summary.FieldByName(u"NAME")->GetAsString() + u" " +
              summary.FieldByName(u"SKU")->GetAsString() + u" x" + summary.FieldByName(u"QTY")->GetAsString();
  summary.Close();
  Print(u"Orders: " + orders);
  TStringList tables;
  reader.GetTableNames(String(), String(), u"QXO_%", &tables);
  Print(u"Tables: " + tables.GetCommaText());
}

}  // namespace

int main(int argc, char** argv) {
  try {
    // The temporary folder outlives the manager that keeps its definition file.
    std::unique_ptr<TTempFolder> folder = argc > 1 ? nullptr : std::make_unique<TTempFolder>();
    TQXPhysSQLiteDriverLink sqlite;
    TQXPhysPgDriverLink pg;
    TQXPhysMySQLDriverLink mysql;
    TQXPhysIBDriverLink ib;
    TQXPhysODBCDriverLink odbc;
    TQXManager manager;
    if (argc > 1) {
      if (argc > 2) manager.SetConnectionDefFileName(Utf8ToString(argv[2]));
      manager.LoadConnectionDefFile();
      manager.Open();
      Run(Utf8ToString(argv[1]), true);
      return 0;
    }
    manager.SetConnectionDefFileName(folder->File("connections.ini"));
    TStringList def;
    def.Add(u"Database=" + folder->File("orders.db"));
    manager.AddConnectionDef(u"Orders", u"SQLite", &def, true);
    manager.SaveConnectionDefFile();
    manager.GetConnectionDefs()->Clear();
    manager.LoadConnectionDefFile();
    manager.Open();
    Run(u"Orders", false);
    return 0;
  } catch (const Exception& e) {
    std::fprintf(stderr, "comp_orders failed: %s\n", Utf8Encode(e.GetMessage()).c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "comp_orders failed: %s\n", e.what());
  }
  return 1;
}
