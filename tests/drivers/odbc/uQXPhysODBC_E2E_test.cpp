// The generic ODBC driver as an application meets it, once per real ODBC driver (SQLite ODBC,
// psqlODBC, MariaDB ODBC): a stored connection definition of driver "ODBC" traced through the
// flat-file monitor client; a parent and a child table made and filled by array inserts; both
// fetched through a schema adapter; local changes posted with the dialect's generated SQL; every
// row read back through a second connection; the trace holding the SQL in order and no password.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "uQXDAptIntf.h"
#include "uQXDatSManager.h"
#include "uQXMoniFlatFile.h"
#include "uQXPhysODBCDriver_fixture.h"
#include "uQXStanFactory.h"
#include "uQXStanParam.h"

namespace QuonixTest {
namespace {

constexpr int C_Parents = 5;
constexpr int C_Children = 40;

IPtr<IQXPhysCommand> Command(IQXPhysConnection* AConn, const String& ASQL) {
  IPtr<IQXPhysCommand> cmd;
  AConn->CreateCommand(cmd);
  cmd->SetCommandText(ASQL);
  return cmd;
}

// Every row of a row list by its first column: the values of its other columns joined by "|".
std::map<int64_t, std::string> RowsByID(TQXDatSTable* ATable) {
  std::map<int64_t, std::string> rows;
  for (int r = 0; r < ATable->GetRows()->GetCount(); ++r) {
    TQXDatSRow* row = ATable->GetRows()->GetItemsI(r);
    if (row->GetRowState() == TQXDatSRowState::rsDeleted) continue;
    std::string text;
    for (int c = 1; c < ATable->GetColumns()->GetCount(); ++c) {
      const Variant v = row->GetData(c);
      text += (VarIsNull(v) ? std::string("<null>") : Utf8Encode(VarToStr(v))) + "|";
    }
    rows[row->GetData(0).AsInt64()] = text;
  }
  return rows;
}

TQXDatSRow* RowWithID(TQXDatSTable* ATable, int64_t AID) {
  for (int r = 0; r < ATable->GetRows()->GetCount(); ++r)
    if (ATable->GetRows()->GetItemsI(r)->GetData(0).AsInt64() == AID) return ATable->GetRows()->GetItemsI(r);
  return nullptr;
}

class ODBCEndToEndTest : public ODBCDriverTest, public testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    ODBCDriverTest::SetUp();
    Trace.SetFileName(Utf8ToString(TraceFile));
    Trace.SetFileEncoding(TQXEncoding::ecUTF8);
    Trace.SetTracing(true);
    // The definition as an application stores it, in a definition list of the test's own.
    IPtr<IQXStanConnectionDefs> defs = FManager->GetConnectionDefs();
    defs->Clear();
    IPtr<IQXStanConnectionDef> def = defs->AddConnectionDef();
    def->SetName(ConnName);
    def->SetDriverID(u"ODBC");
    def->SetMonitorBy(u"FlatFile");
    const std::string d = GetParam();
    if (d == "sqlite") {
      def->SetAsString(u"DataSource", u"qx_sqlite");
      // The driver names the database file as the current catalog, which SQL cannot name: the
      // session's catalog is the engine's own name for it.
      def->SetAsString(u"MetaCurCatalog", u"main");
    } else {
      const TTestServiceParams params = QXTestServiceParams(d);
      def->SetAsString(u"DataSource", d == "postgres" ? u"qx_postgres" : u"qx_mariadb");
      def->SetAsString(u"User_Name", Utf8ToString(params.User));
      Password = params.Password;
      def->SetPassword(Utf8ToString(Password));
      // PostgreSQL's tables are in public; the driver's user name is no schema there.
      if (d == "postgres") def->SetAsString(u"MetaCurSchema", u"public");
    }
    const std::string token = UniqueToken();
    Parent = Utf8ToString("qx_e2e_p_" + token);
    Child = Utf8ToString("qx_e2e_c_" + token);
  }
  void TearDown() override {
    Schema = nullptr;
    Parents = Children = nullptr;
    if (Conn) {
      for (const String& table : {Child, Parent}) {
        try {
          Command(Conn.Get(), u"DROP TABLE " + table)->Execute(1, 0, true);
        } catch (...) {
        }
      }
      Conn = nullptr;
    }
    FManager->GetConnectionDefs()->Clear();
    Trace.SetTracing(false);
    Trace.SetFileName(String());
    std::remove(TraceFile.c_str());
    ODBCDriverTest::TearDown();
  }

  IPtr<IQXPhysConnection> Open() {
    IPtr<IQXPhysConnection> conn;
    FManager->CreateConnection(ConnName, conn, true);
    conn->Open();
    return conn;
  }
  IPtr<IQXDAptTableAdapter> Adapter(const String& ATable) {
    IPtr<IQXDAptTableAdapter> adapter = Schema->GetTableAdapters()->Add(ATable, ATable, ATable);
    adapter->SetSelectCommand(Command(Conn.Get(), u"SELECT * FROM " + ATable + u" ORDER BY ID").Get());
    adapter->Define();
    adapter->Fetch(true, true);
    return adapter;
  }
  std::unique_ptr<TQXDatSTable> Query(IQXPhysConnection* AConn, const String& ASQL) {
    IPtr<IQXPhysCommand> cmd = Command(AConn, ASQL);
    auto table = std::make_unique<TQXDatSTable>();
    cmd->Define(table.get(), TQXPhysMetaInfoMergeMode::mmReset);
    cmd->Open(true);
    cmd->Fetch(table.get(), true, true);
    return table;
  }

  TQXMoniFlatFileClientLink Trace;
  const std::string TraceFile = Utf8Encode(GetTempDir()) + "/qx_odbc_e2e_" + UniqueToken() + ".txt";
  const String ConnName = u"QX_ODBC_E2E";
  std::string Password;
  String Parent, Child;
  IPtr<IQXPhysConnection> Conn;
  IPtr<IQXDAptSchemaAdapter> Schema;
  IPtr<IQXDAptTableAdapter> Parents, Children;
};

INSTANTIATE_TEST_SUITE_P(Drivers, ODBCEndToEndTest, testing::Values("sqlite", "postgres", "mariadb"),
                         [](const auto& AInfo) { return std::string(AInfo.param); });

TEST_P(ODBCEndToEndTest, FilledFetchedChangedPostedAndReadBack) {
  Conn = Open();
  const std::vector<String> made = {
      u"CREATE TABLE " + Parent + u" (ID INTEGER NOT NULL PRIMARY KEY, Name VARCHAR(40) NOT NULL)",
      u"CREATE TABLE " + Child + u" (ID INTEGER NOT NULL PRIMARY KEY, ParentID INTEGER NOT NULL REFERENCES " + Parent +
          u" (ID), Label VARCHAR(40), Price DOUBLE PRECISION)"};
  for (const String& sql : made) Command(Conn.Get(), sql)->Execute(1, 0, true);

  // One array execution per table.
  IPtr<IQXPhysCommand> parents = Command(Conn.Get(), u"INSERT INTO " + Parent + u" (ID, Name) VALUES (:ID, :Name)");
  parents->GetParams()->SetArraySize(C_Parents);
  for (int i = 0; i < C_Parents; ++i) {
    parents->GetParams()->ParamByName(u"ID")->SetAsIntegers(i, i + 1);
    parents->GetParams()->ParamByName(u"Name")->SetAsStrings(i, u"parent " + IntToStr(i + 1));
  }
  parents->Execute(C_Parents, 0, true);
  IPtr<IQXPhysCommand> children = Command(
      Conn.Get(), u"INSERT INTO " + Child + u" (ID, ParentID, Label, Price) VALUES (:ID, :ParentID, :Label, :Price)");
  TQXParams* p = children->GetParams();
  p->SetArraySize(C_Children);
  for (int i = 0; i < C_Children; ++i) {
    p->ParamByName(u"ID")->SetAsIntegers(i, i + 1);
    p->ParamByName(u"ParentID")->SetAsIntegers(i, i % C_Parents + 1);
    p->ParamByName(u"Label")->SetAsStrings(i, u"child " + IntToStr(i + 1));
    p->ParamByName(u"Price")->SetAsFloats(i, i * 0.5 + 0.25);
  }
  children->Execute(C_Children, 0, true);

  QXCreateInterface(Schema);
  Parents = Adapter(Parent);
  Children = Adapter(Child);
  TQXDatSTable* parentRows = Parents->GetDatSTable();
  TQXDatSTable* childRows = Children->GetDatSTable();
  ASSERT_EQ(parentRows->GetRows()->GetCount(), C_Parents);
  ASSERT_EQ(childRows->GetRows()->GetCount(), C_Children);
  EXPECT_EQ(Utf8Encode(VarToStr(RowWithID(childRows, 7)->GetData(u"Label"))), "child 7");

  // Changed locally: a parent renamed, a child moved and repriced, one deleted, one added.
  TQXDatSRow* renamed = RowWithID(parentRows, 2);
  renamed->BeginEdit();
  renamed->SetData(parentRows->GetColumns()->ColumnByName(u"Name"), Variant(String(u"renamed")));
  renamed->EndEdit();
  TQXDatSRow* moved = RowWithID(childRows, 3);
  moved->BeginEdit();
  moved->SetData(childRows->GetColumns()->ColumnByName(u"ParentID"), Variant(int32_t{1}));
  moved->SetData(childRows->GetColumns()->ColumnByName(u"Price"), Variant(99.5));
  moved->SetData(childRows->GetColumns()->ColumnByName(u"Label"), Variant::Null());
  moved->EndEdit();
  RowWithID(childRows, 10)->Delete();
  TQXDatSRow* added = childRows->NewRow(true);
  added->SetData(childRows->GetColumns()->ColumnByName(u"ID"), Variant(int32_t{1000}));
  added->SetData(childRows->GetColumns()->ColumnByName(u"ParentID"), Variant(int32_t{5}));
  added->SetData(childRows->GetColumns()->ColumnByName(u"Label"), Variant(String(u"added")));
  childRows->GetRows()->Add(added);

  EXPECT_EQ(Schema->Update(-1), 0);
  TQXDatSUpdatesJournal* journal = Schema->GetDatSManager()->GetUpdates();
  for (TQXDatSRow* r = journal->FirstChange(nullptr); r; r = journal->NextChange(r, nullptr))
    if (r->GetHasErrors()) ADD_FAILURE() << Utf8Encode(r->GetRowError()->GetMessage());
  std::vector<TQXDatSRow*> posted;
  for (TQXDatSRow* r = journal->FirstChange(nullptr); r; r = journal->NextChange(r, nullptr)) posted.push_back(r);
  for (TQXDatSRow* r : posted) r->AcceptChanges();
  EXPECT_FALSE(journal->HasChanges(nullptr));

  // A second connection reads what the local tables hold.
  IPtr<IQXPhysConnection> other = Open();
  EXPECT_EQ(RowsByID(Query(other.Get(), u"SELECT * FROM " + Parent + u" ORDER BY ID").get()), RowsByID(parentRows));
  EXPECT_EQ(RowsByID(Query(other.Get(), u"SELECT * FROM " + Child + u" ORDER BY ID").get()), RowsByID(childRows));
  other = nullptr;
  Trace.SetTracing(false);

  // The trace: every statement after the one before it, and no password.
  std::ifstream in(TraceFile, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(bytes.empty());
  if (!Password.empty()) {
    EXPECT_EQ(bytes.find(Password), std::string::npos);
  }
  const std::string parent = Utf8Encode(Parent), child = Utf8Encode(Child);
  const std::vector<std::string> order = {
      "CREATE TABLE " + parent, "CREATE TABLE " + child,        "INSERT INTO " + parent, "INSERT INTO " + child,
      "SELECT * FROM " + parent, "SELECT * FROM " + child,     "UPDATE",                "DELETE FROM",
      "INSERT INTO"};
  size_t last = 0;
  for (const std::string& sql : order) {
    const size_t at = bytes.find(sql, last);
    ASSERT_NE(at, std::string::npos) << sql;
    last = at;
  }
}

}  // namespace
}  // namespace QuonixTest
