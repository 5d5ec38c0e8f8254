// What an application does before its real work: a temporary folder, a connection definition
// written to a definition file through the definition classes (the SQLite driver, an encrypted
// database file, a trace through the flat-file monitor client), connections made from that
// definition by its name, and the order schema: customers and their items, filled by array inserts.
// Also a scope of definition files of a test's own, for tests that need several definitions, and
// the engine's own connection to a file, which makes a schema and reads rows back past the library.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "RtlBcd.h"
#include "RtlDateTime.h"
#include "RtlString.h"
#include "uQXDatSManager.h"
#include "uQXMoniFlatFile.h"
#include "uQXPhysIntf.h"
#include "uQXPhysSQLite.h"
#include "uQXStanError.h"
#include "uQXStanFactory.h"
#include "uQXStanIntf.h"
#include "uQXStanParam.h"

namespace QuonixTest {

using namespace Quonix;

// A folder of its own under the temporary folder, removed with everything in it.
class TTempFolder {
 public:
  TTempFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qxe2eXXXXXX").string();
    if (::mkdtemp(tmpl.data())) FPath = tmpl;
  }
  ~TTempFolder() {
    if (!FPath.empty()) std::filesystem::remove_all(FPath);
  }
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;

  bool Made() const { return !FPath.empty(); }
  String File(const char* AName) const { return Utf8ToString((FPath / AName).string()); }
  // The regular files of the folder itself, by name.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(FPath))
      if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
    return names;
  }
  std::string Bytes(const std::string& AName) const {
    std::ifstream in(FPath / AName, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::filesystem::path FPath;
};

// A command of AConn for ASQL; running it once; the rows it answers in a new local table defined
// from its result set; the first value of its first row as text (empty without rows).
inline IPtr<IQXPhysCommand> Command(IQXPhysConnection* AConn, const String& ASQL) {
  IPtr<IQXPhysCommand> cmd;
  AConn->CreateCommand(cmd);
  cmd->SetCommandText(ASQL);
  return cmd;
}
inline void RunSQL(IQXPhysConnection* AConn, const String& ASQL) { Command(AConn, ASQL)->Execute(1, 0, true); }
inline std::unique_ptr<TQXDatSTable> Query(IQXPhysConnection* AConn, const String& ASQL) {
  IPtr<IQXPhysCommand> cmd = Command(AConn, ASQL);
  auto table = std::make_unique<TQXDatSTable>();
  cmd->Define(table.get(), TQXPhysMetaInfoMergeMode::mmReset);
  cmd->Open(true);
  cmd->Fetch(table.get(), true, true);
  return table;
}
inline String Value(IQXPhysConnection* AConn, const String& ASQL) {
  std::unique_ptr<TQXDatSTable> table = Query(AConn, ASQL);
  return table->GetRows()->GetCount() == 0 ? String() : VarToStr(table->GetRows()->GetItemsI(0)->GetData(0));
}

// A name as SQL writes it: in double quotes, each inner double quote doubled.
inline std::string Quoted(const std::string& AName) {
  std::string sql = "\"";
  for (char c : AName) sql += c == '"' ? std::string("\"\"") : std::string(1, c);
  return sql + "\"";
}

// The engine's own connection to a file: it makes the schema and reads the rows back.
class TEngineFile {
 public:
  explicit TEngineFile(const String& AFile) {
    if (sqlite3_open_v2(Utf8Encode(AFile).c_str(), &FDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK)
      ADD_FAILURE() << "cannot open " << Utf8Encode(AFile);
    // A library connection may hold a lock for a moment: waited for, generously.
    sqlite3_busy_timeout(FDb, 10000);
  }
  ~TEngineFile() { sqlite3_close(FDb); }
  TEngineFile(const TEngineFile&) = delete;
  TEngineFile& operator=(const TEngineFile&) = delete;

  void Exec(const std::string& ASQL) {
    char* error = nullptr;
    if (sqlite3_exec(FDb, ASQL.c_str(), nullptr, nullptr, &error) != SQLITE_OK)
      ADD_FAILURE() << ASQL << ": " << (error ? error : "?");
    sqlite3_free(error);
  }
  // ID -> the column's value ("<null>" for NULL) of every row of the table.
  std::map<int64_t, std::string> Rows(const std::string& ATable, const std::string& AColumn) {
    std::map<int64_t, std::string> rows;
    sqlite3_stmt* stmt = nullptr;
    const std::string sql = "SELECT ID, " + Quoted(AColumn) + " FROM " + Quoted(ATable);
    if (sqlite3_prepare_v2(FDb, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << sqlite3_errmsg(FDb);
      return rows;
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
      rows[sqlite3_column_int64(stmt, 0)] = text ? text : "<null>";
    }
    sqlite3_finalize(stmt);
    return rows;
  }

 private:
  sqlite3* FDb = nullptr;
};

// The driver manager with definition files of its own in AFolder: the driver definitions and
// the connection definitions, written through the definition classes and read back. The SQLite
// driver comes with its link, as an application has it.
class TDefinitionScope {
 public:
  explicit TDefinitionScope(const TTempFolder& AFolder) : FManager(QXPhysManager()) {
    IPtr<IQXStanDefinitions> drivers = FManager->GetDriverDefs();
    FOldDriverFile = drivers->GetStorage()->GetFileName();
    drivers->Clear();
    drivers->GetStorage()->SetFileName(AFolder.File("drivers.ini"));
    IPtr<IQXStanConnectionDefs> defs = FManager->GetConnectionDefs();
    FOldConnFile = defs->GetStorage()->GetFileName();
    defs->Clear();
    defs->GetStorage()->SetFileName(AFolder.File("connections.ini"));
    FManager->Open();
  }
  ~TDefinitionScope() {
    FManager->Close();
    FManager->GetConnectionDefs()->Clear();
    FManager->GetConnectionDefs()->GetStorage()->SetFileName(FOldConnFile);
    FManager->GetDriverDefs()->Clear();
    FManager->GetDriverDefs()->GetStorage()->SetFileName(FOldDriverFile);
  }
  TDefinitionScope(const TDefinitionScope&) = delete;
  TDefinitionScope& operator=(const TDefinitionScope&) = delete;

  // Adds the definitions (name -> "Key=Value" pairs), saves the file and loads it again.
  void Write(const std::map<String, std::map<String, String>>& ADefs) {
    IPtr<IQXStanConnectionDefs> defs = FManager->GetConnectionDefs();
    for (const auto& [name, keys] : ADefs) {
      IPtr<IQXStanConnectionDef> def = defs->AddConnectionDef();
      def->SetName(name);
      def->SetDriverID(u"SQLite");
      for (const auto& [key, value] : keys) def->SetAsString(key, value);
      def->MarkPersistent();
    }
    defs->Save(false);
    defs->Clear();
    defs->Load();
  }
  IPtr<IQXPhysConnection> Connection(const String& AName) {
    IPtr<IQXPhysConnection> conn;
    FManager->CreateConnection(AName, conn, true);
    return conn;
  }
  IPtr<IQXPhysConnection> Open(const String& AName) {
    IPtr<IQXPhysConnection> conn = Connection(AName);
    conn->Open();
    return conn;
  }

 private:
  TQXPhysSQLiteDriverLink FLink;
  IPtr<IQXPhysManager> FManager;
  String FOldDriverFile, FOldConnFile;
};

class E2ETest : public testing::Test {
 protected:
  static constexpr const char16_t* C_ConnName = u"E2E_Orders";
  static constexpr const char16_t* C_Password = u"Qx-e2e-Kw7";
  static constexpr const char16_t* C_Cipher = u"aes-256";

  void SetUp() override {
    ASSERT_TRUE(FFolder.Made());
    // The definition file holds the password: it lives beside the data folder, not in it.
    std::filesystem::create_directory(Utf8Encode(Path("data")));

    // The flat-file link's client is the process's one.
    FTraceLink = std::make_unique<TQXMoniFlatFileClientLink>();
    FTrace = FTraceLink->GetFFClient();
    FOldTraceFile = FTrace->GetFileName();
    FTrace->SetFileName(TraceFile());
    FTrace->SetTracing(true);

    WriteDefinition();
    FDriverLink = std::make_unique<TQXPhysSQLiteDriverLink>();
    FManager = QXPhysManager();
    FManager->Open();
    IPtr<IQXStanConnectionDefs> defs = FManager->GetConnectionDefs();
    defs->Clear();
    defs->GetStorage()->SetFileName(Path("connections.ini"));
  }

  void TearDown() override {
    if (FManager) {
      IPtr<IQXStanConnectionDefs> defs = FManager->GetConnectionDefs();
      defs->Clear();
      defs->GetStorage()->SetFileName(String());
      FManager = nullptr;
    }
    FDriverLink.reset();
    if (FTrace) {
      FTrace->SetTracing(false);
      FTrace->SetFileName(FOldTraceFile);
      FTrace = nullptr;
    }
    FTraceLink.reset();
  }

  String Path(const char* AName) const { return FFolder.File(AName); }
  String DatabaseFile() const { return Path("data/orders.db"); }
  String TraceFile() const { return Path("data/trace.txt"); }
  // The process's flat-file client, tracing into TraceFile() during the test.
  IQXMoniFlatFileClient* Trace() const { return FTrace.Get(); }

  // A new connection of the stored definition, found by its name, open.
  IPtr<IQXPhysConnection> Connect() {
    IPtr<IQXPhysConnection> conn;
    FManager->CreateConnection(C_ConnName, conn, true);
    conn->Open();
    return conn;
  }

  // Customer: an auto-increment key and a unique name. Item: an auto-increment key, its customer
  // (a foreign key), a unique name, and real, decimal, date and blob values.
  static void CreateSchema(IQXPhysConnection* AConn) {
    RunSQL(AConn, u"CREATE TABLE Customer (ID INTEGER PRIMARY KEY AUTOINCREMENT, Name VARCHAR(40) NOT NULL UNIQUE)");
    RunSQL(AConn,
        u"CREATE TABLE Item (ID INTEGER PRIMARY KEY AUTOINCREMENT, "
        u"CustomerID INTEGER NOT NULL REFERENCES Customer(ID), Name VARCHAR(40) NOT NULL UNIQUE, "
        u"Price REAL, Cost DECIMAL(18,4), Sold DATE, Photo BLOB)");
  }

  // The values of customer and item number I (from 0), as inserted.
  static String CustomerName(int I) { return u"Customer " + IntToStr(I); }
  static String ItemName(int I) { return String(1, char16_t(u'A' + I % 5)) + u"-item-" + IntToStr(I); }
  static double ItemPrice(int I) { return (I % 40) * 0.75 + 0.125; }
  static String ItemCost(int I) { return IntToStr(I) + u"." + IntToStr(10000 + I * 37 % 10000).substr(1); }
  static TDateTime ItemSold(int I) { return EncodeDate(2020, 1 + I % 12, 1 + I % 28); }
  static AnsiString ItemPhoto(int I) {
    AnsiString photo(8 + I % 24, '\0');
    for (size_t k = 0; k < photo.size(); ++k) photo[k] = static_cast<char>((I * 31 + k * 7) & 0xFF);
    return photo;
  }

  // Inserts ACustomers customers and AItems items (item I belongs to customer I % ACustomers + 1)
  // with one array execution each.
  static void Fill(IQXPhysConnection* AConn, int ACustomers, int AItems) {
    IPtr<IQXPhysCommand> customers = Command(AConn, u"INSERT INTO Customer (Name) VALUES (:Name)");
    TQXParams* cp = customers->GetParams();
    cp->SetArraySize(ACustomers);
    for (int i = 0; i < ACustomers; ++i) cp->GetItems(0)->SetAsStrings(i, CustomerName(i));
    customers->Execute(ACustomers, 0, true);

    IPtr<IQXPhysCommand> items = Command(
        AConn, u"INSERT INTO Item (CustomerID, Name, Price, Cost, Sold, Photo) "
               u"VALUES (:CustomerID, :Name, :Price, :Cost, :Sold, :Photo)");
    TQXParams* p = items->GetParams();
    p->SetArraySize(AItems);
    for (int i = 0; i < AItems; ++i) {
      p->ParamByName(u"CustomerID")->SetAsIntegers(i, i % ACustomers + 1);
      p->ParamByName(u"Name")->SetAsStrings(i, ItemName(i));
      p->ParamByName(u"Price")->SetAsFloats(i, ItemPrice(i));
      p->ParamByName(u"Cost")->SetAsFMTBCDs(i, StrToBcd(ItemCost(i), u'.'));
      p->ParamByName(u"Sold")->SetAsDates(i, ItemSold(i));
      p->ParamByName(u"Photo")->SetAsBlobs(i, ItemPhoto(i));
    }
    items->Execute(AItems, 0, true);
  }

 private:
  // Written by a definition list of its own, as a configuration tool would, and saved.
  void WriteDefinition() {
    IPtr<IQXStanConnectionDefs> defs;
    QXCreateInterface(defs);
    defs->GetStorage()->SetFileName(Path("connections.ini"));
    IPtr<IQXStanConnectionDef> def = defs->AddConnectionDef();
    def->SetName(C_ConnName);
    def->SetDriverID(u"SQLite");
    def->SetDatabase(DatabaseFile());
    def->SetPassword(C_Password);
    def->SetAsString(u"Encrypt", C_Cipher);
    def->SetMonitorBy(u"FlatFile");
    def->MarkPersistent();
    defs->Save(false);
  }

  TTempFolder FFolder;
  // The links an application drops in: the SQLite driver, and tracing to a file.
  std::unique_ptr<TQXPhysSQLiteDriverLink> FDriverLink;
  std::unique_ptr<TQXMoniFlatFileClientLink> FTraceLink;
  IPtr<IQXMoniFlatFileClient> FTrace;
  String FOldTraceFile;

 protected:
  IPtr<IQXPhysManager> FManager;
};

}  // namespace QuonixTest
