// The components end to end on a database server, written as an application uses them, in one
// body for every server: a definition file naming the server and a flat-file trace, a connection
// by definition name in a database of the test's own, the schema made with direct SQL, customers
// driving their items, a filter and aggregates on the items, cached changes of both applied
// through one schema adapter inside a transaction with the server's own generated keys, a failing
// row, all or nothing through the connection, a lost update refused, immediate posts with and
// without the extended metadata, the common column types through fields, a database event where
// the server has events, and a trace that holds the statements but no password.
//
// Each build of this file names its server (QX_FLOW_SERVER: postgres, mariadb, firebird,
// odbc_postgres, odbc_mariadb) and runs under that server's label; what differs per server is
// only in its row of CServers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "RtlDBFields.h"
#include "RtlDateTime.h"
#include "RtlFiles.h"
#include "RtlString.h"
#include "RtlThread.h"
#include "RtlVarCustom.h"
#include "uQXCompClient.h"
#include "uQXMoniFlatFile.h"
#include "uQXPhysIB.h"
#include "uQXPhysMySQL.h"
#include "uQXPhysODBC.h"
#include "uQXPhysPG.h"
#include "../../drivers/uQXTestCode_fixture.h"
#include "../../drivers/uQXTestCommand_fixture.h"
#include "../../drivers/uQXTestService_fixture.h"

namespace QuonixTest {
namespace {

using namespace Quonix;

String U(const std::string& AText) { return Utf8Decode(AText); }

// One column type of a server and values that must come back through a field as they went in.
struct TFlowType {
  const char16_t* Column;
  std::vector<Variant> Values;
};

// What differs between the servers.
struct TFlowServer {
  const char* Name;
  const char16_t* DriverID;
  // The definition's lines for the database ADatabase (a name; a file for Firebird).
  std::vector<String> (*Definition)(const String& ADatabase);
  // Makes and drops the database ADatabase.
  void (*Make)(const TFlowServer& AServer, const String& ADatabase);
  void (*Drop)(const TFlowServer& AServer, const String& ADatabase);
  // The key column of a table whose keys the server makes, and the statements that make the
  // keys of the table ATable besides (none when the column does it).
  const char16_t* Key;
  std::vector<String> (*KeyMaker)(const String& ATable);
  // What fires the event ITEMS_CHANGED after an insert into ITEMS; empty when the server has no
  // events the driver hears.
  std::vector<String> EventTrigger;
  // The common column types.
  std::vector<TFlowType> Types;
  // What the orders definition needs besides: a new parent's key is known as one the server
  // makes before its children refer to it only where the driver reads it from the catalog.
  std::vector<String> Orders = {};
  // What a query of the table ATable is told of its keys (Firebird's generators); none by default.
  void (*Keys)(TQXQuery& AQuery, const String& ATable) = nullptr;
};

std::vector<String> Login(const TTestServiceParams& AParams) {
  return {u"User_Name=" + U(AParams.User), u"Password=" + U(AParams.Password)};
}

// PostgreSQL gives the test a schema of its own (its user may not make databases), the others a
// database.
bool OnPostgres(const char* AService) { return AService[0] == 'p'; }

std::vector<String> ServerDefinition(const char* AService, const String& ADatabase) {
  const TTestServiceParams p = QXTestServiceParams(AService);
  std::vector<String> def = {u"Server=" + U(p.Host), u"Port=" + IntToStr(p.Port)};
  if (OnPostgres(AService)) {
    def.push_back(u"Database=" + U(p.Database));
    if (!ADatabase.empty()) def.push_back(u"PGAdvanced=options='-c search_path=" + ADatabase + u"'");
  } else {
    def.push_back(u"Database=" + (ADatabase.empty() ? U(p.Database) : ADatabase));
  }
  for (const String& line : Login(p)) def.push_back(line);
  return def;
}

std::vector<String> OdbcDefinition(const char* AService, const String& ADatabase) {
  std::vector<String> def = {u"DataSource=" + U(QXTestServiceEnv("odbc")[std::string("QX_ODBC_") +
                                                                           (OnPostgres(AService) ? "POSTGRES" : "MARIADB") +
                                                                           "_DSN"])};
  for (const String& line : Login(QXTestServiceParams(AService))) def.push_back(line);
  if (ADatabase.empty()) return def;
  if (OnPostgres(AService)) {
    // The session's schema is set by the driver's own connection setting.
    def.push_back(u"ODBCAdvanced=ConnSettings=SET search_path TO " + ADatabase);
    def.push_back(u"MetaCurSchema=" + ADatabase);
  } else {
    def.push_back(u"Database=" + ADatabase);
  }
  return def;
}

// An open connection of the server's driver with the definition lines ALines.
std::unique_ptr<TQXConnection> ConnectTo(const TFlowServer& AServer, const std::vector<String>& ALines) {
  auto conn = std::make_unique<TQXConnection>();
  conn->SetDriverName(AServer.DriverID);
  for (const String& line : ALines) conn->GetParams()->Add(line);
  conn->SetLoginPrompt(false);
  conn->GetResourceOptions()->SetSilentMode(true);
  conn->Open();
  return conn;
}

// Makes or drops the test's schema or database through a connection to the service's own one.
template <const char* Service>
void MakeDatabase(const TFlowServer& AServer, const String& ADatabase) {
  ConnectTo(AServer, AServer.Definition(String()))
      ->ExecSQL(OnPostgres(Service) ? u"CREATE SCHEMA " + ADatabase
                                    : u"CREATE DATABASE " + ADatabase + u" CHARACTER SET utf8mb4");
}
template <const char* Service>
void DropDatabase(const TFlowServer& AServer, const String& ADatabase) {
  ConnectTo(AServer, AServer.Definition(String()))
      ->ExecSQL(OnPostgres(Service) ? u"DROP SCHEMA IF EXISTS " + ADatabase + u" CASCADE"
                                    : u"DROP DATABASE IF EXISTS " + ADatabase);
}

constexpr char CPostgres[] = "postgres";
constexpr char CMariaDB[] = "mariadb";

std::vector<String> NoKeyMaker(const String&) { return {}; }

Variant Bcd(const char16_t* AText) { return VarFMTBcdCreate(StringView(AText)); }
Variant Bytes(std::initializer_list<uint8_t> AByte) { return VarArrayFromBytes(TBytes(AByte)); }
Variant Stamp(int AYear, int AMonth, int ADay, int AHour, int AMs) {
  return VarSQLTimeStampCreate(TSQLTimeStamp{int16_t(AYear), uint16_t(AMonth), uint16_t(ADay), uint16_t(AHour), 0, 0,
                                             uint32_t(AMs)});
}

// The column types every server has, at their limits; ABinary, ALongNumeric and AStamp are the
// server's words for bytes, a numeric of 18 digits or more and a time stamp.
std::vector<TFlowType> CommonTypes(const char16_t* ABinary, const char16_t* ALongNumeric, const char16_t* AStamp) {
  return {
      {u"INTEGER", {Variant(int32_t(-2147483647 - 1)), Variant(int32_t(2147483647)), Variant::Null()}},
      {u"BIGINT", {Variant(int64_t(INT64_MIN)), Variant(int64_t(INT64_MAX))}},
      {u"SMALLINT", {Variant(int16_t(-32768)), Variant(int16_t(32767))}},
      {ALongNumeric, {Bcd(u"-12345678901234.5678"), Bcd(u"99999999999999.9999"), Variant::Null()}},
      {u"DOUBLE PRECISION", {Variant(0.1 + 0.2), Variant(-1.7976931348623157e308)}},
      {u"VARCHAR(40)", {Variant(String(u"\u00e9t\u00e9 \U0001F600 \u4e2d")), Variant(String()), Variant::Null()}},
      {u"DATE", {Variant(EncodeDate(1850, 3, 4)), Variant(EncodeDate(2100, 12, 31))}},
      {AStamp, {Stamp(1899, 12, 29, 23, 0), Stamp(2040, 6, 30, 12, 500)}},
      {ABinary, {Bytes({0, 1, 0, 0x7f, 0xff, 0}), Variant::Null()}},
  };
}

// The common types and the server's own.
std::vector<TFlowType> Types(std::vector<TFlowType> ACommon, std::vector<TFlowType> AOwn) {
  ACommon.insert(ACommon.end(), AOwn.begin(), AOwn.end());
  return ACommon;
}

const std::vector<TFlowType> CPgTypes =
    Types(CommonTypes(u"BYTEA", u"NUMERIC(38,10)", u"TIMESTAMP(3)"),
          {{u"NUMERIC(38,10)", {Bcd(u"-1234567890123456789012345678.0123456789")}},
           {u"TIMESTAMP(3) WITH TIME ZONE", {Stamp(2040, 6, 30, 12, 500), Stamp(1850, 1, 1, 0, 0)}},
           {u"TEXT", {Variant(String(u"\U0001F600 long text"))}}});
const std::vector<TFlowType> CMariaDBTypes =
    Types(CommonTypes(u"VARBINARY(16)", u"DECIMAL(38,10)", u"DATETIME(3)"),
          {{u"DECIMAL(38,10)", {Bcd(u"-1234567890123456789012345678.0123456789")}},
           {u"LONGTEXT", {Variant(String(u"\U0001F600 long text"))}}});
const std::vector<TFlowType> CFirebirdTypes =
    Types(CommonTypes(u"BLOB SUB_TYPE BINARY", u"NUMERIC(18,4)", u"TIMESTAMP"),
          {{u"BLOB SUB_TYPE TEXT", {Variant(String(u"\U0001F600 long text"))}}});

const TFlowServer CServers[] = {
    {"postgres", u"PG", [](const String& ADatabase) { return ServerDefinition(CPostgres, ADatabase); },
     MakeDatabase<CPostgres>, DropDatabase<CPostgres>, u"ID SERIAL PRIMARY KEY", NoKeyMaker,
     {u"CREATE FUNCTION ITEMS_ADDED() RETURNS trigger AS $$ BEGIN NOTIFY ITEMS_CHANGED; RETURN NEW; END $$ "
      u"LANGUAGE plpgsql",
      u"CREATE TRIGGER ITEMS_ADDED AFTER INSERT ON ITEMS FOR EACH ROW EXECUTE FUNCTION ITEMS_ADDED()"},
     CPgTypes, {u"ExtendedMetadata=True"}},
    {"mariadb", u"MySQL", [](const String& ADatabase) { return ServerDefinition(CMariaDB, ADatabase); },
     MakeDatabase<CMariaDB>, DropDatabase<CMariaDB>, u"ID INTEGER AUTO_INCREMENT PRIMARY KEY", NoKeyMaker, {},
     CMariaDBTypes},
    {"firebird", u"IB",
     [](const String& ADatabase) {
       const TTestServiceParams p = QXTestServiceParams("firebird");
       std::vector<String> def = {u"Protocol=TCPIP", u"Server=" + U(p.Host) + u"/" + IntToStr(p.Port),
                                  u"Database=" + U(p.Database) + u"/" + ADatabase + u".fdb", u"CharacterSet=UTF8"};
       for (const String& line : Login(p)) def.push_back(line);
       return def;
     },
     [](const TFlowServer& AServer, const String& ADatabase) {
       std::vector<String> def = AServer.Definition(ADatabase);
       def.push_back(u"CreateDatabase=Yes");
       def.push_back(u"PageSize=8192");
       ConnectTo(AServer, def);
     },
     [](const TFlowServer& AServer, const String& ADatabase) {
       std::vector<String> def = AServer.Definition(ADatabase);
       def.push_back(u"DropDatabase=Yes");
       ConnectTo(AServer, def)->Close();
     },
     u"ID INTEGER NOT NULL PRIMARY KEY",
     [](const String& ATable) {
       return std::vector<String>{u"CREATE SEQUENCE G_" + ATable,
                                  u"CREATE TRIGGER " + ATable + u"_BI FOR " + ATable +
                                      u" ACTIVE BEFORE INSERT AS BEGIN IF (NEW.ID IS NULL) THEN NEW.ID = "
                                      u"NEXT VALUE FOR G_" +
                                      ATable + u"; END"};
     },
     {u"CREATE TRIGGER ITEMS_ADDED FOR ITEMS ACTIVE AFTER INSERT AS BEGIN POST_EVENT 'ITEMS_CHANGED'; END"},
     CFirebirdTypes, {},
     // The trigger's generator, read when a row is appended: a new parent's key is known to its
     // children before anything posts.
     [](TQXQuery& AQuery, const String& ATable) {
       AQuery.GetUpdateOptions()->SetAutoIncFields(u"ID");
       AQuery.GetUpdateOptions()->SetGeneratorName(u"G_" + ATable);
     }},
    {"odbc_postgres", u"ODBC", [](const String& ADatabase) { return OdbcDefinition(CPostgres, ADatabase); },
     MakeDatabase<CPostgres>, DropDatabase<CPostgres>, u"ID SERIAL PRIMARY KEY", NoKeyMaker, {}, CPgTypes},
    {"odbc_mariadb", u"ODBC", [](const String& ADatabase) { return OdbcDefinition(CMariaDB, ADatabase); },
     MakeDatabase<CMariaDB>, DropDatabase<CMariaDB>, u"ID INTEGER AUTO_INCREMENT PRIMARY KEY", NoKeyMaker, {},
     CMariaDBTypes},
};

const TFlowServer& Server() {
  for (const TFlowServer& s : CServers)
    if (std::string(s.Name) == QX_FLOW_SERVER) return s;
  std::abort();
}

std::string FileBytes(const String& AFile) {
  std::ifstream in(Utf8Encode(AFile), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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

// A value for comparing: bytes as hex pairs, floats with every digit, dates and time stamps to the
// millisecond, others as text.
std::string Shown(const Variant& AValue) {
  if (VarIsArray(AValue)) return QXTestShown(AValue);
  if (VarIsSQLTimeStamp(AValue) || VarType(AValue) == varDate) {
    const TSQLTimeStamp t = VarToSQLTimeStamp(AValue);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02u:%02u:%02u.%03u", t.Year, t.Month, t.Day, t.Hour, t.Minute,
                  t.Second, t.Fractions);
    return text;
  }
  if (VarType(AValue) == varDouble || VarType(AValue) == varSingle) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", AValue.AsDouble());
    return text;
  }
  return Utf8Encode(VarToStr(AValue));
}

// The orders application on the server: its definition file, its connection and its two queries.
class CompServersFlow : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // unixODBC reads the service's files only.
    if (std::string(QX_FLOW_SERVER).compare(0, 5, "odbc_") == 0)
      for (const auto& [name, value] : QXTestServiceEnv("odbc"))
        if (name.compare(0, 4, "ODBC") == 0) ::setenv(name.c_str(), value.c_str(), 1);
  }
  void SetUp() override {
    FManager = std::make_unique<TQXManager>();
    FManager->Open();
    FDefsFile = NewFile(u"qxflowdefs");
    FManager->GetConnectionDefs()->Clear();
    FManager->SetConnectionDefFileName(FDefsFile);
    FTraceFile = NewFile(u"qxflowtrace");
    FOldTraceFile = FTrace.GetFileName();
    FTrace.SetFileName(FTraceFile);
    FTrace.SetTracing(true);

    FDatabase = U(QXTestUniqueName("qx_flow_"));
    S.Make(S, FDatabase);
    FMade = true;
    // The definition goes into the file and comes back from it, as an installed program finds it.
    std::vector<String> orders = S.Orders;
    orders.push_back(u"MonitorBy=FlatFile");
    SaveDefinition(u"Orders", orders);
    FManager->GetConnectionDefs()->Clear();
    FManager->LoadConnectionDefFile();

    FConn.SetConnectionDefName(u"Orders");
    FConn.SetLoginPrompt(false);
    FConn.GetResourceOptions()->SetSilentMode(true);
    FConn.Open();
    FConn.ExecSQL(u"CREATE TABLE CUSTOMERS (" + String(S.Key) + u", NAME VARCHAR(40) NOT NULL UNIQUE)");
    FConn.ExecSQL(u"CREATE TABLE ITEMS (" + String(S.Key) +
                  u", CUST_ID INTEGER NOT NULL, SKU VARCHAR(20) NOT NULL, QTY INTEGER NOT NULL, "
                  u"PRICE DOUBLE PRECISION NOT NULL, UNIQUE (CUST_ID, SKU))");
    for (const char16_t* table : {u"CUSTOMERS", u"ITEMS"})
      for (const String& sql : S.KeyMaker(table)) FConn.ExecSQL(sql);
    for (const String& sql : S.EventTrigger) FConn.ExecSQL(sql);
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
    Keys(FCustomers, u"CUSTOMERS");
    Keys(FItems, u"ITEMS");
  }
  void Keys(TQXQuery& AQuery, const String& ATable) {
    if (S.Keys) S.Keys(AQuery, ATable);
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
    if (FMade) {
      try {
        S.Drop(S, FDatabase);
      } catch (const EQXException& e) {
        ADD_FAILURE() << "the test's database stays: " << Utf8Encode(e.GetMessage());
      }
    }
    FManager->GetConnectionDefs()->Clear();
    FManager->SetConnectionDefFileName(String());
    FManager.reset();
    QXCompClientFinalize();
    for (const String& file : FFiles) DeleteFile(file);
    DeleteFile(FDefsFile + u".lock");
  }
  String NewFile(const String& APrefix) {
    String file = CreateTempFile(GetTempDir(), APrefix);
    DeleteFile(file);
    FFiles.push_back(file);
    return file;
  }
  // Stores the definition AName on the test's database with the lines AMore besides.
  void SaveDefinition(const String& AName, const std::vector<String>& AMore) {
    TStringList def;
    for (const String& line : S.Definition(FDatabase)) def.Add(line);
    for (const String& line : AMore) def.Add(line);
    FManager->AddConnectionDef(AName, S.DriverID, &def, true);
    FManager->SaveConnectionDefFile();
  }
  // A second connection by the definition AName.
  std::unique_ptr<TQXConnection> Reader(const String& AName = u"Orders") {
    auto reader = std::make_unique<TQXConnection>();
    reader->SetConnectionDefName(AName);
    reader->SetLoginPrompt(false);
    reader->GetResourceOptions()->SetSilentMode(true);
    reader->Open();
    return reader;
  }
  // The rows of ASelect as AConn reads them, "a:b:c" per row of the named fields.
  static String Stored(TQXConnection& AConn, const String& ASelect, std::initializer_list<const char16_t*> AFields) {
    TQXQuery q;
    q.SetConnection(&AConn);
    q.GetSQL()->SetText(ASelect);
    q.Open();
    return Rows(q, AFields);
  }
  static String StoredItems(TQXConnection& AConn) {
    return Stored(AConn, u"SELECT CUST_ID, SKU, QTY FROM ITEMS ORDER BY CUST_ID, ID", {u"CUST_ID", u"SKU", u"QTY"});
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

  const TFlowServer& S = Server();
  // Keeps the drivers' libraries in the program (linking drops a library nothing names).
  TQXPhysPgDriverLink FPgLink;
  TQXPhysMySQLDriverLink FMySQLLink;
  TQXPhysIBDriverLink FIBLink;
  TQXPhysODBCDriverLink FODBCLink;
  std::unique_ptr<TQXManager> FManager;
  String FDefsFile, FTraceFile, FOldTraceFile, FDatabase;
  bool FMade = false;
  std::vector<String> FFiles;
  std::atomic<int> FAlerts{0};
  // The application's components go before the manager.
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
TEST_F(CompServersFlow, CustomersDriveTheirItemsWithAFilterAndAnAggregate) {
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
// transaction: the key the server makes for a new customer reaches its new items; a duplicate
// item keeps its error while the rest posts; through the connection it is all or nothing.
TEST_F(CompServersFlow, CachedChangesApplyThroughOneSchemaAdapterAndOneTransaction) {
  TPumping pumping;
  TQXSchemaAdapter& schema = *FSchema;
  TQXTransaction& tx = *FTx;
  tx.SetConnection(&FConn);
  if (!S.EventTrigger.empty()) {
    TQXEventAlerter& alerter = *FAlerter;
    // The alerter's thread may still deliver after the test body: the count lives with the fixture.
    alerter.OnAlert = [this](TObject*, const String& AName, const Variant&) {
      if (SameText(AName, u"ITEMS_CHANGED")) ++FAlerts;
    };
    alerter.GetNames()->SetCommaText(u"ITEMS_CHANGED");
    alerter.SetConnection(&FConn);
    alerter.Register();
  }
  for (TQXQuery* q : {&FCustomers, &FItems}) {
    q->SetSchemaAdapter(&schema);
    q->SetUpdateTransaction(&tx);
    q->SetCachedUpdates(true);
    // What posted counts as posted at once; a failed row waits with its error.
    q->SetAutoCommitUpdates(true);
  }
  FItems.GetFetchOptions()->SetDetailCascade(true);
  // A key the server gave once and took back: the next customer's key is one no local guess from
  // the rows shown can make.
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
  std::unique_ptr<TQXConnection> reader = Reader();
  EXPECT_EQ(Stored(*reader, u"SELECT NAME FROM CUSTOMERS ORDER BY ID", {u"NAME"}), u"Ann,Bobby,Cara");
  const String cara = Stored(*reader, u"SELECT ID FROM CUSTOMERS WHERE NAME = 'Cara'", {u"ID"});
  EXPECT_EQ(cara, u"4");
  EXPECT_EQ(FCustomers.FieldByName(u"ID")->GetAsString(), cara) << "the server's key came back to the customer";
  EXPECT_EQ(StoredItems(*reader), u"1:A1:3,2:B1:5," + cara + u":C1:4," + cara + u":C2:4")
      << "the new customer's key reached its items";
  EXPECT_TRUE(FItems.UpdatesPending()) << "the duplicate waits with its error";
  if (!S.EventTrigger.empty()) {
    EXPECT_TRUE(PumpUntil([&] { return FAlerts > 0; })) << "the trigger's event was heard";
  }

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
  EXPECT_EQ(Stored(*reader, u"SELECT SKU FROM ITEMS WHERE SKU = 'A3'", {u"SKU"}), u"") << "nothing posted";
  FCustomers.Edit();
  FCustomers.FieldByName(u"NAME")->SetAsString(u"Bob");
  FCustomers.Post();
  FConn.ApplyUpdates({&FCustomers, &FItems});
  EXPECT_FALSE(FCustomers.UpdatesPending());
  EXPECT_FALSE(FItems.UpdatesPending());

  // What the application shows is what the database holds.
  EXPECT_EQ(Rows(FCustomers, {u"ID", u"NAME"}),
            Stored(*reader, u"SELECT ID, NAME FROM CUSTOMERS ORDER BY ID", {u"ID", u"NAME"}));
  EXPECT_EQ(ShownItems(), StoredItems(*reader));
}

// A row another connection changed since it was read is not written over: the post fails and the
// other connection's value stays.
TEST_F(CompServersFlow, ALostUpdateIsRefused) {
  FCustomers.GetUpdateOptions()->SetUpdateMode(TUpdateMode::upWhereAll);
  FCustomers.Open();
  std::unique_ptr<TQXConnection> other = Reader();
  other->ExecSQL(u"UPDATE CUSTOMERS SET NAME = 'Robert' WHERE NAME = 'Bob'");
  ASSERT_TRUE(FCustomers.Locate(u"NAME", Variant(u"Bob"), {}));
  FCustomers.Edit();
  FCustomers.FieldByName(u"NAME")->SetAsString(u"Bobby");
  EXPECT_EQ(QXCode([&] { FCustomers.Post(); }), 400);
  FCustomers.Cancel();
  EXPECT_EQ(Stored(*other, u"SELECT NAME FROM CUSTOMERS ORDER BY ID", {u"NAME"}), u"Ann,Robert");
}

// Each change posts at once, the metadata read the server's way or the plain way: a new row gets
// the server's key, an edit and a delete reach their row.
TEST_F(CompServersFlow, ImmediatePostsWithAndWithoutExtendedMetadata) {
  int next = 3;
  for (const char16_t* extended : {u"True", u"False"}) {
    SCOPED_TRACE(Utf8Encode(extended));
    SaveDefinition(String(u"Immediate") + extended, {String(u"ExtendedMetadata=") + extended});
    std::unique_ptr<TQXConnection> conn = Reader(String(u"Immediate") + extended);
    TQXQuery q;
    q.SetConnection(conn.get());
    q.GetSQL()->SetText(u"SELECT ID, NAME FROM CUSTOMERS ORDER BY ID");
    Keys(q, u"CUSTOMERS");
    q.Open();
    q.Append();
    q.FieldByName(u"NAME")->SetAsString(String(u"New") + extended);
    q.Post();
    EXPECT_EQ(q.FieldByName(u"ID")->GetAsInteger(), next) << "the server's key came back";
    ASSERT_TRUE(q.Locate(u"NAME", Variant(u"Ann"), {}));
    q.Edit();
    q.FieldByName(u"NAME")->SetAsString(u"Anna");
    q.Post();
    ASSERT_TRUE(q.Locate(u"NAME", Variant(u"Bob"), {}));
    q.Delete();
    EXPECT_EQ(Stored(FConn, u"SELECT ID, NAME FROM CUSTOMERS ORDER BY ID", {u"ID", u"NAME"}),
              u"1:Anna," + IntToStr(next) + u":New" + extended);
    FConn.ExecSQL(u"UPDATE CUSTOMERS SET NAME = 'Ann' WHERE ID = 1");
    FConn.ExecSQL(u"INSERT INTO CUSTOMERS (NAME) VALUES ('Bob')");
    FConn.ExecSQL(u"DELETE FROM CUSTOMERS WHERE NAME LIKE 'New%'");
    next += 2;
  }
}

// Every common column type of the server: values at their limits, and NULL, written through a
// field and read back through the field of a second connection as they went in.
TEST_F(CompServersFlow, CommonColumnTypesRoundTripThroughFields) {
  std::unique_ptr<TQXConnection> reader = Reader();
  int table = 0;
  for (const TFlowType& type : S.Types) {
    SCOPED_TRACE(Utf8Encode(type.Column));
    const String name = u"T" + IntToStr(++table);
    FConn.ExecSQL(u"CREATE TABLE " + name + u" (N INTEGER NOT NULL PRIMARY KEY, V " + type.Column + u")");
    TQXQuery writer;
    writer.SetConnection(&FConn);
    writer.GetSQL()->SetText(u"SELECT N, V FROM " + name + u" ORDER BY N");
    writer.Open();
    for (size_t i = 0; i < type.Values.size(); ++i) {
      writer.Append();
      writer.FieldByName(u"N")->SetAsInteger(static_cast<int>(i));
      writer.FieldByName(u"V")->SetValue(type.Values[i]);
      writer.Post();
    }
    TQXQuery read;
    read.SetConnection(reader.get());
    read.GetSQL()->SetText(u"SELECT N, V FROM " + name + u" ORDER BY N");
    read.Open();
    ASSERT_EQ(read.GetRecordCount(), static_cast<int>(type.Values.size()));
    for (size_t i = 0; i < type.Values.size(); ++i, read.Next()) {
      const Variant back = read.FieldByName(u"V")->GetValue();
      const Variant& sent = type.Values[i];
      if (VarIsNull(sent))
        EXPECT_TRUE(VarIsNull(back)) << "row " << i;
      else
        EXPECT_EQ(Shown(back), Shown(sent)) << "row " << i;
    }
  }
}

// The orders example runs on the server by the name of a definition in a definition file.
TEST_F(CompServersFlow, TheOrdersExampleRunsByADefinitionName) {
  SaveDefinition(u"Example", {});
  const std::string command = std::string(QX_COMP_ORDERS) + " Example '" + Utf8Encode(FDefsFile) + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  for (char buffer[256]; std::fgets(buffer, sizeof buffer, pipe);) output += buffer;
  EXPECT_EQ(::pclose(pipe), 0) << output;
  EXPECT_NE(output.find("Orders: Ann A1 x5, Ben B7 x1\n"), std::string::npos) << output;
  EXPECT_EQ(Stored(FConn, u"SELECT ID FROM CUSTOMERS ORDER BY ID", {u"ID"}), u"1,2") << "the application's tables stay";
}

// The trace holds what ran, never the password.
TEST_F(CompServersFlow, TheTraceHoldsTheStatementsAndNoPassword) {
  FCustomers.Open();
  EXPECT_EQ(FCustomers.GetRecordCount(), 2);
  FCustomers.Close();
  FConn.Close();
  FTrace.SetTracing(false);
  const std::string trace = FileBytes(FTraceFile);
  const std::string secret = [&] {
    for (const String& line : S.Definition(FDatabase))
      if (line.compare(0, 9, u"Password=") == 0) return Utf8Encode(line.substr(9));
    return std::string();
  }();
  ASSERT_FALSE(secret.empty());
  EXPECT_NE(trace.find("CREATE TABLE CUSTOMERS"), std::string::npos);
  EXPECT_NE(trace.find("SELECT ID, NAME FROM CUSTOMERS ORDER BY ID"), std::string::npos);
  EXPECT_EQ(trace.find(secret), std::string::npos);
  TStringList report;
  FConn.GetInfoReport(&report, {TQXInfoReportItem::riConnDef, TQXInfoReportItem::riSession});
  EXPECT_EQ(Pos(Utf8Decode(secret), report.GetText()), 0);
}

}  // namespace QuonixTest
