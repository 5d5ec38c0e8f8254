// Orders traced into the trace monitor: a remote monitor client link on the monitor's port, a
// connection definition that names it (MonitorBy=Remote) and carries a password, a table of
// orders filled inside a transaction by a parameterized command, a parameterized query over it,
// and a count read back from a second connection.
//
//   moni_orders PORT                       SQLite, a file in a fresh temporary folder
//   moni_orders PORT DRIVER NAME=VALUE...  the driver (PG, MySQL, IB, ODBC) with these connection
//                                          parameters; the table QXM_ORDERS is made there and
//                                          dropped at the end
// A run that fails ends with a failure.
#include <stdlib.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

#include "RtlString.h"
#include "uQXCompClient.h"
#include "uQXMoniRemoteClient.h"
#include "uQXPhysIB.h"
#include "uQXPhysMySQL.h"
#include "uQXPhysODBC.h"
#include "uQXPhysPG.h"
#include "uQXPhysSQLite.h"

using namespace Quonix;

namespace {

struct TTempFolder {
  std::filesystem::path Path;
  TTempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quonix_moni_XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
    Path = pattern;
  }
  ~TTempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(Path, ec);
  }
};

void Run(bool ADrop) {
  TQXConnection conn;
  conn.SetConnectionDefName(u"MoniOrders");
  conn.SetLoginPrompt(false);
  conn.Open();
  conn.ExecSQL(u"CREATE TABLE QXM_ORDERS (ID INTEGER NOT NULL PRIMARY KEY, CUSTOMER VARCHAR(30), QTY INTEGER)");
  conn.StartTransaction();
  TQXCommand insert;
  insert.SetConnection(&conn);
  insert.GetCommandText()->SetText(u"INSERT INTO QXM_ORDERS (ID, CUSTOMER, QTY) VALUES (:ID, :CUSTOMER, :QTY)");
  const struct {
    int ID;
    const char16_t* Customer;
    int Qty;
  } orders[] = {{1, u"Ann", 5}, {2, u"Ben", 1}, {3, u"Cy", 12}};
  for (const auto& order : orders) {
    insert.ParamByName(u"ID")->SetAsInteger(order.ID);
    insert.ParamByName(u"CUSTOMER")->SetAsString(order.Customer);
    insert.ParamByName(u"QTY")->SetAsInteger(order.Qty);
    insert.Execute();
  }
  conn.Commit();

  TQXQuery query;
  query.SetConnection(&conn);
  query.GetSQL()->SetText(u"SELECT CUSTOMER, QTY FROM QXM_ORDERS WHERE QTY >= :MINQTY ORDER BY ID");
  query.ParamByName(u"MINQTY")->SetAsInteger(5);
  query.Open();
  String big;
  for (; !query.GetEOF(); query.Next())
    big += (big.empty() ? u"" : u", ") + query.FieldByName(u"CUSTOMER")->GetAsString();
  query.Close();

  // A second connection of the same definition sees what was committed.
  TQXConnection reader;
  reader.SetConnectionDefName(u"MoniOrders");
  reader.SetLoginPrompt(false);
  reader.Open();
  const Variant count = reader.ExecSQLScalar(u"SELECT COUNT(*) FROM QXM_ORDERS");
  reader.Close();
  if (ADrop) conn.ExecSQL(u"DROP TABLE QXM_ORDERS");
  conn.Close();
  std::printf("Orders: %s of %s\n", Utf8Encode(big).c_str(), Utf8Encode(VarToStr(count)).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: moni_orders PORT [DRIVER NAME=VALUE...]\n");
    return 2;
  }
  try {
    std::unique_ptr<TTempFolder> folder = argc > 2 ? nullptr : std::make_unique<TTempFolder>();
    TQXPhysSQLiteDriverLink sqlite;
    TQXPhysPgDriverLink pg;
    TQXPhysMySQLDriverLink mysql;
    TQXPhysIBDriverLink ib;
    TQXPhysODBCDriverLink odbc;
    TQXMoniRemoteClientLink monitor;
    monitor.SetPort(StrToInt(Utf8ToString(argv[1])));
    monitor.SetTracing(true);
    TQXManager manager;
    TStringList def;
    String driver = u"SQLite";
    if (folder) {
      def.Add(u"Database=" + Utf8ToString((folder->Path / "orders.db").string()));
      def.Add(u"Password=orders-secret");
    } else {
      driver = Utf8ToString(argv[2]);
      for (int i = 3; i < argc; ++i) def.Add(Utf8ToString(argv[i]));
    }
    def.Add(u"MonitorBy=Remote");
    manager.AddConnectionDef(u"MoniOrders", driver, &def, true);
    manager.Open();
    Run(!folder);
    monitor.SetTracing(false);
    return 0;
  } catch (const Exception& e) {
    std::fprintf(stderr, "moni_orders failed: %s\n", Utf8Encode(e.GetMessage()).c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "moni_orders failed: %s\n", e.what());
  }
  return 1;
}
