// The Advantage driver as an application meets it, on the stand-in engine's 10.x build: a stored
// connection definition of driver "ADS" to a dictionary with a user, traced through the flat-file
// monitor client; a parent and a child table made and filled by array inserts; both fetched
// through a schema adapter; local changes posted with the dialect's generated SQL; a window of
// rows fetched as TOP ... START AT; every row read back through a second connection; the trace
// holding the SQL in order and no password.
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
#include "uQXPhysADS_Driver_fixture.h"
#include "uQXStanFactory.h"
#include "uQXStanParam.h"

namespace QuonixTest {
namespace {

constexpr int C_Parents = 5;
constexpr int C_Children = 40;
constexpr const char* C_User = "o'brien";
constexpr const char* C_Password = "s3cr;et=1";

IPtr<IQXPhysCommand> Command(IQXPhysConnection* AConn, const String& ASQL) {
  IPtr<IQXPhysCommand> cmd;
  AConn->CreateCommand(cmd);
  cmd->SetCommandText(ASQL);
  return cmd;
}

// Every row of a table by its first column: the values of its other columns joined by "|".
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

class ADSEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Until the driver has a link component, an application loads the driver's library (which
    // registers the driver) by naming something of it.
    ASSERT_EQ(TQXPhysADSCommand::DataTypeToADSType(TQXDataType::dtInt32), ADS_INTEGER);
    Control = std::make_unique<TADSStandinControl>(QX_ADS_MODERN);
    Control->AddUser(Dictionary, C_User, C_Password);
    Scope = std::make_unique<TTestManagerScope>(Utf8ToString("[ADS]\r\nVendorLib=" + std::string(QX_ADS_MODERN) + "\r\n"));
    Trace.SetFileName(Utf8ToString(TraceFile));
    Trace.SetFileEncoding(TQXEncoding::ecUTF8);
    Trace.SetTracing(true);
    // The definition as an application stores it, in a definition list of the test's own.
    IPtr<IQXStanConnectionDefs> defs = (*Scope)->GetConnectionDefs();
    defs->Clear();
    IPtr<IQXStanConnectionDef> def = defs->AddConnectionDef();
    def->SetName(ConnName);
    def->SetDriverID(u"ADS");
    def->SetMonitorBy(u"FlatFile");
    def->SetAsString(u"Database", Utf8ToString(Dictionary));
    def->SetAsString(u"ServerTypes", u"Local");
    def->SetAsString(u"User_Name", Utf8ToString(C_User));
    def->SetPassword(Utf8ToString(C_Password));
  }
  void TearDown() override {
    Schema = nullptr;
    Parents = Children = nullptr;
    Conn = nullptr;
    (*Scope)->GetConnectionDefs()->Clear();
    Trace.SetTracing(false);
    Trace.SetFileName(String());
    std::remove(TraceFile.c_str());
    Scope.reset();
    Control.reset();
  }

  IPtr<IQXPhysConnection> Open() {
    IPtr<IQXPhysConnection> conn;
    (*Scope)->CreateConnection(ConnName, conn, true);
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
  static std::unique_ptr<TQXDatSTable> Query(const IPtr<IQXPhysCommand>& ACmd) {
    auto table = std::make_unique<TQXDatSTable>();
    ACmd->Define(table.get(), TQXPhysMetaInfoMergeMode::mmReset);
    ACmd->Open(true);
    ACmd->Fetch(table.get(), true, true);
    return table;
  }

  TTestMoniFactories Factories;
  TADSScene Scene;
  TQXTestTempFolder Folder{"qxadse"};
  const std::string Dictionary = (Folder.Path() / "shop.add").string();
  std::unique_ptr<TADSStandinControl> Control;
  std::unique_ptr<TTestManagerScope> Scope;
  TQXMoniFlatFileClientLink Trace;
  const std::string TraceFile = (Folder.Path() / "trace.txt").string();
  const String ConnName = u"QX_ADS_E2E";
  IPtr<IQXPhysConnection> Conn;
  IPtr<IQXDAptSchemaAdapter> Schema;
  IPtr<IQXDAptTableAdapter> Parents, Children;
};

TEST_F(ADSEndToEndTest, FilledFetchedChangedPostedWindowedAndReadBack) {
  Conn = Open();
  const std::vector<String> made = {
      u"CREATE TABLE PARENT (ID INTEGER PRIMARY KEY, NAME VARCHAR(40) NOT NULL)",
      u"CREATE TABLE CHILD (ID INTEGER PRIMARY KEY, PARENT_ID INTEGER NOT NULL REFERENCES PARENT (ID), LABEL "
      u"VARCHAR(40), PRICE DOUBLE)"};
  for (const String& sql : made) Command(Conn.Get(), sql)->Execute(1, 0, true);

  // One array execution per table.
  IPtr<IQXPhysCommand> parents = Command(Conn.Get(), u"INSERT INTO PARENT (ID, NAME) VALUES (:ID, :NAME)");
  parents->GetParams()->SetArraySize(C_Parents);
  for (int i = 0; i < C_Parents; ++i) {
    parents->GetParams()->ParamByName(u"ID")->SetAsIntegers(i, i + 1);
    parents->GetParams()->ParamByName(u"NAME")->SetAsStrings(i, u"parent " + IntToStr(i + 1));
  }
  parents->Execute(C_Parents, 0, true);
  EXPECT_EQ(parents->GetRowsAffected(), C_Parents);
  IPtr<IQXPhysCommand> children = Command(
      Conn.Get(), u"INSERT INTO CHILD (ID, PARENT_ID, LABEL, PRICE) VALUES (:ID, :PARENT_ID, :LABEL, :PRICE)");
  TQXParams* p = children->GetParams();
  p->SetArraySize(C_Children);
  for (int i = 0; i < C_Children; ++i) {
    p->ParamByName(u"ID")->SetAsIntegers(i, i + 1);
    p->ParamByName(u"PARENT_ID")->SetAsIntegers(i, i % C_Parents + 1);
    p->ParamByName(u"LABEL")->SetAsStrings(i, u"child " + IntToStr(i + 1));
    p->ParamByName(u"PRICE")->SetAsFloats(i, i * 0.5 + 0.25);
  }
  children->Execute(C_Children, 0, true);

  QXCreateInterface(Schema);
  Parents = Adapter(u"PARENT");
  Children = Adapter(u"CHILD");
  TQXDatSTable* parentRows = Parents->GetDatSTable();
  TQXDatSTable* childRows = Children->GetDatSTable();
  ASSERT_EQ(parentRows->GetRows()->GetCount(), C_Parents);
  ASSERT_EQ(childRows->GetRows()->GetCount(), C_Children);
  EXPECT_EQ(Utf8Encode(VarToStr(RowWithID(childRows, 7)->GetData(u"LABEL"))), "child 7");

  // Changed locally: a parent renamed, a child moved and repriced, one deleted, one added.
  TQXDatSRow* renamed = RowWithID(parentRows, 2);
  renamed->BeginEdit();
  renamed->SetData(parentRows->GetColumns()->ColumnByName(u"NAME"), Variant(String(u"renamed")));
  renamed->EndEdit();
  TQXDatSRow* moved = RowWithID(childRows, 3);
  moved->BeginEdit();
  moved->SetData(childRows->GetColumns()->ColumnByName(u"PARENT_ID"), Variant(int32_t{1}));
  moved->SetData(childRows->GetColumns()->ColumnByName(u"PRICE"), Variant(99.5));
  moved->SetData(childRows->GetColumns()->ColumnByName(u"LABEL"), Variant::Null());
  moved->EndEdit();
  RowWithID(childRows, 10)->Delete();
  TQXDatSRow* added = childRows->NewRow(true);
  added->SetData(childRows->GetColumns()->ColumnByName(u"ID"), Variant(int32_t{1000}));
  added->SetData(childRows->GetColumns()->ColumnByName(u"PARENT_ID"), Variant(int32_t{5}));
  added->SetData(childRows->GetColumns()->ColumnByName(u"LABEL"), Variant(String(u"added")));
  childRows->GetRows()->Add(added);

  EXPECT_EQ(Schema->Update(-1), 0);
  TQXDatSUpdatesJournal* journal = Schema->GetDatSManager()->GetUpdates();
  for (TQXDatSRow* r = journal->FirstChange(nullptr); r; r = journal->NextChange(r, nullptr))
    if (r->GetHasErrors()) ADD_FAILURE() << Utf8Encode(r->GetRowError()->GetMessage());
  std::vector<TQXDatSRow*> posted;
  for (TQXDatSRow* r = journal->FirstChange(nullptr); r; r = journal->NextChange(r, nullptr)) posted.push_back(r);
  for (TQXDatSRow* r : posted) r->AcceptChanges();
  EXPECT_FALSE(journal->HasChanges(nullptr));

  // A window of the children: the server skips and limits.
  IPtr<IQXPhysCommand> window = Command(Conn.Get(), u"SELECT * FROM CHILD ORDER BY ID");
  window->GetOptions()->GetFetchOptions()->SetRecsSkip(5);
  window->GetOptions()->GetFetchOptions()->SetRecsMax(10);
  std::unique_ptr<TQXDatSTable> rows = Query(window);
  ASSERT_EQ(rows->GetRows()->GetCount(), 10);
  EXPECT_EQ(rows->GetRows()->GetItemsI(0)->GetData(0).AsInteger(), 6);
  EXPECT_EQ(rows->GetRows()->GetItemsI(9)->GetData(0).AsInteger(), 16) << "the deleted child 10 is not counted";

  // A second connection reads what the local tables hold.
  IPtr<IQXPhysConnection> other = Open();
  EXPECT_EQ(RowsByID(Query(Command(other.Get(), u"SELECT * FROM PARENT ORDER BY ID")).get()), RowsByID(parentRows));
  EXPECT_EQ(RowsByID(Query(Command(other.Get(), u"SELECT * FROM CHILD ORDER BY ID")).get()), RowsByID(childRows));
  other = nullptr;
  window = nullptr;
  Trace.SetTracing(false);

  // The trace: every statement after the one before it, and no password.
  std::ifstream in(TraceFile, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(bytes.find(C_Password), std::string::npos);
  const std::vector<std::string> order = {"CREATE TABLE PARENT", "CREATE TABLE CHILD", "INSERT INTO PARENT",
                                          "INSERT INTO CHILD",   "SELECT * FROM PARENT", "SELECT * FROM CHILD",
                                          "UPDATE",              "DELETE FROM",          "INSERT INTO",
                                          "START AT 6"};
  size_t last = 0;
  for (const std::string& sql : order) {
    const size_t at = bytes.find(sql, last);
    ASSERT_NE(at, std::string::npos) << sql;
    last = at;
  }
}

}  // namespace
}  // namespace QuonixTest
